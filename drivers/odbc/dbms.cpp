// ODBC driver: what the server asks of a connection: capability words,
// direct execution of printed statements, native statements, transactions
// and the making of statement objects.
#include "drivers/odbc/odbc.h"

#include <strings.h>

#include "tav/foundation/charset.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "drivers/odbc/print.h"
#include "tav/sql/parse/factory.h"
#include "tav/sql/parse/stmtcodes.h"

// ExecuteImmediate asks this twice: for these five kinds SQL_NO_DATA means zero rows changed and
// not an error, and the driver's row count goes to the diagnostics area.
bool TavOdbcCountsRows(int32_t code) {
  return code == kTavStmtDeletePositioned || code == kTavStmtDeleteSearched ||
         code == kTavStmtInsert || code == kTavStmtUpdatePositioned ||
         code == kTavStmtUpdateSearched;
}

// An unknown code is no error: *value becomes 0 and the answer is still 1. Only a null out pointer
// raises.
int CTavOdbcDbms::GetInfo(int32_t code, int32_t* value) {
  if (!value) return TavRaise(kTavErrNullArgument);
  switch (code) {
    case kTavInfoCapabilities:
      *value = static_cast<int32_t>(mCaps[0]);
      break;
    // Both conditions are needed, because the execute methods set kTavOdbcWorkDone under
    // autocommit too, where no transaction stays open.
    case kTavInfoTransactionActive:
      *value = ((mFlags & kTavOdbcWorkDone) && !(mFlags & kTavOdbcAutocommit)) ? 1 : 0;
      break;
    case kTavInfoColumnTypes:
      *value = static_cast<int32_t>(mCaps[1]);
      break;
    case kTavInfoParamTypes:
      *value = static_cast<int32_t>(mCaps[2]);
      break;
    case kTavInfoIsolationLevels:
      *value = static_cast<int32_t>(mCaps[3]);
      break;
    default:
      *value = 0;
      break;
  }
  return 1;
}

void CTavOdbcDbms::CloseAllResults() {
  for (auto it = mStatements.rbegin(); it != mStatements.rend(); ++it) (*it)->CloseResult();
}

// Results are closed before the transaction ends. The work flag is cleared only after the check,
// so a failure thrown there leaves the connection still counted as having work. It must be cleared
// before TransactionEnded, which may send the encoding again and looks at that flag.
void CTavOdbcDbms::Transact(SQLUSMALLINT type) {
  CloseAllResults();
  // Checked with the connection handle: that is where a failed COMMIT
  // leaves the data source's text.
  TavOdbcCheck(SQLTransact(TavOdbcEnvironment(), mHdbc, type), SQL_NULL_HENV, mHdbc, SQL_NULL_HSTMT);
  mFlags &= ~kTavOdbcWorkDone;
  TransactionEnded(type == SQL_COMMIT);
}

// Callers clear kTavOdbcWorkDone first, so an encoding sent again from here stands alone in its
// transaction and GiveCharSet commits it at once. For example, work, SET NAMES, then ROLLBACK: the
// server has dropped the setting while mCharSet still names the new set, and this brings the two
// back in step.
void CTavOdbcDbms::TransactionEnded(bool committed) {
  // An encoding given inside the transaction went with its rollback.
  const bool again = mEncodingInWork && !committed;
  // Cleared before GiveCharSet runs, since that call may set it anew.
  mEncodingInWork = false;
  if (again) GiveCharSet(mCharSet);
}

namespace {

// PostgreSQL's client encoding of a TAV character set; null for none.
const char* PgEncoding(const CTavCharSet* set) {
  // The set's name is compared without regard to case. Plain ASCII text is valid UTF-8 as it
  // stands, hence the first pair.
  static const struct {
    const char* set;
    const char* encoding;
  } kEncodings[] = {{"ascii", "UTF8"},     {"cp866", "WIN866"},     {"cp1250", "WIN1250"},
                    {"cp1251", "WIN1251"}, {"cp1252", "WIN1252"},   {"iso-8859-1", "LATIN1"},
                    {"cp932", "SJIS"}};
  const char* name = TavCharSetName(set);
  for (const auto& e : kEncodings)
    if (name && strcasecmp(name, e.set) == 0) return e.encoding;
  return nullptr;
}

}  // namespace

