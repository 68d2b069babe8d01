// TAV client interface: variable and value bindings, the copies between a
// program variable and its TAV value, and the binding array of a statement.
#include "tav/client/varbind.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>

#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/datetime.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tav/values/interval.h"

namespace {

// Fractional seconds kept by the values made for variables: a program's
// double carries microseconds, so nothing it holds is rounded away.
constexpr uint32_t kVarSecondsPrecision = 6;

// The interval qualifier of application types 11-23 (0 for the others).
int32_t IntervalCodeOf(int32_t type) {
  switch (type) {
    case kTavAppYear: return kTavIvYear;
    case kTavAppYearMonth: return kTavIvYearToMonth;
    case kTavAppMonth: return kTavIvMonth;
    case kTavAppDay: return kTavIvDay;
    case kTavAppDayHour: return kTavIvDayToHour;
    case kTavAppDayMinute: return kTavIvDayToMinute;
    case kTavAppDaySecond: return kTavIvDayToSecond;
    case kTavAppHour: return kTavIvHour;
    case kTavAppHourMinute: return kTavIvHourToMinute;
    case kTavAppHourSecond: return kTavIvHourToSecond;
    case kTavAppMinute: return kTavIvMinute;
    case kTavAppMinuteSecond: return kTavIvMinuteToSecond;
    case kTavAppSecond: return kTavIvSecond;
    default: return 0;
  }
}

bool IsYearMonthType(int32_t type) { return type >= kTavAppYear && type <= kTavAppMonth; }
bool IsDayTimeType(int32_t type) { return type >= kTavAppDay && type <= kTavAppSecond; }

// Bits of a byte variable of `bytes` bytes, within what BIT VARYING holds.
int32_t BitsOf(int32_t bytes) {
  if (bytes < 1) return 1;
  const int64_t bits = int64_t(bytes) * 8;
  return bits > 2048 ? 2048 : int32_t(bits);
}

// Posts `code` into `area` (when there is one) and raises it.
[[noreturn]] void PostAndRaise(CTavDDA* area, TavConditionCode code) {
  if (area) area->PostCode(code);
  TavThrow(code, 0, nullptr);
  // Only reached outside every TRY level, which StoreToVar never is.
  throw TavException{code};
}

// TavCatchAt at `depth`, the TRY depth a row's store read once: a level's
// depth costs a thread-local read, and a row catches several times per
// column. Outside every level (-1) each catch reads its own, as the level
// TavCatch opens then changes it.
template <class Body, class OnCode>
auto CatchAt(int32_t depth, Body&& body, OnCode&& onCode) -> decltype(body()) {
  if (depth < 0) return TavCatch(body, onCode);
  return TavCatchAt(depth, body, onCode);
}

// Runs a conversion whose own conditions only mean "refused": 0 then.
// Inside an open level (every fetch) it opens none of its own: a row
// stores column after column, and a level per conversion cost more than
// the conversion.
template <class Body>
int Converted(int32_t depth, Body&& body) {
  return CatchAt(depth, [&]() -> int { return body() ? 1 : 0; }, [](TavConditionCode) { return 0; });
}

// Stores a text variable's characters into its value: -1 (nothing stored)
// when the characters that are not trailing blanks do not fit the value,
// whose length is the variable's up to what a value holds; blanks beyond it
// go without a word.
int LoadText(CTavValue* value, CTavUcStr text) {
  const int32_t room = value->Length();
  int32_t significant = text.Length();
  while (significant > 0 && text.Text()[significant - 1] == u' ') --significant;
  if (significant > room) return -1;
  if (text.Length() > room) text.Assign(text.Text(), room);
  value->SetString(text);
  return 1;
}

// The size `measure` gives of a character value's padded text (what the
// text getters write before their terminator); 0 for other values. A
// CHARACTER value measures itself without building the text.
template <class Measure, class Measured>
int32_t PaddedText(int32_t depth, const CTavValue* value, Measure&& measure, Measured&& measured) {
  if (!value->IsCharacter() || value->IsNull()) return 0;
  if (const auto* text = dynamic_cast<const CTavChar*>(value)) return measured(*text);
  CTavUcStr text;
  if (!Converted(depth, [&] { return value->GetString(&text); })) return 0;
  return measure(text);
}

// Stores a year-month interval fitted to the variable's qualifier.
template <class Record>
int StoreYearMonth(const CTavValue* value, int32_t code, void* address,
                   int (CTavIntervalYM::*get)(Record*) const) {
  const auto* source = dynamic_cast<const CTavIntervalYM*>(value);
  if (!source) return 0;
  CTavIntervalYM fitted(code, kTavIvMaxLeading);
  fitted = *source;
  if (fitted.IsNull()) return 0;
  Record record{};
  if (!(fitted.*get)(&record)) return 0;
  std::memcpy(address, &record, sizeof record);
  return 1;
}

// Stores a day-time interval fitted to the variable's qualifier.
template <class Record>
int StoreDayTime(const CTavValue* value, int32_t code, void* address,
                 int (CTavIntervalDT::*get)(Record*) const) {
  const auto* source = dynamic_cast<const CTavIntervalDT*>(value);
  if (!source) return 0;
  CTavIntervalDT fitted(code, kTavIvMaxLeading, kVarSecondsPrecision);
  fitted = *source;
  if (fitted.IsNull()) return 0;
  Record record{};
  if (!(fitted.*get)(&record)) return 0;
  std::memcpy(address, &record, sizeof record);
  return 1;
}

// A number into a single-field record {sign, field}: sign 1 when negative,
// the magnitude cut to a whole 32-bit number; 0 when it does not fit.
int StoreNumberField(const CTavValue* value, void* address) {
  double n = 0;
  if (!value->GetDouble(&n) || std::isnan(n)) return 0;
  const double magnitude = std::trunc(std::fabs(n));
  if (magnitude > 4294967295.0) return 0;
  struct {
    int32_t sign;
    uint32_t field;
  } record{n < 0 ? 1 : 0, uint32_t(magnitude)};
  std::memcpy(address, &record, sizeof record);
  return 1;
}

}  // namespace

