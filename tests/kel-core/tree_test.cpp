// The environment tree, table nodes and the system object's operations:
// tavfxp for real tables, the transaction test driver where the statements
// sent matter, and the link manager with the drawing side on a fresh
// drawing of the embedded host for LPNs and links.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kel/core/coldsc.h"
#include "kel/core/dbcsr.h"
#include "kel/core/list.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/resbuf.h"
#include "kel/core/tree.h"
#include "kel/links/dsys.h"
#include "kel/links/entity.h"
#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "kel/links/lpn.h"
#include "kel/links/containers.h"
#include "kel/links/link.h"
#include "kel/links/record.h"
#include "kel/ui/ui.h"
#include "tests/fox/dbfimage.h"
#include "tests/kel-core/dbfixture.h"
#include "tests/kel-core/linkedfixture.h"
#include "tests/kel-links/linksfixture.h"

namespace {

namespace fs = std::filesystem;
using keldbtest::Col;
using keldbtest::Records;

class KelTreeTest : public keldbtest::KelLinkedTest {
 protected:
  void Run(CKelDbSession* s, const char* sql) {
    std::unique_ptr<CKelDbStm> stm(s->NewStatement());
    ASSERT_EQ(stm->SetText(sql), 1);
    ASSERT_EQ(stm->ExecuteImmediate(), 1) << sql << ": " << Records(Sys());
  }
  // Fox connected with table T (A INTEGER, B CHARACTER(10)) holding 1 and 2.
  CKelDbSession* FoxWithT() {
    CKelDbSession* fox = Connect("Fox");
    if (!fox) return nullptr;
    Run(fox, "CREATE TABLE T (A INTEGER, B CHARACTER(10))");
    Run(fox, "INSERT INTO T VALUES (1, 'one')");
    Run(fox, "INSERT INTO T VALUES (2, 'two')");
    return fox;
  }
  // An LPN registered through the link manager (it owns the key list).
  CKelLPN* MakeLpn(const char* text, const std::vector<Col>& cols) {
    CKelList* keys = keldbtest::Columns(Sys(), cols).release();
    CKelLPN* lpn = Mgr().CreateLpn(Path(text).get(), keys, nullptr);
    EXPECT_NE(lpn, nullptr) << Records(Sys());
    if (lpn) lpn->SetAttr(lpn->GetAttr() | kKelLpnLocal);  // as links on the drawing make it
    if (!lpn || !lpn->KeyDsc() || lpn->KeyDsc()->Columns() != keys) delete keys;
    return lpn;
  }
  // An LPN of T keyed on the table's own A with another precision (a
  // changed key column).
  CKelLPN* ChangedKeyLpn(const char* text) {
    auto plain = Checked<CKelCTable>("Fox.FOX.S.T");
    if (!plain || !plain->ColumnAt(0)) return nullptr;
    auto* changed = static_cast<CKelColDsc*>(plain->ColumnAt(0)->Clone());
    changed->SetPrec(changed->GetPrec() + 3);
    auto keys = std::make_unique<CKelList>(&Sys(), 10);
    if (keys->Append(changed) != 1) return delete changed, nullptr;
    CKelLPN* lpn = Mgr().CreateLpn(Path(text).get(), keys.get(), nullptr);
    EXPECT_NE(lpn, nullptr) << Records(Sys());
    if (!lpn) return nullptr;
    keys.release();
    lpn->SetAttr(lpn->GetAttr() | kKelLpnLocal);
    return lpn;
  }
  // A new unregistered row of a one-number-key LPN (a link or the caller
  // owns it).
  CKelKeyBuf* NewRow(CKelLPN* lpn, int32_t value) {
    auto* row = new CKelKeyBuf(&Sys());
    EXPECT_EQ(row->Bind(lpn, nullptr), 1);
    const double real = value;
    const bool isReal = lpn->KeyDsc()->Column(0)->ResultType() == kQdRtReal;
    EXPECT_EQ(isReal ? row->PutValue(0, &real) : row->PutValue(0, &value), 1);
    return row;
  }
  // A registered key row of a one-integer-key LPN with a link on `holder`
  // (a new point of the drawing when 0).
  CKelKeyBuf* LinkedRow(CKelLPN* lpn, int32_t value, uint32_t holder = 0) {
    CKelKeyBuf* row = NewRow(lpn, value);
    CKelKeyBuf* registered = lpn->RegisterRow(row);
    if (registered != row) delete row;
    if (!holder) holder = linkstest::Make("MAKE Point position=0,0");
    EXPECT_GE(registered->AddLink(holder, 1, 0, 0), 0) << Records(Sys());
    mLastPoint = holder;
    return registered;
  }
  // A display-attribute block showing `lines`, known to the drawing side
  // as its reactors would report it, and a link of it to the row `value`
  // of the LPN showing the columns `shown`; the insert's id.
  uint32_t DALink(CKelLPN* lpn, int32_t value, const std::vector<std::string>& shown,
                  const std::vector<std::string>& lines) {
    auto texts = linkstest::Texts(&Sys(), lines);
    const double at[3] = {0, 0, 0};
    const uint32_t insert = Sys().mDSys->CreateDAText(texts.get(), at, nullptr, 0, 0, 1, 0, 0);
    EXPECT_NE(insert, 0u) << Records(Sys());
    if (!insert) return 0;
    EXPECT_NE(Sys().mDSys->AddBlockRecord(linkstest::BlockOf(insert)), nullptr);
    EXPECT_EQ(Sys().mDSys->AddReference(linkstest::Obj(insert)), 1);
    CKelLink link(&Sys());
    EXPECT_EQ(link.SetKind(2), 1);
    EXPECT_EQ(link.SetRow(NewRow(lpn, value)), 1);
    EXPECT_EQ(link.SetObject(insert), 1);
    EXPECT_EQ(link.SetAttributeNames(linkstest::Texts(&Sys(), shown).release()), 1);
    EXPECT_EQ(link.Create(), 1) << Records(Sys());
    return insert;
  }
  // The texts a display-attribute block shows, trailing blanks cut.
  std::vector<std::string> ShownBy(uint32_t insert) {
    std::unique_ptr<CKelStrList> texts(Sys().mDSys->GetAttDefTexts(insert));
    std::vector<std::string> out;
    for (int i = 0; texts && i < texts->Count(); ++i) {
      std::string t = texts->At(i);
      while (!t.empty() && t.back() == ' ') t.pop_back();
      out.push_back(t);
    }
    return out;
  }
  // A point of the drawing.
  uint32_t Point() { return linkstest::Make("MAKE Point position=1,1"); }
  // A selection of the entities (empty for none).
  std::unique_ptr<CKelDEntSel> Selected(const std::vector<uint32_t>& ids) {
    auto selection = std::make_unique<CKelDEntSel>(&Sys());
    int32_t set[2] = {0, 0};
    for (uint32_t id : ids) {
      int32_t name[2] = {0, 0}, out[2] = {0, 0};
      QdHostTable()->idToEntityName(id, name);
      QdHostTable()->selectionAdd(name, set[0] || set[1] ? set : nullptr, out);
      set[0] = out[0], set[1] = out[1];
    }
    if (set[0] || set[1]) {
      EXPECT_EQ(selection->CopyFrom(set), 1);
      QdHostTable()->selectionFree(set);
    }
    return selection;
  }
  template <class Node>
  std::unique_ptr<Node> Checked(const char* text, int expect = 1) {
    auto node = std::make_unique<Node>(&Sys());
    node->Init();
    EXPECT_EQ(node->Check(Path(text).get()), expect) << text << " " << Records(Sys());
    return node;
  }
  uint32_t mLastPoint = 0;
  static std::string Name(const CKelPath& p) {
    char name[512];
    p.MakeName(name, sizeof name, 5);
    return name;
  }
};

// ---- nodes ----------------------------------------------------------------

TEST_F(KelTreeTest, TheRootHasBitOneOnlyWhileItIsTheCurrentDO) {
  CKelCRoot root(&Sys());
  ASSERT_EQ(root.Init(), 1);
  EXPECT_EQ(root.GetAttr() & kKelAttrCurrent, kKelAttrCurrent);
  ASSERT_EQ(Sys().SetCurrentDO(Path("Tx1").get()), 1) << Records(Sys());
  EXPECT_EQ(root.ComputeAttr() & kKelAttrCurrent, 0);
  ASSERT_EQ(Sys().SetCurrentDO(nullptr), 1);
  EXPECT_EQ(root.ComputeAttr() & kKelAttrCurrent, kKelAttrCurrent);
}

// The attribute word a check gives at every level: 1 the current DO lies
// within, 2 LPNs under the node, 4 exists, 8 a session, 0x10 cannot tell.
TEST_F(KelTreeTest, EveryLevelComputesItsAttributeWord) {
  ASSERT_NE(FoxWithT(), nullptr);
  MakeLpn("Fox.FOX.S.T(L1)", {{"A", 4}});
  ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.FOX.S").get()), 1) << Records(Sys());
  const struct {
    int level;
    const char* path;
    int32_t attr;
  } cases[] = {
      {0, nullptr, 0xa},        // the current DO is not the root
      {1, "Fox", 0xf},
      {1, "Tx1", 0x4},          // in TAV.INI, no session
      {2, "Fox.FOX", 0x1b},     // no catalog list says it exists
      {2, "Fox.X", 0x18},
      {2, "Tx1.C", 0x10},
      {3, "Fox.FOX.S", 0xf},
      {3, "Fox.FOX.X", 0x8},    // INFORMATION_SCHEMA lacks it
      {3, "Tx1.C.S", 0x10},
      {4, "Fox.FOX.S.T", 0xe},  // below the current DO: no bit 1
      {4, "Tx1.C.S.T", 0x10},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CKelCRoot> node(Sys().NewNode(c.level));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->Init(), 1);
    if (c.path) {
      ASSERT_EQ(node->Check(Path(c.path).get()), 1) << c.path << " " << Records(Sys());
    }
    EXPECT_EQ(node->GetAttr(), c.attr) << (c.path ? c.path : "root");
    EXPECT_EQ(node->ComputeAttr() | (c.level == 4 ? node->GetAttr() & (kKelAttrExists | kKelAttrUnknown) : 0), c.attr)
        << (c.path ? c.path : "root");
  }
  ASSERT_EQ(Sys().SetCurrentDO(nullptr), 1);
  EXPECT_EQ(Sys().CurrentDO()->GetAttr(), 0xb) << "the root as the current DO";
}

