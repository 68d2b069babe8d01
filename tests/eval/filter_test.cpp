// Tests of the executable filter: rows kept only for a TRUE WHERE
// predicate, CountRows (conditions, 24000 from an exhausted source among
// them, pass through: a count is never -1) and ownership of what the filter holds.
#include "tav/sql/eval/filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/project.h"
#include "tav/sql/eval/tableref.h"
#include "tav/values/coldsc.h"
#include "tests/foundation/raised.h"

namespace {

constexpr uint32_t kTestCode = 0x3707;

// A table node that yields `rows` rows, then 0; fetching past the end
// raises `endCode` when it is set. Counts its calls.
class CRowsNode : public CTavNode {
 public:
  CRowsNode(int32_t rows, uint32_t endCode, int* deleted = nullptr)
      : mRows(rows), mEndCode(endCode), mDeleted(deleted) {}
  ~CRowsNode() override {
    if (mDeleted) ++*mDeleted;
  }
  int Open(CTavExecContext*) override { return ++mOpens, mRow = 0, mEnded = false, 1; }
  int Close(CTavExecContext*) override { return ++mCloses, 1; }
  int Fetch(CTavExecContext*, CTavPtrArray* row) override {
    mSawBuffer = mSawBuffer || row != nullptr;
    if (mEnded && mEndCode) return TavRaise(mEndCode), 0;
    if (mRow >= mRows) return mEnded = true, 0;
    ++mRow;
    return 1;
  }
  int32_t mRows, mRow = 0;
  uint32_t mEndCode;
  int* mDeleted;
  bool mEnded = false, mSawBuffer = false;
  int mOpens = 0, mCloses = 0;
};

// A predicate whose answer for row r (1-based) is answers[r - 1].
class CAnswers : public CTavNode {
 public:
  CAnswers(CRowsNode* rows, std::vector<int> answers, int* deleted = nullptr)
      : mRows(rows), mAnswers(std::move(answers)), mDeleted(deleted) {}
  ~CAnswers() override {
    if (mDeleted) ++*mDeleted;
  }
  int Test(CTavExecContext*) override { return mAnswers[size_t(mRows->mRow - 1)]; }
  CRowsNode* mRows;
  std::vector<int> mAnswers;
  int* mDeleted;
};

TEST(Filter, KeepsOnlyRowsWhosePredicateIsTrue) {
  CTavNodeFilter filter;
  auto* rows = new CRowsNode(5, 0);
  filter.SetSource(rows);
  filter.SetWhere(new CAnswers(rows, {TAV_TRUE, TAV_FALSE, TAV_UNKNOWN, TAV_TRUE, TAV_FALSE}));
  EXPECT_EQ(filter.Open(nullptr), 1);
  std::vector<int32_t> kept;
  CTavPtrArray buffer(1);
  while (filter.Fetch(nullptr, &buffer)) kept.push_back(rows->mRow);
  EXPECT_EQ(kept, (std::vector<int32_t>{1, 4}));
  EXPECT_FALSE(rows->mSawBuffer);  // the source is fetched without a buffer
  EXPECT_EQ(buffer.Get(0), nullptr);
  EXPECT_EQ(filter.Close(nullptr), 1);
  EXPECT_EQ(rows->mOpens, 1);
  EXPECT_EQ(rows->mCloses, 1);
}

TEST(Filter, NewFilterIsUpdatableAndPassesEveryRowWithoutWhere) {
  CTavNodeFilter filter;
  EXPECT_EQ(filter.Updatable(), 1);
  EXPECT_EQ(filter.Kind(), 0);
  EXPECT_EQ(filter.Fetch(nullptr, nullptr), 0);  // no source yet
  filter.SetSource(new CRowsNode(3, 0));
  filter.Open(nullptr);
  EXPECT_EQ(filter.CountRows(nullptr), 3);
}

TEST(Filter, CountRowsPassesInvalidCursorStateOnInsteadOfCountingMinusOne) {
  const struct {
    const char* name;
    uint32_t endCode;
    int32_t count;
    TavConditionCode raised;
  } cases[] = {
      {"NormalEnd", 0, 4, 0},
      {"ExhaustedJoin", kTavErrJoinCursorState, 0, kTavErrJoinCursorState},
      {"OtherConditionPasses", kTestCode, 0, kTestCode},
  };
  for (const auto& c : cases) {
    CTavNodeFilter filter;
    auto* rows = new CRowsNode(4, c.endCode);
    filter.SetSource(rows);
    filter.Open(nullptr);
    if (c.endCode) {
      // Run the source out first: the count's fetch then meets the condition.
      while (filter.Fetch(nullptr, nullptr)) {
      }
    }
    int32_t count = 0;
    EXPECT_EQ(RaisedBy([&] { count = filter.CountRows(nullptr); }), c.raised) << c.name;
    if (!c.raised) {
      EXPECT_EQ(count, c.count) << c.name;
    }
  }
}

TEST(Filter, CountRowsOfAnExhaustedJoinRaisesInvalidCursorState) {
  CTavNodeFilter filter;
  // A join whose sources never opened counts as exhausted: 24000.
  auto* one = new CTavNodeNestedLoop(1);
  one->SetSource(0, new CTavNodeTableRef());
  filter.SetSource(one);
  EXPECT_EQ(RaisedBy([&] { filter.CountRows(nullptr); }), kTavErrJoinCursorState);
}

// A group list that counts its deletion.
class CCountedGroupList : public CTavNodeGroupList {
 public:
  explicit CCountedGroupList(int* deleted) : CTavNodeGroupList(0), mDeleted(deleted) {}
  ~CCountedGroupList() override { ++*mDeleted; }

 private:
  int* mDeleted;
};

TEST(Filter, DestructorDeletesSourcePredicatesGroupListAndColumns) {
  int deleted = 0;
  {
    CTavNodeFilter filter;
    auto* rows = new CRowsNode(1, 0, &deleted);
    filter.SetSource(rows);
    filter.SetWhere(new CAnswers(rows, {TAV_TRUE}, &deleted));
    filter.SetHaving(new CAnswers(rows, {TAV_TRUE}, &deleted));
    filter.SetGroupList(new CCountedGroupList(&deleted));
    filter.SetSourceColumns(new CTavColDscList(2));
  }
  EXPECT_EQ(deleted, 4);
}

TEST(Filter, ReplacingAPartDeletesTheEarlierOne) {
  int deleted = 0;
  CTavNodeFilter filter;
  filter.SetSource(new CRowsNode(1, 0, &deleted));
  auto* second = new CRowsNode(1, 0, &deleted);
  filter.SetSource(second);
  EXPECT_EQ(deleted, 1);
  filter.SetSource(second);  // the same object again is kept
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(filter.Source(), second);
}

}  // namespace