// --- CTavVarBind -------------------------------------------------------------------------

CTavVarBind::~CTavVarBind() { DropValue(); }

void CTavVarBind::DropValue() {
  if (mOwnsValue && mValue) delete mValue;
  mValue = nullptr;
}

void CTavVarBind::Clear() {
  DropValue();
  mType = 0;
  mAddress = nullptr;
  mIndicator = nullptr;
  mLength = 0;
  mOwnsValue = 0;
}

CTavValue* CTavVarBind::MakeValue(int32_t type, int32_t length) {
  const uint32_t chars = length < 1 ? 1u : uint32_t(length);
  switch (type) {
    case kTavAppShort:
    case kTavAppLong:
      return new CTavInteger();
    case kTavAppFloat:
    case kTavAppDouble:
      return new CTavDouble();
    case kTavAppText:
    case kTavAppWideText: {
      auto v = std::make_unique<CTavChar>(chars);
      v->SetVarying(1);
      return v.release();
    }
    case kTavAppBytes: {
      auto v = std::make_unique<CTavBit>(uint32_t(BitsOf(length)));
      v->SetVarying();
      return v.release();
    }
    case kTavAppDate:
      return new CTavDate();
    case kTavAppTime: {
      auto v = std::make_unique<CTavTime>(kVarSecondsPrecision);
      v->SetWithTimeZone(1);
      return v.release();
    }
    case kTavAppTimestamp: {
      auto v = std::make_unique<CTavTimestamp>(kVarSecondsPrecision);
      v->SetWithTimeZone(1);
      return v.release();
    }
    default:
      break;
  }
  const int32_t code = IntervalCodeOf(type);
  if (IsYearMonthType(type)) return new CTavIntervalYM(code, kTavIvMaxLeading);
  if (IsDayTimeType(type)) return new CTavIntervalDT(code, kTavIvMaxLeading, kVarSecondsPrecision);
  return nullptr;
}

void CTavVarBind::SetVar(int32_t type, void* address, int16_t* indicator, int32_t length) {
  DropValue();
  mType = type;
  mAddress = address;
  mIndicator = indicator;
  mLength = length;
  mOwnsValue = 1;
  // A value that cannot be made leaves the binding without one; the bind
  // operations report that as their failure.
  mValue = TavTry([&]() -> CTavValue* { return MakeValue(type, length); },
                  [](TavConditionCode) -> CTavValue* { return nullptr; });
}

int CTavVarBind::SetVarOnly(int32_t type, void* address, int16_t* indicator, int32_t length) {
  DropValue();
  mType = type;
  mAddress = address;
  mIndicator = indicator;
  mLength = length;
  mOwnsValue = 1;
  return 1;
}

int CTavVarBind::SetValue(CTavValue* value) {
  if (!value) return 0;
  Clear();
  mValue = value;
  mOwnsValue = 0;
  return 1;
}

