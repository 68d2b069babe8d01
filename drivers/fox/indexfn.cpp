// FoxPro driver: the 27 functions of the index-expression language: the
// table the parser looks names up in, and per function its type rule and
// its evaluation routine.
#include <cmath>
#include <cstring>

#include "drivers/fox/dates.h"
#include "drivers/fox/diag.h"
#include "drivers/fox/indexexpr.h"
#include "drivers/fox/numtext.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/try.h"
#include "tav/foundation/wchar.h"

namespace {

// Arguments of one call, index 0 the first (CheckStep hands the last first).
struct Args {
  // No rule takes more than three arguments, so three slots are enough. Slots past the actual
  // count are not filled, so a rule with optional arguments must look at the count before it reads
  // them.
  TavFoxOperand a[3];
};

// The diagnostic is recorded before the throw because the exception carries only the general code
// kTavDriverDiag, not the text or the sub-code. Since this never returns, a rule can simply go on
// after its check.
[[noreturn]] void Raise(int32_t subCode, const char* text, const char* name) {
  TavFoxRaiseDiag(kTavFoxDiagExpr, subCode, text, name);
  throw TavException{kTavDriverDiag};
}

[[noreturn]] void BadCount(const char* name) { Raise(2, "Illegal number of arguments in function %s", name); }
[[noreturn]] void BadType(const char* name) { Raise(3, "Invalid argument type in function %s", name); }

// Checks the count (min..max) and reads the arguments' descriptions.
Args CheckArgs(CTavFoxIndexExpr& expr, int32_t count, int32_t min, int32_t max, const char* name) {
  // This test must come before the first CheckStep: the loop indexes a[] by count, and only the
  // upper bound keeps it inside the array. A caller's max must therefore not exceed 3.
  if (count < min || count > max) BadCount(name);
  Args args;
  // For LEFT(NAME, 5) the first step describes the 5 and fills a[1], the second describes NAME and
  // fills a[0]. When an argument is itself a call, its own rule runs inside this step, so its
  // effects on the key column list come before those of the outer rule.
  for (int32_t i = count - 1; i >= 0; --i) expr.CheckStep(&args.a[i]);
  return args;
}

// Describes a value that has to be calculated from its arguments. Such a value no longer stands
// for plain columns, so the key column list is given up here. Rules that want to keep the list,
// such as DTOS, must not go through this helper. The length stays -1 for results that are not
// text.
void Result(CTavFoxIndexExpr& expr, TavFoxOperand* out, int32_t type, int32_t length = -1) {
  *out = TavFoxOperand();
  out->mOrigin = kTavFoxOriginComputed;
  out->mType = type;
  out->mLength = length;
  expr.KeyListInvalidate();
}

// True only for a number written as a constant. A calculation such as 2+3 has the computed origin
// and does not pass, so mConstant is read only where this has returned true.
bool IsNumericConstant(const TavFoxOperand& d) {
  return d.mOrigin == kTavFoxOriginConstant && d.mType == kTavFoxTypeNumber;
}

// One argument of type `type`, result of `result` (length of the argument
// for character results that keep it).
int Unary(CTavFoxIndexExpr& expr, int32_t count, TavFoxOperand* out, const char* name, int32_t type,
          int32_t result) {
  Args args = CheckArgs(expr, count, 1, 1, name);
  if (args.a[0].mType != type) BadType(name);
  // The functions that return text here trim it or change its case, so the argument's length
  // serves as the upper bound of the result. Other result types get -1.
  Result(expr, out, result, result == kTavFoxTypeChar ? args.a[0].mLength : -1);
  return 1;
}

int TwoNumbers(CTavFoxIndexExpr& expr, int32_t count, TavFoxOperand* out, const char* name) {
  Args args = CheckArgs(expr, count, 2, 2, name);
  if (args.a[0].mType != kTavFoxTypeNumber || args.a[1].mType != kTavFoxTypeNumber) BadType(name);
  Result(expr, out, kTavFoxTypeNumber);
  return 1;
}

// --- Type rules. -------------------------------------------------------------------

int AbsRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  return Unary(e, n, out, "ABS", kTavFoxTypeNumber, kTavFoxTypeNumber);
}
int AlltrimRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  return Unary(e, n, out, "ALLTRIM", kTavFoxTypeChar, kTavFoxTypeChar);
}
int AtRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  Args args = CheckArgs(e, n, 2, 2, "AT");
  if (args.a[0].mType != kTavFoxTypeChar || args.a[1].mType != kTavFoxTypeChar) BadType("AT");
  Result(e, out, kTavFoxTypeNumber);
  return 1;
}
int CtodRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  return Unary(e, n, out, "CTOD", kTavFoxTypeChar, kTavFoxTypeDate);
}
int DayRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  return Unary(e, n, out, "DAY", kTavFoxTypeDate, kTavFoxTypeNumber);
}
int DowRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  return Unary(e, n, out, "DOW", kTavFoxTypeDate, kTavFoxTypeNumber);
}

