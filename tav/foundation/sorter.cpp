// Runtime foundation: the row sorter (see sorter.h for the method and
// sorter_pass.h for the passes).
#include "tav/foundation/sorter.h"

#include <limits>
#include <memory>

#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"

namespace {

using tav_sorter::Row;
using tav_sorter::ToRow;

struct FreeStack {
  void operator()(int32_t* stack) const noexcept { TavFree(stack); }
};
using StackOwner = std::unique_ptr<int32_t, FreeStack>;

}  // namespace

CTavSorter::CTavSorter() {
  const size_t bytes = kStackEntries * sizeof(int32_t);
  TavTry(
      [&] {
        StackOwner low(static_cast<int32_t*>(TavAlloc(bytes)));
        StackOwner high(static_cast<int32_t*>(TavAlloc(bytes)));
        if (low && high) {
          mLowStack = low.release();
          mHighStack = high.release();
        }
        return 0;
      },
      [](TavConditionCode) { return 0; });
}

CTavSorter::~CTavSorter() {
  mDepth = -1;
  TavFree(mLowStack);
  TavFree(mHighStack);
}

void CTavSorter::Swap(int32_t, int32_t) {}

int32_t CTavSorter::CompareAndSwap(int32_t, int32_t) { return 0; }

int32_t CTavSorter::MarkGroupEnd(int32_t, int32_t) { return 0; }

int32_t CTavSorter::NextRange(int32_t&, int32_t&) { return 0; }

int32_t CTavSorter::SortSmall(int32_t low, int32_t high) {
  const Row d = tav_sorter::SmallSort(*this, low, high);
  if (d > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (d < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}

void CTavSorter::Push(int64_t first, int64_t last) {
  // Each pushed range's sibling, sorted first, is at most half the range
  // they were split from, and a push needs a sibling of 6 rows: below 2^32
  // rows that allows at most 29 entries, so the index stays within the 31.
  ++mDepth;
  if (mDepth > mMaxDepth) mMaxDepth = mDepth;
  mLowStack[mDepth] = ToRow(first);
  mHighStack[mDepth] = ToRow(last);
}

int32_t CTavSorter::Sort(int32_t low, int32_t high) { return SortThrough(*this, low, high); }

int32_t CTavSorter::SortGroups(int32_t mode, int32_t low, int32_t high) {
  // Given high + 1 in modular arithmetic: defined for every high.
  const int32_t past = static_cast<int32_t>(static_cast<uint32_t>(high) + 1u);
  if (high < low || mode == 0) return past;
  if (mLowStack == nullptr || mHighStack == nullptr) return kGroupMarkFailed;
  Row result = Row{high} + 1;
  Row next = low;
  while (next <= high) {
    int32_t first = ToRow(next);
    int32_t last = high;
    if (NextRange(first, last) == 0) break;
    // A range ending before the row the search started from would make the
    // walk go back; a sound NextRange never answers one.
    if (last < next) break;
    Sort(first, last);
    if (mode != 1) {
      Row g = first;
      for (Row r = first; r <= last; ++r) {
        if (r < last && Compare(ToRow(r), ToRow(r + 1)) == 0) continue;
        if (MarkGroupEnd(ToRow(g), ToRow(r)) == 0) return kGroupMarkFailed;
        if (r > g && g < result) result = g;
        g = r + 1;
      }
    }
    next = Row{last} + 1;
  }
  return result > high ? past : ToRow(result);
}
