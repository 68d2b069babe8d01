// Driver framework: the defaults of the driver skeleton. What a driver does
// not override either succeeds without work, answers a neutral value, runs
// through the connection's SQL session, or raises 40975.
#include "tav/protocol/server/dbms.h"

#include <atomic>
#include <memory>

#include "tav/foundation/collation.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/proxy.h"
#include "tav/protocol/server/interdb.h"
#include "tav/protocol/server/session.h"
#include "tav/protocol/server/sqltable.h"
#include "tav/sql/parse/factory.h"

// --- CTavDbmsObject -----------------------------------------------------------

int CTavDbmsObject::GetInfo(int32_t, int32_t* value) {
  if (value) *value = 0;
  return 1;
}

// --- CTavDrvModule ------------------------------------------------------------

int CTavDrvModule::Init() { return 1; }
int CTavDrvModule::Term() { return 1; }

int CTavDrvModule::GetIdent(CTavUcStr* ident) {
  if (!ident) return TavRaise(kTavErrNullArgument);
  *ident = kTavDefaultDriverIdent;
  return 1;
}

int CTavDrvModule::Connect(CTavDbms**, const CTavUcStr*, const CTavUcStr*, const CTavUcStr*) {
  return TavRaise(kTavErrNotImplemented);
}

int CTavDrvModule::Disconnect(CTavDbms** connection) {
  if (!connection || !*connection) return TavRaise(kTavErrNullArgument);
  CTavDbms* doomed = *connection;
  *connection = nullptr;
  delete doomed;
  return 1;
}

// --- CTavDbms -----------------------------------------------------------------

CTavDbms::CTavDbms() {
  // Both lists or neither: a failed second allocation must not leak the first.
  std::unique_ptr<CTavList> remote(new CTavList());
  mTextTables = new CTavList();
  mRemoteTables = remote.release();
}

CTavDbms::~CTavDbms() {
  // The session first: it releases its cached tables while both lists, the
  // proxy and the remote sessions exist. Then the tables still listed, whose
  // cursors end their remote statements through the proxy; then the remote
  // sessions (ROLLBACK and disconnect), the proxy's termination with the
  // inter-database area (failure ignored), the proxy and the area.
  delete mSession;
  mSession = nullptr;
  delete mTextTables;
  mTextTables = nullptr;
  delete mRemoteTables;
  mRemoteTables = nullptr;
  delete mRemoteSessions;
  mRemoteSessions = nullptr;
  if (mProxy && mInterDbArea) {
    TavTry([&] { return mProxy->Term(mInterDbArea); }, [](TavConditionCode) { return 0; });
  }
  delete mProxy;
  mProxy = nullptr;
  delete mInterDbArea;
  mInterDbArea = nullptr;
}

int CTavDbms::GetInfo(int32_t code, int32_t* value) {
  if (!value) return TavRaise(kTavErrNullArgument);
  switch (code) {
    case kTavInfoCapabilities:
    case kTavInfoColumnTypes:
    case kTavInfoParamTypes:
    case kTavInfoIsolationLevels:
      *value = -1;  // all bits: the bare skeleton claims everything
      break;
    default:
      *value = 0;
      break;
  }
  return 1;
}

int CTavDbms::ExecuteTree(CTavNode* tree) {
  if (!tree) return TavRaise(kTavErrNullArgument);
  return TavRaise(kTavErrNotImplemented);
}

int CTavDbms::ExecuteImmediate(const CTavUcStr* text) {
  if (!text || !mSession) return TavRaise(kTavErrNullArgument);
  return mSession->ExecuteImmediate(*text);
}

int CTavDbms::AllocStatement(CTavSrvStmt** statement) {
  if (!statement || !mSession) return TavRaise(kTavErrNullArgument);
  *statement = nullptr;
  return mSession->AllocStatement(statement);
}

int CTavDbms::FreeStatement(CTavSrvStmt** statement) {
  if (!statement || !*statement || !mSession) return TavRaise(kTavErrNullArgument);
  CTavSrvStmt* taken = *statement;
  *statement = nullptr;
  // A refused free (open cursor) leaves the statement alive in the session:
  // the caller gets its reference back so that it can free it later.
  return TavTry([&] { return mSession->FreeStatement(&taken); },
                [&](TavConditionCode code) {
                  *statement = taken;
                  return TavRethrow(code);
                });
}

int CTavDbms::BeginTransaction(int32_t, int32_t) { return 1; }
int CTavDbms::Commit() { return 1; }
int CTavDbms::Rollback() { return 1; }
int CTavDbms::BeginStatement() { return 1; }
int CTavDbms::EndStatement(int) { return 1; }

namespace {
int DdlDefault(CTavNode* node) {
  if (!node) return TavRaise(kTavErrNullArgument);
  return TavRaise(kTavErrNotImplemented);
}
}  // namespace

int CTavDbms::CreateCatalog(CTavNode* node) { return DdlDefault(node); }
int CTavDbms::DropCatalog(CTavNode* node) { return DdlDefault(node); }
int CTavDbms::CreateSchema(CTavNode* node) { return DdlDefault(node); }
int CTavDbms::DropSchema(CTavNode* node) { return DdlDefault(node); }
int CTavDbms::CreateTable(CTavNode* node) { return DdlDefault(node); }
int CTavDbms::DropTable(CTavNode* node) { return DdlDefault(node); }
int CTavDbms::CreateIndex(CTavNode* node) { return DdlDefault(node); }
int CTavDbms::DropIndex(CTavNode* node) { return DdlDefault(node); }

