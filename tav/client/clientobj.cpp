// TAV client interface: the base of every client object: its diagnostics
// area, the accessors of the last request, the driver's identification and
// capabilities, and the guards of the derived classes' operations.
#include "tav/client/clientobj.h"

#include <memory>

#include "tav/foundation/dda.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/proxy.h"

namespace {

// Conditions an area keeps; an 11th drops the oldest and sets MORE.
constexpr int32_t kClientAreaCapacity = 10;
// Characters of the identification text that are looked at.
constexpr int32_t kIdentBufferChars = 127;
// The driver name starts after "TAV-", nine digits and their dash.
constexpr int32_t kIdentNameStart = 14;

// Field `skip` (0 = the driver name) of the identification `id`, counted
// in '-'-separated fields from the driver name on. With `needEnd` the field
// is given only when a '-' ends it; with `rest` everything after the
// skipped dashes is the field. False when the field is not there.
bool IdentField(const CTavUcStr& id, int32_t skip, bool needEnd, bool rest, CTavUcStr* out) {
  const int32_t length = id.Length() < kIdentBufferChars ? id.Length() : kIdentBufferChars;
  if (length <= kIdentNameStart) return false;
  const char16_t* text = id.Text();
  int32_t pos = kIdentNameStart;
  for (int32_t dashes = 0; dashes < skip; ++dashes) {
    while (pos < length && text[pos] != u'-') ++pos;
    if (pos >= length) return false;
    ++pos;
  }
  int32_t end = length;
  if (!rest) {
    end = pos;
    while (end < length && text[end] != u'-') ++end;
    if (needEnd && end >= length) return false;
  }
  out->Assign(text + pos, end - pos);
  return true;
}

}  // namespace

CTavClientObj::CTavClientObj() {
  // An area that cannot be made leaves the object without one; every later
  // operation then fails as its contract says.
  mDiag = TavTry(
      []() -> CTavDDA* {
        auto area = std::make_unique<CTavDDA>();
        area->Create(kClientAreaCapacity);
        return area.release();
      },
      [](TavConditionCode) -> CTavDDA* { return nullptr; });
}

CTavClientObj::~CTavClientObj() { delete mDiag; }

void CTavClientObj::Fail(TavConditionCode code) {
  if (mDiag) mDiag->PostCode(code);
  TavThrow(code, 0, nullptr);
  // TavThrow returns only outside every TRY level and frame, which a
  // guarded body never is; keep the contract of not returning anyway.
  throw TavException{code};
}

void CTavClientObj::RaiseDiagnostics() { TavRaiseDiagnostics(mDiag); }

// --- Statement information -------------------------------------------------------------

int32_t CTavClientObj::StatementCode() const {
  if (!mDiag) return RaiseAlone(kTavClientNotInitialized, 0);
  return mDiag->StatementCode();
}

int32_t CTavClientObj::CommandCode() const {
  if (!mDiag) return RaiseAlone(kTavClientNotInitialized, 0);
  return mDiag->CommandCode();
}

int32_t CTavClientObj::RowCount() const {
  if (!mDiag) return RaiseAlone(kTavClientNotInitialized, -1);
  return mDiag->RowCount();
}

int32_t CTavClientObj::ErrorPosition() const {
  if (!mDiag) return RaiseAlone(kTavClientNotInitialized, 0);
  return mDiag->ErrorPosition();
}

// --- Conditions ----------------------------------------------------------------------------

int32_t CTavClientObj::ConditionCount() const {
  if (!mDiag) return RaiseAlone(kTavClientNotInitialized, 0);
  return mDiag->Count();
}

int32_t CTavClientObj::ConditionCode(int32_t i) {
  return GuardedCondition(i, int32_t(-1), [&] { return int32_t(mDiag->Code(i)); });
}

const CTavUcStr* CTavClientObj::ConditionMessage(int32_t i) {
  return GuardedCondition(i, static_cast<const CTavUcStr*>(nullptr), [&] { return mDiag->Message(i); });
}

const char* CTavClientObj::ConditionSqlState(int32_t i) {
  return GuardedCondition(i, static_cast<const char*>(nullptr), [&] { return mDiag->SqlState(i); });
}

int CTavClientObj::ConditionNumber(int32_t i, int32_t item, int32_t* out) {
  return GuardedCondition(i, 0, [&]() -> int {
    if (!out) Fail(kTavErrBadArguments);
    return mDiag->GetNumber(i, item, out);
  });
}

int CTavClientObj::ConditionItem(int32_t i, int32_t item, CTavUcStr* out) {
  return GuardedCondition(i, 0, [&]() -> int {
    if (!out) Fail(kTavErrBadArguments);
    return mDiag->GetItem(i, item, out);
  });
}

// --- Driver identification ----------------------------------------------------------------

namespace {
// The common frame of the three identification accessors.
template <class Object>
int CutIdent(Object& self, CTavUcStr* out, int32_t skip, bool needEnd, bool rest) {
  if (!out) {
    if (self.Area()) self.Area()->PostCode(kTavErrBadArguments);
    TavThrow(kTavErrBadArguments, 0, nullptr);
    return 0;
  }
  out->Empty();
  if (!self.Area()) return 0;
  CTavUcStr id;
  if (self.Area()->GetServerName(&id) != 1) return 0;
  CTavUcStr field;
  if (IdentField(id, skip, needEnd, rest, &field)) *out = field;
  return 1;
}
}  // namespace

int CTavClientObj::DriverName(CTavUcStr* out) { return CutIdent(*this, out, 0, false, false); }

int CTavClientObj::DriverSqlLevel(CTavUcStr* out) { return CutIdent(*this, out, 2, true, false); }

int CTavClientObj::DriverDescription(CTavUcStr* out) { return CutIdent(*this, out, 3, false, true); }

// --- Capabilities, information, version ----------------------------------------------------

int CTavClientObj::HasCapability(uint32_t mask) {
  if (!mDiag) return RaiseAlone(kTavClientNotInitialized, 0);
  uint32_t word = 0;
  if (mDiag->GetCapabilities(&word) != 1) return 0;
  return (word & mask) != 0 ? 1 : 0;
}

int CTavClientObj::GetInfo(int32_t code, int32_t* out) {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  return Guarded(0, [&]() -> int {
    // Cleared first: the proxy posts its own failure only into an area
    // that holds no condition yet.
    mDiag->Clear();
    if (!mProxy) Fail(kTavClientNotInitialized);
    if (code < 0 || code > 10 || code == 7 || !out) Fail(kTavErrBadArguments);
    const TavDrvHandle handle = (code >= 2 && code <= 6) ? mCursor : mConnection;
    return mProxy->GetInfo(mDiag, handle, code, out);
  });
}

int CTavClientObj::GetVersion(CTavUcStr* out) {
  if (!out) return 0;
  out->Assign(kTavClientVersion);
  return 1;
}

int CTavClientObj::CheckReady() {
  if (!mDiag) return RaiseAlone(kTavClientNotInitialized, 0);
  mDiag->Clear();
  if (mProxy) return 1;
  mDiag->PostCode(kTavClientNotInitialized);
  return RaiseAlone(kTavClientNotInitialized, 0);
}
