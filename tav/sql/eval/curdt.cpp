// Expression and query evaluation: CURRENT_DATE, CURRENT_TIME and
// CURRENT_TIMESTAMP, and the clock source they read.
#include "tav/sql/eval/curdt.h"

#include <atomic>
#include <charconv>
#include <memory>

#include "platform/clock.h"
#include "tav/foundation/codes.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/guard.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/ident.h"
#include "tav/values/intervaldt.h"
#include "tav/values/time.h"
#include "tav/values/interval.h"
#include "tav/values/timestamp.h"

namespace {

std::atomic<TavClockSource> gClockSource{nullptr};

// One instant broken down in the process's local time zone.
struct LocalInstant {
  int64_t year;
  int32_t month;   // 1-12
  int32_t day;     // 1-31
  int32_t hour;
  int32_t minute;
  int32_t second;  // 0-59 (a leap second reads as 59)
  int64_t eastSeconds;  // displacement in force at the instant, east of UTC
};

// The current instant of the clock source in local time. Raises A0012 when
// the source has no instant or the time zone cannot convert it, 22008 for a
// year a DATE cannot hold; answers 0 when such a raise returns.
int ReadLocalInstant(LocalInstant* out) {
  TavClockSource source = gClockSource.load();
  int64_t seconds = 0;
  if (!(source ? source(&seconds) : PlatClockSeconds(&seconds))) return TavRaise(kTavErrInternal), 0;
  PlatLocalTime local{};
  if (!PlatLocalBreakdown(seconds, &local)) return TavRaise(kTavErrInternal), 0;
  out->year = local.year;
  out->month = local.month;
  out->day = local.day;
  out->hour = local.hour;
  out->minute = local.minute;
  out->second = local.second > 59 ? 59 : local.second;
  if (out->year < 0 || out->year > 65535) return TavRaise(kTavDateOverflow), 0;
  out->eastSeconds = local.eastSeconds;
  return 1;
}

// An INTERVAL HOUR TO MINUTE(2) displacement of `eastSeconds` (a part of a
// minute dropped), negative west of Greenwich.
int MakeDisplacement(int64_t eastSeconds, CTavIntervalDT* zone) {
  const int32_t negative = eastSeconds < 0 ? 1 : 0;
  const uint64_t magnitude = uint64_t(negative ? -eastSeconds : eastSeconds);
  if (magnitude >= 100u * 3600u) return TavRaise(kTavTimeBadZone), 0;
  return zone->SetFields(negative, 0, uint32_t(magnitude / 3600), uint32_t((magnitude % 3600) / 60), 0.0) == 1;
}

int PrintWithPrecision(CTavUcStr& out, const char* name, int32_t precision) {
  return TavGuardedPrint(out, [&] {
    out.Append(name);
    if (precision != 0) {
      char digits[16];
      const auto end = std::to_chars(digits, digits + sizeof digits - 1, precision).ptr;
      *end = '\0';
      out.Append("(");
      out.Append(digits);
      out.Append(")");
    }
    return 1;
  });
}

// A new `Node` owning a clone of `type`; the
// descriptor gets the type, nullability 1 and the function's name.
template <class Node>
CTavNode* CompileFunction(CTavColDsc* column, const CTavValue& type, const char* name) {
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    auto result = std::make_unique<Node>();
    result->SetValue(type.Clone());
    if (column) {
      column->Clear();
      column->SetType(&type);
      column->SetNullable(1);
      column->SetName(CTavIdent(name));
    }
    return result.release();
  });
}

}  // namespace

TavClockSource TavSetClockSource(TavClockSource source) { return gClockSource.exchange(source); }

// --- CTavNodeCurrentDate ------------------------------------------------------------

CTavNodeCurrentDate* CTavNodeCurrentDate::Clone() const { return new CTavNodeCurrentDate(); }

int32_t CTavNodeCurrentDate::Kind() { return kTavKindCurrentDate; }

int CTavNodeCurrentDate::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("CURRENT_DATE");
    return 1;
  });
}

