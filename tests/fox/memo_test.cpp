// Tests of memo columns through the client interface and the real tavfxp
// process: memos up to the driver's memo limit read and write whole, what
// dbfread reads of them, longer memos from elsewhere reach the client cut
// with the truncation warning, and expressions and row lists over long
// values keep every character or report the cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tav/client/varbind.h"
#include "tav/values/char.h"
#include "tav/values/integer.h"
#include "tests/fox/cdxcheck.h"
#include "tests/fox/dbfimage.h"
#include "tests/fox/foxclient.h"

namespace {

using foxclient::Client;
namespace fs = std::filesystem;

constexpr TavConditionCode kTruncated = 0x0104;       // 01004, the driver's cut
constexpr TavConditionCode kStringTruncated = 0x2201;  // 22001, a value's cut
constexpr int kMemoLimit = 4000;

// cp1252 bytes and the characters they stand for, for the letters the
// memos are made of: ASCII, Latin-1 letters, the euro sign, a quote and a
// line break.
struct Letter {
  char byte;
  char16_t unit;
};
constexpr Letter kLetters[] = {{'a', u'a'}, {'Z', u'Z'},      {'7', u'7'},          {' ', u' '},
                               {'\'', u'\''}, {'\n', u'\n'},  {char(0xE9), u'\xE9'}, {char(0xFC), u'\xFC'},
                               {char(0x80), u'\x20AC'}, {char(0xDF), u'\xDF'}, {'%', u'%'}, {'_', u'_'}};

// A memo of n characters: bytes in cp1252 and the text they read as. The
// seed varies the sequence; the text ends with "end" (no trailing blank,
// which a character value would drop).
struct Memo {
  std::string bytes;
  std::u16string text;
};
Memo MakeMemo(size_t n, size_t seed) {
  Memo m;
  for (size_t i = 0; i < n; ++i) {
    const Letter& l = i + 3 >= n ? kLetters[0] : kLetters[(i * 7 + seed * 5 + i / 13) % std::size(kLetters)];
    m.bytes += l.byte;
    m.text += l.unit;
  }
  if (n >= 3) {
    m.bytes.replace(n - 3, 3, "end");
    m.text.replace(n - 3, 3, u"end");
  }
  return m;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::u16string Units(const CTavUcStr& s) { return std::u16string(s.Text(), size_t(s.Length())); }

// A character value holding `text`, declared as long as it is.
std::unique_ptr<CTavChar> CharValue(const std::u16string& text) {
  auto v = std::make_unique<CTavChar>(uint32_t(text.empty() ? 1 : text.size()));
  v->SetVarying();
  v->SetString(CTavUcStr(text.c_str()));
  return v;
}

// The rows of a query as UTF-16 texts (NULL as "<null>"), and every
// condition code the cursor held after its open and each fetch.
struct Fetched {
  bool ok = false;
  std::vector<std::vector<std::u16string>> rows;
  std::vector<int32_t> codes;
  std::string failure;
  bool Saw(TavConditionCode code) const {
    return std::find(codes.begin(), codes.end(), int32_t(code)) != codes.end();
  }
};

void PutBe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (24 - 8 * i)) & 0xFF);
}

// Appends memo `m` to the image `fpt` of 64-byte blocks as another program
// writes it (any length) and moves the header's next free block past it:
// the memo's first block.
uint32_t AppendMemo(std::string& fpt, const Memo& m) {
  const uint32_t block = uint32_t(fpt.size() / 64);
  std::string head(8, '\0');
  PutBe32(head, 0, 1);
  PutBe32(head, 4, uint32_t(m.bytes.size()));
  fpt += head + m.bytes;
  fpt.resize((fpt.size() + 63) / 64 * 64, '\0');
  PutBe32(fpt, 0, uint32_t(fpt.size() / 64));
  return block;
}

void Collect(CTavClientObj& object, std::vector<int32_t>* codes) {
  for (int32_t i = 0; i < object.ConditionCount(); ++i) codes->push_back(object.ConditionCode(i));
}

class FoxMemoTest : public foxclient::FoxClientTest {
 protected:
  // MEMO (K N(4), M memo) with an empty memo file, code page cp1252.
  void MakeMemoTable(const std::vector<std::string>& records = {}, const std::string& fpt = foxtest::EmptyFpt()) {
    std::string dbf = foxtest::DbfImage({.version = 0xF5, .year = 120, .month = 1, .day = 1}, kFields, records);
    dbf[29] = char(3);  // cp1252
    chantest::WriteFile(mSchemaDir + "/memo.dbf", dbf);
    chantest::WriteFile(mSchemaDir + "/memo.fpt", fpt);
  }

