// SQL statements and parser: ALTER TABLE and its actions, domains, views,
// character sets, collations, translations and assertions. These nodes own
// their parts, copy deeply and print themselves; none of them runs.
#include "tav/sql/parse/schemaobj.h"

#include <memory>

#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/concat.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/parse/constraint.h"
#include "tav/values/char.h"
#include "tav/values/value.h"


namespace {

// " EXTERNAL (" and the name as a character literal: the literal printer
// doubles embedded quotes, so no text of the name can end the literal. A
// null or missing value prints the empty literal; a value of another
// class prints its text as a character literal.
void PrintExternalName(CTavUcStr& out, const CTavValue* name) {
  // The text starts with a blank so it can follow other words directly. After a " FROM " written
  // by a parent statement this gives two blanks in a row, which SQL reads as one separator.
  out.Append(" EXTERNAL (");
  // The literal is built in a string of its own, and out is changed only through Append, so what
  // the statement has already printed stays in place.
  CTavUcStr literal;
  // The pointer test has to come first, because IsNull is called through the pointer. Both cases
  // end as " EXTERNAL ('')", which keeps the clause complete.
  if (!name || name->IsNull()) {
    literal.Assign(u"''");
  } else if (name->IsCharacter()) {
    name->PrintLiteral(&literal);
  } else {
    // A value of another class goes through a temporary character value, so it gets the same
    // quoting as a real character name. A number whose text is 42 comes out as " EXTERNAL ('42')".
    CTavUcStr text;
    name->GetString(&text);
    CTavChar character(CTavChar::kMaxLength);
    character.SetVarying(1);
    character.SetString(text);
    character.PrintLiteral(&literal);
  }
  out.Append(literal);
  out.Append(")");
}

}  // namespace

// --- CTavNodeAlterTable -----------------------------------------------------------

CTavNodeAlterTable::CTavNodeAlterTable(const CTavNodeAlterTable& other)
    : CTavNodeSchemaStmt(other) {
  // Each clone stays in a unique_ptr until the last one has been made. If a later clone throws,
  // the destructor of this half-built node does not run, and a clone already stored in a raw
  // member would leak. The release calls cannot throw, so the members are filled all together or
  // not at all.
  std::unique_ptr<CTavNodeQualifiedName> name(TavCloneOrNull(other.mName));
  std::unique_ptr<CTavNode> action(TavCloneOrNull(other.mAction));
  mName = name.release();
  mAction = action.release();
}

// Both pointers start as null and deleting null does nothing, so a node that was never given its
// parts can be destroyed too.
CTavNodeAlterTable::~CTavNodeAlterTable() {
  delete mName;
  delete mAction;
}

// The nodes must come from new and have no other owner, because the destructor deletes them.
// Passing a node that still belongs to another tree would delete it twice; hand over a Clone of it
// instead.
void CTavNodeAlterTable::Set(CTavNodeQualifiedName* name, CTavNode* action) {
  TavAdopt(mName, name);
  TavAdopt(mAction, action);
}

// The return type is narrowed from the base class, so a caller holding this type gets it back
// without a cast. The caller owns the new node.
CTavNodeAlterTable* CTavNodeAlterTable::Clone() const { return new CTavNodeAlterTable(*this); }

int CTavNodeAlterTable::Print(CTavUcStr& out) {
  // The text is written inside a lambda that TavGuardedPrint is given to run, and its int becomes
  // the result. A return inside the lambda ends only the lambda, not Print itself.
  return TavGuardedPrint(out, [&] {
    out.Append("ALTER TABLE ");
    if (mName) mName->Print(out);
    // Without an action the text stops after the table name. The test also protects the Kind call
    // below.
    if (!mAction) return;
    // The action's kind alone decides the words in between; no separate action code is stored that
    // could disagree with the node.
    switch (mAction->Kind()) {
      // A definition node does not bring the ADD words along here, so they are written before it.
      // The three action nodes below begin with their own keywords and a leading blank.
      case kTavKindColumnDef:
        out.Append(" ADD COLUMN ");
        mAction->Print(out);
        break;
      case kTavKindTableConstraintDef:
        out.Append(" ADD ");
        mAction->Print(out);
        break;
      // For table t and a DROP COLUMN action on c without behaviour, "ALTER TABLE t" is followed
      // by " DROP COLUMN c". Adding a prefix here would repeat the keywords.
      case kTavKindDropColumn:
      case kTavKindAlterColumn:
      case kTavKindDropConstraint:
        mAction->Print(out);
        break;
      // A node of another kind adds nothing and reports nothing; a new action kind needs its own
      // case here to show up in the text.
      default:
        break;
    }
  });
}

