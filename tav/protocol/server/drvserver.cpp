// Driver framework: CTavDriverServer, which carries each driver-interface
// operation out against the driver skeleton and the connection's session, and
// the handle nodes through which requests name the driver's objects.
#include "tav/protocol/server/drvserver.h"

#include <atomic>
#include <memory>
#include <new>

#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/hooks.h"
#include "tav/protocol/server/interdb.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/parse/factory.h"
#include "tav/sql/parse/parser.h"

namespace {

// Wire ids of handle nodes, process-wide so that an id never names two
// nodes of different connections at the same time by accident of reuse.
std::atomic<uint32_t> gNextNodeId{0};

// Runs `body` in a TRY level; a condition is raised again to the caller.
template <class Body>
int Guarded(Body&& body) {
  // A code of 0 is raised as kTavErrInternal, so a failure never leaves here looking like success.
  // The caller's TRY level gets the condition; where the raise returns, its value becomes the
  // operation's result.
  return TavTry(std::forward<Body>(body), [](TavConditionCode code) {
    return TavThrow(code ? code : kTavErrInternal, 0, nullptr);
  });
}

// Raises `code` (posting it into the current area); never returns normally
// inside a TRY level.
[[noreturn]] void Fail(TavConditionCode code) {
  TavRaise(code);
  // Only reached without any TRY level, which the guarded bodies never are.
  throw TavException{code};
}

// The cast is unchecked, here and in the two helpers below. The caller must already know that the
// handle names an object of this kind, for instance by resolving its node through Find with a
// kind.
CTavDbms* AsConnection(TavDrvHandle handle) {
  return static_cast<CTavDbms*>(TavDrvObject(handle));
}
CTavSrvStmt* AsStatement(TavDrvHandle handle) {
  return static_cast<CTavSrvStmt*>(TavDrvObject(handle));
}
CTavSrvCursor* AsCursor(TavDrvHandle handle) {
  return static_cast<CTavSrvCursor*>(TavDrvObject(handle));
}

// True for a library cursor declared on an inter-database statement: its
// steps may open tables of other environments.
bool OfInterDbStatement(CTavSrvCursor* cursor) {
  // Asked at every fetch: a type compare answers for the library's own
  // cursors without the walk of a dynamic_cast.
  auto* library = TavFastCast<CTavExecCursor>(cursor);
  // A cursor that is not a CTavExecCursor gives null here and so counts as false, as does one
  // without an owner.
  return library && library->Owner() && library->Owner()->InterDb() != 0;
}

// The text a driver of statement mode 3 receives: parsed through the
// connection's own node factory and printed back. The factory is deleted.
CTavUcStr TranslateText(CTavDbms* connection, const CTavUcStr& text) {
  // The connection supplies the factory, so the printed text follows that connection's own nodes.
  // The parser fills `out` through the borrowed pointer, and the factory lives until the function
  // is left.
  std::unique_ptr<CTavNodeFactory> factory(connection->CreateNodeFactory());
  if (!factory) Fail(kTavErrNoMemory);
  CTavParser parser(text);
  CTavUcStr out;
  parser.Translate(out, factory.get());
  return out;
}

}  // namespace

// --- CTavSrvHandle ---------------------------------------------------------------

CTavSrvHandle::CTavSrvHandle(CTavSrvHandle* parent, int32_t kind)
    : mParent(parent), mKind(parent ? kind : 0) {
  // A node without a parent is the root. It gets kind 0 whatever the caller passed, draws no id
  // and is not entered in the map, so Find does not return it.
  if (!mParent) return;
  CTavSrvHandle* root = Root();
  mId = NextId(root);
  try {
    // The node enters the root's map first and the parent's list second. A constructor that throws
    // gets no destructor call, so whatever was done before the failure has to be undone here.
    root->mNodes.emplace(mId, this);
  } catch (const std::bad_alloc&) {
    // The raise may return when no TRY level is active; the throw after it keeps a half-built node
    // from being handed out in that case.
    TavThrow(kTavErrNoMemory, 0, nullptr);
    throw TavException{kTavErrNoMemory};
  }
  try {
    // A refused Prepend is turned into the same exception that a raise would give, so the one
    // handler below takes the id out of the map again. Without that the map would point at a node
    // that was never completed.
    if (!mParent->Prepend(this)) throw TavException{kTavErrNoMemory};
  } catch (const TavException&) {
    root->mNodes.erase(mId);
    throw;
  }
}

