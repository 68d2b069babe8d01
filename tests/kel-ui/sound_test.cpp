// The programming interface on chains a script cannot type: reals that are
// not finite or out of range where whole numbers are read, unbalanced and
// nested lists, chains that end inside a pair; the function table, the
// call selection of the host's invocation, the element types of results in
// each mode, and host texts cut at a character boundary.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kel/core/resbuf.h"
#include "kel/links/keys.h"
#include "kel/links/lpn.h"
#include "tav/foundation/charset.h"
#include "tests/kel-ui/apifixture.h"

namespace {

using apitest::ApiTest;
using keldbtest::Records;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One element of a chain under construction.
struct E {
  // The type decides which of the three value fields counts; the others keep their defaults. List
  // marks, nil and the empty marker use none of them.
  int16_t type;
  double real = 0;
  int32_t whole = 0;
  const char* text = nullptr;
};
// These short makers keep the case tables readable. Shorts and longs both travel in `whole`, so
// the two differ only in the type code.
E R(double v) { return {kQdRtReal, v}; }
E S(int v) { return {kQdRtShort, 0, v}; }
E L(int32_t v) { return {kQdRtLong, 0, v}; }
E T(const char* t) { return {kQdRtString, 0, 0, t}; }
const E kBegin{kQdRtListBegin}, kEnd{kQdRtListEnd};

// A host chain of the elements (released by the holder).
struct Chain {
  QdResBuf* head = nullptr;
  // Builds the elements one at a time and hangs each on the `next` of the one before, so the chain
  // has the order of the vector. Nothing checks that lists are balanced, which lets the tests
  // build broken chains.
  explicit Chain(const std::vector<E>& elements) {
    QdResBuf** tail = &head;
    for (const E& e : elements) {
      QdResBuf* n = nullptr;
      switch (e.type) {
        // The closing 0 ends the argument list of the host's builder. The value before it must
        // have the C type that belongs to the type code.
        case kQdRtReal: n = QdHostTable()->buildChain(e.type, e.real, 0); break;
        case kQdRtShort:
        case kQdRtLong: n = QdHostTable()->buildChain(e.type, static_cast<int>(e.whole), 0); break;
        case kQdRtString: n = QdHostTable()->buildChain(e.type, e.text, 0); break;
        default: n = QdHostTable()->newElement(e.type); break;
      }
      *tail = n;
      tail = &n->next;
    }
  }
  // Releases the whole chain, so a pointer into it, such as the rest that SelectCall returns, may
  // be used only while this object lives.
  ~Chain() {
    if (head) QdHostTable()->releaseChain(head);
  }
};

// Fixture for chains built element by element. Call sends one through Dispatch and turns the
// result into a short text, and KeyValues does the same for ReadKeyValues, so that the tests can
// hold their cases in tables of chains and expected texts.
class SoundTest : public ApiTest {
 protected:
  // The result of a call on a built chain: "nil" or its type and value,
  // and the records left.
  std::string Call(int mode, int code, const std::vector<E>& args) {
    Chain chain(args);
    const QdResBuf* r = Api().Dispatch(mode, code, chain.head);
    // The error records are added for a nil result only. A nil without records therefore reads
    // "nil " with the blank at the end, which one of the filter cases expects.
    if (!r) return "nil " + Records(Sys());
    switch (r->type) {
      case kQdRtReal: return "real " + std::to_string(r->v.real);
      case kQdRtShort: return "short " + std::to_string(r->v.sval);
      case kQdRtString: return std::string("string ") + r->v.str;
      case kQdRtT: return "T";
      default: return "type " + std::to_string(r->type);
    }
  }
  // An LPN of the link manager with one integer and one real key column.
  CKelLPN* IntegerLpn() {
    CKelPath path(&Sys());
    EXPECT_EQ(path.Parse("Tx1.C.S.TI(LI)", 1), 1);
    CKelList* keys = linkstest::Keys(&Sys(), {{"I", 4}, {"D", 8}});
    CKelLPN* lpn = Mgr().CreateLpn(&path, keys, nullptr);
    // The key list belongs to the LPN once its description points to that same list. If creation
    // failed, or the list was not taken over, it is still ours and is deleted here.
    if (!lpn || !lpn->KeyDsc() || lpn->KeyDsc()->Columns() != keys) delete keys;
    return lpn;
  }
  // ReadKeyValues of the elements into a row of `lpn`: the two values as
  // "int real", or "refused".
  std::string KeyValues(CKelLPN* lpn, const std::vector<E>& value) {
    Chain chain(value);
    CKelResBuf c(&Sys());
    c.Attach(chain.head);
    CKelKeyBuf row(&Sys());
    EXPECT_EQ(row.Bind(lpn, nullptr), 1);
    const int ok = Api().ReadKeyValues(&c, &row);
    // Takes the chain out of the wrapper before either is destroyed; the Chain object is the one
    // that releases the elements.
    c.Reset();
    if (!ok) return "refused";
    int32_t i = 0;
    double d = 0;
    // The row holds raw bytes, so the values are copied out with the sizes of the two key columns,
    // 4 and 8.
    std::memcpy(&i, row.GetValue(0), 4);
    std::memcpy(&d, row.GetValue(1), 8);
    return std::to_string(i) + " " + std::to_string(d);
  }
};

// The named and the unnamed codes must add up to the table's size: 42 + 12 = 54, codes 0 to 53. An
// unnamed code is still callable: the generic entry accepts 13 and 15 in the next test.
TEST(ApiTable, FortyTwoNamesAndTwelveCodesWithout) {
  int named = 0;
  std::vector<int> unnamed;
  for (int code = 0; code < kKelApiCodes; ++code) {
    if (KelApiFunction[code]) {
      ++named;
      // rfind with position 0 looks at the start of the text only, so this is a test of the
      // prefix.
      EXPECT_EQ(std::string(KelApiFunction[code]).rfind("KEL_", 0), 0u) << code;
    } else {
      unnamed.push_back(code);
    }
  }
  EXPECT_EQ(named, 42);
  EXPECT_EQ(unnamed, (std::vector<int>{8, 13, 14, 15, 16, 17, 18, 19, 20, 25, 26, 53}));
  EXPECT_STREQ(KelApiFunction[0], "KEL_HCS_API");
  EXPECT_STREQ(KelApiFunction[36], "KEL_LSINTERSECTFILTER");
  EXPECT_STREQ(KelApiFunction[52], "KEL_ERRMSG");
}

// A host code inside the table names the function and leaves the arguments untouched. Host code 0
// is the generic entry: its first argument must be a short from 1 to 53, which is taken off the
// chain as the code. So {13, "x"} gives code 13 and a rest of 1 element, while 54, 0 or a text in
// front selects nothing.
TEST_F(SoundTest, TheHostsInvocationPicksTheModeAndTheCode) {
  struct {
    const char* name;
    int hostCode;
    std::vector<E> args;
    int runs, mode, code, rest;  // rest: elements left for the function
  } cases[] = {
      {"by name", 28, {R(6)}, 1, kKelApiByName, 28, 1},
      {"by name, no argument", 49, {}, 1, kKelApiByName, 49, 0},
      {"generic with a code", 0, {S(13), T("x")}, 1, kKelApiGeneric, 13, 1},
      {"generic, code alone", 0, {S(15)}, 1, kKelApiGeneric, 15, 0},
      {"generic without arguments", 0, {}, 0, 0, 0, 0},
      {"generic, first argument no short", 0, {T("1"), S(1)}, 0, 0, 0, 0},
      {"generic, code 54", 0, {S(54)}, 0, 0, 0, 0},
      {"generic, code 0", 0, {S(0)}, 0, 0, 0, 0},
      {"a host code outside the table", 60, {}, 0, 0, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain(c.args);
    int mode = -1, code = -1;
    QdResBuf* rest = nullptr;
    EXPECT_EQ(CKelApi::SelectCall(c.hostCode, chain.head, &mode, &code, &rest), c.runs);
    // When no call was selected the outputs mean nothing, so they are left unchecked.
    if (!c.runs) continue;
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(code, c.code);
    int n = 0;
    for (QdResBuf* e = rest; e; e = e->next) ++n;
    EXPECT_EQ(n, c.rest);
  }
}

TEST_F(SoundTest, CodesOutsideTheTableThroughTheModuleCallGive906) {
  // Code 0 has a name but cannot be called this way, and 54 is the first code past the end of the
  // table.
  for (int code : {0, -1, 54, 999}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Api().Dispatch(kKelApiModuleCall, code, nullptr), nullptr);
    // Exactly one record stands after each pass, so every call starts by dropping the record of
    // the one before.
    EXPECT_EQ(Records(Sys()), "8/906");
    EXPECT_EQ(keltest::ItemText(Sys(), 0), "Error: No function has this code");
  }
  // Code 53 reads them without an operation.
  const QdResBuf* r = Api().Dispatch(kKelApiModuleCall, 53, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, kQdRtResult);
  ASSERT_NE(r->next, nullptr);
  // Reading the errors must not clear them: after code 53 the record of the last bad call is still
  // there.
  EXPECT_EQ(Records(Sys()), "8/906");
}

// Checks the places where a real is turned into a whole number. The value has to be finite and in
// range before it is converted, because converting a real that does not fit is undefined in C++.
TEST_F(SoundTest, WholeNumbersFromRealsMustBeFiniteAndInRange) {
  ASSERT_NE(Fox(), nullptr);
  ASSERT_EQ(Value("(KEL_LPCREATE \"Fox.FOX.S.T\" \"L1\" \"A\")"), "T");
  Lines({"MAKE Point position=1,1"});
  // The link gets id 0, which the cases below rely on: 0.75 truncated is 0 and finds it.
  ASSERT_EQ(Value("(KEL_LINKCREATE 2 1 4 (ent \"D\") 5 \"L1\" 6 (list 1))"), "0");
  const double set = std::stod(Value("(KEL_LSCREATE 5 \"L1\")"));
  // The values are chosen so that a missing range check would show. 4294967296 is 2 to the 32nd
  // and would wrap to 0, the id of an existing link; 65540 would wrap to 4 in 16 bits. By name the
  // ids must be reals and a long is refused, while through the generic entry it is the other way
  // round. A NaN link word in a link description is passed over, but an infinite one in a filter
  // gives nil without a record.
  struct {
    const char* name;
    int mode, code;
    std::vector<E> args;
    const char* result;
  } cases[] = {
      {"a link id truncated", kKelApiByName, 21, {R(0.75)}, "type 5100"},
      {"a NaN link id", kKelApiByName, 21, {R(kNaN)}, "nil 8/901"},
      {"an infinite link id", kKelApiByName, 24, {R(-kInf)}, "nil 8/901"},
      {"a link id past 32 bits", kKelApiByName, 21, {R(4294967296.0)}, "nil 8/901"},
      {"a set id past 32 bits", kKelApiByName, 28, {R(-3e9)}, "nil 8/901"},
      {"a NaN position", kKelApiByName, 29, {R(set), R(kNaN)}, "nil 8/901"},
      {"a position truncated", kKelApiByName, 29, {R(set), R(0.5)}, "real 0.000000"},
      {"a long by name", kKelApiByName, 21, {L(0)}, "nil 8/901"},
      {"a real through the generic entry", kKelApiGeneric, 21, {R(0)}, "nil 8/901"},
      {"a long through the generic entry", kKelApiGeneric, 21, {L(0)}, "type 5100"},
      {"a NaN code of KEL_DOCMP", kKelApiByName, 48, {T("a"), T("a"), R(kNaN)}, "nil 8/901"},
      {"a code of KEL_DOCMP past 16 bits", kKelApiByName, 48, {T("a"), T("a"), R(65540)}, "nil 8/901"},
      {"a long code of KEL_DOCMP", kKelApiGeneric, 48, {T("a"), T("a"), L(1)}, "T"},
      {"a NaN link word is passed over", kKelApiByName, 23, {S(1), R(0), S(11), R(kNaN)}, "T"},
      {"a NaN kind in a filter", kKelApiByName, 27, {S(2), R(kNaN)}, "nil 8/914"},
      {"a NaN link id in a filter", kKelApiByName, 27, {S(1), R(kNaN)}, "nil 8/916"},
      {"an infinite link word in a filter", kKelApiByName, 27, {S(11), R(kInf)}, "nil "},
      {"a NaN key value", kKelApiByName, 27, {S(5), T("L1"), S(6), kBegin, R(kNaN), kEnd}, "nil 8/921"},
      {"a NaN table value", kKelApiByName, 27, {S(-3), T("Fox.FOX.S.T"), S(6), kBegin, R(kNaN), kEnd},
       "nil 8/945"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Call(c.mode, c.code, c.args), c.result);
  }
}

// Reads lists of key values into an LPN with one integer and one real column. Shorts, longs and
// reals are taken for either column, reals are truncated toward zero for the integer, and the list
// must be closed, flat and exactly as long as the key.
TEST_F(SoundTest, IntegerKeyColumnsTakeOnlyRealsThatFit) {
  CKelLPN* lpn = IntegerLpn();
  ASSERT_NE(lpn, nullptr) << Records(Sys());
  // The range is judged after truncation: 2147483647.9 becomes 2147483647 and is taken, while
  // 2147483648.0 is one too large and refused.
  struct {
    const char* name;
    std::vector<E> value;
    const char* result;
  } cases[] = {
      {"a list of a short and a real", {kBegin, S(3), R(1.5), kEnd}, "3 1.500000"},
      {"a real truncated toward zero", {kBegin, R(-2.9), R(2), kEnd}, "-2 2.000000"},
      {"a long for the real column", {kBegin, L(7), L(8), kEnd}, "7 8.000000"},
      {"a NaN for the integer column", {kBegin, R(kNaN), R(1), kEnd}, "refused"},
      {"infinity for the integer column", {kBegin, R(kInf), R(1), kEnd}, "refused"},
      {"a real past 32 bits", {kBegin, R(2147483648.0), R(1), kEnd}, "refused"},
      {"the last 32-bit value", {kBegin, R(2147483647.9), R(1), kEnd}, "2147483647 1.000000"},
      {"a NaN for the real column", {kBegin, S(1), R(kNaN), kEnd}, "refused"},
      {"a text for a number", {kBegin, T("1"), R(1), kEnd}, "refused"},
      {"too few values", {kBegin, S(1), kEnd}, "refused"},
      {"too many values", {kBegin, S(1), S(2), S(3), kEnd}, "refused"},
      {"no list end", {kBegin, S(1), S(2)}, "refused"},
      {"a list begin alone", {kBegin}, "refused"},
      {"a nested list", {kBegin, kBegin, S(1), kEnd, S(2), kEnd}, "refused"},
      {"a bare number", {S(1)}, "refused"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeyValues(lpn, c.value), c.result);
  }
  // A point's coordinates for the two columns, truncated for the integer.
  QdResBuf* point = QdHostTable()->newElement(kQdRtPoint);
  point->v.point[0] = 4.9;
  point->v.point[1] = -0.5;
  CKelResBuf c(&Sys());
  c.Attach(point);
  CKelKeyBuf row(&Sys());
  ASSERT_EQ(row.Bind(lpn, nullptr), 1);
  EXPECT_EQ(Api().ReadKeyValues(&c, &row), 1);
  int32_t i = 0;
  std::memcpy(&i, row.GetValue(0), 4);
  EXPECT_EQ(i, 4);
  point->v.point[0] = kNaN;
  // The first read moved past the element, so the wrapper has to go back to the start before the
  // changed point can be read again.
  c.Rewind();
  EXPECT_EQ(Api().ReadKeyValues(&c, &row), 0);
}

// Sends chains with a missing, misplaced or wrong part and checks which error each one gets. The
// DA cases build on one another: each supplies what the one before lacked and gets the next error,
// from 947 for missing names through 949 for the texts to 952 for properties without a point.
TEST_F(SoundTest, BrokenDescriptionAndFilterChainsGetTheirErrors) {
  ASSERT_NE(Fox(), nullptr);
  ASSERT_EQ(Value("(KEL_LPCREATE \"Fox.FOX.S.T\" \"L1\" \"A\")"), "T");
  Lines({"MAKE Point position=1,1"});
  ASSERT_EQ(Value("(KEL_LINKCREATE 2 1 4 (ent \"D\") 5 \"L1\" 6 (list 1))"), "0");
  // `result` is the start of the expected text and not the whole of it, since an accepted filter
  // returns a set id that is not fixed here. A filter holding nothing but a list end is accepted.
  struct {
    const char* name;
    int code;
    std::vector<E> args;
    const char* result;
  } cases[] = {
      {"a list begin never closed", 22, {kBegin, S(2), S(1), S(5), T("L1"), S(6), kBegin, R(1)}, "nil 8/917"},
      {"a chain ending after a key", 22, {S(5), T("L1"), S(2)}, "nil 8/914"},
      {"key values never closed", 27, {S(5), T("L1"), S(6), kBegin, R(1)}, "nil 8/921"},
      {"only list ends", 22, {kEnd, kEnd}, "nil 8/913"},
      {"only list begins", 22, {kBegin, kBegin, kBegin}, "nil 8/913"},
      {"a key whose value is a list end", 23, {kBegin, kBegin, S(1), kEnd, kEnd}, "nil 8/916"},
      {"no key at all", 23, {kBegin, T("1"), kEnd}, "nil 8/915"},
      {"a DA without names", 22, {S(2), S(2), S(5), T("L1"), S(6), kBegin, R(1), kEnd}, "nil 8/947"},
      {"DA names that are no list", 22, {S(2), S(2), S(5), T("L1"), S(6), kBegin, R(1), kEnd, S(7), T("B")},
       "nil 8/948"},
      {"DA names with a nil", 22,
       {S(2), S(2), S(5), T("L1"), S(6), kBegin, R(1), kEnd, S(7), kBegin, T("B"), {kQdRtNil}, kEnd}, "nil 8/948"},
      {"DA texts too few", 22,
       {S(2), S(2), S(5), T("L1"), S(6), kBegin, R(1), kEnd, S(7), kBegin, T("A"), T("B"), kEnd, S(9), kBegin,
        T("x"), kEnd},
       "nil 8/949"},
      {"DA texts without a value", 22,
       {S(2), S(2), S(5), T("L1"), S(6), kBegin, R(1), kEnd, S(7), kBegin, T("A"), kEnd, S(9)}, "nil 8/949"},
      {"DA properties missing", 22, {S(2), S(2), S(5), T("L1"), S(6), kBegin, R(1), kEnd, S(7), kBegin, T("A"), kEnd},
       "nil 8/950"},
      {"DA properties that are no list", 22,
       {S(2), S(2), S(5), T("L1"), S(6), kBegin, R(1), kEnd, S(7), kBegin, T("A"), kEnd, S(8), S(10)}, "nil 8/951"},
      {"DA properties without a point", 22,
       {S(2), S(2), S(5), T("L1"), S(6), kBegin, R(1), kEnd, S(7), kBegin, T("A"), kEnd, S(8), kBegin, S(40), R(2),
        kEnd},
       "nil 6/723 8/952"},
      {"a filter ending inside a pair", 27, {S(5)}, "nil 8/901"},
      {"a filter of one list end", 27, {kEnd}, "real"},
      {"a path make of a list begin alone", 46, {kBegin}, "nil 8/901"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = Call(kKelApiByName, c.code, c.args);
    EXPECT_EQ(got.substr(0, std::string(c.result).size()), c.result);
  }
  // This looks at the record left by the last case of the table, the path make, so a case added at
  // the end would change what is checked here.
  EXPECT_EQ(keltest::ItemText(Sys(), 0), "Error: Argument of the wrong type: 1");
}

// `count` is the number of DA names, and the list must hold just that many texts: one too few or
// one too many is refused, as is a number among them. The empty marker is taken as "" and still
// counts as a text.
TEST_F(SoundTest, DaTextsTakeNilAsAnEmptyTextAndExactlyOnePerName) {
  struct {
    const char* name;
    std::vector<E> value;
    int count;
    const char* texts;  // joined by "|", or "refused"
  } cases[] = {
      {"two texts", {kBegin, T("a"), T("b"), kEnd}, 2, "a|b"},
      {"the empty marker", {kBegin, {kQdRtEmpty}, T("b"), kEnd}, 2, "|b"},
      {"too few", {kBegin, T("a"), kEnd}, 2, "refused"},
      {"too many", {kBegin, T("a"), T("b"), T("c"), kEnd}, 2, "refused"},
      {"a number among them", {kBegin, T("a"), S(1), kEnd}, 2, "refused"},
      {"no list", {T("a")}, 1, "refused"},
      {"never closed", {kBegin, T("a")}, 1, "refused"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain(c.value);
    CKelResBuf r(&Sys());
    r.Attach(chain.head);
    CKelStrList texts(&Sys());
    const int ok = Api().ReadDaTexts(&r, c.count, &texts);
    r.Reset();
    // Preset to the refusal and cleared on success, so the joined texts of an accepted list cannot
    // be mixed up with it.
    std::string got = "refused";
    if (ok) {
      got.clear();
      for (int32_t i = 0; i < texts.Count(); ++i) got += (i ? "|" : "") + std::string(texts.At(i));
    }
    EXPECT_EQ(got, c.texts);
  }
}

TEST_F(SoundTest, ResultListsCarryLongsOrRealsByMode) {
  ASSERT_NE(Fox(), nullptr);
  ASSERT_EQ(Value("(KEL_LPCREATE \"Fox.FOX.S.T\" \"L1\" \"A\")"), "T");
  Lines({"MAKE Point position=1,1"});
  // The link word 3 is given so that the result holds a second whole number besides the link id.
  ASSERT_EQ(Value("(KEL_LINKCREATE 2 1 4 (ent \"D\") 5 \"L1\" 6 (list 1) 11 3)"), "0");
  // Returns the type codes of the elements after the leading one, joined by blanks, which makes
  // the shape of the whole result comparable at once.
  auto types = [&](int mode, const std::vector<E>& args) {
    Chain chain(args);
    const QdResBuf* r = Api().Dispatch(mode, 21, chain.head);
    std::string out;
    for (const QdResBuf* e = r ? r->next : nullptr; e; e = e->next) out += std::to_string(e->type) + " ";
    return out;
  };
  // Items 1 and 11 carry the whole numbers; the key value stays a real
  // (the column's result type).
  EXPECT_EQ(types(kKelApiByName, {S(0)}),
            "5003 5001 5003 5003 5003 5003 5003 5006 5003 5005 5003 5016 5001 5017 5003 5005 5003 5001 ");
  // Against the line by name, only the second and the last number differ: 5010 in place of 5001.
  // The 5001 between 5016 and 5017 is the key value and is the same in both.
  EXPECT_EQ(types(kKelApiGeneric, {L(0)}),
            "5003 5010 5003 5003 5003 5003 5003 5006 5003 5005 5003 5016 5001 5017 5003 5005 5003 5010 ");
  // The module call must give the same element types as the generic entry.
  EXPECT_EQ(types(kKelApiModuleCall, {L(0)}), types(kKelApiGeneric, {L(0)}));
  // Ids handed back alone are reals in every mode.
  EXPECT_EQ(Call(kKelApiGeneric, 27, {S(5), T("L1")}).rfind("real ", 0), 0u);
  EXPECT_EQ(Call(kKelApiModuleCall, 49, {}), "short 0");
}

// `size` includes the terminating null, so "abcdef" with 4 keeps three letters. An escape is kept
// whole or dropped: "ab\U+00FC" needs 9 bytes and the null, so size 10 keeps it and size 9 cuts
// back to "ab". The two escapes of a surrogate pair count as one unit: with "a" they need 15 bytes
// and the null, so size 15 leaves just "a", and so does size 9, where the first half alone would
// have fitted.
TEST(ApiText, HostTextIsCutOutsideEscapes) {
  struct {
    const char* name;
    const char* text;
    int size;
    const char* cut;
  } cases[] = {
      {"fits", "abc", 8, "abc"},
      {"plain cut", "abcdef", 4, "abc"},
      {"an escape that fits", "ab\\U+00FC", 10, "ab\\U+00FC"},
      {"an escape that would be split", "ab\\U+00FCx", 9, "ab"},
      {"cut right after an escape", "\\U+00FCxy", 9, "\\U+00FCx"},
      {"cut right before an escape", "ab\\U+00FC", 3, "ab"},
      {"an eight-digit escape", "a\\U+0001F600b", 11, "a"},
      {"the escapes of a surrogate pair", "a\\U+D83D\\U+DE00b", 16, "a\\U+D83D\\U+DE00"},
      {"a surrogate pair that would be split", "a\\U+D83D\\U+DE00b", 15, "a"},
      {"a surrogate pair cut between its halves", "a\\U+D83D\\U+DE00b", 9, "a"},
      {"eight digits read as four", "a\\U+00FC1234b", 9, "a\\U+00FC"},
      {"a backslash that starts no escape", "ab\\Uxyz", 6, "ab\\Ux"},
      {"null", nullptr, 4, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Larger than the biggest size in the table, 16, so the limit tested is the one passed in.
    char out[32];
    KelCopyHostText(out, c.size, c.text);
    EXPECT_STREQ(out, c.cut);
  }
}

TEST_F(SoundTest, AStringResultIsCutAt2047BytesOutsideAnEscape) {
  // A component of 2044 letters and an escape: 2047 bytes would split it.
  ASSERT_NE(TavSetActiveCharSet("cp1252"), nullptr);
  std::string name = "Fox.C.S.";
  // After 2044 letters 3 of the 2047 bytes are left, but the escape takes 7. It has to go as a
  // whole, which leaves 2044.
  name += std::string(2044, 'T') + "\\U+00C4";
  // Component 4 of the path is the long table name, so the result is that name without the levels
  // above it.
  const std::string result = Call(kKelApiByName, 47, {T(name.c_str()), S(4)});
  ASSERT_EQ(result.rfind("string ", 0), 0u) << result.substr(0, 80);
  // The 7 takes off the "string " that Call puts in front of the value.
  EXPECT_EQ(result.size() - 7, 2044u);
}

}  // namespace
