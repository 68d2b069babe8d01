// Client-driver protocol: the client's channel to one driver connection, over
// the connection's 64 KB shared block (CTavShmChannel) or over window messages
// to the driver's window (CTavWndChannel, Win32s).
#pragma once

#include <cstdint>

#include "tav/foundation/object.h"
#include "tav/protocol/ipc.h"

// One request, on either transport: PrepareMessage and a sizing pass of the
// writers, GetRequestBuffer(size), the writing pass into that buffer,
// Signal, ReleaseRequestBuffer, Wait, GetReplyBuffer, reading the reply,
// ReleaseReplyBuffer; on failure both Release operations run before the code
// is raised again. A channel and every clone of it are used by one thread at
// a time.

class CTavDDA;
class CTavIdent;
class CTavMessage;
class CTavUcStr;

// Request codes of a connection channel (tag 3).
inline constexpr int32_t kTavReqConnect = 2;
inline constexpr int32_t kTavReqDisconnect = 3;
inline constexpr int32_t kTavReqExecuteImmediate = 4;
inline constexpr int32_t kTavReqExecuteNative = 5;
inline constexpr int32_t kTavReqExecuteImmediateInterDb = 6;
inline constexpr int32_t kTavReqPrepare = 7;
inline constexpr int32_t kTavReqPrepareInterDb = 8;
inline constexpr int32_t kTavReqExecute = 9;
inline constexpr int32_t kTavReqFreeStatement = 10;
inline constexpr int32_t kTavReqDeclareCursor = 11;
inline constexpr int32_t kTavReqOpenCursor = 12;
inline constexpr int32_t kTavReqCloseCursor = 13;
inline constexpr int32_t kTavReqFetch = 14;
inline constexpr int32_t kTavReqDriverCall = 15;
inline constexpr int32_t kTavReqUnsupported = 16;
inline constexpr int32_t kTavReqGetInfo = 18;
// Requests beyond the table, spoken between our own client and drivers:
// the rest of a row too large for one reply (tag 11 a statement or cursor,
// tag 12 the first target to send), and parameter values sent ahead of a
// request whose parameter set does not fit one record (tag 11, tag 12 the
// parameter record of the values of a window). See README.md.
inline constexpr int32_t kTavReqFetchRest = 20;
inline constexpr int32_t kTavReqParamsAhead = 21;
// The one information code whose reply also carries the driver's area.
inline constexpr uint32_t kTavInfoWithArea = 7;
// The information codes of a cursor's open state and position state.
inline constexpr uint32_t kTavInfoOpen = 2;
inline constexpr uint32_t kTavInfoPosition = 5;

// Items of read-ahead and pieces (README.md). In requests 12 and 14 (NEXT):
// the most rows the reply may carry. In request 14 (any other
// orientation): the rows delivered from the last read-ahead, whose unread
// rows the driver gives back.
inline constexpr uint16_t kTavTagAheadRows = 16;
inline constexpr uint16_t kTavTagDelivered = 17;
// In replies 12 and 14: the rows read ahead (a nested record). In reply 14:
// 1 when the unread rows were given back. In replies 9, 14 and 20: the
// first target the reply's row left out.
inline constexpr uint16_t kTavTagAhead = 15;
inline constexpr uint16_t kTavTagRewound = 16;
inline constexpr uint16_t kTavTagRowRest = 17;
// In requests 4, 5, 6, 9 and 15 (they may change data or run a positioned
// statement): the connection's cursors that hold rows read ahead, a nested
// record of item 1 (a cursor) and item 2 (the rows delivered from its last
// read-ahead) per cursor; the driver puts each back where those rows left
// it before the request runs, and the reply names (items 1) those it put
// back. In request 18 (code 2): a change on another connection came after
// the rows were read, and the driver puts the cursor back too (answer 2).
inline constexpr uint16_t kTavTagSettle = 18;
inline constexpr uint16_t kTavSettleCursor = 1;
inline constexpr uint16_t kTavSettleDelivered = 2;
// Items of the rows-read-ahead record: the position state after the
// reply's own operation; per fetch its area (or, for a plain row like the
// full one before it, its values alone), the code it raised (only the last
// may carry one) and the position state after it when it changed (after a
// code always); 1 when the driver holds one more fetch (the next NEXT
// request gets it).
inline constexpr uint16_t kTavAheadFirstPosition = 1;
inline constexpr uint16_t kTavAheadArea = 2;
inline constexpr uint16_t kTavAheadCode = 3;
inline constexpr uint16_t kTavAheadPosition = 4;
inline constexpr uint16_t kTavAheadHeld = 5;
// A lean row: a record of its targets' value records (tag i + 1 the value
// of target i, CTavTargetArray::WriteValues); its area is the last full
// row's of the same record with no condition, each value of the class that
// row's value has.
inline constexpr uint16_t kTavAheadLean = 6;

