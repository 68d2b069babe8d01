// SQL values: CTavTime, the TIME(p) and TIME(p) WITH TIME ZONE value: a time
// of day held in universal time beside its time-zone displacement (an
// INTERVAL HOUR TO MINUTE(2)); setters take local time, readers give it back.
//
// Invariants while a TIME is not NULL: the universal seconds lie in
// [0, 86400) and are rounded to the precision p (0-6); the displacement,
// when not NULL, is a whole number of minutes within -12:59 to +13:00. Every
// store rounds the local time first (an exact half rounds down) and wraps a
// result of 24:00:00 to 00:00:00, reporting that day carry to TIMESTAMP.
//
// Conditions are raised with TavRaise (posted, then thrown to the innermost
// TRY level); when the raise returns, setters answer 0 with the value
// unchanged and arithmetic gives a NULL result.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/values/datetime.h"
#include "tav/values/intervaldt.h"

class CTavTimestamp;
class CTavUcStr;

inline constexpr TavConditionCode kTavTimeBadZone = 0x2209;      // 22009 invalid time zone displacement value
inline constexpr TavConditionCode kTavTimeNotZone = 0x370B;      // 37011 not a time zone interval

// Bytes of the raw time record.
inline constexpr int32_t kTavTimeRecordSize = 24;
// Largest fractional seconds precision.
inline constexpr uint32_t kTavTimeMaxPrecision = 6;

// The raw time record: 24 bytes, little-endian on the wire; as a struct in
// the machine's order, which is the same here. Hour, minute and seconds are
// local time. The client interface binds program variables to it.
struct TavTimeRecord {
  double seconds;       // seconds within the minute, with their fraction
  int32_t zoneSign;     // 1 when the displacement is negative, else 0
  int32_t zoneHours;
  int32_t zoneMinutes;
  uint16_t hour;        // 0-23
  uint16_t minute;      // 0-59
};
static_assert(sizeof(TavTimeRecord) == kTavTimeRecordSize);

// 1 when `zone` is a displacement a TIME may hold: not NULL, HOUR TO MINUTE
// (code 11), and within -12:59 to +13:00 (magnitude at most 779 minutes, or
// exactly 780 and not negative; a part of a minute is not counted). Else 0.
int TavIsValidTimeZone(const CTavIntervalDT& zone);

class CTavTime : public CTavDatetime {
 public:
  // Precision 0, flag 0, a NULL INTERVAL HOUR TO MINUTE(2) displacement; NULL.
  CTavTime();
  // The same with precision p (above 6 gives 6).
  explicit CTavTime(unsigned p);
  // WITH TIME ZONE, precision 0; the displacement is a copy of `zone` when
  // TavIsValidTimeZone accepts it, else it stays NULL (nothing raised). NULL.
  explicit CTavTime(const CTavIntervalDT& zone);
  // The same with precision p (at most 6).
  CTavTime(unsigned p, const CTavIntervalDT& zone);
  // Precision, seconds, null flag, displacement and flag; the attached
  // object is cloned.
  CTavTime(const CTavTime& other);
  // Copies the null flag; when the source is not NULL also its displacement
  // and its seconds, re-rounded to this precision when the two differ (a
  // rounding up to 24:00:00 wraps to 00:00:00). This precision and flag
  // stay. Returns this object.
  CTavTime& operator=(const CTavTime& other);
  ~CTavTime() override;

  // --- Setters: 1 on success, 0 on failure ---------------------------------------
  // Requires hour <= 23, minute <= 59 and 0 <= seconds < 60 (NaN fails),
  // else 22007 with the value unchanged. The local time is rounded to p,
  // converted to universal time with the current displacement and stored;
  // not NULL.
  int SetTime(uint16_t hour, uint16_t minute, double seconds);
  // An hour above 23 raises 22007 (NULL or not); 0 when NULL; else the local
  // time gets the hour, keeping minutes and seconds; 1.
  int SetHour(uint16_t hour);
  // A minute above 59 raises 22007; 0 when NULL; else as SetHour.
  int SetMinute(uint16_t minute);
  // Seconds outside [0, 60) (NaN included) raise 22007; 0 when NULL; else
  // the seconds within the minute are replaced, rounded to p; 1.
  int SetSecond(double seconds);
  // A NULL zone answers 0 and changes nothing. A qualifier other than HOUR
  // TO MINUTE raises 37011; hours beyond two digits raise 22015; a zone
  // outside -12:59 to +13:00 raises 22009; nothing changes then. Otherwise
  // a value that is not NULL keeps its local time of day (its universal
  // seconds are re-expressed) and the displacement becomes the zone. The
  // flag is not touched. 1.
  int SetTimeZone(const CTavIntervalDT& zone);
  // 1 sets the WITH TIME ZONE flag, any other argument clears it.
  void SetWithTimeZone(int flag);
  // 0 for a null record (value untouched). Otherwise the value becomes
  // NULL; the record's hour, minute and seconds are checked as by SetTime
  // (22007); its zone (hours, minutes, sign: any sign word but 0 is
  // negative) as by SetHour/SetMinute of an INTERVAL HOUR TO MINUTE(2)
  // (22015) and by SetTimeZone (22009). On success the local time under
  // that zone is stored, not NULL, 1; else the value stays NULL, 0.
  int SetFields(const TavTimeRecord* record);
  // 0 for a null record or a NULL value; else local hour, minute, seconds
  // and the displacement's hours, minutes and sign (zeros when it is NULL).
  int GetFields(TavTimeRecord* record) const;
  // The displacement (NULL when the value has none).
  const CTavIntervalDT& TimeZone() const { return mZone; }

