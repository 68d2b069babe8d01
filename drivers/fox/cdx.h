// FoxPro driver: compound index (.cdx) files. One CTavCdxTag is one index of
// a file (or the file's tag directory): its B-tree of 512-byte pages, its
// own cache of page buffers, and, in the file's owner, the state the tags of
// one file share (the open file, the free-page list, the change counter, the
// lock). The page codec and the cache live in cdxpage.cpp and cdxcache.cpp,
// the B-tree in cdxtree.cpp (compact nodes) and cdxplain.cpp (uncompressed
// nodes), the operations a table uses in cdxtag.cpp.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/foundation/object.h"
#include "tav/foundation/ucstr.h"

class CTavFile;
class CTavFoxColumnList;
class CTavFoxIndexExpr;
class CTavFoxRecNoList;
class CTavRowList;
class CTavValue;
struct CTavCharSet;

// --- File format ---------------------------------------------------------------

inline constexpr int32_t kTavCdxPageSize = 512;
inline constexpr uint32_t kTavCdxNoPage = 0xFFFFFFFFu;  // "no page" in links and fields
inline constexpr int32_t kTavCdxLeafArea = 488;         // key and entry bytes of a compact leaf
inline constexpr int32_t kTavCdxNodeArea = 500;         // entry bytes of an interior or uncompressed node
inline constexpr int32_t kTavCdxMaxTags = 32;           // tags a directory takes
inline constexpr int32_t kTavCdxTagNameLength = 10;     // directory key length
inline constexpr int32_t kTavCdxMaxKeyLength = 240;     // largest key length accepted from a file

// Header page offsets.
inline constexpr int32_t kTavCdxHdrRoot = 0;         // 4, little-endian
inline constexpr int32_t kTavCdxHdrFreeHead = 4;     // 4, little-endian (older files of ours: big)
inline constexpr int32_t kTavCdxHdrCounter = 8;      // 4, big-endian
inline constexpr int32_t kTavCdxHdrKeyLength = 12;   // 2
inline constexpr int32_t kTavCdxHdrOptions = 14;     // 1
inline constexpr int32_t kTavCdxHdrSignature = 15;   // 1
inline constexpr int32_t kTavCdxHdrPlainExpr = 16;   // uncompressed tags: NUL-terminated expression
inline constexpr int32_t kTavCdxHdrCollation = 494;  // 8, NUL-padded
inline constexpr int32_t kTavCdxHdrDescending = 502; // 2
inline constexpr int32_t kTavCdxHdrExprLength2 = 504;
inline constexpr int32_t kTavCdxHdrForLength = 506;
inline constexpr int32_t kTavCdxHdrExprStart = 508;
inline constexpr int32_t kTavCdxHdrExprLength = 510;

// Options byte.
inline constexpr int32_t kTavCdxOptUnique = 1;
inline constexpr int32_t kTavCdxOptCompact = 32;
inline constexpr int32_t kTavCdxOptCompound = 64;
inline constexpr int32_t kTavCdxOptDirectory = 128;

// Node header: attributes (2), key count (2), left (4), right (4).
inline constexpr int32_t kTavCdxNodeAttributes = 0;
inline constexpr int32_t kTavCdxNodeCount = 2;
inline constexpr int32_t kTavCdxNodeLeft = 4;
inline constexpr int32_t kTavCdxNodeRight = 8;
inline constexpr int32_t kTavCdxNodeEntries = 12;  // interior and uncompressed entries
inline constexpr int32_t kTavCdxAttrRoot = 1;
inline constexpr int32_t kTavCdxAttrLeaf = 2;

// Compact leaf header (after the node header).
inline constexpr int32_t kTavCdxLeafFree = 12;        // 2
inline constexpr int32_t kTavCdxLeafRecMask = 14;     // 4
inline constexpr int32_t kTavCdxLeafDupMask = 18;     // 1
inline constexpr int32_t kTavCdxLeafTrailMask = 19;   // 1
inline constexpr int32_t kTavCdxLeafRecBits = 20;     // 1
inline constexpr int32_t kTavCdxLeafDupBits = 21;     // 1
inline constexpr int32_t kTavCdxLeafTrailBits = 22;   // 1
inline constexpr int32_t kTavCdxLeafEntryBytes = 23;  // 1
inline constexpr int32_t kTavCdxLeafEntries = 24;

