// The database manager and its sessions against real drivers: the registry,
// the older-form path table of TAV.INI, connecting, capabilities, the
// session's catalog and schema, the parameter-type test, the end of the
// manager after which the driver ends by itself.
#include <sched.h>
#include <signal.h>

#include <filesystem>

#include "kel/core/coldsc.h"
#include "kel/core/list.h"
#include "tav/client/session.h"
#include "tests/kel-core/dbfixture.h"

namespace {

namespace fs = std::filesystem;
using keldbtest::KelDbTest;
using keldbtest::Records;

// Two paths with the same environment share one session, whose count says how many GetSession
// calls still have to be matched by ReleaseSession.
TEST_F(KelDbTest, TheRegistryKeepsOneSessionPerEnvironmentAndCountsItsHolders) {
  CKelDbSys& db = Db();
  auto c1 = Path("FOX.C1");
  auto c2 = Path("FOX.C2.S");
  CKelDbSession* a = db.GetSession(c1.get());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(db.GetSession(c2.get()), a) << "the catalog is no part of the key";
  // Each GetSession adds one holder, also when it finds an existing session. It does not connect,
  // and the session's path keeps the environment only.
  EXPECT_EQ(a->mCount, 2);
  EXPECT_EQ(a->IsConnected(), 0);
  EXPECT_STREQ(a->Path()->Get(1), "FOX");
  EXPECT_EQ(a->Path()->Get(2), nullptr);
  EXPECT_EQ(db.FindSession(c2.get()), a);

  CKelDbSession* b = db.GetSession(Path("B").get());
  CKelDbSession* c = db.GetSession(Path("C").get());
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  // A new session goes after the first entry.
  ASSERT_EQ(db.Registry()->Count(), 3);
  // The first entry keeps its place and each newcomer goes in behind it: a, then a b, then a c b.
  EXPECT_EQ(db.Registry()->At(0), a);
  EXPECT_EQ(db.Registry()->At(1), c);
  EXPECT_EQ(db.Registry()->At(2), b);

  // A path without an environment has no key to look up, so nothing is found or made. The registry
  // stays as it was, and no record is posted.
  CKelPath noEnvironment(&Sys());
  EXPECT_EQ(db.FindSession(&noEnvironment), nullptr);
  EXPECT_EQ(db.GetSession(&noEnvironment), nullptr);
  EXPECT_EQ(db.Registry()->Count(), 3);

  // The first release takes the count from 2 to 1 and the session stays registered; the second
  // brings it to 0 and removes the entry.
  EXPECT_EQ(db.ReleaseSession(a), 1);
  EXPECT_EQ(db.FindSession(c1.get()), a);
  EXPECT_EQ(db.ReleaseSession(a), 1);
  EXPECT_EQ(db.FindSession(c1.get()), nullptr);
  EXPECT_EQ(db.ReleaseSession(a), 0) << "no longer registered";
  EXPECT_EQ(db.Registry()->Count(), 2);
  EXPECT_EQ(Sys().ErrorCount(), 0) << Records(Sys());
}

TEST_F(KelDbTest, OlderFormPathsMapThroughTavIniInBothDirections) {
  // The left side of an entry is the older form, the right side the current one. The path wanted
  // first stands in the second entry, so the walk has to go on past one that does not match.
  WriteKelIni("[KEL_VM1]\nOLD.C.S.T=NEW.C.S.T2\nOLD.C.S.U=NEW.C.S.U2\n");
  auto older = Path("OLD.C.S.U");
  older->SetAttr(CKelPath::kOlderForm);
  CKelPath out(&Sys());
  ASSERT_EQ(Db().MapVm1Path(older.get(), &out), 1) << Records(Sys());
  char name[64];
  out.MakeName(name, sizeof name, 4);
  EXPECT_STREQ(name, "NEW.C.S.U2");
  EXPECT_EQ(out.GetAttr(), CKelPath::kCurrentForm);

  // The attribute of the input chooses the direction: a current path is looked up on the right and
  // gives the left side, and the result is marked with the opposite form.
  auto current = Path("NEW.C.S.T2");
  current->SetAttr(CKelPath::kCurrentForm);
  ASSERT_EQ(Db().MapVm1Path(current.get(), &out), 1);
  out.MakeName(name, sizeof name, 4);
  EXPECT_STREQ(name, "OLD.C.S.T");
  EXPECT_EQ(out.GetAttr(), CKelPath::kOlderForm);

  auto unknown = Path("OLD.C.S.X");
  unknown->SetAttr(CKelPath::kOlderForm);
  EXPECT_EQ(Db().MapVm1Path(unknown.get(), &out), 0);
  EXPECT_EQ(Sys().ErrorCount(), 0) << "no match posts nothing";

  // This path stands in the table, but without a form attribute there is no direction to map it
  // in, so the call is refused with kind 2, code 1.
  auto neither = Path("OLD.C.S.T");
  EXPECT_EQ(Db().MapVm1Path(neither.get(), &out), 0);
  EXPECT_EQ(Records(Sys()), "2/1");
  Sys().ClearErrors();

  // An entry that does not parse stops the walk before a later match.
  WriteKelIni("[KEL_VM1]\nOLD.C.S.V=NEW.\"C.S\n" "OLD.C.S.T=NEW.C.S.T2\n");
  auto t = Path("OLD.C.S.T");
  t->SetAttr(CKelPath::kOlderForm);
  EXPECT_EQ(Db().MapVm1Path(t.get(), &out), 0);
  // FindError answers the position of the record, so 0 means that 5/505 is there and was posted
  // last.
  EXPECT_EQ(Sys().FindError(5, 505), 0) << Records(Sys());
  Sys().ClearErrors();

  // The same path without a form was refused with a record above. Here nothing is posted, so a
  // table without usable entries ends the call before the missing form is complained about.
  for (const char* ini : {"", "[KEL_VM1]\nEMPTY=\n"}) {
    WriteKelIni(ini);
    EXPECT_EQ(Db().MapVm1Path(neither.get(), &out), 0);
    EXPECT_EQ(Sys().ErrorCount(), 0) << "silent without entries: " << ini;
  }
}

TEST_F(KelDbTest, ASecondConnectAnswersZeroAndTheConnectionStaysUsable) {
  CKelDbSession* s = Connect("Fox");
  ASSERT_NE(s, nullptr);
  CTavClientSession* client = s->Client();
  // The 0 means that this call made no connection, not that there is none; the client session is
  // the same object as before.
  EXPECT_EQ(s->Connect(nullptr, nullptr), 0);
  EXPECT_EQ(s->Client(), client);
  std::unique_ptr<CKelDbStm> stm(s->NewStatement());
  ASSERT_NE(stm, nullptr);
  ASSERT_EQ(stm->SetText("CREATE TABLE T (A INTEGER)"), 1);
  ASSERT_EQ(stm->ExecuteImmediate(), 1) << Records(Sys());
  // The table file in the schema directory proves that the statement reached the driver through
  // the connection that the second call left alone.
  EXPECT_TRUE(fs::exists(mSchemaDir + "/t.dbf"));
  EXPECT_EQ(s->Disconnect(), 1);
  EXPECT_EQ(s->IsConnected(), 0);
  EXPECT_EQ(s->Disconnect(), 0);
  // Statements can only be made on a connected session; after Disconnect the result is null.
  EXPECT_EQ(s->NewStatement(), nullptr);
}

TEST_F(KelDbTest, AFailedConnectLeavesNoClientSessionAndMayBeRepeated) {
  // The environment leads to a driver entry whose program does not exist, so the connect fails
  // when the driver is to be started.
  WriteKelIni("[Broken]\nDriver=NoSuchDriver\n\n[NoSuchDriver]\nPath=" + mDir + "/missing-program\n");
  CKelDbSession* s = Db().GetSession(Path("Broken").get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Connect("user", "secret-password"), 0);
  EXPECT_EQ(s->Client(), nullptr);
  EXPECT_EQ(s->IsConnected(), 0);
  EXPECT_GT(Sys().ErrorCount(), 0);
  // No record shows the password.
  for (int i = 0; i < Sys().ErrorCount(); ++i)
    for (int item : {1027, 1028, 1030, 1031, 24, 26, 27, 28})
      EXPECT_EQ(keltest::ItemText(Sys(), i, item).find("secret"), std::string::npos);
  // Without a connection the answer is -1 rather than 0, so a caller that takes the result as a
  // plain truth value would read "unknown" as "yes".
  EXPECT_EQ(s->TestCapability(0x4), -1);
  Sys().ClearErrors();

  // The settings are read again at each connect, so the same session object succeeds once the file
  // names a working driver.
  WriteKelIni("[Broken]\nDriver=FoxDriver\nFOX=" + mCatalogDir + "\nFOX.S=s\n");
  EXPECT_EQ(s->Connect(nullptr, nullptr), 1) << Records(Sys());
  EXPECT_EQ(s->IsConnected(), 1);
}

TEST_F(KelDbTest, CapabilitiesAreTestedAgainstTheFoxProWord) {
  CKelDbSession* s = Connect("Fox");
  ASSERT_NE(s, nullptr);
  struct Case {
    uint32_t mask;
    int expected;
  } cases[] = {{kKelCapCatalogs, 1}, {kKelCapSchemas, 1}, {kKelCapInformationSchema, 1},
               {kKelCapTransactions, 0}, {kKelCapSetTransaction, 0}, {0x400, 1}, {0x2, 0}};
  // 1 means that the driver has the capability and 0 that it lacks it. The two transaction masks
  // answer 0, and the unsent commits and rollbacks below depend on that.
  for (const Case& c : cases) EXPECT_EQ(s->TestCapability(c.mask), c.expected) << std::hex << c.mask;
  std::unique_ptr<CTavUcStr> driver(s->DriverText());
  EXPECT_EQ(keldbtest::Narrow(driver.get()), "FOXPRO");
  // Without transactions a commit, a rollback and SET TRANSACTION succeed
  // unsent.
  EXPECT_EQ(s->SetTransaction(1, 1), 1);
  // SetTransaction answered 1, but the levels read back are 4 and 2, not the 1 and 1 asked for:
  // success here does not mean that the setting was taken over.
  int32_t isolation = 0, access = 0;
  s->GetTransaction(&isolation, &access);
  EXPECT_EQ(isolation, 4);
  EXPECT_EQ(access, 2);
  EXPECT_EQ(s->Commit(), 1);
  EXPECT_EQ(s->Rollback(), 1);
  // Work on a driver without transactions ends with its commit.
  std::unique_ptr<CKelDbStm> stm(s->NewStatement());
  // Preparing a SELECT already counts as work, so the manager is not idle until CommitAll, even
  // though this driver has no transactions.
  ASSERT_EQ(stm->SetText("SELECT * FROM INFORMATION_SCHEMA.SCHEMATA"), 1);
  ASSERT_EQ(stm->Prepare(), 1) << Records(Sys());
  EXPECT_EQ(Db().AllIdle(), 0);
  EXPECT_EQ(Db().CommitAll(), 1);
  EXPECT_EQ(Db().AllIdle(), 1);
}

TEST_F(KelDbTest, CanBindTypeFollowsTheParameterTypeMask) {
  // The mask is 0x2000 + 0x200 + 0x10 + 0x2, so just four parameter types can be bound. The second
  // argument matters for type 9, where each datetime code has its own bit.
  WriteKelIni("[Tx4]\nDriver=TxDriver\nParamTypes=0x2212\n");
  CKelDbSession* tx = Connect("Tx4");
  ASSERT_NE(tx, nullptr);
  struct Case {
    int32_t type, sub;
    int expected;
  } cases[] = {
      {4, 0, 1},    // INTEGER 0x10
      {1, 0, 1},    // CHARACTER 0x2
      {9, 1, 1},    // DATE 0x200
      {9, 5, 1},    // TIMESTAMP WITH TIME ZONE 0x2000
      {9, 3, 0},    // TIMESTAMP 0x1000
      {9, 4, 0},    // TIME WITH TIME ZONE 0x800
      {9, 9, 0},    // no such datetime code
      {10, 7, 0},   // year-month 0x4000
      {12, 0, 0},   // VARCHAR 0x10000
      {11, 0, 0},   // no type 11
      {13, 0, 0},   // no type 13
      {-1, 0, 0},   // native 0x1
  };
  for (const Case& c : cases) EXPECT_EQ(tx->CanBindType(c.type, c.sub), c.expected) << c.type << "/" << c.sub;

  CKelDbSession* fox = Connect("Fox");
  ASSERT_NE(fox, nullptr);
  // The library's sessions take every type but native data.
  for (int32_t type : {1, 2, 3, 4, 5, 6, 7, 8, 12, 14, 15}) EXPECT_EQ(fox->CanBindType(type, 0), 1) << type;
  for (int32_t sub : {1, 2, 3, 4, 5}) EXPECT_EQ(fox->CanBindType(9, sub), 1) << sub;
  EXPECT_EQ(fox->CanBindType(10, 1), 1);
  EXPECT_EQ(fox->CanBindType(10, 13), 1);
  EXPECT_EQ(fox->CanBindType(-1, 0), 0);

  CKelDbRow row(&Sys());
  // With nothing to describe, the answer is 0: a row without a layout, a column without a value
  // and an empty list are all refused rather than passing because no type objected.
  EXPECT_EQ(fox->CanBindRow(&row), 0) << "no layout";
  ASSERT_EQ(row.InitEmpty(1), 1);
  EXPECT_EQ(fox->CanBindRow(&row), 0) << "a column without a value";
  CKelList columns(&Sys(), 10);
  EXPECT_EQ(fox->CanBindColumns(&columns), 0) << "an empty list";
  auto* dsc = new CKelColDsc(&Sys());
  dsc->SetName("A");
  dsc->SetType(9);
  dsc->SetDType(3);
  columns.Append(dsc);
  // Type 9 with code 3 needs bit 0x1000, which 0x2212 does not have, so the two sessions disagree
  // on the same list and on the row laid out from it.
  EXPECT_EQ(fox->CanBindColumns(&columns), 1);
  EXPECT_EQ(tx->CanBindColumns(&columns), 0);
  ASSERT_EQ(row.InitColumns(&columns), 1);
  EXPECT_EQ(fox->CanBindRow(&row), 1);
  EXPECT_EQ(tx->CanBindRow(&row), 0);
}

TEST_F(KelDbTest, SetCatalogSchemaSendsWhatChangedWithoutQuotes) {
  WriteKelIni("[Tx4]\nDriver=TxDriver\nCapabilities=0x60000C\nLog=" + mLog + "\n");
  CKelDbSession* s = Connect("Tx4");
  ASSERT_NE(s, nullptr);
  // Connecting may have logged something already; taking the log here leaves the later checks with
  // only what SetCatalogSchema sends.
  TakeLog();
  // The delimiting quotes are removed and the names sent as character literals, but the session's
  // own path keeps the quoted form.
  EXPECT_EQ(s->SetCatalogSchema(Path("Tx4.\"Cat\".\"Sch\"").get(), 1), 1) << Records(Sys());
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"TX4: SET CATALOG 'Cat'", "TX4: SET SCHEMA 'Sch'"}));
  EXPECT_STREQ(s->Path()->Get(2), "\"Cat\"");
  EXPECT_STREQ(s->Path()->Get(3), "\"Sch\"");

  EXPECT_EQ(s->SetCatalogSchema(Path("Tx4.\"Cat\".\"Sch\"").get(), 1), 1);
  EXPECT_TRUE(TakeLog().empty()) << "nothing changed";
  // With 0 as the last argument the catalog goes out again although it is the same; with 1 an
  // unchanged catalog is left out.
  EXPECT_EQ(s->SetCatalogSchema(Path("Tx4.\"Cat\".\"Sch\"").get(), 0), 1);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"TX4: SET CATALOG 'Cat'"})) << "the schema is never sent again";
  // Only the schema differs, so only it is sent, and the apostrophe is doubled to stay within the
  // literal.
  EXPECT_EQ(s->SetCatalogSchema(Path("Tx4.\"Cat\".O'K").get(), 1), 1);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"TX4: SET SCHEMA 'O''K'"}));
  EXPECT_EQ(Sys().ErrorCount(), 0) << Records(Sys());

  // A lone quote names the empty catalog: refused by the client, the
  // session keeps its catalog and still answers 1.
  CKelPath lone(&Sys());
  ASSERT_EQ(lone.Set(1, "TX4", 0), 1);
  ASSERT_EQ(lone.Set(2, "\"", 0), 1);
  // The result 1 does not prove that the catalog was changed: nothing was sent, and just the
  // posted record and the unchanged path show the refusal.
  EXPECT_EQ(s->SetCatalogSchema(&lone, 0), 1);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(Sys().ErrorCode(0), int(kTavClientBadCatalog)) << Records(Sys());
  EXPECT_STREQ(s->Path()->Get(2), "\"Cat\"");

  CKelDbSession unconnected(&Sys());
  EXPECT_EQ(unconnected.SetCatalogSchema(Path("Tx4.C").get(), 0), 0);
}

