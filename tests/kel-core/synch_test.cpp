// Link synchronisation: problem lists filled by the nodes' walks over a
// real tavfxp catalog and a drawing whose LPNs, key rows and links are made
// through the link manager (the database changed between the runs through a
// second client session), the entries' ranks, texts, checks and fixes
// (seen after the commit and after SAVE and OPEN), and the list operations.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kel/core/coldsc.h"
#include "kel/core/list.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/synch.h"
#include "kel/core/tree.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/lpn.h"
#include "kel/links/record.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/try.h"
#include "tests/kel-core/linkedfixture.h"
#include "tests/kel-links/drawingstart.h"

namespace {

using keldbtest::Records;

// Checks that walking a node of the database tree compares its LPNs with the real tables and lists
// each mismatch, and that fixing the list repairs or erases what the drawing holds. A typical test
// makes a table with Run, gives it linked key rows with LinkedLpn, changes the database with
// Elsewhere, then checks a node anew and hands it to Synchronized. Entries flattens the resulting
// list for comparison. Fixes run inside an operation, and Image is compared after the commit or
// abort and again after Reopen. The helpers share one session, a point counter and a map from key
// values to point ids.
class KelSynchTest : public keldbtest::KelLinkedTest {
 protected:
  // Drawings saved by Reopen go before the base class tears down. The result of remove is not
  // looked at, so a file that was never written does no harm.
  void TearDown() override {
    for (const std::string& f : mFiles) std::remove(f.c_str());
    keldbtest::KelLinkedTest::TearDown();
  }

  // Fox connected through the module's database manager.
  CKelDbSession* Fox() {
    // Connected on first use and kept for the rest of the test, so that cursor numbers read before
    // and after a walk come from the same session. A failed connection leaves null here and is
    // tried again at the next call.
    if (!mFox) mFox = Connect("Fox");
    return mFox;
  }
  // An ASSERT in a helper returns from the helper only. After a failing statement the test is
  // marked as failed but goes on with its next line.
  void Run(const char* sql) {
    std::unique_ptr<CKelDbStm> stm(Fox()->NewStatement());
    ASSERT_EQ(stm->SetText(sql), 1);
    ASSERT_EQ(stm->ExecuteImmediate(), 1) << sql << ": " << Records(Sys());
  }
  // SQL through a second client session of its own, as another user of
  // the database changes it between two runs.
  void Elsewhere(const std::vector<std::string>& statements) {
    // The client is local to the call, so each call works over a connection of its own. Statements
    // run in the given order and the first that fails ends the call, which matters for pairs such
    // as DROP TABLE followed by CREATE TABLE.
    foxclient::Client other;
    ASSERT_TRUE(other.Connected());
    for (const std::string& sql : statements) ASSERT_EQ(other.Exec(sql), 1) << sql << ": " << clienttest::Conditions(other.Last());
  }

  // Makes a node of the wanted class and reads its state for the path. The function returns a
  // value, so it can only use EXPECT: the node comes back even when the check failed, and the text
  // of the failure names the path.
  template <class Node>
  std::unique_ptr<Node> Checked(const char* text) {
    auto node = std::make_unique<Node>(&Sys());
    node->Init();
    EXPECT_EQ(node->Check(Path(text).get()), 1) << text << " " << Records(Sys());
    return node;
  }

  // An LPN `name` of table `table` (checked in schema S) keyed by the
  // table's columns `keys`, with one linked point per key value, made and
  // committed in one operation. Values are integers or texts by the key's
  // type.
  void LinkedLpn(const char* table, const char* name, const std::vector<const char*>& keys,
                 const std::vector<std::string>& values, const char* layer = nullptr) {
    // LPN, key rows and links are made in one operation that ends with the commit below. An
    // assertion failing in between leaves the operation open.
    ASSERT_EQ(Sys().BeginOperation(), 1) << Records(Sys());
    auto node = Checked<CKelCTable>(("Fox.FOX.S." + std::string(table)).c_str());
    auto list = std::make_unique<CKelList>(&Sys(), 10);
    for (const char* k : keys) {
      const int32_t at = node->FindColumn(k);
      ASSERT_GE(at, 0) << k;
      // Clones go into the key list because the node and its columns die at the end of this call,
      // while the LPN stays with the link manager.
      ASSERT_EQ(list->Append(node->ColumnAt(at)->Clone()), 1);
    }
    // Until this succeeds the key list belongs to the unique_ptr, so a refusal frees it on the way
    // out. After success the pointer has to be released, or the list would be freed twice.
    ASSERT_EQ(node->CreateLPN(name, list.get()), 1) << Records(Sys());
    list.release();  // the LPN's now
    CKelLPN* lpn = Mgr().FindLpn(node.get(), kKelLpnMask, nullptr);
    ASSERT_NE(lpn, nullptr);
    for (const std::string& v : values) {
      auto* row = new CKelKeyBuf(&Sys());
      ASSERT_EQ(row->Bind(lpn, nullptr), 1);
      // The key column's result type decides what PutValue is given: a 4-byte integer, a double or
      // a text. Column A is created as INTEGER but comes back as a real, so the value "2" of L1 is
      // passed as the double 2.0. Only key column 0 is filled, so this helper suits keys of one
      // column.
      const int type = static_cast<CKelColDsc*>(lpn->KeyDsc()->Columns()->At(0))->ResultType();
      if (type == kQdRtLong) {
        const int32_t n = std::stoi(v);
        ASSERT_EQ(row->PutValue(0, &n), 1);
      } else if (type == kQdRtReal) {
        const double d = std::stod(v);
        ASSERT_EQ(row->PutValue(0, &d), 1);
      } else {
        ASSERT_EQ(row->PutValue(0, v.c_str()), 1);
      }
      CKelKeyBuf* registered = lpn->RegisterRow(row);
      // When another pointer or null comes back, the manager did not take this row over and it is
      // still ours to delete. That is why the delete stands before the null assertion.
      if (registered != row) delete row;
      ASSERT_NE(registered, nullptr);
      // The running number gives each point its own x position: the first point of a test lies at
      // 1,0 and the second at 2,0. Without a layer the point goes where the drawing currently puts
      // new objects.
      const uint32_t point = linkstest::Make(std::string("MAKE Point ") + (layer ? "layer=" + std::string(layer) + " " : "") +
                                             "position=" + std::to_string(++mPoints) + ",0");
      ASSERT_NE(point, 0u);
      // The key joins LPN name and value, as in "L1=2", so tests can ask for the point of a given
      // key row. Reusing a name and value within one test would replace the earlier id.
      mPointOf[std::string(name) + "=" + v] = point;
      ASSERT_GE(registered->AddLink(point, 1, -1, 1), 0) << Records(Sys());
    }
    ASSERT_EQ(Sys().CommitOperation(), 1) << Records(Sys());
  }

  // T (A INTEGER, B CHARACTER(10)) with rows 1 'one', 2 'two', 3 'it''s'.
  void TableT() {
    Run("CREATE TABLE T (A INTEGER, B CHARACTER(10))");
    Run("INSERT INTO T VALUES (1, 'one')");
    Run("INSERT INTO T VALUES (2, 'two')");
    // The doubled quote stores the four characters it's. This row makes the tests go through
    // quoting in both directions: a literal in a SELECT and the value printed in an entry's text.
    Run("INSERT INTO T VALUES (3, 'it''s')");
  }

  // What `list` holds: "kind/rank text" per entry.
  static std::vector<std::string> Entries(CKelCSynch& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.Count(); ++i) {
      CKelCSynchEntry* e = list.At(i);
      // Text may be null, and streaming a null into a std::string is undefined, hence the
      // substitute.
      out.push_back(std::to_string(e->Kind()) + "/" + std::to_string(e->Rank()) + " " + (e->Text() ? e->Text() : "<none>"));
    }
    return out;
  }
  // Synchronizes the node into a new list.
  template <class Node>
  std::unique_ptr<CKelCSynch> Synchronized(Node& node, int expect = 1) {
    // `expect` is what Synchronize should answer, 0 for a node that refuses the walk. The list is
    // returned either way, so a test can also show that a refusal added nothing.
    auto list = std::make_unique<CKelCSynch>(&Sys());
    EXPECT_EQ(list->Init(), 1);
    EXPECT_EQ(node.Synchronize(list.get()), expect) << Records(Sys());
    return list;
  }

