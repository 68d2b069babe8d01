// Tests of the predicates EXISTS, UNIQUE, LIKE, MATCH and OVERLAPS: their
// printed text, compile checks, three-valued answers, LIKE's push-down into
// a join, and a partitioning check of generated WHERE conditions (rows(p) +
// rows(NOT p) + rows(p IS UNKNOWN) = all rows) against PostgreSQL.
#include "tav/sql/eval/predicates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tav/sql/eval/boolean.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/rowsrc.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/row.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"
#include "tests/eval/inttables.h"
#include "tests/eval/querytrees.h"
#include "tests/support/pgserver.h"

namespace {

using namespace tavtest;

// Registered while statics are initialised, so it is in place before RUN_ALL_TESTS starts.
// GoogleTest takes ownership of the environment object; the pointer is kept just to give the call
// a place to run, hence the attribute.
[[maybe_unused]] auto* const kPgEnvironment = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

// The code packs an SQLSTATE: the class stands as hex digits in the high byte, the subclass as a
// number in the low byte. 22019 is 0x22 and 19 = 0x13; 22025 is 0x22 and 25 = 0x19.
constexpr TavConditionCode kBadEscapeChar = 0x2213;      // 22019
constexpr TavConditionCode kBadEscapeSequence = 0x2219;  // 22025

// --- Makers -------------------------------------------------------------------------------

// A character literal: CHARACTER VARYING(n) when `varying`, else CHARACTER(n).
Node Text(const char* text, uint32_t n = 16, bool varying = true) {
  // A text shorter than `n` matters when `varying` is false: "ab" in CHARACTER(5) is matched as
  // "ab" and three blanks, which the fixed length LIKE cases rely on.
  auto* value = new CTavChar(n);
  if (varying) value->SetVarying(1);
  value->SetString(CTavUcStr(text));
  return Literal(value);
}
// A NULL CHARACTER VARYING(16) literal.
Node NullText() {
  // No SetString call follows: a value that was given no content stands for NULL here, as in
  // NullDate.
  auto* value = new CTavChar(16);
  value->SetVarying(1);
  return Literal(value);
}

// Hands the operand nodes over to the new node. Without an escape SetEscape is not called, so
// Escape() stays null, which is how the node tells "no ESCAPE clause" from an escape that is NULL.
Node Like(Node match, Node pattern, Node escape = nullptr) {
  auto node = std::make_unique<CTavNodeLike>();
  node->SetLeft(match.release());
  node->SetRight(pattern.release());
  if (escape) node->SetEscape(escape.release());
  return node;
}
Node Exists(Query query) { return Unary<CTavNodeExists>(Subquery(std::move(query))); }
Node UniqueOf(Query query) { return Unary<CTavNodeUnique>(Subquery(std::move(query))); }

// Takes the concrete type so that the text is read by that type's own SetString; the kind,
// qualifier and zone flag must therefore be set on `value` before it is passed in.
template <class T>
Node DatetimeLiteral(const char* text, T* value) {
  value->SetString(CTavUcStr(text));
  return Literal(value);
}
Node Date(const char* text) { return DatetimeLiteral(text, new CTavDate()); }
Node Time(const char* text) { return DatetimeLiteral(text, new CTavTime()); }
// The zone flag is set before the text is read. The text itself carries no zone, so it is the type
// alone that makes this operand differ from Time().
Node TimeTz(const char* text) {
  auto* value = new CTavTime();
  value->SetWithTimeZone(1);
  return DatetimeLiteral(text, value);
}
Node Stamp(const char* text) { return DatetimeLiteral(text, new CTavTimestamp(6)); }
Node NullDate() { return Literal(new CTavDate()); }
// The qualifier decides how the text is read: Days("2") is two days, while DaysToHours("1 2") is
// one day and two hours.
Node Days(const char* text) { return DatetimeLiteral(text, new CTavIntervalDT(kTavIvDay)); }
Node DaysToHours(const char* text) { return DatetimeLiteral(text, new CTavIntervalDT(kTavIvDayToHour)); }
Node Hours(const char* text) { return DatetimeLiteral(text, new CTavIntervalDT(kTavIvHour)); }
Node Months(const char* text) { return DatetimeLiteral(text, new CTavIntervalYM(kTavIvMonth)); }

// A row of values "(a, b, ...)": the operand form OVERLAPS takes. Its
// compiled form evaluates every field anew.
class CRowOfValues : public CTavNode {
 public:
  // Has to be spelled out, since declaring the copy constructor below suppresses the implicit
  // default one.
  CRowOfValues() = default;
  // A vector of owning pointers cannot be copied, so each field is cloned. Clone() goes through
  // here, and a copied OVERLAPS node thus gets row operands independent of the first one's.
  CRowOfValues(const CRowOfValues& other) : CTavNode(other) {
    for (const auto& field : other.mFields) mFields.emplace_back(static_cast<CTavNode*>(field->Clone()));
  }
  CRowOfValues* Clone() const override { return new CRowOfValues(*this); }
  void Add(Node field) { mFields.push_back(std::move(field)); }
  // Two for what Row() builds; OverlapsCompileRefusesOperands builds a row of three by hand to
  // have a wrong degree.
  int32_t Degree() override { return int32_t(mFields.size()); }
  int Print(CTavUcStr& out) override {
    out.Append("(");
    for (size_t i = 0; i < mFields.size(); ++i) {
      if (i) out.Append(", ");
      mFields[i]->Print(out);
    }
    out.Append(")");
    return 1;
  }
  // Compiles into a second CRowOfValues whose fields are the compiled ones, leaving this node's
  // own fields as they were. The caller gets two objects to own: the returned node and the column
  // list, which describes the fields in the same order.
  CTavNode* CompileRow(CTavColDscList** columns, CTavExecContext* ec, CTavCompileContext* cc) override {
    // Both results stay in owning pointers until the end, so leaving early from a field's compile
    // frees what was built, and `*columns` is not written unless every field has compiled.
    auto exec = std::make_unique<CRowOfValues>();
    auto list = std::make_unique<CTavColDscList>(int32_t(mFields.size()));
    for (size_t i = 0; i < mFields.size(); ++i) {
      CTavColDsc column;
      exec->Add(Node(mFields[i]->CompileValue(&column, ec, cc)));
      list->At(int32_t(i)) = column;
    }
    // EvaluateRow fills this row through Value(), so it can be called on a compiled node and not
    // on the source node, which has no such value.
    exec->SetValue(new CTavRow(int32_t(mFields.size())));
    *columns = list.release();
    return exec.release();
  }
  // Refills the one row made by CompileRow and returns it. The result belongs to the node and is
  // overwritten by the next call, so a caller must be done with it, or keep a copy, before
  // evaluating again.
  CTavRow* EvaluateRow(CTavExecContext* ec) override {
    auto* row = static_cast<CTavRow*>(Value());
    for (size_t i = 0; i < mFields.size(); ++i) {
      const CTavValue* v = mFields[i]->Evaluate(ec);
      // The field takes the type of the value just evaluated and then its content, so the row
      // follows what the field yields and needs no type set at compile time.
      row->SetFieldType(int32_t(i), v);
      row->AssignField(int32_t(i), v);
    }
    return row;
  }

