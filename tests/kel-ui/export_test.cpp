// The export writers of a table node over link sets of a test drawing:
// CDF and SDF files and native tables on tavfxp and on the transaction test
// driver, in set order, empty sets, a target that exists, the preconditions,
// a failure part-way, the bound and literal insert paths, target names that
// need delimiting, and the files and tables read back by readers nobody
// here wrote (Python's csv module, sqlite3's .import, python3-dbfread).
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kel/core/dbframe.h"
#include "kel/ui/textfile.h"
#include "tests/kel-ui/exportfixture.h"

namespace {

namespace fs = std::filesystem;
using exporttest::Key;
using keldbtest::Records;

class KelExportTest : public exporttest::ExportTest {
 protected:
  // An LPN L1 on table T of `environment` ("Fox.FOX.S" or "Tx1..") keyed
  // by K CHARACTER(6) and N INTEGER, with links of the rows (K, N) in this
  // order; their ids in mIds, their holders' handles in mHandles.
  CKelLPN* Linked(const std::string& environment, const std::vector<std::pair<std::string, int32_t>>& rows) {
    CKelLPN* lpn = MakeLpn((environment + ".T(L1)").c_str(), {{"K", 1, 6}, {"N", 4}});
    if (!lpn) return nullptr;
    for (const auto& [k, n] : rows) {
      mIds.push_back(Link(lpn, {Key(k), Key(n)}));
      mHandles.push_back(HandleOf(mLastPoint));
      mHolders.push_back(mLastPoint);
    }
    return lpn;
  }
  // The rows of table `name` of tavfxp's schema directory as python3-dbfread
  // reads them: the fields ("NAME:type:length"), then one line per record.
  std::string DbfRead(const std::string& name) {
    std::string out;
    const int status = Python(
        "import dbfread\n"
        "t = dbfread.DBF(" + foxsql::PyText(mSchemaDir + "/" + name + ".dbf") + ")\n"
        "print(' '.join('%s:%s:%d' % (f.name, f.type, f.length) for f in t.fields))\n"
        "for r in t:\n"
        "    print('|'.join(str(v).rstrip() for v in r.values()))\n",
        &out);
    EXPECT_EQ(status, 0) << out;
    return out;
  }
  // The rows of T on the session of `environment` in stored order.
  std::vector<std::string> RowsOfT(const char* environment) {
    CKelDbSession* s = Db().FindSession(Path(environment).get());
    EXPECT_NE(s, nullptr);
    if (!s) return {};
    std::unique_ptr<CKelDbStm> stm(s->NewStatement());
    EXPECT_EQ(stm->BuildSelectWhere("T", nullptr, nullptr, 0, nullptr), 1) << Records(Sys());
    return ReadRows(*stm);
  }

