// KEL core: the client frame of the database layer and its text helpers.
#include "kel/core/dbframe.h"

#include <cstring>

#include "tav/client/clientobj.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/ucstr.h"

void KelTakeDelivered(CKelObject* self, CTavClientObj* object, const CTavCondList* delivered, bool raised,
                      uint32_t code) {
  CKelCSys* sys = self ? self->GetSys() : nullptr;
  if (!sys) return;
  // The area is read in a frame of its own (TakeClientDiagnostics): a
  // broken area is reported instead of unwinding here.
  const bool areaHolds = object && object->Area() &&
                         TavTry([&] { return object->ConditionCount() > 0 ? 1 : 0; }, [](TavConditionCode) { return 0; });
  if (areaHolds) {
    sys->TakeClientDiagnostics(object, 0);
  } else if (delivered) {
    sys->TakeConditions(delivered);
  } else if (raised) {
    sys->TakeRaised(code);
  }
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
