// SQL values: CTavChar, character strings. Store assignment with padding
// and truncation, the coercibility rules, comparisons under collations, the
// string functions (LIKE, SUBSTRING, TRIM, POSITION, UPPER, LOWER, ||), the
// raw form and the value record.
#include "tav/values/char.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "tav/foundation/charset.h"
#include "tav/foundation/collation.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/message.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/try.h"
#include "tav/values/ident.h"

namespace {

constexpr char16_t kBlank = u' ';
constexpr int32_t kMax = int32_t(CTavChar::kMaxLongLength);
// Bits read from a bit source: 255 bytes.
constexpr int32_t kBitSourceBits = 2040;
// Bytes of text read from a source of another class.
constexpr int32_t kOtherSourceBytes = 255;

const CTavCollation* Effective(const CTavCollation* c) { return c ? c : TavGetCollation(nullptr); }

bool SameCollation(const CTavCollation* a, const CTavCollation* b) { return Effective(a) == Effective(b); }

// Coercibilities outside 0-3 count as "no collating sequence" on the other
// side; this side's own code follows the tables' "any other c1" rules.
int32_t OtherCode(int32_t c2) { return (c2 < 0 || c2 > 3) ? kTavNoCollation : c2; }

// Which side's collation a rule chooses.
enum class Pick { kThis, kOther, kNone, kRefused };

// The collation by which this (c1) is compared with the other (c2).
Pick ComparisonPick(int32_t c1, int32_t c2, bool same) {
  c2 = OtherCode(c2);
  switch (c1) {
    case kTavCoercible:
      return c2 == kTavNoCollation ? Pick::kRefused : Pick::kOther;
    case kTavImplicit:
      if (c2 == kTavCoercible) return Pick::kThis;
      if (c2 == kTavImplicit) return same ? Pick::kThis : Pick::kRefused;
      if (c2 == kTavExplicit) return Pick::kOther;
      return Pick::kRefused;
    case kTavNoCollation:
      return c2 == kTavExplicit ? Pick::kOther : Pick::kRefused;
    case kTavExplicit:
      if (c2 == kTavExplicit) return same ? Pick::kThis : Pick::kRefused;
      return Pick::kThis;
    default:
      return Pick::kRefused;
  }
}

struct ResultRule {
  Pick pick;
  int32_t coercibility;
};

// The collation and coercibility of a concatenation or assignment result.
ResultRule ResultPick(int32_t c1, int32_t c2, bool same) {
  c2 = OtherCode(c2);
  switch (c1) {
    case kTavCoercible:
      if (c2 == kTavNoCollation) return {Pick::kNone, kTavNoCollation};
      return {Pick::kOther, c2};
    case kTavImplicit:
      if (c2 == kTavCoercible) return {Pick::kThis, kTavImplicit};
      if (c2 == kTavImplicit) return same ? ResultRule{Pick::kThis, kTavImplicit} : ResultRule{Pick::kNone, 0};
      if (c2 == kTavExplicit) return {Pick::kOther, kTavExplicit};
      return {Pick::kNone, 0};
    case kTavNoCollation:
      if (c2 == kTavExplicit) return {Pick::kOther, kTavExplicit};
      return {Pick::kNone, 0};
    case kTavExplicit:
      if (c2 == kTavExplicit && !same) return {Pick::kRefused, 0};
      return {Pick::kThis, kTavExplicit};
    default:
      return {Pick::kNone, c1};
  }
}

// 1 may be assigned, 0 may not, -1 not permitted.
int AssignRule(int32_t c1, int32_t c2, bool same) {
  c2 = OtherCode(c2);
  switch (c1) {
    case kTavCoercible:
      return c2 == kTavNoCollation ? 0 : 1;
    case kTavImplicit:
      if (c2 == kTavImplicit) return same ? 1 : 0;
      return c2 == kTavNoCollation ? 0 : 1;
    case kTavNoCollation:
      return c2 == kTavExplicit ? 1 : 0;
    case kTavExplicit:
      return (c2 != kTavExplicit || same) ? 1 : -1;
    default:
      return 0;
  }
}

// Units of text[0..n) without trailing U+0020 (tab, CR and LF are data).
int32_t WithoutTrailingBlanks(const char16_t* text, int32_t n) {
  while (n > 0 && text[n - 1] == kBlank) --n;
  return n;
}

// True when `name` holds exactly the ASCII text `active`: the usual case,
// answered without a conversion.
bool SameAsActive(const CTavUcStr& name, const char* active) {
  const char16_t* text = name.Text();
  const int32_t n = name.Length();
  int32_t i = 0;
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(active[i]);
    if (c == 0 || c >= 0x80 || text[i] != char16_t(c)) return false;
  }
  return active[i] == 0;
}

// `name` against the ASCII text `active` ignoring ASCII case: 1 the same,
// 0 different, -1 when either holds a unit beyond ASCII (whose case only
// the full comparison knows). Every row's value asks this twice.
int SameAsActiveAscii(const CTavUcStr& name, const char* active) {
  const char16_t* text = name.Text();
  const int32_t n = name.Length();
  auto lower = [](uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  bool same = true;
  int32_t i = 0;
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(active[i]);
    if (text[i] >= 0x80 || c >= 0x80) return -1;
    if (c == 0) break;
    same = same && lower(text[i]) == lower(c);
  }
  for (int32_t k = i; active[k] != 0; ++k)
    if (static_cast<unsigned char>(active[k]) >= 0x80) return -1;
  for (int32_t k = i; k < n; ++k)
    if (text[k] >= 0x80) return -1;
  return same && i == n && active[i] == 0 ? 1 : 0;
}

bool DiffersFromActive(const CTavUcStr& name, const char* active) {
  if (name.Length() == 0) return false;
  const int ascii = SameAsActiveAscii(name, active);
  return ascii >= 0 ? ascii == 0 : name.CompareNoCase(active) != 0;
}

