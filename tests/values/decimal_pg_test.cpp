// Differential test of DECIMAL(p,s) and NUMERIC(p,s) against a private
// PostgreSQL server: decimal literals of random precision and scale (a
// fixed-seed sample plus hand-picked edge cases) are stored by CTavDecimal,
// CTavNumeric and PostgreSQL's NUMERIC(p,s); the stored numbers, NUMERIC's
// range, the text forms read back, order, sums and products must agree.
//
// Where the two depart, and what is therefore not compared:
// - PostgreSQL rounds a literal to the scale on store (half away from zero);
//   our classes cut toward zero. Literals carry at most s fraction digits,
//   so neither side changes them.
// - PostgreSQL keeps every digit exactly; our values are doubles. Stores
//   are compared as the double nearest the decimal (both sides' texts read
//   with TavParseDouble); text forms (at most 16 significant digits) only
//   for literals of at most 15 significant digits; order only between such
//   literals, where two distinct decimals are also distinct doubles farther
//   apart than the comparison tolerance.
// - PostgreSQL's DECIMAL is its NUMERIC, with the range |v| < 10^(p-s); our
//   DECIMAL has no range. Out-of-range literals are compared with our
//   NUMERIC only (22003 against "numeric field overflow"). A literal of
//   more than 15 significant digits just below 10^(p-s) can round to the
//   bound as a double (99999999999999999999999999999999 is 1E32), which our
//   NUMERIC refuses: its range is not compared.
// - The number text rounds at the first digit it does not print, looking
//   only at the digits behind it; when that is d16 only d17 decides, so a
//   double just below its decimal prints cut at 15 digits (93.98843 as
//   NUMERIC(17,13) prints 93.9884299999999). Text forms are compared where
//   the printed digits end before d15 (s plus the integer digits at most 14).
// - PostgreSQL computes sums and products exactly; ours are DOUBLE
//   PRECISION: compared within the rounding error of double arithmetic
//   (a few units in the last place of the operands).
// - Our in-place operators store a double result that the operation
//   rounded (0.7 + 0.1 is 0.7999999999999999 in double) at 15 significant
//   digits before the cut, an exact one as it is; they are not compared.
// - PostgreSQL takes precision 1-1000; ours is 0-32. Precision 0 is not
//   sent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tav/foundation/numparse.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tests/foundation/raised.h"
#include "tests/support/pgserver.h"

namespace {

[[maybe_unused]] auto* const kPgEnvironment =
    ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);

constexpr uint32_t kSeed = 20240611;
constexpr int kGenerated = 400;
constexpr int kPairs = 300;

struct Literal {
  std::string name;  // readable case name (edge cases) or "generated #n"
  uint32_t p, s;
  std::string text;
};

const Literal kEdges[] = {
    {"zero", 12, 0, "0"},
    {"negative zero", 5, 2, "-0.00"},
    {"0.29, which a binary cut would store as 0.28", 5, 2, "0.29"},
    {"largest NUMERIC(5,2)", 5, 2, "999.99"},
    {"smallest NUMERIC(5,2)", 5, 2, "-999.99"},
    {"NUMERIC(5,2) bound", 5, 2, "1000"},
    {"NUMERIC(5,2) negative bound", 5, 2, "-1000.00"},
    {"NUMERIC(3,3) below one", 3, 3, "0.999"},
    {"NUMERIC(3,3) one", 3, 3, "1"},
    {"default type, largest", 12, 0, "999999999999"},
    {"default type, bound", 12, 0, "1000000000000"},
    {"smallest unit of scale 32", 32, 32, "0.00000000000000000000000000000001"},
    {"32 integer digits", 32, 0, "99999999999999999999999999999999"},
    {"many fraction digits", 20, 18, "12.345678901234567891"},
    {"exponent form of the literal", 10, 2, "1.5E3"},
    {"leading zeros", 6, 2, "0001.50"},
    {"negative small fraction", 10, 4, "-0.0001"},
    {"2.675, no exact double", 4, 3, "2.675"},
    {"sign takes a DECIMAL place", 3, 0, "-123"},
    {"precision one", 1, 0, "9"},
    {"precision one at the bound", 1, 0, "10"},
};

class Draw {
 public:
  explicit Draw(uint32_t seed) : mGen(seed) {}
  uint64_t Between(uint64_t lo, uint64_t hi) { return std::uniform_int_distribution<uint64_t>(lo, hi)(mGen); }
  bool OneIn(uint64_t n) { return Between(1, n) == 1; }
  char Digit(bool nonZero) { return char('0' + Between(nonZero ? 1 : 0, 9)); }

 private:
  std::mt19937_64 mGen;
};

