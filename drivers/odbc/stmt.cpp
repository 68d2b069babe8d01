// ODBC driver: prepared statements (columns and parameters described and
// bound in ODBC terms, values mapped both ways) and cursors (forward only,
// or scrolling over the rows read so far).
#include <cstring>

#include "drivers/odbc/odbc.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/driveriface.h"
#include "tav/sql/parse/stmtcodes.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/float.h"
#include "tav/values/integer.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"

namespace {

constexpr TavConditionCode kTavErrScrollForUpdate = 0x0900;  // cursor operation conflict
constexpr TavConditionCode kTavErrFetchSequence = 0x2206;    // invalid fetch sequence
constexpr TavConditionCode kTavWarnTruncated = 0x0104;       // string data, right truncation

constexpr TavConditionCode kTavErrOutOfRange = 0x2203;      // numeric value out of range

// Bytes one character of `set` may take.
int32_t CharBytes(const CTavCharSet* set) {
  // Without a set the active one counts. One lead-map entry that is not zero makes it a two-byte
  // set, so text buffers are sized for the widest character, not for the average one.
  if (!set) set = TavActiveCharSet();
  for (uint16_t word : set->mLeadMap)
    if (word) return 2;
  return 1;
}

// The wide types count as text like the narrow ones: MakeValue binds them all as SQL_C_CHAR, which
// leaves the conversion from wide characters to the ODBC driver.
bool IsCharType(SQLSMALLINT type) {
  return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR || type == SQL_WCHAR ||
         type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
}

// The TAV value of an ODBC column or parameter type, and for columns the C
// type and buffer it is bound with. Parameters get plain CHARACTER(n).
std::unique_ptr<CTavValue> MakeValue(SQLSMALLINT type, SQLULEN precision, SQLSMALLINT scale,
                                     const CTavCharSet* set, bool parameter,
                                     TavOdbcBinding* binding) {
  // Allocates one zeroed byte more than the length told to the driver. The driver cannot write
  // that byte, so text in the buffer stays terminated even when the driver fills the rest.
  auto bind = [&](SQLSMALLINT cType, SQLLEN length) {
    binding->cType = cType;
    binding->bufferLength = length;
    binding->buffer.assign(static_cast<size_t>(length) + 1, 0);
  };
  if (IsCharType(type)) {
    // A value holds at most kMaxLongLength characters: a longer type (text,
    // LONGVARCHAR) is CHARACTER VARYING at that limit.
    uint32_t n = precision == 0 ? 254 : precision > CTavChar::kMaxLongLength
                                            ? CTavChar::kMaxLongLength
                                            : static_cast<uint32_t>(precision);
    // Fixed length is kept only for CHAR and WCHAR within the limit. A CHAR longer than the limit
    // becomes varying too, because its declared length can no longer be honoured.
    const bool varying = type != SQL_CHAR && type != SQL_WCHAR ? true : precision > CTavChar::kMaxLongLength;
    auto value = std::make_unique<CTavChar>(n);
    if (!parameter) {
      if (varying) value->SetVarying(1);
      value->SetCharacterSet(CTavUcStr(TavCharSetName(set)));
    }
    // The extra byte is for the driver's terminating zero. CHAR(10) in a two-byte set is bound
    // with 10 * 2 + 1 = 21 bytes.
    bind(SQL_C_CHAR, static_cast<SQLLEN>(n) * CharBytes(set) + 1);
    return value;
  }
  switch (type) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_BIGINT: {
      // BIGINT has no scale and becomes a NUMERIC of 20 digits; an unknown precision (0) becomes
      // 10. Precision is limited before scale, so scale never exceeds the final precision:
      // precision 0 with scale 12 ends as (10,10).
      uint32_t p = type == SQL_BIGINT ? 20 : precision == 0 ? 10 : static_cast<uint32_t>(precision);
      uint32_t s = type == SQL_BIGINT || scale < 0 ? 0 : static_cast<uint32_t>(scale);
      if (p > kTavDecMaxPrecision) p = kTavDecMaxPrecision;
      if (s > p) s = p;
      std::unique_ptr<CTavValue> value;
      if (type == SQL_DECIMAL)
        value = std::make_unique<CTavDecimal>(p, s);
      else
        value = std::make_unique<CTavNumeric>(p, s);
      // The number travels as text, with every digit the source gives, in
      // a buffer that holds the largest precision (the executed statement
      // may describe more than the prepared one did).
      bind(SQL_C_CHAR, static_cast<SQLLEN>(kTavDecMaxPrecision) + 3);
      return value;
    }
    case SQL_INTEGER:
      // Read wide: a source may answer beyond 32 bits (SQLite's integers
      // are 64-bit), which the 32-bit form would cut silently.
      bind(SQL_C_SBIGINT, sizeof(SQLBIGINT));
      return std::make_unique<CTavInteger>();
    case SQL_SMALLINT:
    case SQL_TINYINT:
      // TINYINT has no type of its own here and shares the 16-bit path with SMALLINT.
      bind(SQL_C_SSHORT, sizeof(SQLSMALLINT));
      return std::make_unique<CTavSmallint>();
    case SQL_FLOAT:
      // The three approximate types are all read as double. They differ only in the value class
      // that describes the column.
      bind(SQL_C_DOUBLE, sizeof(double));
      return std::make_unique<CTavFloat>(15);
    case SQL_REAL:
      bind(SQL_C_DOUBLE, sizeof(double));
      return std::make_unique<CTavReal>();
    case SQL_DOUBLE:
      bind(SQL_C_DOUBLE, sizeof(double));
      return std::make_unique<CTavDouble>();
    case SQL_DATE:
    case SQL_TYPE_DATE:
      bind(SQL_C_DATE, sizeof(DATE_STRUCT));
      return std::make_unique<CTavDate>();
    case SQL_TIME:
    case SQL_TYPE_TIME:
      bind(SQL_C_TIME, sizeof(TIME_STRUCT));
      return std::make_unique<CTavTime>();
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: {
      // ODBC gives a timestamp's precision as its length in characters: 19 for date and time to
      // the second, then a point and the fraction digits. So 23 gives 3 digits, 26 gives 6, and 19
      // gives none. More than 6 digits are cut to 6.
      unsigned p = precision > 20 ? static_cast<unsigned>(precision - 20) : 0;
      if (p > 6) p = 6;
      bind(SQL_C_TIMESTAMP, sizeof(TIMESTAMP_STRUCT));
      return std::make_unique<CTavTimestamp>(p);
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case SQL_BIT: {
      constexpr SQLULEN kMaxBytes = 2048 / 8;
      // A length the source does not know (0) is the library's limit.
      SQLULEN n = type == SQL_BIT ? 1 : precision == 0 ? kMaxBytes + 1 : precision;
      const bool varying = type == SQL_VARBINARY || type == SQL_LONGVARBINARY || n > kMaxBytes;
      if (n > kMaxBytes) n = kMaxBytes;
      auto value = std::make_unique<CTavBit>(static_cast<uint32_t>(8 * n));
      if (varying) value->SetVarying();
      // Binary data has no terminator, so the bound length is the exact byte count. FetchRow
      // relies on this when it tests for a cut value.
      bind(SQL_C_BINARY, static_cast<SQLLEN>(n));
      return value;
    }
    default:
      TavOdbcRaiseDiag(kTavOdbcMsgUnknownType, "Unknown ODBC datatype");
      return nullptr;
  }
}

// The column name of a result column as an identifier, as the data source
// spells it: upper-cased on a source that ignores case; on one that folds
// regular names to lower case, the regular name where the name is in that
// folded form (staff on PostgreSQL is STAFF), else delimited as read;
// elsewhere delimited when it holds a lower-case letter.
CTavIdent ColumnName(const std::string& bytes, const CTavCharSet* set, int32_t identifierCase) {
  CTavUcStr name;
  name.Assign(bytes.c_str(), static_cast<int32_t>(bytes.size()), set);
  CTavIdent ident;
  // The source ignores case, so the spelling carries no meaning and the upper-cased regular name
  // is enough.
  if (identifierCase == SQL_IC_MIXED) {
    name.MakeUpper();
    ident.SetName(name);
    return ident;
  }
  // `folded` starts true only for a name beginning with a lower-case letter. The loop then clears
  // it at the first character that is not a lower-case letter, a digit or an underscore. order_2
  // stays folded; Staff, 2x and an empty name do not.
  bool lower = false, folded = name.Length() > 0 && name.Text()[0] >= u'a' && name.Text()[0] <= u'z';
  for (int32_t i = 0; i < name.Length(); ++i) {
    const char16_t u = name.Text()[i];
    if (u >= u'a' && u <= u'z') lower = true;
    if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_')) folded = false;
  }
  if (identifierCase == SQL_IC_LOWER && folded) {
    name.MakeUpper();
    ident.SetName(name);
    return ident;
  }
  // On a source that folds to lower case, whatever reaches this line is not in folded form and
  // must be delimited, even STAFF, which unquoted would be read as staff. On other sources STAFF
  // stays regular and Staff is delimited.
  const bool delimited = lower || identifierCase == SQL_IC_LOWER;
  ident.Set(delimited ? 1 : 0, CTavUcStr(), name);
  if (delimited) ident.MarkDelimited();
  return ident;
}

}  // namespace

