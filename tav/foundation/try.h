// Runtime foundation: TRY/THROW frames.
//
// A condition travels as its code to the innermost open TRY level of the
// thread; with no level open it goes to the application's innermost catch
// frame (TavClientFrame); with neither, TavThrow returns 0 and the raiser
// answers its failure value. Levels are counted on a per-thread stack of at
// most 201 (depths 0 to 200). The unwinding itself is a C++ exception of
// type TavException, so destructors release what a function holds.
//
// The idiom of a library function:
//
//   return TavTry([&] { ...body...; return result; },
//                 [&](TavConditionCode code) { return TavThrow(code, 0, nullptr), failure; });
//
// TavThrow decrements the depth before it unwinds, so by the time a level's
// handler runs the level is closed already, exactly as after a longjmp.
#pragma once

#include <cstdint>
#include <string>

#include "tav/foundation/codes.h"

class CTavCondList;
void RaiseToFrame(CTavCondList* list, TavConditionCode code);

// The thrown object. Deliberately not derived from std::exception: only a
// TRY level or an application frame catches it.
struct __attribute__((visibility("default"))) TavException {
  TavConditionCode code;
};

// Opens a level: 1 on success; 0 when refused (201 levels open: pending code
// 0xA00E; no stack could be made: TavTryCode answers 0xA00C).
int TavTryPush();
// TavTryPush answering the depth of the opened level, -1 when refused.
int32_t TavTryOpenLevel();
// What a level opened while a condition unwinds past every level (a
// clean-up destructor's own level) needs to give the run back as it was.
struct TavTryResume {
  bool nested = false;           // opened at depth -1 during an unwind
  TavConditionCode pending = 0;  // the unwinding run's code
};
// TavTryOpenLevel for a level that gives the run back when it closes: a
// level opened at depth -1 while an exception is in flight keeps the run's
// first condition (code, text, extra word) instead of starting a new run,
// and *resume records what TavTryResumeRun restores.
int32_t TavTryOpenLevel(TavTryResume* resume);
// After the level of `resume` closed: the pending code of the run it was
// opened in comes back (the nested level's own conditions were its own).
void TavTryResumeRun(const TavTryResume& resume);
// TavTryPop of the level opened at `depth`, when it is still open: what a
// level that leaves normally does.
void TavTryCloseLevel(int32_t depth);
// Closes the innermost level on the normal path: 1 when a level was open;
// at depth -1 clears the pending code and returns 0.
int TavTryPop();
// Raises `code`: records `extra` and a copy of `text` when this is the first
// condition of the current run, closes the innermost level and unwinds to
// it. With no level open, hands the code to the application frame
// (TavThrowToClient). Returns 0, and only when the condition cannot be
// delivered anywhere.
int TavThrow(TavConditionCode code, uint32_t extra, const char16_t* text);
// The pending code; 0xA00C when the thread has no TRY stack.
TavConditionCode TavTryCode();
// 1 when a level is open.
int TavInTry();
// Destroys a TRY stack taken from slot 0 (thread end, TavFreeThreadBlock).
void TavFreeTryStack(void* stack);
// Depth of the innermost open level, -1 when none (or no stack).
int32_t TavTryDepth();
// Text recorded with the first condition of the run ("" when none), and the
// extra word (0 without a stack).
const char16_t* TavTryText();
uint32_t TavTryExtra();
// Forgets a condition that its catcher has handled completely, when it was
// the run's first: clears the pending code, text and extra word. Only for
// internal signals (end of data): a caller that met no condition before
// the handled one leaves the run as if nothing had been raised, so the
// next condition of the run records its own text. REQUIRES: the pending
// code was 0 before the handled condition was raised.
void TavTryForgetHandled();

// ---------------------------------------------------------------------------
// The application's outer catch frames.
// ---------------------------------------------------------------------------

// One application catch frame. Push links it in slot 2 of the thread block;
// a raise to it unlinks it, stores the condition list and unwinds with a
// TavException to the application code that called Run. The frame owns its
// list; an outer frame holds a copy of the pointer that it does not own.
class TavClientFrame {
 public:
  // Pushes the frame: previous = the innermost frame, no conditions.
  TavClientFrame();
  // Pops the frame when still linked, clears the copy of its list that the
  // previous frame holds and deletes the list it owns.
  ~TavClientFrame();
  TavClientFrame(const TavClientFrame&) = delete;
  TavClientFrame& operator=(const TavClientFrame&) = delete;

  // Runs `body`; returns true when it finished, false when a condition was
  // raised to this frame (Conditions() then tells which).
  template <class Body>
  bool Run(Body&& body) {
    try {
      body();
      return true;
    } catch (const TavException& e) {
      if (mLinked) throw;  // a raise to this frame unlinks it first
      mCode = e.code;
      return false;
    }
  }

  // Links the frame again after a raise unlinked it; keeps its conditions.
  void Push();
  bool Linked() const { return mLinked; }

