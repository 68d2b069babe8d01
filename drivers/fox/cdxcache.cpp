// FoxPro driver: the page cache of a compound index tag and the file state
// its owner keeps for all tags of one file: the lock byte, the change
// counter, the free-page list, flush and discard of a change.
#include <cstring>

#include "drivers/fox/cdx.h"
#include "drivers/fox/diag.h"
#include "drivers/fox/indexexpr.h"
#include "tav/foundation/file.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"

namespace {

inline constexpr int32_t kListNone = 0;
inline constexpr int32_t kListLru = 1;
inline constexpr int32_t kListDirty = 2;

// Largest page offset that the file layer can address below the lock byte.
inline constexpr uint32_t kLastPage = 0x7FFFF000u;

// Continues the unwinding of a file operation that answered 0: the file
// layer raised already when a level was open, so this only serves the
// case with nowhere to go.
void Need(int ok) {
  if (ok) return;
  const TavConditionCode code = TavTryCode();
  TavThrow(code ? code : kTavErrOsError, 0, nullptr);
  throw TavException{code ? code : kTavErrOsError};
}

// The file's size rounded up to whole pages: the next new page's place.
uint32_t PagedSize(CTavFile* file) {
  const int32_t size = file->Size();
  Need(size >= 0);
  return (uint32_t(size) + uint32_t(kTavCdxPageSize) - 1) & ~uint32_t(kTavCdxPageSize - 1);
}

uint32_t ReadWord(CTavFile* file, int32_t offset) {
  uint8_t word[4];
  Need(file->Seek(offset));
  Need(file->Read(word, 4));
  return TavCdxGet32BE(word);
}

void ReadBytes(CTavFile* file, int32_t offset, uint8_t* word) {
  Need(file->Seek(offset));
  Need(file->Read(word, 4));
}

// Whether the free list from `head`, read in `order`, ends (0 or -1) after
// valid links only, within as many steps as the file has pages.
bool FreeChainEnds(CTavFile* file, uint32_t head, int32_t order, uint32_t endOfFile, int32_t linkOffset) {
  uint32_t page = head;
  uint32_t steps = 0;
  const uint32_t limit = endOfFile / uint32_t(kTavCdxPageSize);
  while (page != 0 && page != kTavCdxNoPage) {
    if (!TavCdxFreeLinkValid(page, endOfFile) || ++steps > limit) return false;
    uint8_t word[4];
    ReadBytes(file, int32_t(page) + linkOffset, word);
    page = order == kTavCdxFreeLittle ? TavCdxGet32(word) : TavCdxGet32BE(word);
  }
  return true;
}

void WriteWord(CTavFile* file, int32_t offset, uint32_t value) {
  uint8_t word[4];
  TavCdxPut32BE(word, value);
  Need(file->Seek(offset));
  Need(file->Write(word, 4));
}

// Writes a buffer's page; in shared mode the change counter is raised and
// written with every page, so that readers see each write.
void WriteCounted(CTavCdxTag* tag, TavCdxBuffer* b) {
  tag->WritePage(b->mData, b->mPage);
  CTavCdxTag* owner = tag->mOwner;
  if (owner->mStatus & kTavCdxShared) {
    ++owner->mCounter;
    WriteWord(tag->mFile, kTavCdxHdrCounter, owner->mCounter);
  }
}

// Releases one level of the owner's lock (end of Flush and Discard).
void ReleaseLockLevel(CTavCdxTag* owner) {
  if (owner->mLockCount == 0) return;
  if (--owner->mLockCount == 0) {
    owner->mStatus &= ~kTavCdxLocked;
    if (owner->mFile) owner->mFile->Unlock(kTavCdxLockOffset, 1);
  }
}

// Ends one level of the change under way (Lock .. Flush or Discard).
void EndChangeLevel(CTavCdxTag* owner) {
  if (owner->mChangeDepth == 0) return;
  if (--owner->mChangeDepth == 0) {
    owner->mFlushedInChange = false;
    owner->mHeadWritten = false;
  }
}

// The condition a seek or an open catches to start again; when TavThrow
// finds no level to deliver it to, the unwinding still leaves the read.
[[noreturn]] void RaiseStale() {
  TavThrow(kTavCdxStale, 0, nullptr);
  throw TavException{kTavCdxStale};
}

}  // namespace

