// The module in-process on the embedded host: the drawing events the link
// manager receives, in order, while the host's commands reload, rename and
// bind a reference and redefine a block and undo and redo that. (The
// links that result are in the korv transcripts.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/core.h"
#include "host/include/qdhost_embed.h"
#include "kel/core/host.h"
#include "kel/core/module.h"
#include "kel/core/rxsys.h"
#include "kel/core/sys.h"
#include "kel/core/path.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "tav/foundation/libstart.h"

namespace {

namespace fs = std::filesystem;

class TrackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TavLibStartState() == 0) TavLibShutdown();
    ASSERT_TRUE(TavLibStart());
    QdEmbedStart(false);
    char tmpl[] = "/tmp/kel-tracking-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    mDir = tmpl;
    for (const char* f : {"linked.kvd", "part.kvd"})
      fs::copy_file(fs::path(KEL_MODULE_TESTS) / "drawings" / f, mDir / f);
    KelModuleSetHost(QdHostTable());
    KelModuleEntry(kQdMsgLoad, nullptr);
    ASSERT_EQ(KelModuleReady(), 1);
    Run("OPEN " + (mDir / "linked.kvd").string());
    KelModuleEntry(kQdMsgDrawingLoaded, nullptr);
    KelObserveDrawingEvents(
        [](void* context, uint32_t, int kind) { static_cast<std::vector<int>*>(context)->push_back(kind); }, &mSeen);
  }
  void TearDown() override {
    KelObserveDrawingEvents(nullptr, nullptr);
    KelModuleEntry(kQdMsgUnload, nullptr);
    QdEmbedStop();
    fs::remove_all(mDir);
  }
  void Run(const std::string& line) { ASSERT_TRUE(QdEmbedRunLine(line, "test")) << line; }
  // The kinds seen since the last call.
  std::vector<int> Seen() { return std::exchange(mSeen, {}); }
  static CKelRxSys* Rx() {
    CKelRxSys* rx = nullptr;
    KelFindSystem(&rx, nullptr);
    return rx;
  }

  // The links of LPN L1 in the drawing, as KEL_LSCREATE 5 finds them.
  static int32_t L1Links() {
    CKelRxSys* rx = nullptr;
    CKelCSys* sys = nullptr;
    if (KelFindSystem(&rx, &sys) != 1 || !sys->GetLinkMgr()) return -1;
    CKelPath name(sys);
    if (name.Set(5, "L1", 1) != 1) return -1;
    CKelLPN* lpn = sys->GetLinkMgr()->FindLpn(&name, kKelLpnMask, nullptr);
    CKelLinkSet set(sys);
    if (!lpn || !set.CreateForLpn(lpn)) return 0;
    const int32_t n = set.Count();
    set.Free();
    return n;
  }

  fs::path mDir;
  std::vector<int> mSeen;
};

// What the host was told to report, and the name whose definition it
// refuses, for a host table that stands in for the host's own.
std::vector<std::string> gReported;
std::string gRefusedName;

TEST_F(TrackingTest, ARefusedFunctionDefinitionAtMessage3ReportsItsMessage) {
  static QdHostFuncs table = *QdHostTable();
  table.defineFunction = [](const char* name, int32_t code) -> int32_t {
    if (name && gRefusedName == name) return kQdError;
    return QdHostTable()->defineFunction(name, code);
  };
  table.reportFailure = [](const char* text) -> int32_t {
    gReported.push_back(text ? text : "");
    return kQdNormal;
  };
  CKelCSys* sys = nullptr;
  CKelRxSys* rx = nullptr;
  ASSERT_EQ(KelFindSystem(&rx, &sys), 1);
  const std::string message = sys->Message(16, 8);
  KelModuleSetHost(&table);
  gReported.clear();
  // Defined again for the next drawing: nothing to report.
  gRefusedName = "";
  KelModuleEntry(kQdMsgDrawingLoaded, nullptr);
  EXPECT_EQ(gReported, std::vector<std::string>{});
  for (const char* name : {"KEL_ERRMSG", "KEL_LSQTY", "KEL_HCS_API"}) {
    gRefusedName = name;
    KelModuleEntry(kQdMsgDrawingLoaded, nullptr);
    EXPECT_EQ(gReported, std::vector<std::string>{message}) << name;
    EXPECT_EQ(rx->IsDrawingLoaded(), 1) << "the drawing itself was loaded";
    gReported.clear();
  }
  KelModuleSetHost(QdHostTable());
}

