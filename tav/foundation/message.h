// Client-driver protocol: the message record, the unit in which requests,
// replies and every serialised object (diagnostics area, descriptors, values)
// cross between processes. A record is tagged, typed items over a buffer the
// caller owns; the checked getters are the one reader all unmarshallers use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tav/foundation/object.h"
#include "tav/foundation/try.h"

class CTavObject;
class CTavUcStr;

// Runs a record reader's `body` (answering int) so that a condition it
// raises reaches the caller. Inside an open TRY level it opens none of its
// own: a level would only catch the condition and raise it again, and a
// row of values read one inside the other paid a level for each. With no
// level open, it runs in a level of its own and raises the condition again,
// answering 0 when that raise returns.
template <class Body>
int TavReading(Body&& body) {
  if (TavInTry()) return body();
  return TavTry(std::forward<Body>(body), [](TavConditionCode code) { return TavRethrow(code), 0; });
}

// Wire layout (little-endian, no alignment anywhere):
//   header: uint32 marker 0x01020304 (bytes 04 03 02 01),
//           uint32 total length of the record, these 8 bytes included;
//   items back to back: uint16 tag, uint16 type, then for types 10-13 a
//           uint16 data length, then the data.
// Fixed widths: types 1, 2 one byte; 3, 4 two; 5-8 four; 9 an 8-byte double.
// Variable: 10 (and 11) narrow text + zero byte, 12 UTF-16 units + zero unit,
// 13 raw bytes or a nested record (a complete record, header included).
//
// Writing: a sender runs its writers twice, first after Attach(nullptr) (the
// sizing pass: only the position moves), then after Attach(buffer, Length())
// with the same writers in the same order; both passes give the same Length
// and the writing pass gives the same bytes whatever the buffer held before.
// A nested object writes itself at NextItemData() (at most
// NextItemCapacity() bytes), then the enclosing writer reserves its item
// with PutBytes(tag, nullptr, size).
//
// Every put raises 0xA00C and writes nothing when the item would pass the
// attached capacity, when variable data exceeds 65535 bytes, or when the
// record is attached read-only. Otherwise writers answer 1. When the raise
// returns (no TRY level and no application frame) they answer 0.
//
// Reading: Find answers the first item of a tag and treats the record as
// outside input: the total length must be 8 or more and within the
// attached size, and every item's header and data must lie inside the
// total length; the walk stops (answering 0, raising nothing) at the first
// item that does not. The Get* accessors are Find plus a type check and
// raise 0xA00C when the item is missing, of another type, or (texts) not
// properly terminated.
//
// Readers ask for the items of a record mostly in order, so Find does not
// scan from the first item each time: it walks the record once, noting
// where each tag below kIndexedTags first occurs, and answers those from
// the notes; a record read item by item costs one walk, not one per item.
// A getter called right after the Find that answered its tag (nothing put
// or attached in between) takes that item as Find left it, without a
// second look.
//
// Find moves the same position the writers use: attach again before writing
// into a record that has been read.
class CTavMessage : public CTavObject {
 public:
  // Item types.
  enum : uint16_t {
    kTypeChar = 1,     // int8
    kTypeUChar = 2,    // uint8
    kTypeShort = 3,    // int16
    kTypeUShort = 4,   // uint16
    kTypeInt32 = 5,    // 32-bit integer; never written, accepted by readers
    kTypeUInt32 = 6,   // 32-bit integer; never written, accepted by readers
    kTypeLong = 7,     // int32
    kTypeULong = 8,    // uint32
    kTypeDouble = 9,   // IEEE 754 binary64
    kTypeString = 10,  // narrow text + zero byte (length 0 for a null text)
    kTypeString2 = 11, // laid out as type 10; never written
    kTypeUcText = 12,  // UTF-16LE units + zero unit
    kTypeBytes = 13,   // raw bytes or a nested record
  };
  static constexpr uint32_t kMarker = 0x01020304;
  static constexpr uint32_t kHeaderSize = 8;
  static constexpr uint32_t kMaxItemData = 65535;  // range of the length word
  // Smallest item: 4 header bytes + 1 data byte. Bounds how many items a
  // record of a given length can hold.
  static constexpr uint32_t kMinItemSize = 5;

