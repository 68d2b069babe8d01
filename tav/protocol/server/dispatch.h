// Driver framework: the driver side of a connection's requests. A request
// buffer (one per connection, of its transport's class) holds the request
// record and the reply buffer; the dispatcher reads a request, resolves its
// handle to a node of the connection's handle tree, runs one operation of the
// connection's CTavDriverServer in that node's diagnostics area and writes
// the reply.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/foundation/codes.h"
#include "tav/foundation/object.h"

class CTavDDA;
class CTavDriverServer;
class CTavMessage;
class CTavSrvHandle;

inline constexpr TavConditionCode kTavErrFunctionNotSupported = 0xA00D;  // 40973
// Room for conditions in the area of a new connection or statement node.
inline constexpr int32_t kTavNodeAreaCapacity = 50;

// The request and reply buffers of one connection and its context. Not
// locked: a buffer belongs to the thread that serves its connection.
class CTavReqBuffer : public CTavObject {
 public:
  // No context, no input, no output; both owned flags 1.
  CTavReqBuffer() = default;
  CTavReqBuffer(const CTavReqBuffer&) = delete;
  CTavReqBuffer& operator=(const CTavReqBuffer&) = delete;
  // Frees an owned input and an owned output; server and root are left alone.
  ~CTavReqBuffer() override;

  // A buffer of at least n bytes for the reply: the attached output when it
  // is not owned and large enough; otherwise a new block of exactly n bytes
  // (owned) replaces it. Raises 0xA008 when the allocator has none.
  virtual uint8_t* GetOutput(uint32_t n);
  // Frees the output when owned; address and size become 0, the owned flag
  // keeps its value.
  virtual void ReleaseOutput();
  virtual const uint8_t* Input() const { return mInput; }
  virtual uint32_t InputSize() const { return mInputSize; }
  // Frees the input when owned; address and size become 0.
  virtual void ReleaseInput();
  // Called with the reply message before each of the two passes of a
  // reply: puts the cursors the request put back before it ran (Settled,
  // a record of wire ids under tag 18), whatever the reply says; 1.
  virtual int PrepareReply(CTavMessage& message);
  // The wire ids of the cursors whose rows read ahead the request in hand
  // gave back (see dispatch.cpp); emptied as each request begins.
  std::vector<uint32_t>& Settled() { return mSettled; }
  // Sets input, its size and the owned flag (owned: a TavAlloc block this
  // object frees). An input attached before is not freed. 1.
  virtual int AttachInput(const uint8_t* buffer, uint32_t size, int owned);
  // Sets output, size and owned flag; an output attached before is not
  // freed. 1.
  virtual int AttachOutput(uint8_t* buffer, uint32_t size, int owned);
  virtual uint8_t* Output() const { return mOutput; }
  virtual uint32_t OutputSize() const { return mOutputSize; }
  // The attached output when it is a block of fixed size that this object
  // does not own (GetOutput answers it or fails), else null.
  uint8_t* FixedOutput() const { return OutputOwned() ? nullptr : Output(); }

  // Binds the buffer to its connection's server and root node (neither
  // owned here).
  void SetContext(CTavDriverServer* server, CTavSrvHandle* root) {
    mServer = server;
    mRoot = root;
  }
  CTavDriverServer* Server() const { return mServer; }
  CTavSrvHandle* Root() const { return mRoot; }

 protected:
  bool OutputOwned() const { return mOutputOwned != 0; }

 private:
  CTavDriverServer* mServer = nullptr;
  CTavSrvHandle* mRoot = nullptr;
  const uint8_t* mInput = nullptr;
  uint32_t mInputSize = 0;
  int32_t mInputOwned = 1;
  uint8_t* mOutput = nullptr;
  uint32_t mOutputSize = 0;
  int32_t mOutputOwned = 1;
  std::vector<uint32_t> mSettled;
};

