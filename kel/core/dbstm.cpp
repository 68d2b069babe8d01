// KEL core: database statements. The SQL texts of the builders, prepare,
// execute and the statement-kind rule of the session's open work.
#include "kel/core/dbstm.h"

#include <memory>
#include <string>

#include "kel/core/coldsc.h"
#include "kel/core/dbframe.h"
#include "kel/core/dbrow.h"
#include "kel/core/dbsession.h"
#include "kel/core/dbsys.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "tav/client/stmt.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/coldsc.h"
#include "tav/values/ident.h"
#include "tav/values/value.h"

namespace {

// Statement codes of the transaction and session statements.
constexpr int32_t kKindCommit = 11;
constexpr int32_t kKindRollback = 41;

// Searched changes: one that meets no row is done, with count 0, though
// drivers that run the statement themselves answer it with "no data".
constexpr int32_t kKindDeleteSearched = 20;
constexpr int32_t kKindUpdateSearched = 51;

// Work stays as it is for COMMIT, ROLLBACK and the SET statements (SET
// CATALOG, SCHEMA, TIME ZONE, NAMES, TRANSACTION, CONSTRAINTS, SESSION
// AUTHORIZATION); any other statement starts work.
bool StartsWork(int32_t kind) {
  // Code 0, which StatementKind answers when it has no code, counts as starting work, so a
  // statement of unknown kind leaves the session marked open.
  return !(kind == kKindCommit || kind == 12 || kind == 22 || kind == kKindRollback || (kind >= 43 && kind <= 49));
}

// The names of a list of KEL descriptors separated by ",", each through
// the identifier printer; false for an entry that is no descriptor.
bool AppendNames(CTavUcStr& text, CKelList* columns) {
  // On false the names before the bad entry are already in the text; the builders then pass false
  // to Finish, which discards it.
  for (int32_t i = 0; i < columns->Count(); ++i) {
    CKelObject* entry = columns->At(i);
    if (!entry || !entry->IsKindOf(kKelColDsc)) return false;
    if (i > 0) text.Append(",");
    CTavIdent name;
    static_cast<CKelColDsc*>(entry)->GetIdent(&name);
    name.Print(&text);
  }
  return true;
}

// A null list and an empty one mean the same to the callers: select all columns, or leave out the
// OF part.
bool HasColumns(CKelList* columns) { return columns && columns->Count() > 0; }

// "SELECT " and the column names, or " * " without a column list.
bool AppendSelectList(CTavUcStr& text, CKelList* columns) {
  // The pieces carry their own blanks, so some are doubled: without columns, table T gives "SELECT
  // *  FROM T".
  text.Append("SELECT ");
  if (HasColumns(columns)) return AppendNames(text, columns);
  text.Append(" * ");
  return true;
}

void AppendFrom(CTavUcStr& text, const char* table) {
  text.Append(" FROM ");
  // The table name goes in as the caller wrote it, converted from the active character set. It
  // does not pass through the identifier printer, so a delimited name must arrive with its quotes.
  text.Append(table, TavActiveCharSet());
}

// " FOR READ ONLY ", or " FOR UPDATE " with " OF " and the update
// columns; nothing for another mode.
bool AppendMode(CTavUcStr& text, int mode, CKelList* updateColumns) {
  // Mode 0 adds the read-only clause and then leaves at the next test. Mode 1 with update columns
  // A and B gives " FOR UPDATE  OF A,B".
  if (mode == 0) text.Append(" FOR READ ONLY ");
  if (mode != 1) return true;
  text.Append(" FOR UPDATE ");
  if (!HasColumns(updateColumns)) return true;
  text.Append(" OF ");
  return AppendNames(text, updateColumns);
}

// True when `object` failed a searched change only because no row met its
// condition: every condition it holds is of class 02 (no data).
bool ChangedNoRow(CTavClientStmt* object) {
  const int32_t kind = object->StatementCode();
  if (kind != kKindDeleteSearched && kind != kKindUpdateSearched) return false;
  const int32_t n = object->ConditionCount();
  // The high byte of a condition code is its class: 0x0200 >> 8 is 0x02 and passes. One condition
  // of another class makes the change a real failure.
  for (int32_t i = 0; i < n; ++i)
    if ((object->ConditionCode(i) >> 8) != 0x02) return false;
  // A failure that left no condition is not explained by missing rows, so it stays a failure.
  return n > 0;
}

}  // namespace

