// Expression and query evaluation: the table references of a FROM clause —
// named table, derived table, joined table — and the FROM list. Compiling
// one adds a row source to the statement's working table and answers a
// compiled reference (a CTavNodeTableRef carrying the row-source number)
// that the FROM node runs as one of its sources.
#pragma once

#include <cstdint>

#include "tav/sql/eval/tableref.h"
#include "tav/sql/parse/names.h"
#include "tav/values/ident.h"

// table-name [correlation [(column, ...)]]; kind 106.
class CTavNodeNamedTable : public CTavNodeTableRef {
 public:
  CTavNodeNamedTable() = default;
  // Copies the row-source number and clones the parts present.
  CTavNodeNamedTable(const CTavNodeNamedTable& other);
  CTavNodeNamedTable& operator=(const CTavNodeNamedTable&) = delete;
  ~CTavNodeNamedTable() override;  // table name, column list

  // Takes ownership of `name` and `columns` (may be null; earlier ones
  // deleted) and copies `correlation`.
  void Set(CTavNodeTableName* name, const CTavIdent& correlation, CTavNodeIdentList* columns);
  CTavNodeTableName* TableName() const { return mTableName; }
  CTavNodeIdentList* ColumnNames() const { return mColumns; }

  CTavNodeNamedTable* Clone() const override;
  int32_t Kind() override;
  // The table name; " correlation" and "(columns)" when a correlation name
  // was set.
  int Print(CTavUcStr& out) override;
  // Opens the table through the session (37135), names its columns from the
  // derived column list (37057 on a count mismatch), adds a CTavRowSrcTable
  // under the correlation name and records its updatability in
  // cc->mUpdatable; answers a copy carrying the row-source number.
  CTavNode* CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
  // The correlation name; an empty one first becomes the table name's text.
  CTavIdent* CorrelationName() override;

 private:
  CTavNodeTableName* mTableName = nullptr;
  CTavIdent mCorrelation;
  CTavNodeIdentList* mColumns = nullptr;
};

// (subquery) correlation [(column, ...)]; kind 107. Also the compiled form
// of derived and joined tables, holding the compiled subquery or join.
class CTavNodeDerivedTable : public CTavNodeTableRef {
 public:
  CTavNodeDerivedTable() = default;
  CTavNodeDerivedTable(const CTavNodeDerivedTable& other);
  CTavNodeDerivedTable& operator=(const CTavNodeDerivedTable&) = delete;
  ~CTavNodeDerivedTable() override;  // subquery, column list

  // Takes ownership of `subquery` and `columns` (earlier ones deleted).
  void Set(CTavNode* subquery, const CTavIdent& correlation, CTavNodeIdentList* columns);
  CTavNode* Subquery() const { return mSubquery; }
  CTavNodeIdentList* ColumnNames() const { return mColumns; }

  CTavNodeDerivedTable* Clone() const override;
  int32_t Kind() override;
  // subquery " " correlation ["(" columns ")"].
  int Print(CTavUcStr& out) override;
  // Compiles the subquery as a table that is never kept materialised, names
  // its columns (37057), adds a CTavRowSrcRestrict streaming it; answers a
  // new derived table holding the compiled subquery.
  CTavNode* CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
  CTavIdent* CorrelationName() override { return &mCorrelation; }

 private:
  CTavNode* mSubquery = nullptr;
  CTavIdent mCorrelation;
  CTavNodeIdentList* mColumns = nullptr;
};

// A joined table standing as a FROM item; kind 108. It has no correlation
// name: its columns are reached by name, or qualified by the name of the
// table inside it that they come from (common columns of NATURAL and USING
// by name only).
class CTavNodeJoinedTable : public CTavNodeTableRef {
 public:
  CTavNodeJoinedTable() = default;
  CTavNodeJoinedTable(const CTavNodeJoinedTable& other);
  CTavNodeJoinedTable& operator=(const CTavNodeJoinedTable&) = delete;
  ~CTavNodeJoinedTable() override;

  void SetJoin(CTavNode* join);  // owned; the earlier one deleted
  CTavNode* Join() const { return mJoin; }

  CTavNodeJoinedTable* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;  // the join's own text
  // Compiles the join, adds a CTavRowSrcRestrict streaming it (no
  // correlation name; the inner tables' names per column, see
  // CTavRowSrc::SetInnerNames); answers a new CTavNodeDerivedTable holding
  // the compiled join.
  CTavNode* CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                         CTavCompileContext* cc) override;

 private:
  CTavNode* mJoin = nullptr;
};

// The FROM list; kind 134.
class CTavNodeFromList : public CTavNodeList {
 public:
  CTavNodeFromList() = default;
  CTavNodeFromList(const CTavNodeFromList& other) = default;
  ~CTavNodeFromList() override = default;

  CTavNodeFromList* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;  // items joined by ", "
  // A CTavNodeNestedLoop with one compiled reference per item; `columns`
  // receives all items' columns in item order. The items share one fresh
  // compile context; what its mCorrelated says is handed back to `cc`.
  CTavNode* CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
  // 1 when no two correlation names of the clause are equal: those of the
  // items and, for a joined table, of every table inside it; gives named
  // tables their default correlation names on the way.
  int HasUniqueCorrelationNames();
};
