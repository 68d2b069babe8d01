// Tests of DELETE and UPDATE (searched and positioned), INSERT and the
// single-row SELECT, run from SQL text on the in-memory driver.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tav/protocol/descarray.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/rowsrc.h"
#include "tav/sql/parse/cursorspec.h"
#include "tav/sql/parse/dmlstmt.h"
#include "tav/sql/parse/parser.h"
#include "tav/values/char.h"
#include "tav/values/integer.h"
#include "tests/stmt/dml_support.h"

namespace {

using tavtest::DmlRunner;
using tavtest::IntRows;
using tavtest::kNull;
using tavtest::StoredRows;

// Expected when an INSERT has no column list and its query delivers another number of columns than
// the table has, such as two columns of S for the three of T.
constexpr TavConditionCode kDegreeViolation = 0x3739;
// Expected when an INSERT lists more columns than its query delivers, such as (a, b) filled from
// SELECT x: there is no query column at the second position.
constexpr TavConditionCode kDescriptorIndex = 0x0709;

// Fixture of the statement tests. googletest builds a new one for each test and each parameter, so
// tables changed by one case are not seen by the next. TavMemFixture is a base class and therefore
// complete before mRunner takes references to its session and area.
class DmlTest : public ::testing::Test, public TavMemFixture {
 protected:
  // The tables are stored under upper-case names, while the tests write them in lower case in SQL
  // and in upper case for Rows. S has one column less than T, which the INSERT cases use for
  // degree mismatches.
  DmlTest() : mRunner(Session(), Diagnostics()) {
    tavtest::IntTable(Dbms(), "T", {"A", "B", "C"}, {{1, 10, 100}, {2, 20, 200}, {3, 30, 300}});
    tavtest::IntTable(Dbms(), "S", {"X", "Y"}, {{7, 8}, {9, 10}});
    tavtest::IntTable(Dbms(), "EMPTY", {"A", "B", "C"}, {});
  }

  // Gives 0 on success, else the first code raised by allocating, preparing or executing. With
  // `fresh` false the columns, targets and parameters of the area survive, which an open cursor's
  // later fetches need.
  TavConditionCode Run(const std::string& sql, bool fresh = true) {
    return mRunner.Run(sql, fresh);
  }
  // Rows come in storage order with deleted ones left out. The lookup result is dereferenced at
  // once, so the table must exist.
  IntRows Rows(const char* table) { return StoredRows(*Dbms().FindTable(table)); }
  int32_t RowCount() { return mRunner.RowCount(); }

  // Declares cursor `name` over `sql` on a new statement (kept in
  // *statement) and gives every result column a target.
  CTavSrvCursor* Declare(const std::string& sql, const char* name, CTavSrvStmt** statement) {
    // The order matters: the new request drops the old descriptors, Prepare publishes the columns
    // of this query, and MakeTargets builds the targets from those columns. The tests free only
    // the statement and do not use the cursor after that.
    mRunner.NewRequest();
    EXPECT_EQ(mRunner.Prepare(sql, statement), 0u) << sql;
    CTavSrvCursor* cursor = nullptr;
    const CTavIdent ident(name);
    EXPECT_EQ(RaisedBy([&] { (*statement)->AllocCursor(&cursor, &ident, 0, 0); }), 0u);
    MakeTargets();
    return cursor;
  }
  // Targets built from the published columns, each holding a value of its
  // column's type.
  void MakeTargets() { Diagnostics().MakeTargets(); }
  // Target i receives into a new INTEGER value in place of the one it has.
  void IntegerTarget(int32_t i) {
    // The value being replaced is deleted here first. The new INTEGER no longer has to match the
    // column's type, so a test can force a conversion on delivery.
    CTavTargetDesc* target = TavGetTarget(Diagnostics(), i);
    delete target->Bound();
    target->SetBound(new CTavInteger());
  }
  // A null target reads as kNull, so tests can compare it like any number.
  int32_t TargetLong(int32_t i) { return tavtest::Long(TavGetTarget(Diagnostics(), i)->Bound()); }
  // One request on a declared cursor: conditions cleared, descriptors kept.
  TavConditionCode Step(const std::string& sql) { return Run(sql, false); }
  // Keeps the descriptors because the fetched row is delivered into the targets; a fresh request
  // would have removed them. Old conditions are still cleared, so what is posted afterwards comes
  // from this fetch.
  TavConditionCode Fetch(CTavSrvCursor* cursor) {
    mRunner.NewRequest(false);
    return RaisedBy([&] { cursor->Fetch(kTavFetchNext, 0); });
  }

