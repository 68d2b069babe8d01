// KEL links tests: the rows' operations on their links by block and by
// check-mode object, and the LPN operations built on them.
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "kel/core/coldsc.h"
#include "kel/core/list.h"
#include "tests/kel-links/mgrfixture.h"

namespace {

using linkstest::Col;
using linkstest::Keys;
using linkstest::Make;
using linkstest::MgrTest;
using linkstest::Own;

// A link belongs to the block when either its owner or its check object is that block. Of the
// three links the first matches by owner, the second by check object, and the third, owned by 5,
// stays behind.
TEST_F(MgrTest, SplitByBlockPutsTheBlocksLinksOnARowOfTheOtherLpn) {
  CKelLPN* from = MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  CKelLPN* to = MakeLpn("E.C.S.T(L2)", {{"A", 4}});
  CKelKeyBuf* row = RowOf(from, 7);
  const int32_t inBlock = row->AddLink(10, 1, 1, 0);
  const int32_t checked = row->AddLink(11, 1, 1, 0);
  const int32_t elsewhere = row->AddLink(12, 1, 1, 0);
  // The owners and check objects are set straight on the links. The ids 99 and 5 need not exist in
  // a drawing, as the split only compares them.
  Mgr().GetLink(inBlock)->owner = 99;
  Mgr().GetLink(checked)->checkObject = 99;
  Mgr().GetLink(elsewhere)->owner = 5;
  ASSERT_EQ(row->SplitByBlock(to, 99, 0), 1);
  EXPECT_EQ(IdsOf(row->Entry()), (std::vector<int32_t>{elsewhere}));
  ASSERT_EQ(to->Rows()->Count(), 1);
  auto* second = static_cast<CKelKeyBuf*>(to->Rows()->At(0));
  // The other LPN had no rows, so the split made one there with the same key value, 7.
  EXPECT_EQ(second->Compare(row), 0);
  EXPECT_EQ(IdsOf(second->Entry()), (std::vector<int32_t>{inBlock, checked}));
  // Their states flip: live became erased.
  EXPECT_EQ(Mgr().EntryOfId(inBlock)->state, kKelLinkErased);
  // With keep the links stay on the first row too, and flip back.
  ASSERT_EQ(second->SplitByBlock(from, 99, 1), 1);
  EXPECT_EQ(IdsOf(second->Entry()), (std::vector<int32_t>{inBlock, checked}));
  EXPECT_EQ(Mgr().EntryOfId(inBlock)->state, kKelLinkLive);
  EXPECT_EQ(from->Rows()->Count(), 1);
  // Scanned adds fill the holes the split left first.
  EXPECT_EQ(IdsOf(row->Entry()), (std::vector<int32_t>{inBlock, checked, elsewhere}));
}

// Narrower than SplitByBlock: the link must have been read in check mode. ofBlock matches by its
// check object 50, ownedChecked by its owner 50 together with a check object of another id, while
// ownedPlain has the owner but no check object and stays.
TEST_F(MgrTest, SplitCheckLinksMovesTheLinksReadInCheckModeOfTheBlock) {
  CKelLPN* from = MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  CKelLPN* to = MakeLpn("E.C.S.T(L2)", {{"A", 4}});
  CKelKeyBuf* row = RowOf(from, 7);
  const int32_t ofBlock = row->AddLink(10, 1, 1, 0);
  const int32_t ownedChecked = row->AddLink(11, 1, 1, 0);
  const int32_t ownedPlain = row->AddLink(12, 1, 1, 0);
  Mgr().GetLink(ofBlock)->checkObject = 50;
  Mgr().GetLink(ownedChecked)->checkObject = 51;
  Mgr().GetLink(ownedChecked)->owner = 50;
  Mgr().GetLink(ownedPlain)->owner = 50;
  ASSERT_EQ(from->SplitCheckLinks(to, 50), 1);
  EXPECT_EQ(IdsOf(row->Entry()), (std::vector<int32_t>{ownedPlain}));
  ASSERT_EQ(to->Rows()->Count(), 1);
  EXPECT_EQ(IdsOf(static_cast<CKelKeyBuf*>(to->Rows()->At(0))->Entry()), (std::vector<int32_t>{ofBlock, ownedChecked}));
  EXPECT_EQ(Mgr().EntryOfId(ofBlock)->state, kKelLinkErased);
}

// Two blocks are listed at first, 0 and 99. Moving 99 leaves one, so the one-block attribute has
// to be set on the source. The source row itself stays, only without links.
TEST_F(MgrTest, MoveBlockToHandsTheBlockAndItsLinksOver) {
  CKelLPN* from = MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  CKelLPN* to = MakeLpn("E.C.S.T(L2)", {{"A", 4}});
  from->AddBlock(0);
  from->AddBlock(99);
  CKelKeyBuf* row = RowOf(from, 7);
  const int32_t moved = row->AddLink(10, 1, 1, 0);
  Mgr().GetLink(moved)->owner = 99;
  ASSERT_EQ(from->MoveBlockTo(to, 99, 0), 1);
  EXPECT_EQ(from->ContainsBlock(99), -1);
  EXPECT_GE(to->ContainsBlock(99), 0);
  EXPECT_EQ(from->GetAttr() & kKelLpnOneBlock, kKelLpnOneBlock);
  EXPECT_EQ(row->GetLinkCount(), 0);
  ASSERT_EQ(to->Rows()->Count(), 1);
  EXPECT_EQ(static_cast<CKelKeyBuf*>(to->Rows()->At(0))->GetLinkCount(), 1);
}

// Detaching empties the rows' lists, but the manager keeps the entries, erased and still pointing
// at their former rows. PruneRows must clear those pointers when it drops the rows, or they would
// dangle.
TEST_F(MgrTest, DetachingLeavesTheLinksErasedOutsideEveryRow) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  CKelKeyBuf* a = RowOf(lpn, 1);
  CKelKeyBuf* b = RowOf(lpn, 2);
  const int32_t x = a->AddLink(10, 1, 1, 0);
  const int32_t y = b->AddLink(11, 1, 1, 0);
  ASSERT_EQ(lpn->DetachAllRows(), 1);
  EXPECT_EQ(a->GetLinkCount(), 0);
  EXPECT_EQ(b->GetLinkCount(), 0);
  EXPECT_EQ(Mgr().EntryOfId(x)->state, kKelLinkErased);
  EXPECT_EQ(Mgr().EntryOfId(y)->row, b);
  // Pruning then drops the rows without visible links.
  EXPECT_EQ(a->PruneLinks(), 0);
  ASSERT_EQ(lpn->PruneRows(), 1);
  EXPECT_EQ(lpn->Rows()->Count(), 0);
  EXPECT_EQ(Mgr().EntryOfId(y)->row, nullptr);
}

