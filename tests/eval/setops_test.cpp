// Tests of the row-list operations over many rows: duplicate elimination,
// UNION / EXCEPT / INTERSECT with and without ALL, the uniqueness test and
// the column aggregates MIN, MAX, AVG, SUM and COUNT.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/collation.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tav/values/interval.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tests/foundation/raised.h"

namespace {

constexpr TavConditionCode kBadArguments = 0xA00B;
constexpr TavConditionCode kInternal = 0xA00C;

// --- Building and reading lists --------------------------------------------------------

enum class Type { kInt, kDouble, kText, kTextUnicode, kTextFold, kMonth, kSecond };

// One cell: NULL, a number (numbers, months, seconds) or a text.
struct Cell {
  // A default cell is NULL, so Null() needs no arguments, while Num and Txt have to clear the
  // flag.
  bool null = true;
  double number = 0.0;
  std::u16string text;
};
Cell Null() { return Cell{}; }
Cell Num(double x) { return Cell{false, x, {}}; }
Cell Txt(const char16_t* s) { return Cell{false, 0.0, s}; }

using Rows = std::vector<std::vector<Cell>>;

// A collation in which each ASCII capital weighs as its small letter
// (pad-space comparison like every collation).
const CTavCollation* FoldCollation() {
  // The page and the collation are static because only pointers to them are handed out, and those
  // have to stay valid for as long as any value or list uses them.
  static uint16_t page[256];
  static CTavCollation coll{};
  static bool made = false;
  if (!made) {
    // Capitals get the weight of the small letter 32 places on: 'A' is 65 and weighs 97, the same
    // as 'a'. Every other code below 256 weighs itself. Only page 0 is filled, so test texts for
    // this collation should stay in that range.
    for (int i = 0; i < 256; ++i) page[i] = uint16_t(i >= 'A' && i <= 'Z' ? i + 32 : i);
    coll.mPages[0] = page;
    std::snprintf(coll.mName, sizeof coll.mName, "%s", "fold_test");
    made = true;
  }
  return &coll;
}

// Gives a new NULL value of the type. The same function serves to describe a column, to build a
// cell and to receive a cell when reading, so the three cannot drift apart in length, precision or
// collation.
std::unique_ptr<CTavValue> Template(Type type) {
  switch (type) {
    case Type::kInt: return std::make_unique<CTavInteger>();
    case Type::kDouble: return std::make_unique<CTavDouble>();
    case Type::kText: return std::make_unique<CTavChar>(20);
    case Type::kTextUnicode:
    case Type::kTextFold: {
      auto text = std::make_unique<CTavChar>(20);
      // Both text types with a collation come through here, so the type is asked again to choose
      // between the folding one and the one named "unicode".
      text->SetCollation(type == Type::kTextFold ? FoldCollation() : TavGetCollation("unicode"));
      text->SetCoercibility(kTavImplicit);
      return text;
    }
    case Type::kMonth: return std::make_unique<CTavIntervalYM>(kTavIvMonth, 6);
    case Type::kSecond: return std::make_unique<CTavIntervalDT>(kTavIvSecond, 6, 2);
  }
  return nullptr;
}

// A value of the column's type holding the cell (a NULL value for a NULL
// cell).
std::unique_ptr<CTavValue> MakeValue(Type type, const Cell& cell) {
  std::unique_ptr<CTavValue> value = Template(type);
  // The untouched template already is the NULL value that is wanted.
  if (cell.null) return value;
  switch (type) {
    case Type::kInt:
    // Integers are set from a double too, because Cell has a single number field for all types.
    case Type::kDouble: value->SetDouble(cell.number); break;
    case Type::kText:
    case Type::kTextUnicode:
    case Type::kTextFold: value->SetWide(cell.text.c_str()); break;
    case Type::kMonth: value->SetLong(int32_t(cell.number)); break;
    // The cast is valid because Template made a CTavIntervalDT for this type; the setter is
    // reached through the derived class, not through CTavValue as in the other branches.
    case Type::kSecond: static_cast<CTavIntervalDT*>(value.get())->SetValue(cell.number); break;
  }
  return value;
}

// A readable list (or an empty one for no rows) of the given columns. With
// `nullSlots` a NULL cell is handed over as a null pointer, as a row source
// that does not bind the column does.
std::unique_ptr<CTavRowList> MakeList(const std::vector<Type>& types, const Rows& rows, bool nullSlots = false) {
  const int32_t n = int32_t(types.size());
  CTavColDscList columns(n);
  // The template value is destroyed at the end of this statement, so the column description must
  // not depend on the pointer it was given.
  for (int32_t i = 0; i < n; ++i) columns.At(i).SetType(Template(types[size_t(i)]).get());
  auto list = std::make_unique<CTavRowList>();
  EXPECT_EQ(list->SetColumns(CTavUcStr(u"T1"), columns), 1);
  EXPECT_EQ(list->BeginInsert(), 1);
  for (const auto& row : rows) {
    // This vector owns the row's values while the array only points at them. It may grow freely,
    // since moving a unique_ptr does not move the object it owns.
    std::vector<std::unique_ptr<CTavValue>> values;
    CTavPtrArray array(n);
    for (int32_t i = 0; i < n; ++i) {
      const Cell& cell = row[size_t(i)];
      // The slot in the array stays unset. From then on the vector has fewer entries than columns
      // passed, which is why the slot is filled from back() and not by index.
      if (nullSlots && cell.null) continue;
      values.push_back(MakeValue(types[size_t(i)], cell));
      array.Set(i, values.back().get());
    }
    EXPECT_EQ(list->InsertRow(array), 1);
  }
  EXPECT_EQ(list->EndInsert(), 1);
  return list;
}

// A one-column INTEGER list; nullptr entries stand for NULL.
std::unique_ptr<CTavRowList> IntList(const std::vector<const char*>& cells) {
  Rows rows;
  // Cells are written as text so that nullptr can stand for NULL in the case tables; stod turns
  // the rest into numbers.
  for (const char* c : cells) rows.push_back({c ? Num(std::stod(c)) : Null()});
  return MakeList({Type::kInt}, rows);
}

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

std::string FormatNumber(double x) {
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
  return std::string(buffer, end);
}

// The text of a value as the tests compare it: "NULL", a number, a text,
// a signed interval count.
std::string Show(const CTavValue& value) {
  // NULL is asked first because the branches below read a value. Intervals come last and are told
  // apart by dynamic_cast, which gives null for the wrong class.
  if (value.IsNull()) return "NULL";
  if (value.IsCharacter()) {
    const CTavUcStr& text = static_cast<const CTavChar&>(value).Text();
    return Narrow(std::u16string(text.Text(), size_t(text.Length())));
  }
  if (value.IsNumeric()) {
    double x = 0.0;
    value.GetDouble(&x);
    return FormatNumber(x);
  }
  if (const auto* ym = dynamic_cast<const CTavIntervalYM*>(&value)) {
    int32_t months = 0;
    ym->GetLong(&months);
    return FormatNumber(months);
  }
  if (const auto* dt = dynamic_cast<const CTavIntervalDT*>(&value)) {
    // Seconds gives the amount without its sign, so the sign is put back from IsNegative.
    return FormatNumber(dt->IsNegative() ? -dt->Seconds() : dt->Seconds());
  }
  // A value of a class not handled above shows as "?", which makes the comparison fail with a
  // visible mark.
  return "?";
}

// Every row of a list in its order, columns joined by "|".
std::vector<std::string> Read(CTavRowList& list, const std::vector<Type>& types) {
  std::vector<std::string> out;
  // An empty list leaves before the loop, which reads a row before it asks for the next one.
  if (list.First() == 0) return out;
  do {
    std::string row;
    for (size_t i = 0; i < types.size(); ++i) {
      // A fresh receiver for each cell keeps a value from an earlier row from showing through if a
      // read were to store nothing.
      std::unique_ptr<CTavValue> value = Template(types[i]);
      EXPECT_EQ(list.GetValue(int32_t(i), value.get()), 1);
      if (i) row += "|";
      row += Show(*value);
    }
    out.push_back(row);
  } while (list.Next() == 1);
  return out;
}

std::vector<std::string> ReadInts(CTavRowList& list) { return Read(list, {Type::kInt}); }

enum class Op { kDistinct, kUnion, kUnionAll, kExcept, kExceptAll, kIntersect, kIntersectAll };

// The result belongs to the caller, who wraps it in a unique_ptr or deletes it. DISTINCT does not
// use the right operand.
CTavRowList* Apply(Op op, CTavRowList& left, CTavRowList& right) {
  switch (op) {
    case Op::kDistinct: return left.Distinct();
    case Op::kUnion: return left.Union(right);
    case Op::kUnionAll: return left.UnionAll(right);
    case Op::kExcept: return left.Except(right);
    case Op::kExceptAll: return left.ExceptAll(right);
    case Op::kIntersect: return left.Intersect(right);
    case Op::kIntersectAll: return left.IntersectAll(right);
  }
  return nullptr;
}

// --- Set operations on readable lists ------------------------------------------------------

struct SetOpCase {
  const char* name;
  Op op;
  std::vector<const char*> left;
  std::vector<const char*> right;
  std::vector<std::string> expected;  // in result order
};

class SetOpTable : public ::testing::TestWithParam<SetOpCase> {};

// Unlike a multiset comparison, this pins the exact order of the rows. It also ties the state to
// the content: no rows must give the empty state, not a readable list of zero rows.
TEST_P(SetOpTable, GivesTheRowsInOrder) {
  const SetOpCase& c = GetParam();
  auto left = IntList(c.left);
  auto right = IntList(c.right);
  std::unique_ptr<CTavRowList> result(Apply(c.op, *left, *right));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(ReadInts(*result), c.expected);
  EXPECT_EQ(result->RowCount(), int32_t(c.expected.size()));
  EXPECT_EQ(result->State(), c.expected.empty() ? kTavRowListEmpty : kTavRowListReadable);
}

// The expected order shows how results are put together. UNION of 5, 3 and 4, 3, 1, 4 gives the
// sorted left rows 3, 5 and then the sorted right rows without a match, 1 and 4. UNION ALL sorts
// neither side. NULL equals NULL and comes before the numbers. EXCEPT ALL subtracts copies, so
// three 1s less one leave two; INTERSECT ALL keeps the smaller count, so three against two give
// two.
const SetOpCase kSetOpCases[] = {
    {"DistinctSortsAndDropsDuplicates", Op::kDistinct, {"3", "1", "3", "2", "1"}, {}, {"1", "2", "3"}},
    {"DistinctTreatsNullsAsDuplicates", Op::kDistinct, {nullptr, "1", nullptr}, {}, {"NULL", "1"}},
    {"UnionSortsAndDropsDuplicates", Op::kUnion, {"1", "1", "2"}, {"2", "3"}, {"1", "2", "3"}},
    {"UnionPutsUnmatchedRightRowsAfterLeftRows", Op::kUnion, {"5", "3"}, {"4", "3", "1", "4"},
     {"3", "5", "1", "4"}},
    {"UnionLastRightGroupMatchedAddsNothing", Op::kUnion, {"1", "3"}, {"3", "2", "3"}, {"1", "3", "2"}},
    {"UnionNullEqualsNull", Op::kUnion, {nullptr, "1"}, {nullptr, "2"}, {"NULL", "1", "2"}},
    {"UnionAllKeepsEveryRow", Op::kUnionAll, {"1", "1"}, {"1"}, {"1", "1", "1"}},
    {"UnionAllKeepsBothOrders", Op::kUnionAll, {"3", "1"}, {"2", "0"}, {"3", "1", "2", "0"}},
    {"ExceptDropsMatchedGroups", Op::kExcept, {"1", "1", "2"}, {"1"}, {"2"}},
    {"ExceptKeepsRowsBeyondTheRight", Op::kExcept, {"9", "1", "5"}, {"0", "5"}, {"1", "9"}},
    {"ExceptOfEverythingIsEmpty", Op::kExcept, {"1", "2"}, {"2", "1", "3"}, {}},
    {"ExceptNullEqualsNull", Op::kExcept, {nullptr, "1"}, {nullptr}, {"1"}},
    {"ExceptAllSubtractsCounts", Op::kExceptAll, {"1", "1", "1", "2"}, {"1"}, {"1", "1", "2"}},
    {"ExceptAllMoreOnTheRightLeavesNone", Op::kExceptAll, {"1", "2"}, {"1", "1", "1"}, {"2"}},
    {"ExceptAllAfterRightEndKeepsAllCopies", Op::kExceptAll, {"1", "7", "7"}, {"1"}, {"7", "7"}},
    {"IntersectKeepsCommonRowsOnce", Op::kIntersect, {"1", "2", "2", "5"}, {"2", "3"}, {"2"}},
    {"IntersectStopsWhenTheRightRunsOut", Op::kIntersect, {"1", "5", "9"}, {"1"}, {"1"}},
    {"IntersectNullEqualsNull", Op::kIntersect, {nullptr, "2"}, {nullptr, nullptr}, {"NULL"}},
    {"IntersectAllTakesTheSmallerCount", Op::kIntersectAll, {"1", "1", "1"}, {"1", "1"}, {"1", "1"}},
    {"IntersectAllOfDisjointListsIsEmpty", Op::kIntersectAll, {"1", "3"}, {"2", "4"}, {}},
};

INSTANTIATE_TEST_SUITE_P(SetOps, SetOpTable, ::testing::ValuesIn(kSetOpCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Operands that are not both readable ----------------------------------------------------

enum class Shape { kReadable, kEmpty, kInserting, kNoBody };

std::unique_ptr<CTavRowList> Shaped(Shape shape) {
  switch (shape) {
    case Shape::kReadable: return IntList({"2", "1", "2"});
    case Shape::kEmpty: return IntList({});
    case Shape::kInserting: {
      CTavColDscList columns(1);
      columns.At(0).SetType(Template(Type::kInt).get());
      auto list = std::make_unique<CTavRowList>();
      list->SetColumns(CTavUcStr(u"T1"), columns);
      list->BeginInsert();
      return list;
    }
    case Shape::kNoBody: {
      // The list gets a row first, so that Reset has a body to remove.
      auto list = IntList({"4"});
      list->Reset();
      return list;
    }
  }
  return nullptr;
}

// Names the operand the result must take after: its column layout when the result is empty, or its
// rows and record pool otherwise.
enum class Expect { kEmptyLeftLayout, kEmptyRightLayout, kLeftRows, kRightRows };

struct WrongStateCase {
  const char* name;
  Op op;
  Shape left;
  Shape right;
  Expect expect;
  std::vector<std::string> rows;  // for kLeftRows / kRightRows
};

class WrongStateTable : public ::testing::TestWithParam<WrongStateCase> {};

TEST_P(WrongStateTable, GivesTheDefinedResult) {
  const WrongStateCase& c = GetParam();
  auto left = Shaped(c.left);
  auto right = Shaped(c.right);
  std::unique_ptr<CTavRowList> result(Apply(c.op, *left, *right));
  ASSERT_NE(result, nullptr);
  switch (c.expect) {
    case Expect::kEmptyLeftLayout:
    case Expect::kEmptyRightLayout: {
      EXPECT_EQ(result->State(), kTavRowListEmpty);
      EXPECT_EQ(result->RowCount(), 0);
      // An empty result carries a key with the column layout but no record pool.
      EXPECT_EQ(result->Pool(), nullptr);
      const CTavRowList& owner = c.expect == Expect::kEmptyLeftLayout ? *left : *right;
      ASSERT_NE(result->Key(), nullptr);
      EXPECT_EQ(result->Key()->Layout(), owner.Key()->Layout());
      break;
    }
    case Expect::kLeftRows:
    case Expect::kRightRows:
      EXPECT_EQ(ReadInts(*result), c.rows);
      ASSERT_NE(result->Pool(), nullptr);
      // The rows must not be copied when only one operand supplies them: the result has to share
      // that operand's pool.
      EXPECT_TRUE(result->Pool()->SharesWith(*(c.expect == Expect::kLeftRows ? left : right)->Pool()));
      break;
  }
}

// The expected rows tell the two ways of taking over one operand apart. From the input 2, 1, 2 the
// plain operations give the sorted distinct rows 1, 2, while the ALL forms give a copy in the
// original order with its duplicate.
const WrongStateCase kWrongStateCases[] = {
    {"UnionWithEmptyGivesLeftDistinct", Op::kUnion, Shape::kReadable, Shape::kEmpty, Expect::kLeftRows,
     {"1", "2"}},
    {"UnionOfEmptyGivesRightDistinct", Op::kUnion, Shape::kEmpty, Shape::kReadable, Expect::kRightRows,
     {"1", "2"}},
    {"UnionOfTwoEmptiesIsEmpty", Op::kUnion, Shape::kEmpty, Shape::kInserting, Expect::kEmptyLeftLayout, {}},
    {"UnionAllWithEmptyCopiesLeft", Op::kUnionAll, Shape::kReadable, Shape::kEmpty, Expect::kLeftRows,
     {"2", "1", "2"}},
    {"UnionAllOfInsertingCopiesRight", Op::kUnionAll, Shape::kInserting, Shape::kReadable, Expect::kRightRows,
     {"2", "1", "2"}},
    {"ExceptWithEmptyGivesLeftDistinct", Op::kExcept, Shape::kReadable, Shape::kEmpty, Expect::kLeftRows,
     {"1", "2"}},
    {"ExceptOfEmptyIsEmpty", Op::kExcept, Shape::kEmpty, Shape::kReadable, Expect::kEmptyLeftLayout, {}},
    {"ExceptAllWithEmptyCopiesLeftWithDuplicates", Op::kExceptAll, Shape::kReadable, Shape::kEmpty,
     Expect::kLeftRows, {"2", "1", "2"}},
    {"ExceptAllWithoutRightBodyCopiesLeft", Op::kExceptAll, Shape::kReadable, Shape::kNoBody,
     Expect::kLeftRows, {"2", "1", "2"}},
    {"IntersectWithEmptyIsEmpty", Op::kIntersect, Shape::kReadable, Shape::kEmpty, Expect::kEmptyLeftLayout,
     {}},
    {"IntersectAllOfEmptyIsEmpty", Op::kIntersectAll, Shape::kEmpty, Shape::kReadable,
     Expect::kEmptyLeftLayout, {}},
    {"UnionWithoutLeftBodyGivesRightDistinct", Op::kUnion, Shape::kNoBody, Shape::kReadable,
     Expect::kRightRows, {"1", "2"}},
    {"UnionAllWithoutLeftBodyCopiesRight", Op::kUnionAll, Shape::kNoBody, Shape::kReadable,
     Expect::kRightRows, {"2", "1", "2"}},
    {"ExceptWithoutLeftBodyIsEmptyInRightLayout", Op::kExcept, Shape::kNoBody, Shape::kReadable,
     Expect::kEmptyRightLayout, {}},
    {"UnionWithoutLeftBodyOfEmptyIsEmptyInRightLayout", Op::kUnion, Shape::kNoBody, Shape::kEmpty,
     Expect::kEmptyRightLayout, {}},
};

INSTANTIATE_TEST_SUITE_P(SetOps, WrongStateTable, ::testing::ValuesIn(kWrongStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SetOps, NeitherOperandWithBodyRaisesInternalError) {
  // DISTINCT is left out because it has a single operand and answers a list without a body with a
  // copy, as the next test shows.
  for (Op op : {Op::kUnion, Op::kUnionAll, Op::kExcept, Op::kExceptAll, Op::kIntersect, Op::kIntersectAll}) {
    auto left = Shaped(Shape::kNoBody);
    auto right = Shaped(Shape::kNoBody);
    // A marker that differs from null and from any real list shows whether the assignment took
    // place. It is only compared, never dereferenced, and must not be deleted.
    CTavRowList* result = reinterpret_cast<CTavRowList*>(1);
    EXPECT_EQ(RaisedBy([&] { result = Apply(op, *left, *right); }), kInternal);
    EXPECT_EQ(result, reinterpret_cast<CTavRowList*>(1));  // never assigned: the raise unwound
  }
}

TEST(SetOps, DistinctOfListNotReadableIsPlainCopy) {
  auto empty = Shaped(Shape::kEmpty);
  std::unique_ptr<CTavRowList> copy(empty->Distinct());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->State(), kTavRowListEmpty);
  EXPECT_EQ(copy->Key()->Layout(), empty->Key()->Layout());

  auto none = Shaped(Shape::kNoBody);
  std::unique_ptr<CTavRowList> bodiless(none->Distinct());
  ASSERT_NE(bodiless, nullptr);
  // The copy of a list without a body has none either; no condition is raised.
  EXPECT_EQ(bodiless->HasBody(), 0);
}

// --- Sharing, copying and what the operands are left with ----------------------------------

const std::vector<Type> kTextInt = {Type::kText, Type::kInt};

Rows TextRows(const std::vector<std::pair<const char16_t*, int>>& cells) {
  Rows rows;
  for (const auto& [text, n] : cells) rows.push_back({Txt(text), Num(n)});
  return rows;
}

struct LifetimeCase {
  const char* name;
  Op op;
  std::vector<std::string> expected;
};

class ResultLifetime : public ::testing::TestWithParam<LifetimeCase> {};

// The left list holds pear|1 twice and the right list once, so EXCEPT ALL and INTERSECT ALL each
// keep one copy, EXCEPT keeps none and UNION ALL keeps all three.
TEST_P(ResultLifetime, ResultOutlivesBothOperands) {
  const LifetimeCase& c = GetParam();
  auto left = MakeList(kTextInt, TextRows({{u"pear", 1}, {u"apple", 2}, {u"pear", 1}}));
  auto right = MakeList(kTextInt, TextRows({{u"fig", 3}, {u"pear", 1}, {u"kiwi", 4}}));
  std::unique_ptr<CTavRowList> result(Apply(c.op, *left, *right));
  ASSERT_NE(result, nullptr);
  ASSERT_NE(result->Pool(), nullptr);
  // The shared pool is what lets the left rows live on after the left list is deleted below.
  EXPECT_TRUE(result->Pool()->SharesWith(*left->Pool()));
  EXPECT_EQ(result->Key()->Layout(), left->Key()->Layout());
  // Rows of the right operand are copies in the shared pool, never
  // references into the right list's records.
  for (int32_t i = 0; i < result->RowCount(); ++i) {
    for (int32_t j = 0; j < right->RowCount(); ++j) EXPECT_NE(result->RecordAt(i), right->RecordAt(j));
  }
  // Both operands are destroyed before the rows are read, so a result that still pointed into
  // either list would show up here.
  left.reset();
  right.reset();
  EXPECT_EQ(Read(*result, kTextInt), c.expected);
}

const LifetimeCase kLifetimeCases[] = {
    {"Distinct", Op::kDistinct, {"apple|2", "pear|1"}},
    {"Union", Op::kUnion, {"apple|2", "pear|1", "fig|3", "kiwi|4"}},
    {"UnionAll", Op::kUnionAll, {"pear|1", "apple|2", "pear|1", "fig|3", "pear|1", "kiwi|4"}},
    {"Except", Op::kExcept, {"apple|2"}},
    {"ExceptAll", Op::kExceptAll, {"apple|2", "pear|1"}},
    {"Intersect", Op::kIntersect, {"pear|1"}},
    {"IntersectAll", Op::kIntersectAll, {"pear|1"}},
};

INSTANTIATE_TEST_SUITE_P(SetOps, ResultLifetime, ::testing::ValuesIn(kLifetimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Set operations sort their operands in place. A caller who needs the insertion order has to read
// it first: after the call, the left rows b|2, a|9, b|1, a|9 stand as a|9, a|9, b|1, b|2.
TEST(SetOps, OperandsAreLeftSortedOnAllColumnsWithoutMarks) {
  auto left = MakeList(kTextInt, TextRows({{u"b", 2}, {u"a", 9}, {u"b", 1}, {u"a", 9}}));
  auto right = MakeList(kTextInt, TextRows({{u"c", 0}, {u"a", 9}}));
  std::unique_ptr<CTavRowList> result(left->Except(*right));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(Read(*result, kTextInt), (std::vector<std::string>{"b|1", "b|2"}));
  for (CTavRowList* list : {left.get(), right.get()}) {
    EXPECT_EQ(list->SortFlags(), kTavSortGrouping);
    const CTavSortSpecList* spec = list->SortSpec();
    ASSERT_NE(spec, nullptr);
    ASSERT_EQ(spec->Count(), 2u);
    for (int32_t i = 0; i < 2; ++i) {
      // The column starts at -1 and the order at 0, values the checks below do not accept, so a
      // Get that wrote nothing would be noticed.
      int32_t column = -1, order = 0, extra = 0;
      spec->Get(i, &column, &order, &extra);
      EXPECT_EQ(column, i);
      EXPECT_EQ(order, 1);
      EXPECT_EQ(extra, 0);  // neither column has a collation
    }
    // Marks on rows are working state of an operation and must be cleared from both operands when
    // it ends.
    for (int32_t i = 0; i < list->RowCount(); ++i) EXPECT_EQ(list->IsMarked(i), 0) << i;
  }
  EXPECT_EQ(Read(*left, kTextInt), (std::vector<std::string>{"a|9", "a|9", "b|1", "b|2"}));
  EXPECT_EQ(Read(*right, kTextInt), (std::vector<std::string>{"a|9", "c|0"}));
}

TEST(SetOps, TheSameListOnBothSides) {
  // All four results come from one list, which the earlier operations may already have sorted. For
  // that reason only the row count of UNION ALL is checked and not its order.
  auto list = IntList({"3", "1", "3"});
  std::unique_ptr<CTavRowList> except(list->Except(*list));
  // Both sides hold two 3s, so the smaller count is two and both copies stay.
  std::unique_ptr<CTavRowList> intersectAll(list->IntersectAll(*list));
  std::unique_ptr<CTavRowList> unionDistinct(list->Union(*list));
  std::unique_ptr<CTavRowList> unionAll(list->UnionAll(*list));
  EXPECT_EQ(except->State(), kTavRowListEmpty);
  EXPECT_EQ(ReadInts(*intersectAll), (std::vector<std::string>{"1", "3", "3"}));
  EXPECT_EQ(ReadInts(*unionDistinct), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(unionAll->RowCount(), 6);
}

// The first pair has the same number of columns but different types, the second a different number
// of columns. Both must raise, for every operation with two operands.
TEST(SetOps, OperandsOfDifferentColumnKindsAreRefused) {
  auto numbers = IntList({"1"});
  auto texts = MakeList({Type::kText}, {{Txt(u"1")}});
  auto pairs = MakeList(kTextInt, TextRows({{u"1", 1}}));
  for (Op op : {Op::kUnion, Op::kUnionAll, Op::kExcept, Op::kExceptAll, Op::kIntersect, Op::kIntersectAll}) {
    // The delete frees the list if an operation does not raise, so a failing check leaks nothing.
    EXPECT_EQ(RaisedBy([&] { delete Apply(op, *numbers, *texts); }), kInternal);
    EXPECT_EQ(RaisedBy([&] { delete Apply(op, *texts, *pairs); }), kInternal);
  }
}

TEST(SetOps, NullSlotsActAsNullValues) {
  const std::vector<Type> types = {Type::kInt, Type::kText};
  // The last argument hands NULL cells over as null pointers instead of NULL values; the results
  // must be the same as for real NULL values.
  auto left = MakeList(types, {{Null(), Null()}, {Num(1), Null()}, {Null(), Null()}}, true);
  auto right = MakeList(types, {{Null(), Null()}}, true);
  std::unique_ptr<CTavRowList> distinct(left->Distinct());
  EXPECT_EQ(Read(*distinct, types), (std::vector<std::string>{"NULL|NULL", "1|NULL"}));
  std::unique_ptr<CTavRowList> except(left->Except(*right));
  EXPECT_EQ(Read(*except, types), (std::vector<std::string>{"1|NULL"}));
  // Two rows of only NULLs are duplicates for DISTINCT above, but not for the uniqueness test,
  // where NULL equals nothing.
  EXPECT_EQ(left->IsUnique(0, left->RowCount() - 1), 1);
}

TEST(SetOps, DistinctOverManyPagesOfRows) {
  std::vector<std::string> numbers;
  std::vector<const char*> cells;
  // 7919 and 1500 have no common factor, so any 1500 consecutive values of i give each remainder
  // once. The 5000 rows therefore cover 0 to 1499 at least three times in scrambled order. The
  // largest product, 4999 * 7919, is about 39.6 million and fits an int.
  for (int i = 0; i < 5000; ++i) numbers.push_back(std::to_string((i * 7919) % 1500));
  // The pointers are taken in a second loop, after the vector of strings has stopped growing;
  // growth moves the strings and could leave earlier c_str pointers dangling.
  for (const auto& s : numbers) cells.push_back(s.c_str());
  auto list = IntList(cells);
  std::unique_ptr<CTavRowList> distinct(list->Distinct());
  std::vector<std::string> expected;
  for (int i = 0; i < 1500; ++i) expected.push_back(std::to_string(i));
  // The expected order is by number, so 10 comes after 9 and not after 1.
  EXPECT_EQ(ReadInts(*distinct), expected);
}

// --- Collations -------------------------------------------------------------------------------

struct CollationCase {
  const char* name;
  Type type;
  std::vector<const char16_t*> texts;
  size_t distinctRows;
};

class DistinctCollation : public ::testing::TestWithParam<CollationCase> {};

// The number of groups is fixed, but which text stands for a group is left open, so the test
// accepts any input of the case.
TEST_P(DistinctCollation, DuplicatesFollowTheColumnCollation) {
  const CollationCase& c = GetParam();
  Rows rows;
  for (const char16_t* t : c.texts) rows.push_back({Txt(t)});
  auto list = MakeList({c.type}, rows);
  std::unique_ptr<CTavRowList> distinct(list->Distinct());
  std::vector<std::string> got = Read(*distinct, {c.type});
  EXPECT_EQ(got.size(), c.distinctRows);
  // Whatever representative a group keeps, it is one of the inputs (as
  // stored: without trailing blanks).
  for (const auto& g : got) {
    bool input = false;
    for (const char16_t* t : c.texts) {
      std::string stored = Narrow(t);
      while (!stored.empty() && stored.back() == ' ') stored.pop_back();
      input = input || stored == g;
    }
    EXPECT_TRUE(input) << g;
  }
}

// In the folded case a and A fall together, and so do b and "B " once the blank is gone, which
// with c leaves three groups out of five texts.
const CollationCase kCollationCases[] = {
    // Trailing blanks are never stored, so 'a ' is 'a' in every column.
    {"PlainTrailingBlanksAreDuplicates", Type::kText, {u"a", u"a ", u"b"}, 2},
    {"PlainCaseDiffers", Type::kText, {u"a", u"A", u"b"}, 3},
    {"UnicodePadSpaceTrailingBlanksAreDuplicates", Type::kTextUnicode, {u"a ", u"a", u"b"}, 2},
    {"UnicodeCaseDiffers", Type::kTextUnicode, {u"a", u"A"}, 2},
    {"FoldedCaseIsDuplicate", Type::kTextFold, {u"a", u"A", u"b", u"B ", u"c"}, 3},
};

INSTANTIATE_TEST_SUITE_P(SetOps, DistinctCollation, ::testing::ValuesIn(kCollationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The matching rows differ in case, so the output shows which side they come from: Apple from the
// left, not APPLE. In the union fig follows kiwi because unmatched right rows are appended after
// the left ones.
TEST(SetOps, SetOperationsCompareUnderTheLeftCollation) {
  auto left = MakeList({Type::kTextFold}, {{Txt(u"Apple")}, {Txt(u"kiwi")}});
  auto right = MakeList({Type::kTextFold}, {{Txt(u"APPLE")}, {Txt(u"fig")}});
  std::unique_ptr<CTavRowList> intersect(left->Intersect(*right));
  EXPECT_EQ(Read(*intersect, {Type::kTextFold}), (std::vector<std::string>{"Apple"}));
  std::unique_ptr<CTavRowList> unionRows(left->Union(*right));
  EXPECT_EQ(Read(*unionRows, {Type::kTextFold}), (std::vector<std::string>{"Apple", "kiwi", "fig"}));

  // The same two words without a folding collation do not match, which shows that the match above
  // comes from the collation.
  auto plainLeft = MakeList({Type::kText}, {{Txt(u"Apple")}});
  auto plainRight = MakeList({Type::kText}, {{Txt(u"APPLE")}});
  std::unique_ptr<CTavRowList> none(plainLeft->Intersect(*plainRight));
  EXPECT_EQ(none->State(), kTavRowListEmpty);
}

// --- Uniqueness -------------------------------------------------------------------------------

struct UniqueCase {
  const char* name;
  std::vector<Type> types;
  Rows rows;
  int32_t first;
  int32_t last;  // -1: the last row
  int expected;
};

class UniqueTable : public ::testing::TestWithParam<UniqueCase> {};

// The check must leave no trace: neither a sort flag, nor a specification, nor a mark on a row.
TEST_P(UniqueTable, FollowsTheNullRule) {
  const UniqueCase& c = GetParam();
  auto list = MakeList(c.types, c.rows);
  const int32_t last = c.last < 0 ? list->RowCount() - 1 : c.last;
  EXPECT_EQ(list->IsUnique(c.first, last), c.expected);
  // A list that was in no sort is left with flags 0 and no specification.
  EXPECT_EQ(list->SortFlags(), 0);
  EXPECT_EQ(list->SortSpec(), nullptr);
  for (int32_t i = 0; i < list->RowCount(); ++i) EXPECT_EQ(list->IsMarked(i), 0);
}

// A row with a NULL in any column counts as unique, even beside an identical row, but it must not
// hide a real pair elsewhere, as with the two 2s between NULLs. The range includes both ends: rows
// 1 to 2 of 1, 1, 2 are unique because the other 1 is outside.
const UniqueCase kUniqueCases[] = {
    {"TwoNullRowsAreUnique", {Type::kInt}, {{Null()}, {Null()}}, 0, -1, 1},
    {"TwoEqualRowsAreNot", {Type::kInt}, {{Num(1)}, {Num(1)}}, 0, -1, 0},
    {"RowsWithANullColumnAreUnique", {Type::kInt, Type::kInt}, {{Num(1), Null()}, {Num(1), Null()}}, 0, -1, 1},
    {"DistinctRowsAreUnique", {Type::kInt}, {{Num(3)}, {Num(1)}, {Num(2)}}, 0, -1, 1},
    {"EqualRowsApartAreFound", {Type::kInt, Type::kText},
     {{Num(3), Txt(u"x")}, {Num(1), Txt(u"y")}, {Num(3), Txt(u"x")}}, 0, -1, 0},
    {"NullGroupDoesNotHideAnEqualPair", {Type::kInt},
     {{Null()}, {Num(2)}, {Null()}, {Num(2)}}, 0, -1, 0},
    {"OnlyTheRangeIsLookedAt", {Type::kInt}, {{Num(1)}, {Num(1)}, {Num(2)}}, 1, 2, 1},
    {"RangeWithThePairIsNotUnique", {Type::kInt}, {{Num(5)}, {Num(1)}, {Num(1)}}, 1, 2, 0},
    {"FoldedTextsAreEqual", {Type::kTextFold}, {{Txt(u"Abc")}, {Txt(u"aBC")}}, 0, -1, 0},
    {"SingleRowIsUnique", {Type::kInt}, {{Num(1)}}, 0, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(SetOps, UniqueTable, ::testing::ValuesIn(kUniqueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty list has no duplicates and answers 1, while a list that is being filled or has no body
// answers 0. None of them raises, although row 0 does not exist.
TEST(SetOps, IsUniqueOfListsNotReadable) {
  EXPECT_EQ(Shaped(Shape::kEmpty)->IsUnique(0, 0), 1);
  EXPECT_EQ(Shaped(Shape::kInserting)->IsUnique(0, 0), 0);
  EXPECT_EQ(Shaped(Shape::kNoBody)->IsUnique(0, 0), 0);
}

TEST(SetOps, IsUniqueBadRangesRaiseInvalidArguments) {
  auto list = IntList({"1", "2", "3"});
  struct Range {
    int32_t first, last;
  };
  // With three rows the valid indexes are 0 to 2. The ranges are wrong in turn by a negative first
  // row, a last row one past the end, and a first row after the last.
  for (Range r : {Range{-1, 2}, Range{0, 3}, Range{2, 1}}) {
    // The value 7 is neither of the two answers, so finding it afterwards proves that nothing was
    // returned.
    int answer = 7;
    EXPECT_EQ(RaisedBy([&] { answer = list->IsUnique(r.first, r.last); }), kBadArguments)
        << r.first << ".." << r.last;
    EXPECT_EQ(answer, 7);
  }
}

TEST(SetOps, IsUniqueKeepsTheSortOfASortedList) {
  auto list = IntList({"2", "1", "2"});
  std::unique_ptr<CTavRowList> distinct(list->Distinct());  // leaves the list sorted, flags 4
  // The specification is replaced by a descending one on column 0, which differs from what a sort
  // over all columns would leave, so a missing restore can be seen.
  CTavSortSpecList own(1);
  own.Set(0, 0, -1, 0);
  list->SetSortSpec(&own);
  EXPECT_EQ(list->IsUnique(0, 2), 0);
  EXPECT_EQ(list->SortFlags(), kTavSortGrouping);
  ASSERT_NE(list->SortSpec(), nullptr);
  // The start values differ from those stored in the specification, so the check on the order
  // cannot pass by accident.
  int32_t column = -1, order = 0, extra = -2;
  list->SortSpec()->Get(0, &column, &order, &extra);
  EXPECT_EQ(order, -1);  // its own specification is back
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(list->IsMarked(i), 0);
}

// --- Aggregates -------------------------------------------------------------------------------

enum class Agg { kMin, kMax, kSum, kAvg, kCount };

struct AggregateCase {
  const char* name;
  Agg agg;
  Type type;
  std::vector<Cell> cells;
  int32_t first;
  int32_t last;  // -1: the last row
  // Passed on to SUM, AVG and COUNT only; the calls for MIN and MAX take no such argument.
  int distinct;
  std::string expected;  // the result value, or the count for COUNT
  int nullFlag;
};

class AggregateTable : public ::testing::TestWithParam<AggregateCase> {};

// The result type each aggregate gets here: the column's for MIN and MAX,
// DOUBLE PRECISION for numeric SUM and AVG, the interval type otherwise.
std::unique_ptr<CTavValue> ResultFor(Agg agg, Type type) {
  // SUM and AVG of numbers need a wider result than the column: the average of the integers 1 and
  // 2 is 1.5. Intervals stay in their own type, so an average of months is a whole number of
  // months.
  if ((agg == Agg::kSum || agg == Agg::kAvg) && (type == Type::kInt || type == Type::kDouble)) {
    return std::make_unique<CTavDouble>();
  }
  return Template(type);
}

TEST_P(AggregateTable, GivesTheValueAndTheNullFlag) {
  const AggregateCase& c = GetParam();
  Rows rows;
  for (const Cell& cell : c.cells) rows.push_back({cell});
  auto list = MakeList({c.type}, rows);
  const int32_t last = c.last < 0 ? list->RowCount() - 1 : c.last;
  // The list is placed on row 1 to see that the aggregate puts the position back, so each case in
  // the table needs at least two rows.
  ASSERT_EQ(list->Seek(1), 1);
  const uint8_t* current = list->RecordAt(1);
  std::unique_ptr<CTavValue> result = ResultFor(c.agg, c.type);
  // The flag, the count and the answer start with values that no case expects, so an aggregate
  // that does not write them fails.
  int nullFlag = 9;
  int32_t count = -1;
  int answer = 0;
  switch (c.agg) {
    case Agg::kMin: answer = list->ColumnMin(0, result.get(), c.first, last, &nullFlag); break;
    case Agg::kMax: answer = list->ColumnMax(0, result.get(), c.first, last, &nullFlag); break;
    case Agg::kSum: answer = list->ColumnSum(0, result.get(), c.first, last, c.distinct, &nullFlag); break;
    case Agg::kAvg: answer = list->ColumnAvg(0, result.get(), c.first, last, c.distinct, &nullFlag); break;
    case Agg::kCount: answer = list->ColumnCount(0, &count, c.first, last, c.distinct, &nullFlag); break;
  }
  EXPECT_EQ(answer, 1);
  // COUNT writes to its own integer and leaves the result value alone, so each kind is compared
  // from where it was stored.
  EXPECT_EQ(c.agg == Agg::kCount ? std::to_string(count) : Show(*result), c.expected);
  EXPECT_EQ(nullFlag, c.nullFlag);
  // The position is kept; a DISTINCT aggregate of a list in no sort leaves
  // it with flags 0 and no specification.
  EXPECT_EQ(list->Position(), 1);
  EXPECT_EQ(list->SortFlags(), 0);
  EXPECT_EQ(list->SortSpec(), nullptr);
  // Only a plain aggregate must leave the rows in place. A DISTINCT one may reorder them, so the
  // record at position 1 is not compared for it.
  if (!c.distinct) {
    EXPECT_EQ(list->RecordAt(1), current);
  }
}

// The null flag reports a NULL within the range, and such rows count in neither the sum nor the
// divisor: 1.5 and 2.25 beside a NULL average 3.75 / 2 = 1.875. Months -5, 2 and 7 sum to 4, and 4
// / 3 is cut to 1. MIN and MAX accept a range given backwards: 2 to 1 looks at 9 and 1 only. On a
// tie the earlier row wins, so folded a and A give a.
const AggregateCase kAggregateCases[] = {
    {"MinOfIntegers", Agg::kMin, Type::kInt, {Num(3), Num(1), Num(2)}, 0, -1, 0, "1", 0},
    {"MaxOfIntegers", Agg::kMax, Type::kInt, {Num(3), Num(1), Num(5)}, 0, -1, 0, "5", 0},
    {"MinPassesOverNulls", Agg::kMin, Type::kInt, {Null(), Num(2), Null(), Num(1)}, 0, -1, 0, "1", 1},
    {"MaxSeesALeadingNull", Agg::kMax, Type::kInt, {Null(), Num(2), Num(1)}, 0, -1, 0, "2", 1},
    {"MaxSeesALaterNull", Agg::kMax, Type::kInt, {Num(2), Null(), Num(1)}, 0, -1, 0, "2", 1},
    {"MinOfNullsIsNull", Agg::kMin, Type::kInt, {Null(), Null()}, 0, -1, 0, "NULL", 1},
    {"MaxOfNullsIsNull", Agg::kMax, Type::kInt, {Null(), Null()}, 0, -1, 0, "NULL", 1},
    {"MinOverReversedRange", Agg::kMin, Type::kInt, {Num(5), Num(1), Num(9), Num(0)}, 2, 1, 0, "1", 0},
    {"MaxOverReversedRange", Agg::kMax, Type::kInt, {Num(5), Num(1), Num(9), Num(0)}, 2, 1, 0, "9", 0},
    {"MaxOfPlainTextsIsCaseSensitive", Agg::kMax, Type::kText, {Txt(u"A"), Txt(u"a")}, 0, -1, 0, "a", 0},
    {"MaxOfFoldedTextsKeepsTheEarlierRow", Agg::kMax, Type::kTextFold, {Txt(u"a"), Txt(u"A")}, 0, -1, 0, "a",
     0},
    {"MinOfFoldedTextsKeepsTheEarlierRow", Agg::kMin, Type::kTextFold, {Txt(u"B"), Txt(u"b"), Txt(u"a")}, 0, 1,
     0, "B", 0},
    {"SumOfIntegers", Agg::kSum, Type::kInt, {Num(1), Num(2), Num(3)}, 0, -1, 0, "6", 0},
    {"SumOverASubrange", Agg::kSum, Type::kInt, {Num(10), Num(1), Num(2), Num(20)}, 1, 2, 0, "3", 0},
    {"SumDistinct", Agg::kSum, Type::kInt, {Num(1), Num(1), Num(2)}, 0, -1, 1, "3", 0},
    {"SumSkipsNulls", Agg::kSum, Type::kDouble, {Num(1.5), Null(), Num(2)}, 0, -1, 0, "3.5", 1},
    {"SumOfNullsIsNull", Agg::kSum, Type::kInt, {Null(), Null()}, 0, -1, 0, "NULL", 1},
    {"AvgOfIntegers", Agg::kAvg, Type::kInt, {Num(1), Num(2), Num(6)}, 0, -1, 0, "3", 0},
    {"AvgWithDuplicates", Agg::kAvg, Type::kInt, {Num(1), Num(1), Num(4)}, 0, -1, 0, "2", 0},
    {"AvgDistinct", Agg::kAvg, Type::kInt, {Num(1), Num(1), Num(2)}, 0, -1, 1, "1.5", 0},
    {"AvgDistinctSeesNulls", Agg::kAvg, Type::kInt, {Num(4), Null(), Num(4)}, 0, -1, 1, "4", 1},
    {"AvgOfNullsIsNull", Agg::kAvg, Type::kDouble, {Null(), Null()}, 0, -1, 0, "NULL", 1},
    {"SumOfMonths", Agg::kSum, Type::kMonth, {Num(-5), Num(2), Num(7)}, 0, -1, 0, "4", 0},
    {"AvgOfMonthsTruncates", Agg::kAvg, Type::kMonth, {Num(-5), Num(2), Num(7)}, 0, -1, 0, "1", 0},
    {"SumOfMonthsDistinct", Agg::kSum, Type::kMonth, {Num(3), Num(3), Null()}, 0, -1, 1, "3", 1},
    {"SumOfSeconds", Agg::kSum, Type::kSecond, {Num(1.5), Num(2.25)}, 0, -1, 0, "3.75", 0},
    {"AvgOfSeconds", Agg::kAvg, Type::kSecond, {Num(1.5), Num(2.25), Null()}, 0, -1, 0, "1.875", 1},
    {"CountSkipsNulls", Agg::kCount, Type::kInt, {Num(1), Null(), Num(1)}, 0, -1, 0, "2", 1},
    {"CountDistinct", Agg::kCount, Type::kInt, {Num(1), Null(), Num(1)}, 0, -1, 1, "1", 1},
    {"CountOfNullsIsZero", Agg::kCount, Type::kInt, {Null(), Null()}, 0, -1, 0, "0", 1},
    {"CountDistinctFoldedTexts", Agg::kCount, Type::kTextFold, {Txt(u"x"), Txt(u"X"), Txt(u"y")}, 0, -1, 1, "2",
     0},
    {"CountDistinctOfOneRow", Agg::kCount, Type::kInt, {Num(4), Num(4), Num(4)}, 1, 1, 1, "1", 0},
};

INSTANTIATE_TEST_SUITE_P(SetOps, AggregateTable, ::testing::ValuesIn(kAggregateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SetOps, SumIntoTheCallersResultType) {
  auto list = IntList({"2", "3", "4"});
  // The caller chooses the result type: the sum 2 + 3 + 4 arrives in an integer here, whereas the
  // table above collects numeric sums in a double.
  CTavInteger sum;
  int nullFlag = 1;
  EXPECT_EQ(list->ColumnSum(0, &sum, 0, 2, 0, &nullFlag), 1);
  int32_t n = 0;
  EXPECT_EQ(sum.GetLong(&n), 1);
  EXPECT_EQ(n, 9);
  EXPECT_EQ(nullFlag, 0);
}

TEST(SetOps, SumOfATextColumnAnswersZeroAndLeavesTheResult) {
  auto list = MakeList({Type::kText}, {{Txt(u"1")}, {Txt(u"2")}});
  CTavDouble result;
  // A known value is stored first, so that an aggregate which refuses the column but still touches
  // the result is found out.
  result.SetDouble(42.0);
  int nullFlag = 5;
  // A column that cannot be summed is answered with 0 and no condition is raised. The null flag is
  // still set to 0, so a caller has to look at the answer before the flag.
  EXPECT_EQ(list->ColumnSum(0, &result, 0, 1, 0, &nullFlag), 0);
  EXPECT_EQ(list->ColumnAvg(0, &result, 0, 1, 1, &nullFlag), 0);
  EXPECT_EQ(Show(result), "42");
  EXPECT_EQ(nullFlag, 0);
}

// The state of the list is decided before the range: the range 0 to 0 names no row in these lists
// and yet raises nothing, whereas a readable list raises for an index outside it.
TEST(SetOps, AggregatesOfListsNotReadableAnswerZero) {
  for (Shape shape : {Shape::kEmpty, Shape::kInserting, Shape::kNoBody}) {
    auto list = Shaped(shape);
    CTavDouble result;
    int nullFlag = 7;
    int32_t count = 7;
    EXPECT_EQ(list->ColumnMin(0, &result, 0, 0, &nullFlag), 0);
    EXPECT_EQ(nullFlag, 0);
    // The flag is spoiled again so that the check after the last call does not rest on the value
    // ColumnMin left.
    nullFlag = 7;
    EXPECT_EQ(list->ColumnMax(0, &result, 0, 0, &nullFlag), 0);
    EXPECT_EQ(list->ColumnSum(0, &result, 0, 0, 0, &nullFlag), 0);
    EXPECT_EQ(list->ColumnAvg(0, &result, 0, 0, 1, &nullFlag), 0);
    EXPECT_EQ(list->ColumnCount(0, &count, 0, 0, 1, &nullFlag), 0);
    EXPECT_EQ(nullFlag, 0);
  }
}

TEST(SetOps, AggregateBadColumnOrRangeRaisesInvalidArguments) {
  auto list = IntList({"1", "2"});
  CTavDouble result;
  int nullFlag = 0;
  int32_t count = 0;
  struct Args {
    int32_t column, first, last;
  };
  // The list has one column and two rows. The arguments fail in turn on column 1, column -1, first
  // row -1, last row 2 and first row 2. The last one is wrong because row 2 does not exist; being
  // backwards alone would not trouble MIN and MAX.
  for (Args a : {Args{1, 0, 1}, Args{-1, 0, 1}, Args{0, -1, 1}, Args{0, 0, 2}, Args{0, 2, 0}}) {
    EXPECT_EQ(RaisedBy([&] { list->ColumnMin(a.column, &result, a.first, a.last, &nullFlag); }), kBadArguments);
    EXPECT_EQ(RaisedBy([&] { list->ColumnMax(a.column, &result, a.first, a.last, &nullFlag); }), kBadArguments);
    EXPECT_EQ(RaisedBy([&] { list->ColumnSum(a.column, &result, a.first, a.last, 0, &nullFlag); }),
              kBadArguments);
    EXPECT_EQ(RaisedBy([&] { list->ColumnAvg(a.column, &result, a.first, a.last, 1, &nullFlag); }),
              kBadArguments);
    EXPECT_EQ(RaisedBy([&] { list->ColumnCount(a.column, &count, a.first, a.last, 1, &nullFlag); }),
              kBadArguments);
  }
}

TEST(SetOps, AggregateOverflowIsRaisedAndTheListRestored) {
  // MONTH(1) holds fewer than 10 months: the sum 12 does not fit.
  auto list = MakeList({Type::kMonth}, {{Num(6)}, {Num(6)}});
  // The limit comes from the result value: the column itself was made with precision 6, where 12
  // months would fit.
  CTavIntervalYM result(kTavIvMonth, 1);
  int nullFlag = 0;
  EXPECT_EQ(RaisedBy([&] { list->ColumnSum(0, &result, 0, 1, 0, &nullFlag); }), 0x220Fu);
  // The list must look untouched after the raise as well, with no flags and no specification left
  // behind.
  EXPECT_EQ(list->SortFlags(), 0);
  EXPECT_EQ(list->SortSpec(), nullptr);
}

// The grouping row source's use: a DISTINCT aggregate over one group of a
// list that is in a grouping sort of its own.
TEST(SetOps, DistinctAggregateInsideAGroupWalk) {
  const std::vector<Type> types = {Type::kInt, Type::kInt};
  auto list = MakeList(types, {{Num(2), Num(7)},
                               {Num(1), Num(5)},
                               {Num(2), Num(7)},
                               {Num(1), Num(6)},
                               {Num(2), Num(8)},
                               {Num(1), Num(5)}});
  CTavSortSpecList byFirst(1);
  byFirst.Set(0, 0, 1);
  // Only the first column is sorted on, so the rows fall into a group of three 1s followed by a
  // group of three 2s.
  ASSERT_EQ(list->Sort(&byFirst, kTavSortGrouping), 1);
  list->SortGroups(4, 0, list->RowCount() - 1);
  // The flags are taken once, before any aggregate, and compared after each group to see that the
  // grouping sort was put back.
  const uint16_t flags = list->SortFlags();

  std::vector<std::string> counts;
  for (int32_t low = 0; low < list->RowCount();) {
    // The variable goes into TakeGroup as the last row of the list and comes back as the last row
    // of the group that starts at low: 2 for the first group and 5 for the second.
    int32_t high = list->RowCount() - 1;
    ASSERT_EQ(list->TakeGroup(low, high), 1);
    ASSERT_LT(high, list->RowCount());
    int32_t count = 0;
    int nullFlag = 0;
    CTavDouble sum;
    ASSERT_EQ(list->ColumnCount(1, &count, low, high, 1, &nullFlag), 1);
    // The sum runs over the same range straight after the count, so the count must not have moved
    // rows out of the group.
    ASSERT_EQ(list->ColumnSum(1, &sum, low, high, 1, &nullFlag), 1);
    counts.push_back(std::to_string(high - low + 1) + ":" + std::to_string(count) + ":" + Show(sum));
    EXPECT_EQ(list->SortFlags(), flags);
    ASSERT_NE(list->SortSpec(), nullptr);
    // Still the single-column specification of the caller, not one the DISTINCT aggregate used for
    // column 1.
    EXPECT_EQ(list->SortSpec()->Count(), 1u);
    for (int32_t i = low; i <= high; ++i) EXPECT_EQ(list->IsMarked(i), 0);
    // The next group starts right after this one, so the walk depends on the aggregates leaving
    // the rows beyond high alone.
    low = high + 1;
  }
  // Groups (1: 5, 6, 5) and (2: 7, 7, 8).
  EXPECT_EQ(counts, (std::vector<std::string>{"3:2:11", "3:2:15"}));
}

}  // namespace