// Byte order of the format's fields.
uint32_t TavCdxGet16(const uint8_t* p);    // little-endian
uint32_t TavCdxGet32(const uint8_t* p);    // little-endian
uint32_t TavCdxGet32BE(const uint8_t* p);  // big-endian
void TavCdxPut16(uint8_t* p, uint32_t v);
void TavCdxPut32(uint8_t* p, uint32_t v);
void TavCdxPut32BE(uint8_t* p, uint32_t v);

// Byte order of the free-page list (the head at header offset 4 and the
// link in each free page). The other engines read and write it
// little-endian, and so does this driver; files written by its older
// versions hold it big-endian. A file's order is learnt from what it
// holds; a file whose list tells nothing (empty, or both readings valid)
// keeps the order known so far, little-endian by default. A big-endian
// list is rewritten little-endian by the first change that locks the
// file (CTavCdxTag::ConvertFreeList).
inline constexpr int32_t kTavCdxFreeUnknown = 0;
inline constexpr int32_t kTavCdxFreeBig = 1;
inline constexpr int32_t kTavCdxFreeLittle = 2;
// Whether `link` may stand in a free-list field of a file whose pages end
// at `endOfFile`: 0 or -1 (the list's end), or a whole page inside the
// file past its first.
bool TavCdxFreeLinkValid(uint32_t link, uint32_t endOfFile);
// The free-list link stored in `word`: the reading in which it is a valid
// link; when both readings are valid, the one of *order (little-endian
// unless big-endian was learnt); when neither is, the little-endian one
// (the caller finds it out of range). *order is set when only one reading
// is valid and the two differ.
uint32_t TavCdxGetFreeLink(const uint8_t* word, uint32_t endOfFile, int32_t* order);
// Writes a free-list link, little-endian.
void TavCdxPutFreeLink(uint8_t* word, uint32_t link);

// The 8-byte key of a numeric or date value: for v >= 0 (and -0.0) its IEEE
// bits most significant byte first with the top bit set; for v < 0 the
// complement of its bits. Byte order then follows numeric order.
void TavCdxNumericKey(double value, uint8_t out[8]);
// The inverse of TavCdxNumericKey.
double TavCdxNumericValue(const uint8_t key[8]);

// Bit widths of a compact leaf.
struct TavCdxLeafLayout {
  uint32_t mRecMask = 0xFFFF;
  int32_t mRecBits = 16;
  int32_t mDupBits = 4;
  int32_t mTrailBits = 4;
  int32_t mEntryBytes = 3;
};
// bits(x): position of the highest set bit plus one (0 for 0).
int32_t TavCdxBits(uint32_t x);
// The widths of an empty leaf of a new file or tag: R 16, D 4, T 4, 3 bytes.
TavCdxLeafLayout TavCdxDefaultLayout();
// The widths of a bulk-built leaf for `keyCount` keys of `keyLength` bytes:
// D = T = bits(keyLength), R = b + 8 - ((b + D + T) mod 8) with b =
// bits(keyCount) (bits(2048) for none); R is raised so that an entry is
// at least 3 bytes, and capped at 32.
TavCdxLeafLayout TavCdxBulkLayout(uint32_t keyCount, int32_t keyLength);
// The widths after widening `from` for a record number needing `recBits`
// bits (the same rule as the bulk layout, with b = recBits).
TavCdxLeafLayout TavCdxWidenedLayout(const TavCdxLeafLayout& from, int32_t recBits);
// Reads the layout fields of a compact leaf page; answers 0 (nothing
// raised) when they are inconsistent: entry bytes not (R + D + T) / 8, not
// 3..8 bytes, masks not 2^bits - 1, R above 32, D or T above 8, or entries
// wider than 4 bytes with R <= 16.
int TavCdxReadLayout(const uint8_t* page, TavCdxLeafLayout* out);
void TavCdxWriteLayout(uint8_t* page, const TavCdxLeafLayout& layout);

