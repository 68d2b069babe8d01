// The paged list: page splits and frees, bounds, sort, compare, copies, a
// refused page, and a randomized run against std::vector with the page
// invariants and reads at random places checked after every insert and
// remove.
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kel/core/list.h"
#include "tests/kel-core/kelfixture.h"

namespace {

using keltest::KelTest;
using keltest::Shown;

// An element ordered by its number.
class Num : public CKelObject {
 public:
  // The number is the whole identity for Compare, while two elements with the same number remain
  // different objects. The tests for Find and IndexOf rely on that.
  Num(CKelCSys* sys, int v) : CKelObject(sys), value(v) {}
  int Init() override { return 1; }
  // Borrows the id of a database row, which the dump prints as isA=32. Compare relies on the id
  // before its cast, so no real row may be mixed with these elements.
  int isA() const override { return kKelDbRow; }
  int IsKindOf(int id) const override { return id == kKelDbRow || CKelObject::IsKindOf(id); }
  CKelObject* Clone() override { return new Num(mSys, value); }
  int Compare(CKelObject* other) override {
    // -2 means not comparable and is kept apart from the order results -1, 0 and 1.
    if (!other || other->isA() != kKelDbRow) return -2;
    const int o = static_cast<Num*>(other)->value;
    return value < o ? -1 : value > o ? 1 : 0;
  }
  void Dump() override { KelPrint(" num"); }
  int value;
};

// The cast holds because the lists given to it contain Num elements only.
std::vector<int> Values(CKelList& l) {
  std::vector<int> out;
  for (int32_t i = 0; i < l.Count(); ++i) out.push_back(static_cast<Num*>(l.At(i))->value);
  return out;
}

std::vector<std::pair<int, int>> Pages(const CKelList& l) {
  std::vector<std::pair<int, int>> out;
  int32_t first, count;
  // PageAt returns 0 behind the last page, which ends the loop; first and count are read only
  // after it has succeeded.
  for (int32_t k = 0; l.PageAt(k, &first, &count); ++k) out.push_back({first, count});
  return out;
}

// The pages must cover the list without gap or overlap, each starting where the one before ends.
// None may be empty or hold more than the block size, and together they must hold exactly Count
// elements.
void ExpectPageInvariants(const CKelList& l) {
  int32_t sum = 0;
  for (auto [first, count] : Pages(l)) {
    EXPECT_EQ(first, sum);
    EXPECT_GE(count, 1);
    EXPECT_LE(count, l.BlockSize());
    sum += count;
  }
  EXPECT_EQ(sum, l.Count());
}

TEST_F(KelTest, AppendingElevenGivesTwoPagesAndAMiddleInsertSplitsAFullPage) {
  CKelList l(&Sys(), 10);
  for (int i = 0; i < 11; ++i) ASSERT_EQ(l.Append(new Num(&Sys(), i)), 1);
  EXPECT_EQ(Pages(l), (std::vector<std::pair<int, int>>{{0, 10}, {10, 1}}));
  ASSERT_EQ(l.InsertAt(5, new Num(&Sys(), 100)), 1);
  // The full page 0 to 9 is split into two halves of 5 and the new element joins the first, giving
  // 6 and 5. The last page keeps its element, but its first index moves from 10 to 11.
  EXPECT_EQ(Pages(l), (std::vector<std::pair<int, int>>{{0, 6}, {6, 5}, {11, 1}}));
  EXPECT_EQ(Values(l), (std::vector<int>{0, 1, 2, 3, 4, 100, 5, 6, 7, 8, 9, 10}));
  // Removing the only element of the last page frees it; a middle page's
  // only element likewise, and the pages after it are renumbered.
  ASSERT_EQ(l.Remove(11), 1);
  EXPECT_EQ(l.PageCount(), 2);
  CKelList m(&Sys(), 2);
  for (int i = 0; i < 5; ++i) m.Append(new Num(&Sys(), i));  // pages 2, 2, 1
  ASSERT_EQ(m.Remove(2), 1);
  // The two removals at 2 take the numbers 2 and 3, which empties the middle page. The last page
  // then starts at 2 and no longer at 4.
  ASSERT_EQ(m.Remove(2), 1);
  EXPECT_EQ(Pages(m), (std::vector<std::pair<int, int>>{{0, 2}, {2, 1}}));
  EXPECT_EQ(Values(m), (std::vector<int>{0, 1, 4}));
}

TEST_F(KelTest, PositionsOutsideTheListFail) {
  CKelList l(&Sys(), 10);
  // A refused insertion leaves the element with the caller, so n can be tried again until
  // InsertAfter takes it into the list.
  Num* n = new Num(&Sys(), 1);
  EXPECT_EQ(l.InsertAt(1, n), 0);
  EXPECT_EQ(l.InsertAt(-1, n), 0);
  EXPECT_EQ(l.InsertAt(0, nullptr), 0);
  ASSERT_EQ(l.InsertAfter(-1, n), 1);  // the front
  EXPECT_EQ(l.At(-1), nullptr);
  EXPECT_EQ(l.At(1), nullptr);
  EXPECT_EQ(l.Detach(1), nullptr);
  EXPECT_EQ(l.Remove(-1), 0);
  EXPECT_EQ(l.ReplaceAt(1, n), 0);
  EXPECT_EQ(l.IndexOf(n), 0);
  Num probe(&Sys(), 1);
  // Find goes by Compare and accepts an equal element, while IndexOf looks for the very same
  // object and does not find the probe.
  EXPECT_EQ(l.Find(&probe), 0);
  EXPECT_EQ(l.IndexOf(&probe), -1);
  ASSERT_EQ(l.ReplaceAt(0, new Num(&Sys(), 2)), 1);  // deletes n
  EXPECT_EQ(Values(l), std::vector<int>{2});
  // Detach hands the element back to the caller, who has to delete it; Remove and ReplaceAt delete
  // it themselves.
  CKelObject* d = l.Detach(0);
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.PageCount(), 0);
  delete d;
  // A position outside the list is reported by the return value alone and posts no error record.
  EXPECT_EQ(Sys().ErrorCount(), 0);
}

