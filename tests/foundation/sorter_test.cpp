// Tests of the row sorter: the small-range network, the quicksort against
// std::sort, call counts on presorted rows, the stack bound, group marking,
// and robustness against a derived class whose comparisons are inconsistent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tav/foundation/sorter.h"
#include "tav/foundation/try.h"

namespace {

// Drives CTavSorter through derived classes that hold the rows themselves and count, log, distort
// or interrupt the operations the sorter calls. The sorter works on row numbers alone, so the
// tests judge it from outside: by the final keys against std::sort, by the call counters, and by a
// tally of rows named outside the permitted range. A table of key generators feeds the same shapes
// to several tests. The tests go from small ranges to large ones, then to comparisons that
// contradict themselves, and last to SortGroups, where NextRange hands out ranges and MarkGroupEnd
// receives the groups found.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Rows base .. base + size - 1 hold keys[0 ..]. Any call naming a row outside
// [mAllowedLow, mAllowedHigh] is counted and ignored.
class KeySorter : public CTavSorter {
 public:
  explicit KeySorter(std::vector<int> keys, int32_t base = 0)
      : mKeys(std::move(keys)), mBase(base) {
    mAllowedLow = base;
    // The sum is taken in 64 bits because base + size can pass INT32_MAX before the 1 comes off:
    // base kMax - 999 with 1000 keys gives kMax + 1, then kMax. With no keys the high bound lies
    // one below base, so no row is allowed.
    mAllowedHigh = static_cast<int32_t>(int64_t{base} + static_cast<int64_t>(mKeys.size()) - 1);
    mClosed.assign(mKeys.size(), false);
  }

  int32_t Compare(int32_t a, int32_t b) override {
    ++mCompares;
    return Order(a, b);
  }
  void Swap(int32_t a, int32_t b) override {
    ++mSwaps;
    // The bounds test comes first, so a swap naming a bad row is counted in mOutside and leaves
    // the keys alone.
    if (Allowed(a) && Allowed(b)) std::swap(Key(a), Key(b));
  }
  int32_t CompareAndSwap(int32_t a, int32_t b) override {
    ++mCas;
    const int32_t c = Order(a, b);
    // Order answers 0 when either row is outside, so a positive c already proves that both rows
    // may be exchanged. The answer describes the order before the exchange.
    if (c > 0) std::swap(Key(a), Key(b));
    return c;
  }
  int32_t MarkGroupEnd(int32_t first, int32_t last) override {
    mMarks.emplace_back(first, last);
    // The mark is stored before the test, so a failing call still appears in mMarks. With
    // mFailMark at -1 the size can't match and every call answers 1.
    return static_cast<int32_t>(mMarks.size()) == mFailMark ? 0 : 1;
  }
  // The next run of slots not closed, from low on and not beyond high.
  int32_t NextRange(int32_t& low, int32_t& high) override {
    ++mNextRanges;
    // The cursor is 64 bits wide so that stepping past high = INT32_MAX ends the loop instead of
    // wrapping. With rows 4, 5, 10 and 11 of 0 .. 11 closed, successive calls name [0,3] and
    // [6,9]; a start at row 10 runs r to 12 and answers 0 with low and high unchanged.
    int64_t r = low;
    while (r <= high && (!Allowed(r) || mClosed[Index(r)])) ++r;
    if (r > high) return 0;
    int64_t e = r;
    while (e < high && Allowed(e + 1) && !mClosed[Index(e + 1)]) ++e;
    low = static_cast<int32_t>(r);
    high = static_cast<int32_t>(e);
    return 1;
  }

  // The base class keeps this value where tests can't reach it directly. It is the index of the
  // highest stack entry used, so -1 means nothing was pushed.
  int32_t MaxDepth() const { return MaxDepthReached(); }
  // Leaves out MarkGroupEnd and NextRange, which are checked through mMarks and mNextRanges.
  int64_t Calls() const { return mCompares + mSwaps + mCas; }
  void ResetCounts() { mCompares = mSwaps = mCas = 0; }

  std::vector<int> mKeys;
  std::vector<bool> mClosed;
  std::vector<std::pair<int32_t, int32_t>> mMarks;
  int32_t mFailMark = -1;  // 1-based MarkGroupEnd call that fails
  // Tests narrow these two bounds after construction to make rows that do exist count as
  // forbidden. Both ends are inclusive.
  int32_t mAllowedLow;
  int32_t mAllowedHigh;
  int64_t mCompares = 0;
  int64_t mSwaps = 0;
  int64_t mCas = 0;
  int64_t mNextRanges = 0;
  // Counts bounds checks that failed, not calls: one bad row can add more than one. Tests
  // therefore compare it with zero.
  int64_t mOutside = 0;

