// Tests of the drawing database: ids and handles, open modes, extended
// data, dictionaries, records, entity kinds, and the drawing file with its
// validation.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/core.h"
#include "host/include/qdhost.h"

namespace {

// Calls through H() go by the host's function table; calls on db or an object reach the classes
// directly. The tests use both to check one state from two sides.
const QdHostFuncs& H() { return *QdHostTable(); }

// Symbol tables are dictionaries too, so this serves them as well as the named-object dictionary.
// An id of another kind gives null, which the callers do not test for.
QdDbDictionary* Dict(QdDbDatabase& db, uint32_t id) { return dynamic_cast<QdDbDictionary*>(db.object(id)); }

// Adds `record` to the symbol table `table` under `name`: true with *id set
// when both the addition and the naming succeed.
bool AddNamed(QdDbDatabase& db, uint32_t table, QdDbObject* record, const char* name, uint32_t* id) {
  // The order matters: addObject gives the id that set() then names. If the addition fails, the
  // naming is skipped and *id is not to be used.
  return db.addObject(record, table, id) == kQdOk && Dict(db, table)->set(name, *id) == kQdOk;
}

// A line in model space, its id.
uint32_t AddLine(QdDbDatabase& db, const char* layer = "0") {
  // The layer is set before the line joins the database, so no open is needed to change it.
  QdDbEntity* e = QdNewEntity("Line");
  e->layer = layer;
  uint32_t id = 0;
  EXPECT_EQ(db.addObject(e, db.modelSpace(), &id), kQdOk);
  return id;
}

// Saves to text and loads that text again. Load returns an error text, empty on success, and the
// file name serves its messages. A failed load is already a test failure here, so callers may use
// the result without checking it.
std::unique_ptr<QdDbDatabase> Reload(const QdDbDatabase& db, std::string* error = nullptr) {
  std::unique_ptr<QdDbDatabase> r;
  std::string e = QdDbDatabase::Load(db.saveText(), "t.kvd", &r);
  if (error) *error = e;
  EXPECT_EQ(e, "");
  if (!r) r = std::make_unique<QdDbDatabase>();  // the checks then fail, without a crash
  return r;
}

TEST(HostDatabase, ANewDrawingHasItsTablesAndStandardRecords) {
  QdDbDatabase db;
  EXPECT_STREQ(db.object(db.blockTable())->className(), "QdDbBlockTable");
  EXPECT_STREQ(db.object(db.layerTable())->className(), "QdDbLayerTable");
  // The name differs in case from the *Model_Space that the file holds, so the lookup ignores
  // case; 0 would mean not found.
  EXPECT_NE(db.blockId("*MODEL_SPACE"), 0u);
  EXPECT_NE(db.blockId("*Paper_Space"), 0u);
  EXPECT_NE(db.layerId("0"), 0u);
  uint32_t id;
  EXPECT_EQ(Dict(db, db.textStyleTable())->get("Standard", &id), kQdOk);
  EXPECT_EQ(Dict(db, db.linetypeTable())->get("Continuous", &id), kQdOk);
  EXPECT_EQ(db.setting("clayer"), "0");
}

TEST(HostDatabase, IdsAreNeverReusedAndAStaleIdAnswers3) {
  // Declared outside the block so that it outlives the drawing, which is destroyed at the closing
  // brace.
  uint32_t old;
  {
    QdDbDatabase db;
    old = AddLine(db);
    QdDbObject* o;
    EXPECT_EQ(H().openById(&o, old, kQdForRead, false), kQdOk);
    // Closed before the drawing goes away, so no open is left on an object about to be destroyed.
    o->close();
  }
  QdDbObject* o = nullptr;
  // openById is given no database: ids are unique across the process, and one from a destroyed
  // drawing has to be recognised as such.
  EXPECT_EQ(H().openById(&o, old, kQdForRead, false), kQdNoSuchId);
  QdDbDatabase db2;
  // The second drawing first makes its own tables, yet the line's id must still lie above the old
  // one.
  EXPECT_GT(AddLine(db2), old);
  int32_t name[2];
  EXPECT_EQ(H().idToEntityName(old, name), kQdNoSuchId);
  EXPECT_EQ(H().openById(nullptr, old, kQdForRead, false), kQdError);
}

// A handle belongs to one drawing and is stored in its file, while an id lasts for one run. The
// test erases the line with the newest handle and reloads: if the next handle were worked out from
// the objects still present, the erased one would be given out again.
TEST(HostDatabase, HandlesAreNeverReusedInADrawingAndTheSeedIsSaved) {
  QdDbDatabase db;
  uint32_t a = AddLine(db);
  uint64_t ha = db.object(a)->handle();
  QdDbObject* o;
  ASSERT_EQ(db.open(&o, a, kQdForWrite, false), kQdOk);
  o->setErased(true);
  o->close();
  auto r = Reload(db);
  // The seed is the first handle not yet given out; saving it is what keeps the erased line's
  // handle retired.
  EXPECT_EQ(r->handleSeed(), db.handleSeed());
  EXPECT_EQ(r->idOfHandle(ha), 0u);  // erased objects are not written
  // Added to the reloaded drawing, so its handle comes from the restored seed.
  uint32_t b = AddLine(*r);
  EXPECT_GT(r->object(b)->handle(), ha);
  uint32_t id;
  EXPECT_EQ(H().handleToId(r.get(), QdHandleText(r->object(b)->handle()).c_str(), &id), kQdOk);
  EXPECT_EQ(id, b);
  EXPECT_EQ(H().handleToId(r.get(), QdHandleText(ha).c_str(), &id), kQdNoSuchId);
  // Text that is not a hexadecimal number names no object and gets the same answer as an unused
  // handle; a null drawing is a plain error.
  EXPECT_EQ(H().handleToId(r.get(), "zz", &id), kQdNoSuchId);
  EXPECT_EQ(H().handleToId(nullptr, "1", &id), kQdError);
}

TEST(HostDatabase, OpenModes) {
  QdDbDatabase db;
  uint32_t lay;
  {
    auto* rec = new QdDbLayerRecord;
    ASSERT_TRUE(AddNamed(db, db.layerTable(), rec, "L", &lay));
    // The record can still be changed through rec after the addition, because the database holds
    // that very object.
    rec->setLocked(true);
  }
  // Adding a line to the locked layer succeeds; the lock shows when such a line is opened for
  // write.
  uint32_t line = AddLine(db), onLocked = AddLine(db, "L"), erased = AddLine(db);
  QdDbObject* o;
  ASSERT_EQ(db.open(&o, erased, kQdForWrite, false), kQdOk);
  o->setErased(true);
  o->close();
  // A case opens the object in the `first` mode, unless that is -1, and then tries `mode` on top
  // of it; `expected` is the answer to the second open.
  struct Case {
    const char* what;
    uint32_t id;
    int first;  // -1: nothing open first
    int mode;
    bool erasedFlag;
    int32_t expected;
  } cases[] = {
      {"read while open for write", line, kQdForWrite, kQdForRead, false, kQdOpenForWrite},
      {"write while open for write", line, kQdForWrite, kQdForWrite, false, kQdOpenForWrite},
      {"write while read elsewhere", line, kQdForRead, kQdForWrite, false, kQdOpenForRead},
      {"read while read", line, kQdForRead, kQdForRead, false, kQdOk},
      {"notify while open for write", line, kQdForWrite, kQdForNotify, false, kQdOk},
      {"erased without the flag", erased, -1, kQdForRead, false, kQdWasErased},
      {"erased with the flag", erased, -1, kQdForRead, true, kQdOk},
      {"write on a locked layer", onLocked, -1, kQdForWrite, false, kQdLockedLayer},
      {"read on a locked layer", onLocked, -1, kQdForRead, false, kQdOk},
      {"no such id", 0xFFFFFFF0u, -1, kQdForRead, false, kQdNoSuchId},
  };
  // Each case closes what it opened. An open left behind would change the answer for the cases
  // after it, as most of them share one line.
  for (const Case& c : cases) {
    QdDbObject* first = nullptr;
    if (c.first >= 0) {
      ASSERT_EQ(db.open(&first, c.id, c.first, false), kQdOk) << c.what;
    }
    QdDbObject* second = nullptr;
    EXPECT_EQ(H().openById(&second, c.id, c.mode, c.erasedFlag), c.expected) << c.what;
    // A refused open gives nothing to close, so the second close depends on the expected status.
    if (c.expected == kQdOk) {
      EXPECT_EQ(second->close(), kQdOk) << c.what;
    }
    if (first) {
      EXPECT_EQ(first->close(), kQdOk) << c.what;
    }
  }
  // 255 readers, then 84.
  for (int i = 0; i < 255; ++i) ASSERT_EQ(db.open(&o, line, kQdForRead, false), kQdOk);
  // The 256th reader is refused. The closes below go through o, so the refused open must leave it
  // pointing at the line.
  EXPECT_EQ(db.open(&o, line, kQdForRead, false), kQdTooManyReaders);
  // All readers share one object, and each close ends one reading; after 255 of them the next has
  // nothing left to end.
  for (int i = 0; i < 255; ++i) ASSERT_EQ(o->close(), kQdOk);
  EXPECT_EQ(o->close(), kQdError);  // not open
  // A read-only drawing refuses writes.
  db.setReadOnly(true);
  EXPECT_EQ(db.open(&o, line, kQdForWrite, false), kQdReadOnlyDatabase);
  // Writing is allowed again before the last check, which then depends on the kind of object
  // alone.
  db.setReadOnly(false);
  // Entities only through openEntityById.
  EXPECT_EQ(H().openEntityById(&o, db.layerTable(), kQdForRead, false), kQdNotAnEntity);
}

// a and b are two readings of one line. The upgrade is refused while the other lasts, but that
// refusal does not end a's own reading, so it can be tried again once b is closed.
TEST(HostDatabase, ReopenForWriteUpgradesTheOnlyReader) {
  QdDbDatabase db;
  uint32_t line = AddLine(db);
  QdDbObject *a, *b;
  ASSERT_EQ(db.open(&a, line, kQdForRead, false), kQdOk);
  ASSERT_EQ(db.open(&b, line, kQdForRead, false), kQdOk);
  EXPECT_EQ(a->reopenForWrite(), kQdOpenForRead);
  b->close();
  EXPECT_EQ(a->reopenForWrite(), kQdOk);
  EXPECT_TRUE(a->openedForWrite());
  // The upgrade turns the reading into a writing; it does not hold both, so one close ends it.
  EXPECT_FALSE(a->openedForRead());
  a->close();
  EXPECT_FALSE(a->openedForWrite());
  // There is no reading left to upgrade, so this is an error and not a fresh open.
  EXPECT_EQ(a->reopenForWrite(), kQdError);
}

// Builds the shortest useful extended data: the start mark, an application name and one string.
// The chain belongs to the caller, who has to release it.
QdResBuf* Xd(const char* app, const char* text) {
  return H().buildChain(kQdXdStart, kQdXdApp, app, kQdXdString, text, 0);
}

TEST(HostDatabase, ExtendedDataPerApplication) {
  QdDbDatabase db;
  uint32_t line = AddLine(db);
  QdDbObject* o;
  ASSERT_EQ(db.open(&o, line, kQdForWrite, false), kQdOk);
  QdResBuf* c = Xd("APP1", "one");
  // The application must be registered in the drawing before data under its name is accepted.
  EXPECT_EQ(o->setExtendedData(c), kQdAppNotRegistered);
  H().releaseChain(c);
  ASSERT_EQ(db.registerApp("APP1"), kQdOk);
  ASSERT_EQ(db.registerApp("APP2"), kQdOk);
  ASSERT_EQ(db.registerApp("app1"), kQdOk);  // already there
  c = Xd("APP1", "one");
  // The object takes a copy: the chain is released at once, and the data is still read back
  // further down.
  EXPECT_EQ(o->setExtendedData(c), kQdOk);
  H().releaseChain(c);
  c = Xd("APP2", "two");
  EXPECT_EQ(o->setExtendedData(c), kQdOk);
  H().releaseChain(c);
  c = Xd("APP1", "uno");  // replaces APP1's only
  EXPECT_EQ(o->setExtendedData(c), kQdOk);
  H().releaseChain(c);
  // Null asks for the data of all applications. The answer is a new chain that the caller
  // releases.
  QdResBuf* all = o->extendedData(nullptr);
  ASSERT_NE(all, nullptr);
  std::string seen;
  // Writes each element as its code and string. The start mark has no string and is written as its
  // bare code; the other elements here must all hold strings, since v.str is read without a check.
  for (QdResBuf* e = all; e; e = e->next)
    seen += std::to_string(e->type) + (e->type == kQdXdStart ? "" : std::string(":") + e->v.str) + " ";
  // One start mark stands before both applications, and APP1 keeps its first place although its
  // data was replaced last.
  EXPECT_EQ(seen, "-3 1001:APP1 1000:uno 1001:APP2 1000:two ");
  H().releaseChain(all);
  // The application is found in any case, but the chain has the registered spelling. It holds the
  // start mark, the name and one string, and then ends.
  QdResBuf* one = o->extendedData("app2");
  ASSERT_NE(one, nullptr);
  EXPECT_STREQ(one->next->v.str, "APP2");
  EXPECT_EQ(one->next->next->next, nullptr);
  H().releaseChain(one);
  EXPECT_EQ(o->extendedData("NONE"), nullptr);

  // These chains are well formed for buildChain, which does not judge extended data;
  // setExtendedData has to refuse them. Each row owns its chain until the loop releases it.
  struct {
    const char* what;
    QdResBuf* chain;
    int32_t expected;
  } bad[] = {
      {"item before an application", H().buildChain(kQdXdStart, kQdXdString, "x", 0), kQdBadExtendedData},
      {"code outside extended data", H().buildChain(kQdXdApp, "APP1", kQdRtShort, 1, 0), kQdBadExtendedData},
      {"unbalanced brace", H().buildChain(kQdXdApp, "APP1", kQdXdControl, "{", 0), kQdBadExtendedData},
      {"closing brace first", H().buildChain(kQdXdApp, "APP1", kQdXdControl, "}", 0), kQdBadExtendedData},
      {"binary over 127 bytes", H().buildChain(kQdXdApp, "APP1", kQdXdBinary, 128, std::string(128, 'b').data(), 0),
       kQdBadExtendedData},
      {"unregistered second application",
       H().buildChain(kQdXdApp, "APP1", kQdXdString, "a", kQdXdApp, "NOPE", kQdXdString, "b", 0),
       kQdAppNotRegistered},
  };
  for (auto& b : bad) {
    ASSERT_NE(b.chain, nullptr) << b.what;
    EXPECT_EQ(o->setExtendedData(b.chain), b.expected) << b.what;
    H().releaseChain(b.chain);
  }
  // Over 16383 bytes in all: refused, the old data kept.
  std::string big(4000, 'x');
  // Five strings of 4000 bytes make 20000, above the limit of 16383, while no single string
  // exceeds it.
  c = H().buildChain(kQdXdApp, "APP2", kQdXdString, big.c_str(), kQdXdString, big.c_str(), kQdXdString, big.c_str(),
                     kQdXdString, big.c_str(), kQdXdString, big.c_str(), 0);
  EXPECT_EQ(o->setExtendedData(c), kQdExtendedDataTooBig);
  H().releaseChain(c);
  one = o->extendedData("APP2");
  // The refusal came before anything was changed, so APP2 still has its old string.
  EXPECT_STREQ(one->next->next->v.str, "two");
  H().releaseChain(one);
  // An application with no items loses its data.
  c = H().buildChain(kQdXdApp, "APP2", 0);
  // A name with nothing after it clears that application's data. A null chain, tested next, is bad
  // data and does not mean clear.
  EXPECT_EQ(o->setExtendedData(c), kQdOk);
  H().releaseChain(c);
  EXPECT_EQ(o->extendedData("APP2"), nullptr);
  EXPECT_EQ(o->setExtendedData(nullptr), kQdBadExtendedData);
  o->close();
}

TEST(HostDatabase, ExtendedDataChangesOnlyUnderAWriteOpen) {
  QdDbDatabase db;
  ASSERT_EQ(db.registerApp("APP1"), kQdOk);
  uint32_t line = AddLine(db);
  // object() gives the pointer without opening anything, which is how the first attempt gets an
  // object that is not open.
  QdDbObject* o = db.object(line);
  QdResBuf* c = Xd("APP1", "one");
  EXPECT_EQ(o->setExtendedData(c), kQdError);  // not open
  ASSERT_EQ(db.open(&o, line, kQdForRead, false), kQdOk);
  EXPECT_EQ(o->setExtendedData(c), kQdError);  // open for read
  o->close();
  ASSERT_EQ(db.open(&o, line, kQdForNotify, false), kQdOk);
  EXPECT_EQ(o->setExtendedData(c), kQdError);  // open for notify
  o->close();
  // None of the three refused attempts may have left data behind.
  EXPECT_EQ(o->extendedData(nullptr), nullptr);
  ASSERT_EQ(db.open(&o, line, kQdForWrite, false), kQdOk);
  // The same chain is accepted now, so the earlier refusals were due to the open mode and not to
  // the data.
  EXPECT_EQ(o->setExtendedData(c), kQdOk);
  o->close();
  H().releaseChain(c);
}

// Being owned by the dictionary and being named in it are separate: addObject does the first and
// set() the second. So b is already owned when its first name is refused, and it can take another.
TEST(HostDatabase, NamedObjectDictionary) {
  QdDbDatabase db;
  QdDbDictionary* nod = Dict(db, db.namedObjectDictionary());
  uint32_t a, b;
  ASSERT_EQ(db.addObject(new QdDbDictionary, db.namedObjectDictionary(), &a), kQdOk);
  ASSERT_EQ(db.addObject(new QdDbDictionary, db.namedObjectDictionary(), &b), kQdOk);
  EXPECT_EQ(nod->set("KEL", a), kQdOk);
  // Keys are compared without regard to case, so kel collides with KEL.
  EXPECT_EQ(nod->set("kel", b), kQdDuplicateKey);
  EXPECT_EQ(nod->set("OTHER", b), kQdOk);
  uint32_t got;
  EXPECT_EQ(nod->get("Kel", &got), kQdOk);
  EXPECT_EQ(got, a);
  EXPECT_EQ(nod->get("NONE", &got), kQdKeyNotFound);
  // A rename onto a name in use is refused and leaves the entry as it was; the next rename still
  // finds KEL.
  EXPECT_EQ(nod->rename("KEL", "OTHER"), kQdDuplicateKey);
  EXPECT_EQ(nod->rename("KEL", "AKEL"), kQdOk);
  EXPECT_STREQ(nod->nameOf(a), "AKEL");
  // The table exists in the drawing but has no entry here, and the answer is null, not an empty
  // text.
  EXPECT_EQ(nod->nameOf(db.layerTable()), nullptr);
  auto e = nod->entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].first, "AKEL");
  EXPECT_EQ(e[1].first, "OTHER");
  QdDbDatabase other;
  uint32_t foreign;
  ASSERT_EQ(other.addObject(new QdDbDictionary, other.namedObjectDictionary(), &foreign), kQdOk);
  // The id is valid in this process, so finding the object is not enough: it must also belong to
  // the same drawing.
  EXPECT_EQ(nod->set("FOREIGN", foreign), kQdError);  // an object of another drawing
  EXPECT_EQ(nod->remove("OTHER"), kQdOk);
  EXPECT_EQ(nod->remove("OTHER"), kQdKeyNotFound);
  auto r = Reload(db);
  // One entry was removed and the renamed one is left, and the file must show just that.
  EXPECT_EQ(Dict(*r, r->namedObjectDictionary())->entries().size(), 1u);
}