  // WIDE (K N(4), M1 ... Mn memos) with an empty memo file, code page
  // cp1252: the memo columns' names.
  std::vector<std::string> MakeWideTable(size_t n) {
    std::vector<foxtest::FieldSpec> fields = {{"K", 'N', 4, 0}};
    std::vector<std::string> names;
    for (size_t i = 1; i <= n; ++i) names.push_back("M" + std::to_string(i));
    for (const std::string& name : names) fields.push_back({name.c_str(), 'M', 10, 0});
    std::string dbf = foxtest::DbfImage({.version = 0xF5, .year = 120, .month = 1, .day = 1}, fields, {});
    dbf[29] = char(3);
    chantest::WriteFile(mSchemaDir + "/wide.dbf", dbf);
    chantest::WriteFile(mSchemaDir + "/wide.fpt", foxtest::EmptyFpt());
    return names;
  }

  // Runs a prepared statement with the given values bound to its
  // parameters; conditions of the statement into *codes.
  int Run(Client& c, const std::string& sql, const std::vector<CTavValue*>& values,
          std::vector<int32_t>* codes = nullptr) {
    CTavSqlStmt statement;
    if (statement.Prepare(&c.Session(), proxytest::Wide(sql)) != 1) {
      ADD_FAILURE() << sql << "\n" << foxclient::Conditions(statement);
      return 0;
    }
    for (size_t i = 0; i < values.size(); ++i)
      EXPECT_EQ(statement.BindParamValue(int32_t(i), values[i]), 1) << foxclient::Conditions(statement);
    const int result = statement.Execute();
    if (codes) Collect(statement, codes);
    EXPECT_EQ(result, 1) << sql << "\n" << foxclient::Conditions(statement);
    return result;
  }
  int Insert(Client& c, int32_t key, const std::u16string& text, std::vector<int32_t>* codes = nullptr) {
    CTavInteger k;
    k.SetValue(key);
    auto m = CharValue(text);
    return Run(c, "INSERT INTO FOX.S.MEMO (K, M) VALUES (?, ?)", {&k, m.get()}, codes);
  }

  Fetched Query(Client& c, const std::string& sql, const std::vector<CTavValue*>& values = {}) {
    Fetched out;
    CTavSqlStmt statement;
    if (statement.Prepare(&c.Session(), proxytest::Wide(sql)) != 1) {
      out.failure = foxclient::Conditions(statement);
      return out;
    }
    CTavClientCursor cursor;
    const CTavIdent name(("M" + std::to_string(++mCursors)).c_str());
    if (cursor.Declare(&statement, name, 0, 0) != 1) {
      out.failure = foxclient::Conditions(cursor);
      return out;
    }
    for (size_t i = 0; i < values.size(); ++i) cursor.BindParamValue(int32_t(i), values[i]);
    if (cursor.Open() != 1) {
      out.failure = foxclient::Conditions(cursor);
      return out;
    }
    Collect(cursor, &out.codes);
    for (;;) {
      if (cursor.FetchNext() != 1) {
        const int32_t code = cursor.ConditionCount() > 0 ? cursor.ConditionCode(0) : 0;
        if (code != kTavCursorEndOfSet && code != kTavCursorNoData) {
          out.failure = foxclient::Conditions(cursor);
          return out;
        }
        break;
      }
      Collect(cursor, &out.codes);
      CTavDDA* area = cursor.Area();
      std::vector<std::u16string> row;
      for (int32_t i = 0; i < TavGetColumnCount(*area); ++i) {
        CTavValue* v = TavGetTarget(*area, i)->Bound();
        CTavUcStr s;
        if (!v || v->IsNull())
          row.push_back(u"<null>");
        else if (v->GetString(&s))
          row.push_back(Units(s));
        else
          row.push_back(u"<no text>");
      }
      out.rows.push_back(std::move(row));
    }
    cursor.Close();
    out.ok = true;
    return out;
  }

  // The memos of MEMO as dbfread reads them (cp1252), by K: hex of their
  // bytes.
  std::vector<std::pair<long, std::string>> ReadWithDbfread() {
    const std::string script = "import dbfread\n"
                               "t = dbfread.DBF(" + foxsql::PyText(mSchemaDir + "/memo.dbf") +
                               ", encoding='cp1252', char_decode_errors='strict')\n"
                               "for r in t:\n"
                               "    m = r['M']\n"
                               "    print(int(r['K']), '-' if m is None else m.encode('cp1252').hex())\n";
    std::string out;
    EXPECT_EQ(foxsql::RunPython(mDir, script, &out), 0) << out;
    std::vector<std::pair<long, std::string>> rows;
    size_t at = 0;
    while (at < out.size()) {
      const size_t end = out.find('\n', at);
      const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? out.size() : end + 1;
      const size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      rows.emplace_back(std::stol(line.substr(0, space)), line.substr(space + 1));
    }
    return rows;
  }

