// SQL statements and parser: the schema statements that only print: ALTER
// TABLE and its actions, CREATE and ALTER DOMAIN, CREATE VIEW, CREATE
// CHARACTER SET, COLLATION, TRANSLATION and ASSERTION with the collation
// and translation sources. Preparing any of them raises 0x0A00.
#pragma once

#include <cstdint>

#include "tav/sql/parse/schemastmt.h"

class CTavNodeCollate;
class CTavNodeDomainConstraintDef;
class CTavValue;

// View check options (0: none; a bare WITH CHECK OPTION is CASCADED).
constexpr int32_t kTavCheckOptionNone = 0;
constexpr int32_t kTavCheckCascaded = 1;
constexpr int32_t kTavCheckLocal = 2;

// ALTER DOMAIN actions.
constexpr int32_t kTavAlterDomainAddConstraint = 1;
constexpr int32_t kTavAlterDomainSetDefault = 2;
constexpr int32_t kTavAlterDomainDropConstraint = 3;
constexpr int32_t kTavAlterDomainDropDefault = 4;

// Pad attributes of a collation (0: not given).
constexpr int32_t kTavPadNone = 0;
constexpr int32_t kTavNoPad = 1;
constexpr int32_t kTavPadSpace = 2;

// --- ALTER TABLE ---------------------------------------------------------------------

// ALTER TABLE name action: kind 165, code 4. The action's kind selects it:
// 19 ADD COLUMN (CTavNodeColumnDef), 28 ADD table constraint
// (CTavNodeTableConstraintDef), 31 DROP COLUMN, 32 ALTER COLUMN, 33 DROP
// CONSTRAINT.
class CTavNodeAlterTable : public CTavNodeSchemaStmt {
 public:
  CTavNodeAlterTable() = default;
  CTavNodeAlterTable(const CTavNodeAlterTable& other);  // clones name and action
  ~CTavNodeAlterTable() override;                       // deletes name and action

  // Takes ownership of both (what was held before is deleted).
  void Set(CTavNodeQualifiedName* name, CTavNode* action);
  CTavNodeQualifiedName* TableName() const { return mName; }
  CTavNode* Action() const { return mAction; }

  int32_t StatementCode() override { return kTavStmtAlterTable; }
  CTavNodeAlterTable* Clone() const override;
  int32_t Kind() override { return kTavKindAlterTable; }
  // "ALTER TABLE " name, then " ADD COLUMN " definition (19), " ADD "
  // definition (28), the action's own text (31-33), nothing otherwise.
  int Print(CTavUcStr& out) override;

 private:
  CTavNodeQualifiedName* mName = nullptr;
  CTavNode* mAction = nullptr;
};

// ALTER [COLUMN] name SET DEFAULT value | DROP DEFAULT; kind 32.
class CTavNodeAlterColumn : public CTavNode {
 public:
  CTavNodeAlterColumn() = default;
  CTavNodeAlterColumn(const CTavNodeAlterColumn& other);  // clones the default
  ~CTavNodeAlterColumn() override;                        // deletes the default

  // Copies the name; takes ownership of the default (null: DROP DEFAULT).
  void Set(const CTavIdent& column, CTavNode* defaultValue);
  const CTavIdent& ColumnName() const { return mColumn; }
  CTavNode* Default() const { return mDefault; }

  CTavNodeAlterColumn* Clone() const override;
  int32_t Kind() override { return kTavKindAlterColumn; }
  // " ALTER COLUMN " name, then " SET DEFAULT " value or " DROP DEFAULT".
  int Print(CTavUcStr& out) override;

 private:
  CTavIdent mColumn;
  CTavNode* mDefault = nullptr;
};

// DROP [COLUMN] name behaviour; kind 31.
class CTavNodeDropColumn : public CTavNode {
 public:
  CTavNodeDropColumn() = default;
  CTavNodeDropColumn(const CTavNodeDropColumn& other);  // clones the behaviour
  ~CTavNodeDropColumn() override;                       // deletes the behaviour

  // Copies the name; takes ownership of the behaviour (may be null).
  void Set(const CTavIdent& column, CTavNodeDropBehavior* behavior);
  const CTavIdent& ColumnName() const { return mColumn; }
  CTavNodeDropBehavior* Behavior() const { return mBehavior; }

