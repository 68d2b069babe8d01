// SQL values: CTavIntervalYM, the value class of the year-month intervals
// INTERVAL YEAR, INTERVAL MONTH and INTERVAL YEAR TO MONTH (qualifier codes
// 1, 2 and 7): text and binary forms, fitting, arithmetic and comparison.
//
// A value is a whole number of months (the magnitude) plus the sign flag of
// CTavInterval. Years are whole twelves of it; under YEAR the count is a
// multiple of 12 whenever this class set it. The leading field is below
// 10^p (p the leading precision): under YEAR and YEAR TO MONTH fewer than
// 10^p years, under MONTH fewer than 10^p months. Arithmetic results are
// INTERVAL MONTH(6) and are not bounded by it, but every month count stays
// at most 2^31 - 1, so signed month counts always fit a 32-bit integer.
//
// A value whose code is not 1, 2 or 7 (the default constructor's code 0)
// has no qualifier: it stays NULL, every setter refuses it and every getter
// answers 0.
//
// Failures are raised with TavRaise (posted, then thrown to the innermost
// TRY level); when the raise returns, the operation answers 0 (an arithmetic
// result stays NULL) and the value is unchanged.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/values/interval.h"

class CTavNum;

inline constexpr TavConditionCode kTavYmDivisionByZero = 0x220C;    // 22012 division by zero
inline constexpr TavConditionCode kTavYmBadFormat = 0x220E;         // 22014 invalid interval format
inline constexpr TavConditionCode kTavYmFieldOverflow = 0x220F;     // 22015 interval field overflow
inline constexpr TavConditionCode kTavYmBadCastText = 0x2212;       // 22018 invalid character value for cast
inline constexpr TavConditionCode kTavYmCannotCast = 0x379B;        // 37155 Expression cannot be cast to the specified type

// The field records of GetData and the record setters: 32-bit words in the
// machine's byte order; sign is the sign flag (1 = negative).
struct TavIvYearRecord {       // YEAR: 8 bytes
  int32_t sign;
  uint32_t years;
};
struct TavIvMonthRecord {      // MONTH: 8 bytes
  int32_t sign;
  uint32_t months;
};
struct TavIvYearMonthRecord {  // YEAR TO MONTH: 12 bytes
  int32_t sign;
  uint32_t years;
  uint32_t months;             // 0-11
};

class CTavIntervalYM : public CTavInterval {
 public:
  // Code 0 (no qualifier), leading precision 4, NULL.
  CTavIntervalYM();
  // The code as given (only 1, 2 and 7 can hold a value), p through
  // SetLeadingPrecision, fractional precision 0, sign 0, NULL. Arithmetic
  // results are CTavIntervalYM(2, 6), INTERVAL MONTH(6).
  explicit CTavIntervalYM(int32_t code, uint32_t p = kTavIvDefaultLeading);
  // Qualifier, both precisions, sign, months and null flag; the attached
  // object is cloned.
  CTavIntervalYM(const CTavIntervalYM& other);
  ~CTavIntervalYM() override;

  // Fits `source` to this qualifier: a NULL source makes this NULL;
  // otherwise its month count must be below 12 x 10^p under YEAR and YEAR
  // TO MONTH, below 10^p under MONTH (else 22015, this unchanged); then
  // this takes the sign and the months, cut to whole years under YEAR.
  // Without a qualifier: 0xA00B.
  CTavIntervalYM& operator=(const CTavIntervalYM& source);
  // A NULL number makes this NULL; otherwise SetLong of its AsLong.
  CTavIntervalYM& operator=(const CTavNum& number);
  // SetLong(n).
  CTavIntervalYM& operator=(int32_t n);

