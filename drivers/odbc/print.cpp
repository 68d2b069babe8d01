// ODBC driver: the SQL-text generator's node classes and factory. Each node
// class is the library's class of its kind with Clone and Print of its own;
// every print reads the connection's facts afresh (nothing is cached
// between statements but what the connect stored).
#include "drivers/odbc/print.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <new>

#include "drivers/odbc/odbc.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/try.h"
#include "tav/foundation/wchar.h"
#include "tav/sql/eval/cast.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/concat.h"
#include "tav/sql/eval/curdt.h"
#include "tav/sql/eval/exprs.h"
#include "tav/sql/eval/fromlist.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/lenpos.h"
#include "tav/sql/eval/literal.h"
#include "tav/sql/eval/selitem.h"
#include "tav/sql/eval/strfn.h"
#include "tav/sql/parse/cursorspec.h"
#include "tav/sql/parse/dmlstmt.h"
#include "tav/sql/parse/names.h"
#include "tav/sql/parse/schemaobj.h"
#include "tav/sql/parse/schemastmt.h"
#include "tav/sql/parse/txnstmt.h"
#include "tav/values/datetime.h"
#include "tav/values/value.h"

namespace {

constexpr TavConditionCode kTavOdbcSyntaxError = 0x4200;
constexpr TavConditionCode kTavOdbcNotSupported = 0x0A00;  // feature not supported

// Escape bits of the connection's function masks.
constexpr uint32_t kFnStrConcat = 0x1;
constexpr uint32_t kFnStrLtrim = 0x8;
constexpr uint32_t kFnStrLength = 0x10;
constexpr uint32_t kFnStrLocate = 0x20;
constexpr uint32_t kFnStrLcase = 0x40;
constexpr uint32_t kFnStrRtrim = 0x400;
constexpr uint32_t kFnStrSubstring = 0x800;
constexpr uint32_t kFnStrUcase = 0x1000;
constexpr uint32_t kFnSysUsername = 0x1;
constexpr uint32_t kFnTdCurdate = 0x2;
constexpr uint32_t kFnTdDayofmonth = 0x4;
constexpr uint32_t kFnTdMonth = 0x20;
constexpr uint32_t kFnTdYear = 0x100;
constexpr uint32_t kFnTdCurtime = 0x200;
constexpr uint32_t kFnTdHour = 0x400;
constexpr uint32_t kFnTdMinute = 0x800;
constexpr uint32_t kFnTdSecond = 0x1000;

thread_local CTavOdbcDbms* tPrinting = nullptr;

void AppendNumber(CTavUcStr& out, int64_t n) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.Append(digits, static_cast<int32_t>(result.ptr - digits));
}

// `n` in at least `width` digits, zeros in front (the C locale's digits,
// whatever the process's locale).
void AppendPadded(CTavUcStr& out, int64_t n, int width) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, n < 0 ? -n : n);
  const int length = static_cast<int>(result.ptr - digits);
  if (n < 0) out.Append("-");
  for (int i = length; i < width; ++i) out.Append("0");
  out.Append(digits, length);
}

void AppendText(CTavUcStr& out, const std::string& text) {
  out.Append(text.c_str(), static_cast<int32_t>(text.size()));
}

// `text` with every occurrence of `quote` doubled.
void AppendDoubled(CTavUcStr& out, const CTavUcStr& text, const CTavUcStr& quote) {
  const int32_t n = text.Length();
  const int32_t q = quote.Length();
  const char16_t* p = text.Text();
  const char16_t* qp = quote.Text();
  int32_t start = 0;
  for (int32_t i = 0; q > 0 && i + q <= n;) {
    bool match = true;
    for (int32_t k = 0; k < q && match; ++k) match = p[i + k] == qp[k];
    if (!match) {
      ++i;
      continue;
    }
    out.Append(p + start, i + q - start);
    out.Append(qp, q);
    i += q;
    start = i;
  }
  if (start < n) out.Append(p + start, n - start);
}

// A character literal of `text`, quotes doubled.
void AppendCharLiteral(CTavUcStr& out, const CTavUcStr& text) {
  out.Append("'");
  AppendDoubled(out, text, CTavUcStr("'"));
  out.Append("'");
}

bool Contains(const CTavUcStr& text, const char* word) {
  const CTavUcStr needle(word);
  const int32_t n = text.Length();
  const int32_t m = needle.Length();
  for (int32_t i = 0; i + m <= n; ++i) {
    bool match = true;
    for (int32_t k = 0; k < m && match; ++k) match = text.Text()[i + k] == needle.Text()[k];
    if (match) return true;
  }
  return false;
}

bool SameName(const CTavUcStr& a, const CTavUcStr& b) { return a.Compare(b) == 0; }

void PrintOptional(CTavNode* node, CTavUcStr& out) {
  if (node) node->Print(out);
}

// What a column definition and a domain print after their name: the data
// type, the default, the constraints and the collation.
template <class Node>
void PrintTypeDefaultConstraints(Node& node, CTavUcStr& out) {
  PrintOptional(node.DataType(), out);
  if (node.Default()) {
    out.Append(" DEFAULT ");
    node.Default()->Print(out);
  }
  PrintOptional(node.Constraints(), out);
  PrintOptional(node.CollateClause(), out);
}

