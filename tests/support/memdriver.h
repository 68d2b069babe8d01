// Test support: a driver on the library's driver skeleton that keeps its
// tables in memory (CTavMemModule, CTavMemDbms, CTavMemTable, CTavMemCursor),
// records what the library asked of it, and a fixture that builds module,
// connection, session and statement object around it for evaluation tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/eval/context.h"
#include "tav/values/coldsc.h"
#include "tav/values/ident.h"
#include "tav/values/value.h"

class CTavColumnCondList;
class CTavMemDbms;

// Raised by CTavMemDbms::OpenTable for a name it does not hold (the
// session's cache turns it into 37135).
constexpr uint32_t kTavMemErrNoSuchTable = 0x4200;  // syntax error or access rule violation
// Insert, update or delete on a table whose read-only bit is set.
constexpr uint32_t kTavMemErrReadOnly = 0x2504;  // table is read only
// Update or delete without a current row; fetch on a closed cursor is 0.
constexpr uint32_t kTavMemErrCursorState = 0x2400;  // invalid cursor state
// A restriction value (or inserted value) that the column cannot take.
constexpr uint32_t kTavMemErrTypes = 0x3707;  // data types mismatch
// A restriction on a column that is not there, an unknown code, a missing
// value, or a row buffer of the wrong size.
constexpr uint32_t kTavMemErrArgument = 0xA00B;  // invalid function arguments

// --- What the driver received, for tests to assert push-down. -------------

// One condition as OpenCursor received it.
struct TavMemCondRecord {
  int32_t mColumn = -1;
  int32_t mOperator = 0;
  const CTavObject* mValue = nullptr;  // the caller's value object, never read here
};

// One cursor's life as the driver saw it.
struct TavMemCursorRecord {
  std::string mTable;  // "CATALOG.SCHEMA.NAME" with empty parts left out
  int32_t mForUpdate = 0;
  std::vector<TavMemCondRecord> mConditions;
  std::vector<int32_t> mBound;  // columns in BindColumn order
  int32_t mOpens = 0;           // CTavDbmsCursor::Open calls
  int32_t mFetches = 0;         // CTavDbmsCursor::Fetch calls
  int32_t mIndexedOpens = 0;    // Opens that found their rows through an index order
  bool mClosedByTable = false;  // CloseCursor deleted it
};

struct TavMemLog {
  std::vector<std::string> mOpenedTables;  // every CTavDbms::OpenTable call
  int32_t mReleasedTables = 0;             // CTavDbms::ReleaseTable of our tables
  std::vector<TavMemCursorRecord> mCursors;  // in OpenCursor order
  int32_t mInserts = 0;
  int32_t mUpdates = 0;
  int32_t mDeletes = 0;
  // Transaction and statement brackets, in call order: "B<iso>,<access>"
  // for BeginTransaction, "C" Commit, "R" Rollback, "S" BeginStatement,
  // "E1"/"E0" EndStatement.
  std::vector<std::string> mCalls;
  // Schema operations received, in call order.
  struct Ddl {
    std::string mOperation;  // "CreateTable", "DropIndex", ...
    int32_t mKind = 0;       // the node's kind
    std::string mText;       // the node's Print text (ASCII; '?' elsewhere)
  };
  std::vector<Ddl> mDdl;

  // Sum of CTavDbmsCursor::Open over every cursor.
  int32_t CursorOpens() const;
  void Clear();
};

// --- The stored tables. -----------------------------------------------------

// One index: its name, key column names in order, unique flag.
struct TavMemIndexDef {
  std::string mName;
  std::vector<std::string> mColumns;
  int32_t mUnique = 0;
};

// A table the connection holds: qualified name, column descriptors (the
// type templates say each column's type), indexes, read-only bit and rows.
// Rows are never moved: a deleted row is marked, so cursors keep their place.
class TavMemTableData {
 public:
  TavMemTableData(const CTavIdent& catalog, const CTavIdent& schema, const CTavIdent& name);

  const CTavIdent& Catalog() const { return mCatalog; }
  const CTavIdent& Schema() const { return mSchema; }
  const CTavIdent& Name() const { return mName; }
  std::string QualifiedText() const;