  static inline const std::vector<foxtest::FieldSpec> kFields = {{"K", 'N', 4, 0}, {"M", 'M', 10, 0}};
  int32_t mCursors = 0;
};

const size_t kLengths[] = {255, 256, 257, 1000, 4000};

TEST_F(FoxMemoTest, MemosUpToTheMemoLimitWriteAndReadWholeThroughInsertAndUpdate) {
  MakeMemoTable();
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  std::vector<int32_t> codes;
  for (size_t i = 0; i < std::size(kLengths); ++i)
    Insert(c, int32_t(kLengths[i]), MakeMemo(kLengths[i], i).text, &codes);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), int32_t(kTruncated)), 0) << "nothing was cut";
  EXPECT_EQ(std::count(codes.begin(), codes.end(), int32_t(kStringTruncated)), 0) << "nothing was cut";

  auto expectWhole = [&](size_t seedShift) {
    const Fetched f = Query(c, "SELECT K, M, CHAR_LENGTH(M) FROM FOX.S.MEMO ORDER BY K");
    ASSERT_TRUE(f.ok) << f.failure;
    EXPECT_FALSE(f.Saw(kTruncated));
    EXPECT_FALSE(f.Saw(kStringTruncated));
    ASSERT_EQ(f.rows.size(), std::size(kLengths));
    for (size_t i = 0; i < std::size(kLengths); ++i) {
      SCOPED_TRACE(kLengths[i]);
      const Memo want = MakeMemo(kLengths[i], i + seedShift);
      EXPECT_EQ(f.rows[i][1].size(), kLengths[i]);
      EXPECT_TRUE(f.rows[i][1] == want.text) << "the memo reads back whole";
      EXPECT_TRUE(f.rows[i][2] == CTavUcStr(std::to_string(kLengths[i]).c_str()).Text());
    }
    // What dbfread reads of the files: the same cp1252 bytes.
    const auto theirs = ReadWithDbfread();
    ASSERT_EQ(theirs.size(), std::size(kLengths));
    for (size_t i = 0; i < std::size(kLengths); ++i) {
      EXPECT_EQ(theirs[i].first, long(kLengths[i]));
      EXPECT_EQ(theirs[i].second, Hex(MakeMemo(kLengths[i], i + seedShift).bytes)) << kLengths[i];
    }
  };
  expectWhole(0);

  // UPDATE with a parameter writes each memo whole again (other letters).
  codes.clear();
  for (size_t i = 0; i < std::size(kLengths); ++i) {
    CTavInteger k;
    k.SetValue(int32_t(kLengths[i]));
    auto m = CharValue(MakeMemo(kLengths[i], i + 100).text);
    Run(c, "UPDATE FOX.S.MEMO SET M = ? WHERE K = ?", {m.get(), &k}, &codes);
  }
  EXPECT_FALSE(std::find(codes.begin(), codes.end(), int32_t(kTruncated)) != codes.end());
  EXPECT_FALSE(std::find(codes.begin(), codes.end(), int32_t(kStringTruncated)) != codes.end());
  expectWhole(100);

  // A fresh connection reads the files as written.
  Client other;
  ASSERT_TRUE(other.Connected());
  const Fetched again = Query(other, "SELECT M FROM FOX.S.MEMO WHERE K = 4000");
  ASSERT_TRUE(again.ok) << again.failure;
  ASSERT_EQ(again.rows.size(), 1u);
  EXPECT_TRUE(again.rows[0][0] == MakeMemo(4000, 104).text);
}

// A memo file written elsewhere may hold longer memos: the client gets the
// first 4000 characters and the truncation warning.
TEST_F(FoxMemoTest, MemoLongerThanTheLimitFromElsewhereReadsItsHeadWithTheWarning) {
  // Blocks of 64 bytes: the header fills 8; memo 1 at block 8 (5000 bytes),
  // memo 2 at the block after it (4000 bytes, exactly the limit).
  std::string fpt = foxtest::EmptyFpt(64);
  const Memo longer = MakeMemo(5000, 1), exact = MakeMemo(4000, 2);
  const uint32_t first = AppendMemo(fpt, longer), second = AppendMemo(fpt, exact);
  MakeMemoTable({foxtest::DbfRecord(kFields, {"1", std::to_string(first)}),
                 foxtest::DbfRecord(kFields, {"2", std::to_string(second)})},
                fpt);
  // The outside reader sees all 5000 bytes: the file is sound.
  const auto theirs = ReadWithDbfread();
  ASSERT_EQ(theirs.size(), 2u);
  EXPECT_EQ(theirs[0].second, Hex(longer.bytes));

  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  const Fetched cut = Query(c, "SELECT M FROM FOX.S.MEMO WHERE K = 1");
  ASSERT_TRUE(cut.ok) << cut.failure;
  ASSERT_EQ(cut.rows.size(), 1u);
  EXPECT_TRUE(cut.rows[0][0] == longer.text.substr(0, kMemoLimit)) << cut.rows[0][0].size();
  EXPECT_TRUE(cut.Saw(kTruncated)) << "the cut is reported";

  const Fetched whole = Query(c, "SELECT M FROM FOX.S.MEMO WHERE K = 2");
  ASSERT_TRUE(whole.ok) << whole.failure;
  ASSERT_EQ(whole.rows.size(), 1u);
  EXPECT_TRUE(whole.rows[0][0] == exact.text);
  EXPECT_FALSE(whole.Saw(kTruncated)) << "a memo of exactly the limit is not cut";
}