// --- ALTER TABLE actions ------------------------------------------------------------

CTavNodeAlterColumn::CTavNodeAlterColumn(const CTavNodeAlterColumn& other)
    : CTavNode(other), mColumn(other.mColumn), mDefault(TavCloneOrNull(other.mDefault)) {}

CTavNodeAlterColumn::~CTavNodeAlterColumn() { delete mDefault; }

// The default is adopted before the name is copied. Should copying the name throw, the node
// already owns the default and will delete it.
void CTavNodeAlterColumn::Set(const CTavIdent& column, CTavNode* defaultValue) {
  TavAdopt(mDefault, defaultValue);
  mColumn = column;
}

CTavNodeAlterColumn* CTavNodeAlterColumn::Clone() const { return new CTavNodeAlterColumn(*this); }

int CTavNodeAlterColumn::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append(" ALTER COLUMN ");
    mColumn.Print(&out);
    // The null pointer is what marks DROP DEFAULT, so SET DEFAULT NULL needs a node that stands
    // for the null value. A node on which Set was never called prints as DROP DEFAULT as well.
    if (mDefault) {
      out.Append(" SET DEFAULT ");
      mDefault->Print(out);
    } else {
      out.Append(" DROP DEFAULT");
    }
  });
}

// With one owned pointer the clone can go straight into the initializer list. It is initialized
// last, so if it throws no raw pointer is left behind, and the unique_ptr step of the larger nodes
// is not needed.
CTavNodeDropColumn::CTavNodeDropColumn(const CTavNodeDropColumn& other)
    : CTavNode(other), mColumn(other.mColumn), mBehavior(TavCloneOrNull(other.mBehavior)) {}

CTavNodeDropColumn::~CTavNodeDropColumn() { delete mBehavior; }

// As in CTavNodeAlterColumn::Set, ownership is taken before the copy of the name, which might
// throw.
void CTavNodeDropColumn::Set(const CTavIdent& column, CTavNodeDropBehavior* behavior) {
  TavAdopt(mBehavior, behavior);
  mColumn = column;
}

CTavNodeDropColumn* CTavNodeDropColumn::Clone() const { return new CTavNodeDropColumn(*this); }

int CTavNodeDropColumn::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append(" DROP COLUMN ");
    mColumn.Print(&out);
    // No blank is written between name and behaviour, so the separator has to come from the
    // behaviour's own Print. Null means that none was given, and nothing is printed for it.
    if (mBehavior) mBehavior->Print(out);
  });
}

CTavNodeDropConstraint::CTavNodeDropConstraint(const CTavNodeDropConstraint& other)
    : CTavNode(other) {
  // Two owned parts, so the clones wait in unique_ptrs as in CTavNodeAlterTable; the same holds
  // for the other copy constructors below with more than one owned node.
  std::unique_ptr<CTavNodeQualifiedName> name(TavCloneOrNull(other.mName));
  std::unique_ptr<CTavNodeDropBehavior> behavior(TavCloneOrNull(other.mBehavior));
  mName = name.release();
  mBehavior = behavior.release();
}

CTavNodeDropConstraint::~CTavNodeDropConstraint() {
  delete mName;
  delete mBehavior;
}

// Both pointers are replaced on every call. To change only the behaviour, a caller must pass a
// name again, and it cannot be the one held now, which this node already owns.
void CTavNodeDropConstraint::Set(CTavNodeQualifiedName* name, CTavNodeDropBehavior* behavior) {
  TavAdopt(mName, name);
  TavAdopt(mBehavior, behavior);
}

CTavNodeDropConstraint* CTavNodeDropConstraint::Clone() const {
  return new CTavNodeDropConstraint(*this);
}