// --- Life ----------------------------------------------------------------------

CTavCdxTag::CTavCdxTag() = default;

CTavCdxTag::~CTavCdxTag() {
  FreeBuffers();
  delete mKeyExpr;
  mKeyExpr = nullptr;
  if (mOwner && mOwner != this) {
    // A member of a compound file: the file and its name are the owner's.
    if (mFileName && mFileName != mOwner->mFileName) TavFree(mFileName);
    mFileName = nullptr;
    CTavCdxTag* owner = mOwner;
    mOwner = this;
    if (--owner->mRefCount <= 0) delete owner;
    return;
  }
  // A directory or a stand-alone index: closing the file gives back any
  // lock it still holds.
  delete mFile;
  mFile = nullptr;
  TavFree(mFileName);
  mFileName = nullptr;
}

// --- Lists ---------------------------------------------------------------------

void CTavCdxTag::Unlink(TavCdxBuffer* buffer) {
  if (buffer->mList == kListLru) {
    if (buffer->mPrev) buffer->mPrev->mNext = buffer->mNext;
    else mLruHead = buffer->mNext;
    if (buffer->mNext) buffer->mNext->mPrev = buffer->mPrev;
    else mLruTail = buffer->mPrev;
  } else if (buffer->mList == kListDirty) {
    if (buffer->mPrev) buffer->mPrev->mNext = buffer->mNext;
    else mDirtyHead = buffer->mNext;
    if (buffer->mNext) buffer->mNext->mPrev = buffer->mPrev;
  }
  buffer->mNext = nullptr;
  buffer->mPrev = nullptr;
  buffer->mList = kListNone;
}

void CTavCdxTag::LinkTail(TavCdxBuffer* buffer) {
  Unlink(buffer);
  buffer->mPrev = mLruTail;
  if (mLruTail) mLruTail->mNext = buffer;
  else mLruHead = buffer;
  mLruTail = buffer;
  buffer->mList = kListLru;
}

void CTavCdxTag::LinkHead(TavCdxBuffer* buffer) {
  Unlink(buffer);
  buffer->mNext = mLruHead;
  if (mLruHead) mLruHead->mPrev = buffer;
  else mLruTail = buffer;
  mLruHead = buffer;
  buffer->mList = kListLru;
}

void CTavCdxTag::MarkDirty(TavCdxBuffer* buffer) {
  if (buffer->mState == kTavCdxDirty && buffer->mList == kListDirty) return;
  Unlink(buffer);
  TavCdxBuffer* before = nullptr;  // last buffer with a page not above this one
  for (TavCdxBuffer* b = mDirtyHead; b && b->mPage <= buffer->mPage; b = b->mNext) before = b;
  buffer->mPrev = before;
  buffer->mNext = before ? before->mNext : mDirtyHead;
  if (buffer->mNext) buffer->mNext->mPrev = buffer;
  if (before) before->mNext = buffer;
  else mDirtyHead = buffer;
  buffer->mList = kListDirty;
  buffer->mState = kTavCdxDirty;
}

void CTavCdxTag::CollectChanged() {
  TavCdxBuffer* b = mLruTail;
  while (b) {
    TavCdxBuffer* prev = b->mPrev;
    if (b->mState == kTavCdxChanged) {
      b->mState = kTavCdxClean;
      MarkDirty(b);
    }
    b = prev;
  }
}

// --- Buffers -------------------------------------------------------------------

void CTavCdxTag::SyncCache() {
  if (mSeenEpoch != mOwner->mEpoch) {
    Invalidate();
    mSeenEpoch = mOwner->mEpoch;
  }
}

