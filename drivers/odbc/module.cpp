// ODBC driver: the process's ODBC environment, the driver module and its
// list of connections, and the connect: options, SQLConnect, the data
// source's facts and the type table.
#include <strings.h>

#include <cstring>

#include "drivers/odbc/odbc.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"

namespace {

// One environment handle serves the whole process, and a module's Init refuses to go on without
// it. Connect builds a connection object whose Open allocates the connection handle, applies the
// options, connects, and then questions the source, leaving each answer in the object's members.
// The order matters, because later steps read earlier results: ReadCapabilities needs the
// autocommit flag, the owners flag and the type table. The catalog queries share the single
// statement handle mDirect, so an earlier result set is closed before the next query. A connection
// stays in its module's mutex-guarded list from construction to destruction, which is how Term
// finds those still open.
SQLHENV gEnv = SQL_NULL_HENV;

// SQL_TXN_VERSIONING of ODBC 2, which the ODBC 3 headers no longer name.
constexpr SQLUINTEGER kTxnVersioning = 0x10;

bool Answered(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// One TAV type and the ODBC types that may stand for it, in the order of
// preference: the first answered candidate names the type.
struct TypeMapRow {
  int32_t code;
  int32_t subCode;
  SQLSMALLINT odbc;
};

// ReadTypes asks the source about every row and keeps each that answers, so row order becomes
// entry order. A source that knows both SQL_CHAR and SQL_VARCHAR gets two entries for code 1, the
// SQL_CHAR one first.
constexpr TypeMapRow kTypeMap[] = {
    {1, 0, SQL_CHAR},       {1, 0, SQL_VARCHAR},    {2, 0, SQL_NUMERIC},    {2, 0, SQL_DECIMAL},
    {2, 0, SQL_REAL},       {2, 0, SQL_DOUBLE},     {3, 0, SQL_DECIMAL},    {3, 0, SQL_NUMERIC},
    {3, 0, SQL_REAL},       {3, 0, SQL_DOUBLE},     {4, 0, SQL_INTEGER},    {4, 0, SQL_BIGINT},
    {4, 0, SQL_REAL},       {4, 0, SQL_DOUBLE},     {5, 0, SQL_SMALLINT},   {5, 0, SQL_TINYINT},
    {5, 0, SQL_INTEGER},    {5, 0, SQL_REAL},       {5, 0, SQL_DOUBLE},     {6, 0, SQL_FLOAT},
    {6, 0, SQL_REAL},       {6, 0, SQL_DOUBLE},     {7, 0, SQL_REAL},       {7, 0, SQL_DOUBLE},
    {8, 0, SQL_DOUBLE},     {8, 0, SQL_REAL},       {9, 1, SQL_DATE},       {9, 1, SQL_TIMESTAMP},
    {9, 2, SQL_TIME},       {9, 3, SQL_TIMESTAMP},  {9, 3, SQL_DATE},       {10, 0, SQL_TIMESTAMP},
    {12, 0, SQL_VARCHAR},   {12, 0, SQL_CHAR},      {14, 0, SQL_BINARY},    {14, 0, SQL_VARBINARY},
    {15, 0, SQL_VARBINARY}, {15, 0, SQL_BINARY},
};
static_assert(sizeof(kTypeMap) / sizeof(kTypeMap[0]) == 38);

std::string Narrow(const CTavUcStr& s) { return TavOdbcText(s, nullptr); }

// The ODBC types that stand for a TAV type exactly: the first candidates
// of the map, and for the exact numbers each other.
bool ExactFor(int32_t code, int32_t subCode, SQLSMALLINT odbc) {
  switch (code) {
    case 1: return odbc == SQL_CHAR;
    case 2:
    case 3: return odbc == SQL_NUMERIC || odbc == SQL_DECIMAL;
    case 4: return odbc == SQL_INTEGER;
    case 5: return odbc == SQL_SMALLINT;
    case 6: return odbc == SQL_FLOAT || odbc == SQL_DOUBLE;
    case 7: return odbc == SQL_REAL;
    case 8: return odbc == SQL_DOUBLE;
    case 9:
      return (subCode == 1 && odbc == SQL_DATE) || (subCode == 2 && odbc == SQL_TIME) ||
             (subCode == 3 && odbc == SQL_TIMESTAMP);
    case 12: return odbc == SQL_VARCHAR;
    case 14: return odbc == SQL_BINARY;
    case 15: return odbc == SQL_VARBINARY;
    default: return false;
  }
}

// A text answer of SQLGetInfo; false when not answered.
bool InfoText(SQLHDBC dbc, SQLUSMALLINT code, std::string* out) {
  char buffer[256] = {0};
  SQLSMALLINT length = 0;
  if (!Answered(SQLGetInfo(dbc, code, buffer, sizeof buffer, &length))) return false;
  if (length < 0) length = 0;
  // SQLGetInfo reports the full length even when it had to cut the text, so 300 can come back for
  // this 256-byte buffer; the clamp to 255 keeps the read inside it.
  if (length >= static_cast<SQLSMALLINT>(sizeof buffer)) length = sizeof buffer - 1;
  out->assign(buffer, strnlen(buffer, static_cast<size_t>(length)));
  return true;
}

// Clearing the result first means a failed call leaves 0, not the answer to the caller's previous
// question, since callers reuse one variable.
bool InfoShort(SQLHDBC dbc, SQLUSMALLINT code, SQLUSMALLINT* out) {
  *out = 0;
  return Answered(SQLGetInfo(dbc, code, out, sizeof *out, nullptr));
}

bool InfoWord(SQLHDBC dbc, SQLUSMALLINT code, SQLUINTEGER* out) {
  *out = 0;
  return Answered(SQLGetInfo(dbc, code, out, sizeof *out, nullptr));
}

// Type bit of a TAV type in the column-type and parameter-type words.
uint32_t TypeBit(int32_t code, int32_t subCode) {
  // Codes 1 to 8 take the bit of their own number, so code 4 gives 0x10. The datetime codes follow
  // from 0x200, some with a pair of bits. All types of the map together give 0x7FFFE, the value
  // ReadCapabilities uses when no type answered.
  if (code >= 1 && code <= 8) return 1u << code;
  switch (code) {
    case 9:
      return subCode == 1 ? 0x200u : subCode == 2 ? 0xC00u : subCode == 3 ? 0x3000u : 0u;
    case 10:
      return 0xC000u;
    case 12:
      return 0x10000u;
    case 14:
      return 0x20000u;
    case 15:
      return 0x40000u;
    default:
      return 0;
  }
}

}  // namespace

bool TavOdbcExactType(const TavOdbcTypeInfo& entry) {
  return entry.odbcType == 0 || ExactFor(entry.code, entry.subCode, entry.odbcType);
}

SQLHENV TavOdbcEnvironment() { return gEnv; }

int TavOdbcDriverStartup() {
  // A repeated startup keeps the handle it has. A failed allocation is not reported here: gEnv
  // stays null and Init raises message 1 later.
  if (gEnv == SQL_NULL_HENV) {
    SQLHENV env = SQL_NULL_HENV;
    if (Answered(SQLAllocEnv(&env)))
      gEnv = env;
  }
  return TavOpenDriverMsgFile(kTavOdbcMsgFileName);
}

void TavOdbcDriverShutdown() {
  // ODBC refuses to free an environment that still has connection handles; the handle is then
  // kept, and a later startup uses it again.
  if (gEnv != SQL_NULL_HENV && Answered(SQLFreeEnv(gEnv))) gEnv = SQL_NULL_HENV;
  TavCloseDriverMsgFile();
}

CTavDrvModule* TavOdbcCreateModule() { return new CTavOdbcModule(); }

// --- CTavOdbcModule ---------------------------------------------------------------------

CTavOdbcModule::~CTavOdbcModule() { Term(); }

int CTavOdbcModule::Init() {
  if (gEnv == SQL_NULL_HENV)
    return TavOdbcRaiseDiag(kTavOdbcMsgNoEnvironment, "Can not intialize ODBC environment");
  return 1;
}

int CTavOdbcModule::Term() {
  // The lock covers only the reading of the head. Disconnect deletes the object, whose destructor
  // calls Unlink and takes the same non-recursive mutex, so holding it across the call would
  // deadlock. Each round removes one connection, which ends the loop.
  for (;;) {
    CTavDbms* first = nullptr;
    {
      std::lock_guard<std::mutex> hold(mLock);
      first = mHead;
    }
    if (!first) return 1;
    Disconnect(&first);
  }
}

int CTavOdbcModule::GetIdent(CTavUcStr* ident) {
  if (!ident) return TavRaise(kTavErrNullArgument);
  *ident = kTavOdbcIdent;
  return 1;
}

int CTavOdbcModule::Connect(CTavDbms** connection, const CTavUcStr* environment,
                            const CTavUcStr* user, const CTavUcStr* password) {
  if (!connection || !environment || !user || !password) return TavRaise(kTavErrNullArgument);
  *connection = nullptr;
  // The caller's pointer is already null and is filled only after Open returns, so a raise never
  // leaves it pointing at a half-opened connection.
  std::unique_ptr<CTavOdbcDbms> dbms(new CTavOdbcDbms(this));
  // A failed step raises past here: the object unlinks itself and frees
  // what it already holds.
  dbms->Open(*environment, *user, *password);
  *connection = dbms.release();
  return 1;
}

int CTavOdbcModule::Disconnect(CTavDbms** connection) {
  if (!connection) return TavRaise(kTavErrNullArgument);
  // The caller's pointer is cleared before the delete, so it does not dangle. A null connection
  // passes through, as deleting null does nothing.
  CTavDbms* doomed = *connection;
  *connection = nullptr;
  delete doomed;
  return 1;
}

void CTavOdbcModule::Link(CTavOdbcDbms* dbms) {
  std::lock_guard<std::mutex> hold(mLock);
  dbms->mNext = mHead;
  mHead = dbms;
}

void CTavOdbcModule::Unlink(CTavOdbcDbms* dbms) {
  std::lock_guard<std::mutex> hold(mLock);
  // `link` addresses the pointer that leads to the current node, either mHead or some mNext, so
  // removing the first node needs no case of its own. An object not in the list changes nothing.
  for (CTavOdbcDbms** link = &mHead; *link; link = &(*link)->mNext) {
    if (*link == dbms) {
      *link = dbms->mNext;
      dbms->mNext = nullptr;
      return;
    }
  }
}

int32_t CTavOdbcModule::Count() {
  std::lock_guard<std::mutex> hold(mLock);
  int32_t n = 0;
  for (CTavOdbcDbms* d = mHead; d; d = d->mNext) ++n;
  return n;
}

// --- CTavOdbcDbms: connect and disconnect -----------------------------------------------

CTavOdbcDbms::CTavOdbcDbms(CTavOdbcModule* module) : mModule(module) {
  // The closing entry of code 0 exists from the start, so a walk that stops at code 0 also ends on
  // a connection whose types were never read.
  mTypes.emplace_back();
  mModule->Link(this);
}

CTavOdbcDbms::~CTavOdbcDbms() {
  // The loop below ends only because each statement's destructor takes itself off mStatements
  // through Unlink. Statements go before the connection handle they were allocated on.
  mModule->Unlink(this);
  while (!mStatements.empty()) delete mStatements.back();
  if (mDirect != SQL_NULL_HSTMT) SQLFreeStmt(mDirect, SQL_DROP);
  if (mHdbc != SQL_NULL_HDBC) {
    // If SQLConnect failed, the handle exists without a connection; the error returned here is
    // ignored and the handle is still freed.
    SQLDisconnect(mHdbc);
    SQLFreeConnect(mHdbc);
  }
}

void CTavOdbcDbms::Link(CTavOdbcStmt* statement) { mStatements.push_back(statement); }

void CTavOdbcDbms::Unlink(CTavOdbcStmt* statement) {
  for (auto it = mStatements.begin(); it != mStatements.end(); ++it) {
    if (*it == statement) {
      mStatements.erase(it);
      return;
    }
  }
}

void CTavOdbcDbms::Open(const CTavUcStr& environment, const CTavUcStr& user,
                        const CTavUcStr& password) {
  const std::string dsn = Narrow(environment);
  const std::string uid = Narrow(user);
  // The password lives only in this buffer, cleared right after SQLConnect
  // and on every way out.
  struct Secret {
    std::string text;
    ~Secret() {
      // This covers a raise before SQLConnect, for instance from ReadOptions; after a normal
      // connect the text is already empty. explicit_bzero is used because a plain memset of a
      // dying buffer may be optimised away.
      if (!text.empty()) explicit_bzero(text.data(), text.size());
    }
  } pwd{Narrow(password)};

  SQLHENV env = gEnv;
  TavOdbcCheck(SQLAllocConnect(env, &mHdbc), env, SQL_NULL_HDBC, SQL_NULL_HSTMT);
  // The choice of cursor library must be made before connecting. ReadOptions also needs the handle
  // at this point, because it sets the autocommit mode on it.
  SQLSetConnectOption(mHdbc, SQL_ODBC_CURSORS, SQL_CUR_USE_DRIVER);
  ReadOptions(environment);

  const SQLRETURN rc = SQLConnect(
      mHdbc, reinterpret_cast<SQLCHAR*>(const_cast<char*>(dsn.c_str())), SQL_NTS,
      reinterpret_cast<SQLCHAR*>(const_cast<char*>(uid.c_str())), SQL_NTS,
      reinterpret_cast<SQLCHAR*>(pwd.text.data()), SQL_NTS);
  // The return code is checked only after the wipe, since TavOdbcCheck may raise.
  explicit_bzero(pwd.text.data(), pwd.text.size());
  pwd.text.clear();
  TavOdbcCheck(rc, SQL_NULL_HENV, mHdbc, SQL_NULL_HSTMT);
  TavOdbcCheck(SQLAllocStmt(mHdbc, &mDirect), SQL_NULL_HENV, mHdbc, SQL_NULL_HSTMT);
  // ReadFacts comes first because the search for the information schema depends on the identifier
  // case it stores.
  ReadFacts();
  ReadInformationSchema();
  GiveCharSet(mCharSet);
  ReadTypes();
  ReadCapabilities();
}

// Without the option, a source that lists its INFORMATION_SCHEMA.TABLES
// (by the names it folds to) has the information schema by that name.
void CTavOdbcDbms::ReadInformationSchema() {
  if (mInfoSchema.Name().Length() > 0) return;
  const bool lower = mIdentifierCase == SQL_IC_LOWER;
  std::string schema = lower ? "information_schema" : "INFORMATION_SCHEMA";
  std::string table = lower ? "tables" : "TABLES";
  // psqlODBC lists its information schema's views as system tables only.
  std::string types = "'SYSTEM TABLE','VIEW','TABLE'";
  SQLFreeStmt(mDirect, SQL_CLOSE);
  // Neither a refused SQLTables nor an empty listing raises; the connection then simply has no
  // information schema.
  bool listed = false;
  if (Answered(SQLTables(mDirect, nullptr, 0, reinterpret_cast<SQLCHAR*>(schema.data()), SQL_NTS,
                         reinterpret_cast<SQLCHAR*>(table.data()), SQL_NTS,
                         reinterpret_cast<SQLCHAR*>(types.data()), SQL_NTS)))
    listed = Answered(SQLFetch(mDirect));
  SQLFreeStmt(mDirect, SQL_CLOSE);
  // The listing may have begun a transaction; nothing of the session's is
  // in it yet.
  if (!(mFlags & kTavOdbcAutocommit)) SQLTransact(SQL_NULL_HENV, mHdbc, SQL_ROLLBACK);
  if (listed) mInfoSchema.SetName(CTavUcStr("INFORMATION_SCHEMA"));
}

void CTavOdbcDbms::ReadOptions(const CTavUcStr& environment) {
  CTavIniFile ini;
  CTavUcStr value;
  // Character set of every text exchanged with the data source.
  if (ini.GetValue(environment, CTavUcStr("NAMES"), &value) && value.Length() > 0) {
    const std::string name = Narrow(value);
    mCharSet = TavFindCharSet(name.c_str());
    if (!mCharSet) TavRaise(kTavErrNullArgument);
  } else {
    mCharSet = TavFindCharSet(TavActiveCharSetName());
  }
  // Emptying the value before a lookup keeps the previous option's text from being taken for this
  // one's.
  value = "";
  if (ini.GetValue(environment, CTavUcStr("INFORMATION_SCHEMA"), &value) && value.Length() > 0) {
    mInfoSchema.Set(1, CTavUcStr(), value);
  }
  value = "";
  // Only the word OFF, in any case, turns autocommit off; a missing entry or any other text asks
  // for ON.
  const bool off = ini.GetValue(environment, CTavUcStr("AUTOCOMMIT"), &value) &&
                   strcasecmp(Narrow(value).c_str(), "OFF") == 0;
  if (off) {
    SQLSetConnectOption(mHdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
  } else if (Answered(SQLSetConnectOption(mHdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON))) {
    // The flag is set only when the source accepted the mode. Without it, later steps treat the
    // connection as one with transactions.
    mFlags |= kTavOdbcAutocommit;
  }
  value = "";
  // Emulation stays on unless SET_SCHEMA says SUPPORTED, and the two default names are read only
  // while it is on.
  mEmulation = 1;
  if (ini.GetValue(environment, CTavUcStr("SET_SCHEMA"), &value) &&
      strcasecmp(Narrow(value).c_str(), "SUPPORTED") == 0)
    mEmulation = 0;
  if (mEmulation) {
    value = "";
    if (ini.GetValue(environment, CTavUcStr("DEFAULT_CATALOG"), &value)) mDefaultCatalog = value;
    value = "";
    if (ini.GetValue(environment, CTavUcStr("DEFAULT_SCHEMA"), &value)) mDefaultSchema = value;
  }
}

void CTavOdbcDbms::ReadFacts() {
  std::string text;
  SQLUSMALLINT word = 0;
  SQLUINTEGER mask = 0;
  mOwners = 1;
  if (InfoText(mHdbc, SQL_OWNER_TERM, &text) && text.empty()) {
    // An empty owner term alone is not enough: a source that still reports a nonzero owner name
    // length, say 63, keeps mOwners at 1.
    if (!InfoShort(mHdbc, SQL_MAX_OWNER_NAME_LEN, &word) || word == 0) mOwners = 0;
  }
  if (InfoText(mHdbc, SQL_QUALIFIER_NAME_SEPARATOR, &text) && !text.empty())
    mSeparator = text.substr(0, 63);
  // An empty or missing answer keeps the default double quote. ODBC's answer for a source without
  // quoted identifiers is a single blank, which is not empty and is stored as it is.
  if (InfoText(mHdbc, SQL_IDENTIFIER_QUOTE_CHAR, &text) && !text.empty())
    mQuote = text.substr(0, 63);
  std::string dbmsName;
  InfoText(mHdbc, SQL_DBMS_NAME, &dbmsName);
  SetSourceFacts(dbmsName, InfoShort(mHdbc, SQL_IDENTIFIER_CASE, &word) ? word : 0);
  if (InfoShort(mHdbc, SQL_QUALIFIER_LOCATION, &word)) mQualifierAtEnd = word == SQL_QL_END ? 1 : 0;
  // CONVERT only for a source that does not read CAST: the escape carries
  // no length, precision or scale, and drivers map it in ways of their own
  // (psqlODBC turned CONVERT(2,SQL_REAL) into the text '2').
  bool cast = false;
  if (InfoWord(mHdbc, SQL_CONVERT_FUNCTIONS, &mask)) {
    mConvert = (mask & SQL_FN_CVT_CONVERT) ? 1 : 0;
    cast = (mask & SQL_FN_CVT_CAST) != 0;
  }
  // CAST may be reported through either question, so one positive answer is enough to clear
  // mConvert below, even if the CONVERT bit was set.
  if (InfoWord(mHdbc, SQL_SQL92_VALUE_EXPRESSIONS, &mask) && (mask & SQL_SVE_CAST)) cast = true;
  if (cast) mConvert = 0;
  if (InfoWord(mHdbc, SQL_STRING_FUNCTIONS, &mask)) mStringFns = mask;
  if (InfoWord(mHdbc, SQL_SYSTEM_FUNCTIONS, &mask)) mSystemFns = mask;
  if (InfoWord(mHdbc, SQL_TIMEDATE_FUNCTIONS, &mask)) mTimeDateFns = mask;
}

void CTavOdbcDbms::ReadTypes() {
  mTypes.clear();
  for (const TypeMapRow& row : kTypeMap) {
    // The previous row's listing may still be open on mDirect, and a new catalog query on an open
    // cursor fails.
    SQLFreeStmt(mDirect, SQL_CLOSE);
    if (SQLGetTypeInfo(mDirect, row.odbc) == SQL_ERROR) continue;
    // Only the first row of the listing is used; ODBC sorts the closest match to the asked type
    // first. A type without a row is skipped, not raised.
    if (!Answered(SQLFetch(mDirect))) continue;
    char buffer[128] = {0};
    SQLLEN length = 0;
    if (!Answered(SQLGetData(mDirect, 1, SQL_C_CHAR, buffer, sizeof buffer, &length))) continue;
    TavOdbcTypeInfo entry;
    entry.name.assign(buffer, strnlen(buffer, sizeof buffer - 1));
    memset(buffer, 0, sizeof buffer);
    length = 0;
    // Column 6 is CREATE_PARAMS, such as "precision,scale"; NULL or empty text means the type name
    // takes no parameters. It is read after column 1 because many drivers give columns in
    // ascending order only.
    if (!Answered(SQLGetData(mDirect, 6, SQL_C_CHAR, buffer, sizeof buffer, &length))) continue;
    entry.createParams = (length != SQL_NULL_DATA && buffer[0] != '\0') ? 1 : 0;
    entry.code = row.code;
    entry.subCode = row.subCode;
    entry.odbcType = row.odbc;
    mTypes.push_back(std::move(entry));
  }
  SQLFreeStmt(mDirect, SQL_CLOSE);
  mTypes.emplace_back();
}

void CTavOdbcDbms::ReadCapabilities() {
  std::string text;
  // The source counts as writable unless it clearly answers 'Y'.
  const bool writable = !(InfoText(mHdbc, SQL_DATA_SOURCE_READ_ONLY, &text) && !text.empty() &&
                          text[0] == 'Y');
  SQLUINTEGER mask = 0;
  uint32_t isolation = 0;
  if (!InfoWord(mHdbc, SQL_TXN_ISOLATION_OPTION, &mask)) {
    // No answer is taken as every level, the union of the four cases below: 0x78 for the levels,
    // and 0x07 added when writable.
    isolation = 0x78 | (writable ? 0x07 : 0);
  } else {
    if (mask & SQL_TXN_READ_UNCOMMITTED) isolation |= 0x08 | (writable ? 0x01 : 0);
    // A writable source offering only this level ends with 0x10 | 0x01 = 0x11, a read-only one
    // with 0x10.
    if (mask & (SQL_TXN_READ_COMMITTED | kTxnVersioning)) isolation |= 0x10 | (writable ? 0x01 : 0);
    if (mask & SQL_TXN_REPEATABLE_READ) isolation |= 0x20 | (writable ? 0x02 : 0);
    if (mask & SQL_TXN_SERIALIZABLE) isolation |= 0x40 | (writable ? 0x04 : 0);
  }

  uint32_t caps = 0xE79FFF73u;
  if (!InfoWord(mHdbc, SQL_POSITIONED_STATEMENTS, &mask)) {
    // As with the isolation levels, an unanswered question counts as full ability; both bits are
    // clear in the starting word.
    caps |= 0x18000000u;
  } else {
    if (mask & SQL_PS_POSITIONED_DELETE) caps |= kTavCapPositionedDelete;
    if (mask & SQL_PS_POSITIONED_UPDATE) caps |= kTavCapPositionedUpdate;
  }
  if (!(mFlags & kTavOdbcAutocommit)) {
    SQLUSMALLINT txn = 0;
    if (!InfoShort(mHdbc, SQL_TXN_CAPABLE, &txn) || txn != SQL_TC_NONE) caps |= kTavCapTransactions;
    if (caps & kTavCapTransactions) {
      // This tests for exactly one bit. 0x10 & 0x0F is 0, so a read-only source with one level has
      // nothing to choose; 0x11 & 0x10 is not 0, so a writable one gets SET TRANSACTION.
      const bool single = isolation != 0 && (isolation & (isolation - 1)) == 0;
      if (!single) caps |= kTavCapSetTransaction;
    }
  }
  if (!InfoText(mHdbc, SQL_QUALIFIER_TERM, &text)) {
    caps |= kTavCapSchemas | kTavCapCatalogs;
  } else if (!text.empty()) {
    // Catalogs need two naming levels. A source with only qualifiers or only owners has that one
    // level offered as schemas.
    caps |= kTavCapSchemas | (mOwners ? kTavCapCatalogs : 0);
  } else if (mOwners) {
    caps |= kTavCapSchemas;
  }
  if (mInfoSchema.Name().Length() > 0) caps |= kTavCapInformationSchema;

  uint32_t columns = 0;
  for (const TavOdbcTypeInfo& entry : mTypes) {
    if (entry.code == 0) break;
    columns |= TypeBit(entry.code, entry.subCode);
  }
  // If no type answered, every bit TypeBit can give is set, so a silent source is not taken for
  // one without types.
  if (mTypes.empty() || mTypes.front().code == 0) columns = 0x7FFFE;

  uint32_t params = columns;
  SQLUSMALLINT exists = SQL_TRUE;
  // Only a definite SQL_FALSE narrows the parameter types to 0x2, the bit of code 1; a failed call
  // leaves them equal to the column types.
  if (Answered(SQLGetFunctions(mHdbc, SQL_API_SQLDESCRIBEPARAM, &exists)) && exists == SQL_FALSE)
    params = 0x2;

  // The accessors in the header read these words by index, so the order here is fixed.
  mCaps[0] = caps;
  mCaps[1] = columns;
  mCaps[2] = params;
  mCaps[3] = isolation;
}