int CTavNodeDropConstraint::Print(CTavUcStr& out) {
  // The leading blank lets CTavNodeAlterTable append this text right after the table name.
  return TavGuardedPrint(out, [&] {
    out.Append(" DROP CONSTRAINT ");
    if (mName) mName->Print(out);
    if (mBehavior) mBehavior->Print(out);
  });
}

// --- CTavNodeCreateDomain, CTavNodeAlterDomain --------------------------------------

CTavNodeCreateDomain::CTavNodeCreateDomain(const CTavNodeCreateDomain& other)
    : CTavNodeSchemaStmt(other), mName(other.mName) {
  // The name is an identifier held by value and was copied in the initializer list; only these
  // four parts are pointers that need guarding.
  std::unique_ptr<CTavNode> type(TavCloneOrNull(other.mDataType));
  std::unique_ptr<CTavNode> value(TavCloneOrNull(other.mDefault));
  std::unique_ptr<CTavNodeDomainConstraintList> constraints(TavCloneOrNull(other.mConstraints));
  std::unique_ptr<CTavNodeCollate> collation(TavCloneOrNull(other.mCollation));
  mDataType = type.release();
  mDefault = value.release();
  mConstraints = constraints.release();
  mCollation = collation.release();
}

CTavNodeCreateDomain::~CTavNodeCreateDomain() {
  delete mDataType;
  delete mDefault;
  delete mConstraints;
  delete mCollation;
}

void CTavNodeCreateDomain::Set(const CTavIdent& name, CTavNode* dataType, CTavNode* defaultValue,
                               CTavNodeDomainConstraintList* constraints,
                               CTavNodeCollate* collation) {
  // All four nodes are adopted before the name is assigned. The name must therefore not refer to
  // an identifier inside a node this domain held before, since that node is gone by the time the
  // name is read.
  TavAdopt(mDataType, dataType);
  TavAdopt(mDefault, defaultValue);
  TavAdopt(mConstraints, constraints);
  TavAdopt(mCollation, collation);
  mName = name;
}

CTavNodeCreateDomain* CTavNodeCreateDomain::Clone() const { return new CTavNodeCreateDomain(*this); }

int CTavNodeCreateDomain::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("CREATE DOMAIN ");
    mName.Print(&out);
    // AS is written even if the parsed text left it out, so the printed form can differ from the
    // source while meaning the same.
    out.Append(" AS ");
    if (mDataType) mDataType->Print(out);
    // The word DEFAULT belongs to this statement and is written only with a value. With a type
    // printing as T and a default printing as 0, domain d gives "CREATE DOMAIN d AS T DEFAULT 0".
    if (mDefault) {
      out.Append(" DEFAULT ");
      mDefault->Print(out);
    }
    // Constraints and collation are appended without a separator, so each must begin with its own
    // blank. Their order follows the grammar and must stay after the default.
    if (mConstraints) mConstraints->Print(out);
    if (mCollation) mCollation->Print(out);
  });
}

CTavNodeAlterDomain::CTavNodeAlterDomain(const CTavNodeAlterDomain& other)
    : CTavNodeSchemaStmt(other), mAction(other.mAction) {
  std::unique_ptr<CTavNodeQualifiedName> name(TavCloneOrNull(other.mName));
  std::unique_ptr<CTavNode> operand(TavCloneOrNull(other.mOperand));
  mName = name.release();
  mOperand = operand.release();
}

CTavNodeAlterDomain::~CTavNodeAlterDomain() {
  delete mName;
  delete mOperand;
}

// Action and operand are stored as given and are not checked against each other; the caller must
// pair them as listed at the class. Consumers that cast the operand rely on that pairing.
void CTavNodeAlterDomain::Set(CTavNodeQualifiedName* name, int32_t action, CTavNode* operand) {
  TavAdopt(mName, name);
  TavAdopt(mOperand, operand);
  mAction = action;
}

CTavNodeAlterDomain* CTavNodeAlterDomain::Clone() const { return new CTavNodeAlterDomain(*this); }

