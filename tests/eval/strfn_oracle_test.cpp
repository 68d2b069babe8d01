// Differential tests of the string functions, EXTRACT and the datetime
// difference: generated texts, dates and timestamps are run through our
// evaluator (over an in-memory table) and through PostgreSQL, and compared.
//
// Where the two systems define a result differently, the case is handled
// explicitly as this table says (never by loosening a comparison):
//
// | construct                       | ours                                  | PostgreSQL                     | here                                   |
// |---------------------------------|---------------------------------------|--------------------------------|----------------------------------------|
// | OCTET_LENGTH (s)                | 2 octets a character (UTF-16 units)    | UTF-8 bytes (1 per ASCII char) | compared as ours == 2 x theirs          |
// | CHARACTER(n) operands           | padded with blanks to n               | trailing blanks dropped        | texts stored CHARACTER VARYING only     |
// | SUBSTRING start <= 0, FOR < 0   | 22011 raised                          | a window before the string     | starts >= 1 and lengths >= 0 generated  |
// | SUBSTRING start 2.9 (fraction)  | truncated toward zero                 | no numeric start accepted      | whole-number starts only                |
// | (t1 - t2) DAY TO SECOND         | interval of the qualifier's fields    | interval in days and time      | compared through epoch seconds          |
// | EXTRACT of a timestamp          | the field                             | the field (numeric)            | compared as numbers, and epoch rebuilt  |
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tav/sql/eval/dtdiff.h"
#include "tav/sql/eval/lenpos.h"
#include "tav/sql/eval/strfn.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/intervaldt.h"
#include "tav/values/timestamp.h"
#include "tests/eval/fntrees.h"
#include "tests/eval/querytrees.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"
#include "tests/support/memdriver.h"
#include "tests/support/pgserver.h"

namespace {

// Registered while globals are set up, before the tests run. GoogleTest takes ownership of the
// environment, so nothing here deletes it, and the pointer is kept only to have an initializer to
// run.
[[maybe_unused]] auto* const kPgEnvironment = ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);

using Node = std::unique_ptr<CTavNode>;
using tavtest::Extract;
using tavtest::Position;
using tavtest::Trim;
using tavtest::Unary;
// Both sides write NULL as this text. In the string test real results stand in brackets, so no
// value can be mistaken for it.
constexpr const char* kNullText = "<null>";

// Deterministic draws (the standard distributions differ between libraries).
class Draw {
 public:
  explicit Draw(uint32_t seed) : mRng(seed) {}
  // Needs lo <= hi; both ends can be drawn. For Between(0, 3) a raw draw of 10 gives 10 % 4 = 2.
  // The raw draws have 32 bits, so a wider span would not be covered in full.
  int64_t Between(int64_t lo, int64_t hi) { return lo + int64_t(uint64_t(mRng()) % uint64_t(hi - lo + 1)); }

 private:
  std::mt19937 mRng;
};

std::string Narrow(const std::u16string& text) {
  std::string s;
  // Anything outside ASCII becomes a question mark. The generated texts are pure ASCII, so their
  // results pass through unchanged.
  for (char16_t c : text) s += c < 0x80 ? char(c) : '?';
  return s;
}

Node CharLit(const char* text) {
  // The literal is exactly as wide as its text, so it is not padded with blanks that would change
  // a trim or a search.
  auto* v = new CTavChar(uint32_t(std::char_traits<char>::length(text)));
  v->SetString(CTavUcStr(text));
  return tavtest::Literal(v);
}
Node Substring(Node s, int32_t start, std::optional<int32_t> length) {
  // Without a length the third child is null, which stands for a SUBSTRING without FOR.
  return tavtest::Substring(std::move(s), tavtest::Int(start), length ? tavtest::Int(*length) : nullptr);
}
Node Diff(Node left, Node right) {
  auto node = std::make_unique<CTavNodeDatetimeDiff>();
  CTavIntervalQual qualifier(kTavIvDayToSecond, 6);
  // Two fraction digits, like the TIMESTAMP(2) columns, so quarter seconds such as .25 survive in
  // the interval.
  qualifier.SetFractionalPrecision(2);
  node->SetQualifier(qualifier);
  node->SetLeft(left.release());
  node->SetRight(right.release());
  return node;
}


