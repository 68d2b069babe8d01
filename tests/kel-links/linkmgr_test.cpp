// KEL links tests: the link manager's lifecycle and LPN registry, and the
// link operations of rows.
#include <gtest/gtest.h>

#include <cstring>

#include "kel/core/coldsc.h"
#include "kel/core/list.h"
#include "kel/links/containers.h"
#include "tests/kel-links/mgrfixture.h"

namespace {

using linkstest::Col;
using linkstest::Keys;
using linkstest::Make;
using linkstest::MgrTest;
using linkstest::Own;

// The elements are cast without a check, so the list must hold column descriptions. A null list
// gives an empty vector, which lets a caller hand in a query's null answer directly.
std::vector<std::string> Names(CKelList* list) {
  std::vector<std::string> out;
  for (int32_t i = 0; list && i < list->Count(); ++i) out.push_back(static_cast<CKelColDsc*>(list->At(i))->GetName());
  return out;
}

// The 5 passed to MakeName lets the LPN name show: an LPN's path reads E.C.S.U(L3), while a path
// that ends at the table reads E.C.S.T. A null list gives an empty vector here too.
std::vector<std::string> PathTexts(CKelList* list) {
  std::vector<std::string> out;
  for (int32_t i = 0; list && i < list->Count(); ++i) {
    char text[200];
    static_cast<CKelPath*>(list->At(i))->MakeName(text, sizeof text, 5);
    out.push_back(text);
  }
  return out;
}

// Follows the manager from ready to cleared and back. Clear answers 1 for a ready manager and 0
// when it is repeated, and it leaves mode 0x20 behind; Reset makes the manager ready again and
// returns the mode to 0.
TEST_F(MgrTest, TheSystemObjectMakesAndStartsItsLinkManager) {
  EXPECT_EQ(Mgr().isA(), kKelLinkMgr);
  EXPECT_EQ(Mgr().IsKindOf(kKelLinkTables), 1);
  EXPECT_EQ(Mgr().Init(), 1);  // ready already
  EXPECT_EQ(Mgr().Clear(), 1);
  EXPECT_EQ(Mgr().IsReady(), 0);
  EXPECT_EQ(Mgr().Mode(), 0x20);
  EXPECT_EQ(Mgr().Clear(), 0);
  EXPECT_EQ(Mgr().Reset(), 1);
  EXPECT_EQ(Mgr().IsReady(), 1);
  EXPECT_EQ(Mgr().Mode(), 0);
  // Asking for mode 0 answers 1 when no bit is set, which a plain mask test would not give, since
  // 0 & 0 is 0.
  EXPECT_EQ(Mgr().ModeIs(0), 1);
  // 0x41 is 0x40 plus 0x01, so the question for 1 finds its bit and the question for 4 finds none.
  Mgr().SetMode(0x41);
  EXPECT_EQ(Mgr().ModeIs(1), 1);
  EXPECT_EQ(Mgr().ModeIs(4), 0);
  Mgr().SetMode(0);
}

// The arguments of a case are also wrong for the checks that come later. The empty path, for
// instance, comes with null keys and an unfit table node, yet only the path error may appear; a
// changed order of checks would show as a different code.
TEST_F(MgrTest, CreateLpnChecksInOrder) {
  Own<CKelPath> good = PathOf("E.C.S.T(L1)");
  Own<CKelPath> empty(new CKelPath(&Sys()));
  Own<CKelPath> prefixed = PathOf("E.C.S.T(L1)");
  // A bar in the level 5 name makes it the prefixed form, which the manager builds itself in check
  // mode; as an argument to CreateLpn it is refused.
  prefixed->Set(5, "B|L1", 0);
  Own<CKelPath> badNode = PathOf("E.C.S.T");
  // One list can serve both a refused call and the successful one below, because a refused
  // CreateLpn leaves the keys with the caller.
  Own<CKelList> keys(Keys(&Sys(), {{"K", 4}}));
  CKelList none(&Sys(), 10);
  struct Case {
    const char* name;
    CKelPath* path;
    CKelList* keys;
    CKelPath* node;
    int code;
    int message;
  };
  const Case cases[] = {
      {"empty path", empty.get(), nullptr, badNode.get(), 1001, 28},
      {"prefixed name", prefixed.get(), nullptr, badNode.get(), 1001, 50},
      {"no key columns", good.get(), &none, badNode.get(), 1002, 29},
      {"table node without 0x200", good.get(), keys.get(), badNode.get(), 1003, 30},
  };
  for (const Case& c : cases) {
    Sys().ClearErrors();
    EXPECT_EQ(Mgr().CreateLpn(c.path, c.keys, c.node), nullptr) << c.name;
    // Exactly one record proves that the first failing check ends the call. It is an ASSERT
    // because the next lines read record 0.
    ASSERT_EQ(Errors(), 1) << c.name << AllErrors();
    EXPECT_EQ(Sys().ErrorCode(0), c.code) << c.name;
    EXPECT_NE(RecordText(0).find(Sys().Message(37, c.message)), std::string::npos) << c.name << RecordText(0);
  }
  // With the manager cleared, even the good path and keys are refused, with 1070. The Reset below
  // has to come before the registration, or that would fail in the same way.
  Mgr().Clear();
  Sys().ClearErrors();
  EXPECT_EQ(Mgr().CreateLpn(good.get(), keys.get(), nullptr), nullptr);
  EXPECT_EQ(Sys().ErrorCode(0), 1070);
  Mgr().Reset();
  // Registered once; the same path and keys answer the same LPN, other
  // keys are refused with the path as the error's path.
  CKelLPN* lpn = Mgr().CreateLpn(good.get(), keys.get(), nullptr);
  ASSERT_NE(lpn, nullptr);
  // The LPN has taken the list, so the owner must let go of it or it would be freed twice. This
  // comes after the ASSERT so that a failed registration still frees it. The raw pointer serves to
  // check below that the LPN holds this very list and not a copy.
  CKelList* keys2 = keys.release();
  Own<CKelList> same(Keys(&Sys(), {{"K", 4}}));
  // The matching list stays in its owner: when an existing LPN is the answer, the keys are
  // compared and not taken.
  EXPECT_EQ(Mgr().CreateLpn(good.get(), same.get(), nullptr), lpn);
  Own<CKelList> other(Keys(&Sys(), {{"J", 4}}));
  Sys().ClearErrors();
  EXPECT_EQ(Mgr().CreateLpn(good.get(), other.get(), nullptr), nullptr);
  EXPECT_EQ(Sys().ErrorCode(0), 1079);
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 1030), "L1");
  EXPECT_EQ(Mgr().Lpns()->Count(), 1);
  EXPECT_EQ(lpn->KeyDsc()->Columns(), keys2);
  EXPECT_EQ(lpn->State(), kKelLpnStored);
  EXPECT_EQ(Mgr().FindLpn(good.get(), kKelLpnMask, nullptr), lpn);
  Own<CKelPath> table = PathOf("E.C.S.T");
  // A path that stops at the table does not find the LPN that hangs below it.
  EXPECT_EQ(Mgr().FindLpn(table.get(), kKelLpnMask, nullptr), nullptr);
}

