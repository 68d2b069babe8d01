// KEL links: the drawing database object.
#include "kel/links/database.h"

#include <strings.h>

#include <string>

#include "kel/core/host.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/resbuf.h"
#include "kel/links/dsys.h"
#include "kel/links/hostobj.h"
#include "kel/links/lpndict.h"
#include "kel/links/record.h"
#include "kel/links/scan.h"

namespace {
// Binds the KEL data to one drawing database and gives access to its blocks, scans and LPN
// records. Attach first binds the database through SetDatabase, which re-initialises the object
// and attaches the dictionary holder, and then reads the block table into the hierarchy. Scans
// share the single mScan: a Scan call starts it, NextScanItem steps it and EndScan ends it. Record
// storage goes through mLpnDict, so the calls that need it answer 0 with an error while there is
// no holder.
QdDbDatabase* CurrentDrawing() {
  const QdHostFuncs* h = KelHostFuncs();
  return h && h->currentDrawing ? h->currentDrawing() : nullptr;
}
}  // namespace

CKelDDatabase::~CKelDDatabase() {
  delete mScan;
  delete mLpnDict;
}

int CKelDDatabase::Init() {
  bool ok = CKelDBlockHierarchy::Init() == 1;
  if (!ok) PostError(1, 1, nullptr);
  if (ok && !mLpnDict && !(mLpnDict = new CKelDLpnDict(mSys))) ok = (PostError(2, 2, nullptr), false);
  if (ok && mLpnDict->Init() != 1) ok = (PostError(1, 1, nullptr), false);
  // The database is forgotten on success and failure alike, so a caller has to bind it after Init.
  mDatabase = nullptr;
  if (!ok) {
    delete mLpnDict;
    mLpnDict = nullptr;
    delete mScan;
    mScan = nullptr;
    return 0;
  }
  return 1;
}

int CKelDDatabase::SetDatabase(QdDbDatabase* db) {
  if (!db) return PostError(1, 1, nullptr), 1;
  // The drawing database part alone: the system object's members stay.
  if (!CKelDDatabase::Init()) PostError(1, 1, nullptr);
  // Set after Init, which clears mDatabase. A failed Init or holder is posted as an error, but the
  // database is bound all the same.
  mDatabase = db;
  if (!mLpnDict || !mLpnDict->Attach(db)) PostError(6, 720, Message(49, 2));
  return 1;
}

int CKelDDatabase::Attach(QdDbDatabase* db, int flag) {
  if (!db) return PostError(1, 1, nullptr), 1;
  // The binding has to come first: ReadBlockHierarchy takes in only blocks whose drawing equals
  // mDatabase.
  SetDatabase(db);
  return ReadBlockHierarchy(db, flag);
}

void CKelDDatabase::Clear() {
  // Only the base part is emptied here; the dictionary holder and the current scan stay in place.
  CKelDBlockHierarchy::Init();
  mDatabase = nullptr;
}

// The null test matters when nothing is bound and the host has no current drawing: two nulls would
// otherwise compare equal.
int CKelDDatabase::IsCurrentDrawing() const { return mDatabase && mDatabase == CurrentDrawing(); }

int CKelDDatabase::IsModelSpaceCurrent() {
  const QdHostFuncs* h = KelHostFuncs();
  int cvport = 0;
  QdResBuf* value = nullptr;
  // cvport stays 0 unless the host gives a short value, and 0 makes the rule answer model space.
  // With the space setting "paper", CVPORT 1 gives 0 (paper space) and CVPORT 2 gives 1.
  if (h && h->readVariable && h->readVariable("CVPORT", &value) == kQdNormal && value && value->type == kQdRtShort)
    cvport = value->v.sval;
  // The chain goes back to the host whatever its type, once the value has been copied out.
  if (value && h) h->releaseChain(value);
  QdDbDatabase* db = CurrentDrawing();
  const int spaceMode = db && db->setting("space") == "paper" ? 0 : 1;
  return KelModelSpaceRule(cvport, spaceMode);
}

