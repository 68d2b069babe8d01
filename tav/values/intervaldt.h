// SQL values: the day-time intervals (INTERVAL DAY ... MINUTE TO SECOND,
// qualifier codes 3-6 and 8-13). A value is one magnitude in seconds plus the
// sign flag of CTavInterval; every field is derived from the total on read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/values/interval.h"

class CTavMessage;
class CTavNum;
class CTavUcStr;

// --- Field records: the binary form GetData copies and the record setters
// read, one layout per qualifier. Machine byte order; the sign word is the
// sign flag (1 = negative); day, hour and minute words are field values as
// the field getters answer them; padding words are zero. ----------------------------

struct TavDayFields {  // DAY
  int32_t mSign;
  uint32_t mDays;
};
struct TavHourFields {  // HOUR
  int32_t mSign;
  uint32_t mHours;
};
struct TavMinuteFields {  // MINUTE
  int32_t mSign;
  uint32_t mMinutes;
};
struct TavSecondFields {  // SECOND
  double mSeconds;
  int32_t mSign;
  uint32_t mPad;
};
struct TavDayHourFields {  // DAY TO HOUR
  int32_t mSign;
  uint32_t mDays;
  uint32_t mHours;
};
struct TavDayMinuteFields {  // DAY TO MINUTE
  int32_t mSign;
  uint32_t mDays;
  uint32_t mHours;
  uint32_t mMinutes;
};
struct TavDaySecondFields {  // DAY TO SECOND
  double mSeconds;
  int32_t mSign;
  uint32_t mDays;
  uint32_t mHours;
  uint32_t mMinutes;
};
struct TavHourMinuteFields {  // HOUR TO MINUTE
  int32_t mSign;
  uint32_t mHours;
  uint32_t mMinutes;
};
struct TavHourSecondFields {  // HOUR TO SECOND
  double mSeconds;
  int32_t mSign;
  uint32_t mHours;
  uint32_t mMinutes;
  uint32_t mPad;
};
struct TavMinuteSecondFields {  // MINUTE TO SECOND
  double mSeconds;
  int32_t mSign;
  uint32_t mMinutes;
};

static_assert(sizeof(TavDayFields) == 8 && sizeof(TavHourFields) == 8 && sizeof(TavMinuteFields) == 8);
static_assert(sizeof(TavSecondFields) == 16 && sizeof(TavDayHourFields) == 12);
static_assert(sizeof(TavDayMinuteFields) == 16 && sizeof(TavDaySecondFields) == 24);
static_assert(sizeof(TavHourMinuteFields) == 12 && sizeof(TavHourSecondFields) == 24);
static_assert(sizeof(TavMinuteSecondFields) == 16);
static_assert(offsetof(TavDaySecondFields, mMinutes) == 20 && offsetof(TavHourSecondFields, mPad) == 20);

class CTavIntervalDT : public CTavInterval {
 public:
  // Conditions this class raises or posts.
  static constexpr TavConditionCode kErrAssignment = 0x2205;       // 22005 error in assignment
  static constexpr TavConditionCode kErrDivisionByZero = 0x220C;   // 22012 division by zero
  static constexpr TavConditionCode kErrIntervalFormat = 0x220E;   // 22014 invalid interval format
  static constexpr TavConditionCode kErrFieldOverflow = 0x220F;    // 22015 interval field overflow
  static constexpr TavConditionCode kErrCharacterValue = 0x2212;   // 22018 invalid character value for cast
  static constexpr TavConditionCode kErrIntervalString = 0x3706;   // 37006 wrong interval string
  static constexpr TavConditionCode kErrCannotCast = 0x379B;       // 37155 cannot be cast

  // Largest total of an arithmetic result: 999,999 days, in seconds.
  static constexpr double kMaxTotal = 86399913600.0;
  // Largest magnitude a value may hold at all. Totals above kMaxTotal are
  // stored where the overflow is only posted; this second bound keeps every
  // field a whole number of 64 bits and the text form within its buffer.
  // Beyond it a store raises 22015 (a record from a peer: 0xA00C).
  static constexpr double kMaxStored = 1e18;