  // --- Arithmetic: new TIME(6) values, NULL when an operand is NULL or a
  // condition was raised; the operands never change. ------------------------------
  // This time moved by the interval, wrapped into one day (whole days fall
  // away), rounded to 6 places; the displacement is copied, the flag is 0.
  // An interval whose qualifier has a DAY field raises 0xA00B.
  CTavTime Add(const CTavIntervalDT& interval) const;
  CTavTime Subtract(const CTavIntervalDT& interval) const;
  // This time minus `other` in universal seconds, as a copy of `templ`
  // (qualifier and precisions unchanged, no field tested): the sign and the
  // magnitude of the difference. NULL when either is NULL.
  CTavIntervalDT Difference(const CTavTime& other, const CTavIntervalDT& templ) const;

  // --- Comparison of universal seconds a and b with the tolerance
  // t = 0.5 x 10^-q, q the larger precision: equal when |a - b| < t. 0 when
  // either is NULL. --------------------------------------------------------------
  int IsGreater(const CTavTime& other) const;
  int IsGreaterEqual(const CTavTime& other) const;
  int IsEqual(const CTavTime& other) const;
  int IsLessEqual(const CTavTime& other) const;
  int IsLess(const CTavTime& other) const;
  int IsNotEqual(const CTavTime& other) const;

  // The universal seconds since midnight (meaningful while not NULL).
  double UniversalSeconds() const { return mSeconds; }
  // Sets the stored form at once, as UniversalSeconds and TimeZone read it
  // (the row list's packed records): not NULL, no rounding, flag kept.
  // REQUIRES: 0 <= seconds < 86400, already rounded to this precision; a
  // zone of HOUR TO MINUTE(2) or NULL.
  void SetStored(double seconds, const CTavIntervalDT& zone) {
    mSeconds = seconds;
    mZone = zone;
    SetNotNull();
  }
  // The displacement in signed seconds; 0 when it is NULL.
  double ZoneSeconds() const;
  int WithTimeZone() const { return mWithZone; }

