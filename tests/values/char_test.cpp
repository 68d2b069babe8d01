// Tests of CTavChar: padding and truncation on store, assignment from other
// classes, the coercibility tables, comparisons, LIKE, SUBSTRING, TRIM,
// POSITION, case, concatenation, the raw form, text forms and the record.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tav/foundation/charset.h"
#include "tav/foundation/collation.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/file.h"
#include "tav/foundation/message.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/char.h"
#include "tests/foundation/raised.h"
#include "tests/values/records.h"
#include "tests/support/fixture.h"

namespace {

// The fixture's TAV.INI and the generated data, also outside ctest.
// Installs an area as the thread's current one, so posted conditions can be
// read back.
struct CurrentArea {
  // Slot 1 receives the address of the member `area`, so the object has to stay in scope for as
  // long as the tested code may post. The destructor puts nullptr there, not an earlier pointer,
  // so one thread should hold one CurrentArea at a time: after an inner one ends, an outer one is
  // no longer installed.
  CurrentArea() {
    area.Create(20);
    TavSetThreadSlot(1, &area);
  }
  ~CurrentArea() { TavSetThreadSlot(1, nullptr); }
  // Walks the posted conditions from first to last and compares codes, so it tells whether a
  // condition was posted at all, not how often or in which position.
  bool Posted(TavConditionCode code) const {
    for (int32_t i = 0; i < area.Count(); ++i)
      if (area.Code(i) == code) return true;
    return false;
  }
  int32_t Count() const { return area.Count(); }
  CTavDDA area;
};

// Copies by Length() and not up to a terminator, so an expected string matches only when the
// stored length agrees as well.
std::u16string Str(const CTavUcStr& s) { return std::u16string(s.Text(), size_t(s.Length())); }

// For values that are not NULL: GetString answers 0 for NULL, which fails the expectation here. A
// fixed value comes back filled to its declared length, a varying one to its current length.
std::u16string Padded(const CTavChar& v) {
  CTavUcStr s;
  EXPECT_EQ(v.GetString(&s), 1);
  return Str(s);
}

// A value of the given declared length holding `text` (as SetString).
CTavChar Make(uint32_t length, const char16_t* text, bool varying = false) {
  // The result of SetString is dropped, so a text longer than `length` is cut without the caller
  // hearing of it. Make(10, u"ab   ", true) stores the text "ab" with current length 5, and its
  // padded form is "ab   " again.
  CTavChar v(length);
  if (varying) v.SetVarying();
  v.SetString(CTavUcStr(text));
  return v;
}

// The tests compare collations by pointer, so they rely on each lookup of the same name giving the
// same handle. If the lookup raises, the expectation fails and nullptr is returned.
const CTavCollation* LatinCi() {
  const CTavCollation* coll = nullptr;
  EXPECT_EQ(RaisedBy([&] { coll = TavGetCollation("latin_ci"); }), 0u);
  return coll;
}

// A value of another class for the conversion paths: type code and text or
// bits as given.
class TestValue : public CTavValue {
 public:
  // Starts not NULL, unlike a new CTavChar, so the value can serve as a source at once; MakeNull
  // turns it into a NULL one.
  TestValue(int32_t code, const char* text) : mCode(code), mTextForm(text) { SetNotNull(); }
  TestValue* Clone() const override { return new TestValue(*this); }
  uint32_t MarshalSize() override { return 0; }
  uint32_t Marshal(uint8_t*, uint32_t) override { return 0; }
  int Unmarshal(const uint8_t*, uint32_t) override { return 1; }
  int32_t TypeCode() const override { return mCode; }
  int PrintType(CTavUcStr*) const override { return 0; }
  int PrintLiteral(CTavUcStr*) const override { return 0; }
  // strncpy fills the rest of the buffer with zeros when the text is shorter than `size`, and
  // writes no terminator when the text takes up the whole size.
  int GetText(char* buffer, int32_t size) const override {
    if (IsNull()) return 0;
    std::strncpy(buffer, mTextForm.c_str(), size_t(size));
    return 1;
  }
  // Gives out the smaller of what is held and what is asked for, and rounds the bits up to whole
  // bytes for the copy. With 300 bytes held and 2040 bits allowed, n is 2040 and 255 bytes are
  // copied.
  int GetBinary(uint8_t* buffer, int32_t maxBits, int32_t* bits) const override {
    if (IsNull()) return 0;
    const int32_t n = int32_t(mBits.size()) * 8 < maxBits ? int32_t(mBits.size()) * 8 : maxBits;
    std::memcpy(buffer, mBits.data(), size_t((n + 7) / 8));
    *bits = n;
    return 1;
  }
  // Takes the place of a numeric result: Position hands its answer to a value of another class,
  // and the test reads it back from mLong.
  int SetLong(int32_t value) override {
    mLong = value;
    SetNotNull();
    return 1;
  }
  void MakeNull() { SetNull(); }

  int32_t mCode;
  std::string mTextForm;
  // Whole bytes, so the number of bits on offer is a multiple of eight.
  std::vector<uint8_t> mBits;
  // A start value that no position can have, so a result that was not written cannot pass for 0,
  // "not found".
  int32_t mLong = -99;
};

// MarshalSize is asked first and sizes the buffer exactly; Marshal must then write that very
// number of bytes. A size that differs from what is written fails here, before the record is read
// back.
std::vector<uint8_t> Record(CTavChar& v) {
  std::vector<uint8_t> buffer(v.MarshalSize());
  EXPECT_EQ(v.Marshal(buffer.data(), uint32_t(buffer.size())), buffer.size());
  return buffer;
}

}  // namespace

// --- Construction and type -----------------------------------------------------------

TEST(CharType, ConstructorsCapTheLengthAndStartNull) {
  struct Case {
    const char* name;
    uint32_t n;
    // The length after the cap at 4000: a request for 5000 declares 4000 without raising, and 0
    // stays 0 instead of becoming 1.
    int32_t length;
  } cases[] = {{"one", 1, 1},         {"ten", 10, 10},
               {"statement limit", 256, 256},  {"a long value", 300, 300},
               {"limit", 4000, 4000}, {"above the limit", 5000, 4000},
               {"zero", 0, 0}};
  for (const Case& c : cases) {
    CTavChar v(c.n);
    EXPECT_EQ(v.Length(), c.length) << c.name;
    // A new value is NULL, yet its current length already equals the declared one.
    EXPECT_EQ(v.CurrentLength(), c.length) << c.name;
    EXPECT_EQ(v.IsNull(), 1) << c.name;
    EXPECT_EQ(v.TypeCode(), kTavTypeChar) << c.name;
  }
  // The default value has length 1 and names its set and collation although coercibility is 0.
  // These names are the defaults that later tests compare against.
  CTavChar d;
  EXPECT_EQ(d.Length(), 1);
  EXPECT_EQ(d.Coercibility(), 0);
  EXPECT_EQ(Str(d.CharacterSetName()), u"ascii");
  EXPECT_EQ(Str(d.CollationName()), u"unicode");
  CTavUcStr out;
  // Getters report NULL through the return value 0 and do not raise.
  EXPECT_EQ(d.GetString(&out), 0);
  char text[8];
  EXPECT_EQ(d.GetText(text, 8), 0);
  double x;
  EXPECT_EQ(d.GetDouble(&x), 0);
}

TEST(CharType, PrintTypeNamesLengthVaryingNationalAndCharacterSet) {
  struct Case {
    const char* name;
    uint32_t n;
    bool varying, national;
    // A null pointer leaves the default set, which PrintType does not mention. A named set is
    // printed: cp1252 in upper case, while iso-8859-1, having hyphens, goes between double quotes
    // with its case kept.
    const char16_t* charSet;
    const char16_t* expected;
  } cases[] = {
      {"length 1 prints no length", 1, false, false, nullptr, u"CHARACTER"},
      {"fixed", 10, false, false, nullptr, u"CHARACTER(10)"},
      {"varying", 30, true, false, nullptr, u"CHARACTER VARYING(30)"},
      {"national varying", 5, true, true, nullptr, u"NATIONAL CHARACTER VARYING(5)"},
      {"other set", 4, false, false, u"cp1252", u"CHARACTER(4) CHARACTER SET CP1252"},
      {"set name that must be delimited", 4, false, false, u"iso-8859-1",
       u"CHARACTER(4) CHARACTER SET \"iso-8859-1\""},
  };
  for (const Case& c : cases) {
    CTavChar v(c.n);
    if (c.varying) v.SetVarying();
    if (c.national) v.SetNational();
    if (c.charSet) {
      ASSERT_EQ(RaisedBy([&] { v.SetCharacterSet(CTavUcStr(c.charSet)); }), 0u) << c.name;
      // Naming a character set raises the coercibility from 0 to implicit as a side effect.
      EXPECT_EQ(v.Coercibility(), kTavImplicit) << c.name;
    }
    // The old content must be gone afterwards: PrintType replaces the string and does not append
    // to it.
    CTavUcStr out(u"old");
    EXPECT_EQ(v.PrintType(&out), 1) << c.name;
    EXPECT_EQ(Str(out), c.expected) << c.name;
    EXPECT_EQ(v.TypeCode(), c.varying ? kTavTypeVarchar : kTavTypeChar) << c.name;
  }
}

TEST(CharType, UnknownCharacterSetRaisesAndKeepsTheValue) {
  CTavChar v(3);
  EXPECT_NE(RaisedBy([&] { v.SetCharacterSet(CTavUcStr(u"no-such-set")); }), 0u);
  EXPECT_EQ(Str(v.CharacterSetName()), u"ascii");
  // The default state has a set name but no handle, so a null handle does not mean that the name
  // is empty. The failed lookup must leave this pair and the coercibility as they were.
  EXPECT_EQ(v.CharacterSet(), nullptr);
  EXPECT_EQ(v.Coercibility(), 0);
}

TEST(CharType, KindsAndCastability) {
  CTavChar a(3), b(4);
  TestValue number(kTavTypeInteger, "1");
  EXPECT_EQ(a.IsCharacter(), 1);
  EXPECT_EQ(a.IsComparable(&b), 1);
  EXPECT_EQ(a.IsComparable(&number), 0);
  // IsAssignable answers 0 for a number, yet Assign itself converts one, as
  // CharAssign.FromOtherClassesRaisesTruncation shows. The question and the operation follow
  // different rules, and a cast is the one the value admits to here.
  EXPECT_EQ(a.IsAssignable(&number), 0);
  EXPECT_EQ(a.IsCastable(&number), 1);
  EXPECT_EQ(a.IsCastable(nullptr), 0);
  EXPECT_EQ(a.IsComparable(nullptr), 0);
}