TEST_F(KelTreeTest, LevelNodesKeepTheirOwnComponentsAndRefuseAPathWithoutThem) {
  auto cat = Checked<CKelCCat>("Tx1.C.S.T(L)");
  EXPECT_EQ(Name(*cat), "TX1.C");
  EXPECT_EQ(cat->isA(), kKelCCat);
  EXPECT_TRUE(cat->IsKindOf(kKelCRoot) && cat->IsKindOf(kKelPath));
  // A schema node against a path without schema: exactly one record.
  Sys().ClearErrors();
  auto schema = std::make_unique<CKelCSchema>(&Sys());
  EXPECT_EQ(schema->Check(Path("Tx1.C").get()), 0);
  ASSERT_EQ(Records(Sys()), "2/16");
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 1031), "TX1");
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 29), "C");
  // The environment and catalog nodes: 2/14 and 2/15, each with the path.
  Sys().ClearErrors();
  CKelPath catalogOnly(&Sys());
  ASSERT_EQ(catalogOnly.Set(2, "C", 0), 1);
  CKelCEnv noEnv(&Sys());
  EXPECT_EQ(noEnv.Check(&catalogOnly), 0);
  ASSERT_EQ(Records(Sys()), "2/14");
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 29), "C");
  Sys().ClearErrors();
  CKelCCat noCat(&Sys());
  EXPECT_EQ(noCat.Check(Path("Tx1").get()), 0);
  ASSERT_EQ(Records(Sys()), "2/15");
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 1031), "TX1");
  // Checked against itself, and the other readers of a path.
  EXPECT_EQ(cat->Check(cat.get()), 1);
  EXPECT_EQ(Name(*cat), "TX1.C");
  CKelCEnv env(&Sys());
  EXPECT_EQ(env.SetFromText("Tx2.X"), 1);
  EXPECT_EQ(Name(env), "TX2");
  EXPECT_EQ(env.SetFromText("(bad"), 0);
}

TEST_F(KelTreeTest, ChecksOfPathsFollowTheDriversCapabilities) {
  struct Case {
    const char* path;
    bool session;
    int result;
    const char* records;
  } cases[] = {
      {"Tx1", false, 1, ""},
      {"Tx1.C.S", false, 1, ""},
      {"Tx1...T", false, -1, ""},
      {"Fox.FOX.S.T", true, 1, ""},
      {"Fox..S.T", true, 0, "2/15"},
      {"Fox.FOX..T", true, 0, "2/16"},
      {"Tx1...T", true, 1, ""},  // the driver uses neither
  };
  for (const Case& c : cases) {
    if (c.session && !Sys().HasSession(Path(c.path).get())) {
      ASSERT_NE(Connect(c.path), nullptr);
    }
    Sys().ClearErrors();
    EXPECT_EQ(Sys().CheckPath(Path(c.path).get()), c.result) << c.path;
    EXPECT_EQ(Records(Sys()), c.records) << c.path;
  }
  CKelPath noEnv(&Sys());
  ASSERT_EQ(noEnv.Set(2, "C", 0), 1);
  EXPECT_EQ(Sys().CheckPath(&noEnv), 0);
  EXPECT_EQ(Records(Sys()), "2/14");
}

TEST_F(KelTreeTest, ConnectAndDisconnectRecheckTheNodeAndTheCurrentDO) {
  WriteKelIni("[ENVIRONMENTS]\nTx1=the transaction driver\n");
  ASSERT_EQ(Sys().SetCurrentDO(Path("Tx1.C.S").get()), 1) << Records(Sys());
  auto env = Checked<CKelCEnv>("Tx1");
  EXPECT_EQ(env->GetAttr() & (kKelAttrExists | kKelAttrSession), kKelAttrExists);
  int32_t isolation = 0, access = 0;
  EXPECT_EQ(env->GetTransaction(&isolation, &access), 1);
  EXPECT_EQ(isolation, 4);
  EXPECT_EQ(access, 2);
  EXPECT_EQ(env->TestCapability(4), -1);
  EXPECT_EQ(env->IsTransactionIdle(), 1);
  char text[64] = {};
  EXPECT_EQ(env->GetEnvDescription(text, sizeof text), 1);
  EXPECT_STREQ(text, "the transaction driver");

  ASSERT_EQ(env->Connect(nullptr, nullptr), 1) << Records(Sys());
  EXPECT_EQ(env->GetAttr() & kKelAttrSession, kKelAttrSession);
  EXPECT_EQ(Sys().CurrentDO()->GetAttr() & (kKelAttrSession | kKelAttrCurrent), kKelAttrSession | kKelAttrCurrent)
      << "the current DO of the same environment is checked again";
  EXPECT_EQ(env->Connect(nullptr, nullptr), 0) << "a second Connect";
  EXPECT_EQ(env->GetSessionDriverText(text, sizeof text), 1);
  EXPECT_EQ(env->TestCapability(4), 0);

  ASSERT_EQ(env->Disconnect(), 1);
  EXPECT_EQ(env->GetAttr() & kKelAttrSession, 0);
  EXPECT_EQ(Sys().CurrentDO()->GetAttr() & (kKelAttrSession | kKelAttrCurrent), kKelAttrCurrent);
  EXPECT_EQ(env->Disconnect(), 0);
}

// Connecting an environment checks the current DO of that environment
// again: it gets the session's bit, its catalog and schema are set in the
// session, and a table node tells the state of its LPN.
TEST_F(KelTreeTest, ConnectAppliesTheCurrentDOsCatalogAndSchemaAndReportsItsLpn) {
  WriteKelIni("[Tx5]\nDriver=TxDriver\nLog=" + mLog + "\nCapabilities=0x60000C\n");
  ASSERT_EQ(Sys().SetCurrentDO(Path("Tx5.CAT.SCH").get()), 1) << Records(Sys());
  auto tx5 = Checked<CKelCEnv>("Tx5");
  TakeLog();
  ASSERT_EQ(tx5->Connect(nullptr, nullptr), 1) << Records(Sys());
  EXPECT_EQ(Sys().CurrentDO()->GetAttr() & (kKelAttrCurrent | kKelAttrSession), kKelAttrCurrent | kKelAttrSession);
  const std::vector<std::string> log = TakeLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "TX5: SET CATALOG 'CAT'"), log.end()) << ::testing::PrintToString(log);
  EXPECT_NE(std::find(log.begin(), log.end(), "TX5: SET SCHEMA 'SCH'"), log.end()) << ::testing::PrintToString(log);
  ASSERT_EQ(tx5->Disconnect(), 1);
  EXPECT_EQ(Sys().CurrentDO()->GetAttr() & (kKelAttrCurrent | kKelAttrSession), kKelAttrCurrent);

  // A table node whose LPN names a column the table lacks: nothing known
  // without a session, the notice once the session is there.
  MakeLpn("Tx1...T(L1)", {{"Z", 4}});
  Sys().ClearErrors();
  ASSERT_EQ(Sys().SetCurrentDO(Path("Tx1...T(L1)").get()), 1) << Records(Sys());
  EXPECT_EQ(Records(Sys()), "");
  auto tx1 = Checked<CKelCEnv>("Tx1");
  Sys().ClearErrors();
  ASSERT_EQ(tx1->Connect(nullptr, nullptr), 1) << Records(Sys());
  ASSERT_EQ(Records(Sys()), "2/3");
  EXPECT_NE(keltest::ItemText(Sys(), 0).find(Sys().Message(1, 71)), std::string::npos);
  EXPECT_EQ(Sys().CurrentDO()->GetAttr() & (kKelAttrKeyMissing | kKelAttrSession | kKelAttrExists),
            kKelAttrKeyMissing | kKelAttrSession | kKelAttrExists);
  ASSERT_EQ(tx1->Disconnect(), 1);
}

// A node's session operations reach the session of its environment; without
// one they answer their defaults.
TEST_F(KelTreeTest, SessionOperationsOfANode) {
  auto offline = Checked<CKelCSchema>("Tx1.C.S");
  int32_t isolation = 0, access = 0;
  EXPECT_EQ(offline->SetTransaction(2, 1), 0);
  EXPECT_EQ(offline->GetTransaction(&isolation, &access), 1);
  EXPECT_EQ(isolation, 4);
  EXPECT_EQ(access, 2);
  EXPECT_EQ(offline->NewStatement(), nullptr);
  EXPECT_EQ(offline->Commit(), 0);
  EXPECT_EQ(offline->Rollback(), 0);
  EXPECT_EQ(offline->IsTransactionIdle(), 1);
  char text[64] = {};
  EXPECT_EQ(offline->GetSessionDriverText(text, sizeof text), 0);

  ASSERT_NE(Connect("Tx1"), nullptr);
  auto node = Checked<CKelCSchema>("Tx1.C.S");
  TakeLog();
  ASSERT_EQ(node->SetTransaction(2, 1), 1) << Records(Sys());
  EXPECT_EQ(node->GetTransaction(&isolation, &access), 1);
  EXPECT_EQ(isolation, 2);
  EXPECT_EQ(access, 1);
  ASSERT_EQ(node->SetTransaction(3, 2), 1) << Records(Sys());  // read write, for the inserts
  std::unique_ptr<CKelDbStm> stm(node->NewStatement());
  ASSERT_NE(stm, nullptr);
  ASSERT_EQ(stm->SetText("INSERT INTO T VALUES (5, 'five')"), 1);
  ASSERT_EQ(stm->ExecuteImmediate(), 1) << Records(Sys());
  EXPECT_EQ(node->IsTransactionIdle(), 0) << "open work";
  ASSERT_EQ(node->Rollback(), 1) << Records(Sys());
  EXPECT_EQ(node->IsTransactionIdle(), 1);
  stm.reset(node->NewStatement());
  ASSERT_NE(stm, nullptr);
  ASSERT_EQ(stm->SetText("INSERT INTO T VALUES (6, 'six')"), 1);
  ASSERT_EQ(stm->ExecuteImmediate(), 1) << Records(Sys());
  ASSERT_EQ(node->Commit(), 1) << Records(Sys());
  EXPECT_EQ(node->IsTransactionIdle(), 1);
  const std::vector<std::string> log = TakeLog();
  for (const char* sent : {"TX1: ROLLBACK WORK", "TX1: COMMIT WORK"})
    EXPECT_NE(std::find(log.begin(), log.end(), sent), log.end()) << sent << " " << ::testing::PrintToString(log);
  EXPECT_EQ(node->GetSessionDriverText(text, sizeof text), 1);
  EXPECT_NE(text[0], 0);
}

TEST_F(KelTreeTest, NodesTellWhetherTheDrawingHoldsLpnsUnderThem) {
  MakeLpn("Tx1.C.S.T(L1)", {{"A", 4}});
  auto linked = Checked<CKelCSchema>("Tx1.C.S");
  EXPECT_EQ(linked->GetAttr() & kKelAttrLinked, kKelAttrLinked);
  auto other = Checked<CKelCSchema>("Tx1.C.X");
  EXPECT_EQ(other->GetAttr() & kKelAttrLinked, 0);
  EXPECT_EQ(other->LinkSet(nullptr, 0), nullptr) << "no bit 2";
  EXPECT_EQ(Records(Sys()), "");
}

// ---- table nodes ------------------------------------------------------------

TEST_F(KelTreeTest, ATableNodeReadsItsColumnsOnlyWithASessionAndAReadableTable) {
  auto offline = Checked<CKelCTable>("Fox.FOX.S.T");
  EXPECT_EQ(offline->GetAttr() & (kKelAttrExists | kKelAttrUnknown), kKelAttrUnknown);
  EXPECT_EQ(offline->Columns(), nullptr);
  ASSERT_NE(FoxWithT(), nullptr);
  auto table = Checked<CKelCTable>("Fox.FOX.S.T");
  EXPECT_EQ(table->GetAttr() & (kKelAttrExists | kKelAttrUnknown | kKelAttrSession), kKelAttrExists | kKelAttrSession);
  ASSERT_NE(table->Columns(), nullptr);
  ASSERT_EQ(table->Columns()->Count(), 2);
  EXPECT_STREQ(table->ColumnAt(0)->GetName(), "A");
  EXPECT_STREQ(table->ColumnAt(1)->GetName(), "B");
  EXPECT_EQ(table->FindColumn(" b "), 1);
  EXPECT_EQ(table->FindColumn("C"), -1);
  auto missing = Checked<CKelCTable>("Fox.FOX.S.NOPE");
  EXPECT_EQ(missing->GetAttr() & (kKelAttrExists | kKelAttrUnknown), 0) << "cannot be selected from";
  Sys().ClearErrors();
  auto unknown = std::make_unique<CKelCTable>(&Sys());
  EXPECT_EQ(unknown->Check(Path("Fox.FOX.S.T(L9)").get()), 0);
  EXPECT_EQ(Records(Sys()), "2/30");
  EXPECT_EQ(unknown->Level(), 0) << "the node is reset";
  EXPECT_EQ(unknown->Check(Path("Fox.FOX.S").get()), 0);
}

