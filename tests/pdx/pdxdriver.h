// Test fixture of the tavpdx tests that go through the client interface:
// the environment of pdxenv.h, the shared client session helpers, and a
// fixture with one client connected.
#pragma once

#include <memory>

#include "tests/pdx/pdxenv.h"
#include "tests/support/clientsession.h"

namespace pdxtest {

using clienttest::Client;
using clienttest::Codes;
using clienttest::Conditions;
using clienttest::Holds;

// A PdxDriverTest with one client connected to environment "Pdx" for the
// whole test.
class PdxClientTest : public PdxDriverTest {
 protected:
  void SetUp() override {
    PdxDriverTest::SetUp();
    mClient = std::make_unique<Client>("Pdx");
    ASSERT_TRUE(mClient->Connected()) << Conditions(mClient->Session());
  }
  void TearDown() override {
    mClient.reset();
    PdxDriverTest::TearDown();
  }
  Client& C() { return *mClient; }

  std::unique_ptr<Client> mClient;
};

}  // namespace pdxtest