TEST_F(KelDbTest, UnqualifiedNamesResolveInTheSchemaSet) {
  // This adds a second schema, S2, whose files live in the directory s2, made here before the
  // connect.
  WriteKelIni("", "FOX.S2=s2\n");
  fs::create_directories(mCatalogDir + "/s2");
  CKelDbSession* s = Connect("Fox");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->SetCatalogSchema(Path("Fox.FOX.S2").get(), 1), 1) << Records(Sys());
  EXPECT_STREQ(s->Path()->Get(3), "S2");
  std::unique_ptr<CKelDbStm> stm(s->NewStatement());
  ASSERT_EQ(stm->SetText("CREATE TABLE U (A INTEGER)"), 1);
  ASSERT_EQ(stm->ExecuteImmediate(), 1) << Records(Sys());
  // The statement named no schema. The file turning up in s2, and not in the default schema's
  // directory, shows that the session's setting reached the driver.
  EXPECT_TRUE(fs::exists(mCatalogDir + "/s2/u.dbf"));
  EXPECT_FALSE(fs::exists(mSchemaDir + "/u.dbf"));
}

TEST_F(KelDbTest, DumpShowsThePathAndTheCountsButNoSecret) {
  CKelDbSession fresh(&Sys());
  // A session that has no path yet prints no path line, only the two counters.
  EXPECT_EQ(keltest::Shown([&] { fresh.Dump(); }), "\nCKelDbSession::\nmOpened=0, mCount=0");
  CKelDbSession* s = Connect("Fox");
  ASSERT_NE(s, nullptr);
  // mOpened is 0 for a connected session too, so it does not show the state of the connection;
  // IsConnected does.
  EXPECT_EQ(keltest::Shown([&] { s->Dump(); }),
            "\nCKelDbSession::\nCKelPath: Attr=0 Env=FOX Cat= Schm= Table= LPN=\nmOpened=0, mCount=1");
}

