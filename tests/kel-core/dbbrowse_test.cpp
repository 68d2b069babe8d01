// Catalogue browsing: environments and catalogs from TAV.INI, schemas and
// tables from tavfxp's INFORMATION_SCHEMA (and from TAV.INI's lists on the
// transaction test driver, which has none), every listed table selectable
// through its path; what DescribeNode tells at every level.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kel/core/list.h"
#include "tests/kel-core/dbfixture.h"

namespace {

namespace fs = std::filesystem;
using keldbtest::Records;

class KelBrowseTest : public keldbtest::KelDbTest {
 protected:
  // "text attr" of every entry of a listing; "<null>" for none.
  std::vector<std::string> Listed(const char* parent, int level) {
    std::unique_ptr<CKelPath> p = parent ? Path(parent) : nullptr;
    std::unique_ptr<CKelList> list(Db().ListNodes(p.get(), level));
    std::vector<std::string> out;
    if (!list) return {"<null>"};
    for (int32_t i = 0; i < list->Count(); ++i) {
      auto* e = static_cast<CKelPath*>(list->At(i));
      char name[256];
      e->MakeName(name, sizeof name, 4);
      char attr[16];
      snprintf(attr, sizeof attr, " %#x", static_cast<unsigned>(e->GetAttr()));
      out.push_back(name + std::string(attr));
    }
    return out;
  }
  // A table file in the schema directory `dir`, made through SQL.
  void Table(CKelDbSession* s, const char* sql) {
    std::unique_ptr<CKelDbStm> stm(s->NewStatement());
    ASSERT_EQ(stm->SetText(sql), 1);
    ASSERT_EQ(stm->ExecuteImmediate(), 1) << sql << Records(Sys());
  }
};

TEST_F(KelBrowseTest, EnvironmentsComeFromTavIni) {
  EXPECT_EQ(Listed(nullptr, 1), (std::vector<std::string>{"<null>"})) << "no environment listed yet";
  WriteKelIni("[ENVIRONMENTS]\nFox=the FoxPro tables\nTx1=\nOther=x\n");
  ASSERT_NE(Connect("Fox"), nullptr);
  EXPECT_EQ(Listed(nullptr, 1), (std::vector<std::string>{"FOX 0xc", "TX1 0x4", "OTHER 0x4"}));
}

TEST_F(KelBrowseTest, CatalogsComeFromKelCatalogsWithAConnectedSessionThatHasCatalogs) {
  // A value in double quotes is delimited (TAV.INI drops one pair of
  // enclosing quotes: the single ones keep the double ones).
  WriteKelIni("[KEL_CATALOGS]\nFox=FOX\nTx1=NOT\nFox='\"Second\"'\nFox=\n");
  EXPECT_EQ(Listed("Fox", 2), (std::vector<std::string>{"<null>"})) << "no session";
  ASSERT_NE(Connect("Fox"), nullptr);
  EXPECT_EQ(Listed("Fox", 2), (std::vector<std::string>{"FOX.FOX 0x18", "FOX.\"Second\" 0x18"}));
  ASSERT_NE(Connect("Tx1"), nullptr);
  EXPECT_EQ(Listed("Tx1", 2), (std::vector<std::string>{"<null>"})) << "a driver without catalogs";
}

TEST_F(KelBrowseTest, SchemasAndTablesComeFromInformationSchema) {
  WriteKelIni("", "FOX.Sales=sales\n");
  fs::create_directories(mCatalogDir + "/sales");
  CKelDbSession* fox = Connect("Fox");
  ASSERT_NE(fox, nullptr);
  Table(fox, "CREATE TABLE ORDERS (A INTEGER)");
  Table(fox, "CREATE TABLE ITEMS (A INTEGER)");
  Table(fox, "CREATE TABLE FOX.SALES.T2 (A INTEGER)");
  Sys().ClearErrors();
  // tavfxp names its schemas and tables in upper case: no quotes.
  EXPECT_EQ(Listed("Fox.FOX", 3), (std::vector<std::string>{"FOX.FOX.SALES 0xc", "FOX.FOX.S 0xc"})) << Records(Sys());
  std::vector<std::string> tables = Listed("Fox.FOX.S", 4);
  std::sort(tables.begin(), tables.end());  // in the directory's order
  EXPECT_EQ(tables, (std::vector<std::string>{"FOX.FOX.S.ITEMS 0xc", "FOX.FOX.S.ORDERS 0xc"})) << Records(Sys());
  EXPECT_EQ(Listed("Fox.FOX.SALES", 4), (std::vector<std::string>{"FOX.FOX.SALES.T2 0xc"})) << Records(Sys());
  EXPECT_EQ(Listed("Fox.FOX", 4), (std::vector<std::string>{"<null>"})) << "a parent without a schema";
  EXPECT_EQ(Sys().ErrorCount(), 0) << Records(Sys());

  // Every listed table is selectable through its listed path.
  for (const char* parent : {"Fox.FOX.S", "Fox.FOX.SALES"}) {
    auto p = Path(parent);
    std::unique_ptr<CKelList> tables(Db().ListNodes(p.get(), 4));
    ASSERT_NE(tables, nullptr) << parent;
    for (int32_t i = 0; i < tables->Count(); ++i) {
      char name[256];
      ASSERT_EQ(static_cast<CKelPath*>(tables->At(i))->MakeTableName(name, sizeof name), 1);
      std::unique_ptr<CKelDbStm> stm(fox->NewStatement());
      EXPECT_EQ(stm->BuildSelect(name, nullptr, nullptr, 0, nullptr), 1) << name << Records(Sys());
    }
  }
}

// Names as a DBMS answers them: mixed case and words that must be
// delimited in quotes, upper-case names as they are, a name with a double
// quote left out with a notice; the listing goes on after it.
TEST_F(KelBrowseTest, NamesFromTheDbmsBecomeComponentsByTheNameRule) {
  WriteKelIni("[Tx5]\nDriver=TxDriver\nCapabilities=0x60008C\nSchemata=Sales|SALES|Q\"T|select|a b|ZED\n"
              "Tables=Sales/Orders|Sales/ITEMS|SALES/X\n");
  ASSERT_NE(Connect("Tx5"), nullptr);
  EXPECT_EQ(Listed("Tx5.CAT", 3), (std::vector<std::string>{"TX5.CAT.\"Sales\" 0xc", "TX5.CAT.SALES 0xc",
                                                            "TX5.CAT.\"select\" 0xc", "TX5.CAT.\"a b\" 0xc",
                                                            "TX5.CAT.ZED 0xc"}));

  ASSERT_EQ(Sys().ErrorCount(), 1) << Records(Sys());
  EXPECT_EQ(Sys().ErrorKind(0), 2);
  EXPECT_EQ(Sys().ErrorCode(0), 3);
  EXPECT_NE(keltest::ItemText(Sys(), 0).find("Q\"T"), std::string::npos) << keltest::ItemText(Sys(), 0);
  Sys().ClearErrors();
  EXPECT_EQ(Listed("Tx5.CAT.\"Sales\"", 4),
            (std::vector<std::string>{"TX5.CAT.\"Sales\".\"Orders\" 0xc", "TX5.CAT.\"Sales\".ITEMS 0xc"}));
  EXPECT_EQ(Listed("Tx5.CAT.SALES", 4), (std::vector<std::string>{"TX5.CAT.SALES.X 0xc"}));
  EXPECT_EQ(Db().DescribeNode(Path("Tx5.CAT.\"Sales\"").get(), nullptr, nullptr), 1);
  EXPECT_EQ(Db().DescribeNode(Path("Tx5.CAT.sales").get(), nullptr, nullptr), 1) << "SALES";
  EXPECT_EQ(Db().DescribeNode(Path("Tx5.CAT.\"sales\"").get(), nullptr, nullptr), 0);
  EXPECT_EQ(Sys().ErrorCount(), 1) << "the notice of Q\"T again: " << Records(Sys());
}

TEST_F(KelBrowseTest, TheCatalogueQueriesAreTheTextsOfTheDesign) {
  CKelDbSession* fox = Connect("Fox");
  ASSERT_NE(fox, nullptr);
  // The texts of the queries, as a refused prepare names them: a catalog
  // that tavfxp does not have.
  std::unique_ptr<CKelList> none(Db().ListNodes(Path("Fox.C1").get(), 3));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 1028), "SELECT SCHEMA_NAME FROM C1.INFORMATION_SCHEMA.SCHEMATA FOR READ ONLY ");
  Sys().ClearErrors();
  none.reset(Db().ListNodes(Path("Fox.C1.\"O'Brien\"").get(), 4));
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 1028),
            "SELECT TABLE_NAME FROM C1.INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA=? FOR READ ONLY ");

  // The literal condition where the driver takes no CHARACTER VARYING
  // parameters: the quote in the name doubled.
  WriteKelIni("[Tx4]\nDriver=TxDriver\nCapabilities=0x60008C\nParamTypes=0x10\n");
  CKelDbSession* tx = Connect("Tx4");
  ASSERT_NE(tx, nullptr);
  Sys().ClearErrors();
  none.reset(Db().ListNodes(Path("Tx4.C1.\"O'Brien\"").get(), 4));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 1028),
            "SELECT TABLE_NAME FROM C1.INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA='O''Brien' FOR READ ONLY ");
}

