// SQL values: BIT and BIT VARYING. Stores, converts, compares, slices and
// joins bit strings held most significant bit first in a heap buffer, and
// writes them as the value record of the type frame.
#include "tav/values/bit.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

#include "tav/foundation/charset.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/message.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"

namespace {

// Holds one SQL bit string per CTavBit and moves it between raw bytes, hexadecimal or binary digit
// text, character values and the value record. Storing paths size or reuse the heap buffer, write
// into it and end in Finish, which zeroes everything past the current length, sets that length and
// drops the NULL state. Comparison, concatenation and digit output work on whole bytes and rely on
// those zeroed bits. Sources longer than the declared length are cut and post a truncation
// condition, whereas Concat sets a new declared length and Unmarshal rejects what does not fit.
// Functions that can write into their own operand build the new bits in a separate block before
// they free the old buffer.
struct FreeBytes {
  void operator()(void* p) const noexcept { TavFree(p); }
};
using HeapBytes = std::unique_ptr<uint8_t, FreeBytes>;
using HeapText = std::unique_ptr<char, FreeBytes>;

// Bytes that hold `bits` bits.
constexpr uint32_t BytesFor(uint64_t bits) { return uint32_t((bits + 7) / 8); }

// Keeps the first `bits` bits of a final byte.
constexpr uint8_t kLastByteMask[8] = {0xFF, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};

// The -1 for a character that is no digit is what stops the scan in TavHexDigitCount;
// TavHexToBytes does not test for it and needs text that was counted first.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A zeroed heap block of `bytes` bytes; null only when the raise returned.
uint8_t* NewBytes(uint32_t bytes) { return static_cast<uint8_t*>(TavAlloc(bytes)); }

void AppendNumber(CTavUcStr* out, uint32_t n) {
  // A uint32_t has at most 10 decimal digits, so 16 characters cannot overflow. std::to_chars
  // writes no terminating zero, so the loop runs to the end pointer it returns.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  for (const char* p = digits; p < end; ++p) out->Append(char16_t(*p));
}

// Copies `count` bits of `src` from bit `first` on into `dst` (zeroed, at
// least BytesFor(count) bytes), starting at its first bit. `srcBytes` bounds
// what may be read of `src`.
void ExtractBits(uint8_t* dst, const uint8_t* src, uint32_t srcBytes, uint32_t first, uint32_t count) {
  // Each output byte is put together from two neighbouring source bytes. For first = 3 and count =
  // 7 over B6 C0, shift is 3 and n is 1: B6 << 3 gives B0, C0 >> 5 gives 06, and together they
  // make B6, the bits 1011011 and one pad bit.
  const uint32_t offset = first / 8;
  const uint32_t shift = first % 8;
  const uint32_t n = BytesFor(count);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t at = offset + i;
    uint8_t v = at < srcBytes ? uint8_t(src[at] << shift) : 0;
    // With shift 0 the source byte is already complete. At the end of the source there is no next
    // byte to read, and the low bits stay 0.
    if (shift && at + 1 < srcBytes) v |= uint8_t(src[at + 1] >> (8 - shift));
    dst[i] = v;
  }
  // The last byte may have picked up source bits beyond the slice; they are cleared so that the
  // output ends in zero pad bits.
  if (count % 8) dst[n - 1] &= kLastByteMask[count % 8];
}

}  // namespace

// --- Digit routines -------------------------------------------------------------

int32_t TavHexDigitCount(const char* text, int32_t n) {
  if (!text) return 0;
  int32_t d = 0;
  while (d < n && HexValue(text[d]) >= 0) ++d;
  return d;
}

// "ABC" with k = 3 gives AB C0: the missing partner of the last digit counts as 0.
void TavHexToBytes(uint8_t* out, const char* text, int32_t k) {
  for (int32_t i = 0; i < k; i += 2) {
    int hi = HexValue(text[i]);
    int lo = i + 1 < k ? HexValue(text[i + 1]) : 0;
    out[i / 2] = uint8_t((hi << 4) | lo);
  }
}

