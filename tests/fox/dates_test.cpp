// Tests of the FoxPro date arithmetic: day numbers against Python's
// date.toordinal() for every date of years 1 to 9999, the calendar fields
// and weekdays, the seven SET_DATE text forms, DTOC and CTOD.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/fox/dates.h"
#include "drivers/fox/diag.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tests/fox/foxtest.h"

namespace {

using foxtest::Narrow;
using foxtest::Raised;

// Wraps the formatter in two checks: it must return 1, and Raised must report 0. A text comparison
// built on this helper therefore also fails when formatting raises an error, even if the text
// happens to match.
std::string Format(int32_t day, int32_t code) {
  CTavUcStr out;
  EXPECT_EQ(Raised([&] { EXPECT_EQ(TavFoxFormatDate(out, day, code), 1); }), 0u);
  return Narrow(out);
}

// Does not look at raised errors; a test that cares, such as ParsingEdgeCases, wraps the call in
// Raised itself.
int32_t Parse(const char* text, int32_t code) { return TavFoxParseDate(CTavUcStr(text), code); }

// Combined by OR with a format index of 0 to 6 to ask for a four-digit year. The tests below also
// write the combined code as a plain number: 9 is index 1 with the century bit 8, 12 is index 4
// and 13 is index 5.
constexpr int32_t kCentury = kTavFoxDateCentury;

// --- Day numbers ----------------------------------------------------------------

TEST(FoxDatesTest, KnownDayNumbers) {
  struct Case {
    const char* label;
    int32_t y, m, d, expected;
  };
  // An expected 0 is the empty date, the answer for a year below 1 or a result that does not fit.
  // Months carry into the year before that check: 1994 with month -11 is 1994 * 12 - 12 = 23916
  // months, which is 1993 remainder 0, so January 1993. Year 1 with month 0 becomes December of
  // year 0 and so gives 0. Days are simply added on: day 40 of January is 40 - 31 = 9 February.
  const Case cases[] = {
      {"FirstDayOfYearOne", 1, 1, 1, 1721426},
      {"Millennium", 2000, 1, 1, 2451545},
      {"November1994", 1994, 11, 25, 2449682},
      {"LeapDay2000", 2000, 2, 29, 2451604},
      {"AfterLeapDay2000", 2000, 3, 1, 2451605},
      {"LastDayOfYear9999", 9999, 12, 31, kTavFoxLastDay},
      {"MonthThirteenIsNextJanuary", 1994, 13, 1, TavFoxDayNumber(1995, 1, 1)},
      {"MonthZeroIsPreviousDecember", 1994, 0, 1, TavFoxDayNumber(1993, 12, 1)},
      {"MonthMinusElevenIsJanuaryTheYearBefore", 1994, -11, 1, TavFoxDayNumber(1993, 1, 1)},
      {"MonthMinusTwelveIsDecemberTwoYearsBefore", 1994, -12, 1, TavFoxDayNumber(1992, 12, 1)},
      {"Month25IsJanuaryTwoYearsOn", 1994, 25, 1, TavFoxDayNumber(1996, 1, 1)},
      {"DayZeroIsTheLastOfTheMonthBefore", 1994, 3, 0, TavFoxDayNumber(1994, 2, 28)},
      {"Day40RunsOn", 1994, 1, 40, TavFoxDayNumber(1994, 2, 9)},
      {"YearZeroIsEmpty", 0, 5, 5, 0},
      {"MonthNormalisedBelowYearOne", 1, 0, 1, 0},
      {"NegativeYearIsEmpty", -5, 1, 1, 0},
      {"ResultBeyond32BitsIsEmpty", 2000000000, 1, 1, 0},
      {"ExtremeMonthIsEmpty", 1994, INT32_MIN, 1, 0},
      {"ExtremeMonthForward", 2147483647, INT32_MAX, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TavFoxDayNumber(c.y, c.m, c.d), c.expected) << c.label;
  }
  // A difference of 1 means that 1 March directly follows 28 February; 2 means that 29 February
  // lies between them. The pair covers both sides of the century rule, 1900 not being divisible by
  // 400 and 2000 being so.
  EXPECT_EQ(TavFoxDayNumber(1900, 3, 1) - TavFoxDayNumber(1900, 2, 28), 1) << "1900 is no leap year";
  EXPECT_EQ(TavFoxDayNumber(2000, 3, 1) - TavFoxDayNumber(2000, 2, 28), 2) << "2000 is a leap year";
}

TEST(FoxDatesTest, DaysBeforeYearAndLeapYears) {
  EXPECT_EQ(TavFoxDaysBeforeYear(1), 0);
  EXPECT_EQ(TavFoxDaysBeforeYear(2), 365);
  // Years 1 to 4 lie before year 5, and the extra day is 29 February of year 4.
  EXPECT_EQ(TavFoxDaysBeforeYear(5), 4 * 365 + 1);
  EXPECT_EQ(TavFoxDaysBeforeYear(2147483647), 784352295574LL) << "exact beyond 32 bits";
  EXPECT_EQ(TavFoxIsLeapYear(1996), 1);
  EXPECT_EQ(TavFoxIsLeapYear(1900), 0);
  EXPECT_EQ(TavFoxIsLeapYear(2000), 1);
  // The rule carries on below year 1: 0 is divisible by 400, -4 by 4 but not by 100, and -100 by
  // 100 but not by 400.
  EXPECT_EQ(TavFoxIsLeapYear(0), 1);
  EXPECT_EQ(TavFoxIsLeapYear(-4), 1);
  EXPECT_EQ(TavFoxIsLeapYear(-100), 0);
}

TEST(FoxDatesTest, WeekdaysRunSundayOneToSaturdaySeven) {
  EXPECT_EQ(TavFoxWeekdayOf(2451545), 7) << "1 January 2000 was a Saturday";
  EXPECT_EQ(TavFoxWeekdayOf(2451546), 1) << "a Sunday";
  EXPECT_EQ(TavFoxWeekdayOf(TavFoxDayNumber(1994, 11, 25)), 6) << "a Friday";
  // The expected values fit (day + 1) mod 7 + 1: day 0 gives 2, and 2451545 gives 6 + 1 = 7.
  EXPECT_EQ(TavFoxWeekdayOf(0), 2);
  // Below the empty date the weekdays keep their cycle within 1..7.
  for (int32_t j : {-1, -2, -7, -8, -1000003, INT32_MIN, INT32_MAX}) {
    const int32_t w = TavFoxWeekdayOf(j);
    EXPECT_GE(w, 1) << j;
    EXPECT_LE(w, 7) << j;
  }
  EXPECT_EQ(TavFoxWeekdayOf(-1), 1);
  EXPECT_EQ(TavFoxWeekdayOf(-2), 7);
}

TEST(FoxDatesTest, EmptyDateRunsThroughTheSameArithmetic) {
  EXPECT_EQ(TavFoxYearOf(0), -4713);
  EXPECT_EQ(TavFoxMonthOf(0), 11);
  EXPECT_EQ(TavFoxDayOf(0), 23);
}

// Checks the year boundaries in both directions, from date to day number and back to fields. The
// inclusive count from first to last day ties the day numbers to the leap year function, so the
// two cannot drift apart unnoticed.
TEST(FoxDatesTest, FirstAndLastDayOfEveryYearComeBack) {
  for (int32_t y = 1; y <= 9999; ++y) {
    const int32_t first = TavFoxDayNumber(y, 1, 1);
    const int32_t last = TavFoxDayNumber(y, 12, 31);
    ASSERT_EQ(TavFoxYearOf(first), y);
    ASSERT_EQ(TavFoxMonthOf(first), 1) << y;
    ASSERT_EQ(TavFoxDayOf(first), 1) << y;
    ASSERT_EQ(TavFoxYearOf(last), y);
    ASSERT_EQ(TavFoxMonthOf(last), 12) << y;
    ASSERT_EQ(TavFoxDayOf(last), 31) << y;
    ASSERT_EQ(last - first + 1, TavFoxIsLeapYear(y) ? 366 : 365) << y;
  }
}

TEST(FoxDatesTest, FieldsOfExtremeDayNumbersStayInRange) {
  // 1721425 is the day before 1 January of year 1, and 5373485 the day after 31 December 9999. The
  // month and day must stay plausible even for numbers that stand for no supported date.
  for (int32_t j : {INT32_MIN, INT32_MIN + 1, -1, 1, 1721425, 5373485, INT32_MAX}) {
    const int32_t m = TavFoxMonthOf(j);
    const int32_t d = TavFoxDayOf(j);
    EXPECT_GE(m, 1) << j;
    EXPECT_LE(m, 12) << j;
    EXPECT_GE(d, 1) << j;
    EXPECT_LE(d, 31) << j;
  }
  // The field functions do not stop at year 9999; the limit is enforced when the date is
  // formatted, as YearAbove9999IsRefused shows.
  EXPECT_EQ(TavFoxYearOf(5373485), 10000);
  EXPECT_EQ(TavFoxMonthOf(5373485), 1);
}

// Every date of years 1 to 9999 against Python's proleptic Gregorian
// calendar: python3 writes, per date in order, the ordinal (1 January 1 is
// 1) and (year << 9 | month << 5 | day) << 3 | isoweekday mod 7 as two
// little-endian 32-bit words.
TEST(FoxDatesTest, EveryDateMatchesPythonOrdinals) {
  std::string dirTemplate = (std::filesystem::temp_directory_path() / "tavfoxdates-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and the string holds the
  // real directory name only after this call.
  ASSERT_NE(mkdtemp(dirTemplate.data()), nullptr);
  const std::string dir = dirTemplate;
  const std::string script = dir + "/dates.py";
  const std::string data = dir + "/dates.bin";
  {
    // The stream lives in its own block so that it is flushed and closed before python3 reads the
    // script.
    std::ofstream out(script);
    out << "import array, datetime, sys\n"
           "a = array.array('i')\n"
           "d = datetime.date(1, 1, 1)\n"
           "one = datetime.timedelta(days=1)\n"
           "while True:\n"
           "    a.append(d.toordinal())\n"
           "    a.append((((d.year << 9) | (d.month << 5) | d.day) << 3) | (d.isoweekday() % 7))\n"
           "    if d == datetime.date.max: break\n"
           "    d += one\n"
           "if sys.byteorder != 'little': a.byteswap()\n"
           "open(sys.argv[1], 'wb').write(a.tobytes())\n";
  }
  const std::string command = "python3 " + script + " " + data;
  ASSERT_EQ(std::system(command.c_str()), 0) << "python3 is needed for this test";
  std::ifstream in(data, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The whole file is already in memory, so the directory can go before the checks that may end
  // the test.
  std::filesystem::remove_all(dir);
  // Two 32-bit words per date make 8 bytes. The expected count is 9999 * 365 plus 2424 leap days,
  // 3652059, so a truncated file fails here instead of passing with fewer dates.
  const size_t dates = bytes.size() / 8;
  ASSERT_EQ(dates, 3652059u) << "every date of years 1 to 9999";
  // Takes a byte offset, not a word index. The bytes are widened to unsigned before shifting, so
  // the top byte never shifts into a sign bit, and the result does not depend on the host's byte
  // order.
  auto word = [&](size_t i) {
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
                                static_cast<uint32_t>(bytes[i + 2]) << 16 |
                                static_cast<uint32_t>(bytes[i + 3]) << 24);
  };
  int32_t failures = 0;
  // Stops after ten mismatches, since one arithmetic error could otherwise print millions of
  // lines.
  for (size_t i = 0; i < dates && failures < 10; ++i) {
    const int32_t ordinal = word(8 * i);
    const int32_t packed = word(8 * i + 4);
    const int32_t weekday = packed & 7;  // Sunday 0 .. Saturday 6
    // Undoes the packing: 25 November 1994, a Friday, is stored as 8170445, from which >> 12 gives
    // 1994, the next four bits 11, the next five 25 and the low three 5.
    const int32_t y = packed >> 12, m = (packed >> 8) & 0xF, d = (packed >> 3) & 0x1F;
    // Python counts 1 January of year 1 as ordinal 1, which must land on day number 1721426.
    const int32_t j = ordinal + kTavFoxDayOffset;
    if (TavFoxDayNumber(y, m, d) != j || TavFoxYearOf(j) != y || TavFoxMonthOf(j) != m || TavFoxDayOf(j) != d ||
        TavFoxWeekdayOf(j) != weekday + 1) {
      ++failures;
      ADD_FAILURE() << y << "-" << m << "-" << d << ": day number " << TavFoxDayNumber(y, m, d) << " expected " << j
                    << "; fields of " << j << ": " << TavFoxYearOf(j) << "-" << TavFoxMonthOf(j) << "-"
                    << TavFoxDayOf(j) << " weekday " << TavFoxWeekdayOf(j);
    }
  }
}

// --- Text forms -----------------------------------------------------------------

TEST(FoxDatesTest, SevenFormatsInBothCenturySettings) {
  struct Case {
    const char* label;
    int32_t index;
    const char* off;
    const char* on;
  };
  const Case cases[] = {
      {"American", 0, "11/25/94", "11/25/1994"}, {"Ansi", 1, "94.11.25", "1994.11.25"},
      {"British", 2, "25/11/94", "25/11/1994"},  {"German", 3, "25.11.94", "25.11.1994"},
      {"Italian", 4, "25-11-94", "25-11-1994"},  {"Japan", 5, "94/11/25", "1994/11/25"},
      {"Usa", 6, "11-25-94", "11-25-1994"},
  };
  // Day 25, month 11 and year 94 are all different, so a format that swaps two fields cannot pass.
  const int32_t day = TavFoxDayNumber(1994, 11, 25);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Format(day, c.index), c.off);
    EXPECT_EQ(Format(day, c.index | kCentury), c.on);
    EXPECT_EQ(Parse(c.off, c.index), day);
    EXPECT_EQ(Parse(c.on, c.index | kCentury), day);
    // Bits above the century bit (the connection keeps LOCK there) are ignored.
    EXPECT_EQ(Format(day, c.index | 16), c.off);
    EXPECT_EQ(Parse(c.off, c.index | 16 | 64), day);
  }
}

