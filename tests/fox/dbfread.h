// Test helper of the FoxPro tests: a small reader of .dbf files (header,
// field descriptors, raw records, the deleted flag), independent of the
// driver's own table layer, so tests can check the driver against a file.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dbfread {

struct Field {
  std::string name;  // as stored (upper case in files written by xBase programs)
  char type = 0;     // 'C', 'N', 'F', 'L', 'D', 'M', 'G', ...
  uint32_t offset = 0;  // byte offset inside the record (deletion byte is 0)
  uint32_t length = 0;
  uint32_t decimals = 0;
};

struct Table {
  uint8_t version = 0;
  uint32_t recordCount = 0;
  uint32_t headerLength = 0;
  uint32_t recordLength = 0;
  uint8_t codePage = 0;  // header byte 29
  std::vector<Field> fields;
  std::vector<std::string> records;  // raw records, deletion byte first

  bool Deleted(size_t record) const { return records[record][0] == '*'; }
  // The raw bytes of field f of a record.
  std::string Raw(size_t record, size_t f) const {
    return records[record].substr(fields[f].offset, fields[f].length);
  }
  // Index of the field of that name, -1 when absent.
  int Find(const std::string& name) const {
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].name == name) return static_cast<int>(i);
    return -1;
  }
};

inline uint32_t Le16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}
inline uint32_t Le32(const std::string& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

// Reads the whole file; answers false (with `error` set) when it is not a
// well-formed .dbf file of the sizes its header states.
inline bool Read(const std::string& path, Table* table, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 33) {
    *error = "file shorter than a header";
    return false;
  }
  table->version = static_cast<uint8_t>(bytes[0]);
  table->recordCount = Le32(bytes, 4);
  table->headerLength = Le16(bytes, 8);
  table->recordLength = Le16(bytes, 10);
  table->codePage = static_cast<uint8_t>(bytes[29]);
  if (table->headerLength > bytes.size() || table->recordLength < 1) {
    *error = "header or record length out of range";
    return false;
  }
  uint32_t position = 1;  // fields follow the deletion byte without gaps
  for (size_t at = 32; at + 32 <= table->headerLength && bytes[at] != 0x0D; at += 32) {
    Field f;
    size_t nameLength = 0;
    while (nameLength < 11 && bytes[at + nameLength] != 0) ++nameLength;
    f.name = bytes.substr(at, nameLength);
    f.type = bytes[at + 11];
    f.length = static_cast<uint8_t>(bytes[at + 16]);
    f.decimals = static_cast<uint8_t>(bytes[at + 17]);
    f.offset = position;
    position += f.length;
    table->fields.push_back(f);
  }
  if (position != table->recordLength) {
    *error = "field lengths do not add up to the record length";
    return false;
  }
  uint64_t end = table->headerLength + static_cast<uint64_t>(table->recordCount) * table->recordLength;
  if (end > bytes.size()) {
    *error = "file shorter than its records";
    return false;
  }
  for (uint32_t r = 0; r < table->recordCount; ++r)
    table->records.push_back(bytes.substr(table->headerLength + static_cast<size_t>(r) * table->recordLength,
                                          table->recordLength));
  return true;
}

}  // namespace dbfread
