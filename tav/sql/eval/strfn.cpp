// Expression and query evaluation: SUBSTRING, UPPER, LOWER and TRIM (operand
// typing, literal folding, evaluation) and the prints of CONVERT and
// TRANSLATE.
#include "tav/sql/eval/strfn.h"

#include <cmath>
#include <memory>

#include "tav/foundation/conditions.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/exprs.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/literal.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/decimal.h"
#include "tav/values/ident.h"

namespace {

using Accepts = int (CTavValue::*)() const;

// A null node gives a null copy, so optional operands such as a missing FOR length can be cloned
// without a test at the call.
CTavNode* CloneNode(const CTavNode* node) {
  return node ? static_cast<CTavNode*>(node->Clone()) : nullptr;
}

// Compiles one operand (its own copy of the context, correlation handed
// back), binds it to `bindType` when it has no type and raises 37007 when
// its type is of neither class. `column` receives the operand's descriptor.
std::unique_ptr<CTavNode> CompileOperand(CTavNode& operand, CTavColDsc& column, CTavExecContext* ec,
                                         CTavCompileContext* cc, Accepts first, Accepts second,
                                         const CTavValue& bindType) {
  // The compiled operand stays in a unique_ptr, so leaving through the mismatch below deletes it.
  // The callers answer null in turn when they get null.
  std::unique_ptr<CTavNode> compiled = TavCompileOperand(operand, &column, ec, cc);
  if (!compiled) return nullptr;  // the raise returned
  const CTavValue* type = column.Type();
  if (!type) {
    // Only the node is bound here; `column` is not given the type. Callers therefore test
    // column.Type() again and fall back to their own default type.
    compiled->Bind(&bindType, 1, 0);
  } else if (!(type->*first)() && !(second && (type->*second)())) {
    // TavThrow may return, so null is answered after it. A null `second` means that only one class
    // is accepted.
    return TavThrow(kTavErrDataTypesMismatch, 0, nullptr), nullptr;
  }
  return compiled;
}

// Steps shared by every compile once the executable node holds its
// operands: the out descriptor, the node's value object, and folding when
// every operand is a literal (the node is evaluated once and deleted).
CTavNode* Finish(std::unique_ptr<CTavNode> node, const CTavValue& type, const char* name,
                 CTavColDsc* column, CTavExecContext* ec, bool allLiterals) {
  // The descriptor is built apart and copied to `*column` only after the fold has returned, so a
  // throw from the fold does not leave a half-filled one.
  CTavColDsc described;
  described.SetType(&type);
  described.SetName(CTavIdent(name));
  // Always nullable: each function compiled here yields NULL as soon as an operand is NULL.
  described.SetNullable(1);
  // This must come before the fold. Evaluate writes into the node's value object and raises when
  // there is none.
  node->SetValue(type.Clone());
  // With literal operands only, the answer is the literal: UPPER('ab') compiles to 'AB' and no
  // function node is left to run per row.
  if (allLiterals) {
    // A condition of the evaluation leaves `node` ours, so it is released.
    CTavNode* literal = TavFoldToLiteral(ec, node.get());
    (void)node.release();  // deleted by the fold
    *column = described;
    return literal;
  }
  *column = described;
  return node.release();
}

// Treats an operand that delivered no value object like one that delivered NULL, so both give a
// NULL result.
bool Absent(const CTavValue* v) { return !v || v->IsNull(); }

// Answers its argument so that Evaluate can set the result NULL and return it in one statement.
CTavValue* SetNull(CTavValue* value) {
  value->SetNull();
  return value;
}

// A number for a substring bound: the double truncated toward zero and
// clamped to what a 32-bit position can hold (beyond any string anyway).
int32_t Whole(double d) {
  // 2.9 gives 2, 0.5 gives 0 and 3e9 gives 2147483647. A NaN would fail both comparisons and reach
  // the cast, which is undefined for it, so callers must reject NaN first.
  const double t = std::trunc(d);
  if (t > 2147483647.0) return INT32_MAX;
  if (t < -2147483647.0) return -INT32_MAX;
  return int32_t(t);
}

// The raise may return, so each use is followed by a null answer.
int RaiseSubstring() { return TavThrow(kTavErrSubstring, 0, nullptr); }

}  // namespace

// --- CTavNodeSubstring ---------------------------------------------------------------------------

