// KEL core: CKelDbSys, the database manager, one per loaded module. It owns
// the module's TAV client application object (every client session is made
// on it), its reader of TAV.INI and the registry of database sessions: at
// most one CKelDbSession per SQL environment, shared by its holders through
// a count. It carries the module's transaction rule, one transaction over
// all open sessions per KEL operation (BeginOperation, CommitAll,
// RollbackAll around every command and programming-interface call), and
// maps link paths of the older drawing release through TAV.INI.
//
// Registry: a new session is inserted at position 1, after the first entry
// (first when the registry is empty); walks go from position 0 upwards.
// Everything runs on the host's thread.
#pragma once

#include <cstdint>
#include <functional>

#include "kel/core/object.h"

class CKelDbSession;
class CKelList;
class CTavClientApp;
class CTavIniFile;
class CTavUcStr;

class CKelDbSys : public CKelObject {
 public:
  // All three pointers null.
  explicit CKelDbSys(CKelCSys* sys) : CKelObject(sys) {}
  // Terminate.
  ~CKelDbSys() override;

  // Terminate, then a new client application (initialised) and a TAV.INI
  // reader. 0 with the client's conditions as records, or with 5/506 when
  // the reader cannot be made; what was made stays until Terminate.
  int Init() override;
  int isA() const override { return kKelDbSys; }
  int IsKindOf(int id) const override { return id == kKelDbSys; }
  void Dump() override {}

  // Deletes the registry with its sessions (each rolls back its open work
  // and disconnects), the reader, then disconnects and ends the client
  // application and deletes it. Always 1.
  int Terminate();

  // The registered session of the path's environment, or null (also for a
  // path without an environment).
  CKelDbSession* FindSession(const CKelPath* path);
  // As FindSession, the caller becoming a holder; a new (unconnected)
  // session when the environment has none. Null when the path has no
  // environment or memory runs out.
  CKelDbSession* GetSession(const CKelPath* path);
  // The caller stops holding `session`; the last holder deletes it (its
  // open work rolled back, disconnected). 0 for a session not registered.
  int ReleaseSession(CKelDbSession* session);

  // Commits every session with open work; failures are ignored. 1.
  int BeginOperation();
  // Commits every session with open work in registry order. The first
  // commit that fails ends the commits with 0; every later session with
  // open work is then rolled back, so that its work is never committed by
  // the next operation's begin. Sessions committed before the failure
  // stay committed: the operation is atomic per session, not over all.
  int CommitAll();
  // Rolls back every session with open work; a failure does not stop the
  // walk. 1 when every rollback succeeded.
  int RollbackAll();
  // 1 when no registered session has open work.
  int AllIdle();
  // For each session in order while they are connected: the stored
  // transaction mode and the session's catalog and schema sent again. 1
  // when every call answered 1; a failure does not stop the walk.
  int ReapplySettings();

  // The path of the "KEL_VM1" entry that maps `path` between the older
  // form (attribute 0x200) and the current one (0x400), copied into `out`
  // with the other form's bit added. 0 without a match (no record), with
  // 5/505 for an entry that does not parse, 2/1 for a path of neither form.
  int MapVm1Path(const CKelPath* path, CKelPath* out);

  // The paths one level below `path` (level 1 environments, 2 catalogs, 3
  // schemas, 4 tables), a new list owned by the caller; null when nothing
  // was found or the listing failed. Environments and catalogs come from
  // TAV.INI; schemas and tables from INFORMATION_SCHEMA (capability 0x80),
  // else from "KEL_SCHEMAS" and "KEL_TABLES". Catalogs, schemas and tables
  // are listed only with a connected session of the path's environment.
  // Attributes: 0x4 read from TAV.INI's environment list or the DBMS, 0x10
  // from a TAV.INI list (unconfirmed), 0x8 a session is registered. A name
  // from the DBMS that no component can hold (a double quote inside it) is
  // left out with a 2/3 notice naming it.
  CKelList* ListNodes(const CKelPath* path, int level);
  // What is known of `path`: 1 known or exists, 0 not, -1 cannot be told
  // (no connected session, or the DBMS cannot confirm it). An environment
  // copies its "ENVIRONMENTS" value into `description` and its DRIVER
  // into `driver` (either may be null; untouched where there is none).
  int DescribeNode(const CKelPath* path, CTavUcStr* description, CTavUcStr* driver);

  CTavClientApp* App() const { return mApp; }
  CTavIniFile* Profile() const { return mProfile; }
  // The registered sessions (null before the first GetSession).
  CKelList* Registry() const { return mRegistry; }

 private:
  // The registry key of `path`: a copy with components 2-5 "*"; null
  // without an environment or memory.
  CKelPath* MakeKey(const CKelPath* path);
  // Calls `entry` with the key and value (host texts) of each entry of the
  // TAV.INI section; an entry that raises is skipped. 0 when `entry`
  // answers 0 or a buffer cannot be had, else 1.
  int WalkSection(const char* section, const std::function<int(const char*, const char*)>& entry);
  // The schemas (component 3) or the tables (4) below `parent` read from
  // INFORMATION_SCHEMA, appended to `list`. 0 only when the listing itself
  // fails (memory); errors of the statement and the cursor stay theirs.
  int QueryNames(CKelDbSession* session, const CKelPath* parent, int component, CKelList* list);
  // SELECT `column` FROM INFORMATION_SCHEMA.`view` (in `parent`'s catalog),
  // WHERE `keyColumn` = `keyValue` when a key column is given; `each` gets
  // every value that is not NULL, as text and as host text, and answers 1
  // to go on, 0 to fail, any other value to stop. 0 when the listing
  // itself fails (memory) or `each` failed; else its last answer, 1 also
  // when the statement failed (its errors stay).
  int ReadInformationNames(CKelDbSession* session, const CKelPath* parent, const char* view, const char* column,
                           const char* keyColumn, const char* keyValue,
                           const std::function<int(const CTavUcStr&, const char*)>& each);
  // Whether the session's source folds regular names to lower case: its
  // information schema, a regular name, is listed as information_schema.
  // Asked of the source once per connection.
  bool FoldsNamesToLower(CKelDbSession* session, const CKelPath* parent);

  CTavClientApp* mApp = nullptr;     // owned
  CKelList* mRegistry = nullptr;     // owned, of CKelDbSession
  CTavIniFile* mProfile = nullptr;   // owned
};
