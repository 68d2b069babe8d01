// Runtime foundation: message files (.xmx). CTavMsgFile reads a file's
// header and index at open and loads its records slot by slot on demand,
// within an optional memory limit; the driver message service keeps one
// process-wide reader per driver program; the process-wide character-class
// table is filled by every Open from the file's code-page table.
//
// The byte layout is in xmxformat.h; tools/genxmx writes such files.
#pragma once

#include <cstdint>
#include <mutex>

#include "tav/foundation/codes.h"
#include "tav/foundation/object.h"

class CTavFile;
class CTavUcStr;

// One entry of the kind table.
struct TavMsgKind {
  int16_t mCount;       // records 1..mCount
  uint32_t mFirstSlot;  // slot of record 1
};

// One entry of the slot table. mWord holds the file offset of the slot's
// data (bit 0 clear) or the address of its loaded buffer with bit 0 set; the
// buffer is the slot's bytes plus one zero byte, arrays in host order.
// mOffset keeps the checked file offset so an unload restores the word
// without reading the index from the file again.
struct TavMsgSlot {
  uint16_t mFlags;
  int16_t mBytes;
  uint32_t mOffset;
  uintptr_t mWord;
};

// An entry of the pin list: a pinned slot that is loaded.
struct TavMsgPin {
  uint32_t mSlot;
  uintptr_t mWord;
  TavMsgPin* mNext;
};

// A message-file reader. Readers are shared by threads: every operation
// takes the reader's lock, so fetches are serialised. A record pointer from
// GetRecord is only safe while no other thread fetches from the same reader;
// threads that share a reader use GetText (which copies under the lock).
class CTavMsgFile : public CTavObject {
 public:
  // A closed reader with empty tables.
  CTavMsgFile();
  // Close.
  ~CTavMsgFile() override;
  CTavMsgFile(const CTavMsgFile&) = delete;
  CTavMsgFile& operator=(const CTavMsgFile&) = delete;

  // Opens the message file at `path` (narrow text of the active character
  // set) for reading, shared with other readers and writers; checks the
  // trailer, the header, the code-page table and the index against the
  // file's size, and copies the code-page table into the character-class
  // table. Already open: 1 at once. Any failure releases what was built,
  // leaves the reader closed and answers 0; the condition met (0xA00C for a
  // damaged file, the file layer's conditions otherwise) is posted and, when
  // `failure` is not null, stored there. Nothing is raised to the caller.
  int Open(const char* path, TavConditionCode* failure = nullptr);
  // The same over a copy of `size` bytes at `bytes` instead of a file (for
  // the fuzz target and for tests); the reader owns the copy.
  int OpenImage(const uint8_t* bytes, uint32_t size, TavConditionCode* failure = nullptr);
  // Frees every loaded slot, the pin list and the tables, closes the file.
  // Not open: nothing. Answers 1.
  int Close();

  // The data of record `number` of `kind`, its slot loaded on demand; the
  // length (may be null) gets: types 1 and 7: bytes of data; type 9:
  // elements; other types: bytes of data less one (for texts: without the
  // NUL). Closed reader, kind outside 0..kinds-1 or number outside
  // 1..count: raises 0xA00B. Record not in its slot, a damaged record: raises
  // 0xA00C. A text record's data ends in its NUL. Null only when a raise
  // returned. The data is aligned to 2 bytes only.
  // Validity: until the next fetch from this reader that reads a slot from
  // the file (it may unload every unpinned slot), or Close; a record of a
  // pinned slot stays valid until Close.
  const uint8_t* GetRecord(int32_t kind, int32_t number, int32_t* length = nullptr);
  // The same, and the record's type (xmxformat.h: kTavXmxType...) into
  // *type (0 when a raise returned). Only the type tells whether the length
  // counts elements or bytes.
  const uint8_t* GetRecord(int32_t kind, int32_t number, int32_t* length, uint8_t* type);
  // The record's text (its data up to the first zero byte) converted through
  // the character set named in the header, copied under the lock. 1, or 0 on
  // any failure with `out` unchanged (also for a null `out`). Raises nothing
  // (conditions a failure met stay posted, except for a missing record).
  int GetText(int32_t kind, int32_t number, CTavUcStr* out);
  // The first data byte of the record; raises as GetRecord (0 when a raise
  // returned).
  uint8_t GetByte(int32_t kind, int32_t number);

