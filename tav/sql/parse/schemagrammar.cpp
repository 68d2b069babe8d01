// SQL statements and parser: the schema-statement productions of CTavParser.
// They read CREATE/ALTER/DROP of tables, domains, views, indexes, catalogs,
// schemas, character sets, collations, translations and assertions, and
// GRANT and REVOKE, into the schema nodes the statement dispatcher answers.
#include <cstdint>
#include <memory>

#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/sql/eval/cast.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/concat.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/parse/constraint.h"
#include "tav/sql/parse/factory.h"
#include "tav/sql/parse/grammar.h"
#include "tav/sql/parse/names.h"
#include "tav/sql/parse/parser.h"
#include "tav/sql/parse/privilege.h"
#include "tav/sql/parse/schemaobj.h"
#include "tav/sql/parse/schemastmt.h"
#include "tav/sql/parse/typeclass.h"
#include "tav/values/value.h"

using tavgrammar::kDataTypesMismatch;
using tavgrammar::kDegreeViolation;
using tavgrammar::kFromExpected;
using tavgrammar::kLeftParenExpected;
using tavgrammar::kUnbalancedParen;

namespace {

using tavgrammar::AppendOwned;
using tavgrammar::Own;

using tavgrammar::Fail;

// Alternatives tried by stepping back (ids 4000-4999 belong to this file).
constexpr int32_t kAltNotDeferrable = 4000;  // NOT DEFERRABLE, or the NOT of NOT NULL

// The productions below hand these conditions to Fail. Several serve more than one production, so
// look up all uses before giving one a new value or a narrower meaning.
constexpr TavConditionCode kObjectNameMissing = 0x372e;
// Also answers CREATE DOMAIN when no identifier follows the keyword.
constexpr TavConditionCode kColumnNameMissing = 0x3734;
constexpr TavConditionCode kAsMissing = 0x373a;
constexpr TavConditionCode kWrongToken = 0x3748;
constexpr TavConditionCode kConstraintName = 0x3757;
constexpr TavConditionCode kTemporaryMissing = 0x375a;
constexpr TavConditionCode kTableKeywordMissing = 0x375b;
constexpr TavConditionCode kOnCommitExpected = 0x375c;
constexpr TavConditionCode kCommitNotTemporary = 0x375d;
constexpr TavConditionCode kCommitBehaviour = 0x375e;
constexpr TavConditionCode kRowsMissing = 0x375f;
constexpr TavConditionCode kTableNameMissing = 0x3760;
constexpr TavConditionCode kConstraintTime = 0x3761;
constexpr TavConditionCode kDeferredNotDeferrable = 0x3763;
constexpr TavConditionCode kNotNullExpected = 0x3764;
constexpr TavConditionCode kPrimaryKeyExpected = 0x3765;
// Answers an unknown table element, a constraint name with no constraint after it, and an
// assertion without CHECK.
constexpr TavConditionCode kConstraintMissing = 0x3766;
constexpr TavConditionCode kReferencesMissing = 0x3767;
constexpr TavConditionCode kReferencedTable = 0x3768;
constexpr TavConditionCode kMatchType = 0x3769;
constexpr TavConditionCode kTriggeredAction = 0x376a;
constexpr TavConditionCode kDuplicateAction = 0x376b;
constexpr TavConditionCode kTriggeredRule = 0x376c;
constexpr TavConditionCode kForeignKeyExpected = 0x376d;
constexpr TavConditionCode kNoColumnDefinitions = 0x376e;
// Shared by ALTER TABLE, its ALTER COLUMN action and ALTER DOMAIN.
constexpr TavConditionCode kAlterActionMissing = 0x376f;
constexpr TavConditionCode kDropDefaultExpected = 0x3770;
constexpr TavConditionCode kSetDefaultExpected = 0x3771;
constexpr TavConditionCode kDropBehaviourMissing = 0x3772;
constexpr TavConditionCode kCheckOptionExpected = 0x3774;
constexpr TavConditionCode kCharacterSetKeyword = 0x3775;
constexpr TavConditionCode kCharacterSetSource = 0x3776;
constexpr TavConditionCode kCharacterSetExpected = 0x3777;
constexpr TavConditionCode kPadAttribute = 0x3778;
constexpr TavConditionCode kTranslationNameMissing = 0x3779;
constexpr TavConditionCode kCollationExpected = 0x377a;
constexpr TavConditionCode kExternalName = 0x377b;
constexpr TavConditionCode kToMissing = 0x377c;
constexpr TavConditionCode kOnMissing = 0x377d;
constexpr TavConditionCode kGrantOptionExpected = 0x377e;
constexpr TavConditionCode kForMissing = 0x377f;
constexpr TavConditionCode kObjectKindMissing = 0x3780;
constexpr TavConditionCode kAllPrivilegesExpected = 0x3782;
constexpr TavConditionCode kIndexKeywordExpected = 0x3783;
constexpr TavConditionCode kAuthorizationExpected = 0x3784;
constexpr TavConditionCode kDuplicateColumn = 0x3785;
constexpr TavConditionCode kDefaultValueMissing = 0x379c;

// The constraints `read` answers one after the other until it answers none,
// in a new list node from `make`; null when there is not one.
template <class Read, class Make>
auto ReadConstraintList(Read&& read, Make&& make) -> decltype(make()) {
  // The loop ends at the first null, so a reader must answer null without consuming a token when
  // no constraint starts here; whatever it had consumed would be lost to the production that reads
  // on.
  auto items = std::make_unique<CTavList>();
  for (;;) {
    auto constraint = Own(read());
    if (!constraint) break;
    AppendOwned(*items, constraint);
  }
  // The list node is made only once there is something to put into it, so callers can take null to
  // mean that no constraint was written and never meet an empty list.
  if (items->Count() == 0) return nullptr;
  auto list = Own(make());
  list->SetList(items.release());
  return list.release();
}

// The SQL type code of a column's or domain's data-type node (a cast
// target); 0 for a domain name or a node of another class.
int32_t TypeCodeOf(CTavNode* dataType) {
  // A dynamic_cast of null gives null, so a null node answers 0 as well, just like a domain name.
  auto* target = dynamic_cast<CTavNodeCastTarget*>(dataType);
  return target ? target->TargetTypeCode() : 0;
}

// Character types and domains (whose type the grammar cannot see) take a
// user word as default and a COLLATE clause.
bool TakesCharacterValues(CTavNode* dataType) {
  // A cast target of kTavTypeDatetime is turned away, while CHAR, VARCHAR and code 0 pass. Code 0
  // has to pass because a domain may well stand for a character type.
  const int32_t code = TypeCodeOf(dataType);
  return code == kTavTypeChar || code == kTavTypeVarchar || code == 0;
}

// The number of result columns a query's type list tells, or -1 when it
// tells none: no list (a "*" select list) or a qualified asterisk among the
// items (its empty class set stands for a table's columns, however many).
int32_t KnownDegree(CTavList& types) {
  // Select items a and b, each with a non-empty class set, give 2; a followed by t.* gives -1,
  // because the second set is empty and the real count cannot be told.
  if (types.Count() == 0) return -1;
  // First and Next keep their position in the list itself, so the same list must not be walked
  // again from inside this loop.
  for (CTavObject* item = types.First(); item; item = types.Next()) {
    auto* classes = dynamic_cast<CTavTypeClassSet*>(item);
    if (!classes || classes->IsEmpty()) return -1;
  }
  return types.Count();
}

// Refuses an identifier list that names one column twice.
void RequireDistinct(const CTavNodeIdentList& columns) {
  // It answers nothing and the callers go straight on with the list, so a duplicate has to leave
  // through Fail itself.
  if (!columns.AllDistinct()) Fail(kDuplicateColumn);
}

}  // namespace