// The name clash here is with a record in the drawing, not with a registered LPN. The test writes
// the record, takes the LPN out of the registry and then asks for the same name while mode 1 is
// set.
TEST_F(MgrTest, CreateLpnDuringAnOperationRefusesANameTheDrawingStores) {
  Bind();
  CKelLPN* stored = MakeLpn("E.C.S.T(L1)", {{"K", 4}});
  stored->SetAttr(kKelLpnLocal);
  ASSERT_EQ(stored->WriteRecord(&DSys(), 0), 1);
  // The record written above stays in the drawing. With the registry empty of L1, the refusal
  // below can come from that record alone.
  Mgr().RemoveLpn(stored);
  Mgr().SetMode(1);
  Own<CKelPath> path = PathOf("E.C.S.T(L1)");
  Own<CKelList> keys(Keys(&Sys(), {{"K", 4}}));
  Sys().ClearErrors();
  EXPECT_EQ(Mgr().CreateLpn(path.get(), keys.get(), nullptr), nullptr);
  EXPECT_EQ(Sys().ErrorCode(0), 1023);
  CKelLPN* fresh = MakeLpn("E.C.S.T(L2)", {{"K", 4}});
  ASSERT_NE(fresh, nullptr);
  // An LPN made while recording is in the created state until a commit stores it; the one made
  // outside an operation in the test before was in the stored state at once.
  EXPECT_EQ(fresh->State(), kKelLpnCreated);
  Mgr().SetMode(0);
}

