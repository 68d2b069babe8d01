// Driver framework: the request buffers of a connection and the dispatcher,
// whose handlers turn one request record into one driver-server operation in
// the addressed node's diagnostics area and write the reply.
#include "tav/protocol/server/dispatch.h"

#include <cstring>
#include <memory>

#include "tav/foundation/dda.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/message.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/ipc.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/drvserver.h"
#include "tav/protocol/server/interdb.h"
#include "tav/values/ident.h"

// --- CTavReqBuffer ---------------------------------------------------------------

CTavReqBuffer::~CTavReqBuffer() {
  ReleaseInput();
  if (mOutputOwned && mOutput) TavFree(mOutput);
  mOutput = nullptr;
  mServer = nullptr;
  mRoot = nullptr;
}

uint8_t* CTavReqBuffer::GetOutput(uint32_t n) {
  if (!mOutputOwned && mOutput && mOutputSize >= n) return mOutput;
  ReleaseOutput();
  auto* block = static_cast<uint8_t*>(TavAlloc(n ? n : 1));
  if (!block) {
    TavThrow(kTavErrNoMemory, 0, nullptr);
    return nullptr;
  }
  mOutput = block;
  mOutputSize = n;
  mOutputOwned = 1;
  return mOutput;
}

void CTavReqBuffer::ReleaseOutput() {
  if (mOutputOwned && mOutput) TavFree(mOutput);
  mOutput = nullptr;
  mOutputSize = 0;
}

void CTavReqBuffer::ReleaseInput() {
  if (mInputOwned && mInput) TavFree(const_cast<uint8_t*>(mInput));
  mInput = nullptr;
  mInputSize = 0;
}

int CTavReqBuffer::PrepareReply(CTavMessage&) { return 1; }

int CTavReqBuffer::AttachInput(const uint8_t* buffer, uint32_t size, int owned) {
  mInput = buffer;
  mInputSize = buffer ? size : 0;
  mInputOwned = owned ? 1 : 0;
  return 1;
}

int CTavReqBuffer::AttachOutput(uint8_t* buffer, uint32_t size, int owned) {
  mOutput = buffer;
  mOutputSize = buffer ? size : 0;
  mOutputOwned = owned ? 1 : 0;
  return 1;
}

uint8_t* CTavSrvShmChannel::GetOutput(uint32_t n) {
  if (!OutputOwned() && Output() && n > OutputSize()) {
    TavThrow(kTavErrNoMemory, 0, nullptr);
    return nullptr;
  }
  return CTavReqBuffer::GetOutput(n);
}

CTavSrvWndChannel::~CTavSrvWndChannel() {
  CTavSrvHandle* root = Root();
  SetContext(Server(), nullptr);
  delete root;
}

// --- Reply items -------------------------------------------------------------------

namespace {

constexpr uint16_t kTagError = 2;
constexpr uint16_t kTagArea = 4;
constexpr uint16_t kTagHandle = 11;

// The area as item 4: reserved in a sizing pass, marshalled in place in a
// writing pass. An area larger than one item can carry cannot be answered.
int PutArea(CTavMessage& message, CTavDDA* area) {
  if (!message.NextItemData()) {
    const uint32_t size = area->MarshalSize();
    if (size > CTavMessage::kMaxItemData) return TavThrow(kTavErrNoMemory, 0, nullptr);
    return message.PutBytes(kTagArea, nullptr, size);
  }
  return message.PutNested(kTagArea, *area);
}

}  // namespace

int TavPutReplyError(CTavMessage& message, TavConditionCode code, CTavDDA* area) {
  if (!message.PutLong(kTagError, static_cast<int32_t>(code))) return 0;
  return area ? PutArea(message, area) : 1;
}

int TavPutReplyArea(CTavMessage& message, CTavDDA* area) {
  return area ? PutArea(message, area) : 1;
}

// --- The handler family --------------------------------------------------------

