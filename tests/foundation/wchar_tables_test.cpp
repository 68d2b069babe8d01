// Tests of the generated wide-character tables against ICU over the whole
// Basic Multilingual Plane: the classes, the case mappings, the titlecase
// values and the composites that TavWcsNextChar reads.
#include <gtest/gtest.h>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <string>

#include "tav/foundation/charset.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/wchar.h"

namespace {

// Composites whose full decomposition the generator leaves out because
// another composite has the same base and the same marks in another order
// (U+01D5/U+1E7A and U+01D6/U+1E7B): each reads back only from its one-level
// decomposition.
constexpr int kFullDecompositionsLeftOut = 4;

// The generated tables are loaded for each test and the state before it is
// restored afterwards.
class WideTablesIcu : public ::testing::Test {
 protected:
  void SetUp() override {
    mWasLoaded = TavWideTablesLoaded();
    if (!mWasLoaded) {
      CTavMsgFile file;
      ASSERT_EQ(file.Open(TAV_DATA_DIR "/tavloc.xmx"), 1);
      ASSERT_EQ(TavLoadWideTablesFrom(&file), 1);
    }
  }
  void TearDown() override {
    if (!mWasLoaded) TavFreeWideTables();
  }

  int mWasLoaded = 0;
};

bool IsPunctuationOrSymbol(UChar32 c) {
  switch (u_charType(c)) {
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
      return true;
    default:
      return false;
  }
}

std::u16string ToU16(const icu::UnicodeString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()), size_t(s.length()));
}

