// Tests of cursor specifications and the run-time cursor from SQL text:
// ORDER BY (name, number, DESC, COLLATE and their errors), FOR UPDATE OF,
// the three cursor modes, the fetch orientations and position states, the
// scroll cursor's lazy read-ahead, positioned delete/update checks and the
// header fields of the diagnostics area.
#include <gtest/gtest.h>

#include "tav/foundation/containers.h"
#include "tav/values/integer.h"
#include "tests/stmt/cursor_support.h"

namespace {

using tavtest::CursorTest;
using tavtest::IntRows;
using tavtest::IntTable;
using tavtest::kNull;

constexpr int32_t kNext = kTavFetchNext;
constexpr int32_t kPrior = kTavFetchPrior;
constexpr int32_t kFirst = kTavFetchFirst;
constexpr int32_t kLast = kTavFetchLast;
constexpr int32_t kAbsolute = kTavFetchAbsolute;
constexpr int32_t kRelative = kTavFetchRelative;

// Both strings have the "#" plus hex form that Fetch returns for a raised condition, so one string
// comparison covers rows and conditions alike.
const std::string kEnd = CursorTest::Code(kTavErrFetchEnd);
const std::string kTop = CursorTest::Code(kTavErrFetchTop);

class CursorSpecTest : public CursorTest {
 protected:
  // T is stored unsorted and holds a = 2 twice, with b values 20 and 5, so a missing sort or a
  // dropped second key shows in the results. Many tests below rely on the stored order 3, 1, 2, 2.
  // S mixes upper and lower case to tell a plain sort from a collated one.
  void SetUp() override {
    IntTable(Dbms(), "T", {"A", "B"}, IntRows{{3, 30}, {1, 10}, {2, 20}, {2, 5}});
    IntTable(Dbms(), "E", {"A"}, IntRows{});
    TavMemTableData& s = Dbms().CreateTable("S");
    s.AddColumn("N", CTavChar(8));
    for (const char* text : {"beta", "Alpha", "alpha", "Gamma"}) {
      CTavChar v(8);
      v.SetString(CTavUcStr(text));
      s.AddRow({&v});
    }
  }
};

// --- ORDER BY -----------------------------------------------------------------------

TEST_F(CursorSpecTest, OrderByGivesTheSortedRowsInEveryMode) {
  struct Case {
    const char* name;
    const char* sql;
    std::vector<std::string> rows;
  };
  // Worked order for the two-key case: a DESC puts 3 first and 1 last, and the two rows with a = 2
  // are then split by b ASC, so 2|5 comes before 2|20. ORDER BY 2 means the second selected
  // column, which is b.
  const Case cases[] = {
      {"by name", "SELECT a, b FROM t ORDER BY a, b", {"1|10", "2|5", "2|20", "3|30"}},
      {"by number", "SELECT a, b FROM t ORDER BY 2", {"2|5", "1|10", "2|20", "3|30"}},
      {"descending", "SELECT a, b FROM t ORDER BY b DESC", {"3|30", "2|20", "1|10", "2|5"}},
      {"two keys", "SELECT a, b FROM t ORDER BY a DESC, b ASC", {"3|30", "2|5", "2|20", "1|10"}},
      {"by an alias", "SELECT b AS x, a FROM t ORDER BY x", {"5|2", "10|1", "20|2", "30|3"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (int32_t scroll = 0; scroll <= 1; ++scroll) {
      // Five cases with two scroll values each give the names O0 to O9. The loop closes its
      // cursors but never frees them, so every declaration takes a fresh name.
      const std::string name = "O" + std::to_string(n++);
      CTavExecCursor* cursor = DeclareText(c.sql, scroll, 0, name.c_str());
      ASSERT_NE(cursor, nullptr) << c.name;
      ASSERT_EQ(Open(cursor), 0u) << c.name;
      std::vector<std::string> expected = c.rows;
      // FetchAll also returns the condition that stopped it, so the expected list needs the end
      // marker after the rows.
      expected.push_back(kEnd);
      EXPECT_EQ(FetchAll(cursor), expected) << c.name << " scroll " << scroll;
      EXPECT_EQ(Close(cursor), 0u) << c.name;
    }
  }
}

TEST_F(CursorSpecTest, OrderByCollateSortsCharacterColumnsByTheCollation) {
  CTavExecCursor* plain = DeclareText("SELECT n FROM s ORDER BY n", 0, 0, "P");
  ASSERT_EQ(Open(plain), 0u);
  // Without a collation the capitals sort ahead of the small letters, which puts Gamma before
  // alpha. The values come back padded with blanks to the column length of 8.
  EXPECT_EQ(FetchAll(plain), (std::vector<std::string>{"Alpha   ", "Gamma   ", "alpha   ", "beta    ", kEnd}));
  CTavExecCursor* folded = DeclareText("SELECT n FROM s ORDER BY n COLLATE latin_ci DESC", 0, 0, "F");
  ASSERT_EQ(Open(folded), 0u);
  // Under the case-insensitive collation Alpha and alpha are equal, so their order between
  // themselves is not fixed. Rows 2 and 3 are left unchecked for that reason; the size of 5 is
  // four rows plus the end marker.
  std::vector<std::string> rows = FetchAll(folded);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], "Gamma   ");
  EXPECT_EQ(rows[1], "beta    ");
  EXPECT_EQ(rows[4], kEnd);
}

TEST_F(CursorSpecTest, BadSortAndUpdateColumnsAreRefusedAtPrepare) {
  struct Case {
    const char* name;
    const char* sql;
    TavConditionCode code;
  };
  // Table t does have a column b, yet the third and the last case are refused: sort and update
  // columns are looked up among the selected columns, not in the table. With two columns selected,
  // the valid sort numbers are 1 and 2, so 0 and 3 lie just outside on either side.
  const Case cases[] = {
      {"ORDER BY 0", "SELECT a, b FROM t ORDER BY 0", kTavErrOrderSpec},
      {"ORDER BY past the columns", "SELECT a, b FROM t ORDER BY 3", kTavErrOrderSpec},
      {"ORDER BY an unknown name", "SELECT a FROM t ORDER BY b", kTavErrOrderSpec},
      {"COLLATE on an integer", "SELECT a FROM t ORDER BY a COLLATE latin_ci", kTavErrCollationType},
      {"FOR UPDATE OF a missing column", "SELECT a FROM t FOR UPDATE OF a, b", kTavErrForUpdateColumn},
  };
  for (const Case& c : cases) {
    TavConditionCode code = 0;
    // Passing &code makes Prepare hand the raised condition back; without it the helper would fail
    // the test on any condition.
    CTavExecStmt* statement = Prepare(c.sql, &code);
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(statement->Prepared(), nullptr) << c.name;
    // Stops here if nothing was posted, because the next check reads entry 0 of the area.
    ASSERT_GT(Area().Count(), 0) << c.name;
    EXPECT_EQ(Area().Code(0), c.code) << c.name;
    EXPECT_EQ(Area().Count(), 1) << c.name << ": posted once";
  }
  // The failing FOR UPDATE column is named in the condition.
  TavConditionCode code = 0;
  // Prepare empties the area first, so entry 0 below belongs to this statement alone. The name is
  // reported in capitals although the text has a small b.
  Prepare("SELECT a FROM t FOR UPDATE OF a, b", &code);
  CTavUcStr column;
  ASSERT_EQ(Area().GetItem(0, kTavDiagColumnName, &column), 1);
  EXPECT_EQ(column, CTavUcStr("B"));
}

TEST_F(CursorSpecTest, PrintedCursorSpecificationKeepsOrderByAndUpdatability) {
  struct Case {
    const char* sql;
    const char* printed;
  };
  // The first text sorts by column 2 but selects only one column, a sort number that Prepare
  // refuses. The case still works because printing needs only the parsed tree. It also shows that
  // a missing direction is printed as ASC. FOR UPDATE without a column list prints with a blank
  // after it.
  const Case cases[] = {
      {"SELECT a FROM t ORDER BY a DESC, 2", " ORDER BY A DESC, 2 ASC"},
      {"SELECT a FROM t FOR READ ONLY", " FOR READ ONLY"},
      {"SELECT a FROM t FOR UPDATE OF a", " FOR UPDATE OF A"},
      {"SELECT a FROM t FOR UPDATE", " FOR UPDATE "},
  };
  for (const Case& c : cases) {
    // The code is received but deliberately not checked, since a statement may fail its
    // preparation here and still have a tree to print.
    TavConditionCode code = 0;
    CTavExecStmt* statement = Prepare(c.sql, &code);
    ASSERT_NE(statement->Tree(), nullptr) << c.sql;
    CTavUcStr out;
    statement->Tree()->Print(out);
    std::string text;
    for (int32_t i = 0; i < out.Length(); ++i) text += char(out.Text()[i]);
    const std::string tail = c.printed;
    // Must stay an ASSERT: with a text shorter than the tail, the unsigned subtraction below would
    // wrap and substr would throw.
    ASSERT_GE(text.size(), tail.size()) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    // The clone belongs to the test. It has to print exactly like the original, so a clause that
    // Clone forgets to copy shows up here.
    auto* clone = static_cast<CTavNode*>(statement->Tree()->Clone());
    CTavUcStr again;
    clone->Print(again);
    EXPECT_EQ(again, out);
    delete clone;
  }
}

// --- Modes, options and header fields ----------------------------------------------------

TEST_F(CursorSpecTest, ModesFollowFromTheOptionsAndTheClauses) {
  struct Case {
    const char* name;
    const char* sql;
    int32_t scroll;
    int32_t insensitive;
    int32_t expectInsensitive;
    int32_t expectUpdatable;
    // The driver cursor's update intent: rows are read under record locks
    // only when declared FOR UPDATE.
    int32_t expectIntent;
  };
  // Being updatable and declaring an update intent are separate things. A plain forward cursor can
  // be updated but opens its driver cursor with kTavDbmsUpdatable; only the FOR UPDATE forms ask
  // for kTavDbmsForUpdate. ORDER BY turns a cursor insensitive and thereby read-only, while SCROLL
  // alone makes it read-only but not insensitive.
  const Case cases[] = {
      {"forward-only", "SELECT a FROM t", 0, 0, 0, 1, kTavDbmsUpdatable},
      {"insensitive", "SELECT a FROM t", 0, 1, 1, 0, kTavDbmsReadOnly},
      {"scroll", "SELECT a FROM t", 1, 0, 0, 0, kTavDbmsReadOnly},
      {"ORDER BY makes it insensitive", "SELECT a FROM t ORDER BY a", 0, 0, 1, 0, kTavDbmsReadOnly},
      {"FOR READ ONLY", "SELECT a FROM t FOR READ ONLY", 0, 0, 0, 0, kTavDbmsReadOnly},
      {"FOR UPDATE", "SELECT a, b FROM t FOR UPDATE", 0, 0, 0, 1, kTavDbmsForUpdate},
      {"FOR UPDATE OF", "SELECT a, b FROM t FOR UPDATE OF b", 0, 0, 0, 1, kTavDbmsForUpdate},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "K" + std::to_string(n++);
    CTavExecCursor* cursor = Declare(Prepare(c.sql), name.c_str(), c.scroll, c.insensitive);
    ASSERT_NE(cursor, nullptr) << c.name;
    // The GetInfo codes used in these tests are 2 for open, 3 for insensitive, 4 for scroll, 5 for
    // the position state and 6 for updatable.
    EXPECT_EQ(Info(cursor, 3), c.expectInsensitive) << c.name;
    EXPECT_EQ(Info(cursor, 4), c.scroll) << c.name;
    EXPECT_EQ(Info(cursor, 6), c.expectUpdatable) << c.name;
    EXPECT_EQ(cursor->IsUpdatable(), c.expectUpdatable) << c.name;
    EXPECT_EQ(Area().CursorOpen(), 0) << c.name;
    // Checked before Open: the declaration alone already sets this field, while the open flag
    // stays 0 until the cursor is opened.
    EXPECT_EQ(Area().Updatable(), c.expectUpdatable) << c.name << ": header field 5";
    ASSERT_EQ(Open(cursor), 0u) << c.name;
    // Guards the back() below, which is undefined on an empty vector. The last record is that of
    // the driver cursor just opened.
    ASSERT_FALSE(Log().mCursors.empty()) << c.name;
    EXPECT_EQ(Log().mCursors.back().mForUpdate, c.expectIntent) << c.name;
    EXPECT_EQ(Area().CursorOpen(), 1) << c.name << ": header field 4";
    EXPECT_EQ(Info(cursor, 2), 1) << c.name;
    ASSERT_EQ(Close(cursor), 0u) << c.name;
    EXPECT_EQ(Area().CursorOpen(), 0) << c.name;
    EXPECT_EQ(Info(cursor, 2), 0) << c.name;
  }
}

TEST_F(CursorSpecTest, OrderedCursorWithoutScrollStillFetchesOnlyNext) {
  CTavExecCursor* cursor = DeclareText("SELECT a FROM t ORDER BY a", 0, 0);
  ASSERT_EQ(Open(cursor), 0u);
  // ORDER BY makes the cursor insensitive, but that does not grant scrolling. The two refused
  // fetches do not move the position, so NEXT still delivers the first sorted row.
  EXPECT_EQ(Fetch(cursor, kFirst), Code(kTavErrNextOnly));
  EXPECT_EQ(Fetch(cursor, kPrior), Code(kTavErrNextOnly));
  EXPECT_EQ(Fetch(cursor, kNext), "1");
}

TEST_F(CursorSpecTest, ReadOnlySessionMakesTheCursorReadOnly) {
  // The mode has to be set before the declaration, because the header field checked next is filled
  // in by the declaration.
  Session().SetAccessMode(1);
  CTavExecCursor* cursor = DeclareText("SELECT a FROM t", 0, 0);
  EXPECT_EQ(Area().Updatable(), 0);
  ASSERT_EQ(Open(cursor), 0u);
  EXPECT_EQ(Fetch(cursor, kNext), "3");
  CTavExecContext ec = CursorContext(cursor);
  // The cursor is not updatable either, yet the condition expected is the one about the
  // transaction, not kTavErrCursorReadOnly.
  EXPECT_EQ(RaisedBy([&] { cursor->Runtime()->DeleteCurrent(&ec); }), kTavErrTxnReadOnly);
}

TEST_F(CursorSpecTest, InsensitiveOpenStoresTheRowCount) {
  struct Case {
    const char* sql;
    int32_t count;
  };
  const Case cases[] = {{"SELECT a FROM t", 4}, {"SELECT a FROM t WHERE a = 2", 2}, {"SELECT a FROM e", 0},
                        {"SELECT a FROM t ORDER BY a", 4}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "R" + std::to_string(n++);
    CTavExecCursor* cursor = DeclareText(c.sql, 0, 1, name.c_str());
    // Presets a value that no row count can have. The empty table must store 0, which could not be
    // told from "nothing stored" if the field started at 0.
    Area().SetRowCount(-1);
    ASSERT_EQ(Open(cursor), 0u) << c.sql;
    EXPECT_EQ(Area().RowCount(), c.count) << c.sql;
    Close(cursor);
  }
  // A sensitive open stores nothing.
  CTavExecCursor* sensitive = DeclareText("SELECT a FROM t", 1, 0, "Q");
  Area().SetRowCount(-1);
  ASSERT_EQ(Open(sensitive), 0u);
  EXPECT_EQ(Area().RowCount(), -1);
}

TEST_F(CursorSpecTest, EmptyQueryRaisesEndOnEveryFetchAndTopOnPrior) {
  for (int32_t mode = 0; mode < 3; ++mode) {
    const std::string name = "M" + std::to_string(mode);
    // Mode 0 is a plain forward cursor, mode 1 an insensitive one and mode 2 a scroll cursor. The
    // other orientations are tried only in mode 2, since the first two modes accept nothing but
    // NEXT.
    CTavExecCursor* cursor = Declare(Prepare("SELECT a FROM e"), name.c_str(), mode == 2, mode == 1);
    ASSERT_EQ(Open(cursor), 0u);
    EXPECT_EQ(Fetch(cursor, kNext), kEnd) << mode;
    EXPECT_EQ(Fetch(cursor, kNext), kEnd) << mode;
    if (mode == 2) {
      EXPECT_EQ(Fetch(cursor, kFirst), kEnd);
      EXPECT_EQ(Fetch(cursor, kLast), kEnd);
      EXPECT_EQ(Fetch(cursor, kAbsolute, 1), kEnd);
    }
  }
  CTavExecCursor* cursor = DeclareText("SELECT a FROM e", 1, 1, "I");
  ASSERT_EQ(Open(cursor), 0u);
  // With no rows at all, moving backwards still reports the top rather than the end, and the
  // position stays before the first row.
  EXPECT_EQ(Fetch(cursor, kPrior), kTop);
  EXPECT_EQ(Info(cursor, 5), kTavPosBeforeFirst);
}

// --- Fetch orientations and position states ---------------------------------------------------

TEST_F(CursorSpecTest, ScrollFetchesFollowTheOrientationTable) {
  // The steps form one chain: each starts from the position the previous one left, so inserting or
  // moving a step changes the results expected after it. For example, RELATIVE 2 goes from row 1
  // to row 3, PRIOR then gives row 2 with value 1, and LAST gives row 4 with value 2. The unknown
  // orientation leaves the cursor on row 2, which the closing RELATIVE -1 proves by giving row 1.
  // ABSOLUTE -1 does not count from the end here but lands before the first row.
  struct Step {
    const char* what;
    int32_t orientation;
    int32_t offset;
    std::string row;
    // Position state after the step, as GetInfo code 5 gives it: 1 before the first row, 2 after
    // the last, 4 on a row.
    int32_t state;
  };
  // Rows in order: 3, 1, 2, 2 (column a of t as stored).
  const std::vector<Step> steps = {
      {"PRIOR before the first row", kPrior, 0, kTop, 1},
      {"NEXT from before the first", kNext, 0, "3", 4},
      {"RELATIVE 0 re-reads", kRelative, 0, "3", 4},
      {"RELATIVE 2", kRelative, 2, "2", 4},
      {"PRIOR", kPrior, 0, "1", 4},
      {"LAST", kLast, 0, "2", 4},
      {"NEXT past the end", kNext, 0, kEnd, 2},
      {"NEXT after the end", kNext, 0, kEnd, 2},
      {"PRIOR after the end gives the last", kPrior, 0, "2", 4},
      {"ABSOLUTE 1", kAbsolute, 1, "3", 4},
      {"ABSOLUTE 0 is before the first", kAbsolute, 0, kTop, 1},
      {"NEXT from before the first again", kNext, 0, "3", 4},
      {"ABSOLUTE -1 is before the first", kAbsolute, -1, kTop, 1},
      {"ABSOLUTE 5 is after the last", kAbsolute, 5, kEnd, 2},
      {"FIRST", kFirst, 0, "3", 4},
      {"RELATIVE -1 from the first row", kRelative, -1, kTop, 1},
      {"ABSOLUTE 4", kAbsolute, 4, "2", 4},
      {"RELATIVE 1 from the last row", kRelative, 1, kEnd, 2},
      {"ABSOLUTE 2", kAbsolute, 2, "1", 4},
      {"an unknown orientation", 9, 0, CursorTest::Code(kTavErrNoData), 4},
      {"RELATIVE -1 still from row 2", kRelative, -1, "3", 4},
  };
  // The sensitive and the insensitive scroll cursor get their rows in different ways but must pass
  // the same table of steps.
  for (int32_t insensitive = 0; insensitive <= 1; ++insensitive) {
    CTavExecCursor* cursor = DeclareText("SELECT a FROM t", 1, insensitive, insensitive ? "SI" : "SS");
    ASSERT_EQ(Open(cursor), 0u);
    EXPECT_EQ(Info(cursor, 5), kTavPosBeforeFirst);
    for (const Step& s : steps) {
      EXPECT_EQ(Fetch(cursor, s.orientation, s.offset), s.row) << s.what << " insensitive " << insensitive;
      EXPECT_EQ(Info(cursor, 5), s.state) << s.what << " insensitive " << insensitive;
    }
  }
}

TEST_F(CursorSpecTest, ForwardCursorFetchesNextOnly) {
  CTavExecCursor* cursor = DeclareText("SELECT a, b FROM t WHERE a > 1", 0, 0);
  ASSERT_EQ(Open(cursor), 0u);
  EXPECT_EQ(Fetch(cursor, kPrior), Code(kTavErrNextOnly));
  // The refused PRIOR consumed nothing, so all three matching rows still come, in stored order
  // with 1|10 filtered out.
  EXPECT_EQ(FetchAll(cursor), (std::vector<std::string>{"3|30", "2|20", "2|5", kEnd}));
  EXPECT_EQ(Info(cursor, 5), kTavPosAfterLast);
  EXPECT_EQ(Fetch(cursor, kNext), kEnd);
}

TEST_F(CursorSpecTest, ClosedCursorRefusesFetchAndClose) {
  CTavExecCursor* cursor = DeclareText("SELECT a FROM t", 1, 0);
  // Never opened and opened then closed count as the same state: this fetch and the one after the
  // Close raise the same condition.
  EXPECT_EQ(Fetch(cursor, kNext), Code(kTavErrCursorClosed));
  EXPECT_EQ(Close(cursor), kTavErrCursorClosed);
  EXPECT_EQ(Area().CursorOpen(), 0);
  ASSERT_EQ(Open(cursor), 0u);
  // Moves off the start on purpose, so that the check after reopening can tell a reset position
  // from one that was kept.
  EXPECT_EQ(Fetch(cursor, kLast), "2");
  ASSERT_EQ(Close(cursor), 0u);
  EXPECT_EQ(Fetch(cursor, kNext), Code(kTavErrCursorClosed));
  // Open resets the position.
  ASSERT_EQ(Open(cursor), 0u);
  EXPECT_EQ(Info(cursor, 5), kTavPosBeforeFirst);
  EXPECT_EQ(Fetch(cursor, kNext), "3");
}

TEST_F(CursorSpecTest, DirectSecondOpenRaisesCursorOpen) {
  CTavExecCursor* cursor = DeclareText("SELECT a FROM t", 0, 0);
  ASSERT_EQ(Open(cursor), 0u);
  // Puts a wrong value into the header field, so the check below proves that the refused open
  // itself sets it back to 1.
  Area().SetCursorOpen(0);
  CTavExecContext ec = CursorContext(cursor);
  // Calls the run-time node directly, going around the cursor object, whose own Open would close
  // and reopen instead of raising.
  EXPECT_EQ(RaisedBy([&] { cursor->Runtime()->Open(&ec); }), kTavErrCursorOpen);
  EXPECT_EQ(Area().CursorOpen(), 1);
  EXPECT_EQ(cursor->IsOpen(), 1);
  // Through the cursor object, a second Open closes and reopens.
  EXPECT_EQ(Fetch(cursor, kNext), "3");
  // The fetch before this has already delivered row 1. Getting 3 again afterwards, and not 1,
  // shows that the query was started afresh.
  ASSERT_EQ(Open(cursor), 0u);
  EXPECT_EQ(Fetch(cursor, kNext), "3");
}

// --- Read-ahead of a scroll cursor -----------------------------------------------------------

TEST_F(CursorSpecTest, ScrollCursorReadsRowsOnlyWhenAFetchNeedsThem) {
  IntTable(Dbms(), "W", {"A"}, IntRows{{1}, {2}, {3}, {4}, {5}, {6}});
  struct Step {
    const char* what;
    int32_t orientation;
    int32_t offset;
    std::string row;
    int32_t fetchesAfter;  // driver fetches so far
  };
  // The counts add up over the steps, because rows once read are kept. ABSOLUTE 4 with two rows
  // read needs two more fetches, giving 4. RELATIVE 3 from row 2 needs only row 5, giving 5. LAST
  // reads row 6 and then needs one more fetch to find the end, giving 7.
  const std::vector<Step> steps = {
      {"FIRST reads one row", kFirst, 0, "1", 1},
      {"NEXT reads one more", kNext, 0, "2", 2},
      {"PRIOR reads nothing", kPrior, 0, "1", 2},
      {"NEXT within the rows read", kNext, 0, "2", 2},
      {"ABSOLUTE 4 reads up to row 4", kAbsolute, 4, "4", 4},
      {"RELATIVE -2 reads nothing", kRelative, -2, "2", 4},
      {"RELATIVE 3 reads up to row 5", kRelative, 3, "5", 5},
      {"LAST reads to the end", kLast, 0, "6", 7},
      {"ABSOLUTE 1 after the end reads nothing", kAbsolute, 1, "1", 7},
  };
  CTavExecCursor* cursor = DeclareText("SELECT a FROM w", 1, 0);
  ASSERT_EQ(Open(cursor), 0u);
  EXPECT_EQ(DriverFetches("W"), 0) << "Open reads nothing";
  for (const Step& s : steps) {
    EXPECT_EQ(Fetch(cursor, s.orientation, s.offset), s.row) << s.what;
    EXPECT_EQ(DriverFetches("W"), s.fetchesAfter) << s.what;
  }
}

TEST_F(CursorSpecTest, AbsolutePastTheEndReadsAllRowsThenLastReturnsTheLast) {
  IntTable(Dbms(), "W", {"A"}, IntRows{{1}, {2}, {3}});
  CTavExecCursor* cursor = DeclareText("SELECT a FROM w", 1, 0);
  ASSERT_EQ(Open(cursor), 0u);
  EXPECT_EQ(Fetch(cursor, kAbsolute, 5), kEnd);
  EXPECT_EQ(DriverFetches("W"), 4);  // three rows and the end
  EXPECT_EQ(Fetch(cursor, kLast), "3");
  // The end has already been seen, so LAST answers from the kept rows and the count stays at 4.
  EXPECT_EQ(DriverFetches("W"), 4);
}

TEST_F(CursorSpecTest, InsensitiveCursorReadsEverythingAtOpen) {
  IntTable(Dbms(), "W", {"A"}, IntRows{{1}, {2}, {3}});
  CTavExecCursor* cursor = DeclareText("SELECT a FROM w", 0, 1);
  ASSERT_EQ(Open(cursor), 0u);
  // Three rows and the fetch that finds the end, all made by Open before the first fetch of the
  // test.
  EXPECT_EQ(DriverFetches("W"), 4);
  // Rows stored after the open are not seen.
  IntRows more{{4}};
  tavtest::AddIntRows(*Dbms().FindTable("W"), more);
  EXPECT_EQ(FetchAll(cursor), (std::vector<std::string>{"1", "2", "3", kEnd}));
}

// --- Targets ---------------------------------------------------------------------------------

TEST_F(CursorSpecTest, ColumnThatCannotBeConvertedIsPostedAndTheRowStillDelivered) {
  IntTable(Dbms(), "V", {"A", "B"}, IntRows{{70000, 7}});
  for (int32_t insensitive = 0; insensitive <= 1; ++insensitive) {
    CTavExecCursor* cursor = DeclareText("SELECT a, b FROM v", 0, insensitive, insensitive ? "VI" : "VF");
    // A SMALLINT target for column a cannot take 70000.
    CTavTargetDesc* first = TavGetTarget(Area(), 0);
    // SetBound does not free the value it replaces, so the old one is deleted by hand first.
    // TargetWithoutValueOrMissingRaisesIndexRange depends on the same rule when it takes a value
    // out and puts it back.
    delete first->Bound();
    first->SetBound(new CTavSmallint());
    ASSERT_EQ(Open(cursor), 0u);
    // Drops whatever was posted so far, so the count below covers the fetch alone.
    Area().Clear();
    const std::string row = Fetch(cursor, kNext);
    // Fetch returned the targets and not a "#" code, so the failed conversion was posted without
    // being raised. The text of the first column is left open; only the part from the separator on
    // is compared.
    EXPECT_EQ(row.substr(row.find('|')), "|7") << insensitive;
    EXPECT_GE(Area().Count(), 1) << insensitive;
    EXPECT_EQ(Info(cursor, 5), kTavPosOnRow);
  }
}

TEST_F(CursorSpecTest, EveryColumnThatCannotBeConvertedIsPostedAndTheOthersDelivered) {
  IntTable(Dbms(), "W", {"A", "B", "C", "D"}, IntRows{{70000, 7, 80000, 8}});
  for (int32_t insensitive = 0; insensitive <= 1; ++insensitive) {
    CTavExecCursor* cursor = DeclareText("SELECT a, b, c, d FROM w", 0, insensitive, insensitive ? "WI" : "WF");
    // SMALLINT targets for columns a and c: neither takes its value.
    for (int32_t column : {0, 2}) {
      CTavTargetDesc* target = TavGetTarget(Area(), column);
      delete target->Bound();
      target->SetBound(new CTavSmallint());
    }
    ASSERT_EQ(Open(cursor), 0u);
    Area().Clear();
    const std::string row = Fetch(cursor, kNext);
    // For a row such as "x|7|y|8" the separators are at 1, 3 and 5, so the piece from first up to
    // second is "|7" and the rest from third is "|8".
    const size_t first = row.find('|'), second = row.find('|', first + 1), third = row.find('|', second + 1);
    ASSERT_NE(third, std::string::npos) << row;
    EXPECT_EQ(row.substr(first, second - first), "|7") << insensitive;
    EXPECT_EQ(row.substr(third), "|8") << insensitive;
    EXPECT_GE(Area().Count(), 2) << insensitive << ": one condition per column";
    EXPECT_EQ(Info(cursor, 5), kTavPosOnRow);
  }
}

TEST_F(CursorSpecTest, TargetWithoutValueOrMissingRaisesIndexRange) {
  for (int32_t insensitive = 0; insensitive <= 1; ++insensitive) {
    CTavExecCursor* cursor = DeclareText("SELECT a, b FROM t", 0, insensitive, insensitive ? "XI" : "XF");
    ASSERT_EQ(Open(cursor), 0u);
    CTavTargetDesc* second = TavGetTarget(Area(), 1);
    // Kept so that the same value can be bound again after the failing fetch.
    CTavValue* kept = second->Bound();
    second->SetBound(nullptr);
    EXPECT_EQ(Fetch(cursor, kNext), Code(kTavErrIndexRange)) << insensitive;
    second->SetBound(kept);
    // The fetch that raised had already stepped onto 3|30, so this one delivers the second row and
    // not the first.
    EXPECT_EQ(Fetch(cursor, kNext), "1|10") << insensitive << ": the failed row was consumed";
    // One target for two columns: the second is now missing altogether, which must raise the same
    // condition as a target without a value.
    Area().SetTargets(new CTavTargetArray(1));
    EXPECT_EQ(Fetch(cursor, kNext), Code(kTavErrIndexRange)) << insensitive;
    // Replaces the short array with a full set, one target for each column described in the area.
    Area().SetTargets(nullptr);
    Area().MakeTargets();
  }
}

// --- Positioned operations -----------------------------------------------------------------------

TEST_F(CursorSpecTest, PositionedChecksComeInTheirOrder) {
  CTavExecCursor* cursor = DeclareText("SELECT a, b FROM t", 0, 0);
  CTavExecContext ec = CursorContext(cursor);
  CTavNodeCursorSpecExec* runtime = cursor->Runtime();
  // The same call is repeated as the cursor moves through its states, so each condition shows
  // which check answers: first closed, then open but not on a row.
  EXPECT_EQ(RaisedBy([&] { runtime->DeleteCurrent(&ec); }), kTavErrCursorClosed);
  ASSERT_EQ(Open(cursor), 0u);
  EXPECT_EQ(RaisedBy([&] { runtime->DeleteCurrent(&ec); }), kTavErrNotOnRow) << "just opened";
  ASSERT_EQ(Fetch(cursor, kNext), "3|30");
  EXPECT_EQ(runtime->DeleteCurrent(&ec), 1);
  // A deleted row leaves a position state of its own. It no longer counts as being on a row, so a
  // second delete is refused, but NEXT can still go on from it.
  EXPECT_EQ(Info(cursor, 5), kTavPosOnDeleted);
  EXPECT_EQ(Log().mDeletes, 1);
  EXPECT_EQ(RaisedBy([&] { runtime->DeleteCurrent(&ec); }), kTavErrNotOnRow) << "second delete";
  EXPECT_EQ(Fetch(cursor, kNext), "1|10") << "NEXT continues after the deleted row";
  CTavInteger value;
  value.SetValue(99);
  CTavPtrArray row(2);
  // The array is indexed by column from 0, so entry 1 is column b. It holds a pointer to the local
  // value, which must therefore outlive the update.
  row.Set(1, &value);
  EXPECT_EQ(runtime->UpdateCurrent(&row, &ec), 1);
  EXPECT_EQ(Info(cursor, 5), kTavPosOnRow);
  EXPECT_EQ(Log().mUpdates, 1);
  // Row 1 is still the second stored row, 1|10 before the update, so deleting row 0 did not shift
  // the rows behind it.
  EXPECT_EQ(tavtest::Long(Dbms().FindTable("T")->At(1, 1)), 99);
  Session().SetAccessMode(1);
  EXPECT_EQ(RaisedBy([&] { runtime->UpdateCurrent(&row, &ec); }), kTavErrTxnReadOnly);
  // Ends the read-only mode, so the last refusal can come only from the closed cursor.
  Session().SetAccessMode(2);
  ASSERT_EQ(Close(cursor), 0u);
  EXPECT_EQ(RaisedBy([&] { runtime->UpdateCurrent(&row, &ec); }), kTavErrCursorClosed);
  EXPECT_EQ(Area().CursorOpen(), 0);
}

TEST_F(CursorSpecTest, ReadOnlyCursorAndTableAreRefused) {
  struct Case {
    const char* name;
    const char* sql;
    int32_t scroll;
    TavConditionCode code;
  };
  const Case cases[] = {
      {"scroll cursor", "SELECT a FROM t", 1, kTavErrCursorReadOnly},
      {"FOR READ ONLY", "SELECT a FROM t FOR READ ONLY", 0, kTavErrCursorReadOnly},
      {"read-only table", "SELECT a FROM r", 0, kTavErrTableReadOnly},
  };
  // Created after the case table but before the loop, which is early enough because the cases hold
  // only the SQL text. In that case the cursor itself allows updates and the table is what
  // refuses.
  IntTable(Dbms(), "R", {"A"}, IntRows{{1}}).SetReadOnly(true);
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "RO" + std::to_string(n++);
    CTavExecCursor* cursor = Declare(Prepare(c.sql), name.c_str(), c.scroll, 0);
    ASSERT_EQ(Open(cursor), 0u) << c.name;
    ASSERT_EQ(Fetch(cursor, kNext)[0] == '#', false) << c.name;
    CTavExecContext ec = CursorContext(cursor);
    // Cleared in each round, so after the loop the area holds only the last refusal. The check of
    // the table name below therefore needs the read-only table to stay the last case.
    Area().Clear();
    EXPECT_EQ(RaisedBy([&] { cursor->Runtime()->DeleteCurrent(&ec); }), c.code) << c.name;
  }
  // The read-only table is named in the condition.
  CTavUcStr table;
  ASSERT_EQ(Area().GetItem(0, kTavDiagTableName, &table), 1);
  EXPECT_EQ(table, CTavUcStr("R"));
}

TEST_F(CursorSpecTest, FetchNextStepsWithoutDelivering) {
  CTavExecCursor* cursor = DeclareText("SELECT a FROM t", 0, 0);
  CTavExecContext ec = CursorContext(cursor);
  CTavNodeCursorSpecExec* runtime = cursor->Runtime();
  // Set wrongly on purpose: FetchNext on a closed cursor must put the field back to 0. Unlike
  // Fetch it reports the closed state by returning 0 and raises nothing.
  Area().SetCursorOpen(1);
  EXPECT_EQ(runtime->FetchNext(&ec), 0) << "closed";
  EXPECT_EQ(Area().CursorOpen(), 0);
  ASSERT_EQ(Open(cursor), 0u);
  int rows = 0;
  while (runtime->FetchNext(&ec)) ++rows;
  // All four rows of T are stepped over. Once the end is reached, FetchNext keeps answering 0,
  // where Fetch would raise the end condition.
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(Info(cursor, 5), kTavPosAfterLast);
  EXPECT_EQ(runtime->FetchNext(&ec), 0);
}

}  // namespace
