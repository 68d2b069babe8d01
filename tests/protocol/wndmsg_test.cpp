// Tests of the window-message layer: names, the message exchange in one
// process and between processes, and what a dead or hostile peer leaves.
#include "platform/wndmsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/file.h"
#include "platform/ipc.h"

namespace {

// Message numbers understood by TestProc and by tavtest_wndhelper.
constexpr uint32_t kEcho = kPlatWmUser + 1;   // answers the bytes, result size + wParam
// The sleep happens inside the helper's window procedure, so a sender stays blocked in its call
// for lParam ms unless the helper process ends first.
constexpr uint32_t kSleep = kPlatWmUser + 2;  // sleeps lParam ms (helper only)
constexpr uint32_t kExit = kPlatWmUser + 3;   // helper ends without answering
constexpr uint32_t kQuit = kPlatWmUser + 4;   // PlatPostQuit(wParam)
constexpr uint32_t kFill = kPlatWmUser + 5;   // answers lParam bytes of pattern
constexpr uint32_t kRecord = kPlatWmUser + 6; // records (wParam, lParam) in order
// Makes TestProc destroy its own window through state->window, so it may be sent only to a window
// whose state has that pointer set, as LoopWindow does.
constexpr uint32_t kDestroySelf = kPlatWmUser + 7;
// Makes TestProc pump its window from inside the procedure. It needs state->window too, and a
// second sender whose kRecord ends the pumping.
constexpr uint32_t kNestedPump = kPlatWmUser + 8;
// Shares its number with kFill. Which meaning applies depends on the receiver: TestProc fills a
// pattern, the helper answers the pid. Do not send it to a TestProc window expecting a pid.
constexpr uint32_t kSenderPid = kPlatWmUser + 5;  // helper: answers the sender's pid

// The bound for a single wait, not for a whole test. It is long enough for a loaded machine, and a
// passing test normally ends its waits much earlier.
constexpr int kBoundMs = 5000;

// Byte i of the test pattern, modulo 256: 7, 38, 69 for i = 0, 1, 2, and 30 for i = 9 (286 - 256).
// As 31 is odd, the values repeat only after 256 bytes, so data shifted by a few bytes does not
// match.
uint8_t Pattern(size_t i) { return static_cast<uint8_t>(i * 31 + 7); }

// What TestProc saw, for the test to check. Its address is the window's context and Destroy still
// delivers a message to it, so it has to outlive the window: tests declare the state before the
// window.
struct TestWindowState {
  std::recursive_mutex lock;  // kDestroySelf re-enters TestProc with it held
  // Message numbers in the order the procedure was entered, create and destroy included. A nested
  // message therefore comes after the one that caused it.
  std::vector<uint32_t> messages;
  std::vector<std::pair<uint64_t, uint64_t>> records;
  // Overwritten by each message, so it tells the thread of the latest one.
  std::thread::id servedOn;
  PlatWindowId createId = 0;
  int32_t lastSender = 0;
  // Set by LoopWindow before Create. Tests that create a PlatWindow directly leave it null and
  // must send neither kDestroySelf nor kNestedPump.
  PlatWindow* window = nullptr;  // for kDestroySelf
};

// The window procedure of the in-process tests. It logs the message first and then acts on it; the
// return value becomes the sender's result, and reply bytes go to m.reply with their count in
// *m.replySize.
int64_t TestProc(void* context, const PlatWndMessage& m) {
  auto* state = static_cast<TestWindowState*>(context);
  // Held for the whole call, so a test that takes the lock sees no half-recorded message. During
  // kNestedPump the nested calls come on the same thread and pass through the recursive lock,
  // while a test thread would wait until the outer message ends.
  std::lock_guard<std::recursive_mutex> hold(state->lock);
  state->messages.push_back(m.message);
  state->servedOn = std::this_thread::get_id();
  state->lastSender = m.senderPid;
  switch (m.message) {
    case kPlatWmCreate:
      state->createId = m.window;
      return 0;
    case kEcho:
      // memcpy may not be given a null pointer even for zero bytes, so an empty message skips it.
      if (m.size > 0) memcpy(m.reply, m.data, m.size);
      *m.replySize = m.size;
      // Adding wParam lets a test tell the procedure's result from a plain byte count: 100 bytes
      // with wParam 11 give 111.
      return static_cast<int64_t>(m.size + m.wParam);
    case kQuit:
      // Posting the quit does not cut this message short: its sender still gets the 4, and the
      // loop ends afterwards with wParam as its code.
      PlatPostQuit(static_cast<int32_t>(m.wParam));
      return 4;
    case kFill:
      // Writes lParam bytes without regard to the sender's capacity, which is how the tests
      // produce a reply that is too large. lParam has to stay within kPlatMaxWndData.
      for (size_t i = 0; i < m.lParam; ++i) m.reply[i] = Pattern(i);
      *m.replySize = static_cast<size_t>(m.lParam);
      return 5;
    case kRecord:
      state->records.emplace_back(m.wParam, m.lParam);
      // Echoing lParam lets the sender check that the answer belongs to its own request and not to
      // an earlier one.
      return static_cast<int64_t>(m.lParam);
    case kDestroySelf:
      // Destroy calls TestProc again with kPlatWmDestroy before it returns, on this thread and
      // with the lock held. The 7 is still answered to the sender afterwards.
      state->window->Destroy();
      return 7;
    case kNestedPump: {
      // Serves other senders from inside this message until one kRecord
      // came, then answers with bytes of its own.
      size_t before = state->records.size();
      // Ends as soon as a record was added; other messages, such as kFill, are served without
      // ending it. With nothing arriving it gives up after 100 rounds of 50 ms, about 5 seconds.
      for (int round = 0; round < 100 && state->records.size() == before; ++round) {
        state->window->PumpMessages(50);
      }
      // The reply is written after the pumping, once the nested messages have been answered.
      for (size_t i = 0; i < 64; ++i) m.reply[i] = Pattern(i);
      *m.replySize = 64;
      // The number of kRecord messages served while nested: 1 when one came, 0 when the rounds ran
      // out.
      return static_cast<int64_t>(state->records.size() - before);
    }
    default:
      return -1;
  }
}

// A window created on its own thread, serving through RunLoop until kQuit.
class LoopWindow {
 public:
  // The window is created inside the new thread because its messages are served by the thread that
  // created it. The thread starts in the body, after the members are initialised, so that its
  // later write to mLoopCode is not undone by an initialiser.
  explicit LoopWindow(const char* title) {
    std::promise<PlatWindowId> created;
    auto ready = created.get_future();
    mThread = std::thread([this, title = std::string(title), &created] {
      PlatWindow window;
      uint32_t error = 0;
      // Set before Create, so the pointer is in place before the first message can reach the
      // procedure.
      state.window = &window;
      if (!window.Create(title.c_str(), TestProc, &state, &error)) {
        // An id of 0 reports the failure to the waiting constructor. The thread then ends without
        // a loop and mLoopCode keeps its -1; tests check Id() before they go on.
        created.set_value(0);
        return;
      }
      created.set_value(window.Id());
      // The PlatWindow is local to this lambda, so it is destroyed on its own thread once the loop
      // has ended. `state` is still there, because the destructor of LoopWindow joins first.
      mLoopCode = window.RunLoop();
    });
    // Blocks until the thread has published the id or 0, so Id() is final when the constructor
    // returns.
    mId = ready.get();
  }
  // Destroying a std::thread that is still joinable ends the program, so a test that returns early
  // through an ASSERT relies on this call.
  ~LoopWindow() { Stop(); }
  // Ends the loop (by kQuit with `code`) and answers RunLoop's code.
  int32_t Stop(int32_t code = 0) {
    // A second Stop, or one after the test joined the thread itself, sends nothing and just
    // answers the stored code.
    if (mThread.joinable()) {
      if (mId != 0) {
        uint32_t error = 0;
        // The outcome is ignored on purpose: if the window is already gone the send fails, but
        // then the loop has ended as well and the join below returns.
        PlatSendMessage(mId, kQuit, static_cast<uint64_t>(code), 0, nullptr, 0, nullptr, 0, nullptr,
                        nullptr, &error);
      }
      mThread.join();
    }
    // Read after the join, which makes the thread's write visible here without a lock.
    return mLoopCode;
  }
  PlatWindowId Id() const { return mId; }
  // Lets a test join the thread itself, to show that the loop ended without a kQuit.
  std::thread& Thread() { return mThread; }

