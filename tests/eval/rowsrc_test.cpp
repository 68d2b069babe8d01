// Tests of the row-source base and the row-source table: the 256-source
// limit, lookups by number and correlation name, bound columns and their
// value objects, numeric columns held as DOUBLE PRECISION, and copies that
// are fresh, unopened and leak nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tav/foundation/containers.h"
#include "tav/foundation/file.h"
#include "tav/foundation/try.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/rowsrc.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tests/foundation/raised.h"
#include "tests/support/fixture.h"

namespace {

// The least concrete source: a kind of its own choosing, an Open that keeps
// the restrictions, and the current-row values read straight from the base.
class CTestSource : public CTavRowSrc {
 public:
  explicit CTestSource(int32_t kind = kTavRowSrcTable) : mKind(kind) {}
  int32_t Kind() override { return mKind; }
  // Callers pass a freshly made list and never delete it, so ownership goes with the call. No rows
  // are read. Opening only sets up the run state, the open mark and the held restrictions, that a
  // copy must not carry over.
  int Open(CTavColumnCondList* restrictions) override {
    SetRestrictions(restrictions);
    SetOpened(1);
    return 1;
  }
  // The value array does not exist before SetColumns or after ClearValues, so the guard turns both
  // states into a null answer. With an array, a null can also mean an unbound column or an index
  // past the end.
  CTavValue* GetValue(int32_t column) override {
    return Values() ? static_cast<CTavValue*>(Values()->Get(column)) : nullptr;
  }
  // The kind lives in this class and not in the base, so it goes through the constructor while
  // CopyFrom brings over the base's part. The release hands the new source to the caller, who must
  // delete it or give it to a table.
  CTavRowSrc* Copy() override {
    auto copy = std::make_unique<CTestSource>(mKind);
    copy->CopyFrom(*this);
    return copy.release();
  }
  CTavColumnCondList* HeldRestrictions() const { return Restrictions(); }

 private:
  int32_t mKind;
};

// Columns C0..C(n-1); column i takes the type `types[i]` (cloned).
CTavColDscList* MakeColumns(std::initializer_list<const CTavValue*> types) {
  // The list is built at its full size and its descriptors are filled in place. The caller owns it
  // until SetColumns takes it over. For example {&integer, &date} gives C0 as INTEGER and C1 as
  // DATE.
  auto* list = new CTavColDscList(int32_t(types.size()));
  int32_t i = 0;
  for (const CTavValue* type : types) {
    // The temporary string lives until the end of this statement, so the pointer from c_str() is
    // valid while the identifier is built.
    list->At(i).SetName(CTavIdent(("C" + std::to_string(i)).c_str()));
    list->At(i).SetType(type);
    ++i;
  }
  return list;
}

// The reference belongs to the caller. In calls such as BindColumn(Ref(0, 1).get()) it dies at the
// end of the statement, so the source has to keep a clone and not the pointer.
std::unique_ptr<CTavNodeColumnRefExec> Ref(int32_t source, int32_t column) {
  auto ref = std::make_unique<CTavNodeColumnRefExec>();
  ref->SetSourceNumber(source);
  ref->SetColumnNumber(column);
  return ref;
}

// Counts the filled slots, not the length of the array: there is one slot for each column, and a
// column without a value object has a null there. Five columns with two bound give 2, and a source
// without an array gives 0.
int32_t ValueCount(const CTavRowSrc& source) {
  if (!source.Values()) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < source.Values()->Count(); ++i) n += source.Values()->Get(i) ? 1 : 0;
  return n;
}

TEST(RowSrcArray, The256thAddSucceedsAndThe257thRaisesInsufficientMemory) {
  // Taken outside the inner block, so that the table's destructor has run before the last
  // comparison. Any source the table failed to delete would show up as a higher count.
  const int32_t live = TavLiveObjects();
  {
    CTavRowSrcArray table;
    // Neither a source number nor the -1 that Add answers on refusal, so the 255 expected below
    // can only come from the last Add.
    int32_t last = -2;
    for (int32_t i = 0; i < kTavMaxRowSources; ++i) last = table.Add(new CTestSource());
    EXPECT_EQ(last, 255);
    EXPECT_EQ(table.Count(), 256);
    // Taken with 256 sources in place. The next Add brings one more source with its embedded
    // objects, and the count can only come back to this figure if that source is deleted before
    // the raise leaves Add.
    const int32_t full = TavLiveObjects();
    EXPECT_EQ(RaisedBy([&] { table.Add(new CTestSource()); }), kTavErrNoMemory);
    EXPECT_EQ(table.Count(), 256);
    EXPECT_EQ(TavLiveObjects(), full) << "the refused source is deleted";
  }
  EXPECT_EQ(TavLiveObjects(), live) << "the table deletes every source";
}