// Makes `name` the active name `active` (narrow text), keeping the text it
// holds when that is already the same: a value resets often, and a kept
// name costs a comparison where a new one costs a conversion.
void TakeActiveName(CTavUcStr* name, const char* active) {
  if (name->Length() > 0 && SameAsActive(*name, active)) return;
  *name = active;
}

// A decimal integer as "%d" reads it: leading white space, an optional
// sign, at least one digit. At most 31 digits are met here (32-byte
// buffers), so int64 does not overflow once digits beyond 18 are refused.
bool ParseInteger(const char* text, int32_t n, int64_t* out) {
  int32_t i = 0;
  while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  int32_t digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    if (value > 100000000000000000LL) return false;  // far beyond 32 bits
    value = value * 10 + (text[i++] - '0');
    ++digits;
  }
  if (digits == 0) return false;
  *out = negative ? -value : value;
  return true;
}

// The header of a received record: marker and a total length within it.
bool RecordHeaderSound(const uint8_t* buffer, uint32_t size) {
  if (!buffer || size < CTavMessage::kHeaderSize) return false;
  const uint32_t marker = uint32_t(buffer[0]) | uint32_t(buffer[1]) << 8 | uint32_t(buffer[2]) << 16 |
                          uint32_t(buffer[3]) << 24;
  const uint32_t total = uint32_t(buffer[4]) | uint32_t(buffer[5]) << 8 | uint32_t(buffer[6]) << 16 |
                         uint32_t(buffer[7]) << 24;
  return marker == CTavMessage::kMarker && total >= CTavMessage::kHeaderSize && total <= size;
}

// A UTF-16 item of a received record into `out`.

// True when `s` holds the `units` UTF-16LE units at `bytes` (a record's,
// at any address).
bool SameUnits(const CTavUcStr& s, const uint8_t* bytes, int32_t units) {
  if (s.Length() != units) return false;
  const char16_t* text = s.Text();
  for (int32_t i = 0; i < units; ++i)
    if (text[i] != char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8)) return false;
  return true;
}

// A name as narrow text of the active set for a lookup: false when it does
// not fit (no set or collation has such a name).
bool NarrowName(const CTavUcStr& name, char* out, int32_t size) {
  if (name.MbLength() >= size) return false;
  name.ToMb(out, size);
  return true;
}

}  // namespace

// --- Construction --------------------------------------------------------------------

CTavChar::CTavChar() : CTavChar(1u) {}

CTavChar::CTavChar(uint32_t n)
    : mLength(n > kMaxLongLength ? kMaxLongLength : n),
      mCurLength(mLength),
      mText(),
      mFlags(0),
      mCharSet(nullptr),
      mCharSetName(TavActiveCharSetName()),
      mCollation(nullptr),
      mCollationName(TavActiveCollationName()),
      mCoercibility(kTavCoercible) {}

CTavChar::CTavChar(const CTavChar& other)
    : CTavValue(other),
      mLength(other.mLength),
      mCurLength(other.mCurLength),
      mText(other.mText),
      mFlags(other.mFlags),
      mCharSet(other.mCharSet),
      mCharSetName(other.mCharSetName),
      mCollation(other.mCollation),
      mCollationName(other.mCollationName),
      mCoercibility(other.mCoercibility) {}

CTavChar::~CTavChar() = default;

CTavChar* CTavChar::Clone() const { return new CTavChar(*this); }

void CTavChar::Clear() {
  mText.Empty();
  mCharSetName.Empty();
  mCollationName.Empty();
  CTavValue::Clear();
}

void CTavChar::Reset() {
  mLength = 1;
  mCurLength = 1;
  mText.Empty();
  mFlags = 0;
  mCharSet = nullptr;
  TakeActiveName(&mCharSetName, TavActiveCharSetName());
  mCollation = nullptr;
  TakeActiveName(&mCollationName, TavActiveCollationName());
  mCoercibility = kTavCoercible;
  SetNull();
}

void CTavChar::CopyAttributes(const CTavChar& from) {
  if (&from == this) return;
  mCharSet = from.mCharSet;
  mCharSetName = from.mCharSetName;
  mCollation = from.mCollation;
  mCollationName = from.mCollationName;
  mCoercibility = from.mCoercibility;
}

void CTavChar::StoreCollation(const CTavCollation* handle, int32_t coercibility) {
  mCollation = handle;
  if (handle)
    mCollationName = TavCollationName(handle);
  else
    mCollationName.Empty();
  mCoercibility = coercibility;
}

int32_t CTavChar::PaddedInto(char16_t* out) const {
  int32_t length = int32_t(PaddedLength());
  if (length > kMax) length = kMax;
  int32_t text = mText.Length();
  if (text > length) text = length;
  std::memcpy(out, mText.Text(), size_t(text) * sizeof(char16_t));
  for (int32_t i = text; i < length; ++i) out[i] = kBlank;
  out[length] = 0;
  return length;
}

void CTavChar::StoreUnits(const char16_t* units, int32_t count) {
  mCurLength = uint32_t(count);
  const int32_t kept = WithoutTrailingBlanks(units, count);
  if (kept == 0)
    mText.Empty();
  else
    mText.Assign(units, kept);
  SetNotNull();
}

int CTavChar::StoreConverted(const CTavUcStr& text, bool raise) {
  return StoreConverted(text.Text(), text.Length(), raise);
}

int CTavChar::StoreConverted(const char16_t* units, int32_t count, bool raise) {
  int32_t n = count;
  if (n > int32_t(mLength)) {
    if (raise)
      TavRaise(kTavStringTruncation);
    else
      TavPostCondition(kTavStringTruncation);
    n = int32_t(mLength);
  }
  StoreUnits(units, n);
  return 1;
}

// --- Type ------------------------------------------------------------------------------

int32_t CTavChar::TypeCode() const { return (mFlags & kVarying) ? kTavTypeVarchar : kTavTypeChar; }
int32_t CTavChar::Length() const { return int32_t(mLength); }
int32_t CTavChar::DisplayLength() const { return int32_t(PaddedLength()); }
int CTavChar::IsCharacter() const { return 1; }