  // Every LPN with its key columns and every registered key row with its
  // link count, sorted: "LPN key=NAME/type/prec row=value links=n".
  std::vector<std::string> Image() {
    std::vector<std::string> out;
    CKelList* lpns = Mgr().Lpns();
    for (int32_t i = 0; lpns && i < lpns->Count(); ++i) {
      auto* lpn = static_cast<CKelLPN*>(lpns->At(i));
      // LPNs whose state does not match the mask are passed over, so an LPN erased within a
      // running operation need not be gone from the manager's list to be gone from the image.
      if (!lpn->StateMatches(kKelLpnMask)) continue;
      std::string s = Name(*lpn);
      for (int32_t k = 0; lpn->KeyDsc() && k < lpn->KeyDsc()->Count(); ++k) {
        CKelColDsc* c = lpn->KeyDsc()->Column(k);
        s += std::string(" key=") + c->GetName() + "/" + std::to_string(c->GetType()) + "/" + std::to_string(c->GetPrec());
      }
      // NextRow gets no row, so the position of the walk is held by the LPN. A second walk over
      // the same LPN inside this loop would disturb the first; the FirstRow call after the loop
      // comes when the walk is over.
      for (CKelKeyBuf* r = lpn->FirstRow(nullptr, kKelRowRegistered); r; r = lpn->NextRow(kKelRowRegistered)) {
        std::string value;
        if (const char* v = r->GetValue(0)) {
          const int type = static_cast<CKelColDsc*>(r->GetKeyColumns()->At(0))->ResultType();
          if (type == kQdRtLong) {
            int32_t n = 0;
            // The value is raw bytes in the row's buffer, which need not be aligned for an integer
            // or a double, so it is copied out instead of being read through a cast pointer.
            std::memcpy(&n, v, 4);
            value = std::to_string(n);
          } else if (type == kQdRtReal) {
            double d = 0;
            std::memcpy(&d, v, 8);
            // The cast drops the fraction, so the double 2.0 prints as "2" and reads like the
            // value given to LinkedLpn. Keys that differ only in the fraction would look equal
            // here.
            value = std::to_string(static_cast<long long>(d));
          } else {
            value = v;
          }
        }
        out.push_back(s + " row=" + value + " links=" + std::to_string(r->GetLinkCount()));
      }
      // An LPN without registered rows would otherwise leave no line, and a fix that took the rows
      // but left the LPN would look like one that erased both.
      if (!lpn->FirstRow(nullptr, kKelRowRegistered)) out.push_back(s + " no rows");
    }
    // Sorting takes the order of LPNs and rows out of the comparison, since erasing, aborting or
    // reopening may leave them in a different order.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Saves the drawing, opens it again and starts it as the core does.
  void Reopen() {
    std::string dir = testing::TempDir();
    if (dir.empty() || dir.back() != '/') dir += '/';
    // The process id keeps test processes running side by side apart, and the count of earlier
    // files numbers the saves within a test, starting at 0.
    mFiles.push_back(dir + "synch" + std::to_string(getpid()) + "_" + std::to_string(mFiles.size()) + ".kvd");
    ASSERT_TRUE(QdEmbedRunLine("SAVE " + mFiles.back(), "test"));
    ASSERT_TRUE(QdEmbedRunLine("OPEN " + mFiles.back(), "test"));
    // The drawing is asked for after OPEN, because the one attached until then has been replaced.
    // The order from here on matters: attach, read the LPNs, register the records found in the
    // blocks, and only then start the manager.
    ASSERT_EQ(Sys().AttachDrawing(QdEmbedDrawing()), 1) << Records(Sys());
    linkstest::ScanLpnDictionary(*Sys().mDSys, Mgr());
    linkstest::ScanBlocks(*Sys().mDSys, [&](CKelDRecord* r) { EXPECT_EQ(Sys().RegisterDrawingRecord(r, 0), 1); });
    ASSERT_EQ(Mgr().StartDrawing(), 1) << Records(Sys());
    // A drawing written after a fix has to load without a single record, so a dangling link or key
    // row that gets reported fails here, even when the image looks right.
    EXPECT_EQ(Sys().ErrorCount(), 0) << Records(Sys());
  }

  static std::string Name(const CKelPath& p) {
    char name[512];
    p.MakeName(name, sizeof name, 5);
    return name;
  }
  // Kind, code, SQLSTATE and text of every record, oldest first.
  std::vector<std::string> RecordLines() {
    std::vector<std::string> out;
    // Index 0 is the newest record, so counting down gives the order in which they were posted.
    for (int i = Sys().ErrorCount() - 1; i >= 0; --i)
      out.push_back(std::to_string(Sys().ErrorKind(i)) + "/" + std::to_string(Sys().ErrorCode(i)) + " " +
                    keltest::ItemText(Sys(), i, 21) + " " + keltest::ItemText(Sys(), i));
    return out;
  }
  // A made entry of `kind` for `path` (may be null).
  std::unique_ptr<CKelCSynchEntry> Entry(int32_t kind, const char* path = nullptr) {
    // Init comes first because it resets kind and path; called after the setters it would undo
    // them.
    auto e = std::make_unique<CKelCSynchEntry>(&Sys());
    e->Init();
    e->SetKind(kind);
    if (path) {
      // The path is a temporary that dies with this statement, and the entry's path is read long
      // afterwards, so this relies on SetPath taking a copy.
      EXPECT_EQ(e->SetPath(Path(path).get()), 1);
    }
    return e;
  }

  // Null until Fox() is first called. The fixture does not delete it.
  CKelDbSession* mFox = nullptr;
  // Points made by LinkedLpn so far, used as the x position of the next one.
  int mPoints = 0;
  // Entity ids of the linked points by "LPN=value". The ids belong to the drawing in which the
  // points were made; tests look them up before Reopen, not after it.
  std::map<std::string, uint32_t> mPointOf;
  // Full paths of the saved drawings, in order. The last is the one just saved and opened.
  std::vector<std::string> mFiles;
};

// ---- walks ----------------------------------------------------------------

TEST_F(KelSynchTest, ASchemaThatMatchesItsLpnsAddsNoEntryAtAnyLevel) {
  TableT();
  Run("CREATE TABLE U (K CHARACTER(8))");
  Run("INSERT INTO U VALUES ('x')");
  LinkedLpn("T", "L1", {"A"}, {"1", "2", "3"});
  LinkedLpn("U", "L2", {"K"}, {"x"});
  // Cleared so that the empty record list expected after each walk speaks for the walk and not for
  // the setup.
  Sys().ClearErrors();
  auto root = Checked<CKelCRoot>("");
  auto env = Checked<CKelCEnv>("Fox");
  auto cat = Checked<CKelCCat>("Fox.FOX");
  auto schema = Checked<CKelCSchema>("Fox.FOX.S");
  auto table = Checked<CKelCTable>("Fox.FOX.S.T");
  auto withLpn = Checked<CKelCTable>("Fox.FOX.S.T(L1)");
  // All six node kinds are reached through their common base, so this also shows that Synchronize
  // picks the right walk by the node's real class. The last node narrows the walk to the one LPN
  // named in its path.
  for (CKelCRoot* node : std::vector<CKelCRoot*>{root.get(), env.get(), cat.get(), schema.get(), table.get(), withLpn.get()}) {
    SCOPED_TRACE(Name(*node));
    auto list = Synchronized(*node);
    EXPECT_EQ(list->Count(), 0) << ::testing::PrintToString(Entries(*list));
    EXPECT_EQ(Records(Sys()), "");
  }
}

TEST_F(KelSynchTest, ATableRecreatedWithoutAKeyColumnGivesOneKind2Entry) {
  TableT();
  LinkedLpn("T", "L1", {"A"}, {"1", "2"});
  // The new T has only B, while L1 is keyed by A. The walk then reports the LPN once, with its own
  // path, and not its two key rows, which could not be looked up.
  Elsewhere({"DROP TABLE T RESTRICT", "CREATE TABLE T (B CHARACTER(10))", "INSERT INTO T VALUES ('one')"});
  auto schema = Checked<CKelCSchema>("Fox.FOX.S");
  auto list = Synchronized(*schema);
  EXPECT_EQ(Entries(*list), (std::vector<std::string>{"0/3 Schema S", "2/2 Table T: a key column is missing from the table"}));
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(Name(*list->At(1)->Path()), "FOX.FOX.S.T(L1)");
  // No key row is looked up: the table's walk declares no cursor.
  auto table = Checked<CKelCTable>("Fox.FOX.S.T");
  // Asking for the number uses one up. A difference of 1 between two readings therefore means that
  // no cursor was declared in between, and each declared cursor adds one more.
  const int32_t before = Fox()->NextCursorNumber();
  EXPECT_EQ(Synchronized(*table)->Count(), 1);
  EXPECT_EQ(Fox()->NextCursorNumber(), before + 1);
}

TEST_F(KelSynchTest, AKeyColumnOfAnotherTypeGivesAKind3Entry) {
  TableT();
  LinkedLpn("T", "L1", {"B"}, {"one"});
  // Only the width of B changes, from 10 to 20, and the row 'one' is there again. The difference
  // in the column's description alone makes the kind-3 entry, and no header goes before it.
  Elsewhere({"DROP TABLE T RESTRICT", "CREATE TABLE T (A INTEGER, B CHARACTER(20))", "INSERT INTO T VALUES (1, 'one')"});
  auto table = Checked<CKelCTable>("Fox.FOX.S.T");
  auto list = Synchronized(*table);
  EXPECT_EQ(Entries(*list), (std::vector<std::string>{"3/2 Table T: a key column no longer matches the table"}));
}

TEST_F(KelSynchTest, AKeyRowWithoutItsRowGivesAHeaderAndAKind4Entry) {
  TableT();
  LinkedLpn("T", "L1", {"A"}, {"1", "2", "3"});
  LinkedLpn("T", "L2", {"B"}, {"one", "it's"});
  // The two deletes take the rows 'two' and 'it''s' as well. L1 thus loses key values 2 and 3 and
  // L2 loses it's, while 'one' still matches, so the table header appears twice, once per LPN with
  // a lost row.
  Elsewhere({"DELETE FROM T WHERE A = 2", "DELETE FROM T WHERE A = 3"});
  auto schema = Checked<CKelCSchema>("Fox.FOX.S");
  auto list = Synchronized(*schema);
  // The values as the literal printer writes them (A is a DOUBLE
  // PRECISION column on tavfxp, B a CHARACTER(10)).
  EXPECT_EQ(Entries(*list), (std::vector<std::string>{"0/3 Schema S", "0/2 Table T",
                                                      "4/1 No row of the table has the key values (2.0E0)",
                                                      "4/1 No row of the table has the key values (3.0E0)", "0/2 Table T",
                                                      "4/1 No row of the table has the key values ('it''s      ')"}))
      << Records(Sys());
  ASSERT_EQ(list->Count(), 6);
  EXPECT_EQ(Name(*list->At(1)->Path()), "FOX.FOX.S.T(L1)");
  EXPECT_EQ(Name(*list->At(2)->Path()), "FOX.FOX.S.T(L1)");
  EXPECT_EQ(Name(*list->At(5)->Path()), "FOX.FOX.S.T(L2)");
  ASSERT_NE(list->At(2)->KeyValues(), nullptr);
  double two = 0;
  std::memcpy(&two, list->At(2)->KeyValues()->GetValue(0), 8);
  EXPECT_EQ(two, 2) << "a copy of the registered key row";
  // A group runs to the next entry of the same or a higher rank. Entry 1 has rank 2 and entries 2
  // and 3 rank 1, so it ends at 4, the next rank 2. The schema header of rank 3 meets no such
  // entry and reaches the end, 6.
  EXPECT_EQ(list->GroupEnd(1), 4);
  EXPECT_EQ(list->GroupEnd(0), 6);
  // The parameter form: one cursor per LPN, declared once and bound anew
  // for each of its key rows.
  auto table = Checked<CKelCTable>("Fox.FOX.S.T");
  const int32_t before = Fox()->NextCursorNumber();
  // The walk from the table lists the same entries less the schema header, so 5 instead of 6. Two
  // LPNs declare two cursors, and with the reading itself the number moves by 3.
  EXPECT_EQ(Synchronized(*table)->Count(), 5);
  EXPECT_EQ(Fox()->NextCursorNumber(), before + 3);
}

TEST_F(KelSynchTest, TheLiteralFormBuildsTheSelectPerKeyRow) {
  // A driver that takes no type as a parameter: the key values are
  // written into each SELECT (tavfxp takes every key type an LPN accepts).
  WriteKelIni("[Tx4]\nDriver=TxDriver\nLog=" + mLog + "\nParamTypes=0\n");
  CKelDbSession* tx = Connect("Tx4");
  ASSERT_NE(tx, nullptr);
  ASSERT_EQ(Sys().BeginOperation(), 1);
  // Catalog and schema are left empty in the path, so only the environment and the table name are
  // given.
  auto node = Checked<CKelCTable>("Tx4...T");
  auto keys = std::make_unique<CKelList>(&Sys(), 10);
  ASSERT_EQ(keys->Append(node->ColumnAt(1)->Clone()), 1);
  ASSERT_EQ(node->CreateLPN("L1", keys.get()), 1) << Records(Sys());
  keys.release();
  CKelLPN* lpn = Mgr().FindLpn(node.get(), kKelLpnMask, nullptr);
  // Of the three values only it's is reported below. Its quote has to be doubled when it is
  // written into the SELECT, and again in the entry's text.
  for (const char* v : {"one", "it's", "three"}) {
    auto* row = new CKelKeyBuf(&Sys());
    ASSERT_EQ(row->Bind(lpn, nullptr), 1);
    ASSERT_EQ(row->PutValue(0, v), 1);
    CKelKeyBuf* registered = lpn->RegisterRow(row);
    if (registered != row) delete row;
    ASSERT_GE(registered->AddLink(linkstest::Make("MAKE Point position=0,0"), 1, -1, 1), 0);
  }
  ASSERT_EQ(Sys().CommitOperation(), 1) << Records(Sys());
  auto table = Checked<CKelCTable>("Tx4...T");
  const int32_t before = tx->NextCursorNumber();
  auto list = Synchronized(*table);
  EXPECT_EQ(Entries(*list), (std::vector<std::string>{"0/2 Table T", "4/1 No row of the table has the key values ('it''s      ')"}));
  // Three key rows make three declarations and the reading adds one, which gives 4. With
  // parameters the single LPN would have declared one cursor, for a difference of 2.
  EXPECT_EQ(tx->NextCursorNumber(), before + 4) << "a declaration per key row";
}

TEST_F(KelSynchTest, ADroppedTableGivesAKind1EntryKeepingWhatTheDbmsSaid) {
  TableT();
  LinkedLpn("T", "L1", {"A"}, {"1"});
  Elsewhere({"DROP TABLE T RESTRICT"});
  auto schema = Checked<CKelCSchema>("Fox.FOX.S");
  auto list = Synchronized(*schema);
  EXPECT_EQ(Entries(*list), (std::vector<std::string>{"0/3 Schema S", "1/2 Table T does not exist"}));
  ASSERT_EQ(list->Count(), 2);
  CKelCSynchEntry* gone = list->At(1);
  // The entry names the table and not L1: when the table is gone, all LPNs on it are concerned.
  EXPECT_EQ(Name(*gone->Path()), "FOX.FOX.S.T");
  EXPECT_EQ(list->At(0)->HasDiagnostics(), 0);
  ASSERT_EQ(gone->HasDiagnostics(), 1);
  EXPECT_EQ(Records(Sys()), "") << "moved into the entry";
  // The same records as the DBMS gives when asked again.
  auto table = Checked<CKelCTable>("Fox.FOX.S.T");
  Sys().ClearErrors();
  // The table is described once more to get the DBMS's own records as a reference. They are then
  // cleared, so that what ShowDiagnostics brings back is not mixed with them.
  EXPECT_EQ(Db().DescribeNode(table.get(), nullptr, nullptr), 0);
  const std::vector<std::string> said = RecordLines();
  ASSERT_FALSE(said.empty());
  Sys().ClearErrors();
  EXPECT_EQ(gone->ShowDiagnostics(), 1);
  EXPECT_EQ(RecordLines(), said);
  EXPECT_EQ(list->At(0)->ShowDiagnostics(), 0);
  // Shown for the selected entries only.
  EXPECT_EQ(list->AnySelectedWithDiagnostics(), 0);
  // The arguments are the flag, the first entry and the end, where -1 stands for the end of the
  // list.
  list->SelectRange(1, 0, -1);
  EXPECT_EQ(list->AnySelectedWithDiagnostics(), 1);
  Sys().PostWarning(2, 3, "cleared first");
  EXPECT_EQ(list->ShowSelectedDiagnostics(), 1);
  EXPECT_EQ(RecordLines(), said);
  // Copying stopped by a condition (no TRY level left for the list's own
  // steps): the list holds that condition, not a part of the diagnostics.
  Sys().ClearErrors();
  // The opened levels are counted so that exactly as many are popped. The answer is kept in a
  // variable and looked at only after the pops, so that the assertions run with TRY levels to
  // spare.
  int opened = 0;
  while (TavTryDepth() < 199 && TavTryPush()) ++opened;
  const int shown = gone->ShowDiagnostics();
  while (opened-- > 0) TavTryPop();
  EXPECT_EQ(shown, 0);
  ASSERT_EQ(Sys().ErrorCount(), 1) << ::testing::PrintToString(RecordLines());
  EXPECT_EQ(Sys().Conditions()->Code(0), kTavErrTryOverflow);
}

TEST_F(KelSynchTest, NodesNeedLpnsAndASessionAndMissingNodesGiveOneEntry) {
  TableT();
  LinkedLpn("T", "L1", {"A"}, {"1"});
  auto gone = Path("Fox.FOX.NOSUCH.T(L9)");
  CKelList* keys = keldbtest::Columns(Sys(), {{"A", 4}}).release();
  // The LPN is made in the manager directly, without asking the database, so the schema NOSUCH
  // counts as linked although it does not exist. Through CreateLPN on a checked node this state
  // could not be set up as simply.
  ASSERT_NE(Mgr().CreateLpn(gone.get(), keys, nullptr), nullptr);
  struct Case {
    const char* path;
    int level;
    int32_t clear;  // attribute bits taken away after the check
    int result;
    std::vector<std::string> entries;
    const char* records;
  } cases[] = {
      {"Fox", 1, kKelAttrExists, 1, {"1/5 Environment FOX does not exist"}, ""},
      {"Fox.FOX", 2, kKelAttrExists | kKelAttrUnknown, 1, {"1/4 Catalog FOX does not exist"}, ""},
      {"Fox.FOX.NOSUCH", 3, 0, 1, {"1/3 Schema NOSUCH does not exist"}, ""},
      {"Fox", 1, kKelAttrLinked, 0, {}, "2/11"},
      {"Fox.FOX.S", 3, kKelAttrSession, 0, {}, "2/12"},
      {"Fox.FOX.S.U", 4, 0, 0, {}, "2/11"},
      {"Fox.FOX.S.T", 4, kKelAttrSession, 0, {}, "2/12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::unique_ptr<CKelCRoot> node(Sys().NewNode(c.level));
    node->Init();
    ASSERT_EQ(node->Check(Path(c.path).get()), 1) << Records(Sys());
    // Taking attribute bits away after the check stands in for a missing environment, a missing
    // catalog or a lost session without touching the database. Table U needs no such help: no LPN
    // was made on it, so it is refused with 2/11 as it stands.
    node->SetAttr(node->GetAttr() & ~c.clear);
    auto list = Synchronized(*node, c.result);
    EXPECT_EQ(Entries(*list), c.entries);
    EXPECT_EQ(Records(Sys()), c.records);
  }
  // An entry is made only on a node with both bits.
  auto bare = Checked<CKelCSchema>("Fox.FOX.X");
  CKelCSynch list(&Sys());
  ASSERT_EQ(list.Init(), 1);
  Sys().ClearErrors();
  EXPECT_EQ(bare->AddProblem(&list, 0, nullptr), 0);
  EXPECT_EQ(Records(Sys()), "1/1");
  EXPECT_EQ(list.Count(), 0);
}

// ---- entries ----------------------------------------------------------------

TEST_F(KelSynchTest, RanksFollowTheKindAndThePathsLevel) {
  struct Case {
    int32_t kind;
    const char* path;
    int rank;
  } cases[] = {
      {0, "", 6},           {0, nullptr, 6},     {0, "E", 5},      {1, "E.C", 4},      {2, "E.C.S", 3},
      {3, "E.C.S.T", 2},    {0, "E.C.S.T(L)", 2}, {2, "E.C.S.T(L)", 2}, {4, "E.C.S.T(L)", 1}, {4, nullptr, 1},
      {5, nullptr, 1},      {5, "E", 1},         {6, "E", 6},      {-1, "E.C.S.T", 6},
  };
  // For kinds 0 to 3 the rank follows the depth of the path: 6 for the root or no path, 5 for an
  // environment, down to 2 for a table or an LPN. Kinds 4 and 5 have rank 1 whatever the path, so
  // {5, "E"} gives 1 and not 5. Kinds outside that range, such as 6 and -1, give 6.
  for (const Case& c : cases) {
    auto e = Entry(c.kind, c.path && *c.path ? c.path : nullptr);
    // A null path and an empty one are separate cases. Entry gets null for both, so the empty path
    // is set here.
    if (c.path && !*c.path) {
      ASSERT_EQ(e->SetPath(std::make_unique<CKelPath>(&Sys()).get()), 1);
    }
    EXPECT_EQ(e->Rank(), c.rank) << c.kind << " " << (c.path ? c.path : "<none>");
  }
  auto e = Entry(3, "E.C");
  EXPECT_EQ(e->LinkId(), -1);
  // Any nonzero value selects, and the flag reads back as 1. Init below has to clear it along with
  // the kind and the path.
  e->SetSelected(5);
  EXPECT_EQ(e->IsSelected(), 1);
  EXPECT_EQ(e->Init(), 1);
  EXPECT_EQ(e->Kind(), 0);
  EXPECT_EQ(e->Path(), nullptr);
  EXPECT_EQ(e->IsSelected(), 0);
  EXPECT_EQ(e->isA(), kKelCSynchEntry);
  EXPECT_TRUE(e->IsKindOf(kKelCSynchEntry) && !e->IsKindOf(kKelCSynch));
  EXPECT_EQ(keltest::Shown([&] { e->Dump(); }), "\nCKelCSynchEntry::");
  CKelCSynch list(&Sys());
  EXPECT_EQ(list.Count(), 0) << "no list before Init";
  // A refused Append does not take the entry over, so it stays with its unique_ptr and is freed
  // once.
  EXPECT_EQ(list.Append(e.get()), 0);
  EXPECT_EQ(list.isA(), kKelCSynch);
  EXPECT_EQ(keltest::Shown([&] { list.Dump(); }), "\nCKelCSynch::");
}

TEST_F(KelSynchTest, TextsAreTheMessageOfTheNodesLevelItsNameAndTheKindsEnding) {
  TableT();
  LinkedLpn("T", "L1", {"A"}, {"1"});
  struct Case {
    const char* node;
    int level;
    int32_t kind;
    const char* text;
    int rank;
  } cases[] = {
      {"", 0, 0, "Root", 6},
      {"Fox", 1, 0, "Environment FOX", 5},
      {"Fox", 1, 1, "Environment FOX does not exist", 5},
      {"Fox.FOX", 2, 0, "Catalog FOX", 4},
      {"Fox.FOX.S", 3, 1, "Schema S does not exist", 3},
      {"Fox.FOX.S.T", 4, 0, "Table T", 2},
      {"Fox.FOX.S.T", 4, 3, "Table T: a key column no longer matches the table", 2},
      {"Fox.FOX.S.T(L1)", 4, 0, "Link path name L1", 2},
      {"Fox.FOX.S.T(L1)", 4, 1, "Table T does not exist", 2},
      {"Fox.FOX.S.T(L1)", 4, 2, "Link path name L1: a key column is missing from the table", 2},
  };
  CKelCSynch list(&Sys());
  ASSERT_EQ(list.Init(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.node) + " " + std::to_string(c.kind));
    std::unique_ptr<CKelCRoot> node(Sys().NewNode(c.level));
    node->Init();
    // The root has no path to check and is used right after Init.
    if (c.level) {
      ASSERT_EQ(node->Check(Path(c.node).get()), 1) << Records(Sys());
    }
    // The records pending move into the entry.
    Sys().PostWarning(2, 3, "pending");
    // With an LPN in the path the text names the LPN for kinds 0 and 2, but the table for kind 1:
    // "Link path name L1" becomes "Table T does not exist". The null argument makes the entry take
    // the node's own path.
    ASSERT_EQ(node->AddProblem(&list, c.kind, nullptr), 1) << Records(Sys());
    EXPECT_EQ(Records(Sys()), "");
    CKelCSynchEntry* e = list.At(list.Count() - 1);
    EXPECT_STREQ(e->Text(), c.text);
    EXPECT_EQ(e->Kind(), c.kind);
    EXPECT_EQ(e->Rank(), c.rank);
    EXPECT_EQ(Name(*e->Path()), Name(*node)) << "the node's path when none is given";
    ASSERT_EQ(e->HasDiagnostics(), 1);
    EXPECT_EQ(e->ShowDiagnostics(), 1);
    EXPECT_EQ(Records(Sys()), "2/3");
    // Showing the diagnostics put the warning back on the record list. Left there, it would move
    // into the entry of the next case too.
    Sys().ClearErrors();
  }
  // A given path is copied.
  auto table = Checked<CKelCTable>("Fox.FOX.S.T");
  ASSERT_EQ(table->AddProblem(&list, 0, Path("Fox.FOX.S.T(L1)").get()), 1);
  EXPECT_EQ(Name(*list.At(list.Count() - 1)->Path()), "FOX.FOX.S.T(L1)");
  EXPECT_EQ(list.At(list.Count() - 1)->HasDiagnostics(), 0);
}

TEST_F(KelSynchTest, AnEntryThatCannotBeHadLeavesTheListAndThePendingRecords) {
  TableT();
  LinkedLpn("T", "L1", {"A"}, {"1"});
  auto table = Checked<CKelCTable>("Fox.FOX.S.T");
  CKelCSynch list(&Sys());
  ASSERT_EQ(list.Init(), 1);
  // The entry (object family), then its text (table family).
  for (QdFamily family : {QdFamily::kObject, QdFamily::kTable}) {
    SCOPED_TRACE(QdFamilyName(family));
    Sys().ClearErrors();
    Sys().PostWarning(2, 3, "pending");
    // The failure is armed directly before the call and switched off before the expectations,
    // which may allocate themselves. The pending 2/3 has to stay on the record list with 2/2 after
    // it: records may move into an entry only once the entry is complete.
    QdFailAllocation(family, 1);
    EXPECT_EQ(table->AddProblem(&list, 0, nullptr), 0);
    QdFailAllocation(family, 0);
    EXPECT_EQ(Records(Sys()), "2/3 2/2");
    EXPECT_EQ(list.Count(), 0);
  }
  CKelCSynch none(&Sys());
  Sys().ClearErrors();
  QdFailAllocation(QdFamily::kObject, 1);
  EXPECT_EQ(none.Init(), 0);
  QdFailAllocation(QdFamily::kObject, 0);
  EXPECT_EQ(Records(Sys()), "2/2");
  EXPECT_EQ(none.Count(), 0);
}

TEST_F(KelSynchTest, SelectObjectsAddsTheObjectsLinkedUnderThePathOrToTheKeyRow) {
  TableT();
  LinkedLpn("T", "L1", {"A"}, {"1", "2"});
  LinkedLpn("T", "L2", {"B"}, {"one"});
  Elsewhere({"DELETE FROM T WHERE A = 2"});
  auto table = Checked<CKelCTable>("Fox.FOX.S.T");
  auto list = Synchronized(*table);
  ASSERT_EQ(Entries(*list), (std::vector<std::string>{"0/2 Table T", "4/1 No row of the table has the key values (2.0E0)"}));
  // The case owns its entry and so can only be moved, which is why the cases are pushed one by one
  // instead of being listed in an array of literals.
  struct Case {
    std::unique_ptr<CKelCSynchEntry> entry;
    std::vector<uint32_t> objects;
  };
  std::vector<Case> cases;
  // A table path gathers the points of both LPNs on it, three in all, while a path with an LPN
  // gives only that LPN's points. Kinds 0 and 5 with the same path add nothing and still answer 1.
  cases.push_back({Entry(1, "Fox.FOX.S.T"), {mPointOf["L1=1"], mPointOf["L1=2"], mPointOf["L2=one"]}});
  cases.push_back({Entry(2, "Fox.FOX.S.T(L2)"), {mPointOf["L2=one"]}});
  cases.push_back({Entry(3, "Fox.FOX.S.T(L1)"), {mPointOf["L1=1"], mPointOf["L1=2"]}});
  cases.push_back({Entry(0, "Fox.FOX.S.T(L1)"), {}});
  cases.push_back({Entry(5, "Fox.FOX.S.T(L1)"), {}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.entry->Kind());
    CKelDEntSel selection(&Sys());
    EXPECT_EQ(c.entry->SelectObjects(&selection), 1);
    EXPECT_EQ(selection.Count(), static_cast<int32_t>(c.objects.size()));
    for (uint32_t id : c.objects) {
      // The selection knows objects by their two-number entity name, so the stored id is converted
      // before the lookup.
      int32_t name[2] = {0, 0};
      QdHostTable()->idToEntityName(id, name);
      EXPECT_EQ(selection.Contains(name), 1) << id;
    }
  }
  // The key row of the kind-4 entry.
  CKelDEntSel selection(&Sys());
  // A kind-4 entry works from its key values: of the two points linked under L1 only that of value
  // 2 is added.
  EXPECT_EQ(list->At(1)->SelectObjects(&selection), 1);
  ASSERT_EQ(selection.Count(), 1);
  int32_t name[2] = {0, 0};
  QdHostTable()->idToEntityName(mPointOf["L1=2"], name);
  EXPECT_EQ(selection.Contains(name), 1);
  // Without a path: 2/1 with 3/1, still 1.
  Sys().ClearErrors();
  // The missing path is reported but does not count as a failure, and the object selected before
  // stays in the selection.
  EXPECT_EQ(Entry(2)->SelectObjects(&selection), 1);
  EXPECT_EQ(Records(Sys()), "2/1");
  EXPECT_NE(keltest::ItemText(Sys(), 0).find(Sys().Message(3, 1)), std::string::npos);
  EXPECT_EQ(selection.Count(), 1);
}

TEST_F(KelSynchTest, ChecksAnswerByKindAndALockedLayerRefuses) {
  TableT();
  Run("CREATE TABLE U (K CHARACTER(8))");
  LinkedLpn("T", "L1", {"A"}, {"1", "2"});
  // The layer is made now but locked only after the point of L2 has been drawn on it and linked. U
  // gets no rows, so its key row x is reported as missing.
  ASSERT_TRUE(QdEmbedRunLine("LAYER NEW LOCKED", "test"));
  LinkedLpn("U", "L2", {"K"}, {"x"}, "LOCKED");
  Elsewhere({"DELETE FROM T WHERE A = 2"});
  auto t = Checked<CKelCTable>("Fox.FOX.S.T");
  auto rows = Synchronized(*t);
  ASSERT_EQ(rows->Count(), 2);
  CKelCSynchEntry* keyRow = rows->At(1);
  // The key row of U (its object on the locked layer) has no row either.
  auto u = Checked<CKelCTable>("Fox.FOX.S.U");
  auto locked = Synchronized(*u);
  ASSERT_EQ(Entries(*locked), (std::vector<std::string>{"0/2 Table U", "4/1 No row of the table has the key values ('x       ')"}));
  CKelLPN* l1 = Mgr().FindLpn(Path("Fox.FOX.S.T(L1)").get(), kKelLpnMask, nullptr);
  CKelKeyBuf* first = l1->FirstRow(nullptr, kKelRowRegistered);
  ASSERT_NE(first, nullptr);
  auto link = Entry(5);
  // The id of the first link of L1's first key row makes this a valid link entry.
  link->SetLinkId(Mgr().IdAt(first->Entry(), 0));
  struct Case {
    CKelCSynchEntry* entry;
    int result;
    const char* records;
  };
  std::vector<std::unique_ptr<CKelCSynchEntry>> made;
  // The vector owns the entries while the case tables hold plain pointers. Those stay good when
  // the vector grows, as only the unique_ptrs move and not the entries.
  auto add = [&](std::unique_ptr<CKelCSynchEntry> e) {
    made.push_back(std::move(e));
    return made.back().get();
  };
  ASSERT_TRUE(QdEmbedRunLine("LAYER LOCK LOCKED", "test"));
  const Case cases[] = {
      {add(Entry(0, "Fox.FOX.S")), -1, ""},
      {add(Entry(1, "Fox.FOX.S.T")), 1, ""},
      {add(Entry(2, "Fox.FOX.S.T(L1)")), 1, ""},
      {add(Entry(3, "Fox.FOX.S.T(L1)")), 1, ""},
      {keyRow, 1, ""},
      {link.get(), 1, ""},
      {add(Entry(5)), 0, "2/32"},
      {add(Entry(1)), 0, "2/1"},
      {add(Entry(4)), 0, "2/1"},
      {add(Entry(4, "Fox.FOX.S.T(L1)")), 0, "2/32"},  // no key values
      {add(Entry(9, "Fox.FOX.S.T(L1)")), 0, ""},
  };
  // A check answers 1 when the fix may go ahead, 0 when it may not, and -1 for a header, which
  // decides nothing itself. A kind without a rule of its own, such as 9, gives 0 without a record.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entry->Kind()) + " " + (c.entry->Path() ? Name(*c.entry->Path()) : "<none>"));
    Sys().ClearErrors();
    EXPECT_EQ(c.entry->Check(), c.result);
    EXPECT_EQ(Records(Sys()), c.records);
  }
  // An object on the locked layer: the link manager refuses first.
  struct Refused {
    CKelCSynchEntry* entry;
    int code;
  } refused[] = {
      {add(Entry(1, "Fox.FOX.S")), 33},
      {add(Entry(1, "Fox.FOX.S.U")), 33},
      {add(Entry(2, "Fox.FOX.S.U(L2)")), 33},
      {locked->At(1), 32},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(std::to_string(r.entry->Kind()) + " " + Name(*r.entry->Path()));
    Sys().ClearErrors();
    EXPECT_EQ(r.entry->Check(), 0);
    // The link manager posts its own records first and the entry adds its own last, so the entry's
    // is at index 0. Erasing LPNs is refused with 33 and removing a key row's links with 32. The
    // schema path is refused because U lies under it, although T alone passes.
    ASSERT_GT(Sys().ErrorCount(), 1) << Records(Sys());
    EXPECT_EQ(Sys().ErrorKind(0), 2);
    EXPECT_EQ(Sys().ErrorCode(0), r.code) << Records(Sys());
    EXPECT_NE(keltest::ItemText(Sys(), 0).find(Sys().Message(1, r.code == 33 ? 76 : 75)), std::string::npos);
    EXPECT_EQ(keltest::ItemText(Sys(), 0, 1031), "FOX");
  }
  // Renewing an LPN leaves the objects alone: only an LPN of a prefixed
  // block refuses it.
  auto renew = Entry(3, "Fox.FOX.S.U(L2)");
  Sys().ClearErrors();
  EXPECT_EQ(renew->Check(), 1) << Records(Sys());
  CKelLPN* l2 = Mgr().FindLpn(renew->Path(), kKelLpnMask, nullptr);
  // Setting the bit by hand stands for an LPN that comes from a prefixed block, without inserting
  // such a block.
  l2->SetAttr(l2->GetAttr() | kKelLpnBlockPrefix);
  EXPECT_EQ(renew->Check(), 0);
  EXPECT_EQ(Records(Sys()), "9/1021 2/33");
}

