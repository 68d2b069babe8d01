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
  // of the right zone at x. The row at the other end is already on its side
  // of the pivot, so only the rows between the two ends are compared. Every
  // row of the left zone is at most the pivot and every row of the right zone
  // at least it, so the zones join the parts.
  Parts Partition() {
    const Row p = (mLo == mX) ? mY : mX;
    const Row m = PartitionInner(mX + 1, mY - 1, p);
    if (p == mY) {
      // The first row of the right side takes the pivot's place at the end.
      if (m != p) Swap(m, p);
      return Parts{{mA, m - 1}, {m + 1, mB}};
    }
    // The last row of the left side takes the pivot's place at the start.
    const Row q = m - 1;
    if (q != p) Swap(q, p);
    return Parts{{mA, q - 1}, {q + 1, mB}};
  }

  // Rows compared per block before any exchange.
  static constexpr int kBlock = 64;
  static_assert(kBlock <= 65536, "block offsets are 16-bit");

  // Block partition of rows lo..hi around row p (outside them); answers m
  // such that rows lo..m-1 are at most the pivot and rows m..hi at least it.
  // A block of rows is compared first and the offsets of the rows on the
  // wrong side are noted, then noted rows of a left and a right block are
  // exchanged pairwise. No branch depends on a comparison's answer, so a
  // random order costs no mispredicted branches and the comparisons of a
  // block can overlap their memory reads. Rows that compare equal to the
  // pivot are noted on both sides (strict comparisons), so runs of equal
  // rows are divided evenly. Every index stays within lo..hi whatever
  // Compare answers.
  Row PartitionInner(Row lo, Row hi, Row p) {
    uint16_t offL[kBlock];
    uint16_t offR[kBlock];
    Row numL = 0, numR = 0, startL = 0, startR = 0;
    Row sizeL = kBlock, sizeR = kBlock;
    for (;;) {
      const Row rest = hi - lo + 1;  // the blocks not yet done included
      const bool last = rest <= 2 * Row{kBlock};
      if (last) {
        // The last round: the blocks still to be compared cover the rest.
        if (numL == 0 && numR == 0) {
          sizeL = rest / 2;
          sizeR = rest - sizeL;
        } else if (numL == 0) {
          sizeL = rest - sizeR;
        } else {
          sizeR = rest - sizeL;
        }
      }
      if (numL == 0) {
        startL = 0;
        for (Row k = 0; k < sizeL; ++k) {
          offL[numL] = static_cast<uint16_t>(k);
          numL += Compare(lo + k, p) >= 0;
        }
      }
      if (numR == 0) {
        startR = 0;
        for (Row k = 0; k < sizeR; ++k) {
          offR[numR] = static_cast<uint16_t>(k);
          numR += Compare(p, hi - k) >= 0;
        }
      }
      const Row pairs = numL < numR ? numL : numR;
      for (Row k = 0; k < pairs; ++k) Swap(lo + offL[startL + k], hi - offR[startR + k]);
      numL -= pairs;
      numR -= pairs;
      startL += pairs;
      startR += pairs;
      if (last) break;
      if (numL == 0) lo += sizeL;
      if (numR == 0) hi -= sizeR;
    }
    // Every row is placed but the noted rows left in one block; they move to
    // that block's inner end, next to the rows of their side.
    if (numL > 0) {
      const Row top = lo + sizeL - 1;
      for (Row k = numL - 1; k >= 0; --k) {
        const Row from = lo + offL[startL + k];
        const Row to = top - (numL - 1 - k);
        if (from != to) Swap(from, to);
      }
      return top + 1 - numL;
    }
    const Row bottom = hi - sizeR + 1;
    for (Row k = numR - 1; k >= 0; --k) {
      const Row from = hi - offR[startR + k];
      const Row to = bottom + (numR - 1 - k);
      if (from != to) Swap(from, to);
    }
    return bottom + numR;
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
