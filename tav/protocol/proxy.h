// Client-driver protocol: the client proxy of the driver interface. Each
// operation is checked here, stamped into the caller's diagnostics area and
// sent as one request over the connection's channel; the proxy's own handle
// numbers stand for the driver's.
#pragma once

#include <cstdint>

#include "tav/protocol/driveriface.h"

class CTavChannel;
class CTavHandleRegistry;
class CTavIpcEnv;

// Condition codes of the proxy.
inline constexpr uint32_t kTavErrConnectionFailure = 0x0806;  // 08006 connection failure
inline constexpr uint32_t kTavErrConnectionInUse = 0x0802;    // 08002 connection name in use
inline constexpr uint32_t kTavErrNoConnection = 0x0803;       // 08003 connection does not exist
inline constexpr uint32_t kTavErrDisconnect = 0x0102;         // 01002 disconnect error

// The state every copy of one proxy shares. Tables: connections (object:
// the channel Connect opened; first key 0, or all bits set once Term has
// seen the driver confirm the disconnect), statements (object: a clone of
// the connection's channel; first key: the connection id), cursors (object:
// a clone of the statement's channel; first key: the connection id, second
// key: the statement id). Every entry's server handle is the driver's.
struct TavProxyState {
  int32_t mRefs = 1;                          // proxies sharing the state
  CTavIpcEnv* mIpc = nullptr;                 // owned, made by Init
  CTavHandleRegistry* mConnections = nullptr; // owned, made by Init
  CTavHandleRegistry* mStatements = nullptr;  // owned, made by Init
  CTavHandleRegistry* mCursors = nullptr;     // owned, made by Init
  int32_t mInitialised = 0;                   // 1 from Init to Term/TermRollback
};

// Every operation of the interface runs on one thread at a time, for the
// proxy and all its clones. Unless said otherwise an operation:
//  - raises 40971 for a null area or a null handle variable where it has
//    one; 40968 when the proxy has no state; 0x0806 before Init or after
//    Term;
//  - makes the caller's area the thread's current one while it runs, and
//    puts back the previous current area on every path;
//  - sets the area's statement code to 0 and its command code, and clears
//    its conditions (Disconnect, ExecuteImmediate and FreeStatement keep
//    them when the area was current already, as when the proxy calls
//    itself);
//  - on failure leaves the tables as they were, posts the code into the
//    area only when the area holds no condition yet (a driver's failure
//    brings the driver's conditions), and raises it again; 0 is answered
//    when that raise returns.
// Handles are the proxy's ids (1 and up, never 0); the driver's handles are
// sent in their place and never seen by the caller.
class CTavDriverProxy : public CTavDriverIface {
 public:
  // A state with reference count 1, not initialised. Without memory the
  // proxy has no state (every operation raises 40968). Raises nothing.
  CTavDriverProxy();
  CTavDriverProxy(const CTavDriverProxy&) = delete;
  CTavDriverProxy& operator=(const CTavDriverProxy&) = delete;
  // Drops this copy's reference; the last deletes the cursor, statement
  // and connection tables and the IPC environment, in that order (each
  // channel, as its last copy goes, ends its connection; no request is
  // sent).
  ~CTavDriverProxy() override;

  // A new proxy sharing this state, owned by the caller; 40968 without a
  // state (null answered).
  CTavDriverProxy* Clone() const override;

  // Stamps `area`: statement code 0, command code `command`; with `clear`
  // 1 its conditions are deleted. A null area is ignored.
  static void BeginCall(CTavDDA* area, int32_t command, int clear);