// --- CTavOdbcStmt ------------------------------------------------------------------------

CTavOdbcStmt::CTavOdbcStmt(CTavOdbcDbms* dbms) : mDbms(dbms) { mDbms->Link(this); }

// The order matters. Cursors call back into the statement when they are deleted, and the column
// and parameter buffers must be released from the handle while it still exists. The handle is
// dropped last, and only when Allocate obtained one.
CTavOdbcStmt::~CTavOdbcStmt() {
  mDbms->Unlink(this);
  DeleteCursors();
  if (mHstmt != SQL_NULL_HSTMT) {
    FreeColumns();
    FreeParams();
    SQLFreeStmt(mHstmt, SQL_DROP);
  }
}

// Kept apart from the constructor because it can raise. No statement handle exists yet, so the
// diagnostics are taken from the connection.
void CTavOdbcStmt::Allocate() {
  TavOdbcCheck(SQLAllocStmt(mDbms->Hdbc(), &mHstmt), SQL_NULL_HENV, mDbms->Hdbc(), SQL_NULL_HSTMT);
}

void CTavOdbcStmt::Check(SQLRETURN rc) { TavOdbcCheck(rc, SQL_NULL_HENV, mDbms->Hdbc(), mHstmt); }

// The loop ends because each cursor's destructor takes the cursor out of mCursors through Unlink.
// A destructor that did not would make this loop delete the same cursor again.
void CTavOdbcStmt::DeleteCursors() {
  while (!mCursors.empty()) delete mCursors.back();
}

// A cursor that is not in the list is ignored. AllocCursor enters each cursor once, so the search
// stops at the first match.
void CTavOdbcStmt::Unlink(CTavOdbcCursor* cursor) {
  for (auto it = mCursors.begin(); it != mCursors.end(); ++it) {
    if (*it == cursor) {
      mCursors.erase(it);
      return;
    }
  }
}

void CTavOdbcStmt::FreeColumns() {
  // The driver must forget the buffers before they go.
  if (!mColumns.empty()) SQLFreeStmt(mHstmt, SQL_UNBIND);
  mColumns.clear();
}

// The same rule as for columns: the driver holds pointers into mParams from SQLBindParameter, so
// it must drop them before the vector releases the buffers.
void CTavOdbcStmt::FreeParams() {
  if (!mParams.empty()) SQLFreeStmt(mHstmt, SQL_RESET_PARAMS);
  mParams.clear();
}

