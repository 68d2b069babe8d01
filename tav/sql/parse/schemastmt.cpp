// SQL statements and parser: CREATE TABLE, CREATE INDEX, CREATE CATALOG,
// CREATE SCHEMA and the DROP statements, with the column definition and the
// drop behaviour. The eight that run complete their names from the session
// and hand themselves to the session's operation of the same name.
#include "tav/sql/parse/schemastmt.h"

#include <memory>

#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/eval/concat.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/parse/constraint.h"


namespace {

// The identifier answered for a part of a name that is not there.
const CTavIdent& EmptyIdent() {
  // A function-local static is built on the first call and lives until program exit, so the name
  // accessors can return this reference safely from nodes that hold no name.
  static const CTavIdent empty;
  return empty;
}

// The session of `ec`; 0xA00B when there is none.
CTavSession* SessionOf(CTavExecContext* ec) {
  // The context is tested before its session is read, so a null context and a context without a
  // session end in the same error. Callers still test the result for null before using it.
  if (!ec || !ec->mSession) {
    TavThrow(kTavErrBadArguments, 0, nullptr);
    return nullptr;
  }
  return ec->mSession;
}

// 0xA00B for a statement that lacks the name it runs on: the driver reads
// the name without testing it.
bool RequireName(const CTavNodeQualifiedName* name) {
  // Meant to stand in a condition after the session test: the && or || chain there stops at the
  // first failure, so one failed Prepare raises one error rather than several.
  if (name) return true;
  TavThrow(kTavErrBadArguments, 0, nullptr);
  return false;
}

// Catalog and schema parts of a three-part object name, each taken from
// the session's current one when it is empty.
void CompleteObjectName(CTavNodeQualifiedName* name, CTavSession* session) {
  // Changes the node in place, and each part is judged alone. With current catalog c and schema s,
  // the name t becomes c.s.t, while x.t keeps its schema and becomes c.x.t. The session is
  // dereferenced untested, so callers must have checked it first.
  if (name->Catalog().Length() == 0) name->SetCatalog(session->Catalog());
  if (name->Schema().Length() == 0) name->SetSchema(session->Schema());
}

// A schema name holds the schema's catalog in its middle part.
void CompleteSchemaName(CTavNodeQualifiedName* name, CTavSession* session) {
  // The value comes from the session's catalog although it is stored in the schema slot, because a
  // schema name is shifted one place to the right. With current catalog c, the name s ends up with
  // middle part c and last part s. The first part is left as it is.
  if (name->Schema().Length() == 0) name->SetSchema(session->Catalog());
}

// Element n of `kind` among the element list's items, or null; with n = -1
// the count of such items goes into *count.
CTavNode* ElementOfKind(CTavNodeTableElementList* elements, int32_t kind, int32_t n,
                        int32_t* count) {
  // Counts the matches passed so far, which is also the index of the next match. It starts at 0
  // and grows, so n = -1 equals it at no point and the loop runs through the whole list.
  int32_t seen = 0;
  if (elements) {
    const int32_t total = elements->Count();
    for (int32_t i = 0; i < total; ++i) {
      // An item that is not a CTavNode casts to null and is skipped like one of another kind, so
      // it shifts no index.
      auto* item = dynamic_cast<CTavNode*>(elements->ItemAt(i));
      if (!item || item->Kind() != kind) continue;
      // For the elements column a, constraint k, column b and n = 1: a raises seen to 1, k is
      // skipped by its kind, and b is returned. This early return leaves *count unwritten, so a
      // caller wanting the count has to pass -1.
      if (seen == n) return item;
      ++seen;
    }
  }
  // Reached in counting mode, without a list, or when n lies past the last match. Lookups pass a
  // null count, hence the test.
  if (count) *count = seen;
  return nullptr;
}

}  // namespace

// --- CTavNodeColumnDef ------------------------------------------------------------

