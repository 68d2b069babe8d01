// SQL statements and parser: the cursor specification (a query with ORDER BY
// and an updatability clause) and the run-time cursor it prepares into,
// which opens, fetches in every orientation and changes its current row.
#pragma once

#include <cstdint>

#include "tav/sql/parse/names.h"
#include "tav/sql/parse/stmtcodes.h"

class CTavColDscList;
class CTavNodeCollate;
class CTavPtrArray;
class CTavRowList;
class CTavRowSrc;
class CTavSortSpecList;

// Fetch orientations of CTavNodeCursorSpecExec::Fetch (the request's codes).
constexpr int32_t kTavFetchNext = 1;
constexpr int32_t kTavFetchPrior = 2;
constexpr int32_t kTavFetchFirst = 3;
constexpr int32_t kTavFetchLast = 4;
constexpr int32_t kTavFetchAbsolute = 5;
constexpr int32_t kTavFetchRelative = 6;

// Position states of the run-time cursor.
constexpr int32_t kTavPosBeforeFirst = 1;
constexpr int32_t kTavPosAfterLast = 2;
constexpr int32_t kTavPosOnDeleted = 3;
constexpr int32_t kTavPosOnRow = 4;

// One sort key of ORDER BY: a result column by name or by 1-based number,
// its order and an optional COLLATE; kind 11.
class CTavNodeSortSpec : public CTavNode {
 public:
  CTavNodeSortSpec();
  CTavNodeSortSpec(const CTavNodeSortSpec& other);  // clones the COLLATE node
  ~CTavNodeSortSpec() override;                     // deletes the COLLATE node

  void SetName(const CTavIdent& name);
  void SetColumnNumber(int32_t number);
  void SetOrder(int32_t order);  // 1 ascending, -1 descending
  // Takes ownership; the one held before is deleted.
  void SetCollate(CTavNodeCollate* collate);
  const CTavIdent& Name() const { return mName; }
  int32_t ColumnNumber() const { return mColumnNumber; }
  int32_t Order() const { return mOrder; }
  CTavNodeCollate* Collate() const { return mCollate; }

  // The 0-based result column, -1 when none matches (by name the first
  // column of that name; by number n - 1 for 1 <= n <= count).
  int32_t ResolveColumn(const CTavColDscList& columns) const;

  CTavNodeSortSpec* Clone() const override;
  int32_t Kind() override { return kTavKindSortSpec; }
  // The number ("%d") or the name, the COLLATE node, " ASC" or " DESC".
  int Print(CTavUcStr& out) override;

 private:
  CTavIdent mName;
  int32_t mColumnNumber = -1;
  int32_t mOrder = 1;
  CTavNodeCollate* mCollate = nullptr;
};

// ORDER BY: CTavNodeSortSpec items in the order written; kind 12.
class CTavNodeOrderBy : public CTavNodeList {
 public:
  CTavNodeOrderBy() = default;
  CTavNodeOrderBy(const CTavNodeOrderBy& other) = default;
  ~CTavNodeOrderBy() override = default;

  // A new sort specification list, owned by the caller: {column, order,
  // collation or -1} per item; 0x3795 for a key that names no result
  // column, 0x37A9 for COLLATE on a column that is not of a character type.
  CTavSortSpecList* Compile(const CTavColDscList& columns, CTavExecContext* ec);

  CTavNodeOrderBy* Clone() const override;
  int32_t Kind() override { return kTavKindOrderBy; }
  // " ORDER BY " and the items joined by ", "; nothing without a list.
  int Print(CTavUcStr& out) override;
};

// FOR READ ONLY (mode 0) or FOR UPDATE [OF columns] (mode 1); kind 13.
class CTavNodeUpdatability : public CTavNode {
 public:
  CTavNodeUpdatability();
  CTavNodeUpdatability(const CTavNodeUpdatability& other);  // clones the columns
  ~CTavNodeUpdatability() override;                         // deletes the columns

  using CTavNode::SetColumns;
  // Takes ownership; the list held before is deleted.
  void SetColumns(CTavNodeIdentList* columns);
  void SetMode(int32_t mode);
  CTavNodeIdentList* Columns() const { return mColumns; }
  int32_t Mode() const { return mMode; }

  // The FOR UPDATE OF columns as a new descriptor list holding only their
  // names (owned by the caller), or null; FOR READ ONLY clears `updatable`.
  // A name that is no result column raises 0x379F with the name posted.
  CTavColDscList* Compile(int32_t& updatable, const CTavColDscList& columns);

  CTavNodeUpdatability* Clone() const override;
  int32_t Kind() override { return kTavKindUpdatability; }
  // " FOR READ ONLY", or " FOR UPDATE " with "OF " and the columns.
  int Print(CTavUcStr& out) override;

 private:
  CTavNodeIdentList* mColumns = nullptr;
  int32_t mMode = -1;
};

// A cursor specification: data statement, kind 141, code 18.
class CTavNodeCursorSpec : public CTavNodeStmt {
 public:
  CTavNodeCursorSpec() = default;
  CTavNodeCursorSpec(const CTavNodeCursorSpec& other);  // clones the three parts
  ~CTavNodeCursorSpec() override;                       // deletes the three parts

  // Takes ownership of the three (each may be null but the query).
  void Set(CTavNode* query, CTavNodeOrderBy* orderBy, CTavNodeUpdatability* updatability);
  CTavNode* Query() const { return mQuery; }
  CTavNodeOrderBy* OrderBy() const { return mOrderBy; }
  CTavNodeUpdatability* Updatability() const { return mUpdatability; }

