// FoxPro driver: raising driver diagnostics (posted through the drivers'
// shared TavDrvPostDiag).
#include "drivers/fox/diag.h"

#include "tav/foundation/try.h"

int TavFoxRaiseDiag(int32_t category, int32_t subCode, const char* defaultText,
                    const char* argument) {
  TavDrvPostDiag(category, subCode, defaultText, argument);
  return TavThrow(kTavDriverDiag, 0, nullptr);
}
