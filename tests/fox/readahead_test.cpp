// Rows read ahead through the client interface and the real tavfxp process:
// every cursor kind in every fetch orientation gives the same rows, the
// same conditions with the same fetch and the same end of data as a client
// that fetches one row per exchange; only read-only cursors fetched NEXT
// get their rows in batches; changes between fetches show as they showed;
// a close after part of a batch leaves nothing behind; a driver killed
// with rows on the way is the peer death it always was.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tav/protocol/ipc.h"
#include "tests/fox/foxclient.h"
#include "tests/support/cursorscript.h"

namespace {

using foxclient::Client;
using foxclient::FoxClientTest;

constexpr int kRows = 50;

using clienttest::ReadAheadScope;
using cursorscript::Seen;

int32_t Pending(CTavClientCursor& cursor) { return clienttest::AheadPending(cursor); }

// A cursor kind: its query and declaration, and whether it may read ahead.
struct Kind {
  const char* name;
  const char* sql;
  int32_t scroll;
  int32_t insensitive;
  bool readsAhead;
};

const Kind kKinds[] = {
    {"forward read-only", "SELECT K, X FROM FOX.S.R FOR READ ONLY", 0, 0, true},
    {"forward ordered", "SELECT K, X FROM FOX.S.R ORDER BY K DESC", 0, 0, true},
    {"insensitive", "SELECT K, X FROM FOX.S.R", 0, 1, true},
    {"scroll", "SELECT K, X FROM FOX.S.R FOR READ ONLY", 1, 0, true},
    {"insensitive scroll", "SELECT K, X FROM FOX.S.R ORDER BY X", 1, 1, true},
    {"for update", "SELECT K, X FROM FOX.S.R FOR UPDATE", 0, 0, false},
    {"updatable", "SELECT K, X FROM FOX.S.R", 0, 0, true},
    {"plain scroll", "SELECT K, X FROM FOX.S.R", 1, 0, true},
    // A join comes back to no place: one row per exchange, until its rows
    // are all in a list (the scroll cursor's after LAST).
    {"join", "SELECT A.K, A.X FROM FOX.S.R A, FOX.S.R B WHERE A.K = B.K FOR READ ONLY", 0, 0, false},
    {"join scroll", "SELECT A.K, B.X FROM FOX.S.R A, FOX.S.R B WHERE A.K = B.K FOR READ ONLY", 1, 0, true},
    {"join insensitive", "SELECT A.K, B.X FROM FOX.S.R A, FOX.S.R B WHERE A.K = B.K", 0, 1, true},
};

// NEXT fetches, then a statement (none: nullptr).
struct Step {
  int fetches;
  const char* between;
};

constexpr int kWideRows = 300;

class FoxReadAheadTest : public FoxClientTest {
 protected:
  // A new table (K, X) with kRows rows, K 1..kRows, X in another order:
  // its name, FOX.S.R<n>.
  std::string MakeTable(Client& c) {
    const std::string table = "FOX.S.R" + std::to_string(++mTables);
    EXPECT_EQ(c.Exec("CREATE TABLE " + table + " (K NUMERIC(4), X CHARACTER(8))"), 1) << c.LastConditions();
    for (int k = 1; k <= kRows; ++k) {
      const std::string x = "x" + std::to_string((k * 37) % 101);
      EXPECT_EQ(c.Exec("INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", '" + x + "')"), 1)
          << c.LastConditions();
    }
    return table;
  }
  // `sql` with FOX.S.R (when it names it) standing for `table`.
  static std::string On(std::string sql, const std::string& table) {
    for (size_t at = sql.find("FOX.S.R"); at != std::string::npos; at = sql.find("FOX.S.R", at + table.size()))
      sql.replace(at, 7, table);
    return sql;
  }
  // A forward read-only cursor `name` over K of `table`, declared.
  static void DeclareKeys(Client& c, const std::string& table, const char* name, CTavSqlStmt* statement,
                          CTavClientCursor* cursor) {
    ASSERT_EQ(statement->Prepare(&c.Session(), proxytest::Wide("SELECT K FROM " + table + " FOR READ ONLY")), 1);
    ASSERT_EQ(cursor->Declare(statement, CTavIdent(name), 0, 0), 1) << foxclient::Conditions(*cursor);
  }
  // `sql` with every FOX.S.W standing for `table`.
  static std::string OnAll(std::string sql, const std::string& table) {
    for (size_t at = sql.find("FOX.S.W"); at != std::string::npos; at = sql.find("FOX.S.W", at + table.size()))
      sql.replace(at, 7, table);
    return sql;
  }

  // Runs the script on a cursor of `kind` over a fresh copy of R.
  Seen Run(const Kind& kind, bool readAhead) {
    Seen seen;
    Client c;
    EXPECT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
    const std::string table = MakeTable(c);
    const ReadAheadScope scope(readAhead);
    CTavSqlStmt statement;
    EXPECT_EQ(statement.Prepare(&c.Session(), proxytest::Wide(On(kind.sql, table))), 1) << foxclient::Conditions(statement);
    CTavClientCursor cursor;
    EXPECT_EQ(cursor.Declare(&statement, CTavIdent("RA"), kind.scroll, kind.insensitive), 1)
        << foxclient::Conditions(cursor);
    const int opened = cursor.Open();
    seen.lines.push_back("open -> " + std::to_string(opened) + " pos " + std::to_string(cursor.Position()));
    cursorscript::Play(cursor, cursorscript::OrientationScript(kRows), &seen);
    EXPECT_EQ(Pending(cursor), 0);
    return seen;
  }

  // A new table of kWideRows rows of about 1 KB (seven to a block of the
  // sequential scan: K 1.., X 'x<K>') with a tag on K: its name, FOX.S.W<n>.
  std::string MakeWideTable(Client& c) {
    const std::string table = "FOX.S.W" + std::to_string(++mTables);
    EXPECT_EQ(c.Exec("CREATE TABLE " + table +
                     " (K NUMERIC(4), X CHARACTER(8), P CHARACTER(250), Q CHARACTER(250), R CHARACTER(250),"
                     " S CHARACTER(250))"),
              1)
        << c.LastConditions();
    for (int k = 1; k <= kWideRows; ++k) {
      EXPECT_EQ(c.Exec("INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", 'x" + std::to_string(k) +
                       "', 'p', 'q', 'r', 's')"),
                1)
          << c.LastConditions();
    }
    EXPECT_EQ(c.Exec("CREATE INDEX WK" + std::to_string(mTables) + " ON " + table + " (K)"), 1) << c.LastConditions();
    return table;
  }

  // Plays `steps` on cursor RW of `kind` over a fresh wide table, the
  // statements on `other`'s connection when given (else on the cursor's),
  // then FIRST and 8 NEXT (a scroll cursor's list keeps the rows as it read
  // them); then the table's rows ("row K X", ordered by K). What the caller
  // saw, line by line; `batched` set when rows waited read ahead.
  std::vector<std::string> RunSteps(Client& c, Client* other, const Kind& kind, const std::vector<Step>& steps,
                                    bool readAhead, bool* batched) {
    const std::string table = MakeWideTable(c);
    const ReadAheadScope scope(readAhead);
    std::vector<std::string> seen;
    CTavSqlStmt statement;
    EXPECT_EQ(statement.Prepare(&c.Session(), proxytest::Wide(OnAll(kind.sql, table))), 1)
        << foxclient::Conditions(statement);
    CTavClientCursor cursor;
    EXPECT_EQ(cursor.Declare(&statement, CTavIdent("RW"), kind.scroll, kind.insensitive), 1)
        << foxclient::Conditions(cursor);
    EXPECT_EQ(cursor.Open(), 1) << foxclient::Conditions(cursor);
    auto fetched = [&](int result) {
      std::string line = "fetch " + std::to_string(result);
      for (int32_t code : clienttest::Codes(cursor)) line += " c" + std::to_string(code);
      if (result == 1) {
        for (const std::string& v : clienttest::CurrentRow(cursor)) line += " [" + v + "]";
      }
      line += " pos " + std::to_string(cursor.Position());
      if (Pending(cursor) > 0) *batched = true;
      seen.push_back(line);
    };
    Client& runner = other ? *other : c;
    for (const Step& step : steps) {
      for (int i = 0; i < step.fetches; ++i) fetched(cursor.FetchNext());
      if (!step.between) continue;
      const int ran = runner.Exec(OnAll(step.between, table));
      seen.push_back(std::string(step.between) + " -> " + std::to_string(ran) + " " + runner.LastConditions());
    }
    fetched(cursor.FetchFirst());
    for (int i = 0; i < 8; ++i) fetched(cursor.FetchNext());
    EXPECT_EQ(cursor.Close(), 1) << foxclient::Conditions(cursor);
    foxclient::Rows rows;
    EXPECT_EQ(c.Query("SELECT K, X FROM " + table + " ORDER BY K", &rows), 1) << c.LastConditions();
    for (const auto& row : rows) {
      std::string line = "row";
      for (std::string v : row) {
        while (!v.empty() && v.back() == ' ') v.pop_back();
        while (!v.empty() && v.front() == ' ') v.erase(0, 1);
        line += " " + v;
      }
      seen.push_back(line);
    }
    return seen;
  }

  // RunSteps one row per exchange and read ahead, compared line by line;
  // read-ahead must happen exactly for a kind that reads ahead. Answers the
  // lines of one row per exchange.
  std::vector<std::string> CompareSteps(Client& c, Client* other, const Kind& kind, const std::vector<Step>& steps) {
    bool unused = false;
    bool batched = false;
    const std::vector<std::string> one = RunSteps(c, other, kind, steps, false, &unused);
    const std::vector<std::string> two = RunSteps(c, other, kind, steps, true, &batched);
    EXPECT_FALSE(unused);
    EXPECT_EQ(batched, kind.readsAhead);
    EXPECT_EQ(two.size(), one.size());
    for (size_t i = 0; i < one.size() && i < two.size(); ++i) EXPECT_EQ(two[i], one[i]) << "line " << i;
    return one;
  }

  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  int mTables = 0;
};

TEST_F(FoxReadAheadTest, EveryCursorKindAndOrientationSeesWhatOneRowPerExchangeSees) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const Seen one = Run(kind, false);
    const Seen batched = Run(kind, true);
    EXPECT_FALSE(one.batched) << "without read-ahead every fetch is its own exchange";
    EXPECT_EQ(batched.batched, kind.readsAhead);
    ASSERT_EQ(batched.lines.size(), one.lines.size());
    for (size_t i = 0; i < one.lines.size(); ++i) EXPECT_EQ(batched.lines[i], one.lines[i]) << "step " << i;
    // The script reaches the end of the rows and rows were delivered.
    EXPECT_GT(cursorscript::RowLines(one), size_t(kRows) / 2);
    EXPECT_GT(cursorscript::EndLines(one), 0u);
  }
}