// --- Setters ---------------------------------------------------------------------------

TEST(CharStore, SetStringPadsAndTruncates) {
  struct Case {
    const char* name;
    uint32_t length;
    bool varying;
    const char16_t* input;
    // The text as kept inside, without trailing blanks, for fixed and varying values alike. Tabs,
    // CR and LF are not blanks: "a \t " keeps "a \t" and loses just the last blank.
    const char16_t* stored;
    // Counts the blanks that were given, up to the declared length. "abc  " in a CHARACTER(10)
    // stores three characters but has current length 5; this number is what lets a varying value
    // give its trailing blanks back.
    int32_t current;
    // A fixed value is filled to the declared length, a varying one to the current length. "ab cd"
    // cut to a varying 3 leaves "ab ", stored as "ab" with current length 3, and the padded form
    // restores the blank.
    const char16_t* padded;
    bool truncated;
  } cases[] = {
      {"trailing blanks dropped, padded on output", 10, false, u"abc  ", u"abc", 5, u"abc       ", false},
      {"too long: cut with 22001", 10, false, u"abcdefghijkl", u"abcdefghij", 10, u"abcdefghij", true},
      {"varying keeps its trailing blank", 10, true, u"ab ", u"ab", 3, u"ab ", false},
      {"varying empty", 5, true, u"", u"", 0, u"", false},
      {"all blanks", 3, false, u"   ", u"", 3, u"   ", false},
      {"tab is data", 5, true, u"ab\t", u"ab\t", 3, u"ab\t", false},
      {"CR and LF are data", 5, true, u"a\r\n", u"a\r\n", 3, u"a\r\n", false},
      {"blank before a tab stays", 5, true, u"a \t ", u"a \t", 4, u"a \t ", false},
      {"cut leaves no trailing blank", 3, true, u"ab cd", u"ab", 3, u"ab ", true},
      {"exactly the length", 3, false, u"xyz", u"xyz", 3, u"xyz", false},
  };
  for (const Case& c : cases) {
    // A new area for each case, so a truncation posted by one row cannot satisfy or spoil the
    // check of the next.
    CurrentArea current;
    CTavChar v(c.length);
    if (c.varying) v.SetVarying();
    // Cutting still answers 1: truncation is a posted condition here, not a failure, and the
    // shortened value is kept.
    EXPECT_EQ(v.SetString(CTavUcStr(c.input)), 1) << c.name;
    EXPECT_EQ(v.IsNull(), 0) << c.name;
    EXPECT_EQ(Str(v.Text()), c.stored) << c.name;
    EXPECT_EQ(v.CurrentLength(), c.current) << c.name;
    EXPECT_EQ(Padded(v), c.padded) << c.name;
    EXPECT_EQ(current.Posted(kTavStringTruncation), c.truncated) << c.name;
    EXPECT_EQ(v.DisplayLength(), int32_t(std::u16string(c.padded).size())) << c.name;
  }
}

TEST(CharStore, SetWideSetsANullValueAndRefusesNull) {
  CurrentArea current;
  CTavChar v(4);
  // Six characters go into four: the cut leaves "ab  ", whose blanks are dropped from the stored
  // text, and the condition is posted for the rest. The value was NULL before, so storing also
  // clears that state.
  EXPECT_EQ(v.SetWide(u"ab  cd"), 1);
  EXPECT_EQ(Str(v.Text()), u"ab");
  EXPECT_TRUE(current.Posted(kTavStringTruncation));
  EXPECT_EQ(Padded(v), u"ab  ");
  EXPECT_EQ(RaisedBy([&] { v.SetWide(nullptr); }), kTavErrBadArguments);
}

TEST(CharStore, SetWideDropsOnlyBlanks) {
  CTavChar v(4);
  v.SetWide(u"ab  ");
  EXPECT_EQ(Str(v.Text()), u"ab");
  CTavChar w(6);
  w.SetVarying();
  // A line feed at the end is data; dropping white space in general instead of blanks would lose
  // it.
  w.SetWide(u"ab\n");
  EXPECT_EQ(Str(w.Text()), u"ab\n");
}

TEST(CharStore, SetTextCountsCharactersAfterConversion) {
  struct Case {
    const char* name;
    uint32_t length;
    const char* input;
    // An upper bound in bytes; a terminator ends the text sooner. With size 4, "abcdef" is read as
    // "abcd" and nothing is posted, because the remaining bytes do not count as text that was cut.
    int32_t size;
    const char16_t* stored;
    // Counted in characters after the escapes are resolved. "\\U+00E9" is seven bytes but one
    // character, so it fits a value of length 1, and three of them in a length of 2 are cut to two
    // characters with the condition posted.
    int32_t current;
    bool truncated;
  } cases[] = {
      {"plain", 5, "abc", 260, u"abc", 3, false},
      {"trailing blank bytes dropped", 5, "ab  ", 260, u"ab", 4, false},
      {"cut to the declared length", 3, "abcdef", 260, u"abc", 3, true},
      {"size bounds the text", 10, "abcdef", 4, u"abcd", 4, false},
      {"an escape is one character", 1, "\\U+00E9", 260, u"\u00e9", 1, false},
      {"escapes counted as characters when cut", 2, "\\U+00E9\\U+00E9\\U+00E9", 260, u"\u00e9\u00e9", 2, true},
      {"tab byte kept", 4, "a\t", 260, u"a\t", 2, false},
      {"empty", 3, "", 260, u"", 0, false},
      {"size zero reads nothing", 3, "abc", 0, u"", 0, false},
  };
  for (const Case& c : cases) {
    CurrentArea current;
    CTavChar v(c.length);
    EXPECT_EQ(v.SetText(c.input, c.size), 1) << c.name;
    EXPECT_EQ(Str(v.Text()), c.stored) << c.name;
    EXPECT_EQ(v.CurrentLength(), c.current) << c.name;
    EXPECT_EQ(current.Posted(kTavStringTruncation), c.truncated) << c.name;
  }
  CTavChar v(3);
  EXPECT_EQ(RaisedBy([&] { v.SetText(nullptr, 4); }), kTavErrBadArguments);
}

TEST(CharStore, GetTextRoundTripsThroughEscapes) {
  CTavChar v(4);
  v.SetVarying();
  v.SetString(CTavUcStr(u"\u00e9 "));
  char text[32];
  ASSERT_EQ(v.GetText(text, sizeof text), 1);
  // The character is written as a seven-byte escape, and the blank after it comes from the current
  // length 2, not from the declared length 4. Reading the same bytes back must restore both the
  // character and that current length.
  EXPECT_STREQ(text, "\\U+00E9 ");
  CTavChar w(4);
  w.SetVarying();
  EXPECT_EQ(w.SetText(text, sizeof text), 1);
  EXPECT_EQ(Str(w.Text()), u"\u00e9");
  EXPECT_EQ(w.CurrentLength(), 2);
}

TEST(CharStore, GetTextPadsWithinTheBufferAndNeverReplacesACharacter) {
  struct Case {
    const char* name;
    const char16_t* text;
    int32_t size;
    const char* expected;
    // For "ab" in a value of length 5 and a room of 8 this is five characters and a terminator, so
    // 6. With a room of 4 the padding fills it and no terminator follows. In the third row the
    // escape needs seven bytes and does not fit into the three left, so "ab" is ended at once:
    // blanks there would look like text of the value.
    int32_t bytes;  // compared, a terminator included when there is one
  } cases[] = {
      {"padded and terminated", u"ab", 8, "ab   ", 6},
      {"padding cut by the size, no terminator", u"ab", 4, "ab  ", 4},
      {"text cut: no blanks after it", u"ab\u00e9", 5, "ab", 3},
  };
  for (const Case& c : cases) {
    CTavChar v(5);
    v.SetString(CTavUcStr(c.text));
    char buffer[16];
    // The filler lets the check after the call see a byte written past `size`.
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(v.GetText(buffer, c.size), 1) << c.name;
    EXPECT_EQ(std::memcmp(buffer, c.expected, size_t(c.bytes)), 0) << c.name << ": " << std::string(buffer, 8);
    EXPECT_EQ(buffer[c.size], 'x') << c.name;
  }
}

// The measures stand for the text GetString builds: the client sizes its
// variables' 01004 by them.
TEST(CharStore, PaddedMeasuresAreThoseOfTheBuiltText) {
  // Each row is measured against a string that GetString really builds, so the two measures cannot
  // drift from the padding rules. In the long fixed row 3991 characters are followed by 9 blanks
  // to reach 4000.
  struct Case {
    const char* name;
    uint32_t length;
    std::u16string text;
    bool varying;
  } cases[] = {
      {"fixed, padded", 8, u"ab", false},
      {"fixed, full", 2, u"ab", false},
      {"fixed, empty", 5, u"", false},
      {"varying keeps its length", 10, u"ab  ", true},
      {"multibyte text and padding", 6, u"\u00e9\u20ac", false},
      {"long value", 4000, std::u16string(3990, u'x') + u"\u00e9", false},
      {"long varying value", 4000, std::u16string(4000, u'\u00fc'), true},
  };
  for (const Case& c : cases) {
    CTavChar v = Make(c.length, c.text.c_str(), c.varying);
    CTavUcStr built;
    ASSERT_EQ(v.GetString(&built), 1) << c.name;
    // Two different counts: PaddedUnits follows Length() and PaddedMbLength follows MbLength() of
    // the built string. The row with multibyte text keeps one from being used for the other.
    EXPECT_EQ(v.PaddedUnits(), built.Length()) << c.name;
    EXPECT_EQ(v.PaddedMbLength(), built.MbLength()) << c.name;
  }
}

