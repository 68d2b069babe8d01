// SQL values: CTavChar, the value class of CHARACTER, CHARACTER VARYING and
// NATIONAL CHARACTER (type codes 1 and 12): padding and truncation on store,
// collation coercibility, comparisons and the string functions of SQL-92.
//
// A value holds UTF-16 text of at most 4000 characters (kMaxLongLength)
// without its trailing blanks; its padded form is that text followed by blanks up to its length
// (the current length when VARYING, the declared length otherwise). Every
// text output and every string function works on the padded form.
//
// Invariants kept by every operation (and checked on Unmarshal):
//   stored text length <= current length <= declared length <= 4000, and
//   the stored text never ends with U+0020.
// A statement declares at most 256 (kMaxLength): CHARACTER(n) in DDL, CAST
// targets, untyped operands and the results of expressions over values of
// that size keep it. Longer values come only from a driver's columns
// declared longer (memo columns) and from expressions over such values.
// A null character-set or collation handle means the active one; the names
// are what a value declares and what travels in its record.
//
// Truncation on store posts 22001 and goes on (Assign from a class other
// than character and bit raises it). Collation conflicts raise 0x37A8.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/value.h"

struct CTavCharSet;
struct CTavCollation;

inline constexpr TavConditionCode kTavCharZeroBitPadding = 0x0108;      // 01008 implicit zero-bit padding
inline constexpr TavConditionCode kTavCharBadEscapeChar = 0x2213;       // 22019 invalid escape character
inline constexpr TavConditionCode kTavCharBadEscapeSequence = 0x2219;   // 22025 invalid escape sequence
inline constexpr TavConditionCode kTavCharTrimError = 0x221B;           // 22027 trim error
inline constexpr TavConditionCode kTavCharCollationConflict = 0x37A8;   // not permitted collating sequence

// Collation coercibility (SQL-92).
inline constexpr int32_t kTavCoercible = 0;    // literals
inline constexpr int32_t kTavImplicit = 1;     // column references
inline constexpr int32_t kTavNoCollation = 2;  // arises from the rules only
inline constexpr int32_t kTavExplicit = 3;     // COLLATE

// TRIM modes; any other mode trims both ends.
inline constexpr int32_t kTavTrimLeading = 0;
inline constexpr int32_t kTavTrimTrailing = 1;
inline constexpr int32_t kTavTrimBoth = 2;

class CTavChar : public CTavValue {
 public:
  // The longest length a statement declares, and the length of untyped
  // character operands.
  static constexpr uint32_t kMaxLength = 256;
  // The longest length any value holds: columns a driver declares longer
  // (memos), and what travels in value records, row lists and areas.
  static constexpr uint32_t kMaxLongLength = 4000;
  // Flag bits.
  static constexpr uint16_t kVarying = 1;
  static constexpr uint16_t kNational = 2;

  // CHARACTER(1), fixed length, current length 1, the active character set's
  // and collation's names with no handles, coercibility 0, NULL.
  CTavChar();
  // The same with declared and current length n (above 4000: 4000).
  explicit CTavChar(uint32_t n);
  // Every field; the attached object cloned.
  CTavChar(const CTavChar& other);
  ~CTavChar() override;

  // --- CTavObject ---------------------------------------------------------------------
  CTavChar* Clone() const override;
  // Empties the text and both names, deletes the attached object; the null
  // flag and the lengths stay.
  void Clear() override;
  // The value record: 0 the stored text (when not NULL), 1 the flags (when
  // not 0), 2 the declared length (when not 1), 3 the coercibility (when not
  // 0), 4 the current length (when not 1), 5 the character-set name and 6 the
  // collation name (when not empty and, ignoring case, not the active one's).
  // A NULL CHARACTER(1) with the defaults writes nothing (size 0).
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  int PutRecord(CTavMessage& m, uint16_t tag) override;
  // Reads a record back; absent items take the constructor defaults (so any
  // object rebuilds the value that was written) and tag 0 makes the value not
  // NULL. The character set and collation are looked up by name; a failed
  // lookup is ignored (the handle stays null). Raises 0xA00C and leaves the
  // value unchanged for a malformed record: a bad header or item, unknown
  // flag bits, a length above 4000, a current length above the declared one,
  // a stored text longer than the current length, a coercibility outside
  // 0-3. Answers 1, or 0 when the raise returned.
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;