TEST_F(FoxReadAheadTest, ACloseAfterPartOfABatchLeavesNothingBehind) {
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  const std::string table = MakeTable(c);
  CTavSqlStmt statement;
  CTavClientCursor cursor;
  DeclareKeys(c, table, "RC", &statement, &cursor);
  if (HasFatalFailure()) return;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(cursor.Open(), 1) << foxclient::Conditions(cursor);
    for (int k = 1; k <= 3 + round; ++k) {
      ASSERT_EQ(cursor.FetchNext(), 1) << foxclient::Conditions(cursor);
      EXPECT_EQ(std::stoi(clienttest::CurrentRow(cursor)[0]), k);
    }
    EXPECT_GT(Pending(cursor), 0) << "the rest of the batch waits in the client";
    ASSERT_EQ(cursor.Close(), 1) << foxclient::Conditions(cursor);
    EXPECT_EQ(Pending(cursor), 0);
    // Closed, the cursor delivers nothing of the old batch.
    EXPECT_EQ(cursor.FetchNext(), 0);
    EXPECT_EQ(clienttest::Codes(cursor), std::vector<int32_t>{int32_t(kTavCursorClosed)});
  }
  // Opened again it starts from the first row and reads every row once.
  ASSERT_EQ(cursor.Open(), 1) << foxclient::Conditions(cursor);
  int n = 0;
  while (cursor.FetchNext() == 1) {
    ++n;
    EXPECT_EQ(std::stoi(clienttest::CurrentRow(cursor)[0]), n);
  }
  EXPECT_EQ(clienttest::Codes(cursor), std::vector<int32_t>{int32_t(kTavCursorEndOfSet)});
  EXPECT_EQ(n, kRows);
  ASSERT_EQ(cursor.Close(), 1);
  // The connection goes on as before.
  foxclient::Rows rows;
  ASSERT_EQ(c.Query("SELECT COUNT(*) FROM " + table, &rows), 1) << c.LastConditions();
  EXPECT_EQ(rows, (foxclient::Rows{{"50"}}));
}

