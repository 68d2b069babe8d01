// Tests of collations: the built-in "unicode", padded and unpadded
// comparisons, contractions, expansions and ignored sequences, sort keys
// with an explicit capacity, the generated collations, the loader's
// failures on damaged definition files, and concurrent loads.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tav/foundation/charset.h"
#include "tav/foundation/collation.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tests/foundation/raised.h"
#include "tools/xmxwriter.h"

namespace {

// Reduces a comparison result to -1, 0 or 1. The comparisons return weight differences such as 23
// or -2, so the tables below can state the order alone and leave exact differences to separate
// checks.
int Sign(int32_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Restores the environment variable on destruction.
class ScopedEnv {
 public:
  // The old value is copied into mOld before setenv runs, because the pointer from getenv may stop
  // being valid once the variable changes.
  ScopedEnv(const char* name, const char* value) : mName(name) {
    const char* old = std::getenv(name);
    mHad = old != nullptr;
    if (old) mOld = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // mHad keeps a variable that was set to an empty text apart from one that was not set: the
    // first gets its empty value back, the second is removed again.
    if (mHad) setenv(mName.c_str(), mOld.c_str(), 1);
    else unsetenv(mName.c_str());
  }

 private:
  // mOld has a meaning only while mHad is true. The name is copied, so the caller's pointer need
  // not outlive the object.
  std::string mName, mOld;
  bool mHad = false;
};

// Every test leaves the loaded collations and the active one as it found
// them: what a test loaded is unloaded, and the active collation is made
// active again (loading it anew when it was a loaded one).
class Collation : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name and the search path are kept as strings of the fixture's own, because the tests
    // change both settings before TearDown reads them.
    mActive = TavActiveCollationName();
    // The library start configures the search path from TAV.INI; without
    // it the generated data is found through the data directory itself.
    mSearchPath = TavSearchPath();
    if (mSearchPath.empty()) TavSetSearchPath(TAV_DATA_DIR);
    // Outside ctest the fixture's TAV.INI is found through TAV all the same.
    if (!std::getenv("TAV")) mEnv = std::make_unique<ScopedEnv>("TAV", TAV_FIXTURE_DIR);
  }
  void TearDown() override {
    // The order matters. Unloading comes first, so nothing a test loaded survives. The former
    // active collation is then set by name while the search path and TAV still hold the test's
    // values, since it may have to be read from its file again. Path and environment go back last.
    TavUnloadCollations();
    TavSetActiveCollation(mActive.c_str());
    EXPECT_STREQ(TavActiveCollationName(), mActive.c_str());
    TavSetSearchPath(mSearchPath.c_str());
    mEnv.reset();
  }

  // A collation of the fixture's TAV.INI; fails the test when it is missing.
  const CTavCollation* Load(const char* name) {
    const CTavCollation* coll = nullptr;
    // An EXPECT does not leave the function, so after a failure the caller still gets the pointer,
    // possibly null. The tests that use this follow it with ASSERT_NE before they dereference the
    // result. A code of 0 means that no condition was raised.
    EXPECT_EQ(RaisedBy([&] { coll = TavGetCollation(name); }), 0u) << name;
    return coll;
  }

 private:
  std::string mActive;
  std::string mSearchPath;
  std::unique_ptr<ScopedEnv> mEnv;
};

// A collation record built in memory: page 0 (others missing) and mappings.
struct Built {
  // The record does not own its tables: it points into page0, pool, sources and targets of this
  // same object. The object therefore has to live as long as the pointer returned by Finish is in
  // use.
  CTavCollation coll{};
  uint16_t page0[256];
  // Pairs of a source sequence and its weights, in the order of the Map calls. An empty weight
  // list makes the source an ignored sequence.
  std::vector<std::pair<std::u16string, std::vector<uint16_t>>> maps;
  // Holds the sources and targets one after another, each ended by a 0. For "ch" with the weight
  // 199 it contains c, h, 0, 199, 0.
  std::vector<uint16_t> pool;
  std::vector<const uint16_t*> sources, targets;

  // Page 0 gives unit u the weight scale * u.
  explicit Built(uint16_t scale = 1) {
    // A scale of 2 opens a gap after each unit for a contraction: 'c' (99) weighs 198 and 'd'
    // (100) weighs 200, which leaves 199 free. Units above 255 have no page here and weigh as
    // their own code.
    for (int i = 0; i < 256; ++i) page0[i] = uint16_t(i * scale);
    coll.mPages[0] = page0;
    std::strcpy(coll.mName, "built");
  }
  // Collects the pair and returns the object so that calls can be chained. The record sees the
  // mappings once Finish has run.
  Built& Map(const std::u16string& source, const std::vector<uint16_t>& target) {
    maps.push_back({source, target});
    return *this;
  }
  // Lays out the collected mappings and connects them to the record. It is meant to run once,
  // after the last Map call, because it appends to pool, sources and targets without clearing
  // them.
  CTavCollation* Finish() {
    // Offsets are gathered first and turned into pointers after the pool is complete, as a growing
    // vector may move its storage. Mapping i has its source at entry 2 * i and its target at 2 * i
    // + 1; for the single mapping "ch" the entries are 0 and 3.
    std::vector<size_t> at;
    for (const auto& [s, t] : maps) {
      at.push_back(pool.size());
      pool.insert(pool.end(), s.begin(), s.end());
      pool.push_back(0);
      at.push_back(pool.size());
      pool.insert(pool.end(), t.begin(), t.end());
      pool.push_back(0);
    }
    for (size_t i = 0; i < maps.size(); ++i) {
      sources.push_back(pool.data() + at[2 * i]);
      targets.push_back(pool.data() + at[2 * i + 1]);
    }
    coll.mMapCount = int32_t(maps.size());
    coll.mSources = sources.data();
    coll.mTargets = targets.data();
    return &coll;
  }
};

// Page 0 weighs each lower-case ASCII letter as its upper-case form.
Built CasePage() {
  Built b;
  for (int c = 'a'; c <= 'z'; ++c) b.page0[c] = uint16_t(c - 32);
  return b;
}

// Weights 2u leave room after each letter: "ch" sorts right after c.
constexpr uint16_t kChWeight = 'c' * 2 + 1;

// Returns the sort key of a text without its terminator, and checks on the way that the length
// function and the transform agree. The length n includes the terminator, so an empty or wholly
// ignored text has n == 1 and gives an empty vector.
std::vector<uint16_t> Key(const CTavCollation* coll, const std::u16string& text) {
  const int32_t n = TavCollTransformLength(coll, text.c_str());
  // One element more than the key needs, filled with a marker value, so that a write past the
  // stated capacity shows up.
  std::vector<uint16_t> out(size_t(n) + 1, 0xBEEF);
  EXPECT_EQ(TavCollTransform(coll, text.c_str(), out.data(), n), 1);
  EXPECT_EQ(out[size_t(n) - 1], 0);
  EXPECT_EQ(out[size_t(n)], 0xBEEF);  // nothing past the capacity
  // Cuts off both the marker and the terminating 0, leaving just the weights for comparison with
  // literal lists.
  out.resize(size_t(n) - 1);
  return out;
}

