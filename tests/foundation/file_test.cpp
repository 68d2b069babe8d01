// Tests of the file layer: opens with sharing modes, reads and seeks,
// byte-range locks between handles and processes, line-wise reading,
// directory search, case-insensitive names and the library's file search.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/file.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tests/foundation/raised.h"

namespace fs = std::filesystem;

namespace {

// Installs an area as the thread's current one for the test's duration.
struct CurrentArea {
  // Library calls find the thread's current area through slot 1, so conditions posted during a
  // test land here and can be inspected.
  CurrentArea() {
    area.Create(20);
    TavSetThreadSlot(1, &area);
  }
  // The slot is cleared before the member area is destroyed, so it does not keep a pointer to a
  // dead object. It is set to null and not to an earlier value, so two of these must not be nested
  // on one thread.
  ~CurrentArea() { TavSetThreadSlot(1, nullptr); }
  // The code and text of the last condition posted (index 0 is the newest).
  TavConditionCode LastCode() const { return area.Count() ? area.Code(0) : 0; }
  // An empty area or a condition without text gives an empty string, which lets callers search the
  // result without a null check.
  std::u16string LastMessage() const {
    const CTavUcStr* m = area.Count() ? area.Message(0) : nullptr;
    return m ? std::u16string(m->Text()) : std::u16string();
  }
  CTavDDA area;
};

// The code `body` raised inside a TRY level, 0 when it raised nothing.
std::u16string U16(const char* ascii) {
  std::u16string s;
  // Each byte is widened on its own, which is right for ASCII only; a byte of a multi-byte
  // character would turn into an unrelated code unit.
  for (; *ascii; ++ascii) s.push_back(static_cast<char16_t>(*ascii));
  return s;
}

std::u16string Text(const CTavUcStr& s) { return s.Text(); }

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `child` in a forked process and answers its exit status (the
// child's answer), or -1 when it did not end normally.
int InChild(const std::function<int()>& child) {
  // Flushing first keeps buffered output from being written twice, once by each process. The child
  // leaves with _exit, so it runs no exit handlers or static destructors and does not go on to the
  // remaining tests.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(child());
  int status = 0;
  // The answer travels as an exit status, of which eight bits arrive, so children return small
  // numbers. A failed expectation in the child would not reach the parent's results, which is why
  // the bodies return codes instead.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The steady clock is used because a change of the system time during a lock wait must not disturb
// the measured duration.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array. Each
    // test gets a directory of its own and cannot see files of another.
    char pattern[] = "/tmp/tavfileXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // Full owner rights are put back on the directory first, so that its contents can be removed.
    // Errors go to ec because a failed cleanup should not throw out of the fixture.
    fs::permissions(dir, fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }
  std::string P(const char* name) const { return (dir / name).string(); }
  fs::path dir;
};

}  // namespace

// --- Opening and sharing -------------------------------------------------------------

TEST_F(FileTest, SharingModesOfTwoHandlesInOneProcess) {
  WriteBytes(dir / "t.dat", "content");
  struct Case {
    const char* name;
    int32_t first;
    int32_t second;
    bool secondOpens;
  } cases[] = {
      {"two shared readers", kTavFileRead, kTavFileRead, true},
      {"shared reader and shared writer", kTavFileRead, kTavFileReadWrite, true},
      {"exclusive after shared", kTavFileRead, kTavFileReadWrite | kTavFileExclusive, false},
      {"shared after exclusive", kTavFileReadWrite | kTavFileExclusive, kTavFileRead, false},
      {"exclusive after exclusive", kTavFileExclusive, kTavFileExclusive, false},
      {"exclusive read-only excludes", kTavFileRead | kTavFileExclusive, kTavFileReadWrite, false},
  };
  for (const Case& c : cases) {
    CurrentArea area;
    // Both files close at the end of each round, so the sharing state of one case does not reach
    // the next. They are declared after the area and thus go before it.
    CTavFile a, b;
    ASSERT_EQ(a.Open(P("t.dat").c_str(), c.first), 1) << c.name;
    // RaisedBy answers the code that was raised, or 0 when the call raised nothing, so one
    // variable covers both outcomes of the table.
    TavConditionCode code = RaisedBy([&] { b.Open(P("t.dat").c_str(), c.second); });
    if (c.secondOpens) {
      EXPECT_EQ(code, 0u) << c.name;
      EXPECT_EQ(b.IsOpen(), 1) << c.name;
    } else {
      EXPECT_EQ(code, kTavErrOsError) << c.name;
      EXPECT_EQ(b.IsOpen(), 0) << c.name;
      EXPECT_EQ(area.LastCode(), kTavErrOsError) << c.name;
      EXPECT_EQ(area.area.Count(), 1) << c.name;  // posted once, with the system's text
      EXPECT_NE(area.LastMessage().find(U16("being used by another process")), std::u16string::npos)
          << c.name;
    }
  }
}

TEST_F(FileTest, ExclusiveOpenRefusedWhileAnotherProcessHasTheFile) {
  WriteBytes(dir / "t.dat", "content");
  {
    // The block closes this handle before the exclusive case begins; were it still open, the
    // exclusive open in the same process would itself be refused.
    CTavFile shared;
    ASSERT_EQ(shared.Open(P("t.dat").c_str(), kTavFileRead), 1);
    // The sharing rules have to hold across processes, not just inside the library's own records.
    // The child reports 0 when its open raised the expected code.
    int answer = InChild([&] {
      CTavFile f;
      return RaisedBy([&] { f.Open(P("t.dat").c_str(), kTavFileReadWrite | kTavFileExclusive); }) ==
                     kTavErrOsError
                 ? 0
                 : 1;
    });
    EXPECT_EQ(answer, 0);
  }
  {
    CTavFile exclusive;
    ASSERT_EQ(exclusive.Open(P("t.dat").c_str(), kTavFileReadWrite | kTavFileExclusive), 1);
    int answer = InChild([&] {
      CTavFile f;
      return RaisedBy([&] { f.Open(P("t.dat").c_str(), kTavFileRead); }) == kTavErrOsError ? 0 : 1;
    });
    EXPECT_EQ(answer, 0);
  }
  // Nobody holds it any more: an exclusive open succeeds in a child.
  int answer = InChild([&] {
    CTavFile f;
    return f.Open(P("t.dat").c_str(), kTavFileExclusive) == 1 ? 0 : 1;
  });
  EXPECT_EQ(answer, 0);
}

TEST_F(FileTest, CreateReplacesContentsOnlyWhenSharingAllows) {
  WriteBytes(dir / "t.dat", "old contents");
  {
    CTavFile holder;
    ASSERT_EQ(holder.Open(P("t.dat").c_str(), kTavFileReadWrite | kTavFileExclusive), 1);
    CTavFile creator;
    EXPECT_EQ(RaisedBy([&] { creator.Open(P("t.dat").c_str(), kTavFileReadWrite | kTavFileCreate); }),
              kTavErrOsError);
    // The refused create must leave the contents alone, so the sharing check has to come before
    // the file is emptied. Truncating as part of the open would destroy the data and only then
    // report the conflict.
    EXPECT_EQ(ReadBytes(dir / "t.dat"), "old contents");
  }
  CTavFile creator;
  ASSERT_EQ(creator.Open(P("t.dat").c_str(), kTavFileReadWrite | kTavFileCreate), 1);
  EXPECT_EQ(creator.Size(), 0);
}

TEST_F(FileTest, CreateNewRefusesAnExistingFileInAnyCaseAndLeavesItUnchanged) {
  CTavFile made;
  ASSERT_EQ(made.Open(P("n.dat").c_str(), kTavFileReadWrite | kTavFileCreateNew), 1);
  ASSERT_EQ(made.Write("new", 3), 1);
  made.Close();
  // The name on disk is in upper case and the attempt below uses lower case. A plain exclusive
  // create by the system would see no clash on a case-sensitive file system, so the library has to
  // look for the name itself.
  WriteBytes(dir / "UPPER.DAT", "kept");
  for (const char* name : {"n.dat", "upper.dat"}) {
    SCOPED_TRACE(name);
    CTavFile again;
    EXPECT_EQ(RaisedBy([&] { again.Open(P(name).c_str(), kTavFileReadWrite | kTavFileCreateNew); }), kTavErrOsError);
    EXPECT_EQ(again.IsOpen(), 0);
  }
  EXPECT_EQ(ReadBytes(dir / "n.dat"), "new");
  EXPECT_EQ(ReadBytes(dir / "UPPER.DAT"), "kept");
}

TEST_F(FileTest, OpenMisuseAndMissingFiles) {
  CurrentArea area;
  CTavFile f;
  EXPECT_EQ(RaisedBy([&] { f.Open(static_cast<const char*>(nullptr), kTavFileRead); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { f.Open(P("missing.dat").c_str(), kTavFileRead); }), kTavErrOsError);
  EXPECT_NE(area.LastMessage().find(U16("cannot find the file")), std::u16string::npos);
  EXPECT_EQ(f.IsOpen(), 0);
  // A directory is not a file.
  EXPECT_EQ(RaisedBy([&] { f.Open(dir.string().c_str(), kTavFileRead); }), kTavErrOsError);
  WriteBytes(dir / "t.dat", "x");
  ASSERT_EQ(f.Open(P("t.dat").c_str(), kTavFileRead), 1);
  // An object that already holds a file refuses a second open instead of quietly closing the
  // first; callers have to call Close in between.
  EXPECT_EQ(RaisedBy([&] { f.Open(P("t.dat").c_str(), kTavFileRead); }), kTavErrInternal);
  // Without a TRY level the raise answers 0.
  EXPECT_EQ(f.Open(P("t.dat").c_str(), kTavFileRead), 0);
  // Read-only access refuses writes.
  EXPECT_EQ(RaisedBy([&] { f.Write("y", 1); }), kTavErrOsError);
  EXPECT_EQ(ReadBytes(dir / "t.dat"), "x");
}

TEST_F(FileTest, OperationsOnAClosedFileRaiseInternalError) {
  CTavFile f;
  char buffer[4];
  int32_t n = 0;
  int64_t t = 0;
  CTavUcStr line;
  struct Case {
    const char* name;
    // Each call is wrapped so that the table can hold operations with different signatures. They
    // all run on one file that was never opened.
    std::function<void()> call;
    TavConditionCode code;
  } cases[] = {
      {"Read", [&] { f.Read(buffer, 4); }, kTavErrInternal},
      {"ReadSome", [&] { f.ReadSome(buffer, 4, &n); }, kTavErrInternal},
      {"Write", [&] { f.Write(buffer, 4); }, kTavErrInternal},
      {"Seek", [&] { f.Seek(0, kTavSeekEnd); }, kTavErrInternal},
      {"Position", [&] { f.Position(&n); }, kTavErrInternal},
      {"Size", [&] { f.Size(); }, kTavErrInternal},
      {"Truncate", [&] { f.Truncate(0); }, kTavErrInternal},
      {"LastWriteTime", [&] { f.LastWriteTime(&t); }, kTavErrInternal},
      {"Lock", [&] { f.Lock(0, 1); }, kTavErrInternal},
      {"SetLockTimeout", [&] { f.SetLockTimeout(5); }, kTavErrInternal},
      {"ReadLine", [&] { f.ReadLine(&line); }, kTavErrInternal},
      {"WriteLine", [&] { f.WriteLine(CTavUcStr("x")); }, kTavErrInternal},
      {"UnlockRanges", [&] { f.UnlockRanges(nullptr, 1); }, kTavErrBadArguments},
  };
  for (const Case& c : cases) EXPECT_EQ(RaisedBy(c.call), c.code) << c.name;
  // Outside a TRY level the failed call returns, and -1 keeps the failure apart from an empty
  // file's 0. Closing a file that is not open counts as success.
  EXPECT_EQ(f.Size(), -1);
  EXPECT_EQ(f.Close(), 1);
  EXPECT_EQ(f.Descriptor(), -1);
  EXPECT_EQ(f.Name().Length(), 0);
}

TEST_F(FileTest, CloneSharesTheOpenFile) {
  WriteBytes(dir / "t.dat", "abcdef");
  CTavFile original;
  ASSERT_EQ(original.Open(P("t.dat").c_str(), kTavFileRead), 1);
  std::unique_ptr<CTavFile> clone(static_cast<CTavFile*>(original.Clone()));
  ASSERT_EQ(clone->IsOpen(), 1);
  // The clone uses the very same descriptor, so the file has to stay open until the last of the
  // objects lets go. Closing the original below leaves the clone readable from position 0.
  EXPECT_EQ(clone->Descriptor(), original.Descriptor());
  EXPECT_NE(fcntl(original.Descriptor(), F_GETFD) & FD_CLOEXEC, 0);  // never inherited by a program
  original.Close();
  char buffer[3] = {};
  EXPECT_EQ(clone->Read(buffer, 3), 1);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(Text(clone->Name()), U16(P("t.dat").c_str()));
  CTavFile closed;
  std::unique_ptr<CTavFile> closedClone(static_cast<CTavFile*>(closed.Clone()));
  EXPECT_EQ(closedClone->IsOpen(), 0);
}

// --- Reading, writing, seeking -----------------------------------------------------

TEST_F(FileTest, ReadAtTheEndRaisesEofAndAShortReadAnOsError) {
  WriteBytes(dir / "t.dat", "0123456789");
  CurrentArea area;
  CTavFile f;
  ASSERT_EQ(f.Open(P("t.dat").c_str(), kTavFileRead), 1);
  char buffer[10];
  ASSERT_EQ(f.Read(buffer, 10), 1);
  // With nothing left to read the code is end of file. When some bytes remain but too few, it is
  // an operating system error: after the seek to 6, four bytes are left and ten are asked for.
  EXPECT_EQ(RaisedBy([&] { f.Read(buffer, 10); }), kTavErrEof);
  ASSERT_EQ(f.Seek(6), 1);
  EXPECT_EQ(RaisedBy([&] { f.Read(buffer, 10); }), kTavErrOsError);
  EXPECT_EQ(area.LastCode(), kTavErrOsError);
  EXPECT_NE(area.LastMessage().find(U16("reached end of file")), std::u16string::npos);
  int32_t count = -1;
  // Two bytes remain from position 8, so ReadSome answers 1 with a count of 2, then 1 with a count
  // of 0. The end is reported through the count and not by a raise, unlike Read.
  ASSERT_EQ(f.Seek(8), 1);
  EXPECT_EQ(f.ReadSome(buffer, 10, &count), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(f.ReadSome(buffer, 10, &count), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(RaisedBy([&] { f.Read(nullptr, 1); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { f.Read(buffer, -1); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { f.ReadSome(buffer, 1, nullptr); }), kTavErrBadArguments);
}

// The origins are numbered differently from lseek, where 1 is the current position and 2 the end.
// Passing the number straight through to the system would swap the two.
TEST_F(FileTest, SeekOriginOneIsTheEnd) {
  WriteBytes(dir / "t.dat", "0123456789");
  CTavFile f;
  ASSERT_EQ(f.Open(P("t.dat").c_str(), kTavFileRead), 1);
  int32_t position = -1;
  struct Case {
    const char* name;
    int32_t offset;
    int32_t origin;
    int32_t expected;
  } cases[] = {
      {"origin 1 offset 0 is the end", 0, kTavSeekEnd, 10},
      {"origin 1 back from the end", -3, kTavSeekEnd, 7},
      {"origin 0 from the start", 4, kTavSeekStart, 4},
      {"origin 2 from the current position", 2, kTavSeekCurrent, 6},
      {"beyond the end is allowed", 5, kTavSeekEnd, 15},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(f.Seek(c.offset, c.origin), 1) << c.name;
    ASSERT_EQ(f.Position(&position), 1) << c.name;
    EXPECT_EQ(position, c.expected) << c.name;
  }
  EXPECT_EQ(RaisedBy([&] { f.Seek(0, 3); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { f.Seek(-1, kTavSeekStart); }), kTavErrOsError);
  EXPECT_EQ(RaisedBy([&] { f.Position(nullptr); }), kTavErrBadArguments);
  ASSERT_EQ(f.Position(&position), 1);
  EXPECT_EQ(position, 15);  // a failed seek leaves the position
}

TEST_F(FileTest, WriteTruncateSizeAndWriteTime) {
  CTavFile f;
  ASSERT_EQ(f.Open(P("w.dat").c_str(), kTavFileReadWrite | kTavFileCreate), 1);
  ASSERT_EQ(f.Write("hello world", 11), 1);
  EXPECT_EQ(f.Size(), 11);
  // Truncating also moves the position: it was 11 after the write and has to be 5 now, so that the
  // next write continues at the new end.
  ASSERT_EQ(f.Truncate(5), 1);
  EXPECT_EQ(f.Size(), 5);
  int32_t position = 0;
  ASSERT_EQ(f.Position(&position), 1);
  EXPECT_EQ(position, 5);
  EXPECT_EQ(RaisedBy([&] { f.Truncate(-1); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { f.Write(nullptr, 1); }), kTavErrBadArguments);
  EXPECT_EQ(ReadBytes(dir / "w.dat"), "hello");
  int64_t t = 0;
  ASSERT_EQ(f.LastWriteTime(&t), 1);
  struct stat st;
  ASSERT_EQ(stat(P("w.dat").c_str(), &st), 0);
  // The library's time counts units of 100 nanoseconds: whole seconds are shifted by a fixed
  // offset and multiplied by 10000000, and the nanoseconds are divided by 100. Half a second,
  // 500000000 ns, adds 5000000.
  int64_t expected = (static_cast<int64_t>(st.st_mtim.tv_sec) + 11644473600LL) * 10000000LL +
                     st.st_mtim.tv_nsec / 100;
  EXPECT_EQ(t, expected);
  // The null pointer gives the internal error here, while the function TavFileWriteTime answers
  // bad arguments for the same mistake.
  EXPECT_EQ(RaisedBy([&] { f.LastWriteTime(nullptr); }), kTavErrInternal);
}

// --- Byte-range locks --------------------------------------------------------------

TEST_F(FileTest, LockHeldByAnotherHandleTimesOutAfterItsTimeout) {
  WriteBytes(dir / "t.dat", std::string(100, 'x'));
  CTavFile a, b;
  ASSERT_EQ(a.Open(P("t.dat").c_str(), kTavFileReadWrite), 1);
  ASSERT_EQ(b.Open(P("t.dat").c_str(), kTavFileReadWrite), 1);
  // The second argument is a length, so this covers bytes 10 to 19. The attempt at byte 15 falls
  // inside, while the one at 20 begins right after the range.
  ASSERT_EQ(a.Lock(10, 10), 1);
  ASSERT_EQ(b.SetLockTimeout(1), 1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RaisedBy([&] { b.Lock(15, 1); }), kTavErrLockTimeout);
  double seconds = SecondsSince(start);
  // The lower bound shows that the lock really waited for its full timeout; the upper one leaves
  // two seconds of slack for a slow machine but catches a wait of the default 30.
  EXPECT_GE(seconds, 1.0);
  EXPECT_LT(seconds, 3.0);
  // Ranges that do not overlap are independent; an unlocked range is free.
  EXPECT_EQ(b.Lock(20, 5), 1);
  ASSERT_EQ(a.Unlock(10, 10), 1);
  EXPECT_EQ(b.Lock(10, 10), 1);
}

TEST_F(FileTest, SharedLocksShareAndExcludeTheExclusiveSide) {
  WriteBytes(dir / "t.dat", std::string(100, 'x'));
  CTavFile a, b, c;
  for (CTavFile* f : {&a, &b, &c}) {
    ASSERT_EQ(f->Open(P("t.dat").c_str(), kTavFileReadWrite), 1);
    // A timeout of one second keeps the refused locks short; each of them waits its time out
    // before it raises.
    ASSERT_EQ(f->SetLockTimeout(1), 1);
  }
  ASSERT_EQ(a.LockShared(40, 1), 1);
  EXPECT_EQ(b.LockShared(40, 1), 1);  // shared holders do not exclude each other
  EXPECT_EQ(RaisedBy([&] { c.Lock(40, 1); }), kTavErrLockTimeout);
  // Both shared holders have to let go before the exclusive lock can succeed. The second half then
  // runs the other way, with the exclusive holder keeping a shared one out.
  ASSERT_EQ(a.Unlock(40, 1), 1);
  ASSERT_EQ(b.Unlock(40, 1), 1);
  ASSERT_EQ(c.Lock(40, 1), 1);
  EXPECT_EQ(RaisedBy([&] { a.LockShared(40, 1); }), kTavErrLockTimeout);
  ASSERT_EQ(c.Unlock(40, 1), 1);
  EXPECT_EQ(a.LockShared(40, 1), 1);
}

TEST_F(FileTest, LockHeldByAnotherProcessTimesOutAfterItsTimeout) {
  WriteBytes(dir / "t.dat", std::string(100, 'x'));
  CTavFile a;
  ASSERT_EQ(a.Open(P("t.dat").c_str(), kTavFileReadWrite), 1);
  ASSERT_EQ(a.Lock(0, 50), 1);
  // The child answers 0 for a timed-out lock within the expected time, 2 for
  // the wrong code, 3 for the wrong duration.
  int answer = InChild([&] {
    CTavFile b;
    // Two more answers are used besides those listed above: 4 when the file could not be opened,
    // and 5 when the free range was refused.
    if (b.Open(P("t.dat").c_str(), kTavFileReadWrite) != 1) return 4;
    b.SetLockTimeout(1);
    auto start = std::chrono::steady_clock::now();
    // The parent holds bytes 0 to 49 and this asks for 49 and 50, so a single shared byte is
    // enough to block it. The lock from 50 onwards touches nothing that is held.
    if (RaisedBy([&] { b.Lock(49, 2); }) != kTavErrLockTimeout) return 2;
    double seconds = SecondsSince(start);
    if (seconds < 1.0 || seconds >= 3.0) return 3;
    return b.Lock(50, 10) == 1 ? 0 : 5;
  });
  EXPECT_EQ(answer, 0);
  // Once the holder lets go, another process gets the range at once.
  a.Close();
  answer = InChild([&] {
    CTavFile b;
    if (b.Open(P("t.dat").c_str(), kTavFileReadWrite) != 1) return 4;
    b.SetLockTimeout(1);
    return b.Lock(0, 50) == 1 ? 0 : 1;
  });
  EXPECT_EQ(answer, 0);
}

TEST_F(FileTest, TheSameHandleLockingAHeldRangeAgainFails) {
  WriteBytes(dir / "t.dat", std::string(100, 'x'));
  CTavFile a;
  // The file is open for reading only, yet exclusive locks on it are expected to work; the lock
  // type does not depend on the right to write.
  ASSERT_EQ(a.Open(P("t.dat").c_str(), kTavFileRead), 1);
  ASSERT_EQ(a.SetLockTimeout(1), 1);
  ASSERT_EQ(a.Lock(10, 10), 1);
  struct Case {
    const char* name;
    int32_t offset;
    int32_t length;
    bool locks;
  } cases[] = {
      {"the same range", 10, 10, false},
      {"overlapping its end", 19, 5, false},
      {"inside it", 12, 2, false},
      {"adjacent after", 20, 5, true},
      {"adjacent before", 5, 5, true},
  };
  for (const Case& c : cases) {
    TavConditionCode code = RaisedBy([&] { a.Lock(c.offset, c.length); });
    EXPECT_EQ(code, c.locks ? 0u : kTavErrLockTimeout) << c.name;
  }
  // A clone shares the handle and its locks.
  std::unique_ptr<CTavFile> clone(static_cast<CTavFile*>(a.Clone()));
  EXPECT_EQ(RaisedBy([&] { clone->Lock(10, 1); }), kTavErrLockTimeout);
  // Unlocking only a part of a range releases nothing.
  ASSERT_EQ(a.Unlock(10, 5), 1);
  EXPECT_EQ(RaisedBy([&] { a.Lock(10, 1); }), kTavErrLockTimeout);
  // These are exactly the three ranges held by now, 10 to 19, 20 to 24 and 5 to 9. Once they are
  // released, one lock over bytes 5 to 24 can take their place.
  TavFileRange ranges[] = {{10, 10}, {20, 5}, {5, 5}};
  ASSERT_EQ(a.UnlockRanges(ranges, 3), 1);
  EXPECT_EQ(a.Lock(5, 20), 1);
  EXPECT_EQ(RaisedBy([&] { a.UnlockRanges(ranges, 0); }), kTavErrBadArguments);
}

TEST_F(FileTest, LockArgumentsAndLockHere) {
  WriteBytes(dir / "t.dat", std::string(100, 'x'));
  CTavFile f;
  ASSERT_EQ(f.Open(P("t.dat").c_str(), kTavFileReadWrite), 1);
  struct Case {
    const char* name;
    int32_t offset;
    int32_t length;
  } bad[] = {{"offset -1", -1, 1}, {"length 0", 0, 0}, {"length -1", 0, -1}};
  for (const Case& c : bad) {
    EXPECT_EQ(RaisedBy([&] { f.Lock(c.offset, c.length); }), kTavErrBadArguments) << c.name;
    EXPECT_EQ(RaisedBy([&] { f.Unlock(c.offset, c.length); }), kTavErrBadArguments) << c.name;
  }
  // Offsets are unsigned 32-bit values: a lock far beyond 2 GB works.
  EXPECT_EQ(f.Lock(static_cast<int32_t>(0xFFFFFFF0u), 8), 1);
  ASSERT_EQ(f.Seek(40), 1);
  // LockHere takes its start from the file position, so after the seek it covers bytes 40 to 43.
  // The second handle is refused at 43 and gets 44.
  ASSERT_EQ(f.LockHere(4), 1);
  CTavFile g;
  ASSERT_EQ(g.Open(P("t.dat").c_str(), kTavFileReadWrite), 1);
  g.SetLockTimeout(1);
  EXPECT_EQ(RaisedBy([&] { g.Lock(43, 1); }), kTavErrLockTimeout);
  EXPECT_EQ(g.Lock(44, 1), 1);
}

TEST_F(FileTest, SetLockTimeoutClampsToOneThroughSixHundredSeconds) {
  WriteBytes(dir / "t.dat", "x");
  CTavFile f;
  ASSERT_EQ(f.Open(P("t.dat").c_str(), kTavFileRead), 1);
  // A newly opened file waits 30 seconds for a lock, which is why the lock tests set a shorter
  // time before they expect a timeout.
  EXPECT_EQ(f.LockTimeout(), 30);
  struct Case {
    const char* name;
    int32_t seconds;
    int32_t stored;
  } cases[] = {{"zero", 0, 1}, {"negative", -5, 1}, {"one", 1, 1}, {"in range", 45, 45},
               {"maximum", 600, 600}, {"above", 1000, 600}};
  for (const Case& c : cases) {
    ASSERT_EQ(f.SetLockTimeout(c.seconds), 1) << c.name;
    EXPECT_EQ(f.LockTimeout(), c.stored) << c.name;
  }
}

// --- Lines ---------------------------------------------------------------------------

TEST_F(FileTest, ReadLineSplitsAtRunsOfLineBreaks) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF CR LF between lines", "a\r\n\r\nb", {"a", "b"}},
      {"Ctrl-Z at the end", "a\r\nb\x1A", {"a", "b"}},
      {"Ctrl-Z after the last break", "a\r\n\x1A", {"a"}},
      {"blank first line", "\r\nfirst", {"", "first"}},
      {"final line break", "one\ntwo\n", {"one", "two"}},
      {"lone CRs", "x\ry\rz", {"x", "y", "z"}},
      {"single line without break", "only", {"only"}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    WriteBytes(dir / "l.txt", c.bytes);
    CTavFile f;
    ASSERT_EQ(f.Open(P("l.txt").c_str(), kTavFileRead), 1) << c.name;
    std::vector<std::string> lines;
    // The starting text makes the empty file a real test: its first read fails at once, and the
    // line must have been emptied all the same.
    CTavUcStr line("sentinel");
    while (RaisedBy([&] { f.ReadLine(&line); }) == 0) {
      std::string s;
      for (const char16_t* p = line.Text(); *p; ++p) s.push_back(static_cast<char>(*p));
      lines.push_back(s);
      // The limit ends the test if ReadLine stops reporting the end of the file; without it the
      // loop would run forever.
      ASSERT_LT(lines.size(), 10u) << c.name;
    }
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(line.Length(), 0) << c.name;  // emptied at the end
    // Reading on after the end keeps raising the same code, so a caller may ask again without
    // getting stale text.
    EXPECT_EQ(RaisedBy([&] { f.ReadLine(&line); }), kTavErrEof) << c.name;
  }
  CTavFile f;
  WriteBytes(dir / "l.txt", "x");
  ASSERT_EQ(f.Open(P("l.txt").c_str(), kTavFileRead), 1);
  EXPECT_EQ(RaisedBy([&] { f.ReadLine(nullptr); }), kTavErrBadArguments);
}

TEST_F(FileTest, WriteLineEndsEachLineWithCrLf) {
  {
    // The block closes the file before its bytes are compared and before it is opened again for
    // reading.
    CTavFile f;
    ASSERT_EQ(f.Open(P("w.txt").c_str(), kTavFileReadWrite | kTavFileCreate), 1);
    ASSERT_EQ(f.WriteLine(CTavUcStr("first")), 1);
    ASSERT_EQ(f.WriteLine(CTavUcStr()), 1);
    ASSERT_EQ(f.WriteLine(CTavUcStr(u"caf\u00e9")), 1);  // not in "ascii": escaped
  }
  // The empty string leaves a bare CR LF, and the accented letter is written as the seven
  // characters \U+00E9. Reading turns the escape back into the letter, but the blank line is lost,
  // so a round trip does not keep empty lines.
  EXPECT_EQ(ReadBytes(dir / "w.txt"), "first\r\n\r\ncaf\\U+00E9\r\n");
  CTavFile f;
  ASSERT_EQ(f.Open(P("w.txt").c_str(), kTavFileRead), 1);
  CTavUcStr line;
  ASSERT_EQ(f.ReadLine(&line), 1);
  EXPECT_EQ(Text(line), u"first");
  ASSERT_EQ(f.ReadLine(&line), 1);  // the blank line is part of the break run
  EXPECT_EQ(Text(line), u"caf\u00e9");
}

// --- Directory search ----------------------------------------------------------------

TEST_F(FileTest, DirSearchYieldsFilesAndDirectoriesOfAnExtension) {
  WriteBytes(dir / "T1.DBF", "");
  WriteBytes(dir / "A.B.DBF", "");
  WriteBytes(dir / "notes.txt", "");
  WriteBytes(dir / "plain", "");
  fs::create_directory(dir / "S.DBF");
  CTavDirSearch search;
  CTavUcStr out;
  // A search that has not begun raises instead of answering 0, so it cannot be mistaken for one
  // that found nothing. After End the same applies.
  EXPECT_EQ(RaisedBy([&] { search.NextFile(&out); }), kTavErrBadArguments);
  ASSERT_EQ(search.Begin(CTavUcStr(dir.string().c_str()), CTavUcStr("DBF")), 1);
  // The names go into a set because a directory lists its entries in no fixed order.
  std::set<std::u16string> files;
  while (search.NextFile(&out)) files.insert(Text(out));
  // Only the last extension is cut off, so A.B.DBF comes out as A.B. The directory S.DBF matches
  // the extension as well but is passed over by NextFile.
  EXPECT_EQ(files, (std::set<std::u16string>{u"T1", u"A.B"}));
  EXPECT_EQ(out.Length(), 0);
  EXPECT_EQ(search.NextFile(&out), 0);

  // A new Begin is allowed without End after the last search. The trailing slash and the
  // lower-case extension must make no difference to what is found.
  ASSERT_EQ(search.Begin(CTavUcStr((dir.string() + "/").c_str()), CTavUcStr("dbf")), 1);
  std::set<std::u16string> dirs;
  while (search.NextDirectory(&out)) dirs.insert(Text(out));
  // Directories keep their extension, unlike files; a caller that joins the result to a path has
  // to know which of the two calls gave it.
  EXPECT_EQ(dirs, (std::set<std::u16string>{u"S.DBF"}));
  EXPECT_EQ(RaisedBy([&] { search.NextDirectory(nullptr); }), kTavErrBadArguments);
  EXPECT_EQ(search.End(), 1);
  EXPECT_EQ(RaisedBy([&] { search.NextDirectory(&out); }), kTavErrBadArguments);

  ASSERT_EQ(search.Begin(CTavUcStr(dir.string().c_str()), CTavUcStr("")), 1);
  files.clear();
  while (search.NextFile(&out)) files.insert(Text(out));
  EXPECT_EQ(files, (std::set<std::u16string>{u"plain"}));

  CurrentArea area;
  EXPECT_EQ(RaisedBy([&] { search.Begin(CTavUcStr(P("missing").c_str()), CTavUcStr("DBF")); }),
            kTavErrOsError);
  EXPECT_EQ(area.LastCode(), kTavErrOsError);
}

// --- Names ---------------------------------------------------------------------------

TEST_F(FileTest, NamesAreFoundWithoutRegardToCaseAndCreatedInLowerCase) {
  fs::create_directory(dir / "Sub");
  WriteBytes(dir / "Sub" / "Data.DBF", "payload");
  struct Case {
    // The three spellings vary the directory part as well as the file name, so each component of
    // the path has to be matched without regard to case.
    const char* name;
    const char* path;
  } cases[] = {{"exact", "Sub/Data.DBF"}, {"upper", "SUB/DATA.DBF"}, {"lower", "sub/data.dbf"}};
  for (const Case& c : cases) {
    CTavFile f;
    ASSERT_EQ(f.Open(P(c.path).c_str(), kTavFileRead), 1) << c.name;
    char buffer[7];
    ASSERT_EQ(f.Read(buffer, 7), 1) << c.name;
    EXPECT_EQ(std::string(buffer, 7), "payload") << c.name;
    EXPECT_EQ(TavFileExists(CTavUcStr(P(c.path).c_str())), 1) << c.name;
  }
  {
    CTavFile f;
    // Two rules meet here: the existing directory Sub is found under another case and keeps its
    // name, while the new last component is turned into lower case.
    ASSERT_EQ(f.Open(P("SUB/New.TXT").c_str(), kTavFileReadWrite | kTavFileCreate), 1);
    ASSERT_EQ(f.Write("n", 1), 1);
  }
  EXPECT_TRUE(fs::exists(dir / "Sub" / "new.txt"));
  EXPECT_FALSE(fs::exists(dir / "Sub" / "New.TXT"));
  // Creating an existing name in another case replaces that file.
  {
    CTavFile f;
    ASSERT_EQ(f.Open(P("sub/DATA.dbf").c_str(), kTavFileReadWrite | kTavFileCreate), 1);
  }
  // The existing file was emptied under its own spelling. Turning the name into lower case before
  // looking for it would have made a second file beside it.
  EXPECT_EQ(fs::file_size(dir / "Sub" / "Data.DBF"), 0u);
  EXPECT_FALSE(fs::exists(dir / "Sub" / "data.dbf"));
}

TEST_F(FileTest, PathsThatDoNotFitAreRefused) {
  // A name of 5000 characters is beyond what Linux accepts for a single component or a whole path.
  // Each function reports it in its own way: opening and deleting raise an OS error, the lookups
  // answer 0, and the full path is not found.
  std::string longName = dir.string() + "/" + std::string(5000, 'a');
  CurrentArea area;
  CTavFile f;
  EXPECT_EQ(RaisedBy([&] { f.Open(longName.c_str(), kTavFileReadWrite | kTavFileCreate); }), kTavErrOsError);
  EXPECT_NE(area.LastMessage().find(U16("too long")), std::u16string::npos);
  EXPECT_EQ(TavFileExists(CTavUcStr(longName.c_str())), 0);
  char out[64];
  EXPECT_EQ(TavSearchFile(longName.c_str(), out, sizeof out), 0);
  EXPECT_EQ(RaisedBy([&] { TavDeleteFile(CTavUcStr(longName.c_str())); }), kTavErrOsError);
  CTavUcStr full;
  EXPECT_EQ(RaisedBy([&] { TavFullPath(CTavUcStr(longName.c_str()), &full); }), kTavErrPathNotFound);
  // A found file whose path does not fit the caller's buffer is refused, not cut.
  WriteBytes(dir / "found.dat", "");
  char small[8];
  memset(small, 'z', sizeof small);
  // Cutting the path to the buffer could name a different file, so the search reports failure
  // instead; the same call with a large buffer succeeds.
  EXPECT_EQ(TavSearchFile(P("found.dat").c_str(), small, sizeof small), 0);
  char big[4096];
  EXPECT_EQ(TavSearchFile(P("found.dat").c_str(), big, sizeof big), 1);
  EXPECT_EQ(std::string(big), P("found.dat"));
}

TEST_F(FileTest, FullPathOfADirectoryEndsInASlash) {
  fs::create_directory(dir / "DATA");
  WriteBytes(dir / "DATA" / "f.dbf", "");
  CTavUcStr out;
  ASSERT_EQ(TavFullPath(CTavUcStr(P("DATA").c_str()), &out), 1);
  // The expected paths start from the canonical directory, because the temporary directory may be
  // reached through a symbolic link, which the full path resolves.
  std::string real = fs::canonical(dir).string();
  EXPECT_EQ(Text(out), U16((real + "/DATA/").c_str()));
  ASSERT_EQ(TavFullPath(CTavUcStr(P("data/./F.DBF").c_str()), &out), 1);
  // The result has the spelling found on disk and not the one passed in: "data/./F.DBF" becomes
  // "DATA/f.dbf". A file gets no slash at its end.
  EXPECT_EQ(Text(out), U16((real + "/DATA/f.dbf").c_str()));
  EXPECT_EQ(RaisedBy([&] { TavFullPath(CTavUcStr(P("nothing").c_str()), &out); }), kTavErrPathNotFound);
  EXPECT_EQ(RaisedBy([&] { TavFullPath(CTavUcStr(), &out); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { TavFullPath(CTavUcStr("x"), nullptr); }), kTavErrBadArguments);
}

TEST_F(FileTest, AbsolutePathResolvesDotsWithoutTheFileExisting) {
  char out[4096];
  // The path is worked out from its text alone: ".." removes b, "." disappears, and /a/c/d is
  // left. At the root, ".." has nothing to remove and is dropped, and a trailing slash is kept.
  ASSERT_TRUE(TavAbsolutePath(out, "/a/b/../c/./d", sizeof out));
  EXPECT_STREQ(out, "/a/c/d");
  ASSERT_TRUE(TavAbsolutePath(out, "/../x/", sizeof out));
  EXPECT_STREQ(out, "/x/");
  std::string cwd = fs::current_path().string();
  ASSERT_TRUE(TavAbsolutePath(out, "rel/name", sizeof out));
  EXPECT_EQ(std::string(out), cwd + "/rel/name");
  // The text "/a/b" needs five bytes with its terminator, so a buffer of four is refused although
  // the characters alone would fit.
  EXPECT_FALSE(TavAbsolutePath(out, "/a/b", 4));
}

TEST_F(FileTest, RenameDeleteExistsWritableAndWriteTime) {
  WriteBytes(dir / "old.dat", "new contents");
  WriteBytes(dir / "Target.dat", "old target");
  CTavUcStr oldName(P("old.dat").c_str());
  CTavUcStr target(P("TARGET.DAT").c_str());
  EXPECT_EQ(TavFileExists(oldName), 1);
  EXPECT_EQ(TavFileReadable(oldName), 1);
  EXPECT_EQ(TavFileWritable(oldName), 1);
  // A directory counts as existing here, while opening or deleting it as a file is refused.
  EXPECT_EQ(TavFileExists(CTavUcStr(dir.string().c_str())), 1);
  EXPECT_EQ(TavFileExists(CTavUcStr(P("none").c_str())), 0);
  EXPECT_EQ(TavFileWritable(CTavUcStr(P("none").c_str())), 0);

  int64_t t = 0;
  ASSERT_EQ(TavFileWriteTime(oldName, &t), 1);
  struct stat st;
  ASSERT_EQ(stat(P("old.dat").c_str(), &st), 0);
  EXPECT_EQ(t, (static_cast<int64_t>(st.st_mtim.tv_sec) + 11644473600LL) * 10000000LL + st.st_mtim.tv_nsec / 100);
  EXPECT_EQ(RaisedBy([&] { TavFileWriteTime(CTavUcStr(), &t); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { TavFileWriteTime(oldName, nullptr); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { TavFileWriteTime(CTavUcStr(P("none").c_str()), &t); }), kTavErrOsError);

  // Renaming onto an existing name (in another case) replaces that file.
  ASSERT_EQ(TavRenameFile(oldName, target), 1);
  EXPECT_FALSE(fs::exists(dir / "old.dat"));
  EXPECT_EQ(ReadBytes(dir / "Target.dat"), "new contents");
  EXPECT_FALSE(fs::exists(dir / "target.dat"));
  // A new name is created in lower case.
  ASSERT_EQ(TavRenameFile(target, CTavUcStr(P("Moved.DAT").c_str())), 1);
  EXPECT_TRUE(fs::exists(dir / "moved.dat"));
  CurrentArea area;
  // The source was renamed above and no longer exists, so the call has to raise rather than answer
  // success.
  EXPECT_EQ(RaisedBy([&] { TavRenameFile(oldName, target); }), kTavErrOsError);

  fs::permissions(dir / "moved.dat", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(TavFileWritable(CTavUcStr(P("moved.dat").c_str())), 0);
  EXPECT_EQ(TavFileExists(CTavUcStr(P("moved.dat").c_str())), 1);

  ASSERT_EQ(TavDeleteFile(CTavUcStr(P("MOVED.dat").c_str())), 1);
  EXPECT_EQ(TavFileExists(CTavUcStr(P("moved.dat").c_str())), 0);
  EXPECT_EQ(RaisedBy([&] { TavDeleteFile(CTavUcStr(P("moved.dat").c_str())); }), kTavErrOsError);
  EXPECT_NE(area.LastMessage().find(U16("cannot find the file")), std::u16string::npos);
  EXPECT_EQ(RaisedBy([&] { TavDeleteFile(CTavUcStr(dir.string().c_str())); }), kTavErrOsError);
}

// --- The library's file search ---------------------------------------------------------

namespace {

// A temporary tree for the search: a current directory, the configured path,
// the three environment lists and the two fixed directories. Restores the
// current directory, the environment and the settings afterwards.
class SearchTree {
 public:
  explicit SearchTree(const fs::path& root) : mRoot(root) {
    for (const char* d : {"cwd", "path1", "path2", "tav", "vort", "bin", "win", "sys"}) {
      // create_directory does not throw when the directory already exists, and that is needed: the
      // place-by-place test builds a second tree on the same root while the first is still alive.
      fs::create_directory(root / d);
    }
    mOldCwd = fs::current_path();
    fs::current_path(root / "cwd");
    // The order of these calls is fixed, since the destructor pairs the saved values with the
    // names by index, and index 2 is read as PATH just below.
    Save("TAV");
    Save("VORT");
    Save("PATH");
    setenv("TAV", (";" + Dir("tav")).c_str(), 1);  // the empty entry is skipped
    setenv("VORT", Dir("vort").c_str(), 1);
    std::string path = Dir("bin");
    // The old PATH stays behind the test's own directory, so programs can still be found while the
    // tree is in place.
    if (mSaved[2].second) path += ":" + mSaved[2].first;
    setenv("PATH", path.c_str(), 1);
    mSavedSearchPath = TavSearchPath();
    TavSetSearchPath((Dir("path1") + ";;" + Dir("path2")).c_str());
    // One fixed directory is given with a slash at its end and the other without, so that joining
    // a name to either is tested.
    TavSetFixedDirectories(Dir("win").c_str(), (Dir("sys") + "/").c_str());
    char exe[4096];
    // readlink writes no terminator and answers -1 on failure, so the end is set by hand; on
    // failure the string becomes empty and the buffer is not indexed with -1.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = '\0';
    mProgramDir = fs::path(exe).parent_path();
  }
  ~SearchTree() {
    // The working directory is put back first, because the fixture later removes the tree it
    // points into.
    fs::current_path(mOldCwd);
    const char* names[] = {"TAV", "VORT", "PATH"};
    for (int i = 0; i < 3; ++i) {
      // A variable that was not set before is removed and not set to an empty value; to the
      // process those are two different states.
      if (mSaved[i].second) {
        setenv(names[i], mSaved[i].first.c_str(), 1);
      } else {
        unsetenv(names[i]);
      }
    }
    TavSetSearchPath(mSavedSearchPath.c_str());
    TavSetFixedDirectories(nullptr, nullptr);
    // Files placed next to the test program lie outside the fixture's directory, so its cleanup
    // would not reach them; they are removed here one by one.
    for (const fs::path& p : mPlanted) {
      std::error_code ec;
      fs::remove(p, ec);
    }
  }
  std::string Dir(const char* d) const { return (mRoot / d).string(); }
  // Places `name` in the directory `where` ("prog" is the program's own).
  std::string Plant(const std::string& where, const std::string& name) {
    fs::path p = (where == "prog" ? mProgramDir : mRoot / where) / name;
    WriteBytes(p, "");
    mPlanted.push_back(p);
    return p.string();
  }
  const fs::path& ProgramDir() const { return mProgramDir; }

 private:
  // The flag beside the value records whether the variable existed, since an empty string alone
  // cannot tell unset from empty.
  void Save(const char* name) {
    const char* v = getenv(name);
    mSaved.push_back({v ? v : "", v != nullptr});
  }
  fs::path mRoot;
  fs::path mOldCwd;
  std::string mSavedSearchPath;
  fs::path mProgramDir;
  std::vector<std::pair<std::string, bool>> mSaved;
  std::vector<fs::path> mPlanted;
};

// The flag picks the library function to call. A miss becomes the text "<not found>", so hits and
// misses can be compared with the same expectation.
std::string Search(const std::string& name, bool trusted = false) {
  char out[4096];
  int found = trusted ? TavSearchFileTrusted(name.c_str(), out, sizeof out)
                      : TavSearchFile(name.c_str(), out, sizeof out);
  return found ? std::string(out) : std::string("<not found>");
}

}  // namespace

TEST_F(FileTest, SearchTriesEachPlaceInTurn) {
  SearchTree tree(dir);
  // The process number keeps the name unique, which matters because the file is also placed in the
  // program's directory, where parallel runs would meet.
  std::string name = "probe-" + std::to_string(getpid()) + ".dat";
  // The current directory is reported with symbolic links resolved, so the expected path is built
  // from the canonical form and not from the planted one.
  std::string cwd = fs::canonical(dir / "cwd").string();
  struct Case {
    const char* name;
    std::vector<std::string> places;  // where the file is planted
    std::string expected;             // the winning place, "" for not found
  } cases[] = {
      {"current directory before the program's", {"cwd", "prog"}, "cwd"},
      {"program's directory before Path", {"prog", "path1"}, "prog"},
      {"Path in list order", {"path2", "path1"}, "path1"},
      {"Path entry after an empty one, before TAV", {"path2", "tav"}, "path2"},
      {"TAV before VORT", {"tav", "vort"}, "tav"},
      {"VORT before PATH", {"vort", "bin"}, "vort"},
      {"PATH before the Windows directory", {"bin", "win"}, "bin"},
      {"Windows before the System directory", {"win", "sys"}, "win"},
      {"System directory last", {"sys"}, "sys"},
      {"nowhere", {}, ""},
  };
  for (const Case& c : cases) {
    // Each case has a tree of its own, so the files planted for it are gone before the next case.
    // It saves the settings of the outer tree and puts them back, which works because it is always
    // destroyed first.
    SearchTree local(dir);
    std::string expected = "<not found>";
    for (const std::string& place : c.places) {
      std::string planted = local.Plant(place, name);
      // Only the place named as expected sets the answer; the others are decoys later in the
      // search order. When no place matches, the value stays "<not found>".
      if (place == c.expected) {
        if (place == "cwd") {
          expected = cwd + "/" + name;
        } else if (place == "sys") {
          expected = local.Dir("sys") + "/" + name;  // "/" already ends the directory
        } else {
          expected = planted;
        }
      }
    }
    EXPECT_EQ(Search(name), expected) << c.name;
  }
}

TEST_F(FileTest, SearchSkipsDirectoriesAndMatchesCase) {
  SearchTree tree(dir);
  std::string name = "probe-" + std::to_string(getpid()) + ".dat";
  // path1 comes before vort in the search order, so a search that did not check the kind of entry
  // would stop at this directory instead of going on to the planted file.
  fs::create_directory(dir / "path1" / name);  // a directory does not count
  std::string planted = tree.Plant("vort", name);
  EXPECT_EQ(Search(name), planted);
  std::string upper = name;
  for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(Search(upper), planted);
  // An absolute name is only itself.
  EXPECT_EQ(Search(planted), planted);
  EXPECT_EQ(Search("/" + name), "<not found>");
  char dirOut[4096];
  EXPECT_EQ(TavSearchDirList((tree.Dir("tav") + ";" + tree.Dir("vort")).c_str(), name.c_str(), dirOut,
                             sizeof dirOut),
            1);
  EXPECT_EQ(std::string(dirOut), planted);
  // The same name is not found when the list holds just the directory without it, so the helper
  // does not fall back on the other search places.
  EXPECT_EQ(TavSearchDirList(tree.Dir("tav").c_str(), name.c_str(), dirOut, sizeof dirOut), 0);
  EXPECT_EQ(RaisedBy([&] { TavSearchFile(nullptr, dirOut, 10); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { TavSearchFile("x", nullptr, 10); }), kTavErrBadArguments);
  CTavUcStr found;
  ASSERT_EQ(TavFindFile(CTavUcStr(name.c_str()), &found), 1);
  EXPECT_EQ(Text(found), U16(planted.c_str()));
  EXPECT_EQ(TavFindFile(CTavUcStr("no-such-file.nothing"), &found), 0);
  EXPECT_EQ(RaisedBy([&] { TavFindFile(CTavUcStr("x"), nullptr); }), kTavErrBadArguments);
}

TEST_F(FileTest, TrustedSearchDoesNotTryTheCurrentDirectory) {
  SearchTree tree(dir);
  std::string name = "probe-" + std::to_string(getpid()) + ".ini";
  tree.Plant("cwd", name);
  // The file lies in the current directory, which the plain search tries first. The same name must
  // be missed by one search and found by the other.
  EXPECT_EQ(Search(name, true), "<not found>");
  EXPECT_EQ(Search(name, false), fs::canonical(dir / "cwd").string() + "/" + name);
  // Nor through a relative entry of a list.
  setenv("VORT", ".", 1);
  // The entry "." names the current directory in a roundabout way and is skipped in this mode. An
  // absolute entry such as path1 is still used, while the plain search goes on preferring the
  // current directory.
  EXPECT_EQ(Search(name, true), "<not found>");
  std::string planted = tree.Plant("path1", name);
  EXPECT_EQ(Search(name, true), planted);
  EXPECT_EQ(Search(name, false), fs::canonical(dir / "cwd").string() + "/" + name);
}

TEST(FileSettings, SearchPathIsSettable) {
  // The path is copied into a string before it is changed, and put back at the end because the
  // setting is shared with the tests that run later.
  const std::string started = TavSearchPath();  // the Path the library started with
  TavSetSearchPath("/a;/b");
  EXPECT_STREQ(TavSearchPath(), "/a;/b");
  TavSetSearchPath(nullptr);
  // Setting null clears the path, and reading it back gives an empty string and not a null
  // pointer.
  EXPECT_STREQ(TavSearchPath(), "");
  TavSetSearchPath(started.c_str());
}

TEST(FileSettings, FreePtrVectorFreesElementsArrayAndRecord) {
  const int32_t before = TavLiveBlocks();
  TavFreePtrVector(nullptr);
  EXPECT_EQ(TavLiveBlocks(), before);
  for (size_t count : {size_t{0}, size_t{1}, size_t{3}}) {
    SCOPED_TRACE(count);
    auto* vector = static_cast<TavPtrVector*>(TavAlloc(sizeof(TavPtrVector)));
    // The freeing call gets no count, so the array has one slot more than there are items, and
    // that last slot is left as the allocator gave it. Filling it would take away the end of the
    // list.
    vector->mItems = static_cast<void**>(TavAllocArray(count + 1, sizeof(void*)));
    for (size_t i = 0; i < count; ++i) vector->mItems[i] = TavAlloc(16 + i);
    // The expected number is one block for the record, one for the array and one per item: three
    // items make 2 + 3 = 5 above the starting count.
    EXPECT_EQ(TavLiveBlocks(), before + 2 + static_cast<int32_t>(count));
    TavFreePtrVector(vector);
    EXPECT_EQ(TavLiveBlocks(), before);
  }
  // A record without an array frees the record alone.
  auto* bare = static_cast<TavPtrVector*>(TavAlloc(sizeof(TavPtrVector)));
  // mItems is not assigned here, so the call works with the record exactly as TavAlloc returned
  // it, and a single block has to disappear from the count.
  TavFreePtrVector(bare);
  EXPECT_EQ(TavLiveBlocks(), before);
}
