// SQL values: CTavTimestamp, the TIMESTAMP(p) and TIMESTAMP(p) WITH TIME
// ZONE value: a DATE part holding the local date and a TIME part holding the
// time of day in universal time with precision, flag and displacement.
//
// Invariants: while the timestamp is not NULL both parts are not NULL. Arithmetic works in local time and carries whole days into the
// date. Comparisons and day-time differences work on the instant, the
// (universal date, universal seconds) pair: the date part is the local date,
// so a displacement that moves the local time across midnight moves the
// universal date by one day (1994-10-05 01:00:00+02:00 is 1994-10-04 23:00
// universal). The records keep the parts as they are held.
#pragma once

#include <cstdint>

#include "tav/values/date.h"
#include "tav/values/datetime.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/time.h"

class CTavUcStr;

// Bytes of the raw timestamp record.
inline constexpr int32_t kTavTimestampRecordSize = 32;

// The raw timestamp record: the raw time record at offset 0, the raw date
// record at offset 24; little-endian.
struct TavTimestampRecord {
  TavTimeRecord time;
  TavDateRecord date;
};
static_assert(sizeof(TavTimestampRecord) == kTavTimestampRecordSize);

class CTavTimestamp : public CTavDatetime {
 public:
  // A NULL TIME(6) part and a NULL DATE part; NULL.
  CTavTimestamp();
  // The time part with precision p (above 6 gives 6).
  explicit CTavTimestamp(unsigned p);
  // The time part CTavTime(zone): WITH TIME ZONE, precision 0, the
  // displacement kept only when valid.
  explicit CTavTimestamp(const CTavIntervalDT& zone);
  // The time part CTavTime(p, zone).
  CTavTimestamp(unsigned p, const CTavIntervalDT& zone);
  // Both parts, the null flag; the attached object is cloned.
  CTavTimestamp(const CTavTimestamp& other);
  // Copies the null flag; when the source is not NULL assigns the date part
  // and the time part (CTavTime::operator=: this precision and flag stay; a
  // rounding to this precision that reaches midnight moves the date one day
  // on, raising 22008 past 65535-12-31). Returns this object.
  CTavTimestamp& operator=(const CTavTimestamp& other);
  // A NULL date makes the timestamp NULL. Otherwise the date part takes it;
  // a timestamp that was NULL gets local midnight (SetTime(0, 0, 0.0)).
  CTavTimestamp& operator=(const CTavDate& date);
  // A NULL time makes the timestamp NULL. Otherwise the time part takes it
  // (CTavTime::operator=); a timestamp that was NULL gets today's local date
  // (TavToday: 0xA00C when the source has none, the timestamp unchanged).
  CTavTimestamp& operator=(const CTavTime& time);
  ~CTavTimestamp() override;

  // --- Setters: 1 on success, 0 on failure; a failure changes nothing -------------
  // The date as CTavDate::SetDate (22007), then the time as CTavTime::SetTime
  // (22007); not NULL. A time rounded up to midnight moves the date on.
  int SetTimestamp(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, double seconds);
  // The date part takes `date`, the time part `time`; the timestamp is not
  // NULL when both are not NULL, else it is NULL. 1.
  int SetDateTime(const CTavDate& date, const CTavTime& time);
  // The date part's CTavDate::SetYear / SetMonth / SetDay; 0 when NULL.
  int SetYear(uint16_t year);
  int SetMonth(uint16_t month);
  int SetDay(uint16_t day);
  // The time part's CTavTime::SetHour / SetMinute / SetSecond; 0 when NULL.
  // Seconds rounded up to midnight move the date on.
  int SetHour(uint16_t hour);
  int SetMinute(uint16_t minute);
  int SetSecond(double seconds);
  // The time part's CTavTime::SetTimeZone (the local date and time stay)
  // and CTavTime::SetWithTimeZone.
  int SetTimeZone(const CTavIntervalDT& zone);
  void SetWithTimeZone(int flag);
  // 0 for a null record (value untouched). Otherwise the timestamp becomes
  // NULL; CTavDate::SetFields with the date record, then CTavTime::SetFields
  // with the time record: 1 and not NULL, or 0 and NULL.
  int SetFields(const TavTimestampRecord* record);
  // 0 for a null record or a NULL timestamp; else both parts' records, 1.
  int GetFields(TavTimestampRecord* record) const;
  // The time part's displacement.
  const CTavIntervalDT& TimeZone() const { return mTime.TimeZone(); }
  const CTavDate& DatePart() const { return mDate; }
  const CTavTime& TimePart() const { return mTime; }

  // --- Arithmetic: new TIMESTAMP(6) values, NULL when an operand is NULL or
  // a condition was raised; the operands never change. -----------------------------
  // The local time moved by the interval, whole days carried into the date
  // (TavDateAddDays / TavDateSubtractDays: 22008 / 22028 at the calendar's
  // ends); the seconds rounded to 6 places; the displacement copied, flag 0.
  CTavTimestamp Add(const CTavIntervalDT& interval) const;
  CTavTimestamp Subtract(const CTavIntervalDT& interval) const;
  // The date moved by the interval's signed months, keeping the day (22008
  // when the month lacks it or the year passes 65535, 22028 before January
  // of year 0); the time part copied.
  CTavTimestamp Add(const CTavIntervalYM& interval) const;
  CTavTimestamp Subtract(const CTavIntervalYM& interval) const;
  // CTavDate::DifferenceYM of the date parts as held: the signed difference
  // of the month indexes into a copy of `templ`.
  CTavIntervalYM DifferenceYM(const CTavTimestamp& other, const CTavIntervalYM& templ) const;
  // This instant minus `other`'s as a copy of `templ`, counted in the unit
  // of the qualifier's last field (whole days, hours or minutes of each
  // instant, or seconds with the fraction) and split into its fields. More
  // than 65535 days between the instants, a field above 65535 or whole
  // seconds beyond 32 bits raise 22015, as does a leading field beyond the
  // template's precision (SetFields; inner fields 22014). A qualifier that
  // is not day-time gives the NULL copy without a condition.
  CTavIntervalDT DifferenceDT(const CTavTimestamp& other, const CTavIntervalDT& templ) const;

