// SQL statements and parser: the query-level productions of CTavParser —
// names, lists, row and table value constructors, data types, subqueries,
// query specifications and expressions, and table references with joins.
#include <cstdint>
#include <memory>

#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/sql/eval/cast.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/concat.h"
#include "tav/sql/eval/in.h"
#include "tav/sql/eval/fromlist.h"
#include "tav/sql/eval/joined.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/eval/outerjoin.h"
#include "tav/sql/eval/query.h"
#include "tav/sql/eval/rowctor.h"
#include "tav/sql/eval/selitem.h"
#include "tav/sql/eval/setop.h"
#include "tav/sql/eval/subquery.h"
#include "tav/sql/parse/factory.h"
#include "tav/sql/parse/grammar.h"
#include "tav/sql/parse/names.h"
#include "tav/sql/parse/parser.h"
#include "tav/sql/parse/typeclass.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/float.h"
#include "tav/values/integer.h"
#include "tav/values/interval.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/opaque.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"

using tavgrammar::kDegreeViolation;
using tavgrammar::kFromExpected;
using tavgrammar::kLeftParenExpected;
using tavgrammar::kScalarExpected;
using tavgrammar::kUnbalancedParen;

namespace {

using tavgrammar::AppendOwned;
using tavgrammar::Own;

// The shared raise, answering nothing, so that the productions of this file
// that answer nothing can raise in a return statement too.
void Fail(TavConditionCode code) { tavgrammar::Fail(code); }

// Alternatives tried by stepping back (ids 1000-1999 belong to this file).
constexpr int32_t kAltQualifiedStar = 1000;  // select item as t.*
constexpr int32_t kAltRowElement = 1010;     // row as one element
constexpr int32_t kAltRowSubquery = 1011;    // row as a row subquery
constexpr int32_t kAltQueryParen = 1020;     // query primary "(" query ")"
constexpr int32_t kAltTableRefJoin = 1030;   // table reference "(" joined table ")"

constexpr TavConditionCode kCardinality = 0x2100;
constexpr TavConditionCode kIntervalFormat = 0x220E;
constexpr TavConditionCode kIntervalString = 0x3706;
constexpr TavConditionCode kCollateClause = 0x3708;
constexpr TavConditionCode kColumnMissing = 0x370e;
constexpr TavConditionCode kWrongColumnSpec = 0x370f;
constexpr TavConditionCode kCollationName = 0x3718;
constexpr TavConditionCode kNotJoined = 0x3726;
constexpr TavConditionCode kJoinMissing = 0x3727;
constexpr TavConditionCode kNaturalUnion = 0x3728;
constexpr TavConditionCode kMisleadingJoinSpec = 0x3729;
constexpr TavConditionCode kCorrelationMissing = 0x372a;
constexpr TavConditionCode kWrongTableSpec = 0x372b;
constexpr TavConditionCode kEmptyList = 0x372c;
constexpr TavConditionCode kJoinSpecMissing = 0x372d;
constexpr TavConditionCode kObjectNameMissing = 0x372e;
constexpr TavConditionCode kQueryPrimaryMissing = 0x372f;
constexpr TavConditionCode kJoinedTableOnly = 0x3731;
constexpr TavConditionCode kValuesMissing = 0x3732;
constexpr TavConditionCode kSelectMissing = 0x3733;
constexpr TavConditionCode kColumnNameMissing = 0x3734;
constexpr TavConditionCode kGroupByMissing = 0x3735;
constexpr TavConditionCode kDomainName = 0x373c;
constexpr TavConditionCode kCharExpected = 0x373d;
constexpr TavConditionCode kDataTypeExpected = 0x373e;
constexpr TavConditionCode kPrecision = 0x373f;
constexpr TavConditionCode kScaleExpected = 0x3740;
constexpr TavConditionCode kScale = 0x3741;
constexpr TavConditionCode kWithTimeZone = 0x3742;
constexpr TavConditionCode kVaryingLength = 0x3743;
constexpr TavConditionCode kTargetMissing = 0x3750;
constexpr TavConditionCode kConstraintName = 0x3757;
constexpr TavConditionCode kTableNameMissing = 0x3760;
constexpr TavConditionCode kCharacterSetExpected = 0x3775;
constexpr TavConditionCode kGranteeMissing = 0x3781;
constexpr TavConditionCode kDuplicateColumn = 0x3785;
constexpr TavConditionCode kServerMissing = 0x379d;

bool IsJoinKind(CTavNode* node) {
  // The test relies on the join kinds being numbered without a gap from kTavKindCrossJoin to
  // kTavKindFullJoin. A wrapper of kind kTavKindJoinedTable is tested apart from them in
  // UnwrapJoinedTable, so a join already wrapped is not wrapped again by the callers.
  const int32_t kind = node ? node->Kind() : 0;
  return kind >= kTavKindCrossJoin && kind <= kTavKindFullJoin;
}

// Builds a qualified name from `count` parts: name; schema and name; or
// catalog, schema and name.
CTavNodeQualifiedName* NameFromParts(CTavNodeFactory* factory, const CTavIdent* parts,
                                     int32_t count) {
  // The indexes count back from the end, so the last part is the name itself whatever the count.
  // With count 2, parts[0] becomes the schema and parts[1] the name; the catalog stays unset.
  auto name = Own(factory->NewQualifiedName());
  if (!name) return nullptr;
  if (count >= 3) name->SetCatalog(parts[count - 3]);
  if (count >= 2) name->SetSchema(parts[count - 2]);
  if (count >= 1) name->SetName(parts[count - 1]);
  return name.release();
}

// A joined table that stands where a join is meant gives way to its join,
// so redundant parentheses leave the tree as without them.
void UnwrapJoinedTable(std::unique_ptr<CTavNode>& node) {
  // A null node and a node of another kind pass through unchanged, so callers can hand in whatever
  // an attempt left behind.
  if (!node || node->Kind() != kTavKindJoinedTable) return;
  // The join is read through the wrapper and cloned before reset destroys that wrapper, so the
  // clone has to be complete when the old tree goes. A wrapper without a join is kept as it is.
  CTavNode* join = static_cast<CTavNodeJoinedTable*>(node.get())->Join();
  if (join) node.reset(static_cast<CTavNode*>(join->Clone()));
}

// The number of the current INTEGER literal. REQUIRES: IsIntegerLiteral.
int32_t LiteralNumber(const CTavLexer& lexer) {
  // The start value of -1 makes a literal that GetLong leaves unread fail the lower bound in
  // ParseLength and ParsePrecisionScale.
  int32_t n = -1;
  lexer.CurrentLiteral()->GetLong(&n);
  return n;
}

// Empties a type list when the production that fills it fails.
class ClearOnFailure {
 public:
  // The list is borrowed, not owned, and must outlive the guard. A null list is accepted and makes
  // the guard do nothing.
  explicit ClearOnFailure(CTavList* types) : mTypes(types) {}
  // Clearing is the default, so each early return of the production is covered. A new success path
  // has to call Done, or the caller gets an empty list, which reads as an open degree.
  ~ClearOnFailure() {
    if (!mDone && mTypes) mTypes->Clear();
  }
  ClearOnFailure(const ClearOnFailure&) = delete;
  ClearOnFailure& operator=(const ClearOnFailure&) = delete;
  void Done() { mDone = true; }

