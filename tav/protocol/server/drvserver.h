// Driver framework: the driver interface's implementation inside a driver
// program (CTavDriverServer, one per client connection, carrying each
// operation out against the driver skeleton) and the per-connection tree of
// handle nodes through which the dispatcher names driver objects on the wire.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "tav/foundation/codes.h"
#include "tav/foundation/containers.h"
#include "tav/protocol/driveriface.h"
#include "tav/protocol/server/dbms.h"

class CTavDbms;
class CTavDbmsObject;
class CTavDrvModule;
class CTavSession;
class CTavSrvCursor;
class CTavSrvStmt;

inline constexpr uint32_t kTavErrDriverName = 0xB019;  // 45081 driver name is invalid

// Conversions between a driver object and the TavDrvHandle that the driver
// server's operations take. Every handle is made from the object's
// CTavDbmsObject base, so the round trip gives back the same object.
inline TavDrvHandle TavDrvHandleOf(CTavDbmsObject* object) {
  return reinterpret_cast<TavDrvHandle>(object);
}
inline CTavDbmsObject* TavDrvObject(TavDrvHandle handle) {
  return reinterpret_cast<CTavDbmsObject*>(handle);
}

// What a cursor node keeps of the read-ahead of the last reply that read
// ahead for it (see dispatch.cpp): the cursor's places since the fetches
// began that are read ahead (entry k: after k of them; entry 0 before
// them) and the rows delivered from there before the last reply began;
// and a fetch the reply
// made but could not carry, which the next NEXT fetch answers first: its
// conditions, the code it raised (0 for a row, whose values stay in the
// node's targets until then) and the rows delivered before it. The cursor
// itself stands where that fetch left it.
struct TavReadAhead {
  TavReadAhead() = default;
  TavReadAhead(const TavReadAhead&) = delete;
  TavReadAhead& operator=(const TavReadAhead&) = delete;
  ~TavReadAhead();  // deletes the held conditions

  std::vector<TavCursorMark> mMarks;
  int32_t mBase = 0;
  CTavDDA* mHeld = nullptr;  // owned; null when no fetch is held
  TavConditionCode mHeldCode = 0;
  int32_t mHeldBase = 0;
};

// A node of a connection's handle tree. The list elements are the node's
// children (owned). A node owns its diagnostics area and does not own the
// driver object it stands for. The root (no parent) stands for no object and
// holds the map from wire id to node of its whole tree; every other node has
// a nonzero id, unique in its tree and fixed for its life.
//
// Not locked: a tree belongs to the thread that serves its connection.
class CTavSrvHandle : public CTavList {
 public:
  // A root when `parent` is null; otherwise a node of `kind` (kTavObjConnection,
  // kTavObjStatement or kTavObjCursor) put at the head of the parent's list
  // and entered in the root's map under a fresh id. Raises 0xA008 when
  // memory is exhausted; nothing then stays linked.
  explicit CTavSrvHandle(CTavSrvHandle* parent = nullptr, int32_t kind = 0);
  CTavSrvHandle(const CTavSrvHandle&) = delete;
  CTavSrvHandle& operator=(const CTavSrvHandle&) = delete;
  // Deletes the children, takes this node out of its parent's list and out
  // of the root's map, deletes the area. The driver object is left alone.
  ~CTavSrvHandle() override;

  // Takes ownership of `area`, deleting the one held before.
  void SetArea(CTavDDA* area);
  CTavDDA* Area() const { return mArea; }
  // Where the driver object is stored; operations that create or end an
  // object write it there.
  TavDrvHandle* ObjectSlot() { return &mObject; }
  TavDrvHandle ObjectHandle() const { return mObject; }
  CTavDbmsObject* Object() const { return TavDrvObject(mObject); }

  CTavSrvHandle* Parent() const { return mParent; }
  int32_t NodeKind() const { return mKind; }
  // The wire id; 0 for a root.
  uint32_t Id() const { return mId; }
  // The node of this tree with wire id `id` when it is of `kind` (any kind
  // but the root's when `kind` is 0), else null. Never raises.
  CTavSrvHandle* Find(uint32_t id, int32_t kind);
  // Nodes in the map of this node's tree (the root not counted).
  size_t TreeSize() const;

  // The read-ahead state of a cursor node (null when none), made on demand
  // (0xA008 when memory is exhausted) and dropped with everything held.
  TavReadAhead* ReadAhead() const { return mReadAhead; }
  TavReadAhead* MakeReadAhead();
  void DropReadAhead();

 private:
  CTavSrvHandle* Root();
  uint32_t NextId(CTavSrvHandle* root);

  CTavSrvHandle* mParent;
  CTavDDA* mArea = nullptr;
  TavReadAhead* mReadAhead = nullptr;  // owned
  TavDrvHandle mObject = 0;
  int32_t mKind;
  uint32_t mId = 0;
  // Only the root's map is used.
  std::unordered_map<uint32_t, CTavSrvHandle*> mNodes;
};