  std::vector<int32_t> mIds;
  std::vector<std::string> mHandles;
  std::vector<uint32_t> mHolders;
};

TEST_F(KelExportTest, CdfLinesInSetOrderWithoutASession) {
  ASSERT_NE(Linked("Tx1..", {{"ab", 1}, {" c d", -20}, {"e\"f", 300}}), nullptr);
  auto source = Table("Tx1...T(L1)");
  ASSERT_EQ(source->GetAttr() & kKelAttrSession, 0) << "nothing connected";
  CKelLinkSet& set = SetOf({mIds[2], mIds[0], mIds[1]});
  const std::string path = File("links.cdf");
  ASSERT_EQ(source->ExportText(&set, path.c_str(), 3), 1) << Records(Sys());
  EXPECT_EQ(Bytes(path), "\"e\"f\",300,\"" + mHandles[2] + "\"\r\n" +   //
                             "\"ab\",1,\"" + mHandles[0] + "\"\r\n" +    //
                             "\" c d\",-20,\"" + mHandles[1] + "\"\r\n");
  EXPECT_EQ(Sys().ErrorCount(), 0) << Records(Sys());
}

TEST_F(KelExportTest, SdfLinesInTheColumnsWidths) {
  ASSERT_NE(Linked("Tx1..", {{"ab", 1}, {"abcdef", -20}}), nullptr);
  auto source = Table("Tx1...T(L1)");
  CKelLinkSet& set = SetOf({mIds[0], mIds[1]});
  const std::string path = File("links.sdf");
  ASSERT_EQ(source->ExportText(&set, path.c_str(), 4), 1) << Records(Sys());
  // K is 6 wide, N (INTEGER) as the row lists show it, HANDLES 16.
  CKelDbRow probe(&Sys());
  ASSERT_EQ(probe.InitColumns(keldbtest::Columns(Sys(), {{"N", 4}}).get()), 1);
  const size_t n = static_cast<size_t>(probe.DisplayWidth(0));
  auto field = [](const std::string& text, size_t width, bool first) {
    return std::string(width - text.size() + (first ? 0 : 1), ' ');
  };
  const std::string expected =
      field("ab", 6, true) + "\"ab\"" + field("1", n, false) + "1" + field(mHandles[0], 16, false) + "\"" +
      mHandles[0] + "\"\r\n" + "\"abcdef\"" + field("-20", n, false) + "-20" + field(mHandles[1], 16, false) +
      "\"" + mHandles[1] + "\"\r\n";
  EXPECT_EQ(Bytes(path), expected);
}

TEST_F(KelExportTest, AnEmptySetMakesAnEmptyFileAndAFreshTable) {
  ASSERT_NE(Connect("Fox"), nullptr);
  Sql("Fox", "CREATE TABLE X (Z CHARACTER(3))");
  Sql("Fox", "INSERT INTO X VALUES ('old')");
  ASSERT_NE(Linked("Fox.FOX.S", {{"ab", 1}}), nullptr);
  auto source = Table("Fox.FOX.S.T(L1)");
  CKelLinkSet& empty = SetOf({});
  const std::string path = File("empty.cdf");
  chantest::WriteFile(path, "old contents\r\n");
  ASSERT_EQ(source->ExportText(&empty, path.c_str(), 3), 1) << Records(Sys());
  EXPECT_EQ(Bytes(path), "");
  auto target = Table("Fox.FOX.S.X");
  ASSERT_NE(target->GetAttr() & kKelAttrExists, 0);
  ASSERT_EQ(source->ExportNative(&empty, target.get()), 1) << Records(Sys());
  EXPECT_NE(target->GetAttr() & kKelAttrExists, 0);
  EXPECT_EQ(DbfRead("x"), "K:C:6 N:N:12 HANDLES:C:16\n") << "dropped and created with the export columns";
}

TEST_F(KelExportTest, NativeExportIntoTavfxpReadByDbfread) {
  ASSERT_NE(Connect("Fox"), nullptr);
  Sql("Fox", "CREATE TABLE X (Z INTEGER)");
  Sql("Fox", "INSERT INTO X VALUES (9)");
  ASSERT_NE(Linked("Fox.FOX.S", {{"ab", 1}, {"c d", -20}, {"ab", 1}}), nullptr);
  auto source = Table("Fox.FOX.S.T(L1)");
  auto target = Table("Fox.FOX.S.X");
  CKelLinkSet& set = SetOf({mIds[1], mIds[0], mIds[2]});
  ASSERT_EQ(source->ExportNative(&set, target.get()), 1) << Records(Sys());
  EXPECT_EQ(DbfRead("x"), "K:C:6 N:N:12 HANDLES:C:16\n"
                          "c d|-20|" + mHandles[1] + "\n"
                          "ab|1|" + mHandles[0] + "\n"
                          "ab|1|" + mHandles[2] + "\n")
      << "one row per link, the target dropped first";
}

TEST_F(KelExportTest, TheSourceMustHaveAnLpnKnownToTheDrawing) {
  ASSERT_NE(Linked("Tx1..", {{"ab", 1}}), nullptr);
  auto bare = Table("Tx1...T");
  CKelLinkSet& set = SetOf({mIds[0]});
  const std::string path = File("none.cdf");
  EXPECT_EQ(bare->ExportText(&set, path.c_str(), 3), 0);
  EXPECT_EQ(Records(Sys()), "2/13");
  EXPECT_FALSE(fs::exists(path)) << "nothing created";
  auto target = Table("Tx1...X");
  EXPECT_EQ(bare->ExportNative(&set, target.get()), 0);
  EXPECT_EQ(Records(Sys()), "2/13");
}

TEST_F(KelExportTest, ATextExportOnlyIntoAFileThatOpensForCdfOrSdf) {
  ASSERT_NE(Linked("Tx1..", {{"ab", 1}}), nullptr);
  auto source = Table("Tx1...T(L1)");
  CKelLinkSet& set = SetOf({mIds[0]});
  EXPECT_EQ(source->ExportText(&set, File("no/such/dir/x.cdf").c_str(), 3), 0);
  ASSERT_GE(Sys().ErrorCount(), 1);
  EXPECT_EQ(Sys().ErrorCode(0), 402);
  const std::string path = File("mode.txt");
  EXPECT_EQ(source->ExportText(&set, path.c_str(), 2), 0) << "a statement file is not written";
  EXPECT_EQ(source->ExportText(&set, path.c_str(), 5), 0);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(KelExportTest, TheTargetMustHaveASession) {
  ASSERT_NE(Linked("Tx1..", {{"ab", 1}}), nullptr);
  auto source = Table("Tx1...T(L1)");
  auto target = Table("Tx2...X");
  CKelLinkSet& set = SetOf({mIds[0]});
  EXPECT_EQ(source->ExportNative(&set, target.get()), 0);
  EXPECT_EQ(Records(Sys()), "2/12");
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 1030), "L1") << "with the source path";
  EXPECT_EQ(keltest::ItemText(Sys(), 0, 1031), "TX1");
}