 private:
  CTavList* mTypes;
  bool mDone = false;
};

}  // namespace

// --- Names ------------------------------------------------------------------------------

int CTavParser::ReadNamePart(CTavIdent& part) {
  // Answers 1 when a period followed the part and was consumed, so another part is due, and 0 when
  // the name ends here. For "a.b" the first call answers 1 with the lexer on b, the second answers
  // 0 with the lexer past b. A token that is no identifier is not consumed and empties the part.
  if (Lex().TokenCode() != kTavTokIdent) {
    part.Clear();
    return 0;
  }
  part = Lex().CurrentIdent();
  if (Next() != kTavTokPeriod) return 0;
  Next();
  return 1;
}

// Reads up to three parts and answers null, without raising, when no identifier stands here. The
// callers turn that null into the condition code that fits their clause.
CTavNodeQualifiedName* CTavParser::ParseQualifiedName() {
  CTavParseDepth depth(*this);
  // When the depth guard refuses, the production ends before it reads a token. The other
  // productions with a guard open the same way.
  if (!depth.Ok() || Lex().TokenCode() != kTavTokIdent) return nullptr;
  CTavIdent parts[3];
  int32_t count = 0;
  while (count < 3) {
    // The count is raised before the answer is looked at, so the last part is counted too. For
    // "s.t" the loop stores s and t and leaves with count 2.
    const int more = ReadNamePart(parts[count++]);
    if (!more) break;
  }
  return NameFromParts(Factory(), parts, count);
}

// A name, optionally followed by "@" and a server identifier. A missing name is answered with null
// and no condition, but once the "@" has been read, a missing server raises.
CTavNodeTableName* CTavParser::ParseTableName() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  auto qualified = Own(ParseQualifiedName());
  if (!qualified) return nullptr;
  auto table = Own(Factory()->NewTableName());
  table->SetQualifiedName(qualified.release());
  if (Lex().TokenCode() == kTavTokAtSign) {
    if (Next() != kTavTokIdent) return Fail(kServerMissing), nullptr;
    table->SetServer(Lex().CurrentIdent());
    Next();
  }
  return table.release();
}

// Misses are answered with null and not raised, because ParseSelectList uses this as a first
// attempt and steps back to read a value expression instead.
CTavNodeQualifiedStar* CTavParser::ParseQualifiedStar() {
  CTavParseDepth depth(*this);
  if (!depth.Ok() || Lex().TokenCode() != kTavTokIdent) return nullptr;
  CTavIdent parts[3];
  int32_t count = 0;
  while (count < 3 && Lex().TokenCode() == kTavTokIdent) {
    // Each part must be followed by a period, since the star comes after the last one. For "t.*"
    // one part is read and the lexer stands on the star; for "t.a" the part a has no period after
    // it, so this is no qualified star.
    if (!ReadNamePart(parts[count++])) return nullptr;
  }
  if (Lex().TokenCode() != kTavTokStar) return nullptr;
  Next();
  auto star = Own(Factory()->NewQualifiedStar());
  // The parts before the star form the qualifier: "s.t.*" has count 2, which makes s the schema
  // and t the name.
  star->SetQualifier(NameFromParts(Factory(), parts, count));
  return star.release();
}

// Reads up to four parts: a column name with a qualifier of at most three. Unlike
// ParseQualifiedName it raises when no identifier stands here.
CTavNodeColumnRef* CTavParser::ParseColumnRef() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Lex().TokenCode() != kTavTokIdent) return Fail(kColumnMissing), nullptr;
  CTavIdent parts[4];
  int32_t count = 0;
  for (;;) {
    // This is reached with count 4 only when the fourth part was followed by a period. So
    // "a.b.c.d" passes, while "a.b.c.d.e" raises before a fifth part could be written past the
    // array.
    if (count == 4) return Fail(kWrongColumnSpec), nullptr;
    if (!ReadNamePart(parts[count++])) break;
  }
  // A "." followed by no identifier leaves the column name empty.
  if (parts[count - 1].Length() == 0) return Fail(kColumnMissing), nullptr;
  auto column = Own(Factory()->NewColumnRef());
  column->SetName(parts[count - 1]);
  // The qualifier takes all parts but the last. For "s.t.c" count is 3, so NameFromParts gets 2
  // and makes s the schema and t the table. An unqualified column keeps no qualifier node.
  if (count > 1) column->SetQualifier(NameFromParts(Factory(), parts, count - 1));
  return column.release();
}

// Null without a condition means that no COLLATE stands here. Once the keyword is read, a missing
// collation name raises.
CTavNodeCollate* CTavParser::ParseCollate() {
  CTavParseDepth depth(*this);
  if (!depth.Ok() || Lex().TokenCode() != kTavTokCollate) return nullptr;
  if (Next() != kTavTokIdent) return Fail(kCollateClause), nullptr;
  auto name = Own(ParseQualifiedName());
  if (!name) return Fail(kCollationName), nullptr;
  auto collate = Own(Factory()->NewCollate());
  collate->SetCollation(name.release());
  return collate.release();
}

// --- Lists ------------------------------------------------------------------------------

CTavNodeIdentList* CTavParser::ParseColumnNameList() {
  // The lexer ends on the first token after the last name. Repeated names are let through here;
  // callers that need distinct columns ask AllDistinct on the result.
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Lex().TokenCode() != kTavTokIdent) return Fail(kEmptyList), nullptr;
  auto items = std::make_unique<CTavList>();
  for (;;) {
    auto name = std::make_unique<CTavIdent>(Lex().CurrentIdent());
    AppendOwned(*items, name);
    if (Next() != kTavTokComma) break;
    // After a comma another name is due, so a trailing comma as in "a, b," raises.
    if (Next() != kTavTokIdent) return Fail(kColumnMissing), nullptr;
  }
  auto list = Own(Factory()->NewIdentList());
  list->SetList(items.release());
  return list.release();
}

// Both parentheses are required and consumed. The names between them follow the rules of
// ParseColumnNameList, so "()" raises.
CTavNodeIdentList* CTavParser::ParseParenColumnNameList() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Lex().TokenCode() != kTavTokLParen) return Fail(kLeftParenExpected), nullptr;
  Next();
  auto list = Own(ParseColumnNameList());
  if (Lex().TokenCode() != kTavTokRParen) return Fail(kUnbalancedParen), nullptr;
  Next();
  return list.release();
}

