// KEL links: the LPN dictionary of a drawing and its LPN table records.
//
// The host takes an object into a dictionary only once the object is in
// the drawing, and changes extended data only under a write open; so a new
// record object is first added to the drawing (owned by the dictionary),
// then given its data and its entry. A step that fails takes back what the
// steps before it did: no record without its DO record, and no entry of a
// record that holds none, stays in the drawing.
#include "kel/links/lpndict.h"

#include "kel/core/host.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/sys.h"
#include "kel/links/database.h"
#include "kel/links/dsys.h"
#include "kel/links/hostobj.h"
#include "kel/links/record.h"

namespace {

// A host-text copy of a DBMS name, given back by the destructor.
class HostName {
 public:
  HostName(CKelCSys* sys, const char* name) : mSys(sys), mText(sys && name ? sys->ToHostText(name, nullptr, 0) : nullptr) {}
  ~HostName() {
    if (mSys) mSys->ReleaseTempBuffer(&mText);
  }
  const char* get() const { return mText; }

 private:
  CKelCSys* mSys;
  char* mText;
};

// Closes an open host object when it goes.
struct Closer {
  QdDbObject* obj = nullptr;
  ~Closer() {
    if (obj) obj->close();
  }
};

// Erases an object this operation added and could not complete.
void TakeBack(QdDbObject* obj) {
  if (!obj) return;
  if (obj->openedForWrite() || obj->reopenForWrite() == kQdOk) obj->setErased(true);
}

}  // namespace

int CKelDLpnDict::Attach(QdDbDatabase* db) {
  if (!db) return PostError(1, 1, nullptr), 0;
  mDatabase = db;
  return 1;
}

int32_t CKelDLpnDict::OpenDictionary(QdDbObject** out, uint32_t id, int32_t mode, bool openErased) {
  return KelOpenOfClass(out, id, mode, openErased, kKelDictionaryClass, false);
}

void CKelDLpnDict::OpenOrCreate(uint32_t* out, int create) {
  if (out) *out = 0;
  const QdHostFuncs* h = KelHostFuncs();
  Closer nod;
  if (!mDatabase || !h || h->openById(&nod.obj, mDatabase->namedObjectDictionary(), kQdForRead, false) != kQdOk) {
    nod.obj = nullptr;
    PostError(1, 1, nullptr);
    return;
  }
  auto* named = dynamic_cast<QdDbDictionary*>(nod.obj);
  uint32_t id = 0;
  if (!named) return (void)PostError(1, 1, nullptr);
  if (named->get(kKelLpnDictName, &id) == kQdOk) {
    if (out) *out = id;
    return;
  }
  if (create != 1) return;
  if (nod.obj->reopenForWrite() != kQdOk) return (void)PostError(6, 720, Message(48, 5));
  auto* dict = new QdDbDictionary;
  if (!dict) return (void)PostError(2, 2, nullptr);
  if (mDatabase->addObject(dict, nod.obj->id(), &id) != kQdOk) {
    delete dict;
    return (void)PostError(6, 717, Message(48, 2));
  }
  if (named->set(kKelLpnDictName, id) != kQdOk) {
    QdDbObject* made = nullptr;
    if (h->openById(&made, id, kQdForWrite, false) == kQdOk) {
      made->setErased(true);
      made->close();
    }
    return (void)PostError(6, 717, Message(48, 2));
  }
  if (out) *out = id;
}

uint32_t CKelDLpnDict::Create(const char* name, CKelDRecord* record, bool current) {
  uint32_t dictId = 0;
  OpenOrCreate(&dictId, 1);
  if (!name || !record) return PostError(1, 1, nullptr), 0;
  if (!dictId) return PostError(6, 718, Message(48, 3)), 0;
  Closer dict;
  if (OpenDictionary(&dict.obj, dictId, kQdForWrite, false) != kQdOk) {
    dict.obj = nullptr;
    return PostError(6, 720, Message(48, 5)), 0;
  }
  auto* entries = static_cast<QdDbDictionary*>(dict.obj);
  HostName hostName(mSys, name);
  if (!hostName.get()) return PostError(1, 1, nullptr), 0;
  uint32_t id = 0;
  if (entries->get(hostName.get(), &id) == kQdOk) return id;
  auto* made = new CKelDLPNTableRecord;
  if (!made) return PostError(2, 2, nullptr), 0;
  if (mDatabase->addObject(made, dictId, &id) != kQdOk) {
    delete made;
    return PostError(6, 721, Message(48, 6)), 0;
  }
  const QdHostFuncs* h = KelHostFuncs();
  Closer obj;
  if (h->openById(&obj.obj, id, kQdForWrite, false) != kQdOk) {
    obj.obj = nullptr;
    QdDbObject* any = nullptr;
    if (h->openById(&any, id, kQdForNotify, false) == kQdOk) {
      TakeBack(any);
      any->close();
    }
    return PostError(6, 706, Message(48, 1)), 0;
  }
  auto putData = [&]() -> bool {
    QdResBuf* data = record->MakeXData(kKelAppName);
    if (!data) return PostError(2, 2, nullptr), false;
    const int put = made->PutXData(data);
    h->releaseChain(data);
    if (!put) PostError(6, 706, Message(48, 1));
    return put == 1;
  };
  auto addEntry = [&]() -> bool {
    if (entries->set(hostName.get(), id) == kQdOk) return true;
    PostError(6, 721, Message(48, 6));
    return false;
  };
  // The current drawing's record gets its data before its entry, another
  // drawing's its entry first; either way a failure takes both back.
  const bool ok = current ? putData() && addEntry() : addEntry() && putData();
  if (!ok) {
    entries->remove(hostName.get());
    TakeBack(obj.obj);
    return 0;
  }
  if (current)
    if (CKelDSys* dsys = GetDSys()) dsys->WatchObject(obj.obj);
  return id;
}