 private:
  bool Allowed(int64_t r) {
    if (r >= mAllowedLow && r <= mAllowedHigh) return true;
    ++mOutside;
    return false;
  }
  // Subtracting in 64 bits keeps negative bases working: with base kMin, row kMin + 999 becomes
  // index 999. Callers check Allowed first, since a row below base would turn into a huge size_t.
  size_t Index(int64_t r) const { return static_cast<size_t>(r - mBase); }
  int& Key(int32_t r) {
    // Gives a row outside the bounds something to refer to, so the function can return a reference
    // without indexing past mKeys.
    static int dummy = 0;
    return Allowed(r) ? mKeys[Index(r)] : dummy;
  }
  int32_t Order(int32_t a, int32_t b) {
    if (!Allowed(a) || !Allowed(b)) return 0;
    const int ka = mKeys[Index(a)];
    const int kb = mKeys[Index(b)];
    // Yields -1, 0 or 1 without subtracting the keys, which could overflow for keys of opposite
    // sign.
    return (ka > kb) - (ka < kb);
  }

  int32_t mBase;
};

// Sorts keys as rows 0 .. n-1, checks the result against std::sort and
// answers the highest stack entry the sort used.
int32_t ExpectSortsLikeStdSort(const std::vector<int>& keys) {
  KeySorter s(keys);
  // Expects 1, so keys must not be empty: an empty range answers 0. The checks are EXPECT rather
  // than ASSERT because a fatal assertion can't return from a function that has a result.
  EXPECT_EQ(s.Sort(0, static_cast<int32_t>(keys.size()) - 1), 1);
  std::vector<int> expected = keys;
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(s.mKeys == expected);
  EXPECT_EQ(s.mOutside, 0);
  return s.MaxDepth();
}

// ---------------------------------------------------------------------------
// Key shapes.
// ---------------------------------------------------------------------------

std::vector<int> RandomKeys(size_t n, int distinct, uint32_t seed) {
  // A fixed seed repeats the same keys on each run with one standard library; the distribution's
  // algorithm is left to the library, so another one may produce different keys.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(0, distinct - 1);
  std::vector<int> v(n);
  for (int& k : v) k = dist(rng);
  return v;
}

std::vector<int> Ascending(size_t n) {
  std::vector<int> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = static_cast<int>(k);
  return v;
}

std::vector<int> Descending(size_t n) {
  std::vector<int> v = Ascending(n);
  std::reverse(v.begin(), v.end());
  return v;
}

std::vector<int> OrganPipe(size_t n) {
  std::vector<int> v(n);
  // Rises to the middle and falls again: n = 6 gives 0 1 2 2 1 0. For n = 0 the loop doesn't run,
  // so the wrapped n - 1 isn't used.
  for (size_t k = 0; k < n; ++k) v[k] = static_cast<int>(std::min(k, n - 1 - k));
  return v;
}

std::vector<int> Sawtooth(size_t n, int period) {
  std::vector<int> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = static_cast<int>(k % period);
  return v;
}

// Musser's input that drives median-of-three quicksorts quadratic.
std::vector<int> MedianOfThreeKiller(size_t n) {
  // An odd n loses one row, so n = 1 yields no keys at all and callers must take the size from the
  // result. For n = 8, k is 4 and the keys come out as 1 5 3 7 2 4 6 8.
  std::vector<int> v(n & ~size_t{1});
  const size_t k = v.size() / 2;
  for (size_t i = 1; i <= k; ++i) {
    if (i % 2 == 1) {
      v[i - 1] = static_cast<int>(i);
      v[i] = static_cast<int>(k + i);
    }
    v[k + i - 1] = static_cast<int>(2 * i);
  }
  return v;
}

std::vector<int> AscendingWithNoise(size_t n, uint32_t seed) {
  std::vector<int> v = Ascending(n);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> pos(0, n - 1);
  // Exchanges one random pair per hundred rows, 1000 pairs for 100000 rows. Below 100 rows nothing
  // is drawn, which also covers n = 0, where n - 1 wraps. The order in which the two positions are
  // drawn doesn't matter, as a swap is symmetric.
  for (size_t k = 0; k < n / 100; ++k) std::swap(v[pos(rng)], v[pos(rng)]);
  return v;
}

std::vector<int> AllEqual(size_t n) { return std::vector<int>(n, 7); }

struct Shape {
  const char* name;
  // A plain function pointer, so the lambdas in the table must stay without captures to convert to
  // it.
  std::vector<int> (*make)(size_t n);
};

const Shape kShapes[] = {
    {"random", [](size_t n) { return RandomKeys(n, 1 << 30, 1); }},
    {"few_distinct", [](size_t n) { return RandomKeys(n, 4, 2); }},
    {"many_duplicates", [](size_t n) { return RandomKeys(n, 1000, 3); }},
    {"two_values", [](size_t n) { return RandomKeys(n, 2, 4); }},
    {"ascending", Ascending},
    {"descending", Descending},
    {"all_equal", AllEqual},
    {"organ_pipe", OrganPipe},
    {"sawtooth", [](size_t n) { return Sawtooth(n, 1000); }},
    {"short_sawtooth", [](size_t n) { return Sawtooth(n, 7); }},
    {"ascending_with_noise", [](size_t n) { return AscendingWithNoise(n, 5); }},
    {"median_of_three_killer", MedianOfThreeKiller},
};

// ---------------------------------------------------------------------------
// Small ranges.
// ---------------------------------------------------------------------------

TEST(Sorter, EmptyAndSingleRowRangesCallNothing) {
  struct Case {
    const char* name;
    int32_t low, high;
    int32_t expected;
  } cases[] = {
      {"empty range", 5, 4, 0},
      {"single row", 3, 3, 1},
      {"reversed extremes", kMax, kMin, 0},
  };
  // The reversed extremes guard the distance calculation: kMin - kMax wrapped to 32 bits would be
  // 1 and pass for a two-row range.
  for (const Case& c : cases) {
    KeySorter s(std::vector<int>(10, 0));
    EXPECT_EQ(s.Sort(c.low, c.high), c.expected) << c.name;
    EXPECT_EQ(s.Calls(), 0) << c.name;
  }
}

TEST(Sorter, SortSmallAnswersTheDistanceAndSortsOnlyTwoToFiveRows) {
  struct Case {
    const char* name;
    int32_t low, high;
    // The answer is high - low clamped to int32. The whole range has a distance of 2^32 - 1 and
    // answers kMax, where wrapping would give -1, the mark of an empty range.
    int32_t expected;
    bool calls;
  } cases[] = {
      {"empty", 4, 3, -1, false},
      {"one row", 2, 2, 0, false},
      {"two rows", 0, 1, 1, true},
      {"five rows", 0, 4, 4, true},
      {"six rows", 0, 5, 5, false},
      {"whole int32 range", kMin, kMax, kMax, false},
      {"reversed int32 range", kMax, kMin, kMin, false},
  };
  for (const Case& c : cases) {
    KeySorter s({5, 4, 3, 2, 1, 0});
    EXPECT_EQ(s.SortSmall(c.low, c.high), c.expected) << c.name;
    // Six rows answer 5 without a call, which tells the caller that the range is still unsorted.
    EXPECT_EQ(s.Calls() > 0, c.calls) << c.name;
    EXPECT_EQ(s.mCompares + s.mSwaps, 0) << c.name;
  }
}

// Every sequence over {0 .. n-1} of length n: all permutations and every
// pattern of duplicates, each sorted in place between two guard rows.
TEST(Sorter, EveryArrangementOfTwoToSixRowsIsSorted) {
  for (int n = 2; n <= 6; ++n) {
    std::vector<int> digits(n, 0);
    for (;;) {
      // The guard keys lie below and above every digit, and narrowing the allowed rows to 1 .. n
      // makes even a comparison with a guard count as outside.
      std::vector<int> keys = {-100};
      keys.insert(keys.end(), digits.begin(), digits.end());
      keys.push_back(100);
      KeySorter s(keys);
      s.mAllowedLow = 1;
      s.mAllowedHigh = n;
      ASSERT_EQ(s.Sort(1, n), 1);
      std::vector<int> expected = keys;
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(s.mKeys, expected) << "n=" << n;
      ASSERT_EQ(s.mOutside, 0);
      if (n <= 5) {
        ASSERT_EQ(s.mCompares + s.mSwaps, 0) << "n=" << n;
        // A fixed comparator network for five rows needs nine comparators, so a limit of eight
        // holds only if earlier answers decide which calls follow.
        ASSERT_LE(s.mCas, 8) << "n=" << n;
      }
      // Counts up in base n with digits[0] as the lowest place: for n = 2 the sequences are 00,
      // 10, 01, 11. A carry out of the last digit leaves k at n and ends the loop. Six rows give
      // 6^6 = 46656 sequences.
      int k = 0;
      while (k < n && ++digits[k] == n) digits[k++] = 0;
      if (k == n) break;
    }
  }
}

TEST(Sorter, EveryPermutationOfSevenAndEightRowsIsSorted) {
  for (int n = 7; n <= 8; ++n) {
    std::vector<int> keys = Ascending(static_cast<size_t>(n));
    do {
      // The sorter works on its own copy, so keys keeps the order from which std::next_permutation
      // continues. The start must be ascending for the loop to reach all 5040 and 40320
      // permutations.
      KeySorter s(keys);
      ASSERT_EQ(s.Sort(0, n - 1), 1);
      ASSERT_EQ(s.mKeys, Ascending(static_cast<size_t>(n)));
      ASSERT_EQ(s.mOutside, 0);
    } while (std::next_permutation(keys.begin(), keys.end()));
  }
}

TEST(Sorter, EveryThreeValuedSequenceOfSevenToTenRowsIsSorted) {
  // Three values over at least seven rows force repeated keys into every sequence, which exercises
  // scans that stop on equal rows. The same counter as above runs here in base 3, up to 3^10 =
  // 59049 sequences.
  for (int n = 7; n <= 10; ++n) {
    std::vector<int> digits(n, 0);
    for (;;) {
      KeySorter s(digits);
      ASSERT_EQ(s.Sort(0, n - 1), 1);
      std::vector<int> expected = digits;
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(s.mKeys, expected);
      ASSERT_EQ(s.mOutside, 0);
      int k = 0;
      while (k < n && ++digits[k] == 3) digits[k++] = 0;
      if (k == n) break;
    }
  }
}

// ---------------------------------------------------------------------------
// Large ranges.
// ---------------------------------------------------------------------------

TEST(Sorter, HundredThousandRowsOfEveryShapeMatchStdSort) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    ExpectSortsLikeStdSort(shape.make(100000));
  }
}

