// Tests of the classification and case mapping of UTF-16 units (built-in
// rules and loaded tables), of loading the wide-character tables from
// small message-file images (damaged ones included), of composition, and of
// the one-character class CTavUcChar.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tav/foundation/charset.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/try.h"
#include "tav/foundation/wchar.h"
#include "tests/foundation/raised.h"
#include "tools/xmxwriter.h"

namespace {

using Units = std::vector<uint16_t>;

// Loads the generated tables from the build's tavloc.xmx.
void LoadGeneratedTables() {
  // The reader is local and is gone when this returns, while callers go on using the tables, so
  // loaded tables must not depend on the open file.
  CTavMsgFile file;
  // ASSERT_EQ needs a function returning void and leaves just this helper on failure; the calling
  // test carries on, so it must check the loaded state itself if it relies on it.
  ASSERT_EQ(file.Open(TAV_DATA_DIR "/tavloc.xmx"), 1);
  ASSERT_EQ(TavLoadWideTablesFrom(&file), 1);
}

// The tables are freed for the scope and loaded again afterwards when they
// were loaded before.
class WithoutTables {
 public:
  // The initializer runs before the body, so the loaded state is read before the tables are freed.
  // Swapping the two would lose the state to restore.
  WithoutTables() : mWasLoaded(TavWideTablesLoaded()) { TavFreeWideTables(); }
  ~WithoutTables() {
    // Tables that a test loaded from a small image are replaced here by the generated ones, so
    // later tests don't see the small set.
    if (mWasLoaded) LoadGeneratedTables();
    else TavFreeWideTables();
  }

