// FoxPro driver: the index set of one table. Opens the tags of every index
// file of the table into one chain and adds tags to the structural compound
// file, creating that file when the first tag is made.
#include "drivers/fox/cdxset.h"

#include <cstring>
#include <memory>

#include "drivers/fox/cdx.h"
#include "drivers/fox/diag.h"
#include "drivers/fox/indexexpr.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/file.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"

namespace {

// Tag names are padded to their 10-byte directory field with blanks; the
// blanks at the end are not part of the name.
constexpr uint8_t kTagNamePad = 0x20;

// The key length a tag of `expr` stores in its header: 8 for numeric and
// date keys, else the bytes of an encoded character key.
int32_t TagKeyLength(const CTavFoxIndexExpr& expr) {
  return expr.IsNumericKey() ? 8 : expr.KeyByteSize();
}

// The narrow form of `text` in `set`, TavAlloc'd and NUL-terminated; a
// character the set cannot represent raises 0x2215.
char* NarrowCopy(const CTavUcStr& text, const CTavCharSet* set, int32_t* length) {
  const int32_t n = text.MbLengthStrict(set);
  char* out = static_cast<char*>(TavAlloc(uint32_t(n) + 1));
  text.ToMbStrict(out, n + 1, set);
  out[n] = 0;
  *length = n;
  return out;
}

// Owns a TavAlloc'd block until it is handed over.
struct TavBlockDeleter {
  void operator()(void* p) const noexcept { TavFree(p); }
};
using TavBlockPtr = std::unique_ptr<char, TavBlockDeleter>;

// Fills a tag header page (creation values).
void FillTagHeader(uint8_t* page, uint32_t root, int32_t keyLength, int32_t options,
                   const char* collation, int32_t descending, int32_t exprLength) {
  std::memset(page, 0, kTavCdxPageSize);
  TavCdxPut32(page + kTavCdxHdrRoot, root);
  TavCdxPut32BE(page + kTavCdxHdrFreeHead, kTavCdxNoPage);
  TavCdxPut32BE(page + kTavCdxHdrCounter, 0);
  TavCdxPut16(page + kTavCdxHdrKeyLength, uint32_t(keyLength));
  page[kTavCdxHdrOptions] = uint8_t(options);
  page[kTavCdxHdrSignature] = 1;
  if (collation) {
    const size_t n = strnlen(collation, 8);
    std::memcpy(page + kTavCdxHdrCollation, collation, n);
  }
  TavCdxPut16(page + kTavCdxHdrDescending, uint32_t(descending));
  TavCdxPut16(page + kTavCdxHdrExprLength2, uint32_t(exprLength));
  TavCdxPut16(page + kTavCdxHdrForLength, 1);
  TavCdxPut16(page + kTavCdxHdrExprStart, 0);
  TavCdxPut16(page + kTavCdxHdrExprLength, uint32_t(exprLength));
}

// Fills an empty root leaf with the default widths, or with the single
// entry (key, recNo) when key is given.
void FillRootLeaf(uint8_t* page, int32_t keyLength, uint8_t pad, const uint8_t* key, int32_t length,
                  uint32_t recNo) {
  std::memset(page, 0, kTavCdxPageSize);
  CTavCdxLeafKeys keys;
  keys.Reset(keyLength, pad);
  if (key) keys.Insert(0, key, length, recNo);
  keys.Encode(page, TavCdxDefaultLayout(), 0, keys.Count());
  TavCdxPut16(page + kTavCdxNodeAttributes, kTavCdxAttrRoot | kTavCdxAttrLeaf);
  TavCdxPut32(page + kTavCdxNodeLeft, kTavCdxNoPage);
  TavCdxPut32(page + kTavCdxNodeRight, kTavCdxNoPage);
}

// Makes `tag` a member of `directory`'s file, or undoes it. While a tag is
// a member its destructor releases the directory's reference instead of
// closing the shared file, so both steps change the reference count too.
void Join(CTavCdxTag& tag, CTavCdxTag& directory) {
  tag.mOwner = &directory;
  tag.mFile = directory.mFile;
  tag.mOptions = kTavCdxOptCompound | kTavCdxOptCompact;
  directory.mRefCount += 1;
}
void Leave(CTavCdxTag& tag) {
  if (tag.mOwner != &tag) tag.mOwner->mRefCount -= 1;
  tag.mOwner = &tag;
  tag.mFile = nullptr;
  tag.mOptions = 0;
}

// Undoes a tag creation that failed: the directory's change is dropped and
// the pages written at the end of the file for the new tag are cut off
// again, so the file holds no page that is neither used nor free.
// Every page the creation wrote lies at or beyond the end of file of the
// change's start (the directory's own page changes are still in its dirty
// list), and the free list was not touched, so cutting the file there under
// the change's lock restores it exactly.
void RollBack(CTavCdxTag& directory) {
  CTavCdxTag* owner = directory.mOwner;
  const uint32_t end = owner->mRestoreEndOfFile;
  directory.Discard();
  owner->mEndOfFile = end;
  directory.mEndOfFile = end;
  const int32_t size = owner->mFile->Size();
  if (size > int32_t(end)) owner->mFile->Truncate(int32_t(end));
}

// Deletes a tag that failed before it became part of the chain, without
// touching the file or the directory it was joining.
void DropUnlinked(CTavCdxTag* tag) {
  if (!tag) return;
  Leave(*tag);
  delete tag;
}

}  // namespace