TEST(RowSrcArray, AddPastTheLimitWithoutTryLevelAnswersMinusOneAndDeletesTheSource) {
  CTavRowSrcArray table;
  for (int32_t i = 0; i < kTavMaxRowSources; ++i) table.Add(new CTestSource());
  const int32_t full = TavLiveObjects();
  // Outside RaisedBy there is no try level to raise to, so the same refusal comes back as -1. The
  // source is deleted in both cases, which means a caller must not touch its pointer after a
  // failed Add.
  EXPECT_EQ(table.Add(new CTestSource()), -1);
  EXPECT_EQ(TavLiveObjects(), full);
  EXPECT_EQ(table.Count(), 256);
}

TEST(RowSrcArray, GetOutsideTheTableAnswersNull) {
  CTavRowSrcArray table;
  CTavRowSrc* first = new CTestSource();
  CTavRowSrc* second = new CTestSource();
  ASSERT_EQ(table.Add(first), 0);
  ASSERT_EQ(table.Add(second), 1);
  // The valid numbers are 0 and 1, so the count itself, 2, is the first number past the end. A
  // null in `expected` also picks the numbers for which the lookups below are tried.
  struct Case {
    const char* name;
    int32_t n;
    CTavRowSrc* expected;
  } const cases[] = {
      {"minus one", -1, nullptr},
      {"count", 2, nullptr},
      {"far past the end", 1000, nullptr},
      {"most negative", INT32_MIN, nullptr},
      {"first", 0, first},
      {"last", 1, second},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table.Get(c.n), c.expected) << c.name;
    if (!c.expected) {
      EXPECT_EQ(table.ColumnsOf(c.n), nullptr) << c.name;
      EXPECT_EQ(table.IndexesOf(c.n), nullptr) << c.name;
      // Unlike Get, ColumnsOf and IndexesOf, the two name lookups do not answer null for a bad
      // number but raise, so a caller that cannot handle a raise has to check the number first.
      EXPECT_EQ(RaisedBy([&] { table.CorrelationNameOf(c.n); }), kTavErrNoMemory) << c.name;
      EXPECT_EQ(RaisedBy([&] { table.TableNameOf(c.n); }), kTavErrNoMemory) << c.name;
    }
  }
}

TEST(RowSrcArray, NamesOfASourceAreItsOwn) {
  CTavRowSrcArray table;
  auto* source = new CTestSource();
  source->SetCorrelationName(CTavIdent("E"));
  auto* qualified = new CTavNodeQualifiedName();
  qualified->SetName(CTavIdent("EMP"));
  CTavNodeTableName name;
  name.SetQualifiedName(qualified);
  source->SetTableName(name);
  // This unnamed source takes number 0, so the named one becomes number 1. A lookup that ignored
  // its argument would find the wrong source.
  table.Add(new CTestSource());
  table.Add(source);
  // Comparing addresses shows that the table answers the source's own name object. An equal copy
  // would not pass.
  EXPECT_EQ(table.CorrelationNameOf(1), &source->CorrelationName());
  EXPECT_EQ(table.TableNameOf(1), &source->TableName());
  ASSERT_NE(table.TableNameOf(1)->QualifiedName(), nullptr);
  EXPECT_TRUE(table.TableNameOf(1)->QualifiedName()->Name() == CTavIdent("EMP"));
}

TEST(RowSrcArray, FindByCorrelationNameAnswersTheFirstMatch) {
  CTavRowSrcArray table;
  // "A" stands at 0 and again at 2, so the answer 0 shows that the search goes up from the lowest
  // number. A name that is not there gives -1, which must be tested before it is used as a source
  // number.
  const char* names[] = {"A", "B", "A"};
  for (const char* n : names) {
    auto* source = new CTestSource();
    source->SetCorrelationName(CTavIdent(n));
    table.Add(source);
  }
  EXPECT_EQ(table.FindByCorrelationName(CTavIdent("a")), 0);  // regular names are upper-cased
  EXPECT_EQ(table.FindByCorrelationName(CTavIdent("B")), 1);
  EXPECT_EQ(table.FindByCorrelationName(CTavIdent("C")), -1);
}

