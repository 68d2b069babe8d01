// Tests of a compound index tag's page cache and its file state: buffer
// reuse and pinning, the dirty list, flush (counter in shared mode), the
// lock levels, stale caches across tags and processes' writes, the free
// list, discard's restore point, validation and failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/fox/cdx.h"
#include "drivers/fox/diag.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/file.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tests/fox/cdxcheck.h"
#include "tests/fox/foxtest.h"
#include "tests/support/fixture.h"

namespace {

using foxtest::Narrow;

// More pages than the 128 buffers of a tag, so a test can overflow the cache. The file is 200 *
// 512 = 102400 bytes long, and that number is also the offset of the first page beyond it.
constexpr uint32_t kPages = 200;  // pages of the test file

// The byte that page p holds at offset k in the test file.
uint8_t Pattern(uint32_t page, int32_t k) { return uint8_t(page / 512 * 7 + uint32_t(k)); }

// Fixture that gives each test a file of its own and opens tags on it by setting their fields
// directly, without the driver's open path. Tests change the file behind a tag's back with Poke
// and PokeLink, and judge the outcome through Run, which keeps the raised code and the posted
// texts.
class CdxCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mArea.Create(20);
    // The previous content of slot 1 is kept, because mArea belongs to the fixture and must not
    // stay in the slot after the test.
    mPrevious = TavGetThreadSlot(1);
    TavSetThreadSlot(1, &mArea);
    // Process id and test name keep test processes running side by side out of each other's files.
    mDir = std::filesystem::temp_directory_path() /
           ("cdxcache-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(mDir);
    mPath = (mDir / "t.cdx").string();
    MakeFile();
  }
  // The test file: kPages patterned pages; header with an empty free list
  // and counter 5.
  void MakeFile() {
    // Page 0 gets the pattern too, and then the header fields are laid over it. Since 7 is odd and
    // there are fewer than 256 pages, each page starts with a different byte: page 1024 starts
    // with 2 * 7 = 14. Reading a wrong page therefore shows at once.
    std::string bytes(size_t(kPages) * 512, '\0');
    for (uint32_t p = 0; p < kPages; ++p)
      for (int32_t k = 0; k < 512; ++k) bytes[p * 512 + uint32_t(k)] = char(Pattern(p * 512, k));
    Put32BE(&bytes, 4, 0xFFFFFFFFu);
    Put32BE(&bytes, 8, 5);
    bytes[14] = char(0xE0);
    WriteAll(bytes);
  }
  // The slot is restored before mArea is destroyed. Removal uses the error_code form, so a
  // directory that cannot be deleted does not throw out of the teardown.
  void TearDown() override {
    TavSetThreadSlot(1, mPrevious);
    std::error_code ec;
    std::filesystem::remove_all(mDir, ec);
  }

