// Tests of the host embedded in-process: script directives that inject
// statuses, the registry and class records, variables and functions as a
// module sees them through the function table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/core.h"
#include "host/include/qdhost.h"
#include "host/include/qdhost_embed.h"
#include "tests/host/embedded.h"

namespace {


// Runs the host inside the test process and looks at it from two sides: Shown types a command or
// directive and returns the transcript text it caused, while H() makes the calls a module would
// make. SetUp starts from a new drawing with one Line, known by its handle text for directives and
// by its id for calls. Tests typically inject a state with a typed line, call through the table
// and compare statuses or exact output. An object opened with openById is closed again by the
// test, and a chain received from the host is released by it.
class Embedded : public ::testing::Test {
 protected:
  void SetUp() override {
    QdEmbedStart(false);
    Shown("NEW");
    std::string made = Shown("MAKE Line start=0,0 end=1,1");
    ASSERT_NE(made.find("made #"), std::string::npos) << made;
    // From "made #2F" and a line break the two steps leave "2F". The first # is the right one
    // because the echoed command contains none.
    handle_ = made.substr(made.find('#') + 1);
    handle_ = handle_.substr(0, handle_.find('\n'));
    ASSERT_EQ(H().handleToId(H().currentDrawing(), handle_.c_str(), &id_), kQdOk);
  }
  std::string handle_;
  uint32_t id_ = 0;
};

TEST_F(Embedded, RefuseAnswersItsStatusForTheNextWriteOpens) {
  // Status 83 comes back as kQdOpenForRead, and 2 is the number of write attempts it hits: the
  // openById below and the first reopenForWrite. The second reopenForWrite then succeeds.
  Shown("!refuse #" + handle_ + " 83 2");
  QdDbObject* o;
  EXPECT_EQ(H().openById(&o, id_, kQdForWrite, false), kQdOpenForRead);
  EXPECT_EQ(H().openById(&o, id_, kQdForRead, false), kQdOk);  // reads are not refused
  EXPECT_EQ(o->reopenForWrite(), kQdOpenForRead);              // an upgrade counts
  EXPECT_EQ(o->reopenForWrite(), kQdOk);
  EXPECT_EQ(o->close(), kQdOk);
}

TEST_F(Embedded, FailcloseAnswersItsStatusAtTheNextClose) {
  // Without a count the directive covers a single close, so the second open and close pass. Status
  // 80 is seen as kQdOpenForWrite.
  Shown("!failclose #" + handle_ + " 80");
  QdDbObject* o;
  ASSERT_EQ(H().openById(&o, id_, kQdForRead, false), kQdOk);
  EXPECT_EQ(o->close(), kQdOpenForWrite);
  ASSERT_EQ(H().openById(&o, id_, kQdForRead, false), kQdOk);
  EXPECT_EQ(o->close(), kQdOk);
}

TEST_F(Embedded, TraceWritesShowsEachWriteOpenAndExtendedDataWrite) {
  Shown("!trace writes");
  // Taken after the directive, so its own echo stays out of the comparison.
  size_t mark = QdEmbedTranscript().size();
  QdDbObject* o;
  ASSERT_EQ(H().openById(&o, id_, kQdForWrite, false), kQdOk);
  H().currentDrawing()->registerApp("TRACE");
  // Types and values alternate, and a type of 0 ends the list.
  QdResBuf* c = H().buildChain(kQdXdApp, "TRACE", kQdXdShort, 1, 0);
  EXPECT_EQ(o->setExtendedData(c), kQdOk);
  // setExtendedData does not take the chain over; the caller still releases it.
  H().releaseChain(c);
  o->close();
  ASSERT_EQ(H().openById(&o, id_, kQdForRead, false), kQdOk);  // reads are not traced
  o->close();
  // Copied before tracing is switched off, since that command adds to the transcript too. The
  // exact comparison also proves that the read open left no line.
  std::string t = QdEmbedTranscript().substr(mark);
  Shown("!trace off");
  EXPECT_EQ(t, "~ write #" + handle_ + " open for write\n~ write #" + handle_ + " extended data\n");
  mark = QdEmbedTranscript().size();
  ASSERT_EQ(H().openById(&o, id_, kQdForWrite, false), kQdOk);
  o->close();
  EXPECT_EQ(QdEmbedTranscript().substr(mark), "");
}

TEST_F(Embedded, MakeRefusesWhatTheDrawingFileCouldNotReadBack) {
  QdDbDatabase* db = H().currentDrawing();
  auto* blocks = dynamic_cast<QdDbDictionary*>(db->object(db->blockTable()));
  for (const char* name : {"A", "B"}) {
    uint32_t id;
    // Adding the record gives it an id and an owner; its name comes from the separate entry in the
    // block table below.
    ASSERT_EQ(db->addObject(new QdDbBlockRecord, db->blockTable(), &id), kQdOk);
    ASSERT_EQ(blocks->set(name, id), kQdOk);
  }
  EXPECT_NE(Shown("MAKE BlockReference block=NOPE").find("error: no block NOPE"), std::string::npos);
  // A block may not contain itself, directly or through others. B goes into A, and after that A
  // into B is refused because it would close the loop A, B, A.
  EXPECT_NE(Shown("MAKE BlockReference in A block=A").find("error: block A would insert itself"), std::string::npos);
  EXPECT_NE(Shown("MAKE BlockReference in A block=B").find("made #"), std::string::npos);
  EXPECT_NE(Shown("MAKE BlockReference in B block=A").find("error: block A would insert itself"), std::string::npos);
  EXPECT_NE(Shown("MAKE Line in #1").find("error: an entity goes in a block or an entity"), std::string::npos);
  EXPECT_NE(Shown("MAKE BlockReference block=B").find("made #"), std::string::npos);
  std::unique_ptr<QdDbDatabase> back;
  // Load answers an empty text on success, so what MAKE accepted can be read back from the saved
  // text.
  EXPECT_EQ(QdDbDatabase::Load(db->saveText(), "m.kvd", &back), "");
}

// The entity a "made #H ..." line names at `index` (0 the first).
QdDbEntity* MadeEntity(const std::string& shown, size_t index) {
  size_t at = shown.find("made #");
  if (at == std::string::npos) return nullptr;
  // Skips the five characters of "made " and keeps the #. For "made #2A #2B" the rest is "#2A
  // #2B", and index 1 cuts it down to "#2B".
  std::string rest = shown.substr(at + 5, shown.find('\n', at) - at - 5);
  for (size_t i = 0; i < index; ++i) {
    size_t next = rest.find(" #");
    // Fewer handles than asked for gives null, which the tests use to show that nothing more was
    // made.
    if (next == std::string::npos) return nullptr;
    rest = rest.substr(next + 1);
  }
  // Drops the # and stops at the next blank, or takes the rest when this is the last handle.
  std::string handle = rest.substr(1, rest.find(' ') == std::string::npos ? std::string::npos : rest.find(' ') - 1);
  uint32_t id = 0;
  if (H().handleToId(H().currentDrawing(), handle.c_str(), &id) != kQdOk) return nullptr;
  // This is the drawing's own object, reached without openById, so the caller has nothing to close
  // or free.
  return dynamic_cast<QdDbEntity*>(H().currentDrawing()->object(id));
}

// A null entity gives an empty text, so a failed lookup shows up as a failed comparison instead of
// a crash.
std::string Property(const QdDbEntity* e, const char* key) {
  std::string text;
  if (e) e->getString(key, &text);
  return text;
}

TEST_F(Embedded, BlockAndInsertMakeAReferenceWithItsAttributes) {
  // Compares the whole output, including the echoed command line.
  EXPECT_EQ(Shown("BLOCK door"), "Command: BLOCK door\nmade block door\n");
  Shown("MAKE Line in door start=0,0 end=0.9,0");
  // Made while no other layer has been set, and without a layer of its own, which matters for the
  // layer check further down.
  Shown("MAKE AttributeDefinition in door tag=NO prompt=Number text=0 position=0.1,0.2,0 height=0.25");
  Shown("LAYER NEW Labels");
  Shown("MAKE AttributeDefinition in door tag=Maker prompt=Maker text=acme position=0.1,0.5,0 layer=Labels");
  // Constant, so INSERT makes no attribute for it and refuses a value for its tag.
  Shown("MAKE AttributeDefinition in door tag=KIND text=wood constant=1");
  Shown("LAYER NEW Doors");
  // The reference should land on a layer other than 0, so that an inherited layer can be told from
  // the default.
  Shown("LAYER SET Doors");
  // The tag is typed in lower case and still matches NO.
  const std::string made = Shown("INSERT door at 2,1 no=17");
  Shown("LAYER SET 0");
  QdDbEntity* reference = MadeEntity(made, 0);
  ASSERT_NE(reference, nullptr) << made;
  EXPECT_STREQ(reference->className(), "QdDbBlockReference");
  EXPECT_EQ(Property(reference, "block"), "door");
  EXPECT_EQ(reference->layer, "Doors");
  double p[3];
  ASSERT_TRUE(reference->getPoint("position", p));
  EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{2, 1, 0}));
  // One attribute for each definition that is not constant, in order.
  QdDbEntity* number = MadeEntity(made, 1);
  QdDbEntity* maker = MadeEntity(made, 2);
  ASSERT_NE(number, nullptr) << made;
  ASSERT_NE(maker, nullptr) << made;
  // The reference and two attributes are all there is; KIND produced nothing.
  EXPECT_EQ(MadeEntity(made, 3), nullptr) << made;
  EXPECT_STREQ(number->className(), "QdDbAttribute");
  // The attribute belongs to the reference itself, not to the block that holds the reference.
  EXPECT_EQ(number->ownerId(), reference->id());
  EXPECT_EQ(Property(number, "tag"), "NO");
  EXPECT_EQ(Property(number, "text"), "17");
  EXPECT_EQ(number->layer, "Doors") << "layer 0 takes the reference's";
  double height = 0;
  ASSERT_TRUE(number->getReal("height", &height));
  EXPECT_EQ(height, 0.25);
  ASSERT_TRUE(number->getPoint("position", p));
  // The definition's position is moved by the insertion point: 2 + 0.1 and 1 + 0.2. The insertion
  // has no scale or rotation here.
  EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{2.1, 1.2, 0}));
  EXPECT_EQ(Property(maker, "text"), "acme") << "a tag not given keeps the definition's text";
  EXPECT_EQ(maker->layer, "Labels");

  // Pairs a typed line with the error it must show. Names are compared without regard to case, so
  // NO=1 with no=2 is a repeat and DOOR collides with door, while the message repeats the spelling
  // that was typed.
  struct Refused {
    const char* line;
    const char* error;
  } refused[] = {
      {"INSERT nothing at 1,1", "error: no block nothing"},
      {"INSERT *Model_Space at 1,1", "error: no block *Model_Space"},
      {"INSERT door 1,1", "error: INSERT block at x,y [tag=value]..."},
      {"INSERT door at", "error: INSERT block at x,y [tag=value]..."},
      {"INSERT door at x,y", "error: bad point x,y"},
      {"INSERT door at 1,1 COLOR=red", "error: block door has no attribute COLOR"},
      {"INSERT door at 1,1 kind=steel", "error: attribute kind of block door is constant"},
      {"INSERT door at 1,1 NO=1 no=2", "error: attribute no given twice"},
      {"INSERT door at 1,1 NO", "error: tag=value expected: NO"},
      {"BLOCK door", "error: block door exists"},
      {"BLOCK DOOR", "error: block DOOR exists"},
      {"BLOCK *bad", "error: bad block name *bad"},
      {"BLOCK", "error: BLOCK name"},
  };
  // Counted before the refused lines, so a line that fails halfway and leaves an object behind is
  // caught.
  const size_t objects = H().currentDrawing()->objects().size();
  for (const Refused& r : refused) {
    const std::string shown = Shown(r.line);
    EXPECT_NE(shown.find(r.error), std::string::npos) << shown;
  }
  EXPECT_EQ(H().currentDrawing()->objects().size(), objects) << "a refused line makes nothing";

  // The drawing file keeps the reference and its attributes; U takes a
  // whole INSERT back.
  std::unique_ptr<QdDbDatabase> back;
  ASSERT_EQ(QdDbDatabase::Load(H().currentDrawing()->saveText(), "b.kvd", &back), "");
  const std::string second = Shown("INSERT door at 5,5");
  ASSERT_NE(MadeEntity(second, 2), nullptr) << second;
  // The id is noted before U, because the object may be gone afterwards.
  const uint32_t secondId = MadeEntity(second, 0)->id();
  Shown("U");
  // Accepts either outcome of an undo: the object is no longer found, or it is still there but
  // marked erased.
  EXPECT_TRUE(H().currentDrawing()->object(secondId) == nullptr || H().currentDrawing()->object(secondId)->erased());
  EXPECT_FALSE(reference->erased());
}

