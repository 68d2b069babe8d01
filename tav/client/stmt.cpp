// TAV client interface: statements. The bindings of parameters and result
// columns, and the requests each kind of statement sends through the proxy
// of the session it was prepared on.
#include "tav/client/stmt.h"

#include "tav/client/session.h"
#include "tav/client/varbind.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/proxy.h"
#include "tav/values/coldsc.h"
#include "tav/values/ident.h"
#include "tav/values/value.h"

namespace {

// The value delivered for target i of `area`; null when the area holds no
// such target or the target no value. Raises nothing.
CTavValue* TargetValue(const CTavDDA* area, int32_t i) {
  // The checks run from the area down to the single target, so callers can pass any index, even
  // before something was fetched. The dynamic_cast turns an area without a target array into null
  // as well.
  if (!area || !area->Body()) return nullptr;
  auto* targets = dynamic_cast<CTavTargetArray*>(area->Targets());
  if (!targets || !targets->Body() || i < 0 || i >= targets->Count()) return nullptr;
  CTavTargetDesc* target = targets->At(i);
  return target ? target->Bound() : nullptr;
}

}  // namespace

// --- CTavClientStmt --------------------------------------------------------------------

CTavClientStmt::CTavClientStmt() = default;

// For a CTavSqlStmt the derived destructor has already dropped the bindings; this second call then
// finds both pointers null and does nothing.
CTavClientStmt::~CTavClientStmt() { DropBindings(); }

// Returns the statement to the state of never having been bound. Since both pointers end up null
// it may be called repeatedly, and PrepareOn, Free and the destructors do so without asking
// whether anything was bound.
void CTavClientStmt::DropBindings() {
  // The area's parameter descriptors refer to the bindings' values: they
  // let go first, so no request can carry a deleted value.
  if (mParamBinds && mDiag && mDiag->Body()) {
    auto* params = dynamic_cast<CTavParamArray*>(mDiag->Params());
    const int32_t n = ParamDescCount();
    for (int32_t i = 0; params && i < n; ++i) {
      CTavParamDesc* desc = params->At(i);
      CTavVarBind* bind = mParamBinds->At(i);
      // Only a descriptor that still refers to this binding's own value is emptied; one that has
      // since been given another value keeps it.
      if (desc && bind && desc->Bound() == bind->Value()) desc->SetBound(nullptr);
    }
  }
  delete mParamBinds;
  mParamBinds = nullptr;
  delete mColumnBinds;
  mColumnBinds = nullptr;
}

// Answers 0 when there is no area, no body or no parameter array, so the range checks built on it
// refuse every index in those cases. An index that passes them also proves that mDiag can be
// dereferenced.
int32_t CTavClientStmt::ParamDescCount() const {
  if (!mDiag || !mDiag->Body()) return 0;
  auto* params = dynamic_cast<CTavParamArray*>(mDiag->Params());
  return params && params->Body() ? params->Count() : 0;
}

int32_t CTavClientStmt::ColumnDescCount() const {
  if (!mDiag || !mDiag->Body()) return 0;
  auto* columns = dynamic_cast<CTavColumnArray*>(mDiag->Columns());
  return columns && columns->Body() ? columns->Count() : 0;
}

int32_t CTavClientStmt::ParamCount() {
  if (!CheckReady()) return 0;
  return ParamDescCount();
}

CTavParamDesc* CTavClientStmt::ParamDesc(int32_t i) {
  if (!CheckReady()) return nullptr;
  // This accessor reports an index out of range as kTavErrIndexRange, while the binding methods
  // use kTavStmtBadDescriptorIndex for the same mistake.
  if (i < 0 || i >= ParamDescCount()) {
    mDiag->PostCode(kTavErrIndexRange);
    return TavThrow(kTavErrIndexRange, 0, nullptr), nullptr;
  }
  return TavGetParam(*mDiag, i);
}

