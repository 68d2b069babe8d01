// KEL core: the database manager. Start and end of the client application,
// the session registry, the transaction walks over all sessions and the
// mapping of older-form paths.
#include "kel/core/dbsys.h"

#include <memory>
#include <string>

#include "kel/core/dbframe.h"
#include "kel/core/dbsession.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/tree.h"
#include "tav/client/clientapp.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/ucstr.h"

namespace {

// Page size of the registry.
constexpr int kRegistryBlock = 10;

// The cast is unchecked: it relies on the registry holding nothing but CKelDbSession objects.
CKelDbSession* SessionAt(CKelList* registry, int32_t i) { return static_cast<CKelDbSession*>(registry->At(i)); }

}  // namespace

CKelDbSys::~CKelDbSys() { Terminate(); }

// Terminate first makes a repeated Init start from null pointers. `mApp` is stored before it is
// initialised, so after a failure the next Terminate still finds it and deletes it.
int CKelDbSys::Init() {
  Terminate();
  auto* app = new CTavClientApp;
  if (!app) return PostError(2, 2, nullptr), 0;
  mApp = app;
  int started = 0;
  if (!KelInClientFrame(this, mApp, [&] { started = mApp->Init(); }) || started != 1) return 0;
  CTavIniFile* profile = nullptr;
  if (!KelInClientFrame(this, nullptr, [&] { profile = new CTavIniFile; }))
    return PostError(5, 506, nullptr), 0;
  if (!profile) return 0;
  mProfile = profile;
  return 1;
}

// The order matters: sessions are made on the client application, so they must disconnect while it
// still exists. Each pointer is nulled after its delete, which lets Init and the destructor call
// this again without a second delete.
int CKelDbSys::Terminate() {
  // Each session rolls back its open work and disconnects as it goes.
  delete mRegistry;
  mRegistry = nullptr;
  delete mProfile;
  mProfile = nullptr;
  if (mApp) {
    KelInClientFrame(this, mApp, [&] {
      mApp->DisconnectAll();
      // End is the fallback, called only when Term does not answer 1.
      if (mApp->Term() != 1) mApp->End();
    });
    // The delete has a frame of its own and runs whatever the first frame answered, so a failed
    // disconnect does not keep the object alive.
    KelInClientFrame(this, nullptr, [&] { delete mApp; });
    mApp = nullptr;
  }
  return 1;
}

// With components 2 to 5 set to "*", paths to two different tables of one environment give equal
// keys and so share one session. The caller owns the result.
CKelPath* CKelDbSys::MakeKey(const CKelPath* path) {
  if (!path || !path->Get(1)) return nullptr;
  std::unique_ptr<CKelPath> key(static_cast<CKelPath*>(const_cast<CKelPath*>(path)->Clone()));
  if (!key) return nullptr;
  for (int n = 2; n <= 5; ++n)
    if (key->Set(n, "*", 1) != 1) return nullptr;
  return key.release();
}

CKelDbSession* CKelDbSys::FindSession(const CKelPath* path) {
  if (!path || !path->Get(1) || !mRegistry) return nullptr;
  std::unique_ptr<CKelPath> key(MakeKey(path));
  if (!key) return nullptr;
  // Lost sessions are passed over, so an environment whose only session is lost counts as having
  // none.
  for (int32_t i = 0; i < mRegistry->Count(); ++i)
    if (!SessionAt(mRegistry, i)->IsLost() && SessionAt(mRegistry, i)->Compare(key.get()) == 0)
      return SessionAt(mRegistry, i);
  return nullptr;
}

// A registered but unconnected session is treated like a missing one: null, with a 2/12 record
// carrying the path.
CKelDbSession* CKelDbSys::SessionForWork(const CKelPath* path) {
  CKelDbSession* session = FindSession(path);
  if (session && session->IsConnected()) return session;
  if (BeginError(2, 12, nullptr) == 1) {
    SetErrorPath(path);
    CommitError();
  }
  return nullptr;
}

// The IsLost test keeps a session from being reported twice: once marked, later calls return 0
// without a record. From then on FindSession skips it and the next GetSession takes it out of the
// registry.
int CKelDbSys::NoteLost(CKelDbSession* session) {
  if (!session || !mSys || !mSys->TakeDriverDied() || session->IsLost() || !session->Path()) return 0;
  session->MarkLost();
  const char* environment = session->Path()->Get(1);
  // The session bit is cleared only when the current object lies in the lost session's environment
  // (equal component 1); objects of other environments keep theirs.
  if (CKelCRoot* current = mSys->mCurrentDO;
      current && current->Level() >= 1 && current->CompareComponent(current->Get(1), environment, 1, 0) == 0)
    current->SetAttr(current->GetAttr() & ~kKelAttrSession);
  std::string text = Message(1, 79);
  // Only the first "%s" is replaced; a message without one is used unchanged.
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, environment);
  if (BeginError(5, 508, text.c_str()) == 1) {
    SetErrorText(1031, environment);
    CommitError();
  }
  return 1;
}

int CKelDbSys::NoteLost(const CKelPath* path) { return NoteLost(FindSession(path)); }

CKelDbSession* CKelDbSys::GetSession(const CKelPath* path) {
  std::unique_ptr<CKelPath> key(MakeKey(path));
  if (!key) return nullptr;
  // Walks downwards because Remove shifts the later entries; going upwards would skip the one
  // after each removed session.
  for (int32_t i = mRegistry ? mRegistry->Count() - 1 : -1; i >= 0; --i)
    if (SessionAt(mRegistry, i)->IsLost()) mRegistry->Remove(i);
  if (CKelDbSession* found = FindSession(key.get())) {
    ++found->mCount;
    return found;
  }
  if (!mRegistry) {
    mRegistry = new CKelList(mSys, kRegistryBlock);
    if (!mRegistry) return PostError(2, 2, nullptr), nullptr;
  }
  auto* session = new CKelDbSession(mSys);
  if (!session) return PostError(2, 2, nullptr), nullptr;
  // After the first entry: the first session of the module stays first.
  if (session->Open(key.get()) != 1 || mRegistry->InsertAt(mRegistry->Count() == 0 ? 0 : 1, session) != 1) {
    // The session is not in the registry at this point, so it has to be deleted here.
    delete session;
    return nullptr;
  }
  session->mCount = 1;
  return session;
}

