// SQL statements and parser: the value-expression productions. They build
// arithmetic, concatenation, CAST, CASE, function and primary nodes and
// record in a CTavTypeClassSet which classes of data type each can take.
#include <memory>

#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/protocol/descarray.h"
#include "tav/sql/eval/arith.h"
#include "tav/sql/eval/case.h"
#include "tav/sql/eval/cast.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/concat.h"
#include "tav/sql/eval/curdt.h"
#include "tav/sql/eval/dtdiff.h"
#include "tav/sql/eval/lenpos.h"
#include "tav/sql/eval/literal.h"
#include "tav/sql/eval/predicates.h"
#include "tav/sql/eval/setfn.h"
#include "tav/sql/eval/strfn.h"
#include "tav/sql/eval/subquery.h"
#include "tav/sql/parse/factory.h"
#include "tav/sql/parse/grammar.h"
#include "tav/sql/parse/parser.h"
#include "tav/sql/parse/typeclass.h"
#include "tav/values/integer.h"
#include "tav/values/interval.h"
#include "tav/values/value.h"

using namespace tavgrammar;  // the shared codes, Fail, Join, Wrap

namespace {

// Condition codes handed to Fail. The productions return what Fail gives back as their own null
// result, so one failure unwinds through every caller that tests for null, and the unique_ptr
// locals free the partial trees on the way.
constexpr TavConditionCode kBadTimeZone = 0x3709;
constexpr TavConditionCode kMissingZone = 0x370a;
constexpr TavConditionCode kExpressionExpected = 0x370d;
constexpr TavConditionCode kMisleadingStar = 0x3711;
constexpr TavConditionCode kExpectedIn = 0x3712;
constexpr TavConditionCode kWrongExtractField = 0x3713;
constexpr TavConditionCode kExpectedUsing = 0x3715;
constexpr TavConditionCode kTranslationNameExpected = 0x3716;
constexpr TavConditionCode kMissingTimePrecision = 0x3717;
constexpr TavConditionCode kNestedSetFunction = 0x3719;
constexpr TavConditionCode kMissingComma = 0x371a;
constexpr TavConditionCode kMissingWhen = 0x371b;
constexpr TavConditionCode kMissingThen = 0x371c;
constexpr TavConditionCode kMissingEnd = 0x371d;
constexpr TavConditionCode kMissingAs = 0x373a;
constexpr TavConditionCode kWrongCast = 0x373b;

// Alternative ids of the expression productions (range 2000-2999; the
// search conditions use 2100 and up).
constexpr int32_t kAltParenthesisedExpression = 2001;

// Sub-codes of the function words (the lexer's word tables).
constexpr int32_t kFnAvg = 0;
constexpr int32_t kFnCount = 1;
constexpr int32_t kFnMax = 2;
constexpr int32_t kFnMin = 3;
constexpr int32_t kFnSum = 4;
// Sub-codes restart at 0 for each token group, so a value means nothing without its token: 0 is
// AVG under kTavTokSetFunction, BIT_LENGTH under kTavTokNumericFunction and CONVERT under
// kTavTokStringFunction.
constexpr int32_t kFnBitLength = 0;
constexpr int32_t kFnCharLength = 1;
constexpr int32_t kFnExtract = 2;
constexpr int32_t kFnOctetLength = 3;
constexpr int32_t kFnPosition = 4;
constexpr int32_t kFnConvert = 0;
constexpr int32_t kFnLower = 1;
constexpr int32_t kFnSubstring = 2;
constexpr int32_t kFnTranslate = 3;
constexpr int32_t kFnTrim = 4;
constexpr int32_t kFnUpper = 5;
// Only these two current-value functions have a sub-code here; ParseDatetimeFunction treats any
// other value as CURRENT_TIMESTAMP.
constexpr int32_t kFnCurrentDate = 0;
constexpr int32_t kFnCurrentTime = 1;

// TIME and TIMESTAMP hold at most six fractional digits.
constexpr int32_t kMaxTimePrecision = 6;

// A node built from several operands is no column reference, subquery or
// typed parameter, but holds a set function when any operand does.
void MarkComposite(CTavTypeClassSet& result, uint32_t setFunction) {
  // The data type classes are left alone; only the markers change. Callers work out setFunction
  // before they intersect or reset the class set, since the operand's own marker may be gone by
  // the time this runs.
  result.SetSetFunction(setFunction);
  result.SetSubquery(0);
  result.SetColumnRef(0);
  result.SetTypedParam(0);
}

// The classes and markers of an expression not read yet.
void Fresh(CTavTypeClassSet& classes) { classes = CTavTypeClassSet(); }

// Whether a search condition holds a set function outside its subqueries
// (a condition carries no class set to mark it): CASE WHEN SUM(a) > 1 ...
// makes a select item a set-function item all the same.
bool HoldsSetFunction(CTavNode* node) {
  // A null node counts as holding nothing, which lets the calls below pass optional parts such as
  // a missing ESCAPE, length or ELSE without testing them first.
  if (!node) return false;
  const int32_t kind = node->Kind();
  // This range test relies on the set-function kinds being numbered without a gap from
  // kTavKindCountStar to kTavKindSum. A new set function must be given a kind inside that range.
  if (kind >= kTavKindCountStar && kind <= kTavKindSum) return true;
  // The search stops at a subquery because a set function in there belongs to the inner query, not
  // to the select item being examined.
  if (kind == kTavKindSubquery) return false;
  // Nodes with an extra operand are looked at first, for that operand alone. A miss does not end
  // the search: control falls through to the general binary, unary and list shapes below, so these
  // tests have to stay ahead of them.
  if (auto* like = dynamic_cast<CTavNodeLike*>(node); like && HoldsSetFunction(like->Escape()))
    return true;
  if (auto* sub = dynamic_cast<CTavNodeSubstring*>(node); sub && HoldsSetFunction(sub->Length()))
    return true;
  if (auto* simple = dynamic_cast<CTavNodeSimpleCase*>(node);
      simple && (HoldsSetFunction(simple->Operand()) || HoldsSetFunction(simple->Else())))
    return true;
  if (auto* searched = dynamic_cast<CTavNodeSearchedCase*>(node);
      searched && HoldsSetFunction(searched->Else()))
    return true;
  if (auto* binary = dynamic_cast<CTavNodeBinary*>(node))
    return HoldsSetFunction(binary->Left()) || HoldsSetFunction(binary->Right());
  if (auto* unary = dynamic_cast<CTavNodeUnary*>(node)) return HoldsSetFunction(unary->Child());
  if (auto* list = dynamic_cast<CTavNodeList*>(node)) {
    // An item that is not a CTavNode becomes null in the dynamic_cast and is then counted as
    // holding no set function.
    for (int32_t i = 0; i < list->Count(); ++i)
      if (HoldsSetFunction(dynamic_cast<CTavNode*>(list->ItemAt(i)))) return true;
  }
  return false;
}

// Appends `node` to `list`, which then owns it.
bool AppendNode(CTavList& list, std::unique_ptr<CTavNode>& node) {
  // Ownership moves only after Append succeeds. On failure the unique_ptr still holds the node and
  // frees it, so the node never has two owners or none.
  if (!list.Append(node.get())) return false;
  node.release();
  return true;
}

}  // namespace