// One decoded entry of a compact leaf.
struct TavCdxLeafEntry {
  uint32_t mRecNo = 0;
  int32_t mDup = 0;
  int32_t mTrail = 0;
};
// Entry i of a compact leaf page (bytes per entry > 4 read through the two
// overlapping words, as the format has it).
TavCdxLeafEntry TavCdxGetEntry(const uint8_t* page, const TavCdxLeafLayout& layout, int32_t i);
// Writes entry i; only the entry's own bytes change.
void TavCdxPutEntry(uint8_t* page, const TavCdxLeafLayout& layout, int32_t i,
                    const TavCdxLeafEntry& entry);

// A compact leaf unpacked: every entry with its full key, padded to the key
// length. Used by the B-tree to change a leaf (decode, change the list,
// encode) and by Build, the walks and the checks.
class CTavCdxLeafKeys {
 public:
  CTavCdxLeafKeys() = default;
  ~CTavCdxLeafKeys();
  CTavCdxLeafKeys(const CTavCdxLeafKeys&) = delete;
  CTavCdxLeafKeys& operator=(const CTavCdxLeafKeys&) = delete;

  // Decodes a compact leaf page. Validates everything it reads: the layout,
  // the count against the area, dup + trail <= keyLength, dup 0 for entry 0,
  // the stored bytes inside the page and above the entry array, the free
  // count equal to what the entries use. A dup count may reach into the
  // previous key's trailing pad bytes (they are part of its full key);
  // Encode never writes one that does, so that readers rebuilding keys
  // from stored bytes alone stay inside them. Answers 1, or 0 when the page is damaged (nothing
  // raised: the caller reports the damage with its file name).
  int Decode(const uint8_t* page, int32_t keyLength, uint8_t padByte);
  // The lazy form of Decode for readers that stop early: Begin checks the
  // layout and the count and keeps a copy of the page, with no entry
  // decoded yet; Through(i) decodes entries up to i (each checked as
  // Decode checks it, the free count once the last is decoded). Both
  // answer 0 when the page is damaged. Count() is the entries decoded so
  // far, Total() those of the page.
  int Begin(const uint8_t* page, int32_t keyLength, uint8_t padByte);
  int Through(int32_t i) { return i < mCount ? 1 : DecodeThrough(i); }
  int32_t Total() const { return mTotal; }
  // Bytes of the leaf area (entries plus stored key bytes) that the keys
  // take under `layout`, each entry compressed against its predecessor.
  int32_t EncodedSize(const TavCdxLeafLayout& layout, int32_t first, int32_t count) const;
  // Writes keys first .. first + count - 1 into `page` as a compact leaf
  // with `layout`: entry area, stored bytes from the page end down, the free
  // count, the layout fields and the key count; the node header's
  // attributes and links are left as they are. Answers 0 (page untouched)
  // when they do not fit.
  int Encode(uint8_t* page, const TavCdxLeafLayout& layout, int32_t first, int32_t count) const;

  int32_t Count() const { return mCount; }
  int32_t KeyLength() const { return mKeyLength; }
  uint8_t PadByte() const { return mPadByte; }
  const uint8_t* Key(int32_t i) const { return mKeys + size_t(i) * size_t(mKeyLength); }
  uint32_t RecNo(int32_t i) const { return mRecNos[i]; }
  // Significant length of key i: the key length less its trailing pad bytes.
  int32_t Significant(int32_t i) const;

  // Starts an empty list for keys of `keyLength` bytes padded with `padByte`.
  void Reset(int32_t keyLength, uint8_t padByte);
  // Inserts at position i (0 .. count) `length` key bytes, padded, with
  // record number `recNo`. Raises 0xA008 when memory runs out.
  void Insert(int32_t i, const uint8_t* key, int32_t length, uint32_t recNo);
  void Remove(int32_t i);

