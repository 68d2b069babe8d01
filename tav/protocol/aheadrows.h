// Client-driver protocol: the rows a cursor channel holds read ahead.
//
// A NEXT reply may carry a record of the fetches that follow (channel.h,
// kTavAheadArea and the items beside it). The channel copies the record,
// checks it whole before it keeps any fetch, and then hands the fetches
// out one at a time, each as its own reply would have brought it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/ddaheader.h"
#include "tav/protocol/descarray.h"

// Rows the first NEXT request of a cursor asks for (later ones ask more).
inline constexpr uint32_t kTavFirstAheadRows = 16;

// The fetches of the last read-ahead record of one cursor channel: a copy
// of the record, and per fetch where its area lies in it, the code it
// raised and the position state after it. Not locked: a channel's.
struct TavAheadRows {
  struct Fetch {
    uint32_t mOffset = 0;
    uint32_t mSize = 0;
    TavConditionCode mCode = 0;
    int32_t mPosition = 0;
    bool mLean = false;  // its values alone (kTavAheadLean)
  };
  uint8_t* mBytes = nullptr;  // TavAlloc'd, reused from record to record
  uint32_t mCapacity = 0;
  std::vector<Fetch> mFetches;
  size_t mNext = 0;
  bool mHeld = false;        // the driver holds the fetch after these
  int32_t mPosition = 0;     // the position state after the last delivered fetch
  int32_t mDelivered = 0;    // rows delivered since the reply that read ahead began
  uint32_t mRows = kTavFirstAheadRows;  // rows the next NEXT request asks for
  uint32_t mRuns = 0;        // the connection's statement runs when the rows came
  uint32_t mChanges = 0;     // this process's changing requests when the rows came
  uint32_t mCursor = 0;      // the driver's cursor handle
  // The last full row delivered from this record, which a lean row after
  // it takes its header and value classes from; mShaped when there was one
  // whose every target held a value.
  TavDDAHeader mHeader;
  std::vector<TavValueShape> mShape;
  bool mShaped = false;
  uint32_t mLeanRows = 0;  // lean rows delivered, ever

  TavAheadRows() = default;
  TavAheadRows(const TavAheadRows&) = delete;
  TavAheadRows& operator=(const TavAheadRows&) = delete;
  ~TavAheadRows();

  bool Pending() const { return mNext < mFetches.size() || mHeld; }
  void Drop() {
    mFetches.clear();
    mNext = 0;
    mHeld = false;
  }
  // Copies a record out of a reply (whose buffer the next reply reuses)
  // into this one's bytes: them, or null when memory ran out (0xA008
  // raised).
  const uint8_t* Copy(const uint8_t* data, uint32_t size);
  // Takes the record (none: no fetches; copied unless it is the bytes Copy
  // answered) after `delivered` rows of the read-ahead: every item is
  // checked first, and a bad record keeps nothing and raises 0xA00C.
  void Keep(const uint8_t* record, uint32_t size, int32_t delivered);
  // Delivers the next fetch into `area`: true when one was delivered (its
  // failure raised there), false when the driver holds it. A fetch that
  // does not read drops the rest and raises (0xA00C).
  bool Deliver(CTavDDA* area);

 private:
  // A lean row into `area`: the last full row's header, this row's values
  // into the targets. 1, or 0 with the code pending.
  int DeliverLean(CTavDDA* area, const uint8_t* record, uint32_t size);
};
