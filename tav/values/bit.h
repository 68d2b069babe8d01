// SQL values: BIT and BIT VARYING (CTavBit) and the digit routines that read
// and write bit strings as hexadecimal or binary digit text. The bits lie in
// a byte buffer on the library heap, the first bit in the most significant
// bit of the first byte.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/values/value.h"

// The largest declared length of a BIT type, in bits.
constexpr uint32_t kTavBitMaxLength = 2048;
// The largest declared length a received value record may carry: what one
// record item of bits can hold. Declared lengths above kTavBitMaxLength
// arise only from concatenation (CTavBit::Concat), which does not cap.
constexpr uint32_t kTavBitMaxRecordLength = 65535u * 8u;
// Condition codes of this class.
constexpr TavConditionCode kTavZeroBitPadding = 0x0108;  // 01008 implicit zero-bit padding
constexpr TavConditionCode kTavErrCannotCast = 0x379B;   // Expression cannot be cast to the specified type

// --- Digit routines on narrow text. Hexadecimal digits are read in either
// case and written in upper case. Counts below 1 (and null texts) count or
// convert nothing. ------------------------------------------------------------

// The number of leading hexadecimal digits among the first n bytes of text.
int32_t TavHexDigitCount(const char* text, int32_t n);
// Packs k digits into (k + 1) / 2 bytes, two to a byte, the first digit in
// the high half; an odd last digit fills the high half and leaves the low
// half 0. REQUIRES: text holds k hexadecimal digits.
void TavHexToBytes(uint8_t* out, const char* text, int32_t k);
// Writes k digits, one per 4 bits from the first byte's high half on, and a
// terminating zero (k + 1 bytes). REQUIRES: bytes holds (k + 1) / 2 bytes.
void TavBytesToHex(char* out, const uint8_t* bytes, int32_t k);
// The number of leading "0" and "1" characters among the first n bytes.
int32_t TavBinDigitCount(const char* text, int32_t n);
// Packs k binary digits into (k + 7) / 8 bytes, most significant bit first;
// the bits after the last digit of the last byte are 0.
void TavBinToBytes(uint8_t* out, const char* text, int32_t k);
// Writes k characters "0" or "1", most significant bit first, and a
// terminating zero (k + 1 bytes).
void TavBitsToBinary(char* out, const uint8_t* bytes, int32_t k);

// Compares bit strings a (la bits) and b (lb bits): the bytes that hold the
// shorter length, unsigned, decide at the first difference (-1 or 1); when
// they are equal, the shorter string is the smaller (0 for equal lengths).
// REQUIRES: each buffer holds the bytes of its length (none for length 0).
int TavBitCompare(const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb);

class CTavBit : public CTavValue {
 public:
  // BIT(1), empty, no buffer, NULL: the factory's object for codes 14 and 15.
  CTavBit();
  // BIT(n); n above 2048 becomes 2048.
  explicit CTavBit(uint32_t n);
  // Declared length and varying flag copied, the bits through operator=,
  // the attached object cloned.
  CTavBit(const CTavBit& other);
  // Frees the buffer.
  ~CTavBit() override;

  // A NULL source frees the buffer and makes this NULL; otherwise SetBinary
  // of the source's bits (cut to this declared length, posting 22001). The
  // declared length and varying flag of this value stay.
  CTavBit& operator=(const CTavBit& other);

  // Makes the type BIT VARYING.
  void SetVarying() { mVarying = 1; }

  // --- Operations of CTavValue ------------------------------------------------------
  CTavValue* Clone() const override;
  // Frees the buffer (the value becomes the empty bit string) and deletes the
  // attached object; the null flag and the type stay.
  void Clear() override;
  // Record items: 0 declared length (when not 1), 1 varying flag (when not
  // 0); for a value that is not NULL: 2 current length (always: its
  // presence marks a value that is not NULL), 3 buffer size and 4 the bytes
  // (when there is a buffer).
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  int PutRecord(CTavMessage& m, uint16_t tag) override;
  // Reads a record (possibly from a peer) into this value, replacing its
  // type and value. A malformed record, a declared length above
  // kTavBitMaxRecordLength, a current length above the declared length or
  // beyond the buffer, a buffer larger than the declared length needs, or
  // more or fewer bytes than the buffer and the bits need raise 0xA00C and
  // leave this value unchanged. Answers 1 (0 when the raise returned).
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;

  // 15 when varying, else 14.
  int32_t TypeCode() const override;
  // The declared length in bits.
  int32_t Length() const override;
  // The current length when varying, else the declared length.
  int32_t DisplayLength() const override;
  int IsBit() const override { return 1; }
  // Comparable with and assignable from bit values; castable from
  // character and bit values. 0 for null.
  int IsComparable(const CTavValue* other) const override;
  int IsAssignable(const CTavValue* other) const override;
  int IsCastable(const CTavValue* other) const override;
  // A new NULL BIT whose declared length is the sum of both declared lengths
  // (at most 2048), VARYING when either operand is; null unless `other` is
  // a bit value.
  CTavValue* ConcatType(const CTavValue* other) const override;

  // The raw form is the byte buffer (DataSize = its size); GetData copies
  // min(size, DataSize - offset) bytes from `offset`, 0 without a buffer, a
  // size below 1 or an offset outside the buffer.
  int32_t GetData(uint8_t* buffer, int32_t offset, int32_t size) const override;
  int32_t DataSize() const override;