  // --- Operations of CTavValue ----------------------------------------------------
  // A new TIME equal to this one, owned by the caller.
  CTavValue* Clone() const override;
  // The value record: tag 0 the precision (when not 0), tag 1 the flag
  // (when not 0), tag 2 the universal seconds and tag 3 the displacement's
  // own record (both when not NULL). A NULL TIME keeps its type this way.
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  // Tag 0 sets the precision, 1 the flag, 2 the seconds (and makes the value
  // not NULL), 3 the displacement; absent tags keep their fields. A record
  // this class could not have written (precision above 6, a flag other than
  // 0 or 1, seconds NaN, infinite, negative or 86400 and more, a
  // displacement that TavIsValidTimeZone refuses or that is not HOUR TO
  // MINUTE(2)) raises 0xA00C with the value unchanged. 1.
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;
  // 4 with the WITH TIME ZONE flag, else 2.
  int32_t DatetimeCode() const override { return mWithZone ? kTavDtTimeTz : kTavDtTime; }
  int32_t TimePrecision() const override { return int32_t(mPrecision); }
  // 8; p + 9 when p is not 0; 6 more with the flag.
  int32_t DisplayLength() const override;
  // 1 for a TIME (with or without zone); 0 otherwise and for null.
  int IsAssignable(const CTavValue* other) const override;
  // 1 for a character value, a TIME or a TIMESTAMP (with or without zone);
  // 0 otherwise and for null.
  int IsCastable(const CTavValue* other) const override;
  // The raw time record from the value's fields: min(24 - offset, size)
  // bytes from byte `offset`, answering their number. A null buffer, a size
  // below 1, or an offset outside 0-23 copies nothing and answers 24.
  int32_t GetData(uint8_t* buffer, int32_t offset, int32_t size) const override;
  int32_t DataSize() const override { return kTavTimeRecordSize; }
  // A NULL source: NULL, 1. A character source: its text (260 bytes)
  // through SetText. A TIME: operator=; a TIMESTAMP: operator= from its
  // time part; 1. Anything else, a DATE included: 37155, 0.
  int Assign(const CTavValue* source) override;
  // The text as narrow text of the active character set (32 bytes) through
  // SetText.
  int SetString(const CTavUcStr& text) override;
  // Reads at most min(size, 64) bytes (a zero byte ends the text earlier).
  // From the first '+' or '-' on, the text is the zone, read as an INTERVAL
  // HOUR TO MINUTE text (its conditions; 22009 outside -12:59 to +13:00).
  // The time is hour ':' minute ':' seconds: each number after optional
  // white space; hour and minute at most two characters, sign included;
  // seconds a decimal number with optional sign, fraction and exponent;
  // whatever follows is ignored. Fewer than three numbers raise 22018; a
  // time SetTime refuses raises 22007, then 22018. The time is the local
  // time under the text's zone (or the current displacement when the text
  // has none). Nothing changes unless both parts are accepted.
  int SetText(const char* text, int32_t size) override;
  // GetText into 32 bytes as a string of the active character set; 0 when
  // NULL or for a null `out`.
  int GetString(CTavUcStr* out) const override;
  // "HH:MM:SS", with the fraction (p places at most, trailing zeros removed)
  // when p is not 0 and the seconds have one, then with the flag and a
  // displacement "+HH:MM" or "-HH:MM". Cut to size - 1 characters (22001
  // posted as a warning when cut) and ended with a zero byte; 1. NULL
  // writes a zero byte and answers 0; a null buffer or size below 1 writes
  // nothing, 0.
  int GetText(char* buffer, int32_t size) const override;
  // "TIME", "(p)" when p is not 0, " WITH TIME ZONE" with the flag; 1.
  int PrintType(CTavUcStr* out) const override;
  // TIME 'text', 1; a NULL value writes "null" and answers 0.
  int PrintLiteral(CTavUcStr* out) const override;

  // --- Operations of CTavDatetime: local time; 0 when NULL ------------------------
  uint16_t Year() const override { return 0; }
  uint16_t Month() const override { return 0; }
  uint16_t Day() const override { return 0; }
  // The fields of the local time rounded to p (24:00:00 reads as 00:00:00).
  uint16_t Hour() const override;
  uint16_t Minute() const override;
  double Second() const override;

 private:
  friend class CTavTimestamp;

  // Local seconds in [0, 86400) of the stored universal seconds.
  double LocalSeconds() const;
  // The local time rounded to p as whole seconds and units of 10^-p.
  void LocalFields(int64_t* whole, int64_t* fraction) const;
  // Stores local seconds `local` (0 to below 86400 + 1 unit): rounded to p,
  // wrapped when it reaches 86400, converted to universal time with the
  // current displacement; not NULL. Answers the local-day carry: 1 when
  // the rounding reached the next day, else 0.
  int StoreLocal(double local);
  // SetTime's checks (22007).
  static int CheckFields(uint16_t hour, uint16_t minute, double seconds);
  // The bodies of SetTime, operator=, SetText and SetFields that also give
  // the local-day carry to TIMESTAMP (`carry` may be null).
  int SetTimeCarry(uint16_t hour, uint16_t minute, double seconds, int* carry);
  int AssignCarry(const CTavTime& other, int* carry);
  int SetTextCarry(const char* text, int32_t size, int* carry);
  int SetFieldsCarry(const TavTimeRecord* record, int* carry);
  // SetHour (field 0), SetMinute (1) and SetSecond (2) with the carry.
  int SetLocalFieldCarry(int field, double value, int* carry);
  // -1, 0 or 1 with the comparison tolerance; REQUIRES: neither is NULL.
  int Compare(const CTavTime& other) const;
  // This time moved by signed seconds (Add and Subtract).
  CTavTime Move(const CTavIntervalDT& interval, bool negate) const;
  // The record items, for the sizing and the writing pass alike.
  void WriteItems(CTavMessage& m);

  uint16_t mPrecision;   // p, 0-6
  double mSeconds;       // universal seconds since midnight, rounded to p
  uint16_t mWithZone;    // 1 = WITH TIME ZONE
  CTavIntervalDT mZone;  // HOUR TO MINUTE(2); NULL = no displacement
};

// interval + TIME: time.Add(interval).
CTavTime operator+(const CTavIntervalDT& interval, const CTavTime& time);