TEST_F(KelTreeTest, KeyColumnStatesFollowTheTablesColumns) {
  ASSERT_NE(FoxWithT(), nullptr);
  auto table = Checked<CKelCTable>("Fox.FOX.S.T");
  struct Case {
    std::vector<Col> keys;
    int32_t state;
  } cases[] = {
      {{}, 0},
      {{{"Z", 4}}, kKelAttrKeyMissing},
      {{{"A", 0}}, kKelAttrKeyChanged},
      {{{"A", 1, 10}}, kKelAttrKeyChanged},
      {{{"B", 1, 10}, {"Z", 4}}, kKelAttrKeyMissing},
  };
  for (const Case& c : cases) {
    auto keys = keldbtest::Columns(Sys(), c.keys);
    EXPECT_EQ(table->KeyColumnState(keys.get()), c.state) << c.keys.size();
  }
  // The table's own descriptors match; another precision does not.
  CKelList own(&Sys(), 10);
  ASSERT_EQ(own.Append(table->ColumnAt(1)->Clone()), 1);
  ASSERT_EQ(own.Append(table->ColumnAt(0)->Clone()), 1);
  EXPECT_EQ(table->KeyColumnState(&own), 0);
  static_cast<CKelColDsc*>(own.At(0))->SetPrec(table->ColumnAt(1)->GetPrec() + 1);
  EXPECT_EQ(table->KeyColumnState(&own), kKelAttrKeyChanged);
  // Without a session a missing column is not known.
  auto offline = Checked<CKelCTable>("Tx1.C.S.T");
  auto keys = keldbtest::Columns(Sys(), {{"Z", 4}});
  EXPECT_EQ(offline->KeyColumnState(keys.get()), 0);
}

TEST_F(KelTreeTest, RowsAreMadeInsertedAndQueried) {
  ASSERT_NE(FoxWithT(), nullptr);
  auto table = Checked<CKelCTable>("Fox.FOX.S.T");
  std::unique_ptr<CKelDbRow> row(table->MakeRow());
  ASSERT_NE(row, nullptr) << Records(Sys());
  ASSERT_EQ(row->ColumnCount(), 2);
  ASSERT_EQ(row->SetLong(0, 3), 1);
  ASSERT_EQ(row->SetText(1, "three"), 1);
  ASSERT_EQ(table->InsertRow(row.get()), 1) << Records(Sys());
  std::unique_ptr<CKelDbCsr> cursor(table->OpenQuery("A >= 2", 0, 0, nullptr));
  ASSERT_NE(cursor, nullptr) << Records(Sys());
  std::vector<int32_t> seen;
  while (cursor->Fetch(1) == 1 && cursor->CurrentRow()) {
    int32_t a = 0;
    cursor->CurrentRow()->GetLong(0, &a);
    seen.push_back(a);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{2, 3}));
  cursor->Close();
  Sys().ClearErrors();
  EXPECT_EQ(table->OpenQuery("A >>> 2", 0, 0, nullptr), nullptr) << "a WHERE text that does not parse";
  EXPECT_NE(Sys().FindError(5, 502), -1) << Records(Sys());
  std::unique_ptr<CKelDbCsr> forUpdate(table->OpenCursor("", 0, 1, nullptr));
  ASSERT_NE(forUpdate, nullptr) << Records(Sys());
  const std::string sql = forUpdate->StatementText();
  EXPECT_NE(sql.find("FOR UPDATE"), std::string::npos) << sql;
  EXPECT_NE(sql.find("OF A,B"), std::string::npos) << sql;
  EXPECT_EQ(sql.find("WHERE"), std::string::npos) << sql;
  forUpdate->Close();
  // Projection onto key descriptors by name.
  auto keys = keldbtest::Columns(Sys(), {{"b", 1, 10}});
  std::unique_ptr<CKelDbRow> projected(table->ProjectRow(row.get(), keys.get()));
  ASSERT_NE(projected, nullptr);
  char text[16];
  ASSERT_EQ(projected->GetText(0, text, sizeof text, 0), 1);
  EXPECT_STREQ(text, "three");
  auto unknown = keldbtest::Columns(Sys(), {{"Z", 4}});
  EXPECT_EQ(table->ProjectRow(row.get(), unknown.get()), nullptr);
  // Without a session.
  auto offline = Checked<CKelCTable>("Tx1.C.S.T");
  Sys().ClearErrors();
  EXPECT_EQ(offline->InsertRow(row.get()), 0);
  EXPECT_EQ(offline->OpenQuery(nullptr, 0, 0, nullptr), nullptr);
  EXPECT_EQ(Records(Sys()), "2/12 2/12");
  EXPECT_EQ(offline->MakeRow(), nullptr);
}

TEST_F(KelTreeTest, TablesAreCreatedAndDroppedAsFiles) {
  ASSERT_NE(Connect("Fox"), nullptr);
  auto table = Checked<CKelCTable>("Fox.FOX.S.NEWT");
  EXPECT_EQ(table->GetAttr() & kKelAttrExists, 0);
  auto cols = keldbtest::Columns(Sys(), {{"K", 4}, {"N", 1, 8}});
  ASSERT_EQ(table->CreateTable(cols.get()), 1) << Records(Sys());
  EXPECT_EQ(table->GetAttr() & kKelAttrExists, kKelAttrExists);
  EXPECT_TRUE(fs::exists(mSchemaDir + "/newt.dbf")) << mSchemaDir;
  ASSERT_EQ(table->DropTable(), 1) << Records(Sys());
  EXPECT_EQ(table->GetAttr() & kKelAttrExists, 0);
  EXPECT_FALSE(fs::exists(mSchemaDir + "/newt.dbf"));
}

TEST_F(KelTreeTest, LpnsAreCreatedOnTableNodes) {
  ASSERT_NE(FoxWithT(), nullptr);
  ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.FOX.S").get()), 1) << Records(Sys());
  EXPECT_EQ(Sys().CurrentDO()->GetAttr() & kKelAttrLinked, 0);
  auto table = Checked<CKelCTable>("Fox.FOX.S.T");
  auto nameOnly = keldbtest::Columns(Sys(), {{"A", 0}});
  EXPECT_EQ(table->CreateLPN("L1", nameOnly.get()), 0);
  EXPECT_EQ(Records(Sys()), "2/20");
  auto keys = std::make_unique<CKelList>(&Sys(), 10);
  ASSERT_EQ(keys->Append(table->ColumnAt(0)->Clone()), 1);
  ASSERT_EQ(table->CreateLPN("L1", keys.get()), 1) << Records(Sys());
  keys.release();  // the LPN's now
  EXPECT_EQ(Name(*table), "FOX.FOX.S.T(L1)");
  EXPECT_EQ(table->GetAttr() & kKelAttrLinked, kKelAttrLinked);
  EXPECT_EQ(Sys().CurrentDO()->GetAttr() & kKelAttrLinked, kKelAttrLinked) << "the current DO gains bit 2";
  Mgr().FindLpn(table.get(), kKelLpnMask, nullptr)->SetAttr(kKelLpnLocal);
  auto again = Checked<CKelCTable>("Fox.FOX.S.T");
  CKelList more(&Sys(), 10);
  ASSERT_EQ(more.Append(again->ColumnAt(0)->Clone()), 1);
  EXPECT_EQ(again->CreateLPN("L1", &more), 0);
  EXPECT_EQ(Records(Sys()), "2/18");
  EXPECT_EQ(Name(*again), "FOX.FOX.S.T") << "left unchanged";
  // The node with its LPN: key columns, full descriptors.
  auto linked = Checked<CKelCTable>("Fox.FOX.S.T(L1)");
  EXPECT_EQ(linked->IsKeyColumn(0), 1);
  EXPECT_EQ(linked->IsKeyColumn(1), 0);
  EXPECT_EQ(linked->IsKeyColumn(5), 0);
  auto named = keldbtest::Columns(Sys(), {{"B"}, {"Z"}, {"A"}});
  std::unique_ptr<CKelList> full(linked->FullKeyDescriptors(named.get()));
  ASSERT_NE(full, nullptr);
  ASSERT_EQ(full->Count(), 2) << "Z is dropped";
  EXPECT_EQ(static_cast<CKelColDsc*>(full->At(0))->GetType(), 1);
  std::unique_ptr<CKelList> rebuilt(linked->RebuildKeyDescriptors());
  ASSERT_NE(rebuilt, nullptr) << Records(Sys());
  EXPECT_EQ(rebuilt->Count(), 1);
}

TEST_F(KelTreeTest, TheLpnStateIsReportedAsNotices) {
  ASSERT_NE(FoxWithT(), nullptr);
  MakeLpn("Fox.FOX.S.T(GONE)", {{"Z", 4}});
  MakeLpn("Fox.FOX.S.T(OTHER)", {{"A", 1, 10}});
  // A key column known by its name and value type only (as older drawings
  // give them): told before a changed column.
  auto nameOnly = keldbtest::Columns(Sys(), {{"A", 1, 10}});
  static_cast<CKelColDsc*>(nameOnly->At(0))->SetStatus(CKelColDsc::kNameOnly);
  CKelLPN* named = Mgr().CreateLpn(Path("Fox.FOX.S.T(NAMED)").get(), nameOnly.get(), nullptr);
  ASSERT_NE(named, nullptr) << Records(Sys());
  nameOnly.release();
  named->SetAttr(named->GetAttr() | kKelLpnLocal);
  struct Case {
    const char* path;
    int message;
  } cases[] = {{"Fox.FOX.S.T(GONE)", 71}, {"Fox.FOX.S.T(OTHER)", 72}, {"Fox.FOX.S.T(NAMED)", 70}};
  for (const Case& c : cases) {
    Sys().ClearErrors();
    ASSERT_EQ(Sys().SetCurrentDO(Path(c.path).get()), 1) << Records(Sys());
    ASSERT_EQ(Records(Sys()), "2/3") << c.path;
    EXPECT_NE(keltest::ItemText(Sys(), 0).find(Sys().Message(1, c.message)), std::string::npos) << c.path;
    EXPECT_EQ(keltest::ItemText(Sys(), 0, 1030), Path(c.path)->Get(5));
  }
  // A current DO whose LPN is sound reports nothing.
  auto keys = std::make_unique<CKelList>(&Sys(), 10);
  auto table = Checked<CKelCTable>("Fox.FOX.S.T");
  ASSERT_EQ(keys->Append(table->ColumnAt(0)->Clone()), 1);
  ASSERT_EQ(table->CreateLPN("SOUND", keys.get()), 1) << Records(Sys());
  keys.release();
  Mgr().FindLpn(table.get(), kKelLpnMask, nullptr)->SetAttr(kKelLpnLocal);
  Sys().ClearErrors();
  ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.FOX.S.T(SOUND)").get()), 1) << Records(Sys());
  EXPECT_EQ(Records(Sys()), "");
}