  CTavCondList* Conditions() const { return mConditions; }
  TavConditionCode Code() const { return mCode; }
  TavClientFrame* Previous() const { return mPrevious; }

 private:
  friend void RaiseToFrame(CTavCondList* list, TavConditionCode code);
  CTavCondList* mConditions = nullptr;
  TavClientFrame* mPrevious = nullptr;
  bool mLinked = false;
  bool mOwnsConditions = true;
  TavConditionCode mCode = 0;
};

// Builds a condition list for `code` (inside a TRY level) and raises it to
// the innermost application frame. Returns 0 when there is no frame.
int TavThrowToClient(TavConditionCode code);
// Hands `list` (may be null) to the innermost application frame and unwinds
// to it. With no frame the list is deleted and the call returns.
void TavRaiseToClientFrame(CTavCondList* list);

// ---------------------------------------------------------------------------
// RAII form of a level and the TavTry idiom.
// ---------------------------------------------------------------------------

// Opens a level on construction; closes it on destruction when it is still
// open (an exception other than TavException passing, or a level left on the
// normal path without Pop).
class TavTryLevel {
 public:
  TavTryLevel() : mDepth(TavTryOpenLevel(&mResume)), mOpened(mDepth >= 0) {}
  ~TavTryLevel() { Close(); }
  TavTryLevel(const TavTryLevel&) = delete;
  TavTryLevel& operator=(const TavTryLevel&) = delete;

  bool Opened() const { return mOpened; }
  // Normal close of the level.
  void Pop() {
    if (mOpened) TavTryCloseLevel(mDepth);
    mOpened = false;
    if (mResume.nested) TavTryResumeRun(mResume);
    mResume.nested = false;
  }

 private:
  void Close();
  TavTryResume mResume;  // before mDepth: the constructor fills it first
  int32_t mDepth;
  bool mOpened;
};

// Runs `body` inside a level. When the push is refused or a condition
// arrives, calls `onCode(TavTryCode())` and answers what it answers; when
// the pending code is 0 there, answers onCode(0) as well (the neutral case).
template <class Body, class OnCode>
auto TavTry(Body&& body, OnCode&& onCode) -> decltype(body()) {
  TavTryLevel level;
  if (!level.Opened()) return onCode(TavTryCode());
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      level.Pop();
      return;
    } else {
      auto result = body();
      level.Pop();
      return result;
    }
  } catch (const TavException&) {
    return onCode(TavTryCode());
  }
}

// Raises the pending code again (the usual handler): TavThrow(code, 0, 0).
inline int TavRethrow(TavConditionCode code) { return TavThrow(code, 0, nullptr); }

// The frame-less forms below serve recursions (parser, compile, print) that
// must clean up or step back on every level: inside an open level they open
// none of their own, so the depth of the input is not bounded by the 201
// levels. A raise inside them closes the enclosing level as it unwinds;
// they open it again (TavTryReopen) before their handler runs.
void TavTryReopen(int32_t depth);

// As TavTry(body, onCode), without a level of its own when one is open: a
// condition raised in `body` is caught, the enclosing level opened again,
// and onCode(TavTryCode()) answers.
//
// TavCatchAt is the same with the current depth already read (TavTryDepth):
// a caller that catches many times at one depth (a row's columns) reads it
// once. `depth` must be the depth at the call.
template <class Body, class OnCode>
auto TavCatchAt(int32_t depth, Body&& body, OnCode&& onCode) -> decltype(body()) {
  if (depth < 0) return TavTry(body, onCode);
  try {
    return body();
  } catch (const TavException& e) {
    // The code the raise carried: destructors that ran while unwinding at
    // depth -1 may have opened and left a level, which clears the pending
    // code.
    const TavConditionCode code = e.code != 0 ? e.code : TavTryCode();
    TavTryReopen(depth);
    return onCode(code);
  }
}

template <class Body, class OnCode>
auto TavCatch(Body&& body, OnCode&& onCode) -> decltype(body()) {
  return TavCatchAt(TavTryDepth(), body, onCode);
}

// Runs `body`; when a condition unwinds through it, runs onFailure(code)
// and raises the condition again (answering `failure` when that raise
// returns). Opens no level when one is open.
template <class Result, class Body, class OnFailure>
Result TavOnFailure(Result failure, Body&& body, OnFailure&& onFailure) {
  return TavCatch([&]() -> Result { return body(); },
                  [&](TavConditionCode code) -> Result {
                    onFailure(code);
                    return TavRethrow(code), failure;
                  });
}

// Runs `body` (answering int) in a TRY level of its own: a condition is
// raised again to the caller, and 0 answered when that raise returns.
template <class Body>
int TavGuarded(Body&& body) {
  return TavTry([&] { return body(); }, [](TavConditionCode code) { return TavRethrow(code), 0; });
}

// Runs `body` so that no condition leaves it (destructors, clean-up on a
// failing path).
template <class Body>
void TavQuietly(Body&& body) {
  TavTry([&] { body(); }, [](TavConditionCode) {});
}
