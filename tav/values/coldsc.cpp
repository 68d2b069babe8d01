// Column and index descriptors: copying and releasing their owned values,
// the column descriptor record, and the fixed lists with their sentinels.
#include "tav/values/coldsc.h"

#include <memory>

#include "tav/foundation/conditions.h"
#include "tav/foundation/message.h"
#include "tav/foundation/try.h"
#include "tav/values/char.h"
#include "tav/values/value.h"

namespace {

// WriteItems and Unmarshal share these numbers, and descriptors cross processes, so both ends must
// agree on them. The frames that start at 10 and 20 take several consecutive tags each, so a new
// item needs a number outside both ranges.
constexpr uint16_t kTagMark = 0;
constexpr uint16_t kTagName = 1;
constexpr uint16_t kTagNullable = 2;
constexpr uint16_t kTagSecondFlag = 3;
constexpr uint16_t kTagSecondName = 5;
constexpr uint16_t kTagOrdinal = 6;
constexpr uint16_t kTagType = 10;
constexpr uint16_t kTagDefault = 20;

CTavValue* CloneOf(const CTavValue* value) { return value ? value->Clone() : nullptr; }

// The one test for "character template" that both collation methods go through. It answers null
// for a null value, for a value of another type, and when the cast fails.
const CTavChar* AsChar(const CTavValue* value) {
  return value && value->IsCharacter() ? dynamic_cast<const CTavChar*>(value) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Nested records
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// CTavColDsc
// ---------------------------------------------------------------------------

CTavColDsc::CTavColDsc()
    : mType(nullptr), mNullable(1), mSecondFlag(1), mDefault(nullptr), mOrdinal(0) {}

// Delegating to the default constructor sets both owned pointers to null before Init runs. Init
// begins with Clear, which deletes them, so they must not be uninitialised.
CTavColDsc::CTavColDsc(const CTavIdent& name) : CTavColDsc() { Init(name, nullptr); }

CTavColDsc::CTavColDsc(const CTavIdent& name, const CTavValue* type) : CTavColDsc() { Init(name, type); }

CTavColDsc::CTavColDsc(const CTavIdent& name, const CTavIdent& second) : CTavColDsc() {
  Init(name, nullptr);
  mSecondName = second;
}

CTavColDsc::CTavColDsc(const CTavColDsc& other)
    : CTavObject(other),
      mName(other.mName),
      mType(nullptr),
      mNullable(other.mNullable),
      mSecondFlag(other.mSecondFlag),
      mDefault(nullptr),
      mSecondName(other.mSecondName),
      mOrdinal(other.mOrdinal) {
  // The type clone stays in a smart pointer until the default is cloned too. If the second clone
  // throws, the destructor of this half-built object does not run, and only the smart pointer
  // frees the first clone.
  std::unique_ptr<CTavValue> type(CloneOf(other.mType));
  mDefault = CloneOf(other.mDefault);
  mType = type.release();
}

CTavColDsc& CTavColDsc::operator=(const CTavColDsc& other) {
  if (&other == this) return *this;
  // Clones first: a failed clone leaves this descriptor as it was.
  std::unique_ptr<CTavValue> type(CloneOf(other.mType));
  std::unique_ptr<CTavValue> value(CloneOf(other.mDefault));
  ReleaseValues();
  mName = other.mName;
  mNullable = other.mNullable;
  mSecondFlag = other.mSecondFlag;
  mSecondName = other.mSecondName;
  mOrdinal = other.mOrdinal;
  mType = type.release();
  mDefault = value.release();
  return *this;
}

CTavColDsc::~CTavColDsc() { ReleaseValues(); }

// `type` must not be this descriptor's own template: Clear deletes that before SetType gets to
// clone it.
void CTavColDsc::Init(const CTavIdent& name, const CTavValue* type) {
  Clear();
  mName = name;
  SetType(type);
  mOrdinal = 0;
  mNullable = 1;
  mSecondFlag = 1;
}

// Both pointers are reset to null, so a second call, or the destructor after Clear, deletes
// nothing twice.
void CTavColDsc::ReleaseValues() {
  delete mType;
  mType = nullptr;
  delete mDefault;
  mDefault = nullptr;
}

void CTavColDsc::SetType(const CTavValue* type) {
  // Cloned before the old template is deleted. That keeps the old one if the clone throws, and
  // lets a caller pass the pointer that Type() answered.
  CTavValue* copy = CloneOf(type);
  delete mType;
  mType = copy;
}

void CTavColDsc::SetDefault(const CTavValue* value) {
  if (!value) return;
  // Same order as in SetType, for the same reasons. Since null returns early, a default is removed
  // through Clear, assignment or Unmarshal instead.
  CTavValue* copy = value->Clone();
  delete mDefault;
  mDefault = copy;
}

void CTavColDsc::SetCollation(const CTavUcStr& name) {
  // AsChar takes and answers const so that CollationName can use it as well. Casting const away is
  // legal here because mType points to a non-const object this descriptor owns.
  if (CTavChar* text = const_cast<CTavChar*>(AsChar(mType))) text->SetCollation(name);
}

const CTavUcStr* CTavColDsc::CollationName() const {
  const CTavChar* text = AsChar(mType);
  return text ? &text->CollationName() : nullptr;
}

CTavColDsc& CTavColDsc::SetValue(const CTavValue* value) {
  // The answer of Assign is not passed on: the caller gets the descriptor back whether or not the
  // value was taken.
  if (mType && value) mType->Assign(value);
  return *this;
}

CTavColDsc* CTavColDsc::Clone() const { return new CTavColDsc(*this); }

void CTavColDsc::Clear() {
  ReleaseValues();
  mName.Clear();
  mSecondName.Clear();
  mNullable = 1;
  mSecondFlag = 1;
  mOrdinal = 0;
}

// Runs for both measuring and writing, so the size and the bytes cannot drift apart. Fields at
// their defaults are left out: nullability 0 is written, 1 is not. Unmarshal leaves an absent
// field alone, so the round trip is exact only into a descriptor that is itself at its defaults.
void CTavColDsc::WriteItems(CTavMessage& m) {
  m.PutLong(kTagMark, kRecordMark);
  if (mName.Length() > 0) m.PutNested(kTagName, mName);
  if (mNullable != 1) m.PutLong(kTagNullable, mNullable);
  if (mSecondFlag != 1) m.PutLong(kTagSecondFlag, mSecondFlag);
  if (mSecondName.Length() > 0) m.PutNested(kTagSecondName, mSecondName);
  if (mOrdinal != 0) m.PutLong(kTagOrdinal, mOrdinal);
  TavPutValueFrame(m, kTagType, mType);
  TavPutValueFrame(m, kTagDefault, mDefault);
}

uint32_t CTavColDsc::MarshalSize() {
  CTavMessage m;
  // With no buffer attached, the message serves only to count: WriteItems runs as usual and Length
  // gives the size needed.
  m.Attach(nullptr);
  WriteItems(m);
  return m.Length();
}

uint32_t CTavColDsc::Marshal(uint8_t* buffer, uint32_t capacity) {
  CTavMessage m;
  m.Attach(buffer, capacity);
  WriteItems(m);
  return m.Length();
}

int CTavColDsc::Unmarshal(const uint8_t* buffer, uint32_t size) {
  return TavTry(
      [&] {
        CTavMessage m;
        m.AttachRecord(buffer, size);
        int32_t mark = 0;
        // A record without the mark answers 0 with no raise here, while a different mark raises.
        // Both happen before the first field is replaced.
        if (!m.GetLong(kTagMark, &mark)) return 0;
        if (mark != kRecordMark) return TavRaise(kTavErrInternal);
        if (m.Find(kTagName)) m.GetNested(kTagName, mName);
        if (m.Find(kTagNullable)) m.GetLong(kTagNullable, &mNullable);
        if (m.Find(kTagSecondFlag)) m.GetLong(kTagSecondFlag, &mSecondFlag);
        if (m.Find(kTagSecondName)) m.GetNested(kTagSecondName, mSecondName);
        if (m.Find(kTagOrdinal)) m.GetLong(kTagOrdinal, &mOrdinal);
        // Both values are built before either old one is deleted, so a condition in the second
        // frees the first and keeps the old pair. The name, flags and ordinal have already been
        // replaced by then.
        std::unique_ptr<CTavValue> type(TavValueFromMessage(m, kTagType));
        std::unique_ptr<CTavValue> value(TavValueFromMessage(m, kTagDefault));
        delete mType;
        mType = type.release();
        delete mDefault;
        mDefault = value.release();
        return 1;
      },
      [](TavConditionCode code) {
        TavRethrow(code);
        return 0;
      });
}

// ---------------------------------------------------------------------------
// CTavColDscList
// ---------------------------------------------------------------------------

CTavColDscList::CTavColDscList(int32_t n) : mColumns(nullptr), mCount(0), mLost(CTavIdent(kSentinelName)) {
  if (n < 0) {
    TavRaise(kTavErrBadArguments);
    n = 0;  // the raise returned: an empty list with its sentinel
  }
  // Widened before the addition, so the largest n cannot overflow. For n = 3 the columns are
  // entries 0 to 2 and the sentinel is entry 3.
  mColumns = new CTavColDsc[static_cast<size_t>(n) + 1];
  mCount = n;
  mColumns[n].SetName(CTavIdent(kSentinelName));
}

CTavColDscList::CTavColDscList(const CTavColDscList& other)
    : CTavObject(other), mColumns(nullptr), mCount(0), mLost(other.mLost) {
  // A cleared source has no array, not even a sentinel, and the copy stays in that same state.
  if (!other.mColumns) return;
  // The smart pointer frees the whole array if copying an entry throws. The loop runs to mCount
  // inclusive to take the sentinel along.
  std::unique_ptr<CTavColDsc[]> columns(new CTavColDsc[static_cast<size_t>(other.mCount) + 1]);
  for (int32_t i = 0; i <= other.mCount; ++i) columns[i] = other.mColumns[i];
  mColumns = columns.release();
  mCount = other.mCount;
}

CTavColDscList::~CTavColDscList() { Clear(); }

CTavColDsc& CTavColDscList::At(int32_t i) {
  if (mColumns && i >= 0 && i < mCount) return mColumns[i];
  TavThrow(kTavErrDescriptorIndex, 0, nullptr);
  // Reached only when the throw returns. The reference is writable, so a change made through it
  // lands in the sentinel, or in mLost after Clear, and not in a column.
  return mColumns ? mColumns[mCount] : mLost;
}

const CTavColDsc& CTavColDscList::At(int32_t i) const { return const_cast<CTavColDscList*>(this)->At(i); }

int32_t CTavColDscList::Find(const CTavIdent& name) const {
  if (!mColumns) return -1;
  // Stops before the sentinel, so its name is found only if a real column bears it.
  for (int32_t i = 0; i < mCount; ++i) {
    if (mColumns[i].Name() == name) return i;
  }
  return -1;
}

int CTavColDscList::NamesDistinct() const {
  if (!mColumns) return -1;
  // Compares each pair once, 6 comparisons for 4 columns. With one column or none the loop does
  // not run and the answer is 1.
  for (int32_t i = 1; i < mCount; ++i) {
    for (int32_t j = 0; j < i; ++j) {
      if (mColumns[i].Name() == mColumns[j].Name()) return 0;
    }
  }
  return 1;
}

CTavColDscList* CTavColDscList::Clone() const { return new CTavColDscList(*this); }

void CTavColDscList::Clear() {
  delete[] mColumns;
  mColumns = nullptr;
  mCount = 0;
}

// ---------------------------------------------------------------------------
// CTavIndexDsc and CTavIndexDscList
// ---------------------------------------------------------------------------

CTavIndexDsc::CTavIndexDsc() : mColumns(nullptr), mUnique(0), mExtra(0) {}

CTavIndexDsc::~CTavIndexDsc() { delete mColumns; }

int CTavIndexDsc::SetName(const CTavIdent& name) {
  mName = name;
  return 1;
}

int CTavIndexDsc::SetTableName(const CTavIdent& name) {
  mTableName = name;
  return 1;
}

int CTavIndexDsc::SetColumns(CTavColDscList* columns) {
  // Setting the list already held must not delete it. Null drops the current list and leaves none.
  if (columns != mColumns) delete mColumns;
  mColumns = columns;
  return 1;
}

int CTavIndexDsc::SetUnique(int32_t unique) {
  mUnique = unique;
  return 1;
}

int CTavIndexDsc::SetExtra(int32_t extra) {
  mExtra = extra;
  return 1;
}

// Hands out the pointer, not a copy: it stays valid only until SetColumns replaces the list or the
// descriptor is destroyed.
int CTavIndexDsc::GetColumns(CTavColDscList** out) const {
  if (!out) return TavRaise(kTavErrBadArguments);
  *out = mColumns;
  return 1;
}

int CTavIndexDsc::GetName(CTavIdent* out) const {
  if (!out) return TavRaise(kTavErrBadArguments);
  *out = mName;
  return 1;
}

int CTavIndexDsc::GetTableName(CTavIdent* out) const {
  if (!out) return TavRaise(kTavErrBadArguments);
  *out = mTableName;
  return 1;
}

CTavIndexDscList::CTavIndexDscList(int32_t n) : mIndexes(nullptr), mCount(0) {
  if (n < 0) {
    TavRaise(kTavErrBadArguments);
    n = 0;  // the raise returned: an empty list with its extra entry
  }
  mIndexes = new CTavIndexDsc[static_cast<size_t>(n) + 1];
  mCount = n;
}

CTavIndexDscList::~CTavIndexDscList() { delete[] mIndexes; }

CTavIndexDsc& CTavIndexDscList::At(int32_t i) {
  if (i >= 0 && i < mCount) return mIndexes[i];
  // The constructor allocates one entry more than mCount, so this index exists even for an empty
  // list. All bad indexes share that one entry.
  return mIndexes[mCount];
}
