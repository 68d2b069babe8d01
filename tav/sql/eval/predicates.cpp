// Expression and query evaluation: EXISTS, UNIQUE, LIKE, MATCH and OVERLAPS
// — print, compile (with LIKE's push-down registration), the tests and the
// optimiser's answers for LIKE.
#include "tav/sql/eval/predicates.h"

#include <memory>

#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/subquery.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/row.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"
#include "tav/values/value.h"

namespace {

// The join of the query block being compiled, or null when none is.
CTavNodeNestedLoop* CurrentBlock(CTavExecContext* ec) {
  if (!ec || !ec->mStatement || !ec->mStatement->Scopes()) return nullptr;
  return dynamic_cast<CTavNodeNestedLoop*>(ec->mStatement->Scopes()->First());
}

// Compiles `operand` as a table with `local` and drops its column list; an
// outer reference inside it is handed back in cc->mCorrelated.
CTavNode* CompileSubqueryTable(CTavNode* operand, CTavExecContext* ec, CTavCompileContext* cc,
                               CTavCompileContext& local) {
  if (!operand || !cc) return TavRaiseNotSupported(), nullptr;
  CTavColDscList* raw = nullptr;
  std::unique_ptr<CTavNode> compiled(operand->CompileTable(&raw, ec, &local));
  std::unique_ptr<CTavColDscList> columns(raw);
  if (local.mCorrelated) cc->mCorrelated = 1;
  return compiled.release();
}

// Prints left, `text`, right, each operand when present.
int PrintBinary(CTavNodeBinary& node, CTavUcStr& out, const char* text) {
  return TavGuardedPrint(out, [&] {
    if (node.Left()) node.Left()->Print(out);
    out.Append(text);
    if (node.Right()) node.Right()->Print(out);
  });
}

// --- LIKE helpers ------------------------------------------------------------------------

// The character value an operand evaluated to, or null when it is NULL or
// missing; a value of another class raises 37007.
const CTavChar* CharOperand(CTavNode* operand, CTavExecContext* ec) {
  const CTavValue* value = operand->Evaluate(ec);
  if (!value || value->IsNull()) return nullptr;
  const auto* text = dynamic_cast<const CTavChar*>(value);
  if (!text) return TavRaise(kTavErrDataTypesMismatch), nullptr;
  return text;
}

// Checks (and binds) one compiled LIKE operand: an untyped operand is bound
// to `bindType`; a typed one must be character.
void CheckCharOperand(CTavNode& compiled, const CTavColDsc& column, const CTavValue& bindType,
                      int32_t nullable) {
  if (!column.Type()) {
    compiled.Bind(&bindType, nullable, 0);
    return;
  }
  if (!column.Type()->IsCharacter()) TavRaise(kTavErrDataTypesMismatch);
}

// --- OVERLAPS helpers --------------------------------------------------------------------

bool IsTimeCode(int32_t code) { return code == kTavDtTime || code == kTavDtTimeTz; }

bool HasDayField(int32_t intervalCode) {
  return intervalCode == kTavIvDay || intervalCode == kTavIvDayToHour ||
         intervalCode == kTavIvDayToMinute || intervalCode == kTavIvDayToSecond;
}

// The two column types of a compiled period operand; 37056 unless there
// are exactly two, 37138 for a column without a type.
void PeriodTypes(const CTavColDscList* columns, const CTavValue** start, const CTavValue** second) {
  if (!columns || columns->Count() != 2) {
    TavRaise(kTavErrOverlapsDegree);
    return;
  }
  *start = columns->At(0).Type();
  *second = columns->At(1).Type();
  if (!*start || !*second) TavRaise(kTavErrParamWrongPlace);
}

// The type rules of one period (start S, second field X).
void CheckPeriod(const CTavValue& start, const CTavValue& second) {
  if (!second.IsDatetime() && !second.IsInterval()) {
    TavRaise(kTavErrDataTypesMismatch);
    return;
  }
  if (second.IsDatetime() && !second.IsComparable(&start)) {
    TavRaise(kTavErrDataTypesMismatch);
    return;
  }
  // A time of day moves only by hours, minutes and seconds.
  if (second.IsInterval() && IsTimeCode(start.DatetimeCode()) &&
      (second.IsYearMonth() || HasDayField(second.IntervalCode())))
    TavRaise(kTavErrDataTypesMismatch);
}

// Puts a DATE, TIME or TIMESTAMP into `end`: a DATE sets the date part, a
// TIME the time part, a TIMESTAMP the whole; NULL (or none) makes it NULL.
void PutDatetime(CTavTimestamp& end, const CTavValue* value) {
  if (!value || value->IsNull()) {
    end.SetNull();
    return;
  }
  if (const auto* date = dynamic_cast<const CTavDate*>(value)) {
    end = *date;
  } else if (const auto* time = dynamic_cast<const CTavTime*>(value)) {
    end = *time;
  } else if (const auto* stamp = dynamic_cast<const CTavTimestamp*>(value)) {
    end = *stamp;
  } else {
    TavRaise(kTavErrDataTypesMismatch);
  }
}

// start + interval in the start's own type, put into `end` as PutDatetime
// does; a NULL operand makes `end` NULL.
void PutSum(CTavTimestamp& end, const CTavValue* start, const CTavValue* interval) {
  if (!start || start->IsNull() || !interval || interval->IsNull()) {
    end.SetNull();
    return;
  }
  const auto* ym = dynamic_cast<const CTavIntervalYM*>(interval);
  const auto* dt = dynamic_cast<const CTavIntervalDT*>(interval);
  if (!ym && !dt) {
    TavRaise(kTavErrDataTypesMismatch);
    return;
  }
  if (const auto* date = dynamic_cast<const CTavDate*>(start)) {
    const CTavDate sum = ym ? date->Add(*ym) : date->Add(*dt);
    PutDatetime(end, &sum);
  } else if (const auto* time = dynamic_cast<const CTavTime*>(start)) {
    if (!dt) {
      TavRaise(kTavErrDataTypesMismatch);
      return;
    }
    const CTavTime sum = time->Add(*dt);
    PutDatetime(end, &sum);
  } else if (const auto* stamp = dynamic_cast<const CTavTimestamp*>(start)) {
    const CTavTimestamp sum = ym ? stamp->Add(*ym) : stamp->Add(*dt);
    PutDatetime(end, &sum);
  } else {
    TavRaise(kTavErrDataTypesMismatch);
  }
}

// Fills the two ends of one period from an evaluated operand row.
void FillPeriod(const CTavRow* row, CTavTimestamp& start, CTavTimestamp& end) {
  const CTavValue* first = row ? row->Field(0) : nullptr;
  const CTavValue* second = row ? row->Field(1) : nullptr;
  PutDatetime(start, first);
  if (second && second->IsInterval())
    PutSum(end, first, second);
  else
    PutDatetime(end, second);
}

// A TIMESTAMP(6) at 0001-01-01 01:01:01, so that a DATE or TIME put into it
// leaves defined other fields.
void ResetEnd(CTavTimestamp& end) { end.SetTimestamp(1, 1, 1, 1, 1, 1.0); }

}  // namespace

