// KEL links tests: link-set handles and the grouped handle of picked
// entities.
#include <gtest/gtest.h>

#include "kel/core/resbuf.h"
#include "kel/links/containers.h"
#include "tests/kel-links/mgrfixture.h"

namespace {

using linkstest::Make;
using linkstest::MgrTest;
using linkstest::Own;

// Attach takes only a number that names a live set made through the manager. It refuses the
// reserved 0 and 5, the set number that a row holds as its Entry, and numbers that name no set,
// here -1 and 9999.
TEST_F(MgrTest, AttachingToAReservedOrARowsSetFails) {
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"A", 4}}), 1);
  CKelLinkSet set(&Sys());
  EXPECT_EQ(set.Attach(0), 0);
  EXPECT_EQ(set.Attach(5), 0);
  EXPECT_EQ(set.Attach(row->Entry()), 0);
  EXPECT_EQ(set.Attach(-1), 0);
  EXPECT_EQ(set.Attach(9999), 0);
  // After five refusals the handle still has no set, and both calls show that as -1. A Count of 0
  // is different: it means a set that exists and is empty.
  EXPECT_EQ(set.SetId(), -1);
  EXPECT_EQ(set.Count(), -1);
  const int32_t made = Mgr().NewIdSet(CKelIdSet::Make(0, -1));
  EXPECT_EQ(set.Attach(made), 1);
  // The set is freed through the manager here, not through the handle, and from then on its number
  // is refused like any unknown one.
  Mgr().FreeIdSet(made);
  EXPECT_EQ(set.Attach(made), 0);
}

// The first Add on a handle without a set also makes the set. Adding an id that is already there
// answers 1 as well but stores nothing, so the count stays at 1.
TEST_F(MgrTest, AddMakesASetOfOneAndFreedIdsAreReused) {
  CKelLinkSet set(&Sys());
  ASSERT_EQ(set.Add(7), 1);
  EXPECT_EQ(set.Count(), 1);
  ASSERT_EQ(set.Add(7), 1);
  EXPECT_EQ(set.Count(), 1);
  EXPECT_EQ(set.Get(0), 7);
  EXPECT_EQ(set.Get(1), -1);
  EXPECT_EQ(set.IndexOf(7), 0);
  // Read before Free, because Free resets the handle to -1. The next set made gets the same number
  // again, so a number kept past Free can come to name a different set.
  const int32_t id = set.SetId();
  ASSERT_EQ(set.Free(), 1);
  EXPECT_EQ(set.SetId(), -1);
  CKelLinkSet next(&Sys());
  ASSERT_EQ(next.Add(8), 1);
  EXPECT_EQ(next.SetId(), id);
  next.Free();
  // A handle without set: removals answer 1, clearing 0.
  CKelLinkSet none(&Sys());
  EXPECT_EQ(none.Remove(1), 1);
  EXPECT_EQ(none.DeleteAt(0), 1);
  EXPECT_EQ(none.Clear(), 0);
}

// Unite on a handle without a set gives it a set of its own, with a new number, instead of sharing
// the other handle's set.
TEST_F(MgrTest, UnitingIntoAHandleWithoutSetCopiesTheOthersLinksInOrder) {
  CKelLinkSet a(&Sys()), b(&Sys()), c(&Sys());
  for (int32_t id : {9, 3, 6}) a.Add(id);
  ASSERT_EQ(b.Unite(&a, 0), 1);
  EXPECT_NE(b.SetId(), a.SetId());
  EXPECT_EQ(IdsOf(b.SetId()), (std::vector<int32_t>{9, 3, 6}));
  // Same links in another order compare equal; other sizes do not.
  for (int32_t id : {6, 9, 3}) c.Add(id);
  EXPECT_EQ(b.Compare(&c), 0);
  c.Add(4);
  // Now c holds four links against three in b, and the differing size gives -2. A null handle
  // gives the same answer.
  EXPECT_EQ(b.Compare(&c), -2);
  EXPECT_EQ(b.Compare(nullptr), -2);
  EXPECT_EQ(b.Unite(nullptr, 0), 0);
  CKelLinkSet none(&Sys());
  // A handle without a set counts as an empty operand: uniting or subtracting it succeeds and
  // leaves b as it was. A null pointer is refused with 0 instead.
  EXPECT_EQ(b.Unite(&none, 0), 1);
  EXPECT_EQ(b.Subtract(&none), 1);
  // {6, 9, 3, 4} less {9, 3, 6} leaves only 4.
  ASSERT_EQ(c.Subtract(&a), 1);
  EXPECT_EQ(IdsOf(c.SetId()), (std::vector<int32_t>{4}));
  ASSERT_EQ(b.Intersect(&a), 1);
  EXPECT_EQ(b.Count(), 3);
  // A clone names the same set as its source and holds no copy of the links, so clearing through b
  // also empties what the clone sees.
  Own<CKelLinkSet> clone(static_cast<CKelLinkSet*>(b.Clone()));
  EXPECT_EQ(clone->SetId(), b.SetId());
  ASSERT_EQ(b.Clear(), 1);
  EXPECT_EQ(clone->Count(), 0);
  a.Free();
  // This also ends the set the clone still names. The clone is not told: its next Clear answers 0
  // and reports error 1018.
  b.Free();
  c.Free();
  EXPECT_EQ(clone->Clear(), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1018);
}

