// KEL links tests: single links (CKelLink).
#include <gtest/gtest.h>

#include "kel/core/list.h"
#include "kel/links/hostobj.h"
#include "kel/links/link.h"
#include "tests/kel-links/opsfixture.h"

namespace {

using linkstest::OpsTest;
using linkstest::Own;

// Runs the tests inside an open operation, with two LPNs of the same key layout so that a row of
// the wrong LPN differs by its owner alone.
class LinkTest : public OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    ASSERT_EQ(Mgr().BeginOperation(), 1);
    mLpn = MakeLpn("E.C.S.T(L1)", {{"K", 4}});
    mOther = MakeLpn("E.C.S.T(L2)", {{"K", 4}});
    ASSERT_TRUE(mLpn && mOther);
  }
  void TearDown() override {
    // Mode 1 is an operation still open; a test that ended with Flush has none left to roll back.
    if (Mgr().Mode() == 1) Mgr().Rollback();
    OpsTest::TearDown();
  }
  // A new unregistered row of an LPN (the caller or a link owns it).
  CKelKeyBuf* NewRow(CKelLPN* lpn, int32_t value) {
    // The row is not registered with its LPN, so the caller must free it unless a link accepts it
    // through SetRow.
    auto* row = new CKelKeyBuf(&Sys());
    EXPECT_EQ(row->Bind(lpn, nullptr), 1);
    EXPECT_EQ(row->PutValue(0, &value), 1);
    return row;
  }
  // Answers 0 when there is no record, so ErrorCode is not asked for an entry that does not exist.
  int32_t LastCode() { return Errors() ? Sys().ErrorCode(0) : 0; }  // the newest record
  CKelLPN* mLpn = nullptr;
  CKelLPN* mOther = nullptr;
};

TEST_F(LinkTest, CreateLoadUpdateAndRemove) {
  const uint32_t p = Point(), q = Point(1);
  CKelLink link(&Sys());
  EXPECT_EQ(link.isA(), kKelLink);
  EXPECT_EQ(link.SetKind(3), 0);
  EXPECT_EQ(LastCode(), 1032);
  ASSERT_EQ(link.SetKind(1), 1);
  // The missing row is reported (1029) before the missing holder (1026), though both are absent
  // here.
  EXPECT_EQ(link.Create(), 0);
  EXPECT_EQ(LastCode(), 1029);
  ASSERT_EQ(link.SetRow(NewRow(mLpn, 5)), 1);
  EXPECT_EQ(link.Create(), 0) << "no holder";
  EXPECT_EQ(LastCode(), 1026);
  link.SetObject(p);
  link.SetLinkWord(9);
  ASSERT_EQ(link.Create(), 1) << AllErrors();
  EXPECT_EQ(link.State(), CKelLink::kStored);
  EXPECT_EQ(link.IsValid(), 1);
  EXPECT_EQ(Mgr().GetLinkWord(link.LinkId()), 9u);
  // A stored link cannot be created again through the same object.
  EXPECT_EQ(link.Create(), 0);
  EXPECT_EQ(LastCode(), 1027);
  // An equal link answers the existing id.
  CKelLink same(&Sys());
  same.SetKind(1);
  same.SetRow(NewRow(mLpn, 5));
  same.SetObject(p);
  same.SetLinkWord(4);
  // Same LPN, key and holder: no second link is made, the counter stays at 1, and the existing
  // link takes the new word 4 in place of 9.
  ASSERT_EQ(same.Create(), 1);
  EXPECT_EQ(same.LinkId(), link.LinkId());
  EXPECT_EQ(Mgr().Counters(0)[CKelLinkMgr::kPresent], 1);
  // Loaded, nothing changed: 1036.
  CKelLink loaded(&Sys());
  ASSERT_EQ(loaded.Load(link.LinkId()), 1);
  EXPECT_EQ(loaded.Holder(), p);
  EXPECT_EQ(loaded.GetLinkWord(), 4u) << "the word of the last create";
  Sys().ClearErrors();
  EXPECT_EQ(loaded.Update(nullptr), 0);
  EXPECT_EQ(LastCode(), 1036);
  // The row set twice: the first replacement goes (the sanitizers see it).
  ASSERT_EQ(loaded.SetRow(NewRow(mLpn, 6)), 1);
  ASSERT_EQ(loaded.SetRow(NewRow(mLpn, 7)), 1);
  loaded.SetObject(q);
  ASSERT_EQ(loaded.Update(nullptr), 1) << AllErrors();
  // The link keeps its id while both its holder and its row change; the row is the last one set,
  // 7.
  EXPECT_EQ(Mgr().GetHolder(link.LinkId()), q);
  int32_t v = 0;
  std::memcpy(&v, Mgr().GetRow(link.LinkId())->GetValue(0), 4);
  EXPECT_EQ(v, 7);
  ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
  // Remove, then the object takes a new link.
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  ASSERT_EQ(loaded.Remove(), 1) << AllErrors();
  EXPECT_EQ(loaded.State(), 0);
  // Remove resets the state and id but keeps the holder, so only a row is set before Create is
  // called again.
  EXPECT_EQ(loaded.LinkId(), -1);
  EXPECT_EQ(loaded.Holder(), q);
  EXPECT_EQ(loaded.Remove(), 0);
  EXPECT_EQ(LastCode(), 1035);
  ASSERT_EQ(loaded.SetRow(NewRow(mLpn, 8)), 1);
  ASSERT_EQ(loaded.Create(), 1) << AllErrors();
  ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
  // The handle is taken before reopening, since it is what finds the object again in the reopened
  // drawing.
  const std::string hq = linkstest::Handle(q);
  ASSERT_EQ(Reopen(), 1) << AllErrors();
  EXPECT_EQ(Image().size(), 1u);
  // Outside an operation an update is refused.
  CKelLink again(&Sys());
  ASSERT_EQ(again.LoadByObject(QdEmbedDrawing()->idOfHandle(std::stoull(hq, nullptr, 16))), 1);
  again.SetLinkWord(1);
  Sys().ClearErrors();
  // The word was changed, yet the code is the same 1036 as for an update with no changes, so the
  // code does not tell the two cases apart.
  EXPECT_EQ(again.Update(nullptr), 0);
  EXPECT_EQ(LastCode(), 1036);
}

