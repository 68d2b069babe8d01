// tavpdx16's cursors, records, record locks and BLOBs as the driver meets
// them: fetches in record and key order, the conditions against SQLite,
// inserts, updates and deletes read back through pxlib, record locks
// within one companion and across two, BLOB pieces, misuse, and the table
// after a companion was killed in the middle of a change.
#include <gtest/gtest.h>
#include <sqlite3.h>
extern "C" {
#include <paradox.h>  // pxlib's header declares no C linkage itself
}
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "drivers/pdx/companion/pxfile.h"
#include "drivers/pdx/companion/pxtable.h"
#include "tests/pdx/client.h"
#include "tests/pdx/pxcheck.h"

namespace {

// A value of a write-form record or a condition.
struct Val {
  char kind = '*';  // 'A', 'N', 'S', 'D', or '*' for NULL (and BLOBs)
  std::string text;
  // Holds the value of 'S' as well as of 'N'. PutValue narrows it to 16 bits for a short.
  double number = 0;
  int y = 0, m = 0, d = 0;
};
Val A(const std::string& s) { return {'A', s}; }
Val N(double v) { return {'N', "", v}; }
Val S(int v) { return {'S', "", static_cast<double>(v)}; }
Val D(int y, int m, int d) { return {'D', "", 0, y, m, d}; }
const Val kNull{};

// Appends the bare value, without a marker. WriteForm puts a marker before it, while the condition
// values of a cursor start go out with none. NULL adds no bytes.
void PutValue(Payload* p, const Val& v) {
  switch (v.kind) {
    case 'A':
      p->path(v.text);
      break;
    case 'N': {
      uint8_t b[8];
      // The double travels as its eight bytes in memory order, and ParseRecord copies them back
      // the same way.
      memcpy(b, &v.number, 8);
      for (uint8_t x : b) p->u8(x);
      break;
    }
    case 'S':
      // Through int16_t first, so that a negative number keeps its two's complement bits: -7 goes
      // out as 0xFFF9.
      p->u16(static_cast<uint16_t>(static_cast<int16_t>(v.number)));
      break;
    case 'D':
      p->u16(static_cast<uint16_t>(v.y)).u16(static_cast<uint16_t>(v.m)).u16(static_cast<uint16_t>(v.d));
      break;
    default:
      break;
  }
}

// Builds the body of an insert (code 12, with a table handle) and of an update (code 26, with a
// cursor handle). For each column it writes ' ' and the value, or '*' alone for NULL.
Bytes WriteForm(uint32_t handle, const std::vector<Val>& values) {
  Payload p;
  p.u32(handle);
  for (const Val& v : values) {
    p.u8(v.kind == '*' ? '*' : ' ');
    PutValue(&p, v);
  }
  return p.b;
}

// A read-form record as text: "-" for NULL, "@" for a BLOB column.
using Row = std::vector<std::string>;
// Walks a fetched record: a 16-bit column count, then a type letter, a marker and the value for
// each column. Bytes are read through at(), so most replies that are cut short throw here instead
// of being read past their end.
Row ParseRecord(const Bytes& d) {
  Row row;
  size_t at = 0;
  auto u16 = [&] {
    // Low byte first, the order in which Payload's 16-bit numbers are expected back.
    uint16_t v = static_cast<uint16_t>(d.at(at) | (d.at(at + 1) << 8));
    at += 2;
    return v;
  };
  uint16_t count = u16();
  for (uint16_t i = 0; i < count; ++i) {
    char letter = static_cast<char>(d.at(at++));
    bool present = d.at(at++) == ' ';
    std::string v = "-";
    if (letter == 'A') {
      // An alpha's width is there even when the column is NULL; only the text is left out. When
      // present, the text fills the whole width: with a width of 5 and "ab", `v` gets two
      // characters and `at` moves on by 5.
      uint16_t w = u16();
      if (present) {
        v.assign(reinterpret_cast<const char*>(d.data() + at), strnlen(reinterpret_cast<const char*>(d.data() + at), w));
        at += w;
      }
    } else if (letter == 'N' || letter == '$') {
      if (present) {
        double x;
        memcpy(&x, d.data() + at, 8);
        at += 8;
        char b[64];
        // The same format as in pxcheck.cpp's ReadOpen, so that numbers from the companion and
        // from pxlib compare as equal text: 1e300 is "1e+300" in both.
        snprintf(b, sizeof b, "%g", x);
        v = b;
      }
    } else if (letter == 'S') {
      if (present) v = std::to_string(static_cast<int16_t>(u16()));
    } else if (letter == 'D') {
      if (present) {
        // Declarators in one declaration are evaluated from left to right, so the three reads take
        // year, month and day in that order.
        int y = static_cast<int16_t>(u16()), m = u16(), dd = u16();
        char b[32];
        snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, dd);
        v = b;
      }
    } else {
      v = "@";
    }
    row.push_back(v);
  }
  // Bytes left over mean that the parser and the companion disagree about the layout, even if the
  // columns happened to look right.
  EXPECT_EQ(at, d.size()) << "the record fills the reply";
  return row;
}

// Gives a test its own directory and one companion with an open session. The helpers without a
// PdxClient argument go to that companion; the overloads with one let a test drive a second
// companion in the same way.
class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(client.Start(false));
    ASSERT_EQ(client.Request(0, SessionBlock('S', "")).status, 0);
  }
  std::string Table(const std::string& name) const { return dir / name; }
  // Returns 0 when the open fails, after recording the failure, so the requests that follow in a
  // test fail by status and do not read a handle from an empty reply.
  uint32_t Open(PdxClient* c, const std::string& name) {
    Reply r = c->Request(4, Payload().path(Table(name)).b);
    EXPECT_EQ(r.status, 0) << name;
    return r.status == 0 ? r.u32(0) : 0;
  }
  uint32_t Open(const std::string& name) { return Open(&client, name); }
  // The conditions are fixed here as pairs of a 1-based column and an operator code, while their
  // values come with Start. One cursor can thus be started again with other values.
  uint32_t Cursor(PdxClient* c, uint32_t table, bool update,
                  const std::vector<std::pair<int, int>>& conditions = {}) {
    Payload p;
    p.u32(table).u8(update ? 'Y' : 'N').u16(static_cast<uint16_t>(conditions.size()));
    for (auto [column, op] : conditions) p.u8(static_cast<uint8_t>(column)).u8(static_cast<uint8_t>(op));
    Reply r = c->Request(8, p.b);
    EXPECT_EQ(r.status, 0);
    return r.status == 0 ? r.u32(0) : 0;
  }
  uint32_t Cursor(uint32_t table, bool update, const std::vector<std::pair<int, int>>& conditions = {}) {
    return Cursor(&client, table, update, conditions);
  }
  // Values must come in the order of the cursor's conditions, as nothing in the request names
  // their columns. The status is returned unchecked, so the caller has to look at it.
  int16_t Start(PdxClient* c, uint32_t cursor, const std::vector<Val>& values = {}) {
    Payload p;
    p.u32(cursor);
    for (const Val& v : values) PutValue(&p, v);
    return c->Request(10, p.b).status;
  }
  int16_t Start(uint32_t cursor, const std::vector<Val>& values = {}) { return Start(&client, cursor, values); }
  // Fetches to the end; *end gets the status that ended it.
  std::vector<Row> FetchAll(PdxClient* c, uint32_t cursor, int16_t* end = nullptr) {
    std::vector<Row> rows;
    // The bound keeps a cursor that never reports its end from hanging the test. `end` is written
    // only when a status stopped the loop, so callers give it a starting value.
    for (int i = 0; i < 100000; ++i) {
      Reply r = c->Request(11, Payload().u32(cursor).b);
      if (r.status != 0) {
        if (end) *end = r.status;
        break;
      }
      rows.push_back(ParseRecord(r.data));
    }
    return rows;
  }
  std::vector<Row> FetchAll(uint32_t cursor, int16_t* end = nullptr) { return FetchAll(&client, cursor, end); }
  // Uses a read-only cursor of its own and releases it, so that a check in the middle of a test
  // does not move the cursors under test. Rows come in the table's order: as inserted without a
  // key, by key with one.
  std::vector<Row> Scan(uint32_t table) {
    uint32_t c = Cursor(table, false);
    EXPECT_EQ(Start(c), 0);
    std::vector<Row> rows = FetchAll(c);
    EXPECT_EQ(client.Request(9, Payload().u32(c).b).status, 0);
    return rows;
  }
  int16_t Insert(uint32_t table, const std::vector<Val>& values) {
    Reply r = client.Request(12, WriteForm(table, values));
    r.data.clear();
    return r.status;
  }

  // Declared before the client and so destroyed after it: the companion's connection goes first,
  // then the directory that holds its tables.
  TempDir dir;
  PdxClient client;
};

