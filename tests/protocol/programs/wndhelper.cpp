// Peer program of the window-message tests: creates the window titled
// argv[1] and serves it until asked to quit, sleeping or exiting on request.
//
// Messages (numbers shared with wndmsg_test.cpp):
//   kPlatWmUser + 1  echo: answers the bytes it got, result = size + wParam
//   kPlatWmUser + 2  sleep: sleeps lParam milliseconds, then answers 2
//   kPlatWmUser + 3  exit: ends the process at once without answering
//   kPlatWmUser + 4  quit: ends the loop; the process exits with wParam
//   kPlatWmUser + 5  answers the sender's process id as the layer saw it
// Exits with 3 when the window cannot be created (its title is taken).
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "platform/wndmsg.h"

namespace {

int64_t HelperProc(void*, const PlatWndMessage& m) {
  switch (m.message) {
    case kPlatWmUser + 1:
      if (m.size > 0) memcpy(m.reply, m.data, m.size);
      *m.replySize = m.size;
      return static_cast<int64_t>(m.size + m.wParam);
    case kPlatWmUser + 2: {
      timespec ts{static_cast<time_t>(m.lParam / 1000), static_cast<long>(m.lParam % 1000) * 1000000};
      while (nanosleep(&ts, &ts) != 0) {
      }
      return 2;
    }
    case kPlatWmUser + 3:
      _exit(7);
    case kPlatWmUser + 4:
      PlatPostQuit(static_cast<int32_t>(m.wParam));
      return 4;
    case kPlatWmUser + 5:
      return m.senderPid;
    default:
      return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: tavtest_wndhelper TITLE\n");
    return 2;
  }
  PlatWindow window;
  uint32_t error = 0;
  if (!window.Create(argv[1], HelperProc, nullptr, &error)) {
    fprintf(stderr, "tavtest_wndhelper: create failed with %u\n", error);
    return 3;
  }
  return window.RunLoop();
}
