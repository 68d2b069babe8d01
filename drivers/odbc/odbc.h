// ODBC driver: the driver module, the connection (DBMS object), prepared
// statements and cursors of tavodbc, which passes every statement, printed
// again by the library, to an ODBC data source through the driver manager.
// All ODBC calls of the system are made from this folder.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tav/foundation/codes.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/values/ident.h"

struct CTavCharSet;
class CTavValue;
class CTavOdbcStmt;
class CTavOdbcCursor;

// The module's identification (profile 1,1,0,0,3: statements are parsed by
// the library and printed again through the connection's node factory).
inline constexpr const char* kTavOdbcIdent = "TAV-110030000-ODBC-0001-SQL2-Tessavar ODBC 2.0 driver";
inline constexpr const char* kTavOdbcMsgFileName = "tavodbc.xmx";

// The driver's own conditions are posted as 0xCF00 with a text of its
// message file (kind 1), the default text when the file lacks it.
inline constexpr TavConditionCode kTavOdbcDiag = 0xCF00;
inline constexpr TavConditionCode kTavOdbcCharSetName = 0x2C00;  // invalid character set name
inline constexpr TavConditionCode kTavOdbcRolledBack = 0x4000;    // transaction rollback
inline constexpr int32_t kTavOdbcMsgNoEnvironment = 1;
inline constexpr int32_t kTavOdbcMsgUnknownType = 2;
inline constexpr int32_t kTavOdbcMsgOneCursor = 3;
inline constexpr int32_t kTavOdbcMsgBadHostType = 4;
inline constexpr int32_t kTavOdbcMsgNullName = 5;
inline constexpr int32_t kTavOdbcMsgBadReturn = 6;
inline constexpr int32_t kTavOdbcMsgInexactCast = 7;
inline constexpr int32_t kTavOdbcMsgNoEncoding = 8;

// --- Process-wide environment -----------------------------------------------------------

// The process's ODBC environment (ODBC 2 behaviour), SQL_NULL_HENV while none.
SQLHENV TavOdbcEnvironment();
// The work of the program's hooks: Startup makes the environment and opens
// the message file; Shutdown frees the environment (kept when that fails)
// and closes the message file; CreateModule a new module.
int TavOdbcDriverStartup();
void TavOdbcDriverShutdown();
CTavDrvModule* TavOdbcCreateModule();

// --- Diagnostics (diag.cpp) -------------------------------------------------------------

// The one place where an ODBC return code becomes conditions: SQL_SUCCESS
// returns; SQL_SUCCESS_WITH_INFO posts the records and returns; SQL_ERROR
// posts them and raises 0xCF00; SQL_NO_DATA posts and raises 0x0203; any
// other code posts message 6 and raises 0xCF00.
void TavOdbcCheck(SQLRETURN rc, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt);
// Posts every diagnostic record of the most specific handle given (the
// statement, else the connection, else the environment), each as 0xCF00
// with its whole text, then the library condition of the last record's SQLSTATE when the
// map knows it. Raises 0xA013 without a current area.
void TavOdbcPostErrors(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt);
// The library condition of an SQLSTATE, 0 when the map has none.
TavConditionCode TavOdbcStateCode(const char* state);
// Posts driver message `number` (the default text when the file lacks it).
void TavOdbcPostDiag(int32_t number, const char* defaultText);
// TavOdbcPostDiag, then raises 0xCF00.
int TavOdbcRaiseDiag(int32_t number, const char* defaultText);
// The calling thread's descriptor area; 0xA013 when it has none or no body.
CTavDDA* TavOdbcRequireArea();
// Posts `code` with the library's text and raises it.
int TavOdbcRaiseCode(TavConditionCode code);

// 1 for the statements whose row count the area reports (DELETE, INSERT,
// UPDATE).
bool TavOdbcCountsRows(int32_t code);

// --- Texts ------------------------------------------------------------------------------

// `text` whole in `set`, terminated; an unrepresentable character raises
// 0x2215 (never an escape sequence inside the SQL text).
std::string TavOdbcText(const CTavUcStr& text, const CTavCharSet* set);

// --- Connection ---------------------------------------------------------------------------

// One type of the data source that stands for a TAV type.
struct TavOdbcTypeInfo {
  int32_t code = 0;     // TAV type code; 0 ends the table
  int32_t subCode = 0;  // datetime sub-code, else 0
  std::string name;     // the data source's TYPE_NAME
  int32_t createParams = 0;
  // The ODBC type that answered; 0 for an entry set by hand, which stands
  // for its TAV type exactly.
  SQLSMALLINT odbcType = 0;
};

