// KEL links tests: loading a drawing's link records (current and older
// layout, damaged records), entity events, LPN record events and check
// mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kel/core/list.h"
#include "kel/links/entity.h"
#include "tests/kel-links/opsfixture.h"

namespace {

using linkstest::Handle;
using linkstest::Make;
using linkstest::Obj;
using linkstest::OpsTest;
using linkstest::Pack;
using linkstest::Script;
using linkstest::Own;
using linkstest::Stored;

class LoadTest : public OpsTest {
 protected:
  // An LPN "E.C.S.T(L1)" stored in the dictionary (one long key) and
  // current-layout records written straight onto objects.
  void StoreLpn() {
    ASSERT_EQ(Mgr().BeginOperation(), 1);
    CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"K", 4}});
    ASSERT_NE(lpn, nullptr);
    lpn->SetAttr(lpn->GetAttr() | kKelLpnLocal);
    ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
    ASSERT_NE(LpnRecordOf("L1"), 0u);
  }
  int32_t Write(uint32_t holder, const char* lpn, int32_t value, uint32_t word = 0) {
    std::unique_ptr<CKelList> keys(linkstest::Keys(&Sys(), {{"K", 4}}));
    const int32_t n = linkstest::Link(DSys(), holder, lpn, keys.get(), Pack().Long(value).bytes, word);
    uint32_t id = 0;
    DSys().FlushEntity(&id);
    return n;
  }
  // An older-layout link record on `holder` (path ENV.CAT.SCH, one text
  // key KEY), with attribute names when given.
  void WriteOlder(uint32_t holder, const char* value, const char* names = nullptr) {
    const QdHostFuncs* h = QdHostTable();
    QdResBuf* chain =
        names ? h->buildChain(1001, "VORTKEL", 1000, "ENV", 1000, "CAT", 1000, "SCH", 1002, "{", 1000, "KEY", 1002, "}",
                              1002, "{", 1000, value, 1002, "}", 1000, Handle(holder).c_str(), 1070, 1, 1002, "{",
                              1000, names, 1002, "}", 1070, -1, 0)
              : h->buildChain(1001, "VORTKEL", 1000, "ENV", 1000, "CAT", 1000, "SCH", 1002, "{", 1000, "KEY", 1002, "}",
                              1002, "{", 1000, value, 1002, "}", 1000, Handle(holder).c_str(), 1070, 0, 0);
    ASSERT_EQ(linkstest::SetXData(holder, chain), kQdOk);
  }
  // The LPN the core registers for the older path ENV.CAT.SCH (its DO
  // converted to "E.C.S.T(OLD)").
  CKelLPN* OlderLpn() {
    Own<CKelPath> path = PathOf("E.C.S.T(OLD)");
    Own<CKelPath> older(new CKelPath(&Sys()));
    older->Set(1, "ENV", 1);
    older->Set(2, "CAT", 1);
    older->Set(3, "SCH", 1);
    older->SetAttr(CKelPath::kOlderForm);
    CKelList* keys = linkstest::Keys(&Sys(), {{"KEY", 1}});
    CKelLPN* lpn = Mgr().CreateLpn(path.get(), keys, older.get());
    if (!lpn) delete keys;
    return lpn;
  }
};