  // Appends a column; `type` is cloned as its template (a NULL value).
  TavMemTableData& AddColumn(const char* name, const CTavValue& type, int32_t nullable = 1);
  // Appends a row: values[i] is assigned into a clone of column i's template;
  // a null pointer stores NULL. The count must equal the column count
  // (0xA00B); a value the column cannot take raises 0x3707.
  TavMemTableData& AddRow(const std::vector<const CTavValue*>& values);
  TavMemTableData& AddIndex(const char* name, const std::vector<std::string>& columns,
                            int32_t unique);
  TavMemTableData& SetReadOnly(bool readOnly);

  int32_t ColumnCount() const { return int32_t(mColumns.size()); }
  // Rows that are not deleted.
  int32_t LiveRowCount() const;
  // Rows ever stored, deleted ones included (cursor positions index these).
  int32_t StoredRowCount() const { return int32_t(mRows.size()); }
  bool IsDeleted(int32_t row) const { return mRows[size_t(row)].mDeleted; }
  // The stored value (owned by the table), or null outside the table.
  // Change it only through UpdateRow: the index orders follow the table's
  // changes, not writes into its values.
  CTavValue* At(int32_t row, int32_t column) const;
  // Column i's template, or null.
  const CTavValue* ColumnType(int32_t column) const;
  // Index of the column named `name` (upper-cased as an SQL name), or -1.
  int32_t FindColumn(const char* name) const;
  bool ReadOnly() const { return mReadOnly; }

  // A new descriptor list / index list, owned by the caller.
  CTavColDscList* NewColumnList() const;
  CTavIndexDscList* NewIndexList() const;

  // Row operations of cursors and tables (conditions as AddRow says).
  void InsertRow(CTavPtrArray* row);
  void UpdateRow(int32_t row, CTavPtrArray* values);
  void DeleteRow(int32_t row);

  // Counts every change of columns, indexes or rows; a cursor compares it
  // with the count at its Open to know whether its index lookup still holds.
  uint64_t Version() const { return mVersion; }
  // The keyed lookup of an equality on `column` with the non-NULL `value`:
  // true when an index has `column` as its first key column, with `rows`
  // set to the stored rows below `end` whose value there equals `value`,
  // ascending (deleted rows included: the caller skips them). False, rows
  // untouched, when no index applies or the values do not compare; the
  // caller then scans. The index's order is built on first use and again
  // after the table changed.
  bool LookupEqual(int32_t column, const CTavValue& value, int32_t end,
                   std::vector<int32_t>& rows) const;

 private:
  struct Column {
    CTavIdent mName;
    std::unique_ptr<CTavValue> mType;
    int32_t mNullable;
  };
  struct Row {
    std::vector<std::unique_ptr<CTavValue>> mValues;
    bool mDeleted = false;
  };
  // Stored rows with a non-NULL key, ordered by key then row number, for
  // the first key column of one index; valid while mBuiltAt == mVersion.
  // The key pointers stay valid as long as the version does.
  struct KeyEntry {
    const CTavValue* mKey;
    int32_t mRow;
  };
  struct KeyOrder {
    int32_t mColumn = -1;
    uint64_t mBuiltAt = 0;
    bool mBuilt = false;
    std::vector<KeyEntry> mEntries;
    // Each entry's key as a number, when every key is an INTEGER or a
    // SMALLINT (else empty): a probe of those types then searches plain
    // numbers instead of comparing values.
    std::vector<int64_t> mIntegers;
  };
  // Assigns `source` (null: NULL) into `target`; 0x3707 when it cannot.
  static void Store(CTavValue* target, const CTavValue* source);
  // The up-to-date order over `column`, or null when no index starts there
  // or its stored keys do not compare with each other.
  const KeyOrder* OrderOn(int32_t column) const;

  CTavIdent mCatalog;
  CTavIdent mSchema;
  CTavIdent mName;
  std::vector<Column> mColumns;
  std::vector<TavMemIndexDef> mIndexes;
  std::vector<Row> mRows;
  bool mReadOnly = false;
  uint64_t mVersion = 1;
  mutable std::vector<KeyOrder> mOrders;  // one per index, built when first asked for
  // Each index's first key column (-1: none), resolved at version mFirstColumnsAt.
  mutable std::vector<int32_t> mFirstColumns;
  mutable uint64_t mFirstColumnsAt = 0;
};

// --- The driver objects. ----------------------------------------------------

class CTavMemTable;