// Installs a diagnostics area as the thread's current one.
struct CurrentArea {
  // The slot holds a bare pointer to the member, so the area is created before it is installed.
  CurrentArea() {
    area.Create(10);
    TavSetThreadSlot(1, &area);
  }
  // The destructor body runs before the member is destroyed, so the thread's slot no longer points
  // at the area when that goes away.
  ~CurrentArea() { TavSetThreadSlot(1, nullptr); }
  // The message posted with `code`, "" when none was.
  std::u16string MessageOf(TavConditionCode code) {
    // The first entry with the code wins. Its text is copied into the returned string, so it stays
    // usable after the area is gone.
    for (int32_t i = 0; i < area.Count(); ++i)
      if (area.Code(i) == code) return area.Message(i)->Text();
    return u"";
  }
  CTavDDA area;
};

}  // namespace

// --- The built-in collation and the comparisons --------------------------------

TEST_F(Collation, UnicodeIsBuiltInUnderAnyCase) {
  CTavCollation* unicode = TavGetCollation("unicode");
  ASSERT_NE(unicode, nullptr);
  // Equal pointers, not just equal names: spellings that differ in case lead to one and the same
  // record.
  EXPECT_EQ(TavGetCollation("UNICODE"), unicode);
  EXPECT_EQ(TavFindCollation("Unicode"), unicode);
  EXPECT_STREQ(TavCollationName(unicode), "unicode");
  EXPECT_EQ(unicode->mMapCount, 0);
  // Without pages a unit weighs as its own code, which is why the space weight checked next is 32.
  for (const uint16_t* page : unicode->mPages) EXPECT_EQ(page, nullptr);
  EXPECT_EQ(TavCollSpaceWeight(unicode), 32);
  EXPECT_EQ(TavCollSpaceWeight(nullptr), 32);
  // A null name stands for the active collation, whichever that is when the test runs.
  EXPECT_EQ(TavGetCollation(nullptr), TavGetCollation(TavActiveCollationName()));
}

TEST_F(Collation, PaddedAndUnpaddedComparisonsWithUnicode) {
  const CTavCollation* unicode = TavGetCollation("unicode");
  struct Case {
    const char* name;
    const char16_t* a;
    const char16_t* b;
    // Expected signs for a against b. They can be opposite: for "text" and "text\t" the padded
    // comparison sets a space (32) against the tab (9) and gives 1, while the unpadded one finds
    // that the left text ends first and gives -1.
    int padded, unpadded;
  } cases[] = {
      {"two trailing spaces", u"text", u"text  ", 0, -1},
      {"trailing spaces on the left", u"text ", u"text", 0, 1},
      {"a trailing tab is no space", u"text", u"text\t", 1, -1},
      {"a tab before a letter", u"text\ta", u"text", -1, 1},
      {"empty and spaces", u"", u"   ", 0, -1},
      {"both empty", u"", u"", 0, 0},
      {"first difference decides", u"abc", u"abd", -1, -1},
      {"shorter with a letter after", u"ab", u"abc", -1, -1},
      {"space against a letter", u"a b", u"aab", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sign(TavCollCompare(unicode, c.a, c.b)), c.padded);
    // Swapping the arguments must turn the sign round; otherwise the comparison could not serve as
    // a sort order.
    EXPECT_EQ(Sign(TavCollCompare(unicode, c.b, c.a)), -c.padded);
    EXPECT_EQ(Sign(TavCollCompareNoPad(unicode, c.a, c.b)), c.unpadded);
    EXPECT_EQ(Sign(TavCollCompareNoPad(unicode, c.b, c.a)), -c.unpadded);
  }
  // Results are weight differences, or -1 / 1 where a text ends first.
  EXPECT_EQ(TavCollCompare(unicode, u"text", u"text\t"), 32 - 9);
  // The shorter text ends where the other has 'c', and the result is a plain -1, not a difference
  // of weights.
  EXPECT_EQ(TavCollCompareNoPad(unicode, u"ab", u"abc"), -1);
  EXPECT_EQ(TavCollCompare(unicode, u"a", u"c"), 'a' - 'c');
}

TEST_F(Collation, NullCollationComparesUnitsPlainly) {
  // With no collation the terminator itself takes part: 0 against the first extra space gives 0 -
  // 32.
  EXPECT_EQ(TavCollCompare(nullptr, u"text", u"text  "), -' ');  // no padding
  EXPECT_EQ(TavCollCompare(nullptr, u"b", u"a"), 1);
  EXPECT_EQ(TavCollCompareNoPad(nullptr, u"ab", u"ab"), 0);
  EXPECT_EQ(TavCollNCompare(nullptr, u"abcx", u"abcy", 3), 0);
  // Both texts end at index 2, so the 'x' behind the embedded terminator is not reached although n
  // is 4.
  EXPECT_EQ(TavCollNCompare(nullptr, u"ab", u"ab\0x", 4), 0);  // stops after the terminator
  EXPECT_EQ(TavCollCharCompare(nullptr, u'a', u'c'), -2);
}

TEST_F(Collation, CasePageMakesTextsDifferingInCaseEqual) {
  Built b = CasePage();
  CTavCollation* coll = b.Finish();
  EXPECT_EQ(TavCollCompare(coll, u"Hello World", u"hELLO wORLD"), 0);
  EXPECT_EQ(TavCollCompareNoPad(coll, u"Hello", u"HELLO"), 0);
  // By plain codes 'a' (97) would come after 'B' (66). With the case page 'a' weighs 65 and the
  // order becomes alphabetical.
  EXPECT_LT(TavCollCompare(coll, u"apple", u"Banana"), 0);
  EXPECT_EQ(TavCollCharCompare(coll, u'q', u'Q'), 0);
  EXPECT_EQ(Key(coll, u"aB"), (std::vector<uint16_t>{'A', 'B'}));
}