CKelDbStm::~CKelDbStm() {
  // Init keeps mPath so that Start can reuse it for the next text; the destructor therefore
  // deletes it separately.
  Init();
  delete mPath;
}

int CKelDbStm::Init() {
  if (mStmt) KelInClientFrame(this, nullptr, [&] { delete mStmt; });
  mStmt = nullptr;
  delete mText;
  mText = nullptr;
  // The key row belongs to the caller and is merely forgotten, not deleted.
  mKeyRow = nullptr;
  mMode = -1;
  return 1;
}

void CKelDbStm::Dump() {
  const QdHostFuncs* host = KelHostFuncs();
  if (!host || !host->printFormatted) return;
  char text[256] = {};
  // The buffer starts zeroed and the conversion gets one byte less than its size, so a long
  // statement is shown cut and still ends in a NUL.
  if (mText) KelInClientFrame(this, nullptr, [&] { mText->ToMb(text, sizeof text - 1, TavActiveCharSet()); });
  text[sizeof text - 1] = 0;
  host->printFormatted("\nCKelDbStm--> [%s]", text);
}

int CKelDbStm::SetPath(const CKelPath* path) {
  // The old path goes before the new one is cloned, so the argument must not be this statement's
  // own path.
  delete mPath;
  mPath = nullptr;
  if (!path) return 0;
  mPath = static_cast<CKelPath*>(const_cast<CKelPath*>(path)->Clone());
  return mPath ? 1 : 0;
}

CKelDbSession* CKelDbStm::Session() {
  CKelDbSys* db = GetDbSys();
  // The session is looked up by path on every use instead of being held, so the statement keeps no
  // pointer that could outlive a closed session.
  CKelDbSession* session = mPath && db ? db->FindSession(mPath) : nullptr;
  return session && session->IsConnected() ? session : nullptr;
}

int CKelDbStm::SetText(const char* text) {
  if (!mPath || !text) return 0;
  // This stores the text without preparing it; the caller goes on with Prepare, ExecuteImmediate
  // or ExecuteNative.
  if (Start() != 1) return 0;
  if (!KelInClientFrame(this, nullptr, [&] { KelHostToUc(text, mText); })) return Init(), 0;
  return 1;
}

// After success mText is an empty string and mStmt a fresh statement, which the builders and
// Prepare count on. If the second allocation fails, Init frees the first.
int CKelDbStm::Start() {
  Init();
  if (!mPath) return 0;
  if (!KelInClientFrame(this, nullptr, [&] {
        mText = new CTavUcStr;
        mStmt = new CTavSqlStmt;
      }))
    return Init(), 0;
  return 1;
}

int CKelDbStm::Finish(bool ok) {
  // Prepare posts its records while the text still exists; then Init drops text and statement, so
  // a failed builder leaves nothing half built.
  if (!ok || Prepare() != 1) return Init(), 0;
  return 1;
}

// ---- builders ----------------------------------------------------------------