TEST_F(KelExportTest, AFailurePartWayKeepsWhatWasWritten) {
  ASSERT_NE(Connect("Fox"), nullptr);
  ASSERT_NE(Linked("Fox.FOX.S", {{"a", 1}, {"b", 2}, {"c", 3}}), nullptr);
  auto source = Table("Fox.FOX.S.T(L1)");
  // The second link's holder is open for write elsewhere: it cannot be
  // opened for its handle.
  QdDbObject* holder = nullptr;
  ASSERT_EQ(QdEmbedDrawing()->open(&holder, mHolders[1], kQdForWrite, false), kQdOk);
  CKelLinkSet& set = SetOf({mIds[0], mIds[1], mIds[2]});
  const std::string path = File("part.cdf");
  EXPECT_EQ(source->ExportText(&set, path.c_str(), 3), 0);
  EXPECT_EQ(Bytes(path), "\"a\",1,\"" + mHandles[0] + "\"\r\n");
  auto target = Table("Fox.FOX.S.X");
  EXPECT_EQ(source->ExportNative(&set, target.get()), 0);
  EXPECT_EQ(Records(Sys()), "6/701");
  holder->close();
  EXPECT_EQ(DbfRead("x"), "K:C:6 N:N:12 HANDLES:C:16\na|1|" + mHandles[0] + "\n");
}

TEST_F(KelExportTest, BoundAndLiteralInsertsGiveTheSameTable) {
  // Tx4 takes no type as a dynamic parameter: every row is a literal INSERT.
  WriteKelIni("[Tx4]\nDriver=TxDriver\nParamTypes=0\nLog=" + mLog + "\n");
  ASSERT_NE(Connect("Tx1"), nullptr);
  ASSERT_NE(Connect("Tx4"), nullptr);
  CKelLPN* lpn = MakeLpn("Tx1...T(L1)", {{"A", 4}});
  ASSERT_NE(lpn, nullptr);
  std::vector<int32_t> ids;
  std::vector<std::string> handles;
  for (int32_t a : {7, -1, 7, 12}) {
    ids.push_back(Link(lpn, {Key(a)}));
    handles.push_back(HandleOf(mLastPoint));
  }
  auto source = Table("Tx1...T(L1)");
  CKelLinkSet& set = SetOf(ids);
  // The test driver keeps its table T (A INTEGER, B CHARACTER(10)) through
  // DROP and CREATE, which it only records: the rows follow its own three.
  auto bound = Table("Tx1...T");
  auto literal = Table("Tx4...T");
  TakeLog();
  ASSERT_EQ(source->ExportNative(&set, bound.get()), 1) << Records(Sys());
  std::vector<std::string> sentAtOnce = TakeLog();
  EXPECT_TRUE(std::none_of(sentAtOnce.begin(), sentAtOnce.end(),
                           [](const std::string& l) { return l.find("INSERT") != std::string::npos; }))
      << "bound: one prepared INSERT, executed per row";
  ASSERT_EQ(source->ExportNative(&set, literal.get()), 1) << Records(Sys());
  std::vector<std::string> inserts;
  for (const std::string& line : TakeLog())
    if (line.find("INSERT") != std::string::npos) inserts.push_back(line);
  ASSERT_EQ(inserts.size(), 4u);
  EXPECT_EQ(inserts[1].rfind("TX4: INSERT  INTO T VALUES  ( -1,'" + handles[1], 0), 0u) << inserts[1];
  for (const std::string& line : inserts) EXPECT_EQ(line.find('?'), std::string::npos) << line;
  const std::vector<std::string> expected = {"1|one",
                                             "2|two",
                                             "3|three",
                                             "7|" + handles[0],
                                             "-1|" + handles[1],
                                             "7|" + handles[2],
                                             "12|" + handles[3]};
  EXPECT_EQ(RowsOfT("Tx1"), expected);
  EXPECT_EQ(RowsOfT("Tx4"), expected);
}