TEST_F(KelTreeTest, TheLinksOfARowAndOfAQueryAreFound) {
  ASSERT_NE(FoxWithT(), nullptr);
  CKelLPN* lpn = MakeLpn("Fox.FOX.S.T(L1)", {{"A", 4}});
  ASSERT_NE(lpn, nullptr);
  LinkedRow(lpn, 1);
  LinkedRow(lpn, 2);
  LinkedRow(lpn, 2);
  auto table = Checked<CKelCTable>("Fox.FOX.S.T(L1)");
  std::unique_ptr<CKelDbRow> row(table->MakeRow());
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->SetLong(0, 2), 1);
  ASSERT_EQ(row->SetText(1, "two"), 1);
  {
    auto keys = keldbtest::Columns(Sys(), {{"A", 4}});
    std::unique_ptr<CKelDbRow> p(table->ProjectRow(row.get(), lpn->KeyDsc()->Columns()));
    ASSERT_NE(p, nullptr);
    int32_t v = 0;
    EXPECT_EQ(p->GetLong(0, &v), 1);
    EXPECT_EQ(v, 2);
    CKelKeyBuf* found = table->FindKeyRow(p.get(), lpn);
    EXPECT_NE(found, nullptr) << Records(Sys());
    if (found) {
      EXPECT_EQ(found->GetLinkCount(), 2);
    }
  }
  CKelLinkSet* links = table->LinkSetOfRow(row.get());
  ASSERT_NE(links, nullptr) << Records(Sys());
  EXPECT_EQ(links->Count(), 2);
  links->Free();
  delete links;
  EXPECT_EQ(table->CountLinks(row.get()), 2);
  EXPECT_EQ(table->CountLinks(nullptr), 3) << "no text: every link";
  CKelLinkSet* some = table->LinkSetOfQuery("A = 1");
  ASSERT_NE(some, nullptr) << Records(Sys());
  EXPECT_EQ(some->Count(), 1);
  some->Free();
  delete some;
  CKelLinkSet* all = table->LinkSetOfQuery("");
  ASSERT_NE(all, nullptr) << Records(Sys());
  EXPECT_EQ(all->Count(), 3) << "an empty text: every row";
  all->Free();
  delete all;
  // Fetching ends on an error after row 1 (division by zero on row 2): the
  // links found so far, and 5/507 after the driver's record.
  CKelLinkSet* cut = table->LinkSetOfQuery("1/(A-2) = -1");
  ASSERT_NE(cut, nullptr) << Records(Sys());
  EXPECT_EQ(cut->Count(), 1);
  KelFreeLinkSet(cut);
  ASSERT_GE(Sys().ErrorCount(), 2) << Records(Sys());
  EXPECT_EQ(Sys().ErrorKind(1), 4) << Records(Sys());
  EXPECT_EQ(Sys().ErrorKind(0), 5);
  EXPECT_EQ(Sys().ErrorCode(0), 507);
  // A node without LPNs under it.
  auto bare = Checked<CKelCTable>("Fox.FOX.S.U");
  EXPECT_EQ(bare->LinkSetOfRow(row.get()), nullptr);
  EXPECT_EQ(Records(Sys()), "2/11");
  // A key column the table lacks.
  MakeLpn("Fox.FOX.S.T(GONE)", {{"Z", 4}});
  auto gone = Checked<CKelCTable>("Fox.FOX.S.T(GONE)");
  EXPECT_EQ(gone->LinkSetOfRow(row.get()), nullptr);
  EXPECT_EQ(Records(Sys()), "2/19");
}

// A query's links are those LinkSetOfRow gives for each of its rows in
// turn, in that order, with the same records after: over many rows and two
// LPNs of the table, one of them with a changed key column (a warning for
// each row), and a query the driver stops half-way.
TEST_F(KelTreeTest, AQuerysLinksAreTheLinksOfEachOfItsRowsInTurn) {
  CKelDbSession* fox = FoxWithT();
  ASSERT_NE(fox, nullptr);
  for (int first = 3; first <= 400; first += 50) {
    std::string insert = "INSERT INTO T VALUES ";
    for (int a = first; a < first + 50 && a <= 400; ++a)
      insert += (a == first ? "(" : ", (") + std::to_string(a) + ", 'r')";
    Run(fox, insert.c_str());
  }
  CKelLPN* l1 = MakeLpn("Fox.FOX.S.T(L1)", {{"A", 4}});
  ASSERT_NE(l1, nullptr);
  CKelLPN* l2 = ChangedKeyLpn("Fox.FOX.S.T(L2)");
  ASSERT_NE(l2, nullptr);
  for (int a = 1; a <= 400; ++a) {
    if (a % 2 == 0) LinkedRow(l1, a);
    if (a % 10 == 0) LinkedRow(l1, a);
    if (a % 3 == 0) LinkedRow(l2, a);
  }
  LinkedRow(l1, 1000);  // a key row no row of the table has
  // The node of the table, with both LPNs under it.
  auto table = Checked<CKelCTable>("Fox.FOX.S.T");
  ASSERT_EQ(table->GetAttr() & kKelAttrLinked, kKelAttrLinked);
  auto ids = [&](CKelLinkSet* set) {
    std::vector<int32_t> out;
    for (int32_t i = 0; set && i < set->Count(); ++i) out.push_back(Mgr().IdAt(set->SetId(), i));
    return out;
  };
  for (const char* where : {"A > 5", "A < 100 OR A > 390", "1/(A-250) < 1", "A > 1000"}) {
    SCOPED_TRACE(where);
    Sys().ClearErrors();
    CKelLinkSet* query = table->LinkSetOfQuery(where);
    const std::vector<int32_t> got = ids(query);
    const std::string records = Records(Sys());
    KelFreeLinkSet(query);
    // The same walk row by row.
    Sys().ClearErrors();
    std::vector<int32_t> expected;
    std::unique_ptr<CKelDbCsr> cursor(table->OpenQuery(where, 0, 0, table->LPNKeyColumns()));
    ASSERT_NE(cursor, nullptr) << Records(Sys());
    int rows = 0;
    while (cursor->Fetch(1) == 1 && cursor->CurrentRow()) {
      ++rows;
      CKelLinkSet* links = table->LinkSetOfRow(cursor->CurrentRow());
      ASSERT_NE(links, nullptr) << Records(Sys());
      for (int32_t id : ids(links))
        if (std::find(expected.begin(), expected.end(), id) == expected.end()) expected.push_back(id);
      KelFreeLinkSet(links);
    }
    if (Sys().ErrorCount() > 0) table->PostPathError(5, 507, table.get());
    cursor->Close();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(records, Records(Sys()));
    if (std::string(where) == "A > 1000") continue;
    EXPECT_GT(rows, 20);
    EXPECT_GT(got.size(), 20u);
    // The end of the rows clears the last row's warning; a query stopped
    // by the driver keeps it, with the driver's record and 5/507.
    if (std::string(where) != "1/(A-250) < 1") continue;
    EXPECT_NE(records.find("2/20"), std::string::npos) << records;
    EXPECT_NE(records.find("5/507"), std::string::npos) << records;
  }
}

// A row holding a datetime value is compared with each registered key row
// as values; any other row is packed and looked up. Both find the same key
// rows.
TEST_F(KelTreeTest, FindKeyRowFindsTheSameKeyRowsByValueAndByPackedKey) {
  const std::vector<Col> dated = {{"A", 4}, {"D", 9, 0, 0, 1}};
  const std::vector<Col> texts = {{"A", 4}, {"D", 1, 10}};
  CKelLPN* lpn = MakeLpn("Tx1.C.S.T(L1)", dated);
  ASSERT_NE(lpn, nullptr);
  auto table = Checked<CKelCTable>("Tx1.C.S.T(L1)");
  // Key rows registered from rows of the table, as links store them.
  const struct {
    int32_t a;
    const char* d;
  } stored[] = {{1, "2001-02-03"}, {2, "2001-02-03"}, {1, "1999-12-31"}};
  std::vector<CKelKeyBuf*> registered;
  for (const auto& r : stored) {
    auto row = keldbtest::Row(Sys(), dated);
    ASSERT_EQ(row->SetLong(0, r.a), 1);
    ASSERT_EQ(row->SetText(1, r.d), 1);
    auto* key = new CKelKeyBuf(&Sys());
    ASSERT_EQ(key->Bind(lpn, nullptr), 1);
    ASSERT_EQ(CKelCSys::KeyValuesFromRow(row.get(), key), 1) << Records(Sys());
    CKelKeyBuf* kept = lpn->RegisterRow(key);
    if (kept != key) delete key;
    ASSERT_NE(kept, nullptr);
    registered.push_back(kept);
  }
  const struct {
    int32_t a;
    const char* d;
    int found;  // index into `registered`, -1 for none
  } cases[] = {
      {1, "2001-02-03", 0}, {2, "2001-02-03", 1}, {1, "1999-12-31", 2}, {2, "1999-12-31", -1}, {3, "2001-02-03", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + c.d);
    auto byValue = keldbtest::Row(Sys(), dated);
    auto byText = keldbtest::Row(Sys(), texts);
    for (CKelDbRow* row : {byValue.get(), byText.get()}) {
      ASSERT_EQ(row->SetLong(0, c.a), 1);
      ASSERT_EQ(row->SetText(1, c.d), 1);
    }
    ASSERT_EQ(byValue->IsDatetime(1), 1);
    ASSERT_EQ(byText->IsDatetime(1), 0);
    CKelKeyBuf* fromValue = table->FindKeyRow(byValue.get(), lpn);
    CKelKeyBuf* fromPack = table->FindKeyRow(byText.get(), lpn);
    EXPECT_EQ(fromValue, fromPack);
    EXPECT_EQ(fromValue, c.found < 0 ? nullptr : registered[static_cast<size_t>(c.found)]);
  }
  EXPECT_EQ(Records(Sys()), "");
}

// A key column that no longer matches the table's is a warning: the links
// are still found by the value the row holds.
TEST_F(KelTreeTest, TheLinksOfARowAreFoundWithAWarningForAChangedKeyColumn) {
  ASSERT_NE(FoxWithT(), nullptr);
  CKelLPN* lpn = ChangedKeyLpn("Fox.FOX.S.T(L1)");
  ASSERT_NE(lpn, nullptr);
  LinkedRow(lpn, 2);
  LinkedRow(lpn, 2);
  auto table = Checked<CKelCTable>("Fox.FOX.S.T(L1)");
  EXPECT_EQ(table->GetAttr() & kKelAttrKeyChanged, kKelAttrKeyChanged);
  std::unique_ptr<CKelDbRow> row(table->MakeRow());
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->SetLong(0, 2), 1);
  CKelLinkSet* links = table->LinkSetOfRow(row.get());
  ASSERT_NE(links, nullptr) << Records(Sys());
  EXPECT_EQ(links->Count(), 2);
  KelFreeLinkSet(links);
  ASSERT_EQ(Records(Sys()), "2/20");
  EXPECT_EQ(keltest::ItemText(Sys(), 0).rfind("Warning: ", 0), 0u) << "a warning";
}

