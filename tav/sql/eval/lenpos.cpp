// Expression and query evaluation: POSITION, the three length functions and
// EXTRACT — print, compile with parameter typing and constant folding, and
// evaluation.
#include "tav/sql/eval/lenpos.h"

#include <memory>
#include <string_view>

#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/exprs.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/literal.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/datetime.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/ident.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"

namespace {

constexpr uint32_t kLengthPrecision = 4;    // NUMERIC(4) of POSITION and the lengths
constexpr uint32_t kExtractPrecision = 6;   // NUMERIC(6,0) of the whole-number fields
constexpr uint32_t kSecondPrecision = 10;   // NUMERIC(10,8) of SECOND
constexpr uint32_t kSecondScale = 8;
constexpr unsigned kParamTimestampPrecision = 6;

// A missing value object counts as SQL NULL too, so code that has passed this test can dereference
// the pointer.
bool IsNull(const CTavValue* v) { return !v || v->IsNull(); }

// Returns an int so that callers of different return types can raise and leave in one statement
// through the comma operator, as in "return Mismatch(), nullptr".
int Mismatch() { return TavThrow(kTavErrDataTypesMismatch, 0, nullptr); }

// A missing operand adds no text, so a half-built tree still prints: POSITION without operands
// gives "POSITION ( IN )".
void AppendOperand(CTavUcStr& out, CTavNode* node) {
  if (node) node->Print(out);
}

// The result descriptor of a function: its type, column name, nullable.
void Describe(CTavColDsc* column, const CTavValue& type, const char* name) {
  // Cleared first so that nothing from an earlier use of the descriptor survives. The column is
  // nullable whatever the operands are, because a NULL operand makes the functions here answer
  // NULL.
  column->Clear();
  column->SetType(&type);
  column->SetName(CTavIdent(name));
  column->SetNullable(1);
}


// The empty default keeps Print working for a code outside the list, where a null pointer would
// reach Append.
const char* FieldName(int32_t field) {
  switch (field) {
    case kTavFieldYear: return "YEAR";
    case kTavFieldMonth: return "MONTH";
    case kTavFieldDay: return "DAY";
    case kTavFieldHour: return "HOUR";
    case kTavFieldMinute: return "MINUTE";
    case kTavFieldSecond: return "SECOND";
    case kTavFieldTimezoneHour: return "TIMEZONE_HOUR";
    case kTavFieldTimezoneMinute: return "TIMEZONE_MINUTE";
    default: return "";
  }
}

// Operand kinds EXTRACT tells apart.
enum class DtKind { kYearMonth, kDayTime, kDate, kTime, kTimestamp, kOther };

// Sorts by the value's own class. DatetimeCode is read only once the value is known to be a
// datetime. The variants with and without time zone fall into one kind, so the time-zone fields
// are accepted for both.
DtKind KindOf(const CTavValue& v) {
  if (v.IsYearMonth()) return DtKind::kYearMonth;
  if (v.IsDayTime()) return DtKind::kDayTime;
  if (!v.IsDatetime()) return DtKind::kOther;
  switch (v.DatetimeCode()) {
    case kTavDtDate: return DtKind::kDate;
    case kTavDtTime:
    case kTavDtTimeTz: return DtKind::kTime;
    case kTavDtTimestamp:
    case kTavDtTimestampTz: return DtKind::kTimestamp;
    default: return DtKind::kOther;
  }
}

// 1 when EXTRACT of `field` is defined for operands of `kind`. Fields
// outside 0-7 pass here and fail at evaluation.
bool FieldAllowed(int32_t field, DtKind kind) {
  switch (field) {
    case kTavFieldYear:
    case kTavFieldMonth:
      return kind == DtKind::kYearMonth || kind == DtKind::kDate || kind == DtKind::kTimestamp;
    case kTavFieldDay: return kind == DtKind::kDayTime || kind == DtKind::kDate || kind == DtKind::kTimestamp;
    case kTavFieldHour:
    case kTavFieldMinute:
    case kTavFieldSecond:
      return kind == DtKind::kDayTime || kind == DtKind::kTime || kind == DtKind::kTimestamp;
    case kTavFieldTimezoneHour:
    case kTavFieldTimezoneMinute: return kind == DtKind::kTime || kind == DtKind::kTimestamp;
    default: return true;
  }
}

// The 1-based position of the first occurrence of `needle` in `haystack`,
// unit by unit; 1 for an empty needle, 0 when there is none.
int32_t FirstOccurrence(const CTavUcStr& haystack, const CTavUcStr& needle) {
  const int32_t n = needle.Length(), h = haystack.Length();
  // Answered before the search, so an empty needle gives 1 even in an empty haystack.
  if (n == 0) return 1;
  // The views carry explicit lengths, so the search does not depend on a terminator and trailing
  // blanks in either string take part.
  const std::u16string_view text(haystack.Text(), size_t(h)), word(needle.Text(), size_t(n));
  // Raw UTF-16 units are compared, without collation or case folding: "a" does not match "A".
  const size_t at = text.find(word);
  // npos is tested before the cast, since it does not fit an int32_t. For "nan" in "banana" find
  // gives 2 and the answer is 3.
  return at == std::u16string_view::npos ? 0 : int32_t(at) + 1;
}

// The displacement of a TIME or TIMESTAMP value; null for another class.
const CTavIntervalDT* ZoneOf(const CTavValue& v) {
  // The pointer refers to the displacement held by the value; the caller does not own it and must
  // not keep it beyond the value.
  if (const auto* t = dynamic_cast<const CTavTime*>(&v)) return &t->TimeZone();
  if (const auto* ts = dynamic_cast<const CTavTimestamp*>(&v)) return &ts->TimeZone();
  return nullptr;
}

// Reads one field of an interval, choosing the getters by the value's actual class. A field that
// belongs to the other interval class matches no getter and leaves the initial 0, so YEAR of a
// day-time interval gives 0 here.
double FieldOfInterval(int32_t field, const CTavValue& v) {
  int32_t n = 0;
  double seconds = 0.0;
  if (const auto* ym = dynamic_cast<const CTavIntervalYM*>(&v)) {
    if (field == kTavFieldYear) ym->GetYear(&n);
    if (field == kTavFieldMonth) ym->GetMonth(&n);
    return double(n);
  }
  const auto* dt = dynamic_cast<const CTavIntervalDT*>(&v);
  if (!dt) return 0.0;
  switch (field) {
    case kTavFieldDay: dt->GetDay(&n); break;
    case kTavFieldHour: dt->GetHour(&n); break;
    case kTavFieldMinute: dt->GetMinute(&n); break;
    // Seconds leave by their own return because they carry a fraction, which the integer n would
    // lose.
    case kTavFieldSecond: dt->GetSecond(&seconds); return seconds;
    default: break;
  }
  return double(n);
}

// Reads one field of a datetime. The kind decides which parts may be read, so a field the value
// lacks gives 0 without its getter being called: HOUR of a DATE and YEAR of a TIME are both 0.
double FieldOfDatetime(int32_t field, DtKind kind, const CTavValue& v) {
  const auto* d = dynamic_cast<const CTavDatetime*>(&v);
  if (!d) return 0.0;
  const bool hasDate = kind == DtKind::kDate || kind == DtKind::kTimestamp;
  const bool hasTime = kind == DtKind::kTime || kind == DtKind::kTimestamp;
  int32_t n = 0;
  switch (field) {
    case kTavFieldYear: return hasDate ? double(d->Year()) : 0.0;
    case kTavFieldMonth: return hasDate ? double(d->Month()) : 0.0;
    case kTavFieldDay: return hasDate ? double(d->Day()) : 0.0;
    case kTavFieldHour: return hasTime ? double(d->Hour()) : 0.0;
    case kTavFieldMinute: return hasTime ? double(d->Minute()) : 0.0;
    case kTavFieldSecond: return hasTime ? d->Second() : 0.0;
    case kTavFieldTimezoneHour:
    case kTavFieldTimezoneMinute: {
      // For a DATE the zone is not looked up at all; the null pointer leads to the same 0 as a
      // missing field.
      const CTavIntervalDT* zone = hasTime ? ZoneOf(v) : nullptr;
      if (!zone) return 0.0;
      if (field == kTavFieldTimezoneHour)
        zone->GetHour(&n);
      else
        zone->GetMinute(&n);
      return double(n);
    }
    default: return 0.0;
  }
}

}  // namespace