// Body of the request (code 6) that gives a table its primary key. Order matters: the names become
// the key's leading fields from left to right.
Bytes PrimaryIndex(const std::string& path, const std::vector<std::string>& columns) {
  Payload p;
  p.path(path).raw("P").u16(static_cast<uint16_t>(columns.size()));
  for (const std::string& c : columns) p.name(c);
  return p.b;
}

// Follows one table from empty to keyed. The statuses tell the ends apart: 105 when there was no
// record at all, 101 past the last one, 33 on a cursor that was ended and not started again, and
// 76 once its handle was released.
TEST_F(Records, FetchesInRecordOrderThenKeyOrderAndAnswersTheEnds) {
  ASSERT_EQ(client.Request(2, CreatePayload(Table("T"), {{"K", "S"}, {"NAME", "A10"}})).status, 0);
  uint32_t t = Open("T");
  uint32_t c = Cursor(t, false);
  ASSERT_EQ(Start(c), 0);
  EXPECT_EQ(client.Request(11, Payload().u32(c).b).status, 105) << "an empty table";
  // Out of key order on purpose: without a key the scan gives 30, 10, 20 as inserted, and only the
  // index request below turns that into 10, 20, 30.
  for (int k : {30, 10, 20}) ASSERT_EQ(Insert(t, {S(k), A("n" + std::to_string(k))}), 0);
  ASSERT_EQ(Start(c), 0);
  int16_t end = 0;
  std::vector<Row> rows = FetchAll(c, &end);
  EXPECT_EQ(end, 101);
  EXPECT_EQ(rows, (std::vector<Row>{{"30", "n30"}, {"10", "n10"}, {"20", "n20"}}));
  EXPECT_EQ(client.Request(11, Payload().u32(c).b).status, 101) << "still at the end";
  EXPECT_EQ(client.Request(30, Payload().u32(c).b).status, 0);
  EXPECT_EQ(client.Request(11, Payload().u32(c).b).status, 33) << "an ended cursor reads only once started";
  EXPECT_EQ(client.Request(9, Payload().u32(c).b).status, 0);
  EXPECT_EQ(client.Request(11, Payload().u32(c).b).status, 76) << "a released cursor";
  EXPECT_EQ(client.Request(18, Payload().u32(t).b).u32(0), 3u);
  // The table is closed before it gets its key and opened again afterwards, so `t` is a new handle
  // from there on and the old cursors are no longer used.
  ASSERT_EQ(client.Request(5, Payload().u32(t).b).status, 0);

  ASSERT_EQ(client.Request(6, PrimaryIndex(Table("T"), {"K"})).status, 0);
  t = Open("T");
  EXPECT_EQ(Scan(t), (std::vector<Row>{{"10", "n10"}, {"20", "n20"}, {"30", "n30"}}));
  ASSERT_EQ(Insert(t, {S(15), A("n15")}), 0);
  // A second 20 is refused with 97, and the scan that follows shows that the row already there
  // kept its "n20".
  EXPECT_EQ(Insert(t, {S(20), A("again")}), 97);
  EXPECT_EQ(Scan(t), (std::vector<Row>{{"10", "n10"}, {"15", "n15"}, {"20", "n20"}, {"30", "n30"}}));
}

TEST_F(Records, ValuesOfEveryTypeGoInAndOutAndPxlibReadsThem) {
  ASSERT_EQ(client.Request(2, CreatePayload(Table("V"), {{"S", "S"}, {"NAME", "A12"}, {"X", "N"}, {"DAY", "D"}}))
                .status,
            0);
  uint32_t t = Open("V");
  // Trailing blanks are not kept: the text goes in with two and reads back as "with blanks". The
  // row of NULLs and the empty text below likewise read back the same, as "-" here and as ""
  // through pxlib.
  ASSERT_EQ(Insert(t, {S(-32767), A("with blanks  "), N(-0.125), D(1999, 12, 31)}), 0);
  ASSERT_EQ(Insert(t, {S(32767), A("exactly12chr"), N(1e300), D(1, 1, 1)}), 0);
  ASSERT_EQ(Insert(t, {kNull, kNull, kNull, kNull}), 0);
  ASSERT_EQ(Insert(t, {S(0), A(""), N(0), D(2024, 2, 29)}), 0);
  std::vector<Row> expect = {{"-32767", "with blanks", "-0.125", "1999-12-31"},
                             {"32767", "exactly12chr", "1e+300", "0001-01-01"},
                             {"-", "-", "-", "-"},
                             {"0", "-", "0", "2024-02-29"}};
  EXPECT_EQ(Scan(t), expect);
  PxContents c = PxRead(Table("v.db"));
  ASSERT_TRUE(c.ok);
  std::vector<std::vector<std::string>> px = {{"-32767", "with blanks", "-0.125", "1999-12-31"},
                                              {"32767", "exactly12chr", "1e+300", "0001-01-01"},
                                              {"", "", "", ""},
                                              {"0", "", "0", "2024-02-29"}};
  EXPECT_EQ(c.rows, px);
  // Values the fields cannot hold change nothing.
  EXPECT_EQ(Insert(t, {S(1), A("thirteen char"), N(1), D(2000, 1, 1)}), 31);
  // A short is stored with its sign bit flipped, so -32768 would become two zero bytes, which is
  // NULL. The range therefore starts at -32767, which the first row stored.
  EXPECT_EQ(Insert(t, {S(-32768), A("x"), N(1), D(2000, 1, 1)}), 31);
  // 2023 is no leap year, so the date does not exist and gets 73, a status of its own, while
  // 2024-02-29 went in above.
  EXPECT_EQ(Insert(t, {S(1), A("x"), N(1), D(2023, 2, 29)}), 73);
  EXPECT_EQ(Insert(t, {S(1), A("x"), N(std::numeric_limits<double>::infinity()), D(2000, 1, 1)}), 31);
  EXPECT_EQ(Scan(t).size(), 4u);
}

