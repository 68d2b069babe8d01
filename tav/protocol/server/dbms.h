// Driver framework: the skeleton through which the library reaches a driver
// (module per program, connection, table, table cursor) and the three hooks
// every driver program supplies. A driver derives from these classes and
// overrides what it supports; the rest keeps the defaults declared here.
#pragma once

#include <cstdint>

#include "tav/foundation/object.h"
#include "tav/protocol/server/hooks.h"  // the driver program's hooks

class CTavColDscList;
class CTavColumnCondList;
class CTavDDA;
class CTavDriverProxy;
class CTavDriverServer;
class CTavIdent;
class CTavIndexDscList;
class CTavList;
class CTavNode;
class CTavNodeFactory;
class CTavNodeTableName;
class CTavPtrArray;
class CTavRemoteSessionList;
class CTavSession;
class CTavSrvStmt;
class CTavUcStr;
class CTavValue;

// Object kinds (CTavDbmsObject::Kind).
constexpr int32_t kTavObjModule = 1;
constexpr int32_t kTavObjConnection = 2;
constexpr int32_t kTavObjTable = 3;
constexpr int32_t kTavObjStatement = 4;
constexpr int32_t kTavObjCursor = 5;
constexpr int32_t kTavObjTableCursor = 6;
constexpr int32_t kTavObjRemoteTable = 8;
constexpr int32_t kTavObjTextTable = 9;

// Information codes of GetInfo.
constexpr int32_t kTavInfoCapabilities = 0;
constexpr int32_t kTavInfoTransactionActive = 1;
constexpr int32_t kTavInfoCursorOpen = 2;
constexpr int32_t kTavInfoCursorInsensitive = 3;
constexpr int32_t kTavInfoCursorScroll = 4;
constexpr int32_t kTavInfoCursorPosition = 5;
constexpr int32_t kTavInfoCursorUpdatable = 6;
constexpr int32_t kTavInfoColumnTypes = 8;
constexpr int32_t kTavInfoParamTypes = 9;
constexpr int32_t kTavInfoIsolationLevels = 10;

// Capability word bits (GetInfo code 0).
constexpr uint32_t kTavCapCatalogs = 0x4;
constexpr uint32_t kTavCapSchemas = 0x8;
constexpr uint32_t kTavCapInformationSchema = 0x80;
constexpr uint32_t kTavCapTransactions = 0x200000;
constexpr uint32_t kTavCapSetTransaction = 0x400000;
constexpr uint32_t kTavCapPositionedDelete = 0x8000000;
constexpr uint32_t kTavCapPositionedUpdate = 0x10000000;

// The two conditions of the skeleton's defaults.
constexpr uint32_t kTavErrNullArgument = 0xA00B;    // 40971 invalid function arguments
constexpr uint32_t kTavErrNotImplemented = 0xA00F;  // 40975 internal operation not supported

// The identification of the default module.
inline constexpr const char* kTavDefaultDriverIdent = "Tessavar SQL Interface DBMS driver";

// The update intent of CTavDbmsTable::OpenCursor: read only; for update (a
// cursor declared FOR UPDATE, a searched UPDATE or DELETE: each row read is
// one about to change, a driver may lock it as it reads it); updatable on
// demand (reads take no lock, a positioned change locks its row and reads
// it again under the lock first).
inline constexpr int32_t kTavDbmsReadOnly = 0;
inline constexpr int32_t kTavDbmsForUpdate = 1;
inline constexpr int32_t kTavDbmsUpdatable = 2;

// The mark of the request this thread serves: a value no other request of
// the process had, given by the dispatcher as each request begins; 0
// outside a request. A driver may keep what it read from a file that others
// write under the mark it was read in, and read it again once the mark
// differs (0 never matches: outside a request every read is fresh).
uint64_t TavRequestMark();