CTavNodeGroupBy* CTavParser::ParseGroupBy() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Lex().TokenCode() != kTavTokIdent) return Fail(kEmptyList), nullptr;
  auto items = std::make_unique<CTavList>();
  for (;;) {
    auto column = Own(ParseColumnRef());
    // The COLLATE belongs to the column just read, so it has to be taken before the comma is
    // looked for.
    if (Lex().TokenCode() == kTavTokCollate) column->SetCollate(ParseCollate());
    AppendOwned(*items, column);
    if (Lex().TokenCode() != kTavTokComma) break;
    if (Next() != kTavTokIdent) return Fail(kColumnMissing), nullptr;
  }
  auto list = Own(Factory()->NewGroupBy());
  list->SetList(items.release());
  return list.release();
}

// Besides the list it reports what kinds of items were seen, which ParseTableExpression needs to
// judge grouping. The classes of the items are appended to types without clearing it first, so a
// caller that counts degrees must pass an empty list.
CTavNodeSelectList* CTavParser::ParseSelectList(CTavList* types, int* countStarOnly,
                                                int* hasSetFunctions, int* hasOtherItems) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  int countStar = 0, setFunctions = 0, otherItems = 0;
  std::unique_ptr<CTavList> items;
  if (Lex().TokenCode() == kTavTokStar) {
    Next();  // all columns: no item list, the degree stays open
  } else {
    items = std::make_unique<CTavList>();
    for (;;) {
      // A fresh set for each item keeps the set-function mark of one expression from being counted
      // for the next.
      CTavTypeClassSet classes;
      std::unique_ptr<CTavNode> item;
      // The star is tried first because "t.*" and "t.a" begin alike. When ParseQualifiedStar
      // answers null, the attempt is undone and the item is read again from its first token as an
      // expression.
      StepBack(kAltQualifiedStar, [&] {
        std::unique_ptr<CTavNode> star(ParseQualifiedStar());
        if (!star) return false;
        item = std::move(star);
        return true;
      });
      if (!item) {
        auto expr = Own(ParseValueExpression(classes));
        // The item itself must be COUNT(*) to set this. An expression that merely contains it,
        // such as COUNT(*) + 1, has another kind at its root.
        if (expr->Kind() == kTavKindCountStar) countStar = 1;
        if (classes.SetFunction())
          setFunctions = 1;
        else
          otherItems = 1;
        // After AS a name is required. Without AS an identifier right after the expression is
        // still taken as the column's name, so "a b" and "a AS b" give the same item.
        if (Lex().TokenCode() == kTavTokAs && Next() != kTavTokIdent)
          return Fail(kColumnNameMissing), nullptr;
        auto column = Own(Factory()->NewDerivedColumn());
        if (Lex().TokenCode() == kTavTokIdent) {
          column->SetName(Lex().CurrentIdent());
          Next();
        }
        column->SetExpr(expr.release());
        item = std::move(column);
      }
      if (types) TavAppendClassSet(*types, classes);  // empty for a qualified star
      AppendOwned(*items, item);
      // COUNT(*) counts as alone only in a list of one item. For "a, COUNT(*)" the second item
      // sets the flag and this line takes it back, because the count is 2 by then.
      if (items->Count() > 1) countStar = 0;
      if (Lex().TokenCode() != kTavTokComma) break;
      Next();
    }
  }
  auto list = Own(Factory()->NewSelectList());
  // For the bare star items is null, and the null list is what marks all columns in the node.
  list->SetList(items.release());
  if (countStarOnly) *countStarOnly = countStar;
  if (hasSetFunctions) *hasSetFunctions = setFunctions;
  if (hasOtherItems) *hasOtherItems = otherItems;
  return list.release();
}

// Reads table references separated by commas; each may itself be a chain of joins. At least one is
// read, since the first is parsed before a comma is looked for.
CTavNodeFromList* CTavParser::ParseFromList() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  auto items = std::make_unique<CTavList>();
  for (;;) {
    CTavTypeClassSet classes;
    std::unique_ptr<CTavNode> ref(ParseJoinedTable(classes));
    // ParseJoinedTable answers a bare join node after a chain of joins. It is wrapped here so that
    // an entry of the list is a table reference: "a JOIN b ON c, d" gives two entries, a joined
    // table and a named table.
    if (IsJoinKind(ref.get())) {
      auto joined = Own(Factory()->NewJoinedTable());
      joined->SetJoin(ref.release());
      ref = std::move(joined);
    }
    AppendOwned(*items, ref);
    if (Lex().TokenCode() != kTavTokComma) break;
    Next();
  }
  auto list = Own(Factory()->NewFromList());
  list->SetList(items.release());
  return list.release();
}

// Reads "(" value, ... ")" with at least one value. The type classes of the values are dropped, so
// nothing is compared between them at this point.
CTavNodeInList* CTavParser::ParseInValueList() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Lex().TokenCode() != kTavTokLParen) return Fail(kLeftParenExpected), nullptr;
  Next();
  auto items = std::make_unique<CTavList>();
  for (;;) {
    CTavTypeClassSet classes;
    std::unique_ptr<CTavNode> value(ParseValueExpression(classes));
    AppendOwned(*items, value);
    if (Lex().TokenCode() != kTavTokComma) break;
    Next();
  }
  if (Lex().TokenCode() != kTavTokRParen) return Fail(kUnbalancedParen), nullptr;
  Next();
  auto list = Own(Factory()->NewInList());
  list->SetList(items.release());
  return list.release();
}

// Reads named parameters separated by commas and keeps their names. The lexer ends on the first
// token after the last one.
CTavNodeIntoList* CTavParser::ParseTargetList() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Lex().TokenCode() != kTavTokNamedParam) return Fail(kEmptyList), nullptr;
  auto items = std::make_unique<CTavList>();
  for (;;) {
    auto name = std::make_unique<CTavIdent>(Lex().CurrentIdent());
    AppendOwned(*items, name);
    if (Next() != kTavTokComma) break;
    if (Next() != kTavTokNamedParam) return Fail(kTargetMissing), nullptr;
  }
  auto list = Own(Factory()->NewIntoList());
  list->SetList(items.release());
  return list.release();
}

// The entries are qualified names, so ParseQualifiedName moves the lexer past each of them, and
// the loop looks at the current token for the comma instead of calling Next.
CTavNodeConstraintNameList* CTavParser::ParseConstraintNameList() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Lex().TokenCode() != kTavTokIdent) return Fail(kEmptyList), nullptr;
  auto items = std::make_unique<CTavList>();
  for (;;) {
    auto name = Own(ParseQualifiedName());
    if (!name) return Fail(kConstraintName), nullptr;
    AppendOwned(*items, name);
    if (Lex().TokenCode() != kTavTokComma) break;
    if (Next() != kTavTokIdent) return Fail(kTargetMissing), nullptr;
  }
  auto list = Own(Factory()->NewConstraintNameList());
  list->SetList(items.release());
  return list.release();
}