TEST_F(Collation, ContractionSortsBetweenItsNeighbours) {
  // Doubled weights give c = 198, "ch" = 199 and d = 200. So "cz", with the weights 198 and 244,
  // stays below "ch", and "chz" stays below "d" because the first weight already decides.
  Built b(2);
  b.Map(u"ch", {kChWeight});
  CTavCollation* coll = b.Finish();
  struct Case {
    const char* name;
    const char16_t* a;
    const char16_t* b;
  } ascending[] = {
      {"cz before ch", u"cz", u"ch"},
      {"ch before d", u"ch", u"d"},
      {"c before ch", u"c", u"ch"},
      {"chz before d", u"chz", u"d"},
      {"cz before cha", u"cz", u"cha"},
  };
  for (const Case& c : ascending) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(TavCollCompare(coll, c.a, c.b), 0);
    EXPECT_GT(TavCollCompare(coll, c.b, c.a), 0);
    EXPECT_LT(TavCollCompareNoPad(coll, c.a, c.b), 0);
  }
  // Three units give two weights: the contraction counts as one element.
  EXPECT_EQ(Key(coll, u"chd"), (std::vector<uint16_t>{kChWeight, 'd' * 2}));
  EXPECT_EQ(Key(coll, u"cH"), (std::vector<uint16_t>{'c' * 2, 'H' * 2}));  // the source matches exactly
}

TEST_F(Collation, IgnoredSequenceIsInvisibleToComparisonAndTransform) {
  Built b;
  // An empty target means that the unit gives no weight at all, which is different from a weight
  // of 0.
  b.Map(u"\u00AD", {});
  CTavCollation* coll = b.Finish();
  EXPECT_EQ(TavCollCompare(coll, u"co\u00ADop", u"coop"), 0);
  EXPECT_EQ(TavCollCompareNoPad(coll, u"coop\u00AD", u"coop"), 0);
  // Even without padding, a text made up of ignored units equals the empty text, since neither
  // side yields a weight.
  EXPECT_EQ(TavCollCompareNoPad(coll, u"\u00AD\u00AD", u""), 0);
  EXPECT_EQ(Key(coll, u"co\u00ADop"), Key(coll, u"coop"));
  // The key of an ignored unit is the terminator alone.
  EXPECT_EQ(TavCollTransformLength(coll, u"\u00AD"), 1);
  EXPECT_LT(TavCollCharCompare(coll, u'\u00AD', u'a'), 0);  // an empty weight string sorts first
}

TEST_F(Collation, TrailingSpacesNeverChangeThePaddedResultWithMappings) {
  // x expands to three weights ending in the space weight; '-' is ignored.
  Built b;
  // 'X' gets the weight 120, the first weight of x, but no expansion. So "x" yields 120, 32, 32
  // and "X" yields 120: equal when padded, while without padding "x" is the longer one and sorts
  // after.
  b.page0[size_t('X')] = 'x';
  b.Map(u"x", {'x', ' ', ' '}).Map(u"-", {});
  CTavCollation* coll = b.Finish();
  struct Case {
    const char* name;
    const char16_t* a;
    const char16_t* b;
    // Some rows hold a weight difference instead of a sign, such as ' ' - 'b' for "a" against
    // "a-b", so the checks pass these values through Sign.
    int padded, unpadded;
  } cases[] = {
      {"spaces after the text", u"ab", u"ab   ", 0, -1},
      {"expansion ends in spaces", u"x", u"x", 0, 0},
      {"expansion ending in spaces against its first weight", u"x", u"X", 0, 1},
      {"expansion against letter and spaces", u"x", u"a", 'x' - 'a', 'x' - 'a'},
      {"ignored unit and spaces", u"a-", u"a  ", 0, -1},
      {"ignored units only", u"--", u"", 0, 0},
      {"ignored inside", u"a-b", u"ab", 0, 0},
      {"space weight left in an expansion", u"ax", u"ax ", 0, -1},
      {"shorter with a letter after", u"a", u"a-b", ' ' - 'b', -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sign(TavCollCompare(coll, c.a, c.b)), Sign(c.padded));
    EXPECT_EQ(Sign(TavCollCompare(coll, c.b, c.a)), -Sign(c.padded));
    EXPECT_EQ(Sign(TavCollCompareNoPad(coll, c.a, c.b)), Sign(c.unpadded));
    EXPECT_EQ(Sign(TavCollCompareNoPad(coll, c.b, c.a)), -Sign(c.unpadded));
    // Spaces added to either side never change the padded result.
    for (const char16_t* pad : {u" ", u"    "}) {
      // Pads of one and of four spaces are put on one side at a time. Only the padded comparison
      // is repeated here, since extra spaces do count in the unpadded one.
      const std::u16string a = std::u16string(c.a) + pad, bb = std::u16string(c.b) + pad;
      EXPECT_EQ(Sign(TavCollCompare(coll, a.c_str(), c.b)), Sign(c.padded));
      EXPECT_EQ(Sign(TavCollCompare(coll, c.a, bb.c_str())), Sign(c.padded));
    }
  }
}

// The limit counts text units, not weights, and it also bounds how far a mapping's source may be
// matched.
TEST_F(Collation, NCompareLooksAtNoMoreThanNUnits) {
  Built b(2);
  b.Map(u"ch", {kChWeight});
  CTavCollation* coll = b.Finish();
  struct Case {
    const char* name;
    const char16_t* a;
    const char16_t* b;
    // For "ach" and "acz", n = 2 leaves a and c on both sides and the result is 0. With n = 3 the
    // contraction is read, and its 199 is greater than the 198 of c.
    int32_t n;
    int sign;
  } cases[] = {
      {"difference beyond n", u"abcx", u"abcy", 3, 0},
      {"difference at n", u"abcx", u"abcy", 4, -1},
      {"shorter text is not padded", u"ab", u"ab ", 3, -1},
      {"a contraction is not read across n", u"ach", u"acz", 2, 0},
      {"a contraction within n", u"ach", u"acz", 3, 1},
      {"stops after the terminator", u"ab", u"ab", 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sign(TavCollNCompare(coll, c.a, c.b, c.n)), c.sign);
  }
  // Zero and negative lengths are errors, not empty comparisons, and they are refused with and
  // without a collation.
  for (int32_t n : {0, -1}) {
    EXPECT_EQ(RaisedBy([&] { TavCollNCompare(coll, u"a", u"a", n); }), kTavErrBadArguments);
    EXPECT_EQ(RaisedBy([&] { TavCollNCompare(nullptr, u"a", u"a", n); }), kTavErrBadArguments);
  }
  EXPECT_EQ(TavCollNCompareByName("unicode", u"abcx", u"abcy", 3), 0);
  EXPECT_LT(TavCollNCompareByName("UNICODE", u"abcx", u"abcy", 4), 0);
}

