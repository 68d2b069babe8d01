// Driver framework: the request buffers of a connection and the dispatcher,
// whose handlers turn one request record into one driver-server operation in
// the addressed node's diagnostics area and write the reply.
#include "tav/protocol/server/dispatch.h"

#include <cstring>
#include <memory>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/ddaheader.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/message.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/channel.h"
#include "tav/protocol/descarray.h"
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

int CTavReqBuffer::PrepareReply(CTavMessage& message) {
  if (mSettled.empty()) return 1;
  return message.PutRecord(kTavTagSettle, [&](CTavMessage& r) {
    for (uint32_t id : mSettled) r.PutULong(kTavSettleCursor, id);
  });
}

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

void SettleAhead(CTavMessage& m, CTavReqBuffer* buffer);

// Requests 4, 5, 6: a text on the connection node.
template <class Op>
int ServeConnectionText(CTavReqBuffer* buffer, Op&& op) {
  return Serve([&] {
    CTavMessage m;
    AttachRequest(m, buffer);
    SettleAhead(m, buffer);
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
  // Rebuilt in a new area, so that a malformed record leaves the node's
  // area as it was; the arrays the record does not carry move over.
  if (!own->Body()) TavThrow(kTavErrNoMemory, 0, nullptr);
  std::unique_ptr<CTavDDA> rebuilt = own->Rebuilt(data, size);
  if (!rebuilt) TavThrow(Nonzero(TavTryCode()), 0, nullptr);
  rebuilt->Clear();  // the driver's reply carries only what the operation posts
  rebuilt->SetStatementCode(statementCode);
  node->SetArea(rebuilt.release());
}

// The rows read ahead (tag 17: how many the client read, -1 when absent).
int32_t ReadDelivered(CTavMessage& m) {
  return m.Find(kTavTagDelivered) ? static_cast<int32_t>(ReadWord(m, kTavTagDelivered, true)) : -1;
}

// A plain operation on an existing node; `op` also gets ReadDelivered.
template <class Op>
int ServeOnNode(CTavReqBuffer* buffer, int32_t kind, int32_t command, bool takesArea, Op&& op,
                After onSuccess = After::kClear) {
  return Serve([&] {
    CTavMessage m;
    AttachRequest(m, buffer);
    CTavSrvHandle* node = ReadNode(m, buffer, kind);
    if (takesArea) TakeCallerArea(m, node);
    const int32_t delivered = ReadDelivered(m);
    buffer->ReleaseInput();
    node->Area()->SetCommandCode(command);
    CTavDriverServer* server = buffer->Server();
    RunOperation(
        buffer, m, node, [&](CTavDDA* area) { op(server, area, node, delivered); },
        [&](CTavMessage& r) { TavPutReplyArea(r, node ? node->Area() : nullptr); }, onSuccess,
        After::kClear, NoUndo);
  });
}

// --- Rows in pieces and read ahead ------------------------------------------------
//
// A reply that carries a row (fetch, the execution of a single-row SELECT,
// request 20) is written in one pass into a space of one record's size: the
// shared block itself, or a scratch block copied into an output of the
// reply's length (the window transport). Its area goes whole when it fits;
// otherwise with as many targets as fit and tag 17 naming the first one left
// out, which the client asks for with request 20. A NEXT fetch of a cursor
// that reads ahead then fetches on while whole fetches fit the record (at
// most as many rows as the client asked for), each fetch's area, code and
// position state one entry of the read-ahead record (tag 15). A fetch whose
// entry does not fit is held on the cursor node, its conditions copied out,
// and answers the next NEXT request first.

constexpr uint32_t kRecordLimit = kTavConnBlockSize;
constexpr int32_t kFetchNext = 1;  // the orientation NEXT
// Room kept behind a row's area for the small items after it (tags 16 and
// 17, and the read-ahead record's frame with its last items).
constexpr uint32_t kRowReserve = 64;
// Room kept behind a read-ahead entry's area for its code, its position and
// the held mark; and the least room worth another fetch.
constexpr uint32_t kEntryReserve = 24;
constexpr uint32_t kEntryLeast = 128;

class ReplySpace {
 public:
  explicit ReplySpace(CTavReqBuffer* buffer) : mBuffer(buffer) {
    if (uint8_t* block = buffer->FixedOutput()) {
      mAt = block;
      mCapacity = buffer->OutputSize() < kRecordLimit ? buffer->OutputSize() : kRecordLimit;
    } else {
      mScratch = static_cast<uint8_t*>(TavAlloc(kRecordLimit));
      mAt = mScratch;
      mCapacity = kRecordLimit;
    }
  }
  ~ReplySpace() { TavFree(mScratch); }
  ReplySpace(const ReplySpace&) = delete;
  ReplySpace& operator=(const ReplySpace&) = delete;

  void Begin(CTavMessage& m) {
    m.Attach(mAt, mCapacity);
    mBuffer->PrepareReply(m);
  }
  // The written reply into the buffer's output.
  void Finish(CTavMessage& m) {
    if (!mScratch) return;
    const uint32_t n = m.Length();
    uint8_t* out = mBuffer->GetOutput(n);
    memcpy(out, mScratch, n);
  }

 private:
  CTavReqBuffer* mBuffer;
  uint8_t* mAt = nullptr;
  uint32_t mCapacity = 0;
  uint8_t* mScratch = nullptr;
};

// Runs a put that may not fit: true when it did; false (nothing posted, no
// code left pending) when it raised.
template <class Put>
bool Fits(Put&& put) {
  const bool clean = TavTryCode() == 0;
  return TavTry(
      [&] {
        CTavCurrentAreaScope quiet(nullptr);
        put();
        return true;
      },
      [&](TavConditionCode) {
        if (clean) TavTryForgetHandled();
        return false;
      });
}

// `area` as item `tag`, leaving `reserve` bytes of the record free: false
// when it does not fit (nothing written). `last` (may be null) holds the
// size of the area put before in a run of them, and receives this one's:
// when the room left is under twice that, the area is sized first, so that
// a full record usually ends without a raise (which costs far more).
bool PutAreaWithin(CTavMessage& m, uint16_t tag, CTavObject* object, uint32_t reserve,
                   uint32_t* last = nullptr) {
  uint8_t* at = m.NextItemData();
  const uint32_t capacity = m.NextItemCapacity();
  if (!at || capacity <= reserve) return false;
  const uint32_t room = capacity - reserve;
  if (last && *last > 0 && room / 2 < *last && object->MarshalSize() > room) return false;
  return Fits([&] {
    const uint32_t size = object->Marshal(at, room);
    m.PutBytes(tag, nullptr, size);
    if (last) *last = size;
  });
}

// The values of a row's targets as one record (CTavTargetArray::WriteValues),
// the lean entry of a read-ahead record.
class LeanRow : public CTavObject {
 public:
  explicit LeanRow(CTavTargetArray* targets) : mTargets(targets) {}
  uint32_t MarshalSize() override {
    return TavRecordSize([&](CTavMessage& m) { Write(m); });
  }
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override {
    return TavRecordInto(buffer, capacity, [&](CTavMessage& m) { Write(m); });
  }

 private:
  void Write(CTavMessage& m) { mTargets->WriteValues(m); }
  CTavTargetArray* mTargets;
};

// Restores a target array's window on every way out.
struct WindowScope {
  CTavTargetArray* mTargets;
  ~WindowScope() {
    if (mTargets) mTargets->ClearWindow();
  }
};

// The area of a row reply as item 4 (see above), its targets from `first`.
// With `pieces` false (an error reply) targets that do not fit are left out
// altogether, so the client keeps the ones it has. Answers true when the
// row went whole. An area that does not fit even without targets, or a
// single target larger than a reply, raises 0xA008.
bool PutRowArea(CTavMessage& m, CTavDDA* area, int32_t first, bool pieces) {
  if (first == 0 && PutAreaWithin(m, kTagArea, area, kRowReserve)) return true;
  auto* targets = dynamic_cast<CTavTargetArray*>(area->Targets());
  const int32_t n = targets ? targets->Count() : 0;
  if (n == 0 || first < 0 || first > n) return TavThrow(kTavErrNoMemory, 0, nullptr), false;
  WindowScope scope{targets};
  const uint32_t capacity = m.NextItemData() ? m.NextItemCapacity() : 0;
  const uint32_t room = capacity > kRowReserve ? capacity - kRowReserve : 0;
  targets->SetWindow(first, first);
  uint32_t total = area->MarshalSize();
  if (total > room) return TavThrow(kTavErrNoMemory, 0, nullptr), false;
  int32_t end = first;
  if (pieces) {
    for (; end < n; ++end) {
      const uint32_t size = targets->TargetSize(end);
      if (total + size > room) break;
      total += size;
    }
    if (end == first && first < n) return TavThrow(kTavErrNoMemory, 0, nullptr), false;
  }
  targets->SetWindow(first, end);
  m.PutNested(kTagArea, *area);
  if (pieces && end < n) m.PutLong(kTavTagRowRest, end);
  return end >= n;
}

// The failure reply of a row operation: tag 2, the area with its targets
// when they fit (PutRowArea without pieces), and `after`.
template <class After>
void WriteRowError(CTavReqBuffer* buffer, CTavMessage& m, TavConditionCode code, CTavDDA* area,
                   After&& after) {
  ReplySpace space(buffer);
  space.Begin(m);
  m.PutLong(kTagError, static_cast<int32_t>(code));
  PutRowArea(m, area, 0, false);
  after(m);
  space.Finish(m);
}

// Runs a driver operation on `area`: the code it raised, 0 when it did not.
template <class Call>
TavConditionCode RunInArea(CTavDDA* area, Call&& call) {
  return TavTry(
      [&] {
        CTavCurrentAreaScope scope(area);
        call();
        return kTavNoCondition;
      },
      Nonzero);
}

// One fetch in the node's area, as the operation of request 14: the code it
// raised, 0 for a row.
TavConditionCode RunFetch(CTavDriverServer* server, CTavSrvHandle* node, int32_t orientation,
                          int32_t offset) {
  CTavDDA* area = node->Area();
  return RunInArea(area, [&] {
    area->MakeTargets();
    server->Fetch(area, node->ObjectHandle(), orientation, offset);
  });
}

// The statement or cursor a piece request (20, 21) names.
CTavSrvHandle* ReadRowNode(CTavMessage& m, CTavReqBuffer* buffer) {
  CTavSrvHandle* node = ReadNode(m, buffer, 0);
  const int32_t kind = node->NodeKind();
  if (kind != kTavObjStatement && kind != kTavObjCursor) TavThrow(kTavErrInternal, 0, nullptr);
  return node;
}

// The cursor's answer to information code `code`, 0 when it does not
// answer.
int32_t InfoOf(CTavDriverServer* server, CTavSrvHandle* node, uint32_t code) {
  int32_t value = 0;
  TavTry(
      [&] {
        CTavCurrentAreaScope quiet(nullptr);
        server->GetInfo(node->Area(), node->ObjectHandle(), static_cast<int32_t>(code), &value);
        return 1;
      },
      [](TavConditionCode) { return 0; });
  return value;
}

// The cursor's position state after a fetch (GetInfo code 5).
int32_t PositionOf(CTavDriverServer* server, CTavSrvHandle* node) {
  return InfoOf(server, node, kTavInfoPosition);
}

// Puts the cursor back where the rows the client read (`delivered` of the
// last reply that read ahead) left it: 1; 0 when it cannot.
int RewindToDelivered(CTavDriverServer* server, CTavSrvHandle* node, int32_t delivered) {
  TavReadAhead* ahead = node->ReadAhead();
  if (!ahead || delivered < 0) return 0;
  const size_t at = size_t(ahead->mBase) + size_t(delivered);
  if (at >= ahead->mMarks.size()) return 0;
  return server->Rewind(node->ObjectHandle(), ahead->mMarks[at]);
}

// A cursor closed with rows read ahead (by a commit, or by the close this
// comes with) takes the position state that the `delivered` rows the client
// read left, as if it had fetched only those, and its read-ahead ends; an
// open cursor keeps both.
void GiveBackToClosed(CTavDriverServer* server, CTavSrvHandle* node, int32_t delivered) {
  TavReadAhead* ahead = node->ReadAhead();
  if (!ahead || InfoOf(server, node, kTavInfoOpen) == 1) return;
  RewindToDelivered(server, node, delivered);
  node->DropReadAhead();
}

// The cursor's place after its last fetch, kept as the next entry of the
// read-ahead's places: false when the cursor cannot mark it.
bool KeepMark(CTavDriverServer* server, CTavSrvHandle* node) {
  TavCursorMark mark;
  if (!server->AheadMark(node->ObjectHandle(), &mark)) return false;
  node->MakeReadAhead()->mMarks.push_back(mark);
  return true;
}

// A read-ahead that starts: the marks kept so far go, and the cursor's
// place now (before the reply's own fetch, if any) is the first entry.
// False when the cursor cannot mark it: the reply then reads nothing ahead.
bool BeginReadAhead(CTavDriverServer* server, CTavSrvHandle* node) {
  node->DropReadAhead();
  server->ForgetMarks(node->ObjectHandle());
  if (KeepMark(server, node)) return true;
  node->DropReadAhead();
  return false;
}

// Keeps a fetch that read ahead and did not fit for the next NEXT request.
void Hold(CTavSrvHandle* node, TavConditionCode code, int32_t base) {
  TavReadAhead* ahead = node->MakeReadAhead();
  std::unique_ptr<CTavDDA> held(new CTavDDA());
  held->Create(node->Area()->Capacity());
  held->Merge(*node->Area());
  delete ahead->mHeld;
  ahead->mHeld = held.release();
  ahead->mHeldCode = code;
  ahead->mHeldBase = base;
}

// A request that may change data, or run a positioned statement, comes
// with the client's cursors that hold rows read ahead (tag 18: per cursor
// item 1 its wire id, item 2 the rows delivered): before it runs, each
// goes back to the place its delivered rows left (a closed one takes their
// position state), its read-ahead ends, and the reply names those that
// went back (the client drops their rows; the others, which cannot go
// back, keep them).
void SettleAhead(CTavMessage& m, CTavReqBuffer* buffer) {
  buffer->Settled().clear();
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!m.Find(kTavTagSettle) || !m.GetRecord(kTavTagSettle, &data, &size) || !data) return;
  CTavDriverServer* server = buffer->Server();
  CTavSrvHandle* root = buffer->Root();
  CTavMessage list;
  list.AttachRecord(data, size);
  uint16_t tag = 0;
  uint32_t id = 0;
  while (list.Next(&tag)) {
    uint32_t value = 0;
    if (!list.GetULong(tag, &value)) return;
    if (tag == kTavSettleCursor) {
      id = value;
      continue;
    }
    if (tag != kTavSettleDelivered || id == 0) continue;
    CTavSrvHandle* node = root ? root->Find(id, kTavObjCursor) : nullptr;
    if (node && node->ReadAhead()) {
      const bool closed = InfoOf(server, node, kTavInfoOpen) != 1;
      if (closed || RewindToDelivered(server, node, int32_t(value))) {
        if (closed) GiveBackToClosed(server, node, int32_t(value));
        node->DropReadAhead();
        buffer->Settled().push_back(id);
      }
    }
    id = 0;
  }
}

// The read-ahead record (tag 15) after a reply's first part: up to `rows`
// NEXT fetches, each one's place kept (BeginReadAhead kept the first).
// `position` is the state after the reply's own operation; `base` rows
// were delivered from the first place before this reply, which delivers
// `delivered` itself (its own fetch, whose place is kept here when the
// read-ahead began with it). A fetch whose place the cursor cannot mark
// is undone and ends the record.
void ReadAhead(CTavDriverServer* server, CTavSrvHandle* node, CTavMessage& m, uint32_t rows,
               int32_t position, int32_t base, int32_t delivered) {
  TavReadAhead* ahead = node->ReadAhead();
  if (!ahead) return;
  ahead->mBase = base;
  // A read-ahead that began with this reply's own fetch keeps its place now.
  if (delivered == 1 && ahead->mMarks.size() == size_t(base) + 1 && !KeepMark(server, node)) return;
  if (ahead->mMarks.size() != size_t(base) + size_t(delivered) + 1) return;
  if (rows == 0 || !m.NextItemData() || m.NextItemCapacity() < kEntryLeast + kRowReserve) return;
  CTavDDA* area = node->Area();
  area->SetCommandCode(35);
  const uint32_t start = m.OpenRecord(kTavTagAhead);
  m.PutLong(kTavAheadFirstPosition, position);
  uint32_t last = 0;
  // A plain row (no condition, no code) whose header and value classes are
  // those of the full plain row before it in this record goes as its values
  // alone; the client takes the rest from that row. `header` and `shape`
  // are the last full plain row's, `leanable` when there was one.
  TavDDAHeader header;
  std::vector<TavValueShape> shape;
  bool leanable = false;
  for (uint32_t i = 0; i < rows; ++i) {
    if (m.NextItemCapacity() < kEntryLeast) break;
    area->Clear();
    const TavConditionCode code = RunFetch(server, node, kFetchNext, 0);
    // Unmarked, the fetch is undone when it can be (else it goes as the last).
    const bool marked = KeepMark(server, node);
    if (!marked && server->Rewind(node->ObjectHandle(), ahead->mMarks.back())) {
      area->Clear();
      break;
    }
    const int32_t after = PositionOf(server, node);
    auto* targets = code == 0 && area->Count() == 0 && area->More() == 0 && area->StatementCode() == 18
                        ? TavFastCast<CTavTargetArray>(area->Targets())
                        : nullptr;
    const bool lean = targets && leanable && TavHasDDAHeader(*area, header) && targets->HasShape(shape);
    LeanRow row(targets);
    if (!PutAreaWithin(m, lean ? kTavAheadLean : kTavAheadArea, lean ? static_cast<CTavObject*>(&row) : area,
                       kEntryReserve, &last)) {
      Hold(node, code, base + delivered);
      m.PutLong(kTavAheadHeld, 1);
      break;
    }
    if (!lean) {
      leanable = targets && targets->Shape(&shape);
      if (leanable) TavGetDDAHeader(*area, &header);
    }
    if (code) m.PutLong(kTavAheadCode, static_cast<int32_t>(code));
    // The position state only when it changed, and after a code.
    if (code || after != position) m.PutLong(kTavAheadPosition, after);
    position = after;
    if (code || !marked) break;
    ++delivered;
  }
  m.CloseRecord(start);
}

// The reply of a row operation that raised `failed` (0 when it succeeded):
// the failure reply with `onFailure`'s items, or the row with `onSuccess`'s
// (which read ahead), written whole or as its first piece. A reply that
// cannot be written is answered as a failure of its own code. The area's
// conditions are cleared after.
template <class OnSuccess, class OnFailure>
void AnswerRow(CTavReqBuffer* buffer, CTavMessage& m, CTavDDA* area, TavConditionCode failed,
               OnSuccess&& onSuccess, OnFailure&& onFailure) {
  TavConditionCode code = failed;
  if (!code) {
    code = TavTry(
        [&] {
          ReplySpace space(buffer);
          space.Begin(m);
          if (PutRowArea(m, area, 0, true)) {
            onSuccess(m);
          } else {
            onFailure(m);
          }
          space.Finish(m);
          return kTavNoCondition;
        },
        Nonzero);
    if (!code) {
      area->Clear();
      return;
    }
  }
  const TavConditionCode replyFailed = TavTry(
      [&] {
        WriteRowError(buffer, m, code, area, onFailure);
        return kTavNoCondition;
      },
      Nonzero);
  area->Clear();
  if (replyFailed) TavThrow(replyFailed, 0, nullptr);
}

template <class OnSuccess>
void AnswerRow(CTavReqBuffer* buffer, CTavMessage& m, CTavDDA* area, TavConditionCode failed,
               OnSuccess&& onSuccess) {
  AnswerRow(buffer, m, area, failed, onSuccess, [](CTavMessage&) {});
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
  return Serve([&] {
    CTavMessage m;
    AttachRequest(m, buffer);
    SettleAhead(m, buffer);
    CTavSrvHandle* node = ReadNode(m, buffer, kTavObjStatement);
    TakeCallerArea(m, node);
    buffer->ReleaseInput();
    CTavDDA* area = node->Area();
    area->SetCommandCode(34);
    CTavDriverServer* server = buffer->Server();
    const TavConditionCode failed = RunInArea(area, [&] {
      area->MakeTargets();
      server->Execute(area, node->ObjectHandle());
    });
    // The row of a single-row SELECT may come in pieces.
    AnswerRow(buffer, m, area, failed, [](CTavMessage&) {});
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
  return Serve([&] {
    CTavMessage m;
    AttachRequest(m, buffer);
    CTavSrvHandle* node = ReadNode(m, buffer, kTavObjCursor);
    TakeCallerArea(m, node);
    const uint32_t rows = ReadWord(m, kTavTagAheadRows, false, 0);
    buffer->ReleaseInput();
    // A new open ends whatever an earlier read-ahead held.
    node->DropReadAhead();
    CTavDDA* area = node->Area();
    area->SetCommandCode(38);
    CTavDriverServer* server = buffer->Server();
    const TavConditionCode failed =
        RunInArea(area, [&] { server->OpenCursor(area, node->ObjectHandle()); });
    if (failed) {
      WriteRowError(buffer, m, failed, area, [](CTavMessage&) {});
      area->Clear();
      return;
    }
    const TavConditionCode replyFailed = TavTry(
        [&] {
          ReplySpace space(buffer);
          space.Begin(m);
          if (!PutAreaWithin(m, kTagArea, area, kRowReserve)) TavThrow(kTavErrNoMemory, 0, nullptr);
          // The open may carry the first rows.
          if (rows > 0 && server->ReadsAhead(node->ObjectHandle()) && BeginReadAhead(server, node))
            ReadAhead(server, node, m, rows, PositionOf(server, node), 0, 0);
          space.Finish(m);
          return kTavNoCondition;
        },
        Nonzero);
    if (replyFailed) {
      node->DropReadAhead();
      area->Clear();
      WriteReply(buffer, m, [&](CTavMessage& r) { TavPutReplyError(r, replyFailed, nullptr); });
    }
    area->Clear();
  });
}

int TavServeCloseCursor(CTavReqBuffer* buffer) {
  return ServeOnNode(buffer, kTavObjCursor, 10, false,
                     [](CTavDriverServer* s, CTavDDA* a, CTavSrvHandle* n, int32_t delivered) {
                       // Rows read ahead and not delivered go with the cursor
                       // (before the close when a commit closed it already).
                       GiveBackToClosed(s, n, delivered);
                       s->CloseCursor(a, n->ObjectHandle());
                       GiveBackToClosed(s, n, delivered);
                     });
}

int TavServeFetch(CTavReqBuffer* buffer) {
  return Serve([&] {
    CTavMessage m;
    AttachRequest(m, buffer);
    CTavSrvHandle* node = ReadNode(m, buffer, kTavObjCursor);
    const int32_t orientation = static_cast<int32_t>(ReadWord(m, 12, true));
    const int32_t offset = static_cast<int32_t>(ReadWord(m, 13, true));
    const uint32_t rows = ReadWord(m, kTavTagAheadRows, false, 1);
    const int32_t delivered = ReadDelivered(m);
    const bool giveBack = delivered >= 0;
    buffer->ReleaseInput();
    CTavDDA* area = node->Area();
    area->SetCommandCode(35);
    CTavDriverServer* server = buffer->Server();
    const TavDrvHandle cursor = node->ObjectHandle();
    TavReadAhead* ahead = node->ReadAhead();

    // Another orientation after rows read ahead: the client's unread rows
    // go back first. A cursor that cannot rewind refuses the orientation
    // without moving, and then its read-ahead (a held fetch too) stays.
    bool rewound = false;
    if (orientation != kFetchNext) {
      if (giveBack && ahead) {
        rewound = RewindToDelivered(server, node, delivered) != 0;
        if (rewound) node->DropReadAhead();
      } else if (!giveBack) {
        node->DropReadAhead();
      }
    }
    bool readsAhead = orientation == kFetchNext && rows > 1 && server->ReadsAhead(cursor);

    // The reply's first fetch: the one held from the last read-ahead, or a
    // new one.
    TavConditionCode code = 0;
    int32_t base = 0;
    ahead = node->ReadAhead();
    // A fetch held for a cursor closed since (a commit) is void.
    if (orientation == kFetchNext && ahead && ahead->mHeld) {
      GiveBackToClosed(server, node, giveBack ? delivered : -1);
      ahead = node->ReadAhead();
    }
    if (orientation == kFetchNext && ahead && ahead->mHeld) {
      area->Clear();
      area->Merge(*ahead->mHeld);
      code = ahead->mHeldCode;
      base = ahead->mHeldBase;
      delete ahead->mHeld;
      ahead->mHeld = nullptr;
    } else {
      if (orientation == kFetchNext) node->DropReadAhead();
      if (readsAhead) readsAhead = BeginReadAhead(server, node);
      code = RunFetch(server, node, orientation, offset);
    }
    auto flags = [&](CTavMessage& r) {
      if (rewound) r.PutLong(kTavTagRewound, 1);
    };
    AnswerRow(buffer, m, area, code, [&](CTavMessage& r) {
      flags(r);
      if (readsAhead) ReadAhead(server, node, r, rows - 1, PositionOf(server, node), base, 1);
    }, flags);
  });
}

int TavServeFetchRest(CTavReqBuffer* buffer) {
  return Serve([&] {
    CTavMessage m;
    AttachRequest(m, buffer);
    CTavSrvHandle* node = ReadRowNode(m, buffer);
    const uint32_t first = ReadWord(m, 12, true);
    buffer->ReleaseInput();
    CTavDDA* area = node->Area();
    auto* targets = dynamic_cast<CTavTargetArray*>(area->Targets());
    if (!targets || first > uint32_t(targets->Count())) TavThrow(kTavErrInternal, 0, nullptr);
    // The command code under which the area writes the targets it holds.
    area->SetCommandCode(node->NodeKind() == kTavObjCursor ? 35 : 34);
    ReplySpace space(buffer);
    space.Begin(m);
    PutRowArea(m, area, static_cast<int32_t>(first), true);
    space.Finish(m);
    area->Clear();
  });
}

int TavServeParamsAhead(CTavReqBuffer* buffer) {
  return Serve([&] {
    CTavMessage m;
    AttachRequest(m, buffer);
    CTavSrvHandle* node = ReadRowNode(m, buffer);
    auto* params = dynamic_cast<CTavParamArray*>(node->Area()->Params());
    if (!params) TavThrow(kTavErrInternal, 0, nullptr);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    m.GetRecord(12, &data, &size);
    // The values of the window replace those of the statement's (or
    // cursor's) parameters; the request that follows brings the rest.
    if (!params->Unmarshal(data, size)) TavThrow(Nonzero(TavTryCode()), 0, nullptr);
    buffer->ReleaseInput();
    WriteReply(buffer, m, [&](CTavMessage& r) { r.PutULong(kTagHandle, 1); });
  });
}

int TavServeDriverCall(CTavReqBuffer* buffer) {
  return Serve([&] {
    CTavMessage m;
    AttachRequest(m, buffer);
    SettleAhead(m, buffer);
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
    const int32_t delivered = ReadDelivered(m);
    const bool settle = m.Find(kTavTagSettle) != 0;
    int32_t value = 0;
    CTavDriverServer* server = buffer->Server();
    RunOperation(
        buffer, m, node,
        [&](CTavDDA* a) {
          server->GetInfo(a, node->ObjectHandle(), code, &value);
          // The client asks whether a cursor it holds rows of is still open
          // (`delivered` of them read). A closed one takes the place they
          // left; an open one whose rows were read before a change of
          // another connection (tag 18) goes back there and answers 2: the
          // client drops the rest and the next fetch reads them again, as
          // one row per exchange would have read them after the change.
          if (code == int32_t(kTavInfoOpen) && delivered >= 0 && node->NodeKind() == kTavObjCursor) {
            if (value != 1) {
              GiveBackToClosed(server, node, delivered);
            } else if (settle && node->ReadAhead() && RewindToDelivered(server, node, delivered)) {
              node->DropReadAhead();
              value = 2;
            }
          }
        },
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
    case kTavReqFetchRest: return TavServeFetchRest(buffer);
    case kTavReqParamsAhead: return TavServeParamsAhead(buffer);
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
  buffer->Settled().clear();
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