 private:
  // Owned. Source nodes in a tree built by a test, compiled nodes in the object CompileRow
  // returns.
  std::vector<Node> mFields;
};

// A period for OVERLAPS: a start, then either an end or an interval to add to the start.
Node Row(Node a, Node b) {
  auto row = std::make_unique<CRowOfValues>();
  row->Add(std::move(a));
  row->Add(std::move(b));
  return row;
}
Node Overlaps(Node left, Node right) { return Binary<CTavNodeOverlaps>(std::move(left), std::move(right)); }

// A value operand that counts its evaluations (its compiled form is itself
// a counter sharing the count).
class CCountingText : public CTavNode {
 public:
  // The counter is borrowed, not owned: it must outlive this node, its clones and its compiled
  // form, which all add to the same variable.
  explicit CCountingText(int32_t* count) : mCount(count) {}
  CCountingText* Clone() const override { return new CCountingText(mCount); }
  // Yields the constant 'a' as CHARACTER VARYING(4), so it is a valid LIKE operand and matches the
  // text 'a'. Compiling does not touch the count.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext*, CTavCompileContext*) override {
    auto* exec = new CCountingText(mCount);
    auto* value = new CTavChar(4);
    value->SetVarying(1);
    value->SetString(CTavUcStr("a"));
    exec->SetValue(value);
    column->SetType(value);
    return exec;
  }
  // The count rises on each call, so after a test it tells how often the predicate asked for this
  // operand.
  CTavValue* Evaluate(CTavExecContext*) override {
    ++*mCount;
    return Value();
  }
  // Reports no row source, as it reads no column.
  int32_t SourceIndex() override { return kTavSourceNone; }

 private:
  // Not owned; see the constructor.
  int32_t* mCount;
};

// What compiling and testing a predicate gave.
struct Outcome {
  // A code of 0 means nothing was raised. `answer` keeps -2 until Test returns, so a predicate
  // that failed to compile or raised while being tested leaves -2 here.
  TavConditionCode compileCode = 0;
  TavConditionCode testCode = 0;
  int answer = -2;
};

// GoogleTest makes a new fixture object for every TEST_F, and with it a new in-memory database and
// statement. This is why many tests can each create tables named T and U without meeting one
// another's rows.
class PredicatesTest : public ::testing::Test, public TavMemFixture {
 protected:
  // Compiles and tests a predicate on its own, outside any query. No row is current, so the
  // operands have to be constants; predicates over columns go through Rows() instead.
  Outcome Evaluate(CTavNode& predicate) {
    Outcome out;
    std::unique_ptr<CTavNode> compiled;
    CTavCompileContext cc;
    out.compileCode = RaisedBy([&] { compiled.reset(predicate.CompilePredicate(&Context(), &cc)); });
    // Nothing to test after a failed compile. `testCode` then stays 0, so a zero there means
    // something only together with a zero `compileCode`.
    if (!compiled) return out;
    out.testCode = RaisedBy([&] { out.answer = compiled->Test(&Context()); });
    return out;
  }

  // A table of one INTEGER column A and one CHARACTER VARYING(8) column S.
  void TextTable(const char* name, const std::vector<std::pair<int32_t, const char*>>& rows) {
    // Either column can hold NULL: kNull stands for it in A, a null pointer in S.
    TavMemTableData& table = Dbms().CreateTable(name);
    table.AddColumn("A", CTavInteger());
    CTavChar type(8);
    type.SetVarying(1);
    table.AddColumn("S", type);
    for (const auto& [a, s] : rows) {
      CTavInteger number;
      number.SetValue(a);
      CTavChar text(8);
      text.SetVarying(1);
      if (s) text.SetString(CTavUcStr(s));
      // A null cell pointer stores NULL; the value object made for that cell is simply left out.
      table.AddRow({a == kNull ? nullptr : &number, s ? &text : nullptr});
    }
  }

  // Runs a query that is expected to succeed and returns its rows as text, with columns joined by
  // "|" and NULL printed as NULL. Expected lists must be written in the sorted order made below.
  std::vector<std::string> Rows(Query query) {
    CompiledQuery compiled(*query, *this);
    // A failed check does not stop the test, and the message carries the SQL text so that the
    // query can be recognised.
    EXPECT_EQ(compiled.Code(), 0u) << PrintedSql(*query);
    QueryResult result = compiled.Run();
    EXPECT_EQ(result.code, 0u) << PrintedSql(*query);
    // The queries have no ORDER BY, so the order is fixed here to make results comparable. It is
    // text order: "1" comes before "NULL", and "10" would come before "2".
    std::sort(result.rows.begin(), result.rows.end());
    return result.rows;
  }
};

// Returns the parts, not the finished query, so callers wrap the result in MakeQuery. A null
// `where` leaves the query without a condition, as CountRows uses it.
QueryParts SelectAFrom(const char* table, Node where) {
  QueryParts parts;
  // Filled with push_back because nodes are move-only and an initializer list would have to copy
  // them.
  std::vector<Node> items;
  items.push_back(Item(Col("A", table)));
  parts.select = Select(std::move(items));
  std::vector<Node> from;
  from.push_back(Table(table));
  parts.from = From(std::move(from));
  parts.where = std::move(where);
  return parts;
}
// Leaves the select list unset, which stands for "*". The UNIQUE tests depend on this: rows (1, 2)
// and (1, 3) count as different because the second column is part of the row too.
Query SelectStarFrom(const char* table, Node where = nullptr) {
  QueryParts parts;
  std::vector<Node> from;
  from.push_back(Table(table));
  parts.from = From(std::move(from));
  parts.where = std::move(where);
  return MakeQuery(std::move(parts));
}

// --- Printing ------------------------------------------------------------------------------

TEST_F(PredicatesTest, EachPredicatePrintsItsSqlText) {
  // The three MATCH nodes are built by hand because UNIQUE and the match type are set on the node
  // and are not operands. `plain` keeps the defaults and must print neither word.
  auto match = std::make_unique<CTavNodeMatch>();
  match->SetLeft(Col("A").release());
  match->SetRight(Col("B").release());
  match->SetUnique(1);
  match->SetMatchType(kTavMatchFull);
  auto partial = std::make_unique<CTavNodeMatch>();
  partial->SetLeft(Col("A").release());
  partial->SetRight(Col("B").release());
  partial->SetMatchType(kTavMatchPartial);
  auto plain = std::make_unique<CTavNodeMatch>();
  plain->SetLeft(Col("A").release());
  plain->SetRight(Col("B").release());

  // The trees are printed without being compiled, so the columns named here need no tables behind
  // them.
  struct Case {
    const char* name;
    Node node;
    const char16_t* text;
  } cases[] = {
      {"exists", Unary<CTavNodeExists>(Col("A")), u" EXISTS A"},
      {"unique", Unary<CTavNodeUnique>(Col("A")), u" UNIQUE A"},
      {"like", Like(Col("S"), Text("a%")), u"S LIKE 'a%'"},
      {"like escape", Like(Col("S"), Text("a!%"), Text("!", 1)), u"S LIKE 'a!%' ESCAPE '!'"},
      {"match unique full", std::move(match), u"A MATCH UNIQUE FULL B"},
      {"match partial", std::move(partial), u"A MATCH PARTIAL B"},
      {"match", std::move(plain), u"A MATCH B"},
      {"overlaps", Overlaps(Row(Col("A"), Col("B")), Row(Col("C"), Col("D"))), u"(A, B) OVERLAPS (C, D)"},
  };
  // Prints each node, then a clone of it. Equal text shows that the copy kept the operands and
  // also what sits beside them, such as ESCAPE, UNIQUE and FULL.
  for (Case& c : cases) {
    EXPECT_EQ(Printed(*c.node), c.text) << c.name;
    std::unique_ptr<CTavNode> copy(static_cast<CTavNode*>(c.node->Clone()));
    ASSERT_TRUE(copy) << c.name;
    EXPECT_EQ(Printed(*copy), c.text) << c.name << " (clone)";
    EXPECT_EQ(copy->Kind(), c.node->Kind()) << c.name;
  }
}