int CTavNodeAlterDomain::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("ALTER DOMAIN ");
    if (mName) mName->Print(out);
    // The first three actions write their keywords and then share the operand print below. Action
    // 2 with an operand printing as 5 gives "ALTER DOMAIN d SET DEFAULT 5".
    switch (mAction) {
      case kTavAlterDomainAddConstraint: out.Append(" ADD "); break;
      case kTavAlterDomainSetDefault: out.Append(" SET DEFAULT "); break;
      case kTavAlterDomainDropConstraint: out.Append(" DROP CONSTRAINT "); break;
      // Returning here skips the operand, so one that was set by mistake never reaches the text.
      // The trailing blank stays at the end of the statement.
      case kTavAlterDomainDropDefault: out.Append(" DROP DEFAULT "); return;
      // The initial action 0 lands here too: a node without Set prints only "ALTER DOMAIN ".
      default: return;
    }
    if (mOperand) mOperand->Print(out);
  });
}

// --- CTavNodeCreateView -----------------------------------------------------------

CTavNodeCreateView::CTavNodeCreateView(const CTavNodeCreateView& other)
    : CTavNodeSchemaStmt(other), mCheckOption(other.mCheckOption) {
  // The check option is a plain number and was copied in the initializer list; these three
  // subtrees are cloned so that the copy shares no node with the original.
  std::unique_ptr<CTavNodeQualifiedName> name(TavCloneOrNull(other.mName));
  std::unique_ptr<CTavNodeIdentList> columns(TavCloneOrNull(other.mColumns));
  std::unique_ptr<CTavNode> query(TavCloneOrNull(other.mQuery));
  mName = name.release();
  mColumns = columns.release();
  mQuery = query.release();
}

CTavNodeCreateView::~CTavNodeCreateView() {
  delete mName;
  delete mColumns;
  delete mQuery;
}

// The check option is kept unchecked; values other than the two named in Print behave there like
// no option.
void CTavNodeCreateView::Set(CTavNodeQualifiedName* name, CTavNodeIdentList* columns,
                             CTavNode* query, int32_t checkOption) {
  TavAdopt(mName, name);
  TavAdopt(mColumns, columns);
  TavAdopt(mQuery, query);
  mCheckOption = checkOption;
}

CTavNodeCreateView* CTavNodeCreateView::Clone() const { return new CTavNodeCreateView(*this); }

int CTavNodeCreateView::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("CREATE VIEW ");
    if (mName) mName->Print(out);
    // The parentheses depend on the pointer, not on the length of the list. A view without a
    // column list must therefore carry null rather than an empty list.
    if (mColumns) {
      out.Append(" (");
      mColumns->Print(out);
      out.Append(")");
    }
    out.Append(" AS ");
    if (mQuery) mQuery->Print(out);
    // CASCADED is always spelled out, so a bare WITH CHECK OPTION, which is held under the same
    // value, prints in the longer form. With kTavCheckOptionNone the text ends after the query.
    if (mCheckOption == kTavCheckCascaded) out.Append(" WITH CASCADED CHECK OPTION");
    else if (mCheckOption == kTavCheckLocal) out.Append(" WITH LOCAL CHECK OPTION");
  });
}

// --- Collation sources --------------------------------------------------------------

CTavNodeTranslationCollation::CTavNodeTranslationCollation(
    const CTavNodeTranslationCollation& other)
    : CTavNode(other) {
  std::unique_ptr<CTavNodeQualifiedName> translation(TavCloneOrNull(other.mTranslation));
  std::unique_ptr<CTavNodeQualifiedName> collation(TavCloneOrNull(other.mCollation));
  mTranslation = translation.release();
  mCollation = collation.release();
}

CTavNodeTranslationCollation::~CTavNodeTranslationCollation() {
  delete mTranslation;
  delete mCollation;
}

void CTavNodeTranslationCollation::Set(CTavNodeQualifiedName* translation,
                                       CTavNodeQualifiedName* collation) {
  TavAdopt(mTranslation, translation);
  TavAdopt(mCollation, collation);
}

CTavNodeTranslationCollation* CTavNodeTranslationCollation::Clone() const {
  return new CTavNodeTranslationCollation(*this);
}

