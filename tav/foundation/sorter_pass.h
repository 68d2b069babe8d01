// Runtime foundation: the sorter's passes, written once over the class that
// supplies the row operations. CTavSorter::Sort runs them through its
// virtual operations; SortFinal runs them through a final class's own, so
// the calls can be inlined. Both make the same calls in the same order.
// Included by sorter.h; not for direct use.
#pragma once

#include <cstdint>

namespace tav_sorter {

// Cursors are kept in 64 bits so that stepping one row past either end of a
// range at the edge of the int32_t row space is well defined.
using Row = int64_t;

struct Range {
  Row first;
  Row last;
};

// The two parts left to sort after one pass; the rows between them are final.
struct Parts {
  Range left;
  Range right;
};

inline int32_t ToRow(Row r) { return static_cast<int32_t>(r); }

template <class Rows>
bool Cas(Rows& s, Row a, Row b) { return s.CompareAndSwap(ToRow(a), ToRow(b)) > 0; }

// The network for 2 to 5 rows; answers high - low and sorts nothing outside
// that size.
template <class Rows>
Row SmallSort(Rows& s, Row low, Row high) {
  const Row d = high - low;
  if (d > 4 || d < 1) return d;
  Cas(s, low, high);
  if (d == 1) return d;
  if (d == 2) {
    if (!Cas(s, high - 1, high)) Cas(s, low, high - 1);
    return d;
  }
  // Sorts the four outer rows: the minimum ends at low, the maximum at high,
  // and the middle pair needs a last exchange only when exactly one of the
  // outer pairs moved.
  Cas(s, low + 1, high - 1);
  const bool r1 = Cas(s, low, low + 1);
  const bool r2 = Cas(s, high - 1, high);
  if (r1 != r2) Cas(s, low + 1, high - 1);
  if (d == 3) return d;
  // Five rows: insert the middle one into the four sorted outer rows.
  if (Cas(s, low + 2, high - 1)) {
    Cas(s, high - 1, high);
  } else if (Cas(s, low + 1, low + 2)) {
    Cas(s, low, low + 1);
  }
  return d;
}

// One pass over a range of at least 6 rows [A, B].
//
// Rows A..i are the left zone and j..B the right zone; x..y are not yet
// scanned (x = i + 1, y = j - 1). The pass keeps, at every step:
//   rows lo..i are in order and rows j..hi are in order;
//   every row of the left zone is at most row i, every row of the right
//   zone at least row j, and row i is at most row j;
//   rows A..lo-1 are at most row lo, rows hi+1..B at least row hi.
// So when the zones meet, rows lo..hi are in their final places and only
// [A, lo-1] and [hi+1, B] remain.
template <class Rows>
class CTavSortPass {
 public:
  CTavSortPass(Rows& sorter, Row first, Row last)
      : mSorter(sorter), mA(first), mB(last) {}

  Parts Run() {
    Corners();
    if (Scan()) return Partition();
    return EndPhase();
  }

 private:
  bool Cas(Row a, Row b) { return tav_sorter::Cas(mSorter, a, b); }
  int32_t Compare(Row a, Row b) { return mSorter.Compare(ToRow(a), ToRow(b)); }
  void Swap(Row a, Row b) { mSorter.Swap(ToRow(a), ToRow(b)); }

  // Sorts rows A, A+1, B-1, B and opens the zones with two rows each.
  void Corners() {
    Cas(mA, mB);
    Cas(mA + 1, mB - 1);
    const bool r1 = Cas(mA, mA + 1);
    const bool r2 = Cas(mB - 1, mB);
    if (r1 != r2) Cas(mA + 1, mB - 1);
    mI = mA + 1;
    mX = mA + 2;
    mJ = mB - 1;
    mY = mB - 2;
    mLo = mA;
    mHi = mB;
  }

  // Grows both zones by one row per step while more than 3 rows are
  // unscanned. Answers true when the zones can no longer be grown and the
  // unscanned rows must be partitioned.
  bool Scan() {
    while (mJ - mI > 4) {
      Cas(mX, mY);
      if (Cas(mI, mX)) {
        // The new left row was below the left zone's top, which moved to x
        // and now opens a new run there.
        Row s = mLo;
        mLo = mX;
        if (Cas(mY, mJ)) {
          mHi = mY;
        } else if (Cas(mX, mY)) {
          // The old top went right; row x now needs the left run's next row
          // as its top, and a run of one row has none.
          if (mI == s) return true;
          if (Cas(mI - 1, mI)) s = Cas(mI, mX) ? mI + 1 : mI;
          mLo = s;
        }
      } else if (Cas(mY, mJ)) {
        Row s = mHi;
        mHi = mY;
        if (Cas(mX, mY)) {
          if (mJ == s) return true;
          if (Cas(mJ, mJ + 1)) s = Cas(mY, mJ) ? mJ - 1 : mJ;
          mHi = s;
        }
      }
      mI = mX;
      ++mX;
      mJ = mY;
      --mY;
    }
    return false;
  }

