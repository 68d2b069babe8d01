// tavodbc against the scripted ODBC driver: the answers no real source
// gives (owners, type tables, capabilities, warnings, unknown return codes,
// column descriptions) and the texts that must reach the source whole.
#include <fstream>

#include "tav/values/char.h"
#include "tav/values/integer.h"
#include "tests/odbc/odbcfixture.h"

namespace {

using namespace odbctest;


// Runs the driver against a source whose replies come from a text file. A test calls Script()
// before it constructs a Client, because the connection finds the driver and its script through
// the ini files written there. Received() then shows which statement texts got as far as the
// source, which is how tests tell a refused statement from one that was sent.
class OdbcScriptTest : public OdbcTest {
 protected:
  // Data source and environment "S" on the scripted driver with `script`;
  // `options` go to the environment's section.
  void Script(const std::string& script, const std::string& options = "") {
    // The log line is appended to the test's own lines, so a script that isn't empty has to end in
    // a newline; otherwise its last line and the log line would run together.
    chantest::WriteFile(mOdbcDir + "/script.txt", script + "log " + StatementLog() + "\n");
    WriteOdbcIni("[Scripted]\nDriver=" + std::string(TAV_SCRIPT_ODBC) + "\n",
                 "[S]\nDriver=Scripted\nScript=" + mOdbcDir + "/script.txt\n");
    // The options land inside section [S], right after its Driver line, so each option needs its
    // own closing newline as well.
    WriteTavIni("", "[S]\nDriver=OdbcDriver\n" + options);
  }
  std::string StatementLog() const { return mOdbcDir + "/statements.log"; }
  // The statement texts the source received, each "<length> <text>".
  std::string Received() { return chantest::ReadFile(StatementLog()); }
};

// One row of the table below: the script and the environment options go in, and four words are
// expected back from Info(0), Info(8), Info(9) and Info(10), in the order of the fields.
struct CapabilityCase {
  const char* name;
  std::string script;
  std::string options;
  uint32_t capabilities;
  uint32_t columns;
  uint32_t params;
  uint32_t isolation;
};

class OdbcCapabilityTest : public OdbcScriptTest,
                           public ::testing::WithParamInterface<CapabilityCase> {};

// Bits every answer keeps, and the source without any answer.
constexpr uint32_t kBase = 0xE79FFF73u;
// Two separate bits: 0x08000000 for positioned delete and 0x10000000 for positioned update. The
// PositionedDeleteOnly row expects the first without the second.
constexpr uint32_t kPositioned = 0x18000000u;
// Comes to 0xFF9FFF7F. The bits left clear are 0x80 for the information schema and 0x200000 and
// 0x400000 for transactions, which the rows add where the case calls for them.
constexpr uint32_t kNoAnswers = kBase | kPositioned | 0x0C;

// The words are compared as unsigned 32 bit values because the capability word has its top bit set
// and would be negative as a signed number. The parameter word stays 0x2 in each row, whatever the
// type table says, since the scripted source has no SQLDescribeParam.
TEST_P(OdbcCapabilityTest, WordsFollowTheSourceAnswers) {
  const CapabilityCase& k = GetParam();
  Script(k.script, k.options);
  Client c("S");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  EXPECT_EQ(static_cast<uint32_t>(c.Info(0)), k.capabilities) << std::hex << c.Info(0);
  EXPECT_EQ(static_cast<uint32_t>(c.Info(8)), k.columns) << std::hex << c.Info(8);
  EXPECT_EQ(static_cast<uint32_t>(c.Info(9)), k.params) << std::hex << c.Info(9);
  EXPECT_EQ(static_cast<uint32_t>(c.Info(10)), k.isolation) << std::hex << c.Info(10);
}

// The numbers after "info" are SQLGetInfo codes, those after "types" ODBC type codes. SomeTypes
// offers integer, smallint, double, timestamp and binary, and expects 0x6F3FC: numeric types are
// covered by double and dates by timestamp, while 0x2, 0xC00 and 0x10000 stay clear for want of a
// character or time type. WritableReadCommitted expects isolation 0x11, the level 0x10 plus its
// writable bit 0x01; these two bits count as a choice and so bring 0x400000 as well.
INSTANTIATE_TEST_SUITE_P(
    Sources, OdbcCapabilityTest,
    ::testing::Values(
        // Nothing answered: writable, every level, both positioned forms,
        // two name levels; no type table, so every type; no SQLDescribeParam.
        CapabilityCase{"NoAnswers", "", "", kNoAnswers, 0x7FFFE, 0x2, 0x7F},
        CapabilityCase{"NoAnswersAutocommitOff", "", "AUTOCOMMIT=OFF\n", kNoAnswers | 0x600000, 0x7FFFE,
                       0x2, 0x7F},
        // Owners "" and length 0: no owners; a qualifier is then the one level.
        CapabilityCase{"OwnersEmpty", "info 39 -\ninfo 32 0\ninfo 42 database\n", "",
                       kBase | kPositioned | 0x08, 0x7FFFE, 0x2, 0x7F},
        CapabilityCase{"OwnersEmptyButLong", "info 39 -\ninfo 32 30\ninfo 42 database\n", "",
                       kBase | kPositioned | 0x0C, 0x7FFFE, 0x2, 0x7F},
        CapabilityCase{"OwnersAndEmptyQualifier", "info 42 -\n", "", kBase | kPositioned | 0x08,
                       0x7FFFE, 0x2, 0x7F},
        CapabilityCase{"NoOwnersEmptyQualifier", "info 39 -\ninfo 32 0\ninfo 42 -\n", "",
                       kBase | kPositioned, 0x7FFFE, 0x2, 0x7F},
        // Only VARCHAR in the type table: CHARACTER and CHARACTER VARYING.
        CapabilityCase{"VarcharOnly", "types 12\n", "", kNoAnswers, 0x10002, 0x2, 0x7F},
        CapabilityCase{"SomeTypes", "types 4 5 8 11 -2\n", "", kNoAnswers,
                       0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x20 | 0x200 | 0x3000 | 0xC000 | 0x20000 | 0x40000 |
                           0x4 | 0x8 | 0x10,
                       0x2, 0x7F},
        // Read only with READ COMMITTED alone: one level, no SET TRANSACTION.
        CapabilityCase{"ReadOnlyReadCommitted", "info 25 Y\ninfo 72 2\ninfo 46 2\n", "AUTOCOMMIT=OFF\n",
                       kNoAnswers | 0x200000, 0x7FFFE, 0x2, 0x10},
        CapabilityCase{"WritableReadCommitted", "info 25 N\ninfo 72 2\ninfo 46 2\n", "AUTOCOMMIT=OFF\n",
                       kNoAnswers | 0x600000, 0x7FFFE, 0x2, 0x11},
        CapabilityCase{"NoTransactions", "info 46 0\n", "AUTOCOMMIT=OFF\n", kNoAnswers, 0x7FFFE, 0x2, 0x7F},
        CapabilityCase{"PositionedDeleteOnly", "info 80 1\n", "", kBase | 0x08000000 | 0x0C, 0x7FFFE, 0x2,
                       0x7F},
        CapabilityCase{"InformationSchema", "", "INFORMATION_SCHEMA=SYS\n", kNoAnswers | 0x80, 0x7FFFE,
                       0x2, 0x7F}),
    [](const ::testing::TestParamInfo<CapabilityCase>& info) { return std::string(info.param.name); });

TEST_F(OdbcScriptTest, ColumnsAreDescribedFromTheSourceTypes) {
  // A column line holds name, ODBC type code, precision, scale and nullability, in the order of
  // SQLDescribeCol. A row line holds the values, separated by bars.
  Script(
      "column C0 1 0 0 1\ncolumn T26 11 26 0 0\ncolumn T19 11 19 0 1\ncolumn B4 -2 4 0 2\n"
      "column LONGTEXT -1 100000 0 1\n"
      "row abc|2001-02-03 04:05:06.250000|2001-02-03 04:05:06|deadbeef|x\n");
  Client c("S");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(), Wide("SELECT C0, T26, T19, B4, LONGTEXT FROM X")), 1)
      << Conditions(statement);
  ASSERT_EQ(statement.ColumnCount(), 5);
  // C0 has precision 0 and gets the length 254. The timestamp precision counts characters: 19 end
  // at the seconds, giving TIMESTAMP(0), and 26 add a point and six digits. Four bytes make
  // BIT(32), and the 100000 characters of LONGTEXT are limited to 4000.
  const std::vector<std::string> types = {"CHARACTER(254)", "TIMESTAMP", "TIMESTAMP(0)", "BIT(32)",
                                          "CHARACTER VARYING(4000)"};
  for (int32_t i = 0; i < 5; ++i) {
    CTavUcStr printed;
    statement.ColumnDesc(i)->Type()->PrintType(&printed);
    // Just the leading part is compared, so whatever PrintType writes after the type does not
    // matter here.
    EXPECT_EQ(Narrow(printed).substr(0, types[static_cast<size_t>(i)].size()), types[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(statement.ColumnDesc(0)->Nullable(), 1);
  EXPECT_EQ(statement.ColumnDesc(1)->Nullable(), 0);
  // The script's 2 is ODBC's "nullability unknown", which is reported as -1 and not as either
  // definite answer.
  EXPECT_EQ(statement.ColumnDesc(3)->Nullable(), -1);
  CTavClientCursor cursor;
  ASSERT_EQ(cursor.Declare(&statement, CTavIdent("D"), 0, 0), 1) << Conditions(cursor);
  ASSERT_EQ(cursor.Open(), 1) << Conditions(cursor);
  ASSERT_EQ(cursor.FetchNext(), 1) << Conditions(cursor);
  const auto row = CurrentRow(cursor);
  // A fixed length column is padded with blanks to its described length: 3 + 251 = 254.
  EXPECT_EQ(row[0], "abc" + std::string(251, ' '));
  // The source sent .250000; the trailing zeros of the fraction are not printed.
  EXPECT_EQ(row[1], "2001-02-03 04:05:06.25");
  EXPECT_EQ(row[2], "2001-02-03 04:05:06");
  uint8_t bytes[8] = {0};
  int32_t bits = 0;
  // Lengths are in bits here: 64 is the whole 8 byte buffer, and the 4 bytes received count as 32.
  ASSERT_EQ(TavGetTarget(*cursor.Area(), 3)->Bound()->GetBinary(bytes, 64, &bits), 1);
  EXPECT_EQ(bits, 32);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
}

struct CaseCase {
  const char* name;
  // The source's answer to SQL_IDENTIFIER_CASE as script text: 1 upper, 2 lower, 3 sensitive, 4
  // mixed.
  const char* identifierCase;
  std::vector<std::pair<std::string, bool>> expected;  // stored name, delimited
};

class OdbcNameCaseTest : public OdbcScriptTest, public ::testing::WithParamInterface<CaseCase> {};

// A name that the source would reach without quotes comes back in upper case and not delimited;
// one that needs its exact spelling keeps it and is delimited.
TEST_P(OdbcNameCaseTest, ColumnNamesAreDelimitedAsTheSourceSpellsThem) {
  Script(std::string("info 28 ") + GetParam().identifierCase +
         "\ncolumn Name 12 10 0 1\ncolumn n1 12 10 0 1\ncolumn NAME 12 10 0 1\ncolumn N1 12 10 0 1\n");
  Client c("S");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  CTavSqlStmt statement;
  // The select list names one column and four come back, because the description is taken from the
  // script and not from the statement.
  ASSERT_EQ(statement.Prepare(&c.Session(), Wide("SELECT A FROM X")), 1) << Conditions(statement);
  ASSERT_EQ(statement.ColumnCount(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    const CTavIdent& name = statement.ColumnDesc(i)->Name();
    EXPECT_EQ(Narrow(name.Name()), GetParam().expected[static_cast<size_t>(i)].first);
    EXPECT_EQ(name.IsDelimited() != 0, GetParam().expected[static_cast<size_t>(i)].second) << i;
  }
}

// With "Lower", n1 is the source's ordinary spelling and becomes plain N1, while a stored N1 can
// be reached just by quoting and stays delimited. With "Mixed", case never tells names apart, so
// Name and NAME both become plain NAME.
INSTANTIATE_TEST_SUITE_P(
    Sources, OdbcNameCaseTest,
    ::testing::Values(CaseCase{"Sensitive", "3", {{"Name", true}, {"n1", true}, {"NAME", false}, {"N1", false}}},
                      CaseCase{"Mixed", "4", {{"NAME", false}, {"N1", false}, {"NAME", false}, {"N1", false}}},
                      CaseCase{"Lower", "2", {{"Name", true}, {"N1", false}, {"NAME", true}, {"N1", true}}},
                      CaseCase{"Upper", "1", {{"Name", true}, {"n1", true}, {"NAME", false}, {"N1", false}}}),
    [](const ::testing::TestParamInfo<CaseCase>& info) { return std::string(info.param.name); });

TEST_F(OdbcScriptTest, LongColumnNamesAreReadWhole) {
  // 61 characters; a name cut anywhere would fail the comparison.
  const std::string name = "C" + std::string(60, 'X');
  Script("column " + name + " 12 10 0 1\n");
  Client c("S");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(), Wide("SELECT A FROM X")), 1) << Conditions(statement);
  EXPECT_EQ(Narrow(statement.ColumnDesc(0)->Name().Name()), name);
}

TEST_F(OdbcScriptTest, WarningAddsConditionsAndSucceeds) {
  // 1 is SQL_SUCCESS_WITH_INFO: the statement counts as done, yet its message has to be fetched
  // and kept.
  Script("exec 1\nmessage 01000 the source warns\n");
  Client c("S");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  EXPECT_EQ(c.Exec("DELETE FROM X"), 1) << c.LastConditions();
  EXPECT_TRUE(Holds(c.Last(), 0xCF00, "the source warns")) << c.LastConditions();
}

TEST_F(OdbcScriptTest, UnknownReturnCodeIsAnInvalidHandlerCondition) {
  // 77 is no ODBC return code, so there is no message to fetch and the driver has to supply a
  // condition of its own.
  Script("exec 77\n");
  Client c("S");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  EXPECT_EQ(c.Exec("DELETE FROM X"), 0);
  EXPECT_TRUE(Holds(c.Last(), 0xCF00, "Invalid ODBC Handler")) << c.LastConditions();
}

TEST_F(OdbcScriptTest, LongMessagesArePostedWhole) {
  // Longer than the 255 bytes of an ODBC 2 message buffer.
  const std::string text = "begin " + std::string(400, 'm') + " end";
  // The driver manager gives an ODBC 2 application the ODBC 2 SQLSTATE.
  Script("exec -1\nmessage 42000 " + text + "\n");
  Client c("S");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  EXPECT_EQ(c.Exec("DELETE FROM X"), 0);
  // A failure prints the size alone, since the length is what is in question.
  EXPECT_TRUE(Holds(c.Last(), 0xCF00, text)) << c.LastConditions().size();
  EXPECT_TRUE(Holds(c.Last(), 0x3700)) << c.LastConditions().substr(0, 300);
}

TEST_F(OdbcScriptTest, FailedCommitPostsTheSourceText) {
  // Autocommit is off so that COMMIT WORK has a transaction to end, and the script makes that end
  // fail. The source's text and the condition 0x4002 must both be posted.
  Script("commit -1\nmessage 40001 could not serialize access\n", "AUTOCOMMIT=OFF\n");
  Client c("S");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  EXPECT_EQ(c.Exec("COMMIT WORK"), 0);
  EXPECT_TRUE(Holds(c.Last(), 0xCF00, "could not serialize access")) << c.LastConditions();
  EXPECT_TRUE(Holds(c.Last(), 0x4002)) << c.LastConditions();
}

TEST_F(OdbcScriptTest, LongStatementsReachTheSourceWhole) {
  // Two bytes a character in the connection's set: a text of fewer
  // characters than a request holds converts to more than 32000 bytes.
  Script("", "NAMES=cp932\n");
  Client c("S");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  std::u16string literals;
  // 190 literals of 85 characters make 16908 characters with quotes and separators, but 33058
  // bytes in cp932.
  for (int i = 0; i < 190; ++i) {
    if (i) literals += u", ";
    literals += u"'" + std::u16string(85, u'\u3042') + u"'";  // two bytes each in cp932
  }
  CTavUcStr sql;
  sql.Assign((u"DELETE FROM X WHERE B IN (" + literals + u") OR A = 1").c_str());
  ASSERT_EQ(c.ExecText(sql), 1) << c.LastConditions().substr(0, 200);
  const std::string received = Received();
  // Each line: the length the source was given, the text.
  const size_t at = received.find(" DELETE FROM X");
  ASSERT_NE(at, std::string::npos) << received.substr(0, 200);
  // Steps back to the start of the line that holds the statement. On the first line rfind gives
  // npos, and npos + 1 wraps to 0, the start of the text. stoul stops at the blank after the
  // number.
  const size_t bytes = std::stoul(received.substr(received.rfind('\n', at) + 1));
  // Even without the blanks after the commas the literals alone take 190 * 173 - 1 = 32869 bytes.
  EXPECT_GT(bytes, 32500u);
  // The end of the text arrived: nothing was cut off the condition.
  EXPECT_NE(received.find(") OR A=1\n"), std::string::npos);
  // ExecText sent the condition as "A=1"; NativeText keeps the blanks as written, so the next
  // search finds this second statement and not the first.
  ASSERT_EQ(c.NativeText(sql), 1) << c.LastConditions().substr(0, 200);
  EXPECT_NE(Received().find(") OR A = 1\n"), std::string::npos);
}

TEST_F(OdbcScriptTest, UnrepresentableCharacterIsRefusedBeforeTheSource) {
  Script("", "NAMES=ascii\n");
  Client c("S");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  // The two escaped bytes are one accented letter in UTF-8, which ascii cannot express. The
  // conversion fails first, so the log must hold no DELETE.
  EXPECT_EQ(c.Exec("DELETE FROM X WHERE B = 'caf\xC3\xA9'"), 0);
  EXPECT_TRUE(Holds(c.Last(), 0x2215)) << c.LastConditions();
  EXPECT_EQ(Received().find("DELETE"), std::string::npos) << Received();
}

TEST_F(OdbcScriptTest, ParametersWithoutDescriptionAreText) {
  Script("");
  Client c("S");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(), Wide("DELETE FROM X WHERE A = ?")), 1) << Conditions(statement);
  ASSERT_EQ(statement.ParamCount(), 1);
  CTavUcStr printed;
  statement.ParamDesc(0)->Value()->PrintType(&printed);
  // The expected text has 22 characters and up to 25 are compared, so nothing may follow the type.
  EXPECT_EQ(Narrow(printed).substr(0, 25), "CHARACTER VARYING(255)");
}

