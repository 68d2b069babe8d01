// The text corpus (corpus.sql) through tavodbc on SQLite and on the private
// PostgreSQL server, each answer compared with the source's own answer to
// the same text: the SQLite library on a file of its own, libpq on a schema
// of its own. A statement agrees when both give the same rows (or row
// count), or both refuse it; a statement the source refuses does not count
// among those it runs. Every statement the source runs must agree on
// SQLite; on PostgreSQL at least 99% must, and none may answer otherwise
// without a condition.
#include <libpq-fe.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/odbc/odbcfixture.h"

namespace {

using namespace odbctest;

// The static's initializer registers the environment before main reaches RUN_ALL_TESTS, as
// googletest requires; the variable exists only to make that call run. Googletest owns the object,
// so nothing here deletes it.
static auto* const kPg = ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);

// --- Texts ------------------------------------------------------------------------------

CTavUcStr FromUtf8(const std::string& s) {
  // The text is gathered as UTF-16 units, because a code point above U+FFFF takes two of them. The
  // length handed to Assign below counts units, not characters.
  std::u16string units;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    size_t n = 1;
    // The lead byte gives the sequence length and its own payload bits. "é" is C3 A9: C3 gives n =
    // 2 and cp = 3, then A9 adds its low six bits, 3 << 6 | 0x29 = 0xE9.
    if (c >= 0xF0) cp = c & 0x07, n = 4;
    else if (c >= 0xE0) cp = c & 0x0F, n = 3;
    else if (c >= 0xC0) cp = c & 0x1F, n = 2;
    // The bound on i + k keeps a sequence cut off by the end of the text from reading past it; i
    // then steps beyond the size and the outer loop ends.
    for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    // Split into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper ten bits give D83D
    // and lower ten bits DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units += static_cast<char16_t>(0xD800 + (cp >> 10));
      units += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      units += static_cast<char16_t>(cp);
    }
  }
  CTavUcStr out;
  out.Assign(units.data(), static_cast<int32_t>(units.size()));
  return out;
}