TEST_F(Collation, CharCompareComparesSingleUnitWeightStrings) {
  Built b(2);
  // Three kinds of mapping side by side: a contraction of two units, an expansion to two weights
  // and an ignored unit. A single unit can match the last two but not the first.
  b.Map(u"ch", {kChWeight}).Map(u"\u00DF", {'s' * 2, 's' * 2}).Map(u"-", {});
  CTavCollation* coll = b.Finish();
  EXPECT_EQ(TavCollCharCompare(coll, u'a', u'b'), -2);
  EXPECT_EQ(TavCollCharCompare(coll, u'c', u'c'), 0);            // "ch" never matches one unit
  // The sharp s weighs 230, 230 and s weighs 230. The first weights are equal, then 230 stands
  // against the end of the other string, which counts as 0, so the result is 230.
  EXPECT_EQ(TavCollCharCompare(coll, u'\u00DF', u's'), 's' * 2);  // "ss" against "s"
  EXPECT_EQ(TavCollCharCompare(coll, u's', u'\u00DF'), -'s' * 2);
  EXPECT_EQ(TavCollCharCompare(coll, u'-', u'-'), 0);
  // A zero unit has page weight 0 and 'a' has 194, so the result is the whole negative weight of
  // 'a'.
  EXPECT_EQ(TavCollCharCompare(coll, 0, u'a'), -'a' * 2);
  EXPECT_EQ(TavCollCompareChar("unicode", u'b', u'a'), 1);
}

TEST_F(Collation, NextElementReadsMappingsAndSingleUnits) {
  Built b(2);
  b.Map(u"ch", {kChWeight}).Map(u"-", {});
  CTavCollation* coll = b.Finish();
  const char16_t* text = u"ch-d";
  const char16_t* p = text;
  uint16_t buffer = 0;
  // The span goes in as the number of units that may be read and comes back as the number
  // consumed, so it is set again before the calls that need a fresh limit. The count starts at -1
  // to show that the call stores it.
  int32_t span = 10, count = -1;
  // The first call takes "ch" as one element: two units consumed, one weight returned, and p moved
  // on to the '-'.
  const uint16_t* w = TavCollNextElement(coll, &p, &buffer, &span, &count);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(span, 2);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(w[0], kChWeight);
  span = 10;
  w = TavCollNextElement(coll, &p, &buffer, &span, &count);
  ASSERT_NE(w, nullptr);  // the ignored sequence: no weights, one unit consumed
  EXPECT_EQ(count, 0);
  EXPECT_EQ(span, 1);
  span = 10;
  w = TavCollNextElement(coll, &p, &buffer, &span, &count);
  // The weight of a single unit is placed in the caller's buffer and the returned pointer is that
  // buffer, so the weight is lost when the buffer is used for the next element.
  EXPECT_EQ(w, &buffer);
  EXPECT_EQ(buffer, 'd' * 2);
  EXPECT_EQ(p, text + 4);
  span = 10;
  // A null result is what marks the end. A count of 0 is not enough, because the ignored '-' above
  // also gives 0 but with a pointer that is not null.
  EXPECT_EQ(TavCollNextElement(coll, &p, &buffer, &span, &count), nullptr);  // the terminator
  EXPECT_EQ(span, 0);
  EXPECT_EQ(count, 0);
  // The position stays on the terminator, so a further call would not run past the text.
  EXPECT_EQ(p, text + 4);

  // A span of one unit keeps the contraction from being read.
  p = text;
  // With a span of one the source "ch" cannot be matched, and c is read alone with its page weight
  // 198.
  span = 1;
  w = TavCollNextElement(coll, &p, &buffer, &span, &count);
  EXPECT_EQ(span, 1);
  EXPECT_EQ(w[0], 'c' * 2);
  // A span of zero ends the reading as a terminator would: the result is null and p stays after
  // the c.
  span = 0;
  EXPECT_EQ(TavCollNextElement(coll, &p, &buffer, &span, &count), nullptr);
  EXPECT_EQ(p, text + 1);

  // No collation: the unit itself.
  p = text;
  w = TavCollNextElement(nullptr, &p, &buffer, nullptr, &count);
  EXPECT_EQ(w[0], 'c');
  EXPECT_EQ(count, 1);

  // Two different nulls are refused: a position that holds a null text pointer, and a missing
  // position.
  const char16_t* none = nullptr;
  EXPECT_EQ(RaisedBy([&] { TavCollNextElement(coll, &none, &buffer, nullptr, nullptr); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { TavCollNextElement(coll, nullptr, &buffer, nullptr, nullptr); }), kTavErrBadArguments);
}

TEST_F(Collation, MultibyteTextIsComparedElementByElement) {
  Built b(2);
  // The second mapping gives e acute the weight of e, 202. The escape in the table below can thus
  // equal a plain "e" only if it is decoded to its unit before the weights are looked up.
  b.Map(u"ch", {kChWeight}).Map(u"\u00E9", {'e' * 2});
  CTavCollation* coll = b.Finish();
  const CTavCharSet* ascii = TavAsciiCharSet();
  struct Case {
    const char* name;
    const char16_t* a;
    // The right side is narrow text read through the character set. In C++ the doubled backslash
    // is one character, so the escape reaches the reader as seven characters that stand for one
    // unit.
    const char* b;
    int sign;
  } cases[] = {
      {"same letters", u"abc", "abc", 0},
      {"contraction on both sides", u"chd", "chd", 0},
      {"contraction against c and z", u"ch", "cz", 1},
      {"escape read as its unit", u"e", "\\U+00E9", 0},
      {"unpadded", u"ab", "ab ", -1},
      {"narrow text ends first", u"ab", "a", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sign(TavCollCompareMb(coll, ascii, c.a, c.b)), c.sign);
  }
  // Without a collation the decoded units are compared, so the escape equals the unit it names.
  EXPECT_EQ(TavCollCompareMb(nullptr, ascii, u"\u00E9", "\\U+00E9"), 0);
  EXPECT_LT(TavCollCompareMb(nullptr, ascii, u"a", "b"), 0);

  const char* text = "chx";
  const char* p = text;
  uint16_t buffer = 0, first = 0;
  int32_t count = 0;
  // Besides the pointer and the count, the first weight comes back in its own variable. The
  // position advances in bytes of the narrow text, two for the contraction.
  const uint16_t* w = TavCollNextElementMb(coll, ascii, &p, &buffer, &count, &first);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(first, kChWeight);
  EXPECT_EQ(p, text + 2);
  w = TavCollNextElementMb(coll, ascii, &p, &buffer, &count, &first);
  EXPECT_EQ(first, 'x' * 2);
  EXPECT_EQ(TavCollNextElementMb(coll, ascii, &p, &buffer, &count, &first), nullptr);
  EXPECT_EQ(p, text + 3);  // never past the terminator
  // At the end the first weight is set to 0, replacing the 240 left by x.
  EXPECT_EQ(first, 0);
}

TEST_F(Collation, NullTextsRaiseBadArguments) {
  Built b;
  CTavCollation* coll = b.Finish();
  // A valid buffer for the rows that test another argument, so that the null text or the zero
  // capacity is what gets refused.
  uint16_t out[4];
  struct Case {
    const char* name;
    // The calls are stored, not made, while the table is built, so that each one runs inside
    // RaisedBy, which reports the code of the raised condition.
    std::function<void()> call;
  } cases[] = {
      {"compare", [&] { TavCollCompare(coll, nullptr, u"a"); }},
      {"compare without collation", [&] { TavCollCompare(nullptr, u"a", nullptr); }},
      {"no pad", [&] { TavCollCompareNoPad(coll, u"a", nullptr); }},
      {"n compare", [&] { TavCollNCompare(coll, nullptr, u"a", 3); }},
      {"multibyte", [&] { TavCollCompareMb(coll, nullptr, u"a", nullptr); }},
      {"transform text", [&] { TavCollTransform(coll, nullptr, out, 4); }},
      {"transform output", [&] { TavCollTransform(coll, u"a", nullptr, 4); }},
      {"transform capacity", [&] { TavCollTransform(coll, u"a", out, 0); }},
      {"transform length", [&] { TavCollTransformLength(coll, nullptr); }},
  };
  for (const Case& c : cases) EXPECT_EQ(RaisedBy(c.call), kTavErrBadArguments) << c.name;
}

// --- Sort keys -------------------------------------------------------------------

TEST_F(Collation, TransformWithoutCollationCopiesTheTextAndItsTerminator) {
  // The fourth element lies past the capacity of 3 passed below and must keep its marker value.
  uint16_t out[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
  EXPECT_EQ(TavCollTransform(nullptr, u"ab", out, 3), 1);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[1], 'b');
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 0xBEEF);
  // The length includes the terminator with no collation too, so a buffer sized by it fits
  // exactly.
  EXPECT_EQ(TavCollTransformLength(nullptr, u"ab"), 3);
}