CTavSrvHandle::~CTavSrvHandle() {
  // Children first, while this node (and, for the root, the map) exists;
  // each child takes itself out of this list.
  while (CTavObject* child = First()) {
    // A child that cannot be detached would stay First() for ever, so the loop stops instead of
    // spinning on it.
    if (!Detach(child)) break;
    delete child;
  }
  if (mParent) {
    // The parent (an ancestor's destructor) may have detached this node.
    mParent->Detach(this);
    // Root() walks the parent links, so the ancestors must still exist here. They do when a tree
    // is deleted from above, because children go in the body of the parent's destructor, before
    // its members are destroyed.
    Root()->mNodes.erase(mId);
  }
  delete mArea;
  mArea = nullptr;
  DropReadAhead();
}

TavReadAhead::~TavReadAhead() { delete mHeld; }

// The record is made at the first request and the same one is answered afterwards. The node owns
// it, so callers must not keep the pointer past DropReadAhead or the node's end.
TavReadAhead* CTavSrvHandle::MakeReadAhead() {
  if (!mReadAhead) mReadAhead = TavNew<TavReadAhead>();
  return mReadAhead;
}

void CTavSrvHandle::DropReadAhead() {
  // The pointer is cleared after the delete so that a later MakeReadAhead builds a fresh record
  // instead of answering a freed one.
  TavDelete(mReadAhead);
  mReadAhead = nullptr;
}

// The node takes ownership of the area and frees the one it held. Setting the same area again must
// change nothing, since the delete would otherwise free the area being kept. Null just drops the
// current one.
void CTavSrvHandle::SetArea(CTavDDA* area) {
  if (area == mArea) return;
  delete mArea;
  mArea = area;
}

CTavSrvHandle* CTavSrvHandle::Root() {
  CTavSrvHandle* node = this;
  while (node->mParent) node = node->mParent;
  return node;
}

uint32_t CTavSrvHandle::NextId(CTavSrvHandle* root) {
  // Skips 0 when the counter wraps and any id still in use in this tree.
  for (;;) {
    // fetch_add answers the old value, hence the + 1: the first id is 1. At the wrap the old value
    // 0xFFFFFFFF gives 0, which is skipped, and the next round gives 1. Relaxed order is enough
    // because only the number matters and no other data is published through it.
    const uint32_t id = gNextNodeId.fetch_add(1, std::memory_order_relaxed) + 1;
    if (id != 0 && root->mNodes.find(id) == root->mNodes.end()) return id;
  }
}

// Any node of the tree may be asked, since the lookup starts at the root's map. Kind 0 accepts a
// node of any kind. An unknown id and a node of the wrong kind both answer null, so the caller
// cannot tell them apart.
CTavSrvHandle* CTavSrvHandle::Find(uint32_t id, int32_t kind) {
  if (id == 0) return nullptr;
  CTavSrvHandle* root = Root();
  auto it = root->mNodes.find(id);
  if (it == root->mNodes.end()) return nullptr;
  CTavSrvHandle* node = it->second;
  if (kind != 0 && node->mKind != kind) return nullptr;
  return node;
}

// Counts the nodes below the root, which is not in its own map; a tree of only the root gives 0.
// The walk is repeated here because Root() is not const.
size_t CTavSrvHandle::TreeSize() const {
  const CTavSrvHandle* node = this;
  while (node->mParent) node = node->mParent;
  return node->mNodes.size();
}