int CTavNodeTranslationCollation::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    // This node serves as a source inside another statement, so like the other sources it starts
    // with a blank and its own keyword.
    out.Append(" TRANSLATION ");
    if (mTranslation) mTranslation->Print(out);
    // THEN COLLATION appears only together with its name; a null collation leaves just "
    // TRANSLATION " and the translation.
    if (mCollation) {
      out.Append(" THEN COLLATION ");
      mCollation->Print(out);
    }
  });
}

CTavNodeExternalCollation::CTavNodeExternalCollation(const CTavNodeExternalCollation& other)
    : CTavNode(other), mName(TavCloneOrNull(other.mName)) {}

CTavNodeExternalCollation::~CTavNodeExternalCollation() { delete mName; }

// The class of the value is not checked here. PrintExternalName copes with a null pointer, a null
// value and a non-character value when the node is printed.
void CTavNodeExternalCollation::Set(CTavValue* name) { TavAdopt(mName, name); }

CTavNodeExternalCollation* CTavNodeExternalCollation::Clone() const {
  return new CTavNodeExternalCollation(*this);
}

int CTavNodeExternalCollation::Print(CTavUcStr& out) {
  // The lambda reads mName through this at the time of printing, so a later Set shows in the next
  // Print.
  return TavGuardedPrint(out, [&] { PrintExternalName(out, mName); });
}

CTavNodeDescCollation::CTavNodeDescCollation(const CTavNodeDescCollation& other)
    : CTavNode(other), mName(TavCloneOrNull(other.mName)) {}

CTavNodeDescCollation::~CTavNodeDescCollation() { delete mName; }

void CTavNodeDescCollation::Set(CTavNodeQualifiedName* name) { TavAdopt(mName, name); }

CTavNodeDescCollation* CTavNodeDescCollation::Clone() const {
  return new CTavNodeDescCollation(*this);
}

int CTavNodeDescCollation::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    // The parentheses are written even without a name, which then gives " DESC ()".
    out.Append(" DESC (");
    if (mName) mName->Print(out);
    out.Append(")");
  });
}

// This node owns nothing, so the defaulted copy constructor is enough; its class alone carries the
// meaning.
CTavNodeDefaultCollation* CTavNodeDefaultCollation::Clone() const {
  return new CTavNodeDefaultCollation(*this);
}

int CTavNodeDefaultCollation::Print(CTavUcStr& out) {
  // The blanks on both sides are part of the text. Before a pad attribute this yields " DEFAULT
  // PAD SPACE", with two blanks in the middle.
  return TavGuardedPrint(out, [&] { out.Append(" DEFAULT "); });
}

CTavNodeCollationName::CTavNodeCollationName(const CTavNodeCollationName& other)
    : CTavNode(other), mName(TavCloneOrNull(other.mName)) {}

CTavNodeCollationName::~CTavNodeCollationName() { delete mName; }

void CTavNodeCollationName::Set(CTavNodeQualifiedName* name) { TavAdopt(mName, name); }

CTavNodeCollationName* CTavNodeCollationName::Clone() const {
  return new CTavNodeCollationName(*this);
}

int CTavNodeCollationName::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    // The blank gives a plain name the same leading separator as the keyword sources, so a parent
    // can append any of them alike.
    out.Append(" ");
    if (mName) mName->Print(out);
  });
}

// --- Translation sources ------------------------------------------------------------

CTavNodeTranslationName::CTavNodeTranslationName(const CTavNodeTranslationName& other)
    : CTavNode(other), mName(TavCloneOrNull(other.mName)) {}

CTavNodeTranslationName::~CTavNodeTranslationName() { delete mName; }

void CTavNodeTranslationName::Set(CTavNodeQualifiedName* name) { TavAdopt(mName, name); }

// Although it prints just like CTavNodeCollationName, this is a class of its own: its Kind is what
// tells a translation name from a collation name.
CTavNodeTranslationName* CTavNodeTranslationName::Clone() const {
  return new CTavNodeTranslationName(*this);
}

int CTavNodeTranslationName::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append(" ");
    if (mName) mName->Print(out);
  });
}

CTavNodeExternalTranslation::CTavNodeExternalTranslation(const CTavNodeExternalTranslation& other)
    : CTavNode(other), mName(TavCloneOrNull(other.mName)) {}