TEST_F(Collation, TransformHonoursItsCapacity) {
  Built b(2);
  b.Map(u"\u00DF", {'s' * 2, 's' * 2}).Map(u"-", {});
  CTavCollation* coll = b.Finish();
  struct Case {
    const char* name;
    const CTavCollation* coll;
    const char16_t* text;
    // Units required including the terminator. For a and sharp s these are one weight, two weights
    // and the 0, so 4 for a text of two units.
    int32_t needed;
  } cases[] = {
      {"plain copy", nullptr, u"abc", 4},
      {"empty text", coll, u"", 1},
      {"ignored only", coll, u"--", 1},
      {"expansion needs more units than its source", coll, u"a\u00DF", 4},
      {"page weights", coll, u"xyz", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(TavCollTransformLength(c.coll, c.text), c.needed);
    std::vector<uint16_t> out(size_t(c.needed) + 1, 0xBEEF);
    // Exact fit.
    EXPECT_EQ(TavCollTransform(c.coll, c.text, out.data(), c.needed), 1);
    EXPECT_EQ(out[size_t(c.needed) - 1], 0);
    EXPECT_EQ(out[size_t(c.needed)], 0xBEEF);
    // One short: nothing written past the capacity, no partial key.
    if (c.needed > 1) {
      // The buffer has as many elements as the key needs, but the call is told one fewer. The last
      // element therefore lies outside the stated capacity and has to keep its marker.
      std::vector<uint16_t> small(size_t(c.needed), 0xBEEF);
      EXPECT_EQ(RaisedBy([&] { TavCollTransform(c.coll, c.text, small.data(), c.needed - 1); }),
                kTavErrBadArguments);
      // After an overflow the output starts with 0, so a caller that goes on sees an empty key and
      // not the beginning of a longer one.
      EXPECT_EQ(small[0], 0);
      EXPECT_EQ(small[size_t(c.needed) - 1], 0xBEEF);
    }
  }
  EXPECT_EQ(Key(coll, u"a\u00DF"), (std::vector<uint16_t>{'a' * 2, 's' * 2, 's' * 2}));
}

// --- Generated collations ------------------------------------------------------------

TEST_F(Collation, LatinCiIgnoresCaseOnEveryLatinPage) {
  const CTavCollation* coll = Load("latin_ci");
  ASSERT_NE(coll, nullptr);
  EXPECT_EQ(TavGetCollation("LATIN_CI"), coll);
  struct Case {
    const char* name;
    const char16_t* a;
    const char16_t* b;
  } equal[] = {
      {"ASCII", u"Hello World", u"HELLO world"},
      {"Latin-1", u"\u00C0\u00C9\u00DE", u"\u00E0\u00E9\u00FE"},
      {"Latin Extended-A", u"\u0100\u0141\u017D", u"\u0101\u0142\u017E"},
      {"Latin Extended-B", u"\u01CD\u0232", u"\u01CE\u0233"},
      {"Latin Extended Additional", u"\u1EA0\u1EF8", u"\u1EA1\u1EF9"},
      {"capital sharp s", u"\u1E9E", u"\u00DF"},
      {"trailing spaces", u"abc", u"ABC   "},
  };
  for (const Case& c : equal) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TavCollCompare(coll, c.a, c.b), 0);
    // As many weights as units: for these texts the collation neither expands nor joins anything,
    // and the difference in case is settled by the weights alone.
    EXPECT_EQ(Key(coll, c.a).size(), std::u16string(c.a).size());
  }
  EXPECT_LT(TavCollCompare(coll, u"apple", u"BANANA"), 0);
  EXPECT_NE(TavCollCompare(coll, u"\u00E9", u"e"), 0);  // accents still count
  EXPECT_EQ(TavCollSpaceWeight(coll), 32);
}

TEST_F(Collation, LatinAiFoldsAccentsAndExpandsLigatures) {
  const CTavCollation* coll = Load("latin_ai");
  ASSERT_NE(coll, nullptr);
  // A page can give a unit one weight, so replacing a ligature by two weights, or by none for the
  // soft hyphen, takes mappings.
  EXPECT_GT(coll->mMapCount, 0);
  struct Case {
    const char* name;
    const char16_t* a;
    const char16_t* b;
  } equal[] = {
      {"accents and case", u"\u00C4rger \u00E9t\u00E9", u"arger ETE"},
      {"Latin Extended Additional", u"\u1EA0\u1EC7", u"ae"},
      {"sharp s as ss", u"Stra\u00DFe", u"STRASSE"},
      {"capital sharp s", u"\u1E9E", u"ss"},
      {"ae ligature", u"\u00C6sop", u"aesop"},
      {"oe ligature", u"\u0152uvre", u"OEUVRE"},
      {"soft hyphen ignored", u"co\u00ADop", u"coop"},
  };
  for (const Case& c : equal) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TavCollCompare(coll, c.a, c.b), 0);
    // Unlike in the case-only table above, no row depends on padding. Both sides produce the same
    // weights, so the unpadded comparison and the keys must agree as well.
    EXPECT_EQ(TavCollCompareNoPad(coll, c.a, c.b), 0);
    EXPECT_EQ(Key(coll, c.a), Key(coll, c.b));
  }
  // Two weights for the sharp s and the terminator.
  EXPECT_EQ(TavCollTransformLength(coll, u"\u00DF"), 3);
  // The texts part at the sixth weight, where the second s of the expansion meets z. Taken as a
  // single s, the sharp s would have been followed by e at that place.
  EXPECT_LT(TavCollCompare(coll, u"Stra\u00DFe", u"Strasz"), 0);
}

