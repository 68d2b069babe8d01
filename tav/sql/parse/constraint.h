// SQL statements and parser: the integrity constraints as the schema grammar
// reads them (column, table and domain constraint definitions, NOT NULL,
// UNIQUE / PRIMARY KEY, REFERENCES, FOREIGN KEY, CHECK, deferrability).
// They are carried and printed; nothing here evaluates or enforces them.
#pragma once

#include <cstdint>

#include "tav/sql/parse/names.h"

// Unique kinds of CTavNodeUniqueSpec (0: none).
constexpr int32_t kTavUniqueNone = 0;
constexpr int32_t kTavUniqueUnique = 1;
constexpr int32_t kTavUniquePrimaryKey = 2;

// Match types of a reference (0: not given).
constexpr int32_t kTavRefMatchNone = 0;
constexpr int32_t kTavRefMatchPartial = 1;
constexpr int32_t kTavRefMatchFull = 2;

// Referential actions of ON DELETE and ON UPDATE (0: not given).
constexpr int32_t kTavRefActionNone = 0;
constexpr int32_t kTavRefCascade = 1;
constexpr int32_t kTavRefSetNull = 2;
constexpr int32_t kTavRefSetDefault = 3;
constexpr int32_t kTavRefNoAction = 4;

// Initial constraint modes (0: not given) and deferrability (-1: not given).
constexpr int32_t kTavInitialNone = 0;
constexpr int32_t kTavInitiallyImmediate = 1;
constexpr int32_t kTavInitiallyDeferred = 2;
constexpr int32_t kTavDeferrableNone = -1;
constexpr int32_t kTavNotDeferrable = 0;
constexpr int32_t kTavDeferrable = 1;

class CTavNodeDeferrability;

// Base of the three constraint definitions: [CONSTRAINT name] constraint
// [attributes]. Kind 0; the subclasses fix kind and copy.
class CTavNodeConstraintDef : public CTavNode {
 public:
  CTavNodeConstraintDef() = default;
  CTavNodeConstraintDef(const CTavNodeConstraintDef& other);  // clones the three nodes
  ~CTavNodeConstraintDef() override;                          // deletes the three nodes

  // Takes ownership of the three (each may be null; what was held before
  // is deleted).
  void Set(CTavNodeQualifiedName* name, CTavNode* constraint, CTavNodeDeferrability* attributes);
  CTavNodeQualifiedName* Name() const { return mName; }
  CTavNode* Constraint() const { return mConstraint; }
  CTavNodeDeferrability* Attributes() const { return mAttributes; }

  // [" CONSTRAINT " name] [constraint] [attributes].
  int Print(CTavUcStr& out) override;

 private:
  CTavNodeQualifiedName* mName = nullptr;
  CTavNode* mConstraint = nullptr;
  CTavNodeDeferrability* mAttributes = nullptr;
};

// A column constraint (NOT NULL, UNIQUE / PRIMARY KEY, REFERENCES, CHECK); kind 22.
class CTavNodeColumnConstraintDef : public CTavNodeConstraintDef {
 public:
  CTavNodeColumnConstraintDef() = default;
  CTavNodeColumnConstraintDef(const CTavNodeColumnConstraintDef& other) = default;
  ~CTavNodeColumnConstraintDef() override = default;
  CTavNodeColumnConstraintDef* Clone() const override;
  int32_t Kind() override { return kTavKindColumnConstraintDef; }
};

// A table constraint (unique constraint, FOREIGN KEY, CHECK); kind 28.
class CTavNodeTableConstraintDef : public CTavNodeConstraintDef {
 public:
  CTavNodeTableConstraintDef() = default;
  CTavNodeTableConstraintDef(const CTavNodeTableConstraintDef& other) = default;
  ~CTavNodeTableConstraintDef() override = default;
  CTavNodeTableConstraintDef* Clone() const override;
  int32_t Kind() override { return kTavKindTableConstraintDef; }
};

// A domain constraint (CHECK); also the check of CREATE ASSERTION; kind 35.
class CTavNodeDomainConstraintDef : public CTavNodeConstraintDef {
 public:
  CTavNodeDomainConstraintDef() = default;
  CTavNodeDomainConstraintDef(const CTavNodeDomainConstraintDef& other) = default;
  ~CTavNodeDomainConstraintDef() override = default;
  CTavNodeDomainConstraintDef* Clone() const override;
  int32_t Kind() override { return kTavKindDomainConstraintDef; }
};

// INITIALLY IMMEDIATE|DEFERRED and [NOT] DEFERRABLE; kind 21.
class CTavNodeDeferrability : public CTavNode {
 public:
  CTavNodeDeferrability() = default;
  CTavNodeDeferrability(const CTavNodeDeferrability& other) = default;
  ~CTavNodeDeferrability() override = default;

  // Stored as given: the grammar decides what an unsaid clause means.
  void Set(int32_t initialMode, int32_t deferrability);
  int32_t InitialMode() const { return mInitialMode; }
  int32_t Deferrability() const { return mDeferrability; }

  CTavNodeDeferrability* Clone() const override;
  int32_t Kind() override { return kTavKindDeferrability; }
  // [" INITIALLY IMMEDIATE " | " INITIALLY DEFERRED "] [" DEFERRABLE " | " NOT DEFERRABLE "].
  int Print(CTavUcStr& out) override;

 private:
  int32_t mInitialMode = kTavInitialNone;
  int32_t mDeferrability = kTavDeferrableNone;
};

