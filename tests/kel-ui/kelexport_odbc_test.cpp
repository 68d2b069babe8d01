// KELEXPORT into a table of SQLite through tavodbc (the test's own
// odbc.ini names the data source), in both forms, read back with the
// SQLite library.
#include <string>
#include <vector>

#include "tests/kel-ui/exportcmdfixture.h"
#include "tests/odbc/odbcsources.h"

namespace uitest {
namespace {

class ExportOdbcTest : public ExportCmdTest, public odbctest::OdbcSources {
 protected:
  void SetUp() override {
    ExportCmdTest::SetUp();
    if (HasFatalFailure()) return;
    StartSources(/*pg=*/false);
    if (HasFatalFailure()) return;
    WriteKelIni(TavSections({"Lite"}, ""), "FOX.T=t\n");
    Connect("Lite");
  }
  void TearDown() override {
    ExportCmdTest::TearDown();
    StopSources();
  }
  // The rows of `table` in the SQLite file, "value|value".
  std::vector<std::string> LiteRows(const std::string& table) {
    std::vector<std::string> out;
    for (const auto& row : Lite("SELECT * FROM " + table + " ORDER BY 1")) {
      std::string line;
      for (std::string v : row) {
        while (!v.empty() && v.back() == ' ') v.pop_back();
        line += (line.empty() ? "" : "|") + v;
      }
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(ExportOdbcTest, TheCommandLineExportsIntoSqlite) {
  const std::string shown = Script(Lines(Lines({"SETVAR CMDDIA 0", "KELEXPORT"}, Linked()),
                                         {"All", "Native", "Lite..MAIN.OUTA", "sKip", "sKip", "SETVAR CMDDIA 1"}));
  EXPECT_NE(shown.find(M(19, 13)), std::string::npos) << shown;
  // ID is a numeric column of the Fox table: SQLite gives it back as a real.
  const std::vector<std::string> expected = {"1.0|" + P(0).substr(1), "2.0|" + P(3).substr(1)};
  EXPECT_EQ(LiteRows("OUTA"), expected) << shown;
}

TEST_F(ExportOdbcTest, TheDialogExportsIntoSqlite) {
  const std::string shown = Script(Lines(Lines({"KELEXPORT"}, Linked()),
                                         {"ID_LBOX_TABLES = 2", "ID_PLIST_ASSIGN = 0",
                                          "ID_EBOX_TARGET = Lite..MAIN.OUTC", "ID_BUTT_EXPORT", "ID_BUTT_CLOSE"}));
  const std::vector<std::string> expected = {"3.0|washer|" + P(2).substr(1)};
  EXPECT_EQ(LiteRows("OUTC"), expected) << shown;
}

}  // namespace
}  // namespace uitest
