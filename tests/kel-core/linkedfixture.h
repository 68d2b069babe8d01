// Test helper of the KEL core tests that need links: the database-layer
// fixture with the drawing side and the link manager installed, the LPN
// record class registered and a fresh drawing of the embedded host that
// knows "RADIRURID2", bound to the drawing side.
#pragma once

#include <gtest/gtest.h>

#include "host/include/qdhost_embed.h"
#include "kel/core/lpnrecord.h"
#include "kel/links/dsys.h"
#include "kel/links/linkmgr.h"
#include "tests/kel-core/dbfixture.h"

namespace keldbtest {

class KelLinkedTest : public KelDbTest {
 protected:
  void SetUp() override {
    KelDbTest::SetUp();
    KelInstallDrawingSide();
    KelInstallLinkManager();
    ASSERT_NE(KelCreateLpnRecordClass(), nullptr);
    QdEmbedRunLine("NEW", "test");
    ASSERT_EQ(QdEmbedDrawing()->registerApp("RADIRURID2"), kQdOk);
    ASSERT_NE(Sys().mLinkMgr, nullptr);
    ASSERT_EQ(Sys().mDSys->SetDrawing(QdEmbedDrawing()), 1);
  }
  void TearDown() override {
    KelDbTest::TearDown();
    CKelCSys::SetDSysHooks(nullptr);
    CKelCSys::SetLinkMgrHooks(nullptr);
  }
  CKelLinkMgr& Mgr() { return *Sys().mLinkMgr; }
};

}  // namespace keldbtest