TEST_F(KelTest, SortOrdersByCompare) {
  struct Case {
    std::vector<int> in;
  } cases[] = {{{3, 1, 2}}, {{1}}, {{}}, {{2, 1}}, {{5, 5, 1, 9, 0, 3, 3, 8, 7, 6, 2, 4, 11, 10}}};
  for (const Case& c : cases) {
    // With 3 elements to a page the longest case spreads over 5 pages, so sorting has to move
    // elements between pages. It also contains equal numbers; their order among themselves is not
    // checked.
    CKelList l(&Sys(), 3);
    for (int v : c.in) l.Append(new Num(&Sys(), v));
    l.Sort();
    std::vector<int> expected = c.in;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Values(l), expected);
  }
}

TEST_F(KelTest, CompareAndSubsetsOfLists) {
  // The block sizes differ on purpose: how the elements are paged must not influence the
  // comparison.
  CKelList a(&Sys(), 10), b(&Sys(), 4);
  for (int v : {1, 2, 3}) a.Append(new Num(&Sys(), v));
  for (int v : {1, 2}) b.Append(new Num(&Sys(), v));
  Num other(&Sys(), 1);
  EXPECT_EQ(a.Compare(&a), 0);
  EXPECT_EQ(a.Compare(&other), -2);
  EXPECT_EQ(a.Compare(nullptr), -2);
  // The first two elements are equal, so the longer list is the greater one.
  EXPECT_EQ(a.Compare(&b), 1);
  EXPECT_EQ(b.Compare(&a), -1);
  b.Append(new Num(&Sys(), 4));
  EXPECT_EQ(a.Compare(&b), -1);  // 3 before 4
  // 4 is not in a, and one missing element is enough.
  EXPECT_EQ(b.IsSubsetOf(&a), 0);
  b.ReplaceAt(2, new Num(&Sys(), 3));
  EXPECT_EQ(a.Compare(&b), 0);
  // Equal lists are subsets of each other.
  EXPECT_EQ(b.IsSubsetOf(&a), 1);
  EXPECT_EQ(b.IsSubsetOf(&other), 0);
  EXPECT_EQ(b.IsSubsetOf(nullptr), 0);
}