CTavNodeColumnDef::CTavNodeColumnDef(const CTavNodeColumnDef& other)
    : CTavNode(other), mName(other.mName) {
  // The clones stay in smart pointers until all four exist. If a later one throws, the destructor
  // of this half-built object does not run, so clones already stored in the raw members would
  // leak. The release calls below cannot throw.
  std::unique_ptr<CTavNode> type(TavCloneOrNull(other.mDataType));
  std::unique_ptr<CTavNode> value(TavCloneOrNull(other.mDefault));
  std::unique_ptr<CTavNodeColumnConstraintList> constraints(TavCloneOrNull(other.mConstraints));
  std::unique_ptr<CTavNodeCollate> collation(TavCloneOrNull(other.mCollation));
  mDataType = type.release();
  mDefault = value.release();
  mConstraints = constraints.release();
  mCollation = collation.release();
}

CTavNodeColumnDef::~CTavNodeColumnDef() {
  delete mDataType;
  delete mDefault;
  delete mConstraints;
  delete mCollation;
}

void CTavNodeColumnDef::Set(const CTavIdent& name, CTavNode* dataType, CTavNode* defaultValue,
                            CTavNodeColumnConstraintList* constraints,
                            CTavNodeCollate* collation) {
  // The nodes handed in belong to this object from here on, so the caller must not delete them or
  // give them to a second node.
  TavAdopt(mDataType, dataType);
  TavAdopt(mDefault, defaultValue);
  TavAdopt(mConstraints, constraints);
  TavAdopt(mCollation, collation);
  mName = name;
}

int32_t CTavNodeColumnDef::ConstraintCount() const {
  return mConstraints ? mConstraints->Count() : 0;
}

CTavNodeColumnConstraintDef* CTavNodeColumnDef::ConstraintAt(int32_t n) const {
  if (!mConstraints) return nullptr;
  // Gives null as well when the item is not a column constraint definition, so callers must test
  // the result even for an n below ConstraintCount().
  return dynamic_cast<CTavNodeColumnConstraintDef*>(mConstraints->ItemAt(n));
}

CTavNodeQualifiedName* CTavNodeColumnDef::Collation() const {
  return mCollation ? mCollation->Collation() : nullptr;
}

CTavNodeColumnDef* CTavNodeColumnDef::Clone() const { return new CTavNodeColumnDef(*this); }

int CTavNodeColumnDef::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    mName.Print(&out);
    // The blank is written even without a data type, so a bare column c prints as "c ".
    out.Append(" ");
    if (mDataType) mDataType->Print(out);
    if (mDefault) {
      out.Append(" DEFAULT ");
      mDefault->Print(out);
    }
    // No separator is written before the constraints or the COLLATE node; any blank in front of
    // them has to come from their own Print.
    if (mConstraints) mConstraints->Print(out);
    if (mCollation) mCollation->Print(out);
  });
}

// --- CTavNodeDropBehavior ---------------------------------------------------------

CTavNodeDropBehavior* CTavNodeDropBehavior::Clone() const { return new CTavNodeDropBehavior(*this); }

int CTavNodeDropBehavior::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    // The leading blank is part of the text because PrintDrop appends the behaviour directly after
    // the object name. Any other value prints nothing.
    if (mBehavior == kTavDropCascade) out.Append(" CASCADE");
    else if (mBehavior == kTavDropRestrict) out.Append(" RESTRICT");
  });
}

// --- CTavNodeCreateTable ----------------------------------------------------------

CTavNodeCreateTable::CTavNodeCreateTable(const CTavNodeCreateTable& other)
    : CTavNodeSchemaStmt(other), mTableKind(other.mTableKind), mOnCommit(other.mOnCommit) {
  // Both clones are held until the second has succeeded, for the same reason as in the column
  // definition's copy constructor.
  std::unique_ptr<CTavNodeQualifiedName> name(TavCloneOrNull(other.mName));
  std::unique_ptr<CTavNodeTableElementList> elements(TavCloneOrNull(other.mElements));
  mName = name.release();
  mElements = elements.release();
}

CTavNodeCreateTable::~CTavNodeCreateTable() {
  delete mName;
  delete mElements;
}

void CTavNodeCreateTable::Set(int32_t tableKind, CTavNodeQualifiedName* name,
                              CTavNodeTableElementList* elements, int32_t onCommit) {
  TavAdopt(mName, name);
  TavAdopt(mElements, elements);
  mTableKind = tableKind;
  mOnCommit = onCommit;
}

