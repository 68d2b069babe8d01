// Tests of the run-time part of table references — the fetch state walk
// over their row source, the copy of the current row into a buffer, the
// accessors of the row source — and of the data part of the nested loop.
#include <gtest/gtest.h>

#include <memory>

#include "tav/foundation/containers.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/tableref.h"
#include "tav/values/integer.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"

namespace {

using tavtest::CMemRowSrc;
using tavtest::MakeColumns;
using tavtest::TestStatement;

const CTavInteger kInteger;

CTavValue* Int(int32_t n) {
  auto* v = new CTavInteger();
  v->SetLong(n);
  return v;
}

double DoubleOf(CTavObject* value) {
  double d = -1;
  static_cast<CTavValue*>(value)->GetDouble(&d);
  return d;
}

// A source T(A, B) with two rows (1, 10) and (2, 20), every column bound.
struct OneTable {
  OneTable() {
    t = st.AddSource("T", MakeColumns({{"A", &kInteger}, {"B", &kInteger}}), &n);
    t->MakeAllValues();
    t->AddRow({Int(1), Int(10)});
    t->AddRow({Int(2), Int(20)});
    ref.SetSourceNumber(n);
  }
  TestStatement st;
  int32_t n = -1;
  CMemRowSrc* t = nullptr;
  CTavNodeTableRef ref;
};

TEST(TableRef, FetchStateWalksTheRowsAndStartsAgainAfterTheEnd) {
  OneTable db;
  EXPECT_EQ(db.ref.FetchState(), -1);
  // Never opened: nothing to fetch.
  EXPECT_EQ(db.ref.Fetch(db.st.Context(), nullptr), 0);
  ASSERT_EQ(db.ref.Open(db.st.Context()), 1);
  EXPECT_EQ(db.ref.FetchState(), 1);
  EXPECT_EQ(db.t->Context(), db.st.Context());
  EXPECT_EQ(db.t->IsOpen(), 0);  // the FROM node opens the row source itself
  db.t->Open(nullptr);
  struct Step {
    const char* name;
    int answer;
    int32_t state;
    double a;
  } const steps[] = {
      {"first row", 1, 0, 1},
      {"second row", 1, 0, 2},
      {"end turns the state back to 1", 0, 1, -1},
      {"the next fetch starts from the first row", 1, 0, 1},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(db.ref.Fetch(db.st.Context(), nullptr), s.answer) << s.name;
    EXPECT_EQ(db.ref.FetchState(), s.state) << s.name;
    if (s.answer) {
      EXPECT_EQ(DoubleOf(db.t->GetValue(0)), s.a) << s.name;
    }
  }
  // Close hands the context over and closes the source; the state stays.
  EXPECT_EQ(db.ref.Close(db.st.Context()), 1);
  EXPECT_EQ(db.t->Closes(), 1);
  EXPECT_EQ(db.ref.FetchState(), 0);
}

TEST(TableRef, FetchIntoABufferCopiesTheCurrentValuesByPosition) {
  OneTable db;
  db.ref.Open(db.st.Context());
  db.t->Open(nullptr);
  CTavPtrArray row(2);
  ASSERT_EQ(db.ref.Fetch(db.st.Context(), &row), 1);
  EXPECT_EQ(row.Get(0), db.t->GetValue(0));
  EXPECT_EQ(row.Get(1), db.t->GetValue(1));
  EXPECT_EQ(DoubleOf(row.Get(1)), 10);
  // A shorter buffer gets only its slots; a longer one null beyond the row.
  CTavPtrArray shorter(1);
  ASSERT_EQ(db.ref.Fetch(db.st.Context(), &shorter), 1);
  EXPECT_EQ(DoubleOf(shorter.Get(0)), 2);
  CTavPtrArray longer(3);
  db.ref.CopyCurrentRow(db.st.Context(), &longer);
  EXPECT_EQ(DoubleOf(longer.Get(1)), 20);
  EXPECT_EQ(longer.Get(2), nullptr);
  // At the end the buffer is left alone.
  CTavPtrArray untouched(1);
  ASSERT_EQ(db.ref.Fetch(db.st.Context(), &untouched), 0);
  EXPECT_EQ(untouched.Get(0), nullptr);
}

TEST(TableRef, AccessorsReadTheRowSourceOfTheStatement) {
  OneTable db;
  EXPECT_EQ(db.ref.RowSource(db.st.Context()), db.t);
  EXPECT_EQ(db.ref.Columns(db.st.Context()), db.t->Columns());
  EXPECT_EQ(db.ref.RowCount(db.st.Context()), 2);
  EXPECT_EQ(db.ref.IsSourceOpen(db.st.Context()), 0);
  db.t->Open(nullptr);
  EXPECT_EQ(db.ref.IsSourceOpen(db.st.Context()), 1);
  EXPECT_EQ(db.ref.CorrelationName(), nullptr);
  // A reference to a source that does not exist answers nothing.
  CTavNodeTableRef missing;
  missing.SetSourceNumber(9);
  EXPECT_EQ(missing.RowSource(db.st.Context()), nullptr);
  EXPECT_EQ(missing.Open(db.st.Context()), 0);
  EXPECT_EQ(missing.Fetch(db.st.Context(), nullptr), 0);
  EXPECT_EQ(missing.RowCount(db.st.Context()), 0);
  EXPECT_EQ(missing.RowSource(nullptr), nullptr);
}

TEST(TableRef, CopyKeepsTheNumberAndStartsTheStateAtMinusOne) {
  OneTable db;
  db.ref.Open(db.st.Context());
  db.t->Open(nullptr);
  db.ref.Fetch(db.st.Context(), nullptr);
  ASSERT_EQ(db.ref.FetchState(), 0);
  CTavNodeTableRef copy(db.ref);
  EXPECT_EQ(copy.SourceNumber(), db.n);
  EXPECT_EQ(copy.FetchState(), -1);
}

// --- The data part of the nested loop -------------------------------------------------------

std::unique_ptr<CTavNodeColumnRefExec> Ref(int32_t source, int32_t column) {
  auto ref = std::make_unique<CTavNodeColumnRefExec>();
  ref->SetSourceNumber(source);
  ref->SetColumnNumber(column);
  return ref;
}

TEST(NestedLoop, SlotsHoldTheSourcesByPosition) {
  CTavNodeNestedLoop loop(2);
  EXPECT_EQ(loop.SourceCount(), 2);
  EXPECT_EQ(loop.Source(0), nullptr);
  EXPECT_EQ(loop.Source(2), nullptr);
  EXPECT_EQ(loop.Source(-1), nullptr);
  auto* a = new CTavNodeTableRef();
  a->SetSourceNumber(4);
  loop.SetSource(1, a);
  EXPECT_EQ(loop.Source(1), a);
  EXPECT_EQ(loop.HasSource(4), 1);
  EXPECT_EQ(loop.HasSource(0), 0);
  // A slot outside the array takes the node over and frees it.
  loop.SetSource(5, new CTavNodeTableRef());
  EXPECT_EQ(loop.GroupSource(), -1);
  EXPECT_EQ(loop.Optimised(), 0);
  EXPECT_EQ(loop.GroupList(), nullptr);
  EXPECT_EQ(loop.Kind(), 0);
  CTavNodeNestedLoop empty(-3);
  EXPECT_EQ(empty.SourceCount(), 0);
  EXPECT_EQ(empty.HasSource(-1), 0);
}

TEST(NestedLoop, GroupedColumnsAreRegisteredOncePerColumn) {
  CTavNodeNestedLoop loop(1);
  EXPECT_EQ(loop.RegisterGroupedColumn(Ref(0, 2).release()), 0);
  EXPECT_EQ(loop.RegisterGroupedColumn(Ref(0, 1).release()), 1);
  auto duplicate = Ref(0, 2);
  EXPECT_EQ(loop.RegisterGroupedColumn(duplicate.get()), 0);  // not taken: still ours
  EXPECT_EQ(loop.FindGroupedColumn(0, 1), 1);
  EXPECT_EQ(loop.FindGroupedColumn(1, 1), -1);
  EXPECT_EQ(loop.GroupedColumns()->Count(), 2);
  loop.AddGroupedDescriptor(new CTavColDsc());
  EXPECT_EQ(loop.GroupedDescriptors()->Count(), 1);
}

TEST(NestedLoop, ConjunctsAreNotOwnedButGarbageIs) {
  CTavNode conjunct;  // lives on the stack: the loop must not delete it
  {
    CTavNodeNestedLoop loop(1);
    loop.AddConjunct(&conjunct);
    loop.AddConjunct(nullptr);
    EXPECT_EQ(loop.Conjuncts()->Count(), 1);
    loop.Garbage()->Append(new CTavNode());
    CTavNode* where = nullptr;
    loop.SetWhereSlot(&where);
    EXPECT_EQ(loop.WhereSlot(), &where);
    loop.SetOptimised(1);
    EXPECT_EQ(loop.Optimised(), 1);
  }
  EXPECT_EQ(conjunct.Kind(), 0);
}

}  // namespace