TEST_F(KelExportTest, TargetNamesReachSqlOnlyThroughTheIdentifierPrinter) {
  ASSERT_NE(Connect("Fox"), nullptr);
  Sql("Fox", "CREATE TABLE U (Z INTEGER)");
  ASSERT_NE(Linked("Fox.FOX.S", {{"ab", 1}}), nullptr);
  auto source = Table("Fox.FOX.S.T(L1)");
  CKelLinkSet& set = SetOf({mIds[0]});
  const auto before = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(mSchemaDir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> existing = before();
  // A name with a blank, and one holding a double quote (a component kept
  // as it was given, as programs hand paths over): printed as it is, the
  // second would end the name and drop U. tavfxp takes names of at most 8
  // characters.
  const char* tables[] = {"\"MY TABLE\"", "\"U\";DROP\""};
  const char* files[] = {"my table.dbf", "u\";drop.dbf"};
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(tables[t]);
    std::unique_ptr<CKelPath> path = Path("Fox.FOX.S.X");
    ASSERT_EQ(path->Set(4, tables[t], 0), 1);
    auto target = std::make_unique<CKelCTable>(&Sys());
    target->Init();
    ASSERT_EQ(target->Check(path.get()), 1) << Records(Sys());
    ASSERT_EQ(source->ExportNative(&set, target.get()), 1) << Records(Sys());
    std::vector<std::string> now = before();
    std::vector<std::string> added;
    std::set_difference(now.begin(), now.end(), existing.begin(), existing.end(), std::back_inserter(added));
    EXPECT_EQ(added, std::vector<std::string>{files[t]}) << "that table and nothing else";
    EXPECT_TRUE(fs::exists(mSchemaDir + "/u.dbf")) << "U is untouched";
    fs::remove(mSchemaDir + "/" + files[t]);
  }
}

TEST_F(KelExportTest, CdfReadByPythonCsvAndSqliteImport) {
  ASSERT_NE(Linked("Tx1..", {{"ab", 1}, {" c d", -20}, {"x,y", 300}}), nullptr);
  auto source = Table("Tx1...T(L1)");
  CKelLinkSet& set = SetOf(mIds);
  const std::string path = File("links.csv");
  ASSERT_EQ(source->ExportText(&set, path.c_str(), 3), 1) << Records(Sys());
  const std::string expected = "ab|1|" + mHandles[0] + "\n" + " c d|-20|" + mHandles[1] + "\n" + "x,y|300|" +
                               mHandles[2] + "\n";
  std::string out;
  ASSERT_EQ(Python("import csv\n"
                   "with open(" + foxsql::PyText(path) + ", newline='') as f:\n"
                   "    for r in csv.reader(f):\n"
                   "        print('|'.join(r))\n",
                   &out),
            0)
      << out;
  EXPECT_EQ(out, expected);
  int status = -1;
  out = Run("sqlite3 -batch :memory:",
            "CREATE TABLE t(k TEXT, n INTEGER, h TEXT);\n.import --csv " + path +
                " t\nSELECT k || '|' || n || '|' || h FROM t;\n",
            &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, expected);
}

TEST_F(KelExportTest, SdfSplitByTheColumnWidths) {
  ASSERT_NE(Linked("Tx1..", {{"ab", 1}, {" c d", -20}, {"abcdef", 300}}), nullptr);
  auto source = Table("Tx1...T(L1)");
  CKelLinkSet& set = SetOf(mIds);
  const std::string path = File("links.sdf");
  ASSERT_EQ(source->ExportText(&set, path.c_str(), 4), 1) << Records(Sys());
  CKelDbRow probe(&Sys());
  ASSERT_EQ(probe.InitColumns(keldbtest::Columns(Sys(), {{"N", 4}}).get()), 1);
  // Field by field: a separator blank after the first, the width, and the
  // double quotes of a character value outside it.
  std::string out;
  ASSERT_EQ(Python("import sys\n"
                   "fields = [(6, True), (" + std::to_string(probe.DisplayWidth(0)) + ", False), (16, True)]\n"
                   "for line in open(" + foxsql::PyText(path) + ", 'rb').read().decode('ascii').split('\\r\\n')[:-1]:\n"
                   "    at, values = 0, []\n"
                   "    for i, (width, quoted) in enumerate(fields):\n"
                   "        at += 1 if i else 0\n"
                   "        size = width + (2 if quoted else 0)\n"
                   "        text = line[at:at + size]\n"
                   "        at += size\n"
                   "        text = text.lstrip(' ')\n"
                   "        values.append(text[1:-1] if quoted else text)\n"
                   "    assert at == len(line), (at, len(line))\n"
                   "    print('|'.join(values))\n",
                   &out),
            0)
      << out;
  EXPECT_EQ(out, "ab|1|" + mHandles[0] + "\n" + " c d|-20|" + mHandles[1] + "\n" + "abcdef|300|" + mHandles[2] +
                     "\n");
}

}  // namespace