TEST(HostDatabase, EveryEntityKindKeepsItsPropertiesThroughAFile) {
  QdDbDatabase db;
  for (const std::string& kind : QdEntityKinds()) {
    QdDbEntity* e = QdNewEntity(kind);
    ASSERT_NE(e, nullptr) << kind;
    // Numbers the properties from 1 and makes their values differ, so two fields swapped in the
    // file would mostly show.
    int n = 1;
    for (auto& p : e->properties()) {
      // Mixes a fraction, a negative and a tiny value. For the first property this is (1.5, -1,
      // 1e-7), which has to survive the text form.
      double pt[3] = {n + 0.5, -n * 1.0, 1e-7 * n};
      switch (p.type) {
        case QdDbEntity::PropType::kReal: EXPECT_TRUE(e->setReal(p.name, n * 0.25)); break;
        case QdDbEntity::PropType::kPoint: EXPECT_TRUE(e->setPoint(p.name, pt)); break;
        // Keeps to 0 and 1, since some integer properties accept a narrow range and refuse the
        // rest.
        case QdDbEntity::PropType::kInt: EXPECT_TRUE(e->setInt(p.name, n % 2)); break;
        case QdDbEntity::PropType::kString:
          // A block name must exist or the file would not load. The other strings hold a quote, a
          // backslash, a control byte and a byte above 127, the ones that need escaping.
          EXPECT_TRUE(e->setString(p.name, std::string(p.name) == "block" ? "*Paper_Space" : "v\"\\\x01\xFF"));
          break;
      }
      ++n;
    }
    e->colour = 3;
    // These kinds live under another entity and not directly in a block: an attribute under a
    // block reference, the others under a polyline.
    if (kind == "Attribute" || kind == "Vertex" || kind == "FaceRecord" || kind == "SequenceEnd") {
      QdDbEntity* parent = QdNewEntity(kind == "Attribute" ? "BlockReference" : "2dPolyline");
      // The parent sits in model space, so it refers to paper space; a reference to model space
      // would make that block insert itself, which loading refuses.
      if (kind == "Attribute") parent->setString("block", "*Paper_Space");
      uint32_t pid;
      db.addObject(parent, db.modelSpace(), &pid);
      ASSERT_EQ(db.addObject(e, pid, nullptr), kQdOk);
    } else {
      ASSERT_EQ(db.addObject(e, db.modelSpace(), nullptr), kQdOk) << kind;
    }
  }
  std::string first = db.saveText();
  auto r = Reload(db);
  // Comparing the second saving with the first covers all fields at once, without naming them.
  EXPECT_EQ(r->saveText(), first);
  for (const std::string& kind : QdEntityKinds())
    EXPECT_NE(first.find(" QdDb" + kind + " owner"), std::string::npos) << kind;
  // In the file the quote and the backslash each get a backslash before them, and the two bytes
  // appear as \x01 and \xFF.
  EXPECT_NE(first.find("\"v\\\"\\\\\\x01\\xFF\""), std::string::npos);
}