TEST_F(KelTreeTest, TheLinksOfANodeAndOfASelection) {
  CKelLPN* l1 = MakeLpn("Tx1.C.S.T(L1)", {{"A", 4}});
  CKelLPN* l2 = MakeLpn("Tx1.C.S.U(L2)", {{"A", 4}});
  ASSERT_TRUE(l1 && l2);
  LinkedRow(l1, 1);
  const uint32_t p1 = mLastPoint;
  LinkedRow(l1, 2);
  LinkedRow(l2, 1);
  const uint32_t onU = mLastPoint;
  const uint32_t bare = Point();
  auto schema = Checked<CKelCSchema>("Tx1.C.S");
  auto t = Checked<CKelCTable>("Tx1.C.S.T(L1)");
  CKelLinkSet* all = schema->LinkSet(nullptr, 0);
  ASSERT_NE(all, nullptr) << Records(Sys());
  EXPECT_EQ(all->Count(), 3);
  all->Free();
  delete all;
  struct Case {
    std::vector<uint32_t> selected;
    int kind;
    int count;
    const char* records;
  } cases[] = {
      {{p1}, 0, 1, ""},
      {{p1, onU}, 0, 1, ""},
      {{}, 0, -1, "2/21"},
      {{bare}, 0, -1, "2/22"},
      {{p1}, 2, -1, "2/23"},
      {{onU}, 0, -1, "2/24"},
  };
  for (const Case& c : cases) {
    Sys().ClearErrors();
    auto selection = Selected(c.selected);
    CKelLinkSet* set = t->LinkSet(selection.get(), c.kind);
    EXPECT_EQ(set ? set->Count() : -1, c.count) << c.records;
    EXPECT_EQ(Records(Sys()), c.records);
    if (set) set->Free();
    delete set;
  }
  // Erasing the node's links counts them before and after.
  Mgr().SetMode(1);  // recording, as inside an operation
  int32_t before = -1, after = -1;
  ASSERT_EQ(t->EraseLinks(nullptr, &before, &after), 1) << Records(Sys());
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 0);
  Mgr().SetMode(0);
  auto unlinked = Checked<CKelCTable>("Tx1.C.S.V");
  EXPECT_EQ(unlinked->EraseLinks(nullptr, &before, &after), 0);
  EXPECT_EQ(before, 0);
}

// The objects of a block count once however often the selection inserts
// the block.
TEST_F(KelTreeTest, AnObjectReachedThroughABlockInsertedTwiceCountsOnce) {
  CKelLPN* lpn = MakeLpn("Tx1.C.S.T(L1)", {{"A", 4}});
  ASSERT_NE(lpn, nullptr);
  ASSERT_NE(linkstest::NewBlock("B"), 0u);
  const uint32_t inBlock = linkstest::Make("MAKE Point in B position=0,0");
  const uint32_t first = linkstest::Make("MAKE BlockReference block=B position=0,0");
  const uint32_t second = linkstest::Make("MAKE BlockReference block=B position=5,0");
  const uint32_t loose = Point();
  ASSERT_TRUE(inBlock && first && second);
  ASSERT_NE(Sys().mDSys->AddBlockRecord(linkstest::BlockOf(first)), nullptr);
  ASSERT_EQ(Sys().mDSys->AddReference(linkstest::Obj(first)), 1);
  ASSERT_EQ(Sys().mDSys->AddReference(linkstest::Obj(second)), 1);
  // Stored through an operation, so the links know the block that owns
  // their object.
  ASSERT_EQ(Sys().BeginOperation(), 1) << Records(Sys());
  LinkedRow(lpn, 1, inBlock);
  LinkedRow(lpn, 2, loose);
  ASSERT_EQ(Sys().CommitOperation(), 1) << Records(Sys());
  auto t = Checked<CKelCTable>("Tx1.C.S.T(L1)");
  const struct {
    std::vector<uint32_t> selected;
    int count;
  } cases[] = {
      {{first}, 1},
      {{first, second}, 1},
      {{first, second, loose}, 2},
      {{loose, second, first}, 2},
  };
  for (const auto& c : cases) {
    Sys().ClearErrors();
    auto selection = Selected(c.selected);
    CKelLinkSet* set = t->LinkSet(selection.get(), 0);
    EXPECT_EQ(set ? set->Count() : -1, c.count) << c.selected.size() << " " << Records(Sys());
    KelFreeLinkSet(set);
  }
}

// Displayed values are read again from the rows of their links: inside an
// operation, LPN by LPN, written into the blocks at the commit; "***" where
// no row can be read.
TEST_F(KelTreeTest, DisplayedValuesAreReadAgainFromTheRows) {
  ASSERT_NE(FoxWithT(), nullptr);
  CKelCRoot root(&Sys());
  ASSERT_EQ(root.Init(), 1);
  EXPECT_EQ(root.RefreshDisplayValues(nullptr), 0);
  EXPECT_EQ(Records(Sys()), "2/10") << "no LPN in the drawing";
  CKelLPN* lpn = MakeLpn("Fox.FOX.S.T(L1)", {{"A", 4}});
  CKelLPN* gone = MakeLpn("Fox.FOX.S.GONE(L2)", {{"A", 4}});
  CKelLPN* offline = MakeLpn("Tx1.C.S.T(L3)", {{"A", 4}});
  ASSERT_TRUE(lpn && gone && offline);
  ASSERT_EQ(Sys().BeginOperation(), 1) << Records(Sys());
  const uint32_t two = DALink(lpn, 2, {"B", "A"}, {"old", "old"});
  const uint32_t one = DALink(lpn, 1, {"B"}, {"old"});
  const uint32_t seven = DALink(lpn, 7, {"B"}, {"old"});      // no such row
  const uint32_t unread = DALink(gone, 1, {"B"}, {"old"});    // no such table
  const uint32_t away = DALink(offline, 1, {"B"}, {"old"});   // no session
  LinkedRow(lpn, 1);  // an ordinary link among them
  ASSERT_EQ(Sys().CommitOperation(), 1) << Records(Sys());

  // Refusals.
  const struct {
    const char* node;
    const char* records;
  } refused[] = {{"Fox.FOX.X", "2/10"}, {"Tx1.C.S", "2/12"}};
  for (const auto& c : refused) {
    auto node = Checked<CKelCSchema>(c.node);
    Sys().ClearErrors();
    EXPECT_EQ(node->RefreshDisplayValues(nullptr), 0) << c.node;
    EXPECT_EQ(Records(Sys()), c.records) << c.node;
    EXPECT_EQ(keltest::ItemText(Sys(), 0, 1031), Path(c.node)->Get(1)) << "the node's path";
  }

  // The selected objects only.
  auto schema = Checked<CKelCSchema>("Fox.FOX.S");
  ASSERT_EQ(schema->GetAttr() & (kKelAttrLinked | kKelAttrSession), kKelAttrLinked | kKelAttrSession);
  ASSERT_EQ(Sys().BeginOperation(), 1);
  EXPECT_EQ(schema->ReloadDA(Selected({two}).get()), 1) << Records(Sys());
  ASSERT_EQ(Sys().CommitOperation(), 1) << Records(Sys());
  EXPECT_EQ(ShownBy(two), (std::vector<std::string>{"two", "2"}));
  EXPECT_EQ(ShownBy(one), (std::vector<std::string>{"old"}));

  // Every display-attribute link under the node; an ordinary link does not
  // stop the walk.
  ASSERT_EQ(Sys().BeginOperation(), 1);
  EXPECT_EQ(schema->RefreshDisplayValues(nullptr), 1) << Records(Sys());
  EXPECT_EQ(Records(Sys()), "");
  ASSERT_EQ(Sys().CommitOperation(), 1) << Records(Sys());
  EXPECT_EQ(ShownBy(one), (std::vector<std::string>{"one"}));
  EXPECT_EQ(ShownBy(seven), (std::vector<std::string>{"***"}));
  EXPECT_EQ(ShownBy(unread), (std::vector<std::string>{"***"}));
  EXPECT_EQ(ShownBy(away), (std::vector<std::string>{"old"}));

  // A table node takes its own LPN's links out of the set it is given; a
  // node without a session leaves the set as it is.
  ASSERT_EQ(Sys().BeginOperation(), 1);
  CKelLinkSet* set = Checked<CKelCSchema>("Fox.FOX.S")->LinkSet(nullptr, 0);
  ASSERT_NE(set, nullptr);
  set->KeepKind(2);
  ASSERT_EQ(set->Count(), 4);
  auto t = Checked<CKelCTable>("Fox.FOX.S.T(L1)");
  auto u = Checked<CKelCTable>("Tx1.C.S.T(L3)");
  EXPECT_EQ(u->RefreshLinkValues(set), 1);
  EXPECT_EQ(set->Count(), 4);
  EXPECT_EQ(t->RefreshLinkValues(set), 1) << Records(Sys());
  EXPECT_EQ(set->Count(), 1) << "the link of GONE(L2) is left";
  KelFreeLinkSet(set);
  ASSERT_EQ(Sys().CommitOperation(), 1) << Records(Sys());

  // Objects that cannot be changed: 2/25.
  ASSERT_TRUE(QdEmbedRunLine("LAYER LOCK 0", "test"));
  ASSERT_EQ(Sys().BeginOperation(), 1);
  EXPECT_EQ(schema->RefreshDisplayValues(nullptr), 0);
  EXPECT_NE(Sys().FindError(2, 25), -1) << Records(Sys());
  ASSERT_EQ(Sys().AbortOperation(), 1) << Records(Sys());
  ASSERT_TRUE(QdEmbedRunLine("LAYER UNLOCK 0", "test"));
}

// ---- the system object ----------------------------------------------------

TEST_F(KelTreeTest, TheOperationBracketKeepsOrDropsTheOperationsRecords) {
  EXPECT_EQ(Sys().CommitOperation(), 0);
  EXPECT_EQ(Sys().AbortOperation(), 0);
  Sys().PostWarning(2, 3, "left");
  EXPECT_EQ(Sys().CommitOperation(), 0);
  EXPECT_EQ(Records(Sys()), "2/3") << "an idle commit leaves the records";
  EXPECT_EQ(Sys().AbortOperation(), 0);
  EXPECT_EQ(Records(Sys()), "2/3") << "so does an idle abort";
  ASSERT_EQ(Sys().BeginOperation(), 1);
  EXPECT_EQ(Records(Sys()), "");
  EXPECT_EQ(Sys().BeginOperation(), 0);
  EXPECT_EQ(Records(Sys()), "2/1");
  EXPECT_EQ(Sys().IsIdle(), 0) << "the operation stays open";
  Sys().ClearErrors();
  Sys().PostWarning(2, 3, "a warning");
  ASSERT_EQ(Sys().CommitOperation(), 1);
  EXPECT_EQ(Records(Sys()), "2/3") << "kept: the commit added none";
  EXPECT_EQ(Sys().IsIdle(), 1);
}

TEST_F(KelTreeTest, AFailingCommitLeavesOnlyItsOwnRecords) {
  WriteKelIni("[Tx4]\nDriver=TxDriver\nLog=" + mLog + "\nRefuse=COMMIT\n");
  ASSERT_NE(Connect("Tx4"), nullptr);
  ASSERT_EQ(Sys().BeginOperation(), 1);
  auto table = Checked<CKelCTable>("Tx4...T");
  std::unique_ptr<CKelDbRow> row(table->MakeRow());
  ASSERT_NE(row, nullptr) << Records(Sys());
  ASSERT_EQ(row->SetLong(0, 4), 1);
  ASSERT_EQ(table->InsertRow(row.get()), 1) << Records(Sys());
  Sys().PostWarning(2, 3, "the operation's");
  EXPECT_EQ(Sys().CommitOperation(), 0);
  ASSERT_GT(Sys().ErrorCount(), 0);
  EXPECT_EQ(Sys().FindError(2, 3), -1) << Records(Sys());
  EXPECT_EQ(Sys().IsIdle(), 1);
}

