// Tests of the FoxPro driver module: its identification, the connection
// list it keeps, the hooks' work (message file, code-page table) and the
// process-wide code-page table built from TAV.INI.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "drivers/fox/connection.h"
#include "drivers/fox/diag.h"
#include "drivers/fox/module.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/hooks.h"
#include "tests/fox/foxtest.h"
#include "tests/support/fixture.h"

// The hooks of this test program, which links the driver server: the
// driver's own, as the program tavfxp has them.
CTavDrvModule* TavCreateDriverModule() { return TavFoxCreateModule(); }
// Each hook only forwards, so a test that calls TavFoxDriverStartup or TavFoxDriverShutdown
// directly runs the same work as the server's hook does.
int TavDriverStartup() { return TavFoxDriverStartup(); }
void TavDriverShutdown() { TavFoxDriverShutdown(); }

namespace {

using foxtest::Narrow;
using foxtest::Raised;
using foxtest::ReadAll;

namespace fs = std::filesystem;

// A TAV.INI of the test's own (the fixture's plus `extra`) in a temporary
// directory that TAV points at; a current area; no code-page table.
class FoxModuleTest : public ::testing::Test {
 protected:
  // The old TAV is copied into a string before setenv runs, because setenv may invalidate the
  // pointer getenv gave. mSavedTav stays without a value when TAV was not set, which lets TearDown
  // tell "unset" from "set but empty".
  void SetUp() override {
    const char* tav = getenv("TAV");
    if (tav) mSavedTav = tav;
    // mkdtemp writes the final name over the six X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/tavfoxmod-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
    setenv("TAV", mDir.c_str(), 1);
    WriteIni("");
    mArea.Create(50);
    mPrevious = TavCurrentDDA();
    // mPrevious has to be read before slot 1 is overwritten. From here on the conditions raised on
    // this thread land in mArea, where LastText reads them.
    TavSetThreadSlot(1, &mArea);
    // The table belongs to the process and Init keeps one that exists, so a table left by an
    // earlier test would hide this test's TAV.INI.
    TavFoxFreeCodePages();
  }
  // Slot 1 gets its old area back while mArea still exists; the thread must not keep a pointer to
  // a destroyed member.
  void TearDown() override {
    TavFoxFreeCodePages();
    TavSetThreadSlot(1, mPrevious);
    if (mSavedTav)
      setenv("TAV", mSavedTav->c_str(), 1);
    else
      unsetenv("TAV");
    // With an error_code, remove_all reports a failure there and does not throw out of TearDown.
    std::error_code ignored;
    fs::remove_all(mDir, ignored);
  }
  // Each call replaces the whole file, so the `extra` of an earlier call is gone. The line feed
  // between the parts puts a section header in `extra` on a line of its own even if the fixture
  // does not end in one. The stream is a temporary, closed at the end of the statement, so the
  // text is on disk before a following Init reads it.
  void WriteIni(const std::string& extra) {
    std::string text = ReadAll(std::string(TAV_FIXTURE_DIR) + "/TAV.INI") + "\n" + extra;
    std::ofstream(mDir + "/TAV.INI", std::ios::binary | std::ios::trunc) << text;
  }
  // The code page byte of `name`, or the code raised.
  std::pair<int32_t, TavConditionCode> ByteOf(const char* name) {
    // When the lookup raises, the assignment is not reached and -2 stays, a value no test expects
    // as a byte.
    int32_t byte = -2;
    TavConditionCode code = Raised([&] { byte = TavFoxCodePageByte(name); });
    return {byte, code};
  }
  // Reads entry 0 of the area, or gives an empty text when nothing was posted. Call it directly
  // after the lookup it belongs to, since later conditions go to the same area.
  std::string LastText() const { return mArea.Count() ? Narrow(mArea.Message(0)) : ""; }