TEST_F(LinkTest, LoadingReportsMissingAndManyLinks) {
  const uint32_t p = Point();
  CKelLink link(&Sys());
  EXPECT_EQ(link.Load(-1), 0);
  EXPECT_EQ(LastCode(), 1031);
  EXPECT_EQ(link.LoadByObject(p), 0);
  Sys().ClearErrors();
  EXPECT_EQ(Errors(), 0);
  ASSERT_GE(Link(RowOf(mLpn, 1), p), 0);
  ASSERT_GE(Link(RowOf(mLpn, 2), p), 0);
  // With two links on one object there is no single answer: the call fails with 1033 and leaves
  // the link without id or row.
  EXPECT_EQ(link.LoadByObject(p), 0);
  EXPECT_EQ(LastCode(), 1033);
  EXPECT_EQ(link.LinkId(), -1);
  EXPECT_EQ(link.Row(), nullptr);
  EXPECT_EQ(link.GetEntityName(nullptr), 0);
  EXPECT_EQ(LastCode(), 1039);
  // A holder the host has a name for, and one it has none for: the null
  // name, and the answer is 1 all the same.
  int32_t name[2] = {7, 7};
  link.SetObject(p);
  ASSERT_EQ(link.GetEntityName(name), 1);
  // Turning the name back into an id proves that the two numbers name this very object.
  uint32_t named = 0;
  ASSERT_TRUE(KelNameToId(name, &named));
  EXPECT_EQ(named, p);
  link.SetObject(0x7FFFFFF0u);
  Sys().ClearErrors();
  EXPECT_EQ(link.GetEntityName(name), 1);
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(name[1], 0);
  EXPECT_EQ(Errors(), 0);
  // Starts at 1 to show that a failing GetBlockId still writes 0.
  uint32_t block = 1;
  EXPECT_EQ(link.GetBlockId(&block), 0);
  EXPECT_EQ(block, 0u);
  EXPECT_EQ(LastCode(), 1025);
}

