// SQL statements and parser: the statements that change rows of one table
// (DELETE and UPDATE, positioned and searched; INSERT) and the single-row
// SELECT, with their executable forms.
#pragma once

#include <cstdint>

#include "tav/sql/parse/names.h"
#include "tav/sql/parse/stmtcodes.h"

class CTavColDscList;
class CTavNodeCursorSpecExec;
class CTavNodeQuerySpec;
class CTavPtrArray;

// --- SET clauses --------------------------------------------------------------------

// column = value (a NULL or DEFAULT node included); kind 15.
class CTavNodeSetClause : public CTavNode {
 public:
  CTavNodeSetClause() = default;
  CTavNodeSetClause(const CTavNodeSetClause& other);  // clones the value
  ~CTavNodeSetClause() override;                      // deletes the value

  // Copies the column; takes ownership of the value (the one held before
  // is deleted).
  void Set(const CTavIdent& column, CTavNode* value);
  const CTavIdent& Column() const { return mColumn; }
  CTavNode* Value() const { return mValue; }

  CTavNodeSetClause* Clone() const override;
  int32_t Kind() override { return kTavKindSetClause; }
  // column "=" value, no blanks.
  int Print(CTavUcStr& out) override;

 private:
  CTavIdent mColumn;
  CTavNode* mValue = nullptr;
};

class CTavNodeSetRow;

// SET clauses in the order written, joined by ", "; kind 14.
class CTavNodeSetClauseList : public CTavNodeList {
 public:
  CTavNodeSetClauseList() = default;
  CTavNodeSetClauseList(const CTavNodeSetClauseList& other) = default;
  ~CTavNodeSetClauseList() override = default;

  // 1 when no two clauses name the same column.
  int HasNoDuplicates() const;
  // The assignment row of the context's cursor object and statement object
  // (a new node owned by the caller).
  CTavNodeSetRow* Compile(CTavExecContext* ec);

  CTavNodeSetClauseList* Clone() const override;
  int32_t Kind() override { return kTavKindSetClauseList; }
  int Print(CTavUcStr& out) override;
};

// The assignment row of an UPDATE: one compiled value per table column
// (null where no clause names the column) and the row they evaluate into.
class CTavNodeSetRow : public CTavNode {
 public:
  // `count` empty slots.
  explicit CTavNodeSetRow(int32_t count);
  CTavNodeSetRow(const CTavNodeSetRow&) = delete;
  ~CTavNodeSetRow() override;  // deletes the value nodes and the row

  int32_t Count() const { return mCount; }
  CTavNode* ValueAt(int32_t i) const;
  // Takes ownership; the node held before is deleted.
  void SetValueAt(int32_t i, CTavNode* value);
  // Each slot evaluated into its row entry (null for an empty slot); the
  // entries stay owned by the value nodes.
  CTavPtrArray* EvaluateSetRow(CTavExecContext* ec);
  // The row as the last EvaluateSetRow left it (EvaluateRow is the node
  // root's row-value operation, which a set row does not have).
  CTavPtrArray* Row() const { return mRow; }

 private:
  int32_t mCount;
  CTavNode** mValues = nullptr;
  CTavPtrArray* mRow = nullptr;
};

// --- DELETE and UPDATE -------------------------------------------------------------

// DELETE [FROM table] WHERE CURRENT OF cursor: kind 142, code 19.
class CTavNodeDeletePositioned : public CTavNodeStmt {
 public:
  CTavNodeDeletePositioned() = default;
  CTavNodeDeletePositioned(const CTavNodeDeletePositioned& other);
  ~CTavNodeDeletePositioned() override;

  // Takes ownership of the table name (may be null); copies the cursor name.
  void Set(CTavNodeTableName* table, const CTavIdent& cursor);
  CTavNodeTableName* Table() const { return mTable; }
  const CTavIdent& CursorName() const { return mCursor; }

  int32_t StatementCode() override { return kTavStmtDeletePositioned; }
  int IsDataStatement() override { return 1; }
  CTavNodeDeletePositioned* Clone() const override;
  int32_t Kind() override { return kTavKindDeletePositioned; }
  int Print(CTavUcStr& out) override;
  // Checks that the cursor exists (0x3797) and answers a copy.
  CTavNode* Prepare(CTavExecContext* ec) override;
  int Execute(CTavExecContext* ec) override;

 private:
  CTavNodeTableName* mTable = nullptr;
  CTavIdent mCursor;
};

// Base of the searched statements: the table and an optional WHERE
// condition. Kind 0, no code; a data statement.
class CTavNodeSearchedStmt : public CTavNodeStmt {
 public:
  CTavNodeSearchedStmt() = default;
  CTavNodeSearchedStmt(const CTavNodeSearchedStmt& other);
  ~CTavNodeSearchedStmt() override;

