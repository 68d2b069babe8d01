// The entity wrapper and the drawing-side system object: host refusals as
// warnings naming the object, the extended-data limit, layer locks cleared
// and set again, the drawing-side transaction, erasing, and reactors.
#include <string>
#include <vector>

#include "tests/kel-links/linksfixture.h"

namespace {

using linkstest::HandleItem;
using linkstest::Keys;
using linkstest::Link;
using linkstest::LinksTest;
using linkstest::Make;
using linkstest::Name;
using linkstest::Obj;
using linkstest::Pack;
using linkstest::Script;

// Looks the layer up by name and reads its record directly. The name must exist in the current
// drawing, as the record is used without a test.
bool Locked(const char* layer) {
  QdDbDatabase* db = QdEmbedDrawing();
  return static_cast<QdDbLayerRecord*>(db->object(db->layerId(layer)))->locked();
}

TEST_F(LinksTest, HostRefusalsOfAWriteBecomeWarningsNamingTheEntity) {
  const uint32_t line = Make("MAKE Line start=0,0 end=1,1");
  std::unique_ptr<CKelList> keys(Keys(&Sys(), {{"N", 4}}));
  Bind();
  // Each row pairs a host status with the message number in group 6 and the number of its text.
  // Statuses 82 and 83 share message 744 but differ in the text, so the text has to be compared as
  // well.
  struct Case {
    int status, code, message;
  } cases[] = {{80, 741, 38}, {82, 744, 42}, {83, 744, 41}, {84, 743, 40},
               {85, 742, 39}, {87, 746, 44}, {92, 745, 43}};
  for (const Case& c : cases) {
    Sys().ClearErrors();
    Script({"!refuse #" + linkstest::Handle(line) + " " + std::to_string(c.status)});
    CKelDEntity e(&Sys());
    // Opening succeeds in spite of the refusal, because it asks only for reading. The refusal
    // shows when AppendRecord needs the entity for writing.
    ASSERT_EQ(e.Open(line), 1);
    CKelDVM2LinkRecord rec(&Sys());
    linkstest::Fill(rec, "L", keys.get(), Pack().Long(1).bytes, 0);
    EXPECT_EQ(e.AppendRecord(&rec), 0) << c.status;
    const int i = Sys().FindError(6, c.code);
    ASSERT_GE(i, 0) << c.status;
    const std::string text = keltest::ItemText(Sys(), i);
    // Searching backwards from position 0 can match only at the start, so this tests that the item
    // begins with the warning text.
    EXPECT_EQ(text.rfind(Sys().Message(1, 12), 0), 0u) << "a warning: " << text;
    EXPECT_NE(text.find(Sys().Message(43, c.message)), std::string::npos) << text;
    EXPECT_EQ(keltest::ItemText(Sys(), i, 1032), HandleItem(line));
    // Status 87 alone is checked for the item 1034, which here holds the host's own wording of the
    // status.
    if (c.status == 87) {
      EXPECT_EQ(keltest::ItemText(Sys(), i, 1034), QdHostTable()->statusText(87));
    }
    // The append adds its own message 709 to the one that gives the reason, in every case of the
    // table.
    EXPECT_GE(Sys().FindError(6, 709), 0);
  }
  // Another status asks for no message of its own.
  Sys().ClearErrors();
  Script({"!refuse #" + linkstest::Handle(line) + " 3"});
  CKelDEntity e(&Sys());
  ASSERT_EQ(e.Open(line), 1);
  // EnsureWritable is called directly, so no message of an append gets into the count and 0 shows
  // that the status itself was passed over silently.
  EXPECT_EQ(e.EnsureWritable(), 0);
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

TEST_F(LinksTest, TheHandleItemIsUpperCaseHexadecimalWithoutLeadingZeros) {
  std::unique_ptr<QdDbEntity> loose(QdNewEntity("Line"));
  // Sixteen hexadecimal digits and the terminator. The buffer starts as "x" to show that an entity
  // outside a drawing, which has no handle, really gets an empty text written.
  char text[17] = "x";
  KelHandleText(loose.get(), text);
  EXPECT_STREQ(text, "");
  for (int i = 0; i < 30; ++i) Make("MAKE Point position=0,0");
  const uint32_t point = Make("MAKE Point position=0,0");
  KelHandleText(Obj(point), text);
  EXPECT_EQ(std::string(text), HandleItem(point));
  EXPECT_NE(std::string(text).find_first_of("ABCDEF0123456789"), std::string::npos);
  EXPECT_NE(text[0], '0');
}

TEST_F(LinksTest, AppendsPastTheHostsExtendedDataLimitAreRefusedAndReleaseTheWrapper) {
  const uint32_t line = Make("MAKE Line start=0,0 end=1,1");
  std::unique_ptr<CKelList> keys(Keys(&Sys(), {{"T", 1}}));
  Bind();
  // One stored record first; the copy then grows past 16383 bytes.
  ASSERT_EQ(Link(DSys(), line, "L", keys.get(), Pack().Text("kept").bytes), 1);
  uint32_t id = 0;
  // Link leaves its record in the working entity; FlushEntity is what stores it in the drawing.
  // Without this step the text "kept" would not yet be there to compare.
  ASSERT_EQ(DSys().FlushEntity(&id), 1);
  const std::vector<std::string> before = linkstest::Stored(Obj(line), "RADIRURID2");
  CKelDEntity e(&Sys());
  ASSERT_EQ(e.Open(line), 1);
  CKelDVM2LinkRecord rec(&Sys());
  // Seventeen texts of 1000 characters are 17000 bytes, more than the limit of 16383. Record 1
  // exists already, so the appended ones are numbered from n + 2 = 2 up to 18.
  for (int n = 0; n < 17; ++n) {
    linkstest::Fill(rec, "L", keys.get(), Pack().Text(std::string(1000, 'a' + n)).bytes, 0);
    ASSERT_EQ(e.AppendRecord(&rec), n + 2);
  }
  // The appends all succeed because they change only a copy in memory. The limit takes effect
  // here, when the whole copy is to be stored.
  EXPECT_EQ(e.StoreXData(), 0);
  EXPECT_EQ(e.Entity(), nullptr) << "the wrapper is released";
  ASSERT_GE(Sys().FindError(6, 706), 0);
  EXPECT_EQ(keltest::ItemText(Sys(), Sys().FindError(6, 706), 1032), HandleItem(line));
  // A refused store changes nothing: the drawing still holds the one record it had, with no part
  // of the new ones.
  EXPECT_EQ(linkstest::Stored(Obj(line), "RADIRURID2"), before);
  // The entity must be neither open for writing nor for reading, or later opens would meet a
  // leftover of the failed store.
  EXPECT_FALSE(Obj(line)->openedForWrite());
  EXPECT_FALSE(Obj(line)->openedForRead());
}

TEST_F(LinksTest, ALayerLockClearedForADeleteIsSetAgainWhenTheEntityIsReleased) {
  Script({"LAYER NEW L"});
  const uint32_t line = Make("MAKE Line layer=L start=0,0 end=1,1");
  std::unique_ptr<CKelList> keys(Keys(&Sys(), {{"N", 4}}));
  Bind();
  ASSERT_EQ(Link(DSys(), line, "L", keys.get(), Pack().Long(1).bytes), 1);
  uint32_t id = 0;
  ASSERT_EQ(DSys().FlushEntity(&id), 1);
  Script({"LAYER LOCK L"});
  ASSERT_TRUE(Locked("L"));
  {
    // Without the layer flag the locked layer refuses the write.
    CKelDEntity e(&Sys());
    ASSERT_EQ(e.Open(line), 1);
    // The second argument is the layer flag: 0 respects the lock and fails, while 1 below may
    // clear it for the time of the change.
    EXPECT_EQ(e.DeleteRecord(1, 0), 0);
    EXPECT_GE(Sys().FindError(6, 746), 0);
  }
  Sys().ClearErrors();
  CKelDEntity e(&Sys());
  ASSERT_EQ(e.Open(line), 1);
  EXPECT_EQ(e.DeleteRecord(1, 1), 1);
  // The wrapper remembers in its flags that it cleared the lock. The layer stays unlocked until
  // Release, because the changed data is stored only then.
  EXPECT_TRUE(e.Flags() & CKelDEntity::kLayerUnlocked);
  EXPECT_FALSE(Locked("L"));
  ASSERT_EQ(e.Release(), 1);
  EXPECT_TRUE(Locked("L"));
  // The counter stays at 1 although no record is left. Numbers are not given out twice, so a
  // number that a caller still holds cannot come to mean another record.
  EXPECT_EQ(linkstest::Stored(Obj(line), "RADIRURID2"), (std::vector<std::string>{"1071 1"}));
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

TEST_F(LinksTest, ErasingAnEntityOfALockedLayer) {
  Script({"LAYER NEW L"});
  const uint32_t a = Make("MAKE Line layer=L start=0,0 end=1,1");
  const uint32_t b = Make("MAKE Line layer=L start=0,0 end=2,2");
  Script({"LAYER LOCK L"});
  Bind();
  // Without force the locked layer stops the erase. The item 1034 then holds the layer's name.
  EXPECT_EQ(DSys().EraseObject(a, 0), 0);
  EXPECT_FALSE(Obj(a)->erased());
  const int i = Sys().FindError(6, 746);
  ASSERT_GE(i, 0);
  EXPECT_EQ(keltest::ItemText(Sys(), i, 1034), "L");
  EXPECT_NE(keltest::ItemText(Sys(), i).find(Sys().Message(42, 21)), std::string::npos);
  Sys().ClearErrors();
  EXPECT_EQ(DSys().EraseObject(b, 1), 1);
  EXPECT_TRUE(Obj(b)->erased());
  EXPECT_TRUE(Locked("L"));
  EXPECT_EQ(Errors(), 0) << AllErrors();
  // An erased object is not opened again.
  EXPECT_EQ(DSys().EraseObject(b, 1), 0);
  EXPECT_EQ(Errors(), 0) << AllErrors();
  // The layer test of one entity.
  Sys().ClearErrors();
  // The test answers 1 for locked and also leaves a message naming the layer, so a caller that
  // only wants to know still adds to the errors.
  EXPECT_EQ(DSys().IsEntityLayerLocked(Obj(a)), 1);
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 1034), "L");
  Script({"LAYER SET L"});
  // Layer L is still locked and now current, so the answer is 1; layer 0 is not locked and gives
  // 0.
  EXPECT_EQ(DSys().TestCurrentLayer(), 1);
  Script({"LAYER SET 0"});
  EXPECT_EQ(DSys().TestCurrentLayer(), 0);
}

// Another module that moves an entity to layer M when it hears of its
// change (at the close): the layer read from the entity after its close is
// then not the one that was unlocked.
class MovesToLayerM : public QdDbObjectReactor {
 public:
  void changed(QdDbObject* obj) override {
    if (auto* entity = dynamic_cast<QdDbEntity*>(obj)) entity->layer = "M";
  }
};

TEST_F(LinksTest, TheUnlockedLayerIsLockedAgainEvenWhenTheClosedEntityMovedAway) {
  Script({"LAYER NEW L", "LAYER NEW M"});
  const uint32_t erased = Make("MAKE Line layer=L start=0,0 end=1,1");
  const uint32_t released = Make("MAKE Line layer=L start=0,0 end=2,2");
  std::unique_ptr<CKelList> keys(Keys(&Sys(), {{"N", 4}}));
  Bind();
  ASSERT_EQ(Link(DSys(), released, "L", keys.get(), Pack().Long(1).bytes), 1);
  uint32_t id = 0;
  ASSERT_EQ(DSys().FlushEntity(&id), 1);
  Script({"LAYER LOCK L"});
  MovesToLayerM mover;
  // The reactor is attached only after the link has been stored. Attached earlier, it would have
  // moved the entity to M at that close, and the test would no longer start from the locked layer
  // L.
  Obj(erased)->attachReactor(&mover);
  Obj(released)->attachReactor(&mover);
  // Erasing with force: L unlocked for the erase and locked again.
  ASSERT_EQ(DSys().EraseObject(erased, 1), 1) << AllErrors();
  EXPECT_EQ(static_cast<QdDbEntity*>(Obj(erased))->layer, "M") << "the reactor moved it";
  // The layer to lock again has to be remembered when it is unlocked. Taken from the closed
  // entity, it would be M: L would stay open and M would end up locked.
  EXPECT_TRUE(Locked("L"));
  EXPECT_FALSE(Locked("M"));
  // A record deleted with the layer flag: the same when the entity goes.
  {
    CKelDEntity e(&Sys());
    // The block limits the wrapper's life, and Release closes the entity. That close sends the
    // change notice which moves it to M.
    ASSERT_EQ(e.Open(released), 1);
    ASSERT_EQ(e.DeleteRecord(1, 1), 1) << AllErrors();
    ASSERT_EQ(e.Release(), 1);
  }
  EXPECT_EQ(static_cast<QdDbEntity*>(Obj(released))->layer, "M");
  EXPECT_TRUE(Locked("L"));
  EXPECT_FALSE(Locked("M"));
  // The reactor is a local object. It has to be taken off both entities before it goes, since they
  // would otherwise keep a pointer to it.
  Obj(erased)->detachReactor(&mover);
  Obj(released)->detachReactor(&mover);
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

TEST_F(LinksTest, CheckWritableTellsWhyAnObjectCannotBeChanged) {
  const uint32_t line = Make("MAKE Line start=0,0 end=1,1");
  Bind();
  EXPECT_EQ(DSys().CheckWritable(line, 1), 1);
  Script({"!refuse #" + linkstest::Handle(line) + " 80"});
  // The second argument chooses whether the reason is reported: with 0 the refusal is only
  // answered, with 1 it also leaves a message.
  EXPECT_EQ(DSys().CheckWritable(line, 0), 0);
  EXPECT_EQ(Errors(), 0) << AllErrors();
  Script({"!refuse #" + linkstest::Handle(line) + " 84"});
  EXPECT_EQ(DSys().CheckWritable(line, 1), 0);
  ASSERT_GE(Sys().FindError(6, 743), 0);
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 1032), HandleItem(line));
  // An object of another drawing.
  QdDbDatabase other;
  auto* e = QdNewEntity("Line");
  uint32_t id = 0;
  // The line belongs to a second database, so its id is a real one but not of the current drawing.
  // CheckWritable tells the two apart and names the object by its handle in the other drawing.
  ASSERT_EQ(other.addObject(e, other.modelSpace(), &id), kQdOk);
  Sys().ClearErrors();
  EXPECT_EQ(DSys().CheckWritable(id, 1), 0);
  ASSERT_EQ(Sys().FindError(6, 745), 0);
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 1032), QdHandleText(e->handle()));
}