int32_t CTavNodeCreateTable::ColumnCount() const {
  int32_t count = 0;
  // -1 selects the counting mode of ElementOfKind. Without an element list the count is set to 0.
  ElementOfKind(mElements, kTavKindColumnDef, -1, &count);
  return count;
}

CTavNodeColumnDef* CTavNodeCreateTable::ColumnDef(int32_t n) const {
  // Negative values belong to the counting mode of ElementOfKind, so they are answered here
  // without walking the list.
  if (n < 0) return nullptr;
  // n counts column definitions, not list positions: with a table constraint written between two
  // columns, ColumnDef(1) is the third item of Elements(). Each call walks the list from its
  // start.
  return dynamic_cast<CTavNodeColumnDef*>(ElementOfKind(mElements, kTavKindColumnDef, n, nullptr));
}

int32_t CTavNodeCreateTable::TableConstraintCount() const {
  int32_t count = 0;
  ElementOfKind(mElements, kTavKindTableConstraintDef, -1, &count);
  return count;
}

CTavNodeTableConstraintDef* CTavNodeCreateTable::TableConstraintDef(int32_t n) const {
  // Same numbering as ColumnDef, but over the table constraints alone.
  if (n < 0) return nullptr;
  return dynamic_cast<CTavNodeTableConstraintDef*>(
      ElementOfKind(mElements, kTavKindTableConstraintDef, n, nullptr));
}

CTavNodeCreateTable* CTavNodeCreateTable::Clone() const { return new CTavNodeCreateTable(*this); }

int CTavNodeCreateTable::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    // Any kind other than the two temporary ones prints as a plain CREATE TABLE.
    if (mTableKind == kTavTableLocalTemporary) out.Append("CREATE LOCAL TEMPORARY TABLE ");
    else if (mTableKind == kTavTableGlobalTemporary) out.Append("CREATE GLOBAL TEMPORARY TABLE ");
    else out.Append("CREATE TABLE ");
    if (mName) mName->Print(out);
    // Nothing is written between the name and the elements, so blanks and parentheses around the
    // list are up to the list's own Print.
    if (mElements) mElements->Print(out);
    // Depends on the stored action alone; the table kind is not consulted, so the clause is
    // printed for a persistent table too if one was set.
    if (mOnCommit == kTavOnCommitDeleteRows) out.Append(" ON COMMIT DELETE ROWS");
    else if (mOnCommit == kTavOnCommitPreserveRows) out.Append(" ON COMMIT PRESERVE ROWS");
  });
}

CTavNode* CTavNodeCreateTable::Prepare(CTavExecContext* ec) {
  CTavSession* session = SessionOf(ec);
  // Both tests come before any change, so a failed Prepare leaves the name as it was written.
  if (!session || !RequireName(mName)) return nullptr;
  // Completion happens before the copy, so this node and the copy both carry the full name. A part
  // filled here is no longer empty, and a later Prepare of the same node keeps it even if the
  // session has since moved to another catalog or schema.
  CompleteObjectName(mName, session);
  return Clone();
}

int CTavNodeCreateTable::Execute(CTavExecContext* ec) {
  CTavSession* session = SessionOf(ec);
  // Hands over the node as it stands: names are neither completed nor checked here, so Execute
  // belongs on the node that Prepare returned. Without a session the result is 0, after SessionOf
  // has raised its error.
  return session ? session->CreateTable(this) : 0;
}

// --- CTavNodeCreateIndex ----------------------------------------------------------

CTavNodeCreateIndex::CTavNodeCreateIndex(const CTavNodeCreateIndex& other)
    : CTavNodeSchemaStmt(other), mUnique(other.mUnique) {
  // All three clones must succeed before the raw members take them over, so that a throw halfway
  // leaks nothing.
  std::unique_ptr<CTavNodeQualifiedName> index(TavCloneOrNull(other.mIndexName));
  std::unique_ptr<CTavNodeQualifiedName> table(TavCloneOrNull(other.mTableName));
  std::unique_ptr<CTavNodeIdentList> columns(TavCloneOrNull(other.mColumns));
  mIndexName = index.release();
  mTableName = table.release();
  mColumns = columns.release();
}