CTavNodeSubstring::CTavNodeSubstring(const CTavNodeSubstring& other) : CTavNodeBinary() {
  // CopyChildren covers the two binary operands. The length is a third one held by this class, so
  // it needs its own deep copy; sharing the pointer would delete it twice.
  CopyChildren(other);
  mLength = CloneNode(other.mLength);
}

// The length node is owned here, outside the children of the binary base.
CTavNodeSubstring::~CTavNodeSubstring() { delete mLength; }

// Takes ownership of `length`; null removes the FOR part. Setting the node already held must not
// delete it, hence the comparison.
void CTavNodeSubstring::SetLength(CTavNode* length) {
  if (length != mLength) delete mLength;
  mLength = length;
}

CTavNodeSubstring* CTavNodeSubstring::Clone() const { return new CTavNodeSubstring(*this); }

int32_t CTavNodeSubstring::Kind() { return kTavKindSubstring; }

// Gives SUBSTRING (x FROM 2 FOR 3), or SUBSTRING (x FROM 2) without a length. Missing operands
// print as nothing.
int CTavNodeSubstring::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("SUBSTRING (");
    if (Left()) Left()->Print(out);
    out.Append(" FROM ");
    if (Right()) Right()->Print(out);
    if (mLength) {
      out.Append(" FOR ");
      mLength->Print(out);
    }
    out.Append(")");
    return 1;
  });
}

CTavNode* CTavNodeSubstring::CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) {
  // Stands in when the caller wants no descriptor, so the code below can write through `column`
  // untested. It lives outside the lambda because `column` may point to it for the whole call.
  CTavColDsc scratch;
  if (!column) column = &scratch;
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    // A SUBSTRING without source and start cannot have come from the parser.
    if (!Left() || !Right()) return TavRaiseNotSupported(), nullptr;
    // The type given to an untyped source. It also becomes the result type in that case.
    CTavChar varying(kTavStrFnParamLength);
    varying.SetVarying();
    const CTavNumeric position(kTavStrFnParamPrecision);

    CTavColDsc sourceColumn, startColumn, lengthColumn;
    // The only operand with two accepted classes: character or bit strings. Start and length must
    // be numeric.
    auto source = CompileOperand(*Left(), sourceColumn, ec, cc, &CTavValue::IsCharacter, &CTavValue::IsBit,
                                 varying);
    if (!source) return nullptr;
    auto start = CompileOperand(*Right(), startColumn, ec, cc, &CTavValue::IsNumeric, nullptr, position);
    if (!start) return nullptr;
    // Stays null without FOR. SetLength then receives null, and Evaluate reads that as "up to the
    // end".
    std::unique_ptr<CTavNode> length;
    if (mLength) {
      length = CompileOperand(*mLength, lengthColumn, ec, cc, &CTavValue::IsNumeric, nullptr, position);
      if (!length) return nullptr;
    }

    std::unique_ptr<CTavValue> type;
    const CTavValue* sourceType = sourceColumn.Type();
    if (!sourceType) {
      type.reset(varying.Clone());
    } else {
      type.reset(static_cast<CTavValue*>(sourceType->Clone()));
      // A slice can be shorter than its source, so a character result must be varying or it would
      // be padded. For a bit source the cast gives null and the cloned type is kept.
      if (auto* text = dynamic_cast<CTavChar*>(type.get())) text->SetVarying();
    }
    // Has to be worked out before the release calls below, which empty these pointers.
    const bool fold = TavIsLiteral(source.get()) && TavIsLiteral(start.get()) && (!length || TavIsLiteral(length.get()));
    auto node = std::make_unique<CTavNodeSubstring>();
    node->SetLeft(source.release());
    node->SetRight(start.release());
    node->SetLength(length.release());
    return Finish(std::move(node), *type, "SUBSTRING", column, ec, fold);
  });
}