TEST_F(Embedded, LayerCommandsMakeLockAndSetLayers) {
  EXPECT_EQ(Shown("LAYER NEW Walls"), "Command: LAYER NEW Walls\n");
  // Layer names ignore case, so walls is taken once Walls exists, and LAYER SET walls selects it.
  // LIST later shows the spelling used when the layer was made.
  EXPECT_NE(Shown("LAYER NEW walls").find("error: layer walls exists"), std::string::npos);
  EXPECT_NE(Shown("LAYER NEW a=b").find("error: bad layer name a=b"), std::string::npos);
  Shown("LAYER SET walls");
  std::string made = Shown("MAKE Circle radius=2");
  ASSERT_NE(made.find("made #"), std::string::npos);
  std::string h = made.substr(made.find('#') + 1);
  h = h.substr(0, h.find('\n'));
  uint32_t id;
  ASSERT_EQ(H().handleToId(H().currentDrawing(), h.c_str(), &id), kQdOk);
  QdDbObject* o;
  Shown("LAYER LOCK Walls");
  // The lock stops a write open and also the upgrade of an object opened for reading; the read
  // open itself still works.
  EXPECT_EQ(H().openById(&o, id, kQdForWrite, false), kQdLockedLayer);
  ASSERT_EQ(H().openById(&o, id, kQdForRead, false), kQdOk);
  EXPECT_EQ(o->reopenForWrite(), kQdLockedLayer);
  o->close();
  Shown("LAYER UNLOCK Walls");
  ASSERT_EQ(H().openById(&o, id, kQdForWrite, false), kQdOk);
  o->close();
  EXPECT_NE(Shown("LIST").find(" Circle layer=Walls\n"), std::string::npos);
  EXPECT_NE(Shown("LAYER LOCK Nope").find("error: no layer Nope"), std::string::npos);
  Shown("LAYER SET 0");
}