  // Stores the first `bitCount` bits of `bits`; more than the declared
  // length posts 22001 and stores the declared length. `stored` (optional)
  // receives the bits stored. A negative count, or null bits with a count
  // above 0, raise 0xA00B. A failed allocation keeps the old value and
  // raises 0xA008. 1 on success.
  int SetBinary(const uint8_t* bits, int32_t bitCount, int32_t* stored) override;
  // SetHexText of the text.
  int SetText(const char* text, int32_t size) override;
  // From a bit value: operator=. From a character value: its padded text's
  // UTF-16 units (low byte first) as bits, cut to the declared length with
  // 22001, or with 01008 posted when shorter; a NULL character source makes
  // this NULL. Any other source raises 0x379B. Null answers 0.
  int Assign(const CTavValue* source) override;
  // NULL: *bits 0, answers 0. Copies the bytes that hold the value's bits,
  // at most maxBits of them (posting 22001 when cut; the bits after the last
  // copied bit are 0), sets *bits (optional) and answers 1. A value without
  // a buffer gives 0 bits. A null buffer answers 0.
  int GetBinary(uint8_t* buffer, int32_t maxBits, int32_t* bits) const override;
  // GetHexText with the digit count discarded.
  int GetText(char* buffer, int32_t size) const override;
  // "BIT", " VARYING" when varying, "(n)" unless n is 1; replaces out's text.
  int PrintType(CTavUcStr* out) const override;
  // Replaces out's text with the literal: X'hex digits' when the current
  // length is a multiple of 4, otherwise B'binary digits' (a hexadecimal
  // literal would add pad bits and parse back as a longer string). NULL
  // writes "null" and answers 0.
  int PrintLiteral(CTavUcStr* out) const override;

  // --- Digit text ----------------------------------------------------------------------
  // Reads the leading hexadecimal digits among the first n bytes of text
  // (4 bits each) or the leading binary digits (1 bit each); more bits than
  // the declared length post 22001 and are cut. `digits` (optional)
  // receives the digits read. Null text raises 0xA00B. 1 on success.
  int SetHexText(const char* text, int32_t n, int32_t* digits);
  int SetBinText(const char* text, int32_t n, int32_t* digits);
  // The same from a string, converted to narrow text of the active set.
  int SetHex(const CTavUcStr& text);
  int SetBin(const CTavUcStr& text);
  // NULL answers 0. Writes the value's digits and a terminating zero into
  // `buffer` of `size` bytes; digits that do not fit are cut with 22001
  // posted. `digits` (optional) receives the digits written. A null buffer
  // or a size below 1 answer 0.
  int GetHexText(char* buffer, int32_t size, int32_t* digits) const;
  int GetBinText(char* buffer, int32_t size, int32_t* digits) const;
  // NULL answers 0; otherwise replaces out's text with all digits (empty for
  // the empty bit string) and answers 1. Null out answers 0.
  int GetHex(CTavUcStr* out) const;
  int GetBin(CTavUcStr* out) const;

  // --- String functions ----------------------------------------------------------------
  // SUBSTRING (this FROM start FOR length), 1-based: *result gets this
  // value's type and the bits from position start on, at most `length` of
  // them and none outside the value; the empty string when nothing is left
  // (a length of 0 or below, a start past the end). A NULL value gives a
  // NULL result. `result` may be this value. Null result answers 0.
  int Substring(CTavBit* result, int32_t start, int32_t length) const;
  // *result = this || other: both current lengths summed, a buffer of
  // exactly the bytes that hold them, declared length 8 x those bytes (not
  // capped), fixed length. A NULL operand gives a NULL BIT(1). `result` may
  // be either operand. A sum above INT32_MAX bits raises 0xA008. Null result
  // answers 0.
  int Concat(CTavBit* result, const CTavBit& other) const;

  // --- Comparisons: 0 when either operand is NULL; else the relation of
  // TavBitCompare of the two bit strings to 0. ------------------------------------
  int IsGreater(const CTavBit& other) const;
  int IsGreaterEqual(const CTavBit& other) const;
  int IsEqual(const CTavBit& other) const;
  int IsLessEqual(const CTavBit& other) const;
  int IsLess(const CTavBit& other) const;
  int IsNotEqual(const CTavBit& other) const;

 private:
  // A buffer of at least `bytes` bytes to overwrite: the old one when it is
  // large enough, else a new one that replaces it. Raises 0xA008 (the old
  // buffer then stays); null only when that raise returned.
  uint8_t* Reserve(uint32_t bytes);
  // Makes `bits` the current length: clears the bits after it in the last
  // byte and the bytes after that, and makes the value not NULL.
  void Finish(uint32_t bits);
  void FreeBuffer();
  // SetHexText (hex) or SetBinText.
  int SetDigitText(const char* text, int32_t n, int32_t* digits, bool hex);
  int Compare(const CTavBit& other) const;
  void WriteItems(CTavMessage& m) const;
  int GetDigits(char* buffer, int32_t size, int32_t* digits, bool hex) const;
  int GetDigitString(CTavUcStr* out, bool hex) const;
  int SetDigitString(const CTavUcStr& text, bool hex);

  uint32_t mDeclared;    // the n of BIT(n), in bits
  uint32_t mLength;      // bits held; never more than mDeclared
  uint32_t mBufferSize;  // bytes allocated; grows, never shrinks but by Clear
  uint8_t* mBuffer;      // TavAlloc'd, or null when mBufferSize is 0
  int16_t mVarying;      // 1 for BIT VARYING
};