// --- CTavNodePosition ------------------------------------------------------------------

CTavNodePosition::CTavNodePosition(const CTavNodePosition& other) : CTavNodeBinary(other) {
  // A value object the base copy may have brought along is dropped, and the pointer is cleared so
  // the copy does not hold a deleted object. Without a value object Evaluate refuses the copy
  // until it has been compiled.
  delete Value();
  SetValue(nullptr);
}

CTavNodePosition* CTavNodePosition::Clone() const { return new CTavNodePosition(*this); }

int32_t CTavNodePosition::Kind() { return kTavKindPosition; }

int CTavNodePosition::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("POSITION (");
    AppendOperand(out, Left());
    out.Append(" IN ");
    AppendOperand(out, Right());
    out.Append(")");
    return 1;
  });
}

CTavNode* CTavNodePosition::CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) {
  // The scratch descriptor stands in when the caller wants no column, so the code below can write
  // to it without testing for null.
  CTavColDsc scratch;
  if (!column) column = &scratch;
  column->Clear();
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    if (!Left() || !Right() || !cc) return TavRaiseNotSupported(), nullptr;
    CTavChar paramType(CTavChar::kMaxLength);
    // Compiled operands are owned here until the new node takes them, so leaving early for the
    // second one also frees the first.
    std::unique_ptr<CTavNode> operands[2];
    CTavNode* const parse[2] = {Left(), Right()};
    for (int i = 0; i < 2; ++i) {
      CTavColDsc operandColumn;
      operands[i] = TavCompileOperand(*parse[i], &operandColumn, ec, cc);
      if (!operands[i]) return nullptr;
      const CTavValue* type = operandColumn.Type();
      // A missing type marks an operand such as "?", which takes its type from the template. Only
      // an operand that has a type can be refused at this point.
      if (!type)
        operands[i]->Bind(&paramType, 1, 0);
      else if (!type->IsCharacter())
        return Mismatch(), nullptr;
    }
    const CTavNumeric result(kLengthPrecision);
    // The result is built in a new node and this one is only read, so the same parse tree can be
    // compiled again.
    auto node = std::make_unique<CTavNodePosition>();
    node->SetLeft(operands[0].release());
    node->SetRight(operands[1].release());
    // The value object is what makes the node executable, and it must be in place before the
    // folding below, which needs the node's answer.
    node->SetValue(result.Clone());
    Describe(column, result, "POSITION");
    // Both sides must be literals; with one column or parameter the answer can change between
    // evaluations and the node stays.
    if (TavIsLiteral(node->Left()) && TavIsLiteral(node->Right())) {
      // The fold consumes the node, so the unique_ptr must give up its pointer afterwards, or it
      // would delete the same node a second time.
      CTavNode* folded = TavFoldToLiteral(ec, node.get());
      (void)node.release();  // Fold deleted it
      return folded;
    }
    return node.release();
  });
}