// Read-ahead of NEXT fetches by this process's channels, on by default.
// Off, every fetch is one exchange of one row, as before read-ahead (the
// tests compare the two; a cursor's read-ahead already received is still
// delivered). Thread-safe.
void TavSetReadAhead(bool on);
bool TavReadAheadOn();

struct TavAheadRows;
struct TavExchangeHooks;

class CTavChannel : public CTavObject {
 public:
  // A fresh record (reference count 1); without memory the channel has no
  // record (Record() then raises 40968). Raises nothing.
  CTavChannel();
  // Shares the other's record (not the rows read ahead, which belong to
  // the channel of one cursor).
  CTavChannel(const CTavChannel& other);
  CTavChannel& operator=(const CTavChannel& other);
  // Releases the record and the rows read ahead.
  ~CTavChannel() override;

  // A new channel of the same kind sharing this record, owned by the caller.
  CTavObject* Clone() const override = 0;

  // ------------------------------------------------------------------------
  // Request stubs. Each writes one request record (tag 0 = 0x10001, tag 3 =
  // the request code, then its arguments) in a sizing and a writing pass,
  // hands it to the transport, waits for the reply and reads it through
  // ReadReply into `area`, which must not be null (40971, nothing sent).
  // Handles are the driver's own numbers, sent unchanged. A text item is
  // sent only when the string holds text. Failures are raised: the driver's
  // code (with its conditions already in `area`), 0xA00C when a reply that
  // must name a handle lacks tag 11, 40968 for a record over 65536 bytes
  // (before anything is sent), and the transport's codes (45079 when the
  // driver ended, 45090). Both Release operations run on every path. When
  // the raise returns, the stub answers 0.
  // ------------------------------------------------------------------------