  // No buffer, position 0, no current item.
  CTavMessage();
  // Releases nothing: the buffer stays with its owner.
  ~CTavMessage() override;
  // A reader over a caller's buffer is not copied; attach another one.
  CTavMessage(const CTavMessage&) = delete;
  CTavMessage& operator=(const CTavMessage&) = delete;

  // ------------------------------------------------------------------------
  // Attaching. Each form sets the position to 0, clears the current item and
  // answers 1. The buffer is not owned and must outlive its use here.
  // ------------------------------------------------------------------------

  // Starts a sizing pass: no buffer; puts only advance the position.
  int Attach(std::nullptr_t);
  // Attaches `buffer` of `capacity` bytes for writing (and reading). A null
  // buffer starts a sizing pass whatever the capacity.
  int Attach(uint8_t* buffer, uint32_t capacity);
  // Attaches a received record of `size` bytes for reading only; every put
  // then raises 0xA00C. A null record (or size 0) reads as an empty record.
  int AttachRecord(const uint8_t* record, uint32_t size);

  // Bytes the record needs: position + 8, or 0 while no item was written.
  uint32_t Length() const { return mPosition == 0 ? 0 : mPosition + kHeaderSize; }

  // ------------------------------------------------------------------------
  // Writers. Each appends one item; see the class comment for failures.
  // ------------------------------------------------------------------------

  // The one writer under the typed ones. `length` is the type's width for
  // types 1-9 (anything else raises 0xA00C) and the data length for 10-13;
  // `data` null reserves the item and leaves the bytes in place untouched.
  // A type outside 1-13 raises 0xA00C.
  int PutItem(uint16_t tag, uint16_t type, uint32_t length, const void* data);

  // Type 1 / 2: the low byte of `value`.
  int PutChar(uint16_t tag, int32_t value);
  int PutUChar(uint16_t tag, uint32_t value);
  // Type 3 / 4.
  int PutShort(uint16_t tag, int16_t value);
  int PutUShort(uint16_t tag, uint16_t value);
  // Type 7 / 8; PutInt and PutUInt write the same items.
  int PutLong(uint16_t tag, int32_t value);
  int PutULong(uint16_t tag, uint32_t value);
  int PutInt(uint16_t tag, int32_t value) { return PutLong(tag, value); }
  int PutUInt(uint16_t tag, uint32_t value) { return PutULong(tag, value); }
  // Type 9.
  int PutDouble(uint16_t tag, double value);
  // Type 10: the text and its zero byte (length = characters + 1); a null
  // text gives an item of length 0.
  int PutString(uint16_t tag, const char* text);
  // Type 12: `units` UTF-16 units of `text` followed by a zero unit, written
  // little-endian; length (units + 1) x 2. A null text or 0 units gives one
  // zero unit. Exactly `units` units are read from `text`. Negative units
  // raise 0xA00C.
  int PutUcText(uint16_t tag, const char16_t* text, int32_t units);
  // Type 12 from a string: PutUcText(tag, s.Text(), s.Length()).
  int PutUcStr(uint16_t tag, const CTavUcStr& s);
  // Type 13: `size` bytes from `data`; with data null only reserves the
  // item (header written, position moved past the data, bytes untouched).
  int PutBytes(uint16_t tag, const void* data, uint32_t size);

  // Where the data of the next variable-length item will lie (buffer + 8 +
  // position + 6); null in a sizing pass, for a read-only record, or when
  // not even the item header fits in the capacity.
  uint8_t* NextItemData() const;
  // How many data bytes fit there: the capacity left after the next item
  // header, at most 65535; 0 when NextItemData is null.
  uint32_t NextItemCapacity() const;
  // Writes `object`'s record in place as the bytes item `tag` (in a sizing
  // pass, MarshalSize bytes are reserved). Answers 1.
  int PutNested(uint16_t tag, CTavObject& object);
  // The same item written by this record's own puts, without a record
  // object of its own: OpenRecord(tag) starts the bytes item and its nested
  // record header and answers where the item starts; the puts that follow
  // fill the nested record; CloseRecord(start) completes the item. The
  // bytes are those PutNested writes for an object that puts the same
  // items, an empty item when nothing was put in between. Failures are
  // PutNested's (0xA00C): the header must fit the capacity, the nested
  // record 65535 bytes. Answers 0 (OpenRecord: kNoRecord) when the raise
  // returns.
  static constexpr uint32_t kNoRecord = 0xFFFFFFFFu;
  uint32_t OpenRecord(uint16_t tag);
  int CloseRecord(uint32_t start);
  // OpenRecord(tag), write(*this), CloseRecord.
  template <class Writer>
  int PutRecord(uint16_t tag, Writer&& write) {
    const uint32_t start = OpenRecord(tag);
    if (start == kNoRecord) return 0;
    write(*this);
    return CloseRecord(start);
  }