// The FoxPro drivers of this test killed as a crash ends them.
void KillDrivers(const std::vector<int>& pids) {
  // SIGKILL cannot be caught, so the driver has no chance to sign off. All are signalled first and
  // then awaited, since a driver still running could answer the next statement and the tests would
  // depend on timing.
  for (int pid : pids) kill(pid, SIGKILL);
  for (int pid : pids)
    while (!chantest::ProcessGone(pid)) sched_yield();
}

TEST_F(KelDbTest, ADriverThatDiedLosesItsSessionOnceAndAConnectMakesANewOne) {
  CKelDbSession* s = Connect("Fox");
  ASSERT_NE(s, nullptr);
  RunOn(s, "CREATE TABLE K (A INTEGER)");
  KillDrivers(FoxDrivers());
  // The record texts are compared whole below, so anything posted before the loss must be gone.
  Sys().ClearErrors();
  std::unique_ptr<CKelDbStm> stm(s->NewStatement());
  // The session has not yet noticed that its driver is dead, so a statement can still be made; the
  // loss comes to light when it is executed.
  ASSERT_NE(stm, nullptr);
  ASSERT_EQ(stm->SetText("INSERT INTO K VALUES (1)"), 1);
  EXPECT_EQ(stm->ExecuteImmediate(), 0);
  // The cause, then the loss naming the environment, once.
  EXPECT_EQ(Records(Sys()), "4/45079 5/508") << "no record of the connection's end";
  char environment[32] = "";
  // Index 0 is the loss, posted after its cause, and item 1031 of that record carries the
  // environment's name.
  EXPECT_EQ(Sys().GetErrorText(0, 1031, environment, sizeof environment), 1);
  EXPECT_STREQ(environment, "FOX");
  EXPECT_EQ(s->IsConnected(), 0);
  EXPECT_EQ(s->NoOpenTransaction(), 1);
  EXPECT_EQ(Db().FindSession(Path("Fox").get()), nullptr);
  EXPECT_EQ(Db().AllIdle(), 1);
  EXPECT_EQ(Db().CommitAll(), 1) << "nothing is left to commit";

  // A later statement of the environment finds no session, and says so.
  Sys().ClearErrors();
  // The statement object outlives the loss of its session. Using it again fails with kind 2, code
  // 12 and does not connect anew by itself.
  EXPECT_EQ(stm->ExecuteImmediate(), 0);
  EXPECT_EQ(Records(Sys()), "2/12");
  Sys().ClearErrors();
  // The statement goes before the next connect, because that connect deletes the lost session it
  // was made from.
  stm.reset();

  CKelDbSession* again = Connect("Fox");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->IsConnected(), 1);
  // Table K was made before the crash, so this insert also shows that the new driver works on the
  // same files.
  RunOn(again, "INSERT INTO K VALUES (2)");
  EXPECT_EQ(Sys().ErrorCount(), 0) << Records(Sys());
}