  // Code 0, leading precision 4, fractional precision 0, sign 0, NULL.
  CTavIntervalDT();
  // The code; p and f through SetLeadingPrecision / SetFractionalPrecision;
  // sign 0, NULL. A year-month code (1, 2, 7) raises 0xA00B; when the raise
  // returns the object has code 0.
  explicit CTavIntervalDT(int32_t code, uint32_t p = kTavIvDefaultLeading, uint32_t f = 0);
  // Copies qualifier, precisions, sign, seconds and the null flag.
  CTavIntervalDT(const CTavIntervalDT& other);
  ~CTavIntervalDT() override;

  // Fits `source` to this qualifier: copies the null flag; a NULL source
  // stops there. The source's leading-field value (with its fraction) must
  // be below 10^p of this value, else 22015 is thrown (not posted) and the
  // seconds and sign stay. The seconds are cut down to this qualifier's end
  // field (whole days, hours or minutes; SECOND endings keep the fraction)
  // and stored with the source's sign. Qualifier and precisions stay.
  CTavIntervalDT& operator=(const CTavIntervalDT& source);
  // A NULL number makes this NULL; otherwise SetValue(number.AsDouble()).
  CTavIntervalDT& operator=(const CTavNum& number);
  CTavIntervalDT& operator=(int32_t n);

  // --- Whole-value setters (the value becomes not NULL on success) ----------------
  // A single-field interval (codes 3-6) from a signed count of its field's
  // units. Another code throws 22005 (not posted), 0. |n| >= 10^p posts
  // 22015 (with no diagnostics area: raised to the application frame) and
  // the value is stored all the same. NaN, infinity or a total above
  // kMaxStored raises 22015 and changes nothing. 1 on success.
  int SetValue(double n);
  // Magnitude |s| and sign (s < 0), qualifier untouched. |s| above kMaxTotal
  // posts 22015 as SetValue does and stores; NaN or above kMaxStored raises
  // 22015 and changes nothing.
  int SetSignedSeconds(double s);
  // All fields of the qualifier at once (fields outside it are ignored).
  // The leading field must be below 10^p (22015); the others in range,
  // hours 0-23, minutes 0-59, seconds 0-59 inclusive (22014). A leading
  // SECOND field must be 0 or more (22014). `negative` (0 or 1) becomes the
  // sign. 0 without a condition for a code that is not day-time.
  int SetFields(int32_t negative, uint32_t days, uint32_t hours, uint32_t minutes, double seconds);

  // --- Field setters: set one field, keep the others (their whole seconds;
  // a fraction of a second is dropped when lower fields are kept). A field
  // the qualifier lacks raises 0xA00B. A leading field must be below 10^p
  // (22015); hours above 23 and minutes above 59 raise 22015; non-leading
  // seconds outside 0-59 raise 22014, leading seconds 22015 when 10^p or
  // more and 22014 when negative. A failure changes nothing. The sign stays.
  int SetDay(uint32_t days);
  int SetHour(uint32_t hours);
  int SetMinute(uint32_t minutes);
  int SetSecond(double seconds);

  // --- Field getters: 0 with `out` untouched when NULL, when the qualifier
  // lacks the field or (the 32-bit ones) when the field value exceeds
  // INT32_MAX; else the field's magnitude (sign: IsNegative), 1. A leading
  // field counts whole units of the total; inner fields are hours 0-23,
  // minutes 0-59, seconds 0 to below 60 with the fraction.
  int GetDay(int32_t* out) const;
  int GetHour(int32_t* out) const;
  int GetMinute(int32_t* out) const;
  int GetSecond(double* out) const;
  // 0 when NULL, for a code that is not day-time, or when a field exceeds
  // INT32_MAX (outputs untouched); else zeroes the four field outputs,
  // writes the sign and the fields the qualifier has, 1. Null outputs are
  // skipped.
  int GetFields(int32_t* sign, int32_t* days, int32_t* hours, int32_t* minutes, double* seconds) const;

  // --- Record setters: 0 for a null record; a sign word other than 0 or 1
  // raises 0xA00B. The fields go through the field setters from the leading
  // field down; the first answer other than 1 is answered. The record is
  // applied as a whole: a failure leaves the value (sign included) as it was.
  int SetDayFields(const TavDayFields* record);
  int SetHourFields(const TavHourFields* record);
  int SetMinuteFields(const TavMinuteFields* record);
  int SetSecondFields(const TavSecondFields* record);
  int SetDayHourFields(const TavDayHourFields* record);
  int SetDayMinuteFields(const TavDayMinuteFields* record);
  int SetDaySecondFields(const TavDaySecondFields* record);
  int SetHourMinuteFields(const TavHourMinuteFields* record);
  int SetHourSecondFields(const TavHourSecondFields* record);
  int SetMinuteSecondFields(const TavMinuteSecondFields* record);