TEST(FoxDatesTest, FormattingEdgeCases) {
  EXPECT_EQ(Format(2449682, 0), "11/25/94");
  EXPECT_EQ(Format(2449682, 9), "1994.11.25");
  EXPECT_EQ(Format(2449682, 12), "25-11-1994");
  EXPECT_EQ(Format(0, 12), "  -  -    ");
  // The blanks keep the layout of a real date, separators included: 8 characters without the
  // century and 10 with it.
  EXPECT_EQ(Format(0, 0), "  /  /  ");
  EXPECT_EQ(Format(0, 9), "    .  .  ");
  // Years are padded with zeros to four digits with the century, and cut to the last two without
  // it, so 5 prints as 0005 or 05 and 2000 as 00.
  EXPECT_EQ(Format(TavFoxDayNumber(5, 3, 7), 8), "03/07/0005");
  EXPECT_EQ(Format(TavFoxDayNumber(5, 3, 7), 0), "03/07/05");
  EXPECT_EQ(Format(TavFoxDayNumber(2000, 1, 9), 0), "01/09/00");
  EXPECT_EQ(Format(TavFoxDayNumber(987, 6, 5), 13), "0987/06/05");
  EXPECT_EQ(Format(kTavFoxLastDay, 8), "12/31/9999");
  // Index 7 belongs to no SET_DATE value and reads as AMERICAN.
  EXPECT_EQ(Format(2449682, 7), "11/25/94");
  // A day before 1 January 1 has no calendar text: blanks as for the empty date.
  EXPECT_EQ(Format(kTavFoxFirstDay - 1, 8), "  /  /    ");
  EXPECT_EQ(Format(-5, 0), "  /  /  ");
}