// DTOC and DTOS hand a column reference on, with their own length and order
// flag, and leave the key column list as the argument left it.
void DateText(const TavFoxOperand& date, TavFoxOperand* out, int32_t length, int32_t orderFlag) {
  *out = TavFoxOperand();
  // Result() is avoided here because it would mark the value as computed and invalidate the key
  // column list. Keeping the date's own origin lets PlusRule still recognise DTOS(HIRED) as a
  // column when it is concatenated.
  out->mType = kTavFoxTypeChar;
  out->mLength = length;
  out->mOrigin = date.mOrigin;
  if (date.mOrigin == kTavFoxOriginColumn) {
    out->mColumn = date.mColumn;
    out->mOrderFlag = orderFlag;
  }
}

int DtocRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  Args args = CheckArgs(e, n, 1, 2, "DTOC");
  if (args.a[0].mType != kTavFoxTypeDate) BadType("DTOC");
  // The second argument counts only by being there; neither its type nor its value is looked at.
  // It selects the 8-character year, month, day text, which sorts in date order, and with it order
  // flag 1. Without it the text follows the date format and the flag is 0.
  if (n == 2) {
    DateText(args.a[0], out, 8, 1);
  } else {
    // The century bit decides between a four-digit and a two-digit year: 01/31/2024 takes 10
    // characters, 01/31/24 takes 8.
    DateText(args.a[0], out, (e.DateFormat() & kTavFoxDateCentury) ? 10 : 8, 0);
  }
  return 1;
}
int DtosRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  Args args = CheckArgs(e, n, 1, 1, "DTOS");
  if (args.a[0].mType != kTavFoxTypeDate) BadType("DTOS");
  DateText(args.a[0], out, 8, 1);
  return 1;
}

int IifRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  Args args = CheckArgs(e, n, 3, 3, "IIF");
  // Both branches must have one type, because the result type is fixed before it is known which
  // branch a row will take.
  if (args.a[0].mType != kTavFoxTypeLogical || args.a[1].mType != args.a[2].mType) BadType("IIF");
  int32_t length = -1;
  // The key must have room for either branch: with branches of 3 and 10 characters the result is
  // described as 10 long.
  if (args.a[1].mType == kTavFoxTypeChar)
    length = args.a[1].mLength > args.a[2].mLength ? args.a[1].mLength : args.a[2].mLength;
  Result(e, out, args.a[1].mType, length);
  return 1;
}
int IntRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  return Unary(e, n, out, "INT", kTavFoxTypeNumber, kTavFoxTypeNumber);
}
int IsalphaRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  return Unary(e, n, out, "ISALPHA", kTavFoxTypeChar, kTavFoxTypeLogical);
}
int IslowerRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  return Unary(e, n, out, "ISLOWER", kTavFoxTypeChar, kTavFoxTypeLogical);
}
int IsupperRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  return Unary(e, n, out, "ISUPPER", kTavFoxTypeChar, kTavFoxTypeLogical);
}

int SideRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out, const char* name) {
  Args args = CheckArgs(e, n, 2, 2, name);
  if (args.a[0].mType != kTavFoxTypeChar || args.a[1].mType != kTavFoxTypeNumber) BadType(name);
  int32_t length = args.a[0].mLength;
  // Only a constant count can shorten the length in advance. LEFT or RIGHT of a 20-character
  // argument with 5 gives 5, with 30 it stays 20, and with -1 it becomes 0. A count taken from a
  // column leaves the full 20, since a row may ask for all of it.
  if (IsNumericConstant(args.a[1]) && args.a[1].mConstant < length) {
    int32_t count = TavFoxToInt32(args.a[1].mConstant);
    length = count < 0 ? 0 : count;
  }
  Result(e, out, kTavFoxTypeChar, length);
  return 1;
}
int LeftRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) { return SideRule(e, n, out, "LEFT"); }
int RightRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) { return SideRule(e, n, out, "RIGHT"); }

int LenRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  return Unary(e, n, out, "LEN", kTavFoxTypeChar, kTavFoxTypeNumber);
}
int LowerRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  return Unary(e, n, out, "LOWER", kTavFoxTypeChar, kTavFoxTypeChar);
}
int LtrimRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  return Unary(e, n, out, "LTRIM", kTavFoxTypeChar, kTavFoxTypeChar);
}
int MaxRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) { return TwoNumbers(e, n, out, "MAX"); }
int MinRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) { return TwoNumbers(e, n, out, "MIN"); }
int ModRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) { return TwoNumbers(e, n, out, "MOD"); }
int MonthRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  return Unary(e, n, out, "MONTH", kTavFoxTypeDate, kTavFoxTypeNumber);
}
int RtrimRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  return Unary(e, n, out, "RTRIM", kTavFoxTypeChar, kTavFoxTypeChar);
}
int TrimRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  return Unary(e, n, out, "TRIM", kTavFoxTypeChar, kTavFoxTypeChar);
}

int StrRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  Args args = CheckArgs(e, n, 1, 3, "STR");
  if (args.a[0].mType != kTavFoxTypeNumber) BadType("STR");
  int32_t width = 10;
  int32_t decimals = 0;
  if (n >= 2) {
    // Width and decimals must be constants because the length of the key is settled here, before
    // any row is seen.
    if (!IsNumericConstant(args.a[1])) BadType("STR");
    width = TavFoxToInt32(args.a[1].mConstant);
    // No text is defined for a width below 1: refused like one above 20.
    if (width > kTavFoxMaxNumberWidth || width < 1) BadType("STR");
  }
  if (n == 3) {
    if (!IsNumericConstant(args.a[2])) BadType("STR");
    decimals = TavFoxToInt32(args.a[2].mConstant);
  }
  const TavFoxOperand& number = args.a[0];
  // If the text has room for the column's full width and scale, the result still counts as that
  // column and the key list is left alone. For a column of length 8 and scale 2, STR(X, 10, 2)
  // passes; STR(X) does not, as its default of 0 decimals would drop digits.
  if (number.mOrigin == kTavFoxOriginColumn && width >= number.mLength && decimals >= number.mScale) {
    *out = TavFoxOperand();
    out->mOrigin = kTavFoxOriginColumn;
    out->mType = kTavFoxTypeChar;
    out->mLength = width;
    out->mColumn = number.mColumn;
    out->mOrderFlag = 0;
    return 1;
  }
  // The number is calculated, or its digits may be cut, so the column identity is lost and the key
  // list goes with it.
  Result(e, out, kTavFoxTypeChar, width);
  return 1;
}
int UpperRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  return Unary(e, n, out, "UPPER", kTavFoxTypeChar, kTavFoxTypeChar);
}
int ValRule(CTavFoxIndexExpr& e, int32_t n, TavFoxOperand* out) {
  return Unary(e, n, out, "VAL", kTavFoxTypeChar, kTavFoxTypeNumber);
}

// --- Evaluation. -------------------------------------------------------------------

// The arguments' cells, index 0 the first (evaluated last argument first).
struct Cells {
  TavFoxCellPtr c[3];
};

Cells EvaluateArgs(CTavFoxIndexExpr& expr, int32_t count) {
  Cells cells;
  for (int32_t i = count - 1; i >= 0; --i) {
    TavFoxCellPtr cell = expr.EvaluateStep();
    // Each argument is evaluated even if it has no slot, since the steps must be used up in full
    // before the caller goes on. Slots beyond the count stay empty.
    if (i < 3) cells.c[i] = std::move(cell);
  }
  return cells;
}

// One field serves three types: mNumber holds a number, a date as its day number, or a logical
// value as 0 or 1. The type given to NewCell tells them apart.
TavFoxCellPtr Number(CTavFoxIndexExpr& e, double value, int32_t type = kTavFoxTypeNumber) {
  TavFoxCellPtr cell = e.NewCell(type);
  cell->mNumber = value;
  return cell;
}