  int32_t StatementCode() override { return kTavStmtCursorSpec; }
  int IsDataStatement() override { return 1; }
  CTavNodeCursorSpec* Clone() const override;
  int32_t Kind() override { return kTavKindCursorSpec; }
  // The query, the ORDER BY node, the updatability node.
  int Print(CTavUcStr& out) override;
  // A new closed CTavNodeCursorSpecExec; the query's row sources stay in
  // the working array of the context's statement object.
  CTavNode* Prepare(CTavExecContext* ec) override;

 private:
  CTavNode* mQuery = nullptr;
  CTavNodeOrderBy* mOrderBy = nullptr;
  CTavNodeUpdatability* mUpdatability = nullptr;
};

// The run-time cursor. The inherited parts stay null; the rest is its own.
// Every operation takes the context of the cursor (session, the cursor's
// own statement object holding its row sources, the cursor object).
class CTavNodeCursorSpecExec : public CTavNodeCursorSpec {
 public:
  CTavNodeCursorSpecExec();
  // Run-time cursors are never copied (Prepare builds each one).
  CTavNodeCursorSpecExec(const CTavNodeCursorSpecExec&) = delete;
  // Deletes the compiled query, the sort specification, the update and
  // result columns, the row buffer and the row list.
  ~CTavNodeCursorSpecExec() override;

  // Once, right after Prepare when a cursor is declared.
  void SetOptions(int32_t scroll, int32_t insensitive, CTavExecContext* ec);
  int Open(CTavExecContext* ec) override;
  int Close(CTavExecContext* ec) override;
  using CTavNode::Fetch;
  // Orientation kTavFetch*; the row goes to the area's target descriptors.
  int Fetch(int32_t orientation, int32_t offset, CTavExecContext* ec);
  // The internal step of searched DELETE and UPDATE: 1 on a next row, 0 at
  // the end or when closed; delivers nothing.
  int FetchNext(CTavExecContext* ec);
  int DeleteCurrent(CTavExecContext* ec);
  // `row`: one entry per table column, null for a column not assigned.
  int UpdateCurrent(CTavPtrArray* row, CTavExecContext* ec);

  int IsOpen() const { return mOpen; }
  int IsUpdatable() const { return mUpdatable; }
  // True when the rows of NEXT fetches may be read ahead of the client: an
  // open cursor not declared FOR UPDATE (its reads take no locks) that can
  // come back to any place its fetches left (Mark): its rows are all in its
  // list, or its plan keeps marks. An updatable one goes back to its
  // client's row before a positioned change runs (the protocol's part).
  bool ReadsAhead(CTavExecContext* ec);
  // The place of the cursor, for Reseek: `place` holds the position state,
  // and for a list cursor where it stands in its list, the rows the list
  // holds and whether it is complete; `source` the plan's mark (-1 when the
  // list holds every row). 0 when the plan cannot mark a place the cursor
  // needs it for.
  int Mark(CTavExecContext* ec, int64_t* place, int64_t* source);
  using CTavNode::Mark;
  // Back to a place marked since the last ForgetMarks, as if the fetches
  // after it had not run: the rows a scroll cursor's list took after it
  // are dropped and the plan goes back to its mark, so that they are read
  // again. A closed cursor takes the mark's position state alone. 1; 0
  // when it cannot (the cursor is left as it was, or its list shorter).
  int Reseek(CTavExecContext* ec, int64_t place, int64_t source);
  using CTavNode::Reseek;
  void ForgetMarks(CTavExecContext* ec) override;
  int32_t Scroll() const { return mScroll; }
  int32_t Insensitive() const { return mInsensitive; }
  int32_t PositionState() const { return mPosition; }
  CTavNode* CompiledQuery() const { return mCompiled; }
  CTavColDscList* ResultColumns() const { return mResultColumns; }
  // The FOR UPDATE OF names, or null for every column.
  CTavColDscList* UpdateColumns() const { return mUpdateColumns; }
  const CTavSortSpecList* SortSpec() const { return mSortSpec; }

  // Filled by CTavNodeCursorSpec::Prepare (ownership passes).
  void SetCompiled(CTavNode* query, CTavColDscList* resultColumns);
  void SetSortSpec(CTavSortSpecList* spec);
  void SetUpdateColumns(CTavColDscList* columns);
  void SetUpdatable(int32_t updatable) { mUpdatable = updatable; }
  // 1: declared FOR UPDATE (or the cursor of a searched change): its rows
  // are read for update; otherwise an updatable cursor's rows are locked
  // only by a positioned change. Set before SetOptions.
  void SetDeclaredForUpdate(int32_t declared) { mDeclaredForUpdate = declared; }

 private:
  // The three fetch paths and the read-ahead of a scroll cursor.
  int FetchForward(CTavExecContext* ec);
  int FetchFromList(int32_t orientation, int32_t offset);
  void ReadAhead(int32_t orientation, int32_t offset, CTavExecContext* ec);
  // The checks of DeleteCurrent and UpdateCurrent; the first row source.
  CTavRowSrc* CheckPositioned(CTavExecContext* ec);
  // The plan's mark: only a plan over a single row source keeps them.
  int PlanMark(CTavExecContext* ec, int64_t* mark);

  CTavNode* mCompiled = nullptr;
  CTavSortSpecList* mSortSpec = nullptr;
  CTavColDscList* mUpdateColumns = nullptr;
  int32_t mUpdatable = 0;
  int32_t mDeclaredForUpdate = 0;
  CTavColDscList* mResultColumns = nullptr;
  int32_t mScroll = 0;
  int32_t mInsensitive = 0;
  CTavPtrArray* mRowBuffer = nullptr;
  CTavRowList* mRowList = nullptr;
  int32_t mOpen = 0;
  int32_t mPosition = 0;
  int32_t mListComplete = 0;
};