 private:
  void Reserve(int32_t count);
  int DecodeThrough(int32_t i);
  int FreeCountSound() const;
  int32_t mKeyLength = 0;
  uint8_t mPadByte = 0x20;
  int32_t mCount = 0;
  // Lazy decoding: the page's entries, where the next one's stored bytes
  // end, and its layout.
  int32_t mTotal = 0;
  int32_t mEnd = 0;
  TavCdxLeafLayout mLayout;
  uint8_t mPage[kTavCdxPageSize] = {};
  int32_t mCapacity = 0;
  uint8_t* mKeys = nullptr;    // mCapacity keys of mKeyLength bytes (TavAlloc)
  uint32_t* mRecNos = nullptr; // mCapacity record numbers (TavAlloc)
};

// --- Cache and file state ------------------------------------------------------

inline constexpr int32_t kTavCdxBufferCount = 128;

// Buffer states.
inline constexpr int32_t kTavCdxClean = 0;    // in the LRU list
inline constexpr int32_t kTavCdxDirty = 1;    // in the dirty list
inline constexpr int32_t kTavCdxChanged = 2;  // changed, still in the LRU list

// Owner status flags.
inline constexpr int32_t kTavCdxShared = 1;       // opened with the table's LOCK option
inline constexpr int32_t kTavCdxLocked = 2;       // the file's lock byte is held
inline constexpr int32_t kTavCdxFreeChanged = 4;  // a page was released since the head was written
inline constexpr int32_t kTavCdxResetDone = 8;
inline constexpr int32_t kTavCdxFatal = 16;
// A seek runs without the lock on cached pages (kTavCdxCacheOnly); the
// first page it must read takes the shared side of the lock for the rest
// of the seek (kTavCdxReadLocked), which the seek gives back.
inline constexpr int32_t kTavCdxCacheOnly = 32;
inline constexpr int32_t kTavCdxReadLocked = 64;
// The file is open for writing (a change may rewrite its free list).
inline constexpr int32_t kTavCdxWritable = 128;

// Open flag of the table: its LOCK option is on (shared mode).
inline constexpr int32_t kTavCdxOpenShared = 16;

// The lock byte of an index file.
inline constexpr int32_t kTavCdxLockOffset = 0x7FFFFFFE;

// Raised when the index changed under an unlocked reader: seeks and opens
// catch it and start again.
inline constexpr TavConditionCode kTavCdxStale = 0xFFFFFFFFu;

// Attempts of a seek or an open disturbed by other writers.
inline constexpr int32_t kTavCdxAttempts = 100;

// Deepest tree accepted from a file (a child link can form a cycle).
inline constexpr int32_t kTavCdxMaxDepth = 32;

// One page buffer of a tag's cache.
struct TavCdxBuffer {
  TavCdxBuffer* mNext = nullptr;  // towards more recently used (LRU) / higher pages (dirty)
  TavCdxBuffer* mPrev = nullptr;
  uint8_t* mData = nullptr;       // 512 bytes (TavAlloc), allocated on first use
  uint32_t mPage = kTavCdxNoPage;
  int32_t mState = kTavCdxClean;
  int32_t mPos = 0;               // entry chosen in this node on the current path
  int32_t mCmp = 0;               // search result there (1, 0, -1, -2)
  int32_t mPin = 0;               // > 0 while an operation's path holds it: never reused
  int32_t mList = 0;              // list it is in: 0 none (unlinked), 1 LRU, 2 dirty
};

// The search path of the last Descend: root first, leaf last.
struct TavCdxPathStep {
  TavCdxBuffer* mBuffer = nullptr;
  int32_t mPos = 0;
  int32_t mCmp = 0;
};

// The result of Descend.
struct TavCdxFound {
  int32_t mCmp = -2;       // 1 every key below, 0 equal, -1 first above, -2 empty leaf
  int32_t mPos = 0;        // entry position in the leaf
  uint32_t mRecNo = 0;     // record number of the entry at the position (0 for an empty leaf)
  uint32_t mLeaf = kTavCdxNoPage;
};

// --- The tag -------------------------------------------------------------------