// --- EXISTS ----------------------------------------------------------------------------------

CTavNodeExists* CTavNodeExists::Clone() const { return new CTavNodeExists(*this); }
int32_t CTavNodeExists::Kind() { return kTavKindExists; }

int CTavNodeExists::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append(" EXISTS ");
    if (Child()) Child()->Print(out);
  });
}

CTavNode* CTavNodeExists::CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) {
  CTavCompileContext local = cc ? *cc : CTavCompileContext();
  local.mMultiColumn = 1;  // EXISTS reads no column: any degree will do
  std::unique_ptr<CTavNode> operand(CompileSubqueryTable(Child(), ec, cc, local));
  if (!operand) return nullptr;
  auto node = std::make_unique<CTavNodeExists>();
  node->SetChild(operand.release());
  return node.release();
}

int CTavNodeExists::Test(CTavExecContext* ec) {
  CTavNode* operand = Child();
  if (!operand) return TavRaiseNotSupported(), TAV_UNKNOWN;
  int got = 0;
  // The subquery is closed also when opening or fetching raises.
  const int ran = TavCleanOnFailure(
      0,
      [&] {
        operand->Open(ec);
        got = operand->Fetch(ec, nullptr);
        return 1;
      },
      [&] { operand->Close(ec); });
  if (!ran) return TAV_UNKNOWN;  // the raise returned
  operand->Close(ec);
  return got ? TAV_TRUE : TAV_FALSE;
}

// --- UNIQUE ----------------------------------------------------------------------------------

CTavNodeUnique* CTavNodeUnique::Clone() const { return new CTavNodeUnique(*this); }
int32_t CTavNodeUnique::Kind() { return kTavKindUnique; }

int CTavNodeUnique::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append(" UNIQUE ");
    if (Child()) Child()->Print(out);
  });
}

CTavNode* CTavNodeUnique::CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) {
  CTavCompileContext local = cc ? *cc : CTavCompileContext();
  std::unique_ptr<CTavNode> operand(CompileSubqueryTable(Child(), ec, cc, local));
  if (!operand) return nullptr;
  auto node = std::make_unique<CTavNodeUnique>();
  node->SetChild(operand.release());
  return node.release();
}