TEST_F(MgrTest, CheckModeRegistersACollidingLpnUnderThePrefixedName) {
  MakeLpn("E.C.S.T(L1)", {{"K", 4}});
  // With check data set, a key mismatch that would otherwise be refused with 1079 registers a
  // second LPN, whose name is the given block name, a bar and the old name.
  Mgr().SetCheckData("BLK", 42);
  Own<CKelPath> path = PathOf("E.C.S.T(L1)");
  Own<CKelList> other(Keys(&Sys(), {{"J", 4}}));
  CKelLPN* prefixed = Mgr().CreateLpn(path.get(), other.get(), nullptr);
  ASSERT_NE(prefixed, nullptr) << AllErrors();
  // Registration under the prefixed name takes the list just as a normal one does, so it must
  // leave its owner here.
  other.release();
  EXPECT_STREQ(prefixed->Get(5), "BLK|L1");
  EXPECT_EQ(Mgr().Lpns()->Count(), 2);
  // Asked again with the same keys: the prefixed one.
  Own<CKelList> again(Keys(&Sys(), {{"J", 4}}));
  EXPECT_EQ(Mgr().CreateLpn(path.get(), again.get(), nullptr), prefixed);
  Mgr().SetCheckData(nullptr, 0);
}

// T has the key columns A, B and B, C, four in total with B twice, so three are expected. Z
// belongs to the table U and must stay out.
TEST_F(MgrTest, ListKeyColumnsGivesEachDistinctKeyColumnOfATable) {
  MakeLpn("E.C.S.T(L1)", {{"A", 4}, {"B", 4}});
  MakeLpn("E.C.S.T(L2)", {{"B", 4}, {"C", 4}});
  MakeLpn("E.C.S.U(L3)", {{"Z", 4}});
  Own<CKelPath> table = PathOf("E.C.S.T");
  Own<CKelList> keys(Mgr().ListKeyColumns(table.get()));
  ASSERT_NE(keys, nullptr);
  // The LPN list holds the newest first: L2's columns come first.
  std::vector<std::string> names = Names(keys.get());
  // Sorting keeps the test independent of the order in which the LPNs are visited; the count below
  // would still show a B listed twice.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(keys->Count(), 3);
  Own<CKelPath> schema = PathOf("E.C.S");
  // A path that names no table is an error, 1070. The table V below is a proper path without LPNs
  // and gives a null list as well.
  EXPECT_EQ(Own<CKelList>(Mgr().ListKeyColumns(schema.get())), nullptr);
  EXPECT_EQ(Sys().ErrorCode(0), 1070);
  Own<CKelPath> none = PathOf("E.C.S.V");
  EXPECT_EQ(Own<CKelList>(Mgr().ListKeyColumns(none.get())), nullptr);
}

// T has two LPNs and U has one, so level 4 gives two paths and level 5 gives three.
TEST_F(MgrTest, ListDoPathsAtLevelFourListsEachTableOnce) {
  MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  MakeLpn("E.C.S.T(L2)", {{"A", 4}});
  MakeLpn("E.C.S.U(L3)", {{"A", 4}});
  Own<CKelPath> all = PathOf("E.C.S.*(*)");
  Own<CKelList> tables(Mgr().ListDoPaths(all.get(), 4));
  std::vector<std::string> texts = PathTexts(tables.get());
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"E.C.S.T", "E.C.S.U"}));
  Own<CKelList> lpns(Mgr().ListDoPaths(all.get(), 5));
  EXPECT_EQ(lpns ? lpns->Count() : 0, 3);
  // The first LPN found ends the list.
  EXPECT_EQ(PathTexts(lpns.get()).back(), "E.C.S.U(L3)");
  Own<CKelPath> none = PathOf("X.C.S.*(*)");
  EXPECT_EQ(Own<CKelList>(Mgr().ListDoPaths(none.get(), 4)), nullptr);
}

