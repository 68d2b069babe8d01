// Checks against programs nobody here wrote: the cursor browser over the
// outside-made FoxPro fixture shows what python3-dbfread reads, and
// KELSELECT's textual selection selects the objects linked to the rows
// sqlite3 selects with the same condition from the same data.
#include <sqlite3.h>

#include <algorithm>
#include <sstream>

#include "kel/core/dbcsr.h"
#include "kel/ui/dialogs.h"
#include "tests/kel-ui/uifixture.h"

namespace uitest {
namespace {

// Adds nothing to UiTest but a suite name. Each test gets its expected result from an independent
// reader, dbfread or sqlite3, over the same data, and compares it with the text that the browser
// or the command shows.
class OutsideTest : public UiTest {};

// The lines of `text` that begin with one of the prefixes.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::vector<std::string>& prefixes) {
  // Lines keep their order, which the comparison line by line relies on. A line that fits two
  // prefixes would be added twice, so the prefixes must not overlap.
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    for (const std::string& p : prefixes)
      if (line.rfind(p, 0) == 0) out.push_back(line);
  return out;
}

TEST_F(OutsideTest, TheCursorBrowserShowsWhatDbfreadReadsFromTheOutsideFixture) {
  const std::string dbf = CopyFixture("parts");
  ASSERT_NE(Connect("Fox"), nullptr);
  CKelCTable node(&Sys());
  ASSERT_EQ(node.Check(Path("Fox.FOX.S.PARTS").get()), 1) << keldbtest::Records(Sys());
  // The cursor is owned here and the browser gets only the plain pointer. Declared first, the
  // cursor is destroyed after the browser.
  std::unique_ptr<CKelDbCsr> cursor(node.OpenQuery(nullptr, 0, 0, nullptr));
  ASSERT_NE(cursor, nullptr) << keldbtest::Records(Sys());
  // Stands on the first row before browsing, so that row is shown without a Next.
  ASSERT_EQ(cursor->Fetch(1), 1);
  CKelCmdCursor browser(&Sys());
  browser.Set(nullptr, cursor.get());
  // The fixture has 273 live records, so 272 Next answers would reach the last one. The rest are
  // spare.
  std::vector<std::string> answers(300, "Next");
  answers.push_back("eXit");
  QdEmbedQueueInput(answers);
  const std::string shown = keltest::Shown([&] { EXPECT_EQ(browser.Browse(36), 6); });
  // The answers past the last row only say there is none.
  const std::vector<std::string> prefixes = {"PARTNO ", "NAME ", "PRICE ", "QTY "};
  const std::vector<std::string> browsed = LinesStartingWith(shown, prefixes);

  std::string out;
  // Prints in the browser's own layout: the name padded to 15 characters, then " | ", then the
  // value.
  ASSERT_EQ(Python("import dbfread\n"
                   "for r in dbfread.DBF(" + foxsql::PyText(dbf) + ", encoding='cp1252'):\n"
                   "    print('%-15s | %s' % ('PARTNO', r['PARTNO'].rstrip()))\n"
                   "    print('%-15s | %s' % ('NAME', r['NAME'].rstrip()))\n"
                   "    print('%-15s | %.2f' % ('PRICE', r['PRICE']))\n"
                   "    print('%-15s | %d' % ('QTY', r['QTY']))\n",
                   &out),
            0)
      << out;
  const std::vector<std::string> expected = LinesStartingWith(out, prefixes);
  // Four lines for each record make 1092. Without this check two empty lists would compare as
  // equal.
  ASSERT_EQ(expected.size(), 273u * 4) << "the fixture's live records";
  EXPECT_EQ(browsed.size(), expected.size());
  // Prices are compared as numbers: the library writes no trailing zeros.
  for (size_t i = 0; i < std::min(browsed.size(), expected.size()); ++i) {
    // The value starts at position 18, after 15 characters of name and 3 of separator. As numbers,
    // 2.50 and 2.5 are equal.
    if (expected[i].rfind("PRICE ", 0) == 0 && browsed[i].rfind("PRICE ", 0) == 0) {
      EXPECT_DOUBLE_EQ(std::stod(browsed[i].substr(18)), std::stod(expected[i].substr(18))) << "line " << i;
    } else {
      // Stops at the first difference, since one missing line would shift all those after it.
      ASSERT_EQ(browsed[i], expected[i]) << "line " << i;
    }
  }
  EXPECT_NE(shown.find("NAME            | \xC3\x9cnit"), std::string::npos) << "U+00DC shown as UTF-8";
}

TEST_F(OutsideTest, TextualSelectionSelectsTheObjectsOfTheRowsSqliteSelects) {
  Sql("Fox", "CREATE TABLE P (ID INTEGER, NAME CHARACTER(12), QTY INTEGER)");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE P (ID INTEGER, NAME TEXT, QTY INTEGER)", nullptr, nullptr, nullptr), SQLITE_OK);
  const char* names[] = {"bolt", "nut", "washer", "bracket", "screw", "bearing", "pin"};
  std::vector<std::string> rows;
  for (int id = 1; id <= 30; ++id) {
    // The same text goes into both databases. Row 4, for example, is 'screw' with 148 % 101 = 47.
    const std::string row = "(" + std::to_string(id) + ", '" + names[id % 7] + "', " + std::to_string((id * 37) % 101) + ")";
    Sql("Fox", ("INSERT INTO P VALUES " + row).c_str());
    ASSERT_EQ(sqlite3_exec(db, ("INSERT INTO P VALUES " + row).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  MakeLpn("Fox.FOX.S.P", "LP", {"ID"});
  // One entry more than there are rows, so that the ID is the index. Entry 0 stays unused.
  std::vector<std::string> handles(31);
  for (int id = 1; id <= 30; ++id) {
    const uint32_t point = Point(id);
    handles[size_t(id)] = Handle(point);
    LinkTo(point, "Fox.FOX.S.P(LP)", {std::to_string(id).c_str()});
  }
  // Selects rows 2, 4, 7, 10, 21 and 24. Row 5 has QTY 84 and a low ID, but goes out as 'bearing'.
  const std::string condition = "QTY > 40 AND (NAME LIKE 'b%' OR ID < 8) AND NOT NAME = 'bearing'";
  std::vector<std::string> want;
  sqlite3_stmt* stm = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, ("SELECT ID FROM P WHERE " + condition).c_str(), -1, &stm, nullptr), SQLITE_OK);
  while (sqlite3_step(stm) == SQLITE_ROW) want.push_back(handles[size_t(sqlite3_column_int(stm, 0))]);
  // The statement must be finalized first: sqlite3_close() refuses to close a database that still
  // has one open.
  sqlite3_finalize(stm);
  sqlite3_close(db);
  // The bounds make sure that neither an empty selection nor one of nearly all 30 rows can pass
  // the test.
  ASSERT_GT(want.size(), 2u);
  ASSERT_LT(want.size(), 20u);
  std::sort(want.begin(), want.end());

  ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.FOX.S.P(LP)").get()), 1);
  const std::string shown =
      Script({"SETVAR CMDDIA 0", "KELSELECT", "Textual", "Table", condition, "eXit", "SETVAR CMDDIA 1"});
  // The last such line is taken, as it shows the selection after the command. The label is 11
  // characters long, and the handles follow it up to the end of the line.
  const size_t at = shown.rfind("pick-first:");
  ASSERT_NE(at, std::string::npos) << shown;
  std::istringstream words(shown.substr(at + 11, shown.find('\n', at) - at - 11));
  std::vector<std::string> got;
  for (std::string w; words >> w;) got.push_back(w);
  // Both lists are sorted, because the order of selection does not matter.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want) << shown;
}

}  // namespace
}  // namespace uitest