// Answers the node's own value object, which the next evaluation overwrites. The slice is built in
// a local and assigned last. Operands are evaluated in the order source, start, length, and the
// length only when the first two are not NULL.
CTavValue* CTavNodeSubstring::Evaluate(CTavExecContext* ec) {
  CTavValue* own = Value();
  if (!own || !Left() || !Right()) return TavRaiseNotSupported(), nullptr;
  const CTavValue* source = Left()->Evaluate(ec);
  // A source without a value object ends here, while one that is NULL still has its start
  // evaluated before the NULL answer.
  if (!source) return SetNull(own);
  const CTavValue* startValue = Right()->Evaluate(ec);
  if (source->IsNull() || Absent(startValue)) return SetNull(own);
  double length = 0.0;
  if (mLength) {
    const CTavValue* lengthValue = mLength->Evaluate(ec);
    if (Absent(lengthValue)) return SetNull(own);
    lengthValue->GetDouble(&length);
  }
  double start = 0.0;
  startValue->GetDouble(&start);

  // Written so that a NaN fails the checks as well.
  if (!(start > 0.0) || (mLength && !(length >= 0.0))) return RaiseSubstring(), nullptr;
  // A start of 0.5 passes the check above but truncates to 0, which is no position, so the whole
  // number is tested again. Positions count from 1.
  const int32_t first = Whole(start);
  if (first < 1) return RaiseSubstring(), nullptr;
  // The 0 without a length is only a filler: both branches below test mLength and work out the end
  // themselves.
  const int32_t count = mLength ? Whole(length) : 0;

  if (source->IsCharacter()) {
    const CTavChar* text = dynamic_cast<const CTavChar*>(source);
    CTavChar* target = dynamic_cast<CTavChar*>(own);
    if (!text || !target) return RaiseSubstring(), nullptr;
    // The slice is cut from the padded form here: the value class's own
    // substring warns whenever the slice touches the last stored unit, which
    // would post 22001 for slices wholly inside the value.
    CTavUcStr padded;
    text->GetString(&padded);
    // The sums are done in 64 bits because start and count can each be 2147483647. For 'abcdef'
    // FROM 3 FOR 2, available is 6, from 3, end 5 and to 5, so two units are taken at offset 2:
    // 'cd'.
    const int64_t available = padded.Length();
    const int64_t from = first;
    const int64_t end = mLength ? from + int64_t(count) : available + 1;  // one past the last
    // Cuts the end back to the string: 'abcdef' FROM 5 FOR 4 has end 9 but to 7, which leaves
    // 'ef'.
    const int64_t to = end < available + 1 ? end : available + 1;
    // Starts as a copy of the source value, whose text is then replaced by the slice.
    CTavChar slice(*text);
    slice.SetVarying();
    CTavUcStr units;
    // A start past the end gives to <= from. The test then keeps the slice empty and avoids
    // forming a pointer beyond the text.
    if (to > from) units.Append(padded.Text() + (from - 1), int32_t(to - from));
    slice.SetString(units);
    // Posted only when the requested length runs past the end: FROM 5 FOR 4 on six units does (9 >
    // 7), FROM 5 FOR 2 ends exactly there (7) and does not. The slice is still answered.
    if (mLength && end > available + 1) TavPostCondition(kTavStringTruncation);
    *target = slice;
    return target;
  }
  if (source->IsBit()) {
    const CTavBit* bits = dynamic_cast<const CTavBit*>(source);
    CTavBit* target = dynamic_cast<CTavBit*>(own);
    if (!bits || !target) return RaiseSubstring(), nullptr;
    int32_t take = count;
    if (!mLength) {
      // Everything from the start on: a display length of 8 and start 3 give 6. A start past the
      // end gives zero or less and so takes nothing.
      const int64_t rest = int64_t(bits->DisplayLength()) - first + 1;
      take = rest > 0 ? int32_t(rest) : 0;
    }
    CTavBit slice(*bits);
    slice.SetVarying();
    bits->Substring(&slice, first, take);
    *target = slice;
    return target;
  }
  // CompileOperand lets through only character and bit sources, so other classes end in the raise.
  return RaiseSubstring(), nullptr;
}

// --- UPPER and LOWER -----------------------------------------------------------------------------

CTavNodeCaseFn::CTavNodeCaseFn(const CTavNodeCaseFn& other) : CTavNodeUnary() {
  SetChild(CloneNode(other.Child()));
}

// Shared by UPPER and LOWER; the virtual Name supplies the word.
int CTavNodeCaseFn::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append(Name());
    out.Append(" (");
    if (Child()) Child()->Print(out);
    out.Append(")");
    return 1;
  });
}

