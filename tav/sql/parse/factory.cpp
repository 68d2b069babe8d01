// SQL statements and parser: the node factory's create operations. Each
// allocates one empty node through the library allocator and hands it over.
#include "tav/sql/parse/factory.h"

#include <new>

#include "tav/sql/eval/arith.h"
#include "tav/sql/eval/boolean.h"
#include "tav/sql/eval/case.h"
#include "tav/sql/eval/cast.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/compare.h"
#include "tav/sql/eval/concat.h"
#include "tav/sql/eval/curdt.h"
#include "tav/sql/eval/dtdiff.h"
#include "tav/sql/eval/fromlist.h"
#include "tav/sql/eval/in.h"
#include "tav/sql/eval/isnull.h"
#include "tav/sql/eval/joined.h"
#include "tav/sql/eval/lenpos.h"
#include "tav/sql/eval/literal.h"
#include "tav/sql/eval/outerjoin.h"
#include "tav/sql/eval/predicates.h"
#include "tav/sql/eval/quantified.h"
#include "tav/sql/eval/query.h"
#include "tav/sql/eval/rowctor.h"
#include "tav/sql/eval/selitem.h"
#include "tav/sql/eval/setfn.h"
#include "tav/sql/eval/setop.h"
#include "tav/sql/eval/strfn.h"
#include "tav/sql/eval/subquery.h"
#include "tav/sql/parse/constraint.h"
#include "tav/sql/parse/cursorspec.h"
#include "tav/sql/parse/dmlstmt.h"
#include "tav/sql/parse/names.h"
#include "tav/sql/parse/privilege.h"
#include "tav/sql/parse/schemaobj.h"
#include "tav/sql/parse/schemastmt.h"
#include "tav/sql/parse/txnstmt.h"

namespace {

// CTavObject's operator new raises 0xA008 on exhaustion and throws
// std::bad_alloc only when that raise returned (no TRY level, no frame):
// that case is the factory's null answer.
template <class Node>
Node* NewEmpty() {
  // The try block covers the constructor as well as the allocation. If a node's constructor throws
  // std::bad_alloc after its storage was obtained, the new expression first gives the storage back
  // through the matching operator delete, and only then does the handler run, so a half-built node
  // doesn't leak. An exception of another type isn't caught here and passes on to the caller of
  // the create operation.
  try {
    // Node must be a complete, non-abstract class with an accessible default constructor.
    // factory.h only forward-declares the node classes, so the eval and parse headers included
    // above are what make this line compile. The new node starts from its in-class member
    // initializers: a CTavNodeInsert begins with null table, columns and query, and stays that way
    // until the caller hands it its parts through Set.
    return new Node();
  } catch (const std::bad_alloc&) {
    // The null goes unchanged through the create operation or Clone to whoever asked for the node,
    // so that caller has to test the pointer before it calls Set or any other member on it.
    // Turning the exception into null here keeps std::bad_alloc from running through the parser's
    // own frames.
    return nullptr;
  }
}

}  // namespace

// The type argument is fixed and nothing is read from this object, which has no data to copy. A
// derived factory that doesn't override Clone therefore loses its own nodes in the copy: if it
// overrides NewLiteral alone, NewLiteral on the clone answers a plain CTavNodeLiteral again. A
// factory whose clone must keep its overrides has to override Clone too; the return type may then
// be the derived class.
CTavNodeFactory* CTavNodeFactory::Clone() const { return NewEmpty<CTavNodeFactory>(); }

// Pastes the name into the class, the method and the template argument: Literal becomes
// CTavNodeFactory::NewLiteral, which returns NewEmpty<CTavNodeLiteral>(). The expansion is a whole
// function definition, so the uses below take no semicolon. A new operation needs its forward
// declaration and virtual declaration in factory.h, the header that defines the node class, and
// one line here. The order of the virtual functions comes from the class declaration, not from
// these lines. Executable forms such as CTavNodeInsertExec have no line, because they belong to
// the Prepare step and not to parsing.
#define TAV_FACTORY_NEW(Name) \
  CTavNode##Name* CTavNodeFactory::New##Name() { return NewEmpty<CTavNode##Name>(); }

