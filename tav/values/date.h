// SQL values: CTavDate, the DATE value: a proleptic Gregorian date (year 0
// exists and is a leap year) held as a month index and a day of the month;
// its calendar functions, text and raw forms, comparisons and arithmetic
// with year-month and day-time intervals; and the replaceable source of
// today's local date.
//
// Invariant: while a DATE is not NULL its month index is at most
// kTavDateMaxMonthIndex (year 65535) and its day lies within its month.
// Every setter, every arithmetic result and every record read keeps it:
// results past 31 December 65535 raise 22008, before 1 January of year 0
// 22028, and records that break it are refused.
//
// Conditions are raised with TavRaise (posted, then thrown to the innermost
// TRY level); when the raise returns, setters answer 0 with the value as
// the operation says and arithmetic gives a NULL result.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/values/datetime.h"

class CTavIntervalDT;
class CTavIntervalYM;
class CTavUcStr;

inline constexpr TavConditionCode kTavDateBadFormat = 0x2207;      // 22007 invalid datetime format
inline constexpr TavConditionCode kTavDateOverflow = 0x2208;       // 22008 datetime field overflow
inline constexpr TavConditionCode kTavDateBadCastText = 0x2212;    // 22018 invalid character value for cast
inline constexpr TavConditionCode kTavDateUnderflow = 0x221C;      // 22028 datetime field underflow
inline constexpr TavConditionCode kTavDateCannotCast = 0x379B;     // 37155 Expression cannot be cast to the specified type

// The month index of December of year 65535, the last representable month.
inline constexpr uint32_t kTavDateMaxMonthIndex = 65535u * 12u + 11u;
// Bytes of the raw date record.
inline constexpr int32_t kTavDateRecordSize = 8;

// The raw date record: 8 bytes, little-endian on the wire; as a struct in
// the machine's order, which is the same here. The client interface binds
// program variables to it.
struct TavDateRecord {
  uint16_t year;
  uint16_t month;     // 1-12
  uint16_t day;
  uint16_t reserved;  // written as 0, ignored when read
};
static_assert(sizeof(TavDateRecord) == kTavDateRecordSize);

// --- Calendar functions (also used by TIMESTAMP) ---------------------------------------

// 1 when `year` is a leap year: divisible by 400, or by 4 and not by 100
// (year 0 is one); else 0.
int16_t TavIsLeapYear(uint32_t year);
// Days of `month` (1-12) in `year`; 0 for another month.
uint16_t TavMonthLength(uint32_t year, uint32_t month);
// The day number of a date: 365 days for every year since year 0, one more
// for every leap year before its year, the days of the months before its
// month and its day; 1 January of year 0 is day 1 (1 January of year 1 is
// day 367). REQUIRES: monthIndex <= kTavDateMaxMonthIndex.
int64_t TavDateDayNumber(uint32_t monthIndex, uint16_t day);
// The date `n` days later into the outputs; n = 0 gives the date unchanged.
// A result after 31 December 65535 raises 22008 and answers 0 with the
// outputs untouched; else 1. A date outside the calendar (month index past
// year 65535, day 0 or beyond its month) raises 0xA00B when n is not 0.
int TavDateAddDays(uint32_t monthIndex, uint16_t day, uint64_t n, uint32_t* monthIndexOut, uint16_t* dayOut);
// The date `n` days earlier (5 March minus 5 days is the last day of
// February); n = 0 gives the date unchanged. A result before 1 January of
// year 0 raises 22028 and answers 0 with the outputs untouched; else 1.
// A date outside the calendar raises 0xA00B as for TavDateAddDays.
int TavDateSubtractDays(uint32_t monthIndex, uint16_t day, uint64_t n, uint32_t* monthIndexOut,
                        uint16_t* dayOut);

// --- Today -------------------------------------------------------------------------------

// A source of today's local date: year, month 1-12, day; answers 1, or 0
// when it has no date (outputs untouched).
using TavTodaySource = int (*)(uint16_t* year, uint16_t* month, uint16_t* day);
// Replaces the source that TavToday reads (tests inject a fixed date); null
// restores the operating system's local date (PlatLocalDate: TZ applies).
// Thread-safe; answers the previous source (null for the default).
TavTodaySource TavSetTodaySource(TavTodaySource source);
// Today's local date from the current source: 1 with the three fields, 0
// with the outputs untouched when the source has none or an output is null.
int TavToday(uint16_t* year, uint16_t* month, uint16_t* day);

