// Tests of the built-in classification and case mapping of UTF-16 units and
// of the one-character class CTavUcChar.
#include <gtest/gtest.h>

#include "tav/foundation/charset.h"
#include "tav/foundation/try.h"
#include "tav/foundation/wchar.h"
#include "tests/foundation/raised.h"

namespace {

}  // namespace

TEST(WChar, UnitsAreClassifiedByTheBuiltInLatin1Rules) {
  // Columns: upper lower alpha digit xdigit space punct alnum graph print cntrl
  struct Case {
    const char* name;
    char16_t unit;
    bool up, lo, al, di, xd, sp, pu, an, gr, pr, cn;
  } cases[] = {
      {"A", u'A', 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0},
      {"z", u'z', 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0},
      {"G is no hex digit", u'G', 1, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0},
      {"5", u'5', 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0},
      {"space", u' ', 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0},
      {"tab", u'\t', 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
      {"exclamation mark", u'!', 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0},
      {"tilde", u'~', 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0},
      {"zero unit", u'\0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {"DEL", u'\u007f', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {"C1 control NEL", u'\u0085', 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
      {"no-break space", u'\u00a0', 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0},
      {"inverted exclamation mark", u'\u00a1', 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0},
      {"feminine ordinal", u'\u00aa', 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0},
      {"micro sign", u'\u00b5', 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0},
      {"E acute", u'\u00c9', 1, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0},
      {"multiplication sign", u'\u00d7', 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0},
      {"sharp s", u'\u00df', 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0},
      {"e acute", u'\u00e9', 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0},
      {"division sign", u'\u00f7', 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0},
      {"y diaeresis", u'\u00ff', 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0},
      {"U+0141 is not its low byte A", u'\u0141', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"U+0135 is not its low byte 5", u'\u0135', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"U+0109 is not its low byte tab", u'\u0109', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"Arabic-Indic digit: digits are ascii only", u'\u0660', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"fullwidth digit", u'\uff10', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"CJK ideograph", u'\u4e00', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TavIsWUpper(c.unit) != 0, c.up);
    EXPECT_EQ(TavIsWLower(c.unit) != 0, c.lo);
    EXPECT_EQ(TavIsWAlpha(c.unit) != 0, c.al);
    EXPECT_EQ(TavIsWDigit(c.unit) != 0, c.di);
    EXPECT_EQ(TavIsWXDigit(c.unit) != 0, c.xd);
    EXPECT_EQ(TavIsWSpace(c.unit) != 0, c.sp);
    EXPECT_EQ(TavIsWPunct(c.unit) != 0, c.pu);
    EXPECT_EQ(TavIsWAlnum(c.unit) != 0, c.an);
    EXPECT_EQ(TavIsWGraph(c.unit) != 0, c.gr);
    EXPECT_EQ(TavIsWPrint(c.unit) != 0, c.pr);
    EXPECT_EQ(TavIsWCntrl(c.unit) != 0, c.cn);
    CTavUcChar ch(c.unit);
    EXPECT_EQ(ch.IsUpper() != 0, c.up);
    EXPECT_EQ(ch.IsLower() != 0, c.lo);
    EXPECT_EQ(ch.IsAlpha() != 0, c.al);
    EXPECT_EQ(ch.IsDigit() != 0, c.di);
    EXPECT_EQ(ch.IsXDigit() != 0, c.xd);
    EXPECT_EQ(ch.IsSpace() != 0, c.sp);
    EXPECT_EQ(ch.IsPunct() != 0, c.pu);
    EXPECT_EQ(ch.IsAlnum() != 0, c.an);
    EXPECT_EQ(ch.IsGraph() != 0, c.gr);
    EXPECT_EQ(ch.IsPrint() != 0, c.pr);
    EXPECT_EQ(ch.IsCntrl() != 0, c.cn);
  }
}

TEST(WChar, EveryLatin1UnitIsInExactlyTheClassesThatFollowFromItsKind) {
  for (uint32_t u = 0; u < 256; ++u) {
    SCOPED_TRACE(u);
    char16_t c = char16_t(u);
    EXPECT_FALSE(TavIsWUpper(c) && TavIsWLower(c));
    EXPECT_EQ(TavIsWAlnum(c) != 0, TavIsWAlpha(c) || TavIsWDigit(c));
    EXPECT_EQ(TavIsWGraph(c) != 0, TavIsWAlnum(c) || TavIsWPunct(c));
    EXPECT_FALSE(TavIsWGraph(c) && TavIsWCntrl(c));
    EXPECT_FALSE(TavIsWPunct(c) && TavIsWAlnum(c));
    if (TavIsWDigit(c)) {
      EXPECT_TRUE(TavIsWXDigit(c));
    }
    // Every unit from U+0021 to U+007E and from U+00A1 up is visible.
    EXPECT_EQ(TavIsWGraph(c) != 0, (u > 0x20 && u < 0x7F) || u >= 0xA1);
  }
}

TEST(WChar, CaseMappingPairsLatin1LettersAndLeavesEverythingElse) {
  struct Case {
    const char* name;
    char16_t unit;
    char16_t upper;
    char16_t lower;
  } cases[] = {
      {"a", u'a', u'A', u'a'},
      {"Z", u'Z', u'Z', u'z'},
      {"digit", u'7', u'7', u'7'},
      {"e acute", u'\u00e9', u'\u00c9', u'\u00e9'},
      {"A grave", u'\u00c0', u'\u00c0', u'\u00e0'},
      {"thorn", u'\u00fe', u'\u00de', u'\u00fe'},
      {"sharp s stays", u'\u00df', u'\u00df', u'\u00df'},
      {"y diaeresis stays", u'\u00ff', u'\u00ff', u'\u00ff'},
      {"micro sign stays", u'\u00b5', u'\u00b5', u'\u00b5'},
      {"multiplication sign", u'\u00d7', u'\u00d7', u'\u00d7'},
      {"division sign", u'\u00f7', u'\u00f7', u'\u00f7'},
      {"U+0161 does not become A", u'\u0161', u'\u0161', u'\u0161'},
      {"U+0141 does not become a", u'\u0141', u'\u0141', u'\u0141'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TavToWUpper(c.unit), c.upper);
    EXPECT_EQ(TavToWLower(c.unit), c.lower);
    CTavUcChar ch(c.unit);
    EXPECT_EQ(ch.Upper().Value(), c.upper);
    EXPECT_EQ(ch.Lower().Value(), c.lower);
    ch.MakeUpper();
    EXPECT_EQ(ch.Value(), c.upper);
    ch.MakeLower();
    EXPECT_EQ(ch.Value(), TavToWLower(c.upper));
  }
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    char16_t c = char16_t(u);
    char16_t up = TavToWUpper(c);
    if (up != c) {
      ASSERT_TRUE(TavIsWLower(c)) << u;
      ASSERT_TRUE(TavIsWUpper(up)) << u;
      ASSERT_EQ(TavToWLower(up), c) << u;
    }
    if (u > 0xFF) {
      ASSERT_EQ(up, c) << u;
      ASSERT_EQ(TavToWLower(c), c) << u;
    }
  }
}

TEST(WChar, WithoutTablesNoUnitComposes) {
  EXPECT_EQ(TavIsCompositePart(0x0301), 0);
  const char16_t text[] = u"e\u0301";
  const char16_t* p = text;
  EXPECT_EQ(TavWcsNextChar(&p), u'e');
  EXPECT_EQ(p, text + 1);
  EXPECT_EQ(TavWcsNextChar(&p), 0x0301);
  EXPECT_EQ(p, text + 2);
  EXPECT_EQ(TavWcsNextChar(&p), u'\0');
  EXPECT_EQ(p, text + 2);  // not past the terminator
}

TEST(UcChar, ConstructionFromABytePassesThroughTheActiveSet) {
  EXPECT_EQ(CTavUcChar('a').Value(), u'a');
  EXPECT_EQ(CTavUcChar('\x80').Value(), kTavNoChar);
  EXPECT_EQ(CTavUcChar(u'\u4e00').Value(), 0x4E00);
  const char16_t unit = u'q';
  EXPECT_EQ(CTavUcChar(&unit).Value(), u'q');
  EXPECT_EQ(CTavUcChar(static_cast<const char16_t*>(nullptr)).Value(), u'\0');
  CTavUcChar c(u'x');
  c = u'y';
  EXPECT_EQ(c.Value(), u'y');
  c.SetMb(0x41, "ASCII");
  EXPECT_EQ(c.Value(), u'A');
  EXPECT_EQ(RaisedBy([&] { c.SetMb(0x42, "no-such-set"); }), kTavErrBadArguments);
  EXPECT_EQ(c.Value(), u'A');
  EXPECT_EQ(c.ToMb(), 0x41);
  EXPECT_EQ(CTavUcChar(u'\u00e9').ToMb(), -1);
  EXPECT_EQ(CTavUcChar(u'\u00e9').ToMb(TavAsciiCharSet()), -1);
  auto* heap = new CTavUcChar(u'h');
  EXPECT_EQ(heap->Value(), u'h');
  delete heap;
}

TEST(UcChar, ComparisonsGiveTheUnitMinusTheOther) {
  CTavUcChar b(u'b');
  EXPECT_EQ(b.Compare('a'), 1);
  EXPECT_EQ(b.Compare('c', "ascii"), -1);
  EXPECT_EQ(b.Compare(u'b'), 0);
  EXPECT_EQ(b.Compare(CTavUcChar(u'd')), -2);
  EXPECT_EQ(b.CompareNoCase('B', "ascii"), 0);
  EXPECT_EQ(b.CompareNoCase('C', TavAsciiCharSet()), -1);
  EXPECT_EQ(b.CompareNoCase(u'A'), 1);
  EXPECT_EQ(CTavUcChar(u'\u00e9').CompareNoCase(CTavUcChar(u'\u00c9')), 0);
  int32_t result = 9;
  EXPECT_EQ(RaisedBy([&] { result = b.Compare('a', "no-such-set"); }), kTavErrBadArguments);
  EXPECT_EQ(b.Compare('a', "no-such-set"), 0);
}

TEST(UcChar, OperatorsGiveTheRelationOfTheLeftOperandToTheRight) {
  CTavUcChar b(u'b');
  struct Case {
    const char* name;
    bool result;
    bool expected;
  } cases[] = {
      {"byte < character", 'a' < b, true},
      {"byte > character", 'a' > b, false},
      {"byte >= character", 'b' >= b, true},
      {"character < byte", b < 'c', true},
      {"character == byte", b == 'b', true},
      {"unit < character", u'a' < b, true},
      {"unit != character", u'b' != b, false},
      {"character > unit", b > u'a', true},
      {"character <= character", b <= CTavUcChar(u'b'), true},
      {"character > character", b > CTavUcChar(u'c'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
}