TEST_F(MgrTest, ErasingASetLeavesTheLinksWhoseObjectsRefuse) {
  Bind();
  linkstest::Script({"LAYER NEW L"});
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"A", 4}}), 1);
  const int32_t a = row->AddLink(Point(), 1, -1, 0);
  const int32_t b = row->AddLink(Make("MAKE Point layer=L position=1,1"), 1, -1, 0);
  const int32_t c = row->AddLink(Point(2), 1, -1, 0);
  // The layer is locked only after its point is made and linked, so the lock bears on the erasing
  // alone. Of the three objects, only the one behind b then refuses.
  linkstest::Script({"LAYER LOCK L"});
  CKelLinkSet set(&Sys());
  for (int32_t id : {a, b, c}) set.Add(id);
  // One refusal makes the whole call answer 0, yet a and c are still erased. They leave both this
  // set and the row's own set, and b stays in both.
  EXPECT_EQ(set.EraseLinks(), 0);
  EXPECT_EQ(IdsOf(set.SetId()), (std::vector<int32_t>{b}));
  EXPECT_EQ(IdsOf(row->Entry()), (std::vector<int32_t>{b}));
  CKelLinkSet empty(&Sys());
  EXPECT_EQ(empty.EraseLinks(), 1);
  EXPECT_EQ(empty.RestoreLinks(), 1);
  set.Free();
}

TEST_F(MgrTest, FiltersKeepWhatPasses) {
  CKelLPN* l1 = MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  CKelLPN* l2 = MakeLpn("E.C.S.T(L2)", {{"A", 4}});
  CKelKeyBuf* r1 = RowOf(l1, 1);
  CKelKeyBuf* r2 = RowOf(l2, 1);
  const int32_t a = r1->AddLink(10, 1, -1, 0);
  const int32_t b = r1->AddLink(11, 2, -1, 0);
  const int32_t c = r2->AddLink(10, 1, -1, 0);
  // Owner and word are written straight into the entries so that the block and word filters each
  // have exactly one link to find.
  Mgr().GetLink(b)->owner = 4;
  Mgr().GetLink(c)->word = 3;
  // Filters remove ids from the set in place, so each case needs a new one. The id 999 has no link
  // entry: every filter in the table must drop it, and Prune drops nothing else.
  auto fresh = [&]() {
    Own<CKelLinkSet> s(new CKelLinkSet(&Sys()));
    for (int32_t id : {a, b, c, 999}) s->Add(id);
    return s;
  };
  Own<CKelPath> p1 = PathOf("E.C.S.T(L1)");
  struct Case {
    const char* name;
    int32_t (*run)(CKelLinkSet&, CKelPath*);
    std::vector<int32_t> kept;
  };
  const Case cases[] = {
      {"by path", [](CKelLinkSet& s, CKelPath* p) { return s.FilterByPath(p); }, {a, b}},
      {"by holder", [](CKelLinkSet& s, CKelPath*) { return s.KeepHolder(10); }, {a, c}},
      {"by kind", [](CKelLinkSet& s, CKelPath*) { return s.KeepKind(2); }, {b}},
      {"by block", [](CKelLinkSet& s, CKelPath*) { return s.KeepBlock(4); }, {b}},
      {"by word", [](CKelLinkSet& s, CKelPath*) { return s.KeepLinkWord(3); }, {c}},
      {"pruned", [](CKelLinkSet& s, CKelPath*) { return s.Prune(); }, {a, b, c}},
  };
  for (const Case& k : cases) {
    Own<CKelLinkSet> s = fresh();
    EXPECT_EQ(k.run(*s, p1.get()), static_cast<int32_t>(k.kept.size())) << k.name;
    // Both sides are sorted because only the members kept are checked here, not their order.
    std::vector<int32_t> ids = IdsOf(s->SetId());
    std::sort(ids.begin(), ids.end());
    std::vector<int32_t> want = k.kept;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ids, want) << k.name;
    s->Free();
  }
  Own<CKelLinkSet> s = fresh();
  // Cleared first so that the code at index 0 comes from the refused holder 0 and not from an
  // earlier call.
  Sys().ClearErrors();
  EXPECT_EQ(s->KeepHolder(0), -1);
  EXPECT_EQ(Sys().ErrorCode(0), 1042);
  EXPECT_EQ(s->FilterByPath(nullptr), -1);
  const int32_t none[2] = {0, 0};
  // Bad arguments give -1, which keeps them apart from 0, the count when no link passes. The
  // refused calls also leave the links in place, as the next intersection still finds c.
  EXPECT_EQ(s->KeepInSelection(none), -1);
  EXPECT_EQ(s->IntersectRow(nullptr), -1);
  EXPECT_EQ(s->IntersectRow(r2), 1);
  EXPECT_EQ(IdsOf(s->SetId()), (std::vector<int32_t>{c}));
  // Links through an LPN equal to a path, and the paths of the links.
  Own<CKelLinkSet> all = fresh();
  CKelLinkSet target(&Sys());
  // Unlike FilterByPath, which keeps two links of the same four ids, this also takes over 999.
  EXPECT_EQ(all->CreateForPath(p1.get(), &target), 3);  // a, b and the id without entry
  Own<CKelList> paths(all->GetLpnPaths());
  ASSERT_NE(paths, nullptr);
  // a and b share one path, so three links give two paths. L2 comes first although its link was
  // added last.
  EXPECT_EQ(paths->Count(), 2);
  EXPECT_STREQ(static_cast<CKelPath*>(paths->At(0))->Get(5), "L2");
  target.Free();
  all->Free();
  s->Free();
}