// A cursor on one opened table. Conditions are copied at OpenCursor (the
// value pointers stay the caller's); their values are cloned at every Open,
// so a cursor keyed on another source's row follows it only when reopened.
// Rows stored after Open are not visited by that scan.
class CTavMemCursor : public CTavDbmsCursor {
 public:
  // Checks the conditions (0xA00B for a bad column, code or missing value).
  CTavMemCursor(CTavMemTable* table, int32_t forUpdate, CTavColumnCondList* conditions,
                int32_t record);
  ~CTavMemCursor() override;

  // Before the first row; snapshots the condition values (0x3707 when a
  // value's type does not compare with its column's). An equality on the
  // first key column of an index finds its candidate rows through the
  // index's order instead of the whole table; the rows answered and their
  // order are the scan's. 1.
  int Open() override;
  // 1; the cursor stands closed (Fetch answers 0 until the next Open).
  int Close() override;
  // Each fetched row's column `column` is assigned into `value`, kept
  // until the cursor dies. 0xA00B for a column outside the table or a null
  // value. 1.
  int BindColumn(int32_t column, CTavValue* value) override;
  // The next live row satisfying every condition: 1 and the bound values
  // set; 0 at the end or while closed.
  int Fetch() override;
  // Replaces the current row's values from `row` (null entries keep the
  // stored value): 1. 0x2504 on a read-only table, 0x2400 without a row.
  int UpdateRow(CTavPtrArray* row) override;
  // Deletes the current row: 1. 0x2504 read-only, 0x2400 without a row.
  int DeleteRow() override;

  // This cursor's entry in the log's cursors.
  int32_t RecordIndex() const { return mRecord; }

 private:
  struct Condition {
    int32_t mColumn;
    int32_t mOperator;
    const CTavValue* mValue;             // the caller's object
    std::unique_ptr<CTavValue> mSnapshot;  // its value at the last Open
  };
  struct Binding {
    int32_t mColumn;
    CTavValue* mValue;
  };
  bool Satisfies(int32_t row) const;
  TavMemCursorRecord& Record() const;
  // The next stored row to test after mRow, or mEnd.
  int32_t NextCandidate();

  CTavMemTable* mTable;
  std::vector<Condition> mConditions;
  std::vector<Binding> mBindings;
  int32_t mRecord;      // index into the log's cursors
  bool mOpen = false;
  bool mBroken = false;  // a bad condition was refused
  int32_t mRow = -1;    // current stored row, -1 before the first
  int32_t mEnd = 0;     // stored rows when opened
  bool mOnRow = false;  // mRow is a live row that was fetched
  // An index lookup at Open: the candidate rows, ascending, valid while the
  // table's version is mVersionAtOpen (after a change the rest is scanned).
  bool mKeyed = false;
  std::vector<int32_t> mCandidates;
  size_t mNextCandidate = 0;
  uint64_t mVersionAtOpen = 0;
};

// One opening of a stored table by the session's cache.
class CTavMemTable : public CTavDbmsTable {
 public:
  CTavMemTable(CTavMemDbms* dbms, TavMemTableData* data);
  ~CTavMemTable() override = default;

  int GetAccessMode(int32_t* mode) override;          // bit 0: read only
  int GetColumns(CTavColDscList** columns) override;  // new list, caller owns
  int GetIndexes(CTavIndexDscList** indexes) override;  // new list, caller owns
  int32_t GetRowCount() override;                     // live rows
  // One value per column: 1. 0x2504 read-only, 0xA00B wrong size.
  int InsertRow(CTavPtrArray* row) override;
  // A new CTavMemCursor into *cursor (recorded in the log): 1.
  int OpenCursor(CTavDbmsCursor** cursor, int32_t forUpdate,
                 CTavColumnCondList* conditions) override;
  // Clears the reference and deletes the cursor: 1. 0xA00B for null.
  int CloseCursor(CTavDbmsCursor** cursor) override;

  TavMemTableData* Data() const { return mData; }
  CTavMemDbms* Dbms() const { return mDbms; }

 private:
  CTavMemDbms* mDbms;
  TavMemTableData* mData;
};

// One connection: the stored tables and the log.
class CTavMemDbms : public CTavDbms {
 public:
  CTavMemDbms() = default;
  // Deletes the session first, so its cache releases tables through us.
  ~CTavMemDbms() override;