// Every row of a compiled query, each value by `text`.
std::vector<std::vector<std::string>> Fetch(tavtest::CompiledQuery& compiled, TavMemFixture& fixture,
                                            const std::function<std::string(const CTavValue&)>& text) {
  std::vector<std::vector<std::string>> rows;
  CTavNode& node = *compiled.Node();
  const int32_t width = compiled.ColumnCount();
  CTavExecContext* ec = &fixture.Context();
  node.Open(ec);
  // Each Fetch fills the array with pointers to values. Their texts are taken before the next
  // Fetch, so nothing here depends on how long those values live.
  CTavPtrArray buffer(width);
  while (node.Fetch(ec, &buffer)) {
    std::vector<std::string> row;
    for (int32_t i = 0; i < width; ++i) {
      const auto* v = static_cast<const CTavValue*>(buffer.Get(i));
      // A slot without an object and an object that is NULL are both written as the NULL text, so
      // `text` is called on real values only.
      row.push_back(!v || v->IsNull() ? std::string(kNullText) : text(*v));
    }
    rows.push_back(row);
  }
  node.Close(ec);
  return rows;
}

// The rows PostgreSQL answers, the leading row number dropped.
std::vector<std::vector<std::string>> PgRows(const std::string& sql) {
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  EXPECT_TRUE(pg.Running()) << pg.Error();
  std::vector<std::vector<std::string>> rows;
  // The failure is already recorded above; the empty answer then stops the caller at its check of
  // the row count.
  if (!pg.Running()) return rows;
  std::vector<tavtest::PgRow> answer;
  // The session settings are sent along with the query, so the answer does not depend on how the
  // server is set up.
  EXPECT_TRUE(pg.Query("SET DateStyle = ISO; SET TimeZone = 'UTC';\n" + sql, &answer)) << pg.Error() << "\n" << sql;
  // The row number is selected only for ORDER BY. Dropping it makes column i here the same
  // expression as column i of our own result; the test for an empty row avoids stepping past its
  // end.
  for (auto& row : answer) rows.emplace_back(row.begin() + (row.empty() ? 0 : 1), row.end());
  return rows;
}

bool ParseDouble(const std::string& text, double* out) {
  const char* end = text.data() + text.size();
  const auto answer = std::from_chars(text.data(), end, *out);
  // The whole text has to be a number: "12.50" passes, while "12x" is refused because characters
  // are left over. from_chars also ignores the locale.
  return answer.ec == std::errc() && answer.ptr == end;
}

// --- Strings -------------------------------------------------------------------------------------

// ASCII texts over a small alphabet (so searches and trims hit), blanks at
// both ends, the empty string and NULL among them.
std::vector<std::optional<std::string>> Texts() {
  std::vector<std::optional<std::string>> texts = {"", " ", "   ", " ab ", "xxabxx", "ab", "x", std::nullopt};
  Draw draw(20240617);
  // The alphabet has no quote character, which lets the texts go into SQL literals without
  // escaping. A wider alphabet would need escaping there.
  const std::string alphabet = "abxAB Zq.";
  while (texts.size() < 80) {
    std::string s;
    const int64_t n = draw.Between(0, 14);
    for (int64_t i = 0; i < n; ++i) s += alphabet[size_t(draw.Between(0, int64_t(alphabet.size()) - 1))];
    // A quarter of the texts get two blanks in front, and a quarter two at the end. The longest
    // possible text is 14 + 2 + 2 = 18 characters, which fits the VARCHAR(20) column.
    if (draw.Between(0, 3) == 0) s = "  " + s;
    if (draw.Between(0, 3) == 0) s += "  ";
    texts.push_back(s);
  }
  return texts;
}

