// Evaluation engine: packed records of temporary row lists — layout
// building, sizing, packing, decoding and comparing fields, and the key pool.
// All multi-byte fields are little-endian and read through memcpy, so a
// record needs no alignment beyond the even start the row list relies on.
#include "tav/sql/eval/rowkey.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "tav/foundation/collation.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"

namespace {

static_assert(std::endian::native == std::endian::little, "packed records assume a little-endian host");

constexpr uint16_t kNullSlot = 0xFFFF;
constexpr uint32_t kMaxTextUnits = CTavChar::kMaxLongLength;  // characters of a CHARACTER value
constexpr uint32_t kMaxBitBytes = 256;                    // 2048 bits
// The interval code of the displacement's HOUR TO MINUTE and its leading precision.
constexpr int32_t kZoneCode = 11;
constexpr uint32_t kZoneLeading = 2;

uint16_t FieldSize(uint16_t kind) {
  switch (kind) {
    case kTavKeyNumeric: return 8;
    case kTavKeyYearMonth: return 8;
    case kTavKeyDayTime: return 12;
    case kTavKeyDate: return 8;
    case kTavKeyTime: return 20;
    case kTavKeyTimestamp: return 26;
    case kTavKeyChar: return 2;
    case kTavKeyBit: return 8;
    default: return 0;
  }
}

// Bytes of the NULL marker at the start of a field.
uint16_t MarkerSize(uint16_t kind) {
  switch (kind) {
    case kTavKeyYearMonth:
    case kTavKeyBit: return 4;
    case kTavKeyChar: return 2;
    default: return 8;
  }
}

bool IsMarker(const uint8_t* field, uint16_t kind) {
  uint16_t n = MarkerSize(kind);
  for (uint16_t i = 0; i < n; ++i)
    if (field[i] != 0xFF) return false;
  return true;
}

template <class T>
T Get(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void Put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// A NaN (read from a damaged or foreign file) sorts as one value above
// every number, equal only to itself, so that the order stays an order.
int32_t Sign3(double a, double b) {
  if (a != a || b != b) return (a != a) == (b != b) ? 0 : (a != a) ? 1 : -1;
  return a < b ? -1 : (a > b ? 1 : 0);
}
template <class T>
int32_t Sign3U(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Signed magnitudes: negatives first; between two negatives the larger
// magnitude sorts first.
template <class T>
int32_t CompareSigned(int32_t negA, T magA, int32_t negB, T magB) {
  if (negA && !negB) return -1;
  if (!negA && negB) return 1;
  int32_t r = Sign3U(magA, magB);
  return negA ? -r : r;
}

// The displacement of a TIME part: magnitude into field+0 (8 bytes, 0xFF
// when NULL) and sign into field+8.
void PutZone(uint8_t* field, const CTavIntervalDT& zone) {
  if (zone.IsNull()) {
    std::memset(field, 0xFF, 8);
    Put<int32_t>(field + 8, 0);
  } else {
    Put<double>(field, zone.Seconds());
    Put<int32_t>(field + 8, zone.IsNegative() ? 1 : 0);
  }
}

CTavIntervalDT ZoneFrom(const uint8_t* field) {
  CTavIntervalDT zone(kZoneCode, kZoneLeading);
  bool null = true;
  for (int i = 0; i < 8; ++i)
    if (field[i] != 0xFF) null = false;
  if (!null) {
    zone.SetSignedSeconds(Get<double>(field));
    zone.SetNegative(Get<int32_t>(field + 8) ? 1 : 0);
  }
  return zone;
}

// A TIMESTAMP holds its local date and universal seconds; its field holds
// the universal date, so that (date, seconds) orders instants even where a
// displacement moves the local date across midnight. The local date is
// ahead of the universal one by floor((universal + displacement) / 1 day)
// days (-1, 0 or 1), as the value class computes it. The day before
// 0000-01-01 is stored as day 0 and the day after 65535-12-31 as day 32 of
// that month: both sort where they belong.
int32_t LocalDayShift(double universalSeconds, double zoneSeconds) {
  return int32_t(std::floor((universalSeconds + zoneSeconds) / 86400.0));
}

double SignedZone(const CTavIntervalDT& zone) {
  if (zone.IsNull()) return 0.0;
  return zone.IsNegative() ? -zone.Seconds() : zone.Seconds();
}

// Moves a date (month index, day) by -1, 0 or +1 days, using the two
// out-of-calendar days above at the ends.
void MoveOneDay(uint32_t* monthIndex, uint16_t* day, int32_t by) {
  if (by == 0) return;
  if (by < 0) {
    if (*day == 32) { *day = 31; return; }
    if (*monthIndex == 0 && *day == 1) { *day = 0; return; }
    TavDateSubtractDays(*monthIndex, *day, 1, monthIndex, day);
  } else {
    if (*day == 0) { *day = 1; return; }
    if (*monthIndex == kTavDateMaxMonthIndex && *day == 31) { *day = 32; return; }
    TavDateAddDays(*monthIndex, *day, 1, monthIndex, day);
  }
}

uint32_t YearMonthTotal(const CTavIntervalYM& v) {
  int32_t negative = 0;
  uint32_t years = 0, months = 0;
  v.GetFields(&negative, &years, &months);
  return years * 12u + months;
}

int Raise(TavConditionCode code) {
  TavRaise(code);
  return 0;
}

// The value's class for the kind, or null when it does not fit.
bool FitsKind(uint16_t kind, const CTavValue* v) {
  switch (kind) {
    case kTavKeyNumeric: return v->IsNumeric() != 0;
    case kTavKeyYearMonth: return dynamic_cast<const CTavIntervalYM*>(v) != nullptr;
    case kTavKeyDayTime: return dynamic_cast<const CTavIntervalDT*>(v) != nullptr;
    case kTavKeyDate: return dynamic_cast<const CTavDate*>(v) != nullptr;
    case kTavKeyTime: return dynamic_cast<const CTavTime*>(v) != nullptr;
    case kTavKeyTimestamp: return dynamic_cast<const CTavTimestamp*>(v) != nullptr;
    case kTavKeyChar: return dynamic_cast<const CTavChar*>(v) != nullptr;
    case kTavKeyBit: return v->IsBit() != 0;
    default: return false;
  }
}

// Units a character value stores: its text, and for a varying value the
// trailing blanks of its current length too, so that a value leaves the
// list as it went in ('ab  ' stays 'ab  '). A fixed value's blanks are its
// padding and come back from its type.
uint32_t StoredUnits(const CTavChar& c) {
  const uint32_t text = uint32_t(c.Text().Length());
  if (!c.IsVarying()) return text;
  const uint32_t current = uint32_t(c.CurrentLength());
  return current > text ? current : text;
}

// A stored text's length without its trailing blanks: the part that takes
// part in comparisons (blanks compare as padding, as values compare).
uint32_t SignificantUnits(const char16_t* text) {
  uint32_t n = 0, kept = 0;
  for (; text[n]; ++n)
    if (text[n] != u' ') kept = n + 1;
  return kept;
}

// Bytes that a non-NULL value adds to the variable part.
uint32_t VariableSize(uint16_t kind, const CTavValue* v) {
  if (kind == kTavKeyChar) return (StoredUnits(*static_cast<const CTavChar*>(v)) + 1) * 2;
  if (kind == kTavKeyBit) {
    int32_t bits = v->DisplayLength();
    if (bits < 0) bits = 0;
    uint32_t bytes = (uint32_t(bits) + 7) / 8;
    return (bytes + 1) & ~1u;
  }
  return 0;
}

// Writes one value into its field; variable data go to base + *free, which
// advances. REQUIRES: the value fits the kind (FitsKind) and the record has
// room for VariableSize.
void PackField(uint16_t kind, const CTavValue* v, uint8_t* base, uint8_t* field, uint32_t* free) {
  if (!v || v->IsNull()) {
    if (kind == kTavKeyChar)
      Put<uint16_t>(field, kNullSlot);
    else
      std::memset(field, 0xFF, MarkerSize(kind));
    return;
  }
  switch (kind) {
    case kTavKeyNumeric: {
      double d = 0.0;
      v->GetDouble(&d);
      Put<double>(field, d);
      break;
    }
    case kTavKeyYearMonth: {
      const auto* ym = static_cast<const CTavIntervalYM*>(v);
      Put<uint32_t>(field, YearMonthTotal(*ym));
      Put<int32_t>(field + 4, ym->IsNegative() ? 1 : 0);
      break;
    }
    case kTavKeyDayTime: {
      const auto* dt = static_cast<const CTavIntervalDT*>(v);
      Put<double>(field, dt->Seconds());
      Put<int32_t>(field + 8, dt->IsNegative() ? 1 : 0);
      break;
    }
    case kTavKeyDate: {
      const auto* d = static_cast<const CTavDate*>(v);
      Put<uint32_t>(field, d->MonthIndex());
      Put<uint16_t>(field + 4, d->Day());
      Put<uint16_t>(field + 6, 0);
      break;
    }
    case kTavKeyTime: {
      const auto* t = static_cast<const CTavTime*>(v);
      Put<double>(field, t->UniversalSeconds());
      PutZone(field + 8, t->TimeZone());
      break;
    }
    case kTavKeyTimestamp: {
      const auto* ts = static_cast<const CTavTimestamp*>(v);
      uint32_t monthIndex = ts->DatePart().MonthIndex();
      uint16_t day = ts->DatePart().Day();
      double seconds = ts->TimePart().UniversalSeconds();
      MoveOneDay(&monthIndex, &day, -LocalDayShift(seconds, SignedZone(ts->TimePart().TimeZone())));
      Put<uint32_t>(field, monthIndex);
      Put<uint16_t>(field + 4, day);
      Put<double>(field + 6, seconds);
      PutZone(field + 14, ts->TimePart().TimeZone());
      break;
    }
    case kTavKeyChar: {
      const auto* c = static_cast<const CTavChar*>(v);
      const CTavUcStr& text = c->Text();
      const uint32_t length = uint32_t(text.Length());
      const uint32_t units = StoredUnits(*c);
      if (length) std::memcpy(base + *free, text.Text(), length * 2);
      for (uint32_t k = length; k < units; ++k) Put<char16_t>(base + *free + k * 2, u' ');
      Put<char16_t>(base + *free + units * 2, u'\0');
      Put<uint16_t>(field, uint16_t(*free));
      *free += (units + 1) * 2;
      break;
    }
    case kTavKeyBit: {
      int32_t maxBits = v->DisplayLength();
      if (maxBits < 0) maxBits = 0;
      if (maxBits > int32_t(kMaxBitBytes * 8)) maxBits = int32_t(kMaxBitBytes * 8);
      int32_t stored = 0;
      if (maxBits > 0) v->GetBinary(base + *free, maxBits, &stored);
      if (stored < 0) stored = 0;
      if (stored > maxBits) stored = maxBits;
      uint32_t bytes = (uint32_t(stored) + 7) / 8;
      Put<uint16_t>(field, uint16_t(*free));
      Put<uint16_t>(field + 2, uint16_t(bytes));
      Put<uint16_t>(field + 4, uint16_t(stored));
      Put<uint16_t>(field + 6, 0);
      *free += (bytes + 1) & ~1u;
      break;
    }
    default: break;
  }
}

// Three-way comparison of two fields of one kind; a and b are the records
// holding them (variable data are read through their own offsets).
int32_t CompareFields(uint16_t kind, const uint8_t* recA, const uint8_t* fa, const uint8_t* recB,
                      const uint8_t* fb, const CTavCollation* coll) {
  bool nullA = IsMarker(fa, kind);
  bool nullB = IsMarker(fb, kind);
  if (nullA || nullB) return nullA && nullB ? 0 : (nullA ? -1 : 1);
  switch (kind) {
    case kTavKeyNumeric: return Sign3(Get<double>(fa), Get<double>(fb));
    case kTavKeyYearMonth:
      return CompareSigned(Get<int32_t>(fa + 4), Get<uint32_t>(fa), Get<int32_t>(fb + 4), Get<uint32_t>(fb));
    case kTavKeyDayTime:
      return CompareSigned(Get<int32_t>(fa + 8), Get<double>(fa), Get<int32_t>(fb + 8), Get<double>(fb));
    case kTavKeyDate: {
      int32_t r = Sign3U(Get<uint32_t>(fa), Get<uint32_t>(fb));
      return r ? r : Sign3U(Get<uint16_t>(fa + 4), Get<uint16_t>(fb + 4));
    }
    case kTavKeyTime: return Sign3(Get<double>(fa), Get<double>(fb));
    case kTavKeyTimestamp: {
      int32_t r = Sign3U(Get<uint32_t>(fa), Get<uint32_t>(fb));
      if (!r) r = Sign3U(Get<uint16_t>(fa + 4), Get<uint16_t>(fb + 4));
      return r ? r : Sign3(Get<double>(fa + 6), Get<double>(fb + 6));
    }
    case kTavKeyChar: {
      // The texts are stored 2-byte aligned within an even record, so they
      // are read in place as UTF-16.
      const auto* ta = reinterpret_cast<const char16_t*>(recA + Get<uint16_t>(fa));
      const auto* tb = reinterpret_cast<const char16_t*>(recB + Get<uint16_t>(fb));
      if (coll) return TavCollCompare(coll, ta, tb);  // trailing blanks weigh as padding
      const uint32_t na = SignificantUnits(ta), nb = SignificantUnits(tb);
      for (uint32_t k = 0; k < na && k < nb; ++k)
        if (ta[k] != tb[k]) return ta[k] < tb[k] ? -1 : 1;
      return na == nb ? 0 : (na < nb ? -1 : 1);
    }
    case kTavKeyBit: {
      uint16_t bytesA = Get<uint16_t>(fa + 2), bytesB = Get<uint16_t>(fb + 2);
      uint16_t n = bytesA < bytesB ? bytesA : bytesB;
      const uint8_t* ba = recA + Get<uint16_t>(fa);
      const uint8_t* bb = recB + Get<uint16_t>(fb);
      for (uint16_t i = 0; i < n; ++i)
        if (ba[i] != bb[i]) return ba[i] < bb[i] ? -1 : 1;
      return int32_t(Get<uint16_t>(fa + 4)) - int32_t(Get<uint16_t>(fb + 4));
    }
    default: return 0;
  }
}

// --- The collation handle table -------------------------------------------------------
constexpr int32_t kMaxHandles = 4096;
std::mutex gHandleLock;
const CTavCollation* gHandles[kMaxHandles];  // handle h is gHandles[h - 1]
int32_t gHandleCount = 0;

}  // namespace

int32_t TavCollationHandle(const CTavCollation* coll) {
  if (!coll) return 0;
  {
    std::lock_guard<std::mutex> guard(gHandleLock);
    for (int32_t i = 0; i < gHandleCount; ++i)
      if (gHandles[i] == coll) return i + 1;
    if (gHandleCount < kMaxHandles) {
      gHandles[gHandleCount] = coll;
      return ++gHandleCount;
    }
  }
  TavRaise(kTavErrNoMemory);
  return 0;
}

const CTavCollation* TavCollationOfHandle(int32_t handle) {
  std::lock_guard<std::mutex> guard(gHandleLock);
  if (handle < 1 || handle > gHandleCount) return nullptr;
  return gHandles[handle - 1];
}

const CTavCollation* TavComparisonCollation(const CTavCollation* x, int32_t kx, const CTavCollation* y,
                                            int32_t ky) {
  bool error = false;
  const CTavCollation* result = nullptr;
  if (ky == kTavExplicit && kx != kTavExplicit && kx >= 0 && kx <= 2) {
    result = y;
  } else {
    switch (kx) {
      case kTavCoercible:
        if (ky == kTavCoercible || ky == kTavImplicit) result = y;
        else error = true;  // ky 2, or not a coercibility
        break;
      case kTavImplicit:
        if (ky == kTavCoercible) result = x;
        else if (ky == kTavImplicit && y == x) result = x;
        else error = true;
        break;
      case kTavNoCollation: error = true; break;
      case kTavExplicit:
        if (ky == kTavCoercible || ky == kTavImplicit || ky == kTavNoCollation) result = x;
        else if (ky == kTavExplicit && y == x) result = x;
        else error = true;
        break;
      default: error = true; break;
    }
  }
  if (error) {
    TavThrow(kTavErrCollatingSequence, 0, nullptr);
    return nullptr;
  }
  return result;
}

// --- CTavSortKey ----------------------------------------------------------------------------

namespace {
TavKeyLayout* NewLayout() {
  // Out of memory leaves the key without layout; nothing is raised.
  return TavTry([]() -> TavKeyLayout* { return TavNew<TavKeyLayout>(TavKeyLayout{CTavUcStr(), 0, 0, nullptr, 1}); },
                [](TavConditionCode) -> TavKeyLayout* { return nullptr; });
}
}  // namespace

CTavSortKey::CTavSortKey() : mLayout(NewLayout()) {}

CTavSortKey::CTavSortKey(const CTavSortKey& other) : CTavObject(), mLayout(other.mLayout) {
  if (mLayout) ++mLayout->mRefCount;
}

CTavSortKey& CTavSortKey::operator=(const CTavSortKey& other) {
  if (this != &other && mLayout != other.mLayout) {
    Release();
    mLayout = other.mLayout;
    if (mLayout) ++mLayout->mRefCount;
  }
  return *this;
}

CTavSortKey::~CTavSortKey() { Release(); }

void CTavSortKey::Release() {
  if (mLayout && --mLayout->mRefCount <= 0) {
    TavFree(mLayout->mColumns);
    TavDelete(mLayout);
  }
  mLayout = nullptr;
}

int CTavSortKey::SetColumns(const CTavUcStr& name, const CTavColDscList& columns) {
  if (!mLayout || mLayout->mRefCount > 1) return 0;
  TavKeyLayout& layout = *mLayout;
  TavFree(layout.mColumns);
  layout.mColumns = nullptr;
  layout.mColumnCount = 0;
  layout.mFixedSize = 0;
  layout.mName.Empty();

  int32_t count = columns.Count();
  for (int32_t i = 0; i < count; ++i) {
    const CTavValue* type = columns.At(i).Type();
    int32_t code = type ? type->TypeCode() : 0;
    if (code == kTavTypeRow || code == kTavTypeOpaque || code == 0) return Raise(kTavErrRowListFeature);
  }
  if (count > 0xFFFF) return Raise(kTavErrNoMemory);
  if (count == 0) {
    layout.mName = name;
    return 1;
  }

  auto* entries = static_cast<TavKeyColumn*>(TavAllocArray(size_t(count), sizeof(TavKeyColumn)));
  if (!entries) return 0;
  for (int32_t i = 0; i < count; ++i) entries[i] = TavKeyColumn{kTavKeyNone, 0, nullptr, kTavNoCollation};

  // The kind of each column, then the groups in their order.
  auto kindOf = [](const CTavValue* t) -> uint16_t {
    if (t->IsNumeric()) return kTavKeyNumeric;
    if (t->IsYearMonth()) return kTavKeyYearMonth;
    if (t->IsDatetime()) {
      switch (t->DatetimeCode()) {
        case kTavDtDate: return kTavKeyDate;
        case kTavDtTime: return kTavKeyTime;
        case kTavDtTimestamp: return kTavKeyTimestamp;
        default: return kTavKeyNone;
      }
    }
    if (t->IsDayTime()) return kTavKeyDayTime;
    if (t->IsCharacter()) return kTavKeyChar;
    if (t->IsBit()) return kTavKeyBit;
    return kTavKeyNone;
  };
  // Group g holds the kinds of groupKinds[g]; 0 ends a group's list.
  static constexpr uint16_t kGroups[6][3] = {{kTavKeyNumeric},
                                             {kTavKeyYearMonth},
                                             {kTavKeyDate, kTavKeyTime, kTavKeyTimestamp},
                                             {kTavKeyDayTime},
                                             {kTavKeyChar},
                                             {kTavKeyBit}};
  uint32_t offset = 0;
  for (const auto& group : kGroups) {
    for (int32_t i = 0; i < count; ++i) {
      const CTavValue* type = columns.At(i).Type();
      uint16_t kind = kindOf(type);
      if (kind == kTavKeyNone || (kind != group[0] && kind != group[1] && kind != group[2])) continue;
      entries[i].mKind = kind;
      entries[i].mOffset = uint16_t(offset);
      if (kind == kTavKeyChar) {
        const auto* c = dynamic_cast<const CTavChar*>(type);
        entries[i].mCollation = c ? c->Collation() : nullptr;
        entries[i].mCoercibility = c ? c->Coercibility() : kTavCoercible;
      }
      offset += FieldSize(kind);
      if (offset > kTavKeyPageUsable) {
        // No record of this layout could fit a page, and the 16-bit offsets
        // would wrap.
        TavFree(entries);
        return Raise(kTavErrNoMemory);
      }
    }
  }
  layout.mColumns = entries;
  layout.mColumnCount = uint16_t(count);
  layout.mFixedSize = uint16_t(offset);
  layout.mName = name;
  return 1;
}

const TavKeyColumn* CTavSortKey::Entry(int32_t i) const {
  if (!mLayout || i < 0 || i >= int32_t(mLayout->mColumnCount)) return nullptr;
  return &mLayout->mColumns[i];
}

uint16_t CTavSortKey::ColumnCount() const { return mLayout ? mLayout->mColumnCount : 0; }
uint16_t CTavSortKey::FixedSize() const { return mLayout ? mLayout->mFixedSize : 0; }

const CTavUcStr& CTavSortKey::Name() const {
  static const CTavUcStr kEmpty;
  return mLayout ? mLayout->mName : kEmpty;
}

int32_t CTavSortKey::Compare(const uint8_t* a, const uint8_t* b, int32_t column, int32_t collation) const {
  const TavKeyColumn* e = Entry(column);
  if (!e || !a || !b) return 0;
  return CompareFields(e->mKind, a, a + e->mOffset, b, b + e->mOffset, CollationOf(column, collation));
}

const CTavCollation* CTavSortKey::CollationOf(int32_t i, int32_t collation) const {
  const TavKeyColumn* e = Entry(i);
  if (!e || e->mKind != kTavKeyChar) return nullptr;
  return collation == kTavOwnCollation ? e->mCollation : TavCollationOfHandle(collation);
}

const char16_t* CTavSortKey::Text(const uint8_t* record, int32_t i) const {
  const TavKeyColumn* e = Entry(i);
  if (!e || !record || e->mKind != kTavKeyChar) return nullptr;
  const uint8_t* f = record + e->mOffset;
  if (IsMarker(f, e->mKind)) return nullptr;
  return reinterpret_cast<const char16_t*>(record + Get<uint16_t>(f));
}

namespace {

// The padded weight sequence of a text, one weight a step.
class CTavPaddedWeights {
 public:
  // Without a collation the text ends before its trailing blanks, as the
  // field comparison has it; a collation weighs them as padding itself.
  CTavPaddedWeights(const CTavCollation* coll, const char16_t* text)
      : mColl(coll), mText(text), mEnd(coll ? nullptr : text + SignificantUnits(text)), mPad(TavCollPadWeight(coll)) {}
  uint16_t Next() {
    if (AtEnd()) return mPad;
    return TavCollUnitWeight(mColl, *mText++);
  }
  // Steps over n weights.
  void Skip(uint32_t n) {
    while (n > 0 && !AtEnd()) {
      ++mText;
      --n;
    }
  }

 private:
  bool AtEnd() const { return mEnd ? mText == mEnd : !*mText; }
  const CTavCollation* mColl;
  const char16_t* mText;
  const char16_t* mEnd;
  uint16_t mPad;
};

}  // namespace

uint32_t TavKeyCommonWeights(const CTavCollation* coll, const char16_t* a, const char16_t* b, uint32_t limit) {
  CTavPaddedWeights wa(coll, a), wb(coll, b);
  uint32_t n = 0;
  while (n < limit && wa.Next() == wb.Next()) ++n;
  return n;
}

uint64_t TavKeyTextImage(const CTavCollation* coll, const char16_t* text, uint32_t skip) {
  CTavPaddedWeights w(coll, text);
  w.Skip(skip);
  uint64_t image = 0;
  for (int k = 0; k < 4; ++k) image = (image << 16) | w.Next();
  return image;
}

uint32_t CTavSortKey::RowSize(const CTavPtrArray& values) const {
  if (!mLayout) return 0;
  uint32_t size = mLayout->mFixedSize;
  for (int32_t i = 0; i < int32_t(mLayout->mColumnCount); ++i) {
    uint16_t kind = mLayout->mColumns[i].mKind;
    if (kind < kTavKeyNumeric || kind > kTavKeyBit) return uint32_t(Raise(kTavErrRowListFeature));
    const auto* v = static_cast<const CTavValue*>(values.Get(i));
    if (!v) continue;
    if (!FitsKind(kind, v)) return uint32_t(Raise(kTavErrBadArguments));
    if (!v->IsNull()) size += VariableSize(kind, v);
  }
  return size;
}

int CTavSortKey::PackRow(const CTavPtrArray& values, uint8_t* record) const {
  if (!mLayout || !record) return 0;
  uint32_t free = mLayout->mFixedSize;
  for (int32_t i = 0; i < int32_t(mLayout->mColumnCount); ++i) {
    const TavKeyColumn& e = mLayout->mColumns[i];
    if (e.mKind < kTavKeyNumeric || e.mKind > kTavKeyBit) return Raise(kTavErrRowListFeature);
    const auto* v = static_cast<const CTavValue*>(values.Get(i));
    if (v && !FitsKind(e.mKind, v)) return Raise(kTavErrBadArguments);
    PackField(e.mKind, v, record, record + e.mOffset, &free);
  }
  return 1;
}

uint64_t CTavSortKey::Prefix(const uint8_t* record, int32_t i) const {
  const TavKeyColumn* e = Entry(i);
  if (!e || !record) return kTavKeyNoPrefix;
  const uint8_t* f = record + e->mOffset;
  if (e->mKind == kTavKeyDate) {
    if (IsMarker(f, e->mKind)) return 0;
    return ((uint64_t(Get<uint32_t>(f)) << 16) | Get<uint16_t>(f + 4)) + 1;
  }
  if (e->mKind != kTavKeyNumeric) return kTavKeyNoPrefix;
  if (IsMarker(f, e->mKind)) return 0;
  double d = Get<double>(f);
  if (d != d) return kTavKeyNoPrefix;  // NaN: Sign3 orders it
  if (d == 0) d = 0;                   // -0 equals +0
  // Flipping the sign bit of a positive double and every bit of a negative
  // one orders the bits as the numbers; no number maps to 0 or ~0.
  const uint64_t bits = Get<uint64_t>(reinterpret_cast<const uint8_t*>(&d));
  return (bits >> 63) ? ~bits : bits | (uint64_t(1) << 63);
}

int CTavSortKey::IsNullField(const uint8_t* record, int32_t i) const {
  const TavKeyColumn* e = Entry(i);
  if (!e || !record || e->mKind < kTavKeyNumeric || e->mKind > kTavKeyBit) return 0;
  return IsMarker(record + e->mOffset, e->mKind) ? 1 : 0;
}

uint32_t CTavSortKey::RecordSize(const uint8_t* record) const {
  if (!mLayout || !record) return 0;
  uint32_t size = mLayout->mFixedSize;
  for (int32_t i = 0; i < int32_t(mLayout->mColumnCount); ++i) {
    const TavKeyColumn& e = mLayout->mColumns[i];
    const uint8_t* f = record + e.mOffset;
    if (e.mKind == kTavKeyChar && !IsMarker(f, e.mKind)) {
      const auto* t = reinterpret_cast<const char16_t*>(record + Get<uint16_t>(f));
      uint32_t units = 0;
      while (t[units]) ++units;
      size += (units + 1) * 2;
    } else if (e.mKind == kTavKeyBit && !IsMarker(f, e.mKind)) {
      size += (uint32_t(Get<uint16_t>(f + 2)) + 1) & ~1u;
    }
  }
  return size;
}

int CTavSortKey::Decode(const uint8_t* record, int32_t i, CTavValue* value) const {
  const TavKeyColumn* e = Entry(i);
  if (!e || !record || !value) return 0;
  uint16_t kind = e->mKind;
  if (kind < kTavKeyNumeric || kind > kTavKeyBit) return 0;
  if (!FitsKind(kind, value)) return Raise(kTavErrBadArguments);
  const uint8_t* f = record + e->mOffset;
  if (IsMarker(f, kind)) {
    value->SetNull();
    return 1;
  }
  switch (kind) {
    case kTavKeyNumeric: return value->SetDouble(Get<double>(f));
    case kTavKeyYearMonth: {
      auto* ym = static_cast<CTavIntervalYM*>(value);
      uint32_t months = Get<uint32_t>(f);
      int32_t negative = Get<int32_t>(f + 4) ? 1 : 0;
      uint32_t inner = ym->IntervalCode() == 2 ? months : months % 12;
      ym->SetFields(negative, months / 12, inner);
      ym->SetNegative(negative);
      return 1;
    }
    case kTavKeyDayTime: {
      auto* dt = static_cast<CTavIntervalDT*>(value);
      dt->SetSignedSeconds(Get<double>(f));
      dt->SetNegative(Get<int32_t>(f + 8) ? 1 : 0);
      return 1;
    }
    case kTavKeyDate: {
      uint32_t index = Get<uint32_t>(f);
      static_cast<CTavDate*>(value)->SetDate(uint16_t(index / 12), uint16_t(index % 12 + 1), Get<uint16_t>(f + 4));
      return 1;
    }
    case kTavKeyTime:
      static_cast<CTavTime*>(value)->SetStored(Get<double>(f), ZoneFrom(f + 8));
      return 1;
    case kTavKeyTimestamp: {
      auto* ts = static_cast<CTavTimestamp*>(value);
      uint32_t index = Get<uint32_t>(f);
      uint16_t day = Get<uint16_t>(f + 4);
      double seconds = Get<double>(f + 6);
      CTavIntervalDT zone = ZoneFrom(f + 14);
      MoveOneDay(&index, &day, LocalDayShift(seconds, SignedZone(zone)));
      CTavDate date;
      date.SetDate(uint16_t(index / 12), uint16_t(index % 12 + 1), day);
      CTavTime time(ts->TimePart());  // same precision and flag: no re-rounding
      time.SetStored(seconds, zone);
      ts->SetDateTime(date, time);
      return 1;
    }
    case kTavKeyChar:
      return value->SetWide(reinterpret_cast<const char16_t*>(record + Get<uint16_t>(f)));
    case kTavKeyBit: {
      int32_t stored = 0;
      return value->SetBinary(record + Get<uint16_t>(f), int32_t(Get<uint16_t>(f + 4)), &stored);
    }
    default: return 0;
  }
}

int32_t CTavSortKey::CompareValue(const uint8_t* record, int32_t i, const CTavValue* key,
                                  const CTavCollation* coll) const {
  const TavKeyColumn* e = Entry(i);
  if (!e || !record) return Raise(kTavErrBadArguments);
  uint16_t kind = e->mKind;
  if (kind < kTavKeyNumeric || kind > kTavKeyBit) return Raise(kTavErrBadArguments);
  if (key && !FitsKind(kind, key)) return Raise(kTavErrBadArguments);
  // The key packed as a one-field record: the widest field plus the
  // largest text or bit string.
  alignas(8) uint8_t scratch[32 + (kMaxTextUnits + 1) * 2 + kMaxBitBytes];
  uint32_t free = FieldSize(kind);
  PackField(kind, key, scratch, scratch, &free);
  return CompareFields(kind, record, record + e->mOffset, scratch, scratch, coll);
}

// --- CTavKeyPool ----------------------------------------------------------------------------

namespace {
// Bytes before the records of a page: the link to the previous page.
constexpr uint32_t kLinkSize = sizeof(uint8_t*);
static_assert(kLinkSize % 2 == 0);
}  // namespace

CTavKeyPool::CTavKeyPool()
    : mChain(TavTry([]() -> TavKeyPoolChain* { return TavNew<TavKeyPoolChain>(TavKeyPoolChain{nullptr, nullptr, 0, 1}); },
                    [](TavConditionCode) -> TavKeyPoolChain* { return nullptr; })) {}

CTavKeyPool::CTavKeyPool(const CTavKeyPool& other) : CTavObject(), mChain(other.mChain) {
  if (mChain) ++mChain->mRefCount;
}

CTavKeyPool& CTavKeyPool::operator=(const CTavKeyPool& other) {
  if (this != &other && mChain != other.mChain) {
    Release();
    mChain = other.mChain;
    if (mChain) ++mChain->mRefCount;
  }
  return *this;
}

CTavKeyPool::~CTavKeyPool() { Release(); }

void CTavKeyPool::Release() {
  if (mChain && --mChain->mRefCount <= 0) {
    uint8_t* page = mChain->mHeadPage;
    while (page) {
      uint8_t* previous = Get<uint8_t*>(page);
      TavFree(page);
      page = previous;
    }
    TavDelete(mChain);
  }
  mChain = nullptr;
}

uint8_t* CTavKeyPool::Allocate(uint32_t n) {
  if (!mChain || n > kTavKeyPageUsable) {
    TavRaise(kTavErrNoMemory);
    return nullptr;
  }
  n = (n + 1) & ~1u;  // records stay at even addresses (the usable size is even)
  if (!mChain->mHeadPage || mChain->mLeft <= n) {
    auto* page = static_cast<uint8_t*>(TavAlloc(kLinkSize + kTavKeyPageUsable));
    if (!page) return nullptr;
    Put<uint8_t*>(page, mChain->mHeadPage);
    mChain->mHeadPage = page;
    mChain->mFree = page + kLinkSize;
    mChain->mLeft = kTavKeyPageUsable;
  }
  uint8_t* p = mChain->mFree;
  mChain->mFree += n;
  mChain->mLeft -= n;
  return p;
}

int32_t CTavKeyPool::PageCount() const {
  int32_t n = 0;
  for (uint8_t* page = mChain ? mChain->mHeadPage : nullptr; page; page = Get<uint8_t*>(page)) ++n;
  return n;
}