// --- Constraints ------------------------------------------------------------------------

CTavNodeDropBehavior* CTavParser::ParseDropBehavior(int required) {
  // The parameter decides what a missing word means: the DROP forms pass 1 and get an error,
  // REVOKE passes 0 and gets null. As in the other productions, null is also the answer when the
  // depth guard is not Ok.
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  // 1 stands for CASCADE and 2 for RESTRICT; 0 never reaches the node, because the default branch
  // returns first.
  int32_t behavior = 0;
  switch (Lex().TokenCode()) {
    case kTavTokCascade:
      behavior = 1;
      break;
    case kTavTokRestrict:
      behavior = 2;
      break;
    default:
      return required ? Fail(kDropBehaviourMissing) : nullptr;
  }
  Next();
  auto node = Own(Factory()->NewDropBehavior());
  node->Set(behavior);
  return node.release();
}

// Null means that no CONSTRAINT word stood here and nothing was consumed. Once the word has been
// read a name is mandatory, so a missing one is an error and not a null.
CTavNodeQualifiedName* CTavParser::ParseConstraintName() {
  CTavParseDepth depth(*this);
  if (!depth.Ok() || Lex().TokenCode() != kTavTokConstraint) return nullptr;
  Next();
  auto name = Own(ParseQualifiedName());
  if (!name) return Fail(kConstraintName);
  return name.release();
}

// Reads INITIALLY DEFERRED or IMMEDIATE and [NOT] DEFERRABLE in either order, each at most once.
// NOT DEFERRABLE INITIALLY IMMEDIATE sets deferrable to 0 in the first round and initial to 1 in
// the second, then stops and stores (1, 0).
CTavNodeDeferrability* CTavParser::ParseConstraintCharacteristics() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  int32_t initial = 0;        // 0: not given
  int32_t deferrable = -1;    // -1: not given
  for (;;) {
    bool secondInitially = false;
    // This is a loop so that a second INITIALLY is noticed at once: its first turn stores the
    // time, and a second turn can only set the flag and leave.
    while (Lex().TokenCode() == kTavTokInitially) {
      if (initial != 0) {
        secondInitially = true;  // stays current for whoever reads on
        break;
      }
      switch (Next()) {
        case kTavTokDeferred:
          initial = 2;
          break;
        case kTavTokImmediate:
          initial = 1;
          break;
        default:
          return Fail(kConstraintTime);
      }
      Next();
    }
    // With deferrability already known the loop stops before looking at the token. In DEFERRABLE
    // NOT NULL the NOT therefore stays current and starts the next column constraint.
    if (secondInitially || deferrable != -1) break;
    const int32_t code = Lex().TokenCode();
    if (code == kTavTokDeferrable) {
      deferrable = 1;
      Next();
      continue;
    }
    if (code != kTavTokNot) break;
    // NOT DEFERRABLE, or the NOT of a NOT NULL that follows: only the next
    // token tells, and the NOT is given back in the second case.
    const bool notDeferrable = StepBack(kAltNotDeferrable, [this] {
      // Answering false makes StepBack return to the NOT, so the loop can end with that token
      // still unread.
      if (Next() != kTavTokDeferrable) return false;
      Next();
      return true;
    });
    if (!notDeferrable) break;
    deferrable = 0;
  }
  // Nothing was read, so the caller stores a null instead of a node filled with defaults.
  if (initial == 0 && deferrable == -1) return nullptr;
  // The missing half is filled in from the other. DEFERRABLE alone gives (1, 1), INITIALLY
  // DEFERRED alone gives (2, 1), and INITIALLY IMMEDIATE alone gives (1, 0).
  if (initial == 0) initial = 1;
  if (initial == 2) {
    // A constraint that starts out deferred must be deferrable, so only an explicit NOT DEFERRABLE
    // contradicts it; leaving the word out is read as DEFERRABLE.
    if (deferrable == 0) return Fail(kDeferredNotDeferrable);
    deferrable = 1;
  } else if (deferrable == -1) {
    deferrable = 0;
  }
  auto node = Own(Factory()->NewDeferrability());
  node->Set(initial, deferrable);
  return node.release();
}

// Reads the table form, where the columns are listed after the keyword. The column form in
// ParseColumnConstraint has no list and builds only the spec node.
CTavNodeUniqueConstraint* CTavParser::ParseUniqueConstraint() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  int32_t kind = 0;
  switch (Lex().TokenCode()) {
    case kTavTokPrimary:
      // Next answers the code of the token it moves to, so the test both passes PRIMARY and checks
      // for KEY.
      if (Next() != kTavTokKey) return Fail(kPrimaryKeyExpected);
      kind = 2;
      break;
    case kTavTokUnique:
      kind = 1;
      break;
    default:
      return Fail(kConstraintMissing);
  }
  // One step serves both forms: KEY is current after PRIMARY KEY, and UNIQUE itself in the other
  // case.
  Next();
  auto spec = Own(Factory()->NewUniqueSpec());
  spec->Set(kind);
  auto columns = Own(ParseParenColumnNameList());
  RequireDistinct(*columns);
  auto node = Own(Factory()->NewUniqueConstraint());
  node->Set(spec.release(), columns.release());
  return node.release();
}

// The columns named here belong to the table being defined; those of the referenced table are read
// by ParseReferences, which column constraints use as well.
CTavNodeForeignKey* CTavParser::ParseForeignKey() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Lex().TokenCode() != kTavTokForeign) return Fail(kConstraintMissing);
  if (Next() != kTavTokKey) return Fail(kForeignKeyExpected);
  Next();
  auto columns = Own(ParseParenColumnNameList());
  RequireDistinct(*columns);
  auto references = Own(ParseReferences());
  auto node = Own(Factory()->NewForeignKey());
  node->Set(columns.release(), references.release());
  return node.release();
}

