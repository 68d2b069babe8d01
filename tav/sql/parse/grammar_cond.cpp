// SQL statements and parser: the search-condition and predicate productions
// (OR, AND, NOT, IS truth value, comparisons, BETWEEN, IN, LIKE, IS NULL,
// MATCH, OVERLAPS, EXISTS, UNIQUE). Operands are row value constructors.
#include <memory>

#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/sql/eval/boolean.h"
#include "tav/sql/eval/compare.h"
#include "tav/sql/eval/in.h"
#include "tav/sql/eval/isnull.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/eval/predicates.h"
#include "tav/sql/eval/quantified.h"
#include "tav/sql/eval/subquery.h"
#include "tav/sql/parse/factory.h"
#include "tav/sql/parse/grammar.h"
#include "tav/sql/parse/parser.h"
#include "tav/sql/parse/typeclass.h"

using namespace tavgrammar;  // the shared codes, Fail, Join, Wrap

namespace {

// Parses a search condition by recursive descent and builds its expression tree. Control runs from
// OR through AND, NOT and IS down to a parenthesised condition or a predicate, so the deeper a
// production sits, the tighter its operator binds. The productions share the lexer's current token
// as their position, and a predicate chooses its helper by the token that follows its left
// operand. Finished subtrees go back up as raw pointers that the receiver owns, with null for
// failure; in between, unique_ptr locals hold them so that an early return frees them.
constexpr TavConditionCode kWrongNot = 0x371e;
constexpr TavConditionCode kNullExpected = 0x371f;
constexpr TavConditionCode kCompareExpected = 0x3720;
constexpr TavConditionCode kMaskNotCharacter = 0x3722;
constexpr TavConditionCode kEscapeExpected = 0x3723;
constexpr TavConditionCode kBetweenAndMissing = 0x3725;
constexpr TavConditionCode kOverlapsDegree = 0x3738;
constexpr TavConditionCode kWrongToken = 0x3748;
constexpr TavConditionCode kParamWrongPlace = 0x378A;

// Alternative ids of the condition productions (the expression range,
// 2000-2999, from 2100 on).
constexpr int32_t kAltParenthesisedCondition = 2101;
constexpr int32_t kAltInSubquery = 2102;

// Two degrees clash only when both are known (an empty type list leaves
// the degree open).
bool DegreesDiffer(const CTavList* a, const CTavList* b) {
  // A null list counts as degree 0, the same as an empty one. Degrees 2 and 3 clash, while 2 and 0
  // pass because one side is unknown.
  const int32_t na = a ? a->Count() : 0;
  const int32_t nb = b ? b->Count() : 0;
  return na != 0 && nb != 0 && na != nb;
}

}  // namespace

// --- Boolean operators ----------------------------------------------------------------------

CTavNode* CTavParser::ParseSearchCondition() {
  // Loops instead of recursing on the right, which makes OR left-associative: a OR b OR c becomes
  // OR(OR(a, b), c).
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  std::unique_ptr<CTavNode> left(ParseBooleanTerm());
  if (!left) return nullptr;
  // The depth guard is taken once per call, yet each turn of the loop puts another level on the
  // tree, so the chain is asked separately for every operator.
  CTavParseChain chain(*this);
  while (Lex().TokenCode() == kTavTokOr) {
    if (!chain.Step()) return nullptr;
    Next();
    std::unique_ptr<CTavNode> right(ParseBooleanTerm());
    if (!right) return nullptr;
    CTavNode* node = Join(factory->NewOr(), left, right);
    if (!node) return nullptr;
    // Join has already emptied left into the new node, so this reset deletes nothing and makes the
    // grown tree the left operand of the next OR. Had Join returned null, left and right would
    // still own their subtrees and free them on return.
    left.reset(node);
  }
  return left.release();
}

// Works like ParseSearchCondition, one level tighter. As its result is an operand of OR, a OR b
// AND c becomes OR(a, AND(b, c)).
CTavNode* CTavParser::ParseBooleanTerm() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  std::unique_ptr<CTavNode> left(ParseBooleanFactor());
  if (!left) return nullptr;
  CTavParseChain chain(*this);
  while (Lex().TokenCode() == kTavTokAnd) {
    if (!chain.Step()) return nullptr;
    Next();
    std::unique_ptr<CTavNode> right(ParseBooleanFactor());
    if (!right) return nullptr;
    CTavNode* node = Join(factory->NewAnd(), left, right);
    if (!node) return nullptr;
    left.reset(node);
  }
  return left.release();
}