// Keys are ordered by their bytes padded to the key length with the tag's
// pad byte (unsigned), then by record number: equal keys stand in
// record-number order, in inserts as in bulk builds, and an interior entry
// holds the highest (key, record number) of its child. A search key of
// length n < key length compares with the first n bytes of each key.
//
// Damage found in a page gives (2, 1) "Index file corrupted : %s" and
// 0xCF00. Failures are raised; an operation that raises answers 0 to a
// caller without a TRY level. A tag is used by one thread at a time.
class CTavCdxTag : public CTavObject {
 public:
  CTavCdxTag();
  // Frees the cache; a member of a compound file releases its owner with
  // its last tag; a directory or stand-alone index closes its file.
  ~CTavCdxTag() override;
  CTavCdxTag(const CTavCdxTag&) = delete;
  CTavCdxTag& operator=(const CTavCdxTag&) = delete;

  // ---- Tag operations (cdxtag.cpp) ----
  // Opens the index file at `path` (missing: (2, 6) "Index file not found :
  // %s") shared, read-write when writable, and reads its first header as
  // this tag; compiles the key expression unless it is a directory. The
  // header's key length must equal the expression's (else damaged). Open
  // flag 16 sets shared mode. Answers 1; a failure leaves the tag closed.
  int Open(const CTavUcStr& path, const CTavFoxColumnList* columns, int32_t openFlags,
           const CTavCharSet* charSet);
  // For an opened directory: creates a tag per directory entry, chains them
  // in directory order in front of *chain (the directory last, its mNext
  // the old *chain) and answers how many were made. A directory that is not
  // a single root leaf: (2, 8) "Too many tags".
  int32_t OpenTags(const CTavFoxColumnList* columns, CTavCdxTag** chain);
  // The key of `values` (count -1: all key columns; else the first count):
  // mode 0 the key, mode 1 the successor key (the smallest key above every
  // key that begins with it; length 0 when none exists: an open upper end).
  // Answers the key's length; numeric keys have mKeyLength bytes.
  int32_t MakeKey(CTavValue* const* values, int32_t count, int32_t mode, uint8_t* key);
  // Inserts the key of record index i (0-based). After a fatal error of
  // the file (2, 5) "Previous fatal error on : %s" is raised, nothing done.
  // A unique tag that holds the key raises 0x2300.
  int AddRecord(CTavValue* const* values, uint32_t index);
  // Removes the entry of record index i under the key of `values` when the
  // tag holds it: 1 removed, 0 none there (or after a fatal error).
  int DropRecord(CTavValue* const* values, uint32_t index);
  // Moves record index i from its old key to its new one; an unchanged key
  // leaves the index untouched. After a fatal error: (2, 5), as AddRecord.
  int UpdateRecord(CTavValue* const* oldValues, CTavValue* const* newValues, uint32_t index);
  // Collects into `list` (emptied first) the record indexes of the range
  // (modes 0 equal, 1 (low, high), 2 (low, high], 3 [low, high),
  // 4 [low, high]) over the first `count` key columns (-1 all). Answers 1
  // when any was found. After 100 disturbed attempts: (2, 3) "Index file
  // busy : %s". After a fatal error: (2, 5), as AddRecord.
  int Seek(CTavValue* const* low, CTavValue* const* high, int32_t count, int32_t mode,
           CTavFoxRecNoList* list);
  // Seek's scan in shared mode over the cached pages, taking the lock only
  // for a page it must read (see cdxtag.cpp): 1 scanned; else nothing is
  // collected: 0 the counter had moved and no page was read, -1 it had
  // moved by the first page read.
  int SeekCached(const uint8_t* low, int32_t lowLength, const uint8_t* high, int32_t highLength, int* found);
  int IsUnique() const { return (mOptions & kTavCdxOptUnique) ? 1 : 0; }
  int32_t KeyColumnCount() const;
  int KeyColumn(int32_t i, int32_t* column, int32_t* length, int32_t* orderFlag) const;
  // The key expression; after a fatal error (2, 5) "Previous fatal error on : %s".
  CTavFoxIndexExpr* GetKeyExpr();
  const CTavUcStr& GetCollation() const { return mCollation; }
  // Empties the tag (the first tag of a compound file resets the whole
  // file to its creation layout) before a Rebuild.
  int Reset();
  // Fills a reset tag from `rows` (column 0 the key: CTavBit of the key's
  // significant bytes, or a double; column 1 the record number, 1-based;
  // sorted on (key, record number)). Answers 1, or 0 without work.
  int Rebuild(CTavRowList& rows);
  // The bulk build into the tag's empty root leaf (compact tags).
  int Build(CTavRowList& rows);
  // The bulk build of an uncompressed tag (cdxplain.cpp).
  int BuildPlain(CTavRowList& rows);
  // Puts every page from the owner's end of file to the end of the file on
  // the free list (each page's link, at offset 0, or 4 when uncompressed,
  // naming the page above it, the last -1), writes the head at file offset
  // 4 at once and makes the file's size the end of file, so that no page is
  // both free and handed out from the end. Answers the head, or -1 (nothing
  // changed) when the file does not extend past the end of file.
  uint32_t FreeTail();

