// SQL statements and parser: the schema statements that create and drop
// tables, indexes, catalogs and schemas, the DROP of every schema object,
// the column definition and the drop behaviour. Eight of them run: their
// prepared node goes, unconverted, to the driver operation of the same name.
#pragma once

#include <cstdint>

#include "tav/sql/eval/guard.h"
#include "tav/sql/parse/names.h"
#include "tav/sql/parse/stmtcodes.h"

class CTavNodeCollate;
class CTavNodeColumnConstraintDef;
class CTavNodeTableConstraintDef;

// Table kinds of CREATE TABLE.
constexpr int32_t kTavTablePersistent = 1;
constexpr int32_t kTavTableLocalTemporary = 2;
constexpr int32_t kTavTableGlobalTemporary = 3;

// ON COMMIT actions of a temporary table (0: not given).
constexpr int32_t kTavOnCommitNone = 0;
constexpr int32_t kTavOnCommitDeleteRows = 1;
constexpr int32_t kTavOnCommitPreserveRows = 2;

// Drop behaviours (0: not given).
constexpr int32_t kTavDropBehaviorNone = 0;
constexpr int32_t kTavDropCascade = 1;
constexpr int32_t kTavDropRestrict = 2;


// Base of every schema-definition and privilege statement; kind 0, no code.
// Answers IsSchemaStatement with 1, so the statement object runs it inside
// a transaction and the driver's statement bracket.
class CTavNodeSchemaStmt : public CTavNodeStmt {
 public:
  CTavNodeSchemaStmt() = default;
  CTavNodeSchemaStmt(const CTavNodeSchemaStmt& other) = default;
  ~CTavNodeSchemaStmt() override = default;

  int IsSchemaStatement() override { return 1; }
};

// --- Column definition and drop behaviour -------------------------------------------

// name type [DEFAULT value] [column constraints] [COLLATE clause]; kind 19.
// Owns the data type (CTavNodeCastType or CTavNodeCastDomain), the default,
// the constraint list and the COLLATE node.
class CTavNodeColumnDef : public CTavNode {
 public:
  CTavNodeColumnDef() = default;
  CTavNodeColumnDef(const CTavNodeColumnDef& other);  // clones every owned node
  ~CTavNodeColumnDef() override;                      // deletes every owned node

  // Copies the name; takes ownership of the nodes (any may be null; what
  // was held before is deleted).
  void Set(const CTavIdent& name, CTavNode* dataType, CTavNode* defaultValue,
           CTavNodeColumnConstraintList* constraints, CTavNodeCollate* collation);

  const CTavIdent& Name() const { return mName; }
  CTavNode* DataType() const { return mDataType; }
  CTavNode* Default() const { return mDefault; }  // null when not given
  CTavNodeColumnConstraintList* Constraints() const { return mConstraints; }  // may be null
  // Number of column constraint definitions; 0 without a list.
  int32_t ConstraintCount() const;
  // Definition n (from 0); null without a list or outside 0..count-1.
  CTavNodeColumnConstraintDef* ConstraintAt(int32_t n) const;
  // The collation name of the COLLATE clause, or null without one.
  CTavNodeQualifiedName* Collation() const;
  CTavNodeCollate* CollateClause() const { return mCollation; }  // may be null

  CTavNodeColumnDef* Clone() const override;
  int32_t Kind() override { return kTavKindColumnDef; }
  // name " " type [" DEFAULT " value] [constraints] [collate clause].
  int Print(CTavUcStr& out) override;

 private:
  CTavIdent mName;
  CTavNode* mDataType = nullptr;
  CTavNode* mDefault = nullptr;
  CTavNodeColumnConstraintList* mConstraints = nullptr;
  CTavNodeCollate* mCollation = nullptr;
};

// CASCADE or RESTRICT; kind 50.
class CTavNodeDropBehavior : public CTavNode {
 public:
  CTavNodeDropBehavior() = default;
  CTavNodeDropBehavior(const CTavNodeDropBehavior& other) = default;
  ~CTavNodeDropBehavior() override = default;

  // kTavDropCascade, kTavDropRestrict (0: none).
  void Set(int32_t behavior) { mBehavior = behavior; }
  int32_t Behavior() const { return mBehavior; }

  CTavNodeDropBehavior* Clone() const override;
  int32_t Kind() override { return kTavKindDropBehavior; }
  // " CASCADE" (1), " RESTRICT" (2), nothing otherwise.
  int Print(CTavUcStr& out) override;

 private:
  int32_t mBehavior = kTavDropBehaviorNone;
};

// --- CREATE TABLE, CREATE INDEX, CREATE CATALOG, CREATE SCHEMA -----------------------