// The column list, MATCH and the ON rules are all optional, but MATCH must come before the first
// ON. A column list that was not written reaches the node as null.
CTavNodeReferences* CTavParser::ParseReferences() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Lex().TokenCode() != kTavTokReferences) return Fail(kReferencesMissing);
  Next();
  auto table = Own(ParseQualifiedName());
  if (!table) return Fail(kReferencedTable);
  std::unique_ptr<CTavNodeIdentList> columns;
  if (Lex().TokenCode() == kTavTokLParen) {
    columns = Own(ParseParenColumnNameList());
    RequireDistinct(*columns);
  }
  // 0 means no MATCH was written, 1 is PARTIAL and 2 is FULL.
  int32_t match = 0;
  if (Lex().TokenCode() == kTavTokMatch) {
    switch (Next()) {
      case kTavTokFull:
        match = 2;
        break;
      case kTavTokPartial:
        match = 1;
        break;
      default:
        return Fail(kMatchType);
    }
    Next();
  }
  // In both rules 0 means not given, 1 CASCADE, 2 SET NULL, 3 SET DEFAULT and 4 NO ACTION.
  int32_t onDelete = 0, onUpdate = 0;
  while (Lex().TokenCode() == kTavTokOn) {
    // The event is kept because the lexer moves on through the action before the rule it belongs
    // to is chosen.
    const int32_t event = Next();
    if (event != kTavTokDelete && event != kTavTokUpdate) return Fail(kTriggeredRule);
    int32_t action = 0;
    switch (Next()) {
      case kTavTokCascade:
        action = 1;
        break;
      case kTavTokNo:
        if (Next() != kTavTokAction) return Fail(kTriggeredAction);
        action = 4;
        break;
      case kTavTokSet:
        switch (Next()) {
          case kTavTokDefault:
            action = 3;
            break;
          case kTavTokNull:
            action = 2;
            break;
          default:
            return Fail(kTriggeredAction);
        }
        break;
      default:
        return Fail(kTriggeredAction);
    }
    // Each branch above stops on the last word of its action, so this single step passes it and
    // brings up a possible second ON.
    Next();
    int32_t& rule = event == kTavTokDelete ? onDelete : onUpdate;
    // Since every written action has a code other than 0, a rule that is not 0 was set in an
    // earlier round. ON DELETE CASCADE ON DELETE SET NULL finds 1 here and is refused, whereas ON
    // DELETE followed by ON UPDATE passes in either order.
    if (rule != 0) return Fail(kDuplicateAction);
    rule = action;
  }
  auto node = Own(Factory()->NewReferences());
  node->Set(table.release(), columns.release(), match, onDelete, onUpdate);
  return node.release();
}

// Null without consuming anything when CHECK is not current; after CHECK, both parentheses are
// required around the condition.
CTavNodeCheck* CTavParser::ParseCheck() {
  CTavParseDepth depth(*this);
  if (!depth.Ok() || Lex().TokenCode() != kTavTokCheck) return nullptr;
  if (Next() != kTavTokLParen) return Fail(kLeftParenExpected);
  Next();
  auto condition = Own(ParseSearchCondition());
  if (Lex().TokenCode() != kTavTokRParen) return Fail(kUnbalancedParen);
  Next();
  auto node = Own(Factory()->NewCheck());
  node->Set(condition.release());
  return node.release();
}

// Works in two stages. The first switch only decides whether a constraint starts here and answers
// null if not, which ends ParseColumnConstraintList; the second, after an optional name, demands
// one, so a name with nothing behind it is an error.
CTavNodeColumnConstraintDef* CTavParser::ParseColumnConstraint() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  switch (Lex().TokenCode()) {
    case kTavTokConstraint:
    case kTavTokNot:
    case kTavTokUnique:
    case kTavTokPrimary:
    case kTavTokReferences:
    case kTavTokCheck:
      break;
    default:
      return nullptr;
  }
  auto name = Own(ParseConstraintName());
  std::unique_ptr<CTavNode> constraint;
  switch (Lex().TokenCode()) {
    case kTavTokCheck:
      constraint = Own<CTavNode>(ParseCheck());
      break;
    case kTavTokNot: {
      // A NOT that belongs to NOT DEFERRABLE was already taken by the characteristics of the
      // constraint before, so NULL is the only word accepted here.
      if (Next() != kTavTokNull) return Fail(kNotNullExpected);
      Next();
      constraint = Own<CTavNode>(Factory()->NewNotNull());
      break;
    }
    case kTavTokPrimary:
    case kTavTokUnique: {
      // The codes match ParseUniqueConstraint: 1 for UNIQUE, 2 for PRIMARY KEY.
      int32_t kind = 1;
      if (Lex().TokenCode() == kTavTokPrimary) {
        if (Next() != kTavTokKey) return Fail(kPrimaryKeyExpected);
        kind = 2;
      }
      Next();
      auto spec = Own(Factory()->NewUniqueSpec());
      spec->Set(kind);
      // The spec node is itself the constraint here, because the column it applies to is the one
      // being defined.
      constraint = std::move(spec);
      break;
    }
    case kTavTokReferences:
      constraint = Own<CTavNode>(ParseReferences());
      break;
    default:
      return Fail(kConstraintMissing);
  }
  // Read after the constraint whatever its class, so NOT NULL and CHECK may carry characteristics
  // too.
  auto characteristics = Own(ParseConstraintCharacteristics());
  auto node = Own(Factory()->NewColumnConstraintDef());
  node->Set(name.release(), constraint.release(), characteristics.release());
  return node.release();
}

CTavNodeColumnConstraintList* CTavParser::ParseColumnConstraintList() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  return ReadConstraintList([&] { return ParseColumnConstraint(); },
                            [&] { return Factory()->NewColumnConstraintList(); });
}

// Null means that DEFAULT is not current. The data type is needed only for the checks below; the
// ALTER forms pass null because they name no type, and the checks are then skipped.
CTavNode* CTavParser::ParseDefaultClause(CTavNode* dataType) {
  CTavParseDepth depth(*this);
  if (!depth.Ok() || Lex().TokenCode() != kTavTokDefault) return nullptr;
  // The value productions want a set to fill; nothing in this method reads it afterwards.
  CTavTypeClassSet classes;
  switch (Next()) {
    case kTavTokLiteral:
      // The literal is not compared with the column's type here.
      return ParseValueSpec(classes);
    case kTavTokUser:
    case kTavTokCurrentUser:
    case kTavTokSessionUser:
    case kTavTokSystemUser:
      // Refused before the word is consumed. A domain passes, since TakesCharacterValues accepts
      // code 0.
      if (dataType && !TakesCharacterValues(dataType)) return Fail(kDataTypesMismatch);
      return ParseValueSpec(classes);
    case kTavTokNull: {
      // The node is owned before Next is called, so it is freed if moving to the next token fails
      // by throwing.
      auto node = Own<CTavNode>(Factory()->NewNull());
      Next();
      return node.release();
    }
    case kTavTokCurrentFunction: {
      auto node = Own(ParseDatetimeFunction(classes));
      // The function is read first and its type compared afterwards; the owning pointer frees the
      // node when the types do not fit.
      if (dataType && TypeCodeOf(dataType) != kTavTypeDatetime) return Fail(kDataTypesMismatch);
      return node.release();
    }
    default:
      return Fail(kDefaultValueMissing);
  }
}