// Replaces whatever the statement held before: cursors are deleted, an open result is closed, and
// mState stays 0 until the new text is prepared and described. Statements that act on the
// connection are not sent; the facts their printing left there are copied instead.
int CTavOdbcStmt::Prepare(const CTavUcStr* text) {
  if (!text) return TavRaise(kTavErrNullArgument);
  CTavDDA* area = TavOdbcRequireArea();
  DeleteCursors();
  // Bit 2 of mState means a result is open on the handle. It has to be closed before the handle
  // can take another statement.
  if (mState & 2) Check(SQLFreeStmt(mHstmt, SQL_CLOSE));
  mState = 0;
  return TavTry(
      [&] {
        FreeColumns();
        FreeParams();
        mCode = area->StatementCode();
        // Kept for later decisions: AllocCursor refuses scrolling and the cursor's ReadsAhead
        // answers no when this is set.
        mForUpdate = mDbms->PrintForUpdate();
        switch (mCode) {
          case kTavStmtCommit:
          case kTavStmtRollback:
          case kTavStmtSetTransaction:
            // Copied now because Execute may run much later, when the printing of another
            // statement has left different facts on the connection.
            mIsolation = mDbms->PrintIsolation();
            mAccess = mDbms->PrintAccess();
            break;
          case kTavStmtSetNames:
            mPendingNames = mDbms->PendingNames();
            break;
          case kTavStmtSetCatalog:
          case kTavStmtSetSchema:
            // With emulation on, the name is only remembered and Execute stores it as the current
            // one. With emulation off, control falls through and the statement is prepared at the
            // source like ordinary SQL.
            if (mDbms->Emulation()) {
              if (mCode == kTavStmtSetCatalog)
                mPendingCatalog = mDbms->PendingCatalog();
              else
                mPendingSchema = mDbms->PendingSchema();
              break;
            }
            [[fallthrough]];
          default: {
            const std::string sql = TavOdbcText(*text, mDbms->CharSet());
            Check(SQLPrepare(mHstmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                             SQL_NTS));
            break;
          }
        }
        if (mCode == kTavStmtCursorSpec || mCode == kTavStmtSelectInto) DescribeColumns();
        // Runs after SQLPrepare, since the driver can describe parameters only for a prepared
        // statement.
        DescribeParams();
        mState = 1;
        return 1;
      },
      [&](TavConditionCode code) {
        // A failure halfway through DescribeColumns leaves some columns bound; they are unbound
        // and freed before the condition goes on to the caller.
        FreeColumns();
        mState = 0;
        return TavThrow(code, 0, nullptr);
      });
}

void CTavOdbcStmt::DescribeColumns() {
  CTavDDA* area = TavOdbcRequireArea();
  SQLSMALLINT n = 0;
  Check(SQLNumResultCols(mHstmt, &n));
  // A query for which the source reports no columns gets no column descriptors and no bindings.
  if (n <= 0) return;
  TavCreateColumns(*area, n);
  // Every binding is in place before the first is bound: the driver keeps
  // the buffers' addresses.
  mColumns.resize(static_cast<size_t>(n));
  for (SQLSMALLINT i = 1; i <= n; ++i) {
    std::string name(128, '\0');
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT type = 0;
    SQLULEN precision = 0;
    SQLSMALLINT scale = 0;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
    SQLRETURN rc = SQLDescribeCol(mHstmt, i, reinterpret_cast<SQLCHAR*>(name.data()),
                                  static_cast<SQLSMALLINT>(name.size()), &nameLength, &type,
                                  &precision, &scale, &nullable);
    // The reported length does not count the terminating zero, so 127 bytes fit the first buffer
    // and 128 do not. A name of 130 bytes is read again into 131.
    if (rc == SQL_SUCCESS_WITH_INFO && nameLength >= static_cast<SQLSMALLINT>(name.size())) {
      // A name longer than the buffer is read again whole.
      name.assign(static_cast<size_t>(nameLength) + 1, '\0');
      rc = SQLDescribeCol(mHstmt, i, reinterpret_cast<SQLCHAR*>(name.data()),
                          static_cast<SQLSMALLINT>(name.size()), &nameLength, &type, &precision,
                          &scale, &nullable);
    }
    Check(rc);
    // Cuts the string at the first zero byte, since the buffer was longer than the name;
    // ColumnName uses the string's size as the name's length.
    name.resize(strnlen(name.c_str(), name.size()));
    TavOdbcBinding& binding = mColumns[static_cast<size_t>(i - 1)];
    std::unique_ptr<CTavValue> value =
        MakeValue(type, precision, scale, mDbms->CharSet(), false, &binding);
    // Columns are bound once, at prepare time. Every later SQLFetch writes into these same buffers
    // and indicators, and FetchRow takes the values from there, so mColumns must not be resized
    // while the binding lasts.
    Check(SQLBindCol(mHstmt, static_cast<SQLUSMALLINT>(i), binding.cType, binding.buffer.data(),
                     binding.bufferLength, &binding.indicator));
    CTavColDsc* column = TavGetColumn(*area, i - 1);
    column->SetName(ColumnName(name, mDbms->CharSet(), mDbms->IdentifierCase()));
    // Three answers are kept apart: 0 for not nullable, 1 for nullable and -1 when the source does
    // not know.
    column->SetNullable(nullable == SQL_NO_NULLS ? 0 : nullable == SQL_NULLABLE ? 1 : -1);
    column->SetType(value.get());
  }
}

void CTavOdbcStmt::DescribeParams() {
  CTavDDA* area = TavOdbcRequireArea();
  const int32_t n = TavGetParamCount(*area);
  for (int32_t i = 0; i < n; ++i) {
    CTavParamDesc* param = TavGetParam(*area, i);
    SQLSMALLINT type = 0;
    SQLULEN precision = 0;
    SQLSMALLINT scale = 0;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
    // The result is not passed to Check: a failure here is an expected answer and leads to the
    // text description below.
    const SQLRETURN rc = SQLDescribeParam(mHstmt, static_cast<SQLUSMALLINT>(i + 1), &type,
                                          &precision, &scale, &nullable);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
      // A source without SQLDescribeParam takes every parameter as text.
      CTavChar text(255);
      text.SetVarying(1);
      param->SetValue(&text);
      continue;
    }
    // When the source does not know whether nulls are allowed, neither test holds and the mode
    // stays as it was.
    if (nullable == SQL_NO_NULLS) param->SetMode(0);
    if (nullable == SQL_NULLABLE) param->SetMode(1);
    // Only the type is wanted here. BindParams later chooses the C type and buffer from the value
    // actually bound, so this binding is dropped.
    TavOdbcBinding unused;
    std::unique_ptr<CTavValue> value =
        MakeValue(type, precision, scale, mDbms->CharSet(), true, &unused);
    param->SetValue(value.get());
  }
}

