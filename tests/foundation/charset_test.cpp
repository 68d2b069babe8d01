// Tests of the character-set conversions: the built-in "ascii" set and its
// escape, finding sets by name, table-driven single- and double-byte sets,
// the direct kind, the set's messages, and the UTF-8 path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tav/foundation/charset.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tests/foundation/raised.h"

namespace {

// Measures first, then converts into a buffer with room for exactly that many bytes and a
// terminator. Both calls must therefore agree on the length, or the checks here fail in whichever
// test called it.
std::string ToMb(const std::u16string& text, const CTavCharSet* set = nullptr) {
  int32_t bytes = TavUcMbLength(text.c_str(), -1, set);
  // The '#' fill makes the terminator check below mean something: a zero at that place can only
  // come from the conversion.
  std::vector<char> out(size_t(bytes) + 1, '#');
  int32_t written = TavUcToMb(out.data(), bytes + 1, text.c_str(), -1, set);
  EXPECT_EQ(written, bytes);
  EXPECT_EQ(out[size_t(written)], '\0');
  return std::string(out.data(), size_t(written));
}

// The narrow counterpart of ToMb, with a length that is passed to both calls; -1 means up to the
// terminator. The written count may be lower than the measured one here, so callers rely on
// comparing the returned text.
std::u16string ToUc(const std::string& text, const CTavCharSet* set = nullptr, int32_t length = -1) {
  int32_t units = TavMbLength(text.c_str(), length, set);
  std::vector<char16_t> out(size_t(units) + 1, u'#');
  int32_t written = TavMbToUc(out.data(), units + 1, text.c_str(), length, set);
  EXPECT_LE(written, units);
  EXPECT_EQ(out[size_t(written)], u'\0');
  return std::u16string(out.data(), size_t(written));
}

// Installs an area as the thread's current one for the test's duration.
struct CurrentArea {
  CurrentArea() {
    area.Create(10);
    TavSetThreadSlot(1, &area);
  }
  // The destructor body runs before the member area is destroyed, so the thread slot does not
  // point at a dead area, even when a failed ASSERT leaves the test early.
  ~CurrentArea() { TavSetThreadSlot(1, nullptr); }
  CTavDDA area;
};

// The lead map holds one bit per byte value in 16-bit words, highest bit first. The high four bits
// of b pick the word and the low four the bit: 0x81 sets 0x4000 in word 8. The bit is or-ed in, so
// earlier lead bytes stay set.
void SetLead(CTavCharSet* set, uint8_t b) { set->mLeadMap[b >> 4] |= uint16_t(0x8000u >> (b & 15)); }

// A double-byte set: ascii single bytes, lead byte 0x81 with 0x8140 =
// U+4E00 and 0x815C = U+4E01 (a trail byte that is a backslash).
struct DoubleByteSet {
  // The set points into the arrays of this same object. A copy would still point at the original's
  // arrays, so tests keep the object alive and pass its address.
  CTavCharSet set{};
  // Two tables decode and two encode: single is indexed by a lone byte, lead81 by the trail byte
  // after 0x81, and uc00 and uc4e by the low byte of a unit whose high byte is 0x00 or 0x4E.
  uint16_t single[256], lead81[256], uc00[256], uc4e[256];
  DoubleByteSet() {
    for (int i = 0; i < 256; ++i) {
      // 0xFFFD marks an entry without a mapping in both directions. Byte 0x81 gets it in the
      // single table too, so a lead byte without its trail decodes to the replacement character.
      single[i] = uc00[i] = i < 128 ? uint16_t(i) : 0xFFFD;
      lead81[i] = uc4e[i] = 0xFFFD;
    }
    lead81[0x40] = 0x4E00;
    lead81[0x5C] = 0x4E01;
    // The encoding pages hold the lead byte in the high half, 0x8140, whereas TavUcCharToMb
    // returns the same character as 0x4081, with the lead byte in the low half.
    uc4e[0x00] = 0x8140;
    uc4e[0x01] = 0x815C;
    // Pages are picked by lead byte for decoding, with page 0 for single bytes, and by the unit's
    // high byte for encoding. U+4E01 goes to page 0x4E, entry 0x01, and comes out as 0x815C.
    set.mMbPages[0] = single;
    set.mMbPages[0x81] = lead81;
    set.mUcPages[0] = uc00;
    set.mUcPages[0x4E] = uc4e;
    SetLead(&set, 0x81);
    std::strcpy(set.mName, "test-dbcs");
  }
};

// A set of the direct kind with lead bytes 0x81 and 0x82.
struct DirectSet {
  CTavCharSet set{};
  DirectSet() {
    // No pages are filled in: for this kind the code is computed from the unit itself, and the
    // lead map alone decides between one and two bytes.
    set.mKind = kTavCharSetKindDirect;
    SetLead(&set, 0x81);
    SetLead(&set, 0x82);
    std::strcpy(set.mName, "test-direct");
  }
};

}  // namespace

