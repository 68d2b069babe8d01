// KEL_LSCREATE with a table path and a condition over a table of a few
// hundred rows, most of them linked, against sqlite3: the set holds
// exactly the links of the rows sqlite3 selects with the same condition
// from the same data (read back from the table file with dbfread).
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kel/links/linkset.h"
#include "tests/kel-ui/apifixture.h"

namespace {

using apitest::ApiTest;
using keldbtest::Records;

const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};

TEST_F(ApiTest, AConditionSetHoldsTheLinksOfTheRowsSqliteSelects) {
  ASSERT_NE(Fox(), nullptr);
  RunOn(Fox(), "CREATE TABLE R (ID NUMERIC(6,0), N NUMERIC(6,0), W CHARACTER(10))");
  const int rows = 300;
  for (int i = 1; i <= rows; ++i) {
    const std::string sql = "INSERT INTO R VALUES (" + std::to_string(i) + ", " + std::to_string((i * 37) % 101) +
                            ", '" + kWords[(i * 7) % 8] + "')";
    RunOn(Fox(), sql.c_str());
  }
  ASSERT_EQ(Value("(KEL_LPCREATE \"Fox.FOX.S.R\" \"LR\" \"ID\")"), "T") << Records(Sys());
  // Every row but each third gets a link on a point of its own.
  std::map<int32_t, int> rowOfLink;
  for (int i = 1; i <= rows; ++i) {
    if (i % 3 == 0) continue;
    const std::string made = Line("MAKE Point position=" + std::to_string(i) + ",0");
    const std::string handle = made.substr(made.rfind("made #") + 6, made.find('\n', made.rfind("made #")) - made.rfind("made #") - 6);
    const std::string id = Value("(KEL_LINKCREATE 2 1 4 (ent \"" + handle + "\") 5 \"LR\" 6 (list " +
                                 std::to_string(i) + ".0))");
    ASSERT_NE(id, "nil") << Records(Sys());
    rowOfLink[std::stoi(id)] = i;
  }
  // Conditions: comparisons, ranges, patterns, lists, their combinations.
  std::vector<std::string> conditions;
  for (int k = 0; k < 6; ++k) {
    const int a = (k * 17 + 5) % 101, b = (k * 29 + 40) % 101;
    const char* w = kWords[k % 8];
    conditions.push_back("N < " + std::to_string(a));
    conditions.push_back("N >= " + std::to_string(b) + " AND ID <= " + std::to_string(50 * (k + 1)));
    conditions.push_back("N BETWEEN " + std::to_string(a < b ? a : b) + " AND " + std::to_string(a < b ? b : a));
    conditions.push_back(std::string("W = '") + w + "'");
    conditions.push_back(std::string("W LIKE '") + std::string(w).substr(0, 2) + "%' OR N = " + std::to_string(a));
    conditions.push_back("NOT (N > " + std::to_string(b) + ") AND W <> '" + kWords[(k + 3) % 8] + "'");
    conditions.push_back("ID IN (" + std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(a + b) + ")");
  }
  conditions.push_back("N = 1000");
  // sqlite3 on the rows dbfread reads from the table file.
  std::string script =
      "import dbfread, sqlite3\n"
      "t = dbfread.DBF(" + foxsql::PyText(mSchemaDir + "/r.dbf") + ", encoding='cp1252', load=True)\n"
      "db = sqlite3.connect(':memory:')\n"
      "db.execute('CREATE TABLE R (ID INTEGER, N INTEGER, W TEXT)')\n"
      "for r in t.records: db.execute('INSERT INTO R VALUES (?, ?, ?)', (int(r['ID']), int(r['N']), r['W'].rstrip()))\n"
      "for c in [";
  for (const std::string& c : conditions) script += foxsql::PyText(c) + ",";
  script +=
      "]:\n"
      "  print(' '.join(str(i) for (i,) in db.execute('SELECT ID FROM R WHERE ' + c + ' ORDER BY ID')))\n";
  std::string out;
  ASSERT_EQ(Python(script, &out), 0) << out;
  std::istringstream lines(out);
  size_t found = 0, empty = 0;
  for (const std::string& c : conditions) {
    SCOPED_TRACE(c);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    std::set<int> expected;
    std::istringstream ids(line);
    for (int id; ids >> id;)
      if (id % 3 != 0) expected.insert(id);
    const std::string set = Value("(KEL_LSCREATE -3 \"Fox.FOX.S.R\" -1 \"" + c + "\")");
    std::set<int> got;
    if (set != "nil") {
      CKelLinkSet links(&Sys());
      ASSERT_EQ(links.Attach(std::stoi(set)), 1);
      for (int32_t i = 0; i < links.Count(); ++i) got.insert(rowOfLink.at(links.Get(i)));
    } else {
      EXPECT_EQ(Records(Sys()), "8/927");
    }
    EXPECT_EQ(got, expected);
    found += got.size();
    empty += got.empty() ? 1 : 0;
  }
  // The conditions select something, and not always everything.
  EXPECT_GT(found, 1000u);
  EXPECT_GE(empty, 1u);
  EXPECT_LT(empty, 10u);
}

}  // namespace