// Gives each test its own diagnostic area in thread slot 1, so that it can inspect what the
// formatter posts there. The earlier area is read before the slot is overwritten and put back in
// TearDown; otherwise the slot would keep pointing at a member of a destroyed fixture.
class FoxDatesDiagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mArea.Create(20);
    mPrevious = TavCurrentDDA();
    TavSetThreadSlot(1, &mArea);
    TavCloseDriverMsgFile();
  }
  void TearDown() override { TavSetThreadSlot(1, mPrevious); }
  CTavDDA mArea;
  CTavDDA* mPrevious = nullptr;
};

TEST_F(FoxDatesDiagTest, YearAbove9999IsRefused) {
  for (int32_t j : {kTavFoxLastDay + 1, INT32_MAX}) {
    // The area is shared by both passes, and the count of one below must belong to this pass
    // alone.
    mArea.Clear();
    // Filled beforehand to show that a refused date leaves the caller's string as it was.
    CTavUcStr out("unchanged");
    EXPECT_EQ(Raised([&] { TavFoxFormatDate(out, j, 8); }), 0xCF00u) << j;
    // An assertion rather than an expectation, because the lines below read record 0 and
    // dereference its message.
    ASSERT_EQ(mArea.Count(), 1);
    EXPECT_EQ(mArea.Code(0), 0xCF00u);
    EXPECT_EQ(Narrow(*mArea.Message(0)), "Year can not be more than 9999");
    EXPECT_EQ(Narrow(out), "unchanged");
  }
}