// A commit or rollback between fetches closes the cursor: rows read ahead
// before it are not delivered, the next fetch finds the cursor closed and
// its position is the one the delivered rows left, as one row per
// exchange has it; a statement that closes nothing leaves the batch
// delivering, and a close answers the position the client saw.
TEST_F(FoxReadAheadTest, StatementsBetweenFetchesCloseTheCursorAsTheyDid) {
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  const std::string table = MakeTable(c);
  auto run = [&](bool readAhead, const std::string& between, const char* query) {
    const ReadAheadScope scope(readAhead);
    std::vector<std::string> seen;
    CTavSqlStmt statement;
    EXPECT_EQ(statement.Prepare(&c.Session(), proxytest::Wide(On(query, table))), 1);
    CTavClientCursor cursor;
    EXPECT_EQ(cursor.Declare(&statement, CTavIdent("RB"), 0, 0), 1);
    EXPECT_EQ(cursor.Open(), 1) << foxclient::Conditions(cursor);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(cursor.FetchNext(), 1) << foxclient::Conditions(cursor);
    EXPECT_EQ(Pending(cursor) > 0, readAhead);
    const int ran = c.Exec(On(between, table));
    seen.push_back("between " + std::to_string(ran) + " " + c.LastConditions());
    seen.push_back("position " + std::to_string(cursor.Position()));
    for (int i = 0; i < 3; ++i) {
      const int result = cursor.FetchNext();
      std::string line = "fetch " + std::to_string(result) + " " + foxclient::Conditions(cursor);
      if (result == 1) line += " " + clienttest::CurrentRow(cursor)[0];
      seen.push_back(line);
    }
    const int closed = cursor.Close();
    seen.push_back("close " + std::to_string(closed) + " position " + std::to_string(cursor.Position()));
    return seen;
  };
  for (const char* between : {"COMMIT WORK", "ROLLBACK WORK", "UPDATE FOX.S.R SET X = 'none' WHERE K = 0"}) {
    // The last query's batch reaches the end of its rows: the driver's
    // cursor stands after the last row while the client is on the second.
    for (const char* query : {"SELECT K FROM FOX.S.R FOR READ ONLY", "SELECT K FROM FOX.S.R ORDER BY K DESC",
                              "SELECT K FROM FOX.S.R WHERE K < 9 FOR READ ONLY"}) {
      SCOPED_TRACE(std::string(between) + " / " + query);
      const std::vector<std::string> one = run(false, between, query);
      EXPECT_EQ(run(true, between, query), one);
      const bool closes = std::string(between).find("WORK") != std::string::npos;
      ASSERT_EQ(one.size(), 6u);
      EXPECT_EQ(one[2].find("fetch 1"), closes ? std::string::npos : 0u) << one[2];
    }
  }
}

