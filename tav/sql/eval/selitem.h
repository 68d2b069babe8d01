// Expression and query evaluation: the items of a select list (expression
// [AS name], qualifier.*) and the explicit table TABLE name.
#pragma once

#include <cstdint>

#include "tav/sql/eval/node.h"
#include "tav/sql/parse/names.h"
#include "tav/values/ident.h"

// expression [AS name]; kind 113.
class CTavNodeDerivedColumn : public CTavNode {
 public:
  CTavNodeDerivedColumn() = default;
  CTavNodeDerivedColumn(const CTavNodeDerivedColumn& other);  // clones the expression
  CTavNodeDerivedColumn& operator=(const CTavNodeDerivedColumn&) = delete;
  ~CTavNodeDerivedColumn() override;

  void SetExpr(CTavNode* expr);  // owned; the earlier one deleted
  CTavNode* Expr() const { return mExpr; }
  void SetName(const CTavIdent& name) { mName = name; }
  const CTavIdent& Name() const { return mName; }

  CTavNodeDerivedColumn* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;  // expression [" AS " name]
  // The compiled expression itself (the item leaves no node of its own);
  // an expression other than a column reference clears cc->mUpdatable; the
  // AS name becomes the column's name.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec,
                         CTavCompileContext* cc) override;

 private:
  CTavNode* mExpr = nullptr;
  CTavIdent mName;
};

// qualifier.*; kind 114. The select list expands it before compiling, so it
// has no compile of its own.
class CTavNodeQualifiedStar : public CTavNode {
 public:
  CTavNodeQualifiedStar() = default;
  CTavNodeQualifiedStar(const CTavNodeQualifiedStar& other);
  CTavNodeQualifiedStar& operator=(const CTavNodeQualifiedStar&) = delete;
  ~CTavNodeQualifiedStar() override;

  void SetQualifier(CTavNodeQualifiedName* qualifier);  // owned; earlier deleted
  CTavNodeQualifiedName* Qualifier() const { return mQualifier; }

  CTavNodeQualifiedStar* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;  // qualifier ".*"

 private:
  CTavNodeQualifiedName* mQualifier = nullptr;
};

// TABLE name; kind 112.
class CTavNodeExplicitTable : public CTavNode {
 public:
  CTavNodeExplicitTable() = default;
  CTavNodeExplicitTable(const CTavNodeExplicitTable& other);
  CTavNodeExplicitTable& operator=(const CTavNodeExplicitTable&) = delete;
  ~CTavNodeExplicitTable() override;

  void SetTable(CTavNodeTableName* name);  // owned; earlier deleted
  CTavNodeTableName* Table() const { return mTable; }

  CTavNodeExplicitTable* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;  // "TABLE " name
  // The plan of SELECT * FROM name: a CTavNodeProject over a filter without
  // condition over a one-source FROM node; `columns` the table's columns;
  // updatable as the table's row source is. 37135 when it cannot be opened.
  CTavNode* CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                         CTavCompileContext* cc) override;

 private:
  CTavNodeTableName* mTable = nullptr;
};