// Binds by the type of each value, not by the type described at prepare time, and leaves
// conversion to the source. `schema` is true only for a SET SCHEMA sent to the source, where the
// name INFORMATION_SCHEMA may have to be replaced.
void CTavOdbcStmt::BindParams(bool schema) {
  CTavDDA* area = TavOdbcRequireArea();
  const int32_t n = TavGetParamCount(*area);
  if (n <= 0) return;
  FreeParams();
  // Sized once, before the first bind: SQLBindParameter keeps the addresses of the buffer and the
  // indicator, and SQLExecute reads them later. Growing the vector inside the loop would leave
  // those addresses dangling.
  mParams.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    CTavParamDesc* param = TavGetParam(*area, i);
    CTavValue* value = param ? param->Bound() : nullptr;
    TavOdbcBinding& b = mParams[static_cast<size_t>(i)];
    SQLSMALLINT sqlType = SQL_CHAR;
    SQLULEN size = 1;
    SQLSMALLINT digits = 0;
    SQLLEN* indicator = &b.indicator;
    // Copies the bytes and adds a zero behind them, but counts only the bytes in bufferLength. The
    // text and binary branches add the extra byte to the length themselves.
    auto put = [&](const void* data, size_t bytes) {
      b.buffer.assign(static_cast<const unsigned char*>(data),
                      static_cast<const unsigned char*>(data) + bytes);
      b.buffer.push_back(0);
      b.bufferLength = static_cast<SQLLEN>(bytes);
    };
    // A null value gets code 0, so none of the type branches below can look at its contents.
    const int32_t code = value && !value->IsNull() ? value->TypeCode() : 0;
    if (!value || value->IsNull()) {
      // A null goes as empty text with SQL_NULL_DATA in the indicator; the declared type stays the
      // default CHAR of size 1.
      b.cType = SQL_C_CHAR;
      put("", 0);
      b.bufferLength = 1;
      b.indicator = SQL_NULL_DATA;
    } else if (code == 1 || code == 12 || code == 2 || code == 3) {
      CTavUcStr s;
      value->GetString(&s);
      std::string text = TavOdbcText(s, mDbms->CharSet());
      // The replacement takes place only when the connection has a name of its own for the
      // information schema; otherwise the text goes out unchanged.
      if (schema && text == "INFORMATION_SCHEMA" && mDbms->InformationSchema().Name().Length() > 0)
        text = TavOdbcText(mDbms->InformationSchema().Name(), mDbms->CharSet());
      b.cType = SQL_C_CHAR;
      put(text.data(), text.size());
      b.indicator = static_cast<SQLLEN>(text.size());
      if (code == 2 || code == 3) {
        // Exact numbers go as their text, with their own type.
        sqlType = code == 2 ? SQL_NUMERIC : SQL_DECIMAL;
        // Size and digits come from the value's type, not from the length of the text: a
        // NUMERIC(4,2) is declared with size 4 and 2 digits however many characters its text has.
        size = static_cast<SQLULEN>(value->Precision());
        digits = static_cast<SQLSMALLINT>(value->Scale());
      } else {
        // An empty string still declares size 1, because drivers may reject a character parameter
        // of size zero.
        size = text.empty() ? 1 : text.size();
      }
      b.bufferLength = static_cast<SQLLEN>(text.size()) + 1;
    } else if (code >= 6 && code <= 8) {
      double d = 0;
      value->GetDouble(&d);
      b.cType = SQL_C_DOUBLE;
      sqlType = SQL_DOUBLE;
      size = 15;
      put(&d, sizeof d);
      // A null indicator pointer tells ODBC that the value is not null and has the fixed length of
      // its C type. The integer and datetime branches use the same rule.
      indicator = nullptr;
    } else if (code == 4) {
      int32_t x = 0;
      value->GetLong(&x);
      const SQLINTEGER v = x;
      b.cType = SQL_C_SLONG;
      sqlType = SQL_INTEGER;
      size = 10;
      put(&v, sizeof v);
      indicator = nullptr;
    } else if (code == 5) {
      int16_t x = 0;
      value->GetShort(&x);
      const SQLSMALLINT v = x;
      b.cType = SQL_C_SSHORT;
      sqlType = SQL_SMALLINT;
      size = 5;
      put(&v, sizeof v);
      indicator = nullptr;
    } else if (code == 9) {
      // The datetime code selects the record to read: 1 is a date, 2 and 4 are both read as a
      // time, and the rest as a timestamp. The casts below depend on this choice.
      const int32_t sub = value->DatetimeCode();
      indicator = nullptr;
      if (sub == 1) {
        TavDateRecord r{};
        static_cast<CTavDate*>(value)->GetFields(&r);
        DATE_STRUCT d{static_cast<SQLSMALLINT>(r.year), r.month, r.day};
        b.cType = SQL_C_DATE;
        sqlType = SQL_DATE;
        size = 10;
        put(&d, sizeof d);
      } else if (sub == 2 || sub == 4) {
        TavTimeRecord r{};
        static_cast<CTavTime*>(value)->GetFields(&r);
        // TIME_STRUCT has no field for a fraction, so seconds of 45.7 go out as 45.
        TIME_STRUCT t{r.hour, r.minute, static_cast<SQLUSMALLINT>(r.seconds)};
        b.cType = SQL_C_TIME;
        sqlType = SQL_TIME;
        size = 8;
        put(&t, sizeof t);
      } else {
        TavTimestampRecord r{};
        static_cast<CTavTimestamp*>(value)->GetFields(&r);
        // Splits the seconds into the whole part and billionths, the unit of TIMESTAMP_STRUCT:
        // 45.25 becomes second 45 and fraction 250000000.
        const double whole = static_cast<double>(static_cast<int32_t>(r.time.seconds));
        TIMESTAMP_STRUCT t{};
        t.year = static_cast<SQLSMALLINT>(r.date.year);
        t.month = r.date.month;
        t.day = r.date.day;
        t.hour = r.time.hour;
        t.minute = r.time.minute;
        t.second = static_cast<SQLUSMALLINT>(whole);
        t.fraction = static_cast<SQLUINTEGER>((r.time.seconds - whole) * 1e9 + 0.5);
        // The added half can round up to a full second: a rest of 0.9999999999 gives 1000000000,
        // one more than the field may hold. It is held at the largest fraction instead of being
        // carried into the seconds.
        if (t.fraction > 999999999u) t.fraction = 999999999u;
        b.cType = SQL_C_TIMESTAMP;
        sqlType = SQL_TIMESTAMP;
        // The length of the timestamp as text: 19 characters to the second, a point and 6 digits.
        size = 26;
        digits = 6;
        put(&t, sizeof t);
      }
    } else if (code == 14 || code == 15) {
      uint8_t bits[2048 / 8 + 1] = {0};
      int32_t count = 0;
      value->GetBinary(bits, 2048, &count);
      // Bits are rounded up to whole bytes: 12 bits go as 2 bytes. An empty value keeps an
      // indicator of 0 but declares size 1.
      const size_t bytes = static_cast<size_t>((count + 7) / 8);
      b.cType = SQL_C_BINARY;
      sqlType = SQL_BINARY;
      size = bytes == 0 ? 1 : bytes;
      put(bits, bytes);
      b.indicator = static_cast<SQLLEN>(bytes);
      b.bufferLength = static_cast<SQLLEN>(bytes) + 1;
    } else if (code == 10) {
      TavOdbcRaiseDiag(kTavOdbcMsgBadHostType, "Invalid host data type");
      return;
    } else {
      continue;
    }
    Check(SQLBindParameter(mHstmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, b.cType,
                           sqlType, size, digits, b.buffer.data(), b.bufferLength, indicator));
  }
}