  CTavNodeDropColumn* Clone() const override;
  int32_t Kind() override { return kTavKindDropColumn; }
  int Print(CTavUcStr& out) override;  // " DROP COLUMN " name [behaviour]

 private:
  CTavIdent mColumn;
  CTavNodeDropBehavior* mBehavior = nullptr;
};

// DROP CONSTRAINT name behaviour; kind 33.
class CTavNodeDropConstraint : public CTavNode {
 public:
  CTavNodeDropConstraint() = default;
  CTavNodeDropConstraint(const CTavNodeDropConstraint& other);  // clones both
  ~CTavNodeDropConstraint() override;                           // deletes both

  // Takes ownership of both (the behaviour may be null).
  void Set(CTavNodeQualifiedName* name, CTavNodeDropBehavior* behavior);
  CTavNodeQualifiedName* ConstraintName() const { return mName; }
  CTavNodeDropBehavior* Behavior() const { return mBehavior; }

  CTavNodeDropConstraint* Clone() const override;
  int32_t Kind() override { return kTavKindDropConstraint; }
  int Print(CTavUcStr& out) override;  // " DROP CONSTRAINT " name [behaviour]

 private:
  CTavNodeQualifiedName* mName = nullptr;
  CTavNodeDropBehavior* mBehavior = nullptr;
};

// --- Domains and views ---------------------------------------------------------------

// CREATE DOMAIN name [AS] type [DEFAULT value] [constraints] [COLLATE ...]:
// kind 161, code 9. The name is one identifier.
class CTavNodeCreateDomain : public CTavNodeSchemaStmt {
 public:
  CTavNodeCreateDomain() = default;
  CTavNodeCreateDomain(const CTavNodeCreateDomain& other);  // clones every owned node
  ~CTavNodeCreateDomain() override;                         // deletes every owned node

  // Copies the name; takes ownership of the nodes (default, constraints
  // and collation may be null; what was held before is deleted).
  void Set(const CTavIdent& name, CTavNode* dataType, CTavNode* defaultValue,
           CTavNodeDomainConstraintList* constraints, CTavNodeCollate* collation);
  const CTavIdent& DomainName() const { return mName; }
  CTavNode* DataType() const { return mDataType; }
  CTavNode* Default() const { return mDefault; }
  CTavNodeDomainConstraintList* Constraints() const { return mConstraints; }
  CTavNodeCollate* CollateClause() const { return mCollation; }

  int32_t StatementCode() override { return kTavStmtCreateDomain; }
  CTavNodeCreateDomain* Clone() const override;
  int32_t Kind() override { return kTavKindCreateDomain; }
  // "CREATE DOMAIN " name " AS " type [" DEFAULT " value] [constraints] [collate].
  int Print(CTavUcStr& out) override;

 private:
  CTavIdent mName;
  CTavNode* mDataType = nullptr;
  CTavNode* mDefault = nullptr;
  CTavNodeDomainConstraintList* mConstraints = nullptr;
  CTavNodeCollate* mCollation = nullptr;
};

// ALTER DOMAIN name action: kind 166, code 3. The operand by action: 1 the
// CTavNodeDomainConstraintDef, 2 the default value, 3 the constraint's
// CTavNodeQualifiedName, 4 none.
class CTavNodeAlterDomain : public CTavNodeSchemaStmt {
 public:
  CTavNodeAlterDomain() = default;
  CTavNodeAlterDomain(const CTavNodeAlterDomain& other);  // clones name and operand
  ~CTavNodeAlterDomain() override;                        // deletes name and operand

  // Takes ownership of name and operand (what was held before is deleted).
  void Set(CTavNodeQualifiedName* name, int32_t action, CTavNode* operand);
  CTavNodeQualifiedName* DomainName() const { return mName; }
  int32_t Action() const { return mAction; }
  CTavNode* Operand() const { return mOperand; }

  int32_t StatementCode() override { return kTavStmtAlterDomain; }
  CTavNodeAlterDomain* Clone() const override;
  int32_t Kind() override { return kTavKindAlterDomain; }
  // "ALTER DOMAIN " name, then " ADD " operand (1), " SET DEFAULT " operand
  // (2), " DROP CONSTRAINT " operand (3), " DROP DEFAULT " (4), nothing else.
  int Print(CTavUcStr& out) override;

 private:
  CTavNodeQualifiedName* mName = nullptr;
  int32_t mAction = 0;
  CTavNode* mOperand = nullptr;
};