// Every operator on every type, NULLs included, against the same rows in
// SQLite.
TEST_F(Records, ConditionsSelectTheRowsSqliteSelects) {
  ASSERT_EQ(client.Request(2, CreatePayload(Table("C"), {{"ID", "S"}, {"NAME", "A8"}, {"AMT", "N"}, {"QTY", "S"},
                                                          {"DAY", "D"}}))
                .status,
            0);
  uint32_t t = Open("C");
  // An empty name and a year of 0 mark NULL, and the numbers carry flags because 0 is a real value
  // among them. The row number serves as ID, and both databases are compared by it.
  struct Data {
    const char* name;
    double amt;
    bool amtNull;
    int qty;
    bool qtyNull;
    int y, m, d;
  } data[] = {
      {"apple", 1.5, false, 3, false, 2001, 5, 6},   {"pear", -2, false, -7, false, 1999, 1, 1},
      {"", 0, true, 0, true, 0, 0, 0},               {"apple", 0, false, 0, false, 2001, 5, 6},
      {"Zebra", 1e6, false, 100, false, 2030, 12, 31}, {"app", 1.5, false, 3, false, 2001, 5, 7},
      {"apples", -0.5, false, 2, false, 1970, 1, 1}, {"", 7, false, 0, true, 2001, 5, 6},
  };
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE c(id INTEGER, name TEXT, amt REAL, qty INTEGER, day TEXT)", nullptr, nullptr, nullptr);
  int id = 0;
  for (const Data& r : data) {
    ++id;
    ASSERT_EQ(Insert(t, {S(id), r.name[0] ? A(r.name) : kNull, r.amtNull ? kNull : N(r.amt),
                         r.qtyNull ? kNull : S(r.qty), r.y ? D(r.y, r.m, r.d) : kNull}),
              0);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO c VALUES(?,?,?,?,?)", -1, &st, nullptr);
    sqlite3_bind_int(st, 1, id);
    if (r.name[0]) sqlite3_bind_text(st, 2, r.name, -1, SQLITE_TRANSIENT);
    if (!r.amtNull) sqlite3_bind_double(st, 3, r.amt);
    if (!r.qtyNull) sqlite3_bind_int(st, 4, r.qty);
    char day[16];
    // Padded with zeros so that SQLite's text order is also the order of the dates, which the
    // comparisons below depend on.
    snprintf(day, sizeof day, "%04d-%02d-%02d", r.y, r.m, r.d);
    if (r.y) sqlite3_bind_text(st, 5, day, -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
  struct Probe {
    int column;  // 1-based
    const char* sqlColumn;
    Val value;
    std::string sqlValue;  // bound as text or number by the column
  };
  // The probes meet equal, smaller, larger and absent values. "apple   " is paired with plain
  // "apple" in SQLite, as the companion is expected to ignore trailing blanks.
  std::vector<Probe> probes = {
      {2, "name", A("apple"), "apple"}, {2, "name", A("apple   "), "apple"}, {2, "name", A("b"), "b"},
      {2, "name", A("Zebra"), "Zebra"}, {2, "name", A("a"), "a"},          {3, "amt", N(1.5), "1.5"},
      {3, "amt", N(0), "0"},            {3, "amt", N(-100), "-100"},       {4, "qty", S(3), "3"},
      {4, "qty", S(0), "0"},            {4, "qty", S(-7), "-7"},           {5, "day", D(2001, 5, 6), "2001-05-06"},
      {5, "day", D(1970, 1, 1), "1970-01-01"},
  };
  // The position is the operator code sent to the companion: 0 for "=", 1 for "IS NULL", up to 6
  // for ">=". Moving an entry would compare different operators on the two sides.
  const char* ops[] = {"=", "IS NULL", "<>", "<", "<=", ">", ">="};
  auto sqlRows = [&](const std::string& where, const Probe* p) {
    std::set<std::string> ids;
    sqlite3_stmt* st = nullptr;
    std::string sql = "SELECT id FROM c WHERE " + where;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    // A query without a placeholder gets no binding, so `p` may be null. Name and day are bound as
    // text and the others as numbers, since SQLite orders any number before any text.
    if (p && sql.find('?') != std::string::npos) {
      if (p->column == 2 || p->column == 5)
        sqlite3_bind_text(st, 1, p->sqlValue.c_str(), -1, SQLITE_TRANSIENT);
      else
        sqlite3_bind_double(st, 1, atof(p->sqlValue.c_str()));
    }
    while (sqlite3_step(st) == SQLITE_ROW) ids.insert(std::to_string(sqlite3_column_int(st, 0)));
    sqlite3_finalize(st);
    return ids;
  };
  auto companionRows = [&](const std::vector<std::pair<int, int>>& conds, const std::vector<Val>& values) {
    uint32_t c = Cursor(t, false, conds);
    EXPECT_EQ(Start(c, values), 0);
    // Sets on both sides, because SQLite promises no order without ORDER BY; fetch order is tested
    // elsewhere.
    std::set<std::string> ids;
    for (const Row& r : FetchAll(c)) ids.insert(r[0]);
    client.Request(9, Payload().u32(c).b);
    return ids;
  };
  for (const Probe& p : probes)
    for (int op = 0; op <= 6; ++op) {
      // IS NULL takes no value, so it would not fit a probe. The loop after this one runs it once
      // for each column that can hold NULL here.
      if (op == 1) continue;
      std::string where = std::string(p.sqlColumn) + " " + ops[op] + " ?";
      EXPECT_EQ(companionRows({{p.column, op}}, {p.value}), sqlRows(where, &p)) << where << " with " << p.sqlValue;
    }
  for (int column = 2; column <= 5; ++column) {
    const char* names[] = {"", "", "name", "amt", "qty", "day"};
    std::string where = std::string(names[column]) + " IS NULL";
    EXPECT_EQ(companionRows({{column, 1}}, {}), sqlRows(where, nullptr)) << where;
  }
  // Several conditions hold together.
  EXPECT_EQ(companionRows({{2, 5}, {3, 6}}, {A("apple"), N(-1)}), sqlRows("name > 'apple' AND amt >= -1", nullptr));
  sqlite3_close(db);
}

// Column V tells the rows apart. In key order the table reads a/3, ab/1, ab/3, abc/1, b/3, that is
// V 5, 1, 2, 3, 4, so "ab" must give 1 and 2 and must not run on into "abc".
TEST_F(Records, KeyEqualitiesReadOnlyTheirRange) {
  ASSERT_TRUE(PxWrite(Table("k.db"), {{"K1", pxfAlpha, 4}, {"K2", pxfShort, 2}, {"V", pxfShort, 2}},
                      {{"ab", "1", "1"}, {"ab", "3", "2"}, {"abc", "1", "3"}, {"b", "3", "4"}, {"a", "3", "5"}}));
  ASSERT_EQ(client.Request(6, PrimaryIndex(Table("K"), {"K1", "K2"})).status, 0);
  uint32_t t = Open("K");
  auto values = [&](const std::vector<std::pair<int, int>>& conds, const std::vector<Val>& vals) {
    uint32_t c = Cursor(t, false, conds);
    EXPECT_EQ(Start(c, vals), 0);
    std::vector<std::string> out;
    for (const Row& r : FetchAll(c)) out.push_back(r[2]);
    return out;
  };
  EXPECT_EQ(values({{1, 0}}, {A("ab")}), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(values({{1, 0}, {2, 0}}, {A("ab"), S(3)}), (std::vector<std::string>{"2"}));
  EXPECT_EQ(values({{2, 0}}, {S(3)}), (std::vector<std::string>{"5", "2", "4"})) << "not a leading field: a scan";
  EXPECT_EQ(values({{1, 0}}, {A("zz")}), (std::vector<std::string>{}));
  EXPECT_EQ(values({{1, 0}}, {A("")}), (std::vector<std::string>{})) << "equal to NULL: none";
  // The driver counts trailing blanks in the length and sends the text
  // without them, NUL-terminated in that room.
  uint32_t c = Cursor(t, false, {{1, 0}});
  // Room of 5 with two letters and three NULs must match as "ab" does. Below, a room of 2 leaves
  // no place for the NUL and the request is refused.
  ASSERT_EQ(client.Request(10, Payload().u32(c).u16(5).raw("ab").u8(0).u8(0).u8(0).b).status, 0);
  EXPECT_EQ(FetchAll(c).size(), 2u);
  EXPECT_EQ(client.Request(10, Payload().u32(c).u16(2).raw("ab").b).status, -1) << "no NUL in the room";
}

// Eighty records need at least five blocks of 16, and inserts in random order split blocks and
// leave them partly filled, hence more than five. The keys run from -200 to 37, so the order
// across the sign is tested as well.
TEST_F(Records, InsertsSplitBlocksInKeyOrderAndPxlibReadsThemAll) {
  // 16 records fill a block.
  ASSERT_EQ(client.Request(2, CreatePayload(Table("W"), {{"K", "S"}, {"A", "A255"}, {"B", "A255"}, {"C", "A255"},
                                                          {"D", "A255"}}))
                .status,
            0);
  ASSERT_EQ(client.Request(6, PrimaryIndex(Table("W"), {"K"})).status, 0);
  uint32_t t = Open("W");
  std::vector<int> keys(80);
  for (int i = 0; i < 80; ++i) keys[static_cast<size_t>(i)] = i * 3 - 200;
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  for (int k : keys) ASSERT_EQ(Insert(t, {S(k), A("a" + std::to_string(k)), A("b"), A("c"), A("d")}), 0);
  std::sort(keys.begin(), keys.end());
  std::vector<Row> rows = Scan(t);
  ASSERT_EQ(rows.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(rows[i][0], std::to_string(keys[i]));
  // Closed before the files are examined, because the index on disk is brought up to date by the
  // close.
  ASSERT_EQ(client.Request(5, Payload().u32(t).b).status, 0);
  PxContents c = PxRead(Table("w.db"));
  ASSERT_TRUE(c.ok);
  ASSERT_EQ(c.rows.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(c.rows[i][0], std::to_string(keys[i]));
  EXPECT_EQ(PdxCheckFile(Table("w.db")), 0);
  // The primary index was written anew at the close: one entry a block.
  PdxFile f;
  ASSERT_EQ(f.Open(Table("w.db")), 0);
  ASSERT_EQ(f.BeginRead(), 0);
  size_t blocks = f.Blocks().size();
  f.End();
  EXPECT_GT(blocks, 5u);
  std::ifstream px(Table("w.px"), std::ios::binary);
  uint8_t head[10] = {};
  px.read(reinterpret_cast<char*>(head), sizeof head);
  // Bytes 6 and 7 of the index header hold its entry count, low byte first, which must equal the
  // number of blocks in the table's chain.
  EXPECT_EQ(head[6] | (head[7] << 8), static_cast<int>(blocks));
}

TEST_F(Records, RecordsLongerThanTheChannelsFirstReadTravelWhole) {
  // Sixteen full alpha fields: the INSERT and the fetch's reply pass the
  // bytes each side reads together with the header, and the rest follows.
  std::vector<std::pair<std::string, std::string>> columns = {{"K", "S"}};
  std::vector<Val> values = {S(7)};
  Row expected = {"7"};
  for (int i = 0; i < 16; ++i) {
    columns.push_back({"A" + std::to_string(i), "A255"});
    std::string text(255, static_cast<char>('a' + i));
    // The last character differs from the rest of its field, so a text that lost or shifted its
    // end does not pass as whole.
    text[254] = static_cast<char>('0' + i % 10);
    values.push_back(A(text));
    expected.push_back(text);
  }
  ASSERT_EQ(client.Request(2, CreatePayload(Table("LONG"), columns)).status, 0);
  uint32_t t = Open("LONG");
  // Guards the test itself: if the record ever fitted into the first read, the path for the
  // remaining bytes would go untested.
  ASSERT_GT(WriteForm(t, values).size(), 4064u);
  ASSERT_EQ(Insert(t, values), 0);
  std::vector<Row> rows = Scan(t);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], expected);
}

// The password is set on the table first and then given to the session, which must happen before
// the open. The inserts and the update after it then write into encrypted blocks.
TEST_F(Records, EncryptedTablesChangeInPlaceAndStayEncrypted) {
  ASSERT_TRUE(PxWrite(Table("e.db"), {{"K", pxfShort, 2}, {"V", pxfAlpha, 250}}, {{"1", "one"}, {"2", "two"}}));
  ASSERT_EQ(client.Request(19, Payload().u16(1).path(Table("E")).path("Sesame").b).status, 0);
  ASSERT_EQ(client.Request(16, Payload().path("Sesame").b).status, 0);
  uint32_t t = Open("E");
  for (int k = 3; k <= 30; ++k) ASSERT_EQ(Insert(t, {S(k), A("v" + std::to_string(k))}), 0);
  uint32_t c = Cursor(t, true, {{1, 0}});
  ASSERT_EQ(Start(c, {S(2)}), 0);
  ASSERT_EQ(client.Request(11, Payload().u32(c).b).status, 0);
  ASSERT_EQ(client.Request(26, WriteForm(c, {S(2), A("deux")})).status, 0);
  ASSERT_EQ(client.Request(5, Payload().u32(t).b).status, 0);
  std::ifstream in(Table("e.db"), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  PdxLayout layout;
  ASSERT_EQ(PdxReadLayout(bytes.data(), bytes.size(), bytes.size(), &layout), 0);
  EXPECT_NE(layout.mEncryption, 0u);
  // The search leaves out the literal's closing NUL, as the field need not have one right behind
  // the text. Reading the row back through pxlib afterwards shows that the update did reach the
  // file.
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), std::begin("deux"), std::end("deux") - 1), bytes.end())
      << "no clear text in the file";
  PxContents px = PxRead(Table("e.db"));
  ASSERT_TRUE(px.ok);
  ASSERT_EQ(px.rows.size(), 30u);
  EXPECT_EQ(px.rows[1], (std::vector<std::string>{"2", "deux"}));
  EXPECT_EQ(px.rows[29], (std::vector<std::string>{"30", "v30"}));
}

// A started cursor stands before the first record, so it has nothing to change until a fetch (89).
// A delete leaves it between records: it again has no current record, and the next fetch gives 3,
// neither skipping it nor giving 2 again.
TEST_F(Records, UpdatesAndDeletesThroughACursorReadBackThroughPxlib) {
  ASSERT_TRUE(PxWrite(Table("u.db"), {{"K", pxfShort, 2}, {"NAME", pxfAlpha, 8}, {"X", pxfNumber, 8}},
                      {{"1", "one", "1"}, {"2", "two", "2"}, {"3", "three", "3"}, {"4", "four", "4"}}));
  uint32_t t = Open("U");
  uint32_t c = Cursor(t, true);
  ASSERT_EQ(Start(c), 0);
  EXPECT_EQ(client.Request(26, WriteForm(c, {S(9), A("x"), N(9)})).status, 89) << "no current record yet";
  ASSERT_EQ(client.Request(11, Payload().u32(c).b).status, 0);
  // "*" makes a column NULL.
  ASSERT_EQ(client.Request(26, WriteForm(c, {S(1), A("uno"), kNull})).status, 0);
  ASSERT_EQ(client.Request(11, Payload().u32(c).b).status, 0);
  ASSERT_EQ(client.Request(13, Payload().u32(c).b).status, 0);
  EXPECT_EQ(client.Request(13, Payload().u32(c).b).status, 89) << "the record went";
  Reply next = client.Request(11, Payload().u32(c).b);
  ASSERT_EQ(next.status, 0);
  EXPECT_EQ(ParseRecord(next.data), (Row{"3", "three", "3"})) << "the record after the deleted one";
  ASSERT_EQ(client.Request(26, WriteForm(c, {S(3), A("drei"), N(33)})).status, 0);
  EXPECT_EQ(Insert(t, {S(5), A("five"), N(5)}), 0);
  EXPECT_EQ(client.Request(9, Payload().u32(c).b).status, 0);
  uint32_t readOnly = Cursor(t, false);
  ASSERT_EQ(Start(readOnly), 0);
  ASSERT_EQ(client.Request(11, Payload().u32(readOnly).b).status, 0);
  // The cursor does stand on a record here, so 33 comes from its mode and not from its position.
  EXPECT_EQ(client.Request(13, Payload().u32(readOnly).b).status, 33) << "not a cursor for update";
  ASSERT_EQ(client.Request(5, Payload().u32(t).b).status, 0);
  PxContents px = PxRead(Table("u.db"));
  ASSERT_TRUE(px.ok);
  std::vector<std::vector<std::string>> expect = {
      {"1", "uno", ""}, {"3", "drei", "33"}, {"4", "four", "4"}, {"5", "five", "5"}};
  EXPECT_EQ(px.rows, expect);
}

// A cursor that changes the key of each record it reads, moving some ahead
// of itself and some behind, reads each record once.
TEST_F(Records, CursorChangingKeysNeitherRereadsNorSkips) {
  std::vector<std::vector<std::string>> rows;
  for (int k = 1; k <= 60; ++k) rows.push_back({std::to_string(k * 10), "v" + std::to_string(k)});
  ASSERT_TRUE(PxWrite(Table("m.db"), {{"K", pxfShort, 2}, {"V", pxfAlpha, 250}}, rows));
  ASSERT_EQ(client.Request(6, PrimaryIndex(Table("M"), {"K"})).status, 0);
  uint32_t t = Open("M");
  uint32_t c = Cursor(t, true);
  ASSERT_EQ(Start(c), 0);
  // Records are known by V, which stays the same while K changes. A multiset keeps a second
  // reading visible where a set would hide it.
  std::multiset<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    Reply r = client.Request(11, Payload().u32(c).b);
    if (r.status != 0) {
      EXPECT_EQ(r.status, 101);
      break;
    }
    Row row = ParseRecord(r.data);
    seen.insert(row[1]);
    int k = std::stoi(row[0]);
    // Ahead past the end, ahead between records, behind the start.
    int moved = i % 3 == 0 ? k + 5000 : i % 3 == 1 ? k + 15 : k - 5000;
    ASSERT_EQ(client.Request(26, WriteForm(c, {S(moved), A(row[1])})).status, 0) << k;
  }
  EXPECT_EQ(seen.size(), 60u);
  for (int k = 1; k <= 60; ++k) EXPECT_EQ(seen.count("v" + std::to_string(k)), 1u) << k;
  EXPECT_EQ(Scan(t).size(), 60u);
}

