// Test helper of the FoxPro tests: the record values, column list, sortable
// numeric keys and tag orders of a .dbf read with dbfread.h, so that tests of
// keys and indexes hand the engine what the table layer would.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "drivers/fox/layout.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/double.h"
#include "tests/fox/dbfread.h"

namespace foxfixture {

// The column type code of a field's type letter (F reads as N).
inline int32_t ColumnType(char fieldType) {
  switch (fieldType) {
    case 'C':
      return kTavFoxColChar;
    case 'N':
    case 'F':
      return kTavFoxColNumeric;
    case 'L':
      return kTavFoxColLogical;
    case 'D':
      return kTavFoxColDate;
    case 'M':
      return kTavFoxColMemo;
    default:
      return kTavFoxColGeneral;
  }
}

inline bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// The 8-byte sortable form of a numeric key, most significant byte first,
// computed here from the IEEE bits: a negative value's bits complemented, a
// positive value's sign bit set.
inline std::string SortableNumber(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits = (bits >> 63) ? ~bits : bits | (uint64_t(1) << 63);
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[size_t(i)] = static_cast<char>(bits >> (56 - 8 * i));
  return out;
}

// Defines the table's fields in `columns` and computes the layout; false
// when the list refuses one (the field's name in *failed).
inline bool DefineColumns(const dbfread::Table& table, CTavCharSet* charSet, CTavFoxColumnList* columns,
                          std::string* failed) {
  const int32_t count = int32_t(table.fields.size());
  if (columns->SetColumnCount(count, charSet) != 1) return false;
  for (int32_t i = 0; i < count; ++i) {
    const dbfread::Field& f = table.fields[size_t(i)];
    if (columns->DefineColumn(i, CTavUcStr(f.name.c_str()), ColumnType(f.type), int32_t(f.length),
                              int32_t(f.decimals)) != 1) {
      *failed = f.name;
      return false;
    }
  }
  return columns->ComputeLayout() == 1;
}

// The column values of record r (0-based), decoded test-side from the raw
// bytes; blank fields are NULL, memo and general columns an unused text.
inline std::vector<std::unique_ptr<CTavValue>> RecordValues(const dbfread::Table& table, size_t r,
                                                           CTavCharSet* charSet) {
  std::vector<std::unique_ptr<CTavValue>> values;
  for (size_t f = 0; f < table.fields.size(); ++f) {
    const dbfread::Field& field = table.fields[f];
    const std::string raw = table.Raw(r, f);
    switch (ColumnType(field.type)) {
      case kTavFoxColChar:
      case kTavFoxColLogical: {
        auto* v = new CTavChar(field.length);
        if (!Blank(raw)) v->SetBytes(raw.data(), int32_t(raw.size()), charSet);
        values.emplace_back(v);
        break;
      }
      case kTavFoxColNumeric: {
        auto* v = new CTavDouble();
        if (!Blank(raw)) v->SetDouble(TavParseDouble(raw.data(), int32_t(raw.size()), nullptr));
        values.emplace_back(v);
        break;
      }
      case kTavFoxColDate: {
        auto* v = new CTavDate();
        if (!Blank(raw))
          v->SetDate(uint16_t(TavParseInt32(raw.data(), 4, 10, nullptr)),
                     uint16_t(TavParseInt32(raw.data() + 4, 2, 10, nullptr)),
                     uint16_t(TavParseInt32(raw.data() + 6, 2, 10, nullptr)));
        values.emplace_back(v);
        break;
      }
      default:
        values.emplace_back(new CTavChar(10));  // no key reads memos
    }
  }
  return values;
}

// The record numbers (1-based) of `directory`/parts.<tag>.order.
inline std::vector<uint32_t> TagOrder(const std::string& directory, const std::string& tag) {
  std::ifstream in(directory + "/parts." + tag + ".order");
  std::vector<uint32_t> order;
  uint32_t n;
  while (in >> n) order.push_back(n);
  return order;
}

}  // namespace foxfixture