// Changes between fetches (statements of the same connection) show in the
// rows after them as they show one row per exchange: rows read ahead
// before a change are read again from the place the delivered rows left,
// each scan with the records it had read by then as it had read them (a
// sequential scan reads blocks of records, so a change inside the block it
// stands in shows in neither). A join keeps one row per exchange.
TEST_F(FoxReadAheadTest, ChangesBetweenFetchesShowAsOneRowPerExchangeShowsThem) {
  const Kind queries[] = {
      {"sequential", "SELECT K, X FROM FOX.S.W FOR READ ONLY", 0, 0, true},
      {"index range", "SELECT K, X FROM FOX.S.W WHERE K > 0 AND K < 250 FOR READ ONLY", 0, 0, true},
      {"scroll", "SELECT K, X FROM FOX.S.W FOR READ ONLY", 1, 0, true},
      {"ordered", "SELECT K, X FROM FOX.S.W ORDER BY K DESC", 0, 0, true},
      {"join", "SELECT A.K, B.X FROM FOX.S.W A, FOX.S.W B WHERE A.K = B.K FOR READ ONLY", 0, 0, false},
  };
  // The first script changes the first row after the open read it; the
  // second changes rows of the batch the third fetch stands in, in the
  // first block and in a later one, and reaches batches of 64 rows that
  // cross more blocks than a scan keeps.
  const std::vector<std::vector<Step>> scripts = {
      {{0, "UPDATE FOX.S.W SET X = 'first' WHERE K = 1"}, {20, "DELETE FROM FOX.S.W WHERE K = 30"}, {40, nullptr}},
      {{3, "UPDATE FOX.S.W SET X = 'mid' WHERE K = 5 OR K = 16"},
       {0, "DELETE FROM FOX.S.W WHERE K = 40"},
       {40, "UPDATE FOX.S.W SET X = 'far' WHERE K = 120"},
       {80, "INSERT INTO FOX.S.W VALUES (7, 'late', 'p', 'q', 'r', 's')"},
       {30, "UPDATE FOX.S.W SET X = 'none' WHERE K = 0"},
       {400, nullptr}},
  };
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  for (const Kind& query : queries) {
    for (size_t script = 0; script < scripts.size(); ++script) {
      SCOPED_TRACE(std::string(query.name) + " / script " + std::to_string(script));
      const std::vector<std::string> one = CompareSteps(c, nullptr, query, scripts[script]);
      // The changes after the open show at all (the ordered cursor's rows
      // were all read at its open).
      if (std::string(query.name) != "ordered") {
        EXPECT_TRUE(Has(one, script == 0 ? "[first" : "[far")) << query.name;
      }
    }
  }
}

// An updatable cursor (not FOR UPDATE) reads ahead too: a positioned UPDATE
// or DELETE takes the cursor back to the row the client stands on before
// it runs, so it changes that row (its SET reading that row's values) and
// the fetches after it go on as one row per exchange.
TEST_F(FoxReadAheadTest, PositionedChangesReachTheRowTheClientStandsOn) {
  const Kind queries[] = {
      {"sequential", "SELECT K, X FROM FOX.S.W", 0, 0, true},
      {"index range", "SELECT K, X FROM FOX.S.W WHERE K > 0 AND K < 250", 0, 0, true},
  };
  const std::vector<Step> script = {
      {3, "UPDATE FOX.S.W SET X = 'moved' WHERE CURRENT OF RW"},
      {20, "DELETE FROM FOX.S.W WHERE CURRENT OF RW"},
      {1, "UPDATE FOX.S.W SET X = 'one' WHERE CURRENT OF RW"},
      {0, "UPDATE FOX.S.W SET X = 'again' WHERE CURRENT OF RW"},
      {60, "DELETE FROM FOX.S.W WHERE CURRENT OF RW"},
      {300, "DELETE FROM FOX.S.W WHERE CURRENT OF RW"},
  };
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  for (const Kind& query : queries) {
    SCOPED_TRACE(query.name);
    const std::vector<std::string> one = CompareSteps(c, nullptr, query, script);
    EXPECT_TRUE(Has(one, "row 3 moved"));
    EXPECT_FALSE(Has(one, "row 23 "));
    EXPECT_TRUE(Has(one, "row 24 again"));
    EXPECT_FALSE(Has(one, "row 84 "));
    EXPECT_TRUE(Has(one, "row 85 x85"));
  }
}