TEST(HostDatabase, PropertiesRefuseValuesOutOfTheirRange) {
  // The entity is not added to a drawing, so the test owns it and has to delete it.
  std::unique_ptr<QdDbEntity> t(QdNewEntity("Text"));
  // Shows both sides of a limit: 5 is accepted and 6 is not. Further down, 1e999 overflows a
  // double, a point takes two coordinates but not one or four, and a colour of 257 is too high.
  EXPECT_TRUE(t->setFromText("horizontal", "5"));
  EXPECT_FALSE(t->setFromText("horizontal", "6"));
  EXPECT_FALSE(t->setFromText("vertical", "4"));
  EXPECT_FALSE(t->setFromText("height", "1e999"));
  EXPECT_FALSE(t->setFromText("nosuch", "1"));
  EXPECT_TRUE(t->setFromText("position", "1,2"));
  EXPECT_FALSE(t->setFromText("position", "1"));
  EXPECT_FALSE(t->setFromText("position", "1,2,3,4"));
  EXPECT_FALSE(t->setFromText("colour", "257"));
}

TEST(HostDatabase, AlignedTextOfHeightZeroSpansItsPoints) {
  QdDbText t;
  t.setFromText("position", "0,0");
  t.setFromText("alignment", "8,0");
  t.setString("text", "Z\\U+00FCrich");  // six characters
  t.setInt("horizontal", 3);
  // The distance between the points is 8 and the text has six characters, as the escape counts for
  // one. With a width factor of 0.8 the height is 8 / 4.8, about 1.67.
  EXPECT_DOUBLE_EQ(t.height(), 8 / (0.8 * 6));
  t.setReal("height", 2.5);
  // A height that is set wins over the computed one.
  EXPECT_DOUBLE_EQ(t.height(), 2.5);
  t.setReal("height", 0);
  // Without this alignment the two points play no part, and a height of zero is answered as it
  // stands.
  t.setInt("horizontal", 0);
  EXPECT_DOUBLE_EQ(t.height(), 0);
}