  // Request 2: the driver's new connection handle. A null string is sent as
  // an empty one (no item).
  virtual uint32_t SendConnect(CTavDDA* area, const CTavUcStr* environment, const CTavUcStr* user,
                               const CTavUcStr* password);
  // Request 3; `flag` is 1 when the client ends everything with rollback.
  virtual int SendDisconnect(CTavDDA* area, uint32_t connection, int32_t flag);
  // Requests 4, 5, 6.
  virtual int SendExecuteImmediate(CTavDDA* area, uint32_t connection, const CTavUcStr* text);
  virtual int SendExecuteNative(CTavDDA* area, uint32_t connection, const CTavUcStr* text);
  virtual int SendExecuteImmediateInterDb(CTavDDA* area, uint32_t connection, const CTavUcStr* text);
  // Requests 7, 8: the driver's new statement handle.
  virtual uint32_t SendPrepare(CTavDDA* area, uint32_t connection, const CTavUcStr* text);
  virtual uint32_t SendPrepareInterDb(CTavDDA* area, uint32_t connection, const CTavUcStr* text);
  // Request 9; the caller's area travels with it (tag 4). Parameter values
  // that do not fit the request go ahead of it (request 21), a row that
  // does not fit the reply comes after it (request 20).
  virtual int SendExecute(CTavDDA* area, uint32_t statement);
  // Request 10.
  virtual int SendFreeStatement(CTavDDA* area, uint32_t statement);
  // Request 11: the driver's new cursor handle. The name (tag 14) is always
  // sent; a null name goes as an empty identifier.
  virtual uint32_t SendDeclareCursor(CTavDDA* area, uint32_t statement, const CTavIdent* name, uint32_t scroll,
                                     uint32_t insensitive);
  // Request 12; the caller's area travels with it (parameters as for
  // request 9). With read-ahead on, the reply may bring the first rows,
  // which this channel keeps for the cursor's NEXT fetches.
  virtual int SendOpenCursor(CTavDDA* area, uint32_t cursor);
  // Requests 13, 14, 15. A close that succeeds drops the rows read ahead
  // (the driver's cursor answers the position they left). A NEXT fetch
  // delivers the next row read ahead (its conditions into `area`, its
  // failure raised, exactly as its own reply would), else asks the driver,
  // with read-ahead on for a batch of rows; any other orientation first
  // has the driver take back the rows not delivered. A row too large for
  // one reply comes in pieces (request 20).
  virtual int SendCloseCursor(CTavDDA* area, uint32_t cursor);
  virtual int SendFetch(CTavDDA* area, uint32_t cursor, uint32_t orientation, int32_t offset);
  virtual int SendDriverCall(CTavDDA* area, uint32_t connection);
  // Request 18: the driver's information word. Only information code 7
  // brings the driver's area back; otherwise `area` is left as it was.
  // While rows read ahead are not all delivered, the position state (code
  // 5) is the one after the last delivered fetch, answered here.
  virtual uint32_t SendGetInfo(CTavDDA* area, uint32_t handle, uint32_t code);

  // Fetches read ahead and not yet delivered (a fetch the driver holds
  // counts), for inspection.
  int32_t AheadPending() const;
  // Rows delivered from read-ahead records in their lean form since the
  // channel was made (the tests' view of the wire form).
  uint32_t AheadLeanRows() const;

  // Reads reply `message` into `area` (may be null): the code of tag 2 (0
  // when absent or empty), then the area appends the conditions of the
  // nested record in tag 4, then a non-zero code is raised without posting
  // (the driver's conditions are already there). A malformed tag 2 or tag 4
  // raises 0xA00C.
  static void ReadReply(CTavMessage& message, CTavDDA* area);

  // Meets the driver and opens the connection's objects. Raises.
  virtual void Connect() = 0;
  // Ends the connection; posts instead of raising (see each transport).
  // 1 on success (also when the driver is already gone), 0 on failure.
  virtual int Disconnect() = 0;
  // The buffer of `size` bytes into which the request record is written.
  // A size above 65536 raises 40968 before anything is sent.
  virtual uint8_t* GetRequestBuffer(uint32_t size) = 0;
  virtual void ReleaseRequestBuffer() = 0;
  // A request that got no reply (the driver ended, a wait failed): the
  // transport clears what of it is still in its buffers, which may hold a
  // password. Never raises.
  virtual void AbandonRequest() {}
  // The reply record (a private copy: the peer cannot change it any more)
  // and its length in *size. Raises 40972 when there is none.
  virtual const uint8_t* GetReplyBuffer(uint32_t* size) = 0;
  virtual void ReleaseReplyBuffer() = 0;
  // Lets the transport add items to a request; answers 1.
  virtual int PrepareMessage(CTavMessage& message) = 0;
  // Hands the written request to the driver. Raises 45090 (or, on Win32s,
  // what the driver answered).
  virtual void Signal() = 0;
  // Waits for the reply: 1. Raises 45079 when the driver ended.
  virtual int Wait() = 0;

  // The shared record; raises 40968 when the channel has none.
  CTavSysChannel* Record() const;
  // The record without raising (null when none).
  CTavSysChannel* RecordOrNull() const { return mRecord; }
  // True when this channel holds the only reference to its record.
  bool LastReference() const;

