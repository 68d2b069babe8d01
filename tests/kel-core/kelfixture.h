// Test helper of the KEL core tests: the host embedded in-process, its
// function table held by the module's holder, the library started from the
// test's TAV.INI, and after each test the host's live counts back where
// they were and no block freed through the wrong family.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/core.h"
#include "host/include/qdhost_embed.h"
#include "kel/core/host.h"
#include "kel/core/sys.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/libstart.h"

namespace keltest {

// What one test needs of the host and the library; Check after the test.
class KelHost {
 public:
  void Start() {
    if (TavLibStartState() == 0) TavLibShutdown();
    ASSERT_TRUE(TavLibStart());
    QdEmbedStart(false);
    KelSetHostFuncs(QdHostTable());
    for (int f = 0; f < kQdFamilies; ++f) mLive[f] = QdLiveCount(static_cast<QdFamily>(f));
    mBadFrees = QdBadFreeCount();
  }
  void Check() {
    delete mSys;
    mSys = nullptr;
    TavSetActiveCharSet("ascii");
    for (int f = 0; f < kQdFamilies; ++f) QdFailAllocation(static_cast<QdFamily>(f), 0);
    for (int f = 0; f < kQdFamilies; ++f)
      EXPECT_EQ(QdLiveCount(static_cast<QdFamily>(f)), mLive[f]) << "live blocks of family " << QdFamilyName(static_cast<QdFamily>(f));
    EXPECT_EQ(QdBadFreeCount(), mBadFrees) << "a block was freed through the wrong family";
  }
  // A started system object, deleted by Check.
  CKelCSys& Sys() {
    if (!mSys) {
      mSys = new CKelCSys;
      EXPECT_NE(mSys, nullptr);
      EXPECT_EQ(mSys->Init(), 1);
    }
    return *mSys;
  }
  // Deletes the system object now (a test that changes what Init finds).
  void Drop() {
    delete mSys;
    mSys = nullptr;
  }

 private:
  CKelCSys* mSys = nullptr;
  long mLive[kQdFamilies] = {};
  long mBadFrees = 0;
};

// What the host showed while `body` ran.
template <class Body>
std::string Shown(Body&& body) {
  const size_t before = QdEmbedTranscript().size();
  body();
  return QdEmbedTranscript().substr(before);
}

// The text item `item` of record i ("<none>" when it has none).
inline std::string ItemText(const CKelObject& o, int i, int item = 1027) {
  char buffer[2048] = {};
  if (o.GetErrorText(i, item, buffer, sizeof buffer) != 1) return "<none>";
  return buffer;
}

class KelTest : public ::testing::Test {
 protected:
  void SetUp() override { mHost.Start(); }
  void TearDown() override { mHost.Check(); }
  CKelCSys& Sys() { return mHost.Sys(); }
  std::string RecordText(int i) { return ItemText(Sys(), i); }
  KelHost mHost;
};

}  // namespace keltest
