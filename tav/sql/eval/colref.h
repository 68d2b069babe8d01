// Expression and query evaluation: the value specifications whose value is
// not known when the statement is written — the column reference (resolved
// through the statement's scope list), the dynamic parameter, NULL and
// DEFAULT.
#pragma once

#include <cstdint>

#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/node.h"
#include "tav/values/ident.h"
#include "tav/values/interval.h"

class CTavNodeCollate;
class CTavNodeQualifiedName;
struct CTavCollation;

// Condition codes of column resolution and parameters (names of their own,
// so that they never collide with another header's).
constexpr uint32_t kTavErrRefTable = 0x3787;  // 37135
constexpr uint32_t kTavErrRefColumn = 0x3788;  // 37136
constexpr uint32_t kTavErrRefAmbiguous = 0x3789;  // 37137
constexpr uint32_t kTavErrRefLocal = 0x378B;  // 37139
constexpr uint32_t kTavErrRefOuter = 0x378C;  // 37140
constexpr uint32_t kTavErrRefGroup = 0x3791;  // 37145
constexpr uint32_t kTavErrRefCollation = 0x37A9;  // 37169
constexpr uint32_t kTavErrParamUsing = 0x0704;  // 07004

// Statement code the parser stores in the diagnostics area for INSERT.
constexpr int32_t kTavDefaultStmtInsert = 37;

class CTavExecStmt;

// The qualifier of a column reference or star as one identifier: the
// present parts of catalog.schema.name joined by ".", the way correlation
// names of row sources are stored.
CTavIdent TavQualifierIdent(const CTavNodeQualifiedName& qualifier);
// The row-source number of the first table reference, innermost scope entry
// first, whose row source has the correlation name `name`, or else of the
// joined table in that entry holding a table of that name (*inner then 1;
// two such raise 37134); -1 when none.
int32_t TavFindScopeSource(CTavExecStmt* statement, const CTavIdent& name, int* inner = nullptr);

// A column reference as written: [qualifier.]name [COLLATE collation]; kind 4.
class CTavNodeColumnRef : public CTavNode {
 public:
  CTavNodeColumnRef() = default;
  // Clones qualifier and collation name, copies the column name.
  CTavNodeColumnRef(const CTavNodeColumnRef& other);
  CTavNodeColumnRef& operator=(const CTavNodeColumnRef&) = delete;
  // Deletes the qualifier and the collation name.
  ~CTavNodeColumnRef() override;

  // Store the parts; nodes are taken over without deleting earlier ones.
  void Set(CTavNodeQualifiedName* qualifier, const CTavIdent& name);
  void SetQualifier(CTavNodeQualifiedName* qualifier) { mQualifier = qualifier; }
  void SetName(const CTavIdent& name);
  // The COLLATE clause after the column (GROUP BY); taken over without
  // deleting an earlier one.
  void SetCollate(CTavNodeCollate* collation) { mCollate = collation; }
  CTavNodeQualifiedName* Qualifier() const { return mQualifier; }
  const CTavIdent& Name() const { return mName; }
  CTavNodeCollate* Collate() const { return mCollate; }
  // Pins the reference to column `column` of row source `source`: the
  // compile takes that column instead of searching by name (a star expanded
  // over a source whose columns share a name reads each one).
  void SetPosition(int32_t source, int32_t column) {
    mPinnedSource = source;
    mPinnedColumn = column;
  }
  int32_t PinnedSource() const { return mPinnedSource; }
  int32_t PinnedColumn() const { return mPinnedColumn; }

  CTavNodeColumnRef* Clone() const override;
  int32_t Kind() override;
  // "qualifier." when qualified, the name as an identifier, then
  // " COLLATE " and the collation name when there is a clause.
  int Print(CTavUcStr& out) override;
  // Resolves the name through the statement's scope list (innermost block
  // first) and answers a new CTavNodeColumnRefExec; `column` becomes a copy
  // of the column's descriptor with its collation settled. Raises 37135,
  // 37136, 37137, 37139, 37140, 37145 or 37169 (names posted where they
  // apply); sets cc->mCorrelated to 1 for an outer reference, else 0. In a
  // grouped block the result reads the grouping row source.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec,
                         CTavCompileContext* cc) override;

 private:
  CTavNodeQualifiedName* mQualifier = nullptr;
  CTavIdent mName;
  CTavNodeCollate* mCollate = nullptr;
  int32_t mPinnedSource = -1;
  int32_t mPinnedColumn = -1;
};

// The compiled reference: column `ColumnNumber()` of row source
// `SourceNumber()` in the statement's working row-source table.
class CTavNodeColumnRefExec : public CTavNodeColumnRef {
 public:
  CTavNodeColumnRefExec() = default;
  // Copies the two numbers and the collation handle (no value object).
  CTavNodeColumnRefExec(const CTavNodeColumnRefExec& other);
  ~CTavNodeColumnRefExec() override = default;

  void SetSourceNumber(int32_t n) { mSource = n; }
  void SetColumnNumber(int32_t k) { mColumn = k; }
  int32_t SourceNumber() const { return mSource; }
  int32_t ColumnNumber() const { return mColumn; }
  // A loaded collation (not owned) from a COLLATE clause, or null.
  void SetCollation(const CTavCollation* collation) { mCollation = collation; }
  const CTavCollation* Collation() const { return mCollation; }
  // Same row-source and column numbers.
  bool SameColumn(const CTavNodeColumnRefExec& other) const {
    return mSource == other.mSource && mColumn == other.mColumn;
  }

