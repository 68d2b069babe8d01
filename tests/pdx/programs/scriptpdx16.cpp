// A scripted stand-in for tavpdx16, installed as "tavpdx16" beside a copy of
// tavpdx for the driver's start-failure tests. TAVPDX16_SCRIPT chooses what
// goes wrong:
//   silent     never announces a window (header word 4 stays 0)
//   nowindow   announces a window number but makes no window
//   failstart  announces its window and fails the first handshake
// It writes its arguments, one per line, to the file TAVPDX16_ARGS names
// (when set), and ends when the program that started it ends.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/ipc.h"
#include "platform/platform.h"
#include "platform/wndmsg.h"

namespace {

constexpr uint64_t kLockByte = 0x10000;
constexpr size_t kHeader = 32;

PlatFile gFile;

void Lock() {
  uint32_t error = 0;
  while (!gFile.TryLock(kLockByte, 1, &error)) {
  }
}

void Unlock() {
  uint32_t error = 0;
  gFile.Unlock(kLockByte, 1, &error);
}

// Writes the header with words 2 and 4 set.
void WriteHeader(uint32_t status, uint32_t window) {
  uint8_t header[kHeader] = {};
  uint32_t error = 0, got = 0;
  Lock();
  int64_t size = 0;
  if (gFile.Size(&size, &error) && size >= static_cast<int64_t>(kHeader) && gFile.Seek(0, 0, nullptr, &error))
    gFile.Read(header, kHeader, &got, &error);
  for (int k = 0; k < 4; ++k) header[8 + k] = static_cast<uint8_t>(status >> (8 * k));
  for (int k = 0; k < 4; ++k) header[16 + k] = static_cast<uint8_t>(window >> (8 * k));
  for (int k = 0; k < 4; ++k) header[4 + k] = 0;  // no data
  gFile.Seek(0, 0, nullptr, &error);
  gFile.Write(header, kHeader, &error);
  Unlock();
}

int64_t Answer(void*, const PlatWndMessage& m) {
  if (m.message == kPlatWmUser) WriteHeader(1, static_cast<uint32_t>(PlatCurrentPid()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* path = PlatGetEnv("TAVPDX16_ARGS"); path && *path) {
    if (FILE* f = fopen(path, "w")) {
      for (int i = 0; i < argc; ++i) fprintf(f, "%s\n", argv[i]);
      fclose(f);
    }
  }
  PlatProcess starter;
  uint32_t error = 0;
  if (!starter.Open(PlatParentPid(), &error)) return 2;
  const char* script = PlatGetEnv("TAVPDX16_SCRIPT");
  const std::string mode = script ? script : "silent";
  if (argc == 3 && strncmp(argv[2], "F ", 2) == 0) gFile.Open(argv[2] + 2, kPlatOpenWrite | kPlatOpenPrivate, &error);

  PlatWindow window;
  if (mode == "nowindow" && gFile.IsOpen()) WriteHeader(0, 0x7FFF0000u + static_cast<uint32_t>(PlatCurrentPid() & 0xFFFF));
  if (mode == "failstart" && gFile.IsOpen()) {
    char title[64];
    snprintf(title, sizeof title, "tavpdx16.%x", static_cast<uint32_t>(PlatCurrentPid()));
    if (!window.Create(title, Answer, nullptr, &error)) return 4;
    WriteHeader(0, static_cast<uint32_t>(PlatCurrentPid()));
  }
  // Lives as long as its starter, at most a minute.
  for (int i = 0; i < 600 && !starter.HasEnded(); ++i) {
    if (window.Id())
      window.PumpMessages(100);
    else
      PlatFileLockWait(100);
  }
  return 0;
}
