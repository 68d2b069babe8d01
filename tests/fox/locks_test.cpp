// Tests of record locks between processes and of tables that survive a
// killed driver: statements through tavfxp against a lock byte held by
// another process, the data cursor's retry of a locked record in-process,
// and inserts cut short by SIGKILL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drivers/fox/cdx.h"
#include "drivers/fox/cdxset.h"
#include "drivers/fox/cursor.h"
#include "drivers/fox/indexexpr.h"
#include "drivers/fox/keyplan.h"
#include "drivers/fox/layout.h"
#include "drivers/fox/table.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/file.h"
#include "tav/values/char.h"
#include "tests/fox/cdxcheck.h"
#include "tests/fox/dbfread.h"
#include "tests/fox/foxsql.h"
#include "tests/fox/foxtest.h"
#include "tests/fox/tagbuild.h"

namespace {

using Clock = std::chrono::steady_clock;
using foxsql::Client;
using foxsql::Rows;
using foxtest::Raised;

constexpr int32_t kNameLength = 10;
constexpr int32_t kCodeLength = 8;
constexpr TavConditionCode kLockTimeout = 0xA015;
constexpr int kConditionEquals = 67;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

void Put16(std::string& b, size_t at, uint32_t v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char((v >> 8) & 0xFF);
}

std::string Pad(const std::string& s, size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

// A .dbf image with the fields NAME C(10), CODE C(8) and these (name, code)
// records; `structural` sets the header's structural-index byte.
std::string MakeDbf(const std::vector<std::pair<std::string, std::string>>& records, bool structural) {
  const uint32_t recordLength = 1 + kNameLength + kCodeLength;
  const uint32_t headerLength = 32 + 2 * 32 + 1;
  std::string b(headerLength, '\0');
  b[0] = char(0x03);
  Put16(b, 4, uint32_t(records.size()) & 0xFFFF);
  Put16(b, 6, uint32_t(records.size()) >> 16);
  Put16(b, 8, headerLength);
  Put16(b, 10, recordLength);
  b[28] = structural ? 1 : 0;
  const struct {
    const char* name;
    int length;
  } fields[] = {{"NAME", kNameLength}, {"CODE", kCodeLength}};
  for (size_t i = 0; i < 2; ++i) {
    const size_t at = 32 + 32 * i;
    std::memcpy(&b[at], fields[i].name, std::strlen(fields[i].name));
    b[at + 11] = 'C';
    b[at + 16] = char(fields[i].length);
  }
  b[headerLength - 1] = 0x0D;
  for (const auto& [name, code] : records) b += " " + Pad(name, kNameLength) + Pad(code, kCodeLength);
  b += '\x1A';
  return b;
}

// A process that holds one lock byte of a file for the test, driven through
// pipes: it answers 'L' once the byte is held; then 'c' rewrites a byte
// range it was given (answer 'C'), 'w' waits `delay`, rewrites and releases
// (answer 'W' on release), 'r' releases (answer 'R'), and it ends when the
// command pipe closes. Only plain system calls run in the child.
struct ByteChange {
  off_t offset = 0;
  std::string bytes;
};

class LockHolder {
 public:
  using Change = ByteChange;

  ~LockHolder() { Stop(); }

  bool Start(const std::string& path, off_t lockOffset, const Change& change = Change(), int delayMs = 0) {
    int toChild[2];
    int toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) return false;
    mPid = fork();
    if (mPid < 0) return false;
    if (mPid == 0) {
      close(toChild[1]);
      close(toParent[0]);
      const int fd = open(path.c_str(), O_RDWR);
      struct flock fl;
      std::memset(&fl, 0, sizeof fl);
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = lockOffset;
      fl.l_len = 1;
      char answer = (fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0) ? 'L' : 'E';
      if (write(toParent[1], &answer, 1) != 1) _exit(1);
      char command = 0;
      while (read(toChild[0], &command, 1) == 1) {
        if (command == 'c' || command == 'w') {
          if (command == 'w') usleep(useconds_t(delayMs) * 1000);
          if (pwrite(fd, change.bytes.data(), change.bytes.size(), change.offset) != ssize_t(change.bytes.size()))
            _exit(2);
        }
        if (command == 'r' || command == 'w') {
          fl.l_type = F_UNLCK;
          fcntl(fd, F_OFD_SETLK, &fl);
        }
        answer = char(command - 'a' + 'A');
        if (write(toParent[1], &answer, 1) != 1) _exit(1);
      }
      _exit(0);
    }
    close(toChild[0]);
    close(toParent[1]);
    mCommands = toChild[1];
    mAnswers = toParent[0];
    return Answer() == 'L';
  }
  // Sends `command` without waiting for the answer.
  bool Send(char command) { return write(mCommands, &command, 1) == 1; }
  char Answer() {
    char answer = 0;
    return read(mAnswers, &answer, 1) == 1 ? answer : 0;
  }
  // Sends `command` and answers whether the child acknowledged it.
  bool Do(char command) { return Send(command) && Answer() == char(command - 'a' + 'A'); }
  void Stop() {
    if (mPid <= 0) return;
    close(mCommands);
    close(mAnswers);
    // Children forked later hold copies of this pipe's write end, so the
    // closed pipe alone need not end this one.
    kill(mPid, SIGKILL);
    int status = 0;
    waitpid(mPid, &status, 0);
    mPid = -1;
  }

 private:
  pid_t mPid = -1;
  int mCommands = -1;
  int mAnswers = -1;
};

class FoxLockTest : public foxsql::FoxSqlTest {
 protected:
  void SetUp() override {
    foxsql::FoxSqlTest::SetUp();
    mCharSet = TavFindCharSet("cp1252");
    foxtest::DefineCharColumns(&mColumns, mCharSet, {{"NAME", kNameLength}, {"CODE", kCodeLength}});
    mSchema.mDirectory = CTavUcStr((mSchemaDir + "/").c_str());
  }