// Never treats an unknown token as "no constraint", unlike ParseColumnConstraint: its callers come
// here only when a constraint is the one thing left that could follow.
CTavNodeTableConstraintDef* CTavParser::ParseTableConstraint() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  switch (Lex().TokenCode()) {
    case kTavTokConstraint:
    case kTavTokUnique:
    case kTavTokPrimary:
    case kTavTokForeign:
    case kTavTokCheck:
      break;
    default:
      return Fail(kConstraintMissing);
  }
  // The name is optional, and the second switch no longer lists CONSTRAINT, so a second CONSTRAINT
  // in place of the constraint itself is refused.
  auto name = Own(ParseConstraintName());
  std::unique_ptr<CTavNode> constraint;
  switch (Lex().TokenCode()) {
    case kTavTokCheck:
      constraint = Own<CTavNode>(ParseCheck());
      break;
    case kTavTokForeign:
      constraint = Own<CTavNode>(ParseForeignKey());
      break;
    case kTavTokPrimary:
    case kTavTokUnique:
      constraint = Own<CTavNode>(ParseUniqueConstraint());
      break;
    default:
      return Fail(kConstraintMissing);
  }
  auto characteristics = Own(ParseConstraintCharacteristics());
  auto node = Own(Factory()->NewTableConstraintDef());
  node->Set(name.release(), constraint.release(), characteristics.release());
  return node.release();
}

// The parts are read in a fixed order: name, type, default, constraints, collation. A DEFAULT
// written after a constraint is therefore not taken up here and is left for the caller to trip
// over.
CTavNodeColumnDef* CTavParser::ParseColumnDef() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Lex().TokenCode() != kTavTokIdent) return Fail(kColumnNameMissing);
  // The name is taken before Next makes another token current.
  const CTavIdent name(Lex().CurrentIdent());
  Next();
  auto dataType = Own(ParseDataType());
  auto defaultValue = Own(ParseDefaultClause(dataType.get()));
  auto constraints = Own(ParseColumnConstraintList());
  std::unique_ptr<CTavNodeCollate> collation;
  if (Lex().TokenCode() == kTavTokCollate) {
    // The type is judged before the clause is read, so COLLATE on a datetime column fails at the
    // keyword.
    if (!TakesCharacterValues(dataType.get())) return Fail(kDataTypesMismatch);
    collation = Own(ParseCollate());
  }
  auto node = Own(Factory()->NewColumnDef());
  node->Set(name, dataType.release(), defaultValue.release(), constraints.release(),
            collation.release());
  return node.release();
}

// An identifier starts a column and everything else is tried as a table constraint. After a
// trailing comma the closing parenthesis goes to ParseTableConstraint, which refuses it.
CTavNodeTableElementList* CTavParser::ParseTableElements() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Lex().TokenCode() != kTavTokLParen) return Fail(kLeftParenExpected);
  Next();
  auto items = std::make_unique<CTavList>();
  // Counts the columns apart from the elements, since a list made of constraints alone is not
  // empty but still defines no table.
  int32_t columns = 0;
  for (;;) {
    std::unique_ptr<CTavNode> element;
    if (Lex().TokenCode() == kTavTokIdent) {
      element = Own<CTavNode>(ParseColumnDef());
      ++columns;
    } else {
      element = Own<CTavNode>(ParseTableConstraint());
    }
    AppendOwned(*items, element);
    if (Lex().TokenCode() != kTavTokComma) break;
    Next();
  }
  if (Lex().TokenCode() != kTavTokRParen) return Fail(kUnbalancedParen);
  // A list such as (CHECK (...)) arrives here with one element and a count of 0.
  if (columns == 0) return Fail(kNoColumnDefinitions);
  Next();
  auto list = Own(Factory()->NewTableElementList());
  list->SetList(items.release());
  return list.release();
}

// --- ALTER TABLE actions and domain constraints -----------------------------------------

CTavNodeAlterColumn* CTavParser::ParseAlterColumn() {
  // Entered with ALTER current, unlike ParseDropColumn, whose caller has already passed DROP.
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Next() == kTavTokColumn) Next();
  if (Lex().TokenCode() != kTavTokIdent) return Fail(kColumnNameMissing);
  const CTavIdent name(Lex().CurrentIdent());
  // Stays null for DROP DEFAULT; that null is how the node tells the two actions apart, which is
  // why SET must end with a value.
  std::unique_ptr<CTavNode> defaultValue;
  switch (Next()) {
    case kTavTokDrop:
      if (Next() != kTavTokDefault) return Fail(kDropDefaultExpected);
      Next();
      break;
    case kTavTokSet:
      Next();
      // ParseDefaultClause checks for the DEFAULT word itself and answers null when it is missing,
      // so the test below covers SET followed by something else.
      defaultValue = Own(ParseDefaultClause(nullptr));
      if (!defaultValue) return Fail(kSetDefaultExpected);
      break;
    default:
      // A column named with no action would otherwise read as DROP DEFAULT.
      return Fail(kAlterActionMissing);
  }
  auto node = Own(Factory()->NewAlterColumn());
  node->Set(name, defaultValue.release());
  return node.release();
}

// The word COLUMN is optional, so the current token may already be the column name. CASCADE or
// RESTRICT is demanded, not assumed.
CTavNodeDropColumn* CTavParser::ParseDropColumn() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Lex().TokenCode() == kTavTokColumn) Next();
  if (Lex().TokenCode() != kTavTokIdent) return Fail(kColumnNameMissing);
  const CTavIdent name(Lex().CurrentIdent());
  Next();
  auto behavior = Own(ParseDropBehavior(1));
  auto node = Own(Factory()->NewDropColumn());
  node->Set(name, behavior.release());
  return node.release();
}

CTavNodeDropConstraint* CTavParser::ParseDropConstraint() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  // Passes CONSTRAINT, which ParseAlterTable has seen but not consumed.
  Next();
  auto name = Own(ParseQualifiedName());
  if (!name) return Fail(kConstraintName);
  auto behavior = Own(ParseDropBehavior(1));
  auto node = Own(Factory()->NewDropConstraint());
  node->Set(name.release(), behavior.release());
  return node.release();
}