  // The library's start-up code when it failed; else makes the IPC
  // environment and the three tables. Already initialised: answers 1 and
  // keeps what is registered. No command code is stamped.
  int Init(CTavDDA* area) override;
  // Sends request 3 (flag 0) for every connection, each in its own TRY
  // level; a failure is posted into the area (always) and the next one
  // follows. Confirmed connections are removed with their statements and
  // cursors. With none left the state ends (not initialised, tables and
  // IPC environment deleted); otherwise 0x0102 is posted and raised and the
  // failed connections stay registered.
  int Term(CTavDDA* area) override;
  // For every connection: this proxy's ExecuteImmediate with "RollBack",
  // then request 3 with flag 1, each failure posted into the area; then its
  // statements and cursors go. The state always ends; nothing is raised for
  // the failures of the loop.
  int TermRollback(CTavDDA* area) override;
  // Opens a new channel (and driver connection) to `environment` of
  // TAV.INI, starting the driver when needed, and sends request 2. *connection
  // holding a registered connection: 0x0802; a registered statement or
  // cursor: 40971. *connection is 0 after a failure past those checks.
  int Connect(CTavDDA* area, TavDrvHandle* connection, const CTavUcStr* environment, const CTavUcStr* user,
              const CTavUcStr* password) override;
  // Request 3 (flag 0); on success the connection's cursors, statements and
  // the connection go and *connection becomes 0. Not a connection: 0x0803.
  int Disconnect(CTavDDA* area, TavDrvHandle* connection) override;
  // Requests 4, 5, 6 on a registered connection (else 0x0803).
  int ExecuteImmediate(CTavDDA* area, TavDrvHandle connection, const CTavUcStr* text) override;
  int ExecuteNative(CTavDDA* area, TavDrvHandle connection, const CTavUcStr* text) override;
  int ExecuteImmediateInterDb(CTavDDA* area, TavDrvHandle connection, const CTavUcStr* text) override;
  // Request 7 (8) on a registered connection (0x0803) into *statement. A
  // cursor's handle in *statement: 40971; a statement's handle: that
  // statement is freed first (for PrepareInterDb only one of the same
  // connection, else 40971) and stays freed if the new request fails.
  int Prepare(CTavDDA* area, TavDrvHandle connection, TavDrvHandle* statement, const CTavUcStr* text) override;
  int PrepareInterDb(CTavDDA* area, TavDrvHandle connection, TavDrvHandle* statement,
                     const CTavUcStr* text) override;
  // Request 9 with the caller's area; the statement must be registered
  // (40971).
  int Execute(CTavDDA* area, TavDrvHandle statement) override;
  // Request 10; on success the statement's cursors and the statement go,
  // *statement becomes 0 and the area's column, parameter and target arrays
  // are released. Not a statement: 40971.
  int FreeStatement(CTavDDA* area, TavDrvHandle* statement) override;
  // Request 11 on a registered statement (40971) into *cursor, which must
  // not hold any registered handle (40971). A null name is an empty one.
  int DeclareCursor(CTavDDA* area, TavDrvHandle statement, TavDrvHandle* cursor, const CTavIdent* name,
                    int32_t scroll, int32_t insensitive) override;
  // Requests 12 (with the caller's area), 13, 14 on a registered cursor
  // (40971).
  int OpenCursor(CTavDDA* area, TavDrvHandle cursor) override;
  int CloseCursor(CTavDDA* area, TavDrvHandle cursor) override;
  int Fetch(CTavDDA* area, TavDrvHandle cursor, int32_t orientation, int32_t offset) override;
  // Request 15 on a registered connection (0x0803).
  int DriverCall(CTavDDA* area, TavDrvHandle connection) override;
  // Request 18 for a connection, statement or cursor (looked up in that
  // order; none: 40971) into *value. Neither changes the current area nor
  // stamps or clears `area`; a failure is posted into `area` only when it
  // holds no condition.
  int GetInfo(CTavDDA* area, TavDrvHandle handle, int32_t code, int32_t* value) override;

  // The shared state (null without one), for inspection.
  const TavProxyState* State() const { return mState; }

 private:
  // A copy that shares `shared` (its count is raised by the caller).
  explicit CTavDriverProxy(TavProxyState* shared) : mState(shared) {}
  // The frame of every operation but Init, Clone and GetInfo: the checks,
  // the current area, the stamp, the state tests, then `body`.
  template <class Body>
  int Call(CTavDDA* area, int32_t command, bool keepWhenCurrent, bool handleMissing, Body&& body);
  int PrepareAny(CTavDDA* area, TavDrvHandle connection, TavDrvHandle* statement, const CTavUcStr* text,
                 bool interDb);
  // Deletes the tables and the IPC environment and ends the state.
  void EndState();

  TavProxyState* mState = nullptr;
};