int CTavChar::IsComparable(const CTavValue* other) const {
  if (!other || !other->IsCharacter()) return 0;
  const CTavChar& o = static_cast<const CTavChar&>(*other);
  return IsComparableWith(o.mCollation, o.mCoercibility);
}

int CTavChar::IsAssignable(const CTavValue* other) const {
  if (!other || !other->IsCharacter()) return 0;
  const CTavChar& o = static_cast<const CTavChar&>(*other);
  return IsAssignableFrom(o.mCollation, o.mCoercibility);
}

int CTavChar::IsCastable(const CTavValue* other) const { return other ? 1 : 0; }

CTavValue* CTavChar::ConcatType(const CTavValue* other) const {
  if (!other || !other->IsCharacter()) return nullptr;
  const CTavChar& o = static_cast<const CTavChar&>(*other);
  return TavTry(
      [&]() -> CTavValue* {
        const ResultRule rule = ResultPick(mCoercibility, o.mCoercibility, SameCollation(mCollation, o.mCollation));
        if (rule.pick == Pick::kRefused) {
          TavRaise(kTavCharCollationConflict);
          return nullptr;
        }
        const uint32_t sum = mLength + uint32_t(o.Length() > 0 ? o.Length() : 0);
        const uint32_t limit = CTavChar::ConcatLimit(mLength, o.mLength);
        CTavChar* result = new CTavChar(sum < limit ? sum : limit);
        if (IsVarying() || o.IsVarying()) result->SetVarying();
        const CTavChar& side = rule.pick == Pick::kThis ? *this : o;
        if (rule.pick == Pick::kNone) {
          result->StoreCollation(nullptr, rule.coercibility);
        } else {
          result->mCollation = side.mCollation;
          result->mCollationName = side.mCollationName;
          result->mCoercibility = rule.coercibility;
        }
        return result;
      },
      [](TavConditionCode code) -> CTavValue* { return TavRethrow(code), nullptr; });
}

// --- Raw form --------------------------------------------------------------------------

int32_t CTavChar::DataSize() const {
  return 2 * int32_t(PaddedLength() > kMaxLongLength ? kMaxLongLength : PaddedLength()) + 2;
}

int32_t CTavChar::GetData(uint8_t* buffer, int32_t offset, int32_t size) const {
  if (!buffer || size < 1 || offset < 0 || IsNull()) return 0;
  const int32_t total = DataSize();
  if (offset >= total) return 0;
  char16_t units[kMax + 1];
  const int32_t n = PaddedInto(units);
  uint8_t bytes[2 * (kMax + 1)];
  for (int32_t i = 0; i <= n; ++i) {
    bytes[2 * i] = uint8_t(units[i] & 0xFF);
    bytes[2 * i + 1] = uint8_t(units[i] >> 8);
  }
  const int32_t count = total - offset < size ? total - offset : size;
  std::memcpy(buffer, bytes + offset, size_t(count));
  return count;
}

// --- Setters ---------------------------------------------------------------------------

int CTavChar::SetString(const CTavUcStr& text) {
  int32_t n = text.Length();
  if (n > int32_t(mLength)) {
    TavPostCondition(kTavStringTruncation);
    n = int32_t(mLength);
  }
  StoreUnits(text.Text(), n);
  return 1;
}

int CTavChar::SetWide(const char16_t* text) {
  if (!text) return TavRaise(kTavErrBadArguments), 0;
  int32_t n = TavUcLen(text);
  if (n > int32_t(mLength)) {
    TavPostCondition(kTavStringTruncation);
    n = int32_t(mLength);
  }
  StoreUnits(text, n);
  return 1;
}

CTavChar& CTavChar::operator=(const CTavUcStr& text) {
  SetString(text);
  return *this;
}

int CTavChar::SetText(const char* text, int32_t size) {
  if (!text) return TavRaise(kTavErrBadArguments), 0;
  const int32_t n = size > 0 ? int32_t(strnlen(text, size_t(size))) : 0;
  CTavUcStr converted;
  if (n > 0) converted.Assign(text, n, mCharSet);
  return StoreConverted(converted, false);
}

int CTavChar::SetBytes(const char* bytes, int32_t n, const CTavCharSet* set) {
  if (n < 0 || (!bytes && n > 0)) return TavRaise(kTavErrBadArguments), 0;
  // A short field converts on the stack (a character decodes to at most two
  // units): a table scan sets a value per field and row, and the string the
  // value keeps is then the only allocation.
  constexpr int32_t kStackBytes = 256;
  if (n < kStackBytes) {
    char16_t units[2 * kStackBytes];
    const int32_t count = n > 0 ? TavMbToUc(units, 2 * kStackBytes, bytes, n, set) : 0;
    return StoreConverted(units, count, false);
  }
  CTavUcStr converted;
  if (n > 0) converted.Assign(bytes, n, set);
  return StoreConverted(converted, false);
}

int CTavChar::SetShort(int16_t value) { return SetLong(value); }

int CTavChar::SetLong(int32_t value) {
  char text[32] = {};
  std::to_chars(text, text + sizeof text - 1, value);
  return SetText(text, int32_t(sizeof text));
}

int CTavChar::SetDouble(double value) {
  if (!std::isfinite(value)) return 0;
  char text[32] = {};
  // "%lE": six fraction digits, an exponent of at least two digits.
  std::to_chars(text, text + sizeof text - 1, value, std::chars_format::scientific, 6);
  for (char& c : text)
    if (c == 'e') c = 'E';
  return SetText(text, int32_t(sizeof text));
}

int CTavChar::StoreAssign(const CTavValue* source) {
  if (source && !source->IsNull() && source->IsCharacter() &&
      (source->TypeCode() == kTavTypeChar || source->TypeCode() == kTavTypeVarchar)) {
    const CTavChar& src = static_cast<const CTavChar&>(*source);
    // mText holds the text without its trailing blanks.
    if (src.mText.Length() > int32_t(mLength)) return TavRaise(kTavStringTruncation);
    if (src.mCurLength > mLength) {
      CTavChar fitted(src);
      fitted.mCurLength = mLength;
      return Assign(&fitted);
    }
  }
  return Assign(source);
}

