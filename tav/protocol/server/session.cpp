// Driver framework: the SQL session of a connection and its open-table cache.
#include "tav/protocol/server/session.h"

#include <memory>

#include "tav/foundation/charset.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/interdb.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/parse/names.h"
#include "tav/values/intervaldt.h"

namespace {

// One cached table. The table is the connection's: the entry never deletes
// it, it is handed back through the connection when the entry goes.
class CTavTableCacheEntry : public CTavObject {
 public:
  CTavTableCacheEntry(CTavDbmsTable* table, const CTavNodeTableName& name)
      : mTable(table), mName(name) {}
  CTavTableCacheEntry(const CTavTableCacheEntry&) = delete;
  CTavTableCacheEntry& operator=(const CTavTableCacheEntry&) = delete;
  ~CTavTableCacheEntry() override = default;

  CTavDbmsTable* mTable;
  CTavNodeTableName mName;  // completed name, server included
  int32_t mUseCount = 0;
};

CTavTableCacheEntry* EntryOf(CTavObject* object) { return static_cast<CTavTableCacheEntry*>(object); }

// A driver's own table goes back through the driver's ReleaseTable; tables
// of other environments and those reached through SQL text always through
// the skeleton's, which owns them.
void ReleaseByKind(CTavDbms* connection, CTavDbmsTable* table) {
  if (!connection || !table) return;
  if (table->Kind() == kTavObjTable) {
    connection->ReleaseTable(&table);
  } else {
    connection->CTavDbms::ReleaseTable(&table);
  }
}

bool HasTransactions(CTavDbms* connection) {
  int32_t word = 0;
  connection->GetInfo(kTavInfoCapabilities, &word);
  return (static_cast<uint32_t>(word) & kTavCapTransactions) != 0;
}

}  // namespace

// --- CTavTableCache -------------------------------------------------------------

CTavTableCache::CTavTableCache(CTavSession* session) : mSession(session), mEntries(new CTavList()) {}

CTavTableCache::~CTavTableCache() {
  // Nothing may leave a destructor: a release the driver refuses is dropped.
  while (CTavObject* entry = mEntries->First()) {
    mEntries->DetachFirst();
    TavTry(
        [&] {
          ReleaseEntry(entry);
          return 1;
        },
        [](TavConditionCode) { return 0; });
    delete entry;
  }
  delete mEntries;
}

void CTavTableCache::ReleaseEntry(CTavObject* entry) {
  CTavTableCacheEntry* e = EntryOf(entry);
  CTavDbmsTable* table = e->mTable;
  e->mTable = nullptr;
  ReleaseByKind(mSession->Connection(), table);
}

CTavDbmsTable* CTavTableCache::Open(CTavNodeTableName* name) {
  CTavDbms* connection = mSession->Connection();
  if (!name || !name->QualifiedName() || !connection) return TavRaise(kTavErrNullArgument), nullptr;
  CTavNodeQualifiedName& q = *name->QualifiedName();

  // Completion applies to the own environment only; another environment's
  // defaults are not ours to know.
  const bool own = !name->HasServer() || CTavIdent(mSession->Environment()) == name->Server();
  if (own) {
    if (q.Catalog().Length() == 0) q.SetCatalog(mSession->Catalog());
    if (q.Schema().Length() == 0) q.SetSchema(mSession->Schema());
  }

  for (CTavObject* o = mEntries->First(); o; o = mEntries->Next()) {
    CTavTableCacheEntry* e = EntryOf(o);
    if (e->mName == *name) {
      ++e->mUseCount;
      return e->mTable;
    }
  }

  CTavDbmsTable* table = nullptr;
  if (own) {
    connection->OpenTable(&table, &q.Name(), &q.Catalog(), &q.Schema());
  } else {
    connection->OpenRemoteTable(&table, &q.Name(), &q.Catalog(), &q.Schema(), &name->Server());
  }
  // A driver that answers without a table has not opened one.
  if (!table) return TavRaise(kTavErrInternal), nullptr;

  return TavTry(
      [&] {
        std::unique_ptr<CTavTableCacheEntry> entry(new CTavTableCacheEntry(table, *name));
        entry->mUseCount = 1;
        if (!mEntries->Append(entry.get())) TavThrow(kTavErrNoMemory, 0, nullptr);
        entry.release();
        return table;
      },
      [&](TavConditionCode code) {
        // Not cached means not held: give the table back before raising.
        TavTry(
            [&] {
              ReleaseByKind(connection, table);
              return 1;
            },
            [](TavConditionCode) { return 0; });
        return TavRethrow(code), static_cast<CTavDbmsTable*>(nullptr);
      });
}

