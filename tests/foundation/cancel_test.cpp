// The cancellation of a statement whose client is gone: no check, no
// cancellation; the check is asked at once, not at every call;
// once it says yes every call raises 0x0806 until the thread names a check
// again.
#include "tav/foundation/cancel.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/foundation/raised.h"

namespace {

struct Answer {
  bool gone = false;
  int asked = 0;
};

bool Ask(void* context) {
  auto* a = static_cast<Answer*>(context);
  ++a->asked;
  return a->gone;
}

TEST(Cancel, WithoutACheckNothingIsCancelled) {
  TavSetCancelCheck(nullptr, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(TavCheckCancel(), 1);
  EXPECT_FALSE(TavCancelled());
}

TEST(Cancel, TheCheckIsAskedAtOnceAndNotAtEveryCall) {
  Answer answer;
  TavSetCancelCheck(Ask, &answer);
  ASSERT_EQ(TavCheckCancel(), 1);
  EXPECT_EQ(answer.asked, 1);
  // The next 15 calls do not even read the clock.
  for (int i = 0; i < 15; ++i) ASSERT_EQ(TavCheckCancel(), 1);
  EXPECT_EQ(answer.asked, 1);
  EXPECT_FALSE(TavCancelled());
  TavSetCancelCheck(nullptr, nullptr);
}

TEST(Cancel, AGoneClientRaisesConnectionFailureUntilTheCheckGoes) {
  Answer answer;
  answer.gone = true;
  TavSetCancelCheck(Ask, &answer);
  EXPECT_EQ(RaisedBy([] { TavCheckCancel(); }), kTavErrClientGone);
  EXPECT_TRUE(TavCancelled());
  EXPECT_EQ(RaisedBy([] { TavCheckCancel(); }), kTavErrClientGone);
  EXPECT_EQ(answer.asked, 1);
  TavSetCancelCheck(nullptr, nullptr);
  EXPECT_FALSE(TavCancelled());
  EXPECT_EQ(RaisedBy([] { TavCheckCancel(); }), 0u);
}

TEST(Cancel, EachThreadHasItsOwnCheck) {
  Answer answer;
  answer.gone = true;
  TavSetCancelCheck(Ask, &answer);
  TavConditionCode other = 1;
  std::thread([&] { other = RaisedBy([] { TavCheckCancel(); }); }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(answer.asked, 0);
  TavSetCancelCheck(nullptr, nullptr);
}

}  // namespace
