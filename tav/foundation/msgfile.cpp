// Runtime foundation: the message-file reader, the driver message service
// and the process-wide character-class table. Everything read from a file is
// checked against the container before it is used: a damaged file gets
// 0xA00C, never a read outside its bytes or the reader's buffers.
#include "tav/foundation/msgfile.h"

#include <atomic>
#include <charconv>
#include <cstring>
#include <memory>

#include "tav/foundation/byteorder.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/file.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/foundation/xmxformat.h"

namespace {

// Deleter for Block, so memory from TavAlloc goes back through TavFree on an early return or an
// unwinding raise as well.
struct FreeBlock {
  void operator()(void* p) const noexcept { TavFree(p); }
};
using Block = std::unique_ptr<uint8_t, FreeBlock>;

// A size of 0 is asked for as 1 byte, so the answer is non-null for an empty block too. Build
// depends on this: an empty image still gets a non-null mImage.
Block AllocBlock(size_t size) {
  void* p = TavAlloc(size ? size : 1);
  if (!p) throw std::bad_alloc();  // only when the raise of 0xA008 returned
  return Block(static_cast<uint8_t*>(p));
}

// Raised inside Open's own TRY level, so it always unwinds to it.
TavConditionCode Damaged() {
  TavRaise(kTavErrInternal);
  return kTavErrInternal;
}

// Keeps fixed-width header fields usable as C strings: a field filled to its last byte without a
// zero would be read past its end.
bool HasNul(const uint8_t* text, uint32_t size) { return std::memchr(text, 0, size) != nullptr; }

// Converts n elements of `size` bytes from file order to host order (and
// back: the conversion is its own inverse).
void ConvertElements(uint8_t* bytes, uint32_t n, uint32_t size) {
  // Single bytes have no order, and on a little-endian host the file order already is the host
  // order, so both cases leave the data as it is.
  if (size < 2 || !TavHostIsBigEndian()) return;
  const TavOrderInPlace convert = TavInstalledOrderInPlace();
  for (uint32_t i = 0; i < n; ++i) convert(bytes + size_t(i) * size, size);
}

}  // namespace

// One operation on a reader: holds the lock and marks the reader busy. A
// nested operation of the same thread (from the text lookup of a condition
// posted inside this one) finds it busy and answers failure.
class CTavMsgFile::Entry {
 public:
  // mGuard is declared before mEntered and takes the lock first, so mBusy is only looked at under
  // the lock. The mutex is recursive and lets a nested call of the same thread through; mBusy is
  // what tells that call apart.
  explicit Entry(CTavMsgFile* file) : mFile(file), mGuard(file->mLock) {
    mEntered = !mFile->mBusy;
    if (mEntered) mFile->mBusy = true;
  }
  // Only the entry that set mBusy clears it, so a nested one leaves the outer operation marked.
  // The body runs before mGuard is destroyed, hence still under the lock.
  ~Entry() {
    if (mEntered) mFile->mBusy = false;
  }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  bool Entered() const { return mEntered; }

 private:
  CTavMsgFile* mFile;
  std::lock_guard<std::recursive_mutex> mGuard;
  bool mEntered = false;
};

CTavMsgFile::CTavMsgFile()
    : mFile(nullptr),
      mImage(nullptr),
      mImageSize(0),
      mContainerStart(0),
      mContainerLength(0),
      mKinds(nullptr),
      mSlots(nullptr),
      mIndexOffset(0),
      mKindCount(0),
      mCodePageOffset(0),
      mRecordsPerSlot(0),
      mSlotCount(0),
      mMemoryLimit(-1),
      mCharSetName{},
      mShortCode{},
      mBytesLoaded(0),
      mOpen(0),
      mCodeNumber(0),
      mPinHead(nullptr),
      mPinTail(nullptr),
      mBusy(false) {}

CTavMsgFile::~CTavMsgFile() { Close(); }

int CTavMsgFile::Open(const char* path, TavConditionCode* failure) { return OpenAny(path, nullptr, 0, failure); }

int CTavMsgFile::OpenImage(const uint8_t* bytes, uint32_t size, TavConditionCode* failure) {
  if (!bytes && size) {
    TavPostCondition(kTavErrBadArguments);
    if (failure) *failure = kTavErrBadArguments;
    return 0;
  }
  // Build takes the image branch on a non-null pointer, so a null image of size 0 is given a
  // pointer that is not null. Otherwise it would go on to open a null path.
  return OpenAny(nullptr, bytes ? bytes : reinterpret_cast<const uint8_t*>(""), size, failure);
}

