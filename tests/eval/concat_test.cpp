// Tests of concatenation (result types and lengths of character, national and
// bit strings, parameter binding, NULLs, truncation, literal folding), the
// coercibility rules of its result, the character factor and the COLLATE
// clause, their prints and copies, and string results against SQLite.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tav/foundation/codes.h"
#include "tav/foundation/collation.h"
#include "tav/protocol/descarray.h"
#include "tav/sql/eval/concat.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tests/eval/querytrees.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"

namespace {

using tavtest::CMemRowSrc;
using tavtest::CurrentArea;
using tavtest::Ident;
using tavtest::Printed;
using tavtest::Str;
using tavtest::TestStatement;
using Node = std::unique_ptr<CTavNode>;

// Conditions without a named constant here. The truncation code is a warning that is looked up in
// the diagnostics area with Posted, since the call that posts it still succeeds. The other two are
// compared with the code RaisedBy answers.
constexpr TavConditionCode kTruncation = 0x2201;
constexpr TavConditionCode kNotSupported = 0x0A00;
constexpr TavConditionCode kUnknownCollation = 0xA01F;

// --- Makers --------------------------------------------------------------------------------

std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A character literal 'text' (CHARACTER of the text's length).
Node CharLit(const std::string& text) {
  // The length is taken from the text, so 'ab' is CHARACTER(2) and no padding enters a result.
  // Folding 'ab' || 'cd' can therefore be expected to give exactly four characters.
  auto* v = new CTavChar(uint32_t(text.size()));
  v->SetString(CTavUcStr(text.c_str()));
  return tavtest::Literal(v);
}
// A bit literal B'digits'.
Node BitLit(const std::string& digits) {
  // One digit is one bit of length, so B'10' has length 2 and folding it with B'01' gives length
  // 4.
  auto* v = new CTavBit(uint32_t(digits.size()));
  v->SetBin(CTavUcStr(digits.c_str()));
  return tavtest::Literal(v);
}
Node IntLit(int32_t n) { return tavtest::Int(n); }
Node Col(const char* name) { return tavtest::ColumnRef(name); }
Node Param(int32_t oneBased) { return tavtest::Param(oneBased); }
Node Null() { return std::make_unique<CTavNodeNull>(); }

// Takes both operands by value and gives up their ownership with release(), so the new node is
// then responsible for them. Nesting a call on the left or on the right builds the corresponding
// tree shape.
Node Concat(Node left, Node right) {
  auto node = std::make_unique<CTavNodeConcat>();
  node->SetLeft(left.release());
  node->SetRight(right.release());
  return node;
}
// Returns a raw pointer that the caller must place under an owner. Collate gives it to the factor
// as its right child, and the tests that use the clause alone wrap it in a unique_ptr.
CTavNodeCollate* Clause(const char* collation) {
  auto* name = new CTavNodeQualifiedName();
  name->SetName(Ident(collation, true));
  auto* clause = new CTavNodeCollate();
  clause->SetCollation(name);
  return clause;
}
// The factor holds the primary on the left and the clause on the right. Compiling turns the clause
// into a collation handle, after which the right child is gone.
Node Collate(Node primary, const char* collation) {
  auto node = std::make_unique<CTavNodeCharFactor>();
  node->SetLeft(primary.release());
  node->SetRight(Clause(collation));
  return node;
}

// Looked up anew on each call. Tests that compare against it check first that it is not null where
// a failed lookup on both sides would otherwise look like a match.
const CTavCollation* Latin() { return TavGetCollation("latin_ci"); }

// Searches the whole area rather than its last entry, because a warning may be followed or
// preceded by other conditions.
bool Posted(const CTavDDA& area, TavConditionCode code) {
  for (int32_t i = 0; i < area.Count(); ++i)
    if (area.Code(i) == code) return true;
  return false;
}

// Here n is the maximum length, not the length of a value. The result has no value and so counts
// as NULL until SetString is called.
CTavChar VarChar(uint32_t n) {
  CTavChar c(n);
  c.SetVarying();
  return c;
}
CTavChar National(uint32_t n) {
  CTavChar c(n);
  c.SetNational();
  return c;
}
CTavBit BitVarying(uint32_t n) {
  CTavBit b(n);
  b.SetVarying();
  return b;
}
// A column type declared with the latin_ci collation.
CTavChar LatinChar(uint32_t n) {
  CTavChar c(n);
  c.SetCollation(Latin());
  c.SetCoercibility(kTavImplicit);
  return c;
}

// Source "T" with a column of each type the tests combine; a diagnostics area
// with parameter descriptors is current.
struct Columns {
  // The order of this list is a contract with the tests that build rows by position: C10 is 0, V20
  // is 1, C200 is 3, C100 is 4, L10 is 11 and NN is 12. A column added in the middle shifts those
  // indexes, and rows need thirteen values.
  Columns() {
    TavCreateParams(area.area, 2);
    auto* list = tavtest::MakeColumns({{"C10", &c10},
                                       {"V20", &v20},
                                       {"N5", &n5},
                                       {"C200", &c200},
                                       {"C100", &c100},
                                       {"C256", &c256},
                                       {"B8", &b8},
                                       {"BV16", &bv16},
                                       {"B2000", &b2000},
                                       {"B100", &b100},
                                       {"I", &integer},
                                       {"L10", &l10},
                                       {"NN", &c10}});
    // NN is the last column and shares its type with C10, so the two differ in nullability alone.
    // It must stay last for this line to reach it.
    list->At(list->Count() - 1).SetNullable(0);
    t = st.AddSource("T", list, &n);
    st.PushScope({n});
  }
  // The destructor body runs before the members are destroyed, so the statement and the descriptor
  // area are both still alive when the parameters are detached from each other.
  ~Columns() { st.Statement().Parameters()->DetachAll(); }

  // Compiles `node`; the executable node (null on a condition) and the code.
  Node Compile(CTavNode& node, CTavColDsc* column, TavConditionCode* code) {
    // The reset happens inside the lambda, so the new node has an owner as soon as the compile
    // returns it. The compile context ends with this function, so an executable node must not
    // depend on it later.
    Node exec;
    CTavCompileContext cc;
    *code = RaisedBy([&] { exec.reset(node.CompileValue(column, st.Context(), &cc)); });
    return exec;
  }
  // Indexes from zero, while Param counts from one: the descriptor of Param(1) is ParamDesc(0).
  CTavParamDesc* ParamDesc(int32_t i) { return TavGetParam(area.area, i); }

  CTavChar c10{10}, c200{200}, c100{100}, c256{256};
  CTavChar v20 = VarChar(20);
  CTavChar n5 = National(5);
  CTavChar l10 = LatinChar(10);
  CTavBit b8{8}, b2000{2000}, b100{100};
  CTavBit bv16 = BitVarying(16);
  CTavInteger integer;
  // Declared before the statement, so it is constructed first and destroyed last. The type members
  // above come earlier still, because the constructor body passes their addresses to the column
  // list.
  CurrentArea area;
  TestStatement st;
  CMemRowSrc* t = nullptr;
  int32_t n = -1;
};

// --- Result types ---------------------------------------------------------------------------

TEST(Concat, ResultTypesOfCharacterAndBitOperands) {
  // The expected lengths add up and then stop at a cap: 10 + 20 gives 30, 200 + 100 gives 256 and
  // 2000 + 100 bits give 2048. A parameter gets what its neighbour leaves of the cap: 256 - 10 =
  // 246, 256 - 256 = 0, and 2048 - 8 = 2040 for bits. Two operands without a type leave nothing to
  // derive one from and are refused.
  struct Case {
    const char* name;
    std::function<Node()> left, right;
    TavConditionCode code;
    int32_t typeCode;  // of the result
    int32_t length;
    int32_t paramTypeCode;  // of parameter 1 when one is bound, else 0
    int32_t paramLength;
  } const cases[] = {
      {"char with char", [] { return Col("C10"); }, [] { return Col("C10"); }, 0, kTavTypeChar, 20, 0, 0},
      {"char with varchar", [] { return Col("C10"); }, [] { return Col("V20"); }, 0, kTavTypeVarchar, 30, 0, 0},
      {"national with char", [] { return Col("N5"); }, [] { return Col("C10"); }, 0, kTavTypeChar, 15, 0, 0},
      {"long strings cap at 256", [] { return Col("C200"); }, [] { return Col("C100"); }, 0, kTavTypeChar, 256, 0, 0},
      {"bit with bit", [] { return Col("B8"); }, [] { return Col("B8"); }, 0, kTavTypeBit, 16, 0, 0},
      {"bit with bit varying", [] { return Col("B8"); }, [] { return Col("BV16"); }, 0, kTavTypeBitVarying, 24, 0, 0},
      {"long bit strings cap at 2048", [] { return Col("B2000"); }, [] { return Col("B100"); }, 0, kTavTypeBit, 2048, 0, 0},
      {"parameter before char(10)", [] { return Param(1); }, [] { return Col("C10"); }, 0, kTavTypeVarchar, 256, kTavTypeVarchar, 246},
      {"parameter after char(10)", [] { return Col("C10"); }, [] { return Param(1); }, 0, kTavTypeVarchar, 256, kTavTypeVarchar, 246},
      {"parameter beside char(256)", [] { return Param(1); }, [] { return Col("C256"); }, 0, kTavTypeVarchar, 256, kTavTypeVarchar, 0},
      {"parameter beside bit(8)", [] { return Col("B8"); }, [] { return Param(1); }, 0, kTavTypeBitVarying, 2048, kTavTypeBitVarying, 2040},
      {"NULL beside char", [] { return CharLit("ab"); }, [] { return Null(); }, 0, kTavTypeVarchar, 256, 0, 0},
      {"char with bit", [] { return CharLit("abc"); }, [] { return BitLit("1"); }, kTavErrDataTypesMismatch, 0, 0, 0, 0},
      {"number with char", [] { return IntLit(1); }, [] { return CharLit("a"); }, kTavErrDataTypesMismatch, 0, 0, 0, 0},
      {"integer column with char", [] { return Col("I"); }, [] { return Col("C10"); }, kTavErrDataTypesMismatch, 0, 0, 0, 0},
      {"parameter beside a number", [] { return Param(1); }, [] { return IntLit(1); }, kTavErrDataTypesMismatch, 0, 0, 0, 0},
      {"two parameters", [] { return Param(1); }, [] { return Param(2); }, kTavErrParamWrongPlace, 0, 0, 0, 0},
      {"two NULLs", [] { return Null(); }, [] { return Null(); }, kTavErrParamWrongPlace, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Columns db;
    Node tree = Concat(c.left(), c.right());
    // The descriptor starts with a name so that the later check for an empty name proves that the
    // compile replaced it. A concatenation has no column name of its own.
    CTavColDsc column(Ident("stale"));
    TavConditionCode code = 0;
    Node exec = db.Compile(*tree, &column, &code);
    EXPECT_EQ(code, c.code) << c.name;
    // A failed compile must leave neither a node nor a type behind. The remaining fields of such a
    // case are zero and are not looked at.
    if (c.code) {
      EXPECT_EQ(exec, nullptr) << c.name;
      EXPECT_EQ(column.Type(), nullptr) << c.name;
      continue;
    }
    // These are assertions rather than expectations because the lines below go through the
    // pointers.
    ASSERT_NE(exec, nullptr) << c.name;
    ASSERT_NE(column.Type(), nullptr) << c.name;
    EXPECT_EQ(column.Type()->TypeCode(), c.typeCode) << c.name;
    EXPECT_EQ(column.Type()->Length(), c.length) << c.name;
    EXPECT_EQ(column.SecondFlag(), 0) << c.name;
    EXPECT_EQ(column.Name().Length(), 0) << c.name;
    EXPECT_EQ(exec->Kind(), kTavKindConcat) << c.name;
    ASSERT_NE(exec->Value(), nullptr) << c.name;
    EXPECT_EQ(exec->Value()->TypeCode(), c.typeCode) << c.name;
    // A zero type code marks the cases without a bound parameter. Otherwise the compile must have
    // put a value of the derived type into the first parameter descriptor.
    if (c.paramTypeCode) {
      const CTavValue* bound = db.ParamDesc(0)->Value();
      ASSERT_NE(bound, nullptr) << c.name;
      EXPECT_EQ(bound->TypeCode(), c.paramTypeCode) << c.name;
      EXPECT_EQ(bound->Length(), c.paramLength) << c.name;
    }
  }
}

// Both columns are CHARACTER(10), so nothing but their nullability can change the outcome. One
// nullable side is enough, since a NULL on either side makes the result NULL.
TEST(Concat, ResultIsNullableWhenEitherOperandIs) {
  struct Case {
    const char* name;
    const char* left;
    const char* right;
    int32_t nullable;
  } const cases[] = {
      {"both not null", "NN", "NN", 0},
      {"left nullable", "C10", "NN", 1},
      {"right nullable", "NN", "C10", 1},
  };
  for (const auto& c : cases) {
    Columns db;
    Node tree = Concat(Col(c.left), Col(c.right));
    CTavColDsc column;
    TavConditionCode code = 0;
    Node exec = db.Compile(*tree, &column, &code);
    ASSERT_EQ(code, 0u) << c.name;
    EXPECT_EQ(column.Nullable(), c.nullable) << c.name;
  }
}

// Compiling builds a separate executable node. The operator and the result value belong to that
// node, while the parse tree keeps its printed form and holds neither, so it can still be printed
// or copied afterwards.
TEST(Concat, CompileLeavesTheParseTreeUnchanged) {
  Columns db;
  Node tree = Concat(Col("C10"), CharLit("x"));
  const std::u16string before = Printed(*tree);
  CTavColDsc column;
  TavConditionCode code = 0;
  Node exec = db.Compile(*tree, &column, &code);
  ASSERT_EQ(code, 0u);
  EXPECT_EQ(Printed(*tree), before);
  EXPECT_EQ(tree->Value(), nullptr);
  EXPECT_EQ(tree->Operator(), nullptr);
  EXPECT_NE(exec->Operator(), nullptr);
}

// --- Evaluation --------------------------------------------------------------------------------

// Rows of T for the evaluation tests; column order as in Columns.
void AddRow(CMemRowSrc& t, const char* c10, const char* v20) {
  // A null pointer leaves the fresh value unset, which makes the cell NULL. An empty string would
  // instead give a cell that has a value.
  auto text = [](const char* s, CTavValue* v) -> CTavValue* {
    if (s) v->SetString(CTavUcStr(s));
    return v;
  };
  CTavChar v = VarChar(20);
  // Cells follow the column order of Columns. Only C10 and V20 can receive text; the other eleven
  // stay NULL, which is why a test that reads L10 from such a row expects a NULL result.
  t.AddRow({text(c10, new CTavChar(10)), text(v20, v.Clone()), new CTavChar(5), new CTavChar(200),
            new CTavChar(100), new CTavChar(256), new CTavBit(8), new CTavBit(16), new CTavBit(2000),
            new CTavBit(100), new CTavInteger(), new CTavChar(10), new CTavChar(10)});
}

// Keeps NULL apart from the empty string: a null pointer or a NULL value gives nullopt, and a
// value without characters gives an empty string.
std::optional<std::u16string> Text(const CTavValue* v) {
  if (!v || v->IsNull()) return std::nullopt;
  CTavUcStr out;
  v->GetString(&out);
  return Str(out);
}

TEST(Concat, EvaluatesPaddedLeftAndNullOperands) {
  // CHARACTER(10) holding "ab" takes part with its 8 padding blanks, so with "xy" on its right the
  // result has 10 + 2 = 12 characters. A varying "xy" on the left adds just its 2 characters, and
  // the blanks then come at the end from the fixed right operand.
  struct Case {
    const char* name;
    std::function<Node()> make;
    std::optional<std::u16string> expected;
  } const cases[] = {
      {"fixed left is padded", [] { return Concat(Col("C10"), Col("V20")); }, u"ab        xy"},
      {"varying left is not padded", [] { return Concat(Col("V20"), Col("C10")); }, u"xyab        "},
      {"literal with column", [] { return Concat(CharLit("<"), Col("V20")); }, u"<xy"},
      {"NULL column on the right", [] { return Concat(CharLit("ab"), Col("L10")); }, std::nullopt},
      {"NULL keyword on the right", [] { return Concat(Col("V20"), Null()); }, std::nullopt},
  };
  for (const auto& c : cases) {
    Columns db;
    CTavNodeNull nothing;
    Node tree = c.make();
    CTavColDsc column;
    TavConditionCode code = 0;
    Node exec = db.Compile(*tree, &column, &code);
    ASSERT_EQ(code, 0u) << c.name;
    db.t->AddRow({});
    AddRow(*db.t, "ab", "xy");
    ASSERT_EQ(db.t->Open(nullptr), 1);
    ASSERT_EQ(db.t->First(), 1);  // the empty row: every column NULL
    // Evaluation reads the row the source stands on, so the source has to be moved to the filled
    // row before the node is evaluated.
    ASSERT_EQ(db.t->Next(), 1);
    CTavValue* value = nullptr;
    EXPECT_EQ(RaisedBy([&] { value = exec->Evaluate(db.st.Context()); }), 0u) << c.name;
    // The answer is the node's own value, also when the result is NULL. The caller must not delete
    // it and has to read it before the next evaluation overwrites it.
    EXPECT_EQ(value, exec->Value()) << c.name;
    EXPECT_EQ(Text(value), c.expected) << c.name;
  }
}

// A value expression that fails whenever it is evaluated.
class CFailingNode : public CTavNode {
 public:
  CFailingNode* Clone() const override { return new CFailingNode(); }
  // Reports CHARACTER(3) so that the concatenation accepts it beside a character operand and
  // compiles. The failure is thereby kept for evaluation, which is the moment the test observes.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext*, CTavCompileContext*) override {
    CTavChar type(3);
    column->SetType(&type);
    return new CFailingNode();
  }
  CTavValue* Evaluate(CTavExecContext*) override {
    // Counted before the condition is raised, so an evaluation that fails is counted too.
    ++evaluations;
    return TavThrow(kNotSupported, 0, nullptr), nullptr;
  }
  // Shared by all instances because compiling returns a new node that the test has no pointer to.
  // A test must set it to zero before it counts.
  static inline int evaluations = 0;
};

// The first row has NULL in C10, so the result is known without the right operand and its failure
// must not surface. The second row has "ab" there, which makes the right operand necessary and
// lets its condition through.
TEST(Concat, NullLeftOperandSkipsTheRightOperand) {
  Columns db;
  Node tree = Concat(Col("C10"), std::make_unique<CFailingNode>());
  CTavColDsc column;
  TavConditionCode code = 0;
  Node exec = db.Compile(*tree, &column, &code);
  ASSERT_EQ(code, 0u);
  AddRow(*db.t, nullptr, "xy");
  AddRow(*db.t, "ab", "xy");
  ASSERT_EQ(db.t->Open(nullptr), 1);
  ASSERT_EQ(db.t->First(), 1);
  CFailingNode::evaluations = 0;
  CTavValue* value = nullptr;
  EXPECT_EQ(RaisedBy([&] { value = exec->Evaluate(db.st.Context()); }), 0u);
  EXPECT_EQ(Text(value), std::nullopt);
  EXPECT_EQ(CFailingNode::evaluations, 0);
  // With a left value the right operand is evaluated, and its failure passes.
  ASSERT_EQ(db.t->Next(), 1);
  EXPECT_EQ(RaisedBy([&] { exec->Evaluate(db.st.Context()); }), kNotSupported);
  EXPECT_EQ(CFailingNode::evaluations, 1);
}

TEST(Concat, CharacterResultBeyond256IsCutAndWarned) {
  // What counts is the length including padding. "a" in CHARACTER(200) brings 200 characters and
  // "b" in CHARACTER(100) brings 100, so 300 are cut to 256 with a warning. In the other case 10
  // padded characters and 1 varying one give 11, and nothing is cut.
  struct Case {
    const char* name;
    const char* left;
    const char* right;
    std::string leftText, rightText;
    size_t length;
    bool warned;
  } const cases[] = {
      {"fixed 200 and 100", "C200", "C100", "a", "b", 256, true},
      {"fixed 10 and varying 20", "C10", "V20", "a", "b", 11, false},
  };
  for (const auto& c : cases) {
    Columns db;
    Node tree = Concat(Col(c.left), Col(c.right));
    CTavColDsc column;
    TavConditionCode code = 0;
    Node exec = db.Compile(*tree, &column, &code);
    ASSERT_EQ(code, 0u) << c.name;
    std::vector<CTavValue*> row;
    for (int32_t i = 0; i < db.t->Columns()->Count(); ++i) {
      // Cloning the column's type gives a NULL cell of the right type and length. The two operand
      // cells get their text afterwards.
      std::unique_ptr<CTavValue> v(db.t->Columns()->At(i).Type()->Clone());
      row.push_back(v.release());
    }
    // Positions of the operand columns in the list of Columns: C200 is 3 and C10 is 0 on the left,
    // C100 is 4 and V20 is 1 on the right.
    const int32_t li = c.left == std::string("C200") ? 3 : 0;
    const int32_t ri = c.right == std::string("C100") ? 4 : 1;
    row[size_t(li)]->SetString(CTavUcStr(c.leftText.c_str()));
    row[size_t(ri)]->SetString(CTavUcStr(c.rightText.c_str()));
    db.t->AddRow({row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7], row[8], row[9],
                  row[10], row[11], row[12]});
    ASSERT_EQ(db.t->Open(nullptr), 1);
    ASSERT_EQ(db.t->First(), 1);
    // Counted after the compile, so growth beyond this number can come only from the evaluation.
    const int32_t before = db.area.area.Count();
    CTavValue* value = nullptr;
    EXPECT_EQ(RaisedBy([&] { value = exec->Evaluate(db.st.Context()); }), 0u) << c.name;
    ASSERT_TRUE(Text(value).has_value()) << c.name;
    EXPECT_EQ(Text(value)->size(), c.length) << c.name;
    EXPECT_EQ(Text(value)->substr(0, 1), U(c.leftText)) << c.name;
    EXPECT_EQ(db.area.area.Count() > before && Posted(db.area.area, kTruncation), c.warned) << c.name;
  }
}

// 150 + 150 characters make 300, of which 256 fit: all 150 of the left operand and the first 106
// of the right. The routine still fills and returns the result, since the cut is a warning and not
// a failure.
TEST(ConcatRoutines, CharacterConcatenationCutsAndWarnsWhileEvaluationGoesOn) {
  CurrentArea area;
  CTavChar left = VarChar(200), right = VarChar(200);
  left.SetString(CTavUcStr(std::string(150, 'x').c_str()));
  right.SetString(CTavUcStr(std::string(150, 'y').c_str()));
  CTavChar result = VarChar(256);
  CTavValue* answer = nullptr;
  EXPECT_EQ(RaisedBy([&] { answer = TavConcatChar(&result, &left, &right); }), 0u);
  ASSERT_EQ(answer, &result);
  EXPECT_EQ(*Text(&result), U(std::string(150, 'x') + std::string(106, 'y')));
  EXPECT_TRUE(Posted(area.area, kTruncation));
}

// The declared lengths add up to 512, but the values have 4 characters. The warning has to follow
// the actual lengths; otherwise long varying columns would be warned about on every row.
TEST(ConcatRoutines, VaryingOperandsWithinTheLimitAreNotWarned) {
  CurrentArea area;
  CTavChar left = VarChar(256), right = VarChar(256);
  left.SetString(CTavUcStr("ab"));
  right.SetString(CTavUcStr("cd"));
  CTavChar result = VarChar(256);
  EXPECT_EQ(RaisedBy([&] { TavConcatChar(&result, &left, &right); }), 0u);
  EXPECT_EQ(*Text(&result), u"abcd");
  EXPECT_FALSE(Posted(area.area, kTruncation));
}

TEST(ConcatRoutines, BitConcatenationJoinsTheBits) {
  CurrentArea area;
  // 3 bits and 4 bits give 7, and the varying result of length 11 keeps 7 instead of being filled
  // up. The right operand is declared with 8 bits but contributes the 4 it holds.
  CTavBit left(3), right = BitVarying(8), result = BitVarying(11);
  left.SetBin(CTavUcStr("101"));
  right.SetBin(CTavUcStr("0011"));
  ASSERT_EQ(TavConcatBit(&result, &left, &right), &result);
  CTavUcStr digits;
  ASSERT_EQ(result.GetBin(&digits), 1);
  EXPECT_EQ(Str(digits), u"1010011");
  // A NULL operand (or a missing one) gives NULL.
  CTavBit null(4);
  ASSERT_EQ(TavConcatBit(&result, &left, &null), &result);
  EXPECT_TRUE(result.IsNull());
  ASSERT_EQ(TavConcatBit(&result, nullptr, &right), &result);
  EXPECT_TRUE(result.IsNull());
  // Cut to a fixed result's length, with a warning.
  CTavBit narrow(4);
  // The fixed result has room for 4 of the 7 bits, so it takes 101 from the left operand and a
  // single 0 from the right one.
  ASSERT_EQ(TavConcatBit(&narrow, &left, &right), &narrow);
  ASSERT_EQ(narrow.GetBin(&digits), 1);
  EXPECT_EQ(Str(digits), u"1010");
  EXPECT_TRUE(Posted(area.area, kTruncation));
}

// The operators check the left operand, the right operand and the result separately, so each
// position is tried with a wrong type. The operands all have values, so that NULL handling cannot
// answer before the type check.
TEST(ConcatRoutines, OperandsOfTheWrongFamilyRaiseMismatch) {
  CTavChar text(2);
  text.SetString(CTavUcStr("ab"));
  CTavBit bits(2);
  bits.SetBin(CTavUcStr("10"));
  CTavDouble number;
  number.SetValue(1);
  CTavChar charResult = VarChar(10);
  CTavBit bitResult = BitVarying(10);
  CTavOpConcatChar charOp;
  CTavOpConcatBit bitOp;
  EXPECT_EQ(RaisedBy([&] { charOp.Apply(&charResult, &text, &bits); }), kTavErrDataTypesMismatch);
  EXPECT_EQ(RaisedBy([&] { charOp.Apply(&charResult, &number, &text); }), kTavErrDataTypesMismatch);
  EXPECT_EQ(RaisedBy([&] { charOp.Apply(&bitResult, &text, &text); }), kTavErrDataTypesMismatch);
  EXPECT_EQ(RaisedBy([&] { bitOp.Apply(&bitResult, &bits, &text); }), kTavErrDataTypesMismatch);
  EXPECT_EQ(RaisedBy([&] { bitOp.Apply(&charResult, &bits, &bits); }), kTavErrDataTypesMismatch);
  // Without a result to fill, the operator answers null and does not raise a mismatch.
  EXPECT_EQ(charOp.Apply(nullptr, &text, &text), nullptr);
}

// When both operands are literals, the compile evaluates them and returns a literal in place of
// the concatenation. The type stays fixed and its length is the sum, 2 + 2 = 4, for characters and
// for bits alike.
TEST(Concat, TwoLiteralsFoldIntoALiteral) {
  struct Case {
    const char* name;
    std::function<Node()> make;
    std::u16string text;
    int32_t typeCode;
  } const cases[] = {
      {"characters", [] { return Concat(CharLit("ab"), CharLit("cd")); }, u"abcd", kTavTypeChar},
      {"bits", [] { return Concat(BitLit("10"), BitLit("01")); }, u"1001", kTavTypeBit},
  };
  for (const auto& c : cases) {
    Columns db;
    Node tree = c.make();
    CTavColDsc column;
    TavConditionCode code = 0;
    Node exec = db.Compile(*tree, &column, &code);
    ASSERT_EQ(code, 0u) << c.name;
    ASSERT_NE(exec, nullptr) << c.name;
    EXPECT_EQ(exec->Kind(), kTavKindLiteral) << c.name;
    EXPECT_EQ(Printed(*exec), u"Literal") << c.name;
    CTavValue* value = exec->Evaluate(db.st.Context());
    ASSERT_NE(value, nullptr) << c.name;
    EXPECT_EQ(value->TypeCode(), c.typeCode) << c.name;
    CTavUcStr out;
    // A bit value is read as digits through GetBin, which the base class pointer does not offer
    // here, so the type is checked before the cast.
    if (value->IsBit())
      static_cast<CTavBit*>(value)->GetBin(&out);
    else
      value->GetString(&out);
    EXPECT_EQ(Str(out), c.text) << c.name;
    EXPECT_EQ(column.Type()->Length(), 4) << c.name;
  }
}

// Folding does the work of evaluation during the compile, so the warning is posted there while the
// compile still succeeds. From 200 + 100 characters the literal keeps all 200 of the left and 56
// of the right.
TEST(Concat, FoldedTruncationIsWarnedAtCompile) {
  Columns db;
  Node tree = Concat(CharLit(std::string(200, 'a')), CharLit(std::string(100, 'b')));
  CTavColDsc column;
  TavConditionCode code = 0;
  Node exec = db.Compile(*tree, &column, &code);
  ASSERT_EQ(code, 0u);
  EXPECT_TRUE(Posted(db.area.area, kTruncation));
  EXPECT_EQ(Text(exec->Evaluate(db.st.Context())), U(std::string(200, 'a') + std::string(56, 'b')));
}

// --- Coercibility ----------------------------------------------------------------------------

TEST(Concat, ResultCollationFollowsTheCoercibilityRules) {
  ASSERT_NE(Latin(), nullptr);
  // The collation expected of columns that were declared without one. It is asked for by name
  // instead of being written down, so the test does not depend on which collation is active.
  const std::u16string active = Str(CTavUcStr(TavActiveCollationName()));
  // An explicit collation wins over an implicit one, and an implicit one over a coercible operand,
  // whichever side it is on. Two different implicit collations cancel out to a coercible result
  // without a condition, while two different explicit ones are a conflict that stops the compile.
  struct Case {
    const char* name;
    std::function<Node()> left, right;
    TavConditionCode code;
    int32_t coercibility;
    const char16_t* collation;  // null: not checked (no collation)
  } const cases[] = {
      {"coercible with coercible", [] { return CharLit("a"); }, [] { return CharLit("b"); }, 0, kTavCoercible, nullptr},
      {"coercible with implicit", [] { return CharLit("a"); }, [] { return Col("L10"); }, 0, kTavImplicit, u"latin_ci"},
      {"implicit with coercible", [] { return Col("L10"); }, [] { return CharLit("a"); }, 0, kTavImplicit, u"latin_ci"},
      {"implicit with the same implicit", [] { return Col("C10"); }, [] { return Col("V20"); }, 0, kTavImplicit, u""},
      {"two different implicit", [] { return Col("C10"); }, [] { return Col("L10"); }, 0, kTavCoercible, nullptr},
      {"implicit with explicit", [] { return Col("C10"); }, [] { return Collate(Col("V20"), "latin_ci"); }, 0, kTavExplicit, u"latin_ci"},
      {"explicit with implicit", [] { return Collate(Col("C10"), "latin_ci"); }, [] { return Col("V20"); }, 0, kTavExplicit, u"latin_ci"},
      {"explicit with coercible", [] { return Collate(Col("C10"), "latin_ci"); }, [] { return CharLit("a"); }, 0, kTavExplicit, u"latin_ci"},
      {"explicit over another implicit", [] { return Col("L10"); }, [] { return Collate(CharLit("a"), "unicode"); }, 0, kTavExplicit, u"unicode"},
      {"the same explicit twice", [] { return Collate(Col("C10"), "latin_ci"); }, [] { return Collate(CharLit("a"), "latin_ci"); }, 0, kTavExplicit, u"latin_ci"},
      {"two different explicit", [] { return Collate(CharLit("a"), "latin_ci"); }, [] { return Collate(CharLit("b"), "unicode"); }, kTavErrCollateConflict, 0, nullptr},
      {"two different explicit, reversed", [] { return Collate(Col("C10"), "unicode"); }, [] { return Collate(Col("V20"), "latin_ci"); }, kTavErrCollateConflict, 0, nullptr},
  };
  for (const auto& c : cases) {
    Columns db;
    Node tree = Concat(c.left(), c.right());
    CTavColDsc column;
    TavConditionCode code = 0;
    Node exec = db.Compile(*tree, &column, &code);
    EXPECT_EQ(code, c.code) << c.name;
    if (c.code) {
      EXPECT_EQ(exec, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(exec, nullptr) << c.name;
    auto* type = static_cast<const CTavChar*>(column.Type());
    EXPECT_EQ(type->Coercibility(), c.coercibility) << c.name;
    if (c.collation) {
      // A case whose collation text has no characters stands for the active collation, whose name
      // is known only at run time.
      const std::u16string expected = *c.collation ? std::u16string(c.collation) : active;
      EXPECT_EQ(Str(type->CollationName()), expected) << c.name;
    }
    // The value computed for a row carries the same collation.
    AddRow(*db.t, "ab", "xy");
    ASSERT_EQ(db.t->Open(nullptr), 1);
    ASSERT_EQ(db.t->First(), 1);
    CTavValue* value = nullptr;
    EXPECT_EQ(RaisedBy([&] { value = exec->Evaluate(db.st.Context()); }), 0u) << c.name;
    // Cases that read L10 give NULL for this row, because AddRow leaves that column unset, so
    // there is no collated text to look at. Among the others, the explicit ones must show their
    // collation on the value as well as in the descriptor.
    if (value && !value->IsNull() && c.coercibility == kTavExplicit) {
      auto* text = static_cast<const CTavChar*>(value);
      EXPECT_EQ(text->Coercibility(), kTavExplicit) << c.name;
      EXPECT_EQ(Str(text->CollationName()), std::u16string(c.collation)) << c.name;
    }
  }
}

// --- Character factor and COLLATE ---------------------------------------------------------------

TEST(CharFactor, CompileGivesTheDescriptorAnExplicitCollation) {
  Columns db;
  Node tree = Collate(Col("C10"), "latin_ci");
  CTavColDsc column;
  TavConditionCode code = 0;
  Node exec = db.Compile(*tree, &column, &code);
  ASSERT_EQ(code, 0u);
  ASSERT_NE(exec, nullptr);
  EXPECT_EQ(exec->Kind(), kTavKindCharFactor);
  auto* factor = static_cast<CTavNodeCharFactor*>(exec.get());
  EXPECT_EQ(factor->Collation(), Latin());
  // The clause has been resolved into the handle checked above, so the executable factor needs no
  // name lookup for each row.
  EXPECT_EQ(factor->Right(), nullptr);
  // The primary's own descriptor is handed on, its type now explicit.
  EXPECT_EQ(Str(column.Name().Name()), u"C10");
  auto* type = static_cast<const CTavChar*>(column.Type());
  EXPECT_EQ(type->TypeCode(), kTavTypeChar);
  EXPECT_EQ(type->Length(), 10);
  EXPECT_EQ(type->Coercibility(), kTavExplicit);
  EXPECT_EQ(type->Collation(), Latin());
  // The compiled factor prints its primary only.
  EXPECT_EQ(Printed(*exec), Printed(*factor->Left()));
}

// A parameter alone gives no type to derive from, so the factor chooses the full 256 characters.
// Beside a fixed operand in a concatenation it would get only the remainder, such as 246 next to
// CHARACTER(10).
TEST(CharFactor, ParameterPrimaryIsBoundAsNullableVarchar256) {
  Columns db;
  Node tree = Collate(Param(1), "latin_ci");
  CTavColDsc column;
  TavConditionCode code = 0;
  Node exec = db.Compile(*tree, &column, &code);
  ASSERT_EQ(code, 0u);
  const CTavValue* bound = db.ParamDesc(0)->Value();
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->TypeCode(), kTavTypeVarchar);
  EXPECT_EQ(bound->Length(), 256);
  EXPECT_EQ(db.ParamDesc(0)->Mode(), 1);
  ASSERT_NE(column.Type(), nullptr);
  EXPECT_EQ(column.Type()->TypeCode(), kTavTypeVarchar);
  EXPECT_EQ(column.Type()->Length(), 256);
  EXPECT_EQ(static_cast<const CTavChar*>(column.Type())->Coercibility(), kTavExplicit);
}

TEST(CharFactor, CompileConditions) {
  // A collation applies to characters only, so numeric and bit primaries are refused as a type
  // mismatch. The other two cases have a valid primary and fail on the clause itself, by an
  // undefined name or by its absence.
  struct Case {
    const char* name;
    std::function<Node()> make;
    TavConditionCode code;
  } const cases[] = {
      {"numeric primary", [] { return Collate(IntLit(1), "latin_ci"); }, kTavErrDataTypesMismatch},
      {"bit primary", [] { return Collate(Col("B8"), "latin_ci"); }, kTavErrDataTypesMismatch},
      {"undefined collation", [] { return Collate(Col("C10"), "no_such_collation"); }, kUnknownCollation},
      {"factor without a clause",
       [] {
         // Built by hand because the Collate maker adds a clause in all cases.
         auto node = std::make_unique<CTavNodeCharFactor>();
         node->SetLeft(Col("C10").release());
         return Node(std::move(node));
       },
       kNotSupported},
  };
  for (const auto& c : cases) {
    Columns db;
    Node tree = c.make();
    CTavColDsc column(Ident("stale"));
    TavConditionCode code = 0;
    Node exec = db.Compile(*tree, &column, &code);
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(exec, nullptr) << c.name;
    EXPECT_EQ(column.Type(), nullptr) << c.name;
  }
}

// Compiles the same column twice, once below a factor and once directly. The direct node gives a
// view of the operand's value before and after the factor has run, which would reveal a collation
// written into it in place.
TEST(CharFactor, EvaluationCopiesAndLeavesTheOperandsValueAlone) {
  Columns db;
  Node factorTree = Collate(Col("L10"), "unicode");
  Node directTree = Col("L10");
  CTavColDsc column;
  TavConditionCode code = 0;
  Node factor = db.Compile(*factorTree, &column, &code);
  ASSERT_EQ(code, 0u);
  Node direct = db.Compile(*directTree, &column, &code);
  ASSERT_EQ(code, 0u);
  CTavChar l10 = LatinChar(10);
  l10.SetString(CTavUcStr("Mixed"));
  std::vector<CTavValue*> row;
  // Index 11 is L10, the column both trees read. It gets the prepared text with its latin_ci
  // collation; the remaining cells are NULL clones of their types.
  for (int32_t i = 0; i < db.t->Columns()->Count(); ++i)
    row.push_back(i == 11 ? l10.Clone() : db.t->Columns()->At(i).Type()->Clone());
  db.t->AddRow({row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7], row[8], row[9], row[10],
                row[11], row[12]});
  db.t->AddRow({new CTavChar(10), new CTavChar(20), new CTavChar(5), new CTavChar(200), new CTavChar(100),
                new CTavChar(256), new CTavBit(8), new CTavBit(16), new CTavBit(2000), new CTavBit(100),
                new CTavInteger(), new CTavChar(10), new CTavChar(10)});
  ASSERT_EQ(db.t->Open(nullptr), 1);
  ASSERT_EQ(db.t->First(), 1);
  const CTavChar* before = static_cast<const CTavChar*>(direct->Evaluate(db.st.Context()));
  // Copied out as plain values now, because the direct node answers with the same object on its
  // next evaluation. Comparing through the old pointer would compare that object with itself.
  const int32_t coercibility = before->Coercibility();
  const CTavCollation* collation = before->Collation();
  auto* collated = static_cast<const CTavChar*>(factor->Evaluate(db.st.Context()));
  auto* plain = static_cast<const CTavChar*>(direct->Evaluate(db.st.Context()));
  ASSERT_NE(collated, plain);
  EXPECT_EQ(collated, factor->Value());
  EXPECT_EQ(Text(collated), Text(plain));
  EXPECT_EQ(collated->Collation(), TavGetCollation("unicode"));
  EXPECT_EQ(collated->Coercibility(), kTavExplicit);
  EXPECT_EQ(plain->Collation(), collation);
  EXPECT_EQ(plain->Coercibility(), coercibility);
  EXPECT_NE(plain->Coercibility(), kTavExplicit);
  // NULL stays NULL.
  ASSERT_EQ(db.t->Next(), 1);
  // The factor must answer with a value that is NULL, not with a null pointer, since callers go
  // straight through the result.
  EXPECT_TRUE(factor->Evaluate(db.st.Context())->IsNull());
}

// A type that is not character, a descriptor without a type and a missing descriptor all raise the
// same condition. The lookup does not need the second argument, which is null in the successful
// call too.
TEST(Collate, LookupNeedsACharacterColumn) {
  std::unique_ptr<CTavNodeCollate> clause(Clause("latin_ci"));
  CTavChar text(3);
  CTavDouble number;
  CTavColDsc character(Ident("A"), &text);
  CTavColDsc numeric(Ident("N"), &number);
  CTavColDsc untyped(Ident("U"));
  const CTavCollation* found = nullptr;
  EXPECT_EQ(RaisedBy([&] { found = clause->LookupCollation(&character, nullptr); }), 0u);
  EXPECT_EQ(found, Latin());
  EXPECT_EQ(RaisedBy([&] { clause->LookupCollation(&numeric, nullptr); }), kTavErrCollateNotCharacter);
  EXPECT_EQ(RaisedBy([&] { clause->LookupCollation(&untyped, nullptr); }), kTavErrCollateNotCharacter);
  EXPECT_EQ(RaisedBy([&] { clause->LookupCollation(nullptr, nullptr); }), kTavErrCollateNotCharacter);
  // A name too long for the loader is refused rather than cut.
  std::unique_ptr<CTavNodeCollate> longName(Clause(std::string(200, 'x').c_str()));
  EXPECT_EQ(RaisedBy([&] { longName->LookupCollation(&character, nullptr); }), kUnknownCollation);
  // A clause whose collation name was never set is a different condition from one whose name is
  // unknown.
  CTavNodeCollate empty;
  EXPECT_EQ(RaisedBy([&] { empty.LookupCollation(&character, nullptr); }), kNotSupported);
}

// --- Print, kind and copies ------------------------------------------------------------------

TEST(ConcatPrint, PrintFormsAndKinds) {
  // None of these trees is compiled, so the columns A and B need not exist. The clause prints its
  // own leading blank, which lets the factor simply print its two children one after the other. A
  // concatenation nested on the left prints without parentheses, and a factor without children
  // prints nothing.
  struct Case {
    const char* name;
    std::function<Node()> make;
    std::u16string text;
    int32_t kind;
  } const cases[] = {
      {"concatenation", [] { return Concat(Col("A"), CharLit("x")); }, u"A || 'x'", kTavKindConcat},
      {"nested concatenation", [] { return Concat(Concat(Col("A"), Col("B")), BitLit("1")); },
       u"A || B || B'1'", kTavKindConcat},
      {"character factor", [] { return Collate(Col("A"), "latin_ci"); }, u"A COLLATE \"latin_ci\"",
       kTavKindCharFactor},
      {"factor in a concatenation", [] { return Concat(Collate(Col("A"), "latin_ci"), Col("B")); },
       u"A COLLATE \"latin_ci\" || B", kTavKindConcat},
      {"COLLATE clause", [] { return Node(Clause("latin_ci")); }, u" COLLATE \"latin_ci\"", kTavKindCollate},
      {"empty factor", [] { return Node(std::make_unique<CTavNodeCharFactor>()); }, u"", kTavKindCharFactor},
  };
  for (const auto& c : cases) {
    Node node = c.make();
    EXPECT_EQ(Printed(*node), c.text) << c.name;
    EXPECT_EQ(node->Kind(), c.kind) << c.name;
    Node copy(static_cast<CTavNode*>(node->Clone()));
    EXPECT_EQ(Printed(*copy), c.text) << c.name << " (copy)";
    EXPECT_EQ(copy->Kind(), c.kind) << c.name << " (copy)";
  }
}

// An operand whose print fails.
class CFailingPrint : public CTavNode {
 public:
  CFailingPrint* Clone() const override { return new CFailingPrint(); }
  // Appends text before it fails, so that a parent which merely passes the condition on would
  // leave a half-written operand in the output.
  int Print(CTavUcStr& out) override {
    out.Append("partial");
    return TavThrow(kNotSupported, 0, nullptr);
  }
};

TEST(ConcatPrint, FailedOperandPrintEmptiesTheText) {
  Node concat = Concat(Col("A"), std::make_unique<CFailingPrint>());
  Node factor = Collate(std::make_unique<CFailingPrint>(), "latin_ci");
  for (CTavNode* node : {concat.get(), factor.get()}) {
    CTavUcStr out;
    // Text that was there before the call is lost as well: after a failed print the string is
    // empty, not restored to its earlier content.
    out.Append("before ");
    EXPECT_EQ(RaisedBy([&] { node->Print(out); }), kNotSupported);
    EXPECT_EQ(out.Length(), 0);
  }
}

// Cloning an executable node gives back a parse node without operator or value. It has to be
// compiled before it can be evaluated, and evaluating it earlier raises a condition instead of
// using a missing operator.
TEST(ConcatPrint, CopiesAreParseNodes) {
  Columns db;
  Node tree = Concat(Col("C10"), Col("V20"));
  CTavColDsc column;
  TavConditionCode code = 0;
  Node exec = db.Compile(*tree, &column, &code);
  ASSERT_EQ(code, 0u);
  Node copy(static_cast<CTavNode*>(exec->Clone()));
  EXPECT_EQ(copy->Value(), nullptr);
  EXPECT_EQ(copy->Operator(), nullptr);
  EXPECT_EQ(RaisedBy([&] { copy->Evaluate(db.st.Context()); }), kNotSupported);
  // A factor copy keeps its collation handle.
  Node factorTree = Collate(Col("C10"), "latin_ci");
  Node factor = db.Compile(*factorTree, &column, &code);
  ASSERT_EQ(code, 0u);
  std::unique_ptr<CTavNodeCharFactor> factorCopy(static_cast<CTavNodeCharFactor*>(factor->Clone()));
  EXPECT_EQ(factorCopy->Collation(), Latin());
  EXPECT_EQ(factorCopy->Value(), nullptr);
}

// --- Queries: the same column through COLLATE and directly; SQLite oracle ---------------------

using StringRow = std::vector<std::optional<std::string>>;

// Keeps the low byte of each UTF-16 unit, which is exact for the ASCII text of these tests and
// would damage other characters.
std::optional<std::string> Narrow(const CTavValue* v) {
  std::optional<std::u16string> text = Text(v);
  if (!text) return std::nullopt;
  std::string s;
  for (char16_t c : *text) s += char(c);
  return s;
}

// Runs a compiled query, collecting each row's values as text.
std::vector<StringRow> FetchStrings(CTavNode& node, int32_t width, CTavExecContext* ec,
                                    const std::function<void(CTavPtrArray&)>& inspect = {}) {
  std::vector<StringRow> rows;
  node.Open(ec);
  CTavPtrArray buffer(width);
  // The buffer holds pointers to the values of the current row. The inspection and the copy into
  // strings must both happen before the next fetch, which may change what the pointers show.
  while (node.Fetch(ec, &buffer)) {
    if (inspect) inspect(buffer);
    StringRow row;
    for (int32_t i = 0; i < width; ++i) row.push_back(Narrow(static_cast<CTavValue*>(buffer.Get(i))));
    rows.push_back(row);
  }
  node.Close(ec);
  return rows;
}

TEST(ConcatQuery, DirectReadKeepsItsCollationBesideACollateFactor) {
  // Without this check a failed lookup would make the comparison of the collated value with
  // Latin() meaningless, as null could equal null.
  ASSERT_NE(Latin(), nullptr);
  TavMemFixture fixture;
  TavMemTableData& table = fixture.Dbms().CreateTable("T");
  table.AddColumn("B", VarChar(10));
  for (const char* text : {"one", "Two"}) {
    CTavChar v = VarChar(10);
    v.SetString(CTavUcStr(text));
    table.AddRow({&v});
  }
  tavtest::QueryParts parts;
  std::vector<Node> items;
  // The factor stands before the plain column, so a collation it wrote into the shared operand
  // would already be visible when the second item is read.
  items.push_back(tavtest::Item(Collate(tavtest::Col("B"), "latin_ci")));
  items.push_back(tavtest::Item(tavtest::Col("B")));
  parts.select = tavtest::Select(std::move(items));
  std::vector<Node> from;
  from.push_back(tavtest::Table("T"));
  parts.from = tavtest::From(std::move(from));
  auto query = tavtest::MakeQuery(std::move(parts));
  tavtest::CompiledQuery compiled(*query, fixture);
  ASSERT_EQ(compiled.Code(), 0u);
  // Counts the inspected rows. An ASSERT inside the lambda leaves only the lambda, so this number
  // shows that both rows got through to the end of the checks.
  int checked = 0;
  auto rows = FetchStrings(*compiled.Node(), 2, &fixture.Context(), [&](CTavPtrArray& buffer) {
    auto* collated = static_cast<const CTavChar*>(buffer.Get(0));
    auto* direct = static_cast<const CTavChar*>(buffer.Get(1));
    ASSERT_NE(collated, direct);
    EXPECT_EQ(collated->Collation(), Latin());
    EXPECT_EQ(collated->Coercibility(), kTavExplicit);
    EXPECT_NE(direct->Collation(), Latin());
    EXPECT_NE(direct->Coercibility(), kTavExplicit);
    ++checked;
  });
  EXPECT_EQ(checked, 2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], rows[0][1]);
  EXPECT_EQ(rows[1][0], std::optional<std::string>("Two"));
}