  // --- Type ---------------------------------------------------------------------------
  // 12 when VARYING, else 1 (NATIONAL does not change it).
  int32_t TypeCode() const override;
  // The declared length.
  int32_t Length() const override;
  // The current length when VARYING, else the declared length: the length
  // of the padded form.
  int32_t DisplayLength() const override;
  int IsCharacter() const override;
  // 0 unless `other` is character; else IsComparableWith / IsAssignableFrom
  // of its collation and coercibility (which may raise 0x37A8).
  int IsComparable(const CTavValue* other) const override;
  int IsAssignable(const CTavValue* other) const override;
  // 1 for every other value (0 for null).
  int IsCastable(const CTavValue* other) const override;
  // Null unless `other` is character. Otherwise a new NULL CHARACTER value
  // owned by the caller: declared length the sum of both (at most the
  // concatenation limit, see Concat),
  // VARYING when either is, the collation and coercibility of
  // ResultCollation. A collation conflict raises 0x37A8 (null when the raise
  // returned).
  CTavValue* ConcatType(const CTavValue* other) const override;

  // --- Raw form: the padded form as UTF-16 (little-endian) with a zero unit.
  int32_t GetData(uint8_t* buffer, int32_t offset, int32_t size) const override;
  // 2 x length of the padded form + 2 bytes.
  int32_t DataSize() const override;

  // --- Setters. Each makes the value not NULL and answers 1. More characters
  // than the declared length post 22001 and are cut. The current length
  // becomes the number of characters kept; trailing U+0020 (only) is dropped
  // from the stored text. -------------------------------------------------------------
  // Zero-terminated UTF-16 text; sets a NULL value too. Null raises 0xA00B.
  int SetWide(const char16_t* text) override;
  int SetString(const CTavUcStr& text) override;
  // The bytes up to the terminator, at most `size`, of narrow text in the
  // value's character set. Characters are counted after conversion (an
  // escape "\U+XXXX" or a double-byte character is one). Null text with
  // size > 0 raises 0xA00B.
  int SetText(const char* text, int32_t size) override;
  // `n` bytes of narrow text in `set` (null: the active set), counted as
  // SetText does. Negative n, or null bytes with n > 0, raise 0xA00B.
  int SetBytes(const char* bytes, int32_t n, const CTavCharSet* set);
  // The number's decimal text ("%d", "%ld"; "%lE" for the double: d.ddddddE+dd)
  // through SetText. A double that is not finite answers 0 and changes nothing.
  int SetShort(int16_t value) override;
  int SetLong(int32_t value) override;
  int SetDouble(double value) override;
  // Store assignment. NULL source: this becomes NULL. Character source: this
  // takes ResultCollation of the source's collation (0x37A8 raised on
  // conflict) and the source's text cut to its current length, 22001 posted
  // when that exceeds the declared length. Bit source: up to 2040 bits read
  // as UTF-16 units (low byte first), 22001 posted when cut, 01008 when
  // shorter than the declared length. Any other source: its GetText (255
  // bytes) through the active character set, trailing blanks dropped; more
  // characters than the declared length raise 22001. Answers 1; 0 for a null
  // source or one that gives no text.
  int Assign(const CTavValue* source) override;
  // A dynamic parameter taking its value: as Assign, except that a
  // character source whose characters beyond the declared length are not
  // all blanks raises 22001 (nothing stored), and blanks beyond it go
  // without a condition.
  int StoreAssign(const CTavValue* source);

  // --- Getters: 0 for a NULL value or a null output. -----------------------------------
  // The padded form.
  int GetString(CTavUcStr* out) const override;
  // The length of what GetString gives, in units and in bytes of the
  // active character set, measured without building it.
  int32_t PaddedUnits() const;
  int32_t PaddedMbLength() const;
  // The stored text in the value's character set (unmappable characters as
  // "\U+XXXX"), then one blank per padding character while bytes are left,
  // then a zero byte when there is room. A text that does not fit is cut at
  // a whole character and gets no blanks. Size below 1 answers 0.
  int GetText(char* buffer, int32_t size) const override;
  // GetText, answering in `*padded` what PaddedMbLength answers: a fetch
  // stores the text and tells whether it was cut, measuring the text once.
  int GetTextMeasured(char* buffer, int32_t size, int32_t* padded) const;
  // The stored text as at most 7, 15 or 32 bytes of the active character set
  // read as a decimal number (leading white space and a sign allowed); 0 when
  // no number is read or it does not fit the output type.
  int GetShort(int16_t* out) const override;
  int GetLong(int32_t* out) const override;
  int GetDouble(double* out) const override;

  // --- SQL text (each replaces out's text) ------------------------------------------------
  // "CHARACTER" or "NATIONAL CHARACTER", " VARYING" when varying, "(n)"
  // unless n is 1, then " CHARACTER SET " and the set's name (printed as an
  // identifier, CTavIdent::Print) when it differs from the active set's name.
  int PrintType(CTavUcStr* out) const override;
  // "'", the padded form with every "'" doubled, "'": parsed again it gives
  // the same value, trailing blanks included. NULL writes "null", answers 0.
  int PrintLiteral(CTavUcStr* out) const override;

