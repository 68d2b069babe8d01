// Test helper of the ODBC driver tests that go through the client
// interface: the shared client session and condition helpers under this
// suite's names.
#pragma once

#include <string>

#include "tests/odbc/odbcsources.h"
#include "tests/support/clientsession.h"

namespace odbctest {

using clienttest::Client;
using clienttest::Codes;
using clienttest::Conditions;
using clienttest::CurrentRow;
using clienttest::Holds;

}  // namespace odbctest
