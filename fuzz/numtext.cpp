// Fuzz target: the number and datetime text readers over arbitrary text:
// the strict number parsers (narrow and UTF-16), SetText of every numeric
// and datetime value class and of the interval classes with each
// qualifier, and the FoxPro driver's date-text reader in every date format.
// Input: byte 0 picks precision, scale and qualifier; the rest is the text.
// A value that took the text must give a text of its own that it takes
// again, giving the same text (or, for numbers held as doubles, a value
// next to it; FLOAT(p) aside).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "drivers/fox/dates.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/float.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"
#include "tav/values/value.h"

namespace {

// How a value's own text must read back.
enum class Check {
  kText,  // as a value of that same text
  // As the same text, or as a value within a few units of the 16th digit:
  // DOUBLE keeps 16 significant digits in its text, so a double that needs
  // 17 may read back as its neighbour, and so may exact numbers beyond 16
  // digits, which are held as doubles too.
  kNear,
  kNone,  // FLOAT(p) drops the digits after its p
};

// Sets `value` from the text; when it took it, its own text must read back
// as `check` says.
void RoundTrip(CTavValue& value, const char* text, int32_t size, Check check) {
  TavTry(
      [&] {
        if (value.SetText(text, size) != 1 || value.IsNull() || check == Check::kNone) return 0;
        char own[260] = {};
        if (value.GetText(own, int32_t(sizeof own)) != 1) return 0;
        std::unique_ptr<CTavValue> again(static_cast<CTavValue*>(value.Clone()));
        if (again->SetText(own, int32_t(sizeof own)) != 1) __builtin_trap();
        char second[260] = {};
        if (again->GetText(second, int32_t(sizeof second)) != 1) __builtin_trap();
        if (std::strcmp(own, second) == 0) return 0;
        if (check != Check::kNear) __builtin_trap();
        double first = 0;
        double next = 0;
        if (value.GetDouble(&first) != 1 || again->GetDouble(&next) != 1) __builtin_trap();
        if (std::fabs(first - next) > 1e-14 * std::max(std::fabs(first), std::fabs(next))) __builtin_trap();
        return 0;
      },
      [](TavConditionCode) { return 0; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const uint8_t pick = data[0];
  const char* text = reinterpret_cast<const char*>(data + 1);
  const int32_t length = int32_t(size - 1);

  // The parsers never read past the length and consume at most that much.
  int32_t consumed = -1;
  TavParseInt32(text, length, 2 + pick % 35, &consumed);
  if (consumed < 0 || consumed > length) __builtin_trap();
  TavParseDouble(text, length, &consumed);
  if (consumed < 0 || consumed > length) __builtin_trap();
  std::vector<char16_t> wide;
  for (int32_t i = 0; i + 1 < length; i += 2) wide.push_back(char16_t(uint8_t(text[i]) | uint8_t(text[i + 1]) << 8));
  const int32_t units = int32_t(wide.size());
  TavParseInt32(wide.data(), units, 10, &consumed);
  if (consumed < 0 || consumed > units) __builtin_trap();
  TavParseDouble(wide.data(), units, &consumed);
  if (consumed < 0 || consumed > units) __builtin_trap();

  // SetText reads a buffer of `size` bytes: a copy with its zero.
  std::vector<char> buffer(text, text + length);
  buffer.push_back('\0');
  const int32_t bytes = int32_t(buffer.size());
  const uint32_t precision = 1 + pick % 40;
  const uint32_t scale = (pick >> 3) % (precision + 1);
  const uint32_t fraction = pick % 10;
  CTavInteger integer;
  CTavSmallint smallint;
  CTavDecimal decimal(precision, scale);
  CTavNumeric numeric(precision, scale);
  CTavDouble real;
  CTavFloat approx(precision);
  CTavDate date;
  CTavTime time(fraction);
  CTavTimestamp timestamp(fraction);
  CTavIntervalYM ym(1 + int32_t(pick % 2 == 0 ? 0 : 1), 1 + pick % 9);
  CTavIntervalYM yearToMonth(kTavIvYearToMonth, 1 + pick % 9);
  CTavIntervalDT dt(kTavIvDay + int32_t(pick % 11), 1 + pick % 9, fraction);
  CTavValue* values[] = {&integer, &smallint, &decimal, &numeric,     &real, &approx, &date,
                         &time,    &timestamp, &ym,     &yearToMonth, &dt};
  for (CTavValue* v : values) {
    const bool held = v == &real || v == &decimal || v == &numeric;
    RoundTrip(*v, buffer.data(), bytes, v == &approx ? Check::kNone : held ? Check::kNear : Check::kText);
  }

  // The driver's date text in every format code, century on and off.
  CTavUcStr wideText;
  TavTry(
      [&] {
        wideText.Assign(buffer.data(), length, nullptr);
        for (int32_t format = 0; format < 16; ++format) {
          const int32_t day = TavFoxParseDate(wideText, format);
          // Years above 9999 are left to the formatters, which refuse them.
          if (day != 0 && day < kTavFoxFirstDay) __builtin_trap();
        }
        return 0;
      },
      [](TavConditionCode) { return 0; });
  return 0;
}
