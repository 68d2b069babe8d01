// Tests of BIT and BIT VARYING values: digit text, storing and reading bits,
// comparison, SUBSTRING and concatenation, conversions, the literal and type
// printers, and the value record as the type frame carries it.
#include "tav/values/bit.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/message.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/opaque.h"
#include "tests/foundation/raised.h"
#include "tests/values/records.h"

namespace {

// Both codes are conditions posted beside a successful call, not raised errors: the setters,
// getters and Assign calls below still answer 1. The first goes with bits or digits that were cut
// off, the second with a character source shorter than the declared length. Refusals take the
// other route and are caught with RaisedBy.
constexpr TavConditionCode k22001 = kTavStringTruncation;
constexpr TavConditionCode k01008 = kTavZeroBitPadding;

// Installs a diagnostics area for the test's duration and reports what was
// posted into it.
class Posted {
 public:
  // The area is reached through slot 1 of the thread, so values under test post into it without
  // being handed a pointer. Tests that declare no Posted run without this area.
  Posted() {
    mArea.Create(10);
    TavSetThreadSlot(1, &mArea);
  }
  // The slot must be emptied before mArea is destroyed, or it would keep a dangling pointer. It is
  // set to null rather than to its former content, so two Posted objects must not overlap on one
  // thread.
  ~Posted() { TavSetThreadSlot(1, nullptr); }
  // Posted codes, oldest first.
  std::vector<TavConditionCode> Codes() const {
    std::vector<TavConditionCode> codes;
    // Index 0 is the newest entry, hence the walk down from Count() - 1. The index is signed, so
    // an empty area starts at -1 and the loop body is skipped.
    for (int32_t i = mArea.Count() - 1; i >= 0; --i) codes.push_back(mArea.Code(i));
    return codes;
  }
  // Ignores order and other codes. Tests that must rule out extra postings compare the whole list
  // from Codes() instead.
  bool Has(TavConditionCode code) const {
    for (TavConditionCode c : Codes())
      if (c == code) return true;
    return false;
  }
 private:
  CTavDDA mArea;
};

std::string Narrow(const CTavUcStr& s) {
  std::string out;
  // Stops at the first zero unit and keeps one char per UTF-16 unit, which is enough for the
  // digits, type names and literals compared here but would mangle text outside the char range.
  for (const char16_t* p = s.Text(); *p; ++p) out.push_back(char(*p));
  return out;
}

// The value's bits as binary digits ("" for the empty string, "NULL").
std::string Bin(const CTavBit& v) {
  CTavUcStr s;
  // A getter answer other than 1 becomes the word NULL, so a NULL value and an empty bit string
  // cannot be mistaken for each other in an expectation.
  if (v.GetBin(&s) != 1) return "NULL";
  return Narrow(s);
}

std::string Hex(const CTavBit& v) {
  CTavUcStr s;
  if (v.GetHex(&s) != 1) return "NULL";
  return Narrow(s);
}

std::string TypeName(const CTavValue& v) {
  CTavUcStr s;
  v.PrintType(&s);
  return Narrow(s);
}

// Sets `v` from binary digits.
void SetBits(CTavBit& v, const std::string& digits) {
  // The ASSERT leaves only this helper, not the calling test, so a failed set is reported while
  // the test runs on with the old value. Digits beyond the declared length of `v` are cut by the
  // setter.
  ASSERT_EQ(v.SetBinText(digits.c_str(), int32_t(digits.size()), nullptr), 1);
}

// Shows the whole buffer, including padding bits and bytes after the current length, which Bin
// hides. For 3 bits set from 0xFF, Bin gives 111 while this gives 0xE0, proving that the other
// five bits were cleared.
std::vector<uint8_t> RawBytes(const CTavValue& v) {
  std::vector<uint8_t> bytes(size_t(v.DataSize()));
  if (!bytes.empty()) v.GetData(bytes.data(), 0, int32_t(bytes.size()));
  return bytes;
}

// What the factory does with a frame of code 14 or 15: a default object
// that reads the record when there is one.
std::unique_ptr<CTavBit> ReadFrame(const Frame& f) {
  EXPECT_TRUE(f.code == kTavTypeBit || f.code == kTavTypeBitVarying);
  auto v = std::make_unique<CTavBit>();
  // An empty record is legal: it stands for a value whose type and content equal the defaults, a
  // NULL BIT of length 1, so the fresh object is already right.
  if (!f.record.empty()) {
    EXPECT_EQ(v->Unmarshal(f.record.data(), uint32_t(f.record.size())), 1);
  }
  return v;
}

// A character value as far as the conversion protocol sees one: its kind
// and its text form.
class TextSource : public CTavValue {
 public:
  explicit TextSource(const char16_t* text) {
    // A null pointer leaves the object in its initial NULL state, which gives the assignment tests
    // a NULL character source.
    if (text) {
      mText.Assign(text);
      SetNotNull();
    }
  }
  CTavValue* Clone() const override { return new TextSource(*this); }
  // The record methods are stubs that carry nothing, since this class is used only as a source for
  // kind checks and Assign, not sent through a frame.
  uint32_t MarshalSize() override { return 0; }
  uint32_t Marshal(uint8_t*, uint32_t) override { return 0; }
  int Unmarshal(const uint8_t*, uint32_t) override { return 1; }
  int32_t TypeCode() const override { return kTavTypeVarchar; }
  int IsCharacter() const override { return 1; }
  int GetString(CTavUcStr* out) const override {
    // Answers 0 and leaves `out` alone for NULL, the same protocol the bit getters follow.
    if (IsNull()) return 0;
    out->Assign(mText);
    return 1;
  }
  int PrintType(CTavUcStr*) const override { return 1; }
  int PrintLiteral(CTavUcStr*) const override { return 1; }

 private:
  CTavUcStr mText;
};

}  // namespace

// --- Type ------------------------------------------------------------------------

