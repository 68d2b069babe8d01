// The message-file writer: lays out records as an .xmx image (header,
// code-page table, index, slots of scrambled records, trailer) exactly as
// CTavMsgFile reads it. Header-only and free of library code: genxmx runs it
// at build time, and the reader's tests use it as their oracle.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tav/foundation/xmxformat.h"

namespace xmx {

struct CodePageEntry {
  uint16_t flags = 0;
  uint16_t partner = 0;
  uint16_t value = 0;
};

// A record as the writer holds it: `data` in file order (arrays
// little-endian), unscrambled.
struct Record {
  uint8_t type = kTavXmxTypeText;
  std::vector<uint8_t> data;
};

// Where the writer put one slot (offsets from the container's start).
struct SlotLayout {
  uint16_t flags = 0;
  uint32_t bytes = 0;
  uint32_t offset = 0;
};

struct Layout {
  uint32_t kinds = 0;
  uint32_t indexOffset = 0;
  std::vector<uint32_t> kindCount;
  std::vector<uint32_t> kindFirstSlot;
  std::vector<SlotLayout> slots;
  uint32_t containerLength = 0;
};

inline void PutLE16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void PutLE32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

class Writer {
 public:
  // Header texts. Longer texts than their fields allow are refused by Build.
  std::string description = "TAV message file";
  std::string secondText;
  std::string charSet = "ascii";
  std::string shortCode = "TAV";
  uint32_t recordsPerSlot = 16;
  uint32_t memoryLimit = kTavXmxNoLimit;
  CodePageEntry codePage[256];
  uint16_t byteMode = 1;

  Writer() { SetAsciiCodePage(); }

