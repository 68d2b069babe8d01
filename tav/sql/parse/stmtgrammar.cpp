// SQL statements and parser: the statement level of CTavParser — the
// dispatch on a statement's first words, the productions of the data,
// transaction and session statements, and what a parse leaves in the
// thread's diagnostics area (statement code, parameters, single table, or
// the condition with the error position).
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/protocol/descarray.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/concat.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/eval/query.h"
#include "tav/sql/parse/cursorspec.h"
#include "tav/sql/parse/dmlstmt.h"
#include "tav/sql/parse/factory.h"
#include "tav/sql/parse/grammar.h"
#include "tav/sql/parse/names.h"
#include "tav/sql/parse/parser.h"
#include "tav/sql/parse/privilege.h"
#include "tav/sql/parse/schemaobj.h"
#include "tav/sql/parse/schemastmt.h"
#include "tav/sql/parse/stmtcodes.h"
#include "tav/sql/parse/txnstmt.h"
#include "tav/sql/parse/typeclass.h"
#include "tav/values/ident.h"
#include "tav/values/value.h"

using tavgrammar::Fail;
using tavgrammar::kDataTypesMismatch;
using tavgrammar::kDegreeViolation;

namespace {

using tavgrammar::AppendOwned;
using tavgrammar::Own;

// Alternatives tried by stepping back (ids 3000-3999 belong to this file).
constexpr int32_t kAltInsertColumns = 3000;  // "(" column list ")" after INSERT INTO t

// Conditions for the productions below. A failed parse reports the start of the lexer's current
// token as the error position, so moving a check before or after a Next() changes the position the
// user is shown.
constexpr TavConditionCode kZoneMissing = 0x370a;
constexpr TavConditionCode kColumnMissing = 0x370e;
constexpr TavConditionCode kEmptyList = 0x372c;
constexpr TavConditionCode kSelectMissing = 0x3733;
constexpr TavConditionCode kOrderByExpected = 0x3744;
constexpr TavConditionCode kReadOnlyExpected = 0x3745;
constexpr TavConditionCode kWrongSortKey = 0x3746;
constexpr TavConditionCode kWrongTableName = 0x3749;
constexpr TavConditionCode kOfMissing = 0x374a;
constexpr TavConditionCode kCursorNameMissing = 0x374b;
constexpr TavConditionCode kSetMissing = 0x374c;
constexpr TavConditionCode kSetClauseEq = 0x374d;
constexpr TavConditionCode kIntoMissing = 0x374e;
constexpr TavConditionCode kValuesMissing = 0x374f;
constexpr TavConditionCode kDuplicateTxnMode = 0x3751;
constexpr TavConditionCode kSizeMissing = 0x3752;
constexpr TavConditionCode kWrongDiagnosticsSize = 0x3753;
constexpr TavConditionCode kNoTxnModes = 0x3754;
constexpr TavConditionCode kWrongCheckingMode = 0x3756;
constexpr TavConditionCode kReadMissing = 0x3758;
constexpr TavConditionCode kAuthorizationMissing = 0x3759;
constexpr TavConditionCode kTableNameMissing = 0x3760;
constexpr TavConditionCode kDuplicateColumn = 0x3785;
constexpr TavConditionCode kSetClauseDuplicates = 0x3798;
constexpr TavConditionCode kInvalidTxnMode = 0x37a1;
constexpr TavConditionCode kLevelMissing = 0x37a2;
constexpr TavConditionCode kCommittedExpected = 0x37a3;
constexpr TavConditionCode kDuplicateIsolation = 0x37a4;
constexpr TavConditionCode kDuplicateSize = 0x37a5;
constexpr TavConditionCode kIsolationMissing = 0x37a6;

// Values of SET TRANSACTION.
constexpr int32_t kIsolationReadUncommitted = 1;
constexpr int32_t kIsolationReadCommitted = 2;
constexpr int32_t kIsolationRepeatableRead = 3;
constexpr int32_t kIsolationSerializable = 4;
constexpr int32_t kAccessReadOnly = 1;
constexpr int32_t kAccessReadWrite = 2;
constexpr int32_t kDefaultDiagnosticsSize = 32;

// Second-word markers of the first-word table.
constexpr int32_t kOneWord = INT32_MIN;       // the row is chosen by its first word alone
// Both markers share the field that holds second-word token codes and are compared with the token
// just read, so neither may ever equal a real token code.
constexpr int32_t kAnyWord = INT32_MIN + 1;   // every second word no other row names

}  // namespace