TEST(StrFnOracle, StringFunctionsOfGeneratedTextsAgreeWithPostgres) {
  const auto texts = Texts();
  TavMemFixture fixture;
  TavMemTableData& table = fixture.Dbms().CreateTable("T");
  CTavChar varying(20);
  varying.SetVarying();
  table.AddColumn("V", varying);
  std::string values;
  for (size_t i = 0; i < texts.size(); ++i) {
    // Stays null for a NULL text, and the null pointer is what AddRow then receives for that row.
    std::unique_ptr<CTavChar> v;
    if (texts[i]) {
      v = std::make_unique<CTavChar>(20);
      v->SetVarying();
      v->SetString(CTavUcStr(texts[i]->c_str()));
    }
    table.AddRow({v.get()});
    // Builds one VALUES tuple per row, such as (3, ' ab '::varchar(20)). The cast keeps the blanks
    // at the end and gives a bare NULL its type.
    values += std::string(i ? ", " : "") + "(" + std::to_string(i) + ", " +
              (texts[i] ? "'" + *texts[i] + "'::varchar(20)" : std::string("NULL::varchar(20)")) + ")";
  }

  struct Expr {
    const char* name;
    Node tree;
    bool octets = false;  // OCTET_LENGTH: ours is twice theirs
  };
  std::vector<Expr> exprs;
  // The windows cover the inside of a text, a length running past the end, length 0, a start
  // beyond most texts, and no FOR at all. Starts stay at 1 or above and lengths at 0 or above,
  // where the two systems agree.
  const std::pair<int32_t, std::optional<int32_t>> windows[] = {{1, 3}, {2, 2},  {3, 10},       {5, 1},
                                                                 {1, 0}, {16, 3}, {2, std::nullopt}, {1, std::nullopt}};
  for (const auto& [start, length] : windows) exprs.push_back({"SUBSTRING", Substring(tavtest::Col("V"), start, length)});
  exprs.push_back({"UPPER", Unary<CTavNodeUpper>(tavtest::Col("V"))});
  exprs.push_back({"LOWER", Unary<CTavNodeLower>(tavtest::Col("V"))});
  // A null trim character means none is written, so both systems trim blanks.
  exprs.push_back({"TRIM BOTH", Trim(kTavTrimBoth, nullptr, tavtest::Col("V"))});
  exprs.push_back({"TRIM LEADING", Trim(kTavTrimLeading, nullptr, tavtest::Col("V"))});
  exprs.push_back({"TRIM TRAILING", Trim(kTavTrimTrailing, nullptr, tavtest::Col("V"))});
  exprs.push_back({"TRIM BOTH x", Trim(kTavTrimBoth, CharLit("x"), tavtest::Col("V"))});
  exprs.push_back({"TRIM LEADING x", Trim(kTavTrimLeading, CharLit("x"), tavtest::Col("V"))});
  exprs.push_back({"TRIM TRAILING x", Trim(kTavTrimTrailing, CharLit("x"), tavtest::Col("V"))});
  exprs.push_back({"POSITION ab", Position(CharLit("ab"), tavtest::Col("V"))});
  exprs.push_back({"POSITION blank", Position(CharLit(" "), tavtest::Col("V"))});
  exprs.push_back({"CHAR_LENGTH", Unary<CTavNodeCharLength>(tavtest::Col("V"))});
  exprs.push_back({"OCTET_LENGTH", Unary<CTavNodeOctetLength>(tavtest::Col("V")), true});

  // PostgreSQL runs our printed text of each expression; texts in brackets
  // keep their blanks visible.
  std::string sql = "SELECT i";
  for (auto& e : exprs) {
    const std::string printed = Narrow(tavtest::Printed(*e.tree));
    // In PostgreSQL joining anything to NULL gives NULL, brackets included, so coalesce replaces
    // the whole text. An empty string comes back as [] and stays distinct from NULL.
    sql += ", coalesce('[' || (" + printed + ")::text || ']', '" + kNullText + "')";
  }
  sql += " FROM (VALUES " + values + ") AS t(i, v) ORDER BY i;";
  const auto theirs = PgRows(sql);
  ASSERT_EQ(theirs.size(), texts.size()) << sql;

  std::vector<Node> trees;
  // Moved only after the loop above has printed them. The trees that PostgreSQL got as text are
  // thus the very ones our evaluator runs, and only the names and flags in `exprs` are used from
  // here on.
  for (auto& e : exprs) trees.push_back(std::move(e.tree));
  Node query = tavtest::SelectFrom("T", std::move(trees));
  tavtest::CompiledQuery compiled(*static_cast<CTavNodeQuerySpec*>(query.get()), fixture);
  ASSERT_EQ(compiled.Code(), 0u);
  tavtest::CurrentArea area;
  std::vector<std::vector<std::string>> ours;
  ASSERT_EQ(RaisedBy([&] { ours = Fetch(compiled, fixture, [](const CTavValue& v) {
    // Writes our values in the form the SQL produces: characters in brackets with their blanks,
    // lengths and positions as whole numbers in brackets.
    if (v.IsCharacter()) {
      CTavUcStr out;
      v.GetString(&out);
      return "[" + Narrow(tavtest::Str(out)) + "]";
    }
    double d = 0;
    v.GetDouble(&d);
    return "[" + std::to_string(std::llround(d)) + "]";
  }); }), 0u);  // warnings (22001 of a FOR past the end) are posted, nothing raised
  ASSERT_EQ(ours.size(), texts.size());
  int compared = 0;
  for (size_t r = 0; r < ours.size(); ++r) {
    ASSERT_EQ(ours[r].size(), exprs.size());
    ASSERT_EQ(theirs[r].size(), exprs.size());
    const std::string row = texts[r] ? "'" + *texts[r] + "'" : "NULL";
    for (size_t i = 0; i < exprs.size(); ++i) {
      std::string expected = theirs[r][i];
      if (exprs[i].octets && expected != kNullText) {
        double n = 0;
        // Cuts off the brackets before parsing. For the text ab PostgreSQL answers [2], which
        // becomes [4], our two octets for each of two characters.
        ASSERT_TRUE(ParseDouble(expected.substr(1, expected.size() - 2), &n)) << expected;
        expected = "[" + std::to_string(std::llround(2 * n)) + "]";
      }
      EXPECT_EQ(ours[r][i], expected) << exprs[i].name << " of " << row;
      ++compared;
    }
  }
  // 80 texts by 20 expressions make 1600 comparisons; the count guards against a loop that quietly
  // compares less.
  EXPECT_EQ(compared, int(texts.size() * exprs.size()));
}