class CTavDate : public CTavDatetime {
 public:
  // Month index 0, day 0, NULL.
  CTavDate();
  // The null flag and, when the source is not NULL, month index and day;
  // the attached object is cloned.
  CTavDate(const CTavDate& other);
  // The null flag and, when the source is not NULL, month index and day;
  // the attached object stays. Returns this object.
  CTavDate& operator=(const CTavDate& other);
  ~CTavDate() override;

  // --- Setters: 1 on success, 0 on failure ------------------------------------------
  // Checks the date (day not 0, month 1-12, day within the month, February
  // by the leap rule of `year`): on success stores it, not NULL, 1; else
  // 22007 with the value (and null flag) unchanged.
  int SetDate(uint16_t year, uint16_t month, uint16_t day);
  // 0 when NULL. Keeps month and day under the new year; a day that the
  // month lacks in that year (29 February into a common year) raises 22007
  // and changes nothing. 1.
  int SetYear(uint16_t year);
  // 0 when NULL. A month outside 1-12, or the current day beyond that
  // month's length in the current year, raises 22007; else 1.
  int SetMonth(uint16_t month);
  // 0 when NULL. A day of 0 or beyond the current month raises 22007; else 1.
  int SetDay(uint16_t day);
  // 0 for a null record (value untouched). Otherwise the value becomes
  // NULL, then SetDate of the record's year, month and day (reserved not
  // read): 1 and not NULL, or 0 and NULL.
  int SetFields(const TavDateRecord* record);
  // 0 for a null record or a NULL value; else year, month, day and a
  // reserved 0 into the record, 1.
  int GetFields(TavDateRecord* record) const;

  // --- Arithmetic: new DATE values, NULL when an operand is NULL or a
  // condition was raised; the operands never change. -----------------------------
  // Moves by the interval's signed month count, keeping the day: 22008
  // when the day does not exist in the new month (no clipping to the
  // month's end) or the year passes 65535; 22028 before January of year 0.
  CTavDate Add(const CTavIntervalYM& interval) const;
  CTavDate Subtract(const CTavIntervalYM& interval) const;
  // Moves by the interval's whole days (total seconds truncated, divided
  // by 86400; the part of a day is dropped), forward for a positive
  // interval: TavDateAddDays / TavDateSubtractDays (22008 / 22028 at the
  // calendar's ends). The qualifier is not looked at.
  CTavDate Add(const CTavIntervalDT& interval) const;
  CTavDate Subtract(const CTavIntervalDT& interval) const;
  // This date minus `other` as a copy of `templ` (qualifier, precisions):
  // the signed difference of the month indexes (the days play no part),
  // stored through the template's fitting (operator=: 22015 when it
  // exceeds the leading precision; whole years under YEAR). NULL when
  // either date is NULL or a condition was raised.
  CTavIntervalYM DifferenceYM(const CTavDate& other, const CTavIntervalYM& templ) const;
  // This date minus `other` in days as a copy of `templ`, which must be
  // INTERVAL DAY (else 0xA00B); the days go through SetFields (22015 when
  // they exceed the leading precision). NULL as for DifferenceYM.
  CTavIntervalDT DifferenceDT(const CTavDate& other, const CTavIntervalDT& templ) const;

  // --- Comparison of (month index, day); 0 when either is NULL. --------------------
  int IsGreater(const CTavDate& other) const;
  int IsGreaterEqual(const CTavDate& other) const;
  int IsEqual(const CTavDate& other) const;
  int IsLessEqual(const CTavDate& other) const;
  int IsLess(const CTavDate& other) const;
  int IsNotEqual(const CTavDate& other) const;

  // Number of whole months since January of year 0 (year * 12 + month - 1);
  // meaningful while not NULL. TIMESTAMP reads its date part's through it.
  uint32_t MonthIndex() const { return mMonthIndex; }

