// Library start and stop: the start from the fixture's TAV.INI before main,
// the settings of [TAV], restarts, and every failure code of the start, each
// in a process of its own (the test binary started again with one test).
#include "tav/foundation/libstart.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tav/foundation/charset.h"
#include "tav/foundation/collation.h"
#include "tav/foundation/file.h"
#include "tav/foundation/libmsg.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/ucstr.h"
#include "tav/foundation/wchar.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string Narrow(const CTavUcStr& s) {
  std::string out(size_t(s.MbLength() + 1), '\0');
  out.resize(size_t(s.ToMb(out.data(), int32_t(out.size()))));
  return out;
}

// There is no padding, so 0 gives "0x0" and 0xB013 gives "0xB013", the forms the tests compare
// with. The longest result is ten characters and a terminator.
std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", v);
  return b;
}

// One line that a child prints for the parent to read.
std::string Report() {
  CTavUcStr text;
  // The null default makes a library without its message file answer with its fixed text. The call
  // comes before the states are read because a message can start the library.
  TavLibMessage(1, 279, nullptr, &text);
  // The message goes last because it contains blanks. All other values have none, so Field can end
  // them at the next blank.
  std::string line = "LIBSTART code=" + Hex(TavStartupCode()) + " state=" + std::to_string(TavLibStartState()) +
                     " started=" + std::to_string(TavLibStarterObject().mStarted) + " set=" +
                     TavActiveCharSetName() + " coll=" + TavActiveCollationName() +
                     " debug=" + std::to_string(TavDebugEnabled()) + " memmax=" + std::to_string(TavMemMax()) +
                     " tables=" + std::to_string(TavWideTablesLoaded()) + " msg=" + Narrow(text);
  return line;
}

// A scratch directory removed at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/tav-libstart-XXXXXX";
    mPath = mkdtemp(pattern);
  }
  ~ScratchDir() { fs::remove_all(mPath); }
  const std::string& Path() const { return mPath; }
  std::string File(const std::string& name) const { return mPath + "/" + name; }
  void Write(const std::string& name, const std::string& text) const { std::ofstream(File(name)) << text; }

 private:
  std::string mPath;
};

// A file that cannot be opened gives an empty string and no error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs this test binary with only `test` and the environment `env` (plus
// the child marker), in `dir`; answers the child's LIBSTART line.
std::string RunChild(const std::string& test, const std::map<std::string, std::string>& env,
                     const std::string& dir) {
  // The child's environment is built from nothing, so a TAV or other setting of the parent reaches
  // it only through `env`.
  std::vector<std::string> envText = {"TAV_LIBSTART_CHILD=1", "PATH=/usr/bin:/bin"};
  for (auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The pointers are taken in a second loop, when the list is complete. An append that moves the
  // strings would leave earlier pointers dangling.
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The link gives an absolute path, so the program is found although the child changes its
  // directory first.
  std::string self = fs::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=" + test;
  std::vector<char*> argv = {self.data(), filter.data(), nullptr};

  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The change applies to the child alone; the working directory of the test process stays as it
  // is.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t pid;
  int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to be closed, or the read loop below would never see
  // the end of the output.
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    return "spawn failed";
  }
  std::string out;
  char buf[4096];
  // The output is drained before waitpid. In the other order a child with more output than the
  // pipe holds would block on writing while the parent waits for its exit.
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // The test framework prints its own lines around the report, so the marker is searched for and
  // everything else is dropped.
  size_t at = out.find("LIBSTART ");
  if (at == std::string::npos) return "no report: " + out;
  size_t end = out.find('\n', at);
  std::string line = out.substr(at, end - at);
  // The note lands at the end of the line and so becomes part of the msg field. A child that
  // reports well and then fails is caught by a comparison of that field.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) line += " (child failed)";
  return line;
}

// The field `name` of a report line ("code=0xB013 ..." -> "0xB013").
std::string Field(const std::string& line, const std::string& name) {
  // The blank in front and the equals sign behind make the match exact. Both are skipped
  // afterwards, which is the 2 added to the length of the name.
  size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return "<missing " + name + ">";
  at += name.size() + 2;
  if (name == "msg") return line.substr(at);
  return line.substr(at, line.find(' ', at) - at);
}

bool InChild() { return std::getenv("TAV_LIBSTART_CHILD") != nullptr; }

// Restarts the library in this process from the TAV.INI in `dir`, and
// back from the fixture when it goes out of scope.
class Restart {
 public:
  // The order matters: TAV must point to the new directory before the start reads it, and without
  // the shutdown TavLibStart would just repeat its earlier answer.
  explicit Restart(const std::string& dir) {
    setenv("TAV", dir.c_str(), 1);
    TavLibShutdown();
    mStarted = TavLibStart();
  }
  // Tests declare the Restart after its ScratchDir, so it is destroyed first and the library is
  // back on the fixture before the directory is deleted.
  ~Restart() {
    setenv("TAV", TAV_FIXTURE_DIR, 1);
    TavLibShutdown();
    TavLibStart();
  }
  bool Started() const { return mStarted; }

