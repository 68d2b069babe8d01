// Tests of the host's own services: memory families with their counts and
// bad-free reports, the formatter, result-buffer chains, names and
// patterns, host text and status texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/core.h"
#include "host/include/qdhost.h"

namespace {

// Dereferences the table with no null check, so the tests here need QdHostTable() to give one.
const QdHostFuncs& H() { return *QdHostTable(); }

// The counts belong to the whole process and may not start at zero, so each expectation is
// relative to a count taken before the first allocation. The two table blocks, plain and zeroed,
// count alike: t0 + 2.
TEST(HostMemory, CountsLiveBlocksPerFamily) {
  long t0 = QdLiveCount(QdFamily::kTable), x0 = QdLiveCount(QdFamily::kText), o0 = QdLiveCount(QdFamily::kObject);
  void* a = H().tableAlloc(10);
  char* b = H().textAlloc(5);
  void* c = H().objectAlloc(7);
  // Takes a count and an element size: 4 elements of 8 bytes, hence the 32 bytes read back below.
  void* z = H().tableAllocZeroed(4, 8);
  // Fatal on failure, because the loop below reads through z.
  ASSERT_TRUE(a && b && c && z);
  EXPECT_EQ(QdLiveCount(QdFamily::kTable), t0 + 2);
  EXPECT_EQ(QdLiveCount(QdFamily::kText), x0 + 1);
  EXPECT_EQ(QdLiveCount(QdFamily::kObject), o0 + 1);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(static_cast<char*>(z)[i], 0);
  H().tableFree(a);
  H().tableFree(z);
  H().textFree(b);
  H().objectFree(c);
  EXPECT_EQ(QdLiveCount(QdFamily::kTable), t0);
  EXPECT_EQ(QdLiveCount(QdFamily::kText), x0);
  EXPECT_EQ(QdLiveCount(QdFamily::kObject), o0);
}

TEST(HostMemory, WrongFamilyAndDoubleFreesAreReportedAndChangeNothing) {
  // Taking the transcript also empties it, so what is found later was written after this line.
  QdTakeTranscript();
  long bad0 = QdBadFreeCount();
  char* text = H().textAlloc(8);
  // Taken after the allocation, so x0 includes the block under test; that is why the count ends at
  // x0 - 1 and not at x0.
  long x0 = QdLiveCount(QdFamily::kText);
  H().tableFree(text);  // wrong family: reported, the block stays live
  EXPECT_EQ(QdLiveCount(QdFamily::kText), x0);
  EXPECT_NE(QdTakeTranscript().find("free of a block of the text family in the table family"), std::string::npos);
  H().textFree(text);
  H().textFree(text);  // double
  EXPECT_NE(QdTakeTranscript().find("double free"), std::string::npos);
  // One report for the wrong family and one for the second free; the valid free between them adds
  // nothing.
  EXPECT_EQ(QdBadFreeCount(), bad0 + 2);
  EXPECT_EQ(QdLiveCount(QdFamily::kText), x0 - 1);
}

TEST(HostMemory, FailAllocationFailsTheNthOfItsFamilyOnly) {
  for (QdFamily f : {QdFamily::kTable, QdFamily::kText, QdFamily::kObject}) {
    // Arms a countdown for one family: with 2, the next allocation of f succeeds, the one after it
    // fails, and later ones succeed again. The failure happens once and needs no disarming.
    QdFailAllocation(f, 2);
    // Made first and from another family. If the countdown were shared, this block would use up
    // one step and `first` would be the one to fail.
    void* other = QdAlloc(f == QdFamily::kText ? QdFamily::kTable : QdFamily::kText, 4, false);
    void* first = QdAlloc(f, 4, false);
    void* second = QdAlloc(f, 4, false);
    void* third = QdAlloc(f, 4, false);
    EXPECT_NE(other, nullptr);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr) << QdFamilyName(f);
    EXPECT_NE(third, nullptr);
    // Frees with the family the block was allocated from, chosen by the same expression. `second`
    // is null and has nothing to free.
    QdFree(f == QdFamily::kText ? QdFamily::kTable : QdFamily::kText, other);
    QdFree(f, first);
    QdFree(f, third);
  }
}