// True when `entry` is the source's own form of its TAV type (CHARACTER
// from SQL_CHAR, DECIMAL from SQL_DECIMAL or SQL_NUMERIC, ...), false for a
// stand-in of another kind (NUMERIC as SQL_DOUBLE, DATE as SQL_TIMESTAMP),
// whose values and answers differ.
bool TavOdbcExactType(const TavOdbcTypeInfo& entry);

// Flag bits of CTavOdbcDbms::Flags.
inline constexpr uint32_t kTavOdbcAutocommit = 0x1;
inline constexpr uint32_t kTavOdbcWorkDone = 0x2;

class CTavOdbcModule;

class CTavOdbcDbms : public CTavDbms {
 public:
  explicit CTavOdbcDbms(CTavOdbcModule* module);
  // Unlinks from the module, deletes the statements, frees the direct
  // statement handle, disconnects and frees the connection handle.
  ~CTavOdbcDbms() override;
  CTavOdbcDbms(const CTavOdbcDbms&) = delete;
  CTavOdbcDbms& operator=(const CTavOdbcDbms&) = delete;

  // Steps of the connect after the object is listed: options from TAV.INI,
  // SQLConnect, the data source's facts, the type table, the capabilities.
  // Raises what fails; the password buffer is cleared whatever happens.
  void Open(const CTavUcStr& environment, const CTavUcStr& user, const CTavUcStr& password);

  // Codes 0, 8, 9, 10: the capability words; 1: work inside an open
  // transaction; others 0.
  int GetInfo(int32_t code, int32_t* value) override;
  int ExecuteImmediate(const CTavUcStr* text) override;
  int ExecuteNative(const CTavUcStr* text) override;
  int AllocStatement(CTavSrvStmt** statement) override;
  int FreeStatement(CTavSrvStmt** statement) override;
  // The factory every statement of the connection is printed through
  // before it goes to the data source (owned by the caller).
  CTavNodeFactory* CreateNodeFactory() override;

  // Closes the open result set of every statement, newest first.
  void CloseAllResults();
  // SQLTransact COMMIT (0) or ROLLBACK (1) after closing every result set;
  // checked with the connection handle.
  void Transact(SQLUSMALLINT type);
  // SET TRANSACTION: isolation (1-4) and access mode (1 read only).
  void SetTransaction(int32_t isolation, int32_t access);
  // SET NAMES: the named set becomes the connection's, given to the source
  // its own way first. 0x2C00 for a name the library does not define or a
  // set the source cannot take (nothing changes then).
  void SetNames(const CTavUcStr& name);
  void NoteWork() { mFlags |= kTavOdbcWorkDone; }
  bool HasWork() const { return (mFlags & kTavOdbcWorkDone) != 0; }
  // TavOdbcCheck of a statement just sent on `stmt`; `hadWork` says whether
  // work stood in the open transaction before it. A source that rolled the
  // whole transaction back after the error has it reported after the
  // source's records: 0x4000 raised, the work gone.
  void CheckStatement(SQLRETURN rc, SQLHSTMT stmt, bool hadWork);
  // After the open transaction ended (committed or not) by any way.
  void TransactionEnded(bool committed);

  SQLHDBC Hdbc() const { return mHdbc; }
  const CTavCharSet* CharSet() const { return mCharSet; }
  int32_t Emulation() const { return mEmulation; }
  int32_t& EmulationFlag() { return mEmulation; }
  const std::vector<TavOdbcTypeInfo>& Types() const { return mTypes; }
  uint32_t Capabilities() const { return mCaps[0]; }
  uint32_t ColumnTypes() const { return mCaps[1]; }
  uint32_t ParamTypes() const { return mCaps[2]; }
  uint32_t Isolations() const { return mCaps[3]; }
  int32_t OwnersFlag() const { return mOwners; }
  const std::string& Separator() const { return mSeparator; }
  const std::string& QuoteText() const { return mQuote; }
  int32_t QualifierAtEnd() const { return mQualifierAtEnd; }
  int32_t ConvertFlag() const { return mConvert; }
  uint32_t StringFunctions() const { return mStringFns; }
  uint32_t SystemFunctions() const { return mSystemFns; }
  uint32_t TimeDateFunctions() const { return mTimeDateFns; }
  // The source's SQL_DBMS_NAME; PostgreSQL reads a literal with an
  // exponent as an exact number, unlike SQL-92.
  const std::string& DbmsName() const { return mDbmsName; }
  bool ExactExponentLiterals() const { return mDbmsName == "PostgreSQL"; }
  // The source's SQL_IDENTIFIER_CASE (SQL_IC_UPPER, SQL_IC_LOWER, ...; 0
  // unanswered): how it folds a regular name.
  int32_t IdentifierCase() const { return mIdentifierCase; }
  const CTavIdent& InformationSchema() const { return mInfoSchema; }
  const CTavUcStr& DefaultCatalog() const { return mDefaultCatalog; }
  const CTavUcStr& DefaultSchema() const { return mDefaultSchema; }
  CTavIdent& CurrentCatalog() { return mCurrentCatalog; }
  CTavIdent& CurrentSchema() { return mCurrentSchema; }
  // Scratch fields that printing leaves for the statement printed last.
  int32_t& PrintIsolation() { return mIsolation; }
  int32_t& PrintAccess() { return mAccess; }
  int32_t& PrintForUpdate() { return mForUpdate; }
  CTavIdent& PendingCatalog() { return mPendingCatalog; }
  CTavUcStr& PendingNames() { return mPendingNames; }
  CTavIdent& PendingSchema() { return mPendingSchema; }