 private:
  bool mStarted;
};

// Only the text between [TAV] and the next bracket is replaced, so the fixture's other sections
// remain available. The fixture needs a header after [TAV]; without one the last substr would
// throw.
std::string FixtureIniWith(const std::string& tavSection) {
  std::string ini = ReadAll(TAV_FIXTURE_DIR "/TAV.INI");
  size_t at = ini.find("[TAV]");
  size_t end = ini.find('[', at + 1);
  return ini.substr(0, at) + "[TAV]\n" + tavSection + "\n" + ini.substr(end);
}

}  // namespace

// --- The children: each reports the state its start left. ----------------------

TEST(LibStartChild, Report) {
  if (!InChild()) GTEST_SKIP() << "runs as a child of the start tests";
  std::printf("%s\n", Report().c_str());
}

TEST(LibStartChild, ReportAfterStop) {
  if (!InChild()) GTEST_SKIP() << "runs as a child of the start tests";
  TavLibStop();
  bool startedAgain = TavLibStart();
  std::string line = Report();
  // Position 9 is just behind "LIBSTART ", so the line begins "LIBSTART restart=0 key=0 code=".
  // The blanks kept around the new fields are what Field needs to find them and the code after
  // them.
  line.insert(9, "restart=" + std::to_string(startedAgain ? 1 : 0) + " key=" +
                     std::to_string(TavThreadKeyHeld() ? 1 : 0) + " ");
  std::printf("%s\n", line.c_str());
}

// --- In this process ---------------------------------------------------------------

TEST(LibStart, StartedFromTheFixtureBeforeMain) {
  EXPECT_EQ(TavLibStarterObject().mStarted, 1u);
  EXPECT_EQ(TavLibStartState(), 1);
  EXPECT_EQ(TavStartupCode(), 0u);
  ASSERT_NE(TavLibMsgFile(), nullptr);
  EXPECT_EQ(TavLibMsgFile()->IsOpen(), 1);
  EXPECT_EQ(TavWideTablesLoaded(), 1);
  // Without a Names setting the active character set is the one that the message file itself
  // names.
  EXPECT_STREQ(TavActiveCharSetName(), TavLibMsgFile()->CharSetName());
  EXPECT_STREQ(TavActiveCollationName(), "unicode");
  EXPECT_STREQ(TavSearchPath(), TAV_DATA_DIR);
  EXPECT_EQ(TavMemMax(), -1);
  EXPECT_EQ(TavDebugEnabled(), 0);
  EXPECT_TRUE(TavThreadKeyHeld());
}

TEST(LibStart, SecondStartAnswersWithoutReadingTavIniAgain) {
  ScratchDir empty;
  // The directory has no TAV.INI, so a start that read the settings again would fail here.
  setenv("TAV", empty.Path().c_str(), 1);
  EXPECT_TRUE(TavLibStart());
  EXPECT_EQ(TavLibStartState(), 1);
  setenv("TAV", TAV_FIXTURE_DIR, 1);
}

TEST(LibStart, FailedStartIsNotTriedAgainUntilShutdown) {
  ScratchDir empty;
  {
    Restart restart(empty.Path());
    EXPECT_FALSE(restart.Started());
    EXPECT_EQ(TavStartupCode(), 0xB013u);
    // This makes a retry possible in principle, so the refusal on the next line can come only from
    // the remembered failure.
    setenv("TAV", TAV_FIXTURE_DIR, 1);
    EXPECT_FALSE(TavLibStart());  // the fixture would do now, but no retry
    EXPECT_EQ(TavLibStartState(), 0);
    CTavUcStr text;
    TavLibMessage(1, 279, nullptr, &text);
    EXPECT_EQ(Narrow(text), "Cannot find tavloc.xmx and no default message");
    TavLibMessage(1, 279, "fallback", &text);
    EXPECT_EQ(Narrow(text), "fallback");
  }
  // Leaving the block ran the destructor of Restart, whose shutdown cleared the failure and let
  // the fixture start normally.
  EXPECT_EQ(TavLibStartState(), 1);
}