TEST_F(LoadTest, CurrentAndOlderLinksLoadAndTheOlderAreWrittenAgainInTheCurrentLayout) {
  ASSERT_EQ(QdEmbedDrawing()->registerApp("VORTKEL"), kQdOk);
  StoreLpn();
  const uint32_t a = Point(1), b = Point(2), c = Point(3);
  ASSERT_EQ(Write(a, "L1", 5, 3), 1);
  WriteOlder(b, "abc");
  WriteOlder(c, "long text value");
  // The core registers the older DO before it hands the older records.
  const std::vector<std::string> oldB = Stored(Obj(b), "VORTKEL");
  ASSERT_EQ(StartDrawing([&] { ASSERT_NE(OlderLpn(), nullptr); }), 1) << AllErrors();
  EXPECT_EQ(Errors(), 0) << AllErrors();
  EXPECT_EQ(Mgr().Mode(), 0);
  for (int32_t set = 0; set < 6; ++set) EXPECT_EQ(Mgr().Count(set), 0) << set;
  EXPECT_EQ(Stored(Obj(b), "VORTKEL"), oldB) << "the older data stays untouched";
  const std::vector<std::string> rb = Records(b);
  ASSERT_GE(rb.size(), 6u);
  EXPECT_EQ(rb[0], "1071 1");
  EXPECT_EQ(rb[2], "1071 1");
  EXPECT_EQ(rb[4], "1000 OLD");
  EXPECT_NE(LpnRecordOf("OLD"), 0u) << "the LPN became local";
  // Reopened, every link is of the current layout and nothing waits.
  const std::string ha = Handle(a), hb = Handle(b), hc = Handle(c);
  ASSERT_EQ(Reopen(), 1) << AllErrors();
  EXPECT_EQ(Errors(), 0) << AllErrors();
  const std::string ms = Handle(QdEmbedDrawing()->modelSpace());
  EXPECT_EQ(Image(), (std::vector<std::string>{ha + " k1 w3 o" + ms + " #1 L1=5",
                                               hb + " k1 w0 o" + ms + " #1 OLD=6513249",
                                               hc + " k1 w0 o" + ms + " #1 OLD=1735290732"}));
}

TEST_F(LoadTest, DamagedRecordsAreReportedAndStayOnTheirEntities) {
  StoreLpn();
  // L2 has two key columns: a record with one value is cut.
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  CKelLPN* two = MakeLpn("E.C.S.T(L2)", {{"K", 4}, {"J", 4}});
  two->SetAttr(two->GetAttr() | kKelLpnLocal);
  ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
  const uint32_t unknown = Point(1), cut = Point(2), twice = Point(3);
  ASSERT_EQ(Write(unknown, "NOSUCH", 1), 1);
  ASSERT_EQ(Write(cut, "L2", 1), 1);
  ASSERT_EQ(Write(twice, "L1", 4), 1);
  const std::vector<std::string> before[] = {Records(unknown), Records(cut)};
  ASSERT_EQ(StartDrawing(), 1);
  struct Case {
    uint32_t holder;
    int code;
  } cases[] = {{unknown, 1076}, {cut, 1077}};
  for (const Case& c : cases) {
    bool found = false;
    for (int i = 0; i < Errors(); ++i)
      found |= Sys().ErrorCode(i) == c.code && keltest::ItemText(Sys(), i, 1032) == linkstest::HandleItem(c.holder);
    EXPECT_TRUE(found) << c.code << "\n" << AllErrors();
    EXPECT_EQ(Mgr().HasLinks(c.holder), 0);
  }
  EXPECT_GE(Sys().FindError(9, 1065), 0);
  EXPECT_EQ(Records(unknown), before[0]);
  EXPECT_EQ(Records(cut), before[1]);
  // Reading the same record twice: 1027 and one link.
  Sys().ClearErrors();
  CKelDEntity e(&Sys());
  ASSERT_EQ(e.Open(twice), 1);
  CKelDRecord* r = e.ReadRecordAt(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Mgr().LoadLinkRecord(r), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1027);
  ASSERT_EQ(Mgr().SearchHolder(twice, -1, 0), CKelLinkTables::kScratchSet);
  EXPECT_EQ(Mgr().Count(CKelLinkTables::kScratchSet), 1);
}