TEST_F(KelSynchTest, AKeyRowEntryWhoseLpnWentChecksFixesAndSelectsNothing) {
  TableT();
  LinkedLpn("T", "L1", {"A"}, {"1", "2"});
  Elsewhere({"DELETE FROM T WHERE A = 2"});
  auto table = Checked<CKelCTable>("Fox.FOX.S.T");
  auto list = Synchronized(*table);
  ASSERT_EQ(list->Count(), 2);
  CKelCSynchEntry* keyRow = list->At(1);
  // Erased outside an operation: the LPN object itself goes.
  ASSERT_EQ(Sys().EraseLPNs(Path("Fox.FOX.S.T(L1)").get()), 1) << Records(Sys());
  ASSERT_EQ(Mgr().FindLpn(Path("Fox.FOX.S.T(L1)").get(), kKelLpnMask, nullptr), nullptr);
  Sys().ClearErrors();
  // The entry still holds its copy of the key values, but its path leads to no LPN any more.
  // Check, Fix and SelectObjects have to look the LPN up anew each time and stop when it is not
  // found.
  EXPECT_EQ(keyRow->Check(), 0);
  EXPECT_EQ(Records(Sys()), "2/32");
  Sys().ClearErrors();
  EXPECT_EQ(keyRow->Fix(), 0);
  EXPECT_EQ(Records(Sys()), "2/1");
  CKelDEntSel selection(&Sys());
  EXPECT_EQ(keyRow->SelectObjects(&selection), 1);
  EXPECT_EQ(selection.Count(), 0);
}