// Two cursors in one companion and one in another stand on the same record. Status 9 means that
// someone else holds the lock, 50 that the record is no longer as this cursor read it, and 109
// that there was nothing to unlock.
TEST_F(Records, RecordLocksExcludeOtherCursorsAndOtherCompanions) {
  ASSERT_TRUE(PxWrite(Table("l.db"), {{"K", pxfShort, 2}, {"V", pxfAlpha, 8}}, {{"1", "a"}, {"2", "b"}}));
  ASSERT_EQ(client.Request(6, PrimaryIndex(Table("L"), {"K"})).status, 0);
  uint32_t t = Open("L");
  uint32_t a = Cursor(t, true), b = Cursor(t, true);
  ASSERT_EQ(Start(a), 0);
  ASSERT_EQ(Start(b), 0);
  ASSERT_EQ(client.Request(11, Payload().u32(a).b).status, 0);
  ASSERT_EQ(client.Request(11, Payload().u32(b).b).status, 0);
  EXPECT_EQ(client.Request(21, Payload().u32(a).b).status, 109) << "nothing locked";
  Reply locked = client.Request(20, Payload().u32(a).b);
  ASSERT_EQ(locked.status, 0);
  EXPECT_EQ(ParseRecord(locked.data), (Row{"1", "a"}));
  EXPECT_EQ(client.Request(20, Payload().u32(b).b).status, 9);
  EXPECT_EQ(client.Request(26, WriteForm(b, {S(1), A("bb")})).status, 9);
  EXPECT_EQ(client.Request(13, Payload().u32(b).b).status, 9);

  PdxClient other;
  ASSERT_TRUE(other.Start(true));
  ASSERT_EQ(other.Request(0, SessionBlock('S', "")).status, 0);
  uint32_t ot = Open(&other, "L");
  uint32_t oc = Cursor(&other, ot, true);
  ASSERT_EQ(Start(&other, oc), 0);
  ASSERT_EQ(other.Request(11, Payload().u32(oc).b).status, 0);
  EXPECT_EQ(other.Request(20, Payload().u32(oc).b).status, 9) << "held in the other companion";
  // The holder changes the record: the others read it before the change.
  ASSERT_EQ(client.Request(26, WriteForm(a, {S(1), A("changed")})).status, 0);
  ASSERT_EQ(client.Request(21, Payload().u32(a).b).status, 0);
  EXPECT_EQ(other.Request(20, Payload().u32(oc).b).status, 50);
  EXPECT_EQ(other.Request(26, WriteForm(oc, {S(1), A("x")})).status, 50);
  EXPECT_EQ(client.Request(20, Payload().u32(b).b).status, 50);
  // A record deleted by another user.
  ASSERT_EQ(other.Request(11, Payload().u32(oc).b).status, 0);
  ASSERT_EQ(client.Request(11, Payload().u32(a).b).status, 0);
  ASSERT_EQ(client.Request(13, Payload().u32(a).b).status, 0);
  EXPECT_EQ(other.Request(20, Payload().u32(oc).b).status, 50);
  EXPECT_EQ(other.Request(13, Payload().u32(oc).b).status, 50);

  // The locks of a companion that dies go with it.
  uint32_t fresh = Cursor(&other, ot, true);
  ASSERT_EQ(Start(&other, fresh), 0);
  ASSERT_EQ(other.Request(11, Payload().u32(fresh).b).status, 0);
  ASSERT_EQ(other.Request(20, Payload().u32(fresh).b).status, 0);
  uint32_t again = Cursor(t, true);
  ASSERT_EQ(Start(again), 0);
  ASSERT_EQ(client.Request(11, Payload().u32(again).b).status, 0);
  EXPECT_EQ(client.Request(20, Payload().u32(again).b).status, 9);
  // WindowNumber serves as the companion's process id here. SIGKILL leaves it no chance to unlock,
  // so the lock has to vanish with the process.
  kill(static_cast<pid_t>(other.WindowNumber()), SIGKILL);
  uint32_t error = 0;
  // Waits for the process to be gone; asking for the lock earlier could still find it held.
  EXPECT_EQ(other.Process().WaitEnd(10000, &error), 1);
  EXPECT_EQ(client.Request(20, Payload().u32(again).b).status, 0);
}