TEST(Sorter, RandomRangesOfManySizesMatchStdSort) {
  for (size_t n = 6; n <= 300; ++n) {
    SCOPED_TRACE(n);
    // As many possible values as rows gives a mix of unique and repeated keys; the second call has
    // just three values, so long runs of equal keys appear at each size.
    ExpectSortsLikeStdSort(RandomKeys(n, static_cast<int>(n), static_cast<uint32_t>(n)));
    ExpectSortsLikeStdSort(RandomKeys(n, 3, static_cast<uint32_t>(n + 1000)));
  }
}

// A final class that logs every operation: the sort through the virtual
// table and the direct one must make the same calls in the same order.
class LoggingSorter final : public CTavSorter {
 public:
  explicit LoggingSorter(std::vector<int> keys) : mKeys(std::move(keys)) {}
  int32_t Compare(int32_t a, int32_t b) override {
    // Logged before the work, with the rows in the order given, so swapped arguments count as a
    // difference too.
    mLog.push_back({'C', a, b});
    return Order(a, b);
  }
  void Swap(int32_t a, int32_t b) override {
    mLog.push_back({'S', a, b});
    std::swap(mKeys[size_t(a)], mKeys[size_t(b)]);
  }
  int32_t CompareAndSwap(int32_t a, int32_t b) override {
    mLog.push_back({'X', a, b});
    const int32_t c = Order(a, b);
    if (c > 0) std::swap(mKeys[size_t(a)], mKeys[size_t(b)]);
    return c;
  }
  struct Call {
    char op;
    int32_t a, b;
    // Lets the two logs be compared as whole vectors, operation and both rows included.
    bool operator==(const Call&) const = default;
  };
  std::vector<int> mKeys;
  std::vector<Call> mLog;