// The NOT is consumed first but applied last, around the whole boolean test: NOT (a = b) IS TRUE
// becomes Not(IsTruth(a = b)), not IsTruth(Not(a = b)).
CTavNode* CTavParser::ParseBooleanFactor() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  const bool negated = Lex().TokenCode() == kTavTokNot;
  if (negated) Next();
  std::unique_ptr<CTavNode> test(ParseBooleanTest());
  if (!test) return nullptr;
  if (!negated) return test.release();
  return Wrap(factory->NewNot(), test);
}

// Sees an IS only when it follows a complete condition, as in (a = b) IS TRUE. An IS directly
// after a predicate's operand is taken earlier by ParsePredicate, which accepts only NULL there.
CTavNode* CTavParser::ParseBooleanTest() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  std::unique_ptr<CTavNode> primary(ParseBooleanPrimary());
  if (!primary) return nullptr;
  if (Lex().TokenCode() != kTavTokIs) return primary.release();
  Next();
  const bool negated = Lex().TokenCode() == kTavTokNot;
  if (negated) Next();
  int32_t truth = 0;
  switch (Lex().TokenCode()) {
    case kTavTokTrue:
      truth = TAV_TRUE;
      break;
    case kTavTokFalse:
      truth = TAV_FALSE;
      break;
    case kTavTokUnknown:
      truth = TAV_UNKNOWN;
      break;
    default:
      // Reading any other word as FALSE would turn (a = b) IS NULL into a
      // different test than the one written.
      return Fail(kWrongToken);
  }
  // Kept under its own type until the truth value is set, because SetTruth is not reached through
  // the general node pointer.
  std::unique_ptr<CTavNodeIsTruth> isTruth(factory->NewIsTruth());
  if (!isTruth) return nullptr;
  isTruth->SetTruth(truth);
  isTruth->SetChild(primary.release());
  Next();
  // Wrap takes a reference to a unique_ptr of the base node type, so ownership moves to one before
  // the optional NOT is added.
  std::unique_ptr<CTavNode> node(isTruth.release());
  if (!negated) return node.release();
  return Wrap(factory->NewNot(), node);
}

CTavNode* CTavParser::ParseBooleanPrimary() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Lex().TokenCode() == kTavTokLParen) {
    // "(" condition ")" first; any failure, a missing ")" included, reads
    // the "(" as the start of a predicate's operand instead: (a + b) = c.
    std::unique_ptr<CTavNode> condition;
    // For (a + b) = c the attempt reads a + b, meets the ")" where a comparison should stand and
    // raises; the alternative fails and ParsePredicate starts again at the "(".
    if (StepBack(kAltParenthesisedCondition, [&] {
          Next();
          std::unique_ptr<CTavNode> inner(ParseSearchCondition());
          // The lambda returns nothing, so a null result has to be turned into a raise; otherwise
          // the alternative would count as matched with no condition in hand.
          if (!inner) TavThrow(kTavErrInternal, 0, nullptr);
          if (Lex().TokenCode() != kTavTokRParen) TavThrow(kUnbalancedParen, 0, nullptr);
          Next();
          // Handed out only after the ")" has been read, so condition stays empty unless the whole
          // alternative succeeded.
          condition = std::move(inner);
        }))
      return condition.release();
  }
  return ParsePredicate();
}

// --- Predicates -------------------------------------------------------------------------------

