// Client-driver protocol: the message record's writers and its checked
// reader. Fields are stored and loaded byte by byte so that neither the
// host's byte order nor the items' alignment matters.
#include "tav/foundation/message.h"

#include <bit>
#include <cstring>

#include "tav/foundation/conditions.h"
#include "tav/foundation/object.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"

namespace {

inline void Store16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint16_t Load16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

template <size_t N>
inline void CopyFixed(uint8_t* target, const void* data) {
  uint8_t bytes[N];
  std::memcpy(bytes, data, N);
  std::memcpy(target, bytes, N);
}

constexpr uint32_t kFixedHeader = 4;     // tag, type
constexpr uint32_t kVariableHeader = 6;  // tag, type, length

bool IsVariable(uint16_t type) { return type >= CTavMessage::kTypeString; }

// Data width of types 1-9; 0 for the others (and for types past 13).
constexpr uint8_t kFixedWidths[16] = {0, 1, 1, 2, 2, 4, 4, 4, 4, 8, 0, 0, 0, 0, 0, 0};
inline uint32_t FixedWidth(uint16_t type) { return type < 16 ? kFixedWidths[type] : 0; }

int Refuse() { return TavRaise(kTavErrInternal); }

}  // namespace

CTavMessage::CTavMessage() = default;

CTavMessage::~CTavMessage() = default;

int CTavMessage::Attach(std::nullptr_t) { return Attach(static_cast<uint8_t*>(nullptr), 0); }

int CTavMessage::Attach(uint8_t* buffer, uint32_t capacity) {
  mBuffer = buffer;
  mRecord = buffer;
  mCapacity = buffer ? capacity : 0;
  mReadOnly = false;
  mPosition = 0;
  mNext = 0;
  mWalkTotal = 0;
  ClearItem();
  return 1;
}

int CTavMessage::AttachRecord(const uint8_t* record, uint32_t size) {
  mBuffer = nullptr;
  mRecord = record;
  mCapacity = record ? size : 0;
  mReadOnly = true;
  mPosition = 0;
  mNext = 0;
  mWalkTotal = 0;
  ClearItem();
  return 1;
}

void CTavMessage::ClearItem() {
  mItemData = nullptr;
  mItemSize = 0;
  mItemType = 0;
  mItemFound = false;
}

// ---------------------------------------------------------------------------
// Writers
// ---------------------------------------------------------------------------

// The step every put shares: refuses a read-only message and a record past
// 32 bits or past the buffer; a sizing pass only moves the position (item
// null); else the tag and type are written, the item becomes current and
// the position moves past it, `*item` at its header.
[[gnu::always_inline]] inline int CTavMessage::PlaceItem(uint16_t tag, uint16_t type, uint32_t header,
                                                       uint32_t length, uint8_t** item) {
  *item = nullptr;
  if (mReadOnly) return Refuse();
  // The total-length field is 32 bits even in a sizing pass.
  const uint64_t end = uint64_t{kHeaderSize} + mPosition + header + length;
  if (end > UINT32_MAX) return Refuse();
  if (!mBuffer) {
    mPosition += header + length;
    return 1;
  }
  if (end > mCapacity) return Refuse();
  if (mPosition == 0) Store32(mBuffer, kMarker);
  uint8_t* at = mBuffer + kHeaderSize + mPosition;
  Store16(at, tag);
  Store16(at + 2, type);
  if (length > 0) {
    mItemData = at + header;
    mItemSize = length;
    mItemType = type;
  }
  mPosition += header + length;
  Store32(mBuffer + 4, mPosition + kHeaderSize);
  *item = at;
  return 1;
}