void CKelDDatabase::GetCurrentSpaceId(uint32_t* out) {
  // The choice follows the host's current drawing, while the two ids are those found by the last
  // ReadBlockHierarchy.
  if (out) *out = IsModelSpaceCurrent() == 1 ? mModelSpaceId : mPaperSpaceId;
}

int CKelDDatabase::ReadBlockHierarchy(QdDbDatabase* db, int flag) {
  const QdHostFuncs* h = KelHostFuncs();
  QdDbObject* table = nullptr;
  if (!db || !h || KelOpenOfClass(&table, db->blockTable(), kQdForRead, false, kKelDictionaryClass, true) != kQdOk)
    return PostError(6, 711, Message(49, 1)), 0;
  auto* blocks = static_cast<QdDbDictionary*>(table);
  uint32_t id = 0;
  // A missing entry leaves the space id 0, and the read goes on.
  mModelSpaceId = blocks->get("*MODEL_SPACE", &id) == kQdOk ? id : 0;
  mPaperSpaceId = blocks->get("*PAPER_SPACE", &id) == kQdOk ? id : 0;
  CKelDIdIter* it = KelNewDictionaryIterator(table);
  if (!it) {
    table->close();
    return PostError(6, 725, Message(49, 3)), 0;
  }
  const bool external = db != CurrentDrawing();
  for (uint32_t record = 0; it->Current(&record); it->Step()) {
    QdDbObject* block = nullptr;
    if (KelOpenBlockTableRecord(&block, record, kQdForRead, false) != kQdOk) continue;
    // Paper space is left out only when flag is set and db is not the current drawing; with flag 1
    // on the current drawing it is still added. A block that cannot be added posts an error
    // without ending the loop.
    if (block->drawing() == mDatabase && !(flag && external && record == mPaperSpaceId) && !AddBlockRecord(block))
      PostError(6, 753, Message(49, 8));
    block->close();
  }
  delete it;
  table->close();
  return 1;
}

int CKelDDatabase::RegisterApplication(const char* name) {
  if (!name || !mDatabase) return PostError(1, 1, nullptr), 0;
  QdDbObject* table = nullptr;
  if (KelOpenOfClass(&table, mDatabase->regAppTable(), kQdForRead, false, kKelDictionaryClass, true) != kQdOk)
    return PostError(6, 730, Message(49, 4)), 0;
  uint32_t id = 0;
  auto* apps = static_cast<QdDbDictionary*>(table);
  int answer = 1;
  // A name that is already registered needs no write, so the table is opened for read and upgraded
  // only when the entry is missing.
  if (apps->get(name, &id) != kQdOk) {
    if (table->reopenForWrite() != kQdOk) {
      answer = (PostError(6, 730, Message(49, 4)), 0);
    } else {
      auto* record = new QdDbRegAppRecord;
      if (!record) {
        answer = (PostError(2, 2, nullptr), 0);
      } else {
        record->keep = true;
        // Until addObject succeeds the record belongs to this function and is deleted here. After
        // that the database has it, so a failed set below erases it through its id instead of
        // deleting it.
        if (mDatabase->addObject(record, table->id(), &id) != kQdOk) {
          delete record;
          answer = (PostError(6, 731, Message(49, 5)), 0);
        } else if (apps->set(name, id) != kQdOk) {
          QdDbObject* made = nullptr;
          if (KelHostFuncs()->openById(&made, id, kQdForWrite, false) == kQdOk) {
            made->setErased(true);
            made->close();
          }
          answer = (PostError(6, 731, Message(49, 5)), 0);
        }
      }
    }
  }
  table->close();
  return answer;
}

// ---- scans ------------------------------------------------------------------

CKelDScan* CKelDDatabase::ScanOfClass(int id) {
  if (mScan && mScan->isA() == id) return mScan;
  // Replacing the scan makes pointers obtained earlier from CurrentScan invalid. mScan is cleared
  // before the switch, so an unknown id ends in the 2/2 error with null.
  delete mScan;
  mScan = nullptr;
  switch (id) {
    case kKelDEntityScan: mScan = new CKelDEntityScan(mSys, this); break;
    case kKelDLpnRecordScan: mScan = new CKelDLpnRecordScan(mSys, this); break;
    case kKelDBlockScan: mScan = new CKelDBlockScan(mSys, this); break;
    case kKelDLpnDictScan: mScan = new CKelDLpnDictScan(mSys, this); break;
    default: break;
  }
  if (!mScan) PostError(2, 2, nullptr);
  return mScan;
}