// The answer is written into the node's own value object and that object is returned, so the next
// evaluation overwrites it and the caller must not delete it.
CTavValue* CTavNodePosition::Evaluate(CTavExecContext* ec) {
  CTavValue* value = Value();
  if (!value || !Left() || !Right()) return TavRaiseNotSupported(), nullptr;
  const CTavValue* search = Left()->Evaluate(ec);
  if (IsNull(search)) {
    value->SetNull();
    return value;
  }
  const CTavValue* source = Right()->Evaluate(ec);
  if (IsNull(source)) {
    value->SetNull();
    return value;
  }
  const auto* searchText = dynamic_cast<const CTavChar*>(search);
  const auto* sourceText = dynamic_cast<const CTavChar*>(source);
  // Only a "?" bound elsewhere to another type can get here with a value
  // that is not character.
  if (!searchText || !sourceText) return Mismatch(), nullptr;
  // Both strings are searched as their full values: the value class's own
  // position drops the search string's trailing blanks (a search for ' '
  // would answer 1 everywhere).
  CTavUcStr needle, haystack;
  searchText->GetString(&needle);
  sourceText->GetString(&haystack);
  value->SetDouble(double(FirstOccurrence(haystack, needle)));
  return value;
}

// --- CTavNodeLengthFn ------------------------------------------------------------------

CTavNodeLengthFn::CTavNodeLengthFn(const CTavNodeLengthFn& other) : CTavNodeUnary(other) {
  delete Value();
  SetValue(nullptr);
}

int CTavNodeLengthFn::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append(FunctionName());
    out.Append(" (");
    AppendOperand(out, Child());
    out.Append(")");
    return 1;
  });
}

