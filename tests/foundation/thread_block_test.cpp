// Tests of the process frame (thread-local key and its use count) and the
// per-thread block of four slots.
#include <gtest/gtest.h>

#include <thread>

#include "tav/foundation/thread_block.h"

TEST(ThreadBlock, SlotsOutsideZeroToThreeAreRefusedButTheBlockIsMade) {
  std::thread([] {
    EXPECT_EQ(TavSetThreadSlot(4, reinterpret_cast<void*>(1)), 0);
    EXPECT_EQ(TavGetThreadSlot(-1), nullptr);
    // The refused calls made the block: a valid slot now works and reads zero.
    EXPECT_EQ(TavGetThreadSlot(3), nullptr);
    int x = 0;
    EXPECT_EQ(TavSetThreadSlot(3, &x), 1);
    EXPECT_EQ(TavGetThreadSlot(3), &x);
  }).join();
}

TEST(ThreadBlock, EachThreadHasItsOwnSlots) {
  int a = 0, b = 0;
  TavSetThreadSlot(3, &a);
  std::thread([&] {
    EXPECT_EQ(TavGetThreadSlot(3), nullptr);
    TavSetThreadSlot(3, &b);
    EXPECT_EQ(TavGetThreadSlot(3), &b);
  }).join();
  EXPECT_EQ(TavGetThreadSlot(3), &a);
  TavSetThreadSlot(3, nullptr);
}

TEST(ThreadBlock, FreeingTheBlockClearsItsSlots) {
  std::thread([] {
    int x = 0;
    TavSetThreadSlot(1, &x);
    EXPECT_EQ(TavFreeThreadBlock(), 1);
    EXPECT_EQ(TavGetThreadSlot(1), nullptr);
    EXPECT_EQ(TavFreeThreadBlock(), 1);
    EXPECT_EQ(TavFreeThreadBlock(), 1);  // no block: still success
  }).join();
}

TEST(ThreadBlock, CurrentDiagnosticsAreaIsSlotOne) {
  std::thread([] {
    EXPECT_EQ(TavCurrentDDA(), nullptr);
    auto* fake = reinterpret_cast<CTavDDA*>(0x1000);
    TavSetThreadSlot(1, fake);
    EXPECT_EQ(TavCurrentDDA(), fake);
  }).join();
}

// The library's start has acquired the frame once before main; this test
// counts from that baseline and restores it.
TEST(ProcessFrame, KeyIsFreedOnlyByTheLastRelease) {
  const uint32_t base = TavThreadKeyUsers();
  ASSERT_TRUE(TavThreadKeyHeld());
  ASSERT_GE(base, 1u);

  ASSERT_EQ(TavAcquireProcessFrame(), 1);
  ASSERT_EQ(TavAcquireProcessFrame(), 1);
  EXPECT_EQ(TavThreadKeyUsers(), base + 2);

  for (uint32_t i = 0; i < base + 1; ++i) TavReleaseProcessFrame();
  EXPECT_TRUE(TavThreadKeyHeld());
  EXPECT_EQ(TavThreadKeyUsers(), 1u);

  TavReleaseProcessFrame();
  EXPECT_FALSE(TavThreadKeyHeld());
  EXPECT_EQ(TavThreadKeyUsers(), 0u);
  // Without a key no block can be had.
  std::thread([] {
    EXPECT_EQ(TavSetThreadSlot(0, nullptr), 0);
    EXPECT_EQ(TavGetThreadSlot(0), nullptr);
  }).join();
  TavReleaseProcessFrame();  // a release with no key changes nothing
  EXPECT_EQ(TavThreadKeyUsers(), 0u);

  for (uint32_t i = 0; i < base; ++i) ASSERT_EQ(TavAcquireProcessFrame(), 1);
  EXPECT_TRUE(TavThreadKeyHeld());
  EXPECT_EQ(TavThreadKeyUsers(), base);
}