// What a fetch stores into a text variable, text and padded length in one
// call, is GetText's text and PaddedMbLength's length, whatever the set
// and the room.
TEST(CharStore, MeasuredTextIsGetTextAndThePaddedLength) {
  struct Case {
    const char* name;
    uint32_t length;
    std::u16string text;
    bool varying;
    const char16_t* charSet;
  } cases[] = {
      {"fixed, padded", 8, u"ab", false, nullptr},
      {"fixed, full", 2, u"ab", false, nullptr},
      {"fixed, empty", 5, u"", false, nullptr},
      {"varying", 10, u"ab  ", true, nullptr},
      {"escapes in the active set", 6, u"\u00e9\u20ac", false, nullptr},
      {"a set of its own", 6, u"\u00e9t\u00e9", false, u"cp1252"},
      {"a set of its own, padded", 8, u"\u00e9t\u00e9", false, u"cp1252"},
      {"plain text in a set of its own, padded", 8, u"abc", false, u"cp1252"},
      {"a backslash in a set of its own", 6, u"a\\b", false, u"cp1252"},
      {"the active set named as its own", 9, u"a\u00e9", false, u"(active)"},
      {"long value", 4000, std::u16string(3990, u'x') + u"\u00e9", false, nullptr},
  };
  for (const Case& c : cases) {
    CTavChar v = Make(c.length, c.text.c_str(), c.varying);
    if (c.charSet) {
      CTavUcStr name(c.charSet);
      // "(active)" is a placeholder of this table. The real name is known at run time only, so it
      // is put in here, and the row tests a value that names the active set explicitly.
      if (name.Compare(u"(active)") == 0) name.Assign(TavActiveCharSetName());
      ASSERT_EQ(RaisedBy([&] { v.SetCharacterSet(name); }), 0u) << c.name;
    }
    // The rooms are chosen to end inside the text, inside an escape, inside the padding and beyond
    // the end; 5000 holds even the values of length 4000 completely.
    for (int32_t size : {1, 2, 3, 5, 8, 16, 5000}) {
      // Both buffers start with the same filler and have one byte more than the call may use.
      // Comparing them whole checks the text, the terminator or its absence, and that both calls
      // leave the same bytes untouched.
      std::vector<char> expected(size_t(size) + 1, 'x'), got(size_t(size) + 1, 'x');
      ASSERT_EQ(v.GetText(expected.data(), size), 1) << c.name;
      int32_t padded = -1;
      ASSERT_EQ(v.GetTextMeasured(got.data(), size, &padded), 1) << c.name;
      EXPECT_EQ(got, expected) << c.name << " in " << size;
      // The padded length does not depend on the room: it must be the same for a size of 1 as for
      // 5000, since the caller learns from it how much was cut.
      EXPECT_EQ(padded, v.PaddedMbLength()) << c.name;
    }
  }
  CTavChar null(4);
  int32_t padded = -1;
  char buffer[8];
  // For NULL the answer is 0, but the length is still written, replacing the -1.
  EXPECT_EQ(null.GetTextMeasured(buffer, sizeof buffer, &padded), 0);
  EXPECT_EQ(padded, null.PaddedMbLength());
}