TEST_F(KelBrowseTest, SchemasAndTablesFromTavIniWithoutInformationSchema) {
  WriteKelIni("[Tx4]\nDriver=TxDriver\nCapabilities=0x60000C\n\n[KEL_SCHEMAS]\nTx4.CAT=S1\nTx4.CAT='\"s2\"'\nTx4.OTHER=S3\n\n"
              "[KEL_TABLES]\nTx4.CAT.S1=T\nTx4.CAT.S2=U\n");
  ASSERT_NE(Connect("Tx4"), nullptr);
  EXPECT_EQ(Listed("Tx4.CAT", 3), (std::vector<std::string>{"TX4.CAT.S1 0x18", "TX4.CAT.\"s2\" 0x18"}));
  EXPECT_EQ(Listed("Tx4.CAT.S1", 4), (std::vector<std::string>{"TX4.CAT.S1.T 0x18"}));
  EXPECT_EQ(Listed("Tx4.CAT.S9", 4), (std::vector<std::string>{"<null>"}));
  ASSERT_NE(Connect("Tx1"), nullptr);
  EXPECT_EQ(Listed("Tx1.CAT", 3), (std::vector<std::string>{"<null>"})) << "a driver without schemas";
}

TEST_F(KelBrowseTest, DescribeNodeAtEveryLevel) {
  WriteKelIni("[ENVIRONMENTS]\nFox=the FoxPro tables\n");
  CTavUcStr description("untouched"), driver("untouched");
  EXPECT_EQ(Db().DescribeNode(Path("Tx1").get(), &description, &driver), 1) << "its DRIVER key";
  EXPECT_EQ(keldbtest::Narrow(&driver), "TxDriver");
  EXPECT_EQ(keldbtest::Narrow(&description), "untouched");
  driver = "untouched";
  EXPECT_EQ(Db().DescribeNode(Path("Nowhere").get(), &description, &driver), 0);
  Db().GetSession(Path("Nowhere").get());
  EXPECT_EQ(Db().DescribeNode(Path("Nowhere").get(), &description, &driver), 1) << "only a session";
  EXPECT_EQ(keldbtest::Narrow(&description), "untouched");
  EXPECT_EQ(keldbtest::Narrow(&driver), "untouched");
  EXPECT_EQ(Db().DescribeNode(Path("Fox").get(), &description, nullptr), 1);
  EXPECT_EQ(keldbtest::Narrow(&description), "the FoxPro tables");

  EXPECT_EQ(Db().DescribeNode(Path("Fox.FOX").get(), nullptr, nullptr), -1) << "no session";
  CKelDbSession* fox = Connect("Fox");
  ASSERT_NE(fox, nullptr);
  EXPECT_EQ(Db().DescribeNode(Path("Fox.FOX").get(), nullptr, nullptr), -1) << "catalogs cannot be confirmed";
  EXPECT_EQ(Db().DescribeNode(Path("Fox.FOX.S").get(), nullptr, nullptr), 1);
  EXPECT_EQ(Db().DescribeNode(Path("Fox.FOX.NOSUCH").get(), nullptr, nullptr), 0);
  Table(fox, "CREATE TABLE THERE (A INTEGER)");
  EXPECT_EQ(Db().DescribeNode(Path("Fox.FOX.S.THERE").get(), nullptr, nullptr), 1);
  Sys().ClearErrors();
  EXPECT_EQ(Db().DescribeNode(Path("Fox.FOX.S.MISSING").get(), nullptr, nullptr), 0);
  EXPECT_TRUE(Sys().FindError(5, 501) != -1 || Sys().FindError(5, 502) != -1)
      << "the statement's records stay: " << Records(Sys());
  Sys().ClearErrors();

  ASSERT_NE(Connect("Tx1"), nullptr);
  EXPECT_EQ(Db().DescribeNode(Path("Tx1.CAT").get(), nullptr, nullptr), 0) << "a driver without catalogs";
  EXPECT_EQ(Db().DescribeNode(Path("Tx1.CAT.S").get(), nullptr, nullptr), 0) << "a driver without schemas";
  WriteKelIni("[Tx4]\nDriver=TxDriver\nCapabilities=0x60000C\n");
  ASSERT_NE(Connect("Tx4"), nullptr);
  EXPECT_EQ(Db().DescribeNode(Path("Tx4.CAT.S").get(), nullptr, nullptr), -1) << "no INFORMATION_SCHEMA";
  EXPECT_EQ(Db().DescribeNode(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Db().DescribeNode(Path("").get(), nullptr, nullptr), 0);
}

}  // namespace
