// Tests of the TRY/THROW frames: the per-thread level stack, the pending
// code and first-condition record, unwinding with destructors, and the
// application's catch frames.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>
#include <thread>

#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"

namespace {

// Runs `f` on a thread of its own, so every test starts with a fresh stack.
template <class F>
void OnFreshThread(F&& f) {
  // Waits for the thread before returning, so lambdas passed here may capture the caller's locals
  // by reference. An exception that leaves `f` ends the process through std::terminate, so a body
  // has to catch what it raises.
  std::thread(std::forward<F>(f)).join();
}

// Adds one to the caller's int on destruction. The int is borrowed and must outlive the counter; a
// copy would count a second time.
struct Counter {
  explicit Counter(int* n) : mN(n) {}
  ~Counter() { ++*mN; }
  int* mN;
};

}  // namespace

TEST(Try, WithoutAStackTheCodeIsInternalError) {
  OnFreshThread([] {
    EXPECT_EQ(TavTryCode(), kTavErrInternal);
    EXPECT_EQ(TavInTry(), 0);
    EXPECT_EQ(TavTryExtra(), 0u);
    EXPECT_EQ(TavTryText()[0], u'\0');
  });
}

TEST(Try, TwoHundredOneLevelsOpenAndThe202ndIsRefused) {
  OnFreshThread([] {
    // Depth is the index of the innermost open level: -1 with none open, so 201 pushes end at 200.
    for (int i = 0; i < 201; ++i) ASSERT_EQ(TavTryPush(), 1) << i;
    EXPECT_EQ(TavTryDepth(), 200);
    EXPECT_EQ(TavTryPush(), 0);
    EXPECT_EQ(TavTryCode(), kTavErrTryOverflow);
    // The next THROW goes to level 200.
    try {
      TavThrow(0xA011, 0, nullptr);
      FAIL() << "TavThrow returned";
    } catch (const TavException& e) {
      EXPECT_EQ(e.code, 0xA011u);
      // The throw has closed the level it went to before the catch block runs, so the depth reads
      // one less, 199 after a raise into level 200.
      EXPECT_EQ(TavTryDepth(), 199);
    }
    while (TavTryPop()) {
    }
  });
}

TEST(Try, RefusedFunctionRaisesOverflowIntoTheInnermostLevel) {
  OnFreshThread([] {
    // 200 levels through TavTry, the 201st open as well; a function at that
    // depth is refused and by the idiom raises 0xA00E into level 200.
    std::function<TavConditionCode(int)> nest = [&](int depth) -> TavConditionCode {
      // The call at depth d opens level d, so depth 200 fills the last level and its inner TavTry
      // is the one refused. Only that handler sees the raise. It returns the code as a plain
      // value, which passes down through 200 bodies without running their handlers.
      return TavTry(
          [&] {
            if (depth == 200) {
              return TavTry([] { return kTavNoCondition; }, [](TavConditionCode c) { return TavRethrow(c), c; });
            }
            return nest(depth + 1);
          },
          [&](TavConditionCode c) { return depth == 200 ? c : TavRethrow(c), c; });
    };
    EXPECT_EQ(nest(0), kTavErrTryOverflow);
    EXPECT_EQ(TavTryDepth(), -1);
  });
}

TEST(Try, FirstConditionOfARunKeepsItsExtraWordAndText) {
  OnFreshThread([] {
    TavConditionCode seen = TavTry(
        [] {
          return TavTry(
              [] {
                // The text lives in a local that unwinding destroys before the handler runs, so a
                // record that kept just the pointer would dangle by the time it is read below.
                std::u16string text = u"first text";
                TavThrow(0x2203, 7, text.c_str());
                return kTavNoCondition;
              },
              [](TavConditionCode) {
                TavThrow(0xA00C, 9, u"second");  // replaces only the code
                return kTavNoCondition;
              });
        },
        [](TavConditionCode c) { return c; });
    EXPECT_EQ(seen, kTavErrInternal);
    EXPECT_EQ(TavTryExtra(), 7u);
    EXPECT_EQ(std::u16string(TavTryText()), u"first text") << "the text is a copy that outlives its raiser";
    // The record stays after the run closes, until the next run opens.
    EXPECT_EQ(TavTryCode(), kTavErrInternal);
    ASSERT_EQ(TavTryPush(), 1);
    EXPECT_EQ(TavTryCode(), 0u);
    EXPECT_EQ(TavTryExtra(), 0u);
    TavTryPop();
  });
}