 private:
  int32_t Order(int32_t a, int32_t b) const {
    const int ka = mKeys[size_t(a)], kb = mKeys[size_t(b)];
    return (ka > kb) - (ka < kb);
  }
};

TEST(Sorter, TheDirectSortOfAFinalClassMakesTheSameCallsAsTheVirtualOne) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{5}, size_t{6}, size_t{7}, size_t{40}, size_t{5000}}) {
    for (const Shape& shape : kShapes) {
      SCOPED_TRACE(std::string(shape.name) + " " + std::to_string(n));
      const std::vector<int> keys = shape.make(n);
      LoggingSorter virtualSort(keys), directSort(keys);
      // Calling Sort through the base reference gives the virtual path; SortFinal names the final
      // class as its template argument and gives the direct one. Each sorter has its own copy of
      // the keys, so the logs start from equal states.
      CTavSorter& base = virtualSort;
      const int32_t high = static_cast<int32_t>(keys.size()) - 1;
      const int32_t answer = base.Sort(0, high);
      EXPECT_EQ(directSort.SortFinal<LoggingSorter>(0, high), answer);
      // Tests keys.empty() rather than n == 0 because the median-of-three shape rounds 1 row down
      // to none.
      EXPECT_EQ(answer, keys.empty() ? 0 : 1);
      EXPECT_TRUE(directSort.mLog == virtualSort.mLog);
      std::vector<int> expected = keys;
      std::sort(expected.begin(), expected.end());
      EXPECT_TRUE(directSort.mKeys == expected);
      EXPECT_TRUE(virtualSort.mKeys == expected);
    }
  }
}