int CTavMessage::PutItem(uint16_t tag, uint16_t type, uint32_t length, const void* data) {
  if (type < kTypeChar || type > kTypeBytes) return Refuse();
  mWalkTotal = 0;
  mItemFound = false;
  const bool variable = IsVariable(type);
  if (variable ? length > kMaxItemData : length != FixedWidth(type)) return Refuse();
  const uint32_t header = variable ? kVariableHeader : kFixedHeader;
  uint8_t* item = nullptr;
  const int placed = PlaceItem(tag, type, header, length, &item);
  if (!item) return placed;
  if (variable) Store16(item + 4, static_cast<uint16_t>(length));
  if (length > 0 && data) {
    uint8_t* target = item + header;
    // A caller may copy bytes out of this same buffer: fixed widths are
    // loaded whole before they are stored, the rest moved.
    switch (variable ? 0 : length) {
      case 1: target[0] = *static_cast<const uint8_t*>(data); break;
      case 2: CopyFixed<2>(target, data); break;
      case 4: CopyFixed<4>(target, data); break;
      case 8: CopyFixed<8>(target, data); break;
      default: std::memmove(target, data, length);
    }
  }
  return 1;
}

// PutItem for a fixed-width type whose `N` bytes are already in wire order
// (a local copy, never inside this buffer): the checks that depend on the
// type and length are settled at compile time.
template <uint32_t N>
int CTavMessage::PutFixed(uint16_t tag, uint16_t type, const uint8_t* bytes) {
  mWalkTotal = 0;
  mItemFound = false;
  uint8_t* item = nullptr;
  const int placed = PlaceItem(tag, type, kFixedHeader, N, &item);
  if (item) std::memcpy(item + kFixedHeader, bytes, N);
  return placed;
}

int CTavMessage::PutChar(uint16_t tag, int32_t value) {
  const uint8_t byte = static_cast<uint8_t>(value);
  return PutItem(tag, kTypeChar, 1, &byte);
}

int CTavMessage::PutUChar(uint16_t tag, uint32_t value) {
  const uint8_t byte = static_cast<uint8_t>(value);
  return PutItem(tag, kTypeUChar, 1, &byte);
}

int CTavMessage::PutShort(uint16_t tag, int16_t value) {
  uint8_t bytes[2];
  Store16(bytes, static_cast<uint16_t>(value));
  return PutFixed<2>(tag, kTypeShort, bytes);
}

int CTavMessage::PutUShort(uint16_t tag, uint16_t value) {
  uint8_t bytes[2];
  Store16(bytes, value);
  return PutItem(tag, kTypeUShort, 2, bytes);
}

int CTavMessage::PutLong(uint16_t tag, int32_t value) {
  uint8_t bytes[4];
  Store32(bytes, static_cast<uint32_t>(value));
  return PutFixed<4>(tag, kTypeLong, bytes);
}

int CTavMessage::PutULong(uint16_t tag, uint32_t value) {
  uint8_t bytes[4];
  Store32(bytes, value);
  return PutFixed<4>(tag, kTypeULong, bytes);
}

int CTavMessage::PutDouble(uint16_t tag, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  uint8_t bytes[8];
  Store32(bytes, static_cast<uint32_t>(bits));
  Store32(bytes + 4, static_cast<uint32_t>(bits >> 32));
  return PutFixed<8>(tag, kTypeDouble, bytes);
}

int CTavMessage::PutString(uint16_t tag, const char* text) {
  if (!text) return PutItem(tag, kTypeString, 0, nullptr);
  const size_t characters = std::strlen(text);
  if (characters >= kMaxItemData) return Refuse();
  return PutItem(tag, kTypeString, static_cast<uint32_t>(characters + 1), text);
}

int CTavMessage::PutUcText(uint16_t tag, const char16_t* text, int32_t units) {
  if (units < 0) return Refuse();
  if (!text) units = 0;
  const uint64_t size = (uint64_t{static_cast<uint32_t>(units)} + 1) * 2;
  if (size > kMaxItemData) return Refuse();
  // Reserve first so that every check has passed before a byte is written.
  if (!PutItem(tag, kTypeUcText, static_cast<uint32_t>(size), nullptr)) return 0;
  if (!mBuffer) return 1;
  uint8_t* out = mBuffer + kHeaderSize + mPosition - size;
  if constexpr (std::endian::native == std::endian::little) {
    if (units > 0) std::memcpy(out, text, size_t(units) * 2);
  } else {
    for (int32_t i = 0; i < units; ++i) Store16(out + 2 * i, text[i]);
  }
  Store16(out + 2 * units, 0);
  return 1;
}

int CTavMessage::PutUcStr(uint16_t tag, const CTavUcStr& s) {
  return PutUcText(tag, s.Text(), s.Length());
}

