// Test helper of the KELEXPORT tests: the command tests' fixture with table
// PARTS of "Fox" (a second schema T beside S), three LPNs on it (LA keyed
// by ID, LB by NAME, LC by both), four points linked through them and a
// fifth linked to nothing, LA's path the current DO; answers, file and
// message helpers, and python3-dbfread on a native table.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fox/foxsql.h"
#include "kel/ui/text.h"
#include "tests/kel-ui/uifixture.h"

namespace uitest {

class ExportCmdTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    if (HasFatalFailure()) return;
    // A second schema T of catalog FOX for targets typed with their schema.
    std::filesystem::create_directories(mCatalogDir + "/t");
    WriteKelIni("", "FOX.T=t\n");
    FoxTable("PARTS", "(ID INTEGER, NAME CHARACTER(12))", {"(1, 'bolt')", "(2, 'nut')", "(3, 'washer')", "(4, 'screw')"});
    MakeLpn("Fox.FOX.S.PARTS", "LA", {"ID"});
    MakeLpn("Fox.FOX.S.PARTS", "LB", {"NAME"});
    MakeLpn("Fox.FOX.S.PARTS", "LC", {"ID", "NAME"});
    for (int i = 0; i < 5; ++i) mPoints.push_back(Point(i));
    LinkTo(mPoints[0], "Fox.FOX.S.PARTS(LA)", {"1"});
    LinkTo(mPoints[1], "Fox.FOX.S.PARTS(LB)", {"nut"});
    LinkTo(mPoints[2], "Fox.FOX.S.PARTS(LC)", {"3", "washer"});
    LinkTo(mPoints[3], "Fox.FOX.S.PARTS(LA)", {"2"});
    ASSERT_EQ(Sys().SetCurrentDO(Path("Fox.FOX.S.PARTS(LA)").get()), 1);
  }

  std::string P(int i) { return Handle(mPoints[size_t(i)]); }
  // The four linked points as answers to "Select objects:", then the end.
  std::vector<std::string> Linked() { return {P(0), P(1), P(2), P(3), ""}; }
  std::string F(const std::string& name) const { return mDir + "/" + name; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // How often `text` occurs in `shown`.
  static int Count(const std::string& shown, const std::string& text) {
    int n = 0;
    for (size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1)) ++n;
    return n;
  }
  // Message (group, number) with its line end taken off.
  std::string M(int group, int number) {
    std::string text = Sys().Message(group, number);
    if (!text.empty() && text[0] == '\n') text.erase(0, 1);
    return text;
  }
  std::string M(int group, int number, const char* argument) {
    char text[512];
    KelFormat(text, sizeof text, Sys().Message(group, number), KelText(argument));
    return text[0] == '\n' ? text + 1 : text;
  }
  // The CDF line of a row of PARTS exported through LA (ID) for point i.
  std::string LaLine(int id, int i) {
    return std::to_string(id) + ",\"" + P(i).substr(1) + "\"\r\n";
  }
  // The rows of a native table as python3-dbfread reads them.
  std::string DbfRead(const std::string& file) {
    std::string out;
    EXPECT_EQ(foxsql::RunPython(mDir,
                                "import dbfread\n"
                                "t = dbfread.DBF(" + foxsql::PyText(file) + ")\n"
                                "print(' '.join('%s:%s:%d' % (f.name, f.type, f.length) for f in t.fields))\n"
                                "for r in t:\n"
                                "    print('|'.join(str(v).rstrip() for v in r.values()))\n",
                                &out),
              0)
        << out;
    return out;
  }
  // A CDF file as Python's csv module reads it: fields joined by "|", a
  // line per record.
  std::string CsvRead(const std::string& file) {
    std::string out;
    EXPECT_EQ(foxsql::RunPython(mDir,
                                "import csv\n"
                                "with open(" + foxsql::PyText(file) + ", newline='') as f:\n"
                                "    for r in csv.reader(f):\n"
                                "        print('|'.join(r))\n",
                                &out),
              0)
        << out;
    return out;
  }
  // The same file imported by sqlite3's .import --csv into a table of
  // `columns` ("a, b"), its rows selected with the fields joined by "|".
  std::string SqliteImport(const std::string& file, const std::string& columns, const std::string& joined) {
    const std::string script = mDir + "/import.sql";
    std::ofstream(script) << "CREATE TABLE t(" << columns << ");\n.import --csv " << file << " t\nSELECT "
                          << joined << " FROM t;\n";
    std::string out;
    EXPECT_EQ(foxsql::RunScript("sh", "sh", mDir, "sqlite3 -batch :memory: < " + script, &out), 0) << out;
    return out;
  }
  std::vector<std::string> Lines(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  }

  std::vector<uint32_t> mPoints;
};

}  // namespace uitest