// --- EXTRACT and the datetime difference --------------------------------------------------------

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // The year is counted from March, so January and February belong to the year before. That puts
  // the leap day at the very end, where it shifts no later month.
  y -= m <= 2;
  // Calendar eras of 400 years all have 146097 days. The adjustment for negative years makes the
  // division round down, since C++ rounds toward zero.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day within the March-based year, from 0. 1 March gives (0 + 2) / 5 = 0 and 1 April gives (153
  // + 2) / 5 = 31, the length of March.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Shifts the count so that 1970-01-01 is day 0: there era is 4, doe is 135080, and 4 * 146097 +
  // 135080 = 719468.
  return era * 146097 + doe - 719468;
}

// Pads to two digits for values from 0 up: 7 becomes 07 and 25 stays 25.
std::string Two(int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Years 1950-2010: a DAY TO SECOND difference counts whole seconds in 32
// bits (22015 beyond about 68 years).
std::string RandomStamp(Draw& draw) {
  const int64_t year = draw.Between(1950, 2010), month = draw.Between(1, 12);
  const int64_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  // The day is drawn within the real length of the month, so both systems accept each date; 29
  // February appears in leap years only.
  const int64_t day = draw.Between(1, days[month - 1] + (month == 2 && leap ? 1 : 0));
  // Drawn as 0 to 3 and written as 00, 25, 50 or 75 hundredths.
  const int64_t quarter = draw.Between(0, 3);  // fractions that doubles hold exactly
  return std::to_string(year) + "-" + Two(month) + "-" + Two(day) + " " + Two(draw.Between(0, 23)) + ":" +
         Two(draw.Between(0, 59)) + ":" + Two(draw.Between(0, 59)) + "." + Two(quarter * 25);
}

TEST(StrFnOracle, ExtractAndDatetimeDifferenceAgreeWithPostgresThroughEpochSeconds) {
  Draw draw(19941103);
  TavMemFixture fixture;
  TavMemTableData& table = fixture.Dbms().CreateTable("T");
  table.AddColumn("D", CTavDate()).AddColumn("S", CTavTimestamp(2)).AddColumn("S2", CTavTimestamp(2));
  constexpr int kRows = 120;
  std::string values;
  for (int i = 0; i < kRows; ++i) {
    const std::string s = RandomStamp(draw), s2 = RandomStamp(draw);
    // The stamp has a fixed layout, so its first ten characters are the date. Column D thus holds
    // the same day as column S.
    const std::string d = s.substr(0, 10);
    std::unique_ptr<CTavValue> date(tavtest::ValueFromText<CTavDate>(d.c_str()));
    std::unique_ptr<CTavValue> stamp(tavtest::ValueFromText<CTavTimestamp>(s.c_str(), 2u));
    std::unique_ptr<CTavValue> stamp2(tavtest::ValueFromText<CTavTimestamp>(s2.c_str(), 2u));
    table.AddRow({date.get(), stamp.get(), stamp2.get()});
    values += std::string(i ? ", " : "") + "(" + std::to_string(i) + ", DATE '" + d + "', TIMESTAMP '" + s +
              "', TIMESTAMP '" + s2 + "')";
  }
  const int32_t dateFields[] = {kTavFieldYear, kTavFieldMonth, kTavFieldDay};
  const int32_t stampFields[] = {kTavFieldYear, kTavFieldMonth, kTavFieldDay,
                                 kTavFieldHour, kTavFieldMinute, kTavFieldSecond};
  std::vector<Node> trees;
  std::string sql = "SELECT i";
  // The order in which trees are added fixes the columns read below: 0 to 2 are the date fields, 3
  // to 8 the timestamp fields and 9 the difference.
  for (int32_t f : dateFields) {
    Node e = Extract(f, tavtest::Col("D"));
    sql += ", " + Narrow(tavtest::Printed(*e));
    trees.push_back(std::move(e));
  }
  for (int32_t f : stampFields) {
    Node e = Extract(f, tavtest::Col("S"));
    sql += ", " + Narrow(tavtest::Printed(*e));
    trees.push_back(std::move(e));
  }
  trees.push_back(Diff(tavtest::Col("S"), tavtest::Col("S2")));
  // The difference is written by hand here and not printed from the tree, because PostgreSQL is
  // asked for its seconds. With the epoch of s its answer has 11 columns against our 10.
  sql += ", EXTRACT(EPOCH FROM s), EXTRACT(EPOCH FROM (s - s2))";
  sql += " FROM (VALUES " + values + ") AS t(i, d, s, s2) ORDER BY i;";
  const auto theirs = PgRows(sql);
  ASSERT_EQ(theirs.size(), size_t(kRows)) << sql;

  Node query = tavtest::SelectFrom("T", std::move(trees));
  tavtest::CompiledQuery compiled(*static_cast<CTavNodeQuerySpec*>(query.get()), fixture);
  ASSERT_EQ(compiled.Code(), 0u);
  const int32_t width = compiled.ColumnCount();
  ASSERT_EQ(width, 10);
  tavtest::CurrentArea area;
  // Numbers as they are; the interval as signed seconds.
  std::vector<std::vector<std::string>> ours;
  ASSERT_EQ(RaisedBy([&] { ours = Fetch(compiled, fixture, [](const CTavValue& v) {
    double d = 0;
    if (const auto* iv = dynamic_cast<const CTavIntervalDT*>(&v)) {
      int32_t sign = 0, days = 0, hours = 0, minutes = 0;
      double seconds = 0;
      iv->GetFields(&sign, &days, &hours, &minutes, &seconds);
      // Folds the fields into seconds: 1 day 2:03:04.5 gives ((24 + 2) * 60 + 3) * 60 + 4.5 =
      // 93784.5. The sign comes from IsNegative in the next line.
      d = ((double(days) * 24 + hours) * 60 + minutes) * 60 + seconds;
      if (iv->IsNegative()) d = -d;
    } else {
      v.GetDouble(&d);
    }
    char buffer[64];
    // Without a precision to_chars writes the shortest text that reads back as the same double, so
    // passing through text loses nothing.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, end.ptr);
  }); }), 0u);
  ASSERT_EQ(ours.size(), size_t(kRows));
  for (int r = 0; r < kRows; ++r) {
    ASSERT_EQ(ours[r].size(), size_t(width));
    ASSERT_EQ(theirs[r].size(), size_t(width + 1));
    double field[10] = {};
    for (int32_t i = 0; i < width; ++i) ASSERT_TRUE(ParseDouble(ours[r][size_t(i)], &field[i])) << ours[r][size_t(i)] << " column " << i << " row " << r;
    for (int32_t i = 0; i < 9; ++i) {
      double expected = 0;
      ASSERT_TRUE(ParseDouble(theirs[r][size_t(i)], &expected)) << theirs[r][size_t(i)];
      // Compared exactly: the fields are whole numbers or seconds with quarter fractions, and a
      // text such as 12.750000 parses to the same double as 12.75.
      EXPECT_EQ(field[i], expected) << "row " << r << ", column " << i;
    }
    // The timestamp rebuilt from our fields gives PostgreSQL's epoch.
    double epoch = 0, difference = 0;
    ASSERT_TRUE(ParseDouble(theirs[r][9], &epoch));
    ASSERT_TRUE(ParseDouble(theirs[r][10], &difference));
    // Uses the timestamp's fields, columns 3 to 8. All terms are whole or quarter seconds and far
    // below the limit of a double's precision, so the sum is exact and EXPECT_EQ can be used on
    // it.
    const double rebuilt =
        double(DaysFromCivil(int64_t(field[3]), int64_t(field[4]), int64_t(field[5]))) * 86400 + field[6] * 3600 +
        field[7] * 60 + field[8];
    EXPECT_EQ(rebuilt, epoch) << "row " << r;
    EXPECT_NEAR(field[9], difference, 1e-6) << "row " << r;
  }
}

}  // namespace
