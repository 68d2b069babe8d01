// Tests of the IPC layer (platform/ipc.h): object names, the runtime
// directory, shared memory, semaphores across processes with peer watches,
// detached spawn and lock files. Peers are the tavtest_semhelper program.
#include "platform/ipc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <signal.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Joined at compile time by literal concatenation, so TAV_TEST_PROGRAM_DIR has to expand to a
// quoted string without a trailing slash.
const char kHelper[] = TAV_TEST_PROGRAM_DIR "/tavtest_semhelper";

// Steady clock, so a change of the wall clock during a test cannot distort a measured wait. The
// value has no meaning by itself; the tests use differences between two calls.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The effective uid as decimal text, the form in which the expected object names and the /tmp
// fallback directory contain it.
std::string Uid() { return std::to_string(geteuid()); }

// Reads /proc/<pid>/stat fields after the command name: [0] state, [1] ppid,
// [2] pgrp, [3] session. Empty when the process is gone.
std::vector<std::string> StatFields(int32_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[1024];
  // One byte is held back for the terminator. A longer line would be cut at 1023 bytes, which does
  // not matter for the first few fields that callers look at.
  ssize_t got = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (got <= 0) return {};
  buf[got] = '\0';
  // The command name stands in parentheses and may itself hold spaces or a closing parenthesis, so
  // the last one in the line marks its end. Splitting from the start of the line would shift the
  // fields for such names.
  const char* p = strrchr(buf, ')');
  if (!p) return {};
  std::vector<std::string> fields;
  std::string current;
  // Skips the parenthesis and the space after it. For "812 (my prog) S 1 812 812 ..." the fields
  // begin "S", "1", "812", "812". The newline ends the last field like a space does; text without
  // a separator after it would not be pushed.
  for (p += 2; *p; ++p) {
    if (*p == ' ' || *p == '\n') {
      fields.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  return fields;
}

// Signals through the process descriptor and not the pid, so a pid that was reused after the
// helper ended cannot be hit. The result is ignored because teardown also calls this for helpers
// that have already ended.
void KillProcess(const PlatProcess& process) {
  if (process.IsOpen()) syscall(SYS_pidfd_send_signal, process.Descriptor(), SIGKILL, nullptr, 0);
}

// Deletes depth first, because rmdir takes only empty directories. A path that cannot be opened as
// a directory is unlinked as a file, and errors are ignored, so a missing path is harmless.
void RemoveTree(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (!dir) {
    unlink(path.c_str());
    return;
  }
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string child = path + "/" + name;
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link to a directory is unlinked and not
    // entered. The runtime directory test leaves such a link inside the temporary directory.
    if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      RemoveTree(child);
    } else {
      unlink(child.c_str());
    }
  }
  closedir(dir);
  rmdir(path.c_str());
}

// Gives each test a namespace and a temporary directory of its own, so tests running side by side
// do not meet in each other's objects. Tests register what they make through Object, MakeSemaphore
// and Spawn, and TearDown removes it even after a failed assertion ended the test early.
class PlatIpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // For pid 4711 and the test ShmOpenRefusals this gives "t4711-ShmOpenRefusals". The dash
    // appears escaped as %2d in object names but unchanged in the path of the runtime directory.
    mNamespace = "t" + std::to_string(getpid()) + "-" + info->name();
    setenv("TAV_IPC_NAMESPACE", mNamespace.c_str(), 1);
    // Has to be a writable array, since mkdtemp replaces the X characters in place; mTempDir is
    // then copied from the result.
    char dir[] = "/tmp/tavipc-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    mTempDir = dir;
  }

  void TearDown() override {
    // Signals the whole set before waiting for the first, so the helpers end side by side and the
    // waits below do not add up. This comes before the unlinking, so that no helper is still using
    // the objects or the directory being removed.
    for (auto& child : mChildren) KillProcess(*child);
    uint32_t error = 0;
    for (auto& child : mChildren) child->WaitEnd(5000, &error);
    mChildren.clear();
    // Some tests change the namespace; cleaning up must never reach beyond
    // this test's own.
    setenv("TAV_IPC_NAMESPACE", mNamespace.c_str(), 1);
    // Semaphores are removed by the same call as memory blocks, since both kinds live under the
    // same names. Names that a test already unlinked or never managed to create do no harm here.
    for (const std::string& name : mObjects) PlatShmUnlink(name.c_str());
    char dir[4096];
    // The call makes the directory if it is missing, so a test that left none has one made and
    // removed again. If the directory is refused, for example for its mode, it is left in place.
    if (PlatIpcRuntimeDir(dir, sizeof dir, &error)) RemoveTree(dir);
    RemoveTree(mTempDir);
    // The helper's settings travel in the environment, which a spawned child inherits. Left set, a
    // lock or semaphore name would reach the helpers of the next test in this process.
    for (const char* key : {"SEMHELPER_MODE", "SEMHELPER_SEM", "SEMHELPER_ACK", "SEMHELPER_COUNT",
                            "SEMHELPER_LOCK", "SEMHELPER_PING", "SEMHELPER_PONG", "SEMHELPER_PARENT"}) {
      unsetenv(key);
    }
    unsetenv("TAV_IPC_NAMESPACE");
  }

  // An object name that teardown unlinks.
  const char* Object(const char* name) {
    // Recorded before the caller opens the object, so teardown also covers an open that fails
    // halfway. Repeats collapse in the set, and the pointer is handed back so that the call can
    // stand inside an argument list.
    mObjects.insert(name);
    return name;
  }

  // Creates semaphore `name` (teardown unlinks it).
  void MakeSemaphore(const char* name, int32_t maximum, PlatSemaphore* sem) {
    bool created = false;
    uint32_t error = 0;
    // The assertion returns from this function, which therefore has to be void, and not from the
    // calling test. A name left over from elsewhere fails the check on created below, because its
    // count and maximum would not be the ones the test asked for.
    ASSERT_TRUE(sem->Open(Object(name), maximum, &created, &error)) << error;
    ASSERT_TRUE(created);
  }

  // Starts the helper in `mode`; teardown kills it.
  PlatProcess* Spawn(const char* mode, const char* logPath = nullptr) {
    // The child takes its environment at the moment of the spawn, so a test has to set the other
    // SEMHELPER_ variables before calling this. Non-fatal checks are used because the function
    // returns a value; callers assert that the result is not null.
    setenv("SEMHELPER_MODE", mode, 1);
    auto process = std::make_unique<PlatProcess>();
    uint32_t error = 0;
    bool ok = PlatSpawnDetached(kHelper, logPath, process.get(), &error);
    EXPECT_TRUE(ok) << "spawn failed with " << error;
    if (!ok) return nullptr;
    mChildren.push_back(std::move(process));
    return mChildren.back().get();
  }

  // Waits (bounded) for the helper's acknowledgement on `ack`.
  static bool AwaitAck(PlatSemaphore* ack, const PlatProcess* helper) {
    PlatPeerWatch watch;
    // Watching the helper lets the wait end as soon as it dies, instead of sitting out the full
    // five seconds. Any result but a signal, including a dead helper, counts as no
    // acknowledgement.
    watch.process = helper;
    uint32_t error = 0;
    return ack->Wait(5000, &watch, &error) == PlatWaitResult::kSignaled;
  }

  std::string mNamespace;
  std::string mTempDir;
  std::set<std::string> mObjects;
  // Owns the helpers. The pointers that Spawn hands out stay valid while the vector grows, because
  // it moves the unique_ptr and not the process object, and they end with the clear in TearDown.
  std::vector<std::unique_ptr<PlatProcess>> mChildren;
};

// ---------------------------------------------------------------------------
// Names and the runtime directory
// ---------------------------------------------------------------------------

