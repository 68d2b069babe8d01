// The drawing database object and the block hierarchy: binding, the
// spaces and the current-space rule, registering application names, the
// scan object, and the hierarchy's records, inserts and walks (three deep,
// through an external reference, shared nested blocks, damaged cycles).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/kel-links/linksfixture.h"

namespace {

using linkstest::LinksTest;
using linkstest::Make;
using linkstest::Name;
using linkstest::NewBlock;
using linkstest::Obj;
using linkstest::Script;

// Takes ownership of the array and deletes it, so a result can be passed straight in and is gone
// afterwards. A null array comes out as an empty vector, so tests that must tell null from empty
// compare the pointer directly.
std::vector<uint32_t> Ids(CKelDIdArray* a) {
  std::vector<uint32_t> v;
  for (int32_t i = 0; a && i < a->Count(); ++i) {
    uint32_t id = 0;
    a->Get(&id, i);
    v.push_back(id);
  }
  delete a;
  return v;
}


TEST_F(LinksTest, BindingAndTheSpaces) {
  QdDbDatabase* db = QdEmbedDrawing();
  // Attaching no drawing returns 1 yet leaves an error of kind 1. It is cleared before Bind so
  // that the closing Errors() check counts only what happens after it.
  EXPECT_EQ(DSys().Attach(nullptr, 0), 1);
  EXPECT_EQ(Sys().ErrorKind(0), 1);
  Sys().ClearErrors();
  Bind();
  uint32_t model = 0, paper = 0, current = 0;
  DSys().GetModelSpaceId(&model);
  DSys().GetPaperSpaceId(&paper);
  EXPECT_EQ(model, db->blockId("*Model_Space"));
  EXPECT_EQ(paper, db->blockId("*Paper_Space"));
  ASSERT_GE(DSys().Count(), 2);
  EXPECT_EQ(DSys().RecordAt(0)->mBtrId, model);
  EXPECT_EQ(DSys().RecordAt(1)->mBtrId, paper);
  DSys().GetCurrentSpaceId(&current);
  EXPECT_EQ(current, model);
  // The current space is worked out at each call from the host's state: the answer changes here
  // and after the CVPORT change without binding again.
  Script({"SPACE PAPER"});
  DSys().GetCurrentSpaceId(&current);
  EXPECT_EQ(current, paper);
  Script({"SETVAR CVPORT 2"});
  DSys().GetCurrentSpaceId(&current);
  EXPECT_EQ(current, model);
  // The rule itself: paper space only for CVPORT 1 with space mode 0.
  struct Rule {
    int cvport, mode, model;
  } rules[] = {{1, 0, 0}, {2, 0, 1}, {0, 0, 1}, {1, 1, 1}, {2, 1, 1}};
  // Only the row 1, 0 expects paper space. The row 1, 1 shows that CVPORT 1 alone is not enough,
  // and 0, 0 that a CVPORT other than 1 means model space even in mode 0.
  for (const Rule& r : rules) EXPECT_EQ(KelModelSpaceRule(r.cvport, r.mode), r.model) << r.cvport << r.mode;
  // The current drawing bound with flag 1 keeps its paper space.
  ASSERT_EQ(DSys().Attach(db, 1), 1);
  EXPECT_NE(DSys().FindRecord(paper, 0), nullptr);
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

TEST_F(LinksTest, AnExternalDrawingBoundWithFlag1LeavesItsPaperSpaceOut) {
  QdDbDatabase other;
  // Declared after the drawing it binds, so it is destroyed first and does not outlive it.
  CKelDDatabase ext(&Sys());
  ASSERT_EQ(ext.Attach(&other, 1), 1);
  uint32_t paper = 0;
  ext.GetPaperSpaceId(&paper);
  EXPECT_EQ(ext.FindRecord(paper, 0), nullptr);
  EXPECT_NE(ext.FindRecord(other.modelSpace(), 0), nullptr);
  // Attaching the same drawing again rebuilds the records under the new flag, so the paper space
  // id that had no record a moment ago now finds one.
  ASSERT_EQ(ext.Attach(&other, 0), 1);
  EXPECT_NE(ext.FindRecord(paper, 0), nullptr);
  EXPECT_EQ(ext.IsCurrentDrawing(), 0);
  ext.Clear();
  EXPECT_EQ(ext.Count(), 0);
  EXPECT_EQ(ext.GetDatabase(), nullptr);
}

TEST_F(LinksTest, RegisteringAnApplicationNameWritesOnlyWhenItIsNew) {
  Bind();
  QdDbDatabase* db = QdEmbedDrawing();
  const std::string table = linkstest::Handle(db->regAppTable());
  Script({"!refuse #" + table + " 80 5"});
  // While writes to the table are being refused, this name still succeeds without an error, which
  // shows that the table was not opened for writing. The new name below needs that write and fails
  // with 730.
  EXPECT_EQ(DSys().RegisterApplication("RADIRURID2"), 1);
  EXPECT_EQ(Errors(), 0) << AllErrors();
  EXPECT_EQ(DSys().RegisterApplication("OTHERAPP"), 0);
  // The result is the error's position in the list, so 0 means it was found first, not that it is
  // missing.
  EXPECT_EQ(Sys().FindError(6, 730), 0);
  Script({"!refuse #" + table + " 0 5"});
  Sys().ClearErrors();
  EXPECT_EQ(DSys().RegisterApplication("OTHERAPP"), 1);
  EXPECT_TRUE(db->appRegistered("OTHERAPP"));
  EXPECT_EQ(DSys().RegisterApplication(nullptr), 0);
}

TEST_F(LinksTest, TheScanObjectIsReplacedByAnotherClassAndReusedForTheSame) {
  NewBlock("B");
  const uint32_t ref = Make("MAKE BlockReference block=B position=0,0");
  Bind();
  QdDbDatabase* db = QdEmbedDrawing();
  ASSERT_EQ(DSys().ScanBlock(db->modelSpace()), 1);
  CKelDScan* first = DSys().CurrentScan();
  // The body is empty because stepping does the work: each insert is registered in the block's
  // record as the scan passes it.
  while (DSys().NextScanItem()) {
  }
  ASSERT_EQ(DSys().RecordAt(0)->Count(), 1);
  EXPECT_EQ(DSys().RecordAt(0)->ItemAt(0)->mInsertId, ref);
  ASSERT_EQ(DSys().ScanBlock(db->modelSpace()), 1);
  EXPECT_EQ(DSys().CurrentScan(), first);
  // ScanBlock empties the record before the walk starts. The count goes 1, 0, 1 over the two
  // scans; without the reset a second scan would register the same insert twice.
  EXPECT_EQ(DSys().RecordAt(0)->Count(), 0) << "the block's inserts are registered anew";
  while (DSys().NextScanItem()) {
  }
  EXPECT_EQ(DSys().RecordAt(0)->Count(), 1);
  // Neither an entity nor an LPN table record: no scan.
  QdDbObject* layer = nullptr;
  ASSERT_EQ(db->open(&layer, db->layerId("0"), kQdForRead, false), kQdOk);
  // A refused object also drops the scan that was current, so a caller cannot go on stepping
  // through the previous block after a failure.
  EXPECT_EQ(DSys().ScanObject(layer), 0);
  layer->close();
  EXPECT_EQ(DSys().CurrentScan(), nullptr);
  EXPECT_EQ(DSys().NextScanItem(), nullptr);
  EXPECT_EQ(Sys().ErrorKind(0), 1);
  Sys().ClearErrors();
  // A block without a hierarchy record.
  EXPECT_EQ(DSys().ScanBlock(ref), 0);
  EXPECT_EQ(Sys().FindError(6, 755), 0);
}

TEST_F(LinksTest, TheSpacesStandFirstWhateverTheOrderTheyAreAddedIn) {
  QdDbDatabase* db = QdEmbedDrawing();
  CKelDBlockHierarchy h(&Sys());
  const uint32_t b = NewBlock("B");
  // Paper space is added before model space on purpose. The records must still come out as model,
  // paper, B, since other code reads the model space as record 0.
  for (uint32_t id : {db->blockId("*Paper_Space"), db->blockId("*Model_Space"), b}) {
    QdDbObject* block = nullptr;
    ASSERT_EQ(KelOpenBlockTableRecord(&block, id, kQdForRead, false), kQdOk);
    ASSERT_NE(h.AddBlockRecord(block), nullptr);
    block->close();
  }
  ASSERT_EQ(h.Count(), 3);
  EXPECT_EQ(h.RecordAt(0)->mBtrId, db->modelSpace());
  EXPECT_EQ(h.RecordAt(1)->mBtrId, db->blockId("*Paper_Space"));
  EXPECT_EQ(h.RecordAt(2)->mBtrId, b);
  // Records made from an id alone are no local blocks.
  ASSERT_NE(h.FindOrAddRecord(9999), nullptr);
  // The second call finds the record the first one appended at index 3; asking again adds no
  // duplicate.
  EXPECT_EQ(h.FindOrAddRecord(9999), h.RecordAt(3));
  EXPECT_EQ(h.RecordAt(3)->mExternal, -1);
  EXPECT_EQ(Ids(h.GetLocalBlockIds()), (std::vector<uint32_t>{db->modelSpace(), db->blockId("*Paper_Space"), b}));
  // A layer is no block table record.
  QdDbObject* out = nullptr;
  // On the wrong kind of object the call returns 46 and leaves the pointer null, so the caller has
  // nothing to close.
  EXPECT_EQ(KelOpenBlockTableRecord(&out, db->layerId("0"), kQdForRead, false), 46);
  EXPECT_EQ(out, nullptr);
}

TEST_F(LinksTest, InsertsThreeDeepAreFoundFromTheTopAndNestedBlocksOnce) {
  const uint32_t c = NewBlock("C");
  Make("MAKE Circle in C radius=1");
  const uint32_t b = NewBlock("B");
  Make("MAKE BlockReference in B block=C position=0,0");
  Make("MAKE BlockReference in B block=C position=1,0");  // C shared twice in B
  const uint32_t a = NewBlock("A");
  Make("MAKE BlockReference in A block=B position=0,0");
  Make("MAKE BlockReference in A block=C position=2,0");
  const uint32_t top = Make("MAKE BlockReference block=A position=0,0");
  const uint32_t direct = Make("MAKE BlockReference block=C position=9,9");
  Script({"SPACE PAPER"});
  const uint32_t onPaper = Make("MAKE BlockReference in *Paper_Space block=B position=0,0");
  Script({"SPACE MODEL"});
  const uint32_t lonely = NewBlock("LONELY");
  Bind();
  linkstest::ScanAll(DSys());
  EXPECT_EQ(Errors(), 0) << AllErrors();
  // Newest first in each space.
  EXPECT_EQ(Ids(DSys().FindTopInserts(c)), (std::vector<uint32_t>{direct, top}));
  EXPECT_EQ(Ids(DSys().FindTopInserts(b)), (std::vector<uint32_t>{top}));
  // A known block that is placed nowhere gives null without an error, unlike the unknown id at the
  // end of this test, which records 755.
  EXPECT_EQ(DSys().FindTopInserts(lonely), nullptr);
  EXPECT_EQ(Errors(), 0) << AllErrors();
  Script({"SPACE PAPER"});
  // The search starts from the current space only. From paper space C is reached through B alone,
  // so the model space inserts do not appear.
  EXPECT_EQ(Ids(DSys().FindTopInserts(c)), (std::vector<uint32_t>{onPaper}));
  Script({"SPACE MODEL"});
  // The list starts with the inserted block itself. A's items follow newest first, so C precedes
  // B, and the two C inserts inside B add nothing more.
  EXPECT_EQ(Ids(DSys().GetNestedBlocks(Name(top).data())), (std::vector<uint32_t>{a, c, b}));
  // The block looked for comes first and the one the walk starts from second; swapping them, as on
  // the next line, asks the opposite question.
  EXPECT_EQ(DSys().Reaches(DSys().FindRecord(c, 0), DSys().FindRecord(a, 0)), 1);
  EXPECT_EQ(DSys().Reaches(DSys().FindRecord(a, 0), DSys().FindRecord(c, 0)), 0);
  // Erased inserts are skipped by the walks but relinked.
  Script({"ERASE #" + linkstest::Handle(top)});
  // The item is marked as erased, not removed, which is why FindInsert still finds it below and
  // AddReference can revive it.
  ASSERT_EQ(DSys().EraseReference(Obj(top)), 1);
  // Ids turns null into an empty vector too, so this check accepts either result.
  EXPECT_EQ(Ids(DSys().FindTopInserts(b)), std::vector<uint32_t>{});
  // B was reachable from model space only through top. The insert that remains, direct, places C,
  // which holds no inserts.
  EXPECT_EQ(DSys().Reaches(DSys().FindRecord(b, 0), DSys().RecordAt(0)), 0);
  ASSERT_EQ(DSys().RelinkReferences(a, lonely), 1);
  CKelDBlkRefItem* item = DSys().RecordAt(0)->FindInsert(top);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->mTarget, DSys().FindRecord(lonely, 0));
  // Adding a reference again only clears its erased flag.
  const int32_t before = DSys().RecordAt(0)->Count();
  ASSERT_EQ(DSys().AddReference(Obj(top)), 1);
  EXPECT_EQ(DSys().RecordAt(0)->Count(), before);
  EXPECT_EQ(item->mErased, 0);
  // An unknown block.
  EXPECT_EQ(DSys().FindTopInserts(123456), nullptr);
  EXPECT_EQ(Sys().FindError(6, 755), 0);
}

TEST_F(LinksTest, NestedBlocksOfADrawingWithOnlyTheSpacesAreNullBeforeTheEntityIsLookedAt) {
  Bind();
  ASSERT_EQ(DSys().Count(), 2);
  // With two records, the spaces alone, nothing can be nested, so the null entity passes without
  // an error. Once B is a third record the same call records one.
  EXPECT_EQ(DSys().GetNestedBlocks(nullptr), nullptr);
  EXPECT_EQ(Errors(), 0) << AllErrors();
  NewBlock("B");
  Bind();
  EXPECT_EQ(DSys().GetNestedBlocks(nullptr), nullptr);
  EXPECT_EQ(Sys().ErrorKind(0), 1);
}

// A hierarchy built by hand: records 1..n, each item placing a record.
struct Graph {
  explicit Graph(CKelCSys* sys) : h(sys) {}
  // Finds or creates, so records can be named in any order, and asking for an unused id gives a
  // record that no item places.
  CKelDBlkRef* Rec(uint32_t id) { return h.FindOrAddRecord(id); }
  void Place(uint32_t in, uint32_t block) {
    auto* item = new CKelDBlkRefItem(h.GetSys());
    item->mTarget = Rec(block);
    // Keeps insert ids distinct within a graph: the first item in record 1 gets 101000, the second
    // 101001. This holds while a record has fewer than 1000 items.
    item->mInsertId = 100000 + in * 1000 + static_cast<uint32_t>(Rec(in)->Count());
    Rec(in)->Append(item);
  }
  CKelDBlockHierarchy h;
};

TEST_F(LinksTest, DamagedCyclesAndDeepSharingEndQuickly) {
  {
    // 1 -> 2 -> 3 -> 2: a cycle the host would refuse.
    Graph g(&Sys());
    g.Place(1, 2);
    g.Place(2, 3);
    g.Place(3, 2);
    // Record 9 is placed nowhere, so the walk cannot stop early on a hit and has to get out of the
    // cycle between 2 and 3 by itself.
    EXPECT_EQ(g.h.Reaches(g.Rec(9), g.Rec(1)), 0);
    EXPECT_EQ(g.h.Reaches(g.Rec(3), g.Rec(1)), 1);
    CKelDIdArray found(&Sys());
    EXPECT_EQ(g.h.CollectNested(g.Rec(1), &found), 1);
    // The three are records 1, 2 and 3: the starting record counts, and 2 is not added again when
    // 3 leads back to it.
    EXPECT_EQ(found.Count(), 3);
    EXPECT_EQ(Errors(), 0) << AllErrors();
  }
  {
    // A ladder 40 levels deep, each level placing the next twice: walked
    // once per path it would take 2^40 steps.
    Graph g(&Sys());
    for (uint32_t level = 1; level < 40; ++level) {
      g.Place(level, level + 1);
      g.Place(level, level + 1);
    }
    const auto start = std::chrono::steady_clock::now();
    // Record 999 is outside the ladder, so every level must be visited before the answer is 0.
    // Only a walk that remembers visited records finishes in time.
    EXPECT_EQ(g.h.Reaches(g.Rec(999), g.Rec(1)), 0);
    CKelDIdArray found(&Sys());
    EXPECT_EQ(g.h.CollectNested(g.Rec(1), &found), 1);
    EXPECT_EQ(found.Count(), 40);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  {
    // Deeper than the walks follow.
    Graph g(&Sys());
    for (uint32_t level = 1; level <= kKelMaxNesting + 5; ++level) g.Place(level, level + 1);
    // The chain ends at kKelMaxNesting + 6, so the target is truly absent. The 0 alone cannot show
    // that the walk was cut short; the recorded error does.
    EXPECT_EQ(g.h.Reaches(g.Rec(kKelMaxNesting + 10), g.Rec(1)), 0);
    EXPECT_EQ(Sys().ErrorKind(0), 1);
    // Cleared so that the next check sees the error of CollectNested, not the one left by Reaches.
    Sys().ClearErrors();
    CKelDIdArray found(&Sys());
    EXPECT_EQ(g.h.CollectNested(g.Rec(1), &found), 0);
    EXPECT_EQ(Sys().ErrorKind(0), 1);
  }
}

TEST_F(LinksTest, ChangesOfBlocksSaveAndRestoreRecords) {
  NewBlock("C");
  const uint32_t b = NewBlock("B");
  ASSERT_NE(Make("MAKE BlockReference in B block=C position=0,0"), 0u);
  Bind();
  linkstest::ScanAll(DSys());
  CKelDBlkRef* live = DSys().FindRecord(b, 0);
  ASSERT_NE(live, nullptr);
  ASSERT_EQ(live->Count(), 1);
  // The live record is emptied and its items end up in the returned one. The live record itself
  // stays in the hierarchy, so pointers to it remain valid.
  CKelDBlkRef* saved = DSys().CloneBlockRecord(b);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(live->Count(), 0);
  EXPECT_EQ(saved->Count(), 1);
  ASSERT_EQ(DSys().RestoreBlockRecord(saved), 1);
  EXPECT_EQ(live->Count(), 1);
  // Reset first so that the change to 1 can only come from RestoreIds. The saved record still has
  // its items after the restore above, and they decide which live items are marked.
  live->ItemAt(0)->mErased = 0;
  ASSERT_EQ(DSys().RestoreIds(saved), 1);
  EXPECT_EQ(live->ItemAt(0)->mErased, 1) << "items the saved record holds are marked erased";
  // The saved record belongs to the caller and is deleted only after both restores have read it.
  delete saved;
  EXPECT_EQ(DSys().RestoreBlockRecord(nullptr), 0);
  EXPECT_EQ(DSys().CloneBlockRecord(424242), nullptr);
  // Tested for presence, not for position 0, because the null restore just above may have recorded
  // an error first.
  EXPECT_GE(Sys().FindError(6, 755), 0);
}

TEST_F(LinksTest, AnExternalReferencesHierarchyIsTakenOver) {
  // The referenced drawing: a block R placed in its model space.
  std::string dir = testing::TempDir();
  if (dir.empty() || dir.back() != '/') dir += '/';
  // The process id keeps test runs going on at the same time from writing to the same file.
  const std::string file = dir + "xref" + std::to_string(getpid()) + ".kvd";
  {
    QdDbDatabase ref;
    auto* rec = new QdDbBlockRecord;
    uint32_t r = 0;
    ASSERT_EQ(ref.addObject(rec, ref.blockTable(), &r), kQdOk);
    // Enters the block in the table under its name, so that the insert's "R" and the later
    // blockId("R") can be resolved.
    static_cast<QdDbDictionary*>(ref.object(ref.blockTable()))->set("R", r);
    auto* c = QdNewEntity("Circle");
    uint32_t cid = 0;
    ASSERT_EQ(ref.addObject(c, r, &cid), kQdOk);
    auto* ins = QdNewEntity("BlockReference");
    ins->setString("block", "R");
    uint32_t iid = 0;
    ASSERT_EQ(ref.addObject(ins, ref.modelSpace(), &iid), kQdOk);
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before the attach reads it.
    std::ofstream(file) << ref.saveText();
  }
  Script({"XREF ATTACH " + file + " X"});
  QdDbDatabase* db = QdEmbedDrawing();
  const uint32_t xblock = db->blockId("X");
  ASSERT_NE(xblock, 0u);
  const uint32_t ins = Make("MAKE BlockReference block=X position=0,0");
  Bind();
  linkstest::ScanAll(DSys());
  CKelDBlkRef* xrec = DSys().FindRecord(xblock, 0);
  ASSERT_NE(xrec, nullptr);
  EXPECT_EQ(xrec->mExternal, 1);
  EXPECT_EQ(Ids(DSys().FindTopInserts(xblock)), (std::vector<uint32_t>{ins}));
  // The reference's drawing, read as Part of loading it.
  QdDbDatabase* other = QdReferenceDrawing("X");
  ASSERT_NE(other, nullptr);
  CKelDDatabase ext(&Sys());
  // Flag 1 leaves the reference's paper space out, so the takeover below brings in only its model
  // space and R.
  ASSERT_EQ(ext.Attach(other, 1), 1);
  ASSERT_EQ(ext.ScanBlock(other->modelSpace()), 1);
  while (ext.NextScanItem()) {
  }
  ext.EndScan();
  const uint32_t r = other->blockId("R");
  // Merges the reference's model space into the existing record of X and moves the other records
  // across, leaving ext empty. The record then answers to two ids: X's as external-reference id
  // (1) and the reference's model space as block id (0); -1 finds it by X's id too.
  ASSERT_EQ(DSys().TakeOver(&ext, xblock), 1);
  EXPECT_EQ(ext.Count(), 0);
  EXPECT_EQ(DSys().FindRecord(xblock, -1), xrec);
  EXPECT_EQ(DSys().FindRecord(xblock, 1), xrec);
  EXPECT_EQ(DSys().FindRecord(other->modelSpace(), 0), xrec);
  EXPECT_EQ(xrec->mExternal, 1);
  ASSERT_NE(DSys().FindRecord(r, 0), nullptr);
  // The walk crosses from one drawing into the other: the insert in the host's model space places
  // X, whose merged record holds the insert of R.
  EXPECT_EQ(Ids(DSys().FindTopInserts(r)), (std::vector<uint32_t>{ins}));
  EXPECT_EQ(DSys().IsExternalBlock(r), 1);
  // Found by its block-table-record id, now the external model space's.
  EXPECT_EQ(DSys().IsExternalBlock(other->modelSpace()), 1);
  EXPECT_EQ(DSys().IsExternalBlock(db->modelSpace()), 0);
  // An id without a record counts as not external.
  EXPECT_EQ(DSys().IsExternalBlock(424242), 0);
  // A record merged from an external model space, refreshed from that
  // block, forgets its external-reference id.
  QdDbObject* model = nullptr;
  ASSERT_EQ(KelOpenBlockTableRecord(&model, other->modelSpace(), kQdForRead, false), kQdOk);
  // The block's id matches the merged record, so that one is refreshed and returned and no second
  // record is made.
  EXPECT_EQ(DSys().AddBlockRecord(model), xrec);
  model->close();
  EXPECT_EQ(xrec->mXrefId, 0u);
  EXPECT_EQ(DSys().TakeOver(nullptr, xblock), 0);
  std::remove(file.c_str());
}

TEST_F(LinksTest, BlockNamesAndIds) {
  const uint32_t b = NewBlock("Blk");
  Bind();
  char* name = DSys().GetBlockName(b);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "Blk");
  // The name is handed over to the caller, who must release it with KelTextFree.
  KelTextFree(name);
  EXPECT_EQ(DSys().GetBlockName(424242), nullptr);
  uint32_t id = 0;
  // The lookup ignores case: the block was created as "Blk".
  EXPECT_EQ(DSys().GetBlockIdByName(&id, "BLK"), 1);
  EXPECT_EQ(id, b);
  EXPECT_EQ(DSys().GetBlockIdByName(&id, "NONE"), 0);
  // A failed lookup overwrites the id found before with 0, so a caller that ignores the result
  // does not keep a stale block.
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(DSys().GetBlockIdByName(&id, nullptr), 0);
}

}  // namespace