// --- Additive level -------------------------------------------------------------------

CTavNode* CTavParser::ParseValueExpression(CTavTypeClassSet& classes) {
  // Guards the recursion: parentheses, function arguments and CASE branches all come back into
  // this method, so the nesting of the SQL text decides how deep the C++ stack goes.
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  // Remembered for the qualifier check after the loop, when the lexer has long moved past the
  // first token of the expression.
  const int32_t startCode = Lex().TokenCode();
  std::unique_ptr<CTavNode> left(ParseTerm(classes));
  if (!left) return nullptr;
  // A long a + b + c is read in a loop, so the depth guard does not grow with it although the tree
  // gets one level deeper per operator. Step is asked before each operator and can stop the parse.
  CTavParseChain chain(*this);
  for (;;) {
    const int32_t op = Lex().TokenCode();
    if (op != kTavTokPlus && op != kTavTokMinus && op != kTavTokConcat) break;
    if (!chain.Step()) return nullptr;
    Next();
    CTavTypeClassSet right;
    std::unique_ptr<CTavNode> rightNode(ParseTerm(right));
    if (!rightNode) return nullptr;
    // Both markers are read now because classes is changed in place below, and MarkComposite needs
    // the combined value at the end of the round.
    const uint32_t setFunction = classes.SetFunction() | right.SetFunction();
    CTavNode* node = nullptr;
    if (op == kTavTokConcat) {
      if (!classes.IsString()) return Fail(kDataTypesMismatch);
      // Narrows to what both sides can be, then drops the classes that are no strings. A column,
      // which starts with all classes, joined to a character literal leaves just character; two
      // columns leave character and bit.
      classes.Intersect(right);
      classes.SetNumeric(0);
      classes.SetDatetime(0);
      classes.SetInterval(0);
      node = Join(factory->NewConcat(), left, rightNode);
    } else {
      // Plus and minus gather the classes of both sides instead of intersecting them, since a
      // datetime plus an interval mixes two classes. A datetime on the right of a minus adds the
      // interval class, because one datetime minus another gives an interval.
      const bool interval = classes.IsInterval() || right.IsInterval() ||
                            (op == kTavTokMinus && right.IsDatetime());
      const bool datetime = classes.IsDatetime() || right.IsDatetime();
      const bool numeric = classes.Numeric() || right.Numeric();
      classes.SetCharacter(0);
      classes.SetBit(0);
      if (interval) classes.SetInterval(1);
      if (datetime) classes.SetDatetime(1);
      if (numeric) classes.SetNumeric(1);
      node = Join(op == kTavTokPlus ? static_cast<CTavNodeBinary*>(factory->NewAdd())
                                    : static_cast<CTavNodeBinary*>(factory->NewSub()),
                  left, rightNode);
    }
    if (!node) return nullptr;
    // The new node becomes the left operand of the next round, which makes the operators group to
    // the left: a - b - c is built as (a - b) - c.
    left.reset(node);
    MarkComposite(classes, setFunction);
  }
  if (!Lex().IsDatetimeField()) return left.release();

  // (a - b) <qualifier>: a datetime difference. Only a parenthesised
  // subtraction whose classes allow an interval may carry a qualifier.
  if (startCode != kTavTokLParen || Lex().PreviousCode() != kTavTokRParen ||
      left->Kind() != kTavKindSub || !classes.IsInterval())
    return Fail(kDataTypesMismatch);
  CTavIntervalQual qualifier;
  // Saved first because ParseIntervalType receives the class set by reference; the marker is put
  // back by MarkComposite further down.
  const uint32_t setFunction = classes.SetFunction();
  ParseIntervalType(classes, qualifier);
  // The difference node is created before the subtraction is taken apart, so a failed allocation
  // leaves the operands with their old owner.
  std::unique_ptr<CTavNodeDatetimeDiff> diff(factory->NewDatetimeDiff());
  if (!diff) return nullptr;
  auto* sub = static_cast<CTavNodeBinary*>(left.get());
  diff->SetLeft(sub->Left());
  diff->SetRight(sub->Right());
  // The operands now belong to the difference node. Without this call, left.reset() would delete
  // the subtraction together with both operands while the new node still points to them.
  sub->DetachChildren();
  diff->SetQualifier(qualifier);
  left.reset();
  MarkComposite(classes, setFunction);
  // ParseIntervalType is followed by a Next here just as in ParseValueSpec: the caller has to step
  // past the qualifier.
  Next();
  return diff.release();
}

// Reads any value expression first and only then asks whether the wanted class is among those it
// can take. The test is about possibility, not certainty: a column reference has all classes and
// passes for each of them. A refused tree is freed by the unique_ptr.
CTavNode* CTavParser::ParseValueExpressionOf(CTavTypeClassSet& classes, bool (*isOfClass)(const CTavTypeClassSet&)) {
  std::unique_ptr<CTavNode> node(ParseValueExpression(classes));
  if (!node) return nullptr;
  if (!isOfClass(classes)) return Fail(kDataTypesMismatch);
  return node.release();
}

// Accepts an expression that can be an interval of either kind. ParseFactor uses it for time zones
// and asks for the day-time kind itself afterwards.
CTavNode* CTavParser::ParseIntervalValueExpression(CTavTypeClassSet& classes) {
  return ParseValueExpressionOf(classes, [](const CTavTypeClassSet& c) { return c.IsInterval() != 0; });
}