TEST_F(KelTreeTest, AbortRestoresTheCurrentDOOfTheOperationsStart) {
  ASSERT_EQ(Sys().SetCurrentDO(Path("Tx1.C").get()), 1);
  ASSERT_EQ(Sys().BeginOperation(), 1);
  ASSERT_EQ(Sys().SetCurrentDO(Path("Tx2.D.E").get()), 1);
  EXPECT_EQ(Sys().CurrentDO()->isA(), kKelCSchema);
  ASSERT_EQ(Sys().AbortOperation(), 1) << Records(Sys());
  EXPECT_EQ(Name(*Sys().CurrentDO()), "TX1.C");
  EXPECT_EQ(Sys().CurrentDO()->isA(), kKelCCat);
  EXPECT_EQ(Sys().CurrentDO()->GetAttr() & kKelAttrCurrent, kKelAttrCurrent);
}

TEST_F(KelTreeTest, SetCurrentDOMakesANodeOfThePathsLevel) {
  const struct {
    const char* path;
    int id;
  } cases[] = {{nullptr, kKelCRoot}, {"Tx1", kKelCEnv}, {"Tx1.C", kKelCCat}, {"Tx1.C.S", kKelCSchema},
               {"Tx1.C.S.T", kKelCTable}};
  for (const auto& c : cases) {
    ASSERT_EQ(Sys().SetCurrentDO(c.path ? Path(c.path).get() : nullptr), 1) << Records(Sys());
    EXPECT_EQ(Sys().CurrentDO()->isA(), c.id) << (c.path ? c.path : "root");
    EXPECT_EQ(Sys().CurrentDO()->GetAttr() & kKelAttrCurrent, kKelAttrCurrent);
  }
  CKelPath noEnv(&Sys());
  ASSERT_EQ(noEnv.Set(2, "C", 0), 1);
  EXPECT_EQ(Sys().SetCurrentDO(&noEnv), 0);
  EXPECT_EQ(Sys().CurrentDO()->isA(), kKelCTable) << "unchanged";
  EXPECT_EQ(Sys().ResetCurrentDO(), 1);
  EXPECT_EQ(Sys().CurrentDO()->isA(), kKelCRoot);
}

// The current DO is marked in the list of its level or appended to it;
// the flag says whether the list could only come from the drawing.
TEST_F(KelTreeTest, ChildrenShowTheCurrentDOAndWhereTheListCameFrom) {
  WriteKelIni("[KEL_CATALOGS]\nFox=FOX\nFox=OTHER\n");
  ASSERT_NE(Connect("Fox"), nullptr);
  auto listed = [&](const char* path, int level, int wanted, int* flag) {
    std::unique_ptr<CKelList> list(Sys().ListChildren(path ? Path(path).get() : nullptr, level, wanted, 0, flag));
    std::vector<std::string> out;
    if (!list) out.push_back("<null>");
    for (int32_t i = 0; list && i < list->Count(); ++i) {
      auto* e = static_cast<CKelPath*>(list->At(i));
      char attr[16];
      snprintf(attr, sizeof attr, " %#x", static_cast<unsigned>(e->GetAttr()));
      out.push_back(Name(*e) + attr);
    }
    return out;
  };
  using List = std::vector<std::string>;
  int flag = -1;
  ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.NEWCAT").get()), 1) << Records(Sys());
  EXPECT_EQ(listed("Fox", 2, 0x1f, &flag), (List{"FOX.FOX 0x18", "FOX.OTHER 0x18", "FOX.NEWCAT 0x9"}))
      << "a current DO the list lacks is appended";
  EXPECT_EQ(flag, 0) << "catalogs of a session";
  ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.OTHER").get()), 1) << Records(Sys());
  EXPECT_EQ(listed("Fox", 2, 0x1f, &flag), (List{"FOX.FOX 0x18", "FOX.OTHER 0x19"}));
  EXPECT_EQ(listed("Fox", 2, 0x1, &flag), (List{"FOX.OTHER 0x19"})) << "only what shares a wanted bit";
  flag = -1;
  EXPECT_EQ(listed("Tx1", 2, 0x1f, &flag), (List{"<null>"})) << "nothing, and only the drawing could tell";
  EXPECT_EQ(flag, 1);
  flag = -1;
  EXPECT_EQ(listed(nullptr, 1, 0x1f, &flag), (List{"FOX 0xd"}));
  EXPECT_EQ(flag, 1) << "environments";
  EXPECT_EQ(listed(nullptr, 0, 0x1f, &flag), (List{"FOX 0xd"})) << "level 0 as 1";
  // A schema without tables, on a driver with INFORMATION_SCHEMA: the DBMS
  // says there are none, which is a list, not "only the drawing knows".
  flag = -1;
  EXPECT_EQ(listed("Fox.FOX.S", 4, 0x1f, &flag), List{});
  EXPECT_EQ(flag, 0);
}

TEST_F(KelTreeTest, ChildrenMergeTheDrawingsAndTheDbmsLists) {
  ASSERT_NE(FoxWithT(), nullptr);
  Run(Sys().mDbSys->FindSession(Path("Fox").get()), "CREATE TABLE U (A INTEGER)");
  MakeLpn("Fox.FOX.S.T(L1)", {{"A", 4}});
  MakeLpn("Fox.FOX.S.T(L2)", {{"A", 4}});
  MakeLpn("Fox.FOX.S.OLD(L3)", {{"A", 4}});
  ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.FOX.S.U").get()), 1) << Records(Sys());
  auto listed = [&](int level, int wanted, int required, int* flag) {
    std::unique_ptr<CKelList> list(Sys().ListChildren(Path("Fox.FOX.S").get(), level, wanted, required, flag));
    std::vector<std::string> out;
    for (int32_t i = 0; list && i < list->Count(); ++i) {
      auto* e = static_cast<CKelPath*>(list->At(i));
      char attr[16];
      snprintf(attr, sizeof attr, " %#x", static_cast<unsigned>(e->GetAttr()));
      out.push_back(Name(*e) + attr);
    }
    return out;
  };
  int flag = -1;
  std::vector<std::string> all = listed(4, 0x1f, 0, &flag);
  EXPECT_EQ(flag, 0) << "a session whose driver has INFORMATION_SCHEMA: the DBMS lists its tables";
  ASSERT_EQ(all.size(), 3u) << ::testing::PrintToString(all);
  EXPECT_EQ(all[0], "FOX.FOX.S.OLD 0xa") << "only in the drawing: moved to the front";
  EXPECT_NE(std::find(all.begin(), all.end(), "FOX.FOX.S.T 0xe"), all.end()) << ::testing::PrintToString(all);
  EXPECT_NE(std::find(all.begin(), all.end(), "FOX.FOX.S.U 0xd"), all.end()) << ::testing::PrintToString(all);
  EXPECT_EQ(listed(5, 0x1f, 0, &flag), all) << "level 5 as 4";
  EXPECT_EQ(listed(4, 0x1f, 0x2, nullptr), (std::vector<std::string>{"FOX.FOX.S.OLD 0xa", "FOX.FOX.S.T 0xe"}));
  // Without asking the DBMS: the drawing's entries, not confirmed.
  std::vector<std::string> drawn = listed(4, 0x2, 0, &flag);
  std::sort(drawn.begin(), drawn.end());
  EXPECT_EQ(drawn, (std::vector<std::string>{"FOX.FOX.S.OLD 0x1a", "FOX.FOX.S.T 0x1a"})) << "U shares no wanted bit";
  // The LPNs under a path, the erasing and renaming of LPNs.
  std::unique_ptr<CKelList> lpns(Sys().ListLPNs(Path("Fox.FOX.S.T").get()));
  ASSERT_NE(lpns, nullptr);
  EXPECT_EQ(lpns->Count(), 2);
  CKelPath l1(&Sys());
  ASSERT_EQ(l1.Parse("Fox.FOX.S.T(L1)", 1), 1);
  ASSERT_EQ(Sys().BeginOperation(), 1) << Records(Sys());
  LinkedRow(Mgr().FindLpn(&l1, kKelLpnMask, nullptr), 1);
  ASSERT_EQ(Sys().CommitOperation(), 1) << Records(Sys());
  const uint32_t linked = mLastPoint;
  Sys().ClearErrors();
  EXPECT_EQ(Sys().RenameLPN(&l1, "(bad"), 0);
  EXPECT_EQ(Records(Sys()), "2/26") << "an LPN name the next load would refuse";
  Sys().ClearErrors();
  ASSERT_EQ(Sys().BeginOperation(), 1) << Records(Sys());
  ASSERT_EQ(Sys().RenameLPN(&l1, "L9"), 1) << Records(Sys());
  ASSERT_EQ(Sys().CommitOperation(), 1) << Records(Sys());
  EXPECT_EQ(Name(l1), "FOX.FOX.S.T(L9)");
  EXPECT_NE(Mgr().FindLpn(&l1, kKelLpnMask, nullptr), nullptr);
  auto linksOf = [&](CKelPath* lpnPath) {
    CKelLinkSet set(&Sys());
    CKelLPN* lpn = Mgr().FindLpn(lpnPath, kKelLpnMask, nullptr);
    const int32_t n = lpn && set.CreateForLpn(lpn) == 1 ? set.Count() : -1;
    set.Free();
    return n;
  };
  auto stores = [&](const char* item) {
    const std::vector<std::string> stored = linkstest::Stored(linkstest::Obj(linked), "RADIRURID2");
    return std::find(stored.begin(), stored.end(), item) != stored.end();
  };
  EXPECT_EQ(linksOf(&l1), 1) << "the links moved to the new name";
  EXPECT_TRUE(stores("1000 L9"));
  // Renamed without its links: they go with the commit.
  ASSERT_EQ(Sys().BeginOperation(), 1) << Records(Sys());
  ASSERT_EQ(Sys().RenameLPN(&l1, "L8", 0), 1) << Records(Sys());
  ASSERT_EQ(Sys().CommitOperation(), 1) << Records(Sys());
  EXPECT_EQ(Name(l1), "FOX.FOX.S.T(L8)");
  EXPECT_EQ(linksOf(&l1), 0);
  EXPECT_FALSE(stores("1000 L8"));
  EXPECT_FALSE(stores("1000 L9"));
  CKelPath noLpn(&Sys());
  ASSERT_EQ(noLpn.Parse("Fox.FOX.S.T", 1), 1);
  Sys().ClearErrors();
  EXPECT_EQ(Sys().RenameLPN(&noLpn, "X"), 0);
  EXPECT_EQ(Records(Sys()), "2/13");
  ASSERT_EQ(Sys().EraseLPNs(Path("Fox.FOX.S.T").get()), 1) << Records(Sys());
  lpns.reset(Sys().ListLPNs(Path("Fox.FOX.S").get()));
  ASSERT_NE(lpns, nullptr);
  EXPECT_EQ(lpns->Count(), 1);
}