// Two companions changing one table at once, and a third reading it all
// the while: every record arrives whole and the table stays sound.
TEST_F(Records, TwoCompanionsChangeOneTableAtOnce) {
  ASSERT_EQ(client.Request(2, CreatePayload(Table("P"), {{"K", "S"}, {"V", "A200"}})).status, 0);
  ASSERT_EQ(client.Request(6, PrimaryIndex(Table("P"), {"K"})).status, 0);
  PdxClient second, reader;
  ASSERT_TRUE(second.Start(true));
  ASSERT_TRUE(reader.Start(false));
  ASSERT_EQ(second.Request(0, SessionBlock('S', "")).status, 0);
  ASSERT_EQ(reader.Request(0, SessionBlock('S', "")).status, 0);
  uint32_t t1 = Open("P"), t2 = Open(&second, "P"), t3 = Open(&reader, "P");
  std::atomic<bool> writing{true};
  auto insert = [&](PdxClient* c, uint32_t t, int from) {
    // One writer takes the even keys and the other the odd ones, so no insert can clash and each
    // must succeed. The text follows from the key, for instance 150 times 'b' for key 27, so the
    // reader can judge any row by itself.
    for (int k = from; k < from + 60; k += 2)
      EXPECT_EQ(c->Request(12, WriteForm(t, {S(k), A(std::string(150, static_cast<char>('a' + k % 26)))})).status,
                0);
  };
  std::thread a([&] { insert(&client, t1, 0); });
  std::thread b([&] { insert(&second, t2, 1); });
  std::thread r([&] {
    uint32_t c = Cursor(&reader, t3, false);
    // Restarts the same cursor for as long as the writers run. How many rows it meets is left
    // open; only whether each row is whole is checked.
    while (writing) {
      Start(&reader, c);
      for (const Row& row : FetchAll(&reader, c)) {
        int k = std::stoi(row[0]);
        EXPECT_EQ(row[1], std::string(150, static_cast<char>('a' + k % 26))) << "a record read half written";
      }
    }
  });
  a.join();
  b.join();
  // Cleared after both writers are done, so that the reader overlaps them for their whole run, and
  // before the reader is joined, which would otherwise never end.
  writing = false;
  r.join();
  std::vector<Row> rows = Scan(t1);
  ASSERT_EQ(rows.size(), 60u);
  for (int k = 0; k < 60; ++k) EXPECT_EQ(rows[static_cast<size_t>(k)][0], std::to_string(k));
  EXPECT_EQ(PdxCheckFile(Table("p.db")), 0);
}