TEST(BitType, PrintTypeShowsVaryingAndLengthUnlessItIsOne) {
  struct Case {
    const char* name;
    uint32_t declared;
    bool varying;
    const char* type;
  } cases[] = {
      {"default length", 1, false, "BIT"},
      {"fixed", 12, false, "BIT(12)"},
      {"varying", 16, true, "BIT VARYING(16)"},
      {"varying of one bit", 1, true, "BIT VARYING"},
      {"capped at 2048", 5000, false, "BIT(2048)"},
      {"largest", 2048, true, "BIT VARYING(2048)"},
  };
  for (const Case& c : cases) {
    CTavBit v(c.declared);
    if (c.varying) v.SetVarying();
    EXPECT_EQ(TypeName(v), c.type) << c.name;
    EXPECT_EQ(v.TypeCode(), c.varying ? kTavTypeBitVarying : kTavTypeBit) << c.name;
    // The cap applies in the constructor: 5000 becomes min(5000, 2048) = 2048, and both the
    // printed type and Length() show the capped number.
    EXPECT_EQ(v.Length(), int32_t(std::min(c.declared, kTavBitMaxLength))) << c.name;
  }
}

TEST(BitType, NewValueIsNullAndItsGettersAnswerZero) {
  CTavBit v;
  EXPECT_EQ(v.IsNull(), 1);
  EXPECT_EQ(v.Length(), 1);
  EXPECT_EQ(v.IsBit(), 1);
  char text[8] = "x";
  EXPECT_EQ(v.GetText(text, 8), 0);
  // A getter that answers 0 for NULL must leave the caller's text untouched, so the x is still
  // there.
  EXPECT_STREQ(text, "x");
  CTavUcStr s;
  EXPECT_EQ(v.GetString(&s), 0);
  EXPECT_EQ(v.GetHex(&s), 0);
  double d = 0;
  EXPECT_EQ(v.GetDouble(&d), 0);
  uint8_t bytes[4] = {};
  // Starts at 7 to show that GetBinary resets the bit count to 0 even when it answers 0 for a NULL
  // value.
  int32_t bits = 7;
  EXPECT_EQ(v.GetBinary(bytes, 32, &bits), 0);
  EXPECT_EQ(bits, 0);
  EXPECT_EQ(v.DataSize(), 0);
}

// Both values hold 3 bits in a declared 16. The fixed one reports 16 whatever it holds, and the
// varying one reports 3.
TEST(BitType, DisplayLengthIsCurrentLengthOnlyWhenVarying) {
  CTavBit fixed(16), varying(16);
  varying.SetVarying();
  SetBits(fixed, "101");
  SetBits(varying, "101");
  EXPECT_EQ(fixed.DisplayLength(), 16);
  EXPECT_EQ(varying.DisplayLength(), 3);
}

TEST(BitType, ComparableAssignableAndCastableKinds) {
  CTavBit bit(8), other(3);
  CTavOpaque opaque;
  TextSource text(u"a");
  // A character value is castable but not assignable by this predicate, although Assign does
  // accept one, as the assignment tests show. The predicate and the method therefore must not be
  // treated as the same rule. A null pointer answers 0 instead of raising.
  struct Case {
    const char* name;
    const CTavValue* other;
    int comparable, assignable, castable;
  } cases[] = {
      {"bit", &other, 1, 1, 1},
      {"character", &text, 0, 0, 1},
      {"opaque", &opaque, 0, 0, 0},
      {"null pointer", nullptr, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bit.IsComparable(c.other), c.comparable) << c.name;
    EXPECT_EQ(bit.IsAssignable(c.other), c.assignable) << c.name;
    EXPECT_EQ(bit.IsCastable(c.other), c.castable) << c.name;
  }
}

TEST(BitType, ConcatTypeSumsDeclaredLengthsCappedAndVaryingWhenEitherIs) {
  CTavBit a(10), b(5), big(2000), bigger(2000);
  b.SetVarying();
  // ConcatType builds a new NULL value that the caller owns. Here 10 + 5 gives 15, and one varying
  // operand is enough to make the result varying.
  std::unique_ptr<CTavValue> t(a.ConcatType(&b));
  ASSERT_TRUE(t);
  EXPECT_EQ(TypeName(*t), "BIT VARYING(15)");
  EXPECT_EQ(t->IsNull(), 1);
  // 2000 + 2000 = 4000 is cut to 2048. Concat, which joins real bits, does not apply this cap.
  std::unique_ptr<CTavValue> capped(big.ConcatType(&bigger));
  ASSERT_TRUE(capped);
  EXPECT_EQ(TypeName(*capped), "BIT(2048)");
  CTavOpaque opaque;
  EXPECT_EQ(a.ConcatType(&opaque), nullptr);
  EXPECT_EQ(a.ConcatType(nullptr), nullptr);
}

// --- Digit routines ---------------------------------------------------------------

TEST(BitDigits, CountsOnlyLeadingDigitsWithinTheLimit) {
  // The limit `n` may exceed the text, so the count also has to stop at a zero byte. That literal
  // is written in two pieces because a 1 directly after the escape would be read as part of it.
  // Null text and a negative limit count as 0 rather than raising.
  struct Case {
    const char* name;
    const char* text;
    int32_t n;
    int32_t hex, bin;
  } cases[] = {
      {"mixed case hex", "a5Fz", 4, 3, 0},
      {"limit cuts", "A5F", 2, 2, 0},
      {"binary digits", "1011x", 5, 4, 4},
      {"stops at terminator", "10\0" "1", 4, 2, 2},
      {"empty", "", 0, 0, 0},
      {"negative limit", "FF", -1, 0, 0},
      {"null text", nullptr, 5, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TavHexDigitCount(c.text, c.n), c.hex) << c.name;
    EXPECT_EQ(TavBinDigitCount(c.text, c.n), c.bin) << c.name;
  }
}

