// Tests of the library allocator: the pool's regions, first fit, splitting
// and merging, outside blocks, live counts and the memory log, and the root
// object's allocation through it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <thread>
#include <vector>

#include "tav/foundation/memory.h"
#include "tav/foundation/object.h"
#include "tav/foundation/try.h"

namespace {

// A length of zero answers true without reading p, so a caller may pass the empty range behind a
// block that has no slack.
bool AllZero(const void* p, size_t n) {
  auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

}  // namespace

TEST(Pool, RequestSizesAreRoundedAndServedFromPoolOrOutside) {
  struct Case {
    const char* name;
    size_t request;
    size_t recorded;  // block size the allocator records
    bool outside;
  } cases[] = {
      {"zero bytes: a header alone", 0, 0, false},
      {"one byte: eight", 1, 8, false},
      {"a multiple of eight stays", 64, 64, false},
      {"61424 fills a whole region", 61424, 61424, false},
      {"61425 is an outside block of 61432", 61425, 61432, true},
      {"far above the 16-bit unit count", 1 << 20, 1 << 20, true},
  };
  // Each case starts with a pool of its own, so the region, outside and live counts below describe
  // this one block and no leftovers.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavPool pool;
    void* p = pool.Allocate(c.request);
    ASSERT_NE(p, nullptr);
    // The recorded size is the request rounded up to a multiple of 8. 61425 becomes 61432, which
    // is 8 more than a region's largest block of 61424, so that request lands outside.
    EXPECT_EQ(pool.BlockSize(p), c.recorded);
    EXPECT_EQ(pool.OutsideBlocks(), c.outside ? 1u : 0u);
    EXPECT_EQ(pool.Regions(), c.outside ? 0u : 1u);
    EXPECT_EQ(pool.LiveBlocks(), 1);
    // The check runs over the recorded size, not the request: for a request of 1, all 8 bytes of
    // the block must be zero.
    EXPECT_TRUE(AllZero(p, c.recorded));
    EXPECT_EQ(pool.Free(p), CTavPool::kFreed);
    EXPECT_EQ(pool.LiveBlocks(), 0);
    // Freeing the last block returns its region or its outside memory at once, so both counts drop
    // to zero together with the live count.
    EXPECT_EQ(pool.Regions(), 0u);
    EXPECT_EQ(pool.OutsideBlocks(), 0u);
  }
}

TEST(Pool, ZeroByteBlocksAreDistinct) {
  CTavPool pool;
  void* a = pool.Allocate(0);
  void* b = pool.Allocate(0);
  // A block of size zero still has a header, and that keeps the two addresses apart and lets each
  // be counted as live.
  EXPECT_NE(a, b);
  EXPECT_EQ(pool.LiveBlocks(), 2);
}