TavCdxBuffer* CTavCdxTag::FindBuffer(uint32_t page) {
  SyncCache();
  if (page == kTavCdxNoPage) return nullptr;
  // One pass over the buffers where they lie, without following the lists'
  // links one load after another; the lists' order decides only between
  // two listed buffers that carry the page.
  TavCdxBuffer* match = nullptr;
  int32_t matches = 0;
  for (int32_t i = 0; i < mBufferCount; ++i) {
    TavCdxBuffer* b = &mBuffers[i];
    if (b->mPage == page && b->mList != kListNone) {
      match = b;
      ++matches;
    }
  }
  if (matches <= 1) return match;
  for (TavCdxBuffer* b = mLruTail; b; b = b->mPrev)
    if (b->mPage == page) return b;
  for (TavCdxBuffer* b = mDirtyHead; b; b = b->mNext)
    if (b->mPage == page) return b;
  return nullptr;
}

TavCdxBuffer* CTavCdxTag::NewBuffer(uint32_t page) {
  TavCdxBuffer* buffer = nullptr;
  if (mBufferCount < kTavCdxBufferCount) {
    TavCdxBuffer* next = &mBuffers[mBufferCount];
    if (!next->mData) {
      next->mData = static_cast<uint8_t*>(TavAlloc(size_t(kTavCdxPageSize)));
      Need(next->mData != nullptr);
    }
    ++mBufferCount;
    buffer = next;
  } else {
    // The least recently used buffer that no path holds; it must be clean.
    TavCdxBuffer* b = mLruHead;
    while (b && b->mPin > 0) b = b->mNext;
    if (!b || b->mState != kTavCdxClean) {
      TavFoxRaiseDiag(kTavFoxDiagCdx, 4, "Out of buffers on index : %s", mOwner->FileName());
      throw TavException{kTavDriverDiag};
    }
    Unlink(b);
    buffer = b;
  }
  buffer->mState = kTavCdxClean;
  buffer->mPage = page;
  buffer->mPos = 0;
  buffer->mCmp = 0;
  buffer->mPin = 0;
  return buffer;
}

TavCdxBuffer* CTavCdxTag::FetchPage(uint32_t page) {
  TavCdxBuffer* buffer = FindBuffer(page);
  if (buffer) {
    if (buffer->mList != kListDirty) LinkTail(buffer);
    return buffer;
  }
  buffer = NewBuffer(page);
  // Linked before the read, unlabelled, so that a failed read leaves the
  // buffer reusable in the list.
  buffer->mPage = kTavCdxNoPage;
  LinkTail(buffer);
  ReadPage(buffer->mData, page);
  buffer->mPage = page;
  return buffer;
}

void CTavCdxTag::ReadPage(uint8_t* block, uint32_t page) {
  if (page % uint32_t(kTavCdxPageSize) != 0 || page > kLastPage) Corrupted();
  CTavCdxTag* owner = mOwner;
  if (owner->mStatus & kTavCdxCacheOnly) {
    // The seek's cached pages hold the file's state at the cache's counter:
    // when the counter read under the lock is that one, they are the file's
    // now, and the lock keeps the rest of the path in that same state.
    owner->mStatus &= ~kTavCdxCacheOnly;
    Need(mFile->LockShared(kTavCdxLockOffset, 1));
    owner->mStatus |= kTavCdxReadLocked;
    if (ReadWord(mFile, kTavCdxHdrCounter) != owner->mCounter) {
      RaiseStale();
    }
  }
  Need(mFile->Seek(int32_t(page)));
  Need(mFile->Read(block, kTavCdxPageSize));
  if (mReadHook) mReadHook(this);
  if ((owner->mStatus & kTavCdxShared) && !(owner->mStatus & kTavCdxLocked)) {
    const uint32_t counter = ReadWord(mFile, kTavCdxHdrCounter);
    if (counter != owner->mCounter) {
      // Another process wrote since this reader looked: every tag of the
      // file drops its pages, and the operation starts again.
      owner->mCounter = counter;
      owner->mEndOfFile = PagedSize(mFile);
      owner->mFreeHead = ReadFreeHead();
      TakeFileState();
      ++owner->mEpoch;
      SyncCache();
      RaiseStale();
    }
  }
}