TEST_F(MgrTest, MakingSetsFromObjectsRowsLpnsKindsAndWords) {
  Bind();
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  CKelKeyBuf* row = RowOf(lpn, 1);
  const uint32_t p = Point(), q = Point(1);
  const int32_t a = row->AddLink(p, 1, -1, 0);
  const int32_t b = row->AddLink(q, 2, -1, 0);
  Mgr().GetLink(b)->word = 5;
  Mgr().GetLink(b)->owner = QdEmbedDrawing()->modelSpace();
  CKelLinkSet s(&Sys());
  // Asks for the set number at each call, since s is freed and filled again between the checks.
  auto ids = [&]() { return IdsOf(s.SetId()); };
  ASSERT_EQ(s.CreateForObject(p), 1);
  EXPECT_EQ(ids(), (std::vector<int32_t>{a}));
  s.Free();
  ASSERT_EQ(s.CreateForRow(row), 1);
  EXPECT_EQ(ids(), (std::vector<int32_t>{a, b}));
  s.Free();
  ASSERT_EQ(s.CreateForLpn(lpn), 1);
  EXPECT_EQ(ids(), (std::vector<int32_t>{a, b}));
  s.Free();
  ASSERT_EQ(s.CreateForKind(2), 1);
  EXPECT_EQ(ids(), (std::vector<int32_t>{b}));
  s.Free();
  ASSERT_EQ(s.CreateForLinkWord(5), 1);
  EXPECT_EQ(ids(), (std::vector<int32_t>{b}));
  s.Free();
  ASSERT_EQ(s.CreateForBlock(QdEmbedDrawing()->modelSpace()), 1);
  EXPECT_EQ(ids(), (std::vector<int32_t>{b}));
  s.Free();
  std::vector<int32_t> selection = Selection({q});
  ASSERT_EQ(s.CreateForSelection(selection.data()), 1);
  EXPECT_EQ(ids(), (std::vector<int32_t>{b}));
  // The selection is the test's own and goes back to the host only after the handle has read it.
  QdHostTable()->selectionFree(selection.data());
  s.Free();
  // The list has no count; the closing 0 ends it.
  const uint32_t list[] = {p, q, 0};
  ASSERT_EQ(s.CreateForIdList(list), 1);
  EXPECT_EQ(ids(), (std::vector<int32_t>{a, b}));
  EXPECT_EQ(s.IsUpdatable(0), 1);
  EXPECT_EQ(s.KeepValidObjects(), 2);
  s.Free();
  // A row buffer not bound to any row is refused with 0, and so is a null selection.
  CKelKeyBuf unbound(&Sys());
  EXPECT_EQ(s.CreateForRow(&unbound), 0);
  EXPECT_EQ(s.CreateForEntSel(nullptr), 0);
}