int CTavChar::Assign(const CTavValue* source) {
  if (!source) return 0;
  if (source->IsNull()) {
    SetNull();
    return 1;
  }
  const int32_t code = source->TypeCode();
  if (source->IsCharacter() && (code == kTavTypeChar || code == kTavTypeVarchar)) {
    const CTavChar& src = static_cast<const CTavChar&>(*source);
    const ResultRule rule =
        ResultPick(mCoercibility, src.mCoercibility, SameCollation(mCollation, src.mCollation));
    if (rule.pick == Pick::kRefused) return TavRaise(kTavCharCollationConflict), 0;
    // The source's text is read before this value's fields change: when it
    // is this value, through a reference of its own.
    CTavUcStr kept;
    if (&src == this) kept = src.mText;
    const CTavUcStr& text = &src == this ? kept : src.mText;
    int32_t n = int32_t(src.mCurLength);
    if (n > int32_t(mLength)) {
      TavPostCondition(kTavStringTruncation);
      n = int32_t(mLength);
    }
    if (rule.pick == Pick::kOther) {
      mCollation = src.mCollation;
      mCollationName = src.mCollationName;
    } else if (rule.pick == Pick::kNone) {
      StoreCollation(nullptr, rule.coercibility);
    }
    mCoercibility = rule.coercibility;
    int32_t units = text.Length() < n ? text.Length() : n;
    mCurLength = uint32_t(n);
    units = WithoutTrailingBlanks(text.Text(), units);
    if (units == 0)
      mText.Empty();
    else
      mText.Assign(text.Text(), units);
    SetNotNull();
    return 1;
  }
  if (code == kTavTypeBit || code == kTavTypeBitVarying) {
    // One spare byte: the last unit of an odd byte count reads a zero high byte.
    uint8_t bits[kBitSourceBits / 8 + 1] = {};
    int32_t count = 0;
    if (!source->GetBinary(bits, kBitSourceBits, &count)) return 0;
    if (count < 0) count = 0;
    if (count > kBitSourceBits) count = kBitSourceBits;
    int32_t chars = (count + 15) / 16;
    if (chars > int32_t(mLength)) {
      TavPostCondition(kTavStringTruncation);
      chars = int32_t(mLength);
    } else if (chars < int32_t(mLength)) {
      TavPostCondition(kTavCharZeroBitPadding);
    }
    char16_t units[kMax + 1];
    for (int32_t i = 0; i < chars; ++i) units[i] = char16_t(bits[2 * i] | bits[2 * i + 1] << 8);
    units[chars] = 0;
    StoreUnits(units, chars);
    return 1;
  }
  char text[kOtherSourceBytes];
  std::memset(text, ' ', sizeof text);
  if (!source->GetText(text, kOtherSourceBytes)) return 0;
  int32_t n = int32_t(strnlen(text, sizeof text));
  while (n > 0 && text[n - 1] == ' ') --n;
  CTavUcStr converted;
  if (n > 0) converted.Assign(text, n, static_cast<const CTavCharSet*>(nullptr));
  return StoreConverted(converted, true);
}

CTavChar& CTavChar::operator=(const CTavChar& source) {
  if (&source == this) return *this;
  if (source.IsNull()) {
    SetNull();
    return *this;
  }
  const ResultRule rule =
      ResultPick(mCoercibility, source.mCoercibility, SameCollation(mCollation, source.mCollation));
  if (rule.pick == Pick::kRefused) {
    TavRaise(kTavCharCollationConflict);
    return *this;
  }
  if (rule.pick == Pick::kOther) {
    mCollation = source.mCollation;
    mCollationName = source.mCollationName;
  } else if (rule.pick == Pick::kNone) {
    StoreCollation(nullptr, rule.coercibility);
  }
  mCoercibility = rule.coercibility;
  int32_t units = source.mText.Length();
  if (units > int32_t(mLength)) {
    TavPostCondition(kTavStringTruncation);
    units = int32_t(mLength);
  }
  units = WithoutTrailingBlanks(source.mText.Text(), units);
  if (units == 0)
    mText.Empty();
  else
    mText.Assign(source.mText, units);
  if (mFlags & kVarying) {
    mCurLength = source.mCurLength < mLength ? source.mCurLength : mLength;
  } else if (mCurLength < uint32_t(units)) {
    // A fixed value keeps its current length, but never below its text:
    // a later Assign copies no more than the current length.
    mCurLength = uint32_t(units);
  }
  SetNotNull();
  return *this;
}

// --- Getters ---------------------------------------------------------------------------

int CTavChar::GetString(CTavUcStr* out) const {
  if (!out || IsNull()) return 0;
  char16_t units[kMax + 1];
  PaddedInto(units);
  out->Assign(units);
  return 1;
}

int32_t CTavChar::PaddedUnits() const {
  const int32_t length = int32_t(PaddedLength());
  return length > kMax ? kMax : length;
}

namespace {

// PaddedMbLength of a value whose first `text` units measure `textBytes`
// in the active set, padded to `length` units.
int32_t PaddedBytes(int32_t length, int32_t text, int32_t textBytes) {
  return length > text ? textBytes + (length - text) * TavUcMbLength(u" ", 1, nullptr) : textBytes;
}

}  // namespace

int32_t CTavChar::PaddedMbLength() const {
  const int32_t length = PaddedUnits();
  const int32_t text = mText.Length() < length ? mText.Length() : length;
  return PaddedBytes(length, text, TavUcMbLength(mText.Text(), text, nullptr));
}

int CTavChar::GetText(char* buffer, int32_t size) const { return GetTextMeasured(buffer, size, nullptr); }

