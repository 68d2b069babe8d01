// KEL core: what the classes of the database layer share. Every call into
// the TAV client or library runs inside a client frame (KelInClientFrame):
// a failing client operation hands its conditions to the frame, which
// becomes KEL records, so that no condition leaves a KEL operation. Host
// texts and TAV strings convert through the active character set, and
// temporary buffers of the system object are given back on every path,
// also when a condition unwinds through the holder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "kel/core/sys.h"
#include "tav/foundation/try.h"

class CTavClientObj;
class CTavDDA;
class CTavCondList;
class CTavUcStr;

// Catches what the library posts into the thread's current area while a
// frame runs (a value's conversion inside a client operation posts there,
// not into the client object's area, and the operation then hands the
// frame an empty list). The outermost such frame of the thread makes the
// area current and puts the previous one back when it ends. Made only for
// the operations that convert values (it costs an area per call).
class KelFrameArea {
 public:
  KelFrameArea() : KelFrameArea(nullptr) {}
  // With `kept`, the area is the caller's, for a run of frames (the rows
  // of a cursor): made into *kept by the first, emptied by each later one
  // before it is current; the caller deletes it (Delete).
  explicit KelFrameArea(CTavDDA** kept);
  ~KelFrameArea();
  KelFrameArea(const KelFrameArea&) = delete;
  KelFrameArea& operator=(const KelFrameArea&) = delete;
  // The area of the thread's outermost frame, or null.
  static CTavDDA* Current();
  // Deletes an area kept for frames; *kept becomes null.
  static void Delete(CTavDDA** kept);

 private:
  CTavDDA* mArea = nullptr;  // owned by the outermost frame unless kept
  void* mPrevious = nullptr;
  bool mOutermost = false;
  bool mKept = false;
};

// Takes over what reached a frame, as errors: the conditions held by
// `object`'s area when there are any (the delivered list is a copy of
// them), else the delivered list, else what the library posted into the
// frame's area, else the code (raised to a caller's TRY level, or handed
// over with an empty list), else 2/0: a failure is never silent.
void KelTakeDelivered(CKelObject* self, CTavClientObj* object, const CTavCondList* delivered, uint32_t code);

// No area: the frames of the operations that convert no values.
struct KelNoFrameArea {};

// Runs `body` inside a client frame; true when it finished, false when a
// condition reached the frame (taken over by KelTakeDelivered). Inside a
// caller's TRY level a raise would go to that level: it is caught here
// instead, so the operation never raises. `kCatchPosts`: a KelFrameArea
// catches what the library posts elsewhere meanwhile.
// KelInClientFrameSparing: the same, but a failure that `spared` (asked
// once, after it) answers true for is no failure: nothing is taken over and
// the answer is true.
template <bool kCatchPosts = false, class Spared, class Body>
bool KelInClientFrameSparing(CKelObject* self, CTavClientObj* object, Spared&& spared, Body&& body) {
  [[maybe_unused]] std::conditional_t<kCatchPosts, KelFrameArea, KelNoFrameArea> area;
  TavClientFrame frame;
  bool raised = false;
  uint32_t code = 0;
  const bool finished = frame.Run([&] {
    if (!TavInTry()) {
      body();
      return;
    }
    TavTry(
        [&] {
          body();
          return 1;
        },
        [&](TavConditionCode c) {
          raised = true;
          code = c;
          return 0;
        });
  });
  if (finished && !raised) return true;
  if (spared()) return true;
  if (!finished && frame.Code()) code = frame.Code();
  KelTakeDelivered(self, object, finished ? nullptr : frame.Conditions(), code);
  return false;
}

template <bool kCatchPosts = false, class Body>
bool KelInClientFrame(CKelObject* self, CTavClientObj* object, Body&& body) {
  return KelInClientFrameSparing<kCatchPosts>(self, object, [] { return false; }, std::forward<Body>(body));
}

// Host text (active set) into `out`; raises the library's condition.
void KelHostToUc(const char* text, CTavUcStr* out);
// A temporary buffer of the system object holding `text` as host text
// (active set); null with 2/2. Raises the library's condition.
char* KelUcToHostTemp(CKelObject* self, const CTavUcStr& text);

// A temporary buffer of the system object that is given back when the
// holder goes.
class KelTempBuffer {
 public:
  KelTempBuffer(CKelObject* self, size_t n);
  // Holds a buffer lent before (may be null).
  KelTempBuffer(CKelObject* self, char* lent) : mSys(self ? self->GetSys() : nullptr), mData(lent) {}
  ~KelTempBuffer() { Reset(); }
  KelTempBuffer(const KelTempBuffer&) = delete;
  KelTempBuffer& operator=(const KelTempBuffer&) = delete;
  char* Get() const { return mData; }
  // The buffer, no longer given back by the holder.
  char* Release() {
    char* d = mData;
    mData = nullptr;
    return d;
  }
  void Reset();
  // Gives back the buffer held and holds `lent` instead.
  void Hold(char* lent) {
    Reset();
    mData = lent;
  }

 private:
  CKelCSys* mSys;
  char* mData;
};