TEST(RowSrcArray, ReplaceDeletesTheOldSourceAndExchangeHandsItBack) {
  CTavRowSrcArray table;
  table.Add(new CTestSource());
  // Taken before the replacement is made. The new source adds its objects and the deleted one
  // removes as many, so the count after Replace must be the same again.
  const int32_t live = TavLiveObjects();
  auto* replacement = new CTestSource(kTavRowSrcSort);
  table.Replace(0, replacement);
  EXPECT_EQ(table.Get(0), replacement);
  EXPECT_EQ(TavLiveObjects(), live) << "the replaced source was deleted";

  // Exchange deletes neither source. The one taken out belongs to the caller and the one put in
  // belongs to the table, so after the second exchange `stand_in` is the test's to delete, while
  // `replacement` is back in the table and goes with it.
  auto* stand_in = new CTestSource();
  CTavRowSrc* previous = table.Exchange(0, stand_in);
  EXPECT_EQ(previous, replacement);
  EXPECT_EQ(table.Get(0), stand_in);
  EXPECT_EQ(table.Exchange(0, previous), stand_in);
  delete stand_in;

  // When Exchange refuses a number it does not take the given source either, so the caller still
  // has to delete it. Replace differs here, as the next test shows.
  auto* unused = new CTestSource();
  EXPECT_EQ(table.Exchange(1, unused), nullptr) << "out of range: no change";
  EXPECT_EQ(table.Exchange(-1, unused), nullptr);
  EXPECT_EQ(table.Get(0), replacement);
  delete unused;
}

TEST(RowSrcArray, ReplaceOutOfRangeRaisesAndDeletesTheGivenSource) {
  CTavRowSrcArray table;
  table.Add(new CTestSource());
  const int32_t live = TavLiveObjects();
  // With one source in the table, 1 is the first number out of range. Replace consumes its
  // argument even when it raises, so the pointer is gone and the live count stays as it was.
  EXPECT_EQ(RaisedBy([&] { table.Replace(1, new CTestSource()); }), kTavErrIndexRange);
  EXPECT_EQ(RaisedBy([&] { table.Replace(-1, new CTestSource()); }), kTavErrIndexRange);
  EXPECT_EQ(TavLiveObjects(), live);
  EXPECT_EQ(table.Count(), 1);
}

TEST(RowSrcArray, HasSortSourceLooksForKindOne) {
  CTavRowSrcArray table;
  EXPECT_EQ(table.HasSortSource(), 0);
  table.Add(new CTestSource(kTavRowSrcTable));
  // A group source comes before the sort source so that a check for "anything but a table" would
  // answer 1 too early and fail.
  table.Add(new CTestSource(kTavRowSrcGroup));
  EXPECT_EQ(table.HasSortSource(), 0);
  table.Add(new CTestSource(kTavRowSrcSort));
  EXPECT_EQ(table.HasSortSource(), 1);
  table.Clear();
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(table.Get(0), nullptr);
  EXPECT_EQ(table.HasSortSource(), 0);
}

TEST(RowSrcArray, CopyFromGivesFreshUnopenedSourcesUnderTheSameNumbers) {
  CTavRowSrcArray prepared;
  const int32_t kinds[] = {kTavRowSrcTable, kTavRowSrcSort, kTavRowSrcGroup};
  const char* names[] = {"T", "S", "G"};
  CTavInteger integer;
  for (int i = 0; i < 3; ++i) {
    auto* source = new CTestSource(kinds[i]);
    source->SetCorrelationName(CTavIdent(names[i]));
    source->SetColumns(MakeColumns({&integer}));
    source->MakeAllValues();
    // The column is declared INTEGER, but numeric columns are held as DOUBLE PRECISION, which is
    // why this cast is right. The values 1.0, 2.0 and 3.0 are not null, so a copy that carried
    // over the current row would fail the null check below.
    static_cast<CTavDouble*>(source->GetValue(0))->SetValue(double(i + 1));
    source->Open(new CTavColumnCondList());
    prepared.Add(source);
  }
  CTavRowSrcArray working;
  working.CopyFrom(prepared);
  ASSERT_EQ(working.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    auto* copy = static_cast<CTestSource*>(working.Get(i));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, prepared.Get(i)) << "a copy, not the same object";
    EXPECT_EQ(copy->Kind(), kinds[i]);
    EXPECT_TRUE(copy->CorrelationName() == CTavIdent(names[i]));
    EXPECT_EQ(copy->IsOpen(), 0);
    EXPECT_EQ(copy->HeldRestrictions(), nullptr);
    EXPECT_NE(copy->Columns(), prepared.Get(i)->Columns());
    ASSERT_NE(copy->GetValue(0), nullptr);
    EXPECT_NE(copy->GetValue(0), prepared.Get(i)->GetValue(0));
    EXPECT_EQ(copy->GetValue(0)->IsNull(), 1) << "no current row yet";
    EXPECT_EQ(prepared.Get(i)->IsOpen(), 1) << "the original is untouched";
  }
}

