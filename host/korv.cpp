// korv: the stand-in CAD host at a terminal or running a script.
//   korv [--module P.so]... [--drawing F.kvd] [--script F.ks] [--transcript F] [--dialogs DIR]
//        [--strict-names]
// Loads the modules, opens (or creates) the drawing, runs the script or the
// lines typed until QUIT or the end of input, then unloads the modules.
// Exit 1 when a script check failed or the arguments are wrong.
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

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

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
  QdSetTerminal(stdout);
  if (script.empty()) {
    // At a terminal ^C cancels what is being typed instead of ending korv;
    // without SA_RESTART the waiting read returns and the loop sees it.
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
    // Commands and the prompts of module commands read the same lines; an
    // interrupt while waiting is typed as ^C.
    auto readLine = [](std::string& line) {
      for (;;) {
        if (std::getline(std::cin, line)) return true;
        if (!g_interrupted) return false;  // the end of input
        g_interrupted = 0;
        std::cin.clear();
        std::clearerr(stdin);
        line = "^C";
        return true;
      }
    };
    QdEmbedSetTerminalInput(readLine);
    std::string line;
    while (readLine(line))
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