void CTavCdxTag::WritePage(const uint8_t* block, uint32_t page) {
  if (page % uint32_t(kTavCdxPageSize) != 0 || page > kLastPage) Corrupted();
  CTavCdxTag* owner = mOwner;
  // From the first page written on, a change can no longer be undone by
  // restoring the free list.
  if (owner->mChangeDepth > 0) owner->mFlushedInChange = true;
  Need(mFile->Seek(int32_t(page)));
  Need(mFile->Write(block, kTavCdxPageSize));
}

void CTavCdxTag::MovePage(TavCdxBuffer* buffer, uint32_t page) {
  TavCdxBuffer* other = FindBuffer(page);
  if (other == buffer) {
    buffer->mPos = 0;
    return;
  }
  if (other) {
    std::swap(buffer->mData, other->mData);
    std::swap(buffer->mPage, other->mPage);
    std::swap(buffer->mState, other->mState);
    // Keep list membership in step with the states: a dirty buffer belongs
    // in the (page-sorted) dirty list, any other in the LRU list.
    TavCdxBuffer* pair[2] = {buffer, other};
    for (TavCdxBuffer* b : pair) {
      if (b->mList == kListNone) continue;
      if (b->mState == kTavCdxDirty) {
        b->mState = kTavCdxClean;
        MarkDirty(b);
      } else if (b->mList == kListDirty) {
        LinkHead(b);
      }
    }
    buffer->mPos = 0;
    return;
  }
  if (buffer->mState != kTavCdxClean && buffer->mPage != kTavCdxNoPage) {
    WriteCounted(this, buffer);
    if (buffer->mList == kListDirty) LinkTail(buffer);
    buffer->mState = kTavCdxClean;
  }
  buffer->mPage = kTavCdxNoPage;  // unlabelled until the read succeeded
  ReadPage(buffer->mData, page);
  buffer->mPage = page;
  buffer->mPos = 0;
}

void CTavCdxTag::Invalidate() {
  // Every buffer that has a block, listed or not (a raise can leave one
  // unlinked), ends up clean and empty in the LRU list. Pins stay: whoever
  // took one gives it back (ReleasePath, the holders of the uncompressed
  // code), and until then the buffer is not reused.
  for (int32_t i = 0; i < mBufferCount; ++i) {
    TavCdxBuffer* b = &mBuffers[i];
    b->mState = kTavCdxClean;
    b->mPage = kTavCdxNoPage;
    b->mPos = 0;
    b->mCmp = 0;
    if (b->mList != kListLru) LinkHead(b);
  }
}

void CTavCdxTag::FreeBuffers() {
  for (int32_t i = 0; i < kTavCdxBufferCount; ++i) {
    TavCdxBuffer* b = &mBuffers[i];
    TavFree(b->mData);
    *b = TavCdxBuffer();
  }
  mBufferCount = 0;
  mLruHead = mLruTail = mDirtyHead = nullptr;
  mDepth = 0;
}

// --- Free pages ----------------------------------------------------------------

TavCdxBuffer* CTavCdxTag::AllocPage() {
  CTavCdxTag* owner = mOwner;
  const uint32_t head = owner->mFreeHead;
  TavCdxBuffer* buffer = nullptr;
  if (head == 0 || head == kTavCdxNoPage) {
    const uint32_t page = owner->mEndOfFile;
    if (page % uint32_t(kTavCdxPageSize) != 0 || page > kLastPage) Corrupted();
    buffer = NewBuffer(page);
    owner->mEndOfFile = page + uint32_t(kTavCdxPageSize);
    mEndOfFile = owner->mEndOfFile;
  } else {
    CheckPage(head);
    const int32_t linkOffset = IsCompact() ? 0 : 4;
    uint32_t link = 0;
    buffer = FindBuffer(head);
    uint8_t word[4];
    if (buffer) {
      std::memcpy(word, buffer->mData + linkOffset, 4);
      Unlink(buffer);
      buffer->mState = kTavCdxClean;
    } else {
      ReadBytes(mFile, int32_t(head) + linkOffset, word);
    }
    link = TavCdxGetFreeLink(word, owner->mEndOfFile, &owner->mFreeOrder);
    if (link != 0 && link != kTavCdxNoPage) {
      if (link == head) Corrupted();
      CheckPage(link);
    }
    if (!buffer) buffer = NewBuffer(head);
    owner->mFreeHead = link;
    mFreeHead = link;
    WriteFreeHead();
  }
  // A new page starts zeroed: whatever it held before is not part of it.
  std::memset(buffer->mData, 0, size_t(kTavCdxPageSize));
  buffer->mPos = 0;
  buffer->mCmp = 0;
  return buffer;
}