// The answer depends on whether key columns are given. Without them it is 2 for an LPN with the
// attributes 0x4002; with matching ones it is the full 0x4002.
TEST_F(MgrTest, GetDoStatusByTableAndKeyColumns) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  lpn->SetAttr(0x4002);
  Own<CKelPath> path = PathOf("E.C.S.T(L1)");
  // The lower case name must match column A: the comparison ignores case.
  Own<CKelList> same(Keys(&Sys(), {{"a", 4}}));
  Own<CKelList> other(Keys(&Sys(), {{"B", 4}}));
  EXPECT_EQ(Mgr().GetDoStatus(path.get(), nullptr), 2);
  EXPECT_EQ(Mgr().GetDoStatus(path.get(), same.get()), 0x4002);
  // 0x20 says that the LPN exists but has other key columns, as opposed to the 0 given below for a
  // name that is not registered.
  EXPECT_EQ(Mgr().GetDoStatus(path.get(), other.get()), 0x20);
  Own<CKelPath> missing = PathOf("E.C.S.T(L9)");
  EXPECT_EQ(Mgr().GetDoStatus(missing.get(), nullptr), 0);
  Mgr().SetCheckData("BLK", 7);
  // The same question that gave 2 gives 0x40 while check data is set. The data is taken back right
  // after, because it would change later answers of the manager too.
  EXPECT_EQ(Mgr().GetDoStatus(path.get(), nullptr), 0x40);
  Mgr().SetCheckData(nullptr, 0);
  EXPECT_EQ(Mgr().GetDoStatus(nullptr, nullptr), 0xff);
}

TEST_F(MgrTest, WriteLpnsReportsEachLpnThatCannotBeStored) {
  // The drawing side is not bound: no dictionary can take the records.
  CKelLPN* a = MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  CKelLPN* b = MakeLpn("E.C.S.T(L2)", {{"A", 4}});
  a->SetAttr(kKelLpnLocal);
  b->SetAttr(kKelLpnLocal);
  Sys().ClearErrors();
  // WriteLpns answers 1 even though neither LPN could be stored. A caller learns of failures from
  // the 1085 records, one for each LPN, and not from the result.
  EXPECT_EQ(Mgr().WriteLpns(), 1);
  std::vector<std::string> named;
  for (int i = 0; i < Errors(); ++i)
    if (Sys().ErrorCode(i) == 1085) named.push_back(keltest::ItemText(Sys(), i, 1030));
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::string>{"L1", "L2"}));
  // Bound, both are stored.
  Bind();
  Sys().ClearErrors();
  // The second call takes up both LPNs again, so a failed write must not leave them marked as
  // stored.
  EXPECT_EQ(Mgr().WriteLpns(), 1);
  EXPECT_EQ(Sys().FindError(9, 1085), -1) << AllErrors();
  EXPECT_EQ(DSys().LpnRecordExists("L2"), 1);
}

// Mode is 0 throughout, so nothing has to be kept for a rollback and the LPN leaves the registry
// at once. L2 of the same table must survive.
TEST_F(MgrTest, DropLpnsErasesAndRemovesUnstoredLpnsOutsideAnOperation) {
  Bind();
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  MakeLpn("E.C.S.T(L2)", {{"A", 4}});
  lpn->SetAttr(kKelLpnLocal);
  CKelKeyBuf* row = RowOf(lpn, 1);
  row->AddLink(Point(), 1, -1, 0);
  Own<CKelPath> path = PathOf("E.C.S.T(L1)");
  EXPECT_EQ(Mgr().DropLpns(path.get()), 1) << AllErrors();
  EXPECT_EQ(Mgr().Lpns()->Count(), 1);
  // The lookup goes by path, because the pointers to the dropped LPN and its row are no longer to
  // be used.
  EXPECT_EQ(Mgr().FindLpn(path.get(), kKelLpnMask, nullptr), nullptr);
  // Dropping a path that no longer matches an LPN counts as success, so the call can be repeated.
  EXPECT_EQ(Mgr().DropLpns(path.get()), 1);
}