  // Code 0: the capability word (no transactions unless set); other codes
  // as the skeleton.
  int GetInfo(int32_t code, int32_t* value) override;
  // The stored table with exactly these three names: a new CTavMemTable
  // into *table, 1. kTavMemErrNoSuchTable (posted) for another name.
  int OpenTable(CTavDbmsTable** table, const CTavIdent* name, const CTavIdent* catalog,
                const CTavIdent* schema) override;
  // Deletes one of our tables and clears the reference; others go to the
  // skeleton.
  int ReleaseTable(CTavDbmsTable** table) override;

  // --- Building tables for tests. ---------------------------------------------
  // A new empty table (an existing one of the same names is replaced).
  TavMemTableData& CreateTable(const char* name, const char* catalog = "",
                               const char* schema = "");
  // The stored table, or null.
  TavMemTableData* FindTable(const CTavIdent& name, const CTavIdent& catalog,
                             const CTavIdent& schema) const;
  TavMemTableData* FindTable(const char* name, const char* catalog = "",
                             const char* schema = "") const;

  int BeginTransaction(int32_t isolation, int32_t access) override;
  // Each fails with kTavMemErrArgument once when its Fail flag is set.
  int Commit() override;
  int Rollback() override;
  int BeginStatement() override;
  int EndStatement(int success) override;
  // The schema operations record the node (mDdl) and answer 1.
  int CreateCatalog(CTavNode* node) override;
  int DropCatalog(CTavNode* node) override;
  int CreateSchema(CTavNode* node) override;
  int DropSchema(CTavNode* node) override;
  int CreateTable(CTavNode* node) override;
  int DropTable(CTavNode* node) override;
  int CreateIndex(CTavNode* node) override;
  int DropIndex(CTavNode* node) override;

  TavMemLog& Log() { return mLog; }
  uint32_t Capabilities() const { return mCapabilities; }
  void SetCapabilities(uint32_t word) { mCapabilities = word; }
  // The next Commit or Rollback fails (posted 0xA00B) and clears the flag.
  void FailNextCommit() { mFailCommit = true; }

 private:
  std::vector<std::unique_ptr<TavMemTableData>> mTables;
  TavMemLog mLog;
  uint32_t mCapabilities = 0xFF000000;  // positioned update and delete; no transactions
  bool mFailCommit = false;
};

// The driver program's module: Connect makes a CTavMemDbms.
class CTavMemModule : public CTavDrvModule {
 public:
  CTavMemModule() = default;
  ~CTavMemModule() override = default;
  int GetIdent(CTavUcStr* ident) override;  // "TAV-MEM test driver"
  int Connect(CTavDbms** connection, const CTavUcStr* environment, const CTavUcStr* user,
              const CTavUcStr* password) override;
};

// --- A test fixture around the driver. --------------------------------------

// Builds module, connection (CTavMemDbms), a CTavSession attached to it and
// a CTavExecStmt, installs a diagnostics area as the thread's current one,
// and offers an execution context {session, statement, no cursor}. Tear
// down in reverse order. Evaluation tests derive from it.
class TavMemFixture {
 public:
  TavMemFixture();
  ~TavMemFixture();
  TavMemFixture(const TavMemFixture&) = delete;
  TavMemFixture& operator=(const TavMemFixture&) = delete;

  CTavMemDbms& Dbms() { return *mDbms; }
  CTavSession& Session() { return *mSession; }
  CTavExecStmt& Statement() { return *mStatement; }
  // The fixture's execution context {session, statement, null}; a test
  // that models several requests builds one per request.
  CTavExecContext& Context() { return mContext; }
  CTavDDA& Diagnostics() { return mDiagnostics; }
  TavMemLog& Log() { return mDbms->Log(); }

  // A table name node for `name` (catalog and schema empty unless given).
  static CTavNodeTableName TableName(const char* name, const char* catalog = "",
                                     const char* schema = "");
  // A base-table row source over the stored table `name`, opened through
  // the session's cache with the table's columns, added to the statement's
  // working row sources; its number. `correlation`, when given, becomes its
  // correlation name (a delimited identifier, compared as written).
  int32_t AddTableSource(const char* name, const char* correlation = nullptr);

 private:
  CTavDDA mDiagnostics;
  void* mPreviousDiagnostics = nullptr;
  std::unique_ptr<CTavMemModule> mModule;
  CTavMemDbms* mDbms = nullptr;  // owned through mModule's Disconnect
  CTavSession* mSession = nullptr;  // owned by the connection
  std::unique_ptr<CTavExecStmt> mStatement;
  CTavExecContext mContext;
};
