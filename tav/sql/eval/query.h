// Expression and query evaluation: the query specification
// (SELECT [DISTINCT] select-list table-expression), its table expression
// (FROM, WHERE, GROUP BY, HAVING), its select list and GROUP BY list. Their
// compile decides the executable plan of a query block: clause order, the
// compile-context words each clause sees, the scope list through which
// column references find their row sources, the result columns, and
// whether the block is updatable or refers to an enclosing query.
#pragma once

#include <cstdint>

#include "tav/sql/parse/names.h"

class CTavNodeFromList;
class CTavNodeGroupBy;
class CTavNodeSelectList;
class CTavNodeTableExpr;

// Raised for one correlation name used twice in a FROM clause, inside
// joined tables too (37134).
constexpr uint32_t kTavErrAmbiguousTable = 0x3786;

// SELECT [DISTINCT] select-list table-expression; kind 115.
class CTavNodeQuerySpec : public CTavNode {
 public:
  CTavNodeQuerySpec() = default;
  CTavNodeQuerySpec(const CTavNodeQuerySpec& other);
  CTavNodeQuerySpec& operator=(const CTavNodeQuerySpec&) = delete;
  ~CTavNodeQuerySpec() override;  // deletes select list and table expression

  // Takes ownership of both parts (earlier ones are deleted).
  void Set(int32_t distinct, CTavNodeSelectList* selectList, CTavNodeTableExpr* tableExpr);
  int32_t IsDistinct() const { return mDistinct; }
  CTavNodeSelectList* SelectList() const { return mSelectList; }
  CTavNodeTableExpr* TableExpr() const { return mTableExpr; }

  CTavNodeQuerySpec* Clone() const override;
  int32_t Kind() override;
  // "SELECT " ["DISTINCT "] select-list table-expression.
  int Print(CTavUcStr& out) override;
  // A CTavNodeCountRows, CTavNodeProjectDistinct or CTavNodeProject over
  // the compiled table expression; hands mUpdatable and mCorrelated back.
  CTavNode* CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                         CTavCompileContext* cc) override;

 private:
  int32_t mDistinct = 0;
  CTavNodeSelectList* mSelectList = nullptr;
  CTavNodeTableExpr* mTableExpr = nullptr;
};

// FROM ... [WHERE ...] [GROUP BY ...] [HAVING ...]; kind 140.
class CTavNodeTableExpr : public CTavNode {
 public:
  CTavNodeTableExpr() = default;
  CTavNodeTableExpr(const CTavNodeTableExpr& other);
  CTavNodeTableExpr& operator=(const CTavNodeTableExpr&) = delete;
  ~CTavNodeTableExpr() override;  // deletes the four parts

  // Takes ownership of the parts (absent ones null; earlier ones deleted).
  void Set(CTavNodeFromList* from, CTavNode* where, CTavNodeGroupBy* groupBy, CTavNode* having);
  // On for GROUP BY or HAVING, and for set functions in a select list that
  // is not the lone COUNT(*) (the parser decides).
  void SetGrouped(int32_t flag) { mGrouped = flag; }
  int32_t Grouped() const { return mGrouped; }
  CTavNodeFromList* From() const { return mFrom; }
  CTavNode* Where() const { return mWhere; }
  CTavNodeGroupBy* GroupBy() const { return mGroupBy; }
  CTavNode* Having() const { return mHaving; }

  CTavNodeTableExpr* Clone() const override;
  int32_t Kind() override;
  // " FROM " list, then " WHERE ", " GROUP BY ", " HAVING " parts present.
  int Print(CTavUcStr& out) override;
  // A CTavNodeGroupFilter when grouped, else a CTavNodeFilter, over the
  // compiled FROM list (37134 for equal correlation names); `columns`
  // receives the FROM list's columns.
  CTavNode* CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                         CTavCompileContext* cc) override;

 private:
  CTavNodeFromList* mFrom = nullptr;
  CTavNode* mWhere = nullptr;
  CTavNodeGroupBy* mGroupBy = nullptr;
  CTavNode* mHaving = nullptr;
  int32_t mGrouped = 0;
};

// The items of a select list (CTavNodeDerivedColumn, CTavNodeQualifiedStar);
// no list at all stands for "*"; kind 133.
class CTavNodeSelectList : public CTavNodeList {
 public:
  CTavNodeSelectList() = default;
  CTavNodeSelectList(const CTavNodeSelectList& other) = default;
  ~CTavNodeSelectList() override = default;

  CTavNodeSelectList* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;  // "*" without a list, else items joined by ", "
  // A CTavNodeValueList; the stars are expanded against the innermost scope
  // entry first. 37135 for a qualified star naming no row source, 37138 for
  // an item without a type (a bare dynamic parameter).
  CTavNode* CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
  // Appends one select item per column of row source `n`, each a reference
  // to that column by position (printed as correlation.name). With `inner`,
  // `n` is a joined table and only the columns that come from its inner
  // table of that name are taken (printed as inner.name).
  static void ExpandSource(CTavList* items, int32_t n, CTavExecContext* ec,
                           const CTavIdent* inner = nullptr);
};

// The column references of GROUP BY; kind 132.
class CTavNodeGroupBy : public CTavNodeList {
 public:
  CTavNodeGroupBy() = default;
  CTavNodeGroupBy(const CTavNodeGroupBy& other) = default;
  ~CTavNodeGroupBy() override = default;

  CTavNodeGroupBy* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;  // items joined by ", "
  // A CTavNodeGroupList of local column references; makes the grouping row
  // source of the innermost scope entry and enters the grouping columns
  // first in its column list. `columns` is not used.
  CTavNode* CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
};