int CTavChar::GetTextMeasured(char* buffer, int32_t size, int32_t* padded) const {
  const int32_t textUnits = mText.Length();
  // The text is measured and written in one reading when both are wanted.
  const bool store = buffer && size >= 1 && !IsNull();
  int32_t whole = 0;
  int32_t written = 0;
  bool plain = false;
  if (store)
    written = TavUcToMbMeasured(buffer, size, mText.Text(), textUnits, mCharSet, &whole, &plain);
  else
    whole = TavUcMbLength(mText.Text(), textUnits, mCharSet);
  if (padded) {
    // The padded length is measured in the active set. The whole text
    // measures the same there when the value has no set of its own, when
    // its own is the active one, or when the text is plain and the active
    // set's first 128 codes are ASCII.
    const int32_t length = PaddedUnits();
    const CTavCharSet* active = TavActiveCharSet();
    const bool sameMeasure = !mCharSet || mCharSet == active || (plain && active && active->mAsciiSame);
    *padded = sameMeasure && length >= textUnits ? PaddedBytes(length, textUnits, whole) : PaddedMbLength();
  }
  if (!store) return 0;
  // Blanks only after the whole text: never in place of a character.
  if (written == whole) {
    int32_t blanks = int32_t(PaddedLength()) - textUnits;
    while (blanks-- > 0 && written < size) buffer[written++] = ' ';
  }
  if (written < size) buffer[written] = 0;
  return 1;
}

// The value's text read as an integer of T from at most `bytes` bytes of
// narrow text; 0 when it is no number or does not fit T.
template <class T>
static int ReadInteger(const CTavUcStr& text, int32_t bytes, T* out) {
  char narrow[16];
  const int32_t n = TavUcToMb(narrow, bytes, text.Text(), text.Length(), nullptr);
  int64_t value = 0;
  if (!ParseInteger(narrow, n, &value) || value < std::numeric_limits<T>::min() ||
      value > std::numeric_limits<T>::max())
    return 0;
  *out = T(value);
  return 1;
}

int CTavChar::GetShort(int16_t* out) const {
  if (!out || IsNull()) return 0;
  return ReadInteger(mText, 7, out);
}

int CTavChar::GetLong(int32_t* out) const {
  if (!out || IsNull()) return 0;
  return ReadInteger(mText, 15, out);
}

int CTavChar::GetDouble(double* out) const {
  if (!out || IsNull()) return 0;
  char text[33];
  const int32_t n = TavUcToMb(text, 32, mText.Text(), mText.Length(), nullptr);
  int32_t consumed = 0;
  const double value = TavParseDouble(text, n, &consumed);
  if (consumed == 0) return 0;
  *out = value;
  return 1;
}

// --- SQL text --------------------------------------------------------------------------

int CTavChar::PrintType(CTavUcStr* out) const {
  if (!out) return 0;
  CTavUcStr s;
  s.Assign((mFlags & kNational) ? u"NATIONAL CHARACTER" : u"CHARACTER");
  if (mFlags & kVarying) s.Append(u" VARYING");
  if (mLength != 1) {
    char digits[16] = {};
    std::to_chars(digits, digits + sizeof digits - 1, mLength);
    s.Append(u"(");
    s.Append(digits);
    s.Append(u")");
  }
  if (DiffersFromActive(mCharSetName, TavActiveCharSetName())) {
    s.Append(u" CHARACTER SET ");
    CTavIdent name;
    name.SetName(mCharSetName);
    name.Print(&s);
  }
  out->Assign(s);
  return 1;
}

int CTavChar::PrintLiteral(CTavUcStr* out) const {
  if (!out) return 0;
  if (IsNull()) {
    out->Assign(u"null");
    return 0;
  }
  char16_t units[kMax + 1];
  const int32_t n = PaddedInto(units);
  // Every quote doubled: at most 2 x 256 units and the two quotes.
  char16_t literal[2 * kMax + 3];
  int32_t at = 0;
  literal[at++] = u'\'';
  for (int32_t i = 0; i < n; ++i) {
    if (units[i] == u'\'') literal[at++] = u'\'';
    literal[at++] = units[i];
  }
  literal[at++] = u'\'';
  literal[at] = 0;
  out->Assign(literal, at);
  return 1;
}

// --- Own attributes --------------------------------------------------------------------

void CTavChar::SetVarying(int32_t on) { mFlags = on ? (mFlags | kVarying) : (mFlags & ~kVarying); }
void CTavChar::SetNational(int32_t on) { mFlags = on ? (mFlags | kNational) : (mFlags & ~kNational); }

int CTavChar::SetCharacterSet(const CTavUcStr& name) {
  return TavTry(
      [&] {
        char narrow[256];
        // A name this long could only be cut; no set has one.
        if (!NarrowName(name, narrow, int32_t(sizeof narrow))) TavRaise(kTavErrCharSetName);
        const CTavCharSet* set = TavFindCharSet(narrow);
        if (!set) return 0;
        mCharSet = set;
        mCharSetName = name;
        mCoercibility = kTavImplicit;
        return 1;
      },
      [](TavConditionCode code) { return TavRethrow(code), 0; });
}

void CTavChar::ResetCharacterSet() {
  mCharSet = nullptr;
  mCharSetName = TavActiveCharSetName();
  mCoercibility = kTavCoercible;
}

int CTavChar::SetCollation(const CTavUcStr& name) {
  return TavTry(
      [&] {
        char narrow[256];
        if (!NarrowName(name, narrow, int32_t(sizeof narrow))) TavRaise(kTavErrCollationName);
        const CTavCollation* coll = TavFindCollation(narrow);
        if (!coll) return 0;
        mCollation = coll;
        mCollationName = name;
        mCoercibility = kTavExplicit;
        return 1;
      },
      [](TavConditionCode code) { return TavRethrow(code), 0; });
}

int CTavChar::SetCollation(const CTavCollation* handle) {
  mCollation = handle;
  mCollationName = TavCollationName(handle);
  mCoercibility = kTavExplicit;
  return 1;
}

// --- Coercibility rules ----------------------------------------------------------------