TEST(CharStore, SetBytesConvertsThroughTheGivenSet) {
  CurrentArea current;
  CTavCharSet* cp1252 = nullptr;
  ASSERT_EQ(RaisedBy([&] { cp1252 = TavGetCharSet("cp1252"); }), 0u);
  CTavChar v(3);
  const char bytes[] = "\xe9t\xe9  ";
  // The five bytes become five characters, two of them blanks, for a length of 3. The text itself
  // fits, and still the truncation condition is posted: in this path cutting off blanks is enough.
  EXPECT_EQ(v.SetBytes(bytes, 5, cp1252), 1);
  EXPECT_EQ(Str(v.Text()), u"\u00e9t\u00e9");
  EXPECT_TRUE(current.Posted(kTavStringTruncation));
  // A negative count raises, and so does a null pointer with a count above zero. A null pointer
  // with count 0 is a valid empty string and replaces the text stored before.
  EXPECT_EQ(RaisedBy([&] { v.SetBytes(bytes, -1, nullptr); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { v.SetBytes(nullptr, 2, nullptr); }), kTavErrBadArguments);
  EXPECT_EQ(v.SetBytes(nullptr, 0, nullptr), 1);
  EXPECT_EQ(Str(v.Text()), u"");
}

TEST(CharStore, NumbersAreWrittenAndReadInTheCLocale) {
  struct Case {
    const char* name;
    double value;
    // One digit, a point, six decimals and a signed exponent of at least two digits. The values
    // have few enough digits to survive this form, which is why reading back may be compared
    // exactly.
    const char16_t* text;
  } doubles[] = {
      {"one and a half", 1.5, u"1.500000E+00"},
      {"negative small", -0.00025, u"-2.500000E-04"},
      {"large", 1e100, u"1.000000E+100"},
      {"zero", 0.0, u"0.000000E+00"},
  };
  for (const Case& c : doubles) {
    CTavChar v(20);
    v.SetVarying();
    EXPECT_EQ(v.SetDouble(c.value), 1) << c.name;
    EXPECT_EQ(Str(v.Text()), c.text) << c.name;
    double back = 0;
    EXPECT_EQ(v.GetDouble(&back), 1) << c.name;
    EXPECT_EQ(back, c.value) << c.name;
  }
  CTavChar v(20);
  // A value that is not finite is refused with 0, and the target stays NULL as it was created.
  EXPECT_EQ(v.SetDouble(std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(v.IsNull(), 1);
  // Written as a subtraction because 2147483648 alone does not fit a 32-bit int, so the smallest
  // value has no direct literal.
  EXPECT_EQ(v.SetLong(-2147483647 - 1), 1);
  EXPECT_EQ(Str(v.Text()), u"-2147483648");
  EXPECT_EQ(v.SetShort(-32768), 1);
  EXPECT_EQ(Str(v.Text()), u"-32768");
}

TEST(CharStore, GettersReadNumbersOnlyWhenTheyFit) {
  struct Case {
    const char* name;
    const char16_t* text;
    int shortOk;
    // Not always the number in the text: the getter for a short looks at the first 7 bytes.
    // "0000000123" therefore gives the short 0 and the long 123.
    int16_t shortValue;
    int longOk;
    int32_t longValue;
  } cases[] = {
      {"plain", u"123", 1, 123, 1, 123},
      {"white space and sign", u" \t+42x", 1, 42, 1, 42},
      {"negative", u"-7", 1, -7, 1, -7},
      {"beyond 16 bits", u"40000", 0, 0, 1, 40000},
      {"beyond 32 bits", u"99999999999", 0, 0, 0, 0},
      {"blank reads no number", u"", 0, 0, 0, 0},
      {"letters", u"abc", 0, 0, 0, 0},
      {"only 7 bytes for a short", u"0000000123", 1, 0, 1, 123},
  };
  // Leading white space and a sign are accepted and reading stops at the first character that is
  // no digit, so " \t+42x" is 42. Text without a digit and a number outside the range of the type
  // answer 0: 40000 fails as a short and succeeds as a long.
  for (const Case& c : cases) {
    CTavChar v(20);
    v.SetString(CTavUcStr(c.text));
    int16_t s = -1;
    int32_t l = -1;
    EXPECT_EQ(v.GetShort(&s), c.shortOk) << c.name;
    // The number is compared only when the getter succeeds; what a failed getter leaves in the
    // variable is not part of the contract tested here.
    if (c.shortOk) { EXPECT_EQ(s, c.shortValue) << c.name; }
    EXPECT_EQ(v.GetLong(&l), c.longOk) << c.name;
    if (c.longOk) { EXPECT_EQ(l, c.longValue) << c.name; }
  }
}

// --- Assignment ------------------------------------------------------------------------

TEST(CharAssign, FromCharacterPostsTruncationAndTakesTheCurrentLength) {
  CurrentArea current;
  CTavChar source = Make(10, u"abcdef", true);
  CTavChar target(4);
  target.SetVarying();
  // Between two character values a cut is posted and the assignment still succeeds, unlike the
  // conversion from other classes, which raises.
  EXPECT_EQ(target.Assign(&source), 1);
  EXPECT_EQ(Str(target.Text()), u"abcd");
  EXPECT_EQ(target.CurrentLength(), 4);
  EXPECT_TRUE(current.Posted(kTavStringTruncation));

  CTavChar blanks = Make(10, u"ab  ", true);  // current length 4
  CTavChar wide(20);
  wide.SetVarying();
  // The target takes the current length 4 of the source, not its two stored characters; otherwise
  // the padded form would lose both blanks.
  EXPECT_EQ(wide.Assign(&blanks), 1);
  EXPECT_EQ(Padded(wide), u"ab  ");

  CTavChar null(3);
  // A NULL source is a successful assignment that makes the target NULL. A null pointer is no
  // value at all and answers 0.
  EXPECT_EQ(wide.Assign(&null), 1);
  EXPECT_EQ(wide.IsNull(), 1);
  EXPECT_EQ(wide.Assign(nullptr), 0);
}

TEST(CharAssign, CutTextDropsTheBlankAtTheCut) {
  CTavChar source = Make(10, u"ab cd", true);
  CTavChar target(3);
  // The first three characters are "ab ", so the blank at the cut is dropped from the stored text.
  // The fixed target gives it back when it pads to 3.
  target.Assign(&source);
  EXPECT_EQ(Str(target.Text()), u"ab");
  EXPECT_EQ(Padded(target), u"ab ");
}

TEST(CharAssign, FromOtherClassesRaisesTruncation) {
  TestValue number(kTavTypeInteger, "12345   ");
  CTavChar wide(8);
  // Eight bytes of text arrive, and the trailing blanks are removed before the length counts: the
  // current length is 5, not 8.
  EXPECT_EQ(wide.Assign(&number), 1);
  EXPECT_EQ(Str(wide.Text()), u"12345");
  EXPECT_EQ(wide.CurrentLength(), 5);
  CTavChar narrow(3);
  // Five characters do not fit into three. For a source of another class this raises instead of
  // posting a condition, and nothing is stored, so the target is still NULL.
  EXPECT_EQ(RaisedBy([&] { narrow.Assign(&number); }), kTavStringTruncation);
  EXPECT_EQ(narrow.IsNull(), 1);
  TestValue null(kTavTypeInteger, "1");
  null.MakeNull();
  EXPECT_EQ(narrow.Assign(&null), 1);
  EXPECT_EQ(narrow.IsNull(), 1);
}

TEST(CharAssign, FromBitsReadsUnitsLowByteFirst) {
  struct Case {
    const char* name;
    uint32_t length;
    std::vector<uint8_t> bytes;
    const char16_t* stored;
    // `padded` expects kTavCharZeroBitPadding, posted when the bits do not fill the declared
    // length: two bytes give one character for a length of 4. Bits beyond the length post the
    // truncation condition instead.
    bool truncated, padded;
  } cases[] = {
      {"exact", 2, {0x41, 0x00, 0x42, 0x00}, u"AB", false, false},
      {"shorter posts 01008", 4, {0x41, 0x00}, u"A", false, true},
      {"longer posts 22001", 1, {0x41, 0x00, 0x42, 0x00}, u"A", true, false},
      {"odd byte count", 2, {0x41, 0x00, 0x42}, u"AB", false, false},
      {"trailing blank units dropped", 3, {0x41, 0x00, 0x20, 0x00, 0x20, 0x00}, u"A", false, false},
  };
  for (const Case& c : cases) {
    CurrentArea current;
    TestValue bits(kTavTypeBit, "");
    bits.mBits = c.bytes;
    CTavChar v(c.length);
    // Two bytes form one unit, low byte first: 0x41 0x00 is "A". A single byte left at the end
    // counts as a unit with a high byte of zero, so 0x41 0x00 0x42 gives "AB" and fills a length
    // of 2.
    EXPECT_EQ(v.Assign(&bits), 1) << c.name;
    EXPECT_EQ(Str(v.Text()), c.stored) << c.name;
    EXPECT_EQ(current.Posted(kTavStringTruncation), c.truncated) << c.name;
    EXPECT_EQ(current.Posted(kTavCharZeroBitPadding), c.padded) << c.name;
  }
  TestValue full(kTavTypeBitVarying, "");
  full.mBits.assign(300, 0x41);  // more than 2040 bits: only 255 bytes read
  CTavChar v(256);
  EXPECT_EQ(v.Assign(&full), 1);
  // 255 bytes make 127 full units and one more from the last single byte, hence 128 characters.
  // That last unit, at index 127, is 0x0041, while a full pair would give 0x4141.
  EXPECT_EQ(v.CurrentLength(), 128);
  EXPECT_EQ(v.Text().Text()[127], char16_t(0x0041));
}

TEST(CharAssign, OperatorFromCharacterKeepsFixedLengthAndItsText) {
  CurrentArea current;
  CTavChar source = Make(10, u"abcdef");
  CTavChar fixed(10);
  fixed.SetString(CTavUcStr(u"z"));  // current length 1
  // The current length must follow the new text. If it stayed at 1 from "z", the later Assign,
  // which goes by the current length, would pass on just the first character.
  fixed = source;
  EXPECT_EQ(Str(fixed.Text()), u"abcdef");
  EXPECT_EQ(fixed.CurrentLength(), 6);
  CTavChar copy(10);
  copy.SetVarying();
  copy.Assign(&fixed);  // reads through the current length: nothing lost
  EXPECT_EQ(Str(copy.Text()), u"abcdef");

  CTavChar small(3);
  small.SetVarying();
  small = source;
  EXPECT_EQ(Str(small.Text()), u"abc");
  EXPECT_EQ(small.CurrentLength(), 3);
  EXPECT_TRUE(current.Posted(kTavStringTruncation));

  CTavChar& same = small;
  // Assigning a value to itself through a reference must keep its text; clearing the target before
  // reading the source would empty it.
  small = same;
  EXPECT_EQ(Str(small.Text()), u"abc");
  CTavChar null(2);
  small = null;
  EXPECT_EQ(small.IsNull(), 1);
}

// --- Coercibility ----------------------------------------------------------------------

namespace {
// X is this value's collation, Y the other's; "same" makes them equal.
struct Sides {
  // Both sides stay NULL, as no test stores a text in them. The tables thus check that collation
  // rules are applied whether or not there is a value.
  CTavChar x{3}, y{3};
  Sides(int32_t c1, int32_t c2, bool same) {
    x.SetCoercibility(c1);
    y.SetCoercibility(c2);
    // SetCollation makes the coercibility explicit, so the wanted one has to be set again after
    // it. Without the repetition each row with different collations would test an explicit right
    // side.
    if (!same) y.SetCollation(LatinCi()), y.SetCoercibility(c2);
  }
};
// Lies outside the enumeration below and outside the answers 0 and 1, so one `expected` column can
// hold a result or a refusal.
constexpr int kRefused = -1;
enum { kX = 0, kY = 1, kNone = 2 };
}  // namespace

TEST(CharCoercibility, ComparisonCollationTable) {
  // The rules behind the rows: 3 beats anything lower, 0 yields to the other side unless that is
  // 2, and 2 can be overruled by 3 alone. Two sides of 1, or two of 3, need the same collation. 2
  // against 2 is refused even when the collations agree, and so is a coercibility outside the
  // range, such as 5.
  struct Case {
    int32_t c1, c2;
    bool same;
    int expected;  // kX, kY or kRefused
  } cases[] = {
      {0, 0, false, kY}, {0, 1, false, kY}, {0, 2, false, kRefused}, {0, 3, false, kY},
      {1, 0, false, kX}, {1, 1, true, kX},  {1, 1, false, kRefused}, {1, 2, false, kRefused},
      {1, 3, false, kY}, {2, 0, false, kRefused}, {2, 1, false, kRefused}, {2, 2, true, kRefused},
      {2, 3, false, kY}, {3, 0, false, kX}, {3, 1, false, kX}, {3, 2, false, kX},
      {3, 3, true, kX},  {3, 3, false, kRefused}, {5, 0, true, kRefused},
  };
  for (const Case& c : cases) {
    Sides s(c.c1, c.c2, c.same);
    const CTavCollation* coll = nullptr;
    const TavConditionCode code =
        RaisedBy([&] { coll = s.x.ComparisonCollation(s.y.Collation(), s.y.Coercibility()); });
    std::string row = std::to_string(c.c1) + "/" + std::to_string(c.c2) + (c.same ? " same" : " differ");
    if (c.expected == kRefused) {
      EXPECT_EQ(code, kTavCharCollationConflict) << row;
      // A conflict raises here too; the method does not answer 0 for it, so callers have to expect
      // a condition and not just a yes or no.
      EXPECT_EQ(RaisedBy([&] { s.x.IsComparableWith(s.y.Collation(), s.y.Coercibility()); }),
                kTavCharCollationConflict)
          << row;
    } else {
      EXPECT_EQ(code, 0u) << row;
      // X is always the active collation; Y is latin_ci unless the sides agree.
      const CTavCollation* want = (c.expected == kY && !c.same) ? LatinCi() : TavGetCollation(nullptr);
      // Handles are compared, not names. Since the sides are LatinCi and the active collation,
      // choosing the wrong side shows as a different pointer.
      EXPECT_EQ(coll, want) << row;
      EXPECT_EQ(s.x.IsComparableWith(s.y.Collation(), s.y.Coercibility()), 1) << row;
      EXPECT_EQ(s.x.IsComparable(&s.y), 1) << row;
    }
  }
}

TEST(CharCoercibility, ResultCollationTable) {
  struct Case {
    int32_t c1, c2;
    bool same;
    // kNone means a result without a collation: the returned handle is null and nothing is raised.
    // Many pairs that cannot be compared can still be combined this way; two explicit sides with
    // different collations remain a conflict.
    int expected;  // kX, kY, kNone or kRefused
    // For kNone this is 2 in the pair 0/2 and 0 in the other pairs of known levels. A left side
    // outside the range keeps its own number, as 7 against 1 shows.
    int32_t coercibility;
  } cases[] = {
      {0, 0, false, kY, 0},    {0, 1, false, kY, 1},    {0, 2, false, kNone, 2}, {0, 3, false, kY, 3},
      {1, 0, false, kX, 1},    {1, 1, true, kX, 1},     {1, 1, false, kNone, 0}, {1, 2, false, kNone, 0},
      {1, 3, false, kY, 3},    {2, 0, false, kNone, 0}, {2, 1, false, kNone, 0}, {2, 2, false, kNone, 0},
      {2, 3, false, kY, 3},    {3, 0, false, kX, 3},    {3, 1, false, kX, 3},    {3, 2, false, kX, 3},
      {3, 3, true, kX, 3},     {3, 3, false, kRefused, 0}, {7, 1, false, kNone, 7},
  };
  for (const Case& c : cases) {
    Sides s(c.c1, c.c2, c.same);
    std::string row = std::to_string(c.c1) + "/" + std::to_string(c.c2) + (c.same ? " same" : " differ");
    // A start value that no row expects, so a call that fails to write the coercibility is
    // noticed.
    int32_t coercibility = -5;
    const CTavCollation* coll = nullptr;
    const TavConditionCode code =
        RaisedBy([&] { coll = s.x.ResultCollation(s.y.Collation(), s.y.Coercibility(), &coercibility); });
    // The concatenation result carries the same collation and coercibility.
    CTavChar result(1);
    // Concat must come to the same decision as ResultCollation, even though both operands are NULL
    // and there is no text to join.
    const TavConditionCode concatCode = RaisedBy([&] { s.x.Concat(result, s.y); });
    if (c.expected == kRefused) {
      EXPECT_EQ(code, kTavCharCollationConflict) << row;
      EXPECT_EQ(concatCode, kTavCharCollationConflict) << row;
      // ConcatType reports the conflict by returning nullptr, where the other two calls raise it.
      EXPECT_EQ(s.x.ConcatType(&s.y), nullptr) << row;
      continue;
    }
    EXPECT_EQ(code, 0u) << row;
    EXPECT_EQ(coercibility, c.coercibility) << row;
    const CTavCollation* want = nullptr;
    if (c.expected == kX) want = TavGetCollation(nullptr);
    if (c.expected == kY) want = c.same ? TavGetCollation(nullptr) : LatinCi();
    EXPECT_EQ(coll, want) << row;
    EXPECT_EQ(concatCode, 0u) << row;
    EXPECT_EQ(result.Coercibility(), c.coercibility) << row;
    if (c.expected == kY && !c.same) { EXPECT_EQ(Str(result.CollationName()), u"latin_ci") << row; }
    // The caller owns the returned value and deletes it. The cast relies on the result of two
    // character operands being a CTavChar.
    CTavValue* type = s.x.ConcatType(&s.y);
    ASSERT_NE(type, nullptr) << row;
    EXPECT_EQ(static_cast<CTavChar*>(type)->Coercibility(), c.coercibility) << row;
    delete type;
  }
}

TEST(CharCoercibility, AssignableTable) {
  struct Case {
    int32_t c1, c2;
    bool same;
    // Here x is the target and y the source. In contrast to a comparison, most conflicts are a
    // plain 0: two sides of 1 with different collations answer 0, and just 3 against 3 with
    // different collations raises.
    int expected;  // 1, 0 or kRefused
  } cases[] = {
      {0, 0, false, 1}, {0, 1, false, 1}, {0, 2, false, 0}, {0, 3, false, 1},
      {1, 0, false, 1}, {1, 1, true, 1},  {1, 1, false, 0}, {1, 2, false, 0}, {1, 3, false, 1},
      {2, 0, false, 0}, {2, 1, false, 0}, {2, 2, true, 0},  {2, 3, false, 1},
      {3, 0, false, 1}, {3, 1, false, 1}, {3, 2, false, 1}, {3, 3, true, 1}, {3, 3, false, kRefused},
      {9, 0, true, 0},
  };
  for (const Case& c : cases) {
    Sides s(c.c1, c.c2, c.same);
    std::string row = std::to_string(c.c1) + "/" + std::to_string(c.c2) + (c.same ? " same" : " differ");
    int answer = -7;
    const TavConditionCode code = RaisedBy([&] { answer = s.x.IsAssignableFrom(s.y.Collation(), s.y.Coercibility()); });
    if (c.expected == kRefused) {
      EXPECT_EQ(code, kTavCharCollationConflict) << row;
    } else {
      EXPECT_EQ(code, 0u) << row;
      EXPECT_EQ(answer, c.expected) << row;
      // The question asked with a value must agree with the one asked with its collation and
      // coercibility, row by row.
      EXPECT_EQ(s.x.IsAssignable(&s.y), c.expected) << row;
    }
  }
}

TEST(CharCoercibility, AssignTakesTheResultCollation) {
  CTavChar column(5);
  column.SetCoercibility(kTavImplicit);
  CTavChar literal = Make(5, u"ab");
  // The explicit literal outranks the implicit column, the pair 1/3 of the tables. The assignment
  // therefore changes the column: it takes over the literal's collation and coercibility together
  // with the text.
  literal.SetCollation(LatinCi());  // explicit
  column.Assign(&literal);
  EXPECT_EQ(column.Coercibility(), kTavExplicit);
  EXPECT_EQ(column.Collation(), LatinCi());
  EXPECT_EQ(Str(column.CollationName()), u"latin_ci");

  CTavChar a(3), b(3);
  a.SetCollation(LatinCi());
  // Setting a collation by name makes it explicit just as setting it by handle does, so a and b
  // are both explicit and differ, the one pair that raises on assignment.
  b.SetCollation(CTavUcStr(u"unicode"));
  b.SetString(CTavUcStr(u"x"));
  EXPECT_EQ(RaisedBy([&] { a.Assign(&b); }), kTavCharCollationConflict);
  // `b` holds a text, so a target that is still NULL shows that the collations are checked before
  // anything is stored.
  EXPECT_EQ(a.IsNull(), 1);
  EXPECT_EQ(RaisedBy([&] { a = b; }), kTavCharCollationConflict);
  EXPECT_EQ(a.IsNull(), 1);
}

TEST(CharCoercibility, SetCollationByNameRaisesForAnUnknownName) {
  CTavChar v(3);
  // The name has to be found before the value changes: after the condition, both the old collation
  // name and coercibility 0 are still there.
  EXPECT_EQ(RaisedBy([&] { v.SetCollation(CTavUcStr(u"no_such_collation")); }), kTavErrCollationName);
  EXPECT_EQ(v.Coercibility(), 0);
  EXPECT_EQ(Str(v.CollationName()), u"unicode");
  ASSERT_EQ(RaisedBy([&] { v.SetCollation(CTavUcStr(u"latin_ci")); }), 0u);
  EXPECT_EQ(v.Coercibility(), kTavExplicit);
  EXPECT_EQ(v.Collation(), LatinCi());
  // Resetting the character set takes the coercibility back to 0 as well, even though it came from
  // a collation.
  v.ResetCharacterSet();
  EXPECT_EQ(v.Coercibility(), 0);
}

// --- Comparisons -----------------------------------------------------------------------

TEST(CharCompare, PadSpaceBetweenValuesNoPadAgainstStrings) {
  CTavChar a = Make(10, u"ab");
  CTavChar b = Make(10, u"ab   ", true);
  // The current lengths are 2 and 5, yet the two are equal: between values, trailing blanks do not
  // count.
  EXPECT_EQ(a.IsEqual(b), 1);
  EXPECT_EQ(a.IsNotEqual(b), 0);
  EXPECT_EQ(a.IsLessEqual(b), 1);
  EXPECT_EQ(a.IsGreaterEqual(b), 1);
  CTavChar c = Make(10, u"abc");
  EXPECT_EQ(a.IsLess(c), 1);
  EXPECT_EQ(c.IsGreater(a), 1);
  EXPECT_EQ(a.IsGreater(c), 0);

  const CTavUcStr withBlank(u"ab ");
  // Against a plain string the stored text "ab" is used without padding, although the value is a
  // CHARACTER(10). So it equals "ab" and sorts before "ab ", where two values would compare equal.
  EXPECT_EQ(a.IsLess(withBlank), 1);  // a proper prefix sorts first
  EXPECT_EQ(a.IsEqual(CTavUcStr(u"ab")), 1);
  // With the string on the left the operators must turn the comparison round: "ab " is greater
  // than the value because the value is less than "ab ".
  EXPECT_TRUE(withBlank > a);
  EXPECT_TRUE(CTavUcStr(u"ab") == a);
  EXPECT_TRUE(CTavUcStr(u"aa") < a);
  EXPECT_TRUE(CTavUcStr(u"aa") != a);
  EXPECT_FALSE(CTavUcStr(u"aa") >= a);
  EXPECT_TRUE(CTavUcStr(u"b") >= a);
  EXPECT_FALSE(CTavUcStr(u"b") <= a);
}

TEST(CharCompare, NullOperandsAnswerFalse) {
  CTavChar null(3);
  CTavChar a = Make(3, u"a");
  EXPECT_EQ(a.IsEqual(null), 0);
  // With NULL both the equality and the inequality answer 0, so one may not be replaced by the
  // negation of the other.
  EXPECT_EQ(a.IsNotEqual(null), 0);
  EXPECT_EQ(null.IsLess(a), 0);
  // NULL is not the empty string, and the comparison does not depend on the side on which the
  // value stands.
  EXPECT_EQ(null.IsEqual(CTavUcStr(u"")), 0);
  EXPECT_FALSE(CTavUcStr(u"") == null);
  EXPECT_FALSE(CTavUcStr(u"") != null);
}

TEST(CharCompare, CollationsDecideAndConflictsRaise) {
  // A coercible literal against an implicit column: the column's collation.
  CTavChar column = Make(5, u"ABC");
  column.SetCollation(LatinCi());
  // Has to follow SetCollation, which leaves the value explicit. A column is implicit, and at that
  // level it still decides over the coercible literal from either side.
  column.SetCoercibility(kTavImplicit);
  CTavChar literal = Make(5, u"abc");
  EXPECT_EQ(literal.IsEqual(column), 1);
  EXPECT_EQ(column.IsEqual(literal), 1);
  CTavChar plain = Make(5, u"ABC");
  // Both sides have the default collation here, under which case matters, so the same letters that
  // matched the column no longer match.
  EXPECT_EQ(literal.IsEqual(plain), 0);
  // Against a string: the value's own collation.
  EXPECT_EQ(column.IsEqual(CTavUcStr(u"abc")), 1);
  EXPECT_TRUE(CTavUcStr(u"abc") == column);

  // Two implicit columns of different collations.
  CTavChar other = Make(5, u"abc");
  other.SetCoercibility(kTavImplicit);
  // Two implicit sides, one with latin_ci and one with the default: neither outranks the other, so
  // the comparison raises instead of choosing one.
  EXPECT_EQ(RaisedBy([&] { column.IsEqual(other); }), kTavCharCollationConflict);
  EXPECT_EQ(RaisedBy([&] { column.IsComparable(&other); }), kTavCharCollationConflict);
}

// --- LIKE --------------------------------------------------------------------------------

TEST(CharLike, MatchesSql92Patterns) {
  struct Case {
    const char* name;
    const char16_t* text;
    bool textVarying;
    uint32_t patternLength;
    const char16_t* pattern;
    bool patternVarying;
    const char16_t* escape;  // null: no escape clause
    int expected;
  } cases[] = {
      {"prefix", u"abc", true, 10, u"a%", true, nullptr, 1},
      {"fixed pattern keeps its blanks", u"abc", true, 5, u"a%", false, nullptr, 0},
      {"fixed text padded to match", u"abc", false, 5, u"abc__", true, nullptr, 1},
      {"escaped underscore is literal", u"abc", true, 10, u"a!_c", true, u"!", 0},
      {"escaped underscore matches itself", u"a_c", true, 10, u"a!_c", true, u"!", 1},
      {"percent then underscore", u"xaby", true, 10, u"%a_y", true, nullptr, 1},
      {"percent retried after a false start", u"axaby", true, 10, u"%a_y", true, nullptr, 1},
      {"underscore needs one character", u"", true, 10, u"_", true, nullptr, 0},
      {"percent matches nothing", u"", true, 10, u"%", true, nullptr, 1},
      {"empty pattern matches empty text", u"", true, 10, u"", true, nullptr, 1},
      {"escaped percent", u"50%", true, 10, u"50!%", true, u"!", 1},
      {"escaped percent is not a wildcard", u"50x", true, 10, u"50!%", true, u"!", 0},
      {"escaped escape", u"a!b", true, 10, u"a!!b", true, u"!", 1},
      {"percent as escape", u"a%", true, 10, u"a%%", true, u"%", 1},
      {"no collation: case matters", u"ABC", true, 10, u"abc", true, nullptr, 0},
      {"tab is not blank", u"a\t", true, 10, u"a ", true, nullptr, 0},
      {"suffix", u"hello world", true, 20, u"%world", true, nullptr, 1},
      {"many percents", u"abcabc", true, 20, u"%%a%%c%%", true, nullptr, 1},
      {"mismatch at the end", u"abcd", true, 20, u"%b%e", true, nullptr, 0},
  };
  for (const Case& c : cases) {
    // A fixed text or pattern takes part with its padding. "abc" in a length of 5 is "abc  " and
    // matches "abc__", while the fixed pattern "a%" is "a%   " and asks for three blanks at the
    // end of the text.
    CTavChar text = c.textVarying ? Make(20, c.text, true) : Make(5, c.text, false);
    CTavChar pattern = Make(c.patternLength, c.pattern, c.patternVarying);
    CTavChar escape(1);
    // An empty value of length 1 stands for a missing ESCAPE clause. It is not NULL, which would
    // make the whole answer -1.
    escape.SetString(CTavUcStr(c.escape ? c.escape : u""));
    int answer = -5;
    // A percent must be retried further on after a failed attempt. For "axaby" and "%a_y" the
    // first "a" takes "x" for the underscore and then meets "a" instead of "y"; starting from the
    // second "a", the rest "by" fits.
    EXPECT_EQ(RaisedBy([&] { answer = text.Like(pattern, escape); }), 0u) << c.name;
    EXPECT_EQ(answer, c.expected) << c.name;
  }
}

TEST(CharLike, EscapeErrorsAndNullOperands) {
  struct Case {
    const char* name;
    const char16_t* pattern;
    // The declared length is what counts: "!" in a value of length 2 is refused although it is one
    // character. Length 0 is refused too, while an empty escape in length 1 means no clause.
    uint32_t escapeLength;
    const char16_t* escape;
    TavConditionCode code;
  } cases[] = {
      {"escape before a letter", u"a!b", 1, u"!", kTavCharBadEscapeSequence},
      {"escape at the end", u"ab!", 1, u"!", kTavCharBadEscapeSequence},
      {"error even when the text would not match", u"zz!b", 1, u"!", kTavCharBadEscapeSequence},
      {"escape of length 2", u"a%", 2, u"!", kTavCharBadEscapeChar},
      {"escape of length 0", u"a%", 0, u"", kTavCharBadEscapeChar},
  };
  for (const Case& c : cases) {
    CTavChar text = Make(10, u"abc", true);
    CTavChar pattern = Make(10, c.pattern, true);
    CTavChar escape(c.escapeLength);
    escape.SetString(CTavUcStr(c.escape));
    // An escape character has to be followed by a wildcard or by itself. The pattern is checked to
    // its end whatever the text: "zz!b" raises although "abc" already fails at the first "z".
    EXPECT_EQ(RaisedBy([&] { text.Like(pattern, escape); }), c.code) << c.name;
  }
  CTavChar text = Make(10, u"abc", true), pattern = Make(10, u"%", true), escape = Make(1, u"");
  CTavChar null(10);
  // -1 is the unknown answer for a NULL operand, distinct from 0 for no match. Callers may not
  // treat the result as a simple truth value.
  EXPECT_EQ(null.Like(pattern, escape), -1);
  EXPECT_EQ(text.Like(null, escape), -1);
  CTavChar nullEscape(2);  // NULL comes before the length check
  EXPECT_EQ(text.Like(pattern, nullEscape), -1);
}

TEST(CharLike, ManyPercentsStayPolynomial) {
  CTavChar text(256);
  text.SetVarying();
  text.SetString(CTavUcStr(std::u16string(256, u'a').c_str()));
  // The final "b" does not occur in the text, so neither pattern can match. The matcher has to
  // give up all ways of spreading the percents over 256 letters, which is the worst case for plain
  // backtracking.
  CTavChar pattern = Make(20, u"%a%a%a%a%b", true);
  CTavChar nomatch = Make(40, u"%a%a%a%a%a%a%a%a%a%a%b", true);
  CTavChar escape = Make(1, u"");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(text.Like(pattern, escape), 0);
    EXPECT_EQ(text.Like(nomatch, escape), 0);
  }
  // Exponential backtracking would take hours; bounded work takes far
  // less than a second for all 200 matches.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The positive check makes sure that the limit on the work does not make patterns with many
  // percents fail when they do match.
  CTavChar match = Make(20, u"%a%a%a%a%a", true);
  EXPECT_EQ(text.Like(match, escape), 1);
}

// --- SUBSTRING, TRIM, POSITION, case ------------------------------------------------------

TEST(CharSubstring, PartsOfThePaddedForm) {
  struct Case {
    const char* name;
    uint32_t length;
    bool varying;
    const char16_t* text;
    int32_t start, count;
    const char16_t* expected;
    // The number of characters in the result, or the declared length of the source when the result
    // is empty: "abcd" in a length of 10 with count 0 gives an empty value of declared length 10.
    int32_t declared;
    // Posted when the requested range ends after the current length, padding included in that
    // sense: from "ab" in a fixed 10, start 2 and count 4 yield "b   ", and the condition is
    // posted although four characters are delivered.
    bool truncated;
  } cases[] = {
      {"middle of varying", 4, true, u"abcd", 2, 2, u"bc", 2, false},
      {"beyond the end", 10, true, u"ab", 5, 3, u"", 10, true},
      {"into the padding", 10, false, u"ab", 2, 4, u"b   ", 4, true},
      {"length zero", 10, true, u"abcd", 2, 0, u"", 10, false},
      {"cut to the declared length", 5, false, u"abcde", 4, 10, u"de", 2, true},
      {"start below 1", 5, true, u"abcde", -1, 4, u"ab", 2, false},
      {"start 0", 5, true, u"abcde", 0, 2, u"a", 1, false},
      {"negative length", 5, true, u"abcde", 2, -3, u"", 5, false},
      {"huge start", 5, true, u"abcde", 2147483647, 2147483647, u"", 5, true},
      {"huge length", 5, true, u"abcde", 3, 2147483647, u"cde", 3, true},
      {"most negative start", 5, true, u"abcde", -2147483647 - 1, 2147483647, u"", 5, false},
  };
  for (const Case& c : cases) {
    CurrentArea current;
    CTavChar v = Make(c.length, c.text, c.varying);
    v.SetCoercibility(kTavImplicit);
    CTavChar result(1);
    // Positions below 1 use up the count without giving characters: start -1 and count 4 cover -1,
    // 0, 1 and 2, which leaves "ab". Start plus count goes beyond 32 bits in the row with the huge
    // start, so the sum needs a wider type.
    EXPECT_EQ(v.Substring(result, c.start, c.count), 1) << c.name;
    EXPECT_EQ(result.TypeCode(), kTavTypeVarchar) << c.name;
    EXPECT_EQ(Padded(result), c.expected) << c.name;
    EXPECT_EQ(result.Length(), c.declared) << c.name;
    EXPECT_EQ(result.Coercibility(), kTavImplicit) << c.name;
    EXPECT_EQ(current.Posted(kTavStringTruncation), c.truncated) << c.name;
  }
  CTavChar null(5), result(1);
  EXPECT_EQ(null.Substring(result, 1, 2), 1);
  EXPECT_EQ(result.IsNull(), 1);
  CTavChar self = Make(6, u"abcdef", true);
  // Source and result may be the same object, so the part has to be taken before the result is
  // changed.
  self.Substring(self, 3, 2);
  EXPECT_EQ(Padded(self), u"cd");
}

TEST(CharTrim, TrimsItsOwnCharacterOnly) {
  struct Case {
    const char* name;
    const char16_t* text;
    bool varying;
    // A mode other than the three constants works as both; the row with 9 fixes that.
    int32_t mode;
    const char16_t* trim;
    const char16_t* expected;
  } cases[] = {
      {"both", u"xxabxx", true, kTavTrimBoth, u"x", u"ab"},
      {"leading", u"xxab", true, kTavTrimLeading, u"x", u"ab"},
      {"trailing", u"xxabxx", true, kTavTrimTrailing, u"x", u"xxab"},
      {"everything trimmed", u"xxx", true, kTavTrimBoth, u"x", u""},
      {"other mode is both", u"xaxx", true, 9, u"x", u"a"},
      {"blanks of a fixed value", u"  ab", false, kTavTrimBoth, u" ", u"ab"},
      {"leading x keeps trailing blanks", u"xab  ", true, kTavTrimLeading, u"x", u"ab  "},
      {"trailing x of the padded form: blanks block it", u"abx", false, kTavTrimTrailing, u"x", u"abx  "},
      {"tab is not trimmed as blank", u"\tab ", true, kTavTrimBoth, u" ", u"\tab"},
  };
  for (const Case& c : cases) {
    // Trimming works on the padded form. The fixed "abx" of length 5 is "abx  ", so trailing "x"
    // is not reached, and "  ab" loses the two blanks it began with as well as the one from
    // padding.
    CTavChar v = c.varying ? Make(10, c.text, true) : Make(5, c.text, false);
    CTavChar trim = Make(1, c.trim);
    CTavChar result(1);
    EXPECT_EQ(v.Trim(result, c.mode, trim), 1) << c.name;
    EXPECT_EQ(Padded(result), c.expected) << c.name;
    // The current length must shrink with the text, while the declared length stays that of the
    // source, as the next check asks.
    EXPECT_EQ(result.CurrentLength(), int32_t(std::u16string(c.expected).size())) << c.name;
    EXPECT_EQ(result.Length(), v.Length()) << c.name;
    EXPECT_EQ(result.TypeCode(), kTavTypeVarchar) << c.name;
  }
  CTavChar v = Make(10, u"xabx", true), two = Make(2, u"xy", true), result(1);
  // The trim operand must be a single character; two raise, whereas a NULL operand simply makes
  // the result NULL.
  EXPECT_EQ(RaisedBy([&] { v.Trim(result, kTavTrimBoth, two); }), kTavCharTrimError);
  CTavChar null(1);
  EXPECT_EQ(v.Trim(result, kTavTrimBoth, null), 1);
  EXPECT_EQ(result.IsNull(), 1);
}

TEST(CharPosition, FirstOccurrenceOrZero) {
  struct Case {
    const char* name;
    uint32_t length;
    bool varying;
    const char16_t* text;
    uint32_t subLength;
    const char16_t* sub;
    // Counted from 1, with 0 for not found. An empty substring is found at 1.
    int32_t expected;
  } cases[] = {
      {"last character", 3, true, u"abc", 1, u"c", 3},
      {"not contained", 3, true, u"abc", 1, u"z", 0},
      {"first", 5, true, u"abcab", 2, u"ab", 1},
      {"declared length 0", 3, true, u"abc", 0, u"", 1},
      {"blank substring is empty", 3, true, u"abc", 1, u" ", 1},
      {"fixed value is padded", 6, false, u"ab", 3, u"b c", 0},
      {"longer than the text", 3, true, u"ab", 5, u"abcde", 0},
  };
  for (const Case& c : cases) {
    CTavChar v = Make(c.length, c.text, c.varying);
    // Varying, so a trailing blank is in the current length but not in the stored text. The row
    // with " " expects 1 although "abc" has no blank: the substring counts as empty.
    CTavChar sub = Make(c.subLength, c.sub, true);
    TestValue result(kTavTypeNumeric, "");
    EXPECT_EQ(v.Position(result, sub), 1) << c.name;
    EXPECT_EQ(result.mLong, c.expected) << c.name;
  }
  CTavChar null(3), v = Make(3, u"a");
  TestValue result(kTavTypeNumeric, "");
  v.Position(result, null);
  // The result was created not NULL, so this shows that Position itself set it to NULL.
  EXPECT_EQ(result.IsNull(), 1);
}

TEST(CharCase, UpperAndLowerCopyTheValue) {
  CTavChar v = Make(10, u"Ab\u00e9", true);
  v.SetCoercibility(kTavImplicit);
  CTavChar up(1), low(1);
  EXPECT_EQ(v.Upper(up), 1);
  // Case conversion is not limited to ASCII: U+00E9 becomes U+00C9.
  EXPECT_EQ(Str(up.Text()), u"AB\u00c9");
  EXPECT_EQ(up.Length(), 10);
  EXPECT_EQ(up.Coercibility(), kTavImplicit);
  EXPECT_EQ(v.Lower(low), 1);
  EXPECT_EQ(Str(low.Text()), u"ab\u00e9");
  CTavChar null(4);
  // `up` still holds the earlier result, so a NULL source must overwrite it and not leave it in
  // place.
  null.Upper(up);
  EXPECT_EQ(up.IsNull(), 1);
}

// --- Concatenation ---------------------------------------------------------------------

TEST(CharConcat, LengthsTypeAndTruncation) {
  struct Case {
    const char* name;
    uint32_t l1;
    bool v1;
    const char16_t* t1;
    uint32_t l2;
    bool v2;
    const char16_t* t2;
    const char16_t* expected;
    // The declared length of the left operand plus the padded length of the right one, at most
    // 256. A varying 3 with a varying 4 holding "c " gives 3 + 2 = 5, and a fixed 3 with a fixed 2
    // also gives 5.
    int32_t declared;
    bool varying, truncated;
  } cases[] = {
      {"fixed and fixed", 3, false, u"ab", 2, false, u"c", u"ab c ", 5, false, false},
      {"varying keeps the other's blanks", 3, true, u"ab", 4, true, u"c ", u"abc ", 5, true, false},
      {"fixed then varying", 3, false, u"a", 10, true, u"bc", u"a  bc", 5, true, false},
      {"empty varying other", 2, false, u"ab", 5, true, u"", u"ab", 2, true, false},
      {"beyond 256", 200, false, u"x", 100, false, u"y", nullptr, 256, false, true},
  };
  for (const Case& c : cases) {
    CurrentArea current;
    CTavChar a = Make(c.l1, c.t1, c.v1), b = Make(c.l2, c.t2, c.v2), result(1);
    // The left side is padded before the right one follows: fixed "a" of length 3 and "bc" become
    // "a  bc". In the last row 200 + 100 exceeds 256, and the condition is posted although what is
    // cut off is blanks.
    EXPECT_EQ(a.Concat(result, b), 1) << c.name;
    EXPECT_EQ(result.Length(), c.declared) << c.name;
    EXPECT_EQ(result.IsVarying(), c.varying ? 1 : 0) << c.name;
    EXPECT_LE(result.CurrentLength(), result.Length()) << c.name;
    if (c.expected) { EXPECT_EQ(Padded(result), c.expected) << c.name; }
    EXPECT_EQ(current.Posted(kTavStringTruncation), c.truncated) << c.name;
  }
  CTavChar a = Make(200, u"x"), b = Make(100, u"y"), result(1);
  a.Concat(result, b);
  const std::u16string padded = Padded(result);
  ASSERT_EQ(padded.size(), 256u);
  // The left operand fills the indexes 0 to 199 with its padding, so the right one begins at 200.
  EXPECT_EQ(padded[200], u'y');
  CTavChar null(4);
  a.Concat(result, null);
  EXPECT_EQ(result.IsNull(), 1);
  // Even a NULL result gets its declared length, here 200 + 4.
  EXPECT_EQ(result.Length(), 204);
  CTavChar self = Make(4, u"ab", true);
  // The same object is left operand, right operand and result, so both texts must be read before
  // the result is written.
  self.Concat(self, self);
  EXPECT_EQ(Padded(self), u"abab");
}

TEST(CharConcat, ConcatTypeSumsDeclaredLengths) {
  CTavChar a(100), b(30);
  b.SetVarying();
  CTavValue* type = a.ConcatType(&b);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->TypeCode(), kTavTypeVarchar);
  // The type is computed from the declared lengths alone, 100 + 30. Concat instead counts a
  // varying right operand by its padded length, so it may declare less than this.
  EXPECT_EQ(type->Length(), 130);
  EXPECT_EQ(type->IsNull(), 1);
  delete type;
  CTavChar big(200);
  type = big.ConcatType(&big);
  // The sum is capped at 256, although a single value may be declared with up to 4000.
  EXPECT_EQ(type->Length(), 256);
  EXPECT_EQ(type->TypeCode(), kTavTypeChar);
  delete type;
  TestValue number(kTavTypeInteger, "1");
  EXPECT_EQ(a.ConcatType(&number), nullptr);
  EXPECT_EQ(a.ConcatType(nullptr), nullptr);
}

// --- Raw form and text forms ------------------------------------------------------------

TEST(CharData, RawFormIsThePaddedUtf16WithATerminator) {
  CTavChar v = Make(4, u"ab");
  // Two bytes for each of the four padded characters and two for the terminator.
  EXPECT_EQ(v.DataSize(), 10);
  uint8_t buffer[16];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(v.GetData(buffer, 0, 16), 10);
  const uint8_t expected[] = {'a', 0, 'b', 0, ' ', 0, ' ', 0, 0, 0};
  EXPECT_EQ(std::memcmp(buffer, expected, 10), 0);
  EXPECT_EQ(buffer[10], 0xEE);
  struct Case {
    const char* name;
    int32_t offset, size, copied;
  } cases[] = {{"from an offset", 2, 16, 8}, {"size bounds it", 1, 3, 3}, {"at the end", 10, 4, 0},
               {"size zero", 0, 0, 0},     {"negative offset", -1, 4, 0}};
  // Offset and size count bytes, not characters, so an odd offset starts inside a unit. From
  // offset 2 there are 10 - 2 = 8 bytes left; an offset at the end or below zero copies nothing
  // and answers 0.
  for (const Case& c : cases) {
    uint8_t out[16] = {};
    EXPECT_EQ(v.GetData(out, c.offset, c.size), c.copied) << c.name;
    if (c.copied > 0) { EXPECT_EQ(std::memcmp(out, expected + c.offset, size_t(c.copied)), 0) << c.name; }
  }
  EXPECT_EQ(v.GetData(nullptr, 0, 4), 0);
  CTavChar varying = Make(10, u"a ", true);
  // A varying value is measured by its current length: "a " gives (2 + 1) * 2 = 6 whatever the
  // declared length of 10.
  EXPECT_EQ(varying.DataSize(), 6);
}

TEST(CharText, PrintLiteralDoublesQuotesAndKeepsPadding) {
  struct Case {
    const char* name;
    uint32_t length;
    bool varying;
    const char16_t* text;
    const char16_t* literal;
  } cases[] = {
      {"quote doubled", 10, true, u"it's", u"'it''s'"},
      {"only quotes", 2, true, u"''", u"''''''"},
      {"varying trailing blank kept", 5, true, u"ab ", u"'ab '"},
      {"fixed padded", 3, false, u"ab", u"'ab '"},
      {"all blanks", 3, false, u"", u"'   '"},
      {"empty varying", 3, true, u"", u"''"},
  };
  for (const Case& c : cases) {
    CTavChar v = Make(c.length, c.text, c.varying);
    CTavUcStr out(u"old");
    EXPECT_EQ(v.PrintLiteral(&out), 1) << c.name;
    EXPECT_EQ(Str(out), c.literal) << c.name;
  }
  CTavChar longest(256);
  longest.SetString(CTavUcStr(std::u16string(256, u'\'').c_str()));
  CTavUcStr out;
  longest.PrintLiteral(&out);
  // The longest case for this length: 256 quotes double to 512, and the two enclosing ones make
  // 514.
  EXPECT_EQ(out.Length(), 514);
  CTavChar null(3);
  // For NULL the answer is 0, but the word null is still written and replaces the earlier text. A
  // caller that looks at the return value alone misses usable output.
  EXPECT_EQ(null.PrintLiteral(&out), 0);
  EXPECT_EQ(Str(out), u"null");
}

// --- Value record --------------------------------------------------------------------------

// A value read again and again (a fetch after a fetch) keeps the set and
// collation it names; a record naming others brings their names and
// handles, and one naming none the active ones.
TEST(CharRecord, ReadAgainAValueTakesTheNamesAndHandlesOfEachRecord) {
  CTavChar latin = Make(10, u"ab", true);
  ASSERT_EQ(RaisedBy([&] { latin.SetCharacterSet(CTavUcStr(u"cp1252")); }), 0u);
  latin.SetCollation(LatinCi());
  CTavChar plain = Make(10, u"cd", true);
  const std::vector<uint8_t> first = Record(latin), second = Record(plain);
  CTavChar back;
  // The second round reads the record with names after the one without, so handles dropped in
  // between have to be looked up anew.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(back.Unmarshal(first.data(), uint32_t(first.size())), 1);
    EXPECT_EQ(Str(back.CharacterSetName()), u"cp1252");
    EXPECT_EQ(back.CharacterSet(), latin.CharacterSet());
    EXPECT_NE(back.CharacterSet(), nullptr);
    EXPECT_EQ(back.Collation(), LatinCi());
    // The same record twice in a row: the names do not change, and the handles must survive this
    // as well.
    ASSERT_EQ(back.Unmarshal(first.data(), uint32_t(first.size())), 1);
    EXPECT_EQ(back.CharacterSet(), latin.CharacterSet());
    EXPECT_EQ(back.Collation(), LatinCi());
    EXPECT_EQ(Str(back.Text()), u"ab");
    ASSERT_EQ(back.Unmarshal(second.data(), uint32_t(second.size())), 1);
    EXPECT_EQ(Str(back.CharacterSetName()), Str(plain.CharacterSetName()));
    // This record names no set, so the handle of the earlier record must go; a stale one would
    // convert later text through cp1252.
    EXPECT_EQ(back.CharacterSet(), nullptr);
    EXPECT_EQ(back.Collation(), nullptr);
    EXPECT_EQ(Str(back.Text()), u"cd");
  }
}