// --- The statement production ------------------------------------------------------------

CTavNode* CTavParser::ParseStatement() {
  // An area that has no body counts as no area: the parse still runs and still raises its
  // conditions, but no parameters, table name, code or error position are recorded.
  CTavDDA* area = TavCurrentDDA();
  if (area && !area->Body()) area = nullptr;
  // The root is held outside both lambdas so that the failure handler can destroy a tree that was
  // finished but then rejected, by the end-of-text check or while the area was being filled.
  std::unique_ptr<CTavNodeStmt> root;
  return TavTry(
      [&]() -> CTavNode* {
        // Loads the first token. Productions expect a current token on entry and leave the first
        // token they did not use current on return.
        Next();
        root.reset(ParseByFirstWord());
        if (!root) return Fail(kTavErrInternal);  // only when a raise returned
        // A production stops at the first token it cannot use and does not complain about it; this
        // check turns such a leftover into an error. "COMMIT WORK x" builds a commit node, then
        // fails here with x current.
        if (Lex().TokenCode() != kTavTokEndOfText) return Fail(kTavLexWrongToken);
        if (area) {
          // The area gets one descriptor for each parameter collected during the parse, numbered
          // from 0 in list order. With no parameters the array is not created at all.
          const int32_t count = mParams.Count();
          if (count > 0) {
            TavCreateParams(*area, count);
            int32_t i = 0;
            for (CTavObject* item = mParams.First(); item; item = mParams.Next(), ++i)
              TavGetParam(*area, i)->SetName(static_cast<CTavParamDesc*>(item)->Name());
          }
          // Empty when the statement names no table or several.
          CTavUcStr table;
          mTable.Print(table);
          area->SetTableName(table);
          // Last, so that a statement that fails on the way shows no code.
          area->SetStatementCode(root->StatementCode());
        }
        return root.release();
      },
      [&](TavConditionCode code) -> CTavNode* {
        root.reset();
        // Neither the attempt code nor "no code" may reach the area.
        if (code == 0 || code == kTavParseAbandon) code = kTavErrInternal;
        // The position is taken from the lexer as the failing production left it, so nothing may
        // advance the lexer between the failure and this point.
        if (area) {
          area->SetErrorPosition(Lex().TokenStart());
          area->PostCode(code);
        }
        // The condition is raised again after it is recorded, so a caller learns of the failure
        // even when there is no area. The return below it only matters if the raise comes back.
        TavThrow(code, 0, nullptr);
        return nullptr;
      });
}