// Gives this thread a new request mark for its lifetime and puts the one
// before back at its end (the dispatcher's frame of a request).
class CTavRequestMarkScope {
 public:
  CTavRequestMarkScope();
  ~CTavRequestMarkScope();
  CTavRequestMarkScope(const CTavRequestMarkScope&) = delete;
  CTavRequestMarkScope& operator=(const CTavRequestMarkScope&) = delete;

 private:
  uint64_t mOuter;
};

// Root of all driver-side objects.
class CTavDbmsObject : public CTavObject {
 public:
  CTavDbmsObject() = default;
  ~CTavDbmsObject() override = default;
  // Stores 0 into *value when given; 1 for every code.
  virtual int GetInfo(int32_t code, int32_t* value);
  virtual int32_t Kind() = 0;
};

class CTavDbms;

// One object per driver program.
class CTavDrvModule : public CTavDbmsObject {
 public:
  CTavDrvModule() = default;
  ~CTavDrvModule() override = default;
  int32_t Kind() override { return kTavObjModule; }
  virtual int Init();  // 1 without work
  virtual int Term();  // 1 without work
  // Assigns the identification; null out raises 40971.
  virtual int GetIdent(CTavUcStr* ident);
  // A new connection into *connection [40975].
  virtual int Connect(CTavDbms** connection, const CTavUcStr* environment, const CTavUcStr* user,
                      const CTavUcStr* password);
  // Clears the reference, then deletes the connection; a null reference or
  // connection raises 40971.
  virtual int Disconnect(CTavDbms** connection);
};

class CTavDbmsTable;

// One object per client connection.
class CTavDbms : public CTavDbmsObject {
 public:
  CTavDbms();
  CTavDbms(const CTavDbms&) = delete;
  CTavDbms& operator=(const CTavDbms&) = delete;
  // Remote sessions, proxy termination (failure ignored), session, proxy,
  // area, then the text and remote tables.
  ~CTavDbms() override;

  // Null out: 40971; codes 0, 8, 9, 10 answer -1 (all bits); others 0.
  int GetInfo(int32_t code, int32_t* value) override;
  int32_t Kind() override { return kTavObjConnection; }

  virtual int ExecuteTree(CTavNode* tree);          // null: 40971; else 40975
  virtual int ExecuteImmediate(const CTavUcStr* text);  // through the session
  virtual int AllocStatement(CTavSrvStmt** statement);  // through the session
  virtual int FreeStatement(CTavSrvStmt** statement);   // through the session
  virtual int BeginTransaction(int32_t isolation, int32_t access);  // 1 without work
  virtual int Commit();
  virtual int Rollback();
  virtual int BeginStatement();
  virtual int EndStatement(int success);
  // DDL: null node 40971; else 40975.
  virtual int CreateCatalog(CTavNode* node);
  virtual int DropCatalog(CTavNode* node);
  virtual int CreateSchema(CTavNode* node);
  virtual int DropSchema(CTavNode* node);
  virtual int CreateTable(CTavNode* node);
  virtual int DropTable(CTavNode* node);
  virtual int CreateIndex(CTavNode* node);
  virtual int DropIndex(CTavNode* node);
  // A table that the driver does not hold itself, reached through SQL text.
  virtual int OpenTable(CTavDbmsTable** table, const CTavIdent* name, const CTavIdent* catalog,
                        const CTavIdent* schema);
  // Releases a table of another environment or one reached through SQL text
  // (deleting it); clears the reference; other kinds are left alone.
  virtual int ReleaseTable(CTavDbmsTable** table);
  // A new default node factory, owned by the caller.
  virtual CTavNodeFactory* CreateNodeFactory();
  virtual int DriverCall();                       // 40975
  virtual int ExecuteNative(const CTavUcStr* text);  // null: 40971; else 40975
  // Assigns the library's active collation name when `name` is given.
  virtual void GetDefaultCollation(CTavUcStr* name);

