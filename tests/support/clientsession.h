// Test helper of the tests that go through the TAV client interface: an
// application with one session on an environment, SQL and native statements
// sent through the client statement classes, the rows of a query read
// through a client cursor, and the conditions a client object holds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tav/client/clientapp.h"
#include "tav/client/cursor.h"
#include "tav/client/session.h"
#include "tav/client/stmt.h"
#include "tav/foundation/dda.h"
#include "tav/protocol/channel.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/proxy.h"
#include "tav/protocol/registry.h"
#include "tests/server/proxyclient.h"

namespace clienttest {

using proxytest::Narrow;
using proxytest::Wide;
using Rows = std::vector<std::vector<std::string>>;

// "<code> <message>" of every condition `object` holds, most recent first.
inline std::string Conditions(CTavClientObj& object) {
  std::string out;
  const int32_t n = object.ConditionCount();
  for (int32_t i = 0; i < n; ++i) {
    if (!out.empty()) out += "; ";
    out += std::to_string(object.ConditionCode(i));
    if (const CTavUcStr* message = object.ConditionMessage(i)) out += " " + Narrow(*message);
  }
  return out;
}

// The codes of the conditions `object` holds, oldest first.
inline std::vector<int32_t> Codes(CTavClientObj& object) {
  std::vector<int32_t> out;
  for (int32_t i = object.ConditionCount() - 1; i >= 0; --i) out.push_back(object.ConditionCode(i));
  return out;
}

// True when a condition of `object` has `code`, and `text` in its message
// when `text` is given (a driver's own diagnostics share one code and differ
// in their texts).
inline bool Holds(CTavClientObj& object, TavConditionCode code, const std::string& text = "") {
  for (int32_t i = 0; i < object.ConditionCount(); ++i) {
    if (object.ConditionCode(i) != int32_t(code)) continue;
    if (text.empty()) return true;
    const CTavUcStr* message = object.ConditionMessage(i);
    if (message && Narrow(*message).find(text) != std::string::npos) return true;
  }
  return false;
}

// The target values of the cursor's current row as text (NULL as
// proxytest::kNull, texts as delivered).
inline std::vector<std::string> CurrentRow(CTavClientObj& cursor) {
  std::vector<std::string> row;
  CTavDDA* area = cursor.Area();
  const int32_t n = TavGetColumnCount(*area);
  for (int32_t i = 0; i < n; ++i) {
    CTavValue* v = TavGetTarget(*area, i)->Bound();
    if (!v || v->IsNull()) {
      row.push_back(proxytest::kNull);
    } else {
      CTavUcStr s;
      v->GetString(&s);
      row.push_back(Narrow(s));
    }
  }
  return row;
}

// Rows the channel of `cursor` holds read ahead and not yet delivered (-1
// without a channel).
inline int32_t AheadPending(CTavClientObj& cursor) {
  const TavProxyState* state = cursor.Proxy() ? cursor.Proxy()->State() : nullptr;
  const TavHandleEntry* entry = state && state->mCursors ? state->mCursors->Lookup(cursor.mCursor) : nullptr;
  return entry ? static_cast<CTavChannel*>(entry->mObject)->AheadPending() : -1;
}

// Rows the channel of `cursor` delivered in the lean form of a batch.
inline uint32_t AheadLeanRows(CTavClientObj& cursor) {
  const TavProxyState* state = cursor.Proxy() ? cursor.Proxy()->State() : nullptr;
  const TavHandleEntry* entry = state && state->mCursors ? state->mCursors->Lookup(cursor.mCursor) : nullptr;
  return entry ? static_cast<CTavChannel*>(entry->mObject)->AheadLeanRows() : 0;
}

// Read-ahead of the test's process switched on or off, on again after.
struct ReadAheadScope {
  explicit ReadAheadScope(bool on) { TavSetReadAhead(on); }
  ~ReadAheadScope() { TavSetReadAhead(true); }
  ReadAheadScope(const ReadAheadScope&) = delete;
  ReadAheadScope& operator=(const ReadAheadScope&) = delete;
};

// One client application with one session on an environment.
class Client {
 public:
  // Init and Connect; check Connected() (the conditions are in Session()).
  explicit Client(const std::string& environment, const std::string& user = "", const std::string& password = "") {
    mApp = std::make_unique<CTavClientApp>();
    if (mApp->Init() != 1) return;
    mSession = std::make_unique<CTavClientSession>(mApp.get());
    mSession->Connect(Wide(environment), Wide(user), Wide(password));
  }
  ~Client() {
    mLast.reset();
    mSession.reset();
    mApp.reset();
  }
  bool Connected() const { return mSession && mSession->IsConnected(); }
  CTavClientSession& Session() { return *mSession; }