// Reverse of FromUtf8, so that the values TAV delivers can be compared byte for byte with the
// UTF-8 text of the sources.
std::string ToUtf8(const CTavUcStr& s) {
  std::string out;
  for (int32_t i = 0; i < s.Length(); ++i) {
    uint32_t cp = s.Text()[i];
    // A high surrogate takes the unit after it as its other half, and ++i consumes that unit: D83D
    // DE00 becomes 0x10000 + 0xF400 + 0x200 = U+1F600. A high surrogate that ends the text has no
    // partner and is written as a three-byte sequence.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.Length()) cp = 0x10000 + ((cp - 0xD800) << 10) + (s.Text()[++i] - 0xDC00);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The statements of the corpus file: one a line, ended by ";"; "--" lines
// are comments.
std::vector<std::string> ReadCorpus() {
  std::ifstream in(TAV_ODBC_CORPUS);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    // Only a line that starts with "--" is skipped; a comment after a statement stays part of it.
    if (line.empty() || line.rfind("--", 0) == 0) continue;
    // One semicolon is taken off, after the trailing blanks, so "SELECT 1; " reaches both sides as
    // "SELECT 1".
    if (line.back() == ';') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// Looks at the first six characters only, and ReadCorpus keeps leading blanks, so a query has to
// start its line. The answer decides both how ThroughTav runs the text and whether Compare looks
// at rows or at counts.
bool IsQuery(const std::string& sql) { return Upper(sql.substr(0, 6)) == "SELECT"; }
// Only these statements have a count worth comparing. Others leave Answer::count at -1 on both
// sides, so a CREATE TABLE that both accept agrees as -1 == -1.
bool CountsRows(const std::string& sql) {
  const std::string head = Upper(sql.substr(0, 6));
  return head == "INSERT" || head == "UPDATE" || head == "DELETE";
}
// Finds the words anywhere in the text, a subquery included, with single blanks around them. A
// match makes Compare take the rows in the order delivered, so rows that tie in the ORDER BY must
// also arrive alike.
bool Ordered(const std::string& sql) { return Upper(sql).find(" ORDER BY ") != std::string::npos; }

// --- Answers ----------------------------------------------------------------------------

struct Cell {
  bool null = false;
  std::string text;
  int32_t type = 0;  // the TAV type code of the value; 0 for the source's own
};
using Table = std::vector<std::vector<Cell>>;

// The result of one statement on one side. The error has meaning only when ok is false; rows may
// then hold what was fetched before the failure, but Compare and Show do not look at them.
struct Answer {
  bool ok = false;
  std::string error;
  int64_t count = -1;  // rows a change met
  Table rows;
};

// The number a cell's text spells, when it spells one whole.
bool Number(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  while (end && *end == ' ') ++end;
  return end && *end == 0;
}

// An exact decimal text without its sign of zero, leading zeros and
// fraction zeros: "5.00" and "5" are one number.
std::string Decimal(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // The sign is set aside so that zeros can be stripped from the digits, and put back only if the
  // number isn't zero: "-0.00" becomes "0", "-007.50" becomes "-7.5".
  bool negative = !text.empty() && text[0] == '-';
  if (negative || (!text.empty() && text[0] == '+')) text.erase(0, 1);
  // Zeros are stripped from the end only behind a decimal point; without this test "100" would
  // shrink to "1".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  while (text.size() > 1 && text[0] == '0' && text[1] != '.') text.erase(0, 1);
  if (text.empty() || text == "0") return "0";
  return (negative ? "-" : "") + text;
}

// Exponents, infinities and NaN contain one of these letters. Such a text can't be compared digit
// by digit by Decimal, so SameCell compares it as a double.
bool Exact(const std::string& text) { return text.find_first_of("eEIiNn") == std::string::npos; }

// A datetime text without a fraction of zeros.
std::string Moment(std::string text) {
  // "12:30:00.000" becomes "12:30:00", while "12:30:00.500" stays as it is because a digit other
  // than zero follows the point.
  const size_t point = text.rfind('.');
  if (point != std::string::npos && text.find_first_not_of('0', point + 1) == std::string::npos) text.erase(point);
  return text;
}

// True when the value TAV delivered is the source's own: the same text; a
// fixed-length character value padded to its length; the same exact
// number; the same approximate number to the digits of its type.
bool SameCell(const Cell& tav, const Cell& source) {
  // Null equals only null; it never equals an empty text.
  if (tav.null || source.null) return tav.null == source.null;
  if (tav.text == source.text) return true;
  // The tests go by TAV's type code, since the source's cells carry 0. Blanks are dropped on both
  // sides, so it doesn't matter which of them pads.
  if (tav.type == 1) {
    std::string a = tav.text, b = source.text;
    while (!a.empty() && a.back() == ' ') a.pop_back();
    while (!b.empty() && b.back() == ' ') b.pop_back();
    return a == b;
  }
  if (tav.type == 9) return Moment(tav.text) == Moment(source.text);
  double x = 0, y = 0;
  if (tav.type >= 2 && tav.type <= 8 && Number(tav.text, &x) && Number(source.text, &y)) {
    // Exact types are compared as text because a double holds only some 15 to 17 digits: two long
    // decimals that differ in the last place could turn into the same double.
    const bool exactType = tav.type <= 5;
    if (exactType && Exact(tav.text) && Exact(source.text)) return Decimal(tav.text) == Decimal(source.text);
    const double tolerance = tav.type == 7 ? 1e-6 : 1e-12;
    // The tolerance is relative to the larger value: at 1e-6, 1000000 and 1000001 still agree,
    // 1000000 and 1000002 don't. The x == y test comes first because two equal infinities have a
    // NaN difference, which would fail the second test.
    return x == y || std::fabs(x - y) <= tolerance * std::max(std::fabs(x), std::fabs(y));
  }
  return false;
}

// The order rows are compared in when the query leaves it open.
std::string SortKey(const std::vector<Cell>& row) {
  // The key needs no meaningful order, only the same one on both sides. Hence it smooths out the
  // spellings SameCell accepts: "5" and "5.00" both give "+5.000000000e+00|", and trailing blanks
  // and zero fractions of a second are dropped.
  std::string key;
  for (const Cell& cell : row) {
    double d = 0;
    if (cell.null) {
      key += "\x01|";
    } else if (Number(cell.text, &d)) {
      char text[48];
      std::snprintf(text, sizeof text, "%+.9e|", d);
      key += text;
    } else {
      std::string t = cell.text;
      while (!t.empty() && t.back() == ' ') t.pop_back();
      key += Moment(t) + "|";
    }
  }
  return key;
}

std::string Show(const Table& rows) {
  std::string out;
  for (const auto& row : rows) {
    out += "(";
    for (size_t i = 0; i < row.size(); ++i) out += (i ? ", " : "") + (row[i].null ? std::string("NULL") : row[i].text);
    out += ")";
  }
  return out.empty() ? "no rows" : out;
}

std::string Show(const Answer& a) {
  if (!a.ok) return "refused: " + a.error;
  if (a.count >= 0) return std::to_string(a.count) + " rows";
  return Show(a.rows);
}

// The first, third and fourth outcomes mean that the source ran the statement; kCondition means
// TAV refused it, kSilent that TAV answered differently without saying so.
enum class Outcome { kAgree, kBothRefuse, kCondition, kSilent, kOnlyTav };

// The answers are taken by value because their rows may be sorted here; the caller still shows
// them in the order delivered.
Outcome Compare(const std::string& sql, Answer tav, Answer source) {
  // The source's refusal is looked at first, so that a statement it can't run never counts against
  // TAV.
  if (!source.ok) return tav.ok ? Outcome::kOnlyTav : Outcome::kBothRefuse;
  if (!tav.ok) return Outcome::kCondition;
  if (!IsQuery(sql)) return tav.count == source.count ? Outcome::kAgree : Outcome::kSilent;
  if (tav.rows.size() != source.rows.size()) return Outcome::kSilent;
  if (!Ordered(sql)) {
    auto byKey = [](const std::vector<Cell>& a, const std::vector<Cell>& b) { return SortKey(a) < SortKey(b); };
    // Both sides are sorted by the same key, after which rows are compared position by position.
    std::stable_sort(tav.rows.begin(), tav.rows.end(), byKey);
    std::stable_sort(source.rows.begin(), source.rows.end(), byKey);
  }
  for (size_t r = 0; r < tav.rows.size(); ++r) {
    if (tav.rows[r].size() != source.rows[r].size()) return Outcome::kSilent;
    for (size_t c = 0; c < tav.rows[r].size(); ++c)
      if (!SameCell(tav.rows[r][c], source.rows[r][c])) return Outcome::kSilent;
  }
  return Outcome::kAgree;
}

// --- The two sides ----------------------------------------------------------------------

// The statement through the client interface.
Answer ThroughTav(Client& c, const std::string& sql) {
  Answer answer;
  if (!IsQuery(sql)) {
    answer.ok = c.ExecText(FromUtf8(sql)) == 1;
    if (!answer.ok) answer.error = c.LastConditions();
    if (answer.ok && CountsRows(sql)) answer.count = c.Last().RowCount();
    return answer;
  }
  CTavSqlStmt statement;
  if (statement.Prepare(&c.Session(), FromUtf8(sql)) != 1) {
    answer.error = Conditions(statement);
    return answer;
  }
  CTavClientCursor cursor;
  if (cursor.Declare(&statement, CTavIdent("CORPUS"), 0, 0) != 1 || cursor.Open() != 1) {
    answer.error = Conditions(cursor);
    return answer;
  }
  for (;;) {
    if (cursor.FetchNext() != 1) {
      // FetchNext fails at the normal end of the set too; only the condition code tells that from
      // a real error. An error midway leaves ok false, so a partial set isn't taken for an answer.
      const int32_t code = cursor.ConditionCount() > 0 ? cursor.ConditionCode(0) : 0;
      if (code != kTavCursorEndOfSet && code != kTavCursorNoData) {
        answer.error = Conditions(cursor);
        return answer;
      }
      break;
    }
    CTavDDA* area = cursor.Area();
    std::vector<Cell> row;
    for (int32_t i = 0; i < TavGetColumnCount(*area); ++i) {
      Cell cell;
      CTavValue* v = TavGetTarget(*area, i)->Bound();
      // A column without a bound value counts as null and keeps type 0.
      cell.null = !v || v->IsNull();
      if (v) cell.type = v->TypeCode();
      if (!cell.null) {
        CTavUcStr s;
        v->GetString(&s);
        cell.text = ToUtf8(s);
      }
      row.push_back(cell);
    }
    answer.rows.push_back(row);
  }
  cursor.Close();
  answer.ok = true;
  return answer;
}

class Source {
 public:
  virtual ~Source() = default;
  virtual Answer Run(const std::string& sql) = 0;
};

// The SQLite library on a file of its own.
class LiteOwn : public Source {
 public:
  explicit LiteOwn(const std::string& file) { sqlite3_open(file.c_str(), &mDb); }
  ~LiteOwn() override { sqlite3_close(mDb); }
  Answer Run(const std::string& sql) override {
    Answer answer;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(mDb, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      answer.error = sqlite3_errmsg(mDb);
      return answer;
    }
    int rc = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::vector<Cell> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        Cell cell;
        // SQLite converts the value to text here and returns a null pointer for SQL NULL, which is
        // how null is told from an empty text.
        const unsigned char* text = sqlite3_column_text(stmt, i);
        cell.null = text == nullptr;
        if (text) cell.text = reinterpret_cast<const char*>(text);
        row.push_back(cell);
      }
      answer.rows.push_back(row);
    }
    answer.ok = rc == SQLITE_DONE;
    // The message is read before the statement is finalized, while it still belongs to the failed
    // step.
    if (!answer.ok) answer.error = sqlite3_errmsg(mDb);
    sqlite3_finalize(stmt);
    // sqlite3_changes keeps the figure of the last change, so after any other statement it would
    // report an old count.
    if (answer.ok && CountsRows(sql)) answer.count = sqlite3_changes(mDb);
    return answer;
  }

 private:
  sqlite3* mDb = nullptr;
};

// libpq on the private server, with schema ref first on the search path.
class PgOwn : public Source {
 public:
  PgOwn() {
    tavtest::PgServer& server = tavtest::SharedPgServer();
    const std::string info = "host=" + server.Directory() + " port=" + server.Port() +
                             " dbname=postgres user=postgres client_encoding=UTF8";
    mConn = PQconnectdb(info.c_str());
    // This runs before anyone has asked Connected(). With a failed connection PQexec gives no
    // usable result, Run answers a refusal, and the test stops at its own check of Connected().
    Run("SET search_path TO ref");
  }
  ~PgOwn() override { PQfinish(mConn); }
  bool Connected() const { return PQstatus(mConn) == CONNECTION_OK; }
  Answer Run(const std::string& sql) override {
    Answer answer;
    PGresult* result = PQexec(mConn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    answer.ok = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
    if (!answer.ok) answer.error = PQresultErrorMessage(result);
    if (status == PGRES_TUPLES_OK) {
      for (int r = 0; r < PQntuples(result); ++r) {
        std::vector<Cell> row;
        for (int i = 0; i < PQnfields(result); ++i) {
          Cell cell;
          cell.null = PQgetisnull(result, r, i) != 0;
          if (!cell.null) cell.text = PQgetvalue(result, r, i);
          row.push_back(cell);
        }
        answer.rows.push_back(row);
      }
    }
    // The count is text inside the result, so it has to be read before PQclear frees it.
    if (answer.ok && CountsRows(sql)) answer.count = std::atoll(PQcmdTuples(result));
    PQclear(result);
    return answer;
  }

 private:
  PGconn* mConn = nullptr;
};

// --- The comparison ---------------------------------------------------------------------

struct Figures {
  // The counts add up: statements = runnable + bothRefuse + onlyTav, and runnable = agree +
  // condition + silent.
  int statements = 0;
  int runnable = 0;  // the source runs the text itself
  int agree = 0;     // of those, TAV gives the source's answer
  int condition = 0;
  int silent = 0;
  int bothRefuse = 0;
  int onlyTav = 0;  // the source refuses, TAV answers
  std::vector<std::pair<std::string, bool>> differing;  // runnable, not agreeing; true: silently
  std::string details;
  std::map<std::string, std::string> shown;  // the two answers of each statement listed in details
  std::string Summary(const std::string& name) const {
    char ratio[16];
    // With nothing runnable the ratio is given as 100.0% instead of dividing by zero; 199 of 200
    // gives 99.5%.
    std::snprintf(ratio, sizeof ratio, "%.1f%%", runnable ? 100.0 * agree / runnable : 100.0);
    return name + ": " + std::to_string(statements) + " statements, " + std::to_string(runnable) +
           " run by the source, " + std::to_string(agree) + " agree (" + ratio + "), " +
           std::to_string(condition) + " differ with a condition, " + std::to_string(silent) +
           " differ without one; of the rest " + std::to_string(bothRefuse) + " refused by both, " +
           std::to_string(onlyTav) + " answered by TAV alone";
  }
};

class OdbcCorpusTest : public OdbcTest {
 protected:
  bool UsesPg() const override { return true; }

  Figures RunCorpus(const std::string& dsn, Source& source) {
    Figures f;
    Client c(dsn, dsn == "Pg" ? "postgres" : "");
    EXPECT_TRUE(c.Connected()) << Conditions(c.Session());
    if (!c.Connected()) return f;
    if (dsn == "Pg") {
      // TAV works in schema tav and PgOwn in ref, so the same CREATE TABLE can run on both sides
      // of one server without a clash.
      EXPECT_EQ(c.Exec("SET SCHEMA 'tav'"), 1) << c.LastConditions();
    }
    for (const std::string& sql : ReadCorpus()) {
      // Each statement runs on both sides before the next one, in file order, since later
      // statements may depend on the tables and rows that earlier ones left.
      const Answer tav = ThroughTav(c, sql);
      const Answer own = source.Run(sql);
      ++f.statements;
      const Outcome outcome = Compare(sql, tav, own);
      const char* line = nullptr;
      switch (outcome) {
        case Outcome::kAgree:
          ++f.runnable;
          ++f.agree;
          break;
        case Outcome::kCondition:
          ++f.runnable;
          ++f.condition;
          line = "condition";
          break;
        case Outcome::kSilent:
          ++f.runnable;
          ++f.silent;
          line = "DIFFERS";
          break;
        case Outcome::kBothRefuse:
          ++f.bothRefuse;
          line = "both refuse";
          break;
        case Outcome::kOnlyTav:
          ++f.onlyTav;
          line = "only TAV answers";
          break;
      }
      if (outcome == Outcome::kCondition || outcome == Outcome::kSilent)
        f.differing.emplace_back(sql, outcome == Outcome::kSilent);
      if (!line) continue;
      const std::string shown = "\n    TAV:    " + Show(tav) + "\n    source: " + Show(own) + "\n";
      f.details += std::string("  ") + line + ": " + sql + shown;
      // Keyed by the text, so a statement that stands twice in the corpus shows its last answers,
      // though the counters include both.
      f.shown[sql] = shown;
    }
    return f;
  }

  // The statements of `f` that differ, `silent` ones only or all, with
  // both answers.
  static std::string Differing(const Figures& f, bool silentOnly) {
    std::string out;
    // The lookup with at() can't miss: RunCorpus stores the answers for both outcomes that enter a
    // statement in differing.
    for (const auto& [sql, silent] : f.differing)
      if (silent || !silentOnly) out += "  " + sql + f.shown.at(sql);
    return out;
  }
};

TEST_F(OdbcCorpusTest, EveryAnswerIsTheSourcesOwn) {
  ASSERT_TRUE(tavtest::SharedPgServer().Running()) << tavtest::SharedPgServer().Error();
  // The schemas are dropped first because a run that broke off may have left them, and must exist
  // before either side creates a table in them.
  Psql("DROP SCHEMA IF EXISTS tav CASCADE; DROP SCHEMA IF EXISTS ref CASCADE; CREATE SCHEMA tav; CREATE SCHEMA ref");
  WriteTavIni("NAMES=cp1252\n");

  LiteOwn lite(mOdbcDir + "/ref.db");
  const Figures onLite = RunCorpus("Lite", lite);
  PgOwn pg;
  ASSERT_TRUE(pg.Connected());
  const Figures onPg = RunCorpus("Pg", pg);
  std::printf("%s\n%s\n", onLite.Summary("SQLite").c_str(), onPg.Summary("PostgreSQL").c_str());
  if (std::getenv("TAV_CORPUS_DETAILS"))
    std::printf("SQLite:\n%sPostgreSQL:\n%s", onLite.details.c_str(), onPg.details.c_str());

  EXPECT_EQ(onLite.agree, onLite.runnable) << "SQLite:\n" << Differing(onLite, false);
  EXPECT_EQ(onPg.silent, 0) << "PostgreSQL, without a condition:\n" << Differing(onPg, true);
  // Whole numbers avoid rounding: of 200 runnable statements 198 must agree, as 19800 >= 19800,
  // and 197 fail.
  EXPECT_GE(100 * onPg.agree, 99 * onPg.runnable) << "PostgreSQL:\n" << Differing(onPg, false);
  Psql("DROP SCHEMA IF EXISTS tav CASCADE; DROP SCHEMA IF EXISTS ref CASCADE");
}

}  // namespace