TEST_F(LinksTest, TheDrawingSideTransaction) {
  const uint32_t line = Make("MAKE Line start=0,0 end=1,1");
  Bind();
  EXPECT_EQ(DSys().OpenTransaction(), 1);
  // Transactions do not nest. The second open fails with message 726 and leaves the first in
  // force, as the next check shows.
  EXPECT_EQ(DSys().OpenTransaction(), 0);
  EXPECT_EQ(Sys().FindError(6, 726), 0);
  EXPECT_EQ(DSys().InTransaction(), 1);
  // The working selection becomes the host's pick-first set.
  CKelDEntSel sel(&Sys());
  ASSERT_EQ(sel.AddName(Name(line).data()), 1);
  ASSERT_EQ(DSys().SetEntSel(&sel), 1);
  EXPECT_EQ(DSys().CommitTransaction(), 1);
  EXPECT_EQ(DSys().InTransaction(), 0);
  int32_t picked[2] = {0, 0};
  // The mode "I" asks the host for its pick-first set, which shows that the selection given to
  // SetEntSel has reached the host.
  ASSERT_EQ(QdHostTable()->selectionSelect("I", nullptr, nullptr, nullptr, picked), kQdNormal);
  int32_t item[2] = {0, 0};
  ASSERT_EQ(QdHostTable()->selectionItem(picked, 0, item), kQdNormal);
  EXPECT_EQ(std::vector<int32_t>(item, item + 2), Name(line));
  // The set selected here belongs to the test and is freed by it.
  QdHostTable()->selectionFree(picked);
  // Commit and abort of a closed transaction still empty the queues and
  // let the working entity go.
  for (bool commit : {true, false}) {
    Sys().ClearErrors();
    // The line is queued, but no transaction is open. The queue has to be dropped, not carried
    // out, so the line must still be there at the end of each round.
    DSys().QueueErase(line);
    DSys().RegenList()->Add(line);
    ASSERT_EQ(DSys().WorkEntity()->Open(line), 1);
    // Both calls answer 0 with message 727 and clean up all the same, so nothing left over can
    // slip into the next transaction.
    EXPECT_EQ(commit ? DSys().CommitTransaction() : DSys().AbortTransaction(), 0);
    EXPECT_EQ(Sys().FindError(6, 727), 0);
    EXPECT_EQ(DSys().EraseQueue()->Count(), 0);
    EXPECT_EQ(DSys().RegenList()->Count(), 0);
    EXPECT_EQ(DSys().WorkEntity()->Entity(), nullptr);
    EXPECT_FALSE(Obj(line)->erased());
  }
  EXPECT_EQ(DSys().OpenTransaction(), 1);
  EXPECT_EQ(DSys().AbortTransaction(), 1);
  EXPECT_EQ(DSys().InTransaction(), 0);
}