// Gives the first parameter as a name, for statements that take their name from the program. No
// parameters gives an empty text; a null value raises, since it names nothing.
CTavUcStr CTavOdbcStmt::ParamText() {
  CTavDDA* area = TavOdbcRequireArea();
  if (TavGetParamCount(*area) == 0) return CTavUcStr();
  CTavValue* value = TavGetParam(*area, 0)->Bound();
  if (!value || value->IsNull()) {
    TavOdbcRaiseDiag(kTavOdbcMsgNullName, "Catalog name or schema name is NULL");
    return CTavUcStr();
  }
  CTavUcStr text;
  value->GetString(&text);
  // A fixed-length value comes padded to its length: the blanks are
  // padding, not part of the name.
  int32_t length = text.Length();
  while (length > 0 && text.Text()[length - 1] == u' ') --length;
  if (length < text.Length()) {
    CTavUcStr trimmed;
    trimmed.Append(text.Text(), length);
    text = trimmed;
  }
  return text;
}

// Stores a name given as a parameter as the connection's current schema or catalog. The
// connection's default is stored as an empty name, and so is a statement without parameters.
void CTavOdbcStmt::SetCurrentFromParam(bool schema) {
  CTavIdent& field = schema ? mDbms->CurrentSchema() : mDbms->CurrentCatalog();
  CTavDDA* area = TavOdbcRequireArea();
  if (TavGetParamCount(*area) == 0) {
    field.Clear();
    field.MarkDelimited();
    return;
  }
  CTavUcStr text = ParamText();
  if (!schema) {
    if (text.Compare(mDbms->DefaultCatalog()) == 0) text = "";
  } else {
    // The replacement comes before the comparison with the default, so an information schema that
    // is itself the default schema also ends up as the empty name.
    if (text.Compare(CTavUcStr("INFORMATION_SCHEMA")) == 0 &&
        mDbms->InformationSchema().Name().Length() > 0)
      text = mDbms->InformationSchema().Name();
    if (text.Compare(mDbms->DefaultSchema()) == 0) text = "";
  }
  // The name is stored as delimited, so it keeps the spelling the program gave.
  field.Set(1, CTavUcStr(), text);
}

int CTavOdbcStmt::Execute() {
  CTavDDA* area = TavOdbcRequireArea();
  // A query with a cursor runs through the cursor's Open, which needs the cursor's name; it cannot
  // be executed directly.
  if (mCode == kTavStmtCursorSpec) return TavRaise(kTavErrCursorSpecExecuted);
  return TavTry(
      [&] {
        switch (mCode) {
          case kTavStmtSelectInto: {
            // A single-row query is opened without a cursor name, fetched once and closed. It is
            // closed on failure too, because OpenResult refuses to run while a result is still
            // open.
            OpenResult(nullptr);
            TavTry(
                [&] {
                  FetchRow();
                  return 0;
                },
                [&](TavConditionCode code) {
                  CloseResult();
                  return TavThrow(code, 0, nullptr);
                });
            CloseResult();
            return 1;
          }
          case kTavStmtCommit:
            // Transactions end through the connection; nothing was prepared on this handle for
            // them.
            mDbms->Transact(SQL_COMMIT);
            return 1;
          case kTavStmtRollback:
            mDbms->Transact(SQL_ROLLBACK);
            return 1;
          case kTavStmtSetTransaction:
            mDbms->SetTransaction(mIsolation, mAccess);
            return 1;
          case kTavStmtSetNames:
            // A name written in the statement wins. An empty one means the name was given as a
            // parameter, and ParamText reads it with padding blanks removed. The emulated SET
            // CATALOG and SET SCHEMA below choose in the same way.
            mDbms->SetNames(mPendingNames.Length() > 0 ? mPendingNames : ParamText());
            return 1;
          case kTavStmtSetCatalog:
          case kTavStmtSetSchema:
            if (mDbms->Emulation()) {
              const bool schema = mCode == kTavStmtSetSchema;
              const CTavIdent& pending = schema ? mPendingSchema : mPendingCatalog;
              if (pending.Name().Length() > 0)
                (schema ? mDbms->CurrentSchema() : mDbms->CurrentCatalog()) = pending;
              else
                SetCurrentFromParam(schema);
              return 1;
            }
            break;
          default:
            break;
        }
        BindParams(mCode == kTavStmtSetSchema);
        // Read before the statement runs and before NoteWork, so that CheckStatement learns
        // whether the transaction had work before this statement, not because of it.
        const bool hadWork = mDbms->HasWork();
        const SQLRETURN rc = SQLExecute(mHstmt);
        mDbms->NoteWork();
        // ODBC 3 drivers may answer a searched UPDATE or DELETE that meets no row with
        // SQL_NO_DATA. That counts as success here and must be handled before CheckStatement sees
        // the code.
        if (rc == SQL_NO_DATA && TavOdbcCountsRows(mCode)) {
          // Nothing met the condition: done, no row changed.
          area->SetRowCount(0);
          return 1;
        }
        mDbms->CheckStatement(rc, mHstmt, hadWork);
        if (TavOdbcCountsRows(mCode)) {
          SQLLEN rows = 0;
          Check(SQLRowCount(mHstmt, &rows));
          area->SetRowCount(static_cast<int32_t>(rows));
        }
        return 1;
      },
      [&](TavConditionCode code) {
        if (mState & 2) CloseResult();
        return TavThrow(code, 0, nullptr);
      });
}

