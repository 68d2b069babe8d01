// Test helpers of the value tests: records written in the two passes a
// sender runs, and a value's type frame split into its code and record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tav/foundation/message.h"
#include "tav/values/value.h"

// Runs `write` as a sizing and a writing pass and answers the record.
template <class Write>
std::vector<uint8_t> WriteRecord(Write&& write) {
  CTavMessage m;
  m.Attach(nullptr);
  write(m);
  std::vector<uint8_t> record(m.Length());
  m.Attach(record.data(), uint32_t(record.size()));
  write(m);
  EXPECT_EQ(m.Length(), record.size()) << "the sizing pass and the writing pass agree";
  return record;
}

// The record `object` marshals itself into (MarshalSize bytes; Marshal
// must write all of them).
inline std::vector<uint8_t> Marshalled(CTavObject& object) {
  std::vector<uint8_t> buffer(object.MarshalSize());
  EXPECT_EQ(object.Marshal(buffer.data(), static_cast<uint32_t>(buffer.size())), buffer.size());
  return buffer;
}

// The whole record holding the type frame of `v` at `tag`.
inline std::vector<uint8_t> FrameRecord(CTavValue& v, int32_t tag = 10) {
  return WriteRecord([&](CTavMessage& m) { TavPutValueFrame(m, tag, &v); });
}

// The type frame of `v` at `tag`, split into the type code and the value
// record (empty when the frame carries none).
struct Frame {
  int32_t code = 0;
  std::vector<uint8_t> record;
};

inline Frame WriteFrame(CTavValue& v, int32_t tag = 10) {
  std::vector<uint8_t> message = FrameRecord(v, tag);
  Frame f;
  CTavMessage r;
  r.AttachRecord(message.data(), uint32_t(message.size()));
  EXPECT_EQ(r.GetLong(uint16_t(tag), &f.code), 1);
  if (r.Find(uint16_t(tag + 2)) && r.ItemData()) f.record.assign(r.ItemData(), r.ItemData() + r.ItemSize());
  return f;
}