TEST(BitDigits, PackAndUnpackMostSignificantFirst) {
  // The 0xEE filler makes two things visible: bits that should have been cleared and bytes that
  // should not have been touched.
  uint8_t bytes[3] = {0xEE, 0xEE, 0xEE};
  // The last argument counts digits, not bytes: 3 digits fill one and a half bytes, giving A5 and
  // F0. The way back also takes 3, which is why the padding half is not printed as a fourth digit.
  TavHexToBytes(bytes, "a5F", 3);
  EXPECT_EQ(bytes[0], 0xA5);
  EXPECT_EQ(bytes[1], 0xF0);  // an odd last digit leaves the low half 0
  EXPECT_EQ(bytes[2], 0xEE);  // nothing past its bytes
  char hex[8];
  TavBytesToHex(hex, bytes, 3);
  EXPECT_STREQ(hex, "A5F");

  uint8_t bits[2] = {0xEE, 0xEE};
  // Four digits land in the high half, 1011 0000 = 0xB0, and the low half of the old filler is
  // overwritten with zeros.
  TavBinToBytes(bits, "1011", 4);
  EXPECT_EQ(bits[0], 0xB0);
  EXPECT_EQ(bits[1], 0xEE);
  // Nine ones need a second byte: eight fill the first as 0xFF and the ninth becomes the top bit
  // of the next, 0x80.
  TavBinToBytes(bits, "111111111", 9);
  EXPECT_EQ(bits[0], 0xFF);
  EXPECT_EQ(bits[1], 0x80);
  char bin[16];
  TavBitsToBinary(bin, bits, 9);
  EXPECT_STREQ(bin, "111111111");
  // A count of 0 still writes the terminator, so the earlier nine digits are gone from the buffer.
  TavBitsToBinary(bin, bits, 0);
  EXPECT_STREQ(bin, "");
}

// --- Setting from digit text ------------------------------------------------------

TEST(BitSet, HexAndBinaryTextCutToTheDeclaredLength) {
  // `digits` is the number of digits read from the text, not the number stored: A5F into 8 bits
  // reports 3 although only A5 is kept. The cut is made by bits, so FF into 6 bits keeps 111111,
  // one and a half digits. Stopping at a non-digit is not a truncation and posts nothing.
  struct Case {
    const char* name;
    uint32_t declared;
    bool hex;
    const char* text;
    int32_t digits;
    const char* bits;
    bool truncated;
  } cases[] = {
      {"hex into varying 16", 16, true, "A5F", 3, "101001011111", false},
      {"hex into BIT(8)", 8, true, "A5F", 3, "10100101", true},
      {"lower case hex", 12, true, "a5f", 3, "101001011111", false},
      {"hex stops at a non-digit", 16, true, "A5G1", 2, "10100101", false},
      {"hex cut inside a digit", 6, true, "FF", 2, "111111", true},
      {"empty hex", 8, true, "", 0, "", false},
      {"binary", 8, false, "101", 3, "101", false},
      {"binary stops at a non-digit", 8, false, "1021", 2, "10", false},
      {"binary cut", 4, false, "110011", 6, "1100", true},
      {"binary across bytes", 16, false, "1111000011", 10, "1111000011", false},
  };
  for (const Case& c : cases) {
    // Created anew for each case, so a code posted by one case cannot satisfy or spoil the next.
    Posted posted;
    CTavBit v(c.declared);
    v.SetVarying();
    int32_t digits = -1;
    const int32_t n = int32_t(std::char_traits<char>::length(c.text));
    EXPECT_EQ(c.hex ? v.SetHexText(c.text, n, &digits) : v.SetBinText(c.text, n, &digits), 1) << c.name;
    EXPECT_EQ(digits, c.digits) << c.name;
    EXPECT_EQ(v.IsNull(), 0) << c.name;
    EXPECT_EQ(Bin(v), c.bits) << c.name;
    EXPECT_EQ(posted.Has(k22001), c.truncated) << c.name;
  }
}

TEST(BitSet, HexOfTwelveBitsStoresA5F0AndReadsBackA5F) {
  CTavBit v(16);
  v.SetVarying();
  ASSERT_EQ(v.SetHex(CTavUcStr(u"A5F")), 1);
  // Twelve bits take two bytes and leave the last four bits zero. Reading back gives 12 / 4 = 3
  // digits, so the padding does not appear as a trailing 0.
  EXPECT_EQ(RawBytes(v), (std::vector<uint8_t>{0xA5, 0xF0}));
  EXPECT_EQ(Hex(v), "A5F");
  EXPECT_EQ(v.SetBin(CTavUcStr(u"0110")), 1);
  EXPECT_EQ(Bin(v), "0110");
  EXPECT_EQ(Hex(v), "6");
}

TEST(BitSet, SetTextReadsHexadecimalDigits) {
  CTavBit v(16);
  // The limit of 3 reaches the terminator, where reading stops, so two digits are taken and 8 bits
  // stored.
  ASSERT_EQ(v.SetText("C3", 3), 1);
  EXPECT_EQ(Bin(v), "11000011");
  char text[8];
  ASSERT_EQ(v.GetText(text, 8), 1);
  EXPECT_STREQ(text, "C3");
}