// REFERENCES table [(columns)] [MATCH ...] [ON DELETE ...] [ON UPDATE ...]; kind 23.
class CTavNodeReferences : public CTavNode {
 public:
  CTavNodeReferences() = default;
  CTavNodeReferences(const CTavNodeReferences& other);  // clones table and columns
  ~CTavNodeReferences() override;                       // deletes table and columns

  // Takes ownership of the table and the columns (null: no column list);
  // what was held before is deleted.
  void Set(CTavNodeQualifiedName* table, CTavNodeIdentList* columns, int32_t matchType,
           int32_t deleteAction, int32_t updateAction);
  CTavNodeQualifiedName* Table() const { return mTable; }
  CTavNodeIdentList* Columns() const { return mColumns; }
  int32_t MatchType() const { return mMatchType; }
  int32_t DeleteAction() const { return mDeleteAction; }
  int32_t UpdateAction() const { return mUpdateAction; }

  CTavNodeReferences* Clone() const override;
  int32_t Kind() override { return kTavKindReferences; }
  // " REFERENCES " [table] ["(" columns ") "] [match] [ON DELETE] [ON UPDATE];
  // ON UPDATE always after ON DELETE; values out of range print nothing.
  int Print(CTavUcStr& out) override;

 private:
  CTavNodeQualifiedName* mTable = nullptr;
  CTavNodeIdentList* mColumns = nullptr;
  int32_t mMatchType = kTavRefMatchNone;
  int32_t mDeleteAction = kTavRefActionNone;
  int32_t mUpdateAction = kTavRefActionNone;
};

// NOT NULL; kind 24.
class CTavNodeNotNull : public CTavNode {
 public:
  CTavNodeNotNull() = default;
  CTavNodeNotNull(const CTavNodeNotNull& other) = default;
  ~CTavNodeNotNull() override = default;

  CTavNodeNotNull* Clone() const override;
  int32_t Kind() override { return kTavKindNotNull; }
  int Print(CTavUcStr& out) override;  // " NOT NULL "
};

// UNIQUE or PRIMARY KEY; kind 25.
class CTavNodeUniqueSpec : public CTavNode {
 public:
  CTavNodeUniqueSpec() = default;
  CTavNodeUniqueSpec(const CTavNodeUniqueSpec& other) = default;
  ~CTavNodeUniqueSpec() override = default;

  void Set(int32_t uniqueKind) { mUniqueKind = uniqueKind; }
  int32_t UniqueKind() const { return mUniqueKind; }

  CTavNodeUniqueSpec* Clone() const override;
  int32_t Kind() override { return kTavKindUniqueSpec; }
  // " UNIQUE " (1), " PRIMARY KEY " (2), nothing otherwise.
  int Print(CTavUcStr& out) override;

 private:
  int32_t mUniqueKind = kTavUniqueNone;
};

// CHECK (condition); kind 26.
class CTavNodeCheck : public CTavNode {
 public:
  CTavNodeCheck() = default;
  CTavNodeCheck(const CTavNodeCheck& other);  // clones the condition
  ~CTavNodeCheck() override;                  // deletes the condition

  // Takes ownership (what was held before is deleted).
  void Set(CTavNode* condition);
  CTavNode* Condition() const { return mCondition; }

  CTavNodeCheck* Clone() const override;
  int32_t Kind() override { return kTavKindCheck; }
  int Print(CTavUcStr& out) override;  // " CHECK (" condition ")"

 private:
  CTavNode* mCondition = nullptr;
};

// A table's UNIQUE / PRIMARY KEY (columns); kind 29.
class CTavNodeUniqueConstraint : public CTavNode {
 public:
  CTavNodeUniqueConstraint() = default;
  CTavNodeUniqueConstraint(const CTavNodeUniqueConstraint& other);  // clones both
  ~CTavNodeUniqueConstraint() override;                             // deletes both

  // Takes ownership of both (what was held before is deleted).
  void Set(CTavNodeUniqueSpec* spec, CTavNodeIdentList* columns);
  CTavNodeUniqueSpec* Spec() const { return mSpec; }
  CTavNodeIdentList* Columns() const { return mColumns; }

  CTavNodeUniqueConstraint* Clone() const override;
  int32_t Kind() override { return kTavKindUniqueConstraint; }
  int Print(CTavUcStr& out) override;  // spec " (" columns ")"

 private:
  CTavNodeUniqueSpec* mSpec = nullptr;
  CTavNodeIdentList* mColumns = nullptr;
};

// FOREIGN KEY (columns) references; kind 30.
class CTavNodeForeignKey : public CTavNode {
 public:
  CTavNodeForeignKey() = default;
  CTavNodeForeignKey(const CTavNodeForeignKey& other);  // clones both
  ~CTavNodeForeignKey() override;                       // deletes both

  // Takes ownership of both (what was held before is deleted).
  void Set(CTavNodeIdentList* columns, CTavNodeReferences* references);
  CTavNodeIdentList* Columns() const { return mColumns; }
  CTavNodeReferences* References() const { return mReferences; }

  CTavNodeForeignKey* Clone() const override;
  int32_t Kind() override { return kTavKindForeignKey; }
  int Print(CTavUcStr& out) override;  // " FOREIGN KEY (" columns ")" references

 private:
  CTavNodeIdentList* mColumns = nullptr;
  CTavNodeReferences* mReferences = nullptr;
};
