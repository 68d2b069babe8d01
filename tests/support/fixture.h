// Test helper shared by the test binaries: points the library at the test
// fixture's TAV.INI and at the generated data files (collations, character
// sets, message files), once per test program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "tav/foundation/file.h"

namespace tavtest {

struct FixtureEnvironment : ::testing::Environment {
  void SetUp() override {
    if (!std::getenv("TAV")) setenv("TAV", TAV_FIXTURE_DIR, 1);
    if (!*TavSearchPath()) TavSetSearchPath(TAV_DATA_DIR);
  }
};

// One registration per program, however many test files include this.
inline const bool kFixtureEnvironmentRegistered =
    (::testing::AddGlobalTestEnvironment(new FixtureEnvironment), true);

}  // namespace tavtest