int CTavMessage::PutBytes(uint16_t tag, const void* data, uint32_t size) {
  return PutItem(tag, kTypeBytes, size, data);
}

uint8_t* CTavMessage::NextItemData() const {
  if (!mBuffer) return nullptr;
  const uint64_t start = uint64_t{kHeaderSize} + mPosition + kVariableHeader;
  if (start > mCapacity) return nullptr;
  return mBuffer + start;
}

uint32_t CTavMessage::NextItemCapacity() const {
  if (!NextItemData()) return 0;
  const uint32_t left = mCapacity - (kHeaderSize + mPosition + kVariableHeader);
  return left < kMaxItemData ? left : kMaxItemData;
}

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

// The reader's steps below are inlined: Find runs once per item read, and
// their calls cost as much as their work.
[[gnu::always_inline]] inline uint32_t CTavMessage::ValidTotal() const {
  if (!mRecord || mCapacity < kHeaderSize) return 0;
  const uint32_t total = Load32(mRecord + 4);
  if (total < kHeaderSize || total > mCapacity) return 0;
  return total;
}

[[gnu::always_inline]] inline bool CTavMessage::ItemAt(uint32_t at, uint32_t end, uint16_t* tag, uint16_t* type, uint32_t* data,
                         uint32_t* width) const {
  // Every subtraction below is of a smaller position from `end`, so no
  // bound check can wrap.
  const uint8_t* items = mRecord + kHeaderSize;
  uint32_t p = at;
  if (p >= end || end - p < kFixedHeader) return false;
  *tag = Load16(items + p);
  *type = Load16(items + p + 2);
  if (*type < kTypeChar || *type > kTypeBytes) return false;  // the rest cannot be walked
  p += kFixedHeader;
  *width = FixedWidth(*type);
  if (IsVariable(*type)) {
    if (end - p < 2) return false;
    *width = Load16(items + p);
    p += 2;
  }
  if (end - p < *width) return false;
  *data = p;
  return true;
}

[[gnu::always_inline]] inline void CTavMessage::TakeItem(uint16_t tag, uint16_t type, uint32_t data, uint32_t width) {
  mItemData = width > 0 ? mRecord + kHeaderSize + data : nullptr;
  mItemSize = width;
  mItemType = type;
  mItemTag = tag;
  mItemFound = true;
  mPosition = data + width;
}

int CTavMessage::ScanFor(uint16_t tag, uint32_t end) {
  mPosition = 0;
  uint16_t itemTag = 0, type = 0;
  uint32_t data = 0, width = 0;
  while (ItemAt(mPosition, end, &itemTag, &type, &data, &width)) {
    mPosition = data + width;
    if (itemTag == tag) {
      TakeItem(tag, type, data, width);
      return 1;
    }
  }
  ClearItem();
  return 0;
}

int CTavMessage::Find(uint16_t tag) {
  const uint32_t total = ValidTotal();
  if (total == 0) {
    mWalkTotal = 0;
    ClearItem();
    return 0;
  }
  const uint32_t end = total - kHeaderSize;
  if (total != mWalkTotal) {
    mWalkTotal = total;
    mWalked = 0;
    mWalkEnded = false;
    for (uint64_t& word : mNoted) word = 0;
  }
  if (tag >= kIndexedTags) return ScanFor(tag, end);
  uint16_t itemTag = 0, type = 0;
  uint32_t data = 0, width = 0;
  if (Noted(tag)) {
    // The bytes may have changed under a shared buffer: trust a note only
    // while its item still reads as that tag.
    if (ItemAt(mFirst[tag], end, &itemTag, &type, &data, &width) && itemTag == tag) {
      TakeItem(tag, type, data, width);
      return 1;
    }
    mWalkTotal = 0;
    return ScanFor(tag, end);
  }
  // Not among the items walked: its first item, if any, lies further on.
  while (!mWalkEnded) {
    const uint32_t at = mWalked;
    if (!ItemAt(at, end, &itemTag, &type, &data, &width)) {
      mWalkEnded = true;
      break;
    }
    mWalked = data + width;
    if (itemTag < kIndexedTags && !Noted(itemTag)) {
      mNoted[itemTag / 64] |= uint64_t{1} << (itemTag % 64);
      mFirst[itemTag] = at;
    }
    if (itemTag == tag) {
      TakeItem(tag, type, data, width);
      return 1;
    }
  }
  mPosition = mWalked;
  ClearItem();
  return 0;
}

