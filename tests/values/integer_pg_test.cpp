// Differential test of INTEGER and SMALLINT against a private PostgreSQL
// server: integer texts (a fixed-seed sample plus hand-picked edge cases)
// are read by CTavInteger / CTavSmallint and cast to int4 / int2 by
// PostgreSQL, and sums, differences, products and quotients of generated
// pairs (zero divisors and the bounds included) must give the same number
// or the same condition (22003 out of range, 22012 division by zero).
//
// Where PostgreSQL departs from these classes, and what is therefore not
// compared:
// - It reads the most negative number of the width (-2147483648 as int4,
//   -32768 as int2) from text and gives it as a result; our conversions
//   from a double bound the magnitude by 2147483647 / 32767, so ours raise
//   22003 there. Those cases are checked to be exactly that difference.
// - Its integer input takes no fraction or exponent ('1.9'::int4 is an
//   error) and it rounds numeric and float to integer casts; our SetText
//   reads any number and truncates. Only integer texts are compared.
// - It accepts any trailing white space (tabs, newlines) and, from version
//   16, underscores and 0x/0o/0b prefixes; our SetText allows blanks only
//   after the number. The sample has blanks only and plain digits.
// - A text of blanks only is an error there and 0 here (stored tables rely
//   on it): not compared.
// - Its invalid-text condition is 22P02 where ours is 22018; they are
//   compared as the same condition.
// - The same holds for results of int4 +, -, * and of every int2
//   operation (our double or narrowing store); INTEGER's integer quotient
//   is stored unchecked and compared exactly (-2147483648 / 1).
// - int4 / int4 is an integer there; our binary Divide answers DOUBLE
//   PRECISION. The quotients compared are those of the in-place /=.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tav/values/integer.h"
#include "tests/foundation/raised.h"
#include "tests/support/pgserver.h"

namespace {

[[maybe_unused]] auto* const kPgEnvironment =
    ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);

constexpr uint32_t kSeed = 20240814;
constexpr int kTextsPerWidth = 300;
constexpr int kPairsPerOperator = 150;

// Deterministic draws (the standard distributions are not the same on
// every library).
class Draw {
 public:
  explicit Draw(uint32_t seed) : mRng(seed) {}
  // A number from lo to hi inclusive.
  int64_t Between(int64_t lo, int64_t hi) {
    const uint64_t r = (uint64_t(mRng()) << 32) | mRng();
    return lo + int64_t(r % uint64_t(hi - lo + 1));
  }
  bool OneIn(int64_t n) { return Between(1, n) == 1; }
  // A number with a spread of magnitudes around a width of `bound`: small
  // ones, any digit count up to one beyond the width, and the bounds with
  // their neighbours.
  int64_t Number(int64_t bound) {
    const int64_t sign = OneIn(2) ? -1 : 1;
    switch (Between(0, 5)) {
      case 0: return sign * Between(0, 10);
      case 1: return sign * Between(bound - 2, bound + 2);
      case 2: return -bound - 1;  // the most negative number of the width
      default: {
        int64_t top = 10;
        for (int64_t digits = Between(1, 10); digits > 1 && top <= bound; --digits) top *= 10;
        return sign * Between(0, top * 2);
      }
    }
  }

 private:
  std::mt19937 mRng;
};

// The widths compared: INTEGER as int4, SMALLINT as int2.
struct Width {
  const char* name;
  const char* pgType;
  int64_t bound;  // 2147483647 or 32767
};
const Width kInteger{"INTEGER", "int4", 2147483647};
const Width kSmallint{"SMALLINT", "int2", 32767};

// An outcome as both sides print it: the number, or "E" and the SQLSTATE.
std::string OutcomeOf(TavConditionCode raised, int answer, int32_t value) {
  switch (raised) {
    case 0: return answer == 1 ? std::to_string(value) : "E(answered 0)";
    case 0x2203: return "E22003";
    case 0x220C: return "E22012";
    case 0x2212: return "E22P02";  // PostgreSQL's invalid text representation
    default: return "E0x" + std::to_string(raised);
  }
}