CTavCdxIndexSet::~CTavCdxIndexSet() {
  // A tag's destructor deletes its directory with the directory's last tag;
  // the directory follows its file's tags, so its link is read first. A
  // directory that holds no tag is deleted when the walk reaches it.
  CTavCdxTag* tag = mTags;
  while (tag) {
    CTavCdxTag* next = tag->mNext;
    if (tag->IsDirectory() && tag->mOwner == tag) {
      if (tag->mRefCount <= 0) delete tag;
      tag = next;
      continue;
    }
    if (next && next == tag->mOwner && next != tag && next->mRefCount <= 1) next = next->mNext;
    delete tag;
    tag = next;
  }
  mTags = nullptr;
  if (mPendingPath) {
    delete mPendingPath;
    mPendingPath = nullptr;
    delete mDirectory;
  }
  mDirectory = nullptr;
}

namespace {

// Opens one index file into the front of the set's chain: one attempt.
// Answers the tags it added; on a raise nothing of the attempt is kept.
int32_t OpenFileOnce(const CTavUcStr& path, const CTavFoxColumnList* columns, int32_t openFlags,
                     const CTavCharSet* charSet, CTavCdxTag** chain, CTavCdxTag** opened) {
  std::unique_ptr<CTavCdxTag> tag(new CTavCdxTag);
  tag->Open(path, columns, openFlags, charSet);
  if (!tag->IsDirectory()) {
    tag->mNext = *chain;
    *chain = tag.get();
    *opened = tag.release();
    return 1;
  }
  // The directory is read under the shared side of the file's lock, so no
  // writer's multi-page change is seen half done.
  CTavFile* file = tag->mFile;
  const bool shared = (tag->mStatus & kTavCdxShared) != 0;
  if (shared) file->LockShared(kTavCdxLockOffset, 1);
  CTavCdxTag* head = *chain;
  int32_t count = 0;
  TavTry(
      [&] {
        if (shared) tag->CheckCounter();
        count = tag->OpenTags(columns, &head);
        return 0;
      },
      [&](TavConditionCode code) {
        if (shared) file->Unlock(kTavCdxLockOffset, 1);
        // Tags made before the failure hold references to the directory:
        // delete them first, detached from it.
        for (CTavCdxTag* t = head; t && t != *chain && t != tag.get();) {
          CTavCdxTag* next = t->mNext;
          if (t->mOwner == tag.get()) DropUnlinked(t);
          t = next;
        }
        return TavThrow(code, 0, nullptr);
      });
  if (shared) file->Unlock(kTavCdxLockOffset, 1);
  // A directory without tags stands in the chain itself, so that tags made
  // later are linked before it and the set deletes it.
  if (count == 0) {
    tag->mNext = *chain;
    head = tag.get();
  }
  *chain = head;
  *opened = tag.release();
  return count;
}

// Opens one index file into the front of the set's chain, starting again
// while another writer disturbs the reading; answers the directory or tag
// that the file's first header became.
CTavCdxTag* OpenFile(CTavCdxIndexSet& set, const CTavUcStr& path, const CTavFoxColumnList* columns,
                     int32_t openFlags) {
  for (int32_t attempt = 0; attempt < kTavCdxAttempts; ++attempt) {
    CTavCdxTag* opened = TavTry(
        [&] {
          CTavCdxTag* result = nullptr;
          const int32_t count = OpenFileOnce(path, columns, openFlags, set.mCharSet, &set.mTags, &result);
          set.mTagCount += result->IsDirectory() ? count : 1;
          return result;
        },
        [&](TavConditionCode code) -> CTavCdxTag* {
          // The attempt's tags and pages are gone with it: start again.
          if (code == kTavCdxStale) return nullptr;
          TavThrow(code, 0, nullptr);
          return nullptr;
        });
    if (opened) return opened;
  }
  TavBlockPtr name;
  int32_t length = 0;
  TavTry(
      [&] {
        name.reset(NarrowCopy(path, nullptr, &length));
        return 0;
      },
      [](TavConditionCode) { return 0; });
  TavFoxRaiseDiag(kTavFoxDiagCdx, 3, "Index file busy : %s", name ? name.get() : "");
  return nullptr;
}

}  // namespace