int CKelDbStm::BuildSelect(const char* table, CKelDbRow* keyRow, CKelList* columns, int mode,
                           CKelList* updateColumns) {
  if (!table || Start() != 1) return 0;
  CKelDbSession* session = Session();
  if (!session) return Init(), 0;
  // The row becomes parameters if the driver takes each column's type, otherwise literals.
  // WhereText answers null for a value that has no literal, and then the build fails before
  // anything is sent.
  const bool bind = keyRow && session->CanBindRow(keyRow) == 1;
  std::unique_ptr<CTavUcStr> literal;
  if (keyRow && !bind) {
    literal.reset(keyRow->WhereText());
    if (!literal) return Init(), 0;
  }
  bool built = false;
  KelInClientFrame(this, nullptr, [&] {
    CTavUcStr& text = *mText;
    // Leaving early keeps `built` false, which Finish turns into a failure.
    if (!AppendSelectList(text, columns)) return;
    AppendFrom(text, table);
    if (keyRow) {
      text.Append(" WHERE ");
      if (bind) {
        for (int32_t i = 0; i < keyRow->ColumnCount(); ++i) {
          if (i > 0) text.Append(" AND ");
          keyRow->Columns()->At(i).Name().Print(&text);
          // Columns A and B give "A=? AND B=?", so a parameter's number equals its column's number
          // in the key row.
          text.Append("=?");
        }
      } else {
        text.Append(*literal);
      }
    }
    built = AppendMode(text, mode, updateColumns);
  });
  if (Finish(built) != 1) return 0;
  // The row is stored after Finish, since Init inside Start or a failed Finish clears the field.
  // It is borrowed and its values are not bound here, so it must stay alive while the statement
  // uses it.
  mKeyRow = bind ? keyRow : nullptr;
  mMode = mode;
  return 1;
}

int CKelDbStm::BuildSelectWhere(const char* table, const char* condition, CKelList* columns, int mode,
                                CKelList* updateColumns) {
  if (!table || Start() != 1) return 0;
  bool built = false;
  KelInClientFrame(this, nullptr, [&] {
    CTavUcStr& text = *mText;
    if (!AppendSelectList(text, columns)) return;
    AppendFrom(text, table);
    // A null or empty condition leaves out WHERE altogether; any other goes in as SQL text after
    // conversion from the active character set.
    if (condition && *condition) {
      text.Append(" WHERE ");
      text.Append(condition, TavActiveCharSet());
    }
    built = AppendMode(text, mode, updateColumns);
  });
  if (Finish(built) != 1) return 0;
  mMode = mode;
  return 1;
}

int CKelDbStm::BuildInsert(const char* table, CKelDbRow* row) {
  // A row without columns is refused because VALUES needs at least one entry.
  if (!table || !row || row->ColumnCount() < 1 || Start() != 1) return 0;
  CKelDbSession* session = Session();
  if (!session) return Init(), 0;
  const bool bind = session->CanBindRow(row) == 1;
  std::unique_ptr<CTavUcStr> values;
  if (!bind) {
    values.reset(row->ValuesText());
    if (!values) return Init(), 0;
  }
  if (!KelInClientFrame(this, nullptr, [&] {
        CTavUcStr& text = *mText;
        text.Append("INSERT ");
        text.Append(" INTO ");
        text.Append(table, TavActiveCharSet());
        // No column list is written, so the row's columns must stand in the order of the table's
        // columns.
        text.Append(" VALUES ");
        text.Append(" ( ");
        if (bind) {
          // The first mark has no comma: three columns give "?,?,?".
          text.Append("?");
          for (int32_t i = 1; i < row->ColumnCount(); ++i) text.Append(",?");
        } else {
          text.Append(*values);
        }
        text.Append(" ) ");
      }))
    return Init(), 0;
  // The two ways end differently. With literals the row is inserted here at once; with parameters
  // the statement is prepared and bound, and the caller still has to run Execute.
  if (!bind) {
    if (ExecuteImmediate() != 1) return Init(), 0;
    return 1;
  }
  // Parameters can be bound only once the statement is prepared.
  if (Prepare() != 1) return Init(), 0;
  for (int32_t i = 0; i < row->ColumnCount(); ++i)
    if (BindParam(i, row->ColumnValue(i)) != 1) return Init(), 0;
  return 1;
}