// The same size and seed give the same bytes, so a failure can be repeated. The tests pass a
// different seed for each BLOB, so one record's BLOB cannot pass for another's.
std::string BlobBytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 g(seed);
  for (char& ch : s) ch = static_cast<char>('a' + g() % 26);
  return s;
}

TEST_F(Records, BlobsArriveInPiecesWholeAndByRanges) {
  // Chosen around the piece size: 16382 is the longest piece that ends a BLOB, 16383 and 16384 are
  // just above it, and the large ones take several pieces.
  const std::vector<size_t> sizes = {0, 5, 16382, 16383, 16384, 40000, 1000000};
  std::vector<std::string> blobs;
  for (size_t i = 0; i < sizes.size(); ++i) blobs.push_back(BlobBytes(sizes[i], static_cast<unsigned>(i)));
  ASSERT_TRUE(PxWriteMemos(Table("b.db"), Table("b.mb"), blobs));
  uint32_t t = Open("B");
  Reply columns = client.Request(14, Payload().u32(t).b);
  ASSERT_EQ(columns.status, 0);
  uint32_t c = Cursor(t, true);
  ASSERT_EQ(Start(c), 0);
  EXPECT_EQ(client.Request(23, Payload().u32(c).b).status, 51) << "no BLOB open";
  // Reads a range as the driver does: pieces until one of 16382 bytes or less.
  auto read = [&](uint32_t offset, uint32_t count, std::vector<size_t>* pieces) {
    std::string out;
    // A range is opened with 24, read piece by piece with 23 and closed with 25, on one cursor.
    // The column is counted from 1 here, so the memo is 2, while the length request (22) counts
    // from 0 and calls the same column 1.
    EXPECT_EQ(client.Request(24, Payload().u32(c).u8(2).u32(offset).u32(count).b).status, 0);
    for (int i = 0; i < 200; ++i) {
      Reply r = client.Request(23, Payload().u32(c).b);
      EXPECT_EQ(r.status, 0);
      if (r.status != 0) break;
      size_t n = r.u16(0);
      EXPECT_EQ(r.data.size(), n + 2);
      out.append(reinterpret_cast<const char*>(r.data.data() + 2), n);
      if (pieces) pieces->push_back(n);
      // A piece longer than 16382 bytes means that another follows, even if that one is empty.
      // Without this rule the reader could not tell that a BLOB of exactly 16384 bytes was
      // complete.
      if (n <= 16382) break;
    }
    EXPECT_EQ(client.Request(25, Payload().u32(c).b).status, 0);
    return out;
  };
  for (size_t i = 0; i < sizes.size(); ++i) {
    Reply r = client.Request(11, Payload().u32(c).b);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(ParseRecord(r.data)[1], "@");
    Reply length = client.Request(22, Payload().u32(c).u8(1).b);
    ASSERT_EQ(length.status, 0);
    EXPECT_EQ(length.u32(0), sizes[i]);
    std::vector<size_t> pieces;
    EXPECT_EQ(read(0, static_cast<uint32_t>(sizes[i]), &pieces), blobs[i]) << sizes[i];
    // 40000 bytes come as 16384, 16384 and 7232. A size of 16384 gives one full piece and an empty
    // one, and 0 gives a single empty piece.
    std::vector<size_t> expect(sizes[i] / 16384, 16384);
    expect.push_back(sizes[i] % 16384);
    // 16383 bytes come as one piece, but that is over the limit of 16382, so an empty piece has to
    // follow and end the reading.
    if (sizes[i] % 16384 == 16383) expect.push_back(0);
    EXPECT_EQ(pieces, expect) << sizes[i];
    if (sizes[i] >= 40000) {
      EXPECT_EQ(read(100, 30000, nullptr), blobs[i].substr(100, 30000));
      // Asks for 1000 bytes where 10 are left: the range is cut at the end of the BLOB. Starting
      // exactly at the end is allowed and gives nothing, while one byte further is refused with
      // 53.
      EXPECT_EQ(read(static_cast<uint32_t>(sizes[i] - 10), 1000, nullptr), blobs[i].substr(sizes[i] - 10));
    }
    EXPECT_EQ(read(static_cast<uint32_t>(sizes[i]), 10, nullptr), "") << "a range at the end is empty";
    EXPECT_EQ(client.Request(24, Payload().u32(c).u8(2).u32(static_cast<uint32_t>(sizes[i]) + 1).u32(1).b).status,
              53);
    ASSERT_EQ(client.Request(24, Payload().u32(c).u8(2).u32(0).u32(1).b).status, 0);
    // One range at a time: a second open is refused with 52, and the first stays open until it is
    // closed below.
    EXPECT_EQ(client.Request(24, Payload().u32(c).u8(2).u32(0).u32(1).b).status, 52);
    EXPECT_EQ(client.Request(25, Payload().u32(c).b).status, 0);
  }
  EXPECT_EQ(client.Request(22, Payload().u32(c).u8(0).b).status, 30) << "not a BLOB column";
  EXPECT_EQ(client.Request(22, Payload().u32(c).u8(2).b).status, 75) << "no such column";
  // An update keeps the BLOB of a "*" column.
  uint32_t u = Cursor(t, true, {{1, 0}});
  ASSERT_EQ(Start(u, {S(6)}), 0);
  ASSERT_EQ(client.Request(11, Payload().u32(u).b).status, 0);
  // The record with ID 6 holds the 40000 bytes, index 5 in `sizes`. Its key changes to 60 in the
  // same update, and the BLOB must come through although the column was sent as "*", which makes
  // other columns NULL.
  ASSERT_EQ(client.Request(26, WriteForm(u, {S(60), kNull})).status, 0);
  ASSERT_EQ(client.Request(5, Payload().u32(t).b).status, 0);
  PxContents px = PxRead(Table("b.db"), Table("b.mb"));
  ASSERT_TRUE(px.ok);
  ASSERT_EQ(px.rows.size(), sizes.size());
  EXPECT_EQ(px.rows[5][0], "60");
  EXPECT_EQ(px.rows[5][1], blobs[5]);
  // A new key would make the BLOB file unreadable: pxlib cannot rewrite it.
  EXPECT_EQ(client.Request(19, Payload().u16(1).path(Table("B")).path("secret").b).status, 93);
  EXPECT_EQ(PxRead(Table("b.db"), Table("b.mb")).rows, px.rows);
}