TEST(HostMemory, AFailedTableReallocationLeavesTheBlockAsItWas) {
  auto* p = static_cast<char*>(H().tableAlloc(4));
  // Four bytes: the three letters and the terminating zero, which EXPECT_STREQ needs to find its
  // end.
  std::memcpy(p, "abc", 4);
  // Armed after the first allocation, so the reallocation is the next one counted; a reallocation
  // uses up the countdown as an allocation does.
  QdFailAllocation(QdFamily::kTable, 1);
  long t0 = QdLiveCount(QdFamily::kTable);
  EXPECT_EQ(H().tableRealloc(p, 1000), nullptr);
  EXPECT_STREQ(p, "abc");
  EXPECT_EQ(QdLiveCount(QdFamily::kTable), t0);
  // The armed failure is spent, so the same call now succeeds. From here q is the block to use, as
  // p may have been given up.
  auto* q = static_cast<char*>(H().tableRealloc(p, 1000));
  ASSERT_NE(q, nullptr);
  EXPECT_STREQ(q, "abc");
  H().tableFree(q);
  // t0 was read while the block was live, so freeing it ends one below.
  EXPECT_EQ(QdLiveCount(QdFamily::kTable), t0 - 1);
}

// Blocks of every size around the small-block classes, of each family,
// made and freed out of order: each keeps its bytes while the others come
// and go, the counts follow, and a wrong-family, double, interior or
// moved-away free of any of them is reported and changes nothing.
TEST(HostMemory, ManySizesKeepTheirBytesAndBadFreesOfEachAreReported) {
  const size_t sizes[] = {0, 1, 15, 16, 17, 48, 63, 64, 65, 100, 127, 128, 129, 255, 4000, 70000};
  const QdFamily families[] = {QdFamily::kTable, QdFamily::kText, QdFamily::kObject};
  // What is needed to check and free a block later: the family it must be returned to, its
  // requested size and its address.
  struct Made {
    QdFamily family;
    size_t size;
    unsigned char* p;
  };
  std::vector<Made> made;
  long base[3];
  for (int f = 0; f < 3; ++f) base[f] = QdLiveCount(families[f]);
  // Enough of each to fill several slabs of the small sizes.
  for (int round = 0; round < 600; ++round)
    for (size_t size : sizes) {
      // Shifts the family with the round, so each size is drawn from all three. Size 16 starts
      // with 16 % 3 = 1, the text family, then goes to object, then to table.
      const QdFamily f = families[(round + size) % 3];
      // Even rounds ask for zeroed memory and check it before the pattern goes in; odd rounds make
      // no claim about the first content.
      auto* p = static_cast<unsigned char*>(QdAlloc(f, size, round % 2 == 0));
      ASSERT_NE(p, nullptr);
      if (round % 2 == 0) {
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << size;
      }
      // The pattern is the low byte of the index the block is about to get, so check() can work it
      // out again from the index alone. Block 300 is filled with 300 & 0xFF = 44.
      std::memset(p, static_cast<int>(made.size() & 0xFF), size);
      made.push_back({f, size, p});
    }
  // Two live blocks at one address would collapse in the set. This covers size 0 too: each empty
  // block needs an address of its own.
  std::set<unsigned char*> distinct;
  for (const Made& b : made) distinct.insert(b.p);
  EXPECT_EQ(distinct.size(), made.size());
  // Each family must have grown by exactly the number of blocks recorded for it.
  for (int f = 0; f < 3; ++f)
    EXPECT_EQ(QdLiveCount(families[f]), base[f] + static_cast<long>(std::count_if(made.begin(), made.end(), [&](const Made& b) {
                                                   return b.family == families[f];
                                                 })));
  // Every third block goes first, then the rest from the end.
  auto check = [&](size_t at) {
    // An ASSERT inside a lambda leaves the lambda and not the test, so after a mismatch the loops
    // below carry on with the next block.
    for (size_t i = 0; i < made[at].size; ++i) ASSERT_EQ(made[at].p[i], at & 0xFF) << made[at].size;
  };
  std::vector<unsigned char*> gone;
  // Takes indices 0, 3, 6 and so on, so gone[k] is the former address of made[3 * k]; the bad
  // frees below rely on that relation.
  for (size_t at = 0; at < made.size(); at += 3) {
    check(at);
    QdFree(made[at].family, made[at].p);
    gone.push_back(made[at].p);
    // Null marks the block as freed, and the last loop skips it.
    made[at].p = nullptr;
  }
  QdTakeTranscript();
  const long bad0 = QdBadFreeCount();
  long expectedBad = 0;
  // Visits the 16 indices 1, 4, ... 46, all live because the first sweep took multiples of three.
  // A step of 3 through 16 sizes meets each size once.
  for (size_t at = 1; at < made.size() && at < 1 + 3 * 16; at += 3) {
    const Made& b = made[at];
    const long live = QdLiveCount(b.family);
    // Any family but the block's own will do: text blocks are offered to the table family, the
    // others to text.
    QdFree(b.family == QdFamily::kText ? QdFamily::kTable : QdFamily::kText, b.p);  // wrong family
    QdFree(b.family, b.p + 1);                                                      // not a block's start
    // At index 4 this is gone[1], the address of made[3]. No block is allocated between the first
    // sweep and here, so the address cannot have become live again.
    QdFree(b.family, gone[at / 3]);                                                  // freed already
    // Three refused frees a block, 48 after the whole loop.
    expectedBad += 3;
    EXPECT_EQ(QdLiveCount(b.family), live);
    // The pattern must still be whole, so a refused free may not write into the block either.
    check(at);
  }
  EXPECT_EQ(QdBadFreeCount(), bad0 + expectedBad);
  const std::string said = QdTakeTranscript();
  EXPECT_NE(said.find("free of a block of the"), std::string::npos);
  EXPECT_NE(said.find("double free or free of no live block"), std::string::npos);
  // Tests before it decrements, so the body runs from the last index down to 0 and the unsigned
  // counter does not wrap inside it.
  for (size_t at = made.size(); at-- > 0;) {
    if (!made[at].p) continue;
    check(at);
    QdFree(made[at].family, made[at].p);
  }
  for (int f = 0; f < 3; ++f) EXPECT_EQ(QdLiveCount(families[f]), base[f]);
  // Unchanged since the bad frees: no valid free in the last loop was taken for a bad one.
  EXPECT_EQ(QdBadFreeCount(), bad0 + expectedBad);
}