TEST(Pool, FreeBlockIsServedWholeWhenTheRestWouldBeBelow24) {
  // Carve a free block of exactly 40 and one of 48 bytes between live blocks.
  struct Case {
    const char* name;
    size_t hole;
    size_t request;
    // Size recorded for the block that answers the request: 40 when the hole goes out whole, 24
    // when it is split.
    size_t served;
    const char* chainAfter;  // the hole's neighbourhood, newest region
  } cases[] = {
      {"40 serves 24 whole (rest 16)", 40, 24, 40, "A8 A40 A8"},
      {"48 is split into 24 and a free 8", 48, 24, 24, "A8 A24 F8 A8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavPool pool;
    void* left = pool.Allocate(8);
    void* hole = pool.Allocate(c.hole);
    void* right = pool.Allocate(8);
    // Uses up the region so that the hole is the one free block in it. With a hole of 40 and
    // 16-byte headers, 61424 - 48 - 56 leaves 61320 bytes, and this asks for 61304. The rest of 16
    // is too small to split off, so the block takes all 61320.
    void* rest = pool.Allocate(CTavPool::kRegionBlock - 3 * CTavPool::kHeader - 16 - c.hole - CTavPool::kHeader);
    ASSERT_TRUE(left && hole && right && rest);
    ASSERT_EQ(pool.Regions(), 1u);
    // Dirties the hole, so the zero check further down shows that the allocator cleared the memory
    // and did not merely find it clean.
    memset(hole, 0x5A, c.hole);
    pool.Free(hole);  // rover goes back to the head; the hole is the first fit
    void* p = pool.Allocate(c.request);
    // A request of 24 fits the hole either way. From 40 bytes the rest is 16, below the 24 that a
    // header and 8 bytes need, so no split happens. From 48 the rest is exactly 24, which becomes
    // a free block of 8.
    EXPECT_EQ(p, hole);
    EXPECT_EQ(pool.BlockSize(p), c.served);
    EXPECT_TRUE(AllZero(p, c.served)) << "slack of a block handed out whole is zero too";
    // Searching backwards from position 0 matches only at the start of the text, so this is a
    // prefix test; the large last block is left out of the comparison.
    EXPECT_EQ(pool.DescribeChain().rfind(c.chainAfter, 0), 0u) << pool.DescribeChain();
  }
}

TEST(Pool, FreeingBetweenTwoFreeBlocksLeavesOneFreeBlock) {
  CTavPool pool;
  void* a = pool.Allocate(32);
  void* b = pool.Allocate(32);
  void* c = pool.Allocate(32);
  // Keeps a live block between c and the free remainder of the region; without it, freeing c would
  // merge with that remainder and the chain would not read F32.
  void* keep = pool.Allocate(32);
  ASSERT_TRUE(a && b && c && keep);
  // The outer blocks go first. Their neighbour b is still live, so neither can merge with the
  // other, and the free of b then has to join both sides in one step.
  pool.Free(a);
  pool.Free(c);
  EXPECT_EQ(pool.DescribeChain().substr(0, 15), "F32 A32 F32 A32");
  pool.Free(b);
  // 32 + 32 + 32 + two absorbed headers.
  EXPECT_EQ(pool.DescribeChain().substr(0, 10), "F128 A32 F");
  EXPECT_EQ(pool.LiveBlocks(), 1);
}

TEST(Pool, EmptyRegionIsGivenBackAndTheNextAllocationTakesANewOne) {
  CTavPool pool;
  void* a = pool.Allocate(100);
  void* b = pool.Allocate(200);
  EXPECT_EQ(pool.Regions(), 1u);
  // A region stays as long as one block in it is live; the count falls to zero only when b goes as
  // well.
  pool.Free(a);
  EXPECT_EQ(pool.Regions(), 1u);
  pool.Free(b);
  EXPECT_EQ(pool.Regions(), 0u);
  void* c = pool.Allocate(100);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(pool.Regions(), 1u);
}

// Given-back regions keep their mappings for the next new regions, up to
// the bound; the rest, and all of them at ReleaseAll, go back to the system.
TEST(Pool, GivenBackRegionsAreKeptForReuseOnlyUpToTheBound) {
  CTavPool pool;
  // Five more than the bound, so that some mappings have to go back to the system.
  const size_t kCount = CTavPool::kSpareRegions + 5;
  // The phases run in order on one pool and build on each other: the third expects the full set of
  // spares that the second left behind.
  struct Phase {
    const char* name;
    size_t regions;  // regions filled and then freed
    size_t spares;   // spare mappings kept afterwards
  } phases[] = {
      {"fewer than the bound", 3, 3},
      {"more than the bound", kCount, CTavPool::kSpareRegions},
      {"fewer again, reusing kept mappings", 2, CTavPool::kSpareRegions},
  };
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.name);
    std::vector<void*> blocks;
    // One block fills a region.
    for (size_t i = 0; i < phase.regions; ++i) {
      void* b = pool.Allocate(CTavPool::kRegionBlock);
      ASSERT_NE(b, nullptr);
      // A region from a kept mapping is handed out zeroed like a fresh one.
      EXPECT_TRUE(AllZero(b, CTavPool::kRegionBlock));
      // Fills the whole block with a nonzero pattern, so that a kept mapping reused in a later
      // phase fails the zero check above unless it is cleared again.
      memset(b, 0xAB, CTavPool::kRegionBlock);
      blocks.push_back(b);
    }
    EXPECT_EQ(pool.Regions(), phase.regions);
    EXPECT_LE(pool.SpareRegions(), CTavPool::kSpareRegions);
    for (void* b : blocks) pool.Free(b);
    EXPECT_EQ(pool.Regions(), 0u);
    EXPECT_EQ(pool.LiveBlocks(), 0);
    // In the third phase two regions are taken from the spares and then given back, so the count
    // ends at the bound again, not at 2.
    EXPECT_EQ(pool.SpareRegions(), phase.spares);
  }
  // New regions take the kept mappings first.
  void* b = pool.Allocate(100);
  ASSERT_NE(b, nullptr);
  // The new region is built on a kept mapping, which therefore leaves the spares: one less than
  // the bound.
  EXPECT_EQ(pool.SpareRegions(), CTavPool::kSpareRegions - 1);
  pool.ReleaseAll();
  EXPECT_EQ(pool.Regions(), 0u);
  EXPECT_EQ(pool.SpareRegions(), 0u);
}