int CTavCdxIndexSet::OpenAll(const CTavUcStr* const* paths, const CTavFoxColumnList* columns,
                             int32_t openFlags, const CTavCharSet* charSet,
                             const CTavUcStr& collation) {
  mCharSet = charSet;
  mCollation = collation;
  if (!paths) return 1;
  for (int32_t i = 0; paths[i]; ++i) {
    const CTavUcStr& path = *paths[i];
    if (i == 0 && !TavFileExists(path)) {
      std::unique_ptr<CTavCdxTag> directory(new CTavCdxTag);
      directory->mOpenFlags = openFlags;
      directory->mCharSet = charSet;
      std::unique_ptr<CTavUcStr> pending(new CTavUcStr(path));
      mDirectory = directory.release();
      mPendingPath = pending.release();
      continue;
    }
    CTavCdxTag* opened = OpenFile(*this, path, columns, openFlags);
    if (!opened) return 0;
    if (i == 0) mDirectory = opened;
  }
  return 1;
}

CTavCdxTag* CTavCdxIndexSet::GetTag(int32_t i) const {
  if (i < 0 || i >= mTagCount) return nullptr;
  int32_t n = 0;
  for (CTavCdxTag* tag = mTags; tag; tag = tag->mNext) {
    if (tag->IsDirectory()) continue;
    if (n == i) return tag;
    ++n;
  }
  return nullptr;
}