TEST(RowSrcArray, CopyFromOverAFilledTableLeaksNothing) {
  const int32_t before = TavLiveObjects();
  auto* probe = new CTestSource();
  // A source contains other counted objects, so its share is measured on a probe and not taken to
  // be 1. Any change to the members of the source then leaves this test valid.
  const int32_t perSource = TavLiveObjects() - before;  // the source and its embedded objects
  delete probe;

  CTavRowSrcArray prepared;
  prepared.Add(new CTestSource());
  CTavRowSrcArray working;
  working.Add(new CTestSource());
  working.Add(new CTestSource());
  const int32_t live = TavLiveObjects();
  working.CopyFrom(prepared);
  EXPECT_EQ(working.Count(), 1);
  EXPECT_EQ(TavLiveObjects(), live - perSource) << "two old sources gone, one copy made";
  // Clearing the target before reading would destroy the very sources that are to be copied, so
  // copying a table onto itself has to be recognised first.
  working.CopyFrom(working);  // onto itself: nothing changes
  EXPECT_EQ(working.Count(), 1);
}

TEST(RowSrc, DefaultsAnswerZeroOrNull) {
  CTestSource source;
  CTavRowSrc& base = source;
  EXPECT_EQ(base.IsUpdatable(), 0);
  // The qualified name skips the override in CTestSource and reaches the base's own Open. A plain
  // call would answer 1 and mark the source open, and the IsOpen check further down would fail.
  // GetValue is called in the same way for the same reason.
  EXPECT_EQ(base.CTavRowSrc::Open(nullptr), 0);
  EXPECT_EQ(base.Rewind(), 0);
  EXPECT_EQ(base.Close(), 0);
  EXPECT_EQ(base.First(), 0);
  EXPECT_EQ(base.Next(), 0);
  EXPECT_EQ(base.Fetch(), 0);
  EXPECT_EQ(base.CTavRowSrc::GetValue(0), nullptr);
  EXPECT_EQ(base.RowCount(), 0);
  EXPECT_EQ(base.BeginInsert(), 0);
  EXPECT_EQ(base.EndInsert(), 0);
  EXPECT_EQ(base.InsertRow(nullptr), 0);
  EXPECT_EQ(base.DeleteCurrent(), 0);
  EXPECT_EQ(base.UpdateCurrent(nullptr), 0);
  EXPECT_EQ(base.Indexes(), nullptr);
  EXPECT_EQ(base.IsOpen(), 0);
  EXPECT_EQ(base.ForUpdate(), 0);
  EXPECT_EQ(base.Columns(), nullptr);
  EXPECT_EQ(base.Values(), nullptr);
  EXPECT_EQ(base.Context(), nullptr);
  EXPECT_EQ(base.BoundColumnCount(), 0);
}

TEST(RowSrc, DefaultOpenTakesOwnershipOfTheRestrictions) {
  CTestSource source;
  const int32_t live = TavLiveObjects();
  // The count is compared while the source is still alive, so the list must be deleted by the call
  // itself and not merely held until the source goes.
  EXPECT_EQ(source.CTavRowSrc::Open(new CTavColumnCondList()), 0);
  EXPECT_EQ(TavLiveObjects(), live);
}