namespace {
// The parameter's template accepts `value` and the parameter refers to it.
int AttachToParam(CTavValue* value, CTavParamDesc* param) {
  if (!value || !param) return 0;
  const CTavValue* type = param->Value();
  if (!type || !type->IsCastable(value)) return 0;
  return param->SetBound(value) == 1 ? 1 : 0;
}
// `value` accepts the column's type template (no column or template: 1).
int FitsColumn(const CTavValue* value, const CTavColDsc* column) {
  if (!value) return 0;
  if (!column || !column->Type()) return 1;
  return value->IsCastable(column->Type()) ? 1 : 0;
}
}  // namespace

int CTavVarBind::BindVarToParam(int32_t type, void* address, int16_t* indicator, int32_t length,
                                CTavParamDesc* param) {
  SetVar(type, address, indicator, length);
  if (AttachToParam(mValue, param)) return 1;
  DropValue();
  return 0;
}

int CTavVarBind::BindValueToParam(CTavValue* value, CTavParamDesc* param) {
  if (!SetValue(value)) return 0;
  return AttachToParam(mValue, param);
}

int CTavVarBind::BindVarToColumn(int32_t type, void* address, int16_t* indicator, int32_t length,
                                 CTavColDsc* column) {
  SetVar(type, address, indicator, length);
  if (FitsColumn(mValue, column)) return 1;
  DropValue();
  return 0;
}

int CTavVarBind::BindValueToColumn(CTavValue* value, CTavColDsc* column) {
  if (!SetValue(value)) return 0;
  return FitsColumn(mValue, column);
}

int CTavVarBind::LoadFromVar() {
  if (!mOwnsValue) return 1;
  if (mIndicator && *mIndicator < 0) {
    if (mValue) mValue->SetNull();
    return 1;
  }
  if (!mAddress) return 0;
  if (!mValue) return 1;  // an unknown type code: nothing to send
  switch (mType) {
    case kTavAppShort:
      mValue->SetShort(*static_cast<const int16_t*>(mAddress));
      break;
    case kTavAppLong:
      mValue->SetLong(*static_cast<const int32_t*>(mAddress));
      break;
    case kTavAppFloat:
    case kTavAppDouble:
      mValue->SetDouble(*static_cast<const double*>(mAddress));
      break;
    case kTavAppText: {
      const auto* text = static_cast<const char*>(mAddress);
      const int32_t n = mLength > 0 ? int32_t(strnlen(text, size_t(mLength))) : 0;
      CTavUcStr s;
      if (n > 0) s.Assign(text, n, static_cast<const CTavChar*>(mValue)->CharacterSet());
      return LoadText(mValue, s);
    }
    case kTavAppWideText: {
      // Read no further than the variable's length, terminator or not.
      const auto* text = static_cast<const char16_t*>(mAddress);
      int32_t n = 0;
      while (n < mLength && text[n] != 0) ++n;
      CTavUcStr s;
      s.Assign(text, n);
      return LoadText(mValue, s);
    }
    case kTavAppBytes: {
      // Bits beyond what a value holds would be dropped unseen.
      if (mLength > 0 && int64_t(mLength) * 8 > BitsOf(mLength)) return -1;
      // A variable of no bytes gives no bits (BitsOf keeps the value's
      // declared length at 1 or more, which is not the variable's).
      int32_t stored = 0;
      mValue->SetBinary(static_cast<const uint8_t*>(mAddress), mLength < 1 ? 0 : BitsOf(mLength), &stored);
      break;
    }
    case kTavAppDate:
      static_cast<CTavDate*>(mValue)->SetFields(static_cast<const TavAppDate*>(mAddress));
      break;
    case kTavAppTime:
      static_cast<CTavTime*>(mValue)->SetFields(static_cast<const TavAppTime*>(mAddress));
      break;
    case kTavAppTimestamp:
      static_cast<CTavTimestamp*>(mValue)->SetFields(static_cast<const TavAppTimestamp*>(mAddress));
      break;
    case kTavAppYear:
      static_cast<CTavIntervalYM*>(mValue)->SetYearFields(static_cast<const TavAppYear*>(mAddress));
      break;
    case kTavAppYearMonth:
      static_cast<CTavIntervalYM*>(mValue)->SetYearMonthFields(static_cast<const TavAppYearMonth*>(mAddress));
      break;
    case kTavAppMonth:
      static_cast<CTavIntervalYM*>(mValue)->SetMonthFields(static_cast<const TavAppMonth*>(mAddress));
      break;
    case kTavAppDay:
      static_cast<CTavIntervalDT*>(mValue)->SetDayFields(static_cast<const TavAppDay*>(mAddress));
      break;
    case kTavAppDayHour:
      static_cast<CTavIntervalDT*>(mValue)->SetDayHourFields(static_cast<const TavAppDayHour*>(mAddress));
      break;
    case kTavAppDayMinute:
      static_cast<CTavIntervalDT*>(mValue)->SetDayMinuteFields(static_cast<const TavAppDayMinute*>(mAddress));
      break;
    case kTavAppDaySecond:
      static_cast<CTavIntervalDT*>(mValue)->SetDaySecondFields(static_cast<const TavAppDaySecond*>(mAddress));
      break;
    case kTavAppHour:
      static_cast<CTavIntervalDT*>(mValue)->SetHourFields(static_cast<const TavAppHour*>(mAddress));
      break;
    case kTavAppHourMinute:
      static_cast<CTavIntervalDT*>(mValue)->SetHourMinuteFields(static_cast<const TavAppHourMinute*>(mAddress));
      break;
    case kTavAppHourSecond:
      static_cast<CTavIntervalDT*>(mValue)->SetHourSecondFields(static_cast<const TavAppHourSecond*>(mAddress));
      break;
    case kTavAppMinute:
      static_cast<CTavIntervalDT*>(mValue)->SetMinuteFields(static_cast<const TavAppMinute*>(mAddress));
      break;
    case kTavAppMinuteSecond:
      static_cast<CTavIntervalDT*>(mValue)->SetMinuteSecondFields(
          static_cast<const TavAppMinuteSecond*>(mAddress));
      break;
    case kTavAppSecond:
      static_cast<CTavIntervalDT*>(mValue)->SetSecondFields(static_cast<const TavAppSecond*>(mAddress));
      break;
    default:
      break;
  }
  return 1;
}