// Our reading of `text` at `width`.
std::string OurText(const Width& width, const std::string& text) {
  int answer = 0;
  int32_t value = 0;
  const TavConditionCode raised = RaisedBy([&] {
    if (width.bound == kInteger.bound) {
      CTavInteger v;
      answer = v.SetText(text.c_str(), int32_t(text.size()) + 1);
      value = v.Value();
    } else {
      CTavSmallint v;
      answer = v.SetText(text.c_str(), int32_t(text.size()) + 1);
      value = v.Value();
    }
  });
  return OutcomeOf(raised, answer, value);
}

// Our result of `a op b` in place at `width` (op one of + - * /).
std::string OurOperation(const Width& width, int64_t a, char op, int64_t b) {
  int32_t value = 0;
  const TavConditionCode raised = RaisedBy([&] {
    if (width.bound == kInteger.bound) {
      CTavInteger v, x;
      v.SetLong(int32_t(a));
      x.SetLong(int32_t(b));
      switch (op) {
        case '+': v += x; break;
        case '-': v -= x; break;
        case '*': v *= x; break;
        default: v /= x; break;
      }
      value = v.Value();
    } else {
      CTavSmallint v, x;
      v.SetShort(int16_t(a));
      x.SetShort(int16_t(b));
      switch (op) {
        case '+': v += x; break;
        case '-': v -= x; break;
        case '*': v *= x; break;
        default: v /= x; break;
      }
      value = v.Value();
    }
  });
  return OutcomeOf(raised, 1, value);
}

struct Case {
  std::string name;
  std::string ours;  // our outcome
  std::string sql;   // the expression PostgreSQL evaluates to text
  // Whether our result passes a range-checked store that refuses the most
  // negative number (all but INTEGER's integer quotient, stored unchecked).
  bool minimumRefused = true;
};

// Runs every case's expression through one session and compares. PostgreSQL
// stops a script at the first error, so each expression runs inside a
// function that turns an error into its SQLSTATE.
void CompareWithPostgres(const std::vector<Case>& cases, const Width& width) {
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  ASSERT_TRUE(pg.Running()) << pg.Error();
  std::string script =
      "CREATE FUNCTION pg_temp.outcome(expr text) RETURNS text AS $f$\n"
      "DECLARE r text;\n"
      "BEGIN EXECUTE 'SELECT (' || expr || ')::text' INTO r; RETURN r;\n"
      "EXCEPTION WHEN others THEN RETURN 'E' || SQLSTATE; END $f$ LANGUAGE plpgsql;\n";
  for (size_t i = 0; i < cases.size(); ++i)
    script += "SELECT " + std::to_string(i) + ", pg_temp.outcome($e$" + cases[i].sql + "$e$);\n";
  std::vector<tavtest::PgRow> rows;
  ASSERT_TRUE(pg.Query(script, &rows)) << pg.Error();
  ASSERT_EQ(rows.size(), cases.size());
  const std::string minimum = std::to_string(-width.bound - 1);
  int compared = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 2u);
    ASSERT_EQ(rows[i][0], std::to_string(i));
    const std::string& theirs = rows[i][1];
    if (theirs == minimum && cases[i].minimumRefused) {
      // The one known difference (see above).
      EXPECT_EQ(cases[i].ours, "E22003") << cases[i].name << ": " << cases[i].sql;
      continue;
    }
    EXPECT_EQ(cases[i].ours, theirs) << cases[i].name << ": " << cases[i].sql;
    ++compared;
  }
  EXPECT_GT(compared, int(cases.size()) / 2) << "most cases are compared";
}

std::string Literal(const Width& width, int64_t n) {
  return "'" + std::to_string(n) + "'::" + width.pgType;
}

