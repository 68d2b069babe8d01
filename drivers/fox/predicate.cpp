// FoxPro driver: record predicates on raw .dbf record bytes (character,
// numeric and date fields).
#include "drivers/fox/predicate.h"

#include <cstring>

#include "tav/foundation/collation.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/numparse.h"
#include "tav/values/date.h"
#include "tav/values/double.h"
#include "tav/values/value.h"

namespace {

// The text without its trailing U+0020 blanks (SQL pad semantics: they never
// decide a comparison, nor whether a value fits its column).
void DropTrailingBlanks(CTavUcStr& text) {
  // Works from the end, so blanks inside the text stay: "AB C  " becomes "AB C", and a text of
  // blanks alone becomes empty. Tabs and other white space count as content.
  int32_t n = text.Length();
  while (n > 0 && *text.At(n - 1) == u' ') --n;
  if (n < text.Length()) {
    CTavUcStr cut;
    cut.Assign(text, n);
    text = cut;
  }
}

// Bytes the text takes in the column's character set.
int32_t FieldBytes(const CTavUcStr& text, const CTavCharSet* set) {
  return text.Length() == 0 ? 0 : text.MbLength(set);
}

// Sign of a comparison result (results are weight differences).
int32_t Sign(int32_t c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// The date of `value` as YYYYMMDD digits; *above when its year has more than
// four digits. 0 when the value does not convert to a date.
int DateDigits(CTavValue* value, char* out, bool* above) {
  TavDateRecord record{};
  // A value that is already a date is read in place. Any other kind goes through a temporary
  // CTavDate, so a text that does not convert answers 0 and Prepare reports that no record can
  // match.
  CTavDate* date = dynamic_cast<CTavDate*>(value);
  if (date) {
    if (!date->GetFields(&record)) return 0;
  } else {
    CTavDate converted;
    if (!converted.Assign(value) || !converted.GetFields(&record)) return 0;
  }
  *above = record.year > 9999;
  uint32_t parts[3] = {record.year, record.month, record.day};
  const int32_t widths[3] = {4, 2, 2};
  int32_t at = 0;
  for (int i = 0; i < 3; ++i) {
    // Fills each part from its last digit backwards, which gives the leading zeros: year 2024,
    // month 3, day 7 becomes "20240307". A year of 12345 would leave "2345" here, so a caller must
    // look at *above before it uses the digits.
    uint32_t v = parts[i];
    for (int32_t w = widths[i] - 1; w >= 0; --w) {
      out[at + w] = char('0' + v % 10);
      v /= 10;
    }
    at += widths[i];
  }
  out[8] = 0;
  return 1;
}

// The value as a double; 0 when it does not convert.
int NumberOf(CTavValue* value, double* out) {
  if (value->IsNumeric()) return value->GetDouble(out);
  CTavDouble converted;
  if (!converted.Assign(value)) return 0;
  return converted.GetDouble(out);
}

}  // namespace

// --- Base --------------------------------------------------------------------------------

CTavValue* CTavFoxPredicate::ConditionValue(CTavColumnCondList* conditions, int32_t index) {
  // A missing list, a missing condition, a value of another class and SQL NULL all come out as
  // null. The Prepare methods turn each of them into 0, because a comparison with NULL is true for
  // no record.
  if (!conditions) return nullptr;
  CTavColumnCond* cond = conditions->Get(index);
  if (!cond) return nullptr;
  CTavValue* value = dynamic_cast<CTavValue*>(cond->mValue);
  if (!value || value->IsNull()) return nullptr;
  return value;
}

void CTavFoxPredicate::PointKeyRows(CTavValue* first, CTavValue* second, CTavValue** lowKeyRow,
                                    CTavValue** highKeyRow) {
  // The rows receive the condition values themselves, not copies, so those values must stay alive
  // as long as the cursor uses its key rows. Without a second bound both rows get the first value,
  // even for a condition that is open at one end, so the kind still decides how the range ends.
  if (mWeight != 0) return;
  if (lowKeyRow) lowKeyRow[mColumn] = first;
  if (highKeyRow) highKeyRow[mColumn] = second ? second : first;
}

int CTavFoxPredicate::PassFirst(int32_t kind, int32_t c) { return TavDrvPassCompare(kind, c); }

int CTavFoxPredicate::PassSecond(int32_t kind2, int32_t c2) {
  // An upper bound can only be "less or equal" or "less". Another kind fails the record instead of
  // letting it through unchecked.
  switch (kind2) {
    case kTavFoxCondLessEqual: return c2 <= 0;
    case kTavFoxCondLess: return c2 < 0;
    default: return 0;
  }
}

// --- Character ---------------------------------------------------------------------------

int CTavFoxCharPredicate::Prepare(CTavColumnCondList* conditions, CTavValue** lowKeyRow,
                                  CTavValue** highKeyRow, int* widen) {
  if (mKind == kTavFoxCondIsNull) return 1;
  CTavValue* first = ConditionValue(conditions, mCond);
  if (!first || !first->GetString(&mText)) return 0;
  DropTrailingBlanks(mText);
  // Only equality can be ruled out by length: a field of 3 bytes can never equal "ABCD". The other
  // kinds still have matches with such a value, since "ABC" is less than "ABCD" and also not equal
  // to it, so they go on to Test.
  if (mKind == kTavFoxCondEqual && FieldBytes(mText, mCharSet) > mLength) return 0;
  CTavValue* second = nullptr;
  if (mKind2 != 0) {
    second = ConditionValue(conditions, mCond2);
    if (!second || !second->GetString(&mText2)) return 0;
    DropTrailingBlanks(mText2);
    // With a 3-byte column and the bound "less than ABCD", the field "ABC" belongs to the result.
    // A range that ended strictly before the bound cut to three bytes would lose it, so the cursor
    // is told to include the end and Test makes the exact decision.
    if (FieldBytes(mText2, mCharSet) > mLength && widen) *widen = 1;
  }
  PointKeyRows(first, second, lowKeyRow, highKeyRow);
  return 1;
}

int CTavFoxCharPredicate::Test(const uint8_t* record) {
  // The upper limit is the size of mField less its terminator, so the copy below stays inside the
  // buffer whatever length the cursor set.
  int32_t n = mLength < 0 ? 0 : (mLength > kTavFoxMaxCharLength ? kTavFoxMaxCharLength : mLength);
  const uint8_t* field = record + mOffset;
  while (n > 0 && field[n - 1] == ' ') --n;
  if (n == 0) return mKind == kTavFoxCondIsNull;
  if (mKind == kTavFoxCondIsNull) return 0;
  // The record has no terminator between its fields, so the field is copied out and ended with NUL
  // for the collation call. The copy is overwritten by each Test that gets this far.
  std::memcpy(mField, field, size_t(n));
  mField[n] = 0;
  const char16_t* text = mText.Length() > 0 ? mText.Text() : u"";
  // The collation compares the value with the field: negate for field <=> value.
  const int32_t c = -Sign(TavCollCompareMb(mCollationObj, mCharSet, text, mField));
  // With field "B" and value "A", in a collation that sorts A first, the call gives a negative
  // result for value against field. The negation makes c = 1, which passes "greater" and fails
  // "less".
  if (!PassFirst(mKind, c)) return 0;
  if (mKind2 == 0) return 1;
  const char16_t* text2 = mText2.Length() > 0 ? mText2.Text() : u"";
  const int32_t c2 = -Sign(TavCollCompareMb(mCollationObj, mCharSet, text2, mField));
  return PassSecond(mKind2, c2);
}

// --- Numeric -----------------------------------------------------------------------------

int CTavFoxNumPredicate::Prepare(CTavColumnCondList* conditions, CTavValue** lowKeyRow,
                                 CTavValue** highKeyRow, int* /*widen*/) {
  if (mKind == kTavFoxCondIsNull) return 1;
  CTavValue* first = ConditionValue(conditions, mCond);
  if (!first || !NumberOf(first, &mNumber)) return 0;
  CTavValue* second = nullptr;
  if (mKind2 != 0) {
    second = ConditionValue(conditions, mCond2);
    if (!second || !NumberOf(second, &mNumber2)) return 0;
  }
  PointKeyRows(first, second, lowKeyRow, highKeyRow);
  return 1;
}

int CTavFoxNumPredicate::Test(const uint8_t* record) {
  // Cleared before anything can return, so that a blank field does not leave the cursor with the
  // number of the record tested before it.
  mParsedRecord = nullptr;
  const char* field = reinterpret_cast<const char*>(record + mOffset);
  int32_t n = mLength < 0 ? 0 : mLength;
  // '*' marks a number that overflowed its field when it was written.
  while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '*')) --n;
  // A field of nothing but blanks and asterisks ends here with n = 0: it passes the NULL test and
  // fails the other kinds.
  if (n == 0) return mKind == kTavFoxCondIsNull;
  if (mKind == kTavFoxCondIsNull) return 0;
  const double x = TavParseDouble(field, n, &mParsedConsumed);
  mParsed = x;
  // Set as soon as the number is parsed, even when the condition then fails. The pointer
  // identifies the buffer and not its content, so the parse is good only until the buffer is
  // filled with another record.
  mParsedRecord = record;
  const int32_t c = x < mNumber ? -1 : (x > mNumber ? 1 : 0);
  if (!PassFirst(mKind, c)) return 0;
  if (mKind2 == 0) return 1;
  const int32_t c2 = x < mNumber2 ? -1 : (x > mNumber2 ? 1 : 0);
  return PassSecond(mKind2, c2);
}

