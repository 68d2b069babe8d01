// SQL statements and parser: the constraint nodes (definitions, NOT NULL,
// UNIQUE / PRIMARY KEY, REFERENCES, FOREIGN KEY, CHECK, deferrability).
// They own their parts, copy deeply and print themselves as SQL text.
#include "tav/sql/parse/constraint.h"

#include <memory>

#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/parse/schemastmt.h"


// --- CTavNodeConstraintDef and its three subclasses --------------------------------

CTavNodeConstraintDef::CTavNodeConstraintDef(const CTavNodeConstraintDef& other) : CTavNode(other) {
  // The clones stay in unique_ptr locals until all three exist. If a later clone throws, the
  // destructor of this unfinished object does not run, so a clone already stored in a raw member
  // would leak. The release calls below cannot throw, and until then the members are null from
  // their default initializers.
  std::unique_ptr<CTavNodeQualifiedName> name(TavCloneOrNull(other.mName));
  std::unique_ptr<CTavNode> constraint(TavCloneOrNull(other.mConstraint));
  std::unique_ptr<CTavNodeDeferrability> attributes(TavCloneOrNull(other.mAttributes));
  mName = name.release();
  mConstraint = constraint.release();
  mAttributes = attributes.release();
}

// Each part has one owner, this node, so a part must not be shared between two definitions;
// copying therefore clones. Deleting a null part does nothing.
CTavNodeConstraintDef::~CTavNodeConstraintDef() {
  delete mName;
  delete mConstraint;
  delete mAttributes;
}

void CTavNodeConstraintDef::Set(CTavNodeQualifiedName* name, CTavNode* constraint,
                                CTavNodeDeferrability* attributes) {
  // All three parts are replaced together: a null argument drops the part held so far rather than
  // keeping it.
  TavAdopt(mName, name);
  TavAdopt(mConstraint, constraint);
  TavAdopt(mAttributes, attributes);
}

int CTavNodeConstraintDef::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    // The keyword is tied to the name, so an unnamed constraint starts directly with its own text.
    // The appended pieces bring their own blanks to keep words apart: a named NOT NULL gives "
    // CONSTRAINT ", the name, then " NOT NULL ". Double blanks where two pieces meet mean nothing
    // in SQL.
    if (mName) {
      out.Append(" CONSTRAINT ");
      mName->Print(out);
    }
    if (mConstraint) mConstraint->Print(out);
    if (mAttributes) mAttributes->Print(out);
  });
}

// The defaulted copy constructor runs the base's, which clones the three parts. Creating the
// subclass itself is what keeps the kind in the copy; the two sisters below do the same.
CTavNodeColumnConstraintDef* CTavNodeColumnConstraintDef::Clone() const {
  return new CTavNodeColumnConstraintDef(*this);
}

CTavNodeTableConstraintDef* CTavNodeTableConstraintDef::Clone() const {
  return new CTavNodeTableConstraintDef(*this);
}

CTavNodeDomainConstraintDef* CTavNodeDomainConstraintDef::Clone() const {
  return new CTavNodeDomainConstraintDef(*this);
}

// --- CTavNodeDeferrability --------------------------------------------------------

void CTavNodeDeferrability::Set(int32_t initialMode, int32_t deferrability) {
  mInitialMode = initialMode;
  mDeferrability = deferrability;
}

CTavNodeDeferrability* CTavNodeDeferrability::Clone() const {
  // Two integers are the whole state, so the defaulted copy is already complete.
  return new CTavNodeDeferrability(*this);
}

int CTavNodeDeferrability::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    // Values other than the named ones print nothing, and the defaults 0 and -1 fall under that.
    // Set(2, 1) prints " INITIALLY DEFERRED " followed by " DEFERRABLE ".
    if (mInitialMode == kTavInitiallyImmediate) out.Append(" INITIALLY IMMEDIATE ");
    else if (mInitialMode == kTavInitiallyDeferred) out.Append(" INITIALLY DEFERRED ");
    // Zero is a real answer here, NOT DEFERRABLE, which is why "not given" is -1 and the tests
    // compare with the constants instead of testing for nonzero.
    if (mDeferrability == kTavDeferrable) out.Append(" DEFERRABLE ");
    else if (mDeferrability == kTavNotDeferrable) out.Append(" NOT DEFERRABLE ");
  });
}

// --- CTavNodeReferences -----------------------------------------------------------

CTavNodeReferences::CTavNodeReferences(const CTavNodeReferences& other)
    : CTavNode(other),
      mMatchType(other.mMatchType),
      mDeleteAction(other.mDeleteAction),
      mUpdateAction(other.mUpdateAction) {
  // The three codes are copied in the initializer list; the two owned nodes are cloned through
  // locals so that a throwing second clone does not leak the first.
  std::unique_ptr<CTavNodeQualifiedName> table(TavCloneOrNull(other.mTable));
  std::unique_ptr<CTavNodeIdentList> columns(TavCloneOrNull(other.mColumns));
  mTable = table.release();
  mColumns = columns.release();
}

CTavNodeReferences::~CTavNodeReferences() {
  delete mTable;
  delete mColumns;
}

void CTavNodeReferences::Set(CTavNodeQualifiedName* table, CTavNodeIdentList* columns,
                             int32_t matchType, int32_t deleteAction, int32_t updateAction) {
  TavAdopt(mTable, table);
  TavAdopt(mColumns, columns);
  mMatchType = matchType;
  mDeleteAction = deleteAction;
  mUpdateAction = updateAction;
}

CTavNodeReferences* CTavNodeReferences::Clone() const { return new CTavNodeReferences(*this); }