// --- CTavDriverServer ----------------------------------------------------------

CTavDriverServer::~CTavDriverServer() {
  // The connections end before the module is deleted, because they are ended through it. The TRY
  // level keeps a condition from leaving the destructor.
  TavTry([&] { EndConnections(); }, [](TavConditionCode) {});
  delete mModule;
  mModule = nullptr;
}

// Takes the connection off the list only and compares nothing but its address: Disconnect calls
// this after the module has already ended the object. A connection that is not listed is ignored.
void CTavDriverServer::Forget(CTavDbms* connection) {
  for (auto it = mConnections.begin(); it != mConnections.end(); ++it) {
    if (*it == connection) {
      mConnections.erase(it);
      return;
    }
  }
}

void CTavDriverServer::EndConnections() {
  while (!mConnections.empty()) {
    CTavDbms* connection = mConnections.back();
    // The entry leaves the list before anything that can fail, so the loop always moves on and no
    // connection is ended twice.
    mConnections.pop_back();
    CTavSession* session = connection->Session();
    // The connection lets go of its session before the session is deleted, and the session goes
    // before the connection it may refer to. Each step has its own TRY level, so one failure does
    // not keep the remaining connections from being ended.
    connection->SetSession(nullptr);
    TavTry([&] { delete session; }, [](TavConditionCode) {});
    CTavDbms* doomed = connection;
    if (mModule)
      TavTry([&] { return mModule->Disconnect(&doomed); }, [](TavConditionCode) { return 0; });
    // A module's Disconnect clears the reference before it deletes; one that
    // failed before that left the connection alive, and nobody else ends it.
    if (doomed) delete doomed;
  }
}

int CTavDriverServer::Init(CTavDDA* area) {
  return Guarded([&] {
    if (!area) Fail(kTavErrBadArguments);
    // A second Init replaces the module, and the connections made through the old one end first.
    // If creating or initialising the new module then fails, there is no module, and Connect
    // raises kTavErrInternal until an Init succeeds.
    if (mModule) {
      EndConnections();
      delete mModule;
      mModule = nullptr;
    }
    std::unique_ptr<CTavDrvModule> module(TavCreateDriverModule());
    if (!module) Fail(kTavErrNoMemory);
    module->Init();
    mModule = module.release();
    return 1;
  });
}

int CTavDriverServer::Term(CTavDDA* area) {
  return Guarded([&] {
    if (!area) Fail(kTavErrBadArguments);
    // Without a module there is nothing to end and the answer is still 1, so Term may be repeated.
    if (!mModule) return 1;
    EndConnections();
    // The module goes also when its Term fails.
    std::unique_ptr<CTavDrvModule> module(mModule);
    // The member is cleared before the module's Term can raise; otherwise the destructor or a
    // later Init would delete the module a second time.
    mModule = nullptr;
    module->Term();
    return 1;
  });
}

// Exactly Term: nothing is rolled back separately here.
int CTavDriverServer::TermRollback(CTavDDA* area) { return Term(area); }