uint32_t CKelDLpnDict::CreateRecord(const char* name, CKelDRecord* record) { return Create(name, record, true); }

uint32_t CKelDLpnDict::CreateRecordElsewhere(const char* name, CKelDRecord* record) {
  return Create(name, record, false);
}

uint32_t CKelDLpnDict::RenameRecord(uint32_t id, const char* name, CKelDRecord* record) {
  uint32_t dictId = 0;
  OpenOrCreate(&dictId, 0);
  if (!dictId) return PostError(6, 718, Message(48, 3)), 0;
  HostName hostName(mSys, name);
  if (!hostName.get() || !record) return PostError(1, 1, nullptr), 0;
  {
    Closer dict;
    if (OpenDictionary(&dict.obj, dictId, kQdForWrite, false) != kQdOk) {
      dict.obj = nullptr;
      return PostError(6, 720, Message(48, 5)), 0;
    }
    auto* entries = static_cast<QdDbDictionary*>(dict.obj);
    const char* old = entries->nameOf(id);
    if (!old) return 0;
    const std::string oldName = old;
    if (entries->rename(oldName.c_str(), hostName.get()) != kQdOk) return 0;
  }
  const QdHostFuncs* h = KelHostFuncs();
  Closer obj;
  if (h->openById(&obj.obj, id, kQdForWrite, false) != kQdOk) {
    obj.obj = nullptr;
    return 0;
  }
  QdResBuf* data = record->MakeXData(kKelAppName);
  if (!data) return PostError(2, 2, nullptr), 0;
  auto* lpn = dynamic_cast<CKelDLPNTableRecord*>(obj.obj);
  const int put = lpn ? lpn->PutXData(data) : 0;
  h->releaseChain(data);
  if (!put) return PostError(6, 706, Message(48, 1)), 0;
  return id;
}

uint32_t CKelDLpnDict::EraseRecord(const char* name) {
  uint32_t dictId = 0;
  OpenOrCreate(&dictId, 0);
  if (!name) return PostError(1, 1, nullptr), 0;
  if (!dictId) return PostError(6, 718, Message(48, 3)), 0;
  HostName hostName(mSys, name);
  if (!hostName.get()) return PostError(1, 1, nullptr), 0;
  uint32_t id = 0;
  {
    Closer dict;
    if (OpenDictionary(&dict.obj, dictId, kQdForWrite, false) != kQdOk) {
      dict.obj = nullptr;
      return PostError(6, 720, Message(48, 5)), 0;
    }
    auto* entries = static_cast<QdDbDictionary*>(dict.obj);
    if (entries->get(hostName.get(), &id) != kQdOk) return PostError(6, 752, Message(48, 8)), 0;
    if (entries->remove(hostName.get()) != kQdOk) return PostError(6, 722, Message(48, 7)), 0;
  }
  const QdHostFuncs* h = KelHostFuncs();
  Closer obj;
  if (h->openById(&obj.obj, id, kQdForWrite, false) != kQdOk) {
    obj.obj = nullptr;
    return 0;
  }
  if (obj.obj->setErased(true) != kQdOk) return PostError(6, 722, Message(48, 7)), 0;
  return id;
}

int CKelDLpnDict::Exists(const char* name) {
  uint32_t dictId = 0;
  OpenOrCreate(&dictId, 0);
  if (!name) return PostError(1, 1, nullptr), 0;
  if (!dictId) return 0;
  HostName hostName(mSys, name);
  if (!hostName.get()) return PostError(1, 1, nullptr), 0;
  Closer dict;
  if (OpenDictionary(&dict.obj, dictId, kQdForRead, false) != kQdOk) {
    dict.obj = nullptr;
    return PostError(6, 720, Message(48, 5)), 0;
  }
  uint32_t id = 0;
  return static_cast<QdDbDictionary*>(dict.obj)->get(hostName.get(), &id) == kQdOk ? 1 : 0;
}