// Integer texts both sides read: optional leading blanks, sign, zeros and
// trailing blanks around the digits of a drawn number.
std::vector<Case> TextSample(const Width& width, uint32_t seed) {
  std::vector<Case> cases;
  const char* const kEdges[] = {"0", "-0", "+0", "  17  ", "007", "-00042", "12abc", "", "-", "+",
                                "1 2", "--1", "+-1", "99999999999999999999", "-99999999999999999999",
                                "2147483647", "2147483648", "-2147483647", "-2147483649", "32767",
                                "32768", "-32767", "-32769", "4294967296"};
  for (const char* text : kEdges)
    cases.push_back({std::string("edge '") + text + "'", OurText(width, text),
                     "'" + std::string(text) + "'::" + width.pgType});
  Draw draw(seed);
  for (int n = 0; n < kTextsPerWidth; ++n) {
    const int64_t number = draw.Number(width.bound);
    std::string text(size_t(draw.OneIn(4) ? draw.Between(1, 3) : 0), ' ');
    if (number < 0)
      text += "-";
    else if (draw.OneIn(5))
      text += "+";
    if (draw.OneIn(6)) text += std::string(size_t(draw.Between(1, 3)), '0');
    text += std::to_string(number < 0 ? -number : number);
    if (draw.OneIn(4)) text += std::string(size_t(draw.Between(1, 3)), ' ');
    cases.push_back({"generated #" + std::to_string(n) + " '" + text + "'", OurText(width, text),
                     "'" + text + "'::" + width.pgType});
  }
  return cases;
}

// Pairs for each operator; divisors are often small, zero or -1.
std::vector<Case> OperationSample(const Width& width, uint32_t seed) {
  std::vector<Case> cases;
  const int64_t min = -width.bound - 1, max = width.bound;
  const int64_t kEdges[][2] = {{max, 1}, {min, -1}, {min, 1}, {max, -1}, {7, 2}, {-7, 2}, {7, -2},
                               {7, 0}, {0, 0}, {min, 0}, {min, 2}, {max, max}, {min, min}};
  auto add = [&](const std::string& name, int64_t a, char op, int64_t b) {
    cases.push_back({name, OurOperation(width, a, op, b),
                     Literal(width, a) + " " + op + " " + Literal(width, b),
                     !(width.bound == kInteger.bound && op == '/')});
  };
  for (char op : {'+', '-', '*', '/'})
    for (const auto& e : kEdges) add(std::string("edge ") + op, e[0], op, e[1]);
  Draw draw(seed);
  auto operand = [&](int64_t n) { return n < min ? min : n > max ? max : n; };
  for (char op : {'+', '-', '*', '/'}) {
    for (int n = 0; n < kPairsPerOperator; ++n) {
      const int64_t a = operand(draw.Number(width.bound));
      int64_t b = operand(draw.Number(width.bound));
      if (op == '/' && draw.OneIn(3)) b = draw.Between(-3, 3);
      if (op == '*' && draw.OneIn(2)) b = draw.Between(-70000, 70000) % (max / 2);
      add("generated " + std::string(1, op) + " #" + std::to_string(n), a, op, b);
    }
  }
  return cases;
}

TEST(IntegerPgTest, IntegerTextsReadAsPostgresReadsInt4) {
  CompareWithPostgres(TextSample(kInteger, kSeed), kInteger);
}

TEST(IntegerPgTest, SmallintTextsReadAsPostgresReadsInt2) {
  CompareWithPostgres(TextSample(kSmallint, kSeed + 1), kSmallint);
}

TEST(IntegerPgTest, IntegerArithmeticInPlaceMatchesInt4) {
  CompareWithPostgres(OperationSample(kInteger, kSeed + 2), kInteger);
}

TEST(IntegerPgTest, SmallintArithmeticInPlaceMatchesInt2) {
  CompareWithPostgres(OperationSample(kSmallint, kSeed + 3), kSmallint);
}

}  // namespace