// 1. Values, names and lists
TAV_FACTORY_NEW(Literal)
TAV_FACTORY_NEW(ColumnRef)
TAV_FACTORY_NEW(Param)
TAV_FACTORY_NEW(User)
TAV_FACTORY_NEW(DomainValue)
TAV_FACTORY_NEW(Null)
TAV_FACTORY_NEW(Default)
TAV_FACTORY_NEW(CastType)
TAV_FACTORY_NEW(CastDomain)
TAV_FACTORY_NEW(SortSpec)
TAV_FACTORY_NEW(TableName)
TAV_FACTORY_NEW(QualifiedName)
TAV_FACTORY_NEW(Collate)
TAV_FACTORY_NEW(ColumnDef)
TAV_FACTORY_NEW(RowCtor)
TAV_FACTORY_NEW(Values)
TAV_FACTORY_NEW(IdentList)
TAV_FACTORY_NEW(GroupBy)
TAV_FACTORY_NEW(SelectList)
TAV_FACTORY_NEW(FromList)
TAV_FACTORY_NEW(InList)
TAV_FACTORY_NEW(OrderBy)

// 2. Arithmetic, CAST and CASE
TAV_FACTORY_NEW(Neg)
TAV_FACTORY_NEW(DatetimeDiff)
TAV_FACTORY_NEW(Add)
TAV_FACTORY_NEW(Sub)
TAV_FACTORY_NEW(Mul)
TAV_FACTORY_NEW(Div)
TAV_FACTORY_NEW(Concat)
TAV_FACTORY_NEW(Cast)
TAV_FACTORY_NEW(AtTimeZone)
TAV_FACTORY_NEW(NullIf)
TAV_FACTORY_NEW(Coalesce)
TAV_FACTORY_NEW(SimpleCase)
TAV_FACTORY_NEW(SearchedCase)
TAV_FACTORY_NEW(CharFactor)

// 3. Set functions and scalar functions
TAV_FACTORY_NEW(CountStar)
TAV_FACTORY_NEW(Count)
TAV_FACTORY_NEW(Max)
TAV_FACTORY_NEW(Min)
TAV_FACTORY_NEW(Avg)
TAV_FACTORY_NEW(Sum)
TAV_FACTORY_NEW(Position)
TAV_FACTORY_NEW(CharLength)
TAV_FACTORY_NEW(OctetLength)
TAV_FACTORY_NEW(BitLength)
TAV_FACTORY_NEW(Extract)
TAV_FACTORY_NEW(Substring)
TAV_FACTORY_NEW(Upper)
TAV_FACTORY_NEW(Lower)
TAV_FACTORY_NEW(Convert)
TAV_FACTORY_NEW(Translate)
TAV_FACTORY_NEW(Trim)
TAV_FACTORY_NEW(CurrentDate)
TAV_FACTORY_NEW(CurrentTime)
TAV_FACTORY_NEW(CurrentTimestamp)

// 4. Predicates
TAV_FACTORY_NEW(Not)
TAV_FACTORY_NEW(Or)
TAV_FACTORY_NEW(And)
TAV_FACTORY_NEW(IsTruth)
TAV_FACTORY_NEW(Exists)
TAV_FACTORY_NEW(Unique)
TAV_FACTORY_NEW(IsNull)
TAV_FACTORY_NEW(Like)
TAV_FACTORY_NEW(Match)
TAV_FACTORY_NEW(Overlaps)
TAV_FACTORY_NEW(In)
TAV_FACTORY_NEW(Gt)
TAV_FACTORY_NEW(Ge)
TAV_FACTORY_NEW(Eq)
TAV_FACTORY_NEW(Le)
TAV_FACTORY_NEW(Lt)
TAV_FACTORY_NEW(Ne)
TAV_FACTORY_NEW(EqAll)
TAV_FACTORY_NEW(NeAll)
TAV_FACTORY_NEW(GtAll)
TAV_FACTORY_NEW(GeAll)
TAV_FACTORY_NEW(LtAll)
TAV_FACTORY_NEW(LeAll)
TAV_FACTORY_NEW(EqAny)
TAV_FACTORY_NEW(NeAny)
TAV_FACTORY_NEW(GtAny)
TAV_FACTORY_NEW(GeAny)
TAV_FACTORY_NEW(LtAny)
TAV_FACTORY_NEW(LeAny)

// 5. Joins, table references and queries
TAV_FACTORY_NEW(CrossJoin)
TAV_FACTORY_NEW(UnionJoin)
TAV_FACTORY_NEW(InnerJoin)
TAV_FACTORY_NEW(LeftJoin)
TAV_FACTORY_NEW(RightJoin)
TAV_FACTORY_NEW(FullJoin)
TAV_FACTORY_NEW(NamedTable)
TAV_FACTORY_NEW(DerivedTable)
TAV_FACTORY_NEW(JoinedTable)
TAV_FACTORY_NEW(Union)
TAV_FACTORY_NEW(Except)
TAV_FACTORY_NEW(Intersect)
TAV_FACTORY_NEW(ExplicitTable)
TAV_FACTORY_NEW(QuerySpec)
TAV_FACTORY_NEW(TableExpr)
TAV_FACTORY_NEW(Subquery)
TAV_FACTORY_NEW(DerivedColumn)
TAV_FACTORY_NEW(QualifiedStar)