// The subentities follow one another in the order they were added under their owner: first vertex,
// second vertex, sequence end, then 0.
TEST(HostDatabase, SubentitiesAnswerTheirFollowingOne) {
  QdDbDatabase db;
  QdDbEntity* pl = QdNewEntity("2dPolyline");
  uint32_t p, v1, v2, end;
  db.addObject(pl, db.modelSpace(), &p);
  db.addObject(QdNewEntity("Vertex"), p, &v1);
  db.addObject(QdNewEntity("Vertex"), p, &v2);
  db.addObject(QdNewEntity("SequenceEnd"), p, &end);
  auto* e1 = dynamic_cast<QdDbEntity*>(db.object(v1));
  EXPECT_EQ(e1->followingId(), v2);
  EXPECT_EQ(dynamic_cast<QdDbEntity*>(db.object(v2))->followingId(), end);
  EXPECT_EQ(dynamic_cast<QdDbEntity*>(db.object(end))->followingId(), 0u);
  // The polyline answers 0 although it has subentities: the chain runs among them and does not
  // start from their owner.
  EXPECT_EQ(pl->followingId(), 0u);
}

TEST(HostDatabase, BlockRecordsAndReferences) {
  QdDbDatabase db;
  uint32_t b;
  auto* rec = new QdDbBlockRecord;
  ASSERT_TRUE(AddNamed(db, db.blockTable(), rec, "x|door", &b));
  // Follows from the bar in the name. isReference() is a different question and turns true once a
  // path is set.
  EXPECT_TRUE(rec->isFromReference());
  EXPECT_FALSE(rec->isReference());
  rec->setReferencePath("/tmp/x.kvd");
  EXPECT_TRUE(rec->isReference());
  uint32_t begin, l1, l2, endId;
  rec->append(QdNewEntity("BlockBegin"), &begin);
  rec->append(QdNewEntity("Line"), &l1);
  rec->append(QdNewEntity("Line"), &l2);
  rec->append(QdNewEntity("BlockEnd"), &endId);
  // The block's begin mark is passed over, so the first line is the answer.
  EXPECT_EQ(rec->firstEntity(), l1);
  QdDbObject* o;
  db.open(&o, l1, kQdForWrite, false);
  o->setErased(true);
  o->close();
  EXPECT_EQ(rec->firstEntity(), l2);
  // Four were appended and one is erased. The begin and end marks are counted here, although
  // firstEntity() skips the begin mark.
  EXPECT_EQ(rec->entities().size(), 3u);
  EXPECT_EQ(rec->name(), "x|door");
  auto r = Reload(db);
  auto* back = dynamic_cast<QdDbBlockRecord*>(r->object(r->blockId("x|door")));
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->referencePath(), "/tmp/x.kvd");
  EXPECT_EQ(back->entities().size(), 3u);
}