int CKelDbStm::BuildSelectInto(const char* table, CKelDbRow* target, CKelDbRow* keyRow, CKelList* columns) {
  if (!table || !target || target->ColumnCount() < 1) return 0;
  // The counts can be compared when there is a column list; with " * " the number of columns is
  // not known at this point.
  if (HasColumns(columns) && columns->Count() != target->ColumnCount()) return 0;
  if (Start() != 1) return 0;
  bool built = false;
  KelInClientFrame(this, nullptr, [&] {
    CTavUcStr& text = *mText;
    if (!AppendSelectList(text, columns)) return;
    text.Append(" INTO ");
    for (int32_t i = 0; i < target->ColumnCount(); ++i) {
      if (i > 0) text.Append(",");
      // The targets are named by position, :A_0, :A_1 and so on, matching the column numbers bound
      // at the end.
      text.Append(":A_");
      text.Append(std::to_string(i).c_str());
    }
    AppendFrom(text, table);
    if (keyRow) {
      text.Append(" WHERE ");
      // This builder uses parameters without asking CanBindRow. A NULL or missing value is written
      // as IS NULL and takes no parameter, because a comparison with NULL is not true for any row.
      for (int32_t i = 0; i < keyRow->ColumnCount(); ++i) {
        if (i > 0) text.Append(" AND ");
        keyRow->Columns()->At(i).Name().Print(&text);
        text.Append(keyRow->IsNull(i) || !keyRow->ColumnValue(i) ? " IS NULL " : "=?");
      }
    }
    built = true;
  });
  if (Finish(built) != 1) return 0;
  // Parameters are counted apart from columns. With A=5, B NULL and C=7 the condition has two
  // marks, and C, column 2, is bound as parameter 1.
  int32_t parameter = 0;
  for (int32_t i = 0; keyRow && i < keyRow->ColumnCount(); ++i) {
    // This test must match the one that chose between IS NULL and "=?", or values would be bound
    // to the wrong marks.
    if (keyRow->IsNull(i) || !keyRow->ColumnValue(i)) continue;
    if (BindParam(parameter++, keyRow->ColumnValue(i)) != 1) return Init(), 0;
  }
  int32_t bound = 0;
  KelInClientFrame(this, mStmt, [&] {
    // The loop stops at the first column that is refused, so `bound` equals the column count only
    // when all were accepted.
    for (; bound < target->ColumnCount(); ++bound)
      if (mStmt->BindColumnValue(bound, target->ColumnValue(bound)) != 1) break;
  });
  mSys->TakeClientDiagnostics(mStmt, 0);
  if (bound != target->ColumnCount()) return Init(), 0;
  return 1;
}

int CKelDbStm::BuildCreateTable(const char* table, CKelList* columns) {
  if (!table || !columns || Start() != 1) return 0;
  CKelDbRow layout(mSys);
  // The temporary row turns the KEL descriptors into TAV ones, whose type templates can print
  // themselves as SQL.
  if (layout.InitColumns(columns) != 1) return Init(), 0;
  bool built = false;
  KelInClientFrame(this, nullptr, [&] {
    CTavUcStr& text = *mText;
    text.Append("CREATE ");
    text.Append(" TABLE ");
    text.Append(table, TavActiveCharSet());
    text.Append(" (");
    CTavUcStr type;
    for (int32_t i = 0; i < layout.ColumnCount(); ++i) {
      const CTavColDsc& column = layout.Columns()->At(i);
      // A column without a type cannot be declared; `built` stays false and the statement is
      // dropped.
      if (!column.Type()) return;
      if (i > 0) text.Append(",");
      column.Name().Print(&text);
      text.Append(" ");
      column.Type()->PrintType(&type);
      text.Append(type);
    }
    text.Append(")");
    built = true;
  });
  // The statement is prepared but not run; the caller executes it.
  return Finish(built);
}

int CKelDbStm::BuildDropTable(const char* table) {
  if (!table || Start() != 1) return 0;
  const bool built = KelInClientFrame(this, nullptr, [&] {
    mText->Append("DROP ");
    mText->Append(" TABLE ");
    mText->Append(table, TavActiveCharSet());
    // With RESTRICT, SQL refuses the drop while other objects such as views depend on the table.
    mText->Append(" RESTRICT");
  });
  return Finish(built);
}

// ---- running -----------------------------------------------------------------