// CREATE [LOCAL|GLOBAL TEMPORARY] TABLE name (elements) [ON COMMIT ...]:
// kind 159, code 14. Runs.
class CTavNodeCreateTable : public CTavNodeSchemaStmt {
 public:
  CTavNodeCreateTable() = default;
  CTavNodeCreateTable(const CTavNodeCreateTable& other);  // clones name and elements
  ~CTavNodeCreateTable() override;                        // deletes name and elements

  // Takes ownership of the name and the elements (column definitions and
  // table constraint definitions in the order written); what was held
  // before is deleted.
  void Set(int32_t tableKind, CTavNodeQualifiedName* name, CTavNodeTableElementList* elements,
           int32_t onCommit);

  int32_t TableKind() const { return mTableKind; }
  CTavNodeQualifiedName* TableName() const { return mName; }
  CTavNodeTableElementList* Elements() const { return mElements; }
  int32_t OnCommit() const { return mOnCommit; }
  // Elements of kind 19 (column definitions), counted in element order.
  int32_t ColumnCount() const;
  // The n-th element of kind 19, from 0; null when there is none.
  CTavNodeColumnDef* ColumnDef(int32_t n) const;
  // Elements of kind 28 (table constraint definitions).
  int32_t TableConstraintCount() const;
  // The n-th element of kind 28, from 0; null when there is none.
  CTavNodeTableConstraintDef* TableConstraintDef(int32_t n) const;

  int32_t StatementCode() override { return kTavStmtCreateTable; }
  CTavNodeCreateTable* Clone() const override;
  int32_t Kind() override { return kTavKindCreateTable; }
  int Print(CTavUcStr& out) override;
  // Completes an empty catalog part of the table name from the session's
  // current catalog, then an empty schema part from its current schema,
  // and answers a copy owned by the caller. 0xA00B without a session or
  // without a table name.
  CTavNode* Prepare(CTavExecContext* ec) override;
  // The session's CreateTable with this node (the driver's answer).
  int Execute(CTavExecContext* ec) override;

 private:
  int32_t mTableKind = kTavTablePersistent;
  CTavNodeQualifiedName* mName = nullptr;
  CTavNodeTableElementList* mElements = nullptr;
  int32_t mOnCommit = kTavOnCommitNone;
};

// CREATE [UNIQUE] INDEX name ON table (columns): kind 160, code 16. Runs.
class CTavNodeCreateIndex : public CTavNodeSchemaStmt {
 public:
  CTavNodeCreateIndex() = default;
  CTavNodeCreateIndex(const CTavNodeCreateIndex& other);  // clones the three nodes
  ~CTavNodeCreateIndex() override;                        // deletes the three nodes

  // Takes ownership of the nodes (what was held before is deleted);
  // unique is 1 for CREATE UNIQUE INDEX.
  void Set(CTavNodeQualifiedName* indexName, CTavNodeQualifiedName* tableName,
           CTavNodeIdentList* columns, int32_t unique);

  CTavNodeQualifiedName* IndexName() const { return mIndexName; }
  CTavNodeQualifiedName* TableName() const { return mTableName; }
  CTavNodeIdentList* Columns() const { return mColumns; }
  int32_t IsUnique() const { return mUnique; }

  int32_t StatementCode() override { return kTavStmtCreateIndex; }
  CTavNodeCreateIndex* Clone() const override;
  int32_t Kind() override { return kTavKindCreateIndex; }
  // "CREATE " ["UNIQUE "] "INDEX " name " ON " table " (" columns ") ".
  int Print(CTavUcStr& out) override;
  // Completes catalog, then schema, of the table name and then of the
  // index name from the session; a copy. 0xA00B without a session or
  // without either name.
  CTavNode* Prepare(CTavExecContext* ec) override;
  int Execute(CTavExecContext* ec) override;  // the session's CreateIndex

 private:
  CTavNodeQualifiedName* mIndexName = nullptr;
  CTavNodeQualifiedName* mTableName = nullptr;
  CTavNodeIdentList* mColumns = nullptr;
  int32_t mUnique = 0;
};

// CREATE CATALOG name: kind 157, code 6. Runs; its name is the last part.
class CTavNodeCreateCatalog : public CTavNodeSchemaStmt {
 public:
  CTavNodeCreateCatalog() = default;
  CTavNodeCreateCatalog(const CTavNodeCreateCatalog& other);  // clones the name
  ~CTavNodeCreateCatalog() override;                          // deletes the name