// ---- fixes ----------------------------------------------------------------

TEST_F(KelSynchTest, FixesOfMissingTablesAndKeyColumnsEraseTheLpns) {
  TableT();
  Run("CREATE TABLE U (K CHARACTER(8))");
  Run("INSERT INTO U VALUES ('x')");
  Run("CREATE TABLE V (K CHARACTER(8))");
  Run("INSERT INTO V VALUES ('v')");
  LinkedLpn("T", "L1", {"A"}, {"1", "2"});
  LinkedLpn("U", "L2", {"K"}, {"x"});
  LinkedLpn("V", "L3", {"K"}, {"v"});
  // T is gone, which gives kind 1, and U comes back without K, which gives kind 2. V is left alone
  // and shows that the fixes touch only the LPNs named by their entries.
  Elsewhere({"DROP TABLE T RESTRICT", "DROP TABLE U RESTRICT", "CREATE TABLE U (Z INTEGER)"});
  const std::vector<std::string> kept = {"FOX.FOX.S.V(L3) key=K/1/8 row=v links=1"};
  ASSERT_EQ(Sys().BeginOperation(), 1);
  auto schema = Checked<CKelCSchema>("Fox.FOX.S");
  auto list = Synchronized(*schema);
  std::vector<std::string> entries = Entries(*list);
  // Sorted because the order in which the schema's walk reaches T and U is not part of what is
  // tested.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"0/3 Schema S", "1/2 Table T does not exist",
                                               "2/2 Table U: a key column is missing from the table"}));
  list->SelectRange(1, 0, -1);
  // Fixes have to run between BeginOperation and CommitOperation. The selected schema header
  // covers the whole list, so one group is fixed and then removed, leaving the list empty.
  EXPECT_EQ(list->FixSelected(), 1) << Records(Sys());
  EXPECT_EQ(list->Count(), 0) << "every group was selected";
  ASSERT_EQ(Sys().CommitOperation(), 1) << Records(Sys());
  EXPECT_EQ(Image(), kept);
  // The point itself is still in the drawing; only its links went with the LPN.
  EXPECT_EQ(Mgr().HasLinks(mPointOf["L1=1"]), 0);
  Reopen();
  EXPECT_EQ(Image(), kept);
}