  // Replaces four bytes by four, so the length of the string stays the same as long as the whole
  // word lies inside it.
  static void Put32BE(std::string* s, size_t at, uint32_t v) {
    uint8_t b[4];
    TavCdxPut32BE(b, v);
    s->replace(at, 4, reinterpret_cast<const char*>(b), 4);
  }
  // The existing file is truncated and rewritten, not replaced by a new one, so a tag that has it
  // open reads the new bytes. The stream is closed, and its data written, on return.
  void WriteAll(const std::string& bytes) {
    std::ofstream out(mPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  std::string File() { return cdxcheck::ReadFile(mPath); }
  // Writes a 4-byte BE word into the file as another process would.
  void Poke(uint32_t offset, uint32_t value) {
    std::string bytes = File();
    Put32BE(&bytes, offset, value);
    WriteAll(bytes);
  }
  // Writes a free-list link (little-endian) into the file.
  void PokeLink(uint32_t offset, uint32_t value) {
    // The free-list head at offset 4 and the links at the start of free pages are little-endian,
    // while the counter at offset 8 is big-endian. Poke would store a link reversed.
    std::string bytes = File();
    uint8_t b[4];
    TavCdxPut32(b, value);
    bytes.replace(offset, 4, reinterpret_cast<const char*>(b), 4);
    WriteAll(bytes);
  }

  // Opens `tag` on the test file as its own owner (a directory).
  void OpenOwner(CTavCdxTag* tag, bool shared, int32_t flags = kTavFileReadWrite) {
    tag->mFile = new CTavFile();
    // A failed ASSERT leaves this helper but not the calling test, which then goes on with a tag
    // that is only partly set up.
    ASSERT_EQ(tag->mFile->Open(mPath.c_str(), flags), 1);
    tag->mOptions = 0xE0;
    tag->mKeyLength = 10;
    // These values must agree with the header that MakeFile writes: no free page and counter 5.
    // With another counter, the first read of a shared tag would count as stale. The end of file
    // is a byte offset, not a number of pages.
    tag->mEndOfFile = kPages * 512;
    tag->mFreeHead = kTavCdxNoPage;
    tag->mCounter = 5;
    tag->mStatus = shared ? kTavCdxShared : 0;
    const char name[] = "t.cdx";
    // The copy is six bytes long, with its terminator, and the length field holds five.
    tag->mFileName = static_cast<char*>(TavAlloc(sizeof name));
    std::memcpy(tag->mFileName, name, sizeof name);
    tag->mFileNameLength = int32_t(sizeof name - 1);
  }
  // Makes `tag` a member of `owner`'s file.
  static void Attach(CTavCdxTag* tag, CTavCdxTag* owner) {
    // File and name are shared pointers, not copies, and the count records the member. The last
    // member deletes the owner, so an owner used here must come from new and must not be deleted
    // by the test.
    tag->mOwner = owner;
    tag->mFile = owner->mFile;
    tag->mOptions = 0x60;
    tag->mKeyLength = 10;
    tag->mFileName = owner->mFileName;
    ++owner->mRefCount;
  }

  // Runs `body`; answers the code raised (0 none) and keeps the texts.
  template <class Body>
  TavConditionCode Run(Body&& body) {
    // Clearing first ties the texts to this call. They are gathered from the highest index down,
    // so FirstText answers the message at Count() - 1. An ASSERT that fails inside the body leaves
    // the body alone, and the test continues after Run.
    mArea.Clear();
    const TavConditionCode code = foxtest::Raised(body);
    mTexts.clear();
    for (int32_t i = mArea.Count() - 1; i >= 0; --i) mTexts.push_back(Narrow(*mArea.Message(i)));
    return code;
  }
  std::string FirstText() const { return mTexts.empty() ? "" : mTexts[0]; }

  // The dirty list and the LRU list are chained through the same mNext, so a buffer can be in one
  // of them at a time.
  static int32_t DirtyCount(CTavCdxTag* tag) {
    int32_t n = 0;
    for (TavCdxBuffer* b = tag->mDirtyHead; b; b = b->mNext) ++n;
    return n;
  }

  CTavDDA mArea;
  void* mPrevious = nullptr;
  std::filesystem::path mDir;
  std::string mPath;
  std::vector<std::string> mTexts;
};

TEST_F(CdxCacheTest, FetchReadsThePageAndKeepsItCached) {
  CTavCdxTag tag;
  OpenOwner(&tag, false);
  ASSERT_EQ(Run([&] {
              TavCdxBuffer* b = tag.FetchPage(1024);
              EXPECT_EQ(b->mPage, 1024u);
              for (int32_t k = 0; k < 512; ++k) ASSERT_EQ(b->mData[k], Pattern(1024, k)) << k;
              // The same pointer shows a cache hit. A fetched buffer goes to the tail of the LRU
              // list, and FindBuffer looks a page up without reading it.
              EXPECT_EQ(tag.FetchPage(1024), b);
              EXPECT_EQ(tag.mLruTail, b);
              EXPECT_EQ(tag.FindBuffer(1536), nullptr);
            }),
            0u);
  EXPECT_EQ(tag.mBufferCount, 1);
}

TEST_F(CdxCacheTest, The129thPageReusesTheLeastRecentlyUsedBuffer) {
  CTavCdxTag tag;
  OpenOwner(&tag, false);
  ASSERT_EQ(Run([&] {
              // Pages 1 to 128 fill the cache, which leaves page 512 at the head as the oldest.
              // The next fetch takes over that buffer, and its first byte becomes 129 * 7 = 903,
              // which is 135 modulo 256, instead of 7.
              for (uint32_t p = 1; p <= 128; ++p) tag.FetchPage(p * 512);
              TavCdxBuffer* oldest = tag.mLruHead;
              ASSERT_EQ(oldest->mPage, 512u);
              TavCdxBuffer* b = tag.FetchPage(129 * 512);
              EXPECT_EQ(b, oldest);
              EXPECT_EQ(b->mData[0], Pattern(129 * 512, 0));
              EXPECT_EQ(tag.FindBuffer(512), nullptr);
            }),
            0u);
  EXPECT_EQ(tag.mBufferCount, 128);
}

TEST_F(CdxCacheTest, PinnedBuffersAreSkippedAndAChangedOneStopsReuse) {
  CTavCdxTag tag;
  OpenOwner(&tag, false);
  ASSERT_EQ(Run([&] {
              for (uint32_t p = 1; p <= 128; ++p) tag.FetchPage(p * 512);
              // The pin protects page 512 although it is the oldest, so the buffer of page 1024 is
              // taken.
              tag.mLruHead->mPin = 1;  // page 512, held by a path
              TavCdxBuffer* b = tag.FetchPage(129 * 512);
              EXPECT_NE(b->mPage, 512u);
              EXPECT_NE(tag.FindBuffer(512), nullptr);
              EXPECT_EQ(tag.FindBuffer(1024), nullptr) << "the next one was reused";
            }),
            0u);
  // The first unpinned buffer in state 2 cannot be reused.
  TavCdxBuffer* second = tag.mLruHead->mNext;
  // Setting the state by hand leaves the buffer in the LRU list, which MarkDirty would not. The
  // search for a free buffer then stops at it with an error, although clean buffers follow.
  second->mState = kTavCdxChanged;
  EXPECT_EQ(Run([&] { tag.FetchPage(150 * 512); }), kTavDriverDiag);
  EXPECT_EQ(FirstText(), "Out of buffers on index : t.cdx");
}

TEST_F(CdxCacheTest, DirtyListStaysSortedAndFetchLeavesDirtyPagesInIt) {
  CTavCdxTag tag;
  OpenOwner(&tag, false);
  ASSERT_EQ(Run([&] {
              // Deliberately unsorted, so that the order found below must come from MarkDirty.
              const uint32_t pages[] = {3072, 1024, 2048, 4096, 1536};
              for (uint32_t p : pages) tag.MarkDirty(tag.FetchPage(p));
              std::vector<uint32_t> order;
              for (TavCdxBuffer* b = tag.mDirtyHead; b; b = b->mNext) order.push_back(b->mPage);
              EXPECT_EQ(order, (std::vector<uint32_t>{1024, 1536, 2048, 3072, 4096}));
              // A hit on a dirty page hands out the buffer where it is. Moving it to the LRU list
              // would take it out of the list that Flush writes.
              TavCdxBuffer* b = tag.FetchPage(2048);
              EXPECT_EQ(b->mState, kTavCdxDirty);
              EXPECT_EQ(DirtyCount(&tag), 5);
              EXPECT_EQ(tag.mLruHead, nullptr) << "dirty buffers are not in the LRU list";
            }),
            0u);
}

TEST_F(CdxCacheTest, ExclusiveFlushWritesPagesWithoutLockOrCounter) {
  CTavCdxTag tag;
  OpenOwner(&tag, false);
  ASSERT_EQ(Run([&] {
              // In exclusive mode Lock answers 0 and takes no level, so Flush has none to release
              // and the counter stays at 5.
              EXPECT_EQ(tag.Lock(), 0);
              TavCdxBuffer* a = tag.FetchPage(2048);
              std::memset(a->mData, 0x11, 512);
              tag.MarkDirty(a);
              TavCdxBuffer* b = tag.FetchPage(1024);
              std::memset(b->mData, 0x22, 512);
              b->mState = kTavCdxChanged;  // not collected: Flush takes it as well
              EXPECT_EQ(tag.Flush(), 1);
            }),
            0u);
  const std::string f = File();
  EXPECT_EQ(f.substr(2048, 512), std::string(512, '\x11'));
  EXPECT_EQ(f.substr(1024, 512), std::string(512, '\x22'));
  EXPECT_EQ(cdxcheck::Get32BE(f, 8), 5u);
  EXPECT_EQ(tag.mDirtyHead, nullptr);
  EXPECT_EQ(tag.mLockCount, 0);
  // Page 2048 was marked first, yet it ends at the tail because page 1024 is written before it.
  EXPECT_EQ(tag.mLruTail->mPage, 2048u) << "written buffers go to the tail in page order";
}

TEST_F(CdxCacheTest, SharedFlushRaisesTheCounterPerPage) {
  CTavCdxTag tag;
  OpenOwner(&tag, true);
  ASSERT_EQ(Run([&] {
              ASSERT_EQ(tag.Lock(), 1);
              EXPECT_TRUE(tag.mStatus & kTavCdxLocked);
              // Three written pages raise the counter from 5 to 8. The tag's own copy moves along,
              // otherwise its next read would take its own writes for those of another process.
              for (uint32_t p : {1024u, 1536u, 2048u}) {
                TavCdxBuffer* b = tag.FetchPage(p);
                b->mData[0] = 0x77;
                tag.MarkDirty(b);
              }
              EXPECT_EQ(tag.Flush(), 1);
            }),
            0u);
  const std::string f = File();
  EXPECT_EQ(cdxcheck::Get32BE(f, 8), 8u);
  EXPECT_EQ(tag.mCounter, 8u);
  EXPECT_EQ(uint8_t(f[1536]), 0x77);
  // Flush also gave back the single level that Lock had taken.
  EXPECT_FALSE(tag.mStatus & kTavCdxLocked);
}

TEST_F(CdxCacheTest, TwoTagsTakeTwoLevelsAndTheSecondReleaseUnlocks) {
  CTavCdxTag* owner = new CTavCdxTag();
  OpenOwner(owner, true);
  CTavCdxTag* a = new CTavCdxTag();
  CTavCdxTag* b = new CTavCdxTag();
  Attach(a, owner);
  Attach(b, owner);
  // A second handle on the file stands for another process. The short timeout lets the refused
  // lock fail instead of holding up the test.
  CTavFile other;
  ASSERT_EQ(other.Open(mPath.c_str(), kTavFileReadWrite), 1);
  other.SetLockTimeout(1);
  ASSERT_EQ(Run([&] {
              // Both members count their levels on the owner. The flush of the first lowers the
              // count from 2 to 1 and leaves the byte locked; the discard of the second reaches 0
              // and unlocks it.
              EXPECT_EQ(a->Lock(), 1);
              EXPECT_EQ(b->Lock(), 1);
              EXPECT_EQ(owner->mLockCount, 2);
              EXPECT_EQ(a->Flush(), 1);
              EXPECT_EQ(owner->mLockCount, 1);
            }),
            0u);
  EXPECT_EQ(Run([&] { other.Lock(kTavCdxLockOffset, 1); }), kTavErrLockTimeout) << "still held";
  ASSERT_EQ(Run([&] { EXPECT_EQ(b->Discard(), 1); }), 0u);
  EXPECT_EQ(owner->mLockCount, 0);
  EXPECT_EQ(Run([&] {
              other.Lock(kTavCdxLockOffset, 1);
              other.Unlock(kTavCdxLockOffset, 1);
            }),
            0u);
  delete a;
  delete b;  // the last member deletes the owner
}

TEST_F(CdxCacheTest, StaleReadDropsTheCacheAndTheRepeatSucceeds) {
  CTavCdxTag tag;
  OpenOwner(&tag, true);
  ASSERT_EQ(Run([&] { tag.FetchPage(1024); }), 0u);
  // The tag still holds counter 5, so its next read from the file finds a difference.
  Poke(8, 6);  // another process wrote
  EXPECT_EQ(Run([&] { tag.FetchPage(1536); }), kTavCdxStale);
  EXPECT_TRUE(mTexts.empty()) << "the retry signal posts nothing";
  // The stale read already took over the new counter, so the repeated fetch compares 6 with 6 and
  // succeeds.
  EXPECT_EQ(tag.mCounter, 6u);
  EXPECT_EQ(Run([&] { EXPECT_EQ(tag.FindBuffer(1024), nullptr); }), 0u);
  EXPECT_EQ(Run([&] { EXPECT_EQ(tag.FetchPage(1536)->mData[3], Pattern(1536, 3)); }), 0u);
}

TEST_F(CdxCacheTest, RepeatedStaleAndFailedReadsLoseNoBuffer) {
  CTavCdxTag tag;
  OpenOwner(&tag, true);
  // More rounds than buffers: if each stale read lost one, the 128 would run out before the loop
  // ends. The poked counters run from 100 to 249, so each round differs from the one before.
  for (uint32_t i = 0; i < 150; ++i) {
    Poke(8, 100 + i);
    ASSERT_EQ(Run([&] { tag.FetchPage(512 + 512 * (i % 100)); }), kTavCdxStale) << i;
  }
  // A page beyond the file raises the file layer's condition.
  EXPECT_NE(Run([&] { tag.FetchPage(kPages * 512 + 1024); }), 0u);
  ASSERT_EQ(Run([&] {
              // Goes through all 199 pages after the header, which needs reuse of the buffers left
              // by the failed reads.
              for (uint32_t p = 1; p < kPages; ++p)
                ASSERT_EQ(tag.FetchPage(p * 512)->mData[5], Pattern(p * 512, 5)) << p;
            }),
            0u);
  EXPECT_EQ(tag.mBufferCount, kTavCdxBufferCount);
  // With nothing dirty, all the buffers must be back in the LRU list. A shorter list would mean
  // that one was lost.
  int32_t listed = 0;
  for (TavCdxBuffer* b = tag.mLruHead; b; b = b->mNext) ++listed;
  EXPECT_EQ(listed, kTavCdxBufferCount);
}

TEST_F(CdxCacheTest, CounterCheckLetsAReaderAcceptPagesAnotherProcessAppended) {
  CTavCdxTag tag;
  OpenOwner(&tag, true);
  std::string bytes = File();
  bytes.append(512, '\x42');
  Put32BE(&bytes, 8, 6);
  WriteAll(bytes);
  // The tag still works with its old end of file, 102400, and so refuses the appended page at
  // exactly that offset.
  EXPECT_EQ(Run([&] { tag.CheckPage(kPages * 512); }), kTavDriverDiag);
  // Takes the new counter and the new end of file, 102912, without raising. A FetchPage that met
  // the same change would raise kTavCdxStale.
  ASSERT_EQ(Run([&] { tag.CheckCounter(); }), 0u);
  EXPECT_EQ(tag.mEndOfFile, kPages * 512 + 512);
  EXPECT_EQ(Run([&] {
              tag.CheckPage(kPages * 512);
              EXPECT_EQ(tag.FetchPage(kPages * 512)->mData[0], 0x42);
            }),
            0u);
}

TEST_F(CdxCacheTest, CounterSeenByOneTagDropsTheOtherTagsCaches) {
  CTavCdxTag* owner = new CTavCdxTag();
  OpenOwner(owner, true);
  CTavCdxTag* a = new CTavCdxTag();
  CTavCdxTag* b = new CTavCdxTag();
  Attach(a, owner);
  Attach(b, owner);
  ASSERT_EQ(Run([&] {
              // Each member has a cache of its own, but the counter is kept once, on the owner.
              // When one member notices a change, the others must learn of it too, or they would
              // go on using old pages.
              a->FetchPage(1024);
              b->FetchPage(2048);
            }),
            0u);
  Poke(8, 9);
  ASSERT_EQ(Run([&] { a->CheckCounter(); }), 0u);
  EXPECT_EQ(owner->mCounter, 9u);
  ASSERT_EQ(Run([&] {
              EXPECT_EQ(a->FindBuffer(1024), nullptr);
              EXPECT_EQ(b->FindBuffer(2048), nullptr) << "b learns of the change through the epoch";
              b->CheckCounter();  // nothing new: b's next reads stand
              b->FetchPage(2048);
              EXPECT_NE(b->FindBuffer(2048), nullptr);
            }),
            0u);
  // A lock taken through another tag checks the same counter.
  Poke(8, 10);
  ASSERT_EQ(Run([&] {
              // Lock reads the counter under the lock and finds 10, so the page that the other
              // member had just cached is dropped as well.
              EXPECT_EQ(a->Lock(), 1);
              EXPECT_EQ(b->FindBuffer(2048), nullptr);
              EXPECT_EQ(a->Discard(), 1);
            }),
            0u);
  EXPECT_EQ(owner->mCounter, 10u);
  delete a;
  delete b;
}

TEST_F(CdxCacheTest, AllocTakesTheEndOfFileThenTheFreeListAndWritesTheHeadAtOnce) {
  // Free list: 3072 -> 1536 -> end (links at offset 0).
  PokeLink(4, 3072);
  PokeLink(3072, 1536);
  // The last link of the chain, which marks the end of the free list.
  PokeLink(1536, 0xFFFFFFFFu);
  CTavCdxTag tag;
  OpenOwner(&tag, false);
  // OpenOwner leaves the list empty, so the head has to be set to match the file.
  tag.mFreeHead = 3072;
  ASSERT_EQ(Run([&] {
              TavCdxBuffer* a = tag.AllocPage();
              EXPECT_EQ(a->mPage, 3072u);
              EXPECT_EQ(tag.mFreeHead, 1536u);
              // Read from the file before any flush: taking a free page writes the new head at
              // once, while the page's own content waits for Flush.
              EXPECT_EQ(cdxcheck::Get32(File(), 4), 1536u);
              // The page comes back zeroed, without the old link or pattern.
              for (int32_t k = 0; k < 512; ++k) ASSERT_EQ(a->mData[k], 0) << k;
              tag.MarkDirty(a);
              // A cached free page gives its link from the cache.
              TavCdxBuffer* c = tag.FetchPage(1536);
              TavCdxPut32(c->mData, 0xFFFFFFFFu);
              TavCdxBuffer* b = tag.AllocPage();
              // The cached buffer itself is handed out. A second buffer for the same page would
              // leave two copies in the cache.
              EXPECT_EQ(b, c);
              EXPECT_EQ(tag.mFreeHead, 0xFFFFFFFFu);
              tag.MarkDirty(b);
              // With the free list used up, the page comes from the end of the file: offset
              // 102400, and the end moves on by 512 to 102912.
              TavCdxBuffer* e = tag.AllocPage();
              EXPECT_EQ(e->mPage, kPages * 512);
              EXPECT_EQ(tag.mEndOfFile, kPages * 512 + 512);
              tag.MarkDirty(e);
              EXPECT_EQ(tag.Flush(), 1);
            }),
            0u);
  EXPECT_EQ(File().size(), size_t(kPages + 1) * 512);
}

TEST_F(CdxCacheTest, DamagedFreeListLinksAreRefused) {
  // 3000 is no multiple of 512, and 102400 is the first offset past the last page. The links are
  // refused for the same two reasons, since 1537 is 3 * 512 + 1. A page that links to itself would
  // be handed out again and again.
  struct Case {
    const char* name;
    uint32_t head;
    uint32_t link;
  } cases[] = {
      {"head misaligned", 3000, 0},
      {"head beyond the file", kPages * 512, 0},
      {"link misaligned", 3072, 1537},
      {"link beyond the file", 3072, kPages * 512 + 512},
      {"link to itself", 3072, 3072},
  };
  for (const Case& c : cases) {
    // The file is rebuilt for each case, so a link poked for one does not reach the next.
    MakeFile();
    PokeLink(3072, c.link);
    CTavCdxTag tag;
    OpenOwner(&tag, false);
    tag.mFreeHead = c.head;
    EXPECT_EQ(Run([&] { tag.AllocPage(); }), kTavDriverDiag) << c.name;
    EXPECT_EQ(FirstText(), "Index file corrupted : t.cdx") << c.name;
  }
}

TEST_F(CdxCacheTest, ReleasedPagesReachTheFileHeadAtFlush) {
  CTavCdxTag tag;
  OpenOwner(&tag, false);
  ASSERT_EQ(Run([&] {
              tag.Lock();
              TavCdxBuffer* b = tag.FetchPage(2560);
              // ReleasePage moves the head in memory and sets kTavCdxFreeChanged; the head in the
              // file follows at Flush. The page has to be marked dirty as well, because it carries
              // the link to the former head, here the end mark.
              tag.ReleasePage(b);
              tag.MarkDirty(b);
              EXPECT_EQ(tag.mFreeHead, 2560u);
              EXPECT_TRUE(tag.mStatus & kTavCdxFreeChanged);
              EXPECT_EQ(tag.Flush(), 1);
            }),
            0u);
  const std::string f = File();
  EXPECT_EQ(cdxcheck::Get32(f, 4), 2560u);
  EXPECT_EQ(cdxcheck::Get32(f, 2560), 0xFFFFFFFFu);
  EXPECT_FALSE(tag.mStatus & kTavCdxFreeChanged);
}

TEST_F(CdxCacheTest, DiscardDropsEveryChangeAndRestoresTheFreeListOnDisk) {
  PokeLink(4, 3072);
  PokeLink(3072, 0xFFFFFFFFu);
  // The file is not rebuilt between the rounds, so the shared round also relies on the exclusive
  // one having left head and counter as they were.
  for (bool shared : {false, true}) {
    CTavCdxTag tag;
    OpenOwner(&tag, shared);
    tag.mFreeHead = 3072;
    ASSERT_EQ(Run([&] {
                tag.Lock();
                TavCdxBuffer* a = tag.AllocPage();  // the free page: head -1 on disk now
                tag.MarkDirty(a);
                TavCdxBuffer* e = tag.AllocPage();  // the end of the file
                tag.MarkDirty(e);
                TavCdxBuffer* c = tag.FetchPage(1024);
                c->mData[0] = 0;
                // Changed but not in the dirty list, so Discard has to look beyond that list to
                // drop it.
                c->mState = kTavCdxChanged;
                EXPECT_EQ(cdxcheck::Get32(File(), 4), 0xFFFFFFFFu);
                EXPECT_EQ(tag.Discard(), 1);
              }),
              0u)
        << shared;
    EXPECT_EQ(tag.mFreeHead, 3072u) << shared;
    EXPECT_EQ(tag.mEndOfFile, kPages * 512) << shared;
    // The allocation had already written the end mark to the file, so restoring the head in memory
    // alone would leave page 3072 lost to later users.
    EXPECT_EQ(cdxcheck::Get32(File(), 4), 3072u) << shared;
    EXPECT_EQ(tag.mDirtyHead, nullptr);
    EXPECT_EQ(Run([&] {
                EXPECT_EQ(tag.FindBuffer(1024), nullptr) << "the changed buffer is dropped";
                EXPECT_EQ(tag.FetchPage(1024)->mData[0], Pattern(1024, 0));
              }),
              0u);
    // The page taken at the end existed only in memory, and dropping it leaves the file at 102400
    // bytes.
    EXPECT_EQ(File().size(), size_t(kPages) * 512);
    EXPECT_FALSE(tag.mStatus & kTavCdxLocked);
  }
}

TEST_F(CdxCacheTest, DiscardAfterAFlushInTheChangeRestoresNothing) {
  PokeLink(4, 3072);
  PokeLink(3072, 0xFFFFFFFFu);
  CTavCdxTag* owner = new CTavCdxTag();
  OpenOwner(owner, true);
  owner->mFreeHead = 3072;
  CTavCdxTag* a = new CTavCdxTag();
  CTavCdxTag* b = new CTavCdxTag();
  Attach(a, owner);
  Attach(b, owner);
  ASSERT_EQ(Run([&] {
              a->Lock();
              b->Lock();
              TavCdxBuffer* p = a->AllocPage();
              a->MarkDirty(p);
              // After this flush page 3072 is in use. If the later discard put it back on the free
              // list, it would be handed out a second time and overwritten.
              EXPECT_EQ(a->Flush(), 1);  // a's page, taken from the free list, is written
              // The free list is empty by now, so this page is taken at offset 102400 and the end
              // moves to 102912. The discard keeps that end as well.
              TavCdxBuffer* q = b->AllocPage();
              b->MarkDirty(q);
              EXPECT_EQ(b->Discard(), 1);
            }),
            0u);
  // The page a wrote stays out of the free list; b's end-of-file page leaks.
  EXPECT_EQ(owner->mFreeHead, 0xFFFFFFFFu);
  EXPECT_EQ(owner->mEndOfFile, kPages * 512 + 512);
  EXPECT_EQ(cdxcheck::Get32(File(), 4), 0xFFFFFFFFu);
  delete a;
  delete b;
}

TEST_F(CdxCacheTest, FailedWriteRaisesMarksTheFileFatalAndReleasesTheLevel) {
  CTavCdxTag tag;
  // A read-only handle still takes the lock and reads pages, so the failure comes at the write in
  // Flush.
  OpenOwner(&tag, true, kTavFileRead);
  ASSERT_EQ(Run([&] {
              EXPECT_EQ(tag.Lock(), 1);
              TavCdxBuffer* b = tag.FetchPage(1024);
              tag.MarkDirty(b);
            }),
            0u);
  EXPECT_NE(Run([&] { tag.Flush(); }), 0u);
  EXPECT_TRUE(tag.mStatus & kTavCdxFatal);
  // The failed flush still gives back its level and empties the dirty list, so other users are not
  // locked out and the pages are not written later.
  EXPECT_EQ(tag.mLockCount, 0);
  EXPECT_FALSE(tag.mStatus & kTavCdxLocked);
  EXPECT_EQ(tag.mDirtyHead, nullptr);
  EXPECT_EQ(Run([&] { tag.Lock(); }), kTavDriverDiag) << "a fatal file takes no lock";
  EXPECT_EQ(tag.mLockCount, 0);
}

TEST_F(CdxCacheTest, FailedReadUnderANewLockGivesTheLockBackAndMarksTheFileFatal) {
  // The counter lies in bytes 8 to 11, so Lock gets the byte range first and then fails to read.
  // It must undo the lock it has just taken.
  WriteAll(std::string(6, '\0'));  // too short for the counter
  CTavCdxTag tag;
  OpenOwner(&tag, true);
  EXPECT_NE(Run([&] { tag.Lock(); }), 0u);
  EXPECT_TRUE(tag.mStatus & kTavCdxFatal);
  EXPECT_FALSE(tag.mStatus & kTavCdxLocked);
  EXPECT_EQ(tag.mLockCount, 0);
  CTavFile other;
  ASSERT_EQ(other.Open(mPath.c_str(), kTavFileReadWrite), 1);
  other.SetLockTimeout(1);
  EXPECT_EQ(Run([&] {
              other.Lock(kTavCdxLockOffset, 1);
              other.Unlock(kTavCdxLockOffset, 1);
            }),
            0u)
      << "the byte was given back";
  EXPECT_EQ(Run([&] { tag.Lock(); }), kTavDriverDiag) << "the file's tags refuse work";
  EXPECT_EQ(tag.mLockCount, 0);
}

TEST_F(CdxCacheTest, CheckPageAcceptsOnlyAlignedPagesInsideTheFile) {
  CTavCdxTag tag;
  OpenOwner(&tag, false);
  // The last page is at 199 * 512 = 101888, and 102400 is the first offset refused at the end.
  // 0x7FFFFE00 is a multiple of 512, so only the range rule can refuse it.
  struct Case {
    const char* name;
    uint32_t page;
    bool ok;
  } cases[] = {
      {"first page after the header", 512, true},
      {"last page", (kPages - 1) * 512, true},
      {"header page", 0, false},
      {"misaligned", 1000, false},
      {"end of file", kPages * 512, false},
      {"no page", kTavCdxNoPage, false},
      {"far beyond", 0x7FFFFE00u, false},
  };
  for (const Case& c : cases) {
    const TavConditionCode code = Run([&] { tag.CheckPage(c.page); });
    EXPECT_EQ(code, c.ok ? 0u : kTavDriverDiag) << c.name;
    if (!c.ok) {
      EXPECT_EQ(FirstText(), "Index file corrupted : t.cdx") << c.name;
    }
  }
}

TEST_F(CdxCacheTest, MovePageSwapsWithACachedCopyOrReadsTheNewPage) {
  CTavCdxTag tag;
  OpenOwner(&tag, false);
  ASSERT_EQ(Run([&] {
              TavCdxBuffer* a = tag.FetchPage(1024);
              TavCdxBuffer* c = tag.FetchPage(1536);
              c->mData[0] = 0x99;
              tag.MarkDirty(c);
              a->mPos = 5;
              // Page 1536 is already cached, so the two buffers trade page, content and state, and
              // nothing is read. The caller's pointer stays valid but now holds the dirty page,
              // and its position starts again at 0.
              tag.MovePage(a, 1536);
              EXPECT_EQ(a->mPage, 1536u);
              EXPECT_EQ(a->mData[0], 0x99);
              EXPECT_EQ(a->mPos, 0);
              EXPECT_EQ(a->mState, kTavCdxDirty);
              EXPECT_EQ(c->mPage, 1024u);
              EXPECT_EQ(c->mState, kTavCdxClean);
              EXPECT_EQ(DirtyCount(&tag), 1);
              // The dirty list has to follow the trade. If it still named the other buffer, Flush
              // would miss the change to page 1536.
              EXPECT_EQ(tag.mDirtyHead, a);
              // Page 2048 is not cached, so it is read from the file into the same buffer, and
              // page 1024 leaves the cache. Its byte 1 is 4 * 7 + 1 = 29.
              tag.MovePage(c, 2048);
              EXPECT_EQ(c->mPage, 2048u);
              EXPECT_EQ(c->mData[1], Pattern(2048, 1));
              EXPECT_EQ(tag.FindBuffer(1024), nullptr);
            }),
            0u);
}

TEST_F(CdxCacheTest, MovingAChangedBufferInSharedModeWritesItAndCountsTheWrite) {
  CTavCdxTag tag;
  OpenOwner(&tag, true);
  ASSERT_EQ(Run([&] {
              ASSERT_EQ(tag.Lock(), 1);
              TavCdxBuffer* b = tag.FetchPage(1024);
              b->mData[0] = 0x3C;
              tag.MarkDirty(b);
              // The buffer holds the only copy of the change to page 1024, so it is written before
              // page 2048 is read over it.
              tag.MovePage(b, 2048);
              EXPECT_EQ(b->mPage, 2048u);
              EXPECT_EQ(b->mState, kTavCdxClean);
              EXPECT_EQ(tag.mDirtyHead, nullptr);
              EXPECT_EQ(tag.Flush(), 1);
            }),
            0u);
  const std::string f = File();
  EXPECT_EQ(uint8_t(f[1024]), 0x3C);
  // One page was written, so the counter goes from 5 to 6. The later Flush finds nothing dirty and
  // does not count that page again.
  EXPECT_EQ(cdxcheck::Get32BE(f, 8), 6u);
}

TEST_F(CdxCacheTest, InvalidateDropsEveryPageAndKeepsTheLockCount) {
  CTavCdxTag tag;
  OpenOwner(&tag, true);
  ASSERT_EQ(Run([&] {
              tag.Lock();
              tag.MarkDirty(tag.FetchPage(1024));
              tag.FetchPage(1536)->mPin = 2;
              // Drops the dirty page without writing it, and the pinned one as well. The lock
              // level is not touched, so the Discard below is still needed to release it.
              tag.Invalidate();
              EXPECT_EQ(tag.mDirtyHead, nullptr);
              EXPECT_EQ(tag.FindBuffer(1024), nullptr);
              EXPECT_EQ(tag.FindBuffer(1536), nullptr);
              EXPECT_EQ(tag.mLockCount, 1);
              int32_t n = 0;
              for (TavCdxBuffer* b = tag.mLruHead; b; b = b->mNext) {
                ++n;
                // An emptied buffer returns to the LRU list under kTavCdxNoPage, so no lookup of a
                // real page can find it.
                EXPECT_EQ(b->mPage, kTavCdxNoPage);
              }
              EXPECT_EQ(n, 2);
              EXPECT_EQ(tag.mBuffers[1].mPin, 2) << "the holder of a pin gives it back";
              // No path really holds this pin, so it is cleared by hand.
              tag.mBuffers[1].mPin = 0;
              tag.Discard();
            }),
            0u);
}

TEST_F(CdxCacheTest, MembersReleaseTheirOwnerWithTheLastOfThem) {
  // Taken before the first allocation, so tags, buffers, file name and file state must all be gone
  // when it is compared at the end.
  const int32_t before = TavLiveBlocks();
  CTavCdxTag* owner = new CTavCdxTag();
  OpenOwner(owner, false);
  CTavCdxTag* a = new CTavCdxTag();
  CTavCdxTag* b = new CTavCdxTag();
  Attach(a, owner);
  Attach(b, owner);
  ASSERT_EQ(Run([&] {
              // Both members and the owner fill caches of their own, so the final count also
              // covers the buffers of each.
              a->FetchPage(1024);
              b->FetchPage(1024);
              owner->FetchPage(512);
            }),
            0u);
  delete a;
  // The first deletion takes the count from 2 to 1 and must leave the shared file open for the
  // other member.
  EXPECT_EQ(owner->mRefCount, 1);
  EXPECT_TRUE(owner->mFile->IsOpen());
  // Deletes the owner too, so the owner pointer must not be used after this.
  delete b;
  EXPECT_EQ(TavLiveBlocks(), before);
}

}  // namespace
