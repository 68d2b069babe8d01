// Tests of condition codes: SQLSTATE forms, message numbering, texts, and
// the raise, post and operating-system post functions.
#include <gtest/gtest.h>

#include <string>

#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"

namespace {

// The buffer holds the five SQLSTATE characters and the terminating zero. It starts zeroed, so a
// call that writes nothing yields an empty string, and EXPECT lets the function carry on to return
// it.
std::string State(TavConditionCode code) {
  char out[6] = {};
  EXPECT_EQ(TavSqlState(code, out), 1);
  return out;
}

// The text is copied into the returned string because the CTavUcStr that holds it is destroyed on
// return.
std::u16string Text(TavConditionCode code) {
  CTavUcStr s;
  EXPECT_EQ(TavConditionText(code, &s), 1);
  return s.Text();
}

// Installs an area as the thread's current one for the test's duration.
struct CurrentArea {
  CurrentArea() {
    area.Create(10);
    TavSetThreadSlot(1, &area);
  }
  // This body runs before the member area is destroyed, so the thread slot is cleared while the
  // area it points at still exists.
  ~CurrentArea() { TavSetThreadSlot(1, nullptr); }
  CTavDDA area;
};

}  // namespace

// The low part of a code is printed in decimal: 0x2215 is class 22 with 0x15 = 21, giving 22021.
// The library and communication codes print one letter and four digits, so 0xA00B becomes A and
// 0011, and 0xAFFF becomes A and 0xFFF = 4095. The value with all bits set has a form of its own.
TEST(SqlState, FormsOfEachCodeRange) {
  struct Case {
    const char* name;
    TavConditionCode code;
    const char* state;
  } cases[] = {
      {"class and subclass as number", 0x2215, "22021"},
      {"subclass padded with zeros", 0x0101, "01001"},
      {"subclass zero", 0x3700, "37000"},
      {"library error", 0xA00B, "A0011"},
      {"last library error", 0xA022, "A0034"},
      {"communication error", 0xB021, "B0033"},
      {"driver posted its own", 0xCF00, "CF000"},
      {"all bits set", 0xFFFFFFFFu, "FFFFF"},
      {"no condition", 0, "00000"},
      {"remote database access class", 0x8000, "80000"},
      {"largest subclass", 0x22FF, "22255"},
      {"hex class letters", 0x2A00, "2A000"},
      {"library code beyond four digits", 0xAFFF, "A4095"},
  };
  for (const Case& c : cases) EXPECT_EQ(State(c.code), c.state) << c.name;
  EXPECT_EQ(TavSqlState(0x2215, nullptr), 0);
}

// Numbers mostly run on from code to code, but some codes step out of the sequence: 0x0200 is 11
// and 0x0700 is 12, while 0x0201 between them has 305. An undefined code such as 0x1234 gets 279,
// and code 0 gets 0.
TEST(ConditionText, MessageNumbersFollowTheListWithItsSkipsAndFixedNumbers) {
  struct Case {
    TavConditionCode code;
    uint32_t number;
  } cases[] = {
      {0x0101, 1},   {0x010A, 10},  {0x0200, 11},  {0x0201, 305}, {0x0700, 12}, {0x2405, 309},
      {0xA015, 240}, {0xA016, 325}, {0xB000, 242}, {0xCF00, 278}, {0xA022, 347}, {0x37AC, 349},
      {0x1234, 279}, {0xFFFFFFFFu, 279}, {0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TavConditionMessageNumber(c.code), c.number) << std::hex << c.code;
}

// The Text helper expects a result of 1, so an undefined code and code 0 both count as answered. A
// null destination is what gives 0.
TEST(ConditionText, BuiltinTextsAndTheUndefinedCode) {
  EXPECT_EQ(Text(0x0200), u"no data");
  EXPECT_EQ(Text(0x2215), u"character not in repertoire");
  EXPECT_EQ(Text(0xB017), u"server died, connection lost");
  EXPECT_EQ(Text(0x1234), u"undefined error code");
  EXPECT_EQ(Text(0), u"");
  EXPECT_EQ(TavConditionText(0x0200, nullptr), 0);
}

TEST(OsError, TextsByWindowsNumberWithTheSharedRange) {
  struct Case {
    uint32_t error;
    const char16_t* text;
  } cases[] = {
      {2, u"the system cannot find the file specified"},
      {1393, u"the disk structure is corrupt and non-readable"},
      {190, u"the operating system cannot run this application program"},
      {200, u"operation system error: 200"},
      {1234, u"operation system error: 1234"},
  };
  for (const Case& c : cases) {
    CTavUcStr s;
    TavOsErrorText(c.error, &s);
    EXPECT_EQ(std::u16string(s.Text()), c.text) << c.error;
  }
}

// Index 0 is the newest entry, so the first error posted, 2, is found at index 1 after the second
// post. The state B0034 comes from 0xB022, where 0x022 is 34.
TEST(OsError, PostsB022WithTheTextIntoTheCurrentArea) {
  CurrentArea current;
  TavPostOsError(2);
  TavPostOsError(1234);
  ASSERT_EQ(current.area.Count(), 2);
  EXPECT_EQ(current.area.Code(1), 0xB022u);
  EXPECT_EQ(std::u16string(current.area.Message(1)->Text()), u"the system cannot find the file specified");
  EXPECT_STREQ(current.area.SqlState(1), "B0034");
  EXPECT_EQ(std::u16string(current.area.Message(0)->Text()), u"operation system error: 1234");
}

TEST(Raise, PostsThenUnwindsAndPostOnlyPosts) {
  CurrentArea current;
  TavPostCondition(kTavStringTruncation);
  // The handler returns the code it receives and that becomes the result of TavTry, so the
  // comparison below also proves that the handler ran.
  TavConditionCode caught =
      TavTry([] { return TavRaise(0x220C); }, [](TavConditionCode c) { return c; });
  EXPECT_EQ(caught, 0x220Cu);
  ASSERT_EQ(current.area.Count(), 2);
  EXPECT_STREQ(current.area.SqlState(1), "22001");
  EXPECT_STREQ(current.area.SqlState(0), "22012");
  EXPECT_EQ(std::u16string(current.area.Message(0)->Text()), u"division by zero");
}

TEST(Raise, WithoutACurrentAreaStillUnwindsToTheInnermostLevel) {
  // An area left in this thread's slot would give the raise somewhere to post, so its absence is a
  // precondition of the test.
  ASSERT_EQ(TavCurrentDDA(), nullptr);
  int released = 0;
  struct Guard {
    int* n;
    ~Guard() { ++*n; }
  };
  TavConditionCode caught = TavTry(
      [&] {
        // The guard's destructor counts, which shows that unwinding out of the body destroys its
        // locals before TavTry returns.
        Guard g{&released};
        return TavRaise(0x2212);
      },
      [](TavConditionCode c) { return c; });
  EXPECT_EQ(caught, 0x2212u);
  EXPECT_EQ(released, 1);
  TavPostCondition(0x2201);  // nothing to post into: nothing happens
  EXPECT_EQ(TavRaise(0x2212), 0) << "no level, no frame: returns";
}

// The address of a stack variable was not handed out by the Tav allocator. TavFree answers it by
// posting a condition, and control comes back here although no TavTry surrounds the call.
TEST(Raise, ForeignFreePostsAccessViolation) {
  CurrentArea current;
  int local = 0;
  TavFree(&local);
  ASSERT_EQ(current.area.Count(), 1);
  EXPECT_EQ(current.area.Code(0), kTavErrAccessViolation);
}