TEST_F(KelTest, ClonesAndCopiesHoldClonesOfTheElements) {
  CKelList empty(&Sys(), 7);
  CKelObject* c0 = empty.Clone();
  ASSERT_NE(c0, nullptr);
  EXPECT_EQ(static_cast<CKelList*>(c0)->Count(), 0);
  EXPECT_EQ(static_cast<CKelList*>(c0)->BlockSize(), 7);
  delete c0;
  CKelList a(&Sys(), 3);
  for (int v : {4, 5, 6, 7}) a.Append(new Num(&Sys(), v));
  auto* c = static_cast<CKelList*>(a.Clone());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Values(*c), Values(a));
  // The values are equal but the objects are not, so either list can be deleted without harming
  // the other.
  EXPECT_NE(c->At(0), a.At(0));
  CKelList b(&Sys(), 10);
  b.Append(new Num(&Sys(), 1));
  EXPECT_EQ(b.CopyFrom(c), 1);
  // The copy takes over the block size of the source as well, and the element b held before is
  // gone.
  EXPECT_EQ(b.BlockSize(), 3);
  EXPECT_EQ(Values(b), Values(a));
  // Copying a list onto itself must keep its elements; emptying the target first would lose them.
  EXPECT_EQ(b.CopyFrom(&b), 1);
  EXPECT_EQ(Values(b), Values(a));
  Num n(&Sys(), 1);
  EXPECT_EQ(b.CopyFrom(&n), 0);
  // Null empties the list and counts as success, whereas an error list refuses null with 0.
  EXPECT_EQ(b.CopyFrom(nullptr), 1);
  EXPECT_EQ(b.Count(), 0);
  delete c;
}

TEST_F(KelTest, ARefusedPageGives2_2AndLeavesTheListUnchanged) {
  CKelList l(&Sys(), 2);
  l.Append(new Num(&Sys(), 1));
  l.Append(new Num(&Sys(), 2));
  Num* n = new Num(&Sys(), 3);
  // The next table block is refused. The only page is full with 2 elements, so the insertion needs
  // a second page and runs into the refusal.
  QdFailAllocation(QdFamily::kTable, 1);
  EXPECT_EQ(l.InsertAt(1, n), 0);
  // The list must look as if the insertion had not been tried, and n still belongs to the test,
  // which deletes it at the end.
  EXPECT_EQ(Values(l), (std::vector<int>{1, 2}));
  EXPECT_EQ(l.PageCount(), 1);
  // The refusal is posted as 2/2, the out of memory error, and is the newest record.
  EXPECT_EQ(Sys().FindError(2, 2), 0);
  // A refused clone: the copy fails and frees what it made.
  QdFailAllocation(QdFamily::kObject, 2);
  // The elements cloned before the refusal must be freed again; the fixture would count them as
  // live blocks after the test.
  EXPECT_EQ(l.Clone(), nullptr);
  delete n;
}

TEST_F(KelTest, DumpPrintsPagesAndElements) {
  CKelList l(&Sys(), 2);
  for (int v : {1, 2, 3}) l.Append(new Num(&Sys(), v));
  // Elements are numbered through the whole list and not within their page, so the one on page 1
  // has number 2.
  EXPECT_EQ(Shown([&] { l.Dump(); }),
            "\nCKelList: elements=3 blocksize=2\nPage=0 First=0 Count=2\n0 isA=32 num\n1 isA=32 num"
            "\nPage=1 First=2 Count=1\n2 isA=32 num\nCKelList END");
}

TEST_F(KelTest, RandomInsertsAndRemovesMatchAVectorAndKeepThePageInvariants) {
  // A fixed seed repeats the same steps in every run, so a failure can be reproduced.
  std::mt19937 random(41);
  for (int blockSize : {1, 3, 10}) {
    SCOPED_TRACE(blockSize);
    CKelList l(&Sys(), blockSize);
    std::vector<int> model;
    for (int step = 0; step < 1500; ++step) {
      // Three of five draws insert, so the list grows by about one element in five steps and
      // reaches some 300. An empty list always inserts, as there is nothing to remove.
      const bool insert = model.empty() || random() % 5 < 3;
      if (insert) {
        // One more than the size, so the end is a possible position too; for a removal it is not.
        const int at = static_cast<int>(random() % (model.size() + 1));
        const int v = static_cast<int>(random() % 1000);
        ASSERT_EQ(l.InsertAt(at, new Num(&Sys(), v)), 1);
        model.insert(model.begin() + at, v);
      } else {
        const int at = static_cast<int>(random() % model.size());
        ASSERT_EQ(l.Remove(at), 1);
        model.erase(model.begin() + at);
      }
      ExpectPageInvariants(l);
      ASSERT_EQ(l.Count(), static_cast<int32_t>(model.size()));
      // Reads at scattered places find their page without a walk in order.
      for (int probe = 0; probe < 3 && !model.empty(); ++probe) {
        const int at = static_cast<int>(random() % model.size());
        ASSERT_EQ(static_cast<Num*>(l.At(at))->value, model[at]) << at;
      }
      if (step % 50 == 0) {
        ASSERT_EQ(Values(l), model);
      }
    }
    ASSERT_EQ(Values(l), model);
    l.Sort();
    std::sort(model.begin(), model.end());
    EXPECT_EQ(Values(l), model);
  }
}