// CREATE VIEW name [(columns)] AS query [WITH ... CHECK OPTION]: kind 162, code 15.
class CTavNodeCreateView : public CTavNodeSchemaStmt {
 public:
  CTavNodeCreateView() = default;
  CTavNodeCreateView(const CTavNodeCreateView& other);  // clones the three nodes
  ~CTavNodeCreateView() override;                       // deletes the three nodes

  // Takes ownership of the nodes (columns may be null; what was held
  // before is deleted).
  void Set(CTavNodeQualifiedName* name, CTavNodeIdentList* columns, CTavNode* query,
           int32_t checkOption);
  CTavNodeQualifiedName* ViewName() const { return mName; }
  CTavNodeIdentList* Columns() const { return mColumns; }
  CTavNode* Query() const { return mQuery; }
  int32_t CheckOption() const { return mCheckOption; }

  int32_t StatementCode() override { return kTavStmtCreateView; }
  CTavNodeCreateView* Clone() const override;
  int32_t Kind() override { return kTavKindCreateView; }
  // "CREATE VIEW " name [" (" columns ")"] " AS " query
  // [" WITH CASCADED CHECK OPTION" | " WITH LOCAL CHECK OPTION"].
  int Print(CTavUcStr& out) override;

 private:
  CTavNodeQualifiedName* mName = nullptr;
  CTavNodeIdentList* mColumns = nullptr;
  CTavNode* mQuery = nullptr;
  int32_t mCheckOption = kTavCheckOptionNone;
};

// --- Collation and translation sources -----------------------------------------------

// TRANSLATION t [THEN COLLATION c]; kind 36.
class CTavNodeTranslationCollation : public CTavNode {
 public:
  CTavNodeTranslationCollation() = default;
  CTavNodeTranslationCollation(const CTavNodeTranslationCollation& other);  // clones both
  ~CTavNodeTranslationCollation() override;                                 // deletes both

  // Takes ownership of both (the collation may be null).
  void Set(CTavNodeQualifiedName* translation, CTavNodeQualifiedName* collation);
  CTavNodeQualifiedName* TranslationName() const { return mTranslation; }
  CTavNodeQualifiedName* CollationName() const { return mCollation; }

  CTavNodeTranslationCollation* Clone() const override;
  int32_t Kind() override { return kTavKindTranslationCollation; }
  // " TRANSLATION " t [" THEN COLLATION " c].
  int Print(CTavUcStr& out) override;

 private:
  CTavNodeQualifiedName* mTranslation = nullptr;
  CTavNodeQualifiedName* mCollation = nullptr;
};

// EXTERNAL ('name') of a collation; kind 37. Owns the character value.
class CTavNodeExternalCollation : public CTavNode {
 public:
  CTavNodeExternalCollation() = default;
  CTavNodeExternalCollation(const CTavNodeExternalCollation& other);  // clones the value
  ~CTavNodeExternalCollation() override;                              // deletes the value

  // Takes ownership of the value (a character value; what was held before
  // is deleted).
  void Set(CTavValue* name);
  CTavValue* ExternalName() const { return mName; }

  CTavNodeExternalCollation* Clone() const override;
  int32_t Kind() override { return kTavKindExternalCollation; }
  // " EXTERNAL (" the name as a character literal ")": quotes doubled by
  // the literal printer; a null or missing value prints ''.
  int Print(CTavUcStr& out) override;

 private:
  CTavValue* mName = nullptr;
};

// DESC (c); kind 38.
class CTavNodeDescCollation : public CTavNode {
 public:
  CTavNodeDescCollation() = default;
  CTavNodeDescCollation(const CTavNodeDescCollation& other);  // clones the name
  ~CTavNodeDescCollation() override;                          // deletes the name

  void Set(CTavNodeQualifiedName* name);  // takes ownership
  CTavNodeQualifiedName* CollationName() const { return mName; }

  CTavNodeDescCollation* Clone() const override;
  int32_t Kind() override { return kTavKindDescCollation; }
  int Print(CTavUcStr& out) override;  // " DESC (" c ")"

 private:
  CTavNodeQualifiedName* mName = nullptr;
};

// DEFAULT as a collation source; kind 39.
class CTavNodeDefaultCollation : public CTavNode {
 public:
  CTavNodeDefaultCollation() = default;
  CTavNodeDefaultCollation(const CTavNodeDefaultCollation& other) = default;
  ~CTavNodeDefaultCollation() override = default;