TEST(Sorter, PresortedRowsUseOnlyAboutOneAndAHalfCompareAndSwapsPerRow) {
  struct Case {
    const char* name;
    std::vector<int> keys;
  } cases[] = {
      {"ascending", Ascending(1000)},
      {"descending", Descending(1000)},
      {"all equal", AllEqual(1000)},
  };
  for (const Case& c : cases) {
    KeySorter s(c.keys);
    ASSERT_EQ(s.Sort(0, 999), 1) << c.name;
    std::vector<int> expected = c.keys;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(s.mKeys, expected) << c.name;
    EXPECT_EQ(s.mCompares, 0) << c.name;
    EXPECT_EQ(s.mSwaps, 0) << c.name;
    // The limits are 1.4 and 1.6 calls per row. The lower one makes a change in the strategy show
    // up even when it saves calls.
    EXPECT_GE(s.mCas, 1400) << c.name;
    EXPECT_LE(s.mCas, 1600) << c.name;
    // No part was left waiting on the stack.
    EXPECT_EQ(s.MaxDepth(), -1) << c.name;
  }
}

TEST(Sorter, RowsOutsideTheRangeAreNeverTouched) {
  std::vector<int> keys = RandomKeys(5000, 100, 9);
  KeySorter s(keys);
  s.mAllowedLow = 1000;
  s.mAllowedHigh = 3999;
  ASSERT_EQ(s.Sort(1000, 3999), 1);
  EXPECT_EQ(s.mOutside, 0);
  std::vector<int> expected = keys;
  // The end iterator is exclusive, so 4000 matches the inclusive high row 3999; the keys on both
  // sides must keep their places.
  std::sort(expected.begin() + 1000, expected.begin() + 4000);
  EXPECT_EQ(s.mKeys, expected);
}

TEST(Sorter, RangesAtTheEdgesOfTheRowSpaceAreSortedInPlace) {
  struct Case {
    const char* name;
    int32_t base;
  } cases[] = {
      {"ending at INT32_MAX", kMax - 999},
      {"starting at INT32_MIN", kMin},
      {"around zero", -500},
  };
  for (const Case& c : cases) {
    std::vector<int> keys = RandomKeys(1000, 50, 11);
    KeySorter s(keys, c.base);
    // The sum can't overflow: the highest base gives exactly kMax. There a step past either end of
    // the row space would leave int32, which makes these ranges sensitive to scans that overshoot.
    ASSERT_EQ(s.Sort(c.base, c.base + 999), 1) << c.name;
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(s.mKeys, keys) << c.name;
    EXPECT_EQ(s.mOutside, 0) << c.name;
  }
}

// The larger part of every split waits on the stack, so no input pushes
// past the 31 entries; a million rows need at most 20 or so.
TEST(Sorter, StackStaysWithinItsEntriesOnAMillionRowsOfAdverseShapes) {
  const char* const names[] = {"random", "few_distinct", "descending", "organ_pipe",
                               "sawtooth", "median_of_three_killer"};
  for (const Shape& shape : kShapes) {
    if (std::find_if(std::begin(names), std::end(names), [&](const char* n) {
          // Compared as a std::string because == on two const char* would compare addresses.
          return std::string(n) == shape.name;
        }) == std::end(names)) {
      continue;
    }
    SCOPED_TRACE(shape.name);
    const int32_t depth = ExpectSortsLikeStdSort(shape.make(1000000));
    // The depth is an index, so it must stay strictly below the number of entries. The tighter
    // limit follows from halving: when the larger part waits, the part being worked on has at most
    // half the rows, and 1000000 / 2^20 is below one.
    EXPECT_LT(depth, CTavSorter::kStackEntries);
    EXPECT_LE(depth, 20);
  }
}

