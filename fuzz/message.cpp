// Fuzz target: the message record's reader over arbitrary bytes, as a
// receiver meets a record from a hostile peer: Find over many tags, every
// checked getter, and nested records followed to a bounded depth.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tav/foundation/message.h"
#include "tav/foundation/try.h"

namespace {

constexpr int kMaxDepth = 4;
constexpr uint16_t kTags = 20;

volatile uint32_t gSink;  // keeps the reads from being optimised away

// Runs a checked getter; a raised 0xA00C is an expected answer.
template <class F>
void Checked(F&& f) {
  TavTry(
      [&] {
        f();
        return 0;
      },
      [](TavConditionCode code) {
        if (code != kTavErrInternal) __builtin_trap();
        return 0;
      });
}

void Walk(const uint8_t* record, uint32_t size, int depth) {
  CTavMessage m;
  m.AttachRecord(record, size);
  uint32_t sink = m.MaxItems();

  for (uint32_t tag = 0; tag <= kTags; ++tag) {
    const uint16_t t = tag == kTags ? 0xFFFF : static_cast<uint16_t>(tag);
    if (m.Find(t)) {
      const uint8_t* data = m.ItemData();
      if ((data == nullptr) != (m.ItemSize() == 0)) __builtin_trap();
      for (uint32_t i = 0; i < m.ItemSize(); ++i) sink += data[i];
    } else if (m.ItemData() || m.ItemSize()) {
      __builtin_trap();
    }
  }

  for (uint16_t tag = 0; tag < kTags; ++tag) {
    // A missing tag raises alike in every getter: try one. (Each raise
    // unwinds, which is what makes the fuzzer slow.)
    if (!m.Find(tag)) {
      Checked([&] { int32_t v; m.GetLong(tag, &v); __builtin_trap(); });
      continue;
    }
    Checked([&] { int8_t v; if (m.GetChar(tag, &v)) sink += static_cast<uint8_t>(v); });
    Checked([&] { uint8_t v; if (m.GetUChar(tag, &v)) sink += v; });
    Checked([&] { int16_t v; if (m.GetShort(tag, &v)) sink += static_cast<uint16_t>(v); });
    Checked([&] { uint16_t v; if (m.GetUShort(tag, &v)) sink += v; });
    Checked([&] { int32_t v; if (m.GetLong(tag, &v)) sink += static_cast<uint32_t>(v); });
    Checked([&] { uint32_t v; if (m.GetULong(tag, &v)) sink += v; });
    Checked([&] { double v; if (m.GetDouble(tag, &v)) sink += v == v ? 1 : 2; });
    Checked([&] { int32_t v; if (m.GetCount(tag, &v, 1000, 1)) sink += static_cast<uint32_t>(v); });
    Checked([&] {
      const char* text = nullptr;
      uint32_t length = 0;
      if (m.GetString(tag, &text, &length) && text) {
        if (std::strlen(text) != length) __builtin_trap();
        sink += length;
      }
    });
    Checked([&] {
      const uint8_t* bytes = nullptr;
      int32_t units = 0;
      if (m.GetUcText(tag, &bytes, &units)) {
        std::vector<char16_t> copy(static_cast<size_t>(units) + 1);
        CTavMessage::CopyUcUnits(bytes, units + 1, copy.data());  // the terminator too
        if (copy[static_cast<size_t>(units)] != 0) __builtin_trap();
        for (char16_t u : copy) sink += u;
      }
    });
    Checked([&] {
      const uint8_t* data = nullptr;
      uint32_t n = 0;
      if (m.GetBytes(tag, &data, &n))
        for (uint32_t i = 0; i < n; ++i) sink += data[i];
    });
    Checked([&] {
      const uint8_t* data = nullptr;
      uint32_t n = 0;
      if (m.GetRecord(tag, &data, &n) && depth < kMaxDepth) Walk(data, n, depth + 1);
    });
  }
  gSink = gSink + sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // An exact-size heap copy, so that any read past the record is caught.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
  if (size) std::memcpy(copy.get(), data, size);
  Walk(size ? copy.get() : nullptr, static_cast<uint32_t>(size), 0);
  return 0;
}
