// Runtime foundation: an in-place sort of rows the sorter knows nothing about.
// Rows are 32-bit signed indexes; a derived class compares and exchanges them
// (the query layer's temporary row list sorts and groups result rows this way).
#pragma once

#include <cstdint>
#include <type_traits>

#include "tav/foundation/sorter_pass.h"

// Iterative quicksort with explicit stacks. Each pass over a range first
// scans it from both ends, growing a sorted left and right zone, so rows
// already in order, in reverse order or all equal are sorted in one linear
// pass of about 1.5 CompareAndSwap calls per row and no Compare or Swap.
// Only when the zones cannot be grown does the pass partition the unscanned
// rows around the row between the zones (strict comparisons, so runs of
// equal rows are divided evenly). It compares a block of rows with the pivot
// before it exchanges any, noting the rows on the wrong side without a branch
// on the answers, so random rows cost no mispredicted branch per comparison
// and a block's comparisons overlap their memory reads; each row is compared
// with the pivot once. The larger part of each split waits on the
// stack while the smaller is sorted, so no more than 29 of the 31 entries are
// ever used, whatever the range. Ranges of 2 to 5 rows are sorted by a fixed
// network of at most 8 CompareAndSwap calls. The sort is not stable.
//
// The sorter raises nothing itself and allocates nothing while sorting;
// conditions raised by the derived class's operations pass through (the
// stack is left empty). A sorter belongs to one thread.
//
// The derived class must keep Compare and CompareAndSwap consistent with one
// total order for the result to be sorted. Should it not, the sort still
// ends and hands the derived class only rows of the range it was given.
class CTavSorter {
 public:
  static constexpr int32_t kStackEntries = 31;
  // SortGroups' answer when a MarkGroupEnd failed.
  static constexpr int32_t kGroupMarkFailed = 0x7FFFFFFF;

  // Allocates the two stacks through the library allocator. When that
  // fails both stay null (the condition is not passed on) and every Sort
  // answers 0.
  CTavSorter();
  // Frees the stacks.
  virtual ~CTavSorter();
  CTavSorter(const CTavSorter&) = delete;
  CTavSorter& operator=(const CTavSorter&) = delete;

  // Negative, 0 or positive as row a sorts before, with or after row b.
  virtual int32_t Compare(int32_t a, int32_t b) = 0;
  // Exchanges rows a and b. Default: nothing.
  virtual void Swap(int32_t a, int32_t b);
  // Compares like Compare, exchanges the rows when the result is positive
  // and returns the result. Default: 0 without comparing, so a derived class
  // that wants its rows sorted overrides this and Swap.
  virtual int32_t CompareAndSwap(int32_t a, int32_t b);
  // Records that rows first to last are equal and that row last ends their
  // group; 1 on success, 0 on failure. Default: 0.
  virtual int32_t MarkGroupEnd(int32_t first, int32_t last);
  // In/out: from row `low` on, finds the next range of rows that still has
  // to be sorted, not beyond `high`; sets low and high to it and returns 1,
  // or returns 0 when there is none. Default: 0, arguments unchanged.
  virtual int32_t NextRange(int32_t& low, int32_t& high);

  // Sorts rows low to high. 1 when sorted (also for a single row); 0 when
  // low > high or the stacks are missing, with no call made. Ranges of 2 to
  // 5 rows use CompareAndSwap only; longer ones also Compare and Swap.
  int32_t Sort(int32_t low, int32_t high);
  // Sort with the same calls in the same order, made to Derived's own
  // operations directly instead of through the virtual table, so a final
  // class's Compare, Swap and CompareAndSwap can be inlined into the passes.
  // Derived must be final, so no override is passed by.
  // REQUIRES: *this is a Derived.
  template <class Derived>
  int32_t SortFinal(int32_t low, int32_t high) {
    static_assert(std::is_base_of_v<CTavSorter, Derived> && std::is_final_v<Derived>,
                  "SortFinal needs the object's own final class");
    return SortThrough(static_cast<Derived&>(*this), low, high);
  }
  // Answers high - low (clamped to the int32_t range). When that is 1 to 4
  // the rows are first sorted with the network (CompareAndSwap only, at
  // most 8 calls); otherwise nothing is called.
  int32_t SortSmall(int32_t low, int32_t high);
  // Sorts ranges of rows low to high and finds groups of equal rows.
  //  - high < low, or mode 0: calls nothing, answers high + 1.
  //  - mode 1: sorts each range NextRange names; answers high + 1.
  //  - other modes: also walks each sorted range and closes every group of
  //    equal rows (a single row is a group) with MarkGroupEnd; answers the
  //    lowest first row of a group of two or more rows, high + 1 when all
  //    rows differ, or kGroupMarkFailed as soon as a MarkGroupEnd fails.
  // With the stacks missing, modes other than 0 answer kGroupMarkFailed and
  // call nothing, since no range could be sorted. A NextRange answer that
  // does not move past the row it started from ends the walk. high + 1
  // wraps to INT32_MIN when high is INT32_MAX.
  int32_t SortGroups(int32_t mode, int32_t low, int32_t high);

 protected:
  // Highest stack entry index used by the latest Sort (-1: nothing pushed).
  int32_t MaxDepthReached() const { return mMaxDepth; }

 private:
  template <class Rows>
  int32_t SortThrough(Rows& rows, int32_t low, int32_t high);
  void Push(int64_t first, int64_t last);

  int32_t mDepth = -1;                // top entry of the stacks, -1 = empty
  int32_t* mLowStack = nullptr;       // first rows of deferred ranges
  int32_t* mHighStack = nullptr;      // last rows of deferred ranges
  int32_t mMaxDepth = -1;
};

template <class Rows>
int32_t CTavSorter::SortThrough(Rows& rows, int32_t low, int32_t high) {
  using tav_sorter::Parts;
  using tav_sorter::Range;
  using tav_sorter::Row;
  using tav_sorter::SmallSort;
  if (mLowStack == nullptr || mHighStack == nullptr) return 0;
  if (SmallSort(rows, low, high) < 5) return low <= high ? 1 : 0;
  tav_sorter::CTavDepthReset reset(mDepth);
  mMaxDepth = -1;
  Range current{low, high};
  for (;;) {
    const Parts parts = tav_sorter::CTavSortPass<Rows>(rows, current.first, current.last).Run();
    // Parts of 2 to 5 rows are sorted here at once; d <= 4 means done.
    const Row d1 = SmallSort(rows, parts.left.first, parts.left.last);
    const Row d2 = SmallSort(rows, parts.right.first, parts.right.last);
    bool more = true;
    if (d2 > d1) {
      if (d2 <= 4) {
        more = false;
      } else if (d1 <= 4) {
        current = parts.right;
      } else {
        Push(parts.right.first, parts.right.last);
        current = parts.left;
      }
    } else {
      if (d1 <= 4) {
        more = false;
      } else if (d2 <= 4) {
        current = parts.left;
      } else {
        Push(parts.left.first, parts.left.last);
        current = parts.right;
      }
    }
    if (!more) {
      if (mDepth < 0) return 1;
      current = Range{mLowStack[mDepth], mHighStack[mDepth]};
      --mDepth;
    }
  }
}