  // The C-locale classes of ASCII; bytes 128-255 have no class. Partners
  // are the other case of a letter, else the byte; values are the byte.
  void SetAsciiCodePage() {
    for (int c = 0; c < 256; ++c) {
      uint16_t f = 0;
      uint16_t partner = static_cast<uint16_t>(c);
      if (c >= 'A' && c <= 'Z') f |= 0x01, partner = static_cast<uint16_t>(c + 32);
      if (c >= 'a' && c <= 'z') f |= 0x02, partner = static_cast<uint16_t>(c - 32);
      if (c >= '0' && c <= '9') f |= 0x04;
      if ((c >= 9 && c <= 13) || c == ' ') f |= 0x08;
      if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126)) f |= 0x10;
      if (c < 32 || c == 127) f |= 0x20;
      if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) f |= 0x40;
      if (c == ' ') f |= 0x80;
      codePage[c] = {f, partner, static_cast<uint16_t>(c)};
    }
    byteMode = 1;
  }

  // A text record (type kTavXmxTypeText); the writer adds the NUL. A text
  // holding a zero byte, a bad kind or number, or a second record under the
  // same key is refused.
  bool AddText(int32_t kind, int32_t number, const std::string& text, std::string* error) {
    if (text.find('\0') != std::string::npos) return Fail(error, "text holds a zero byte");
    std::vector<uint8_t> bytes(text.begin(), text.end());
    return Add(kind, number, kTavXmxTypeText, bytes, false, error);
  }

  // A record of any type with its data in file order. With `append`, bytes
  // for a record that exists with the same type are added to its data (for
  // tables given over several source lines). Text types get their NUL at
  // Build when the data does not end in one; 32- and 64-bit arrays get one
  // zero byte after the elements, which the reader leaves out of the
  // length it reports.
  bool Add(int32_t kind, int32_t number, uint8_t type, const std::vector<uint8_t>& bytes, bool append,
           std::string* error) {
    if (kind < 0 || kind > kTavXmxMax16) return Fail(error, "kind outside 0..32767");
    if (number < 1 || number > kTavXmxMax16) return Fail(error, "number outside 1..32767");
    auto key = std::make_pair(kind, number);
    auto it = mRecords.find(key);
    if (it != mRecords.end()) {
      if (!append) return Fail(error, "record " + Key(kind, number) + " given twice");
      if (it->second.type != type) return Fail(error, "record " + Key(kind, number) + " continued with another type");
      it->second.data.insert(it->second.data.end(), bytes.begin(), bytes.end());
      return true;
    }
    mRecords[key] = Record{type, bytes};
    return true;
  }

  // Pins the slot that holds record `number` of `kind`.
  bool Pin(int32_t kind, int32_t number, std::string* error) {
    if (kind < 0 || kind > kTavXmxMax16 || number < 1 || number > kTavXmxMax16)
      return Fail(error, "pin outside the kinds and numbers");
    mPins.insert({kind, number});
    return true;
  }

  const std::map<std::pair<int32_t, int32_t>, Record>& Records() const { return mRecords; }

  // The image of the file. false with a reason when the records do not fit
  // the format (a slot above 32767 bytes, a header text too long, ...).
  bool Build(std::vector<uint8_t>* out, std::string* error, Layout* layout = nullptr) const {
    if (recordsPerSlot < 1) return Fail(error, "records per slot must be at least 1");
    if (description.size() >= kTavXmxDescriptionSize) return Fail(error, "description too long");
    if (secondText.size() >= kTavXmxSecondTextSize) return Fail(error, "second text too long");
    if (charSet.size() >= kTavXmxCharSetSize) return Fail(error, "character-set name longer than 20 characters");
    if (shortCode.size() >= kTavXmxShortCodeSize) return Fail(error, "short code longer than 8 characters");

    Layout lay;
    for (const auto& [key, record] : mRecords) {
      lay.kinds = std::max<uint32_t>(lay.kinds, static_cast<uint32_t>(key.first) + 1);
    }
    lay.kindCount.assign(lay.kinds, 0);
    lay.kindFirstSlot.assign(lay.kinds, 0);
    for (const auto& [key, record] : mRecords) {
      uint32_t& count = lay.kindCount[static_cast<uint32_t>(key.first)];
      count = std::max<uint32_t>(count, static_cast<uint32_t>(key.second));
    }
    uint32_t slots = 0;
    for (uint32_t k = 0; k < lay.kinds; ++k) {
      lay.kindFirstSlot[k] = slots;
      slots += (lay.kindCount[k] + recordsPerSlot - 1) / recordsPerSlot;
    }

    // Slot contents, kind by kind.
    std::vector<std::vector<uint8_t>> slotData(slots);
    lay.slots.assign(slots, SlotLayout{});
    for (uint32_t s = 0; s < slots; ++s) lay.slots[s].flags = kTavXmxSlotInUse;
    for (const auto& [key, record] : mRecords) {
      const uint32_t kind = static_cast<uint32_t>(key.first);
      const uint32_t number = static_cast<uint32_t>(key.second);
      const uint32_t slot = lay.kindFirstSlot[kind] + (number - 1) / recordsPerSlot;
      std::vector<uint8_t> data = record.data;
      const uint32_t element = TavXmxElementSize(record.type);
      if (element >= 4) data.push_back(0);
      if (element == 0 && TavXmxIsScrambled(record.type) && record.type != kTavXmxTypeBytes &&
          (data.empty() || data.back() != 0))
        data.push_back(0);
      if (element && (record.data.size() % element) != 0)
        return Fail(error, "record " + Key(key.first, key.second) + ": array bytes not a multiple of its element");
      const size_t length = kTavXmxRecordHeaderSize + data.size();
      if (length > static_cast<size_t>(kTavXmxMax16))
        return Fail(error, "record " + Key(key.first, key.second) + " longer than 32767 bytes");
      std::vector<uint8_t>& bytes = slotData[slot];
      const size_t at = bytes.size();
      bytes.resize(at + length + (length & 1), 0);
      bytes[at] = static_cast<uint8_t>(number >> 8);
      bytes[at + 1] = static_cast<uint8_t>(number);
      bytes[at + 2] = record.type;
      bytes[at + 3] = static_cast<uint8_t>(length >> 8);
      bytes[at + 4] = static_cast<uint8_t>(length);
      const bool scrambled = TavXmxIsScrambled(record.type);
      for (size_t i = 0; i < data.size(); ++i)
        bytes[at + kTavXmxRecordHeaderSize + i] = scrambled ? TavXmxScramble(data[i]) : data[i];
      if (bytes.size() > static_cast<size_t>(kTavXmxMax16))
        return Fail(error, "slot of record " + Key(key.first, key.second) +
                               " above 32767 bytes: use fewer records per slot");
    }
    for (const auto& pin : mPins) {
      if (static_cast<uint32_t>(pin.first) >= lay.kinds ||
          static_cast<uint32_t>(pin.second) > lay.kindCount[static_cast<uint32_t>(pin.first)])
        return Fail(error, "pin " + Key(pin.first, pin.second) + " names no slot");
      const uint32_t slot =
          lay.kindFirstSlot[static_cast<uint32_t>(pin.first)] + (static_cast<uint32_t>(pin.second) - 1) / recordsPerSlot;
      lay.slots[slot].flags |= kTavXmxSlotPinned;
    }

    // Container: header, code-page table, index, slots (all even offsets).
    const uint32_t codePageAt = kTavXmxHeaderSize;
    lay.indexOffset = codePageAt + kTavXmxCodePageSize;
    uint64_t at = lay.indexOffset + uint64_t(lay.kinds) * kTavXmxKindEntrySize + uint64_t(slots) * kTavXmxSlotEntrySize;
    for (uint32_t s = 0; s < slots; ++s) {
      lay.slots[s].offset = static_cast<uint32_t>(at);
      lay.slots[s].bytes = static_cast<uint32_t>(slotData[s].size());
      at += slotData[s].size();
    }
    if (at > 0x7FFFFFF0u) return Fail(error, "file too large");
    lay.containerLength = static_cast<uint32_t>(at);

    std::vector<uint8_t> image(lay.containerLength + kTavXmxTrailerLength, 0);
    auto text = [&](uint32_t offset, const std::string& s) {
      for (size_t i = 0; i < s.size(); ++i) image[offset + i] = static_cast<uint8_t>(s[i]);
    };
    text(kTavXmxDescriptionAt, description);
    text(kTavXmxSecondTextAt, secondText);
    text(kTavXmxCharSetAt, charSet);
    text(kTavXmxShortCodeAt, shortCode);
    PutLE16(image, kTavXmxVersionAt, kTavXmxVersion);
    PutLE32(image, TavXmxFieldAt(kTavXmxFieldCodePage), codePageAt);
    PutLE32(image, TavXmxFieldAt(kTavXmxFieldKinds), lay.kinds);
    PutLE32(image, TavXmxFieldAt(kTavXmxFieldIndex), lay.indexOffset);
    PutLE32(image, TavXmxFieldAt(kTavXmxFieldRecordsPerSlot), recordsPerSlot);
    PutLE32(image, TavXmxFieldAt(kTavXmxFieldSlots), slots);
    PutLE32(image, TavXmxFieldAt(kTavXmxFieldMemoryLimit), memoryLimit);
    for (int c = 0; c < 256; ++c) {
      const size_t e = codePageAt + size_t(c) * kTavXmxCodePageEntrySize;
      PutLE16(image, e, codePage[c].flags);
      PutLE16(image, e + 2, codePage[c].partner);
      PutLE16(image, e + 4, codePage[c].value);
    }
    PutLE16(image, codePageAt + 256 * kTavXmxCodePageEntrySize, byteMode);
    size_t e = lay.indexOffset;
    for (uint32_t k = 0; k < lay.kinds; ++k, e += kTavXmxKindEntrySize) {
      PutLE16(image, e, static_cast<uint16_t>(lay.kindCount[k]));
      PutLE32(image, e + 2, lay.kindFirstSlot[k]);
    }
    for (uint32_t s = 0; s < slots; ++s, e += kTavXmxSlotEntrySize) {
      PutLE16(image, e, lay.slots[s].flags);
      PutLE16(image, e + 2, static_cast<uint16_t>(lay.slots[s].bytes));
      PutLE32(image, e + 4, lay.slots[s].offset);
      std::copy(slotData[s].begin(), slotData[s].end(), image.begin() + lay.slots[s].offset);
    }
    PutLE32(image, lay.containerLength, lay.containerLength);
    for (uint32_t i = 0; i < kTavXmxSignatureLength; ++i) image[lay.containerLength + 4 + i] = kTavXmxSignature[i];
    *out = std::move(image);
    if (layout) *layout = std::move(lay);
    return true;
  }

 private:
  static bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
  }
  static std::string Key(int32_t kind, int32_t number) {
    return std::to_string(kind) + " " + std::to_string(number);
  }

  std::map<std::pair<int32_t, int32_t>, Record> mRecords;
  std::set<std::pair<int32_t, int32_t>> mPins;
};

}  // namespace xmx
