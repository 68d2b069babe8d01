// Temporary buffers: the pool's reuse rule, zero-filled areas, foreign
// pointers, large requests and refused allocations.
#include <cstring>
#include <vector>

#include "tests/kel-core/kelfixture.h"

namespace {

using keltest::KelTest;

TEST_F(KelTest, ABufferOfZeroBytesHoldsTheTerminator) {
  char* p = Sys().GetTempBuffer(0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(Sys().TempBlocksInUse(), 1);
  Sys().ReleaseTempBuffer(&p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(Sys().TempBlocksInUse(), 0);
  EXPECT_EQ(Sys().TempBlocks(), 1);
}

TEST_F(KelTest, TenBuffersGivenBackInOrderKeepEightInThePool) {
  CKelCSys& sys = Sys();
  std::vector<char*> taken;
  for (int i = 0; i < 10; ++i) {
    char* p = sys.GetTempBuffer(16);
    ASSERT_NE(p, nullptr);
    for (int k = 0; k <= 16; ++k) EXPECT_EQ(p[k], 0);
    std::memset(p, 'a' + i, 16);
    taken.push_back(p);
  }
  EXPECT_EQ(sys.TempBlocks(), 10);
  EXPECT_EQ(sys.TempBlocksInUse(), 10);
  // Each buffer is found again; the first two lie at positions 9 and 8.
  const long before = QdLiveCount(QdFamily::kTable);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(taken[i][0], 'a' + i);
    sys.ReleaseTempBuffer(&taken[i]);
    EXPECT_EQ(taken[i], nullptr);
    EXPECT_EQ(sys.TempBlocks(), i < 2 ? 9 - i : 8) << i;
  }
  EXPECT_EQ(QdLiveCount(QdFamily::kTable), before - 2);
  EXPECT_EQ(sys.TempBlocksInUse(), 0);
  // Reused, zero-filled again.
  char* again = sys.GetTempBuffer(8);
  ASSERT_NE(again, nullptr);
  for (int k = 0; k <= 8; ++k) EXPECT_EQ(again[k], 0);
  EXPECT_EQ(sys.TempBlocks(), 8);
  sys.ReleaseTempBuffer(&again);
}

TEST_F(KelTest, AForeignPointerIsOnlySetToNull) {
  char local[4] = "abc";
  char* p = local;
  Sys().ReleaseTempBuffer(&p);
  EXPECT_EQ(p, nullptr);
  EXPECT_STREQ(local, "abc");
  Sys().ReleaseTempBuffer(nullptr);
  char* none = nullptr;
  Sys().ReleaseTempBuffer(&none);
  // A buffer given back twice: the second time it is in no use.
  char* q = Sys().GetTempBuffer(4);
  char* copy = q;
  Sys().ReleaseTempBuffer(&q);
  Sys().ReleaseTempBuffer(&copy);
  EXPECT_EQ(Sys().TempBlocksInUse(), 0);
}

TEST_F(KelTest, ASmallFreeBlockGrowsForALargerRequestAbove65535Bytes) {
  CKelCSys& sys = Sys();
  char* small = sys.GetTempBuffer(10);
  sys.ReleaseTempBuffer(&small);
  const size_t big = 70000;
  char* p = sys.GetTempBuffer(big);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(sys.TempBlocks(), 1);
  for (size_t k = 0; k <= big; k += 997) EXPECT_EQ(p[k], 0);
  EXPECT_EQ(p[big], 0);
  std::memset(p, 'x', big);  // the whole area is ours
  sys.ReleaseTempBuffer(&p);
  // A request that cannot be counted gives 2/2.
  EXPECT_EQ(sys.GetTempBuffer(static_cast<size_t>(-1)), nullptr);
  EXPECT_EQ(sys.ErrorKind(0), 2);
  EXPECT_EQ(sys.ErrorCode(0), 2);
}

TEST_F(KelTest, ARefusedBlockGives2_2AndLeavesThePoolAsItWas) {
  CKelCSys& sys = Sys();
  QdFailAllocation(QdFamily::kTable, 1);
  EXPECT_EQ(sys.GetTempBuffer(8), nullptr);
  EXPECT_EQ(sys.FindError(2, 2), 0);
  EXPECT_EQ(sys.TempBlocks(), 0);
  char* p = sys.GetTempBuffer(8);
  std::memcpy(p, "kept", 5);
  sys.ReleaseTempBuffer(&p);
  QdFailAllocation(QdFamily::kTable, 1);  // the enlargement is refused
  EXPECT_EQ(sys.GetTempBuffer(100), nullptr);
  EXPECT_EQ(sys.TempBlocks(), 1);
  EXPECT_EQ(sys.TempBlocksInUse(), 0);
  p = sys.GetTempBuffer(8);
  ASSERT_NE(p, nullptr);
  sys.ReleaseTempBuffer(&p);
}

}  // namespace