TEST(HostDrawingFile, SaveAndReopenGiveTheSameBytes) {
  QdDbDatabase db;
  db.registerApp("KEL");
  uint32_t line = AddLine(db);
  QdDbObject* o;
  db.open(&o, line, kQdForWrite, false);
  // Values that a careless number format would lose: a third needs all its digits, 2e300 a large
  // exponent, and the last one the sign of its zero.
  double pt[3] = {1.0 / 3, 2e300, -0.0};
  // The binary holds a zero, a high byte, a newline and a quote, so its length must be carried
  // along. The short and the long stand at the end of their ranges.
  QdResBuf* c = H().buildChain(kQdXdApp, "KEL", kQdXdControl, "{", kQdXdString, "Z\\U+00FCrich", kQdXdBinary, 4,
                               "\x00\xFF\n\"", kQdXdPoint, pt, kQdXdReal, 0.1, kQdXdShort, -32768, kQdXdLong,
                               2147483647, kQdXdControl, "}", 0);
  ASSERT_EQ(o->setExtendedData(c), kQdOk);
  H().releaseChain(c);
  o->close();
  db.setSetting("clayer", "0");
  std::string text = db.saveText();
  auto r = Reload(db);
  EXPECT_EQ(r->saveText(), text);
  // Ids change with each load, so the line is found again by its handle.
  QdDbObject* back = r->object(r->idOfHandle(db.object(line)->handle()));
  QdResBuf* x = back->extendedData("KEL");
  ASSERT_NE(x, nullptr);
  // Four steps from the start mark: the application, the brace, the string, then the binary. The
  // chain set above had no start mark, but the answer begins with one.
  QdResBuf* bin = x->next->next->next->next;
  ASSERT_EQ(bin->type, kQdXdBinary);
  EXPECT_EQ(std::string(bin->v.bin.data, 4), std::string("\x00\xFF\n\"", 4));
  // Compared exactly, with no tolerance: the file must give back the same double.
  EXPECT_EQ(bin->next->v.point[0], 1.0 / 3);
  H().releaseChain(x);
}

