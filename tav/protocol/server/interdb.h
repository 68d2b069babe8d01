// Driver framework: tables of other environments. A driver serving an
// inter-database request acts as a client of another driver through the
// connection's client proxy: one read-only remote connection per login
// (environment, user and password together), columns learnt by preparing a
// SELECT there, rows read through a cursor declared there.
#pragma once

#include <cstdint>

#include "tav/foundation/containers.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/driveriface.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/texttable.h"
#include "tav/values/ident.h"

class CTavColDscList;
class CTavColumnCondList;
class CTavDDA;
class CTavDriverProxy;
class CTavSession;
class CTavSrvStmt;
class CTavValue;

inline constexpr uint32_t kTavErrRemoteReadOnly = 0xA01A;      // 40986 Remote table has read only access mode
inline constexpr uint32_t kTavErrInterDbNotAllowed = 0xA01B;   // 40987 Can't execute interdatabase statement
// Conditions posted (not raised) when a session default of TAV.INI cannot
// be set on a remote connection.
inline constexpr uint32_t kTavErrRemoteCatalog = 0x3D00;   // 3D000 invalid catalog name
inline constexpr uint32_t kTavErrRemoteSchema = 0x3F00;    // 3F000 invalid schema name
inline constexpr uint32_t kTavErrRemoteTimeZone = 0x2209;  // 22009 invalid time zone displacement value
inline constexpr uint32_t kTavErrRemoteNames = 0x2C00;     // 2C000 invalid character set name
// What tables reached through another driver answer for their size.
// Room for conditions in the areas of remote sessions, tables and cursors.
inline constexpr int32_t kTavRemoteAreaCapacity = 10;

// Marks the calling thread as serving an inter-database request for the
// guard's life (nesting allowed). Tables of other environments open only
// inside such a request (40987 otherwise), whatever the connection made
// for an earlier one.
class CTavInterDbScope {
 public:
  // `active` false makes a guard that changes nothing.
  explicit CTavInterDbScope(bool active = true);
  ~CTavInterDbScope();
  CTavInterDbScope(const CTavInterDbScope&) = delete;
  CTavInterDbScope& operator=(const CTavInterDbScope&) = delete;
  // True while a guard of this thread is active.
  static bool Active();

 private:
  bool mActive;
};

// Overwrites the text of `s` in place, then empties it. For buffers that
// held a password.
void TavWipeString(CTavUcStr& s);

// Splits the server name written after "@": a delimited identifier is cut
// at its first two "/" into environment, user and password (later "/" are
// the password's); a regular one is the environment alone, with empty user
// and password.
void TavSplitServerName(const CTavIdent& server, CTavUcStr* environment, CTavUcStr* user,
                        CTavUcStr* password);

// catalog "." schema "." name with empty parts left out, each part through
// the identifier printer.
CTavUcStr TavRemoteTableText(const CTavIdent& catalog, const CTavIdent& schema,
                             const CTavIdent& name);

// Appends " WHERE " and one term per condition joined by " AND " (nothing
// without conditions): the column's name (identifier printer) followed by
// ">?", ">=?", "=?", "<=?", "<?", "<>?" or " IS NULL". `columns` gives the
// names by column number. A condition of another kind or on a column
// outside the list raises 40971.
void TavAppendConditionTerms(CTavUcStr& text, const CTavColDscList& columns,
                             CTavColumnCondList* conditions);

// Binds the value of the n-th condition that has a marker to dynamic
// parameter n of `area` (both counted from 0, markers from the left). The
// values stay the conditions'; a marker without a parameter descriptor, or
// one that takes no value, raises 0xA011 / 40971.
void TavBindConditionMarkers(CTavDDA& area, CTavColumnCondList* conditions);

// One read-only connection to another environment through the proxy of
// the connection that opened it.
class CTavRemoteSession : public CTavObject {
 public:
  CTavRemoteSession() = default;
  CTavRemoteSession(const CTavRemoteSession&) = delete;
  CTavRemoteSession& operator=(const CTavRemoteSession&) = delete;
  // When connected: "ROLLBACK", then the disconnect, each failure ignored.
  // The stored password is wiped.
  ~CTavRemoteSession() override;

  // Connects through `proxy` (not owned) to `environment` with `user` and
  // `password`, sends the TAV.INI session defaults CATALOG, SCHEMA, TIMEZONE
  // and NAMES of that environment (a failing one posts its condition into
  // `callerArea` and the open goes on), then "SET TRANSACTION READ ONLY".
  // A failure past the connect disconnects again; the code is raised, the
  // conditions of the other driver merged into `callerArea`.
  int Open(CTavDriverProxy* proxy, CTavDDA* callerArea, const CTavUcStr& environment,
           const CTavUcStr& user, const CTavUcStr& password);
  // True for the same environment, user and password (exact equality).
  bool Matches(const CTavUcStr& environment, const CTavUcStr& user,
               const CTavUcStr& password) const;
  TavDrvHandle Connection() const { return mConnection; }
  const CTavUcStr& Environment() const { return mEnvironment; }

 private:
  void SendDefaults(CTavDDA* callerArea);
  void Execute(const CTavUcStr& text);
  void End();