const CTavCollation* CTavChar::ComparisonCollation(const CTavCollation* other, int32_t otherCoercibility) const {
  switch (ComparisonPick(mCoercibility, otherCoercibility, SameCollation(mCollation, other))) {
    case Pick::kThis:
      return Effective(mCollation);
    case Pick::kOther:
      return Effective(other);
    default:
      TavRaise(kTavCharCollationConflict);
      return nullptr;
  }
}

int CTavChar::IsComparableWith(const CTavCollation* other, int32_t otherCoercibility) const {
  return ComparisonCollation(other, otherCoercibility) ? 1 : 0;
}

const CTavCollation* CTavChar::ResultCollation(const CTavCollation* other, int32_t otherCoercibility,
                                               int32_t* coercibility) const {
  const ResultRule rule = ResultPick(mCoercibility, otherCoercibility, SameCollation(mCollation, other));
  if (rule.pick == Pick::kRefused) {
    TavRaise(kTavCharCollationConflict);
    return nullptr;
  }
  if (coercibility) *coercibility = rule.coercibility;
  if (rule.pick == Pick::kThis) return Effective(mCollation);
  if (rule.pick == Pick::kOther) return Effective(other);
  return nullptr;
}

int CTavChar::IsAssignableFrom(const CTavCollation* other, int32_t otherCoercibility) const {
  const int answer = AssignRule(mCoercibility, otherCoercibility, SameCollation(mCollation, other));
  if (answer < 0) return TavRaise(kTavCharCollationConflict), 0;
  return answer;
}

// --- Comparisons -----------------------------------------------------------------------

int CTavChar::CompareWith(const CTavChar& other, int32_t* result) const {
  if (IsNull() || other.IsNull()) return 0;
  const CTavCollation* coll = ComparisonCollation(other.mCollation, other.mCoercibility);
  if (!coll) return 0;
  *result = TavCollCompare(coll, mText.Text(), other.mText.Text());
  return 1;
}

int CTavChar::CompareWith(const CTavUcStr& other, int32_t* result) const {
  if (IsNull()) return 0;
  *result = TavCollCompareNoPad(Effective(mCollation), mText.Text(), other.Text());
  return 1;
}

#define TAV_CHAR_RELATION(name, op)                                                   \
  int CTavChar::name(const CTavChar& other) const {                                   \
    int32_t r = 0;                                                                    \
    return CompareWith(other, &r) && r op 0 ? 1 : 0;                                  \
  }                                                                                   \
  int CTavChar::name(const CTavUcStr& other) const {                                  \
    int32_t r = 0;                                                                    \
    return CompareWith(other, &r) && r op 0 ? 1 : 0;                                  \
  }                                                                                   \
  bool operator op(const CTavUcStr& s, const CTavChar& value) {                       \
    if (value.IsNull()) return false;                                                 \
    return TavCollCompareNoPad(Effective(value.Collation()), s.Text(), value.Text().Text()) op 0; \
  }

TAV_CHAR_RELATION(IsGreater, >)
TAV_CHAR_RELATION(IsGreaterEqual, >=)
TAV_CHAR_RELATION(IsEqual, ==)
TAV_CHAR_RELATION(IsLessEqual, <=)
TAV_CHAR_RELATION(IsLess, <)
TAV_CHAR_RELATION(IsNotEqual, !=)

#undef TAV_CHAR_RELATION

// --- String functions ------------------------------------------------------------------

int CTavChar::Like(const CTavChar& pattern, const CTavChar& escape) const {
  if (IsNull() || pattern.IsNull() || escape.IsNull()) return -1;
  if (escape.Length() != 1) return TavRaise(kTavCharBadEscapeChar), 0;
  const bool hasEscape = escape.mText.Length() > 0;
  const char16_t esc = hasEscape ? escape.mText.Text()[0] : 0;

  char16_t text[kMax + 1];
  const int32_t n = PaddedInto(text);
  char16_t units[kMax + 1];
  const int32_t m = pattern.PaddedInto(units);

  // The pattern as elements; the whole pattern is checked before matching,
  // so an invalid escape is reported whatever the text.
  enum Kind : uint8_t { kUnit, kOne, kAny };
  struct Element {
    Kind kind;
    char16_t unit;
  } elements[kMax];
  int32_t count = 0;
  for (int32_t i = 0; i < m; ++i) {
    const char16_t c = units[i];
    if (hasEscape && c == esc) {
      if (i + 1 >= m) return TavRaise(kTavCharBadEscapeSequence), 0;
      const char16_t next = units[++i];
      if (next != u'%' && next != u'_' && next != esc) return TavRaise(kTavCharBadEscapeSequence), 0;
      elements[count++] = {kUnit, next};
    } else if (c == u'%') {
      if (count == 0 || elements[count - 1].kind != kAny) elements[count++] = {kAny, 0};
    } else if (c == u'_') {
      elements[count++] = {kOne, 0};
    } else {
      elements[count++] = {kUnit, c};
    }
  }

  // Wildcard matching with one remembered "%": on a mismatch the last "%"
  // takes one more unit and matching resumes after it. Earlier "%"s never
  // need revisiting, since the last one can absorb whatever they would, so
  // the work is at most (n + 1) x (count + 1) steps.
  int32_t t = 0, p = 0, star = -1, resume = 0;
  while (t < n) {
    if (p < count && elements[p].kind == kAny) {
      star = p++;
      resume = t;
    } else if (p < count && (elements[p].kind == kOne || elements[p].unit == text[t])) {
      ++p;
      ++t;
    } else if (star >= 0) {
      p = star + 1;
      t = ++resume;
    } else {
      return 0;
    }
  }
  while (p < count && elements[p].kind == kAny) ++p;
  return p == count ? 1 : 0;
}