int CKelDbSys::ReleaseSession(CKelDbSession* session) {
  if (!mRegistry || !session) return 0;
  const int32_t at = mRegistry->IndexOf(session);
  if (at < 0) return 0;
  // With two holders the first release leaves a count of 1 and the session stays; the second
  // brings it to 0 and removes it.
  if (--session->mCount > 0) return 1;
  mRegistry->Remove(at);
  return 1;
}

int CKelDbSys::BeginOperation() {
  for (int32_t i = 0; mRegistry && i < mRegistry->Count(); ++i) {
    CKelDbSession* session = SessionAt(mRegistry, i);
    if (!session->NoOpenTransaction()) session->Commit();
  }
  return 1;
}

int CKelDbSys::CommitAll() {
  int result = 1;
  for (int32_t i = 0; mRegistry && i < mRegistry->Count(); ++i) {
    CKelDbSession* session = SessionAt(mRegistry, i);
    if (session->NoOpenTransaction()) continue;
    // With open work in three sessions and a failing second commit, the first stays committed, the
    // third is rolled back and the answer is 0.
    if (result == 1) {
      if (session->Commit() != 1) result = 0;
    } else {
      // The operation failed: its work of the later sessions goes too.
      session->Rollback();
    }
  }
  return result;
}

int CKelDbSys::RollbackAll() {
  int result = 1;
  for (int32_t i = 0; mRegistry && i < mRegistry->Count(); ++i) {
    CKelDbSession* session = SessionAt(mRegistry, i);
    if (!session->NoOpenTransaction() && session->Rollback() != 1) result = 0;
  }
  return result;
}

int CKelDbSys::AllIdle() {
  for (int32_t i = 0; mRegistry && i < mRegistry->Count(); ++i)
    if (!SessionAt(mRegistry, i)->NoOpenTransaction()) return 0;
  return 1;
}

int CKelDbSys::ReapplySettings() {
  int result = 1;
  for (int32_t i = 0; mRegistry && i < mRegistry->Count(); ++i) {
    CKelDbSession* session = SessionAt(mRegistry, i);
    if (session->IsLost()) continue;
    // The first session that is neither lost nor connected ends the walk; those after it are not
    // touched, and `result` keeps what the earlier ones gave.
    if (!session->IsConnected()) break;
    int32_t isolation = 0, access = 0;
    session->GetTransaction(&isolation, &access);
    if (session->SetTransaction(isolation, access) != 1) result = 0;
    std::unique_ptr<CKelPath> own(static_cast<CKelPath*>(session->Path()->Clone()));
    if (!own || session->SetCatalogSchema(own.get(), 0) != 1) result = 0;
  }
  return result;
}

// Entries are tried in order and the first match wins. An entry that does not parse ends the
// search even if a later one would match, and a path of neither form is reported only once a
// usable entry is reached.
int CKelDbSys::MapVm1Path(const CKelPath* path, CKelPath* out) {
  if (!path || !out || !mProfile) return 0;
  auto* given = const_cast<CKelPath*>(path);
  int32_t entries = -1;
  if (!KelInClientFrame(this, nullptr, [&] { entries = mProfile->SelectSection("KEL_VM1"); })) return 0;
  for (int32_t i = 0; i < entries; ++i) {
    // The buffers are declared outside the frame because the host texts are needed after `key` and
    // `value` are gone.
    KelTempBuffer keyText(this, nullptr), valueText(this, nullptr);
    bool readable = false, lent = false;
    if (!KelInClientFrame(this, nullptr, [&] {
          CTavUcStr key, value;
          if (mProfile->GetEntry(i, &key, &value) != 1 || key.Length() == 0 || value.Length() == 0) return;
          readable = true;
          keyText.Hold(KelUcToHostTemp(this, key));
          if (keyText.Get()) valueText.Hold(KelUcToHostTemp(this, value));
          lent = keyText.Get() && valueText.Get();
        }))
      return 0;
    // Two cases are kept apart: an entry that is missing or has an empty side is skipped, while
    // one that was read but got no buffer ends the call with 0.
    if (!readable) continue;
    if (!lent) return 0;  // 2/2 posted by the pool
    if (!*keyText.Get() || !*valueText.Get()) continue;
    CKelPath older(mSys), current(mSys);
    if (older.Parse(keyText.Get(), 1) != 1 || current.Parse(valueText.Get(), 1) != 1)
      return PostError(5, 505, nullptr), 0;
    const int32_t attr = given->GetAttr();
    // The key of an entry is the older form and its value the current one, so the given path's
    // form decides which side is compared and which is copied out.
    if (attr & CKelPath::kOlderForm) {
      if (older.Compare(given) != 0) continue;
      if (out->CopyFrom(&current) != 1) return 0;
      return out->SetAttr(current.GetAttr() | CKelPath::kCurrentForm);
    }
    if (attr & CKelPath::kCurrentForm) {
      if (current.Compare(given) != 0) continue;
      if (out->CopyFrom(&older) != 1) return 0;
      return out->SetAttr(older.GetAttr() | CKelPath::kOlderForm);
    }
    return PostError(2, 1, nullptr), 0;
  }
  return 0;
}