// The request buffer of a shared-memory connection. The reply must fit the
// attached block, which is all the client reads: a reply that needs more
// raises 0xA008 instead of going to a block nobody reads.
class CTavSrvShmChannel : public CTavReqBuffer {
 public:
  CTavSrvShmChannel() = default;
  uint8_t* GetOutput(uint32_t n) override;
};

// The request buffer of a window-message connection; it owns the root node
// bound to it and deletes it with itself.
class CTavSrvWndChannel : public CTavReqBuffer {
 public:
  CTavSrvWndChannel() = default;
  ~CTavSrvWndChannel() override;
};

// Runs the handler of request `code` over the buffer's input and answers 1.
// Codes 2-16 and 18 have handlers (16 raises 0xA00D); 17 and every code
// outside 2-18 raise 0xA00D. A handler answers an operation's failure with
// an error reply (tag 2, tag 4 the area); a failure before the operation or
// while writing the error reply is raised (0 where the raise returns), and
// the caller answers it with tag 2 alone. Unknown handles and handles of the
// wrong kind raise 0xA00C; nothing from the peer is used as an address.
int TavDispatchRequest(CTavReqBuffer* buffer, int32_t code);

// The handlers, one per request code: each reads its items, runs the
// operation and writes the reply; 1, or 0 where a raise returns.
int TavServeConnect(CTavReqBuffer* buffer);                  // 2
int TavServeDisconnect(CTavReqBuffer* buffer);               // 3
int TavServeExecuteImmediate(CTavReqBuffer* buffer);         // 4
int TavServeExecuteNative(CTavReqBuffer* buffer);            // 5
int TavServeExecuteImmediateInterDb(CTavReqBuffer* buffer);  // 6
int TavServePrepare(CTavReqBuffer* buffer);                  // 7
int TavServePrepareInterDb(CTavReqBuffer* buffer);           // 8
int TavServeExecute(CTavReqBuffer* buffer);                  // 9
int TavServeFreeStatement(CTavReqBuffer* buffer);            // 10
int TavServeDeclareCursor(CTavReqBuffer* buffer);            // 11
int TavServeOpenCursor(CTavReqBuffer* buffer);               // 12
int TavServeCloseCursor(CTavReqBuffer* buffer);              // 13
int TavServeFetch(CTavReqBuffer* buffer);                    // 14
int TavServeDriverCall(CTavReqBuffer* buffer);               // 15
int TavServeUnsupported(CTavReqBuffer* buffer);              // 16: raises 0xA00D
int TavServeGetInfo(CTavReqBuffer* buffer);                  // 18

// Reply items of a failure: tag 2 (type 7) the code, then tag 4 (type 13)
// the area when one is given. In a sizing pass (no buffer attached) the
// area's item is only reserved; in a writing pass the area marshals itself
// in place. An area too large for one item raises 0xA008.
int TavPutReplyError(CTavMessage& message, TavConditionCode code, CTavDDA* area);
// Tag 4 alone, in the same two forms; nothing without an area.
int TavPutReplyArea(CTavMessage& message, CTavDDA* area);

// What a transport does with one connection request attached as input: tag 0
// missing or tag 3 missing: 0xA00C; tag 0 other than 0x10001: 0xB015 (45077);
// request code 1 (end of the connection): nothing, *requestCode = 1; any
// other code: TavDispatchRequest inside a TRY level. Answers 0 when the
// dispatcher wrote the reply (or for code 1), else the code that the
// transport must answer alone (TavPutReplyCode for shared memory). Never
// raises. *requestCode (optional) gets tag 3, or -1 when it is missing.
TavConditionCode TavServeRequest(CTavReqBuffer* buffer, int32_t* requestCode);
// Writes a reply of tag 2 alone with `code` into the buffer's output (the
// attached block): 1, or 0 when it does not fit. Never raises.
int TavPutReplyCode(CTavReqBuffer* buffer, TavConditionCode code);
