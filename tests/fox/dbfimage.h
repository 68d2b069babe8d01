// Test helper of the FoxPro tests: writes .dbf images (header, field
// descriptors, records) and empty .fpt memo files for the tests to open.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace foxtest {

// One column of a table image.
struct FieldSpec {
  const char* name;  // at most 10 characters
  char type;         // 'C', 'N', 'F', 'L', 'D', 'M', 'G', ...
  int length;
  int decimals;
};

// The header values of an image beyond its fields and records.
struct DbfOptions {
  uint8_t version = 0x03;
  uint8_t year = 0, month = 0, day = 0;  // last update, bytes 1-3 (year since 1900)
  bool structural = false;               // byte 28: a structural index belongs to the table
  bool fieldOffsets = false;             // store each field's record offset in its descriptor
  int recordLengthDelta = 0;             // added to the stored record length (a damaged header)
};

inline void Put16(std::string& b, size_t at, uint32_t v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char((v >> 8) & 0xFF);
}
inline void Put32(std::string& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// 1 (the deletion byte) plus the field lengths.
inline uint32_t RecordLength(const std::vector<FieldSpec>& fields) {
  uint32_t length = 1;
  for (const FieldSpec& f : fields) length += uint32_t(f.length);
  return length;
}

// 32 bytes of header, 32 per field, the 0x0D terminator.
inline uint32_t HeaderLength(const std::vector<FieldSpec>& fields) { return 32 + 32 * uint32_t(fields.size()) + 1; }

// One raw record of field texts, deletion byte first: each text is cut to
// its field's length and padded with blanks, right-aligned for N, F and M
// (memo block numbers), left-aligned otherwise; missing texts are blank.
inline std::string DbfRecord(const std::vector<FieldSpec>& fields, const std::vector<std::string>& texts,
                             bool deleted = false) {
  std::string r = deleted ? "*" : " ";
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string text = i < texts.size() ? texts[i] : "";
    text.resize(std::min(text.size(), size_t(fields[i].length)));
    const std::string pad(size_t(fields[i].length) - text.size(), ' ');
    const bool right = fields[i].type == 'N' || fields[i].type == 'F' || fields[i].type == 'M';
    r += right ? pad + text : text + pad;
  }
  return r;
}

// The .dbf image of `fields` and `records` (raw records, deletion byte
// first, copied as they are), ending in 0x1A.
inline std::string DbfImage(const DbfOptions& options, const std::vector<FieldSpec>& fields,
                            const std::vector<std::string>& records) {
  const uint32_t headerLength = HeaderLength(fields);
  std::string b(headerLength, '\0');
  b[0] = char(options.version);
  b[1] = char(options.year);
  b[2] = char(options.month);
  b[3] = char(options.day);
  Put32(b, 4, uint32_t(records.size()));
  Put16(b, 8, headerLength);
  Put16(b, 10, uint32_t(int(RecordLength(fields)) + options.recordLengthDelta));
  b[28] = options.structural ? char(1) : char(0);
  uint32_t offset = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    const size_t at = 32 + 32 * i;
    std::memcpy(&b[at], fields[i].name, std::strlen(fields[i].name));
    b[at + 11] = fields[i].type;
    if (options.fieldOffsets) Put16(b, at + 12, offset);
    b[at + 16] = char(fields[i].length);
    b[at + 17] = char(fields[i].decimals);
    offset += uint32_t(fields[i].length);
  }
  b[headerLength - 1] = char(0x0D);
  for (const std::string& r : records) b += r;
  b += char(0x1A);
  return b;
}

// An empty memo file: a 512-byte header with the first free block after it
// and the block size (big-endian, bytes 6-7).
inline std::string EmptyFpt(uint32_t blockSize = 64) {
  std::string b(512, '\0');
  const uint32_t next = (512 + blockSize - 1) / blockSize;
  b[0] = char(next >> 24);
  b[1] = char((next >> 16) & 0xFF);
  b[2] = char((next >> 8) & 0xFF);
  b[3] = char(next & 0xFF);
  b[6] = char((blockSize >> 8) & 0xFF);
  b[7] = char(blockSize & 0xFF);
  return b;
}

}  // namespace foxtest
