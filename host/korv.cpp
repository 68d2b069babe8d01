// korv: the stand-in CAD host at a terminal or running a script.
//   korv [--module P.so]... [--drawing F.kvd] [--script F.ks] [--transcript F] [--dialogs DIR]
//        [--strict-names]
// Loads the modules, opens (or creates) the drawing, runs the script or the
// lines typed until QUIT or the end of input, then unloads the modules.
// Exit 1 when a script check failed or the arguments are wrong.
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "host/core.h"
#include "host/include/qdhost_embed.h"

namespace {

pthread_t g_main;

// Ctrl-C: the waiting read of the main thread returns (no SA_RESTART), and
// a running command sees a break. The signal may reach another thread (the
// library's): it is handed to the main thread, whose read it must end.
void OnInterrupt(int) {
  if (!pthread_equal(pthread_self(), g_main)) {
    pthread_kill(g_main, SIGINT);
    return;
  }
  QdEmbedInterrupt();
}

// One typed line; a password with the terminal's echo off. The host learns
// whether the terminal showed the line (it echoes a line read whole).
// A line read together with a Ctrl-C, kept for the next prompt.
bool g_held = false;
std::string g_heldLine;

bool ReadTyped(const char* prompt, std::string& line, bool secret, bool terminal) {
  // A password's echo goes off before its prompt shows: what is typed as
  // soon as the prompt is there is never shown.
  termios saved{};
  const bool quiet = secret && terminal && tcgetattr(0, &saved) == 0;
  if (quiet) {
    termios off = saved;
    off.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(0, TCSANOW, &off);
  }
  struct Restore {
    bool on;
    const termios& state;
    ~Restore() {
      if (on) tcsetattr(0, TCSANOW, &state);
    }
  } restore{quiet, saved};
  QdOutPrompt(prompt);
  if (g_held) {
    g_held = false;
    line.swap(g_heldLine);
    QdOutTerminalRead(false);
    return true;
  }
  // Ctrl-C once the prompt showed, before the read began.
  if (QdEmbedTakeInterrupt()) {
    QdOutTerminalRead(false);
    line = "^C";
    return true;
  }
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (got && QdEmbedTakeInterrupt()) {
    // The Ctrl-C came while the line was read: it cancels this prompt, and
    // the line answers the next.
    g_heldLine.swap(line);
    g_held = true;
    line = "^C";
    QdOutTerminalRead(false);
    return true;
  }
  QdOutTerminalRead(got && terminal && !secret);
  if (got) return true;
  std::cin.clear();
  std::clearerr(stdin);
  // An interrupt while waiting is typed as ^C; else the input ended.
  if (!QdEmbedTakeInterrupt()) return false;
  line = "^C";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> modules;
  std::string drawing, script, transcript, dialogs;
  bool strict = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string m;
    if (a == "--module" && value(m)) modules.push_back(m);
    else if (a == "--drawing" && value(drawing)) {}
    else if (a == "--script" && value(script)) {}
    else if (a == "--transcript" && value(transcript)) {}
    else if (a == "--dialogs" && value(dialogs)) {}
    else if (a == "--strict-names") strict = true;
    else {
      std::fprintf(stderr, "usage: korv [--module P.so]... [--drawing F.kvd] [--script F.ks] [--transcript F] [--dialogs DIR] "
                   "[--strict-names]\n");
      return 1;
    }
  }
  g_main = pthread_self();
  const bool terminal = isatty(0) && isatty(1);
  QdSetTerminal(stdout, terminal);
  if (script.empty()) {
    // At a terminal ^C cancels what is being typed, or stops what runs,
    // instead of ending korv; without SA_RESTART the waiting read returns.
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
  }
  QdEmbedStart(strict);
  QdEmbedSetDialogDir(dialogs);
  for (const std::string& m : modules) QdEmbedLoadModule(m);
  if (!drawing.empty()) {
    std::ifstream probe(drawing);
    QdEmbedRunLine(probe ? "OPEN " + drawing : "NEW", "");
    if (!probe) QdEmbedDrawing()->fileName = drawing;
  } else {
    QdEmbedRunLine("NEW", "");
  }
  if (!script.empty()) {
    QdEmbedRunScript(script);
  } else {
    // Commands and the prompts of module commands read the same lines,
    // each prompt shown before its line is read.
    QdEmbedSetTerminalInput(
        [terminal](const char* prompt, std::string& line, bool secret) { return ReadTyped(prompt, line, secret, terminal); });
    std::string line;
    while (QdEmbedReadCommand(line))
      if (!QdEmbedRunLine(line, "")) break;
  }
  QdEmbedStop();
  if (!transcript.empty()) {
    std::ofstream out(transcript, std::ios::binary | std::ios::trunc);
    out << QdEmbedTranscript();
    if (!out) {
      std::fprintf(stderr, "korv: cannot write %s\n", transcript.c_str());
      return 1;
    }
  }
  return QdEmbedFailed() ? 1 : 0;
}
