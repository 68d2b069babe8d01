// Driver programs: posting driver diagnostics (condition 0xCF00 with the
// driver's own text) and library conditions into the current diagnostics
// area; the capability answer of a connection.
#include "drivers/common/drvcommon.h"

#include <cstring>

#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/dbms.h"
#include "tav/values/value.h"

namespace {

// Both the narrow text and the finished message hold at most this many
// bytes before their terminator.
constexpr int32_t kTextBytes = 255;

// Copies `text` into `out` (kTextBytes + 1 bytes) with the first "%s"
// replaced by `argument`, cut to kTextBytes bytes. The text is never read as
// a format: any other '%' stays as it is.
void Substitute(const char* text, const char* argument, char* out) {
  size_t used = 0;
  auto put = [&](const char* from, size_t n) {
    size_t room = kTextBytes - used;
    if (n > room) n = room;
    memcpy(out + used, from, n);
    used += n;
  };
  const char* hole = strstr(text, "%s");
  if (!hole) {
    put(text, strlen(text));
  } else {
    put(text, static_cast<size_t>(hole - text));
    put(argument, strlen(argument));
    put(hole + 2, strlen(hole + 2));
  }
  out[used] = '\0';
}

}  // namespace

int TavDrvPostDiag(int32_t category, int32_t subCode, const char* defaultText,
                   const char* argument) {
  CTavDDA* area = TavCurrentDDA();
  if (!area || !area->Body()) {
    TavThrow(kTavErrBadDDA, 0, nullptr);
    return 1;
  }
  CTavUcStr message;
  TavTry(
      [&] {
        CTavUcStr text;
        TavDriverMessage(category, subCode, defaultText, &text);
        if (argument) {
          char narrow[kTextBytes + 1];
          text.ToMb(narrow, kTextBytes);
          narrow[kTextBytes] = '\0';
          char formatted[kTextBytes + 1];
          Substitute(narrow, argument, formatted);
          message.Assign(formatted);
        } else {
          message = text;
        }
      },
      [](TavConditionCode) {});
  area->SetCode(kTavDriverDiag);
  area->SetMessage(message);
  area->Post();
  return 1;
}

int TavDrvPostCode(TavConditionCode code) {
  CTavDDA* area = TavCurrentDDA();
  if (area) area->PostCode(code);
  return 1;
}

int TavDrvAnswerInfo(int32_t code, int32_t* value, uint32_t capabilities, uint32_t types) {
  if (!value) return TavRaise(kTavErrNullArgument);
  switch (code) {
    case kTavInfoCapabilities:
      *value = static_cast<int32_t>(capabilities);
      break;
    case kTavInfoColumnTypes:
    case kTavInfoParamTypes:
      *value = static_cast<int32_t>(types);
      break;
    default:
      *value = 0;
      break;
  }
  return 1;
}

int TavDrvPassCompare(int32_t kind, int32_t c) {
  switch (kind) {
    case kTavDrvCondGreater: return c > 0;
    case kTavDrvCondGreaterEqual: return c >= 0;
    case kTavDrvCondEqual: return c == 0;
    case kTavDrvCondLessEqual: return c <= 0;
    case kTavDrvCondLess: return c < 0;
    case kTavDrvCondNotEqual: return c != 0;
    default: return 0;  // IS NULL on a value, or a kind no engine makes
  }
}

namespace {

// a <=> b unit by unit, the shorter text continued with blanks (CHARACTER
// comparison's padding): negative when a sorts first.
int32_t ComparePadded(const CTavUcStr& a, const CTavUcStr& b) {
  const int32_t n = a.Length() > b.Length() ? a.Length() : b.Length();
  const char16_t* x = a.Text();
  const char16_t* y = b.Text();
  for (int32_t i = 0; i < n; ++i) {
    const char16_t p = i < a.Length() ? x[i] : u' ';
    const char16_t q = i < b.Length() ? y[i] : u' ';
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

}  // namespace

int TavDrvTestRestriction(CTavColumnCondList* conditions, CTavValue* const* row, int32_t count) {
  const int32_t n = conditions ? conditions->Count() : 0;
  for (int32_t i = 0; i < n; ++i) {
    const CTavColumnCond* cond = conditions->Get(i);
    if (!cond || !row || cond->mColumn < 0 || cond->mColumn >= count) return 0;
    const CTavValue* value = row[cond->mColumn];
    const bool isNull = !value || value->IsNull();
    if (cond->mOperator == kTavDrvCondIsNull) {
      if (!isNull) return 0;
      continue;
    }
    if (cond->mOperator < kTavDrvCondGreater || cond->mOperator > kTavDrvCondNotEqual) return 0;
    const auto* against = dynamic_cast<const CTavValue*>(cond->mValue);
    if (isNull || !against || against->IsNull()) return 0;
    CTavUcStr column, text;
    value->GetString(&column);
    against->GetString(&text);
    if (!TavDrvPassCompare(cond->mOperator, ComparePadded(column, text))) return 0;
  }
  return 1;
}