TEST_F(PlatIpcTest, ObjectNamesTakePrefixNamespaceAndLowerCase) {
  // Each row sets the namespace, then asks for a name. With uid 1000, namespace "Run7" and name
  // "Abc" the result is "/tav-1000-Run7-abc": the name is lower-cased, the namespace is not.
  // Without a namespace its place stays empty, which gives two dashes in a row, as in
  // "/tav-1000--abc".
  struct Case {
    const char* label;
    const char* ns;    // null: unset
    const char* name;
    const char* expected;  // after "/tav-<uid>-"; null: refused
    uint32_t error;
  };
  std::string longest(kPlatMaxObjectName, 'a');
  // Needs a variable of its own because the table stores bare pointers; a temporary string would
  // be gone before the loop reads it.
  const std::string dashLongest = "-" + longest;
  std::string tooLong(kPlatMaxObjectName + 1, 'a');
  const Case cases[] = {
      {"plain lower-cased", nullptr, "TavFxp.Sys.Sem", "-tavfxp.sys.sem", 0},
      {"empty namespace ignored", "", "Abc", "-abc", 0},
      {"namespace inserted as given", "Run7", "Abc", "Run7-abc", 0},
      {"dash of the namespace escaped", "a-b", "C", "a%2db-c", 0},
      {"percent of the namespace escaped", "5%2d", "C", "5%252d-c", 0},
      {"non-ASCII bytes kept", nullptr, "\xC3\x84Q", "-\xC3\x84q", 0},
      {"longest name", nullptr, longest.c_str(), dashLongest.c_str(), 0},
      {"name too long", nullptr, tooLong.c_str(), nullptr, 206},
      {"empty name", nullptr, "", nullptr, 206},
      {"slash in name", nullptr, "a/b", nullptr, 206},
      {"control character in name", nullptr, "a\nb", nullptr, 206},
      {"slash in namespace", "x/y", "abc", nullptr, 87},
      {"control character in namespace", "x\ty", "abc", nullptr, 87},
  };
  for (const Case& c : cases) {
    if (c.ns) {
      setenv("TAV_IPC_NAMESPACE", c.ns, 1);
    } else {
      unsetenv("TAV_IPC_NAMESPACE");
    }
    char out[512];
    uint32_t error = 0;
    bool ok = PlatIpcObjectName(c.name, out, sizeof out, &error);
    if (c.expected) {
      ASSERT_TRUE(ok) << c.label << " error " << error;
      EXPECT_EQ(std::string(out), "/tav-" + Uid() + "-" + c.expected) << c.label;
    } else {
      EXPECT_FALSE(ok) << c.label;
      EXPECT_EQ(error, c.error) << c.label;
    }
  }
  uint32_t error = 0;
  // A missing name is reported as a bad name, with the same number as an empty one, although the
  // buffer is unusable as well.
  EXPECT_FALSE(PlatIpcObjectName(nullptr, nullptr, 0, &error));
  EXPECT_EQ(error, 206u);
}

// Names with and without a namespace, or in namespaces that share a
// beginning, never coincide, and none begins another.
TEST_F(PlatIpcTest, ObjectNamesOfDifferentNamespacesNeverCoincide) {
  // The rows are chosen so that plain joining with dashes would make them meet: namespace "x" with
  // "foo" against no namespace with "x-foo", or "a-b" with "c" against "a" with "b-c". Rows
  // holding "%2d" literally check that an escaped dash cannot be imitated, since the percent sign
  // is escaped too.
  struct Named {
    const char* ns;  // null: unset
    const char* name;
  } const names[] = {
      {nullptr, "x-foo"}, {"x", "foo"},       {"x-f", "oo"},    {"x%2df", "oo"}, {nullptr, "x%2dfoo"},
      {"a-b", "c"},       {"a", "b-c"},       {nullptr, "a-b-c"}, {"a-b-c", "d"},  {"a", "b-c-d"},
  };
  std::vector<std::string> made;
  for (const Named& n : names) {
    if (n.ns) {
      setenv("TAV_IPC_NAMESPACE", n.ns, 1);
    } else {
      unsetenv("TAV_IPC_NAMESPACE");
    }
    char out[512];
    uint32_t error = 0;
    ASSERT_TRUE(PlatIpcObjectName(n.name, out, sizeof out, &error)) << error;
    made.push_back(out);
  }
  setenv("TAV_IPC_NAMESPACE", mNamespace.c_str(), 1);
  // The part before the name: what a sweep of the namespace matches.
  auto space = [&](size_t i) { return made[i].substr(0, made[i].size() - strlen(names[i].name)); };
  // Compares in both directions, as one name can begin another without the reverse being true.
  // Cutting off the prefix by length relies on the name part keeping its length, which
  // lower-casing does.
  for (size_t i = 0; i < made.size(); ++i) {
    for (size_t j = 0; j < made.size(); ++j) {
      // Unset and empty count as the same namespace. Rows that share a namespace are skipped
      // because they rightly share their prefix.
      if (std::string(names[i].ns ? names[i].ns : "") == std::string(names[j].ns ? names[j].ns : "")) continue;
      // Searching backwards from position 0 can match only at the very start, so this is a "begins
      // with" test. It also catches two equal names, since a whole name begins with its own
      // prefix.
      EXPECT_NE(made[j].rfind(space(i), 0), 0u) << made[j] << " lies in the namespace of " << made[i];
    }
  }
}

TEST_F(PlatIpcTest, ObjectNameRefusedWhenBufferTooSmall) {
  unsetenv("TAV_IPC_NAMESPACE");
  std::string expected = "/tav-" + Uid() + "--abc";
  char out[64];
  uint32_t error = 0;
  // For uid 1000 the expected text "/tav-1000--abc" has 14 characters. A size of 14 leaves no room
  // for the terminator and is refused, with an empty string in the buffer and no cut-off name; 15
  // is just enough.
  EXPECT_FALSE(PlatIpcObjectName("abc", out, expected.size(), &error));
  EXPECT_EQ(error, 206u);
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(PlatIpcObjectName("abc", out, expected.size() + 1, &error));
  EXPECT_EQ(std::string(out), expected);
}