 private:
  // One request exchange of code `code`: `write` puts the argument items
  // (called in both passes with `context`; may be null). With `hasResult`
  // the reply's tag 11 is the answer, else 1.
  // `hooks` (optional) sees the reply before it is read and may split a
  // parameter set that does not fit (see channel.cpp).
  using ArgWriter = void (*)(CTavMessage& message, const void* context);
  uint32_t Exchange(CTavDDA* area, int32_t code, ArgWriter write, const void* context, bool hasResult,
                    TavExchangeHooks* hooks = nullptr);
  // Sends ahead (request 21) the parameter values of `area` that a request
  // cannot carry and narrows the area's parameter window to the rest;
  // `size` answers the request's length as it stands (UINT32_MAX when it
  // cannot be written). False when nothing can be split off.
  bool SendParamsAhead(CTavDDA* area, uint32_t handle, uint32_t (*size)(void*), void* sizeContext);
  // Asks for the rest of the row whose reply left out targets from
  // `first` on (request 20), until the row is whole.
  void FetchRest(CTavDDA* area, uint32_t handle, int32_t first);
  // Requests 9 and 12: the handle and the caller's area, the parameters
  // split when they do not fit; `rows` > 1 asks for read-ahead.
  uint32_t SendWithArea(CTavDDA* area, int32_t code, uint32_t handle, uint32_t rows, TavExchangeHooks* hooks);
  // Delivers the next fetch read ahead into `area`: true when one was
  // delivered (a failure is raised), false when the driver holds it.
  bool DeliverAhead(CTavDDA* area);
  // True while rows read ahead wait for `cursor` (this channel's) and can
  // be delivered: after any request on the connection but a fetch or a
  // question the driver is asked first whether the cursor is still open (a
  // commit closes it), and after a request of another connection of this
  // process that may change data whether its rows still stand (the cursor
  // goes back to the rows delivered); the rows of a closed cursor, or of
  // one sent back, are dropped.
  bool AheadValid(CTavDDA* area, uint32_t cursor);
  // The rows of a read-ahead record into this channel's keeping.
  void KeepAhead(const uint8_t* record, uint32_t size, int32_t delivered);
  void DropAhead();
  // The read-ahead of this channel's cursor (made on first use, and then
  // listed in the record's channels that read ahead).
  TavAheadRows* Ahead();
  void Unlist();
  // The cursors of `settling` that the reply names as put back drop their
  // rows read ahead.
  static void DropSettled(CTavMessage& reply, const std::vector<CTavChannel*>& settling);

  CTavSysChannel* mRecord = nullptr;
  TavAheadRows* mAhead = nullptr;  // owned; rows read ahead for this cursor
};

// The shared-memory transport. Connect's system-channel exchange fills the
// record with the driver process, the connection handle and number and the
// connection's objects.
class CTavShmChannel : public CTavChannel {
 public:
  CTavShmChannel() = default;
  CTavShmChannel(const CTavShmChannel& other);
  // With the last reference to the record, disconnects first (inside its
  // own TRY level; a failure is ignored).
  ~CTavShmChannel() override;

  CTavObject* Clone() const override;

  // The connect exchange on the system channel: 40972 without a record or
  // when the reply lacks tag 11, 12, 13 or 14; the driver's refusal (tag 2)
  // raised as sent; 45079 when the driver ended meanwhile; 45090 when a wait
  // fails; 45086 when a connection object cannot be opened.
  void Connect() override;
  // The disconnect exchange. A driver that ended: 45079 posted, answers 1;
  // a failed wait: 45090 posted. Without the objects (never connected):
  // answers 1. Never raises.
  int Disconnect() override;
  // The connection block; 40968 above 65536 bytes; 40972 without a block.
  // Remembers the size, so that GetReplyBuffer can clear what is left of
  // the request behind a shorter reply.
  uint8_t* GetRequestBuffer(uint32_t size) override;
  void ReleaseRequestBuffer() override {}
  // Clears the bytes of the block the unanswered request used.
  void AbandonRequest() override;
  // Copies the reply out of the block after checking its total length
  // against the block (a bad record: 40972). The block is the client's
  // again: the bytes of the last request beyond the reply (which may hold a
  // password) are cleared.
  const uint8_t* GetReplyBuffer(uint32_t* size) override;
  void ReleaseReplyBuffer() override;
  int PrepareMessage(CTavMessage&) override { return 1; }
  // Releases the request semaphore; 45090 when that fails.
  void Signal() override;
  // Waits in 5000 ms steps for the reply semaphore watching the driver
  // process. The driver ended: takes back the pending request signal and
  // raises 45079; a failed wait: takes it back and raises 45090.
  int Wait() override;

