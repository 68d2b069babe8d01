// TAV client interface: a client session, one connection to the driver of
// one environment. It connects, applies the environment's session settings
// of TAV.INI, sends the SQL session and transaction statements, disconnects.
#pragma once

#include <cstdint>

#include "tav/client/clientobj.h"
#include "tav/foundation/ucstr.h"

class CTavClientApp;
class CTavIntervalDT;

// Condition codes of the session beside those of clientobj.h.
inline constexpr TavConditionCode kTavClientBadCatalog = 0x3D00;        // 15616 "invalid catalog name"
inline constexpr TavConditionCode kTavClientBadSchema = 0x3F00;         // 16128 "invalid schema name"
inline constexpr TavConditionCode kTavClientBadTimeZone = 0x2209;       // 8713 "invalid time zone displacement value"
inline constexpr TavConditionCode kTavClientBadCharSet = 0x2C00;        // 11264 "invalid character set name"
inline constexpr TavConditionCode kTavClientBadAuthorization = 0x2800;  // 10240 "invalid authorization specification"
inline constexpr TavConditionCode kTavClientBadStatementName = 0x2600;  // 9728 "invalid SQL statement name"

// Informational codes of a connection used by the application.
inline constexpr int32_t kTavInfoCapabilities = 0;
inline constexpr int32_t kTavInfoTransactionOpen = 1;

class CTavClientSession : public CTavClientObj {
 public:
  // Registers with `app` and clones its proxy. Never raises: without an
  // initialised application 40964 is posted into the area, and a failure of
  // the registration is posted there; such a session fails every operation.
  explicit CTavClientSession(CTavClientApp* app);
  // A connected session is rolled back and disconnected first (failures
  // dropped); then it leaves the application's list and deletes its proxy.
  ~CTavClientSession() override;

  // Connects to `environment` (request 2) and applies the environment's
  // TAV.INI keys CATALOG, SCHEMA, TIMEZONE (LOCAL in any case, else an
  // HOUR TO MINUTE interval) and NAMES, in that order, each only when not
  // empty. A failing setting is replaced by 15616, 16128, 8713 or 11264 in
  // the area and the connect still answers 1. 0 when the connect fails.
  // The password is wiped from the request buffers once sent and is never
  // kept by the session.
  int Connect(const CTavUcStr& environment, const CTavUcStr& user, const CTavUcStr& password);
  // Request 3; on success unconnected. The proxy's result (0 on failure).
  int Disconnect();
  // Disconnect on behalf of the application, the reply's conditions going
  // into `appArea`: 1; on failure one 9472 with SERVER_NAME and
  // CONNECTION_NAME = Name() is posted there and 9472 raised (0 when that
  // returns). Without a proxy 40964 in the session's area and 0.
  int DisconnectForApp(CTavDDA* appArea);
  // Sends `text` (request 4) on the connection, with no TRY level of its
  // own: clears the area; without a connection or proxy 9728 posted and
  // raised. Without an area 40979. The proxy's result, else 0.
  int ExecuteImmediate(const CTavUcStr& text);

  // SET CATALOG / SCHEMA / NAMES / SESSION AUTHORIZATION with `name` as a
  // character literal (quotes doubled). A null or empty name: 15616, 16128,
  // 11264, 10240. 1, or 0 with the failure handed to the caller.
  int SetCatalog(const CTavUcStr* name);
  int SetSchema(const CTavUcStr* name);
  int SetNames(const CTavUcStr* name);
  int SetSessionAuthorization(const CTavUcStr* name);
  // "SET TIME ZONE LOCAL". 1 or 0.
  int SetTimeZoneLocal();
  // "SET TIME ZONE " + the interval as a literal; it must be a non-NULL
  // HOUR TO MINUTE interval (else 40971). Without an area 40979. 1 or 0.
  int SetTimeZone(const CTavIntervalDT* displacement);
  // "SET TRANSACTION READ ONLY|READ WRITE,ISOLATION LEVEL ...,DIAGNOSTICS
  // SIZE n": access 1 read only; isolation 1 READ UNCOMMITTED, 2 READ
  // COMMITTED, 3 REPEATABLE READ, any other SERIALIZABLE. 1 or 0.
  int SetTransaction(int32_t isolation, int32_t access, int32_t diagnosticsSize);
  // "SET CONSTRAINTS <name> DEFERRED|IMMEDIATE", ALL for a null or empty
  // name, the name printed as an SQL identifier. 1 or 0.
  int SetConstraints(const CTavUcStr* name);
  int SetConstraintsImmediate(const CTavUcStr* name);
  // "COMMIT WORK": on failure only the code is raised (the driver's
  // conditions stay in the area). 1 or 0.
  int Commit();
  // "ROLLBACK WORK": on failure the area's conditions go to the caller. 1 or 0.
  int Rollback();
  // Request 15 on the connection: the proxy's result, 0 when not ready.
  int DriverCall();

  // The environment name given at connect (empty before).
  const CTavUcStr& Name() const { return mName; }
  int IsConnected() const { return mConnected; }
  CTavClientApp* App() const { return mApp; }

  int32_t mConnected = 0;
  CTavClientApp* mApp = nullptr;  // not owned; null once the application let it go
  CTavUcStr mName;

 private:
  // Sends `text` guarded (the body of every SET statement).
  int SendGuarded(const CTavUcStr& text);
  // "<prefix>'<name with quotes doubled>'" after rejecting a null or empty
  // name with `emptyCode`.
  int SetNamed(const char* prefix, const CTavUcStr* name, TavConditionCode emptyCode);
  int SetConstraintsMode(const CTavUcStr* name, const char* mode);
  // The TAV.INI settings of the connected environment.
  void ApplySettings();
};