// A literal of NUMERIC(p,s) with at most s fraction digits; one in eight
// has one integer digit too many (out of NUMERIC's range). Half of them
// hold at most 15 significant digits.
Literal Generated(Draw& draw, int n) {
  Literal l{"generated #" + std::to_string(n), uint32_t(draw.Between(1, 32)), 0, ""};
  l.s = uint32_t(draw.Between(0, l.p));
  const bool short15 = draw.OneIn(2);
  const uint32_t room = l.p - l.s;
  uint32_t intDigits = draw.OneIn(8) ? room + 1 : uint32_t(draw.Between(0, room));
  uint32_t fracDigits = uint32_t(draw.Between(0, l.s));
  if (short15) {
    intDigits = std::min<uint32_t>(intDigits, 15);
    fracDigits = std::min<uint32_t>(fracDigits, 15 - intDigits);
  }
  std::string text = draw.OneIn(3) ? "-" : "";
  if (intDigits == 0) text += "0";
  for (uint32_t i = 0; i < intDigits; ++i) text += draw.Digit(i == 0);
  if (fracDigits > 0) {
    text += ".";
    for (uint32_t i = 0; i < fracDigits; ++i) text += draw.Digit(false);
  }
  l.text = text;
  return l;
}

double Parse(const std::string& text) {
  int32_t used = 0;
  const double d = TavParseDouble(text.c_str(), int32_t(text.size()), &used);
  EXPECT_EQ(used, int32_t(text.size())) << "unparsed text: " << text;
  return d;
}

// Significant digits of a literal (leading zeros not counted, trailing
// ones counted; a literal with an exponent counts as long).
size_t Significant(const std::string& text) {
  if (text.find_first_of("eE") != std::string::npos) return 99;
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  const size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? 0 : digits.size() - first;
}

// True when the fixed text form of `v` in (p,s) ends its digits before d15,
// so that its rounding sees at least d16 and d17 (see above).
bool PrintsBeforeD15(double v, uint32_t p, uint32_t s) {
  if (v == 0.0) return true;
  const int32_t e = int32_t(std::floor(std::log10(std::fabs(v)))) + 1;  // integer digits, or minus leading zeros
  const int32_t last = e >= 1 ? int32_t(s) + e : std::min(int32_t(p) + e, int32_t(s));
  return last <= 14;
}

std::string Text(const CTavValue& v) {
  char buffer[64];
  v.GetText(buffer, sizeof buffer);
  return buffer;
}

// The literals of the run: edge cases, then the sample.
std::vector<Literal> Literals() {
  std::vector<Literal> all(std::begin(kEdges), std::end(kEdges));
  Draw draw(kSeed);
  for (int n = 0; n < kGenerated; ++n) all.push_back(Generated(draw, n));
  return all;
}

// PostgreSQL's store of each literal into NUMERIC(p,s): its text, or
// "overflow" when out of range. One session; the function lives in pg_temp.
std::vector<std::string> PgStores(tavtest::PgServer& pg, const std::vector<Literal>& literals) {
  std::string sql =
      "CREATE FUNCTION pg_temp.store(t text, p int, s int) RETURNS text AS $$\n"
      "DECLARE r text;\n"
      "BEGIN\n"
      "  EXECUTE format('SELECT CAST(%L AS NUMERIC(%s,%s))::text', t, p, s) INTO r;\n"
      "  RETURN r;\n"
      "EXCEPTION WHEN numeric_value_out_of_range THEN RETURN 'overflow';\n"
      "END $$ LANGUAGE plpgsql;\n"
      "SELECT i, pg_temp.store(t, p, s) FROM (VALUES ";
  for (size_t i = 0; i < literals.size(); ++i) {
    const Literal& l = literals[i];
    sql += (i ? "," : "") + std::string("(") + std::to_string(i) + ",'" + l.text + "'," + std::to_string(l.p) +
           "," + std::to_string(l.s) + ")";
  }
  sql += ") AS v(i, t, p, s) ORDER BY i;";
  std::vector<tavtest::PgRow> rows;
  EXPECT_TRUE(pg.Query(sql, &rows)) << pg.Error();
  std::vector<std::string> out;
  for (const tavtest::PgRow& row : rows) out.push_back(row.size() == 2 ? row[1] : "?");
  EXPECT_EQ(out.size(), literals.size());
  return out;
}