// Common body of the parameter bindings by index and by name. It raises through Fail, so it has to
// run inside the Guarded call of a public method. With byValue set only `value` counts; otherwise
// address, indicator, length and type describe a client variable.
int CTavClientStmt::BindParamAt(int32_t i, void* address, int16_t* indicator, int32_t length, int32_t type,
                                CTavValue* value, bool byValue) {
  const int32_t n = ParamDescCount();
  if (i < 0 || i >= n) Fail(kTavStmtBadDescriptorIndex);
  if (byValue && !value) Fail(kTavErrBadArguments);
  // Created by the first binding that passes the checks above, with one entry per parameter. Its
  // mere existence makes SendParams demand a complete set: with three parameters, binding only the
  // first leads to kTavStmtUsingRequiredParams at execution. A refused index or null value must
  // therefore not create it.
  if (!mParamBinds) mParamBinds = new CTavVarBindArray(n);
  CTavParamDesc* desc = TavGetParam(*mDiag, i);
  CTavVarBind* bind = mParamBinds->At(i);
  if (!desc || !bind) Fail(kTavStmtBadDescriptorIndex);
  const int ok = byValue ? bind->BindValueToParam(value, desc)
                         : bind->BindVarToParam(type, address, indicator, length, desc);
  if (!ok) {
    // The binding replaced (and may have deleted) the value the descriptor
    // referred to: both are emptied, so the parameter counts as unbound.
    bind->Clear();
    desc->SetBound(nullptr);
    Fail(kTavStmtTypeMismatch);
  }
  return 1;
}

// Searches in descriptor order and binds the first match only. If descriptors 0 and 2 carry the
// same name, this binds 0, and 2 has to be bound by its index.
int CTavClientStmt::BindParamNamed(const CTavIdent& name, void* address, int16_t* indicator, int32_t length,
                                   int32_t type, CTavValue* value, bool byValue) {
  const int32_t n = ParamDescCount();
  for (int32_t i = 0; i < n; ++i) {
    CTavParamDesc* desc = TavGetParam(*mDiag, i);
    if (desc && desc->Name() == name) return BindParamAt(i, address, indicator, length, type, value, byValue);
  }
  // Reached when no descriptor has the name, which includes a statement without parameters.
  Fail(kTavStmtBadDescriptorIndex);
}

int CTavClientStmt::BindParamVarByName(const CTavIdent& name, void* address, int16_t* indicator, int32_t length,
                                       int32_t type) {
  return Guarded(0, [&] {
    if (!CheckReady()) return 0;
    return BindParamNamed(name, address, indicator, length, type, nullptr, false);
  });
}

int CTavClientStmt::BindParamValueByName(const CTavIdent& name, CTavValue* value) {
  return Guarded(0, [&] {
    if (!CheckReady()) return 0;
    // The null address and indicator and the zero length and type only fill the variable
    // arguments, which BindParamAt ignores when byValue is true.
    return BindParamNamed(name, nullptr, nullptr, 0, 0, value, true);
  });
}

int CTavClientStmt::BindParamVar(int32_t i, void* address, int16_t* indicator, int32_t length, int32_t type) {
  return Guarded(0, [&] {
    if (!CheckReady()) return 0;
    return BindParamAt(i, address, indicator, length, type, nullptr, false);
  });
}

int CTavClientStmt::BindParamValue(int32_t i, CTavValue* value) {
  return Guarded(0, [&] {
    if (!CheckReady()) return 0;
    return BindParamAt(i, nullptr, nullptr, 0, 0, value, true);
  });
}

// A failure answers -1 because 0 is a valid count, that of a statement without result columns.
int32_t CTavClientStmt::ColumnCount() {
  return Guarded(int32_t(-1), [&]() -> int32_t {
    if (!CheckReady()) return -1;
    return ColumnDescCount();
  });
}

CTavColDsc* CTavClientStmt::ColumnDesc(int32_t i) {
  return Guarded(static_cast<CTavColDsc*>(nullptr), [&]() -> CTavColDsc* {
    if (!CheckReady()) return nullptr;
    if (i < 0 || i >= ColumnDescCount()) Fail(kTavStmtBadDescriptorIndex);
    return TavGetColumn(*mDiag, i);
  });
}