TEST_F(LinksTest, EraseQueuedCollectsTheInsertsThatShowAnErasedNestedInsert) {
  linkstest::NewBlock("C");
  Make("MAKE Circle in C radius=1");
  linkstest::NewBlock("B");
  const uint32_t nested = Make("MAKE BlockReference in B block=C position=0,0");
  // Model space shows top, top shows B, and B holds the insert of C. Erasing that nested insert
  // changes the picture of top, though top itself is not touched.
  const uint32_t top = Make("MAKE BlockReference block=B position=5,5");
  const uint32_t plain = Make("MAKE Line start=0,0 end=1,1");
  Bind();
  // The block scans register the inserts, as a drawing start does.
  for (uint32_t block : {QdEmbedDrawing()->modelSpace(), QdEmbedDrawing()->blockId("B")}) {
    ASSERT_EQ(DSys().ScanBlock(block), 1);
    // The items are not needed; reading the scan to its end is what registers every insert of the
    // block.
    while (DSys().NextScanItem()) {
    }
    DSys().EndScan();
  }
  ASSERT_EQ(DSys().OpenTransaction(), 1);
  // QueueErase only notes the id. Nothing is erased before EraseQueued runs.
  DSys().QueueErase(nested);
  DSys().QueueErase(plain);
  EXPECT_EQ(DSys().EraseQueued(), 1);
  EXPECT_TRUE(Obj(nested)->erased());
  EXPECT_TRUE(Obj(plain)->erased());
  // The one entry is top. The plain line lies in model space itself, so its erasing leaves no
  // insert to draw again.
  ASSERT_EQ(DSys().RegenList()->Count(), 1);
  uint32_t id = 0;
  DSys().RegenList()->Get(&id, 0);
  EXPECT_EQ(id, top);
  EXPECT_EQ(DSys().CommitTransaction(), 1);
  EXPECT_EQ(DSys().RegenList()->Count(), 0);
}