  // Takes ownership (what was held before is deleted).
  void Set(CTavNodeQualifiedName* name);
  CTavNodeQualifiedName* Name() const { return mName; }
  // The last part of the name (an empty identifier without a name).
  const CTavIdent& CatalogName() const;

  int32_t StatementCode() override { return kTavStmtCreateCatalog; }
  CTavNodeCreateCatalog* Clone() const override;
  int32_t Kind() override { return kTavKindCreateCatalog; }
  int Print(CTavUcStr& out) override;  // "CREATE CATALOG " name
  // A copy, nothing completed. 0xA00B without a name.
  CTavNode* Prepare(CTavExecContext* ec) override;
  int Execute(CTavExecContext* ec) override;  // the session's CreateCatalog

 private:
  CTavNodeQualifiedName* mName = nullptr;
};

// CREATE SCHEMA [name] [AUTHORIZATION id] [DEFAULT CHARACTER SET cs]:
// kind 158, code 13. Runs. The schema name is filled from the right: its
// last part is the schema, its middle (schema) part the schema's catalog.
class CTavNodeCreateSchema : public CTavNodeSchemaStmt {
 public:
  CTavNodeCreateSchema() = default;
  CTavNodeCreateSchema(const CTavNodeCreateSchema& other);  // clones both names
  ~CTavNodeCreateSchema() override;                         // deletes both names

  // Takes ownership of the names (either may be null; what was held before
  // is deleted); copies the authorization (empty: not given).
  void Set(CTavNodeQualifiedName* name, const CTavIdent& authorization,
           CTavNodeQualifiedName* characterSet);

  CTavNodeQualifiedName* Name() const { return mName; }  // null: authorization only
  // Last and middle part of the schema name (empty identifiers without a name).
  const CTavIdent& SchemaName() const;
  const CTavIdent& CatalogName() const;
  const CTavIdent& Authorization() const { return mAuthorization; }
  CTavNodeQualifiedName* DefaultCharacterSet() const { return mCharacterSet; }  // may be null

  int32_t StatementCode() override { return kTavStmtCreateSchema; }
  CTavNodeCreateSchema* Clone() const override;
  int32_t Kind() override { return kTavKindCreateSchema; }
  // "CREATE SCHEMA " [name] [" AUTHORIZATION  " id] [" DEFAULT CHARACTER SET " cs].
  int Print(CTavUcStr& out) override;
  // With a schema name whose catalog part is empty: that part becomes the
  // session's current catalog. A copy. 0xA00B without a session.
  CTavNode* Prepare(CTavExecContext* ec) override;
  int Execute(CTavExecContext* ec) override;  // the session's CreateSchema

 private:
  CTavNodeQualifiedName* mName = nullptr;
  CTavIdent mAuthorization;
  CTavNodeQualifiedName* mCharacterSet = nullptr;
};

// --- DROP ---------------------------------------------------------------------------

// Base of the DROP statements: the object's name and an optional drop
// behaviour. Kind 0, no code.
class CTavNodeDrop : public CTavNodeSchemaStmt {
 public:
  CTavNodeDrop() = default;
  CTavNodeDrop(const CTavNodeDrop& other);  // clones name and behaviour
  ~CTavNodeDrop() override;                 // deletes name and behaviour

  // Takes ownership of both (the behaviour may be null; what was held
  // before is deleted).
  void Set(CTavNodeQualifiedName* name, CTavNodeDropBehavior* behavior);
  CTavNodeQualifiedName* Name() const { return mName; }
  CTavNodeDropBehavior* Behavior() const { return mBehavior; }  // may be null

 protected:
  // keyword, the name, then the behaviour when `withBehavior` and present.
  int PrintDrop(CTavUcStr& out, const char* keyword, bool withBehavior);
  // Prepare of DROP TABLE and DROP INDEX: empty catalog, then empty
  // schema part from the session; a copy. 0xA00B without session or name.
  CTavNode* PrepareObject(CTavExecContext* ec);

 private:
  CTavNodeQualifiedName* mName = nullptr;
  CTavNodeDropBehavior* mBehavior = nullptr;
};

// DROP CATALOG name: kind 167, code 24. Runs; a behaviour is never printed.
class CTavNodeDropCatalog : public CTavNodeDrop {
 public:
  CTavNodeDropCatalog() = default;
  CTavNodeDropCatalog(const CTavNodeDropCatalog& other) = default;
  ~CTavNodeDropCatalog() override = default;

  // The last part of the name (an empty identifier without a name).
  const CTavIdent& CatalogName() const;