// Picks the production from the first word, and from the second where the table asks for it. A
// one-word production is entered with its first word current, a two-word one with its second word
// current: ParseCommit starts on COMMIT, ParseSetCatalog on CATALOG. Each production's opening
// Next() relies on this, so changing a row between the two kinds means changing the production
// too.
CTavNodeStmt* CTavParser::ParseByFirstWord() {
  // The guard counts nesting for as long as this call lasts. When it refuses, the production
  // returns null before it has read or built anything.
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  using Production = CTavNodeStmt* (*)(CTavParser&);
  // One row of the dispatch table: the token or tokens that select it and the production to run.
  struct Row {
    int32_t first;
    int32_t second;         // kOneWord, kAnyWord or the second token
    Production production;  // null: read but not served (0x0A00)
  };
  // The rows of one first word stand together; a two-word group ends with
  // its kAnyWord row. The schema statements come with their productions.
  static constexpr Row kRows[] = {
      {kTavTokGrant, kOneWord, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseGrant(); }},
      {kTavTokRevoke, kOneWord, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseRevoke(); }},
      {kTavTokDeclare, kOneWord, nullptr},
      {kTavTokAlter, kTavTokDomain, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseAlterDomain(); }},
      {kTavTokAlter, kTavTokTable, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseAlterTable(); }},
      {kTavTokAlter, kAnyWord, nullptr},
      {kTavTokCommit, kOneWord, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseCommit(); }},
      {kTavTokRollback, kOneWord, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseRollback(); }},
      {kTavTokCreate, kTavTokIndex, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseCreateIndex(); }},
      {kTavTokCreate, kTavTokUnique, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseCreateIndex(); }},
      {kTavTokCreate, kTavTokCollation, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseCreateCollation(); }},
      {kTavTokCreate, kTavTokAssertion, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseCreateAssertion(); }},
      {kTavTokCreate, kTavTokCatalog, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseCreateCatalog(); }},
      {kTavTokCreate, kTavTokCharacter, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseCreateCharacterSet(); }},
      {kTavTokCreate, kTavTokDomain, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseCreateDomain(); }},
      {kTavTokCreate, kTavTokGlobal, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseCreateTable(); }},
      {kTavTokCreate, kTavTokLocal, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseCreateTable(); }},
      {kTavTokCreate, kTavTokTable, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseCreateTable(); }},
      {kTavTokCreate, kTavTokTranslation, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseCreateTranslation(); }},
      {kTavTokCreate, kTavTokSchema, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseCreateSchema(); }},
      {kTavTokCreate, kTavTokView, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseCreateView(); }},
      {kTavTokCreate, kAnyWord, nullptr},
      {kTavTokDelete, kOneWord, [](CTavParser& p) { return p.ParseDelete(); }},
      // DROP enters its production with the object word current.
      {kTavTokDrop, kAnyWord, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseDrop(); }},
      {kTavTokInsert, kOneWord, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseInsert(); }},
      {kTavTokSet, kTavTokCatalog,
       [](CTavParser& p) -> CTavNodeStmt* { return p.ParseSetCatalog(); }},
      {kTavTokSet, kTavTokSchema, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseSetSchema(); }},
      {kTavTokSet, kTavTokNames, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseSetNames(); }},
      {kTavTokSet, kTavTokSession,
       [](CTavParser& p) -> CTavNodeStmt* { return p.ParseSetSessionAuthorization(); }},
      {kTavTokSet, kTavTokTime, [](CTavParser& p) -> CTavNodeStmt* { return p.ParseSetTimeZone(); }},
      {kTavTokSet, kTavTokTransaction,
       [](CTavParser& p) -> CTavNodeStmt* { return p.ParseSetTransaction(); }},
      {kTavTokSet, kTavTokConstraints,
       [](CTavParser& p) -> CTavNodeStmt* { return p.ParseSetConstraints(); }},
      {kTavTokSet, kAnyWord, nullptr},
      {kTavTokUpdate, kOneWord, [](CTavParser& p) { return p.ParseUpdate(); }},
  };

  constexpr size_t kCount = sizeof(kRows) / sizeof(kRows[0]);
  const int32_t first = Lex().TokenCode();
  const Row* chosen = nullptr;
  // The first row with the right first word settles the search. For SET TIME ZONE this is the SET
  // CATALOG row; TIME is then read, and the inner loop walks from that row to the one for TIME.
  for (size_t i = 0; i < kCount; ++i) {
    if (kRows[i].first != first) continue;
    if (kRows[i].second == kOneWord) {
      chosen = &kRows[i];
    } else {
      // The second word is read once for the whole group, and only when the group needs it.
      // One-word statements therefore reach their production with nothing consumed.
      const int32_t second = Next();
      // The scan ends where the first word changes and takes the first match. A row set apart from
      // its group, or placed after the group's kAnyWord row, would never be reached.
      for (size_t j = i; j < kCount && kRows[j].first == first; ++j) {
        if (kRows[j].second == second || kRows[j].second == kAnyWord) {
          chosen = &kRows[j];
          break;
        }
      }
    }
    // Leaving here is essential: going on to the next row of the same group would call Next()
    // again and swallow another token.
    break;
  }
  // A first word without a row, such as SELECT, is still current here, so the query productions
  // see the statement from its beginning.
  if (!chosen) return ParseCursorSpecOrSelectInto();
  // Reached by DECLARE and by ALTER, CREATE or SET with a second word that has no row of its own.
  // In the two-word cases the error position is the second word.
  if (!chosen->production) return Fail(kTavErrFeatureNotSupported);
  return chosen->production(*this);
}