// SQLite over the same rows: each CHARACTER(n) cell stored blank-padded, as
// the engine's padded form reads.
class Sqlite {
 public:
  // An in-memory database belongs to its connection and disappears with it. The check is an EXPECT
  // because the fatal gtest assertions return from the function and cannot be used in a
  // constructor.
  Sqlite() { EXPECT_EQ(sqlite3_open(":memory:", &mDb), SQLITE_OK); }
  ~Sqlite() { sqlite3_close(mDb); }
  // A copy would close the same connection a second time.
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  void Exec(const std::string& sql) {
    char* error = nullptr;
    // SQLite allocates the message, so it is released with sqlite3_free, which accepts null when
    // there was no error. The fallback text avoids streaming a null pointer.
    EXPECT_EQ(sqlite3_exec(mDb, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
  }
  void Insert(const StringRow& row) {
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(mDb, "INSERT INTO T VALUES (?, ?, ?)", -1, &insert, nullptr), SQLITE_OK);
    // SQLite numbers its parameters from 1, hence i + 1. The statement has three placeholders, so
    // a row carries three cells. SQLITE_TRANSIENT makes SQLite take its own copy of the text.
    for (size_t i = 0; i < row.size(); ++i) {
      if (row[i])
        sqlite3_bind_text(insert, int(i + 1), row[i]->c_str(), int(row[i]->size()), SQLITE_TRANSIENT);
      else
        sqlite3_bind_null(insert, int(i + 1));
    }
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
  }
  // Writes to error only when the statement cannot be prepared. The caller passes an empty string
  // and checks that it is still empty, which tells a refused statement from a query without rows.
  std::vector<StringRow> Query(const std::string& sql, std::string* error) {
    std::vector<StringRow> rows;
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(mDb, sql.c_str(), -1, &select, nullptr) != SQLITE_OK) {
      *error = sqlite3_errmsg(mDb);
      return rows;
    }
    const int columns = sqlite3_column_count(select);
    while (sqlite3_step(select) == SQLITE_ROW) {
      StringRow row;
      for (int i = 0; i < columns; ++i) {
        // The type is asked for before the text is read, because SQLite defines it only as long as
        // no conversion has taken place. NULL becomes nullopt and so stays distinct from an empty
        // string.
        if (sqlite3_column_type(select, i) == SQLITE_NULL)
          row.push_back(std::nullopt);
        else
          row.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(select, i)),
                                    size_t(sqlite3_column_bytes(select, i))));
      }
      rows.push_back(row);
    }
    sqlite3_finalize(select);
    return rows;
  }

 private:
  sqlite3* mDb = nullptr;
};

