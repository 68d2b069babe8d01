// Test helper: the request log of the scriptable test driver. Every request
// it received is appended to "<script>.log" as connection number (4 bytes
// LE), record length (4 bytes LE) and the record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tav/foundation/message.h"
#include "tests/protocol/chanfixture.h"

namespace scriptlog {

// One logged request.
struct Logged {
  int32_t mConnection = 0;
  std::vector<uint8_t> mRecord;

  // The 32-bit item `tag`, -1 when the record has none.
  int32_t Long(uint16_t tag) const {
    CTavMessage m;
    m.AttachRecord(mRecord.data(), static_cast<uint32_t>(mRecord.size()));
    int32_t value = -1;
    if (m.Find(tag)) m.GetLong(tag, &value);
    return value;
  }
  // The request code (item 3).
  int32_t Code() const { return Long(3); }
  // The text item `tag` in ASCII ('?' for other characters), "<none>" when
  // the record has none.
  std::string Text(uint16_t tag) const {
    CTavMessage m;
    m.AttachRecord(mRecord.data(), static_cast<uint32_t>(mRecord.size()));
    const uint8_t* bytes = nullptr;
    int32_t units = 0;
    if (!m.Find(tag) || !m.GetUcText(tag, &bytes, &units)) return "<none>";
    std::u16string wide(static_cast<size_t>(units), u'\0');
    CTavMessage::CopyUcUnits(bytes, units, wide.data());
    std::string out;
    for (char16_t c : wide) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
  }
};

// The whole log at `path`, in arrival order; a torn last entry is left out.
inline std::vector<Logged> ReadLog(const std::string& path) {
  const std::string bytes = chantest::ReadFile(path);
  std::vector<Logged> out;
  auto word = [&](size_t p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[p + i])) << (8 * i);
    return v;
  };
  size_t at = 0;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = word(at + 4);
    if (at + 8 + size > bytes.size()) break;
    Logged entry;
    entry.mConnection = static_cast<int32_t>(word(at));
    entry.mRecord.assign(bytes.begin() + static_cast<long>(at + 8), bytes.begin() + static_cast<long>(at + 8 + size));
    out.push_back(std::move(entry));
    at += 8 + size;
  }
  return out;
}

}  // namespace scriptlog