// A scalar-function escape: `head` (which opens it), the arguments joined
// by ",", then ")}".
int AppendEscape(CTavUcStr& out, const char* head, CTavNode* a, CTavNode* b = nullptr,
                 CTavNode* c = nullptr) {
  out.Append(head);
  PrintOptional(a, out);
  for (CTavNode* more : {b, c}) {
    if (!more) continue;
    out.Append(",");
    more->Print(out);
  }
  out.Append(")}");
  return 1;
}

// The datetime literal in escape form; false for a value of another kind
// (with time zone, or no datetime), which prints its own SQL literal.
bool AppendDatetimeEscape(const CTavValue& value, CTavUcStr& out) {
  if (value.IsNull() || value.TypeCode() != kTavTypeDatetime) return false;
  const auto* dt = dynamic_cast<const CTavDatetime*>(&value);
  if (!dt) return false;
  const int32_t sub = value.DatetimeCode();
  if (sub < 1 || sub > 3) return false;
  // Whole microseconds: the tiny addend keeps a decimal fraction that the
  // double holds just below its value (0.3) from losing a microsecond.
  const double micros = std::floor(dt->Second() * 1e6 + 1e-3);
  const int64_t total = micros < 0 ? 0 : static_cast<int64_t>(micros);
  const int64_t seconds = total / 1000000;
  int64_t fraction = total % 1000000;
  if (fraction > 999999) fraction = 999999;
  auto date = [&] {
    AppendPadded(out, dt->Year(), 4);
    out.Append("-");
    AppendPadded(out, dt->Month(), 2);
    out.Append("-");
    AppendPadded(out, dt->Day(), 2);
  };
  auto time = [&] {
    AppendPadded(out, dt->Hour(), 2);
    out.Append(":");
    AppendPadded(out, dt->Minute(), 2);
    out.Append(":");
    AppendPadded(out, seconds, 2);
  };
  if (sub == 1) {
    out.Append("{d '");
    date();
  } else if (sub == 2) {
    out.Append("{t '");
    time();
  } else {
    out.Append("{ts '");
    date();
    out.Append(" ");
    time();
    if (fraction != 0) {
      out.Append(".");
      AppendPadded(out, fraction, 6);
    }
  }
  out.Append("'}");
  return true;
}

// The CONVERT type name that gives a target exactly; null for a target the
// escape cannot carry (a length, precision or scale, a time zone or a
// fraction of a TIME).
const char* ConvertTypeName(const CTavValue& type) {
  switch (type.TypeCode()) {
    case kTavTypeInteger: return "SQL_INTEGER";
    case kTavTypeSmallint: return "SQL_SMALLINT";
    case kTavTypeFloat: return "SQL_FLOAT";
    case kTavTypeReal: return "SQL_REAL";
    case kTavTypeDouble: return "SQL_DOUBLE";
    case kTavTypeDatetime:
      switch (type.DatetimeCode()) {
        case kTavDtDate: return "SQL_DATE";
        case kTavDtTime: return type.TimePrecision() == 0 ? "SQL_TIME" : nullptr;
        case kTavDtTimestamp: return "SQL_TIMESTAMP";
        default: return nullptr;
      }
    default: return nullptr;
  }
}

// True when `name` is a regular name in SQL-92's folded form: a letter,
// then letters, digits and "_", none of them lower case.
bool IsUpperRegularName(const CTavUcStr& name) {
  if (!TavIsRegularName(name)) return false;
  for (int32_t i = 0; i < name.Length(); ++i)
    if (TavIsWLower(name.Text()[i])) return false;
  return true;
}

// The source's own name of DOUBLE PRECISION, else the SQL-92 one.
void AppendDoubleName(const CTavOdbcDbms& dbms, CTavUcStr& out) {
  for (const TavOdbcTypeInfo& entry : dbms.Types()) {
    if (entry.code == 0) break;
    if (entry.code == kTavTypeDouble && TavOdbcExactType(entry)) {
      AppendText(out, entry.name);
      return;
    }
  }
  out.Append("DOUBLE PRECISION");
}

// Sets a flag of the connection for the scope and restores it on every
// way out, raises included.
class CFlagScope {
 public:
  CFlagScope(int32_t& flag, int32_t value) : mFlag(flag), mSaved(flag) { mFlag = value; }
  ~CFlagScope() { mFlag = mSaved; }
  CFlagScope(const CFlagScope&) = delete;
  CFlagScope& operator=(const CFlagScope&) = delete;

 private:
  int32_t& mFlag;
  int32_t mSaved;
};