TEST_F(MgrTest, LinkSelectionCountsAddedAndPresentLinks) {
  Bind();
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"A", 4}}), 1);
  const uint32_t a = Point(), b = Point(1), c = Point(2);
  row->AddLink(b, 1, -1, 0);
  std::vector<int32_t> selection = Selection({a, b, c});
  ASSERT_EQ(row->LinkSelection(selection.data()), 1) << AllErrors();
  // The row already had a link on b. Of the three objects a and c are added and b is counted as
  // present, which makes 2, 1 and a total of 3.
  EXPECT_EQ(Mgr().Counters(0)[CKelLinkMgr::kAdded], 2);
  EXPECT_EQ(Mgr().Counters(0)[CKelLinkMgr::kPresent], 1);
  EXPECT_EQ(row->GetLinkCount(), 3);
  // A row without links links every entity without looking.
  CKelKeyBuf* fresh = RowOf(row->Lpn(), 2);
  std::vector<int32_t> twice = Selection({a, a});
  ASSERT_EQ(fresh->LinkSelection(selection.data()), 1);
  EXPECT_EQ(fresh->GetLinkCount(), 3);
  // The counters start anew with each call: the 1 from the first selection must not remain.
  EXPECT_EQ(Mgr().Counters(0)[CKelLinkMgr::kPresent], 0);
  // The selections belong to the host and have to be given back through its table.
  QdHostTable()->selectionFree(selection.data());
  QdHostTable()->selectionFree(twice.data());
  // A row that was never bound to an LPN is refused with 1046 before the selection is used for
  // links.
  CKelKeyBuf unbound(&Sys());
  EXPECT_EQ(unbound.LinkSelection(selection.data()), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1046);
}

TEST_F(MgrTest, LinkSelectionSkipsObjectsThatRefuseLinks) {
  Bind();
  linkstest::Script({"LAYER NEW L"});
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"A", 4}}), 1);
  const uint32_t a = Point();
  // The point is made while the layer is still open; the lock follows, so that linking is the
  // first change the layer refuses.
  const uint32_t locked = Make("MAKE Point layer=L position=3,3");
  linkstest::Script({"LAYER LOCK L"});
  std::vector<int32_t> selection = Selection({a, locked});
  Sys().ClearErrors();
  // A refused object does not fail the call. It is skipped, reported as 1060 with its handle in
  // item 1032, and the other object still gets its link.
  ASSERT_EQ(row->LinkSelection(selection.data()), 1);
  EXPECT_EQ(row->GetLinkCount(), 1);
  const int at = Sys().FindError(9, 1060);
  ASSERT_GE(at, 0) << AllErrors();
  EXPECT_EQ(keltest::ItemText(Sys(), at, 1032), linkstest::HandleItem(locked));
  QdHostTable()->selectionFree(selection.data());
}

// The drawing is not bound in this test, so the holder 5 is just a number and the link lives in
// the manager's tables alone. Holder 0 and a null name list are refused with -1 and different
// codes.
TEST_F(MgrTest, DisplayAttributeLinksNeedAHolderAndNames) {
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"A", 4}}), 1);
  CKelStrList names(&Sys());
  names.SetAt(0, "N");
  EXPECT_EQ(row->AddDALink(0, &names, -1), -1);
  EXPECT_EQ(Sys().ErrorCode(0), 1010);
  EXPECT_EQ(row->AddDALink(5, nullptr, -1), -1);
  EXPECT_EQ(Sys().ErrorCode(0), 1011);
  const int32_t id = row->AddDALink(5, &names, -1);
  ASSERT_GE(id, 0);
  EXPECT_EQ(Mgr().GetKind(id), 2);
  EXPECT_EQ(Mgr().GetAttributeNames(id)->Count(), 1);
  // The same holder and names on the same row answer the existing link's id and count as present
  // instead of making a second link.
  EXPECT_EQ(row->AddDALink(5, &names, -1), id);
  EXPECT_EQ(Mgr().Counters(0)[CKelLinkMgr::kPresent], 1);
}

