// Runtime foundation: the byte layout of message files (.xmx), shared by the
// reader (msgfile.cpp) and the build-time writer (tools/genxmx). Standalone:
// no library code, so the writer can include it without linking anything.
#pragma once

#include <cstdint>

// The file is a container followed by a trailer: the container length
// (32-bit little-endian) and then these signature bytes. A file is authentic
// when its last bytes equal the signature exactly.
inline constexpr uint8_t kTavXmxSignature[8] = {'T', 'A', 'V', 'X', 'M', 'X', 0x1A, 0x01};
inline constexpr uint32_t kTavXmxSignatureLength = sizeof(kTavXmxSignature);
inline constexpr uint32_t kTavXmxTrailerLength = 4 + kTavXmxSignatureLength;

// The 200-byte header at the container's start. Offsets in bytes.
inline constexpr uint32_t kTavXmxHeaderSize = 200;
inline constexpr uint32_t kTavXmxDescriptionAt = 0;   // char[83]
inline constexpr uint32_t kTavXmxDescriptionSize = 83;
inline constexpr uint32_t kTavXmxSecondTextAt = 83;   // char[21]
inline constexpr uint32_t kTavXmxSecondTextSize = 21;
inline constexpr uint32_t kTavXmxCharSetAt = 104;     // char[21]: at most 20 characters and a NUL
inline constexpr uint32_t kTavXmxCharSetSize = 21;
inline constexpr uint32_t kTavXmxShortCodeAt = 125;   // char[9]: at most 8 characters and a NUL
inline constexpr uint32_t kTavXmxShortCodeSize = 9;
inline constexpr uint32_t kTavXmxVersionAt = 134;     // 16-bit
inline constexpr uint16_t kTavXmxVersion = 1;
// Field i (1..16) of the header is a 32-bit value at 136 + 4 (i - 1).
constexpr uint32_t TavXmxFieldAt(uint32_t field) { return 136 + 4 * (field - 1); }
inline constexpr uint32_t kTavXmxFieldCodePage = 2;       // offset of the code-page table
inline constexpr uint32_t kTavXmxFieldKinds = 7;          // number of kinds
inline constexpr uint32_t kTavXmxFieldIndex = 8;          // offset of the index
inline constexpr uint32_t kTavXmxFieldRecordsPerSlot = 9; // at least 1
inline constexpr uint32_t kTavXmxFieldSlots = 10;         // number of slots
inline constexpr uint32_t kTavXmxFieldMemoryLimit = 15;   // bytes; kTavXmxNoLimit = none
inline constexpr uint32_t kTavXmxNoLimit = 0xFFFFFFFF;

// Code-page table: 256 entries {class flags, case partner, value} of 16 bits
// each, then the 16-bit byte mode (1, 2 or 3; 2 = double-byte code page).
inline constexpr uint32_t kTavXmxCodePageEntrySize = 6;
inline constexpr uint32_t kTavXmxCodePageSize = 256 * kTavXmxCodePageEntrySize + 2;

// Index: the kind table {16-bit record count, 32-bit first slot}, then the
// slot table {16-bit flags, 16-bit byte count, 32-bit even data offset}.
inline constexpr uint32_t kTavXmxKindEntrySize = 6;
inline constexpr uint32_t kTavXmxSlotEntrySize = 8;
inline constexpr uint16_t kTavXmxSlotInUse = 0x0002;
inline constexpr uint16_t kTavXmxSlotPinned = 0x8000;
// Record counts, slot byte counts and record lengths are signed 16-bit.
inline constexpr int32_t kTavXmxMax16 = 32767;

// A record: 8-byte header, data, and one padding byte when the total length
// is odd. Header bytes: [0] bit 7 = unscrambled (memory only), bits 0-6 =
// high part of the number; [1] low byte of the number; [2] type; [3-4]
// total length including the header, signed, most significant byte first;
// [5-7] reserved (0).
inline constexpr uint32_t kTavXmxRecordHeaderSize = 8;
inline constexpr int32_t kTavXmxRecordTypeAt = 2;
inline constexpr uint8_t kTavXmxUnscrambled = 0x80;

// Record types. Any other type is NUL-terminated text, stored scrambled.
inline constexpr uint8_t kTavXmxTypeBytes = 1;      // scrambled bytes
inline constexpr uint8_t kTavXmxTypeText = 2;       // the text type the writer uses
inline constexpr uint8_t kTavXmxTypePlainBytes = 7; // plain bytes
inline constexpr uint8_t kTavXmxTypeArray16 = 9;    // plain 16-bit array
inline constexpr uint8_t kTavXmxTypeArray32 = 10;   // scrambled 32-bit array
inline constexpr uint8_t kTavXmxTypeArray64 = 11;   // scrambled 64-bit array

// True when records of `type` are stored scrambled.
constexpr bool TavXmxIsScrambled(uint8_t type) {
  return type != kTavXmxTypePlainBytes && type != kTavXmxTypeArray16;
}
// Element size in bytes of an array type, 0 for the others.
constexpr uint32_t TavXmxElementSize(uint8_t type) {
  return type == kTavXmxTypeArray16 ? 2 : type == kTavXmxTypeArray32 ? 4 : type == kTavXmxTypeArray64 ? 8 : 0;
}

// The per-byte scrambling transform and its inverse. It does not depend on
// the byte's position, so it commutes with the byte-order conversion that
// array slots undergo when they are loaded.
constexpr uint8_t TavXmxScramble(uint8_t b) {
  return static_cast<uint8_t>(((b << 3) | (b >> 5)) ^ 0x5A);
}
constexpr uint8_t TavXmxUnscramble(uint8_t b) {
  const uint8_t x = static_cast<uint8_t>(b ^ 0x5A);
  return static_cast<uint8_t>((x >> 3) | (x << 5));
}