TEST(CharRecord, WritesOnlyWhatDiffersFromTheDefaults) {
  CTavChar v = Make(10, u"ab", true);
  v.SetCoercibility(kTavImplicit);
  std::vector<uint8_t> record = Record(v);
  CTavMessage m;
  m.AttachRecord(record.data(), uint32_t(record.size()));
  // The tags as the tests below use them: 0 text, 1 flags, 2 declared length, 3 coercibility, 4
  // current length, 5 character set name, 6 collation name. The last two are absent because both
  // names are the defaults.
  for (uint16_t tag : {0, 1, 2, 3, 4}) EXPECT_EQ(m.Find(tag), 1) << tag;
  EXPECT_EQ(m.Find(5), 0);
  EXPECT_EQ(m.Find(6), 0);
  CTavChar back;
  ASSERT_EQ(back.Unmarshal(record.data(), uint32_t(record.size())), 1);
  EXPECT_EQ(back.TypeCode(), kTavTypeVarchar);
  EXPECT_EQ(back.Length(), 10);
  EXPECT_EQ(back.CurrentLength(), 2);
  EXPECT_EQ(back.Coercibility(), kTavImplicit);
  EXPECT_EQ(Str(back.Text()), u"ab");
  EXPECT_EQ(back.IsNull(), 0);

  CTavChar null;
  // A default NULL value differs in nothing and so has an empty record; the reader has to accept
  // zero bytes as a valid value.
  EXPECT_EQ(null.MarshalSize(), 0u);
  uint8_t none[8];
  EXPECT_EQ(null.Marshal(none, sizeof none), 0u);
}