CTavNodeGranteeList* CTavParser::ParseGranteeList() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  // The same test guards the first entry and each entry after a comma, so both places accept
  // PUBLIC and an identifier alike.
  auto isGrantee = [this] {
    const int32_t code = Lex().TokenCode();
    return code == kTavTokIdent || code == kTavTokPublic;
  };
  if (!isGrantee()) return Fail(kEmptyList), nullptr;
  auto items = std::make_unique<CTavList>();
  for (;;) {
    // PUBLIC is the entry without a name.
    auto grantee = Lex().TokenCode() == kTavTokIdent
                       ? std::make_unique<CTavIdent>(Lex().CurrentIdent())
                       : std::make_unique<CTavIdent>();
    AppendOwned(*items, grantee);
    if (Next() != kTavTokComma) break;
    Next();
    if (!isGrantee()) return Fail(kGranteeMissing), nullptr;
  }
  auto list = Own(Factory()->NewGranteeList());
  list->SetList(items.release());
  return list.release();
}

// --- Row and table value constructors ---------------------------------------------------

CTavNode* CTavParser::ParseRowElement(CTavTypeClassSet& classes) {
  // DEFAULT and NULL are taken here before the value expression is tried, and each leaves its own
  // mark in classes, so the caller can tell them from typed values.
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  classes.Clear();
  if (Lex().TokenCode() == kTavTokDefault) {
    auto node = Own(Factory()->NewDefault());
    classes.SetDefaultElement(1);
    Next();
    return node.release();
  }
  if (Lex().TokenCode() == kTavTokNull) {
    auto node = Own(Factory()->NewNull());
    classes.SetNullElement(1);
    Next();
    return node.release();
  }
  return ParseValueExpression(classes);
}

// Tries the forms in the order below and leaves in types one entry for each element. On the
// single-element path the entry is appended to whatever types holds, so a caller that reads
// several rows must clear it between them.
CTavNode* CTavParser::ParseRowValueConstructor(CTavList* types) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavList scratch;
  if (!types) types = &scratch;

  // "(a, b, ...)" can only be the third form: the first two are not tried.
  std::unique_ptr<CTavNode> row;
  if (!ParenthesesHoldList()) {
    // 1. One element: a row of degree 1, also when it is parenthesised.
    StepBack(kAltRowElement, [&] {
      CTavTypeClassSet classes;
      std::unique_ptr<CTavNode> element(ParseRowElement(classes));
      TavAppendClassSet(*types, classes);
      row = std::move(element);
    });
    if (row) return row.release();

    // 2. A row subquery.
    types->Clear();
    // The two remaining forms both begin with "(", so any other token ends the search here. The
    // clear before it drops what the failed attempt at one element may have added.
    if (Lex().TokenCode() != kTavTokLParen) return Fail(kLeftParenExpected), nullptr;
    StepBack(kAltRowSubquery, [&] {
      std::unique_ptr<CTavNode> subquery(ParseSubquery(types, kSubqueryRow));
      row = std::move(subquery);
    });
    if (row) return row.release();
  }

  // 3. "(" elements ")".
  types->Clear();
  // A failure among the elements would otherwise leave the classes of the first few behind, and
  // the caller would read them as a complete row of smaller degree.
  ClearOnFailure guard(types);
  Next();
  auto items = std::make_unique<CTavList>();
  for (;;) {
    CTavTypeClassSet classes;
    std::unique_ptr<CTavNode> element(ParseRowElement(classes));
    // Element and class are appended in step, so position i in the row matches position i in
    // types.
    AppendOwned(*items, element);
    TavAppendClassSet(*types, classes);
    if (Lex().TokenCode() != kTavTokComma) break;
    Next();
  }
  if (Lex().TokenCode() != kTavTokRParen) return Fail(kUnbalancedParen), nullptr;
  auto ctor = Own(Factory()->NewRowCtor());
  ctor->SetList(items.release());
  Next();
  // Called after the closing parenthesis has been checked and consumed, when no failure exit is
  // left.
  guard.Done();
  return ctor.release();
}

CTavNodeValues* CTavParser::ParseTableValueConstructor(CTavList* types) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Lex().TokenCode() != kTavTokValues) return Fail(kValuesMissing), nullptr;
  CTavList scratch;
  if (!types) types = &scratch;
  Next();
  auto rows = std::make_unique<CTavList>();
  for (;;) {
    // Keeps the rows from adding up. VALUES 1, 2 is two rows of one element each; without the
    // clear types would end with two entries and the constructor would seem to have degree 2. What
    // remains is the degree of the last row.
    types->Clear();
    std::unique_ptr<CTavNode> row(ParseRowValueConstructor(types));
    AppendOwned(*rows, row);
    if (Lex().TokenCode() != kTavTokComma) break;
    Next();
  }
  auto values = Own(Factory()->NewValues());
  values->SetList(rows.release());
  return values.release();
}

// --- Data types -------------------------------------------------------------------------

uint32_t CTavParser::ParseLength(uint32_t maximum, uint32_t defaultLength) {
  // Reads an optional "(n)" and answers the default without consuming anything when there is none.
  // Zero is a legal answer here, as in TIME(0); the types that need at least one digit or
  // character refuse it themselves.
  if (Lex().TokenCode() != kTavTokLParen) return defaultLength;
  Next();
  if (!Lex().IsUnsignedInteger()) return Fail(kPrecision), 0;
  const int32_t n = LiteralNumber(Lex());
  // The sign is tested before the cast, because a negative number would turn into a large unsigned
  // one. The maximum itself is allowed: with 256, CHAR(256) passes and CHAR(257) raises.
  if (n < 0 || uint32_t(n) > maximum) return Fail(kPrecision), 0;
  if (Next() != kTavTokRParen) return Fail(kUnbalancedParen), 0;
  Next();
  return uint32_t(n);
}

// Reads an optional "(p)" or "(p, s)". DECIMAL alone yields the defaults 12 and 0 that
// ParseDataType passes, DECIMAL(5) yields 5 and 0, and DECIMAL(5, 2) yields 5 and 2.
void CTavParser::ParsePrecisionScale(uint32_t maxPrecision, uint32_t defaultPrecision,
                                     uint32_t maxScale, uint32_t defaultScale,
                                     uint32_t* precision, uint32_t* scale) {
  uint32_t p = defaultPrecision, s = defaultScale;
  if (Lex().TokenCode() == kTavTokLParen) {
    Next();
    if (!Lex().IsUnsignedInteger()) return Fail(kPrecision);
    const int32_t n = LiteralNumber(Lex());
    // A precision of 0 leaves no digit to store.
    if (n < 1 || uint32_t(n) > maxPrecision) return Fail(kPrecision);
    p = uint32_t(n);
    // This Next moves past the precision and settles the form at once: ")" ends it with the
    // default scale, and otherwise a comma has to stand here.
    if (Next() != kTavTokRParen) {
      if (Lex().TokenCode() != kTavTokComma) return Fail(kScaleExpected);
      Next();
      if (!Lex().IsUnsignedInteger()) return Fail(kScale);
      const int32_t m = LiteralNumber(Lex());
      if (m < 0 || uint32_t(m) > maxScale) return Fail(kScale);
      s = uint32_t(m);
      if (Next() != kTavTokRParen) return Fail(kUnbalancedParen);
    }
    Next();
  }
  // The outputs are written at the very end, so a failure leaves the caller's variables as they
  // were.
  if (precision) *precision = p;
  if (scale) *scale = s;
}