TEST_F(Embedded, BadDirectivesAreReported) {
  // The handle lacks its leading #, unlike in the directives above.
  EXPECT_NE(Shown("!refuse 2F 83").find("bad handle 2F"), std::string::npos);
  EXPECT_NE(Shown("!failalloc heap 1").find("no memory family heap"), std::string::npos);
  // A count of 0 would fail no allocation, and it is refused rather than ignored.
  EXPECT_NE(Shown("!failalloc table 0").find("bad count 0"), std::string::npos);
  EXPECT_NE(Shown("!trace sideways").find("unknown directive"), std::string::npos);
}

TEST_F(Embedded, FailallocFromAScriptLine) {
  // Makes the next text allocation fail once. The call after it succeeds, and its memory goes back
  // through textFree.
  Shown("!failalloc text 1");
  EXPECT_EQ(H().textAlloc(4), nullptr);
  char* p = H().textAlloc(4);
  EXPECT_NE(p, nullptr);
  H().textFree(p);
}

TEST_F(Embedded, RegistryEntriesAndClassRecords) {
  QdRxDictionary* root = H().registryRoot();
  ASSERT_NE(root, nullptr);
  auto* classes = static_cast<QdRxDictionary*>(root->at("ClassDictionary"));
  ASSERT_NE(classes, nullptr);
  EXPECT_NE(root->at("DynamicLinker"), nullptr);
  EXPECT_NE(dynamic_cast<QdCommandTable*>(root->at("VORT_REGISTERED_COMMANDS")), nullptr);
  EXPECT_NE(root->at("QdEditor"), nullptr);
  auto* line = dynamic_cast<QdRxClass*>(classes->at("QdDbLine"));
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line->parent()->name(), "QdDbEntity");
  auto* attr = dynamic_cast<QdRxClass*>(classes->at("QdDbAttribute"));
  // isA follows the parents upwards: an attribute is also a text and an object, but a line is not
  // an attribute.
  EXPECT_TRUE(attr->isA(dynamic_cast<QdRxClass*>(classes->at("QdDbText"))));
  EXPECT_TRUE(attr->isA(dynamic_cast<QdRxClass*>(classes->at("QdDbObject"))));
  EXPECT_FALSE(line->isA(attr));
  QdDbObject* o;
  ASSERT_EQ(H().openById(&o, id_, kQdForRead, false), kQdOk);
  // The same test on a live object, starting from the class of the Line made in SetUp.
  EXPECT_TRUE(o->isDerivedFrom(line));
  EXPECT_TRUE(o->isDerivedFrom(QdClassByName("QdRxObject")));
  EXPECT_FALSE(o->isDerivedFrom(attr));
  o->close();
  // A record of the host made again answers the same record; a parent that
  // is not registered is refused.
  EXPECT_EQ(H().createClassRecord("QdDbLine", "QdDbEntity", 0, nullptr, "", ""), line);
  // No class named Test_NoParent is registered, so the answer is null and no record comes back.
  EXPECT_EQ(H().createClassRecord("Test_Orphan", "Test_NoParent", 0, nullptr, "", ""), nullptr);
  // The last two arguments come back as fileClass and appName, in that order.
  QdRxClass* mine = H().createClassRecord("Test_Thing", "QdDbObject", 0, nullptr, "TESTTHING", "TESTAPP");
  ASSERT_NE(mine, nullptr);
  EXPECT_STREQ(mine->fileClass(), "TESTTHING");
  EXPECT_STREQ(mine->appName(), "TESTAPP");
  // The key is taken, and atPut refuses to replace the entry, so the class dictionary stays
  // reachable under its name.
  EXPECT_EQ(root->atPut("ClassDictionary", line), kQdDuplicateKey);
  auto* linker = static_cast<QdDynamicLinker*>(root->at("DynamicLinker"));
  EXPECT_EQ(linker->addService("TestService", mine), kQdOk);
  EXPECT_EQ(linker->service("TestService"), mine);
}