int CTavMessage::Next(uint16_t* tag) {
  const uint32_t total = ValidTotal();
  uint16_t itemTag = 0, type = 0;
  uint32_t data = 0, width = 0;
  if (total == 0 || !ItemAt(mNext, total - kHeaderSize, &itemTag, &type, &data, &width)) {
    ClearItem();
    return 0;
  }
  mNext = data + width;
  TakeItem(itemTag, type, data, width);
  *tag = itemTag;
  return 1;
}

int CTavMessage::FindTyped(uint16_t tag, uint16_t low, uint16_t high) {
  // A getter after the Find that just answered this tag (the readers'
  // pattern) takes that item again instead of looking it up anew.
  const bool current = mItemFound && mItemTag == tag;
  if ((!current && !Find(tag)) || mItemType < low || mItemType > high) return Refuse();
  return 1;
}

int CTavMessage::GetChar(uint16_t tag, int8_t* out) {
  if (!FindTyped(tag, kTypeChar, kTypeUChar)) return 0;
  *out = static_cast<int8_t>(mItemData[0]);
  return 1;
}

int CTavMessage::GetUChar(uint16_t tag, uint8_t* out) {
  if (!FindTyped(tag, kTypeChar, kTypeUChar)) return 0;
  *out = mItemData[0];
  return 1;
}

int CTavMessage::GetShort(uint16_t tag, int16_t* out) {
  if (!FindTyped(tag, kTypeShort, kTypeUShort)) return 0;
  *out = static_cast<int16_t>(Load16(mItemData));
  return 1;
}

int CTavMessage::GetUShort(uint16_t tag, uint16_t* out) {
  if (!FindTyped(tag, kTypeShort, kTypeUShort)) return 0;
  *out = Load16(mItemData);
  return 1;
}

int CTavMessage::GetLong(uint16_t tag, int32_t* out) {
  if (!FindTyped(tag, kTypeInt32, kTypeULong)) return 0;
  *out = static_cast<int32_t>(Load32(mItemData));
  return 1;
}

int CTavMessage::GetULong(uint16_t tag, uint32_t* out) {
  if (!FindTyped(tag, kTypeInt32, kTypeULong)) return 0;
  *out = Load32(mItemData);
  return 1;
}

int CTavMessage::GetDouble(uint16_t tag, double* out) {
  if (!FindTyped(tag, kTypeDouble, kTypeDouble)) return 0;
  const uint64_t bits = uint64_t{Load32(mItemData)} | (uint64_t{Load32(mItemData + 4)} << 32);
  std::memcpy(out, &bits, sizeof bits);
  return 1;
}

int CTavMessage::GetString(uint16_t tag, const char** text, uint32_t* length) {
  if (!FindTyped(tag, kTypeString, kTypeString2)) return 0;
  if (mItemSize == 0) {
    *text = nullptr;
    if (length) *length = 0;
    return 1;
  }
  if (mItemData[mItemSize - 1] != 0) return Refuse();
  const void* zero = std::memchr(mItemData, 0, mItemSize);
  *text = reinterpret_cast<const char*>(mItemData);
  if (length) *length = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - mItemData);
  return 1;
}

int CTavMessage::GetUcText(uint16_t tag, const uint8_t** bytes, int32_t* units) {
  if (!FindTyped(tag, kTypeUcText, kTypeUcText)) return 0;
  if (mItemSize < 2 || mItemSize % 2 != 0 || Load16(mItemData + mItemSize - 2) != 0)
    return Refuse();
  int32_t n = 0;
  while (Load16(mItemData + 2 * n) != 0) ++n;  // stops at the last unit at the latest
  *bytes = mItemData;
  *units = n;
  return 1;
}

int CTavMessage::GetUcStr(uint16_t tag, CTavUcStr* out) {
  const uint8_t* bytes = nullptr;
  int32_t units = 0;
  if (!GetUcText(tag, &bytes, &units)) return 0;
  out->AssignUtf16Le(bytes, units);
  return 1;
}