// A valid file to damage: the tables of a new drawing, a registered
// application and one line with extended data.
std::string ValidFile() {
  // The damage below is done by text replacement and names handles of this drawing, such as the
  // line under owner 7. Another object here, or in a new drawing's tables, would shift them.
  QdDbDatabase db;
  db.registerApp("KEL");
  uint32_t line = AddLine(db);
  QdDbObject* o;
  db.open(&o, line, kQdForWrite, false);
  QdResBuf* c = H().buildChain(kQdXdApp, "KEL", kQdXdString, "a", kQdXdShort, 1, 0);
  o->setExtendedData(c);
  H().releaseChain(c);
  o->close();
  return db.saveText();
}

// Replaces the first match only. A missing `from` fails the test, because the file would otherwise
// stay valid and the case would examine no damage.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  size_t p = s.find(from);
  EXPECT_NE(p, std::string::npos) << from;
  if (p != std::string::npos) s.replace(p, from.size(), to);
  return s;
}

TEST(HostDrawingFile, DamagedFilesAreRefusedWithTheirLineAndLoadNothing) {
  std::string v = ValidFile();
  {
    // The undamaged text has to load first; without that, a refusal below would prove nothing
    // about the damage.
    std::unique_ptr<QdDbDatabase> ok;
    ASSERT_EQ(QdDbDatabase::Load(v, "d.kvd", &ok), "");
  }
  // Each row makes one fault. The binary of 256 hex digits is 128 bytes, one too many; 40000 does
  // not fit 16 bits; seed D equals the highest handle, which must lie below it; and cutting four
  // characters removes the final end line.
  struct {
    const char* what;
    std::string text;
    // A part of the expected message. An empty one matches any text, so those rows check just that
    // loading fails with a file name and a line.
    std::string message;
  } cases[] = {
      {"bad header", Replace(v, "korv-drawing 1", "korv-drawing 2"), "line 1: bad header"},
      {"bad seed", Replace(v, "handseed ", "handseed x"), "line 2: bad handseed"},
      {"handle twice", Replace(v, "object 2 ", "object 1 "), "line 9: handle twice"},
      {"handle at the seed", Replace(v, "handseed E", "handseed D"), "handle not below the seed"},
      {"handle of 17 digits", Replace(v, "object 1 ", "object 00000000000000001 "), "line 8: bad handle"},
      {"unknown owner", Replace(v, "owner 7", "owner 99"), "unknown owner"},
      {"owner cycle", Replace(Replace(v, "object 2 QdDbBlockTable owner 0", "object 2 QdDbBlockTable owner 7"),
                              "object 7 QdDbBlockRecord owner 2", "object 7 QdDbBlockRecord owner 2"),
       "owner cycle"},
      {"bad extended-data code", Replace(v, "    1070 1", "    1071 1\n    1099 1"), "bad extended-data code"},
      {"1004 over 127 bytes", Replace(v, "    1070 1", "    1004 " + std::string(256, 'A')), "1004 over 127 bytes"},
      {"unterminated string", Replace(v, "    1000 \"a\"", "    1000 \"a"), "bad string"},
      {"number overflow", Replace(v, "    1070 1", "    1070 40000"), "number out of range"},
      {"real overflow", Replace(v, "colour 256", "colour 256\n  start 1e999 0 0"), "bad field"},
      {"truncation", v.substr(0, v.size() - 4), "missing end"},
      {"cut inside a line", v.substr(0, v.size() / 2), ""},
      {"application not registered", Replace(v, "extended-data \"KEL\"", "extended-data \"NOPE\""),
       "application not registered"},
      {"unknown setting", Replace(v, "setting clayer", "setting nosuch"), "line 5: unknown setting"},
      {"text after end", v + "x\n", "text after end"},
      {"unprintable byte", Replace(v, "\"0\"", "\"\t\""), "unprintable byte"},
      {"field outside an object", Replace(v, "object 1 QdDbDictionary owner 0\n", ""), ""},
      {"entity outside a block", Replace(v, "QdDbLine owner 7", "QdDbLine owner 3"), "entity outside a block"},
      {"bad colour", Replace(v, "colour 256", "colour 999"), "bad field colour"},
      {"missing field", Replace(v, "  colour 256\n", ""), "bad field colour"},
      {"unknown field", Replace(v, "  colour 256\n", "  colour 256\n  wings 2\n"), "bad field wings"},
      {"entry to a missing handle", Replace(v, "entry \"0\" 9", "entry \"0\" 99"), "bad field entry"},
      {"no model space", Replace(v, "\"*Model_Space\"", "\"*Other\""), "no *Model_Space"},
      {"empty", "", "line 1: bad header"},
  };
  for (auto& c : cases) {
    std::unique_ptr<QdDbDatabase> db;
    std::string e = QdDbDatabase::Load(c.text, "d.kvd", &db);
    // rfind with position 0 looks at the start of the text alone, so this checks that the message
    // begins with the file name.
    EXPECT_EQ(e.rfind("drawing d.kvd line ", 0), 0u) << c.what << ": " << e;
    EXPECT_NE(e.find(c.message), std::string::npos) << c.what << ": " << e;
    // The result is handed over on success only, so a refused file leaves no half-loaded drawing.
    EXPECT_EQ(db, nullptr) << c.what;
  }
}