int CTavMsgFile::OpenAny(const char* path, const uint8_t* bytes, uint32_t size, TavConditionCode* failure) {
  if (failure) *failure = 0;
  Entry entry(this);
  if (!entry.Entered()) {
    if (failure) *failure = kTavErrInternal;
    return 0;
  }
  // An open reader answers success without looking at the arguments; Close it first to read
  // another file.
  if (mOpen) return 1;
  TavProbeByteOrder();
  // A caught condition of code 0 is turned into kTavErrInternal, because 0 is Build's answer for
  // success.
  const TavConditionCode code = TavTry([&] { return Build(path, bytes, size); },
                                       [](TavConditionCode c) { return c ? c : kTavErrInternal; });
  // Build stores what it acquires in the members as it goes, so a failure at any step is undone
  // here and the reader can be opened again.
  if (code) {
    Release();
    if (failure) *failure = code;
    return 0;
  }
  return 1;
}

// Reads n bytes at an absolute offset of the file or image. Offsets are
// checked by the callers against the size found at open.
void CTavMsgFile::ReadBytes(uint64_t offset, void* buffer, uint32_t n) {
  if (n == 0) return;
  if (mImage) {
    // The sum is taken in 64 bits, so an offset near the 32-bit limit cannot wrap round and pass.
    if (offset + n > mImageSize) {
      Damaged();
      return;
    }
    std::memcpy(buffer, mImage + offset, n);
    return;
  }
  if (offset > 0x7FFFFFFF || !mFile->Seek(static_cast<int32_t>(offset)) ||
      !mFile->Read(buffer, static_cast<int32_t>(n)))
    Damaged();  // the file layer raised already; reached only when it returned
}

TavConditionCode CTavMsgFile::Build(const char* path, const uint8_t* bytes, uint32_t size) {
  uint64_t total = 0;
  if (bytes) {
    // The reader keeps its own copy, so the caller's bytes may go away once OpenImage returns.
    // Ownership passes to mImage, which Release frees.
    Block copy = AllocBlock(size);
    if (size) std::memcpy(copy.get(), bytes, size);
    mImage = copy.release();
    mImageSize = size;
    total = size;
  } else {
    mFile = new CTavFile();
    if (!mFile->Open(path, kTavFileRead)) return Damaged();
    const int32_t fileSize = mFile->Size();
    if (fileSize < 0) return Damaged();
    total = static_cast<uint64_t>(fileSize);
  }

  // Trailer: container length, then the signature.
  if (total < kTavXmxTrailerLength + kTavXmxHeaderSize) return Damaged();
  // The size check above also keeps the subtractions of the trailer length from wrapping below
  // zero.
  uint8_t trailer[kTavXmxTrailerLength] = {};
  ReadBytes(total - kTavXmxTrailerLength, trailer, kTavXmxTrailerLength);
  const uint32_t length = TavGetLE32(trailer);
  if (std::memcmp(trailer + 4, kTavXmxSignature, kTavXmxSignatureLength) != 0) return Damaged();
  // The container must fit in front of the trailer and be long enough for the header that is read
  // next.
  if (length == 0 || length > total - kTavXmxTrailerLength || length < kTavXmxHeaderSize) return Damaged();
  // The container is located from the end of the file, so other bytes may lie in front of it.
  // Offsets inside the container count from mContainerStart, not from the start of the file.
  mContainerStart = static_cast<uint32_t>(total - kTavXmxTrailerLength - length);
  mContainerLength = length;

  uint8_t header[kTavXmxHeaderSize] = {};
  ReadBytes(mContainerStart, header, kTavXmxHeaderSize);
  if (TavGetLE16(header + kTavXmxVersionAt) != kTavXmxVersion) return Damaged();
  auto field = [&](uint32_t i) { return TavGetLE32(header + TavXmxFieldAt(i)); };
  const uint32_t codePage = field(kTavXmxFieldCodePage);
  const uint32_t kinds = field(kTavXmxFieldKinds);
  const uint32_t index = field(kTavXmxFieldIndex);
  const uint32_t perSlot = field(kTavXmxFieldRecordsPerSlot);
  const uint32_t slots = field(kTavXmxFieldSlots);
  const uint32_t limit = field(kTavXmxFieldMemoryLimit);

  // Header fields are untrusted 32-bit values; widening them before the addition keeps a huge
  // offset from wrapping to a small one that would pass.
  if (uint64_t(codePage) + kTavXmxCodePageSize > length) return Damaged();
  // ReadIndex and Fetch divide by this value, so 0 must not get through; the upper bound lets it
  // be stored as an int32.
  if (perSlot < 1 || perSlot > 0x7FFFFFFF) return Damaged();
  // Both counts are held to what the container has room for, which also bounds the table
  // allocation below by the size of the file.
  if (uint64_t(index) + uint64_t(kinds) * kTavXmxKindEntrySize + uint64_t(slots) * kTavXmxSlotEntrySize > length)
    return Damaged();
  if (!HasNul(header + kTavXmxCharSetAt, kTavXmxCharSetSize) ||
      !HasNul(header + kTavXmxShortCodeAt, kTavXmxShortCodeSize))
    return Damaged();

  // The code page is read now but applied only after ReadIndex has succeeded.
  uint8_t table[kTavXmxCodePageSize] = {};
  ReadBytes(uint64_t(mContainerStart) + codePage, table, kTavXmxCodePageSize);

  // The index bounds above keep both counts below 2^31 / 6.
  const size_t tableBytes = size_t(kinds) * sizeof(TavMsgKind) + size_t(slots) * sizeof(TavMsgSlot);
  // One allocation holds both tables, the slots behind the kinds; mKinds owns it and mSlots points
  // into it. Release may walk the slots before ReadIndex has filled them all, which relies on
  // fresh memory having bit 0 of mWord clear.
  Block tables = AllocBlock(tableBytes);
  mKinds = reinterpret_cast<TavMsgKind*>(tables.get());
  mSlots = reinterpret_cast<TavMsgSlot*>(tables.get() + size_t(kinds) * sizeof(TavMsgKind));
  tables.release();
  mCodePageOffset = codePage;
  mKindCount = static_cast<int32_t>(kinds);
  mIndexOffset = index;
  mRecordsPerSlot = static_cast<int32_t>(perSlot);
  mSlotCount = static_cast<int32_t>(slots);
  // Any value with the top bit set (0xFFFFFFFF in particular) means none.
  mMemoryLimit = limit > 0x7FFFFFFF ? -1 : static_cast<int32_t>(limit);
  std::memcpy(mCharSetName, header + kTavXmxCharSetAt, kTavXmxCharSetSize);
  std::memcpy(mShortCode, header + kTavXmxShortCodeAt, kTavXmxShortCodeSize);

  // ReadIndex works from the members set above, so it has to come after them.
  if (TavConditionCode code = ReadIndex()) return code;

  // Only a file that passed every check changes the character classes.
  for (int c = 0; c < 256; ++c) {
    // An entry is three 16-bit words: flags, partner and value. Only the low byte of the last two
    // is kept.
    const uint8_t* e = table + c * kTavXmxCodePageEntrySize;
    TavSetCharClass(c, TavGetLE16(e), static_cast<uint8_t>(TavGetLE16(e + 2)), static_cast<uint8_t>(TavGetLE16(e + 4)));
  }
  // The mode word follows the 256 entries. TavSetByteMode ignores a value outside 1 to 3, so the
  // process then keeps the mode it had.
  TavSetByteMode(TavGetLE16(table + 256 * kTavXmxCodePageEntrySize));

  mPinHead = mPinTail = nullptr;
  mBytesLoaded = 0;
  mOpen = 1;
  // Packs the two characters in base 128: 'E' (69) and 'N' (78) give 69 x 128 + 78 = 8910. The
  // casts make a byte above 0x7F count as negative whatever the signedness of char.
  mCodeNumber = static_cast<int8_t>(mShortCode[0]) * 128 + static_cast<int8_t>(mShortCode[1]);
  return 0;
}