// Printable ASCII text without trailing blanks for fixed cells (the engine
// keeps a fixed value's blanks as padding), any ASCII for varying ones.
std::string RandomText(std::mt19937& random, int32_t maxLength) {
  // Both bounds are included, so empty strings occur as well as strings that fill the column
  // completely.
  const int32_t n = std::uniform_int_distribution<int32_t>(0, maxLength)(random);
  std::string s;
  for (int32_t i = 0; i < n; ++i) s += char(std::uniform_int_distribution<int>(0x20, 0x7E)(random));
  return s;
}

TEST(ConcatOracle, StringConcatenationsAgreeWithSqlite) {
  // Columns: F CHARACTER(12), V CHARACTER VARYING(40), W CHARACTER VARYING(90).
  std::mt19937 random(20240613);
  TavMemFixture fixture;
  TavMemTableData& table = fixture.Dbms().CreateTable("T");
  table.AddColumn("F", CTavChar(12));
  table.AddColumn("V", VarChar(40));
  table.AddColumn("W", VarChar(90));
  Sqlite lite;
  lite.Exec("CREATE TABLE T (F TEXT, V TEXT, W TEXT)");
  for (int r = 0; r < 60; ++r) {
    StringRow cells;
    // Owns the values whose addresses go into pointers, and therefore has to live until the row
    // has been added. It is shorter than pointers when a cell is NULL.
    std::vector<std::unique_ptr<CTavChar>> values;
    std::vector<const CTavValue*> pointers;
    const int32_t lengths[] = {12, 40, 90};
    for (int i = 0; i < 3; ++i) {
      // About one cell in ten is NULL, written as nullopt for SQLite and as a null pointer for the
      // table.
      if (std::uniform_int_distribution<int>(0, 9)(random) == 0) {
        cells.push_back(std::nullopt);
        pointers.push_back(nullptr);
        continue;
      }
      std::string text = RandomText(random, lengths[i]);
      auto value = std::make_unique<CTavChar>(uint32_t(lengths[i]));
      if (i > 0) value->SetVarying();
      value->SetString(CTavUcStr(text.c_str()));
      // Gives SQLite the text the engine reads from a fixed column. A drawn "ab " loses its blank
      // and is then filled to 12 characters, "ab" and 10 blanks; an empty text becomes 12 blanks.
      // Varying cells keep their trailing blanks unchanged.
      if (i == 0) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        text.resize(size_t(lengths[i]), ' ');
      }
      cells.push_back(text);
      pointers.push_back(value.get());
      values.push_back(std::move(value));
    }
    // Both sides receive the rows in the same order. The query has no ORDER BY and the results are
    // compared by position, so the test relies on both returning rows as they were inserted.
    table.AddRow(pointers);
    lite.Insert(cells);
  }

  using Maker = std::function<Node()>;
  // SQLite has no limit of 256 characters here, so the expressions must stay below it. The longest
  // is W, the dash and V with 90 + 1 + 40 = 131 characters. The literal with quotes also checks
  // that printing writes them in a form SQLite reads back as the same text.
  const std::vector<std::pair<const char*, Maker>> expressions = {
      {"fixed with varying", [] { return Concat(tavtest::Col("F"), tavtest::Col("V")); }},
      {"varying with fixed", [] { return Concat(tavtest::Col("V"), tavtest::Col("F")); }},
      {"three operands", [] { return Concat(Concat(tavtest::Col("W"), CharLit("-")), tavtest::Col("V")); }},
      {"literals around", [] { return Concat(CharLit("[ 'q' "), Concat(tavtest::Col("F"), CharLit("]"))); }},
      {"folded literal in a column", [] { return Concat(Concat(CharLit("a"), CharLit("b ")), tavtest::Col("W")); }},
      {"through COLLATE", [] { return Concat(Collate(tavtest::Col("V"), "latin_ci"), tavtest::Col("W")); }},
  };
  std::vector<Node> items;
  for (const auto& e : expressions) items.push_back(tavtest::Item(e.second()));
  tavtest::QueryParts parts;
  parts.select = tavtest::Select(std::move(items));
  std::vector<Node> from;
  from.push_back(tavtest::Table("T"));
  parts.from = tavtest::From(std::move(from));
  auto query = tavtest::MakeQuery(std::move(parts));

  // The printed query, without the COLLATE clause SQLite does not know.
  std::string sql = tavtest::PrintedSql(*query);
  const std::string clause = " COLLATE \"latin_ci\"";
  // Removing the clause does not change the expected text, because a collation affects comparison
  // and not the characters. The search starts over after each removal and ends when none is left.
  for (size_t at; (at = sql.find(clause)) != std::string::npos;) sql.erase(at, clause.size());
  std::string error;
  const std::vector<StringRow> expected = lite.Query(sql, &error);
  ASSERT_EQ(error, "") << sql;

  tavtest::CompiledQuery compiled(*query, fixture);
  ASSERT_EQ(compiled.Code(), 0u) << sql;
  // The comparison below indexes the cells by expression, so the number of columns has to match
  // before the rows are fetched.
  ASSERT_EQ(compiled.ColumnCount(), int32_t(expressions.size()));
  const std::vector<StringRow> actual =
      FetchStrings(*compiled.Node(), compiled.ColumnCount(), &fixture.Context());
  ASSERT_EQ(actual.size(), expected.size()) << sql;
  // Cells are compared as optionals, so a NULL equals only a NULL, and a NULL against an empty
  // string is reported as a difference.
  for (size_t r = 0; r < actual.size(); ++r)
    for (size_t i = 0; i < expressions.size(); ++i)
      EXPECT_EQ(actual[r][i], expected[r][i]) << expressions[i].first << ", row " << r << "\n" << sql;
}

}  // namespace
