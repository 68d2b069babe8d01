// The ODBC SQL-text generator on a connection object without a source:
// the facts of a data source are set by hand, each statement is parsed
// through the connection's factory and printed, and the text compared.
#include <gtest/gtest.h>

#include <typeinfo>
#include <memory>
#include <string>
#include <vector>

#include "drivers/odbc/odbc.h"
#include "drivers/odbc/print.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/cast.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/concat.h"
#include "tav/sql/eval/curdt.h"
#include "tav/sql/eval/fromlist.h"
#include "tav/sql/eval/lenpos.h"
#include "tav/sql/eval/literal.h"
#include "tav/sql/eval/selitem.h"
#include "tav/sql/eval/strfn.h"
#include "tav/sql/parse/cursorspec.h"
#include "tav/sql/parse/dmlstmt.h"
#include "tav/sql/parse/names.h"
#include "tav/sql/parse/parser.h"
#include "tav/sql/parse/schemaobj.h"
#include "tav/sql/parse/schemastmt.h"
#include "tav/sql/parse/txnstmt.h"
#include "tests/foundation/raised.h"
#include "tests/support/fixture.h"

namespace {

// Keeps the low byte of every code unit, so a comparison is exact for ASCII text, and characters
// beyond that would be cut. The texts compared in these tests are ASCII.
std::string Narrow(const CTavUcStr& s) {
  std::string out;
  for (int32_t i = 0; i < s.Length(); ++i) out.push_back(static_cast<char>(s.Text()[i]));
  return out;
}

// The connection facts a test sets: flags, separator, quote, masks, type
// table, and current and default names.
struct Facts {
  // Nonzero prints the schema as a part of its own, joined to the table by a period. With 0 the
  // schema takes the qualifier's place and a catalog is left out: CAT1.SCH1.T becomes SCH1@T when
  // the separator is "@".
  int32_t owners = 1;
  // Stands between the catalog and the rest of the name, or between schema and table when owners
  // is 0. The period between an owner and its table is fixed and does not come from here.
  std::string separator = ".";
  // A single blank is how an ODBC driver says that it cannot quote names at all; the tests of
  // refused names rely on that.
  std::string quote = "\"";
  // 0 prints the qualifier before the table, 1 after it, as in SCH1.T@CAT1.
  int32_t atEnd = 0;
  // Nonzero sends CAST as the CONVERT escape, which also makes a target with a length, precision,
  // scale or time zone an error.
  int32_t convert = 0;
  // One bit per scalar function in this mask and the next two. A function whose bit is missing is
  // printed in its SQL-92 form.
  uint32_t strings = 0;
  uint32_t systems = 0;
  uint32_t timeDates = 0;
  // With 1 the current catalog and schema fill in the missing parts of table names, and SET
  // CATALOG and SET SCHEMA print nothing but leave a pending name. With 0 names go as written and
  // both statements are printed.
  int32_t emulation = 1;
  // Replaces INFORMATION_SCHEMA in names and in SET SCHEMA; left empty, the name goes through
  // unchanged.
  const char* infoSchema = "";
  // A catalog or schema equal to its default is left out of the printed name, so DBO.T becomes T
  // when the default schema is DBO.
  const char* defaultCatalog = "";
  const char* defaultSchema = "";
  const char* currentCatalog = "";
  const char* currentSchema = "";
  std::vector<TavOdbcTypeInfo> types;
  // Decides how approximate literals are printed: "PostgreSQL" gets them wrapped in a CAST.
  const char* dbmsName = "";
  // SQL_IC_LOWER turns delimited names in SQL-92's folded form into lower case; with 0 or the
  // other SQL_IC values they stay as written.
  int32_t identifierCase = 0;
};

// An empty string gives an identifier that was never set, which stands for "no such name". Any
// other becomes a delimited identifier, and that is why a current schema CS comes out as "CS" with
// quotes even though the statement itself used none.
CTavIdent Delimited(const char* name) {
  CTavIdent ident;
  if (*name) ident.Set(1, CTavUcStr(), CTavUcStr(name));
  return ident;
}

// Runs a statement through the real parser and the connection's own node factory, with no source
// opened. A test fills a Facts, hands it over with Apply, and then calls Print as often as it
// likes; what a statement leaves on the connection stays there for the next Print of the same
// test.
class OdbcPrintTest : public ::testing::Test {
 protected:
  // The scope makes mArea the area that raised conditions are posted to, so a test can read their
  // codes and messages after Print.
  void SetUp() override {
    mArea.Create(20);
    mScope = std::make_unique<CTavCurrentAreaScope>(&mArea);
  }
  // Ends the scope while mArea still exists, before the members themselves are destroyed.
  void TearDown() override { mScope.reset(); }

  // Hands over every field of Facts, not just the changed ones. A test can therefore alter one
  // field and apply the same Facts again without anything lingering from the settings before.
  void Apply(const Facts& f) {
    mDbms.SetNameFacts(f.owners, f.separator, f.quote, f.atEnd);
    mDbms.SetFunctionFacts(f.convert, f.strings, f.systems, f.timeDates);
    // The information schema goes in as an identifier, since it may be printed in place of a name;
    // the default names are plain text that names are compared with.
    mDbms.SetSessionFacts(f.emulation, Delimited(f.infoSchema), CTavUcStr(f.defaultCatalog),
                          CTavUcStr(f.defaultSchema));
    mDbms.SetTypes(f.types);
    mDbms.SetSourceFacts(f.dbmsName, f.identifierCase);
    mDbms.CurrentCatalog() = Delimited(f.currentCatalog);
    mDbms.CurrentSchema() = Delimited(f.currentSchema);
  }

  // The text `sql` reaches the source as; `code` gets what was raised.
  std::string Print(const std::string& sql, TavConditionCode* code = nullptr) {
    // Parser, factory and output are new for each call, so what carries over between two calls is
    // the state of mDbms and the conditions in mArea. The factory comes from the connection and is
    // owned here; it has to outlive Translate, which builds its nodes through it.
    CTavParser parser{CTavUcStr(sql.c_str())};
    std::unique_ptr<CTavNodeFactory> factory(mDbms.CreateNodeFactory());
    CTavUcStr out;
    const TavConditionCode raised = RaisedBy([&] { parser.Translate(out, factory.get()); });
    // A raised code of 0 means that nothing was raised. A caller that passes no code expects
    // success, so any condition fails the test here; one that passes a code checks it itself,
    // along with the empty text a failed Translate leaves.
    if (code) *code = raised;
    else EXPECT_EQ(raised, 0u) << sql;
    return Narrow(out);
  }

