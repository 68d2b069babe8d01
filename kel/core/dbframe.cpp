// KEL core: the client frame of the database layer and its text helpers.
#include "kel/core/dbframe.h"

#include <cstring>
#include <memory>

#include "tav/client/clientobj.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"

namespace {

// Depth of the frames on this thread and the outermost frame's area.
thread_local int tFrameDepth = 0;
thread_local CTavDDA* tFrameArea = nullptr;

// Conditions an area can take while a frame runs.
constexpr int32_t kFrameAreaCapacity = 10;

}  // namespace

KelFrameArea::KelFrameArea(CTavDDA** kept) {
  if (tFrameDepth++ > 0) return;
  mOutermost = true;
  mPrevious = TavGetThreadSlot(1);
  if (kept && *kept) {
    // An area of an earlier frame of the run: as new again (emptying
    // raises nothing).
    mArea = *kept;
    mKept = true;
    mArea->Clear();
  } else {
    // Without an area the library's posts go nowhere, as before.
    mArea = TavTry(
        [] {
          auto area = std::make_unique<CTavDDA>();
          area->Create(kFrameAreaCapacity);
          return area.release();
        },
        [](TavConditionCode) -> CTavDDA* { return nullptr; });
    if (kept && mArea) {
      *kept = mArea;
      mKept = true;
    }
  }
  if (mArea && TavSetThreadSlot(1, mArea) == 1) tFrameArea = mArea;
}

KelFrameArea::~KelFrameArea() {
  --tFrameDepth;
  if (!mOutermost) return;
  if (tFrameArea) TavSetThreadSlot(1, mPrevious);
  tFrameArea = nullptr;
  if (!mKept) TavQuietly([&] { delete mArea; });
}

void KelFrameArea::Delete(CTavDDA** kept) {
  if (!kept || !*kept) return;
  CTavDDA* area = *kept;
  *kept = nullptr;
  TavQuietly([&] { delete area; });
}

CTavDDA* KelFrameArea::Current() { return tFrameArea; }

void KelTakeDelivered(CKelObject* self, CTavClientObj* object, const CTavCondList* delivered, uint32_t code) {
  CKelCSys* sys = self ? self->GetSys() : nullptr;
  if (!sys) return;
  // The area is read in a frame of its own (TakeClientDiagnostics): a
  // broken area is reported instead of unwinding here.
  const bool areaHolds = object && object->Area() &&
                         TavTry([&] { return object->ConditionCount() > 0 ? 1 : 0; }, [](TavConditionCode) { return 0; });
  if (areaHolds) {
    sys->TakeClientDiagnostics(object, 0);
    return;
  }
  if (delivered && delivered->Count() > 0) {
    sys->TakeConditions(delivered);
    return;
  }
  CTavDDA* posted = KelFrameArea::Current();
  if (posted && posted->Count() > 0) {
    const int taken = TavTry(
        [&] {
          CTavCondList list;
          list.CopyFrom(*posted);
          posted->Clear();
          return sys->TakeConditions(&list);
        },
        [](TavConditionCode) { return 0; });
    if (taken == 1) return;
  }
  if (code != 0) {
    sys->TakeRaised(code);
    return;
  }
  sys->PostError(2, 0, nullptr);
}

void KelHostToUc(const char* text, CTavUcStr* out) { out->Assign(text ? text : "", TavActiveCharSet()); }

char* KelUcToHostTemp(CKelObject* self, const CTavUcStr& text) {
  CKelCSys* sys = self ? self->GetSys() : nullptr;
  if (!sys) return nullptr;
  const int32_t n = text.MbLength(TavActiveCharSet());
  KelTempBuffer buffer(self, static_cast<size_t>(n > 0 ? n : 0));
  if (!buffer.Get()) return nullptr;
  text.ToMb(buffer.Get(), n + 1, TavActiveCharSet());
  return buffer.Release();
}

KelTempBuffer::KelTempBuffer(CKelObject* self, size_t n) : mSys(self ? self->GetSys() : nullptr), mData(nullptr) {
  if (mSys) mData = mSys->GetTempBuffer(n);
}

void KelTempBuffer::Reset() {
  if (mSys && mData) mSys->ReleaseTempBuffer(&mData);
  mData = nullptr;
}