int CTavDriverServer::Connect(CTavDDA* area, TavDrvHandle* connection,
                              const CTavUcStr* environment, const CTavUcStr* user,
                              const CTavUcStr* password) {
  return Guarded([&] {
    if (!area || !connection || !environment || !user || !password) Fail(kTavErrBadArguments);
    *connection = 0;
    if (!mModule) Fail(kTavErrInternal);  // Init has not run
    CTavUcStr ident;
    mModule->GetIdent(&ident);
    // The name goes into the area before it is checked, so a caller whose connection fails with
    // kTavErrDriverName can still see which name was refused.
    area->SetServerName(ident);
    const char16_t* text = ident.Text();
    // The length is tested first, so the characters read here and in the loop below are known to
    // exist.
    if (ident.Length() < 13 || text[0] != u'T' || text[1] != u'A' || text[2] != u'V' ||
        text[3] != u'-')
      Fail(kTavErrDriverName);
    // A name that begins TAV-01013 gives 0, 1, 0, 1, 3. Prepare then takes statement mode 3 from
    // entry 4, and entry 3 being 1 makes the library prepare first. Entry 1 being 2 would let the
    // session answer GetInfo. The profile belongs to the server, so each Connect that gets this
    // far rewrites it for all connections.
    for (int i = 0; i < 5; ++i) mProfile[i] = static_cast<int32_t>(text[4 + i]) - u'0';

    // The connection made so far goes when a step fails, after the session
    // that may refer to it.
    CTavDbms* made = nullptr;
    // It holds the address of `made`, not its value, which is still null here. Being declared
    // before `session`, it is destroyed after it, which gives the order session first, connection
    // second.
    struct Undo {
      CTavDbms** made;
      ~Undo() {
        if (*made) delete *made;
      }
    } undo{&made};
    std::unique_ptr<CTavSession> session(new CTavSession());
    mModule->Connect(&made, environment, user, password);
    if (!made) Fail(kTavErrInternal);  // the module answered success without a connection
    session->Attach(made, *environment, *user, *password);
    made->SetSession(session.release());

    int32_t capabilities = 0;
    // The same choice as in GetInfo: with profile entry 1 equal to 2 the session answers for the
    // connection.
    if (mProfile[1] == 2)
      made->Session()->GetInfo(kTavInfoCapabilities, &capabilities);
    else
      made->GetInfo(kTavInfoCapabilities, &capabilities);
    area->SetCapabilities(static_cast<uint32_t>(capabilities));

    try {
      mConnections.push_back(made);
    } catch (const std::bad_alloc&) {
      Fail(kTavErrNoMemory);
    }
    made->SetServer(this);
    *connection = TavDrvHandleOf(made);
    // Disarms Undo: from here the list keeps the connection until Disconnect or EndConnections
    // ends it.
    made = nullptr;
    return 1;
  });
}

int CTavDriverServer::Disconnect(CTavDDA* area, TavDrvHandle* connection) {
  return Guarded([&] {
    if (!area || !connection || !*connection) Fail(kTavErrBadArguments);
    if (!mModule) Fail(kTavErrInternal);
    CTavDbms* target = AsConnection(*connection);
    if (CTavSession* session = target->Session()) {
      // The check comes before any change, so when it raises, the connection, its session and the
      // caller's handle are as they were and the call can be repeated.
      if (mProfile[3] != 1) session->EndCheck();
      target->SetSession(nullptr);
      delete session;
    }
    // Disconnect clears the reference it is given, so it gets a copy; `target` keeps the address
    // for Forget. If the module raises, Forget is not reached, and the connection stays listed for
    // EndConnections with its session already null.
    CTavDbms* doomed = target;
    mModule->Disconnect(&doomed);
    Forget(target);
    *connection = 0;
    return 1;
  });
}

int CTavDriverServer::ExecuteImmediate(CTavDDA* area, TavDrvHandle connection,
                                       const CTavUcStr* text) {
  return Guarded([&] {
    if (!area || !connection || !text) Fail(kTavErrBadArguments);
    CTavDbms* target = AsConnection(connection);
    switch (mProfile[4]) {
      case 0: {
        CTavParser parser(*text);
        // ExecuteTree borrows the tree, which is deleted when this block is left.
        std::unique_ptr<CTavNode> tree(parser.Parse());
        if (!tree) Fail(kTavErrInternal);
        return target->ExecuteTree(tree.get());
      }
      case 1: {
        CTavParser parser(*text);
        // The result is not looked at, so only a raise keeps the text from reaching the driver,
        // which then gets it unchanged.
        parser.Check();
        return target->ExecuteImmediate(text);
      }
      case 2:
        return target->ExecuteImmediate(text);
      case 3: {
        const CTavUcStr translated = TranslateText(target, *text);
        return target->ExecuteImmediate(&translated);
      }
      default:
        Fail(kTavErrInternal);
    }
  });
}