  // --- Comparison of the instants: the universal dates first, the times
  // (CTavTime's tolerance) only when they are equal; 0 when either is NULL. ----
  int IsGreater(const CTavTimestamp& other) const;
  int IsGreaterEqual(const CTavTimestamp& other) const;
  int IsEqual(const CTavTimestamp& other) const;
  int IsLessEqual(const CTavTimestamp& other) const;
  int IsLess(const CTavTimestamp& other) const;
  int IsNotEqual(const CTavTimestamp& other) const;

  // The day number (TavDateDayNumber) of the universal date; meaningful
  // while not NULL.
  int64_t UniversalDayNumber() const;

  // --- Operations of CTavValue ----------------------------------------------------
  // A new TIMESTAMP equal to this one, owned by the caller.
  CTavValue* Clone() const override;
  // The value record: tag 0 the date part's record, tag 1 the time part's
  // (written against TIME's defaults), both when not NULL. A NULL timestamp
  // writes tag 1 only when its precision is not 6 or it has the flag, so a
  // NULL TIMESTAMP(6) writes an empty record and other types keep theirs.
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  // Tag 0 to the date part, tag 1 to the time part (read against TIME's
  // defaults, precision 0 and no flag); the timestamp is not NULL when a
  // part arrives not NULL. A part's refusal, or a record that leaves one
  // part NULL and the other not, raises 0xA00C with the value unchanged. 1.
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;
  // 5 with the time part's flag, else 3.
  int32_t DatetimeCode() const override;
  int32_t TimestampPrecision() const override { return mTime.TimePrecision(); }
  // 19; p + 20 when p is not 0; 6 more with the flag.
  int32_t DisplayLength() const override;
  // 1 for a TIMESTAMP (with or without zone); 0 otherwise and for null.
  int IsAssignable(const CTavValue* other) const override;
  // 1 for a character value or any datetime; 0 otherwise and for null.
  int IsCastable(const CTavValue* other) const override;
  // The raw timestamp record: min(32 - offset, size) bytes from byte
  // `offset`, answering their number. A null buffer, a size below 1, or an
  // offset outside 0-31 copies nothing and answers 32.
  int32_t GetData(uint8_t* buffer, int32_t offset, int32_t size) const override;
  int32_t DataSize() const override { return kTavTimestampRecordSize; }
  // A NULL source: NULL, 1. A character source: its text (260 bytes)
  // through SetText. A DATE: that date at local midnight. A TIME: that time
  // on today's local date (TavToday). A TIMESTAMP: operator=. 1. Anything
  // else: 37155, 0.
  int Assign(const CTavValue* source) override;
  // The text as narrow text of the active character set (63 bytes) through
  // SetText.
  int SetString(const CTavUcStr& text) override;
  // Date, blank, time: the first blank within the size (or before a zero
  // byte) splits the text, the time after it read by CTavTime::SetText, the
  // date up to it by CTavDate::SetText. No blank, or a blank as the last
  // character, raises 22018; the parts' conditions otherwise. Nothing
  // changes unless both parts are accepted.
  int SetText(const char* text, int32_t size) override;
  // GetText into 63 bytes as a string of the active character set; 0 when
  // NULL or for a null `out`.
  int GetString(CTavUcStr* out) const override;
  // The date's text, a blank, the time's text, cut to size - 1 characters
  // (nothing raised) and ended with a zero byte; 1. NULL writes a zero byte
  // and answers 0; a null buffer or size below 1 writes nothing, 0.
  int GetText(char* buffer, int32_t size) const override;
  // "TIMESTAMP", "(p)" when p is not 6, " WITH TIME ZONE" with the flag; 1.
  int PrintType(CTavUcStr* out) const override;
  // TIMESTAMP 'text', 1; a NULL value writes "null" and answers 0.
  int PrintLiteral(CTavUcStr* out) const override;

  // --- Operations of CTavDatetime: the parts' answers (local), 0 when NULL ---------
  uint16_t Year() const override;
  uint16_t Month() const override;
  uint16_t Day() const override;
  uint16_t Hour() const override;
  uint16_t Minute() const override;
  double Second() const override;

 private:
  // -1, 0 or 1 of the instants; REQUIRES: neither is NULL.
  int Compare(const CTavTimestamp& other) const;
  // The body of operator= of a timestamp: 1, or 0 with this unchanged when
  // the rounding carry passed the calendar's end.
  int AssignTimestamp(const CTavTimestamp& other);
  // Moves `date` by `days` (either sign); 0 after 22008 / 22028.
  static int MoveDate(CTavDate* date, int64_t days);
  // The body of Add and Subtract of a day-time interval.
  CTavTimestamp MoveDT(const CTavIntervalDT& interval, bool negate) const;
  // The record items, for the sizing and the writing pass alike.
  void WriteItems(CTavMessage& m);

  CTavTime mTime;  // time of day (universal), precision, flag, displacement
  CTavDate mDate;  // the local date
};

// interval + TIMESTAMP: timestamp.Add(interval).
CTavTimestamp operator+(const CTavIntervalDT& interval, const CTavTimestamp& timestamp);
CTavTimestamp operator+(const CTavIntervalYM& interval, const CTavTimestamp& timestamp);