CTavNodeCreateIndex::~CTavNodeCreateIndex() {
  delete mIndexName;
  delete mTableName;
  delete mColumns;
}

void CTavNodeCreateIndex::Set(CTavNodeQualifiedName* indexName, CTavNodeQualifiedName* tableName,
                              CTavNodeIdentList* columns, int32_t unique) {
  TavAdopt(mIndexName, indexName);
  TavAdopt(mTableName, tableName);
  TavAdopt(mColumns, columns);
  mUnique = unique;
}

CTavNodeCreateIndex* CTavNodeCreateIndex::Clone() const { return new CTavNodeCreateIndex(*this); }

int CTavNodeCreateIndex::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("CREATE ");
    // Compares with exactly 1; another nonzero value is kept and returned by IsUnique() but prints
    // no UNIQUE.
    if (mUnique == 1) out.Append("UNIQUE ");
    out.Append("INDEX ");
    if (mIndexName) mIndexName->Print(out);
    out.Append(" ON ");
    if (mTableName) mTableName->Print(out);
    // The parentheses are written here, so they appear even without a column list. The closing one
    // is followed by a blank that is part of the printed form.
    out.Append(" (");
    if (mColumns) mColumns->Print(out);
    out.Append(") ");
  });
}

CTavNode* CTavNodeCreateIndex::Prepare(CTavExecContext* ec) {
  CTavSession* session = SessionOf(ec);
  // Both names are required before either is completed, so a missing index name does not leave the
  // table name half prepared.
  if (!session || !RequireName(mTableName) || !RequireName(mIndexName)) return nullptr;
  CompleteObjectName(mTableName, session);
  // The index name is completed from the session, not from the table. With current schema s, an
  // index i on x.t gets schema s, not x.
  CompleteObjectName(mIndexName, session);
  return Clone();
}

int CTavNodeCreateIndex::Execute(CTavExecContext* ec) {
  CTavSession* session = SessionOf(ec);
  return session ? session->CreateIndex(this) : 0;
}

// --- CTavNodeCreateCatalog --------------------------------------------------------

CTavNodeCreateCatalog::CTavNodeCreateCatalog(const CTavNodeCreateCatalog& other)
    : CTavNodeSchemaStmt(other), mName(TavCloneOrNull(other.mName)) {}

CTavNodeCreateCatalog::~CTavNodeCreateCatalog() { delete mName; }

void CTavNodeCreateCatalog::Set(CTavNodeQualifiedName* name) { TavAdopt(mName, name); }

const CTavIdent& CTavNodeCreateCatalog::CatalogName() const {
  // The reference points into the owned name node, so it must not be kept beyond the next Set or
  // the life of this statement.
  return mName ? mName->Name() : EmptyIdent();
}

CTavNodeCreateCatalog* CTavNodeCreateCatalog::Clone() const {
  return new CTavNodeCreateCatalog(*this);
}

int CTavNodeCreateCatalog::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("CREATE CATALOG ");
    if (mName) mName->Print(out);
  });
}

CTavNode* CTavNodeCreateCatalog::Prepare(CTavExecContext*) {
  // The context is not used, so preparing works without a session; a missing one shows up in
  // Execute.
  if (!RequireName(mName)) return nullptr;
  return Clone();
}

int CTavNodeCreateCatalog::Execute(CTavExecContext* ec) {
  CTavSession* session = SessionOf(ec);
  return session ? session->CreateCatalog(this) : 0;
}

// --- CTavNodeCreateSchema ---------------------------------------------------------

CTavNodeCreateSchema::CTavNodeCreateSchema(const CTavNodeCreateSchema& other)
    : CTavNodeSchemaStmt(other), mAuthorization(other.mAuthorization) {
  std::unique_ptr<CTavNodeQualifiedName> name(TavCloneOrNull(other.mName));
  std::unique_ptr<CTavNodeQualifiedName> characterSet(TavCloneOrNull(other.mCharacterSet));
  mName = name.release();
  mCharacterSet = characterSet.release();
}

CTavNodeCreateSchema::~CTavNodeCreateSchema() {
  delete mName;
  delete mCharacterSet;
}