namespace {

// The text of a referential action after "ON DELETE" or "ON UPDATE", or
// null for a code outside 1-4.
const char* ActionText(int32_t action) {
  // NO ACTION (4) has a text although "not given" (0) has none, so an action that was written out
  // stays visible when the node is printed.
  switch (action) {
    case kTavRefCascade: return "CASCADE ";
    case kTavRefSetNull: return "SET NULL ";
    case kTavRefSetDefault: return "SET DEFAULT ";
    case kTavRefNoAction: return "NO ACTION ";
    default: return nullptr;
  }
}

}  // namespace

int CTavNodeReferences::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append(" REFERENCES ");
    if (mTable) mTable->Print(out);
    // The parentheses depend on the list: REFERENCES without columns is valid SQL and means the
    // table's primary key, while an empty pair would not parse.
    if (mColumns) {
      out.Append("(");
      mColumns->Print(out);
      out.Append(") ");
    }
    if (mMatchType == kTavRefMatchPartial) out.Append(" MATCH PARTIAL ");
    else if (mMatchType == kTavRefMatchFull) out.Append(" MATCH FULL ");
    // The null answer suppresses the whole clause, keywords included. With delete action 1 and
    // update action 0 only " ON DELETE CASCADE " is printed.
    if (const char* text = ActionText(mDeleteAction)) {
      out.Append(" ON DELETE ");
      out.Append(text);
    }
    if (const char* text = ActionText(mUpdateAction)) {
      out.Append(" ON UPDATE ");
      out.Append(text);
    }
  });
}

// --- CTavNodeNotNull, CTavNodeUniqueSpec, CTavNodeCheck ---------------------------------

CTavNodeNotNull* CTavNodeNotNull::Clone() const { return new CTavNodeNotNull(*this); }

int CTavNodeNotNull::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] { out.Append(" NOT NULL "); });
}

CTavNodeUniqueSpec* CTavNodeUniqueSpec::Clone() const { return new CTavNodeUniqueSpec(*this); }

int CTavNodeUniqueSpec::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (mUniqueKind == kTavUniqueUnique) out.Append(" UNIQUE ");
    else if (mUniqueKind == kTavUniquePrimaryKey) out.Append(" PRIMARY KEY ");
  });
}

// A single clone needs no guarding local: nothing after it in this constructor can throw.
CTavNodeCheck::CTavNodeCheck(const CTavNodeCheck& other)
    : CTavNode(other), mCondition(TavCloneOrNull(other.mCondition)) {}

CTavNodeCheck::~CTavNodeCheck() { delete mCondition; }

void CTavNodeCheck::Set(CTavNode* condition) { TavAdopt(mCondition, condition); }

CTavNodeCheck* CTavNodeCheck::Clone() const { return new CTavNodeCheck(*this); }

int CTavNodeCheck::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append(" CHECK (");
    if (mCondition) mCondition->Print(out);
    out.Append(")");
  });
}

// --- CTavNodeUniqueConstraint, CTavNodeForeignKey -----------------------------------

CTavNodeUniqueConstraint::CTavNodeUniqueConstraint(const CTavNodeUniqueConstraint& other)
    : CTavNode(other) {
  // Same order as in the other copies with two owned parts: clone both, then hand them over.
  std::unique_ptr<CTavNodeUniqueSpec> spec(TavCloneOrNull(other.mSpec));
  std::unique_ptr<CTavNodeIdentList> columns(TavCloneOrNull(other.mColumns));
  mSpec = spec.release();
  mColumns = columns.release();
}

CTavNodeUniqueConstraint::~CTavNodeUniqueConstraint() {
  delete mSpec;
  delete mColumns;
}

void CTavNodeUniqueConstraint::Set(CTavNodeUniqueSpec* spec, CTavNodeIdentList* columns) {
  TavAdopt(mSpec, spec);
  TavAdopt(mColumns, columns);
}

CTavNodeUniqueConstraint* CTavNodeUniqueConstraint::Clone() const {
  return new CTavNodeUniqueConstraint(*this);
}

int CTavNodeUniqueConstraint::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    // The spec prints only the keyword and the list goes in parentheses here, so kind 2 gives "
    // PRIMARY KEY ", " (", the columns and ")".
    if (mSpec) mSpec->Print(out);
    out.Append(" (");
    if (mColumns) mColumns->Print(out);
    out.Append(")");
  });
}

CTavNodeForeignKey::CTavNodeForeignKey(const CTavNodeForeignKey& other) : CTavNode(other) {
  std::unique_ptr<CTavNodeIdentList> columns(TavCloneOrNull(other.mColumns));
  std::unique_ptr<CTavNodeReferences> references(TavCloneOrNull(other.mReferences));
  mColumns = columns.release();
  mReferences = references.release();
}

CTavNodeForeignKey::~CTavNodeForeignKey() {
  delete mColumns;
  delete mReferences;
}

void CTavNodeForeignKey::Set(CTavNodeIdentList* columns, CTavNodeReferences* references) {
  TavAdopt(mColumns, columns);
  TavAdopt(mReferences, references);
}

CTavNodeForeignKey* CTavNodeForeignKey::Clone() const { return new CTavNodeForeignKey(*this); }

int CTavNodeForeignKey::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append(" FOREIGN KEY (");
    if (mColumns) mColumns->Print(out);
    out.Append(")");
    // The references node brings its leading blank and keyword itself; the same node type also
    // serves as a column constraint, where no FOREIGN KEY part precedes it.
    if (mReferences) mReferences->Print(out);
  });
}