int CTavVarBind::StoreValue(const CTavValue* value, bool* cut, int32_t depth) {
  void* a = mAddress;
  switch (mType) {
    case kTavAppShort:
      return Converted(depth, [&] { return value->GetShort(static_cast<int16_t*>(a)); });
    case kTavAppLong:
      return Converted(depth, [&] { return value->GetLong(static_cast<int32_t*>(a)); });
    case kTavAppFloat:
    case kTavAppDouble:
      return Converted(depth, [&] { return value->GetDouble(static_cast<double*>(a)); });
    case kTavAppText:
      if (mLength < 1) return 0;
      if (const auto* text = typeid(*value) == typeid(CTavChar) && !value->IsNull() ? static_cast<const CTavChar*>(value)
                                                                                    : nullptr) {
        // A CHARACTER value stores its text and its padded length at once.
        int32_t padded = 0;
        const int stored = Converted(depth, [&] { return text->GetTextMeasured(static_cast<char*>(a), mLength, &padded); });
        *cut = padded > mLength;
        return stored;
      }
      *cut = PaddedText(
                 depth, value, [](const CTavUcStr& text) { return text.MbLength(); },
                 [](const CTavChar& text) { return text.PaddedMbLength(); }) > mLength;
      return Converted(depth, [&] { return value->GetText(static_cast<char*>(a), mLength); });
    case kTavAppWideText:
      if (mLength < 1) return 0;
      *cut = PaddedText(
                 depth, value, [](const CTavUcStr& text) { return text.Length(); },
                 [](const CTavChar& text) { return text.PaddedUnits(); }) > mLength;
      return Converted(depth, [&] { return value->GetWide(static_cast<char16_t*>(a), mLength); });
    case kTavAppBytes: {
      if (mLength < 1) return 0;
      *cut = value->IsBit() && value->DisplayLength() > BitsOf(mLength);
      int32_t bits = 0;
      return Converted(depth, [&] { return value->GetBinary(static_cast<uint8_t*>(a), BitsOf(mLength), &bits); });
    }
    case kTavAppDate: {
      const auto* date = dynamic_cast<const CTavDate*>(value);
      if (!date || TavDatetimeClass(*value) != kTavDtKindDate) return 0;
      return Converted(depth, [&] { return date->GetFields(static_cast<TavAppDate*>(a)); });
    }
    case kTavAppTime: {
      const auto* time = dynamic_cast<const CTavTime*>(value);
      if (!time || TavDatetimeClass(*value) != kTavDtKindTime) return 0;
      return Converted(depth, [&] { return time->GetFields(static_cast<TavAppTime*>(a)); });
    }
    case kTavAppTimestamp: {
      const auto* stamp = dynamic_cast<const CTavTimestamp*>(value);
      if (!stamp || TavDatetimeClass(*value) != kTavDtKindTimestamp) return 0;
      return Converted(depth, [&] { return stamp->GetFields(static_cast<TavAppTimestamp*>(a)); });
    }
    default:
      break;
  }
  const int32_t code = IntervalCodeOf(mType);
  if (code == 0) return 0;
  const bool takesNumber = mType == kTavAppYear || mType == kTavAppMonth || mType == kTavAppDay ||
                           mType == kTavAppHour || mType == kTavAppMinute || mType == kTavAppSecond;
  if (takesNumber && value->IsNumeric()) {
    if (mType != kTavAppSecond) return Converted(depth, [&] { return StoreNumberField(value, a); });
    return Converted(depth, [&] {
      double n = 0;
      if (!value->GetDouble(&n) || std::isnan(n)) return 0;
      TavAppSecond record{};
      record.mSeconds = std::fabs(n);
      record.mSign = n < 0 ? 1 : 0;
      std::memcpy(a, &record, sizeof record);
      return 1;
    });
  }
  if (IsYearMonthType(mType)) {
    if (!value->IsInterval() || !value->IsYearMonth()) return 0;
    return Converted(depth, [&] {
      switch (mType) {
        case kTavAppYear: return StoreYearMonth(value, code, a, &CTavIntervalYM::GetYearFields);
        case kTavAppYearMonth: return StoreYearMonth(value, code, a, &CTavIntervalYM::GetYearMonthFields);
        default: return StoreYearMonth(value, code, a, &CTavIntervalYM::GetMonthFields);
      }
    });
  }
  if (!value->IsInterval() || !value->IsDayTime()) return 0;
  return Converted(depth, [&] {
    switch (mType) {
      case kTavAppDay: return StoreDayTime(value, code, a, &CTavIntervalDT::GetDayFields);
      case kTavAppDayHour: return StoreDayTime(value, code, a, &CTavIntervalDT::GetDayHourFields);
      case kTavAppDayMinute: return StoreDayTime(value, code, a, &CTavIntervalDT::GetDayMinuteFields);
      case kTavAppDaySecond: return StoreDayTime(value, code, a, &CTavIntervalDT::GetDaySecondFields);
      case kTavAppHour: return StoreDayTime(value, code, a, &CTavIntervalDT::GetHourFields);
      case kTavAppHourMinute: return StoreDayTime(value, code, a, &CTavIntervalDT::GetHourMinuteFields);
      case kTavAppHourSecond: return StoreDayTime(value, code, a, &CTavIntervalDT::GetHourSecondFields);
      case kTavAppMinute: return StoreDayTime(value, code, a, &CTavIntervalDT::GetMinuteFields);
      case kTavAppMinuteSecond: return StoreDayTime(value, code, a, &CTavIntervalDT::GetMinuteSecondFields);
      default: return StoreDayTime(value, code, a, &CTavIntervalDT::GetSecondFields);
    }
  });
}