  // --- Own attributes ---------------------------------------------------------------------
  void SetVarying(int32_t on = 1);
  void SetNational(int32_t on = 1);
  int32_t IsVarying() const { return (mFlags & kVarying) ? 1 : 0; }
  int32_t IsNational() const { return (mFlags & kNational) ? 1 : 0; }
  uint16_t Flags() const { return mFlags; }
  int32_t CurrentLength() const { return int32_t(mCurLength); }
  // The stored text (without trailing blanks).
  const CTavUcStr& Text() const { return mText; }

  // Finds or loads the character set `name` (TavFindCharSet), stores handle
  // and name, coercibility 1; answers 1. A failed lookup leaves the value
  // unchanged and its condition is raised again (0 when the raise returned).
  int SetCharacterSet(const CTavUcStr& name);
  // The active character set's name, no handle, coercibility 0.
  void ResetCharacterSet();
  // Finds or loads the collation `name` (TavFindCollation), stores handle and
  // name, coercibility 3; answers 1. A failure is raised again (0 when the
  // raise returned) and leaves the value unchanged.
  int SetCollation(const CTavUcStr& name);
  // Stores the handle (null: the active collation) and its name,
  // coercibility 3; answers 1.
  int SetCollation(const CTavCollation* handle);
  void SetCoercibility(int32_t code) { mCoercibility = code; }
  int32_t Coercibility() const { return mCoercibility; }
  const CTavUcStr& CollationName() const { return mCollationName; }
  const CTavUcStr& CharacterSetName() const { return mCharSetName; }
  // The handles; null means the active one.
  const CTavCollation* Collation() const { return mCollation; }
  const CTavCharSet* CharacterSet() const { return mCharSet; }

  // Store assignment from a character value: NULL source makes this NULL;
  // otherwise this takes ResultCollation of the source (0x37A8 raised on
  // conflict, this unchanged) and the source's text, cut to the declared
  // length with 22001 posted. A varying target takes the smaller of its
  // declared length and the source's current length as current length; a
  // fixed target keeps its own unless the text is longer. Nothing for itself.
  CTavChar& operator=(const CTavChar& source);
  // SetString(text).
  CTavChar& operator=(const CTavUcStr& text);

  // --- Coercibility rules (c1, X this value's; c2, Y the other's). "Not
  // permitted" raises 0x37A8 and answers null or 0. --------------------------------------
  // The collation to compare this with the other by (never null unless the
  // raise returned: a comparison without a collation uses the active one).
  const CTavCollation* ComparisonCollation(const CTavCollation* other, int32_t otherCoercibility) const;
  // 1 where ComparisonCollation gives a collation.
  int IsComparableWith(const CTavCollation* other, int32_t otherCoercibility) const;
  // The collation of a concatenation or assignment result (null: none) and,
  // in *coercibility, its coercibility.
  const CTavCollation* ResultCollation(const CTavCollation* other, int32_t otherCoercibility,
                                       int32_t* coercibility) const;
  // 1 when a value of the other collation and coercibility may be assigned
  // to this, 0 when not; raises where the rules say not permitted.
  int IsAssignableFrom(const CTavCollation* other, int32_t otherCoercibility) const;

  // --- Comparisons: false when either operand is NULL. -----------------------------------
  // Against a character value: the stored texts under ComparisonCollation
  // with pad-space semantics (TavCollCompare); 0x37A8 on a conflict.
  int IsGreater(const CTavChar& other) const;
  int IsGreaterEqual(const CTavChar& other) const;
  int IsEqual(const CTavChar& other) const;
  int IsLessEqual(const CTavChar& other) const;
  int IsLess(const CTavChar& other) const;
  int IsNotEqual(const CTavChar& other) const;
  // Against a string: this value's own collation, no padding (a proper
  // prefix sorts first), this value on the left.
  int IsGreater(const CTavUcStr& other) const;
  int IsGreaterEqual(const CTavUcStr& other) const;
  int IsEqual(const CTavUcStr& other) const;
  int IsLessEqual(const CTavUcStr& other) const;
  int IsLess(const CTavUcStr& other) const;
  int IsNotEqual(const CTavUcStr& other) const;