  // --- Fields. The setters make the value not NULL and answer 1; they keep
  // the sign flag. A failed check raises and changes nothing. ----------------
  // YEAR: y < 10^p (22015), months = 12y. YEAR TO MONTH: the same check,
  // months = 12y + the old month field (none when NULL). MONTH and no
  // qualifier: 0xA00B.
  int SetYear(uint32_t years);
  // MONTH: mo < 10^p (22015), months = mo. YEAR TO MONTH: mo <= 11 (22014),
  // the old years kept (none when NULL). YEAR and no qualifier: 0xA00B.
  int SetMonth(uint32_t months);
  // YEAR, YEAR TO MONTH: the years (m / 12), 1. MONTH, NULL, no qualifier:
  // 0, `out` untouched (also for a null `out`).
  int GetYear(int32_t* out) const;
  // MONTH: m; YEAR TO MONTH: m mod 12; 1. YEAR, NULL, no qualifier: 0.
  int GetMonth(int32_t* out) const;
  // Every field of the qualifier at once: YEAR years < 10^p, MONTH months
  // < 10^p (22015); YEAR TO MONTH months <= 11 (22014) and years < 10^p
  // (22015). The sign flag becomes 1 for any non-zero `negative`. Without a
  // qualifier: 0, nothing raised.
  int SetFields(int32_t negative, uint32_t years, uint32_t months);
  // 0 when NULL or an output is null; else zeroes years and months, writes
  // the sign flag and the fields of the qualifier (YEAR years, MONTH
  // months, YEAR TO MONTH both) and answers 1.
  int GetFields(int32_t* negative, uint32_t* years, uint32_t* months) const;

  // Record setters: the record's fields through SetYear and/or SetMonth
  // (the month only after the year succeeded) and its sign (1 for any
  // non-zero word). All or nothing: when a setter fails, the value, its
  // sign included, is as before. 0 for a null record.
  int SetYearFields(const TavIvYearRecord* record);
  int SetMonthFields(const TavIvMonthRecord* record);
  int SetYearMonthFields(const TavIvYearMonthRecord* record);
  // Record getters: 0 for a null record or a NULL value; else the record
  // from the field getters (a field the qualifier lacks is 0) and the sign
  // flag, 1.
  int GetYearFields(TavIvYearRecord* record) const;
  int GetMonthFields(TavIvMonthRecord* record) const;
  int GetYearMonthFields(TavIvYearMonthRecord* record) const;

  // --- Arithmetic: new INTERVAL MONTH(6) values, NULL when an operand is
  // NULL or the operation raised. ---------------------------------------------
  // Signed sum / difference of the month counts; beyond 2^31 - 1 months
  // 22015. No bound of MONTH(6) is checked.
  CTavIntervalYM Add(const CTavIntervalYM& other) const;
  CTavIntervalYM Subtract(const CTavIntervalYM& other) const;
  // Signed months times the number's AsDouble (or n): beyond 2^31 - 1 (NaN
  // included) 22015; else SetLong of the product truncated toward zero,
  // which raises 22015 from 10^6 on.
  CTavIntervalYM Multiply(const CTavNum& number) const;
  CTavIntervalYM Multiply(int32_t n) const;
  // Divided by n, or by an exact number of scale 0 through its AsLong: 0
  // raises 22012; else SetLong of the quotient truncated toward zero. Any
  // other number divides through its AsDouble: 0.0 raises 22012, a quotient
  // beyond 2^31 - 1 (NaN included) 22015, else SetLong of it truncated.
  CTavIntervalYM Divide(const CTavNum& number) const;
  CTavIntervalYM Divide(int32_t n) const;
  // Flips the sign flag of a value that is not NULL; answers this object.
  CTavIntervalYM& Negate();

  // --- Comparison of the signed month counts; 0 when either is NULL. ------
  int IsGreater(const CTavIntervalYM& other) const;
  int IsGreaterEqual(const CTavIntervalYM& other) const;
  int IsEqual(const CTavIntervalYM& other) const;
  int IsLessEqual(const CTavIntervalYM& other) const;
  int IsLess(const CTavIntervalYM& other) const;
  int IsNotEqual(const CTavIntervalYM& other) const;

  // Stores 1, 2 or 7 and answers 1; any other code answers 0, code kept.
  int SetQualifier(int32_t code) override;