void CTavCdxTag::ReleasePage(TavCdxBuffer* buffer) {
  CTavCdxTag* owner = mOwner;
  TavCdxPutFreeLink(buffer->mData + (IsCompact() ? 0 : 4), owner->mFreeHead);
  owner->mFreeHead = buffer->mPage;
  mFreeHead = buffer->mPage;
  owner->mStatus |= kTavCdxFreeChanged;
}

void CTavCdxTag::WriteFreeHead() {
  CTavCdxTag* owner = mOwner;
  uint8_t word[4];
  TavCdxPutFreeLink(word, owner->mFreeHead);
  Need(mFile->Seek(kTavCdxHdrFreeHead));
  Need(mFile->Write(word, 4));
  owner->mStatus &= ~kTavCdxFreeChanged;
  if (owner->mChangeDepth > 0) owner->mHeadWritten = true;
}

uint32_t CTavCdxTag::ReadFreeHead() {
  uint8_t word[4];
  ReadBytes(mFile, kTavCdxHdrFreeHead, word);
  return FreeHeadOf(word);
}

uint32_t CTavCdxTag::FreeHeadOf(const uint8_t* word) {
  CTavCdxTag* owner = mOwner;
  const uint32_t big = TavCdxGet32BE(word);
  const uint32_t little = TavCdxGet32(word);
  if (owner->mFreeOrder == kTavCdxFreeUnknown && big != little &&
      TavCdxFreeLinkValid(big, owner->mEndOfFile) && TavCdxFreeLinkValid(little, owner->mEndOfFile)) {
    // Both readings name pages: the list itself tells which order it has.
    const int32_t linkOffset = owner->IsCompact() ? 0 : 4;
    const bool bigEnds = FreeChainEnds(mFile, big, kTavCdxFreeBig, owner->mEndOfFile, linkOffset);
    const bool littleEnds = FreeChainEnds(mFile, little, kTavCdxFreeLittle, owner->mEndOfFile, linkOffset);
    if (bigEnds != littleEnds) owner->mFreeOrder = littleEnds ? kTavCdxFreeLittle : kTavCdxFreeBig;
  }
  return TavCdxGetFreeLink(word, owner->mEndOfFile, &owner->mFreeOrder);
}

void CTavCdxTag::ConvertFreeList() {
  CTavCdxTag* owner = mOwner;
  const uint32_t head = owner->mFreeHead;
  const int32_t linkOffset = owner->IsCompact() ? 0 : 4;
  const uint32_t limit = owner->mEndOfFile / uint32_t(kTavCdxPageSize);
  // The chain first, read as it stands: its pages and its end.
  uint32_t steps = 0;
  for (uint32_t page = head; page != 0 && page != kTavCdxNoPage;) {
    CheckPage(page);
    if (++steps > limit) Corrupted();
    uint8_t word[4];
    ReadBytes(mFile, int32_t(page) + linkOffset, word);
    page = TavCdxGet32BE(word);
    if (page != 0 && page != kTavCdxNoPage && !TavCdxFreeLinkValid(page, owner->mEndOfFile)) Corrupted();
  }
  uint8_t word[4];
  TavCdxPutFreeLink(word, kTavCdxNoPage);
  Need(mFile->Seek(kTavCdxHdrFreeHead));
  Need(mFile->Write(word, 4));
  for (uint32_t page = head; page != 0 && page != kTavCdxNoPage;) {
    ReadBytes(mFile, int32_t(page) + linkOffset, word);
    const uint32_t next = TavCdxGet32BE(word);
    TavCdxPutFreeLink(word, next);
    Need(mFile->Seek(int32_t(page) + linkOffset));
    Need(mFile->Write(word, 4));
    page = next;
  }
  TavCdxPutFreeLink(word, head);
  Need(mFile->Seek(kTavCdxHdrFreeHead));
  Need(mFile->Write(word, 4));
  owner->mFreeOrder = kTavCdxFreeLittle;
  if (owner->mStatus & kTavCdxShared) {
    ++owner->mCounter;
    WriteWord(mFile, kTavCdxHdrCounter, owner->mCounter);
  }
  // Cached copies of free pages hold their old links.
  ++owner->mEpoch;
}