TEST_F(PredicatesTest, KindsAndOptimiserAnswers) {
  // The kinds are written as plain numbers on purpose of comparison: renumbering the constants
  // makes this test fail even when the code using them stays consistent.
  EXPECT_EQ(CTavNodeExists().Kind(), 73);
  EXPECT_EQ(CTavNodeUnique().Kind(), 74);
  EXPECT_EQ(CTavNodeLike().Kind(), 71);
  EXPECT_EQ(CTavNodeMatch().Kind(), 72);
  EXPECT_EQ(CTavNodeOverlaps().Kind(), 116);
  // Asked of nodes without operands and with null arguments, so these answers depend on the kind
  // of predicate alone.
  EXPECT_EQ(CTavNodeLike().Selectivity(nullptr, nullptr), kTavSelLike);
  EXPECT_EQ(CTavNodeExists().Selectivity(nullptr, nullptr), kTavSelNotUsable);
  EXPECT_EQ(CTavNodeOverlaps().SourceIndex(), kTavSourceSeveral);
  // A new MATCH node has neither UNIQUE nor a match type, and a new LIKE has no escape.
  CTavNodeMatch match;
  EXPECT_EQ(match.Unique(), 0);
  EXPECT_EQ(match.MatchType(), kTavMatchNone);
  EXPECT_EQ(CTavNodeLike().Escape(), nullptr);
}

TEST_F(PredicatesTest, MatchAndIsTruthAreRefusedAtCompile) {
  // Both operands are plain character literals that LIKE accepts, so the refusal comes from MATCH
  // itself.
  auto match = std::make_unique<CTavNodeMatch>();
  match->SetLeft(Text("a").release());
  match->SetRight(Text("b").release());
  EXPECT_EQ(Evaluate(*match).compileCode, kTavErrFeatureNotSupported);
  // The LIKE inside compiles on its own; it is IS TRUE around it that is refused. The tree can
  // still be printed, since printing needs no compiled form.
  auto truth = Unary<CTavNodeIsTruth>(Like(Text("a"), Text("a")));
  static_cast<CTavNodeIsTruth*>(truth.get())->SetTruth(TAV_TRUE);
  EXPECT_EQ(Printed(*truth), u"'a' LIKE 'a' IS TRUE");
  EXPECT_EQ(Evaluate(*truth).compileCode, kTavErrFeatureNotSupported);
}

// --- LIKE ----------------------------------------------------------------------------------

struct LikeCase {
  const char* name;
  const char* text;      // null: NULL
  uint32_t length;       // declared length of the match value
  bool fixed;            // CHARACTER(length) instead of VARYING
  const char* pattern;   // null: NULL
  const char* escape;    // null: no ESCAPE
  // Not compared when `code` is set; the two cases that raise 22025 just hold 0 here.
  int answer;            // when no condition
  TavConditionCode code;  // raised by the test
};

// In the backslash cases the C++ literal "a\\%" is the three characters a, backslash, percent: the
// backslash stands for itself and the percent takes the x of the text. With '!' as escape, "a!%"
// is an a and a literal percent, so it matches "a%" and not "ab". In the fixed length cases "ab"
// fills CHARACTER(5) with three blanks, so "ab___" fits exactly while "ab" leaves the blanks
// unmatched.
const LikeCase kLikeCases[] = {
    {"percent matches any sequence", "abc", 16, false, "a%", nullptr, TAV_TRUE, 0},
    {"percent matches the empty sequence", "a", 16, false, "a%", nullptr, TAV_TRUE, 0},
    {"percent alone matches the empty text", "", 16, false, "%", nullptr, TAV_TRUE, 0},
    {"percent in the middle", "axxxb", 16, false, "a%b", nullptr, TAV_TRUE, 0},
    {"percent needs the rest to match", "axxxc", 16, false, "a%b", nullptr, TAV_FALSE, 0},
    {"underscore matches exactly one", "abc", 16, false, "a_c", nullptr, TAV_TRUE, 0},
    {"underscore needs a character", "ac", 16, false, "a_c", nullptr, TAV_FALSE, 0},
    {"plain text must match whole", "abc", 16, false, "ab", nullptr, TAV_FALSE, 0},
    {"no collation: case counts", "ABC", 16, false, "abc", nullptr, TAV_FALSE, 0},
    {"backslash is literal without escape", "a\\b", 16, false, "a\\b", nullptr, TAV_TRUE, 0},
    {"backslash does not escape percent", "a\\x", 16, false, "a\\%", nullptr, TAV_TRUE, 0},
    {"escaped percent is literal", "a%", 16, false, "a!%", "!", TAV_TRUE, 0},
    {"escaped percent matches only percent", "ab", 16, false, "a!%", "!", TAV_FALSE, 0},
    {"escaped underscore is literal", "a_", 16, false, "a!_", "!", TAV_TRUE, 0},
    {"escaped escape is literal", "a!", 16, false, "a!!", "!", TAV_TRUE, 0},
    {"escape before a letter raises 22025", "ab", 16, false, "a!b", "!", 0, kBadEscapeSequence},
    {"escape at the end raises 22025", "a", 16, false, "a!", "!", 0, kBadEscapeSequence},
    {"fixed length keeps trailing blanks", "ab", 5, true, "ab", nullptr, TAV_FALSE, 0},
    {"fixed length blanks match percent", "ab", 5, true, "ab%", nullptr, TAV_TRUE, 0},
    {"fixed length blanks match underscores", "ab", 5, true, "ab___", nullptr, TAV_TRUE, 0},
    {"varying length has no padding", "ab", 5, false, "ab", nullptr, TAV_TRUE, 0},
    {"trailing blank of a varying value counts", "ab ", 5, false, "ab", nullptr, TAV_FALSE, 0},
    {"null match value is unknown", nullptr, 16, false, "a%", nullptr, TAV_UNKNOWN, 0},
    {"null pattern is unknown", "abc", 16, false, nullptr, nullptr, TAV_UNKNOWN, 0},
    {"null match value with escape is unknown", nullptr, 16, false, "a", "!", TAV_UNKNOWN, 0},
};