// Reads a query in its cursor form first and falls back to the single-row form. In "SELECT a INTO
// :x FROM t" the first reading fails with INTO current; the lexer is then put back to SELECT and
// ParseSelectInto reads the text from there.
CTavNodeStmt* CTavParser::ParseCursorSpecOrSelectInto() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  // A full copy of the lexer, taken before anything is read, so that assigning it back restores
  // the current token as well as the place in the text.
  CTavLexer saved(Lex());
  const int32_t savedParams = ParamCount();
  std::unique_ptr<CTavNodeCursorSpec> spec;
  // Only a failure with INTO current is read again; resource failures
  // (too deep, no memory) say nothing about the text and pass on.
  const bool again = TavTry(
      [&] {
        spec.reset(ParseCursorSpec());
        return false;
      },
      [&](TavConditionCode code) {
        // A failure on any other token is final and is passed on with its own code, so an ordinary
        // mistake in a query is not replaced by a complaint from the second reading.
        if (Lex().TokenCode() != kTavTokInto || code == 0 || code == kTavErrNestedTooDeeply ||
            code == kTavErrTryOverflow || code == kTavErrNoMemory) {
          TavThrow(code ? code : kTavErrInternal, 0, nullptr);
          return false;
        }
        return true;
      });
  if (!again) return spec.release();
  Lex() = saved;
  // Parameters met before INTO were already added by the first reading. Without the cut they would
  // be listed twice, and the count and numbering in the diagnostics area would be wrong.
  TruncateParams(savedParams);
  return ParseSelectInto();
}

// --- Cursor specification and ORDER BY ---------------------------------------------------

CTavNodeCursorSpec* CTavParser::ParseCursorSpec() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavList types;  // the result columns are not needed here
  std::unique_ptr<CTavNode> query(ParseQueryExpression(&types));
  // Both clauses stay null when they are not written, and the node receives the nulls. A missing
  // FOR clause thus remains distinct from FOR READ ONLY, which produces an updatability node with
  // mode 0.
  std::unique_ptr<CTavNodeOrderBy> orderBy;
  std::unique_ptr<CTavNodeUpdatability> updatability;
  if (Lex().TokenCode() == kTavTokOrder) {
    if (Next() != kTavTokBy) return Fail(kOrderByExpected);
    Next();
    orderBy.reset(ParseOrderBy());
  }
  if (Lex().TokenCode() == kTavTokFor) {
    // Mode 0 is read only and 1 is update. The column list is set only for UPDATE OF; a plain FOR
    // UPDATE has mode 1 and a null list.
    int32_t mode = 0;
    std::unique_ptr<CTavNodeIdentList> columns;
    switch (Next()) {
      case kTavTokRead:
        if (Next() != kTavTokOnly) return Fail(kReadOnlyExpected);
        Next();
        break;
      case kTavTokUpdate:
        mode = 1;
        if (Next() == kTavTokOf) {
          Next();
          columns.reset(ParseColumnNameList());
          // FOR UPDATE OF a, a is refused here, once the whole list has been read, so the error
          // position lies behind the list.
          if (!columns->AllDistinct()) return Fail(kDuplicateColumn);
        }
        break;
      case kTavTokEndOfText:
        // A FOR with nothing after it is no clause.
        return Fail(kReadOnlyExpected);
      default:
        // Any other word stays current; the statement ends in 0x3748 there.
        break;
    }
    updatability = Own(Factory()->NewUpdatability());
    updatability->SetMode(mode);
    updatability->SetColumns(columns.release());
  }
  auto spec = Own(Factory()->NewCursorSpec());
  spec->Set(query.release(), orderBy.release(), updatability.release());
  return spec.release();
}

