// Runtime foundation: the per-thread TRY stack and the application's catch
// frames.
#include "tav/foundation/try.h"

#include <exception>
#include <memory>
#include <new>
#include <string>

#include "platform/platform.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"

namespace {

constexpr int32_t kMaxDepth = 200;  // levels 0..200: 201 can be open

// One per thread, in slot 0; made by the first TRY level, freed with the
// thread block when the thread ends.
struct TavTryStack {
  int32_t depth = -1;
  bool hasText = false;
  std::u16string text;     // copied: the raiser's text dies while unwinding
  uint32_t extra = 0;
  TavConditionCode pending = 0;
};

// The stack in slot 0, cached per thread: every library function opens a
// level, and the slot read goes through the thread-local key. The cache is
// keyed by the key's generation (a freed and re-made key starts empty) and
// cleared when the stack is freed.
thread_local TavTryStack* tStack = nullptr;
thread_local uint32_t tStackGeneration = 0;

TavTryStack* Stack() {
  uint32_t generation = TavThreadKeyGeneration();
  if (tStack && tStackGeneration == generation) return tStack;
  auto* s = static_cast<TavTryStack*>(TavGetThreadSlot(0));
  tStack = s;
  tStackGeneration = generation;
  return s;
}

TavTryStack* MakeStack() {
  TavTryStack* s = Stack();
  if (s) return s;
  void* mem = PlatHeapAlloc(sizeof(TavTryStack));
  if (!mem) return nullptr;
  s = new (mem) TavTryStack();
  if (!TavSetThreadSlot(0, s)) {
    s->~TavTryStack();
    PlatHeapFree(mem);
    return nullptr;
  }
  tStack = s;
  tStackGeneration = TavThreadKeyGeneration();
  return s;
}

void DeleteList(CTavCondList* list) { delete list; }

}  // namespace

void TavFreeTryStack(void* stack) {
  if (!stack) return;
  auto* s = static_cast<TavTryStack*>(stack);
  if (tStack == s) tStack = nullptr;
  s->~TavTryStack();
  PlatHeapFree(s);
}

namespace {

int32_t OpenLevel(TavTryResume* resume) {
  TavTryStack* s = MakeStack();
  if (!s) return -1;
  if (s->depth >= kMaxDepth) {
    s->pending = kTavErrTryOverflow;
    return -1;
  }
  if (s->depth == -1) {
    // A level opened by a destructor while a condition unwinds past the
    // outermost level belongs to that run: its first condition must reach
    // the handler the unwind is heading for.
    if (resume && std::uncaught_exceptions() > 0) {
      resume->nested = true;
      resume->pending = s->pending;
      return ++s->depth;
    }
    s->hasText = false;
    s->text.clear();
    s->extra = 0;
    s->pending = 0;
  }
  return ++s->depth;
}

}  // namespace

int32_t TavTryOpenLevel() { return OpenLevel(nullptr); }

int32_t TavTryOpenLevel(TavTryResume* resume) { return OpenLevel(resume); }

void TavTryResumeRun(const TavTryResume& resume) {
  TavTryStack* s = Stack();
  if (s && s->depth == -1 && resume.nested) s->pending = resume.pending;
}

int TavTryPush() { return TavTryOpenLevel() >= 0 ? 1 : 0; }

void TavTryCloseLevel(int32_t depth) {
  TavTryStack* s = Stack();
  if (s && s->depth >= depth && s->depth != -1) --s->depth;
}

int TavTryPop() {
  TavTryStack* s = Stack();
  if (!s) return 0;
  if (s->depth != -1) {
    --s->depth;
    return 1;
  }
  s->pending = 0;
  return 0;
}