  // Executes `sql` at once. 1 on success; the statement's conditions stay
  // in Last() either way.
  int Exec(const std::string& sql) { return ExecText(Wide(sql)); }
  int ExecText(const CTavUcStr& sql) {
    auto statement = std::make_unique<CTavSqlStmt>();
    const int result = statement->ExecuteImmediate(mSession.get(), sql);
    mLast = std::move(statement);
    return result;
  }
  // Sends `text` as a native statement. 1 on success.
  int Native(const std::string& text) { return NativeText(Wide(text)); }
  int NativeText(const CTavUcStr& text) {
    auto native = std::make_unique<CTavNativeStmt>();
    const int result = native->ExecuteNative(mSession.get(), text);
    mLast = std::move(native);
    return result;
  }
  // Prepares `sql`, binds `params` (owned by the caller) and executes it.
  int Run(const std::string& sql, const std::vector<CTavValue*>& params) {
    auto statement = std::make_unique<CTavSqlStmt>();
    int result = statement->Prepare(mSession.get(), Wide(sql));
    for (size_t i = 0; result == 1 && i < params.size(); ++i) {
      result = statement->BindParamValue(static_cast<int32_t>(i), params[i]);
    }
    if (result == 1) result = statement->Execute();
    mLast = std::move(statement);
    return result;
  }
  // Prepares `sql`, runs it as a forward cursor and reads every row as text
  // (CurrentRow). 1 on success; on failure Last() holds the failing
  // object's conditions.
  int Query(const std::string& sql, Rows* rows) {
    rows->clear();
    auto statement = std::make_unique<CTavSqlStmt>();
    if (statement->Prepare(mSession.get(), Wide(sql)) != 1) {
      mLast = std::move(statement);
      return 0;
    }
    auto cursor = std::make_unique<CTavClientCursor>();
    const CTavIdent name(("Q" + std::to_string(++mQueries)).c_str());
    if (cursor->Declare(statement.get(), name, 0, 0) != 1 || cursor->Open() != 1) {
      mLast = std::move(cursor);
      return 0;
    }
    int result = 1;
    for (;;) {
      if (cursor->FetchNext() != 1) {
        const int32_t code = cursor->ConditionCount() > 0 ? cursor->ConditionCode(0) : 0;
        if (code != kTavCursorEndOfSet && code != kTavCursorNoData) result = 0;
        break;
      }
      rows->push_back(CurrentRow(*cursor));
    }
    if (result != 1) {
      mLast = std::move(cursor);
      return 0;
    }
    cursor->Close();
    mLast = std::move(statement);
    return 1;
  }
  // The object of the last Exec, Native, Run or failed Query.
  CTavClientObj& Last() { return *mLast; }
  std::string LastConditions() { return mLast ? Conditions(*mLast) : std::string(); }
  // The session's answer to GetInfo `code` (-7 when it answers nothing).
  int32_t Info(int32_t code) {
    int32_t value = -7;
    mSession->GetInfo(code, &value);
    return value;
  }

 private:
  std::unique_ptr<CTavClientApp> mApp;
  std::unique_ptr<CTavClientSession> mSession;
  std::unique_ptr<CTavClientObj> mLast;
  int32_t mQueries = 0;
};

}  // namespace clienttest