int CKelDDatabase::ScanObject(QdDbObject* obj) {
  const QdRxClass* lpn = KelLpnRecordClass();
  int id = 0;
  if (obj && obj->isEntity()) id = kKelDEntityScan;
  else if (obj && lpn && obj->isDerivedFrom(lpn)) id = kKelDLpnRecordScan;
  // An object of neither kind also drops the previous scan, so a following NextScanItem posts an
  // error rather than continuing the old walk.
  if (!id) {
    delete mScan;
    mScan = nullptr;
    return 0;
  }
  CKelDScan* scan = ScanOfClass(id);
  return scan ? scan->Start(obj) : 0;
}

int CKelDDatabase::ScanLpnDictionary() {
  CKelDScan* scan = ScanOfClass(kKelDLpnDictScan);
  return scan ? scan->Init() : 0;
}

int CKelDDatabase::ScanBlock(uint32_t blockId) {
  CKelDBlkRef* record = FindRecord(blockId, -1);
  if (!record) return PostError(6, 755, Message(49, 8)), 0;
  // The scan registers every block reference of the block again.
  record->CKelList::Init();
  auto* scan = static_cast<CKelDBlockScan*>(ScanOfClass(kKelDBlockScan));
  return scan ? scan->StartBlock(blockId) : 0;
}

CKelDRecord* CKelDDatabase::NextScanItem() {
  if (!mScan) return PostError(1, 1, nullptr), nullptr;
  return mScan->Next();
}

int CKelDDatabase::EndScan() { return mScan ? mScan->End() : 0; }

int CKelDDatabase::WatchScanEntity() {
  // The kind test is what makes the downcast below valid, since mScan may hold a scan of another
  // class.
  if (!mScan || !mScan->IsKindOf(kKelDEntityScan)) return PostError(1, 1, nullptr), 0;
  return static_cast<CKelDEntityScan*>(mScan)->WatchEntity();
}

// ---- LPN dictionary ---------------------------------------------------------

int CKelDDatabase::GetLpnDictionaryId(uint32_t* out, int create) {
  if (out) *out = 0;
  if (!mLpnDict) return PostError(1, 1, nullptr), 0;
  mLpnDict->OpenOrCreate(out, create);
  // Success is read from the id, not from the call's result. With a null out the answer is
  // therefore 0 even if the dictionary was opened or created.
  return out && *out ? 1 : 0;
}

int CKelDDatabase::StoreDORecord(CKelDRecord* record) {
  if (!mLpnDict || !record) return PostError(1, 1, nullptr), 0;
  // Registration comes before the record is made, so a refusal here leaves the dictionary
  // untouched.
  if (!RegisterApplication(kKelAppName)) return PostError(6, 719, Message(49, 4)), 0;
  const char* name = record->LpnName();
  const uint32_t id = IsCurrentDrawing() ? mLpnDict->CreateRecord(name, record)
                                         : mLpnDict->CreateRecordElsewhere(name, record);
  return static_cast<int>(id);
}

int CKelDDatabase::RenameLpnRecord(CKelDRecord* record, uint32_t id) {
  if (!mLpnDict || !record) return PostError(1, 1, nullptr), 0;
  return static_cast<int>(mLpnDict->RenameRecord(id, record->LpnName(), record));
}

int CKelDDatabase::EraseLpnRecord(const char* name) {
  if (!mLpnDict) return PostError(1, 1, nullptr), 0;
  // The id of the erased record doubles as the answer; 0 means that nothing was erased.
  const uint32_t id = mLpnDict->EraseRecord(name);
  if (!id) PostError(6, 736, Message(49, 6));
  return static_cast<int>(id);
}

int CKelDDatabase::LpnRecordExists(const char* name) {
  if (!mLpnDict || !name) return PostError(1, 1, nullptr), 0;
  return mLpnDict->Exists(name);
}