// The ODBC class of a library node class: its own deep clone (the library
// copy constructors clone the children through their own Clone) and the
// print given, or the library's print outside a translation.
#define TAV_ODBC_NODE(Name)                                                          \
  class CTavOdbcNode##Name : public CTavNode##Name {                                 \
   public:                                                                           \
    CTavOdbcNode##Name() = default;                                                  \
    CTavOdbcNode##Name(const CTavOdbcNode##Name& other) = default;                   \
    ~CTavOdbcNode##Name() override = default;                                        \
    CTavOdbcNode##Name* Clone() const override { return new CTavOdbcNode##Name(*this); } \
    int Print(CTavUcStr& out) override {                                             \
      CTavOdbcDbms* dbms = TavOdbcPrintingDbms();                                    \
      if (!dbms) return CTavNode##Name::Print(out);                                  \
      return TavGuardedPrint(out, [&] { return PrintFor(*dbms, out); });             \
    }                                                                                \
                                                                                     \
   private:                                                                          \
    int PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out);                                \
  };

TAV_ODBC_NODE(Literal)
TAV_ODBC_NODE(QualifiedName)
TAV_ODBC_NODE(ColumnRef)
TAV_ODBC_NODE(Param)
TAV_ODBC_NODE(User)
TAV_ODBC_NODE(SortSpec)
TAV_ODBC_NODE(Updatability)
TAV_ODBC_NODE(SetClause)
TAV_ODBC_NODE(ColumnDef)
TAV_ODBC_NODE(DropColumn)
TAV_ODBC_NODE(AlterColumn)
TAV_ODBC_NODE(GranteeList)
TAV_ODBC_NODE(DropBehavior)
TAV_ODBC_NODE(Concat)
TAV_ODBC_NODE(Position)
TAV_ODBC_NODE(CharLength)
TAV_ODBC_NODE(Extract)
TAV_ODBC_NODE(Substring)
TAV_ODBC_NODE(Upper)
TAV_ODBC_NODE(Lower)
TAV_ODBC_NODE(Trim)
TAV_ODBC_NODE(CurrentDate)
TAV_ODBC_NODE(CurrentTime)
TAV_ODBC_NODE(NamedTable)
TAV_ODBC_NODE(DerivedTable)
TAV_ODBC_NODE(DerivedColumn)
TAV_ODBC_NODE(IdentList)
TAV_ODBC_NODE(Cast)
TAV_ODBC_NODE(CastType)
TAV_ODBC_NODE(CursorSpec)
TAV_ODBC_NODE(DeletePositioned)
TAV_ODBC_NODE(UpdatePositioned)
TAV_ODBC_NODE(SetTransaction)
TAV_ODBC_NODE(SetCatalog)
TAV_ODBC_NODE(SetNames)
TAV_ODBC_NODE(SetSchema)
TAV_ODBC_NODE(CreateSchema)
TAV_ODBC_NODE(CreateDomain)
TAV_ODBC_NODE(IntoList)

#undef TAV_ODBC_NODE

// --- Values -----------------------------------------------------------------------------

int CTavOdbcNodeLiteral::PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out) {
  const CTavValue* value = Literal();
  if (!value) {
    out.Append("Literal");
    return 1;
  }
  if (AppendDatetimeEscape(*value, out)) return 1;
  CTavUcStr text;
  value->PrintLiteral(&text);
  // A literal with an exponent is approximate; a source that reads it as
  // an exact number gets it cast to its DOUBLE PRECISION.
  if (value->TypeCode() == kTavTypeDouble && !value->IsNull() && dbms.ExactExponentLiterals()) {
    out.Append(" CAST (");
    out.Append(text);
    out.Append(" AS ");
    AppendDoubleName(dbms, out);
    out.Append(")");
    return 1;
  }
  out.Append(text);
  return 1;
}

int CTavOdbcNodeParam::PrintFor(CTavOdbcDbms&, CTavUcStr& out) {
  out.Append("?");
  return 1;
}

int CTavOdbcNodeUser::PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out) {
  // The escape of SQL_FN_SYS_USERNAME is USER(); a source reads any other
  // name as a function of its own.
  if ((dbms.SystemFunctions() & kFnSysUsername) && Which() == kTavUserUser) {
    out.Append("{fn USER()}");
    return 1;
  }
  static const char* const kWords[] = {" USER ", " CURRENT_USER ", " SESSION_USER ",
                                       " SYSTEM_USER "};
  if (Which() >= 1 && Which() <= 4) out.Append(kWords[Which() - 1]);
  return 1;
}

// --- Names ------------------------------------------------------------------------------