int CTavTableCache::Release(CTavDbmsTable** table) {
  if (!table) return TavRaise(kTavErrNullArgument);
  if (!*table) return 0;
  CTavTableCacheEntry* found = nullptr;
  for (CTavObject* o = mEntries->First(); o; o = mEntries->Next()) {
    if (EntryOf(o)->mTable == *table) {
      found = EntryOf(o);
      break;
    }
  }
  if (!found) return 0;
  // The caller's use ends here whatever becomes of the table.
  *table = nullptr;
  --found->mUseCount;
  if (HasTransactions(mSession->Connection())) {
    // Kept open until the transaction ends (CloseUnused).
    if (found->mUseCount < 1) found->mUseCount = 0;
    return 1;
  }
  if (found->mUseCount <= 0) {
    mEntries->Detach(found);
    std::unique_ptr<CTavTableCacheEntry> doomed(found);
    ReleaseEntry(found);
  }
  return 1;
}

void CTavTableCache::CloseUnused() {
  // Releasing may call into the driver, which may change nothing here, but
  // the walk restarts from the head after every removal all the same.
  bool removed = true;
  while (removed) {
    removed = false;
    for (CTavObject* o = mEntries->First(); o; o = mEntries->Next()) {
      if (EntryOf(o)->mUseCount == 0) {
        mEntries->Detach(o);
        std::unique_ptr<CTavTableCacheEntry> doomed(EntryOf(o));
        ReleaseEntry(o);
        removed = true;
        break;
      }
    }
  }
}

int32_t CTavTableCache::UseCount(const CTavDbmsTable* table) const {
  for (CTavObject* o = mEntries->First(); o; o = mEntries->Next()) {
    if (EntryOf(o)->mTable == table) return EntryOf(o)->mUseCount;
  }
  return -1;
}

int32_t CTavTableCache::Count() const { return mEntries->Count(); }

// --- CTavSession -----------------------------------------------------------------

CTavSession::CTavSession()
    : mTimeZone(new CTavIntervalDT(kTavIvHourToMinute, 2)), mStatements(new CTavList()) {
  TavLocalTimeZone(mTimeZone);
}

CTavSession::~CTavSession() {
  // Statements before the cache: their row sources close driver cursors on
  // cached tables and hand the tables back to the cache as they go.
  delete mStatements;
  mStatements = nullptr;
  delete mTableCache;
  mTableCache = nullptr;
  delete mTimeZone;
  TavWipeString(mPassword);
}

void CTavSession::Clear() {
  mStatements->Clear();  // before the cache, as in the destructor
  delete mTableCache;
  mTableCache = nullptr;
  mEnvironment.Empty();
  mSessionUser.Empty();
  // The last holder of the password's text overwrites it: freed memory
  // keeps what it held.
  TavWipeString(mPassword);
  mCurrentUser.Empty();
  mCatalog.Clear();
  mSchema.Clear();
  mNames.Clear();
}

int CTavSession::GetInfo(int32_t code, int32_t* value) {
  if (!value) return TavRaise(kTavErrNullArgument);
  if (code < kTavInfoCapabilities || code > kTavInfoIsolationLevels) return 1;
  if (code == kTavInfoTransactionActive) {
    *value = mTransactionActive;
    return 1;
  }
  if (code >= kTavInfoCursorOpen && code <= 7) return 0;  // cursor codes, and 7: not a session's
  if (!mConnection) return TavRaise(kTavErrNullArgument);
  int32_t answer = 0;
  mConnection->GetInfo(code, &answer);
  uint32_t bits = static_cast<uint32_t>(answer);
  if (code == kTavInfoCapabilities) bits |= 0xFF000030u;
  // The library engine takes dynamic parameters of every type.
  if (code == kTavInfoParamTypes) bits |= 0xFFFFFFFEu;
  *value = static_cast<int32_t>(bits);
  return 1;
}

void CTavSession::Attach(CTavDbms* connection, const CTavUcStr& environment, const CTavUcStr& user,
                         const CTavUcStr& password) {
  if (!connection) {
    TavRaise(kTavErrNullArgument);
    return;
  }
  // The new cache first: when it cannot be made the session stays as it was.
  std::unique_ptr<CTavTableCache> cache(new CTavTableCache(this));
  CTavIdent names{CTavUcStr(TavActiveCharSetName())};
  delete mTableCache;
  mTableCache = cache.release();
  mConnection = connection;
  mEnvironment = environment;
  mSessionUser = user;
  mCurrentUser = user;
  mPassword = password;
  mNames = names;
}

int CTavSession::EndCheck() {
  if (mConnection && HasTransactions(mConnection) && mTransactionActive)
    return TavRaise(kTavErrDisconnectInTransaction);
  while (CTavObject* first = mStatements->First()) {
    CTavSrvStmt* statement = static_cast<CTavExecStmt*>(first);
    if (!FreeStatement(&statement)) return 0;  // only when the raise returned
  }
  return 1;
}

int CTavSession::ExecuteImmediate(const CTavUcStr& text) {
  CTavSrvStmt* statement = nullptr;
  if (!AllocStatement(&statement)) return 0;  // only when the raise returned
  const TavConditionCode failed = TavTry(
      [&] {
        statement->Prepare(&text);
        statement->Execute();
        return TavConditionCode(0);
      },
      [](TavConditionCode code) { return code; });
  FreeStatement(&statement);
  if (failed) return TavRethrow(failed);
  return 1;
}