int CTavNodeUnique::Test(CTavExecContext* ec) {
  auto* subquery = dynamic_cast<CTavNodeTableSubquery*>(Child());
  if (!subquery) return TavRaiseNotSupported(), TAV_UNKNOWN;
  return subquery->IsUnique(ec) ? TAV_TRUE : TAV_FALSE;
}

// --- LIKE --------------------------------------------------------------------------------------

CTavNodeLike::CTavNodeLike(const CTavNodeLike& other) : CTavNodeBinary(other) {
  if (other.mEscape) mEscape = static_cast<CTavNode*>(other.mEscape->Clone());
}

CTavNodeLike::~CTavNodeLike() { delete mEscape; }

void CTavNodeLike::SetEscape(CTavNode* escape) {
  if (escape == mEscape) return;
  delete mEscape;
  mEscape = escape;
}

CTavNodeLike* CTavNodeLike::Clone() const { return new CTavNodeLike(*this); }
int32_t CTavNodeLike::Kind() { return kTavKindLike; }

int CTavNodeLike::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (Left()) Left()->Print(out);
    out.Append(" LIKE ");
    if (Right()) Right()->Print(out);
    if (mEscape) {
      out.Append(" ESCAPE ");
      mEscape->Print(out);
    }
  });
}

CTavNode* CTavNodeLike::CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) {
  if (!Left() || !Right() || !cc) return TavRaiseNotSupported(), nullptr;

  CTavColDsc matchColumn;
  CTavColDsc patternColumn;
  CTavColDsc escapeColumn;
  std::unique_ptr<CTavNode> match(Left()->CompileValue(&matchColumn, ec, cc));
  if (!match) return nullptr;
  std::unique_ptr<CTavNode> pattern(Right()->CompileValue(&patternColumn, ec, cc));
  if (!pattern) return nullptr;
  std::unique_ptr<CTavNode> escape;
  if (mEscape) {
    escape.reset(mEscape->CompileValue(&escapeColumn, ec, cc));
    if (!escape) return nullptr;
    if (!escapeColumn.Type()) {
      const CTavChar oneCharacter;  // CHARACTER(1)
      escape->Bind(&oneCharacter, 0, 0);
    } else if (!escapeColumn.Type()->IsCharacter()) {
      return TavRaise(kTavErrDataTypesMismatch), nullptr;
    } else if (escapeColumn.Type()->Length() != 1) {
      return TavRaise(kTavErrEscapeLength), nullptr;
    }
  }
  CTavChar anyText(CTavChar::kMaxLength);
  anyText.SetVarying(1);  // CHARACTER VARYING(256)
  CheckCharOperand(*match, matchColumn, anyText, 1);
  CheckCharOperand(*pattern, patternColumn, anyText, 1);

  const int32_t sM = match->SourceIndex();
  const int32_t sP = pattern->SourceIndex();
  const int32_t sE = escape ? escape->SourceIndex() : kTavSourceNone;

  auto node = std::make_unique<CTavNodeLike>();
  node->SetLeft(match.release());
  node->SetRight(pattern.release());
  node->mEscape = escape.release();

  const bool oneSource = sM >= 0 && sP != kTavSourceSeveral && sE != kTavSourceSeveral &&
                         ((sP == kTavSourceNone && sE == kTavSourceNone) ||
                          (sP == sM && sE == kTavSourceNone));
  if (cc->mPushDown && oneSource) {
    if (CTavNodeNestedLoop* block = CurrentBlock(ec)) block->AddConjunct(node.get());
  }
  return node.release();
}

int CTavNodeLike::Test(CTavExecContext* ec) {
  if (!Left() || !Right()) return TavRaiseNotSupported(), TAV_UNKNOWN;
  const CTavChar* match = CharOperand(Left(), ec);
  if (!match) return TAV_UNKNOWN;
  const CTavChar* pattern = CharOperand(Right(), ec);
  if (!pattern) return TAV_UNKNOWN;
  if (!mEscape) {
    CTavChar none;  // empty text: no pattern character escapes
    none.SetString(CTavUcStr());
    return match->Like(*pattern, none) == 1 ? TAV_TRUE : TAV_FALSE;
  }
  const CTavChar* escape = CharOperand(mEscape, ec);
  if (!escape) return TAV_UNKNOWN;
  // The length of the value itself counts: an empty CHARACTER VARYING(1)
  // is no escape character.
  if (escape->DisplayLength() != 1) return TavRaise(kTavCharBadEscapeChar), TAV_UNKNOWN;
  const int answer = match->Like(*pattern, *escape);
  if (answer == 1) return TAV_TRUE;
  if (answer == 0) return TAV_FALSE;
  return TAV_UNKNOWN;
}