// Counterpart of BindParamAt for result columns. The binding made here is only a destination;
// Execute fills it through StoreRow when a single-row select delivers its row.
int CTavClientStmt::BindColumnAt(int32_t i, void* address, int16_t* indicator, int32_t length, int32_t type,
                                 CTavValue* value, bool byValue) {
  const int32_t n = ColumnDescCount();
  if (i < 0 || i >= n) Fail(kTavStmtBadDescriptorIndex);
  if (byValue && !value) Fail(kTavErrBadArguments);
  // Once this array exists GetColumnVar refuses to work, and a single-row select cannot be
  // executed until each column is bound. DropBindings is what lifts both effects.
  if (!mColumnBinds) mColumnBinds = new CTavVarBindArray(n);
  CTavColDsc* column = TavGetColumn(*mDiag, i);
  CTavVarBind* bind = mColumnBinds->At(i);
  if (!bind) Fail(kTavStmtBadDescriptorIndex);
  const int ok = byValue ? bind->BindValueToColumn(value, column)
                         : bind->BindVarToColumn(type, address, indicator, length, column);
  if (!ok) {
    // A refused value binding would still count as bound: the column is
    // left unbound instead, so a later execution asks for it (1799).
    bind->Clear();
    Fail(kTavStmtTypeMismatch);
  }
  return 1;
}

int CTavClientStmt::BindColumnValue(int32_t i, CTavValue* value) {
  return Guarded(0, [&] {
    if (!CheckReady()) return 0;
    return BindColumnAt(i, nullptr, nullptr, 0, 0, value, true);
  });
}

int CTavClientStmt::BindColumnVar(int32_t i, void* address, int16_t* indicator, int32_t length, int32_t type) {
  return Guarded(0, [&] {
    if (!CheckReady()) return 0;
    return BindColumnAt(i, address, indicator, length, type, nullptr, false);
  });
}

// There are three outcomes: 1 when the value was assigned, a plain 0 without a condition of its
// own when the column has no delivered value, and a raise for a bad index, a null value or a type
// mismatch. The two public callers differ only in how they pass a raise on.
int CTavClientStmt::AssignColumn(int32_t i, CTavValue* value) {
  if (!CheckReady()) return 0;
  if (i < 0 || i >= ColumnDescCount()) Fail(kTavStmtBadDescriptorIndex);
  if (!value) Fail(kTavErrBadArguments);
  const CTavValue* delivered = TargetValue(mDiag, i);
  if (!delivered) return 0;
  if (!value->Assign(delivered)) Fail(kTavStmtTypeMismatch);
  return 1;
}

int CTavClientStmt::GetColumnValue(int32_t i, CTavValue* value) {
  return Guarded(0, [&] { return AssignColumn(i, value); });
}

// Uses the same assignment as GetColumnValue, but on failure only the code is raised and the
// conditions stay in this statement's area.
int CTavClientStmt::FetchColumnValue(int32_t i, CTavValue* value) {
  return GuardedCodeOnly(0, [&] { return AssignColumn(i, value); });
}

int CTavClientStmt::GetColumnVar(int32_t i, void* address, int16_t* indicator, int32_t length, int32_t type) {
  return Guarded(0, [&] {
    if (!CheckReady()) return 0;
    if (i < 0 || i >= ColumnDescCount()) Fail(kTavStmtBadDescriptorIndex);
    // Columns are either bound in advance or read one by one into variables. After the first
    // successful column binding this method is closed until the bindings are dropped.
    if (mColumnBinds) Fail(kTavStmtColumnsBound);
    const CTavValue* delivered = TargetValue(mDiag, i);
    // A column without a delivered value has nothing to store.
    if (!delivered) Fail(kTavStmtUsingRequiredResults);
    // The binding lives only for this call, so the statement does not hold on to the caller's
    // address, unlike BindColumnVar, whose variable must stay valid for as long as it is bound.
    CTavVarBind temporary;
    temporary.SetVarOnly(type, address, indicator, length);
    return temporary.StoreToVar(delivered, mDiag);
  });
}