int CTavMessage::GetBytes(uint16_t tag, const uint8_t** data, uint32_t* size) {
  if (!FindTyped(tag, kTypeBytes, kTypeBytes)) return 0;
  *data = mItemData;
  *size = mItemSize;
  return 1;
}

int CTavMessage::GetRecord(uint16_t tag, const uint8_t** data, uint32_t* size) {
  if (!FindTyped(tag, kTypeBytes, kTypeBytes)) return 0;
  if (mItemSize != 0) {
    if (mItemSize < kHeaderSize) return Refuse();
    const uint32_t total = Load32(mItemData + 4);
    if (total < kHeaderSize || total > mItemSize) return Refuse();
  }
  *data = mItemData;
  *size = mItemSize;
  return 1;
}

uint32_t CTavMessage::MaxItems() const {
  const uint32_t total = ValidTotal();
  return total == 0 ? 0 : (total - kHeaderSize) / kMinItemSize;
}

int CTavMessage::GetCount(uint16_t tag, int32_t* out, int32_t limit, uint32_t itemsPerElement) {
  int32_t count = 0;
  if (!GetLong(tag, &count)) return 0;
  if (count < 0 || count > limit ||
      uint64_t{static_cast<uint32_t>(count)} * itemsPerElement > MaxItems())
    return Refuse();
  *out = count;
  return 1;
}

void CTavMessage::CopyUcUnits(const uint8_t* bytes, int32_t units, char16_t* out) {
  for (int32_t i = 0; i < units; ++i) out[i] = static_cast<char16_t>(Load16(bytes + 2 * i));
}

uint32_t CTavMessage::OpenRecord(uint16_t tag) {
  mWalkTotal = 0;
  mItemFound = false;
  if (mReadOnly) return Refuse(), kNoRecord;
  const uint32_t start = mPosition;
  // Only the item header must fit now: the nested header is written at the
  // close, and only when a put inside (which checked its own end) made the
  // record hold items. An empty record is then as small as PutNested's.
  const uint64_t end = uint64_t{kHeaderSize} + start + kVariableHeader;
  if (end + kHeaderSize > UINT32_MAX || (mBuffer && end > mCapacity)) return Refuse(), kNoRecord;
  if (mBuffer) {
    if (start == 0) Store32(mBuffer, kMarker);
    uint8_t* item = mBuffer + kHeaderSize + start;
    Store16(item, tag);
    Store16(item + 2, kTypeBytes);
  }
  mPosition = start + kVariableHeader + kHeaderSize;
  return start;
}

int CTavMessage::CloseRecord(uint32_t start) {
  mWalkTotal = 0;
  mItemFound = false;
  if (start == kNoRecord || start > mPosition) return Refuse();
  const uint32_t data = start + kVariableHeader;
  uint32_t size = mPosition - data;
  // A nested record of no items is written as nothing: an empty item.
  if (size == kHeaderSize) size = 0;
  if (size > kMaxItemData) return Refuse();
  mPosition = data + size;
  if (!mBuffer) return 1;
  uint8_t* item = mBuffer + kHeaderSize + start;
  Store16(item + 4, static_cast<uint16_t>(size));
  if (size > 0) {
    Store32(item + kVariableHeader, kMarker);
    Store32(item + kVariableHeader + 4, size);
    mItemData = item + kVariableHeader;
    mItemSize = size;
    mItemType = kTypeBytes;
  }
  Store32(mBuffer + 4, mPosition + kHeaderSize);
  return 1;
}

int CTavMessage::PutNested(uint16_t tag, CTavObject& object) {
  uint8_t* at = NextItemData();
  const uint32_t size = at ? object.Marshal(at, NextItemCapacity()) : object.MarshalSize();
  return PutBytes(tag, nullptr, size);
}

void CTavMessage::GetNested(uint16_t tag, CTavObject& object) {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!GetRecord(tag, &data, &size)) return;
  if (object.Unmarshal(data, size)) return;
  const TavConditionCode code = TavTryCode();
  TavThrow(code ? code : kTavErrInternal, 0, nullptr);
}