// A holds a reference to B and B one to A. The database accepts both when they are added; it is
// the load that follows the references and refuses the ring.
TEST(HostDrawingFile, BlocksThatInsertThemselvesAreRefused) {
  QdDbDatabase db;
  uint32_t a, b;
  ASSERT_TRUE(AddNamed(db, db.blockTable(), new QdDbBlockRecord, "A", &a));
  ASSERT_TRUE(AddNamed(db, db.blockTable(), new QdDbBlockRecord, "B", &b));
  QdDbEntity* ia = QdNewEntity("BlockReference");
  ia->setString("block", "B");
  db.addObject(ia, a, nullptr);
  QdDbEntity* ib = QdNewEntity("BlockReference");
  ib->setString("block", "A");
  db.addObject(ib, b, nullptr);
  std::unique_ptr<QdDbDatabase> r;
  std::string e = QdDbDatabase::Load(db.saveText(), "c.kvd", &r);
  EXPECT_NE(e.find("block inserts itself"), std::string::npos) << e;
  EXPECT_EQ(r, nullptr);
  // Sends B's reference to a block that does not exist. That breaks the ring, so the load now
  // fails for the unknown name.
  std::string text = Replace(db.saveText(), "block \"A\"", "block \"NOPE\"");
  e = QdDbDatabase::Load(text, "c.kvd", &r);
  EXPECT_NE(e.find("unknown block"), std::string::npos) << e;
}