// Entered with the first sort key current. "2 DESC, name" gives two items: column number 2 with
// order -1, then the name with order 1, since ascending is the default.
CTavNodeOrderBy* CTavParser::ParseOrderBy() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  auto items = std::make_unique<CTavList>();
  for (;;) {
    // A sort key is one name (never qualified) or a column number.
    auto spec = Own(Factory()->NewSortSpec());
    if (Lex().TokenCode() == kTavTokIdent) {
      spec->SetName(Lex().CurrentIdent());
    } else if (Lex().IsUnsignedInteger()) {
      int32_t number = -1;
      // The literal is known to be an unsigned integer but is not checked against the number of
      // result columns here. The starting value -1 is one that no such literal can yield.
      Lex().CurrentLiteral()->GetLong(&number);
      spec->SetColumnNumber(number);
    } else {
      return Fail(kWrongSortKey);
    }
    Next();
    // COLLATE is looked for before the direction, so the order of the words is fixed: in "a DESC
    // COLLATE c" the word COLLATE is left over and ends the list.
    if (Lex().TokenCode() == kTavTokCollate) spec->SetCollate(ParseCollate());
    int32_t order = 1;
    if (Lex().TokenCode() == kTavTokDesc) {
      order = -1;
      Next();
    } else if (Lex().TokenCode() == kTavTokAsc) {
      Next();
    }
    spec->SetOrder(order);
    AppendOwned(*items, spec);
    if (Lex().TokenCode() != kTavTokComma) break;
    Next();
  }
  auto list = Own(Factory()->NewOrderBy());
  list->SetList(items.release());
  return list.release();
}

// --- DELETE and UPDATE -------------------------------------------------------------------

int CTavParser::ReadCurrentOf(CTavIdent& cursor) {
  if (Lex().TokenCode() != kTavTokCurrent) return 0;
  if (Next() != kTavTokOf) return Fail(kOfMissing), 0;
  if (Next() != kTavTokIdent) return Fail(kCursorNameMissing), 0;
  cursor = Lex().CurrentIdent();
  Next();
  return 1;
}

// Builds one of two nodes. WHERE CURRENT OF gives the positioned one, with or without a table;
// everything else gives the searched one, which must have a table.
CTavNodeStmt* CTavParser::ParseDelete() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  std::unique_ptr<CTavNodeTableName> table;
  // Without FROM the table stays null and the token after DELETE is already current, which is what
  // "DELETE WHERE CURRENT OF c" needs.
  if (Next() == kTavTokFrom) {
    Next();
    table.reset(ParseTableName());
    if (!table) return Fail(kWrongTableName);
  }
  std::unique_ptr<CTavNode> condition;
  if (Lex().TokenCode() == kTavTokWhere) {
    Next();
    CTavIdent cursor;
    if (ReadCurrentOf(cursor)) {
      // The positioned form may leave the table out.
      auto positioned = Own(Factory()->NewDeletePositioned());
      positioned->Set(table.release(), cursor);
      return positioned.release();
    }
    // Checked before the condition is read, so "DELETE WHERE a = 1" is reported as a missing table
    // at a and not as some later error inside the condition.
    if (!table) return Fail(kTableNameMissing);
    condition.reset(ParseSearchCondition());
  }
  // Covers the statement that has neither table nor WHERE. A table without WHERE passes, and the
  // searched node then gets a null condition.
  if (!table) return Fail(kTableNameMissing);
  auto searched = Own(Factory()->NewDeleteSearched());
  searched->Set(table.release(), condition.release());
  return searched.release();
}

CTavNodeStmt* CTavParser::ParseUpdate() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  std::unique_ptr<CTavNodeTableName> table;
  // SET directly after UPDATE means that the table was left out. That is accepted for now, because
  // only the WHERE clause shows whether the positioned form follows.
  if (Next() != kTavTokSet) {
    table.reset(ParseTableName());
    if (!table) return Fail(kWrongTableName);
  }
  if (Lex().TokenCode() != kTavTokSet) return Fail(kSetMissing);
  Next();
  auto clauses = Own(ParseSetClauseList());
  std::unique_ptr<CTavNode> condition;
  if (Lex().TokenCode() == kTavTokWhere) {
    Next();
    CTavIdent cursor;
    if (ReadCurrentOf(cursor)) {
      auto positioned = Own(Factory()->NewUpdatePositioned());
      positioned->Set(table.release(), clauses.release(), cursor);
      return positioned.release();
    }
    if (!table) return Fail(kTableNameMissing);
    condition.reset(ParseSearchCondition());
  }
  // Without a WHERE clause the statement is a searched update, so the table left open above is now
  // required.
  if (!table) return Fail(kTableNameMissing);
  auto searched = Own(Factory()->NewUpdateSearched());
  searched->Set(table.release(), clauses.release(), condition.release());
  return searched.release();
}