// A block reallocated across the small sizes and back keeps its bytes; the
// address it had is no live block afterwards.
TEST(HostMemory, ReallocationAcrossSizesKeepsTheBytesAndLeavesNoOldBlock) {
  const long t0 = QdLiveCount(QdFamily::kTable);
  auto* p = static_cast<unsigned char*>(QdAlloc(QdFamily::kTable, 10, false));
  ASSERT_NE(p, nullptr);
  // Writes 1 to 10, so byte i holds i + 1 and an unset zero byte would show as an error.
  for (int i = 0; i < 10; ++i) p[i] = static_cast<unsigned char>(i + 1);
  // How many leading bytes currently hold the pattern; it never exceeds 10.
  size_t kept = 10;
  // Moves up and down between small and large. At size 8 only 8 bytes survive, so kept drops to 8;
  // at 300 those 8 are checked, bytes 8 and 9 are written again, and kept returns to 10.
  for (size_t size : {size_t{40}, size_t{5000}, size_t{120}, size_t{8}, size_t{300}, size_t{64}}) {
    unsigned char* old = p;
    p = static_cast<unsigned char*>(QdRealloc(QdFamily::kTable, p, size));
    ASSERT_NE(p, nullptr) << size;
    kept = kept < size ? kept : size;
    for (size_t i = 0; i < kept; ++i) ASSERT_EQ(p[i], i + 1) << size;
    // Bytes gained by growing have no promised content, so the missing part of the pattern is
    // written before the next step relies on it.
    for (size_t i = kept; i < size && i < 10; ++i) p[i] = static_cast<unsigned char>(i + 1);
    kept = size < 10 ? size : 10;
    EXPECT_EQ(QdLiveCount(QdFamily::kTable), t0 + 1);
    // A reallocation may stay in place. Then old is the live block and freeing it would be valid,
    // so the stale-address check applies only after a move.
    if (old != p) {
      const long bad0 = QdBadFreeCount();
      QdTakeTranscript();
      QdFree(QdFamily::kTable, old);
      EXPECT_EQ(QdBadFreeCount(), bad0 + 1) << size;
      EXPECT_EQ(QdLiveCount(QdFamily::kTable), t0 + 1);
    }
  }
  const long bad0 = QdBadFreeCount();
  EXPECT_EQ(QdRealloc(QdFamily::kText, p, 20), nullptr);  // of another family: reported, left alone
  EXPECT_EQ(QdBadFreeCount(), bad0 + 1);
  // Read after the refused reallocation to show that the block is still usable; the free that
  // follows is then a valid one.
  EXPECT_EQ(p[0], 1);
  QdFree(QdFamily::kTable, p);
  EXPECT_EQ(QdLiveCount(QdFamily::kTable), t0);
  // Drops the reports provoked above, so they do not stand in the transcript for whatever runs
  // next.
  QdTakeTranscript();
}