TEST(LibStart, ShutdownUnloadsAndTheNextMessageStartsAgain) {
  TavLibShutdown();
  // -1 means that no start has been tried since the shutdown. It differs from 0, a failed start,
  // in that the next message may start the library.
  EXPECT_EQ(TavLibStartState(), -1);
  EXPECT_EQ(TavLibMsgFile(), nullptr);
  EXPECT_EQ(TavWideTablesLoaded(), 0);
  EXPECT_STREQ(TavActiveCharSetName(), "ascii");
  EXPECT_STREQ(TavActiveCollationName(), "unicode");
  CTavUcStr text;
  TavLibMessage(kTavMsgKindCondition, 1, nullptr, &text);  // starts the library lazily
  EXPECT_EQ(TavLibStartState(), 1);
  EXPECT_NE(TavLibMsgFile(), nullptr);
  EXPECT_EQ(TavWideTablesLoaded(), 1);
}

TEST(LibStart, SettingsOfTheTavSection) {
  struct Case {
    const char* name;
    const char* section;
    int debug;
    int32_t memmax;
    const char* set;
    const char* collation;
  };
  // Debug is switched on by "yes" in any letter case shown, but not by "1" or "on". An empty
  // Memmax counts as not given and leaves -1. A null set stands for the set named by the message
  // file.
  const Case cases[] = {
      {"defaults", "Path=" TAV_DATA_DIR, 0, -1, nullptr, "unicode"},
      {"debug yes", "Path=" TAV_DATA_DIR "\nDebug=yes", 1, -1, nullptr, "unicode"},
      {"debug YES", "Path=" TAV_DATA_DIR "\nDebug=YES", 1, -1, nullptr, "unicode"},
      {"debug 1", "Path=" TAV_DATA_DIR "\nDebug=1", 0, -1, nullptr, "unicode"},
      {"debug on", "Path=" TAV_DATA_DIR "\nDebug=on", 0, -1, nullptr, "unicode"},
      {"empty memmax", "Path=" TAV_DATA_DIR "\nMemmax=", 0, -1, nullptr, "unicode"},
      {"memmax", "Path=" TAV_DATA_DIR "\nMemmax=65536", 0, 65536, nullptr, "unicode"},
      {"names and collation", "Path=" TAV_DATA_DIR "\nNames=cp1252\nCollation=latin_ci", 0, -1, "cp1252",
       "latin_ci"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.Write("TAV.INI", FixtureIniWith(c.section));
    Restart restart(dir.Path());
    ASSERT_TRUE(restart.Started()) << Hex(TavStartupCode());
    EXPECT_EQ(TavDebugEnabled(), c.debug);
    EXPECT_EQ(TavMemMax(), c.memmax);
    EXPECT_STREQ(TavActiveCharSetName(), c.set ? c.set : TavLibMsgFile()->CharSetName());
    EXPECT_STREQ(TavActiveCollationName(), c.collation);
  }
}

TEST(LibStart, TooLongPathIsRefusedNotCut) {
  ScratchDir dir;
  std::string longPath(600, 'x');
  dir.Write("TAV.INI", FixtureIniWith("Path=/" + longPath));
  Restart restart(dir.Path());
  // The cut list would name a directory; without a Path tavloc.xmx is not found.
  EXPECT_FALSE(restart.Started());
  EXPECT_EQ(TavStartupCode(), kTavErrNoTavLoc);
  // The overlong value is dropped as a whole, so the list is empty and not the first part of the
  // 601 characters.
  EXPECT_STREQ(TavSearchPath(), "");
}

// --- Failures, each in a process of its own ------------------------------------------

namespace {

// The fixture's data files copied into `dir`, with tavloc.xmx patched by
// `patch` when given.
void CopyTavLoc(const ScratchDir& dir, uint16_t version = 1) {
  std::string image = ReadAll(TAV_DATA_DIR "/tavloc.xmx");
  if (version != 1) {
    // The container ends before the 12-byte trailer, whose first four bytes
    // give its length; the version is at byte 134 of its header.
    size_t size = image.size();
    // The length is stored with its lowest byte first: the bytes 00 10 00 00 give 4096. Each char
    // goes through uint8_t so that values above 127 do not turn negative, and the top byte is
    // widened before it is shifted by 24.
    uint32_t length = uint8_t(image[size - 12]) | uint8_t(image[size - 11]) << 8 |
                      uint8_t(image[size - 10]) << 16 | uint32_t(uint8_t(image[size - 9])) << 24;
    size_t start = size - 12 - length;
    // The version takes two bytes, low byte first, so version 2 is stored as 02 00.
    image[start + 134] = char(version & 0xFF);
    image[start + 135] = char(version >> 8);
  }
  std::ofstream(dir.File("tavloc.xmx"), std::ios::binary) << image;
}

}  // namespace

TEST(LibStart, EachFailureOfTheStartHasItsOwnCode) {
  if (InChild()) GTEST_SKIP();
  struct Case {
    const char* name;
    const char* tavSection;  // null: no TAV.INI at all
    bool ownTavLoc;          // a copy of tavloc.xmx in the directory (Path left out)
    uint16_t version;
    const char* extraIni;    // appended to TAV.INI
    const char* code;
  };
  // The damaged cases name tavloc.xmx, a file that exists but is neither a character set nor a
  // collation. That separates them from the missing cases, where the name is listed and no such
  // file exists.
  const Case cases[] = {
      {"TAV.INI missing", nullptr, false, 1, "", "0xB013"},
      {"tavloc.xmx missing", "Debug=No", false, 1, "", "0xA022"},
      {"wrong version", "Debug=No", true, 2, "", "0xA00C"},
      {"character set not named", "Path=" TAV_DATA_DIR "\nNames=nosuchset", false, 1, "", "0xA01C"},
      {"character set file missing", "Path=" TAV_DATA_DIR "\nNames=lost", false, 1,
       "[Character Sets]\nlost=no-such-file.xmx\n", "0xA01D"},
      {"character set file damaged", "Path=" TAV_DATA_DIR "\nNames=broken", false, 1,
       "[Character Sets]\nbroken=tavloc.xmx\n", "0xA01E"},
      {"collation not named", "Path=" TAV_DATA_DIR "\nCollation=nosuchcollation", false, 1, "", "0xA01F"},
      {"collation file missing", "Path=" TAV_DATA_DIR "\nCollation=lost", false, 1,
       "[Collations]\nlost=no-such-file.xmx\n", "0xA020"},
      {"collation file damaged", "Path=" TAV_DATA_DIR "\nCollation=broken", false, 1,
       "[Collations]\nbroken=tavloc.xmx\n", "0xA021"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // extraIni follows the [TAV] lines and brings its own header, so its entries do not end up in
    // [TAV]. With a null section the directory stays empty.
    if (c.tavSection) dir.Write("TAV.INI", "[TAV]\n" + std::string(c.tavSection) + "\n" + c.extraIni);
    if (c.ownTavLoc) CopyTavLoc(dir, c.version);
    std::string line = RunChild("LibStartChild.Report", {{"TAV", dir.Path()}}, dir.Path());
    EXPECT_EQ(Field(line, "code"), c.code) << line;
    EXPECT_EQ(Field(line, "state"), "0") << line;
    EXPECT_EQ(Field(line, "started"), "0") << line;
    // Until a shutdown, a failed start answers defaults.
    EXPECT_EQ(Field(line, "msg"), "Cannot find tavloc.xmx and no default message") << line;
  }
}

TEST(LibStart, ChildStartsWithNamedSetAndCollation) {
  if (InChild()) GTEST_SKIP();
  ScratchDir dir;
  dir.Write("TAV.INI", FixtureIniWith("Path=" TAV_DATA_DIR "\nNames=cp850\nCollation=latin_ai\nDebug=Yes"));
  std::string line = RunChild("LibStartChild.Report", {{"TAV", dir.Path()}}, dir.Path());
  EXPECT_EQ(Field(line, "code"), "0x0") << line;
  EXPECT_EQ(Field(line, "state"), "1") << line;
  EXPECT_EQ(Field(line, "started"), "1") << line;
  EXPECT_EQ(Field(line, "set"), "cp850") << line;
  EXPECT_EQ(Field(line, "coll"), "latin_ai") << line;
  EXPECT_EQ(Field(line, "debug"), "1") << line;
  EXPECT_EQ(Field(line, "tables"), "1") << line;
}

TEST(LibStart, AfterStopTheFrameIsGoneAndMessagesGiveDefaults) {
  if (InChild()) GTEST_SKIP();
  ScratchDir dir;
  // The path is absolute, so the log can be found whatever directory the child works in.
  std::string memlog = dir.File("memory.log");
  dir.Write("TAV.INI", FixtureIniWith("Path=" TAV_DATA_DIR "\nMemlog=" + memlog));
  std::string line = RunChild("LibStartChild.ReportAfterStop", {{"TAV", dir.Path()}}, dir.Path());
  // A stop is final for the process, unlike a shutdown, so the child's second start is refused.
  EXPECT_EQ(Field(line, "restart"), "0") << line;
  EXPECT_EQ(Field(line, "key"), "0") << line;
  EXPECT_EQ(Field(line, "state"), "0") << line;
  EXPECT_EQ(Field(line, "set"), "ascii") << line;
  EXPECT_EQ(Field(line, "msg"), "Cannot find tavloc.xmx and no default message") << line;
  // The stop wrote the memory log with its title.
  std::string log = ReadAll(memlog);
  EXPECT_NE(log.find("\nFinish: "), std::string::npos) << log;
  EXPECT_NE(log.find("LibStartChild.ReportAfterStop at "), std::string::npos) << log;
}