// Only CHECK is accepted, with or without a name. Null says that neither CONSTRAINT nor CHECK was
// current: the list reader takes this as its end, ALTER DOMAIN ADD as an error.
CTavNodeDomainConstraintDef* CTavParser::ParseDomainConstraint() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  const int32_t code = Lex().TokenCode();
  if (code != kTavTokConstraint && code != kTavTokCheck) return nullptr;
  auto name = Own(ParseConstraintName());
  if (Lex().TokenCode() != kTavTokCheck) return Fail(kConstraintMissing);
  auto check = Own(ParseCheck());
  auto characteristics = Own(ParseConstraintCharacteristics());
  auto node = Own(Factory()->NewDomainConstraintDef());
  node->Set(name.release(), check.release(), characteristics.release());
  return node.release();
}

CTavNodeDomainConstraintList* CTavParser::ParseDomainConstraintList() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  return ReadConstraintList([&] { return ParseDomainConstraint(); },
                            [&] { return Factory()->NewDomainConstraintList(); });
}

// --- Statements of tables, domains, views, indexes, catalogs, schemas -------------------

CTavNodeCreateTable* CTavParser::ParseCreateTable() {
  // Entered on the word that follows CREATE. CREATE GLOBAL TEMPORARY TABLE with ON COMMIT PRESERVE
  // ROWS ends as kind 3 and onCommit 2.
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  // 1 is a plain table, 2 LOCAL TEMPORARY and 3 GLOBAL TEMPORARY.
  int32_t kind = 1;
  const int32_t scope = Lex().TokenCode();
  if (scope == kTavTokGlobal || scope == kTavTokLocal) {
    kind = scope == kTavTokGlobal ? 3 : 2;
    if (Next() != kTavTokTemporary) return Fail(kTemporaryMissing);
    Next();
  }
  if (Lex().TokenCode() != kTavTokTable) return Fail(kTableKeywordMissing);
  Next();
  auto name = Own(ParseQualifiedName());
  if (!name) return Fail(kTableNameMissing);
  auto elements = Own(ParseTableElements());
  // 0 means no clause, 1 DELETE ROWS and 2 PRESERVE ROWS.
  int32_t onCommit = 0;
  if (Lex().TokenCode() == kTavTokOn) {
    if (Next() != kTavTokCommit) return Fail(kOnCommitExpected);
    // Checked once COMMIT is confirmed, so a stray ON after a plain table is reported as a missing
    // COMMIT and only a real clause as not allowed.
    if (kind == 1) return Fail(kCommitNotTemporary);
    switch (Next()) {
      case kTavTokDelete:
        onCommit = 1;
        break;
      case kTavTokPreserve:
        onCommit = 2;
        break;
      default:
        return Fail(kCommitBehaviour);
    }
    if (Next() != kTavTokRows) return Fail(kRowsMissing);
    Next();
  }
  auto node = Own(Factory()->NewCreateTable());
  node->Set(kind, name.release(), elements.release(), onCommit);
  return node.release();
}

// Exactly one action follows the name. Each branch leaves the lexer where its sub-production
// expects it: past ADD, on ALTER, or past DROP.
CTavNodeAlterTable* CTavParser::ParseAlterTable() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  Next();
  auto name = Own(ParseQualifiedName());
  if (!name) return Fail(kObjectNameMissing);
  std::unique_ptr<CTavNode> action;
  switch (Lex().TokenCode()) {
    case kTavTokAdd:
      // The COLUMN word may be left out, so an identifier right after ADD also starts a column
      // definition; anything else has to be a table constraint. Next has already moved, so the
      // later tests look at the same token.
      if (Next() == kTavTokColumn) {
        Next();
        action = Own<CTavNode>(ParseColumnDef());
      } else if (Lex().TokenCode() == kTavTokIdent) {
        action = Own<CTavNode>(ParseColumnDef());
      } else {
        action = Own<CTavNode>(ParseTableConstraint());
      }
      break;
    case kTavTokAlter:
      action = Own<CTavNode>(ParseAlterColumn());
      break;
    case kTavTokDrop:
      // Only CONSTRAINT selects the constraint form. ParseDropColumn then deals with the optional
      // COLUMN word and refuses what is not an identifier.
      if (Next() == kTavTokConstraint)
        action = Own<CTavNode>(ParseDropConstraint());
      else
        action = Own<CTavNode>(ParseDropColumn());
      break;
    default:
      return Fail(kAlterActionMissing);
  }
  auto node = Own(Factory()->NewAlterTable());
  node->Set(name.release(), action.release());
  return node.release();
}

// The domain's name is a single identifier held by value, whereas ALTER DOMAIN and DROP read a
// qualified name.
CTavNodeCreateDomain* CTavParser::ParseCreateDomain() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Next() != kTavTokIdent) return Fail(kColumnNameMissing);
  const CTavIdent name(Lex().CurrentIdent());
  // AS is optional; either way the first token of the type is current afterwards.
  if (Next() == kTavTokAs) Next();
  auto dataType = Own(ParseDataType());
  auto defaultValue = Own(ParseDefaultClause(dataType.get()));
  auto constraints = Own(ParseDomainConstraintList());
  std::unique_ptr<CTavNodeCollate> collation;
  if (Lex().TokenCode() == kTavTokCollate) {
    if (!TakesCharacterValues(dataType.get())) return Fail(kDataTypesMismatch);
    collation = Own(ParseCollate());
  }
  auto node = Own(Factory()->NewCreateDomain());
  node->Set(name, dataType.release(), defaultValue.release(), constraints.release(),
            collation.release());
  return node.release();
}

CTavNodeAlterDomain* CTavParser::ParseAlterDomain() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  Next();
  auto name = Own(ParseQualifiedName());
  if (!name) return Fail(kObjectNameMissing);
  // 1 adds a constraint, 2 sets the default, 3 drops a constraint and 4 drops the default. The
  // operand's class depends on this code, so the two must be set together.
  int32_t action = 0;
  std::unique_ptr<CTavNode> operand;
  switch (Lex().TokenCode()) {
    case kTavTokAdd:
      Next();
      operand = Own<CTavNode>(ParseDomainConstraint());
      if (!operand) return Fail(kAlterActionMissing);
      action = 1;
      break;
    case kTavTokDrop:
      switch (Next()) {
        case kTavTokConstraint:
          Next();
          operand = Own<CTavNode>(ParseQualifiedName());
          if (!operand) return Fail(kAlterActionMissing);
          action = 3;
          break;
        case kTavTokDefault:
          Next();
          // The one action without an operand: the node receives null.
          action = 4;
          break;
        default:
          return Fail(kAlterActionMissing);
      }
      break;
    case kTavTokSet:
      Next();
      // No type is known at this point, so the default is not compared with the domain's type.
      operand = Own(ParseDefaultClause(nullptr));
      if (!operand) return Fail(kAlterActionMissing);
      action = 2;
      break;
    default:
      return Fail(kAlterActionMissing);
  }
  auto node = Own(Factory()->NewAlterDomain());
  node->Set(name.release(), action, operand.release());
  return node.release();
}