TEST_F(Collation, LatinTradSortsChAndLlAsLetters) {
  const CTavCollation* coll = Load("latin_trad");
  ASSERT_NE(coll, nullptr);
  // In ascending order, with neighbours compared pair by pair. "cz" before "ch" and "luz" before
  // "ll" show that the two pairs of letters rank after the words beginning with their plain first
  // letter.
  const char16_t* ascending[] = {u"c", u"cz", u"ch", u"CHA", u"d", u"l", u"luz", u"ll", u"llama", u"m"};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    SCOPED_TRACE(testing::Message() << "index " << i);
    EXPECT_LT(TavCollCompare(coll, ascending[i], ascending[i + 1]), 0);
    // Vectors compare weight by weight and a shorter prefix comes first, so this checks that
    // sorting by keys gives the same order as comparing the texts.
    EXPECT_LT(Key(coll, ascending[i]), Key(coll, ascending[i + 1]));
  }
  EXPECT_EQ(TavCollCompare(coll, u"Chile", u"CHILE"), 0);
  EXPECT_EQ(TavCollCompare(coll, u"Llave", u"llave"), 0);
  EXPECT_EQ(Key(coll, u"ch").size(), 1u);
}

TEST_F(Collation, FoxMachineCp437WeighsEachUnitAsItsCode) {
  const CTavCollation* coll = Load("FOX_MACHINE_cp437");
  ASSERT_NE(coll, nullptr);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cp437 = ucnv_open("ibm-437", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  // One mark for each possible unit. The marks confirm further down that the units chosen as
  // outside the set were not met while decoding the codes.
  std::vector<uint16_t> representable(0x10000, 0);
  for (int code = 0x20; code <= 0xFF; ++code) {
    if (code == 0x7F) continue;  // control characters are left to the sets' own tables
    const char byte = char(code);
    UChar unit[4];
    // ICU functions do nothing when the status passed in already holds an error, so it is reset
    // before each conversion.
    status = U_ZERO_ERROR;
    ASSERT_EQ(ucnv_toUChars(cp437, unit, 4, &byte, 1, &status), 1);
    // The tables differ in one code: ICU decodes E6 as Greek mu, the set
    // (from glibc) as the micro sign.
    if (code == 0xE6) unit[0] = 0x00B5;
    const char16_t text[2] = {char16_t(unit[0]), 0};
    // The key is the code itself, not the Unicode value: e acute is U+00E9 but weighs 82
    // hexadecimal, its place in this set.
    EXPECT_EQ(Key(coll, text), (std::vector<uint16_t>{uint16_t(code)})) << "code " << code;
    representable[unit[0]] = 1;
  }
  ucnv_close(cp437);
  // The order is the order of the codes: 'z' (7A) before e acute (82).
  EXPECT_LT(TavCollCompare(coll, u"z", u"\u00E9"), 0);
  // Case counts here, and the lower-case letters come later: 'a' is 61 hexadecimal and 'Z' is 5A.
  EXPECT_GT(TavCollCompare(coll, u"a", u"Z"), 0);
  // Units cp437 cannot represent weigh above every code, each differently.
  const char16_t outside[] = {u'\u0100', u'\u20AC', u'\u4E00', u'\uFFFF'};
  std::vector<uint16_t> seen;
  for (char16_t u : outside) {
    ASSERT_FALSE(representable[u]);
    const char16_t text[2] = {u, 0};
    const std::vector<uint16_t> key = Key(coll, text);
    ASSERT_EQ(key.size(), 1u);
    // The largest code is FF, so a weight above it puts the unit after everything the set can
    // represent. The list of weights already seen then shows that the four units do not share one
    // common weight.
    EXPECT_GT(key[0], 0xFF);
    for (uint16_t w : seen) EXPECT_NE(w, key[0]);
    seen.push_back(key[0]);
  }
}

TEST_F(Collation, FoxNocaseCp1252IgnoresCaseInTheSetsOrder) {
  const CTavCollation* coll = Load("FOX_NOCASE_cp1252");
  ASSERT_NE(coll, nullptr);
  EXPECT_EQ(TavCollCompare(coll, u"abc", u"ABC"), 0);
  EXPECT_EQ(TavCollCompare(coll, u"\u00E4\u00F6\u00FC", u"\u00C4\u00D6\u00DC"), 0);
  EXPECT_EQ(TavCollCompare(coll, u"\u00FF", u"\u0178"), 0);  // y diaeresis and its capital (9F)
  EXPECT_EQ(Key(coll, u"a"), (std::vector<uint16_t>{'A'}));
  // The weight is the code of the capital: e acute has the code E9 in this set and its capital has
  // C9.
  EXPECT_EQ(Key(coll, u"\u00E9"), (std::vector<uint16_t>{0xC9}));
  EXPECT_LT(TavCollCompare(coll, u"abc", u"ABD"), 0);
}

TEST_F(Collation, SetActiveCollationAndUnload) {
  ASSERT_NE(TavSetActiveCollation("latin_ci"), nullptr);
  EXPECT_STREQ(TavActiveCollationName(), "latin_ci");
  EXPECT_STREQ(TavCollationName(nullptr), "latin_ci");
  // A null name follows the change of the active collation, so both calls return the same record.
  EXPECT_EQ(TavGetCollation(nullptr), TavGetCollation("latin_ci"));
  EXPECT_EQ(TavUnloadCollations(), 1);
  // The active collation was one of those unloaded, and the built-in one takes its place.
  EXPECT_STREQ(TavActiveCollationName(), "unicode");
}

TEST_F(Collation, ConcurrentFirstUsesLoadEachCollationOnce) {
  // Starts with nothing loaded, so that the threads compete for the first load and do not merely
  // find finished records.
  TavUnloadCollations();
  const char* names[] = {"latin_ci", "latin_ai", "latin_trad", "FOX_NOCASE_cp437"};
  constexpr int kThreads = 8;
  std::vector<std::vector<const CTavCollation*>> found(kThreads);
  // The threads count themselves in and spin until all eight have arrived, which makes their first
  // lookups overlap as far as possible.
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      for (int round = 0; round < 4; ++round)
        for (size_t i = 0; i < std::size(names); ++i) {
          // Each thread starts at a different place in the list: thread 5 begins with index 1,
          // "latin_ai". Different names are thus requested at the same moment, and each name is
          // requested first by two threads.
          const char* name = names[(i + size_t(t)) % std::size(names)];
          const CTavCollation* coll = TavGetCollation(name);
          if (coll) {
            EXPECT_EQ(TavCollCompare(coll, u"a", u"a"), 0);
          }
          // Only the first round is recorded, as that is where loading happens. A thread appends
          // to its own vector, so no lock is needed.
          if (round == 0) found[size_t(t)].push_back(coll);
        }
      // Releases the block belonging to this thread, which has to be done by the thread itself
      // before it ends.
      TavFreeThreadBlock();
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    for (size_t i = 0; i < std::size(names); ++i) {
      // Repeats the rotation used by the threads, so that position i of thread t is checked
      // against the name it asked for.
      const char* name = names[(i + size_t(t)) % std::size(names)];
      ASSERT_NE(found[size_t(t)][i], nullptr) << name;
      // If two threads had each loaded a copy, at least one of them would hold a pointer different
      // from the one found now.
      EXPECT_EQ(found[size_t(t)][i], TavGetCollation(name)) << name;
    }
}

// --- The loader's failures -----------------------------------------------------------

namespace {

// Stores words with the low byte first, as array records hold them: 0x00FF becomes FF 00.
std::vector<uint8_t> Words16(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> bytes;
  for (uint16_t w : words) {
    bytes.push_back(uint8_t(w));
    bytes.push_back(uint8_t(w >> 8));
  }
  return bytes;
}

// A definition file under construction: records 1 and 2, the count, then
// whatever the test adds in order.
struct Definition {
  xmx::Writer w;
  // Number of the next record. The constructor uses 1 to 3, so pages, end marks and the pool are
  // numbered from 4 in the order in which the test adds them.
  int32_t next = 4;
  // The count is the number of mappings the pool is expected to hold. It is passed unchecked, so a
  // test can write 200 where 127 is the limit.
  explicit Definition(uint8_t count) {
    w.AddText(1, 1, "test", nullptr);
    w.AddText(1, 2, "test collation", nullptr);
    w.Add(1, 3, kTavXmxTypePlainBytes, {count}, false, nullptr);
  }
  Definition& Array(const std::vector<uint16_t>& words) { return Raw(kTavXmxTypeArray16, Words16(words)); }
  Definition& Raw(uint8_t type, const std::vector<uint8_t>& bytes) {
    // Nothing is checked here, neither type nor length nor order, which is what lets the tests
    // build damaged files from the same calls as good ones.
    w.Add(1, next++, type, bytes, false, nullptr);
    return *this;
  }
  // Page `high` weighing each unit as itself plus `shift`.
  Definition& Page(uint16_t high, uint16_t shift = 0) {
    // A page record has 257 words, the high byte of its units followed by 256 weights. Page(0, 2)
    // begins with 0 and gives 'x' the weight 122.
    std::vector<uint16_t> page{high};
    for (uint32_t l = 0; l < 256; ++l) page.push_back(uint16_t(high * 256 + l + shift));
    return Array(page);
  }
  // One word with the value 0x00FF ends a section. A file with mappings has two such marks, one
  // after the pages and one after the pool.
  Definition& End() { return Array({0x00FF}); }
  // Builds the bytes of the file. A failure of the writer itself is reported here and so is not
  // mistaken for a refusal by the loader.
  std::vector<uint8_t> Image() const {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(w.Build(&image, &error)) << error;
    return image;
  }
};

// A temporary directory with its own TAV.INI, found through TAV while it
// lives (the configured search path, which would be searched first, is
// cleared meanwhile and restored after).
class IniDir {
 public:
  IniDir() {
    // The process number keeps test processes that run side by side apart, and the counter
    // separates several directories within one process.
    static std::atomic<int> serial{0};
    mDir = std::filesystem::temp_directory_path() /
           ("tav-coll-" + std::to_string(getpid()) + "-" + std::to_string(serial.fetch_add(1)));
    std::filesystem::create_directories(mDir);
    // Copied before the path is cleared in the next step, so the destructor can put it back.
    mSavedPath = TavSearchPath();
    TavSetSearchPath("");
    mEnv = std::make_unique<ScopedEnv>("TAV", mDir.c_str());
  }
  ~IniDir() {
    mEnv.reset();
    TavSetSearchPath(mSavedPath.c_str());
    // The overload with an error code does not throw, which matters in a destructor; a directory
    // that cannot be removed is simply left behind.
    std::error_code ignored;
    std::filesystem::remove_all(mDir, ignored);
  }
  // Returns the full path for use as a value in the INI text. The stream is closed on return, so
  // the file is complete before a loader opens it.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (mDir / name).string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  // Puts the given lines into the [Collations] section, one name=path pair per line. It comes
  // after the Write calls, whose paths it needs.
  void WriteIni(const std::string& collations) {
    const std::string text = "[TAV]\nDebug=No\n\n[Collations]\n" + collations;
    Write("TAV.INI", std::vector<uint8_t>(text.begin(), text.end()));
  }

 private:
  std::filesystem::path mDir;
  std::string mSavedPath;
  std::unique_ptr<ScopedEnv> mEnv;
};

}  // namespace

TEST_F(Collation, LoaderFailuresRaiseTheirConditionWithTheirMessage) {
  IniDir dir;
  struct Case {
    // Serves as trace label, file name and INI key at once, so a row needs no further setup.
    const char* name;  // also the collation's name
    std::vector<uint8_t> file;
  };
  // A source of 1001 units, one above the limit, with a proper terminator and a proper target. The
  // length is thus the sole reason for refusing the file.
  std::vector<uint16_t> longSource(1001, u'a');
  longSource.push_back(0);
  longSource.push_back('a');
  longSource.push_back(0);
  const std::vector<Case> invalid = {
      {"not_a_message_file", {'n', 'o', 't', ' ', 'x', 'm', 'x'}},
      {"no_count_record", [] {
         xmx::Writer w;
         w.AddText(1, 1, "test", nullptr);
         std::vector<uint8_t> image;
         w.Build(&image, nullptr);
         return image;
       }()},
      {"count_above_127", Definition(200).End().Image()},
      {"no_end_mark", Definition(0).Page(0).Image()},
      {"end_mark_low_byte_wrong", Definition(0).Page(0).Array({0x00FE}).Image()},
      {"end_mark_too_long", Definition(0).Page(0).Array({0x00FF, 0x00FF}).Image()},
      {"page_high_byte_above_255", Definition(0).Page(0x100).End().Image()},
      {"page_of_257_bytes_is_no_page", Definition(0).Raw(kTavXmxTypePlainBytes, std::vector<uint8_t>(257, 1)).End().Image()},
      {"count_without_pool", Definition(1).Page(0).End().End().Image()},
      {"pool_with_fewer_pairs", Definition(2).End().Array({'a', 0, 'b', 0}).End().Image()},
      {"pool_with_more_pairs", Definition(1).End().Array({'a', 0, 'b', 0, 'c', 0, 'd', 0}).End().Image()},
      {"unterminated_target", Definition(1).End().Array({'a', 0, 'b'}).End().Image()},
      {"unterminated_source", Definition(1).End().Array({'a', 'b'}).End().Image()},
      {"empty_source", Definition(1).End().Array({0, 'b', 0}).End().Image()},
      {"source_above_1000_units", Definition(1).End().Array(longSource).End().Image()},
      {"pool_without_end_mark", Definition(1).End().Array({'a', 0, 'b', 0}).Image()},
      {"pool_not_an_array", Definition(1).End().Raw(kTavXmxTypePlainBytes, {'a', 0, 'b', 0}).End().Image()},
  };
  std::string ini = "missing_file=" + (std::filesystem::temp_directory_path() / "tav-coll-none.xmx").string() +
                    "\nempty_value=\n" + std::string(31, 'x') + "=x.xmx\n";
  // Writes the damaged files while the INI text is put together, since each line needs the path
  // that Write returns.
  for (const Case& c : invalid) ini += std::string(c.name) + "=" + dir.Write(std::string(c.name) + ".xmx", c.file) + "\n";
  dir.WriteIni(ini);

  auto check = [&](const char* name, TavConditionCode code, const std::u16string& message) {
    SCOPED_TRACE(name);
    // A new area for each check, so a message posted by an earlier one cannot satisfy this one.
    CurrentArea current;
    EXPECT_EQ(RaisedBy([&] { TavGetCollation(name); }), code);
    EXPECT_EQ(current.MessageOf(code), message);
    EXPECT_EQ(TavGetCollation(name), nullptr);  // nothing was kept; no TRY level: the raise returns
  };
  check("nosuch", kTavErrCollationName, u"collation name nosuch not defined in TAV.INI file");
  const std::string tooLong(32, 'x');  // its first 31 characters are a key: refused, not cut
  check(tooLong.c_str(), kTavErrCollationName,
        std::u16string(u"collation name ") + CTavUcStr(tooLong.c_str()).Text() + u" not defined in TAV.INI file");
  // The path in the message is empty, which leaves two spaces in a row.
  check("empty_value", kTavErrCollationFile, u"collation definition file  not found");
  check("missing_file", kTavErrCollationFile,
        std::u16string(u"collation definition file ") +
            CTavUcStr((std::filesystem::temp_directory_path() / "tav-coll-none.xmx").c_str()).Text() + u" not found");
  for (const Case& c : invalid) {
    CTavUcStr file;
    CTavIniFile tavIni;
    // The expected message is built from the path as the INI reader returns it, so that it matches
    // what the loader was given.
    ASSERT_EQ(tavIni.GetValue("Collations", c.name, &file), 1);
    check(c.name, kTavErrCollationFormat,
          std::u16string(u"invalid format of the collation definition file ") + file.Text());
  }
}

TEST_F(Collation, LoaderReadsPagesMappingsAndTheLongestSource) {
  // The last check looks at how the loaded records are linked, which requires that no other
  // collation is loaded at this point.
  TavUnloadCollations();
  IniDir dir;
  // The pool holds two pairs: 1000 times a with the weight 7, and b with an empty target. Together
  // with the long source refused above this fixes the limit from both sides.
  std::vector<uint16_t> pool(1000, u'a');  // a source of exactly 1000 units is allowed
  pool.push_back(0);
  pool.push_back(7);
  pool.push_back(0);
  pool.insert(pool.end(), {'b', 0, 0});  // b is ignored
  // Page 0 is written twice with different shifts to see which one holds. After the pages come the
  // first end mark, the pool with its two pairs and the second end mark.
  const std::string good = dir.Write("good.xmx", Definition(2).Page(0, 1).Page(0, 2).Page(0x4E).End().Array(pool).End().Image());
  const std::string plain = dir.Write("plain.xmx", Definition(0).End().Image());
  dir.WriteIni("good=" + good + "\nplain=" + plain + "\n");

  CTavCollation* coll = nullptr;
  ASSERT_EQ(RaisedBy([&] { coll = TavGetCollation("Good"); }), 0u);
  ASSERT_NE(coll, nullptr);
  // The record keeps the spelling of the request that loaded it, not the INI key "good", and other
  // spellings find this record afterwards.
  EXPECT_STREQ(TavCollationName(coll), "Good");
  EXPECT_EQ(TavGetCollation("GOOD"), coll);
  EXPECT_EQ(coll->mMapCount, 2);
  ASSERT_NE(coll->mPages[0], nullptr);
  EXPECT_EQ(coll->mPages[0][size_t('x')], 'x' + 2);  // the later page replaced the earlier
  EXPECT_EQ(TavCollSpaceWeight(coll), ' ' + 2);
  ASSERT_NE(coll->mPages[0x4E], nullptr);
  EXPECT_EQ(coll->mPages[1], nullptr);
  // x weighs 120 + 2 from the later page, b disappears, and U+0100 keeps its own code because page
  // 1 is missing.
  EXPECT_EQ(Key(coll, u"xbx\u0100"), (std::vector<uint16_t>{'x' + 2, 'x' + 2, 0x100}));
  const std::u16string thousand(1000, u'a');
  // Of the 1001 units the first 1000 match the long source and give 7; the one left over takes its
  // page weight 97 + 2.
  EXPECT_EQ(Key(coll, thousand + u"a"), (std::vector<uint16_t>{7, 'a' + 2}));

  // The smallest valid file: a count of 0 and one end mark, without pages or a pool. Its units
  // weigh as their own codes, hence the space weight of 32.
  CTavCollation* plainColl = TavGetCollation("plain");
  ASSERT_NE(plainColl, nullptr);
  EXPECT_EQ(plainColl->mMapCount, 0);
  EXPECT_EQ(TavCollSpaceWeight(plainColl), 32);
  // Each later load goes second, after the first loaded.
  EXPECT_EQ(coll->mNext, plainColl);
}