  // ---- Cache and lock (cdxcache.cpp) ----
  // Takes one level of the file's lock (shared mode only: 0 and nothing
  // taken in exclusive mode; after a fatal error (2, 5), as AddRecord: a
  // silent 0 would let the table change without its keys). The first level reads
  // the counter, the free-list head and the file size; a changed counter
  // invalidates every tag's cache of the file. Every call, in either mode,
  // marks the start of a change that Discard can undo.
  int Lock();
  // Collects buffers still in state 2, writes the dirty pages in ascending
  // order (shared mode: the counter raised and written per page), then the
  // free-list head when pages were released, and releases one lock level.
  // A failed write marks the file fatal, drops every tag's cache, releases
  // the level and raises.
  int Flush();
  // Drops every changed buffer (dirty and state 2), restores the free-list
  // head (on disk too) and the end of file read when the change began,
  // unless pages of the file were flushed since; releases one lock level.
  int Discard();
  // Whether the change under way has altered a page of this tag yet.
  bool Changed() const;
  // Drops every cached page of this tag: every buffer clean, page -1, in
  // the LRU list. Pins and the path stay (their holders release them; a
  // pinned buffer is not reused meanwhile). The lock count is not touched.
  void Invalidate();
  // Reads the file's change counter (unlocked readers in shared mode); when
  // it changed, every tag of the file drops its cache and the free-list
  // head and the file's size are read again. Then drops this tag's cache
  // when another tag of the file saw a change first. Answers whether the
  // counter was what the cache had (always true outside shared mode).
  bool CheckCounter();
  // Drops this tag's cache when the owner's cache epoch moved on. Called by
  // FindBuffer (so by FetchPage, MovePage and AllocPage), Lock and
  // CheckCounter: a tag learns of another tag's discovery at its next page
  // lookup. The epoch moves only at an operation's start (Lock, CheckCounter)
  // or together with the stale raise, never under a held lock, so no
  // changed buffer is lost by it.
  void SyncCache();
  // This tag's copies of the file-wide end of file and free-list head
  // become what the owner holds now.
  void TakeFileState() {
    mEndOfFile = mOwner->mEndOfFile;
    mFreeHead = mOwner->mFreeHead;
  }
  TavCdxBuffer* FetchPage(uint32_t page);
  TavCdxBuffer* NewBuffer(uint32_t page);
  void ReadPage(uint8_t* block, uint32_t page);
  void WritePage(const uint8_t* block, uint32_t page);
  TavCdxBuffer* FindBuffer(uint32_t page);
  void MovePage(TavCdxBuffer* buffer, uint32_t page);
  void MarkDirty(TavCdxBuffer* buffer);
  void CollectChanged();
  TavCdxBuffer* AllocPage();
  // Puts `page` (held in `buffer`) at the head of the free list; the link
  // goes into the buffer's data, which the caller keeps changed.
  void ReleasePage(TavCdxBuffer* buffer);
  // Writes the owner's free-list head at file offset 4 at once.
  void WriteFreeHead();
  // Reads the free-list head at file offset 4 in the file's order. When
  // the order is not yet known and both readings are valid, the list is
  // followed in each order and the one that ends properly is taken.
  uint32_t ReadFreeHead();
  // The same for a head already read into `word`.
  uint32_t FreeHeadOf(const uint8_t* word);
  // Rewrites the owner's big-endian free list little-endian, at the start
  // of a change (nothing of it cached or changed yet): the head is written
  // empty (-1) first, then each page's link, then the head again, so that a
  // crash between leaves an empty list (its pages unused until the next
  // rebuild), never a list of mixed order. In shared mode the counter is
  // raised once, so other processes read the list again; every tag of the
  // file drops its cache. A chain that is not sound is damage.
  void ConvertFreeList();
  void FreeBuffers();
  // Unlink takes a buffer out of whichever list holds it (LRU or dirty);
  // LinkTail / LinkHead unlink it first and put it at the LRU tail / head.
  void LinkTail(TavCdxBuffer* buffer);
  void LinkHead(TavCdxBuffer* buffer);
  void Unlink(TavCdxBuffer* buffer);
  // Validates a page offset read from the file: a multiple of 512, at least
  // 512, below the owner's end of file; else damaged.
  void CheckPage(uint32_t page);
  // Reports damage: (2, 1) "Index file corrupted : %s", then 0xCF00.
  [[noreturn]] void Corrupted();
  // Refuses work on a file marked fatal: (2, 5) "Previous fatal error on :
  // %s", then 0xCF00. Answers 0 when the raise has nowhere to go.
  int RaiseFatal();