TEST_F(LinkTest, AttributeLinksRefuseAnotherLpnOrObjectAndNeedNames) {
  const double at[3] = {0, 0, 0};
  auto texts = linkstest::Texts(&Sys(), {"a"});
  const uint32_t da = DSys().CreateDAText(texts.get(), at, nullptr, 0, 0, 1, 0, 0);
  ASSERT_NE(da, 0u);
  CKelLink link(&Sys());
  link.SetKind(1);
  // Released from its owner because a link will take it; the refused call below leaves it with the
  // test, so it can be offered again.
  CKelStrList* names = linkstest::Texts(&Sys(), {"COL"}).release();
  // Attribute names belong to links of kind 2, so the kind has to be set first.
  EXPECT_EQ(link.SetAttributeNames(names), 0);
  EXPECT_EQ(LastCode(), 1032);
  link.SetKind(2);
  Own<CKelStrList> empty(new CKelStrList(&Sys()));
  EXPECT_EQ(link.SetAttributeNames(empty.get()), 0);
  EXPECT_EQ(LastCode(), 1040);
  Own<CKelList> notNames(new CKelList(&Sys(), 10));
  EXPECT_EQ(link.SetAttributeNames(notNames.get()), 0);
  EXPECT_EQ(LastCode(), 1040);
  ASSERT_EQ(link.SetAttributeNames(names), 1);  // the link owns it now
  link.SetRow(NewRow(mLpn, 1));
  link.SetObject(da);
  // Copies of a link that is not stored own their own row and names.
  {
    Own<CKelObject> copy(link.Clone());
    ASSERT_NE(copy, nullptr);
    auto* c = static_cast<CKelLink*>(copy.get());
    EXPECT_NE(c->Row(), link.Row());
    EXPECT_NE(c->AttributeNames(), link.AttributeNames());
    // Separate objects with equal key bytes, so either link can be destroyed on its own.
    EXPECT_EQ(c->Row()->Compare(link.Row()), 0);
  }
  ASSERT_EQ(link.Create(), 1) << AllErrors();
  ASSERT_NE(link.AttributeNames(), nullptr);
  EXPECT_STREQ(link.AttributeNames()->At(0), "COL");
  // Copies of a stored link share the LPN's row.
  CKelLink shared(&Sys());
  shared.Assign(&link);
  EXPECT_EQ(shared.Row(), link.Row());
  Sys().ClearErrors();
  // Held by an owner, since a refused SetRow does not take the row.
  Own<CKelKeyBuf> foreign(NewRow(mOther, 1));
  EXPECT_EQ(link.SetRow(foreign.get()), 0);
  EXPECT_EQ(LastCode(), 1037);
  // Once stored, an attribute link stays with its display object, while the plain link in the
  // first test could move to another holder.
  EXPECT_EQ(link.SetObject(Point()), 0);
  EXPECT_EQ(LastCode(), 1038);
  // New texts: the display is rewritten at the commit.
  auto shown = linkstest::Texts(&Sys(), {"new"});
  Sys().ClearErrors();
  ASSERT_EQ(link.Update(shown.get()), 1) << AllErrors();
  CKelLink plain(&Sys());
  ASSERT_GE(Link(RowOf(mLpn, 3), Point(4)), 0);
  // The attribute link was the first one changed in this operation and the point's link the
  // second, so index 1 leads to the point.
  ASSERT_EQ(plain.LoadByObject(Mgr().GetHolder(Mgr().IdAt(CKelLinkTables::kChangedSet, 1))), 1);
  // Display texts are refused for a link of kind 1.
  EXPECT_EQ(plain.Update(shown.get()), 0);
  EXPECT_EQ(LastCode(), 1032);
  ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
  // Read after the Flush because the new text reaches the display at the commit.
  std::unique_ptr<CKelStrList> back(DSys().GetAttDefTexts(da));
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->At(0), "new");
  char* name = link.GetBlockName();
  EXPECT_NE(name, nullptr);
  // The caller owns the returned name and frees it with KelTextFree.
  KelTextFree(name);
}

}  // namespace