// For any data source but PostgreSQL nothing is sent, and the character set matters only to the
// driver's own text conversion. For PostgreSQL a set missing from kEncodings is refused before any
// statement is sent.
void CTavOdbcDbms::GiveCharSet(const CTavCharSet* set) {
  if (mDbmsName != "PostgreSQL") return;
  const char* encoding = PgEncoding(set);
  if (!encoding) {
    TavOdbcPostDiag(kTavOdbcMsgNoEncoding, "The data source has no encoding for this character set");
    TavOdbcRaiseCode(kTavOdbcCharSetName);
    return;
  }
  const std::string sql = std::string("SET client_encoding TO '") + encoding + "'";
  // mDirect is shared by all direct execution, and a cursor still open on it would make the next
  // SQLExecDirect fail. SQL_CLOSE does nothing when no cursor is open.
  SQLFreeStmt(mDirect, SQL_CLOSE);
  TavOdbcCheck(SQLExecDirect(mDirect, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS),
               SQL_NULL_HENV, mHdbc, mDirect);
  SQLFreeStmt(mDirect, SQL_CLOSE);
  if (mFlags & kTavOdbcAutocommit) return;
  // The setting is part of the open transaction: alone in it, it is
  // committed at once; beside work, it is given again if that rolls back.
  if (mFlags & kTavOdbcWorkDone)
    mEncodingInWork = true;
  else
    TavOdbcCheck(SQLTransact(TavOdbcEnvironment(), mHdbc, SQL_COMMIT), SQL_NULL_HENV, mHdbc, SQL_NULL_HSTMT);
}

// `hadWork` must be the state from before the statement ran, because the callers set
// kTavOdbcWorkDone before calling this. Only a PostgreSQL error in a transaction that already held
// work needs the longer path: there the earlier work may be gone, and the caller has to learn
// that. Everything else takes the ordinary TavOdbcCheck.
void CTavOdbcDbms::CheckStatement(SQLRETURN rc, SQLHSTMT stmt, bool hadWork) {
  if (rc != SQL_ERROR || !hadWork || (mFlags & kTavOdbcAutocommit) || mDbmsName != "PostgreSQL") {
    TavOdbcCheck(rc, SQL_NULL_HENV, mHdbc, stmt);
    return;
  }
  // The errors must be posted before the probe: LostTheTransaction runs on mDirect, the handle
  // both callers pass here, and its calls discard that handle's diagnostic records.
  TavOdbcPostErrors(SQL_NULL_HENV, mHdbc, stmt);
  if (LostTheTransaction()) {
    mFlags &= ~kTavOdbcWorkDone;
    TransactionEnded(false);
    TavOdbcRaiseCode(kTavOdbcRolledBack);
    return;
  }
  // The same code TavOdbcCheck throws for SQL_ERROR, thrown directly because the records are
  // already posted.
  TavThrow(kTavOdbcDiag, 0, nullptr);
}

// psqlODBC rolls back to a savepoint of the statement after most errors,
// but the whole transaction after a text the server could not take at all
// (a syntax error, an invalid byte sequence). Only in the second case does
// the question begin a transaction of its own.
bool CTavOdbcDbms::LostTheTransaction() {
  // transaction_timestamp() is fixed when the transaction starts, statement_timestamp() with each
  // statement from the client. They are equal when the probe itself opened the transaction, giving
  // 1; inside the older, surviving transaction they differ, giving 0.
  static const char kProbe[] =
      "SELECT CASE WHEN transaction_timestamp() = statement_timestamp() THEN 1 ELSE 0 END";
  SQLFreeStmt(mDirect, SQL_CLOSE);
  SQLINTEGER first = 0;
  SQLLEN indicator = 0;
  const bool answered =
      SQL_SUCCEEDED(SQLExecDirect(mDirect, reinterpret_cast<SQLCHAR*>(const_cast<char*>(kProbe)), SQL_NTS)) &&
      SQL_SUCCEEDED(SQLFetch(mDirect)) &&
      SQL_SUCCEEDED(SQLGetData(mDirect, 1, SQL_C_SLONG, &first, sizeof first, &indicator));
  SQLFreeStmt(mDirect, SQL_CLOSE);
  // A probe that fails or yields NULL counts as not lost, so the work flag stays set and the
  // caller gets the plain diagnostic.
  return answered && indicator != SQL_NULL_DATA && first == 1;
}

