// Paradox driver: the link to the companion tavpdx16. It starts the
// companion with the request buffer's descriptor, finds its window, and
// makes the exchanges: a message kind (and request code) in the header, the
// buffer handed over, a synchronous window message, the buffer taken back.
#pragma once

#include <cstdint>
#include <mutex>

#include "drivers/pdx/channel.h"
#include "drivers/pdx/records.h"
#include "platform/wndmsg.h"
#include "tav/foundation/object.h"

// Message kinds (header word 5).
inline constexpr uint32_t kTavPdxKindStart = 1;
inline constexpr uint32_t kTavPdxKindDestroy = 2;
inline constexpr uint32_t kTavPdxKindStarted = 3;
inline constexpr uint32_t kTavPdxKindClose = 4;
inline constexpr uint32_t kTavPdxKindRequest = 5;
inline constexpr uint32_t kTavPdxKindLogName = 6;

// The first parameter of every message to the companion.
inline constexpr uint64_t kTavPdxMessageParam = 0x5A7E;

// Request codes (header word 3).
inline constexpr uint32_t kTavPdxReqOpenSession = 0;
inline constexpr uint32_t kTavPdxReqEnd = 1;
inline constexpr uint32_t kTavPdxReqCreateTable = 2;
inline constexpr uint32_t kTavPdxReqDropTable = 3;
inline constexpr uint32_t kTavPdxReqOpenTable = 4;
inline constexpr uint32_t kTavPdxReqCloseTable = 5;
inline constexpr uint32_t kTavPdxReqCreateIndex = 6;
inline constexpr uint32_t kTavPdxReqDropIndex = 7;
inline constexpr uint32_t kTavPdxReqOpenCursor = 8;
inline constexpr uint32_t kTavPdxReqReleaseCursor = 9;
inline constexpr uint32_t kTavPdxReqStartCursor = 10;
inline constexpr uint32_t kTavPdxReqFetch = 11;
inline constexpr uint32_t kTavPdxReqInsert = 12;
inline constexpr uint32_t kTavPdxReqDelete = 13;
inline constexpr uint32_t kTavPdxReqColumns = 14;
inline constexpr uint32_t kTavPdxReqIndexes = 15;
inline constexpr uint32_t kTavPdxReqAddPassword = 16;
inline constexpr uint32_t kTavPdxReqRemovePassword = 17;
inline constexpr uint32_t kTavPdxReqRowCount = 18;
inline constexpr uint32_t kTavPdxReqNativeTable = 19;
inline constexpr uint32_t kTavPdxReqLockFetch = 20;
inline constexpr uint32_t kTavPdxReqUnlock = 21;
inline constexpr uint32_t kTavPdxReqBlobLength = 22;
inline constexpr uint32_t kTavPdxReqBlobPiece = 23;
inline constexpr uint32_t kTavPdxReqBlobOpen = 24;
inline constexpr uint32_t kTavPdxReqBlobClose = 25;
inline constexpr uint32_t kTavPdxReqUpdate = 26;
inline constexpr uint32_t kTavPdxReqEndCursor = 30;

// The companion's program name (no suffix on this system).
inline constexpr const char* kTavPdxCompanionName = "tavpdx16";

// How often the start reads the buffer while it waits for the companion:
// this many one-second waits, plus two reads.
inline constexpr int32_t kTavPdxStartRetries = 10;

class CTavPdxDbms;

class CTavPdxLink : public CTavObject {
 public:
  // Makes the channel: shared memory when the platform is "Win32s", else a
  // file. Nothing is created yet (Start does that).
  CTavPdxLink();
  // With a channel and a window: a kind-2 exchange and the window-destroy
  // message (failures swallowed); then the channel goes (its file with it).
  ~CTavPdxLink() override;
  CTavPdxLink(const CTavPdxLink&) = delete;
  CTavPdxLink& operator=(const CTavPdxLink&) = delete;

  // Starts the companion `name` and makes the two handshakes; answers the
  // status of the second. Raises: null name 0xA00B; no channel 0xA008; the
  // program not found 0xB002 (searched from the program's own directory,
  // never in the current one); the start's system error as a condition
  // (2 0xB001, 3 and 15 0xB002, 4 0xB004, 5 0xB005, 8 and 14 0xB010, 10
  // 0xB01B, 192 and 193 0xB003, any other 0xB022); 0xB01D when the
  // companion does not announce its window within kTavPdxStartRetries
  // seconds or the window cannot be found; 0xA00C when the first handshake
  // fails.
  uint32_t Start(const char* name);
  // One request exchange with code `code`: the caller has written the
  // payload into Data() and its length with SetDataLength, holding Mutex()
  // until it has read the reply. Answers header word 2 (the reply's status
  // is at Data()). Raises 0xB01D when the companion is gone or the reply is
  // not one.
  uint32_t Request(uint32_t code);
  // A kind-4 exchange; answers header word 2 (0 without channel or window).
  uint32_t Close();
  // Sends `message` to `window` with the first parameter 0x5A7E; 0xB01D
  // when the window no longer exists.
  static void Post(PlatWindowId window, uint32_t message);
  // Waits `seconds` (the companion runs in its own process on every
  // platform here, so there are no messages of ours to dispatch meanwhile).
  virtual void Wait(int32_t seconds);