// Reads "column = value" pairs separated by commas. Columns are plain names, and whether they
// exist in the table is not looked at here.
CTavNodeSetClauseList* CTavParser::ParseSetClauseList() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Lex().TokenCode() != kTavTokIdent) return Fail(kEmptyList);
  auto items = std::make_unique<CTavList>();
  for (;;) {
    // Copied by value, because the lexer moves on to the equals sign and the value before the name
    // is used.
    const CTavIdent column = Lex().CurrentIdent();
    if (Next() != kTavTokEq) return Fail(kSetClauseEq);
    std::unique_ptr<CTavNode> value;
    // DEFAULT and NULL are taken as the entire value before the expression parser is tried, so
    // neither can begin a longer expression here.
    if (Next() == kTavTokDefault) {
      value.reset(Factory()->NewDefault());
      Next();
    } else if (Lex().TokenCode() == kTavTokNull) {
      value.reset(Factory()->NewNull());
      Next();
    } else {
      CTavTypeClassSet classes;
      value.reset(ParseValueExpression(classes));
    }
    auto clause = Own(Factory()->NewSetClause());
    clause->Set(column, value.release());
    AppendOwned(*items, clause);
    if (Lex().TokenCode() != kTavTokComma) break;
    if (Next() != kTavTokIdent) return Fail(kColumnMissing);
  }
  auto list = Own(Factory()->NewSetClauseList());
  list->SetList(items.release());
  // Duplicates are judged on the finished list: "SET a = 1, b = 2, a = 3" is read to its end and
  // then refused, with the position behind the last value.
  if (!list->HasNoDuplicates()) return Fail(kSetClauseDuplicates);
  return list.release();
}

// --- INSERT and the single-row SELECT ----------------------------------------------------

CTavNodeInsert* CTavParser::ParseInsert() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Next() != kTavTokInto) return Fail(kIntoMissing);
  if (Next() != kTavTokIdent) return Fail(kTableNameMissing);
  auto table = Own(ParseTableName());
  if (!table) return Fail(kWrongTableName);
  std::unique_ptr<CTavNodeIdentList> columns;
  std::unique_ptr<CTavNode> query;
  // DEFAULT is tested only directly after the table name, so DEFAULT VALUES cannot be combined
  // with a column list.
  if (Lex().TokenCode() == kTavTokDefault) {
    if (Next() != kTavTokValues) return Fail(kValuesMissing);
    Next();
  } else {
    // A "(" that opens no column list opens the query (a subquery or a
    // row of VALUES): the attempt is dropped and the text read again.
    StepBack(kAltInsertColumns, [&] { columns.reset(ParseParenColumnNameList()); });
    // The list is null when there was none or when the attempt was dropped. The duplicate check
    // stands outside the attempt, so that a repeated name is reported as such instead of causing a
    // second reading as a query.
    if (columns && !columns->AllDistinct()) return Fail(kDuplicateColumn);
    CTavList types;
    query.reset(ParseQueryExpression(&types));
  }
  auto insert = Own(Factory()->NewInsert());
  insert->Set(table.release(), columns.release(), query.release());
  return insert.release();
}