 private:
  int mWasLoaded;
};

// An image whose kind-2 records are `records` (numbered from 1), of type 9
// except record `odd`, which gets `oddType` and the one byte 0xFF.
std::vector<uint8_t> Image(const std::vector<Units>& records, int32_t odd = 0, uint8_t oddType = 0) {
  // Records are numbered by their place in the vector, starting at 1, so the record at index i
  // gets number i + 1. The default `odd` of 0 therefore matches no record.
  xmx::Writer w;
  std::string error;
  int32_t number = 0;
  for (const Units& r : records) {
    std::vector<uint8_t> bytes;
    // Units are stored low byte first: 0x0301 becomes the bytes 01 03.
    for (uint16_t u : r) bytes.push_back(uint8_t(u)), bytes.push_back(uint8_t(u >> 8));
    ++number;
    // The replaced record still takes its number, so the records after it keep theirs and the
    // sequence has no gap.
    if (number == odd) bytes = {0xFF};
    EXPECT_TRUE(w.Add(kTavMsgKindWideTables, number, number == odd ? oddType : kTavXmxTypeArray16, bytes, false,
                      &error))
        << error;
  }
  std::vector<uint8_t> image;
  // A failed Build is reported but doesn't stop the function; the caller then gets whatever the
  // writer left in the image.
  EXPECT_TRUE(w.Build(&image, &error)) << error;
  return image;
}

// A bitmap record is the page number followed by 16 words of 16 bits, one bit for each unit of the
// page. The high byte of the given units is ignored, so they must belong to `page`.
Units Bitmap(uint16_t page, std::initializer_list<uint16_t> units) {
  Units r(17, 0);
  r[0] = page;
  // The high four bits of the low byte pick the word and the low four bits pick the bit, counted
  // from the top. 'A' (0x41) goes to word 1 + 4 = 5 as 0x8000 >> 1 = 0x4000.
  for (uint16_t u : units) r[1 + ((u & 0xFF) >> 4)] |= uint16_t(0x8000u >> (u & 15));
  return r;
}

// A value record is the page number followed by 256 values, indexed by the low byte of the unit.
Units ValuePage(uint16_t page, std::initializer_list<std::pair<uint16_t, uint16_t>> values) {
  Units r(257);
  r[0] = page;
  // Units without a value of their own map to themselves: entry 5 of page 1 holds 0x0105.
  for (int i = 0; i < 256; ++i) r[1 + i] = uint16_t(page * 256 + i);
  // The leading page number shifts the entries by one, so the value for 'a' (0x61 = 97) is at
  // index 98.
  for (auto [unit, value] : values) r[1 + (unit & 0xFF)] = value;
  return r;
}

// Closes a sequence of records. Its length of one unit sets it apart from a bitmap of 17, a value
// page of 257 and a composite of 5.
const Units kEnd = {0x00FF};

// A small table set: 'A'/'a' and U+0100/U+0101 are upper/lower, but the
// case-partner table has page 0 only; composites are given by the caller.
std::vector<Units> SmallTables(const std::vector<Units>& composites) {
  // Two one-unit records come before the first table, so the first bitmap has index 2 and record
  // number 3.
  std::vector<Units> r = {{0}, {0}};
  // Appends the pages of one table and its end record. No record names its table, so the order of
  // the calls below decides which table the pages belong to.
  auto table = [&](std::initializer_list<Units> pages) {
    for (const Units& p : pages) r.push_back(p);
    r.push_back(kEnd);
  };
  table({Bitmap(0, {'A', 'a'}), Bitmap(1, {0x0100, 0x0101})});  // alphabetic
  table({Bitmap(0, {' '})});                                     // blank
  table({Bitmap(0, {0x07})});                                    // control
  table({Bitmap(0, {'7'})});                                     // digit
  // 'b' is missing from the alphabetic bitmap above on purpose: a test can then see that a
  // lower-case unit counts as alphabetic by itself.
  table({Bitmap(0, {'a', 'b'}), Bitmap(1, {0x0101})});           // lower ('b' only here)
  table({Bitmap(0, {'!'})});                                     // punctuation
  table({Bitmap(0, {' '})});                                     // space
  table({Bitmap(0, {'A'}), Bitmap(1, {0x0100})});                // upper
  table({Bitmap(0, {'7', 'a'})});                                // hexadecimal
  // One table serves both directions: 'a' leads to 'A' and 'A' back to 'a'. Without a page 1,
  // U+0100 and U+0101 have a case class but no partner.
  table({ValuePage(0, {{'a', 'A'}, {'A', 'a'}})});               // case partner
  // 'T' differs from the case partner 'A', so a lookup in the wrong value table shows up.
  table({ValuePage(0, {{'a', 'T'}})});                           // second values
  // A composite record holds the composite, its base and up to three marks, with zeros in the
  // unused places. The list needs the same end record as the tables, even when it is empty.
  for (const Units& c : composites) r.push_back(c);
  r.push_back(kEnd);
  return r;
}

// Loads `records` as the tables inside the scope of a WithoutTables guard.
TavConditionCode LoadImage(const std::vector<uint8_t>& image) {
  CTavMsgFile file;
  EXPECT_EQ(file.OpenImage(image.data(), uint32_t(image.size())), 1);
  // The result is the condition code raised by the load, or 0 when nothing was raised. The tables
  // stay loaded after `file` is gone.
  return RaisedBy([&] { TavLoadWideTablesFrom(&file); });
}

// What TavWcsNextChar reads from `text`: each answer and how far it moved.
std::vector<std::pair<char16_t, int>> Reads(const std::u16string& text) {
  std::vector<std::pair<char16_t, int>> out;
  const char16_t* p = text.c_str();
  while (*p) {
    const char16_t* start = p;
    char16_t c = TavWcsNextChar(&p);
    // TavWcsCharAt must give the same answer as TavWcsNextChar from the same place, but without
    // moving the pointer.
    EXPECT_EQ(TavWcsCharAt(start), c);
    out.push_back({c, int(p - start)});
    // Stops a reader that doesn't advance from looping forever. The pair is stored first, so the
    // comparison shows the move of 0.
    if (p == start) break;
  }
  return out;
}

}  // namespace