CTavNode* CTavParser::ParseDatetimeValueExpression(CTavTypeClassSet& classes) {
  return ParseValueExpressionOf(classes, [](const CTavTypeClassSet& c) { return c.IsDatetime() != 0; });
}

// Accepts character and bit strings alike. POSITION and the readCharacter helper of
// ParseStringFunction add their own test for the character class, while the length functions do
// not.
CTavNode* CTavParser::ParseStringValueExpression(CTavTypeClassSet& classes) {
  return ParseValueExpressionOf(classes, [](const CTavTypeClassSet& c) { return c.IsString() != 0; });
}

CTavNode* CTavParser::ParseNumericValueExpression(CTavTypeClassSet& classes) {
  return ParseValueExpressionOf(classes, [](const CTavTypeClassSet& c) { return c.Numeric() != 0; });
}

// --- Multiplicative level and factors ----------------------------------------------------

CTavNode* CTavParser::ParseTerm(CTavTypeClassSet& classes) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  std::unique_ptr<CTavNode> left(ParseFactor(classes));
  if (!left) return nullptr;
  CTavParseChain chain(*this);
  for (;;) {
    const int32_t op = Lex().TokenCode();
    if (op != kTavTokStar && op != kTavTokSlash) break;
    if (!chain.Step()) return nullptr;
    // The left side is tested before the right one is read, so 'a' * 2 fails at the operator.
    // Afterwards the classes that cannot be multiplied are dropped, which narrows a column from
    // all classes to numeric and interval.
    if (!classes.Numeric() && !classes.IsInterval()) return Fail(kDataTypesMismatch);
    classes.SetCharacter(0);
    classes.SetBit(0);
    classes.SetDatetime(0);
    Next();
    CTavTypeClassSet right;
    std::unique_ptr<CTavNode> rightNode(ParseFactor(right));
    if (!rightNode) return nullptr;
    if (!right.Numeric() && !classes.IsInterval()) return Fail(kDataTypesMismatch);
    const uint32_t setFunction = classes.SetFunction() | right.SetFunction();
    // An interval times or over a number stays an interval; the shared
    // classes alone would lose it (INTERVAL '1' DAY * 2 * 3).
    const uint32_t yearMonth = right.Numeric() ? classes.YearMonth() : 0;
    const uint32_t dayTime = right.Numeric() ? classes.DayTime() : 0;
    // In INTERVAL '1' DAY * 2 * 3 the first round intersects interval with numeric, which leaves
    // nothing, and the saved flags put the interval back. The second round then still finds an
    // interval on the left and passes its check.
    classes.Intersect(right);
    if (yearMonth) classes.SetYearMonth(1);
    if (dayTime) classes.SetDayTime(1);
    CTavNode* node = Join(op == kTavTokStar ? static_cast<CTavNodeBinary*>(factory->NewMul())
                                            : static_cast<CTavNodeBinary*>(factory->NewDiv()),
                          left, rightNode);
    if (!node) return nullptr;
    left.reset(node);
    MarkComposite(classes, setFunction);
  }
  return left.release();
}

// Reads one operand with an optional sign in front, or with an AT or COLLATE suffix. The signed
// branch returns before the suffixes are looked at, so a signed operand cannot carry one at this
// level.
CTavNode* CTavParser::ParseFactor(CTavTypeClassSet& classes) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  const int32_t sign = Lex().TokenCode();
  const bool signed_ = sign == kTavTokPlus || sign == kTavTokMinus;
  // At most one sign is taken. A second one, as in - -a, reaches ParseValueSpec, which has no case
  // for it and fails with kExpressionExpected.
  if (signed_) Next();
  std::unique_ptr<CTavNode> operand(ParseFunctionOrPrimary(classes));
  if (!operand) return nullptr;

  if (signed_) {
    if (!classes.Numeric() && !classes.IsInterval()) return Fail(kDataTypesMismatch);
    classes.SetCharacter(0);
    classes.SetBit(0);
    classes.SetDatetime(0);
    // A plus sign adds no node: the operand itself is returned and keeps its markers, so +a still
    // counts as a column reference. A minus wraps the operand in a node and clears them.
    if (sign == kTavTokPlus) return operand.release();
    MarkComposite(classes, classes.SetFunction());
    return Wrap(factory->NewNeg(), operand);
  }

  if (Lex().TokenCode() == kTavTokAt) {
    if (!classes.IsDatetime()) return Fail(kDataTypesMismatch);
    Next();
    // Stays null for AT LOCAL; only the AT TIME ZONE branch fills it, so a missing right operand
    // is what tells the two forms apart in the finished node.
    std::unique_ptr<CTavNode> zone;
    uint32_t setFunction = classes.SetFunction();
    if (Lex().TokenCode() == kTavTokTime) {
      // Next returns the code of the token it moves to, so this steps over TIME and tests for ZONE
      // at once. The same idiom checks the opening parenthesis of the functions below.
      if (Next() != kTavTokZone) return Fail(kMissingZone);
      Next();
      CTavTypeClassSet zoneClasses;
      zone.reset(ParseIntervalValueExpression(zoneClasses));
      if (!zone) return nullptr;
      // ParseIntervalValueExpression lets a year-month interval through as well, but a zone
      // displacement is counted in hours and minutes, so the day-time class is asked for
      // separately.
      if (!zoneClasses.DayTime()) return Fail(kBadTimeZone);
      setFunction |= zoneClasses.SetFunction();
    } else if (Lex().TokenCode() == kTavTokLocal) {
      Next();
    } else {
      return Fail(kBadTimeZone);
    }
    // Whatever else the operand could have been, the result is a datetime and nothing more: a
    // column, which came in with all classes, leaves with only this one. The set-function marker
    // was copied out above because Fresh wipes it.
    Fresh(classes);
    classes.SetDatetime(1);
    MarkComposite(classes, setFunction);
    return Join(factory->NewAtTimeZone(), operand, zone);
  }

  if (Lex().TokenCode() == kTavTokCollate) {
    if (!classes.Character()) return Fail(kDataTypesMismatch);
    // Copied before Fresh clears the set, so that MAX(a) COLLATE c is still known to hold a set
    // function.
    const uint32_t setFunction = classes.SetFunction();
    std::unique_ptr<CTavNode> collate(ParseCollate());
    if (!collate) return nullptr;
    Fresh(classes);
    classes.SetCharacter(1);
    MarkComposite(classes, setFunction);
    return Join(factory->NewCharFactor(), operand, collate);
  }
  return operand.release();
}