TEST(DecimalPgTest, StoresRangeAndTextFormsAgreeWithPostgres) {
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  ASSERT_TRUE(pg.Running()) << pg.Error();
  const std::vector<Literal> literals = Literals();
  const std::vector<std::string> stored = PgStores(pg, literals);
  ASSERT_EQ(stored.size(), literals.size());

  int overflows = 0, textsCompared = 0;
  for (size_t i = 0; i < literals.size(); ++i) {
    const Literal& l = literals[i];
    const std::string what = l.name + ": " + l.text + " as (" + std::to_string(l.p) + "," + std::to_string(l.s) + ")";
    const bool overflow = stored[i] == "overflow";
    overflows += overflow;

    CTavNumeric numeric(l.p, l.s);
    const TavConditionCode raised =
        RaisedBy([&] { numeric.SetText(l.text.c_str(), int32_t(l.text.size()) + 1); });
    const bool roundsToBound = Significant(l.text) > 15 && std::fabs(Parse(l.text)) >= std::pow(10.0, l.p - l.s);
    if (roundsToBound) continue;
    EXPECT_EQ(raised, overflow ? kTavDecOutOfRange : 0) << what << " (PostgreSQL: " << stored[i] << ")";

    CTavDecimal decimal(l.p, l.s);
    EXPECT_EQ(RaisedBy([&] { decimal.SetText(l.text.c_str(), int32_t(l.text.size()) + 1); }), 0) << what;
    EXPECT_EQ(decimal.AsDouble(), Parse(l.text) + 0.0) << what << ": DECIMAL has no range and keeps the digits";
    if (overflow) continue;

    const double theirs = Parse(stored[i]) + 0.0;  // + 0.0: -0 reads as 0
    EXPECT_EQ(numeric.AsDouble(), theirs) << what << " (PostgreSQL: " << stored[i] << ")";
    EXPECT_EQ(decimal.AsDouble(), theirs) << what;
    if (Significant(l.text) <= 15 && PrintsBeforeD15(theirs, l.p, l.s)) {
      ++textsCompared;
      EXPECT_EQ(Parse(Text(numeric)) + 0.0, theirs) << what << ": NUMERIC text " << Text(numeric);
      EXPECT_EQ(Parse(Text(decimal)) + 0.0, theirs) << what << ": DECIMAL text " << Text(decimal);
    }
  }
  // The sample exercises both outcomes and the text forms.
  EXPECT_GT(overflows, 20);
  EXPECT_GT(textsCompared, 100);
}

TEST(DecimalPgTest, OrderSumsAndProductsAgreeWithPostgres) {
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  ASSERT_TRUE(pg.Running()) << pg.Error();
  std::vector<Literal> inRange;
  {
    const std::vector<Literal> literals = Literals();
    const std::vector<std::string> stored = PgStores(pg, literals);
    ASSERT_EQ(stored.size(), literals.size());
    for (size_t i = 0; i < literals.size(); ++i)
      if (stored[i] != "overflow") inRange.push_back(literals[i]);
  }
  ASSERT_GT(inRange.size(), 100u);

  Draw draw(kSeed + 1);
  struct Pair {
    size_t a, b;
  };
  std::vector<Pair> pairs;
  for (int n = 0; n < kPairs; ++n) {
    const size_t a = size_t(draw.Between(0, inRange.size() - 1));
    // One pair in six compares a literal with itself.
    const size_t b = draw.OneIn(6) ? a : size_t(draw.Between(0, inRange.size() - 1));
    pairs.push_back({a, b});
  }
  std::string sql = "SELECT i, a < b, a = b, a > b, (a + b)::text, (a * b)::text FROM (VALUES ";
  for (size_t i = 0; i < pairs.size(); ++i)
    sql += (i ? "," : "") + std::string("(") + std::to_string(i) + "," + inRange[pairs[i].a].text +
           "::numeric," + inRange[pairs[i].b].text + "::numeric)";
  sql += ") AS v(i, a, b) ORDER BY i;";
  std::vector<tavtest::PgRow> rows;
  ASSERT_TRUE(pg.Query(sql, &rows)) << pg.Error();
  ASSERT_EQ(rows.size(), pairs.size());

  int ordersCompared = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const Literal& la = inRange[pairs[i].a];
    const Literal& lb = inRange[pairs[i].b];
    const std::string what = la.text + " and " + lb.text;
    ASSERT_EQ(rows[i].size(), 6u) << what;
    CTavDecimal a(la.p, la.s);
    CTavDecimal b(lb.p, lb.s);  // no range: a literal that rounds to the bound is kept
    ASSERT_EQ(a.SetText(la.text.c_str(), int32_t(la.text.size()) + 1), 1) << what;
    ASSERT_EQ(b.SetText(lb.text.c_str(), int32_t(lb.text.size()) + 1), 1) << what;
    const CTavExactNum& right = b;

    if (Significant(la.text) <= 15 && Significant(lb.text) <= 15) {
      ++ordersCompared;
      EXPECT_EQ(a.IsLess(right), rows[i][1] == "t" ? 1 : 0) << what << " <";
      EXPECT_EQ(a.IsEqual(right), rows[i][2] == "t" ? 1 : 0) << what << " =";
      EXPECT_EQ(a.IsGreater(right), rows[i][3] == "t" ? 1 : 0) << what << " >";
      EXPECT_EQ(a.IsNotEqual(right), rows[i][2] == "t" ? 0 : 1) << what << " <>";
    }

    const double x = a.AsDouble(), y = b.AsDouble();
    const double eps = std::ldexp(1.0, -52);
    const double sum = a.Add(right).AsDouble();
    EXPECT_LE(std::fabs(sum - Parse(rows[i][4])), 2 * eps * (std::fabs(x) + std::fabs(y))) << what << " +";
    const double product = a.Multiply(right).AsDouble();
    const double exact = Parse(rows[i][5]);
    EXPECT_LE(std::fabs(product - exact), 2 * eps * std::fabs(exact) + 1e-300) << what << " *";
  }
  EXPECT_GT(ordersCompared, 50);
}

}  // namespace