CTavNodeExternalTranslation::~CTavNodeExternalTranslation() { delete mName; }

// Ownership passes as for the other sources: the value is deleted with this node, so it must not
// be a value that something else frees.
void CTavNodeExternalTranslation::Set(CTavValue* name) { TavAdopt(mName, name); }

CTavNodeExternalTranslation* CTavNodeExternalTranslation::Clone() const {
  return new CTavNodeExternalTranslation(*this);
}

int CTavNodeExternalTranslation::Print(CTavUcStr& out) {
  // Shares the quoting with CTavNodeExternalCollation, so a change to PrintExternalName alters
  // both clauses.
  return TavGuardedPrint(out, [&] { PrintExternalName(out, mName); });
}

CTavNodeIdentityTranslation* CTavNodeIdentityTranslation::Clone() const {
  return new CTavNodeIdentityTranslation(*this);
}

int CTavNodeIdentityTranslation::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] { out.Append(" IDENTITY "); });
}

// --- CREATE CHARACTER SET, COLLATION, TRANSLATION, ASSERTION -------------------------

CTavNodeCreateCharacterSet::CTavNodeCreateCharacterSet(const CTavNodeCreateCharacterSet& other)
    : CTavNodeSchemaStmt(other) {
  std::unique_ptr<CTavNodeQualifiedName> name(TavCloneOrNull(other.mName));
  std::unique_ptr<CTavNodeQualifiedName> source(TavCloneOrNull(other.mSource));
  std::unique_ptr<CTavNode> collation(TavCloneOrNull(other.mCollation));
  mName = name.release();
  mSource = source.release();
  mCollation = collation.release();
}

CTavNodeCreateCharacterSet::~CTavNodeCreateCharacterSet() {
  delete mName;
  delete mSource;
  delete mCollation;
}

// The source is the existing character set named after GET, while the collation may be either of
// two forms that Print tells apart by kind.
void CTavNodeCreateCharacterSet::Set(CTavNodeQualifiedName* name, CTavNodeQualifiedName* source,
                                     CTavNode* collation) {
  TavAdopt(mName, name);
  TavAdopt(mSource, source);
  TavAdopt(mCollation, collation);
}

CTavNodeCreateCharacterSet* CTavNodeCreateCharacterSet::Clone() const {
  return new CTavNodeCreateCharacterSet(*this);
}

int CTavNodeCreateCharacterSet::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("CREATE CHARACTER SET ");
    if (mName) mName->Print(out);
    out.Append(" AS GET ");
    if (mSource) mSource->Print(out);
    if (mCollation) {
      // A COLLATE clause prints its own keyword, so the prefix is written only for the collation
      // sources. A collation name c gives " COLLATION FROM  c", the second blank coming from the
      // name node.
      if (mCollation->Kind() != kTavKindCollate) out.Append(" COLLATION FROM ");
      mCollation->Print(out);
    }
  });
}

CTavNodeCreateCollation::CTavNodeCreateCollation(const CTavNodeCreateCollation& other)
    : CTavNodeSchemaStmt(other), mPad(other.mPad) {
  std::unique_ptr<CTavNodeQualifiedName> name(TavCloneOrNull(other.mName));
  std::unique_ptr<CTavNodeQualifiedName> characterSet(TavCloneOrNull(other.mCharacterSet));
  std::unique_ptr<CTavNode> source(TavCloneOrNull(other.mSource));
  mName = name.release();
  mCharacterSet = characterSet.release();
  mSource = source.release();
}

CTavNodeCreateCollation::~CTavNodeCreateCollation() {
  delete mName;
  delete mCharacterSet;
  delete mSource;
}

// The pad attribute is stored without a range check; Print writes words only for the two named
// values.
void CTavNodeCreateCollation::Set(CTavNodeQualifiedName* name, CTavNodeQualifiedName* characterSet,
                                  CTavNode* source, int32_t padAttribute) {
  TavAdopt(mName, name);
  TavAdopt(mCharacterSet, characterSet);
  TavAdopt(mSource, source);
  mPad = padAttribute;
}