int CTavDbms::OpenTable(CTavDbmsTable** table, const CTavIdent* name, const CTavIdent* catalog,
                        const CTavIdent* schema) {
  if (!table || !name) return TavRaise(kTavErrNullArgument);
  *table = nullptr;
  const CTavIdent none;
  std::unique_ptr<CTavRemoteUpdTable> made(new CTavRemoteUpdTable());
  made->Open(this, catalog ? *catalog : none, schema ? *schema : none, *name);
  if (!mTextTables->Append(made.get())) return TavRaise(kTavErrNoMemory);
  *table = made.release();
  return 1;
}

int CTavDbms::OpenRemoteTable(CTavDbmsTable** table, const CTavIdent* name, const CTavIdent* catalog,
                              const CTavIdent* schema, const CTavIdent* server) {
  if (!table || !name) return TavRaise(kTavErrNullArgument);
  *table = nullptr;
  const CTavIdent none;
  std::unique_ptr<CTavRemoteTable> made(new CTavRemoteTable());
  made->Open(this, server ? *server : none, catalog ? *catalog : none, schema ? *schema : none,
             *name);
  if (!mRemoteTables->Append(made.get())) return TavRaise(kTavErrNoMemory);
  *table = made.release();
  return 1;
}

int CTavDbms::ReleaseTable(CTavDbmsTable** table) {
  if (!table || !*table) return TavRaise(kTavErrNullArgument);
  CTavDbmsTable* released = *table;
  *table = nullptr;
  // Only tables this connection holds in its own lists are deleted; a
  // driver's table (kind 3) belongs to the driver.
  switch (released->Kind()) {
    case kTavObjRemoteTable:
      mRemoteTables->Remove(released);
      break;
    case kTavObjTextTable:
      mTextTables->Remove(released);
      break;
    default:
      break;
  }
  return 1;
}

CTavNodeFactory* CTavDbms::CreateNodeFactory() {
  // Clone answers a new base factory whatever the class it is asked of.
  return CTavNodeFactory().Clone();
}

int CTavDbms::DriverCall() { return TavRaise(kTavErrNotImplemented); }

int CTavDbms::ExecuteNative(const CTavUcStr* text) {
  if (!text) return TavRaise(kTavErrNullArgument);
  return TavRaise(kTavErrNotImplemented);
}

void CTavDbms::GetDefaultCollation(CTavUcStr* name) {
  if (name) *name = TavActiveCollationName();
}

// --- CTavDbmsTable ------------------------------------------------------------

int CTavDbmsTable::GetAccessMode(int32_t*) { return TavRaise(kTavErrNotImplemented); }
int CTavDbmsTable::GetColumns(CTavColDscList**) { return TavRaise(kTavErrNotImplemented); }
int CTavDbmsTable::GetIndexes(CTavIndexDscList**) { return TavRaise(kTavErrNotImplemented); }
int CTavDbmsTable::GetKeyInfo(int32_t*) { return TavRaise(kTavErrNotImplemented); }
int32_t CTavDbmsTable::GetRowCount() { return TavRaise(kTavErrNotImplemented); }
int CTavDbmsTable::InsertRow(CTavPtrArray*) { return TavRaise(kTavErrNotImplemented); }

int CTavDbmsTable::OpenCursor(CTavDbmsCursor**, int32_t, CTavColumnCondList*) {
  return TavRaise(kTavErrNotImplemented);
}

int CTavDbmsTable::CloseCursor(CTavDbmsCursor** cursor) {
  if (!cursor || !*cursor) return TavRaise(kTavErrNullArgument);
  CTavDbmsCursor* doomed = *cursor;
  *cursor = nullptr;
  delete doomed;
  return TavRaise(kTavErrNotImplemented);
}

// --- CTavDbmsCursor -----------------------------------------------------------

int CTavDbmsCursor::Open() { return TavRaise(kTavErrNotImplemented); }
int CTavDbmsCursor::Close() { return TavRaise(kTavErrNotImplemented); }
int CTavDbmsCursor::BindColumn(int32_t, CTavValue*) { return TavRaise(kTavErrNotImplemented); }
int CTavDbmsCursor::Fetch() { return TavRaise(kTavErrNotImplemented); }
int CTavDbmsCursor::UpdateRow(CTavPtrArray*) { return TavRaise(kTavErrNotImplemented); }
int CTavDbmsCursor::DeleteRow() { return TavRaise(kTavErrNotImplemented); }
int CTavDbmsCursor::Mark(int64_t*) { return 0; }
int CTavDbmsCursor::Reseek(int64_t) { return 0; }
void CTavDbmsCursor::ForgetMarks() {}

namespace {
std::atomic<uint64_t> gLastRequestMark{0};
thread_local uint64_t tRequestMark = 0;
}  // namespace

uint64_t TavRequestMark() { return tRequestMark; }

CTavRequestMarkScope::CTavRequestMarkScope() : mOuter(tRequestMark) {
  tRequestMark = gLastRequestMark.fetch_add(1, std::memory_order_relaxed) + 1;
}

CTavRequestMarkScope::~CTavRequestMarkScope() { tRequestMark = mOuter; }