int CTavSession::AllocStatement(CTavSrvStmt** statement) {
  return TavTry(
      [&] {
        if (!statement) return TavThrow(kTavErrNullArgument, 0, nullptr);
        std::unique_ptr<CTavExecStmt> made(new CTavExecStmt(this));
        if (!mStatements->Append(made.get())) return TavThrow(kTavErrNoMemory, 0, nullptr);
        *statement = made.release();
        return 1;
      },
      [](TavConditionCode code) { return TavPostUnlessPosted(code); });
}

int CTavSession::FreeStatement(CTavSrvStmt** statement) {
  return TavTry(
      [&] {
        if (!statement || !*statement) return TavThrow(kTavErrNullArgument, 0, nullptr);
        // Only statements of this session are freed here: the list holds
        // nothing but CTavExecStmt objects.
        CTavObject* target = *statement;
        bool mine = false;
        for (CTavObject* o = mStatements->First(); o; o = mStatements->Next()) {
          if (o == target) {
            mine = true;
            break;
          }
        }
        if (!mine) return TavThrow(kTavErrNullArgument, 0, nullptr);
        if (static_cast<CTavExecStmt*>(*statement)->HasOpenCursor())
          return TavThrow(kTavErrFreeWithOpenCursor, 0, nullptr);
        *statement = nullptr;
        mStatements->Remove(target);
        return 1;
      },
      [](TavConditionCode code) { return TavPostUnlessPosted(code); });
}

void CTavSession::BeginTransaction() {
  if (mTransactionActive) return;
  if (!mConnection) {
    TavRaise(kTavErrNullArgument);
    return;
  }
  mConnection->BeginTransaction(mIsolationLevel, mAccessMode);
  mTransactionActive = 1;
}

CTavSrvCursor* CTavSession::FindCursor(const CTavIdent& name) {
  for (CTavObject* s = mStatements->First(); s; s = mStatements->Next()) {
    CTavList* cursors = static_cast<CTavExecStmt*>(s)->Cursors();
    for (CTavObject* c = cursors->First(); c; c = cursors->Next()) {
      auto* cursor = static_cast<CTavSrvCursor*>(c);
      const CTavIdent* cursorName = cursor->Name();
      if (cursorName && *cursorName == name) return cursor;
    }
  }
  return nullptr;
}

CTavDbmsTable* CTavSession::OpenTable(CTavNodeTableName* name) {
  return TavTry(
      [&] {
        if (!mTableCache) TavThrow(kTavErrNullArgument, 0, nullptr);
        return mTableCache->Open(name);
      },
      [&](TavConditionCode) {
        // Whatever failed, the client learns which table it was.
        if (name && name->QualifiedName()) {
          const CTavNodeQualifiedName& q = *name->QualifiedName();
          const CTavIdent none;
          TavSetDiagNames(q.Catalog(), none, q.Schema(), none, q.Name(), none);
        }
        return TavRaise(kTavErrTableUnaccessible), static_cast<CTavDbmsTable*>(nullptr);
      });
}

int CTavSession::ReleaseTable(CTavDbmsTable** table) {
  if (!table) return TavRaise(kTavErrNullArgument);
  // A session being cleared has no cache: nothing is cached any more.
  if (!mTableCache) return 0;
  return mTableCache->Release(table);
}

void CTavSession::CloseUnusedTables() {
  if (mTableCache) mTableCache->CloseUnused();
}

namespace {
CTavDbms* Need(CTavDbms* connection) {
  if (!connection) TavRaise(kTavErrNullArgument);
  return connection;
}
}  // namespace

int CTavSession::CreateCatalog(CTavNode* node) {
  CTavDbms* c = Need(mConnection);
  return c ? c->CreateCatalog(node) : 0;
}
int CTavSession::DropCatalog(CTavNode* node) {
  CTavDbms* c = Need(mConnection);
  return c ? c->DropCatalog(node) : 0;
}
int CTavSession::CreateSchema(CTavNode* node) {
  CTavDbms* c = Need(mConnection);
  return c ? c->CreateSchema(node) : 0;
}
int CTavSession::DropSchema(CTavNode* node) {
  CTavDbms* c = Need(mConnection);
  return c ? c->DropSchema(node) : 0;
}
int CTavSession::CreateTable(CTavNode* node) {
  CTavDbms* c = Need(mConnection);
  return c ? c->CreateTable(node) : 0;
}
int CTavSession::DropTable(CTavNode* node) {
  CTavDbms* c = Need(mConnection);
  return c ? c->DropTable(node) : 0;
}
int CTavSession::CreateIndex(CTavNode* node) {
  CTavDbms* c = Need(mConnection);
  return c ? c->CreateIndex(node) : 0;
}
int CTavSession::DropIndex(CTavNode* node) {
  CTavDbms* c = Need(mConnection);
  return c ? c->DropIndex(node) : 0;
}