TEST_F(MgrTest, MoveLinksMovesTheSetsLinksAndGivesMissingColumnsThreeStars) {
  Bind();
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  CKelKeyBuf* from = RowOf(lpn, 1);
  CKelKeyBuf* to = RowOf(lpn, 2);
  const uint32_t p = Point(), q = Point(1), r = Point(2);
  const int32_t a = from->AddLink(p, 1, 1, 0);
  const int32_t b = from->AddLink(q, 1, 1, 0);
  from->AddLink(r, 1, 1, 0);
  // The word is put straight into the entry, to see below that the move does not reset it.
  Mgr().GetLink(a)->word = 77;
  CKelStrList attrs(&Sys()), names(&Sys()), values(&Sys());
  attrs.SetAt(0, "A");
  // The link shows A and X, but values are supplied for A and B. A therefore gets its text and X,
  // for which there is none, gets the three stars.
  attrs.SetAt(1, "X");
  names.SetAt(0, "A");
  names.SetAt(1, "B");
  values.SetAt(0, "2");
  values.SetAt(1, "two");
  CKelLinkSet links(&Sys());
  links.Add(a);
  links.Add(b);
  Mgr().SetMode(1);
  // Three links, two of them in the set: one is left.
  EXPECT_EQ(to->MoveLinks(from, &names, &values, &links), 1) << AllErrors();
  EXPECT_EQ(Mgr().GetRow(a), to);
  EXPECT_EQ(Mgr().GetRow(b), to);
  EXPECT_EQ(from->GetLinkCount(), 1);
  // The moved link keeps the word its program stored.
  EXPECT_EQ(Mgr().GetLinkWord(a), 77u);
  // A displayable-attribute link on the row itself gets its new texts.
  const uint32_t insert = Point(3);
  const int32_t da = to->AddDALink(insert, &attrs, 1);
  CKelLinkSet just(&Sys());
  just.Add(da);
  // Source and target are the same row. It holds a, b and the new link, and one of the three is in
  // the set, so two are left; the call then serves to refresh the texts.
  EXPECT_EQ(to->MoveLinks(to, &names, &values, &just), 2);
  EXPECT_GE(Mgr().IndexOf(CKelLinkTables::kDARefreshSet, da), 0);
  CKelList* pending = DSys().DAList();
  ASSERT_EQ(pending->Count(), 1);
  auto* texts = static_cast<CKelDDA*>(pending->At(0));
  uint32_t shownBy = 0;
  texts->GetInsertId(&shownBy);
  EXPECT_EQ(shownBy, insert);
  ASSERT_EQ(texts->Count(), 2);
  EXPECT_STREQ(texts->At(0), "2");
  EXPECT_STREQ(texts->At(1), "***");
  // Wrong arguments.
  Sys().ClearErrors();
  // A missing source gives -1, which cannot be mistaken for a number of links left.
  EXPECT_EQ(to->MoveLinks(nullptr, &names, &values, &links), -1);
  EXPECT_EQ(Sys().ErrorCode(0), 1046);
  Mgr().SetMode(0);
  links.Free();
  just.Free();
}

TEST_F(MgrTest, RestoreErasedLinkOfALinkThatIsNotErased) {
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"A", 4}}), 1);
  const int32_t id = row->AddLink(5, 1, -1, 0);
  Mgr().SetMode(1);
  Sys().ClearErrors();
  // A live link cannot be restored. The failed attempt must leave the manager's mode as it was,
  // which is checked next.
  EXPECT_EQ(Mgr().RestoreErasedLink(id), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1054);
  EXPECT_EQ(Mgr().Mode(), 1);
  // Erased in this operation, it comes back and rejoins set 1.
  ASSERT_EQ(row->RemoveLink(id), 1);
  EXPECT_EQ(Mgr().GetLink(id), nullptr);
  EXPECT_EQ(Mgr().IndexOf(CKelLinkTables::kChangedSet, id), -1);
  EXPECT_EQ(Mgr().RestoreErasedLink(id), 1) << AllErrors();
  EXPECT_EQ(Mgr().GetLink(id)->state, kKelLinkLive);
  EXPECT_GE(Mgr().IndexOf(CKelLinkTables::kChangedSet, id), 0);
  // The row's own id set must hold the link again, and once; the entry's state alone would not
  // show that.
  EXPECT_EQ(IdsOf(row->Entry()), (std::vector<int32_t>{id}));
  EXPECT_EQ(Mgr().Mode(), 1);
  Mgr().SetMode(0);
  // The mode was set by hand and no commit or rollback runs, so the changed set has to be emptied
  // by hand as well.
  Mgr().ClearIdSet(CKelLinkTables::kChangedSet);
}