int TavThrow(TavConditionCode code, uint32_t extra, const char16_t* text) {
  TavTryStack* s = Stack();
  if (s && s->depth >= 0) {
    if (s->pending == 0) {
      s->extra = extra;
      s->hasText = text != nullptr;
      // A copy that cannot be made leaves the text empty; the code still goes.
      try {
        s->text.assign(text ? text : u"");
      } catch (...) {
        s->text.clear();
      }
    }
    s->pending = code;
    --s->depth;
    throw TavException{code};
  }
  return TavThrowToClient(code);
}

void TavTryForgetHandled() {
  TavTryStack* s = Stack();
  if (!s) return;
  s->pending = 0;
  s->hasText = false;
  s->text.clear();
  s->extra = 0;
}

TavConditionCode TavTryCode() {
  TavTryStack* s = Stack();
  return s ? s->pending : kTavErrInternal;
}

int TavInTry() {
  TavTryStack* s = Stack();
  return s && s->depth >= 0 ? 1 : 0;
}

int32_t TavTryDepth() {
  TavTryStack* s = Stack();
  return s ? s->depth : -1;
}

void TavTryReopen(int32_t depth) {
  TavTryStack* s = Stack();
  if (s && depth >= 0 && depth <= kMaxDepth) s->depth = depth;
}

const char16_t* TavTryText() {
  TavTryStack* s = Stack();
  return s && s->hasText ? s->text.c_str() : u"";
}

uint32_t TavTryExtra() {
  TavTryStack* s = Stack();
  return s ? s->extra : 0;
}

void TavTryLevel::Close() {
  if (mOpened) {
    // Leaving by an exception that TavThrow did not count (or without Pop):
    // close this level and any left open inside it.
    TavTryStack* s = Stack();
    if (s && s->depth >= mDepth) s->depth = mDepth - 1;
    mOpened = false;
  }
  if (mResume.nested) TavTryResumeRun(mResume);
  mResume.nested = false;
}

// ---------------------------------------------------------------------------

TavClientFrame::TavClientFrame() { Push(); }

void TavClientFrame::Push() {
  if (mLinked) return;
  mPrevious = static_cast<TavClientFrame*>(TavGetThreadSlot(2));
  if (TavSetThreadSlot(2, this)) mLinked = true;
}

TavClientFrame::~TavClientFrame() {
  if (mLinked && TavGetThreadSlot(2) == this) TavSetThreadSlot(2, mPrevious);
  if (mPrevious && mPrevious->mConditions == mConditions && !mPrevious->mOwnsConditions) {
    mPrevious->mConditions = nullptr;
    mPrevious->mOwnsConditions = true;
  }
  if (mOwnsConditions) DeleteList(mConditions);
}

// Unwinds to the innermost application frame with `list`; returns when
// there is none (the list is then deleted).
void RaiseToFrame(CTavCondList* list, TavConditionCode code);

int TavThrowToClient(TavConditionCode code) {
  if (!TavGetThreadSlot(2)) return 0;
  // A list that cannot be built leaves the frame with the list it held.
  CTavCondList* list = TavTry(
      [&] {
        auto made = std::make_unique<CTavCondList>();
        made->PostCode(code);
        return made.release();
      },
      [](TavConditionCode) -> CTavCondList* { return nullptr; });
  RaiseToFrame(list, code);
  return 0;
}

void TavRaiseToClientFrame(CTavCondList* list) { RaiseToFrame(list, 0); }

void RaiseToFrame(CTavCondList* list, TavConditionCode code) {
  auto* f = static_cast<TavClientFrame*>(TavGetThreadSlot(2));
  if (!f) {
    DeleteList(list);
    return;
  }
  TavClientFrame* p = f->mPrevious;
  TavSetThreadSlot(2, p);
  f->mLinked = false;
  if (list && list != f->mConditions) {
    if (f->mOwnsConditions) DeleteList(f->mConditions);
    f->mConditions = list;
    f->mOwnsConditions = true;
  }
  if (p && f->mConditions) {
    if (p->mOwnsConditions) DeleteList(p->mConditions);
    p->mConditions = f->mConditions;
    p->mOwnsConditions = false;
  }
  throw TavException{code};
}