TEST(BitSet, NullTextIsRefused) {
  CTavBit v(8);
  // Unlike the counting routines, which answer 0 for null text, the setters raise. The check comes
  // before any change, so the value is still NULL afterwards.
  EXPECT_EQ(RaisedBy([&] { v.SetHexText(nullptr, 4, nullptr); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { v.SetBinText(nullptr, 4, nullptr); }), kTavErrBadArguments);
  EXPECT_EQ(v.IsNull(), 1);
}

// --- SetBinary and GetBinary ------------------------------------------------------

TEST(BitBinary, SetBinaryClearsTheBitsAfterTheLength) {
  CTavBit v(8);
  const uint8_t ff = 0xFF;
  int32_t stored = -1;
  ASSERT_EQ(v.SetBinary(&ff, 3, &stored), 1);
  EXPECT_EQ(stored, 3);
  EXPECT_EQ(RawBytes(v), (std::vector<uint8_t>{0xE0}));
  EXPECT_EQ(Bin(v), "111");
}

TEST(BitBinary, SetBinaryCutsToTheDeclaredLengthAndPosts22001) {
  Posted posted;
  CTavBit v(4);
  const uint8_t bytes[2] = {0xFF, 0xFF};
  int32_t stored = -1;
  ASSERT_EQ(v.SetBinary(bytes, 16, &stored), 1);
  EXPECT_EQ(stored, 4);
  EXPECT_EQ(Bin(v), "1111");
  // Compares the full list, so one cut must post exactly one code.
  EXPECT_EQ(posted.Codes(), std::vector<TavConditionCode>{k22001});
}

TEST(BitBinary, ReusedBufferKeepsNoTailOfTheEarlierValue) {
  CTavBit v(16);
  const uint8_t ones[2] = {0xFF, 0xFF};
  ASSERT_EQ(v.SetBinary(ones, 16, nullptr), 1);
  // The second set writes 3 bits into a buffer still sized for 16. The unused second byte has to
  // be zeroed too, otherwise the earlier 0xFF would show up in GetData and in marshalled bytes.
  ASSERT_EQ(v.SetBinary(ones, 3, nullptr), 1);
  EXPECT_EQ(v.DataSize(), 2);  // the buffer does not shrink
  EXPECT_EQ(RawBytes(v), (std::vector<uint8_t>{0xE0, 0x00}));
  // A null pointer is accepted when the bit count is 0. The result is an empty string, not NULL,
  // and the old buffer is kept but zeroed.
  ASSERT_EQ(v.SetBinary(nullptr, 0, nullptr), 1);
  EXPECT_EQ(v.IsNull(), 0);
  EXPECT_EQ(Bin(v), "");
  EXPECT_EQ(RawBytes(v), (std::vector<uint8_t>{0x00, 0x00}));
}

TEST(BitBinary, BadArgumentsAreRefusedAndChangeNothing) {
  CTavBit v(8);
  SetBits(v, "1");
  // With a count above 0 a null pointer is refused, as is a negative count. Both raise before the
  // stored bit is touched.
  EXPECT_EQ(RaisedBy([&] { v.SetBinary(nullptr, 3, nullptr); }), kTavErrBadArguments);
  const uint8_t b = 0;
  EXPECT_EQ(RaisedBy([&] { v.SetBinary(&b, -1, nullptr); }), kTavErrBadArguments);
  EXPECT_EQ(Bin(v), "1");
}

TEST(BitBinary, GetBinaryCutsToTheMaximumWithTheRestOfTheByteClear) {
  // The value is 111. A maximum of 2 gives 1100 0000 = 0xC0, with the third bit cleared rather
  // than passed on. When the maximum is 0 or negative no byte is written, yet the call answers 1,
  // reports 0 bits and posts the truncation.
  struct Case {
    const char* name;
    int32_t maxBits;
    int32_t bits;
    uint8_t firstByte;
    bool truncated;
  } cases[] = {
      {"everything", 8, 3, 0xE0, false},
      {"two of three bits", 2, 2, 0xC0, true},
      {"no bit", 0, 0, 0x55, true},
      {"negative maximum", -5, 0, 0x55, true},
  };
  for (const Case& c : cases) {
    Posted posted;
    CTavBit v(8);
    const uint8_t ff = 0xFF;
    ASSERT_EQ(v.SetBinary(&ff, 3, nullptr), 1);
    uint8_t out[2] = {0x55, 0x55};
    int32_t bits = -1;
    EXPECT_EQ(v.GetBinary(out, c.maxBits, &bits), 1) << c.name;
    EXPECT_EQ(bits, c.bits) << c.name;
    EXPECT_EQ(out[0], c.firstByte) << c.name;
    EXPECT_EQ(out[1], 0x55) << c.name;
    EXPECT_EQ(posted.Has(k22001), c.truncated) << c.name;
  }
}

TEST(BitBinary, GetBinaryOfTheEmptyStringGivesNoBits) {
  CTavBit v(8);
  ASSERT_EQ(v.SetHexText("", 0, nullptr), 1);
  uint8_t out[1] = {0x55};
  int32_t bits = -1;
  EXPECT_EQ(v.GetBinary(out, 8, &bits), 1);
  // An empty value answers 1 with 0 bits, which sets it apart from NULL, which answers 0. A
  // missing output buffer also answers 0.
  EXPECT_EQ(bits, 0);
  EXPECT_EQ(out[0], 0x55);
  EXPECT_EQ(v.GetBinary(nullptr, 8, &bits), 0);
}

TEST(BitBinary, GetDataCopiesFromTheOffsetWithinTheBuffer) {
  CTavBit v(24);
  SetBits(v, "101010101100110011110000");
  // The copy is cut to what remains after the offset: offset 2 of 3 bytes with size 5 copies 3 - 2
  // = 1 byte. Offsets outside the buffer copy nothing and do not raise.
  struct Case {
    const char* name;
    int32_t offset, size, copied;
    uint8_t first;
  } cases[] = {
      {"whole buffer", 0, 10, 3, 0xAA},
      {"from the middle", 1, 1, 1, 0xCC},
      {"last byte", 2, 5, 1, 0xF0},
      {"offset at the end", 3, 4, 0, 0x55},
      {"negative offset", -1, 4, 0, 0x55},
      {"size zero", 0, 0, 0, 0x55},
  };
  for (const Case& c : cases) {
    uint8_t out[8] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
    EXPECT_EQ(v.GetData(out, c.offset, c.size), c.copied) << c.name;
    EXPECT_EQ(out[0], c.first) << c.name;
  }
  EXPECT_EQ(v.GetData(nullptr, 0, 3), 0);
}

// --- Digit text out ----------------------------------------------------------------

TEST(BitText, DigitGettersCutWhatDoesNotFitAndPost22001) {
  // `size` counts the terminator, so 12 bits need 4 characters as hex and 13 as binary. With size
  // 3 only A5 fits. The reported count is what was written, unlike the setters, which report what
  // was read.
  struct Case {
    const char* name;
    bool hex;
    int32_t size;
    const char* text;
    int32_t digits;
    bool truncated;
  } cases[] = {
      {"hex fits", true, 4, "A5F", 3, false},
      {"hex one digit short", true, 3, "A5", 2, true},
      {"hex room for the terminator only", true, 1, "", 0, true},
      {"binary fits", false, 13, "101001011111", 12, false},
      {"binary cut", false, 5, "1010", 4, true},
  };
  for (const Case& c : cases) {
    Posted posted;
    CTavBit v(12);
    ASSERT_EQ(v.SetHexText("A5F", 3, nullptr), 1);
    char out[16];
    // The filler lets the check at out[c.size] catch a terminator or digit written one place too
    // far.
    std::fill(out, out + 16, '#');
    int32_t digits = -1;
    EXPECT_EQ(c.hex ? v.GetHexText(out, c.size, &digits) : v.GetBinText(out, c.size, &digits), 1) << c.name;
    EXPECT_STREQ(out, c.text) << c.name;
    EXPECT_EQ(digits, c.digits) << c.name;
    EXPECT_EQ(out[c.size], '#') << c.name;  // nothing past the buffer
    EXPECT_EQ(posted.Has(k22001), c.truncated) << c.name;
  }
}

TEST(BitText, HexDigitsRoundUpAPartialLastDigit) {
  CTavBit v(16);
  // Five bits need (5 + 3) / 4 = 2 digits: 1011 is B, and the lone 1 is read with its zero padding
  // as 1000, which is 8.
  SetBits(v, "10111");
  char out[8];
  int32_t digits = 0;
  ASSERT_EQ(v.GetHexText(out, 8, &digits), 1);
  EXPECT_STREQ(out, "B8");
  EXPECT_EQ(digits, 2);
}

TEST(BitText, EmptyValueWritesAnEmptyTextAndUnusableBuffersAnswerZero) {
  CTavBit v(8);
  ASSERT_EQ(v.SetBinText("", 0, nullptr), 1);
  char out[4] = "xyz";
  int32_t digits = -1;
  EXPECT_EQ(v.GetHexText(out, 4, &digits), 1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(digits, 0);
  // With size 0 there is no room even for the terminator, so the call answers 0 instead of
  // writing.
  EXPECT_EQ(v.GetHexText(out, 0, &digits), 0);
  EXPECT_EQ(v.GetBinText(nullptr, 4, &digits), 0);
}

// --- Literals -------------------------------------------------------------------

TEST(BitLiteral, PrintsHexWhenWholeDigitsElseBinarySoTheValueSurvivesParsing) {
  // Hex is used only when the bit count is a multiple of 4. Printing 101 as X'A' would parse back
  // as the four bits 1010, so it is printed as B'101'. Zero is a multiple of 4, which gives X''
  // for the empty string.
  struct Case {
    const char* name;
    const char* bits;
    const char* literal;
  } cases[] = {
      {"twelve bits", "101001011111", "X'A5F'"},
      {"three bits", "101", "B'101'"},
      {"empty", "", "X''"},
      {"a byte", "00000001", "X'01'"},
  };
  for (const Case& c : cases) {
    CTavBit v(16);
    SetBits(v, c.bits);
    CTavUcStr out;
    EXPECT_EQ(v.PrintLiteral(&out), 1) << c.name;
    EXPECT_EQ(Narrow(out), c.literal) << c.name;
  }
  CTavBit null(8);
  CTavUcStr out(u"old");
  // A NULL value answers 0 but still replaces the old text with null, unlike the digit getters,
  // which leave their output alone.
  EXPECT_EQ(null.PrintLiteral(&out), 0);
  EXPECT_EQ(Narrow(out), "null");
}

// --- Comparison ------------------------------------------------------------------

TEST(BitCompare, ComparesUnsignedBytesThenLengths) {
  // 101 and 1010 are both stored as 0xA0, so the bytes tie and the lengths 3 and 4 decide.
  // 10000000 against 01111111 is 0x80 against 0x7F, which signed bytes would order the wrong way
  // round.
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"equal common bytes, shorter", "101", "1010", -1},
      {"unsigned bytes", "10000000", "01111111", 1},
      {"equal", "1011", "1011", 0},
      {"longer after equal bytes", "10", "1", 1},
      {"both empty", "", "", 0},
      {"empty is smallest", "", "0", -1},
      {"second byte decides", "0000000010", "0000000001", 1},
  };
  for (const Case& c : cases) {
    CTavBit a(32), b(32);
    SetBits(a, c.a);
    SetBits(b, c.b);
    uint8_t x[4] = {}, y[4] = {};
    int32_t la = 0, lb = 0;
    a.GetBinary(x, 32, &la);
    b.GetBinary(y, 32, &lb);
    // Checks the free function and the six relations against one expected sign, so they cannot
    // drift apart.
    EXPECT_EQ(TavBitCompare(x, uint32_t(la), y, uint32_t(lb)), c.result) << c.name;
    EXPECT_EQ(a.IsLess(b), c.result < 0) << c.name;
    EXPECT_EQ(a.IsLessEqual(b), c.result <= 0) << c.name;
    EXPECT_EQ(a.IsEqual(b), c.result == 0) << c.name;
    EXPECT_EQ(a.IsNotEqual(b), c.result != 0) << c.name;
    EXPECT_EQ(a.IsGreaterEqual(b), c.result >= 0) << c.name;
    EXPECT_EQ(a.IsGreater(b), c.result > 0) << c.name;
  }
}