TEST_F(PredicatesTest, LikeAnswersByPattern) {
  for (const LikeCase& c : kLikeCases) {
    // `fixed` is turned round because Text() asks for varying. The pattern is varying in every
    // case, so no padding blanks get into it.
    Node match = c.text ? Text(c.text, c.length, !c.fixed) : NullText();
    Node pattern = c.pattern ? Text(c.pattern) : NullText();
    Node like = Like(std::move(match), std::move(pattern), c.escape ? Text(c.escape, 1) : nullptr);
    const Outcome out = Evaluate(*like);
    EXPECT_EQ(out.compileCode, 0u) << c.name;
    EXPECT_EQ(out.testCode, c.code) << c.name;
    // When the test raised, the answer is still the -2 of a new Outcome, so comparing it would
    // fail.
    if (!c.code) {
      EXPECT_EQ(out.answer, c.answer) << c.name;
    }
  }
}

TEST_F(PredicatesTest, LikeWithNullEscapeIsUnknown) {
  // The operands match as they stand, so an escape treated as absent would give TRUE. The NULL has
  // the type CHARACTER(1) and so passes the length check made at compile time.
  Node like = Like(Text("a"), Text("a"), Literal([] {
                     auto* e = new CTavChar(1);
                     return e;  // NULL CHARACTER(1)
                   }()));
  const Outcome out = Evaluate(*like);
  EXPECT_EQ(out.testCode, 0u);
  EXPECT_EQ(out.answer, TAV_UNKNOWN);
}

TEST_F(PredicatesTest, LikeWithNullMatchValueDoesNotEvaluateThePattern) {
  // One counter serves both halves of the test. The NULL match value decides the answer, so the
  // pattern is not read and the count stays 0; with 'a' as match value it is read once, and the
  // count becomes 1.
  int32_t count = 0;
  Node like = Like(NullText(), Node(new CCountingText(&count)));
  EXPECT_EQ(Evaluate(*like).answer, TAV_UNKNOWN);
  EXPECT_EQ(count, 0);
  Node evaluated = Like(Text("a"), Node(new CCountingText(&count)));
  EXPECT_EQ(Evaluate(*evaluated).answer, TAV_TRUE);
  EXPECT_EQ(count, 1);
}

// Escape columns E1 CHARACTER VARYING(1) holding '' and E2 CHARACTER
// VARYING(2) holding '!'.
TEST_F(PredicatesTest, EscapeLengthIsCheckedOnTheTypeAndOnTheValue) {
  // The length of an escape is checked twice: the declared length when compiling, the length of
  // the value when a row is tested. E1 passes the first check and fails the second; E2 fails the
  // first although its value is a single character.
  TavMemTableData& table = Dbms().CreateTable("ESC");
  table.AddColumn("A", CTavInteger());
  CTavChar one(1), two(2);
  one.SetVarying(1);
  two.SetVarying(1);
  table.AddColumn("E1", one);
  table.AddColumn("E2", two);
  CTavInteger a;
  a.SetValue(1);
  CTavChar empty(1), bang(2);
  empty.SetVarying(1);
  empty.SetString(CTavUcStr(""));
  bang.SetVarying(1);
  bang.SetString(CTavUcStr("!"));
  // The row is needed for the runtime half: the empty escape is met when the condition is tested
  // on a row.
  table.AddRow({&a, &empty, &bang});

  // VARYING(1) may hold one character, so the compile accepts it; the empty value then raises
  // 22019 during the run.
  Query runtime = MakeQuery(SelectAFrom("ESC", Like(Text("a"), Text("a"), Col("E1"))));
  CompiledQuery compiled(*runtime, *this);
  EXPECT_EQ(compiled.Code(), 0u);
  EXPECT_EQ(compiled.Run().code, kBadEscapeChar);

  // Just compiled, not run: the refusal must come from the declared length of 2.
  Query declared = MakeQuery(SelectAFrom("ESC", Like(Text("a"), Text("a"), Col("E2"))));
  EXPECT_EQ(CompiledQuery(*declared, *this).Code(), kTavErrEscapeLength);
}

TEST_F(PredicatesTest, LikeCompileRefusesOperandTypes) {
  // Each case has one operand at fault and the others valid, so the code can be traced to that
  // operand. The two-character escape gets its own code, the wrong types share another.
  struct Case {
    const char* name;
    Node like;
    TavConditionCode code;
  } cases[] = {
      {"escape of two characters", Like(Text("a"), Text("a"), Text("!!", 2, false)), kTavErrEscapeLength},
      {"numeric escape", Like(Text("a"), Text("a"), Int(1)), kTavErrDataTypesMismatch},
      {"numeric match value", Like(Int(1), Text("1")), kTavErrDataTypesMismatch},
      {"numeric pattern", Like(Text("1"), Int(1)), kTavErrDataTypesMismatch},
      {"date match value", Like(Date("2020-01-01"), Text("2020%")), kTavErrDataTypesMismatch},
  };
  for (Case& c : cases) EXPECT_EQ(Evaluate(*c.like).compileCode, c.code) << c.name;
}

TEST_F(PredicatesTest, LikeSourceIndexFollowsItsOperands) {
  // Makes a column reference in its compiled form with a given source number, so SourceIndex can
  // be asked without tables or a compile.
  auto ref = [](int32_t source) {
    auto node = std::make_unique<CTavNodeColumnRefExec>();
    node->SetSourceNumber(source);
    node->SetColumnNumber(0);
    return Node(node.release());
  };
  // Constants do not count, and repeated references to one source count once: sources 1 and 1 give
  // 1, a constant and 3 give 3. Two different sources give kTavSourceSeveral, and so does a LIKE
  // made of constants alone, which belongs to no single source.
  struct Case {
    const char* name;
    Node like;
    int32_t source;
  } cases[] = {
      {"column with constant pattern", Like(ref(1), Text("a%")), 1},
      {"column with constant pattern and escape", Like(ref(2), Text("a%"), Text("!", 1)), 2},
      {"pattern of the same source", Like(ref(1), ref(1)), 1},
      {"constant with a column pattern", Like(Text("a"), ref(3)), 3},
      {"pattern of another source", Like(ref(1), ref(2)), kTavSourceSeveral},
      {"escape of another source", Like(ref(1), Text("a"), ref(2)), kTavSourceSeveral},
      {"constants only", Like(Text("a"), Text("a")), kTavSourceSeveral},
  };
  for (Case& c : cases) EXPECT_EQ(c.like->SourceIndex(), c.source) << c.name;
}