TavConditionCode CTavMsgFile::ReadIndex() {
  const uint32_t kinds = static_cast<uint32_t>(mKindCount);
  const uint32_t slots = static_cast<uint32_t>(mSlotCount);
  const uint32_t perSlot = static_cast<uint32_t>(mRecordsPerSlot);
  // Cannot wrap: Build has already held this sum, computed in 64 bits, to the container length.
  const uint32_t bytes = kinds * kTavXmxKindEntrySize + slots * kTavXmxSlotEntrySize;
  Block raw = AllocBlock(bytes);
  ReadBytes(uint64_t(mContainerStart) + mIndexOffset, raw.get(), bytes);
  const uint8_t* p = raw.get();
  for (uint32_t k = 0; k < kinds; ++k, p += kTavXmxKindEntrySize) {
    const uint16_t count = TavGetLE16(p);
    const uint32_t first = TavGetLE32(p + 2);
    if (count > kTavXmxMax16) return Damaged();
    // Checks the last slot the kind reaches. With 25 records, 10 per slot and first slot 3, that
    // is 3 + 24 / 10 = 5, so at least 6 slots must exist. Fetch indexes mSlots on the strength of
    // this test. A kind without records is left out, as count - 1 would wrap.
    if (count > 0 && uint64_t(first) + (count - 1u) / perSlot >= slots) return Damaged();
    mKinds[k] = {static_cast<int16_t>(count), first};
  }
  for (uint32_t s = 0; s < slots; ++s, p += kTavXmxSlotEntrySize) {
    const uint16_t flags = TavGetLE16(p);
    const uint16_t count = TavGetLE16(p + 2);
    const uint32_t offset = TavGetLE32(p + 4);
    // A slot holds no records (0 bytes) or at least one record header.
    if (count > kTavXmxMax16 || (count != 0 && count < kTavXmxRecordHeaderSize)) return Damaged();
    // Offsets must be even because mWord holds either the offset or a buffer address, and bit 0
    // tells which.
    if ((offset & 1) != 0 || uint64_t(offset) + count > mContainerLength) return Damaged();
    // mWord starts as the even file offset, meaning not loaded. LoadSlot replaces it with the
    // buffer address plus bit 0: a buffer at 0x7F10 is stored as 0x7F11.
    mSlots[s] = {flags, static_cast<int16_t>(count), offset, offset};
  }
  return 0;
}