TEST(BitCompare, EveryRelationIsFalseWithANullOperand) {
  CTavBit a(8), null(8);
  SetBits(a, "1");
  for (const CTavBit* left : {&a, &null}) {
    // Picks the other operand, so NULL is tried on the right and then on the left. IsNotEqual is
    // also 0 here, so it must not be written as the negation of IsEqual.
    const CTavBit& right = left == &a ? null : a;
    EXPECT_EQ(left->IsLess(right), 0);
    EXPECT_EQ(left->IsLessEqual(right), 0);
    EXPECT_EQ(left->IsEqual(right), 0);
    EXPECT_EQ(left->IsNotEqual(right), 0);
    EXPECT_EQ(left->IsGreaterEqual(right), 0);
    EXPECT_EQ(left->IsGreater(right), 0);
  }
  EXPECT_EQ(null.IsEqual(null), 0);
}

// --- SUBSTRING ----------------------------------------------------------------------

TEST(BitSubstring, SlicesFromOneBasedStartWithinTheValue) {
  // The result is the overlap of positions start to start + length - 1 with the positions of the
  // value. Start 0 for 2 covers positions 0 and 1, so one bit remains. Start 2 with the largest
  // length must still give 101, so the end must not be computed in a way that wraps around in 32
  // bits. A negative length gives an empty result, not an error.
  struct Case {
    const char* name;
    const char* bits;
    int32_t start, length;
    const char* result;
  } cases[] = {
      {"from 2 for 3 of X'D4'", "11010100", 2, 3, "101"},
      {"start past the end", "11010100", 10, 3, ""},
      {"length zero", "11010100", 1, 0, ""},
      {"start at the end", "11010100", 9, 1, ""},
      {"runs past the end", "11010100", 7, 100, "00"},
      {"start before the first bit", "11010100", 0, 2, "1"},
      {"across a byte boundary", "1101010011110000", 6, 6, "100111"},
      {"negative length", "1101", 1, -2, ""},
      {"largest start", "1101", INT32_MAX, INT32_MAX, ""},
      {"largest length", "1101", 2, INT32_MAX, "101"},
      {"most negative start", "1101", INT32_MIN, INT32_MAX, ""},
  };
  for (const Case& c : cases) {
    // `result` starts as a BIT of length 1 but receives up to 6 bits, which works only because
    // Substring gives it the source type first.
    CTavBit v(16), result;
    SetBits(v, c.bits);
    EXPECT_EQ(v.Substring(&result, c.start, c.length), 1) << c.name;
    EXPECT_EQ(result.IsNull(), 0) << c.name;
    EXPECT_EQ(Bin(result), c.result) << c.name;
    EXPECT_EQ(Bin(v), c.bits) << c.name;
  }
}