// An attachment announced while no drawing is loaded (between the host's
// "drawing closing" and the next load) waits in the queue; the next load
// takes the reference and its content's links in.
TEST_F(TrackingTest, AnAttachmentQueuedWithoutADrawingIsHandledAtTheNextLoad) {
  EXPECT_EQ(L1Links(), 4);
  Rx()->ClearDrawingLoaded();
  Run("XREF ATTACH " + (mDir / "part.kvd").string());
  EXPECT_EQ(Rx()->QueuedAttachments(), 1);
  EXPECT_EQ(Rx()->XrefCount(), 0);
  EXPECT_EQ(L1Links(), 4);
  KelModuleEntry(kQdMsgDrawingLoaded, nullptr);
  EXPECT_EQ(Rx()->QueuedAttachments(), 0);
  EXPECT_EQ(Rx()->XrefCount(), 1);
  EXPECT_EQ(L1Links(), 6);
}

TEST_F(TrackingTest, AReferenceReloadedRenamedAndBoundSendsItsEventsInOrder) {
  Run("XREF ATTACH " + (mDir / "part.kvd").string());
  ASSERT_NE(Rx(), nullptr);
  EXPECT_EQ(Rx()->XrefCount(), 1);
  Seen();
  // Erased and brought back: the content's links go and come back.
  Run("XREF RELOAD part");
  EXPECT_EQ(Seen(), (std::vector<int>{0, 1}));
  // Renamed, and the rename undone and redone: each time the record hears
  // "changed" with a new name.
  for (const char* step : {"RENAME BLOCK part piece", "U", "REDO"}) {
    Run(step);
    EXPECT_EQ(Seen(), std::vector<int>{10}) << step;
  }
  const KelXrefRecord* record = Rx()->FindXref(QdEmbedDrawing()->blockId("piece"));
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->name, "piece");
  // Bound under its new name: made local, then the links it brought are
  // split off and committed; the block is a local block from then on.
  Run("XREF BIND piece");
  EXPECT_EQ(Seen(), (std::vector<int>{6, 9}));
  EXPECT_EQ(Rx()->LocalBlockCount(), 2);
}

// Detached, a reference's content leaves the drawing: its links go with
// it (the erased record's event 0), and come back when the detach is undone.
TEST_F(TrackingTest, ADetachedReferenceTakesItsContentsLinksAlong) {
  Run("XREF ATTACH " + (mDir / "part.kvd").string());
  EXPECT_EQ(L1Links(), 6);
  Seen();
  Run("XREF DETACH part");
  EXPECT_EQ(Seen(), std::vector<int>{0});
  EXPECT_EQ(L1Links(), 4);
  Run("U");
  EXPECT_EQ(Seen(), std::vector<int>{1});
  EXPECT_EQ(L1Links(), 6);
  Run("REDO");
  EXPECT_EQ(Seen(), std::vector<int>{0});
  EXPECT_EQ(L1Links(), 4);
}

TEST_F(TrackingTest, ARedefinedBlockSavesItsLinksAndUndoAndRedoSwitchThem) {
  EXPECT_EQ(Rx()->LocalBlockCount(), 1);
  // The insertion saves the present content's links; the switch to the new
  // content has nothing saved to bring back.
  Run("IMPORT " + (mDir / "part.kvd").string() + " as door");
  EXPECT_EQ(Seen(), std::vector<int>{11});
  // Undo and redo announce the switch once the content is in place: undone,
  // the old content's saved links come back (12); redone, they leave again
  // (13) and the new content, never saved, brings its own links back
  // through its entities.
  const std::pair<const char*, std::vector<int>> steps[] = {{"U", {12}}, {"REDO", {13}}, {"U", {12}}};
  for (const auto& [step, events] : steps) {
    Run(step);
    EXPECT_EQ(Seen(), events) << step;
    EXPECT_EQ(L1Links(), 4) << step;
  }
}