TEST_F(LoadTest, EntityEventsFollowErasingCopyingAndReadingAgain) {
  StoreLpn();
  linkstest::NewBlock("ATT");
  Make("MAKE AttributeDefinition in ATT tag=T prompt=T text=x");
  const uint32_t insert = Make("MAKE BlockReference block=ATT position=4,4");
  const uint32_t attribute = Make("MAKE Attribute in #" + Handle(insert) + " tag=T text=v");
  const uint32_t p = Point(1), copy = Point(2);
  ASSERT_EQ(Write(p, "L1", 1), 1);
  ASSERT_EQ(Write(attribute, "L1", 2), 1);
  ASSERT_EQ(StartDrawing(), 1) << AllErrors();
  ASSERT_EQ(Image().size(), 2u);
  // 0: the insert is erased, its attribute's link goes with it.
  EXPECT_EQ(Mgr().OnEntityEvent(insert, 0, 0, nullptr), 1);
  EXPECT_EQ(Mgr().HasLinks(attribute), 1) << "the entry stays, erased";
  EXPECT_EQ(Image().size(), 1u);
  // 1: put back, the records give the link again.
  EXPECT_EQ(Mgr().OnEntityEvent(insert, 0, 1, nullptr), 0);
  EXPECT_EQ(Image().size(), 2u) << AllErrors();
  // 4: a copy takes the links; 5: entries marked free.
  EXPECT_EQ(Mgr().OnEntityEvent(p, copy, 4, nullptr), 1);
  ASSERT_EQ(Mgr().SearchHolder(copy, -1, 0), CKelLinkTables::kScratchSet);
  ASSERT_EQ(Mgr().Count(CKelLinkTables::kScratchSet), 1);
  const int32_t copied = Mgr().IdAt(CKelLinkTables::kScratchSet, 0);
  EXPECT_EQ(Mgr().OnEntityEvent(copy, 0, 5, nullptr), 1);
  Sys().ClearErrors();
  EXPECT_EQ(Mgr().GetLink(copied), nullptr);
  EXPECT_EQ(Mgr().HasLinks(copy), 0);
  // 2: a record that matches no link came back with the state U or REDO
  // gave the entity: it becomes a link.
  ASSERT_EQ(Write(p, "L1", 3), 2);
  EXPECT_EQ(Mgr().OnEntityEvent(p, 0, 2, nullptr), 0);
  EXPECT_LT(Sys().FindError(9, 1069), 0) << AllErrors();
  EXPECT_EQ(Image().size(), 3u) << AllErrors();
  Sys().ClearErrors();
  // 3: a new entity's records become links; with links held, nothing.
  const uint32_t fresh = Point(9);
  ASSERT_EQ(Write(fresh, "L1", 8), 1);
  QdDbObject* o = Obj(fresh);
  EXPECT_EQ(Mgr().OnEntityEvent(fresh, 0, 3, o->extendedData("RADIRURID2")), 1) << AllErrors();
  EXPECT_EQ(Mgr().HasLinks(fresh), 1);
  EXPECT_EQ(Mgr().OnEntityEvent(fresh, 0, 3, o->extendedData("RADIRURID2")), 0);
  EXPECT_EQ(Mgr().OnEntityEvent(Point(10), 0, 3, nullptr), 1) << "an empty chain";
  // Not ready.
  Mgr().Clear();
  EXPECT_EQ(Mgr().OnEntityEvent(p, 0, 0, o->extendedData("RADIRURID2")), 0);
  EXPECT_GE(Sys().FindError(9, 1064), 0);
  EXPECT_GE(Sys().FindError(9, 1051), 0);
}