int CTavDriverServer::ExecuteNative(CTavDDA* area, TavDrvHandle connection,
                                    const CTavUcStr* text) {
  return Guarded([&] {
    if (!area || !connection || !text) Fail(kTavErrBadArguments);
    // The text goes to the driver without passing the parser, whatever the statement mode.
    return AsConnection(connection)->ExecuteNative(text);
  });
}

int CTavDriverServer::SessionExecuteInterDb(CTavSession* session, const CTavUcStr& text) {
  return TavSessionExecuteImmediateInterDb(session, text);
}

int CTavDriverServer::SessionAllocInterDbStatement(CTavSession* session,
                                                   CTavSrvStmt** statement) {
  return TavSessionAllocStatementInterDb(session, statement);
}

int CTavDriverServer::ExecuteImmediateInterDb(CTavDDA* area, TavDrvHandle connection,
                                              const CTavUcStr* text) {
  return Guarded([&] {
    if (!area || !connection || !text) Fail(kTavErrBadArguments);
    // The session carries this out, not the connection's driver, so a connection without one
    // cannot serve it.
    CTavSession* session = AsConnection(connection)->Session();
    if (!session) Fail(kTavErrInternal);
    return SessionExecuteInterDb(session, *text);
  });
}

int CTavDriverServer::Prepare(CTavDDA* area, TavDrvHandle connection, TavDrvHandle* statement,
                              const CTavUcStr* text) {
  return Guarded([&] {
    if (!area || !connection || !statement || !text) Fail(kTavErrBadArguments);
    *statement = 0;
    CTavDbms* target = AsConnection(connection);
    CTavSession* session = target->Session();
    if (!session) Fail(kTavErrInternal);

    // Profile entry 1 equal to 2 overrides the statement mode. With entry 1 = 2 and entry 4 = 0
    // the mode is 2, not 0: the text is not parsed, and the library's own prepare below is skipped
    // as well.
    const int32_t mode = mProfile[1] == 2 ? 2 : mProfile[4];
    // Both live until the end of the function because the prepare steps after the switch read
    // them: the library and the driver share one tree, while the translated text goes to the
    // driver alone.
    std::unique_ptr<CTavNode> tree;
    CTavUcStr translated;
    switch (mode) {
      case 0: {
        CTavParser parser(*text);
        tree.reset(parser.Parse());
        if (!tree) Fail(kTavErrInternal);
        break;
      }
      case 1: {
        CTavParser parser(*text);
        parser.Check();
        break;
      }
      case 2:
        break;
      case 3:
        translated = TranslateText(target, *text);
        break;
      default:
        Fail(kTavErrInternal);
    }

    if (mode != 2) {
      if (mProfile[3] == 1) {
        // The library prepares the statement once first, so that its own
        // checks run before the driver sees it.
        CTavSrvStmt* library = nullptr;
        session->AllocStatement(&library);
        // The failure is kept as a code instead of being raised at once, so that the trial
        // statement is freed first. A failure of that freeing is swallowed and cannot replace the
        // code that is raised afterwards.
        const TavConditionCode failed = TavTry(
            [&] {
              library->SetConnection(target);
              if (mode == 0)
                library->PrepareTree(tree.get());
              else
                library->Prepare(text);
              return kTavNoCondition;
            },
            [](TavConditionCode code) { return code ? code : kTavErrInternal; });
        TavTry([&] { return session->FreeStatement(&library); },
               [](TavConditionCode) { return 0; });
        if (failed) TavThrow(failed, 0, nullptr);
      } else if (mProfile[3] != 0) {
        Fail(kTavErrInternal);
      }
    }

    CTavSrvStmt* made = nullptr;
    target->AllocStatement(&made);
    if (!made) Fail(kTavErrInternal);
    const TavConditionCode failed = TavTry(
        [&] {
          // The connection must be set for more than the prepare: the server's FreeStatement finds
          // the owner through it and raises kTavErrInternal when it is missing.
          made->SetConnection(target);
          if (mode == 0)
            made->PrepareTree(tree.get());
          else if (mode == 3)
            made->Prepare(&translated);
          else
            made->Prepare(text);
          return kTavNoCondition;
        },
        [](TavConditionCode code) { return code ? code : kTavErrInternal; });
    if (failed) {
      // A statement that did not prepare is not handed out: free it again.
      TavTry([&] { return target->FreeStatement(&made); }, [](TavConditionCode) { return 0; });
      TavThrow(failed, 0, nullptr);
    }
    *statement = TavDrvHandleOf(made);
    return 1;
  });
}