// Looks at the current token only and consumes nothing; the chosen method finds the lexer still on
// the function word and reads its sub-code from there.
CTavNode* CTavParser::ParseFunctionOrPrimary(CTavTypeClassSet& classes) {
  switch (Lex().TokenCode()) {
    case kTavTokNumericFunction:
      return ParseNumericFunction(classes);
    case kTavTokStringFunction:
      return ParseStringFunction(classes);
    case kTavTokCurrentFunction:
      return ParseDatetimeFunction(classes);
    default:
      return ParsePrimary(classes);
  }
}

// --- Primaries ---------------------------------------------------------------------------

CTavNode* CTavParser::ParsePrimary(CTavTypeClassSet& classes) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  // Clears what an earlier use of the caller's class set may have left, so each branch below only
  // has to add its own classes and markers.
  Fresh(classes);
  switch (Lex().TokenCode()) {
    case kTavTokNullif:
      return ParseNullIf(classes);
    case kTavTokCoalesce:
      return ParseCoalesce(classes);
    case kTavTokSetFunction:
      return ParseSetFunction(classes);
    // ParseFunctionOrPrimary sends these tokens elsewhere, so they never arrive by that path. They
    // are refused for a caller that enters at ParsePrimary directly.
    case kTavTokNumericFunction:
    case kTavTokStringFunction:
    case kTavTokCurrentFunction:
      return Fail(kDataTypesMismatch);
    case kTavTokIdent: {
      // No type is looked up while parsing, so a column is taken to fit every class. The operators
      // and functions around it narrow the set as they are read.
      classes.SetAll();
      classes.SetColumnRef(1);
      return ParseColumnRef();
    }
    case kTavTokCase:
      return ParseCase(classes);
    case kTavTokCast:
      return ParseCast(classes);
    case kTavTokLParen:
      break;
    default:
      return ParseValueSpec(classes);
  }

  // "(" expression ")" first; when no expression can be read, the
  // parentheses hold a scalar subquery. A missing ")" after a complete
  // expression is an error of its own, not a reason to try the subquery.
  std::unique_ptr<CTavNode> inner;
  CTavTypeClassSet innerClasses;
  if (StepBack(kAltParenthesisedExpression, [&] {
        Next();
        CTavTypeClassSet read;
        std::unique_ptr<CTavNode> node(ParseValueExpression(read));
        // The body has no return value to report failure with, so a null node is turned into a
        // throw. That makes StepBack take this alternative as not matching and lets control reach
        // the subquery below.
        if (!node) TavThrow(kTavErrInternal, 0, nullptr);
        // The outer variables are set only once the whole expression has been read, so an attempt
        // that fails halfway leaves no stale classes or node behind.
        innerClasses = read;
        inner = std::move(node);
      })) {
    if (Lex().TokenCode() != kTavTokRParen) return Fail(kUnbalancedParen);
    Next();
    classes = innerClasses;
    return inner.release();
  }
  CTavList types;
  std::unique_ptr<CTavNode> subquery(
      ParseSubquery(&types, kSubqueryScalar));
  if (!subquery) return nullptr;
  // A scalar subquery is taken to fit every class, like a column. The marker is what lets
  // ParseSetFunction refuse a subquery as its argument.
  classes.SetAll();
  classes.SetSubquery(1);
  return subquery.release();
}

CTavNode* CTavParser::ParseValueSpec(CTavTypeClassSet& classes) {
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  const int32_t code = Lex().TokenCode();
  switch (code) {
    case kTavTokLiteral:
      return ParseLiteral(classes);
    case kTavTokParam:
    case kTavTokNamedParam: {
      // Both the plain and the named form of parameter get their number from AppendParam, at the
      // moment the token is read.
      const int32_t number = AppendParam();
      std::unique_ptr<CTavNodeParam> param(factory->NewParam());
      if (!param) return nullptr;
      param->SetNumber(number);
      Next();
      // A parameter followed by an interval qualifier is typed: its classes come from the
      // qualifier and it gets the typed-parameter marker. Without one nothing is known about its
      // type, so it fits every class.
      if (Lex().IsDatetimeField()) {
        CTavIntervalQual qualifier;
        ParseIntervalType(classes, qualifier);
        param->SetQualifier(qualifier);
        classes.SetTypedParam(1);
        Next();
      } else {
        classes.SetAll();
      }
      return param.release();
    }
    case kTavTokUser:
    case kTavTokCurrentUser:
    case kTavTokSessionUser:
    case kTavTokSystemUser: {
      std::unique_ptr<CTavNodeUser> user(factory->NewUser());
      if (!user) return nullptr;
      user->SetWhich(code == kTavTokUser          ? 1
                     : code == kTavTokCurrentUser ? 2
                     : code == kTavTokSessionUser ? 3
                                                  : 4);
      classes.Clear();
      classes.SetCharacter(1);
      Next();
      return user.release();
    }
    case kTavTokValue: {
      std::unique_ptr<CTavNode> value(factory->NewDomainValue());
      if (!value) return nullptr;
      Next();
      // VALUE stands for the value of a domain whose type is not known at this point, so it has to
      // fit every class.
      classes.SetAll();
      return value.release();
    }
    default:
      return Fail(kExpressionExpected);
  }
}

CTavNode* CTavParser::ParseLiteral(CTavTypeClassSet& classes) {
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  const CTavValue* literal = Lex().CurrentLiteral();
  // ParsePrimary arrives here by way of the literal case, but the token is tested again, and a
  // literal token without a value is refused before the pointer is used.
  if (Lex().TokenCode() != kTavTokLiteral || !literal) return Fail(kExpressionExpected);
  classes.Clear();
  switch (literal->TypeCode()) {
    case kTavTypeChar:
    case kTavTypeVarchar:
      classes.SetCharacter(1);
      break;
    case kTavTypeNumeric:
    case kTavTypeDecimal:
    case kTavTypeInteger:
    case kTavTypeSmallint:
    case kTavTypeFloat:
    case kTavTypeReal:
    case kTavTypeDouble:
      classes.SetNumeric(1);
      break;
    case kTavTypeDatetime:
      classes.SetDatetime(1);
      break;
    case kTavTypeInterval:
      classes.SetInterval(1);
      break;
    case kTavTypeBit:
    case kTavTypeBitVarying:
      classes.SetBit(1);
      break;
    // A literal of any other type leaves the class set empty, so a caller that requires a certain
    // class turns it down.
    default:
      break;
  }
  std::unique_ptr<CTavNodeLiteral> node(factory->NewLiteral());
  if (!node) return nullptr;
  // The value belongs to the lexer, so the node gets its own copy, and gets it before Next moves
  // on from the token.
  node->SetLiteral(literal->Clone());
  Next();
  return node.release();
}