// The units TavWcsNextChar reads from `text`, one per call.
std::u16string ReadAll(const std::u16string& text) {
  std::u16string out;
  const char16_t* p = text.c_str();
  while (*p) {
    const char16_t* start = p;
    const char16_t c = TavWcsNextChar(&p);
    if (c == 0 || p <= start) {
      ADD_FAILURE() << "no progress at offset " << (start - text.c_str());
      break;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

TEST_F(WideTablesIcu, EveryUnitIsInTheClassesOfItsUnicodeProperties) {
  for (UChar32 c = 0; c <= 0xFFFF; ++c) {
    const char16_t u = char16_t(c);
    const bool upper = u_isUUppercase(c), lower = u_isULowercase(c), alpha = u_isUAlphabetic(c);
    const bool digit = c >= '0' && c <= '9';
    const bool hex = digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    const bool punct = IsPunctuationOrSymbol(c), blank = u_isblank(c);
    ASSERT_EQ(TavIsWUpper(u) != 0, upper) << std::hex << c;
    ASSERT_EQ(TavIsWLower(u) != 0, lower) << std::hex << c;
    ASSERT_EQ(TavIsWAlpha(u) != 0, alpha) << std::hex << c;
    ASSERT_EQ(TavIsWDigit(u) != 0, digit) << std::hex << c;
    ASSERT_EQ(TavIsWXDigit(u) != 0, hex) << std::hex << c;
    ASSERT_EQ(TavIsWSpace(u) != 0, bool(u_isUWhiteSpace(c))) << std::hex << c;
    ASSERT_EQ(TavIsWPunct(u) != 0, punct) << std::hex << c;
    ASSERT_EQ(TavIsWCntrl(u) != 0, u_charType(c) == U_CONTROL_CHAR) << std::hex << c;
    ASSERT_EQ(TavIsWAlnum(u) != 0, alpha || digit) << std::hex << c;
    ASSERT_EQ(TavIsWGraph(u) != 0, alpha || digit || punct) << std::hex << c;
    ASSERT_EQ(TavIsWPrint(u) != 0, alpha || digit || punct || blank) << std::hex << c;
  }
}

TEST_F(WideTablesIcu, CaseMappingIsTheSimpleMappingAndTitlecaseLettersStay) {
  int titlecase = 0;
  for (UChar32 c = 0; c <= 0xFFFF; ++c) {
    const char16_t u = char16_t(c);
    if (u_charType(c) == U_TITLECASE_LETTER) {
      ++titlecase;
      ASSERT_EQ(TavToWUpper(u), u) << std::hex << c;
      ASSERT_EQ(TavToWLower(u), u) << std::hex << c;
      continue;
    }
    ASSERT_EQ(TavToWUpper(u), char16_t(u_toupper(c))) << std::hex << c;
    ASSERT_EQ(TavToWLower(u), char16_t(u_tolower(c))) << std::hex << c;
    if (u_isUUppercase(c) || u_isULowercase(c)) {
      ASSERT_NE(TavPageLookup(u, kTavWideCasePartner), kTavNoChar) << std::hex << c;
    }
  }
  EXPECT_GT(titlecase, 20);  // U+01C5, U+01C8, U+01CB, U+01F2, Greek U+1F88...
  // Letters without a simple partner map to themselves.
  EXPECT_EQ(TavToWUpper(0x00DF), 0x00DF);
  EXPECT_EQ(TavToWLower(0x1D2C), 0x1D2C);
  EXPECT_EQ(TavToWUpper(0x00FF), 0x0178);  // beyond Latin-1 with the tables
}

TEST_F(WideTablesIcu, SecondValuesAreTheSimpleTitlecaseMapping) {
  for (UChar32 c = 0; c <= 0xFFFF; ++c) {
    const char16_t u = char16_t(c);
    const char16_t title = char16_t(u_totitle(c));
    const char16_t value = TavPageLookup(u, kTavWideSecondValues);
    if (title != u) {
      ASSERT_EQ(value, title) << std::hex << c;
    } else {
      ASSERT_TRUE(value == u || value == kTavNoChar) << std::hex << c;
    }
  }
  EXPECT_EQ(TavPageLookup(0x01C6, kTavWideSecondValues), 0x01C5);
}

TEST_F(WideTablesIcu, EveryPrimaryCompositeReadsBackFromItsDecompositions) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  ASSERT_TRUE(U_SUCCESS(status));
  int composites = 0, fullLeftOut = 0;
  for (UChar32 c = 0; c <= 0xFFFF; ++c) {
    if (c >= 0xAC00 && c <= 0xD7A3) continue;  // Hangul syllables compose algorithmically
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const icu::UnicodeString self(c);
    icu::UnicodeString decomposed = nfd->normalize(self, status);
    if (decomposed == self) continue;
    if (nfc->normalize(decomposed, status) != self) continue;  // excluded from composition
    ASSERT_TRUE(U_SUCCESS(status));
    ++composites;
    icu::UnicodeString raw;
    ASSERT_TRUE(nfc->getRawDecomposition(c, raw)) << std::hex << c;
    ASSERT_EQ(raw.length(), 2) << std::hex << c;
    const std::u16string oneLevel = ToU16(raw), full = ToU16(decomposed);
    ASSERT_EQ(ReadAll(oneLevel), std::u16string(1, char16_t(c))) << std::hex << c;
    if (full == oneLevel) continue;
    const std::u16string read = ReadAll(full);
    if (read != std::u16string(1, char16_t(c))) {
      ++fullLeftOut;
      // Whatever is read stands for the same text: nothing wrong is composed
      // and no mark is lost.
      icu::UnicodeString back(reinterpret_cast<const UChar*>(read.data()), int32_t(read.size()));
      EXPECT_EQ(ToU16(nfd->normalize(back, status)), full) << std::hex << c;
    }
  }
  EXPECT_GT(composites, 900);
  EXPECT_EQ(fullLeftOut, kFullDecompositionsLeftOut);
}

TEST_F(WideTablesIcu, ABaseLetterAndARecordedMarkReadAsOneCharacter) {
  const char16_t text[] = u"e\u0301x";
  const char16_t* p = text;
  EXPECT_EQ(TavWcsNextChar(&p), 0x00E9);
  EXPECT_EQ(p, text + 2);
  EXPECT_EQ(TavWcsCharAt(text), 0x00E9);
  EXPECT_NE(TavIsCompositePart(0x0301), 0);
  EXPECT_EQ(TavIsCompositePart(u'e'), 0);
  // U+031B (horn) is a mark of o and u, not of e.
  const char16_t horn[] = u"e\u031B";
  p = horn;
  EXPECT_NE(TavIsCompositePart(0x031B), 0);
  EXPECT_EQ(TavWcsNextChar(&p), u'e');
  EXPECT_EQ(p, horn + 1);
  EXPECT_EQ(TavWcsNextChar(&p), 0x031B);
  // Narrow text converted into UTF-16 composes the same way.
  char16_t out[4];
  EXPECT_EQ(TavMbToUc(out, 4, "e\\U+0301", -1, nullptr), 1);
  EXPECT_EQ(out[0], 0x00E9);
}