void CKelDbStm::PostStatementError(int code, bool position) {
  // The position and the host text are fetched before BeginError, as both run in client frames
  // that may write records of their own, which must not fall into the middle of this one.
  const int32_t at = position ? ErrorPosition() : 0;
  KelTempBuffer text(this, nullptr);
  if (mText) KelInClientFrame(this, nullptr, [&] { text.Hold(KelUcToHostTemp(this, *mText)); });
  if (BeginError(5, code, nullptr) != 1) return;
  if (mPath && mPath->Get(1)) SetErrorText(1031, mPath->Get(1));
  // The statement is stored with the part after a server name's second slash masked, so a password
  // written there does not reach the record.
  if (text.Get()) SetErrorText(1028, KelMaskServerPasswords(text.Get()).c_str());
  if (position) SetErrorInt(1029, at);
  CommitError();
}

void CKelDbStm::ApplyKind(int32_t kind, bool ran) {
  CKelDbSession* session = Session();
  if (!session) return;
  // Work counts as open even when the statement failed, since it may have begun a transaction.
  // COMMIT and ROLLBACK close it only once they have run.
  if (StartsWork(kind)) session->MarkTransactionOpen();
  else if (ran && (kind == kKindCommit || kind == kKindRollback)) session->MarkTransactionClosed();
}

int CKelDbStm::Prepare() {
  if (!mText || !mStmt) return 0;
  CKelDbSession* session = Session();
  if (!session) return 0;
  int result = 0;
  const bool finished = KelInClientFrame(this, mStmt, [&] { result = mStmt->Prepare(session->Client(), *mText); });
  if (finished) mSys->TakeClientDiagnostics(mStmt, result == 1 ? 1 : 0);
  if (!finished || result != 1) {
    bool odd = false;
    // A single record with an odd code decides: codes 2, 4 and 7 give 501, codes 2 and 4 give 502.
    for (int i = 0; i < ErrorCount(); ++i) odd = odd || (ErrorCode(i) & 1);
    PostStatementError(odd ? 501 : 502, true);
    return 0;
  }
  // Passing false means that preparing a COMMIT or ROLLBACK leaves the mark alone, while a
  // statement that starts work is marked as open from here on.
  ApplyKind(StatementKind(), false);
  return result;
}

int CKelDbStm::Execute() {
  if (!mText || !mStmt) return 0;
  CKelDbSession* session = Session();
  if (!session) return 0;
  int result = 0;
  bool none = false;
  const bool finished = KelInClientFrameSparing(
      this, mStmt, [&] { return none = ChangedNoRow(mStmt); }, [&] { result = mStmt->Execute(); });
  // A searched change that met no row is done: it answers 1 and its "no data" condition is not
  // taken over as a record.
  if (none) return 1;
  if (finished) mSys->TakeClientDiagnostics(mStmt, result == 1 ? 1 : 0);
  if (!finished || result != 1) {
    PostStatementError(503, false);
    return 0;
  }
  const int32_t kind = StatementKind();
  // Just the closing side is handled here, because Prepare has already marked work open for the
  // statements that start it.
  if (kind == kKindCommit || kind == kKindRollback) session->MarkTransactionClosed();
  return 1;
}

int CKelDbStm::ExecuteImmediate() {
  if (!mText || !mStmt) return 0;
  CKelDbSession* session = Session();
  if (!session) return 0;
  int result = 0;
  bool none = false;
  const bool finished = KelInClientFrameSparing(
      this, mStmt, [&] { return none = ChangedNoRow(mStmt); },
      [&] { result = mStmt->ExecuteImmediate(session->Client(), *mText); });
  if (none) {
    // No Prepare came before, so both marks are made here; a change that met no row still opened
    // work.
    ApplyKind(StatementKind(), true);
    return 1;
  }
  if (finished) mSys->TakeClientDiagnostics(mStmt, result == 1 ? 1 : 0);
  // The kind is applied after a failure too, so that work begun by a failed statement can still be
  // rolled back.
  ApplyKind(StatementKind(), finished && result == 1);
  return finished && result == 1 ? 1 : 0;
}