// A chain of entity names.
Own<CKelResBuf> NameChain(CKelCSys* sys, const std::vector<uint32_t>& ids) {
  Own<CKelResBuf> chain(new CKelResBuf(sys));
  for (uint32_t id : ids) {
    std::vector<int32_t> name = linkstest::Name(id);
    // Going to the end before each append keeps the names in the order of ids. The tests below
    // rely on that, as item n is the nth name.
    chain->GoLast();
    chain->AppendNew(kQdRtEntityName);
    chain->SetEName(name.data());
  }
  return chain;
}

TEST_F(MgrTest, TheGroupedHandleAddressesOneEntityOrTheRest) {
  Bind();
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"A", 4}}), 1);
  const uint32_t e1 = Point(), e2 = Point(1), e3 = Point(2);
  const int32_t a1 = row->AddLink(e1, 1, -1, 0), a2 = row->AddLink(e1, 2, -1, 0);
  const int32_t c1 = row->AddLink(e3, 1, -1, 0), c2 = row->AddLink(e3, 2, -1, 0);
  const int32_t c3 = row->AddLink(e3, 3, -1, 0);
  Own<CKelResBuf> names = NameChain(&Sys(), {e1, e2, e3});
  CKelLinkSetEx ex(&Sys());
  // Makes one item per name, e2 included although it has no links. The set holds a1, a2, c1, c2,
  // c3 in a row, and the item counts 2, 0, 3 tell where each item's part begins.
  ASSERT_EQ(ex.CreateForEntities(names.get(), nullptr), 1) << AllErrors();
  EXPECT_EQ(ex.ItemCount(0), 3);
  EXPECT_EQ(ex.ItemLinks(0), 2);
  EXPECT_EQ(ex.ItemLinks(1), 0);
  EXPECT_EQ(ex.ItemLinks(2), 3);
  EXPECT_EQ(ex.Count(), 2);
  EXPECT_STREQ(ex.ItemTypeName(1), "Point");
  EXPECT_EQ(ex.ItemTypeName(3), nullptr);
  ASSERT_EQ(ex.SetCurrentItem(2), 1);
  // Argument 0 counts all three items, while 1 gives two, matching the items that have links, e1
  // and e3.
  EXPECT_EQ(ex.ItemCount(1), 2);
  EXPECT_EQ(ex.Count(), 3);
  // Positions count from the start of the current item. Items 0 and 1 hold 2 + 0 links, so
  // position 0 of item 2 is position 2 of the whole set, which the base class call reads.
  EXPECT_EQ(ex.Get(0), ex.CKelLinkSet::Get(2));
  EXPECT_EQ(ex.Get(0), c1);
  EXPECT_EQ(ex.Get(3), -1);
  EXPECT_EQ(ex.SetCurrentItem(3), 0);
  // Mode 1: the current item and every later one.
  ASSERT_EQ(ex.SetCurrentItem(0), 1);
  ASSERT_EQ(ex.SetItemMode(1), 1);
  EXPECT_EQ(ex.SetItemMode(2), 0);
  // From item 0 onward that is 2 + 0 + 3 links. Position 3 passes a1, a2 and c1 and so lands on
  // c2.
  EXPECT_EQ(ex.Count(), 5);
  EXPECT_EQ(ex.Get(3), c2);
  // Deleting uses the same positions as Get, so c2 goes. The count of item 2 must drop with it, or
  // later positions would be worked out from wrong item bounds.
  ASSERT_EQ(ex.DeleteAt(3), 1);
  EXPECT_EQ(ex.ItemLinks(2), 2);
  EXPECT_EQ(ex.Count(), 4);
  EXPECT_EQ(ex.Get(3), c3);
  CKelLinkSet other(&Sys());
  other.Add(a2);
  other.Add(c3);
  // Takes a2 from item 0 and c3 from item 2, so a removal by id has to find the item it belongs to
  // and lower that count.
  ASSERT_EQ(ex.Subtract(&other), 1);
  EXPECT_EQ(ex.ItemLinks(0), 1);
  EXPECT_EQ(ex.ItemLinks(2), 1);
  EXPECT_EQ(IdsOf(ex.SetId()), (std::vector<int32_t>{a1, c1}));
  other.Free();
  // The plain handle builds the same set without items.
  CKelLinkSet plain(&Sys());
  ASSERT_EQ(plain.CreateForEntities(names.get(), nullptr), 1);
  // Five again: the removals above took ids out of the grouped handle's set only, and the links
  // themselves remain to be found.
  EXPECT_EQ(plain.Count(), 5);
  plain.Free();
  Own<CKelResBuf> none(new CKelResBuf(&Sys()));
  EXPECT_EQ(plain.CreateForEntities(none.get(), nullptr), 0);
  // Filtered by a path, the item counts follow the removals.
  CKelLPN* l2 = MakeLpn("E.C.S.T(L2)", {{"A", 4}});
  const int32_t throughL2 = RowOf(l2, 1)->AddLink(e3, 1, -1, 0);
  Own<CKelPath> p2 = PathOf("E.C.S.T(L2)");
  CKelLinkSetEx filtered(&Sys());
  ASSERT_EQ(filtered.CreateForEntities(names.get(), p2.get()), 1);
  // Items whose links all fail the path stay with a count of 0, so e3 is still item 2.
  EXPECT_EQ(filtered.ItemLinks(0), 0);
  EXPECT_EQ(filtered.ItemLinks(2), 1);
  EXPECT_EQ(filtered.GetItemMode(), 0);
  EXPECT_EQ(IdsOf(filtered.SetId()), (std::vector<int32_t>{throughL2}));
}

