// The relay module of the KEL core tests: defines kel_relay with each
// drawing and hands every call of it to the handler the test set.
#include "host/include/qdhost.h"

namespace {
const QdHostFuncs* gHost = nullptr;
void (*gHandler)(const QdHostFuncs*) = nullptr;
}  // namespace

extern "C" __attribute__((visibility("default"))) void KelRelaySetHandler(void (*handler)(const QdHostFuncs*)) {
  gHandler = handler;
}

extern "C" __attribute__((visibility("default"))) void _SetqdrxPtp(const QdHostFuncs* funcs) { gHost = funcs; }

extern "C" __attribute__((visibility("default"))) int32_t qdrxEntryPoint(int32_t msg, void*) {
  if (!gHost) return 0;
  if (msg == kQdMsgDrawingLoaded) gHost->defineFunction("kel_relay", 1);
  if (msg == kQdMsgInvoke) {
    if (gHandler) gHandler(gHost);
    else gHost->returnNil();
  }
  return 0;
}
