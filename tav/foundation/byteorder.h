// Runtime foundation: byte order and packed decimal conversion. Every binary
// field of the system's files and wire records is little-endian ("file
// order"); this header holds the one set of field readers and writers and
// the conversion of a double into 18 packed decimal digits.
#pragma once

#include <bit>
#include <cstdint>

// ---------------------------------------------------------------------------
// Little-endian fields. Byte by byte, so they work on any host and at any
// alignment. REQUIRES: `p` addresses at least the field's size in bytes;
// bounds against the record are the caller's to check.
// ---------------------------------------------------------------------------

inline uint16_t TavGetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t TavGetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t TavGetLE64(const uint8_t* p) {
  return static_cast<uint64_t>(TavGetLE32(p)) | (static_cast<uint64_t>(TavGetLE32(p + 4)) << 32);
}

inline void TavPutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void TavPutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void TavPutLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// IEEE 754 binary32 / binary64 fields, the bit pattern in file order.
inline float TavGetLEFloat(const uint8_t* p) { return std::bit_cast<float>(TavGetLE32(p)); }
inline double TavGetLEDouble(const uint8_t* p) { return std::bit_cast<double>(TavGetLE64(p)); }
inline void TavPutLEFloat(uint8_t* p, float v) { TavPutLE32(p, std::bit_cast<uint32_t>(v)); }
inline void TavPutLEDouble(uint8_t* p, double v) { TavPutLE64(p, std::bit_cast<uint64_t>(v)); }

// ---------------------------------------------------------------------------
// File order and host order.
// ---------------------------------------------------------------------------

// In-place converter: `n` bytes at `bytes`.
using TavOrderInPlace = void (*)(void* bytes, uint32_t n);
// Copying converter: `n` bytes from `source` to `destination`; answers n.
using TavOrderCopy = uint32_t (*)(void* destination, const void* source, uint32_t n);

// Reverses the n bytes in place (the big-endian host's converter).
void TavReverseBytes(void* bytes, uint32_t n);
// Leaves the n bytes unchanged (the little-endian host's converter).
void TavKeepBytes(void* bytes, uint32_t n);
// Copies the n bytes in reverse order and answers n. The areas may overlap.
uint32_t TavCopyReversed(void* destination, const void* source, uint32_t n);
// Copies the n bytes and answers n. The areas may overlap.
uint32_t TavCopyBytes(void* destination, const void* source, uint32_t n);
// (All four do nothing, and the copying ones answer 0, when a pointer they
// need is null.)

// On its first call tests the host's order with the 16-bit value 0x1234 and
// installs the converter pair: the reversing ones on a big-endian host, the
// unchanged ones otherwise. Later calls change nothing. Thread-safe.
void TavProbeByteOrder();
// The installed converters (probing first when nothing is installed yet), so
// never null.
TavOrderInPlace TavInstalledOrderInPlace();
TavOrderCopy TavInstalledOrderCopy();

// 0: the target platform is little-endian, like the files.
int TavHostIsBigEndian();
// Conversions between file and host order of single values: identities on
// this platform. Callers apply them only when TavHostIsBigEndian is non-zero.
uint16_t TavFileOrder16(uint16_t value);
uint32_t TavFileOrder32(uint32_t value);
float TavFileOrderFloat(float value);
double TavFileOrderDouble(double value);

// ---------------------------------------------------------------------------
// Packed decimal digits of a double.
// ---------------------------------------------------------------------------

// Bytes of the packed decimal forms: a sign byte and 9 bytes of two digits.
constexpr uint32_t kTavBcdBytes = 10;

// Writes x as 18 significant decimal digits with a decimal exponent e, so
// that x = +-0.d1d2...d18 x 10^e:
//   out[0]      sign byte: 0x80 for a negative value, 0x00 otherwise;
//   out[1..9]   d1..d18, two per byte, most significant first, high nibble
//               before low nibble.
// The digits are the exact binary value rounded to 18 significant digits,
// ties to even. For a non-zero x, d1 is not 0; a rounding that carries
// through all nines (the double nearest 1e153 is 9.99...97e152) gives 1
// followed by 17 zeros and an exponent one higher. Zero of either sign gives
// 18 zero digits, exponent 0, flag 0 and sign byte 0x00. Answers 1.
// An infinity or NaN has no digits: raises 0xA00B ("invalid function
// arguments"); so does a null output. When that raise returns, answers 0
// with the outputs that exist set as for zero.
int TavDoubleToBcd(double x, int32_t* exponent, int32_t* negative, uint8_t* out);

// The scaling step in the processor's 10-byte packed form (bcd[0] holds the
// least significant digit pair d17 d18, bcd[8] the pair d1 d2, high nibble
// first; bcd[9] is the sign byte 0x80 or 0x00). `digits` is 17 or 18.
//   x zero (either sign): *scale = digits; bcd unchanged.
//   otherwise: k = log10|x| rounded to the nearest integer (decided
//   exactly); *scale = digits - k; bcd = |x| x 10^scale rounded to an
//   integer, ties to even, with the sign of x.
// The form holds 18 digits: when the scaled value has 19 integer digits
// (digits 18 and a mantissa below sqrt(10)) it is rounded at 18 digits
// instead and *scale is one less; when rounding carries to 10^18, bcd holds
// 10^17 and *scale is one less. So bcd x 10^-scale is always |x| rounded.
// Answers 1. Other digit counts, null pointers and non-finite x raise 0xA00B
// and answer 0 when the raise returns, with nothing written.
int TavDoubleToBcdKernel(int32_t digits, const double* x, int32_t* scale, uint8_t* bcd);