// Needs no methods of its own: the test looks only for its address among an object's reactors.
class Watcher : public QdDbObjectReactor {};

TEST_F(LinksTest, WatchChainAndUnwatchAllReachEveryObjectErasedOnesToo) {
  linkstest::NewBlock("B");
  Make("MAKE AttributeDefinition in B tag=T");
  const uint32_t ref = Make("MAKE BlockReference block=B position=0,0");
  const uint32_t a1 = Make("MAKE Attribute in #" + linkstest::Handle(ref) + " tag=T1 text=x");
  const uint32_t a2 = Make("MAKE Attribute in #" + linkstest::Handle(ref) + " tag=T2 text=y");
  Watcher entity, lpn, insert;
  // The place in the table decides the use: the first reactor goes on the entities of a chain, the
  // third on block references.
  QdDbObjectReactor* table[3] = {&entity, &lpn, &insert};
  DSys().SetRxSys(table);
  Bind();
  auto has = [](uint32_t id, QdDbObjectReactor* r) {
    for (QdDbObjectReactor* x : Obj(id)->reactors())
      if (x == r) return true;
    return false;
  };
  // Started from one attribute, the chain reaches the other attribute of the same insert but not
  // the insert itself.
  EXPECT_EQ(DSys().WatchChain(a1), 1);
  EXPECT_TRUE(has(a1, &entity));
  EXPECT_TRUE(has(a2, &entity));
  EXPECT_FALSE(has(ref, &entity));
  EXPECT_EQ(DSys().UnwatchChain(a1), 1);
  EXPECT_FALSE(has(a1, &entity));
  EXPECT_FALSE(has(a2, &entity));
  EXPECT_EQ(DSys().WatchChain(0xFFFFFFF0u), 0);
  EXPECT_EQ(Sys().FindError(6, 701), 0);
  // Block references watched by the hierarchy, one erased meanwhile.
  const uint32_t other = Make("MAKE BlockReference block=B position=1,1");
  // Scanning the block is what puts the third reactor on its inserts; no separate call watches
  // them.
  ASSERT_EQ(DSys().ScanBlock(QdEmbedDrawing()->modelSpace()), 1);
  while (DSys().NextScanItem()) {
  }
  DSys().EndScan();
  EXPECT_TRUE(has(ref, &insert));
  EXPECT_TRUE(has(other, &insert));
  Script({"ERASE #" + linkstest::Handle(other)});
  ASSERT_TRUE(Obj(other)->erased());
  // An erased object still exists and still holds its reactors, so it has to be reached too. The
  // database is let go in the same call.
  EXPECT_EQ(DSys().UnwatchAll(), 1);
  EXPECT_FALSE(has(ref, &insert));
  EXPECT_FALSE(has(other, &insert));
  EXPECT_EQ(DSys().GetDatabase(), nullptr);
  // The table is a local array, so the system object must stop pointing to it before the test
  // ends.
  DSys().SetRxSys(nullptr);
}