TEST_F(KelSynchTest, AKind3FixRenewsTheLpnWithTheTablesColumns) {
  TableT();
  LinkedLpn("T", "L1", {"B"}, {"one", "two"});
  Elsewhere({"DROP TABLE T RESTRICT", "CREATE TABLE T (A INTEGER, B CHARACTER(20))", "INSERT INTO T VALUES (1, 'one')",
             "INSERT INTO T VALUES (2, 'two')"});
  ASSERT_EQ(Sys().BeginOperation(), 1);
  auto table = Checked<CKelCTable>("Fox.FOX.S.T");
  auto list = Synchronized(*table);
  ASSERT_EQ(list->Count(), 1);
  list->SelectRange(1, 0, -1);
  EXPECT_EQ(list->FixSelected(), 1) << Records(Sys());
  ASSERT_EQ(Sys().CommitOperation(), 1) << Records(Sys());
  // The key column now has the table's width, 20 instead of 10, and both key rows keep their value
  // and their one link. A fix that erased the LPN and made it anew would lose the links.
  const std::vector<std::string> renewed = {"FOX.FOX.S.T(L1) key=B/1/20 row=one links=1",
                                            "FOX.FOX.S.T(L1) key=B/1/20 row=two links=1"};
  EXPECT_EQ(Image(), renewed);
  Reopen();
  EXPECT_EQ(Image(), renewed);
  // And the table matches now.
  auto again = Checked<CKelCTable>("Fox.FOX.S.T");
  EXPECT_EQ(Synchronized(*again)->Count(), 0);
}