  // ---- B-tree (cdxtree.cpp; cdxplain.cpp for uncompressed nodes) ----
  // Descends from the root to the leaf for (key[0 .. length), recNo):
  // recNo 0 finds the first entry whose first `length` bytes are not below
  // the key; otherwise equal keys compare by record number (an insert's or
  // a delete's position). The path is left in mPath/mDepth with its
  // buffers pinned until ReleasePath.
  TavCdxFound Descend(const uint8_t* key, int32_t length, uint32_t recNo);
  void ReleasePath();
  // Inserts (key, recNo); a unique tag holding the key raises 0x2300.
  int InsertKey(const uint8_t* key, int32_t length, uint32_t recNo);
  // Deletes the entry (key, recNo); (2, 2) "Record not in index : %s" when
  // it is not there.
  int DeleteKey(const uint8_t* key, int32_t length, uint32_t recNo);
  // Deletes (old, recNo) and inserts (new, recNo); ends with the free-list
  // head written when pages were released.
  int ReplaceKey(const uint8_t* oldKey, int32_t oldLength, const uint8_t* newKey,
                 int32_t newLength, uint32_t recNo);
  // Appends to mRecnoList the record numbers - 1 of the entries from the
  // first whose first lowLength bytes are not below `low` to the last whose
  // first highLength bytes are below `high` (highLength 0: to the end).
  // Answers 1 when any was collected.
  int ScanRange(const uint8_t* low, int32_t lowLength, const uint8_t* high, int32_t highLength);
  // Calls visit(key, recNo) for every entry in order along the leaf level;
  // stops early when visit answers false. Validates every page, the sibling
  // chain (no cycle: at most as many leaves as the file has pages) and the
  // descent. Answers the number of entries visited.
  template <class Visit>
  int32_t Walk(Visit&& visit);
  // The non-template part of Walk: the leftmost leaf's page.
  uint32_t FirstLeaf();
  // Uncompressed forms of the operations above (cdxplain.cpp).
  TavCdxFound DescendPlain(const uint8_t* key, int32_t length, uint32_t recNo);
  int InsertPlain(const uint8_t* key, int32_t length, uint32_t recNo);
  int DeletePlain(const uint8_t* key, int32_t length, uint32_t recNo);