TEST_F(KelTest, InsertionsAlwaysAtTheFrontTheMiddleOrTheEndKeepTheOrder) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas capture nothing.
    size_t (*place)(size_t size);
  } cases[] = {{"front", [](size_t) { return size_t{0}; }},
               {"middle", [](size_t size) { return size / 2; }},
               {"end", [](size_t size) { return size; }}};
  for (const Case& c : cases) {
    for (int blockSize : {1, 4}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(blockSize));
      CKelList l(&Sys(), blockSize);
      std::vector<int> model;
      for (int v = 0; v < 400; ++v) {
        const size_t at = c.place(model.size());
        ASSERT_EQ(l.InsertAt(static_cast<int32_t>(at), new Num(&Sys(), v)), 1);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), v);
      }
      ExpectPageInvariants(l);
      EXPECT_EQ(Values(l), model);
      // Counts down with an unsigned index: the test comes before the decrement, so the loop ends
      // after index 0 without using a wrapped value.
      for (size_t i = model.size(); i-- > 0;)
        ASSERT_EQ(static_cast<Num*>(l.At(static_cast<int32_t>(i)))->value, model[i]) << i;
      // Emptied from the middle: every page freed.
      while (l.Count() > 0) ASSERT_EQ(l.Remove(l.Count() / 2), 1);
      EXPECT_EQ(l.PageCount(), 0);
    }
  }
}

}  // namespace

namespace {

TEST_F(KelTest, EveryChangeGivesTheListAStampNoListHadBefore) {
  CKelList a(&Sys(), 3);
  CKelList b(&Sys(), 3);
  // Collects the stamps met so far, of both lists together. Even two empty lists of the same shape
  // start with different stamps.
  std::vector<uint64_t> seen = {a.Stamp(), b.Stamp()};
  EXPECT_NE(a.Stamp(), b.Stamp());
  auto changed = [&](CKelList& l, const char* what) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), l.Stamp()), 0) << what;
    seen.push_back(l.Stamp());
  };
  for (int v = 0; v < 7; ++v) {
    // The numbers go down from 7 to 1, so the later Sort really has to move elements.
    ASSERT_EQ(a.Append(new Num(&Sys(), 7 - v)), 1);
    changed(a, "append");
  }
  ASSERT_EQ(a.InsertAt(2, new Num(&Sys(), 40)), 1);
  changed(a, "insert");
  // Reads change nothing.
  const uint64_t before = a.Stamp();
  for (int32_t i = 0; i < a.Count(); ++i) a.At(i);
  a.IndexOf(a.At(3));
  // At and IndexOf must leave the stamp alone, or an unchanged list would look changed.
  EXPECT_EQ(a.Stamp(), before);
  ASSERT_EQ(a.Remove(0), 1);
  changed(a, "remove");
  delete a.Detach(1);
  changed(a, "detach");
  ASSERT_EQ(a.ReplaceAt(0, new Num(&Sys(), 9)), 1);
  changed(a, "replace");
  a.Sort();
  changed(a, "sort");
  ASSERT_EQ(b.CopyFrom(&a), 1);
  changed(b, "copy");
  // Equal content does not mean an equal stamp: the copy gets a new one and not that of its
  // source.
  EXPECT_NE(a.Stamp(), b.Stamp());
  std::unique_ptr<CKelObject> clone(a.Clone());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), static_cast<CKelList*>(clone.get())->Stamp()), 0) << "clone";
  std::vector<std::unique_ptr<CKelObject>> held;
  // DetachAll lets the elements go without deleting them, so their pointers are collected first
  // and held deletes them at the end of the test.
  for (int32_t i = 0; i < b.Count(); ++i) held.emplace_back(b.At(i));
  ASSERT_EQ(b.DetachAll(), 1);
  changed(b, "detach all");
  ASSERT_EQ(a.Init(), 1);
  changed(a, "init");
  // A list made where another was has a stamp of its own.
  auto* c = new CKelList(&Sys(), 3);
  const uint64_t first = c->Stamp();
  delete c;
  c = new CKelList(&Sys(), 3);
  EXPECT_NE(c->Stamp(), first);
  delete c;
}

}  // namespace