TEST_F(KelSynchTest, AKind3FixThatCannotRebuildTheKeyPostsTheNoticeAndErasesTheLpn) {
  TableT();
  LinkedLpn("T", "L1", {"A"}, {"1"});
  LinkedLpn("T", "L2", {"B"}, {"one"});
  // A changes from a number to a text, so the key of L1 cannot be rebuilt from the table's new
  // column. B keeps its type and width, so L2 must come through untouched.
  Elsewhere({"DROP TABLE T RESTRICT", "CREATE TABLE T (A CHARACTER(5), B CHARACTER(10))", "INSERT INTO T VALUES ('1', 'one')"});
  ASSERT_EQ(Sys().BeginOperation(), 1);
  auto table = Checked<CKelCTable>("Fox.FOX.S.T");
  auto list = Synchronized(*table);
  ASSERT_EQ(Entries(*list), (std::vector<std::string>{"3/2 Table T: a key column no longer matches the table"}));
  list->SelectRange(1, 0, -1);
  // Erasing the LPN counts as a fix that worked: the answer is 1, and the notice with the LPN's
  // name is the only trace of it.
  EXPECT_EQ(list->FixSelected(), 1) << Records(Sys());
  ASSERT_EQ(Records(Sys()), "2/3") << "the notice alone";
  const int notice = 0;
  EXPECT_NE(keltest::ItemText(Sys(), notice).find(Sys().Message(3, 2)), std::string::npos) << Records(Sys());
  EXPECT_EQ(keltest::ItemText(Sys(), notice, 1030), "L1");
  ASSERT_EQ(Sys().CommitOperation(), 1) << Records(Sys());
  const std::vector<std::string> kept = {"FOX.FOX.S.T(L2) key=B/1/10 row=one links=1"};
  EXPECT_EQ(Image(), kept);
  Reopen();
  EXPECT_EQ(Image(), kept);
}

TEST_F(KelSynchTest, AKind3FixWithoutASessionErasesNothing) {
  TableT();
  LinkedLpn("T", "L1", {"A"}, {"1"});
  const std::vector<std::string> before = Image();
  auto e = Entry(3, "Fox.FOX.S.T(L1)");
  ASSERT_EQ(Sys().BeginOperation(), 1);
  // The session is closed after the entry has been made, so the fix cannot ask for the table's
  // columns. Not being able to ask is different from finding the key impossible to rebuild: the
  // fix fails with 2/12 and the LPN stays.
  ASSERT_EQ(Fox()->Disconnect(), 1);
  EXPECT_EQ(e->Fix(), 0);
  EXPECT_NE(Sys().FindError(2, 12), -1) << Records(Sys());
  EXPECT_EQ(Sys().FindError(2, 3), -1) << "no notice: nothing was found impossible";
  Sys().CommitOperation();
  EXPECT_EQ(Image(), before);
}