int CKelDbStm::ExecuteNative() {
  if (!mText || !mStmt) return 0;
  CKelDbSession* session = Session();
  if (!session) return 0;
  std::unique_ptr<CTavNativeStmt> native;
  int result = 0;
  // The text runs on a separate native statement that lives only for this call. mStmt is not run,
  // so its row and column counts say nothing about the result.
  bool finished = KelInClientFrame(this, nullptr, [&] { native.reset(new CTavNativeStmt); });
  if (finished) {
    finished = KelInClientFrame(this, native.get(), [&] { result = native->ExecuteNative(session->Client(), *mText); });
    if (finished) mSys->TakeClientDiagnostics(native.get(), result == 1 ? 1 : 0);
    int32_t kind = 0;
    // The code must be read before the native statement is destroyed; if the read fails, 0 remains
    // and counts as starting work.
    KelInClientFrame(this, native.get(), [&] { kind = native->StatementCode(); });
    ApplyKind(kind, finished && result == 1);
    KelInClientFrame(this, nullptr, [&] { native.reset(); });
  }
  if (!finished || result != 1) {
    PostStatementError(503, false);
    return 0;
  }
  return 1;
}

// ---- the client statement's information --------------------------------------

int32_t CKelDbStm::ParamCount() {
  if (!mStmt) return -1;
  // The answer stays -1 if the call raises a condition, which keeps failure apart from a statement
  // with 0 parameters.
  int32_t n = -1;
  KelInClientFrame(this, mStmt, [&] { n = mStmt->ParamCount(); });
  return n;
}

int CKelDbStm::BindParam(int32_t i, CTavValue* value) {
  if (!mStmt) return 0;
  int result = 0;
  if (!KelInClientFrame(this, mStmt, [&] { result = mStmt->BindParamValue(i, value); })) return 0;
  mSys->TakeClientDiagnostics(mStmt, result == 1 ? 1 : 0);
  return result == 1 ? 1 : 0;
}

int32_t CKelDbStm::StatementKind() {
  if (!mStmt) return 0;
  int32_t kind = 0;
  KelInClientFrame(this, mStmt, [&] { kind = mStmt->StatementCode(); });
  return kind;
}

int32_t CKelDbStm::RowCount() {
  if (!mStmt) return 0;
  int32_t n = 0;
  KelInClientFrame(this, mStmt, [&] { n = mStmt->RowCount(); });
  return n;
}

int32_t CKelDbStm::ColumnCount() {
  if (!mStmt) return -1;
  int32_t n = -1;
  KelInClientFrame(this, mStmt, [&] { n = mStmt->ColumnCount(); });
  return n;
}

CKelColDsc* CKelDbStm::ColumnDesc(int32_t i) {
  if (!mStmt) return nullptr;
  const CTavColDsc* column = nullptr;
  // The descriptor belongs to the client statement; the caller gets a KEL object made from it.
  if (!KelInClientFrame(this, mStmt, [&] { column = mStmt->ColumnDesc(i); }) || !column) return nullptr;
  std::unique_ptr<CKelColDsc> dsc(new CKelColDsc(mSys));
  if (!dsc) return PostError(2, 2, nullptr), nullptr;
  if (dsc->FromTavColDsc(column) != 1) return nullptr;
  return dsc.release();
}

int32_t CKelDbStm::ErrorPosition() {
  if (!mStmt) return -1;
  int32_t at = -1;
  KelInClientFrame(this, mStmt, [&] { at = mStmt->ErrorPosition(); });
  return at;
}

char* CKelDbStm::TextCopy() {
  if (!mText) return nullptr;
  char* copy = nullptr;
  KelInClientFrame(this, nullptr, [&] {
    // The length is in bytes of the active character set, without the NUL, hence the extra byte
    // below. An empty text answers null, like a missing one.
    const int32_t n = mText->MbLength(TavActiveCharSet());
    if (n < 1) return;
    copy = KelTextAlloc(static_cast<size_t>(n) + 1);
    if (copy) mText->ToMb(copy, n + 1, TavActiveCharSet());
  });
  return copy;
}