int CTavMsgFile::Close() {
  Entry entry(this);
  if (!entry.Entered()) return 1;  // a nested call inside an operation of this reader
  Release();
  return 1;
}

// Also runs on a reader that Build left half set up, and puts each member back to its unopened
// state.
void CTavMsgFile::Release() noexcept {
  // Must come first: it needs the slot table, which is freed further down.
  Unload(0);
  while (mPinHead) {
    TavMsgPin* next = mPinHead->mNext;
    TavFree(mPinHead);
    mPinHead = next;
  }
  mPinTail = nullptr;
  // Frees the slots as well, since they share this allocation; mSlots is therefore only cleared.
  TavFree(mKinds);
  mKinds = nullptr;
  mSlots = nullptr;
  delete mFile;
  mFile = nullptr;
  TavFree(mImage);
  mImage = nullptr;
  mImageSize = 0;
  mContainerStart = mContainerLength = 0;
  mIndexOffset = mCodePageOffset = 0;
  mKindCount = mSlotCount = mRecordsPerSlot = 0;
  mMemoryLimit = -1;
  std::memset(mCharSetName, 0, sizeof mCharSetName);
  std::memset(mShortCode, 0, sizeof mShortCode);
  mBytesLoaded = 0;
  mOpen = 0;
  mCodeNumber = 0;
}

// Mode 0 frees every loaded slot; mode 1 keeps pinned ones. Every slot is
// walked (not only up to the first one out of use), so no buffer is left
// behind at Close.
void CTavMsgFile::Unload(int mode) noexcept {
  if (!mSlots) return;
  for (int32_t s = 0; s < mSlotCount; ++s) {
    TavMsgSlot& slot = mSlots[s];
    if ((slot.mWord & 1) == 0) continue;
    if (mode == 1 && (slot.mFlags & kTavXmxSlotPinned)) continue;
    // Bit 0 is the loaded mark and not part of the address, so it is masked off before the buffer
    // is freed.
    TavFree(reinterpret_cast<void*>(slot.mWord & ~uintptr_t(1)));
    slot.mWord = slot.mOffset;
  }
  if (mode == 1)
    for (TavMsgPin* pin = mPinHead; pin; pin = pin->mNext) mSlots[pin->mSlot].mWord = pin->mWord;
}

// Called by Fetch for a slot that is not loaded and has at least one record header's worth of
// bytes; the subtraction of the header size below relies on that.
void CTavMsgFile::LoadSlot(uint32_t s) {
  TavMsgSlot& slot = mSlots[s];
  const uint32_t bytes = static_cast<uint32_t>(slot.mBytes);
  if (mMemoryLimit >= 0) {
    // Saturating: the counter is never reset, and a long-lived reader must
    // not overflow it.
    const int64_t sum = int64_t(mBytesLoaded) + bytes;
    mBytesLoaded = sum > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(sum);
    // The sum counts bytes ever loaded, not bytes held. With a limit of 1000 and slots of 400
    // bytes, the third load reaches 1200 and drops the unpinned slots, and so does each load after
    // it. Record pointers handed out earlier into unpinned slots are dead from then on.
    if (mBytesLoaded >= mMemoryLimit) Unload(1);
  }
  Block buffer = AllocBlock(size_t(bytes) + 1);  // the extra byte stays zero
  ReadBytes(uint64_t(mContainerStart) + slot.mOffset, buffer.get(), bytes);
  // The type byte of the first record decides for the whole slot: everything behind that header is
  // converted as one array, and a tail shorter than one element is left alone.
  if (const uint32_t element = TavXmxElementSize(buffer.get()[2]))
    ConvertElements(buffer.get() + kTavXmxRecordHeaderSize, (bytes - kTavXmxRecordHeaderSize) / element, element);

  // A pinned slot is entered in the pin list once per load; it is never
  // unloaded before Close, so the list holds each pinned slot at most once.
  TavMsgPin* pin = nullptr;
  if (slot.mFlags & kTavXmxSlotPinned) {
    // Allocated before the slot takes the buffer: if this fails, the slot still counts as not
    // loaded and the Block frees the buffer.
    pin = static_cast<TavMsgPin*>(TavAlloc(sizeof(TavMsgPin)));
    if (!pin) throw std::bad_alloc();
  }
  slot.mWord = reinterpret_cast<uintptr_t>(buffer.release()) | 1;
  if (pin) {
    *pin = {s, slot.mWord, nullptr};
    if (mPinTail) mPinTail->mNext = pin;
    else mPinHead = pin;
    mPinTail = pin;
  }
}