TEST_F(LinksTest, RecordObjectsAreMadeOnceAndWrittenThroughTheWorkingEntity) {
  Bind();
  for (int id : {kKelDVM2LinkRecord, kKelDVM1LinkRecord, kKelDVM2DORecord, kKelDVM1DORecord}) {
    CKelDRecord* r = DSys().GetRecordObject(id);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->isA(), id);
    // The second request gives the same object, so whatever a caller filled in is overwritten by
    // the next user of that kind.
    EXPECT_EQ(DSys().GetRecordObject(id), r);
  }
  EXPECT_EQ(DSys().GetRecordObject(kKelDPack), nullptr);
  EXPECT_EQ(DSys().WriteRecord(nullptr), 0);
  EXPECT_EQ(Sys().ErrorKind(0), 1);
  Sys().ClearErrors();
  // A record kind that is not written here is turned down with 0 and no message, while a null
  // record above is reported as an error of kind 1.
  EXPECT_EQ(DSys().WriteRecord(DSys().GetRecordObject(kKelDVM1LinkRecord)), 0);
  EXPECT_EQ(Errors(), 0) << AllErrors();
  // A holder that is not there.
  std::unique_ptr<CKelList> keys(Keys(&Sys(), {{"N", 4}}));
  EXPECT_EQ(Link(DSys(), 0xFFFFFFF0u, "L", keys.get(), Pack().Long(1).bytes), 0);
  EXPECT_GE(Sys().FindError(6, 732), 0);
  Sys().ClearErrors();
  const uint32_t line = Make("MAKE Line start=0,0 end=1,1");
  ASSERT_EQ(Link(DSys(), line, "L", keys.get(), Pack().Long(1).bytes), 1);
  // Link answers the number of the new record, so the second one on the same line gets 2.
  ASSERT_EQ(Link(DSys(), line, "L", keys.get(), Pack().Long(2).bytes), 2);
  auto* rec = static_cast<CKelDVM2LinkRecord*>(DSys().GetRecordObject(kKelDVM2LinkRecord));
  linkstest::Fill(*rec, "M", keys.get(), Pack().Long(3).bytes, 0);
  rec->SetObjectId(line);
  // The number selects the record to replace: record 1 takes the name M and the key 3 and keeps
  // its number and place.
  rec->SetNumber(1);
  EXPECT_EQ(DSys().RewriteLinkRecord(rec), 1);
  EXPECT_EQ(DSys().RemoveLinkRecord(line, 2, 0), 2);
  // The record is gone after the first call. The second answers 0 with message 735, instead of
  // taking another record.
  EXPECT_EQ(DSys().RemoveLinkRecord(line, 2, 0), 0);
  EXPECT_GE(Sys().FindError(6, 735), 0);
  uint32_t id = 0;
  Sys().ClearErrors();
  EXPECT_EQ(DSys().FlushEntity(&id), 1);
  // The counter reads 2 because two numbers were given out, though one record is left. Inside the
  // braces stand its number 1, the name M, the key 3 as four bytes with the lowest first, and the
  // link word 0 before the closing brace.
  EXPECT_EQ(linkstest::Stored(Obj(line), "RADIRURID2"),
            (std::vector<std::string>{"1071 2", "1002 {", "1071 1", "1070 0", "1000 M", "1004 03 00 00 00",
                                      "1071 0", "1002 }"}));
}

}  // namespace