TEST(CharRecord, RoundTripsThroughTheTypeFrame) {
  struct Case {
    const char* name;
    uint32_t length;
    bool varying, national, null;
    const char16_t* text;
    const char16_t* collation;
    int32_t coercibility;
  } cases[] = {
      {"NULL CHARACTER(10) keeps its length", 10, false, false, true, u"", nullptr, 0},
      {"fixed with blanks", 5, false, false, false, u"a b  ", nullptr, 0},
      {"varying empty", 7, true, false, false, u"", nullptr, 0},
      {"national varying", 3, true, true, false, u"xyz", nullptr, 1},
      {"explicit collation", 4, false, false, false, u"ab", u"latin_ci", 3},
      {"length zero", 0, true, false, false, u"", nullptr, 0},
  };
  for (const Case& c : cases) {
    CTavChar v(c.length);
    if (c.varying) v.SetVarying();
    if (c.national) v.SetNational();
    if (c.collation) { ASSERT_EQ(RaisedBy([&] { v.SetCollation(CTavUcStr(c.collation)); }), 0u); }
    // Comes after SetCollation, which would otherwise overwrite the coercibility of the row.
    v.SetCoercibility(c.coercibility);
    if (!c.null) v.SetString(CTavUcStr(c.text));
    std::vector<uint8_t> frame = FrameRecord(v);
    CTavMessage m;
    m.AttachRecord(frame.data(), uint32_t(frame.size()));
    int32_t code = 0;
    ASSERT_EQ(m.GetLong(10, &code), 1) << c.name;
    EXPECT_EQ(code, v.TypeCode()) << c.name;
    EXPECT_EQ(m.Find(11), 0) << c.name;
    // Find also places the message on the item, and ItemData and ItemSize below refer to it.
    // Another Find before the loop would make them point elsewhere.
    ASSERT_EQ(m.Find(12), 1) << c.name;
    // Into a used object as well as a default one: the record is complete.
    CTavChar fresh, used = Make(50, u"junk", true);
    // The used object differs in text, length and coercibility from what the rows expect. Fields
    // missing from a record must be set to their defaults, or these leftovers would show.
    used.SetCoercibility(kTavExplicit);
    for (CTavChar* back : {&fresh, &used}) {
      ASSERT_EQ(back->Unmarshal(m.ItemData(), m.ItemSize()), 1) << c.name;
      EXPECT_EQ(back->TypeCode(), v.TypeCode()) << c.name;
      EXPECT_EQ(back->Length(), v.Length()) << c.name;
      EXPECT_EQ(back->CurrentLength(), v.CurrentLength()) << c.name;
      EXPECT_EQ(back->IsNull(), v.IsNull()) << c.name;
      EXPECT_EQ(back->IsNational(), v.IsNational()) << c.name;
      EXPECT_EQ(back->Coercibility(), v.Coercibility()) << c.name;
      EXPECT_EQ(Str(back->Text()), Str(v.Text())) << c.name;
      EXPECT_EQ(Str(back->CollationName()), Str(v.CollationName())) << c.name;
      EXPECT_EQ(back->Collation(), c.collation ? LatinCi() : nullptr) << c.name;
      // Padded expects a value, so the NULL row is left out.
      if (!c.null) { EXPECT_EQ(Padded(*back), Padded(v)) << c.name; }
    }
  }
}

