// Test client that takes a running driver's system-channel gate and waits
// to be killed while it holds it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ipc.h"
#include "tav/foundation/message.h"
#include "tav/protocol/ipc.h"

// TAV_TEST_GATE_BASE names the driver's base name; TAV_TEST_GATE_MODE
// "request" also posts a connect request (so the driver answers a client
// that is gone); the file named by TAV_TEST_READY is written once the gate
// is held.

int main() {
  const char* base = getenv("TAV_TEST_GATE_BASE");
  const char* mode = getenv("TAV_TEST_GATE_MODE");
  const char* ready = getenv("TAV_TEST_READY");
  if (!base || !ready) return 2;
  CTavSysChannel* sys = TavSysChannelNew();
  char name[kPlatMaxObjectName + 1];
  uint32_t error = 0;
  const char* const suffixes[] = {".sys.sem", ".sww.sem", ".sdr.sem", ".cdr.sem"};
  PlatSemaphore* sems[] = {&sys->mSysSem, &sys->mSwwSem, &sys->mSdrSem, &sys->mCdrSem};
  for (int i = 0; i < 4; ++i) {
    if (!TavIpcObjectName(base, suffixes[i], name, sizeof name) || !sems[i]->OpenExisting(name, &error)) return 3;
  }
  if (!TavIpcObjectName(base, ".sys.shm", name, sizeof name) ||
      !sys->mSysShm.OpenExisting(name, kTavSysBlockSize, &error)) {
    return 4;
  }
  // A client's count, as every connected client holds one.
  if (sys->mSysSem.Wait(5000, nullptr, &error) != PlatWaitResult::kSignaled) return 5;
  // Recorded as a real client records it, so the driver can take the count
  // back when we die before our connect is served.
  snprintf(sys->mBaseName, sizeof sys->mBaseName, "%s", base);
  TavIpcNoteCountTaken(sys);
  if (TavIpcTakeGate(sys, nullptr, &error) != PlatWaitResult::kSignaled) return 6;
  if (mode && strcmp(mode, "request") == 0) {
    CTavMessage m;
    m.Attach(sys->mSysShm.View(), kTavSysRecordCapacity);
    m.PutLong(0, kTavProtocolVersion);
    m.PutLong(3, kTavSysConnect);
    m.PutULong(11, static_cast<uint32_t>(PlatCurrentPid()));
    m.PutULong(12, 0);
    sys->mSdrSem.Release(1, nullptr, &error);
  }
  if (FILE* f = fopen(ready, "w")) {
    fprintf(f, "%d\n", static_cast<int>(getpid()));
    fclose(f);
  }
  for (;;) pause();
}