// A name that is a prefix of the other differs, two empty names are equal, and an underscore is
// not a hyphen: folding touches letters alone.
TEST(HostNames, SameNameIgnoresCaseOnly) {
  struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {{"RADIRURID2", "RADIRURID2", true}, {"radirurid2", "RADIRURID2", true}, {"RadiRurid2", "rADIrURID2", true},
               {"RADIRURID2", "RADIRURID3", false}, {"RADIRURID", "RADIRURID2", false}, {"", "", true},
               {"A_B", "a-b", false}};
  for (const auto& c : cases) EXPECT_EQ(QdSameName(c.a, c.b), c.same) << c.a << " " << c.b;
}

// Turns a plain argument list into the va_list that QdFormat takes. The result is a string of its
// own, so it stays valid after va_end. Arguments must match the format as with printf, since
// nothing here checks them.
std::string Fmt(const char* f, ...) {
  va_list a;
  va_start(a, f);
  std::string s = QdFormat(f, a);
  va_end(a);
  return s;
}

// The expected texts come from snprintf and are not written by hand, so rounding such as that of
// 2.005 to two places, which hangs on its binary value, follows the library in use. Each format
// and its arguments stand twice and must be changed together.
TEST(HostFormat, ConversionsWithFlagsWidthAndPrecisionMatchTheCLibrary) {
  struct {
    const char* format;
    std::string ours;
  } cases[] = {
      {"%d|%5d|%-5d|%05d|%+d|% d", Fmt("%d|%5d|%-5d|%05d|%+d|% d", -42, 42, 42, -42, 42, 42)},
      {"%i %u %x %X %#x %.3d %ld", Fmt("%i %u %x %X %#x %.3d %ld", 7, 4000000000u, 255, 255, 255, 5, -9000000000L)},
      {"%c|%3c|%s|%.2s|%-6s|%6s", Fmt("%c|%3c|%s|%.2s|%-6s|%6s", 'a', 'b', "text", "text", "ab", "ab")},
      {"%f %.2f %10.3f %-10.1f| %e %.3e %g %g %g", Fmt("%f %.2f %10.3f %-10.1f| %e %.3e %g %g %g", 3.14159, 2.005,
                                                          -1.5, 2.25, 12345.678, 0.000123, 0.0001, 1e20, 100.0)},
      {"%*d %.*f %%", Fmt("%*d %.*f %%", 6, 12, 2, 1.23456)},
  };
  // One buffer serves all references, so each comparison has to come before the next snprintf
  // overwrites it.
  char ref[512];
  // The fourth field shows that the sign counts towards a zero-padded width: -42 under %05d gives
  // -0042.
  std::snprintf(ref, sizeof ref, "%d|%5d|%-5d|%05d|%+d|% d", -42, 42, 42, -42, 42, 42);
  EXPECT_EQ(cases[0].ours, ref);
  // The last value lies beyond 32 bits, so this row needs a platform whose long has 64.
  std::snprintf(ref, sizeof ref, "%i %u %x %X %#x %.3d %ld", 7, 4000000000u, 255, 255, 255, 5, -9000000000L);
  EXPECT_EQ(cases[1].ours, ref);
  std::snprintf(ref, sizeof ref, "%c|%3c|%s|%.2s|%-6s|%6s", 'a', 'b', "text", "text", "ab", "ab");
  EXPECT_EQ(cases[2].ours, ref);
  std::snprintf(ref, sizeof ref, "%f %.2f %10.3f %-10.1f| %e %.3e %g %g %g", 3.14159, 2.005, -1.5, 2.25, 12345.678,
                0.000123, 0.0001, 1e20, 100.0);
  EXPECT_EQ(cases[3].ours, ref);
  // The stars take their numbers from the arguments: width 6 for 12 and precision 2 for 1.23456,
  // which gives "    12 1.23 %".
  std::snprintf(ref, sizeof ref, "%*d %.*f %%", 6, 12, 2, 1.23456);
  EXPECT_EQ(cases[4].ours, ref);
}