int CTavOdbcNodeQualifiedName::PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out) {
  const bool owners = dbms.OwnersFlag() != 0;
  const bool atEnd = dbms.QualifierAtEnd() != 0;
  const bool emulate = dbms.Emulation() != 0;
  const CTavIdent& c = Catalog();
  const CTavIdent& s = Schema();
  const CTavIdent& n = Name();
  const CTavIdent& is = dbms.InformationSchema();

  // The schema part.
  const CTavIdent* schema = nullptr;
  if (s.Length() > 0) {
    if (SameName(s.Name(), CTavUcStr("INFORMATION_SCHEMA")) && is.Length() > 0) {
      if (!SameName(is.Name(), dbms.DefaultSchema())) schema = &is;
    } else if (!SameName(s.Name(), dbms.DefaultSchema())) {
      schema = &s;
    }
  } else if (emulate && dbms.CurrentSchema().Length() > 0) {
    schema = &dbms.CurrentSchema();
  }
  // The catalog part, only with owners. Qualifier-last, a C equal to DC
  // counts as absent, so that the current catalog takes its place.
  const CTavIdent* catalog = nullptr;
  if (owners) {
    const bool given = c.Length() > 0;
    const bool kept = given && !SameName(c.Name(), dbms.DefaultCatalog());
    if (kept)
      catalog = &c;
    else if ((!given || atEnd) && emulate && dbms.CurrentCatalog().Length() > 0)
      catalog = &dbms.CurrentCatalog();
  }

  const std::string& sep = dbms.Separator();
  if (!atEnd) {
    if (owners) {
      if (catalog) {
        TavOdbcPrintIdent(*catalog, out);
        AppendText(out, sep);
      }
      if (schema) {
        TavOdbcPrintIdent(*schema, out);
        out.Append(".");
      }
    } else if (schema) {
      TavOdbcPrintIdent(*schema, out);
      AppendText(out, sep);
    }
    TavOdbcPrintIdent(n, out);
    return 1;
  }
  if (owners) {
    if (schema) {
      TavOdbcPrintIdent(*schema, out);
      if (n.Length() > 0) out.Append(".");
    }
    TavOdbcPrintIdent(n, out);
    if (catalog) {
      AppendText(out, sep);
      TavOdbcPrintIdent(*catalog, out);
    }
    return 1;
  }
  TavOdbcPrintIdent(n, out);
  if (schema) {
    AppendText(out, sep);
    TavOdbcPrintIdent(*schema, out);
  }
  return 1;
}

int CTavOdbcNodeColumnRef::PrintFor(CTavOdbcDbms&, CTavUcStr& out) {
  if (Qualifier()) {
    TavOdbcPrintPlainName(Qualifier(), out);
    out.Append(".");
  }
  TavOdbcPrintIdent(Name(), out);
  PrintOptional(Collate(), out);
  return 1;
}

// Identifiers of a list joined by `separator`; node items print themselves.
void PrintIdentItems(const CTavNodeList& list, CTavUcStr& out, const char* separator) {
  const int32_t count = list.Count();
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) out.Append(separator);
    CTavObject* item = list.ItemAt(i);
    if (auto* ident = dynamic_cast<CTavIdent*>(item)) {
      TavOdbcPrintIdent(*ident, out);
    } else if (auto* node = dynamic_cast<CTavNode*>(item)) {
      node->Print(out);
    }
  }
}

int CTavOdbcNodeIdentList::PrintFor(CTavOdbcDbms&, CTavUcStr& out) {
  PrintIdentItems(*this, out, ", ");
  return 1;
}

int CTavOdbcNodeGranteeList::PrintFor(CTavOdbcDbms&, CTavUcStr& out) {
  if (!List()) return 1;
  const int32_t count = Count();
  if (count == 0) {
    out.Append(" PUBLIC");
    return 1;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) out.Append(",");
    // PUBLIC is an entry without identifier.
    auto* ident = dynamic_cast<CTavIdent*>(ItemAt(i));
    if (ident && ident->Length() > 0)
      TavOdbcPrintIdent(*ident, out);
    else
      out.Append(" PUBLIC");
  }
  return 1;
}

// The targets stay in the descriptor area; nothing goes to the source.
int CTavOdbcNodeIntoList::PrintFor(CTavOdbcDbms&, CTavUcStr&) { return 1; }

// --- Clauses ----------------------------------------------------------------------------

int CTavOdbcNodeSortSpec::PrintFor(CTavOdbcDbms&, CTavUcStr& out) {
  if (ColumnNumber() != -1)
    AppendNumber(out, ColumnNumber());
  else
    TavOdbcPrintIdent(Name(), out);
  PrintOptional(Collate(), out);
  if (Order() != 1) out.Append(" DESC");
  return 1;
}

int CTavOdbcNodeUpdatability::PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out) {
  dbms.PrintForUpdate() = Mode() == 1 ? 1 : 0;
  if (Mode() != 1) return 1;  // FOR READ ONLY: the source's cursors are read-only anyway
  out.Append(" FOR UPDATE ");
  if (Columns()) {
    out.Append("OF ");
    Columns()->Print(out);
  }
  return 1;
}

int CTavOdbcNodeSetClause::PrintFor(CTavOdbcDbms&, CTavUcStr& out) {
  TavOdbcPrintIdent(Column(), out);
  out.Append("=");
  PrintOptional(Value(), out);
  return 1;
}

int CTavOdbcNodeColumnDef::PrintFor(CTavOdbcDbms&, CTavUcStr& out) {
  TavOdbcPrintIdent(Name(), out);
  out.Append(" ");
  PrintTypeDefaultConstraints(*this, out);
  return 1;
}

int CTavOdbcNodeDropColumn::PrintFor(CTavOdbcDbms&, CTavUcStr& out) {
  out.Append(" DROP COLUMN ");
  TavOdbcPrintIdent(ColumnName(), out);
  PrintOptional(Behavior(), out);
  return 1;
}