// Goes from record number to slot, loads the slot if needed, walks its records to the number, and
// unscrambles the data in place. Its own checks answer a code without raising, while LoadSlot may
// raise, so callers run it under an Entry and inside TavTry. `*data` points into the slot buffer
// and lives only as long as the slot stays loaded.
TavConditionCode CTavMsgFile::Fetch(int32_t kind, int32_t number, int32_t* length, int32_t* dataBytes,
                                    const uint8_t** data) {
  *data = nullptr;
  if (!mOpen || kind < 0 || kind >= mKindCount) return kTavErrBadArguments;
  const TavMsgKind& k = mKinds[kind];
  if (number < 1 || number > k.mCount) return kTavErrBadArguments;
  // Record numbers start at 1. With 10 records per slot, record 10 is in the kind's first slot (9
  // / 10 = 0) and record 11 in the next (10 / 10 = 1).
  const uint32_t s = k.mFirstSlot + static_cast<uint32_t>(number - 1) / static_cast<uint32_t>(mRecordsPerSlot);
  TavMsgSlot& slot = mSlots[s];
  const int32_t bytes = slot.mBytes;
  if (bytes < static_cast<int32_t>(kTavXmxRecordHeaderSize)) return kTavErrInternal;  // empty slot
  if ((slot.mWord & 1) == 0) LoadSlot(s);
  uint8_t* buffer = reinterpret_cast<uint8_t*>(slot.mWord & ~uintptr_t(1));

  int32_t at = 0;
  int32_t recordLength = 0;
  bool found = false;
  // Stops after a slot's full number of records, or earlier when the bytes left cannot hold
  // another header.
  for (int32_t i = 0; i < mRecordsPerSlot && at + int32_t(kTavXmxRecordHeaderSize) <= bytes; ++i) {
    const uint8_t* h = buffer + at;
    // Lengths inside a record header are big-endian, unlike the index. A value with the top bit
    // set turns negative here and fails the check below.
    recordLength = static_cast<int16_t>((h[3] << 8) | h[4]);
    // A record shorter than its header cannot be stepped over; one that runs
    // past its slot is cut: both mean the slot is damaged.
    if (recordLength < int32_t(kTavXmxRecordHeaderSize) || at + recordLength > bytes) return kTavErrInternal;
    // The number is big-endian too, without the top bit of its first byte: 0x81 0x2C reads as
    // 0x012C, record 300.
    if ((((h[0] & 0x7F) << 8) | h[1]) == number) {
      found = true;
      break;
    }
    // Records start at even positions, so one of 13 bytes is stepped over as 14.
    at += recordLength + (recordLength & 1);
  }
  if (!found) return kTavErrInternal;

  uint8_t* h = buffer + at;
  const uint8_t type = h[2];
  const int32_t size = recordLength - int32_t(kTavXmxRecordHeaderSize);
  const bool plain = type == kTavXmxTypePlainBytes || type == kTavXmxTypeArray16;
  const bool lessOne = !plain && type != kTavXmxTypeBytes;  // reported as bytes less one
  // Without this a record with no data would be reported with length -1.
  if (lessOne && size < 1) return kTavErrInternal;
  // The flag is set in the loaded copy once the data is unscrambled, so a second fetch from the
  // same buffer does not scramble it again. A record that carries the flag in the file is taken as
  // it is.
  if (!plain && (h[0] & kTavXmxUnscrambled) == 0) {
    for (int32_t i = 0; i < size; ++i) h[kTavXmxRecordHeaderSize + i] = TavXmxUnscramble(h[kTavXmxRecordHeaderSize + i]);
    h[0] |= kTavXmxUnscrambled;
  }
  // A text ends in its NUL, so callers may treat it as a C string.
  if (lessOne && !TavXmxElementSize(type) && h[recordLength - 1] != 0) return kTavErrInternal;
  // For 12 data bytes a 16-bit array reports 6 elements, a text 11 (its zero byte left out), and
  // the other plain types 12. `dataBytes` gets 12 in each case.
  if (length) *length = type == kTavXmxTypeArray16 ? size / 2 : lessOne ? size - 1 : size;
  if (dataBytes) *dataBytes = size;
  *data = h + kTavXmxRecordHeaderSize;
  return 0;
}

const uint8_t* CTavMsgFile::FetchOrRaise(int32_t kind, int32_t number, int32_t* length, int32_t* dataBytes) {
  const uint8_t* data = nullptr;
  TavConditionCode code = 0;
  bool raised = false;  // raised (and posted) inside already
  {
    // The entry ends before anything is raised below. Looking up the text of that condition may
    // come back to this reader, which must then be neither locked nor busy.
    Entry entry(this);
    if (!entry.Entered()) {
      code = kTavErrInternal;
    } else {
      code = TavTry([&] { return Fetch(kind, number, length, dataBytes, &data); },
                    [&](TavConditionCode c) {
                      raised = true;
                      return c ? c : kTavErrInternal;
                    });
    }
  }
  if (code == 0) return data;
  // A condition caught from inside Fetch has been posted already and is only thrown on; a code
  // that Fetch merely answered is raised here for the first time.
  if (raised) TavThrow(code, 0, nullptr);
  else TavRaise(code);
  return nullptr;
}