  // --- Record getters: 0 for a null record or a NULL value; else the record
  // zeroed, then filled with the sign and the fields the qualifier has, 1
  // (0 when a field value does not fit its 32-bit word).
  int GetDayFields(TavDayFields* record) const;
  int GetHourFields(TavHourFields* record) const;
  int GetMinuteFields(TavMinuteFields* record) const;
  int GetSecondFields(TavSecondFields* record) const;
  int GetDayHourFields(TavDayHourFields* record) const;
  int GetDayMinuteFields(TavDayMinuteFields* record) const;
  int GetDaySecondFields(TavDaySecondFields* record) const;
  int GetHourMinuteFields(TavHourMinuteFields* record) const;
  int GetHourSecondFields(TavHourSecondFields* record) const;
  int GetMinuteSecondFields(TavMinuteSecondFields* record) const;

  // --- Arithmetic: new values; a NULL operand gives a NULL result ----------------
  // A new INTERVAL DAY(6) TO SECOND(8) holding the signed sum / difference
  // (SetSignedSeconds: a total above kMaxTotal is posted and returned).
  CTavIntervalDT Add(const CTavIntervalDT& other) const;
  CTavIntervalDT Subtract(const CTavIntervalDT& other) const;
  // A copy of this value scaled by / divided by the number (Scale, Shrink).
  CTavIntervalDT Multiply(const CTavNum& number) const;
  CTavIntervalDT Multiply(int32_t n) const;
  CTavIntervalDT Divide(const CTavNum& number) const;
  CTavIntervalDT Divide(int32_t n) const;
  // In place: seconds x |x| (rounded down to whole seconds when the
  // fractional precision is 0); a total above kMaxTotal, or x NaN, raises
  // 22015 and changes nothing. The qualifier becomes DAY(6) TO SECOND(8);
  // the sign is 0 for a zero total, else flips for a negative x. A NULL
  // value is left alone.
  void Scale(double x);
  // The value's numeric scale (0), which the name above would hide.
  using CTavValue::Scale;
  // In place: Scale(1 / x). x equal to 0 throws 22012 (not posted) and
  // changes nothing. A NULL value is left alone (no condition).
  void Shrink(double x);
  // Flips the sign flag (also of a NULL value); answers this object.
  CTavIntervalDT& Negate();

  // --- Comparison --------------------------------------------------------------------
  // -1, 0 or 1 of the signed totals; totals closer than 0.5 x 10^-f (f the
  // larger fractional precision) are equal. 0 when either is NULL.
  int Compare(const CTavIntervalDT& other) const;
  // 0 when either operand is NULL; else the comparison's answer.
  int IsGreater(const CTavIntervalDT& other) const;
  int IsGreaterEqual(const CTavIntervalDT& other) const;
  int IsEqual(const CTavIntervalDT& other) const;
  int IsLessEqual(const CTavIntervalDT& other) const;
  int IsLess(const CTavIntervalDT& other) const;
  int IsNotEqual(const CTavIntervalDT& other) const;

  // --- Time of day: t seconds since midnight moved by this interval and
  // wrapped once into the day (86400 itself stays); a NULL interval gives t.
  // AddToSeconds: t + d; a positive interval's result above 86400 loses a
  // day, a negative one's below 0 gains one. SubtractFromSeconds: t - d; a
  // negative interval's result above 86400 loses a day, a positive one's
  // below 0 gains one.
  double AddToSeconds(double t) const;
  double SubtractFromSeconds(double t) const;

  // The stored magnitude in seconds (meaningful only while not NULL).
  double Seconds() const { return mSeconds; }

  // --- Operations of CTavIntervalQual ----------------------------------------------
  // 0 for the year-month codes (1, 2, 7), nothing changes; else stores, 1.
  int SetQualifier(int32_t code) override;

