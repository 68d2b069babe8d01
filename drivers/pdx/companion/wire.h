// tavpdx16: readers and writers of the request buffer's payloads and replies.
//
// Every read is checked against the bytes the request brought; a failed read
// leaves the reader failed, so a handler reads all its fields and tests once.
// Integers are little-endian. A writer never passes its capacity: past it
// the writer is marked overflowed and writes nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class PdxReader {
 public:
  PdxReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

  bool Ok() const { return mOk; }
  bool AtEnd() const { return mOk && mPos == mSize; }
  size_t Left() const { return mOk ? mSize - mPos : 0; }

  uint8_t U8() {
    if (!Need(1)) return 0;
    return mData[mPos++];
  }
  uint16_t U16() {
    if (!Need(2)) return 0;
    uint16_t v = static_cast<uint16_t>(mData[mPos] | (mData[mPos + 1] << 8));
    mPos += 2;
    return v;
  }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | mData[mPos + static_cast<size_t>(i)];
    mPos += 4;
    return v;
  }
  // A text of `count` bytes whose last byte is its NUL and that holds no
  // other NUL; the text without the NUL goes to *out.
  bool Text(size_t count, std::string* out) {
    if (count == 0 || !Need(count)) return Fail();
    const char* p = reinterpret_cast<const char*>(mData + mPos);
    if (p[count - 1] != '\0' || memchr(p, '\0', count - 1) != nullptr) return Fail();
    out->assign(p, count - 1);
    mPos += count;
    return true;
  }
  // `count` bytes holding a text that ends at the first NUL among them
  // (what follows it is room and not read).
  bool TextInRoom(size_t count, std::string* out) {
    if (count == 0 || !Need(count)) return Fail();
    const char* p = reinterpret_cast<const char*>(mData + mPos);
    const void* nul = memchr(p, '\0', count);
    if (!nul) return Fail();
    out->assign(p, static_cast<size_t>(static_cast<const char*>(nul) - p));
    mPos += count;
    return true;
  }
  // 16-bit length (text + 1), then the text and its NUL.
  bool Counted16(std::string* out) {
    uint16_t n = U16();
    return mOk && Text(n, out);
  }
  // 8-bit length (text + 1), then the text and its NUL.
  bool Counted8(std::string* out) {
    uint8_t n = U8();
    return mOk && Text(n, out);
  }
  bool Fail() {
    mOk = false;
    return false;
  }

 private:
  bool Need(size_t n) {
    if (!mOk || mSize - mPos < n) return Fail();
    return true;
  }
  const uint8_t* mData;
  size_t mSize;
  size_t mPos = 0;
  bool mOk = true;
};

class PdxWriter {
 public:
  PdxWriter(uint8_t* data, size_t capacity) : mData(data), mCapacity(capacity) {}

  bool Overflowed() const { return mOverflow; }
  size_t Length() const { return mLength; }

  void U8(uint8_t v) { Bytes(&v, 1); }
  void U16(uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Bytes(b, 2);
  }
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void U32(uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    Bytes(b, 4);
  }
  void Bytes(const void* p, size_t n) {
    if (mOverflow || mCapacity - mLength < n) {
      mOverflow = true;
      return;
    }
    memcpy(mData + mLength, p, n);
    mLength += n;
  }
  // Overwrites the 16-bit value at `at` (already written).
  void PatchI16(size_t at, int16_t v) {
    if (at + 2 > mLength) return;
    mData[at] = static_cast<uint8_t>(v);
    mData[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  }

 private:
  uint8_t* mData;
  size_t mCapacity;
  size_t mLength = 0;
  bool mOverflow = false;
};