TEST(HostFormat, PercentNAndUnknownConversionsPrintAsTextAndReadNoArgument) {
  // Were %n or %q to take an argument, the following %d would print 1.
  EXPECT_EQ(Fmt("a%nb %q %*n %d", 1), "a%nb %q %*n 1");
  EXPECT_EQ(Fmt("%ls %lc %d", 3), "%ls %lc 3");
  // A format that stops inside a conversion prints the characters it has, without reading past the
  // terminator.
  EXPECT_EQ(Fmt("end %"), "end %");
  EXPECT_EQ(Fmt("end %5."), "end %5.");
  // The C library leaves a null string argument undefined; here it has a fixed text.
  EXPECT_EQ(Fmt("%s", static_cast<const char*>(nullptr)), "(null)");
}

TEST(HostFormat, RealsUseTheCLocaleWhateverTheProcessLocale) {
  // Gives null where this locale is not installed. The check still runs then, but under the locale
  // already in force.
  const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // German numbers have a decimal comma, so a formatter that followed the process locale would
  // print 1,50 here.
  EXPECT_EQ(Fmt("%.2f %g", 1.5, 2.25), "1.50 2.25");
  // The locale is process-wide; left changed, it would alter the snprintf references of other
  // tests.
  if (set) std::setlocale(LC_NUMERIC, "C");
}

TEST(HostFormat, NullFormatFailsAndPrintsNothing) {
  QdTakeTranscript();
  EXPECT_EQ(H().printFormatted(nullptr), kQdError);
  EXPECT_EQ(H().print(nullptr), kQdError);
  EXPECT_EQ(H().printFormatted("%s=%d\n", "n", 3), kQdNormal);
  // An exact comparison: it also proves that the two failed calls above wrote nothing.
  EXPECT_EQ(QdTakeTranscript(), "n=3\n");
}

// The arguments are a type code followed by its value, up to a closing 0. List marks and kQdRtT
// have no value, a binary has two, its length and its bytes, and points and names go by pointer.
TEST(HostChain, BuildChainCopiesEveryValueKindAndReleaseFreesItAll) {
  long t0 = QdLiveCount(QdFamily::kTable), x0 = QdLiveCount(QdFamily::kText);
  double pt[3] = {1, 2, 3};
  int32_t name[2] = {17, 0};
  char s[] = "abc";
  QdResBuf* c = H().buildChain(kQdRtListBegin, kQdRtReal, 1.5, kQdRtPoint, pt, kQdRtShort, 7, kQdRtLong, 70000,
                               kQdRtString, s, kQdRtEntityName, name, kQdXdBinary, 3, "\x01\x00\x02", kQdRtT,
                               kQdRtListEnd, 0);
  ASSERT_NE(c, nullptr);
  // Altering the source afterwards shows that the chain holds a copy; the check below still finds
  // "abc".
  s[0] = 'X';
  int16_t types[] = {kQdRtListBegin, kQdRtReal, kQdRtPoint, kQdRtShort, kQdRtLong, kQdRtString,
                     kQdRtEntityName, kQdXdBinary, kQdRtT, kQdRtListEnd};
  QdResBuf* e = c;
  for (int16_t t : types) {
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, t);
    e = e->next;
  }
  // The closing 0 makes no element, so the chain ends right after the list end.
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(c->next->v.real, 1.5);
  EXPECT_EQ(c->next->next->v.point[2], 3);
  EXPECT_EQ(c->next->next->next->v.sval, 7);
  EXPECT_EQ(c->next->next->next->next->v.lval, 70000);
  EXPECT_STREQ(c->next->next->next->next->next->v.str, "abc");
  EXPECT_EQ(c->next->next->next->next->next->next->v.name[0], 17);
  QdResBuf* bin = c->next->next->next->next->next->next->next;
  EXPECT_EQ(bin->v.bin.len, 3);
  // The bytes have a zero in the middle, so they are compared by length and not as a string.
  EXPECT_EQ(std::memcmp(bin->v.bin.data, "\x01\x00\x02", 3), 0);
  // Ten elements come from the table family. The string and the binary's bytes are the two text
  // blocks.
  EXPECT_EQ(QdLiveCount(QdFamily::kTable), t0 + 10);
  EXPECT_EQ(QdLiveCount(QdFamily::kText), x0 + 2);
  EXPECT_EQ(H().releaseChain(c), kQdNormal);
  EXPECT_EQ(QdLiveCount(QdFamily::kTable), t0);
  EXPECT_EQ(QdLiveCount(QdFamily::kText), x0);
}