// An empty or unknown name raises without touching the connection. mCharSet is assigned last, so a
// throw from GiveCharSet leaves the previous set in use for converting statement texts.
void CTavOdbcDbms::SetNames(const CTavUcStr& name) {
  const std::string text = TavOdbcText(name, nullptr);
  const CTavCharSet* set = text.empty() ? nullptr : TavFindCharSet(text.c_str());
  if (!set) {
    TavOdbcRaiseCode(kTavOdbcCharSetName);
    return;
  }
  GiveCharSet(set);
  mCharSet = set;
}

void CTavOdbcDbms::SetTransaction(int32_t isolation, int32_t access) {
  static constexpr SQLUINTEGER kLevels[] = {0, SQL_TXN_READ_UNCOMMITTED, SQL_TXN_READ_COMMITTED,
                                            SQL_TXN_REPEATABLE_READ, SQL_TXN_SERIALIZABLE};
  // Levels 1 to 4 index kLevels, so 3 gives SQL_TXN_REPEATABLE_READ; any other value leaves the
  // isolation as it is. The access mode below is set at every call, and anything but 1 means read
  // and write.
  if (isolation >= 1 && isolation <= 4)
    TavOdbcCheck(SQLSetConnectOption(mHdbc, SQL_TXN_ISOLATION, kLevels[isolation]), SQL_NULL_HENV,
                 mHdbc, SQL_NULL_HSTMT);
  TavOdbcCheck(SQLSetConnectOption(mHdbc, SQL_ACCESS_MODE,
                                   access == 1 ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE),
               SQL_NULL_HENV, mHdbc, SQL_NULL_HSTMT);
}