TEST_F(KelTreeTest, ReadRowFindsTheRowOfAKey) {
  ASSERT_NE(FoxWithT(), nullptr);
  auto key = keldbtest::Row(Sys(), {{"A", 4}});
  ASSERT_EQ(key->SetLong(0, 2), 1);
  std::unique_ptr<CKelDbRow> row(Sys().ReadRow(Path("Fox.FOX.S.T").get(), nullptr, key.get()));
  ASSERT_NE(row, nullptr) << Records(Sys());
  char text[16];
  ASSERT_EQ(row->GetText(1, text, sizeof text, 0), 1);
  EXPECT_STREQ(text, "two");
  ASSERT_EQ(key->SetLong(0, 7), 1);
  EXPECT_EQ(Sys().FetchRow(Path("Fox.FOX.S.T").get(), key.get()), nullptr);
  Sys().ClearErrors();
  EXPECT_EQ(Sys().ReadRow(Path("Tx1.C.S.T").get(), nullptr, key.get()), nullptr);
  EXPECT_EQ(Records(Sys()), "2/12");
  // A table that cannot be opened: its records, no 5/507.
  Sys().ClearErrors();
  EXPECT_EQ(Sys().ReadRow(Path("Fox.FOX.S.NOPE").get(), nullptr, key.get()), nullptr);
  EXPECT_GT(Sys().ErrorCount(), 0);
  EXPECT_EQ(Sys().FindError(5, 507), -1) << Records(Sys());
  // A fetch that fails (the row's memo lies beyond its damaged memo file):
  // the driver's records and 5/507 with the path.
  const std::vector<foxtest::FieldSpec> fields = {{"K", 'N', 4, 0}, {"M", 'M', 10, 0}};
  chantest::WriteFile(mSchemaDir + "/memo.dbf",
                      foxtest::DbfImage({.version = 0xF5, .year = 120, .month = 1, .day = 1}, fields,
                                        {foxtest::DbfRecord(fields, {"1", "99"})}));
  chantest::WriteFile(mSchemaDir + "/memo.fpt", foxtest::EmptyFpt());
  auto memoKey = keldbtest::Row(Sys(), {{"K", 4}});
  ASSERT_EQ(memoKey->SetLong(0, 1), 1);
  Sys().ClearErrors();
  EXPECT_EQ(Sys().ReadRow(Path("Fox.FOX.S.MEMO").get(), nullptr, memoKey.get()), nullptr);
  ASSERT_GT(Sys().ErrorCount(), 1) << Records(Sys());
  EXPECT_EQ(Sys().ErrorKind(0), 5);
  EXPECT_EQ(Sys().ErrorCode(0), 507);
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 31), "MEMO") << "the path";
}

TEST_F(KelTreeTest, KeyValuesMoveBetweenKeyRowsAndRows) {
  CKelLPN* lpn = MakeLpn("Tx1.C.S.T(L1)", {{"A", 4}, {"B", 1, 10}, {"C", 8}});
  ASSERT_NE(lpn, nullptr);
  CKelKeyBuf keys(&Sys());
  ASSERT_EQ(keys.Bind(lpn, nullptr), 1);
  const int32_t a = 7;
  const double c = 2.5;
  ASSERT_EQ(keys.PutValue(0, &a), 1);
  ASSERT_EQ(keys.PutValue(1, "seven"), 1);
  ASSERT_EQ(keys.PutValue(2, &c), 1);
  auto row = keldbtest::Row(Sys(), {{"A", 4}, {"B", 1, 10}, {"C", 8}});
  ASSERT_EQ(CKelCSys::KelRowFromKeyValues(row.get(), &keys, 0), 1) << Records(Sys());
  EXPECT_EQ(CKelCSys::CompareKeyValuesWithRow(row.get(), &keys), 0);
  CKelKeyBuf back(&Sys());
  ASSERT_EQ(back.Bind(lpn, nullptr), 1);
  ASSERT_EQ(CKelCSys::KeyValuesFromRow(row.get(), &back), 1);
  EXPECT_EQ(back.Compare(&keys), 0);
  ASSERT_EQ(row->SetText(1, "eight"), 1);
  EXPECT_EQ(CKelCSys::CompareKeyValuesWithRow(row.get(), &keys), -1);
  auto shorter = keldbtest::Row(Sys(), {{"A", 4}});
  EXPECT_EQ(CKelCSys::CompareKeyValuesWithRow(shorter.get(), &keys), -2);
  EXPECT_EQ(CKelCSys::KeyValuesFromRow(shorter.get(), &back), 0);
}

TEST_F(KelTreeTest, DrawingRecordsRegisterTheirDos) {
  WriteKelIni("[KEL_VM1]\nOLD.C.S.T=NEW.C.S.T2\n");
  Sys().mDbSys->Init();  // the TAV.INI read again
  auto keys = keldbtest::Columns(Sys(), {{"A", 4}});
  auto otherKeys = keldbtest::Columns(Sys(), {{"B", 1, 10}});
  struct Case {
    bool older;
    const char* path;
    bool other;  // otherKeys instead of keys
    int result;
    int newLpns;
    const char* registered;
    const char* records;
  } cases[] = {
      {false, "Tx1.C.S.T(L1)", false, 1, 1, "TX1.C.S.T(L1)", ""},
      {true, "OLD.C.S.T(L2)", false, 1, 1, "NEW.C.S.T2(L2)", ""},
      {true, "OLD.C.S.T(L2)", false, 1, 0, "NEW.C.S.T2(L2)", ""},  // known by its older form: the same DO
      {true, "OLD.C.S.T(L2)", true, 0, 0, "NEW.C.S.T2(L2)", "9/1079"},  // the same name, other keys
      {true, "OLD.C.S.X(L3)", false, 0, 0, nullptr, "2/28"},
  };
  for (const Case& c : cases) {
    Sys().ClearErrors();
    const int32_t before = Mgr().Lpns() ? Mgr().Lpns()->Count() : 0;
    std::unique_ptr<CKelDVM2DORecord> record(c.older ? new CKelDVM1DORecord(&Sys()) : new CKelDVM2DORecord(&Sys()));
    ASSERT_EQ(record->Init(), 1);
    ASSERT_EQ(record->SetPath(Path(c.path).get()), 1);
    ASSERT_EQ(record->SetKeys(c.other ? otherKeys.get() : keys.get()), 1);
    EXPECT_EQ(Sys().RegisterDrawingRecord(record.get(), 0), c.result) << c.path << " " << Records(Sys());
    EXPECT_EQ(Records(Sys()).substr(0, c.records[0] == '9' ? 6 : 4), c.records) << c.path;
    EXPECT_EQ(Mgr().Lpns()->Count(), before + c.newLpns) << c.path;
    if (!c.registered) continue;
    // A converted LPN is found by the older form it keeps.
    std::unique_ptr<CKelPath> by = Path(c.older ? c.path : c.registered);
    if (c.older) by->SetAttr(CKelPath::kOlderForm);
    CKelLPN* lpn = Mgr().FindLpn(by.get(), kKelLpnMask, nullptr);
    ASSERT_NE(lpn, nullptr) << c.registered;
    EXPECT_EQ(Name(*lpn), c.registered);
    EXPECT_EQ(lpn->KeyDsc()->Count(), 1);
  }
  CKelPath notARecord(&Sys());
  EXPECT_EQ(Sys().RegisterDrawingRecord(&notARecord, 0), 0);
}

TEST_F(KelTreeTest, DrawingLinkRecordsLoadThroughTheirDos) {
  WriteKelIni("[KEL_VM1]\nENV.CAT.SCH=Tx1.C.S.T(OLD)\n");
  Sys().mDbSys->Init();
  ASSERT_EQ(QdEmbedDrawing()->registerApp("VORTKEL"), kQdOk);
  CKelDSys& dsys = *Sys().mDSys;
  // Current form: the DO record first, then a link record on a point.
  auto keys = keldbtest::Columns(Sys(), {{"A", 4}});
  CKelDVM2DORecord doRecord(&Sys());
  ASSERT_EQ(doRecord.Init(), 1);
  ASSERT_EQ(doRecord.SetPath(Path("Tx1.C.S.T(L1)").get()), 1);
  ASSERT_EQ(doRecord.SetKeys(keys.get()), 1);
  ASSERT_EQ(Sys().RegisterDrawingRecord(&doRecord, 0), 1) << Records(Sys());
  const uint32_t current = Point();
  auto* written = static_cast<CKelDVM2LinkRecord*>(dsys.GetRecordObject(kKelDVM2LinkRecord));
  ASSERT_NE(written, nullptr);
  ASSERT_EQ(written->Init(), 1);
  ASSERT_EQ(written->Path()->Set(5, "L1", 1), 1);
  const int32_t value = 5;
  ASSERT_EQ(written->Pack()->SetBytes(&value, 4), 1);
  written->SetKeys(keys.get());
  written->SetObjectId(current);
  ASSERT_EQ(dsys.WriteRecord(written), 1) << Records(Sys());
  uint32_t flushed = 0;
  ASSERT_EQ(dsys.FlushEntity(&flushed), 1);
  // Older form: no DO record, the link records bring their DO.
  auto older = [](uint32_t holder, const char* schema, const char* text) {
    const QdHostFuncs* h = QdHostTable();
    const std::string handle = QdHandleText(QdObjectById(holder)->handle());
    QdResBuf* chain = h->buildChain(1001, "VORTKEL", 1000, "ENV", 1000, "CAT", 1000, schema, 1002, "{", 1000, "KEY",
                                    1002, "}", 1002, "{", 1000, text, 1002, "}", 1000, handle.c_str(), 1070, 0, 0);
    QdDbObject* o = nullptr;
    ASSERT_EQ(QdEmbedDrawing()->open(&o, holder, kQdForWrite, false), kQdOk);
    EXPECT_EQ(o->setExtendedData(chain), kQdOk);
    o->close();
    h->releaseChain(chain);
  };
  const uint32_t first = Point(), second = Point(), unmapped = Point();
  older(first, "SCH", "abc");
  older(second, "SCH", "xyz");
  older(unmapped, "NOMAP", "abc");
  const int32_t lpns = Mgr().Lpns()->Count();
  struct Case {
    uint32_t holder;
    int result;
    int newLpns;
    const char* records;
  } cases[] = {
      {current, 1, 0, ""},
      {first, 1, 1, ""},    // its DO registered first
      {second, 1, 1, ""},   // the same DO, known now
      {unmapped, 0, 1, "2/28"},
  };
  // Handed over as a drawing start does: by a scan of every local block.
  std::map<uint32_t, std::pair<int, std::string>> seen;
  std::map<uint32_t, int32_t> lpnsAfter;
  CKelDIdArray* blocks = dsys.GetLocalBlockIds();
  for (int32_t i = 0; blocks && i < blocks->Count(); ++i) {
    uint32_t id = 0;
    blocks->Get(&id, i);
    if (dsys.ScanBlock(id) != 1) continue;
    while (CKelDRecord* r = dsys.NextScanItem()) {
      if (!r->IsKindOf(kKelDVM2LinkRecord)) continue;
      uint32_t holder = 0;
      r->ObjectId(&holder);
      Sys().ClearErrors();
      const int result = Sys().RegisterDrawingRecord(r, 0);
      seen[holder] = {result, Records(Sys())};
      lpnsAfter[holder] = Mgr().Lpns()->Count();
    }
    dsys.EndScan();
  }
  delete blocks;
  for (const Case& c : cases) {
    ASSERT_EQ(seen.count(c.holder), 1u) << c.holder;
    EXPECT_EQ(seen[c.holder].first, c.result) << c.holder << " " << seen[c.holder].second;
    EXPECT_EQ(seen[c.holder].second.substr(0, 4), c.records) << c.holder;
    EXPECT_EQ(lpnsAfter[c.holder], lpns + c.newLpns) << c.holder;
    EXPECT_EQ(Mgr().HasLinks(c.holder), c.result) << c.holder;
  }
  // The older DO became the mapped LPN, found by its older form.
  CKelPath byOlder(&Sys());
  ASSERT_EQ(byOlder.Parse("ENV.CAT.SCH", 1), 1);
  byOlder.SetAttr(CKelPath::kOlderForm);
  CKelLPN* lpn = Mgr().FindLpn(&byOlder, kKelLpnMask, nullptr);
  ASSERT_NE(lpn, nullptr);
  EXPECT_EQ(Name(*lpn), "TX1.C.S.T(OLD)");
  ASSERT_NE(lpn->Rows(), nullptr);
  EXPECT_EQ(lpn->Rows()->Count(), 2);
  CKelLPN* l1 = Mgr().FindLpn(Path("Tx1.C.S.T(L1)").get(), kKelLpnMask, nullptr);
  ASSERT_NE(l1, nullptr);
  ASSERT_NE(l1->Rows(), nullptr);
  EXPECT_EQ(l1->Rows()->Count(), 1);
}