// LIKE on one source of a two-source join: registered for push-down, the
// join turns that source into a sorted copy holding the passing rows.
TEST_F(PredicatesTest, LikeOnOneSourceOfAJoinFiltersASortedCopy) {
  // "apple" and "apricot" match 'ap%', "banana" does not, and the NULL gives UNKNOWN. Two rows of
  // T remain, and with the two rows of U they give the four expected results.
  TextTable("T", {{1, "apple"}, {2, "banana"}, {3, "apricot"}, {4, nullptr}});
  IntTable(Dbms(), "U", {"B"}, {{7}, {8}});
  QueryParts parts;
  std::vector<Node> items;
  items.push_back(Item(Col("A", "T")));
  items.push_back(Item(Col("B", "U")));
  parts.select = Select(std::move(items));
  std::vector<Node> from;
  from.push_back(Table("T"));
  from.push_back(Table("U"));
  parts.from = From(std::move(from));
  parts.where = Like(Col("S", "T"), Text("ap%"));
  // The query has to run before the working sources are looked at below, because the copy is
  // filled during the run.
  EXPECT_EQ(Rows(MakeQuery(std::move(parts))),
            (std::vector<std::string>{"1|7", "1|8", "3|7", "3|8"}));
  bool copied = false;
  // Slots in the list may be empty, hence the null check. `copied` guards against the loop passing
  // without having met a sorted source at all.
  for (int32_t n = 0; n < Statement().WorkingSources().Count(); ++n) {
    CTavRowSrc* source = Statement().WorkingSources().Get(n);
    if (source && source->Kind() == kTavRowSrcSort) {
      copied = true;
      // Two of the four rows of T: the condition was applied while the copy was made, not after
      // the join.
      EXPECT_EQ(source->RowCount(), 2);
    }
  }
  EXPECT_TRUE(copied);
}

TEST_F(PredicatesTest, LikeWithPatternFromAnotherSourceIsNotPushedDown) {
  // The pattern differs per row of U, so the condition needs a row of both tables. "apple" matches
  // 'a%' but has no n, "banana" matches '%n%' but does not start with a, and a NULL on either side
  // gives UNKNOWN, which leaves two pairs.
  TextTable("T", {{1, "apple"}, {2, "banana"}, {3, nullptr}});
  TextTable("U", {{7, "a%"}, {8, "%n%"}, {9, nullptr}});
  QueryParts parts;
  std::vector<Node> items;
  items.push_back(Item(Col("A", "T")));
  items.push_back(Item(Col("A", "U")));
  parts.select = Select(std::move(items));
  std::vector<Node> from;
  from.push_back(Table("T"));
  from.push_back(Table("U"));
  parts.from = From(std::move(from));
  parts.where = Like(Col("S", "T"), Col("S", "U"));
  EXPECT_EQ(Rows(MakeQuery(std::move(parts))), (std::vector<std::string>{"1|7", "2|8"}));
  // No working source may be a sorted copy: neither T nor U alone could decide which rows pass.
  for (int32_t n = 0; n < Statement().WorkingSources().Count(); ++n) {
    CTavRowSrc* source = Statement().WorkingSources().Get(n);
    if (source) {
      EXPECT_NE(source->Kind(), kTavRowSrcSort) << n;
    }
  }
}

TEST_F(PredicatesTest, LikeUnderNotIsNotPushedDownAndKeepsUnknownRows) {
  // Row 1 matches, so NOT makes it FALSE; row 3 is UNKNOWN and stays so under NOT. Neither is
  // selected. Filtering T by the inner LIKE first would keep row 1 and lose row 2, the one row
  // that belongs in the result.
  TextTable("T", {{1, "apple"}, {2, "banana"}, {3, nullptr}});
  EXPECT_EQ(Rows(MakeQuery(SelectAFrom("T", Not(Like(Col("S"), Text("a%")))))),
            (std::vector<std::string>{"2"}));
}

// --- EXISTS and UNIQUE ------------------------------------------------------------------

TEST_F(PredicatesTest, ExistsOverUncorrelatedSubqueries) {
  // The subqueries do not refer to T, so a condition holds for both rows of T or for neither. N
  // has a single row of NULLs, to show that EXISTS asks for a row and not for a value in it.
  IntTable(Dbms(), "T", {"A"}, {{1}, {2}});
  IntTable(Dbms(), "E", {"B"}, {});
  IntTable(Dbms(), "N", {"B", "C"}, {{kNull, kNull}});
  struct Case {
    const char* name;
    Node where;
    std::vector<std::string> rows;
  } cases[] = {
      {"empty subquery is false", Exists(SelectStarFrom("E")), {}},
      {"not over empty is true", Not(Exists(SelectStarFrom("E"))), {"1", "2"}},
      {"an all-NULL row exists", Exists(SelectStarFrom("N")), {"1", "2"}},
      {"filtered to nothing", Exists(SelectStarFrom("N", IsNotNull(Col("B")))), {}},
  };
  for (Case& c : cases) EXPECT_EQ(Rows(MakeQuery(SelectAFrom("T", std::move(c.where)))), c.rows) << c.name;
}

TEST_F(PredicatesTest, ExistsOverACorrelatedSubqueryIsTestedPerRow) {
  // For A = 3 two rows of U match, yet the row of T comes out once. For A = NULL the comparison is
  // UNKNOWN on all rows of U, so the subquery is empty and EXISTS is FALSE, not UNKNOWN.
  IntTable(Dbms(), "T", {"A"}, {{1}, {2}, {3}, {kNull}});
  IntTable(Dbms(), "U", {"B"}, {{2}, {3}, {3}, {kNull}});
  EXPECT_EQ(Rows(MakeQuery(SelectAFrom("T", Exists(SelectStarFrom("U", Eq(Col("B", "U"), Col("A", "T"))))))),
            (std::vector<std::string>{"2", "3"}));
  // This is why the NULL row shows up here: NOT of FALSE is TRUE, so the two queries share out the
  // rows of T with none left over.
  EXPECT_EQ(Rows(MakeQuery(SelectAFrom("T", Not(Exists(SelectStarFrom("U", Eq(Col("B", "U"), Col("A", "T")))))))),
            (std::vector<std::string>{"1", "NULL"}));
}

// The middle subquery refers to T only through the EXISTS inside it: it is
// correlated, and must be run again for every row of T.
TEST_F(PredicatesTest, ExistsHandsItsOuterReferenceToTheEnclosingSubquery) {
  // U has exactly one row and its column is not used, so the middle EXISTS is true just when the
  // innermost predicate is. If the middle result were kept from the first row of T, A = 1 would
  // decide for 2 and 3 too and the result would be empty.
  IntTable(Dbms(), "T", {"A"}, {{1}, {2}, {3}});
  IntTable(Dbms(), "U", {"B"}, {{0}});
  IntTable(Dbms(), "V", {"C"}, {{2}, {2}, {3}});
  Node inner = Exists(SelectStarFrom("V", Eq(Col("C", "V"), Col("A", "T"))));
  EXPECT_EQ(Rows(MakeQuery(SelectAFrom("T", Exists(SelectStarFrom("U", std::move(inner)))))),
            (std::vector<std::string>{"2", "3"}));
  // The rows of V with C <= A are unique only for A = 1 (there are none).
  Node innerUnique = UniqueOf(SelectStarFrom("V", Le(Col("C", "V"), Col("A", "T"))));
  // For A = 2 the inner rows are 2 and 2, for A = 3 they are 2, 2 and 3; both hold a duplicate.
  // Here a result kept from A = 1 would wrongly select all three rows, the opposite error to the
  // first query.
  Node middle = Exists(SelectStarFrom("U", std::move(innerUnique)));
  EXPECT_EQ(Rows(MakeQuery(SelectAFrom("T", std::move(middle)))), (std::vector<std::string>{"1"}));
}

