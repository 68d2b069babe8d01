// Runtime foundation: the library start from section [TAV] of TAV.INI and
// the stop, run once per process by a static start object before main and
// from the exit list; and the settings the start reads.
//
// The start acquires the process frame, reads Memmax, Memlog, Debug and
// Path, finds and opens tavloc.xmx, loads the wide-character tables and
// makes the character set of key Names (default: the set named in
// tavloc.xmx) and the collation of key Collation (default "unicode")
// active. It runs while the process has one thread and takes no lock.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"

constexpr TavConditionCode kTavErrNoTavLoc = 0xA022;  // "cannot find tavloc.xmx"

// The library's static start object (the first dynamic initialiser with an
// effect in the program). Construction runs TavLibInit; destruction, at
// exit, runs TavLibStop.
class CTavLibStarter {
 public:
  CTavLibStarter();
  ~CTavLibStarter();
  CTavLibStarter(const CTavLibStarter&) = delete;
  CTavLibStarter& operator=(const CTavLibStarter&) = delete;

  // 1 when the start at static initialisation succeeded, 0 otherwise (and
  // after the stop).
  uint32_t mStarted = 0;
};

// The process's start object.
const CTavLibStarter& TavLibStarterObject();

// Acquires the process frame and starts the library: 1 when it is usable,
// 0 when no thread-local key could be had or the start failed.
int TavLibInit();
// The one-time start from TAV.INI. A later call answers at once whether the
// start succeeded: a failed start is not tried again until TavLibShutdown.
// On failure the code that ended it is kept (TavStartupCode). Raises
// nothing.
bool TavLibStart();
// Unloads the character sets, collations and wide-character tables, closes
// tavloc.xmx and returns the start state to "not started", so the next
// TavLibStart (also a lazy one from TavLibMessage) starts again. Answers 1.
// REQUIRES: the process has one thread using the library.
int TavLibShutdown();
// TavLibShutdown, the memory log (when Memlog names a file), then the
// release of the process frame. Answers 1.
int TavLibStop();
// -1 not started or stopped, 0 starting or failed, 1 started.
int32_t TavLibStartState();

// The code that ended a failed start; 0 after a successful one.
TavConditionCode TavStartupCode();
void TavSetStartupCode(TavConditionCode code);

// Settings kept by the start (valid at any time):
// Memmax, -1 when not set (read and offered; nothing limits memory by it).
int32_t TavMemMax();
// 1 when Debug is "Yes" (any case).
int TavDebugEnabled();
// Memlog: TavMemLogName (memory.h); Path: TavSearchPath (file.h); the
// tavloc.xmx reader: TavLibMsgFile (libmsg.h).