TEST(Pool, RegionsChainNewestFirstAndFirstFitStartsAtTheRover) {
  CTavPool pool;
  std::vector<void*> blocks;
  // Three regions' worth of 1000-byte blocks.
  for (int i = 0; i < 180; ++i) blocks.push_back(pool.Allocate(1000));
  EXPECT_EQ(pool.Regions(), 3u);
  EXPECT_EQ(pool.LiveBlocks(), 180);
  // Free one block in the oldest region; the rover returns to the newest
  // region's head, and the walk through the chain finds the hole.
  void* hole = blocks[5];
  pool.Free(hole);
  void* again = pool.Allocate(1000);
  EXPECT_EQ(again, hole);
  // The hole's address is still in the list and is live again as the second allocation, so each
  // block is freed exactly once.
  for (void* p : blocks) pool.Free(p);
  EXPECT_EQ(pool.LiveBlocks(), 0);
  EXPECT_EQ(pool.Regions(), 0u);
}

TEST(Pool, RepeatedAndForeignFreesChangeNothing) {
  CTavPool pool;
  void* a = pool.Allocate(64);
  void* b = pool.Allocate(64);
  void* c = pool.Allocate(64);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(pool.Free(b), CTavPool::kFreed);
  EXPECT_EQ(pool.Free(b), CTavPool::kNotAllocated) << "double free finds a free block";
  // Freeing a merges it with the free b behind it, so b's old address no longer starts a block.
  // The next free of b must still be told apart from a foreign pointer.
  EXPECT_EQ(pool.Free(a), CTavPool::kFreed);
  EXPECT_EQ(pool.Free(b), CTavPool::kNotAllocated) << "b now lies inside the merged free block";
  int onStack = 0;
  EXPECT_EQ(pool.Free(&onStack), CTavPool::kForeign);
  // The offset of 8 is properly aligned, so alignment alone cannot reject it; the pool has to know
  // that no block starts there.
  EXPECT_EQ(pool.Free(static_cast<uint8_t*>(c) + 8), CTavPool::kForeign) << "inside a live block";
  EXPECT_EQ(pool.Free(static_cast<uint8_t*>(c) + 3), CTavPool::kForeign) << "misaligned";
  EXPECT_EQ(pool.LiveBlocks(), 1);
  EXPECT_TRUE(pool.IsLive(c));
  // Too large for a region, so it is an outside block. Once freed, the pool has no record of it,
  // and the second free answers kForeign where a pool block answered kNotAllocated.
  void* big = pool.Allocate(100000);
  EXPECT_EQ(pool.Free(big), CTavPool::kFreed);
  EXPECT_EQ(pool.Free(big), CTavPool::kForeign) << "an outside block's memory is gone";
}

TEST(Pool, ReallocationKeepsContentsAndLabel) {
  struct Case {
    const char* name;
    // Sizes before and after the reallocation. The limit of 524280 named below is 65535 units of 8
    // bytes, the most a 16-bit unit count can record.
    size_t from, to;
  } cases[] = {
      {"grow within the pool", 24, 400},
      {"shrink", 400, 16},
      {"pool to outside", 1000, 700000},
      {"outside above 524280 bytes keeps its exact size", 600000, 650000},
      {"outside to pool", 700000, 64},
  };
  static const char label[] = "row buffer";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavPool pool;
    auto* p = static_cast<uint8_t*>(pool.Allocate(c.from));
    // The factor 7 is odd, so the pattern repeats only after 256 bytes and bytes moved to a wrong
    // offset show up.
    for (size_t i = 0; i < c.from; ++i) p[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_TRUE(pool.SetLabel(p, label));
    auto* q = static_cast<uint8_t*>(pool.Reallocate(p, c.to));
    ASSERT_NE(q, nullptr);
    // The contents survive up to the smaller of the two sizes: 24 bytes when growing from 24 to
    // 400, 16 when shrinking from 400 to 16.
    size_t kept = c.from < c.to ? c.from : c.to;
    for (size_t i = 0; i < kept; ++i) ASSERT_EQ(q[i], static_cast<uint8_t>(i * 7 + 1)) << i;
    // Whatever the block holds beyond the kept bytes must read as zero, including the slack when
    // the block is larger than the request.
    EXPECT_TRUE(AllZero(q + kept, pool.BlockSize(q) - kept));
    EXPECT_EQ(pool.LiveBlocks(), 1);
    std::string log;
    // Payloads are left out of this dump, so finding the text shows that the label moved with the
    // block.
    pool.Dump("t", false, &log);
    EXPECT_NE(log.find(label), std::string::npos);
  }
}