TEST(HostDrawingFile, UnknownClassObjectsAreWrittenBackUnchanged) {
  std::string v = ValidFile();
  // Puts an object of a class the host does not know before the closing end line, with a string,
  // numbers and extended data of its own.
  std::string withModule = Replace(v, "end\n",
                                   "object F Kel_Thing owner 1\n  class-info \"KELTHING\" \"KEL\"\n  data \"x\\x01\"\n"
                                   "  count 3 4\n  extended-data \"KEL\"\n    1000 \"q\"\nend\n");
  // Handle F is not below the seed E, so the seed has to rise or the file would be refused.
  withModule = Replace(withModule, "handseed E", "handseed 20");
  std::unique_ptr<QdDbDatabase> db;
  ASSERT_EQ(QdDbDatabase::Load(withModule, "m.kvd", &db), "");
  QdDbObject* o = db->object(db->idOfHandle(0xF));
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->className(), "QdDbUnknownObject");
  EXPECT_EQ(dynamic_cast<QdDbUnknownObject*>(o)->appName, "KEL");
  // The whole text must come back, including the Kel_Thing name and fields whose meaning the host
  // does not know.
  EXPECT_EQ(db->saveText(), withModule);
}

}  // namespace

namespace {

// Entities of one kind answer one class-name text, in any drawing, and
// their class record is the one of that name.
TEST(HostDatabase, EntitiesOfAKindShareTheirClassNameText) {
  QdDbDatabase a, b;
  QdDbObject* first = a.object(AddLine(a));
  QdDbObject* second = b.object(AddLine(b, "0"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(first->className(), "QdDbLine");
  // className() gives a char pointer, so this compares addresses and not letters: lines in two
  // drawings share one text. The check before it compares the content.
  EXPECT_EQ(first->className(), second->className());
  // Not added to any drawing, so the class name and record must be available without one. The
  // pointer owns the entity.
  std::unique_ptr<QdDbEntity> circle(QdNewEntity("Circle"));
  EXPECT_STREQ(circle->className(), "QdDbCircle");
  EXPECT_EQ(first->classRecord(), QdClassByName("QdDbLine"));
  EXPECT_EQ(circle->classRecord(), QdClassByName("QdDbCircle"));
  // Looks past the entity's own record to a class it derives from.
  EXPECT_TRUE(circle->isDerivedFrom(QdClassByName("QdDbEntity")));
}

}  // namespace