// pxlib's own open of a BLOB file of whole 4 KB blocks, as the engine
// writes them, overruns its stack: the companion reads such files itself.
TEST_F(Records, BlobFileOfWholeBlocksReads) {
  std::string blob = BlobBytes(20000, 9);
  ASSERT_TRUE(PxWriteMemos(Table("g.db"), Table("g.mb"), {blob}));
  // Rounds the size up to a multiple of 4096 and leaves an exact multiple alone: 20481 becomes
  // 24576. The added bytes are zeros after the contents.
  std::filesystem::resize_file(Table("g.mb"), (std::filesystem::file_size(Table("g.mb")) + 4095) / 4096 * 4096);
  uint32_t t = Open("G");
  uint32_t c = Cursor(t, false);
  ASSERT_EQ(Start(c), 0);
  ASSERT_EQ(client.Request(11, Payload().u32(c).b).status, 0);
  ASSERT_EQ(client.Request(24, Payload().u32(c).u8(2).u32(0).u32(20000).b).status, 0);
  std::string got;
  // The BLOB takes two pieces, 16384 and 3616 bytes. The third request shows that reading on after
  // the last piece succeeds and adds nothing.
  for (int i = 0; i < 3; ++i) {
    Reply r = client.Request(23, Payload().u32(c).b);
    ASSERT_EQ(r.status, 0);
    got.append(reinterpret_cast<const char*>(r.data.data() + 2), r.u16(0));
  }
  EXPECT_EQ(got, blob);
}

TEST_F(Records, MalformedAndMismatchedRequestsAnswerAndChangeNothing) {
  ASSERT_EQ(client.Request(2, CreatePayload(Table("X"), {{"K", "S"}, {"NAME", "A4"}})).status, 0);
  uint32_t t = Open("X");
  ASSERT_EQ(Insert(t, {S(1), A("one")}), 0);
  uint32_t c = Cursor(t, true);
  ASSERT_EQ(Start(c), 0);
  ASSERT_EQ(client.Request(11, Payload().u32(c).b).status, 0);
  // Built once and used three ways: one byte short, one byte too long, and whole after all the
  // refusals, when it must still work.
  Bytes good = WriteForm(c, {S(2), A("two")});
  // An entry is a name, a request code, a body and the status expected. Bodies that do not parse
  // get -1; those that parse but name something wrong get a specific status, such as 75 for a
  // column, 76 for a handle that is no cursor, or 31 for a value that does not fit.
  ExpectStatuses(&client, {
      {"a cursor without its mode", 8, Payload().u32(t).b, -1},
      {"a cursor with a mode of neither", 8, Payload().u32(t).raw("X").u16(0).b, -1},
      {"a condition pair cut short", 8, Payload().u32(t).raw("N").u16(1).u8(1).b, -1},
      {"one pair more than counted", 8, Payload().u32(t).raw("N").u16(0).u8(1).u8(0).b, -1},
      {"an unknown operator", 8, Payload().u32(t).raw("N").u16(1).u8(1).u8(7).b, -1},
      {"a column past the table", 8, Payload().u32(t).raw("N").u16(1).u8(3).u8(0).b, 75},
      {"a table handle never issued", 8, Payload().u32(999).raw("N").u16(0).b, -1},
      {"release without its handle", 9, Payload().u16(1).b, -1},
      {"release with a byte more", 9, Payload().u32(c).u8(0).b, -1},
      {"values cut short", 10, Payload().u32(c).u8(1).b, -1},
      {"fetch with a byte more", 11, Payload().u32(c).u8(0).b, -1},
      {"insert of one column too few", 12, WriteForm(t, {S(5)}), -1},
      {"insert of one column too many", 12, WriteForm(t, {S(5), A("a"), S(1)}), -1},
      {"insert with a marker of neither", 12, Payload().u32(t).raw("?").u16(5).raw(" ").path("a").b, -1},
      {"insert with a text cut short", 12, Payload().u32(t).raw(" ").u16(5).raw(" ").u16(9).raw("ab").b, -1},
      {"insert with a text without its NUL", 12, Payload().u32(t).raw(" ").u16(5).raw(" ").u16(3).raw("abc").b, -1},
      {"insert of a text longer than its field", 12, WriteForm(t, {S(5), A("fiver")}), 31},
      {"delete with a byte more", 13, Payload().u32(c).u8(0).b, -1},
      {"lock with a byte more", 20, Payload().u32(c).u8(0).b, -1},
      {"unlock cut short", 21, Payload().u8(1).b, -1},
      {"BLOB length without a column", 22, Payload().u32(c).b, -1},
      {"next piece with a byte more", 23, Payload().u32(c).u8(0).b, -1},
      {"BLOB range cut short", 24, Payload().u32(c).u8(1).u32(0).b, -1},
      {"close BLOB with a byte more", 25, Payload().u32(c).u8(0).b, -1},
      {"update cut short", 26, Bytes(good.begin(), good.end() - 1), -1},
      {"update with a byte more", 26, Payload().raw(std::string(good.begin(), good.end())).u8(0).b, -1},
      {"update with a marker on a column of neither", 26, Payload().u32(c).raw("+").b, -1},
      {"end with a byte more", 30, Payload().u32(c).u8(0).b, -1},
      {"an unused code", 27, Payload().u32(c).b, -1},
      {"a cursor request on a table handle", 11, Payload().u32(t).b, 76},
      {"a BLOB length of a column past the table", 22, Payload().u32(c).u8(2).b, 75},
      {"a BLOB range of column 0", 24, Payload().u32(c).u8(0).u32(0).u32(1).b, 75},
      {"a BLOB length of a column that holds none", 22, Payload().u32(c).u8(0).b, 30},
  });
  EXPECT_EQ(Scan(t), (std::vector<Row>{{"1", "one"}}));
  // The cursor still stands on its record.
  EXPECT_EQ(client.Request(26, good).status, 0);
  EXPECT_EQ(Scan(t), (std::vector<Row>{{"2", "two"}}));
}

// A companion killed while it inserts and updates leaves a table that
// opens, each record old or new.
TEST(RecordCrash, KilledDuringInsertsAndUpdatesLeavesOldOrNewRecords) {
  TempDir dir;
  std::vector<std::vector<std::string>> rows;
  // X repeats the key, and the worker's updates write it again, so a record put together from two
  // versions would show as an X that does not match its K.
  for (int k = 0; k < 40; ++k) rows.push_back({std::to_string(k), "old", std::to_string(k)});
  ASSERT_TRUE(PxWrite(dir / "crash.db", {{"K", pxfShort, 2}, {"STATE", pxfAlpha, 250}, {"X", pxfNumber, 8}}, rows));
  for (int round = 0; round < 3; ++round) {
    PdxClient client;
    ASSERT_TRUE(client.Start(true));
    ASSERT_EQ(client.Request(0, SessionBlock('S', "")).status, 0);
    // The index is made once; the later rounds go on with the table as the kill and the recovery
    // before them left it.
    if (round == 0) {
      ASSERT_EQ(client.Request(6, PrimaryIndex(dir / "CRASH", {"K"})).status, 0);
    }
    Reply open = client.Request(4, Payload().path(dir / "CRASH").b);
    ASSERT_EQ(open.status, 0);
    uint32_t t = open.u32(0);
    // Counts finished pairs of update and insert. It is atomic because the main thread waits on it
    // while the worker counts.
    std::atomic<int> done{0};
    std::thread worker([&] {
      Reply cur = client.Request(8, Payload().u32(t).raw("Y").u16(0).b);
      if (cur.status != 0) return;
      uint32_t c = cur.u32(0);
      if (client.Request(10, Payload().u32(c).b).status != 0) return;
      for (int i = 0; i < 100000; ++i) {
        Reply r = client.Request(11, Payload().u32(c).b);
        // At the end of the table the cursor is started again, so the worker keeps changing
        // records until the kill makes a request fail, and that failure is also what ends the
        // thread.
        if (r.status == 101 && client.Request(10, Payload().u32(c).b).status == 0) continue;
        if (r.status != 0) return;
        Row row = ParseRecord(r.data);
        int k = std::stoi(row[0]);
        if (client.Request(26, WriteForm(c, {S(k), A("new" + std::to_string(round)), N(k)})).status != 0) return;
        // Keys of added rows start at 1000, 11000 and 21000 in the three rounds, which keeps them
        // apart from one another and from the 40 original rows below 1000.
        if (client.Request(12, WriteForm(t, {S(1000 + round * 10000 + i), A("inserted"), N(1)})).status != 0)
          return;
        done = i + 1;
      }
    });
    while (done < 5 + 7 * round) std::this_thread::yield();
    kill(static_cast<pid_t>(client.WindowNumber()), SIGKILL);
    worker.join();
    uint32_t error = 0;
    EXPECT_EQ(client.Process().WaitEnd(10000, &error), 1);
    PdxClient next;
    ASSERT_TRUE(next.Start(false));
    ASSERT_EQ(next.Request(0, SessionBlock('S', "")).status, 0);
    Reply reopen = next.Request(4, Payload().path(dir / "CRASH").b);
    // The first open after the kill has to finish with the journal left behind, so the table is
    // checked through pxlib only after this open and the close below.
    ASSERT_EQ(reopen.status, 0) << "round " << round;
    EXPECT_FALSE(std::filesystem::exists(dir / "crash.tavj")) << "rolled back at the open";
    ASSERT_EQ(next.Request(5, Payload().u32(reopen.u32(0)).b).status, 0);
    PxContents c = PxRead(dir / "crash.db");
    ASSERT_TRUE(c.ok) << "round " << round;
    int original = 0;
    for (const auto& row : c.rows) {
      int k = std::stoi(row[0]);
      if (k < 1000) {
        ++original;
        // rfind with position 0 can match only at the start, so this tests the prefix "new". Any
        // round's number may follow it, since rows updated in an earlier round keep their text.
        EXPECT_TRUE(row[1] == "old" || row[1].rfind("new", 0) == 0) << row[1];
        EXPECT_EQ(row[2], std::to_string(k));
      } else if (row[1] == "inserted") {
        EXPECT_EQ(row[2], "1");
      } else {
        // The cursor walks on into the rows the worker appended, and may
        // have updated some before the kill landed.
        EXPECT_EQ(row[1].rfind("new", 0), 0u) << row[1];
        EXPECT_EQ(row[2], std::to_string(k));
      }
    }
    // Each original row must be there once: a half-finished update or block split could lose one
    // or leave it twice.
    EXPECT_EQ(original, 40) << "round " << round;
  }
}