int CKelDbStm::TestCapability(uint32_t mask) {
  CKelDbSys* db = GetDbSys();
  CKelDbSession* session = mPath && db ? db->FindSession(mPath) : nullptr;
  // The session is asked even when it is not connected; it then answers -1, the same as when none
  // is found.
  return session ? session->TestCapability(mask) : -1;
}

CKelDbRow* CKelDbStm::MakeResultRow() {
  if (!mText || !mStmt) return nullptr;
  const int32_t n = ColumnCount();
  if (n < 1) return nullptr;
  std::unique_ptr<CTavColDscList> list;
  if (!KelInClientFrame(this, mStmt, [&] {
        list.reset(new CTavColDscList(n));
        for (int32_t i = 0; i < n; ++i) {
          const CTavColDsc* column = mStmt->ColumnDesc(i);
          // Raising inside the frame ends the loop and leads to the null answer, so no row is
          // built with a column lacking its descriptor.
          if (!column) TavThrow(kTavErrDescriptorIndex, 0, nullptr);
          CTavColDsc& copy = list->At(i);
          // The copy carries the name and type into the row's list. If the column has a default,
          // the type template takes it as the row's starting value.
          copy = *column;
          if (column->Default() && copy.Type()) copy.Type()->Assign(column->Default());
        }
      }))
    return nullptr;
  std::unique_ptr<CKelDbRow> row(new CKelDbRow(mSys));
  if (!row) return PostError(2, 2, nullptr), nullptr;
  // The list changes owner here: release gives it up and the row deletes it from now on.
  row->Adopt(list.release());
  return row.release();
}

namespace {
// The end of a quoted run that starts after its opening quote `q` at `i`
// (a doubled quote stays inside): the index of the closing quote, or n.
size_t QuotedEnd(const std::string& t, size_t i, char q) {
  while (i < t.size()) {
    if (t[i] == q) {
      // In 'A''s' the scan starts at index 1, finds the doubled quote at 2 and jumps to 4, then
      // returns 5, the closing quote.
      if (i + 1 < t.size() && t[i + 1] == q) {
        i += 2;
        continue;
      }
      return i;
    }
    ++i;
  }
  // Without a closing quote the run reaches the end of the text; callers compare the result with
  // the size to notice that.
  return t.size();
}

// A server name with what follows its second "/" masked.
std::string MaskServer(const std::string& name) {
  const size_t first = name.find('/');
  const size_t second = first == std::string::npos ? first : name.find('/', first + 1);
  if (second == std::string::npos) return name;
  return name.substr(0, second + 1) + "****";
}

bool EndsUndelimited(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';' || c == '(' || c == ')' ||
         c == '"' || c == '\'';
}
}  // namespace

std::string KelMaskServerPasswords(const char* text) {
  // A null text is treated as an empty one.
  const std::string t = text ? text : "";
  std::string out;
  out.reserve(t.size());
  size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '\'' || c == '"') {
      // A literal, or a delimited name that is no server: as it stands.
      const size_t end = QuotedEnd(t, i + 1, c);
      // The run is copied with its closing quote when there is one, else up to the end. An "@"
      // inside it is thereby passed over, so 'a@b/c/d' stays as it is.
      out.append(t, i, end < t.size() ? end + 1 - i : end - i);
      i = end < t.size() ? end + 1 : end;
      continue;
    }
    out += c;
    ++i;
    // Outside quotes, an "@" announces a server name; other characters are copied one by one.
    if (c != '@') continue;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n')) out += t[i++];
    if (i < t.size() && t[i] == '"') {
      const size_t end = QuotedEnd(t, i + 1, '"');
      out += '"';
      out += MaskServer(t.substr(i + 1, end - i - 1));
      if (end < t.size()) out += '"';
      i = end < t.size() ? end + 1 : end;
    } else {
      size_t end = i;
      while (end < t.size() && !EndsUndelimited(t[end])) ++end;
      out += MaskServer(t.substr(i, end - i));
      // If no name follows the "@", i stays put and the outer loop handles that character; it
      // still advances, as the "@" was already consumed.
      i = end;
    }
  }
  return out;
}