TEST(FoxDatesTest, ParsingEdgeCases) {
  struct Case {
    const char* label;
    const char* text;
    int32_t code;
    int32_t expected;
  };
  const int32_t nov25 = 2449682;
  // Without the century bit a year of 1 to 99 gets 1900 added, while 100 and above is taken as
  // written. A zero field is refused before that, so 00 is no date rather than 1900, and day 0
  // gives 0 here although TavFoxDayNumber accepts it. Too large a month or day runs on instead:
  // 2/30/94 is two days past 28 February, 2 March. The two long texts both spell year 94 and
  // differ by one leading zero, so it is the length that decides.
  const Case cases[] = {
      {"AmericanSlashes", "11/25/94", 0, nov25},
      {"AmericanHyphens", "11-25-94", 0, nov25},
      {"AmericanPoints", "11.25.94", 0, nov25},
      {"MixedSeparators", "11/25.94", 0, nov25},
      {"Usa", "11-25-94", 6, nov25},
      {"Japan", "94/11/25", 5, nov25},
      {"GermanCentury", "25.11.1994", 11, nov25},
      {"CenturyTakesTwoDigitYearsLiterally", "11/25/94", 8, TavFoxDayNumber(94, 11, 25)},
      {"SingleDigitsAddCentury", "1/2/3", 0, TavFoxDayNumber(1903, 1, 2)},
      {"FourDigitYearWithoutCentury", "11/25/1994", 0, nov25},
      {"YearOf99GetsCentury", "12/31/99", 0, TavFoxDayNumber(1999, 12, 31)},
      {"YearOf100StaysLiteral", "1/1/100", 0, TavFoxDayNumber(100, 1, 1)},
      {"LeadingZeros", "0011/0025/0094", 0, nov25},
      {"MonthNormalised", "13/1/94", 0, TavFoxDayNumber(1995, 1, 1)},
      {"DayUnchecked", "2/30/94", 0, TavFoxDayNumber(1994, 3, 2)},
      {"TrailingSeparatorAccepted", "11/25/94/", 0, nov25},
      {"ZeroDay", "11/0/94", 0, 0},
      {"ZeroYear", "11/25/0", 0, 0},
      {"TwoDigitYear00IsNoDate", "01/01/00", 0, 0},
      {"ZeroYearWithCentury", "11/25/0000", 8, 0},
      {"BlanksBetweenFields", "11 25 94", 0, 0},
      {"LeadingBlank", " 11/25/94", 0, 0},
      {"TrailingBlank", "11/25/94 ", 0, 0},
      {"Letter", "11/2x/94", 0, 0},
      {"Empty", "", 0, 0},
      {"MissingYear", "11/25", 0, 0},
      {"OnlySeparators", "//", 0, 0},
      {"ThirtyOneCharacters", "11/25/0000000000000000000000094", 0, nov25},
      {"ThirtyTwoCharacters", "11/25/00000000000000000000000094", 0, 0},
      {"HugeFieldsGiveNoDate", "99999999999/25/94", 0, 0},
      {"HugeYearGivesNoDate", "1/1/9999999999999999999999999", 8, 0},
  };
  for (const Case& c : cases) {
    // Starts at -1, which no case expects, so a parse that raises before assigning cannot pass as
    // the 0 of an unreadable text. Bad text is to be answered with 0 and no error.
    int32_t result = -1;
    EXPECT_EQ(Raised([&] { result = Parse(c.text, c.code); }), 0u) << c.label;
    EXPECT_EQ(result, c.expected) << c.label;
  }
}