// --- The built-in set and names --------------------------------------------------------

TEST(CharSet, AsciiMapsTheFirst128BytesAndNothingElse) {
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(TavMbCharToUc(b, TavAsciiCharSet()), b < 128 ? char16_t(b) : kTavNoChar);
    EXPECT_EQ(TavCsIsLead(uint8_t(b), nullptr), 0);
  }
  // The counter is wider than a unit on purpose: a char16_t would wrap from 0xFFFF to 0 and the
  // loop would not end. ASSERT stops at the first wrong unit instead of reporting thousands.
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    int32_t code = TavUcCharToMb(char16_t(u), nullptr);
    if (u < 128) {
      ASSERT_EQ(code, int32_t(u));
    } else {
      ASSERT_EQ(code, -1) << u;
    }
  }
}

TEST(CharSet, TheBuiltInSetIsFoundByNameInAnyCase) {
  for (const char* name : {"ascii", "ASCII", "Ascii", "aScIi"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(TavGetCharSet(name), TavAsciiCharSet());
    EXPECT_EQ(TavFindCharSet(name), TavAsciiCharSet());
    EXPECT_EQ(TavCharSetArgument(name), TavAsciiCharSet());
  }
  EXPECT_EQ(TavGetCharSet(nullptr), TavActiveCharSet());
  EXPECT_EQ(TavActiveCharSet(), TavAsciiCharSet());
  EXPECT_STREQ(TavActiveCharSetName(), "ascii");
  EXPECT_STREQ(TavCharSetName(nullptr), "ascii");
}

TEST(CharSet, AnUnknownNameRaisesNameNotDefinedWithItsMessage) {
  // The names one letter shorter and one letter longer than "ascii" catch a comparison that looks
  // only at a common prefix. The empty name leaves two blanks in a row in the message.
  struct Case {
    const char* name;
    const char* set;
    const char16_t* message;
  } cases[] = {
      {"unknown", "latin9", u"character set name latin9 not defined in TAV.INI file"},
      {"prefix of ascii", "asc", u"character set name asc not defined in TAV.INI file"},
      {"longer than ascii", "asciii", u"character set name asciii not defined in TAV.INI file"},
      {"empty", "", u"character set name  not defined in TAV.INI file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavCharSet* set = TavAsciiCharSet();
    {
      // The message is posted with the condition (the TRY text belongs to
      // the run's first condition, which the TAV.INI search may have met).
      CurrentArea current;
      EXPECT_EQ(RaisedBy([&] { set = TavGetCharSet(c.set); }), kTavErrCharSetName);
      // Must be an ASSERT, since the next two lines read the first condition of the area.
      ASSERT_GE(current.area.Count(), 1);
      EXPECT_EQ(current.area.Code(0), kTavErrCharSetName);
      EXPECT_EQ(std::u16string(current.area.Message(0)->Text()), c.message);
    }
    // The same unknown name raises a different condition here: TavCharSetArgument reports a bad
    // argument, TavGetCharSet an undefined name.
    EXPECT_EQ(RaisedBy([&] { set = TavCharSetArgument(c.set); }), kTavErrBadArguments);
    EXPECT_EQ(TavGetCharSet(c.set), nullptr);  // no TRY level: the raise returns
    EXPECT_EQ(TavCharSetArgument(c.set), nullptr);
  }
}

TEST(CharSet, TheActiveSetChangesOnlyToASetThatExists) {
  EXPECT_EQ(TavSetActiveCharSet("ASCII"), TavAsciiCharSet());
  CTavCharSet* set = nullptr;
  // A failed change must leave the former set active, which the next line checks. Unloading the
  // sets further down must not take away the built-in one either.
  EXPECT_EQ(RaisedBy([&] { set = TavSetActiveCharSet("latin9"); }), kTavErrCharSetName);
  EXPECT_EQ(TavActiveCharSet(), TavAsciiCharSet());
  EXPECT_EQ(TavUnloadCharSets(), 1);
  EXPECT_EQ(TavActiveCharSet(), TavAsciiCharSet());
}

// --- The escape ---------------------------------------------------------------------------

TEST(CharSet, UnrepresentableUnitsAreEscapedAndReadBack) {
  // An escape is seven characters, a backslash, "U+" and exactly four hex digits. In "a\U+4E00b"
  // the final b is itself a hex digit but stays a letter, because the escape has already ended.
  struct Case {
    const char* name;
    std::u16string text;
    std::string narrow;
  } cases[] = {
      {"e acute", u"\u00e9", "\\U+00E9"},
      {"euro sign", u"\u20ac", "\\U+20AC"},
      {"replacement character", u"\ufffd", "\\U+FFFD"},
      {"between letters", u"a\u4e00b", "a\\U+4E00b"},
      {"a plain backslash stays", u"a\\b", "a\\b"},
      {"a backslash that would read as an escape is escaped", u"\\U+0041", "\\U+005CU+0041"},
      {"an incomplete escape stays", u"\\U+12", "\\U+12"},
      {"a surrogate pair is two escapes", u"\U0001F600", "\\U+D83D\\U+DE00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToMb(c.text), c.narrow);
    EXPECT_EQ(TavUcMbLength(c.text.c_str(), -1, nullptr), int32_t(c.narrow.size()));
    // Reading back is why some backslashes are escaped. Left alone, the text \U+0041 would come
    // back as "A"; written as \U+005CU+0041 it gives a backslash followed by the plain text
    // U+0041.
    EXPECT_EQ(ToUc(c.narrow), c.text);
  }
}

TEST(CharSet, ConversionEndsBeforeACharacterThatDoesNotFit) {
  // Size counts the whole buffer, and a terminator is written only if room is left. With size 7
  // the "a" leaves 6 bytes, one too few for the escape, so the output ends after "a". With size 8
  // the escape fills the buffer and no zero follows.
  struct Case {
    const char* name;
    const char16_t* text;
    int32_t size;
    int32_t written;
    std::string buffer;  // 12 bytes afterwards, sentinels '#'
  } cases[] = {
      {"escape with 6 bytes left", u"a\u00e9", 7, 1, std::string("a\0##########", 12)},
      {"escape with exactly 7 left: no terminator", u"a\u00e9", 8, 8, std::string("a\\U+00E9####")},
      {"escape with 8 left: terminator", u"a\u00e9", 9, 8, std::string("a\\U+00E9\0###", 12)},
      {"plain text cut", u"abcdef", 3, 3, std::string("abc#########")},
      {"size 0 writes nothing", u"abc", 0, 0, std::string("############")},
      {"negative size writes nothing", u"abc", -1, 0, std::string("############")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[12];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(TavUcToMb(buffer, c.size, c.text, -1, nullptr), c.written);
    // Compares all 12 bytes, so a write beyond the given size shows up as a lost sentinel. The
    // expected strings that contain a zero need their explicit length for the same reason.
    EXPECT_EQ(std::string(buffer, 12), c.buffer);
  }
}

TEST(CharSet, TheEscapeOfE800YieldsNoCharacter) {
  EXPECT_EQ(ToUc("a\\U+E800b"), u"ab");
  EXPECT_EQ(TavMbLength("a\\U+E800b", -1, nullptr), 2);
  // The escape counts for nothing in the measured length as well, so measuring and converting
  // still agree.
  EXPECT_EQ(TavMbLength("\\U+E800", -1, nullptr), 0);
  const char* p = "a\\U+E800b";
  EXPECT_EQ(TavMbNextChar(&p, nullptr), u'a');
  // One call steps over the whole escape and returns the character after it. A zero result thus
  // means the end of the text, not a skipped escape.
  EXPECT_EQ(TavMbNextChar(&p, nullptr), u'b');
  EXPECT_EQ(*p, '\0');
  EXPECT_EQ(TavMbNextChar(&p, nullptr), u'\0');
  EXPECT_EQ(*p, '\0');  // never past the terminator
  const char* q = "\\U+E800";
  EXPECT_EQ(TavMbNextChar(&q, nullptr), u'\0');
}

TEST(CharSet, LengthsAndSizesLimitEveryConversion) {
  // The length is an upper limit: a terminator before it still ends the text, as "ab" with length
  // 5 shows. An escape needs all seven bytes inside the limit; with 6 the backslash and what
  // follows are taken as ordinary characters.
  struct Case {
    const char* name;
    std::string narrow;
    int32_t length;
    std::u16string expected;
  } cases[] = {
      {"first three bytes", "abcdef", 3, u"abc"},
      {"stops at the terminator", std::string("ab\0cd", 5), 5, u"ab"},
      {"an escape cut by the length is plain text", "\\U+00E9", 6, u"\\U+00E"},
      {"length 0", "abc", 0, u""},
      {"bytes beyond ascii", "\x80\xff", -1, u"\ufffd\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToUc(c.narrow, nullptr, c.length), c.expected);
  }
  char16_t units[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(TavMbToUc(units, 2, "abc", -1, nullptr), 2);
  EXPECT_EQ(std::u16string(units, 4), u"ab##");  // full: no terminator
  char bytes[8];
  std::memset(bytes, '#', sizeof bytes);
  // Here the unit count ends the conversion, not the buffer size, so there is room for the
  // terminator.
  EXPECT_EQ(TavUcToMb(bytes, 8, u"abcdef", 2, nullptr), 2);
  EXPECT_STREQ(bytes, "ab");
}

TEST(CharSet, NullArgumentsConvertNothing) {
  char bytes[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(TavUcToMb(nullptr, 10, u"abc", -1, nullptr), 0);
  EXPECT_EQ(TavUcToMb(bytes, 4, nullptr, -1, nullptr), 0);
  // A null source still yields a terminated empty string when there is an output buffer, so a
  // caller can read the result without checking for null.
  EXPECT_EQ(bytes[0], '\0');
  char16_t units[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(TavMbToUc(nullptr, 10, "abc", -1, nullptr), 0);
  EXPECT_EQ(TavMbToUc(units, 4, nullptr, -1, nullptr), 0);
  EXPECT_EQ(units[0], u'\0');
  EXPECT_EQ(TavMbLength(nullptr, -1, nullptr), 0);
  EXPECT_EQ(TavMbLength("abc", 0, nullptr), 0);
  EXPECT_EQ(TavUcMbLength(nullptr, -1, nullptr), 0);
}

TEST(CharSet, StrictConversionsRaiseNotInRepertoire) {
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  int32_t result = -1;
  EXPECT_EQ(RaisedBy([&] { result = TavUcToMbStrict(buffer, 16, u"ab\u00e9c", -1, nullptr); }),
            kTavErrNotInRepertoire);
  // The units before the bad one are already written and terminated when the condition is raised;
  // the buffer was filled with '#', so the zero comes from the conversion.
  EXPECT_STREQ(buffer, "ab");
  EXPECT_EQ(std::u16string(TavTryText()), u"character U+00E9 not in repertoire ascii");
  EXPECT_EQ(RaisedBy([&] { result = TavUcMbLengthStrict(u"ab\u00e9c", -1, nullptr); }), kTavErrNotInRepertoire);
  // No TRY level: the raise returns with what was done before the unit.
  EXPECT_EQ(TavUcToMbStrict(buffer, 16, u"ab\u00e9c", -1, nullptr), 2);
  EXPECT_EQ(TavUcMbLengthStrict(u"ab\u00e9c", -1, nullptr), 2);
  // No escape of a backslash in the strict form.
  EXPECT_EQ(TavUcToMbStrict(buffer, 16, u"\\U+0041", -1, nullptr), 7);
  EXPECT_STREQ(buffer, "\\U+0041");
  EXPECT_EQ(TavUcMbLengthStrict(u"\\U+0041", -1, nullptr), 7);
}

TEST(CharSet, MessagesFillInTheirArgumentsOnly) {
  struct Case {
    const char* name;
    TavConditionCode code;
    char16_t unit;
    const char* set;
    const char16_t* message;
  } cases[] = {
      {"not in repertoire", kTavErrNotInRepertoire, 0x00E9, "ascii", u"character U+00E9 not in repertoire ascii"},
      {"not in repertoire, high unit", kTavErrNotInRepertoire, 0xFFFD, "x", u"character U+FFFD not in repertoire x"},
      {"name not defined", kTavErrCharSetName, 0, "latin1", u"character set name latin1 not defined in TAV.INI file"},
      {"file not found", kTavErrCharSetFile, 0, "l1.xcs", u"character set definition file l1.xcs not found"},
      {"bad format", kTavErrCharSetFormat, 0, "l1.xcs",
       u"invalid format of the character set definition file l1.xcs"},
      {"a name holding directives is not expanded", kTavErrCharSetName, 0, "%s%04X",
       u"character set name %s%04X not defined in TAV.INI file"},
      {"another code: empty", kTavErrBadArguments, 0, "x", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The earlier content shows that the message replaces the string instead of being appended,
    // and that a code without a message empties it.
    CTavUcStr message(u"previous");
    TavCharSetMessage(c.code, c.unit, c.set, &message);
    EXPECT_EQ(std::u16string(message.Text()), c.message);
  }
}

// --- Table-driven sets -------------------------------------------------------------------

TEST(CharSet, DoubleByteCodesDecodeAndEncodeThroughThePages) {
  DoubleByteSet dbcs;
  const CTavCharSet* set = &dbcs.set;
  EXPECT_NE(TavCsIsLead(0x81, set), 0);
  EXPECT_EQ(TavCsIsLead(0x82, set), 0);
  // Some narrow literals are split in two because a hex escape takes every hex digit that follows:
  // "\x40A" would be one character. In "\x81\U+0041" the lead byte claims the backslash as its
  // trail, giving U+4E01, and the rest is plain text. An unmapped pair is consumed whole and gives
  // one replacement.
  struct Case {
    const char* name;
    std::string narrow;
    std::u16string text;
  } cases[] = {
      {"a double-byte character and a single byte", "\x81\x40" "A", u"\u4e00A"},
      {"a backslash trail byte is no escape", "\x81\\U+0041", u"\u4e01U+0041"},
      {"an unmapped trail", "\x81\x41", u"\ufffd"},
      {"a lead byte at the end", "A\x81", u"A\ufffd"},
      {"an escape still reads", "\\U+00E9\x81\x40", u"\u00e9\u4e00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToUc(c.narrow, set), c.text);
    EXPECT_EQ(TavMbLength(c.narrow.c_str(), -1, set), int32_t(c.text.size()));
  }
  EXPECT_EQ(ToUc("\x81\x40", set, 1), u"\ufffd");  // the length cuts the pair
  // The last byte is the backslash trail of U+4E01. It is written as it stands, since it belongs
  // to a pair.
  EXPECT_EQ(ToMb(u"\u4e00A\u4e01", set), "\x81\x40" "A\x81\\");
  EXPECT_EQ(ToMb(u"\u4e02", set), "\\U+4E02");
  EXPECT_EQ(TavUcCharToMb(0x4E00, set), 0x4081);  // lead byte in the low byte
  EXPECT_EQ(TavMbCharToUc(0x4081, set), 0x4E00);
  // A lead byte alone is no character; it needs its trail in the high half of the code, as in the
  // line above.
  EXPECT_EQ(TavMbCharToUc(0x81, set), kTavNoChar);
  EXPECT_EQ(TavUcCharToMb(u'A', set), 'A');
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(TavUcToMb(buffer, 2, u"A\u4e00", -1, set), 1);  // the pair does not fit in 1 byte
  EXPECT_EQ(std::string(buffer, 2), std::string("A\0", 2));
  const char* p = "\x81\x40z";
  EXPECT_EQ(TavMbNextChar(&p, set), 0x4E00);
  EXPECT_EQ(TavMbNextChar(&p, set), u'z');
}

TEST(CharSet, TheDirectKindTakesLeadAndTrailAsTheUnitsBytes) {
  DirectSet direct;
  const CTavCharSet* set = &direct.set;
  EXPECT_EQ(ToUc("\x81\x41" "B", set), u"\u8141B");
  EXPECT_EQ(ToUc("\xe9", set), u"\u00e9");
  // The escaped cases are those whose bytes would not read back. U+0141 would shrink to 0x41, the
  // letter A; the byte for U+0081 would be taken as a lead byte; and the zero trail of U+8100
  // would end the string.
  struct Case {
    const char* name;
    std::u16string text;
    std::string narrow;
  } cases[] = {
      {"high byte a lead byte", u"\u8141", "\x81\x41"},
      {"single byte", u"\u00e9", "\xe9"},
      {"high byte no lead byte: not its low byte", u"\u0141", "\\U+0141"},
      {"single byte that is a lead byte", u"\u0081", "\\U+0081"},
      {"zero trail byte", u"\u8100", "\\U+8100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToMb(c.text, set), c.narrow);
    EXPECT_EQ(ToUc(c.narrow, set), c.text);
  }
  EXPECT_EQ(TavUcCharToMb(0x8141, set), 0x4181);
  EXPECT_EQ(TavMbCharToUc(0x4181, set), 0x8141);
}

// --- UTF-8 -----------------------------------------------------------------------------------

TEST(Utf8, UnitsAreEncodedAndUnpairedSurrogatesReplaced) {
  // A surrogate without its partner becomes EF BF BD, the UTF-8 form of U+FFFD, and the unit after
  // it is still converted by itself. A proper pair is joined first: D83D DE00 is U+1F600, hence
  // four bytes and not two groups of three.
  struct Case {
    const char* name;
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {"ascii", u"Az", "Az"},
      {"two bytes", u"\u00e9", "\xc3\xa9"},
      {"three bytes", u"\u20ac", "\xe2\x82\xac"},
      {"last BMP unit", u"\uffff", "\xef\xbf\xbf"},
      {"surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
      {"last code point", u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
      {"lone high surrogate", std::u16string(1, char16_t(0xD800)), "\xef\xbf\xbd"},
      {"lone low surrogate", std::u16string(1, char16_t(0xDC00)), "\xef\xbf\xbd"},
      {"high surrogate then a letter", std::u16string{char16_t(0xD800), u'a'}, "\xef\xbf\xbd" "a"},
      {"reversed pair", std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[16];
    std::memset(out, '#', sizeof out);
    int32_t n = TavUcToUtf8(out, sizeof out, c.text.c_str(), -1);
    EXPECT_EQ(std::string(out, size_t(n)), c.utf8);
    EXPECT_EQ(out[n], '\0');
    // Measuring must count the replacements as well, three bytes for each unpaired surrogate, or a
    // buffer sized by it would be too small.
    EXPECT_EQ(TavUcUtf8Length(c.text.c_str(), -1), int32_t(c.utf8.size()));
  }
}

TEST(Utf8, IllFormedInputBecomesOneReplacementPerMaximalSubpart) {
  // Bytes that form the start of a valid sequence are replaced together, so E2 82 gives one
  // U+FFFD. If the second byte already rules the sequence out, each byte counts alone: E0 80 80
  // gives three, because after E0 only A0 to BF may follow. The byte that breaks a sequence is not
  // swallowed, so the "A" survives.
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string text;
  } cases[] = {
      {"well formed", "a\xc3\xa9\xe2\x82\xac", u"a\u00e9\u20ac"},
      {"four bytes", "\xf0\x9f\x98\x80", u"\U0001F600"},
      {"stray continuation", "\x80", u"\ufffd"},
      {"overlong two bytes", "\xc0\xaf", u"\ufffd\ufffd"},
      {"overlong three bytes", "\xe0\x80\x80", u"\ufffd\ufffd\ufffd"},
      {"encoded surrogate", "\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
      {"bytes F5-FF", "\xf5\xff", u"\ufffd\ufffd"},
      {"truncated at the end", "\xe2\x82", u"\ufffd"},
      {"truncated before a letter", "\xe2\x82" "A", u"\ufffdA"},
      {"truncated four-byte sequence", "\xf0\x9f\x98" "z", u"\ufffdz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char16_t out[16];
    int32_t n = TavUtf8ToUc(out, 16, c.utf8.c_str(), -1);
    EXPECT_EQ(std::u16string(out, size_t(n)), c.text);
    EXPECT_EQ(out[n], u'\0');
    EXPECT_EQ(TavUtf8UcLength(c.utf8.c_str(), -1), int32_t(c.text.size()));
  }
  char16_t out[4];
  EXPECT_EQ(TavUtf8ToUc(out, 4, "\xe2\x82\xac", 2), 1);  // the length cuts the sequence
  EXPECT_EQ(out[0], kTavNoChar);
}

TEST(Utf8, EveryCodePointSurvivesARoundTrip) {
  std::u16string all;
  // Zero is left out because the calls below stop at the terminator, and surrogates because
  // unpaired ones would come back as U+FFFD.
  for (uint32_t u = 1; u <= 0xFFFF; ++u)
    if (u < 0xD800 || u > 0xDFFF) all.push_back(char16_t(u));
  // Adds the first and last code points beyond the BMP and one between. Each takes two units and
  // four bytes, which makes 63493 units and 188299 bytes in all.
  all += u"\U00010000\U0001F600\U0010FFFF";
  int32_t bytes = TavUcUtf8Length(all.c_str(), -1);
  std::vector<char> utf8(size_t(bytes) + 1);
  // The ASSERTs guard what follows: a wrong count would make the later buffer and the final
  // comparison meaningless.
  ASSERT_EQ(TavUcToUtf8(utf8.data(), bytes + 1, all.c_str(), -1), bytes);
  int32_t units = TavUtf8UcLength(utf8.data(), -1);
  ASSERT_EQ(units, int32_t(all.size()));
  std::vector<char16_t> back(size_t(units) + 1);
  ASSERT_EQ(TavUtf8ToUc(back.data(), units + 1, utf8.data(), -1), units);
  EXPECT_EQ(std::u16string(back.data(), size_t(units)), all);
}

TEST(Utf8, OutputNeverCutsASequenceOrAPair) {
  char bytes[4] = {'#', '#', '#', '#'};
  // The euro sign needs three bytes, so with two nothing but the terminator is written. Below, the
  // "a" leaves two of three bytes, too few for the four-byte sequence, and a single unit cannot
  // hold a surrogate pair.
  EXPECT_EQ(TavUcToUtf8(bytes, 2, u"\u20ac", -1), 0);
  EXPECT_EQ(bytes[0], '\0');
  EXPECT_EQ(TavUcToUtf8(bytes, 3, u"a\U0001F600", -1), 1);
  EXPECT_EQ(std::string(bytes, 2), std::string("a\0", 2));
  char16_t units[3] = {u'#', u'#', u'#'};
  EXPECT_EQ(TavUtf8ToUc(units, 1, "\xf0\x9f\x98\x80", -1), 0);
  EXPECT_EQ(units[0], u'\0');
  EXPECT_EQ(TavUcToUtf8(nullptr, 4, u"a", -1), 0);
  EXPECT_EQ(TavUtf8ToUc(units, 3, nullptr, -1), 0);
  EXPECT_EQ(TavUcToUtf8(bytes, 4, u"abc", 1), 1);  // at most n units
  EXPECT_STREQ(bytes, "a");
}

// The measured conversion writes what TavUcToMb writes (bytes beyond its
// terminator untouched as well) and measures what TavUcMbLength measures,
// plain text or not, cut by size or length or not.
TEST(CharSet, MeasuredConversionWritesAndMeasuresAsTheSeparateCalls) {
  DoubleByteSet dbcs;
  const CTavCharSet* sets[] = {nullptr, &dbcs.set};
  // The texts mix plain ones with a harmless backslash, a backslash that must be escaped, units
  // that only one of the two sets can represent, an embedded zero and trailing blanks.
  const std::u16string texts[] = {u"",          u"ABC",          u"Name of twelve",   u"A\\B",       u"\\U+0041",
                                  u"caf\u00e9", u"\u4e00x\u4e01", u"e\u0301 composed", std::u16string(u"ab\0cd", 5),
                                  u"tail   "};
  const int32_t lengths[] = {-1, 0, 2, 5};
  const int32_t sizes[] = {1, 2, 4, 7, 40};
  for (const CTavCharSet* set : sets) {
    for (const std::u16string& text : texts) {
      for (int32_t n : lengths) {
        // The cast keeps the comparison signed. Against an unsigned size, -1 would turn into a
        // huge number and the runs up to the terminator would be skipped.
        if (n > int32_t(text.size())) continue;
        for (int32_t size : sizes) {
          SCOPED_TRACE(testing::Message() << (set ? "dbcs" : "active") << " text of " << text.size()
                                          << " units, n " << n << ", size " << size);
          // Larger than the biggest size tried, 40, so the memcmp over the whole array also covers
          // bytes beyond the permitted output.
          char expected[48], got[48];
          std::memset(expected, '#', sizeof expected);
          std::memset(got, '#', sizeof got);
          const int32_t written = TavUcToMb(expected, size, text.c_str(), n, set);
          // No measurement can yield -7, so an untouched result is noticed.
          int32_t whole = -7;
          EXPECT_EQ(TavUcToMbMeasured(got, size, text.c_str(), n, set, &whole), written);
          EXPECT_EQ(std::memcmp(got, expected, sizeof got), 0);
          // The measured length is that of the whole conversion, even when the output was cut. For
          // "ABC" with size 2, only two bytes fit but whole is 3.
          EXPECT_EQ(whole, TavUcMbLength(text.c_str(), n, set));
        }
      }
    }
  }
  int32_t whole = -7;
  EXPECT_EQ(TavUcToMbMeasured(nullptr, 4, u"AB", 2, nullptr, &whole), 0);  // no output: measured all the same
  EXPECT_EQ(whole, 2);
}