// More than the limit written through SQL from a host variable: letters
// beyond the column's 4000 characters fail the INSERT with 22001 and store
// nothing; blanks beyond it go, and the first 4000 characters are stored,
// in the table and as dbfread reads them.
TEST_F(FoxMemoTest, MemoWrittenLongerThanTheLimitFailsUnlessOnlyBlanksGo) {
  MakeMemoTable();
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  // ASCII: host text is in the client's own character set.
  Memo m;
  for (int i = 0; i < 4100; ++i) {
    m.bytes += char('a' + i % 26);
    m.text += char16_t(u'a' + i % 26);
  }
  struct Case {
    int key;
    std::string bytes;
    bool stored;
  } const cases[] = {
      {1, m.bytes, false},
      {2, m.bytes.substr(0, kMemoLimit) + std::string(100, ' '), true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key);
    std::vector<int32_t> codes;
    CTavSqlStmt statement;
    ASSERT_EQ(statement.Prepare(&c.Session(), proxytest::Wide("INSERT INTO FOX.S.MEMO (K, M) VALUES (" +
                                                              std::to_string(k.key) + ", ?)")),
              1)
        << foxclient::Conditions(statement);
    std::string buffer = k.bytes;
    ASSERT_EQ(statement.BindParamVar(0, buffer.data(), nullptr, int32_t(buffer.size()), kTavAppText), 1)
        << foxclient::Conditions(statement);
    EXPECT_EQ(statement.Execute(), k.stored ? 1 : 0) << foxclient::Conditions(statement);
    Collect(statement, &codes);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), int32_t(kTavStringTruncation)), k.stored ? 0 : 1)
        << foxclient::Conditions(statement);
  }
  const Fetched f = Query(c, "SELECT M FROM FOX.S.MEMO");
  ASSERT_TRUE(f.ok) << f.failure;
  ASSERT_EQ(f.rows.size(), 1u) << "the INSERT that failed stored nothing";
  EXPECT_EQ(f.rows[0][0].size(), size_t(kMemoLimit));
  EXPECT_TRUE(f.rows[0][0] == m.text.substr(0, kMemoLimit));
  const auto theirs = ReadWithDbfread();
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(theirs[0].first, 2);
  EXPECT_EQ(theirs[0].second, Hex(m.bytes.substr(0, kMemoLimit)));
}