TEST_F(Embedded, VariablesAnswerNewChains) {
  QdResBuf* v = nullptr;
  // Found by its lower-case name. The chain belongs to the caller, who releases it before v is
  // used for the next variable.
  ASSERT_EQ(H().readVariable("textsize", &v), kQdNormal);
  EXPECT_EQ(v->type, kQdRtReal);
  EXPECT_EQ(v->v.real, 2.5);
  H().releaseChain(v);
  ASSERT_EQ(H().readVariable("CMDNAMES", &v), kQdNormal);
  EXPECT_STREQ(v->v.str, "");  // no command runs
  H().releaseChain(v);
  EXPECT_EQ(H().readVariable("NOSUCH", &v), kQdError);
  EXPECT_EQ(H().readVariable(nullptr, &v), kQdError);
}

TEST_F(Embedded, FunctionCallsOutsideAnInvocationFail) {
  EXPECT_EQ(H().currentFunctionCode(), -1);
  EXPECT_EQ(H().currentArguments(), nullptr);
  // The live count before and after shows that a refused return value leaves no table memory
  // behind.
  long t0 = QdLiveCount(QdFamily::kTable);
  EXPECT_EQ(H().returnShort(1), kQdError);
  EXPECT_EQ(QdLiveCount(QdFamily::kTable), t0);
  EXPECT_EQ(H().defineFunction(nullptr, 1), kQdError);
  EXPECT_EQ(H().undefineFunction("never_defined", 1), kQdError);
  // A typed line in parentheses calls a function by name, and an unknown name is reported in the
  // transcript.
  EXPECT_NE(Shown("(never_defined)").find("no function never_defined"), std::string::npos);
}

}  // namespace