CTavNode* CTavParser::ParsePredicate() {
  // Reads the left operand first and lets the next token select the predicate. EXISTS and UNIQUE
  // branch off before that, having no left operand. The helpers that receive left move it out, so
  // it is empty once they return.
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  const int32_t first = Lex().TokenCode();
  if (first == kTavTokExists || first == kTavTokUnique) return ParseSubqueryPredicate();

  // Comparing the parameter count before and after the operand shows whether the operand itself
  // contains a parameter, which the BETWEEN case needs to know.
  const int32_t paramsBefore = ParamCount();
  CTavList types;
  std::unique_ptr<CTavNode> left(ParseRowValueConstructor(&types));
  if (!left) return nullptr;
  const bool leftHasParams = ParamCount() > paramsBefore;

  int32_t code = Lex().TokenCode();
  // The operator stays in code while the lexer moves on, since only the following token tells a =
  // ALL (subquery) from a = b.
  if (Lex().IsComparisonOp()) {
    Next();
    if (Lex().IsQuantifier()) return ParseQuantifiedComparison(left, code);
    return ParseComparison(left, &types, code);
  }
  bool negated = false;
  // This NOT stands after the operand, as in a NOT IN (1, 2), and is separate from the leading NOT
  // of ParseBooleanFactor. Only IN, BETWEEN and LIKE may follow it, so a NOT = b raises kWrongNot.
  if (code == kTavTokNot) {
    code = Next();
    if (code != kTavTokIn && code != kTavTokBetween && code != kTavTokLike)
      return Fail(kWrongNot);
    negated = true;
  }
  std::unique_ptr<CTavNode> node;
  switch (code) {
    case kTavTokIn:
      node.reset(ParseIn(left, &types));
      break;
    case kTavTokBetween:
      // The rewrite writes the operand twice; a parameter in it would then
      // stand twice in the printed text but once among the descriptors.
      if (leftHasParams) return Fail(kParamWrongPlace);
      // Returns directly because ParseBetween adds the NOT itself; going on to the shared Wrap at
      // the end would negate twice.
      return ParseBetween(left, &types, negated ? 1 : 0);
    case kTavTokLike:
      node.reset(ParseLike(left, &types));
      break;
    // Here the NOT comes after IS, so a IS NOT NULL sets the same flag and ends as Not(IsNull(a))
    // through the shared Wrap below.
    case kTavTokIs: {
      if (Next() == kTavTokNot) {
        negated = true;
        Next();
      }
      if (Lex().TokenCode() != kTavTokNull) return Fail(kNullExpected);
      node.reset(Wrap(factory->NewIsNull(), left));
      if (!node) return nullptr;
      Next();
      break;
    }
    case kTavTokMatch:
      return ParseMatch(left);
    case kTavTokOverlaps: {
      // Each side must be a pair. Degree 0 means unknown and is let through, so only a known
      // degree other than 2 raises.
      if (types.Count() != 0 && types.Count() != 2) return Fail(kOverlapsDegree);
      Next();
      CTavList rightTypes;
      std::unique_ptr<CTavNode> right(ParseRowValueConstructor(&rightTypes));
      if (!right) return nullptr;
      if (rightTypes.Count() != 0 && rightTypes.Count() != 2) return Fail(kOverlapsDegree);
      return Join(factory->NewOverlaps(), left, right);
    }
    default:
      return Fail(kCompareExpected);
  }
  if (!node) return nullptr;
  if (!negated) return node.release();
  return Wrap(factory->NewNot(), node);
}

CTavNode* CTavParser::ParseComparison(std::unique_ptr<CTavNode>& left, CTavList* leftTypes,
                                      int32_t op) {
  // Takes the operand over at once, so every early return below frees it here and the caller's
  // pointer is already null.
  std::unique_ptr<CTavNode> owned(std::move(left));
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  CTavList rightTypes;
  std::unique_ptr<CTavNode> right(ParseRowValueConstructor(&rightTypes));
  if (!right) return nullptr;
  // Row operands must agree in degree: (a, b) = (1, 2, 3) compares 2 with 3 and raises.
  if (DegreesDiffer(leftTypes, &rightTypes)) return Fail(kDegreeViolation);
  CTavNodeBinary* node = nullptr;
  switch (op) {
    case kTavTokEq: node = factory->NewEq(); break;
    case kTavTokNe: node = factory->NewNe(); break;
    case kTavTokLt: node = factory->NewLt(); break;
    case kTavTokLe: node = factory->NewLe(); break;
    case kTavTokGt: node = factory->NewGt(); break;
    case kTavTokGe: node = factory->NewGe(); break;
    default: return Fail(kCompareExpected);
  }
  // A null node from the factory needs no check of its own: Join answers null and both operands
  // are freed here.
  return Join(node, owned, right);
}