int CTavOdbcNodeAlterColumn::PrintFor(CTavOdbcDbms&, CTavUcStr& out) {
  out.Append(" ALTER COLUMN ");
  TavOdbcPrintIdent(ColumnName(), out);
  if (Default()) {
    out.Append(" SET DEFAULT ");
    Default()->Print(out);
  } else {
    out.Append(" DROP DEFAULT");
  }
  return 1;
}

// CASCADE and RESTRICT are not passed on: sources differ in what they
// accept, and each has its own default.
int CTavOdbcNodeDropBehavior::PrintFor(CTavOdbcDbms&, CTavUcStr& out) {
  out.Append(" ");
  return 1;
}

// --- Functions --------------------------------------------------------------------------

int CTavOdbcNodeConcat::PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out) {
  if (dbms.StringFunctions() & kFnStrConcat) {
    return AppendEscape(out, "{ fn CONCAT(", Left(), Right());
  }
  return CTavNodeConcat::Print(out);
}

int CTavOdbcNodePosition::PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out) {
  if (!(dbms.StringFunctions() & kFnStrLocate)) return CTavNodePosition::Print(out);
  return AppendEscape(out, "{ fn LOCATE (", Left(), Right());
}

int CTavOdbcNodeCharLength::PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out) {
  if (!(dbms.StringFunctions() & kFnStrLength)) return CTavNodeCharLength::Print(out);
  return AppendEscape(out, "{ fn LENGTH(", Child());
}

int CTavOdbcNodeExtract::PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out) {
  struct Escape {
    uint32_t bit;
    const char* text;
  };
  static const Escape kEscapes[] = {{kFnTdYear, "{ fn YEAR("},     {kFnTdMonth, "{ fn MONTH("},
                                    {kFnTdDayofmonth, "{ fn DAYOFMONTH("}, {kFnTdHour, "{ fn HOUR("},
                                    {kFnTdMinute, "{ fn MINUTE("}, {kFnTdSecond, "{ fn SECOND("}};
  const int32_t field = Field();
  if (field >= kTavFieldYear && field <= kTavFieldSecond &&
      (dbms.TimeDateFunctions() & kEscapes[field].bit)) {
    return AppendEscape(out, kEscapes[field].text, Child());
  }
  return CTavNodeExtract::Print(out);
}

int CTavOdbcNodeSubstring::PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out) {
  // The escape takes a length; without FOR the SQL-92 form needs none.
  if (!(dbms.StringFunctions() & kFnStrSubstring) || !Length()) return CTavNodeSubstring::Print(out);
  return AppendEscape(out, "{ fn SUBSTRING (", Left(), Right(), Length());
}

int CTavOdbcNodeUpper::PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out) {
  if (!(dbms.StringFunctions() & kFnStrUcase)) return CTavNodeUpper::Print(out);
  return AppendEscape(out, "{ fn UCASE ( ", Child());
}

int CTavOdbcNodeLower::PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out) {
  if (!(dbms.StringFunctions() & kFnStrLcase)) return CTavNodeLower::Print(out);
  return AppendEscape(out, "{ fn LCASE (", Child());
}

// Blanks are trimmed by the source's own functions where it lists them;
// trimming both ends without them is the short SQL-92 form, which sources
// lacking the long one (SQLite) read as well.
int CTavOdbcNodeTrim::PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out) {
  if (!Right()) {
    const bool left = (dbms.StringFunctions() & kFnStrLtrim) != 0;
    const bool right = (dbms.StringFunctions() & kFnStrRtrim) != 0;
    if (Spec() == 0 && left) return AppendEscape(out, "{ fn LTRIM (", Left());
    if (Spec() == 1 && right) return AppendEscape(out, "{ fn RTRIM (", Left());
    if (Spec() == 2 && left && right) {
      out.Append("{ fn LTRIM (");
      AppendEscape(out, "{ fn RTRIM (", Left());
      out.Append(")}");
      return 1;
    }
    if (Spec() == 2) {
      out.Append("TRIM (");
      PrintOptional(Left(), out);
      out.Append(")");
      return 1;
    }
  }
  return CTavNodeTrim::Print(out);
}

int CTavOdbcNodeCurrentDate::PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out) {
  if (!(dbms.TimeDateFunctions() & kFnTdCurdate)) return CTavNodeCurrentDate::Print(out);
  out.Append("{ fn CURDATE()}");
  return 1;
}

int CTavOdbcNodeCurrentTime::PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out) {
  if (!(dbms.TimeDateFunctions() & kFnTdCurtime) || Precision() != 0)
    return CTavNodeCurrentTime::Print(out);
  out.Append("{ fn CURTIME()}");
  return 1;
}

// --- CAST and data types ----------------------------------------------------------------