  int32_t StatementCode() override { return kTavStmtDropCatalog; }
  CTavNodeDropCatalog* Clone() const override;
  int32_t Kind() override { return kTavKindDropCatalog; }
  int Print(CTavUcStr& out) override;  // "DROP CATALOG " name
  // A copy, nothing completed. 0xA00B without a name.
  CTavNode* Prepare(CTavExecContext* ec) override;
  int Execute(CTavExecContext* ec) override;  // the session's DropCatalog
};

// DROP SCHEMA name behaviour: kind 168, code 28. Runs; the name as in
// CREATE SCHEMA (last part the schema, middle part its catalog).
class CTavNodeDropSchema : public CTavNodeDrop {
 public:
  CTavNodeDropSchema() = default;
  CTavNodeDropSchema(const CTavNodeDropSchema& other) = default;
  ~CTavNodeDropSchema() override = default;

  const CTavIdent& SchemaName() const;   // last part
  const CTavIdent& CatalogName() const;  // middle part

  int32_t StatementCode() override { return kTavStmtDropSchema; }
  CTavNodeDropSchema* Clone() const override;
  int32_t Kind() override { return kTavKindDropSchema; }
  int Print(CTavUcStr& out) override;  // "DROP SCHEMA " name [behaviour]
  // An empty middle part becomes the session's current catalog; a copy.
  // 0xA00B without session or name.
  CTavNode* Prepare(CTavExecContext* ec) override;
  int Execute(CTavExecContext* ec) override;  // the session's DropSchema
};

// DROP TABLE name behaviour: kind 169, code 29. Runs.
class CTavNodeDropTable : public CTavNodeDrop {
 public:
  CTavNodeDropTable() = default;
  CTavNodeDropTable(const CTavNodeDropTable& other) = default;
  ~CTavNodeDropTable() override = default;

  int32_t StatementCode() override { return kTavStmtDropTable; }
  CTavNodeDropTable* Clone() const override;
  int32_t Kind() override { return kTavKindDropTable; }
  int Print(CTavUcStr& out) override;  // "DROP TABLE " name [behaviour]
  CTavNode* Prepare(CTavExecContext* ec) override;  // PrepareObject
  int Execute(CTavExecContext* ec) override;        // the session's DropTable
};

// DROP INDEX name: kind 176, code 32. Runs.
class CTavNodeDropIndex : public CTavNodeDrop {
 public:
  CTavNodeDropIndex() = default;
  CTavNodeDropIndex(const CTavNodeDropIndex& other) = default;
  ~CTavNodeDropIndex() override = default;

  int32_t StatementCode() override { return kTavStmtDropIndex; }
  CTavNodeDropIndex* Clone() const override;
  int32_t Kind() override { return kTavKindDropIndex; }
  int Print(CTavUcStr& out) override;  // "DROP INDEX " name [behaviour]
  CTavNode* Prepare(CTavExecContext* ec) override;  // PrepareObject
  int Execute(CTavExecContext* ec) override;        // the session's DropIndex
};

// The DROP statements that only print: preparing one raises 0x0A00.
#define TAV_PRINT_ONLY_DROP(Class, KindCode, StmtCode)    \
  class Class : public CTavNodeDrop {                     \
   public:                                                \
    Class() = default;                                    \
    Class(const Class& other) = default;                  \
    ~Class() override = default;                          \
    int32_t StatementCode() override { return StmtCode; } \
    Class* Clone() const override;                        \
    int32_t Kind() override { return KindCode; }          \
    int Print(CTavUcStr& out) override;                   \
  };

// DROP VIEW name behaviour: kind 170, code 31.
TAV_PRINT_ONLY_DROP(CTavNodeDropView, kTavKindDropView, kTavStmtDropView)
// DROP DOMAIN name behaviour: kind 171, code 27.
TAV_PRINT_ONLY_DROP(CTavNodeDropDomain, kTavKindDropDomain, kTavStmtDropDomain)
// DROP CHARACTER SET name: kind 172, code 25.
TAV_PRINT_ONLY_DROP(CTavNodeDropCharacterSet, kTavKindDropCharacterSet, kTavStmtDropCharacterSet)
// DROP COLLATION name: kind 173, code 26.
TAV_PRINT_ONLY_DROP(CTavNodeDropCollation, kTavKindDropCollation, kTavStmtDropCollation)
// DROP TRANSLATION name: kind 174, code 30.
TAV_PRINT_ONLY_DROP(CTavNodeDropTranslation, kTavKindDropTranslation, kTavStmtDropTranslation)
// DROP ASSERTION name: kind 175, code 23.
TAV_PRINT_ONLY_DROP(CTavNodeDropAssertion, kTavKindDropAssertion, kTavStmtDropAssertion)

#undef TAV_PRINT_ONLY_DROP