void CTavOdbcStmt::OpenResult(const std::string* cursorName) {
  // One handle carries one result. Several cursors may be allocated on a statement, but only one
  // can be open at a time.
  if (mState & 2) {
    TavOdbcRaiseDiag(kTavOdbcMsgOneCursor, "Only one cursor per statement can be opened");
    return;
  }
  // The name must be set before the statement runs, since positioned updates and deletes refer to
  // the open cursor by it. A single-row query passes null and sets none.
  if (cursorName)
    SQLSetCursorName(mHstmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(cursorName->c_str())),
                     SQL_NTS);
  BindParams(false);
  const bool hadWork = mDbms->HasWork();
  const SQLRETURN rc = SQLExecute(mHstmt);
  mDbms->NoteWork();
  mDbms->CheckStatement(rc, mHstmt, hadWork);
  // Set after the check, so a failed execution does not leave the statement marked as open.
  mState |= 2;
  DescribeExactAgain();
}

// psqlODBC describes a NUMERIC without a declared scale by its values only
// once the statement ran (28,6 prepared, 28,16 executed for an AVG): the
// exact columns take the executed statement's precision and scale, the
// targets made already too, so that no digit is cut.
void CTavOdbcStmt::DescribeExactAgain() {
  CTavDDA* area = TavOdbcRequireArea();
  if (!area->Columns()) return;
  for (size_t i = 0; i < mColumns.size(); ++i) {
    CTavColDsc* column = TavGetColumn(*area, static_cast<int32_t>(i));
    const CTavValue* type = column ? column->Type() : nullptr;
    // Only exact numbers are described again; other columns keep the type they got at prepare
    // time.
    if (!type || (type->TypeCode() != kTavTypeNumeric && type->TypeCode() != kTavTypeDecimal)) continue;
    SQLSMALLINT sqlType = 0, scale = 0, nullable = 0;
    SQLULEN precision = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(mHstmt, static_cast<SQLUSMALLINT>(i + 1), nullptr, 0, nullptr, &sqlType,
                                      &precision, &scale, &nullable)) ||
        (sqlType != SQL_NUMERIC && sqlType != SQL_DECIMAL))
      continue;
    // The new binding is discarded because the column need not be bound again: its text buffer
    // already holds the largest precision.
    TavOdbcBinding scratch;
    std::unique_ptr<CTavValue> executed = MakeValue(sqlType, precision, scale, mDbms->CharSet(), false, &scratch);
    // Nothing is done when the executed statement gives the same precision and scale, or another
    // type than the one prepared.
    if (executed->TypeCode() != type->TypeCode() ||
        (executed->Precision() == type->Precision() && executed->Scale() == type->Scale()))
      continue;
    column->SetType(executed.get());
    CTavTargetDesc* target = area->Targets() ? TavGetTarget(*area, static_cast<int32_t>(i)) : nullptr;
    if (CTavValue* bound = target ? target->Bound() : nullptr) {
      // The record of the empty value carries the type alone.
      std::vector<uint8_t> record(executed->MarshalSize());
      executed->Marshal(record.data(), static_cast<uint32_t>(record.size()));
      // Only a target of the same exact type takes the new precision and scale; a target the
      // program made with another type keeps it.
      if (bound->TypeCode() == executed->TypeCode()) bound->Unmarshal(record.data(), static_cast<uint32_t>(record.size()));
    }
  }
}

// Also callable when no result is open; the cursors are then still marked. All cursors of the
// statement share its one handle, so closing the result closes each of them.
void CTavOdbcStmt::CloseResult() {
  if (mState & 2) {
    SQLFreeStmt(mHstmt, SQL_CLOSE);
    mState &= ~2u;
  }
  for (CTavOdbcCursor* cursor : mCursors) cursor->MarkClosed();
}