// Reads the qualifier through the lexer and leaves the lexer on the qualifier's last token, so the
// caller has to step past it. Exactly one of the year-month and day-time marks is set on success.
int CTavParser::ParseIntervalType(CTavTypeClassSet& classes, CTavIntervalQual& qualifier) {
  int32_t leading = 0, fractional = 0;
  const int32_t code = Lex().ParseIntervalQualifier(&leading, &fractional);
  if (code == 0) return Fail(kIntervalString), 0;
  const bool yearMonth = code == kTavIvYear || code == kTavIvMonth || code == kTavIvYearToMonth;
  qualifier = CTavIntervalQual(code, uint32_t(leading));
  // Year-month intervals have no seconds field, so a fraction is forced to 0 whatever the lexer
  // reported.
  qualifier.SetFractionalPrecision(yearMonth ? 0 : uint32_t(fractional));
  classes.Clear();
  if (yearMonth)
    classes.SetYearMonth(1);
  else
    classes.SetDayTime(1);
  return 1;
}

// An identifier is taken as the name of a domain, and the keywords name built-in types. Both end
// in a node, a cast domain or a cast type, with the lexer past the type.
CTavNode* CTavParser::ParseDataType() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  const int32_t code = Lex().TokenCode();
  if (code == kTavTokIdent) {
    auto name = Own(ParseQualifiedName());
    if (!name) return Fail(kDomainName), nullptr;
    auto domain = Own(Factory()->NewCastDomain());
    domain->SetName(name.release());
    return domain.release();
  }

  std::unique_ptr<CTavValue> type;
  // Character types: NATIONAL and NCHAR mark the national set, which takes
  // no CHARACTER SET clause.
  auto readChar = [&](bool national, bool varyingWord) {
    bool varying = varyingWord;
    // VARYING may follow CHAR, but it is not looked for after VARCHAR, which already says it.
    if (!varying && Lex().TokenCode() == kTavTokVarying) {
      varying = true;
      Next();
    }
    // A varying type has no default length. CHAR alone means CHAR(1), but VARCHAR and CHAR VARYING
    // must be followed by "(n)".
    if (varying && Lex().TokenCode() != kTavTokLParen) return Fail(kVaryingLength);
    const uint32_t n = ParseLength(256, 1);
    if (n == 0) return Fail(kPrecision);
    auto value = std::make_unique<CTavChar>(n);
    if (varying) value->SetVarying();
    if (national) value->SetNational();
    // At this place CHARACTER can only open a CHARACTER SET clause, so SET must follow. Of a
    // qualified set name the last part is what the value keeps.
    if (!national && Lex().TokenCode() == kTavTokCharacter) {
      if (Next() != kTavTokSet) return Fail(kCharacterSetExpected);
      Next();
      auto set = Own(ParseQualifiedName());
      if (!set) return Fail(kObjectNameMissing);
      value->SetCharacterSet(set->Name().Name());
    }
    type = std::move(value);
  };
  // TIME and TIMESTAMP: [(p)] [WITH TIME ZONE].
  auto readWithTimeZone = [&]() -> int {
    // WITH is claimed for the time zone as soon as it is seen. If a clause that may follow a data
    // type should ever begin with WITH, this would need a look ahead.
    if (Lex().TokenCode() != kTavTokWith) return 0;
    if (Next() != kTavTokTime) return Fail(kWithTimeZone), 0;
    if (Next() != kTavTokZone) return Fail(kWithTimeZone), 0;
    Next();
    return 1;
  };

  switch (code) {
    case kTavTokChar:
    case kTavTokCharacter:
      Next();
      readChar(false, false);
      break;
    case kTavTokVarchar:
      Next();
      readChar(false, true);
      break;
    case kTavTokNational: {
      const int32_t word = Next();
      if (word != kTavTokChar && word != kTavTokCharacter) return Fail(kCharExpected), nullptr;
      Next();
      readChar(true, false);
      break;
    }
    case kTavTokNchar:
      Next();
      readChar(true, false);
      break;
    case kTavTokBit: {
      bool varying = false;
      if (Next() == kTavTokVarying) {
        varying = true;
        Next();
      }
      // The same rule as for characters: BIT alone is BIT(1), while BIT VARYING needs an explicit
      // length.
      if (varying && Lex().TokenCode() != kTavTokLParen) return Fail(kVaryingLength), nullptr;
      const uint32_t n = ParseLength(2048, 1);
      if (n == 0) return Fail(kPrecision), nullptr;
      auto value = std::make_unique<CTavBit>(n);
      if (varying) value->SetVarying();
      type = std::move(value);
      break;
    }
    case kTavTokNumeric:
    case kTavTokDecimal: {  // DEC and DECIMAL are one token
      Next();
      uint32_t p = 0, s = 0;
      // Both types share the limits of 32 digits and the defaults 12 and 0; they differ in the
      // value class alone.
      ParsePrecisionScale(32, 12, 32, 0, &p, &s);
      if (code == kTavTokNumeric)
        type = std::make_unique<CTavNumeric>(p, s);
      else
        type = std::make_unique<CTavDecimal>(p, s);
      break;
    }
    case kTavTokInt:
    case kTavTokInteger:
      Next();
      type = std::make_unique<CTavInteger>();
      break;
    case kTavTokSmallint:
      Next();
      type = std::make_unique<CTavSmallint>();
      break;
    case kTavTokFloat: {
      Next();
      const uint32_t p = ParseLength(32, 16);
      if (p == 0) return Fail(kPrecision), nullptr;
      type = std::make_unique<CTavFloat>(p);
      break;
    }
    case kTavTokReal:
      Next();
      type = std::make_unique<CTavReal>();
      break;
    case kTavTokDouble:
      // PRECISION may be left out. The first Next moves past DOUBLE, the second past PRECISION
      // when it is there.
      if (Next() == kTavTokPrecision) Next();
      type = std::make_unique<CTavDouble>();
      break;
    case kTavTokDate:
      Next();
      type = std::make_unique<CTavDate>();
      break;
    case kTavTokTime: {
      Next();
      // TIME defaults to no fractional digits and TIMESTAMP below to 6, and both allow 0 to 6. The
      // result is not tested for 0 as for CHAR, because 0 is a valid precision here.
      auto value = std::make_unique<CTavTime>(ParseLength(6, 0));
      if (readWithTimeZone()) value->SetWithTimeZone(1);
      type = std::move(value);
      break;
    }
    case kTavTokTimestamp: {
      Next();
      auto value = std::make_unique<CTavTimestamp>(ParseLength(6, 6));
      if (readWithTimeZone()) value->SetWithTimeZone(1);
      type = std::move(value);
      break;
    }
    case kTavTokInterval: {
      Next();
      CTavTypeClassSet classes;
      CTavIntervalQual qualifier;
      ParseIntervalType(classes, qualifier);
      const int32_t iv = qualifier.IntervalCode();
      // The code stays 0 when the qualifier was not filled in, so no interval type is built
      // without a field range.
      if (iv == 0) return Fail(kIntervalFormat), nullptr;
      if (classes.YearMonth())
        type = std::make_unique<CTavIntervalYM>(iv, uint32_t(qualifier.LeadingPrecision()));
      else
        type = std::make_unique<CTavIntervalDT>(iv, uint32_t(qualifier.LeadingPrecision()),
                                                uint32_t(qualifier.FractionalPrecision()));
      Next();  // past the qualifier's last token
      break;
    }
    case kTavTokPeriod: {
      // A type native to the driver, by its name.
      if (Next() != kTavTokIdent) return Fail(kDataTypeExpected), nullptr;
      auto value = std::make_unique<CTavOpaque>();
      value->SetTypeName(Lex().CurrentIdent().Name());
      Next();
      type = std::move(value);
      break;
    }
    default:
      return Fail(kDataTypeExpected), nullptr;
  }
  // readChar answers nothing, so an unset type is how its failure shows here.
  if (!type) return Fail(kDataTypeExpected), nullptr;
  auto cast = Own(Factory()->NewCastType());
  cast->SetType(type.release());
  return cast.release();
}