namespace {

// A node made by a handler, deleted again unless the handler keeps it.
struct NewNode {
  CTavSrvHandle* node = nullptr;
  ~NewNode() { delete node; }
};

TavConditionCode Nonzero(TavConditionCode code) { return code ? code : kTavErrInternal; }

// The first four bytes of item `tag` as a little-endian word. A missing item
// or one of fewer than four bytes: 0xA00C when required, else `fallback`.
uint32_t ReadWord(CTavMessage& m, uint16_t tag, bool required, uint32_t fallback = 0) {
  if (!m.Find(tag) || !m.ItemData() || m.ItemSize() < 4) {
    if (required) TavThrow(kTavErrInternal, 0, nullptr);
    return fallback;
  }
  const uint8_t* d = m.ItemData();
  return static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 |
         static_cast<uint32_t>(d[2]) << 16 | static_cast<uint32_t>(d[3]) << 24;
}

// An optional text item into `out` (left empty when absent); a present item
// that is not a terminated UTF-16 text raises 0xA00C.
void ReadText(CTavMessage& m, uint16_t tag, CTavUcStr* out) {
  out->Empty();
  if (m.Find(tag)) m.GetUcStr(tag, out);
}

// The node that item 11 names, of `kind` (any kind but the root when 0),
// standing for a live object; 0xA00C otherwise.
CTavSrvHandle* ReadNode(CTavMessage& m, CTavReqBuffer* buffer, int32_t kind) {
  const uint32_t id = ReadWord(m, kTagHandle, true);
  CTavSrvHandle* root = buffer->Root();
  CTavSrvHandle* node = root ? root->Find(id, kind) : nullptr;
  if (!node || !node->ObjectHandle() || !node->Area()) TavThrow(kTavErrInternal, 0, nullptr);
  return node;
}

// The request record attached for reading.
void AttachRequest(CTavMessage& m, CTavReqBuffer* buffer) {
  if (!buffer->Server() || !buffer->Root() || !buffer->Input())
    TavThrow(kTavErrInternal, 0, nullptr);
  m.AttachRecord(buffer->Input(), buffer->InputSize());
}

// A fresh area of room for 50 conditions.
CTavDDA* NewArea() {
  std::unique_ptr<CTavDDA> area(new CTavDDA());
  area->Create(kTavNodeAreaCapacity);
  return area.release();
}

// Writes a reply. Into a fixed block (a shared-memory connection) it is
// written once, straight into the block: the sizing pass cost as much as
// the writing one. A reply that does not fit there, or that fails, is
// written again in two passes, which meet the same failure and answer it
// as before: `items` sizes it, the output is fetched for exactly that
// length, `items` writes it. The first attempt posts nothing and leaves no
// pending code behind.
template <class Items>
void WriteReply(CTavReqBuffer* buffer, CTavMessage& m, Items&& items) {
  if (uint8_t* block = buffer->FixedOutput()) {
    const bool clean = TavTryCode() == 0;
    const bool written = TavTry(
        [&] {
          CTavCurrentAreaScope quiet(nullptr);
          m.Attach(block, buffer->OutputSize());
          buffer->PrepareReply(m);
          items(m);
          return true;
        },
        [&](TavConditionCode) {
          if (clean) TavTryForgetHandled();
          return false;
        });
    if (written) return;
  }
  m.Attach(nullptr);
  buffer->PrepareReply(m);
  items(m);
  const uint32_t n = m.Length();
  uint8_t* out = buffer->GetOutput(n);
  m.Attach(out, n);
  buffer->PrepareReply(m);
  items(m);
}

enum class After { kClear, kDeleteNode };

// Steps of a handler from the operation on: runs `call` with the node's area
// current, writes the success reply (`items`) or the error reply, and clears
// the area or deletes the node. `node` becomes null when deleted. When the
// operation succeeded but its reply could not be written, `undo` takes back
// what it made. A failure to write the error reply is raised again.
template <class Call, class Items, class Undo>
void RunOperation(CTavReqBuffer* buffer, CTavMessage& m, CTavSrvHandle*& node, Call&& call,
                  Items&& items, After onSuccess, After onFailure, Undo&& undo) {
  CTavDDA* area = node->Area();
  bool ran = false;
  const TavConditionCode failed = TavTry(
      [&] {
        {
          CTavCurrentAreaScope scope(area);
          call(area);
        }
        ran = true;
        WriteReply(buffer, m, items);
        return kTavNoCondition;
      },
      Nonzero);
  if (!failed) {
    if (onSuccess == After::kDeleteNode) {
      delete node;
      node = nullptr;
    } else {
      area->Clear();
    }
    return;
  }
  if (ran) TavTry([&] { undo(area); }, [](TavConditionCode) {});
  const TavConditionCode replyFailed = TavTry(
      [&] {
        WriteReply(buffer, m, [&](CTavMessage& r) { TavPutReplyError(r, failed, area); });
        return kTavNoCondition;
      },
      Nonzero);
  if (onFailure == After::kDeleteNode) {
    delete node;
    node = nullptr;
  } else {
    area->Clear();
  }
  if (replyFailed) TavThrow(replyFailed, 0, nullptr);
}

void NoUndo(CTavDDA*) {}

// The outer level of a handler: a failure is raised again to the caller of
// the dispatcher (0 where the raise returns).
template <class Body>
int Serve(Body&& body) {
  return TavTry(
      [&] {
        body();
        return 1;
      },
      [](TavConditionCode code) { return TavThrow(Nonzero(code), 0, nullptr); });
}

void SetCodes(CTavDDA* area, int32_t statement, int32_t command) {
  area->SetStatementCode(statement);
  area->SetCommandCode(command);
}

// Requests 4, 5, 6: a text on the connection node.
template <class Op>
int ServeConnectionText(CTavReqBuffer* buffer, Op&& op) {
  return Serve([&] {
    CTavMessage m;
    AttachRequest(m, buffer);
    CTavSrvHandle* node = ReadNode(m, buffer, kTavObjConnection);
    CTavUcStr text;
    ReadText(m, 12, &text);
    buffer->ReleaseInput();
    SetCodes(node->Area(), 0, 33);
    CTavDriverServer* server = buffer->Server();
    RunOperation(
        buffer, m, node, [&](CTavDDA* area) { op(server, area, node->ObjectHandle(), &text); },
        [&](CTavMessage& r) { TavPutReplyArea(r, node->Area()); }, After::kClear, After::kClear,
        NoUndo);
  });
}

// Requests 7, 8: a new statement node under the connection node.
template <class Op>
int ServePrepareLike(CTavReqBuffer* buffer, Op&& op) {
  return Serve([&] {
    CTavMessage m;
    AttachRequest(m, buffer);
    CTavSrvHandle* connection = ReadNode(m, buffer, kTavObjConnection);
    CTavUcStr text;
    ReadText(m, 12, &text);
    buffer->ReleaseInput();

    NewNode fresh;
    fresh.node = new CTavSrvHandle(connection, kTavObjStatement);
    fresh.node->SetArea(NewArea());
    CTavDDA* area = fresh.node->Area();
    CTavDDA* from = connection->Area();
    area->SetContext(from->GetContext());
    uint32_t capabilities = 0;
    from->GetCapabilities(&capabilities);
    area->SetCapabilities(capabilities);
    CTavUcStr serverName;
    from->GetServerName(&serverName);
    area->SetServerName(serverName);
    SetCodes(area, 0, 39);

    CTavDriverServer* server = buffer->Server();
    CTavSrvHandle* node = fresh.node;
    RunOperation(
        buffer, m, fresh.node,
        [&](CTavDDA* a) { op(server, a, connection->ObjectHandle(), node->ObjectSlot(), &text); },
        [&](CTavMessage& r) {
          TavPutReplyArea(r, node->Area());
          r.PutULong(kTagHandle, node->Id());
        },
        After::kClear, After::kDeleteNode,
        [&](CTavDDA* a) {
          if (*node->ObjectSlot()) server->FreeStatement(a, node->ObjectSlot());
        });
    fresh.node = nullptr;  // kept by its parent, or deleted already
  });
}

// Requests 9, 12: the node's area takes the caller's area from item 4 when
// present, keeping its own statement code. Read before the input goes.
void TakeCallerArea(CTavMessage& m, CTavSrvHandle* node) {
  if (!m.Find(kTagArea)) return;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  m.GetRecord(kTagArea, &data, &size);
  CTavDDA* own = node->Area();
  const int32_t statementCode = own->StatementCode();
  // Rebuilt in a copy, so that a malformed record leaves the node's area as
  // it was.
  std::unique_ptr<CTavDDA> rebuilt(static_cast<CTavDDA*>(own->Clone()));
  if (!rebuilt) TavThrow(kTavErrNoMemory, 0, nullptr);
  if (!rebuilt->Unmarshal(data, size)) TavThrow(Nonzero(TavTryCode()), 0, nullptr);
  rebuilt->Clear();  // the driver's reply carries only what the operation posts
  rebuilt->SetStatementCode(statementCode);
  node->SetArea(rebuilt.release());
}

// Requests 12, 13 and 9: a plain operation on an existing node.
template <class Op>
int ServeOnNode(CTavReqBuffer* buffer, int32_t kind, int32_t command, bool takesArea, Op&& op,
                After onSuccess = After::kClear) {
  return Serve([&] {
    CTavMessage m;
    AttachRequest(m, buffer);
    CTavSrvHandle* node = ReadNode(m, buffer, kind);
    if (takesArea) TakeCallerArea(m, node);
    buffer->ReleaseInput();
    node->Area()->SetCommandCode(command);
    CTavDriverServer* server = buffer->Server();
    RunOperation(
        buffer, m, node, [&](CTavDDA* area) { op(server, area, node); },
        [&](CTavMessage& r) { TavPutReplyArea(r, node ? node->Area() : nullptr); }, onSuccess,
        After::kClear, NoUndo);
  });
}

}  // namespace

