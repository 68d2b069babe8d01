// The message file: texts by group and number through the shared buffer,
// the fallback, an absent message, the cut at 1023 bytes on a character
// boundary, and a missing file.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kel/core/msgfile.h"
#include "tav/foundation/file.h"
#include "tests/kel-core/kelfixture.h"

namespace {

using keltest::KelTest;
using keltest::Shown;

// Sets the library's search path for the lifetime of the object.
class SearchPath {
 public:
  explicit SearchPath(const std::string& path) : mSaved(TavSearchPath() ? TavSearchPath() : "") {
    TavSetSearchPath(path.c_str());
  }
  ~SearchPath() { TavSetSearchPath(mSaved.c_str()); }

 private:
  std::string mSaved;
};

TEST_F(KelTest, EveryGroupAndNumberTheCoreNamesHasAnEnglishText) {
  struct Slot {
    int group;
    std::vector<int> numbers;
  } slots[] = {
      {1, {1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 17, 20, 22, 23, 24, 25, 26, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37,
           38, 39, 40, 41, 42, 44, 45, 46, 47, 48, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65,
           66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78}},
      {3, {1, 2}},
      {4, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {8, {2}},
      {9, {1, 2, 3, 4, 5}},
      {10, {1}},
      {16, {1, 2, 3, 4, 5, 6, 8}},
      {17, {13}},
  };
  for (const Slot& s : slots)
    for (int n : s.numbers) {
      const std::string text = Sys().Message(s.group, n);
      EXPECT_GE(text.size(), 4u) << s.group << "/" << n;
      for (unsigned char c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << s.group << "/" << n;
    }
  EXPECT_EQ(std::string(Sys().Message(16, 2)), "KELROWS");
}

TEST_F(KelTest, GroupMinusOneAndAMissingFileGiveTheFallbackAnAbsentMessageIsEmpty) {
  EXPECT_STREQ(Sys().Message(-1, 3), "No applicable message is available");
  EXPECT_STREQ(Sys().Message(1, 4), "");    // a gap in the group
  EXPECT_STREQ(Sys().Message(2, 1), "");    // a group with no texts
  EXPECT_STREQ(Sys().Message(1, 999), "");  // past the group's end
  EXPECT_STREQ(Sys().Message(60, 1), "");   // past the last group
  CKelErrList alone(nullptr);
  EXPECT_STREQ(alone.Message(1, 3), "No applicable message is available");
}

TEST_F(KelTest, LookupsShareOneBuffer) {
  const char* first = Sys().Message(1, 3);
  ASSERT_STREQ(first, "Out of memory");
  const char* second = Sys().Message(1, 2);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "Invalid argument");
}

TEST_F(KelTest, LongTextsAreCutTo1023BytesAtACharacterBoundary) {
  // The sets are loaded before the search path leaves the data directory.
  for (const char* set : {"cp1252", "cp932"}) ASSERT_NE(TavGetCharSet(set), nullptr);
  SearchPath path(KEL_TEST_MESSAGES);
  // Message 2/1 is "ab" and 600 times U+3042; 2/2 is 1100 times "x".
  struct Case {
    const char* set;
    size_t wideLength;  // bytes of 2/1 after the cut
  } cases[] = {{"ascii", 2 + 7 * 145}, {"cp1252", 2 + 7 * 145}, {"cp932", 2 + 2 * 510}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    ASSERT_NE(TavSetActiveCharSet(c.set), nullptr);
    mHost.Drop();
    const std::string wide = Sys().Message(2, 1);
    EXPECT_EQ(wide.size(), c.wideLength);
    EXPECT_EQ(wide.substr(0, 2), "ab");
    if (std::string(c.set) == "cp932") {
      EXPECT_EQ(wide.substr(2, 2), "\x82\xa0");
    } else {
      EXPECT_EQ(wide.substr(wide.size() - 7), "\\U+3042");
    }
    EXPECT_EQ(std::string(Sys().Message(2, 2)), std::string(1023, 'x'));
  }
}

TEST_F(KelTest, AMissingMessageFilePrintsThroughTheHostAndInitFails) {
  const std::string empty =
      std::filesystem::temp_directory_path() / ("kel-core-no-messages-" + std::to_string(getpid()));
  std::filesystem::create_directories(empty);
  SearchPath path(empty);
  CKelCSys* sys = new CKelCSys;
  ASSERT_NE(sys, nullptr);
  int result = -1;
  EXPECT_EQ(Shown([&] { result = sys->Init(); }), "\nCan't find kelloc.xmx\n");
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(sys->Message(1, 3), "");
  delete sys;
  std::filesystem::remove(empty);
}

}  // namespace