// A row held outside the manager (a copy a command or program keeps) may
// outlive a reset of the manager (another drawing): it is then unbound,
// and its end touches nothing of the new drawing's tables.
TEST_F(MgrTest, AKeyRowThatOutlivesAManagerResetLeavesTheNewTablesAlone) {
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"A", 4}}), 1);
  ASSERT_GE(row->AddLink(5, 1, -1, 0), 0);
  // The copy lives on the heap so that the test can choose when it ends: after the reset and after
  // new rows exist.
  auto copy = std::make_unique<CKelKeyBuf>(&Sys());
  ASSERT_EQ(copy->CopyRow(row), 1);
  ASSERT_EQ(copy->IsValid(), 1);
  ASSERT_EQ(Mgr().Reset(), 1) << AllErrors();
  EXPECT_EQ(copy->IsValid(), 0) << "its LPN and id set went with the reset";
  EXPECT_EQ(copy->GetKeyColumns(), nullptr);
  // The new drawing's rows take the set numbers anew.
  CKelKeyBuf* fresh = RowOf(MakeLpn("E.C.S.U(L2)", {{"A", 4}}), 2);
  const int32_t id = fresh->AddLink(6, 1, -1, 0);
  ASSERT_GE(id, 0);
  CKelKeyBuf* other = RowOf(Mgr().FindLpn(PathOf("E.C.S.U(L2)").get(), kKelLpnMask, nullptr), 3);
  ASSERT_GE(other->AddLink(7, 1, -1, 0), 0);
  // The destructor runs now, while new rows may use the set number the copy once had. If it still
  // released that set, one of the link counts below would fall to 0.
  copy.reset();
  EXPECT_EQ(fresh->GetLinkCount(), 1);
  EXPECT_EQ(other->GetLinkCount(), 1);
  EXPECT_EQ(IdsOf(fresh->Entry()), std::vector<int32_t>{id});
  EXPECT_EQ(Sys().ErrorCount(), 0) << AllErrors();
}

TEST_F(MgrTest, RenameLpnMovesTheRowsAndLinksToTheNewName) {
  Bind();
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  lpn->SetAttr(kKelLpnLocal | kKelLpnOneBlock);
  CKelKeyBuf* row = RowOf(lpn, 1);
  const int32_t id = row->AddLink(Point(), 1, -1, 0);
  Own<CKelPath> from = PathOf("E.C.S.T(L1)");
  Own<CKelPath> to = PathOf("E.C.S.T(L2)");
  Own<CKelPath> elsewhere = PathOf("E.C.S.U(L3)");
  Mgr().SetMode(1);
  Sys().ClearErrors();
  // The target is not registered yet, so as a source it is unknown: 1022. The next call has a
  // valid source but a target in another table, which is refused with 1023.
  EXPECT_EQ(Mgr().RenameLpn(to.get(), elsewhere.get(), 1), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1022);
  EXPECT_EQ(Mgr().RenameLpn(from.get(), elsewhere.get(), 1), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1023);
  ASSERT_EQ(Mgr().RenameLpn(from.get(), to.get(), 1), 1) << AllErrors();
  CKelLPN* renamed = Mgr().FindLpn(to.get(), kKelLpnMask, nullptr);
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(renamed->GetAttr(), 0x4802);
  EXPECT_EQ(renamed->State() & kKelLpnCreated, kKelLpnCreated);
  ASSERT_NE(Mgr().GetRow(id), nullptr);
  // The link keeps its id over the rename; what changes is the row behind it, which now belongs to
  // the new LPN.
  EXPECT_EQ(Mgr().GetRow(id)->Lpn(), renamed);
  EXPECT_EQ(renamed->CountLinks(), 1);
  Mgr().SetMode(0);
}