// Expressions over long memos: concatenation, SUBSTRING, comparisons, LIKE,
// and the row lists of ORDER BY and DISTINCT keep every character; a
// concatenation beyond the limit is cut with 22001.
TEST_F(FoxMemoTest, ExpressionsAndRowListsOverLongMemosKeepEveryCharacter) {
  MakeMemoTable();
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  // Three memos of 3000 characters that differ only at position 2001, and
  // one equal to the first.
  std::u16string base = MakeMemo(3000, 9).text;
  std::u16string a = base, b = base, d = base;
  a[2000] = u'a';
  b[2000] = u'b';
  d[2000] = u'd';
  Insert(c, 1, b);
  Insert(c, 2, a);
  Insert(c, 3, d);
  Insert(c, 4, b);

  const Fetched ordered = Query(c, "SELECT K, M FROM FOX.S.MEMO ORDER BY M, K");
  ASSERT_TRUE(ordered.ok) << ordered.failure;
  std::vector<std::u16string> keys;
  for (const auto& r : ordered.rows) keys.push_back(r[0]);
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"2", u"1", u"4", u"3"})) << "ordered by the 2001st character";

  const Fetched distinct = Query(c, "SELECT DISTINCT M FROM FOX.S.MEMO");
  ASSERT_TRUE(distinct.ok) << distinct.failure;
  std::set<std::u16string> texts;
  for (const auto& r : distinct.rows) texts.insert(r[0]);
  EXPECT_EQ(distinct.rows.size(), 3u);
  EXPECT_EQ(texts, (std::set<std::u16string>{a, b, d})) << "whole values, so only the equal ones fold";

  // The driver takes no condition on a memo column (its rule), so the
  // comparisons are made by the engine, over an expression of the memo.
  auto pb = CharValue(b);
  const Fetched equal =
      Query(c, "SELECT K FROM FOX.S.MEMO WHERE SUBSTRING(M FROM 1 FOR 4000) = ? ORDER BY K", {pb.get()});
  ASSERT_TRUE(equal.ok) << equal.failure;
  EXPECT_EQ(equal.rows, (std::vector<std::vector<std::u16string>>{{u"1"}, {u"4"}}));
  const Fetched greater =
      Query(c, "SELECT K FROM FOX.S.MEMO WHERE SUBSTRING(M FROM 1 FOR 4000) > ? ORDER BY K", {pb.get()});
  ASSERT_TRUE(greater.ok) << greater.failure;
  EXPECT_EQ(greater.rows, (std::vector<std::vector<std::u16string>>{{u"3"}}));

  const Fetched like = Query(c, "SELECT K FROM FOX.S.MEMO WHERE M LIKE '%' || SUBSTRING(M FROM 1995 FOR 6) || 'a%end' "
                                "ORDER BY K");
  ASSERT_TRUE(like.ok) << like.failure;
  EXPECT_EQ(like.rows, (std::vector<std::vector<std::u16string>>{{u"2"}}));

  const Fetched parts = Query(c, "SELECT SUBSTRING(M FROM 1990 FOR 20), M || '+', CHAR_LENGTH(M || M) "
                                 "FROM FOX.S.MEMO WHERE K = 2");
  ASSERT_TRUE(parts.ok) << parts.failure;
  ASSERT_EQ(parts.rows.size(), 1u);
  EXPECT_TRUE(parts.rows[0][0] == a.substr(1989, 20));
  EXPECT_TRUE(parts.rows[0][1] == a + u"+");
  EXPECT_TRUE(parts.rows[0][2] == std::u16string(u"4000")) << "cut at the limit";
  EXPECT_TRUE(parts.Saw(kStringTruncated)) << "and the cut is reported";

  // UPDATE through expressions: 3000 + 200 characters fit and are stored
  // whole; 3000 + 3000 are cut at the limit with 22001.
  std::string literal;  // 200 ASCII characters, quotes doubled
  std::u16string tail;
  for (int i = 0; i < 200; ++i) {
    const char ch = i % 17 == 5 ? '\'' : char('A' + i % 23);
    literal += ch == '\'' ? "''" : std::string(1, ch);
    tail += char16_t(ch);
  }
  ASSERT_EQ(c.Exec("UPDATE FOX.S.MEMO SET M = M || '" + literal + "' WHERE K = 3"), 1) << c.LastConditions();
  EXPECT_FALSE(foxclient::Holds(c.Last(), kStringTruncated)) << c.LastConditions();
  ASSERT_EQ(c.Exec("UPDATE FOX.S.MEMO SET M = M || M WHERE K = 2"), 1) << c.LastConditions();
  EXPECT_TRUE(foxclient::Holds(c.Last(), kStringTruncated)) << c.LastConditions();
  const Fetched grown = Query(c, "SELECT K, M FROM FOX.S.MEMO WHERE K < 4 ORDER BY K");
  ASSERT_TRUE(grown.ok) << grown.failure;
  ASSERT_EQ(grown.rows.size(), 3u);
  EXPECT_TRUE(grown.rows[0][1] == b);
  EXPECT_TRUE(grown.rows[1][1] == (a + a).substr(0, kMemoLimit)) << grown.rows[1][1].size();
  EXPECT_TRUE(grown.rows[2][1] == d + tail) << grown.rows[2][1].size();
}

}  // namespace