// Shared by the three length functions. The steps are the same for each; NewEmpty supplies the
// node class and ColumnName the label, so a further length function needs no compile code of its
// own.
CTavNode* CTavNodeLengthFn::CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) {
  CTavColDsc scratch;
  if (!column) column = &scratch;
  column->Clear();
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    if (!Child() || !cc) return TavRaiseNotSupported(), nullptr;
    CTavColDsc operandColumn;
    std::unique_ptr<CTavNode> operand = TavCompileOperand(*Child(), &operandColumn, ec, cc);
    if (!operand) return nullptr;
    const CTavValue* type = operandColumn.Type();
    if (!type) {
      // A string to measure, of any length up to the largest.
      CTavChar paramType(CTavChar::kMaxLength);
      // Evaluate measures DisplayLength, which for a fixed-length value is the declared length. A
      // fixed-length template would therefore make every argument measure as the maximum, 256.
      paramType.SetVarying(1);
      operand->Bind(&paramType, 1, 0);
    } else if (!type->IsCharacter() && !type->IsBit()) {
      return Mismatch(), nullptr;
    }
    const CTavNumeric result(kLengthPrecision);
    // NewEmpty hands over a raw pointer, which is owned from here on; its virtual call gives the
    // result the same class as this node.
    std::unique_ptr<CTavNodeLengthFn> node(NewEmpty());
    node->SetChild(operand.release());
    node->SetValue(result.Clone());
    Describe(column, result, ColumnName());
    if (TavIsLiteral(node->Child())) {
      CTavNode* folded = TavFoldToLiteral(ec, node.get());
      (void)node.release();  // Fold deleted it
      return folded;
    }
    return node.release();
  });
}

CTavValue* CTavNodeLengthFn::Evaluate(CTavExecContext* ec) {
  CTavValue* value = Value();
  if (!value || !Child()) return TavRaiseNotSupported(), nullptr;
  const CTavValue* operand = Child()->Evaluate(ec);
  if (IsNull(operand)) {
    value->SetNull();
    return value;
  }
  // The length is taken here once and Measure only converts it. A fixed CHARACTER(10) holding
  // "abc" passes 10, so the functions answer 10 characters, 20 octets and 160 bits; a varying
  // "abc" passes 3 and gives 3, 6 and 48.
  value->SetDouble(Measure(*operand, operand->DisplayLength()));
  return value;
}

CTavNodeCharLength* CTavNodeCharLength::Clone() const { return new CTavNodeCharLength(*this); }
int32_t CTavNodeCharLength::Kind() { return kTavKindCharLength; }
const char* CTavNodeCharLength::FunctionName() const { return "CHAR_LENGTH"; }
const char* CTavNodeCharLength::ColumnName() const { return "CHAR_LEHGTH"; }
// The class of the value plays no part, which is why a bit value answers its number of bits.
double CTavNodeCharLength::Measure(const CTavValue&, int32_t length) const { return double(length); }
CTavNodeLengthFn* CTavNodeCharLength::NewEmpty() const { return new CTavNodeCharLength(); }

CTavNodeOctetLength* CTavNodeOctetLength::Clone() const { return new CTavNodeOctetLength(*this); }
int32_t CTavNodeOctetLength::Kind() { return kTavKindOctetLength; }
const char* CTavNodeOctetLength::FunctionName() const { return "OCTET_LENGTH"; }
const char* CTavNodeOctetLength::ColumnName() const { return "OCTET_LEHGTH"; }
double CTavNodeOctetLength::Measure(const CTavValue& value, int32_t length) const {
  // A character is two octets (UTF-16 units).
  if (value.IsCharacter()) return 2.0 * double(length);
  // Adding 7 before the integer division rounds up: 8 bits give 1, 9 bits give 16 / 8 = 2, and 0
  // bits give 0. The sum is formed in 64 bits so that a length near the int32_t limit cannot
  // overflow.
  if (value.IsBit()) return double((int64_t(length) + 7) / 8);
  return double(length);
}
CTavNodeLengthFn* CTavNodeOctetLength::NewEmpty() const { return new CTavNodeOctetLength(); }

CTavNodeBitLength* CTavNodeBitLength::Clone() const { return new CTavNodeBitLength(*this); }
int32_t CTavNodeBitLength::Kind() { return kTavKindBitLength; }
const char* CTavNodeBitLength::FunctionName() const { return "BIT_LENGTH"; }
const char* CTavNodeBitLength::ColumnName() const { return "BIT_LEHGTH"; }
double CTavNodeBitLength::Measure(const CTavValue& value, int32_t length) const {
  if (value.IsCharacter()) return 16.0 * double(length);
  if (value.IsBit()) return double(length);
  // Reached when a parameter was bound to another class after compilation, since compilation
  // itself accepts only character and bit types.
  return Mismatch(), 0.0;
}
CTavNodeLengthFn* CTavNodeBitLength::NewEmpty() const { return new CTavNodeBitLength(); }