TavFoxCellPtr Text(CTavFoxIndexExpr& e, const char16_t* units, int32_t count) {
  TavFoxCellPtr cell = e.NewCell(kTavFoxTypeChar);
  // With a count of 0 the units are never read, so callers may pass a null pointer for an empty
  // result.
  if (count > 0) {
    cell->mText.Assign(units, count);
  } else {
    cell->mText.Empty();
  }
  return cell;
}

// The part [begin, end) of a cell's text as a new character cell.
TavFoxCellPtr Slice(CTavFoxIndexExpr& e, const TavFoxCell& cell, int32_t begin, int32_t end) {
  return Text(e, cell.mText.Text() + begin, end - begin);
}

int32_t FirstNonBlank(const CTavUcStr& s) {
  int32_t i = 0;
  while (i < s.Length() && s.Text()[i] == u' ') ++i;
  return i;
}
// Together with FirstNonBlank this finds the part to keep. Only the space character counts as
// blank; tabs stay in the text.
int32_t EndNonBlank(const CTavUcStr& s) {
  int32_t i = s.Length();
  while (i > 0 && s.Text()[i - 1] == u' ') --i;
  return i;
}

TavFoxCellPtr AbsEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  return Number(e, std::fabs(a.c[0]->mNumber));
}
TavFoxCellPtr AlltrimEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  int32_t begin = FirstNonBlank(a.c[0]->mText);
  int32_t end = EndNonBlank(a.c[0]->mText);
  // In a text of three blanks begin is 3 and end is 0. Raising end to begin gives an empty range
  // instead of one that runs backwards.
  return Slice(e, *a.c[0], begin, end > begin ? end : begin);
}
TavFoxCellPtr AtEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  return Number(e, a.c[0]->mText.Find(a.c[1]->mText) + 1);
}
TavFoxCellPtr CtodEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  return Number(e, TavFoxParseDate(a.c[0]->mText, e.DateFormat()), kTavFoxTypeDate);
}
TavFoxCellPtr DayEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  return Number(e, TavFoxDayOf(TavFoxToInt32(a.c[0]->mNumber)));
}
TavFoxCellPtr DowEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  return Number(e, TavFoxWeekdayOf(TavFoxToInt32(a.c[0]->mNumber)));
}

// Year, month and day as "%4d%2d%2d" (blanks, or zeros for DTOS, in place of
// leading zeros); 8 blanks for the empty date and for any day before 1
// January of year 1. A year above 9999 would not fit the key's 8 characters:
// it raises like DTOC does.
TavFoxCellPtr FixedDate(CTavFoxIndexExpr& e, double number, bool zeros) {
  int32_t day = TavFoxToInt32(number);
  char16_t text[8];
  // The blanks stand as the result if the day lies before the first one supported, so the empty
  // date still fills its 8 key characters.
  for (char16_t& c : text) c = u' ';
  if (day >= kTavFoxFirstDay) {
    int32_t y = TavFoxYearOf(day);
    if (y > 9999) {
      TavFoxRaiseDiag(kTavFoxDiagLayout, 11, "Year can not be more than 9999");
      throw TavException{kTavDriverDiag};
    }
    int32_t fields[3] = {y, TavFoxMonthOf(day), TavFoxDayOf(day)};
    // Each field is written from its last digit backwards, so ends holds the position just past
    // it: the year fills 0 to 3, the month 4 and 5, the day 6 and 7.
    int32_t ends[3] = {4, 6, 8};
    int32_t widths[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f) {
      int32_t v = fields[f];
      int32_t at = ends[f];
      for (int32_t w = 0; w < widths[f]; ++w) {
        // The lowest digit is written in any case, the others only while something is left of the
        // value. For 5 March 2024 the month gives '3' and then the filler, so the text is "2024 3
        // 5" or, with zeros, "20240305".
        bool digit = w == 0 || v > 0;
        text[--at] = digit ? static_cast<char16_t>(u'0' + v % 10) : (zeros ? u'0' : u' ');
        v /= 10;
      }
    }
  }
  return Text(e, text, 8);
}