// A clean-up destructor that opens a level of its own while the outermost
// level unwinds (a quiet release) is part of the run: the first
// condition's code, text and extra word reach the handler.
TEST(Try, ACleanUpLevelOpenedWhileTheOutermostUnwindsKeepsTheFirstCondition) {
  OnFreshThread([] {
    // A destructor is noexcept by default, so a condition escaping it during unwinding would
    // terminate the process. TavQuietly holds the clean-up's own raise inside.
    struct Cleanup {
      bool raise;
      ~Cleanup() {
        TavQuietly([&] {
          if (raise) TavThrow(0xA00B, 3, u"the clean-up's");
        });
      }
    };
    for (const bool raise : {false, true}) {
      SCOPED_TRACE(raise ? "clean-up raising" : "quiet clean-up");
      std::u16string text;
      uint32_t extra = 0;
      TavConditionCode pending = 0;
      const TavConditionCode seen = TavTry(
          [&] {
            Cleanup cleanup{raise};
            TavThrow(0x2203, 7, u"first text");
            return kTavNoCondition;
          },
          [&](TavConditionCode c) {
            text = TavTryText();
            extra = TavTryExtra();
            pending = TavTryCode();
            return c;
          });
      // Compare the previous test, where a raise from a handler replaced the pending code. Here
      // the clean-up's 0xA00B is absorbed and 0x2203 stays pending.
      EXPECT_EQ(seen, 0x2203u);
      EXPECT_EQ(pending, 0x2203u);
      EXPECT_EQ(text, u"first text");
      EXPECT_EQ(extra, 7u);
    }
  });
}

TEST(Try, PopWithNoLevelOpenReturnsZeroAndClearsThePendingCode) {
  OnFreshThread([] {
    // Leaves a handled code pending with no level open, the state that the pop below has to clear
    // although it has nothing to close.
    TavTry([] { return TavThrow(0x2203, 0, nullptr); }, [](TavConditionCode) { return 0; });
    EXPECT_EQ(TavTryCode(), 0x2203u);
    EXPECT_EQ(TavTryPop(), 0);
    EXPECT_EQ(TavTryCode(), 0u);
  });
}

TEST(Try, ThrowWithNoLevelAndNoFrameReturnsAndKeepsThePendingCode) {
  OnFreshThread([] {
    TavTry([] { return TavThrow(0x2212, 0, nullptr); }, [](TavConditionCode) { return 0; });
    // With nowhere to go the raise comes back with 0, and its code is not recorded: 0x2212 from
    // the finished run is still pending.
    EXPECT_EQ(TavThrow(kTavErrNoMemory, 0, nullptr), 0);
    EXPECT_EQ(TavTryCode(), 0x2212u);
  });
}