TEST_F(KelSynchTest, KeyRowAndLinkFixesRemoveTheirLinks) {
  TableT();
  LinkedLpn("T", "L1", {"A"}, {"1", "2", "3"});
  Elsewhere({"DELETE FROM T WHERE A = 2"});
  ASSERT_EQ(Sys().BeginOperation(), 1);
  auto table = Checked<CKelCTable>("Fox.FOX.S.T(L1)");
  auto list = Synchronized(*table);
  ASSERT_EQ(Entries(*list), (std::vector<std::string>{"0/2 Link path name L1", "4/1 No row of the table has the key values (2.0E0)"}));
  // A kind-5 entry of the link of key row 3.
  CKelLPN* lpn = Mgr().FindLpn(table.get(), kKelLpnMask, nullptr);
  int32_t at = -1;
  CKelKeyBuf probe(&Sys());
  ASSERT_EQ(probe.Bind(lpn, nullptr), 1);
  // The probe's value has to be in the form of the key column, which is a double here, or FindRow
  // would compare different bytes and miss the row.
  const double three = 3;
  ASSERT_EQ(probe.PutValue(0, &three), 1);
  CKelKeyBuf* row3 = lpn->FindRow(&probe, &at);
  ASSERT_NE(row3, nullptr);
  auto link = std::make_unique<CKelCSynchEntry>(&Sys());
  link->Init();
  link->SetKind(5);
  link->SetLinkId(Mgr().IdAt(row3->Entry(), 0));
  ASSERT_EQ(list->Append(link.release()), 1);
  // Selection starts at entry 1, so the header stays unselected and remains in the list. The key
  // row and the link entry are fixed and removed as groups of their own.
  list->SelectRange(1, 1, -1);
  EXPECT_EQ(list->FixSelected(), 1) << Records(Sys());
  EXPECT_EQ(Entries(*list), (std::vector<std::string>{"0/2 Link path name L1"}));
  ASSERT_EQ(Sys().CommitOperation(), 1) << Records(Sys());
  const std::vector<std::string> kept = {"FOX.FOX.S.T(L1) key=A/8/0 row=1 links=1"};
  EXPECT_EQ(Image(), kept);
  EXPECT_EQ(Mgr().HasLinks(mPointOf["L1=2"]), 0);
  EXPECT_EQ(Mgr().HasLinks(mPointOf["L1=3"]), 0);
  Reopen();
  EXPECT_EQ(Image(), kept);
}

TEST_F(KelSynchTest, AnAbortedOperationLeavesTheLinksAndLpnsAsTheyWere) {
  TableT();
  Run("CREATE TABLE U (K CHARACTER(8))");
  Run("INSERT INTO U VALUES ('x')");
  LinkedLpn("T", "L1", {"A"}, {"1", "2"});
  LinkedLpn("T", "L2", {"B"}, {"one"});
  LinkedLpn("U", "L3", {"K"}, {"x"});
  // L1 loses the row for key value 2 and the K of table U grows from 8 to 12. The walk gives four
  // entries: the schema header, a table header with its key row, and a kind-3 entry for U.
  Elsewhere({"DELETE FROM T WHERE A = 2", "DROP TABLE U RESTRICT", "CREATE TABLE U (K CHARACTER(12))"});
  const std::vector<std::string> before = Image();
  ASSERT_EQ(before.size(), 4u);
  ASSERT_EQ(Sys().BeginOperation(), 1);
  auto schema = Checked<CKelCSchema>("Fox.FOX.S");
  auto list = Synchronized(*schema);
  ASSERT_EQ(list->Count(), 4) << ::testing::PrintToString(Entries(*list));
  list->SelectRange(1, 0, -1);
  EXPECT_EQ(list->FixSelected(), 1) << Records(Sys());
  // Shows that the fixes did change something. Without it the comparison after the abort would
  // pass even if FixSelected had done nothing.
  EXPECT_NE(Image(), before);
  ASSERT_EQ(Sys().AbortOperation(), 1) << Records(Sys());
  EXPECT_EQ(Image(), before);
  Reopen();
  EXPECT_EQ(Image(), before);
}

// ---- the list -----------------------------------------------------------------

class KelSynchListTest : public KelSynchTest {
 protected:
  // Links of one key row on `n` points; their ids.
  std::vector<int32_t> Links(int n) {
    CKelList* keys = keldbtest::Columns(Sys(), {{"A", 4}}).release();
    CKelLPN* lpn = Mgr().CreateLpn(Path("E.C.S.T(L1)").get(), keys, nullptr);
    EXPECT_NE(lpn, nullptr);
    // The manager took the key list over only if the LPN's key description holds this very
    // pointer. In any other case the list is still ours to delete.
    if (!lpn || !lpn->KeyDsc() || lpn->KeyDsc()->Columns() != keys) delete keys;
    auto* row = new CKelKeyBuf(&Sys());
    const int32_t one = 1;
    EXPECT_EQ(row->Bind(lpn, nullptr), 1);
    EXPECT_EQ(row->PutValue(0, &one), 1);
    CKelKeyBuf* registered = lpn->RegisterRow(row);
    if (registered != row) delete row;
    std::vector<int32_t> ids;
    // All points lie at the same place, since only the link ids matter to the list tests. The LPN
    // is made without a database, so these tests need no session.
    for (int i = 0; i < n; ++i) ids.push_back(registered->AddLink(linkstest::Make("MAKE Point position=0,0"), 1, -1, 1));
    return ids;
  }
  // Appends an entry: kind 0 of `path`, kind 5 of a link id, kind 4 with
  // its path; `selected` flags it.
  void Add(CKelCSynch& list, int32_t kind, const char* path, int32_t link = -1, bool selected = false) {
    // Kind-4 entries made here have no key values, so their check and their fix fail. Tests use
    // this to stop a walk at a chosen entry.
    auto e = Entry(kind, path);
    e->SetLinkId(link);
    e->SetSelected(selected);
    ASSERT_EQ(list.Append(e.release()), 1);
  }
  static std::string Names(CKelCSynch& list) {
    std::string out;
    for (int32_t i = 0; i < list.Count(); ++i) out += (i ? " " : "") + std::string(list.At(i)->Text() ? list.At(i)->Text() : "?");
    return out;
  }
};

