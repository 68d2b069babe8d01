// SQL statements and parser: the data-type class sets that the expression
// productions fill and the query productions compare.
#include "tav/sql/parse/typeclass.h"

#include <memory>

#include "tav/foundation/containers.h"

// Keeps, for an expression, one 0-or-1 word per data-type class, plus marker words that travel
// with the set. Narrowing is done by ANDing the class words of two sets, and the tests build on
// one another: emptiness is asked through the arithmetic and string groups, and overlap through a
// narrowed copy. Class tests and narrowing never look at the markers. Lists of such sets hold
// their own heap copies.
CTavTypeClassSet::CTavTypeClassSet()
    : mNumeric(0),
      mCharacter(0),
      mBit(0),
      mDate(0),
      mTime(0),
      mTimestamp(0),
      mYearMonth(0),
      mDayTime(0),
      mSetFunction(0),
      mSubquery(0),
      mColumnRef(0),
      mTypedParam(0),
      mNull(0),
      mDefault(0),
      mTableRefKind(0) {}

CTavTypeClassSet::CTavTypeClassSet(const CTavTypeClassSet& other)
    : CTavObject(other),
      mNumeric(other.mNumeric),
      mCharacter(other.mCharacter),
      mBit(other.mBit),
      mDate(other.mDate),
      mTime(other.mTime),
      mTimestamp(other.mTimestamp),
      mYearMonth(other.mYearMonth),
      mDayTime(other.mDayTime),
      mSetFunction(other.mSetFunction),
      mSubquery(other.mSubquery),
      mColumnRef(other.mColumnRef),
      mTypedParam(other.mTypedParam),
      mNull(other.mNull),
      mDefault(other.mDefault),
      mTableRefKind(other.mTableRefKind) {}

// Assigning a plain set over one whose mNull is 1 leaves mNull at 1; a full copy needs the copy
// constructor or Clone.
CTavTypeClassSet& CTavTypeClassSet::operator=(const CTavTypeClassSet& other) {
  if (this == &other) return *this;
  mNumeric = other.mNumeric;
  mCharacter = other.mCharacter;
  mBit = other.mBit;
  mDate = other.mDate;
  mTime = other.mTime;
  mTimestamp = other.mTimestamp;
  mYearMonth = other.mYearMonth;
  mDayTime = other.mDayTime;
  mSetFunction = other.mSetFunction;
  mSubquery = other.mSubquery;
  mColumnRef = other.mColumnRef;
  mTypedParam = other.mTypedParam;
  mTableRefKind = other.mTableRefKind;
  return *this;
}

CTavTypeClassSet::~CTavTypeClassSet() = default;

CTavObject* CTavTypeClassSet::Clone() const { return new CTavTypeClassSet(*this); }

// A cleared set can differ from a new one: with mColumnRef at 1 before, IsEmpty() gives 1
// afterwards but ColumnRef() still gives 1.
void CTavTypeClassSet::Clear() {
  mNumeric = mCharacter = mBit = 0;
  mDate = mTime = mTimestamp = 0;
  mYearMonth = mDayTime = 0;
  mNull = mDefault = 0;
  mTableRefKind = 0;
}

// All ones is the neutral start for narrowing: Intersect then leaves exactly the other set's
// classes.
void CTavTypeClassSet::SetAll() {
  mNumeric = mCharacter = mBit = 1;
  mDate = mTime = mTimestamp = 1;
  mYearMonth = mDayTime = 1;
}

void CTavTypeClassSet::SetDatetime(uint32_t on) {
  mDate = mTime = mTimestamp = on ? 1 : 0;
}

void CTavTypeClassSet::SetInterval(uint32_t on) { mYearMonth = mDayTime = on ? 1 : 0; }

int CTavTypeClassSet::IsDatetime() const { return (mDate | mTime | mTimestamp) ? 1 : 0; }

int CTavTypeClassSet::IsInterval() const { return (mYearMonth | mDayTime) ? 1 : 0; }

int CTavTypeClassSet::IsArithmetic() const {
  return (mNumeric || IsDatetime() || IsInterval()) ? 1 : 0;
}

int CTavTypeClassSet::IsString() const { return (mCharacter | mBit) ? 1 : 0; }

// The two groups cover all eight classes, six arithmetic and two string, so a set with only mNull
// on counts as empty.
int CTavTypeClassSet::IsEmpty() const { return (IsArithmetic() || IsString()) ? 0 : 1; }

// The bitwise AND relies on words being 0 or 1, which the setters ensure; 2 & 1 would lose a
// class.
void CTavTypeClassSet::Intersect(const CTavTypeClassSet& other) {
  mNumeric &= other.mNumeric;
  mCharacter &= other.mCharacter;
  mBit &= other.mBit;
  mDate &= other.mDate;
  mTime &= other.mTime;
  mTimestamp &= other.mTimestamp;
  mYearMonth &= other.mYearMonth;
  mDayTime &= other.mDayTime;
}

// Works on a copy, so neither operand changes. Numeric and character against character and bit
// leaves character, hence 1.
int CTavTypeClassSet::Intersects(const CTavTypeClassSet& other) const {
  CTavTypeClassSet both(*this);
  both.Intersect(other);
  return both.IsEmpty() ? 0 : 1;
}

void TavAppendClassSet(CTavList& types, const CTavTypeClassSet& classes) {
  std::unique_ptr<CTavTypeClassSet> copy(new CTavTypeClassSet(classes));
  // Ownership passes to the list only once Append reports success; otherwise the unique_ptr
  // deletes the copy.
  if (types.Append(copy.get())) copy.release();
}