TEST(RowSrc, BindingTheSameColumnTwiceMakesOneBoundColumnAndOneValue) {
  CTestSource source;
  CTavInteger integer;
  source.SetColumns(MakeColumns({&integer, &integer}));
  // Two separate objects carry the same numbers, source 3 and column 1, so the second must be
  // recognised by its numbers and not by its address. BindColumn answers 1 for the repeat as well.
  auto first = Ref(3, 1);
  auto again = Ref(3, 1);
  EXPECT_EQ(source.BindColumn(first.get()), 1);
  EXPECT_EQ(source.BindColumn(again.get()), 1);
  EXPECT_EQ(source.BoundColumnCount(), 1);
  EXPECT_EQ(ValueCount(source), 1);
  ASSERT_NE(source.GetValue(1), nullptr);
  auto* bound = static_cast<CTavNodeColumnRefExec*>(source.BoundColumns()->First());
  EXPECT_NE(bound, first.get()) << "the source keeps a clone";
  EXPECT_EQ(bound->SourceNumber(), 3);
  EXPECT_EQ(bound->ColumnNumber(), 1);
}

TEST(RowSrc, FiveColumnsTwoBoundHaveExactlyTwoValues) {
  CTestSource source;
  CTavInteger integer;
  CTavDate date;
  source.SetColumns(MakeColumns({&integer, &date, &integer, &date, &integer}));
  source.BindColumn(Ref(0, 1).get());
  source.BindColumn(Ref(0, 4).get());
  EXPECT_EQ(source.BoundColumnCount(), 2);
  EXPECT_EQ(ValueCount(source), 2);
  struct Case {
    const char* name;
    int32_t column;
    bool hasValue;
  } const cases[] = {
      {"unbound 0", 0, false}, {"bound 1", 1, true}, {"unbound 2", 2, false},
      {"unbound 3", 3, false}, {"bound 4", 4, true}, {"past the end", 5, false},
  };
  for (const Case& c : cases) EXPECT_EQ(source.GetValue(c.column) != nullptr, c.hasValue) << c.name;
  EXPECT_EQ(source.GetValue(1)->DatetimeCode(), kTavDtDate) << "a clone of the template";
}

TEST(RowSrc, BindingAColumnOutsideTheListMakesNoValue) {
  CTestSource source;
  CTavInteger integer;
  source.SetColumns(MakeColumns({&integer}));
  // Binding answers 1 even where the list has no such column, so that result does not promise a
  // value object. Code that reads the column has to check GetValue for null.
  EXPECT_EQ(source.BindColumn(Ref(0, 7).get()), 1);
  EXPECT_EQ(source.BindColumn(Ref(0, -1).get()), 1);
  EXPECT_EQ(ValueCount(source), 0);
  // Without SetColumns there is no value array, and binding a column does not create one.
  CTestSource without_columns;
  EXPECT_EQ(without_columns.BindColumn(Ref(0, 0).get()), 1);
  EXPECT_EQ(without_columns.Values(), nullptr);
}

TEST(RowSrc, NumericColumnsAreHeldAsDoublePrecision) {
  CTestSource source;
  CTavNumeric numeric(8, 2);
  CTavSmallint smallint;
  CTavDate date;
  source.SetColumns(MakeColumns({&numeric, &smallint, &date}));
  source.MakeAllValues();
  // The first two rows show that exact numeric types become doubles, the last that other types
  // keep their own class. Code that casts a value must therefore go by this rule and not by the
  // type in the column descriptor.
  struct Case {
    const char* name;
    int32_t column;
    int32_t typeCode;
  } const cases[] = {
      {"NUMERIC(8,2)", 0, kTavTypeDouble},
      {"SMALLINT", 1, kTavTypeDouble},
      {"DATE stays DATE", 2, kTavTypeDatetime},
  };
  for (const Case& c : cases) {
    ASSERT_NE(source.GetValue(c.column), nullptr) << c.name;
    EXPECT_EQ(source.GetValue(c.column)->TypeCode(), c.typeCode) << c.name;
    EXPECT_EQ(source.GetValue(c.column)->IsNull(), 1) << c.name;
  }
  EXPECT_EQ(source.Columns()->At(0).Type()->TypeCode(), kTavTypeNumeric) << "the descriptor keeps the declared type";
}