// The journal, as a writer that died would leave it: the old bytes of
// what it was changing.
class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::vector<std::string>> rows;
    for (int k = 0; k < 30; ++k) rows.push_back({std::to_string(k), "row" + std::to_string(k)});
    ASSERT_TRUE(PxWrite(db, {{"K", pxfShort, 2}, {"V", pxfAlpha, 250}}, rows));
    // The whole file is kept as it was, because the recovery tests compare bytes and not records.
    before = Bytes(db);
  }
  static std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static void Write(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  // A journal of `regions` (offset, length) of `old`, and the old size.
  static std::vector<uint8_t> JournalOf(const std::vector<uint8_t>& old,
                                        const std::vector<std::pair<size_t, size_t>>& regions) {
    // Layout: eight bytes of mark, the old file size, then offset, length and old bytes for each
    // region, and a hash at the end. The numbers are 64 bits, low byte first.
    std::vector<uint8_t> j = {'T', 'A', 'V', 'J', 'R', 'N', 'L', '1'};
    auto u64 = [&](uint64_t v) {
      for (int i = 0; i < 8; ++i) j.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // The old size lets recovery cut off what a change had appended, which no region of old bytes
    // could express.
    u64(old.size());
    for (auto [at, n] : regions) {
      u64(at);
      u64(n);
      j.insert(j.end(), old.begin() + static_cast<ptrdiff_t>(at), old.begin() + static_cast<ptrdiff_t>(at + n));
    }
    uint64_t h = 1469598103934665603ull;
    // Covers all bytes before it, mark and lengths included, so a journal that lost its end can be
    // told from a whole one. The constants must be those the record layer uses.
    for (uint8_t x : j) h = (h ^ x) * 1099511628211ull;
    u64(h);
    return j;
  }
  // Opening the table finishes with the journal: the old bytes stand.
  void ExpectOpenLeavesTheOldTable() {
    PdxFile f;
    ASSERT_EQ(f.Open(db), 0);
    // Closed before the comparison, so the file is read as the open and close leave it. The
    // journal must be gone as well, or a later open would put old bytes over newer changes.
    f.Close();
    EXPECT_EQ(Bytes(db), before);
    EXPECT_FALSE(std::filesystem::exists(journal));
  }
  TempDir dir;
  // Both paths are built from `dir`, which must therefore stay declared before them. The journal
  // has the table's name with another extension, which is how the open finds it.
  std::string db = dir / "jr.db";
  std::string journal = dir / "jr.tavj";
  std::vector<uint8_t> before;
};

TEST_F(Journal, AWholeJournalPutsTheOldBytesBack) {
  // Half a change: the header and the first block overwritten, a block
  // added at the end.
  ASSERT_GE(before.size(), 0x800u + 16384u);
  std::vector<uint8_t> damaged = before;
  // The overwritten ranges lie inside the two journaled regions, 0 to 0x78 and the 16384 bytes
  // from 0x800. The block appended below is in neither and can go only by means of the old size.
  std::fill(damaged.begin() + 0x06, damaged.begin() + 0x0A, uint8_t{0x77});
  std::fill(damaged.begin() + 0x806, damaged.begin() + 0x8C8, uint8_t{0x55});
  damaged.resize(damaged.size() + 16384, 0x33);
  Write(db, damaged);
  Write(journal, JournalOf(before, {{0, 0x78}, {0x800, 16384}}));
  ExpectOpenLeavesTheOldTable();
}

TEST_F(Journal, AJournalCutShortWasNeverActedOn) {
  std::vector<uint8_t> j = JournalOf(before, {{0, 0x78}});
  // Takes off the last byte of the hash. The table itself is left undamaged: a journal that was
  // not finished means that the change had not begun, so it must be dropped and nothing written
  // back.
  j.pop_back();
  Write(journal, j);
  ExpectOpenLeavesTheOldTable();
}

TEST_F(Journal, AChangeThatCannotBeWrittenLeavesTheTableAsItWas) {
  // 64 records fill a block of 16 KB; 30 records, so the 65th record
  // needs a new block beyond the file's end.
  PdxFile f;
  ASSERT_EQ(f.Open(db), 0);
  std::string record(f.RecordSize(), '\0');
  // A short is stored high byte first with its sign bit flipped, so 0x80 and 100 are the number
  // 100. The loop below writes 100 to 133, which with the 30 rows of the fixture makes 64.
  record[0] = static_cast<char>(0x80);
  record[1] = 100;
  record[2] = 'x';
  ASSERT_EQ(f.BeginChange(), 0);
  for (int i = 0; i < 34; ++i) {
    record[1] = static_cast<char>(100 + i);
    ASSERT_EQ(f.Insert(record), 0);
  }
  f.End();
  std::vector<uint8_t> full = Bytes(db);
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  // By default a write beyond the limit kills the process. With the signal ignored the write fails
  // with an error, which is what the record layer has to handle.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old;
  // Set to the file's present size, so any write past its end fails. The hard limit stays as it
  // was, which is why the old value can be put back afterwards.
  limit.rlim_cur = full.size();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  ASSERT_EQ(f.BeginChange(), 0);
  int16_t status = f.Insert(record);
  f.End();
  // Put back before the checks, so that the limit applies to the insert and its End and to nothing
  // after them.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_NE(status, 0);
  EXPECT_EQ(Bytes(db), full);
  EXPECT_FALSE(std::filesystem::exists(journal));
  // The same PdxFile must still work after the failure and count 64 records, so the failed insert
  // may not linger in its memory either.
  ASSERT_EQ(f.BeginRead(), 0);
  EXPECT_EQ(f.RecordCount(), 64u);
  f.End();
}

}  // namespace