void CTavOdbcStmt::FetchRow() {
  CTavDDA* area = TavOdbcRequireArea();
  const SQLRETURN rc = SQLFetch(mHstmt);
  // End of data is raised here like an error, before any target is changed. The cursor code
  // recognises it by its condition code.
  Check(rc);
  bool cut = false;
  const CTavCharSet* set = mDbms->CharSet();
  for (size_t i = 0; i < mColumns.size(); ++i) {
    CTavTargetDesc* target = area->Targets() ? TavGetTarget(*area, static_cast<int32_t>(i)) : nullptr;
    CTavValue* value = target ? target->Bound() : nullptr;
    // A column without a bound target is read by the driver but not stored.
    if (!value) continue;
    TavOdbcBinding& b = mColumns[i];
    if (b.indicator == SQL_NULL_DATA) {
      value->SetNull();
      continue;
    }
    const unsigned char* data = b.buffer.data();
    switch (b.cType) {
      case SQL_C_CHAR: {
        SQLLEN length = b.indicator;
        // The driver keeps one byte for the terminating zero, so an indicator equal to the buffer
        // length already means a cut: a 21-byte buffer holds 20 bytes of text. The length is then
        // counted from the buffer, because the indicator tells the full length or none.
        if (length == SQL_NO_TOTAL || length >= b.bufferLength) {
          cut = true;
          length = static_cast<SQLLEN>(strnlen(reinterpret_cast<const char*>(data),
                                               static_cast<size_t>(b.bufferLength - 1)));
        }
        CTavUcStr text;
        text.Assign(reinterpret_cast<const char*>(data), static_cast<int32_t>(length), set);
        value->SetString(text);
        break;
      }
      case SQL_C_DOUBLE: {
        double d = 0;
        memcpy(&d, data, sizeof d);
        value->SetDouble(d);
        break;
      }
      case SQL_C_SLONG: {
        SQLINTEGER x = 0;
        memcpy(&x, data, sizeof x);
        value->SetLong(x);
        break;
      }
      case SQL_C_SBIGINT: {
        SQLBIGINT x = 0;
        // Copied out because the buffer is an array of bytes and need not be aligned for the wider
        // type. The other fixed-length types are read the same way.
        memcpy(&x, data, sizeof x);
        // The target takes 32 bits, so a larger number raises instead of losing its upper half:
        // 2147483648 is the first positive value refused.
        if (x < INT32_MIN || x > INT32_MAX) TavOdbcRaiseCode(kTavErrOutOfRange);
        value->SetLong(static_cast<int32_t>(x));
        break;
      }
      case SQL_C_SSHORT: {
        SQLSMALLINT x = 0;
        memcpy(&x, data, sizeof x);
        value->SetShort(x);
        break;
      }
      case SQL_C_DATE: {
        DATE_STRUCT d{};
        memcpy(&d, data, sizeof d);
        CTavDate date;
        date.SetDate(static_cast<uint16_t>(d.year), d.month, d.day);
        value->Assign(&date);
        break;
      }
      case SQL_C_TIME: {
        TIME_STRUCT t{};
        memcpy(&t, data, sizeof t);
        CTavTime time;
        time.SetTime(t.hour, t.minute, t.second);
        value->Assign(&time);
        break;
      }
      case SQL_C_TIMESTAMP: {
        TIMESTAMP_STRUCT t{};
        memcpy(&t, data, sizeof t);
        CTavTimestamp stamp(6);
        // Joins seconds and billionths again, the reverse of the split in BindParams: 45 and
        // 250000000 give 45.25.
        stamp.SetTimestamp(static_cast<uint16_t>(t.year), t.month, t.day, t.hour, t.minute,
                           t.second + t.fraction * 1e-9);
        value->Assign(&stamp);
        break;
      }
      case SQL_C_BINARY: {
        SQLLEN length = b.indicator;
        // Unlike text, binary data may fill the whole buffer, so only a length above the buffer's
        // means a cut.
        if (length == SQL_NO_TOTAL || length > b.bufferLength) {
          cut = true;
          length = b.bufferLength;
        }
        int32_t stored = 0;
        // SetBinary counts in bits, hence eight times the byte count.
        value->SetBinary(data, static_cast<int32_t>(8 * length), &stored);
        break;
      }
      default:
        break;
    }
  }
  // A driver that cut a value said so already when it answered with
  // information; otherwise the cut is told here.
  if (cut && rc == SQL_SUCCESS) area->PostCode(kTavWarnTruncated);
}

int CTavOdbcStmt::AllocCursor(CTavSrvCursor** cursor, const CTavIdent* name, int32_t scroll,
                              int32_t insensitive) {
  (void)insensitive;
  if (!cursor || !name) return TavRaise(kTavErrNullArgument);
  *cursor = nullptr;
  if (mCode != kTavStmtCursorSpec) return TavRaise(kTavErrNotCursorSpec);
  // A scrolling cursor returns kept copies while the source stands at the last row read, so a
  // positioned update could change a different row from the one shown.
  if (scroll && mForUpdate) return TavRaise(kTavErrScrollForUpdate);
  const std::string odbcName = TavOdbcText(name->Name(), mDbms->CharSet());
  auto* made = new CTavOdbcCursor(this, *name, odbcName, scroll);
  // The statement deletes the cursors still in this list when it is prepared again or destroyed. A
  // cursor deleted earlier takes itself out.
  mCursors.push_back(made);
  *cursor = made;
  return 1;
}

// --- CTavOdbcCursor ----------------------------------------------------------------------

CTavOdbcCursor::CTavOdbcCursor(CTavOdbcStmt* statement, const CTavIdent& name,
                               const std::string& odbcName, int32_t scroll)
    : mStatement(statement), mName(name), mOdbcName(odbcName), mScroll(scroll ? 1 : 0) {}

CTavOdbcCursor::~CTavOdbcCursor() {
  if (mStatement) mStatement->Unlink(this);
}

int CTavOdbcCursor::GetInfo(int32_t code, int32_t* value) {
  if (!value) return TavRaise(kTavErrNullArgument);
  switch (code) {
    case kTavInfoCursorOpen:
      *value = (mState & 1) ? 1 : 0;
      break;
    case kTavInfoCursorInsensitive:
    case kTavInfoCursorUpdatable:
      *value = mStatement && mStatement->ForUpdate() ? 1 : 0;
      break;
    case kTavInfoCursorScroll:
      *value = mScroll;
      break;
    // Answers 0 when not open, 1 before the first row, 2 after the last and 4 on a row.
    case kTavInfoCursorPosition:
      *value = !(mState & 1) ? 0 : mPosition == -2 ? 2 : mPosition == -1 ? 1 : 4;
      break;
    default:
      *value = 0;
      break;
  }
  return 1;
}

int CTavOdbcCursor::Open() {
  if (!mStatement) return TavRaise(kTavErrCursorClosed);
  // Rows kept from an earlier opening belong to an older result and must not be served again.
  mRows.clear();
  mAtEnd = 0;
  mStatement->OpenResult(&mOdbcName);
  mState = 1;
  // -1 stands before the first row and -2 after the last. Other values are a row's index from 0 in
  // mRows for a scrolling cursor, or simply 0 for a forward-only one that stands on a row.
  mPosition = -1;
  return 1;
}

int CTavOdbcCursor::Close() {
  if (mStatement) mStatement->CloseResult();
  mState = 0;
  mRows.clear();
  mAtEnd = 0;
  return 1;
}

int CTavOdbcCursor::Fetch(int32_t orientation, int32_t offset) {
  TavOdbcRequireArea();
  if (!mStatement || !(mState & 1)) return TavRaise(kTavErrCursorClosed);
  if (!mScroll) {
    if (orientation != kTavFetchNext) return TavRaise(kTavErrFetchSequence);
    TavTry(
        [&] {
          mStatement->FetchRow();
          return 0;
        },
        [&](TavConditionCode code) {
          // Only the end of data moves the position; after another failure it stays where it was.
          // The condition is passed on in both cases.
          if (code == kTavErrFetchEnd) mPosition = -2;
          return TavThrow(code, 0, nullptr);
        });
    mPosition = 0;
    // This bit belongs to the cursor and records that a row was delivered. It is not the
    // statement's bit 2, which marks an open result.
    mState |= 2;
    return 1;
  }
  FetchScroll(orientation, offset);
  return 1;
}