  CTavNodeDefaultCollation* Clone() const override;
  int32_t Kind() override { return kTavKindDefaultCollation; }
  int Print(CTavUcStr& out) override;  // " DEFAULT "
};

// A collation name as a collation source; kind 40.
class CTavNodeCollationName : public CTavNode {
 public:
  CTavNodeCollationName() = default;
  CTavNodeCollationName(const CTavNodeCollationName& other);  // clones the name
  ~CTavNodeCollationName() override;                          // deletes the name

  void Set(CTavNodeQualifiedName* name);  // takes ownership
  CTavNodeQualifiedName* Name() const { return mName; }

  CTavNodeCollationName* Clone() const override;
  int32_t Kind() override { return kTavKindCollationName; }
  int Print(CTavUcStr& out) override;  // " " name

 private:
  CTavNodeQualifiedName* mName = nullptr;
};

// A translation name as a translation source; kind 41.
class CTavNodeTranslationName : public CTavNode {
 public:
  CTavNodeTranslationName() = default;
  CTavNodeTranslationName(const CTavNodeTranslationName& other);  // clones the name
  ~CTavNodeTranslationName() override;                            // deletes the name

  void Set(CTavNodeQualifiedName* name);  // takes ownership
  CTavNodeQualifiedName* Name() const { return mName; }

  CTavNodeTranslationName* Clone() const override;
  int32_t Kind() override { return kTavKindTranslationName; }
  int Print(CTavUcStr& out) override;  // " " name

 private:
  CTavNodeQualifiedName* mName = nullptr;
};

// EXTERNAL ('name') of a translation; kind 42. Owns the character value.
class CTavNodeExternalTranslation : public CTavNode {
 public:
  CTavNodeExternalTranslation() = default;
  CTavNodeExternalTranslation(const CTavNodeExternalTranslation& other);  // clones the value
  ~CTavNodeExternalTranslation() override;                                // deletes the value

  void Set(CTavValue* name);  // takes ownership, as CTavNodeExternalCollation::Set
  CTavValue* ExternalName() const { return mName; }

  CTavNodeExternalTranslation* Clone() const override;
  int32_t Kind() override { return kTavKindExternalTranslation; }
  int Print(CTavUcStr& out) override;  // as CTavNodeExternalCollation::Print

 private:
  CTavValue* mName = nullptr;
};

// IDENTITY as a translation source; kind 43.
class CTavNodeIdentityTranslation : public CTavNode {
 public:
  CTavNodeIdentityTranslation() = default;
  CTavNodeIdentityTranslation(const CTavNodeIdentityTranslation& other) = default;
  ~CTavNodeIdentityTranslation() override = default;

  CTavNodeIdentityTranslation* Clone() const override;
  int32_t Kind() override { return kTavKindIdentityTranslation; }
  int Print(CTavUcStr& out) override;  // " IDENTITY "
};

// --- CREATE CHARACTER SET, COLLATION, TRANSLATION, ASSERTION --------------------------

// CREATE CHARACTER SET name [AS] GET source [COLLATE c | COLLATION FROM
// source]: kind 164, code 7. The collation is a CTavNodeCollate (kind 18),
// a collation source (kinds 36-40) or null.
class CTavNodeCreateCharacterSet : public CTavNodeSchemaStmt {
 public:
  CTavNodeCreateCharacterSet() = default;
  CTavNodeCreateCharacterSet(const CTavNodeCreateCharacterSet& other);  // clones the three
  ~CTavNodeCreateCharacterSet() override;                               // deletes the three

  // Takes ownership of the three (the collation may be null).
  void Set(CTavNodeQualifiedName* name, CTavNodeQualifiedName* source, CTavNode* collation);
  CTavNodeQualifiedName* CharacterSetName() const { return mName; }
  CTavNodeQualifiedName* Source() const { return mSource; }
  CTavNode* Collation() const { return mCollation; }

  int32_t StatementCode() override { return kTavStmtCreateCharacterSet; }
  CTavNodeCreateCharacterSet* Clone() const override;
  int32_t Kind() override { return kTavKindCreateCharacterSet; }
  // "CREATE CHARACTER SET " name " AS GET " source, then with a collation:
  // " COLLATION FROM " (unless it is a COLLATE clause) and the collation.
  int Print(CTavUcStr& out) override;