// Entered with the quantifier as the current token and the operator already consumed, which is why
// op arrives as an argument.
CTavNode* CTavParser::ParseQuantifiedComparison(std::unique_ptr<CTavNode>& left, int32_t op) {
  std::unique_ptr<CTavNode> owned(std::move(left));
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  // Whatever is not ALL is treated as ANY, which relies on the caller having checked IsQuantifier
  // first.
  const bool all = Lex().TokenCode() == kTavTokAll;
  Next();
  CTavList types;
  std::unique_ptr<CTavNode> subquery(ParseSubquery(&types, kSubqueryTable));
  if (!subquery) return nullptr;
  CTavNodeBinary* node = nullptr;
  switch (op) {
    // The cast gives both arms of the conditional one common pointer type; the ALL and ANY nodes
    // are used only through their binary base from here on.
    case kTavTokEq: node = all ? static_cast<CTavNodeBinary*>(factory->NewEqAll()) : factory->NewEqAny(); break;
    case kTavTokNe: node = all ? static_cast<CTavNodeBinary*>(factory->NewNeAll()) : factory->NewNeAny(); break;
    case kTavTokLt: node = all ? static_cast<CTavNodeBinary*>(factory->NewLtAll()) : factory->NewLtAny(); break;
    case kTavTokLe: node = all ? static_cast<CTavNodeBinary*>(factory->NewLeAll()) : factory->NewLeAny(); break;
    case kTavTokGt: node = all ? static_cast<CTavNodeBinary*>(factory->NewGtAll()) : factory->NewGtAny(); break;
    case kTavTokGe: node = all ? static_cast<CTavNodeBinary*>(factory->NewGeAll()) : factory->NewGeAny(); break;
    default: return Fail(kCompareExpected);
  }
  return Join(node, owned, subquery);
}

// Builds no node of its own kind: a BETWEEN 1 AND 5 becomes And(Ge(a, 1), Le(a, 5)), and the
// negated form wraps that whole And in a Not.
CTavNode* CTavParser::ParseBetween(std::unique_ptr<CTavNode>& left, CTavList* leftTypes,
                                   int negated) {
  std::unique_ptr<CTavNode> owned(std::move(left));
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  Next();
  CTavList lowTypes;
  // The bounds are read as row values, not as conditions, so the AND after the low bound is left
  // for this method. In a BETWEEN 1 AND 5 AND b = 2 the second AND falls to ParseBooleanTerm.
  std::unique_ptr<CTavNode> low(ParseRowValueConstructor(&lowTypes));
  if (!low) return nullptr;
  if (DegreesDiffer(leftTypes, &lowTypes)) return Fail(kDegreeViolation);
  if (Lex().TokenCode() != kTavTokAnd) return Fail(kBetweenAndMissing);
  // The copy must be made before the next Join, which empties owned. Both comparisons need an
  // operand they own, as one shared node would have two owners.
  std::unique_ptr<CTavNode> copy(static_cast<CTavNode*>(owned->Clone()));
  if (!copy) return Fail(kTavErrInternal);
  std::unique_ptr<CTavNode> lower(Join(factory->NewGe(), owned, low));
  if (!lower) return nullptr;
  Next();
  CTavList highTypes;
  std::unique_ptr<CTavNode> high(ParseRowValueConstructor(&highTypes));
  if (!high) return nullptr;
  if (DegreesDiffer(leftTypes, &highTypes)) return Fail(kDegreeViolation);
  std::unique_ptr<CTavNode> upper(Join(factory->NewLe(), copy, high));
  if (!upper) return nullptr;
  std::unique_ptr<CTavNode> both(Join(factory->NewAnd(), lower, upper));
  if (!both) return nullptr;
  if (!negated) return both.release();
  return Wrap(factory->NewNot(), both);
}

// Tries the parenthesis as a subquery first and as a value list second. Both attempts start at the
// "(", which is checked but not consumed here.
CTavNode* CTavParser::ParseIn(std::unique_ptr<CTavNode>& left, CTavList* leftTypes) {
  std::unique_ptr<CTavNode> owned(std::move(left));
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  if (Next() != kTavTokLParen) return Fail(kLeftParenExpected);
  std::unique_ptr<CTavNode> right;
  int32_t subqueryDegree = 0;
  const bool isSubquery = StepBack(kAltInSubquery, [&] {
    CTavList types;
    std::unique_ptr<CTavNode> subquery(ParseSubquery(&types, kSubqueryTable));
    if (!subquery) TavThrow(kTavErrInternal, 0, nullptr);
    // The type list dies with the lambda, so its count is carried out for the degree check. That
    // check stays outside on purpose: raised in here, a mismatch would count as a failed
    // alternative and the subquery would be read again as a value list.
    subqueryDegree = types.Count();
    right = std::move(subquery);
  });
  if (isSubquery) {
    const int32_t leftDegree = leftTypes ? leftTypes->Count() : 0;
    if (leftDegree != 0 && subqueryDegree != 0 && leftDegree != subqueryDegree)
      return Fail(kDegreeViolation);
  } else {
    right.reset(ParseInValueList());
    if (!right) return nullptr;
    // The value list is accepted only for a single-column or unknown left side, so (a, b) IN (1,
    // 2) raises, although a subquery of degree 2 would fit.
    if (leftTypes && leftTypes->Count() > 1) return Fail(kDegreeViolation);
  }
  return Join(factory->NewIn(), owned, right);
}