// The data stays the reader's: it must not be freed, and a later load may drop it when the file
// sets a memory limit. Answers null when the raise returns.
const uint8_t* CTavMsgFile::GetRecord(int32_t kind, int32_t number, int32_t* length) {
  return FetchOrRaise(kind, number, length, nullptr);
}

const uint8_t* CTavMsgFile::GetRecord(int32_t kind, int32_t number, int32_t* length, uint8_t* type) {
  const uint8_t* data = FetchOrRaise(kind, number, length, nullptr);
  // The record's header stays in front of its data in the loaded slot.
  if (type) *type = data ? data[kTavXmxRecordTypeAt - int32_t(kTavXmxRecordHeaderSize)] : 0;
  return data;
}

// An empty record answers 0, which the caller cannot tell from a stored 0.
uint8_t CTavMsgFile::GetByte(int32_t kind, int32_t number) {
  int32_t bytes = 0;
  const uint8_t* data = FetchOrRaise(kind, number, nullptr, &bytes);
  return data && bytes > 0 ? data[0] : 0;
}

// Conditions raised in the lookup or the conversion are caught and answered as 0, as are a busy
// reader and a missing record. The entry is held until the text has been copied, so the slot
// cannot be unloaded under it.
int CTavMsgFile::GetText(int32_t kind, int32_t number, CTavUcStr* out) {
  if (!out) return 0;
  Entry entry(this);
  if (!entry.Entered()) return 0;
  return TavTry(
      [&] {
        const uint8_t* data = nullptr;
        int32_t bytes = 0;
        if (Fetch(kind, number, nullptr, &bytes, &data) != 0) return 0;
        const void* nul = std::memchr(data, 0, size_t(bytes));
        const int32_t n = nul ? int32_t(static_cast<const uint8_t*>(nul) - data) : bytes;
        // An unknown set name raises (and posts) here; the lookup of that
        // condition's text finds this reader busy.
        const CTavCharSet* set = mCharSetName[0] ? TavGetCharSet(mCharSetName) : nullptr;
        // Converted into a local string first, so a conversion that raises leaves `out` as it was.
        CTavUcStr text;
        text.Assign(reinterpret_cast<const char*>(data), n, set);
        out->Assign(text);
        return 1;
      },
      [](TavConditionCode) { return 0; });
}

// Takes the lock without an Entry, so it answers even while this thread is inside another
// operation. The figure is a running total and stays 0 for a file without a memory limit.
int32_t CTavMsgFile::BytesLoaded() const {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  return mBytesLoaded;
}

int32_t CTavMsgFile::LoadedSlots() const {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  int32_t n = 0;
  for (int32_t s = 0; s < mSlotCount; ++s) n += (mSlots[s].mWord & 1) ? 1 : 0;
  return n;
}

// --- Single values at the file's position. ----------------------------------

CTavFile* CTavMsgFile::FileForIo() {
  // A reader opened on an image, or not open at all, has no file, so the single-value calls raise
  // for it.
  if (!mFile) TavRaise(kTavErrInternal);
  return mFile;
}

int CTavMsgFile::ReadU16(uint16_t* destination) {
  if (!destination) return TavRaise(kTavErrBadArguments);
  uint8_t b[2];
  {
    Entry entry(this);
    // A busy reader gives a null file here and the call answers 0 without raising. The bytes go
    // into a local first, so a failed read leaves `*destination` alone.
    CTavFile* file = entry.Entered() ? FileForIo() : nullptr;
    if (!file || !file->Read(b, 2)) return 0;
  }
  *destination = TavGetLE16(b);
  return 1;
}

int CTavMsgFile::ReadU32(uint32_t* destination) {
  if (!destination) return TavRaise(kTavErrBadArguments);
  uint8_t b[4];
  {
    Entry entry(this);
    CTavFile* file = entry.Entered() ? FileForIo() : nullptr;
    if (!file || !file->Read(b, 4)) return 0;
  }
  *destination = TavGetLE32(b);
  return 1;
}

int32_t CTavMsgFile::ReadArray(void* destination, int32_t n, int32_t size) {
  // The product is checked in 64 bits because the file layer is given the byte count as an int32.
  if (!destination || n < 0 || (size != 1 && size != 2 && size != 4 && size != 8) ||
      int64_t(n) * size > 0x7FFFFFFF)
    return TavRaise(kTavErrBadArguments);
  // Zero elements answer 0, the same as a failed read, so a caller that passes n = 0 cannot take 0
  // for an error.
  if (n == 0) return 0;
  {
    Entry entry(this);
    CTavFile* file = entry.Entered() ? FileForIo() : nullptr;
    if (!file || !file->Read(destination, n * size)) return 0;
  }
  ConvertElements(static_cast<uint8_t*>(destination), uint32_t(n), uint32_t(size));
  return n;
}

int CTavMsgFile::WriteU16(uint16_t value) {
  uint8_t b[2];
  TavPutLE16(b, value);
  Entry entry(this);
  CTavFile* file = entry.Entered() ? FileForIo() : nullptr;
  return file && file->Write(b, 2) ? 1 : 0;
}