  // ------------------------------------------------------------------------
  // Reading.
  // ------------------------------------------------------------------------

  // Scans from the first item for `tag`: on a match makes that item current
  // and answers 1 (data null for an item of size 0). Answers 0 and clears
  // the current item when no buffer is attached, the tag is absent, or the
  // scan meets a bad header, an item of type 0 or above 13, or an item that
  // reaches past the total length. Never raises.
  int Find(uint16_t tag);
  // The current item: data (null when its size is 0 or after a failed Find)
  // and size in bytes (0 after a failed Find). A put of at least one data
  // byte in a writing pass makes the item it wrote current. Multi-byte data
  // is unaligned.
  const uint8_t* ItemData() const { return mItemData; }
  uint32_t ItemSize() const { return mItemSize; }
  // Walks the items in order, from the first after each attach: makes the
  // next item current (a getter of its tag then takes it) and answers 1
  // with its tag in `*tag`; answers 0 and clears the current item at the
  // end and where Find's walk stops (a bad header, type or length). The
  // walk meets every item Find can answer, and meets a tag's first item,
  // the one Find answers, before any other of that tag. Never raises.
  int Next(uint16_t* tag);

  // Checked getters. Each finds `tag`; when the item is present and of an
  // accepted type it stores the value in `*out` and answers 1. Otherwise it
  // leaves `*out` alone and raises 0xA00C (answering 0 when the raise
  // returns). Integers of the same width are accepted in either signedness,
  // since their bytes are identical.
  int GetChar(uint16_t tag, int8_t* out);      // types 1, 2
  int GetUChar(uint16_t tag, uint8_t* out);    // types 1, 2
  int GetShort(uint16_t tag, int16_t* out);    // types 3, 4
  int GetUShort(uint16_t tag, uint16_t* out);  // types 3, 4
  int GetLong(uint16_t tag, int32_t* out);     // types 5-8
  int GetULong(uint16_t tag, uint32_t* out);   // types 5-8
  int GetDouble(uint16_t tag, double* out);    // type 9
  // Types 10, 11. `*text` points into the record at text that ends with its
  // zero byte; `*length` (optional) is the characters before the first zero
  // byte. An item of length 0 (a null text was sent) gives null and 0. Data
  // that does not end with a zero byte raises.
  int GetString(uint16_t tag, const char** text, uint32_t* length = nullptr);
  // Type 12. `*bytes` points into the record at the UTF-16LE units, which
  // may lie at an odd address: copy them out with CopyUcUnits rather than
  // reading them as char16_t. `*units` is the units before the first zero
  // unit. Raises unless the size is even, at least 2 and the last unit is 0.
  int GetUcText(uint16_t tag, const uint8_t** bytes, int32_t* units);
  // Type 12 into `out`: GetUcText's units (those before the first zero
  // unit) copied once into the string. `out` is untouched when it raises.
  int GetUcStr(uint16_t tag, CTavUcStr* out);
  // Type 13: the raw data (null when the size is 0) and its size.
  int GetBytes(uint16_t tag, const uint8_t** data, uint32_t* size);
  // Type 13 holding a nested record: as GetBytes, and raises unless the data
  // is empty (an object that wrote nothing) or starts with a header whose
  // total length is 8 or more and within the data. Attach the answer with
  // AttachRecord(*data, *size) to read it.
  int GetRecord(uint16_t tag, const uint8_t** data, uint32_t* size);
  // Reads the bytes item `tag` as a nested record into `object`: a missing
  // or malformed item raises 0xA00C; an Unmarshal that answers 0 without
  // unwinding raises its pending code (0xA00C when there is none).
  void GetNested(uint16_t tag, CTavObject& object);

