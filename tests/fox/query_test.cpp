// Differential test of SELECT through the real tavfxp process: generated
// queries over one table give the same rows with its tags, without them (a
// second schema holding the bare .dbf, read by full scan) and from SQLite
// holding the same live rows; a third schema with deliberately stale keys
// shows that equalities and closed ranges do read the tags.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "drivers/fox/cdx.h"
#include "drivers/fox/cdxset.h"
#include "drivers/fox/indexexpr.h"
#include "drivers/fox/keyplan.h"
#include "drivers/fox/layout.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/rowlist.h"
#include "tests/fox/dbfimage.h"
#include "tests/fox/dbfread.h"
#include "tests/fox/fixturevalues.h"
#include "tests/fox/foxsql.h"
#include "tests/fox/foxtest.h"

namespace {

namespace fs = std::filesystem;
using foxsql::Client;
using foxsql::Rows;
using foxtest::Raised;

// Deterministic generator (64-bit LCG, high bits used).
class Random {
 public:
  explicit Random(uint64_t seed) : mState(seed) {}
  uint32_t Next() {
    mState = mState * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(mState >> 33);
  }
  // 0 .. n - 1.
  int Below(int n) { return int(Next() % uint32_t(n)); }
  bool Chance(int percent) { return Below(100) < percent; }