void CTavNodeCreateSchema::Set(CTavNodeQualifiedName* name, const CTavIdent& authorization,
                               CTavNodeQualifiedName* characterSet) {
  TavAdopt(mName, name);
  TavAdopt(mCharacterSet, characterSet);
  mAuthorization = authorization;
}

const CTavIdent& CTavNodeCreateSchema::SchemaName() const {
  return mName ? mName->Name() : EmptyIdent();
}

const CTavIdent& CTavNodeCreateSchema::CatalogName() const {
  // The catalog sits in the middle part of the name. It stays empty for a one-part name until
  // Prepare has filled it in.
  return mName ? mName->Schema() : EmptyIdent();
}

CTavNodeCreateSchema* CTavNodeCreateSchema::Clone() const { return new CTavNodeCreateSchema(*this); }

int CTavNodeCreateSchema::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("CREATE SCHEMA ");
    // Without a name the blank after SCHEMA meets the one before AUTHORIZATION, so the two words
    // end up two blanks apart.
    if (mName) mName->Print(out);
    // An empty identifier stands for a clause that was not given; there is no separate flag.
    if (mAuthorization.Length() > 0) {
      // Two blanks after the keyword, as the system has always printed it.
      out.Append(" AUTHORIZATION  ");
      mAuthorization.Print(&out);
    }
    if (mCharacterSet) {
      out.Append(" DEFAULT CHARACTER SET ");
      mCharacterSet->Print(out);
    }
  });
}

CTavNode* CTavNodeCreateSchema::Prepare(CTavExecContext* ec) {
  CTavSession* session = SessionOf(ec);
  if (!session) return nullptr;
  // Unlike the other statements that run, a missing name is accepted, since the statement may give
  // an authorization alone. The copy then has a null Name(), and the session's CreateSchema
  // receives it that way.
  if (mName) CompleteSchemaName(mName, session);
  return Clone();
}

int CTavNodeCreateSchema::Execute(CTavExecContext* ec) {
  CTavSession* session = SessionOf(ec);
  return session ? session->CreateSchema(this) : 0;
}

// --- CTavNodeDrop and the DROP statements -----------------------------------------

CTavNodeDrop::CTavNodeDrop(const CTavNodeDrop& other) : CTavNodeSchemaStmt(other) {
  // Shared by all DROP statements: their defaulted copy constructors come here, so Clone in each
  // of them copies the name and behaviour deeply.
  std::unique_ptr<CTavNodeQualifiedName> name(TavCloneOrNull(other.mName));
  std::unique_ptr<CTavNodeDropBehavior> behavior(TavCloneOrNull(other.mBehavior));
  mName = name.release();
  mBehavior = behavior.release();
}

CTavNodeDrop::~CTavNodeDrop() {
  delete mName;
  delete mBehavior;
}

void CTavNodeDrop::Set(CTavNodeQualifiedName* name, CTavNodeDropBehavior* behavior) {
  TavAdopt(mName, name);
  TavAdopt(mBehavior, behavior);
}

int CTavNodeDrop::PrintDrop(CTavUcStr& out, const char* keyword, bool withBehavior) {
  return TavGuardedPrint(out, [&] {
    // The keyword is appended as given, so callers include its trailing blank.
    out.Append(keyword);
    if (mName) mName->Print(out);
    // With withBehavior false a behaviour is still owned and cloned, just left out of the text.
    if (withBehavior && mBehavior) mBehavior->Print(out);
  });
}

CTavNode* CTavNodeDrop::PrepareObject(CTavExecContext* ec) {
  CTavSession* session = SessionOf(ec);
  if (!session || !RequireName(mName)) return nullptr;
  CompleteObjectName(mName, session);
  // Clone is virtual, so the copy has the class of the actual statement, DROP TABLE or DROP INDEX,
  // although this code sits in the base. The cast brings the declared return type to CTavNode.
  return static_cast<CTavNode*>(Clone());
}