  // The most items the attached record can hold by its total length (0 when
  // the header is bad). A count read from a record, of elements that each
  // take at least one item, can never honestly exceed it.
  uint32_t MaxItems() const;
  // Reads a count at `tag` (types 5-8) and answers 1 when it lies in
  // 0..limit and count x itemsPerElement <= MaxItems(); otherwise raises
  // 0xA00C. The one check later unmarshallers use before they allocate
  // per-element storage from a received count.
  int GetCount(uint16_t tag, int32_t* out, int32_t limit, uint32_t itemsPerElement);

  // Copies `units` UTF-16LE units from `bytes` (any alignment) into `out`.
  // REQUIRES: bytes holds 2 x units bytes and out room for units.
  static void CopyUcUnits(const uint8_t* bytes, int32_t units, char16_t* out);

 private:
  // The room of an item every put takes; PutItem for a fixed width of N
  // bytes already in wire order.
  int PlaceItem(uint16_t tag, uint16_t type, uint32_t header, uint32_t length, uint8_t** item);
  template <uint32_t N>
  int PutFixed(uint16_t tag, uint16_t type, const uint8_t* bytes);
  // Total length from the header when it is sound (8 <= total <= size),
  // else 0.
  uint32_t ValidTotal() const;
  void ClearItem();
  // Tags whose first item the walk notes; others are scanned for.
  static constexpr uint32_t kIndexedTags = 256;
  // Decodes the item at offset `at` of the `end` item bytes: false when its
  // header or data does not lie inside them.
  bool ItemAt(uint32_t at, uint32_t end, uint16_t* tag, uint16_t* type, uint32_t* data, uint32_t* width) const;
  // Makes the item with data at `data` of `width` bytes current.
  void TakeItem(uint16_t tag, uint16_t type, uint32_t data, uint32_t width);
  // Find for a tag the notes do not cover: a scan from the first item.
  int ScanFor(uint16_t tag, uint32_t end);
  bool Noted(uint16_t tag) const { return (mNoted[tag / 64] >> (tag % 64)) & 1; }
  // Find plus a check that the item's type lies in [low, high]; raises on a
  // miss.
  int FindTyped(uint16_t tag, uint16_t low, uint16_t high);

  uint8_t* mBuffer = nullptr;            // writable buffer, or null
  const uint8_t* mRecord = nullptr;      // buffer as read (set for both forms)
  const uint8_t* mItemData = nullptr;    // data of the current item
  uint32_t mPosition = 0;                // item bytes after the header
  uint32_t mItemSize = 0;                // data bytes of the current item
  uint32_t mCapacity = 0;                // bytes attached
  uint16_t mItemType = 0;                // type of the current item, 0 none
  uint16_t mItemTag = 0;                 // its tag, when mItemFound
  bool mItemFound = false;               // the current item was found by Find
  bool mReadOnly = false;                // attached with AttachRecord
  // The walk's notes, for the record of total length mWalkTotal (0: none
  // taken; any put or attach drops them). Items in [0, mWalked) were
  // walked; mFirst[t] is valid where mNoted has bit t. mWalkEnded: the
  // walk reached the end or an item that cannot be walked.
  uint32_t mNext = 0;  // Next's position in the item bytes
  uint32_t mWalkTotal = 0;
  uint32_t mWalked = 0;
  bool mWalkEnded = false;
  uint64_t mNoted[kIndexedTags / 64] = {};
  uint32_t mFirst[kIndexedTags];
};

// An object whose record is the items one writer puts answers its
// MarshalSize and Marshal with these, and its nested form in a message with
// CTavMessage::PutRecord(tag, write): the three cannot disagree.
template <class Writer>
uint32_t TavRecordSize(Writer&& write) {
  CTavMessage m;
  m.Attach(nullptr);
  write(m);
  return m.Length();
}

template <class Writer>
uint32_t TavRecordInto(uint8_t* buffer, uint32_t capacity, Writer&& write) {
  CTavMessage m;
  m.Attach(buffer, capacity);
  write(m);
  return m.Length();
}