 private:
  uint64_t mState;
};

// One record of ITEMS: NAME C(10), QTY N(8,2), CNT N(5,0), ADDED D, FLAG L,
// CODE C(4). QTY is a multiple of 0.25 so that every value and literal is
// exact in binary.
struct Record {
  std::string name;     // empty: blank
  bool hasQty = false;  // false: blank
  int32_t qtyQuarters = 0;
  bool hasCnt = false;  // false: blank
  int32_t cnt = 0;
  std::string day;   // "yyyymmdd", empty: blank
  char flag = ' ';   // 'T', 'F' or blank
  std::string code;  // empty: blank
  bool deleted = false;
};

constexpr int kRecordCount = 200;
// Each fetched row is one round trip to the driver; under the sanitizers a
// round trip costs some 30 times more, so that build runs a prefix of the
// same query sequence.
#ifdef __SANITIZE_ADDRESS__
constexpr int kQueryCount = 24;
#else
constexpr int kQueryCount = 200;
#endif
constexpr const char* kColumnList = "NAME, QTY, CNT, ADDED, FLAG, CODE";

// Names are drawn from a small pool so that equal keys are common; the pool
// holds interior blanks and a lower-case letter (binary order in both), but
// no trailing blank and no quote.
const char* const kNames[] = {"A",   "AB", "ABC", "B",    "BA",        "BAB",       "C A",
                              "CAB", "a",  "ZZ",  "ABBA", "BCCBCCBCC", "CCCCCCCCCC"};
// Literals for conditions on NAME: the pool, plus texts between and beyond
// them and one longer than the column.
const char* const kNameLiterals[] = {"A",   "AB", "ABC",        "B",           "BA",   "BAB",       "C A",
                                     "CAB", "a",  "ZZ",         "AA",          "ABB",  "BZ",        "C",
                                     "Z",   "b",  "CCCCCCCCCC", "CCCCCCCCCCC", "ABBA", "BCCBCCBCC", "0"};
// CODE carries only the compound tag CODE+STR(CNT,5).
const char* const kCodes[] = {"X1", "X2", "Y", "YY", "Z9 9"};
const char* const kCodeLiterals[] = {"X1", "X2", "Y", "YY", "Z9 9", "X", "Y0", "Z", "Z9 99"};

std::string Quarters(int32_t q) {
  // A multiple of 0.25 as fixed text with two decimals: "-12.75".
  std::string out = q < 0 ? "-" : "";
  const int32_t a = q < 0 ? -q : q;
  const int32_t cents = a * 25;
  out += std::to_string(cents / 100) + ".";
  const int32_t frac = cents % 100;
  out += char('0' + frac / 10);
  out += char('0' + frac % 10);
  return out;
}

std::string RightAligned(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

std::string IsoDay(const std::string& ymd) {
  return ymd.substr(0, 4) + "-" + ymd.substr(4, 2) + "-" + ymd.substr(6, 2);
}

std::vector<Record> MakeRecords() {
  Random r(20261216);
  std::vector<Record> out;
  for (int i = 0; i < kRecordCount; ++i) {
    Record rec;
    if (!r.Chance(6)) rec.name = kNames[r.Below(int(std::size(kNames)))];
    if (!r.Chance(5)) {
      rec.hasQty = true;
      // Zero often, the rest in -250.00 .. 250.00.
      rec.qtyQuarters = r.Chance(10) ? 0 : r.Below(2001) - 1000;
    }
    if (!r.Chance(5)) {
      rec.hasCnt = true;
      rec.cnt = r.Chance(8) ? 0 : r.Below(121) - 40;
    }
    if (!r.Chance(10)) {
      const int y = 1995 + r.Below(12), m = 1 + r.Below(12), d = 1 + r.Below(28);
      char text[9];
      text[0] = char('0' + y / 1000);
      text[1] = char('0' + y / 100 % 10);
      text[2] = char('0' + y / 10 % 10);
      text[3] = char('0' + y % 10);
      text[4] = char('0' + m / 10);
      text[5] = char('0' + m % 10);
      text[6] = char('0' + d / 10);
      text[7] = char('0' + d % 10);
      text[8] = 0;
      rec.day = text;
    }
    const int f = r.Below(100);
    rec.flag = f < 45 ? 'T' : f < 92 ? 'F' : ' ';
    if (!r.Chance(8)) rec.code = kCodes[r.Below(int(std::size(kCodes)))];
    rec.deleted = r.Chance(10);
    out.push_back(rec);
  }
  return out;
}

// The .dbf bytes (version 0x03, code page byte 0, field offsets in the
// descriptors) of `records`; header byte 28 says whether a structural index
// belongs to it.
std::string DbfBytes(const std::vector<Record>& records, bool structural) {
  const std::vector<foxtest::FieldSpec> fields = {{"NAME", 'C', 10, 0}, {"QTY", 'N', 8, 2},  {"CNT", 'N', 5, 0},
                                                  {"ADDED", 'D', 8, 0}, {"FLAG", 'L', 1, 0}, {"CODE", 'C', 4, 0}};
  std::vector<std::string> raws;
  for (const Record& rec : records) {
    std::string raw = rec.deleted ? "*" : " ";
    raw += Pad(rec.name, 10);
    raw += rec.hasQty ? RightAligned(Quarters(rec.qtyQuarters), 8) : std::string(8, ' ');
    raw += rec.hasCnt ? RightAligned(std::to_string(rec.cnt), 5) : std::string(5, ' ');
    raw += rec.day.empty() ? std::string(8, ' ') : rec.day;
    raw += rec.flag;
    raw += Pad(rec.code, 4);
    raws.push_back(raw);
  }
  return foxtest::DbfImage(
      {.version = 0x03, .year = 126, .month = 12, .day = 16, .structural = structural, .fieldOffsets = true}, fields,
      raws);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The value of a numeric text, written back in the shortest form; the text
// itself when it is not a number.
std::string NumberText(const std::string& text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return text;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  while (last > first && last[-1] == ' ') --last;
  if (*first == '+') ++first;
  double v = 0;
  auto [end, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || end != last) return "?" + text;
  if (v == 0) v = 0;  // -0 and 0 are one value
  char out[64];
  auto done = std::to_chars(out, out + sizeof out, v);
  return std::string(out, done.ptr);
}

// A row in comparable form: names without trailing blanks, numbers by
// value, dates as their digits.
std::vector<std::string> Normalised(const std::vector<std::string>& row) {
  std::vector<std::string> out = row;
  for (size_t i = 0; i < out.size(); ++i) {
    std::string& s = out[i];
    if (s == proxytest::kNull) continue;
    if (i == 0 || i == 5) {
      while (!s.empty() && s.back() == ' ') s.pop_back();
    } else if (i == 1 || i == 2) {
      s = NumberText(s);
    } else if (i == 3) {
      s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
    }
  }
  return out;
}

Rows Sorted(const Rows& rows) {
  Rows out;
  for (const auto& row : rows) out.push_back(Normalised(row));
  std::sort(out.begin(), out.end());
  return out;
}

std::string Show(const Rows& rows, size_t limit = 12) {
  std::string out;
  for (size_t i = 0; i < rows.size() && i < limit; ++i) {
    out += "  (";
    for (size_t c = 0; c < rows[i].size(); ++c) out += (c ? ", " : "") + rows[i][c];
    out += ")\n";
  }
  if (rows.size() > limit) out += "  ... " + std::to_string(rows.size()) + " rows\n";
  return out;
}

// The rows of `sql` on `db` as texts ("<null>" for NULL).
bool SqliteRows(sqlite3* db, const std::string& sql, Rows* rows, std::string* error) {
  rows->clear();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      const int type = sqlite3_column_type(stmt, c);
      if (type == SQLITE_NULL) {
        row.push_back(proxytest::kNull);
      } else if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        char out[64];
        double v = sqlite3_column_double(stmt, c);
        if (v == 0) v = 0;
        auto done = std::to_chars(out, out + sizeof out, v);
        row.push_back(std::string(out, done.ptr));
      } else {
        row.push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)));
      }
    }
    rows->push_back(row);
  }
  if (rc != SQLITE_DONE) *error = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE;
}

