// Test driver program without tables of its own: its connections keep the
// skeleton's default table open (tables reached through SQL text) and
// supply their own server statements and cursors over SQLite, so that the
// library's engine reaches table T only through the texts it sends.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/driveriface.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/hooks.h"
#include "tav/protocol/server/srvmain.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"

// The store: the SQLite file named by TAV_SQLTDRV_DB (an in-memory
// database per connection without it). A connection creates table
// T (A INTEGER, B VARCHAR(20), C DOUBLE PRECISION) when it is missing and
// fills an empty one with (1, 'one', 0.5), (2, 'two', 1.0), (3, 'three', 1.5).

namespace {

// Profile 1,2,0,0,2: the session answers for the connection, texts as sent.
constexpr const char* kIdent = "TAV-120020000-SQLT-0001-SQL2-SQLite test driver";

constexpr TavConditionCode kErrPrepare = 0x4200;  // syntax error or access rule violation
constexpr TavConditionCode kErrStep = 0x2300;     // integrity constraint violation
// Raised by Execute when a positioned statement names no known cursor, or one without a current
// row that has a rowid.
constexpr TavConditionCode kErrCursorState = 0x2400;
constexpr TavConditionCode kErrFetchOrientation = 0xA00F;
constexpr TavConditionCode kErrEndOfSelection = 0x203;  // fetch: end of selection set

// MbLength gives the byte count without a terminator, so the buffer gets one byte more for ToMb
// and is cut back to n afterwards. An empty string, or a length that is not positive, gives "".
std::string Narrow(const CTavUcStr& s) {
  std::string out;
  const int32_t n = s.MbLength();
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n) + 1);
  s.ToMb(out.data(), n + 1);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Works byte by byte and never changes the length, so Prepare can use a position found in the
// upper-case copy to cut the original text. The cast to unsigned char is needed because toupper is
// undefined for negative char values.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Copies SQLite's message first, because the caller may finalize statements or close the database
// while the exception unwinds. TavThrow has a result type, so the closing throw keeps the noreturn
// promise in case it comes back.
[[noreturn]] void Fail(TavConditionCode code, sqlite3* db) {
  CTavUcStr message;
  message.Assign(db ? sqlite3_errmsg(db) : "SQLite failure");
  TavPostConditionText(code, message);
  TavThrow(code, 0, nullptr);
  throw TavException{code};
}

class SqltDbms;
class SqltStmt;

// The type a declared SQLite type becomes.
CTavValue* TypeOf(const char* declared) {
  // SQLite reports no declared type for an expression, so null is treated as "" and ends as
  // varying character. For table T, INTEGER gives CTavInteger, DOUBLE PRECISION gives CTavDouble,
  // and VARCHAR(20) falls through to CTavChar(100). The caller owns the result.
  const std::string d = Upper(declared ? declared : "");
  if (d.find("INT") != std::string::npos) return new CTavInteger();
  if (d.find("DOUBLE") != std::string::npos || d.find("REAL") != std::string::npos ||
      d.find("FLOAT") != std::string::npos)
    return new CTavDouble();
  auto* c = new CTavChar(100);
  c->SetVarying(1);
  return c;
}