TEST(HostChain, ABadTypeOrAFailedAllocationLeavesNothingAllocated) {
  long t0 = QdLiveCount(QdFamily::kTable), x0 = QdLiveCount(QdFamily::kText);
  // The bad code comes after a valid string, so an element and its text already exist and have to
  // be released before null is returned.
  EXPECT_EQ(H().buildChain(kQdRtString, "a", 1234, 0), nullptr);
  EXPECT_EQ(H().buildChain(kQdRtString, static_cast<const char*>(nullptr), 0), nullptr);
  // The text family's second allocation is the copy of "b", so the build fails with "a" complete
  // and the next element under way. Elements are table blocks and do not advance this countdown.
  QdFailAllocation(QdFamily::kText, 2);
  EXPECT_EQ(H().buildChain(kQdRtString, "a", kQdRtString, "b", 0), nullptr);
  EXPECT_EQ(H().newElement(1234), nullptr);
  // Null is an error here, unlike free() in C, which accepts it.
  EXPECT_EQ(H().releaseChain(nullptr), kQdError);
  EXPECT_EQ(QdLiveCount(QdFamily::kTable), t0);
  EXPECT_EQ(QdLiveCount(QdFamily::kText), x0);
  QdResBuf* e = H().newElement(kQdRtString);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->v.str, nullptr);
  // The string has to come from the text family, because releaseChain gives it back there; the
  // last count confirms it.
  e->v.str = H().textAlloc(3);
  H().releaseChain(e);
  EXPECT_EQ(QdLiveCount(QdFamily::kText), x0);
}

// A backslash is accepted as the start of a full \U+XXXX escape and refused elsewhere. Among these
// rows the strict mode differs in one point: a name may not begin with a digit.
TEST(HostNames, SymbolNamesAndStrictNames) {
  struct {
    const char* name;
    bool ok, okStrict;
  } cases[] = {
      {"LAYER1", true, true},  {"1LAYER", true, false},        {"", false, false},     {"a<b", false, false},
      {"a`b", false, false},   {"a=b", false, false},          {"a\tb", false, false}, {"Z\\U+00FCrich", true, true},
      {"a\\b", false, false},  {"\\U+00FC", true, true},       {"a b-c$d", true, true},
      {"\\U+D83D\\U+DE00", true, true},
  };
  for (auto& c : cases) {
    // The strict switch is global state, so both settings are made explicitly for each row and the
    // lenient one is restored after the loop.
    QdSetStrictNames(false);
    EXPECT_EQ(H().checkSymbolName(c.name, 1) == kQdNormal, c.ok) << c.name;
    QdSetStrictNames(true);
    EXPECT_EQ(H().checkSymbolName(c.name, 1) == kQdNormal, c.okStrict) << c.name;
  }
  QdSetStrictNames(false);
  // The longest accepted name has 255 characters; one more is refused.
  EXPECT_EQ(H().checkSymbolName(std::string(255, 'a').c_str(), 1), kQdNormal);
  EXPECT_EQ(H().checkSymbolName(std::string(256, 'a').c_str(), 1), kQdError);
  EXPECT_EQ(H().checkSymbolName(nullptr, 1), kQdError);
}