TEST(BitSubstring, ResultTakesTheSourceTypeAndMayBeTheSource) {
  CTavBit v(12), result(2048);
  v.SetVarying();
  SetBits(v, "110101001111");
  ASSERT_EQ(v.Substring(&result, 5, 4), 1);
  // The declared type comes wholly from the source: the earlier fixed 2048 of `result` is
  // replaced. The buffer, however, is sized by the 4 bits kept, one byte.
  EXPECT_EQ(TypeName(result), "BIT VARYING(12)");
  EXPECT_EQ(Bin(result), "0100");
  EXPECT_EQ(result.DataSize(), 1);
  // Source and target are the same object, so the bits from positions 3 to 8 must be taken before
  // the buffer is overwritten.
  ASSERT_EQ(v.Substring(&v, 3, 6), 1);
  EXPECT_EQ(Bin(v), "010100");
}

TEST(BitSubstring, NullSourceGivesNullAndStaysNull) {
  CTavBit v(8), result(8);
  SetBits(result, "1");
  // A NULL source is a success that makes the result NULL, clearing its earlier bit. Only a
  // missing result pointer answers 0.
  ASSERT_EQ(v.Substring(&result, 1, 3), 1);
  EXPECT_EQ(result.IsNull(), 1);
  EXPECT_EQ(v.IsNull(), 1);
  EXPECT_EQ(v.Substring(nullptr, 1, 3), 0);
}

// --- Concatenation ---------------------------------------------------------------

TEST(BitConcat, JoinsBitsWithDeclaredLengthOfTheWholeBytes) {
  // The declared length is the joined length rounded up to whole bytes: 3 + 2 = 5 bits give 8, 8 +
  // 4 = 12 give 16, and nothing gives 0. The result is fixed even though `a` is varying.
  // ConcatType follows a different rule, an exact sum that keeps varying.
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    const char* result;
    int32_t declared;
  } cases[] = {
      {"shifted tail", "101", "11", "10111", 8},
      {"byte-aligned head", "10100101", "1111", "101001011111", 16},
      {"tail across bytes", "1", "1111111100", "11111111100", 16},
      {"empty head", "", "011", "011", 8},
      {"empty tail", "011", "", "011", 8},
      {"both empty", "", "", "", 0},
  };
  for (const Case& c : cases) {
    CTavBit a(16), b(16), result;
    a.SetVarying();
    SetBits(a, c.a);
    SetBits(b, c.b);
    ASSERT_EQ(a.Concat(&result, b), 1) << c.name;
    EXPECT_EQ(Bin(result), c.result) << c.name;
    EXPECT_EQ(result.Length(), c.declared) << c.name;
    EXPECT_EQ(result.TypeCode(), kTavTypeBit) << c.name;
    EXPECT_EQ(result.DataSize(), c.declared / 8) << c.name;
  }
}

TEST(BitConcat, FiveBitsOf10111AreTheByteB8) {
  CTavBit a(3), b(2), result;
  SetBits(a, "101");
  SetBits(b, "11");
  ASSERT_EQ(a.Concat(&result, b), 1);
  // The tail is shifted right by the head's 3 bits: 1010 0000 combined with 0001 1000 is 1011
  // 1000, or 0xB8.
  EXPECT_EQ(RawBytes(result), (std::vector<uint8_t>{0xB8}));
}

TEST(BitConcat, DeclaredLengthIsNotCappedAt2048) {
  CTavBit a(2048), b(2048), result;
  std::string ones(2048, '1');
  SetBits(a, ones);
  SetBits(b, ones);
  ASSERT_EQ(a.Concat(&result, b), 1);
  // The declared length may pass the type maximum here, since 2048 + 2048 bits must all be kept.
  // Code that reads such results cannot assume 2048 as an upper bound.
  EXPECT_EQ(result.Length(), 4096);
  EXPECT_EQ(Bin(result), ones + ones);
}

TEST(BitConcat, ResultMayBeAnOperandAndANullOperandGivesNull) {
  CTavBit a(8), b(8), null(8);
  SetBits(a, "10");
  SetBits(b, "01");
  // All three roles are one object, so the joined bits have to be complete before the target's old
  // buffer is replaced.
  ASSERT_EQ(a.Concat(&a, a), 1);
  EXPECT_EQ(Bin(a), "1010");
  ASSERT_EQ(a.Concat(&b, b), 1);
  EXPECT_EQ(Bin(b), "101001");
  CTavBit result(100);
  result.SetVarying();
  ASSERT_EQ(a.Concat(&result, null), 1);
  EXPECT_EQ(result.IsNull(), 1);
  // A NULL operand also resets the type: the varying 100 set above is gone and the result prints
  // as a default BIT.
  EXPECT_EQ(TypeName(result), "BIT");
  ASSERT_EQ(null.Concat(&result, a), 1);
  EXPECT_EQ(result.IsNull(), 1);
}

// --- Assignment and copies ------------------------------------------------------------