  DmlRunner mRunner;
};

// --- Searched DELETE ---------------------------------------------------------------

struct SearchedCase {
  // Shared by the searched DELETE and UPDATE tables. A code of 0 means that the statement raised
  // nothing.
  const char* name;
  const char* sql;
  TavConditionCode code;
  int32_t rowCount;  // -1: nothing stored
  IntRows after;     // rows of T afterwards
};

// Two kinds of failure differ in the row count. A statement that ran and matched nothing raises
// not-modified but stores 0, while one that fails in Prepare leaves the -1 set by NewRequest. For
// `a >= 2` the rows 2 and 3 match, so the count is 2 and only {1, 10, 100} stays.
const SearchedCase kDeleteCases[] = {
    {"NoWhereDeletesEveryRow", "DELETE FROM t", 0, 3, {}},
    {"WhereDeletesMatchingRows", "DELETE FROM t WHERE a >= 2", 0, 2, {{1, 10, 100}}},
    {"QualifiedByTableName", "DELETE FROM t WHERE t.b = 20", 0, 1, {{1, 10, 100}, {3, 30, 300}}},
    {"NoMatchRaisesNotModifiedWithCountZero", "DELETE FROM t WHERE a > 99", kTavErrNotModified, 0,
     {{1, 10, 100}, {2, 20, 200}, {3, 30, 300}}},
    {"UnknownColumnFailsPrepare", "DELETE FROM t WHERE zz = 1", kTavErrColumnUnaccessible, -1,
     {{1, 10, 100}, {2, 20, 200}, {3, 30, 300}}},
};

class DmlSearchedDeleteTest : public DmlTest, public ::testing::WithParamInterface<SearchedCase> {};

TEST_P(DmlSearchedDeleteTest, DeletesAndCounts) {
  const SearchedCase& c = GetParam();
  EXPECT_EQ(Run(c.sql), c.code);
  EXPECT_EQ(RowCount(), c.rowCount);
  EXPECT_EQ(Rows("T"), c.after);
}

// The name field becomes the suffix of the test name, so within one table the names must be unique
// and made of letters and digits. The other suites below build their names the same way.
INSTANTIATE_TEST_SUITE_P(Dml, DmlSearchedDeleteTest, ::testing::ValuesIn(kDeleteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DmlTest, DeleteOnEmptyTableRaisesNotModifiedAndStoresZero) {
  EXPECT_EQ(Run("DELETE FROM empty"), kTavErrNotModified);
  EXPECT_EQ(RowCount(), 0);
  // The code is not only raised to the caller but also stays in the area as a condition.
  EXPECT_TRUE(mRunner.Posted(kTavErrNotModified));
}

TEST_F(DmlTest, DeleteOfUnknownTableRaisesTableUnaccessible) {
  EXPECT_EQ(Run("DELETE FROM nosuch"), kTavErrTableUnaccessible);
}

TEST_F(DmlTest, SearchedDeleteOpensItsDriverCursorForUpdate) {
  // Clears what was logged before, so the delete count below belongs to this statement alone.
  Log().Clear();
  ASSERT_EQ(Run("DELETE FROM t WHERE a = 1"), 0u);
  ASSERT_FALSE(Log().mCursors.empty());
  EXPECT_EQ(Log().mCursors.back().mForUpdate, 1);
  EXPECT_EQ(Log().mDeletes, 1);
}

TEST_F(DmlTest, SearchedDeleteInReadOnlyTransactionRaisesAtFirstMatch) {
  // Access mode 1 makes the transaction read-only. The refusal comes when a row is about to be
  // deleted, not in Prepare, so the data decides which code is raised.
  Session().SetAccessMode(1);
  EXPECT_EQ(Run("DELETE FROM t WHERE a = 2"), kTavErrTxnReadOnly);
  EXPECT_EQ(RowCount(), -1);
  // No row matches, so the scan ends without meeting the read-only check: the result is the
  // ordinary not-modified with count 0, where the refused run above stored no count.
  EXPECT_EQ(Run("DELETE FROM t WHERE a = 99"), kTavErrNotModified);
  EXPECT_EQ(RowCount(), 0);
  EXPECT_EQ(Rows("T").size(), 3u);
}

TEST_F(DmlTest, SearchedDeleteOnReadOnlyTableRaisesTableReadOnlyWithNames) {
  Dbms().FindTable("T")->SetReadOnly(true);
  EXPECT_EQ(Run("DELETE FROM t"), kTavErrTableReadOnly);
  CTavUcStr table;
  ASSERT_GT(Diagnostics().Count(), 0);
  // Reads the table name attached to the first condition. It is the stored name T, although the
  // statement spells it t.
  Diagnostics().GetItem(0, kTavDiagTableName, &table);
  EXPECT_EQ(tavtest::AsciiText(table), "T");
}

TEST_F(DmlTest, PreparedSearchedDeleteRunsOnFreshSourcesEachTime) {
  mRunner.NewRequest();
  CTavSrvStmt* statement = nullptr;
  ASSERT_EQ(mRunner.Prepare("DELETE FROM t WHERE a = 2", &statement), 0u);
  auto* exec = static_cast<CTavExecStmt*>(statement);
  // Prepare leaves one source as a pattern and no working source. Execute has to work on sources
  // of its own, or a second run would start from the used state of the first.
  ASSERT_EQ(exec->PreparedSources().Count(), 1);
  EXPECT_EQ(exec->WorkingSources().Count(), 0);
  // Opens counted so far, whatever caused them, are subtracted below so that only those of the two
  // runs remain.
  const int32_t opensBefore = Log().CursorOpens();
  EXPECT_EQ(mRunner.Execute(statement), 0u);
  EXPECT_EQ(RowCount(), 1);
  mRunner.NewRequest();
  // The first run already deleted the row with a = 2, so the same statement now finds nothing.
  EXPECT_EQ(mRunner.Execute(statement), kTavErrNotModified);
  EXPECT_EQ(RowCount(), 0);
  // Each run opened a driver cursor of its own; the prepared source never ran.
  EXPECT_EQ(Log().CursorOpens() - opensBefore, 2);
  EXPECT_EQ(exec->PreparedSources().Get(0)->IsOpen(), 0);
  mRunner.Free(&statement);
}

TEST_F(DmlTest, PreparedSearchedDeleteLoadsItsParameterAtEachRun) {
  mRunner.NewRequest();
  // The parameter descriptors must be created after NewRequest, which removes old ones, and before
  // Prepare, which meets the `?`.
  TavCreateParams(Diagnostics(), 1);
  CTavSrvStmt* statement = nullptr;
  ASSERT_EQ(mRunner.Prepare("DELETE FROM t WHERE a = ?", &statement), 0u);
  CTavParamDesc* param = TavGetParam(Diagnostics(), 0);
  CTavInteger value;
  // Deletes row 3 and then row 1 through one prepared statement. If the value were read only once,
  // the second run would look for 3 again and raise not-modified.
  for (int32_t a : {3, 1}) {
    value.SetValue(a);
    param->SetBound(&value);
    // The request must keep its descriptors here, or the parameter bound just above would be gone
    // before Execute.
    mRunner.NewRequest(false);
    EXPECT_EQ(mRunner.Execute(statement), 0u) << a;
    EXPECT_EQ(RowCount(), 1) << a;
  }
  // The bound value is a local of this test while the descriptor belongs to the area, so the
  // pointer is taken out before the local ends.
  param->SetBound(nullptr);
  EXPECT_EQ(Rows("T"), (IntRows{{2, 20, 200}}));
  mRunner.Free(&statement);
}

// --- Searched UPDATE ---------------------------------------------------------------

const SearchedCase kUpdateCases[] = {
    {"ValueReadsCurrentRow", "UPDATE t SET a = a + 1", 0, 3,
     {{2, 10, 100}, {3, 20, 200}, {4, 30, 300}}},
    {"SeveralColumnsFromOneRow", "UPDATE t SET b = a, c = b + c WHERE a = 2", 0, 1,
     {{1, 10, 100}, {2, 2, 220}, {3, 30, 300}}},
    {"SetNullSkipsTypeCheck", "UPDATE t SET c = NULL WHERE a < 3", 0, 2,
     {{1, 10, kNull}, {2, 20, kNull}, {3, 30, 300}}},
    {"NoMatchRaisesNotModified", "UPDATE t SET a = 0 WHERE b = 99", kTavErrNotModified, 0,
     {{1, 10, 100}, {2, 20, 200}, {3, 30, 300}}},
    {"UnknownSetColumnRaisesColumnUnaccessible", "UPDATE t SET zz = 1", kTavErrColumnUnaccessible,
     -1, {{1, 10, 100}, {2, 20, 200}, {3, 30, 300}}},
    {"UnassignableValueRaisesTypesMismatch", "UPDATE t SET a = 'text'", kTavErrDataTypesMismatch,
     -1, {{1, 10, 100}, {2, 20, 200}, {3, 30, 300}}},
};

// Runs the update cases. The assignments of one statement read the row as it was before any of
// them: with `b = a, c = b + c` on {2, 20, 200}, b becomes 2 but c becomes 20 + 200 = 220, not 2 +
// 200 = 202.
class DmlSearchedUpdateTest : public DmlTest, public ::testing::WithParamInterface<SearchedCase> {};

TEST_P(DmlSearchedUpdateTest, UpdatesAndCounts) {
  const SearchedCase& c = GetParam();
  EXPECT_EQ(Run(c.sql), c.code);
  // The unknown column and the text value for an INTEGER column expect -1 here: both are refused
  // before a count is stored, and the rows stay as they were.
  EXPECT_EQ(RowCount(), c.rowCount);
  EXPECT_EQ(Rows("T"), c.after);
}

INSTANTIATE_TEST_SUITE_P(Dml, DmlSearchedUpdateTest, ::testing::ValuesIn(kUpdateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DmlTest, UpdateParameterTakesTheColumnType) {
  mRunner.NewRequest();
  TavCreateParams(Diagnostics(), 1);
  CTavSrvStmt* statement = nullptr;
  ASSERT_EQ(mRunner.Prepare("UPDATE t SET b = ? WHERE a = 3", &statement), 0u);
  CTavParamDesc* param = TavGetParam(Diagnostics(), 0);
  // Prepare has given the parameter a value object of the type of column b, the column it is
  // assigned to. This value is separate from the one the caller binds below.
  ASSERT_NE(param->Value(), nullptr);
  EXPECT_NE(dynamic_cast<CTavInteger*>(param->Value()), nullptr);
  CTavInteger value;
  value.SetValue(77);
  param->SetBound(&value);
  EXPECT_EQ(mRunner.Execute(statement), 0u);
  EXPECT_EQ(RowCount(), 1);
  EXPECT_EQ(Rows("T")[2], (std::vector<int32_t>{3, 77, 300}));
  param->SetBound(nullptr);
  mRunner.Free(&statement);
}

TEST_F(DmlTest, PreparedSearchedUpdateCountsEachRunSeparately) {
  mRunner.NewRequest();
  CTavSrvStmt* statement = nullptr;
  // The condition reads b, which the update leaves alone, so both runs match the same two rows.
  // Column a goes from 2 to 3 to 4 and from 3 to 4 to 5, and each run counts 2 rather than a
  // running total of 4.
  ASSERT_EQ(mRunner.Prepare("UPDATE t SET a = a + 1 WHERE b > 10", &statement), 0u);
  for (int run = 1; run <= 2; ++run) {
    mRunner.NewRequest(false);
    EXPECT_EQ(mRunner.Execute(statement), 0u) << run;
    EXPECT_EQ(RowCount(), 2) << run;
  }
  EXPECT_EQ(Rows("T"), (IntRows{{1, 10, 100}, {4, 20, 200}, {5, 30, 300}}));
  mRunner.Free(&statement);
}

// The driver-cursor contract that a searched UPDATE relies on: a cursor
// opened for update yields each row once even when the updated column is
// its index key.
struct KeyUpdateCase {
  const char* name;
  const char* sql;
  int32_t rowCount;
  // Rows in storage order, not in key order. The second column keeps its value and so identifies
  // each row after its key has changed.
  IntRows after;
};

// A key that grows moves ahead of the scan. With `k > 0`, key 1 becomes 11 and still satisfies the
// condition; a cursor that met it again would make it 21 and count more than 4 updates.
const KeyUpdateCase kKeyUpdates[] = {
    {"RangeOnKey", "UPDATE k SET k = k + 10 WHERE k > 0", 4, {{11, 1}, {13, 2}, {12, 3}, {14, 4}}},
    {"EqualityOnKey", "UPDATE k SET k = k + 10 WHERE k = 3", 1, {{1, 1}, {13, 2}, {2, 3}, {4, 4}}},
    {"EveryRow", "UPDATE k SET k = k + 1", 4, {{2, 1}, {4, 2}, {3, 3}, {5, 4}}},
};

class DmlKeyUpdateTest : public DmlTest, public ::testing::WithParamInterface<KeyUpdateCase> {};

TEST_P(DmlKeyUpdateTest, UpdatesEveryRowOnce) {
  // The keys are stored in the order 1, 3, 2, 4, so a walk along the index differs from a walk
  // through storage.
  TavMemTableData& table =
      tavtest::IntTable(Dbms(), "K", {"K", "V"}, {{1, 1}, {3, 2}, {2, 3}, {4, 4}});
  table.AddIndex("KIDX", {"K"}, 0);
  const KeyUpdateCase& c = GetParam();
  Log().Clear();
  EXPECT_EQ(Run(c.sql), 0u);
  EXPECT_EQ(RowCount(), c.rowCount);
  // The driver's own count must agree with the statement's, so a row written twice shows up even
  // if the statement counted it once.
  EXPECT_EQ(Log().mUpdates, c.rowCount);
  EXPECT_EQ(Rows("K"), c.after);
}

INSTANTIATE_TEST_SUITE_P(Dml, DmlKeyUpdateTest, ::testing::ValuesIn(kKeyUpdates),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Internal cursor failures ----------------------------------------------------------

TEST(DmlLiveTest, FailedOpenReportsItsOwnCodeNotCursorClosed) {
  // This connection has a driver, session and current area of its own, so the test needs no
  // fixture. Its tables and cursors hold a pointer to one shared flag, which is how FailOpens
  // reaches them.
  tavtest::LiveConnection live;
  tavtest::IntTable(live.Dbms(), "T", {"A"}, {{1}, {2}});
  live.Dbms().FailOpens(true);
  EXPECT_EQ(live.Runner().Run("DELETE FROM t"), tavtest::kLiveOpenFailed);
  // Posted searches all conditions of the request, so a cursor-closed condition added after the
  // open failure would be found too. The next Run clears the area, hence the check after each
  // statement.
  EXPECT_FALSE(live.Runner().Posted(kTavErrCursorClosed));
  EXPECT_EQ(live.Runner().Run("UPDATE t SET a = 0"), tavtest::kLiveOpenFailed);
  EXPECT_FALSE(live.Runner().Posted(kTavErrCursorClosed));
  EXPECT_EQ(live.Runner().RowCount(), -1);
  live.Dbms().FailOpens(false);
  // With opens working again the same connection deletes both rows, which shows that the two
  // failed statements changed nothing and left the session usable.
  EXPECT_EQ(live.Runner().Run("DELETE FROM t"), 0u);
  EXPECT_EQ(live.Runner().RowCount(), 2);
}

// --- Positioned DELETE and UPDATE ---------------------------------------------------------

TEST_F(DmlTest, PositionedDeleteRemovesCurrentRowAndCountsOne) {
  CTavSrvStmt* declaring = nullptr;
  // The positioned statements below find this cursor by its name; they write it as c.
  CTavSrvCursor* cursor = Declare("SELECT * FROM t", "C", &declaring);
  ASSERT_NE(cursor, nullptr);
  ASSERT_EQ(RaisedBy([&] { cursor->Open(); }), 0u);
  // Just opened: not on a row.
  EXPECT_EQ(Step("DELETE FROM t WHERE CURRENT OF c"), kTavErrNotOnRow);
  ASSERT_EQ(Fetch(cursor), 0u);
  ASSERT_EQ(Fetch(cursor), 0u);
  EXPECT_EQ(TargetLong(0), 2);
  EXPECT_EQ(Step("DELETE FROM t WHERE CURRENT OF c"), 0u);
  EXPECT_EQ(RowCount(), 1);
  EXPECT_EQ(Rows("T"), (IntRows{{1, 10, 100}, {3, 30, 300}}));
  // A second delete without a fetch in between.
  EXPECT_EQ(Step("DELETE WHERE CURRENT OF c"), kTavErrNotOnRow);
  // The refused delete stored no count; the 1 of the earlier delete was replaced by -1 when the
  // new request began.
  EXPECT_EQ(RowCount(), -1);
  ASSERT_EQ(Fetch(cursor), 0u);
  // Deleting the current row does not make the cursor skip one: the next fetch delivers row 3.
  EXPECT_EQ(TargetLong(0), 3);
  mRunner.Free(&declaring);
}

TEST_F(DmlTest, PositionedStatementOnUnknownCursorRaisesCursorNotFound) {
  // Run gives the first code of either step, so this does not tell whether Prepare or Execute
  // misses the cursor.
  EXPECT_EQ(Run("DELETE FROM t WHERE CURRENT OF nosuch"), kTavErrCursorNotFound);
  EXPECT_EQ(Run("UPDATE t SET a = 1 WHERE CURRENT OF nosuch"), kTavErrCursorNotFound);
}

TEST_F(DmlTest, PositionedDeleteFindsItsCursorAgainAtEachRun) {
  CTavSrvStmt* declaring = nullptr;
  CTavSrvCursor* cursor = Declare("SELECT * FROM t", "C", &declaring);
  ASSERT_NE(cursor, nullptr);
  mRunner.NewRequest(false);
  CTavSrvStmt* positioned = nullptr;
  // The cursor is declared but not open yet, and Prepare accepts that; an open cursor positioned
  // on a row is needed only at Execute.
  ASSERT_EQ(mRunner.Prepare("DELETE FROM t WHERE CURRENT OF c", &positioned), 0u);
  // Opened after the statement was prepared, closed and opened again.
  ASSERT_EQ(RaisedBy([&] { cursor->Open(); }), 0u);
  ASSERT_EQ(RaisedBy([&] { cursor->Close(); }), 0u);
  ASSERT_EQ(RaisedBy([&] { cursor->Open(); }), 0u);
  ASSERT_EQ(Fetch(cursor), 0u);
  mRunner.NewRequest(false);
  EXPECT_EQ(mRunner.Execute(positioned), 0u);
  EXPECT_EQ(RowCount(), 1);
  EXPECT_EQ(Rows("T").size(), 2u);
  // Freed since: the next run does not find it.
  ASSERT_EQ(RaisedBy([&] { cursor->Close(); }), 0u);
  mRunner.Free(&declaring);
  ASSERT_EQ(declaring, nullptr);
  mRunner.NewRequest();
  // The statement looks the cursor up by name at each run. If it had kept a pointer from Prepare,
  // it would now use a cursor whose statement has been freed.
  EXPECT_EQ(mRunner.Execute(positioned), kTavErrCursorNotFound);
  mRunner.Free(&positioned);
}

TEST_F(DmlTest, PositionedUpdateChangesCurrentRowOnly) {
  CTavSrvStmt* declaring = nullptr;
  // The condition makes the first fetched row the second stored one, so an update that took the
  // first row of the table would be noticed.
  CTavSrvCursor* cursor = Declare("SELECT * FROM t WHERE a > 1", "C", &declaring);
  ASSERT_NE(cursor, nullptr);
  ASSERT_EQ(RaisedBy([&] { cursor->Open(); }), 0u);
  ASSERT_EQ(Fetch(cursor), 0u);
  EXPECT_EQ(Step("UPDATE t SET b = 99, c = NULL WHERE CURRENT OF c"), 0u);
  EXPECT_EQ(RowCount(), 1);
  EXPECT_EQ(Rows("T"), (IntRows{{1, 10, 100}, {2, 99, kNull}, {3, 30, 300}}));
  mRunner.Free(&declaring);
}

TEST_F(DmlTest, PositionedUpdateParameterIsLoadedByTheUpdatingStatement) {
  CTavSrvStmt* declaring = nullptr;
  CTavSrvCursor* cursor = Declare("SELECT * FROM t", "C", &declaring);
  ASSERT_NE(cursor, nullptr);
  ASSERT_EQ(RaisedBy([&] { cursor->Open(); }), 0u);
  ASSERT_EQ(Fetch(cursor), 0u);
  mRunner.NewRequest(false);
  TavCreateParams(Diagnostics(), 1);
  CTavSrvStmt* update = nullptr;
  ASSERT_EQ(mRunner.Prepare("UPDATE t SET c = ? WHERE CURRENT OF c", &update), 0u);
  CTavParamDesc* param = TavGetParam(Diagnostics(), 0);
  ASSERT_NE(dynamic_cast<CTavInteger*>(param->Value()), nullptr);
  CTavInteger value;
  // Both updates hit the same row without a fetch between them: unlike a delete, an update leaves
  // the cursor on its row. The second value arrives only if the parameter is loaded again at each
  // run.
  for (int32_t v : {5, 6}) {
    value.SetValue(v);
    param->SetBound(&value);
    EXPECT_EQ(mRunner.Execute(update), 0u);
    EXPECT_EQ(Rows("T")[0], (std::vector<int32_t>{1, 10, v}));
  }
  param->SetBound(nullptr);
  mRunner.Free(&update);
  mRunner.Free(&declaring);
}

struct PositionedPrepareCase {
  const char* name;
  // Query text of the cursor, which the test declares under the name C.
  const char* cursor;
  const char* sql;
  TavConditionCode code;
};

// A SET column must be delivered by the cursor and, where FOR UPDATE OF is given, be listed there.
// Setting b is refused with another code in each case: not updatable when only a is listed,
// unaccessible when the query selects only a.
const PositionedPrepareCase kPositionedPrepare[] = {
    {"ColumnOutsideForUpdateOf", "SELECT * FROM t FOR UPDATE OF a",
     "UPDATE t SET b = 1 WHERE CURRENT OF c", kTavErrNotUpdatableColumn},
    {"ColumnInForUpdateOf", "SELECT * FROM t FOR UPDATE OF a, b",
     "UPDATE t SET b = 1 WHERE CURRENT OF c", 0},
    {"ColumnNotDelivered", "SELECT a FROM t", "UPDATE t SET b = 1 WHERE CURRENT OF c",
     kTavErrColumnUnaccessible},
    {"UnknownColumn", "SELECT * FROM t", "UPDATE t SET zz = 1 WHERE CURRENT OF c",
     kTavErrColumnUnaccessible},
    {"UnassignableValue", "SELECT * FROM t", "UPDATE t SET a = 'x' WHERE CURRENT OF c",
     kTavErrDataTypesMismatch},
};

class DmlPositionedPrepareTest : public DmlTest,
                              public ::testing::WithParamInterface<PositionedPrepareCase> {};

TEST_P(DmlPositionedPrepareTest, ChecksSetColumnsAgainstTheCursor) {
  const PositionedPrepareCase& c = GetParam();
  CTavSrvStmt* declaring = nullptr;
  ASSERT_NE(Declare(c.cursor, "C", &declaring), nullptr);
  mRunner.NewRequest(false);
  CTavSrvStmt* update = nullptr;
  // The cursor is not opened at any point, so these checks rest on its declaration alone.
  EXPECT_EQ(mRunner.Prepare(c.sql, &update), c.code);
  // A failed Prepare still leaves an allocated statement behind, so it is freed in the failing
  // cases as well.
  mRunner.Free(&update);
  mRunner.Free(&declaring);
}

INSTANTIATE_TEST_SUITE_P(Dml, DmlPositionedPrepareTest, ::testing::ValuesIn(kPositionedPrepare),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DmlTest, PositionedUpdateValuesDoNotSeeTheCursorColumns) {
  CTavSrvStmt* declaring = nullptr;
  ASSERT_NE(Declare("SELECT * FROM t", "C", &declaring), nullptr);
  mRunner.NewRequest(false);
  CTavSrvStmt* update = nullptr;
  // In a searched UPDATE the same `a + 1` reads the current row. Here the value expression has no
  // source to take a from, so even a column that the cursor delivers is unknown to it.
  EXPECT_EQ(mRunner.Prepare("UPDATE t SET a = a + 1 WHERE CURRENT OF c", &update),
            kTavErrColumnUnaccessible);
  mRunner.Free(&update);
  mRunner.Free(&declaring);
}

TEST_F(DmlTest, PositionedDeleteThroughReadOnlyCursorsRaises) {
  CTavSrvStmt* declaring = nullptr;
  CTavSrvCursor* cursor = Declare("SELECT * FROM t FOR READ ONLY", "C", &declaring);
  ASSERT_NE(cursor, nullptr);
  ASSERT_EQ(RaisedBy([&] { cursor->Open(); }), 0u);
  ASSERT_EQ(Fetch(cursor), 0u);
  EXPECT_EQ(Step("DELETE FROM t WHERE CURRENT OF c"), kTavErrCursorReadOnly);
  // Has to come before the second Declare, which sets the pointer to null and would lose this
  // statement.
  mRunner.Free(&declaring);

  // The second half uses a plain query, so the refusal comes from the transaction and has its own
  // code. The mode is set before declaring, and the area already reports the cursor as not
  // updatable then.
  Session().SetAccessMode(1);
  cursor = Declare("SELECT * FROM t", "D", &declaring);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(Diagnostics().Updatable(), 0);
  ASSERT_EQ(RaisedBy([&] { cursor->Open(); }), 0u);
  ASSERT_EQ(Fetch(cursor), 0u);
  EXPECT_EQ(Step("DELETE FROM t WHERE CURRENT OF d"), kTavErrTxnReadOnly);
  mRunner.Free(&declaring);
  EXPECT_EQ(Rows("T").size(), 3u);
}

TEST_F(DmlTest, PositionedDeleteOnClosedCursorRaisesCursorClosed) {
  CTavSrvStmt* declaring = nullptr;
  ASSERT_NE(Declare("SELECT * FROM t", "C", &declaring), nullptr);
  // The cursor exists but was not opened. That is told apart from an unknown name and from an open
  // cursor that is not on a row yet.
  EXPECT_EQ(Step("DELETE FROM t WHERE CURRENT OF c"), kTavErrCursorClosed);
  mRunner.Free(&declaring);
}

// --- INSERT ------------------------------------------------------------------------

struct InsertCase {
  const char* name;
  const char* sql;
  TavConditionCode code;
  int32_t rowCount;
  IntRows after;  // rows of T afterwards
};

// Must equal the rows that the fixture's constructor stores in T. It also has to stand above
// kInserts, whose entries copy it while the program's static data is being initialized in order of
// definition.
const IntRows kT = {{1, 10, 100}, {2, 20, 200}, {3, 30, 300}};

// Takes `rows` by value, so kT itself is not changed. The added rows go to the end, where inserted
// rows are stored.
IntRows Plus(IntRows rows, const IntRows& more) {
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

// Query columns go to the listed columns by position and unlisted ones become null. For `(c, a)
// SELECT x, y` the row {7, 8} of S puts 7 in c and 8 in a, giving {8, null, 7}. A list shorter
// than the query drops the surplus: `(b) SELECT y, x` stores only y. An empty query is a success
// with count 0, not a not-modified condition as in DELETE and UPDATE.
const InsertCase kInserts[] = {
    {"DefaultValuesInsertsOneNullRow", "INSERT INTO t DEFAULT VALUES", 0, 1,
     Plus(kT, {{kNull, kNull, kNull}})},
    {"ColumnListMapsQueryColumns", "INSERT INTO t (c, a) SELECT x, y FROM s", 0, 2,
     Plus(kT, {{8, kNull, 7}, {10, kNull, 9}})},
    {"ColumnListInOtherOrder", "INSERT INTO t (b, a) SELECT x, y FROM s", 0, 2,
     Plus(kT, {{8, 7, kNull}, {10, 9, kNull}})},
    {"ValuesRows", "INSERT INTO t VALUES (4, 40, 400), (5, 50, 500)", 0, 2,
     Plus(kT, {{4, 40, 400}, {5, 50, 500}})},
    {"EmptyQueryInsertsNothingAndCountsZero", "INSERT INTO t SELECT x, y, x FROM s WHERE 1 = 0", 0,
     0, kT},
    {"DegreeDiffersWithoutList", "INSERT INTO t SELECT x, y FROM s", kDegreeViolation, -1, kT},
    {"UnassignableQueryColumn", "INSERT INTO t (a) VALUES ('text')", kTavErrDataTypesMismatch, -1,
     kT},
    {"UnknownListedColumn", "INSERT INTO t (a, zz) SELECT x, y FROM s", kTavErrInsertColumn, -1,
     kT},
    {"ListLongerThanQuery", "INSERT INTO t (a, b) SELECT x FROM s", kDescriptorIndex, -1, kT},
    {"ListShorterThanQueryUsesFirstColumns", "INSERT INTO t (b) SELECT y, x FROM s", 0, 2,
     Plus(kT, {{kNull, 8, kNull}, {kNull, 10, kNull}})},
    {"UnknownTable", "INSERT INTO nosuch DEFAULT VALUES", kTavErrTableUnaccessible, -1, kT},
    {"SelfSourceDoublesRowsOnce", "INSERT INTO t SELECT * FROM t", 0, 3, Plus(kT, kT)},
    {"SelfSourceInSubquery",
     "INSERT INTO t SELECT a + 10, b, c FROM t WHERE a IN (SELECT a FROM t)",
     0, 3, Plus(kT, {{11, 10, 100}, {12, 20, 200}, {13, 30, 300}})},
};

class DmlInsertTest : public DmlTest, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(DmlInsertTest, InsertsAndCounts) {
  const InsertCase& c = GetParam();
  EXPECT_EQ(Run(c.sql), c.code);
  EXPECT_EQ(RowCount(), c.rowCount);
  EXPECT_EQ(Rows("T"), c.after);
}

INSTANTIATE_TEST_SUITE_P(Dml, DmlInsertTest, ::testing::ValuesIn(kInserts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DmlTest, InsertValuesParametersTakeTheTableColumnTypes) {
  TavMemTableData& m = Dbms().CreateTable("M");
  m.AddColumn("N", CTavInteger());
  m.AddColumn("S", CTavChar(5));
  mRunner.NewRequest();
  TavCreateParams(Diagnostics(), 2);
  CTavSrvStmt* statement = nullptr;
  ASSERT_EQ(mRunner.Prepare("INSERT INTO m VALUES (?, ?)", &statement), 0u);
  // The types come from the table by position: the first `?` stands for the INTEGER column, the
  // second for the CHAR column.
  CTavParamDesc* n = TavGetParam(Diagnostics(), 0);
  CTavParamDesc* s = TavGetParam(Diagnostics(), 1);
  EXPECT_NE(dynamic_cast<CTavInteger*>(n->Value()), nullptr);
  EXPECT_NE(dynamic_cast<CTavChar*>(s->Value()), nullptr);
  CTavInteger number;
  number.SetValue(42);
  CTavChar text(5);
  text.SetString(CTavUcStr("ab"));
  n->SetBound(&number);
  s->SetBound(&text);
  EXPECT_EQ(mRunner.Execute(statement), 0u);
  EXPECT_EQ(RowCount(), 1);
  ASSERT_EQ(m.LiveRowCount(), 1);
  EXPECT_EQ(tavtest::Long(m.At(0, 0)), 42);
  CTavUcStr stored;
  m.At(0, 1)->GetString(&stored);
  // Only the first two characters are compared, so the test does not depend on how the remaining
  // three of a CHAR(5) value are filled.
  EXPECT_EQ(tavtest::AsciiText(stored).substr(0, 2), "ab");
  n->SetBound(nullptr);
  s->SetBound(nullptr);
  mRunner.Free(&statement);
}

TEST_F(DmlTest, InsertIntoReadOnlyTableRaisesTableReadOnly) {
  Dbms().FindTable("T")->SetReadOnly(true);
  // DEFAULT VALUES reads no other table, so the refusal can only concern the target.
  EXPECT_EQ(Run("INSERT INTO t DEFAULT VALUES"), kTavErrTableReadOnly);
  EXPECT_EQ(RowCount(), -1);
  CTavUcStr table;
  ASSERT_GT(Diagnostics().Count(), 0);
  Diagnostics().GetItem(0, kTavDiagTableName, &table);
  EXPECT_EQ(tavtest::AsciiText(table), "T");
  EXPECT_EQ(Rows("T"), kT);
}

TEST_F(DmlTest, InsertInReadOnlyTransactionRaisesTransactionReadOnly) {
  Session().SetAccessMode(1);
  // The query delivers three columns as T requires, so a degree error cannot hide the read-only
  // one.
  EXPECT_EQ(Run("INSERT INTO t SELECT x, y, x FROM s"), kTavErrTxnReadOnly);
  EXPECT_EQ(Rows("T"), kT);
}

TEST_F(DmlTest, PreparedInsertRunsTwice) {
  mRunner.NewRequest();
  CTavSrvStmt* statement = nullptr;
  ASSERT_EQ(mRunner.Prepare("INSERT INTO t (a) SELECT x FROM s", &statement), 0u);
  for (int run = 1; run <= 2; ++run) {
    mRunner.NewRequest(false);
    EXPECT_EQ(mRunner.Execute(statement), 0u);
    EXPECT_EQ(RowCount(), 2);
  }
  // Three rows from the fixture and two from each run.
  EXPECT_EQ(Rows("T").size(), 7u);
  mRunner.Free(&statement);
}

TEST(DmlLiveTest, SelfSourcedInsertIsReadBeforeInsertingOnASensitiveDriver) {
  tavtest::LiveConnection live;
  // Cursors of this driver also visit rows stored after they were opened. An INSERT that stored
  // rows while still reading its source would keep meeting them until the driver's fetch limit
  // raises kLiveRunaway.
  TavMemTableData& t = tavtest::IntTable(live.Dbms(), "T", {"A", "B"}, {{1, 2}, {3, 4}});
  EXPECT_EQ(live.Runner().Run("INSERT INTO t SELECT * FROM t"), 0u);
  EXPECT_EQ(live.Runner().RowCount(), 2);
  EXPECT_EQ(StoredRows(t), (IntRows{{1, 2}, {3, 4}, {1, 2}, {3, 4}}));
  EXPECT_EQ(live.Runner().Run("INSERT INTO t (b, a) SELECT a, b FROM t"), 0u);
  EXPECT_EQ(live.Runner().RowCount(), 4);
  EXPECT_EQ(StoredRows(t).size(), 8u);
  // Index 4 is the first row of the second batch. The list (b, a) receives a, b, so {1, 2} is
  // stored with its values exchanged as {2, 1}.
  EXPECT_EQ(StoredRows(t)[4], (std::vector<int32_t>{2, 1}));
}

// --- Single-row SELECT -----------------------------------------------------------------

class DmlSelectIntoTest : public DmlTest {
 protected:
  // Prepares `sql`, gives each published column a target, runs.
  TavConditionCode RunInto(const std::string& sql) {
    mRunner.NewRequest();
    CTavSrvStmt* statement = nullptr;
    TavConditionCode code = mRunner.Prepare(sql, &statement);
    if (!code) {
      // Targets can only be made between the two steps: Prepare publishes the columns they are
      // built from, and Execute delivers into them.
      MakeTargets();
      code = mRunner.Execute(statement);
    }
    // Also reached when Prepare failed. The targets belong to the area, not to the statement, so
    // callers can still read them afterwards.
    mRunner.Free(&statement);
    return code;
  }
};

struct SelectIntoCase {
  const char* name;
  const char* sql;
  TavConditionCode code;
  // Compared in failing cases as well, because what a failed statement leaves in the targets is
  // part of the expected result.
  std::vector<int32_t> targets;
};

// Without a row the target stays null. With `a >= 2` two rows match: the first is delivered, and
// meeting the second raises the cardinality error, so the target holds 20 in spite of the failure.
const SelectIntoCase kSelectInto[] = {
    {"OneRowFillsTargets", "SELECT b, c INTO :x, :y FROM t WHERE a = 2", 0, {20, 200}},
    {"NoRowRaisesNoMatch", "SELECT b INTO :x FROM t WHERE a = 9", kTavErrSingleSelectNoRow,
     {kNull}},
    {"SecondRowRaisesCardinalityAfterFillingFirst", "SELECT b INTO :x FROM t WHERE a >= 2",
     kTavErrSingleSelectRows, {20}},
    {"Aggregate", "SELECT MAX(c) INTO :x FROM t", 0, {300}},
};

class DmlSelectIntoCaseTest : public DmlSelectIntoTest,
                              public ::testing::WithParamInterface<SelectIntoCase> {};

TEST_P(DmlSelectIntoCaseTest, DeliversOneRow) {
  const SelectIntoCase& c = GetParam();
  EXPECT_EQ(RunInto(c.sql), c.code);
  EXPECT_EQ(RowCount(), -1);  // a single-row SELECT stores no row count
  for (size_t i = 0; i < c.targets.size(); ++i) EXPECT_EQ(TargetLong(int32_t(i)), c.targets[i]);
}

INSTANTIATE_TEST_SUITE_P(Dml, DmlSelectIntoCaseTest, ::testing::ValuesIn(kSelectInto),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DmlSelectIntoTest, PublishesResultColumns) {
  mRunner.NewRequest();
  CTavSrvStmt* statement = nullptr;
  ASSERT_EQ(mRunner.Prepare("SELECT c, a INTO :x, :y FROM t", &statement), 0u);
  // The columns are known after Prepare, without a run, and follow the select list (c, a) rather
  // than the table.
  ASSERT_EQ(TavGetColumnCount(Diagnostics()), 2);
  EXPECT_EQ(tavtest::AsciiText(TavGetColumn(Diagnostics(), 0)->Name().Name()), "C");
  EXPECT_EQ(tavtest::AsciiText(TavGetColumn(Diagnostics(), 1)->Name().Name()), "A");
  mRunner.Free(&statement);
}

TEST_F(DmlSelectIntoTest, ConversionFailureIsPostedAndOtherTargetsFilled) {
  TavMemTableData& w = Dbms().CreateTable("W");
  w.AddColumn("S", CTavChar(5));
  w.AddColumn("N", CTavInteger());
  CTavChar text(5);
  text.SetString(CTavUcStr("abc"));
  CTavInteger number;
  number.SetValue(5);
  w.AddRow({&text, &number});
  mRunner.NewRequest();
  CTavSrvStmt* statement = nullptr;
  ASSERT_EQ(mRunner.Prepare("SELECT s, n INTO :x, :y FROM w", &statement), 0u);
  MakeTargets();
  IntegerTarget(0);  // 'abc' cannot become a number
  // A value that cannot be converted does not fail the statement: Execute raises nothing and the
  // condition is only posted. A caller that looks at the code alone would miss it.
  EXPECT_EQ(mRunner.Execute(statement), 0u);
  ASSERT_EQ(Diagnostics().Count(), 1);
  EXPECT_NE(Diagnostics().Code(0), 0u);
  EXPECT_EQ(TargetLong(0), kNull);
  // Delivery goes on with the next column after the failed one.
  EXPECT_EQ(TargetLong(1), 5);
  mRunner.Free(&statement);
}

TEST_F(DmlSelectIntoTest, TargetWithoutValueRaisesIndexRange) {
  mRunner.NewRequest();
  CTavSrvStmt* statement = nullptr;
  ASSERT_EQ(mRunner.Prepare("SELECT a, b INTO :x, :y FROM t WHERE a = 1", &statement), 0u);
  Diagnostics().MakeTargets();
  // Removes the value but keeps the descriptor, so the number of targets still matches the number
  // of columns.
  CTavTargetDesc* second = TavGetTarget(Diagnostics(), 1);
  delete second->Bound();
  second->SetBound(nullptr);
  EXPECT_EQ(mRunner.Execute(statement), kTavErrIndexRange);
  // Targets are filled in order, so the first already has its value when the second one fails.
  EXPECT_EQ(TargetLong(0), 1);
  mRunner.Free(&statement);
}

TEST_F(DmlSelectIntoTest, WithoutTargetsRaisesBadArea) {
  mRunner.NewRequest();
  CTavSrvStmt* statement = nullptr;
  ASSERT_EQ(mRunner.Prepare("SELECT a INTO :x FROM t WHERE a = 1", &statement), 0u);
  // The request began without targets and none were made. Prepare accepts that, and the run raises
  // the error.
  EXPECT_EQ(mRunner.Execute(statement), kTavErrBadDDA);
  mRunner.Free(&statement);
}

TEST_F(DmlSelectIntoTest, WithoutCurrentAreaRaisesBadArea) {
  mRunner.NewRequest();
  CTavSrvStmt* statement = nullptr;
  ASSERT_EQ(mRunner.Prepare("SELECT a INTO :x FROM t WHERE a = 1", &statement), 0u);
  MakeTargets();
  // Slot 1 holds the current area. It is emptied only around Execute and put back before the
  // checks, so the code is kept in a variable rather than tested in place.
  void* area = TavGetThreadSlot(1);
  TavSetThreadSlot(1, nullptr);
  const TavConditionCode code = mRunner.Execute(statement);
  TavSetThreadSlot(1, area);
  EXPECT_EQ(code, kTavErrBadDDA);
  // The target is still null, so no row was delivered without an area.
  EXPECT_EQ(TargetLong(0), kNull);
  mRunner.Free(&statement);
}

// --- Printing ------------------------------------------------------------------------

struct PrintCase {
  const char* name;
  const char* sql;
  const char* printed;
};

// Printed text has names and keywords in upper case and no blanks around operators. It is compared
// exactly, including the two blanks in `DELETE  WHERE` where no table is named.
const PrintCase kPrints[] = {
    {"DeleteSearched", "delete from t where a = 1", "DELETE FROM T WHERE A=1"},
    {"DeleteAll", "delete from t", "DELETE FROM T"},
    {"DeletePositioned", "delete from t where current of c", "DELETE FROM T WHERE CURRENT OF C"},
    {"DeletePositionedNoTable", "delete where current of c", "DELETE  WHERE CURRENT OF C"},
    {"UpdateSearched", "update t set a = 1, b = b + 1 where c > 2",
     "UPDATE T SET A=1, B=B+1 WHERE C>2"},
    {"UpdatePositioned", "update t set a = null where current of c",
     "UPDATE T SET A=NULL WHERE CURRENT OF C"},
    {"InsertDefault", "insert into t default values", "INSERT INTO T DEFAULT VALUES"},
    {"InsertList", "insert into t (b, a) select x, y from s",
     "INSERT INTO T (B, A) SELECT X, Y FROM S"},
    {"InsertValues", "insert into t values (1, ?)", "INSERT INTO T VALUES (1, ?)"},
    {"SelectInto", "select distinct a, b into :x, :y from t where a = 1",
     "SELECT DISTINCT A, B INTO :X, :Y FROM T WHERE A=1"},
};

class DmlPrintTest : public DmlTest, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(DmlPrintTest, PrintsAsSqlText) {
  const PrintCase& c = GetParam();
  mRunner.NewRequest();
  CTavParser parser{CTavUcStr(c.sql)};
  std::unique_ptr<CTavNode> tree;
  // The text is only parsed, not prepared, so the printed form depends on the tree alone and not
  // on the tables.
  ASSERT_EQ(RaisedBy([&] { tree.reset(parser.Parse()); }), 0u);
  ASSERT_NE(tree, nullptr);
  CTavUcStr out;
  tree->Print(out);
  EXPECT_EQ(tavtest::AsciiText(out), c.printed);
  // A copy prints the same.
  std::unique_ptr<CTavObject> copy(tree->Clone());
  CTavUcStr again;
  // Clone gives back the general object type; the copy is a node like its original, which makes
  // the cast valid.
  static_cast<CTavNode*>(copy.get())->Print(again);
  EXPECT_EQ(tavtest::AsciiText(again), c.printed);
}

INSTANTIATE_TEST_SUITE_P(Dml, DmlPrintTest, ::testing::ValuesIn(kPrints),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DmlNodesTest, SetClauseListFindsDuplicates) {
  CTavNodeSetClauseList list;
  // The list object has to be set before clauses can be appended through List().
  list.SetList(new CTavList());
  for (const char* name : {"A", "B", "A"}) {
    auto* clause = new CTavNodeSetClause();
    // The clauses have no value, since only their column names matter for finding duplicates.
    clause->Set(CTavIdent(name), nullptr);
    list.List()->Append(clause);
  }
  EXPECT_EQ(list.HasNoDuplicates(), 0);
  // Positions count from 0, so this takes out the second A and leaves A, B.
  list.List()->RemoveAt(2);
  EXPECT_EQ(list.HasNoDuplicates(), 1);
}

TEST(DmlNodesTest, StatementCodesAndFamilies) {
  // The nodes are built empty, without parsing, so the numbers compared below depend on the node's
  // type and not on its contents.
  CTavNodeDeletePositioned dp;
  CTavNodeDeleteSearched ds;
  CTavNodeUpdatePositioned up;
  CTavNodeUpdateSearched us;
  CTavNodeInsert ins;
  CTavNodeSelectInto si;
  const struct {
    CTavNodeStmt* node;
    int32_t code;
    int32_t kind;
  } rows[] = {{&dp, 19, 142}, {&ds, 20, 143}, {&up, 50, 144},
              {&us, 51, 145}, {&ins, 37, 146}, {&si, 42, 147}};
  for (const auto& r : rows) {
    EXPECT_EQ(r.node->StatementCode(), r.code);
    EXPECT_EQ(r.node->Kind(), r.kind);
    EXPECT_EQ(r.node->IsDataStatement(), 1);
    // Each answer is 0 or 1, so a sum of 0 means that the node belongs to none of the other three
    // families.
    EXPECT_EQ(r.node->IsSchemaStatement() + r.node->IsTransactionStatement() +
                  r.node->IsSessionStatement(),
              0);
  }
}

}  // namespace
