// Driver programs: posting driver diagnostics (condition 0xCF00 with the
// driver's own text) and library conditions into the current diagnostics
// area; the capability answer of a connection.
#include "drivers/common/drvcommon.h"

#include <cstring>

#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/dbms.h"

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