// The driver side of one client connection. Every operation requires the area
// and each object or out-pointer argument (40971 otherwise), runs in a TRY
// level and raises a failure again (answering 0 where the raise returns).
// TavDrvHandle arguments are addresses of the connection's own driver
// objects, never values taken from the peer.
class CTavDriverServer : public CTavDriverIface {
 public:
  CTavDriverServer() = default;
  CTavDriverServer(const CTavDriverServer&) = delete;
  CTavDriverServer& operator=(const CTavDriverServer&) = delete;
  // Ends the connections still open and deletes the module when one is left
  // (Term was not called).
  ~CTavDriverServer() override;

  // A server is never copied: null.
  CTavDriverServer* Clone() const override { return nullptr; }

  // Creates the module through TavCreateDriverModule (null: 0xA008) and
  // calls its Init; a module whose Init fails is deleted again. A module
  // left from an earlier Init is deleted first.
  int Init(CTavDDA* area) override;
  // Ends the connections still open, calls the module's Term and deletes
  // the module (also when Term fails); without a module: 1.
  int Term(CTavDDA* area) override;
  int TermRollback(CTavDDA* area) override;

  // Identification check (45081, the area's server name set either way),
  // profile digits, the module's Connect, a session attached to the new
  // connection, the area's capability word. A failure leaves no connection
  // and no session.
  int Connect(CTavDDA* area, TavDrvHandle* connection, const CTavUcStr* environment,
              const CTavUcStr* user, const CTavUcStr* password) override;
  // The session's end check (unless the fourth digit is 1), the session
  // deleted, the module's Disconnect; *connection becomes 0.
  int Disconnect(CTavDDA* area, TavDrvHandle* connection) override;
  // By the fifth digit: 0 tree to ExecuteTree, 1 checked text, 2 text, 3
  // text reprinted through the connection's node factory; others 40972.
  int ExecuteImmediate(CTavDDA* area, TavDrvHandle connection, const CTavUcStr* text) override;
  int ExecuteNative(CTavDDA* area, TavDrvHandle connection, const CTavUcStr* text) override;
  // Needs a session (40972).
  int ExecuteImmediateInterDb(CTavDDA* area, TavDrvHandle connection,
                              const CTavUcStr* text) override;
  // Needs a session (40972); mode 2 when the second digit is 2, else the
  // fifth digit; optional pre-preparation by a library statement (fourth
  // digit 1); the connection's statement prepares from tree or text.
  int Prepare(CTavDDA* area, TavDrvHandle connection, TavDrvHandle* statement,
              const CTavUcStr* text) override;
  int PrepareInterDb(CTavDDA* area, TavDrvHandle connection, TavDrvHandle* statement,
                     const CTavUcStr* text) override;
  int Execute(CTavDDA* area, TavDrvHandle statement) override;
  // A statement of the session is freed by the session, any other by its
  // connection; *statement becomes 0.
  int FreeStatement(CTavDDA* area, TavDrvHandle* statement) override;
  int DeclareCursor(CTavDDA* area, TavDrvHandle statement, TavDrvHandle* cursor,
                    const CTavIdent* name, int32_t scroll, int32_t insensitive) override;
  int OpenCursor(CTavDDA* area, TavDrvHandle cursor) override;
  int CloseCursor(CTavDDA* area, TavDrvHandle cursor) override;
  int Fetch(CTavDDA* area, TavDrvHandle cursor, int32_t orientation, int32_t offset) override;
  int DriverCall(CTavDDA* area, TavDrvHandle connection) override;
  // A connection with the second digit 2 is answered by its session; every
  // other object answers itself. Only the object is required.
  int GetInfo(CTavDDA* area, TavDrvHandle handle, int32_t code, int32_t* value) override;

  // Read-ahead of a cursor's NEXT fetches (CTavSrvCursor): whether it may,
  // its marks and its rewind. Never raise; 0 without a cursor.
  int ReadsAhead(TavDrvHandle cursor);
  int AheadMark(TavDrvHandle cursor, TavCursorMark* mark);
  int Rewind(TavDrvHandle cursor, const TavCursorMark& mark);
  void ForgetMarks(TavDrvHandle cursor);

  CTavDrvModule* Module() const { return mModule; }
  // Profile digit i (0 to 4).
  int32_t Profile(int i) const { return mProfile[i]; }

 private:
  // The session's inter-database operations (the statement marked as an
  // inter-database one, run with the thread marked as serving such a request).
  static int SessionExecuteInterDb(CTavSession* session, const CTavUcStr& text);
  static int SessionAllocInterDbStatement(CTavSession* session, CTavSrvStmt** statement);
  // Ends the connections that Connect made and Disconnect did not end (the
  // client went away): sessions deleted without end check, then the
  // module's Disconnect (a connection it failed to delete is deleted here).
  void EndConnections();
  void Forget(CTavDbms* connection);

  CTavDrvModule* mModule = nullptr;
  std::vector<CTavDbms*> mConnections;  // made here and not yet ended
  int32_t mProfile[5] = {1, 1, 0, 0, 1};
};