// Binds the dynamic parameters of the current area to `stmt`.
void BindParams(sqlite3_stmt* stmt, sqlite3* db) {
  // The number of parameters comes from the compiled statement, not from the area. Positions count
  // from 0 in the area and from 1 in SQLite, hence i + 1 below. A missing area, descriptor or
  // bound value is bound as NULL.
  const int n = sqlite3_bind_parameter_count(stmt);
  CTavDDA* area = TavCurrentDDA();
  for (int i = 0; i < n; ++i) {
    CTavParamDesc* p = area ? TavGetParam(*area, i) : nullptr;
    CTavValue* v = p ? p->Bound() : nullptr;
    int rc = SQLITE_OK;
    if (!v || v->IsNull()) {
      rc = sqlite3_bind_null(stmt, i + 1);
    } else if (v->IsNumeric() && v->IsExact() && v->Scale() == 0) {
      int32_t x = 0;
      v->GetLong(&x);
      rc = sqlite3_bind_int(stmt, i + 1, x);
    } else if (v->IsNumeric()) {
      double x = 0;
      v->GetDouble(&x);
      rc = sqlite3_bind_double(stmt, i + 1, x);
    } else {
      CTavUcStr text;
      v->GetString(&text);
      const std::string s = Narrow(text);
      // SQLITE_TRANSIENT makes SQLite take its own copy, which is required because s dies at the
      // end of this block, before the statement is stepped.
      rc = sqlite3_bind_text(stmt, i + 1, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    // This throws without finalizing stmt, so the caller must keep hold of it: Execute wraps the
    // call in TavTry, and a cursor keeps the statement in mStmt.
    if (rc != SQLITE_OK) Fail(kErrStep, db);
  }
}

// A forward-only cursor over one SQLite statement. It takes its text from the owning SqltStmt at
// Open and remembers the rowid of the row last fetched, through which SqltStmt::Execute carries
// out WHERE CURRENT OF.
class SqltCursor : public CTavSrvCursor {
 public:
  SqltCursor(SqltDbms* dbms, SqltStmt* owner, const CTavIdent& name);
  ~SqltCursor() override;
  int Open() override;
  int Close() override;
  int Fetch(int32_t orientation, int32_t offset) override;
  int IsOpen() override { return mOpen; }
  const CTavIdent* Name() override { return &mName; }
  // The rowid of the current row; false when there is none.
  bool CurrentRow(int64_t* rowid) const {
    if (!mOnRow || !mHasRowid) return false;
    *rowid = mRowid;
    return true;
  }

 private:
  SqltDbms* mDbms;
  // Owns this cursor through its mCursors, so the pointer holds for the cursor's whole life.
  SqltStmt* mOwner;
  CTavIdent mName;
  sqlite3_stmt* mStmt = nullptr;
  int mOpen = 0;
  bool mOnRow = false;
  // Copied from the owner at Open, so that it describes the text mStmt was compiled from.
  bool mHasRowid = false;
  // Meaningful only while mOnRow and mHasRowid are both true; CurrentRow checks them.
  int64_t mRowid = 0;
};

// Prepare rewrites the text for SQLite and describes its columns and parameters, without keeping a
// compiled statement. Execute and the cursors compile the stored texts anew on each run.
class SqltStmt : public CTavSrvStmt {
 public:
  explicit SqltStmt(SqltDbms* dbms) : mDbms(dbms) {}
  ~SqltStmt() override;
  int Prepare(const CTavUcStr* text) override;
  int Execute() override;
  int AllocCursor(CTavSrvCursor** cursor, const CTavIdent* name, int32_t scroll,
                  int32_t insensitive) override;
  // The text that SQLite runs for a cursor (rowid first when it could be added).
  const std::string& CursorText() const { return mCursorText; }
  bool HasRowid() const { return mHasRowid; }
  int32_t ColumnCount() const { return mColumns; }

 private:
  SqltDbms* mDbms;
  std::string mText;        // the text as SQLite runs it (positioned part cut off)
  std::string mCursorText;  // for cursors
  // Empty when the statement is not positioned.
  std::string mPositioned;  // the cursor of WHERE CURRENT OF, upper case
  bool mHasRowid = false;
  int32_t mColumns = 0;
  // Cursors stay here after Close and go only with the statement.
  std::vector<std::unique_ptr<SqltCursor>> mCursors;
};

// Owns the SQLite handle and the statements, which in turn own their cursors. mCursors is only an
// index without ownership, kept up to date by the cursors' constructors and destructors, so that
// one statement can find a cursor of another by name.
class SqltDbms : public CTavDbms {
 public:
  SqltDbms() = default;
  ~SqltDbms() override {
    // The tables reached through text free their statements here, while
    // this connection is still whole.
    TextTables()->Clear();
    // Must happen by hand before the close: destroying the statements destroys their cursors,
    // which finalize their SQLite statements and call Unregister. sqlite3_close refuses while
    // statements are unfinalized, and mCursors would already be gone if this were left to member
    // destruction.
    mStatements.clear();
    if (mDb) sqlite3_close(mDb);
  }
  bool OpenStore() {
    const char* path = getenv("TAV_SQLTDRV_DB");
    if (sqlite3_open(path && *path ? path : ":memory:", &mDb) != SQLITE_OK) return false;
    // Waits up to five seconds for a lock, since several connections can share the file named by
    // the environment variable.
    sqlite3_busy_timeout(mDb, 5000);
    // Each INSERT tests the count left by the one before: an empty table goes through 0, 1 and 2
    // rows to 3, and a table with three or more rows stays as it is, so connecting again adds
    // nothing.
    const char* setup =
        "CREATE TABLE IF NOT EXISTS T (A INTEGER, B VARCHAR(20), C DOUBLE PRECISION);"
        "INSERT INTO T SELECT 1, 'one', 0.5 WHERE NOT EXISTS (SELECT 1 FROM T);"
        "INSERT INTO T SELECT 2, 'two', 1.0 WHERE (SELECT COUNT(*) FROM T) = 1;"
        "INSERT INTO T SELECT 3, 'three', 1.5 WHERE (SELECT COUNT(*) FROM T) = 2;";
    return sqlite3_exec(mDb, setup, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  int GetInfo(int32_t code, int32_t* value) override {
    if (!value) return TavRaise(kTavErrNullArgument);
    switch (code) {
      // Positioned statements can be declared because Prepare cuts off WHERE CURRENT OF and
      // Execute puts a rowid condition in its place.
      case kTavInfoCapabilities:
        *value = static_cast<int32_t>(kTavCapPositionedDelete | kTavCapPositionedUpdate);
        return 1;
      case kTavInfoColumnTypes:
      case kTavInfoParamTypes:
        *value = 0x103FE;
        return 1;
      default:
        *value = 0;
        return 1;
    }
  }
  // The connection keeps ownership; the pointer handed out holds until FreeStatement or the end of
  // the connection.
  int AllocStatement(CTavSrvStmt** statement) override {
    if (!statement) return TavRaise(kTavErrNullArgument);
    *statement = nullptr;
    auto made = std::make_unique<SqltStmt>(this);
    made->SetConnection(this);
    mStatements.push_back(std::move(made));
    *statement = mStatements.back().get();
    return 1;
  }
  // Destroys the statement together with its cursors. A pointer this connection did not hand out
  // matches nothing and raises an error.
  int FreeStatement(CTavSrvStmt** statement) override {
    if (!statement || !*statement) return TavRaise(kTavErrNullArgument);
    for (auto it = mStatements.begin(); it != mStatements.end(); ++it) {
      if (it->get() == *statement) {
        *statement = nullptr;
        mStatements.erase(it);
        return 1;
      }
    }
    return TavRaise(kTavErrNullArgument);
  }
  sqlite3* Db() const { return mDb; }
  void Register(SqltCursor* c) { mCursors.push_back(c); }
  void Unregister(SqltCursor* c) { mCursors.erase(std::remove(mCursors.begin(), mCursors.end(), c), mCursors.end()); }
  // The argument must already be in upper case, as Prepare stores it. Closed cursors are found
  // too; CurrentRow turns those down afterwards.
  SqltCursor* FindCursor(const std::string& upperName) {
    for (SqltCursor* c : mCursors) {
      if (Upper(Narrow(c->Name()->Name())) == upperName) return c;
    }
    return nullptr;
  }

 private:
  sqlite3* mDb = nullptr;
  std::vector<std::unique_ptr<SqltStmt>> mStatements;
  std::vector<SqltCursor*> mCursors;
};

// --- SqltStmt ----------------------------------------------------------------------

SqltStmt::~SqltStmt() { mCursors.clear(); }

int SqltStmt::Prepare(const CTavUcStr* text) {
  if (!text) return TavRaise(kTavErrNullArgument);
  std::string sql = Narrow(*text);
  // SQLite does not know this clause, so it is removed before compiling.
  const std::string suffix = " FOR READ ONLY";
  if (sql.size() >= suffix.size() && Upper(sql.substr(sql.size() - suffix.size())) == suffix)
    sql.resize(sql.size() - suffix.size());
  // For example, "DELETE FROM T WHERE CURRENT OF c1" leaves "DELETE FROM T" in mText and "C1" in
  // mPositioned.
  const std::string current = " WHERE CURRENT OF ";
  const size_t at = Upper(sql).rfind(current);
  mPositioned.clear();
  if (at != std::string::npos) {
    mPositioned = Upper(sql.substr(at + current.size()));
    sql.resize(at);
  }
  mText = sql;
  mHasRowid = false;
  mCursorText = sql;
  // Adds the rowid as a leading column so that a cursor can identify its current row: "SELECT A
  // FROM T" becomes "SELECT rowid, A FROM T". The rfind from position 0 tests for a prefix.
  if (mPositioned.empty() && Upper(sql).rfind("SELECT ", 0) == 0) {
    mCursorText = sql.substr(0, 7) + "rowid, " + sql.substr(7);
    mHasRowid = true;
  }
  sqlite3_stmt* probe = nullptr;
  // The probe is compiled but never stepped, so the condition rowid = 0 only stands where Execute
  // will later put the real one.
  const std::string& tried = mPositioned.empty() ? mCursorText : mText + " WHERE rowid = 0";
  if (sqlite3_prepare_v2(mDbms->Db(), tried.c_str(), -1, &probe, nullptr) != SQLITE_OK) {
    sqlite3_finalize(probe);
    probe = nullptr;
    // Some queries do not compile with the added column, such as SELECT DISTINCT. They run as
    // sent, and their cursors then never offer a current row to positioned statements.
    mHasRowid = false;
    mCursorText = sql;
    if (sqlite3_prepare_v2(mDbms->Db(), mText.c_str(), -1, &probe, nullptr) != SQLITE_OK) {
      sqlite3_finalize(probe);
      Fail(kErrPrepare, mDbms->Db());
    }
  }
  CTavDDA* area = TavCurrentDDA();
  // Keeps the added rowid out of the description: for "SELECT A, B FROM T" SQLite reports three
  // columns, mColumns is 2, and column i is read from position i + 1.
  const int first = mHasRowid ? 1 : 0;
  mColumns = sqlite3_column_count(probe) - first;
  const int params = sqlite3_bind_parameter_count(probe);
  if (area && mColumns > 0) {
    TavCreateColumns(*area, mColumns);
    for (int i = 0; i < mColumns; ++i) {
      CTavColDsc* column = TavGetColumn(*area, i);
      std::unique_ptr<CTavValue> type(TypeOf(sqlite3_column_decltype(probe, first + i)));
      column->SetName(CTavIdent(sqlite3_column_name(probe, first + i)));
      column->SetType(type.get());
      column->SetNullable(1);
    }
  }
  if (area && params > 0) {
    TavCreateParams(*area, params);
    for (int i = 0; i < params; ++i) {
      CTavParamDesc* p = TavGetParam(*area, i);
      CTavIdent name;
      name.Set(1, CTavUcStr(), CTavUcStr("?"));
      p->SetName(name);
      // SQLite gives no type for a parameter, so each is described as varying character of 100.
      // BindParams goes by the type of the value actually bound.
      CTavChar type(100);
      type.SetVarying(1);
      p->SetValue(&type);
    }
  }
  sqlite3_finalize(probe);
  return 1;
}

int SqltStmt::Execute() {
  std::string sql = mText;
  if (!mPositioned.empty()) {
    SqltCursor* cursor = mDbms->FindCursor(mPositioned);
    int64_t rowid = 0;
    if (!cursor || !cursor->CurrentRow(&rowid)) return TavRaise(kErrCursorState);
    // The rowid is looked up at each execution, so the same prepared statement follows the cursor
    // from row to row. On rowid 2 the text ends in " WHERE rowid = 2".
    sql += " WHERE rowid = " + std::to_string(rowid);
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(mDbms->Db(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    Fail(kErrPrepare, mDbms->Db());
  }
  // Binding and stepping can throw; catching the condition here lets stmt be finalized on both
  // paths before the condition is thrown again below. Rows that a query returns are stepped over
  // and dropped.
  const TavConditionCode failed = TavTry(
      [&] {
        BindParams(stmt, mDbms->Db());
        int rc = SQLITE_ROW;
        while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE) Fail(kErrStep, mDbms->Db());
        return TavConditionCode(0);
      },
      [](TavConditionCode code) { return code; });
  sqlite3_finalize(stmt);
  if (failed) return TavThrow(failed, 0, nullptr);
  if (CTavDDA* area = TavCurrentDDA()) area->SetRowCount(sqlite3_changes(mDbms->Db()));
  return 1;
}

// The scroll and insensitive requests are ignored; Fetch accepts only the next row. The statement
// owns the cursor, and the cursor's constructor registers it with the connection for lookup by
// name.
int SqltStmt::AllocCursor(CTavSrvCursor** cursor, const CTavIdent* name, int32_t, int32_t) {
  if (!cursor || !name) return TavRaise(kTavErrNullArgument);
  *cursor = nullptr;
  auto made = std::make_unique<SqltCursor>(mDbms, this, *name);
  mCursors.push_back(std::move(made));
  *cursor = mCursors.back().get();
  return 1;
}

// --- SqltCursor ----------------------------------------------------------------------

SqltCursor::SqltCursor(SqltDbms* dbms, SqltStmt* owner, const CTavIdent& name)
    : mDbms(dbms), mOwner(owner), mName(name) {
  mDbms->Register(this);
}

SqltCursor::~SqltCursor() {
  mDbms->Unregister(this);
  sqlite3_finalize(mStmt);
}

int SqltCursor::Open() {
  // Opening again starts afresh: the old statement is dropped, which does nothing when it is null,
  // and the owner's current text is compiled.
  sqlite3_finalize(mStmt);
  mStmt = nullptr;
  mOnRow = false;
  if (sqlite3_prepare_v2(mDbms->Db(), mOwner->CursorText().c_str(), -1, &mStmt, nullptr) != SQLITE_OK)
    Fail(kErrPrepare, mDbms->Db());
  mHasRowid = mOwner->HasRowid();
  // Parameter values are taken once, here, so later changes to the bound values have no effect
  // until the next Open.
  BindParams(mStmt, mDbms->Db());
  mOpen = 1;
  return 1;
}

int SqltCursor::Close() {
  sqlite3_finalize(mStmt);
  mStmt = nullptr;
  mOpen = 0;
  // Without this, a positioned statement could still use the rowid of the last row after the
  // close.
  mOnRow = false;
  return 1;
}

int SqltCursor::Fetch(int32_t orientation, int32_t) {
  // A cursor that is not open gives 0 without raising a condition, unlike the end of the rows
  // below.
  if (!mOpen || !mStmt) return 0;
  if (orientation != kTavFetchNext) return TavRaise(kErrFetchOrientation);
  const int rc = sqlite3_step(mStmt);
  if (rc == SQLITE_DONE) {
    // The end of the rows travels as a condition, as the library's cursors
    // report it.
    mOnRow = false;
    return TavRaise(kErrEndOfSelection);
  }
  if (rc != SQLITE_ROW) Fail(kErrStep, mDbms->Db());
  const int first = mHasRowid ? 1 : 0;
  if (mHasRowid) mRowid = sqlite3_column_int64(mStmt, 0);
  mOnRow = true;
  CTavDDA* area = TavCurrentDDA();
  // Without an area the cursor still advances and keeps its rowid, but delivers no values. Targets
  // with nothing bound are skipped.
  for (int32_t i = 0; area && i < mOwner->ColumnCount(); ++i) {
    CTavTargetDesc* target = TavGetTarget(*area, i);
    CTavValue* v = target ? target->Bound() : nullptr;
    if (!v) continue;
    const int col = first + i;
    // NULL has to be tested first, because SQLite's column readers would turn it into 0 or 0.0.
    if (sqlite3_column_type(mStmt, col) == SQLITE_NULL) {
      v->SetNull();
    } else if (v->IsNumeric() && v->IsExact()) {
      v->SetLong(sqlite3_column_int(mStmt, col));
    } else if (v->IsNumeric()) {
      v->SetDouble(sqlite3_column_double(mStmt, col));
    } else {
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(mStmt, col));
      // The byte count is asked for after sqlite3_column_text, so that it is the length of the
      // converted text.
      v->SetText(text ? text : "", sqlite3_column_bytes(mStmt, col));
    }
  }
  return 1;
}

class SqltModule : public CTavDrvModule {
 public:
  int GetIdent(CTavUcStr* ident) override {
    if (!ident) return TavRaise(kTavErrNullArgument);
    *ident = kIdent;
    return 1;
  }
  int Connect(CTavDbms** connection, const CTavUcStr*, const CTavUcStr*, const CTavUcStr*) override {
    if (!connection) return TavRaise(kTavErrNullArgument);
    *connection = nullptr;
    // Holds the connection until the store is open. On failure Fail copies the message from the
    // handle first, then unwinding destroys the object and closes the handle.
    std::unique_ptr<SqltDbms> dbms(new SqltDbms());
    if (!dbms->OpenStore()) Fail(kErrStep, dbms->Db());
    *connection = dbms.release();
    return 1;
  }
};

}  // namespace

CTavDrvModule* TavCreateDriverModule() { return new SqltModule; }

int TavDriverStartup() { return 1; }

void TavDriverShutdown() {}

int main(int argc, char** argv) { return TavServerMain(argc, argv); }