// One generated condition, in our SQL and in SQLite's.
struct Condition {
  std::string ours;
  std::string theirs;
};

class QueryGenerator {
 public:
  // Literals are drawn from pools and, for the compound key, also from
  // `records` (kept, not owned) so that such equalities find rows.
  QueryGenerator(uint64_t seed, const std::vector<Record>* records) : mRandom(seed), mRecords(records) {}

  Condition Make(int depth) {
    const int pick = mRandom.Below(depth > 0 ? 10 : 6);
    if (depth > 0 && pick >= 6) {
      if (pick == 9) {
        Condition c = Make(depth - 1);
        return {"NOT (" + c.ours + ")", "NOT (" + c.theirs + ")"};
      }
      Condition a = Make(depth - 1), b = Make(depth - 1);
      const char* op = pick < 8 ? " AND " : " OR ";
      return {"(" + a.ours + op + b.ours + ")", "(" + a.theirs + op + b.theirs + ")"};
    }
    if (mRandom.Chance(8)) {  // equalities on both columns of the compound key
      std::string code = CodeLiteral(), cnt = CntLiteral();
      const Record& rec = (*mRecords)[size_t(mRandom.Below(int(mRecords->size())))];
      if (mRandom.Chance(70) && !rec.code.empty() && rec.hasCnt) {
        code = "'" + rec.code + "'";
        cnt = std::to_string(rec.cnt);
      }
      const std::string both = "(CODE = " + code + " AND CNT = " + cnt + ")";
      return {both, both};
    }
    return Leaf();
  }

 private:
  const char* Comparison() {
    static const char* const ops[] = {"=", "<>", "<", "<=", ">", ">="};
    return ops[mRandom.Below(6)];
  }

  std::string NameLiteral() {
    return "'" + std::string(kNameLiterals[mRandom.Below(int(std::size(kNameLiterals)))]) + "'";
  }
  std::string QtyLiteral() {
    const int32_t q = mRandom.Chance(15) ? 0 : mRandom.Below(2201) - 1100;
    std::string t = Quarters(q);
    if (mRandom.Chance(30)) {  // also without trailing zero decimals
      while (t.back() == '0') t.pop_back();
      if (t.back() == '.') t.pop_back();
    }
    return t;
  }
  std::string CodeLiteral() {
    return "'" + std::string(kCodeLiterals[mRandom.Below(int(std::size(kCodeLiterals)))]) + "'";
  }
  std::string CntLiteral() { return std::to_string(mRandom.Chance(10) ? 0 : mRandom.Below(141) - 50); }
  std::string DayText() {
    const int y = 1994 + mRandom.Below(14), m = 1 + mRandom.Below(12), d = 1 + mRandom.Below(28);
    std::string t = std::to_string(y) + "-";
    t += char('0' + m / 10);
    t += char('0' + m % 10);
    t += "-";
    t += char('0' + d / 10);
    t += char('0' + d % 10);
    return t;
  }

  static double NumberOf(const std::string& text) {
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
  }