  // The facts printing reads, as the connect stores them; for a connection
  // object without a source (the printer's tests).
  void SetNameFacts(int32_t owners, const std::string& separator, const std::string& quote,
                    int32_t qualifierAtEnd);
  void SetFunctionFacts(int32_t convert, uint32_t stringFns, uint32_t systemFns,
                        uint32_t timeDateFns);
  void SetSessionFacts(int32_t emulation, const CTavIdent& informationSchema,
                       const CTavUcStr& defaultCatalog, const CTavUcStr& defaultSchema);
  void SetSourceFacts(const std::string& dbmsName, int32_t identifierCase) {
    mDbmsName = dbmsName;
    mIdentifierCase = identifierCase;
  }
  // `types` without the closing entry of code 0, which is added.
  void SetTypes(const std::vector<TavOdbcTypeInfo>& types);

  // Statement list (newest first); each statement unlinks itself.
  void Link(CTavOdbcStmt* statement);
  void Unlink(CTavOdbcStmt* statement);

  CTavOdbcDbms* mNext = nullptr;  // module list

 private:
  void ReadOptions(const CTavUcStr& environment);
  void ReadFacts();
  void ReadInformationSchema();
  // Gives `set` to the source as the encoding of its texts where the
  // source has a way (PostgreSQL: client_encoding); raises 0x2C00 when it
  // has none for the set.
  void GiveCharSet(const CTavCharSet* set);
  // After an error with work open: true when the source began a new
  // transaction since (the work was rolled back with the old one).
  bool LostTheTransaction();
  void ReadTypes();
  void ReadCapabilities();

  CTavOdbcModule* mModule;
  std::vector<TavOdbcTypeInfo> mTypes;  // ends with an entry of code 0
  int32_t mOwners = 1;
  int32_t mEmulation = 1;
  int32_t mIdentifierCase = 0;
  int32_t mQualifierAtEnd = 0;
  CTavIdent mCurrentCatalog;
  CTavIdent mCurrentSchema;
  std::string mSeparator = ".";
  std::string mQuote = "\"";
  int32_t mIsolation = 0;
  int32_t mAccess = 0;
  int32_t mForUpdate = 0;
  CTavIdent mPendingCatalog;
  CTavIdent mPendingSchema;
  CTavUcStr mPendingNames;
  int32_t mConvert = 0;
  uint32_t mStringFns = 0;
  uint32_t mSystemFns = 0;
  uint32_t mTimeDateFns = 0;
  std::string mDbmsName;
  CTavIdent mInfoSchema;
  CTavUcStr mDefaultCatalog;
  CTavUcStr mDefaultSchema;
  uint32_t mFlags = 0;
  bool mEncodingInWork = false;  // client encoding set inside the open transaction
  std::vector<CTavOdbcStmt*> mStatements;  // newest last
  const CTavCharSet* mCharSet = nullptr;
  SQLHDBC mHdbc = SQL_NULL_HDBC;
  SQLHSTMT mDirect = SQL_NULL_HSTMT;
  uint32_t mCaps[4] = {0, 0, 0, 0};
};

class CTavOdbcModule : public CTavDrvModule {
 public:
  CTavOdbcModule() = default;
  ~CTavOdbcModule() override;
  CTavOdbcModule(const CTavOdbcModule&) = delete;
  CTavOdbcModule& operator=(const CTavOdbcModule&) = delete;
  // Message 1 and 0xCF00 when the process has no ODBC environment.
  int Init() override;
  // Disconnects every connection still listed.
  int Term() override;
  int GetIdent(CTavUcStr* ident) override;
  int Connect(CTavDbms** connection, const CTavUcStr* environment, const CTavUcStr* user,
              const CTavUcStr* password) override;
  int Disconnect(CTavDbms** connection) override;

  // The list of open connections, newest first, guarded by one mutex:
  // connections come and go on their own threads.
  void Link(CTavOdbcDbms* dbms);
  void Unlink(CTavOdbcDbms* dbms);
  int32_t Count();

 private:
  std::mutex mLock;
  CTavOdbcDbms* mHead = nullptr;
};

// --- Statements (stmt.cpp) ---------------------------------------------------------------

