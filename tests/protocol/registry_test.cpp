// Tests of the handle registry: ids from the process-wide counter, removal
// by id and by key, lookups and the wrap of the counter past 0.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "tav/foundation/codes.h"
#include "tav/foundation/object.h"
#include "tav/foundation/try.h"
#include "tav/protocol/registry.h"

namespace {

// Runs the body and turns the outcome into a value a test can compare: the raised code, or 0 when
// the body returns normally. Results leave the body through captured references, as with found in
// the Find test.
template <class Body>
TavConditionCode Raised(Body&& body) {
  return TavTry(
      [&] {
        body();
        return TavConditionCode(0);
      },
      [](TavConditionCode code) { return code; });
}

// Counts its live instances, so a test sees the registry delete objects.
class Counted : public CTavObject {
 public:
  explicit Counted(int* live) : mLive(live) { ++*mLive; }
  ~Counted() override { --*mLive; }

 private:
  // Not owned. The int must outlive every Counted, so the test declares it outside the scope that
  // holds the registry.
  int* mLive;
};

TEST(HandleRegistryDeathTest, FirstAddOfProcessAnswersOneWhicheverRegistryAsks) {
  // The threadsafe style starts the test program afresh for the child, so the counter has not been
  // advanced by tests that ran earlier in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit status, 0 only if the two ids were 1 and 2.
  EXPECT_EXIT(
      {
        CTavHandleRegistry a;
        CTavHandleRegistry b;
        uint32_t first = a.Add();
        uint32_t second = b.Add();
        exit(first == 1 && second == 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(HandleRegistry, IdsAreSharedAcrossRegistriesAndIncrease) {
  CTavHandleRegistry a;
  CTavHandleRegistry b;
  // The first id depends on which tests ran before, so the checks compare ids with each other and
  // not with fixed numbers.
  uint32_t x = a.Add();
  uint32_t y = b.Add();
  uint32_t z = a.Add();
  EXPECT_EQ(y, x + 1);
  EXPECT_EQ(z, y + 1);
  EXPECT_EQ(a.Count(), 2);
  EXPECT_EQ(b.Count(), 1);
  EXPECT_EQ(a.Contains(y), 0);
  EXPECT_EQ(b.Contains(y), 1);
}

TEST(HandleRegistry, CounterWrapSkipsZero) {
  CTavHandleRegistry r;
  // The counter holds the last id given, so the next Add answers 0xFFFFFFFF. The one after would
  // be 0, which is passed over for 1.
  TavHandleCounterSet(0xFFFFFFFEu);
  EXPECT_EQ(r.Add(), 0xFFFFFFFFu);
  EXPECT_EQ(r.Add(), 1u);
  EXPECT_EQ(r.Lookup(0), nullptr);
  EXPECT_EQ(r.Contains(0), 0);
}

TEST(HandleRegistry, ConcurrentAddsNeverGiveAnIdTwice) {
  // 4095 ids remain up to 0xFFFFFFFF, and the threads take 8000 together, so the last 3905 come
  // from after the wrap.
  TavHandleCounterSet(0xFFFFF000u);  // the wrap happens during the run
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::vector<uint32_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread has its own registry and its own inner vector, so the counter is the only state
    // the Add calls share. The outer vector is sized beforehand and never grows while threads run.
    threads.emplace_back([&ids, t] {
      CTavHandleRegistry r;
      for (int i = 0; i < kEach; ++i) ids[t].push_back(r.Add());
    });
  }
  for (auto& th : threads) th.join();
  std::set<uint32_t> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  // The set drops duplicates, so the full 8000 is reached only if all ids differ.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(all.count(0), 0u);
}

TEST(HandleRegistry, RemoveOfZeroOrAbsentIdDoesNothing) {
  CTavHandleRegistry empty;
  // Remove answers 1 whether or not it found an entry, so only Count shows what happened.
  EXPECT_EQ(empty.Remove(0), 1);
  EXPECT_EQ(empty.Remove(12345), 1);
  CTavHandleRegistry r;
  uint32_t id = r.Add();
  EXPECT_EQ(r.Remove(0), 1);
  EXPECT_EQ(r.Remove(id + 1000), 1);
  EXPECT_EQ(r.Count(), 1);
  EXPECT_EQ(r.Remove(id), 1);
  EXPECT_EQ(r.Count(), 0);
}

TEST(HandleRegistry, RemoveDeletesTheEntryObject) {
  int live = 0;
  {
    CTavHandleRegistry r;
    uint32_t a = r.Add();
    // The entry takes ownership of the object; the test never deletes it.
    r.Find(a)->mObject = new Counted(&live);
    uint32_t b = r.Add();
    r.Find(b)->mObject = new Counted(&live);
    EXPECT_EQ(live, 2);
    r.Remove(a);
    EXPECT_EQ(live, 1);
    EXPECT_EQ(r.Lookup(a), nullptr);
  }
  EXPECT_EQ(live, 0);  // the destructor removes the rest
}

TEST(HandleRegistry, FindOnEmptyOrAbsentRaisesBadArgumentsAndLookupAnswersNone) {
  CTavHandleRegistry r;
  TavHandleEntry* found = nullptr;
  EXPECT_EQ(Raised([&] { found = r.Find(1); }), kTavErrBadArguments);
  uint32_t id = r.Add();
  EXPECT_EQ(Raised([&] { found = r.Find(id + 1); }), kTavErrBadArguments);
  EXPECT_EQ(r.Lookup(id + 1), nullptr);
  EXPECT_EQ(Raised([&] { found = r.Find(id); }), 0u);
  // Stops the test here on null, before the reads below dereference it.
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->mId, id);
  EXPECT_EQ(found->mObject, nullptr);
  EXPECT_EQ(found->mFirstKey, 0u);
  EXPECT_EQ(found->mSecondKey, 0u);
  EXPECT_EQ(found->mServerHandle, 0u);
}

TEST(HandleRegistry, AtCountsFromTheEntryAddedLast) {
  CTavHandleRegistry r;
  TavHandleEntry* e = nullptr;
  EXPECT_EQ(Raised([&] { e = r.At(0); }), kTavErrBadArguments);
  uint32_t a = r.Add();
  uint32_t b = r.Add();
  uint32_t c = r.Add();
  EXPECT_EQ(r.At(0)->mId, c);
  EXPECT_EQ(r.At(1)->mId, b);
  EXPECT_EQ(r.At(2)->mId, a);
  // With three entries the valid indexes are 0 to 2.
  EXPECT_EQ(Raised([&] { e = r.At(3); }), kTavErrBadArguments);
  EXPECT_EQ(Raised([&] { e = r.At(-1); }), kTavErrBadArguments);
}

// An entry goes when either non-zero argument equals its matching key. For (7,9), entries 0 and 1
// match on the first key and 1 and 2 on the second, leaving 3 and 4.
TEST(HandleRegistry, RemoveByKeyMatchesOnlyNonZeroKeys) {
  struct Row {
    const char* name;
    uint32_t first;
    uint32_t second;
    std::vector<int> kept;  // indexes of the entries below that stay
  };
  // Entries: 0 (7,0), 1 (7,9), 2 (8,9), 3 (8,0), 4 (0,0).
  const Row rows[] = {
      {"first key 7", 7, 0, {2, 3, 4}},
      {"second key 9", 0, 9, {0, 3, 4}},
      {"either key", 7, 9, {3, 4}},
      {"both zero match nothing", 0, 0, {0, 1, 2, 3, 4}},
      {"absent key", 5, 6, {0, 1, 2, 3, 4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CTavHandleRegistry r;
    const uint32_t keys[5][2] = {{7, 0}, {7, 9}, {8, 9}, {8, 0}, {0, 0}};
    uint32_t ids[5];
    for (int i = 0; i < 5; ++i) {
      ids[i] = r.Add();
      r.Find(ids[i])->mFirstKey = keys[i][0];
      r.Find(ids[i])->mSecondKey = keys[i][1];
    }
    EXPECT_EQ(r.RemoveByKey(row.first, row.second), 1);
    EXPECT_EQ(r.Count(), static_cast<int32_t>(row.kept.size()));
    // Together with the count above, finding each kept id proves that exactly the other entries
    // were removed.
    for (int i : row.kept) EXPECT_EQ(r.Contains(ids[i]), 1) << "entry " << i;
  }
}

}  // namespace
