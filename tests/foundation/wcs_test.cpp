// Tests of the functions on terminated UTF-16 texts: lengths, comparisons,
// copies, searches (composed characters included), case mapping, number
// values and narrow lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tav/foundation/charset.h"
#include "tav/foundation/codes.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/wchar.h"
#include "tav/foundation/wcs.h"
#include "tests/foundation/raised.h"

namespace {

// A null with a pointer type. The searches are called here with const and with writable texts and
// answer a matching pointer, so a bare nullptr as the text would not say which form is meant.
constexpr const char16_t* kNull = nullptr;

// The generated tables are loaded for the scope; the state before is
// restored afterwards.
class WithTables {
 public:
  // The load is skipped when the tables are already there, so scopes can nest. EXPECT records a
  // failed load but lets construction finish, and the test then runs without the tables.
  WithTables() : mWasLoaded(TavWideTablesLoaded()) {
    if (mWasLoaded) return;
    CTavMsgFile file;
    EXPECT_EQ(file.Open(TAV_DATA_DIR "/tavloc.xmx"), 1);
    EXPECT_EQ(TavLoadWideTablesFrom(&file), 1);
  }
  // Frees what the constructor loaded and nothing else. Tables that were present beforehand stay
  // for whoever loaded them.
  ~WithTables() {
    if (!mWasLoaded) TavFreeWideTables();
  }

 private:
  // Taken in the initialiser list, before the load. Read later, it would be nonzero even for
  // tables this object loaded, and they would stay behind.
  int mWasLoaded;
};

}  // namespace

TEST(Wcs, LengthAndSize) {
  EXPECT_EQ(TavWcsLen(nullptr), 0);
  EXPECT_EQ(TavWcsLen(u""), 0);
  EXPECT_EQ(TavWcsLen(u"abc\u00e9"), 4);
  // Ten units give 40, although ten char16_t occupy 20 bytes, so the result is not the storage
  // size of the text. The terminator is not counted, as the 0 for an empty text shows.
  EXPECT_EQ(TavWcsSize(u"0123456789"), 40);  // 4 bytes a unit
  EXPECT_EQ(TavWcsSize(u""), 0);
  EXPECT_EQ(TavWcsSize(nullptr), 0);
}