TEST(Pool, ReusedMemoryIsZeroAgain) {
  CTavPool pool;
  auto* p = static_cast<uint8_t*>(pool.Allocate(256));
  // Holds the region open; otherwise freeing p would give the region back, and the second
  // allocation would not be a reuse of the freed block.
  void* guard = pool.Allocate(8);
  memset(p, 0xFF, 256);
  pool.Free(p);
  auto* q = static_cast<uint8_t*>(pool.Allocate(200));
  EXPECT_EQ(q, p);
  EXPECT_TRUE(AllZero(q, pool.BlockSize(q)));
  (void)guard;
}

TEST(Pool, RefusedSystemMemoryGivesNull) {
  CTavPool pool;
  pool.SetRefuseSystemMemory(true);
  // The two sizes take different paths, 10 needing a new region and 100000 an outside block, and
  // both must answer null without counting a live block.
  EXPECT_EQ(pool.Allocate(10), nullptr);
  EXPECT_EQ(pool.Allocate(100000), nullptr);
  EXPECT_EQ(pool.LiveBlocks(), 0);
}

TEST(Pool, ReleaseAllResetsEverything) {
  CTavPool pool;
  // Sizes run from 0 to 3960 in steps of 40 and add up to more than three regions. The pointers
  // are dropped, because ReleaseAll needs no list of blocks from the caller.
  for (int i = 0; i < 100; ++i) pool.Allocate(static_cast<size_t>(i) * 40);
  pool.Allocate(100000);
  pool.ReleaseAll();
  EXPECT_EQ(pool.LiveBlocks(), 0);
  EXPECT_EQ(pool.Regions(), 0u);
  EXPECT_EQ(pool.OutsideBlocks(), 0u);
  // The pool stays usable after the release and takes memory anew.
  EXPECT_NE(pool.Allocate(16), nullptr);
}

TEST(MemoryLog, EmptyPoolStillWritesTitleSeparatorAndSummaries) {
  CTavPool pool;
  std::string log;
  pool.Dump("Memory at stop", true, &log);
  EXPECT_EQ(log,
            "Memory at stop\n-------------------------------------------------------\n"
            "\nExtra blocks: size 0 total blocks 0\n"
            "\nLocal block: pages 0 freeblk 0 allocatedblk 0\n"
            "             freed 0 allocated 0\n");
}

TEST(MemoryLog, ListsBlocksWithLabelsAndPayloadsOnlyWhenAsked) {
  CTavPool pool;
  auto* a = static_cast<char*>(pool.Allocate(8));
  // Copies 8 of the literal's bytes. The 0x01 among them is unprintable and appears as a dot in
  // the text column of the log, while the hex column shows 01.
  memcpy(a, "pw\x01secret", 8);
  pool.SetLabel(a, "conn");
  void* big = pool.Allocate(70000);
  pool.SetLabel(big, "big");
  std::string quiet, loud;
  pool.Dump("T", false, &quiet);
  pool.Dump("T", true, &loud);
  EXPECT_EQ(quiet.find("secret"), std::string::npos) << "payloads stay out of the log by default";
  // 7077 is the hex form of the first two payload bytes, p and w.
  EXPECT_EQ(quiet.find("7077"), std::string::npos);
  EXPECT_NE(loud.find("7077017365637265 | pw.secre | conn\n"), std::string::npos) << loud;
  EXPECT_NE(loud.find(" big\n"), std::string::npos);
  EXPECT_NE(loud.find("Extra blocks: size 70000 total blocks 1\n"), std::string::npos);
  EXPECT_NE(loud.find("Local block: pages 1 freeblk 1 allocatedblk 1\n"), std::string::npos);
  // The region's block of 61424 was split into 8 bytes for a and one free block: 61424 - 8 - 16
  // for the new header gives 61400.
  EXPECT_NE(loud.find("freed 61400 allocated 8\n"), std::string::npos) << loud;
}

