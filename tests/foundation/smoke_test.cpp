/*
 * Checks that TavTryDepth() answers -1 with no TRY level open.
 */
#include <gtest/gtest.h>
#include "tav/foundation/try.h"
TEST(Smoke, Builds) { EXPECT_EQ(TavTryDepth(), -1); }