TEST(WChar, UnitsAreClassifiedByTheBuiltInLatin1Rules) {
  // The expectations hold for the built-in rules alone. With the generated tables U+0141, for one,
  // would be an upper-case letter.
  WithoutTables noTables;
  // Columns: upper lower alpha digit xdigit space punct alnum graph print cntrl
  struct Case {
    const char* name;
    char16_t unit;
    // A few rows show where the classes part: tab and NEL are space and control but not printable,
    // while the no-break space is printable but not graphic.
    bool up, lo, al, di, xd, sp, pu, an, gr, pr, cn;
  } cases[] = {
      {"A", u'A', 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0},
      {"z", u'z', 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0},
      {"G is no hex digit", u'G', 1, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0},
      {"5", u'5', 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0},
      {"space", u' ', 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0},
      {"tab", u'\t', 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
      {"exclamation mark", u'!', 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0},
      {"tilde", u'~', 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0},
      {"zero unit", u'\0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {"DEL", u'\u007f', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {"C1 control NEL", u'\u0085', 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
      {"no-break space", u'\u00a0', 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0},
      {"inverted exclamation mark", u'\u00a1', 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0},
      {"feminine ordinal", u'\u00aa', 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0},
      {"micro sign", u'\u00b5', 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0},
      {"E acute", u'\u00c9', 1, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0},
      {"multiplication sign", u'\u00d7', 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0},
      {"sharp s", u'\u00df', 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0},
      {"e acute", u'\u00e9', 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0},
      {"division sign", u'\u00f7', 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0},
      {"y diaeresis", u'\u00ff', 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0},
      {"U+0141 is not its low byte A", u'\u0141', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"U+0135 is not its low byte 5", u'\u0135', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"U+0109 is not its low byte tab", u'\u0109', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"Arabic-Indic digit: digits are ascii only", u'\u0660', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"fullwidth digit", u'\uff10', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"CJK ideograph", u'\u4e00', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  // The functions answer with a number in which any nonzero value means yes, so the results are
  // reduced to bool before comparing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TavIsWUpper(c.unit) != 0, c.up);
    EXPECT_EQ(TavIsWLower(c.unit) != 0, c.lo);
    EXPECT_EQ(TavIsWAlpha(c.unit) != 0, c.al);
    EXPECT_EQ(TavIsWDigit(c.unit) != 0, c.di);
    EXPECT_EQ(TavIsWXDigit(c.unit) != 0, c.xd);
    EXPECT_EQ(TavIsWSpace(c.unit) != 0, c.sp);
    EXPECT_EQ(TavIsWPunct(c.unit) != 0, c.pu);
    EXPECT_EQ(TavIsWAlnum(c.unit) != 0, c.an);
    EXPECT_EQ(TavIsWGraph(c.unit) != 0, c.gr);
    EXPECT_EQ(TavIsWPrint(c.unit) != 0, c.pr);
    EXPECT_EQ(TavIsWCntrl(c.unit) != 0, c.cn);
    // The methods of CTavUcChar must agree with the free functions in all eleven classes.
    CTavUcChar ch(c.unit);
    EXPECT_EQ(ch.IsUpper() != 0, c.up);
    EXPECT_EQ(ch.IsLower() != 0, c.lo);
    EXPECT_EQ(ch.IsAlpha() != 0, c.al);
    EXPECT_EQ(ch.IsDigit() != 0, c.di);
    EXPECT_EQ(ch.IsXDigit() != 0, c.xd);
    EXPECT_EQ(ch.IsSpace() != 0, c.sp);
    EXPECT_EQ(ch.IsPunct() != 0, c.pu);
    EXPECT_EQ(ch.IsAlnum() != 0, c.an);
    EXPECT_EQ(ch.IsGraph() != 0, c.gr);
    EXPECT_EQ(ch.IsPrint() != 0, c.pr);
    EXPECT_EQ(ch.IsCntrl() != 0, c.cn);
  }
}

// Checks the relations between the classes instead of single values, so a change to the rule for
// one class that breaks another is caught without a row in the table above.
TEST(WChar, EveryLatin1UnitIsInExactlyTheClassesThatFollowFromItsKind) {
  WithoutTables noTables;
  for (uint32_t u = 0; u < 256; ++u) {
    SCOPED_TRACE(u);
    char16_t c = char16_t(u);
    EXPECT_FALSE(TavIsWUpper(c) && TavIsWLower(c));
    EXPECT_EQ(TavIsWAlnum(c) != 0, TavIsWAlpha(c) || TavIsWDigit(c));
    EXPECT_EQ(TavIsWGraph(c) != 0, TavIsWAlnum(c) || TavIsWPunct(c));
    EXPECT_FALSE(TavIsWGraph(c) && TavIsWCntrl(c));
    EXPECT_FALSE(TavIsWPunct(c) && TavIsWAlnum(c));
    if (TavIsWDigit(c)) {
      EXPECT_TRUE(TavIsWXDigit(c));
    }
    // Every unit from U+0021 to U+007E and from U+00A1 up is visible.
    EXPECT_EQ(TavIsWGraph(c) != 0, (u > 0x20 && u < 0x7F) || u >= 0xA1);
  }
}

// Sharp s, y diaeresis and micro sign are lower case but have no single upper-case unit within
// Latin-1, so the built-in mapping leaves them as they are.
TEST(WChar, CaseMappingPairsLatin1LettersAndLeavesEverythingElse) {
  WithoutTables noTables;
  struct Case {
    const char* name;
    char16_t unit;
    char16_t upper;
    char16_t lower;
  } cases[] = {
      {"a", u'a', u'A', u'a'},
      {"Z", u'Z', u'Z', u'z'},
      {"digit", u'7', u'7', u'7'},
      {"e acute", u'\u00e9', u'\u00c9', u'\u00e9'},
      {"A grave", u'\u00c0', u'\u00c0', u'\u00e0'},
      {"thorn", u'\u00fe', u'\u00de', u'\u00fe'},
      {"sharp s stays", u'\u00df', u'\u00df', u'\u00df'},
      {"y diaeresis stays", u'\u00ff', u'\u00ff', u'\u00ff'},
      {"micro sign stays", u'\u00b5', u'\u00b5', u'\u00b5'},
      {"multiplication sign", u'\u00d7', u'\u00d7', u'\u00d7'},
      {"division sign", u'\u00f7', u'\u00f7', u'\u00f7'},
      {"U+0161 does not become A", u'\u0161', u'\u0161', u'\u0161'},
      {"U+0141 does not become a", u'\u0141', u'\u0141', u'\u0141'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TavToWUpper(c.unit), c.upper);
    EXPECT_EQ(TavToWLower(c.unit), c.lower);
    CTavUcChar ch(c.unit);
    EXPECT_EQ(ch.Upper().Value(), c.upper);
    EXPECT_EQ(ch.Lower().Value(), c.lower);
    ch.MakeUpper();
    EXPECT_EQ(ch.Value(), c.upper);
    ch.MakeLower();
    // The character was already changed by MakeUpper, so the expected value starts from c.upper
    // and not from the original unit: 'a' becomes 'A' and then 'a' again.
    EXPECT_EQ(ch.Value(), TavToWLower(c.upper));
  }
  // The counter is wider than a unit; a char16_t would wrap from 0xFFFF to 0 and the loop would
  // never end.
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    char16_t c = char16_t(u);
    char16_t up = TavToWUpper(c);
    // A unit that changes must be lower case, give an upper-case unit and come back from it
    // unchanged. This rules out two lower-case units sharing one upper-case unit.
    if (up != c) {
      ASSERT_TRUE(TavIsWLower(c)) << u;
      ASSERT_TRUE(TavIsWUpper(up)) << u;
      ASSERT_EQ(TavToWLower(up), c) << u;
    }
    // Units beyond Latin-1 must map to themselves in both directions while no tables are loaded.
    if (u > 0xFF) {
      ASSERT_EQ(up, c) << u;
      ASSERT_EQ(TavToWLower(c), c) << u;
    }
  }
}

TEST(WChar, WithoutTablesNoUnitComposes) {
  WithoutTables noTables;
  // Without tables there is no record of marks, so even a common accent is read as a character of
  // its own.
  EXPECT_EQ(TavIsCompositePart(0x0301), 0);
  const char16_t text[] = u"e\u0301";
  const char16_t* p = text;
  EXPECT_EQ(TavWcsNextChar(&p), u'e');
  EXPECT_EQ(p, text + 1);
  EXPECT_EQ(TavWcsNextChar(&p), 0x0301);
  EXPECT_EQ(p, text + 2);
  // At the terminator the answer is zero and the pointer stays, so a further call is harmless and
  // reads nothing beyond the string.
  EXPECT_EQ(TavWcsNextChar(&p), u'\0');
  EXPECT_EQ(p, text + 2);  // not past the terminator
}

TEST(UcChar, ConstructionFromABytePassesThroughTheActiveSet) {
  EXPECT_EQ(CTavUcChar('a').Value(), u'a');
  // A byte that the active set cannot convert gives kTavNoChar rather than the unit 0x80.
  EXPECT_EQ(CTavUcChar('\x80').Value(), kTavNoChar);
  // A char16_t argument picks the constructor that takes the unit as it is, with no character set
  // involved.
  EXPECT_EQ(CTavUcChar(u'\u4e00').Value(), 0x4E00);
  const char16_t unit = u'q';
  EXPECT_EQ(CTavUcChar(&unit).Value(), u'q');
  // A null pointer gives the zero unit, the same as a pointer to an empty string would. The cast
  // selects the pointer constructor.
  EXPECT_EQ(CTavUcChar(static_cast<const char16_t*>(nullptr)).Value(), u'\0');
  CTavUcChar c(u'x');
  c = u'y';
  EXPECT_EQ(c.Value(), u'y');
  c.SetMb(0x41, "ASCII");
  EXPECT_EQ(c.Value(), u'A');
  // An unknown set name raises before anything is stored, so the character keeps its former 'A'.
  EXPECT_EQ(RaisedBy([&] { c.SetMb(0x42, "no-such-set"); }), kTavErrBadArguments);
  EXPECT_EQ(c.Value(), u'A');
  EXPECT_EQ(c.ToMb(), 0x41);
  // A unit that has no byte in the set gives -1, which can't be confused with a byte value from 0
  // to 255.
  EXPECT_EQ(CTavUcChar(u'\u00e9').ToMb(), -1);
  EXPECT_EQ(CTavUcChar(u'\u00e9').ToMb(TavAsciiCharSet()), -1);
  auto* heap = new CTavUcChar(u'h');
  EXPECT_EQ(heap->Value(), u'h');
  delete heap;
}

TEST(UcChar, ComparisonsGiveTheUnitMinusTheOther) {
  CTavUcChar b(u'b');
  EXPECT_EQ(b.Compare('a'), 1);
  EXPECT_EQ(b.Compare('c', "ascii"), -1);
  EXPECT_EQ(b.Compare(u'b'), 0);
  // The result is the real difference, 0x62 - 0x64 = -2, and not just a sign; callers should test
  // against zero instead of 1 or -1.
  EXPECT_EQ(b.Compare(CTavUcChar(u'd')), -2);
  EXPECT_EQ(b.CompareNoCase('B', "ascii"), 0);
  EXPECT_EQ(b.CompareNoCase('C', TavAsciiCharSet()), -1);
  EXPECT_EQ(b.CompareNoCase(u'A'), 1);
  // Both units fold to the same case by the built-in Latin-1 rule as well as by the generated
  // tables, so this test needs no WithoutTables guard.
  EXPECT_EQ(CTavUcChar(u'\u00e9').CompareNoCase(CTavUcChar(u'\u00c9')), 0);
  int32_t result = 9;
  EXPECT_EQ(RaisedBy([&] { result = b.Compare('a', "no-such-set"); }), kTavErrBadArguments);
  // Called outside RaisedBy, the same comparison returns 0, the answer for equal units, although
  // 'b' and 'a' differ by 1. The result alone doesn't tell a failure from equality.
  EXPECT_EQ(b.Compare('a', "no-such-set"), 0);
}

// The operand types vary on both sides because a byte or a unit on the left needs an operator of
// its own. The results are computed while the array is built; the loop just reports them by name.
TEST(UcChar, OperatorsGiveTheRelationOfTheLeftOperandToTheRight) {
  CTavUcChar b(u'b');
  struct Case {
    const char* name;
    bool result;
    bool expected;
  } cases[] = {
      {"byte < character", 'a' < b, true},
      {"byte > character", 'a' > b, false},
      {"byte >= character", 'b' >= b, true},
      {"character < byte", b < 'c', true},
      {"character == byte", b == 'b', true},
      {"unit < character", u'a' < b, true},
      {"unit != character", u'b' != b, false},
      {"character > unit", b > u'a', true},
      {"character <= character", b <= CTavUcChar(u'b'), true},
      {"character > character", b > CTavUcChar(u'c'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
}

TEST(WideTables, BeforeLoadingU0141IsNotUpperAndAfterLoadingItIs) {
  WithoutTables noTables;
  // The built-in rule never answers from the low byte 0x41 ('A').
  EXPECT_EQ(TavIsWUpper(0x0141), 0);
  EXPECT_EQ(TavWideTablesLoaded(), 0);
  LoadGeneratedTables();
  EXPECT_EQ(TavWideTablesLoaded(), 1);
  EXPECT_NE(TavIsWUpper(0x0141), 0);
  EXPECT_EQ(TavToWLower(0x0141), 0x0142);
  EXPECT_EQ(TavToWUpper(0x0142), 0x0141);
  // The lookup gives the partner whatever the direction; it is the class of the unit that tells
  // TavToWUpper and TavToWLower whether to use it.
  EXPECT_EQ(TavPageLookup(0x0142, kTavWideCasePartner), 0x0141);
  TavFreeWideTables();
  EXPECT_EQ(TavWideTablesLoaded(), 0);
  EXPECT_EQ(TavIsWUpper(0x0141), 0);
  // With no tables loaded a lookup answers kTavNoChar, whereas the mapping functions fall back to
  // the built-in rules.
  EXPECT_EQ(TavPageLookup(0x0142, kTavWideCasePartner), kTavNoChar);
}

TEST(WideTables, LoadingTwiceAndFreeingLeaveNoBlockBehind) {
  WithoutTables noTables;
  CTavMsgFile file;
  ASSERT_EQ(file.Open(TAV_DATA_DIR "/tavloc.xmx"), 1);
  ASSERT_EQ(TavLoadWideTablesFrom(&file), 1);  // the reader's slots are loaded now
  TavFreeWideTables();
  // Counted after one load and free, so that the blocks the reader keeps for its records are
  // already included and just the blocks of the tables make a difference below.
  const int32_t before = TavLiveBlocks();
  ASSERT_EQ(TavLoadWideTablesFrom(&file), 1);
  const int32_t loaded = TavLiveBlocks();
  EXPECT_GT(loaded, before);
  // Loading over loaded tables must release the old ones: an equal block count shows that the
  // second set replaced the first.
  ASSERT_EQ(TavLoadWideTablesFrom(&file), 1);
  EXPECT_EQ(TavLiveBlocks(), loaded);
  TavFreeWideTables();
  EXPECT_EQ(TavLiveBlocks(), before);
}

TEST(WideTables, ASmallTableSetAnswersFromItsPages) {
  WithoutTables noTables;
  ASSERT_EQ(LoadImage(Image(SmallTables({}))), 0);
  ASSERT_EQ(TavWideTablesLoaded(), 1);
  EXPECT_NE(TavIsWUpper('A'), 0);
  // The built-in rule would call 'B' upper case. Once tables are loaded they decide for Latin-1
  // too, and the built-in rules no longer fill gaps.
  EXPECT_EQ(TavIsWUpper('B'), 0);  // in no page of the small set
  EXPECT_NE(TavIsWLower(0x0101), 0);
  EXPECT_NE(TavIsWAlpha(0x0100), 0);
  EXPECT_NE(TavIsWAlpha('b'), 0);  // lower counts as alphabetic
  EXPECT_NE(TavIsWAlnum('b'), 0);
  EXPECT_NE(TavIsWPrint('b'), 0);
  EXPECT_EQ(TavIsWAlpha('7'), 0);
  EXPECT_NE(TavIsWDigit('7'), 0);
  EXPECT_EQ(TavIsWDigit('8'), 0);
  EXPECT_NE(TavIsWXDigit('a'), 0);
  EXPECT_NE(TavIsWAlnum('7'), 0);
  EXPECT_NE(TavIsWPunct('!'), 0);
  EXPECT_NE(TavIsWGraph('!'), 0);
  EXPECT_NE(TavIsWPrint(' '), 0);
  EXPECT_EQ(TavIsWGraph(' '), 0);
  EXPECT_NE(TavIsWSpace(' '), 0);
  EXPECT_NE(TavIsWCntrl(0x07), 0);
  EXPECT_EQ(TavToWUpper('a'), u'A');
  EXPECT_EQ(TavToWLower('A'), u'a');
  EXPECT_EQ(TavToWUpper('A'), u'A');  // not lower: itself
  // A lower letter whose page has no case values.
  EXPECT_EQ(TavToWUpper(0x0101), kTavNoChar);
  EXPECT_EQ(TavToWLower(0x0100), kTavNoChar);
  EXPECT_EQ(TavPageLookup(0x0101, kTavWideCasePartner), kTavNoChar);
  EXPECT_EQ(TavPageLookup('a', kTavWideSecondValues), u'T');
  EXPECT_EQ(TavPageLookup('a', 9), kTavNoChar);  // no value table
}

TEST(WideTables, DamagedRecordsRaiseAndLeaveNothingLoaded) {
  // One composite is included so that the composite list has a record to damage and U+0301 would
  // be a known mark if anything stayed loaded.
  const std::vector<Units> good = SmallTables({{0x00E9, 'e', 0x0301, 0, 0}});
  // Index of the first record of each kind of sequence in `good`.
  auto first = [&](size_t units) {
    // The search has no upper bound, so `units` must be a length that occurs in `good`.
    size_t i = 0;
    while (good[i].size() != units) ++i;
    return i;
  };
  // With the small set these are the indexes 2, 23 and 27.
  const size_t firstBitmap = first(17), firstValue = first(257), firstComposite = first(5);
  struct Case {
    const char* name;
    std::vector<Units> records;
    // This is a record number counted from 1, while `change` and `drop` take an index counted from
    // 0. firstBitmap + 3 = 5 thus names the record at index 4, the end record of the alphabetic
    // table.
    int32_t odd;
    uint8_t oddType;
    TavConditionCode code;
  };
  auto change = [&](size_t at, Units r) {
    std::vector<Units> records = good;
    records[at] = std::move(r);
    return records;
  };
  auto drop = [&](size_t at) {
    std::vector<Units> records = good;
    records.erase(records.begin() + long(at));
    return records;
  };
  Units shortBitmap = good[firstBitmap];
  shortBitmap.pop_back();
  Units page256 = good[firstBitmap];
  page256[0] = 256;
  Units valuePage300 = good[firstValue];
  valuePage300[0] = 300;
  // Here the loader runs out of records instead of meeting a bad one, which is why this case
  // expects another condition code than the others.
  const std::vector<Units> cut(good.begin(), good.end() - 1);
  const Case cases[] = {
      {"bitmap record of 16 words", change(firstBitmap, shortBitmap), 0, 0, kTavErrInternal},
      {"bitmap page number above 255", change(firstBitmap, page256), 0, 0, kTavErrInternal},
      {"value page number above 255", change(firstValue, valuePage300), 0, 0, kTavErrInternal},
      {"end record without 0xFF", change(firstBitmap + 1, {0x00FE}), 0, 0, kTavErrInternal},
      {"end record of two units", change(firstBitmap + 1, {0x00FF, 0}), 0, 0, kTavErrInternal},
      {"bitmap sequence without its end record", drop(firstValue - 1), 0, 0, kTavErrInternal},
      {"composite record of four units", change(firstComposite, {0x00E9, 'e', 0x0301, 0}), 0, 0,
       kTavErrInternal},
      {"composite with a zero base", change(firstComposite, {0x00E9, 0, 0x0301, 0, 0}), 0, 0, kTavErrInternal},
      {"composite without a mark", change(firstComposite, {0x00E9, 'e', 0, 0, 0}), 0, 0, kTavErrInternal},
      {"composite that is zero", change(firstComposite, {0, 'e', 0x0301, 0, 0}), 0, 0, kTavErrInternal},
      // One byte 0xFF in place of an end record: a length of 1, but in bytes.
      {"end record of plain bytes", good, int32_t(firstBitmap + 3), kTavXmxTypePlainBytes, kTavErrInternal},
      {"file ends before the last end record", cut, 0, 0, kTavErrBadArguments},
  };
  WithoutTables noTables;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> image = Image(c.records, c.odd, c.oddType);
    CTavMsgFile file;
    // The image itself must open: the damage lies in the content or number of the records, so the
    // error has to come from loading the tables.
    ASSERT_EQ(file.OpenImage(image.data(), uint32_t(image.size())), 1);
    EXPECT_EQ(RaisedBy([&] { TavLoadWideTablesFrom(&file); }), c.code);
    const int32_t blocks = TavLiveBlocks();  // the reader's slots are loaded now
    // The second failure is the one measured. The first may leave blocks behind in the reader, but
    // a repeated failure must not add more.
    EXPECT_EQ(RaisedBy([&] { TavLoadWideTablesFrom(&file); }), c.code);
    EXPECT_EQ(TavLiveBlocks(), blocks);
    EXPECT_EQ(TavWideTablesLoaded(), 0);
    // U+0100 is upper case in the small set, so a nonzero answer would mean that part of a failed
    // load is still in use.
    EXPECT_EQ(TavIsWUpper(0x0100), 0);  // the built-in rule again
    EXPECT_EQ(TavIsCompositePart(0x0301), 0);
  }
  EXPECT_EQ(RaisedBy([&] { TavLoadWideTablesFrom(nullptr); }), kTavErrInternal);
  // The good image loads.
  EXPECT_EQ(LoadImage(Image(good)), 0);
  EXPECT_EQ(TavWideTablesLoaded(), 1);
}

TEST(WideTables, CompositionTakesTheLongestRecordedRunAndKeepsEveryMark) {
  // Base 'a': a combination of U+0320 + U+0321 only (so U+0320 alone has
  // no composite) and a three-mark combination take positions 0-4; then
  // seventeen single marks U+0300-U+0310 bring the list to 19 marks, so a
  // combination with U+0310 (position 18) cannot be named by a mask and is
  // skipped by the loader.
  std::vector<Units> composites;
  // The order of these records matters, since marks get their positions in the order in which they
  // first occur for the base.
  composites.push_back({0xE101, 'a', 0x0320, 0x0321, 0});
  composites.push_back({0xE102, 'a', 0x0301, 0x0302, 0x0303});
  // The composite ends in the same digits as its mark, U+0301 giving U+E001, so the expected reads
  // below are easy to check. U+0301 to U+0303 already have positions 2 to 4 and take no new ones.
  for (uint16_t m = 0; m < 17; ++m) composites.push_back({uint16_t(0xE000 + m), 'a', uint16_t(0x0300 + m), 0, 0});
  composites.push_back({0xE100, 'a', 0x0300, 0x0310, 0});
  composites.push_back({0xE103, 'a', 0x0301, 0x0301, 0});  // a mark twice: never matches
  WithoutTables noTables;
  ASSERT_EQ(LoadImage(Image(SmallTables(composites))), 0);
  // U+0310 counts as a part through its own single-mark record, even though the combination with
  // U+0300 is skipped.
  EXPECT_NE(TavIsCompositePart(0x0310), 0);
  EXPECT_NE(TavIsCompositePart(0x0321), 0);
  EXPECT_EQ(TavIsCompositePart(0x0322), 0);
  EXPECT_EQ(TavIsCompositePart('a'), 0);
  using R = std::vector<std::pair<char16_t, int>>;
  // The number in each read is how many units were consumed, base included: 'a' with U+0301 to
  // U+0303 moves by 4. When a longer run has no composite, the reader falls back to a shorter one
  // and leaves the remaining marks for the next calls.
  struct Case {
    const char* name;
    std::u16string text;
    R reads;
  } cases[] = {
      {"base alone", u"ab", {{u'a', 1}, {u'b', 1}}},
      {"one recorded mark", u"a\u0301b", {{0xE001, 2}, {u'b', 1}}},
      {"mark at position 18 alone", u"a\u0310", {{0xE010, 2}}},
      {"mark not recorded for the base", u"b\u0301", {{u'b', 1}, {0x0301, 1}}},
      {"mark in the marks bitmap but not the base's list", u"a\u0322", {{u'a', 1}, {0x0322, 1}}},
      {"combination with a position-18 mark was skipped", u"a\u0300\u0310", {{0xE000, 2}, {0x0310, 1}}},
      {"mark that only occurs in a combination", u"a\u0320", {{u'a', 1}, {0x0320, 1}}},
      {"the combination itself", u"a\u0320\u0321", {{0xE101, 3}}},
      {"combination in the other order", u"a\u0321\u0320", {{u'a', 1}, {0x0321, 1}, {0x0320, 1}}},
      {"three marks", u"a\u0301\u0302\u0303", {{0xE102, 4}}},
      {"two of three: longest prefix", u"a\u0301\u0302", {{0xE001, 2}, {0x0302, 1}}},
      {"four marks: three compose", u"a\u0301\u0302\u0303\u0304", {{0xE102, 4}, {0x0304, 1}}},
      {"a mark twice", u"a\u0301\u0301", {{0xE001, 2}, {0x0301, 1}}},
      {"mark with no base", u"\u0301a", {{0x0301, 1}, {u'a', 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Reads(c.text), c.reads);
  }
  const char16_t empty[] = u"";
  const char16_t* p = empty;
  EXPECT_EQ(TavWcsNextChar(&p), 0);
  EXPECT_EQ(p, empty);
  // The conversion into UTF-16 composes through the same tables.
  char16_t out[8];
  // The escapes are converted first and then composed: 'a' and U+0301 become U+E001, while U+0320
  // has no composite after them and stays. That makes three units, with the terminator not
  // counted.
  EXPECT_EQ(TavMbToUc(out, 8, "a\\U+0301\\U+0320x", -1, nullptr), 3);
  EXPECT_EQ(std::u16string(out), u"\uE001\u0320x");
}