int TavServeConnect(CTavReqBuffer* buffer) {
  return Serve([&] {
    CTavMessage m;
    AttachRequest(m, buffer);
    CTavUcStr environment, user, password;
    // The request's copy of the password is overwritten when it goes (the
    // session keeps its own share and overwrites that at its end).
    struct Wipe {
      CTavUcStr* text;
      ~Wipe() { TavWipeString(*text); }
    } wipe{&password};
    ReadText(m, 11, &environment);
    ReadText(m, 12, &user);
    ReadText(m, 13, &password);
    buffer->ReleaseInput();

    NewNode fresh;
    fresh.node = new CTavSrvHandle(buffer->Root(), kTavObjConnection);
    fresh.node->SetArea(NewArea());
    SetCodes(fresh.node->Area(), 0, 12);
    CTavDriverServer* server = buffer->Server();
    CTavSrvHandle* node = fresh.node;
    RunOperation(
        buffer, m, fresh.node,
        [&](CTavDDA* area) {
          server->Connect(area, node->ObjectSlot(), &environment, &user, &password);
        },
        [&](CTavMessage& r) {
          TavPutReplyArea(r, node->Area());
          r.PutULong(kTagHandle, node->Id());
        },
        After::kClear, After::kDeleteNode,
        [&](CTavDDA* area) {
          if (*node->ObjectSlot()) server->Disconnect(area, node->ObjectSlot());
        });
    fresh.node = nullptr;
  });
}

