// Test helper of the module tests: korv running as a person runs it, typed
// at line by line through a pipe or a pseudo-terminal, its output read as
// it comes. A test waits on what korv shows, never on time: Sync types a
// directive whose answer marks the end of what the lines before it did.
// The driver programs korv started can be killed as a crash would end them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace moduletest {

class LiveKorv {
 public:
  LiveKorv() = default;
  LiveKorv(const LiveKorv&) = delete;
  LiveKorv& operator=(const LiveKorv&) = delete;
  ~LiveKorv() {
    if (mPid > 0) {
      kill(mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
    }
    Close();
  }

  // Starts `program` with `args` in `dir`, the variables of `env`
  // ("NAME=value") added; on a pseudo-terminal when `terminal`, else on
  // pipes (stderr joins stdout either way).
  void Start(const std::filesystem::path& dir, const std::vector<std::string>& env, const std::string& program,
             const std::vector<std::string>& args, bool terminal) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (terminal) {
      mPid = forkpty(&mIn, nullptr, nullptr, nullptr);
      ASSERT_GE(mPid, 0) << "forkpty";
      if (mPid > 0) mOut = mIn;
    } else {
      ASSERT_EQ(pipe(in), 0);
      ASSERT_EQ(pipe(out), 0);
      mPid = fork();
      ASSERT_GE(mPid, 0) << "fork";
      if (mPid > 0) {
        close(in[0]);
        close(out[1]);
        mIn = in[1];
        mOut = out[0];
      }
    }
    if (mPid == 0) {
      if (!terminal) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
      } else {
        dup2(1, 2);
      }
      if (chdir(dir.c_str()) != 0) _exit(126);
      for (const std::string& e : env) putenv(strdup(e.c_str()));
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    fcntl(mOut, F_SETFL, fcntl(mOut, F_GETFL) | O_NONBLOCK);
  }

  // Whether the terminal echoes what is typed now (a pseudo-terminal's
  // settings read from its other side).
  bool Echoes() const {
    termios t{};
    return tcgetattr(mIn, &t) == 0 && (t.c_lflag & ECHO) != 0;
  }

  // Types one line (Enter included).
  void Send(const std::string& line) {
    const std::string typed = line + (mIn == mOut ? "\r" : "\n");
    for (size_t done = 0; done < typed.size();) {
      const ssize_t n = write(mIn, typed.data() + done, typed.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ASSERT_GT(n, 0) << "korv no longer reads";
      done += static_cast<size_t>(n);
    }
  }
  // Each line of `lines` ('\n' between them) typed in turn.
  void SendLines(const std::string& lines) {
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) Send(line);
  }
  // Types Ctrl-C: on a terminal the interrupt character, else SIGINT.
  void Interrupt() {
    if (mIn == mOut) {
      const char c = 3;
      ASSERT_EQ(write(mIn, &c, 1), 1);
    } else {
      kill(mPid, SIGINT);
    }
  }

  // Reads until the output since the last wait holds `text`: true, and
  // `seen` holds that output up to the end of `text`. False when korv ends
  // its output first or shows nothing for `quietMs` (a hang), with what it
  // showed in `seen`.
  bool WaitFor(const std::string& text, std::string* seen, int quietMs = 120000) {
    for (;;) {
      const size_t at = mPending.find(text);
      if (at != std::string::npos) {
        *seen = mPending.substr(0, at + text.size());
        mPending.erase(0, at + text.size());
        return true;
      }
      if (!ReadSome(quietMs)) {
        *seen = mPending;
        mPending.clear();
        return false;
      }
    }
  }

  // What the lines typed since the last sync made korv show: a marker
  // directive is typed and its answer waited for. Fails the test when korv
  // ended or hung first.
  std::string Sync() {
    const std::string mark = "=> (\"sync " + std::to_string(++mSyncs) + "\")\n";
    Send("!eval (list \"sync " + std::to_string(mSyncs) + "\")");
    std::string seen;
    const bool found = WaitFor(mark, &seen);
    EXPECT_TRUE(found) << "korv ended or hung; it showed:\n" << seen;
    if (!found) return mLost = true, seen;
    // The marker's answer is left out (a terminal's echo of it too).
    seen.erase(seen.size() - mark.size());
    const size_t typed = seen.rfind("!eval (list \"sync ");
    if (typed != std::string::npos) seen.erase(typed);
    return seen;
  }
  // Whether a sync failed (korv ended or hung).
  bool Lost() const { return mLost; }

  // Ends the input and waits for korv: its exit status, or 128 + the
  // signal that ended it; what it showed meanwhile into `rest`.
  int Finish(std::string* rest = nullptr) {
    if (mIn == mOut) Send("QUIT");
    else CloseInput();
    std::string tail;
    while (ReadSome()) {
    }
    tail.swap(mPending);
    if (rest) *rest = tail;
    int status = 0;
    waitpid(mPid, &status, 0);
    mPid = -1;
    Close();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Kills (SIGKILL) every process of the user whose environment holds
  // `variable` ("NAME=value") and whose program's name ends in `program`:
  // the drivers this korv started. The number killed; each is waited for
  // by polling its /proc entry away (it is korv's descendant, not ours).
  static int KillPrograms(const std::string& program, const std::string& variable) {
    int killed = 0;
    std::vector<pid_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream cmd(entry.path() / "cmdline", std::ios::binary), env(entry.path() / "environ", std::ios::binary);
      std::string command;
      std::getline(cmd, command, '\0');
      if (!env || command.size() < program.size() ||
          command.compare(command.size() - program.size(), program.size(), program) != 0)
        continue;
      std::stringstream all;
      all << env.rdbuf();
      // Each entry ends in a NUL: one before the first makes every entry
      // NUL-bounded.
      const std::string entries = std::string(1, '\0') + all.str();
      if (entries.find(std::string(1, '\0') + variable + std::string(1, '\0')) == std::string::npos) continue;
      if (kill(static_cast<pid_t>(std::stol(name)), SIGKILL) == 0) {
        ++killed;
        pids.push_back(static_cast<pid_t>(std::stol(name)));
      }
    }
    // A killed process that is not ours lingers as a zombie until korv's
    // side reaps it or init does: it is gone once it no longer runs.
    for (pid_t p : pids) {
      for (;;) {
        std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
        std::string all;
        if (!std::getline(stat, all)) break;
        const size_t close = all.rfind(')');
        if (close == std::string::npos || close + 2 >= all.size() || all[close + 2] == 'Z' || all[close + 2] == 'X')
          break;
        sched_yield();
      }
    }
    return killed;
  }

 private:
  // Reads what is there, waiting for it; false at the end of the output
  // or when nothing came for `quietMs` (korv hangs).
  bool ReadSome(int quietMs = 120000) {
    if (mOut < 0) return false;
    pollfd p{mOut, POLLIN, 0};
    for (;;) {
      const int r = poll(&p, 1, quietMs);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      char buf[4096];
      const ssize_t n = read(mOut, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // A pseudo-terminal whose other end closed answers EIO.
      if (n <= 0) return false;
      for (ssize_t i = 0; i < n; ++i)
        if (buf[i] != '\r') mPending += buf[i];
      return true;
    }
  }
  void CloseInput() {
    if (mIn >= 0 && mIn != mOut) close(mIn);
    mIn = -1;
  }
  void Close() {
    CloseInput();
    if (mOut >= 0) close(mOut);
    mOut = -1;
  }

  pid_t mPid = -1;
  int mIn = -1;
  int mOut = -1;
  std::string mPending;
  int mSyncs = 0;
  bool mLost = false;
};

}  // namespace moduletest