// --- Validation ----------------------------------------------------------------

void CTavCdxTag::CheckPage(uint32_t page) {
  if (page % uint32_t(kTavCdxPageSize) != 0 || page < uint32_t(kTavCdxPageSize) ||
      page >= mOwner->mEndOfFile || page > kLastPage)
    Corrupted();
}

void CTavCdxTag::Corrupted() {
  TavFoxRaiseDiag(kTavFoxDiagCdx, 1, "Index file corrupted : %s", mOwner->FileName());
  throw TavException{kTavDriverDiag};
}

int CTavCdxTag::RaiseFatal() {
  return TavFoxRaiseDiag(kTavFoxDiagCdx, 5, "Previous fatal error on : %s", mOwner->FileName());
}

// --- Lock, counter, flush, discard ---------------------------------------------

bool CTavCdxTag::CheckCounter() {
  CTavCdxTag* owner = mOwner;
  bool same = true;
  if ((owner->mStatus & kTavCdxShared) && !(owner->mStatus & kTavCdxLocked) && mFile) {
    const bool read = TavTry(
        [&] {
          const uint32_t counter = ReadWord(mFile, kTavCdxHdrCounter);
          if (counter != owner->mCounter) {
            // The file grows only by page writes, and every page write of
            // a shared writer raises the counter: the size needs reading
            // only when the counter moved (an unmoved counter also means
            // the cached pages stand, which no size could tell apart).
            // The end first: it bounds the free-list head's validity.
            same = false;
            owner->mCounter = counter;
            owner->mEndOfFile = PagedSize(mFile);
            owner->mFreeHead = ReadFreeHead();
            ++owner->mEpoch;
          }
          return true;
        },
        [](TavConditionCode code) { return TavThrow(code, 0, nullptr), false; });
    if (!read) return false;
    TakeFileState();
  }
  SyncCache();
  return same;
}

int CTavCdxTag::Lock() {
  CTavCdxTag* owner = mOwner;
  // A refusal that answered 0 would let the caller change the table
  // without its keys: the index would lose rows unnoticed.
  if (owner->mStatus & kTavCdxFatal) return RaiseFatal();
  if (!(owner->mStatus & kTavCdxShared)) {
    if (owner->mChangeDepth == 0 && owner->mFreeOrder == kTavCdxFreeBig && (owner->mStatus & kTavCdxWritable)) {
      const bool converted = TavTry(
          [&] {
            ConvertFreeList();
            return true;
          },
          [&](TavConditionCode code) {
            owner->mStatus |= kTavCdxFatal;
            TavThrow(code, 0, nullptr);
            return false;
          });
      if (!converted) return 0;  // raised with nowhere to go
    }
    if (owner->mChangeDepth++ == 0) {
      owner->mRestoreFreeHead = owner->mFreeHead;
      owner->mRestoreEndOfFile = owner->mEndOfFile;
      owner->mFlushedInChange = false;
      owner->mHeadWritten = false;
    }
    SyncCache();
    return 0;
  }
  if (owner->mStatus & kTavCdxLocked) {
    ++owner->mLockCount;
    ++owner->mChangeDepth;
    SyncCache();
    return 1;
  }
  if (!mFile->Lock(kTavCdxLockOffset, 1)) return 0;  // raised with nowhere to go
  const bool read = TavTry(
      [&] {
        const uint32_t counter = ReadWord(mFile, kTavCdxHdrCounter);
        if (counter != owner->mCounter) {
          owner->mCounter = counter;
          ++owner->mEpoch;
        }
        // The head is read whatever the counter says: a head written by an
        // allocation of another process is not counted. The end first: it
        // bounds the head's validity.
        owner->mEndOfFile = PagedSize(mFile);
        owner->mFreeHead = ReadFreeHead();
        // A list an older version of this driver wrote goes little-endian
        // before this change takes or gives a page.
        if (owner->mFreeOrder == kTavCdxFreeBig && (owner->mStatus & kTavCdxWritable)) ConvertFreeList();
        return true;
      },
      [&](TavConditionCode code) {
        mFile->Unlock(kTavCdxLockOffset, 1);
        owner->mStatus |= kTavCdxFatal;
        TavThrow(code, 0, nullptr);
        return false;
      });
  if (!read) return 0;  // raised with nowhere to go
  TakeFileState();
  owner->mStatus |= kTavCdxLocked;
  ++owner->mLockCount;
  if (owner->mChangeDepth++ == 0) {
    owner->mRestoreFreeHead = owner->mFreeHead;
    owner->mRestoreEndOfFile = owner->mEndOfFile;
    owner->mFlushedInChange = false;
    owner->mHeadWritten = false;
  }
  SyncCache();
  return 1;
}