 private:
  CTavNodeQualifiedName* mName = nullptr;
  CTavNodeQualifiedName* mSource = nullptr;
  CTavNode* mCollation = nullptr;
};

// CREATE COLLATION name FOR charset FROM source [NO PAD | PAD SPACE]:
// kind 163, code 8.
class CTavNodeCreateCollation : public CTavNodeSchemaStmt {
 public:
  CTavNodeCreateCollation() = default;
  CTavNodeCreateCollation(const CTavNodeCreateCollation& other);  // clones the three
  ~CTavNodeCreateCollation() override;                            // deletes the three

  // Takes ownership of the three nodes (what was held before is deleted).
  void Set(CTavNodeQualifiedName* name, CTavNodeQualifiedName* characterSet, CTavNode* source,
           int32_t padAttribute);
  CTavNodeQualifiedName* CollationName() const { return mName; }
  CTavNodeQualifiedName* CharacterSet() const { return mCharacterSet; }
  CTavNode* Source() const { return mSource; }
  int32_t PadAttribute() const { return mPad; }

  int32_t StatementCode() override { return kTavStmtCreateCollation; }
  CTavNodeCreateCollation* Clone() const override;
  int32_t Kind() override { return kTavKindCreateCollation; }
  // "CREATE COLLATION " name " FOR " charset " FROM " source [" NO PAD" | " PAD SPACE"].
  int Print(CTavUcStr& out) override;

 private:
  CTavNodeQualifiedName* mName = nullptr;
  CTavNodeQualifiedName* mCharacterSet = nullptr;
  CTavNode* mSource = nullptr;
  int32_t mPad = kTavPadNone;
};

// CREATE TRANSLATION name FOR source TO target FROM translation source:
// kind 44, code 17.
class CTavNodeCreateTranslation : public CTavNodeSchemaStmt {
 public:
  CTavNodeCreateTranslation() = default;
  CTavNodeCreateTranslation(const CTavNodeCreateTranslation& other);  // clones the four
  ~CTavNodeCreateTranslation() override;                              // deletes the four

  // Takes ownership of the four nodes (what was held before is deleted).
  void Set(CTavNodeQualifiedName* name, CTavNodeQualifiedName* sourceCharacterSet,
           CTavNodeQualifiedName* targetCharacterSet, CTavNode* source);
  CTavNodeQualifiedName* TranslationName() const { return mName; }
  CTavNodeQualifiedName* SourceCharacterSet() const { return mSourceSet; }
  CTavNodeQualifiedName* TargetCharacterSet() const { return mTargetSet; }
  CTavNode* Source() const { return mSource; }

  int32_t StatementCode() override { return kTavStmtCreateTranslation; }
  CTavNodeCreateTranslation* Clone() const override;
  int32_t Kind() override { return kTavKindCreateTranslation; }
  // "CREATE TRANSLATION " name " FOR " source " TO " target " FROM " source.
  int Print(CTavUcStr& out) override;

 private:
  CTavNodeQualifiedName* mName = nullptr;
  CTavNodeQualifiedName* mSourceSet = nullptr;
  CTavNodeQualifiedName* mTargetSet = nullptr;
  CTavNode* mSource = nullptr;
};

// CREATE ASSERTION name CHECK (condition) [attributes]: kind 45, code 5.
// The check is a domain constraint definition without constraint name.
class CTavNodeCreateAssertion : public CTavNodeSchemaStmt {
 public:
  CTavNodeCreateAssertion() = default;
  CTavNodeCreateAssertion(const CTavNodeCreateAssertion& other);  // clones both
  ~CTavNodeCreateAssertion() override;                            // deletes both

  // Takes ownership of both (what was held before is deleted).
  void Set(CTavNodeQualifiedName* name, CTavNodeDomainConstraintDef* check);
  CTavNodeQualifiedName* ConstraintName() const { return mName; }
  CTavNodeDomainConstraintDef* Check() const { return mCheck; }

  int32_t StatementCode() override { return kTavStmtCreateAssertion; }
  CTavNodeCreateAssertion* Clone() const override;
  int32_t Kind() override { return kTavKindCreateAssertion; }
  int Print(CTavUcStr& out) override;  // "CREATE ASSERTION " name check

 private:
  CTavNodeQualifiedName* mName = nullptr;
  CTavNodeDomainConstraintDef* mCheck = nullptr;
};