int CTavDriverServer::PrepareInterDb(CTavDDA* area, TavDrvHandle connection,
                                     TavDrvHandle* statement, const CTavUcStr* text) {
  return Guarded([&] {
    if (!area || !connection || !statement || !text) Fail(kTavErrBadArguments);
    *statement = 0;
    CTavDbms* target = AsConnection(connection);
    CTavSession* session = target->Session();
    if (!session) Fail(kTavErrInternal);
    // The scope lasts until the guarded body is left, so it covers the allocation, the prepare and
    // the freeing after a failure.
    CTavInterDbScope scope;
    CTavSrvStmt* made = nullptr;
    SessionAllocInterDbStatement(session, &made);
    if (!made) Fail(kTavErrInternal);
    made->SetConnection(target);
    // Later calls depend on this mark: Execute and DeclareCursor open their scope by it, and
    // FreeStatement uses it to give the statement back to the session that allocated it.
    made->SetInterDb(1);
    const TavConditionCode failed =
        TavTry([&] {
                 made->Prepare(text);
                 return kTavNoCondition;
               },
               [](TavConditionCode code) { return code ? code : kTavErrInternal; });
    if (failed) {
      TavTry([&] { return session->FreeStatement(&made); }, [](TavConditionCode) { return 0; });
      TavThrow(failed, 0, nullptr);
    }
    *statement = TavDrvHandleOf(made);
    return 1;
  });
}

int CTavDriverServer::Execute(CTavDDA* area, TavDrvHandle statement) {
  return Guarded([&] {
    if (!area || !statement) Fail(kTavErrBadArguments);
    // For an ordinary statement the scope is built with false; the condition is passed in so that
    // one object covers both cases until Execute is done.
    CTavInterDbScope scope(AsStatement(statement)->InterDb() != 0);
    return AsStatement(statement)->Execute();
  });
}

int CTavDriverServer::FreeStatement(CTavDDA* area, TavDrvHandle* statement) {
  return Guarded([&] {
    if (!area || !statement || !*statement) Fail(kTavErrBadArguments);
    CTavSrvStmt* target = AsStatement(*statement);
    CTavDbms* connection = target->Connection();
    if (!connection) Fail(kTavErrInternal);
    CTavSession* session = connection->Session();
    // A statement goes back to whoever allocated it: the session for inter-database ones, the
    // connection for others. The callee gets the local pointer, so the caller's handle is cleared
    // separately, and only when the freeing did not raise.
    if (target->InterDb() && session)
      session->FreeStatement(&target);
    else
      connection->FreeStatement(&target);
    *statement = 0;
    return 1;
  });
}