  std::string mDir;
  std::optional<std::string> mSavedTav;
  CTavDDA mArea;
  CTavDDA* mPrevious = nullptr;
};

TEST_F(FoxModuleTest, IdentificationIsAnsweredByteForByte) {
  CTavFoxModule module;
  CTavUcStr ident;
  ASSERT_EQ(module.GetIdent(&ident), 1);
  EXPECT_EQ(Narrow(&ident), "TAV-120020000-FOXPRO-0001-SQL2-Tessavar FoxPRO driver");
  // Fields by '-': TAV, version, driver name, 0001, SQL level, description.
  std::vector<std::string> fields;
  std::string text = Narrow(&ident);
  size_t start = 0;
  // Five cuts give five fields, and what follows the fifth dash stays whole as the sixth, so a
  // dash inside the description would not split it.
  for (int i = 0; i < 5; ++i) {
    size_t dash = text.find('-', start);
    ASSERT_NE(dash, std::string::npos);
    fields.push_back(text.substr(start, dash - start));
    start = dash + 1;
  }
  fields.push_back(text.substr(start));
  EXPECT_EQ(fields[0], "TAV");
  EXPECT_EQ(fields[1], "120020000");
  EXPECT_EQ(fields[2], "FOXPRO");
  EXPECT_EQ(fields[4], "SQL2");
  EXPECT_EQ(fields[5], "Tessavar FoxPRO driver");
  // A null output pointer raises 0xA00B, as it does for Connect and Disconnect; it is not answered
  // by a return value.
  EXPECT_EQ(Raised([&] { module.GetIdent(nullptr); }), 0xA00Bu);
}

TEST_F(FoxModuleTest, ModuleKeepsTheSkeletonsKindAndInfo) {
  CTavFoxModule module;
  EXPECT_EQ(module.Kind(), 1);
  // Starting from 7 shows that GetInfo really writes the 0; a call that left the variable alone
  // would fail the check.
  int32_t value = 7;
  EXPECT_EQ(module.GetInfo(0, &value), 1);
  EXPECT_EQ(value, 0);
}

TEST_F(FoxModuleTest, CreateModuleGivesAnEmptyList) {
  CTavDrvModule* made = TavFoxCreateModule();
  ASSERT_NE(made, nullptr);
  // The factory answers the base type; the cast gives null unless the object is a CTavFoxModule,
  // whose list can then be looked at.
  auto* module = dynamic_cast<CTavFoxModule*>(made);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->mDbmsList, nullptr);
  delete made;
}

TEST_F(FoxModuleTest, ConnectLinksNewestFirstAndDisconnectUnlinks) {
  WriteIni("[FoxEnv]\nDriver=FoxDriver\nTIMEOUT=10\n");
  CTavFoxModule module;
  ASSERT_EQ(module.Init(), 1);
  CTavUcStr env("FoxEnv");
  CTavUcStr empty;
  CTavDbms* made[3] = {};
  // `d` is a reference to the array element, so Connect stores each new connection in `made`. An
  // answer of 0 from Raised means that nothing was raised.
  for (CTavDbms*& d : made) ASSERT_EQ(Raised([&] { module.Connect(&d, &env, &empty, &empty); }), 0u);
  // Newest first.
  ASSERT_EQ(module.mDbmsList, made[2]);
  EXPECT_EQ(module.mDbmsList->mNext, made[1]);
  EXPECT_EQ(module.mDbmsList->mNext->mNext, made[0]);
  EXPECT_EQ(static_cast<CTavFoxDbms*>(made[0])->mTimeout, 10);
  // The middle one goes; its neighbours are joined.
  CTavDbms* middle = made[1];
  // Disconnect takes the address of the pointer so that it can set it to null. Only the copy
  // `middle` is cleared: made[1] keeps the old address and must not be followed after this call.
  EXPECT_EQ(module.Disconnect(&middle), 1);
  EXPECT_EQ(middle, nullptr);
  ASSERT_EQ(module.mDbmsList, made[2]);
  EXPECT_EQ(module.mDbmsList->mNext, made[0]);
  EXPECT_EQ(module.mDbmsList->mNext->mNext, nullptr);
  // Disconnecting the head moves the head.
  CTavDbms* head = made[2];
  module.Disconnect(&head);
  EXPECT_EQ(module.mDbmsList, made[0]);
  // mPrevLink holds the address of the pointer that leads to this connection. For the head that is
  // the module's own mDbmsList, so it has to change when made[2] leaves the list and made[0] moves
  // up.
  EXPECT_EQ(static_cast<CTavFoxDbms*>(made[0])->mPrevLink, &module.mDbmsList);
  EXPECT_EQ(module.Term(), 1);
  EXPECT_EQ(module.mDbmsList, nullptr);
}