TEST(HostNames, PatternsWithWildcardsBracketsAlternativesAndEscapes) {
  struct {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"Layer1", "layer*", true}, {"Layer1", "L?yer?", true},     {"Layer1", "L?yer", false},
      {"B", "[abc]", true},       {"d", "[a-c]", false},          {"d", "[~a-c]", true},
      {"WALL", "DOOR,WALL", true}, {"ROOF", "DOOR,WALL", false},  {"Z\\U+00FCrich", "Z?rich", true},
      {"x", "[ab", false},        {"a*b", "a`*b", true},          {"axb", "a`*b", false},
      {"a\\U+D83D\\U+DE00b", "a?b", true},  {"a\\U+D83D\\U+DE00b", "a??b", false},
  };
  for (auto& c : cases) EXPECT_EQ(H().matchPattern(c.text, c.pattern) == kQdNormal, c.match) << c.text << " " << c.pattern;
  EXPECT_EQ(H().matchPattern(nullptr, "*"), kQdError);
}

TEST(HostText, Utf8BecomesEscapesAndBack) {
  std::string host;
  ASSERT_TRUE(QdUtf8ToHost("Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80", host));
  // For U+1F600, subtracting 0x10000 leaves 0xF600. Its upper ten bits, 0x3D, make D83D and its
  // lower ten, 0x200, make DE00.
  EXPECT_EQ(host, "Z\\U+00FCrich \\U+20AC \\U+D83D\\U+DE00") << "above U+FFFF: the escapes of the surrogates";
  EXPECT_EQ(QdHostToUtf8(host), "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80");
  // A letter after a four-digit escape is not taken as a fifth digit.
  ASSERT_TRUE(QdUtf8ToHost("\xC3\xBC" "abc", host));
  // The literal is in two pieces because a, b and c are hex digits, and the compiler would
  // otherwise read them into the \xBC escape.
  EXPECT_EQ(QdHostToUtf8(host), "\xC3\xBC" "abc");
  // In order: a lead byte alone, a continuation byte alone, an overlong form, an encoded
  // surrogate, a value above U+10FFFF, and a sequence cut short after a valid letter.
  for (const char* bad : {"\xC3", "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF5\x80\x80\x80", "a\xE2\x82"}) {
    // A failed conversion must leave the output alone, even in the last case, where the letter
    // before the fault could already be converted.
    std::string out = "kept";
    EXPECT_FALSE(QdUtf8ToHost(bad, out));
    EXPECT_EQ(out, "kept");
  }
  // A high surrogate alone and an escape with two digits are not characters, so both pass through
  // as plain text.
  EXPECT_EQ(QdHostToUtf8("\\U+D800 \\U+12"), "\\U+D800 \\U+12");
  // One character whichever form: the pair, and the eight digits older
  // versions wrote; a lone or reversed surrogate is no escape.
  EXPECT_EQ(QdEscapeLength("\\U+D83D\\U+DE00"), 14u);
  EXPECT_EQ(QdHostToUtf8("\\U+0001F600"), "\xF0\x9F\x98\x80");
  // The highest pair gives the highest code point, U+10FFFF.
  EXPECT_EQ(QdHostToUtf8("\\U+DBFF\\U+DFFF"), "\xF4\x8F\xBF\xBF");
  // The high surrogate stays as text, while the escape after it is read for itself and becomes the
  // letter A.
  EXPECT_EQ(QdHostToUtf8("\\U+D83D\\U+0041"), "\\U+D83DA") << "no low surrogate after the high one";
  EXPECT_EQ(QdHostToUtf8("\\U+DE00\\U+D83D"), "\\U+DE00\\U+D83D");
}

TEST(HostStatus, EveryStatusHasItsText) {
  int32_t statuses[] = {kQdNormal, kQdNone, kQdError, kQdCancelled, kQdRejected, kQdFailure, kQdKeywordTyped,
                        kQdOk, kQdNoSuchId, kQdKeyNotFound, kQdDuplicateKey, kQdAppNotRegistered,
                        kQdBadExtendedData, kQdExtendedDataTooBig, kQdNotAnEntity, kQdOpenForWrite,
                        kQdOpenForNotify, kQdOpenForRead, kQdTooManyReaders, kQdWasErased, kQdLockedLayer,
                        kQdReadOnlyDatabase};
  std::set<std::string> seen;
  for (int32_t s : statuses) {
    std::string t = H().statusText(s);
    EXPECT_NE(t, "unknown status") << s;
    // insert() reports false for a text already in the set, so two statuses sharing one text fail
    // here.
    EXPECT_TRUE(seen.insert(t).second) << t;
  }
  EXPECT_STREQ(H().statusText(12345), "unknown status");
}

}  // namespace
