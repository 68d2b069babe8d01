// The relay module of the KEL programming-interface tests: a host module
// that hands the drawing messages and every call of the functions it
// defines to the hooks the test process sets, so that script lines typed
// through the embedded host reach the test's own system object as the
// module's binding will reach it.
#include "host/include/qdhost.h"

struct KelUiRelayHooks {
  void (*loaded)(const QdHostFuncs* host);   // message 3: define the functions
  void (*closing)(const QdHostFuncs* host);  // message 4
  void (*invoke)(const QdHostFuncs* host);   // message 5
};

namespace {
const QdHostFuncs* gHost = nullptr;
const KelUiRelayHooks* gHooks = nullptr;
}  // namespace

extern "C" __attribute__((visibility("default"))) void KelUiRelaySetHooks(const KelUiRelayHooks* hooks) {
  gHooks = hooks;
}

extern "C" __attribute__((visibility("default"))) void _SetqdrxPtp(const QdHostFuncs* funcs) { gHost = funcs; }

extern "C" __attribute__((visibility("default"))) int32_t qdrxEntryPoint(int32_t msg, void*) {
  if (!gHost) return 0;
  if (msg == kQdMsgDrawingLoaded && gHooks && gHooks->loaded) gHooks->loaded(gHost);
  if (msg == kQdMsgDrawingClosing && gHooks && gHooks->closing) gHooks->closing(gHost);
  if (msg == kQdMsgInvoke) {
    if (gHooks && gHooks->invoke) gHooks->invoke(gHost);
    else gHost->returnNil();
  }
  return 0;
}
