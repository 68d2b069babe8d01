// LPN table records: the class record made once, storing and reading an
// LPN's chain as extended data, and drawings that keep such records with
// and without the module's class.
#include <memory>
#include <string>

#include "kel/core/lpnrecord.h"
#include "kel/core/resbuf.h"
#include "tests/kel-core/kelfixture.h"

namespace {

using keltest::KelTest;

TEST_F(KelTest, TheLpnRecordClassIsMadeOnceAndKept) {
  QdRxClass* cls = KelCreateLpnRecordClass();
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(KelLpnRecordClass(), cls);
  // A second call makes no new class but returns the one already kept.
  EXPECT_EQ(KelCreateLpnRecordClass(), cls);
  EXPECT_STREQ(cls->name(), "CKelDLPNTableRecord");
  ASSERT_NE(cls->parent(), nullptr);
  EXPECT_STREQ(cls->parent()->name(), "QdDbObject");
  EXPECT_STREQ(cls->fileClass(), "OBJECT_PTR");
  EXPECT_STREQ(cls->appName(), "\"KEL-LPNTableRecord\"");
  CKelDLPNTableRecord record;
  // The record answers for its class at run time, while the dictionary shows that an unrelated
  // object does not.
  EXPECT_TRUE(record.isDerivedFrom(cls));
  QdDbDictionary other;
  EXPECT_FALSE(other.isDerivedFrom(cls));
}

TEST_F(KelTest, LpnRecordsKeepTheirChainThroughSaveAndLoad) {
  ASSERT_NE(KelCreateLpnRecordClass(), nullptr);
  QdDbDatabase db;
  // The host takes extended data only under a registered application name. "KEL" is registered
  // here, and "NOAPP" below is not and is refused.
  ASSERT_EQ(db.registerApp("KEL"), kQdOk);
  auto* record = new CKelDLPNTableRecord;
  uint32_t id = 0;
  ASSERT_EQ(db.addObject(record, db.namedObjectDictionary(), &id), kQdOk);
  QdDbObject* open = nullptr;
  // The record is opened for writing before its data is set and closed again afterwards.
  ASSERT_EQ(db.open(&open, id, kQdForWrite, false), kQdOk);
  EXPECT_EQ(record->PutXData(nullptr), 0);
  QdResBuf* unregistered = QdHostTable()->buildChain(kQdXdApp, "NOAPP", kQdXdString, "x", 0);
  EXPECT_EQ(record->PutXData(unregistered), 0);  // refused by the host
  // PutXData leaves the chain with the caller whether it succeeds or not, so both chains are
  // released here.
  QdHostTable()->releaseChain(unregistered);
  QdResBuf* chain = QdHostTable()->buildChain(kQdXdApp, "KEL", kQdXdString, "ENV.CAT.SCH.TAB(L1)", kQdXdShort, 3, 0);
  EXPECT_EQ(record->PutXData(chain), 1);
  QdHostTable()->releaseChain(chain);
  open->close();

  auto firstString = [&](const QdDbObject* o) -> std::string {
    CKelResBuf r(&Sys());
    // The cast is unchecked, so the caller has to pass a record of this class.
    r.Attach(static_cast<const CKelDLPNTableRecord*>(o)->extendedData(nullptr));
    return r.FindType(kQdXdString) ? r.GetString() : "<none>";
  };
  {
    CKelResBuf r(&Sys());
    ASSERT_EQ(r.Attach(record->GetXData()), 1);
    // The chain that is read back begins with a marker element of type -3, before the application
    // name and its data.
    EXPECT_EQ(r.Type(), -3);
    ASSERT_EQ(r.FindType(kQdXdString), 1);
    EXPECT_STREQ(r.GetString(), "ENV.CAT.SCH.TAB(L1)");
  }
  const std::string text = db.saveText();
  std::unique_ptr<QdDbDatabase> back;
  // Load returns an error text, so the empty string means success.
  ASSERT_EQ(QdDbDatabase::Load(text, "lpn.kvd", &back), "");
  // Object ids belong to one database, but the handle is saved with the drawing, so the record is
  // found again by its handle.
  QdDbObject* again = back->object(back->idOfHandle(record->handle()));
  ASSERT_NE(again, nullptr);
  auto* typed = dynamic_cast<CKelDLPNTableRecord*>(again);
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(firstString(typed), "ENV.CAT.SCH.TAB(L1)");

  // Without the module's class the records stay unknown-class objects and
  // are written back as they were read.
  QdUnregisterClass("CKelDLPNTableRecord");
  // Same text as before, but now the class is not registered while it is read.
  std::unique_ptr<QdDbDatabase> without;
  ASSERT_EQ(QdDbDatabase::Load(text, "lpn.kvd", &without), "");
  auto* unknown = dynamic_cast<QdDbUnknownObject*>(without->object(without->idOfHandle(record->handle())));
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->storedClass, "CKelDLPNTableRecord");
  EXPECT_EQ(unknown->fileClass, "OBJECT_PTR");
  EXPECT_EQ(unknown->appName, "\"KEL-LPNTableRecord\"");
  // The unknown object has to keep the names checked above along with its data, or the text
  // written back would differ.
  EXPECT_EQ(without->saveText(), text);
  ASSERT_NE(KelCreateLpnRecordClass(), nullptr);  // made again for the tests after this one
  std::unique_ptr<QdDbDatabase> reopened;
  ASSERT_EQ(QdDbDatabase::Load(without->saveText(), "lpn.kvd", &reopened), "");
  // A drawing that passed through a host without the class gives real records again once the class
  // is there.
  EXPECT_NE(dynamic_cast<CKelDLPNTableRecord*>(reopened->object(reopened->idOfHandle(record->handle()))), nullptr);
}

}  // namespace