TEST(Wcs, ComparisonsGiveTheDifferenceOfTheFirstDifferingPair) {
  // The calls run while the table is built, and the loop then compares. For "ab" against "abc" the
  // terminator meets 'c', giving 0 - 99 = -99. For U+FFFF against 'a' the result is 65535 - 97 =
  // 65438, where signed units would give -98.
  struct Case {
    const char* name;
    int32_t result;
    int32_t expected;
  } cases[] = {
      {"equal", TavWcsCmp(u"abc", u"abc"), 0},
      {"first differs", TavWcsCmp(u"abd", u"abc"), 1},
      {"prefix is smaller", TavWcsCmp(u"ab", u"abc"), -'c'},
      {"units compare unsigned", TavWcsCmp(u"\uffff", u"a"), 0xFFFF - 'a'},
      {"n stops before the difference", TavWcsNCmp(u"abX", u"abY", 2), 0},
      {"n reaches the difference", TavWcsNCmp(u"abX", u"abY", 3), 'X' - 'Y'},
      {"n beyond both ends", TavWcsNCmp(u"ab", u"ab", 10), 0},
      {"case-blind equal", TavWcsICmp(u"Hello", u"hELLO"), 0},
      {"case-blind differs", TavWcsICmp(u"abc", u"ABD"), 'C' - 'D'},
      {"case-blind Latin-1", TavWcsICmp(u"\u00e9t\u00e9", u"\u00c9T\u00c9"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
}

TEST(Wcs, NullTextsAndBadCountsRaiseInvalidArguments) {
  int32_t result = 9;
  EXPECT_EQ(RaisedBy([&] { result = TavWcsCmp(nullptr, u"a"); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { result = TavWcsCmp(u"a", nullptr); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { result = TavWcsNCmp(nullptr, u"a", 1); }), kTavErrBadArguments);
  // A count of zero is refused by the comparison, while TavWcsNCpy and TavWcsNCat accept it and do
  // nothing, as later tests show.
  EXPECT_EQ(RaisedBy([&] { result = TavWcsNCmp(u"a", u"a", 0); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { result = TavWcsICmp(nullptr, nullptr); }), kTavErrBadArguments);
  // The two units serve as a witness: after the refused copy and append, the buffer must still
  // read "xy".
  char16_t buffer[4] = u"xy";
  EXPECT_EQ(RaisedBy([&] { TavWcsNCpy(buffer, nullptr, 2); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { TavWcsCat(nullptr, u"a"); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { TavWcsNCat(buffer, nullptr, 1); }), kTavErrBadArguments);
  EXPECT_EQ(std::u16string(buffer), u"xy");
  // With no TRY level the raise returns and the answer is 0.
  EXPECT_EQ(TavWcsCmp(nullptr, u"a"), 0);
}

// The terminator needs n to be at least the length plus 2. With "abc", n = 5 leaves two units and
// index 3 becomes zero, while n = 4 leaves one and nothing is written there. A caller that passes
// less must terminate the buffer itself.
TEST(Wcs, NCpyWritesATerminatorOnlyWithTwoUnitsLeft) {
  struct Case {
    const char* name;
    const char16_t* source;
    int32_t n;
    // Expected values with a zero inside are built with an explicit length, because construction
    // from the bare literal would stop at that zero.
    std::u16string expected;  // the 6 units of the buffer afterwards
  } cases[] = {
      {"two units left", u"abc", 5, std::u16string(u"abc\0##", 6)},
      {"one unit left: no terminator", u"abc", 4, u"abc###"},
      {"text longer than n", u"abcdef", 3, u"abc###"},
      {"n of zero", u"abc", 0, u"######"},
      {"empty text", u"", 2, std::u16string(u"\0#####", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char16_t buffer[6];
    // The filler makes untouched units visible. In the first case index 4 stays '#' although n is
    // 5, so the rest is not padded with zeros as strncpy would do.
    std::fill(buffer, buffer + 6, u'#');
    EXPECT_EQ(TavWcsNCpy(buffer, c.source, c.n), buffer);
    EXPECT_EQ(std::u16string(buffer, 6), c.expected);
  }
}

TEST(Wcs, CatAndNCatAppendAndAlwaysTerminate) {
  char16_t buffer[16] = u"ab";
  EXPECT_EQ(TavWcsCat(buffer, u"cd"), buffer);
  EXPECT_EQ(std::u16string(buffer), u"abcd");
  // Indices 0 to 4 hold "abcd" and its terminator. The append writes 'e' at 4, 'f' at 5 and a zero
  // at 6, which was '#' before, so a missing terminator would show in the comparison of 7 units.
  std::fill(buffer + 5, buffer + 16, u'#');
  EXPECT_EQ(TavWcsNCat(buffer, u"efgh", 2), buffer);
  EXPECT_EQ(std::u16string(buffer, 7), std::u16string(u"abcdef\0", 7));
  TavWcsNCat(buffer, u"xyz", 0);
  EXPECT_EQ(std::u16string(buffer), u"abcdef");
  TavWcsNCat(buffer, u"", 5);
  EXPECT_EQ(std::u16string(buffer), u"abcdef");
}

TEST(Wcs, SubstringSearchRules) {
  // The pattern "bc" starts at 1 and 4, and the terminator is at 6. An empty or null pattern
  // matches at the terminator in both directions, but a null text gives null even when the pattern
  // is null as well.
  const char16_t text[] = u"abcabc";
  struct Case {
    const char* name;
    const char16_t* result;
    const char16_t* expected;
  } cases[] = {
      {"first occurrence", TavWcsStr(text, u"bc"), text + 1},
      {"last occurrence", TavWcsRStr(text, u"bc"), text + 4},
      {"whole text", TavWcsStr(text, u"abcabc"), text},
      {"longer than the text", TavWcsRStr(text, u"abcabca"), nullptr},
      {"absent", TavWcsStr(text, u"cb"), nullptr},
      {"absent from the end", TavWcsRStr(text, u"ca "), nullptr},
      {"empty pattern gives the terminator", TavWcsStr(text, u""), text + 6},
      {"empty pattern, last", TavWcsRStr(text, u""), text + 6},
      {"null pattern as empty", TavWcsStr(text, nullptr), text + 6},
      {"empty text", TavWcsStr(u"", u"a"), nullptr},
      {"empty text, last", TavWcsRStr(u"", u"a"), nullptr},
      {"null text", TavWcsStr(kNull, u"a"), nullptr},
      {"both null", TavWcsStr(kNull, nullptr), nullptr},
      {"both null, last", TavWcsRStr(kNull, nullptr), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
  // A writable text gives back a writable pointer, so the match can be changed in place without a
  // cast.
  char16_t writable[] = u"xyx";
  char16_t* found = TavWcsRStr(writable, u"x");
  ASSERT_EQ(found, writable + 2);
  *found = u'z';
  EXPECT_EQ(std::u16string(writable), u"xyz");
}

TEST(Wcs, CharacterSearchReadsComposedCharacters) {
  WithTables tables;
  // The units are x 0, e 1, mark 2, y 3, e 4, mark 5, z 6, with the terminator at 7. Base and mark
  // are read as one character, so U+00E9 is found at 1 and 4, while 'e' or the mark alone is not
  // found.
  const char16_t text[] = u"xe\u0301ye\u0301z";  // x é y é z, the é as e + U+0301
  struct Case {
    const char* name;
    const char16_t* result;
    const char16_t* expected;
  } cases[] = {
      {"composite found at its base", TavWcsChr(text, 0x00E9), text + 1},
      {"last composite", TavWcsRChr(text, 0x00E9), text + 4},
      {"the base alone is not there", TavWcsChr(text, u'e'), nullptr},
      {"nor the mark", TavWcsChr(text, 0x0301), nullptr},
      {"plain unit", TavWcsChr(text, u'y'), text + 3},
      {"zero unit gives the end", TavWcsChr(text, 0), text + 7},
      {"zero unit gives the end, last", TavWcsRChr(text, 0), text + 7},
      {"absent", TavWcsChr(text, u'q'), nullptr},
      {"null text", TavWcsChr(kNull, u'a'), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
  // Without marks each unit is its own character: the last 'a' is at 2 and the first 'b' at 1.
  const char16_t abab[] = u"abab";
  EXPECT_EQ(TavWcsRChr(abab, u'a'), abab + 2);
  EXPECT_EQ(TavWcsChr(abab, u'b'), abab + 1);
}

TEST(Wcs, UprAndLwrMapInPlace) {
  WithTables tables;
  // A writable array is needed because the mapping changes the text itself. The sharp s stays one
  // unit in upper case and does not become SS, so the length is kept. Mapping back does not
  // restore the capital S of the start.
  char16_t text[] = u"Stra\u00dfe \u0142\u00f3d\u017a 1";
  EXPECT_EQ(TavWcsUpr(text), text);
  EXPECT_EQ(std::u16string(text), u"STRA\u00dfE \u0141\u00d3D\u0179 1");
  EXPECT_EQ(TavWcsLwr(text), text);
  EXPECT_EQ(std::u16string(text), u"stra\u00dfe \u0142\u00f3d\u017a 1");
  char16_t empty[] = u"";
  EXPECT_EQ(TavWcsUpr(empty), empty);
  EXPECT_EQ(empty[0], 0);
  EXPECT_EQ(TavWcsLwr(nullptr), nullptr);
}

TEST(Wcs, NumberValuesFollowTheNarrowGrammar) {
  // The consumed count includes white space and sign: in " \t+17x" it is 2 + 1 + 2 = 5. Without
  // digits it is 0, even after a sign. The long case has 70 spaces and 3 digits, thus 73.
  struct IntCase {
    const char* name;
    const char16_t* text;
    int32_t value;
    int32_t consumed;
  } ints[] = {
      {"plain", u"42", 42, 2},
      {"leading white space and sign", u" \t+17x", 17, 5},
      {"negative", u"-2147483648", INT32_MIN, 11},
      {"saturates", u"99999999999", INT32_MAX, 11},
      {"no digits", u"abc", 0, 0},
      {"sign only", u"-", 0, 0},
      {"no-break space is no white space", u"\u00a07", 0, 0},
      {"fullwidth digit is no digit", u"\uff17", 0, 0},
      {"longer than 64 units is read whole",
       u"                                                                      123", 123, 73},
  };
  for (const IntCase& c : ints) {
    SCOPED_TRACE(c.name);
    // The three functions must agree on the value, and the end pointer shows how far the text was
    // read, also when the value saturates.
    EXPECT_EQ(TavWcsToInt(c.text), c.value);
    EXPECT_EQ(TavWcsToLong(c.text), c.value);
    const char16_t* end = nullptr;
    EXPECT_EQ(TavWcsStrToLong(c.text, &end, 10), c.value);
    EXPECT_EQ(end, c.text + c.consumed);
  }
  const char16_t* end = nullptr;
  EXPECT_EQ(TavWcsStrToLong(u"ff", &end, 16), 255);
  EXPECT_EQ(TavWcsStrToLong(u"0x1A", &end, 16), 0);  // no prefix forms
  // Base 0 reads "12" as decimal here; octal would give 10.
  EXPECT_EQ(TavWcsStrToLong(u"12", &end, 0), 12);
  // The text is named so that the end pointer can be compared with its start. Base 1 is refused
  // with value 0 and nothing consumed.
  const char16_t bad[] = u"12";
  EXPECT_EQ(TavWcsStrToLong(bad, &end, 1), 0);
  EXPECT_EQ(end, bad);
  EXPECT_EQ(TavWcsStrToLong(nullptr, &end, 10), 0);
  EXPECT_EQ(end, nullptr);

  // A trailing part that does not complete the number is left unread: "2e+" ends after the 2, and
  // "0x10" after the 0. The expected values are exact in binary, so plain equality is enough.
  struct DoubleCase {
    const char* name;
    const char16_t* text;
    double value;
    int32_t consumed;
  } doubles[] = {
      {"fraction", u"3.25", 3.25, 4},
      {"exponent", u" -1.5e3 ", -1500.0, 7},
      {"incomplete exponent", u"2e+", 2.0, 1},
      {"comma is no decimal point", u"1,5", 1.0, 1},
      {"no inf", u"inf", 0.0, 0},
      {"no nan", u"nan", 0.0, 0},
      {"no hexadecimal form", u"0x10", 0.0, 1},
  };
  for (const DoubleCase& c : doubles) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TavWcsToDouble(c.text), c.value);
    const char16_t* e = nullptr;
    EXPECT_EQ(TavWcsStrToDouble(c.text, &e), c.value);
    EXPECT_EQ(e, c.text + c.consumed);
  }
  EXPECT_EQ(TavWcsToDouble(nullptr), 0.0);
}

TEST(Wcs, MbLengthCountsEscapesAsSevenBytes) {
  EXPECT_EQ(TavWcsMbLength(u"abc", nullptr), 3);
  // One byte for the 'a' plus one escape for U+00E9, which ascii cannot hold.
  EXPECT_EQ(TavWcsMbLength(u"a\u00e9", "ascii"), 1 + kTavEscapeBytes);
  EXPECT_EQ(TavWcsMbLength(u"", "ascii"), 0);
  EXPECT_EQ(TavWcsMbLength(nullptr, "ascii"), 0);
  int32_t result = 9;
  EXPECT_EQ(RaisedBy([&] { result = TavWcsMbLength(u"abc", "no-such-set"); }), kTavErrBadArguments);
}