TEST(CharRecord, UnknownNamesAreKeptAndTheLookupIgnored) {
  CTavMessage m;
  std::vector<uint8_t> buffer(256);
  m.Attach(buffer.data(), uint32_t(buffer.size()));
  m.PutUcStr(0, CTavUcStr(u"ab"));
  m.PutUcStr(5, CTavUcStr(u"nowhere"));
  m.PutUcStr(6, CTavUcStr(u"no_collation"));
  // The lengths follow the names here, so the reader has to find items by tag and not by their
  // order.
  m.PutLong(2, 5);
  m.PutLong(4, 2);
  CTavChar back;
  // Setting an unknown name by method raises, but reading one from a record does not. The names
  // are kept as text and the handles stay null.
  ASSERT_EQ(RaisedBy([&] { back.Unmarshal(buffer.data(), m.Length()); }), 0u);
  EXPECT_EQ(Str(back.CharacterSetName()), u"nowhere");
  EXPECT_EQ(back.CharacterSet(), nullptr);
  EXPECT_EQ(Str(back.CollationName()), u"no_collation");
  EXPECT_EQ(back.Collation(), nullptr);
  EXPECT_EQ(Str(back.Text()), u"ab");
}

TEST(CharRecord, MalformedRecordsAreRefused) {
  struct Case {
    const char* name;
    // The lambdas below capture nothing, which is what lets them convert to a plain function
    // pointer.
    void (*write)(CTavMessage&);
  } cases[] = {
      {"declared length above 4000", [](CTavMessage& m) { m.PutLong(2, 4001); }},
      {"negative declared length", [](CTavMessage& m) { m.PutLong(2, -1); }},
      {"current above declared", [](CTavMessage& m) { m.PutLong(2, 5), m.PutLong(4, 6); }},
      {"current above declared by default", [](CTavMessage& m) { m.PutLong(4, 2); }},
      {"text longer than the current length",
       [](CTavMessage& m) { m.PutUcStr(0, CTavUcStr(u"abc")), m.PutLong(2, 10), m.PutLong(4, 2); }},
      {"text longer than 256",
       [](CTavMessage& m) { m.PutUcStr(0, CTavUcStr(std::u16string(300, u'a').c_str())), m.PutLong(2, 256), m.PutLong(4, 256); }},
      {"unknown flag bits", [](CTavMessage& m) { m.PutShort(1, 4); }},
      {"coercibility out of range", [](CTavMessage& m) { m.PutLong(3, 7); }},
      {"length of the wrong type", [](CTavMessage& m) { m.PutUcStr(2, CTavUcStr(u"10")); }},
      {"text of the wrong type", [](CTavMessage& m) { m.PutLong(0, 65); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> buffer(2048);
    CTavMessage m;
    m.Attach(buffer.data(), uint32_t(buffer.size()));
    c.write(m);
    // "keep" is cut to "kee" on storing. The same text and length after the refusal show that the
    // record is checked before the target changes.
    CTavChar back = Make(3, u"keep");
    // Missing items count with their defaults: a current length of 2 alone is refused because the
    // declared length is then 1. An item of the wrong type raises as well and is not treated as
    // absent.
    EXPECT_EQ(RaisedBy([&] { back.Unmarshal(buffer.data(), m.Length()); }), kTavErrInternal) << c.name;
    EXPECT_EQ(Str(back.Text()), u"kee") << c.name;
    EXPECT_EQ(back.Length(), 3) << c.name;
  }
  const uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  CTavChar back;
  EXPECT_EQ(RaisedBy([&] { back.Unmarshal(garbage, sizeof garbage); }), kTavErrInternal);
  EXPECT_EQ(back.Unmarshal(nullptr, 0), 1);
  EXPECT_EQ(back.IsNull(), 1);
}

TEST(CharRecord, CloneCopiesEveryField) {
  CTavChar v = Make(8, u"abc", true);
  v.SetNational();
  v.SetCollation(LatinCi());
  // The caller owns the copy.
  CTavChar* copy = v.Clone();
  EXPECT_EQ(copy->TypeCode(), kTavTypeVarchar);
  EXPECT_EQ(copy->IsNational(), 1);
  EXPECT_EQ(copy->Collation(), LatinCi());
  EXPECT_EQ(copy->Coercibility(), kTavExplicit);
  EXPECT_EQ(Padded(*copy), u"abc");
  delete copy;
  // Clear leaves both names empty; it does not go back to the "ascii" and "unicode" of a new
  // value.
  v.Clear();
  EXPECT_EQ(Str(v.Text()), u"");
  EXPECT_EQ(Str(v.CollationName()), u"");
  EXPECT_EQ(Str(v.CharacterSetName()), u"");
}

// The record names the character set only when it is not the active one,
// whatever the case of either name.
TEST(CharRecord, NamesTheCharacterSetOnlyWhenItIsNotTheActiveOne) {
  std::string active = TavActiveCharSetName();
  // The loop and the shortened name below need at least one character; with an empty name, size()
  // - 1 would wrap round.
  ASSERT_FALSE(active.empty());
  std::string upper = active, mixed = active;
  // The cast is required because toupper is undefined for negative values, which a plain char may
  // have.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = char(std::toupper(static_cast<unsigned char>(mixed[i])));
  // Chosen at run time so that it differs from the active set whichever that is.
  const std::string other = active == "cp1252" ? "cp437" : "cp1252";
  auto wide = [](const std::string& text) { return std::u16string(text.begin(), text.end()); };
  struct Case {
    std::u16string name;
    // True when item 5 must be present. A name one character shorter or longer than the active one
    // counts as different, so a comparison of a common prefix is not enough, and a character
    // outside ASCII at either end must not be lost in the comparison.
    bool named;
  } cases[] = {{wide(active), false},
               {wide(upper), false},
               {wide(mixed), false},
               {wide(other), true},
               {wide(active.substr(0, active.size() - 1)), true},
               {wide(active + "x"), true},
               {wide(active) + u"\u00e9", true},
               {u"\u00e9" + wide(active), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    // A record naming the set (an unknown name is kept as it stands), read
    // and written again.
    std::vector<uint8_t> named(256);
    // The name comes in through a record because SetCharacterSet would raise for the invented
    // ones. Reading also keeps the spelling, so the decision to leave the name out falls when the
    // value is written again.
    CTavMessage in;
    in.Attach(named.data(), uint32_t(named.size()));
    in.PutUcStr(0, CTavUcStr(u"ab"));
    in.PutLong(2, 10);
    in.PutLong(4, 2);
    in.PutUcStr(5, CTavUcStr(c.name.c_str()));
    CTavChar v;
    ASSERT_EQ(v.Unmarshal(named.data(), in.Length()), 1);
    ASSERT_EQ(Str(v.CharacterSetName()), c.name);
    std::vector<uint8_t> record = Record(v);
    CTavMessage m;
    m.AttachRecord(record.data(), uint32_t(record.size()));
    EXPECT_EQ(m.Find(5), c.named ? 1 : 0);
  }
}