// CAST in SQL-92 form, unless the source offers CONVERT and does not read
// CAST; a target CONVERT cannot give exactly then fails before anything is
// sent: a different answer is worse than none.
int CTavOdbcNodeCast::PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out) {
  auto* target = dynamic_cast<CTavNodeCastType*>(Right());
  if (dbms.ConvertFlag() && target && target->Kind() == kTavKindCastType && target->TargetType() &&
      target->TargetTypeCode() != kTavTypeInterval) {
    const char* name = ConvertTypeName(*target->TargetType());
    if (!name) {
      TavOdbcPostDiag(kTavOdbcMsgInexactCast, "CAST to this type cannot be passed to the data source exactly");
      return TavOdbcRaiseCode(kTavOdbcNotSupported);
    }
    out.Append("{ fn CONVERT(");
    PrintOptional(Left(), out);
    out.Append(",");
    out.Append(name);
    out.Append(")}");
    return 1;
  }
  out.Append(" CAST (");
  PrintOptional(Left(), out);
  out.Append(" AS ");
  PrintOptional(Right(), out);
  out.Append(")");
  return 1;
}

// The source's name of the type where it has the type itself; a stand-in
// of another kind (NUMERIC as its DOUBLE) would change the values, so the
// SQL-92 name goes instead, which the source reads or refuses itself.
int CTavOdbcNodeCastType::PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out) {
  const CTavValue* type = TargetType();
  if (!type) return 1;
  const int32_t code = type->TypeCode();
  const int32_t sub = code == kTavTypeDatetime ? type->DatetimeCode() : 0;
  for (const TavOdbcTypeInfo& entry : dbms.Types()) {
    if (entry.code == 0) break;
    if (entry.code != code || entry.subCode != sub || !TavOdbcExactType(entry)) continue;
    AppendText(out, entry.name);
    if (!entry.createParams) return 1;
    switch (code) {
      case kTavTypeChar:
      case kTavTypeVarchar:
        out.Append("(");
        AppendNumber(out, type->Length());
        out.Append(")");
        break;
      case kTavTypeNumeric:
      case kTavTypeDecimal:
        out.Append("(");
        AppendNumber(out, type->Precision());
        out.Append(",");
        AppendNumber(out, type->Scale());
        out.Append(")");
        break;
      case kTavTypeBit:
      case kTavTypeBitVarying:
        out.Append("(");
        AppendNumber(out, (static_cast<int64_t>(type->Length()) + 7) / 8);
        out.Append(")");
        break;
      default:
        break;
    }
    return 1;
  }
  return CTavNodeCastType::Print(out);
}

// --- Table references and select items --------------------------------------------------

// True when `correlation` is the name a table reference takes without one
// written: its own name, or the dotted text of a qualified one. The source
// is not given that name: its own default is the same table name, and a
// dotted alias would hide the qualified name its column references use.
bool IsDefaultCorrelation(const CTavIdent& correlation, CTavNodeTableName* table) {
  const CTavNodeQualifiedName* q = table ? table->QualifiedName() : nullptr;
  if (!q || table->HasServer()) return false;
  if (q->Catalog().Length() == 0 && q->Schema().Length() == 0) return correlation == q->Name();
  CTavUcStr text;
  if (q->Catalog().Name().Length() > 0) text.Append(q->Catalog().Name()).Append(".");
  if (q->Schema().Name().Length() > 0) text.Append(q->Schema().Name()).Append(".");
  text.Append(q->Name().Name());
  return correlation.IsDelimited() && SameName(correlation.Name(), text);
}

int CTavOdbcNodeNamedTable::PrintFor(CTavOdbcDbms&, CTavUcStr& out) {
  PrintOptional(TableName(), out);
  // CorrelationName fills in the default name, which is never written.
  const CTavIdent* correlation = CorrelationName();
  if (!correlation || correlation->Length() == 0) return 1;
  if (!ColumnNames() && IsDefaultCorrelation(*correlation, TableName())) return 1;
  out.Append(" ");
  TavOdbcPrintIdent(*correlation, out);
  if (ColumnNames()) {
    out.Append("(");
    ColumnNames()->Print(out);
    out.Append(")");
  }
  return 1;
}

int CTavOdbcNodeDerivedTable::PrintFor(CTavOdbcDbms&, CTavUcStr& out) {
  // A join keeps parentheses of its own (a subquery has them) so that the
  // correlation name cannot read as part of it.
  const int32_t kind = Subquery() ? Subquery()->Kind() : 0;
  const bool join = (kind >= kTavKindCrossJoin && kind <= kTavKindFullJoin) || kind == kTavKindJoinedTable;
  if (join) out.Append("(");
  PrintOptional(Subquery(), out);
  if (join) out.Append(")");
  out.Append(" ");
  TavOdbcPrintIdent(*CorrelationName(), out);
  if (ColumnNames()) {
    out.Append("(");
    ColumnNames()->Print(out);
    out.Append(")");
  }
  return 1;
}

int CTavOdbcNodeDerivedColumn::PrintFor(CTavOdbcDbms&, CTavUcStr& out) {
  PrintOptional(Expr(), out);
  if (Name().Length() > 0) {
    out.Append(" AS ");
    TavOdbcPrintIdent(Name(), out);
  }
  return 1;
}

// --- Statements -------------------------------------------------------------------------