  CTavDriverProxy* mProxy = nullptr;
  CTavDDA* mArea = nullptr;  // owned
  TavDrvHandle mConnection = 0;
  CTavUcStr mEnvironment;
  CTavUcStr mUser;
  CTavUcStr mPassword;
};

// The remote sessions of one connection (owning).
class CTavRemoteSessionList : public CTavList {
 public:
  CTavRemoteSessionList() = default;
  ~CTavRemoteSessionList() override = default;
  // The connection of the session with this login, opened (and appended)
  // when there is none. A failed open leaves nothing behind and raises.
  TavDrvHandle FindOrCreate(CTavDriverProxy* proxy, CTavDDA* callerArea,
                            const CTavUcStr& environment, const CTavUcStr& user,
                            const CTavUcStr& password);
};

class CTavRemoteKeyCursor;

// A table of another environment (kind 8): read only.
class CTavRemoteTable : public CTavTextTableBase {
 public:
  CTavRemoteTable() = default;
  CTavRemoteTable(const CTavRemoteTable&) = delete;
  CTavRemoteTable& operator=(const CTavRemoteTable&) = delete;
  // Deletes the cursors here, while the table is still whole (they close and
  // free their statements remotely through it); the remote connection stays
  // with its session.
  ~CTavRemoteTable() override { mCursors.Clear(); }

  // Opens `name` of the environment that `server` names on behalf of
  // `connection`: 40987 outside an inter-database request or without the
  // connection's proxy and remote sessions; the columns from
  // "Select * From <table> For Read Only" prepared there. On failure the
  // code is posted into the current area and raised again.
  int Open(CTavDbms* connection, const CTavIdent& server, const CTavIdent& catalog,
           const CTavIdent& schema, const CTavIdent& name);

  int32_t Kind() override { return kTavObjRemoteTable; }
  int GetAccessMode(int32_t* mode) override;       // 1: read only
  int InsertRow(CTavPtrArray* row) override;        // 40986
  // A new key cursor restricted by a copy of `conditions` (update intent
  // not used); the out value stays null on failure.
  int OpenCursor(CTavDbmsCursor** cursor, int32_t forUpdate,
                 CTavColumnCondList* conditions) override;
  // Deletes the cursor, clears the reference; null: 40971.
  int CloseCursor(CTavDbmsCursor** cursor) override;

  CTavDriverProxy* Proxy() const { return mProxy; }
  TavDrvHandle RemoteConnection() const { return mConnection; }

 private:
  CTavDriverProxy* mProxy = nullptr;
  TavDrvHandle mConnection = 0;
};

// A cursor on a table of another environment, declared there.
class CTavRemoteKeyCursor : public CTavDbmsCursor {
 public:
  CTavRemoteKeyCursor() = default;
  CTavRemoteKeyCursor(const CTavRemoteKeyCursor&) = delete;
  CTavRemoteKeyCursor& operator=(const CTavRemoteKeyCursor&) = delete;
  // Closes an open remote cursor and frees the remote statement (failures
  // ignored), then deletes the conditions, area and value slots.
  ~CTavRemoteKeyCursor() override;

  // Own area, name "C<n>" unique in the process, a copy of the conditions,
  // one empty value slot per column. Nothing is sent yet.
  int SetUp(CTavRemoteTable* table, CTavColumnCondList* conditions);

  int32_t Kind() override { return kTavObjTableCursor; }
  // Prepares on the first Open: "Select <bound columns> FROM <table>
  // [WHERE <terms>] for read only" (every column, "*", when none is bound),
  // a cursor declared on it, condition values bound to the markers. Then
  // opens the remote cursor.
  int Open() override;
  int Close() override;
  // 0 for a column outside the table; else the value receives that column.
  int BindColumn(int32_t column, CTavValue* value) override;
  // FETCH NEXT there; 1 with the bound values assigned, 0 at the end.
  int Fetch() override;
  int UpdateRow(CTavPtrArray* row) override;  // 40986
  int DeleteRow() override;                   // 40986

  const CTavIdent& Name() const { return mName; }
  // The text prepared on the other driver (empty before the first Open).
  const CTavUcStr& Text() const { return mText; }

 private:
  void Prepare();

  CTavRemoteTable* mTable = nullptr;
  TavDrvHandle mStatement = 0;
  TavDrvHandle mCursor = 0;
  CTavDDA* mArea = nullptr;  // owned
  CTavIdent mName;
  int32_t mOpen = 0;
  CTavPtrArray* mBound = nullptr;  // owned array, values not owned
  int32_t mPrepared = 0;
  CTavColumnCondList* mConditions = nullptr;  // owned
  CTavUcStr mText;
};

// The session's inter-database statements: on first use the connection
// gets its inter-database area, client proxy (initialised with the current
// area) and empty remote-session list; then a library statement of the
// session, marked as inter-database, into *statement. A failure deletes
// what it made and raises.
int TavSessionAllocStatementInterDb(CTavSession* session, CTavSrvStmt** statement);
// Allocates as above, prepares `text` and executes it inside an
// inter-database scope, frees the statement in every case, raises a failure.
int TavSessionExecuteImmediateInterDb(CTavSession* session, const CTavUcStr& text);

// "C" and a decimal number unique in the process: the names of the cursors
// that tables declare on another connection.
CTavIdent TavNewTableCursorName();