TEST_F(KelTreeTest, AttachingADrawingResetsTheCurrentDOAndTheDisplayDefaults) {
  ASSERT_TRUE(QdEmbedRunLine("SETVAR TEXTSIZE 3.5", "test"));
  MakeLpn("Tx1.C.S.T(L1)", {{"A", 4}});
  ASSERT_EQ(Sys().SetCurrentDO(Path("Tx1.C").get()), 1);
  Sys().mUi->SetEchoGuard();
  EXPECT_EQ(Sys().AttachDrawing(nullptr), 0) << "not the current drawing";
  ASSERT_EQ(Sys().AttachDrawing(QdEmbedDrawing()), 1) << Records(Sys());
  EXPECT_EQ(Sys().CurrentDO()->isA(), kKelCRoot);
  EXPECT_EQ(Mgr().Lpns()->Count(), 0) << "the link manager starts anew";
  EXPECT_EQ(Sys().mUi->EchoGuard(), 0);
  EXPECT_EQ(Sys().mUi->mHeight, 3.5);
  EXPECT_NE(Sys().mUi->mTextStyle, 0u) << "the drawing's current text style";
  EXPECT_EQ(Sys().mUi->mRotation, 0);
  EXPECT_EQ(Sys().mUi->mJustification, 0);
  MakeLpn("Tx1.C.S.T(L1)", {{"A", 4}});
  ASSERT_EQ(Sys().SetCurrentDO(Path("Tx1").get()), 1);
  EXPECT_EQ(Sys().DetachDrawing(), 1) << Records(Sys());
  EXPECT_EQ(Sys().CurrentDO()->isA(), kKelCRoot);
  EXPECT_EQ(Mgr().IsReady(), 0) << "emptied";
  Sys().mUi->SetEchoGuard();
  EXPECT_EQ(Sys().mUi->Init(), 1);
  EXPECT_EQ(Sys().mUi->EchoGuard(), 0);
}

TEST_F(KelTreeTest, NodesReadPathsFromResultBuffersAndCopyWithinTheirClass) {
  CKelResBuf chain(&Sys());
  ASSERT_EQ(chain.AppendString(kQdRtString, "Tx1.C.S.T(L1)"), 1);
  chain.Rewind();
  MakeLpn("Tx1.C.S.T(L1)", {{"A", 4}});
  CKelCTable table(&Sys());
  ASSERT_EQ(table.SetFromResBuf(&chain), 1) << Records(Sys());
  EXPECT_EQ(Name(table), "TX1.C.S.T(L1)");
  std::unique_ptr<CKelObject> copy(table.Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->isA(), kKelCTable);
  EXPECT_EQ(static_cast<CKelPath*>(copy.get())->Compare(&table), 0);
  CKelCEnv env(&Sys());
  EXPECT_EQ(env.CopyFrom(&table), 0) << "another class";
  EXPECT_EQ(env.CopyFrom(&env), 1);
  CKelCRoot root(&Sys());
  EXPECT_EQ(root.CopyFrom(&table), 1) << "the root takes any path";
  EXPECT_EQ(Name(root), "TX1.C.S.T(L1)");
  EXPECT_EQ(keltest::Shown([&] { env.Dump(); }).rfind("\nCKelCEnv::", 0), 0u);
  EXPECT_EQ(keltest::Shown([&] { table.Dump(); }).rfind("\nCKelCTable::", 0), 0u);
}

// One operation end to end: a row inserted through a table node and a new
// LPN with a link. After the commit a second client session reads the row
// and the link's record is in the object's extended data; after an abort
// the transaction driver received ROLLBACK WORK and holds no such row, and
// neither the LPN nor the link is there.
TEST_F(KelTreeTest, OneOperationCommitsTheRowTheLpnAndItsLink) {
  ASSERT_NE(FoxWithT(), nullptr);
  const uint32_t point = Point();
  ASSERT_EQ(Sys().BeginOperation(), 1);
  auto table = Checked<CKelCTable>("Fox.FOX.S.T");
  std::unique_ptr<CKelDbRow> row(table->MakeRow());
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->SetLong(0, 9), 1);
  ASSERT_EQ(row->SetText(1, "nine"), 1);
  ASSERT_EQ(table->InsertRow(row.get()), 1) << Records(Sys());
  auto keys = std::make_unique<CKelList>(&Sys(), 10);
  ASSERT_EQ(keys->Append(table->ColumnAt(0)->Clone()), 1);
  ASSERT_EQ(table->CreateLPN("L1", keys.get()), 1) << Records(Sys());
  keys.release();
  CKelLPN* lpn = Mgr().FindLpn(table.get(), kKelLpnMask, nullptr);
  ASSERT_NE(lpn, nullptr);
  LinkedRow(lpn, 9, point);
  ASSERT_EQ(Sys().CommitOperation(), 1) << Records(Sys());
  foxclient::Client other;
  ASSERT_TRUE(other.Connected());
  clienttest::Rows rows;
  ASSERT_EQ(other.Query("SELECT B FROM T WHERE A = 9", &rows), 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].substr(0, 4), "nine");
  EXPECT_NE(Mgr().FindLpn(Path("Fox.FOX.S.T(L1)").get(), kKelLpnMask, nullptr), nullptr);
  const std::vector<std::string> stored = linkstest::Stored(linkstest::Obj(point), "RADIRURID2");
  EXPECT_NE(std::find(stored.begin(), stored.end(), "1000 L1"), stored.end()) << ::testing::PrintToString(stored);
}

// The link manager records inside the bracket: an LPN made in an aborted
// operation is gone, one made in a committed operation stays, and the
// manager is idle (mode 0) after either.
TEST_F(KelTreeTest, TheBracketOpensAndClosesTheLinkManagersRecording) {
  ASSERT_NE(FoxWithT(), nullptr);
  for (const bool commit : {false, true}) {
    ASSERT_EQ(Sys().BeginOperation(), 1) << Records(Sys());
    EXPECT_EQ(Mgr().ModeIs(1), 1) << "recording inside the operation";
    auto table = Checked<CKelCTable>("Fox.FOX.S.T");
    auto keys = std::make_unique<CKelList>(&Sys(), 10);
    ASSERT_EQ(keys->Append(table->ColumnAt(0)->Clone()), 1);
    ASSERT_EQ(table->CreateLPN("L2", keys.get()), 1) << Records(Sys());
    keys.release();
    if (commit)
      ASSERT_EQ(Sys().CommitOperation(), 1) << Records(Sys());
    else
      ASSERT_EQ(Sys().AbortOperation(), 1) << Records(Sys());
    EXPECT_EQ(Mgr().ModeIs(0), 1) << "idle after the operation";
    EXPECT_EQ(Mgr().FindLpn(Path("Fox.FOX.S.T(L2)").get(), kKelLpnMask, nullptr) != nullptr, commit)
        << (commit ? "committed" : "aborted");
  }
  // A second begin is refused before the link manager is asked again.
  ASSERT_EQ(Sys().BeginOperation(), 1);
  EXPECT_EQ(Sys().BeginOperation(), 0);
  EXPECT_EQ(Mgr().ModeIs(1), 1);
  ASSERT_EQ(Sys().CommitOperation(), 1) << Records(Sys());
}

TEST_F(KelTreeTest, AnAbortedOperationLeavesNeitherTheRowNorTheLpnAndItsLink) {
  CKelDbSession* tx = Connect("Tx1");
  ASSERT_NE(tx, nullptr);
  const uint32_t point = Point();
  TakeLog();
  ASSERT_EQ(Sys().BeginOperation(), 1);
  auto table = Checked<CKelCTable>("Tx1...T");
  std::unique_ptr<CKelDbRow> row(table->MakeRow());
  ASSERT_NE(row, nullptr) << Records(Sys());
  ASSERT_EQ(row->SetLong(0, 4), 1);
  ASSERT_EQ(row->SetText(1, "four"), 1);
  ASSERT_EQ(table->InsertRow(row.get()), 1) << Records(Sys());
  auto keys = std::make_unique<CKelList>(&Sys(), 10);
  ASSERT_EQ(keys->Append(table->ColumnAt(0)->Clone()), 1);
  ASSERT_EQ(table->CreateLPN("L2", keys.get()), 1) << Records(Sys());
  keys.release();
  LinkedRow(Mgr().FindLpn(table.get(), kKelLpnMask, nullptr), 4, point);
  auto key = keldbtest::Row(Sys(), {{"A", 4}});
  ASSERT_EQ(key->SetLong(0, 4), 1);
  std::unique_ptr<CKelDbRow> inside(Sys().ReadRow(Path("Tx1...T").get(), nullptr, key.get()));
  EXPECT_NE(inside, nullptr) << "the row is there inside the operation " << Records(Sys());
  ASSERT_EQ(Sys().AbortOperation(), 1) << Records(Sys());
  std::vector<std::string> log = TakeLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "TX1: ROLLBACK WORK"), log.end()) << ::testing::PrintToString(log);
  EXPECT_EQ(tx->NoOpenTransaction(), 1);
  Sys().ClearErrors();
  EXPECT_EQ(Sys().ReadRow(Path("Tx1...T").get(), nullptr, key.get()), nullptr) << "no such row";
  EXPECT_EQ(Records(Sys()), "");
  ASSERT_EQ(key->SetLong(0, 3), 1);
  std::unique_ptr<CKelDbRow> three(Sys().ReadRow(Path("Tx1...T").get(), nullptr, key.get()));
  EXPECT_NE(three, nullptr) << "the rows before it stay " << Records(Sys());
  EXPECT_EQ(Mgr().FindLpn(Path("Tx1...T(L2)").get(), kKelLpnMask, nullptr), nullptr);
  EXPECT_EQ(Mgr().HasLinks(point), 0);
  EXPECT_EQ(linkstest::Stored(linkstest::Obj(point), "RADIRURID2"), std::vector<std::string>{});
}

}  // namespace
