// Runtime foundation: library start and stop, and the settings of section
// [TAV] of TAV.INI.
#include "tav/foundation/libstart.h"

#include <atomic>
#include <cstring>

#include "platform/platform.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/collation.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/libmsg.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/foundation/wchar.h"

namespace {

// Buffer sizes of the settings and names the start reads, terminator
// included.
constexpr int32_t kMemLogBytes = 256;
constexpr int32_t kPathBytes = 512;
constexpr int32_t kNameBytes = 256;
constexpr int32_t kTavLocPathBytes = 256;

// Written by the start and stop while the process has one thread; read by
// any thread (TavLibMessage asks for the state on every lookup).
std::atomic<int32_t> gState{-1};
std::atomic<TavConditionCode> gStartupCode{0};
int32_t gMemMax = -1;
int gDebug = 0;

const char kSection[] = "TAV";

// The value of `key` in [TAV] into *value; false when the key is missing or
// its value empty (the setting keeps its default).
bool ReadKey(CTavIniFile& ini, const char* key, CTavUcStr* value) {
  return ini.GetValue(kSection, key, value) && value->Length() > 0;
}

// The value as narrow text of the active set into `out` of `size` bytes.
// A value that does not fit is refused, not cut: a cut file name or
// directory list would name something else. False when refused.
bool ToNarrow(const CTavUcStr& value, char* out, int32_t size) {
  if (value.MbLength() > size - 1) return false;
  value.ToMb(out, size);
  return true;
}

void ResetSettings() {
  gMemMax = -1;
  gDebug = 0;
  TavSetMemLogName(nullptr);
  TavSetMemLogPayloads(false);
  TavSetSearchPath("");
}

// Steps of the start that read TAV.INI and open the files; raises the code
// that ends the start.
void RunStart(CTavIniFile& ini) {
  CTavUcStr value;
  if (ReadKey(ini, "Memmax", &value)) {
    int32_t consumed = 0;
    gMemMax = TavParseInt32(value.Text(), value.Length(), 10, &consumed);
  }
  char buffer[kPathBytes];
  if (ReadKey(ini, "Memlog", &value) && ToNarrow(value, buffer, kMemLogBytes)) TavSetMemLogName(buffer);
  if (ReadKey(ini, "Debug", &value) && value.CompareNoCase("Yes") == 0) gDebug = 1;
  TavSetMemLogPayloads(gDebug != 0);
  if (ReadKey(ini, "Path", &value) && ToNarrow(value, buffer, kPathBytes)) TavSetSearchPath(buffer);

  char tavloc[kTavLocPathBytes];
  if (!TavSearchFile("tavloc.xmx", tavloc, kTavLocPathBytes)) {
    TavThrow(kTavErrNoTavLoc, 0, nullptr);
    return;
  }
  TavOpenLibMessageFile(tavloc);
  TavLoadWideTables();

  char names[kNameBytes];
  const char* headerSet = TavLibMsgFile() ? TavLibMsgFile()->CharSetName() : "ascii";
  if (!ReadKey(ini, "Names", &value) || !ToNarrow(value, names, kNameBytes))
    std::strncpy(names, headerSet, kNameBytes - 1), names[kNameBytes - 1] = 0;
  char collation[kNameBytes];
  if (!ReadKey(ini, "Collation", &value) || !ToNarrow(value, collation, kNameBytes))
    std::strcpy(collation, "unicode");
  TavSetActiveCharSet(names, &ini);
  TavSetActiveCollation(collation, &ini);
}

}  // namespace

// --- Start object ------------------------------------------------------------

CTavLibStarter::CTavLibStarter() { mStarted = TavLibInit() > 0 ? 1 : 0; }

CTavLibStarter::~CTavLibStarter() {
  TavLibStop();
  mStarted = 0;
}

// Constructed before every initialiser of default priority in the program,
// destroyed after them.
__attribute__((init_priority(101))) CTavLibStarter gTavLibStarter;

const CTavLibStarter& TavLibStarterObject() { return gTavLibStarter; }

// --- Start and stop ----------------------------------------------------------

int TavLibInit() {
  if (!TavAcquireProcessFrame()) return 0;
  return TavLibStart() ? 1 : 0;
}

bool TavLibStart() {
  int32_t state = gState.load(std::memory_order_acquire);
  if (state != -1) return state != 0;
  gState.store(0, std::memory_order_release);
  if (!TavThreadKeyHeld()) {
    // No process frame (none could be had, or the library was stopped):
    // the library is unusable.
    TavSetStartupCode(kTavErrInternal);
    return false;
  }
  ResetSettings();
  CTavIniFile* ini = nullptr;
  bool started = TavTry(
      [&] {
        ini = new CTavIniFile();
        RunStart(*ini);
        return true;
      },
      [&](TavConditionCode code) {
        // No TRY level could be opened (no process frame): the code is 0.
        TavSetStartupCode(code ? code : kTavErrInternal);
        TavCloseLibMessageFile();
        return false;
      });
  delete ini;
  if (!started) return false;
  TavSetStartupCode(0);
  gState.store(1, std::memory_order_release);
  return true;
}

int TavLibShutdown() {
  TavUnloadCharSets();
  TavUnloadCollations();
  TavFreeWideTables();
  TavCloseLibMessageFile();
  gState.store(-1, std::memory_order_release);
  return 1;
}

int TavLibStop() {
  TavLibShutdown();
  if (TavMemLogName()[0]) {
    // "\nFinish: <command line> at <date and time>\n"
    char command[1024];
    PlatCommandLine(command, sizeof command);
    char when[25];
    PlatLocalTimeText(when);
    char title[sizeof command + 40];
    std::strcpy(title, "\nFinish: ");
    std::strcat(title, command);
    std::strcat(title, " at ");
    std::strcat(title, when);
    std::strcat(title, "\n");
    TavMemLogDump(title);
  }
  TavReleaseProcessFrame();
  return 1;
}

int32_t TavLibStartState() { return gState.load(std::memory_order_acquire); }

TavConditionCode TavStartupCode() { return gStartupCode.load(std::memory_order_acquire); }

void TavSetStartupCode(TavConditionCode code) { gStartupCode.store(code, std::memory_order_release); }

int32_t TavMemMax() { return gMemMax; }

int TavDebugEnabled() { return gDebug; }