  // Zeroes `count` bytes of the data area from `offset`, in the buffer and
  // where the companion reads it.
  void Scrub(int32_t offset, int32_t count);

  uint8_t* Data() const;
  int32_t DataCapacity() const { return mChannel ? mChannel->DataCapacity() : 0; }
  void SetDataLength(int32_t n) {
    if (mChannel) mChannel->SetDataLength(n);
  }
  uint32_t DataLength() const { return mChannel ? mChannel->DataLength() : 0; }

  // Held from the first byte written into the data area to the last byte
  // read of the reply: one connection's exchange at a time.
  std::mutex& Mutex() { return mMutex; }
  CTavPdxChannel* Channel() const { return mChannel; }
  PlatWindowId Window() const { return mWindow; }
  // The connection whose session the companion has now (null: none known).
  // REQUIRES: Mutex() held.
  CTavPdxDbms* SessionOwner() const { return mSessionOwner; }
  void SetSessionOwner(CTavPdxDbms* dbms) { mSessionOwner = dbms; }

 protected:
  // For tests: a link over a channel made by the caller (owned), and the
  // window its exchanges go to.
  explicit CTavPdxLink(CTavPdxChannel* channel) : mChannel(channel) {}
  void AttachWindow(PlatWindowId window) { mWindow = window; }

 private:
  uint32_t Exchange(uint32_t kind, uint32_t code);

  CTavPdxChannel* mChannel = nullptr;
  PlatWindowId mWindow = 0;
  std::mutex mMutex;
  CTavPdxDbms* mSessionOwner = nullptr;
};

// A connection's turn on the link: holds the link's mutex for its lifetime
// (released around a wait with Unlock/Lock), and helps to build the payload
// and read the reply with every length checked.
class CTavPdxExchange {
 public:
  explicit CTavPdxExchange(CTavPdxLink* link);
  ~CTavPdxExchange();
  CTavPdxExchange(const CTavPdxExchange&) = delete;
  CTavPdxExchange& operator=(const CTavPdxExchange&) = delete;

  // Payload: appended at the write position. A payload that would pass the
  // data area raises (2, 111) "Transmit buffer size exceeded".
  void Begin();
  // Begin, then the handle of the table or cursor the request is about.
  void Begin(uint32_t handle);
  void PutU8(uint8_t v);
  void PutU16(uint16_t v);
  void PutU32(uint32_t v);
  void PutBytes(const void* bytes, int32_t n);
  // Takes the next n bytes of the payload for the caller to fill.
  uint8_t* Reserve(int32_t n);
  // True when n more bytes fit.
  bool Fits(int32_t n) const;
  int32_t Written() const { return mWritten; }
  uint8_t* At(int32_t offset) const;
  // Moves the write position back to `offset` (which must be written
  // already).
  void Truncate(int32_t offset);

  // Sets the data length to what was written, makes request `code` and
  // checks the reply's status (TavPdxCheckStatus). With `secret`, the bytes
  // [secretFrom, written) are zeroed afterwards, on success and failure.
  void Send(uint32_t code);
  void SendSecret(uint32_t code, int32_t secretFrom);
  // The same without the status check: answers the status (requests whose
  // failure is not reported).
  int16_t SendUnchecked(uint32_t code, int32_t secretFrom = -1);

  // Reply fields after the status; 0xB01D when the reply is shorter.
  uint8_t GetU8();
  uint16_t GetU16();
  uint32_t GetU32();
  // The reply's fields not read yet.
  CTavPdxReader Rest() const;
  // The reply's length, its status included.
  uint32_t ReplyLength() const { return mReplyLength; }

  void Unlock() { mLock.unlock(); }
  void Lock() { mLock.lock(); }

 private:
  void Raw(uint32_t code, int32_t secretFrom);

  CTavPdxLink* mLink;
  std::unique_lock<std::mutex> mLock;
  int32_t mWritten = 0;
  int32_t mRead = 2;
  uint32_t mReplyLength = 0;
};
