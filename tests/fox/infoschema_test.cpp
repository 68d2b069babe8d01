// Tests of INFORMATION_SCHEMA.SCHEMATA and TABLES of a FoxPro catalog
// through the TAV client interface and the real tavfxp: what a client's
// queries return, conditions on several columns included.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fox/infofiles.h"
#include "tests/fox/dbfimage.h"
#include "tests/fox/foxclient.h"

namespace {

namespace fs = std::filesystem;

using foxinfo::SmallDbf;
using foxinfo::Trimmed;
using foxinfo::WriteFile;

// ---- Through the client and tavfxp ----------------------------------------------------------

class FoxInfoSchemaClientTest : public foxclient::FoxClientTest {
 protected:
  // Rows of `sql` with every value Trimmed; fails the test when it fails.
  foxclient::Rows Run(foxclient::Client& c, const std::string& sql) {
    // The status is checked with EXPECT, not ASSERT, because a function that returns a value
    // cannot leave through ASSERT. A failed query therefore still hands back whatever rows
    // arrived, and the caller's comparison may fail as well.
    foxclient::Rows rows;
    EXPECT_EQ(c.Query(sql, &rows), 1) << sql << ": " << c.LastConditions();
    // Values are cut in place through references, so expectations can be written without padding.
    // A value of blanks only becomes empty.
    for (auto& row : rows)
      for (auto& value : row) value = Trimmed(value);
    return rows;
  }
  // Takes the rows by value, so the caller's list keeps its delivered order. For tests in which
  // the order of the rows is not part of the expectation.
  static foxclient::Rows Sorted(foxclient::Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

// The rows are compared without Sorted, so their order is part of the expectation: the entries are
// written T, U and come back U, T, with S last although the written text has no entry for it.
TEST_F(FoxInfoSchemaClientTest, SchemataListsTheCatalogsSchemasNewestFirst) {
  fs::create_directories(mCatalogDir + "/t");
  fs::create_directories(mCatalogDir + "/u");
  // The entries are relative names. The expected PATH values show them resolved below mCatalogDir
  // and ended with a slash.
  WriteFoxIni("FOX.T=t\nFOX.U=u\n");
  foxclient::Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  EXPECT_EQ(Run(c, "SELECT CATALOG_NAME, SCHEMA_NAME, PATH FROM INFORMATION_SCHEMA.SCHEMATA"),
            (foxclient::Rows{{"FOX", "U", mCatalogDir + "/u/"},
                             {"FOX", "T", mCatalogDir + "/t/"},
                             {"FOX", "S", mCatalogDir + "/s/"}}));
}

TEST_F(FoxInfoSchemaClientTest, TablesListsDbfFilesOfEverySchema) {
  CopyFixture("parts");
  WriteFile(mSchemaDir + "/orders.dbf", SmallDbf());
  WriteFile(mSchemaDir + "/notes.txt", "not a table");
  fs::create_directories(mCatalogDir + "/t");
  WriteFile(mCatalogDir + "/t/ITEMS.DBF", SmallDbf());
  WriteFoxIni("FOX.T=t\n");
  foxclient::Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  const foxclient::Rows rows =
      Run(c, "SELECT TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE FROM INFORMATION_SCHEMA.TABLES");
  // Schema by schema in list order (T first); files in directory order.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"FOX", "T", "ITEMS", "BASE TABLE"}));
  // Directory order depends on the file system, so the two rows of S may come either way round and
  // are sorted before the comparison.
  EXPECT_EQ(Sorted({rows[1], rows[2]}), (foxclient::Rows{{"FOX", "S", "ORDERS", "BASE TABLE"},
                                                         {"FOX", "S", "PARTS", "BASE TABLE"}}));
  // A listed upper-case file opens under its listed name.
  EXPECT_EQ(Run(c, "SELECT A FROM FOX.T.ITEMS"), (foxclient::Rows{{"x"}}));
}

// The expected rows are not written out. Each case filters the full, unconditioned list with a
// predicate that says the same as its WHERE text, so both must be changed together.
TEST_F(FoxInfoSchemaClientTest, SeveralConditionsOnTablesReturnExactlyTheMatchingRows) {
  fs::create_directories(mCatalogDir + "/sales");
  for (const std::string& dir : {mSchemaDir, mCatalogDir + "/sales"})
    for (const char* file : {"parts.dbf", "orders.dbf", "x.dbf"}) WriteFile(dir + "/" + file, SmallDbf());
  // LEADS exists in SALES only. This gives the last case two conditions that each match some row
  // but no row together.
  WriteFile(mCatalogDir + "/sales/leads.dbf", SmallDbf());
  WriteFoxIni("FOX.SALES=sales\n");
  foxclient::Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  const foxclient::Rows all = Run(c, "SELECT TABLE_SCHEMA, TABLE_NAME FROM INFORMATION_SCHEMA.TABLES");
  // Three files in each of two schemas and LEADS make 3 + 3 + 1 = 7. The test stops here on
  // another count, because an incomplete list would also shorten the expected rows below.
  ASSERT_EQ(all.size(), 7u);

  struct Case {
    const char* label;
    const char* where;
    // The row holds the two selected columns, r[0] the schema and r[1] the name. Conditions on the
    // catalog and the type cannot be tested here; they hold for every table of this test, so the
    // predicate leaves them out.
    bool (*holds)(const std::vector<std::string>&);  // the test-side reading of the WHERE
  };
  // In the range case SALES offers LEADS, ORDERS, PARTS and X. LEADS sorts after 'L' and ORDERS
  // before 'P', but PARTS sorts after 'P', so two rows remain.
  const Case cases[] = {
      {"schema then name", "TABLE_SCHEMA = 'S' AND TABLE_NAME = 'X'",
       [](const std::vector<std::string>& r) { return r[0] == "S" && r[1] == "X"; }},
      {"name then schema", "TABLE_NAME = 'PARTS' AND TABLE_SCHEMA = 'SALES'",
       [](const std::vector<std::string>& r) { return r[0] == "SALES" && r[1] == "PARTS"; }},
      {"schema and a range", "TABLE_SCHEMA = 'SALES' AND TABLE_NAME > 'L' AND TABLE_NAME < 'P'",
       [](const std::vector<std::string>& r) { return r[0] == "SALES" && r[1] > "L" && r[1] < "P"; }},
      {"not equal twice", "TABLE_SCHEMA <> 'SALES' AND TABLE_NAME <> 'X'",
       [](const std::vector<std::string>& r) { return r[0] != "SALES" && r[1] != "X"; }},
      {"catalog, type and name", "TABLE_CATALOG = 'FOX' AND TABLE_TYPE = 'BASE TABLE' AND TABLE_NAME = 'ORDERS'",
       [](const std::vector<std::string>& r) { return r[1] == "ORDERS"; }},
      {"nothing satisfies both", "TABLE_SCHEMA = 'S' AND TABLE_NAME = 'LEADS'",
       [](const std::vector<std::string>&) { return false; }},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.label);
    foxclient::Rows expected;
    for (const auto& row : all)
      if (cs.holds(row)) expected.push_back(row);
    EXPECT_EQ(Sorted(Run(c, std::string("SELECT TABLE_SCHEMA, TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE ") +
                                cs.where)),
              Sorted(expected));
  }
  EXPECT_EQ(Run(c, "SELECT SCHEMA_NAME FROM INFORMATION_SCHEMA.SCHEMATA WHERE SCHEMA_NAME <> 'S' AND "
                   "CATALOG_NAME = 'FOX'"),
            (foxclient::Rows{{"SALES"}}));
}

// The catalog directory exists but has nothing in it. Run still expects both queries to succeed,
// so a catalog without schemas gives an empty result and not an error.
TEST_F(FoxInfoSchemaClientTest, CatalogWithoutSchemasListsNothing) {
  const std::string empty = mDir + "/empty";
  fs::create_directories(empty);
  WriteFoxIni("EMPTY=" + empty + "\n");
  foxclient::Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  EXPECT_TRUE(Run(c, "SELECT * FROM EMPTY.INFORMATION_SCHEMA.SCHEMATA").empty());
  EXPECT_TRUE(Run(c, "SELECT * FROM EMPTY.INFORMATION_SCHEMA.TABLES").empty());
}

TEST_F(FoxInfoSchemaClientTest, OtherInformationSchemaTablesAreRefused) {
  foxclient::Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  for (const char* name : {"VIEWS", "COLUMNS"}) {
    SCOPED_TRACE(name);
    foxclient::Rows rows;
    EXPECT_EQ(c.Query(std::string("SELECT * FROM INFORMATION_SCHEMA.") + name, &rows), 0);
    // The condition is looked for among those of the failed query, so the refusal must carry this
    // code and text and not just the status 0.
    EXPECT_TRUE(foxclient::Holds(c.Last(), 0xCF00, "INFORMATION_SCHEMA does not contain this table"))
        << c.LastConditions();
  }
  // The tables are read only.
  EXPECT_EQ(c.Exec("INSERT INTO INFORMATION_SCHEMA.TABLES VALUES ('FOX', 'S', 'X', 'BASE TABLE')"), 0);
}

}  // namespace