  // --- Operations of CTavValue ---------------------------------------------
  CTavIntervalYM* Clone() const override;
  // The value record: 0 the qualifier code (when not 0), 1 the leading
  // precision (when not 4), 2 the fractional precision (when not 0), 3 the
  // sign flag (when not NULL and not 0), 4 the months (when not NULL).
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  // Reads the record back; absent items take the constructor defaults and
  // tag 4 makes the value not NULL. Raises 0xA00C and leaves the value
  // unchanged for a record this class cannot hold: a malformed record, a
  // code other than 0, 1, 2 and 7, a leading precision above 6, a
  // fractional one above 8, a sign other than 0 and 1, a sign without
  // months, months without a qualifier or above 2^31 - 1. Answers 1, or 0
  // when the raise returned.
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;
  // A year-month interval, a character value, or (under YEAR and MONTH) a
  // number; 0 otherwise and for null.
  int IsCastable(const CTavValue* other) const override;
  // Bytes of the field record from `offset`: min(record size - offset,
  // size); 0 for a NULL value, no record, a null buffer, size < 1 or an
  // offset outside the record.
  int32_t GetData(uint8_t* buffer, int32_t offset, int32_t size) const override;
  // 8 for YEAR and MONTH, 12 for YEAR TO MONTH, else 0.
  int32_t DataSize() const override;
  // NULL source: NULL, 1. A number under YEAR or MONTH: its AsLong through
  // SetYear / SetMonth with the sign of the number. A year-month interval:
  // operator= (its answer). A character value: its text through SetText.
  // Anything else (a number under YEAR TO MONTH included): 37155, 0.
  int Assign(const CTavValue* source) override;
  // The text as narrow text (at most 127 bytes) through SetText.
  int SetString(const CTavUcStr& text) override;
  // Parses the bytes up to a zero byte, at most `size`: optional white
  // space, an optional sign, digits; under YEAR TO MONTH then "-" and the
  // month digits (white space or '+' may precede them); optional trailing
  // white space. The sign of the text is the sign of the value ("-0-6" is
  // negative). 22018 for no number, a missing or negative month part under
  // YEAR TO MONTH, a second number under YEAR or MONTH, other text after the
  // number(s), or no qualifier; 22014 for a month part above 11; 22015 for
  // a leading field of 10^p or more.
  int SetText(const char* text, int32_t size) override;
  // SetLong(n).
  int SetShort(int16_t n) override;
  // YEAR: |n| years, MONTH: |n| months, negative when n is; |n| < 10^p,
  // else 22015. YEAR TO MONTH and no qualifier: 0xA00B.
  int SetLong(int32_t n) override;
  // The text form into a 32-byte buffer, assigned to `out`; 0 when NULL.
  int GetString(CTavUcStr* out) const override;
  // "-" when negative, then the leading field zero-padded to p digits (at
  // least 1), under YEAR TO MONTH "-" and the month field in 2 digits:
  // "0002-06", "-07". At most `size` bytes are copied, zeros fill the rest
  // and no terminator follows a text of `size` or more bytes; 1 when the
  // text is at most `size` bytes long, else 0. 0 when NULL (buffer
  // untouched) or for a null buffer.
  int GetText(char* buffer, int32_t size) const override;
  // The signed field of YEAR (years) or MONTH (months); 0 under YEAR TO
  // MONTH and when NULL. GetShort also answers 0 for a field above 32767.
  int GetShort(int16_t* out) const override;
  int GetLong(int32_t* out) const override;
  // INTERVAL -'0002-06' YEAR TO MONTH; a NULL value writes "null" and
  // answers 0.
  int PrintLiteral(CTavUcStr* out) const override;

 private:
  // Code 1, 2 or 7.
  bool HasQualifier() const;
  // 10^p.
  uint32_t Limit() const;
  // -m when negative, else m.
  int64_t SignedMonths() const;
  // The text form without the sign into `out` (room for 16 bytes); the
  // length, 0 without a qualifier.
  int32_t FormatField(char* out) const;
  // The fitting of operator=; 1, or 0 when it raised.
  int FitFrom(const CTavIntervalYM& source);
  // The INTERVAL MONTH(6) result of a signed month count (a product or
  // quotient): range-checked and stored through SetLong.
  static CTavIntervalYM FromProduct(double product);
  static CTavIntervalYM FromMonths(int64_t months);

  uint32_t mMonths;  // magnitude in months; meaningful while not NULL
};

// The numeric operand on the left: the same as interval.Multiply(number).
CTavIntervalYM Multiply(const CTavNum& number, const CTavIntervalYM& interval);
CTavIntervalYM Multiply(int32_t n, const CTavIntervalYM& interval);
