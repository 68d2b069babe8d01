// KEL core: CKelDbSession, the module's side of one connection to one SQL
// environment. It wraps a TAV client session, remembers the environment and
// the catalog and schema last set on the connection, the transaction mode,
// whether work is open, and how many holders share it (kept by the database
// manager). Every commit and rollback the module sends goes through a
// session; the client session's diagnostics become records (errors after a
// failure, warnings after success).
//
// The user name and the password are handed to the client session's connect
// only: the session keeps neither, no record, dump or trace shows them, and
// the buffers that held them are cleared.
#pragma once

#include <cstdint>
#include <functional>

#include "kel/core/object.h"

class CKelColDsc;
class CKelDbRow;
class CKelDbStm;
class CKelList;
class CTavClientSession;
class CTavUcStr;

// Capability bits of a driver as the session tests them.
inline constexpr uint32_t kKelCapCatalogs = 0x4;
inline constexpr uint32_t kKelCapSchemas = 0x8;
inline constexpr uint32_t kKelCapInformationSchema = 0x80;
inline constexpr uint32_t kKelCapTransactions = 0x200000;
inline constexpr uint32_t kKelCapSetTransaction = 0x400000;

class CKelDbSession : public CKelObject {
 public:
  // No path, no client session, every number 0.
  explicit CKelDbSession(CKelCSys* sys) : CKelObject(sys) {}
  // As Init.
  ~CKelDbSession() override;

  // Ends the connection: an open transaction is rolled back and a connected
  // client session disconnected (their diagnostics taken over), the client
  // session and the path deleted; every field 0, then isolation 4 and
  // access 2. 1, or 0 when the rollback or the disconnection failed.
  int Init() override;
  int isA() const override { return kKelDbSession; }
  int IsKindOf(int id) const override { return id == kKelDbSession; }
  // This session: 0; without a path: -2; else its path against `other`
  // (a registry key with "*" below the environment matches).
  int Compare(CKelObject* other) override;
  // "\nCKelDbSession::", the path's dump, "\nmOpened=%d, mCount=%d".
  void Dump() override;

  // Init, then the path: a copy of `key` with only its environment. 1, or
  // 0 (the session stays empty).
  int Open(const CKelPath* key);
  // Connects the session's environment with the user and password (host
  // texts, may be null). 1; 0 when already connected (the connection stays
  // as it is) or when the connect fails (no client session is left).
  int Connect(const char* user, const char* password);
  int IsConnected() const { return mPath && mClient ? 1 : 0; }
  // The client session disconnects and is deleted whatever the outcome
  // (an open transaction is not rolled back first). 1 when it disconnected;
  // 0 otherwise and when not connected.
  int Disconnect();
  // -1 when not connected; 1 when the driver's capability word has a bit
  // of `mask`; else 0.
  int TestCapability(uint32_t mask);

  // Sends SET TRANSACTION (diagnostics size 10) and stores the mode; only
  // between transactions. Without capability 0x400000: 1, nothing sent.
  int SetTransaction(int32_t isolation, int32_t access);
  int GetTransaction(int32_t* isolation, int32_t* access) const;
  // COMMIT WORK / ROLLBACK WORK of the open work. Without capability
  // 0x200000: 1, nothing sent, and the work counts as ended. Not
  // connected, or no open work: 0, nothing sent. The work counts as closed first, whatever the answer. A COMMIT
  // that fails is followed by ROLLBACK WORK, so that nothing of the failed
  // work stays open for the next statement to commit.
  int Commit();
  int Rollback();
  // 1 when not connected or no work is open.
  int NoOpenTransaction() const { return !IsConnected() || mOpened == 0 ? 1 : 0; }
  // Marks work open / closed; 0 when not connected.
  int MarkTransactionOpen();
  int MarkTransactionClosed();

  // Sends SET CATALOG (capability 0x4, unless `onlyIfChanged` is 1 and the
  // catalog is the current one) and SET SCHEMA (capability 0x8, unless the
  // schema is the current one) of `path`, without their double quotes, and
  // keeps what was set. 1 whenever connected (a refused SET leaves its
  // records); 0 when not connected or on a failure of the session itself.
  int SetCatalogSchema(const CKelPath* path, int onlyIfChanged);

  // A new statement on a copy of the session's path (the caller owns it);
  // null when not connected or out of memory (2/2).
  CKelDbStm* NewStatement();
  // The driver's name from its identification, a new string owned by the
  // caller; null without a client session or on failure.
  CTavUcStr* DriverText();

  // Whether the driver takes values of the type as statement parameters
  // (information code 9); 0 for a type without a bit or when not connected.
  int CanBindType(int32_t type, int32_t subcode);
  // CanBindType for every column of the row / every descriptor of the
  // list, in order; 0 for none, an empty one or a column without a value.
  int CanBindRow(CKelDbRow* row);
  int CanBindColumns(CKelList* columns);

  // The session's path (environment, current catalog and schema).
  CKelPath* Path() const { return mPath; }
  CTavClientSession* Client() const { return mClient; }
  // Adds one to the cursor counter and answers the new value.
  int32_t NextCursorNumber() { return ++mCursorCount; }

  int32_t mOpened = 0;
  // 1 when the connection's source folds regular names to lower case, 0
  // when not, -1 until the browser has asked (every connect and disconnect
  // forgets it).
  int32_t mFoldsLower = -1;
  int32_t mIsolation = 0;  // 4 once opened
  int32_t mAccess = 0;     // 2 once opened
  int16_t mCount = 0;      // holders, kept by the database manager

 private:
  // The bit of information code 9 for a type, 0 for none.
  static uint32_t TypeBit(int32_t type, int32_t subcode);
  // The driver's mask of parameter types into *mask; 0 on failure.
  int ReadParamTypes(uint32_t* mask);
  // 1 when the type of each of `n` entries (typeOf answers it, false for
  // an entry without one) has its bit in the mask.
  int CanBindEach(int32_t n, const std::function<bool(int32_t, int32_t*, int32_t*)>& typeOf);
  // Sends COMMIT WORK (commit) or ROLLBACK WORK and takes the diagnostics.
  int EndWork(bool commit);
  // Sends SET CATALOG (component 2) or SET SCHEMA (3) of `path`; stores it
  // in the session's path on success.
  int SendCatalogOrSchema(const CKelPath* path, int component);

  CKelPath* mPath = nullptr;             // owned
  CTavClientSession* mClient = nullptr;  // owned
  int32_t mCursorCount = 0;
};
