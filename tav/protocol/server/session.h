// Driver framework: the SQL session of one client connection inside a
// driver program (user names, defaults, time zone, transaction state, the
// library statements) and its open-table cache.
#pragma once

#include <cstdint>

#include "tav/foundation/object.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/ident.h"

class CTavDbms;
class CTavDbmsTable;
class CTavExecStmt;
class CTavIntervalDT;
class CTavList;
class CTavNode;
class CTavNodeTableName;
class CTavSrvCursor;
class CTavSrvStmt;

constexpr uint32_t kTavErrFreeWithOpenCursor = 0x2401;      // 9217
constexpr uint32_t kTavErrDisconnectInTransaction = 0x2501;  // 9473
constexpr uint32_t kTavErrTableUnaccessible = 0x3787;       // 14215 (37135)

class CTavSession;

// The tables that the statements of a session have open, with use counts.
class CTavTableCache : public CTavObject {
 public:
  explicit CTavTableCache(CTavSession* session);
  CTavTableCache(const CTavTableCache&) = delete;
  CTavTableCache& operator=(const CTavTableCache&) = delete;
  // Deletes the entries; tables still open are released through the connection.
  ~CTavTableCache() override;

  // Completes `name` from the session defaults (own environment only), finds
  // it (use count + 1) or opens it through the connection.
  CTavDbmsTable* Open(CTavNodeTableName* name);
  // 1 when the table was cached (use count - 1, released at 0 unless the
  // driver has transactions), else 0.
  int Release(CTavDbmsTable** table);
  // Releases every entry with use count 0.
  void CloseUnused();
  // The use count of `table`, -1 when it is not cached.
  int32_t UseCount(const CTavDbmsTable* table) const;
  int32_t Count() const;

 private:
  void ReleaseEntry(CTavObject* entry);
  CTavSession* mSession;
  CTavList* mEntries;
};

class CTavSession : public CTavObject {
 public:
  CTavSession();
  CTavSession(const CTavSession&) = delete;
  CTavSession& operator=(const CTavSession&) = delete;
  ~CTavSession() override;

  // Empties the strings and identifiers, deletes the cache and the statements.
  void Clear() override;
  // The connection's answers with the session's own (see the cache's users).
  virtual int GetInfo(int32_t code, int32_t* value);

  // Stores connection, environment, user (session and current user) and
  // password; names = the active character set; creates the table cache.
  void Attach(CTavDbms* connection, const CTavUcStr& environment, const CTavUcStr& user,
              const CTavUcStr& password);
  // Before a disconnect: 9473 inside a transaction on a driver with
  // transactions; else frees every statement.
  int EndCheck();
  int ExecuteImmediate(const CTavUcStr& text);
  int AllocStatement(CTavSrvStmt** statement);
  int FreeStatement(CTavSrvStmt** statement);
  // Begins a transaction on the connection when none is active.
  void BeginTransaction();
  // The cursor named `name` among every statement's cursors, or null.
  CTavSrvCursor* FindCursor(const CTavIdent& name);
  // Through the cache; any failure raises 37135 with the completed names
  // posted (CATALOG_NAME, SCHEMA_NAME, TABLE_NAME).
  CTavDbmsTable* OpenTable(CTavNodeTableName* name);
  int ReleaseTable(CTavDbmsTable** table);
  void CloseUnusedTables();
  // Hand the node to the connection's operation of the same name.
  int CreateCatalog(CTavNode* node);
  int DropCatalog(CTavNode* node);
  int CreateSchema(CTavNode* node);
  int DropSchema(CTavNode* node);
  int CreateTable(CTavNode* node);
  int DropTable(CTavNode* node);
  int CreateIndex(CTavNode* node);
  int DropIndex(CTavNode* node);

  CTavDbms* Connection() const { return mConnection; }
  const CTavUcStr& Environment() const { return mEnvironment; }
  const CTavUcStr& SessionUser() const { return mSessionUser; }
  const CTavUcStr& Password() const { return mPassword; }
  const CTavUcStr& CurrentUser() const { return mCurrentUser; }
  void SetCurrentUser(const CTavUcStr& user) { mCurrentUser = user; }
  CTavIdent& Catalog() { return mCatalog; }
  CTavIdent& Schema() { return mSchema; }
  CTavIdent& Names() { return mNames; }
  // INTERVAL HOUR TO MINUTE(2): the local displacement at creation.
  CTavIntervalDT& TimeZone() { return *mTimeZone; }
  int32_t TransactionActive() const { return mTransactionActive; }
  void SetTransactionActive(int32_t active) { mTransactionActive = active; }
  int32_t IsolationLevel() const { return mIsolationLevel; }
  void SetIsolationLevel(int32_t level) { mIsolationLevel = level; }
  int32_t AccessMode() const { return mAccessMode; }
  void SetAccessMode(int32_t mode) { mAccessMode = mode; }
  CTavTableCache* TableCache() const { return mTableCache; }
  CTavList* Statements() const { return mStatements; }

 private:
  CTavDbms* mConnection = nullptr;
  CTavUcStr mEnvironment;
  CTavUcStr mSessionUser;
  CTavUcStr mPassword;  // overwritten (TavWipeString) by Clear and the destructor
  CTavUcStr mCurrentUser;
  CTavIdent mCatalog;
  CTavIdent mSchema;
  CTavIdent mNames;
  CTavIntervalDT* mTimeZone = nullptr;
  int32_t mTransactionActive = 0;
  int32_t mIsolationLevel = 4;  // SERIALIZABLE
  int32_t mAccessMode = 2;      // READ WRITE
  CTavTableCache* mTableCache = nullptr;
  CTavList* mStatements = nullptr;
};