// --- Queries ----------------------------------------------------------------------------

CTavNodeSubquery* CTavParser::ParseSubquery(CTavList* types, int32_t mode) {
  // Reads "(" query ")" and checks the degree that the use in mode demands. The degree is the
  // number of entries in types, which the select list appends to, so types has to be empty on
  // entry.
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavList scratch;
  if (!types) types = &scratch;
  ClearOnFailure guard(types);
  if (Lex().TokenCode() != kTavTokLParen) return Fail(kLeftParenExpected), nullptr;
  Next();
  std::unique_ptr<CTavNode> query(ParseQueryExpression(types));
  if (Lex().TokenCode() != kTavTokRParen) return Fail(kUnbalancedParen), nullptr;
  Next();
  const int32_t degree = types->Count();
  // A degree of 0 means that it is open, as for SELECT *, and then no check is made. Otherwise
  // SELECT a, b is refused as a scalar and SELECT a is refused as a row; kSubqueryTable accepts
  // both.
  if (degree > 0) {
    if (mode == kSubqueryScalar && degree > 1) return Fail(kScalarExpected), nullptr;
    if (mode == kSubqueryRow && degree < 2) return Fail(kDegreeViolation), nullptr;
  }
  auto subquery = Own(Factory()->NewSubquery());
  subquery->SetChild(query.release());
  guard.Done();
  return subquery.release();
}

// The three flags come from ParseSelectList, so the select list has to be parsed first. The
// clauses are read in fixed order: FROM, WHERE, GROUP BY, HAVING.
CTavNodeTableExpr* CTavParser::ParseTableExpression(int countStarOnly, int hasSetFunctions,
                                                    int hasOtherItems) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Lex().TokenCode() != kTavTokFrom) return Fail(kFromExpected), nullptr;
  Next();
  auto from = Own(ParseFromList());
  std::unique_ptr<CTavNode> where, having;
  std::unique_ptr<CTavNodeGroupBy> groupBy;
  int32_t grouped = 0;
  if (Lex().TokenCode() == kTavTokWhere) {
    Next();
    where.reset(ParseSearchCondition());
  }
  if (Lex().TokenCode() == kTavTokGroup) {
    if (Next() == kTavTokBy) Next();  // BY may be left out
    groupBy.reset(ParseGroupBy());
    // Grouped is also set by HAVING and by set functions without any GROUP BY; the whole table
    // then forms one group. Code that reads the flag must not take it to mean that grouping
    // columns exist.
    grouped = 1;
  } else if (hasSetFunctions && hasOtherItems) {
    return Fail(kGroupByMissing), nullptr;
  }
  if (Lex().TokenCode() == kTavTokHaving) {
    // HAVING without GROUP BY makes one group, in which a plain column has no single value. SELECT
    // a FROM t HAVING ... therefore raises, while SELECT SUM(a) FROM t HAVING ... passes.
    if (!groupBy && hasOtherItems) return Fail(kGroupByMissing), nullptr;
    Next();
    having.reset(ParseSearchCondition());
    grouped = 1;
  }
  // A lone COUNT(*) is answered without grouping.
  if (hasSetFunctions && !countStarOnly) grouped = 1;
  auto expr = Own(Factory()->NewTableExpr());
  expr->Set(from.release(), where.release(), groupBy.release(), having.release());
  expr->SetGrouped(grouped);
  return expr.release();
}

// ALL is the default and is just read over, while DISTINCT is kept in the node.
CTavNodeQuerySpec* CTavParser::ParseQuerySpec(CTavList* types) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Lex().TokenCode() != kTavTokSelect) return Fail(kSelectMissing), nullptr;
  int32_t distinct = 0;
  if (Next() == kTavTokAll) {
    Next();
  } else if (Lex().TokenCode() == kTavTokDistinct) {
    distinct = 1;
    Next();
  }
  int countStar = 0, setFunctions = 0, otherItems = 0;
  // Its flags feed the next call, so these two calls cannot change places.
  auto select = Own(ParseSelectList(types, &countStar, &setFunctions, &otherItems));
  auto table = Own(ParseTableExpression(countStar, setFunctions, otherItems));
  auto spec = Own(Factory()->NewQuerySpec());
  spec->Set(distinct, select.release(), table.release());
  return spec.release();
}

// The first token picks the form. An identifier can open a query only as the first table of a
// join, as in "a JOIN b ON c", since a plain table needs the word TABLE.
CTavNode* CTavParser::ParseQueryPrimary(CTavList* types) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavList scratch;
  if (!types) types = &scratch;
  switch (Lex().TokenCode()) {
    case kTavTokIdent:
      return ParseJoinedTableOnly(types);
    case kTavTokLParen: {
      std::unique_ptr<CTavNode> query;
      bool unbalanced = false;
      StepBack(kAltQueryParen, [&] {
        Next();
        std::unique_ptr<CTavNode> inner(ParseQueryExpression(types));
        if (Lex().TokenCode() != kTavTokRParen) {
          // The missing parenthesis is noted and raised after the attempt. The attempt itself just
          // answers false, which would otherwise lead on to the joined table and to a less fitting
          // message.
          unbalanced = true;
          return false;
        }
        // A correlation name or a join after ")" makes the parenthesised
        // query the first table of a joined table.
        const int32_t after = Next();
        if (after == kTavTokAs || after == kTavTokIdent || Lex().IsJoinWord()) return false;
        query = std::move(inner);
        return true;
      });
      if (unbalanced) return Fail(kUnbalancedParen), nullptr;
      if (query) return query.release();
      // The abandoned attempt may have filled types from its select list. ParseJoinedTableOnly
      // adds nothing to it, so the degree must be emptied here to read as open.
      types->Clear();
      // (a JOIN b ON c) as a query is the join itself.
      std::unique_ptr<CTavNode> join(ParseJoinedTableOnly(types));
      UnwrapJoinedTable(join);
      return join.release();
    }
    case kTavTokTable: {
      Next();
      auto name = Own(ParseTableName());
      if (!name) return Fail(kTableNameMissing), nullptr;
      // TABLE t names a table of the statement as a FROM list would.
      NoteNamedTable(*name);
      auto table = Own(Factory()->NewExplicitTable());
      table->SetTable(name.release());
      return table.release();
    }
    case kTavTokSelect:
      return ParseQuerySpec(types);
    case kTavTokValues:
      return ParseTableValueConstructor(types);
    default:
      return Fail(kQueryPrimaryMissing), nullptr;
  }
}