TEST_F(PredicatesTest, UniqueTreatsRowsWithNullAsDistinct) {
  // T has one row, so it serves as a yes or no: {"1"} when the predicate is TRUE, an empty result
  // otherwise.
  IntTable(Dbms(), "T", {"A"}, {{1}});
  IntTable(Dbms(), "E", {"B"}, {});
  IntTable(Dbms(), "NULLS", {"B", "C"}, {{1, kNull}, {1, kNull}});
  IntTable(Dbms(), "DUPS", {"B", "C"}, {{1, 2}, {1, 2}});
  IntTable(Dbms(), "DISTINCT", {"B", "C"}, {{1, 2}, {1, 3}});
  struct Case {
    const char* name;
    const char* table;
    std::vector<std::string> rows;
  } cases[] = {
      {"no rows are unique", "E", {"1"}},
      {"equal rows but for NULLs are unique", "NULLS", {"1"}},
      {"two equal rows are not unique", "DUPS", {}},
      {"different rows are unique", "DISTINCT", {"1"}},
  };
  for (const Case& c : cases) {
    // An empty result alone could mean FALSE or UNKNOWN. Running NOT UNIQUE as well tells them
    // apart, since UNKNOWN would give an empty result both times.
    EXPECT_EQ(Rows(MakeQuery(SelectAFrom("T", UniqueOf(SelectStarFrom(c.table))))), c.rows) << c.name;
    // Never unknown: NOT UNIQUE selects exactly the other rows.
    const std::vector<std::string> other = c.rows.empty() ? std::vector<std::string>{"1"}
                                                          : std::vector<std::string>{};
    EXPECT_EQ(Rows(MakeQuery(SelectAFrom("T", Not(UniqueOf(SelectStarFrom(c.table)))))), other) << c.name;
  }
}

TEST_F(PredicatesTest, UniqueOverACorrelatedSubquery) {
  IntTable(Dbms(), "T", {"A"}, {{1}, {2}, {3}});
  // K = 1 has 5 twice and is not unique; K = 2 has 5 and 6; K = 3 has two NULLs, which count as
  // different from each other.
  IntTable(Dbms(), "U", {"K", "B"}, {{1, 5}, {1, 5}, {2, 5}, {2, 6}, {3, kNull}, {3, kNull}});
  QueryParts inner;
  std::vector<Node> items;
  // The select list holds B alone, so the uniqueness is that of B within the rows picked by K.
  items.push_back(Item(Col("B", "U")));
  inner.select = Select(std::move(items));
  std::vector<Node> from;
  from.push_back(Table("U"));
  inner.from = From(std::move(from));
  inner.where = Eq(Col("K", "U"), Col("A", "T"));
  EXPECT_EQ(Rows(MakeQuery(SelectAFrom("T", UniqueOf(MakeQuery(std::move(inner)))))),
            (std::vector<std::string>{"2", "3"}));
}

// --- OVERLAPS -------------------------------------------------------------------------------

TEST_F(PredicatesTest, OverlapsAnswersByPeriods) {
  // A second field that is an interval is added to the start: January 1 plus one month is February
  // 1, before February 2, and 10:00:00 plus one hour is 11:00:00, before 11:00:01. A period
  // written end-first is put in order before the comparison, so January 3 to January 1 covers the
  // same days as January 1 to January 3. The NULL cases give UNKNOWN even when the known fields
  // would seem to settle the answer.
  struct Case {
    const char* name;
    Node predicate;
    int answer;
  } cases[] = {
      {"dates with a day interval touching at one day",
       Overlaps(Row(Date("2020-01-01"), Days("2")), Row(Date("2020-01-03"), Date("2020-01-05"))), TAV_TRUE},
      {"disjoint dates", Overlaps(Row(Date("2020-01-01"), Date("2020-01-02")), Row(Date("2020-01-05"), Date("2020-01-06"))),
       TAV_FALSE},
      {"first period written end-first",
       Overlaps(Row(Date("2020-01-03"), Date("2020-01-01")), Row(Date("2020-01-03"), Date("2020-01-05"))), TAV_TRUE},
      {"both periods written end-first",
       Overlaps(Row(Date("2020-01-03"), Date("2020-01-01")), Row(Date("2020-01-05"), Date("2020-01-03"))), TAV_TRUE},
      {"end-first disjoint", Overlaps(Row(Date("2020-01-02"), Date("2020-01-01")), Row(Date("2020-01-06"), Date("2020-01-05"))),
       TAV_FALSE},
      {"second inside the first", Overlaps(Row(Date("2020-01-01"), Months("1")), Row(Date("2020-01-10"), Date("2020-01-11"))),
       TAV_TRUE},
      {"date plus months ends before", Overlaps(Row(Date("2020-01-01"), Months("1")), Row(Date("2020-02-02"), Days("1"))),
       TAV_FALSE},
      {"timestamps with an hour",
       Overlaps(Row(Stamp("2020-01-01 10:00:00"), Hours("1")), Row(Stamp("2020-01-01 10:30:00"), Stamp("2020-01-01 12:00:00"))),
       TAV_TRUE},
      {"timestamps an hour apart",
       Overlaps(Row(Stamp("2020-01-01 10:00:00"), Hours("1")), Row(Stamp("2020-01-01 11:00:01"), Stamp("2020-01-01 12:00:00"))),
       TAV_FALSE},
      {"times touching", Overlaps(Row(Time("10:00:00"), Hours("1")), Row(Time("11:00:00"), Time("12:00:00"))), TAV_TRUE},
      {"times apart", Overlaps(Row(Time("10:00:00"), Hours("1")), Row(Time("11:30:00"), Time("12:00:00"))), TAV_FALSE},
      {"null start is unknown", Overlaps(Row(NullDate(), Date("2020-01-02")), Row(Date("2020-01-01"), Date("2020-01-05"))),
       TAV_UNKNOWN},
      {"null end is unknown", Overlaps(Row(Date("2020-01-01"), NullDate()), Row(Date("2020-01-01"), Date("2020-01-05"))),
       TAV_UNKNOWN},
      {"null second period is unknown", Overlaps(Row(Date("2020-01-01"), Date("2020-01-09")), Row(NullDate(), NullDate())),
       TAV_UNKNOWN},
  };
  // Both codes are checked before the answer so that a failure shows whether the compile, the test
  // or the comparison of periods is to blame.
  for (Case& c : cases) {
    const Outcome out = Evaluate(*c.predicate);
    EXPECT_EQ(out.compileCode, 0u) << c.name;
    EXPECT_EQ(out.testCode, 0u) << c.name;
    EXPECT_EQ(out.answer, c.answer) << c.name;
  }
}