  // Written by the loop thread. While that thread runs, take state.lock before reading the
  // vectors.
  TestWindowState state;

 private:
  std::thread mThread;
  PlatWindowId mId = 0;
  // Stays -1 when RunLoop was not reached because Create failed.
  int32_t mLoopCode = -1;
};

// Gives each test a namespace, and so a runtime directory, of its own, and keeps track of the
// child processes it starts. Titles can therefore repeat between tests, and a failed test leaves
// no helper behind.
class WndMsgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id and test name together, such as "t4711-TitlesAreChecked": the pid separates test
    // programs running at the same time, the name separates tests within one.
    std::string space = "t" + std::to_string(getpid()) + "-" + info->name();
    for (char& c : space) {
      // Names of parameterised tests contain '/', which would split the name into several path
      // components.
      if (c == '/') c = '_';
    }
    // Set before the directory is asked for, as the answer depends on it. Helpers inherit the
    // environment through fork and exec and so look for titles in the same place.
    setenv("TAV_IPC_NAMESPACE", space.c_str(), 1);
    // Remembered because a test may point the variable elsewhere. An unset variable leaves
    // mSavedXdg empty, which TearDown turns into an unset again.
    if (const char* xdg = getenv("XDG_RUNTIME_DIR")) mSavedXdg = xdg;
    char dir[kPlatMaxPath + 1];
    uint32_t error = 0;
    ASSERT_TRUE(PlatIpcRuntimeDir(dir, sizeof(dir), &error)) << error;
    mDir = dir;
  }
  void TearDown() override {
    // Children go first, so that none is still using the directory when it is removed. A listed
    // pid has not been reaped yet and so cannot have been given to another process; code that
    // reaps a child must take it off the list for that reason.
    for (pid_t pid : mChildren) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    // The overload with an error code does not throw, so a directory that is already gone does not
    // disturb the rest of the cleanup.
    std::filesystem::remove_all(mDir, ignored);
    if (!mExtraDir.empty()) std::filesystem::remove_all(mExtraDir, ignored);
    unsetenv("TAV_IPC_NAMESPACE");
    if (mSavedXdg.has_value()) {
      setenv("XDG_RUNTIME_DIR", mSavedXdg->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }

  // Starts tavtest_wndhelper with `title` without waiting; -1 on failure.
  pid_t SpawnHelper(const char* title) {
    pid_t pid = fork();
    // The child does nothing but exec. If that fails it leaves by _exit, which skips the exit
    // handlers and output buffers copied from the test program; 127 is the shell's code for a
    // command that could not be run.
    if (pid == 0) {
      execl(TAV_TEST_PROGRAM_DIR "/tavtest_wndhelper", "tavtest_wndhelper", title,
            static_cast<char*>(nullptr));
      _exit(127);
    }
    // Recorded at once, so that TearDown ends the child even when the test stops at its next
    // assertion.
    if (pid > 0) mChildren.push_back(pid);
    return pid;
  }

  // Starts tavtest_wndhelper with `title` and waits (bounded) until its
  // window is found; answers the window (0 when it did not appear).
  PlatWindowId StartHelper(const char* title, pid_t* pidOut = nullptr) {
    pid_t pid = SpawnHelper(title);
    if (pid < 0) return 0;
    // Stored before the wait, so the caller has the pid even if the window does not appear.
    if (pidOut != nullptr) *pidOut = pid;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    // The helper reports nothing back; its title becoming visible is the sign that it is ready. A
    // helper that failed to start is noticed only by the bound running out.
    while (std::chrono::steady_clock::now() < until) {
      PlatWindowId id = PlatFindWindow(title);
      if (id != 0) return id;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
  }

  // Waits (bounded) for child `pid` to exit; its exit status, or -1.
  int WaitChild(pid_t pid) {
    int status = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (std::chrono::steady_clock::now() < until) {
      pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        // The pid must be in mChildren, since erasing at end() is undefined. On a timeout the pid
        // stays listed and TearDown kills the child.
        mChildren.erase(std::find(mChildren.begin(), mChildren.end(), pid));
        // A child ended by a signal gives -1, the same as a timeout, so a caller expecting an exit
        // code fails in both cases.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }

  // Kills child `pid` and reaps it.
  void KillChild(pid_t pid) {
    kill(pid, SIGKILL);
    // Waits without a bound, as SIGKILL cannot be blocked or ignored. Once it returns the kernel
    // has closed the child's sockets, so the caller can rely on the window being dead.
    waitpid(pid, nullptr, 0);
    for (auto it = mChildren.begin(); it != mChildren.end(); ++it) {
      if (*it == pid) {
        mChildren.erase(it);
        break;
      }
    }
  }

  // A raw connection to window `id`'s socket (blocking), -1 on failure.
  int RawConnect(PlatWindowId id) {
    // "w-", eight hex digits and the end byte take 11 of the 16 bytes: id 0x00F0E1D2 gives
    // "w-00f0e1d2".
    char name[16];
    snprintf(name, sizeof(name), "w-%08x", id);
    std::string path = mDir + "/" + name;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a short fixed array and the copy below includes the end byte, so a path of
    // exactly its size is already too long.
    if (path.size() >= sizeof(addr.sun_path)) return -1;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  // The runtime directory of this test's namespace. It holds the "w-" sockets of the windows and
  // the "t-" entries of their titles.
  std::string mDir;
  std::string mExtraDir;  // a private runtime base, when a test made one
  std::optional<std::string> mSavedXdg;
  // Children started and not yet reaped; TearDown kills and reaps what is left here.
  std::vector<pid_t> mChildren;
};

// A plain exchange: no bytes either way; answers the result (or -1000 - error).
int64_t Send(PlatWindowId id, uint32_t message, uint64_t wParam = 0, uint64_t lParam = 0) {
  int64_t result = 0;
  uint32_t error = 0;
  size_t replySize = 0;
  // Passes no reply buffer, so a message that answers bytes fails here with 122. The result and
  // the error share one return value: error 5 comes back as -1005, well away from the results the
  // tests expect, which are not below -1.
  if (!PlatSendMessage(id, message, wParam, lParam, nullptr, 0, nullptr, 0, &replySize, &result,
                       &error)) {
    return -1000 - static_cast<int64_t>(error);
  }
  return result;
}

// Whether `fd` reaches end of file within the bound (the peer closed it).
bool SeesEof(int fd) {
  // A timeout answers false, and so does a peer that sends a byte instead of closing.
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, kBoundMs) <= 0) return false;
  char byte;
  ssize_t n = recv(fd, &byte, 1, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);  // reset: it left our bytes unread
}

// Window and sender share this thread and no loop runs, so the procedure is called directly within
// Create and Destroy, and the state can be read without its lock.
TEST_F(WndMsgTest, CreateFindDestroyDeliversCreateAndDestroy) {
  TestWindowState state;
  PlatWindow window;
  uint32_t error = 0;
  ASSERT_TRUE(window.Create("alpha", TestProc, &state, &error)) << error;
  PlatWindowId id = window.Id();
  ASSERT_NE(id, 0u);
  // The procedure was given the id during Create, before the caller could ask for it.
  EXPECT_EQ(state.createId, id);
  ASSERT_EQ(state.messages.size(), 1u);
  EXPECT_EQ(state.messages[0], kPlatWmCreate);
  EXPECT_EQ(PlatFindWindow("alpha"), id);
  EXPECT_EQ(PlatFindWindow("beta"), 0u);

  window.Destroy();
  EXPECT_EQ(window.Id(), 0u);
  ASSERT_EQ(state.messages.size(), 2u);
  EXPECT_EQ(state.messages[1], kPlatWmDestroy);
  EXPECT_EQ(PlatFindWindow("alpha"), 0u);
  // Sending to the id of a destroyed window is an error at once, not a wait for an answer.
  EXPECT_EQ(Send(id, kEcho), -1000 - int64_t{kPlatErrInvalidWindow});
  window.Destroy();  // nothing the second time
  EXPECT_EQ(state.messages.size(), 2u);
}

// A title can be 127 bytes at the longest and may contain neither '/' nor a newline. Blanks,
// colons and UTF-8 bytes are accepted.
TEST_F(WndMsgTest, TitlesAreChecked) {
  struct Case {
    const char* name;
    std::string title;
    bool accepted;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"slash", "a/b", false},
      {"newline", "a\nb", false},
      {"128 bytes", std::string(128, 'x'), false},
      {"127 bytes", std::string(127, 'y'), true},
      {"blank and UTF-8", "TAV DBMS Server: f\xC3\xBCx", true},
  };
  for (const Case& c : cases) {
    TestWindowState state;
    PlatWindow window;
    uint32_t error = 0;
    bool created = window.Create(c.title.c_str(), TestProc, &state, &error);
    EXPECT_EQ(created, c.accepted) << c.name;
    if (created) {
      EXPECT_EQ(PlatFindWindow(c.title.c_str()), window.Id()) << c.name;
    } else {
      EXPECT_EQ(error, 87u) << c.name;
      // Looking up a malformed title answers "no such window" and has no error of its own.
      EXPECT_EQ(PlatFindWindow(c.title.c_str()), 0u) << c.name;
    }
  }
}

TEST_F(WndMsgTest, TitleOfLiveWindowIsRefusedAndFreedByDestroy) {
  TestWindowState first;
  TestWindowState second;
  PlatWindow a;
  PlatWindow b;
  uint32_t error = 0;
  ASSERT_TRUE(a.Create("same", TestProc, &first, &error)) << error;
  EXPECT_FALSE(b.Create("same", TestProc, &second, &error));
  EXPECT_EQ(error, kPlatErrClassExists);
  // The title is checked before the procedure is called, so a refused Create delivers no
  // kPlatWmCreate.
  EXPECT_TRUE(second.messages.empty());
  EXPECT_EQ(PlatFindWindow("same"), a.Id());
  a.Destroy();
  // The same PlatWindow object can be used again after a Create that failed.
  ASSERT_TRUE(b.Create("same", TestProc, &second, &error)) << error;
  EXPECT_EQ(PlatFindWindow("same"), b.Id());
}

// The owner is a separate process here, so the refusal has to come from the shared runtime
// directory and not from a table inside this process.
TEST_F(WndMsgTest, TitleOfLiveWindowInAnotherProcessIsRefused) {
  PlatWindowId helper = StartHelper("shared");
  ASSERT_NE(helper, 0u);
  TestWindowState state;
  PlatWindow window;
  uint32_t error = 0;
  EXPECT_FALSE(window.Create("shared", TestProc, &state, &error));
  EXPECT_EQ(error, kPlatErrClassExists);
  EXPECT_EQ(PlatFindWindow("shared"), helper);
}

TEST_F(WndMsgTest, TitleOfKilledOwnerIsTakenOver) {
  pid_t pid = 0;
  PlatWindowId helper = StartHelper("orphan", &pid);
  ASSERT_NE(helper, 0u);
  // A killed process cannot tidy up, so both its title entry and its socket file remain in the
  // directory.
  KillChild(pid);
  EXPECT_EQ(PlatFindWindow("orphan"), 0u);  // the entry is still there but dead
  TestWindowState state;
  PlatWindow window;
  uint32_t error = 0;
  ASSERT_TRUE(window.Create("orphan", TestProc, &state, &error)) << error;
  EXPECT_EQ(PlatFindWindow("orphan"), window.Id());
  char name[16];
  snprintf(name, sizeof(name), "w-%08x", helper);
  struct stat info;
  // lstat looks at the entry itself, so a link left under that name would be noticed too.
  EXPECT_NE(lstat((mDir + "/" + name).c_str(), &info), 0) << "the dead window's socket is removed";
  EXPECT_EQ(Send(helper, kEcho), -1000 - int64_t{kPlatErrInvalidWindow});
}

TEST_F(WndMsgTest, ProcessesRacingForOneTitleLeaveExactlyOneWindow) {
  constexpr int kRacers = 4;
  pid_t racers[kRacers];
  // The helpers are all started before the first wait, so that their attempts to take the title
  // can overlap.
  for (pid_t& pid : racers) {
    pid = SpawnHelper("contested");
    ASSERT_GT(pid, 0);
  }
  // The losers exit with 3; the winner serves until it is killed.
  int losers = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (losers < kRacers - 1 && std::chrono::steady_clock::now() < until) {
    // By reference, because a reaped racer is marked with -1 in the array.
    for (pid_t& pid : racers) {
      int status = 0;
      // The test for pid > 0 is needed: waitpid with -1 would wait for any child and could reap
      // the winner.
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
        mChildren.erase(std::find(mChildren.begin(), mChildren.end(), pid));
        pid = -1;
        ++losers;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(losers, kRacers - 1);
  PlatWindowId winner = PlatFindWindow("contested");
  ASSERT_NE(winner, 0u);
  pid_t survivor = -1;
  for (pid_t pid : racers) {
    // The racer not marked -1 is the winner. Its window was found above, so it is the one serving
    // the messages below.
    if (pid > 0) survivor = pid;
  }
  EXPECT_EQ(Send(winner, kSenderPid), getpid());  // the layer names the sender truly
  // 4 is the answer to the message itself. The posted code, 0 here, shows up as the exit status.
  EXPECT_EQ(Send(winner, kQuit, 0), 4);
  EXPECT_EQ(WaitChild(survivor), 0);
}

TEST_F(WndMsgTest, ManyWindowsOfOneThreadHaveDistinctIds) {
  constexpr int kWindows = 40;
  // Sized once and not grown afterwards, because each window keeps the address of its element as
  // context.
  std::vector<TestWindowState> states(kWindows);  // outlives the windows (kPlatWmDestroy)
  std::vector<PlatWindow> windows(kWindows);
  std::vector<PlatWindowId> ids;
  for (int i = 0; i < kWindows; ++i) {
    uint32_t error = 0;
    std::string title = "many " + std::to_string(i);
    ASSERT_TRUE(windows[i].Create(title.c_str(), TestProc, &states[i], &error)) << error;
    ids.push_back(windows[i].Id());
  }
  for (int i = 0; i < kWindows; ++i) {
    std::string title = "many " + std::to_string(i);
    EXPECT_EQ(PlatFindWindow(title.c_str()), ids[i]);
    // The windows belong to this thread, so the messages are served without a loop. The returned
    // index and the single record show that the message reached the intended window.
    EXPECT_EQ(Send(ids[i], kRecord, 0, static_cast<uint64_t>(i)), i);
    EXPECT_EQ(states[i].records.size(), 1u);
  }
  std::sort(ids.begin(), ids.end());
  // Sorting brings equal ids together, so finding no equal neighbours means that they differ. From
  // here on ids no longer line up with the titles.
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  // A moved window stays the same window.
  PlatWindow moved(std::move(windows[0]));
  // The id moves along with the window. The object left behind holds none, so its destructor does
  // not take the window away.
  EXPECT_EQ(windows[0].Id(), 0u);
  EXPECT_EQ(PlatFindWindow("many 0"), moved.Id());
  moved.Destroy();
  EXPECT_EQ(PlatFindWindow("many 0"), 0u);
}

// One pair of sizes for an exchange: the bytes sent, and the bytes asked back through kFill.
struct ExchangeCase {
  const char* name;
  size_t sendSize;
  size_t replySize;
};

const ExchangeCase kExchanges[] = {
    {"no bytes either way", 0, 0},
    {"bytes to the window only", 100, 0},
    {"bytes back only", 0, 100},
    {"bytes both ways", 3000, 3000},
    {"exactly the most both ways", kPlatMaxWndData, kPlatMaxWndData},
};

// Runs every exchange case against window `id`: kEcho for bytes out, kFill
// for bytes back.
void CheckExchanges(PlatWindowId id) {
  // This is a function without a result because ASSERT_ macros return from it. A failed one ends
  // the checks here, but the calling test runs on.
  std::vector<uint8_t> out(kPlatMaxWndData);
  // Differs from Pattern on purpose: `back` still holds the reply of the case before, which must
  // not pass for an echo.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i ^ 0x5A);
  std::vector<uint8_t> back(kPlatMaxWndData);
  for (const ExchangeCase& c : kExchanges) {
    int64_t result = 0;
    uint32_t error = 0;
    // 99 is not a count that these cases answer, so it shows up if the call leaves the count
    // unwritten.
    size_t got = 99;
    if (c.sendSize > 0) {
      ASSERT_TRUE(PlatSendMessage(id, kEcho, 11, 0, out.data(), c.sendSize, back.data(), back.size(),
                                  &got, &result, &error))
          << c.name << " error " << error;
      EXPECT_EQ(result, static_cast<int64_t>(c.sendSize + 11)) << c.name;
      ASSERT_EQ(got, c.sendSize) << c.name;
      EXPECT_EQ(memcmp(back.data(), out.data(), got), 0) << c.name;
    }
    got = 99;
    // The capacity is exactly the reply's size, so the limit itself is tested. In the cases
    // without bytes back that is a real pointer with capacity 0.
    ASSERT_TRUE(PlatSendMessage(id, kFill, 0, c.replySize, nullptr, 0, back.data(), c.replySize, &got,
                                &result, &error))
        << c.name << " error " << error;
    ASSERT_EQ(got, c.replySize) << c.name;
    bool same = true;
    // Collected in one flag, so that a wrong reply gives one failure instead of thousands.
    for (size_t i = 0; i < got; ++i) same = same && back[i] == Pattern(i);
    EXPECT_TRUE(same) << c.name;
  }
}

TEST_F(WndMsgTest, ExchangesWithWindowOnAnotherThread) {
  LoopWindow window("loop");
  ASSERT_NE(window.Id(), 0u);
  CheckExchanges(window.Id());
  EXPECT_EQ(window.state.lastSender, getpid());
  // Shows that the procedure ran on the loop's thread and not as a direct call on the sender's.
  EXPECT_NE(window.state.servedOn, std::this_thread::get_id());
}

TEST_F(WndMsgTest, ExchangesWithWindowInAnotherProcess) {
  // The helper echoes; bytes back travel the same way as bytes out.
  PlatWindowId helper = StartHelper("peer");
  ASSERT_NE(helper, 0u);
  std::vector<uint8_t> out(kPlatMaxWndData);
  std::vector<uint8_t> back(kPlatMaxWndData);
  for (size_t i = 0; i < out.size(); ++i) out[i] = Pattern(i);
  for (const ExchangeCase& c : kExchanges) {
    int64_t result = 0;
    uint32_t error = 0;
    size_t got = 99;
    // The whole of `back` is offered as capacity, while `got` has to be the echoed size. With 3000
    // bytes the result is 3003.
    ASSERT_TRUE(PlatSendMessage(helper, kEcho, 3, 0, out.data(), c.sendSize, back.data(), back.size(),
                                &got, &result, &error))
        << c.name << " error " << error;
    EXPECT_EQ(result, static_cast<int64_t>(c.sendSize + 3)) << c.name;
    ASSERT_EQ(got, c.sendSize) << c.name;
    EXPECT_EQ(memcmp(back.data(), out.data(), got), 0) << c.name;
  }
}

TEST_F(WndMsgTest, OneByteBeyondTheMostIsRefused) {
  LoopWindow window("limit");
  ASSERT_NE(window.Id(), 0u);
  std::vector<uint8_t> out(kPlatMaxWndData + 1);
  int64_t result = 0;
  uint32_t error = 0;
  size_t got = 0;
  // The size is judged before anything reaches the procedure, as the count of kEcho at the end
  // shows.
  EXPECT_FALSE(PlatSendMessage(window.Id(), kEcho, 0, 0, out.data(), out.size(), nullptr, 0, &got,
                               &result, &error));
  EXPECT_EQ(error, 87u);
  EXPECT_EQ(Send(window.Id(), kRecord, 0, 42), 42);  // the window still serves
  std::lock_guard<std::recursive_mutex> hold(window.state.lock);
  EXPECT_EQ(std::count(window.state.messages.begin(), window.state.messages.end(), kEcho), 0);
}

// The request is served either way; the capacity matters only when the reply is handed over. Two
// cases fail and one fits exactly, all on the same window.
TEST_F(WndMsgTest, ReplyBeyondCapacityGives122AndKeepsTheConnection) {
  LoopWindow window("small");
  ASSERT_NE(window.Id(), 0u);
  struct Case {
    const char* name;
    size_t produced;
    size_t capacity;
    bool fits;
  };
  const Case cases[] = {
      {"one byte over", 101, 100, false},
      {"the most into nothing", kPlatMaxWndData, 0, false},
      {"exactly the capacity", 100, 100, true},
  };
  std::vector<uint8_t> back(kPlatMaxWndData);
  for (const Case& c : cases) {
    // A value that kFill does not answer, so the check below notices if a failed call stores a
    // result.
    int64_t result = -9;
    uint32_t error = 0;
    size_t got = 0;
    bool ok = PlatSendMessage(window.Id(), kFill, 0, c.produced, nullptr, 0,
                              c.capacity > 0 ? back.data() : nullptr, c.capacity, &got, &result, &error);
    EXPECT_EQ(ok, c.fits) << c.name;
    if (!c.fits) {
      EXPECT_EQ(error, 122u) << c.name;
      EXPECT_EQ(got, c.produced) << c.name;  // the size that would be needed
      EXPECT_EQ(result, -9) << c.name;       // no result
    }
    // The connection stays in step: the next exchange gets its own answer.
    EXPECT_EQ(Send(window.Id(), kRecord, 1, 77), 77) << c.name;
  }
}

TEST_F(WndMsgTest, MessagesFromTwoSenderThreadsArriveInOrder) {
  LoopWindow window("order");
  ASSERT_NE(window.Id(), 0u);
  constexpr uint64_t kPerSender = 400;
  std::atomic<int> failures{0};
  // Each call waits for its answer before the next is sent, so the numbers of one sender must
  // arrive in rising order. How the two senders interleave is left open.
  auto sender = [&](uint64_t tag) {
    for (uint64_t i = 0; i < kPerSender; ++i) {
      if (Send(window.Id(), kRecord, tag, i) != static_cast<int64_t>(i)) ++failures;
    }
  };
  std::thread a(sender, 1);
  std::thread b(sender, 2);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  std::lock_guard<std::recursive_mutex> hold(window.state.lock);
  // The next number expected from each sender, indexed by tag 1 or 2; slot 0 is unused. Records
  // (1,0), (2,0), (1,1) pass, while (1,1) ahead of (1,0) fails. The totals checked at the end show
  // that no record is missing.
  uint64_t next[3] = {0, 0, 0};
  for (const auto& [tag, seq] : window.state.records) {
    ASSERT_TRUE(tag == 1 || tag == 2);
    EXPECT_EQ(seq, next[tag]) << "sender " << tag;
    next[tag] = seq + 1;
  }
  EXPECT_EQ(next[1], kPerSender);
  EXPECT_EQ(next[2], kPerSender);
}

TEST_F(WndMsgTest, WindowOfCallingThreadIsServedInPlace) {
  TestWindowState state;
  PlatWindow window;
  uint32_t error = 0;
  ASSERT_TRUE(window.Create("self", TestProc, &state, &error)) << error;
  // No loop runs: only a call in place can answer.
  std::vector<uint8_t> out(500, 0x33);
  std::vector<uint8_t> back(500);
  int64_t result = 0;
  size_t got = 0;
  ASSERT_TRUE(PlatSendMessage(window.Id(), kEcho, 1, 0, out.data(), out.size(), back.data(),
                              back.size(), &got, &result, &error))
      << error;
  EXPECT_EQ(result, 501);
  EXPECT_EQ(got, 500u);
  EXPECT_EQ(back, out);
  // The procedure ran on the sender's own thread.
  EXPECT_EQ(state.servedOn, std::this_thread::get_id());
  // The capacity rule holds for a direct call too: 501 bytes do not fit into 500.
  EXPECT_FALSE(PlatSendMessage(window.Id(), kFill, 0, 501, nullptr, 0, back.data(), back.size(), &got,
                               &result, &error));
  EXPECT_EQ(error, 122u);
}

TEST_F(WndMsgTest, SenderSees1400WhenWindowProcessDiesWhileServing) {
  pid_t pid = 0;
  PlatWindowId helper = StartHelper("victim", &pid);
  ASSERT_NE(helper, 0u);
  // Killed from outside while it sleeps in the procedure.
  std::thread killer([pid] {
    // Gives the send below time to reach the procedure, so that the process dies with a message
    // unanswered and not before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGKILL);
  });
  auto start = std::chrono::steady_clock::now();
  // The helper would sleep for 60 seconds, far beyond the bound checked next, so an early error
  // can only come from its death.
  EXPECT_EQ(Send(helper, kSleep, 0, 60000), -1000 - int64_t{kPlatErrInvalidWindow});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kBoundMs));
  killer.join();
  // The dead process is not reaped yet, and a new send still reports the window as gone.
  EXPECT_EQ(Send(helper, kEcho), -1000 - int64_t{kPlatErrInvalidWindow});
}

TEST_F(WndMsgTest, SenderSees1400WhenWindowProcessExitsInTheProcedure) {
  PlatWindowId helper = StartHelper("quitter");
  ASSERT_NE(helper, 0u);
  // An ordinary exchange comes first, so the failure below meets a connection that has already
  // worked.
  EXPECT_EQ(Send(helper, kEcho, 5), 5);
  EXPECT_EQ(Send(helper, kExit), -1000 - int64_t{kPlatErrInvalidWindow});
}

TEST_F(WndMsgTest, HelperLoopEndsWithPostedQuitCode) {
  pid_t pid = 0;
  PlatWindowId helper = StartHelper("ender", &pid);
  ASSERT_NE(helper, 0u);
  // The answer 4 arrives although the loop is about to end; the 9 travels separately, as the exit
  // status of the process.
  EXPECT_EQ(Send(helper, kQuit, 9), 4);
  int status = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  pid_t done = 0;
  while (done == 0 && std::chrono::steady_clock::now() < until) {
    done = waitpid(pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(done, pid);
  // This test started a single child and has just reaped it, so TearDown must not signal its pid
  // again.
  mChildren.clear();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 9);
}

TEST_F(WndMsgTest, RunLoopAnswersPostedCode) {
  LoopWindow window("quit");
  ASSERT_NE(window.Id(), 0u);
  // The code goes from Stop as wParam of kQuit through PlatPostQuit to RunLoop's result, and is
  // read after the join.
  EXPECT_EQ(window.Stop(33), 33);
}

TEST_F(WndMsgTest, DestroyInsideProcedureEndsLoopAndRefusesSenders) {
  LoopWindow window("selfdestroy");
  PlatWindowId id = window.Id();
  ASSERT_NE(id, 0u);
  // The answer reaches the sender although its window no longer exists when the procedure returns.
  EXPECT_EQ(Send(id, kDestroySelf), 7);
  window.Thread().join();  // RunLoop answered 0 on its own
  // The thread is already joined, so no kQuit is sent and this only reads the loop's code.
  EXPECT_EQ(window.Stop(), 0);
  EXPECT_EQ(PlatFindWindow("selfdestroy"), 0u);
  EXPECT_EQ(Send(id, kEcho), -1000 - int64_t{kPlatErrInvalidWindow});
  std::lock_guard<std::recursive_mutex> hold(window.state.lock);
  // kDestroySelf was logged first, and the kPlatWmDestroy it caused followed from within the same
  // call.
  EXPECT_EQ(window.state.messages.back(), kPlatWmDestroy);
}

TEST_F(WndMsgTest, ProcedurePumpingInsideAMessageServesOthersAndAnswersItsOwn) {
  LoopWindow window("nested");
  ASSERT_NE(window.Id(), 0u);
  std::atomic<int64_t> inner{0};
  std::thread other([&] {
    // Lets kNestedPump reach the procedure first. A record that came earlier would be counted as
    // already present and would not end the pumping.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<uint8_t> bytes(200);
    int64_t filled = 0;
    size_t size = 0;
    uint32_t fillError = 0;
    bool ok = PlatSendMessage(window.Id(), kFill, 0, bytes.size(), nullptr, 0, bytes.data(),
                              bytes.size(), &size, &filled, &fillError);
    // kRecord goes last because it ends the nested pump. It is sent only when the nested kFill
    // came back whole, so 12 stands for both exchanges and -1 for a failed first one.
    inner = ok && filled == 5 && size == 200 ? Send(window.Id(), kRecord, 0, 12) : -1;
  });
  std::vector<uint8_t> back(64);
  int64_t result = 0;
  size_t got = 0;
  uint32_t error = 0;
  ASSERT_TRUE(PlatSendMessage(window.Id(), kNestedPump, 0, 0, nullptr, 0, back.data(), back.size(),
                              &got, &result, &error))
      << error;
  other.join();
  EXPECT_EQ(inner.load(), 12);
  // One record came during the pump; the nested kFill adds none.
  EXPECT_EQ(result, 1);
  ASSERT_EQ(got, 64u);
  bool same = true;
  for (size_t i = 0; i < got; ++i) same = same && back[i] == Pattern(i);
  EXPECT_TRUE(same) << "the nested kFill must not overwrite the outer reply";
}

TEST_F(WndMsgTest, KeptConnectionToDestroyedWindowIsNotReused) {
  LoopWindow first("first");
  ASSERT_NE(first.Id(), 0u);
  EXPECT_EQ(Send(first.Id(), kRecord, 0, 1), 1);  // the connection is now kept
  PlatWindowId old = first.Id();
  // Ends the loop and joins, so the window is destroyed by the time this returns.
  first.Stop();
  EXPECT_EQ(Send(old, kRecord, 0, 2), -1000 - int64_t{kPlatErrInvalidWindow});
  // A new window after the old one: the failed send must not have left anything that disturbs
  // connections to others.
  LoopWindow second("second");
  ASSERT_NE(second.Id(), 0u);
  EXPECT_EQ(Send(second.Id(), kRecord, 0, 3), 3);
}

TEST_F(WndMsgTest, PumpMessagesServesWaitingAndTimesOut) {
  TestWindowState state;
  PlatWindow window;
  uint32_t error = 0;
  ASSERT_TRUE(window.Create("pump", TestProc, &state, &error)) << error;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(window.PumpMessages(50), 0);
  // The call waits out its time when nothing arrives. The 5 ms of slack allow for coarse timers.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
  // Read on the window's own thread and handed over as a plain value, so the sender thread does
  // not touch the PlatWindow.
  PlatWindowId id = window.Id();
  std::atomic<int64_t> answer{0};
  std::thread sender([&] { answer = Send(id, kRecord, 0, 5); });
  int32_t served = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (served == 0 && std::chrono::steady_clock::now() < until) served = window.PumpMessages(100);
  sender.join();
  EXPECT_EQ(served, 1);
  EXPECT_EQ(answer.load(), 5);
}

// Raw frames: {message u32, reserved u32, wParam u64, lParam u64, size u64}.
struct RawHeader {
  // Two 4-byte words and three 8-byte ones make 32 bytes without padding, so the struct can be
  // sent as it stands. The reserved word is 0 in an ordinary message; other values mark lane
  // offers and doorbells.
  uint32_t message;
  uint32_t reserved;
  uint64_t wParam;
  uint64_t lParam;
  uint64_t size;
};

// Three headers are refused as soon as they are read, and two senders leave in the middle of a
// frame. Both ways the connection ends, no kEcho reaches the procedure, and the window answers the
// next sender.
TEST_F(WndMsgTest, HostileFramesLeaveTheWindowServingOthers) {
  LoopWindow window("robust");
  ASSERT_NE(window.Id(), 0u);
  struct Case {
    const char* name;
    RawHeader header;
    size_t headerBytes;  // how much of the header is sent
    size_t dataBytes;    // bytes of data sent after it
    bool closeAfter;     // close instead of waiting for the window to drop us
  };
  const Case cases[] = {
      {"huge length", {kEcho, 0, 0, 0, uint64_t{1} << 40}, sizeof(RawHeader), 0, false},
      {"one beyond the most", {kEcho, 0, 0, 0, kPlatMaxWndData + 1}, sizeof(RawHeader), 0, false},
      {"reserved word set", {kEcho, 1, 0, 0, 0}, sizeof(RawHeader), 0, false},
      {"closed inside the header", {kEcho, 0, 0, 0, 10}, 12, 0, true},
      {"closed inside the data", {kEcho, 0, 0, 0, 1000}, sizeof(RawHeader), 400, true},
  };
  std::vector<uint8_t> data(1000, 0x11);
  for (const Case& c : cases) {
    int fd = RawConnect(window.Id());
    ASSERT_GE(fd, 0) << c.name;
    // In the case of 12 bytes this covers the first two words and half of wParam.
    ASSERT_EQ(send(fd, &c.header, c.headerBytes, MSG_NOSIGNAL), static_cast<ssize_t>(c.headerBytes))
        << c.name;
    if (c.dataBytes > 0) {
      // 400 of the 1000 announced bytes, so the frame stays incomplete when the connection closes.
      ASSERT_EQ(send(fd, data.data(), c.dataBytes, MSG_NOSIGNAL), static_cast<ssize_t>(c.dataBytes))
          << c.name;
    }
    if (!c.closeAfter) {
      EXPECT_TRUE(SeesEof(fd)) << c.name << ": the window drops the sender";
    }
    close(fd);
    EXPECT_EQ(Send(window.Id(), kRecord, 0, 8), 8) << c.name;
  }
  std::lock_guard<std::recursive_mutex> hold(window.state.lock);
  EXPECT_EQ(std::count(window.state.messages.begin(), window.state.messages.end(), kEcho), 0);
}

// A lane as a sender lays it out: four words (state, window asleep, sender
// asleep, dropped), the request's header, the answer's result and size,
// then the data; a memory file of whole pages, sealed against shrinking and
// growing. Offers and doorbells are frames of their own reserved words.
struct RawLane {
  // The field order is the shared layout itself: four words of 4 bytes, the header of 32, then
  // result and size of 8 each, which puts the data at offset 64. A change here has to match the
  // window's side.
  std::atomic<uint32_t> state;
  std::atomic<uint32_t> windowAsleep;
  std::atomic<uint32_t> senderAsleep;
  std::atomic<uint32_t> dropped;
  RawHeader request;
  int64_t result;
  uint64_t resultSize;
  uint8_t data[kPlatMaxWndData];
};
constexpr uint32_t kLaneOffer = 0x4C4E4F46;
constexpr uint32_t kLaneDoorbell = 0x4C4E4442;
// Values of RawLane::state. The sender stores kLanePosted, the window stores kLaneAnswered, and
// the sender puts 0 back before it posts again.
constexpr uint32_t kLanePosted = 1;
constexpr uint32_t kLaneAnswered = 3;
// Rounded up to whole pages of 4096 bytes: 5000 would become 8192, and 4096 would stay as it is.
constexpr size_t kLaneBytes = (sizeof(RawLane) + 4095) & ~size_t{4095};

// A memory file of `size` bytes, sealed as a lane is when `sealed`.
int LaneMemory(size_t size, bool sealed) {
  // Without MFD_ALLOW_SEALING the file would refuse the seals added below.
  int fd = memfd_create("wndmsg-test-lane", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  // The size comes first, because F_SEAL_GROW forbids changing it afterwards. F_SEAL_SEAL keeps
  // the set of seals fixed.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0 ||
      (sealed && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends a lane offer on raw connection `sock`, with descriptor `fd` unless
// it is -1; answers the window's result, -1 when no answer came.
int64_t OfferLane(int sock, int fd) {
  RawHeader offer{0, kLaneOffer, 0, 0, 0};
  iovec iov{&offer, sizeof offer};
  // The control buffer must be aligned for the cmsghdr that CMSG_FIRSTHDR places at its start.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  // Without a descriptor the offer carries no control data at all.
  if (fd >= 0) {
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    cmsghdr* cm = CMSG_FIRSTHDR(&mh);
    cm->cmsg_level = SOL_SOCKET;
    cm->cmsg_type = SCM_RIGHTS;
    // CMSG_LEN counts header and data without the padding at the end, whereas the buffer's length
    // above is CMSG_SPACE, which includes it.
    cm->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(cm), &fd, sizeof fd);
  }
  if (sendmsg(sock, &mh, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof offer)) return -1;
  pollfd p{sock, POLLIN, 0};
  int64_t answer[2] = {-1, -1};
  if (poll(&p, 1, kBoundMs) != 1 || recv(sock, answer, sizeof answer, MSG_WAITALL) != sizeof answer) return -1;
  // The answer has the form of an ordinary reply, a result and a byte count. 1 means that the lane
  // was taken and 0 that it was refused; a count other than 0 is not a proper answer here.
  return answer[1] == 0 ? answer[0] : -1;
}

// Posts `header` and `bytes` in `lane` as a sender that sleeps on its
// socket: rings the window when it sleeps, and waits for the window's
// doorbell. false when no doorbell came.
bool PostAndSleep(int sock, RawLane* lane, const RawHeader& header, const std::string& bytes) {
  // The order matters. Request and data are written first, then the note that the sender sleeps,
  // and the state last, since kLanePosted lets the window read the rest. A window that answers at
  // once already knows that it has to ring.
  lane->request = header;
  memcpy(lane->data, bytes.data(), bytes.size());
  lane->senderAsleep.store(1);
  lane->state.store(kLanePosted);
  // Taking the flag and clearing it in one step means that a sleeping window is rung once. A
  // window that is awake gets no frame and finds the posted state by itself.
  if (lane->windowAsleep.exchange(0) == 1) {
    RawHeader bell{0, kLaneDoorbell, 0, 0, 0};
    if (send(sock, &bell, sizeof bell, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof bell)) return false;
  }
  pollfd p{sock, POLLIN, 0};
  // Starts with values other than those expected, so an unfilled buffer does not pass for a
  // doorbell.
  uint64_t bell[2] = {1, 0};
  if (poll(&p, 1, kBoundMs) != 1 || recv(sock, bell, sizeof bell, MSG_WAITALL) != sizeof bell) return false;
  // The window's doorbell is as long as a reply header, but its size word has all bits set, which
  // no real reply can have.
  return bell[0] == 0 && bell[1] == ~uint64_t{0};
}

TEST_F(WndMsgTest, LaneCarriesMessagesAndTheWindowRingsASleepingSender) {
  LoopWindow window("lane");
  ASSERT_NE(window.Id(), 0u);
  int sock = RawConnect(window.Id());
  ASSERT_GE(sock, 0);
  int mem = LaneMemory(kLaneBytes, true);
  ASSERT_GE(mem, 0);
  auto* lane = static_cast<RawLane*>(mmap(nullptr, kLaneBytes, PROT_READ | PROT_WRITE, MAP_SHARED, mem, 0));
  // mmap reports failure by MAP_FAILED, which is not null.
  ASSERT_NE(lane, MAP_FAILED);
  ASSERT_EQ(OfferLane(sock, mem), 1);
  // The mapping stays valid without the descriptor, and the window was sent one of its own.
  close(mem);
  for (const std::string bytes : {"abc", "", "a longer text through the lane"}) {
    // Three messages use the same lane, the second without data. "abc" with wParam 5 has to give
    // 8.
    ASSERT_TRUE(PostAndSleep(sock, lane, RawHeader{kEcho, 0, 5, 0, bytes.size()}, bytes)) << bytes;
    EXPECT_EQ(lane->state.load(), kLaneAnswered);
    EXPECT_EQ(lane->result, static_cast<int64_t>(bytes.size() + 5));
    ASSERT_EQ(lane->resultSize, bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(lane->data), bytes.size()), bytes);
    // The lane returns to its idle state before the next message is posted.
    lane->state.store(0);
  }
  // Nothing else came on the socket: a cached sender would take the
  // connection for closed otherwise.
  pollfd p{sock, POLLIN, 0};
  // A timeout of 0 only asks whether something is waiting now.
  EXPECT_EQ(poll(&p, 1, 0), 0);
  munmap(lane, kLaneBytes);
  close(sock);
}

TEST_F(WndMsgTest, LaneOffersThatCannotBeMappedSafelyAreRefusedAndFramesStillServe) {
  LoopWindow window("laneoffer");
  ASSERT_NE(window.Id(), 0u);
  int pipes[2];
  // The read end is offered below as a descriptor that is no memory file; both ends stay open
  // while the cases run.
  ASSERT_EQ(pipe(pipes), 0);
  struct Case {
    const char* name;
    // The descriptor to offer, or -1 for none. The loop closes it after its case, which covers the
    // read end of the pipe.
    int fd;
  } cases[] = {
      {"no descriptor", -1},
      {"not sealed", LaneMemory(kLaneBytes, false)},
      {"sealed, a page short", LaneMemory(kLaneBytes - 4096, true)},
      {"a pipe", pipes[0]},
  };
  for (const Case& c : cases) {
    int sock = RawConnect(window.Id());
    ASSERT_GE(sock, 0) << c.name;
    // A refusal is an answer of 0 and not a closed connection, so a sender can go on with plain
    // frames.
    EXPECT_EQ(OfferLane(sock, c.fd), 0) << c.name;
    // The connection carries frames as before.
    RawHeader echo{kEcho, 0, 1, 0, 2};
    ASSERT_EQ(send(sock, &echo, sizeof echo, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof echo)) << c.name;
    ASSERT_EQ(send(sock, "hi", 2, MSG_NOSIGNAL), 2) << c.name;
    int64_t reply[2] = {0, 0};
    char bytes[2] = {};
    pollfd p{sock, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, kBoundMs), 1) << c.name;
    ASSERT_EQ(recv(sock, reply, sizeof reply, MSG_WAITALL), static_cast<ssize_t>(sizeof reply)) << c.name;
    ASSERT_EQ(recv(sock, bytes, 2, MSG_WAITALL), 2) << c.name;
    // Two bytes and wParam 1 give 3. The reply header comes first on the stream and the echoed
    // bytes follow it.
    EXPECT_EQ(reply[0], 3) << c.name;
    EXPECT_EQ(std::string(bytes, 2), "hi") << c.name;
    close(sock);
    if (c.fd >= 0) close(c.fd);
  }
  close(pipes[1]);
}

// A header posted in the lane is checked like one that came as a frame. The cases are a size one
// beyond the limit, an unknown reserved word, and a doorbell word where a request belongs.
TEST_F(WndMsgTest, HostileLaneRequestsDropTheSenderAndLeaveTheWindowServing) {
  LoopWindow window("lanehostile");
  ASSERT_NE(window.Id(), 0u);
  const RawHeader cases[] = {
      {kEcho, 0, 0, 0, kPlatMaxWndData + 1},
      {kEcho, 1, 0, 0, 0},
      {kEcho, kLaneDoorbell, 0, 0, 0},
  };
  for (const RawHeader& header : cases) {
    int sock = RawConnect(window.Id());
    ASSERT_GE(sock, 0);
    int mem = LaneMemory(kLaneBytes, true);
    auto* lane = static_cast<RawLane*>(mmap(nullptr, kLaneBytes, PROT_READ | PROT_WRITE, MAP_SHARED, mem, 0));
    ASSERT_NE(lane, MAP_FAILED);
    ASSERT_EQ(OfferLane(sock, mem), 1);
    close(mem);
    // No doorbell comes: the socket becomes readable because it was closed, so the receive falls
    // short and the function answers false.
    EXPECT_FALSE(PostAndSleep(sock, lane, header, "")) << header.size << " " << header.reserved;
    EXPECT_EQ(lane->dropped.load(), 1u) << "the sender learns it before its next message";
    // End of file can be read again, so this holds although PostAndSleep has already met it.
    EXPECT_TRUE(SeesEof(sock));
    munmap(lane, kLaneBytes);
    close(sock);
    // Goes over a connection of its own, not over the one just dropped.
    EXPECT_EQ(Send(window.Id(), kRecord, 0, 8), 8);
  }
  std::lock_guard<std::recursive_mutex> hold(window.state.lock);
  EXPECT_EQ(std::count(window.state.messages.begin(), window.state.messages.end(), kEcho), 0);
}

TEST_F(WndMsgTest, StalledPartialFrameDoesNotBlockOtherSenders) {
  LoopWindow window("stall");
  ASSERT_NE(window.Id(), 0u);
  int fd = RawConnect(window.Id());
  ASSERT_GE(fd, 0);
  // Announces 100 bytes of data that are held back for now.
  RawHeader header{kRecord, 0, 9, 9, 100};
  ASSERT_EQ(send(fd, &header, sizeof(header), MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(header)));
  // The answer has to come while the other frame is still incomplete, so the window may not block
  // waiting for one sender's data.
  EXPECT_EQ(Send(window.Id(), kRecord, 0, 6), 6);
  // Completing the frame later gets it served normally.
  std::vector<uint8_t> data(100, 1);
  ASSERT_EQ(send(fd, data.data(), data.size(), MSG_NOSIGNAL), 100);
  int64_t reply[2] = {0, -1};
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, kBoundMs), 1);
  ASSERT_EQ(recv(fd, reply, sizeof(reply), MSG_WAITALL), static_cast<ssize_t>(sizeof(reply)));
  // The procedure's result for the late frame is its lParam, 9. The reply carries no bytes, so its
  // size is 0.
  EXPECT_EQ(reply[0], 9);
  EXPECT_EQ(reply[1], 0);
  close(fd);
}

TEST_F(WndMsgTest, ConnectionOfAnotherUidIsRefused) {
  // Only root can take another uid; the check runs on every accepted
  // connection, so a sender of uid 65534 must be dropped unserved.
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to connect as another uid";
  }
  // A runtime directory of this test alone, whose modes may be opened up so
  // that the other uid reaches the socket: only the credential check stops it.
  char base[] = "/tmp/wndmsg-uid-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  // Recorded before the next assertion, so that TearDown removes the directory whatever happens.
  mExtraDir = base;
  // Has to come before the directory is asked for and before the window is created. TearDown puts
  // the old value back.
  setenv("XDG_RUNTIME_DIR", base, 1);
  char dir[kPlatMaxPath + 1];
  uint32_t error = 0;
  ASSERT_TRUE(PlatIpcRuntimeDir(dir, sizeof(dir), &error)) << error;
  LoopWindow window("uidcheck");
  ASSERT_NE(window.Id(), 0u);
  char name[16];
  snprintf(name, sizeof(name), "w-%08x", window.Id());
  std::string path = std::string(dir) + "/" + name;
  // Walks from the runtime directory up to and including the base. The parent of the base, "/tmp",
  // is shorter than the base, which ends the loop before its mode is touched.
  for (std::filesystem::path p = dir; p.string().size() >= mExtraDir.size(); p = p.parent_path()) {
    ASSERT_EQ(chmod(p.c_str(), 0711), 0) << p;
  }
  // Connecting to a Unix socket needs write permission on its file.
  ASSERT_EQ(chmod(path.c_str(), 0777), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // The group goes first: once the uid is given up, the process may no longer change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) _exit(11);
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) _exit(12);
    RawHeader header{kRecord, 0, 99, 99, 0};
    if (send(fd, &header, sizeof(header), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(header))) {
      // A failed send means that the window had closed the connection by then, which is the
      // outcome the test wants.
      _exit(0);  // already dropped
    }
    _exit(SeesEof(fd) ? 0 : 13);
  }
  ASSERT_GT(pid, 0);
  mChildren.push_back(pid);
  int status = 0;
  // Twice the usual bound, because the child itself may wait the full bound in SeesEof before it
  // reports 13.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs * 2);
  pid_t done = 0;
  while (done == 0 && std::chrono::steady_clock::now() < until) {
    done = waitpid(pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The runtime directory is refused while its modes are open: close them
  // before anything else sends.
  for (std::filesystem::path p = dir; p.string().size() >= mExtraDir.size(); p = p.parent_path()) {
    chmod(p.c_str(), 0700);
  }
  // Checked after the modes are restored, so that a failure here does not leave the directories
  // open.
  ASSERT_EQ(done, pid);
  mChildren.clear();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 12 connect, 13 not dropped";
  EXPECT_EQ(Send(window.Id(), kRecord, 0, 4), 4);
  std::lock_guard<std::recursive_mutex> hold(window.state.lock);
  // 99 is the wParam of the other uid's message, so no record may carry it.
  for (const auto& record : window.state.records) EXPECT_NE(record.first, 99u);
}

TEST_F(WndMsgTest, WindowOfAnotherUidIsRefusedToSenders) {
  // A listener's credentials are those it had at listen(): a child binds in
  // our directory as root, then listens as uid 65534.
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to listen as another uid";
  }
  // An arbitrary id. The socket and the title entry are made by hand under it, as no PlatWindow is
  // involved.
  constexpr PlatWindowId kForeign = 0x00F0E1D2;
  char name[16];
  snprintf(name, sizeof(name), "w-%08x", kForeign);
  std::string path = mDir + "/" + name;
  // A title entry is a link named "t-" and the title, pointing to the socket's name in the same
  // directory. It dangles until the child has bound the socket.
  ASSERT_EQ(symlink(name, (mDir + "/t-foreign").c_str()), 0);
  // The child writes one byte after listen(), so the parent does not look at the socket too early.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) _exit(11);
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) _exit(12);
    // Between bind and listen on purpose: binding needs root's access to the directory, while
    // listening has to happen under the other uid.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    if (listen(fd, 8) != 0) _exit(13);
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(14);
    // Keeps the socket listening until a signal ends the child, normally from TearDown.
    pause();
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  mChildren.push_back(pid);
  // With the parent's write end closed, a child that exits early ends the pipe. The read then
  // gives 0 bytes and the test fails at once instead of waiting out the bound.
  close(ready[1]);
  pollfd p{ready[0], POLLIN, 0};
  char byte = 0;
  bool listening = poll(&p, 1, kBoundMs) == 1 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  ASSERT_TRUE(listening);
  EXPECT_EQ(PlatFindWindow("foreign"), kForeign);  // it exists, though nobody may use it
  // The foreign listener never answers: should the check let the message
  // through, the watchdog ends the wait (and the test fails, not hangs).
  std::promise<void> sent;
  std::thread watchdog([pid, done = sent.get_future()] {
    // The wait ends as soon as the promise is set, so after a prompt refusal the child is left
    // alone.
    if (done.wait_for(std::chrono::milliseconds(kBoundMs)) != std::future_status::ready) {
      kill(pid, SIGKILL);
    }
  });
  // Error 5, not the one for a missing window: the socket exists but its owner is another uid.
  EXPECT_EQ(Send(kForeign, kEcho), -1000 - int64_t{5});
  // Must come before the join, or the watchdog would sit out its full bound and kill the child.
  sent.set_value();
  watchdog.join();
  // Its title is not taken over either: it may be live.
  TestWindowState state;
  PlatWindow window;
  uint32_t error = 0;
  EXPECT_FALSE(window.Create("foreign", TestProc, &state, &error));
  EXPECT_EQ(error, kPlatErrClassExists);
}

}  // namespace