// Sends nothing itself: it brings the bound values up to date for the request that follows.
// Variables are read here at each execution, not just when bound, so they must still exist then,
// and a changed variable takes effect without a new binding. A statement with no parameter
// bindings passes with 1.
int CTavClientStmt::SendParams() {
  return TavGuarded([&] {
    if (mParamBinds) {
      if (!mParamBinds->AllBound()) Fail(kTavStmtUsingRequiredParams);
      // LoadAll has three kinds of answer: negative for a value that would be truncated, 0 for
      // another mismatch, and anything else for success. The completeness check goes first, so no
      // variable is read while a binding is still missing.
      const int loaded = mParamBinds->LoadAll();
      // A variable whose text or bits do not fit its value: nothing is sent.
      if (loaded < 0) Fail(kTavStringTruncation);
      if (loaded == 0) Fail(kTavStmtUsingMismatch);
    }
    return 1;
  });
}

// Reads what the last reply left in the area and sends no request. The handle is only tested for
// being non-zero, and `missing` is the code raised when it is not there, so that each kind of
// statement can supply its own handle and its own code.
int32_t CTavClientStmt::ReadColumnData(int32_t i, void* buffer, int32_t offset, int32_t size, int sizeOnly,
                                       TavDrvHandle handle, TavConditionCode missing) {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  return GuardedCodeOnly(int32_t(0), [&]() -> int32_t {
    if (i < 0 || i >= ColumnDescCount()) Fail(kTavStmtBadDescriptorIndex);
    if (!handle || !mProxy) Fail(missing);
    const CTavValue* value = TargetValue(mDiag, i);
    if (!value) return 0;
    // An opaque value whose native code is kTavStmtFirstPrivateNative or above is not handed out
    // as raw data. Its size is reported as 0 too, so a caller that asks for the size first gets a
    // consistent answer.
    if (value->IsOpaque() && value->NativeCode() >= kTavStmtFirstPrivateNative) return 0;
    if (sizeOnly) return value->DataSize();
    return value->GetData(static_cast<uint8_t*>(buffer), offset, size);
  });
}

// --- CTavSqlStmt -------------------------------------------------------------------------

CTavSqlStmt::CTavSqlStmt() = default;

// The driver's statement is freed while the proxy still exists, and quietly, because a destructor
// must not raise. The proxy is the statement's own clone, so no session object is needed here.
CTavSqlStmt::~CTavSqlStmt() {
  if (mStatement && mProxy && mDiag) TavQuietly([&] { mProxy->FreeStatement(mDiag, &mStatement); });
  // The descriptors go with the statement; the bindings must not outlive
  // the proxy's view of them either.
  DropBindings();
  delete mProxy;
  mProxy = nullptr;
}

// Relies on the statement code the area holds since the prepare. It raises without posting a
// condition itself, and its callers provide the guard.
int CTavSqlStmt::CheckNotCursorSpec() {
  if (!CheckReady()) return 0;
  if (mDiag->StatementCode() == kTavStmtCodeCursorSpec) TavThrow(kTavStmtUsingMismatch, 0, nullptr);
  return 1;
}

// The check needs a guard of its own because the base method's guard starts only when that method
// is entered. The other three binding overrides are built the same way.
int CTavSqlStmt::BindParamVarByName(const CTavIdent& name, void* address, int16_t* indicator, int32_t length,
                                    int32_t type) {
  return Guarded(0, [&] {
    if (!CheckNotCursorSpec()) return 0;
    return CTavClientStmt::BindParamVarByName(name, address, indicator, length, type);
  });
}

int CTavSqlStmt::BindParamValueByName(const CTavIdent& name, CTavValue* value) {
  return Guarded(0, [&] {
    if (!CheckNotCursorSpec()) return 0;
    return CTavClientStmt::BindParamValueByName(name, value);
  });
}