// --- CAST, CASE, COALESCE, NULLIF -----------------------------------------------------------

CTavNode* CTavParser::ParseCast(CTavTypeClassSet& classes) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  if (Next() != kTavTokLParen) return Fail(kLeftParenExpected);
  Next();
  CTavTypeClassSet operandClasses;
  std::unique_ptr<CTavNode> operand;
  // NULL is not something ParseValueExpression accepts, so it is handled here. It gets all classes
  // because it can be cast to every type.
  if (Lex().TokenCode() == kTavTokNull) {
    operand.reset(factory->NewNull());
    if (!operand) return nullptr;
    operandClasses.SetAll();
    Next();
  } else {
    operand.reset(ParseValueExpression(operandClasses));
    if (!operand) return nullptr;
  }
  if (Lex().TokenCode() != kTavTokAs) return Fail(kMissingAs);
  Next();
  std::unique_ptr<CTavNode> target(ParseDataType());
  if (!target) return nullptr;

  const CTavTypeClassSet& o = operandClasses;
  const uint32_t setFunction = o.SetFunction();
  // The target is seen through two types: CTavNodeCastTarget supplies the general type code and
  // CTavNodeCastType the datetime or interval sub-code. If the node is no CTavNodeCastTarget the
  // code is 0 and the result fits every class.
  auto* castTarget = dynamic_cast<CTavNodeCastTarget*>(target.get());
  auto* castType = dynamic_cast<CTavNodeCastType*>(target.get());
  const int32_t typeCode = castTarget ? castTarget->TargetTypeCode() : 0;
  bool allowed = true;
  bool known = true;
  CTavTypeClassSet result;
  switch (typeCode) {
    case 0:
      result.SetAll();
      break;
    // A character target leaves allowed at true, so every kind of operand can be cast to text.
    case kTavTypeChar:
    case kTavTypeVarchar:
      result.SetCharacter(1);
      break;
    case kTavTypeNumeric:
    case kTavTypeDecimal:
    case kTavTypeInteger:
    case kTavTypeSmallint:
    case kTavTypeFloat:
    case kTavTypeReal:
    case kTavTypeDouble:
      allowed = o.Character() || o.Numeric() || o.IsInterval();
      result.SetNumeric(1);
      break;
    case kTavTypeDatetime: {
      const int32_t sub = castType ? castType->TargetDatetimeCode() : 0;
      if (sub == 2 || sub == 4) {  // TIME [WITH TIME ZONE]
        // TIME takes no plain date, since a date has no time of day: CAST(CURRENT_DATE AS TIME)
        // has only the date class and ends in kWrongCast. TIMESTAMP below takes any datetime, so
        // the same operand passes there.
        allowed = o.Character() || o.Time() || o.Timestamp();
        result.SetTime(1);
      } else if (sub == 3 || sub == 5) {  // TIMESTAMP [WITH TIME ZONE]
        allowed = o.Character() || o.IsDatetime();
        result.SetTimestamp(1);
      } else {  // DATE
        allowed = o.Character() || o.Date() || o.Timestamp();
        result.SetDate(1);
      }
      break;
    }
    case kTavTypeInterval: {
      const int32_t q = castType ? castType->TargetIntervalCode() : 0;
      // Intervals of years and months do not mix with those of days and shorter units, so each
      // kind accepts only its own, besides character and numeric operands.
      if (q == kTavIvYear || q == kTavIvMonth || q == kTavIvYearToMonth) {
        allowed = o.Character() || o.YearMonth() || o.Numeric();
        result.SetYearMonth(1);
      } else {
        allowed = o.Character() || o.DayTime() || o.Numeric();
        result.SetDayTime(1);
      }
      break;
    }
    case kTavTypeBit:
    case kTavTypeBitVarying:
      allowed = o.Character() || o.Bit();
      result.SetBit(1);
      break;
    default:
      known = false;  // a driver's own type: the classes stay as they were
      break;
  }
  // Tested before the closing parenthesis, so a forbidden cast is reported as such even when the
  // parenthesis is missing too.
  if (!allowed) return Fail(kWrongCast);
  if (known) classes = result;
  MarkComposite(classes, setFunction);
  if (Lex().TokenCode() != kTavTokRParen) return Fail(kUnbalancedParen);
  Next();
  return Join(factory->NewCast(), operand, target);
}