  // Header fields; "" when closed.
  const char* CharSetName() const { return mCharSetName; }
  const char* ShortCode() const { return mShortCode; }
  // 1 while open.
  int32_t IsOpen() const { return mOpen; }
  // Short code character 0 x 128 + character 1, each as a signed byte.
  int32_t CodeNumber() const { return mCodeNumber; }

  // Read 2 or 4 bytes at the file's position, converted from file order to
  // host order. n values of `size` bytes (1, 2, 4 or 8) for ReadArray, which
  // answers n. Closed reader or a reader over an image: raises 0xA00C; a
  // bad argument: 0xA00B; read failures raise the file layer's conditions.
  int ReadU16(uint16_t* destination);
  int ReadU32(uint32_t* destination);
  int32_t ReadArray(void* destination, int32_t n, int32_t size);
  // Write the value(s) converted to file order at the file's position (the
  // reader opens its file for reading, so these fail there with the file
  // layer's condition). WriteArray converts into a temporary array first.
  int WriteU16(uint16_t value);
  int WriteU32(uint32_t value);
  int WriteU64(uint64_t value);
  int32_t WriteArray(const void* source, int32_t n, int32_t size);

  // Observers for tests and benchmarks: the bytes-loaded counter (counted
  // only while a memory limit is set) and the number of loaded slots.
  int32_t BytesLoaded() const;
  int32_t LoadedSlots() const;

 private:
  // Both answer 0 or the condition met; they raise nothing.
  class Entry;
  int OpenAny(const char* path, const uint8_t* bytes, uint32_t size, TavConditionCode* failure);
  TavConditionCode Build(const char* path, const uint8_t* bytes, uint32_t size);
  TavConditionCode ReadIndex();
  void ReadBytes(uint64_t offset, void* buffer, uint32_t n);
  TavConditionCode Fetch(int32_t kind, int32_t number, int32_t* length, int32_t* dataBytes,
                         const uint8_t** data);
  const uint8_t* FetchOrRaise(int32_t kind, int32_t number, int32_t* length, int32_t* dataBytes);
  void LoadSlot(uint32_t slot);
  void Unload(int mode) noexcept;
  void Release() noexcept;
  CTavFile* FileForIo();

  CTavFile* mFile;
  uint8_t* mImage;        // the copy an image reader reads from, else null
  uint32_t mImageSize;
  uint32_t mContainerStart;
  uint32_t mContainerLength;
  TavMsgKind* mKinds;     // one block with mSlots behind it; owned
  TavMsgSlot* mSlots;
  uint32_t mIndexOffset;
  int32_t mKindCount;
  uint32_t mCodePageOffset;
  int32_t mRecordsPerSlot;
  int32_t mSlotCount;
  int32_t mMemoryLimit;   // -1 = none
  char mCharSetName[21];
  char mShortCode[9];
  int32_t mBytesLoaded;
  int32_t mOpen;
  int32_t mCodeNumber;
  TavMsgPin* mPinHead;
  TavMsgPin* mPinTail;

  // Serialises every operation. Recursive, and `mBusy` marks an operation in
  // progress: a condition raised inside one posts, and posting looks up its
  // text, which may come back to this reader on the same thread; such a
  // nested call answers failure at once instead of deadlocking or seeing a
  // half-loaded slot.
  mutable std::recursive_mutex mLock;
  bool mBusy;
};

// ---------------------------------------------------------------------------
// The driver message file: one process-wide reader per driver program.
// ---------------------------------------------------------------------------