int CTavSqlStmt::BindParamVar(int32_t i, void* address, int16_t* indicator, int32_t length, int32_t type) {
  return Guarded(0, [&] {
    if (!CheckNotCursorSpec()) return 0;
    return CTavClientStmt::BindParamVar(i, address, indicator, length, type);
  });
}

int CTavSqlStmt::BindParamValue(int32_t i, CTavValue* value) {
  return Guarded(0, [&] {
    if (!CheckNotCursorSpec()) return 0;
    return CTavClientStmt::BindParamValue(i, value);
  });
}

int32_t CTavSqlStmt::GetColumnData(int32_t i, void* buffer, int32_t offset, int32_t size) {
  return ReadColumnData(i, buffer, offset, size, 0, mStatement, kTavStmtBadStatementName);
}

int32_t CTavSqlStmt::GetColumnDataSize(int32_t i) {
  // The null buffer and the zero offset and size are not looked at, since the sizeOnly argument of
  // 1 returns before the data is copied.
  return ReadColumnData(i, nullptr, 0, 0, 1, mStatement, kTavStmtBadStatementName);
}

// Prepares either a new statement or one that was prepared before. The connection handle and a
// proxy clone are taken over only after the request has succeeded, and later operations use these
// instead of the session.
int CTavSqlStmt::PrepareOn(CTavClientSession* session, const CTavUcStr& text, bool interDb) {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  return Guarded(0, [&] {
    mDiag->Clear();
    CTavDriverProxy* proxy = session ? session->Proxy() : nullptr;
    // Tested before anything is given up, so a call with an unusable session leaves the earlier
    // bindings, handle and proxy in place.
    if (!session || !session->mConnection || !proxy) Fail(kTavStmtNoConnection);
    // The bindings were sized and typed for the previous text. The new one may have other
    // parameters and columns, so they have to be made again after each prepare.
    DropBindings();
    // A handle of another proxy state (a session of another application)
    // means nothing to this session's proxy, or names a statement of someone
    // else there: it is freed through its own proxy first.
    if (mProxy && mProxy->State() != proxy->State()) {
      if (mStatement) TavQuietly([&] { mProxy->FreeStatement(mDiag, &mStatement); });
      // Cleared even if the quiet free failed; otherwise the old handle would be passed to the new
      // proxy below.
      mStatement = 0;
      delete mProxy;
      mProxy = nullptr;
      mDiag->Clear();
    }
    // When the statement is prepared again on the same proxy state, mStatement still holds its
    // earlier handle, and the proxy receives it by address.
    const int result = interDb ? proxy->PrepareInterDb(mDiag, session->mConnection, &mStatement, &text)
                               : proxy->Prepare(mDiag, session->mConnection, &mStatement, &text);
    if (result != 1) return 0;
    mConnection = session->mConnection;
    // A clone kept from an earlier prepare is used again; at this point it is known to share the
    // session's proxy state.
    if (!mProxy) {
      mProxy = proxy->Clone();
      if (!mProxy) Fail(kTavErrNoMemory);
    }
    return 1;
  });
}

int CTavSqlStmt::Prepare(CTavClientSession* session, const CTavUcStr& text) { return PrepareOn(session, text, false); }

int CTavSqlStmt::Free() {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  return Guarded(0, [&] {
    mDiag->Clear();
    if (!mStatement || !mProxy) Fail(kTavStmtBadStatementName);
    // Dropped before the request, so a free that fails still leaves the statement without
    // bindings.
    DropBindings();
    const int result = mProxy->FreeStatement(mDiag, &mStatement);
    // The handle and proxy are given up only on success. After any other result Free can be called
    // again, and the destructor makes a further attempt. After a success, Execute and Free raise
    // kTavStmtBadStatementName until the next prepare.
    if (result == 1) {
      delete mProxy;
      mProxy = nullptr;
      mStatement = 0;
    }
    return result;
  });
}