// Reads both forms of CASE. The result classes begin with everything and are narrowed by each THEN
// and ELSE; in the simple form a second set does the same for the operand and its WHEN values.
CTavNode* CTavParser::ParseCase(CTavTypeClassSet& classes) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  classes.SetAll();
  uint32_t setFunction = 0;
  Next();
  // Anything but WHEN right after CASE must be the operand of the simple form.
  const bool simple = Lex().TokenCode() != kTavTokWhen;
  std::unique_ptr<CTavNode> operand;
  CTavTypeClassSet operandClasses;
  if (simple) {
    operand.reset(ParseValueExpression(operandClasses));
    if (!operand) return nullptr;
    setFunction |= operandClasses.SetFunction();
  }
  if (Lex().TokenCode() != kTavTokWhen) return Fail(kMissingWhen);
  Next();

  // NULL or a value expression sharing a class with the results so far.
  auto readResult = [&]() -> CTavNode* {
    // NULL goes with every type, so it neither narrows the classes nor is checked against them. If
    // all results are NULL, the CASE keeps all classes.
    if (Lex().TokenCode() == kTavTokNull) {
      CTavNode* null = factory->NewNull();
      if (null) Next();
      return null;
    }
    CTavTypeClassSet resultClasses;
    std::unique_ptr<CTavNode> result(ParseValueExpression(resultClasses));
    if (!result) return nullptr;
    // Tested before narrowing. With THEN 1 ELSE 'x' the first result leaves numeric only, the
    // second offers character only, they share nothing and the CASE is refused.
    if (!resultClasses.Intersects(classes)) return Fail(kDataTypesMismatch);
    classes.Intersect(resultClasses);
    setFunction |= resultClasses.SetFunction();
    return result.release();
  };

  std::unique_ptr<CTavList> items(new CTavList());
  for (;;) {
    std::unique_ptr<CTavNode> when;
    if (simple) {
      CTavTypeClassSet whenClasses;
      when.reset(ParseValueExpression(whenClasses));
      if (!when) return nullptr;
      if (!whenClasses.Intersects(operandClasses)) return Fail(kDataTypesMismatch);
      // Narrowing the operand makes the WHEN values agree with each other and not just with the
      // operand: in CASE c WHEN 1 ... WHEN 'a' the column starts with all classes, is numeric
      // after 1, and 'a' then fails.
      operandClasses.Intersect(whenClasses);
      setFunction |= whenClasses.SetFunction();
    } else {
      when.reset(ParseSearchCondition());
      if (!when) return nullptr;
      // ParseSearchCondition reports no classes, so the finished tree has to be searched for a set
      // function instead.
      if (HoldsSetFunction(when.get())) setFunction = 1;
    }
    if (Lex().TokenCode() != kTavTokThen) return Fail(kMissingThen);
    // Conditions and results share one flat list in turn: the WHEN of pair k, counted from 0, is
    // at index 2k and its THEN at 2k + 1. The two Append calls must stay in this order.
    if (!AppendNode(*items, when)) return nullptr;
    Next();
    std::unique_ptr<CTavNode> then(readResult());
    if (!then) return nullptr;
    if (!AppendNode(*items, then)) return nullptr;
    if (Lex().TokenCode() != kTavTokWhen) break;
    Next();
  }
  // Stays null when no ELSE is written, which is different from ELSE NULL, where it holds a null
  // node.
  std::unique_ptr<CTavNode> otherwise;
  if (Lex().TokenCode() == kTavTokElse) {
    Next();
    otherwise.reset(readResult());
    if (!otherwise) return nullptr;
  }
  if (Lex().TokenCode() != kTavTokEnd) return Fail(kMissingEnd);
  Next();
  // Runs only after the last result has been read, because readResult keeps changing both classes
  // and setFunction through its captures.
  MarkComposite(classes, setFunction);

  if (simple) {
    std::unique_ptr<CTavNodeSimpleCase> node(factory->NewSimpleCase());
    if (!node) return nullptr;
    node->SetOperand(operand.release());
    node->SetList(items.release());
    node->SetElse(otherwise.release());
    return node.release();
  }
  std::unique_ptr<CTavNodeSearchedCase> node(factory->NewSearchedCase());
  if (!node) return nullptr;
  node->SetList(items.release());
  node->SetElse(otherwise.release());
  return node.release();
}

CTavNode* CTavParser::ParseCoalesce(CTavTypeClassSet& classes) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  if (Next() != kTavTokLParen) return Fail(kLeftParenExpected);
  Next();
  classes.SetAll();
  uint32_t setFunction = 0;
  std::unique_ptr<CTavList> items(new CTavList());
  for (;;) {
    CTavTypeClassSet itemClasses;
    std::unique_ptr<CTavNode> item(ParseValueExpression(itemClasses));
    if (!item) return nullptr;
    // Each item must share a class with what all the earlier ones left over. In COALESCE(c, 1,
    // 'a') the column allows everything, 1 narrows it to numeric, and 'a' is refused.
    if (!itemClasses.Intersects(classes)) return Fail(kDataTypesMismatch);
    classes.Intersect(itemClasses);
    setFunction |= itemClasses.SetFunction();
    if (!AppendNode(*items, item)) return nullptr;
    if (Lex().TokenCode() != kTavTokComma) break;
    Next();
  }
  if (Lex().TokenCode() != kTavTokRParen) return Fail(kUnbalancedParen);
  Next();
  MarkComposite(classes, setFunction);
  std::unique_ptr<CTavNodeCoalesce> node(factory->NewCoalesce());
  if (!node) return nullptr;
  node->SetList(items.release());
  return node.release();
}

CTavNode* CTavParser::ParseNullIf(CTavTypeClassSet& classes) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  if (Next() != kTavTokLParen) return Fail(kLeftParenExpected);
  Next();
  // The first operand is read straight into the caller's set, which the second then narrows; the
  // result can only be of a class that both can take.
  std::unique_ptr<CTavNode> first(ParseValueExpression(classes));
  if (!first) return nullptr;
  if (Lex().TokenCode() != kTavTokComma) return Fail(kMissingComma);
  Next();
  CTavTypeClassSet secondClasses;
  std::unique_ptr<CTavNode> second(ParseValueExpression(secondClasses));
  if (!second) return nullptr;
  if (!secondClasses.Intersects(classes)) return Fail(kDataTypesMismatch);
  const uint32_t setFunction = classes.SetFunction() | secondClasses.SetFunction();
  classes.Intersect(secondClasses);
  if (Lex().TokenCode() != kTavTokRParen) return Fail(kUnbalancedParen);
  Next();
  MarkComposite(classes, setFunction);
  return Join(factory->NewNullIf(), first, second);
}

// --- Functions ----------------------------------------------------------------------------

