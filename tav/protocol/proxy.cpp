// Client-driver protocol: the client proxy of the driver interface, which
// validates the caller's handles, keeps them in three handle registries and
// forwards every operation through its channel's request stub.
#include "tav/protocol/proxy.h"

#include <limits>
#include <memory>
#include <new>
#include <string>

#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/libstart.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/channel.h"
#include "tav/protocol/ipc.h"
#include "tav/protocol/registry.h"
#include "tav/values/ident.h"

namespace {

// Command codes stamped into the caller's area before each request.
constexpr int32_t kCmdDeclareCursor = 1;
constexpr int32_t kCmdCloseCursor = 10;
constexpr int32_t kCmdConnect = 12;
constexpr int32_t kCmdFreeStatement = 21;
// Term and TermRollback stamp this code as well, so an area that reads 22 does not tell which of
// the three operations ran.
constexpr int32_t kCmdDisconnect = 22;
// Shared by ExecuteImmediate, ExecuteNative and ExecuteImmediateInterDb; only the request sent
// through the channel differs.
constexpr int32_t kCmdExecuteImmediate = 33;
constexpr int32_t kCmdExecute = 34;
constexpr int32_t kCmdFetch = 35;
constexpr int32_t kCmdOpenCursor = 38;
constexpr int32_t kCmdPrepare = 39;
constexpr int32_t kCmdDriverCall = 0;

// The first key of a connection whose disconnect Term saw confirmed.
constexpr uint32_t kConfirmed = 0xFFFFFFFFu;

// The throw keeps the noreturn promise even if TavRaise comes back, so callers can use a checked
// pointer right after `if (!entry) Raise(...)`.
[[noreturn]] void Raise(TavConditionCode code) {
  TavRaise(code);
  throw TavException{code};
}

// A caller's handle as a registry id; a value beyond 32 bits names nothing.
uint32_t IdOf(TavDrvHandle handle) {
  // A plain cast would wrap: 0x100000005 would become 5 and could hit a live entry of that id.
  // Such a value becomes 0 instead.
  return handle <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(handle) : 0;
}

// The cast is unchecked. It holds because every object this proxy stores in its registries is a
// channel: the connected one for a connection, a clone of it for a statement or cursor.
CTavChannel* ChannelOf(const TavHandleEntry* entry) { return static_cast<CTavChannel*>(entry->mObject); }

// Narrow text of the active character set (what TAV.INI names are).
std::string Narrow(const CTavUcStr* s) {
  // Null and empty text both give an empty string, so the caller can take c_str() without a test.
  if (!s || s->Length() == 0) return std::string();
  int32_t n = s->MbLength();
  std::string out(static_cast<size_t>(n) + 1, '\0');
  s->ToMb(out.data(), n + 1);
  // Cuts the string at its first zero byte, so the spare byte added for the terminator does not
  // count in its length.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

// Removes a half-made registration unless committed. The entry's object
// goes with it.
class PendingEntry {
 public:
  // Id 0 means nothing is pending; Commit uses it to switch the removal off.
  PendingEntry(CTavHandleRegistry* table, uint32_t id) : mTable(table), mId(id) {}
  ~PendingEntry() {
    if (mId) mTable->Remove(mId);
  }
  PendingEntry(const PendingEntry&) = delete;
  PendingEntry& operator=(const PendingEntry&) = delete;
  void Commit() { mId = 0; }

 private:
  CTavHandleRegistry* mTable;
  uint32_t mId;
};

// Puts the caller's previous current area back on every path.
class CurrentAreaGuard {
 public:
  // Only remembers the current area and does not change it. It must therefore be constructed
  // before thread slot 1 is set, or Previous() would answer the new area.
  CurrentAreaGuard() : mPrevious(TavCurrentDDA()) {}
  ~CurrentAreaGuard() {
    if (!mRestored) Restore();
  }
  CurrentAreaGuard(const CurrentAreaGuard&) = delete;
  CurrentAreaGuard& operator=(const CurrentAreaGuard&) = delete;
  CTavDDA* Previous() const { return mPrevious; }
  // Puts the previous area back; the guard's end then leaves it alone.
  void Restore() {
    TavSetThreadSlot(1, mPrevious);
    mRestored = true;
  }

 private:
  CTavDDA* mPrevious;
  bool mRestored = false;
};

// Ends a failed operation: a condition for `code` when the area holds none,
// then the code raised again (answers 0 when that returns).
int Fail(CTavDDA* area, TavConditionCode code) {
  // A condition already in the area is kept and no second one is added. When one operation calls
  // another and the inner one fails, the inner Fail posts the code and the outer one finds Count()
  // at 1, so the error appears once.
  if (area && area->Body() && area->Count() == 0) area->PostCode(code);
  TavThrow(code, 0, nullptr);
  return 0;
}

// Runs `body` in a TRY level of its own and answers the code it raised (0
// when none). The code is taken from the exception, not from the thread's
// pending code, which destructors run during the unwinding may change.
template <class Body>
TavConditionCode Guard(Body&& body) {
  // Inside an open level (a client operation's) no level of its own: a
  // fetch delivered from rows read ahead is otherwise little more than
  // these levels. TavCatch answers the exception's code too.
  if (const int32_t depth = TavTryDepth(); depth >= 0)
    return TavCatchAt(depth, [&] { return body(), TavConditionCode(0); }, [](TavConditionCode code) { return code; });
  // Reached only when no level is open. If the level cannot be opened, the body does not run at
  // all and the pending code is answered.
  TavTryLevel level;
  if (!level.Opened()) return TavTryCode();
  try {
    body();
    level.Pop();
    return 0;
  } catch (const TavException& e) {
    return e.code;
  }
}

}  // namespace

// An allocation failure is swallowed here and leaves mState null. Operations then test for that
// and report kTavErrNoMemory, so constructing a proxy raises nothing for it.
CTavDriverProxy::CTavDriverProxy() {
  void* memory = TavTry([] { return TavAlloc(sizeof(TavProxyState)); }, [](TavConditionCode) -> void* { return nullptr; });
  if (memory) mState = new (memory) TavProxyState;
}

// Clones share one state, and only the last proxy to go tears it down. This path sends no
// disconnect request itself; it just drops the registries and their channels.
CTavDriverProxy::~CTavDriverProxy() {
  if (!mState) return;
  if (--mState->mRefs > 0) return;
  EndState();
  // The state was built by placement new in TavAlloc memory, so it needs an explicit destructor
  // call and TavFree, not delete.
  mState->~TavProxyState();
  TavFree(mState);
}

// Also ends the state for every clone, whose next call then fails with kTavErrConnectionFailure.
// Each pointer is nulled after its delete, so a second run, such as the destructor after Term,
// does nothing, and Init can fill the state again.
void CTavDriverProxy::EndState() {
  mState->mInitialised = 0;
  // Cursors and statements first: a connection's channel is closed when its
  // last copy goes.
  delete mState->mCursors;
  mState->mCursors = nullptr;
  delete mState->mStatements;
  mState->mStatements = nullptr;
  delete mState->mConnections;
  mState->mConnections = nullptr;
  // The environment goes last, after the registries whose channels it opened.
  delete mState->mIpc;
  mState->mIpc = nullptr;
}

CTavDriverProxy* CTavDriverProxy::Clone() const {
  if (!mState) {
    TavRaise(kTavErrNoMemory);
    return nullptr;
  }
  // The count rises only after the copy exists, so a failed allocation leaves it right.
  auto* copy = new CTavDriverProxy(mState);
  ++mState->mRefs;
  return copy;
}

// Stamps the area for a new command. With `clear` 0 the conditions already in the area survive,
// which nested operations rely on. A null area is ignored.
void CTavDriverProxy::BeginCall(CTavDDA* area, int32_t command, int clear) {
  if (!area) return;
  area->SetStatementCode(0);
  area->SetCommandCode(command);
  if (clear) area->Clear();
}

// Common frame of nearly all operations: makes `area` current, stamps it, checks the state, runs
// `body` and turns a raised code into Fail. Answers 1 on success. `handleMissing` reports a null
// handle pointer of the caller, found before the body could dereference it.
template <class Body>
int CTavDriverProxy::Call(CTavDDA* area, int32_t command, bool keepWhenCurrent, bool handleMissing, Body&& body) {
  CurrentAreaGuard current;
  if (!area || handleMissing) return Fail(area, kTavErrBadArguments);
  TavConditionCode code = Guard([&] {
    TavSetThreadSlot(1, area);
    // Conditions are kept only when the operation allows it and the area was already current, as
    // in a call made from within another operation. FreeStatement run by PrepareAny on the same
    // area keeps them; the same call from outside, with another area current, clears them.
    BeginCall(area, command, keepWhenCurrent && current.Previous() == area ? 0 : 1);
    if (!mState) Raise(kTavErrNoMemory);
    // Stands before the body because the registries are null until Init and again after EndState;
    // bodies use them without a test.
    if (!mState->mInitialised) Raise(kTavErrConnectionFailure);
    body();
  });
  // Done before Fail, so the code is raised again with the caller's previous area current and not
  // this one.
  current.Restore();
  if (code != 0) return Fail(area, code);
  return 1;
}

// Does not use Call, which would refuse a state that is not initialised yet. The area is therefore
// neither stamped nor cleared. A second Init on a live state, also through a clone, answers 1 and
// changes nothing.
int CTavDriverProxy::Init(CTavDDA* area) {
  if (!area) return Fail(nullptr, kTavErrBadArguments);
  if (!mState) return Fail(area, kTavErrNoMemory);
  if (TavStartupCode() != 0) return Fail(area, TavStartupCode());
  if (mState->mInitialised) return 1;
  CurrentAreaGuard current;
  TavConditionCode code = Guard([&] {
    TavSetThreadSlot(1, area);
    // Everything is built in local owners first. If a later step raises, these free what was made
    // and the shared state is untouched.
    std::unique_ptr<CTavHandleRegistry> connections(new CTavHandleRegistry);
    std::unique_ptr<CTavHandleRegistry> statements(new CTavHandleRegistry);
    std::unique_ptr<CTavHandleRegistry> cursors(new CTavHandleRegistry);
    std::unique_ptr<CTavIpcEnv> ipc(new CTavIpcEnv);
    if (!ipc->HasBody()) Raise(kTavErrNoMemory);
    mState->mConnections = connections.release();
    mState->mStatements = statements.release();
    mState->mCursors = cursors.release();
    mState->mIpc = ipc.release();
    // Set last, once all four pointers are in place.
    mState->mInitialised = 1;
  });
  current.Restore();
  if (code != 0) return Fail(area, code);
  return 1;
}

// Disconnects each connection and keeps those that fail. With three connections of which the
// second fails, the first and third are removed, the second stays with its statements and cursors,
// and kTavErrDisconnect is raised. The state stays initialised, so a later Term tries only the one
// left.
int CTavDriverProxy::Term(CTavDDA* area) {
  return Call(area, kCmdDisconnect, false, false, [&] {
    CTavHandleRegistry* connections = mState->mConnections;
    for (int32_t i = 0; i < connections->Count(); ++i) {
      TavHandleEntry* entry = connections->At(i);
      if (entry->mFirstKey == kConfirmed) continue;
      TavConditionCode code = Guard([&] {
        ChannelOf(entry)->SendDisconnect(area, entry->mServerHandle, 0);
        mState->mCursors->RemoveByKey(entry->mId, 0);
        mState->mStatements->RemoveByKey(entry->mId, 0);
        // Marked, not removed: taking the entry out here would shift the positions the loop counts
        // through. RemoveByKey drops all marked entries after the loop.
        entry->mFirstKey = kConfirmed;
      });
      if (code != 0) area->PostCode(code);
    }
    connections->RemoveByKey(kConfirmed, 0);
    if (connections->Count() == 0) {
      EndState();
    } else {
      Raise(kTavErrDisconnect);
    }
  });
}

// Unlike Term, this always gets to the end of the connections. A failed rollback or disconnect
// only adds its code to the area, the local entries go regardless, and the operation still answers
// 1.
int CTavDriverProxy::TermRollback(CTavDDA* area) {
  static const char16_t kRollBack[] = u"RollBack";
  return Call(area, kCmdDisconnect, false, false, [&] {
    // Made before the loop, so a failure here raises while no connection has been touched.
    CTavUcStr rollBack(kRollBack);
    CTavHandleRegistry* connections = mState->mConnections;
    for (int32_t i = 0; i < connections->Count(); ++i) {
      TavHandleEntry* entry = connections->At(i);
      const uint32_t id = entry->mId;
      // Goes through the public operation, which finds `area` already current and so keeps the
      // codes posted for earlier connections. The rollback and the disconnect have separate
      // guards, so a failed rollback does not skip the disconnect.
      TavConditionCode code = Guard([&] { ExecuteImmediate(area, id, &rollBack); });
      if (code != 0) area->PostCode(code);
      code = Guard([&] { ChannelOf(entry)->SendDisconnect(area, entry->mServerHandle, 1); });
      if (code != 0) area->PostCode(code);
      mState->mCursors->RemoveByKey(id, 0);
      mState->mStatements->RemoveByKey(id, 0);
    }
    EndState();
  });
}

// The incoming value of `*connection` matters: a live connection id raises kTavErrConnectionInUse,
// a live statement or cursor id kTavErrBadArguments. After these checks it is set to 0 and gets
// the new id only on full success.
int CTavDriverProxy::Connect(CTavDDA* area, TavDrvHandle* connection, const CTavUcStr* environment,
                             const CTavUcStr* user, const CTavUcStr* password) {
  return Call(area, kCmdConnect, false, connection == nullptr, [&] {
    const uint32_t given = IdOf(*connection);
    if (mState->mConnections->Contains(given)) Raise(kTavErrConnectionInUse);
    if (mState->mStatements->Contains(given) || mState->mCursors->Contains(given)) Raise(kTavErrBadArguments);
    *connection = 0;
    const uint32_t id = mState->mConnections->Add();
    // From here on any raise removes the new entry again.
    PendingEntry pending(mState->mConnections, id);
    TavHandleEntry* entry = mState->mConnections->Find(id);
    std::unique_ptr<CTavChannel> channel(mState->mIpc->TavOpenDriverChannel(Narrow(environment).c_str()));
    if (!channel) Raise(kTavErrInternal);
    const uint32_t server = channel->SendConnect(area, environment, user, password);
    // The channel passes to the entry only after the driver has accepted the connect; until then
    // the local owner destroys it on failure.
    entry->mObject = channel.release();
    entry->mServerHandle = server;
    pending.Commit();
    *connection = id;
  });
}

int CTavDriverProxy::Disconnect(CTavDDA* area, TavDrvHandle* connection) {
  return Call(area, kCmdDisconnect, true, connection == nullptr, [&] {
    const uint32_t id = IdOf(*connection);
    TavHandleEntry* entry = mState->mConnections->Lookup(id);
    if (!entry) Raise(kTavErrNoConnection);
    // The request comes first. If it raises, nothing local has been dropped and the handle stays
    // valid for another try.
    ChannelOf(entry)->SendDisconnect(area, entry->mServerHandle, 0);
    mState->mCursors->RemoveByKey(id, 0);
    mState->mStatements->RemoveByKey(id, 0);
    mState->mConnections->Remove(id);
    *connection = 0;
  });
}

int CTavDriverProxy::ExecuteImmediate(CTavDDA* area, TavDrvHandle connection, const CTavUcStr* text) {
  return Call(area, kCmdExecuteImmediate, true, false, [&] {
    TavHandleEntry* entry = mState->mConnections->Lookup(IdOf(connection));
    if (!entry) Raise(kTavErrNoConnection);
    ChannelOf(entry)->SendExecuteImmediate(area, entry->mServerHandle, text);
  });
}

int CTavDriverProxy::ExecuteNative(CTavDDA* area, TavDrvHandle connection, const CTavUcStr* text) {
  return Call(area, kCmdExecuteImmediate, false, false, [&] {
    TavHandleEntry* entry = mState->mConnections->Lookup(IdOf(connection));
    if (!entry) Raise(kTavErrNoConnection);
    ChannelOf(entry)->SendExecuteNative(area, entry->mServerHandle, text);
  });
}

int CTavDriverProxy::ExecuteImmediateInterDb(CTavDDA* area, TavDrvHandle connection, const CTavUcStr* text) {
  return Call(area, kCmdExecuteImmediate, false, false, [&] {
    TavHandleEntry* entry = mState->mConnections->Lookup(IdOf(connection));
    if (!entry) Raise(kTavErrNoConnection);
    ChannelOf(entry)->SendExecuteImmediateInterDb(area, entry->mServerHandle, text);
  });
}

int CTavDriverProxy::Prepare(CTavDDA* area, TavDrvHandle connection, TavDrvHandle* statement,
                             const CTavUcStr* text) {
  return PrepareAny(area, connection, statement, text, false);
}

int CTavDriverProxy::PrepareInterDb(CTavDDA* area, TavDrvHandle connection, TavDrvHandle* statement,
                                    const CTavUcStr* text) {
  return PrepareAny(area, connection, statement, text, true);
}

// A live statement in `*statement` is freed and replaced. The old one is gone before the new text
// is sent, so a failed prepare leaves `*statement` at 0, not at the earlier statement.
int CTavDriverProxy::PrepareAny(CTavDDA* area, TavDrvHandle connection, TavDrvHandle* statement,
                                const CTavUcStr* text, bool interDb) {
  return Call(area, kCmdPrepare, false, statement == nullptr, [&] {
    const uint32_t connectionId = IdOf(connection);
    TavHandleEntry* owner = mState->mConnections->Lookup(connectionId);
    if (!owner) Raise(kTavErrNoConnection);
    const uint32_t given = IdOf(*statement);
    if (mState->mCursors->Contains(given)) Raise(kTavErrBadArguments);
    if (TavHandleEntry* old = mState->mStatements->Lookup(given)) {
      // Checked before the free, so a refused call leaves the old statement intact. Only the
      // inter-database form insists that the old statement belongs to the same connection.
      if (interDb && old->mFirstKey != connectionId) Raise(kTavErrBadArguments);
      // Through this proxy: request 10, the cursors dropped. Raises on failure.
      FreeStatement(area, statement);
      // FreeStatement stamped 21 into the area; this puts 39 back and, with clear 0, keeps
      // whatever it posted.
      BeginCall(area, kCmdPrepare, 0);
    }
    *statement = 0;
    const uint32_t id = mState->mStatements->Add();
    PendingEntry pending(mState->mStatements, id);
    TavHandleEntry* entry = mState->mStatements->Find(id);
    // Each statement holds its own clone of the connection's channel. It is stored before the
    // request, so removal of the pending entry also disposes of it.
    entry->mObject = ChannelOf(owner)->Clone();
    CTavChannel* channel = ChannelOf(entry);
    entry->mServerHandle = interDb ? channel->SendPrepareInterDb(area, owner->mServerHandle, text)
                                   : channel->SendPrepare(area, owner->mServerHandle, text);
    entry->mFirstKey = connectionId;
    pending.Commit();
    *statement = id;
  });
}

int CTavDriverProxy::Execute(CTavDDA* area, TavDrvHandle statement) {
  return Call(area, kCmdExecute, false, false, [&] {
    TavHandleEntry* entry = mState->mStatements->Find(IdOf(statement));
    ChannelOf(entry)->SendExecute(area, entry->mServerHandle);
  });
}

int CTavDriverProxy::FreeStatement(CTavDDA* area, TavDrvHandle* statement) {
  return Call(area, kCmdFreeStatement, true, statement == nullptr, [&] {
    const uint32_t id = IdOf(*statement);
    TavHandleEntry* entry = mState->mStatements->Find(id);
    ChannelOf(entry)->SendFreeStatement(area, entry->mServerHandle);
    // Drops the cursors declared on this statement, which carry its id as their second key. This
    // happens only after the driver has confirmed the free.
    mState->mCursors->RemoveByKey(0, id);
    mState->mStatements->Remove(id);
    *statement = 0;
    if (area->Body()) {
      area->SetColumns(nullptr);
      area->SetParams(nullptr);
      area->SetTargets(nullptr);
    }
  });
}

int CTavDriverProxy::DeclareCursor(CTavDDA* area, TavDrvHandle statement, TavDrvHandle* cursor,
                                   const CTavIdent* name, int32_t scroll, int32_t insensitive) {
  return Call(area, kCmdDeclareCursor, false, cursor == nullptr, [&] {
    const uint32_t statementId = IdOf(statement);
    TavHandleEntry* owner = mState->mStatements->Find(statementId);
    const uint32_t given = IdOf(*cursor);
    // A live handle of any kind is refused, a cursor's too: unlike PrepareAny, nothing is replaced
    // here.
    if (mState->mConnections->Contains(given) || mState->mStatements->Contains(given) ||
        mState->mCursors->Contains(given)) {
      Raise(kTavErrBadArguments);
    }
    *cursor = 0;
    const uint32_t id = mState->mCursors->Add();
    PendingEntry pending(mState->mCursors, id);
    TavHandleEntry* entry = mState->mCursors->Find(id);
    entry->mObject = ChannelOf(owner)->Clone();
    entry->mServerHandle = ChannelOf(entry)->SendDeclareCursor(area, owner->mServerHandle, name,
                                                               static_cast<uint32_t>(scroll),
                                                               static_cast<uint32_t>(insensitive));
    // The first key is the connection, the second the statement. Disconnect, Term and TermRollback
    // remove cursors by the first, FreeStatement by the second.
    entry->mFirstKey = owner->mFirstKey;
    entry->mSecondKey = statementId;
    pending.Commit();
    *cursor = id;
  });
}

int CTavDriverProxy::OpenCursor(CTavDDA* area, TavDrvHandle cursor) {
  return Call(area, kCmdOpenCursor, false, false, [&] {
    TavHandleEntry* entry = mState->mCursors->Find(IdOf(cursor));
    ChannelOf(entry)->SendOpenCursor(area, entry->mServerHandle);
  });
}

// The registry entry stays, so the handle is still live and can be passed to OpenCursor again. It
// goes with its statement or its connection, or when the state ends.
int CTavDriverProxy::CloseCursor(CTavDDA* area, TavDrvHandle cursor) {
  return Call(area, kCmdCloseCursor, false, false, [&] {
    TavHandleEntry* entry = mState->mCursors->Find(IdOf(cursor));
    ChannelOf(entry)->SendCloseCursor(area, entry->mServerHandle);
  });
}

int CTavDriverProxy::Fetch(CTavDDA* area, TavDrvHandle cursor, int32_t orientation, int32_t offset) {
  return Call(area, kCmdFetch, false, false, [&] {
    TavHandleEntry* entry = mState->mCursors->Find(IdOf(cursor));
    ChannelOf(entry)->SendFetch(area, entry->mServerHandle, static_cast<uint32_t>(orientation), offset);
  });
}

int CTavDriverProxy::DriverCall(CTavDDA* area, TavDrvHandle connection) {
  return Call(area, kCmdDriverCall, false, false, [&] {
    TavHandleEntry* entry = mState->mConnections->Lookup(IdOf(connection));
    if (!entry) Raise(kTavErrNoConnection);
    ChannelOf(entry)->SendDriverCall(area, entry->mServerHandle);
  });
}

// Works outside Call: it stamps no command code, clears no conditions and leaves the thread's
// current area alone, so a question does not disturb the result of the operation before it.
int CTavDriverProxy::GetInfo(CTavDDA* area, TavDrvHandle handle, int32_t code, int32_t* value) {
  if (!area || !value) return Fail(area, kTavErrBadArguments);
  if (!mState) return Fail(area, kTavErrNoMemory);
  if (!mState->mInitialised) return Fail(area, kTavErrConnectionFailure);
  const uint32_t id = IdOf(handle);
  // The handle may be of any kind; connections are tried first, then statements, then cursors.
  TavHandleEntry* entry = mState->mConnections->Lookup(id);
  if (!entry) entry = mState->mStatements->Lookup(id);
  if (!entry) entry = mState->mCursors->Lookup(id);
  if (!entry) return Fail(area, kTavErrBadArguments);
  // Received in a local, so `*value` is written only on success.
  uint32_t answer = 0;
  TavConditionCode raised =
      Guard([&] { answer = ChannelOf(entry)->SendGetInfo(area, entry->mServerHandle, static_cast<uint32_t>(code)); });
  if (raised != 0) return Fail(area, raised);
  *value = static_cast<int32_t>(answer);
  return 1;
}