TEST_F(MgrTest, RenewLpnTakesTheRowsOverUnderTheNewColumns) {
  Bind();
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  lpn->SetAttr(kKelLpnLocal);
  CKelKeyBuf* row = RowOf(lpn, 5);
  const int32_t id = row->AddLink(Point(), 1, -1, 0);
  Own<CKelPath> path = PathOf("E.C.S.T(L1)");
  // A mismatch answers 0 and leaves the list with the caller.
  Own<CKelList> wrong(Keys(&Sys(), {{"B", 8}}));
  Sys().ClearErrors();
  // A column of another name cannot take over the values. The call answers 0 without an error
  // record, so the caller has to look at the result.
  EXPECT_EQ(Mgr().RenewLpn(path.get(), wrong.get()), 0);
  EXPECT_EQ(Errors(), 0) << AllErrors();
  Mgr().SetMode(1);
  // The list is a raw pointer since the renewed LPN takes it over, as the comparison of pointers
  // below confirms.
  CKelList* keys = Keys(&Sys(), {{"A", 8}});
  ASSERT_EQ(Mgr().RenewLpn(path.get(), keys), 1) << AllErrors();
  CKelLPN* renewed = Mgr().FindLpn(path.get(), kKelLpnMask, nullptr);
  ASSERT_NE(renewed, nullptr);
  EXPECT_EQ(renewed->KeyDsc()->Columns(), keys);
  // While recording, the old LPN stays listed, erased, until the commit.
  EXPECT_EQ(Mgr().Lpns()->Count(), 2);
  EXPECT_EQ(lpn->State() & kKelLpnErased, kKelLpnErased);
  CKelKeyBuf* moved = Mgr().GetRow(id);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->Lpn(), renewed);
  double d = 0;
  // The key was the long 5 under type 4 and has to be the double 5.0 under type 8, so the value is
  // converted and not just copied. The bytes are copied out, which needs no alignment of the
  // buffer.
  std::memcpy(&d, moved->GetValue(0), 8);
  EXPECT_EQ(d, 5.0);
  EXPECT_EQ(renewed->State() & kKelLpnTakenOver, kKelLpnTakenOver);
  Mgr().SetMode(0);
  // Renewing while recording leaves ids in both sets. As no commit follows, they are emptied here.
  Mgr().ClearIdSet(CKelLinkTables::kChangedSet);
  Mgr().ClearIdSet(CKelLinkTables::kErasedSet);
}

// One LPN has a plain link and the other a displayable-attribute link, so the wildcard path has to
// gather over both: two links and two selected objects.
TEST_F(MgrTest, QueriesOverThePathsLpns) {
  Bind();
  CKelLPN* a = MakeLpn("E.C.S.T(L1)", {{"A", 4}});
  CKelLPN* b = MakeLpn("E.C.S.T(L2)", {{"A", 4}});
  CKelStrList attrs(&Sys());
  attrs.SetAt(0, "SHOWN");
  RowOf(a, 1)->AddLink(Point(), 1, -1, 0);
  RowOf(b, 1)->AddDALink(Point(1), &attrs, -1);
  Own<CKelPath> all = PathOf("E.C.S.T(*)");
  EXPECT_EQ(Mgr().CountLinks(all.get()), 2);
  Own<CKelLinkSet> links(Mgr().GetLinksOfPath(all.get()));
  ASSERT_NE(links, nullptr);
  EXPECT_EQ(links->Count(), 2);
  links->Free();
  CKelColDsc shown(&Sys()), other(&Sys());
  shown.SetName("SHOWN");
  other.SetName("A");
  EXPECT_EQ(Mgr().IsDisplayedColumn(all.get(), &shown), 1);
  // A is a key column, but no link shows it. The question is about the columns named in attribute
  // links, not about those of the key.
  EXPECT_EQ(Mgr().IsDisplayedColumn(all.get(), &other), 0);
  b->AddBlock(0);
  EXPECT_EQ(Mgr().AnyLinks(all.get(), 2, 0), 1);
  EXPECT_EQ(Mgr().IsPathUpdatable(all.get(), 1, 0), 1);
  Own<CKelDEntSel> selection(Mgr().SelectObjectsOfPath(all.get()));
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(selection->Count(), 2);
}

}  // namespace