TavFoxCellPtr DtocEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  // This choice must match DtocRule, which promised 8 characters for two arguments and the date
  // format's length for one.
  if (n == 2) return FixedDate(e, a.c[0]->mNumber, false);
  TavFoxCellPtr cell = e.NewCell(kTavFoxTypeChar);
  TavFoxFormatDate(cell->mText, TavFoxToInt32(a.c[0]->mNumber), e.DateFormat());
  return cell;
}
TavFoxCellPtr DtosEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  return FixedDate(e, a.c[0]->mNumber, true);
}
TavFoxCellPtr IifEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  // Both branches have been evaluated by now, so an error raised in the one not chosen still ends
  // the evaluation. The chosen cell is handed on as it is, without a copy.
  return a.c[0]->mNumber != 0 ? std::move(a.c[1]) : std::move(a.c[2]);
}
TavFoxCellPtr IntEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  // The value passes through a 32-bit integer, so the result is limited to that range although the
  // cell holds a double.
  return Number(e, TavFoxToInt32(a.c[0]->mNumber));
}

// The test is a template argument so that each instance has the plain signature the function table
// needs. Only the first character matters, and an empty text gives false before Test is called.
template <int (*Test)(char16_t)>
TavFoxCellPtr FirstIs(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  const CTavUcStr& s = a.c[0]->mText;
  return Number(e, s.Length() > 0 && Test(s.Text()[0]) ? 1 : 0, kTavFoxTypeLogical);
}

TavFoxCellPtr LeftEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  int32_t count = TavFoxToInt32(a.c[1]->mNumber);
  int32_t length = a.c[0]->mText.Length();
  // A count from a column is known only now, so both ends are handled per row: zero or less gives
  // an empty text, and a count past the end gives the whole text.
  if (count <= 0) return Text(e, nullptr, 0);
  if (count > length) count = length;
  return Slice(e, *a.c[0], 0, count);
}
TavFoxCellPtr RightEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  int32_t count = TavFoxToInt32(a.c[1]->mNumber);
  int32_t length = a.c[0]->mText.Length();
  if (count <= 0) return Text(e, nullptr, 0);
  if (count > length) count = length;
  // RIGHT of "ABCDE" with 2 has length 5 and count 2, so it takes the range from 3 to 5, "DE". The
  // cap above keeps the start from going below 0.
  return Slice(e, *a.c[0], length - count, length);
}
TavFoxCellPtr LenEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  return Number(e, a.c[0]->mText.Length());
}
TavFoxCellPtr LowerEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  // The argument's cell belongs to this call, so it can be changed in place and passed on as the
  // result.
  a.c[0]->mText.MakeLower();
  return std::move(a.c[0]);
}
TavFoxCellPtr UpperEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  a.c[0]->mText.MakeUpper();
  return std::move(a.c[0]);
}
TavFoxCellPtr LtrimEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  return Slice(e, *a.c[0], FirstNonBlank(a.c[0]->mText), a.c[0]->mText.Length());
}
TavFoxCellPtr RtrimEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  return Slice(e, *a.c[0], 0, EndNonBlank(a.c[0]->mText));
}
TavFoxCellPtr MaxEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  // On equal values the first argument's cell is returned. MinEval settles a tie the same way.
  return a.c[0]->mNumber >= a.c[1]->mNumber ? std::move(a.c[0]) : std::move(a.c[1]);
}
TavFoxCellPtr MinEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  return a.c[0]->mNumber <= a.c[1]->mNumber ? std::move(a.c[0]) : std::move(a.c[1]);
}