// The optional column list comes before the query, so its length can be compared only once the
// query has been read.
CTavNodeCreateView* CTavParser::ParseCreateView() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  Next();
  auto name = Own(ParseQualifiedName());
  if (!name) return Fail(kObjectNameMissing);
  // A view may name one column twice here: nothing refuses it.
  std::unique_ptr<CTavNodeIdentList> columns;
  if (Lex().TokenCode() == kTavTokLParen) columns = Own(ParseParenColumnNameList());
  if (Lex().TokenCode() != kTavTokAs) return Fail(kAsMissing);
  Next();
  CTavList types;  // the class sets of the query's result columns
  auto query = Own(ParseQueryExpression(&types));
  const int32_t degree = KnownDegree(types);
  // A view with columns (a, b) over a query of one known column compares 1 with 2 and is refused.
  // A degree of -1, as for SELECT *, skips the comparison, and without a list there is nothing to
  // compare.
  if (columns && degree >= 0 && degree != columns->Count()) return Fail(kDegreeViolation);
  // 0 means no check option, 1 CASCADED and 2 LOCAL. A plain WITH CHECK OPTION counts as CASCADED.
  int32_t checkOption = 0;
  if (Lex().TokenCode() == kTavTokWith) {
    checkOption = 1;
    switch (Next()) {
      case kTavTokCascaded:
        Next();
        break;
      case kTavTokLocal:
        checkOption = 2;
        Next();
        break;
      default:
        // No level was written, so CHECK should be current already and must not be stepped over.
        break;
    }
    if (Lex().TokenCode() != kTavTokCheck) return Fail(kCheckOptionExpected);
    if (Next() != kTavTokOption) return Fail(kCheckOptionExpected);
    Next();
  }
  auto node = Own(Factory()->NewCreateView());
  node->Set(name.release(), columns.release(), query.release(), checkOption);
  return node.release();
}

// Entered on UNIQUE or INDEX. The parenthesised column list is mandatory and may not name a column
// twice.
CTavNodeCreateIndex* CTavParser::ParseCreateIndex() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  int32_t unique = 0;
  if (Lex().TokenCode() == kTavTokUnique) {
    unique = 1;
    Next();
  }
  if (Lex().TokenCode() != kTavTokIndex) return Fail(kIndexKeywordExpected);
  Next();
  auto indexName = Own(ParseQualifiedName());
  if (!indexName) return Fail(kObjectNameMissing);
  if (Lex().TokenCode() != kTavTokOn) return Fail(kOnMissing);
  Next();
  auto tableName = Own(ParseQualifiedName());
  if (!tableName) return Fail(kTableNameMissing);
  auto columns = Own(ParseParenColumnNameList());
  RequireDistinct(*columns);
  auto node = Own(Factory()->NewCreateIndex());
  node->Set(indexName.release(), tableName.release(), columns.release(), unique);
  return node.release();
}

CTavNodeCreateCatalog* CTavParser::ParseCreateCatalog() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  Next();
  auto name = Own(ParseQualifiedName());
  if (!name) return Fail(kObjectNameMissing);
  auto node = Own(Factory()->NewCreateCatalog());
  node->Set(name.release());
  return node.release();
}

// Name, AUTHORIZATION and DEFAULT CHARACTER SET are each optional but come in this order. A part
// left out reaches the node as null or, for the authorization, as a default-built identifier.
CTavNodeCreateSchema* CTavParser::ParseCreateSchema() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  Next();
  std::unique_ptr<CTavNodeQualifiedName> name;
  // The token is tested first, so that AUTHORIZATION or DEFAULT right after SCHEMA is not handed
  // to the name production.
  if (Lex().TokenCode() == kTavTokIdent) name = Own(ParseQualifiedName());
  CTavIdent authorization;
  if (Lex().TokenCode() == kTavTokAuthorization) {
    if (Next() != kTavTokIdent) return Fail(kAuthorizationExpected);
    authorization = Lex().CurrentIdent();
    Next();
  }
  std::unique_ptr<CTavNodeQualifiedName> characterSet;
  if (Lex().TokenCode() == kTavTokDefault) {
    if (Next() != kTavTokCharacter) return Fail(kCharacterSetKeyword);
    if (Next() != kTavTokSet) return Fail(kCharacterSetKeyword);
    Next();
    characterSet = Own(ParseQualifiedName());
    if (!characterSet) return Fail(kObjectNameMissing);
  }
  auto node = Own(Factory()->NewCreateSchema());
  node->Set(name.release(), authorization, characterSet.release());
  return node.release();
}

// One production serves every DROP statement: the object word is remembered, the name read, and
// the node class chosen from the word at the end.
CTavNodeDrop* CTavParser::ParseDrop() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  const int32_t word = Lex().TokenCode();
  // The && lets only CHARACTER move on to its second word, so that the Next below passes the last
  // word of the object kind in both cases.
  if (word == kTavTokCharacter && Next() != kTavTokSet) return Fail(kCharacterSetKeyword);
  Next();
  auto name = Own(ParseQualifiedName());
  if (!name) return Fail(kObjectNameMissing);
  std::unique_ptr<CTavNodeDropBehavior> behavior;
  // These four kinds demand CASCADE or RESTRICT. For the others the word is not read, the node
  // gets null, and a CASCADE after the name stays current for the caller.
  if (word == kTavTokDomain || word == kTavTokView || word == kTavTokTable ||
      word == kTavTokSchema)
    behavior = Own(ParseDropBehavior(1));
  CTavNodeFactory* factory = Factory();
  std::unique_ptr<CTavNodeDrop> node;
  switch (word) {
    case kTavTokIndex:
      node = Own<CTavNodeDrop>(factory->NewDropIndex());
      break;
    case kTavTokAssertion:
      node = Own<CTavNodeDrop>(factory->NewDropAssertion());
      break;
    case kTavTokCatalog:
      node = Own<CTavNodeDrop>(factory->NewDropCatalog());
      break;
    case kTavTokCharacter:
      node = Own<CTavNodeDrop>(factory->NewDropCharacterSet());
      break;
    case kTavTokCollation:
      node = Own<CTavNodeDrop>(factory->NewDropCollation());
      break;
    case kTavTokDomain:
      node = Own<CTavNodeDrop>(factory->NewDropDomain());
      break;
    case kTavTokSchema:
      node = Own<CTavNodeDrop>(factory->NewDropSchema());
      break;
    case kTavTokTable:
      node = Own<CTavNodeDrop>(factory->NewDropTable());
      break;
    case kTavTokTranslation:
      node = Own<CTavNodeDrop>(factory->NewDropTranslation());
      break;
    case kTavTokView:
      node = Own<CTavNodeDrop>(factory->NewDropView());
      break;
    default:
      // Reached only after the name has been read, so a missing name is reported before an
      // unsupported object word.
      return Fail(kTavErrFeatureNotSupported);
  }
  node->Set(name.release(), behavior.release());
  return node.release();
}