namespace {

// A memo's trailing blanks are part of its value: a row list (ORDER BY,
// DISTINCT, UNION) gives it back as a plain SELECT does; in comparisons
// they count as padding, so 'ab' and 'ab  ' are one distinct value.
TEST_F(FoxMemoTest, TrailingBlanksOfAMemoStayThroughOrderByDistinctAndUnion) {
  MakeMemoTable();
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  Insert(c, 1, u"ab  ");
  Insert(c, 2, u"ab");
  Insert(c, 3, u"cd ");
  using Rows = std::vector<std::vector<std::u16string>>;
  struct Case {
    const char* name;
    const char* sql;
    Rows rows;  // in order unless sorted
    bool sorted;
  };
  const Case cases[] = {
      {"plain SELECT", "SELECT M FROM FOX.S.MEMO WHERE K = 1", {{u"ab  "}}, false},
      {"ORDER BY", "SELECT K, M FROM FOX.S.MEMO ORDER BY K DESC", {{u"3", u"cd "}, {u"2", u"ab"}, {u"1", u"ab  "}}, false},
      {"ORDER BY the memo", "SELECT M FROM FOX.S.MEMO WHERE K <> 2 ORDER BY M", {{u"ab  "}, {u"cd "}}, false},
      {"DISTINCT", "SELECT DISTINCT M FROM FOX.S.MEMO WHERE K <> 2", {{u"ab  "}, {u"cd "}}, true},
      {"UNION", "SELECT M FROM FOX.S.MEMO WHERE K = 1 UNION SELECT M FROM FOX.S.MEMO WHERE K = 3",
       {{u"ab  "}, {u"cd "}}, true},
      {"UNION ALL", "SELECT M FROM FOX.S.MEMO WHERE K = 3 UNION ALL SELECT M FROM FOX.S.MEMO WHERE K = 1",
       {{u"cd "}, {u"ab  "}}, true},
  };
  for (const Case& k : cases) {
    Fetched f = Query(c, k.sql);
    ASSERT_TRUE(f.ok) << k.name << ": " << f.failure;
    Rows rows = f.rows, expected = k.rows;
    if (k.sorted) {
      std::sort(rows.begin(), rows.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_TRUE(rows == expected) << k.name << ": " << rows.size() << " rows";
  }
  // Blanks are padding when values are compared: one of the two stays.
  const Fetched same = Query(c, "SELECT DISTINCT M FROM FOX.S.MEMO WHERE K < 3");
  ASSERT_TRUE(same.ok) << same.failure;
  ASSERT_EQ(same.rows.size(), 1u);
  EXPECT_TRUE(same.rows[0][0] == u"ab" || same.rows[0][0] == u"ab  ");
}

// A row of seven memos of 4000 characters each (56 000 bytes of UTF-16 in
// one reply record) goes to the client whole.
TEST_F(FoxMemoTest, RowOfSevenFullMemosArrivesWhole) {
  const std::vector<std::string> names = MakeWideTable(7);
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  std::vector<std::unique_ptr<CTavChar>> memos;
  std::vector<CTavValue*> values;
  std::string columns = "K";
  for (size_t i = 0; i < names.size(); ++i) {
    memos.push_back(CharValue(MakeMemo(4000, i + 20).text));
    values.push_back(memos.back().get());
    columns += ", " + names[i];
  }
  // One memo per request, as a client of one record per request must.
  ASSERT_EQ(c.Exec("INSERT INTO FOX.S.WIDE (K) VALUES (1)"), 1) << c.LastConditions();
  for (size_t i = 0; i < names.size(); ++i)
    Run(c, "UPDATE FOX.S.WIDE SET " + names[i] + " = ? WHERE K = 1", {values[i]});
  const Fetched f = Query(c, "SELECT " + columns + " FROM FOX.S.WIDE");
  ASSERT_TRUE(f.ok) << f.failure;
  ASSERT_EQ(f.rows.size(), 1u);
  ASSERT_EQ(f.rows[0].size(), names.size() + 1);
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_TRUE(f.rows[0][i + 1] == MakeMemo(4000, i + 20).text) << names[i];
}

// Rows of sixteen memos of 4000 characters (128 000 bytes of UTF-16, about
// twice what one record holds) go both ways whole: as the parameters of one
// INSERT, one UPDATE and a cursor's open, and back as fetched rows, one row
// alone and several read ahead.
TEST_F(FoxMemoTest, RowsOfSixteenFullMemosTravelWholeAsParametersAndFetchedRows) {
  constexpr size_t kMemos = 16;
  const std::vector<std::string> names = MakeWideTable(kMemos);
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  std::string columns = "K", marks = "?", sets, matches;
  for (size_t i = 0; i < kMemos; ++i) {
    columns += ", " + names[i];
    marks += ", ?";
    sets += (i ? ", " : "") + names[i] + " = ?";
    matches += (i ? " AND SUBSTRING(" : "SUBSTRING(") + names[i] + " FROM 1 FOR 4000) = ?";
  }
  // Row k holds the memos of seeds 100 k + i (memos of seeds 12 apart are
  // the same).
  std::vector<std::unique_ptr<CTavChar>> memos;
  auto values = [&](size_t seed) {
    std::vector<CTavValue*> out;
    for (size_t i = 0; i < kMemos; ++i) {
      memos.push_back(CharValue(MakeMemo(4000, seed + i).text));
      out.push_back(memos.back().get());
    }
    return out;
  };
  auto expectRow = [&](const std::vector<std::u16string>& row, int32_t k, size_t seed) {
    ASSERT_EQ(row.size(), kMemos + 1);
    EXPECT_TRUE(row[0] == CTavUcStr(std::to_string(k).c_str()).Text()) << k;
    for (size_t i = 0; i < kMemos; ++i)
      EXPECT_TRUE(row[i + 1] == MakeMemo(4000, seed + i).text) << "row " << k << " " << names[i];
  };
  std::vector<int32_t> codes;
  CTavInteger keys[3];
  for (int32_t k = 1; k <= 3; ++k) {
    keys[k - 1].SetValue(k);
    std::vector<CTavValue*> row = values(size_t(100 * k));
    row.insert(row.begin(), &keys[k - 1]);
    ASSERT_EQ(Run(c, "INSERT INTO FOX.S.WIDE (" + columns + ") VALUES (" + marks + ")", row, &codes), 1);
  }
  EXPECT_FALSE(std::find(codes.begin(), codes.end(), int32_t(kTruncated)) != codes.end());

  const Fetched one = Query(c, "SELECT " + columns + " FROM FOX.S.WIDE WHERE K = 2");
  ASSERT_TRUE(one.ok) << one.failure;
  EXPECT_FALSE(one.Saw(kTruncated));
  ASSERT_EQ(one.rows.size(), 1u);
  expectRow(one.rows[0], 2, 200);

  // Every parameter of the UPDATE changes row 2; then a cursor finds it by
  // all sixteen of its new memos.
  std::vector<CTavValue*> update = values(50);
  update.push_back(&keys[1]);
  ASSERT_EQ(Run(c, "UPDATE FOX.S.WIDE SET " + sets + " WHERE K = ?", update), 1);
  const Fetched found = Query(c, "SELECT " + columns + " FROM FOX.S.WIDE WHERE " + matches, values(50));
  ASSERT_TRUE(found.ok) << found.failure;
  ASSERT_EQ(found.rows.size(), 1u);
  expectRow(found.rows[0], 2, 50);

  // Read ahead and one row per exchange: the same three rows.
  for (const bool readAhead : {true, false}) {
    SCOPED_TRACE(readAhead);
    const clienttest::ReadAheadScope scope(readAhead);
    const Fetched all = Query(c, "SELECT " + columns + " FROM FOX.S.WIDE FOR READ ONLY");
    ASSERT_TRUE(all.ok) << all.failure;
    EXPECT_FALSE(all.Saw(kTruncated));
    ASSERT_EQ(all.rows.size(), 3u);
    expectRow(all.rows[0], 1, 100);
    expectRow(all.rows[1], 2, 50);
    expectRow(all.rows[2], 3, 300);
  }
}

// A row of sixteen full memos among rows of short ones, read in batches:
// the short rows before it come lean, it comes in pieces, the rows after
// it lean again, every fetch what one row per exchange gives.
TEST_F(FoxMemoTest, ARowInPiecesAmongLeanRowsArrivesWhole) {
  constexpr size_t kMemos = 16;
  constexpr int32_t kCount = 24;
  constexpr int32_t kWide = 12;
  const std::vector<std::string> names = MakeWideTable(kMemos);
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  std::string columns = "K", sets;
  for (size_t i = 0; i < kMemos; ++i) {
    columns += ", " + names[i];
    sets += (i ? ", " : "") + names[i] + " = ?";
  }
  std::vector<std::unique_ptr<CTavChar>> memos;
  std::vector<CTavValue*> wide, narrow;
  for (size_t i = 0; i < kMemos; ++i) {
    memos.push_back(CharValue(MakeMemo(4000, i + 7).text));
    wide.push_back(memos.back().get());
    memos.push_back(CharValue(MakeMemo(i + 1, i).text));
    narrow.push_back(memos.back().get());
  }
  CTavInteger key;
  for (int32_t k = 1; k <= kCount; ++k) {
    key.SetValue(k);
    std::vector<CTavValue*> row = k == kWide ? wide : narrow;
    row.push_back(&key);
    ASSERT_EQ(c.Exec("INSERT INTO FOX.S.WIDE (K) VALUES (" + std::to_string(k) + ")"), 1) << c.LastConditions();
    ASSERT_EQ(Run(c, "UPDATE FOX.S.WIDE SET " + sets + " WHERE K = ?", row), 1);
  }
  // Per fetch: the result, the key, the memos' lengths, the codes.
  auto read = [&](bool readAhead, uint32_t* lean) {
    const clienttest::ReadAheadScope scope(readAhead);
    std::vector<std::string> seen;
    CTavSqlStmt statement;
    EXPECT_EQ(statement.Prepare(&c.Session(), proxytest::Wide("SELECT " + columns + " FROM FOX.S.WIDE FOR READ ONLY")),
              1);
    CTavClientCursor cursor;
    EXPECT_EQ(cursor.Declare(&statement, CTavIdent(readAhead ? "P1" : "P0"), 0, 0), 1);
    EXPECT_EQ(cursor.Open(), 1) << foxclient::Conditions(cursor);
    for (int32_t i = 0; i <= kCount; ++i) {
      const int result = cursor.FetchNext();
      std::string line = std::to_string(result);
      if (result == 1) {
        const std::vector<std::string> row = clienttest::CurrentRow(cursor);
        line += " " + std::to_string(std::stoi(row[0]));
        for (size_t m = 1; m < row.size(); ++m) line += " " + std::to_string(row[m].size());
      }
      for (int32_t code : clienttest::Codes(cursor)) line += " c" + std::to_string(code);
      seen.push_back(line);
    }
    *lean = clienttest::AheadLeanRows(cursor);
    cursor.Close();
    return seen;
  };
  uint32_t lean[2] = {0, 0};
  const std::vector<std::string> one = read(false, &lean[0]);
  const std::vector<std::string> ahead = read(true, &lean[1]);
  EXPECT_EQ(ahead, one);
  EXPECT_EQ(lean[0], 0u);
  EXPECT_GT(lean[1], uint32_t(kCount) / 2) << "the short rows came lean";
  ASSERT_EQ(one.size(), size_t(kCount) + 1);
  std::string whole = "1 " + std::to_string(kWide);
  for (size_t i = 0; i < kMemos; ++i) whole += " 4000";
  EXPECT_EQ(one[size_t(kWide - 1)], whole);
  EXPECT_EQ(one.back(), "0 c" + std::to_string(kTavCursorEndOfSet));
}

// Memos longer than the limit among short ones, read in batches: each
// fetch carries the warning of its own row and no other, the same fetches
// as one row per exchange.
TEST_F(FoxMemoTest, TruncationWarningsInsideABatchStayWithTheirOwnRows) {
  constexpr int32_t kCount = 40;
  const std::set<int32_t> longKeys = {1, 5, 23, 24, 38, kCount};
  std::string fpt = foxtest::EmptyFpt(64);
  std::vector<std::string> records;
  for (int32_t k = 1; k <= kCount; ++k) {
    const Memo m = MakeMemo(longKeys.count(k) ? 5000 : 20, size_t(k));
    records.push_back(foxtest::DbfRecord(kFields, {std::to_string(k), std::to_string(AppendMemo(fpt, m))}));
  }
  MakeMemoTable(records, fpt);
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  // Per fetch: the key, the memo's length and the codes the fetch left.
  auto read = [&](bool readAhead, bool* batched) {
    const clienttest::ReadAheadScope scope(readAhead);
    std::vector<std::string> seen;
    CTavSqlStmt statement;
    EXPECT_EQ(statement.Prepare(&c.Session(), proxytest::Wide("SELECT K, M FROM FOX.S.MEMO FOR READ ONLY")), 1);
    CTavClientCursor cursor;
    EXPECT_EQ(cursor.Declare(&statement, CTavIdent(readAhead ? "W1" : "W0"), 0, 0), 1);
    EXPECT_EQ(cursor.Open(), 1) << foxclient::Conditions(cursor);
    for (int i = 0; i <= kCount; ++i) {
      const int result = cursor.FetchNext();
      std::string line = std::to_string(result);
      if (result == 1) {
        const std::vector<std::string> row = clienttest::CurrentRow(cursor);
        line += " " + std::to_string(std::stoi(row[0])) + " " + std::to_string(row[1].size());
      }
      for (int32_t code : clienttest::Codes(cursor)) line += " c" + std::to_string(code);
      seen.push_back(line);
      if (clienttest::AheadPending(cursor) > 0) *batched = true;
    }
    if (readAhead) {
      EXPECT_GT(clienttest::AheadLeanRows(cursor), 10u) << "the plain rows between came lean";
    }
    cursor.Close();
    return seen;
  };
  bool batched = false, unbatched = false;
  const std::vector<std::string> one = read(false, &unbatched);
  const std::vector<std::string> ahead = read(true, &batched);
  EXPECT_FALSE(unbatched);
  EXPECT_TRUE(batched) << "the fetches came in batches";
  EXPECT_EQ(ahead, one);
  ASSERT_EQ(one.size(), size_t(kCount) + 1);
  const std::string warned = " c" + std::to_string(kTruncated);
  for (int32_t k = 1; k <= kCount; ++k) {
    const std::string& line = one[size_t(k - 1)];
    const bool cut = longKeys.count(k) != 0;
    EXPECT_EQ(line.rfind("1 " + std::to_string(k) + " " + (cut ? "4000" : "20"), 0), 0u) << line;
    EXPECT_EQ(line.find(warned) != std::string::npos, cut) << line;
  }
  EXPECT_EQ(one.back(), "0 c" + std::to_string(kTavCursorEndOfSet));
}

}  // namespace