// The statement code in the diagnostics area, not the text, decides the path, so it must be set
// before the call. Transaction statements and SET NAMES use ODBC calls or the pending members and
// ignore `text`; query specifications are refused.
int CTavOdbcDbms::ExecuteImmediate(const CTavUcStr* text) {
  if (!text) return TavRaise(kTavErrNullArgument);
  CTavDDA* area = TavOdbcRequireArea();
  const int32_t code = area->StatementCode();
  switch (code) {
    case kTavStmtSelectInto:
    case kTavStmtCursorSpec:
      return TavRaise(kTavErrCursorSpecExecuted);
    case kTavStmtCommit:
      Transact(SQL_COMMIT);
      return 1;
    case kTavStmtRollback:
      Transact(SQL_ROLLBACK);
      return 1;
    case kTavStmtSetTransaction:
      SetTransaction(mIsolation, mAccess);
      return 1;
    case kTavStmtSetNames:
      SetNames(mPendingNames);
      return 1;
    case kTavStmtSetCatalog:
      // Under emulation the catalog is only remembered here and the data source sees nothing;
      // otherwise the statement is sent like any other. SET SCHEMA below works the same way.
      if (mEmulation) {
        mCurrentCatalog = mPendingCatalog;
        return 1;
      }
      break;
    case kTavStmtSetSchema:
      if (mEmulation) {
        mCurrentSchema = mPendingSchema;
        return 1;
      }
      break;
    default:
      break;
  }
  const std::string sql = TavOdbcText(*text, mCharSet);
  SQLFreeStmt(mDirect, SQL_CLOSE);
  // Read before the flag is set below, or CheckStatement would take this statement for earlier
  // work.
  const bool hadWork = HasWork();
  const SQLRETURN rc =
      SQLExecDirect(mDirect, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  // Set whatever `rc` is, so even a failed statement counts as work until Transact or a lost
  // transaction clears it.
  mFlags |= kTavOdbcWorkDone;
  // A searched change or an INSERT ... SELECT that meets no row is done,
  // with nothing changed; "no data" belongs to fetches.
  if (rc == SQL_NO_DATA && TavOdbcCountsRows(code)) {
    area->SetRowCount(0);
    return 1;
  }
  CheckStatement(rc, mDirect, hadWork);
  if (TavOdbcCountsRows(code)) {
    // Starts at 0, so a failing SQLRowCount, whose return code is not looked at, reports no rows.
    SQLLEN rows = 0;
    SQLRowCount(mDirect, &rows);
    area->SetRowCount(static_cast<int32_t>(rows));
  }
  return 1;
}

// Sends the text whatever the statement code says, and reports no row count. A result set it
// produces is closed unread.
int CTavOdbcDbms::ExecuteNative(const CTavUcStr* text) {
  if (!text) return TavRaise(kTavErrNullArgument);
  const std::string sql = TavOdbcText(*text, mCharSet);
  SQLFreeStmt(mDirect, SQL_CLOSE);
  const bool hadWork = HasWork();
  const SQLRETURN rc =
      SQLExecDirect(mDirect, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  mFlags |= kTavOdbcWorkDone;
  // SQL_NO_DATA is accepted for every native statement; TavOdbcCheck would turn it into the
  // end-of-fetch condition.
  if (rc != SQL_NO_DATA) CheckStatement(rc, mDirect, hadWork);
  SQLFreeStmt(mDirect, SQL_CLOSE);
  return 1;
}

int CTavOdbcDbms::AllocStatement(CTavSrvStmt** statement) {
  if (!statement) return TavRaise(kTavErrNullArgument);
  *statement = nullptr;
  // The unique_ptr deletes the half-made statement if Allocate or SetConnection throws; *statement
  // is then still null. After release() the caller holds it and gives it back through
  // FreeStatement.
  std::unique_ptr<CTavOdbcStmt> made(new CTavOdbcStmt(this));
  made->Allocate();
  made->SetConnection(this);
  *statement = made.release();
  return 1;
}

// The caller's pointer is cleared before the delete, and a pointer that is already null is
// accepted.
int CTavOdbcDbms::FreeStatement(CTavSrvStmt** statement) {
  if (!statement) return TavRaise(kTavErrNullArgument);
  CTavSrvStmt* doomed = *statement;
  *statement = nullptr;
  delete doomed;
  return 1;
}

CTavNodeFactory* CTavOdbcDbms::CreateNodeFactory() { return new CTavOdbcFactory(this); }

void CTavOdbcDbms::SetNameFacts(int32_t owners, const std::string& separator,
                                const std::string& quote, int32_t qualifierAtEnd) {
  mOwners = owners;
  mSeparator = separator;
  mQuote = quote;
  mQualifierAtEnd = qualifierAtEnd;
}

void CTavOdbcDbms::SetFunctionFacts(int32_t convert, uint32_t stringFns, uint32_t systemFns,
                                    uint32_t timeDateFns) {
  mConvert = convert;
  mStringFns = stringFns;
  mSystemFns = systemFns;
  mTimeDateFns = timeDateFns;
}

// A nonzero `emulation` makes ExecuteImmediate keep SET CATALOG and SET SCHEMA in this object. The
// defaults are stored apart from mCurrentCatalog and mCurrentSchema, which do not change here.
void CTavOdbcDbms::SetSessionFacts(int32_t emulation, const CTavIdent& informationSchema,
                                   const CTavUcStr& defaultCatalog, const CTavUcStr& defaultSchema) {
  mEmulation = emulation;
  mInfoSchema = informationSchema;
  mDefaultCatalog = defaultCatalog;
  mDefaultSchema = defaultSchema;
}

void CTavOdbcDbms::SetTypes(const std::vector<TavOdbcTypeInfo>& types) {
  mTypes = types;
  // One default-made entry follows the copied types, so three types give four entries and an empty
  // list gives one. Code that walks mTypes must allow for it.
  mTypes.emplace_back();
}