// --- Collation and translation sources, privileges --------------------------------------

CTavValue* CTavParser::ParseExternalName() {
  // Entered with EXTERNAL current; reads a character literal in parentheses and answers a value
  // the caller owns.
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Next() != kTavTokLParen) return Fail(kLeftParenExpected);
  Next();
  const CTavValue* literal = Lex().CurrentLiteral();
  if (Lex().TokenCode() != kTavTokLiteral || !literal || !literal->IsCharacter())
    return Fail(kExternalName);
  // The literal belongs to the current token, so it is cloned before Next moves on.
  std::unique_ptr<CTavValue> value(literal->Clone());
  if (Next() != kTavTokRParen) return Fail(kUnbalancedParen);
  Next();
  return value.release();
}

// Each form of source has its own node class, and the caller sees only a CTavNode. What starts
// with none of the keywords is tried as the name of an existing collation.
CTavNode* CTavParser::ParseCollationSource() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  switch (Lex().TokenCode()) {
    case kTavTokDefault: {
      auto node = Own(factory->NewDefaultCollation());
      Next();
      return node.release();
    }
    case kTavTokDesc: {
      // DESC is written like a function here, as DESC(name), and both parentheses are required.
      if (Next() != kTavTokLParen) return Fail(kLeftParenExpected);
      Next();
      auto name = Own(ParseQualifiedName());
      if (!name) return Fail(kCollationExpected);
      if (Lex().TokenCode() != kTavTokRParen) return Fail(kUnbalancedParen);
      Next();
      auto node = Own(factory->NewDescCollation());
      node->Set(name.release());
      return node.release();
    }
    case kTavTokExternal: {
      std::unique_ptr<CTavValue> value(ParseExternalName());
      auto node = Own(factory->NewExternalCollation());
      node->Set(value.release());
      return node.release();
    }
    case kTavTokTranslation: {
      Next();
      auto translation = Own(ParseQualifiedName());
      if (!translation) return Fail(kTranslationNameMissing);
      // Stays null without THEN COLLATION. Once THEN has been read, both the keyword and a name
      // must follow.
      std::unique_ptr<CTavNodeQualifiedName> collation;
      if (Lex().TokenCode() == kTavTokThen) {
        if (Next() != kTavTokCollation) return Fail(kCollationExpected);
        Next();
        collation = Own(ParseQualifiedName());
        if (!collation) return Fail(kCollationExpected);
      }
      auto node = Own(factory->NewTranslationCollation());
      node->Set(translation.release(), collation.release());
      return node.release();
    }
    default: {
      auto name = Own(ParseQualifiedName());
      if (!name) return Fail(kCollationExpected);
      auto node = Own(factory->NewCollationName());
      node->Set(name.release());
      return node.release();
    }
  }
}

// The counterpart of ParseCollationSource for translations: an external name, IDENTITY, or the
// name of another translation.
CTavNode* CTavParser::ParseTranslationSource() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavNodeFactory* factory = Factory();
  switch (Lex().TokenCode()) {
    case kTavTokExternal: {
      std::unique_ptr<CTavValue> value(ParseExternalName());
      auto node = Own(factory->NewExternalTranslation());
      node->Set(value.release());
      return node.release();
    }
    case kTavTokIdentity: {
      auto node = Own(factory->NewIdentityTranslation());
      Next();
      return node.release();
    }
    default: {
      auto name = Own(ParseQualifiedName());
      if (!name) return Fail(kCollationExpected);
      auto node = Own(factory->NewTranslationName());
      node->Set(name.release());
      return node.release();
    }
  }
}

CTavNodeAction* CTavParser::ParseAction() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  // These numbers must agree with the kTavAction constants in privilege.h, because
  // CTavNodeAction::Print picks its keyword by them.
  int32_t action = 0;
  switch (Lex().TokenCode()) {
    case kTavTokSelect:
      action = 1;
      break;
    case kTavTokDelete:
      action = 2;
      break;
    case kTavTokInsert:
      action = 3;
      break;
    case kTavTokUpdate:
      action = 4;
      break;
    case kTavTokReferences:
      action = 5;
      break;
    case kTavTokUsage:
      action = 6;
      break;
    default:
      // No privilege of that name: refused where it stands, rather than
      // becoming an action that prints nothing.
      return Fail(kWrongToken);
  }
  Next();
  std::unique_ptr<CTavNodeIdentList> columns;
  // Only INSERT, UPDATE and REFERENCES take columns. After SELECT a parenthesis is left unread,
  // and the GRANT or REVOKE around it then fails for want of ON.
  if ((action == 3 || action == 4 || action == 5) && Lex().TokenCode() == kTavTokLParen) {
    columns = Own(ParseParenColumnNameList());
    RequireDistinct(*columns);
  }
  auto node = Own(Factory()->NewAction());
  node->Set(action, columns.release());
  return node.release();
}

// ALL PRIVILEGES gives a list node on which SetList was never called, while named privileges give
// one with at least one action. Code that reads the node has to tell these two states apart.
CTavNodePrivilegeList* CTavParser::ParsePrivileges() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Lex().TokenCode() == kTavTokAll) {
    if (Next() != kTavTokPrivileges) return Fail(kAllPrivilegesExpected);
    Next();
    return Factory()->NewPrivilegeList();  // no list: ALL PRIVILEGES
  }
  auto items = std::make_unique<CTavList>();
  // ParseAction refuses an unknown word itself, so a trailing comma before ON ends in an error and
  // not in a shorter list.
  for (;;) {
    auto action = Own(ParseAction());
    AppendOwned(*items, action);
    if (Lex().TokenCode() != kTavTokComma) break;
    Next();
  }
  auto list = Own(Factory()->NewPrivilegeList());
  list->SetList(items.release());
  return list.release();
}

CTavNodePrivilegeObject* CTavParser::ParsePrivilegeObject() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  // The kinds must agree with the kTavPrivObject constants, by which
  // CTavNodePrivilegeObject::Print chooses its word.
  int32_t kind = 0;
  switch (Lex().TokenCode()) {
    case kTavTokCharacter:
      if (Next() != kTavTokSet) return Fail(kCharacterSetKeyword);
      kind = 4;
      break;
    case kTavTokCollation:
      kind = 3;
      break;
    case kTavTokDomain:
      kind = 2;
      break;
    case kTavTokTranslation:
      kind = 5;
      break;
    case kTavTokTable:
    // A bare name means a table, so ON t and ON TABLE t give the same node, and both print with
    // TABLE.
    case kTavTokIdent:
      kind = 1;
      break;
    default:
      return Fail(kObjectKindMissing);
  }
  // A bare name is already current and must not be skipped, or the name production would start one
  // token too late.
  if (Lex().TokenCode() != kTavTokIdent) Next();  // the object word, or SET
  auto name = Own(ParseQualifiedName());
  if (!name) return Fail(kObjectNameMissing);
  auto node = Own(Factory()->NewPrivilegeObject());
  node->Set(kind, name.release());
  return node.release();
}