  CTavNodeTableName* Table() const { return mTable; }
  CTavNode* Condition() const { return mCondition; }
  int IsDataStatement() override { return 1; }

  // The internal cursor over SELECT * FROM table WHERE condition, prepared
  // with `ec` and set forward-only and sensitive; owned by the caller.
  CTavNodeCursorSpecExec* PrepareCursor(CTavExecContext* ec);

 protected:
  // Takes ownership of both (the condition may be null).
  void SetParts(CTavNodeTableName* table, CTavNode* condition);

 private:
  CTavNodeTableName* mTable = nullptr;
  CTavNode* mCondition = nullptr;
};

// DELETE FROM table [WHERE condition]: kind 143, code 20.
class CTavNodeDeleteSearched : public CTavNodeSearchedStmt {
 public:
  CTavNodeDeleteSearched() = default;
  CTavNodeDeleteSearched(const CTavNodeDeleteSearched& other) = default;
  ~CTavNodeDeleteSearched() override = default;

  void Set(CTavNodeTableName* table, CTavNode* condition) { SetParts(table, condition); }

  int32_t StatementCode() override { return kTavStmtDeleteSearched; }
  CTavNodeDeleteSearched* Clone() const override;
  int32_t Kind() override { return kTavKindDeleteSearched; }
  int Print(CTavUcStr& out) override;
  CTavNode* Prepare(CTavExecContext* ec) override;
};

class CTavNodeDeleteSearchedExec : public CTavNodeDeleteSearched {
 public:
  CTavNodeDeleteSearchedExec() = default;
  CTavNodeDeleteSearchedExec(const CTavNodeDeleteSearchedExec&) = delete;
  ~CTavNodeDeleteSearchedExec() override;  // deletes the internal cursor

  void SetCursor(CTavNodeCursorSpecExec* cursor);  // takes ownership
  CTavNodeCursorSpecExec* Cursor() const { return mCursor; }
  int Execute(CTavExecContext* ec) override;

 private:
  CTavNodeCursorSpecExec* mCursor = nullptr;
};

// UPDATE [table] SET clauses WHERE CURRENT OF cursor: kind 144, code 50.
class CTavNodeUpdatePositioned : public CTavNodeStmt {
 public:
  CTavNodeUpdatePositioned() = default;
  CTavNodeUpdatePositioned(const CTavNodeUpdatePositioned& other);
  ~CTavNodeUpdatePositioned() override;

  // Takes ownership of the table name (may be null) and the clauses.
  void Set(CTavNodeTableName* table, CTavNodeSetClauseList* clauses, const CTavIdent& cursor);
  CTavNodeTableName* Table() const { return mTable; }
  CTavNodeSetClauseList* Clauses() const { return mClauses; }
  const CTavIdent& CursorName() const { return mCursor; }

  int32_t StatementCode() override { return kTavStmtUpdatePositioned; }
  int IsDataStatement() override { return 1; }
  CTavNodeUpdatePositioned* Clone() const override;
  int32_t Kind() override { return kTavKindUpdatePositioned; }
  int Print(CTavUcStr& out) override;
  CTavNode* Prepare(CTavExecContext* ec) override;

 protected:
  void SetCursorName(const CTavIdent& cursor) { mCursor = cursor; }

 private:
  CTavNodeTableName* mTable = nullptr;
  CTavNodeSetClauseList* mClauses = nullptr;
  CTavIdent mCursor;
};

class CTavNodeUpdatePositionedExec : public CTavNodeUpdatePositioned {
 public:
  CTavNodeUpdatePositionedExec() = default;
  CTavNodeUpdatePositionedExec(const CTavNodeUpdatePositionedExec&) = delete;
  ~CTavNodeUpdatePositionedExec() override;  // deletes the set row

  void SetRow(CTavNodeSetRow* row);  // takes ownership
  CTavNodeSetRow* SetRowNode() const { return mSetRow; }
  void SetCursor(const CTavIdent& cursor) { SetCursorName(cursor); }
  int Execute(CTavExecContext* ec) override;

 private:
  CTavNodeSetRow* mSetRow = nullptr;
};

// UPDATE table SET clauses [WHERE condition]: kind 145, code 51.
class CTavNodeUpdateSearched : public CTavNodeSearchedStmt {
 public:
  CTavNodeUpdateSearched() = default;
  CTavNodeUpdateSearched(const CTavNodeUpdateSearched& other);
  ~CTavNodeUpdateSearched() override;

  // Takes ownership of the three (the condition may be null).
  void Set(CTavNodeTableName* table, CTavNodeSetClauseList* clauses, CTavNode* condition);
  CTavNodeSetClauseList* Clauses() const { return mClauses; }

  int32_t StatementCode() override { return kTavStmtUpdateSearched; }
  CTavNodeUpdateSearched* Clone() const override;
  int32_t Kind() override { return kTavKindUpdateSearched; }
  int Print(CTavUcStr& out) override;
  CTavNode* Prepare(CTavExecContext* ec) override;

