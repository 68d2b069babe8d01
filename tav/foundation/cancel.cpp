// Foundation: the cancellation of a statement whose client is gone.
#include "tav/foundation/cancel.h"

#include <chrono>

namespace {

struct CancelState {
  TavCancelCheck check = nullptr;
  void* context = nullptr;
  bool cancelled = false;
  uint32_t calls = 0;
  std::chrono::steady_clock::time_point next{};
};

thread_local CancelState tCancel;

}  // namespace

void TavSetCancelCheck(TavCancelCheck check, void* context) {
  tCancel = CancelState{};
  tCancel.check = check;
  tCancel.context = context;
}

int TavCheckCancel() {
  CancelState& s = tCancel;
  if (!s.check) return 1;
  if (!s.cancelled) {
    // The clock is read every 16 calls, the check made every
    // kTavCancelCheckMs: a loop of cheap rows pays next to nothing.
    if ((s.calls++ & 15) != 0) return 1;
    const auto now = std::chrono::steady_clock::now();
    if (now < s.next) return 1;
    s.next = now + std::chrono::milliseconds(kTavCancelCheckMs);
    if (!s.check(s.context)) return 1;
    s.cancelled = true;
  }
  return TavRaise(kTavErrClientGone);
}

bool TavCancelled() { return tCancel.cancelled; }