int CTavOdbcNodeCursorSpec::PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out) {
  PrintOptional(Query(), out);
  PrintOptional(OrderBy(), out);
  if (Updatability())
    Updatability()->Print(out);
  else
    dbms.PrintForUpdate() = 0;
  return 1;
}

int CTavOdbcNodeDeletePositioned::PrintFor(CTavOdbcDbms&, CTavUcStr& out) {
  out.Append("DELETE ");
  if (Table()) {
    out.Append("FROM ");
    Table()->Print(out);
  }
  out.Append(" WHERE CURRENT OF ");
  TavOdbcPrintIdent(CursorName(), out, false);
  return 1;
}

int CTavOdbcNodeUpdatePositioned::PrintFor(CTavOdbcDbms&, CTavUcStr& out) {
  out.Append("UPDATE ");
  PrintOptional(Table(), out);
  out.Append(" SET ");
  PrintOptional(Clauses(), out);
  out.Append(" WHERE CURRENT OF ");
  TavOdbcPrintIdent(CursorName(), out, false);
  return 1;
}

int CTavOdbcNodeSetTransaction::PrintFor(CTavOdbcDbms& dbms, CTavUcStr&) {
  dbms.PrintIsolation() = Isolation();
  dbms.PrintAccess() = AccessMode();
  return 1;
}

// The emulated SET CATALOG and SET SCHEMA: a literal's text becomes the
// pending name (a delimited identifier: it is printed through the
// identifier printer later, never pasted); a parameter leaves it empty for
// the execute to fill.
void SetPending(CTavOdbcDbms& dbms, CTavNode* valueNode, bool schema) {
  CTavIdent& pending = schema ? dbms.PendingSchema() : dbms.PendingCatalog();
  pending.Clear();
  pending.MarkDelimited();
  auto* literal = dynamic_cast<CTavNodeLiteral*>(valueNode);
  if (!literal || literal->Kind() != kTavKindLiteral || !literal->Literal()) return;
  CTavUcStr text;
  literal->Literal()->GetString(&text);
  if (schema && SameName(text, CTavUcStr("INFORMATION_SCHEMA")) &&
      dbms.InformationSchema().Length() > 0)
    text = dbms.InformationSchema().Name();
  if (SameName(text, schema ? dbms.DefaultSchema() : dbms.DefaultCatalog())) return;
  pending.Set(1, CTavUcStr(), text);
}

int CTavOdbcNodeSetCatalog::PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out) {
  if (dbms.Emulation()) {
    SetPending(dbms, ValueNode(), false);
    return 1;
  }
  out.Append("SET CATALOG ");
  PrintOptional(ValueNode(), out);
  return 1;
}

int CTavOdbcNodeSetSchema::PrintFor(CTavOdbcDbms& dbms, CTavUcStr& out) {
  if (dbms.Emulation()) {
    SetPending(dbms, ValueNode(), true);
    return 1;
  }
  out.Append("SET SCHEMA ");
  PrintOptional(ValueNode(), out);
  if (Contains(out, "INFORMATION_SCHEMA") && dbms.InformationSchema().Length() > 0) {
    out.Empty();
    out.Append("SET SCHEMA ");
    AppendCharLiteral(out, dbms.InformationSchema().Name());
    out.Append(" ");
  }
  return 1;
}

// SET NAMES is a fact of the connection, never sent: a literal's text is
// the pending name; a parameter leaves it empty for the execute to fill.
int CTavOdbcNodeSetNames::PrintFor(CTavOdbcDbms& dbms, CTavUcStr&) {
  dbms.PendingNames().Empty();
  auto* literal = dynamic_cast<CTavNodeLiteral*>(ValueNode());
  if (literal && literal->Kind() == kTavKindLiteral && literal->Literal())
    literal->Literal()->GetString(&dbms.PendingNames());
  return 1;
}

int CTavOdbcNodeCreateSchema::PrintFor(CTavOdbcDbms&, CTavUcStr& out) {
  out.Append("CREATE SCHEMA ");
  PrintOptional(Name(), out);
  if (Authorization().Length() > 0) {
    out.Append(" AUTHORIZATION  ");
    TavOdbcPrintIdent(Authorization(), out);
  }
  if (DefaultCharacterSet()) {
    out.Append(" DEFAULT CHARACTER SET ");
    DefaultCharacterSet()->Print(out);
  }
  return 1;
}

int CTavOdbcNodeCreateDomain::PrintFor(CTavOdbcDbms&, CTavUcStr& out) {
  out.Append("CREATE DOMAIN ");
  TavOdbcPrintIdent(DomainName(), out);
  out.Append(" AS ");
  PrintTypeDefaultConstraints(*this, out);
  return 1;
}