int TavServeDisconnect(CTavReqBuffer* buffer) {
  return Serve([&] {
    CTavMessage m;
    AttachRequest(m, buffer);
    CTavSrvHandle* node = ReadNode(m, buffer, kTavObjConnection);
    buffer->ReleaseInput();
    SetCodes(node->Area(), 0, 22);
    CTavDriverServer* server = buffer->Server();
    CTavDDA* area = node->Area();
    RunOperation(
        buffer, m, node, [&](CTavDDA* a) { server->Disconnect(a, node->ObjectSlot()); },
        [&](CTavMessage& r) { TavPutReplyArea(r, area); }, After::kDeleteNode, After::kClear,
        NoUndo);
  });
}

int TavServeExecuteImmediate(CTavReqBuffer* buffer) {
  return ServeConnectionText(buffer, [](CTavDriverServer* s, CTavDDA* a, TavDrvHandle c,
                                        const CTavUcStr* t) { s->ExecuteImmediate(a, c, t); });
}

int TavServeExecuteNative(CTavReqBuffer* buffer) {
  return ServeConnectionText(buffer, [](CTavDriverServer* s, CTavDDA* a, TavDrvHandle c,
                                        const CTavUcStr* t) { s->ExecuteNative(a, c, t); });
}

int TavServeExecuteImmediateInterDb(CTavReqBuffer* buffer) {
  return ServeConnectionText(buffer,
                             [](CTavDriverServer* s, CTavDDA* a, TavDrvHandle c,
                                const CTavUcStr* t) { s->ExecuteImmediateInterDb(a, c, t); });
}

int TavServePrepare(CTavReqBuffer* buffer) {
  return ServePrepareLike(buffer, [](CTavDriverServer* s, CTavDDA* a, TavDrvHandle c,
                                     TavDrvHandle* out, const CTavUcStr* t) {
    s->Prepare(a, c, out, t);
  });
}