int CTavChar::Substring(CTavChar& result, int32_t start, int32_t length) const {
  // Positions [start, start + length) in 64 bits: no overflow for any input.
  const int64_t first = start;
  const int64_t end = length < 0 ? first : first + length;
  const int64_t from = first > 1 ? first : 1;
  const int64_t padded = int64_t(PaddedLength());
  const int64_t to = end < padded + 1 ? end : padded + 1;
  const int32_t kept = to > from ? int32_t(to - from) : 0;
  uint32_t declared = mLength;
  if (kept > 0) {
    const int64_t declaredEnd = end < int64_t(mLength) + 1 ? end : int64_t(mLength) + 1;
    declared = uint32_t(declaredEnd - from);
  }
  const bool null = IsNull();
  char16_t units[kMax + 1];
  if (!null) {
    char16_t padForm[kMax + 1];
    PaddedInto(padForm);
    if (kept > 0) std::memcpy(units, padForm + (from - 1), size_t(kept) * sizeof(char16_t));
    units[kept] = 0;
    if (first + length > int64_t(mText.Length())) TavPostCondition(kTavStringTruncation);
  }
  const uint16_t flags = uint16_t(kVarying | (mFlags & kNational));
  result.CopyAttributes(*this);
  result.mLength = declared;
  result.mFlags = flags;
  if (null) {
    result.mCurLength = declared;
    result.mText.Empty();
    result.SetNull();
  } else {
    result.StoreUnits(units, kept);
  }
  return 1;
}

int CTavChar::Upper(CTavChar& result) const {
  if (&result != this) {
    result.mLength = mLength;
    result.mCurLength = mCurLength;
    result.mText = mText;
    result.mFlags = mFlags;
    result.CopyAttributes(*this);
    result.mNull = mNull;
  }
  result.mText.MakeUpper();
  return 1;
}

int CTavChar::Lower(CTavChar& result) const {
  if (&result != this) {
    result.mLength = mLength;
    result.mCurLength = mCurLength;
    result.mText = mText;
    result.mFlags = mFlags;
    result.CopyAttributes(*this);
    result.mNull = mNull;
  }
  result.mText.MakeLower();
  return 1;
}

int CTavChar::Trim(CTavChar& result, int32_t mode, const CTavChar& trimChar) const {
  const bool null = IsNull() || trimChar.IsNull();
  const bool badTrim = !null && trimChar.DisplayLength() != 1;
  const char16_t c = trimChar.mText.Length() > 0 ? trimChar.mText.Text()[0] : kBlank;
  char16_t units[kMax + 1];
  const int32_t n = null ? 0 : PaddedInto(units);
  int32_t lo = 0, hi = n;
  if (mode != kTavTrimTrailing)
    while (lo < hi && units[lo] == c) ++lo;
  if (mode != kTavTrimLeading)
    while (hi > lo && units[hi - 1] == c) --hi;

  result.CopyAttributes(*this);
  result.mLength = mLength;
  result.mFlags = uint16_t(kVarying | (mFlags & kNational));
  if (badTrim) {
    result.Clear();
    result.SetNull();
    return TavRaise(kTavCharTrimError), 0;
  }
  if (null) {
    result.mCurLength = mLength;
    result.mText.Empty();
    result.SetNull();
    return 1;
  }
  result.StoreUnits(units + lo, hi - lo);
  return 1;
}

int CTavChar::Position(CTavValue& result, const CTavChar& substring) const {
  if (IsNull() || substring.IsNull()) {
    result.SetNull();
    return 1;
  }
  int32_t position = 1;
  if (substring.Length() != 0 && substring.mText.Length() > 0) {
    char16_t units[kMax + 1];
    std::u16string_view haystack;
    if (mFlags & kVarying) {
      haystack = std::u16string_view(mText.Text(), size_t(mText.Length()));
    } else {
      const int32_t n = PaddedInto(units);
      haystack = std::u16string_view(units, size_t(n));
    }
    const std::u16string_view needle(substring.mText.Text(), size_t(substring.mText.Length()));
    const size_t at = haystack.find(needle);
    position = at == std::u16string_view::npos ? 0 : int32_t(at) + 1;
  }
  return result.SetLong(position);
}

int CTavChar::Concat(CTavChar& result, const CTavChar& other) const {
  return Concat(result, other, ConcatLimit(mLength, other.mLength));
}

int CTavChar::Concat(CTavChar& result, const CTavChar& other, uint32_t limit) const {
  if (limit > kMaxLongLength) limit = kMaxLongLength;
  if (limit < mLength) limit = mLength;
  const ResultRule rule = ResultPick(mCoercibility, other.mCoercibility, SameCollation(mCollation, other.mCollation));
  if (rule.pick == Pick::kRefused) {
    result.Reset();
    return TavRaise(kTavCharCollationConflict), 0;
  }
  const uint32_t otherLength = (other.mFlags & kVarying) ? other.mCurLength : other.mLength;
  const uint32_t sum = mLength + otherLength;
  const uint32_t declared = sum < limit ? sum : limit;
  const bool varying = (mFlags & kVarying) || (other.mFlags & kVarying);
  const bool null = IsNull() || other.IsNull();
  const CTavCollation* handle = nullptr;
  CTavUcStr name;
  if (rule.pick != Pick::kNone) {
    const CTavChar& side = rule.pick == Pick::kThis ? *this : other;
    handle = side.mCollation;
    name = side.mCollationName;
  }
  char16_t units[kMax + 1];
  int32_t current = 0;
  int32_t count = 0;
  if (!null) {
    const int32_t own = PaddedInto(units);
    int32_t tail = other.mText.Length();
    if (own + tail > int32_t(limit)) tail = int32_t(limit) - own;
    std::memcpy(units + own, other.mText.Text(), size_t(tail) * sizeof(char16_t));
    count = own + tail;
    units[count] = 0;
    current = own + int32_t(otherLength);
    if (current > int32_t(limit)) current = int32_t(limit);
    if (sum > limit) TavPostCondition(kTavStringTruncation);
  }
  result.Reset();
  result.mLength = declared;
  if (varying) result.mFlags = kVarying;
  result.mCollation = handle;
  result.mCollationName = name;
  result.mCoercibility = rule.coercibility;
  if (null) {
    result.mCurLength = declared;
    return 1;
  }
  // The other's trailing blanks stand in the current length, not the text.
  result.StoreUnits(units, count);
  result.mCurLength = uint32_t(current);
  return 1;
}