int CTavSqlStmt::Execute() {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  return Guarded(0, [&] {
    // The parameter descriptors and the statement code are used after this call, so the method
    // depends on Clear removing the conditions but not those.
    mDiag->Clear();
    if (!mStatement || !mProxy) Fail(kTavStmtBadStatementName);
    if (!SendParams()) return 0;
    // Read before the request: the reply stamps its own statement code.
    const bool singleRow = mDiag->StatementCode() == kTavStmtCodeSingleRowSelect;
    // Checked before the request, so a select without a complete set of destinations is never run
    // in the driver.
    if (singleRow && (!mColumnBinds || !mColumnBinds->AllBound())) Fail(kTavStmtUsingRequiredResults);
    const int result = mProxy->Execute(mDiag, mStatement);
    // The row arrives with the reply to the execute and is stored at once. The statement answers 1
    // only if that succeeds too, so 0 can also mean that the select ran but its row could not be
    // stored.
    if (singleRow && result == 1) return mColumnBinds->StoreRow(mDiag) ? 1 : 0;
    return result;
  });
}

// Runs a text directly, without a prepared statement: mStatement, mProxy and the bindings are
// neither used nor changed. `request` selects the proxy call, 5 for native text, 6 for
// inter-database text and any other value, such as the 4 of ExecuteImmediate, for ordinary SQL.
int CTavSqlStmt::ExecuteOn(CTavClientSession* session, const CTavUcStr& text, int32_t request) {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  return Guarded(0, [&] {
    mDiag->Clear();
    CTavDriverProxy* proxy = session ? session->Proxy() : nullptr;
    if (!proxy) Fail(kTavStmtBadStatementName);
    switch (request) {
      case 5:
        return proxy->ExecuteNative(mDiag, session->mConnection, &text);
      case 6:
        return proxy->ExecuteImmediateInterDb(mDiag, session->mConnection, &text);
      default:
        return proxy->ExecuteImmediate(mDiag, session->mConnection, &text);
    }
  });
}

int CTavSqlStmt::ExecuteImmediate(CTavClientSession* session, const CTavUcStr& text) {
  return ExecuteOn(session, text, 4);
}

// --- CTavNativeStmt ------------------------------------------------------------------------

int CTavNativeStmt::Prepare(CTavClientSession* session, const CTavUcStr&) {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  return Guarded(0, [&] {
    mDiag->Clear();
    // A missing session is raised to the caller, unlike the refusal below, which is only posted.
    // Both end in 0, so the area has to be read to tell why.
    if (!session || !session->Proxy()) Fail(kTavStmtBadStatementName);
    // Refused without a raise: the condition stays in the area for the
    // caller to read, nothing is delivered to a client frame.
    mDiag->PostCode(kTavStmtNativePrepare);
    return 0;
  });
}

// Needs no guard, since past the area check nothing is raised: the refusal is posted and 0
// returned, whatever the state of the statement.
int CTavNativeStmt::Execute() {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  mDiag->Clear();
  mDiag->PostCode(kTavStmtNativeExecute);
  return 0;
}

int CTavNativeStmt::ExecuteImmediate(CTavClientSession* session, const CTavUcStr& text) {
  // For this class the immediate form is the native one, so the text goes out as request 5 and not
  // as the 4 used by the base class.
  return ExecuteNative(session, text);
}

int CTavNativeStmt::ExecuteNative(CTavClientSession* session, const CTavUcStr& text) {
  return ExecuteOn(session, text, 5);
}

// --- CTavInterDbStmt -----------------------------------------------------------------------

int CTavInterDbStmt::Prepare(CTavClientSession* session, const CTavUcStr& text) {
  // Only the proxy call differs from an ordinary prepare. Dropping the bindings, freeing a handle
  // of another proxy state and taking the clone are shared, so the inherited Execute and Free work
  // on the result unchanged.
  return PrepareOn(session, text, true);
}

int CTavInterDbStmt::ExecuteImmediate(CTavClientSession* session, const CTavUcStr& text) {
  return ExecuteOn(session, text, 6);
}