TEST(BitAssign, FromBitValuesKeepsTheTargetType) {
  Posted posted;
  CTavBit source(16), target(4), null(8);
  SetBits(source, "110011");
  // The target keeps its own 4 bits of declared length, so 110011 is cut to 1100, where Substring
  // would have taken over the source type.
  ASSERT_EQ(target.Assign(&source), 1);
  EXPECT_EQ(Bin(target), "1100");
  EXPECT_EQ(target.Length(), 4);
  EXPECT_TRUE(posted.Has(k22001));
  ASSERT_EQ(target.Assign(&null), 1);
  EXPECT_EQ(target.IsNull(), 1);
  // Assigning a NULL value drops the buffer as well as setting the flag. A null pointer, by
  // contrast, is answered with 0.
  EXPECT_EQ(target.DataSize(), 0);
  EXPECT_EQ(target.Assign(nullptr), 0);
}

TEST(BitAssign, FromCharacterValuesTakesTheUtf16BytesLowByteFirst) {
  // AB is the bytes 41 00 42 00, 32 bits. With 40 declared, the stored bytes stay at four and only
  // the padding code is posted. With 20 declared, two whole bytes and the top four bits of 0x42
  // remain, so the third byte is 0x40.
  struct Case {
    const char* name;
    uint32_t declared;
    std::vector<uint8_t> bytes;
    TavConditionCode posted;  // 0: none
  } cases[] = {
      {"exact", 32, {0x41, 0x00, 0x42, 0x00}, 0},
      {"padded", 40, {0x41, 0x00, 0x42, 0x00}, k01008},
      {"cut inside a byte", 20, {0x41, 0x00, 0x40}, k22001},
  };
  for (const Case& c : cases) {
    Posted posted;
    CTavBit v(c.declared);
    TextSource text(u"AB");
    ASSERT_EQ(v.Assign(&text), 1) << c.name;
    EXPECT_EQ(v.IsNull(), 0) << c.name;
    EXPECT_EQ(RawBytes(v), c.bytes) << c.name;
    EXPECT_EQ(posted.Codes(), c.posted ? std::vector<TavConditionCode>{c.posted}
                                       : std::vector<TavConditionCode>{})
        << c.name;
  }
  CTavBit v(8);
  SetBits(v, "1");
  TextSource null(nullptr);
  ASSERT_EQ(v.Assign(&null), 1);
  EXPECT_EQ(v.IsNull(), 1);
}

TEST(BitAssign, FromAnyOtherKindRaises379B) {
  CTavBit v(8);
  SetBits(v, "1");
  CTavOpaque opaque;
  // The kind is checked before the target is changed, so the old bit survives the raise.
  EXPECT_EQ(RaisedBy([&] { v.Assign(&opaque); }), kTavErrCannotCast);
  EXPECT_EQ(Bin(v), "1");
}

TEST(BitCopy, CloneCopiesTypeBitsAndNullFlagIntoItsOwnBuffer) {
  CTavBit v(12);
  v.SetVarying();
  SetBits(v, "10110");
  std::unique_ptr<CTavValue> copy(v.Clone());
  ASSERT_TRUE(copy);
  auto* bit = dynamic_cast<CTavBit*>(copy.get());
  ASSERT_TRUE(bit);
  EXPECT_EQ(TypeName(*bit), "BIT VARYING(12)");
  EXPECT_EQ(Bin(*bit), "10110");
  // Changing the original after cloning would show through if both shared one buffer.
  SetBits(v, "0");
  EXPECT_EQ(Bin(*bit), "10110");
  CTavBit null(3);
  std::unique_ptr<CTavValue> nullCopy(null.Clone());
  EXPECT_EQ(nullCopy->IsNull(), 1);
  EXPECT_EQ(nullCopy->Length(), 3);
}

TEST(BitCopy, ClearFreesTheBitsAndKeepsTheNullFlagAndType) {
  CTavBit v(16);
  SetBits(v, "1011");
  // Clear is not the way to make a value NULL: it drops the buffer only, and a non-NULL value
  // without a buffer reads as the empty string. The round trip below checks that the record keeps
  // that difference.
  v.Clear();
  EXPECT_EQ(v.IsNull(), 0);
  EXPECT_EQ(v.DataSize(), 0);
  EXPECT_EQ(Bin(v), "");
  EXPECT_EQ(v.Length(), 16);
  std::unique_ptr<CTavBit> back = ReadFrame(WriteFrame(v));
  EXPECT_EQ(back->IsNull(), 0);
  EXPECT_EQ(Bin(*back), "");
}

// --- Value record ----------------------------------------------------------------

TEST(BitRecord, RoundTripsThroughTheTypeFrame) {
  struct Case {
    const char* name;
    uint32_t declared;
    bool varying;
    const char* bits;  // null: NULL
  } cases[] = {
      {"NULL BIT", 1, false, nullptr},
      {"NULL BIT VARYING(10)", 10, true, nullptr},
      {"empty but not NULL", 8, false, ""},
      {"twelve bits", 16, true, "101001011111"},
      {"one bit", 1, false, "1"},
      {"full 2048", 2048, false, nullptr},
  };
  for (const Case& c : cases) {
    CTavBit v(c.declared);
    if (c.varying) v.SetVarying();
    std::string bits = c.bits ? c.bits : "";
    // The 2048 case has a null `bits` pointer only because its text is built here, so it is not a
    // NULL value. Ones followed by zeros would reveal swapped or lost halves.
    if (c.declared == 2048) bits = std::string(1024, '1') + std::string(1024, '0');
    if (c.bits || c.declared == 2048) SetBits(v, bits);
    Frame f = WriteFrame(v);
    EXPECT_EQ(f.code, c.varying ? kTavTypeBitVarying : kTavTypeBit) << c.name;
    std::unique_ptr<CTavBit> back = ReadFrame(f);
    EXPECT_EQ(back->TypeCode(), v.TypeCode()) << c.name;
    EXPECT_EQ(back->Length(), v.Length()) << c.name;
    EXPECT_EQ(back->IsNull(), v.IsNull()) << c.name;
    EXPECT_EQ(Bin(*back), Bin(v)) << c.name;
    EXPECT_EQ(RawBytes(*back), RawBytes(v)) << c.name;
  }
}