CTavNode* CTavNodeCurrentDate::CompileValue(CTavColDsc* column, CTavExecContext*, CTavCompileContext*) {
  const CTavDate type;
  return CompileFunction<CTavNodeCurrentDate>(column, type, "CURRENT_DATE");
}

CTavValue* CTavNodeCurrentDate::Evaluate(CTavExecContext*) {
  auto* value = dynamic_cast<CTavDate*>(Value());
  if (!value) return TavRaiseNotSupported(), nullptr;
  LocalInstant now{};
  if (!ReadLocalInstant(&now)) return nullptr;
  if (!value->SetDate(uint16_t(now.year), uint16_t(now.month), uint16_t(now.day))) return nullptr;
  return value;
}

// --- CTavNodeCurrentTime ------------------------------------------------------------

CTavNodeCurrentTime* CTavNodeCurrentTime::Clone() const {
  auto* copy = new CTavNodeCurrentTime();
  copy->mPrecision = mPrecision;
  return copy;
}

int32_t CTavNodeCurrentTime::Kind() { return kTavKindCurrentTime; }

int CTavNodeCurrentTime::Print(CTavUcStr& out) { return PrintWithPrecision(out, "CURRENT_TIME", mPrecision); }

CTavNode* CTavNodeCurrentTime::CompileValue(CTavColDsc* column, CTavExecContext*, CTavCompileContext*) {
  CTavTime type(6u);
  type.SetWithTimeZone(1);
  return CompileFunction<CTavNodeCurrentTime>(column, type, "CURRENT_TIME");
}

CTavValue* CTavNodeCurrentTime::Evaluate(CTavExecContext*) {
  auto* value = dynamic_cast<CTavTime*>(Value());
  if (!value) return TavRaiseNotSupported(), nullptr;
  LocalInstant now{};
  if (!ReadLocalInstant(&now)) return nullptr;
  CTavIntervalDT zone(kTavIvHourToMinute, 2);
  if (!MakeDisplacement(now.eastSeconds, &zone)) return nullptr;
  // The local time first, then the zone: SetTimeZone keeps the local time.
  CTavTime fresh(*value);
  if (!fresh.SetTime(uint16_t(now.hour), uint16_t(now.minute), double(now.second))) return nullptr;
  if (!fresh.SetTimeZone(zone)) return nullptr;
  *value = fresh;
  return value;
}

// --- CTavNodeCurrentTimestamp -------------------------------------------------------

CTavNodeCurrentTimestamp* CTavNodeCurrentTimestamp::Clone() const {
  auto* copy = new CTavNodeCurrentTimestamp();
  copy->mPrecision = mPrecision;
  return copy;
}

int32_t CTavNodeCurrentTimestamp::Kind() { return kTavKindCurrentTimestamp; }

int CTavNodeCurrentTimestamp::Print(CTavUcStr& out) {
  return PrintWithPrecision(out, "CURRENT_TIMESTAMP", mPrecision);
}

CTavNode* CTavNodeCurrentTimestamp::CompileValue(CTavColDsc* column, CTavExecContext*, CTavCompileContext*) {
  CTavTimestamp type;
  type.SetWithTimeZone(1);
  return CompileFunction<CTavNodeCurrentTimestamp>(column, type, "CURRENT_TIMESTAMP");
}

CTavValue* CTavNodeCurrentTimestamp::Evaluate(CTavExecContext*) {
  auto* value = dynamic_cast<CTavTimestamp*>(Value());
  if (!value) return TavRaiseNotSupported(), nullptr;
  LocalInstant now{};
  if (!ReadLocalInstant(&now)) return nullptr;
  CTavIntervalDT zone(kTavIvHourToMinute, 2);
  if (!MakeDisplacement(now.eastSeconds, &zone)) return nullptr;
  CTavTimestamp fresh(*value);
  if (!fresh.SetTimestamp(uint16_t(now.year), uint16_t(now.month), uint16_t(now.day), uint16_t(now.hour),
                          uint16_t(now.minute), double(now.second)))
    return nullptr;
  if (!fresh.SetTimeZone(zone)) return nullptr;
  *value = fresh;
  return value;
}