TEST_F(KelDbTest, ACommitThatMeetsADeadDriverLosesTheSession) {
  CKelDbSession* s = Connect("Tx1");
  ASSERT_NE(s, nullptr);
  // Work: a prepared SELECT.
  std::unique_ptr<CKelDbStm> stm(s->NewStatement());
  ASSERT_NE(stm, nullptr);
  ASSERT_EQ(stm->BuildSelectWhere("T", nullptr, nullptr, 0, nullptr), 1) << Records(Sys());
  ASSERT_EQ(s->NoOpenTransaction(), 0);
  // The driver is found by its process name. Linux keeps only the first 15 characters of it in
  // comm, and the file ends in a line break, so the test compares the beginning and not the whole.
  std::vector<int> drivers;
  for (int pid : OurProcesses())
    if (chantest::ReadFile("/proc/" + std::to_string(pid) + "/comm").rfind("tavtest_txdrv", 0) == 0)
      drivers.push_back(pid);
  ASSERT_EQ(drivers.size(), 1u);
  KillDrivers(drivers);
  Sys().ClearErrors();
  // Here the commit is the first to meet the dead driver. The loss is posted last, at index 0,
  // with its cause behind it at index 1, and the session leaves the registry.
  EXPECT_EQ(Db().CommitAll(), 0);
  EXPECT_EQ(Sys().ErrorKind(0), 5);
  EXPECT_EQ(Sys().ErrorCode(0), 508);
  EXPECT_EQ(Sys().FindError(4, 45079), 1) << Records(Sys());
  EXPECT_EQ(Db().FindSession(Path("Tx1").get()), nullptr);
  Sys().ClearErrors();
  // The next connect deletes the lost session without a word.
  stm.reset();
  EXPECT_NE(Connect("Tx2"), nullptr);
  EXPECT_EQ(Sys().ErrorCount(), 0) << Records(Sys());
}