// --- Value record ----------------------------------------------------------------------

void CTavChar::WriteItems(CTavMessage& m) const {
  if (!IsNull()) m.PutUcStr(0, mText);
  if (mFlags != 0) m.PutShort(1, int16_t(mFlags));
  if (mLength != 1) m.PutLong(2, int32_t(mLength));
  if (mCoercibility != 0) m.PutLong(3, mCoercibility);
  if (mCurLength != 1) m.PutLong(4, int32_t(mCurLength));
  if (DiffersFromActive(mCharSetName, TavActiveCharSetName())) m.PutUcStr(5, mCharSetName);
  if (DiffersFromActive(mCollationName, TavActiveCollationName())) m.PutUcStr(6, mCollationName);
}

uint32_t CTavChar::MarshalSize() {
  return TavRecordSize([&](CTavMessage& m) { WriteItems(m); });
}

uint32_t CTavChar::Marshal(uint8_t* buffer, uint32_t capacity) {
  return TavRecordInto(buffer, capacity, [&](CTavMessage& m) { WriteItems(m); });
}

int CTavChar::PutRecord(CTavMessage& m, uint16_t tag) {
  return m.PutRecord(tag, [&](CTavMessage& r) { WriteItems(r); });
}

int CTavChar::Unmarshal(const uint8_t* buffer, uint32_t size) {
  return TavReading([&] {
    CTavMessage m;
    m.AttachRecord(buffer, size);
    if (buffer && size > 0 && !RecordHeaderSound(buffer, size)) TavRaise(kTavErrInternal);
    // Everything is checked before anything changes; the text is then
    // copied once, from the record into this value's own buffer.
    const uint8_t* textBytes = nullptr;
    int32_t units = 0;
    bool hasText = false, hasCharSetName = false, hasCollationName = false;
    uint16_t flags = 0;
    int32_t declared = 1, coercibility = kTavCoercible, current = 1;
    // The names stay in the record until they are known to differ from
    // the ones the value holds.
    const uint8_t* setBytes = nullptr;
    const uint8_t* collationBytes = nullptr;
    int32_t setUnits = 0, collationUnits = 0;
    // One walk over the items, taking each tag's first item (the one a
    // Find answers); every check follows once all are read.
    uint32_t seen = 0;
    uint16_t tag = 0;
    while (m.Next(&tag)) {
      if (tag > 6 || ((seen >> tag) & 1)) continue;
      seen |= 1u << tag;
      switch (tag) {
        case 0:
          m.GetUcText(0, &textBytes, &units);
          hasText = true;
          break;
        case 1: {
          int16_t value = 0;
          m.GetShort(1, &value);
          flags = uint16_t(value);
          break;
        }
        case 2: m.GetLong(2, &declared); break;
        case 3: m.GetLong(3, &coercibility); break;
        case 4: m.GetLong(4, &current); break;
        case 5:
          m.GetUcText(5, &setBytes, &setUnits);
          hasCharSetName = true;
          break;
        default:
          m.GetUcText(6, &collationBytes, &collationUnits);
          hasCollationName = true;
          break;
      }
    }
    if (flags & ~uint16_t(kVarying | kNational)) TavRaise(kTavErrInternal);
    if (declared < 0 || declared > kMax) TavRaise(kTavErrInternal);
    if (coercibility < kTavCoercible || coercibility > kTavExplicit) TavRaise(kTavErrInternal);
    if (current < 0 || current > declared) TavRaise(kTavErrInternal);
    // Trailing blanks are padding, not text: dropping them keeps the value.
    while (units > 0 && textBytes[2 * units - 2] == 0x20 && textBytes[2 * units - 1] == 0) --units;
    if (units > current) TavRaise(kTavErrInternal);

    // Record units may lie at an odd address: read once, into the
    // text's own buffer, which is kept when large enough.
    mText.AssignUtf16Le(textBytes, units);
    mLength = uint32_t(declared);
    mCurLength = uint32_t(current);
    mFlags = flags;
    mCoercibility = coercibility;
    // Read again with the names it holds, a value keeps their handles: a
    // fetch after a fetch looks nothing up (nor seeks again, row after row,
    // a name this process cannot load).
    const bool sameSet = hasCharSetName && SameUnits(mCharSetName, setBytes, setUnits);
    const bool sameCollation = hasCollationName && SameUnits(mCollationName, collationBytes, collationUnits);
    if (!sameSet) mCharSet = nullptr;
    if (!sameCollation) mCollation = nullptr;
    if (!hasCharSetName)
      TakeActiveName(&mCharSetName, TavActiveCharSetName());
    else if (!sameSet)
      mCharSetName.AssignUtf16Le(setBytes, setUnits);
    if (!hasCollationName)
      TakeActiveName(&mCollationName, TavActiveCollationName());
    else if (!sameCollation)
      mCollationName.AssignUtf16Le(collationBytes, collationUnits);
    if (hasText)
      SetNotNull();
    else
      SetNull();

    // Lookups by name; a name that cannot be had leaves the handle null.
    char narrow[256];
    if (hasCharSetName && !sameSet && DiffersFromActive(mCharSetName, TavActiveCharSetName()) &&
        NarrowName(mCharSetName, narrow, int32_t(sizeof narrow)))
      mCharSet = TavTry([&] { return static_cast<const CTavCharSet*>(TavFindCharSet(narrow)); },
                        [](TavConditionCode) -> const CTavCharSet* { return nullptr; });
    if (hasCollationName && !sameCollation && DiffersFromActive(mCollationName, TavActiveCollationName()) &&
        NarrowName(mCollationName, narrow, int32_t(sizeof narrow)))
      mCollation = TavTry([&] { return static_cast<const CTavCollation*>(TavFindCollation(narrow)); },
                          [](TavConditionCode) -> const CTavCollation* { return nullptr; });
    return 1;
  });
}