int CTavDriverServer::DeclareCursor(CTavDDA* area, TavDrvHandle statement, TavDrvHandle* cursor,
                                    const CTavIdent* name, int32_t scroll, int32_t insensitive) {
  return Guarded([&] {
    if (!area || !statement || !cursor || !name) Fail(kTavErrBadArguments);
    *cursor = 0;
    CTavInterDbScope scope(AsStatement(statement)->InterDb() != 0);
    CTavSrvCursor* made = nullptr;
    AsStatement(statement)->AllocCursor(&made, name, scroll, insensitive);
    if (!made) Fail(kTavErrInternal);
    *cursor = TavDrvHandleOf(made);
    return 1;
  });
}

int CTavDriverServer::OpenCursor(CTavDDA* area, TavDrvHandle cursor) {
  return Guarded([&] {
    if (!area || !cursor) Fail(kTavErrBadArguments);
    // The cursor's statement decides, as it did when the cursor was declared. Open, close and
    // fetch each need their own scope, because the one in DeclareCursor ended with that call.
    CTavInterDbScope scope(OfInterDbStatement(AsCursor(cursor)));
    return AsCursor(cursor)->Open();
  });
}

int CTavDriverServer::CloseCursor(CTavDDA* area, TavDrvHandle cursor) {
  return Guarded([&] {
    if (!area || !cursor) Fail(kTavErrBadArguments);
    CTavInterDbScope scope(OfInterDbStatement(AsCursor(cursor)));
    return AsCursor(cursor)->Close();
  });
}

int CTavDriverServer::Fetch(CTavDDA* area, TavDrvHandle cursor, int32_t orientation,
                            int32_t offset) {
  return Guarded([&] {
    if (!area || !cursor) Fail(kTavErrBadArguments);
    CTavInterDbScope scope(OfInterDbStatement(AsCursor(cursor)));
    return AsCursor(cursor)->Fetch(orientation, offset);
  });
}

// This and the three methods below take no area and let no condition out. A 0 can mean a null
// handle, a failure or the cursor's own answer, so callers must treat it simply as no.
int CTavDriverServer::ReadsAhead(TavDrvHandle cursor) {
  if (!cursor) return 0;
  return TavTry([&] { return AsCursor(cursor)->ReadsAhead(); }, [](TavConditionCode) { return 0; });
}

int CTavDriverServer::AheadMark(TavDrvHandle cursor, TavCursorMark* mark) {
  if (!cursor || !mark) return 0;
  return TavTry([&] { return AsCursor(cursor)->AheadMark(mark); }, [](TavConditionCode) { return 0; });
}

int CTavDriverServer::Rewind(TavDrvHandle cursor, const TavCursorMark& mark) {
  if (!cursor) return 0;
  // The caller may rely on the cursor's position only after a nonzero answer, since a condition
  // raised while rewinding also ends as 0.
  return TavTry([&] { return AsCursor(cursor)->Rewind(mark); }, [](TavConditionCode) { return 0; });
}

void CTavDriverServer::ForgetMarks(TavDrvHandle cursor) {
  if (!cursor) return;
  TavTry(
      [&] {
        AsCursor(cursor)->ForgetMarks();
        return 0;
      },
      [](TavConditionCode) { return 0; });
}

int CTavDriverServer::DriverCall(CTavDDA* area, TavDrvHandle connection) {
  return Guarded([&] {
    if (!area || !connection) Fail(kTavErrBadArguments);
    return AsConnection(connection)->DriverCall();
  });
}

int CTavDriverServer::GetInfo(CTavDDA* area, TavDrvHandle handle, int32_t code, int32_t* value) {
  (void)area;
  return Guarded([&] {
    if (!handle) Fail(kTavErrBadArguments);
    CTavDbmsObject* object = TavDrvObject(handle);
    // The kind is asked before the cast, because the handle may name an object other than a
    // connection. A connection without a session falls through and answers for itself. Unlike the
    // other operations, this one accepts a null area.
    if (object->Kind() == kTavObjConnection && mProfile[1] == 2) {
      if (CTavSession* session = static_cast<CTavDbms*>(object)->Session())
        return session->GetInfo(code, value);
    }
    return object->GetInfo(code, value);
  });
}