int CTavMsgFile::WriteU32(uint32_t value) {
  uint8_t b[4];
  TavPutLE32(b, value);
  Entry entry(this);
  CTavFile* file = entry.Entered() ? FileForIo() : nullptr;
  return file && file->Write(b, 4) ? 1 : 0;
}

int CTavMsgFile::WriteU64(uint64_t value) {
  uint8_t b[8];
  TavPutLE64(b, value);
  Entry entry(this);
  CTavFile* file = entry.Entered() ? FileForIo() : nullptr;
  return file && file->Write(b, 8) ? 1 : 0;
}

int32_t CTavMsgFile::WriteArray(const void* source, int32_t n, int32_t size) {
  if (!source || n < 0 || (size != 1 && size != 2 && size != 4 && size != 8) || int64_t(n) * size > 0x7FFFFFFF)
    return TavRaise(kTavErrBadArguments);
  if (n == 0) return 0;
  // The temporary is released by its owner when a raise unwinds.
  Block temp = AllocBlock(size_t(n) * size_t(size));
  // The conversion works in place, so it is done on a copy and the caller's array keeps its host
  // order.
  std::memcpy(temp.get(), source, size_t(n) * size_t(size));
  ConvertElements(temp.get(), uint32_t(n), uint32_t(size));
  Entry entry(this);
  CTavFile* file = entry.Entered() ? FileForIo() : nullptr;
  return file && file->Write(temp.get(), n * size) ? n : 0;
}

// --- The driver message file. ------------------------------------------------

namespace {

// kFailed is remembered: after one failed search or open, later calls answer 0 at once until
// TavCloseDriverMsgFile resets the state.
enum class DriverState { kNotTried, kFailed, kOpen };

// Guards the two variables below. It is not recursive, and it is taken before the reader's own
// lock.
std::mutex gDriverLock;
DriverState gDriverState = DriverState::kNotTried;
CTavMsgFile* gDriverFile = nullptr;

// "message not found, file index <kind> and msg index <number>", formatted
// here: the text never goes through a printf format.
void MissingMessage(int32_t kind, int32_t number, char* out, size_t size) {
  char* p = out;
  char* const end = out + size - 1;  // room for the terminator
  auto text = [&](const char* s) {
    for (; *s && p < end; ++s) *p++ = *s;
  };
  auto integer = [&](int32_t v) {
    // Room for the longest int32, "-2147483648", at 11 characters. to_chars writes no terminator,
    // so the copy loop stops at r.ptr.
    char digits[12];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    for (const char* d = digits; d < r.ptr && p < end; ++d) *p++ = *d;
  };
  text("message not found, file index ");
  integer(kind);
  text(" and msg index ");
  integer(number);
  *p = 0;
}

}  // namespace

int TavOpenDriverMsgFile(const char* name) {
  std::lock_guard<std::mutex> guard(gDriverLock);
  if (gDriverState != DriverState::kNotTried) return gDriverState == DriverState::kOpen ? 1 : 0;
  // Set before the attempt, so each early return below leaves the state at failed.
  gDriverState = DriverState::kFailed;
  char path[256];
  const int found = TavTry([&] { return name && TavSearchFile(name, path, sizeof path) ? 1 : 0; },
                           [](TavConditionCode) { return 0; });
  if (!found) return 0;
  CTavMsgFile* file = TavTry([] { return new CTavMsgFile(); }, [](TavConditionCode) -> CTavMsgFile* { return nullptr; });
  if (!file) return 0;
  if (!file->Open(path)) {
    delete file;
    return 0;
  }
  gDriverFile = file;
  gDriverState = DriverState::kOpen;
  return 1;
}

int TavDriverMessage(int32_t kind, int32_t number, const char* defaultText, CTavUcStr* out) {
  if (!out) return 0;
  // The longest missing-record message has 30 + 15 characters of text and two numbers of up to 11,
  // 67 in all plus the terminator. An empty string doubles as the mark that no file is open.
  char missing[96];
  {
    std::lock_guard<std::mutex> guard(gDriverLock);
    if (!gDriverFile) {
      missing[0] = 0;
    } else {
      if (gDriverFile->GetText(kind, number, out)) return 1;
      MissingMessage(kind, number, missing, sizeof missing);
    }
  }
  // Runs after the lock is given up, so a condition raised by Assign does not find it held.
  // `defaultText` is used only when no file is open; a record missing from an open file gets the
  // message built above.
  if (missing[0]) out->Assign(missing);
  else out->Assign(defaultText ? defaultText : "cannot find external message file");
  return 1;
}

// Returns to the untried state, so the next TavOpenDriverMsgFile searches again, even after an
// earlier failure.
int TavCloseDriverMsgFile() {
  std::lock_guard<std::mutex> guard(gDriverLock);
  delete gDriverFile;
  gDriverFile = nullptr;
  gDriverState = DriverState::kNotTried;
  return 1;
}

// --- The character-class table. ----------------------------------------------