// ---------------------------------------------------------------------------
// Derived classes that break the contract.
// ---------------------------------------------------------------------------

// Answers that follow no order: a random stream for both operations, a rule
// on row positions, or random exchanges while Compare calls every row "before".
class InconsistentSorter : public CTavSorter {
 public:
  enum class Kind { kRandom, kByPosition, kCompareSaysBefore };
  InconsistentSorter(int32_t n, uint32_t seed, Kind kind)
      : mKeys(Ascending(static_cast<size_t>(n))), mRng(seed), mKind(kind) {}
  int32_t Compare(int32_t a, int32_t b) override {
    if (mKind == Kind::kCompareSaysBefore) {
      // Evaluated separately, since && on the calls would skip the count for b when a is outside.
      const bool insideA = Inside(a), insideB = Inside(b);  // both counted
      const bool inside = insideA && insideB;
      return inside ? -1 : 0;  // 0 outside, so a runaway scan fails fast
    }
    return Answer(a, b);
  }
  void Swap(int32_t a, int32_t b) override {
    if (Inside(a) && Inside(b)) std::swap(mKeys[a], mKeys[b]);
  }
  int32_t CompareAndSwap(int32_t a, int32_t b) override {
    const int32_t c = Answer(a, b);
    // The exchange follows the invented answer, so keys move without regard to their values. Swap
    // checks the rows again before indexing.
    if (c > 0) Swap(a, b);
    return c;
  }
  std::vector<int> mKeys;
  int64_t mOutside = 0;

 private:
  bool Inside(int32_t r) {
    if (r >= 0 && static_cast<size_t>(r) < mKeys.size()) return true;
    ++mOutside;
    return false;
  }
  int32_t Answer(int32_t a, int32_t b) {
    // Called for the count alone; the answer doesn't depend on whether the rows are inside.
    Inside(a);
    Inside(b);
    // Positional: "after" exactly when b is two rows past a, which keeps the
    // middle of a short range exchanging the same two rows forever.
    if (mKind == Kind::kByPosition) return b - a == 2 ? 1 : -1;
    return static_cast<int32_t>(mRng() % 3) - 1;
  }
  std::mt19937 mRng;
  Kind mKind;
};

TEST(Sorter, InconsistentComparisonsStillEndWithinTheRange) {
  struct Case {
    const char* name;
    InconsistentSorter::Kind kind;
  } cases[] = {
      {"random answers", InconsistentSorter::Kind::kRandom},
      {"Compare always before", InconsistentSorter::Kind::kCompareSaysBefore},
  };
  for (const Case& c : cases) {
    for (int32_t n = 6; n <= 200; ++n) {
      for (uint32_t seed = 0; seed < 20; ++seed) {
        // Since n stays below 1000, seed * 1000 + n gives a different random stream for each pair
        // of seed and size.
        InconsistentSorter s(n, seed * 1000 + static_cast<uint32_t>(n), c.kind);
        ASSERT_EQ(s.Sort(0, n - 1), 1) << c.name;
        ASSERT_EQ(s.mOutside, 0) << c.name << " n=" << n << " seed=" << seed;
        // No order can be expected here. Sorting a copy and comparing it with 0 .. n-1 shows that
        // no key was lost or doubled.
        std::vector<int> keys = s.mKeys;
        std::sort(keys.begin(), keys.end());
        ASSERT_EQ(keys, Ascending(static_cast<size_t>(n))) << c.name;  // still a permutation
      }
    }
  }
}

TEST(Sorter, ComparisonsByPositionDoNotLoopForever) {
  for (int32_t n = 6; n <= 40; ++n) {
    InconsistentSorter s(n, 0, InconsistentSorter::Kind::kByPosition);
    // The main check is that Sort returns at all; the order of the rows isn't examined.
    EXPECT_EQ(s.Sort(0, n - 1), 1) << n;
    EXPECT_EQ(s.mOutside, 0) << n;
  }
}