 private:
  uint8_t* mReply = nullptr;  // TavAlloc'd copy of the last reply
  uint32_t mReplySize = 0;
  uint32_t mReplyCapacity = 0;  // of mReply, which replies reuse
  uint32_t mRequestSize = 0;  // bytes of the block the last request used
};

// TavWndPacket: seven 32-bit words, the header of every window message of
// the Win32s channel, sent as 28 little-endian bytes followed by the record.
// Words 0 and 1 stand for the two records, which travel as bytes: they are
// 0 on the wire. Words 2 and 3 are the driver's opaque ids of this
// connection, set at connect and validated by the driver.
enum TavWndWord : int {
  kTavWndReply = 0,
  kTavWndRequest = 1,
  kTavWndServerChannel = 2,
  kTavWndServer = 3,
  kTavWndVersion = 4,
  kTavWndCode = 5,
  kTavWndError = 6,
};
inline constexpr int kTavWndPacketWords = 7;
inline constexpr uint32_t kTavWndPacketBytes = 28;
struct TavWndPacket {
  uint32_t mWords[kTavWndPacketWords] = {};
};
// The packet into 28 bytes, and back (false when fewer than 28 bytes).
void TavWndPacketWrite(const TavWndPacket& packet, uint8_t* out);
bool TavWndPacketRead(const uint8_t* data, size_t size, TavWndPacket* packet);

class CTavWndChannel : public CTavChannel {
 public:
  CTavWndChannel() = default;
  // Shares the record and copies the packet words (not the buffers).
  CTavWndChannel(const CTavWndChannel& other);
  // With the last reference to the record and the system block mapped,
  // disconnects first inside its own TRY level. Frees both buffers.
  ~CTavWndChannel() override;

  CTavObject* Clone() const override;

  // Sends the connect packet: 40972 without record or header, 45079 when
  // the header names no window or the window does not answer; a non-zero
  // error word is raised. Then counts the connection in the header.
  void Connect() override;
  // Sends the disconnect packet and uncounts the connection; the last
  // connection to a driver that a client started clears the header's window
  // word and sends the driver window the destroy message. Raises like
  // Connect (45079 also when the destroy message fails). 1 on success.
  int Disconnect() override;
  // A buffer of `size` bytes of our own (the previous one is freed); 40968
  // above 65536 bytes.
  uint8_t* GetRequestBuffer(uint32_t size) override;
  // Clears the buffer (it may hold a password) and frees it.
  void ReleaseRequestBuffer() override;
  const uint8_t* GetReplyBuffer(uint32_t* size) override;
  void ReleaseReplyBuffer() override;
  int PrepareMessage(CTavMessage&) override { return 1; }
  // Reads tag 3 of the written request into the packet's code (missing:
  // 40972) and sends packet and record; the reply is complete when the send
  // returns. A non-zero error word is raised; 45079 when the window does not
  // answer.
  void Signal() override;
  // Answers 1 at once.
  int Wait() override { return 1; }

  const TavWndPacket& Packet() const { return mPacket; }

 private:
  // Sends the packet (and `size` bytes of record) and stores the answer.
  void Send(const uint8_t* record, uint32_t size);
  // The header words, or null when the record or block is missing.
  uint8_t* Header() const;

  TavWndPacket mPacket;
  uint8_t* mRequest = nullptr;  // TavAlloc'd
  uint32_t mRequestSize = 0;
  uint8_t* mReply = nullptr;    // TavAlloc'd copy of the driver's reply record
  uint32_t mReplySize = 0;
};
