// Test fixture of the tavpdx tests of the driver's own objects in this
// process: a DBMS object on environment "Env" (catalog DATA, schema
// DATA.SALES and the test's options), its link going to the test's own
// window (fakelink.h), and the driver's message file open.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "drivers/pdx/dbms.h"
#include "tav/foundation/msgfile.h"
#include "tests/pdx/fakelink.h"
#include "tests/pdx/pdxenv.h"

namespace pdxtest {

class PdxInProcessTest : public PdxDriverTest {
 protected:
  void SetUp() override {
    PdxDriverTest::SetUp();
    TavCloseDriverMsgFile();
    ASSERT_EQ(TavOpenDriverMsgFile("tavpdx.xmx"), 1);
    Connect("");
  }
  void TearDown() override {
    mDbms.reset();
    mFake.reset();
    TavCloseDriverMsgFile();
    PdxDriverTest::TearDown();
  }
  void Connect(const std::string& options, int32_t bufferSize = kTavPdxBufferSize) {
    mDbms.reset();
    mFake = std::make_unique<FakeCompanion>(bufferSize);
    WriteIni("[Env]\nDATA=" + Data() + "\nDATA.SALES=sales\n" + options + "\n");
    mDbms = std::make_unique<CTavPdxDbms>();
    uint8_t block[kTavPdxSessionBlockSize] = {};
    ASSERT_EQ(chantest::Raised([&] {
                mDbms->ReadOptions(CTavUcStr("Env"), block);
                mDbms->TakeSession(block, CTavUcStr());
              }),
              0u)
        << LastText();
    mDbms->SetLink(mFake->Link());
    // As after Connect: the companion's session is this connection's.
    mFake->Link()->SetSessionOwner(mDbms.get());
  }
  std::string LastText() const { return mArea.Count() ? Narrow(*mArea.Message(0)) : ""; }

  std::unique_ptr<FakeCompanion> mFake;
  std::unique_ptr<CTavPdxDbms> mDbms;
};

}  // namespace pdxtest