// Tests the left operand before reading the pattern, so an unsuitable operand is reported ahead of
// any error in the pattern or escape.
CTavNode* CTavParser::ParseLike(std::unique_ptr<CTavNode>& left, CTavList* leftTypes) {
  std::unique_ptr<CTavNode> owned(std::move(left));
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  // An empty type list (a row subquery over "*") gives no class to test:
  // such an operand is accepted and left to the driver.
  const int32_t degree = leftTypes ? leftTypes->Count() : 0;
  if (degree > 1) return Fail(kScalarExpected);
  if (degree == 1) {
    const auto* classes = static_cast<const CTavTypeClassSet*>(leftTypes->At(0));
    if (!classes || !classes->Character()) return Fail(kDataTypesMismatch);
  }
  Next();
  CTavTypeClassSet patternClasses;
  std::unique_ptr<CTavNode> pattern(ParseValueExpression(patternClasses));
  if (!pattern) return nullptr;
  if (!patternClasses.Character()) return Fail(kMaskNotCharacter);
  // Stays null when no ESCAPE follows, and that null is what the node receives as its escape.
  std::unique_ptr<CTavNode> escape;
  if (Lex().TokenCode() == kTavTokEscape) {
    Next();
    CTavTypeClassSet escapeClasses;
    escape.reset(ParseValueExpression(escapeClasses));
    if (!escape) return nullptr;
    if (!escapeClasses.Character()) return Fail(kEscapeExpected);
  }
  // Created before any operand is released, so a null from the factory leaves all three with their
  // local owners. The specific type is kept because the escape is a third operand that Join does
  // not handle.
  std::unique_ptr<CTavNodeLike> node(factory->NewLike());
  if (!node) return nullptr;
  node->SetEscape(escape.release());
  node->SetLeft(owned.release());
  node->SetRight(pattern.release());
  return node.release();
}

// Reads the optional words in a fixed order, UNIQUE first and then PARTIAL or FULL, before the
// subquery. With neither of the latter the match type remains kTavMatchNone.
CTavNode* CTavParser::ParseMatch(std::unique_ptr<CTavNode>& left) {
  std::unique_ptr<CTavNode> owned(std::move(left));
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  Next();
  int32_t unique = 0;
  if (Lex().TokenCode() == kTavTokUnique) {
    unique = 1;
    Next();
  }
  int32_t matchType = kTavMatchNone;
  if (Lex().TokenCode() == kTavTokPartial) {
    matchType = kTavMatchPartial;
    Next();
  } else if (Lex().TokenCode() == kTavTokFull) {
    matchType = kTavMatchFull;
    Next();
  }
  CTavList types;
  std::unique_ptr<CTavNode> subquery(ParseSubquery(&types, kSubqueryTable));
  if (!subquery) return nullptr;
  std::unique_ptr<CTavNodeMatch> node(factory->NewMatch());
  if (!node) return nullptr;
  node->SetUnique(unique);
  node->SetMatchType(matchType);
  node->SetLeft(owned.release());
  node->SetRight(subquery.release());
  return node.release();
}

// Expects EXISTS or UNIQUE as the current token, as ParsePredicate ensures; anything but EXISTS
// would be built as UNIQUE.
CTavNode* CTavParser::ParseSubqueryPredicate() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  if (!factory) return nullptr;
  // Must be noted before Next, which moves the lexer off the keyword that decides the node type.
  const bool exists = Lex().TokenCode() == kTavTokExists;
  Next();
  CTavList types;
  std::unique_ptr<CTavNode> subquery(ParseSubquery(&types, kSubqueryTable));
  if (!subquery) return nullptr;
  return Wrap(exists ? static_cast<CTavNodeUnary*>(factory->NewExists())
                     : static_cast<CTavNodeUnary*>(factory->NewUnique()),
              subquery);
}