// Reattach has to do three things at once: take the link off its old row, make the erased link
// live again, and turn the removed target row back to registered. The other link of the old row is
// not touched.
TEST_F(MgrTest, ReattachBindsALinkToTheRowItsRecordNames) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  CKelKeyBuf* a = RowOf(lpn, 1);
  CKelKeyBuf* b = RowOf(lpn, 2);
  const int32_t x = a->AddLink(10, 1, 1, 0);
  const int32_t da = a->AddLink(10, 2, 2, 0);
  b->SetState(kKelRowRemoved);
  CKelLinkEntry* e = Mgr().EntryOfId(x);
  e->state = kKelLinkErased;
  EXPECT_EQ(Mgr().Reattach(e, b, -1), e);
  EXPECT_EQ(e->state, kKelLinkLive);
  EXPECT_EQ(e->row, b);
  EXPECT_EQ(b->State(), kKelRowRegistered);
  EXPECT_EQ(IdsOf(a->Entry()), (std::vector<int32_t>{da}));
  EXPECT_EQ(IdsOf(b->Entry()), (std::vector<int32_t>{x}));
  // A displayable-attribute link needs its list's index.
  EXPECT_EQ(Mgr().Reattach(Mgr().EntryOfId(da), b, -1), nullptr);
  // With index 3 the same call succeeds and the index is kept in the entry; with -1 it gave null.
  EXPECT_EQ(Mgr().Reattach(Mgr().EntryOfId(da), b, 3)->attrIndex, 3);
}