TEST_F(PredicatesTest, OverlapsCompileRefusesOperands) {
  // Row() makes pairs, so the row of three is put together here.
  auto three = std::make_unique<CRowOfValues>();
  three->Add(Date("2020-01-01"));
  three->Add(Date("2020-01-02"));
  three->Add(Date("2020-01-03"));
  // The fault lies in the first period in some cases and in the second in others, so both must be
  // checked. In "starts of different kinds" each period is valid by itself, a date with days and a
  // timestamp with hours, and the refusal comes from comparing the two.
  struct Case {
    const char* name;
    Node predicate;
    TavConditionCode code;
  } cases[] = {
      {"three columns", Overlaps(std::move(three), Row(Date("2020-01-01"), Date("2020-01-02"))), kTavErrOverlapsDegree},
      {"one column", Overlaps(Date("2020-01-01"), Row(Date("2020-01-01"), Date("2020-01-02"))), kTavErrOverlapsDegree},
      {"time with months", Overlaps(Row(Time("10:00:00"), Months("1")), Row(Time("10:00:00"), Time("11:00:00"))),
       kTavErrDataTypesMismatch},
      {"time with time zone with months",
       Overlaps(Row(Time("10:00:00"), Hours("1")), Row(TimeTz("10:00:00"), Months("1"))), kTavErrDataTypesMismatch},
      {"time with days", Overlaps(Row(Time("10:00:00"), DaysToHours("1 2")), Row(Time("10:00:00"), Time("11:00:00"))),
       kTavErrDataTypesMismatch},
      {"numeric start", Overlaps(Row(Int(1), Int(2)), Row(Int(1), Int(2))), kTavErrDataTypesMismatch},
      {"starts of different kinds",
       Overlaps(Row(Date("2020-01-01"), Days("1")), Row(Stamp("2020-01-01 00:00:00"), Hours("1"))), kTavErrDataTypesMismatch},
      {"end not comparable with its start",
       Overlaps(Row(Date("2020-01-01"), Time("10:00:00")), Row(Date("2020-01-01"), Days("1"))), kTavErrDataTypesMismatch},
      {"numeric second field", Overlaps(Row(Date("2020-01-01"), Int(1)), Row(Date("2020-01-01"), Days("1"))),
       kTavErrDataTypesMismatch},
  };
  for (Case& c : cases) EXPECT_EQ(Evaluate(*c.predicate).compileCode, c.code) << c.name;
}

// --- Ternary partitioning against PostgreSQL ------------------------------------------

// Generated data: T(A, B, S) and U(B, S) with NULLs in every column.
struct GenTable {
  const char* name;
  std::vector<std::vector<std::optional<int32_t>>> numbers;  // A, B or B
  std::vector<std::optional<std::string>> texts;
};

// Some words contain % or _ as ordinary characters, so that an escaped wildcard has something to
// match. The longest has three characters and fits the VARCHAR(8) columns.
const char* const kWords[] = {"", "a", "ab", "abc", "b", "ba", "a%b", "a_c", "xyz", "aa"};
// In the one pattern with '!' that character stands before a percent, so no generated LIKE raises
// 22025 when the escape is '!'. With the escape "a!%b" matches the word "a%b"; without it, it asks
// for a literal '!', which no word contains.
const char* const kPatterns[] = {"%", "a%", "%b", "_", "a_", "%a%", "a", "", "__%", "a!%b", "x%z"};

struct Generator {
  // Seeded from the database number, so a run can be repeated with the same standard library.
  // Another library may draw other values from the same seed, since the distributions are not
  // fixed by the C++ standard.
  std::mt19937 random;
  std::string t, u;  // the names of the two tables
  // The table names carry the number, as in T0 and U0, so the databases do not share tables on the
  // one PostgreSQL server.
  Generator(uint32_t seed, int db) : random(seed), t("T" + std::to_string(db)), u("U" + std::to_string(db)) {}
  // Gives 0 to n - 1; `n` must be at least 1, or the range of the distribution is invalid.
  int32_t Pick(int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(random); }
  // NULL in one draw of five, else 0 to 3. The narrow range makes equal values and matches between
  // T and U frequent.
  std::optional<int32_t> Number() {
    if (Pick(5) == 0) return std::nullopt;
    return Pick(4);
  }
  std::optional<std::string> Word() {
    if (Pick(5) == 0) return std::nullopt;
    return std::string(kWords[Pick(int32_t(std::size(kWords)))]);
  }

  // The constants come from the same range 0 to 3 as the data, so comparisons with them are rarely
  // trivial.
  Node Operand(const char* table) {
    switch (Pick(3)) {
      case 0: return Col("A", table);
      case 1: return Col("B", table);
      default: return Int(Pick(4));
    }
  }
  Node Comparison(Node l, Node r) {
    switch (Pick(6)) {
      case 0: return Eq(std::move(l), std::move(r));
      case 1: return Ne(std::move(l), std::move(r));
      case 2: return Lt(std::move(l), std::move(r));
      case 3: return Le(std::move(l), std::move(r));
      case 4: return Gt(std::move(l), std::move(r));
      default: return Ge(std::move(l), std::move(r));
    }
  }
  Node LikePredicate() {
    // Pattern and escape are drawn in separate statements, which fixes the order in which the
    // random numbers are used.
    const char* pattern = kPatterns[Pick(int32_t(std::size(kPatterns)))];
    const bool escape = Pick(3) == 0;
    return Like(Col("S", t.c_str()), Text(pattern), escape ? Text("!", 1) : nullptr);
  }
  // Half of the predicates above the leaves combine smaller ones.
  Node Predicate(int depth) {
    // The depth falls by one at each level and at 0 a leaf is forced, so the recursion ends. A
    // start depth of 3 gives at most 8 leaves.
    if (depth > 0 && Pick(2) == 0) {
      switch (Pick(3)) {
        // C++ leaves open which argument is evaluated first, so compilers may build different
        // predicates from one seed. The check holds for whatever is built, and its messages print
        // the SQL text.
        case 0: return And(Predicate(depth - 1), Predicate(depth - 1));
        case 1: return Or(Predicate(depth - 1), Predicate(depth - 1));
        default: return Not(Predicate(depth - 1));
      }
    }
    // LIKE has two of the six numbers and thus a third of the leaves; the other kinds have a sixth
    // each.
    switch (Pick(6)) {
      case 0: return Comparison(Col(Pick(2) ? "A" : "B", t.c_str()), Operand(t.c_str()));
      case 1: return IsNull(Col(Pick(2) ? "A" : "S", t.c_str()));
      case 2:
      case 3: return LikePredicate();
      case 4: {
        // Correlated: a row of U matching this row of T.
        Node where = Comparison(Col("B", u.c_str()), Col(Pick(2) ? "A" : "B", t.c_str()));
        return Exists(SelectStarFrom(u.c_str(), std::move(where)));
      }
      // This one does not refer to T: it has the same answer for all rows of T, and is FALSE for
      // them when U has no rows.
      default: return Exists(SelectStarFrom(u.c_str(), Comparison(Col("B", u.c_str()), Int(Pick(4)))));
    }
  }
};

