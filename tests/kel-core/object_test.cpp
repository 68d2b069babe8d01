// The object root: class identifiers and is-a chains, the root's default
// slots, accessors without a system object, objects in the host's object
// family and a refused allocation.
#include "kel/core/list.h"
#include "kel/core/msgfile.h"
#include "kel/core/dbsys.h"
#include "kel/core/tree.h"
#include "kel/ui/ui.h"
#include "tests/kel-core/kelfixture.h"

#include <algorithm>
#include <vector>

namespace {

using keltest::KelTest;
using keltest::Shown;

// A class that keeps every default slot of the root.
class Plain : public CKelObject {
 public:
  // A null system object is allowed here, and several tests below pass one to reach the accessors'
  // answers without a system.
  explicit Plain(CKelCSys* sys) : CKelObject(sys) {}
  int Init() override { return 1; }
  int isA() const override { return kKelDbRow; }
  // Answers for its own identifier first and leaves the rest to the base, which is how an is-a
  // chain is built up class by class.
  int IsKindOf(int id) const override { return id == kKelDbRow || CKelObject::IsKindOf(id); }
  void Dump() override {}
  int value = 0;
};

// The kinds column is the complete set for an object: the loop asks for the identifiers from -1 to
// 99 and expects 0 for those not listed. The system object answers to 9 and also to 6, the error
// list's identifier, so it can be used as one.
TEST_F(KelTest, EachClassAnswersItsIdentifierAndThoseOfItsBases) {
  CKelErrList list(nullptr);
  CKelMsgFile file(nullptr);
  CKelList kelList(nullptr, 10);
  struct Case {
    const char* name;
    const CKelObject* object;
    int id;
    std::vector<int> kinds;
  } cases[] = {
      {"system object", &Sys(), 9, {9, 6}},
      {"error list", &list, 6, {6}},
      {"message file", &file, 7, {7}},
      {"list", &kelList, 0, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.object->isA(), c.id);
    // Starting at -1 puts one value below 0, because 0 is a real identifier here, that of the
    // list.
    for (int id = -1; id < 100; ++id) {
      const bool expected = std::find(c.kinds.begin(), c.kinds.end(), id) != c.kinds.end();
      EXPECT_EQ(c.object->IsKindOf(id), expected ? 1 : 0) << id;
    }
    for (int none : {17, 19, 20, 33}) EXPECT_EQ(c.object->IsKindOf(none), 0);
  }
}

// CopyFrom answers 1 although a.value stays 1 and does not become 2, so success from the root's
// slot does not mean that state was carried over. A class with fields has to override the slots to
// get a copy or a real comparison.
TEST_F(KelTest, TheRootsSlotsCloneNothingCopyNothingAndCompareEqual) {
  Plain a(&Sys()), b(&Sys());
  a.value = 1;
  b.value = 2;
  EXPECT_EQ(a.Clone(), nullptr);
  EXPECT_EQ(a.CopyFrom(&b), 1);
  EXPECT_EQ(a.value, 1);
  EXPECT_EQ(a.Compare(&b), 0);
  EXPECT_EQ(a.Compare(nullptr), 0);
}

// The error calls go through the system object, so without one nothing can be recorded. FindError
// then answers -1, since 0 would be the index of a found record.
TEST_F(KelTest, AccessorsWithoutASystemObjectAnswerNullAndZero) {
  Plain p(nullptr);
  EXPECT_EQ(p.GetSys(), nullptr);
  EXPECT_EQ(p.GetLinkMgr(), nullptr);
  EXPECT_EQ(p.GetDbSys(), nullptr);
  EXPECT_EQ(p.GetDSys(), nullptr);
  EXPECT_EQ(p.GetApi(), nullptr);
  EXPECT_EQ(p.GetUi(), nullptr);
  EXPECT_EQ(p.ErrorCount(), 0);
  EXPECT_EQ(p.PostError(2, 2, nullptr), 0);
  EXPECT_EQ(p.FindError(2, 0), -1);
  EXPECT_STREQ(p.Message(1, 3), kKelNoMessage);
}

TEST_F(KelTest, TheSystemObjectIsItsOwnSystemObjectWithItsMembersMade) {
  CKelCSys& sys = Sys();
  EXPECT_EQ(sys.GetSys(), &sys);
  EXPECT_NE(sys.GetMsgFile(), nullptr);
  // The link manager and GetDSys stay null even after a successful Init, so callers have to expect
  // null from both.
  EXPECT_EQ(sys.GetLinkMgr(), nullptr);
  ASSERT_NE(sys.GetDbSys(), nullptr);
  EXPECT_EQ(sys.GetDbSys()->isA(), kKelDbSys);
  EXPECT_EQ(sys.GetDbSys()->GetSys(), &sys);
  EXPECT_EQ(sys.GetDSys(), nullptr);
  ASSERT_NE(sys.GetApi(), nullptr);
  EXPECT_EQ(sys.GetApi()->isA(), kKelApi);
  ASSERT_NE(sys.GetUi(), nullptr);
  EXPECT_EQ(sys.GetUi()->isA(), kKelUi);
  ASSERT_NE(sys.CurrentDO(), nullptr) << "a root node is current from Init on";
  EXPECT_EQ(sys.CurrentDO()->isA(), kKelCRoot);
  EXPECT_EQ(sys.IsIdle(), 1);
  EXPECT_STREQ(CKelCSys::KelVersionText(), "Korveld SQL Environment VM2.043");
  ASSERT_NE(sys.TavVersionText(), nullptr);
  EXPECT_STREQ(sys.TavVersionText(), "TAV v2.0.043");
  // The root node's own dump is captured first because the system object's dump ends with exactly
  // that text.
  const std::string root = Shown([&] { sys.CurrentDO()->Dump(); });
  EXPECT_EQ(Shown([&] { sys.Dump(); }), "\nCKelCSys::\nThe current DO " + root);
}

TEST_F(KelTest, ObjectsLiveInTheHostsObjectFamily) {
  // The fixture already holds live objects, so the count is compared with its starting value and
  // not with zero.
  const long before = QdLiveCount(QdFamily::kObject);
  Plain* p = new Plain(nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(QdLiveCount(QdFamily::kObject), before + 1);
  delete p;
  EXPECT_EQ(QdLiveCount(QdFamily::kObject), before);
}

TEST_F(KelTest, ARefusedObjectAllocationAnswersNullAndLeaksNothing) {
  // The number picks which of the coming allocations in the family is refused: 1 is the next one,
  // so the new expression itself yields null.
  QdFailAllocation(QdFamily::kObject, 1);
  Plain* p = new Plain(nullptr);
  EXPECT_EQ(p, nullptr);
  // The system object's own message file refused: Init fails.
  QdFailAllocation(QdFamily::kObject, 2);
  // The system object is the first allocation and succeeds. The second, made while it is
  // constructed, is refused, which is why the message file is already null before Init runs.
  CKelCSys* sys = new CKelCSys;
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->GetMsgFile(), nullptr);
  EXPECT_EQ(sys->Init(), 0);
  delete sys;
}

TEST_F(KelTest, ARefusedVersionTextFailsInitWithRecord2_2) {
  CKelCSys* sys = new CKelCSys;
  ASSERT_NE(sys, nullptr);
  QdFailAllocation(QdFamily::kTable, 1);
  EXPECT_EQ(sys->Init(), 0);
  EXPECT_EQ(sys->TavVersionText(), nullptr);
  // FindError answers an index, so 0 means that the record is the first in the list. The object
  // outlives its failed Init and still has to be deleted.
  EXPECT_EQ(sys->FindError(2, 2), 0);
  delete sys;
}

TEST_F(KelTest, ObjectIdsCopyTheRawWord) {
  CKelObjectId a, b;
  EXPECT_EQ(a.SetRaw(0xDEADBEEF).Raw(), 0xDEADBEEFu);
  EXPECT_EQ(b.Assign(a).Raw(), 0xDEADBEEFu);
}

}  // namespace