 private:
  CTavNodeSetClauseList* mClauses = nullptr;
};

class CTavNodeUpdateSearchedExec : public CTavNodeUpdateSearched {
 public:
  CTavNodeUpdateSearchedExec() = default;
  CTavNodeUpdateSearchedExec(const CTavNodeUpdateSearchedExec&) = delete;
  ~CTavNodeUpdateSearchedExec() override;  // deletes the cursor and the set row

  void SetCursor(CTavNodeCursorSpecExec* cursor);  // takes ownership
  void SetRow(CTavNodeSetRow* row);                // takes ownership
  CTavNodeCursorSpecExec* Cursor() const { return mCursor; }
  CTavNodeSetRow* SetRowNode() const { return mSetRow; }
  int Execute(CTavExecContext* ec) override;

 private:
  CTavNodeCursorSpecExec* mCursor = nullptr;
  CTavNodeSetRow* mSetRow = nullptr;
};

// --- INSERT and the single-row SELECT ----------------------------------------------

// INSERT INTO table [(columns)] query | DEFAULT VALUES: kind 146, code 37.
class CTavNodeInsert : public CTavNodeStmt {
 public:
  CTavNodeInsert() = default;
  CTavNodeInsert(const CTavNodeInsert& other);
  ~CTavNodeInsert() override;

  // Takes ownership of the three (columns and query may be null).
  void Set(CTavNodeTableName* table, CTavNodeIdentList* columns, CTavNode* query);
  CTavNodeTableName* Table() const { return mTable; }
  CTavNodeIdentList* Columns() const { return mColumns; }
  CTavNode* Query() const { return mQuery; }

  int32_t StatementCode() override { return kTavStmtInsert; }
  int IsDataStatement() override { return 1; }
  CTavNodeInsert* Clone() const override;
  int32_t Kind() override { return kTavKindInsert; }
  int Print(CTavUcStr& out) override;
  CTavNode* Prepare(CTavExecContext* ec) override;

 private:
  CTavNodeTableName* mTable = nullptr;
  CTavNodeIdentList* mColumns = nullptr;
  CTavNode* mQuery = nullptr;
};

class CTavNodeInsertExec : public CTavNodeInsert {
 public:
  CTavNodeInsertExec() = default;
  CTavNodeInsertExec(const CTavNodeInsertExec&) = delete;
  // Deletes the compiled query, frees the column map, deletes both rows and
  // the source columns.
  ~CTavNodeInsertExec() override;
  int Execute(CTavExecContext* ec) override;

  // Filled by CTavNodeInsert::Prepare.
  int32_t mSourceNumber = -1;
  CTavNode* mCompiled = nullptr;
  int32_t* mColumnMap = nullptr;  // TavAlloc'ed, one table index per listed column
  int32_t mMapCount = 0;
  CTavPtrArray* mInsertRow = nullptr;
  CTavPtrArray* mSourceRow = nullptr;
  // The query reads the target table: its rows are read to the end into a
  // row list of these columns (owned; typed) before the first insert, so
  // that the insert never meets rows it added itself.
  int32_t mMaterialize = 0;
  CTavColDscList* mSourceColumns = nullptr;
};

// SELECT [DISTINCT] list INTO targets table-expression: kind 147, code 42.
class CTavNodeSelectInto : public CTavNodeStmt {
 public:
  CTavNodeSelectInto() = default;
  CTavNodeSelectInto(const CTavNodeSelectInto& other);
  ~CTavNodeSelectInto() override;

  // Takes ownership of both.
  void Set(CTavNodeIntoList* targets, CTavNodeQuerySpec* query);
  CTavNodeIntoList* Targets() const { return mTargets; }
  CTavNodeQuerySpec* Query() const { return mQuery; }

  int32_t StatementCode() override { return kTavStmtSelectInto; }
  int IsDataStatement() override { return 1; }
  CTavNodeSelectInto* Clone() const override;
  int32_t Kind() override { return kTavKindSelectInto; }
  int Print(CTavUcStr& out) override;
  CTavNode* Prepare(CTavExecContext* ec) override;

 private:
  CTavNodeIntoList* mTargets = nullptr;
  CTavNodeQuerySpec* mQuery = nullptr;
};

class CTavNodeSelectIntoExec : public CTavNodeSelectInto {
 public:
  CTavNodeSelectIntoExec() = default;
  CTavNodeSelectIntoExec(const CTavNodeSelectIntoExec&) = delete;
  ~CTavNodeSelectIntoExec() override;  // deletes the compiled query and the row
  int Execute(CTavExecContext* ec) override;

  // Filled by CTavNodeSelectInto::Prepare.
  CTavNode* mCompiled = nullptr;
  CTavPtrArray* mRow = nullptr;
};