TEST(RowSrc, MakeAllValuesAfterBindingLeaksNothing) {
  CTestSource source;
  CTavInteger integer;
  source.SetColumns(MakeColumns({&integer, &integer, &integer}));
  source.BindColumn(Ref(0, 1).get());
  // The value of bound column 1 is already in this count. MakeAllValues makes three values and
  // deletes that one, 3 - 1 = 2. If the old value were only overwritten in its slot, the
  // difference would be 3.
  const int32_t live = TavLiveObjects();
  source.MakeAllValues();
  EXPECT_EQ(ValueCount(source), 3);
  EXPECT_EQ(TavLiveObjects(), live + 2) << "the bound column's value was replaced, not orphaned";
}

TEST(RowSrc, NullValuesAndClearValues) {
  CTestSource source;
  CTavInteger integer;
  source.SetColumns(MakeColumns({&integer, &integer}));
  source.BindColumn(Ref(0, 0).get());
  static_cast<CTavDouble*>(source.GetValue(0))->SetValue(5.0);
  EXPECT_EQ(source.GetValue(0)->IsNull(), 0);
  // The value object stays in its slot and only its content becomes null, so the pointer from
  // GetValue can still be used afterwards.
  source.NullValues();
  EXPECT_EQ(source.GetValue(0)->IsNull(), 1);
  const int32_t live = TavLiveObjects();
  source.ClearValues();
  EXPECT_EQ(source.Values(), nullptr);
  // Only column 0 was bound, so there is one value to delete, and the array itself makes two.
  EXPECT_EQ(TavLiveObjects(), live - 2) << "the value and the array";
  source.MakeValue(0, &integer);  // no array: nothing
  EXPECT_EQ(source.Values(), nullptr);
  // The column list outlives ClearValues, so the array can be built again from it. Both columns
  // get a value now, although only column 0 was ever bound.
  source.MakeAllValues();  // creates the array again
  EXPECT_EQ(ValueCount(source), 2);
}

TEST(RowSrc, SetColumnsStartsAnEmptyValueArrayOfTheListsSize) {
  CTestSource source;
  CTavInteger integer;
  source.SetColumns(MakeColumns({&integer, &integer, &integer, &integer}));
  ASSERT_NE(source.Values(), nullptr);
  // Four null slots, one for each column, let a column number serve directly as the index into the
  // array. The values themselves come later, from BindColumn or MakeAllValues.
  EXPECT_EQ(source.Values()->Count(), 4);
  EXPECT_EQ(ValueCount(source), 0);
}

TEST(RowSrc, CopyFromCopiesTheDefinitionAndClearsTheRunState) {
  CTestSource source;
  CTavInteger integer;
  source.SetColumns(MakeColumns({&integer, &integer}));
  source.SetForUpdate(1);
  source.SetCorrelationName(CTavIdent("E"));
  auto* qualified = new CTavNodeQualifiedName();
  qualified->SetSchema(CTavIdent("HR"));
  qualified->SetName(CTavIdent("EMP"));
  CTavNodeTableName name;
  name.SetQualifiedName(qualified);
  source.SetTableName(name);
  source.BindColumn(Ref(0, 1).get());
  // Opening with restrictions gives the original some run state, without which the checks that the
  // copy is closed and holds none would prove nothing.
  source.Open(new CTavColumnCondList());

  std::unique_ptr<CTestSource> copy(static_cast<CTestSource*>(source.Copy()));
  EXPECT_EQ(copy->ForUpdate(), 1);
  EXPECT_TRUE(copy->CorrelationName() == CTavIdent("E"));
  EXPECT_TRUE(copy->TableName() == source.TableName());
  // The names are equal but the nodes behind them are separate, so either source can be deleted
  // without leaving the other with a dangling name.
  EXPECT_NE(copy->TableName().QualifiedName(), source.TableName().QualifiedName());
  EXPECT_EQ(copy->BoundColumnCount(), 1);
  EXPECT_NE(copy->BoundColumns()->First(), source.BoundColumns()->First());
  // The copy has a value for bound column 1 and none for column 0, just as in the original, so it
  // can be read without binding again.
  EXPECT_EQ(ValueCount(*copy), 1);
  EXPECT_NE(copy->GetValue(1), nullptr);
  EXPECT_EQ(copy->IsOpen(), 0);
  EXPECT_EQ(copy->HeldRestrictions(), nullptr);
  EXPECT_EQ(copy->Columns()->Count(), 2);
  EXPECT_EQ(copy->Context(), nullptr);
}

}  // namespace