TEST_F(MgrTest, ToEntSelOfLinksInNestedBlocksSelectsTheTopLevelInserts) {
  linkstest::NewBlock("INNER");
  const uint32_t inner = Make("MAKE Circle in INNER radius=1");
  linkstest::NewBlock("OUTER");
  Make("MAKE BlockReference in OUTER block=INNER position=0,0");
  const uint32_t top = Make("MAKE BlockReference block=OUTER position=5,5");
  const uint32_t plain = Point(9);
  Bind();
  // These two blocks hold the inserts on the way up from the circle: OUTER holds the insert of
  // INNER, and model space holds the insert of OUTER.
  for (uint32_t block : {QdEmbedDrawing()->modelSpace(), QdEmbedDrawing()->blockId("OUTER")}) {
    ASSERT_EQ(DSys().ScanBlock(block), 1);
    // The loop body is empty because each call does the work of one step; it runs until the scan
    // has no more items.
    while (DSys().NextScanItem()) {
    }
    DSys().EndScan();
  }
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"A", 4}}), 1);
  const int32_t a = row->AddLink(inner, 1, -1, 0);
  // The owner names the block the circle lies in, from which the way up to the top insert starts.
  Mgr().GetLink(a)->owner = QdEmbedDrawing()->blockId("INNER");
  row->AddLink(plain, 1, -1, 0);
  CKelLinkSet set(&Sys());
  ASSERT_EQ(set.CreateForRow(row), 1);
  Own<CKelDEntSel> selection(set.ToEntSel());
  ASSERT_NE(selection, nullptr);
  std::vector<uint32_t> shown;
  for (int32_t i = 0; i < selection->Count(); ++i) {
    uint32_t id = 0;
    selection->GetObjectId(&id, i);
    shown.push_back(id);
  }
  std::sort(shown.begin(), shown.end());
  std::vector<uint32_t> want = {top, plain};
  std::sort(want.begin(), want.end());
  // The circle itself is not selected; the outermost insert stands in for it. The point in model
  // space is selected directly.
  EXPECT_EQ(shown, want);
  set.Free();
  Own<CKelDEntSel> rows(row->ToEntSel());
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->Count(), 2);
  CKelLinkSet none(&Sys());
  // Without a set there is no selection object at all, rather than an empty one.
  EXPECT_EQ(Own<CKelDEntSel>(none.ToEntSel()), nullptr);
}

TEST_F(MgrTest, BlockNamesOfTheOwnersEachOnce) {
  linkstest::NewBlock("B1");
  const uint32_t inB1 = Make("MAKE Circle in B1 radius=1");
  Bind();
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"A", 4}}), 1);
  const int32_t a = row->AddLink(inB1, 1, -1, 0), b = row->AddLink(inB1, 2, -1, 0);
  const int32_t c = row->AddLink(Point(), 1, -1, 0);
  // Two links share the owner B1 and the third has model space, so three links must give two
  // names.
  Mgr().GetLink(a)->owner = QdEmbedDrawing()->blockId("B1");
  Mgr().GetLink(b)->owner = QdEmbedDrawing()->blockId("B1");
  Mgr().GetLink(c)->owner = QdEmbedDrawing()->modelSpace();
  CKelLinkSet set(&Sys());
  ASSERT_EQ(set.CreateForRow(row), 1);
  Own<CKelResBuf> names(set.GetBlockNames());
  ASSERT_NE(names, nullptr) << AllErrors();
  std::vector<std::string> texts;
  // A Type of 0 marks the end of the chain.
  for (names->Rewind(); names->Type(); names->Next()) texts.push_back(names->GetString());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "B1");
  set.Free();
}

}  // namespace