// Once per process: searches for `name` (TavSearchFile, a path of at most
// 255 characters) and opens it. The state goes from not tried to failed, and
// to open only when both succeed; a later call answers the stored result
// without trying again. 1 when open. Thread-safe.
int TavOpenDriverMsgFile(const char* name);
// Writes the text of message (kind, number) into `out`: from the open
// driver file, or "message not found, file index <kind> and msg index
// <number>" when it lacks the message; with no file open, `defaultText`
// (narrow, active character set) or "cannot find external message file".
// Answers 0 for a null `out`, else 1. Raises only 0xA008 from the
// assignment. Thread-safe.
int TavDriverMessage(int32_t kind, int32_t number, const char* defaultText, CTavUcStr* out);
// Deletes the driver reader if open; the state returns to not tried. 1.
int TavCloseDriverMsgFile();

// ---------------------------------------------------------------------------
// The process-wide character-class table, written by every Open (the file
// opened last wins). Entries are read and written atomically.
// ---------------------------------------------------------------------------

inline constexpr uint16_t kTavCcUpper = 0x01;
inline constexpr uint16_t kTavCcLower = 0x02;
inline constexpr uint16_t kTavCcDigit = 0x04;
inline constexpr uint16_t kTavCcSpace = 0x08;
inline constexpr uint16_t kTavCcPunct = 0x10;
inline constexpr uint16_t kTavCcControl = 0x20;
inline constexpr uint16_t kTavCcHexLetter = 0x40;
inline constexpr uint16_t kTavCcBlank = 0x80;
inline constexpr uint16_t kTavCcLead = 0x100;
inline constexpr uint16_t kTavCcPairLead = 0x200;
inline constexpr uint16_t kTavCcPairTrail = 0x400;
inline constexpr uint16_t kTavCc800 = 0x800;

struct TavCharClassEntry {
  uint16_t mFlags;
  uint8_t mPartner;  // the other case
  uint8_t mValue;
};

// Entry c & 0xFF (all zero before any file was opened).
TavCharClassEntry TavCharClass(int32_t c);
// The byte mode (1-3; 0 before any file was opened).
int32_t TavByteMode();
// Sets entry c & 0xFF. Answers 1.
int TavSetCharClass(int32_t c, uint16_t flags, uint8_t partner, uint8_t value);
// Stores a mode of 1-3 and answers 1; other values are ignored (0).
int TavSetByteMode(int32_t mode);

// Queries on byte c (entry c & 0xFF): non-zero when the flags say so.
int TavCcIsLetter(int32_t c);     // 0x03
int TavCcIsUpper(int32_t c);      // 0x01
int TavCcIsLower(int32_t c);      // 0x02
int TavCcIsDigit(int32_t c);      // 0x04
int TavCcIsSpace(int32_t c);      // 0x08
int TavCcIsPunct(int32_t c);      // 0x10
int TavCcIsControl(int32_t c);    // 0x20
int TavCcIsHexDigit(int32_t c);   // 0x44
int TavCcIsAlnum(int32_t c);      // 0x07
int TavCcIsPrint(int32_t c);      // 0x97
int TavCcIsGraph(int32_t c);      // 0x17
int TavCcIsLead(int32_t c);       // 0x100
int TavCcFlag800(int32_t c);      // 0x800
// c below 0x80 (c itself, not c & 0xFF).
int TavCcIsAscii(int32_t c);
// c in "A"-"Z", "a"-"z" or "0"-"9".
int TavCcIsAsciiAlnum(int32_t c);
// c & 0x7F.
int32_t TavCcToAscii(int32_t c);
// The case partner when the byte is lower (upper) case, else c.
int32_t TavCcToUpper(int32_t c);
int32_t TavCcToLower(int32_t c);
// The value byte.
int32_t TavCcValue(int32_t c);
// Of a two-byte code c (high byte first), with byte mode 2 only (else 0):
// LeadKind: 2 when the high byte is a lead byte, else 1 when the low byte
// is, else 0. CharKind: 3 for a flagged lead/trail pair, 2 when the high
// byte is a lead byte, 0 when the high byte is non-zero, else 1 when the
// low byte is a lead byte, else 0.
int32_t TavCcLeadKind(int32_t c);
int32_t TavCcCharKind(int32_t c);