TEST(Try, NestedLevelsRethrowOutwardAndReleaseWhatTheyHold) {
  OnFreshThread([] {
    int released = 0;
    std::vector<int> handlers;
    int result = TavTry(
        [&] {
          // Four counters are alive at the throw: `outer`, the one held by `owned`, `middle` and
          // `inner`. Each rethrow leaves one more body, so the innermost handler runs first and
          // the code arrives unchanged at the outermost.
          Counter outer(&released);
          auto owned = std::make_unique<Counter>(&released);
          return TavTry(
              [&] {
                Counter middle(&released);
                return TavTry(
                    [&] {
                      Counter inner(&released);
                      return TavThrow(0x220C, 0, nullptr);
                    },
                    [&](TavConditionCode c) { handlers.push_back(3); return TavRethrow(c); });
              },
              [&](TavConditionCode c) { handlers.push_back(2); return TavRethrow(c); });
        },
        [&](TavConditionCode c) {
          handlers.push_back(1);
          EXPECT_EQ(c, 0x220Cu);
          return -1;
        });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(released, 4) << "every object on the way out was destroyed";
    EXPECT_EQ(handlers, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(TavTryDepth(), -1);
  });
}

TEST(Try, HandledConditionLeavesTheOuterLevelOpen) {
  OnFreshThread([] {
    // No depth is below -1, so -5 shows whether the line after the inner TavTry was reached at
    // all.
    int depthInside = -5;
    TavTry(
        [&] {
          int r = TavTry([] { return TavThrow(0x2203, 0, nullptr); }, [](TavConditionCode) { return 0; });
          depthInside = TavTryDepth();
          return r;
        },
        [](TavConditionCode) { return 1; });
    EXPECT_EQ(depthInside, 0);
    EXPECT_EQ(TavTryDepth(), -1);
  });
}

TEST(Try, ForeignExceptionClosesTheLevelsItPasses) {
  OnFreshThread([] {
    // An int is no condition, so neither handler may take it. Both levels must still be closed as
    // it passes, or the thread would keep a depth of 1 and later raises would aim at levels whose
    // code has gone.
    EXPECT_THROW(TavTry([] { return TavTry([]() -> int { throw 42; }, [](TavConditionCode) { return 0; }); },
                        [](TavConditionCode) { return 0; }),
                 int);
    EXPECT_EQ(TavTryDepth(), -1);
  });
}

// ---------------------------------------------------------------------------
// Application frames (the condition lists they carry come with the
// diagnostics area).
// ---------------------------------------------------------------------------

TEST(ClientFrame, ThrowWithNoLevelGoesToTheInnermostFrame) {
  OnFreshThread([] {
    TavClientFrame outer;
    bool outerFinished = outer.Run([&] {
      TavClientFrame inner;
      // Run answers false when a raise ended its body. The raise stops at the inner frame, so the
      // outer body carries on and its own Run answers true.
      bool finished = inner.Run([] { TavThrow(0x2203, 0, nullptr); });
      EXPECT_FALSE(finished);
      EXPECT_EQ(inner.Code(), 0x2203u);
      EXPECT_FALSE(inner.Linked());
      EXPECT_EQ(TavGetThreadSlot(2), &outer) << "the raise unlinked the inner frame";
    });
    EXPECT_TRUE(outerFinished);
  });
}

TEST(ClientFrame, LevelsInsideAFrameCatchFirst) {
  OnFreshThread([] {
    TavClientFrame frame;
    bool finished = frame.Run([] {
      // The level is chosen over the frame even though the frame is there to catch; the frame sees
      // nothing and Run completes.
      int r = TavTry([] { return TavThrow(0x2203, 0, nullptr); }, [](TavConditionCode) { return 5; });
      EXPECT_EQ(r, 5);
    });
    EXPECT_TRUE(finished);
    // A rethrow out of the outermost level reaches the frame.
    finished = frame.Run([] { TavTry([] { return TavThrow(0x2212, 0, nullptr); }, [](TavConditionCode c) { return TavRethrow(c); }); });
    EXPECT_FALSE(finished);
    EXPECT_EQ(frame.Code(), 0x2212u);
  });
}

TEST(ClientFrame, FramePopsItselfAndRestoresThePrevious) {
  OnFreshThread([] {
    EXPECT_EQ(TavGetThreadSlot(2), nullptr);
    {
      TavClientFrame a;
      EXPECT_EQ(TavGetThreadSlot(2), &a);
      {
        TavClientFrame b;
        // Slot 2 holds the innermost frame and each frame remembers the one before it. Destruction
        // puts that one back, so frames have to end in the reverse order of their making, as
        // nested scopes ensure.
        EXPECT_EQ(b.Previous(), &a);
        EXPECT_EQ(TavGetThreadSlot(2), &b);
      }
      EXPECT_EQ(TavGetThreadSlot(2), &a);
    }
    EXPECT_EQ(TavGetThreadSlot(2), nullptr);
    EXPECT_EQ(TavThrowToClient(0x2203), 0) << "no frame: returns";
  });
}