// Doubles quotes inside the text, so it's written as '' within the literal. A missing value
// becomes the bare word NULL, while an empty string becomes two quotes; the two must stay
// distinct, as LIKE answers differently for them.
std::string SqlLiteral(const std::optional<std::string>& s) {
  if (!s) return "NULL";
  std::string out = "'";
  for (char c : *s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}
std::string SqlNumber(const std::optional<int32_t>& n) { return n ? std::to_string(*n) : "NULL"; }

// One generated row: the numbers, then the text S.
struct GenRow {
  // In the column order of the table: A and B for T, just B for U. LoadTable and InsertSql both
  // rely on that order.
  std::vector<std::optional<int32_t>> numbers;
  std::optional<std::string> text;
};
struct GenData {
  // The one set of data that goes to both sides: LoadTable puts it into the engine, InsertSql into
  // PostgreSQL.
  std::string t, u;
  std::vector<GenRow> tRows, uRows;
};

// A statement of its own per query: every compile adds working row sources.
struct Engine : TavMemFixture {};

// Creates the numeric columns first and S last, to agree with the CREATE TABLE text in the test.
// Each row must have as many numbers as `numbers` has names.
void LoadTable(TavMemFixture& fixture, const std::string& name, std::initializer_list<const char*> numbers,
               const std::vector<GenRow>& rows) {
  TavMemTableData& table = fixture.Dbms().CreateTable(name.c_str());
  for (const char* c : numbers) table.AddColumn(c, CTavInteger());
  CTavChar textType(8);
  textType.SetVarying(1);
  table.AddColumn("S", textType);
  for (const GenRow& row : rows) {
    // `cells` owns the value objects and `values` merely points at them, so `cells` has to live
    // until AddRow has been called.
    std::vector<std::unique_ptr<CTavValue>> cells;
    std::vector<const CTavValue*> values;
    for (const auto& n : row.numbers) {
      auto* v = new CTavInteger();
      if (n) v->SetValue(*n);
      cells.emplace_back(v);
      // NULL is passed as a null pointer. The object made for it stays in `cells`, which frees it.
      values.push_back(n ? v : nullptr);
    }
    auto* text = new CTavChar(8);
    text->SetVarying(1);
    if (row.text) text->SetString(CTavUcStr(row.text->c_str()));
    cells.emplace_back(text);
    values.push_back(row.text ? text : nullptr);
    table.AddRow(values);
  }
}

// The number of rows our engine gives for SELECT A FROM T [WHERE where].
int CountRows(const GenData& data, Node where) {
  // The tables are loaded anew for each count, so one query cannot affect the next. Consumes
  // `where`; a null one counts all rows.
  Engine engine;
  LoadTable(engine, data.t, {"A", "B"}, data.tRows);
  LoadTable(engine, data.u, {"B"}, data.uRows);
  Query query = MakeQuery(SelectAFrom(data.t.c_str(), std::move(where)));
  CompiledQuery compiled(*query, engine);
  EXPECT_EQ(compiled.Code(), 0u) << PrintedSql(*query);
  QueryResult result = compiled.Run();
  EXPECT_EQ(result.code, 0u) << PrintedSql(*query);
  // Rows for which the condition is FALSE and those for which it is UNKNOWN are equally missing
  // from this number, which is why the caller also counts NOT and IS UNKNOWN.
  return int(result.rows.size());
}

// Names no columns, so the values must come in the order of CREATE TABLE, with S last. The leading
// blank and the closing semicolon let the statements be strung together in one script.
std::string InsertSql(const std::string& table, const GenRow& row) {
  std::string sql = " INSERT INTO " + table + " VALUES (";
  for (const auto& n : row.numbers) sql += SqlNumber(n) + ", ";
  return sql + SqlLiteral(row.text) + ");";
}

TEST(PredicatesOracle, WhereNotAndUnknownPartitionTheRowsAsInPostgres) {
  // The test needs the server, so it stops here with the server's own message when that is not
  // running.
  PgServer& pg = SharedPgServer();
  ASSERT_TRUE(pg.Running()) << pg.Error();

  // Gives 240 predicates. Each is counted twice in the engine, plain and under NOT, and each
  // database once without a condition: 81 fresh engines per database.
  constexpr int kDatabases = 6;
  constexpr int kPredicates = 40;
  for (int db = 0; db < kDatabases; ++db) {
    Generator gen(uint32_t(1000 + db), db);
    GenData data;
    data.t = gen.t;
    data.u = gen.u;
    // 4 to 15 rows in T; U gets 0 to 4 below, so an empty U can occur, for which each EXISTS is
    // FALSE.
    const int32_t tRows = 4 + gen.Pick(12);
    for (int32_t r = 0; r < tRows; ++r) data.tRows.push_back({{gen.Number(), gen.Number()}, gen.Word()});
    const int32_t uRows = gen.Pick(5);
    for (int32_t r = 0; r < uRows; ++r) data.uRows.push_back({{gen.Number()}, gen.Word()});

    // Dropping first lets the script run on a server that still holds tables of these names.
    std::string script = "DROP TABLE IF EXISTS " + data.t + "; DROP TABLE IF EXISTS " + data.u +
                         "; CREATE TABLE " + data.t + " (A INTEGER, B INTEGER, S VARCHAR(8)); CREATE TABLE " +
                         data.u + " (B INTEGER, S VARCHAR(8));";
    for (const GenRow& row : data.tRows) script += InsertSql(data.t, row);
    for (const GenRow& row : data.uRows) script += InsertSql(data.u, row);

    // The total that the three counts must add up to; if the load itself lost rows, no comparison
    // after it would mean anything, so the test stops.
    const int all = CountRows(data, nullptr);
    ASSERT_EQ(all, tRows);
    std::vector<std::string> printed;
    std::vector<int> ours, oursNot;
    for (int i = 0; i < kPredicates; ++i) {
      Node p = gen.Predicate(3);
      // The clone and the printed text must both be taken before `p` is moved into CountRows. The
      // clone then goes under NOT, so both counts concern the same condition.
      Node copy(static_cast<CTavNode*>(p->Clone()));
      printed.push_back(PrintedSql(*p));
      ours.push_back(CountRows(data, std::move(p)));
      oursNot.push_back(CountRows(data, Not(std::move(copy))));
      // One result row per predicate: its number, the count of TRUE and the count of UNKNOWN. The
      // UNKNOWN count is taken from PostgreSQL because the engine refuses IS truth tests at
      // compile time, as MatchAndIsTruthAreRefusedAtCompile checks.
      script += " SELECT " + std::to_string(i) + ", (SELECT count(*) FROM " + data.t + " WHERE " + printed.back() +
                "), (SELECT count(*) FROM " + data.t + " WHERE (" + printed.back() + ") IS UNKNOWN);";
    }
    std::vector<PgRow> rows;
    // The whole script goes over in one call. The statements that set up the tables return no
    // rows, so what comes back is one row per predicate in the order they were generated.
    ASSERT_TRUE(pg.Query(script, &rows)) << pg.Error();
    ASSERT_EQ(rows.size(), size_t(kPredicates));
    for (int i = 0; i < kPredicates; ++i) {
      ASSERT_EQ(rows[size_t(i)].size(), 3u);
      // Column 0 is the predicate's number and is not read; the position in `rows` identifies the
      // predicate.
      const int pgTrue = std::stoi(rows[size_t(i)][1]);
      const int pgUnknown = std::stoi(rows[size_t(i)][2]);
      EXPECT_EQ(ours[size_t(i)], pgTrue) << "database " << db << ": " << printed[size_t(i)];
      // Each row is TRUE, FALSE or UNKNOWN for a condition. With 10 rows, 4 of them TRUE and 3
      // UNKNOWN, the engine's NOT must select 3. An engine that took UNKNOWN for FALSE would
      // select 6 under NOT and the sum would be 13.
      EXPECT_EQ(all, ours[size_t(i)] + oursNot[size_t(i)] + pgUnknown)
          << "database " << db << ": " << printed[size_t(i)];
    }
  }
}

}  // namespace
