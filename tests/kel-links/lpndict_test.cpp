// DO records in "KELLPNDictionary" and the scans that read the drawing:
// storing, renaming, erasing and finding LPN table records, names outside
// ASCII, the older layout and its carrier meshes, and a whole-drawing load
// that hands out every record exactly once.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tav/foundation/charset.h"
#include "tests/kel-links/linksfixture.h"

namespace {

using linkstest::Keys;
using linkstest::Link;
using linkstest::LinksTest;
using linkstest::Make;
using linkstest::NewBlock;
using linkstest::Obj;
using linkstest::Pack;
using linkstest::Script;

// The process id in the name keeps two runs at the same time off each other's file: stem "whole"
// and process 41 give "whole41.kvd". The slash is added only when the directory lacks one.
// Removing the file is left to the caller.
std::string TempFile(const char* name, const char* ext) {
  std::string dir = testing::TempDir();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + name + std::to_string(getpid()) + ext;
}

// A DO record of `path` (with its LPN) and key columns.
CKelDVM2DORecord* DORecord(CKelDSys& dsys, const char* path, std::initializer_list<linkstest::Col> cols) {
  auto* rec = static_cast<CKelDVM2DORecord*>(dsys.GetRecordObject(kKelDVM2DORecord));
  // Null stands for a record that could not be made or initialised as well as for a path that does
  // not parse, so a failure here reaches the caller as one answer.
  if (!rec || rec->Init() != 1) return nullptr;
  CKelPath p(dsys.GetSys());
  if (p.Parse(path, 1) != 1) return nullptr;
  // The path and the key list both end when this function returns, so the record must not hold on
  // to either pointer. A setter that merely stored the pointer would leave WriteRecord reading
  // freed memory.
  rec->SetPath(&p);
  std::unique_ptr<CKelList> keys(Keys(dsys.GetSys(), cols));
  rec->SetKeys(keys.get());
  return rec;
}

uint32_t DictId(CKelDSys& dsys) {
  // The id starts at 0, so a lookup that finds no dictionary reads as 0. The first test calls this
  // twice before anything is stored and expects 0 both times, which shows that the lookup does not
  // create the dictionary.
  uint32_t id = 0;
  dsys.GetLpnDictionaryId(&id, 0);
  return id;
}

// Every DO record of the drawing, as "path key,key" texts.
std::vector<std::string> ScanDictionary(CKelDDatabase& db) {
  std::vector<std::string> seen;
  // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal form.
  // The loop below then runs even if the scan did not start.
  EXPECT_EQ(db.ScanLpnDictionary(), 1);
  while (CKelDRecord* r = db.NextScanItem()) {
    char name[256] = {};
    // Form 5 writes the path with its LPN in parentheses, the same text that Parse reads in
    // DORecord, so results can be compared with the literals the tests store.
    r->Path()->MakeName(name, sizeof name, 5);
    std::string text = name;
    // The first key is set off by a space and later ones by a comma: keys ID and NAME give
    // "ENV.CAT.SCH.TAB(L1) ID,NAME". A record without keys gives the bare path.
    for (int32_t i = 0; i < r->Keys()->Count(); ++i)
      text += (i ? "," : " ") + std::string(static_cast<CKelColDsc*>(r->Keys()->At(i))->GetName());
    seen.push_back(text);
  }
  db.EndScan();
  return seen;
}

TEST_F(LinksTest, DORecordsAreStoredInTheLpnDictionaryAndScannedBack) {
  Bind();
  EXPECT_EQ(DictId(DSys()), 0u);
  EXPECT_EQ(DSys().LpnRecordExists("L1"), 0);
  EXPECT_EQ(DictId(DSys()), 0u) << "asking creates nothing";
  EXPECT_EQ(ScanDictionary(DSys()), std::vector<std::string>{});
  EXPECT_EQ(Errors(), 0) << AllErrors();
  CKelDVM2DORecord* rec = DORecord(DSys(), "ENV.CAT.SCH.TAB(L1)", {{"ID", 4}, {"NAME", 1}});
  ASSERT_NE(rec, nullptr);
  // The answer is the object id of the stored record, or 0 when nothing was stored. The later
  // steps use this id to read the raw data and to rename or erase.
  const int id = DSys().WriteRecord(rec);
  ASSERT_NE(id, 0);
  EXPECT_NE(DictId(DSys()), 0u);
  EXPECT_EQ(DSys().LpnRecordExists("L1"), 1);
  const std::vector<std::string> stored = linkstest::Stored(Obj(static_cast<uint32_t>(id)), "RADIRURID2");
  // One item holds the path and each key column takes eight: its name, two more strings and five
  // integers. Two columns give 1 + 2 * 8 = 17.
  ASSERT_EQ(stored.size(), 17u);
  EXPECT_EQ(stored[0], "1000 ENV.CAT.SCH.TAB(L1)");
  EXPECT_EQ(stored[1], "1000 ID");
  // Storing the same name again answers the stored record unchanged.
  rec = DORecord(DSys(), "ENV.CAT.SCH.OTHER(L1)", {{"X", 4}});
  // The LPN name alone decides whether a record exists. This one has another table and another key
  // but the same L1, so the old id comes back and the stored data must still equal the first
  // reading.
  EXPECT_EQ(DSys().WriteRecord(rec), id);
  EXPECT_EQ(linkstest::Stored(Obj(static_cast<uint32_t>(id)), "RADIRURID2"), stored);
  rec = DORecord(DSys(), "ENV.CAT.SCH.TAB2(L2)", {{"K", 8}});
  const int id2 = DSys().WriteRecord(rec);
  ASSERT_NE(id2, 0);
  EXPECT_EQ(ScanDictionary(DSys()), (std::vector<std::string>{"ENV.CAT.SCH.TAB(L1) ID,NAME", "ENV.CAT.SCH.TAB2(L2) K"}));
  // Rename: the entry and the stored path follow.
  rec = DORecord(DSys(), "ENV.CAT.SCH.TAB2(L3)", {{"K", 8}});
  // The id selects the entry and the record supplies the new name. The object is kept, so the
  // answer is the same id under which L2 was stored.
  EXPECT_EQ(DSys().RenameLpnRecord(rec, static_cast<uint32_t>(id2)), id2);
  EXPECT_EQ(DSys().LpnRecordExists("L2"), 0);
  EXPECT_EQ(DSys().LpnRecordExists("L3"), 1);
  EXPECT_EQ(DSys().RenameLpnRecord(rec, 424242), 0);
  EXPECT_EQ(Errors(), 0) << "an id without an entry answers 0 quietly";
  // Erase.
  EXPECT_EQ(DSys().EraseLpnRecord("L1"), id);
  EXPECT_TRUE(Obj(static_cast<uint32_t>(id))->erased());
  EXPECT_EQ(DSys().EraseLpnRecord("L1"), 0);
  // FindError answers the position of the error in the list, or -1 when it is absent. Hence >= 0
  // means reported somewhere and == 0 means reported first.
  EXPECT_GE(Sys().FindError(6, 752), 0);
  EXPECT_GE(Sys().FindError(6, 736), 0);
  // These two errors are expected. Left in the list, they would fail the check at the end of the
  // test that no errors remain.
  Sys().ClearErrors();
  EXPECT_EQ(ScanDictionary(DSys()), (std::vector<std::string>{"ENV.CAT.SCH.TAB2(L3) K"}));
  // A record scan of one object reads it once.
  QdDbObject* open = nullptr;
  // ScanObject takes an object that is already open, and the test that opened it also closes it
  // once the scan has run dry.
  ASSERT_EQ(QdEmbedDrawing()->open(&open, static_cast<uint32_t>(id2), kQdForRead, false), kQdOk);
  EXPECT_EQ(DSys().ScanObject(open), 1);
  EXPECT_NE(DSys().NextScanItem(), nullptr);
  EXPECT_EQ(DSys().NextScanItem(), nullptr);
  open->close();
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

TEST_F(LinksTest, ARecordWhoseDataIsRefusedLeavesNoEntryBehind) {
  Bind();
  QdDbDatabase* db = QdEmbedDrawing();
  CKelDVM2DORecord* rec = DORecord(DSys(), "ENV.CAT.SCH.TAB(L1)", {{"ID", 4}});
  ASSERT_NE(DSys().WriteRecord(rec), 0);
  // A record whose data the host refuses (past its limit of extended data).
  rec = DORecord(DSys(), "ENV.CAT.SCH.TAB(L2)", {{"ID", 4}});
  // This is the record's own list, not a copy, so the columns appended below become part of what
  // WriteRecord tries to store.
  CKelList* keys = rec->Keys();
  // The names run from 32 characters ("C0" and 30 X) to 34, together 10 * 32 + 90 * 33 + 300 * 34
  // = 13490 characters, before the seven other items of each column are counted.
  for (int i = 0; i < 400; ++i) {
    auto* d = new CKelColDsc(&Sys());
    d->SetName(("C" + std::to_string(i) + std::string(30, 'X')).c_str());
    d->SetType(4);
    keys->Append(d);
  }
  EXPECT_EQ(DSys().WriteRecord(rec), 0);
  EXPECT_GE(Sys().FindError(6, 706), 0);
  EXPECT_GE(Sys().FindError(6, 734), 0);
  EXPECT_EQ(DSys().LpnRecordExists("L2"), 0);
  // Erased objects stay in the drawing's list, so they are skipped. A live LPN record without data
  // would mean that the failed write left its half-made object behind.
  for (QdDbObject* o : db->objects()) {
    if (o->erased() || !o->isDerivedFrom(KelLpnRecordClass())) continue;
    EXPECT_FALSE(linkstest::Stored(o, "RADIRURID2").empty()) << "a record without its DO record";
  }
  // Every later load reads the records without 6/708.
  Sys().ClearErrors();
  EXPECT_EQ(ScanDictionary(DSys()).size(), 1u);
  EXPECT_EQ(Sys().FindError(6, 708), -1);
}

TEST_F(LinksTest, LpnNamesOutsideAsciiAreStoredInHostTextAndFoundAgain) {
  ASSERT_NE(TavSetActiveCharSet("cp1252"), nullptr);
  Bind();
  // A name as the host hands it (typed as UTF-8 in a script: escaped).
  char* dbms = Sys().FromHostText("Z\\U+00DCRICH", nullptr, 0);
  ASSERT_NE(dbms, nullptr);
  const std::string name = dbms;
  // The converted text sits in a temporary buffer that has to be given back, so it is copied into
  // a string first. Reading dbms after this call would be wrong.
  Sys().ReleaseTempBuffer(&dbms);
  // A hex escape takes in every hex digit that follows it. It ends after DC here because R is not
  // one; a name going on with a letter from A to F would need the literal split.
  EXPECT_EQ(name, "Z\xDCRICH");
  CKelDVM2DORecord* rec = DORecord(DSys(), ("ENV.CAT.SCH.TAB(" + name + ")").c_str(), {{"ID", 4}});
  ASSERT_NE(rec, nullptr);
  const int id = DSys().WriteRecord(rec);
  ASSERT_NE(id, 0);
  auto* dict = static_cast<QdDbDictionary*>(Obj(DictId(DSys())));
  uint32_t found = 0;
  // The dictionary is asked directly, past DSys, to show that the entry is filed under the escaped
  // host text although the record was built with the one-byte cp1252 name.
  EXPECT_EQ(dict->get("Z\\U+00DCRICH", &found), kQdOk);
  EXPECT_EQ(found, static_cast<uint32_t>(id));
  EXPECT_EQ(linkstest::Stored(Obj(found), "RADIRURID2")[0], "1000 ENV.CAT.SCH.TAB(Z\\U+00DCRICH)");
  EXPECT_EQ(DSys().LpnRecordExists(name.c_str()), 1);
  EXPECT_EQ(ScanDictionary(DSys()), (std::vector<std::string>{"ENV.CAT.SCH.TAB(" + name + ") ID"}));
  // A stored name with a character cp1252 lacks cannot come back as a
  // cp1252 name: the record is reported, not read wrongly.
  CKelDVM2DORecord* other = DORecord(DSys(), "ENV.CAT.SCH.TAB(PLAIN)", {{"ID", 4}});
  const int plain = DSys().WriteRecord(other);
  ASSERT_NE(plain, 0);
  // The data is replaced behind the record's back, in the layout WriteRecord uses: the path, then
  // eight items for the one key. Only the LPN name inside the path differs, so a failure to read
  // it comes from that character.
  ASSERT_EQ(linkstest::SetXData(static_cast<uint32_t>(plain),
                                QdHostTable()->buildChain(1001, "RADIRURID2", 1000, "ENV.CAT.SCH.TAB(\\U+0141ODZ)",
                                                          1000, "ID", 1000, "", 1000, "", 1070, 4, 1070, 0, 1070, 0,
                                                          1070, 0, 1070, 1024, 0)),
            kQdOk);
  Sys().ClearErrors();
  // Two entries exist and one is unreadable. The scan still starts and goes on to hand out the
  // other.
  EXPECT_EQ(ScanDictionary(DSys()).size(), 1u);
  EXPECT_GE(Sys().FindError(6, 708), 0);
}

TEST_F(LinksTest, OlderLayoutRecordsAreReadWithTheirKeysKeptAcrossOnePath) {
  // Extended data can be attached only under a registered application name, so this has to come
  // before the first SetXData.
  ASSERT_EQ(QdEmbedDrawing()->registerApp("VORTKEL"), kQdOk);
  const uint32_t a = Make("MAKE Line start=0,0 end=1,1");
  const uint32_t b = Make("MAKE Line start=0,0 end=2,2");
  const uint32_t c = Make("MAKE Line start=0,0 end=3,3");
  const QdHostFuncs* h = QdHostTable();
  // The chain holds the path parts, a group of key names, a group of key values, the handle of the
  // holder and a flag. Flag 1 announces one more group of names, closed by -1; with flag 0 no
  // names follow.
  ASSERT_EQ(linkstest::SetXData(
                a, h->buildChain(1001, "VORTKEL", 1000, "ENV", 1000, "CAT", 1000, "SCH", 1002, "{", 1000, "KEY1",
                                 1000, "KEY2", 1000, "KEY3", 1002, "}", 1002, "{", 1000, "abc", 1071, 42, 1040, 2.5,
                                 1002, "}", 1000, linkstest::Handle(a).c_str(), 1070, 1, 1002, "{", 1000, "NAME1",
                                 1002, "}", 1070, -1, 0)),
            kQdOk);
  // Same path, other key names (kept from the first), names flag 0
  // without an end marker.
  ASSERT_EQ(linkstest::SetXData(b, h->buildChain(1001, "VORTKEL", 1000, "ENV", 1000, "CAT", 1000, "SCH", 1002, "{",
                                                 1000, "OTHER", 1002, "}", 1002, "{", 1000, "xy", 1071, 7, 1040,
                                                 0.5, 1002, "}", 1000, linkstest::Handle(b).c_str(), 1070, 0, 0)),
            kQdOk);
  // A handle that names nothing.
  ASSERT_EQ(linkstest::SetXData(c, h->buildChain(1001, "VORTKEL", 1000, "ENV", 1000, "CAT", 1000, "SCH", 1002, "{",
                                                 1000, "K", 1002, "}", 1002, "{", 1000, "q", 1002, "}", 1000,
                                                 "FFFFF", 1070, 0, 0)),
            kQdOk);
  Bind();
  CKelDEntity e(&Sys());
  ASSERT_EQ(e.Open(a), 1);
  auto* r = static_cast<CKelDVM1LinkRecord*>(e.ReadRecordAt(0));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->isA(), kKelDVM1LinkRecord);
  EXPECT_EQ(r->Path()->GetAttr(), CKelPath::kOlderForm);
  EXPECT_STREQ(r->Path()->Get(1), "ENV");
  CKelList* keys = r->Keys();
  ASSERT_EQ(keys->Count(), 3);
  // The older layout stores key names without types, so the types come from the group codes of the
  // values: 1000 gives 1, 1071 gives 4 and 1040 gives 7.
  EXPECT_EQ(static_cast<CKelColDsc*>(keys->At(0))->GetType(), 1);
  EXPECT_EQ(static_cast<CKelColDsc*>(keys->At(1))->GetType(), 4);
  EXPECT_EQ(static_cast<CKelColDsc*>(keys->At(2))->GetType(), 7);
  uint32_t id = 0;
  r->ObjectId(&id);
  EXPECT_EQ(id, a);
  ASSERT_NE(r->Names(), nullptr);
  EXPECT_STREQ(r->Names()->At(0), "NAME1");
  std::unique_ptr<CKelResBuf> values(r->Write());
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(values->Count(), 3);
  // The position in the list is set explicitly, since Type and the getters read the current item.
  values->Rewind();
  EXPECT_EQ(values->Type(), kQdRtString);
  EXPECT_STREQ(values->GetString(), "abc");
  values->Next();
  EXPECT_EQ(values->Type(), kQdRtLong);
  EXPECT_EQ(values->GetLong(), 42);
  values->Next();
  EXPECT_EQ(values->Type(), kQdRtReal);
  EXPECT_EQ(values->GetReal(), 2.5);
  EXPECT_EQ(e.ReadRecordAt(1), nullptr) << "one older record per entity";
  ASSERT_EQ(e.Open(b), 1);
  r = static_cast<CKelDVM1LinkRecord*>(e.ReadRecordAt(0));
  ASSERT_NE(r, nullptr);
  // Pointer equality is meant: records with the same path share one key list, and the first one
  // read fills it. The name OTHER on this entity is therefore ignored.
  EXPECT_EQ(r->Keys(), keys);
  ASSERT_EQ(keys->Count(), 3);
  EXPECT_STREQ(static_cast<CKelColDsc*>(keys->At(0))->GetName(), "KEY1");
  EXPECT_EQ(r->Names(), nullptr);
  EXPECT_EQ(Errors(), 0) << AllErrors();
  ASSERT_EQ(e.Open(c), 1);
  EXPECT_EQ(e.ReadRecordAt(0), nullptr);
  // The position is needed here, not just the presence, because the next check reads the handle
  // text attached to that very error.
  const int i = Sys().FindError(6, 702);
  ASSERT_GE(i, 0);
  EXPECT_EQ(keltest::ItemText(Sys(), i, 1032), "FFFFF");
  EXPECT_GE(Sys().FindError(6, 707), 0);
}

TEST_F(LinksTest, CarrierMeshesOfTheOlderReleaseAreReadAndErasedByTheBlockScan) {
  QdDbDatabase* db = QdEmbedDrawing();
  ASSERT_EQ(db->registerApp("VORTKEL"), kQdOk);
  const QdHostFuncs* h = QdHostTable();
  auto mesh = [&](int marker) {
    const uint32_t m = Make("MAKE PolyFaceMesh");
    EXPECT_EQ(linkstest::SetXData(m, h->buildChain(1001, "VORTKEL", 1070, marker, 0)), kQdOk);
    return m;
  };
  // Each vertex stores its own handle as the holder, which is why the block scan further down can
  // be checked against vertex ids.
  auto vertex = [&](uint32_t m, const char* key) {
    const uint32_t v = Make("MAKE Vertex in #" + linkstest::Handle(m) + " position=0,0");
    EXPECT_EQ(linkstest::SetXData(v, h->buildChain(1001, "VORTKEL", 1000, "ENV", 1000, "CAT", 1000, "SCH", 1002,
                                                   "{", 1000, "K", 1002, "}", 1002, "{", 1000, key, 1002, "}", 1000,
                                                   linkstest::Handle(v).c_str(), 1070, 0, 0)),
              kQdOk);
    return v;
  };
  const uint32_t one = mesh(1);
  // This vertex carries a well-formed record, so only the marker of its mesh can keep it from
  // being handed out.
  vertex(one, "never");
  const uint32_t two = mesh(2);
  const uint32_t v1 = vertex(two, "v1");
  const uint32_t v2 = vertex(two, "v2");
  Bind();
  {
    CKelDEntity e(&Sys());
    ASSERT_EQ(e.Open(one), 1);
    // The marker decides the type: 1 gives 5, 2 gives 6, and the marker 3 used later gives 0 with
    // an error.
    EXPECT_EQ(e.GetVM1MeshType(), 5);
    EXPECT_EQ(e.ReadRecordAt(0), nullptr);
    ASSERT_EQ(e.Open(two), 1);
    EXPECT_EQ(e.GetVM1MeshType(), 6);
  }
  QdDbObject* open = nullptr;
  ASSERT_EQ(db->open(&open, one, kQdForRead, false), kQdOk);
  EXPECT_EQ(DSys().ClassifyObject(open), 5);
  EXPECT_EQ(DSys().ScanObject(open), 1);
  EXPECT_EQ(DSys().NextScanItem(), nullptr) << "a marker-1 mesh yields nothing";
  open->close();
  ASSERT_EQ(DSys().ScanBlock(db->modelSpace()), 1);
  std::vector<uint32_t> holders;
  while (CKelDRecord* r = DSys().NextScanItem()) {
    uint32_t id = 0;
    r->ObjectId(&id);
    holders.push_back(id);
  }
  EXPECT_EQ(holders, (std::vector<uint32_t>{v1, v2}));
  // The meshes found are read from the running scan, so this must come before EndScan. The cast
  // holds because ScanBlock started the current scan.
  auto* scan = static_cast<CKelDBlockScan*>(DSys().CurrentScan());
  EXPECT_EQ(scan->Meshes(5)->Count(), 1);
  EXPECT_EQ(scan->Meshes(6)->Count(), 1);
  EXPECT_EQ(Errors(), 0) << AllErrors();
  DSys().EndScan();
  EXPECT_TRUE(Obj(one)->erased());
  EXPECT_TRUE(Obj(two)->erased());
  // A bad marker is reported; a mesh with an LPN dictionary in the drawing
  // gets the warning, and so does the third marker-2 mesh.
  const uint32_t bad = mesh(3);
  {
    CKelDEntity e(&Sys());
    ASSERT_EQ(e.Open(bad), 1);
    EXPECT_EQ(e.GetVM1MeshType(), 0);
    EXPECT_EQ(Sys().FindError(6, 757), 0);
    EXPECT_EQ(keltest::ItemText(Sys(), 0, 1032), linkstest::HandleItem(bad));
  }
  Sys().ClearErrors();
  mesh(2);
  mesh(2);
  mesh(2);
  ASSERT_EQ(DSys().ScanBlock(db->modelSpace()), 1);
  while (DSys().NextScanItem()) {
  }
  EXPECT_EQ(Sys().FindError(6, 757), 0) << "the third one";
  DSys().EndScan();
  Sys().ClearErrors();
  mesh(2);
  ASSERT_NE(DSys().WriteRecord(DORecord(DSys(), "ENV.CAT.SCH.TAB(L1)", {{"ID", 4}})), 0);
  ASSERT_EQ(DSys().ScanBlock(db->modelSpace()), 1);
  while (DSys().NextScanItem()) {
  }
  EXPECT_GE(Sys().FindError(6, 757), 0) << "a drawing with an LPN dictionary";
  DSys().EndScan();
  EXPECT_EQ(DSys().ScanBlock(db->layerId("0")), 0);
}

TEST_F(LinksTest, StartBlockWithALayerIsNotABlock) {
  Bind();
  QdDbDatabase* db = QdEmbedDrawing();
  // The scan is used directly instead of through DSys, and once more after its first refusal, so a
  // failed StartBlock must leave it fit for another call.
  CKelDBlockScan scan(&Sys(), &DSys());
  EXPECT_EQ(scan.StartBlock(db->layerId("0")), 0);
  ASSERT_EQ(Sys().FindError(6, 729), 0);
  EXPECT_NE(keltest::ItemText(Sys(), 0).find(Sys().Message(47, 5)), std::string::npos);
  // A refused close of the object that was no block is reported.
  Script({"!failclose #" + linkstest::Handle(db->layerId("0")) + " 80"});
  const std::string shown = keltest::Shown([&] { scan.StartBlock(db->layerId("0")); });
  EXPECT_NE(shown.find("Failed QdDbObject::close()"), std::string::npos) << shown;
}

// ---- a whole drawing --------------------------------------------------------

struct Loaded {
  std::vector<std::string> lpns;
  // A multiset keeps duplicates: a record handed out twice shows up as a second equal pair, which
  // a set would swallow.
  std::multiset<std::pair<uint32_t, int32_t>> links;  // holder, number
};

// What a drawing start does: the dictionary scan, then a block scan of
// each local block in hierarchy order.
Loaded LoadDrawing(CKelDSys& dsys) {
  Loaded l;
  l.lpns = ScanDictionary(dsys);
  // The list belongs to this function, which deletes it at the end. When it is null the loop does
  // not run and the delete does nothing.
  CKelDIdArray* blocks = dsys.GetLocalBlockIds();
  for (int32_t i = 0; blocks && i < blocks->Count(); ++i) {
    uint32_t block = 0;
    blocks->Get(&block, i);
    EXPECT_EQ(dsys.ScanBlock(block), 1);
    while (CKelDRecord* r = dsys.NextScanItem()) {
      uint32_t id = 0;
      r->ObjectId(&id);
      l.links.insert({id, r->Number()});
    }
    // Each block's scan is ended before the next one starts, since DSys is asked for items without
    // naming a scan.
    dsys.EndScan();
  }
  delete blocks;
  return l;
}

TEST_F(LinksTest, AWholeDrawingLoadHandsOutEveryRecordExactlyOnce) {
  // The layer starts unlocked so that the line on it can still be given its link. It is locked
  // just before saving, and the load has to read it in that state.
  Script({"LAYER NEW LOCKED"});
  NewBlock("INNER");
  const uint32_t innerLine = Make("MAKE Line in INNER start=0,0 end=1,1");
  NewBlock("OUTER");
  Make("MAKE AttributeDefinition in OUTER tag=T");
  const uint32_t outerCircle = Make("MAKE Circle in OUTER radius=2");
  Make("MAKE BlockReference in OUTER block=INNER position=0,0");
  const uint32_t modelLine = Make("MAKE Line start=0,0 end=5,5");
  const uint32_t insert = Make("MAKE BlockReference block=OUTER position=0,0");
  const uint32_t attr = Make("MAKE Attribute in #" + linkstest::Handle(insert) + " tag=T text=v");
  const uint32_t poly = Make("MAKE 2dPolyline");
  const uint32_t vtx = Make("MAKE Vertex in #" + linkstest::Handle(poly) + " position=1,1");
  const uint32_t paperLine = Make("MAKE Line in *Paper_Space start=0,0 end=1,1");
  const uint32_t lockedLine = Make("MAKE Line layer=LOCKED start=0,0 end=1,1");
  Bind();
  std::unique_ptr<CKelList> keys(Keys(&Sys(), {{"ID", 4}}));
  ASSERT_NE(DSys().WriteRecord(DORecord(DSys(), "ENV.CAT.SCH.TAB(L1)", {{"ID", 4}})), 0);
  ASSERT_NE(DSys().WriteRecord(DORecord(DSys(), "ENV.CAT.SCH.TAB(L2)", {{"ID", 4}})), 0);
  // Handles stand in for object ids because the drawing is saved and reopened before the
  // comparison: ids change with that, handles do not.
  std::multiset<std::pair<uint64_t, int32_t>> expected;  // holder handle, number
  int32_t key = 0;
  // The model line comes up three times, with keys 3, 4 and 11. This covers two links in a row on
  // one entity as well as a return to it after others were written. Odd keys go to L2 and even
  // ones to L1.
  for (uint32_t holder : {innerLine, outerCircle, modelLine, modelLine, insert, attr, poly, vtx, paperLine,
                          lockedLine, modelLine}) {
    ++key;
    const int32_t number = Link(DSys(), holder, key % 2 ? "L2" : "L1", keys.get(), Pack().Long(key).bytes);
    ASSERT_NE(number, 0);
    expected.insert({Obj(holder)->handle(), number});
  }
  uint32_t id = 0;
  // Records still held for the current entity have to reach the drawing before SAVE, or the file
  // would lack them.
  ASSERT_EQ(DSys().FlushEntity(&id), 1);
  EXPECT_EQ(Errors(), 0) << AllErrors();
  Script({"LAYER LOCK LOCKED"});
  const std::string file = TempFile("whole", ".kvd");
  Script({"SAVE " + file, "OPEN " + file});
  std::remove(file.c_str());
  // OPEN put another drawing in place, so the system object has to be bound again before anything
  // is loaded.
  Bind();
  const Loaded l = LoadDrawing(DSys());
  EXPECT_EQ(Errors(), 0) << AllErrors();
  EXPECT_EQ(l.lpns, (std::vector<std::string>{"ENV.CAT.SCH.TAB(L1) ID", "ENV.CAT.SCH.TAB(L2) ID"}));
  std::multiset<std::pair<uint64_t, int32_t>> loaded;
  for (const auto& [holder, number] : l.links) loaded.insert({Obj(holder)->handle(), number});
  EXPECT_EQ(loaded, expected);
  // Equality with the expected set would also hold if both contained the same pair twice. This
  // check adds that the numbers on one holder differ.
  for (const auto& link : loaded) EXPECT_EQ(loaded.count(link), 1u);
  // The load wrote nothing and left no object open.
  for (QdDbObject* o : QdEmbedDrawing()->objects()) {
    EXPECT_FALSE(o->openedForRead()) << QdHandleText(o->handle());
    EXPECT_FALSE(o->openedForWrite()) << QdHandleText(o->handle());
  }
}

}  // namespace