// --- Statements of character sets, collations, translations, assertions, privileges ----

CTavNodeCreateCharacterSet* CTavParser::ParseCreateCharacterSet() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Next() != kTavTokSet) return Fail(kCharacterSetKeyword);
  Next();
  auto name = Own(ParseQualifiedName());
  if (!name) return Fail(kObjectNameMissing);
  // AS is optional, but GET is not.
  if (Lex().TokenCode() == kTavTokAs) Next();
  if (Lex().TokenCode() != kTavTokGet) return Fail(kCharacterSetSource);
  Next();
  auto source = Own(ParseQualifiedName());
  if (!source) return Fail(kCharacterSetSource);
  // The collation comes either as COLLATE with a name or as COLLATION FROM with any source
  // ParseCollationSource knows; without either it stays null.
  std::unique_ptr<CTavNode> collation;
  if (Lex().TokenCode() == kTavTokCollate) {
    collation = Own<CTavNode>(ParseCollate());
  } else if (Lex().TokenCode() == kTavTokCollation) {
    if (Next() != kTavTokFrom) return Fail(kFromExpected);
    Next();
    collation = Own(ParseCollationSource());
  }
  auto node = Own(Factory()->NewCreateCharacterSet());
  node->Set(name.release(), source.release(), collation.release());
  return node.release();
}

CTavNodeCreateCollation* CTavParser::ParseCreateCollation() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  Next();
  auto name = Own(ParseQualifiedName());
  if (!name) return Fail(kObjectNameMissing);
  if (Lex().TokenCode() != kTavTokFor) return Fail(kCharacterSetExpected);
  Next();
  auto characterSet = Own(ParseQualifiedName());
  if (!characterSet) return Fail(kObjectNameMissing);
  if (Lex().TokenCode() != kTavTokFrom) return Fail(kFromExpected);
  Next();
  auto source = Own(ParseCollationSource());
  // 0 means no attribute was written, 1 NO PAD and 2 PAD SPACE.
  int32_t pad = 0;
  if (Lex().TokenCode() == kTavTokNo) {
    if (Next() != kTavTokPad) return Fail(kPadAttribute);
    pad = 1;
    Next();
  } else if (Lex().TokenCode() == kTavTokPad) {
    if (Next() != kTavTokSpace) return Fail(kPadAttribute);
    pad = 2;
    Next();
  }
  auto node = Own(Factory()->NewCreateCollation());
  node->Set(name.release(), characterSet.release(), source.release(), pad);
  return node.release();
}

// FOR names the character set translated from and TO the one translated into. The second FROM-like
// word, FROM itself, introduces the source of the translation, so the three names must not be
// swapped in Set.
CTavNodeCreateTranslation* CTavParser::ParseCreateTranslation() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  Next();
  auto name = Own(ParseQualifiedName());
  if (!name) return Fail(kObjectNameMissing);
  if (Lex().TokenCode() != kTavTokFor) return Fail(kCharacterSetExpected);
  Next();
  auto from = Own(ParseQualifiedName());
  if (!from) return Fail(kObjectNameMissing);
  if (Lex().TokenCode() != kTavTokTo) return Fail(kToMissing);
  Next();
  auto to = Own(ParseQualifiedName());
  if (!to) return Fail(kObjectNameMissing);
  if (Lex().TokenCode() != kTavTokFrom) return Fail(kFromExpected);
  Next();
  auto source = Own(ParseTranslationSource());
  auto node = Own(Factory()->NewCreateTranslation());
  node->Set(name.release(), from.release(), to.release(), source.release());
  return node.release();
}

CTavNodeCreateAssertion* CTavParser::ParseCreateAssertion() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  Next();
  auto name = Own(ParseQualifiedName());
  if (!name) return Fail(kObjectNameMissing);
  // This test also rules out CONSTRAINT and guarantees that ParseDomainConstraint finds something
  // to read.
  if (Lex().TokenCode() != kTavTokCheck) return Fail(kConstraintMissing);
  // CHECK is current, so the definition carries no constraint name.
  auto check = Own(ParseDomainConstraint());
  auto node = Own(Factory()->NewCreateAssertion());
  node->Set(name.release(), check.release());
  return node.release();
}

// The sub-productions each stop on the first token they do not know, and this method checks that
// it is the ON or TO it expects.
CTavNodeGrant* CTavParser::ParseGrant() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  Next();
  auto privileges = Own(ParsePrivileges());
  if (Lex().TokenCode() != kTavTokOn) return Fail(kOnMissing);
  Next();
  auto object = Own(ParsePrivilegeObject());
  if (Lex().TokenCode() != kTavTokTo) return Fail(kToMissing);
  Next();
  auto grantees = Own(ParseGranteeList());
  // -1 and 1 are the values of kTavGrantOptionNone and kTavGrantOptionGiven, which Print compares
  // with.
  int32_t grantOption = -1;
  if (Lex().TokenCode() == kTavTokWith) {
    if (Next() != kTavTokGrant) return Fail(kGrantOptionExpected);
    if (Next() != kTavTokOption) return Fail(kGrantOptionExpected);
    grantOption = 1;
    Next();
  }
  auto node = Own(Factory()->NewGrant());
  node->Set(privileges.release(), object.release(), grantees.release(), grantOption);
  return node.release();
}

CTavNodeRevoke* CTavParser::ParseRevoke() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  int32_t grantOption = -1;
  // GRANT is not a privilege ParseAction knows, so finding it here can only mean GRANT OPTION FOR
  // and one token is enough to decide.
  if (Next() == kTavTokGrant) {
    if (Next() != kTavTokOption) return Fail(kGrantOptionExpected);
    if (Next() != kTavTokFor) return Fail(kForMissing);
    grantOption = 1;
    Next();
  }
  auto privileges = Own(ParsePrivileges());
  if (Lex().TokenCode() != kTavTokOn) return Fail(kOnMissing);
  Next();
  auto object = Own(ParsePrivilegeObject());
  if (Lex().TokenCode() != kTavTokFrom) return Fail(kFromExpected);
  Next();
  auto grantees = Own(ParseGranteeList());
  // Passing 0 makes the behaviour optional: without CASCADE or RESTRICT the node holds null and
  // Print adds nothing.
  auto behavior = Own(ParseDropBehavior(0));
  auto node = Own(Factory()->NewRevoke());
  node->Set(grantOption, privileges.release(), object.release(), grantees.release(),
            behavior.release());
  return node.release();
}