TEST(BitRecord, NullValueWritesOnlyItsTypeAttributes) {
  CTavBit v(10);
  Frame f = WriteFrame(v);
  CTavMessage r;
  r.AttachRecord(f.record.data(), uint32_t(f.record.size()));
  uint32_t declared = 0;
  EXPECT_EQ(r.GetULong(0, &declared), 1);
  EXPECT_EQ(declared, 10u);
  // Tag 0 alone is present for a NULL BIT(10). The fixed type leaves out the varying flag in tag
  // 1, and a NULL value leaves out its length, buffer size and bytes in tags 2 to 4.
  for (uint16_t tag : {1, 2, 3, 4}) EXPECT_EQ(r.Find(tag), 0) << tag;
  CTavBit defaultNull;
  // A default NULL writes no field at all, the case ReadFrame handles by skipping Unmarshal.
  EXPECT_TRUE(WriteFrame(defaultNull).record.empty());
}

TEST(BitRecord, ConcatenationResultsAboveTheTypeMaximumTravelToo) {
  CTavBit a(2048), b(8), joined;
  SetBits(a, std::string(2048, '1'));
  SetBits(b, "101");
  ASSERT_EQ(a.Concat(&joined, b), 1);
  std::unique_ptr<CTavBit> back = ReadFrame(WriteFrame(joined));
  // 2048 + 3 = 2051 bits need 257 bytes, so the declared length is 2056. Unmarshal must accept
  // this although it lies above the type maximum.
  EXPECT_EQ(back->Length(), 2056);
  EXPECT_EQ(Bin(*back), Bin(joined));
}

TEST(BitRecord, PaddingBitsFromAPeerAreCleared) {
  std::vector<uint8_t> record = WriteRecord([](CTavMessage& m) {
    m.PutUInt(0, 8);
    // Three bits are announced but the byte has all eight set. Such a record is accepted, with the
    // five extra bits cleared to keep the zero padding rule, giving 0xE0.
    m.PutUInt(2, 3);
    m.PutULong(3, 1);
    const uint8_t ff = 0xFF;
    m.PutBytes(4, &ff, 1);
  });
  CTavBit v;
  ASSERT_EQ(v.Unmarshal(record.data(), uint32_t(record.size())), 1);
  EXPECT_EQ(RawBytes(v), (std::vector<uint8_t>{0xE0}));
}

TEST(BitRecord, UnmarshalRefusesInconsistentRecordsAndKeepsTheValue) {
  // Static so that the lambdas below can use it without a capture. A capturing lambda would not
  // convert to the plain function pointer in Case.
  static const uint8_t bytes[2] = {0xFF, 0xFF};
  struct Case {
    const char* name;
    void (*write)(CTavMessage&);
  };
  Case cases[] = {
      {"bit length beyond its buffer",
       [](CTavMessage& m) {
         m.PutUInt(0, 16);
         // 16 bits need 2 bytes, but tag 3 announces a buffer of 1.
         m.PutUInt(2, 16);
         m.PutULong(3, 1);
         m.PutBytes(4, bytes, 1);
       }},
      {"more bytes than the buffer",
       [](CTavMessage& m) {
         m.PutUInt(0, 16);
         m.PutUInt(2, 8);
         m.PutULong(3, 1);
         m.PutBytes(4, bytes, 2);
       }},
      {"fewer bytes than the bits",
       [](CTavMessage& m) {
         m.PutUInt(0, 16);
         m.PutUInt(2, 16);
         m.PutULong(3, 2);
         m.PutBytes(4, bytes, 1);
       }},
      {"bits without bytes",
       [](CTavMessage& m) {
         m.PutUInt(0, 16);
         m.PutUInt(2, 16);
         m.PutULong(3, 2);
       }},
      {"current length above declared",
       [](CTavMessage& m) {
         m.PutUInt(0, 4);
         // The current length may not pass the declared one, here 8 against 4, even though the
         // byte count itself is consistent.
         m.PutUInt(2, 8);
         m.PutULong(3, 1);
         m.PutBytes(4, bytes, 1);
       }},
      {"buffer larger than the declared length needs",
       [](CTavMessage& m) {
         m.PutUInt(0, 8);
         m.PutUInt(2, 8);
         // A declared length of 8 needs 1 byte, so this size is refused. The buffer size in a
         // record is bounded by its declared length.
         m.PutULong(3, 0x7FFFFFFF);
         m.PutBytes(4, bytes, 1);
       }},
      {"declared length above any record", [](CTavMessage& m) { m.PutUInt(0, 0xFFFFFFFF); }},
      {"bytes of a NULL value",
       [](CTavMessage& m) {
         // Without a current length in tag 2 the value is NULL, and a NULL value may not bring a
         // buffer or bytes.
         m.PutUInt(0, 8);
         m.PutULong(3, 1);
         m.PutBytes(4, bytes, 1);
       }},
      {"varying flag out of range", [](CTavMessage& m) { m.PutShort(1, 2); }},
      {"declared length of the wrong type", [](CTavMessage& m) { m.PutString(0, "8"); }},
      {"bytes of the wrong type",
       [](CTavMessage& m) {
         m.PutUInt(0, 8);
         m.PutUInt(2, 8);
         m.PutULong(3, 1);
         m.PutLong(4, 1);
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> record = WriteRecord(c.write);
    // The target starts with a type and bits unlike those in the records, so a record applied
    // halfway before the raise would show in the two checks at the end.
    CTavBit v(16);
    v.SetVarying();
    SetBits(v, "1011");
    EXPECT_EQ(RaisedBy([&] { v.Unmarshal(record.data(), uint32_t(record.size())); }), kTavErrInternal)
        << c.name;
    EXPECT_EQ(TypeName(v), "BIT VARYING(16)") << c.name;
    EXPECT_EQ(Bin(v), "1011") << c.name;
  }
}

TEST(BitRecord, UnmarshalRefusesAMalformedRecord) {
  const uint8_t junk[6] = {1, 2, 3, 4, 200, 0};
  CTavBit v(8);
  // A record that cannot be parsed raises the same error as an inconsistent one, and the NULL flag
  // and declared length stay as they were.
  EXPECT_EQ(RaisedBy([&] { v.Unmarshal(junk, sizeof junk); }), kTavErrInternal);
  EXPECT_EQ(v.IsNull(), 1);
  EXPECT_EQ(v.Length(), 8);
}