// 6. Parts of statements
TAV_FACTORY_NEW(Updatability)
TAV_FACTORY_NEW(SetClause)
TAV_FACTORY_NEW(SetClauseList)
TAV_FACTORY_NEW(IntoList)
TAV_FACTORY_NEW(ConstraintNameList)
TAV_FACTORY_NEW(TableElementList)
TAV_FACTORY_NEW(Deferrability)
TAV_FACTORY_NEW(References)
TAV_FACTORY_NEW(NotNull)
TAV_FACTORY_NEW(UniqueSpec)
TAV_FACTORY_NEW(TableConstraintDef)
TAV_FACTORY_NEW(ColumnConstraintDef)
TAV_FACTORY_NEW(ColumnConstraintList)
TAV_FACTORY_NEW(Check)
TAV_FACTORY_NEW(UniqueConstraint)
TAV_FACTORY_NEW(ForeignKey)
TAV_FACTORY_NEW(AlterColumn)
TAV_FACTORY_NEW(DropColumn)
TAV_FACTORY_NEW(DropConstraint)
TAV_FACTORY_NEW(AlterTable)
TAV_FACTORY_NEW(CreateDomain)
TAV_FACTORY_NEW(DomainConstraintDef)
TAV_FACTORY_NEW(DomainConstraintList)
TAV_FACTORY_NEW(AlterDomain)
TAV_FACTORY_NEW(CreateView)
TAV_FACTORY_NEW(TranslationCollation)
TAV_FACTORY_NEW(ExternalCollation)
TAV_FACTORY_NEW(DescCollation)
TAV_FACTORY_NEW(DefaultCollation)
TAV_FACTORY_NEW(CollationName)
TAV_FACTORY_NEW(ExternalTranslation)
TAV_FACTORY_NEW(IdentityTranslation)
TAV_FACTORY_NEW(TranslationName)
TAV_FACTORY_NEW(PrivilegeObject)
TAV_FACTORY_NEW(GranteeList)
TAV_FACTORY_NEW(PrivilegeList)
TAV_FACTORY_NEW(Action)
TAV_FACTORY_NEW(DropBehavior)

// 7. Statements
TAV_FACTORY_NEW(CursorSpec)
TAV_FACTORY_NEW(UpdatePositioned)
TAV_FACTORY_NEW(UpdateSearched)
TAV_FACTORY_NEW(DeletePositioned)
TAV_FACTORY_NEW(DeleteSearched)
TAV_FACTORY_NEW(Insert)
TAV_FACTORY_NEW(SelectInto)
TAV_FACTORY_NEW(SetCatalog)
TAV_FACTORY_NEW(SetSchema)
TAV_FACTORY_NEW(SetNames)
TAV_FACTORY_NEW(SetSessionAuthorization)
TAV_FACTORY_NEW(SetTimeZone)
TAV_FACTORY_NEW(Commit)
TAV_FACTORY_NEW(Rollback)
TAV_FACTORY_NEW(SetTransaction)
TAV_FACTORY_NEW(SetConstraints)
TAV_FACTORY_NEW(CreateCatalog)
TAV_FACTORY_NEW(CreateSchema)
TAV_FACTORY_NEW(CreateTable)
TAV_FACTORY_NEW(CreateIndex)
TAV_FACTORY_NEW(CreateCollation)
TAV_FACTORY_NEW(CreateCharacterSet)
TAV_FACTORY_NEW(CreateTranslation)
TAV_FACTORY_NEW(CreateAssertion)
TAV_FACTORY_NEW(DropCatalog)
TAV_FACTORY_NEW(DropSchema)
TAV_FACTORY_NEW(DropTable)
TAV_FACTORY_NEW(DropView)
TAV_FACTORY_NEW(DropDomain)
TAV_FACTORY_NEW(DropCharacterSet)
TAV_FACTORY_NEW(DropCollation)
TAV_FACTORY_NEW(DropTranslation)
TAV_FACTORY_NEW(DropAssertion)
TAV_FACTORY_NEW(DropIndex)
TAV_FACTORY_NEW(Grant)
TAV_FACTORY_NEW(Revoke)

#undef TAV_FACTORY_NEW