CTavNode* CTavNodeCaseFn::CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) {
  CTavColDsc scratch;
  if (!column) column = &scratch;
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    if (!Child()) return TavRaiseNotSupported(), nullptr;
    // Bound to an untyped child and then used as the result type. Unlike SUBSTRING and TRIM, the
    // type is not made varying here.
    const CTavChar fixed(kTavStrFnParamLength);
    CTavColDsc childColumn;
    auto child = CompileOperand(*Child(), childColumn, ec, cc, &CTavValue::IsCharacter, nullptr, fixed);
    if (!child) return nullptr;
    std::unique_ptr<CTavValue> type(childColumn.Type() ? static_cast<CTavValue*>(childColumn.Type()->Clone())
                                                       : fixed.Clone());
    const bool fold = TavIsLiteral(child.get());
    // The virtual NewEmpty makes a node of the same derived class, so this one compile serves both
    // functions and the compiled node keeps the right Map.
    std::unique_ptr<CTavNodeCaseFn> node(NewEmpty());
    node->SetChild(child.release());
    return Finish(std::move(node), *type, Name(), column, ec, fold);
  });
}

CTavValue* CTavNodeCaseFn::Evaluate(CTavExecContext* ec) {
  CTavChar* own = dynamic_cast<CTavChar*>(Value());
  if (!own || !Child()) return TavRaiseNotSupported(), nullptr;
  const CTavValue* value = Child()->Evaluate(ec);
  if (Absent(value)) return SetNull(own);
  const CTavChar* text = dynamic_cast<const CTavChar*>(value);
  if (!text) return TavThrow(kTavErrDataTypesMismatch, 0, nullptr), nullptr;
  // Mapped into a local first; the node's value object is replaced only afterwards.
  CTavChar mapped;
  Map(*text, mapped);
  *own = mapped;
  return own;
}

CTavNodeUpper* CTavNodeUpper::Clone() const { return new CTavNodeUpper(*this); }
int32_t CTavNodeUpper::Kind() { return kTavKindUpper; }
const char* CTavNodeUpper::Name() const { return "UPPER"; }
CTavNodeCaseFn* CTavNodeUpper::NewEmpty() const { return new CTavNodeUpper(); }
int CTavNodeUpper::Map(const CTavChar& source, CTavChar& result) const { return source.Upper(result); }

CTavNodeLower* CTavNodeLower::Clone() const { return new CTavNodeLower(*this); }
int32_t CTavNodeLower::Kind() { return kTavKindLower; }
const char* CTavNodeLower::Name() const { return "LOWER"; }
CTavNodeCaseFn* CTavNodeLower::NewEmpty() const { return new CTavNodeLower(); }
int CTavNodeLower::Map(const CTavChar& source, CTavChar& result) const { return source.Lower(result); }

// --- CONVERT and TRANSLATE -------------------------------------------------------------------------

namespace {
// The second operand is the name printed after USING, as in CONVERT (x USING y). Absent operands
// print as nothing.
int PrintUsing(CTavUcStr& out, const char* word, CTavNode* source, CTavNode* name) {
  return TavGuardedPrint(out, [&] {
    out.Append(word);
    out.Append(" (");
    if (source) source->Print(out);
    out.Append(" USING ");
    if (name) name->Print(out);
    out.Append(")");
    return 1;
  });
}
}  // namespace

CTavNodeConvert::CTavNodeConvert(const CTavNodeConvert& other) : CTavNodeBinary() { CopyChildren(other); }
CTavNodeConvert* CTavNodeConvert::Clone() const { return new CTavNodeConvert(*this); }
int32_t CTavNodeConvert::Kind() { return kTavKindConvert; }
int CTavNodeConvert::Print(CTavUcStr& out) { return PrintUsing(out, "CONVERT", Left(), Right()); }

CTavNodeTranslate::CTavNodeTranslate(const CTavNodeTranslate& other) : CTavNodeBinary() { CopyChildren(other); }
CTavNodeTranslate* CTavNodeTranslate::Clone() const { return new CTavNodeTranslate(*this); }
int32_t CTavNodeTranslate::Kind() { return kTavKindTranslate; }
int CTavNodeTranslate::Print(CTavUcStr& out) { return PrintUsing(out, "TRANSLATE", Left(), Right()); }

// --- CTavNodeTrim ----------------------------------------------------------------------------------

CTavNodeTrim::CTavNodeTrim(const CTavNodeTrim& other) : CTavNodeBinary(), mSpec(other.mSpec) {
  // The left child is the string to trim and the right one the optional trim character.
  CopyChildren(other);
}