// A cursor a positioned statement named fetches one row per exchange from
// then on, through a reopen too; before that it read ahead.
TEST_F(FoxReadAheadTest, ACursorAPositionedStatementNamedKeepsOneRowPerExchange) {
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  const std::string table = MakeTable(c);
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(), proxytest::Wide("SELECT K, X FROM " + table)), 1)
      << foxclient::Conditions(statement);
  CTavClientCursor cursor;
  ASSERT_EQ(cursor.Declare(&statement, CTavIdent("RP"), 0, 0), 1) << foxclient::Conditions(cursor);
  ASSERT_EQ(cursor.Open(), 1) << foxclient::Conditions(cursor);
  for (int k = 1; k <= 2; ++k) ASSERT_EQ(cursor.FetchNext(), 1) << foxclient::Conditions(cursor);
  EXPECT_GT(Pending(cursor), 0) << "an updatable cursor not FOR UPDATE reads ahead";
  // Prepared with rows waiting, run after: it reaches the row delivered.
  CTavSqlStmt positioned;
  ASSERT_EQ(positioned.Prepare(&c.Session(), proxytest::Wide("UPDATE " + table + " SET X = 'two' WHERE CURRENT OF RP")),
            1)
      << foxclient::Conditions(positioned);
  EXPECT_EQ(positioned.Execute(), 1) << foxclient::Conditions(positioned);
  auto oneByOne = [&](int from) {
    int k = from;
    while (cursor.FetchNext() == 1) {
      EXPECT_EQ(std::stoi(clienttest::CurrentRow(cursor)[0]), ++k);
      EXPECT_EQ(Pending(cursor), 0) << "row " << k;
    }
    EXPECT_EQ(k, kRows);
  };
  oneByOne(2);
  ASSERT_EQ(cursor.Close(), 1);
  ASSERT_EQ(cursor.Open(), 1) << foxclient::Conditions(cursor);
  oneByOne(0);
  ASSERT_EQ(cursor.Close(), 1);
  foxclient::Rows rows;
  ASSERT_EQ(c.Query("SELECT X FROM " + table + " WHERE K = 2", &rows), 1) << c.LastConditions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].substr(0, 3), "two");
}

// A change on another connection of the same process between two fetches
// reaches the rows after it as it reached them one row per exchange.
TEST_F(FoxReadAheadTest, ChangesOfAnotherConnectionShowAsTheyShowed) {
  const Kind query = {"sequential", "SELECT K, X FROM FOX.S.W FOR READ ONLY", 0, 0, true};
  const std::vector<Step> script = {
      {3, "UPDATE FOX.S.W SET X = 'mid' WHERE K = 16"},
      {10, "DELETE FROM FOX.S.W WHERE K = 40"},
      {50, nullptr},
  };
  Client c;
  Client other;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  ASSERT_TRUE(other.Connected()) << foxclient::Conditions(other.Session());
  const std::vector<std::string> one = CompareSteps(c, &other, query, script);
  EXPECT_TRUE(Has(one, "[mid"));
  EXPECT_FALSE(Has(one, "[40]"));
}

// A statement that cannot change data (another cursor's prepare, open,
// fetch and close) leaves the rows read ahead to be delivered; one that
// may change data sends the cursor back to the rows delivered, and the
// next fetch reads on from there.
TEST_F(FoxReadAheadTest, ALookupBetweenFetchesKeepsTheBatchAChangeReadsItAgain) {
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  const std::string table = MakeTable(c);
  CTavSqlStmt statement;
  CTavClientCursor cursor;
  DeclareKeys(c, table, "RL", &statement, &cursor);
  if (HasFatalFailure()) return;
  ASSERT_EQ(cursor.Open(), 1) << foxclient::Conditions(cursor);
  for (int k = 1; k <= 2; ++k) ASSERT_EQ(cursor.FetchNext(), 1) << foxclient::Conditions(cursor);
  const int32_t pending = Pending(cursor);
  ASSERT_GT(pending, 1);
  {
    CTavSqlStmt lookup;
    ASSERT_EQ(lookup.Prepare(&c.Session(), proxytest::Wide("SELECT X FROM " + table + " WHERE K = 7 FOR READ ONLY")),
              1);
    CTavClientCursor inner;
    ASSERT_EQ(inner.Declare(&lookup, CTavIdent("RI"), 0, 0), 1) << foxclient::Conditions(inner);
    ASSERT_EQ(inner.Open(), 1) << foxclient::Conditions(inner);
    ASSERT_EQ(inner.FetchNext(), 1) << foxclient::Conditions(inner);
    ASSERT_EQ(inner.Close(), 1);
  }
  ASSERT_EQ(cursor.FetchNext(), 1) << foxclient::Conditions(cursor);
  EXPECT_EQ(std::stoi(clienttest::CurrentRow(cursor)[0]), 3);
  EXPECT_EQ(Pending(cursor), pending - 1) << "the batch went on";
  EXPECT_EQ(c.Exec("UPDATE " + table + " SET X = 'changed' WHERE K = 0"), 0);
  ASSERT_EQ(cursor.FetchNext(), 1) << foxclient::Conditions(cursor);
  EXPECT_EQ(std::stoi(clienttest::CurrentRow(cursor)[0]), 4);
  EXPECT_EQ(Pending(cursor), 0) << "the row came alone, read again after the change";
  int k = 4;
  while (cursor.FetchNext() == 1) EXPECT_EQ(std::stoi(clienttest::CurrentRow(cursor)[0]), ++k);
  EXPECT_EQ(k, kRows);
  ASSERT_EQ(cursor.Close(), 1);
}

