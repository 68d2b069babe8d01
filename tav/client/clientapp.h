// TAV client interface: the application object, the root of a program's use
// of TAV. It owns the proxy of the driver interface and the list of the
// client sessions made on it, and ends them all together.
#pragma once

#include <cstdint>

#include "tav/client/clientobj.h"

class CTavClientSession;
class CTavList;

// Condition codes of the application beside those of clientobj.h.
inline constexpr TavConditionCode kTavClientTxActiveAtDisconnect = 0x2501;  // 9473 "disconnect while transaction is active"
inline constexpr TavConditionCode kTavClientTxStateInvalid = 0x2500;        // 9472 "invalid transaction state"

class CTavClientApp : public CTavClientObj {
 public:
  // An area of 10 conditions, no proxy, no session list.
  CTavClientApp();
  // An initialised application is ended first (End: roll back, disconnect,
  // terminate). When that fails the sessions still registered are let go
  // (their application reference cleared, never deleted) and the proxy is
  // deleted all the same.
  ~CTavClientApp() override;

  // Creates the proxy, runs its Init with the application's area and
  // creates the empty session list: 1. Without an area 40979 and 0. On an
  // initialised application 40963 is posted and handed to the caller; the
  // first Init's proxy and list are kept. Any other failure leaves neither.
  int Init();
  // DisconnectAll, then lets every session go (not deleted), deletes the
  // list, runs the proxy's Term and deletes the proxy: 1. 0 with everything
  // kept when DisconnectAll fails. Without an area 40979; without proxy or
  // list 40964.
  int Term();
  // RollbackAll, then Term (its result). Without an area 40979; without
  // proxy or list 40964 and 0.
  int End();
  // Checks every connected session first: on a driver with capability bit
  // 21 whose informational code 1 answers 1, one 9473 (SERVER_NAME and
  // CONNECTION_NAME = the session's name) is posted; any 9473 ends with
  // 9473 raised, nothing disconnected, 0. Otherwise disconnects every
  // connected session in list order (DisconnectForApp with this area); the
  // first failure (9472 with its items) ends the loop with 0. 1 on success.
  // Without an area 40979; without proxy or list 40964.
  int DisconnectAll();
  // ROLLBACK WORK on every session, failures dropped: always 1.
  int RollbackAll();

  // Appends `session` to the list (not owned): 1; 0 without a list.
  int AddSession(CTavClientSession* session);
  // Clears the session's application reference and unlinks it, not
  // deleted: 1; 0 without a list or when it is not registered.
  int RemoveSession(CTavClientSession* session);
  // As RemoveSession, then deletes the session: 1; 0 without a list or when
  // it is not registered (nothing deleted then).
  int DetachSession(CTavClientSession* session);

  // The registered sessions (null before Init and after Term); the list
  // holds them without owning them.
  CTavList* Sessions() const { return mSessions; }

  CTavList* mSessions = nullptr;

 private:
  // Lets every registered session go and deletes the list (no session is
  // deleted).
  void ReleaseSessions();
};