// Reads a single SELECT whose INTO list stands between the select list and the table expression.
// It builds an ordinary query specification and wraps it together with the targets.
CTavNodeSelectInto* CTavParser::ParseSelectInto() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Lex().TokenCode() != kTavTokSelect) return Fail(kSelectMissing);
  int32_t distinct = 0;
  if (Next() == kTavTokAll) {
    Next();
  } else if (Lex().TokenCode() == kTavTokDistinct) {
    distinct = 1;
    Next();
  }
  CTavList types;
  // The select list fills these counters and the table expression receives them, because it is
  // parsed later and cannot see the list itself.
  int countStar = 0, setFunctions = 0, otherItems = 0;
  auto select = Own(ParseSelectList(&types, &countStar, &setFunctions, &otherItems));
  if (Lex().TokenCode() != kTavTokInto) return Fail(kIntoMissing);
  Next();
  auto targets = Own(ParseTargetList());
  // A "*" list has no degree to compare.
  if (types.Count() > 0 && targets->Count() != types.Count()) return Fail(kDegreeViolation);
  auto table = Own(ParseTableExpression(countStar, setFunctions, otherItems));
  auto spec = Own(Factory()->NewQuerySpec());
  spec->Set(distinct, select.release(), table.release());
  auto into = Own(Factory()->NewSelectInto());
  into->Set(targets.release(), spec.release());
  return into.release();
}

// --- Transaction statements --------------------------------------------------------------

CTavNodeCommit* CTavParser::ParseCommit() {
  // WORK is optional. Whether or not it is written, the token behind the statement is current
  // afterwards.
  if (Next() == kTavTokWork) Next();
  return Factory()->NewCommit();
}

CTavNodeRollback* CTavParser::ParseRollback() {
  if (Next() == kTavTokWork) Next();
  return Factory()->NewRollback();
}

// Collects the modes in any order, refuses repeats and contradictions, then fills in defaults.
// READ ONLY alone yields isolation 4, access 1 and size 32.
CTavNodeSetTransaction* CTavParser::ParseSetTransaction() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  // Zero means "not written" for isolation and access, which works because their real values start
  // at 1. The duplicate checks and the defaults below depend on it.
  int32_t isolation = 0, access = 0, size = 0;
  // Whether DIAGNOSTICS SIZE was written: a size of 0 counts as no size,
  // but the clause may still not be written twice.
  bool sizeWritten = false;
  for (;;) {
    // On the first pass this steps over TRANSACTION, on later passes over the comma.
    const int32_t word = Next();
    if (word == kTavTokRead) {
      if (access != 0) return Fail(kDuplicateTxnMode);
      const int32_t mode = Next();
      if (mode == kTavTokOnly)
        access = kAccessReadOnly;
      else if (mode == kTavTokWrite)
        access = kAccessReadWrite;
      else
        return Fail(kInvalidTxnMode);
    } else if (word == kTavTokIsolation) {
      if (Next() != kTavTokLevel) return Fail(kLevelMissing);
      // Tested before the new level is read, so a second ISOLATION LEVEL is refused even when it
      // repeats the same level.
      if (isolation != 0) return Fail(kDuplicateIsolation);
      const int32_t level = Next();
      if (level == kTavTokRead) {
        const int32_t which = Next();
        if (which == kTavTokCommitted)
          isolation = kIsolationReadCommitted;
        else if (which == kTavTokUncommitted)
          isolation = kIsolationReadUncommitted;
        else
          return Fail(kCommittedExpected);
      } else if (level == kTavTokRepeatable) {
        if (Next() != kTavTokRead) return Fail(kReadMissing);
        isolation = kIsolationRepeatableRead;
      } else if (level == kTavTokSerializable) {
        isolation = kIsolationSerializable;
      } else {
        return Fail(kIsolationMissing);
      }
    } else if (word == kTavTokDiagnostics) {
      if (Next() != kTavTokSize) return Fail(kSizeMissing);
      if (sizeWritten) return Fail(kDuplicateSize);
      Next();
      if (!Lex().IsUnsignedInteger()) return Fail(kWrongDiagnosticsSize);
      Lex().CurrentLiteral()->GetLong(&size);
      sizeWritten = true;
    } else {
      break;  // not a mode: the loop ends on it
    }
    // Each branch above stops on the last token of its mode, so one step is enough to find out
    // whether a comma follows.
    if (Next() != kTavTokComma) break;
  }
  // A lone DIAGNOSTICS SIZE 0 also ends here, since its size counts as none.
  if (isolation == 0 && access == 0 && size == 0) return Fail(kNoTxnModes);
  // The order of these steps matters: the check for no modes must see the raw zeros, and the
  // access rule below must see the final isolation level.
  if (isolation == 0) isolation = kIsolationSerializable;
  // READ UNCOMMITTED implies read only: without an access mode it gets access 1, and an explicit
  // READ WRITE is refused. For the other levels an unwritten access mode reaches the node as 0.
  if (isolation == kIsolationReadUncommitted) {
    if (access == 0) access = kAccessReadOnly;
    if (access == kAccessReadWrite) return Fail(kTavErrIncompatibleTxnMode);
  }
  if (size == 0) size = kDefaultDiagnosticsSize;
  auto node = Own(Factory()->NewSetTransaction());
  node->Set(isolation, access, size);
  return node.release();
}

