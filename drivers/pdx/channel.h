// Paradox driver: the request buffer shared with the companion tavpdx16 and
// its two transports. CTavPdxFileChannel keeps the buffer's bytes in a
// private file of the per-user runtime directory that both programs open;
// CTavPdxMemChannel (Win32s) maps a shared-memory object both programs see.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file.h"
#include "platform/ipc.h"
#include "tav/foundation/object.h"

// The buffer: a header of eight 32-bit little-endian words, then the data.
inline constexpr int32_t kTavPdxBufferSize = 65520;
inline constexpr int32_t kTavPdxHeaderSize = 32;
inline constexpr int32_t kTavPdxDataCapacity = kTavPdxBufferSize - kTavPdxHeaderSize;

// Header words.
inline constexpr int32_t kTavPdxWordLength = 1;   // valid bytes of the data area
inline constexpr int32_t kTavPdxWordStatus = 2;   // status of a start-up or close exchange
inline constexpr int32_t kTavPdxWordRequest = 3;  // request code of a kind-5 message
inline constexpr int32_t kTavPdxWordWindow = 4;   // the companion's window number
inline constexpr int32_t kTavPdxWordKind = 5;     // message kind

// The byte both programs lock while the start waits for the companion's
// announcement (the driver's reads, the companion's write): beyond the
// buffer.
inline constexpr uint64_t kTavPdxChannelLock = 0x10000;

// What Read does with a reply that cannot be one.
enum class TavPdxReadMode {
  // The start's wait for the companion: a file shorter than the header
  // leaves the buffer as it was.
  kWaiting,
  // After an exchange: a file shorter than the header, a data length above
  // the capacity or beyond the file raise 0xB01D.
  kReply,
};

class CTavPdxChannel : public CTavObject {
 public:
  CTavPdxChannel() = default;
  ~CTavPdxChannel() override = default;
  CTavPdxChannel(const CTavPdxChannel&) = delete;
  CTavPdxChannel& operator=(const CTavPdxChannel&) = delete;

  // Makes the buffer, zero-filled, and its transport. 0 on success; a
  // failure raises or (memory channel) answers 1 without a buffer.
  virtual int Create() = 0;
  // The text that tells the companion where the buffer is, into `out` of
  // `size` bytes (always terminated when size > 0).
  virtual void Descriptor(char* out, int32_t size) = 0;
  // Hands the header and the data length's bytes to the companion.
  virtual void Write() = 0;
  // Takes the buffer back after a message.
  virtual void Read(TavPdxReadMode mode) = 0;
  // Overwrites `count` bytes of the data area from `offset` with zeros,
  // where the companion sees them too (the bytes a password held).
  virtual void Scrub(int32_t offset, int32_t count);

  uint8_t* Buffer() const { return mBuffer; }
  int32_t DataCapacity() const { return mSize > 0 ? mSize - kTavPdxHeaderSize : 0; }
  // Header word 1 = n; ignored when n exceeds the capacity.
  void SetDataLength(int32_t n);
  uint32_t DataLength() const { return GetWord(kTavPdxWordLength); }

  // Header word i; without a buffer the write does nothing, the read answers 0.
  void SetWord(int32_t i, uint32_t value);
  uint32_t GetWord(int32_t i) const;
  static int32_t HeaderSize() { return kTavPdxHeaderSize; }

 protected:
  // Checks a data length read from the companion against the capacity (and
  // the bytes there are: `available`, -1 when unknown): 0xB01D when it
  // cannot be a reply.
  void CheckLength(uint32_t length, int64_t available) const;

  uint8_t* mBuffer = nullptr;
  int32_t mSize = 0;  // kTavPdxBufferSize once created
};

class CTavPdxFileChannel : public CTavPdxChannel {
 public:
  CTavPdxFileChannel() = default;
  // Frees the buffer; closes and deletes the file.
  ~CTavPdxFileChannel() override;

  // A new file "tav<pid>-<n>.pdx" in the per-user runtime directory
  // (created exclusively, mode 0600, held as the directory's user) of the
  // buffer's size (zeros), and the buffer; any failure raises 0xA00C.
  int Create() override;
  // "F " and the file's path; empty when `size` is not larger than the
  // path's length + 3.
  void Descriptor(char* out, int32_t size) override;
  // Write: the header and the data length's bytes in one write. Read: the
  // header and the first bytes of the data in one read, the rest of a long
  // reply in a second; the start's reads (kWaiting) under the file's byte
  // lock, since the companion may be writing its announcement (a busy lock
  // is tried again at once; any other lock failure raises 0xA00C). An
  // exchange needs no lock: the companion touches the file only while it
  // serves the message, and the exchange waits for its answer.
  void Write() override;
  void Read(TavPdxReadMode mode) override;
  void Scrub(int32_t offset, int32_t count) override;

  const char* Path() const { return mPath; }

 private:
  void Lock();
  void Unlock();

  PlatFile mFile;
  int mDirHold = -1;
  bool mLocked = false;
  char mPath[kPlatMaxPath + 1] = {};
};

class CTavPdxMemChannel : public CTavPdxChannel {
 public:
  CTavPdxMemChannel() = default;
  // Unmaps the memory and removes its name.
  ~CTavPdxMemChannel() override;

  // A new shared-memory object "tavpdx16.<n>" (0600, zero-filled) mapped as
  // the buffer; when none can be made, answers 1 and keeps no buffer.
  int Create() override;
  // "M <n>", cut to `size`.
  void Descriptor(char* out, int32_t size) override;
  // Both sides see the same bytes: nothing to move.
  void Write() override {}
  // Checks the data length the companion left.
  void Read(TavPdxReadMode mode) override;
  // The companion has opened the memory: its name is no longer needed.
  void Forget();

  uint32_t Number() const { return mNumber; }

 private:
  PlatShm mShm;
  uint32_t mNumber = 0;
  bool mNamed = false;
  char mName[32] = {};
};
