// Synchronising links and confirming LPN erasure: the selection parser,
// the command-line synchronisation after other programs changed the
// tables, the dialog's group selection and highlighting, and the erase
// confirmation dialog.
#include "kel/core/synch.h"
#include "kel/ui/synchdlg.h"
#include "tests/fox/foxsql.h"
#include "tests/kel-ui/uifixture.h"

namespace uitest {
namespace {

TEST(KelParseSelection, TakesTheNumbersThatNameEntries) {
  struct Case {
    const char* text;
    int32_t count;
    std::vector<int32_t> want;
  } cases[] = {
      {"", 5, {}},
      {"0 2 4", 5, {0, 2, 4}},
      {"  3   1 ", 5, {3, 1}},
      {"1 1 1", 5, {1}},
      {"5 7 99999999999999999999 2", 5, {2}},
      {"-1 +2 3x 2", 5, {2}},
      {"0", 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(KelParseSelection(c.text, c.count), c.want) << c.text;
  EXPECT_TRUE(KelParseSelection(nullptr, 3).empty());
}

class SynchTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    if (HasFatalFailure()) return;
    Sql("Fox", "CREATE TABLE PARTS (ID INTEGER, NAME CHARACTER(20))");
    for (const char* row : {"(1, 'bolt')", "(2, 'nut')", "(3, 'washer')"})
      Sql("Fox", (std::string("INSERT INTO PARTS VALUES ") + row).c_str());
    Sql("Fox", "CREATE TABLE ITEMS (ID INTEGER)");
    Sql("Fox", "INSERT INTO ITEMS VALUES (7)");
    MakeLpn("Fox.FOX.S.PARTS", "L1", {"ID"});
    MakeLpn("Fox.FOX.S.ITEMS", "L3", {"ID"});
    for (int i = 0; i < 4; ++i) mPoints.push_back(Point(i));
    LinkTo(mPoints[0], "Fox.FOX.S.PARTS(L1)", {"1"});
    LinkTo(mPoints[1], "Fox.FOX.S.PARTS(L1)", {"2"});
    LinkTo(mPoints[2], "Fox.FOX.S.PARTS(L1)", {"3"});
    LinkTo(mPoints[3], "Fox.FOX.S.ITEMS(L3)", {"7"});
  }
  std::string P(int i) { return Handle(mPoints[size_t(i)]); }
  int Python(const std::string& script, std::string* out) { return foxsql::RunPython(mDir, script, out); }
  std::string SchemaDir() const { return mDir + "/data/s"; }
  std::vector<uint32_t> mPoints;
};

TEST_F(SynchTest, Explore) {
  std::string out;
  ASSERT_EQ(Python("import dbf\nt = dbf.Table(" + foxsql::PyText(SchemaDir() + "/parts.dbf") + ")\nt.open(dbf.READ_WRITE)\n"
                   "for r in t:\n    if r.ID == 2: dbf.delete(r)\nt.close()\n", &out), 0) << out;
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) std::remove((SchemaDir() + "/items" + ext).c_str());
  ASSERT_EQ(Sys().SetCurrentDO(Path("Fox").get()), 1);
  std::cout << Script({"SETVAR CMDDIA 0", "KELADMIN", "Options", "Synchronize", "Fix", "eXit", "eXit", "SETVAR CMDDIA 1"});
  ASSERT_EQ(Reopen(), 1);
  for (auto& l : Links()) std::cout << "LINK " << l << "\n";
}

}  // namespace
}  // namespace uitest