// Reads what follows UNION, EXCEPT or INTERSECT: ALL, then CORRESPONDING with an optional column
// list, then the right operand. The caller has already consumed the operator and created the node.
// The classes in types stay those of the left operand.
void CTavParser::ReadSetOpTail(CTavNodeSetOp& node, CTavList& types, int32_t primaries,
                               std::unique_ptr<CTavNode>& left) {
  int32_t corresponding = 0;
  std::unique_ptr<CTavNodeIdentList> columns;
  if (Lex().TokenCode() == kTavTokAll) {
    node.SetAll(1);
    Next();
  }
  if (Lex().TokenCode() == kTavTokCorresponding) {
    corresponding = 1;
    if (Next() == kTavTokBy) {
      Next();
      columns.reset(ParseParenColumnNameList());
      // A column named twice could not be matched to one column on each side.
      if (!columns->AllDistinct()) return Fail(kDuplicateColumn);
    }
  }
  CTavList rightTypes;
  // This choice gives INTERSECT its higher precedence. After UNION the right side is a whole term,
  // so in "a UNION b INTERSECT c" the part "b INTERSECT c" is read first and becomes the right
  // operand.
  std::unique_ptr<CTavNode> right(primaries ? ParseQueryPrimary(&rightTypes)
                                            : ParseQueryTerm(&rightTypes));
  // The degrees are compared by position, so CORRESPONDING, which matches by name, is exempt. A
  // count of 0 is an open degree and passes. SELECT a, b UNION SELECT c compares 2 with 1 and
  // raises.
  if (!corresponding && types.Count() > 0 && rightTypes.Count() > 0 &&
      types.Count() != rightTypes.Count())
    return Fail(kCardinality);
  // Both operands pass to the node after the last check, so a failure above leaves left with the
  // caller.
  node.SetLeft(left.release());
  node.SetRight(right.release());
  node.SetCorresponding(corresponding);
  node.SetCorrespondingColumns(columns.release());
}

// The loop folds to the left: "a INTERSECT b INTERSECT c" becomes (a INTERSECT b) INTERSECT c,
// with each finished node as the left operand of the next.
CTavNode* CTavParser::ParseQueryTerm(CTavList* types) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavList scratch;
  if (!types) types = &scratch;
  std::unique_ptr<CTavNode> left(ParseQueryPrimary(types));
  while (Lex().TokenCode() == kTavTokIntersect) {
    Next();
    auto node = Own(Factory()->NewIntersect());
    ReadSetOpTail(*node, *types, 1, left);
    left = std::move(node);
  }
  return left.release();
}

// UNION and EXCEPT share one level and fold to the left, so "a EXCEPT b UNION c" is (a EXCEPT b)
// UNION c. A UNION that belongs to UNION JOIN does not reach this loop after a table reference,
// because ParseJoinedTable takes it.
CTavNode* CTavParser::ParseQueryExpression(CTavList* types) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavList scratch;
  if (!types) types = &scratch;
  std::unique_ptr<CTavNode> left(ParseQueryTerm(types));
  for (;;) {
    std::unique_ptr<CTavNodeSetOp> node;
    if (Lex().TokenCode() == kTavTokUnion)
      node.reset(Factory()->NewUnion());
    else if (Lex().TokenCode() == kTavTokExcept)
      node.reset(Factory()->NewExcept());
    else
      break;
    Next();
    ReadSetOpTail(*node, *types, 0, left);
    left = std::move(node);
  }
  return left.release();
}

// --- Table references -------------------------------------------------------------------

CTavNode* CTavParser::ParseTableRef(CTavTypeClassSet& classes) {
  // Reads one table reference without the joins after it and reports its form in classes: 1 for a
  // named table, 2 for a derived table with a correlation name, 3 for a joined table.
  // ParseJoinedTableOnly and the attempt below decide by this number.
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  // [AS] correlation [(columns)]; the columns must differ.
  auto readCorrelation = [this](CTavIdent& correlation, std::unique_ptr<CTavNodeIdentList>& columns) {
    // An identifier counts as the correlation name even without AS. When neither is there,
    // correlation stays empty, which is how the code below sees that none was given.
    if (Lex().TokenCode() == kTavTokAs && Next() != kTavTokIdent) return Fail(kCorrelationMissing);
    if (Lex().TokenCode() != kTavTokIdent) return;
    correlation = Lex().CurrentIdent();
    if (Next() == kTavTokLParen) {
      columns.reset(ParseParenColumnNameList());
      if (!columns->AllDistinct()) return Fail(kDuplicateColumn);
    }
  };

  if (Lex().TokenCode() == kTavTokIdent) {
    auto name = Own(ParseTableName());
    if (!name) return Fail(kWrongTableSpec), nullptr;
    CTavIdent correlation;
    std::unique_ptr<CTavNodeIdentList> columns;
    readCorrelation(correlation, columns);
    classes.SetTableRefKind(1);
    // The table is noted after its name and correlation have been read, so a reference that fails
    // in them is not noted.
    NoteNamedTable(*name);
    auto table = Own(Factory()->NewNamedTable());
    table->Set(name.release(), correlation, columns.release());
    return table.release();
  }
  if (Lex().TokenCode() != kTavTokLParen) return Fail(kWrongTableSpec), nullptr;

  // "(" joined table ")" first, then a table subquery.
  std::unique_ptr<CTavNode> inner;
  bool unbalanced = false;
  StepBack(kAltTableRefJoin, [&] {
    Next();
    CTavTypeClassSet own;
    std::unique_ptr<CTavNode> join(ParseJoinedTable(own));
    // "(t)" comes back as 1 and "((SELECT a FROM t) AS x)" as 2, so neither counts as a joined
    // table, and the text is read again as a subquery. The kind is tested before the parenthesis,
    // so the unbalanced error is kept for real joins.
    if (own.TableRefKind() != 3) return false;
    if (Lex().TokenCode() != kTavTokRParen) {
      unbalanced = true;
      return false;
    }
    Next();
    inner = std::move(join);
    return true;
  });
  if (unbalanced) return Fail(kUnbalancedParen), nullptr;
  // Redundant parentheses: ((a JOIN b ON c)) holds the same join.
  UnwrapJoinedTable(inner);
  const bool isJoin = inner != nullptr;
  if (!isJoin) {
    // ParseSubquery reports the classes of its columns here, and they end with this block: a table
    // subquery may have any degree.
    CTavList columns;
    inner.reset(ParseSubquery(&columns, kSubqueryTable));
    const int32_t after = Lex().TokenCode();
    // A subquery in a FROM list must be named, while a parenthesised join may go without a name.
    // The token is looked at before readCorrelation, which would accept a missing name.
    if (after != kTavTokAs && after != kTavTokIdent) return Fail(kCorrelationMissing), nullptr;
  }
  CTavIdent correlation;
  std::unique_ptr<CTavNodeIdentList> columns;
  readCorrelation(correlation, columns);
  // A name turns the join into a derived table too: "(a JOIN b ON c) AS x" is of kind 2, and the
  // same without AS x is of kind 3.
  if (correlation.Length() > 0) {
    classes.SetTableRefKind(2);
    auto derived = Own(Factory()->NewDerivedTable());
    derived->Set(inner.release(), correlation, columns.release());
    return derived.release();
  }
  classes.SetTableRefKind(3);
  auto joined = Own(Factory()->NewJoinedTable());
  joined->SetJoin(inner.release());
  return joined.release();
}