int CTavVarBind::StoreToVar(const CTavValue* value, CTavDDA* area) { return StoreToVarAt(value, area, TavTryDepth()); }

int CTavVarBind::StoreToVarAt(const CTavValue* value, CTavDDA* area, int32_t depth) {
  return CatchAt(
      depth,
      [&]() -> int {
        if (!mOwnsValue) {
          if (!mValue || !value) PostAndRaise(area, kTavBindNoTarget);
          if (!Converted(depth, [&] { return mValue->Assign(value); })) PostAndRaise(area, kTavBindTypeMismatch);
          return 1;
        }
        if (!mAddress || !value) PostAndRaise(area, kTavBindNoTarget);
        if (value->IsNull()) {
          if (!mIndicator) PostAndRaise(area, kTavBindNullNoIndicator);
          *mIndicator = -1;
          return 1;
        }
        if (mIndicator) *mIndicator = 0;
        bool cut = false;
        if (!StoreValue(value, &cut, depth)) PostAndRaise(area, kTavBindTypeMismatch);
        if (mIndicator) {
          const int32_t length = value->DisplayLength();
          *mIndicator = int16_t(length > INT16_MAX ? INT16_MAX : length);
        }
        // A value cut to fit the variable: a warning, the indicator holding
        // the whole length.
        if (cut && area) area->PostCode(kTavBindTruncated);
        return 1;
      },
      [&](TavConditionCode) -> int {
        TavRaiseDiagnostics(area);
        return 0;
      });
}

