// The shared library kel: the two functions the host looks up when it
// loads the module. Everything else is in kel/core (module.cpp); only
// these two names leave the library (exports.map).
#include <cstdint>

#include "host/include/qdhost.h"
#include "kel/core/module.h"

extern "C" __attribute__((visibility("default"))) void _SetqdrxPtp(const QdHostFuncs* table) { KelModuleSetHost(table); }

extern "C" __attribute__((visibility("default"))) int32_t qdrxEntryPoint(int32_t msg, void* arg) {
  return KelModuleEntry(msg, arg);
}