  Condition Leaf() {
    const int column = mRandom.Below(6);
    static const char* const names[] = {"NAME", "QTY", "CNT", "ADDED", "FLAG", "CODE"};
    const std::string col = names[column];
    const int form = mRandom.Below(10);
    if (form == 0) {
      const char* test = mRandom.Chance(50) ? " IS NULL" : " IS NOT NULL";
      return {col + test, col + test};
    }
    auto literal = [&]() -> std::string {
      switch (column) {
        case 0:
          return NameLiteral();
        case 1:
          return QtyLiteral();
        case 2:
          return CntLiteral();
        case 3:
          return DayText();
        case 4:
          return mRandom.Chance(50) ? "'T'" : "'F'";
        default:
          return CodeLiteral();
      }
    };
    // A literal in our SQL and in SQLite's: dates are DATE literals here
    // and ISO texts there.
    auto ours = [&](const std::string& l) { return column == 3 ? "DATE '" + l + "'" : l; };
    auto theirs = [&](const std::string& l) { return column == 3 ? "'" + l + "'" : l; };
    if ((form == 1 || form == 2) && column != 4) {
      // Two bounds on one column, usually in order so that the range holds
      // rows: BETWEEN, or a pair of one-sided comparisons (the closed ranges
      // of an index scan).
      std::string low = literal(), high = literal();
      const bool numeric = column == 1 || column == 2;
      // Texts compare without their quotes (a blank sorts below the quote).
      auto bare = [](const std::string& t) { return t.size() >= 2 && t[0] == '\'' ? t.substr(1, t.size() - 2) : t; };
      const bool inverted = numeric ? NumberOf(low) > NumberOf(high) : bare(low) > bare(high);
      if (inverted && !mRandom.Chance(15)) std::swap(low, high);
      if (form == 1) {
        const std::string between = mRandom.Chance(20) ? " NOT BETWEEN " : " BETWEEN ";
        return {col + between + ours(low) + " AND " + ours(high), col + between + theirs(low) + " AND " + theirs(high)};
      }
      const char* lower = mRandom.Chance(50) ? " >= " : " > ";
      const char* upper = mRandom.Chance(50) ? " <= " : " < ";
      return {"(" + col + lower + ours(low) + " AND " + col + upper + ours(high) + ")",
              "(" + col + lower + theirs(low) + " AND " + col + upper + theirs(high) + ")"};
    }
    const std::string l = literal();
    const std::string a = ours(l), b = theirs(l);
    const char* op = Comparison();
    if (mRandom.Chance(15)) return {a + " " + op + " " + col, b + " " + op + " " + col};
    return {col + " " + op + " " + a, col + " " + op + " " + b};
  }

  Random mRandom;
  const std::vector<Record>* mRecords;
};

class FoxQueryTest : public foxsql::FoxSqlTest {
 protected:
  // Builds the tags of the table at `dbfPath` in its structural file, as
  // the table layer would: every record's key (deleted ones too) through a
  // key plan into CreateTag.
  void MakeTags(const std::string& dbfPath) {
    dbfread::Table table;
    std::string error;
    ASSERT_TRUE(dbfread::Read(dbfPath, &table, &error)) << error;
    CTavCharSet* charSet = TavFindCharSet("cp1252");
    ASSERT_NE(charSet, nullptr);
    CTavFoxColumnList columns;
    std::string refused;
    ASSERT_TRUE(foxfixture::DefineColumns(table, charSet, &columns, &refused)) << refused;
    struct TagCase {
      const char* name;
      const char* expression;
    } tags[] = {
        {"NAME", "NAME"}, {"QTY", "QTY"}, {"CNT", "CNT"}, {"ADDED", "ADDED"}, {"CODECNT", "CODE+STR(CNT,5)"},
    };
    const std::string cdxPath = dbfPath.substr(0, dbfPath.size() - 4) + ".cdx";
    CTavCdxIndexSet set;
    CTavUcStr cdx(cdxPath.c_str());
    const CTavUcStr* paths[] = {&cdx, nullptr};
    ASSERT_EQ(Raised([&] { set.OpenAll(paths, &columns, 0, charSet, CTavUcStr("")); }), 0u);
    for (const TagCase& t : tags) {
      SCOPED_TRACE(t.name);
      CTavFoxIndexExpr expr;
      ASSERT_EQ(Raised([&] { expr.Compile(CTavUcStr(t.expression), &columns, 0, charSet, CTavUcStr("")); }), 0u);
      CTavFoxKeyPlan plan;
      ASSERT_EQ(plan.Prepare(&expr), 1);
      for (size_t r = 0; r < table.records.size(); ++r) {
        auto values = foxfixture::RecordValues(table, r, charSet);
        std::vector<CTavValue*> row;
        for (auto& v : values) row.push_back(v.get());
        ASSERT_EQ(Raised([&] { plan.Add(uint32_t(r), row.data()); }), 0u) << "record " << r;
      }
      ASSERT_EQ(plan.Finish(), 1);
      int answer = -1;
      ASSERT_EQ(Raised([&] {
                  answer = set.CreateTag(CTavUcStr(t.name), &columns, CTavUcStr(t.expression), 0, 0, 0, plan.Rows());
                }),
                0u);
      ASSERT_EQ(answer, 1);
    }
    for (int32_t i = 0; i < set.GetTagCount(); ++i) ASSERT_EQ(Raised([&] { set.GetTag(i)->Flush(); }), 0u);
    ASSERT_EQ(set.GetTagCount(), int32_t(std::size(tags)));
  }