int CTavVarBind::StoreHeld(const CTavValue* value, CTavDDA* area) {
  if (!mOwnsValue || !mAddress || !value) return 0;
  if (value->IsNull()) {
    if (!mIndicator) return 0;
    *mIndicator = -1;
    return 1;
  }
  // The classes' own type records, compared by address: a record of another
  // module's copy of a class only takes the general path (no name compare).
  const std::type_info* kind = &typeid(*value);
  if (kind == &typeid(CTavDouble) && (mType == kTavAppLong || mType == kTavAppShort || mType == kTavAppDouble)) {
    // GetLong's and GetShort's own range: within it neither raises.
    const double n = static_cast<const CTavApproxValue*>(value)->AsDouble();
    if (mType == kTavAppDouble) {
      std::memcpy(mAddress, &n, sizeof n);
    } else if (mType == kTavAppLong) {
      if (!(std::fabs(n) <= 2147483647.0)) return 0;
      const auto whole = int32_t(n);
      std::memcpy(mAddress, &whole, sizeof whole);
    } else {
      if (!(std::fabs(n) <= 32767.0)) return 0;
      const auto whole = int16_t(n);
      std::memcpy(mAddress, &whole, sizeof whole);
    }
  } else if (kind == &typeid(CTavChar) && mType == kTavAppText && mLength >= 1) {
    // Its text and its padded length at once; the conversion is the
    // non-strict one, which raises nothing.
    int32_t padded = 0;
    static_cast<const CTavChar*>(value)->GetTextMeasured(static_cast<char*>(mAddress), mLength, &padded);
    if (padded > mLength && area) area->PostCode(kTavBindTruncated);
  } else {
    return 0;
  }
  if (mIndicator) {
    const int32_t length = value->DisplayLength();
    *mIndicator = int16_t(length > INT16_MAX ? INT16_MAX : length);
  }
  return 1;
}

// --- CTavVarBindArray ---------------------------------------------------------------------

CTavVarBindArray::CTavVarBindArray(int32_t n) {
  if (n < 0) {
    TavRaise(kTavErrNoMemory);
    return;
  }
  if (n == 0) return;
  try {
    mItems = new CTavVarBind[size_t(n)];
  } catch (const std::bad_alloc&) {
    mItems = nullptr;
    TavRaise(kTavErrNoMemory);
    return;
  }
  mItemCount = n;
}

CTavVarBindArray::~CTavVarBindArray() { delete[] mItems; }

CTavVarBind* CTavVarBindArray::At(int32_t i) const {
  if (i < 0 || i >= mItemCount) return nullptr;
  return &mItems[i];
}

int CTavVarBindArray::AllBound() const {
  for (int32_t i = 0; i < mItemCount; ++i)
    if (!mItems[i].IsBound()) return 0;
  return 1;
}

int CTavVarBindArray::LoadAll() {
  for (int32_t i = 0; i < mItemCount; ++i)
    if (const int loaded = mItems[i].LoadFromVar(); loaded != 1) return loaded;
  return 1;
}

int CTavVarBindArray::StoreRow(CTavDDA* area) {
  if (mItemCount == 0) return 1;
  if (!area || !area->Targets() || area->Targets()->Count() < mItemCount) return 0;
  // The targets are looked up once for the row, not once per column; the
  // array the area makes is of that very class, and its count holds the
  // bindings', so At cannot refuse.
  CTavDescArray* array = area->Targets();
  auto* targets = TavFastCast<CTavTargetArray>(array);
  // No catch below leaves a level open or closed, so the depth read here
  // holds for every column.
  const int32_t depth = TavTryDepth();
  for (int32_t i = 0; i < mItemCount; ++i) {
    CTavTargetDesc* target =
        targets ? targets->At(i)
                : CatchAt(depth, [&] { return TavGetTarget(*area, i); },
                          [](TavConditionCode) -> CTavTargetDesc* { return nullptr; });
    CTavValue* value = nullptr;
    if (!target || !target->GetBound(&value) || !value) return 0;
    // A column that cannot be stored leaves its condition in the area; the
    // others are stored all the same.
    if (mItems[i].StoreHeld(value, area)) continue;
    CatchAt(depth, [&] { return mItems[i].StoreToVarAt(value, area, depth); }, [](TavConditionCode) { return 0; });
  }
  return 1;
}