// A lookup (open, NEXT, close) whose open brought its row: whatever
// follows the close, on the cursor or the connection, sees what it sees
// when every fetch is its own exchange.
TEST_F(FoxReadAheadTest, WhatFollowsALookupsCloseSeesWhatOneRowPerExchangeSees) {
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  struct Lookup {
    const char* sql;
  };
  const Lookup lookups[] = {
      {"SELECT K, X FROM FOX.S.R WHERE K = 7 FOR READ ONLY"},
      {"SELECT K, X FROM FOX.S.R WHERE K = 7"},
      {"SELECT K, X FROM FOX.S.R WHERE K = 7 FOR UPDATE"},
      {"SELECT K, X FROM FOX.S.R WHERE K > 0 FOR READ ONLY"},
  };
  // What follows the close, on the cursor or the connection.
  const char* const afterwards[] = {"questions", "fetch",   "reopen", "close", "commit",
                                    "update",    "delete current", "free", "drop"};
  auto run = [&](const Lookup& lookup, const char* after, int fetches, bool readAhead) {
    const std::string table = MakeTable(c);
    EXPECT_EQ(c.Exec("CREATE INDEX RK" + std::to_string(mTables) + " ON " + table + " (K)"), 1) << c.LastConditions();
    const ReadAheadScope scope(readAhead);
    std::vector<std::string> seen;
    auto conditions = [](CTavClientObj& o) {
      std::string line;
      for (int32_t code : clienttest::Codes(o)) line += " c" + std::to_string(code);
      return line;
    };
    auto statement = std::make_unique<CTavSqlStmt>();
    EXPECT_EQ(statement->Prepare(&c.Session(), proxytest::Wide(On(lookup.sql, table))), 1);
    CTavClientCursor cursor;
    EXPECT_EQ(cursor.Declare(statement.get(), CTavIdent("RL"), 0, 0), 1) << foxclient::Conditions(cursor);
    auto lookOnce = [&] {
      seen.push_back("open " + std::to_string(cursor.Open()) + conditions(cursor));
      for (int i = 0; i < fetches; ++i) {
        const int result = cursor.FetchNext();
        std::string line = "fetch " + std::to_string(result) + conditions(cursor);
        if (result == 1) line += " " + clienttest::CurrentRow(cursor)[0];
        seen.push_back(line);
      }
      seen.push_back("close " + std::to_string(cursor.Close()) + conditions(cursor));
    };
    lookOnce();
    const std::string what = after;
    if (what == "questions") {
      seen.push_back("open? " + std::to_string(cursor.IsOpen()) + " position " + std::to_string(cursor.Position()) +
                     " updatable " + std::to_string(cursor.IsUpdatable()));
    } else if (what == "fetch") {
      seen.push_back("fetch " + std::to_string(cursor.FetchNext()) + conditions(cursor));
    } else if (what == "reopen") {
      lookOnce();
      seen.push_back("position " + std::to_string(cursor.Position()));
    } else if (what == "close") {
      seen.push_back("close " + std::to_string(cursor.Close()) + conditions(cursor));
    } else if (what == "commit" || what == "update" || what == "drop") {
      const std::string sql = what == "commit"   ? "COMMIT WORK"
                              : what == "update" ? "UPDATE " + table + " SET X = 'new' WHERE K = 7"
                                                 : "DROP TABLE " + table;
      seen.push_back(what + " " + std::to_string(c.Exec(sql)) + " " + c.LastConditions());
    } else if (what == "delete current") {
      seen.push_back(what + " " + std::to_string(c.Exec("DELETE FROM " + table + " WHERE CURRENT OF RL")) + " " +
                     c.LastConditions());
    } else if (what == "free") {
      statement.reset();
      seen.push_back("open after free " + std::to_string(cursor.Open()) + conditions(cursor));
    }
    foxclient::Rows rows;
    const int queried = c.Query("SELECT K, X FROM " + table + " WHERE K = 7", &rows);
    seen.push_back("query " + std::to_string(queried) + " " + std::to_string(rows.size()));
    return seen;
  };
  for (const Lookup& lookup : lookups) {
    for (const char* after : afterwards) {
      for (int fetches = 1; fetches <= 2; ++fetches) {
        SCOPED_TRACE(std::string(lookup.sql) + " / " + after + " / " + std::to_string(fetches));
        const std::vector<std::string> one = run(lookup, after, fetches, false);
        EXPECT_EQ(run(lookup, after, fetches, true), one);
      }
    }
  }
}