namespace {

TEST_F(LinksTest, ALayerNameTypedAsUtf8ReachesTheWarningInHostText) {
  // The two bytes C3 BC are the UTF-8 form of U+00FC. The layer name is held with the escape
  // \U+00FC, and that form is what the message item shows.
  Script({"LAYER NEW Z\xC3\xBCrich"});
  const uint32_t line = Make("MAKE Line layer=Z\xC3\xBCrich start=0,0 end=1,1");
  ASSERT_NE(line, 0u);
  Script({"LAYER LOCK Z\xC3\xBCrich"});
  Bind();
  EXPECT_EQ(DSys().EraseObject(line, 0), 0);
  const int i = Sys().FindError(6, 746);
  ASSERT_GE(i, 0) << AllErrors();
  EXPECT_EQ(keltest::ItemText(Sys(), i, 1034), "Z\\U+00FCrich");
  EXPECT_EQ(keltest::ItemText(Sys(), i, 1032), HandleItem(line));
}

}  // namespace

namespace {

TEST_F(LinksTest, TheEntityWrapperAnswersWhatTheLinkCodeAsks) {
  linkstest::NewBlock("B");
  Make("MAKE AttributeDefinition in B tag=T");
  const uint32_t ref = Make("MAKE BlockReference block=B position=0,0");
  const uint32_t attr = Make("MAKE Attribute in #" + linkstest::Handle(ref) + " tag=T text=v");
  const uint32_t line = Make("MAKE Line start=0,0 end=1,1");
  const uint32_t begin = Make("MAKE BlockBegin");
  Bind();
  // Common kinds have readable names; the block begin entity has none, so its class name is given
  // instead.
  struct Case {
    uint32_t id;
    const char* type;
  } cases[] = {{ref, "Block reference"}, {attr, "Attribute"}, {line, "Line"}, {begin, "QdDbBlockBegin"}};
  for (const Case& c : cases) {
    CKelDEntity e(&Sys());
    ASSERT_EQ(e.Open(c.id), 1);
    char* name = e.GetTypeName();
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.type);
    // The name is a text made for the caller, who frees it with KelTextFree.
    KelTextFree(name);
  }
  CKelDEntity e(&Sys());
  ASSERT_EQ(e.Open(attr), 1);
  uint32_t main = 0, owner = 0;
  EXPECT_EQ(e.GetMainEntityId(&main), 1);
  EXPECT_EQ(main, ref);
  int32_t name[2] = {0, 0};
  EXPECT_EQ(e.GetMainEntityName(name), 1);
  EXPECT_EQ(std::vector<int32_t>(name, name + 2), Name(ref));
  e.GetOwnerId(&owner);
  EXPECT_EQ(owner, ref);
  // Open takes the entity for reading; EnsureWritable raises the same open to writing.
  EXPECT_EQ(e.IsWriteEnabled(), 0);
  EXPECT_EQ(e.EnsureWritable(), 1);
  EXPECT_EQ(e.IsWriteEnabled(), 1);
  ASSERT_EQ(e.Open(ref), 1);
  char* block = e.GetReferencedBlockName();
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "B");
  KelTextFree(block);
  // A block reference is itself the main entity, so there is no other to name and the answer is 0.
  EXPECT_EQ(e.GetMainEntityName(name), 0);
  // A clone holds the same entity, opened anew.
  std::unique_ptr<CKelObject> clone(e.Clone());
  ASSERT_NE(clone, nullptr);
  uint32_t id = 0;
  static_cast<CKelDEntity*>(clone.get())->ObjectId(&id);
  EXPECT_EQ(id, ref);
  EXPECT_EQ(e.CopyFrom(&e), 0);
  // The clone has ref open on its own account. It must go as well as the wrapper before the check
  // below can find ref closed.
  clone.reset();
  e.Release();
  // Releasing what the wrapper opened closes it; an attached entity stays
  // open.
  EXPECT_FALSE(Obj(ref)->openedForRead());
  QdDbObject* open = nullptr;
  ASSERT_EQ(QdEmbedDrawing()->open(&open, line, kQdForRead, false), kQdOk);
  ASSERT_EQ(e.Attach(open, nullptr), 1);
  EXPECT_EQ(e.Flags() & CKelDEntity::kAttached, CKelDEntity::kAttached);
  e.Release();
  EXPECT_TRUE(Obj(line)->openedForRead());
  open->close();
  EXPECT_EQ(e.Open(0xFFFFFFF0u), 0);
  EXPECT_EQ(Sys().FindError(6, 701), 0);
  EXPECT_EQ(e.Attach(nullptr, nullptr), 0);
  // A chain without its counter.
  Sys().ClearErrors();
  ASSERT_EQ(QdEmbedDrawing()->open(&open, line, kQdForRead, false), kQdOk);
  // The chain goes from the application name straight to a string, where the counter (1071) should
  // come first, so Attach refuses it with message 705.
  EXPECT_EQ(e.Attach(open, QdHostTable()->buildChain(1001, "RADIRURID2", 1000, "x", 0)), 0);
  EXPECT_EQ(Sys().FindError(6, 705), 0);
  e.Release();
  open->close();
}

}  // namespace