  // The live records in SQLite: blank C, N, D and L fields as NULL.
  void LoadSqlite(sqlite3* db, const std::vector<Record>& records) {
    char* message = nullptr;
    ASSERT_EQ(
        sqlite3_exec(db, "CREATE TABLE ITEMS (NAME TEXT, QTY REAL, CNT INTEGER, ADDED TEXT, FLAG TEXT, CODE TEXT)",
                     nullptr, nullptr, &message),
        SQLITE_OK)
        << (message ? message : "");
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO ITEMS VALUES (?, ?, ?, ?, ?, ?)", -1, &insert, nullptr), SQLITE_OK);
    for (const Record& rec : records) {
      if (rec.deleted) continue;
      sqlite3_reset(insert);
      if (rec.name.empty())
        sqlite3_bind_null(insert, 1);
      else
        sqlite3_bind_text(insert, 1, rec.name.c_str(), -1, SQLITE_TRANSIENT);
      if (rec.hasQty)
        sqlite3_bind_double(insert, 2, rec.qtyQuarters * 0.25);
      else
        sqlite3_bind_null(insert, 2);
      if (rec.hasCnt)
        sqlite3_bind_int(insert, 3, rec.cnt);
      else
        sqlite3_bind_null(insert, 3);
      if (rec.day.empty())
        sqlite3_bind_null(insert, 4);
      else
        sqlite3_bind_text(insert, 4, IsoDay(rec.day).c_str(), -1, SQLITE_TRANSIENT);
      if (rec.flag == ' ')
        sqlite3_bind_null(insert, 5);
      else
        sqlite3_bind_text(insert, 5, std::string(1, rec.flag).c_str(), -1, SQLITE_TRANSIENT);
      if (rec.code.empty())
        sqlite3_bind_null(insert, 6);
      else
        sqlite3_bind_text(insert, 6, rec.code.c_str(), -1, SQLITE_TRANSIENT);
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    }
    sqlite3_finalize(insert);
  }
};

struct SqliteHandle {
  sqlite3* mDb = nullptr;
  SqliteHandle() { sqlite3_open(":memory:", &mDb); }
  ~SqliteHandle() { sqlite3_close(mDb); }
};

