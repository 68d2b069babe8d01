// Test helper of the FoxPro tests that go through the TAV client interface:
// an application and a session connected to the environment "Fox" of
// foxsql::FoxSqlTest, SQL and native statements sent through the client
// statement classes, and the rows of a query read through a client cursor.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tav/foundation/libstart.h"
#include "tests/fox/foxsql.h"
#include "tests/support/clientsession.h"

namespace foxclient {

using foxsql::Rows;
using proxytest::Narrow;
using proxytest::Wide;

using clienttest::Conditions;
using clienttest::Holds;

// A client of the environment "Fox" unless another is named.
class Client : public clienttest::Client {
 public:
  explicit Client(const char* environment = "Fox") : clienttest::Client(environment) {}
};

// FoxSqlTest with the library started in the test process for the client.
class FoxClientTest : public foxsql::FoxSqlTest {
 protected:
  void SetUp() override {
    foxsql::FoxSqlTest::SetUp();
    if (TavLibStartState() == 0) TavLibShutdown();
    ASSERT_TRUE(TavLibStart());
  }
};

}  // namespace foxclient