  // ---- Fields ----
  CTavCdxLeafKeys mScanKeys;  // ScanRange's decoded leaf, kept for its storage
  CTavFile* mFile = nullptr;
  int32_t mOpenFlags = 0;
  const CTavCharSet* mCharSet = nullptr;
  CTavUcStr mCollation;
  uint8_t mPadByte = 0x20;
  int32_t mOptions = 0;
  int32_t mOrdinal = 0;
  uint32_t mRoot = kTavCdxNoPage;
  uint32_t mFreeHead = kTavCdxNoPage;
  uint32_t mEndOfFile = 0;
  int32_t mKeyLength = 0;
  CTavFoxIndexExpr* mKeyExpr = nullptr;
  CTavCdxTag* mNext = nullptr;
  int32_t mStatus = 0;
  uint32_t mCounter = 0;
  CTavCdxTag* mOwner = this;
  int32_t mRefCount = 0;
  int32_t mLockCount = 0;
  TavCdxBuffer mBuffers[kTavCdxBufferCount];
  int32_t mBufferCount = 0;
  TavCdxBuffer* mLruHead = nullptr;
  TavCdxBuffer* mLruTail = nullptr;
  TavCdxBuffer* mDirtyHead = nullptr;
  CTavFoxRecNoList* mRecnoList = nullptr;
  char* mFileName = nullptr;  // TavAlloc'd narrow path, for messages
  int32_t mFileNameLength = 0;

  // Owner: the cache epoch, raised whenever one tag of the file found the
  // counter changed; each tag drops its cache when its mSeenEpoch lags.
  uint32_t mEpoch = 0;
  uint32_t mSeenEpoch = 0;
  // Owner: the restore point of the change under way (Lock .. Flush or
  // Discard): free-list head and end of file when it began, whether a
  // restore point is set, and whether a page was flushed since.
  uint32_t mRestoreFreeHead = kTavCdxNoPage;
  uint32_t mRestoreEndOfFile = 0;
  int32_t mChangeDepth = 0;
  bool mFlushedInChange = false;
  // Owner: the free-list head was written to the file during that change.
  bool mHeadWritten = false;
  // Owner: the byte order of the file's free list (kTavCdxFree...).
  int32_t mFreeOrder = kTavCdxFreeUnknown;

  // Called after each page read, before the counter check: lets a test
  // play another process that writes between a reader's page reads.
  void (*mReadHook)(CTavCdxTag* tag) = nullptr;

  // The path of the last Descend.
  TavCdxPathStep mPath[kTavCdxMaxDepth];
  int32_t mDepth = 0;

  bool IsCompact() const { return (mOptions & kTavCdxOptCompact) != 0; }
  bool IsDirectory() const { return (mOptions & kTavCdxOptDirectory) != 0; }
  const char* FileName() const { return mFileName ? mFileName : ""; }
};

template <class Visit>
int32_t CTavCdxTag::Walk(Visit&& visit) {
  CTavCdxLeafKeys keys;
  int32_t visited = 0;
  uint32_t page = FirstLeaf();
  const uint32_t limit = mOwner->mEndOfFile / uint32_t(kTavCdxPageSize);
  uint32_t leaves = 0;
  while (page != kTavCdxNoPage) {
    if (++leaves > limit) Corrupted();
    CheckPage(page);
    TavCdxBuffer* buffer = FetchPage(page);
    const uint8_t* data = buffer->mData;
    if (!(TavCdxGet16(data + kTavCdxNodeAttributes) & kTavCdxAttrLeaf)) Corrupted();
    const uint32_t right = TavCdxGet32(data + kTavCdxNodeRight);
    if (IsCompact()) {
      if (!keys.Decode(data, mKeyLength, mPadByte)) Corrupted();
      for (int32_t i = 0; i < keys.Count(); ++i) {
        ++visited;
        if (!visit(keys.Key(i), keys.RecNo(i))) return visited;
      }
    } else {
      const int32_t count = int32_t(TavCdxGet16(data + kTavCdxNodeCount));
      const int32_t width = mKeyLength + 4;
      if (count > kTavCdxNodeArea / width) Corrupted();
      for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = data + kTavCdxNodeEntries + i * width;
        ++visited;
        if (!visit(entry, TavCdxGet32BE(entry + mKeyLength))) return visited;
      }
    }
    page = right;
  }
  return visited;
}
