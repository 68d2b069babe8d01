// TAV client interface: the base of every client object (application,
// session, statement, cursor): its own diagnostics area, the proxy of the
// driver interface it sends through, the accessors of the last request's
// statement information and conditions, the fields of the driver's
// identification, and the guarded discipline of every client operation.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/foundation/object.h"
#include "tav/foundation/try.h"
#include "tav/protocol/driveriface.h"

class CTavDDA;
class CTavDriverProxy;
class CTavUcStr;

// Condition codes of the client interface beside those of codes.h
// (kTavErrBadArguments 40971, kTavErrIndexRange 40977, kTavErrBadDDA
// 40979, kTavErrNoMemory 40968).
inline constexpr TavConditionCode kTavClientNotInitialized = 0xA004;      // 40964 "TAV was not initialized"
inline constexpr TavConditionCode kTavClientAlreadyInitialized = 0xA003;  // 40963 "TAV was already initialized"

// The version text of this client.
inline constexpr const char* kTavClientVersion = "TAV v2.0.043";

// Capability bit of a driver that keeps transactions (informational code 0).
inline constexpr uint32_t kTavCapTransactions = 0x200000;

class CTavClientObj : public CTavObject {
 public:
  // Handles 0, no proxy, an area of 10 conditions (null when it cannot be
  // made: every operation then fails as its contract says).
  CTavClientObj();
  // Deletes the area (never the proxy: the derived classes own theirs).
  ~CTavClientObj() override;
  CTavClientObj(const CTavClientObj&) = delete;
  CTavClientObj& operator=(const CTavClientObj&) = delete;
  // Client objects are not copied.
  CTavObject* Clone() const override { return nullptr; }

  // The last request's statement information (area header fields 0-3);
  // without an area 40964 and the value in brackets: [0] [0] [-1] [0].
  int32_t StatementCode() const;
  int32_t CommandCode() const;
  int32_t RowCount() const;
  int32_t ErrorPosition() const;

  // The conditions held: count [0]; condition i counted from the most
  // recent (i = 0): code [-1], message [null], SQLSTATE text [null], a
  // numeric or text GET DIAGNOSTICS item into out [0]. An index outside
  // 0..count-1: 40977 in the area, handed to the caller the guarded way.
  int32_t ConditionCount() const;
  int32_t ConditionCode(int32_t i);
  const CTavUcStr* ConditionMessage(int32_t i);
  const char* ConditionSqlState(int32_t i);
  int ConditionNumber(int32_t i, int32_t item, int32_t* out);
  int ConditionItem(int32_t i, int32_t item, CTavUcStr* out);

  // Fields of the driver's identification ("TAV-" 9 digits "-" name "-" 4
  // digits "-" SQL level "-" description, the area's server name), read
  // within its first 127 characters: the output is emptied first; 1 when
  // the server name could be read, else 0 (also without an area); a text
  // of 14 characters or fewer, or one without the field, leaves the output
  // empty (the SQL level only when a '-' ends it). A null output: 40971
  // posted (when there is an area) and raised, 0.
  int DriverName(CTavUcStr* out);
  int DriverSqlLevel(CTavUcStr* out);
  int DriverDescription(CTavUcStr* out);

  // 1 when `mask` shares a bit with the driver's capability word; without
  // an area 40964 and 0.
  int HasCapability(uint32_t mask);
  // Informational code 0-10 (not 7) of the driver interface into *out: 0,
  // 1, 8, 9, 10 asked about mConnection, 2-6 about mCursor; another code or
  // a null out 40971; without an area 40979 (raised alone), without a proxy
  // 40964. The area is cleared first, so that it holds only this request's
  // conditions. Answers 1; 0 on failure (the guarded way).
  int GetInfo(int32_t code, int32_t* out);
  // The client's version text; 0 for a null out.
  static int GetVersion(CTavUcStr* out);

  // The guard of most operations: without an area 40964 raised and 0;
  // otherwise the area's conditions are cleared, and 1 with a proxy, else
  // 40964 posted, raised and 0.
  int CheckReady();

  CTavDDA* Area() const { return mDiag; }
  CTavDriverProxy* Proxy() const { return mProxy; }

  TavDrvHandle mConnection = 0;
  TavDrvHandle mStatement = 0;
  TavDrvHandle mCursor = 0;
  CTavDDA* mDiag = nullptr;           // owned
  CTavDriverProxy* mProxy = nullptr;  // owned by the derived class

 protected:
  // The guarded discipline: runs `body` in a TRY level; a raised code goes
  // to TavRaiseDiagnostics with the object's area (inside an enclosing TRY
  // level it is raised again; otherwise the area's conditions are delivered
  // to the innermost client frame; without a frame it returns) and the
  // operation answers `failure`.
  template <class Body, class Result>
  Result Guarded(Result failure, Body&& body) {
    return TavTry([&]() -> Result { return body(); },
                  [&](TavConditionCode) -> Result {
                    RaiseDiagnostics();
                    return failure;
                  });
  }
  // The same, but a raised code is raised again alone (the driver's
  // conditions stay in the area, nothing is delivered from it).
  template <class Body, class Result>
  Result GuardedCodeOnly(Result failure, Body&& body) {
    return TavTry([&]() -> Result { return body(); },
                  [&](TavConditionCode code) -> Result {
                    TavThrow(code, 0, nullptr);
                    return failure;
                  });
  }
  // A code raised where no area takes it (a check before the operation's
  // TRY level): it unwinds to the enclosing level or, outside every level,
  // becomes a one-condition list for the innermost client frame; when
  // neither exists the operation answers `failure`.
  template <class Result>
  static Result RaiseAlone(TavConditionCode code, Result failure) {
    TavThrow(code, 0, nullptr);
    return failure;
  }
  // Posts `code` into the area and raises it (inside a guarded body).
  [[noreturn]] void Fail(TavConditionCode code);
  // TavRaiseDiagnostics with the area, or the pending code alone without one.
  void RaiseDiagnostics();

 private:
  // The frame of the condition accessors: without an area 40964 and
  // `failure`; otherwise, guarded, an index outside 0..count-1 posts and
  // raises 40977, else the answer of `get`.
  template <class Result, class Get>
  Result GuardedCondition(int32_t i, Result failure, Get&& get) {
    if (!mDiag) return RaiseAlone(kTavClientNotInitialized, failure);
    return Guarded(failure, [&]() -> Result {
      if (i < 0 || i >= ConditionCount()) Fail(kTavErrIndexRange);
      return get();
    });
  }
};