  // --- Operations of CTavValue -------------------------------------------------------
  // A new DATE equal to this one, owned by the caller.
  CTavValue* Clone() const override;
  // The value record: tag 0 the month index, tag 1 the day (both as longs),
  // only when not NULL; a NULL DATE writes an empty record.
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  // Tag 0 sets the month index, tag 1 the day (its low 16 bits must hold
  // it); either makes the value not NULL; an absent tag keeps its field.
  // A malformed record, or one whose result breaks the invariant (month
  // index past year 65535, a day of 0 or beyond its month), raises 0xA00C
  // with the value unchanged. 1, or 0 when the raise returned.
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;
  int32_t DatetimeCode() const override { return kTavDtDate; }
  // 10.
  int32_t DisplayLength() const override;
  // 1 for another DATE; 0 otherwise and for null.
  int IsAssignable(const CTavValue* other) const override;
  // 1 for a character value, a DATE or a TIMESTAMP (with or without zone);
  // 0 otherwise and for null.
  int IsCastable(const CTavValue* other) const override;
  // The raw date record from the value's fields (the null flag is not
  // looked at): min(8 - offset, size) bytes from byte `offset`, answering
  // their number. A null buffer, a size below 1, or an offset outside 0-7
  // copies nothing and answers 8, the record's size.
  int32_t GetData(uint8_t* buffer, int32_t offset, int32_t size) const override;
  int32_t DataSize() const override { return kTavDateRecordSize; }
  // A NULL source: NULL, 1. A character source: its text (260 bytes)
  // through SetText. A DATE: operator=, 1. A TIMESTAMP (subcodes 3, 5): its
  // date (Year, Month, Day) through SetDate. Anything else, a TIME
  // included: 37155, 0.
  int Assign(const CTavValue* source) override;
  // The text as narrow text of the active character set (15 bytes) through
  // SetText.
  int SetString(const CTavUcStr& text) override;
  // Reads at most min(size, 64) bytes (a zero byte ends the text earlier):
  // three decimal numbers, each with optional leading white space (space,
  // HT, LF, VT, FF, CR) and an optional sign, separated by single hyphens;
  // whatever follows the day is ignored. Each number must have a magnitude
  // of at most 65535 and is taken modulo 2^16 ("-1" is 65535). Fewer than
  // three numbers, or one out of range, raise 22018 with the value
  // unchanged; a date that SetDate refuses raises 22007 and then 22018.
  int SetText(const char* text, int32_t size) override;
  // GetText into 15 bytes as a string of the active character set; 0 when
  // NULL or for a null `out`.
  int GetString(CTavUcStr* out) const override;
  // "YYYY-MM-DD" (four year digits at least, five above 9999), cut to
  // size - 1 characters and ended with a zero byte; 1. NULL writes a zero
  // byte and answers 0. A null buffer or a size below 1 writes nothing, 0.
  int GetText(char* buffer, int32_t size) const override;
  // "DATE"; 1.
  int PrintType(CTavUcStr* out) const override;
  // DATE 'YYYY-MM-DD', 1; a NULL value writes "null" and answers 0.
  int PrintLiteral(CTavUcStr* out) const override;

  // --- Operations of CTavDatetime ------------------------------------------------------
  uint16_t Year() const override;
  uint16_t Month() const override;
  uint16_t Day() const override;
  // DATE has no time of day: 0.
  uint16_t Hour() const override { return 0; }
  uint16_t Minute() const override { return 0; }
  double Second() const override { return 0.0; }

 private:
  // -1, 0 or 1 of (month index, day); REQUIRES: neither is NULL.
  int Compare(const CTavDate& other) const;
  // The date moved by a signed month count (Add and Subtract of a
  // year-month interval).
  CTavDate MoveMonths(int64_t months) const;
  // The date moved by whole days, forward when `forward`.
  CTavDate MoveDays(uint64_t days, bool forward) const;

  uint32_t mMonthIndex;  // year * 12 + month - 1
  uint16_t mDay;         // 1 to the month's length while not NULL
};

// interval + DATE: date.Add(interval).
CTavDate operator+(const CTavIntervalYM& interval, const CTavDate& date);
// INTERVAL DAY + DATE: the date moved by the interval's signed day count
// (GetLong). Any other qualifier raises 0xA00B and gives NULL.
CTavDate operator+(const CTavIntervalDT& interval, const CTavDate& date);