CTavNodeCreateCollation* CTavNodeCreateCollation::Clone() const {
  return new CTavNodeCreateCollation(*this);
}

int CTavNodeCreateCollation::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("CREATE COLLATION ");
    if (mName) mName->Print(out);
    out.Append(" FOR ");
    if (mCharacterSet) mCharacterSet->Print(out);
    out.Append(" FROM ");
    if (mSource) mSource->Print(out);
    // kTavPadNone adds nothing, which keeps "not given" distinct from an explicit PAD SPACE when
    // the statement is printed.
    if (mPad == kTavNoPad) out.Append(" NO PAD");
    else if (mPad == kTavPadSpace) out.Append(" PAD SPACE");
  });
}

CTavNodeCreateTranslation::CTavNodeCreateTranslation(const CTavNodeCreateTranslation& other)
    : CTavNodeSchemaStmt(other) {
  std::unique_ptr<CTavNodeQualifiedName> name(TavCloneOrNull(other.mName));
  std::unique_ptr<CTavNodeQualifiedName> sourceSet(TavCloneOrNull(other.mSourceSet));
  std::unique_ptr<CTavNodeQualifiedName> targetSet(TavCloneOrNull(other.mTargetSet));
  std::unique_ptr<CTavNode> source(TavCloneOrNull(other.mSource));
  mName = name.release();
  mSourceSet = sourceSet.release();
  mTargetSet = targetSet.release();
  mSource = source.release();
}

CTavNodeCreateTranslation::~CTavNodeCreateTranslation() {
  delete mName;
  delete mSourceSet;
  delete mTargetSet;
  delete mSource;
}

// The two character sets have the same type, so the compiler will not notice if they are swapped:
// the first is printed after FOR, the second after TO. The last argument is the translation
// source, not a character set.
void CTavNodeCreateTranslation::Set(CTavNodeQualifiedName* name,
                                    CTavNodeQualifiedName* sourceCharacterSet,
                                    CTavNodeQualifiedName* targetCharacterSet, CTavNode* source) {
  TavAdopt(mName, name);
  TavAdopt(mSourceSet, sourceCharacterSet);
  TavAdopt(mTargetSet, targetCharacterSet);
  TavAdopt(mSource, source);
}

CTavNodeCreateTranslation* CTavNodeCreateTranslation::Clone() const {
  return new CTavNodeCreateTranslation(*this);
}

int CTavNodeCreateTranslation::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("CREATE TRANSLATION ");
    if (mName) mName->Print(out);
    out.Append(" FOR ");
    if (mSourceSet) mSourceSet->Print(out);
    out.Append(" TO ");
    if (mTargetSet) mTargetSet->Print(out);
    // For translation t from a to b with an identity source the whole text is "CREATE TRANSLATION
    // t FOR a TO b FROM  IDENTITY ", including the blanks the source brings along.
    out.Append(" FROM ");
    if (mSource) mSource->Print(out);
  });
}

CTavNodeCreateAssertion::CTavNodeCreateAssertion(const CTavNodeCreateAssertion& other)
    : CTavNodeSchemaStmt(other) {
  std::unique_ptr<CTavNodeQualifiedName> name(TavCloneOrNull(other.mName));
  std::unique_ptr<CTavNodeDomainConstraintDef> check(TavCloneOrNull(other.mCheck));
  mName = name.release();
  mCheck = check.release();
}

CTavNodeCreateAssertion::~CTavNodeCreateAssertion() {
  delete mName;
  delete mCheck;
}

// The check should carry no constraint name of its own, since the assertion's name is held here
// and printed in front of it.
void CTavNodeCreateAssertion::Set(CTavNodeQualifiedName* name, CTavNodeDomainConstraintDef* check) {
  TavAdopt(mName, name);
  TavAdopt(mCheck, check);
}

CTavNodeCreateAssertion* CTavNodeCreateAssertion::Clone() const {
  return new CTavNodeCreateAssertion(*this);
}

int CTavNodeCreateAssertion::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("CREATE ASSERTION ");
    if (mName) mName->Print(out);
    // No CHECK keyword is written here; it and the blank after the name must come from the
    // constraint definition's Print.
    if (mCheck) mCheck->Print(out);
  });
}
