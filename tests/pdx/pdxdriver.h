// Test fixture of the tavpdx tests that go through the client interface:
// the environment of pdxenv.h and the shared client session helpers.
#pragma once

#include "tests/pdx/pdxenv.h"
#include "tests/support/clientsession.h"

namespace pdxtest {

using clienttest::Client;
using clienttest::Codes;
using clienttest::Conditions;
using clienttest::Holds;

}  // namespace pdxtest