TEST_F(FoxModuleTest, TermDestroysEveryConnection) {
  WriteIni("[FoxEnv]\nDriver=FoxDriver\n");
  CTavFoxModule module;
  module.Init();
  CTavUcStr env("FoxEnv");
  CTavUcStr empty;
  for (int i = 0; i < 3; ++i) {
    CTavDbms* d = nullptr;
    ASSERT_EQ(Raised([&] { module.Connect(&d, &env, &empty, &empty); }), 0u);
  }
  // Without this check an empty list after Term would prove nothing.
  ASSERT_NE(module.mDbmsList, nullptr);
  EXPECT_EQ(module.Term(), 1);
  EXPECT_EQ(module.mDbmsList, nullptr);
}

TEST_F(FoxModuleTest, DisconnectOfANullConnectionSucceeds) {
  CTavFoxModule module;
  CTavDbms* none = nullptr;
  // A pointer variable that holds null is accepted and answers 1, while a null address of the
  // variable raises 0xA00B.
  EXPECT_EQ(Raised([&] { EXPECT_EQ(module.Disconnect(&none), 1); }), 0u);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(Raised([&] { module.Disconnect(nullptr); }), 0xA00Bu);
}

TEST_F(FoxModuleTest, FailedSetUpDestroysTheNewConnection) {
  WriteIni("[FoxEnv]\nDriver=FoxDriver\nSET_DATE=FRENCH\n");
  CTavFoxModule module;
  module.Init();
  CTavUcStr env("FoxEnv");
  CTavUcStr empty;
  // The marker is only compared, never followed. It is not null, so a Connect that cleared the
  // output on failure would be noticed.
  CTavDbms* out = reinterpret_cast<CTavDbms*>(uintptr_t(1));  // untouched on failure
  EXPECT_EQ(Raised([&] { module.Connect(&out, &env, &empty, &empty); }), 0xCF00u);
  EXPECT_EQ(out, reinterpret_cast<CTavDbms*>(uintptr_t(1)));
  EXPECT_EQ(module.mDbmsList, nullptr);
  EXPECT_EQ(LastText(), "Invalid SET_DATE value");
  EXPECT_EQ(Raised([&] { module.Connect(nullptr, &env, &empty, &empty); }), 0xA00Bu);
}

// --- Code-page table ----------------------------------------------------------------

TEST_F(FoxModuleTest, CodePageRowsGiveTheirLowByteAndTheFirstMatchWins) {
  std::string longName(70, 'n');
  // 259 is 0x103, and its low byte is 3. The cp1252 row therefore shares byte 3 with the later
  // dup=3: both names give 3, but looking up byte 3 finds cp1252, which comes first.
  WriteIni("[FOXPRO CODEPAGE NUMBERS]\ncp1252=259\ncp437=1\nCP850=2\ndup=3\n" + longName + "=100\n");
  CTavFoxModule module;
  ASSERT_EQ(module.Init(), 1);
  struct Case {
    const char* name;
    std::string charSet;
    int32_t byte;
  } cases[] = {
      {"value 259 stores byte 3", "cp1252", 3},
      {"case-insensitive name", "CP1252", 3},
      {"plain row", "cp437", 1},
      {"row written upper case", "cp850", 2},
      {"later row with a byte used before", "dup", 3},
      {"long name cut to 63 characters", std::string(63, 'n'), 100},
  };
  for (const Case& c : cases) {
    auto [byte, code] = ByteOf(c.charSet.c_str());
    EXPECT_EQ(code, 0u) << c.name;
    EXPECT_EQ(byte, c.byte) << c.name;
  }
  // The full 70-character name is no row's name.
  EXPECT_EQ(ByteOf(longName.c_str()).second, 0xCF00u);
  // Byte 3 is cp1252's (the first row with it), not dup's.
  EXPECT_STREQ(TavFoxCodePageName(3), "cp1252");
  // The name read back is the 63 characters the row stored, not the 70 written in TAV.INI.
  EXPECT_STREQ(TavFoxCodePageName(100), std::string(63, 'n').c_str());
}

TEST_F(FoxModuleTest, UnknownNameAndByteRaiseTheirDiagnostics) {
  WriteIni("[FOXPRO CODEPAGE NUMBERS]\ncp1252=3\n");
  CTavFoxModule module;
  module.Init();
  EXPECT_EQ(ByteOf("cp1250").second, 0xCF00u);
  EXPECT_EQ(LastText(), "Unsupported codepage");
  EXPECT_EQ(Raised([] { TavFoxCodePageName(200); }), 0xCF00u);
  EXPECT_EQ(LastText(), "Unsupported codepage number");
}