  // --- String functions. `result` may be this value or an operand. --------------------
  // SQL-92 LIKE on the padded forms, unit by unit without collation: 1 true,
  // 0 false, -1 when an operand is NULL. The escape's declared length must be
  // 1 (else 22019 raised, 0); its first stored unit is the escape character,
  // none when its text is empty. The escape character must be followed by
  // "%", "_" or itself (else 22025 raised, 0), checked over the whole pattern.
  // Work is bounded by (text length + 1) x (pattern length + 1).
  int Like(const CTavChar& pattern, const CTavChar& escape) const;
  // SUBSTRING(this FROM start FOR length): CHARACTER VARYING with this value's
  // character set, collation and coercibility, holding the characters of the
  // padded form at positions start .. start + length - 1 (1-based) that
  // exist: start below 1 keeps only the positions from 1 on, a negative
  // length gives the empty string. Declared length: those positions within
  // the declared length (this declared length when the result is empty).
  // 22001 is posted when start + length exceeds the stored text's length.
  // A NULL value gives a NULL result. Answers 1.
  int Substring(CTavChar& result, int32_t start, int32_t length) const;
  // A copy of this value with its text upper- or lower-cased; NULL stays
  // NULL. Answers 1.
  int Upper(CTavChar& result) const;
  int Lower(CTavChar& result) const;
  // TRIM(mode trimChar FROM this): CHARACTER VARYING of this declared length,
  // character set, collation and coercibility; NULL when an operand is. The
  // trim value's DisplayLength must be 1: otherwise the result is cleared and
  // 22027 raised (0). The trim character is the first unit of its padded
  // form. Answers 1.
  int Trim(CTavChar& result, int32_t mode, const CTavChar& trimChar) const;
  // POSITION(substring IN this) stored into `result` (a NUMERIC(4) of the
  // caller) with SetLong: the 1-based position of the substring's stored
  // text in this value's text (padded to the declared length when fixed,
  // as stored when varying), 0 when absent, 1 for a substring of declared
  // length 0 or empty text. NULL operand: result set NULL. Answers 1.
  int Position(CTavValue& result, const CTavChar& substring) const;
  // this || other: declared length the sum of this declared length and the
  // other's length (its current length when varying, else declared), at
  // most the limit L: 256, or 4000 when an operand's declared length passes
  // 256 (a long value stays long, short ones keep the statement limit);
  // VARYING when either is, collation and coercibility of ResultCollation
  // (0x37A8 raised on conflict: result left a NULL default).
  // Not NULL: this padded form followed by the other's text, cut to L;
  // current length the padded length plus the other's length, at most L;
  // 22001 posted when the sum of the lengths exceeds L. Answers 1.
  int Concat(CTavChar& result, const CTavChar& other) const;
  // The same with the limit L given (at most 4000): for a caller that
  // measures this operand by less than its declared length.
  int Concat(CTavChar& result, const CTavChar& other, uint32_t limit) const;
  // L of operands declared a and b characters long.
  static uint32_t ConcatLimit(uint32_t a, uint32_t b) {
    return (a > kMaxLength || b > kMaxLength) ? kMaxLongLength : kMaxLength;
  }

 private:
  // Length of the padded form.
  uint32_t PaddedLength() const { return (mFlags & kVarying) ? mCurLength : mLength; }
  // Writes the padded form and a zero unit into out (kMaxLongLength + 1 units);
  // answers its length.
  int32_t PaddedInto(char16_t* out) const;
  // Stores `count` units of `units` (count <= declared length) as the value:
  // current length `count`, trailing blanks dropped, not NULL.
  void StoreUnits(const char16_t* units, int32_t count);
  // Stores converted text, cutting to the declared length (22001 posted when
  // `post`, raised otherwise).
  int StoreConverted(const CTavUcStr& text, bool raise);
  int StoreConverted(const char16_t* units, int32_t count, bool raise);
  // Every field back to the default constructor's (NULL, length 1).
  void Reset();
  // Copies character set, collation (handles and names) and coercibility.
  void CopyAttributes(const CTavChar& from);
  void StoreCollation(const CTavCollation* handle, int32_t coercibility);
  // Relation of this to other under the comparison collation; 0 when an
  // operand is NULL or on a conflict, else 1 with *result the sign.
  int CompareWith(const CTavChar& other, int32_t* result) const;
  int CompareWith(const CTavUcStr& other, int32_t* result) const;
  void WriteItems(CTavMessage& m) const;

  uint32_t mLength;                 // declared length, 0-4000
  uint32_t mCurLength;              // current length, <= mLength
  CTavUcStr mText;                  // without trailing blanks
  uint16_t mFlags;                  // kVarying | kNational
  const CTavCharSet* mCharSet;      // null: the active set
  CTavUcStr mCharSetName;
  const CTavCollation* mCollation;  // null: the active collation
  CTavUcStr mCollationName;
  int32_t mCoercibility;            // 0-3
};

// A string against a character value: the value's collation, no padding;
// false when the value is NULL.
bool operator>(const CTavUcStr& s, const CTavChar& value);
bool operator>=(const CTavUcStr& s, const CTavChar& value);
bool operator==(const CTavUcStr& s, const CTavChar& value);
bool operator<=(const CTavUcStr& s, const CTavChar& value);
bool operator<(const CTavUcStr& s, const CTavChar& value);
bool operator!=(const CTavUcStr& s, const CTavChar& value);