  // Partitions rows x..y. One of them holds the pivot: the old top of the
  // left zone at y when the step opened a left run at x, else the old bottom
  // of the right zone at x. Every row of the left zone is at most the pivot
  // and every row of the right zone at least it, so the zones join the parts.
  Parts Partition() {
    const Row first = mX;
    const Row last = mY;
    const Row p = (mLo == mX) ? mY : mX;
    Row x = mX;
    Row y = mY;
    for (;;) {
      ++x;
      --y;
      if (y <= x) {
        if (y == x) {
          const int32_t c = Compare(p, x);
          if (c < 0) {
            --y;
          } else if (c > 0) {
            ++x;
          } else {
            ++x;
            --y;
          }
        }
        break;
      }
      // Rows at least the pivot stop x and rows at most it stop y, so the
      // scans never pass rows first and last; the limits only matter when
      // Compare is inconsistent.
      while (Compare(x, p) < 0 && x < last) ++x;
      while (Compare(p, y) < 0 && y > first) --y;
      if (y < x) break;
      Swap(x, y);
    }
    if (x <= p) {
      Swap(x, p);
      ++x;
    } else {
      Swap(y, p);
      --y;
    }
    return Parts{{mA, y}, {x, mB}};
  }

  // Left step: the row at x was below the left zone's top; the top moved to
  // x, and the new row, now at the top's old place t, is put into the run.
  void TakeLeft() {
    Row t = mI;
    mI = mI - 1;
    if (mLo == t) {
      mLo = mX;
    } else if (Compare(mLo, t) > 0) {
      // Below the run's first row: move the run up one place over it.
      ++mLo;
      do {
        Swap(mI, t);
        t = mI;
        mI = mI - 1;
      } while (mLo <= t);
    } else if (Cas(mI, t)) {
      // The run's first row stops this walk; the limit only matters when
      // CompareAndSwap is inconsistent.
      while (mI - 1 >= mLo && Cas(mI - 1, mI)) --mI;
    }
    mI = mX;
    ++mX;
  }

  // Right step, the mirror of TakeLeft.
  void TakeRight() {
    Row t = mJ;
    mJ = mJ + 1;
    if (mHi == t) {
      mHi = mY;
    } else if (Compare(t, mHi) > 0) {
      --mHi;
      do {
        Swap(t, mJ);
        t = mJ;
        mJ = mJ + 1;
      } while (mHi >= t);
    } else if (Cas(t, mJ)) {
      while (mJ + 1 <= mHi && Cas(mJ, mJ + 1)) ++mJ;
    }
    mJ = mY;
    --mY;
  }

  // Places the at most 3 unscanned rows left when the zones are close.
  Parts EndPhase() {
    enum class Step { kLeft, kRight, kMiddle };
    Step step = Step::kLeft;
    // Set when the middle exchanged rows x and y; a consistent Compare
    // cannot exchange them again before a row has been taken, so a second
    // exchange without progress ends the phase instead of looping.
    bool middleSwapped = false;
    for (;;) {
      if (step == Step::kLeft) {
        while (mX <= mY && Cas(mI, mX)) {
          TakeLeft();
          middleSwapped = false;
        }
        step = Step::kRight;
      }
      if (step == Step::kRight) {
        while (mX <= mY && Cas(mY, mJ)) {
          TakeRight();
          middleSwapped = false;
        }
        step = Step::kMiddle;
      }
      // Here row x is at least row i and row y at most row j.
      if (mY <= mX) break;
      if (Cas(mX, mY)) {
        if (middleSwapped) break;
        middleSwapped = true;
        step = Step::kLeft;
        continue;
      }
      if (mY - mX == 1) break;
      // Three rows, x <= y: row x joins the left zone.
      mI = mX;
      ++mX;
      if (!Cas(mX, mY)) {
        if (!Cas(mI, mX)) break;
        // Rows i+1 and y join the right zone; the row now at i is the one
        // still unscanned.
        mJ = mX;
        mX = mI;
        mI = mI - 1;
        mY = mX;
        step = Step::kLeft;
        continue;
      }
      mI = mX;
      ++mX;
      step = Step::kRight;
    }
    return Parts{{mA, mLo - 1}, {mHi + 1, mB}};
  }

  Rows& mSorter;
  const Row mA;
  const Row mB;
  Row mI = 0;
  Row mX = 0;
  Row mJ = 0;
  Row mY = 0;
  Row mLo = 0;
  Row mHi = 0;
};

// Leaves the stacks empty however Sort ends, a raise included.
class CTavDepthReset {
 public:
  explicit CTavDepthReset(int32_t& depth) : mDepth(depth) { mDepth = -1; }
  ~CTavDepthReset() { mDepth = -1; }
  CTavDepthReset(const CTavDepthReset&) = delete;
  CTavDepthReset& operator=(const CTavDepthReset&) = delete;

 private:
  int32_t& mDepth;
};

}  // namespace tav_sorter