  CTavDDA mArea;
  std::unique_ptr<CTavCurrentAreaScope> mScope;
  CTavOdbcModule mModule;
  // Built with a pointer to mModule and so declared after it: members are constructed in this
  // order and destroyed in reverse, which keeps the module alive for the connection's whole life.
  CTavOdbcDbms mDbms{&mModule};
};

// A parser that keeps the tree it builds through a given factory.
class TreeParser : public CTavParser {
 public:
  using CTavParser::CTavParser;
  // Returns the tree rather than its text, so that it can be cloned and printed later. The caller
  // owns the result.
  CTavNode* ParseWith(CTavNodeFactory* factory) {
    return RunParse(factory, [&] { return ParseStatement(); });
  }
};

// A source with every escape and CONVERT, and types of its own names.
Facts AllEscapes() {
  // The starting point for tests that then switch single facts off. With convert set, CAST to a
  // type with a length is refused, so tests that print such casts set it back to 0.
  Facts f;
  f.convert = 1;
  f.strings = 0xFFFFFFFFu;
  f.systems = 0xFFFFFFFFu;
  f.timeDates = 0xFFFFFFFFu;
  // The lower-case names differ from the SQL-92 ones, so a printed text shows whether a type came
  // from this table. DATE, TIME and REAL have no entry and print under their SQL-92 names when
  // CAST stays a CAST.
  f.types = {{4, 0, "int4", 0}, {1, 0, "char", 1}, {12, 0, "varchar", 1}, {2, 0, "numeric", 1},
             {14, 0, "bytea", 1}, {9, 3, "timestamp", 0}};
  return f;
}

struct PrintCase {
  const char* sql;
  const char* expected;
};

// Each node kind's text with every escape offered, and with none.
TEST_F(OdbcPrintTest, EachConstructPrintsInEscapeAndPlainForm) {
  struct Pair {
    const char* sql;
    const char* escape;
    const char* plain;
  };
  // Texts are compared whole, blanks included, so a change of spacing in the generator shows up
  // here. Some rows are equal in both forms because the escape cannot say the same: a TRIM of a
  // character other than blank, CURRENT_TIME with a precision, or a TIMEZONE field. TRIM of both
  // ends needs two escapes, one nested in the other.
  const Pair cases[] = {
      {"SELECT UPPER(A) FROM T", "SELECT { fn UCASE ( A)} FROM T", "SELECT UPPER (A) FROM T"},
      {"SELECT LOWER(A) FROM T", "SELECT { fn LCASE (A)} FROM T", "SELECT LOWER (A) FROM T"},
      {"SELECT CHAR_LENGTH(A) FROM T", "SELECT { fn LENGTH(A)} FROM T", "SELECT CHAR_LENGTH (A) FROM T"},
      {"SELECT POSITION('a' IN A) FROM T", "SELECT { fn LOCATE ('a',A)} FROM T",
       "SELECT POSITION ('a' IN A) FROM T"},
      {"SELECT SUBSTRING(A FROM 1 FOR 2) FROM T", "SELECT { fn SUBSTRING (A,1,2)} FROM T",
       "SELECT SUBSTRING (A FROM 1 FOR 2) FROM T"},
      // The escape needs a length: without FOR the SQL-92 form stays.
      {"SELECT SUBSTRING(A FROM 2) FROM T", "SELECT SUBSTRING (A FROM 2) FROM T",
       "SELECT SUBSTRING (A FROM 2) FROM T"},
      {"SELECT TRIM(LEADING FROM A) FROM T", "SELECT { fn LTRIM (A)} FROM T",
       "SELECT TRIM (LEADING' ' FROM A) FROM T"},
      {"SELECT TRIM(TRAILING FROM A) FROM T", "SELECT { fn RTRIM (A)} FROM T",
       "SELECT TRIM (TRAILING' ' FROM A) FROM T"},
      {"SELECT TRIM(BOTH FROM A) FROM T", "SELECT { fn LTRIM ({ fn RTRIM (A)})} FROM T",
       "SELECT TRIM (A) FROM T"},
      {"SELECT TRIM(A) FROM T", "SELECT { fn LTRIM ({ fn RTRIM (A)})} FROM T", "SELECT TRIM (A) FROM T"},
      {"SELECT TRIM(BOTH 'x' FROM A) FROM T", "SELECT TRIM (BOTH'x' FROM A) FROM T",
       "SELECT TRIM (BOTH'x' FROM A) FROM T"},
      {"SELECT TRIM(LEADING 'x' FROM A) FROM T", "SELECT TRIM (LEADING'x' FROM A) FROM T",
       "SELECT TRIM (LEADING'x' FROM A) FROM T"},
      {"SELECT A || B FROM T", "SELECT { fn CONCAT(A,B)} FROM T", "SELECT A || B FROM T"},
      {"SELECT EXTRACT(YEAR FROM D) FROM T", "SELECT { fn YEAR(D)} FROM T", "SELECT EXTRACT (YEAR FROM D) FROM T"},
      {"SELECT EXTRACT(MONTH FROM D) FROM T", "SELECT { fn MONTH(D)} FROM T", "SELECT EXTRACT (MONTH FROM D) FROM T"},
      {"SELECT EXTRACT(DAY FROM D) FROM T", "SELECT { fn DAYOFMONTH(D)} FROM T", "SELECT EXTRACT (DAY FROM D) FROM T"},
      {"SELECT EXTRACT(HOUR FROM D) FROM T", "SELECT { fn HOUR(D)} FROM T", "SELECT EXTRACT (HOUR FROM D) FROM T"},
      {"SELECT EXTRACT(MINUTE FROM D) FROM T", "SELECT { fn MINUTE(D)} FROM T",
       "SELECT EXTRACT (MINUTE FROM D) FROM T"},
      {"SELECT EXTRACT(SECOND FROM D) FROM T", "SELECT { fn SECOND(D)} FROM T",
       "SELECT EXTRACT (SECOND FROM D) FROM T"},
      {"SELECT EXTRACT(TIMEZONE_HOUR FROM D) FROM T", "SELECT EXTRACT (TIMEZONE_HOUR FROM D) FROM T",
       "SELECT EXTRACT (TIMEZONE_HOUR FROM D) FROM T"},
      {"SELECT CURRENT_DATE FROM T", "SELECT { fn CURDATE()} FROM T", "SELECT CURRENT_DATE FROM T"},
      {"SELECT CURRENT_TIME FROM T", "SELECT { fn CURTIME()} FROM T", "SELECT CURRENT_TIME FROM T"},
      {"SELECT CURRENT_TIME(2) FROM T", "SELECT CURRENT_TIME(2) FROM T", "SELECT CURRENT_TIME(2) FROM T"},
      {"SELECT USER FROM T", "SELECT {fn USER()} FROM T", "SELECT  USER  FROM T"},
      {"SELECT CURRENT_USER, SESSION_USER, SYSTEM_USER FROM T",
       "SELECT  CURRENT_USER ,  SESSION_USER ,  SYSTEM_USER  FROM T",
       "SELECT  CURRENT_USER ,  SESSION_USER ,  SYSTEM_USER  FROM T"},
      {"SELECT CAST(A AS INTEGER) FROM T", "SELECT { fn CONVERT(A,SQL_INTEGER)} FROM T",
       "SELECT  CAST (A AS int4) FROM T"},
      {"SELECT CAST(A AS TIMESTAMP) FROM T", "SELECT { fn CONVERT(A,SQL_TIMESTAMP)} FROM T",
       "SELECT  CAST (A AS timestamp) FROM T"},
      {"SELECT CAST(A AS DATE) FROM T", "SELECT { fn CONVERT(A,SQL_DATE)} FROM T",
       "SELECT  CAST (A AS DATE) FROM T"},
      {"SELECT CAST(A AS TIME) FROM T", "SELECT { fn CONVERT(A,SQL_TIME)} FROM T",
       "SELECT  CAST (A AS TIME) FROM T"},
      {"SELECT CAST(A AS REAL) FROM T", "SELECT { fn CONVERT(A,SQL_REAL)} FROM T",
       "SELECT  CAST (A AS REAL) FROM T"},
      // An interval never goes through CONVERT.
      {"SELECT CAST(A AS INTERVAL DAY) FROM T", "SELECT  CAST (A AS INTERVAL DAY) FROM T",
       "SELECT  CAST (A AS INTERVAL DAY) FROM T"},
  };
  for (const Pair& c : cases) {
    Facts f = AllEscapes();
    Apply(f);
    EXPECT_EQ(Print(c.sql), c.escape) << c.sql;
    // The type table stays filled while the escapes go, so CAST(A AS INTEGER) changes from
    // CONVERT(A,SQL_INTEGER) to CAST (A AS int4).
    f.convert = 0;
    f.strings = f.systems = f.timeDates = 0;
    Apply(f);
    EXPECT_EQ(Print(c.sql), c.plain) << c.sql;
  }
}

// Each escape is chosen by its own bit of its own mask, and by no other.
TEST_F(OdbcPrintTest, EachEscapeFollowsItsOwnMaskBit) {
  // The index picks the mask under test, the bit is the one that should govern the escape, and the
  // escape is a fragment to look for in the printed text.
  struct Bit {
    int mask;  // 0 string, 1 system, 2 time-date
    uint32_t bit;
    const char* sql;
    const char* escape;
  };
  const Bit bits[] = {
      {0, 0x1, "SELECT A || B FROM T", "{ fn CONCAT("},
      {0, 0x8, "SELECT TRIM(LEADING FROM A) FROM T", "{ fn LTRIM ("},
      {0, 0x10, "SELECT CHAR_LENGTH(A) FROM T", "{ fn LENGTH("},
      {0, 0x20, "SELECT POSITION('a' IN A) FROM T", "{ fn LOCATE ("},
      {0, 0x40, "SELECT LOWER(A) FROM T", "{ fn LCASE ("},
      {0, 0x400, "SELECT TRIM(TRAILING FROM A) FROM T", "{ fn RTRIM ("},
      {0, 0x800, "SELECT SUBSTRING(A FROM 1 FOR 2) FROM T", "{ fn SUBSTRING ("},
      {0, 0x1000, "SELECT UPPER(A) FROM T", "{ fn UCASE ( "},
      {1, 0x1, "SELECT USER FROM T", "{fn USER()}"},
      {2, 0x2, "SELECT CURRENT_DATE FROM T", "{ fn CURDATE()}"},
      {2, 0x4, "SELECT EXTRACT(DAY FROM D) FROM T", "{ fn DAYOFMONTH("},
      {2, 0x20, "SELECT EXTRACT(MONTH FROM D) FROM T", "{ fn MONTH("},
      {2, 0x100, "SELECT EXTRACT(YEAR FROM D) FROM T", "{ fn YEAR("},
      {2, 0x200, "SELECT CURRENT_TIME FROM T", "{ fn CURTIME()}"},
      {2, 0x400, "SELECT EXTRACT(HOUR FROM D) FROM T", "{ fn HOUR("},
      {2, 0x800, "SELECT EXTRACT(MINUTE FROM D) FROM T", "{ fn MINUTE("},
      {2, 0x1000, "SELECT EXTRACT(SECOND FROM D) FROM T", "{ fn SECOND("},
  };
  for (const Bit& b : bits) {
    for (bool on : {true, false}) {
      Facts f;
      uint32_t masks[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
      // The other two masks stay full. With on, the tested mask holds this bit alone, which shows
      // that it is enough; with off, it holds every bit but this one, which shows that no other
      // can stand in. For LTRIM the string mask is first 0x8, then 0xFFFFFFF7.
      masks[b.mask] = on ? b.bit : ~b.bit;
      f.strings = masks[0];
      f.systems = masks[1];
      f.timeDates = masks[2];
      Apply(f);
      const std::string text = Print(b.sql);
      // The fragment has to be present exactly when the bit is; the rest of the text is left to
      // the test of whole texts above.
      EXPECT_EQ(text.find(b.escape) != std::string::npos, on) << b.sql << " -> " << text;
    }
  }
}

// The {d}, {t} and {ts} forms are printed with all function masks at 0, so they do not depend on
// what the source offers. A fraction is filled up to six digits, .25 giving .250000, and a literal
// without one gets none. Years keep their leading zeros: year 7 stays 0007.
TEST_F(OdbcPrintTest, EdgeCasesOfDatetimeLiterals) {
  Apply(Facts());
  const PrintCase cases[] = {
      {"SELECT DATE '1995-03-07' FROM T", "SELECT {d '1995-03-07'} FROM T"},
      {"SELECT TIME '09:05:00' FROM T", "SELECT {t '09:05:00'} FROM T"},
      {"SELECT TIMESTAMP '1995-03-07 09:05:00.25' FROM T", "SELECT {ts '1995-03-07 09:05:00.250000'} FROM T"},
      {"SELECT TIMESTAMP '1995-03-07 09:05:00' FROM T", "SELECT {ts '1995-03-07 09:05:00'} FROM T"},
      {"SELECT TIMESTAMP '1995-03-07 09:05:00.3' FROM T", "SELECT {ts '1995-03-07 09:05:00.300000'} FROM T"},
      {"SELECT TIMESTAMP '1995-03-07 09:05:07.000001' FROM T", "SELECT {ts '1995-03-07 09:05:07.000001'} FROM T"},
      {"SELECT DATE '0995-01-02' FROM T", "SELECT {d '0995-01-02'} FROM T"},
      {"SELECT TIMESTAMP '0007-11-30 23:59:59.999999' FROM T", "SELECT {ts '0007-11-30 23:59:59.999999'} FROM T"},
  };
  for (const PrintCase& c : cases) EXPECT_EQ(Print(c.sql), c.expected) << c.sql;
}

TEST_F(OdbcPrintTest, EdgeCasesOfStatementsAndClauses) {
  Facts f = AllEscapes();
  f.convert = 0;
  Apply(f);
  // Several clauses are left out on purpose: CASCADE and RESTRICT, FOR READ ONLY, and the INTO
  // list of a SELECT. SET TRANSACTION gives an empty text because its settings are kept on the
  // connection instead. The blanks that remain, such as the one after DROP TABLE T, are part of
  // the expected text.
  const PrintCase cases[] = {
      {"DROP TABLE T CASCADE", "DROP TABLE T "},
      {"ALTER TABLE T DROP COLUMN A RESTRICT", "ALTER TABLE T DROP COLUMN A "},
      {"ALTER TABLE T ALTER COLUMN A SET DEFAULT 3", "ALTER TABLE T ALTER COLUMN A SET DEFAULT 3"},
      {"ALTER TABLE T ALTER COLUMN A DROP DEFAULT", "ALTER TABLE T ALTER COLUMN A DROP DEFAULT"},
      {"SELECT A FROM T FOR READ ONLY", "SELECT A FROM T"},
      {"SELECT A FROM T FOR UPDATE OF A, B", "SELECT A FROM T FOR UPDATE OF A, B"},
      {"SELECT A FROM T FOR UPDATE", "SELECT A FROM T FOR UPDATE "},
      {"SELECT A, B FROM T ORDER BY A, 2 DESC", "SELECT A, B FROM T ORDER BY A, 2 DESC"},
      {"SELECT A AS X FROM T Y", "SELECT A AS X FROM T Y"},
      {"SELECT X.A FROM (SELECT A FROM T) X (A)", "SELECT X.A FROM (SELECT A FROM T) X(A)"},
      {"SELECT A INTO :H FROM T", "SELECT A FROM T"},
      {"DELETE FROM T WHERE CURRENT OF C1", "DELETE FROM T WHERE CURRENT OF C1"},
      {"UPDATE T SET A = 1, B = ? WHERE CURRENT OF C1", "UPDATE T SET A=1, B=? WHERE CURRENT OF C1"},
      {"CREATE TABLE T (A INTEGER DEFAULT 1 NOT NULL, B CHARACTER(5), \"c\"\"d\" VARCHAR(9))",
       "CREATE TABLE T(A int4 DEFAULT 1 NOT NULL , B char(5), \"c\"\"d\" varchar(9))"},
      {"GRANT SELECT ON T TO PUBLIC", " GRANT SELECT ON TABLE T TO  PUBLIC"},
      {"GRANT SELECT ON T TO U1, \"u2\"", " GRANT SELECT ON TABLE T TO U1,\"u2\""},
      {"CREATE SCHEMA S AUTHORIZATION U1", "CREATE SCHEMA S AUTHORIZATION  U1"},
      {"CREATE DOMAIN D1 AS INTEGER DEFAULT 0", "CREATE DOMAIN D1 AS int4 DEFAULT 0"},
      {"INSERT INTO T (A, B) VALUES (1, 'x''y')", "INSERT INTO T (A, B) VALUES (1, 'x''y')"},
      {"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE, READ ONLY", ""},
  };
  for (const PrintCase& c : cases) EXPECT_EQ(Print(c.sql), c.expected) << c.sql;
}

// Names rules 1-4 over owners, the qualifier's place and emulation.
TEST_F(OdbcPrintTest, NamesFollowOwnersQualifierPlaceAndEmulation) {
  struct NameCase {
    int32_t owners, atEnd, emulation;
    const char* currentCatalog;
    const char* currentSchema;
    const char* sql;
    const char* expected;
  };
  // Emulation fills in only what a name lacks. With owners, the qualifier first and CC and CS
  // current, T becomes "CC"@"CS".T, SCH1.T becomes "CC"@SCH1.T, and CAT1.SCH1.T keeps its own
  // parts. Filled-in parts are quoted because the current names are delimited identifiers.
  const NameCase cases[] = {
      // Qualifier first, owners.
      {1, 0, 0, "", "", "SELECT A FROM CAT1.SCH1.T", "SELECT A FROM CAT1@SCH1.T"},
      {1, 0, 0, "", "", "SELECT A FROM SCH1.T", "SELECT A FROM SCH1.T"},
      {1, 0, 0, "", "", "SELECT A FROM T", "SELECT A FROM T"},
      {1, 0, 1, "CC", "CS", "SELECT A FROM T", "SELECT A FROM \"CC\"@\"CS\".T"},
      {1, 0, 1, "CC", "CS", "SELECT A FROM SCH1.T", "SELECT A FROM \"CC\"@SCH1.T"},
      {1, 0, 1, "CC", "CS", "SELECT A FROM CAT1.SCH1.T", "SELECT A FROM CAT1@SCH1.T"},
      {1, 0, 0, "CC", "CS", "SELECT A FROM T", "SELECT A FROM T"},
      // Qualifier last, owners.
      {1, 1, 0, "", "", "SELECT A FROM CAT1.SCH1.T", "SELECT A FROM SCH1.T@CAT1"},
      {1, 1, 0, "", "", "SELECT A FROM SCH1.T", "SELECT A FROM SCH1.T"},
      {1, 1, 1, "CC", "CS", "SELECT A FROM T", "SELECT A FROM \"CS\".T@\"CC\""},
      {1, 1, 1, "CC", "", "SELECT A FROM CAT1.SCH1.T", "SELECT A FROM SCH1.T@CAT1"},
      // Without owners the schema is the qualifier and the catalog is dropped.
      {0, 0, 0, "", "", "SELECT A FROM SCH1.T", "SELECT A FROM SCH1@T"},
      {0, 0, 0, "", "", "SELECT A FROM CAT1.SCH1.T", "SELECT A FROM SCH1@T"},
      {0, 0, 1, "CC", "CS", "SELECT A FROM T", "SELECT A FROM \"CS\"@T"},
      {0, 1, 0, "", "", "SELECT A FROM SCH1.T", "SELECT A FROM T@SCH1"},
      {0, 1, 1, "CC", "CS", "SELECT A FROM T", "SELECT A FROM T@\"CS\""},
      {0, 1, 0, "", "", "SELECT A FROM T", "SELECT A FROM T"},
      // A column reference never takes the current schema; its table does.
      {1, 0, 1, "", "CS", "SELECT T.A FROM T", "SELECT T.A FROM \"CS\".T"},
      {0, 0, 1, "", "CS", "SELECT T.A FROM T", "SELECT T.A FROM \"CS\"@T"},
  };
  for (const NameCase& c : cases) {
    Facts f;
    f.owners = c.owners;
    f.atEnd = c.atEnd;
    f.emulation = c.emulation;
    // Differs from the fixed period between schema and table, so the expected texts show which of
    // the two was printed.
    f.separator = "@";
    f.currentCatalog = c.currentCatalog;
    f.currentSchema = c.currentSchema;
    Apply(f);
    EXPECT_EQ(Print(c.sql), c.expected) << c.sql << " owners " << c.owners << " end " << c.atEnd
                                        << " emulation " << c.emulation;
  }
}

TEST_F(OdbcPrintTest, DefaultNamesAreDroppedAndInformationSchemaReplaced) {
  struct DefaultCase {
    int32_t atEnd;
    const char* infoSchema;
    const char* currentCatalog;
    const char* sql;
    const char* expected;
  };
  // A default name is dropped only where it matches, part by part: OTHER.DBO.T loses DBO and keeps
  // OTHER. INFORMATION_SCHEMA has to be replaced before the comparison with the default schema, or
  // the row with DBO as the information schema would print DBO.TABLES instead of TABLES.
  const DefaultCase cases[] = {
      {0, "", "", "SELECT A FROM DBO.T", "SELECT A FROM T"},
      {0, "", "", "SELECT A FROM MAIN.DBO.T", "SELECT A FROM T"},
      {0, "", "", "SELECT A FROM OTHER.DBO.T", "SELECT A FROM OTHER.T"},
      {0, "SYS", "", "SELECT A FROM INFORMATION_SCHEMA.TABLES", "SELECT A FROM \"SYS\".TABLES"},
      {0, "", "", "SELECT A FROM INFORMATION_SCHEMA.TABLES", "SELECT A FROM INFORMATION_SCHEMA.TABLES"},
      // The information schema named as the default schema is dropped too.
      {0, "DBO", "", "SELECT A FROM INFORMATION_SCHEMA.TABLES", "SELECT A FROM TABLES"},
      // Qualifier last: the default catalog gives way to the current one.
      {1, "", "CC", "SELECT A FROM MAIN.S.T", "SELECT A FROM S.T.\"CC\""},
      {0, "", "CC", "SELECT A FROM MAIN.S.T", "SELECT A FROM S.T"},
  };
  for (const DefaultCase& c : cases) {
    // Emulation keeps its initial 1 here, which is what lets the current catalog appear in the row
    // with the qualifier last.
    Facts f;
    f.atEnd = c.atEnd;
    f.infoSchema = c.infoSchema;
    f.defaultCatalog = "MAIN";
    f.defaultSchema = "DBO";
    f.currentCatalog = c.currentCatalog;
    Apply(f);
    EXPECT_EQ(Print(c.sql), c.expected) << c.sql;
  }
}

TEST_F(OdbcPrintTest, QuotesInsideDelimitedNamesAreDoubled) {
  Facts f;
  // The statement is always parsed with double quotes; this sets the character the source gets.
  // The name T followed by a backquote prints as four backquotes around and after T: one opens,
  // two stand for the one inside, one closes.
  f.quote = "`";
  Apply(f);
  EXPECT_EQ(Print("SELECT \"a`b\" FROM \"T`\" \"x\""), "SELECT `a``b` FROM `T``` `x`");
  f.quote = "\"";
  // The parser reads "a""b" as the name a"b, and the generator doubles the quote again on the way
  // out.
  Apply(f);
  EXPECT_EQ(Print("SELECT \"a\"\"b\" FROM T"), "SELECT \"a\"\"b\" FROM T");
}

// A source that cannot quote gets only names that read back as themselves;
// any other is refused, and the text printed so far is gone.
TEST_F(OdbcPrintTest, SourceWithoutQuotingRefusesNamesThatNeedQuotes) {
  Facts f;
  // With no quoting available a delimited name can go out only bare, so "abc" is printed as abc
  // while a name holding a blank or a semicolon has no usable form.
  f.quote = " ";
  Apply(f);
  EXPECT_EQ(Print("SELECT \"abc\" FROM T"), "SELECT abc FROM T");
  // One name in each place that prints identifiers its own way: select list, ORDER BY, grantee and
  // cursor name. In the ORDER BY case most of the statement has been printed before the name is
  // refused, and still the result must be empty.
  for (const char* sql : {"SELECT \"a b\" FROM T", "SELECT A FROM T ORDER BY \"a;b\"",
                          "GRANT SELECT ON T TO \"x y\"", "DELETE FROM T WHERE CURRENT OF \"c 1\""}) {
    TavConditionCode code = 0;
    EXPECT_EQ(Print(sql, &code), "") << sql;
    // The code packs SQLSTATE 42000, as 0x0A00 does 0A000.
    EXPECT_EQ(code, 0x4200u) << sql;
  }
}

TEST_F(OdbcPrintTest, PlainNameRestoresEmulationAlsoWhenPrintingRaises) {
  // The qualifier of a column reference is printed without the current schema, and here that very
  // name is refused halfway. If emulation stayed off after the failure, later tables would lose
  // their schema.
  Facts f;
  f.quote = " ";
  f.currentSchema = "CS";
  Apply(f);
  TavConditionCode code = 0;
  EXPECT_EQ(Print("SELECT \"a b\".A FROM T \"a b\"", &code), "");
  EXPECT_EQ(code, 0x4200u);
  EXPECT_EQ(mDbms.Emulation(), 1);
  // The table gets CS, the column's qualifier does not, as with a connection on which nothing had
  // failed. CS is bare because this source cannot quote.
  EXPECT_EQ(Print("SELECT T.A FROM T"), "SELECT T.A FROM CS.T");
  EXPECT_EQ(mDbms.Emulation(), 1);
}

TEST_F(OdbcPrintTest, TypeNamesTakeTheirCreateParameters) {
  Facts f;
  // The fourth value says whether the name takes parameters: CHR keeps its (10), VCH with 0 loses
  // it. The second tells datetime types apart, 1 for the date and 3 for the timestamp. INTEGER has
  // no entry here and keeps its SQL-92 name.
  f.types = {{1, 0, "CHR", 1}, {12, 0, "VCH", 0}, {3, 0, "DEC", 1}, {15, 0, "VBIN", 1},
             {9, 1, "DT", 0}, {9, 3, "TS", 1}};
  Apply(f);
  // The length of a bit string goes to the source in bytes, rounded up: 17 bits need 3 bytes, so
  // BIT VARYING(17) becomes VBIN(3).
  const PrintCase cases[] = {
      {"SELECT CAST(A AS CHARACTER(10)) FROM T", "SELECT  CAST (A AS CHR(10)) FROM T"},
      {"SELECT CAST(A AS VARCHAR(10)) FROM T", "SELECT  CAST (A AS VCH) FROM T"},
      {"SELECT CAST(A AS DECIMAL(9,3)) FROM T", "SELECT  CAST (A AS DEC(9,3)) FROM T"},
      {"SELECT CAST(A AS BIT VARYING(17)) FROM T", "SELECT  CAST (A AS VBIN(3)) FROM T"},
      {"SELECT CAST(A AS DATE) FROM T", "SELECT  CAST (A AS DT) FROM T"},
      // Datetime sub-codes are told apart; "other codes" take no parameters.
      {"SELECT CAST(A AS TIMESTAMP) FROM T", "SELECT  CAST (A AS TS) FROM T"},
      {"SELECT CAST(A AS INTEGER) FROM T", "SELECT  CAST (A AS INTEGER) FROM T"},
  };
  for (const PrintCase& c : cases) EXPECT_EQ(Print(c.sql), c.expected) << c.sql;
}

// CONVERT carries no length, precision, scale or time zone: such a CAST
// fails before anything is sent, with the driver's text and 0A000.
TEST_F(OdbcPrintTest, CastThroughConvertOnlyWhereTheEscapeGivesTheTarget) {
  // The table has char, varchar and numeric entries that take parameters, yet the casts below are
  // refused rather than printed as plain CAST: once CONVERT is in use, these targets do not fall
  // back.
  Apply(AllEscapes());
  for (const char* sql : {"SELECT CAST(A AS CHARACTER(10)) FROM T", "SELECT CAST(A AS VARCHAR(3)) FROM T",
                          "SELECT CAST(A AS NUMERIC(8,2)) FROM T", "SELECT CAST(A AS DECIMAL(5)) FROM T",
                          "SELECT CAST(A AS BIT(12)) FROM T", "SELECT CAST(A AS TIME(3)) FROM T",
                          "SELECT CAST(A AS TIME WITH TIME ZONE) FROM T"}) {
    // Conditions pile up in the area; without this, the message of an earlier statement could
    // satisfy the search for a later one.
    mArea.Clear();
    TavConditionCode code = 0;
    EXPECT_EQ(Print(sql, &code), "") << sql;
    EXPECT_EQ(code, 0x0A00u) << sql;
    // Looks through all posted conditions, since the driver's text is a record of its own beside
    // the 0A000. A record may have no message, so the pointer is tested before it is read.
    bool told = false;
    for (int32_t i = 0; i < mArea.Count(); ++i)
      told = told || (mArea.Code(i) == 0xCF00 && mArea.Message(i) &&
                      Narrow(*mArea.Message(i)).find("cannot be passed to the data source exactly") != std::string::npos);
    EXPECT_TRUE(told) << sql;
  }
  // Targets without parameters lose nothing in CONVERT. None of the three is in the type table,
  // and none needs to be: the escape names the ODBC type.
  EXPECT_EQ(Print("SELECT CAST(A AS DOUBLE PRECISION), CAST(A AS SMALLINT), CAST(A AS REAL) FROM T"),
            "SELECT { fn CONVERT(A,SQL_DOUBLE)}, { fn CONVERT(A,SQL_SMALLINT)}, { fn CONVERT(A,SQL_REAL)} FROM T");
}

// A type the source has only as a stand-in of another kind (NUMERIC as its
// DOUBLE, CHARACTER as VARCHAR, DATE as TIMESTAMP, INTEGER as BIGINT) goes
// by its SQL-92 name, in CAST and in a column definition alike.
TEST_F(OdbcPrintTest, StandInsOfAnotherKindGiveWayToTheSql92Name) {
  Facts f;
  // The last value is the ODBC type behind the source's name, and an entry of another kind is
  // passed over. DECIMAL has two entries: the first is really a DOUBLE and is skipped, the second
  // is a NUMERIC, which counts as the same kind, so DECIMAL(9,2) prints as dec(9,2). REAL does not
  // accept a DOUBLE, while DOUBLE PRECISION does.
  f.types = {{1, 0, "varchar", 1, SQL_VARCHAR}, {2, 0, "double", 0, SQL_DOUBLE}, {3, 0, "double", 0, SQL_DOUBLE},
             {4, 0, "int8", 0, SQL_BIGINT},     {7, 0, "double", 0, SQL_DOUBLE},  {8, 0, "double", 0, SQL_DOUBLE},
             {9, 1, "stamp", 0, SQL_TIMESTAMP}, {9, 3, "stamp", 0, SQL_TIMESTAMP}, {12, 0, "varchar", 1, SQL_VARCHAR},
             {3, 0, "dec", 1, SQL_NUMERIC}};
  Apply(f);
  const PrintCase cases[] = {
      {"SELECT CAST(A AS NUMERIC(10,3)) FROM T", "SELECT  CAST (A AS NUMERIC(10,3)) FROM T"},
      {"SELECT CAST(A AS DECIMAL(9,2)) FROM T", "SELECT  CAST (A AS dec(9,2)) FROM T"},
      {"SELECT CAST(A AS CHARACTER(5)) FROM T", "SELECT  CAST (A AS CHARACTER(5)) FROM T"},
      {"SELECT CAST(A AS VARCHAR(5)) FROM T", "SELECT  CAST (A AS varchar(5)) FROM T"},
      {"SELECT CAST(A AS INTEGER) FROM T", "SELECT  CAST (A AS INTEGER) FROM T"},
      {"SELECT CAST(A AS REAL) FROM T", "SELECT  CAST (A AS REAL) FROM T"},
      {"SELECT CAST(A AS DOUBLE PRECISION) FROM T", "SELECT  CAST (A AS double) FROM T"},
      {"SELECT CAST(A AS DATE) FROM T", "SELECT  CAST (A AS DATE) FROM T"},
      {"SELECT CAST(A AS TIMESTAMP) FROM T", "SELECT  CAST (A AS stamp) FROM T"},
      {"CREATE TABLE T (A NUMERIC(4), B REAL, C DATE)", "CREATE TABLE T(A NUMERIC(4), B REAL, C DATE)"},
  };
  for (const PrintCase& c : cases) EXPECT_EQ(Print(c.sql), c.expected) << c.sql;
}

// PostgreSQL reads 1E300 as an exact number: an approximate literal goes
// to it as its DOUBLE PRECISION; any other source gets the literal.
TEST_F(OdbcPrintTest, ApproximateLiteralsStayApproximateOnPostgreSql) {
  Facts f;
  f.dbmsName = "PostgreSQL";
  Apply(f);
  // Only the literal with an exponent is wrapped; 2.5 and 7 are exact and go as they are. The type
  // table is empty, so the cast uses the SQL-92 name.
  EXPECT_EQ(Print("SELECT 1E300 * 10, 2.5, 7 FROM T"),
            "SELECT  CAST (1.0E300 AS DOUBLE PRECISION)*10, 2.5, 7 FROM T");
  f.types = {{8, 0, "float8", 0, SQL_DOUBLE}};
  Apply(f);
  // The cast takes the source's own name once the table has one. The minus sign is an operator in
  // front of the literal and stays outside the cast.
  EXPECT_EQ(Print("SELECT A FROM T WHERE A < -2.5E-3"), "SELECT A FROM T WHERE A<- CAST (2.5E-3 AS float8)");
  // The float8 entry is still in place, so the missing cast in the next text comes from the
  // source's name alone.
  f.dbmsName = "SQLite";
  Apply(f);
  EXPECT_EQ(Print("SELECT 1E300 * 10 FROM T"), "SELECT 1.0E300*10 FROM T");
}

// On a source that folds regular names to lower case a delimited name in
// SQL-92's folded form is the lower-case name; any other delimited name,
// and every regular one, goes as written.
TEST_F(OdbcPrintTest, DelimitedNamesInTheFoldedFormFollowTheSourcesFold) {
  Facts f;
  f.identifierCase = SQL_IC_LOWER;
  Apply(f);
  // The folded form is what a regular name could have produced: a letter first, then upper-case
  // letters, digits or underscores. A_1 qualifies; Sales, A B and 1A do not. The lower-case name
  // keeps its quotes, which matters for a reserved word such as USER. A regular name is printed in
  // upper case, staff as STAFF, and left to the source to fold.
  const PrintCase cases[] = {
      {"SELECT \"EMPNUM\" FROM \"STAFF\"", "SELECT \"empnum\" FROM \"staff\""},
      {"SELECT \"USER\", \"A_1\" FROM \"HU\".\"STAFF\"", "SELECT \"user\", \"a_1\" FROM \"hu\".\"staff\""},
      {"SELECT \"Sales\", \"sales\", \"A B\", \"1A\" FROM T", "SELECT \"Sales\", \"sales\", \"A B\", \"1A\" FROM T"},
      {"CREATE TABLE \"SALES\" (\"ID\" INTEGER)", "CREATE TABLE \"sales\"(\"id\" INTEGER)"},
      {"SELECT EMPNUM FROM staff", "SELECT EMPNUM FROM STAFF"},
      // A cursor name goes as the driver named the cursor.
      {"DELETE FROM \"T\" WHERE CURRENT OF \"C1\"", "DELETE FROM \"t\" WHERE CURRENT OF \"C1\""},
  };
  for (const PrintCase& c : cases) EXPECT_EQ(Print(c.sql), c.expected) << c.sql;
  // Any value other than SQL_IC_LOWER has to leave the delimited name alone, including the 0 that
  // a Facts starts with.
  for (int32_t identifierCase : {0, SQL_IC_UPPER, SQL_IC_SENSITIVE, SQL_IC_MIXED}) {
    f.identifierCase = identifierCase;
    Apply(f);
    EXPECT_EQ(Print("SELECT \"EMPNUM\" FROM \"STAFF\""), "SELECT \"EMPNUM\" FROM \"STAFF\"") << identifierCase;
  }
}

TEST_F(OdbcPrintTest, SessionStatementsLeaveFactsOnTheConnection) {
  Facts f;
  f.infoSchema = "SYS";
  f.defaultSchema = "DBO";
  f.defaultCatalog = "MAIN";
  Apply(f);
  // Nothing is sent for this statement. The empty text comes with two values left on the
  // connection: SERIALIZABLE reads back as 4 and READ COMMITTED as 2, READ ONLY as 1 and READ
  // WRITE as 2.
  EXPECT_EQ(Print("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE, READ ONLY"), "");
  EXPECT_EQ(mDbms.PrintIsolation(), 4);
  EXPECT_EQ(mDbms.PrintAccess(), 1);
  EXPECT_EQ(Print("SET TRANSACTION ISOLATION LEVEL READ COMMITTED, READ WRITE"), "");
  EXPECT_EQ(mDbms.PrintIsolation(), 2);
  EXPECT_EQ(mDbms.PrintAccess(), 2);

  // The pending name is the value of the literal, not its spelling: the doubled quote is one quote
  // in the name.
  EXPECT_EQ(Print("SET SCHEMA 'x''y'"), "");
  EXPECT_EQ(Narrow(mDbms.PendingSchema().Name()), "x'y");
  EXPECT_TRUE(mDbms.PendingSchema().IsDelimited());
  // The replacement of INFORMATION_SCHEMA applies here as it does in table names, so the pending
  // schema is SYS.
  EXPECT_EQ(Print("SET SCHEMA 'INFORMATION_SCHEMA'"), "");
  EXPECT_EQ(Narrow(mDbms.PendingSchema().Name()), "SYS");
  // Naming the default empties the pending name instead of storing DBO, in line with default names
  // being left out of printed text. The catalog MAIN below behaves the same way.
  EXPECT_EQ(Print("SET SCHEMA 'DBO'"), "");
  EXPECT_EQ(mDbms.PendingSchema().Length(), 0);
  EXPECT_EQ(Print("SET CATALOG 'C2'"), "");
  EXPECT_EQ(Narrow(mDbms.PendingCatalog().Name()), "C2");
  EXPECT_EQ(Print("SET CATALOG 'MAIN'"), "");
  EXPECT_EQ(mDbms.PendingCatalog().Length(), 0);
  // Sets a name first, so that the empty one after the next statement is the work of the parameter
  // and not left over from MAIN. A parameter's value is not in the text, so there is no name to
  // keep.
  EXPECT_EQ(Print("SET CATALOG 'C2'"), "");
  EXPECT_EQ(Print("SET CATALOG ?"), "");
  EXPECT_EQ(mDbms.PendingCatalog().Length(), 0);

  // Without emulation the source handles these statements itself and gets their text. The
  // information schema is still replaced by the source's own name.
  f.emulation = 0;
  Apply(f);
  EXPECT_EQ(Print("SET CATALOG 'C2'"), "SET CATALOG 'C2'");
  EXPECT_EQ(Print("SET SCHEMA 'X'"), "SET SCHEMA 'X'");
  EXPECT_EQ(Print("SET SCHEMA 'INFORMATION_SCHEMA'"), "SET SCHEMA 'SYS' ");
  // The replacement is put into a character literal, so a quote inside it has to be doubled there.
  f.infoSchema = "it's";
  Apply(f);
  EXPECT_EQ(Print("SET SCHEMA 'INFORMATION_SCHEMA'"), "SET SCHEMA 'it''s' ");
}

TEST_F(OdbcPrintTest, ForUpdateFlagFollowsTheLastCursorSpecification) {
  Apply(Facts());
  Print("SELECT A FROM T FOR UPDATE OF A");
  EXPECT_EQ(mDbms.PrintForUpdate(), 1);
  // A statement that is not a cursor specification leaves the flag as it was, so after this DELETE
  // it still speaks of the SELECT before. Whoever reads the flag has to know that the last text
  // printed was a cursor specification.
  Print("DELETE FROM T WHERE A = 1");
  EXPECT_EQ(mDbms.PrintForUpdate(), 1);
  // A SELECT without an updatability clause sets the flag back to 0, just as FOR READ ONLY does
  // below; FOR UPDATE counts with or without a column list.
  Print("SELECT A FROM T");
  EXPECT_EQ(mDbms.PrintForUpdate(), 0);
  Print("SELECT A FROM T FOR UPDATE");
  EXPECT_EQ(mDbms.PrintForUpdate(), 1);
  Print("SELECT A FROM T FOR READ ONLY");
  EXPECT_EQ(mDbms.PrintForUpdate(), 0);
}

// Statements of every kind the generator prints: the corpus of the clone
// and read-back tests.
const char* const kCorpus[] = {
    "SELECT T.A, B AS X FROM S.T, U Y WHERE T.A = ? ORDER BY A, 2 DESC",
    "SELECT UPPER(A), LOWER(A), CHAR_LENGTH(A), POSITION('a' IN A), SUBSTRING(A FROM 1 FOR 2), "
    "TRIM(LEADING FROM A), TRIM(TRAILING FROM A), TRIM(BOTH 'x' FROM A), A || B FROM T",
    "SELECT EXTRACT(YEAR FROM D), EXTRACT(SECOND FROM D), CURRENT_DATE, CURRENT_TIME, USER, "
    "SESSION_USER FROM T",
    "SELECT CAST(A AS INTEGER), CAST(A AS CHARACTER(10)), CAST(A AS INTERVAL DAY) FROM T",
    "SELECT DATE '1995-03-07', TIME '09:05:00', TIMESTAMP '1995-03-07 09:05:00.25' FROM T",
    "SELECT X.A FROM (SELECT A FROM T) X (A) FOR UPDATE OF A",
    "SELECT A FROM T FOR READ ONLY",
    "DELETE FROM T WHERE CURRENT OF C1",
    "UPDATE T SET A = 1, B = ? WHERE CURRENT OF C1",
    "DROP TABLE T CASCADE",
    "ALTER TABLE T DROP COLUMN A RESTRICT",
    "ALTER TABLE T ALTER COLUMN A DROP DEFAULT",
    "ALTER TABLE T ALTER COLUMN A SET DEFAULT 3",
    "CREATE TABLE T (A INTEGER DEFAULT 1 NOT NULL, B CHARACTER(5))",
    "GRANT SELECT ON T TO PUBLIC",
    "GRANT SELECT ON T TO U1, \"u2\"",
    "CREATE SCHEMA S AUTHORIZATION U1",
    "CREATE DOMAIN D1 AS INTEGER DEFAULT 0",
    "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE, READ ONLY",
    "SET CATALOG 'C'",
    "SET SCHEMA 'X'",
};

// Every ODBC node class answers a clone of its own class; a tree's clone
// prints what the tree prints.
TEST_F(OdbcPrintTest, ClonesAreDeepAndOfTheirOwnClass) {
  Facts f = AllEscapes();
  // Lets SET CATALOG and SET SCHEMA in the corpus print their text. Under emulation both would be
  // empty, and comparing tree and clone would show nothing.
  f.emulation = 0;
  f.convert = 0;  // CONVERT refuses CAST(A AS CHARACTER(10))
  Apply(f);
  CTavOdbcFactory factory(&mDbms);
  std::vector<std::unique_ptr<CTavNode>> made;
  // The list is kept by hand: a node class added to the factory is covered by the first loop only
  // once it is added here.
  made.emplace_back(factory.NewLiteral());
  made.emplace_back(factory.NewQualifiedName());
  made.emplace_back(factory.NewColumnRef());
  made.emplace_back(factory.NewParam());
  made.emplace_back(factory.NewUser());
  made.emplace_back(factory.NewSortSpec());
  made.emplace_back(factory.NewUpdatability());
  made.emplace_back(factory.NewSetClause());
  made.emplace_back(factory.NewColumnDef());
  made.emplace_back(factory.NewDropColumn());
  made.emplace_back(factory.NewAlterColumn());
  made.emplace_back(factory.NewGranteeList());
  made.emplace_back(factory.NewDropBehavior());
  made.emplace_back(factory.NewConcat());
  made.emplace_back(factory.NewPosition());
  made.emplace_back(factory.NewCharLength());
  made.emplace_back(factory.NewExtract());
  made.emplace_back(factory.NewSubstring());
  made.emplace_back(factory.NewUpper());
  made.emplace_back(factory.NewLower());
  made.emplace_back(factory.NewTrim());
  made.emplace_back(factory.NewCurrentDate());
  made.emplace_back(factory.NewCurrentTime());
  made.emplace_back(factory.NewNamedTable());
  made.emplace_back(factory.NewDerivedTable());
  made.emplace_back(factory.NewDerivedColumn());
  made.emplace_back(factory.NewIdentList());
  made.emplace_back(factory.NewCast());
  made.emplace_back(factory.NewCastType());
  made.emplace_back(factory.NewCursorSpec());
  made.emplace_back(factory.NewDeletePositioned());
  made.emplace_back(factory.NewUpdatePositioned());
  made.emplace_back(factory.NewSetTransaction());
  made.emplace_back(factory.NewSetCatalog());
  made.emplace_back(factory.NewSetNames());
  made.emplace_back(factory.NewSetSchema());
  made.emplace_back(factory.NewCreateSchema());
  made.emplace_back(factory.NewCreateDomain());
  made.emplace_back(factory.NewIntoList());
  CTavNodeFactory library;
  // A literal from the library's factory, for comparing classes below.
  std::unique_ptr<CTavNode> plain(library.NewLiteral());
  for (const auto& node : made) {
    ASSERT_NE(node, nullptr);
    std::unique_ptr<CTavObject> copy(node->Clone());
    ASSERT_NE(copy, nullptr);
    // typeid of the object gives its dynamic class. A class that inherited Clone without
    // overriding it would answer with an object of its base, which this comparison catches.
    EXPECT_EQ(typeid(*copy), typeid(*node));
    // For the literal this shows that the ODBC factory makes a class of its own and not the
    // library's.
    EXPECT_NE(typeid(*node).name(), std::string(typeid(*plain).name()));
  }
  for (const char* sql : kCorpus) {
    TreeParser parser{CTavUcStr(sql)};
    std::unique_ptr<CTavNode> tree;
    // The tree is stored inside the guarded call, so a statement that fails to parse leaves the
    // pointer empty and stops the test here instead of at Clone.
    ASSERT_EQ(RaisedBy([&] { tree.reset(parser.ParseWith(&factory)); }), 0u) << sql;
    // Clone is declared to return the common object class; the copy of a node is a node, so the
    // cast back is valid.
    std::unique_ptr<CTavNode> copy(static_cast<CTavNode*>(tree->Clone()));
    CTavUcStr a, b;
    ASSERT_EQ(RaisedBy([&] { tree->Print(a); }), 0u) << sql;
    tree.reset();  // the clone owns nothing of the tree's
    ASSERT_EQ(RaisedBy([&] { copy->Print(b); }), 0u) << sql;
    EXPECT_EQ(Narrow(b), Narrow(a)) << sql;
  }
}

// A text without escapes, source type names or ODBC name forms, and with
// nothing dropped, reads back through the library's own factory as the
// statement it came from.
TEST_F(OdbcPrintTest, PlainTextsReadBackToTheSameStatement) {
  Facts f;  // no escapes, no types, "." and double quotes, no emulation
  // Keeps names as written and makes the two SET statements print text that can be read back.
  f.emulation = 0;
  Apply(f);
  // Chosen so that the library's parser can read the printed text. Date and time literals are
  // missing because they print as {d}, {t} and {ts} even without any masks, and so are statements
  // that lose a clause, such as DROP TABLE with CASCADE.
  const char* const plain[] = {
      "SELECT T.A, B AS X FROM S.T, U Y WHERE T.A = ? ORDER BY A, 2 DESC",
      "SELECT UPPER(A), LOWER(A), CHAR_LENGTH(A), POSITION('a' IN A), SUBSTRING(A FROM 1 FOR 2), "
      "TRIM(BOTH 'x' FROM A), A || B FROM T",
      "SELECT EXTRACT(YEAR FROM D), CURRENT_DATE, CURRENT_TIME(2), USER, SESSION_USER FROM T",
      "SELECT CAST(A AS INTEGER), CAST(A AS INTERVAL DAY) FROM T",
      "SELECT X.A FROM (SELECT A FROM T) X (A) FOR UPDATE OF A",
      "SELECT \"a\"\"b\" FROM C.S.T",
      "DELETE FROM T WHERE CURRENT OF C1",
      "UPDATE T SET A = 1, B = ? WHERE CURRENT OF C1",
      "ALTER TABLE T ALTER COLUMN A DROP DEFAULT",
      "ALTER TABLE T ALTER COLUMN A SET DEFAULT 3",
      "CREATE TABLE T (A INTEGER DEFAULT 1 NOT NULL, B CHARACTER(5))",
      "GRANT SELECT ON T TO U1, \"u2\"",
      "CREATE SCHEMA S AUTHORIZATION U1",
      "CREATE DOMAIN D1 AS INTEGER DEFAULT 0",
      "SET CATALOG 'C'",
      "SET SCHEMA 'X'",
  };
  // Parses a text and prints it again through the library's factory, which brings two spellings of
  // one statement to a common form.
  auto library = [](const std::string& sql) {
    CTavParser parser{CTavUcStr(sql.c_str())};
    CTavNodeFactory factory;
    CTavUcStr out;
    EXPECT_EQ(RaisedBy([&] { parser.Translate(out, &factory); }), 0u) << sql;
    return Narrow(out);
  };
  for (const char* sql : plain) {
    const std::string printed = Print(sql);
    // Both sides pass through the library, so differences in spelling do not count: GRANT SELECT
    // ON T is printed with an added TABLE and extra blanks, and still has to come out equal to its
    // source. What remains is a difference in the statement itself.
    EXPECT_EQ(library(printed), library(sql)) << sql << " -> " << printed;
  }
}

}  // namespace