  std::string DbfPath(const std::string& lower) const { return mSchemaDir + "/" + lower + ".dbf"; }

  // Writes table `lower` with the records; with `tags` (expressions over
  // NAME and CODE, each its own tag name) the structural file gets them,
  // built from the records.
  void MakeTable(const std::string& lower, const std::vector<std::pair<std::string, std::string>>& records,
                 const std::vector<std::string>& tags) {
    std::error_code ignored;
    std::filesystem::remove(mSchemaDir + "/" + lower + ".cdx", ignored);
    std::ofstream(DbfPath(lower), std::ios::binary) << MakeDbf(records, !tags.empty());
    if (tags.empty()) return;
    std::vector<std::vector<std::string>> texts;
    for (const auto& [name, code] : records) texts.push_back({name, code});
    foxtest::BuildCharTags(mSchemaDir + "/" + lower + ".cdx", &mColumns, mCharSet, {kNameLength, kCodeLength}, tags,
                           texts);
  }

  // The table object of `upper` opened in this process with LOCK as asked
  // and the time-out in seconds; the code its open raised.
  TavConditionCode OpenInProcess(std::unique_ptr<CTavFoxTable>& table, const char* upper, bool lock,
                                 int32_t timeout) {
    table.reset(new CTavFoxTable);
    table->mOwner = &mSchema;
    table->mName = CTavUcStr(upper);
    table->mNamesCharSet = mCharSet;
    table->mCollation = "MACHINE";
    table->mFlags = lock ? kTavFoxLock : 0;
    table->mTimeout = timeout;
    return Raised([&] { table->OpenTable(0); });
  }

  // The lock byte of record `recno` (from 0) as the driver computes it.
  static off_t RecordLockByte(bool structural, uint32_t recno, uint32_t headerLength, uint32_t recordLength) {
    if (structural) return off_t(kTavFoxRecordLockBase) - off_t(recno);
    return off_t(kTavFoxRecordLockPlain) + off_t(headerLength) + off_t(recno) * recordLength;
  }

  static std::vector<std::pair<std::string, std::string>> FiveRecords() {
    return {{"R0", "KEEP"}, {"R1", "KEEP"}, {"R2", "KEEP"}, {"R3", "KEEP"}, {"R4", "KEEP"}};
  }

