// Tests of reactors in the embedded host: the virtual slots in their
// declared order, attaching once, what each kind hears from object
// changes, opens during a notification, and a throwing callback.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/core.h"
#include "host/include/qdhost.h"
#include "host/include/qdhost_embed.h"
#include "tests/host/embedded.h"

namespace {


// The slot of a virtual member: the Itanium ABI stores 1 + its byte
// offset in the table; the destructor takes two entries, so slot n (n >= 1)
// is entry n + 1.
template <class M>
long Slot(M m) {
  // A pointer to a virtual member is two words here, the encoded table offset and a
  // this-adjustment. On an ABI that lays it out differently the build stops instead of reading a
  // meaningless slot.
  static_assert(sizeof(M) == 2 * sizeof(ptrdiff_t));
  ptrdiff_t raw;
  std::memcpy(&raw, &m, sizeof raw);
  // With 8-byte pointers, slot 1 is table entry 2 at byte offset 16, stored as 17: (17 - 1) / 8 -
  // 1 = 1.
  return static_cast<long>((raw - 1) / static_cast<ptrdiff_t>(sizeof(void*))) - 1;
}

TEST(ReactorSlots, EachNotificationSitsInTheSlotOfItsConstant) {
  using E = QdEditorReactor;
  using D = QdDbDatabaseReactor;
  using O = QdDbObjectReactor;
  // Each pair holds the slot found in the table and the constant that must equal it. A virtual
  // inserted or moved in a class shifts the slots after it, so those pairs stop matching until the
  // constants follow.
  const std::vector<std::pair<long, int32_t>> cases = {
      {Slot(&QdRxObject::classRecord), 1}, {Slot(&QdRxObject::moduleCall), 6},
      {Slot(&E::commandBegins), kQdEditorCommandBegins}, {Slot(&E::commandDone), kQdEditorCommandDone},
      {Slot(&E::commandCancelled), kQdEditorCommandCancelled}, {Slot(&E::commandFailed), kQdEditorCommandFailed},
      {Slot(&E::expressionBegins), kQdEditorExpressionBegins}, {Slot(&E::expressionDone), kQdEditorExpressionDone},
      {Slot(&E::drawingClosing), kQdEditorDrawingClosing},
      {Slot(&E::currentDrawingChanging), kQdEditorCurrentDrawingChanging},
      {Slot(&E::drawingMade), kQdEditorDrawingMade}, {Slot(&E::drawingOpened), kQdEditorDrawingOpened},
      {Slot(&E::saveBegins), kQdEditorSaveBegins}, {Slot(&E::saveDone), kQdEditorSaveDone},
      {Slot(&E::variableChanging), kQdEditorVariableChanging}, {Slot(&E::variableChanged), kQdEditorVariableChanged},
      {Slot(&E::undoBegins), kQdEditorUndoBegins}, {Slot(&E::undoDone), kQdEditorUndoDone},
      {Slot(&E::insertBegins), kQdEditorInsertBegins}, {Slot(&E::insertBlockBegins), kQdEditorInsertBlockBegins},
      {Slot(&E::insertPlaced), kQdEditorInsertPlaced}, {Slot(&E::insertAborted), kQdEditorInsertAborted},
      {Slot(&E::insertDone), kQdEditorInsertDone}, {Slot(&E::copyBegins), kQdEditorCopyBegins},
      {Slot(&E::copyBlockBegins), kQdEditorCopyBlockBegins}, {Slot(&E::copySetBegins), kQdEditorCopySetBegins},
      {Slot(&E::copyPlaced), kQdEditorCopyPlaced}, {Slot(&E::copyAborted), kQdEditorCopyAborted},
      {Slot(&E::copyDone), kQdEditorCopyDone}, {Slot(&E::bindPrepared), kQdEditorBindPrepared},
      {Slot(&E::bindBegins), kQdEditorBindBegins}, {Slot(&E::bindDone), kQdEditorBindDone},
      {Slot(&E::bindAborted), kQdEditorBindAborted}, {Slot(&E::bindItemsDone), kQdEditorBindItemsDone},
      {Slot(&E::attachBegins), kQdEditorAttachBegins}, {Slot(&E::attachPrepared), kQdEditorAttachPrepared},
      {Slot(&E::attachAborted), kQdEditorAttachAborted}, {Slot(&E::attachDone), kQdEditorAttachDone},
      {Slot(&E::reloadBegins), kQdEditorReloadBegins}, {Slot(&E::reloaded), kQdEditorReloaded},
      {Slot(&D::objectAppended), kQdDatabaseObjectAppended}, {Slot(&D::objectChanged), kQdDatabaseObjectChanged},
      {Slot(&D::objectErased), kQdDatabaseObjectErased},
      {Slot(&O::cancelled), kQdObjectCancelled}, {Slot(&O::copied), kQdObjectCopied},
      {Slot(&O::erased), kQdObjectErased}, {Slot(&O::deleted), kQdObjectDeleted},
      {Slot(&O::openedForChange), kQdObjectOpenedForChange}, {Slot(&O::changed), kQdObjectChanged},
      {Slot(&O::contentReplaced), kQdObjectContentReplaced}, {Slot(&O::removed), kQdObjectRemoved},
      {Slot(&O::putBack), kQdObjectPutBack},
  };
  // EXPECT keeps the loop going, so one run lists every shifted slot by its index in the table
  // above.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].first, cases[i].second) << "case " << i;
  EXPECT_EQ(kQdEditorReloaded, 44);  // 45 slots
}

// Records what it hears.
struct Recorder : QdDbObjectReactor, QdDbDatabaseReactor {
  // Object and database callbacks share one list, which lets a test check their order relative to
  // each other.
  std::vector<std::string> heard;
  // Stays -1 unless changed() tried a write open, so a callback that did not run cannot pass for a
  // status.
  int32_t writeStatus = -1;
  // These switches act in changed() alone; the other callbacks just record.
  bool tryWrite = false, detachSelf = false, throwOnChange = false;
  void erased(QdDbObject*, bool f) override { heard.push_back(f ? "erased 1" : "erased 0"); }
  void openedForChange(QdDbObject*) override { heard.push_back("opened"); }
  // Records first, then throws, opens or detaches as told, so the entry is in the list even when
  // the callback fails.
  void changed(QdDbObject* o) override {
    heard.push_back("changed");
    if (throwOnChange) throw std::runtime_error("reactor failed");
    if (tryWrite) {
      QdDbObject* w = nullptr;
      writeStatus = H().openById(&w, o->id(), kQdForWrite, false);
      // A refused open leaves w null; one that succeeds has to be closed again here.
      if (w) w->close();
    }
    // Removes this reactor from the object's list while that object is still notifying.
    if (detachSelf) o->detachReactor(this);
  }
  void objectAppended(QdDbDatabase*, QdDbObject*) override { heard.push_back("appended"); }
  void objectChanged(QdDbDatabase*, QdDbObject*) override { heard.push_back("db changed"); }
  void objectErased(QdDbDatabase*, QdDbObject*, bool f) override { heard.push_back(f ? "db erased 1" : "db erased 0"); }
};

// Each test starts from a new drawing holding one point, with id_ naming that point and r_ not yet
// attached to anything.
class Reactors : public ::testing::Test {
 protected:
  void SetUp() override {
    QdEmbedStart(false);
    Shown("NEW");
    std::string made = Shown("MAKE Point position=1,2");
    // The handle is the text between '#' and the end of that line: a reply containing "#2A" and a
    // newline gives "2A". Without a '#', npos + 1 wraps to 0 and the whole reply goes to
    // handleToId, whose status is asserted below.
    std::string h = made.substr(made.find('#') + 1);
    h = h.substr(0, h.find('\n'));
    ASSERT_EQ(H().handleToId(H().currentDrawing(), h.c_str(), &id_), kQdOk);
  }
  // r_ dies with the fixture while the drawing lives on in the host, so both registrations are
  // dropped here. Where r_ was not attached, the returned status is simply ignored.
  void TearDown() override {
    if (QdDbObject* o = QdObjectById(id_)) o->detachReactor(&r_);
    if (QdDbDatabase* db = H().currentDrawing()) db->removeReactor(&r_);
  }
  // Opens the point for write, erases it (or not) and closes it.
  void Change(bool erase) {
    QdDbObject* o = nullptr;
    // A failed ASSERT leaves this helper but not the calling test, which then goes on to its own
    // checks.
    ASSERT_EQ(H().openById(&o, id_, kQdForWrite, false), kQdOk);
    if (erase) {
      ASSERT_EQ(o->setErased(true), kQdOk);
    }
    o->close();
  }
  Recorder r_;
  uint32_t id_ = 0;
};

TEST_F(Reactors, AReactorAttachedTwiceHearsOnceAndDetachedHearsNothing) {
  QdDbObject* o = QdObjectById(id_);
  ASSERT_EQ(o->attachReactor(&r_), kQdOk);
  ASSERT_EQ(o->attachReactor(&r_), kQdOk);
  // The second attach also answers kQdOk, but the list still holds one entry, so callers need not
  // check before attaching.
  EXPECT_EQ(o->reactors().size(), 1u);
  EXPECT_EQ(o->attachReactor(nullptr), kQdError);
  Change(false);
  // Opening for write and closing is enough to be told of a change, although nothing on the point
  // was modified.
  EXPECT_EQ(r_.heard, (std::vector<std::string>{"opened", "changed"}));
  EXPECT_EQ(o->detachReactor(&r_), kQdOk);
  EXPECT_EQ(o->detachReactor(&r_), kQdKeyNotFound);
  // Emptied so that the last check sees just what arrives after the detach.
  r_.heard.clear();
  Change(false);
  EXPECT_TRUE(r_.heard.empty());
}

TEST_F(Reactors, EraseNotifiesTheObjectThenTheDrawingAndCloseReportsTheChange) {
  QdDbDatabase* db = H().currentDrawing();
  ASSERT_EQ(db->addReactor(&r_), kQdOk);
  ASSERT_EQ(db->addReactor(&r_), kQdOk);
  EXPECT_EQ(db->reactors().size(), 1u);
  // The same recorder now listens twice, through its object base on the point and through its
  // database base on the drawing.
  QdObjectById(id_)->attachReactor(&r_);
  Change(true);
  EXPECT_EQ(r_.heard, (std::vector<std::string>{"opened", "erased 1", "db erased 1", "changed", "db changed"}));
  r_.heard.clear();
  Shown("MAKE Point position=3,4");
  // The new point has no reactor of its own, and the drawing reports the append without a separate
  // change.
  EXPECT_EQ(r_.heard, (std::vector<std::string>{"appended"}));
}

TEST_F(Reactors, AWriteOpenOfTheNotifiedObjectAnswers82AndAReactorMayDetachItself) {
  QdDbObject* o = QdObjectById(id_);
  o->attachReactor(&r_);
  // Both switches take effect in the same changed() call: the write open is tried first, then the
  // reactor detaches.
  r_.tryWrite = true;
  r_.detachSelf = true;
  Change(false);
  EXPECT_EQ(r_.writeStatus, kQdOpenForNotify);
  EXPECT_TRUE(o->reactors().empty());
  // Outside a notification the write open goes through.
  QdDbObject* w = nullptr;
  EXPECT_EQ(H().openById(&w, id_, kQdForWrite, false), kQdOk);
  w->close();
}

TEST_F(Reactors, AThrowingCallbackIsReportedAndTheOthersStillHear) {
  // A local reactor that TearDown does not know, so the test detaches it itself before it goes out
  // of scope.
  Recorder second;
  QdDbObject* o = QdObjectById(id_);
  o->attachReactor(&r_);
  o->attachReactor(&second);
  r_.throwOnChange = true;
  // Marks the end of the transcript so far, so an older message cannot satisfy the search below.
  size_t before = QdEmbedTranscript().size();
  Change(false);
  EXPECT_NE(QdEmbedTranscript().substr(before).find("module error in object reactor 12\n"), std::string::npos);
  // second was attached after the throwing reactor and still gets both calls, so the exception
  // does not end the round.
  EXPECT_EQ(second.heard, (std::vector<std::string>{"opened", "changed"}));
  o->detachReactor(&second);
}

TEST_F(Reactors, TheEditorTakesAReactorOnce) {
  // The cast gives null both for a missing entry and for one of another class, hence the assertion
  // before use.
  auto* ed = dynamic_cast<QdEditor*>(H().registryRoot()->at("QdEditor"));
  ASSERT_NE(ed, nullptr);
  struct Counter : QdEditorReactor {
    std::vector<std::string> names;
    void commandBegins(const char* n) override { names.push_back(n); }
  } c;
  ASSERT_EQ(ed->addReactor(&c), kQdOk);
  ASSERT_EQ(ed->addReactor(&c), kQdOk);
  Shown("LIST");
  Shown("list");
  // Two commands give two names despite the double add, and "list" arrives in upper case, not as
  // typed.
  EXPECT_EQ(c.names, (std::vector<std::string>{"LIST", "LIST"}));
  // c lives on the stack, so the editor must let go of it before the test returns.
  EXPECT_EQ(ed->removeReactor(&c), kQdOk);
  Shown("LIST");
  EXPECT_EQ(c.names.size(), 2u);
}

// Undo and redo put the whole group back before anyone hears of it: a
// redefined block told its content was replaced finds the content it now
// has, the old one undone and the new one redone.
TEST_F(Reactors, ABlockToldItsContentWasReplacedFindsItInPlace) {
  // Reads the first entity inside the callback, so the list shows what the block held at that
  // moment and not after the command ended.
  struct Content : QdDbObjectReactor {
    std::vector<uint32_t> firsts;
    void contentReplaced(QdDbObject* o) override {
      if (auto* b = dynamic_cast<QdDbBlockRecord*>(o)) firsts.push_back(b->firstEntity());
    }
  } c;
  const std::string first = ::testing::TempDir() + "reactor-first.kvd",
                    part = ::testing::TempDir() + "reactor-part.kvd";
  Shown("SAVE " + first);
  // Added between the two saves, so the two files differ: the first has the point alone, the
  // second the line as well.
  Shown("MAKE Line start=0,0 end=1,1");
  Shown("SAVE " + part);
  Shown("IMPORT " + first + " as door");
  QdDbDatabase* db = H().currentDrawing();
  auto* door = dynamic_cast<QdDbBlockRecord*>(db->object(db->blockId("door")));
  ASSERT_NE(door, nullptr);
  // Kept to compare with later. The same door pointer is used after the second import, which
  // replaces the content of the record and not the record.
  const uint32_t old = door->firstEntity();
  ASSERT_NE(old, 0u);
  EXPECT_NE(Shown("IMPORT " + part + " as door").find("imported"), std::string::npos);
  const uint32_t fresh = door->firstEntity();
  ASSERT_NE(fresh, 0u);
  ASSERT_NE(fresh, old);
  // Attached after both imports, so just the undo and the redo are recorded.
  ASSERT_EQ(door->attachReactor(&c), kQdOk);
  Shown("U");
  Shown("REDO");
  // U reports the old first entity and REDO the fresh one. A notice sent before the group was back
  // in place would show a different id.
  EXPECT_EQ(c.firsts, (std::vector<uint32_t>{old, fresh}));
  door->detachReactor(&c);
  std::remove(first.c_str());
  std::remove(part.c_str());
}

}  // namespace