TEST_F(MgrTest, EraseLocalLinksKeepsTheLinksOfExternalBlocks) {
  std::string dir = testing::TempDir();
  if (dir.empty() || dir.back() != '/') dir += '/';
  const std::string file = dir + "rowxref" + std::to_string(getpid()) + ".kvd";
  {
    QdDbDatabase ref;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before XREF ATTACH reads it.
    std::ofstream(file) << ref.saveText();
  }
  linkstest::Script({"XREF ATTACH " + file + " X"});
  Bind();
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  CKelKeyBuf* row = RowOf(lpn, 1);
  const int32_t local = row->AddLink(10, 1, -1, 0);
  const int32_t external = row->AddLink(11, 1, 1, 0);
  // The owner block is what tells the two links apart: model space is local, and the block X came
  // from the attached drawing.
  Mgr().GetLink(local)->owner = QdEmbedDrawing()->modelSpace();
  Mgr().GetLink(external)->owner = QdEmbedDrawing()->blockId("X");
  ASSERT_EQ(lpn->EraseLocalLinks(), 1);
  EXPECT_EQ(IdsOf(row->Entry()), (std::vector<int32_t>{external}));
  // The local link is gone from the manager altogether, unlike a detached one, whose entry remains
  // in the erased state.
  EXPECT_EQ(Mgr().EntryOfId(local), nullptr);
  unlink(file.c_str());
}

// One row is made for each of the four states. A copy with rows takes over only the registered and
// the new one; a copy without rows still compares equal, so Compare does not depend on the rows.
TEST_F(MgrTest, ACopyOfAnLpnDropsTheRowsChangedInTheOperation) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  lpn->AddBlock(3);
  CKelStrList names(&Sys());
  names.SetAt(0, "N");
  lpn->AddAttributeList(&names);
  const int32_t flags[] = {kKelRowRegistered, kKelRowNew, kKelRowRemoved, kKelRowRemovedNow};
  for (int i = 0; i < 4; ++i) RowOf(lpn, i + 1)->SetState(flags[i]);
  Own<CKelLPN> without(lpn->NewCopy(0));
  ASSERT_NE(without, nullptr);
  EXPECT_EQ(without->Rows()->Count(), 0);
  EXPECT_EQ(without->Compare(lpn), 0);
  Own<CKelLPN> with(lpn->NewCopy(1));
  ASSERT_NE(with, nullptr);
  ASSERT_EQ(with->Rows()->Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    auto* r = static_cast<CKelKeyBuf*>(with->Rows()->At(i));
    // The copied rows must point at the copy, since a pointer to the original would dangle once
    // that LPN was deleted.
    EXPECT_EQ(r->Lpn(), with.get());
    EXPECT_TRUE(r->State() == kKelRowRegistered || r->State() == kKelRowNew);
  }
  EXPECT_GE(with->ContainsBlock(3), 0);
  // The block set and the key description are objects of the copy's own, so the status change
  // below does not reach the original.
  EXPECT_NE(with->BlockSet(), lpn->BlockSet());
  EXPECT_EQ(with->FindAttributeList(&names), 0);
  EXPECT_NE(with->KeyDsc(), lpn->KeyDsc());
  EXPECT_EQ(with->HasFullKeyDescriptors(), 1);
  // One column known by name only is enough for the key descriptors to count as incomplete.
  static_cast<CKelColDsc*>(with->KeyDsc()->Columns()->At(0))->SetStatus(CKelColDsc::kNameOnly);
  EXPECT_EQ(with->HasFullKeyDescriptors(), 0);
}