namespace {

// Entry c: flags in bits 0-15, partner in 16-23, value in 24-31.
std::atomic<uint32_t> gCharClass[256];
std::atomic<int32_t> gByteMode{0};

// The mask accepts a sign-extended char: -28 finds entry 0xE4. Relaxed order is enough because an
// entry is a single word, so its three parts always belong together; nothing is promised between
// entries.
uint32_t Word(int32_t c) { return gCharClass[c & 0xFF].load(std::memory_order_relaxed); }
uint32_t Flags(int32_t c) { return Word(c) & 0xFFFF; }

}  // namespace

TavCharClassEntry TavCharClass(int32_t c) {
  // Loaded once, so the parts come from the same store. A word of 0x0A610004 splits into flags
  // 0x0004, partner 0x61 and value 0x0A.
  const uint32_t w = Word(c);
  return {static_cast<uint16_t>(w), static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 24)};
}

int32_t TavByteMode() { return gByteMode.load(std::memory_order_relaxed); }

int TavSetCharClass(int32_t c, uint16_t flags, uint8_t partner, uint8_t value) {
  gCharClass[c & 0xFF].store(uint32_t(flags) | (uint32_t(partner) << 16) | (uint32_t(value) << 24),
                             std::memory_order_relaxed);
  return 1;
}

int TavSetByteMode(int32_t mode) {
  if (mode < 1 || mode > 3) return 0;
  gByteMode.store(mode, std::memory_order_relaxed);
  return 1;
}

// The tests from here to TavCcFlag800 look only at the low byte of `c`, so 0x141 is classed like
// 0x41. A mask with several bits is met by any one of them.
int TavCcIsLetter(int32_t c) { return (Flags(c) & 0x03) != 0; }
int TavCcIsUpper(int32_t c) { return (Flags(c) & kTavCcUpper) != 0; }
int TavCcIsLower(int32_t c) { return (Flags(c) & kTavCcLower) != 0; }
int TavCcIsDigit(int32_t c) { return (Flags(c) & kTavCcDigit) != 0; }
int TavCcIsSpace(int32_t c) { return (Flags(c) & kTavCcSpace) != 0; }
int TavCcIsPunct(int32_t c) { return (Flags(c) & kTavCcPunct) != 0; }
int TavCcIsControl(int32_t c) { return (Flags(c) & kTavCcControl) != 0; }
int TavCcIsHexDigit(int32_t c) { return (Flags(c) & 0x44) != 0; }
int TavCcIsAlnum(int32_t c) { return (Flags(c) & 0x07) != 0; }
int TavCcIsPrint(int32_t c) { return (Flags(c) & 0x97) != 0; }
int TavCcIsGraph(int32_t c) { return (Flags(c) & 0x17) != 0; }
int TavCcIsLead(int32_t c) { return (Flags(c) & kTavCcLead) != 0; }
int TavCcFlag800(int32_t c) { return (Flags(c) & kTavCc800) != 0; }
// This test and the next use the whole value and not the table, so they do not change with the
// message file that was opened.
int TavCcIsAscii(int32_t c) { return c >= 0 && c < 0x80; }
int TavCcIsAsciiAlnum(int32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
int32_t TavCcToAscii(int32_t c) { return c & 0x7F; }
// An entry has one partner, the other case of its character, which serves both directions. The
// flag says which direction applies; a character without it comes back unchanged, high bits
// included.
int32_t TavCcToUpper(int32_t c) { return (Flags(c) & kTavCcLower) ? TavCharClass(c).mPartner : c; }
int32_t TavCcToLower(int32_t c) { return (Flags(c) & kTavCcUpper) ? TavCharClass(c).mPartner : c; }
int32_t TavCcValue(int32_t c) { return TavCharClass(c).mValue; }

// Answers outside 0 only in byte mode 2. If 0x81 is a lead byte, 0x8140 gives 2 (lead in the high
// byte) and plain 0x81 gives 1 (lead in the low byte).
int32_t TavCcLeadKind(int32_t c) {
  if (TavByteMode() != 2) return 0;
  if (Flags((c >> 8) & 0xFF) & kTavCcLead) return 2;
  if (Flags(c & 0xFF) & kTavCcLead) return 1;
  return 0;
}

int32_t TavCcCharKind(int32_t c) {
  if (TavByteMode() != 2) return 0;
  const int32_t high = (c >> 8) & 0xFF;
  const int32_t low = c & 0xFF;
  // Tested first, because a high byte may carry the plain lead flag as well and would then answer
  // 2 for a valid pair.
  if ((Flags(high) & kTavCcPairLead) && (Flags(low) & kTavCcPairTrail)) return 3;
  if (Flags(high) & kTavCcLead) return 2;
  // Unlike TavCcLeadKind, a value with a high byte that is no lead is not judged by its low byte.
  // With 0x81 a lead and 0x41 not, 0x4181 gives 0 here and 1 there.
  if (high != 0) return 0;
  return (Flags(low) & kTavCcLead) ? 1 : 0;
}