namespace {

// A wrapper reads an object's records from a copy it lays out itself; a
// change after those reads works on the host's own copy of the same data
// and stores every record it did not change.
TEST_F(LinksTest, RecordsReadAndThenChangedThroughOneWrapperKeepTheOthers) {
  Bind();
  std::unique_ptr<CKelList> keys(Keys(&Sys(), {{"N", 4}}));
  const uint32_t line = Make("MAKE Line start=0,0 end=1,1");
  ASSERT_EQ(Link(DSys(), line, "L", keys.get(), Pack().Long(1).bytes), 1);
  ASSERT_EQ(Link(DSys(), line, "M", keys.get(), Pack().Long(2).bytes, 7), 2);
  uint32_t flushed = 0;
  ASSERT_EQ(DSys().FlushEntity(&flushed), 1);
  const std::vector<std::string> before = linkstest::Stored(Obj(line), "RADIRURID2");
  // One entry for the counter and seven for each of the two records: 1 + 2 * 7 = 15.
  ASSERT_EQ(before.size(), 15u);
  CKelDEntity e(&Sys());
  ASSERT_EQ(e.Open(line), 1);
  // Read twice over: the second pass walks the same copy.
  for (int pass = 0; pass < 2; ++pass) {
    CKelDRecord* first = e.ReadRecordAt(0);
    ASSERT_NE(first, nullptr);
    // Records are kept newest first, so index 0 gives number 2 and index 1 gives number 1.
    EXPECT_EQ(first->Number(), 2);
    EXPECT_STREQ(first->Path()->Get(5), "M");
    EXPECT_EQ(static_cast<CKelDVM2LinkRecord*>(first)->GetLinkWord(), 7u);
    CKelDRecord* second = e.ReadRecordAt(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Number(), 1);
    EXPECT_STREQ(second->Path()->Get(5), "L");
    EXPECT_EQ(e.ReadRecordAt(2), nullptr);
    // Null can mean the end of the records or a failed read; LastReadFailed tells which, and here
    // it is the end.
    EXPECT_FALSE(e.LastReadFailed());
  }
  EXPECT_EQ(e.Counter(), 2);
  // Nothing read changed what the drawing holds.
  EXPECT_EQ(linkstest::Stored(Obj(line), "RADIRURID2"), before);
  CKelDVM2LinkRecord added(&Sys());
  linkstest::Fill(added, "N", keys.get(), Pack().Long(3).bytes, 0);
  ASSERT_EQ(e.AppendRecord(&added), 3);
  ASSERT_EQ(e.DeleteRecord(1, 0), 1);
  // Lookup by number still finds record 2 after one was put before it and another deleted,
  // although its index has changed.
  CKelDRecord* again = e.ReadRecordByNumber(2);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->Path()->Get(5), "M");
  ASSERT_EQ(e.Release(), 1);
  EXPECT_EQ(Errors(), 0) << AllErrors();
  // The counter went up to 3, the new record N stands first, record 1 is gone, and M keeps its
  // number 2 and its link word 7. Losing any field of M would show that the change rebuilt the
  // data from too little.
  EXPECT_EQ(linkstest::Stored(Obj(line), "RADIRURID2"),
            (std::vector<std::string>{"1071 3", "1002 {", "1071 3", "1070 0", "1000 N", "1004 03 00 00 00",
                                      "1071 0", "1002 }", "1002 {", "1071 2", "1070 0", "1000 M",
                                      "1004 02 00 00 00", "1071 7", "1002 }"}));
  // A wrapper that only read lets the entity go without storing anything.
  CKelDEntity reader(&Sys());
  ASSERT_EQ(reader.Open(line), 1);
  ASSERT_NE(reader.ReadRecordAt(1), nullptr);
  ASSERT_EQ(reader.Release(), 1);
  // One record was added and one deleted, so the size is again 15, and reading alone did not alter
  // it.
  EXPECT_EQ(linkstest::Stored(Obj(line), "RADIRURID2").size(), 15u);
}