// --- CTavNodeExtract -------------------------------------------------------------------

CTavNodeExtract::CTavNodeExtract(const CTavNodeExtract& other) : CTavNodeUnary(other), mField(other.mField) {
  delete Value();
  SetValue(nullptr);
}

CTavNodeExtract* CTavNodeExtract::Clone() const { return new CTavNodeExtract(*this); }

int32_t CTavNodeExtract::Kind() { return kTavKindExtract; }

int CTavNodeExtract::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("EXTRACT (");
    out.Append(FieldName(mField));
    out.Append(" FROM ");
    AppendOperand(out, Child());
    out.Append(")");
    return 1;
  });
}

CTavNode* CTavNodeExtract::CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) {
  CTavColDsc scratch;
  if (!column) column = &scratch;
  column->Clear();
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    if (!Child() || !cc) return TavRaiseNotSupported(), nullptr;
    CTavColDsc operandColumn;
    std::unique_ptr<CTavNode> operand = TavCompileOperand(*Child(), &operandColumn, ec, cc);
    if (!operand) return nullptr;
    const CTavValue* type = operandColumn.Type();
    if (!type) {
      // TIMESTAMP has every field from YEAR to TIMEZONE_MINUTE, so this one template suits each
      // valid field code and no field check is needed on this branch.
      CTavTimestamp paramType(kParamTimestampPrecision);
      operand->Bind(&paramType, 1, 0);
    } else {
      // The class is checked before the field, so a character operand raises the type mismatch
      // whatever the field is, while HOUR of a DATE passes the first test and raises the field
      // error.
      const DtKind kind = KindOf(*type);
      if (kind == DtKind::kOther) return Mismatch(), nullptr;
      if (!FieldAllowed(mField, kind)) return TavThrow(kTavErrWrongExtractField, 0, nullptr), nullptr;
    }
    // For SECOND, 10 digits with 8 after the point leave two for the whole seconds; the other
    // fields are whole numbers.
    const CTavNumeric result = mField == kTavFieldSecond ? CTavNumeric(kSecondPrecision, kSecondScale)
                                                         : CTavNumeric(kExtractPrecision, 0);
    auto node = std::make_unique<CTavNodeExtract>();
    // A new node starts with HOUR, so the field has to be copied before the node can be folded;
    // otherwise EXTRACT (YEAR FROM ...) on a literal would fold to its hour.
    node->SetField(mField);
    node->SetChild(operand.release());
    // The column says NUMERIC; the value keeps the field exactly as a double.
    node->SetValue(new CTavDouble());
    Describe(column, result, "EXTRACT");
    if (TavIsLiteral(node->Child())) {
      CTavNode* folded = TavFoldToLiteral(ec, node.get());
      (void)node.release();  // Fold deleted it
      return folded;
    }
    return node.release();
  });
}

CTavValue* CTavNodeExtract::Evaluate(CTavExecContext* ec) {
  CTavValue* value = Value();
  if (!value || !Child()) return TavRaiseNotSupported(), nullptr;
  // Checked before the operand is evaluated, so a bad code raises even when the operand is NULL.
  // The range test relies on the field codes being consecutive from YEAR to TIMEZONE_MINUTE.
  if (mField < kTavFieldYear || mField > kTavFieldTimezoneMinute)
    return TavThrow(kTavErrWrongExtractField, 0, nullptr), nullptr;
  const CTavValue* operand = Child()->Evaluate(ec);
  if (IsNull(operand)) {
    value->SetNull();
    return value;
  }
  // The kind comes from the value at hand and not from the compiled type, because a parameter may
  // hold another class than its template. FieldAllowed is not asked again here: a field the value
  // lacks gives 0 instead of raising.
  const DtKind kind = KindOf(*operand);
  double result = 0.0;
  if (kind == DtKind::kYearMonth || kind == DtKind::kDayTime)
    result = FieldOfInterval(mField, *operand);
  else if (kind != DtKind::kOther)
    result = FieldOfDatetime(mField, kind, *operand);
  value->SetDouble(result);
  return value;
}