TEST_F(FoxModuleTest, MissingSectionLeavesOnlyTheEndRowSoEveryLookupFails) {
  CTavFoxModule module;
  ASSERT_EQ(module.Init(), 1);
  EXPECT_EQ(ByteOf("cp1252").second, 0xCF00u);
  // Byte 0 has to fail as well: the end row must not be taken for a match.
  EXPECT_EQ(Raised([] { TavFoxCodePageName(0); }), 0xCF00u);
  // An empty section is the same.
  TavFoxFreeCodePages();
  // The table had to be freed before this Init, which would otherwise keep the one built above and
  // never read the empty section.
  WriteIni("[FOXPRO CODEPAGE NUMBERS]\n");
  module.Init();
  EXPECT_EQ(ByteOf("cp1252").second, 0xCF00u);
}

TEST_F(FoxModuleTest, TableIsBuiltOnceUntilShutdown) {
  WriteIni("[FOXPRO CODEPAGE NUMBERS]\ncp1252=3\n");
  CTavFoxModule first;
  first.Init();
  // A later module finds the table built: a changed TAV.INI is not read.
  WriteIni("[FOXPRO CODEPAGE NUMBERS]\ncp1252=4\n");
  CTavFoxModule second;
  second.Init();
  EXPECT_EQ(ByteOf("cp1252").first, 3);
  // Shutdown frees it; the next Init builds it again.
  TavFoxDriverShutdown();
  // Between the shutdown and the next Init there is no table, and a lookup raises the same code as
  // for an unknown name.
  EXPECT_EQ(ByteOf("cp1252").second, 0xCF00u);
  CTavFoxModule third;
  third.Init();
  EXPECT_EQ(ByteOf("cp1252").first, 4);
}

TEST_F(FoxModuleTest, ConcurrentInitsBuildOneTable) {
  WriteIni("[FOXPRO CODEPAGE NUMBERS]\ncp1252=3\ncp437=1\n");
  constexpr int kThreads = 6;
  std::vector<const char*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int i = 0; i < kThreads; ++i) {
    // `i` is captured by value, so each thread writes its own element of `seen` and needs no lock.
    // The wait on `ready` holds the threads back until all six run, which makes their Init calls
    // overlap.
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      CTavFoxModule module;
      // TavTry turns a raised condition into a plain answer, so that none leaves the thread's
      // function; a failed lookup then shows as null in `seen`.
      TavTry([&] { return module.Init(); }, [](TavConditionCode) { return 0; });
      seen[i] = TavTry([] { return TavFoxCodePageName(1); }, [](TavConditionCode) -> const char* { return nullptr; });
      TavFreeThreadBlock();
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  EXPECT_STREQ(seen[0], "cp437");
  // This compares addresses, not texts: two tables would both hold "cp437", but at different
  // places.
  for (const char* s : seen) EXPECT_EQ(s, seen[0]);  // the one table
}

TEST_F(FoxModuleTest, FailedBuildLeavesNoTableAndTheNextInitTriesAgain) {
  // Without TAV.INI the build raises the library's condition.
  fs::remove(mDir + "/TAV.INI");
  CTavFoxModule module;
  TavConditionCode code = Raised([&] { module.Init(); });
  EXPECT_NE(code, 0u);
  WriteIni("[FOXPRO CODEPAGE NUMBERS]\ncp1252=3\n");
  // The same module object is used again, so a failed Init must leave neither the module nor the
  // process in a state that blocks a second try.
  ASSERT_EQ(Raised([&] { module.Init(); }), 0u);
  EXPECT_EQ(ByteOf("cp1252").first, 3);
}

// --- Hooks ------------------------------------------------------------------------

TEST_F(FoxModuleTest, StartupOpensTheMessageFileAndShutdownClosesIt) {
  // Closing first makes the result depend on this startup and not on a file that was already open.
  TavCloseDriverMsgFile();
  EXPECT_EQ(TavFoxDriverStartup(), 1);
  CTavUcStr text;
  // The same request tells the two states apart: with the file open an unknown index gives the
  // "message not found" text, with it closed the caller's default comes back.
  TavDriverMessage(5, 99, "default", &text);
  EXPECT_EQ(Narrow(&text), "message not found, file index 5 and msg index 99");
  TavFoxDriverShutdown();
  TavDriverMessage(5, 99, "default", &text);
  EXPECT_EQ(Narrow(&text), "default");
}

}  // namespace