TEST_F(LinksTest, StoringTheDataOfAnAttachedEntityLeavesItOpen) {
  const uint32_t line = Make("MAKE Line start=0,0 end=1,1");
  std::unique_ptr<CKelList> keys(Keys(&Sys(), {{"N", 4}}));
  Bind();
  QdDbObject* open = nullptr;
  ASSERT_EQ(QdEmbedDrawing()->open(&open, line, kQdForWrite, false), kQdOk);
  CKelDEntity e(&Sys());
  ASSERT_EQ(e.Attach(open, nullptr), 1);
  CKelDVM2LinkRecord rec(&Sys());
  linkstest::Fill(rec, "L", keys.get(), Pack().Long(1).bytes, 0);
  ASSERT_EQ(e.AppendRecord(&rec), 1);
  EXPECT_EQ(e.StoreXData(), 1);
  // After the store the attached flag is the only one left, so the Release that follows has
  // nothing more to write.
  EXPECT_EQ(e.Flags(), CKelDEntity::kAttached);
  ASSERT_EQ(e.Release(), 1);
  // The test opened the entity, so the wrapper leaves it open for writing and the test closes it.
  EXPECT_TRUE(open->openedForWrite());
  open->close();
  // The counter and one record of seven entries make 8.
  EXPECT_EQ(linkstest::Stored(Obj(line), "RADIRURID2").size(), 8u);
}

}  // namespace

namespace linkstest {
namespace {

// The kinds a scan reads from one walk of an entity's class chain answer
// as the host's own class tests do, for every entity kind the host makes.
TEST_F(LinksTest, HostKindsOfAnEntityAnswerAsTheClassTestsDo) {
  struct Kind {
    uint32_t bit;
    std::vector<const char*> classes;
  };
  // The groups overlap: a block reference belongs to both the third and the fourth, so one entity
  // may set several bits and each bit is tested by itself.
  const std::vector<Kind> kinds = {
      {kKelKindSubEntity, {"QdDbAttribute", "QdDbVertex", "QdDbFaceRecord"}},
      {kKelKindPolyFaceMesh, {"QdDbPolyFaceMesh"}},
      {kKelKindBlockReference, {"QdDbBlockReference"}},
      {kKelKindOwnsEntities,
       {"QdDbBlockReference", "QdDb2dPolyline", "QdDb3dPolyline", "QdDbPolyFaceMesh", "QdDbPolygonMesh"}},
  };
  int seen = 0;
  for (const std::string& name : QdEntityKinds()) {
    std::unique_ptr<QdDbEntity> entity(QdNewEntity(name));
    ASSERT_NE(entity, nullptr) << name;
    const uint32_t bits = KelHostKindsOf(entity.get());
    for (const Kind& k : kinds) {
      bool any = false;
      for (const char* cls : k.classes) any = any || KelIsHostKind(entity.get(), cls);
      EXPECT_EQ((bits & k.bit) != 0, any) << name << " bit " << k.bit;
      // Counts the matches of entity and kind. Without this, the comparisons would also pass if
      // every answer were no.
      seen += any ? 1 : 0;
    }
    EXPECT_EQ(KelIsSubEntity(entity.get()), (bits & kKelKindSubEntity) != 0) << name;
  }
  EXPECT_GE(seen, 8);  // the kinds above occur among the host's entities
  // Null has no kind: the answer is 0 bits.
  EXPECT_EQ(KelHostKindsOf(nullptr), 0u);
}

}  // namespace
}  // namespace linkstest