  // --- Operations of CTavValue --------------------------------------------------------
  CTavValue* Clone() const override;
  // The value record: tag 0 code (when not 0), 1 leading precision (when
  // not 4), 2 fractional precision (when not 0), 3 sign (when not NULL and
  // negative), 4 seconds (when not NULL).
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  // Reads the items found; tags 3 and 4 make the value not NULL. A record
  // that this class could not have written (a year-month or unknown code, a
  // precision above its maximum, a sign other than 0 or 1, a sign without
  // seconds, seconds negative, not finite or above kMaxStored) raises
  // 0xA00C and leaves the value unchanged. 1.
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;
  // 0 for null; 1 for a day-time interval, a character value, or a numeric
  // value when this qualifier has one field (codes 3-6); else 0.
  int IsCastable(const CTavValue* other) const override;
  // Copies from the field record of the qualifier (0 for a NULL value, a
  // code without a record, a null buffer, size < 1, or an offset that is
  // negative or at or past the record); answers the bytes copied.
  int32_t GetData(uint8_t* buffer, int32_t offset, int32_t size) const override;
  // Bytes of the field record: 8, 16, 12 ... by the code; 0 for none.
  int32_t DataSize() const override;
  // A NULL source makes this NULL (1). A numeric source fills the one field
  // of codes 3-6 from |n| (truncated to whole units except seconds) with the
  // sign of n; a day-time interval is fitted (operator=); a character
  // source's text (260 bytes) goes to SetText. Any other source, and a
  // number into a qualifier of several fields, raises 37155.
  int Assign(const CTavValue* source) override;
  // The text as narrow text in 127 bytes, then SetText.
  int SetString(const CTavUcStr& text) override;
  // Parses the text form of the qualifier (the first 64 bytes): "[-]d h:m:s"
  // from the leading field on; at least as many numbers as the qualifier has
  // fields, later ones read and ignored. No number at all (or a code that
  // is not day-time) raises 22018; too few numbers, a negative inner field
  // or negative seconds raise 37006; then SetFields (22015, 22014). A '-'
  // before the first number makes the value negative, even before a zero.
  int SetText(const char* text, int32_t size) override;
  // SetValue(n).
  int SetShort(int16_t n) override;
  int SetLong(int32_t n) override;
  // GetText into 63 bytes; 1 with the text in `out` when it fit, else 0.
  int GetString(CTavUcStr* out) const override;
  // "-" for a negative value, then the text form: leading field zero-padded
  // to p digits, inner fields to 2; seconds with f digits (trailing zeros
  // after the point removed, the point kept) or whole seconds when f is 0.
  // At most `size` bytes are copied, zero-filled behind a shorter text, no
  // terminator when cut. 1 when the text has at most `size` characters; 0
  // when NULL (buffer untouched) or when it was cut.
  int GetText(char* buffer, int32_t size) const override;
  // The signed value of a single-field interval (codes 3-6) in whole units
  // of its field; 0 when NULL, for another code, or when the magnitude does
  // not fit (GetShort: above 32767; GetLong: above INT32_MAX).
  int GetShort(int16_t* out) const override;
  int GetLong(int32_t* out) const override;
  // INTERVAL [-]'text' qualifier ("INTERVAL -'0001 02:03:04.5' DAY TO
  // SECOND(2)"), 1; a NULL value writes "null" and answers 0.
  int PrintLiteral(CTavUcStr* out) const override;

 private:
  // The signed total (read only while not NULL).
  double Signed() const { return mNegative ? -mSeconds : mSeconds; }
  // 10^p of the leading precision.
  double LeadingLimit() const;
  // The text form without the sign into `out` (at least 64 bytes); answers
  // its length.
  int32_t FormatFields(char* out) const;
  // operator= of a day-time interval; 0 when the overflow throw returned.
  int Fit(const CTavIntervalDT& source);
  // Copies `candidate`'s value (seconds, sign, null flag) into this.
  void TakeValue(const CTavIntervalDT& candidate);
  // Whole field value of `field` (0 DAY ... 3 SECOND's whole part) as the
  // field getters define it; false when the qualifier lacks the field.
  bool FieldValue(int field, uint64_t* out) const;
  // The SECOND field with its fraction; false when the qualifier lacks it.
  bool SecondValue(double* out) const;
  // The record items, for the sizing and the writing pass alike.
  void WriteItems(CTavMessage& m) const;

  double mSeconds;  // magnitude, 0 or more; read only while not NULL
};

// number x interval, as interval.Multiply(number).
CTavIntervalDT Multiply(const CTavNum& number, const CTavIntervalDT& interval);
CTavIntervalDT Multiply(int32_t n, const CTavIntervalDT& interval);