// Raises from Compare after a number of calls, inside a TRY level.
class RaisingSorter : public KeySorter {
 public:
  using KeySorter::KeySorter;
  int32_t Compare(int32_t a, int32_t b) override {
    // Raises before the call is counted: with mRaiseAfter at 30000, that many comparisons succeed
    // and the next one raises, leaving mCompares at 30000. A negative value turns raising off.
    if (mRaiseAfter >= 0 && mCompares >= mRaiseAfter) TavThrow(kTavErrInternal, 0, nullptr);
    return KeySorter::Compare(a, b);
  }
  int64_t mRaiseAfter = -1;
};

TEST(Sorter, ARaiseFromCompareLeavesTheSorterUsable) {
  RaisingSorter s(RandomKeys(20000, 1 << 20, 21));
  s.mRaiseAfter = 30000;
  // Three outcomes stay distinct: -1 for the expected code, -2 for another code, and Sort's own 1
  // if nothing was raised.
  const int32_t answer = TavTry([&] { return s.Sort(0, 19999); },
                                [](TavConditionCode code) { return code == kTavErrInternal ? -1 : -2; });
  EXPECT_EQ(answer, -1);
  // Must come before the second Sort, because mCompares still stands at the limit and the first
  // Compare would raise again, this time outside the TRY level.
  s.mRaiseAfter = -1;
  ASSERT_EQ(s.Sort(0, 19999), 1);
  EXPECT_TRUE(std::is_sorted(s.mKeys.begin(), s.mKeys.end()));
}

// ---------------------------------------------------------------------------
// Groups.
// ---------------------------------------------------------------------------

using Marks = std::vector<std::pair<int32_t, int32_t>>;

TEST(Sorter, SortGroupsMarksEveryGroupAndAnswersTheLowestRepeatedGroup) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    // The first row of the lowest group with more than one row, or high + 1 if all keys differ.
    // Keys 5 9 1 9 sort to 1 5 9 9, so the answer is 2.
    int32_t expected;
    Marks marks;
  } cases[] = {
      {"1 1 2 3 3 3", {1, 1, 2, 3, 3, 3}, 0, {{0, 1}, {2, 2}, {3, 5}}},
      {"unsorted 3 1 3 2 1 3", {3, 1, 3, 2, 1, 3}, 0, {{0, 1}, {2, 2}, {3, 5}}},
      {"all differ", {1, 2, 3}, 3, {{0, 0}, {1, 1}, {2, 2}}},
      {"repeats start at row 1", {1, 2, 2, 3, 3}, 1, {{0, 0}, {1, 2}, {3, 4}}},
      {"only the last group repeats", {5, 9, 1, 9}, 2, {{0, 0}, {1, 1}, {2, 3}}},
      {"single row", {4}, 1, {{0, 0}}},
      {"all equal", {2, 2, 2, 2, 2, 2, 2}, 0, {{0, 6}}},
  };
  for (const Case& c : cases) {
    KeySorter s(c.keys);
    const int32_t high = static_cast<int32_t>(c.keys.size()) - 1;
    EXPECT_EQ(s.SortGroups(2, 0, high), c.expected) << c.name;
    EXPECT_EQ(s.mMarks, c.marks) << c.name;
    EXPECT_TRUE(std::is_sorted(s.mKeys.begin(), s.mKeys.end())) << c.name;
  }
}

TEST(Sorter, SortGroupsWithModeZeroOrAnEmptyRangeCallsNothing) {
  struct Case {
    const char* name;
    int32_t mode, low, high;
    int32_t expected;
  } cases[] = {
      {"mode 0", 0, 0, 5, 6},
      {"mode 0 at INT32_MAX wraps", 0, 0, kMax, kMin},
      {"empty range mode 2", 2, 4, 3, 4},
      {"empty range mode 1", 1, 4, 3, 4},
  };
  for (const Case& c : cases) {
    KeySorter s({3, 2, 1, 3, 2, 1});
    // Each case answers high + 1, the value that also means no repeated group; for kMax it wraps
    // to kMin.
    EXPECT_EQ(s.SortGroups(c.mode, c.low, c.high), c.expected) << c.name;
    EXPECT_EQ(s.Calls(), 0) << c.name;
    EXPECT_EQ(s.mNextRanges, 0) << c.name;
    EXPECT_TRUE(s.mMarks.empty()) << c.name;
    EXPECT_EQ(s.mKeys, (std::vector<int>{3, 2, 1, 3, 2, 1})) << c.name;
  }
}