// A block an insertion brings along (the door that linked.kvd's model
// space inserts) is followed from its block end on: redefining it later
// saves its links, and undoing that brings them back.
TEST_F(TrackingTest, ABlockAnInsertionBringsAlongIsFollowed) {
  fs::copy_file(mDir / "linked.kvd", mDir / "wrap.kvd");
  Run("RENAME BLOCK door gate");
  EXPECT_EQ(Rx()->LocalBlockCount(), 1);
  Run("IMPORT " + (mDir / "wrap.kvd").string() + " as wrap");
  EXPECT_EQ(Rx()->LocalBlockCount(), 3) << "gate, wrap and the door that came inside wrap";
  ASSERT_NE(Rx()->FindLocalBlock(QdEmbedDrawing()->blockId("door")), nullptr);
  Seen();
  Run("IMPORT " + (mDir / "part.kvd").string() + " as door");
  EXPECT_EQ(Seen(), std::vector<int>{11});
  Run("U");
  EXPECT_EQ(Seen(), std::vector<int>{12});
}

// A dependent block inserted in the drawing is renamed in place when its
// reference is bound; redone, that rename keeps the block's id and the
// record holds no saved links: there is nothing to hand back (it sent 15
// and 9 with an empty list, and 12 at the next undo).
TEST_F(TrackingTest, ARedoneRenameOfADependentBlockWithoutLinksSendsNothing) {
  fs::copy_file(mDir / "linked.kvd", mDir / "lk.kvd");
  Run("XREF ATTACH " + (mDir / "lk.kvd").string() + " lk");
  Run("MAKE BlockReference block=lk|door position=5,5");
  Seen();
  Run("XREF BIND lk");
  EXPECT_EQ(Seen(), (std::vector<int>{6, 9}));
  for (const char* step : {"U", "REDO", "U"}) {
    Run(step);
    EXPECT_EQ(Seen(), std::vector<int>{}) << step;
  }
}

TEST_F(TrackingTest, ABlockWithoutARecordSendsNothing) {
  Run("IMPORT " + (mDir / "part.kvd").string() + " as win");
  EXPECT_EQ(Seen(), std::vector<int>{});
  EXPECT_EQ(Rx()->LocalBlockCount(), 2) << "the new block is followed from now on";
  Run("U");
  EXPECT_EQ(Seen(), std::vector<int>{});
}

TEST_F(TrackingTest, TheReferenceTableGrowsByFiftyAndARefusedGrowthAddsNothing) {
  // Records of plain blocks stand in for 101 references.
  std::vector<uint32_t> ids;
  for (int i = 0; i < 101; ++i) {
    const std::string name = "R" + std::to_string(i);
    QdDbDatabase* db = QdEmbedDrawing();
    uint32_t id = 0;
    ASSERT_EQ(db->addObject(new QdDbBlockRecord, db->blockTable(), &id), kQdOk) << name;
    static_cast<QdDbDictionary*>(db->object(db->blockTable()))->set(name.c_str(), id);
    ids.push_back(id);
  }
  for (int i = 0; i < 51; ++i) ASSERT_EQ(Rx()->AddXrefRecord(ids[i], nullptr), 1) << i;
  EXPECT_EQ(Rx()->XrefCount(), 51);
  EXPECT_EQ(Rx()->XrefCapacity(), 100);
  // A known block is not added again.
  EXPECT_EQ(Rx()->AddXrefRecord(ids[0], nullptr), 1);
  EXPECT_EQ(Rx()->XrefCount(), 51);
  for (int i = 51; i < 100; ++i) ASSERT_EQ(Rx()->AddXrefRecord(ids[i], nullptr), 1) << i;
  // The name is copied first, then the table grows: the growth is refused.
  QdFailAllocation(QdFamily::kTable, 1);
  EXPECT_EQ(Rx()->AddXrefRecord(ids[100], nullptr), 0);
  QdFailAllocation(QdFamily::kTable, 0);
  EXPECT_EQ(Rx()->XrefCount(), 100);
  EXPECT_EQ(Rx()->XrefCapacity(), 100);
  EXPECT_EQ(Rx()->FindXref(ids[100]), nullptr);
  ASSERT_NE(Rx()->FindXref(ids[99]), nullptr);
  EXPECT_STREQ(Rx()->FindXref(ids[99])->name, "R99");
}

}  // namespace