int CTavCdxTag::Flush() {
  CTavCdxTag* owner = mOwner;
  // Buffers changed but not yet collected are part of the change as well.
  CollectChanged();
  const bool written = TavTry(
      [&] {
        while (mDirtyHead) {
          TavCdxBuffer* b = mDirtyHead;
          WriteCounted(this, b);
          b->mState = kTavCdxClean;
          LinkTail(b);
        }
        // Pages released in the change: their links are written, now the
        // head that leads to them.
        if (owner->mStatus & kTavCdxFreeChanged) WriteFreeHead();
        return true;
      },
      [&](TavConditionCode code) {
        owner->mStatus |= kTavCdxFatal;
        ++owner->mEpoch;
        SyncCache();
        EndChangeLevel(owner);
        ReleaseLockLevel(owner);
        TavThrow(code, 0, nullptr);
        return false;
      });
  if (!written) return 0;
  EndChangeLevel(owner);
  ReleaseLockLevel(owner);
  return 1;
}

int CTavCdxTag::Discard() {
  CTavCdxTag* owner = mOwner;
  // Dirty buffers first, then those changed but not collected: all go to
  // the head of the LRU list, unlabelled.
  while (mDirtyHead) {
    TavCdxBuffer* b = mDirtyHead;
    b->mState = kTavCdxClean;
    b->mPage = kTavCdxNoPage;
    LinkHead(b);
  }
  for (TavCdxBuffer* b = mLruTail; b;) {
    TavCdxBuffer* prev = b->mPrev;
    if (b->mState == kTavCdxChanged) {
      b->mState = kTavCdxClean;
      b->mPage = kTavCdxNoPage;
      LinkHead(b);
    }
    b = prev;
  }
  bool restored = true;
  if (owner->mChangeDepth > 0 && !owner->mFlushedInChange) {
    const bool headMoved = owner->mHeadWritten || owner->mFreeHead != owner->mRestoreFreeHead;
    owner->mFreeHead = owner->mRestoreFreeHead;
    owner->mEndOfFile = owner->mRestoreEndOfFile;
    owner->mStatus &= ~kTavCdxFreeChanged;
    TakeFileState();
    if (headMoved && mFile) {
      restored = TavTry(
          [&] {
            WriteFreeHead();
            return true;
          },
          [&](TavConditionCode code) {
            owner->mStatus |= kTavCdxFatal;
            EndChangeLevel(owner);
            ReleaseLockLevel(owner);
            TavThrow(code, 0, nullptr);
            return false;
          });
      if (!restored) return 0;
      owner->mHeadWritten = false;
    }
  }
  EndChangeLevel(owner);
  ReleaseLockLevel(owner);
  return 1;
}