  CTavNodeColumnRefExec* Clone() const override;
  // "n.k", the two numbers.
  int Print(CTavUcStr& out) override;
  // A clone of this reference and a copy of its column's descriptor.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
  // The row source's current value of the column (owned by the row
  // source, changes with every row); null when the source or column is
  // missing.
  CTavValue* Evaluate(CTavExecContext* ec) override;
  int32_t SourceIndex() override { return mSource; }
  // 4 outside `join`; 1 without a usable index; 3 or 2 when the first
  // index whose first key column is this column is unique or not.
  int32_t AccessClass(CTavNodeNestedLoop* join, CTavExecContext* ec) override;

 private:
  int32_t mSource = -1;
  int32_t mColumn = -1;
  const CTavCollation* mCollation = nullptr;
};

// A dynamic parameter ("?" or ":name"); kind 5. Serves as parse node and
// as executable node.
class CTavNodeParam : public CTavNode {
 public:
  CTavNodeParam() = default;
  // Copies the number; the copy has no interval qualifier (nor value).
  CTavNodeParam(const CTavNodeParam& other);
  ~CTavNodeParam() override = default;

  // Stores oneBased - 1: the parser counts parameters from 1.
  void SetNumber(int32_t oneBased) { mNumber = oneBased - 1; }
  // The 0-based position among the statement's parameter descriptors.
  int32_t Number() const { return mNumber; }
  // Copies code and precisions of an interval qualifier written after it.
  void SetQualifier(const CTavIntervalQual& qualifier) { mQualifier = qualifier; }
  const CTavIntervalQual& Qualifier() const { return mQualifier; }

  CTavNodeParam* Clone() const override;
  int32_t Kind() override;
  // The descriptor's name as an identifier while a diagnostics area is
  // current (A0019/A0017 when it has no such descriptor), else "?"; then
  // " " and the qualifier's type text when there is a qualifier.
  int Print(CTavUcStr& out) override;
  // A copy of this node, typed from its descriptor (or qualifier) when a
  // type is known, and appended to the statement's parameter list.
  // A0019 without diagnostics area or descriptors, A0017 for a bad number.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
  // The single-value row: a one-element CTavNodeRowCtorExec holding this
  // node compiled as a value, and its one-column list (both owned by the
  // caller).
  CTavNode* CompileRow(CTavColDscList** columns, CTavExecContext* ec,
                       CTavCompileContext* cc) override;
  // Records `type` and `nullable` in the parameter descriptor and makes the
  // value object (DOUBLE PRECISION for a numeric type). 1 when bound or
  // `type` is null; 0 without a diagnostics area.
  int Bind(const CTavValue* type, int32_t nullable, int32_t element) override;
  CTavValue* Evaluate(CTavExecContext* ec) override;  // the loaded value
  int32_t SourceIndex() override { return kTavSourceNone; }
  int32_t AccessClass(CTavNodeNestedLoop*, CTavExecContext*) override {
    return kTavAccessConstant;
  }

  // Assigns the client's bound input value to the value object before an
  // execution: A0019/A0017 for a missing descriptor, 07004 when nothing is
  // bound, 37138 when the parameter never got a type, 37007 when the value
  // cannot be assigned. 1 on success.
  int LoadValue();

 private:
  int32_t mNumber = 0;
  CTavIntervalQual mQualifier;
};

// NULL; kind 59. Compiles to a NULL SMALLINT that no Bind changes.
class CTavNodeNull : public CTavNode {
 public:
  CTavNodeNull() = default;
  ~CTavNodeNull() override = default;

  CTavNodeNull* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;  // "NULL"
  // A new NULL node whose value object is a NULL SMALLINT; `column` gets
  // no name and no type, nullability 1.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
  // The single-value row: a one-element CTavNodeRowCtorExec holding this
  // node compiled as a value, and its one-column list (both owned by the
  // caller).
  CTavNode* CompileRow(CTavColDscList** columns, CTavExecContext* ec,
                       CTavCompileContext* cc) override;
  CTavValue* Evaluate(CTavExecContext* ec) override;
};

// DEFAULT; kind 60. Only an INSERT may compile it.
class CTavNodeDefault : public CTavNode {
 public:
  CTavNodeDefault() = default;
  ~CTavNodeDefault() override = default;

  CTavNodeDefault* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;  // "DEFAULT"
  // 0A000 while a diagnostics area of another statement than INSERT is
  // current; else a new DEFAULT node without value and a descriptor
  // without name and type.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
  // The single-value row: a one-element CTavNodeRowCtorExec holding this
  // node compiled as a value, and its one-column list (both owned by the
  // caller).
  CTavNode* CompileRow(CTavColDscList** columns, CTavExecContext* ec,
                       CTavCompileContext* cc) override;
  // The value object becomes a clone of `type`; 1.
  int Bind(const CTavValue* type, int32_t nullable, int32_t element) override;
  // Null: DEFAULT yields no value of its own.
  CTavValue* Evaluate(CTavExecContext* ec) override;
};