// a - q*b with q = a/b rounded to the nearest integer, an exact half toward
// zero; b = 0 gives a.
TavFoxCellPtr ModEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  // Both operands are cut to 32-bit integers first and then held in 64 bits, so neither the
  // doubling nor the negation below can overflow.
  int64_t x = TavFoxToInt32(a.c[0]->mNumber);
  int64_t y = TavFoxToInt32(a.c[1]->mNumber);
  if (y == 0) return Number(e, static_cast<double>(x));
  int64_t q = x / y;
  int64_t r = x - q * y;
  // C++ division truncates, so r is what is left after rounding toward zero. Comparing 2*|r| with
  // |y| tells whether the quotient lies past the half without using fractions.
  int64_t twiceR = r < 0 ? -2 * r : 2 * r;
  int64_t absY = y < 0 ? -y : y;
  // For 7 and 4, q is 1 and r is 3; 6 > 4 moves q to 2 and the result is -1. For 6 and 4, r is 2
  // and 4 > 4 fails, so the result is 2. With unlike signs q moves down: -7 and 4 give q = -2 and
  // the result 1.
  if (twiceR > absY) q += ((x < 0) == (y < 0)) ? 1 : -1;
  return Number(e, static_cast<double>(x - q * y));
}
TavFoxCellPtr MonthEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  return Number(e, TavFoxMonthOf(TavFoxToInt32(a.c[0]->mNumber)));
}
TavFoxCellPtr StrEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  // The defaults of 10 and 0 repeat those in StrRule and must be changed together with them,
  // because the rule has already announced the text's length.
  int32_t width = n >= 2 ? TavFoxToInt32(a.c[1]->mNumber) : 10;
  int32_t decimals = n == 3 ? TavFoxToInt32(a.c[2]->mNumber) : 0;
  // Both buffers below hold kTavFoxMaxNumberWidth characters, so a larger width would write past
  // them.
  if (width < 1 || width > kTavFoxMaxNumberWidth) width = 10;  // refused at compile time
  char field[kTavFoxMaxNumberWidth];
  TavFoxFormatNumber(a.c[0]->mNumber, width, decimals, field);
  char16_t units[kTavFoxMaxNumberWidth];
  // At full width the field has no room for a terminating zero, so the copy goes by width. The
  // cast keeps a negative char from being widened into a wrong 16-bit unit.
  for (int32_t i = 0; i < width; ++i) units[i] = static_cast<unsigned char>(field[i]);
  return Text(e, units, width);
}
TavFoxCellPtr ValEval(CTavFoxIndexExpr& e, int32_t n) {
  Cells a = EvaluateArgs(e, n);
  char narrow[256];
  // The limit of 255 leaves one byte of the buffer for the terminating zero written next.
  int32_t bytes = a.c[0]->mText.ToMb(narrow, 255);
  narrow[bytes] = 0;
  // Blanks, then the number; other white space is no part of it.
  int32_t at = 0;
  while (at < bytes && narrow[at] == ' ') ++at;
  double value = 0;
  // Text that is empty, all blank, or has a tab or line break before the number leaves the value
  // at 0, so a tab followed by 12 gives 0 while two blanks followed by 12 give 12.
  if (at < bytes && narrow[at] != '\t' && narrow[at] != '\n' && narrow[at] != '\v' && narrow[at] != '\f' &&
      narrow[at] != '\r') {
    value = TavParseDouble(narrow + at, bytes - at, nullptr);
  }
  return Number(e, value);
}

}  // namespace

// The names are in alphabetical order and the null entry marks the end, which is why the array is
// one longer than the function count. TRIM has its own rule so that messages name it correctly,
// but shares its evaluation with RTRIM.
const TavFoxFunctionEntry kTavFoxFunctions[kTavFoxFunctionCount + 1] = {
    {u"ABS", AbsRule, AbsEval},
    {u"ALLTRIM", AlltrimRule, AlltrimEval},
    {u"AT", AtRule, AtEval},
    {u"CTOD", CtodRule, CtodEval},
    {u"DAY", DayRule, DayEval},
    {u"DOW", DowRule, DowEval},
    {u"DTOC", DtocRule, DtocEval},
    {u"DTOS", DtosRule, DtosEval},
    {u"IIF", IifRule, IifEval},
    {u"INT", IntRule, IntEval},
    {u"ISALPHA", IsalphaRule, FirstIs<TavIsWAlpha>},
    {u"ISLOWER", IslowerRule, FirstIs<TavIsWLower>},
    {u"ISUPPER", IsupperRule, FirstIs<TavIsWUpper>},
    {u"LEFT", LeftRule, LeftEval},
    {u"LEN", LenRule, LenEval},
    {u"LOWER", LowerRule, LowerEval},
    {u"LTRIM", LtrimRule, LtrimEval},
    {u"MAX", MaxRule, MaxEval},
    {u"MIN", MinRule, MinEval},
    {u"MOD", ModRule, ModEval},
    {u"MONTH", MonthRule, MonthEval},
    {u"RIGHT", RightRule, RightEval},
    {u"RTRIM", RtrimRule, RtrimEval},
    {u"STR", StrRule, StrEval},
    {u"TRIM", TrimRule, RtrimEval},
    {u"UPPER", UpperRule, UpperEval},
    {u"VAL", ValRule, ValEval},
    {nullptr, nullptr, nullptr},
};