// --- Date --------------------------------------------------------------------------------

int CTavFoxDatePredicate::Prepare(CTavColumnCondList* conditions, CTavValue** lowKeyRow,
                                  CTavValue** highKeyRow, int* /*widen*/) {
  if (mKind == kTavFoxCondIsNull) return 1;
  CTavValue* first = ConditionValue(conditions, mCond);
  if (!first || !DateDigits(first, mDate, &mDateAbove)) return 0;
  CTavValue* second = nullptr;
  if (mKind2 != 0) {
    second = ConditionValue(conditions, mCond2);
    if (!second || !DateDigits(second, mDate2, &mDate2Above)) return 0;
  }
  PointKeyRows(first, second, lowKeyRow, highKeyRow);
  return 1;
}

namespace {

// field <=> date over the field's n (at most 8) bytes, unsigned.
int32_t CompareDate(const uint8_t* field, int32_t n, const char* date, bool above) {
  // This must come before the byte comparison: for a year above 9999 the digits hold only its last
  // four figures and would sort among ordinary dates.
  if (above) return -1;
  const int c = std::memcmp(field, date, size_t(n));
  if (c != 0) return c < 0 ? -1 : 1;
  // The bytes are equal but the field is shorter than a full date, so it sorts first: "202403"
  // comes before "20240307". For two full dates the byte order is the date order, because year,
  // month and day stand in that sequence with leading zeros.
  return n < 8 ? -1 : 0;
}

}  // namespace

int CTavFoxDatePredicate::Test(const uint8_t* record) {
  const uint8_t* field = record + mOffset;
  const int32_t n = mLength < 0 ? 0 : (mLength > 8 ? 8 : mLength);
  // Only a wholly blank field is NULL, and so is one of length 0. A partly blank field is compared
  // as it stands, where a blank sorts below the digits.
  int32_t blanks = 0;
  while (blanks < n && field[blanks] == ' ') ++blanks;
  if (blanks == n) return mKind == kTavFoxCondIsNull;
  if (mKind == kTavFoxCondIsNull) return 0;
  if (!PassFirst(mKind, CompareDate(field, n, mDate, mDateAbove))) return 0;
  if (mKind2 == 0) return 1;
  return PassSecond(mKind2, CompareDate(field, n, mDate2, mDate2Above));
}