TEST_F(KelDbTest, TerminateEndsTheSessionsAndTheDriverEndsByItself) {
  // The idle time has to be in the environment before Connect, since a driver process gets its
  // environment when it starts.
  setenv("TAV_TEST_IDLE_MS", "200", 1);
  CKelDbSession* s = Connect("Fox");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(FoxDrivers().size(), 1u);
  // Terminate drops the registry and the client application, so both pointers are null until Init
  // is called again.
  EXPECT_EQ(Db().Terminate(), 1);
  EXPECT_EQ(Db().Registry(), nullptr);
  EXPECT_EQ(Db().App(), nullptr);
  // The driver is not stopped by the manager but leaves once its idle time is over; 5000 ms gives
  // ample room for the 200 set above.
  EXPECT_TRUE(chantest::WaitFor([&] { return FoxDrivers().empty(); }, 5000));
  // Init may follow: the manager starts again.
  EXPECT_EQ(Db().Init(), 1);
  EXPECT_EQ(Connect("Fox")->IsConnected(), 1);
}

}  // namespace

namespace {

TEST_F(KelDbTest, ExhaustedMemoryLeavesNoHalfMadeSession) {
  // The path is made before the failure is armed, so that its own allocation cannot use it up and
  // GetSession is the one to meet it.
  auto path = Path("FOX");
  QdFailAllocation(QdFamily::kObject, 1);
  EXPECT_EQ(Db().GetSession(path.get()), nullptr);
  EXPECT_EQ(Sys().FindError(2, 2), 0) << Records(Sys());
  // The failed session must not have been registered, or a later lookup would find an unfinished
  // object.
  EXPECT_EQ(Db().FindSession(path.get()), nullptr);
  Sys().ClearErrors();
  CKelDbSession* s = Connect("Fox");
  ASSERT_NE(s, nullptr);
  QdFailAllocation(QdFamily::kObject, 1);
  EXPECT_EQ(s->NewStatement(), nullptr);
  EXPECT_EQ(Sys().FindError(2, 2), 0) << Records(Sys());
  // The armed failure struck once, so the same call now succeeds and shows that the failed attempt
  // did the session no harm.
  std::unique_ptr<CKelDbStm> stm(s->NewStatement());
  EXPECT_NE(stm, nullptr);
}

}  // namespace