// Reads a table reference and any joins after it. Without a join, the reference and its kind are
// passed on unchanged. With joins the result is the bare outermost join of kind 3, and callers
// that need a table reference wrap it themselves.
CTavNode* CTavParser::ParseJoinedTable(CTavTypeClassSet& classes) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  std::unique_ptr<CTavNode> left(ParseTableRef(classes));
  while (Lex().IsJoinWord()) {
    if (Lex().TokenCode() == kTavTokUnion) {
      // UNION JOIN, or the UNION of the query expression around.
      CTavLexer saved(Lex());
      // One token of look ahead tells the two apart: in "a UNION JOIN b" the word belongs here, in
      // "a UNION SELECT ..." it does not.
      const bool join = Next() == kTavTokJoin;
      // The lexer is put back in both cases. The switch below expects to find UNION as the current
      // token, and so does ParseQueryExpression when the loop is left.
      Lex() = saved;
      if (!join) break;
    }
    // Joins fold to the left. In "a JOIN b ON x JOIN c ON y" the first join is wrapped as a joined
    // table on the second pass and becomes the left operand, so an operand is a table reference
    // and not a bare join.
    if (IsJoinKind(left.get())) {
      auto wrapper = Own(Factory()->NewJoinedTable());
      wrapper->SetJoin(left.release());
      left = std::move(wrapper);
    }
    CTavTypeClassSet rightClasses;
    // CROSS JOIN takes no join condition, so it is finished here. As it is looked for before
    // NATURAL, "NATURAL CROSS JOIN" ends in the default case below and raises.
    if (Lex().TokenCode() == kTavTokCross) {
      if (Next() != kTavTokJoin) return Fail(kJoinMissing), nullptr;
      Next();
      std::unique_ptr<CTavNode> right(ParseTableRef(rightClasses));
      auto join = Own(Factory()->NewCrossJoin());
      join->SetLeft(left.release());
      join->SetRight(right.release());
      left = std::move(join);
      classes.SetTableRefKind(3);
      continue;
    }
    int32_t natural = 0;
    if (Lex().TokenCode() == kTavTokNatural) {
      natural = 1;
      Next();
    }
    // A plain JOIN leaves this value in place and is therefore an inner join.
    int32_t type = kTavTokInner;
    switch (Lex().TokenCode()) {
      case kTavTokInner:
        Next();
        break;
      case kTavTokUnion:
        if (natural) return Fail(kNaturalUnion), nullptr;
        type = kTavTokUnion;
        Next();
        break;
      case kTavTokLeft:
      case kTavTokRight:
      case kTavTokFull:
        type = Lex().TokenCode();
        // OUTER may be left out after LEFT, RIGHT and FULL.
        if (Next() == kTavTokOuter) Next();
        break;
      case kTavTokJoin:
        break;
      default:
        return Fail(kNotJoined), nullptr;
    }
    if (Lex().TokenCode() != kTavTokJoin) return Fail(kJoinMissing), nullptr;
    Next();
    // The right side is a single table reference, so a join inside it needs parentheses, as in "a
    // JOIN (b JOIN c ON y) ON x".
    std::unique_ptr<CTavNode> right(ParseTableRef(rightClasses));
    std::unique_ptr<CTavNode> on;
    std::unique_ptr<CTavNodeIdentList> usingColumns;
    const int32_t spec = Lex().TokenCode();
    // NATURAL finds its columns by name and UNION JOIN matches no rows, so a condition with either
    // is an error. The remaining joins must have exactly one of ON and USING.
    if (natural || type == kTavTokUnion) {
      if (spec == kTavTokOn || spec == kTavTokUsing) return Fail(kMisleadingJoinSpec), nullptr;
    } else if (spec == kTavTokOn) {
      Next();
      on.reset(ParseSearchCondition());
    } else if (spec == kTavTokUsing) {
      Next();
      usingColumns.reset(ParseParenColumnNameList());
      if (!usingColumns->AllDistinct()) return Fail(kDuplicateColumn), nullptr;
    } else {
      return Fail(kJoinSpecMissing), nullptr;
    }

    if (type == kTavTokUnion) {
      auto join = Own(Factory()->NewUnionJoin());
      join->SetLeft(left.release());
      join->SetRight(right.release());
      left = std::move(join);
    } else {
      std::unique_ptr<CTavNodeQualifiedJoin> join;
      if (type == kTavTokLeft)
        join.reset(Factory()->NewLeftJoin());
      else if (type == kTavTokRight)
        join.reset(Factory()->NewRightJoin());
      else if (type == kTavTokFull)
        join.reset(Factory()->NewFullJoin());
      else
        join.reset(Factory()->NewInnerJoin());
      // At most one of the three is set: NATURAL leaves the other two null, and otherwise either
      // the USING list or the ON condition is there.
      join->SetNatural(natural);
      join->SetUsing(usingColumns.release());
      join->SetOn(on.release());
      join->SetLeft(left.release());
      join->SetRight(right.release());
      left = std::move(join);
    }
    classes.SetTableRefKind(3);
  }
  return left.release();
}

CTavNode* CTavParser::ParseJoinedTableOnly(CTavList* /*types*/) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavTypeClassSet classes;
  std::unique_ptr<CTavNode> table(ParseJoinedTable(classes));
  // Kind 3 is set for a chain of joins and for a parenthesised join without a name. A single table
  // such as "t" has kind 1 and is refused, because alone it is not a query.
  if (classes.TableRefKind() != 3) return Fail(kJoinedTableOnly), nullptr;
  return table.release();
}