TEST(FoxDatesTest, NonAsciiDigitsAreNoDigits) {
  // U+0661 ARABIC-INDIC DIGIT ONE: only '0'-'9' are field digits.
  EXPECT_EQ(TavFoxParseDate(CTavUcStr(u"\u0661/1/94"), 0), 0);
}

TEST(FoxDatesTest, FormattedTextsParseBack) {
  // With the century every date of years 1 to 9999 reads back; without it,
  // the dates of 1901 to 1999 (the year field 00 of 1900 reads as no date).
  for (int32_t code = 0; code < 7; ++code) {
    // Steps of 97 days sample about 37,650 dates for each format, which keeps the run short while
    // still reaching varied days, months and years.
    for (int32_t j = kTavFoxFirstDay; j <= kTavFoxLastDay; j += 97) {
      CTavUcStr text;
      TavFoxFormatDate(text, j, code | kCentury);
      ASSERT_EQ(TavFoxParseDate(text, code | kCentury), j) << Narrow(text) << " code " << code;
    }
    // The range ends in 1999 because two-digit years are read back into the 1900s: a date in 2005
    // prints 05 and would return as 1905.
    for (int32_t j = TavFoxDayNumber(1901, 1, 1); j <= TavFoxDayNumber(1999, 12, 31); j += 3) {
      CTavUcStr text;
      TavFoxFormatDate(text, j, code);
      ASSERT_EQ(TavFoxParseDate(text, code), j) << Narrow(text) << " code " << code;
    }
    CTavUcStr empty;
    TavFoxFormatDate(empty, 0, code);
    EXPECT_EQ(TavFoxParseDate(empty, code), 0) << "the empty date's blanks read as no date";
  }
}

}  // namespace