// ApplyBlockName reports success in both cases, but it changes the name only when the block-prefix
// attribute is set. Without it L1 stays L1; with it the part before the bar is replaced and the
// name becomes NEW|L1.
TEST_F(MgrTest, MakeLocalStoresTheRecordAndApplyBlockNameOnlyTouchesPrefixedNames) {
  Bind();
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  ASSERT_EQ(lpn->MakeLocal(0, 1), 1);
  EXPECT_EQ(lpn->GetAttr() & (kKelLpnLocal | kKelLpnManyBlocks), kKelLpnLocal | kKelLpnManyBlocks);
  EXPECT_NE(lpn->RecordId(), 0u);
  EXPECT_GE(lpn->ContainsBlock(0), 0);
  EXPECT_EQ(DSys().LpnRecordExists("L1"), 1);
  EXPECT_EQ(lpn->ApplyBlockName("NEW"), 1);
  EXPECT_STREQ(lpn->Get(5), "L1");
  ASSERT_EQ(lpn->PrefixLPN("OLD"), 1);
  // Set by hand here, because ApplyBlockName goes by this attribute.
  lpn->SetAttr(lpn->GetAttr() | kKelLpnBlockPrefix);
  ASSERT_EQ(lpn->ApplyBlockName("NEW"), 1);
  EXPECT_STREQ(lpn->Get(5), "NEW|L1");
}

TEST_F(MgrTest, AnLpnDefinedThroughATableNodeIsFoundByThatFormOnly) {
  Own<CKelPath> path = PathOf("E.C.S.T(L1)");
  Own<CKelPath> node = PathOf("E.C.S.T");
  node->SetAttr(CKelPath::kOlderForm);
  CKelList* keys = Keys(&Sys(), {{"A", 4}});
  CKelLPN* lpn = Mgr().CreateLpn(path.get(), keys, node.get());
  ASSERT_NE(lpn, nullptr) << AllErrors();
  ASSERT_NE(lpn->GetOtherForm(), nullptr);
  EXPECT_EQ(Mgr().FindLpn(path.get(), kKelLpnMask, nullptr), nullptr);
  // A fresh path object with the same content and attribute, so the match is made by value and not
  // by pointer.
  Own<CKelPath> byNode = PathOf("E.C.S.T");
  byNode->SetAttr(CKelPath::kOlderForm);
  EXPECT_EQ(Mgr().FindLpn(byNode.get(), kKelLpnMask, nullptr), lpn);
}

// Check mode alone hides nothing: the LPN is still found until its name is entered in the check
// names. Both are put back at the end.
TEST_F(MgrTest, InCheckModeANameOfTheCheckNamesCountsAsAbsent) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  Own<CKelPath> path = PathOf("E.C.S.T(L1)");
  Mgr().SetMode(0x40);
  EXPECT_EQ(Mgr().FindLpn(path.get(), kKelLpnMask, nullptr), lpn);
  Mgr().CheckNames()->SetAt(0, "L1");
  EXPECT_EQ(Mgr().FindLpn(path.get(), kKelLpnMask, nullptr), nullptr);
  Mgr().CheckNames()->Clear();
  Mgr().SetMode(0);
}

// L1 exists and is stored in the target drawing. L9 is not defined, which posts an error naming it
// but does not fail the call, so one unknown path does not keep the others from being written.
TEST_F(MgrTest, WriteLpnsOfStoresTheListedLpnsIntoAnotherDrawing) {
  Bind();
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  lpn->SetAttr(kKelLpnLocal);
  ASSERT_EQ(lpn->WriteRecord(&DSys(), 0), 1);
  QdDbDatabase other;
  CKelDDatabase target(&Sys());
  ASSERT_EQ(target.Init(), 1);
  ASSERT_EQ(target.SetDatabase(&other), 1);
  CKelList paths(&Sys(), 10);
  // release() gives the path up to the list, so the Own wrapper does not delete it as well.
  paths.Append(PathOf("E.C.S.T(L1)").release());
  paths.Append(PathOf("E.C.S.T(L9)").release());
  Sys().ClearErrors();
  EXPECT_EQ(Mgr().WriteLpnsOf(&paths, &target), 1);
  EXPECT_EQ(target.LpnRecordExists("L1"), 1) << AllErrors();
  const int at = Sys().FindError(9, 1094);
  ASSERT_GE(at, 0);
  EXPECT_EQ(keltest::ItemText(Sys(), at, 1030), "L9");
  // A missing list, in contrast to an unknown name in it, fails the call.
  EXPECT_EQ(Mgr().WriteLpnsOf(nullptr, &target), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1);
}

}  // namespace