int TavServePrepareInterDb(CTavReqBuffer* buffer) {
  return ServePrepareLike(buffer, [](CTavDriverServer* s, CTavDDA* a, TavDrvHandle c,
                                     TavDrvHandle* out, const CTavUcStr* t) {
    s->PrepareInterDb(a, c, out, t);
  });
}

int TavServeExecute(CTavReqBuffer* buffer) {
  return ServeOnNode(buffer, kTavObjStatement, 34, true,
                     [](CTavDriverServer* s, CTavDDA* a, CTavSrvHandle* n) {
                       a->MakeTargets();
                       s->Execute(a, n->ObjectHandle());
                     });
}

int TavServeFreeStatement(CTavReqBuffer* buffer) {
  return Serve([&] {
    CTavMessage m;
    AttachRequest(m, buffer);
    CTavSrvHandle* node = ReadNode(m, buffer, kTavObjStatement);
    buffer->ReleaseInput();
    node->Area()->SetCommandCode(21);
    CTavDriverServer* server = buffer->Server();
    CTavDDA* area = node->Area();
    RunOperation(
        buffer, m, node, [&](CTavDDA* a) { server->FreeStatement(a, node->ObjectSlot()); },
        [&](CTavMessage& r) { TavPutReplyArea(r, area); }, After::kDeleteNode, After::kClear,
        NoUndo);
  });
}

int TavServeDeclareCursor(CTavReqBuffer* buffer) {
  return Serve([&] {
    CTavMessage m;
    AttachRequest(m, buffer);
    CTavSrvHandle* statement = ReadNode(m, buffer, kTavObjStatement);
    const int32_t scroll = static_cast<int32_t>(ReadWord(m, 12, true));
    const int32_t insensitive = static_cast<int32_t>(ReadWord(m, 13, true));
    CTavIdent name;
    if (m.Find(14)) m.GetNested(14, name);
    buffer->ReleaseInput();

    NewNode fresh;
    fresh.node = new CTavSrvHandle(statement, kTavObjCursor);
    fresh.node->SetArea(static_cast<CTavDDA*>(statement->Area()->Clone()));
    if (!fresh.node->Area()) TavThrow(kTavErrNoMemory, 0, nullptr);
    SetCodes(fresh.node->Area(), 18, 1);
    CTavDriverServer* server = buffer->Server();
    CTavSrvHandle* node = fresh.node;
    RunOperation(
        buffer, m, fresh.node,
        [&](CTavDDA* a) {
          server->DeclareCursor(a, statement->ObjectHandle(), node->ObjectSlot(), &name, scroll,
                                insensitive);
        },
        [&](CTavMessage& r) {
          TavPutReplyArea(r, node->Area());
          r.PutULong(kTagHandle, node->Id());
        },
        After::kClear, After::kDeleteNode, NoUndo);
    fresh.node = nullptr;
  });
}

int TavServeOpenCursor(CTavReqBuffer* buffer) {
  return ServeOnNode(buffer, kTavObjCursor, 38, true,
                     [](CTavDriverServer* s, CTavDDA* a, CTavSrvHandle* n) {
                       s->OpenCursor(a, n->ObjectHandle());
                     });
}

int TavServeCloseCursor(CTavReqBuffer* buffer) {
  return ServeOnNode(buffer, kTavObjCursor, 10, false,
                     [](CTavDriverServer* s, CTavDDA* a, CTavSrvHandle* n) {
                       s->CloseCursor(a, n->ObjectHandle());
                     });
}

int TavServeFetch(CTavReqBuffer* buffer) {
  return Serve([&] {
    CTavMessage m;
    AttachRequest(m, buffer);
    CTavSrvHandle* node = ReadNode(m, buffer, kTavObjCursor);
    const int32_t orientation = static_cast<int32_t>(ReadWord(m, 12, true));
    const int32_t offset = static_cast<int32_t>(ReadWord(m, 13, true));
    node->Area()->SetCommandCode(35);
    CTavDriverServer* server = buffer->Server();
    RunOperation(
        buffer, m, node,
        [&](CTavDDA* a) {
          a->MakeTargets();
          server->Fetch(a, node->ObjectHandle(), orientation, offset);
        },
        [&](CTavMessage& r) { TavPutReplyArea(r, node->Area()); }, After::kClear, After::kClear,
        NoUndo);
  });
}