TEST_F(PlatIpcTest, RuntimeDirIsPrivateAndRefusedWhenOpened) {
  const char* saved = getenv("XDG_RUNTIME_DIR");
  // Copied because changing the variable may invalidate the pointer that getenv returned.
  // Afterwards the pointer only tells whether the variable was set at all.
  std::string savedValue = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", mTempDir.c_str(), 1);
  char dir[4096];
  uint32_t error = 0;
  ASSERT_TRUE(PlatIpcRuntimeDir(dir, sizeof dir, &error)) << error;
  EXPECT_EQ(std::string(dir), mTempDir + "/tav/" + mNamespace);
  struct stat st;
  ASSERT_EQ(stat(dir, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type but keeps the set-id and sticky bits, so an unexpected one of
  // those would fail the check as well.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat((mTempDir + "/tav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // A directory others may enter is refused, as is a link in its place.
  ASSERT_EQ(chmod(dir, 0755), 0);
  EXPECT_FALSE(PlatIpcRuntimeDir(dir, sizeof dir, &error));
  EXPECT_EQ(error, 5u);
  // Built afresh, so the steps below do not depend on what the refused call left in the buffer.
  std::string path = mTempDir + "/tav/" + mNamespace;
  ASSERT_EQ(rmdir(path.c_str()), 0);
  ASSERT_EQ(mkdir((mTempDir + "/elsewhere").c_str(), 0700), 0);
  // The target is a directory of the same user with mode 0700, so being a link is the one thing
  // wrong with it.
  ASSERT_EQ(symlink((mTempDir + "/elsewhere").c_str(), path.c_str()), 0);
  EXPECT_FALSE(PlatIpcRuntimeDir(dir, sizeof dir, &error));
  EXPECT_EQ(error, 5u);

  // A bad namespace is refused before anything is made.
  setenv("TAV_IPC_NAMESPACE", "..", 1);
  EXPECT_FALSE(PlatIpcRuntimeDir(dir, sizeof dir, &error));
  EXPECT_EQ(error, 87u);

  // Without a usable XDG_RUNTIME_DIR the directory lies under /tmp.
  setenv("TAV_IPC_NAMESPACE", mNamespace.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (mTempDir + "/missing").c_str(), 1);
  ASSERT_TRUE(PlatIpcRuntimeDir(dir, sizeof dir, &error)) << error;
  EXPECT_EQ(std::string(dir), "/tmp/tav-" + Uid() + "/" + mNamespace);
  // Put back before the cleanup and before TearDown, which asks for the runtime directory again
  // and should get the one of the ordinary environment.
  if (saved) {
    setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  // Removes the namespace's own directory and leaves its parent under /tmp, which other runs of
  // the same user may be using.
  RemoveTree(dir);
}

// ---------------------------------------------------------------------------
// Shared memory
// ---------------------------------------------------------------------------

TEST_F(PlatIpcTest, ShmCreatedThenOpenedSharesBytesWithMode0600) {
  PlatShm first;
  bool created = false;
  uint32_t error = 0;
  // The name is given in three spellings in this test, and they have to reach one object, because
  // names are lower-cased on the way to the system.
  ASSERT_TRUE(first.Open(Object("Shared.Block"), 4096, &created, &error)) << error;
  EXPECT_TRUE(created);
  ASSERT_EQ(first.Size(), 4096u);
  for (size_t i = 0; i < first.Size(); ++i) ASSERT_EQ(first.View()[i], 0) << i;
  first.View()[100] = 0x5A;

  PlatShm second;
  // The size asked for is a minimum: 1024 is met by the existing 4096 bytes. The opposite case,
  // asking for more than there is, is refused in ShmOpenRefusals.
  ASSERT_TRUE(second.Open("shared.block", 1024, &created, &error)) << error;
  EXPECT_FALSE(created);
  EXPECT_EQ(second.Size(), 4096u);  // mapped whole
  EXPECT_EQ(second.View()[100], 0x5A);

  PlatShm third;
  ASSERT_TRUE(third.OpenExisting("SHARED.BLOCK", 4096, &error)) << error;
  EXPECT_EQ(third.View()[100], 0x5A);

  char sysName[256];
  ASSERT_TRUE(PlatIpcObjectName("Shared.Block", sysName, sizeof sysName, &error));
  struct stat st;
  // Linux shows POSIX shared memory as files under /dev/shm. The system name already starts with a
  // slash, so the two parts join into a path.
  ASSERT_EQ(stat((std::string("/dev/shm") + sysName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Moving keeps the mapping; the moved-from object is closed.
  PlatShm moved(std::move(third));
  EXPECT_FALSE(third.IsOpen());
  EXPECT_EQ(moved.View()[100], 0x5A);

  // Unlinking leaves mappings valid; the name is gone.
  EXPECT_EQ(PlatShmUnlink("shared.block"), 0u);
  EXPECT_EQ(first.View()[100], 0x5A);
  PlatShm again;
  EXPECT_FALSE(again.OpenExisting("shared.block", 1, &error));
  EXPECT_EQ(error, 2u);
  // Unlinking a missing name counts as success, which lets TearDown unlink the registered name
  // once more.
  EXPECT_EQ(PlatShmUnlink("shared.block"), 0u);
}

TEST_F(PlatIpcTest, ShmOpenRefusals) {
  PlatShm block;
  bool created = false;
  uint32_t error = 0;
  EXPECT_FALSE(block.OpenExisting(Object("absent"), 16, &error));
  EXPECT_EQ(error, 2u);
  EXPECT_FALSE(block.Open("bad/name", 16, &created, &error));
  EXPECT_EQ(error, 206u);
  EXPECT_FALSE(block.Open(Object("zero"), 0, &created, &error));
  EXPECT_EQ(error, 87u);

  ASSERT_TRUE(block.Open(Object("small"), 64, &created, &error));
  PlatShm bigger;
  // An existing block is not grown for a later opener: 64 bytes are there, 128 are wanted, so the
  // open fails and the object stays closed.
  EXPECT_FALSE(bigger.Open("small", 128, &created, &error));
  EXPECT_EQ(error, 5u);
  EXPECT_FALSE(bigger.IsOpen());
  EXPECT_FALSE(block.Open("small", 64, &created, &error));  // already open
  EXPECT_EQ(error, 87u);
}

TEST_F(PlatIpcTest, ShmOfForeignModeRefused) {
  char sysName[256];
  uint32_t error = 0;
  ASSERT_TRUE(PlatIpcObjectName(Object("loose"), sysName, sizeof sysName, &error));
  // Made with the system call directly, because the class under test creates blocks with mode 0600
  // and could not produce the object this test needs.
  int fd = shm_open(sysName, O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // The mode given to shm_open is reduced by the umask; fchmod sets exactly 0644 whatever the
  // umask is.
  ASSERT_EQ(fchmod(fd, 0644), 0);
  // Made large enough for the requests below, so that the mode and not the size is the reason for
  // the refusal.
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  close(fd);
  PlatShm block;
  // Starts as true so that the check after the open proves that a refused open sets it to false.
  bool created = true;
  EXPECT_FALSE(block.Open("loose", 64, &created, &error));
  EXPECT_EQ(error, 5u);
  EXPECT_FALSE(created);
  EXPECT_FALSE(block.OpenExisting("loose", 64, &error));
  EXPECT_EQ(error, 5u);
  PlatSemaphore sem;
  EXPECT_FALSE(sem.OpenExisting("loose", &error));
  EXPECT_EQ(error, 5u);
}

TEST_F(PlatIpcTest, ForeignObjectIsDescribedWithPathOwnerAndMode) {
  PlatIpcForeign foreign;
  // The function answers true only for an object that exists and is out of order. A missing object
  // and a sound one both give false.
  EXPECT_FALSE(PlatIpcFindForeign("missing.sem", &foreign));
  PlatShm own;
  bool created = false;
  uint32_t error = 0;
  ASSERT_TRUE(own.Open(Object("own.shm"), 64, &created, &error)) << error;
  EXPECT_FALSE(PlatIpcFindForeign("own.shm", &foreign));  // ours, 0600: in order
  char sysName[256];
  ASSERT_TRUE(PlatIpcObjectName(Object("loose"), sysName, sizeof sysName, &error));
  int fd = shm_open(sysName, O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchmod(fd, 0644), 0);
  close(fd);
  ASSERT_TRUE(PlatIpcFindForeign("loose", &foreign));
  EXPECT_EQ(std::string(foreign.mPath), std::string("/dev/shm") + sysName);
  EXPECT_FALSE(foreign.mOtherUser);
  EXPECT_EQ(foreign.mMode, 0644u);
  // Giving a file to another user takes root's rights, so this part is skipped for ordinary users.
  // The expected name relies on the system listing uid 65534 as nobody.
  if (geteuid() == 0) {
    ASSERT_EQ(chown((std::string("/dev/shm") + sysName).c_str(), 65534, 65534), 0);
    ASSERT_TRUE(PlatIpcFindForeign("loose", &foreign));
    EXPECT_TRUE(foreign.mOtherUser);
    EXPECT_EQ(foreign.mOwner, 65534u);
    EXPECT_STREQ(foreign.mOwnerName, "nobody");
  }
  // The runtime directory: in order, then with a mode others may enter.
  char dir[4096];
  ASSERT_TRUE(PlatIpcRuntimeDir(dir, sizeof dir, &error));
  // A null name asks about the runtime directory instead of an object.
  EXPECT_FALSE(PlatIpcFindForeign(nullptr, &foreign));
  ASSERT_EQ(chmod(dir, 0755), 0);
  ASSERT_TRUE(PlatIpcFindForeign(nullptr, &foreign));
  EXPECT_STREQ(foreign.mPath, dir);
  EXPECT_EQ(foreign.mMode, 0755u);
  // PlatIpcRuntimeDir refuses a directory with mode 0755, so without this TearDown could not find
  // it and would leave it behind.
  ASSERT_EQ(chmod(dir, 0700), 0);
}

TEST_F(PlatIpcTest, ObjectsAreListedByTheirNamePrefix) {
  // "drvx.sys.sem" begins with the same letters but lacks the dot, so it shows that the whole
  // prefix has to match. Each block is closed at the end of its turn; the names stay until they
  // are unlinked, and that is what the listing finds.
  for (const char* name : {"drv.dx1.1.sem", "drv.dxs.12.shm", "drvx.sys.sem", "other.dx1.1.sem"}) {
    PlatShm block;
    bool created = false;
    uint32_t error = 0;
    ASSERT_TRUE(block.Open(Object(name), 64, &created, &error)) << name << " " << error;
  }
  std::set<std::string> seen;
  uint32_t error = 0;
  // The prefix is matched in lower case, and names are reported without the uid and namespace
  // part. The callback is a plain function pointer, which a lambda with captures cannot become, so
  // the set travels through the context argument.
  ASSERT_TRUE(PlatIpcListObjects(
      "DRV.", [](const char* name, void* context) { static_cast<std::set<std::string>*>(context)->insert(name); },
      &seen, &error));
  EXPECT_EQ(seen, (std::set<std::string>{"drv.dx1.1.sem", "drv.dxs.12.shm"}));
  // Another namespace's objects are not ours to see.
  setenv("TAV_IPC_NAMESPACE", (mNamespace + "-b").c_str(), 1);
  seen.clear();
  ASSERT_TRUE(PlatIpcListObjects(
      "drv.", [](const char* name, void* context) { static_cast<std::set<std::string>*>(context)->insert(name); },
      &seen, &error));
  EXPECT_TRUE(seen.empty());
  setenv("TAV_IPC_NAMESPACE", mNamespace.c_str(), 1);
}

TEST_F(PlatIpcTest, NamespaceDirectoryGoesWithItsLastHolderAndWhatDeadHoldersLeft) {
  uint32_t error = 0;
  char dir[4096];
  ASSERT_TRUE(PlatIpcRuntimeDir(dir, sizeof dir, &error));
  // Succeeds only on an empty directory, so it also shows that merely asking for the path put
  // nothing into it. The test then starts from a missing directory.
  ASSERT_EQ(rmdir(dir), 0);
  // A liveness check makes nothing.
  EXPECT_FALSE(PlatLockFileHeld("a.live", &error));
  struct stat st;
  EXPECT_NE(lstat(dir, &st), 0);
  PlatLockFile a;
  PlatLockFile b;
  ASSERT_EQ(a.Acquire("a.live", 0, &error), 1) << error;
  ASSERT_EQ(b.Acquire("b.start", 0, &error), 1) << error;
  // What a holder that died left: a lock file and a stale socket entry.
  for (const char* leaf : {"/dead.live", "/w-12345678"}) {
    // Both entries are plain empty files with no lock on them, so neither may count as a holder
    // that keeps the directory alive.
    int fd = open((std::string(dir) + leaf).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  a.Close();
  ASSERT_EQ(lstat(dir, &st), 0) << "b still holds the directory";
  EXPECT_TRUE(PlatLockFileHeld("b.start", &error));
  b.Close();
  EXPECT_NE(lstat(dir, &st), 0) << "the last holder removed it";
  // A new holder makes it anew.
  ASSERT_EQ(a.Acquire("a.live", 0, &error), 1) << error;
  ASSERT_EQ(lstat(dir, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  a.Close();
  EXPECT_NE(lstat(dir, &st), 0);
}

TEST_F(PlatIpcTest, ShmBeingSizedIsWaitedForBriefly) {
  char sysName[256];
  uint32_t error = 0;
  ASSERT_TRUE(PlatIpcObjectName(Object("sizing"), sysName, sizeof sysName, &error));
  // The object now exists with size 0, the state between a creator's shm_open and its ftruncate.
  // An opener arriving then has to wait for the size and not map an empty object.
  int fd = shm_open(sysName, O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  std::thread creator([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ftruncate(fd, 256), 0);
  });
  PlatShm block;
  bool created = true;
  bool ok = block.Open("sizing", 256, &created, &error);
  // Joined before any check and before the descriptor is closed, because the thread still needs it
  // for the ftruncate.
  creator.join();
  EXPECT_TRUE(ok) << error;
  EXPECT_FALSE(created);
  EXPECT_EQ(block.Size(), 256u);
  close(fd);

  // An object that nobody sizes is refused after the bound, not waited on.
  ASSERT_TRUE(PlatIpcObjectName(Object("neversized"), sysName, sizeof sysName, &error));
  fd = shm_open(sysName, O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  int64_t start = NowMs();
  PlatShm stale;
  EXPECT_FALSE(stale.OpenExisting("neversized", 16, &error));
  EXPECT_EQ(error, 5u);
  EXPECT_LT(NowMs() - start, 3000);
}

// ---------------------------------------------------------------------------
// Semaphores within one process
// ---------------------------------------------------------------------------

TEST_F(PlatIpcTest, ReleaseBeyondMaximumRaises298AndKeepsCount) {
  PlatSemaphore sem;
  MakeSemaphore("limit.sem", 2, &sem);
  uint32_t error = 0;
  int32_t previous = -1;
  EXPECT_EQ(sem.Count(), 0);
  ASSERT_TRUE(sem.Release(1, &previous, &error));
  EXPECT_EQ(previous, 0);
  // A release is all or nothing: the count is 1 and the maximum 2, so adding 2 would give 3 and
  // nothing is added, not even the one that would fit.
  EXPECT_FALSE(sem.Release(2, &previous, &error));
  EXPECT_EQ(error, kPlatErrTooManyPosts);
  EXPECT_EQ(sem.Count(), 1);
  ASSERT_TRUE(sem.Release(1, &previous, &error));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(sem.Release(1, nullptr, &error));
  EXPECT_EQ(error, 298u);
  EXPECT_EQ(sem.Count(), 2);
  EXPECT_FALSE(sem.Release(0, nullptr, &error));
  EXPECT_EQ(error, 87u);
  // The count is 2 here, so the sum would not fit into 32 signed bits. It has to be refused as too
  // many and not wrap round to a negative count.
  EXPECT_FALSE(sem.Release(0x7FFFFFFF, nullptr, &error));
  EXPECT_EQ(error, 298u);

  // An opener's maximum does not replace the creator's.
  PlatSemaphore other;
  bool created = true;
  ASSERT_TRUE(other.Open("LIMIT.SEM", 100, &created, &error)) << error;
  EXPECT_FALSE(created);
  EXPECT_EQ(other.Count(), 2);
  EXPECT_FALSE(other.Release(1, nullptr, &error));
  EXPECT_EQ(error, 298u);
}

TEST_F(PlatIpcTest, LargestMaximumAcceptedAndBadMaximumRefused) {
  PlatSemaphore sem;
  MakeSemaphore("huge.sem", 0x7FFFFFFF, &sem);
  uint32_t error = 0;
  // Two steps, 0x7FFFFFFE and then 1, reach the largest 32-bit signed value exactly, so the limit
  // check is tried right at the edge of the type.
  ASSERT_TRUE(sem.Release(0x7FFFFFFE, nullptr, &error));
  ASSERT_TRUE(sem.Release(1, nullptr, &error));
  EXPECT_EQ(sem.Count(), 0x7FFFFFFF);
  EXPECT_FALSE(sem.Release(1, nullptr, &error));  // no overflow past the maximum
  EXPECT_EQ(error, 298u);
  EXPECT_EQ(sem.Count(), 0x7FFFFFFF);

  PlatSemaphore bad;
  bool created = false;
  EXPECT_FALSE(bad.Open(Object("bad.sem"), 0, &created, &error));
  EXPECT_EQ(error, 87u);
  EXPECT_FALSE(bad.Open("bad.sem", -5, &created, &error));
  EXPECT_EQ(error, 87u);
  // Shows that the two refused opens did not leave a semaphore behind under the name.
  EXPECT_FALSE(bad.OpenExisting("bad.sem", &error));
  EXPECT_EQ(error, 2u);
  EXPECT_FALSE(bad.IsOpen());
  // Using a closed semaphore is a failure with error 6. Even a wait of 0 must not report it as a
  // time-out, which a caller would take for an ordinary answer.
  EXPECT_EQ(bad.Wait(0, nullptr, &error), PlatWaitResult::kFailed);
  EXPECT_EQ(error, 6u);
  EXPECT_FALSE(bad.Release(1, nullptr, &error));
  EXPECT_EQ(error, 6u);
}

TEST_F(PlatIpcTest, WaitTakesCountsAndTimesOutOnMonotonicClock) {
  PlatSemaphore sem;
  MakeSemaphore("timed.sem", 10, &sem);
  uint32_t error = 0;
  // A timeout of 0 takes a count if there is one and otherwise returns at once.
  EXPECT_EQ(sem.Wait(0, nullptr, &error), PlatWaitResult::kTimedOut);
  ASSERT_TRUE(sem.Release(2, nullptr, &error));
  EXPECT_EQ(sem.Wait(0, nullptr, &error), PlatWaitResult::kSignaled);
  EXPECT_EQ(sem.Wait(1000, nullptr, &error), PlatWaitResult::kSignaled);
  EXPECT_EQ(sem.Count(), 0);

  for (uint32_t timeout : {30u, 250u}) {
    int64_t start = NowMs();
    EXPECT_EQ(sem.Wait(timeout, nullptr, &error), PlatWaitResult::kTimedOut);
    int64_t elapsed = NowMs() - start;
    // Cutting both times to whole milliseconds cannot make a full wait look short: from 10.9 to
    // 40.9 ms reads as 10 and 40, still 30. The upper bound is wide so that a busy machine does
    // not fail the test.
    EXPECT_GE(elapsed, timeout) << timeout;
    EXPECT_LT(elapsed, timeout + 1000) << timeout;
  }
}

TEST_F(PlatIpcTest, ReleaseFromAnotherThreadWakesSleepingWaiters) {
  PlatSemaphore sem;
  MakeSemaphore("wake.sem", 10, &sem);
  uint32_t error = 0;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      // Each waiter opens the semaphore for itself, so the wake-up has to work between separate
      // objects and not just within one. A thread whose open fails returns early and shows up as a
      // missing wake-up in the count.
      PlatSemaphore mine;
      uint32_t e = 0;
      if (!mine.OpenExisting("wake.sem", &e)) return;
      if (mine.Wait(10000, nullptr, &e) == PlatWaitResult::kSignaled) ++woken;
    });
  }
  // Gives the waiters time to fall asleep. If one is late, the test still passes, because the
  // released count waits for it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int64_t start = NowMs();
  // One release of three has to wake three sleepers. Were only one woken, the others would sleep
  // on towards their ten seconds and the two-second bound would fail.
  ASSERT_TRUE(sem.Release(3, nullptr, &error));
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 3);
  EXPECT_LT(NowMs() - start, 2000);
  EXPECT_EQ(sem.Count(), 0);
}

TEST_F(PlatIpcTest, SleepingWaiterUsesAlmostNoCpu) {
  PlatSemaphore sem;
  MakeSemaphore("idle.sem", 1, &sem);
  PlatProcess self;
  uint32_t error = 0;
  // The test watches its own process, a peer sure to be alive throughout, so the second row
  // measures the cost of the watch itself.
  ASSERT_TRUE(self.Open(PlatCurrentPid(), &error));
  PlatPeerWatch watch;
  watch.process = &self;
  struct Case {
    const char* label;
    const PlatPeerWatch* watch;
  };
  const Case cases[] = {{"plain", nullptr}, {"watching a live peer", &watch}};
  for (const Case& c : cases) {
    timespec before, after;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    EXPECT_EQ(sem.Wait(500, c.watch, &error), PlatWaitResult::kTimedOut) << c.label;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    // The nanosecond part may be negative and then corrects the seconds: from 1 s 900000000 ns to
    // 2 s 0 ns is 1000 - 900 = 100 ms. The clock counts this thread's processor time, so a wait
    // that spun throughout would show up to about 500 ms.
    int64_t cpuMs = (after.tv_sec - before.tv_sec) * 1000 + (after.tv_nsec - before.tv_nsec) / 1000000;
    EXPECT_LT(cpuMs, 50) << c.label;
  }
  // A liveness lock whose file is missing is free: the wait ends at once.
  watch.livenessLock = "absent.lock";
  // The watched process is still alive, so this also shows that either sign of an ended peer is
  // enough to end the wait.
  EXPECT_EQ(sem.Wait(5000, &watch, &error), PlatWaitResult::kPeerEnded);
}

// Each row: the longest window, the window before, the waits recorded (ns),
// the window after.
TEST(PlatSpinWindowTest, GrowsOnShortWaitsAndShrinksToZeroOnLongOnes) {
  constexpr int64_t kMax = PlatSpinWindow::kMaxNs;
  constexpr int64_t kFew = PlatSpinWindow::kFewMaxNs;
  constexpr int64_t kLong = 1000000000;  // an idle peer: one second
  struct Case {
    const char* label;
    int64_t cap;
    int64_t before;
    std::vector<int64_t> waits;
    int64_t after;
  };
  // A wait within the window is a catch and doubles it; a longer one slept. In the row with many
  // misses the window goes from 10000 to 60000 (twice 30000), then halves on each further miss to
  // 30000, 15000, 7500 and 3750, and the last halving, to 1875, closes it to 0. The single catch
  // in the row after it breaks the run, so the next miss widens again.
  const Case cases[] = {
      {"a reply within the window doubles it", kMax, 20000, {1000}, 40000},
      {"replies within it keep doubling up to the longest", kMax, 20000, {1000, 1000, 1000, 1000}, kMax},
      {"a short wait that slept widens to twice its length", kMax, 10000, {30000}, 60000},
      {"a slept wait never widens past the longest", kMax, 60000, {80000}, kMax},
      {"a shorter slept wait keeps a wider window", kMax, 90000, {95000}, kMax},
      {"a second slept wait in a row halves it", kMax, 10000, {30000, 70000}, 30000},
      {"a slow peer's misses in a row close it", kMax, 10000, {30000, 70000, 40000, 20000, 9000, 5000}, 0},
      {"a catch between misses lets the next miss widen it", kMax, 10000, {30000, 70000, 1000, 90000}, kMax},
      {"a long wait halves it", kMax, kMax, {kLong}, kMax / 2},
      {"long waits shrink it to zero", kMax, kMax, {kLong, kLong, kLong, kLong, kLong, kLong}, 0},
      {"zero stays zero while the peer is idle", kMax, 0, {kLong, kMax + 1}, 0},
      {"from zero a quick answer opens it again", kMax, 0, {5000}, 10000},
      {"from zero an answer at once opens the narrowest", kMax, 0, {0}, PlatSpinWindow::kMinNs},
      {"with few processors catches stop at their longest", kFew, 10000, {1000, 1000, 1000}, kFew},
      {"with few processors a miss widens no further", kFew, 10000, {15000}, kFew},
      {"with few processors a wait past their longest halves it", kFew, 10000, {30000}, 5000},
      {"with one processor nothing opens it", 0, 0, {0, 1000, 0}, 0},
      {"a window wider than the longest starts at the longest", kFew, kMax, {}, kFew},
  };
  for (const Case& c : cases) {
    // The constructor limits the starting window to the cap as well: the last row records no wait
    // and still expects kFewMaxNs.
    PlatSpinWindow window(c.before, false, c.cap);
    for (int64_t w : c.waits) window.Record(w);
    EXPECT_EQ(window.Ns(), c.after) << c.label;
  }
  EXPECT_EQ(PlatSpinWindow().Ns(), PlatSpinWindow::kStartNs);
  // The cap depends on the machine running the test, so any of the three possible values is
  // accepted.
  const int64_t cap = PlatSpinWindow::SpinCapNs();
  EXPECT_TRUE(cap == 0 || cap == kFew || cap == kMax);
}

TEST_F(PlatIpcTest, TimedOutWaitsCloseTheSpinWindow) {
  PlatSemaphore closed;
  EXPECT_EQ(closed.SpinWindowNs(), 0);
  PlatSemaphore sem;
  MakeSemaphore("narrow.sem", 1, &sem);
  // The machine's cap may be below the usual start. With a cap of 0 the window begins closed and
  // the loop below does not run.
  const int64_t start = std::min(PlatSpinWindow::kStartNs, PlatSpinWindow::SpinCapNs());
  EXPECT_EQ(sem.SpinWindowNs(), start);
  uint32_t error = 0;
  // A count there at once is no measure of the peer: the window stays.
  ASSERT_TRUE(sem.Release(1, nullptr, &error));
  EXPECT_EQ(sem.Wait(1000, nullptr, &error), PlatWaitResult::kSignaled);
  EXPECT_EQ(sem.SpinWindowNs(), start);
  int64_t previous = sem.SpinWindowNs();
  // Each timed-out wait has to shrink the window by some amount. The bound of eight turns keeps a
  // window that fails to close from looping for ever; the check after the loop then reports it.
  for (int i = 0; i < 8 && sem.SpinWindowNs() > 0; ++i) {
    EXPECT_EQ(sem.Wait(1, nullptr, &error), PlatWaitResult::kTimedOut);
    EXPECT_LT(sem.SpinWindowNs(), previous);
    previous = sem.SpinWindowNs();
  }
  EXPECT_EQ(sem.SpinWindowNs(), 0);
}

TEST_F(PlatIpcTest, IdleWaitGoesToSleepInTheKernel) {
  PlatSemaphore sem;
  MakeSemaphore("asleep.sem", 1, &sem);
  uint32_t error = 0;
  // Atomic because the main thread polls it while the waiter runs, and it ends that polling if the
  // wait returns without ever sleeping. The plain result variable is read only after the join,
  // which orders the two accesses.
  std::atomic<bool> done{false};
  PlatWaitResult result = PlatWaitResult::kFailed;
  std::thread waiter([&] {
    uint32_t e = 0;
    result = sem.Wait(5000, nullptr, &e);
    done = true;
  });
  // The waiter ends its spin and sleeps; only then is it released.
  while (sem.Sleepers() == 0 && !done) std::this_thread::yield();
  EXPECT_EQ(sem.Sleepers(), 1);
  ASSERT_TRUE(sem.Release(1, nullptr, &error));
  waiter.join();
  EXPECT_EQ(result, PlatWaitResult::kSignaled);
  EXPECT_EQ(sem.Sleepers(), 0);
}

TEST_F(PlatIpcTest, HolderWordIsSharedAndExchangedOnlyWhenExpected) {
  PlatSemaphore gate;
  MakeSemaphore("gate.sem", 1, &gate);
  PlatSemaphore view;
  uint32_t error = 0;
  ASSERT_TRUE(view.OpenExisting("gate.sem", &error));
  EXPECT_EQ(gate.Holder(), 0);
  // Written through one object and read through another, which shows that the holder is kept in
  // the shared memory and not in the object.
  gate.SetHolder(1234);
  EXPECT_EQ(view.Holder(), 1234);
  // The word holds 1234 and 99 is expected, so the exchange is refused and the word stays as it
  // was. The next call names the right value and goes through.
  EXPECT_FALSE(view.ExchangeHolder(99, 5678));
  EXPECT_EQ(gate.Holder(), 1234);
  EXPECT_TRUE(view.ExchangeHolder(1234, 5678));
  EXPECT_EQ(gate.Holder(), 5678);
  gate.SetHolder(0);
  EXPECT_EQ(view.Holder(), 0);
}

TEST_F(PlatIpcTest, CountTakenBeforeEndedPeerIsReported) {
  PlatSemaphore sem;
  MakeSemaphore("first.sem", 5, &sem);
  PlatProcess* helper = Spawn("exit");
  ASSERT_NE(helper, nullptr);
  uint32_t error = 0;
  // The helper has surely ended before the first wait, so the results below do not depend on
  // timing.
  ASSERT_EQ(helper->WaitEnd(5000, &error), 1);
  PlatPeerWatch watch;
  watch.process = helper;
  ASSERT_TRUE(sem.Release(1, nullptr, &error));
  EXPECT_EQ(sem.Wait(1000, &watch, &error), PlatWaitResult::kSignaled);
  // With no count left, the ended peer is reported even for a timeout of 0, where a live peer
  // would give a time-out. The waits show the order of the checks: first the count, then the peer.
  EXPECT_EQ(sem.Wait(0, &watch, &error), PlatWaitResult::kPeerEnded);
  EXPECT_EQ(sem.Wait(1000, &watch, &error), PlatWaitResult::kPeerEnded);
}

// ---------------------------------------------------------------------------
// Semaphores across processes
// ---------------------------------------------------------------------------

TEST_F(PlatIpcTest, SemaphoreReleasedByAnotherProcess) {
  PlatSemaphore sem;
  MakeSemaphore("cross.sem", 10, &sem);
  setenv("SEMHELPER_SEM", "cross.sem", 1);
  setenv("SEMHELPER_COUNT", "3", 1);
  PlatProcess* helper = Spawn("release");
  ASSERT_NE(helper, nullptr);
  uint32_t error = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sem.Wait(5000, nullptr, &error), PlatWaitResult::kSignaled) << i;
  }
  EXPECT_EQ(helper->WaitEnd(5000, &error), 1);
  // Checked after the helper has ended, so a release too many could not still be on its way.
  EXPECT_EQ(sem.Count(), 0);
}

TEST_F(PlatIpcTest, AnotherProcessWaitsForOurRelease) {
  PlatSemaphore sem, ack;
  MakeSemaphore("go.sem", 1, &sem);
  MakeSemaphore("ack.sem", 1, &ack);
  setenv("SEMHELPER_SEM", "go.sem", 1);
  setenv("SEMHELPER_ACK", "ack.sem", 1);
  PlatProcess* helper = Spawn("wait");
  ASSERT_NE(helper, nullptr);
  uint32_t error = 0;
  PlatPeerWatch watch;
  watch.process = helper;
  // The helper cannot acknowledge while the first semaphore is empty. Expecting a time-out, and
  // not an ended peer, also shows that the helper is alive and waiting.
  EXPECT_EQ(ack.Wait(200, &watch, &error), PlatWaitResult::kTimedOut);
  ASSERT_TRUE(sem.Release(1, nullptr, &error));
  EXPECT_EQ(ack.Wait(5000, &watch, &error), PlatWaitResult::kSignaled);
}

TEST_F(PlatIpcTest, HolderRecordedByDeadProcessIsSeen) {
  PlatSemaphore gate, ack;
  MakeSemaphore("holder.gate", 1, &gate);
  MakeSemaphore("holder.ack", 1, &ack);
  uint32_t error = 0;
  // A new semaphore starts at 0, which for a gate means taken; this release opens it so that the
  // helper can enter.
  ASSERT_TRUE(gate.Release(1, nullptr, &error));
  setenv("SEMHELPER_SEM", "holder.gate", 1);
  setenv("SEMHELPER_ACK", "holder.ack", 1);
  PlatProcess* helper = Spawn("gate");
  ASSERT_NE(helper, nullptr);
  ASSERT_TRUE(AwaitAck(&ack, helper));
  EXPECT_EQ(gate.Holder(), helper->Pid());
  EXPECT_EQ(gate.Count(), 0);
  EXPECT_TRUE(PlatProcessAlive(gate.Holder()));
  KillProcess(*helper);
  ASSERT_EQ(helper->WaitEnd(5000, &error), 1);
  // Once reaped (or a zombie) the recorded holder counts as ended.
  int64_t start = NowMs();
  while (PlatProcessAlive(gate.Holder()) && NowMs() - start < 2000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(PlatProcessAlive(gate.Holder()));
  // The dead helper's pid is still recorded, since nobody cleared it, so the exchange matches and
  // hands the gate's record to this process.
  EXPECT_TRUE(gate.ExchangeHolder(helper->Pid(), PlatCurrentPid()));
}

TEST_F(PlatIpcTest, PeerKilledDuringWaitIsSeenWithinOneSecond) {
  PlatSemaphore sem, ack;
  MakeSemaphore("never.sem", 1, &sem);
  MakeSemaphore("sleep.ack", 1, &ack);
  setenv("SEMHELPER_ACK", "sleep.ack", 1);
  PlatProcess* helper = Spawn("sleep");
  ASSERT_NE(helper, nullptr);
  ASSERT_TRUE(AwaitAck(&ack, helper));
  int64_t killedAt = 0;
  std::thread killer([&] {
    // Lets the main thread get into its wait first, so that the peer ends during the wait and not
    // before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Taken just before the signal, and the other time just before the join, so the difference
    // covers the whole delay of noticing but not the join. Reading it after the join keeps the two
    // threads from touching it at once.
    killedAt = NowMs();
    KillProcess(*helper);
  });
  PlatPeerWatch watch;
  watch.process = helper;
  uint32_t error = 0;
  PlatWaitResult got = sem.Wait(10000, &watch, &error);
  int64_t seenAt = NowMs();
  killer.join();
  EXPECT_EQ(got, PlatWaitResult::kPeerEnded);
  EXPECT_LT(seenAt - killedAt, 1000);
}

TEST_F(PlatIpcTest, FreeLivenessLockEndsWait) {
  PlatSemaphore sem, ack;
  MakeSemaphore("live.sem", 1, &sem);
  MakeSemaphore("live.ack", 1, &ack);
  setenv("SEMHELPER_ACK", "live.ack", 1);
  setenv("SEMHELPER_LOCK", "Driver.Live", 1);
  PlatProcess* helper = Spawn("hold");
  ASSERT_NE(helper, nullptr);
  ASSERT_TRUE(AwaitAck(&ack, helper));
  PlatPeerWatch watch;
  // No process is set in this watch, so the lock is the only thing that can end the wait early.
  // The helper took it as "Driver.Live"; both spellings mean the same lock file.
  watch.livenessLock = "driver.live";
  uint32_t error = 0;
  EXPECT_EQ(sem.Wait(200, &watch, &error), PlatWaitResult::kTimedOut);
  int64_t killedAt = 0;
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    killedAt = NowMs();
    // The kernel drops the helper's lock when the process ends, without any action by the helper,
    // and that is what the waiting side notices.
    KillProcess(*helper);
  });
  PlatWaitResult got = sem.Wait(10000, &watch, &error);
  int64_t seenAt = NowMs();
  killer.join();
  EXPECT_EQ(got, PlatWaitResult::kPeerEnded);
  EXPECT_LT(seenAt - killedAt, 1000);
}

// ---------------------------------------------------------------------------
// Processes
// ---------------------------------------------------------------------------

TEST_F(PlatIpcTest, SpawnedProcessIsDetachedWithOnlyItsOwnDescriptors) {
  PlatSemaphore ack;
  MakeSemaphore("detach.ack", 1, &ack);
  setenv("SEMHELPER_ACK", "detach.ack", 1);
  // A descriptor without close-on-exec must not reach the child.
  int leaky = open("/dev/null", O_RDONLY);
  // Below 3 it would be one of the standard descriptors, which the child has anyway, and the check
  // of the child's descriptors would prove nothing.
  ASSERT_GE(leaky, 3);
  std::string log = mTempDir + "/helper.log";
  PlatProcess* helper = Spawn("sleep", log.c_str());
  close(leaky);
  ASSERT_NE(helper, nullptr);
  // After the acknowledgement the helper program itself is running, so what is read from /proc
  // below describes it and not a stage of the spawn.
  ASSERT_TRUE(AwaitAck(&ack, helper));
  int32_t pid = helper->Pid();
  EXPECT_FALSE(helper->HasEnded());
  EXPECT_TRUE(PlatProcessAlive(pid));

  std::vector<std::string> fields = StatFields(pid);
  ASSERT_GE(fields.size(), 4u);
  EXPECT_EQ(fields[3], std::to_string(pid));  // leads a session of its own
  EXPECT_NE(fields[3], std::to_string(getsid(0)));

  std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  std::set<std::string> fds;
  DIR* dir = opendir(fdDir.c_str());
  ASSERT_NE(dir, nullptr);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') fds.insert(entry->d_name);
  }
  closedir(dir);
  // An exact set, so the leaked descriptor would show here as a fourth entry, and so would one
  // kept for the semaphore that the helper opened to acknowledge.
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
  char target[4096];
  for (const char* fd : {"0", "1"}) {
    ssize_t n = readlink((fdDir + "/" + fd).c_str(), target, sizeof target - 1);
    ASSERT_GT(n, 0);
    // readlink does not terminate the text, which is why one byte of the buffer was held back.
    target[n] = '\0';
    EXPECT_STREQ(target, "/dev/null") << fd;
  }
  ssize_t n = readlink((fdDir + "/2").c_str(), target, sizeof target - 1);
  ASSERT_GT(n, 0);
  target[n] = '\0';
  EXPECT_EQ(std::string(target), log);
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_GT(st.st_size, 0);
}

// After its end a spawned process is reaped: /proc/<pid> goes away (or at
// least never stays in state Z).
void ExpectReaped(int32_t pid) {
  int64_t start = NowMs();
  std::vector<std::string> fields = StatFields(pid);
  // The end of a process can be seen a moment before it is reaped, so a zombie is tolerated for up
  // to three seconds. The loop stops as soon as the entry is gone or shows another state.
  while (!fields.empty() && fields[0] == "Z" && NowMs() - start < 3000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fields = StatFields(pid);
  }
  EXPECT_TRUE(fields.empty() || fields[0] != "Z") << "zombie " << pid;
  EXPECT_FALSE(PlatProcessAlive(pid));
}

TEST_F(PlatIpcTest, SpawnedProcessLeavesNoZombie) {
  std::string log = mTempDir + "/exit.log";
  PlatProcess* helper = Spawn("exit", log.c_str());
  ASSERT_NE(helper, nullptr);
  uint32_t error = 0;
  ASSERT_EQ(helper->WaitEnd(5000, &error), 1);
  EXPECT_TRUE(helper->HasEnded());
  ExpectReaped(helper->Pid());

  // The first helper ended by itself; this second round ends one by a signal, since both ways have
  // to be reaped.
  PlatSemaphore ack;
  MakeSemaphore("zombie.ack", 1, &ack);
  setenv("SEMHELPER_ACK", "zombie.ack", 1);
  PlatProcess* sleeper = Spawn("sleep");
  ASSERT_NE(sleeper, nullptr);
  ASSERT_TRUE(AwaitAck(&ack, sleeper));
  // A result of 0 means that the time ran out with the process still running, and 1 that it has
  // ended.
  EXPECT_EQ(sleeper->WaitEnd(50, &error), 0);
  KillProcess(*sleeper);
  ASSERT_EQ(sleeper->WaitEnd(5000, &error), 1);
  ExpectReaped(sleeper->Pid());
}

TEST_F(PlatIpcTest, SpawnErrorsMapToWindowsNumbers) {
  std::string plain = mTempDir + "/plain";
  std::string garbage = mTempDir + "/garbage";
  int fd = open(plain.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "text\n", 5), 5);
  close(fd);
  fd = open(garbage.c_str(), O_WRONLY | O_CREAT, 0755);
  ASSERT_GE(fd, 0);
  const char junk[] = "\x01\x02\x03 not a program \xFF\xFE";
  ASSERT_EQ(write(fd, junk, sizeof junk), static_cast<ssize_t>(sizeof junk));
  close(fd);
  // The mode given to open is reduced by the umask, which could take the execute bits away.
  // Without them the row for garbage content would fail for its permissions and not reach the
  // check of its content.
  ASSERT_EQ(chmod(garbage.c_str(), 0755), 0);
  struct Case {
    const char* label;
    std::string path;
    uint32_t error;
  };
  // The rows separate what is wrong with a path: the last part is missing (2), an earlier part is
  // missing or not a directory (3), the path exists but may not be run (5), or the kernel does not
  // recognise the content as a program (193).
  const Case cases[] = {
      {"missing program", mTempDir + "/nosuch", 2},
      {"missing directory", mTempDir + "/nodir/prog", 3},
      {"file used as directory", plain + "/prog", 3},
      {"not executable", plain, 5},
      {"directory", mTempDir, 5},
      {"garbage content", garbage, 193},
  };
  for (const Case& c : cases) {
    PlatProcess process;
    uint32_t error = 0;
    EXPECT_FALSE(PlatSpawnDetached(c.path.c_str(), nullptr, &process, &error)) << c.label;
    EXPECT_EQ(error, c.error) << c.label;
    // A failed start must not leave the caller with an open handle, not even to a child that lived
    // just long enough to fail.
    EXPECT_FALSE(process.IsOpen()) << c.label;
  }
  PlatProcess process;
  uint32_t error = 0;
  // The program is sound here, but the log cannot be created, and that alone makes the spawn fail
  // with the number for a missing directory.
  EXPECT_FALSE(PlatSpawnDetached(kHelper, (mTempDir + "/nodir/log").c_str(), &process, &error));
  EXPECT_EQ(error, 3u);
  EXPECT_FALSE(PlatSpawnDetached(nullptr, nullptr, &process, &error));
  EXPECT_EQ(error, 87u);
}

TEST_F(PlatIpcTest, ProcessOpenRefusesMissingAndForeignProcesses) {
  PlatProcess self;
  uint32_t error = 0;
  ASSERT_TRUE(self.Open(PlatCurrentPid(), &error)) << error;
  EXPECT_EQ(self.Pid(), static_cast<int32_t>(getpid()));
  EXPECT_GE(self.Descriptor(), 0);
  EXPECT_FALSE(self.HasEnded());
  EXPECT_EQ(self.WaitEnd(0, &error), 0);
  int64_t start = NowMs();
  EXPECT_EQ(self.WaitEnd(100, &error), 0);
  EXPECT_GE(NowMs() - start, 100);
  EXPECT_TRUE(PlatProcessAlive(PlatCurrentPid()));

  PlatProcess moved(std::move(self));
  EXPECT_FALSE(self.IsOpen());
  EXPECT_TRUE(self.HasEnded());  // never open
  EXPECT_TRUE(moved.IsOpen());

  PlatProcess other;
  // Neither 0 nor a negative number names a single process, so both are refused as bad arguments.
  EXPECT_FALSE(other.Open(0, &error));
  EXPECT_EQ(error, 87u);
  EXPECT_FALSE(other.Open(-1, &error));
  EXPECT_EQ(error, 87u);
  EXPECT_FALSE(other.Open(0x7FFFFFF0, &error));  // beyond every pid
  EXPECT_EQ(error, 87u);
  EXPECT_FALSE(PlatProcessAlive(0));
  EXPECT_FALSE(PlatProcessAlive(0x7FFFFFF0));
  // Root may open process 1, so the refusal can be tested only as an ordinary user.
  if (geteuid() != 0) {
    EXPECT_FALSE(other.Open(1, &error));  // init belongs to root
    EXPECT_EQ(error, 5u);
    EXPECT_FALSE(other.IsOpen());
  }
}

// ---------------------------------------------------------------------------
// Lock files
// ---------------------------------------------------------------------------

TEST_F(PlatIpcTest, LockFileHeldWithinOneProcess) {
  uint32_t error = 0;
  EXPECT_FALSE(PlatLockFileHeld("start.lock", &error));  // missing file
  PlatLockFile lock;
  ASSERT_EQ(lock.Acquire("Start.Lock", 0, &error), 1) << error;
  EXPECT_TRUE(lock.IsHeld());
  EXPECT_TRUE(PlatLockFileHeld("start.lock", &error));
  char dir[4096];
  ASSERT_TRUE(PlatIpcRuntimeDir(dir, sizeof dir, &error));
  struct stat st;
  ASSERT_EQ(stat((std::string(dir) + "/start.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  PlatLockFile second;
  // The second object has to be kept out although it belongs to the same process; record locks
  // owned by a process as a whole would let it in. The result is 0 when the lock is held
  // elsewhere, 1 when it was taken and -1 for an error.
  EXPECT_EQ(second.Acquire("start.lock", 0, &error), 0);
  int64_t start = NowMs();
  EXPECT_EQ(second.Acquire("start.lock", 150, &error), 0);
  int64_t elapsed = NowMs() - start;
  EXPECT_GE(elapsed, 150);
  EXPECT_LT(elapsed, 1500);
  EXPECT_FALSE(second.IsHeld());
  EXPECT_EQ(lock.Acquire("other.lock", 0, &error), -1);  // already holds one
  EXPECT_EQ(error, 87u);

  // A timed acquire succeeds once the holder lets go.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    lock.Close();
  });
  EXPECT_EQ(second.Acquire("start.lock", 5000, &error), 1);
  // Has to come before the first lock object is used again further down, because the thread closes
  // that object.
  releaser.join();
  PlatLockFile moved(std::move(second));
  EXPECT_TRUE(moved.IsHeld());
  EXPECT_TRUE(PlatLockFileHeld("start.lock", &error));
  moved.Close();
  EXPECT_FALSE(PlatLockFileHeld("start.lock", &error));

  EXPECT_EQ(lock.Acquire("bad/name", 0, &error), -1);
  EXPECT_EQ(error, 206u);
  // The name becomes a file in the runtime directory, so a name that stands for a directory above
  // it is refused like one with a slash.
  EXPECT_EQ(lock.Acquire("..", 0, &error), -1);
  EXPECT_EQ(error, 206u);
  error = 0;
  EXPECT_TRUE(PlatLockFileHeld("bad/name", &error));  // cannot tell: assume alive
  EXPECT_EQ(error, 206u);
}

TEST_F(PlatIpcTest, LockFileHeldByAnotherProcessFreedWhenItIsKilled) {
  PlatSemaphore ack;
  MakeSemaphore("lock.ack", 1, &ack);
  setenv("SEMHELPER_ACK", "lock.ack", 1);
  setenv("SEMHELPER_LOCK", "driver.live", 1);
  PlatProcess* helper = Spawn("hold");
  ASSERT_NE(helper, nullptr);
  ASSERT_TRUE(AwaitAck(&ack, helper));
  uint32_t error = 0;
  EXPECT_TRUE(PlatLockFileHeld("driver.live", &error));
  PlatLockFile lock;
  EXPECT_EQ(lock.Acquire("driver.live", 0, &error), 0);
  EXPECT_EQ(lock.Acquire("driver.live", 100, &error), 0);
  KillProcess(*helper);
  ASSERT_EQ(helper->WaitEnd(5000, &error), 1);
  // The holder was killed and never unlocked, so this success shows that a lock file left on disk
  // does not block anyone once its holder is gone. The timeout leaves room for the release to take
  // effect.
  EXPECT_EQ(lock.Acquire("driver.live", 2000, &error), 1);
  lock.Close();
  EXPECT_FALSE(PlatLockFileHeld("driver.live", &error));
}

// A shared mutex reports a holder thread that ended without unlocking, and
// the next holder can use it as before; a held mutex times out.
TEST_F(PlatIpcTest, SharedMutexReportsAHolderThatEndedAndTimesOut) {
  bool created = false;
  uint32_t error = 0;
  PlatShm shm;
  // The name is not registered through Object, so the unlink at the end of the test is what
  // removes it.
  ASSERT_TRUE(shm.Open("mutex.shm", 4096, &created, &error)) << error;
  void* at = shm.View();
  ASSERT_TRUE(PlatSharedMutexInit(at));

  std::thread([&] { EXPECT_EQ(PlatSharedMutexLock(at, 1000), PlatLockResult::kLocked); }).join();
  // This result also means that the lock was taken, which is why an unlock follows. After that the
  // mutex is back in order and the next lock reports nothing unusual.
  EXPECT_EQ(PlatSharedMutexLock(at, 1000), PlatLockResult::kOwnerDied);
  PlatSharedMutexUnlock(at);
  EXPECT_EQ(PlatSharedMutexLock(at, 1000), PlatLockResult::kLocked);

  PlatLockResult other = PlatLockResult::kFailed;
  const auto before = std::chrono::steady_clock::now();
  // Tried from another thread, because the main thread is the holder and the test is about a lock
  // held by somebody else.
  std::thread([&] { other = PlatSharedMutexLock(at, 50); }).join();
  EXPECT_EQ(other, PlatLockResult::kTimedOut);
  // The bound lies 10 ms under the timeout, as a margin for the two sides measuring time
  // differently.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(40));
  PlatSharedMutexUnlock(at);
  // One byte past the start of the mapping is a misaligned address for a mutex, and it is refused
  // instead of being used.
  EXPECT_FALSE(PlatSharedMutexInit(static_cast<uint8_t*>(at) + 1));
  shm.Close();
  PlatShmUnlink("mutex.shm");
}

// A lock that only tries (timeout 0) answers at once: held by another
// thread it times out without the thread going to sleep, free it locks, and
// a holder that ended is reported as by a waiting lock.
TEST_F(PlatIpcTest, SharedMutexTryOnlyNeverSleeps) {
  bool created = false;
  uint32_t error = 0;
  PlatShm shm;
  ASSERT_TRUE(shm.Open("trymutex.shm", 4096, &created, &error)) << error;
  void* at = shm.View();
  ASSERT_TRUE(PlatSharedMutexInit(at));

  EXPECT_EQ(PlatSharedMutexLock(at, 0), PlatLockResult::kLocked);
  long slept = -1;
  PlatLockResult last = PlatLockResult::kFailed;
  std::thread([&] {
    // Counts for the calling thread alone, so the readings have to be taken inside it. Voluntary
    // switches rise when a thread gives up the processor to wait; being preempted is counted
    // separately.
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    for (int i = 0; i < 200; ++i) last = PlatSharedMutexLock(at, 0);
    getrusage(RUSAGE_THREAD, &after);
    slept = after.ru_nvcsw - before.ru_nvcsw;
  }).join();
  EXPECT_EQ(last, PlatLockResult::kTimedOut);
  // A try that slept would count 200; none of them waits for anything.
  EXPECT_LT(slept, 20);
  PlatSharedMutexUnlock(at);

  std::thread([&] { EXPECT_EQ(PlatSharedMutexLock(at, 0), PlatLockResult::kLocked); }).join();
  // The try takes the lock as well as reporting the dead holder, so it needs its unlock before the
  // next try can find the mutex in order.
  EXPECT_EQ(PlatSharedMutexLock(at, 0), PlatLockResult::kOwnerDied);
  PlatSharedMutexUnlock(at);
  EXPECT_EQ(PlatSharedMutexLock(at, 0), PlatLockResult::kLocked);
  PlatSharedMutexUnlock(at);
  shm.Close();
  PlatShmUnlink("trymutex.shm");
}

}  // namespace