TEST_F(FoxQueryTest, GeneratedQueriesAgreeWithIndexWithoutIndexAndWithSqlite) {
  const std::vector<Record> records = MakeRecords();
  int32_t live = 0;
  for (const Record& rec : records) live += rec.deleted ? 0 : 1;

  const std::string indexed = mSchemaDir + "/items.dbf";
  WriteBytes(indexed, DbfBytes(records, /*structural=*/true));
  ASSERT_NO_FATAL_FAILURE(MakeTags(indexed));
  ASSERT_TRUE(fs::exists(mSchemaDir + "/items.cdx"));
  // The second schema: the same records, no index file, byte 28 clear.
  fs::create_directories(mCatalogDir + "/s2");
  WriteBytes(mCatalogDir + "/s2/items.dbf", DbfBytes(records, /*structural=*/false));
  // A third schema whose NAME keys were built while one live 'CAB' record
  // read 'QQ': equality and closed ranges on NAME through its tags miss
  // that record, which shows that such queries do read the index.
  std::vector<Record> doctored = records;
  size_t canary = 0;
  while (canary < doctored.size() && (doctored[canary].deleted || doctored[canary].name != "CAB")) ++canary;
  ASSERT_LT(canary, doctored.size());
  doctored[canary].name = "QQ";
  // And one whose CODE and CNT keys were built from 'QQ' and 777 (CNT has a
  // tag of its own, which may serve the compound equality instead).
  size_t compound = 0;
  while (compound < doctored.size() &&
         (doctored[compound].deleted || doctored[compound].code.empty() || !doctored[compound].hasCnt))
    ++compound;
  ASSERT_LT(compound, doctored.size());
  const std::string compoundCode = records[compound].code;
  const std::string compoundCnt = std::to_string(records[compound].cnt);
  doctored[compound].code = "QQ";
  doctored[compound].cnt = 777;
  fs::create_directories(mCatalogDir + "/s3");
  const std::string stale = mCatalogDir + "/s3/items.dbf";
  WriteBytes(stale, DbfBytes(doctored, /*structural=*/true));
  ASSERT_NO_FATAL_FAILURE(MakeTags(stale));
  WriteBytes(stale, DbfBytes(records, /*structural=*/true));
  WriteFoxIni("FOX.S2=s2\nFOX.S3=s3\n");

  SqliteHandle sqlite;
  ASSERT_NE(sqlite.mDb, nullptr);
  ASSERT_NO_FATAL_FAILURE(LoadSqlite(sqlite.mDb, records));

  Client client;
  ASSERT_EQ(client.Connect("Fox"), 0u) << proxytest::AreaTexts(client.mArea);

  // Every live record comes back once, with and without the index.
  for (const char* table : {"FOX.S.ITEMS", "FOX.S2.ITEMS"}) {
    Rows rows;
    const std::string sql = std::string("SELECT ") + kColumnList + " FROM " + table;
    ASSERT_EQ(client.Query(sql, false, &rows), 0u) << sql << "\n" << proxytest::AreaTexts(client.mArea);
    EXPECT_EQ(int32_t(rows.size()), live) << sql;
  }

  for (const std::string& where : {std::string("NAME = 'CAB'"), std::string("NAME BETWEEN 'CAB' AND 'CAB'"),
                                   std::string("NAME >= 'CAB' AND NAME <= 'CAB'"), "CODE = '" + compoundCode + "'",
                                   "CODE = '" + compoundCode + "' AND CNT = " + compoundCnt}) {
    Rows fromTags, fromStaleTags;
    const std::string sql = std::string("SELECT ") + kColumnList + " FROM FOX.S.ITEMS WHERE " + where;
    const std::string stale = std::string("SELECT ") + kColumnList + " FROM FOX.S3.ITEMS WHERE " + where;
    ASSERT_EQ(client.Query(sql, false, &fromTags), 0u) << sql << "\n" << proxytest::AreaTexts(client.mArea);
    ASSERT_EQ(client.Query(stale, false, &fromStaleTags), 0u) << stale << "\n" << proxytest::AreaTexts(client.mArea);
    EXPECT_GE(fromTags.size(), 1u) << sql;
    EXPECT_EQ(fromStaleTags.size() + 1, fromTags.size()) << "the index was not read for: " << stale;
  }

  QueryGenerator generator(77, &records);
  int nonEmpty = 0;
  int partial = 0;
  for (int q = 0; q < kQueryCount; ++q) {
    const Condition c = generator.Make(q % 3);
    const std::string ours = std::string("SELECT ") + kColumnList + " FROM FOX.S.ITEMS WHERE " + c.ours;
    const std::string bare = std::string("SELECT ") + kColumnList + " FROM FOX.S2.ITEMS WHERE " + c.ours;
    const std::string theirs = std::string("SELECT ") + kColumnList + " FROM ITEMS WHERE " + c.theirs;
    Rows withIndex, fullScan, reference;
    ASSERT_EQ(client.Query(ours, false, &withIndex), 0u) << ours << "\n" << proxytest::AreaTexts(client.mArea);
    ASSERT_EQ(client.Query(bare, false, &fullScan), 0u) << bare << "\n" << proxytest::AreaTexts(client.mArea);
    std::string error;
    ASSERT_TRUE(SqliteRows(sqlite.mDb, theirs, &reference, &error)) << theirs << ": " << error;
    const Rows a = Sorted(withIndex), b = Sorted(fullScan), s = Sorted(reference);
    EXPECT_EQ(a, b) << "with index vs full scan: " << ours << "\nwith index:\n" << Show(a) << "full scan:\n" << Show(b);
    EXPECT_EQ(b, s) << "full scan vs SQLite: " << ours << "\nSQLite: " << theirs << "\nfull scan:\n"
                    << Show(b) << "SQLite:\n"
                    << Show(s);
    if (!s.empty()) ++nonEmpty;
    if (!s.empty() && int32_t(s.size()) < live) ++partial;
  }
  // The generated conditions select real subsets, not all or nothing.
  EXPECT_GT(partial, kQueryCount / 2);
  EXPECT_GT(nonEmpty, kQueryCount * 2 / 3);
}

}  // namespace