TEST(Sorter, AFailedGroupMarkAnswersTheFailureAtOnce) {
  KeySorter s({1, 1, 2, 3, 3, 3});
  s.mFailMark = 2;
  EXPECT_EQ(s.SortGroups(2, 0, 5), CTavSorter::kGroupMarkFailed);
  // The failing second mark is recorded, but the group in rows 3 to 5 is not reported any more.
  EXPECT_EQ(s.mMarks, (Marks{{0, 1}, {2, 2}}));
}

TEST(Sorter, SortGroupsModeOneSortsOnlyTheRangesNextRangeNames) {
  KeySorter s({9, 3, 7, 1, 50, 40, 8, 2, 8, 2, 30, 20});
  for (int k : {4, 5, 10, 11}) s.mClosed[k] = true;
  // Mode 1 answers high + 1 although 2 and 8 both repeat after sorting: it looks for no groups.
  EXPECT_EQ(s.SortGroups(1, 0, 11), 12);
  EXPECT_EQ(s.mKeys, (std::vector<int>{1, 3, 7, 9, 50, 40, 2, 2, 8, 8, 30, 20}));
  EXPECT_TRUE(s.mMarks.empty());
  EXPECT_EQ(s.mNextRanges, 3);  // [0,3], [6,9], then none
}

TEST(Sorter, SortGroupsMarksGroupsWithinEachRangeSeparately) {
  KeySorter s({2, 1, 2, 5, 5, 4, 4, 3});
  s.mClosed[3] = true;
  s.mClosed[4] = true;
  EXPECT_EQ(s.SortGroups(2, 0, 7), 1);
  EXPECT_EQ(s.mKeys, (std::vector<int>{1, 2, 2, 5, 5, 3, 4, 4}));
  // The equal 5s in the closed rows 3 and 4 get no mark, and the answer 1 comes from the 2s in the
  // first range.
  EXPECT_EQ(s.mMarks, (Marks{{0, 0}, {1, 2}, {5, 5}, {6, 7}}));
}

TEST(Sorter, SortGroupsAtTheTopOfTheRowSpace) {
  KeySorter repeated({2, 1, 1}, kMax - 2);
  EXPECT_EQ(repeated.SortGroups(2, kMax - 2, kMax), kMax - 2);
  EXPECT_EQ(repeated.mMarks, (Marks{{kMax - 2, kMax - 1}, {kMax, kMax}}));
  KeySorter distinct({3, 1, 2}, kMax - 2);
  // The wrapped answer lies below low, so a caller can't detect "no repeats" by testing for an
  // answer greater than high.
  EXPECT_EQ(distinct.SortGroups(2, kMax - 2, kMax), kMin);  // high + 1 wrapped
  EXPECT_EQ(distinct.mOutside, 0);
}

// Names the same range however far the walk has come.
class StuckRangeSorter : public KeySorter {
 public:
  using KeySorter::KeySorter;
  int32_t NextRange(int32_t& low, int32_t& high) override {
    ++mNextRanges;
    low = 0;
    high = 1;
    return 1;
  }
};

TEST(Sorter, SortGroupsEndsWhenNextRangeGoesBack) {
  for (int32_t mode : {1, 2}) {
    StuckRangeSorter s({2, 1, 4, 3});
    EXPECT_EQ(s.SortGroups(mode, 0, 3), 4) << mode;
    // The first call supplies the range that gets sorted, the second names it again and ends the
    // walk. Without that stop the loop would run forever, since this NextRange doesn't answer 0.
    EXPECT_EQ(s.mNextRanges, 2) << mode;
  }
}

// Overrides Compare only: the other operations keep their defaults.
class CompareOnlySorter : public CTavSorter {
 public:
  int32_t Compare(int32_t, int32_t) override {
    ++mCompares;
    // Answers "after" for any pair, so a default operation that consulted Compare would show up in
    // the counter.
    return 1;
  }
  int64_t mCompares = 0;
};

TEST(Sorter, DefaultOperationsDoNothingAndAnswerZero) {
  CompareOnlySorter s;
  EXPECT_EQ(s.CompareAndSwap(0, 1), 0);
  EXPECT_EQ(s.MarkGroupEnd(0, 1), 0);
  int32_t low = 3, high = 9;
  EXPECT_EQ(s.NextRange(low, high), 0);
  // The default must leave both bounds as they were when it answers that there is no range.
  EXPECT_EQ(low, 3);
  EXPECT_EQ(high, 9);
  EXPECT_EQ(s.SortGroups(2, 0, 5), 6);  // no range named
  EXPECT_EQ(s.mCompares, 0);
}

}  // namespace