int TavServeDriverCall(CTavReqBuffer* buffer) {
  return Serve([&] {
    CTavMessage m;
    AttachRequest(m, buffer);
    CTavSrvHandle* node = ReadNode(m, buffer, kTavObjConnection);
    SetCodes(node->Area(), 0, 0);
    CTavDriverServer* server = buffer->Server();
    RunOperation(
        buffer, m, node, [&](CTavDDA* a) { server->DriverCall(a, node->ObjectHandle()); },
        [&](CTavMessage& r) { TavPutReplyArea(r, node->Area()); }, After::kClear, After::kClear,
        NoUndo);
  });
}

int TavServeUnsupported(CTavReqBuffer*) {
  return TavThrow(kTavErrFunctionNotSupported, 0, nullptr);
}

int TavServeGetInfo(CTavReqBuffer* buffer) {
  return Serve([&] {
    CTavMessage m;
    AttachRequest(m, buffer);
    CTavSrvHandle* node = ReadNode(m, buffer, 0);
    const int32_t code = static_cast<int32_t>(ReadWord(m, 12, true));
    int32_t value = 0;
    CTavDriverServer* server = buffer->Server();
    RunOperation(
        buffer, m, node,
        [&](CTavDDA* a) { server->GetInfo(a, node->ObjectHandle(), code, &value); },
        [&](CTavMessage& r) {
          if (code == 7) TavPutReplyArea(r, node->Area());
          r.PutULong(kTagHandle, static_cast<uint32_t>(value));
        },
        After::kClear, After::kClear, NoUndo);
  });
}

int TavDispatchRequest(CTavReqBuffer* buffer, int32_t code) {
  if (!buffer) return TavThrow(kTavErrBadArguments, 0, nullptr);
  const CTavRequestMarkScope mark;
  switch (code) {
    case 2: return TavServeConnect(buffer);
    case 3: return TavServeDisconnect(buffer);
    case 4: return TavServeExecuteImmediate(buffer);
    case 5: return TavServeExecuteNative(buffer);
    case 6: return TavServeExecuteImmediateInterDb(buffer);
    case 7: return TavServePrepare(buffer);
    case 8: return TavServePrepareInterDb(buffer);
    case 9: return TavServeExecute(buffer);
    case 10: return TavServeFreeStatement(buffer);
    case 11: return TavServeDeclareCursor(buffer);
    case 12: return TavServeOpenCursor(buffer);
    case 13: return TavServeCloseCursor(buffer);
    case 14: return TavServeFetch(buffer);
    case 15: return TavServeDriverCall(buffer);
    case 16: return TavServeUnsupported(buffer);
    case 18: return TavServeGetInfo(buffer);
    default: return TavThrow(kTavErrFunctionNotSupported, 0, nullptr);
  }
}

// --- The transports' frame ------------------------------------------------------

TavConditionCode TavServeRequest(CTavReqBuffer* buffer, int32_t* requestCode) {
  if (requestCode) *requestCode = -1;
  if (!buffer) return kTavErrBadArguments;
  CTavMessage m;
  m.AttachRecord(buffer->Input(), buffer->InputSize());
  if (!m.Find(0) || !m.ItemData() || m.ItemSize() < 4) return kTavErrInternal;
  const uint8_t* d = m.ItemData();
  const uint32_t version = static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 |
                           static_cast<uint32_t>(d[2]) << 16 | static_cast<uint32_t>(d[3]) << 24;
  if (version != static_cast<uint32_t>(kTavProtocolVersion)) return kTavErrIncompatible;
  if (!m.Find(3) || !m.ItemData() || m.ItemSize() < 4) return kTavErrInternal;
  d = m.ItemData();
  const int32_t code =
      static_cast<int32_t>(static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 |
                           static_cast<uint32_t>(d[2]) << 16 | static_cast<uint32_t>(d[3]) << 24);
  if (requestCode) *requestCode = code;
  if (code == 1) return kTavNoCondition;
  return TavTry(
      [&] {
        TavDispatchRequest(buffer, code);
        return kTavNoCondition;
      },
      Nonzero);
}

int TavPutReplyCode(CTavReqBuffer* buffer, TavConditionCode code) {
  if (!buffer) return 0;
  CTavMessage m;
  return TavTry(
      [&] {
        WriteReply(buffer, m, [&](CTavMessage& r) { TavPutReplyError(r, code, nullptr); });
        return 1;
      },
      [](TavConditionCode) { return 0; });
}