  // A table of the environment `server`, kept on this connection.
  int OpenRemoteTable(CTavDbmsTable** table, const CTavIdent* name, const CTavIdent* catalog,
                      const CTavIdent* schema, const CTavIdent* server);

  CTavSession* Session() const { return mSession; }
  // Takes ownership of the session (the driver server attaches it after Connect).
  void SetSession(CTavSession* session) { mSession = session; }
  CTavDriverServer* Server() const { return mServer; }
  void SetServer(CTavDriverServer* server) { mServer = server; }
  CTavDriverProxy*& Proxy() { return mProxy; }
  CTavRemoteSessionList*& RemoteSessions() { return mRemoteSessions; }
  CTavDDA*& InterDbArea() { return mInterDbArea; }
  CTavList* RemoteTables() const { return mRemoteTables; }
  CTavList* TextTables() const { return mTextTables; }

 private:
  CTavDriverProxy* mProxy = nullptr;
  CTavRemoteSessionList* mRemoteSessions = nullptr;
  CTavDDA* mInterDbArea = nullptr;
  int32_t mUnused = 0;
  CTavDriverServer* mServer = nullptr;
  CTavSession* mSession = nullptr;
  CTavList* mRemoteTables = nullptr;
  CTavList* mTextTables = nullptr;
};

class CTavDbmsCursor;

// A client cursor's place between fetches, for a read-ahead that must come
// back (any two values the cursor understands; CTavSrvCursor::AheadMark).
struct TavCursorMark {
  int64_t mPlace = 0;
  int64_t mSource = -1;
};

// One object per opened table.
class CTavDbmsTable : public CTavDbmsObject {
 public:
  CTavDbmsTable() = default;
  ~CTavDbmsTable() override = default;
  int32_t Kind() override { return kTavObjTable; }
  // Defaults raise 40975.
  virtual int GetAccessMode(int32_t* mode);  // bit 0: read only
  virtual int GetColumns(CTavColDscList** columns);  // new list, caller owns
  virtual int GetIndexes(CTavIndexDscList** indexes);
  virtual int GetKeyInfo(int32_t* info);
  virtual int32_t GetRowCount();
  virtual int InsertRow(CTavPtrArray* row);
  // A new cursor restricted by `conditions` (every condition must hold; a
  // NULL column satisfies no comparison); update intent: kTavDbmsReadOnly,
  // kTavDbmsForUpdate or kTavDbmsUpdatable (a driver that knows no
  // difference treats any but read only as for update).
  virtual int OpenCursor(CTavDbmsCursor** cursor, int32_t forUpdate,
                         CTavColumnCondList* conditions);
  // Clears the reference and deletes the cursor; the default then raises
  // 40975. Null reference or cursor: 40971.
  virtual int CloseCursor(CTavDbmsCursor** cursor);
};

// One object per row cursor on a table. Defaults raise 40975.
class CTavDbmsCursor : public CTavDbmsObject {
 public:
  CTavDbmsCursor() = default;
  ~CTavDbmsCursor() override = default;
  int32_t Kind() override { return kTavObjTableCursor; }
  virtual int Open();
  virtual int Close();
  // Fetch stores the column's value into `value` (not owned).
  virtual int BindColumn(int32_t column, CTavValue* value);
  virtual int Fetch();  // 1 with a row, 0 at the end
  virtual int UpdateRow(CTavPtrArray* row);
  virtual int DeleteRow();
  // Places of a cursor read without intent to change, for a reader that
  // fetched ahead and must come back. Mark: the place after the last
  // Fetch (or Open), a value >= 0, 1. Reseek: back to a place marked since
  // the last ForgetMarks, the cursor as it stood there (the records it had
  // read then, not read again), 1. The defaults answer 0 (the cursor
  // cannot) and raise nothing.
  virtual int Mark(int64_t* mark);
  virtual int Reseek(int64_t mark);
  virtual void ForgetMarks();
};