// CTavObject's operator new raises 0xA008 on exhaustion and throws
// std::bad_alloc only when that raise returned: the factory's null answer
// (the library's factory answers the same way).
template <class Node>
Node* NewEmpty() {
  try {
    return new Node();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

CTavOdbcDbms* TavOdbcPrintingDbms() { return tPrinting; }

int TavOdbcPrintIdent(const CTavIdent& ident, CTavUcStr& out, bool fold) {
  CTavOdbcDbms* dbms = TavOdbcPrintingDbms();
  if (!dbms) return ident.Print(&out);
  if (ident.CharSet().Length() > 0) {
    out.Append("_");
    out.Append(ident.CharSet());
  }
  if (!ident.IsDelimited()) {
    out.Append(ident.Name());
    return 1;
  }
  const std::string& quote = dbms->QuoteText();
  // SQL-92 folds a regular name to upper case, so a delimited name in that
  // form ("STAFF") is the regular one (STAFF); a source that folds to lower
  // case has it as the lower-case name: the table psql reaches by STAFF.
  if (fold && dbms->IdentifierCase() == SQL_IC_LOWER && !quote.empty() && quote[0] != ' ' &&
      IsUpperRegularName(ident.Name())) {
    CTavUcStr folded(ident.Name());
    for (int32_t i = 0; i < folded.Length(); ++i) {
      const char16_t u = folded.Text()[i];
      if (u >= u'A' && u <= u'Z') folded.SetAt(i, static_cast<char16_t>(u - u'A' + u'a'));
    }
    const CTavUcStr q(quote.c_str());
    out.Append(q);
    AppendDoubled(out, folded, q);
    out.Append(q);
    return 1;
  }
  if (quote.empty() || quote[0] == ' ') {
    // No quoting at the source: only a name that reads back as itself.
    if (TavMustDelimit(ident.Name())) return TavRaise(kTavOdbcSyntaxError);
    out.Append(ident.Name());
    return 1;
  }
  const CTavUcStr q(quote.c_str());
  out.Append(q);
  AppendDoubled(out, ident.Name(), q);
  out.Append(q);
  return 1;
}

int TavOdbcPrintPlainName(CTavNodeQualifiedName* name, CTavUcStr& out) {
  if (!name) return 1;
  CTavOdbcDbms* dbms = TavOdbcPrintingDbms();
  if (!dbms) return name->Print(out);
  CFlagScope plain(dbms->EmulationFlag(), 0);
  return name->Print(out);
}

CTavOdbcFactory::CTavOdbcFactory(CTavOdbcDbms* dbms) : mPrevious(tPrinting) { tPrinting = dbms; }
CTavOdbcFactory::~CTavOdbcFactory() { tPrinting = mPrevious; }

#define TAV_ODBC_FACTORY_NEW(Name) \
  CTavNode##Name* CTavOdbcFactory::New##Name() { return NewEmpty<CTavOdbcNode##Name>(); }

TAV_ODBC_FACTORY_NEW(Literal)
TAV_ODBC_FACTORY_NEW(QualifiedName)
TAV_ODBC_FACTORY_NEW(ColumnRef)
TAV_ODBC_FACTORY_NEW(Param)
TAV_ODBC_FACTORY_NEW(User)
TAV_ODBC_FACTORY_NEW(SortSpec)
TAV_ODBC_FACTORY_NEW(Updatability)
TAV_ODBC_FACTORY_NEW(SetClause)
TAV_ODBC_FACTORY_NEW(ColumnDef)
TAV_ODBC_FACTORY_NEW(DropColumn)
TAV_ODBC_FACTORY_NEW(AlterColumn)
TAV_ODBC_FACTORY_NEW(GranteeList)
TAV_ODBC_FACTORY_NEW(DropBehavior)
TAV_ODBC_FACTORY_NEW(Concat)
TAV_ODBC_FACTORY_NEW(Position)
TAV_ODBC_FACTORY_NEW(CharLength)
TAV_ODBC_FACTORY_NEW(Extract)
TAV_ODBC_FACTORY_NEW(Substring)
TAV_ODBC_FACTORY_NEW(Upper)
TAV_ODBC_FACTORY_NEW(Lower)
TAV_ODBC_FACTORY_NEW(Trim)
TAV_ODBC_FACTORY_NEW(CurrentDate)
TAV_ODBC_FACTORY_NEW(CurrentTime)
TAV_ODBC_FACTORY_NEW(NamedTable)
TAV_ODBC_FACTORY_NEW(DerivedTable)
TAV_ODBC_FACTORY_NEW(DerivedColumn)
TAV_ODBC_FACTORY_NEW(IdentList)
TAV_ODBC_FACTORY_NEW(Cast)
TAV_ODBC_FACTORY_NEW(CastType)
TAV_ODBC_FACTORY_NEW(CursorSpec)
TAV_ODBC_FACTORY_NEW(DeletePositioned)
TAV_ODBC_FACTORY_NEW(UpdatePositioned)
TAV_ODBC_FACTORY_NEW(SetTransaction)
TAV_ODBC_FACTORY_NEW(SetCatalog)
TAV_ODBC_FACTORY_NEW(SetNames)
TAV_ODBC_FACTORY_NEW(SetSchema)
TAV_ODBC_FACTORY_NEW(CreateSchema)
TAV_ODBC_FACTORY_NEW(CreateDomain)
TAV_ODBC_FACTORY_NEW(IntoList)

#undef TAV_ODBC_FACTORY_NEW