int32_t CTavNodeLike::SourceIndex() {
  int32_t found = kTavSourceSeveral;
  for (CTavNode* operand : {Left(), Right(), mEscape}) {
    if (!operand) continue;
    const int32_t s = operand->SourceIndex();
    if (s == kTavSourceNone) continue;
    if (s < 0) return kTavSourceSeveral;
    // Two sources are read: no single row source decides the predicate.
    if (found >= 0 && found != s) return kTavSourceSeveral;
    found = s;
  }
  return found;
}

int32_t CTavNodeLike::Selectivity(CTavNodeNestedLoop*, CTavExecContext*) { return kTavSelLike; }

// --- MATCH -------------------------------------------------------------------------------------

CTavNodeMatch::CTavNodeMatch(const CTavNodeMatch& other)
    : CTavNodeBinary(other), mUnique(other.mUnique), mMatchType(other.mMatchType) {}

CTavNodeMatch* CTavNodeMatch::Clone() const { return new CTavNodeMatch(*this); }
int32_t CTavNodeMatch::Kind() { return kTavKindMatch; }

int CTavNodeMatch::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (Left()) Left()->Print(out);
    out.Append(" MATCH ");
    if (mUnique == 1) out.Append("UNIQUE ");
    if (mMatchType == kTavMatchPartial) out.Append("PARTIAL ");
    if (mMatchType == kTavMatchFull) out.Append("FULL ");
    if (Right()) Right()->Print(out);
  });
}

// --- OVERLAPS ----------------------------------------------------------------------------------

CTavNodeOverlaps* CTavNodeOverlaps::Clone() const { return new CTavNodeOverlaps(*this); }
int32_t CTavNodeOverlaps::Kind() { return kTavKindOverlaps; }

int CTavNodeOverlaps::Print(CTavUcStr& out) { return PrintBinary(*this, out, " OVERLAPS "); }

CTavNode* CTavNodeOverlaps::CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) {
  if (!Left() || !Right() || !cc) return TavRaiseNotSupported(), nullptr;
  CTavColDscList* raw = nullptr;
  std::unique_ptr<CTavNode> left(Left()->CompileRow(&raw, ec, cc));
  std::unique_ptr<CTavColDscList> leftColumns(raw);
  if (!left) return nullptr;
  raw = nullptr;
  std::unique_ptr<CTavNode> right(Right()->CompileRow(&raw, ec, cc));
  std::unique_ptr<CTavColDscList> rightColumns(raw);
  if (!right) return nullptr;

  const CTavValue* s1 = nullptr;
  const CTavValue* x1 = nullptr;
  const CTavValue* s2 = nullptr;
  const CTavValue* x2 = nullptr;
  PeriodTypes(leftColumns.get(), &s1, &x1);
  PeriodTypes(rightColumns.get(), &s2, &x2);
  if (!s1 || !x1 || !s2 || !x2) return nullptr;  // the raise returned
  if (!s1->IsDatetime() || !s2->IsDatetime() || !s1->IsComparable(s2))
    return TavRaise(kTavErrDataTypesMismatch), nullptr;
  CheckPeriod(*s1, *x1);
  CheckPeriod(*s2, *x2);

  auto node = std::make_unique<CTavNodeOverlaps>();
  node->SetLeft(left.release());
  node->SetRight(right.release());
  return node.release();
}

int CTavNodeOverlaps::Test(CTavExecContext* ec) {
  if (!Left() || !Right()) return TavRaiseNotSupported(), TAV_UNKNOWN;
  CTavTimestamp p1s(6), p1e(6), p2s(6), p2e(6);
  for (CTavTimestamp* end : {&p1s, &p1e, &p2s, &p2e}) ResetEnd(*end);
  FillPeriod(Left()->EvaluateRow(ec), p1s, p1e);
  FillPeriod(Right()->EvaluateRow(ec), p2s, p2e);
  // An unknown end leaves the answer unknown, so NOT (... OVERLAPS ...)
  // does not select such a row either.
  if (p1s.IsNull() || p1e.IsNull() || p2s.IsNull() || p2e.IsNull()) return TAV_UNKNOWN;

  // Each period as the closed range [low, high], whichever end came first.
  const bool firstBackwards = p1s.IsGreaterEqual(p1e) != 0;
  const bool secondBackwards = p2s.IsGreaterEqual(p2e) != 0;
  const CTavTimestamp& low1 = firstBackwards ? p1e : p1s;
  const CTavTimestamp& high1 = firstBackwards ? p1s : p1e;
  const CTavTimestamp& low2 = secondBackwards ? p2e : p2s;
  const CTavTimestamp& high2 = secondBackwards ? p2s : p2e;
  return (low1.IsLessEqual(high2) && low2.IsLessEqual(high1)) ? TAV_TRUE : TAV_FALSE;
}