TEST(MemoryLog, DumpAppendsToTheNamedFileWithOwnerOnlyMode) {
  std::string path = testing::TempDir() + "tav_memlog_test.log";
  // A dump appends, so a file left from an earlier run would break the check that the text starts
  // with the first title.
  std::remove(path.c_str());
  TavSetMemLogName(path.c_str());
  TavMemLogDump("first");
  TavMemLogDump("second");
  // Moves the log away from this file, so the third dump must not appear in it.
  TavSetMemLogName("");
  TavMemLogDump("not written");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find("first\n"), 0u);
  EXPECT_NE(text.str().find("second\n"), std::string::npos);
  EXPECT_EQ(text.str().find("not written"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits, which leaves read and write for the owner and nothing for
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::remove(path.c_str());
}

// ---------------------------------------------------------------------------
// The process-wide functions.
// ---------------------------------------------------------------------------

TEST(TavAlloc, CountsLiveBlocksAndZeroFills) {
  // The count covers the whole process and other code may hold blocks, so the tests below compare
  // against a starting value and not against zero.
  int32_t before = TavLiveBlocks();
  auto* p = static_cast<uint8_t*>(TavAlloc(100));
  auto* q = static_cast<uint8_t*>(TavAllocArray(10, 1000));
  EXPECT_EQ(TavLiveBlocks(), before + 2);
  EXPECT_TRUE(AllZero(p, 100));
  EXPECT_TRUE(AllZero(q, 10000));
  p[0] = 'x';
  p = static_cast<uint8_t*>(TavRealloc(p, 5000));
  EXPECT_EQ(p[0], 'x');
  // Only the growth from 100 to 5000 bytes is checked here; the bytes before it belong to the old
  // contents.
  EXPECT_TRUE(AllZero(p + 100, 4900));
  TavFree(p);
  TavFree(q);
  // Freeing null is accepted and leaves the count alone.
  TavFree(nullptr);
  EXPECT_EQ(TavLiveBlocks(), before);
  EXPECT_EQ(TavRegionSize(), 0xF000u);
}

TEST(TavAlloc, ForeignFreeChangesNothing) {
  int32_t before = TavLiveBlocks();
  void* p = TavAlloc(32);
  int local = 0;
  // The address of a stack variable was never handed out, so the call must neither fail nor lower
  // the count.
  TavFree(&local);
  EXPECT_EQ(TavLiveBlocks(), before + 1);
  TavFree(p);
  EXPECT_EQ(TavLiveBlocks(), before);
}

TEST(TavAlloc, ArraySizeOverflowRaisesInsufficientMemory) {
  // The product does not fit size_t. With 64 bits it would wrap to SIZE_MAX - 3, so the overflow
  // has to be noticed before or during the multiplication. The second function receives the raised
  // code and its result becomes the answer.
  TavConditionCode code = TavTry([] { TavAllocArray(SIZE_MAX / 2, 4); return kTavNoCondition; },
                                 [](TavConditionCode c) { return c; });
  EXPECT_EQ(code, kTavErrNoMemory);
  // Without a TRY level or frame the raise returns and the answer is null.
  EXPECT_EQ(TavAllocArray(SIZE_MAX / 2, 4), nullptr);
}

namespace {

// Counts its destructions in an int owned by the test, which must outlive each object. Clones
// share the same counter. The constructor leaves mPayload unset, so a heap object shows there what
// the allocator put in place.
class CCounted : public CTavObject {
 public:
  explicit CCounted(int* deaths) : mDeaths(deaths) {}
  ~CCounted() override { ++*mDeaths; }
  CTavObject* Clone() const override { return new CCounted(mDeaths); }
  int* mDeaths;
  char mPayload[24];
};

class CHuge : public CTavObject {
 public:
  CHuge() { ++sConstructed; }
  // Also used by the local CTooBig further down, since a local class cannot have a static data
  // member of its own.
  static int sConstructed;
  char mData[64];
};
int CHuge::sConstructed = 0;

}  // namespace

TEST(RootObject, DefaultsAndLiveCount) {
  int32_t before = TavLiveObjects();
  int deaths = 0;
  {
    CCounted a(&deaths);
    CTavObject& base = a;
    EXPECT_EQ(TavLiveObjects(), before + 1);
    // Cloning and deleting both go through the base type, so the copy reaches the derived class by
    // virtual calls.
    std::unique_ptr<CTavObject> copy(base.Clone());
    EXPECT_EQ(TavLiveObjects(), before + 2);
    // The defaults of the root class: no clone, an empty record, and an Unmarshal that accepts an
    // empty one.
    CTavObject plain;
    EXPECT_EQ(plain.Clone(), nullptr);
    plain.Clear();
    EXPECT_EQ(plain.MarshalSize(), 0u);
    EXPECT_EQ(plain.Marshal(nullptr, 0), 0u);
    EXPECT_EQ(plain.Unmarshal(nullptr, 0), 1);
  }
  // The object a and its clone add one death each; plain is not a CCounted and adds none.
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(TavLiveObjects(), before);
}

// Objects made in one thread and deleted in another, by more threads than
// keep a count of their own, leave the count exact.
TEST(RootObject, LiveCountHoldsWhenThreadsDeleteWhatOthersMade) {
  const int32_t before = TavLiveObjects();
  int deaths = 0;
  constexpr int kThreads = 1100;
  std::vector<CCounted*> made(kThreads, nullptr);
  for (int i = 0; i < kThreads; ++i) {
    // Joined at once, so the threads run one after another and the plain int needs no lock. In
    // each thread one object dies on the stack and one stays on the heap, so the live count rises
    // by one per thread.
    std::thread([&, i] {
      CCounted local(&deaths);
      made[size_t(i)] = new CCounted(&deaths);
    }).join();
    ASSERT_EQ(TavLiveObjects(), before + i + 1) << "after thread " << i;
  }
  // Even entries are deleted by the main thread and odd ones by new threads. With the stack
  // objects this makes 1100 + 1100 deaths.
  for (int i = 0; i < kThreads; i += 2) delete made[size_t(i)];
  for (int i = 1; i < kThreads; i += 2) std::thread([&, i] { delete made[size_t(i)]; }).join();
  EXPECT_EQ(deaths, 2 * kThreads);
  EXPECT_EQ(TavLiveObjects(), before);
}

TEST(RootObject, NewGoesThroughTheLibraryAllocatorAndStartsZeroed) {
  int32_t before = TavLiveBlocks();
  int deaths = 0;
  auto* obj = new CCounted(&deaths);
  EXPECT_EQ(TavLiveBlocks(), before + 1);
  EXPECT_TRUE(AllZero(obj->mPayload, sizeof obj->mPayload));
  delete obj;
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(TavLiveBlocks(), before);
}

// Operator new is TavAlloc: exhaustion raises 0xA008 into the TRY level;
// the constructor never runs on null.
TEST(RootObject, ExhaustionRaisesToTheTryLevelWithoutConstructing) {
  struct CTooBig : public CTavObject {
    // Ignores the real size and asks for SIZE_MAX - 8. Adding a 16-byte header to that wraps to 7,
    // so the allocator must refuse before trusting such a sum.
    static void* operator new(size_t) { return CTavObject::operator new(SIZE_MAX - 8); }
    static void operator delete(void* p) noexcept { CTavObject::operator delete(p); }
    CTooBig() { ++CHuge::sConstructed; }
  };
  CHuge::sConstructed = 0;
  // Should the allocation succeed, delete would release the object and the code would be
  // kTavNoCondition, which fails the check without a leak.
  TavConditionCode code = TavTry([] { delete new CTooBig; return kTavNoCondition; },
                                 [](TavConditionCode c) { return c; });
  EXPECT_EQ(code, kTavErrNoMemory);
  EXPECT_EQ(CHuge::sConstructed, 0);
  // No level, no frame: the raise returns and new throws std::bad_alloc.
  EXPECT_THROW(delete new CTooBig, std::bad_alloc);
  EXPECT_EQ(CHuge::sConstructed, 0);
}