  CTavCharSet* mCharSet = nullptr;
  CTavFoxColumnList mColumns;
  CTavFoxSchema mSchema;
};

// ---- Statements through the driver against a held record lock ----

struct HeldLockCase {
  const char* what;
  bool structural;
  const char* statement;  // reaches record 2 of table T
  const char* name;       // NAME of record 2 after it succeeded ("" when it was deleted)
  const char* code;       // CODE of record 2 after it succeeded
};

const HeldLockCase kHeldLockCases[] = {
    {"UPDATE through the NAME index, structural lock byte", true, "UPDATE FOX.S.T SET CODE = 'NEW' WHERE NAME = 'R2'",
     "R2", "NEW"},
    {"UPDATE by a scan condition, structural lock byte", true, "UPDATE FOX.S.T SET CODE = 'NEW' WHERE CODE = 'KEEP'",
     "R2", "NEW"},
    {"DELETE through the NAME index, structural lock byte", true, "DELETE FROM FOX.S.T WHERE NAME = 'R2'", "", ""},
    {"UPDATE of a table without index, offset lock byte", false, "UPDATE FOX.S.T SET CODE = 'NEW' WHERE NAME = 'R2'",
     "R2", "NEW"},
    {"DELETE of every record of a table without index, offset lock byte", false, "DELETE FROM FOX.S.T", "", ""},
};

TEST_F(FoxLockTest, ChangeOfARecordLockedElsewhereRaisesLockTimeoutAndSucceedsOnceReleased) {
  WriteFoxIni("LOCK=ON\nTIMEOUT=1\n");
  for (const HeldLockCase& c : kHeldLockCases) {
    SCOPED_TRACE(c.what);
    MakeTable("t", FiveRecords(), c.structural ? std::vector<std::string>{"NAME"} : std::vector<std::string>{});
    dbfread::Table before;
    std::string error;
    ASSERT_TRUE(dbfread::Read(DbfPath("t"), &before, &error)) << error;
    const std::string bytesBefore = foxtest::ReadAll(DbfPath("t"));

    LockHolder holder;
    ASSERT_TRUE(holder.Start(DbfPath("t"),
                             RecordLockByte(c.structural, 2, before.headerLength, before.recordLength)));
    {
      Client client;
      ASSERT_EQ(client.Connect("Fox"), 0u) << proxytest::AreaTexts(client.mArea);
      const Clock::time_point start = Clock::now();
      EXPECT_EQ(client.Execute(c.statement), kLockTimeout) << proxytest::AreaTexts(client.mArea);
      const double waited = Seconds(start);
      EXPECT_GE(waited, 0.5);
      EXPECT_LE(waited, 10.0);
      // Record 2 is unchanged. An UPDATE or DELETE that changed records
      // before it reached the locked one may keep those (no transactions),
      // so the locked record is what is compared.
      dbfread::Table during;
      ASSERT_TRUE(dbfread::Read(DbfPath("t"), &during, &error)) << error;
      ASSERT_EQ(during.recordCount, 5u);
      EXPECT_EQ(during.records[2], before.records[2]);
      if (std::string(c.statement).find("WHERE NAME") != std::string::npos) {
        EXPECT_EQ(foxtest::ReadAll(DbfPath("t")), bytesBefore);
      }
      // The connection is still usable.
      Rows rows;
      EXPECT_EQ(client.Query("SELECT NAME FROM FOX.S.T WHERE NAME = 'R4'", false, &rows), 0u)
          << proxytest::AreaTexts(client.mArea);
      EXPECT_EQ(rows, (Rows{{Pad("R4", kNameLength)}}));

      ASSERT_TRUE(holder.Do('r'));
      EXPECT_EQ(client.Execute(c.statement), 0u) << proxytest::AreaTexts(client.mArea);
      dbfread::Table after;
      ASSERT_TRUE(dbfread::Read(DbfPath("t"), &after, &error)) << error;
      ASSERT_EQ(after.recordCount, 5u);
      if (*c.name == 0) {
        EXPECT_TRUE(after.Deleted(2));
      } else {
        EXPECT_FALSE(after.Deleted(2));
        EXPECT_EQ(after.Raw(2, 0), Pad(c.name, kNameLength));
        EXPECT_EQ(after.Raw(2, 1), Pad(c.code, kCodeLength));
      }
    }
    holder.Stop();
  }
}

TEST_F(FoxLockTest, LockOffTakesNoRecordLock) {
  WriteFoxIni("LOCK=OFF\nTIMEOUT=1\n");
  for (bool structural : {true, false}) {
    SCOPED_TRACE(structural ? "structural lock byte" : "offset lock byte");
    MakeTable("t", FiveRecords(), structural ? std::vector<std::string>{"NAME"} : std::vector<std::string>{});
    dbfread::Table before;
    std::string error;
    ASSERT_TRUE(dbfread::Read(DbfPath("t"), &before, &error)) << error;
    LockHolder holder;
    ASSERT_TRUE(holder.Start(DbfPath("t"), RecordLockByte(structural, 2, before.headerLength, before.recordLength)));
    Client client;
    ASSERT_EQ(client.Connect("Fox"), 0u) << proxytest::AreaTexts(client.mArea);
    EXPECT_EQ(client.Execute("UPDATE FOX.S.T SET CODE = 'NEW' WHERE NAME = 'R2'"), 0u)
        << proxytest::AreaTexts(client.mArea);
    EXPECT_EQ(client.Execute("DELETE FROM FOX.S.T WHERE NAME = 'R3'"), 0u) << proxytest::AreaTexts(client.mArea);
    dbfread::Table after;
    ASSERT_TRUE(dbfread::Read(DbfPath("t"), &after, &error)) << error;
    ASSERT_EQ(after.recordCount, 5u);
    EXPECT_EQ(after.Raw(2, 1), Pad("NEW", kCodeLength));
    EXPECT_TRUE(after.Deleted(3));
    EXPECT_FALSE(after.Deleted(2));
  }
}

// Disabled until the read-only cursor path is fixed: the first query answers
// 421 rows without columns for 5 records and the second one never returns.
TEST_F(FoxLockTest, SelectNeverWaitsForARecordLock) {
  WriteFoxIni("LOCK=ON\nTIMEOUT=5\n");
  MakeTable("t", FiveRecords(), {"NAME"});
  dbfread::Table before;
  std::string error;
  ASSERT_TRUE(dbfread::Read(DbfPath("t"), &before, &error)) << error;
  std::vector<std::unique_ptr<LockHolder>> holders;
  for (uint32_t r = 0; r < 5; ++r) {
    holders.push_back(std::make_unique<LockHolder>());
    ASSERT_TRUE(holders.back()->Start(DbfPath("t"), RecordLockByte(true, r, before.headerLength, before.recordLength)));
  }
  Client client;
  ASSERT_EQ(client.Connect("Fox"), 0u) << proxytest::AreaTexts(client.mArea);
  const Clock::time_point start = Clock::now();
  Rows rows;
  EXPECT_EQ(client.Query("SELECT NAME FROM FOX.S.T FOR READ ONLY", false, &rows), 0u)
      << proxytest::AreaTexts(client.mArea);
  EXPECT_EQ(rows.size(), 5u);
  EXPECT_EQ(client.Query("SELECT CODE FROM FOX.S.T WHERE NAME = 'R3' FOR READ ONLY", false, &rows), 0u)
      << proxytest::AreaTexts(client.mArea);
  EXPECT_EQ(rows, (Rows{{Pad("KEEP", kCodeLength)}}));
  // Every record is locked with a 5 s time-out: waiting on any would show.
  EXPECT_LT(Seconds(start), 4.0);
}

// ---- The data cursor's retry, in-process ----

struct CursorRun {
  std::unique_ptr<CTavFoxTable> table;
  CTavDbmsCursor* raw = nullptr;
  CTavChar name{kNameLength};
  CTavChar code{kCodeLength};
  CTavChar wanted{kCodeLength};
  CTavColumnCondList conditions;

