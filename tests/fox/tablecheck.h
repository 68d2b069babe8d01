// Test-side check that a table's index file belongs to its records: every
// tag of the compound file passes the structure checker and holds exactly
// one entry per counted record (deleted ones too) and none for a record
// past the count; where the tag's expression is a column, or character
// columns joined by "+", each entry's key is its record's. Like the
// structure checker it reads the bytes itself (with the test-side .dbf
// reader), so the engine's own code cannot hide a fault of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/fox/cdxcheck.h"
#include "tests/fox/dbfread.h"

namespace tablecheck {

namespace detail {

inline std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  const size_t b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

inline std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// The numeric key of a value: the double's bytes big-endian, the sign bit
// set for values from zero up, every bit inverted below zero.
inline std::string NumericKey(double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  bits = v < 0.0 ? ~bits : bits | (uint64_t(1) << 63);
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[size_t(i)] = char(uint8_t(bits >> (56 - 8 * i)));
  return out;
}

// The columns of an expression that is one column or character columns
// joined by "+"; empty when it is anything else.
inline std::vector<int> PlainColumns(const dbfread::Table& t, const std::string& expression) {
  std::vector<int> out;
  size_t at = 0;
  while (at <= expression.size()) {
    size_t plus = expression.find('+', at);
    if (plus == std::string::npos) plus = expression.size();
    const int f = t.Find(Upper(Trim(expression.substr(at, plus - at))));
    if (f < 0) return {};
    out.push_back(f);
    at = plus + 1;
  }
  if (out.size() > 1)
    for (int f : out)
      if (t.fields[size_t(f)].type != 'C') return {};
  if (out.size() == 1 && std::string("CN").find(t.fields[size_t(out[0])].type) == std::string::npos) return {};
  return out;
}

}  // namespace detail

// Checks the compound index file at `cdxPath` against the table file at
// `dbfPath`; false with the first difference in *why.
inline bool CheckTagsMatchTable(const std::string& dbfPath, const std::string& cdxPath, std::string* why) {
  dbfread::Table table;
  std::string reason;
  if (!dbfread::Read(dbfPath, &table, &reason)) return cdxcheck::detail::Fail(why, "table: " + reason);
  if (!cdxcheck::CheckFile(cdxPath, &reason)) return cdxcheck::detail::Fail(why, "index: " + reason);
  const std::string file = cdxcheck::ReadFile(cdxPath);
  std::vector<cdxcheck::TagInfo> tags;
  if (!cdxcheck::ListTags(file, &tags, &reason)) return cdxcheck::detail::Fail(why, "index: " + reason);
  for (const cdxcheck::TagInfo& tag : tags) {
    const std::string where = "tag " + tag.name + ": ";
    const uint32_t keyLength = cdxcheck::Get16(file, tag.header + 12);
    const bool compact = (cdxcheck::U8(file, tag.header + 14) & 32) != 0;
    const size_t exprAt = tag.header + (compact ? cdxcheck::kPage : 16);
    if (exprAt >= file.size()) return cdxcheck::detail::Fail(why, where + "no expression");
    const std::string expression(file.c_str() + exprAt, strnlen(file.c_str() + exprAt, file.size() - exprAt));
    const std::vector<int> columns = detail::PlainColumns(table, expression);
    const bool numeric = columns.size() == 1 && table.fields[size_t(columns[0])].type == 'N';
    std::vector<cdxcheck::Entry> entries;
    if (!cdxcheck::CheckTag(file, tag.header, numeric ? 0 : ' ', &entries, nullptr, &reason))
      return cdxcheck::detail::Fail(why, where + reason);
    // (key or "", record number) of the entries and of the records.
    std::vector<std::pair<std::string, uint32_t>> got, want;
    for (const cdxcheck::Entry& e : entries) got.emplace_back(columns.empty() ? std::string() : e.key, e.recno);
    for (size_t r = 0; r < table.records.size(); ++r) {
      std::string key;
      if (numeric) {
        const std::string text = detail::Trim(table.Raw(r, size_t(columns[0])));
        key = detail::NumericKey(text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr));
      } else {
        for (int f : columns) key += table.Raw(r, size_t(f));
        if (!columns.empty()) key = (key + std::string(keyLength, ' ')).substr(0, keyLength);
      }
      want.emplace_back(key, uint32_t(r + 1));
    }
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    if (got == want) continue;
    // The first record whose entry differs, for the message.
    auto byRecord = [](const auto& a, const auto& b) { return a.second < b.second; };
    std::sort(got.begin(), got.end(), byRecord);
    std::sort(want.begin(), want.end(), byRecord);
    for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
      if (i >= want.size())
        return cdxcheck::detail::Fail(why, where + "an entry for record " + std::to_string(got[i].second) +
                                               ", past the count of " + std::to_string(table.recordCount));
      if (i >= got.size() || got[i].second != want[i].second)
        return cdxcheck::detail::Fail(why, where + "no entry for record " + std::to_string(want[i].second));
      if (got[i] != want[i])
        return cdxcheck::detail::Fail(why, where + "record " + std::to_string(want[i].second) +
                                               " has an entry under another key");
    }
  }
  return true;
}

}  // namespace tablecheck
