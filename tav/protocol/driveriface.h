// Client-driver protocol: the driver interface, the one list of operations
// through which a client works with a driver. The driver implements it in
// CTavDriverServer (against its own objects), the client in CTavDriverProxy
// (as requests over a connection channel); both keep this slot order.
#pragma once

#include <cstdint>

#include "tav/foundation/object.h"

class CTavDDA;
class CTavIdent;
class CTavUcStr;

// How the interface names a connection, statement or cursor. In a client it
// is the proxy's handle number; in the driver, the address of the driver's
// own object (CTavDbms, CTavSrvStmt, CTavSrvCursor), which the dispatcher
// finds from the wire handle through its handle map: an address never
// crosses the process boundary. 0 names nothing.
using TavDrvHandle = uintptr_t;

// Fetch orientations, in the numbering of SQL-92.
inline constexpr int32_t kTavFetchNext = 1;
inline constexpr int32_t kTavFetchPrior = 2;
inline constexpr int32_t kTavFetchFirst = 3;
inline constexpr int32_t kTavFetchLast = 4;
inline constexpr int32_t kTavFetchAbsolute = 5;
inline constexpr int32_t kTavFetchRelative = 6;

// Every operation takes the diagnostics area it works in first and answers
// 1 on success; failures are raised as condition codes (0 when the raise
// returns). A null required argument raises 40971. Out handles are written
// through the caller's variable; Disconnect and FreeStatement set it to 0.
class CTavDriverIface : public CTavObject {
 public:
  CTavDriverIface() = default;
  ~CTavDriverIface() override = default;

  CTavDriverIface* Clone() const override = 0;

  // The driver module is ready / ended. No request travels for these.
  virtual int Init(CTavDDA* area) = 0;
  virtual int Term(CTavDDA* area) = 0;
  // As Term; a client first rolls every connection back.
  virtual int TermRollback(CTavDDA* area) = 0;

  // Request 2: a new connection into *connection.
  virtual int Connect(CTavDDA* area, TavDrvHandle* connection, const CTavUcStr* environment,
                      const CTavUcStr* user, const CTavUcStr* password) = 0;
  // Request 3: ends *connection and sets it to 0.
  virtual int Disconnect(CTavDDA* area, TavDrvHandle* connection) = 0;
  // Requests 4, 5, 6: runs a statement text, a native text, a statement
  // text with access to tables of other environments.
  virtual int ExecuteImmediate(CTavDDA* area, TavDrvHandle connection, const CTavUcStr* text) = 0;
  virtual int ExecuteNative(CTavDDA* area, TavDrvHandle connection, const CTavUcStr* text) = 0;
  virtual int ExecuteImmediateInterDb(CTavDDA* area, TavDrvHandle connection, const CTavUcStr* text) = 0;
  // Requests 7, 8: prepares a statement into *statement.
  virtual int Prepare(CTavDDA* area, TavDrvHandle connection, TavDrvHandle* statement,
                      const CTavUcStr* text) = 0;
  virtual int PrepareInterDb(CTavDDA* area, TavDrvHandle connection, TavDrvHandle* statement,
                             const CTavUcStr* text) = 0;
  // Request 9.
  virtual int Execute(CTavDDA* area, TavDrvHandle statement) = 0;
  // Request 10: frees *statement and sets it to 0.
  virtual int FreeStatement(CTavDDA* area, TavDrvHandle* statement) = 0;
  // Request 11: a cursor on the statement into *cursor.
  virtual int DeclareCursor(CTavDDA* area, TavDrvHandle statement, TavDrvHandle* cursor,
                            const CTavIdent* name, int32_t scroll, int32_t insensitive) = 0;
  // Requests 12, 13, 14.
  virtual int OpenCursor(CTavDDA* area, TavDrvHandle cursor) = 0;
  virtual int CloseCursor(CTavDDA* area, TavDrvHandle cursor) = 0;
  virtual int Fetch(CTavDDA* area, TavDrvHandle cursor, int32_t orientation, int32_t offset) = 0;
  // Request 15.
  virtual int DriverCall(CTavDDA* area, TavDrvHandle connection) = 0;
  // Request 18: the 32-bit value of information `code` of the connection,
  // statement or cursor into *value.
  virtual int GetInfo(CTavDDA* area, TavDrvHandle handle, int32_t code, int32_t* value) = 0;
};