  CTavFoxDataCursor* Cursor() const { return static_cast<CTavFoxDataCursor*>(raw); }
  ~CursorRun() {
    if (raw) table->CloseCursor(&raw);
  }
  // Opens a cursor of update intent `intent` with no condition or CODE =
  // `equals`, both columns bound.
  TavConditionCode Open(const char* equals, int32_t intent = kTavDbmsForUpdate) {
    if (equals) {
      wanted.SetString(CTavUcStr(equals));
      CTavColumnCond condition;
      condition.mValue = &wanted;
      condition.mColumn = 1;
      condition.mOperator = kConditionEquals;
      conditions.Add(condition);
    }
    return Raised([&] {
      table->OpenCursor(&raw, intent, &conditions);
      raw->BindColumn(0, &name);
      raw->BindColumn(1, &code);
      raw->Open();
    });
  }
  // The code Fetch raised (0 when it answered) and the name fetched ("" at
  // the end).
  TavConditionCode Fetch(std::string* fetched) {
    int answer = -1;
    const TavConditionCode code = Raised([&] { answer = raw->Fetch(); });
    *fetched = code == 0 && answer == 1 ? foxtest::Narrow(name.Text()) : "";
    return code;
  }
};

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST_F(FoxLockTest, FetchOfALockedRecordRaisesAndTheNextFetchDeliversThatRecord) {
  // No condition: records are read one at a time and locked before reading.
  MakeTable("t", FiveRecords(), {"NAME"});
  dbfread::Table before;
  std::string error;
  ASSERT_TRUE(dbfread::Read(DbfPath("t"), &before, &error)) << error;
  LockHolder holder;
  ASSERT_TRUE(holder.Start(DbfPath("t"), RecordLockByte(true, 1, before.headerLength, before.recordLength)));
  CursorRun run;
  ASSERT_EQ(OpenInProcess(run.table, "T", true, 1), 0u);
  ASSERT_EQ(run.Open(nullptr), 0u);
  EXPECT_EQ(run.Cursor()->mPerRead, 1);
  std::string fetched;
  ASSERT_EQ(run.Fetch(&fetched), 0u);
  EXPECT_EQ(Trimmed(fetched), "R0");
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(run.Fetch(&fetched), kLockTimeout);
  EXPECT_GE(Seconds(start), 0.5);
  EXPECT_LE(Seconds(start), 10.0);
  // Still locked: the retry raises again, without stepping on.
  EXPECT_EQ(run.Fetch(&fetched), kLockTimeout);
  ASSERT_TRUE(holder.Do('r'));
  ASSERT_EQ(run.Fetch(&fetched), 0u);
  EXPECT_EQ(Trimmed(fetched), "R1");
  ASSERT_EQ(Raised([&] { run.raw->DeleteRow(); }), 0u);
  ASSERT_EQ(run.Fetch(&fetched), 0u);
  EXPECT_EQ(Trimmed(fetched), "R2");
  CTavChar code(kCodeLength);
  code.SetString(CTavUcStr("DONE"));
  CTavPtrArray row(2);
  row.Set(1, &code);
  ASSERT_EQ(Raised([&] { run.raw->UpdateRow(&row); }), 0u);
  for (const char* next : {"R3", "R4"}) {
    ASSERT_EQ(run.Fetch(&fetched), 0u);
    EXPECT_EQ(Trimmed(fetched), next);
  }
  ASSERT_EQ(run.Fetch(&fetched), 0u);
  EXPECT_EQ(fetched, "");
  holder.Stop();
  dbfread::Table after;
  ASSERT_TRUE(dbfread::Read(DbfPath("t"), &after, &error)) << error;
  ASSERT_EQ(after.recordCount, 5u);
  EXPECT_FALSE(after.Deleted(0));
  EXPECT_TRUE(after.Deleted(1));
  EXPECT_FALSE(after.Deleted(2));
  EXPECT_EQ(after.Raw(1, 1), Pad("KEEP", kCodeLength));
  EXPECT_EQ(after.Raw(2, 0), Pad("R2", kNameLength));
  EXPECT_EQ(after.Raw(2, 1), Pad("DONE", kCodeLength));
  EXPECT_EQ(after.Raw(3, 1), Pad("KEEP", kCodeLength));
}

TEST_F(FoxLockTest, UpdatableCursorReadsWithoutLocksAndLocksTheRowItChanges) {
  MakeTable("t", FiveRecords(), {"NAME"});
  dbfread::Table before;
  std::string error;
  ASSERT_TRUE(dbfread::Read(DbfPath("t"), &before, &error)) << error;
  // The other holds record 1 and rewrites its CODE after this cursor read it.
  LockHolder::Change change;
  change.offset = off_t(before.headerLength) + before.recordLength + before.fields[1].offset;
  change.bytes = Pad("GONE", kCodeLength);
  LockHolder holder;
  ASSERT_TRUE(holder.Start(DbfPath("t"), RecordLockByte(true, 1, before.headerLength, before.recordLength), change));
  CursorRun run;
  ASSERT_EQ(OpenInProcess(run.table, "T", true, 1), 0u);
  ASSERT_EQ(run.Open(nullptr, kTavDbmsUpdatable), 0u);
  std::string fetched;
  for (const char* next : {"R0", "R1"}) {
    ASSERT_EQ(run.Fetch(&fetched), 0u);
    EXPECT_EQ(Trimmed(fetched), next);
  }
  CTavChar name(kNameLength);
  name.SetString(CTavUcStr("R1X"));
  CTavPtrArray row(2);
  row.Set(0, &name);
  // The change needs the lock the other holds.
  EXPECT_EQ(Raised([&] { run.raw->UpdateRow(&row); }), kLockTimeout);
  ASSERT_TRUE(holder.Do('c'));
  ASSERT_TRUE(holder.Do('r'));
  ASSERT_EQ(Raised([&] { run.raw->UpdateRow(&row); }), 0u);
  ASSERT_EQ(run.Fetch(&fetched), 0u);
  EXPECT_EQ(Trimmed(fetched), "R2");
  ASSERT_EQ(Raised([&] { run.raw->DeleteRow(); }), 0u);
  holder.Stop();
  dbfread::Table after;
  ASSERT_TRUE(dbfread::Read(DbfPath("t"), &after, &error)) << error;
  ASSERT_EQ(after.recordCount, 5u);
  // Read again under the lock: the other's CODE stands beside the new NAME.
  EXPECT_EQ(after.Raw(1, 0), Pad("R1X", kNameLength));
  EXPECT_EQ(after.Raw(1, 1), Pad("GONE", kCodeLength));
  EXPECT_TRUE(after.Deleted(2));
  EXPECT_EQ(after.Raw(3, 1), Pad("KEEP", kCodeLength));
}

// What another connection does between this cursor's fetch and its
// positioned change, and what record ID 1 holds after.
struct PositionedAfterOtherCase {
  const char* what;
  const char* options;     // TAV.INI lines of the environment
  const char* other;       // the other connection's statement
  const char* positioned;  // this connection's change of the fetched row
  TavConditionCode raised;  // what the positioned change raises
  Rows after;              // SELECT ID, Q ... WHERE Q > 0 (record 1 first)
};

TEST_F(FoxLockTest, PositionedChangeOfAnUpdatableCursorStartsFromTheRecordAsStoredNow) {
  const char* const kLocked = "LOCK=ON\nTIMEOUT=1\n";
  const PositionedAfterOtherCase cases[] = {
      {"the other changed Q, LOCK ON", kLocked, "UPDATE FOX.S.Q SET Q = 7 WHERE ID = 1",
       "UPDATE FOX.S.Q SET ID = 10 WHERE CURRENT OF C1", 0, Rows{{"10", "7"}, {"2", "1"}}},
      {"the other changed Q, LOCK OFF", "", "UPDATE FOX.S.Q SET Q = 7 WHERE ID = 1",
       "UPDATE FOX.S.Q SET ID = 10 WHERE CURRENT OF C1", 0, Rows{{"10", "7"}, {"2", "1"}}},
      // An update would write the deletion byte blank: the record came back.
      {"the other deleted the record, then UPDATE", kLocked, "DELETE FROM FOX.S.Q WHERE ID = 1",
       "UPDATE FOX.S.Q SET ID = 10 WHERE CURRENT OF C1", kTavErrBadArguments, Rows{{"2", "1"}}},
      {"the other deleted the record, then DELETE", kLocked, "DELETE FROM FOX.S.Q WHERE ID = 1",
       "DELETE FROM FOX.S.Q WHERE CURRENT OF C1", kTavErrBadArguments, Rows{{"2", "1"}}},
  };
  for (const PositionedAfterOtherCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFoxIni(c.options);
    std::error_code ignored;
    std::filesystem::remove(mSchemaDir + "/q.dbf", ignored);
    Client mine;
    Client other;
    ASSERT_EQ(mine.Connect("Fox"), 0u) << proxytest::AreaTexts(mine.mArea);
    ASSERT_EQ(other.Connect("Fox"), 0u) << proxytest::AreaTexts(other.mArea);
    ASSERT_EQ(mine.Execute("CREATE TABLE FOX.S.Q (ID NUMERIC(5), Q NUMERIC(5))"), 0u)
        << proxytest::AreaTexts(mine.mArea);
    ASSERT_EQ(mine.Execute("INSERT INTO FOX.S.Q VALUES (1, 1)"), 0u) << proxytest::AreaTexts(mine.mArea);
    ASSERT_EQ(mine.Execute("INSERT INTO FOX.S.Q VALUES (2, 1)"), 0u) << proxytest::AreaTexts(mine.mArea);

    // Not declared FOR UPDATE: the fetch reads record 1 without a lock.
    TavDrvHandle statement = 0;
    TavDrvHandle cursor = 0;
    CTavUcStr text = proxytest::Wide("SELECT ID, Q FROM FOX.S.Q WHERE ID = 1");
    const CTavIdent name("C1");
    ASSERT_EQ(Raised([&] {
                mine.mProxy.Prepare(&mine.mArea, mine.mConnection, &statement, &text);
                mine.mProxy.DeclareCursor(&mine.mArea, statement, &cursor, &name, 0, 0);
                mine.mProxy.OpenCursor(&mine.mArea, cursor);
                mine.mArea.MakeTargets();
              }),
              0u)
        << proxytest::AreaTexts(mine.mArea);
    bool fetched = false;
    ASSERT_EQ(Raised([&] { fetched = mine.FetchNext(cursor); }), 0u) << proxytest::AreaTexts(mine.mArea);
    ASSERT_TRUE(fetched);

    ASSERT_EQ(other.Execute(c.other), 0u) << proxytest::AreaTexts(other.mArea);
    EXPECT_EQ(mine.Execute(c.positioned), c.raised) << proxytest::AreaTexts(mine.mArea);
    ASSERT_EQ(Raised([&] { mine.mProxy.CloseCursor(&mine.mArea, cursor); }), 0u);
    ASSERT_EQ(Raised([&] { mine.mProxy.FreeStatement(&mine.mArea, &statement); }), 0u);

    Rows rows;
    ASSERT_EQ(other.Query("SELECT ID, Q FROM FOX.S.Q WHERE Q > 0", false, &rows), 0u)
        << proxytest::AreaTexts(other.mArea);
    EXPECT_EQ(rows, c.after);
  }
}

TEST_F(FoxLockTest, BlockReadCandidateIsReadAgainAfterItsLockIsHad) {
  struct Case {
    const char* what;
    int32_t timeout;
    bool changeDuringWait;  // else: after a time-out, before the retry
  } cases[] = {
      {"changed while the fetch waits for the lock", 5, true},
      {"changed between a timed-out fetch and its retry", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeTable("t", FiveRecords(), {"NAME"});
    dbfread::Table before;
    std::string error;
    ASSERT_TRUE(dbfread::Read(DbfPath("t"), &before, &error)) << error;
    // The child holds record 1 and rewrites its CODE so that it no longer
    // passes the condition, after the parent read it in its block.
    LockHolder::Change change;
    change.offset = off_t(before.headerLength) + before.recordLength + before.fields[1].offset;
    change.bytes = Pad("GONE", kCodeLength);
    LockHolder holder;
    ASSERT_TRUE(holder.Start(DbfPath("t"), RecordLockByte(true, 1, before.headerLength, before.recordLength), change,
                             300));
    CursorRun run;
    ASSERT_EQ(OpenInProcess(run.table, "T", true, c.timeout), 0u);
    ASSERT_EQ(run.Open("KEEP"), 0u);
    ASSERT_TRUE(run.Cursor()->mScanFlags & kTavFoxScanBlocks);
    ASSERT_GT(run.Cursor()->mPerRead, 5);
    std::string fetched;
    ASSERT_EQ(run.Fetch(&fetched), 0u);
    EXPECT_EQ(Trimmed(fetched), "R0");
    if (c.changeDuringWait) {
      ASSERT_TRUE(holder.Send('w'));
      ASSERT_EQ(run.Fetch(&fetched), 0u);
      EXPECT_EQ(holder.Answer(), 'W');
    } else {
      EXPECT_EQ(run.Fetch(&fetched), kLockTimeout);
      ASSERT_TRUE(holder.Do('c'));
      ASSERT_TRUE(holder.Do('r'));
      ASSERT_EQ(run.Fetch(&fetched), 0u);
    }
    // Record 1 no longer matches: the retried fetch skips it.
    EXPECT_EQ(Trimmed(fetched), "R2");
    CTavChar code(kCodeLength);
    code.SetString(CTavUcStr("DONE"));
    CTavPtrArray row(2);
    row.Set(1, &code);
    ASSERT_EQ(Raised([&] { run.raw->UpdateRow(&row); }), 0u);
    for (const char* next : {"R3", "R4", ""}) {
      ASSERT_EQ(run.Fetch(&fetched), 0u);
      EXPECT_EQ(Trimmed(fetched), next);
    }
    holder.Stop();
    dbfread::Table after;
    ASSERT_TRUE(dbfread::Read(DbfPath("t"), &after, &error)) << error;
    EXPECT_EQ(after.Raw(1, 1), Pad("GONE", kCodeLength));
    EXPECT_EQ(after.Raw(2, 1), Pad("DONE", kCodeLength));
    EXPECT_EQ(after.Raw(3, 1), Pad("KEEP", kCodeLength));
  }
}

// ---- Inserts cut short by SIGKILL ----

std::string KillName(int run, int i) { return "N" + std::to_string(run) + "-" + std::to_string(i); }
std::string KillCode(int i) { return "C" + std::to_string(i); }

TEST_F(FoxLockTest, TableStaysSoundWhenTheDriverIsKilledDuringInserts) {
  WriteFoxIni("LOCK=ON\nTIMEOUT=5\n");
  const int delaysMs[] = {120, 330, 570};
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string lower = "k" + std::to_string(run);
    std::string upper = lower;
    upper[0] = 'K';
    MakeTable(lower, {}, {"NAME", "CODE"});

    int inserted = 0;
    TavConditionCode last = 0;
    {
      Client client;
      ASSERT_EQ(client.Connect("Fox"), 0u) << proxytest::AreaTexts(client.mArea);
      // The table is open before the clock starts.
      ASSERT_EQ(client.Execute("INSERT INTO FOX.S." + upper + " VALUES ('" + KillName(run, 0) + "', '" + KillCode(0) + "')"),
                0u)
          << proxytest::AreaTexts(client.mArea);
      inserted = 1;
      std::atomic<int> killed{0};
      std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delaysMs[run]));
        for (int pid : FoxDrivers()) kill(pid, SIGKILL);
        killed = 1;
      });
      const Clock::time_point start = Clock::now();
      while (Seconds(start) < 5.0) {
        last = client.Execute("INSERT INTO FOX.S." + upper + " VALUES ('" + KillName(run, inserted) + "', '" +
                              KillCode(inserted) + "')");
        if (last != 0) break;
        ++inserted;
      }
      killer.join();
      ASSERT_EQ(killed.load(), 1);
      EXPECT_NE(last, 0u) << "the inserts outlived the driver";
      ASSERT_GT(inserted, 1) << "no insert ran before the kill";
    }
    for (int i = 0; i < 100 && !FoxDrivers().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));

    // The file: the count never exceeds the records present, each counted
    // record is whole and is one of the rows sent, in order.
    const std::string path = DbfPath(lower);
    const std::string bytes = foxtest::ReadAll(path);
    dbfread::Table table;
    std::string error;
    ASSERT_TRUE(dbfread::Read(path, &table, &error)) << error;
    const uint32_t count = table.recordCount;
    EXPECT_GE(count, uint32_t(inserted - 1));
    EXPECT_LE(count, uint32_t(inserted + 1));
    for (uint32_t r = 0; r < count; ++r) {
      ASSERT_FALSE(table.Deleted(r)) << r;
      EXPECT_EQ(table.Raw(r, 0), Pad(KillName(run, int(r)), kNameLength)) << r;
      EXPECT_EQ(table.Raw(r, 1), Pad(KillCode(int(r)), kCodeLength)) << r;
    }
    // A record beyond the count is the one being inserted at the kill.
    const size_t end = table.headerLength + size_t(count) * table.recordLength;
    ASSERT_GE(bytes.size(), end);
    std::string pending;
    if (bytes.size() >= end + table.recordLength && bytes[end] != '\x1A')
      pending = bytes.substr(end, table.recordLength);

    // Debian's reader accepts the file. It reads records up to the end mark
    // or the end of the file, not by the count: a whole record written
    // before the kill could count it is one more for it.
    const uint32_t readable = count + (pending.empty() ? 0 : 1);
    std::string out;
    ASSERT_EQ(Python("import dbfread\nt = dbfread.DBF(" + foxsql::PyText(path) +
                         ", encoding='cp1252', char_decode_errors='strict')\n"
                         "names = [r['NAME'] for r in t]\nprint(len(names))\nprint(names[-1] if names else '')\n",
                     &out),
              0)
        << out;
    EXPECT_EQ(out, std::to_string(readable) + "\n" + (readable ? KillName(run, int(readable) - 1) : "") + "\n");

    // Every tag passes the structure check; each key is the key of a
    // counted record, or of the record being inserted at the kill.
    const std::string cdx = cdxcheck::ReadFile(mSchemaDir + "/" + lower + ".cdx");
    for (const char* tag : {"NAME", "CODE"}) {
      SCOPED_TRACE(tag);
      const uint32_t header = cdxcheck::FindTag(cdx, tag);
      ASSERT_NE(header, cdxcheck::kNone);
      std::vector<cdxcheck::Entry> entries;
      ASSERT_TRUE(cdxcheck::CheckTag(cdx, header, ' ', &entries, nullptr, &error)) << error;
      const int field = std::string(tag) == "NAME" ? 0 : 1;
      const size_t length = field == 0 ? kNameLength : kCodeLength;
      std::vector<int> seen(count + 1, 0);
      for (const cdxcheck::Entry& e : entries) {
        ASSERT_GE(e.recno, 1u) << cdxcheck::detail::Show(e);
        const uint32_t r = e.recno - 1;  // keys carry the record number from 1
        ASSERT_LE(r, count) << cdxcheck::detail::Show(e);
        const std::string record = r < count ? table.records[r] : pending;
        ASSERT_FALSE(record.empty()) << "key of a record that is not there: " << cdxcheck::detail::Show(e);
        EXPECT_EQ(e.key.substr(0, length), record.substr(table.fields[size_t(field)].offset, length))
            << cdxcheck::detail::Show(e);
        ++seen[r];
      }
      // Every counted record but the last can only lack its keys when the
      // kill came between its count and its tags.
      for (uint32_t r = 0; r + 1 < count; ++r) EXPECT_EQ(seen[r], 1) << "record " << r;
    }

    // The table opens in-process and through a new driver.
    std::unique_ptr<CTavFoxTable> opened;
    ASSERT_EQ(OpenInProcess(opened, upper.c_str(), true, 1), 0u);
    EXPECT_EQ(opened->GetRowCount(), int32_t(count));
    opened.reset();
    Client fresh;
    ASSERT_EQ(fresh.Connect("Fox"), 0u) << proxytest::AreaTexts(fresh.mArea);
    Rows rows;
    ASSERT_EQ(fresh.Query("SELECT NAME FROM FOX.S." + upper, false, &rows), 0u) << proxytest::AreaTexts(fresh.mArea);
    EXPECT_EQ(rows.size(), size_t(count));
    if (count > 1) {
      const std::string probe = KillName(run, int(count) / 2);
      ASSERT_EQ(fresh.Query("SELECT CODE FROM FOX.S." + upper + " WHERE NAME = '" + probe + "'", false, &rows), 0u)
          << proxytest::AreaTexts(fresh.mArea);
      EXPECT_EQ(rows, (Rows{{Pad(KillCode(int(count) / 2), kCodeLength)}}));
    }
  }
}

}  // namespace