// Plain rows after the first of a batch travel as their values alone; rows
// with NULLs among them, a give-back into their middle and every
// orientation after them see what one row per exchange sees.
TEST_F(FoxReadAheadTest, LeanRowsAmongWholeOnesSeeWhatOneRowPerExchangeSees) {
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  const std::string table = "FOX.S.N" + std::to_string(++mTables);
  ASSERT_EQ(c.Exec("CREATE TABLE " + table + " (K NUMERIC(4), X CHARACTER(8), N NUMERIC(6, 2))"), 1)
      << c.LastConditions();
  for (int k = 1; k <= kRows; ++k) {
    // Every third X and every fifth N is NULL.
    const std::string x = k % 3 == 0 ? "NULL" : "'x" + std::to_string(k) + "'";
    const std::string n = k % 5 == 0 ? "NULL" : std::to_string(k) + ".25";
    ASSERT_EQ(c.Exec("INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", " + x + ", " + n + ")"), 1)
        << c.LastConditions();
  }
  // Runs of NEXT with give-backs into their middle.
  std::vector<cursorscript::Step> script;
  for (int i = 0; i < 12; ++i) script.push_back({'N'});
  for (cursorscript::Step t : {cursorscript::Step{'R', -3}, {'N'}, {'N'}, {'P'}, {'N'}, {'A', 7}})
    script.push_back(t);
  for (int i = 0; i < 25; ++i) script.push_back({'N'});
  for (cursorscript::Step t : {cursorscript::Step{'F'}, {'N'}, {'N'}, {'R', 10}}) script.push_back(t);
  for (int i = 0; i < kRows; ++i) script.push_back({'N'});
  const char* const queries[] = {"SELECT K, X, N FROM FOX.S.R FOR READ ONLY", "SELECT K, X, N FROM FOX.S.R ORDER BY N"};
  for (const char* query : queries) {
    SCOPED_TRACE(query);
    uint32_t lean[2] = {0, 0};
    Seen seen[2];
    for (int readAhead = 0; readAhead < 2; ++readAhead) {
      const ReadAheadScope scope(readAhead != 0);
      CTavSqlStmt statement;
      ASSERT_EQ(statement.Prepare(&c.Session(), proxytest::Wide(On(query, table))), 1)
          << foxclient::Conditions(statement);
      CTavClientCursor cursor;
      ASSERT_EQ(cursor.Declare(&statement, CTavIdent("RN"), 1, 0), 1) << foxclient::Conditions(cursor);
      ASSERT_EQ(cursor.Open(), 1) << foxclient::Conditions(cursor);
      // The lean rows counted before the give-back reads them again.
      for (size_t i = 0; i < 12; ++i) {
        const int result = cursorscript::Do(cursor, script[i]);
        std::string line = "N -> " + std::to_string(result);
        for (const std::string& v : clienttest::CurrentRow(cursor)) line += " [" + v + "]";
        seen[readAhead].lines.push_back(line + " pos " + std::to_string(cursor.Position()));
      }
      lean[readAhead] = clienttest::AheadLeanRows(cursor);
      cursorscript::Play(cursor, std::vector<cursorscript::Step>(script.begin() + 12, script.end()), &seen[readAhead]);
    }
    EXPECT_EQ(lean[0], 0u);
    EXPECT_GT(lean[1], 5u) << "plain rows of a batch come lean";
    EXPECT_TRUE(Has(seen[0].lines, "[<null>]"));
    ASSERT_EQ(seen[1].lines.size(), seen[0].lines.size());
    for (size_t i = 0; i < seen[0].lines.size(); ++i) EXPECT_EQ(seen[1].lines[i], seen[0].lines[i]) << "step " << i;
  }
}

// A positioned UPDATE after lean rows of an updatable cursor reaches the
// row the client stands on, and the rows after it are read afresh.
TEST_F(FoxReadAheadTest, APositionedUpdateAfterLeanRowsReachesTheRowDelivered) {
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  auto run = [&](bool readAhead, uint32_t* lean) {
    const std::string table = MakeTable(c);
    const ReadAheadScope scope(readAhead);
    std::vector<std::string> seen;
    CTavSqlStmt statement;
    EXPECT_EQ(statement.Prepare(&c.Session(), proxytest::Wide("SELECT K, X FROM " + table)), 1)
        << foxclient::Conditions(statement);
    CTavClientCursor cursor;
    EXPECT_EQ(cursor.Declare(&statement, CTavIdent("RU"), 0, 0), 1) << foxclient::Conditions(cursor);
    EXPECT_EQ(cursor.Open(), 1) << foxclient::Conditions(cursor);
    auto fetch = [&] {
      const int result = cursor.FetchNext();
      std::string line = "fetch " + std::to_string(result) + " " + foxclient::Conditions(cursor);
      if (result == 1) {
        for (const std::string& v : clienttest::CurrentRow(cursor)) line += " [" + v + "]";
      }
      seen.push_back(line);
    };
    for (int i = 0; i < 10; ++i) fetch();
    *lean = clienttest::AheadLeanRows(cursor);
    if (readAhead) {
      EXPECT_GT(Pending(cursor), 0);
    }
    const int updated = c.Exec("UPDATE " + table + " SET X = 'ten' WHERE CURRENT OF RU");
    seen.push_back("update " + std::to_string(updated) + " " + c.LastConditions());
    for (int i = 0; i < 5; ++i) fetch();
    EXPECT_EQ(cursor.Close(), 1);
    foxclient::Rows rows;
    EXPECT_EQ(c.Query("SELECT K FROM " + table + " WHERE X = 'ten'", &rows), 1) << c.LastConditions();
    for (const auto& row : rows) seen.push_back("ten at " + row[0]);
    return seen;
  };
  uint32_t lean[2] = {0, 0};
  const std::vector<std::string> one = run(false, &lean[0]);
  const std::vector<std::string> two = run(true, &lean[1]);
  EXPECT_EQ(two, one);
  EXPECT_GT(lean[1], 3u);
  ASSERT_FALSE(one.empty());
  EXPECT_NE(one.back().find("10"), std::string::npos) << one.back();
}

// Waits for process `pid` to end (pidfd: no polling by time).
void AwaitEnd(int pid) {
  const int fd = int(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return;  // already gone
  pollfd p{fd, POLLIN, 0};
  poll(&p, 1, -1);
  close(fd);
}

TEST_F(FoxReadAheadTest, ADriverKilledWithRowsOnTheWayIsThePeerDeathItWas) {
  // Per mode, what the fetches after the kill and the operations after
  // them answer.
  auto run = [&](bool readAhead) {
    std::vector<std::string> seen;
    Client c;
    EXPECT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
    const std::string table = MakeTable(c);
    const ReadAheadScope scope(readAhead);
    CTavSqlStmt statement;
    EXPECT_EQ(statement.Prepare(&c.Session(), proxytest::Wide("SELECT K FROM " + table + " FOR READ ONLY")), 1);
    CTavClientCursor cursor;
    EXPECT_EQ(cursor.Declare(&statement, CTavIdent("RK"), 0, 0), 1);
    EXPECT_EQ(cursor.Open(), 1) << foxclient::Conditions(cursor);
    // The open brings the first row, the next fetch a batch.
    EXPECT_EQ(cursor.FetchNext(), 1) << foxclient::Conditions(cursor);
    EXPECT_EQ(cursor.FetchNext(), 1) << foxclient::Conditions(cursor);
    const int32_t pending = Pending(cursor);
    EXPECT_EQ(pending > 0, readAhead);
    const std::vector<int> drivers = FoxDrivers();
    EXPECT_EQ(drivers.size(), 1u);
    for (int pid : drivers) {
      kill(pid, SIGKILL);
      AwaitEnd(pid);
    }
    // The rows that had arrived are the driver's answers given before it
    // died; the first fetch that needs the driver meets its death.
    for (int32_t i = 0; i < pending; ++i) EXPECT_EQ(cursor.FetchNext(), 1) << i;
    for (int i = 0; i < 2; ++i) {
      const int result = cursor.FetchNext();
      seen.push_back("fetch " + std::to_string(result) + " " + foxclient::Conditions(cursor));
    }
    seen.push_back("position " + std::to_string(cursor.Position()));
    const int closed = cursor.Close();
    seen.push_back("close " + std::to_string(closed) + " " + foxclient::Conditions(cursor));
    EXPECT_EQ(Pending(cursor), 0);
    const int ran = c.Exec("DELETE FROM " + table);
    seen.push_back("exec " + std::to_string(ran) + " " + c.LastConditions());
    return seen;
  };
  const std::vector<std::string> one = run(false);
  const std::vector<std::string> batched = run(true);
  EXPECT_EQ(batched, one);
  ASSERT_FALSE(one.empty());
  EXPECT_NE(one[0].find(std::to_string(kTavErrServerDied)), std::string::npos) << one[0];
}

// A driver that dies before a lookup's close is met by the close; one that
// dies after it, by the next request; with rows read ahead as without.
TEST_F(FoxReadAheadTest, ALookupsCloseAfterTheDriverDiedMeetsTheDeath) {
  auto run = [&](bool readAhead, bool killBeforeClose) {
    Client c;
    EXPECT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
    const ReadAheadScope scope(readAhead);
    const std::string table = MakeTable(c);
    std::vector<std::string> seen;
    CTavSqlStmt statement;
    EXPECT_EQ(statement.Prepare(&c.Session(),
                                proxytest::Wide("SELECT K FROM " + table + " WHERE K = 3 FOR READ ONLY")),
              1);
    CTavClientCursor cursor;
    EXPECT_EQ(cursor.Declare(&statement, CTavIdent("RD"), 0, 0), 1);
    EXPECT_EQ(cursor.Open(), 1) << foxclient::Conditions(cursor);
    EXPECT_EQ(cursor.FetchNext(), 1) << foxclient::Conditions(cursor);
    auto killDrivers = [&] {
      for (int pid : FoxDrivers()) {
        kill(pid, SIGKILL);
        AwaitEnd(pid);
      }
    };
    if (killBeforeClose) killDrivers();
    const int closed = cursor.Close();
    seen.push_back("close " + std::to_string(closed) + " " + foxclient::Conditions(cursor));
    if (!killBeforeClose) killDrivers();
    const int opened = cursor.Open();
    seen.push_back("open " + std::to_string(opened) + " " + foxclient::Conditions(cursor));
    return seen;
  };
  for (bool before : {true, false}) {
    SCOPED_TRACE(before ? "killed before the close" : "killed after the close");
    const std::vector<std::string> one = run(false, before);
    EXPECT_EQ(run(true, before), one);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_NE(one[before ? 0 : 1].find(std::to_string(kTavErrServerDied)), std::string::npos) << one[0];
  }
}

}  // namespace