// A null name list stands for ALL. The checking mode is 1 for DEFERRED and 2 for IMMEDIATE and has
// to be written.
CTavNodeSetConstraints* CTavParser::ParseSetConstraints() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  std::unique_ptr<CTavNodeConstraintNameList> names;
  if (Next() == kTavTokAll)
    Next();  // ALL: no list
  else
    names.reset(ParseConstraintNameList());
  int32_t mode = 0;
  if (Lex().TokenCode() == kTavTokDeferred)
    mode = 1;
  else if (Lex().TokenCode() == kTavTokImmediate)
    mode = 2;
  else
    return Fail(kWrongCheckingMode);
  Next();
  auto node = Own(Factory()->NewSetConstraints());
  node->Set(names.release(), mode);
  return node.release();
}

// --- Session statements ------------------------------------------------------------------

CTavNode* CTavParser::ParseCharacterValue() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  CTavTypeClassSet classes;
  std::unique_ptr<CTavNode> value(ParseValueSpec(classes));
  if (!classes.Character()) return Fail(kDataTypesMismatch);
  return value.release();
}

// Entered with CATALOG current, which the first Next() steps over. ParseSetSchema and
// ParseSetNames follow the same pattern with their own words.
CTavNodeSetCatalog* CTavParser::ParseSetCatalog() {
  Next();
  std::unique_ptr<CTavNode> value(ParseCharacterValue());
  auto node = Own(Factory()->NewSetCatalog());
  node->SetValue(value.release());
  return node.release();
}

CTavNodeSetSchema* CTavParser::ParseSetSchema() {
  Next();
  std::unique_ptr<CTavNode> value(ParseCharacterValue());
  auto node = Own(Factory()->NewSetSchema());
  node->SetValue(value.release());
  return node.release();
}

CTavNodeSetNames* CTavParser::ParseSetNames() {
  Next();
  std::unique_ptr<CTavNode> value(ParseCharacterValue());
  auto node = Own(Factory()->NewSetNames());
  node->SetValue(value.release());
  return node.release();
}

// The dispatch has matched only SESSION, so AUTHORIZATION is still to be checked here before the
// value.
CTavNodeSetSessionAuthorization* CTavParser::ParseSetSessionAuthorization() {
  if (Next() != kTavTokAuthorization) return Fail(kAuthorizationMissing);
  Next();
  std::unique_ptr<CTavNode> value(ParseCharacterValue());
  auto node = Own(Factory()->NewSetSessionAuthorization());
  node->SetValue(value.release());
  return node.release();
}

// Entered with TIME current. The node holds either an interval expression or, for LOCAL, a null
// value, so whoever uses the node must be ready for null.
CTavNodeSetTimeZone* CTavParser::ParseSetTimeZone() {
  CTavParseDepth depth(*this);
  if (!depth.Ok()) return nullptr;
  if (Next() != kTavTokZone) return Fail(kZoneMissing);
  std::unique_ptr<CTavNode> value;
  if (Next() == kTavTokLocal) {
    Next();  // LOCAL: no value
  } else {
    CTavTypeClassSet classes;
    value.reset(ParseIntervalValueExpression(classes));
    // Only intervals of the day-time class are accepted, as a displacement is made of hours and
    // minutes; one counted in years or months is refused as a type mismatch.
    if (!classes.DayTime()) return Fail(kDataTypesMismatch);
  }
  auto node = Own(Factory()->NewSetTimeZone());
  node->SetValue(value.release());
  return node.release();
}
