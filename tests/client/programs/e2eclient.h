// Shared helpers of the end-to-end client programs: texts in and out of
// CTavUcStr, decimal formatting without the C locale, and the report of a
// failed client operation (its conditions, on standard error).
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tav/client/clientobj.h"
#include "tav/foundation/ucstr.h"

namespace e2eclient {

inline CTavUcStr Wide(const std::string& text) {
  CTavUcStr out;
  out.Assign(text.c_str());
  return out;
}

// ASCII of `text`; other characters become '?'.
inline std::string Narrow(const CTavUcStr& text) {
  std::string out;
  for (int32_t i = 0; i < text.Length(); ++i) {
    const char16_t c = text.Text()[i];
    out += c < 128 ? static_cast<char>(c) : '?';
  }
  return out;
}

inline std::string Decimal(int64_t n) {
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
  return std::string(buffer, end);
}

// Shortest text that reads back as `d` (std::to_chars: no locale).
inline std::string Decimal(double d) {
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
  return std::string(buffer, end);
}

// "<what> failed:" and each condition code held by `object`, most recent
// first, with its message; answers 1 (the programs' failure status).
inline int Failed(const char* what, CTavClientObj& object) {
  std::string line = std::string(what) + " failed:";
  const int32_t n = object.ConditionCount();
  for (int32_t i = 0; i < n; ++i) {
    line += " " + Decimal(int64_t(object.ConditionCode(i)));
    if (const CTavUcStr* message = object.ConditionMessage(i)) line += " (" + Narrow(*message) + ")";
  }
  fprintf(stderr, "%s\n", line.c_str());
  return 1;
}

// The most recent condition code held by `object`, 0 when none.
inline int32_t LastCode(CTavClientObj& object) {
  return object.ConditionCount() > 0 ? object.ConditionCode(0) : 0;
}

// Usage text and status 2.
inline int Usage(const char* text) {
  fprintf(stderr, "usage: %s\n", text);
  return 2;
}

}  // namespace e2eclient

namespace e2eclient {

// The rows the end-to-end programs insert into PARTS, k = 1..count: the
// reader and the test compute the same values from k.
struct PartRow {
  std::string partno;  // "E2E" and k in five digits: 8 characters, the column's width
  std::string name;
  double price = 0;  // two decimals at most, exact in the column's N(10,2)
  int32_t qty = 0;
  bool addedNull = false;  // every third row has no date
  uint16_t year = 0, month = 0, day = 0;
};

inline PartRow RowOf(int32_t k) {
  PartRow row;
  std::string digits = Decimal(int64_t(k));
  row.partno = "E2E" + std::string(5 - digits.size(), '0') + digits;
  row.name = "e2e part " + digits;
  row.price = k % 2 ? k * 1.25 : -(k * 0.5);
  row.qty = k * 10;
  row.addedNull = k % 3 == 0;
  if (!row.addedNull) {
    row.year = 2026;
    row.month = uint16_t(1 + (k - 1) / 28 % 12);
    row.day = uint16_t(1 + (k - 1) % 28);
  }
  return row;
}

// Largest k the five digits allow.
inline constexpr int32_t kMaxRows = 99999;

// Reads a decimal count 1..kMaxRows; 0 for anything else.
inline int32_t Count(const char* text) {
  int32_t n = 0;
  auto [end, error] = std::from_chars(text, text + std::char_traits<char>::length(text), n);
  if (error != std::errc() || *end != 0 || n < 1 || n > kMaxRows) return 0;
  return n;
}

}  // namespace e2eclient