CTavNode* CTavParser::ParseSetFunction(CTavTypeClassSet& classes) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  // The sub-code belongs to the function word, so it has to be read before Next moves the lexer
  // off it. The other function productions do the same.
  const int32_t function = Lex().FunctionSubCode();
  Fresh(classes);
  if (Next() != kTavTokLParen) return Fail(kLeftParenExpected);
  Next();
  std::unique_ptr<CTavNode> argument;
  int32_t distinct = 0;
  if (Lex().TokenCode() == kTavTokStar) {
    if (function != kFnCount) return Fail(kMisleadingStar);
    Next();
  } else {
    if (Lex().TokenCode() == kTavTokDistinct) distinct = 1;
    if (Lex().TokenCode() == kTavTokDistinct || Lex().TokenCode() == kTavTokAll) Next();
    CTavTypeClassSet argumentClasses;
    argument.reset(ParseValueExpression(argumentClasses));
    if (!argument) return nullptr;
    if ((function == kFnSum || function == kFnAvg) && !argumentClasses.IsArithmetic())
      return Fail(kDataTypesMismatch);
    // The marker is passed up by every composite node, so nesting is found at any depth: in SUM(1
    // + MAX(a)) the addition takes it over from MAX and the argument is refused here.
    if (argumentClasses.SetFunction() || argumentClasses.Subquery())
      return Fail(kNestedSetFunction);
    classes = argumentClasses;
  }
  // SUM(a) is no column reference, whatever its argument is.
  MarkComposite(classes, 1);
  if (Lex().TokenCode() != kTavTokRParen) return Fail(kUnbalancedParen);
  Next();

  CTavNodeSetFunc* node = nullptr;
  switch (function) {
    case kFnAvg:
      node = factory->NewAvg();
      break;
    case kFnCount:
      // The argument is null only when a star was read, so this is what tells COUNT(a) from
      // COUNT(*).
      node = argument ? static_cast<CTavNodeSetFunc*>(factory->NewCount())
                      : static_cast<CTavNodeSetFunc*>(factory->NewCountStar());
      break;
    case kFnMax:
      node = factory->NewMax();
      // DISTINCT is accepted in the text but not kept, since dropping duplicates cannot change the
      // largest or smallest value.
      distinct = 0;
      break;
    case kFnMin:
      node = factory->NewMin();
      distinct = 0;
      break;
    case kFnSum:
      node = factory->NewSum();
      break;
    default:
      return Fail(kTavErrInternal);
  }
  if (!node) return nullptr;
  if (function == kFnAvg || function == kFnCount || function == kFnSum) classes.SetNumeric(1);
  // For COUNT(*) this stores a null child. No step after the node's creation can fail, which is
  // why a plain pointer is enough for it.
  node->SetChild(argument.release());
  node->SetDistinct(distinct);
  return node;
}

CTavNode* CTavParser::ParseNumericFunction(CTavTypeClassSet& classes) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  const int32_t function = Lex().FunctionSubCode();
  Fresh(classes);
  // The result class is fixed at the start. The operands are read into class sets of their own, so
  // a datetime in EXTRACT or a string in POSITION does not leak into it.
  classes.SetNumeric(1);
  if (Next() != kTavTokLParen) return Fail(kLeftParenExpected);
  Next();
  std::unique_ptr<CTavNode> node;
  uint32_t setFunction = 0;
  switch (function) {
    case kFnExtract: {
      int32_t field = -1;
      switch (Lex().TokenCode()) {
        case kTavTokYear: field = 0; break;
        case kTavTokMonth: field = 1; break;
        case kTavTokDay: field = 2; break;
        case kTavTokHour: field = 3; break;
        case kTavTokMinute: field = 4; break;
        case kTavTokSecond: field = 5; break;
        case kTavTokTimezoneHour: field = 6; break;
        case kTavTokTimezoneMinute: field = 7; break;
        default: return Fail(kWrongExtractField);
      }
      if (Next() != kTavTokFrom) return Fail(kFromExpected);
      Next();
      CTavTypeClassSet sourceClasses;
      std::unique_ptr<CTavNode> source(ParseValueExpression(sourceClasses));
      if (!source) return nullptr;
      // EXTRACT takes its source from datetimes and intervals; the field written is not compared
      // with the source's kind at this point.
      if (!sourceClasses.IsDatetime() && !sourceClasses.IsInterval())
        return Fail(kDataTypesMismatch);
      setFunction = sourceClasses.SetFunction();
      std::unique_ptr<CTavNodeExtract> extract(factory->NewExtract());
      if (!extract) return nullptr;
      extract->SetField(field);
      node.reset(Wrap(extract.release(), source));
      break;
    }
    case kFnPosition: {
      CTavTypeClassSet c1;
      std::unique_ptr<CTavNode> search(ParseStringValueExpression(c1));
      if (!search) return nullptr;
      // ParseStringValueExpression also lets pure bit strings through, so the character class is
      // asked for again on both operands.
      if (!c1.Character()) return Fail(kDataTypesMismatch);
      if (Lex().TokenCode() != kTavTokIn) return Fail(kExpectedIn);
      Next();
      CTavTypeClassSet c2;
      std::unique_ptr<CTavNode> source(ParseStringValueExpression(c2));
      if (!source) return nullptr;
      if (!c2.Character()) return Fail(kDataTypesMismatch);
      setFunction = c1.SetFunction() | c2.SetFunction();
      node.reset(Join(factory->NewPosition(), search, source));
      break;
    }
    case kFnCharLength:
    case kFnOctetLength:
    case kFnBitLength: {
      CTavTypeClassSet c;
      std::unique_ptr<CTavNode> source(ParseStringValueExpression(c));
      if (!source) return nullptr;
      setFunction = c.SetFunction();
      CTavNodeUnary* length =
          function == kFnCharLength    ? static_cast<CTavNodeUnary*>(factory->NewCharLength())
          : function == kFnOctetLength ? static_cast<CTavNodeUnary*>(factory->NewOctetLength())
                                       : static_cast<CTavNodeUnary*>(factory->NewBitLength());
      node.reset(Wrap(length, source));
      break;
    }
    default:
      return Fail(kTavErrInternal);
  }
  // Catches a null from Wrap or Join for all the branches, before the closing parenthesis they
  // share is consumed.
  if (!node) return nullptr;
  MarkComposite(classes, setFunction);
  if (Lex().TokenCode() != kTavTokRParen) return Fail(kUnbalancedParen);
  Next();
  return node.release();
}