void TavBytesToHex(char* out, const uint8_t* bytes, int32_t k) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int32_t i = 0; i < k; ++i) {
    const uint8_t b = bytes[i / 2];
    out[i] = kDigits[(i % 2) ? (b & 0x0F) : (b >> 4)];
  }
  // A negative k runs no loop pass and still ends the text at out[0], so the caller needs room for
  // one character even then.
  out[k > 0 ? k : 0] = '\0';
}

int32_t TavBinDigitCount(const char* text, int32_t n) {
  if (!text) return 0;
  int32_t d = 0;
  while (d < n && (text[d] == '0' || text[d] == '1')) ++d;
  return d;
}

void TavBinToBytes(uint8_t* out, const char* text, int32_t k) {
  for (int32_t i = 0; i < k; i += 8) {
    uint8_t v = 0;
    // The inner loop shifts eight times even when the digits run out, which leaves a short last
    // group at the high end: "101" becomes A0, not 05.
    for (int32_t j = 0; j < 8; ++j) {
      v = uint8_t(v << 1);
      if (i + j < k && text[i + j] == '1') v |= 1;
    }
    out[i / 8] = v;
  }
}

void TavBitsToBinary(char* out, const uint8_t* bytes, int32_t k) {
  // The mask 0x80 >> (i % 8) walks from the most significant bit down, so bit 0 of the string is
  // the top bit of bytes[0].
  for (int32_t i = 0; i < k; ++i) out[i] = (bytes[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
  out[k > 0 ? k : 0] = '\0';
}

// Whole bytes are compared, including the pad bits of the last one, so both strings must have
// zeros after their length. B'1' and B'10' are both stored as 80; the bytes tie and the length
// makes B'1' the smaller.
int TavBitCompare(const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb) {
  const uint32_t n = BytesFor(std::min(la, lb));
  for (uint32_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (la == lb) return 0;
  return la < lb ? -1 : 1;
}

// --- Construction ---------------------------------------------------------------

CTavBit::CTavBit() : mDeclared(1), mLength(0), mBufferSize(0), mBuffer(nullptr), mVarying(0) {}

// The declared length is capped at kTavBitMaxLength without a condition being posted. Concat and
// Unmarshal set mDeclared directly and can go above that cap.
CTavBit::CTavBit(uint32_t n)
    : mDeclared(std::min(n, kTavBitMaxLength)), mLength(0), mBufferSize(0), mBuffer(nullptr), mVarying(0) {}

// The members must hold a valid empty state before the assignment runs, because SetBinary reads
// mDeclared as its limit and looks at mBuffer for reuse. With the declared length copied first,
// the bits fit uncut.
CTavBit::CTavBit(const CTavBit& other)
    : CTavValue(other),
      mDeclared(other.mDeclared),
      mLength(0),
      mBufferSize(0),
      mBuffer(nullptr),
      mVarying(other.mVarying) {
  *this = other;
}

CTavBit::~CTavBit() { FreeBuffer(); }

// Pointer, size and length are reset together so that no length is left without bytes behind it.
// The null flag, declared length and varying flag are not touched; callers set those themselves.
void CTavBit::FreeBuffer() {
  TavFree(mBuffer);
  mBuffer = nullptr;
  mBufferSize = 0;
  mLength = 0;
}

CTavBit& CTavBit::operator=(const CTavBit& other) {
  if (other.IsNull()) {
    FreeBuffer();
    SetNull();
    return *this;
  }
  int32_t stored = 0;
  // Assigning a value to itself ends here with source and target buffer the same, which SetBinary
  // handles by using memmove. The limit keeps the unsigned length from turning negative in the
  // int32_t parameter.
  SetBinary(other.mBuffer, int32_t(std::min<uint32_t>(other.mLength, INT32_MAX)), &stored);
  return *this;
}

CTavValue* CTavBit::Clone() const { return new CTavBit(*this); }

void CTavBit::Clear() {
  // The length goes with the buffer: a length without bits behind it would
  // let the getters read past the (absent) buffer.
  FreeBuffer();
  CTavValue::Clear();
}

// --- Storing bits ----------------------------------------------------------------

uint8_t* CTavBit::Reserve(uint32_t bytes) {
  if (mBuffer && mBufferSize >= bytes) return mBuffer;
  // The new block is obtained before the old one is freed, so a failed allocation leaves the value
  // as it was. Old contents are not carried over: the caller must write all the bytes it asked for
  // and then call Finish.
  uint8_t* fresh = NewBytes(bytes);
  if (!fresh) return nullptr;
  TavFree(mBuffer);
  mBuffer = fresh;
  mBufferSize = bytes;
  return fresh;
}

// The caller must already have written BytesFor(bits) bytes whenever there is a buffer. For 10
// bits, used is 2 and the mask C0 keeps the top two bits of the second byte. With 0 bits an
// existing buffer is kept and zeroed completely.
void CTavBit::Finish(uint32_t bits) {
  const uint32_t used = BytesFor(bits);
  if (mBuffer) {
    if (bits % 8) mBuffer[used - 1] &= kLastByteMask[bits % 8];
    // A reused buffer may hold the tail of a longer earlier value; the raw
    // form (GetData) shows the whole buffer, so the tail is cleared.
    if (mBufferSize > used) std::memset(mBuffer + used, 0, mBufferSize - used);
  }
  mLength = bits;
  SetNotNull();
}

int CTavBit::SetBinary(const uint8_t* bits, int32_t bitCount, int32_t* stored) {
  if (bitCount < 0 || (!bits && bitCount > 0)) return TavRaise(kTavErrBadArguments);
  uint32_t b = uint32_t(bitCount);
  if (b > mDeclared) {
    TavPostCondition(kTavStringTruncation);
    b = mDeclared;
  }
  // The count is reported before any allocation, so it is also set when the function later returns
  // 0.
  if (stored) *stored = int32_t(b);
  const uint32_t k = BytesFor(b);
  if (k > 0) {
    if (mBuffer && mBufferSize >= k) {
      std::memmove(mBuffer, bits, k);  // the source may be this buffer
    } else {
      // The source is copied before the old buffer is freed, so the old value survives a failed
      // allocation.
      uint8_t* fresh = NewBytes(k);
      if (!fresh) return 0;
      std::memcpy(fresh, bits, k);
      TavFree(mBuffer);
      mBuffer = fresh;
      mBufferSize = k;
    }
  }
  Finish(b);
  return 1;
}

// Scanning stops at the first character that is no digit, and text without leading digits stores
// the empty bit string and still answers 1. `digits` receives the count found in the text, before
// any cut to the declared length.
int CTavBit::SetDigitText(const char* text, int32_t n, int32_t* digits, bool hex) {
  if (!text) return TavRaise(kTavErrBadArguments);
  const int32_t d = hex ? TavHexDigitCount(text, n) : TavBinDigitCount(text, n);
  // Widened to 64 bits because four times a large int32_t digit count would overflow 32 bits.
  uint64_t b = (hex ? 4ull : 1ull) * uint64_t(d);
  if (b > mDeclared) {
    TavPostCondition(kTavStringTruncation);
    b = mDeclared;
  }
  const uint32_t k = BytesFor(b);
  if (k > 0) {
    uint8_t* out = Reserve(k);
    if (!out) return 0;
    // Rounding up converts a digit that is kept only in part. For BIT(5) and "FF", b is cut to 5
    // and two digits are converted to FF; Finish then masks this to F8, the bits 11111.
    if (hex) TavHexToBytes(out, text, int32_t((b + 3) / 4));
    else TavBinToBytes(out, text, int32_t(b));
  }
  Finish(uint32_t(b));
  if (digits) *digits = d;
  return 1;
}

int CTavBit::SetHexText(const char* text, int32_t n, int32_t* digits) { return SetDigitText(text, n, digits, true); }

int CTavBit::SetBinText(const char* text, int32_t n, int32_t* digits) { return SetDigitText(text, n, digits, false); }

int CTavBit::SetDigitString(const CTavUcStr& text, bool hex) {
  const int32_t length = text.MbLength();
  HeapText narrow(static_cast<char*>(TavAlloc(size_t(length) + 1)));
  if (!narrow) return 0;
  // The count returned by the conversion, not the length asked for earlier, bounds the digit scan.
  // The extra byte in the block and in the size passed is for the terminating zero.
  const int32_t written = text.ToMb(narrow.get(), length + 1);
  return hex ? SetHexText(narrow.get(), written, nullptr) : SetBinText(narrow.get(), written, nullptr);
}

int CTavBit::SetHex(const CTavUcStr& text) { return SetDigitString(text, true); }
int CTavBit::SetBin(const CTavUcStr& text) { return SetDigitString(text, false); }

int CTavBit::SetText(const char* text, int32_t size) { return SetHexText(text, size, nullptr); }

int CTavBit::Assign(const CTavValue* source) {
  if (!source) return 0;
  if (source->IsBit()) {
    // CTavBit is the one class of bit values.
    const CTavBit* bit = dynamic_cast<const CTavBit*>(source);
    if (!bit) return 0;
    *this = *bit;
    return 1;
  }
  if (!source->IsCharacter()) return TavRaise(kTavErrCannotCast);
  if (source->IsNull()) {
    // Both steps are needed: FreeBuffer drops the bits and the length but leaves the null flag
    // alone.
    FreeBuffer();
    SetNull();
    return 1;
  }
  CTavUcStr text;
  if (source->GetString(&text) != 1) return 0;
  const uint32_t units = uint32_t(text.Length());
  // Each UTF-16 unit gives 16 bits, so u"A" (0041) is stored as the bytes 41 00. A target of
  // BIT(8) keeps the 41 and posts the truncation condition; for BIT(32) the current length stays
  // 16 and the padding condition is posted.
  uint64_t b = 16ull * units;
  if (b > mDeclared) {
    TavPostCondition(kTavStringTruncation);
    b = mDeclared;
  } else if (b < mDeclared) {
    TavPostCondition(kTavZeroBitPadding);
  }
  const uint32_t k = BytesFor(b);
  if (k > 0) {
    uint8_t* out = Reserve(k);
    if (!out) return 0;
    // The units as they lie in memory on this (little-endian) platform, low
    // byte first; spelled out so the result does not depend on the host.
    const char16_t* u = text.Text();
    // b never exceeds 16 bits per unit, so i / 2 stays inside the text. An odd k ends on the low
    // byte of its last unit.
    for (uint32_t i = 0; i < k; ++i) out[i] = uint8_t((i % 2) ? (u[i / 2] >> 8) : (u[i / 2] & 0xFF));
  }
  Finish(uint32_t(b));
  return 1;
}

// --- Reading bits ----------------------------------------------------------------

int32_t CTavBit::DataSize() const { return int32_t(mBufferSize); }

int32_t CTavBit::GetData(uint8_t* buffer, int32_t offset, int32_t size) const {
  // The order of the tests matters: offset is known to be non-negative before it is cast to
  // unsigned, and lies below mBufferSize before the subtraction below, which therefore cannot
  // wrap.
  if (!buffer || !mBuffer || size < 1 || offset < 0 || uint32_t(offset) >= mBufferSize) return 0;
  // The raw form covers the allocated buffer, not just the current length, so the copy may include
  // zeroed bytes after the last bit.
  const uint32_t n = std::min(mBufferSize - uint32_t(offset), uint32_t(size));
  std::memcpy(buffer, mBuffer + offset, n);
  return int32_t(n);
}

int CTavBit::GetBinary(uint8_t* buffer, int32_t maxBits, int32_t* bits) const {
  if (IsNull()) {
    if (bits) *bits = 0;
    return 0;
  }
  if (!buffer) return 0;
  if (!mBuffer) {
    if (bits) *bits = 0;
    return 1;
  }
  uint32_t n = mLength;
  // A negative maxBits counts as room for no bits; cast directly it would become a huge limit.
  const uint32_t limit = maxBits < 0 ? 0 : uint32_t(maxBits);
  if (limit < n) {
    TavPostCondition(kTavStringTruncation);
    n = limit;
  }
  const uint32_t k = BytesFor(n);
  std::memcpy(buffer, mBuffer, k);
  // Bits cut off stay out of the copy, as they are out of a stored value.
  if (n % 8) buffer[k - 1] &= kLastByteMask[n % 8];
  if (bits) *bits = int32_t(n);
  return 1;
}

int CTavBit::GetDigits(char* buffer, int32_t size, int32_t* digits, bool hex) const {
  if (IsNull() || !buffer || size < 1) return 0;
  if (!mBuffer) {
    buffer[0] = '\0';
    if (digits) *digits = 0;
    return 1;
  }
  int64_t d;
  if (hex) {
    d = (int64_t(mLength) + 3) / 4;
    // One byte of `size` goes to the terminating zero, so size - 1 digits hold 4 * size - 4 bits.
    // For 10 bits, size 4 is enough for three digits, while size 3 gives 8 < 10 and cuts the text
    // to two. The 64-bit arithmetic keeps the product from overflowing.
    if (4 * int64_t(size) - 4 < int64_t(mLength)) {
      TavPostCondition(kTavStringTruncation);
      d = size - 1;
    }
    TavBytesToHex(buffer, mBuffer, int32_t(d));
  } else {
    d = mLength;
    if (int64_t(mLength) + 1 > size) {
      TavPostCondition(kTavStringTruncation);
      d = size - 1;
    }
    TavBitsToBinary(buffer, mBuffer, int32_t(d));
  }
  if (digits) *digits = int32_t(d);
  return 1;
}

int CTavBit::GetHexText(char* buffer, int32_t size, int32_t* digits) const {
  return GetDigits(buffer, size, digits, true);
}

int CTavBit::GetBinText(char* buffer, int32_t size, int32_t* digits) const {
  return GetDigits(buffer, size, digits, false);
}

int CTavBit::GetText(char* buffer, int32_t size) const { return GetHexText(buffer, size, nullptr); }

int CTavBit::GetDigitString(CTavUcStr* out, bool hex) const {
  if (IsNull() || !out) return 0;
  // A length that is no multiple of 4 is rounded up to a whole digit, whose low bits come from the
  // zeroed pad: B'10101' reads as "A8".
  const uint32_t d = hex ? (mLength + 3) / 4 : mLength;
  if (!mBuffer || d == 0) {
    out->Empty();
    return 1;
  }
  HeapText text(static_cast<char*>(TavAlloc(size_t(d) + 1)));
  if (!text) return 0;
  if (hex)
    TavBytesToHex(text.get(), mBuffer, int32_t(d));
  else
    TavBitsToBinary(text.get(), mBuffer, int32_t(d));
  out->Assign(text.get(), int32_t(d), TavAsciiCharSet());
  return 1;
}

int CTavBit::GetHex(CTavUcStr* out) const { return GetDigitString(out, true); }
int CTavBit::GetBin(CTavUcStr* out) const { return GetDigitString(out, false); }

// --- Type ------------------------------------------------------------------------

int32_t CTavBit::TypeCode() const { return mVarying ? kTavTypeBitVarying : kTavTypeBit; }

int32_t CTavBit::Length() const { return int32_t(std::min<uint32_t>(mDeclared, INT32_MAX)); }

int32_t CTavBit::DisplayLength() const {
  return int32_t(std::min<uint32_t>(TypeCode() == kTavTypeBitVarying ? mLength : mDeclared, INT32_MAX));
}

int CTavBit::IsComparable(const CTavValue* other) const { return other ? other->IsBit() : 0; }

int CTavBit::IsAssignable(const CTavValue* other) const { return other && other->IsBit() ? 1 : 0; }

int CTavBit::IsCastable(const CTavValue* other) const {
  return other && (other->IsCharacter() || other->IsBit()) ? 1 : 0;
}

CTavValue* CTavBit::ConcatType(const CTavValue* other) const {
  if (!other || !other->IsBit()) return nullptr;
  // The sum is formed in 64 bits and capped before it is narrowed, so two large declared lengths
  // cannot wrap to a small one.
  const uint64_t sum = uint64_t(mDeclared) + uint64_t(std::max<int32_t>(other->Length(), 0));
  CTavBit* result = new CTavBit(uint32_t(std::min<uint64_t>(sum, kTavBitMaxLength)));
  if (mVarying || other->TypeCode() == kTavTypeBitVarying) result->SetVarying();
  return result;
}

int CTavBit::PrintType(CTavUcStr* out) const {
  if (!out) return 0;
  out->Assign(u"BIT");
  if (mVarying) out->Append(u" VARYING");
  if (mDeclared != 1) {
    out->Append(u'(');
    AppendNumber(out, mDeclared);
    out->Append(u')');
  }
  return 1;
}

int CTavBit::PrintLiteral(CTavUcStr* out) const {
  if (!out) return 0;
  if (IsNull()) {
    out->Assign(u"null");
    return 0;
  }
  // The empty bit string has length 0, counts as a multiple of 4 and prints as X''.
  const bool hex = mLength % 4 == 0;
  CTavUcStr digits;
  if (!GetDigitString(&digits, hex)) return 0;
  out->Assign(hex ? u"X'" : u"B'");
  out->Append(digits);
  out->Append(u'\'');
  return 1;
}

// --- String functions ------------------------------------------------------------

int CTavBit::Substring(CTavBit* result, int32_t start, int32_t length) const {
  if (!result) return 0;
  // Type fields are read into locals before the result is changed, since the result may be this
  // same object.
  const uint32_t declared = mDeclared;
  const int16_t varying = mVarying;
  if (IsNull()) {
    if (result != this) {
      result->FreeBuffer();
      result->mDeclared = declared;
      result->mVarying = varying;
    }
    result->SetNull();
    return 1;
  }
  // Positions are 1-based; the slice is [start, start + length) cut to the
  // value, computed wide so no start or length can overflow.
  const int64_t first = int64_t(start) - 1;
  const int64_t end = std::min<int64_t>(first + int64_t(length), mLength);
  const int64_t begin = std::max<int64_t>(first, 0);
  const uint32_t count = length > 0 && end > begin ? uint32_t(end - begin) : 0;
  HeapBytes bits;
  if (count > 0) {
    bits.reset(NewBytes(BytesFor(count)));
    if (!bits) return 0;
    ExtractBits(bits.get(), mBuffer, BytesFor(mLength), uint32_t(begin), count);
  }
  // The result takes this value's type and a buffer of its own size.
  result->FreeBuffer();
  result->mDeclared = declared;
  result->mVarying = varying;
  // The slice is no longer than this value, so SetBinary does not cut it against the declared
  // length just set. A count of 0 passes a null pointer, which SetBinary accepts, and yields the
  // empty string rather than NULL.
  return result->SetBinary(bits.get(), int32_t(count), nullptr);
}

int CTavBit::Concat(CTavBit* result, const CTavBit& other) const {
  if (!result) return 0;
  if (IsNull() || other.IsNull()) {
    // The result may be one of the operands; both null flags have been tested by now and neither
    // operand is read again.
    result->FreeBuffer();
    result->mDeclared = 1;
    result->mVarying = 0;
    result->SetNull();
    return 1;
  }
  const uint64_t total = uint64_t(mLength) + other.mLength;
  // Bit counts cross the int32 interfaces (SetBinary, GetBinary).
  if (total > uint64_t(INT32_MAX)) return TavRaise(kTavErrNoMemory);
  const uint32_t bytes = BytesFor(total);
  HeapBytes joined;
  if (bytes > 0) {
    joined.reset(NewBytes(bytes));
    if (!joined) return 0;
    uint8_t* out = joined.get();
    const uint32_t headBytes = BytesFor(mLength);
    if (headBytes) std::memcpy(out, mBuffer, headBytes);
    // The tail starts inside byte `at`, after `shift` bits of the head. Joining 101 (A0) and
    // 110011 (CC) gives total 9, bytes 2, at 0 and shift 3: out[0] is A0 | 19 = B9 and out[1] is
    // 80, the bits 10111001 1.
    const uint32_t at = mLength / 8;
    const uint32_t shift = mLength % 8;
    const uint32_t tailBytes = BytesFor(other.mLength);
    // Both operands keep the bits after their length 0, so OR-ing the
    // shifted tail into place is exact.
    for (uint32_t j = 0; j < tailBytes; ++j) {
      const uint8_t b = other.mBuffer[j];
      if (shift == 0) {
        out[at + j] = b;
      } else {
        out[at + j] |= uint8_t(b >> shift);
        // Joining 3 and 5 bits fills exactly one byte, so there is no next byte to write. What
        // would spill over is only the tail's zero pad bits.
        if (at + j + 1 < bytes) out[at + j + 1] |= uint8_t(b << (8 - shift));
      }
    }
  }
  // The joined block is complete and the total is held in a local, so freeing is correct even when
  // the result is an operand. release() hands the block to mBuffer, and FreeBuffer later returns
  // it through the same TavFree.
  result->FreeBuffer();
  result->mBuffer = joined.release();
  result->mBufferSize = bytes;
  // The declared length is rounded up to whole bytes: the 9 joined bits above become a BIT(16)
  // with current length 9.
  result->mDeclared = bytes * 8;
  result->mVarying = 0;
  result->Finish(uint32_t(total));
  return 1;
}

// --- Comparisons -----------------------------------------------------------------

int CTavBit::Compare(const CTavBit& other) const {
  // Compare does not look at the null flags, and a NULL value would pass for an empty string here;
  // the relations below test both operands first. As a result, IsEqual and IsNotEqual both answer
  // 0 when an operand is NULL.
  return TavBitCompare(mBuffer, mLength, other.mBuffer, other.mLength);
}

int CTavBit::IsGreater(const CTavBit& other) const { return !IsNull() && !other.IsNull() && Compare(other) > 0; }
int CTavBit::IsGreaterEqual(const CTavBit& other) const {
  return !IsNull() && !other.IsNull() && Compare(other) >= 0;
}
int CTavBit::IsEqual(const CTavBit& other) const { return !IsNull() && !other.IsNull() && Compare(other) == 0; }
int CTavBit::IsLessEqual(const CTavBit& other) const {
  return !IsNull() && !other.IsNull() && Compare(other) <= 0;
}
int CTavBit::IsLess(const CTavBit& other) const { return !IsNull() && !other.IsNull() && Compare(other) < 0; }
int CTavBit::IsNotEqual(const CTavBit& other) const {
  return !IsNull() && !other.IsNull() && Compare(other) != 0;
}

// --- Value record ----------------------------------------------------------------

void CTavBit::WriteItems(CTavMessage& m) const {
  // Defaults are left out of the record, and Unmarshal starts from the same ones: declared length
  // 1, not varying, NULL. The two sets must stay equal. A NULL BIT(1) writes no items at all.
  if (mDeclared != 1) m.PutUInt(0, mDeclared);
  if (mVarying != 0) m.PutShort(1, mVarying);
  if (IsNull()) return;
  // Tag 2 is written for every value that is not NULL, the empty bit string
  // included: its presence is what tells such a value from a NULL one.
  m.PutUInt(2, mLength);
  if (mBufferSize != 0) m.PutULong(3, mBufferSize);
  // mDeclared / 8 + 1 is at least the number of bytes the declared length needs, so every stored
  // bit is written. For BIT(16) it is 3, and a 2-byte buffer limits it to 2.
  if (mBuffer) m.PutBytes(4, mBuffer, std::min(mDeclared / 8 + 1, mBufferSize));
}

uint32_t CTavBit::MarshalSize() {
  // Size, Marshal and PutRecord all run the same WriteItems, so a changed item must be changed
  // only there and in Unmarshal.
  return TavRecordSize([&](CTavMessage& m) { WriteItems(m); });
}

uint32_t CTavBit::Marshal(uint8_t* buffer, uint32_t capacity) {
  return TavRecordInto(buffer, capacity, [&](CTavMessage& m) { WriteItems(m); });
}

int CTavBit::PutRecord(CTavMessage& m, uint16_t tag) {
  return m.PutRecord(tag, [&](CTavMessage& r) { WriteItems(r); });
}

int CTavBit::Unmarshal(const uint8_t* buffer, uint32_t size) {
  CTavMessage m;
  m.AttachRecord(buffer, size);
  // A record that Marshal wrote is empty or holds at least one item.
  if (size > 0 && m.MaxItems() == 0) return TavRaise(kTavErrInternal);

  // Items are decoded into locals, so a return on a bad item leaves this object untouched.
  uint32_t declared = 1, length = 0, bufferSize = 0, byteCount = 0;
  int16_t varying = 0;
  const uint8_t* bytes = nullptr;
  bool notNull = false, hasBytes = false;
  if (m.Find(0) && !m.GetULong(0, &declared)) return 0;
  if (m.Find(1) && !m.GetShort(1, &varying)) return 0;
  if (m.Find(2)) {
    if (!m.GetULong(2, &length)) return 0;
    notNull = true;
  }
  if (m.Find(3) && !m.GetULong(3, &bufferSize)) return 0;
  if (m.Find(4)) {
    if (!m.GetBytes(4, &bytes, &byteCount)) return 0;
    hasBytes = true;
  }

  // Everything a local value keeps true, checked before anything changes;
  // nothing is cut to fit.
  const uint32_t needed = BytesFor(length);
  // The byte count must lie between what the bits need and the buffer size. With declared 12 and
  // length 10, needed is 2 and the buffer may be at most 2, so the record must state a 2-byte
  // buffer and carry 2 bytes. A record without a current length may have neither buffer size nor
  // bytes.
  const bool sound = declared <= kTavBitMaxRecordLength && (varying == 0 || varying == 1) &&
                     length <= declared && bufferSize <= BytesFor(declared) && needed <= bufferSize &&
                     (notNull || (bufferSize == 0 && !hasBytes)) && byteCount <= bufferSize &&
                     byteCount >= needed;
  if (!sound) return TavRaise(kTavErrInternal);

  if (bufferSize > 0 && bufferSize == mBufferSize && mBuffer) {
    // A value read in place keeps its buffer when the record's is as large;
    // Finish clears what the record's bytes leave.
    if (byteCount) std::memcpy(mBuffer, bytes, byteCount);
    // This branch is reached only for values that are not NULL, because the check above rejects a
    // buffer size above 0 without a current length; Finish below then sets the length.
    mLength = 0;
  } else {
    HeapBytes fresh;
    if (bufferSize > 0) {
      fresh.reset(NewBytes(bufferSize));
      if (!fresh) return 0;
      if (byteCount) std::memcpy(fresh.get(), bytes, byteCount);
    }
    // Done after the allocation and copy have succeeded, so a failure above keeps the old value.
    // For a NULL record this also resets the length to 0, which SetNull below relies on being done
    // here.
    FreeBuffer();
    mBuffer = fresh.release();
    mBufferSize = bufferSize;
  }
  mDeclared = declared;
  mVarying = varying;
  if (notNull) {
    // Finish runs after the new buffer is in place and clears any bits the record carried past its
    // length, so received values meet the same zero-pad rule as local ones.
    Finish(length);
  } else {
    SetNull();
  }
  return 1;
}