// One column or parameter in ODBC terms.
struct TavOdbcBinding {
  SQLSMALLINT cType = 0;
  SQLLEN indicator = 0;
  SQLLEN bufferLength = 0;
  std::vector<unsigned char> buffer;  // at least bufferLength bytes
};

class CTavOdbcStmt : public CTavSrvStmt {
 public:
  explicit CTavOdbcStmt(CTavOdbcDbms* dbms);
  // Unlinks, deletes its cursors, unbinds and drops the statement handle.
  ~CTavOdbcStmt() override;
  CTavOdbcStmt(const CTavOdbcStmt&) = delete;
  CTavOdbcStmt& operator=(const CTavOdbcStmt&) = delete;

  // SQLAllocStmt on the connection; raises what the check raises.
  void Allocate();
  int Prepare(const CTavUcStr* text) override;
  int Execute() override;
  int AllocCursor(CTavSrvCursor** cursor, const CTavIdent* name, int32_t scroll,
                  int32_t insensitive) override;

  // Executes the query: message 3 when a result set is open already.
  void OpenResult(const std::string* cursorName);
  // Closes the result set; every cursor is marked closed.
  void CloseResult();
  // One row into the area's targets; 0x0203 at the end.
  void FetchRow();
  int32_t ColumnCount() const { return static_cast<int32_t>(mColumns.size()); }
  int32_t ForUpdate() const { return mForUpdate; }
  int32_t StatementCode() const { return mCode; }
  bool ResultOpen() const { return (mState & 2) != 0; }
  CTavOdbcDbms* Dbms() const { return mDbms; }
  void Unlink(CTavOdbcCursor* cursor);

 private:
  void DescribeColumns();
  void DescribeParams();
  void BindParams(bool schema);
  void FreeColumns();
  void FreeParams();
  void SetCurrentFromParam(bool schema);
  // The exact columns described again once the statement ran.
  void DescribeExactAgain();
  // The first parameter's text without its padding (empty without one);
  // NULL posts message 5 and raises.
  CTavUcStr ParamText();
  void Check(SQLRETURN rc);
  void DeleteCursors();

  int32_t mIsolation = 0;
  int32_t mAccess = 0;
  int32_t mForUpdate = 0;
  CTavOdbcDbms* mDbms;
  std::vector<CTavOdbcCursor*> mCursors;
  std::vector<TavOdbcBinding> mColumns;
  std::vector<TavOdbcBinding> mParams;
  SQLHSTMT mHstmt = SQL_NULL_HSTMT;
  CTavIdent mPendingCatalog;
  CTavIdent mPendingSchema;
  CTavUcStr mPendingNames;
  int32_t mCode = 0;
  uint32_t mState = 0;  // bit 0 prepared, bit 1 result set open
};

class CTavOdbcCursor : public CTavSrvCursor {
 public:
  CTavOdbcCursor(CTavOdbcStmt* statement, const CTavIdent& name, const std::string& odbcName,
                 int32_t scroll);
  ~CTavOdbcCursor() override;
  CTavOdbcCursor(const CTavOdbcCursor&) = delete;
  CTavOdbcCursor& operator=(const CTavOdbcCursor&) = delete;

  // Codes 2 open, 3 and 6 for update, 4 scroll, 5 position state.
  int GetInfo(int32_t code, int32_t* value) override;
  int Open() override;
  int Close() override;
  int Fetch(int32_t orientation, int32_t offset) override;
  int IsOpen() override { return (mState & 1) ? 1 : 0; }
  const CTavIdent* Name() override { return &mName; }
  // NEXT fetches run ahead on a cursor no positioned statement can reach:
  // not FOR UPDATE, on a source without positioned statements. A scroll
  // cursor gives unread rows back through its row list; a forward one
  // cannot go back (the source's rows are read), so it keeps them.
  int ReadsAhead() override;
  int AheadMark(TavCursorMark* mark) override {
    mark->mPlace = mPosition;
    return 1;
  }
  int Rewind(const TavCursorMark& mark) override;
  // The statement's result set was closed under the cursor.
  void MarkClosed() { mState = 0; }
  void Orphan() { mStatement = nullptr; }

 private:
  void FetchScroll(int32_t orientation, int32_t offset);
  void ReadRow();
  void LoadRow(int32_t row);

  CTavOdbcStmt* mStatement;
  CTavIdent mName;
  std::string mOdbcName;
  // Scroll cursors: every row read so far, one owned value per column.
  std::vector<std::vector<std::unique_ptr<CTavValue>>> mRows;
  int32_t mPosition = -1;  // -1 before the first row, -2 after the last
  int32_t mLastRead = -1;  // the row the targets hold from the source
  int32_t mAtEnd = 0;
  uint32_t mState = 0;  // bit 0 open, bit 1 fetched
  int32_t mScroll;
};