TEST_F(KelSynchListTest, GroupsSelectionAndRemoval) {
  CKelCSynch list(&Sys());
  ASSERT_EQ(list.Init(), 1);
  EXPECT_EQ(list.GroupEnd(0), 0);
  EXPECT_EQ(list.FixSelected(), 1) << "an empty list";
  Add(list, 0, "E.C.S");
  Add(list, 0, "E.C.S.T(L)");
  Add(list, 4, "E.C.S.T(L)");
  Add(list, 4, "E.C.S.T(L)");
  Add(list, 0, "E.C.S.U");
  Add(list, 0, "E.C.X");
  // The ranks of the six entries are 3 2 1 1 2 3. From entry 0 the next rank of at least 3 is at
  // 5. From entry 2 the very next entry has the same rank, so a key row is a group of its own. An
  // index past the end gives the count.
  EXPECT_EQ(list.GroupEnd(0), 5);
  EXPECT_EQ(list.GroupEnd(1), 4);
  EXPECT_EQ(list.GroupEnd(2), 3);
  EXPECT_EQ(list.GroupEnd(4), 5);
  EXPECT_EQ(list.GroupEnd(5), 6);
  EXPECT_EQ(list.GroupEnd(9), 6) << "a missing entry";
  list.SelectRange(1, 2, -1);
  std::string flags;
  for (int32_t i = 0; i < list.Count(); ++i) flags += list.At(i)->IsSelected() ? '1' : '0';
  EXPECT_EQ(flags, "001111");
  // The end is exclusive, so 4 to 5 clears the flag of entry 4 alone.
  list.SelectRange(0, 4, 5);
  EXPECT_EQ(list.At(4)->IsSelected(), 0);
  // Removal is all or nothing: the range 2 to 5 holds the unselected entry 4, so entries 2 and 3
  // stay too. The range 2 to 4 then takes off exactly those two, leaving 4 entries. An empty range
  // removes nothing and answers 0.
  EXPECT_EQ(list.RemoveGroupIfAllSelected(2, 5), 0) << "entry 4 not selected";
  EXPECT_EQ(list.Count(), 6);
  EXPECT_EQ(list.RemoveGroupIfAllSelected(2, 4), 1);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.RemoveGroupIfAllSelected(3, 9), 0) << "beyond the end";
  EXPECT_EQ(list.RemoveGroupIfAllSelected(2, 2), 0);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.RemoveAt(7), 0);
  EXPECT_EQ(list.RemoveAt(0), 1);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Init(), 1);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(KelSynchListTest, CheckGroupStopsAtTheFirstCheckThatDecides) {
  const std::vector<int32_t> ids = Links(1);
  struct Case {
    const char* name;
    std::vector<int32_t> kinds;  // 0 header, 5 valid link, -5 link without id
    std::vector<bool> selected;
    int result;
    const char* records;
  } cases[] = {
      {"headers go on to the end", {0, 0}, {true, true}, 1, ""},
      {"a 1 ends at once", {0, 5, -5}, {true, true, true}, 1, ""},
      {"a 0 ends", {0, -5, 5}, {true, true, true}, 0, "2/32"},
      {"unselected entries are not checked", {-5, 5}, {false, true}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKelCSynch list(&Sys());
    ASSERT_EQ(list.Init(), 1);
    for (size_t i = 0; i < c.kinds.size(); ++i)
      Add(list, c.kinds[i] == 0 ? 0 : 5, c.kinds[i] == 0 ? "E.C.S" : nullptr, c.kinds[i] == 5 ? ids[0] : -1,
          c.selected[i]);
    Sys().ClearErrors();
    // A header answers -1 and the check goes on to the next selected entry; the first 0 or 1 is
    // the group's answer. In the second case the link without an id comes after the 1 and is not
    // checked, so no record appears. If nothing decides, the answer is 1.
    EXPECT_EQ(list.CheckGroup(0, -1), c.result);
    EXPECT_EQ(Records(Sys()), c.records);
  }
  CKelCSynch list(&Sys());
  ASSERT_EQ(list.Init(), 1);
  Add(list, 0, "E", -1, true);
  Sys().ClearErrors();
  // The header at 0 decides nothing, so the check moves on to entry 1, which the list does not
  // have.
  EXPECT_EQ(list.CheckGroup(0, 3), 0) << "a missing entry";
  EXPECT_EQ(Records(Sys()), "2/1");
}

TEST_F(KelSynchListTest, ASelectedHeaderFixesItsWholeGroupAndRemovesItOnlyWhenAllWereSelected) {
  const std::vector<int32_t> ids = Links(6);
  ASSERT_EQ(Sys().BeginOperation(), 1);
  CKelCSynch list(&Sys());
  ASSERT_EQ(list.Init(), 1);
  Add(list, 0, "E.C.S", -1, true);
  Add(list, 5, nullptr, ids[0]);
  Add(list, 5, nullptr, ids[1]);
  Add(list, 0, "E.C.X", -1, true);
  Add(list, 5, nullptr, ids[2], true);
  Add(list, 5, nullptr, ids[3]);
  Add(list, 5, nullptr, ids[4]);
  // The headers at 0 and 3 make the groups 0 to 2 and 3 to 6. Fixing covers each member of a group
  // whose header is selected, but removal asks for each flag: both groups hold unselected links,
  // so all five links go and all seven entries stay.
  EXPECT_EQ(list.FixSelected(), 1) << Records(Sys());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Mgr().GetLink(ids[size_t(i)]), nullptr) << "fixed, selected or not: " << i;
  EXPECT_EQ(list.Count(), 7) << "no group was selected whole";
  // A group selected whole goes; one with an unselected entry stays.
  CKelCSynch headers(&Sys());
  ASSERT_EQ(headers.Init(), 1);
  Add(headers, 0, "E.C.S", -1, true);
  Add(headers, 0, "E.C.S.T(L)", -1, true);
  Add(headers, 0, "E.C.X");
  Add(headers, 0, "E.C.X.T(L)", -1, true);
  Add(headers, 5, nullptr, ids[5]);
  EXPECT_EQ(headers.FixSelected(), 1) << Records(Sys());
  // The first two entries form a group with all flags set and are removed. The unselected header
  // E.C.X stays without being fixed. Its table below is selected and takes the link along, but the
  // link's own flag is off, so both stay.
  ASSERT_EQ(headers.Count(), 3);
  EXPECT_EQ(Name(*headers.At(1)->Path()), "E.C.X.T(L)");
  EXPECT_EQ(headers.At(2)->LinkId(), ids[5]);
  EXPECT_EQ(Mgr().GetLink(ids[5]), nullptr) << "fixed with the group";
  // The abort undoes the link removals, so nothing of them is left to the teardown.
  ASSERT_EQ(Sys().AbortOperation(), 1);
}

TEST_F(KelSynchListTest, FixSelectedStopsAtAFailingFix) {
  const std::vector<int32_t> ids = Links(2);
  ASSERT_EQ(Sys().BeginOperation(), 1);
  CKelCSynch list(&Sys());
  ASSERT_EQ(list.Init(), 1);
  Add(list, 5, nullptr, ids[0], true);
  Add(list, 4, "E.C.S.T(L1)", -1, true);  // checks 0: no key values
  Add(list, 5, nullptr, ids[1], true);
  Sys().ClearErrors();
  EXPECT_EQ(list.FixSelected(), 1) << "a failed check ends the walk, the answer stays 1";
  EXPECT_EQ(Records(Sys()), "2/32");
  // Each entry here has rank 1 and is a group of its own. The first is done before the second
  // fails its check, so a stopped run keeps what it has achieved, and the third is never reached.
  EXPECT_EQ(list.Count(), 2) << "the first group was fixed and removed";
  EXPECT_EQ(Mgr().GetLink(ids[0]), nullptr);
  EXPECT_NE(Mgr().GetLink(ids[1]), nullptr);
  // A fix that fails: an entry whose check passes (a header) heading a
  // group with a key row whose values are missing.
  CKelCSynch failing(&Sys());
  ASSERT_EQ(failing.Init(), 1);
  Add(failing, 0, "E.C.S.T(L1)", -1, true);
  // Left unselected, so the group's check passes over it and is decided by the valid link at the
  // end. The fix then covers the whole group, meets this entry first and fails, so the link after
  // it keeps its place and no entry is removed.
  Add(failing, 4, "E.C.S.T(L1)");
  Add(failing, 5, nullptr, ids[1], true);
  Sys().ClearErrors();
  EXPECT_EQ(failing.FixSelected(), 0);
  EXPECT_EQ(Records(Sys()), "2/1");
  EXPECT_EQ(failing.Count(), 3);
  EXPECT_NE(Mgr().GetLink(ids[1]), nullptr);
  ASSERT_EQ(Sys().AbortOperation(), 1);
}

TEST_F(KelSynchListTest, PruneRemovesTheWhollySelectedGroupsItWalksInto) {
  // 0 E1 environment, 1 S1 schema, 2 T1 table, 3-4 key rows, 5 S2 schema,
  // 6 T2 table, 7 E2 environment, 8 S3 schema, 9 T3 table, 10 key row.
  struct Shape {
    int32_t kind;
    const char* path;
    const char* name;
  } const shape[] = {
      {0, "E1", "E1"},          {0, "E1.C.S1", "S1"},  {0, "E1.C.S1.T1(L)", "T1"}, {4, "E1.C.S1.T1(L)", "k1"},
      {4, "E1.C.S1.T1(L)", "k2"}, {0, "E1.C.S2", "S2"}, {2, "E1.C.S2.T2(L)", "T2"}, {0, "E2", "E2"},
      {0, "E2.C.S3", "S3"},     {0, "E2.C.S3.T3(L)", "T3"}, {4, "E2.C.S3.T3(L)", "k3"},
  };
  struct Case {
    // Indexes into the shape above, followed by the range given to Prune, the answer expected from
    // it and the names left in the list.
    std::vector<int> selected;
    int32_t first, end;
    int32_t answer;
    const char* remaining;
  } cases[] = {
      {{}, 0, 11, 11, "E1 S1 T1 k1 k2 S2 T2 E2 S3 T3 k3"},
      {{3, 4}, 0, 11, 11, "E1 S1 T1 k1 k2 S2 T2 E2 S3 T3 k3"},
      {{2, 3, 4}, 0, 11, 8, "E1 S1 S2 T2 E2 S3 T3 k3"},
      {{2, 3, 4, 5, 6}, 0, 11, 7, "E1 S1 S2 E2 S3 T3 k3"},
      {{5, 6}, 0, 11, 9, "E1 S1 T1 k1 k2 E2 S3 T3 k3"},
      {{7, 8, 9, 10}, 0, 11, 11, "E1 S1 T1 k1 k2 S2 T2 E2 S3 T3 k3"},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 11, 4, "E2 S3 T3 k3"},
      {{0, 1, 2, 3, 4, 5, 6}, 0, 7, 7, "E1 S1 T1 k1 k2 S2 T2 E2 S3 T3 k3"},
      {{2, 3, 4}, 3, 3, 3, "E1 S1 T1 k1 k2 S2 T2 E2 S3 T3 k3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.selected) + " " + std::to_string(c.first) + ".." + std::to_string(c.end));
    CKelCSynch list(&Sys());
    ASSERT_EQ(list.Init(), 1);
    for (const Shape& s : shape) {
      auto e = Entry(s.kind, s.path);
      // Short names replace the usual texts so that the remaining entries can be compared as one
      // line.
      ASSERT_EQ(e->SetText(s.name), 1);
      ASSERT_EQ(list.Append(e.release()), 1);
    }
    for (int i : c.selected) list.At(i)->SetSelected(1);
    // The answer is the end of the range after the removals. With 2, 3 and 4 selected, T1 goes
    // with its two key rows and 11 becomes 8. Key rows selected without their header stay. With
    // everything selected, the seven entries of E1 go, 11 becomes 4, and the group of E2 stays. An
    // empty range such as 3 to 3 gives its end back unchanged.
    EXPECT_EQ(list.Prune(c.first, c.end), c.answer);
    EXPECT_EQ(Names(list), c.remaining);
  }
}

}  // namespace