// DROP CATALOG
const CTavIdent& CTavNodeDropCatalog::CatalogName() const {
  return Name() ? Name()->Name() : EmptyIdent();
}
CTavNodeDropCatalog* CTavNodeDropCatalog::Clone() const { return new CTavNodeDropCatalog(*this); }
// Passing false drops any CASCADE or RESTRICT from the text; the other DROP statements pass true.
int CTavNodeDropCatalog::Print(CTavUcStr& out) { return PrintDrop(out, "DROP CATALOG ", false); }
CTavNode* CTavNodeDropCatalog::Prepare(CTavExecContext*) {
  // No part is completed, because a catalog is named by its last part alone; the session is first
  // needed in Execute.
  if (!RequireName(Name())) return nullptr;
  return Clone();
}
int CTavNodeDropCatalog::Execute(CTavExecContext* ec) {
  CTavSession* session = SessionOf(ec);
  return session ? session->DropCatalog(this) : 0;
}

// DROP SCHEMA
const CTavIdent& CTavNodeDropSchema::SchemaName() const {
  return Name() ? Name()->Name() : EmptyIdent();
}
const CTavIdent& CTavNodeDropSchema::CatalogName() const {
  // Same shifted layout as in CREATE SCHEMA: the name's schema slot holds the catalog.
  return Name() ? Name()->Schema() : EmptyIdent();
}
CTavNodeDropSchema* CTavNodeDropSchema::Clone() const { return new CTavNodeDropSchema(*this); }
int CTavNodeDropSchema::Print(CTavUcStr& out) { return PrintDrop(out, "DROP SCHEMA ", true); }
CTavNode* CTavNodeDropSchema::Prepare(CTavExecContext* ec) {
  CTavSession* session = SessionOf(ec);
  if (!session || !RequireName(Name())) return nullptr;
  // Uses the schema form of completion. CompleteObjectName would put the current schema into the
  // slot where the catalog belongs.
  CompleteSchemaName(Name(), session);
  return Clone();
}
int CTavNodeDropSchema::Execute(CTavExecContext* ec) {
  CTavSession* session = SessionOf(ec);
  return session ? session->DropSchema(this) : 0;
}

// DROP TABLE
CTavNodeDropTable* CTavNodeDropTable::Clone() const { return new CTavNodeDropTable(*this); }
int CTavNodeDropTable::Print(CTavUcStr& out) { return PrintDrop(out, "DROP TABLE ", true); }
CTavNode* CTavNodeDropTable::Prepare(CTavExecContext* ec) { return PrepareObject(ec); }
int CTavNodeDropTable::Execute(CTavExecContext* ec) {
  CTavSession* session = SessionOf(ec);
  return session ? session->DropTable(this) : 0;
}

// DROP INDEX
CTavNodeDropIndex* CTavNodeDropIndex::Clone() const { return new CTavNodeDropIndex(*this); }
int CTavNodeDropIndex::Print(CTavUcStr& out) { return PrintDrop(out, "DROP INDEX ", true); }
// The index name is completed on its own from the session; no table is involved in this statement.
CTavNode* CTavNodeDropIndex::Prepare(CTavExecContext* ec) { return PrepareObject(ec); }
int CTavNodeDropIndex::Execute(CTavExecContext* ec) {
  CTavSession* session = SessionOf(ec);
  return session ? session->DropIndex(this) : 0;
}

// The DROP statements that only print.
#define TAV_PRINT_ONLY_DROP(Class, Keyword)                                  \
  Class* Class::Clone() const { return new Class(*this); }                 \
  int Class::Print(CTavUcStr& out) { return PrintDrop(out, Keyword, true); }

// Each line defines Clone and Print for one class; Prepare and Execute are not overridden and come
// from the base classes. A statement added here needs its matching declaration line in the header,
// and one that is to run needs a written-out class instead. The keyword must end in a blank, as
// PrintDrop adds none.
TAV_PRINT_ONLY_DROP(CTavNodeDropView, "DROP VIEW ")
TAV_PRINT_ONLY_DROP(CTavNodeDropDomain, "DROP DOMAIN ")
TAV_PRINT_ONLY_DROP(CTavNodeDropCharacterSet, "DROP CHARACTER SET ")
TAV_PRINT_ONLY_DROP(CTavNodeDropCollation, "DROP COLLATION ")
TAV_PRINT_ONLY_DROP(CTavNodeDropTranslation, "DROP TRANSLATION ")
TAV_PRINT_ONLY_DROP(CTavNodeDropAssertion, "DROP ASSERTION ")

#undef TAV_PRINT_ONLY_DROP