TEST_F(OdbcScriptTest, SelectIntoWithoutRowGivesEndOfSetAndLeavesNoResult) {
  // A column without a row line gives a result set that is open but empty.
  Script("column A 4 10 0 1\n");
  Client c("S");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(), Wide("SELECT A INTO :a FROM X")), 1) << Conditions(statement);
  CTavInteger a;
  ASSERT_EQ(statement.BindColumnValue(0, &a), 1) << Conditions(statement);
  // Finding no row makes Execute return 0, as an error would; condition 515 is what identifies the
  // end of the set.
  EXPECT_EQ(statement.Execute(), 0);
  EXPECT_TRUE(Holds(statement, 515)) << Conditions(statement);
  // No result set stayed open: the statement runs again the same way, not
  // with "only one cursor".
  EXPECT_EQ(statement.Execute(), 0);
  EXPECT_TRUE(Holds(statement, 515)) << Conditions(statement);
  EXPECT_FALSE(Holds(statement, 0xCF00, "Only one cursor")) << Conditions(statement);
}

TEST_F(OdbcScriptTest, SelectIntoReadsItsRow) {
  Script("column A 4 10 0 1\ncolumn B 12 10 0 1\nrow 7|seven\n");
  Client c("S");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(), Wide("SELECT A, B INTO :a, :b FROM X")), 1) << Conditions(statement);
  CTavInteger a;
  CTavChar b(10);
  // Varying, so that "seven" comes back without being padded to 10 characters.
  b.SetVarying(1);
  ASSERT_EQ(statement.BindColumnValue(0, &a), 1) << Conditions(statement);
  ASSERT_EQ(statement.BindColumnValue(1, &b), 1) << Conditions(statement);
  ASSERT_EQ(statement.Execute(), 1) << Conditions(statement);
  // Starts at a value other than 7, so a GetLong that stores nothing fails the comparison.
  int32_t got = 0;
  a.GetLong(&got);
  EXPECT_EQ(got, 7);
  CTavUcStr text;
  b.GetString(&text);
  EXPECT_EQ(Narrow(text), "seven");
}

}  // namespace
