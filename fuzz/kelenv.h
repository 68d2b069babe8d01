// Fuzz helper of the KEL core targets: the library started from the test
// fixture's TAV.INI, the host embedded in-process with its table handed to
// the module's holder, and one started system object for every input.
#pragma once

#include <stdlib.h>

#include "host/include/qdhost_embed.h"
#include "kel/core/host.h"
#include "kel/core/sys.h"
#include "tav/foundation/libstart.h"

namespace kelfuzz {

inline CKelCSys*& Sys() {
  static CKelCSys* sys = nullptr;
  return sys;
}

inline void Start() {
  setenv("TAV", TAV_FIXTURE_DIR, 1);
  // The library started itself at load, before TAV named the fixture.
  TavLibShutdown();
  if (!TavLibStart()) abort();
  QdEmbedStart(false);
  KelSetHostFuncs(QdHostTable());
  Sys() = new CKelCSys;
  if (!Sys() || Sys()->Init() != 1) abort();
}

}  // namespace kelfuzz