// Tells whether rows may be fetched before the program asks for them. The answer is no for FOR
// UPDATE and for sources with positioned updates or deletes, because reading ahead would move the
// source past the row the program sees.
int CTavOdbcCursor::ReadsAhead() {
  if (!mStatement || mStatement->ForUpdate()) return 0;
  return (mStatement->Dbms()->Capabilities() & (kTavCapPositionedDelete | kTavCapPositionedUpdate)) ? 0 : 1;
}

// Moves back to a marked place without reading from the source. Only a place already known is
// accepted: with 5 rows kept, -2 to 4 are valid and 5 is refused with 0.
int CTavOdbcCursor::Rewind(const TavCursorMark& mark) {
  if (!mScroll || !(mState & 1) || mark.mPlace < -2 || mark.mPlace >= int64_t(mRows.size())) return 0;
  mPosition = int32_t(mark.mPlace);
  return 1;
}

// The row passes through the program's targets on its way into mRows, so the targets hold it
// afterwards. FetchScroll uses this to avoid loading the same row twice. A column without a target
// is kept as a null pointer.
void CTavOdbcCursor::ReadRow() {
  mStatement->FetchRow();
  CTavDDA* area = TavOdbcRequireArea();
  std::vector<std::unique_ptr<CTavValue>> row;
  for (int32_t i = 0; i < mStatement->ColumnCount(); ++i) {
    CTavTargetDesc* target = TavGetTarget(*area, i);
    CTavValue* value = target ? target->Bound() : nullptr;
    row.emplace_back(value ? value->Clone() : nullptr);
  }
  mRows.push_back(std::move(row));
}

// Puts a kept row back into the targets. The index must lie within mRows. A column is skipped when
// it has no target now or had none when the row was read.
void CTavOdbcCursor::LoadRow(int32_t index) {
  CTavDDA* area = TavOdbcRequireArea();
  const auto& row = mRows[static_cast<size_t>(index)];
  for (int32_t i = 0; i < mStatement->ColumnCount(); ++i) {
    CTavTargetDesc* target = TavGetTarget(*area, i);
    CTavValue* value = target ? target->Bound() : nullptr;
    const CTavValue* kept = row[static_cast<size_t>(i)].get();
    if (!value || !kept) continue;
    if (kept->IsNull())
      value->SetNull();
    else
      value->Assign(kept);
  }
}

// Works out the index of the wanted row, reads from the source until that row is kept, then
// delivers it. If the source ends on the way, the row count is now known and the loop decides once
// more; the second pass reads nothing and so finishes.
void CTavOdbcCursor::FetchScroll(int32_t orientation, int32_t offset) {
  CTavDDA* area = TavOdbcRequireArea();
  for (;;) {
    const int32_t count = static_cast<int32_t>(mRows.size());
    // An empty result answers every orientation with no data, and the position does not move.
    if (mAtEnd && count == 0) {
      TavRaise(kTavErrNoData);
      return;
    }
    int32_t target = 0;
    switch (orientation) {
      case kTavFetchNext:
        if (mPosition == -2) {
          TavRaise(kTavErrFetchEnd);
          return;
        }
        target = mPosition + 1;
        // Stepping past the last row leaves the cursor after the end, so another NEXT raises at
        // once and PRIOR returns the last row.
        if (mAtEnd && target >= count) {
          mPosition = -2;
          TavRaise(kTavErrFetchEnd);
          return;
        }
        break;
      case kTavFetchPrior:
        if (mPosition == -2) {
          target = count - 1;
        } else if (mPosition >= 1) {
          target = mPosition - 1;
        } else {
          // PRIOR on the first row, or before it, leaves the cursor before the first row, so the
          // following NEXT delivers row 0.
          mPosition = -1;
          TavRaise(kTavErrFetchTop);
          return;
        }
        break;
      case kTavFetchFirst:
        target = 0;
        break;
      case kTavFetchLast:
        // The last row is unknown until the source has ended. -1 makes the loop below read
        // everything, and the second pass then takes count - 1.
        target = mAtEnd ? count - 1 : -1;
        break;
      case kTavFetchAbsolute:
      case kTavFetchRelative:
        // ABSOLUTE counts from 1 and the list from 0: ABSOLUTE 3 is index 2. RELATIVE -2 from
        // index 4 is also index 2.
        target = orientation == kTavFetchAbsolute ? offset - 1 : mPosition + offset;
        // Raises without moving the position. While the end is still unknown, a target beyond the
        // kept rows is let through, and reading decides whether it exists.
        if (target < 0 || (mAtEnd && target >= count)) {
          TavRaise(kTavErrNoData);
          return;
        }
        break;
      default:
        TavRaise(kTavErrFetchSequence);
        return;
    }
    // Read from the source until the target row is in the list (the mark
    // -1: until every row is).
    int32_t readNow = -1;
    bool ended = false;
    // Reads no further than needed: with 3 rows kept, ABSOLUTE 10 reads seven more. Every row
    // passed over is kept for later fetches.
    while (!mAtEnd && (target < 0 || target >= static_cast<int32_t>(mRows.size()))) {
      const TavConditionCode code = TavTry(
          [&] {
            ReadRow();
            return TavConditionCode(0);
          },
          [&](TavConditionCode failed) {
            // Only the end of data is expected here; other conditions go on to the caller.
            if (failed != kTavErrFetchEnd) TavThrow(failed, 0, nullptr);
            return failed;
          });
      if (code == kTavErrFetchEnd) {
        // Meeting the end is not yet the answer to the caller, since LAST may still succeed. The
        // area is cleared before the target is worked out again with the final count.
        area->Clear();
        mAtEnd = 1;
        ended = true;
        break;
      }
      readNow = static_cast<int32_t>(mRows.size()) - 1;
    }
    if (ended) continue;
    // A row just read is still in the targets; only an older one has to be copied back from the
    // list.
    if (target != readNow) LoadRow(target);
    mPosition = target;
    mState |= 2;
    return;
  }
}
