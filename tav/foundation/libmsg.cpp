// Runtime foundation: library messages. No message file is open in this
// build of the service, so every text is the caller's English default.
#include "tav/foundation/libmsg.h"

#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"

int TavLibMessage(int32_t kind, int32_t number, const char* defaultText, CTavUcStr* out) {
  (void)kind;
  (void)number;
  if (!out) return 0;
  out->Assign(defaultText ? defaultText : "Cannot find tavloc.xmx and no default message");
  return 1;
}

int TavLibMessageToBuffer(int32_t kind, int32_t number, const char* defaultText, int32_t n,
                          char16_t* buffer) {
  return TavTry(
      [&] {
        CTavUcStr text;
        TavLibMessage(kind, number, defaultText, &text);
        text.CopyTo(buffer, n);
        return 1;
      },
      [](TavConditionCode) { return 0; });
}