CTavNodeTrim* CTavNodeTrim::Clone() const { return new CTavNodeTrim(*this); }

int32_t CTavNodeTrim::Kind() { return kTavKindTrim; }

int CTavNodeTrim::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("TRIM (");
    static const char* const kWords[] = {"LEADING", "TRAILING", "BOTH"};
    // The range test guards the array index. A specification outside 0 to 2 prints no word.
    if (mSpec >= 0 && mSpec <= 2) out.Append(kWords[mSpec]);
    // Without a trim character a single blank is printed, the same default that Evaluate applies.
    if (Right())
      Right()->Print(out);
    else
      out.Append("' '");
    out.Append(" FROM ");
    if (Left()) Left()->Print(out);
    out.Append(")");
    return 1;
  });
}

CTavNode* CTavNodeTrim::CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) {
  CTavColDsc scratch;
  if (!column) column = &scratch;
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    if (!Left()) return TavRaiseNotSupported(), nullptr;
    CTavChar varying(kTavStrFnParamLength);
    varying.SetVarying();
    // One blank of length 1, used as the bind type of an untyped trim character.
    CTavChar blank(1);
    blank.SetString(CTavUcStr(" "));

    CTavColDsc sourceColumn, trimColumn;
    auto source = CompileOperand(*Left(), sourceColumn, ec, cc, &CTavValue::IsCharacter, nullptr, varying);
    if (!source) return nullptr;
    std::unique_ptr<CTavNode> trim;
    // Without a trim character `trim` stays null and the compiled node has no right child;
    // Evaluate then supplies the blank.
    if (Right()) {
      trim = CompileOperand(*Right(), trimColumn, ec, cc, &CTavValue::IsCharacter, nullptr, blank);
      if (!trim) return nullptr;
    }
    std::unique_ptr<CTavValue> type;
    if (sourceColumn.Type()) {
      type.reset(static_cast<CTavValue*>(sourceColumn.Type()->Clone()));
      // Trimming shortens the string, so the result type is made varying even for a fixed-length
      // source.
      if (auto* text = dynamic_cast<CTavChar*>(type.get())) text->SetVarying();
    } else {
      type.reset(varying.Clone());
    }
    // Like SUBSTRING, this is decided before the operands are released into the node. An absent
    // trim character does not prevent folding.
    const bool fold = TavIsLiteral(source.get()) && (!trim || TavIsLiteral(trim.get()));
    auto node = std::make_unique<CTavNodeTrim>();
    // Any specification other than leading or trailing is stored as BOTH, so the compiled node
    // holds one of the three known values.
    node->SetSpec(mSpec == kTavTrimLeading || mSpec == kTavTrimTrailing ? mSpec : kTavTrimBoth);
    node->SetLeft(source.release());
    node->SetRight(trim.release());
    return Finish(std::move(node), *type, "TRIM", column, ec, fold);
  });
}

CTavValue* CTavNodeTrim::Evaluate(CTavExecContext* ec) {
  CTavChar* own = dynamic_cast<CTavChar*>(Value());
  if (!own || !Left()) return TavRaiseNotSupported(), nullptr;
  const CTavValue* value = Left()->Evaluate(ec);
  if (Absent(value)) return SetNull(own);
  const CTavChar* source = dynamic_cast<const CTavChar*>(value);
  if (!source) return TavThrow(kTavErrDataTypesMismatch, 0, nullptr), nullptr;
  // The result is built apart, so a failure leaves the value object as it was.
  CTavChar blank(1);
  blank.SetString(CTavUcStr(" "));
  // Points either to the local blank or to the value delivered by the right child; neither is
  // owned through this pointer.
  const CTavChar* trimChar = &blank;
  if (Right()) {
    const CTavValue* t = Right()->Evaluate(ec);
    // A trim character that is present but NULL makes the result NULL; the blank replaces only an
    // absent operand.
    if (Absent(t)) return SetNull(own);
    trimChar = dynamic_cast<const CTavChar*>(t);
    if (!trimChar) return TavThrow(kTavErrDataTypesMismatch, 0, nullptr), nullptr;
  }
  CTavChar trimmed;
  if (!source->Trim(trimmed, Spec(), *trimChar)) return nullptr;  // the raise returned
  *own = trimmed;
  return own;
}
