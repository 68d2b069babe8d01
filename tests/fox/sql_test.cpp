// Tests of SQL on FoxPro tables through the real tavfxp process: the outside
// fixture read value for value against python3-dbfread, field types and
// their SQL mapping, changes read back by dbfread, unique-key atomicity and
// the tags' consistency after updates of indexed columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/fox/cdxset.h"
#include "drivers/fox/layout.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/values/bit.h"
#include "tav/values/coldsc.h"
#include "tav/values/integer.h"
#include "tav/values/value.h"
#include "tests/fox/cdxcheck.h"
#include "tests/fox/dbfimage.h"
#include "tests/fox/dbfread.h"
#include "tests/fox/fixturevalues.h"
#include "tests/fox/foxsql.h"

namespace {

using foxsql::Client;
using foxsql::MissingPythonModule;
using foxsql::PyText;
using foxsql::Rows;
using foxtest::EmptyFpt;
using foxtest::FieldSpec;

// Execute and QueryTyped return the code that their request raised, but a warning does not show
// there. A cut text still gives 0, and kTruncated has to be looked for among the conditions in the
// client's area. The other two codes come back from Execute itself in these tests.
constexpr TavConditionCode kTruncated = 0x0104;
constexpr TavConditionCode kUniqueViolation = 0x2300;
constexpr TavConditionCode kDriverFailure = 0xCF00;

// --- Test-side table files. ----------------------------------------------------

uint32_t Le32(const std::string& b, size_t at) { return cdxcheck::Get32(b, at); }

std::string ReadBytes(const std::string& path) { return cdxcheck::ReadFile(path); }

// Replaces the whole file. The stream is closed when the function returns, so the bytes are there
// for the driver or the reader that opens the file next.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// --- Texts of values. ------------------------------------------------------------

std::string Utf8(const CTavUcStr& s) {
  // Codes are encoded by size into one, two or three bytes. U+00DC gives 0xC0 | 3 and 0x80 | 0x1C,
  // the bytes C3 9C that the fixture test looks for. U+20AC takes the last branch and gives E2 82
  // AC.
  std::string out;
  for (int32_t i = 0; i < s.Length(); ++i) {
    const uint32_t c = s.Text()[i];
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Line-safe form of a text (the Python side escapes the same way).
std::string Escape(const std::string& s) {
  // The backslash is doubled too, otherwise a real line break and the two characters backslash and
  // n would compare equal. Tabs must go because the reader's lines are split at tabs, and line
  // breaks because its output is split into lines.
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

// A memo column holds at most 4000 characters: what a memo longer than
// that (dbfread's escaped text) arrives as, its first 4000 characters
// without trailing blanks. Shorter texts stay as they are.
std::string AsCharacterValue(const std::string& escaped) {
  // The limit counts characters of the value, so the escapes are undone first. An escaped line
  // break is two characters in the dump but one in the column.
  std::string plain;
  for (size_t i = 0; i < escaped.size(); ++i) {
    // A lone backslash at the very end has no partner to read and is kept by the else branch as an
    // ordinary character.
    if (escaped[i] == '\\' && i + 1 < escaped.size()) {
      const char n = escaped[++i];
      // A character other than n, r or t after the backslash stands for itself, which turns a
      // doubled backslash back into one.
      plain += n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n;
    } else {
      plain += escaped[i];
    }
  }
  // `at` counts bytes and `characters` counts UTF-8 sequences. The cut must fall between two
  // sequences, so the loop steps by the length that the lead byte announces: 2 bytes for C3, 3 for
  // E2.
  size_t at = 0;
  int32_t characters = 0;
  while (at < plain.size() && characters < 4000) {
    const unsigned char lead = static_cast<unsigned char>(plain[at]);
    at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    ++characters;
  }
  // Reaching the end means the text has at most 4000 characters. It is returned as it came,
  // trailing blanks included, and blanks are stripped only from a text that was really cut. With
  // 4000 characters `at` equals the size and nothing changes; with 4001 the last character goes.
  if (at >= plain.size()) return escaped;
  plain.resize(at);
  while (!plain.empty() && plain.back() == ' ') plain.pop_back();
  // The cut text is escaped again because the caller compares it with cells that Normalise has
  // escaped.
  return Escape(plain);
}

// A number's text in its shortest round-trip form, so that both readers'
// texts compare by value.
std::string CanonicalNumber(const std::string& text) {
  // "10.0" from the Python side and "10" from the driver both become "10", and "-12.50" becomes
  // "-12.5".
  const double d = TavParseDouble(text.data(), int32_t(text.size()), nullptr);
  char buffer[64];
  // Negative zero compares equal to 0 and is replaced by plain 0.0, since to_chars would otherwise
  // write "-0" and differ from the other reader's "0". The shortest form of a double fits easily
  // in 64 characters, so the error code needs no look.
  auto r = std::to_chars(buffer, buffer + sizeof buffer, d == 0 ? 0.0 : d);
  return std::string(buffer, r.ptr);
}

// Keeps empty cells, so a line with n tabs always gives n + 1 cells and a cell's index stays the
// field's index. "a", tab, tab, "b" gives "a", "" and "b".
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    // The tail after the last tab has already been pushed here. A line without any tab therefore
    // returns as a single cell.
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// getline drops the line feed, and a line feed at the end of the text does not add an empty last
// line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// One column as a client sees it: the type of its target value.
struct ColumnType {
  // The four values stay 0 when a column's target has no value bound to it, so such a column still
  // keeps its place in the list.
  int32_t code = 0;
  int32_t precision = 0;
  int32_t scale = 0;
  int32_t length = 0;
};

// Prepares, opens and fetches `sql` like Client::Query, but keeps every
// text whole (UTF-8) and reports the type of each column's target value.
TavConditionCode QueryTyped(Client& c, const std::string& sql, Rows* rows, std::vector<ColumnType>* types) {
  // Both results are emptied first, so after a failure the caller sees no rows left from an
  // earlier query. Rows fetched before a failing fetch do stay in the list.
  rows->clear();
  if (types) types->clear();
  TavDrvHandle statement = 0;
  TavDrvHandle cursor = 0;
  CTavUcStr text = proxytest::Wide(sql);
  // The count goes up with each query, which gives every cursor of this client a name of its own.
  const CTavIdent name(("T" + std::to_string(++c.mQueries)).c_str());
  // Set only after OpenCursor has returned. When Prepare, DeclareCursor or OpenCursor raises, the
  // rest of the lambda is skipped and the flag keeps the cleanup from closing a cursor that was
  // not opened.
  bool open = false;
  const TavConditionCode code = proxytest::Raised([&] {
    c.mProxy.Prepare(&c.mArea, c.mConnection, &statement, &text);
    c.mProxy.DeclareCursor(&c.mArea, statement, &cursor, &name, 0, 0);
    c.mProxy.OpenCursor(&c.mArea, cursor);
    open = true;
    // The targets are made after the open and before the column count is taken. The type list and
    // the fetch loop both read the values bound to these targets.
    c.mArea.MakeTargets();
    const int32_t n = TavGetColumnCount(c.mArea);
    if (types) {
      for (int32_t i = 0; i < n; ++i) {
        const CTavValue* v = TavGetTarget(c.mArea, i)->Bound();
        ColumnType t;
        if (v) t = {v->TypeCode(), v->Precision(), v->Scale(), v->Length()};
        types->push_back(t);
      }
    }
    while (c.FetchNext(cursor)) {
      std::vector<std::string> row;
      for (int32_t i = 0; i < n; ++i) {
        CTavValue* v = TavGetTarget(c.mArea, i)->Bound();
        CTavUcStr s;
        // NULL is turned into the marker text here, so that rows are plain strings and compare
        // directly with the reader's "<null>" cells.
        if (!v || v->IsNull()) {
          row.push_back(proxytest::kNull);
        } else {
          v->GetString(&s);
          row.push_back(Utf8(s));
        }
      }
      rows->push_back(row);
    }
  });
  // The cleanup requests below use the same area and may change its conditions. The copy is put
  // back afterwards, so that a caller that prints or searches the area sees the conditions of the
  // query and not those of the cleanup.
  CTavDDA kept(c.mArea);
  if (open) proxytest::Raised([&] { c.mProxy.CloseCursor(&c.mArea, cursor); });
  // Done also after a failed query, as long as Prepare delivered a handle. The code that the
  // cleanup raises is dropped; the function's answer is the code of the query.
  if (statement) proxytest::Raised([&] { c.mProxy.FreeStatement(&c.mArea, &statement); });
  c.mArea = kept;
  return code;
}

// The Python reader's normal form of a record's values: NULL for None and
// empty texts, 'N:' before numbers, ISO dates, T/F for logicals, texts
// escaped. `dump(path)` prints "count <header> <live> <deleted>", then a
// line "L\t..." per live and "D\t..." per deleted record.
const char* kPythonDump = R"(import sys, datetime, dbfread
sys.stdout.reconfigure(encoding='utf-8')
def esc(s):
    return s.replace('\\', '\\\\').replace('\n', '\\n').replace('\r', '\\r').replace('\t', '\\t')
def norm(v):
    if v is None: return '<null>'
    if isinstance(v, bool): return 'T' if v else 'F'
    if isinstance(v, (int, float)): return 'N:' + repr(float(v))
    if isinstance(v, datetime.date): return v.isoformat()
    if isinstance(v, bytes): return 'B:' + v.hex()
    s = str(v)
    return '<null>' if s == '' else esc(s)
def dump(path):
    t = dbfread.DBF(path, encoding='cp1252', load=True)
    print('count', t.header.numrecords, len(t.records), len(t.deleted))
    for r in t.records: print('\t'.join(['L'] + [norm(r[f]) for f in t.field_names]))
    for r in t.deleted: print('\t'.join(['D'] + [norm(r[f]) for f in t.field_names]))
)";

// What dbfread read from a table.
struct PyTable {
  // The three counts come from the reader's "count" line and the two row lists from its record
  // lines. Tests can check both, which shows a line lost on the way. When the reader is missing,
  // the counts stay 0 and the lists empty.
  uint32_t headerCount = 0;
  size_t liveCount = 0;
  size_t deletedCount = 0;
  Rows live;
  Rows deleted;
};

// Base of the tests that compare two views of one table file. A test creates the file with
// MakeTable or copies the fixture, changes or reads it with SQL through a Client, and sets the
// rows from Select beside those from ReadWithPython. Both sides are brought to the same text form
// first, so rows can be compared as strings. MakeTable writes the file directly and so comes
// before the first statement on that table.
class FoxSqlDataTest : public foxsql::FoxSqlTest {
 protected:
  // dbfread's view of `path`, numbers in the canonical form.
  // Only the reader's record lines are taken, so a reader that failed
  // gives an empty table, never rows without cells.
  PyTable ReadWithPython(const std::string& path) {
    PyTable t;
    const std::string missing = MissingPythonModule("dbfread");
    if (!missing.empty()) {
      // The function returns a value, so a fatal ASSERT cannot be used here. The failure is
      // recorded and the empty table lets the caller's own checks end the test.
      ADD_FAILURE() << missing;
      return t;
    }
    std::string out;
    const int status = Python(std::string(kPythonDump) + "dump(" + PyText(path) + ")\n", &out);
    // A failing script is reported together with its output. Parsing goes on, and the filter below
    // keeps an error message from being taken for rows.
    EXPECT_EQ(status, 0) << out;
    for (const std::string& line : Lines(out)) {
      // The numbers after the six characters "count " are the header's record count, the live
      // records and the deleted ones, in that order.
      if (line.rfind("count ", 0) == 0) {
        std::istringstream in(line.substr(6));
        in >> t.headerCount >> t.liveCount >> t.deletedCount;
        continue;
      }
      if (line.rfind("L\t", 0) != 0 && line.rfind("D\t", 0) != 0) continue;
      std::vector<std::string> cells = SplitTabs(line);
      const std::string kind = cells[0];
      // Without the L or D mark, cell i belongs to field i of the table, which is what the tests
      // index by.
      cells.erase(cells.begin());
      for (std::string& cell : cells)
        if (cell.rfind("N:", 0) == 0) cell = CanonicalNumber(cell.substr(2));
      (kind == "D" ? t.deleted : t.live).push_back(cells);
    }
    return t;
  }

  // The driver's texts in the same normal form: numbers canonical, logicals
  // T/F, character values without their pad, texts escaped. `kinds` gives each column's field type letter.
  static Rows Normalise(const Rows& rows, const std::string& kinds) {
    Rows out;
    for (const auto& row : rows) {
      std::vector<std::string> cells;
      for (size_t i = 0; i < row.size(); ++i) {
        const std::string& v = row[i];
        // A column beyond the end of `kinds` is treated as character data.
        const char kind = i < kinds.size() ? kinds[i] : 'C';
        if (v == proxytest::kNull) {
          cells.push_back(v);
        } else if (kind == 'N' || kind == 'F') {
          cells.push_back(CanonicalNumber(v));
        } else if (kind == 'L') {
          // dbfread gives a logical as true or false, so Y and T fold to "T", and N and F to "F".
          // Another text is passed through unchanged, so that it shows up in the comparison. Tests
          // that want the stored letter pass 'C' for the column instead.
          cells.push_back(v == "T" || v == "t" || v == "Y" || v == "y" ? "T" : v == "F" || v == "f" || v == "N" || v == "n" ? "F" : v);
        } else if (kind == 'C') {
          // CHARACTER(n) values carry their pad; pad blanks are not data.
          std::string text = v;
          while (!text.empty() && text.back() == ' ') text.pop_back();
          cells.push_back(Escape(text));
        } else {
          // Dates and memos arrive here. Their trailing blanks are kept, because blanks at the end
          // of a memo can be data.
          cells.push_back(Escape(v));
        }
      }
      out.push_back(cells);
    }
    return out;
  }

  // Works on its own copy, so the caller's order stays. Equal rows are kept, so comparing two
  // sorted lists also catches a row that is missing or delivered twice.
  static Rows Sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // The name is used as given. The driver looks for lower-case files, so tests pass "good" here
  // for the table that SQL calls GOOD.
  std::string TablePath(const std::string& name, const char* ext = ".dbf") const {
    return mSchemaDir + "/" + name + ext;
  }

  // Table `name` of `fields`; `records` hold each field's text (see
  // DbfRecord). The last-update date is 1990-01-01 so that a write shows.
  // `recordLengthDelta` spoils the header's record length.
  void MakeTable(const std::string& name, uint8_t version, const std::vector<FieldSpec>& fields,
                 const std::vector<std::vector<std::string>>& records = {}, int recordLengthDelta = 0) {
    std::vector<std::string> raw;
    for (const auto& record : records) raw.push_back(foxtest::DbfRecord(fields, record));
    WriteBytes(TablePath(name),
               foxtest::DbfImage(
                   {.version = version, .year = 90, .month = 1, .day = 1, .recordLengthDelta = recordLengthDelta},
                   fields, raw));
    // Only version 0xF5 gets a memo file. A table with a memo field but version 0x03 is left
    // without one, which the test of damaged headers relies on.
    if (version == 0xF5) WriteBytes(TablePath(name, ".fpt"), EmptyFpt());
  }

  void Connect(Client& c) { ASSERT_EQ(c.Connect("Fox"), 0u) << proxytest::AreaTexts(c.mArea); }

  // For statements that must end with code 0. Tests that expect another code or examine the area
  // call Execute themselves.
  void Exec(Client& c, const std::string& sql) {
    EXPECT_EQ(c.Execute(sql), 0u) << sql << "\n" << proxytest::AreaTexts(c.mArea);
  }

  // Rows come in the order in which they were fetched. `kinds` needs one letter per selected
  // column, in the order of the select list, or numbers and padded texts are compared in the wrong
  // form.
  Rows Select(Client& c, const std::string& sql, const std::string& kinds) {
    Rows rows;
    EXPECT_EQ(QueryTyped(c, sql, &rows, nullptr), 0u) << sql << "\n" << proxytest::AreaTexts(c.mArea);
    return Normalise(rows, kinds);
  }
};

// --- The outside fixture. ----------------------------------------------------------

constexpr const char* kPartsColumns = "PARTNO, NAME, PRICE, QTY, ADDED, ACTIVE, NOTES";
// One letter per column of kPartsColumns, in the same order: two texts, two numbers, a date, a
// logical and a memo. A change to one of the two constants needs the same change in the other.
constexpr const char* kPartsKinds = "CCNNDLM";

// Compares with dbfread's reading of the same file copy. With 300 records counted in the header
// and 273 live, 27 deleted ones must be left out by the driver.
TEST_F(FoxSqlDataTest, FixtureReadsEveryValueAsDbfreadDoes) {
  const std::string path = CopyFixture("parts");
  const PyTable expected = ReadWithPython(path);
  ASSERT_EQ(expected.headerCount, 300u);
  ASSERT_EQ(expected.liveCount, 273u);
  // The count line and the parsed record lines must agree before the rows can serve as the
  // expected result.
  ASSERT_EQ(expected.live.size(), 273u);
  Client c;
  Connect(c);
  const Rows rows = Select(c, std::string("SELECT ") + kPartsColumns + " FROM FOX.S.PARTS", kPartsKinds);
  ASSERT_EQ(rows.size(), expected.live.size()) << "deleted records are never delivered";
  // The order of the rows is not part of this test. Both lists are sorted by the same rule, so row
  // r of one belongs to row r of the other when the contents agree.
  const Rows ours = Sorted(rows), theirs = Sorted(expected.live);
  // The six field columns row by row; the memos apart, so that a memo
  // fault reads as one failure with an example.
  size_t memoMismatches = 0;
  std::string example;
  for (size_t r = 0; r < ours.size(); ++r) {
    // Cells 0 to 5 are compared at once. Cell 6, the memo, needs the 4000-character rule applied
    // to dbfread's text first.
    EXPECT_EQ(std::vector<std::string>(ours[r].begin(), ours[r].begin() + 6),
              std::vector<std::string>(theirs[r].begin(), theirs[r].begin() + 6))
        << "row " << r;
    // The counter goes up at each mismatch, but the example is written only while it was still 0,
    // so the message describes the first one.
    if (ours[r][6] != AsCharacterValue(theirs[r][6]) && memoMismatches++ == 0)
      example = ours[r][0] + ": ours " + std::to_string(ours[r][6].size()) + " bytes, dbfread's " +
                std::to_string(theirs[r][6].size());
  }
  EXPECT_EQ(memoMismatches, 0u) << "first: " << example;
  // The blank dates (every 17th record) are NULL, and a name with a cp1252
  // letter arrives whole.
  size_t nullDates = 0;
  // These checks guard the test itself: without a NULL date and an accented name in the fixture,
  // the comparison above would pass without having covered either case.
  size_t accented = 0;
  for (const auto& row : rows) {
    nullDates += row[4] == proxytest::kNull;
    accented += row[1].rfind("\xC3\x9C", 0) == 0;  // U+00DC in UTF-8
  }
  EXPECT_GT(nullDates, 0u);
  EXPECT_GT(accented, 0u);
  // SELECT * gives the same rows as the column list.
  EXPECT_EQ(Sorted(Select(c, "SELECT * FROM FOX.S.PARTS", kPartsKinds)), ours);
}

// The expected rows are worked out from dbfread's records by a C++ predicate that mirrors each
// WHERE clause, so the driver's selection is checked against a full scan made elsewhere.
TEST_F(FoxSqlDataTest, FixtureWhereQueriesOnTaggedColumnsGiveDbfreadsRows) {
  const std::string path = CopyFixture("parts");
  const PyTable expected = ReadWithPython(path);
  ASSERT_GT(expected.live.size(), 20u);
  // Key and date are taken from the data instead of being written down, so the equality cases have
  // at least one matching row. The size check above makes index 7 valid.
  const std::vector<std::string>& sample = expected.live[7];
  const std::string partno = sample[0];
  std::string date;
  for (const auto& row : expected.live)
    if (row[4] != proxytest::kNull) date = row[4];
  // The loop keeps the last date that is not NULL; without one there would be nothing to search
  // for.
  ASSERT_FALSE(date.empty());
  // The same bounds stand as literals in the PRICE case below and must be changed together with
  // these. Both ends belong to the range, as with BETWEEN.
  const double low = -50, high = 250.5;
  auto priceIn = [&](const std::vector<std::string>& row) {
    const double p = TavParseDouble(row[2].data(), int32_t(row[2].size()), nullptr);
    // A NULL price is rejected here whatever the parser made of the marker text, just as BETWEEN
    // does not select a NULL.
    return row[2] != proxytest::kNull && p >= low && p <= high;
  };
  struct Case {
    const char* name;
    std::string where;
    std::function<bool(const std::vector<std::string>&)> keep;
  } cases[] = {
      {"equality on PARTNO", "PARTNO = '" + partno + "'", [&](const auto& row) { return row[0] == partno; }},
      {"closed range on PRICE", "PRICE BETWEEN -50 AND 250.5", priceIn},
      {"equality on ADDED", "ADDED = DATE '" + date + "'", [&](const auto& row) { return row[4] == date; }},
      {"no such part", "PARTNO = 'NOSUCH'", [](const auto&) { return false; }},
  };
  Client c;
  Connect(c);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rows want;
    for (const auto& row : expected.live)
      if (k.keep(row)) want.push_back(row);
    if (std::string(k.name) != "no such part") {
      // Two empty results would compare equal and prove nothing, so each case except the one for
      // an absent part must expect at least one row.
      EXPECT_FALSE(want.empty());
    }
    const Rows got = Select(c, std::string("SELECT ") + kPartsColumns + " FROM FOX.S.PARTS WHERE " + k.where, kPartsKinds);
    EXPECT_EQ(Sorted(got), Sorted(want));
  }
}

// --- Field types and their SQL values. -------------------------------------------

TEST_F(FoxSqlDataTest, FieldTypesMapToTheirSqlTypesAndValues) {
  // The second record is blank except for F2, which holds asterisks, and it is expected back as
  // NULL in all nine columns. The other records cover signs, zeros, full-width values and the four
  // letters of a logical.
  MakeTable("types", 0x03,
            {{"F1", 'F', 10, 2},
             {"F2", 'F', 4, 1},
             {"N1", 'N', 6, 2},
             {"N2", 'N', 5, 0},
             {"N3", 'N', 1, 0},
             {"N4", 'N', 7, 0},
             {"L", 'L', 1, 0},
             {"C", 'C', 6, 0},
             {"D", 'D', 8, 0}},
            {{"-12.50", "2.5", "123.45", "-1234", "7", "1234567", "T", "abc", "20240229"},
             {"", "****", "", "", "", "", "", "", ""},
             {"1.00", "0.0", "-9.99", "0", "0", "-12", "N", "x y", "19991231"},
             {"3.25", "9.9", "0.01", "12", "9", "0", "Y", "z", "20000101"},
             {"0.50", "1.0", "1.00", "1", "1", "1", "F", "w", "20010101"}});
  Client c;
  Connect(c);
  Rows rows;
  std::vector<ColumnType> types;
  ASSERT_EQ(QueryTyped(c, "SELECT F1, F2, N1, N2, N3, N4, L, C, D FROM FOX.S.TYPES", &rows, &types), 0u)
      << proxytest::AreaTexts(c.mArea);
  ASSERT_EQ(types.size(), 9u);
  // A field's width counts the sign and the decimal point, the SQL precision only digits. N(6,2)
  // gives 6 - 2 = 4 digits and F(4,1) gives 2; N(5,0) has no point and gives 4, while N(1,0) keeps
  // its one digit. The two widest, N(7,0) and F(10,2), are expected as doubles.
  struct Expect {
    const char* column;
    int32_t code;
    int32_t precision;
    int32_t scale;
  } expect[] = {
      {"F(10,2)", kTavTypeDouble, -1, -1}, {"F(4,1)", kTavTypeDecimal, 2, 1},
      {"N(6,2)", kTavTypeDecimal, 4, 2},   {"N(5,0)", kTavTypeDecimal, 4, 0},
      {"N(1,0)", kTavTypeDecimal, 1, 0},   {"N(7,0)", kTavTypeDouble, -1, -1},
      {"L", kTavTypeChar, -1, -1},         {"C(6)", kTavTypeChar, -1, -1},
      {"D", kTavTypeDatetime, -1, -1},
  };
  for (size_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(expect[i].column);
    EXPECT_EQ(types[i].code, expect[i].code);
    // A precision or scale of -1 in the list above means that the type has none worth checking.
    if (expect[i].precision >= 0) {
      EXPECT_EQ(types[i].precision, expect[i].precision);
    }
    if (expect[i].scale >= 0) {
      EXPECT_EQ(types[i].scale, expect[i].scale);
    }
  }
  EXPECT_EQ(types[6].length, 1) << "a logical is CHARACTER(1)";
  EXPECT_EQ(types[7].length, 6);
  const Rows want = {
      {"-12.5", "2.5", "123.45", "-1234", "7", "1234567", "T", "abc", "2024-02-29"},
      {"<null>", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"},
      {"1", "0", "-9.99", "0", "0", "-12", "N", "x y", "1999-12-31"},
      {"3.25", "9.9", "0.01", "12", "9", "0", "Y", "z", "2000-01-01"},
      {"0.5", "1", "1", "1", "1", "1", "F", "w", "2001-01-01"},
  };
  ASSERT_EQ(rows.size(), want.size());
  // The logical is read as kind 'C' here, so the stored letters Y and N must come back as they are
  // and are not folded to T and F.
  const Rows got = Normalise(rows, "FFNNNNCCD");
  for (size_t r = 0; r < want.size(); ++r) {
    for (size_t i = 0; i < 9; ++i) {
      std::string w = want[r][i];
      // The expected numbers are written for the reader of the test and brought to the canonical
      // form here. The first six columns are the numeric ones.
      if (i < 6 && w != proxytest::kNull) w = CanonicalNumber(w);
      EXPECT_EQ(got[r][i], w) << "row " << r << " column " << i;
    }
  }
}

TEST_F(FoxSqlDataTest, LogicalColumnTakesOnlyItsFourLetters) {
  // Four accepted letters and one row without a value make five records; the three refused inserts
  // must not add to them.
  MakeTable("logic", 0x03, {{"K", 'N', 3, 0}, {"L", 'L', 1, 0}});
  Client c;
  Connect(c);
  for (const char* letter : {"T", "F", "Y", "N"})
    Exec(c, std::string("INSERT INTO FOX.S.LOGIC (K, L) VALUES (1, '") + letter + "')");
  Exec(c, "INSERT INTO FOX.S.LOGIC (K) VALUES (2)");
  // A lower-case t is refused as well, so the check is on the exact letter and not on its meaning.
  for (const char* bad : {"true", "x", "t"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(c.Execute(std::string("INSERT INTO FOX.S.LOGIC (K, L) VALUES (3, '") + bad + "')"), kDriverFailure);
    EXPECT_NE(proxytest::AreaTexts(c.mArea).find("Logical column can not contain this value"), std::string::npos)
        << proxytest::AreaTexts(c.mArea);
  }
  dbfread::Table table;
  std::string error;
  ASSERT_TRUE(dbfread::Read(TablePath("logic"), &table, &error)) << error;
  ASSERT_EQ(table.recordCount, 5u) << "a refused value writes nothing";
  std::string stored;
  // Column 1 of each raw record in file order. The row inserted without L contributes a blank, the
  // fifth character of the expected text, and that blank reads back as NULL.
  for (size_t r = 0; r < 5; ++r) stored += table.Raw(r, 1);
  EXPECT_EQ(stored, "TFYN ");
  const Rows got = Select(c, "SELECT L FROM FOX.S.LOGIC", "C");
  EXPECT_EQ(got, (Rows{{"T"}, {"F"}, {"Y"}, {"N"}, {"<null>"}}));
}

TEST_F(FoxSqlDataTest, TooLongTextIsCutWithATruncationWarning) {
  MakeTable("cut", 0x03, {{"C", 'C', 10, 0}, {"K", 'N', 3, 0}});
  Client c;
  Connect(c);
  // Twelve characters go into a field of ten. The statement still succeeds and stores the first
  // ten; the cut is reported only as a condition in the area, with SQLSTATE 01004.
  EXPECT_EQ(c.Execute("INSERT INTO FOX.S.CUT (C, K) VALUES ('abcdefghijkl', 1)"), 0u) << proxytest::AreaTexts(c.mArea);
  bool warned = false;
  for (int32_t i = 0; i < c.mArea.Count(); ++i)
    warned |= c.mArea.Code(i) == kTruncated && std::string(c.mArea.SqlState(i)) == "01004";
  EXPECT_TRUE(warned) << proxytest::AreaTexts(c.mArea);
  // A text that fits posts nothing.
  EXPECT_EQ(c.Execute("INSERT INTO FOX.S.CUT (C, K) VALUES ('abcdefghij', 2)"), 0u);
  // Also shows that the warning of the first insert does not linger in the area after the next
  // statement.
  EXPECT_FALSE(proxytest::AreaHolds(c.mArea, kTruncated));
  dbfread::Table table;
  std::string error;
  ASSERT_TRUE(dbfread::Read(TablePath("cut"), &table, &error)) << error;
  ASSERT_EQ(table.recordCount, 2u);
  EXPECT_EQ(table.Raw(0, 0), "abcdefghij");
  EXPECT_EQ(Select(c, "SELECT C, K FROM FOX.S.CUT", "CN"), (Rows{{"abcdefghij", "1"}, {"abcdefghij", "2"}}));
}

TEST_F(FoxSqlDataTest, MemosOf56And57BytesTakeOneAndTwoBlocks) {
  MakeTable("memo", 0xF5, {{"K", 'N', 3, 0}, {"M", 'M', 10, 0}});
  Client c;
  Connect(c);
  const std::string fpt = TablePath("memo", ".fpt");
  // The first four bytes of the memo file, high byte first, hold the number of the next free
  // block. The file is read anew at each call, so the value is the one on disk at that moment.
  auto nextFree = [&] { return cdxcheck::Get32BE(ReadBytes(fpt), 0); };
  // The memo file's header takes 512 bytes, which are 8 blocks of 64, so the first memo goes to
  // block 8.
  ASSERT_EQ(nextFree(), 8u);
  // 8 + 56 = 64 bytes fill a block exactly, and 8 + 57 = 65 spill into a second one. The pair sits
  // on either side of the limit and catches a rounding that is off by one.
  const std::string m56(56, 'a'), m57(57, 'b');
  Exec(c, "INSERT INTO FOX.S.MEMO (K, M) VALUES (1, '" + m56 + "')");
  EXPECT_EQ(nextFree(), 9u) << "8 header bytes + 56 fill one block of 64";
  Exec(c, "INSERT INTO FOX.S.MEMO (K, M) VALUES (2, '" + m57 + "')");
  EXPECT_EQ(nextFree(), 11u) << "57 bytes need a second block";
  Exec(c, "INSERT INTO FOX.S.MEMO (K) VALUES (3)");
  EXPECT_EQ(nextFree(), 11u) << "a NULL memo takes no block";
  const std::string f = ReadBytes(fpt);
  EXPECT_LE(f.size(), 11u * 64) << "nothing is written past the memo's blocks";
  // The second memo starts at block 9, byte 576. Its 8 header bytes must be there before the
  // length at byte 580 is read.
  ASSERT_GE(f.size(), 9u * 64 + 8);
  // Block 8 begins with two big-endian words, the type 1 for text and the length in bytes without
  // the header.
  EXPECT_EQ(cdxcheck::Get32BE(f, 8 * 64), 1u);
  EXPECT_EQ(cdxcheck::Get32BE(f, 8 * 64 + 4), 56u);
  EXPECT_EQ(cdxcheck::Get32BE(f, 9 * 64 + 4), 57u);
  EXPECT_EQ(Select(c, "SELECT K, M FROM FOX.S.MEMO", "NM"), (Rows{{"1", m56}, {"2", m57}, {"3", "<null>"}}));
  const PyTable py = ReadWithPython(TablePath("memo"));
  EXPECT_EQ(py.live, (Rows{{"1", m56}, {"2", m57}, {"3", "<null>"}}));
}

// A memo column is CHARACTER VARYING(4000): the fixture's memos longer than
// 256 characters (written by another program) arrive whole and unwarned.
TEST_F(FoxSqlDataTest, MemoLongerThanTheStatementLimitArrivesWholeWithoutAWarning) {
  const std::string path = CopyFixture("parts");
  const PyTable expected = ReadWithPython(path);
  // Points into `expected.live`, which is not changed afterwards, so the pointer stays valid to
  // the end of the test.
  const std::vector<std::string>* longest = nullptr;
  for (const auto& row : expected.live) {
    ASSERT_EQ(row.size(), 7u) << "a record line of the reader";
    if (!longest || row[6].size() > (*longest)[6].size()) longest = &row;
  }
  ASSERT_NE(longest, nullptr);
  // Makes sure that the fixture still has a memo long enough to test; a shorter one would pass
  // without showing anything.
  ASSERT_GT((*longest)[6].size(), 300u);
  Client c;
  Connect(c);
  // Step by step, so that the conditions of each request are seen.
  TavDrvHandle statement = 0, cursor = 0;
  CTavUcStr text = proxytest::Wide("SELECT NOTES FROM FOX.S.PARTS WHERE PARTNO = '" + (*longest)[0] + "'");
  const CTavIdent name("LONGMEMO");
  // Gathers the codes found after each request. A look at the area at the end alone could miss a
  // warning that an earlier request had posted.
  std::vector<TavConditionCode> seen;
  auto note = [&] {
    for (int32_t i = 0; i < c.mArea.Count(); ++i) seen.push_back(c.mArea.Code(i));
  };
  std::string value;
  ASSERT_EQ(proxytest::Raised([&] {
              c.mProxy.Prepare(&c.mArea, c.mConnection, &statement, &text);
              note();
              c.mProxy.DeclareCursor(&c.mArea, statement, &cursor, &name, 0, 0);
              note();
              c.mProxy.OpenCursor(&c.mArea, cursor);
              note();
              c.mArea.MakeTargets();
              ASSERT_TRUE(c.FetchNext(cursor));
              note();
              CTavUcStr s;
              TavGetTarget(c.mArea, 0)->Bound()->GetString(&s);
              value = Utf8(s);
              // The part number selects exactly one record, so the second fetch must report the
              // end.
              EXPECT_FALSE(c.FetchNext(cursor));
            }),
            0u)
      << proxytest::AreaTexts(c.mArea);
  // The whole text is expected, without the cut to 4000 characters, so the longest memo of the
  // fixture has to fit the column.
  EXPECT_EQ(Escape(value), (*longest)[6]);
  EXPECT_EQ(std::find(seen.begin(), seen.end(), TavConditionCode(0x2201)), seen.end());
  EXPECT_EQ(std::find(seen.begin(), seen.end(), TavConditionCode(0x0104)), seen.end());
  if (statement) proxytest::Raised([&] { c.mProxy.FreeStatement(&c.mArea, &statement); });
}

// A delimited table name is text from outside: one that would leave the
// schema directory never becomes a path, and the connection goes on.
TEST_F(FoxSqlDataTest, DelimitedNameOutsideTheSchemaDirectoryIsRefused) {
  MakeTable("good", 0x03, {{"C", 'C', 4, 0}}, {{"ok"}});
  // A table one and two directories up that a path would reach.
  std::filesystem::copy_file(TablePath("good"), mCatalogDir + "/up.dbf");
  // The two copies give the names with dots something real to find. Without them, a lookup that
  // did leave the directory would fail for want of a file and look like a refusal.
  std::filesystem::copy_file(TablePath("good"), mDir + "/u2.dbf");
  Client c;
  Connect(c);
  for (const char* name : {"\"../UP\"", "\"../../U2\"", "\"..\"", "\"A/B\"", "\"A\\B\""}) {
    SCOPED_TRACE(name);
    Rows rows;
    EXPECT_NE(QueryTyped(c, std::string("SELECT * FROM FOX.S.") + name, &rows, nullptr), 0u);
    EXPECT_TRUE(rows.empty());
    const std::string texts = proxytest::AreaTexts(c.mArea);
    // Either answer counts as a refusal: the driver's own text or condition 0x2A00 in the area.
    EXPECT_TRUE(texts.find("Invalid table name") != std::string::npos || proxytest::AreaHolds(c.mArea, 0x2A00))
        << texts;
    // Repeated after each refused name, on the same connection, so a refusal that spoiled the
    // connection is tied to the name that caused it.
    EXPECT_EQ(Select(c, "SELECT C FROM FOX.S.GOOD", "C"), (Rows{{"ok"}}));
  }
}

// Names from a statement become file names and tag names: a line break or
// another control character in one, "." as a table and a path as a tag are
// refused with the name condition, and no file is made.
TEST_F(FoxSqlDataTest, NamesWithControlCharactersOrPathsAreRefusedAndMakeNoFile) {
  MakeTable("good", 0x03, {{"C", 'C', 4, 0}}, {{"ok"}});
  // The cases below refer to these two strings by reference, and a later check compares addresses
  // to tell table names from index names. The strings must therefore be the same objects, not
  // equal copies.
  const std::string kTable = "Invalid table name";
  const std::string kIndex = "Invalid index name";
  // In the last case the literal is split before the B, because \x takes as many hex digits as
  // follow and "\x01B" would be the single character 0x1B.
  const struct {
    const char* statement;
    const std::string& text;
  } cases[] = {
      {"CREATE TABLE FOX.S.\"X\nY\" (C CHAR(4))", kTable},
      {"CREATE TABLE FOX.S.\"X\rY\" (C CHAR(4))", kTable},
      {"CREATE TABLE FOX.S.\"X\r\nY\" (C CHAR(4))", kTable},
      {"CREATE TABLE FOX.S.\"X\tY\" (C CHAR(4))", kTable},
      {"CREATE TABLE FOX.S.\"X\x1FY\" (C CHAR(4))", kTable},
      {"CREATE TABLE FOX.S.\".\" (C CHAR(4))", kTable},
      {"CREATE TABLE FOX.S.\"..\" (C CHAR(4))", kTable},
      {"SELECT * FROM FOX.S.\"GO\nOD\"", kTable},
      {"SELECT * FROM FOX.S.\".\"", kTable},
      {"CREATE INDEX \"../X\" ON FOX.S.GOOD (C)", kIndex},
      {"CREATE INDEX \"A/B\" ON FOX.S.GOOD (C)", kIndex},
      {"CREATE INDEX \"..\" ON FOX.S.GOOD (C)", kIndex},
      {"CREATE INDEX \"A\nB\" ON FOX.S.GOOD (C)", kIndex},
      {"CREATE INDEX \"A\rB\" ON FOX.S.GOOD (C)", kIndex},
      {"CREATE INDEX \"A\x01" "B\" ON FOX.S.GOOD (C)", kIndex},
  };
  // directory_iterator promises no order, so the names are sorted to let two listings be compared.
  auto files = [&] {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(mSchemaDir)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> before = files();
  const std::string good = ReadBytes(TablePath("good"));
  Client c;
  Connect(c);
  for (const auto& k : cases) {
    SCOPED_TRACE(Escape(k.statement));
    EXPECT_NE(c.Execute(k.statement), 0u);
    const std::string texts = proxytest::AreaTexts(c.mArea);
    // Condition 0x2A00 is accepted in place of the text for table names only; an index name must
    // be refused with the driver's own message.
    EXPECT_TRUE(texts.find(k.text) != std::string::npos ||
                (&k.text == &kTable && proxytest::AreaHolds(c.mArea, 0x2A00)))
        << texts;
    EXPECT_EQ(files(), before);
    // The index cases name an existing table, so beside the directory listing the table file
    // itself must be unchanged byte for byte.
    EXPECT_EQ(ReadBytes(TablePath("good")), good);
  }
  // A blank is an ordinary character of a name.
  Exec(c, "CREATE TABLE FOX.S.\"X Y\" (C CHAR(4))");
  // The file carries the lower-case form of the name, blank included.
  EXPECT_TRUE(std::filesystem::exists(TablePath("x y")));
}

TEST_F(FoxSqlDataTest, DamagedHeaderGivesWrongFormatAndTheConnectionGoesOn) {
  // Three kinds of damage: a version byte that is not accepted, a record length one more than the
  // fields need, and a memo field in a version 0x03 table that has no memo file. The sound table
  // is read after each to show that the connection still works.
  MakeTable("good", 0x03, {{"C", 'C', 4, 0}}, {{"ok"}});
  MakeTable("badv", 0x30, {{"C", 'C', 4, 0}}, {{"no"}});
  MakeTable("badlen", 0x03, {{"C", 'C', 4, 0}}, {{"no"}}, /*recordLengthDelta=*/1);
  MakeTable("nomemo", 0x03, {{"C", 'C', 4, 0}, {"M", 'M', 10, 0}});
  struct Case {
    const char* table;
    const char* text;
  } cases[] = {
      {"BADV", "Wrong format of BADV.dbf file"},
      {"BADLEN", "Wrong format of BADLEN.dbf file"},
      {"NOMEMO", "Wrong format of NOMEMO.dbf file"},
  };
  Client c;
  Connect(c);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.table);
    Rows rows;
    // The engine reports the table as inaccessible; the driver's condition
    // and text stand in the area beside it.
    EXPECT_NE(QueryTyped(c, std::string("SELECT * FROM FOX.S.") + k.table, &rows, nullptr), 0u);
    EXPECT_TRUE(proxytest::AreaHolds(c.mArea, kDriverFailure)) << proxytest::AreaTexts(c.mArea);
    EXPECT_NE(proxytest::AreaTexts(c.mArea).find(k.text), std::string::npos) << proxytest::AreaTexts(c.mArea);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(Select(c, "SELECT C FROM FOX.S.GOOD", "C"), (Rows{{"ok"}}));
  }
  EXPECT_EQ(FoxDrivers().size(), 1u);
}

// The header's lengths and record count against the file: records the
// file cannot hold are damage on open; bytes beyond the counted records
// (end marks, a record written before its count) are read by the count,
// and an insert follows the last counted record, where dbfread finds it.
TEST_F(FoxSqlDataTest, RecordCountAndLengthsThatDisagreeWithTheFileSizeAreDamageOrReadByTheCount) {
  // One field of 6 characters gives a header of 32 + 32 + 1 = 65 bytes and records of 1 + 6 = 7.
  // With 40 records and the end mark the intact file has 65 + 280 + 1 = 346 bytes, and each case
  // below upsets one part of this sum.
  const std::vector<FieldSpec> fields = {{"C", 'C', 6, 0}};
  constexpr uint32_t kRecords = 40;
  const uint32_t header = foxtest::HeaderLength(fields);
  const uint32_t length = foxtest::RecordLength(fields);
  std::vector<std::string> raw;
  for (uint32_t r = 0; r < kRecords; ++r) raw.push_back(foxtest::DbfRecord(fields, {"R" + std::to_string(r)}));
  const std::string image = foxtest::DbfImage({.year = 90, .month = 1, .day = 1}, fields, raw);
  // The record count is the 32-bit number at byte 4 of the header. The inner lambda captures `n`
  // by value because it runs long after this call has returned.
  auto count = [](uint32_t n) { return [n](std::string& b) { foxtest::Put32(b, 4, n); }; };
  auto cut = [](size_t size) { return [size](std::string& b) { b.resize(size); }; };
  // A negative value, because 0 is a valid number of rows: it is what a count of 0 over 40 records
  // must give.
  constexpr int kDamaged = -1;
  struct Case {
    const char* what;
    // Changes a copy of the image. Raising the count to 41 asks for 65 + 287 = 352 bytes, more
    // than the 346 there are, and is damage. A record length of 6 would fit into the file but
    // contradicts the field's 6 bytes plus the deletion byte. Bytes too many behind the counted
    // records are accepted.
    std::function<void(std::string&)> spoil;
    int rows;  // kDamaged: the open fails
  } cases[] = {
      {"cut after 34 of 40 records", cut(header + 34 * length), kDamaged},
      {"cut inside record 35", cut(header + 34 * length + 3), kDamaged},
      {"cut inside the descriptors", cut(40), kDamaged},
      {"count raised by 1", count(kRecords + 1), kDamaged},
      {"count raised by 2", count(kRecords + 2), kDamaged},
      {"count of 2^32 - 1", count(0xFFFFFFFFu), kDamaged},
      {"header length beyond the file", [&](std::string& b) { foxtest::Put16(b, 8, uint32_t(b.size()) + 1); },
       kDamaged},
      {"header length raised by a record", [&](std::string& b) { foxtest::Put16(b, 8, header + length); },
       kDamaged},
      {"header length without the descriptor", [&](std::string& b) { foxtest::Put16(b, 8, header - 32); },
       kDamaged},
      {"record length raised", [&](std::string& b) { foxtest::Put16(b, 10, length + 1); }, kDamaged},
      {"record length lowered", [&](std::string& b) { foxtest::Put16(b, 10, length - 1); }, kDamaged},
      {"field length raised", [](std::string& b) { b[32 + 16] = char(7); }, kDamaged},
      {"field length lowered", [](std::string& b) { b[32 + 16] = char(5); }, kDamaged},
      {"unknown field type", [](std::string& b) { b[32 + 11] = 'X'; }, kDamaged},
      {"end mark missing", cut(header + kRecords * length), int(kRecords)},
      {"two end marks", [](std::string& b) { b += char(0x1A); }, int(kRecords)},
      {"half a record after the end mark", [](std::string& b) { b += " R40"; }, int(kRecords)},
      {"a record beyond the count", count(kRecords - 1), int(kRecords - 1)},
      {"count 0 over 40 records", count(0), 0},
  };
  Client c;
  Connect(c);
  int k = 0;
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    // Each case has a table name of its own, so no case reads a file that an earlier one has
    // written.
    const std::string name = "T" + std::to_string(k++);
    std::string bytes = image;
    t.spoil(bytes);
    WriteBytes(TablePath(name), bytes);
    const std::string table = "FOX.S." + name;
    Rows rows;
    if (t.rows == kDamaged) {
      EXPECT_NE(QueryTyped(c, "SELECT C FROM " + table, &rows, nullptr), 0u);
      EXPECT_TRUE(rows.empty());
      const std::string texts = proxytest::AreaTexts(c.mArea);
      EXPECT_NE(texts.find("Wrong format of " + name + ".dbf file"), std::string::npos) << texts;
      // An insert must be refused like the select, and before it has written anything, which the
      // comparison of the bytes shows.
      EXPECT_NE(c.Execute("INSERT INTO " + table + " VALUES ('NEW')"), 0u);
      EXPECT_EQ(ReadBytes(TablePath(name)), bytes) << "the insert changed the file";
      continue;
    }
    Rows want;
    for (int r = 0; r < t.rows; ++r) want.push_back({"R" + std::to_string(r)});
    EXPECT_EQ(Select(c, "SELECT C FROM " + table, "C"), want);
    // Counting is checked apart from reading the rows, before and after the insert, so that both
    // must follow the header's count.
    EXPECT_EQ(Select(c, "SELECT COUNT(*) FROM " + table, "N"), (Rows{{std::to_string(t.rows)}}));

    Exec(c, "INSERT INTO " + table + " VALUES ('NEW')");
    want.push_back({"NEW"});
    EXPECT_EQ(Select(c, "SELECT C FROM " + table, "C"), want);
    EXPECT_EQ(Select(c, "SELECT COUNT(*) FROM " + table, "N"), (Rows{{std::to_string(t.rows + 1)}}));
    // dbfread reads up to the end mark, which now follows the last record.
    EXPECT_EQ(ReadWithPython(TablePath(name)).live, want);
    // The new record follows the last counted one: no byte before it moved.
    const std::string after = ReadBytes(TablePath(name));
    // Where the first uncounted record would start. With a count of 39 this is 65 + 273 = 338, the
    // place of the uncounted R39, which the new record overwrites; with a count of 0 it is byte
    // 65.
    const size_t at = header + size_t(t.rows) * length;
    EXPECT_EQ(Le32(after, 4), uint32_t(t.rows + 1));
    ASSERT_GE(after.size(), at + length);
    // The first 8 bytes are left out because an insert changes the date in bytes 1 to 3 and the
    // count in bytes 4 to 7. From byte 8 to the new record nothing may differ.
    EXPECT_EQ(after.substr(8, at - 8), bytes.substr(8, at - 8));
    EXPECT_EQ(after.substr(at, length), foxtest::DbfRecord(fields, {"NEW"}));
  }
  EXPECT_EQ(FoxDrivers().size(), 1u);
}

// Records beyond the count are no records for PACK and CREATE INDEX either:
// a unique tag takes the key of such a record only when it is counted.
TEST_F(FoxSqlDataTest, RecordsBeyondTheCountAreNeitherPackedNorIndexed) {
  const std::vector<FieldSpec> fields = {{"C", 'C', 6, 0}};
  std::vector<std::string> raw;
  for (const char* text : {"A", "B", "GHOST"}) raw.push_back(foxtest::DbfRecord(fields, {text}));
  std::string bytes = foxtest::DbfImage({.year = 90, .month = 1, .day = 1}, fields, raw);
  // Lowers the count to 2 and leaves the third record's bytes in place, so the file holds GHOST
  // without counting it.
  foxtest::Put32(bytes, 4, 2);
  WriteBytes(TablePath("ix"), bytes);
  WriteBytes(TablePath("pk"), bytes);
  Client c;
  Connect(c);
  Exec(c, "CREATE UNIQUE INDEX U ON FOX.S.IX (C)");
  // Would fail as a duplicate if CREATE INDEX had taken the key of the uncounted record into the
  // unique tag.
  Exec(c, "INSERT INTO FOX.S.IX VALUES ('GHOST')");
  EXPECT_EQ(Select(c, "SELECT C FROM FOX.S.IX WHERE C = 'GHOST'", "C"), (Rows{{"GHOST"}}));
  // Three rows and not four: the insert made GHOST a counted record once.
  EXPECT_EQ(Select(c, "SELECT C FROM FOX.S.IX", "C"), (Rows{{"A"}, {"B"}, {"GHOST"}}));

  const CTavUcStr pack = proxytest::Wide("PACK FOX.S.PK");
  // PACK goes to the driver as a native statement through ExecuteNative, not as SQL through
  // Execute.
  EXPECT_EQ(proxytest::Raised([&] { c.mProxy.ExecuteNative(&c.mArea, c.mConnection, &pack); }), 0u)
      << proxytest::AreaTexts(c.mArea);
  const std::string packed = ReadBytes(TablePath("pk"));
  const uint32_t header = foxtest::HeaderLength(fields);
  EXPECT_EQ(Le32(packed, 4), 2u);
  // 65 + 2 * 7 + 1 = 80 bytes, so the uncounted record is gone from the file and not just left out
  // of the count.
  EXPECT_EQ(packed.size(), header + 2 * foxtest::RecordLength(fields) + 1);
  EXPECT_EQ(Select(c, "SELECT C FROM FOX.S.PK", "C"), (Rows{{"A"}, {"B"}}));
}

TEST_F(FoxSqlDataTest, SetCatalogAndSchemaLetAnUnqualifiedNameFindTheTable) {
  MakeTable("good", 0x03, {{"C", 'C', 4, 0}}, {{"ok"}});
  Client c;
  Connect(c);
  // The two settings last for the statements that follow on this connection, so GOOD alone then
  // stands for FOX.S.GOOD.
  Exec(c, "SET CATALOG 'FOX'");
  Exec(c, "SET SCHEMA 'S'");
  EXPECT_EQ(Select(c, "SELECT C FROM GOOD", "C"), (Rows{{"ok"}}));
}

// --- Changes read back by dbfread. --------------------------------------------------

TEST_F(FoxSqlDataTest, InsertedUpdatedAndDeletedRowsReadBackWithDbfread) {
  // Four inserts, two updates and a delete go through the driver. The washer row gets the price
  // 9.99 before it is deleted, so its deleted record must still carry the updated value.
  MakeTable("stock", 0xF5,
            {{"NAME", 'C', 10, 0},
             {"QTY", 'N', 6, 0},
             {"PRICE", 'N', 10, 2},
             {"ADDED", 'D', 8, 0},
             {"OK", 'L', 1, 0},
             {"NOTE", 'M', 10, 0}});
  Client c;
  Connect(c);
  Exec(c, "INSERT INTO FOX.S.STOCK (NAME, QTY, PRICE, ADDED, OK, NOTE) VALUES ('bolt', 10, 1.25, DATE '2024-03-05', 'T', "
          "'first memo')");
  Exec(c, "INSERT INTO FOX.S.STOCK (NAME, QTY, PRICE, ADDED, OK, NOTE) VALUES ('nut', 20, -3.5, DATE '1999-12-31', 'F', "
          "'second memo\nwith two lines')");
  Exec(c, "INSERT INTO FOX.S.STOCK (NAME, QTY) VALUES ('screw', 30)");
  Exec(c, "INSERT INTO FOX.S.STOCK (NAME, QTY, NOTE) VALUES ('washer', 40, 'gone soon')");
  Exec(c, "UPDATE FOX.S.STOCK SET QTY = 25, NOTE = 'changed memo', OK = 'Y' WHERE NAME = 'nut'");
  Exec(c, "UPDATE FOX.S.STOCK SET PRICE = 9.99 WHERE QTY >= 30");
  Exec(c, "DELETE FROM FOX.S.STOCK WHERE NAME = 'washer'");

  const PyTable py = ReadWithPython(TablePath("stock"));
  // A deleted record is only marked, so the header goes on counting it: 4 records, of which 3
  // live.
  EXPECT_EQ(py.headerCount, 4u);
  EXPECT_EQ(py.liveCount, 3u);
  EXPECT_EQ(py.deletedCount, 1u);
  const Rows live = {
      {"bolt", "10.0", "1.25", "2024-03-05", "T", "first memo"},
      {"nut", "25.0", "-3.5", "1999-12-31", "T", "changed memo"},
      {"screw", "30.0", "9.99", "<null>", "<null>", "<null>"},
  };
  Rows want;
  // Each row is copied, since its two number cells are rewritten. "10.0" becomes "10", the form
  // that both readers' numbers have by then.
  for (auto row : live) {
    for (size_t i : {size_t(1), size_t(2)})
      if (row[i] != proxytest::kNull) row[i] = CanonicalNumber(row[i]);
    want.push_back(row);
  }
  EXPECT_EQ(py.live, want);
  EXPECT_EQ(py.deleted, (Rows{{"washer", "40", "9.99", "<null>", "<null>", "gone soon"}}));
  // The driver reads the same.
  EXPECT_EQ(Select(c, "SELECT NAME, QTY, PRICE, ADDED, OK, NOTE FROM FOX.S.STOCK", "CNNDLM"), want);

  // The raw records: deletion bytes, and 0x1A after the last record.
  const std::string bytes = ReadBytes(TablePath("stock"));
  dbfread::Table table;
  std::string error;
  ASSERT_TRUE(dbfread::Read(TablePath("stock"), &table, &error)) << error;
  ASSERT_EQ(table.recordCount, 4u);
  std::string flags;
  // The first byte of a record is its deletion mark, a blank for a live record and an asterisk for
  // a deleted one.
  for (size_t r = 0; r < 4; ++r) flags += table.records[r][0];
  EXPECT_EQ(flags, "   *");
  // One byte beyond the four records, which is the end mark. A second mark or a leftover piece of
  // a record would make the file longer.
  EXPECT_EQ(bytes.size(), table.headerLength + 4 * table.recordLength + 1);
  EXPECT_EQ(bytes.back(), char(0x1A));

  // The last-update date is today's (year - 1900, month, day).
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year already counts from 1900, as the header byte does, while tm_mon starts at 0 and needs
  // the 1. MakeTable had written 1990-01-01, so bytes that the driver left alone would be noticed.
  EXPECT_EQ(uint8_t(bytes[1]), uint8_t(local.tm_year)) << "year byte";
  EXPECT_EQ(uint8_t(bytes[2]), uint8_t(local.tm_mon + 1));
  EXPECT_EQ(uint8_t(bytes[3]), uint8_t(local.tm_mday));
}

TEST_F(FoxSqlDataTest, InsertIntoAnEmptyTableWritesTheRecordAtTheHeaderEnd) {
  MakeTable("one", 0x03, {{"C", 'C', 3, 0}, {"N", 'N', 4, 1}});
  const std::string before = ReadBytes(TablePath("one"));
  Client c;
  Connect(c);
  Exec(c, "INSERT INTO FOX.S.ONE (C, N) VALUES ('ab', 2.5)");
  const std::string after = ReadBytes(TablePath("one"));
  // Spelled out as 32 + 64 + 1 = 97, independent of the helper that made the file. A record has 1
  // + 3 + 4 = 8 bytes, so the file ends up with 97 + 8 + 1 = 106.
  const uint32_t header = 32 + 2 * 32 + 1;
  ASSERT_EQ(after.size(), header + 8 + 1);
  EXPECT_EQ(Le32(after, 4), 1u);
  // A blank for a live record, "ab" padded on the right to 3, and 2.5 set to the right in 4
  // places.
  EXPECT_EQ(after.substr(header, 8), " ab  2.5");
  EXPECT_EQ(after.back(), char(0x1A));
  EXPECT_EQ(after[0], before[0]);
  // Byte 0 is checked on its own above; bytes 1 to 7 hold the date and the record count, which the
  // insert has to change.
  EXPECT_EQ(after.substr(8, header - 8), before.substr(8, header - 8)) << "lengths and fields unchanged";
}

// --- Tables with tags. ---------------------------------------------------------------

struct TagSpec {
  // Describes one tag for both sides of a test: MakeTags creates it from these values, and Walk
  // and ExpectedEntries use them to read and to recompute its keys.
  const char* name;
  const char* expression;
  // In bytes. Character keys are padded to this length; the numeric tags here use 8.
  int32_t keyLength;
  // Chooses the form of the key, a sortable form of the number or the padded text, and with it the
  // fill byte given to the checker, 0 or a blank.
  bool numeric;
  int32_t unique;
};

// Adds index files to the tables. The tags are created in this process, with the driver's own
// index classes, and not by SQL, which needs a diagnostics area of the test's own in the thread
// slot. A test makes an empty table, then its tags, and then connects and changes rows. After each
// change the entries found by Walk must equal those that ExpectedEntries computes from the table
// file.
class FoxSqlTagTest : public FoxSqlDataTest {
 protected:
  void SetUp() override {
    FoxSqlDataTest::SetUp();
    mLocalArea.Create(20);
    // Remembered before the slot is overwritten. TearDown puts it back, since mLocalArea ends with
    // the fixture object and the slot must not go on pointing to it.
    mPrevious = TavGetThreadSlot(1);
    TavSetThreadSlot(1, &mLocalArea);
    mCharSet = TavFindCharSet("cp1252");
    ASSERT_NE(mCharSet, nullptr);
  }
  void TearDown() override {
    TavSetThreadSlot(1, mPrevious);
    FoxSqlDataTest::TearDown();
  }

  // An empty key list of the shape CreateTag reads.
  static std::unique_ptr<CTavRowList> EmptyKeys(int32_t keyLength) {
    auto list = std::make_unique<CTavRowList>();
    // The bit type is measured in bits, so a key of 8 bytes gives 64.
    CTavBit keyType(uint32_t(keyLength) * 8);
    keyType.SetVarying();
    CTavInteger numberType;
    // Two columns, the key and an integer.
    CTavColDscList columns(2);
    columns.At(0).SetType(&keyType);
    columns.At(1).SetType(&numberType);
    EXPECT_EQ(list->SetColumns(CTavUcStr("KEYS"), columns), 1);
    // Nothing is added between the two calls, which leaves a finished list without rows.
    EXPECT_EQ(list->BeginInsert(), 1);
    EXPECT_EQ(list->EndInsert(), 1);
    return list;
  }

  // Gives the empty table `name` the tags of `tags` in its structural file
  // and sets header byte 28, as CREATE INDEX would.
  void MakeTags(const std::string& name, const std::vector<TagSpec>& tags) {
    dbfread::Table table;
    std::string error;
    ASSERT_TRUE(dbfread::Read(TablePath(name), &table, &error)) << error;
    // CreateTag is given empty key lists below, so the tags would lack the entries of any record
    // that was already there.
    ASSERT_EQ(table.recordCount, 0u);
    CTavFoxColumnList columns;
    std::string refused;
    ASSERT_TRUE(foxfixture::DefineColumns(table, mCharSet, &columns, &refused)) << refused;
    {
      // The inner block ends the index set's life before the table header is rewritten and before
      // the driver opens the same files.
      CTavCdxIndexSet set;
      CTavUcStr cdx(TablePath(name, ".cdx").c_str());
      // The list of paths ends with a null pointer.
      const CTavUcStr* paths[] = {&cdx, nullptr};
      ASSERT_EQ(proxytest::Raised([&] { set.OpenAll(paths, &columns, 0, mCharSet, CTavUcStr("")); }), 0u)
          << proxytest::AreaTexts(mLocalArea);
      for (const TagSpec& t : tags) {
        auto rows = EmptyKeys(t.keyLength);
        int answer = 0;
        ASSERT_EQ(proxytest::Raised([&] {
                    answer = set.CreateTag(CTavUcStr(t.name), &columns, CTavUcStr(t.expression), t.unique, 0, 0,
                                           *rows);
                  }),
                  0u)
            << t.name << ": " << proxytest::AreaTexts(mLocalArea);
        // Checked beside the raised code, as CreateTag also reports through its return value,
        // where 1 is success.
        ASSERT_EQ(answer, 1) << t.name;
      }
    }
    std::string bytes = ReadBytes(TablePath(name));
    // In a FoxPro header, bit 0 of byte 28 says that the table has a structural index file. The
    // rows inserted later are to enter the tags, so the table has to announce them.
    bytes[28] = 1;
    WriteBytes(TablePath(name), bytes);
  }

  // The walk of tag `name` after the structure checker passed on the file.
  std::vector<cdxcheck::Entry> Walk(const std::string& table, const TagSpec& tag) {
    const std::string path = TablePath(table, ".cdx");
    std::string why;
    EXPECT_TRUE(cdxcheck::CheckFile(path, &why)) << why;
    const std::string file = ReadBytes(path);
    const uint32_t header = cdxcheck::FindTag(file, tag.name);
    EXPECT_NE(header, cdxcheck::kNone) << tag.name;
    std::vector<cdxcheck::Entry> entries;
    // Stops here because there is no tag header to walk. The failure is already recorded, and the
    // empty list makes the caller's comparison fail as well.
    if (header == cdxcheck::kNone) return entries;
    // The fill byte is what short keys are extended with, 0 for numbers and a blank for texts. The
    // check fills `entries` in the order of the leaves.
    EXPECT_TRUE(cdxcheck::CheckTag(file, header, tag.numeric ? 0 : ' ', &entries, nullptr, &why))
        << tag.name << ": " << why;
    return entries;
  }

  // The (key, record number) pairs the table's current records give for
  // `tag`, in key order then record order; keys are computed here from the
  // raw field bytes (`field` the key column; UPPER applied for ASCII).
  std::vector<cdxcheck::Entry> ExpectedEntries(const std::string& table, const TagSpec& tag, const char* field,
                                               bool upper) {
    dbfread::Table t;
    std::string error;
    EXPECT_TRUE(dbfread::Read(TablePath(table), &t, &error)) << error;
    std::vector<cdxcheck::Entry> out;
    const int f = t.Find(field);
    EXPECT_GE(f, 0) << field;
    if (f < 0) return out;
    // Goes through the records without looking at the deletion byte. The tests that use tags
    // insert and update but delete nothing.
    for (size_t r = 0; r < t.records.size(); ++r) {
      std::string raw = t.Raw(r, size_t(f));
      std::string key;
      if (tag.numeric) {
        key = foxfixture::SortableNumber(TavParseDouble(raw.data(), int32_t(raw.size()), nullptr));
      } else {
        if (upper)
          for (char& ch : raw)
            if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
        key = raw;
        // Pads a shorter field with blanks, or cuts a longer one, to the key length of the tag.
        key.resize(size_t(tag.keyLength), ' ');
      }
      // Record numbers in the index start at 1, the loop index at 0.
      out.push_back({key, uint32_t(r + 1)});
    }
    std::sort(out.begin(), out.end(), [](const cdxcheck::Entry& a, const cdxcheck::Entry& b) {
      // std::string compares bytes as unsigned values. Equal keys follow in the order of their
      // record numbers, and that order is part of what the tests compare.
      return a.key != b.key ? a.key < b.key : a.recno < b.recno;
    });
    return out;
  }

  // Pairs can be compared with == as whole lists, and gtest can print them when they differ.
  static std::vector<std::pair<std::string, uint32_t>> Pairs(const std::vector<cdxcheck::Entry>& entries) {
    std::vector<std::pair<std::string, uint32_t>> out;
    for (const auto& e : entries) out.emplace_back(e.key, e.recno);
    return out;
  }

  // For the index calls made in this process. The requests of a Client report in the client's own
  // area, so failures of the two sides are printed from different places.
  CTavDDA mLocalArea;
  void* mPrevious = nullptr;
  CTavCharSet* mCharSet = nullptr;
};

TEST_F(FoxSqlTagTest, DuplicateKeyInsertFailsAndChangesNothing) {
  MakeTable("uniq", 0x03, {{"CODE", 'C', 8, 0}, {"QTY", 'N', 6, 0}});
  // Only CODE is unique. The duplicate insert below repeats its key but brings a new quantity,
  // which the second tag by itself would accept.
  const TagSpec code{"CODE", "CODE", 8, false, 1};
  const TagSpec qty{"QTY", "QTY", 8, true, 0};
  MakeTags("uniq", {code, qty});
  Client c;
  Connect(c);
  Exec(c, "INSERT INTO FOX.S.UNIQ (CODE, QTY) VALUES ('A1', 5)");
  Exec(c, "INSERT INTO FOX.S.UNIQ (CODE, QTY) VALUES ('B2', 7)");
  Exec(c, "INSERT INTO FOX.S.UNIQ (CODE, QTY) VALUES ('C3', 3)");
  const std::string dbfBefore = ReadBytes(TablePath("uniq"));
  const auto codeBefore = Pairs(Walk("uniq", code));
  const auto qtyBefore = Pairs(Walk("uniq", qty));
  ASSERT_EQ(codeBefore.size(), 3u);
  // Shows that the tag was right before the refused insert; otherwise an unchanged tag would prove
  // little.
  ASSERT_EQ(Pairs(ExpectedEntries("uniq", code, "CODE", false)), codeBefore);

  // The QTY tag comes after CODE in the set; a duplicate on CODE must not
  // leave an entry in either.
  EXPECT_EQ(c.Execute("INSERT INTO FOX.S.UNIQ (CODE, QTY) VALUES ('B2', 99)"), kUniqueViolation)
      << proxytest::AreaTexts(c.mArea);
  EXPECT_EQ(ReadBytes(TablePath("uniq")), dbfBefore) << "record, count and end mark unchanged";
  EXPECT_EQ(Pairs(Walk("uniq", code)), codeBefore);
  // An entry for 99 here would point to a record number 4 that the table does not have.
  EXPECT_EQ(Pairs(Walk("uniq", qty)), qtyBefore);
  const PyTable py = ReadWithPython(TablePath("uniq"));
  EXPECT_EQ(py.headerCount, 3u);
  EXPECT_EQ(py.liveCount, 3u);

  // The connection and the table go on: a new key is taken.
  Exec(c, "INSERT INTO FOX.S.UNIQ (CODE, QTY) VALUES ('D4', 99)");
  EXPECT_EQ(Pairs(Walk("uniq", code)), Pairs(ExpectedEntries("uniq", code, "CODE", false)));
  // The accepted row uses the same quantity 99 as the refused one, so an entry left behind by the
  // refusal would show as one too many.
  EXPECT_EQ(Pairs(Walk("uniq", qty)), Pairs(ExpectedEntries("uniq", qty, "QTY", false)));
  EXPECT_EQ(Select(c, "SELECT CODE, QTY FROM FOX.S.UNIQ WHERE CODE = 'B2'", "CN"), (Rows{{"B2", "7"}}));
  EXPECT_EQ(ReadWithPython(TablePath("uniq")).headerCount, 4u);
}

TEST_F(FoxSqlTagTest, UpdatesOfIndexedColumnsKeepEveryTagConsistent) {
  MakeTable("items", 0x03, {{"CODE", 'C', 8, 0}, {"NAME", 'C', 10, 0}, {"QTY", 'N', 6, 0}});
  const TagSpec tags[] = {
      {"CODE", "CODE", 8, false, 0},
      {"UNAME", "UPPER(NAME)", 10, false, 0},
      {"QTY", "QTY", 8, true, 0},
  };
  // Both arrays run parallel to `tags`: the column whose raw bytes give the key, and whether they
  // are put in upper case first as the expression UPPER(NAME) does.
  const char* fields[] = {"CODE", "NAME", "QTY"};
  const bool upper[] = {false, true, false};
  MakeTags("items", std::vector<TagSpec>(std::begin(tags), std::end(tags)));
  Client c;
  Connect(c);
  // Upper and lower case are mixed, so that the order by UPPER(NAME) differs from the order of the
  // stored bytes.
  const char* names[] = {"pear", "Apple", "fig", "kiwi", "date", "lime", "plum", "Grape"};
  // The formula gives the quantities -4, 0, 4, -3, 1, 5, -2 and 2: distinct, in no order and of
  // both signs, which tests the sortable form of negative numbers. The third update then sets the
  // five values from 0 to 5 to -7, which leaves five equal keys told apart by record number.
  for (int i = 0; i < 8; ++i)
    Exec(c, "INSERT INTO FOX.S.ITEMS (CODE, NAME, QTY) VALUES ('K" + std::to_string(i) + "', '" + names[i] + "', " +
                std::to_string((i * 37) % 11 - 4) + ")");
  // 0x201: a searched change that finds no row (no data).
  const struct {
    const char* sql;
    // The code that Execute must return, so a search without a hit is told from an update that
    // changed rows.
    TavConditionCode code;
  } updates[] = {
      {"UPDATE FOX.S.ITEMS SET QTY = QTY + 100 WHERE CODE = 'K3'", 0},
      {"UPDATE FOX.S.ITEMS SET NAME = 'zucchini', CODE = 'A0' WHERE CODE = 'K5'", 0},
      {"UPDATE FOX.S.ITEMS SET QTY = -7 WHERE QTY BETWEEN 0 AND 5", 0},
      {"UPDATE FOX.S.ITEMS SET CODE = 'K9' WHERE NAME = 'fig'", 0},
      {"UPDATE FOX.S.ITEMS SET NAME = 'apple' WHERE CODE = 'K1'", 0},
      {"UPDATE FOX.S.ITEMS SET QTY = 1 WHERE CODE = 'NOSUCH'", 0x201},
      {"UPDATE FOX.S.ITEMS SET CODE = 'Z' || CODE, QTY = QTY * 2", 0},
  };
  for (const auto& u : updates) {
    SCOPED_TRACE(u.sql);
    EXPECT_EQ(c.Execute(u.sql), u.code) << proxytest::AreaTexts(c.mArea);
    // All three tags are checked after each statement, also those whose column it does not name,
    // and after the update that finds no row. Changing 'Apple' to 'apple' alters the record while
    // the UPPER key stays the same.
    for (size_t t = 0; t < 3; ++t) {
      SCOPED_TRACE(tags[t].name);
      EXPECT_EQ(Pairs(Walk("items", tags[t])), Pairs(ExpectedEntries("items", tags[t], fields[t], upper[t])));
    }
  }
  // Seeks through the changed tags find the new values only.
  EXPECT_EQ(Select(c, "SELECT CODE, NAME FROM FOX.S.ITEMS WHERE CODE = 'ZA0'", "CC"), (Rows{{"ZA0", "zucchini"}}));
  // K5 became A0 in the second update and then ZA0 in the last, so ZK5 would exist only if an old
  // entry had been carried along.
  EXPECT_TRUE(Select(c, "SELECT CODE FROM FOX.S.ITEMS WHERE CODE = 'ZK5'", "C").empty());
  EXPECT_EQ(Select(c, "SELECT CODE FROM FOX.S.ITEMS WHERE CODE = 'ZK9'", "C"), (Rows{{"ZK9"}}));
}

// The tests that read through an outside reader ask for it once and name
// it when it is missing, instead of reading a failed reader's output.
TEST(FoxOutsideReader, AMissingReaderIsNamed) {
  // An empty answer means that the module is present; otherwise the text is the failure message
  // that ReadWithPython reports.
  EXPECT_EQ(MissingPythonModule("dbfread"), "");
  const std::string missing = MissingPythonModule("tav_no_such_reader");
  EXPECT_NE(missing.find("tav_no_such_reader"), std::string::npos) << missing;
  EXPECT_EQ(MissingPythonModule("tav_no_such_reader"), missing) << "asked once";
}

}  // namespace