CTavNode* CTavParser::ParseStringFunction(CTavTypeClassSet& classes) {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  const int32_t function = Lex().FunctionSubCode();
  Fresh(classes);
  // Starts with both string classes; CONVERT, TRANSLATE, UPPER and LOWER take the bit class away
  // in their branches.
  classes.SetCharacter(1);
  classes.SetBit(1);
  if (Next() != kTavTokLParen) return Fail(kLeftParenExpected);
  Next();
  uint32_t setFunction = 0;
  // A string value expression that must have the character class.
  auto readCharacter = [&](std::unique_ptr<CTavNode>& out) -> bool {
    CTavTypeClassSet c;
    out.reset(ParseStringValueExpression(c));
    if (!out) return false;
    // The helper returns a bool, so the comma drops the pointer that Fail returns and keeps only
    // the recorded error. Its callers just return null, without reporting a second one.
    if (!c.Character()) return Fail(kDataTypesMismatch), false;
    setFunction |= c.SetFunction();
    return true;
  };
  std::unique_ptr<CTavNode> node;
  switch (function) {
    case kFnConvert:
    case kFnTranslate: {
      std::unique_ptr<CTavNode> source;
      if (!readCharacter(source)) return nullptr;
      classes.SetBit(0);
      if (Lex().TokenCode() != kTavTokUsing) return Fail(kExpectedUsing);
      // Only the first token is tested here; ParseQualifiedName starts on it and reads the rest of
      // a name with several parts.
      if (Next() != kTavTokIdent) return Fail(kTranslationNameExpected);
      std::unique_ptr<CTavNode> name(ParseQualifiedName());
      if (!name) return Fail(kTranslationNameExpected);
      node.reset(Join(function == kFnConvert
                          ? static_cast<CTavNodeBinary*>(factory->NewConvert())
                          : static_cast<CTavNodeBinary*>(factory->NewTranslate()),
                      source, name));
      break;
    }
    case kFnUpper:
    case kFnLower: {
      std::unique_ptr<CTavNode> source;
      if (!readCharacter(source)) return nullptr;
      classes.SetBit(0);
      node.reset(Wrap(function == kFnUpper ? static_cast<CTavNodeUnary*>(factory->NewUpper())
                                           : static_cast<CTavNodeUnary*>(factory->NewLower()),
                      source));
      break;
    }
    case kFnSubstring: {
      CTavTypeClassSet c;
      std::unique_ptr<CTavNode> source(ParseStringValueExpression(c));
      if (!source) return nullptr;
      setFunction |= c.SetFunction();
      if (Lex().TokenCode() != kTavTokFrom) return Fail(kFromExpected);
      Next();
      CTavTypeClassSet startClasses;
      std::unique_ptr<CTavNode> start(ParseNumericValueExpression(startClasses));
      if (!start) return nullptr;
      setFunction |= startClasses.SetFunction();
      std::unique_ptr<CTavNode> length;
      if (Lex().TokenCode() == kTavTokFor) {
        Next();
        CTavTypeClassSet lengthClasses;
        length.reset(ParseNumericValueExpression(lengthClasses));
        if (!length) return nullptr;
        setFunction |= lengthClasses.SetFunction();
      }
      std::unique_ptr<CTavNodeSubstring> substring(factory->NewSubstring());
      if (!substring) return nullptr;
      // Join attaches only two operands, so the third is set beforehand. It stays null when there
      // is no FOR.
      substring->SetLength(length.release());
      node.reset(Join(substring.release(), source, start));
      break;
    }
    case kFnTrim: {
      int32_t spec = 2;  // BOTH
      bool specWritten = true;
      switch (Lex().TokenCode()) {
        case kTavTokLeading: spec = 0; break;
        case kTavTokTrailing: spec = 1; break;
        case kTavTokBoth: spec = 2; break;
        default: specWritten = false; break;
      }
      std::unique_ptr<CTavNode> trimChar;
      std::unique_ptr<CTavNode> source;
      if (specWritten) {
        Next();
        // TRIM(LEADING FROM s) names no character: the first test sees FROM, readCharacter is not
        // called and trimChar stays null.
        if (Lex().TokenCode() != kTavTokFrom && !readCharacter(trimChar)) return nullptr;
        if (Lex().TokenCode() != kTavTokFrom) return Fail(kFromExpected);
        Next();
        if (!readCharacter(source)) return nullptr;
      } else {
        // Without a leading word the first expression can be either operand, and only the next
        // token decides. In TRIM('x' FROM s) it is the character to trim, in TRIM(s) it is the
        // source; both trim at both ends.
        std::unique_ptr<CTavNode> first;
        if (!readCharacter(first)) return nullptr;
        if (Lex().TokenCode() == kTavTokFrom) {
          Next();
          trimChar = std::move(first);
          if (!readCharacter(source)) return nullptr;
        } else {
          source = std::move(first);
        }
      }
      std::unique_ptr<CTavNodeTrim> trim(factory->NewTrim());
      if (!trim) return nullptr;
      trim->SetSpec(spec);
      // The source goes in as the left operand although it is written last. The right one is null
      // when no trim character was given.
      node.reset(Join(trim.release(), source, trimChar));
      break;
    }
    default:
      return Fail(kTavErrInternal);
  }
  if (!node) return nullptr;
  MarkComposite(classes, setFunction);
  if (Lex().TokenCode() != kTavTokRParen) return Fail(kUnbalancedParen);
  Next();
  return node.release();
}

CTavNode* CTavParser::ParseDatetimeFunction(CTavTypeClassSet& classes) {
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  const int32_t function = Lex().FunctionSubCode();
  Fresh(classes);
  Next();
  // CURRENT_DATE takes no precision, so it returns before a parenthesis is looked at; one written
  // after it is left for the caller.
  if (function == kFnCurrentDate) {
    classes.SetDate(1);
    return factory->NewCurrentDate();
  }
  int32_t precision = 0;
  if (Lex().TokenCode() == kTavTokLParen) {
    Next();
    // A precision beyond what TIME and TIMESTAMP hold is refused like a
    // missing one.
    const auto* value = dynamic_cast<const CTavInteger*>(Lex().CurrentLiteral());
    // The dynamic_cast gives null when there is no literal or it is of another type, so value is
    // tested before use. CURRENT_TIME(6) passes, while CURRENT_TIME(7) and CURRENT_TIME() fail
    // with the same code.
    if (!Lex().IsIntegerLiteral() || !value || value->Value() < 0 ||
        value->Value() > kMaxTimePrecision)
      return Fail(kMissingTimePrecision);
    // Copied before Next, because value points to the literal of the token that is about to be
    // left.
    precision = value->Value();
    if (Next() != kTavTokRParen) return Fail(kUnbalancedParen);
    Next();
  }
  if (function == kFnCurrentTime) {
    std::unique_ptr<CTavNodeCurrentTime> node(factory->NewCurrentTime());
    if (!node) return nullptr;
    node->SetPrecision(precision);
    classes.SetTime(1);
    return node.release();
  }
  std::unique_ptr<CTavNodeCurrentTimestamp> node(factory->NewCurrentTimestamp());
  if (!node) return nullptr;
  node->SetPrecision(precision);
  classes.SetTimestamp(1);
  return node.release();
}