int CTavCdxIndexSet::CreateTag(const CTavUcStr& name, const CTavFoxColumnList* columns,
                               const CTavUcStr& expression, int32_t unique, int32_t descending,
                               int32_t openFlags, CTavRowList& rows) {
  // The name: 1 to 10 characters, upper case, in the table's set; its
  // trailing blanks are not part of it.
  if (name.Length() < 1 || name.Length() > kTavCdxTagNameLength)
    return TavFoxRaiseDiag(kTavFoxDiagCdx, 7, "Invalid tag name length");
  CTavUcStr upper(&name);
  upper.MakeUpper();
  int32_t nameLength = 0;
  TavBlockPtr nameBytes(NarrowCopy(upper, mCharSet, &nameLength));
  while (nameLength > 0 && uint8_t(nameBytes.get()[nameLength - 1]) == kTagNamePad) --nameLength;
  // A name whose bytes do not fit the field is refused rather than cut.
  if (nameLength < 1 || nameLength > kTavCdxTagNameLength)
    return TavFoxRaiseDiag(kTavFoxDiagCdx, 7, "Invalid tag name length");
  nameBytes.get()[nameLength] = 0;
  uint8_t padded[kTavCdxTagNameLength];
  std::memset(padded, kTagNamePad, sizeof padded);
  std::memcpy(padded, nameBytes.get(), size_t(nameLength));

  if (!mDirectory) {
    // No structural file was named: there is nowhere to put a tag.
    return TavFoxRaiseDiag(kTavFoxDiagCdx, 6, "Index file not found : %s", "");
  }
  if (mPendingPath && TavFileExists(*mPendingPath)) {
    // Another program made the structural file since the set was opened:
    // use it rather than replace it.
    CTavCdxTag* opened = OpenFile(*this, *mPendingPath, columns, mDirectory->mOpenFlags);
    if (!opened) return 0;
    delete mDirectory;
    mDirectory = opened;
    delete mPendingPath;
    mPendingPath = nullptr;
  }
  CTavCdxTag* directory = mDirectory;
  if (directory->mOwner->mStatus & kTavCdxFatal) return directory->RaiseFatal();
  if (!mPendingPath && !directory->IsDirectory())
    return TavFoxRaiseDiag(kTavFoxDiagCdx, 1, "Index file corrupted : %s", directory->FileName());

  CTavCdxTag* tag = nullptr;  // the new tag until it is in the chain
  bool linked = false;
  bool locked = false;
  // Set once the file is changed: refusals before that (a bad expression,
  // a name taken, the 33rd tag) leave the file's tags usable.
  bool changing = false;
  return TavTry(
      [&] {
        std::unique_ptr<CTavFoxIndexExpr> expr(new CTavFoxIndexExpr);
        tag = new CTavCdxTag;
        expr->Compile(expression, columns, openFlags, mCharSet, mCollation);
        tag->mPadByte = expr->KeyPadByte();
        const int32_t keyLength = TagKeyLength(*expr);
        int32_t exprLength = 0;
        TavBlockPtr exprBytes(NarrowCopy(expression, mCharSet, &exprLength));
        if (exprLength >= kTavCdxPageSize) TavFoxRaiseDiag(kTavFoxDiagExpr, 4, "Index expression is too long");
        int32_t collationLength = 0;
        TavBlockPtr collationBytes(NarrowCopy(mCollation, mCharSet, &collationLength));
        // The header keeps 8 bytes of the name: a longer one would be read
        // back as another collation, with keys in another order.
        if (collationLength > 8) TavRaise(kTavErrBadArguments);

        if (!mPendingPath) {
          // The change runs under the file's lock in shared mode, so the end
          // of file the new pages go to is the file's own.
          directory->Lock();
          locked = true;
          const TavCdxFound found = directory->Descend(padded, kTavCdxTagNameLength, 0);
          directory->ReleasePath();
          if (found.mCmp == 0)
            TavFoxRaiseDiag(kTavFoxDiagCdx, 9, "Tag name already exists : %s", nameBytes.get());
          TavCdxBuffer* root = directory->FetchPage(directory->mRoot);
          const uint32_t attributes = TavCdxGet16(root->mData + kTavCdxNodeAttributes);
          const int32_t count = int32_t(TavCdxGet16(root->mData + kTavCdxNodeCount));
          if (attributes != uint32_t(kTavCdxAttrRoot | kTavCdxAttrLeaf) || count >= kTavCdxMaxTags)
            TavFoxRaiseDiag(kTavFoxDiagCdx, 8, "Too many tags");
          const uint32_t header = directory->mOwner->mEndOfFile;
          changing = true;
          directory->InsertKey(padded, nameLength, header);
          directory->CollectChanged();
          // The entry names the page where the header goes: the insert may
          // not have taken that page for itself.
          if (directory->mOwner->mEndOfFile != header) TavFoxRaiseDiag(kTavFoxDiagCdx, 8, "Too many tags");
        } else {
          // The structural file is made now, with the directory holding the
          // new name, and used exclusively until it is opened again.
          int32_t pathLength = 0;
          TavBlockPtr pathBytes(NarrowCopy(*mPendingPath, nullptr, &pathLength));
          std::unique_ptr<CTavFile> file(new CTavFile);
          changing = true;
          file->Open(*mPendingPath, kTavFileReadWrite | kTavFileCreate | kTavFileExclusive);
          directory->mFile = file.release();
          directory->mFileName = pathBytes.release();
          directory->mFileNameLength = pathLength;
          delete mPendingPath;
          mPendingPath = nullptr;
          directory->mOwner = directory;
          directory->mOptions = kTavCdxOptDirectory | kTavCdxOptCompound | kTavCdxOptCompact;
          directory->mRoot = 2 * kTavCdxPageSize;
          directory->mKeyLength = kTavCdxTagNameLength;
          directory->mPadByte = kTagNamePad;
          directory->mFreeHead = kTavCdxNoPage;
          directory->mCounter = 0;
          directory->mEndOfFile = 0;
          directory->mOpenFlags = openFlags;
          directory->mCharSet = mCharSet;
          directory->mStatus = 0;
          directory->mNext = mTags;
          mTags = directory;
          uint8_t page[kTavCdxPageSize];
          FillTagHeader(page, directory->mRoot, kTavCdxTagNameLength,
                        kTavCdxOptDirectory | kTavCdxOptCompound | kTavCdxOptCompact, nullptr, 0, 1);
          directory->WritePage(page, 0);
          std::memset(page, 0, sizeof page);
          directory->WritePage(page, kTavCdxPageSize);
          // The name goes in through the change like any later one, so that
          // a failed build leaves an empty directory, not a dangling name.
          FillRootLeaf(page, kTavCdxTagNameLength, kTagNamePad, nullptr, 0, 0);
          directory->WritePage(page, 2 * kTavCdxPageSize);
          directory->mEndOfFile = 3 * kTavCdxPageSize;
          directory->mFreeHead = kTavCdxNoPage;
          directory->Lock();
          locked = true;
          directory->InsertKey(padded, nameLength, directory->mEndOfFile);
          directory->CollectChanged();
        }

        // The tag's three pages at the end of the file: header, expression,
        // empty root leaf, written at once and kept in its cache.
        CTavCdxTag* owner = directory->mOwner;
        Join(*tag, *directory);
        tag->mOptions |= unique ? kTavCdxOptUnique : 0;
        tag->mStatus = kTavCdxResetDone;
        tag->mKeyLength = keyLength;
        tag->mCollation = mCollation;
        tag->mOpenFlags = openFlags;
        tag->mCharSet = mCharSet;
        const uint32_t header = owner->mEndOfFile;
        tag->mRoot = header + 2 * kTavCdxPageSize;
        TavCdxBuffer* buffer = tag->NewBuffer(header);
        FillTagHeader(buffer->mData, tag->mRoot, keyLength, tag->mOptions, collationBytes.get(),
                      descending, exprLength);
        tag->WritePage(buffer->mData, header);
        tag->LinkTail(buffer);
        buffer = tag->NewBuffer(header + kTavCdxPageSize);
        std::memset(buffer->mData, 0, kTavCdxPageSize);
        std::memcpy(buffer->mData, exprBytes.get(), size_t(exprLength));
        tag->WritePage(buffer->mData, header + kTavCdxPageSize);
        tag->LinkTail(buffer);
        buffer = tag->NewBuffer(tag->mRoot);
        FillRootLeaf(buffer->mData, keyLength, tag->mPadByte, nullptr, 0, 0);
        tag->WritePage(buffer->mData, tag->mRoot);
        tag->LinkTail(buffer);
        owner->mEndOfFile = header + 3 * kTavCdxPageSize;
        tag->mEndOfFile = owner->mEndOfFile;
        tag->mFreeHead = owner->mFreeHead;
        tag->mCounter = owner->mCounter;
        tag->mKeyExpr = expr.release();
        tag->mOrdinal = directory->mRefCount;

        // Into the chain directly before its directory.
        CTavCdxTag** link = &mTags;
        while (*link && *link != directory) link = &(*link)->mNext;
        tag->mNext = *link;
        *link = tag;
        linked = true;
        mTagCount += 1;

        const int built = tag->Build(rows);
        // The directory's new entry is written last: a failure before it
        // leaves the directory as it was, with unused pages at the end.
        if (!built) {
          locked = false;
          RollBack(*directory);
          owner->mStatus |= kTavCdxFatal;
          return 0;
        }
        locked = false;  // Flush releases the level even when it fails
        directory->Flush();
        return 1;
      },
      [&](TavConditionCode code) {
        if (locked) {
          TavTry([&] { RollBack(*directory); return 0; }, [](TavConditionCode) { return 0; });
        }
        if (changing) directory->mOwner->mStatus |= kTavCdxFatal;
        if (tag) {
          if (linked) {
            CTavCdxTag** link = &mTags;
            while (*link && *link != tag) link = &(*link)->mNext;
            if (*link) *link = tag->mNext;
            mTagCount -= 1;
          }
          DropUnlinked(tag);
        }
        return TavThrow(code, 0, nullptr);
      });
}
