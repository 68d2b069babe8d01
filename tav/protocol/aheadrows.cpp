// Client-driver protocol: the client's copy of a read-ahead record, checked
// as it arrives and delivered one fetch at a time into the caller's area.
#include "tav/protocol/aheadrows.h"

#include <cstring>

#include "tav/foundation/conditions.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/message.h"
#include "tav/foundation/try.h"
#include "tav/protocol/channel.h"
#include "tav/protocol/descarray.h"

TavAheadRows::~TavAheadRows() { TavFree(mBytes); }

const uint8_t* TavAheadRows::Copy(const uint8_t* data, uint32_t size) {
  if (size > mCapacity) {
    uint8_t* grown = static_cast<uint8_t*>(TavAlloc(size));
    if (!grown) return nullptr;  // 0xA008 raised
    TavFree(mBytes);
    mBytes = grown;
    mCapacity = size;
  }
  if (size) memcpy(mBytes, data, size);
  return mBytes;
}

void TavAheadRows::Keep(const uint8_t* record, uint32_t size, int32_t delivered) {
  Drop();
  mShaped = false;
  mDelivered = delivered;
  if (!record || size == 0) return;
  // The fetches are kept as places in this one's copy.
  if (record != mBytes && !(record = Copy(record, size))) return;
  // A record from the driver: every item is checked, a fetch's code and
  // position follow its area, and nothing follows a failure or the held
  // mark. A bad record keeps nothing and raises 0xA00C.
  TavTry(
      [&] {
        CTavMessage m;
        m.AttachRecord(record, size);
        uint16_t tag = 0;
        bool ended = false;
        bool full = false;  // a full area came before
        while (m.Next(&tag)) {
          if (ended) TavRaise(kTavErrInternal);
          switch (tag) {
            case kTavAheadFirstPosition:
              m.GetLong(tag, &mPosition);
              break;
            case kTavAheadArea:
            case kTavAheadLean: {
              // A lean row stands after a full one: its area is that one's.
              if (tag == kTavAheadLean && !full) TavRaise(kTavErrInternal);
              full = true;
              const uint8_t* data = nullptr;
              uint32_t bytes = 0;
              m.GetRecord(tag, &data, &bytes);
              if (!data) TavRaise(kTavErrInternal);
              Fetch fetch;
              fetch.mOffset = static_cast<uint32_t>(data - record);
              fetch.mSize = bytes;
              // Unchanged unless an item says otherwise.
              fetch.mPosition = mFetches.empty() ? mPosition : mFetches.back().mPosition;
              fetch.mLean = tag == kTavAheadLean;
              mFetches.push_back(fetch);
              break;
            }
            case kTavAheadCode: {
              int32_t code = 0;
              m.GetLong(tag, &code);
              if (mFetches.empty() || code == 0) TavRaise(kTavErrInternal);
              mFetches.back().mCode = static_cast<TavConditionCode>(code);
              break;
            }
            case kTavAheadPosition:
              if (mFetches.empty()) TavRaise(kTavErrInternal);
              m.GetLong(tag, &mFetches.back().mPosition);
              if (mFetches.back().mCode) ended = true;
              break;
            case kTavAheadHeld:
              mHeld = true;
              ended = true;
              break;
            default:
              TavRaise(kTavErrInternal);
          }
        }
        return 1;
      },
      [&](TavConditionCode code) {
        Drop();
        TavRethrow(code);
        return 0;
      });
}

bool TavAheadRows::Deliver(CTavDDA* area) {
  if (mNext >= mFetches.size()) {
    // The driver holds the next fetch: the next NEXT request gets it.
    Drop();
    return false;
  }
  const Fetch fetch = mFetches[mNext++];
  if (mNext >= mFetches.size() && !mHeld) Drop();
  mPosition = fetch.mPosition;
  // The fetch's own area, as its own reply would have brought it; a lean
  // row's is the last full row's with this row's values.
  const uint8_t* bytes = mBytes + fetch.mOffset;
  // A fetch that does not read takes the rest with it, also when its
  // reader unwinds to the caller's level.
  struct DropUnlessRead {
    TavAheadRows* rows;
    bool read = false;
    ~DropUnlessRead() {
      if (!read) rows->Drop();
    }
  } guard{this};
  if (!(fetch.mLean ? DeliverLean(area, bytes, fetch.mSize) : area->Unmarshal(bytes, fetch.mSize))) {
    const TavConditionCode code = TavTryCode();
    Drop();
    TavThrow(code ? code : kTavErrInternal, 0, nullptr);
    return true;
  }
  guard.read = true;
  if (!fetch.mLean) {
    auto* targets = TavFastCast<CTavTargetArray>(area->Targets());
    mShaped = targets && targets->Shape(&mShape);
    if (mShaped) TavGetDDAHeader(*area, &mHeader);
  }
  if (fetch.mCode) {
    Drop();
    TavThrow(fetch.mCode, 0, nullptr);
    return true;
  }
  if (fetch.mLean) ++mLeanRows;
  ++mDelivered;
  return true;
}

int TavAheadRows::DeliverLean(CTavDDA* area, const uint8_t* record, uint32_t size) {
  return TavReading([&] {
    if (!mShaped) TavRaise(kTavErrInternal);
    // What the full row's Unmarshal would meet: an area, its targets
    // built from the columns when it has none.
    if (!area->Body()) area->Create(0);
    if (!area->Targets() && !area->MakeTargets()) TavRaise(kTavErrBadDDA);
    auto* targets = TavFastCast<CTavTargetArray>(area->Targets());
    if (!targets) TavRaise(kTavErrInternal);
    TavSetDDAHeader(*area, mHeader);
    return targets->ReadValues(record, size, mShape);
  });
}