TEST_F(LoadTest, ErasingAndPuttingBackAHolderTakesTheLinksOfItsFollowersWithIt) {
  StoreLpn();
  linkstest::NewBlock("ATT");
  Make("MAKE AttributeDefinition in ATT tag=T prompt=T text=x");
  const uint32_t insert = Make("MAKE BlockReference block=ATT position=4,4");
  const uint32_t attribute = Make("MAKE Attribute in #" + Handle(insert) + " tag=T text=v");
  const uint32_t poly = Make("MAKE 2dPolyline");
  const uint32_t vertex = Make("MAKE Vertex in #" + Handle(poly) + " position=1,1");
  const uint32_t other = Point(1);
  ASSERT_EQ(Write(attribute, "L1", 1), 1);
  ASSERT_EQ(Write(vertex, "L1", 2), 1);
  ASSERT_EQ(Write(other, "L1", 3), 1);
  ASSERT_EQ(StartDrawing(), 1) << AllErrors();
  const std::vector<std::string> all = Image();
  ASSERT_EQ(all.size(), 3u);
  struct Case {
    const char* what;
    uint32_t holder, follower;
  } cases[] = {{"an insert and its attribute", insert, attribute}, {"a polyline and its vertex", poly, vertex}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string follower = Handle(c.follower);
    EXPECT_EQ(Mgr().OnEntityEvent(c.holder, 0, 0, nullptr), 1);
    const std::vector<std::string> left = Image();
    EXPECT_EQ(left.size(), 2u);
    for (const std::string& l : left) EXPECT_NE(l.rfind(follower + " ", 0), 0u) << l;
    EXPECT_EQ(Mgr().OnEntityEvent(c.holder, 0, 1, nullptr), 0);
    EXPECT_EQ(Image(), all) << AllErrors();
  }
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

TEST_F(LoadTest, LpnRecordEventsEraseAndBringBackTheLpn) {
  StoreLpn();
  const uint32_t record = LpnRecordOf("L1");
  CKelLPN* lpn = Mgr().FindLpn(PathOf("E.C.S.T(L1)").get(), kKelLpnMask, nullptr);
  ASSERT_NE(lpn, nullptr);
  ASSERT_EQ(lpn->RecordId(), record);
  EXPECT_EQ(Mgr().OnLpnRecordEvent(5, record), 1);
  EXPECT_EQ(Mgr().OnLpnRecordEvent(0, record), 1) << AllErrors();
  EXPECT_EQ(lpn->State(), 0);
  EXPECT_EQ(Mgr().FindLpn(PathOf("E.C.S.T(L1)").get(), kKelLpnMask, nullptr), nullptr);
  EXPECT_EQ(Mgr().OnLpnRecordEvent(1, record), 1);
  EXPECT_EQ(lpn->State(), kKelLpnStored);
  EXPECT_NE(lpn->GetAttr() & kKelLpnLocal, 0);
  EXPECT_EQ(Mgr().Lpns()->At(0), lpn);
  // An object that is no LPN record.
  Sys().ClearErrors();
  EXPECT_EQ(Mgr().OnLpnRecordEvent(0, Point()), 0);
  EXPECT_EQ(Sys().ErrorKind(0), 1);
}

TEST_F(LoadTest, CheckModeRegistersCollidingLpnsWithThePrefixAndDropsUnknownLinks) {
  StoreLpn();
  const uint32_t known = Point(1), unknown = Point(2);
  ASSERT_EQ(Write(known, "L1", 1), 1);
  ASSERT_EQ(StartDrawing(), 1);
  // Objects of another drawing: one link of an LPN not registered.
  ASSERT_EQ(Write(unknown, "NOSUCH", 7), 1);
  Script({"LAYER NEW LK", "LAYER LOCK LK"});
  ASSERT_EQ(Mgr().EnterCheckMode(nullptr, 0), 1);
  EXPECT_EQ(Mgr().Mode(), 0x40);
  CKelDEntity e(&Sys());
  ASSERT_EQ(e.Open(unknown), 1);
  EXPECT_EQ(Mgr().LoadLinkRecord(e.ReadRecordAt(0)), 0);
  EXPECT_EQ(Mgr().Count(CKelLinkTables::kCheckSet), 1);
  e.Release();
  Sys().ClearErrors();
  EXPECT_EQ(Mgr().LeaveCheckMode(), 0);
  EXPECT_EQ(Mgr().Mode(), 0);
  EXPECT_EQ(Records(unknown), (std::vector<std::string>{"1071 1"}));
  EXPECT_EQ(Mgr().Count(CKelLinkTables::kCheckSet), 0);
  EXPECT_EQ(Mgr().HasLinks(unknown), 0);
  // With a prefix: a colliding LPN is registered as "BLOCK|NAME".
  ASSERT_EQ(Mgr().EnterCheckMode("BLK", 4242), 1);
  Own<CKelPath> path = PathOf("E.C.S.T(L1)");
  CKelList* other = linkstest::Keys(&Sys(), {{"OTHER", 4}});
  CKelLPN* prefixed = Mgr().CreateLpn(path.get(), other, nullptr);
  ASSERT_NE(prefixed, nullptr) << AllErrors();
  EXPECT_STREQ(prefixed->Get(5), "BLK|L1");
  EXPECT_EQ(Mgr().LeaveCheckMode(), 0);
  EXPECT_EQ(Mgr().CheckPrefix(), nullptr);
}

TEST_F(LoadTest, BlockEventNineSplitsTheLinksReadWithAPrefixAndCommits) {
  StoreLpn();
  ASSERT_EQ(Write(Point(1), "L1", 1), 1);
  ASSERT_EQ(StartDrawing(), 1) << AllErrors();
  CKelLPN* lpn = Mgr().FindLpn(PathOf("E.C.S.T(L1)").get(), kKelLpnMask, nullptr);
  ASSERT_NE(lpn, nullptr);
  // A block brought in from another drawing, its point linked to L1.
  const uint32_t block = linkstest::NewBlock("BLK");
  const uint32_t p = Make("MAKE Point in BLK position=1,1");
  ASSERT_EQ(Write(p, "L1", 5), 1);
  ASSERT_EQ(Mgr().EnterCheckMode("BLK", block), 1);
  CKelDEntity e(&Sys());
  ASSERT_EQ(e.Open(p), 1);
  ASSERT_EQ(Mgr().LoadLinkRecord(e.ReadRecordAt(0)), 1) << AllErrors();
  e.Release();
  ASSERT_EQ(Mgr().SearchHolder(p, -1, 0), CKelLinkTables::kScratchSet);
  const int32_t id = Mgr().IdAt(CKelLinkTables::kScratchSet, 0);
  ASSERT_EQ(Mgr().EntryOfId(id)->checkObject, block);
  const int32_t lpns = Mgr().Lpns()->Count();
  // Without the caller's list nothing is split.
  EXPECT_EQ(Mgr().OnDrawingEvent(block, 9, nullptr, nullptr), 0);
  EXPECT_GE(Sys().FindError(1, 1), 0);
  Sys().ClearErrors();
  CKelList list(&Sys(), 10);
  EXPECT_EQ(Mgr().OnDrawingEvent(block, 9, &list, nullptr), 1) << AllErrors();
  // The link went to a copy of L1 used in the block, in the caller's list;
  // L1 is not used there, and stays the one LPN of its name registered.
  EXPECT_EQ(Mgr().Lpns()->Count(), lpns);
  EXPECT_EQ(Mgr().FindLpn(PathOf("E.C.S.T(L1)").get(), kKelLpnMask, nullptr), lpn);
  ASSERT_EQ(list.Count(), 1);
  auto* copy = static_cast<CKelLPN*>(list.At(0));
  ASSERT_NE(copy, lpn);
  EXPECT_STREQ(copy->Get(5), "L1");
  EXPECT_GE(copy->ContainsBlock(block), 0);
  EXPECT_LT(lpn->ContainsBlock(block), 0);
  ASSERT_NE(copy->Rows(), nullptr);
  ASSERT_EQ(copy->Rows()->Count(), 1);
  EXPECT_EQ(IdsOf(static_cast<CKelKeyBuf*>(copy->Rows()->At(0))->Entry()), std::vector<int32_t>{id});
  // The commit ran: idle, nothing reserved, the record kept.
  EXPECT_EQ(Mgr().Mode(), 0);
  EXPECT_EQ(Mgr().Count(CKelLinkTables::kChangedSet), 0);
  EXPECT_EQ(Mgr().Count(CKelLinkTables::kCheckSet), 0);
  EXPECT_EQ(Records(p), (std::vector<std::string>{"1071 1", "1002 {", "1071 1", "1070 0", "1000 L1", "1004 05 00 00 00",
                                                 "1071 0", "1002 }"}));
  Mgr().Clear();
  Sys().ClearErrors();
  EXPECT_EQ(Mgr().OnDrawingEvent(block, 9, nullptr, nullptr), 0);
}

TEST_F(LoadTest, LeavingCheckModeRemovesUnknownLinksOnALockedLayerAndLocksItAgain) {
  StoreLpn();
  ASSERT_EQ(StartDrawing(), 1) << AllErrors();
  Script({"LAYER NEW LK"});
  const uint32_t p = Make("MAKE Point layer=LK position=2,2");
  ASSERT_EQ(Write(p, "NOSUCH", 7), 1);
  Script({"LAYER LOCK LK"});
  ASSERT_EQ(DSys().IsEntityLayerLocked(Obj(p)), 1);
  ASSERT_EQ(Mgr().EnterCheckMode(nullptr, 0), 1);
  CKelDEntity e(&Sys());
  ASSERT_EQ(e.Open(p), 1);
  EXPECT_EQ(Mgr().LoadLinkRecord(e.ReadRecordAt(0)), 0);
  e.Release();
  ASSERT_EQ(Mgr().Count(CKelLinkTables::kCheckSet), 1);
  Sys().ClearErrors();
  EXPECT_EQ(Mgr().LeaveCheckMode(), 0);
  EXPECT_EQ(Errors(), 0) << AllErrors();
  EXPECT_EQ(Records(p), (std::vector<std::string>{"1071 1"}));
  EXPECT_EQ(DSys().IsEntityLayerLocked(Obj(p)), 1);
  EXPECT_EQ(Mgr().HasLinks(p), 0);
  EXPECT_EQ(Mgr().Mode(), 0);
}

TEST_F(LoadTest, CopiesOfPrefixedLinksMadeInCheckModeGoWithTheirDisplayBlocksOnLeaving) {
  StoreLpn();
  ASSERT_EQ(StartDrawing(), 1) << AllErrors();
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  CKelLPN* lpn = MakeLpn("E.C.S.T(P1)", {{"K", 4}});
  auto names = linkstest::Texts(&Sys(), {"A"});
  auto texts = linkstest::Texts(&Sys(), {"a"});
  const double at[3] = {0, 0, 0};
  const uint32_t da = DSys().CreateDAText(texts.get(), at, nullptr, 0, 0, 1, 0, 0);
  const uint32_t copy = DSys().CreateDAText(texts.get(), at, nullptr, 0, 0, 1, 0, 0);
  ASSERT_NE(da, 0u);
  ASSERT_NE(copy, 0u);
  // What the module's reactors report of the new blocks and inserts.
  for (uint32_t insert : {da, copy}) {
    ASSERT_NE(DSys().AddBlockRecord(linkstest::BlockOf(insert)), nullptr);
    ASSERT_EQ(DSys().AddReference(Obj(insert)), 1);
  }
  ASSERT_GE(RowOf(lpn, 1)->AddDALink(da, names.get(), -1), 0);
  const uint32_t point = Point(3);
  ASSERT_GE(Link(RowOf(lpn, 2), point), 0);
  ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
  const uint32_t pointCopy = Point(4);
  // The host copies the records with the objects.
  ASSERT_EQ(linkstest::SetXData(copy, Obj(da)->extendedData("RADIRURID2")), kQdOk);
  ASSERT_EQ(linkstest::SetXData(pointCopy, Obj(point)->extendedData("RADIRURID2")), kQdOk);
  // Event 6 (a copy brought in) of links whose LPN carries a block
  // prefix: the copies wait in set 5.
  lpn->SetAttr(lpn->GetAttr() | kKelLpnBlockPrefix);
  ASSERT_EQ(Mgr().EnterCheckMode("BLK", 0), 1);
  EXPECT_EQ(Mgr().OnEntityEvent(da, copy, 6, nullptr), 1) << AllErrors();
  EXPECT_EQ(Mgr().OnEntityEvent(point, pointCopy, 6, nullptr), 1) << AllErrors();
  EXPECT_EQ(Mgr().Count(CKelLinkTables::kCheckSet), 2);
  EXPECT_EQ(Mgr().HasLinks(copy), 1);
  EXPECT_EQ(Mgr().HasLinks(pointCopy), 1);
  // Leaving: the copies' links are freed and the copied display block's
  // insert is erased; the point copy and the originals stay.
  EXPECT_EQ(Mgr().LeaveCheckMode(), 0);
  EXPECT_EQ(Errors(), 0) << AllErrors();
  EXPECT_EQ(Mgr().HasLinks(copy), 0);
  EXPECT_EQ(Mgr().HasLinks(pointCopy), 0);
  EXPECT_EQ(Records(pointCopy), (std::vector<std::string>{"1071 1"}));
  EXPECT_TRUE(Obj(copy) == nullptr || Obj(copy)->erased());
  ASSERT_NE(Obj(pointCopy), nullptr);
  EXPECT_FALSE(Obj(pointCopy)->erased());
  EXPECT_EQ(Mgr().HasLinks(da), 1);
  EXPECT_EQ(Mgr().HasLinks(point), 1);
  EXPECT_FALSE(Obj(da)->erased());
}

TEST_F(LoadTest, ACopyBroughtInOutsideCheckModeTakesTheLinksAndKeepsThemThroughSaveAndOpen) {
  StoreLpn();
  const uint32_t p = Point(1);
  ASSERT_EQ(Write(p, "L1", 4, 3), 1);
  ASSERT_EQ(StartDrawing(), 1) << AllErrors();
  // The host brings the copy in with the original's records; the copy
  // lies in paper space.
  const uint32_t copy = Make("MAKE Point in *Paper_Space position=2,2");
  ASSERT_NE(copy, 0u);
  ASSERT_EQ(linkstest::SetXData(copy, Obj(p)->extendedData("RADIRURID2")), kQdOk);
  const std::vector<std::string> records = Records(p);
  const std::vector<std::string> writes = Writes([&] { EXPECT_EQ(Mgr().OnEntityEvent(p, copy, 6, nullptr), 1); });
  EXPECT_EQ(Errors(), 0) << AllErrors();
  EXPECT_EQ(writes, std::vector<std::string>{}) << "the copy already holds its records";
  const std::string ms = Handle(QdEmbedDrawing()->modelSpace());
  const std::string ps = Handle(Obj(copy)->ownerId());
  std::vector<std::string> both = {Handle(p) + " k1 w3 o" + ms + " #1 L1=4",
                                   Handle(copy) + " k1 w3 o" + ps + " #1 L1=4"};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(Image(), both);
  // Both links are the row's, and nothing waits for a commit.
  CKelLPN* lpn = Mgr().FindLpn(PathOf("E.C.S.T(L1)").get(), kKelLpnMask, nullptr);
  ASSERT_NE(lpn, nullptr);
  ASSERT_EQ(lpn->Rows()->Count(), 1);
  EXPECT_EQ(static_cast<CKelKeyBuf*>(lpn->Rows()->At(0))->GetLinkCount(), 2);
  for (int32_t set = 0; set < 6; ++set) EXPECT_EQ(Mgr().Count(set), 0) << set;
  EXPECT_EQ(Records(p), records);
  EXPECT_EQ(Records(copy), records);
  // Saved and opened again, the copy's records give the same links.
  ASSERT_EQ(Reopen(), 1) << AllErrors();
  EXPECT_EQ(Errors(), 0) << AllErrors();
  EXPECT_EQ(Image(), both);
}

}  // namespace

namespace {

// Rows a drawing start registers out of key order stand in the LPN's row
// list in key order, also keys sharing their first sixteen bytes and keys
// that begin another.
TEST_F(LoadTest, RowsLoadedOutOfKeyOrderArePlacedInKeyOrder) {
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  CKelLPN* made = MakeLpn("E.C.S.T(LT)", {{"K", 1}});
  ASSERT_NE(made, nullptr);
  made->SetAttr(made->GetAttr() | kKelLpnLocal);
  ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
  const std::vector<std::string> values = {"b",  "abcdefghijklmnopq2", "a", "abcdefghijklmnop", "abcdefghijklmnopq1",
                                           "ab", "abcdefghijklmnopq", "~", "A",  "abcdefghijklmnoo~"};
  std::unique_ptr<CKelList> keys(linkstest::Keys(&Sys(), {{"K", 1}}));
  for (size_t i = 0; i < values.size(); ++i) {
    const uint32_t holder = Point(static_cast<double>(i));
    ASSERT_EQ(linkstest::Link(DSys(), holder, "LT", keys.get(), Pack().Text(values[i]).bytes), 1);
    uint32_t id = 0;
    DSys().FlushEntity(&id);
  }
  ASSERT_EQ(StartDrawing(), 1) << AllErrors();
  EXPECT_EQ(Errors(), 0) << AllErrors();
  Own<CKelPath> path = PathOf("E.C.S.T(LT)");
  CKelLPN* lpn = Mgr().FindLpn(path.get(), kKelLpnMask, nullptr);
  ASSERT_NE(lpn, nullptr);
  CKelList* rows = lpn->Rows();
  ASSERT_NE(rows, nullptr);
  std::vector<std::string> placed;
  for (int32_t i = 0; i < rows->Count(); ++i) {
    auto* row = static_cast<CKelKeyBuf*>(rows->At(i));
    const char* v = row ? row->GetValue(0) : nullptr;
    placed.push_back(v ? v : "(none)");
  }
  std::vector<std::string> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(placed, sorted);
}

}  // namespace
