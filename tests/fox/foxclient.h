// Test helper of the FoxPro tests that go through the TAV client interface:
// an application and a session connected to the environment "Fox" of
// foxsql::FoxSqlTest, SQL and native statements sent through the client
// statement classes, and the rows of a query read through a client cursor.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tav/client/clientapp.h"
#include "tav/client/cursor.h"
#include "tav/client/session.h"
#include "tav/client/stmt.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/libstart.h"
#include "tests/fox/foxsql.h"

namespace foxclient {

using foxsql::Rows;
using proxytest::Narrow;
using proxytest::Wide;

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

// True when a condition of `object` has `code`, or carries `text` in its
// message when `text` is given (the driver's own diagnostics share one code
// and differ in their texts).
inline bool Holds(CTavClientObj& object, TavConditionCode code, const std::string& text = "") {
  const int32_t n = object.ConditionCount();
  for (int32_t i = 0; i < n; ++i) {
    if (object.ConditionCode(i) != int32_t(code)) continue;
    if (text.empty()) return true;
    const CTavUcStr* message = object.ConditionMessage(i);
    if (message && Narrow(*message).find(text) != std::string::npos) return true;
  }
  return false;
}

// One client application with one session on an environment.
class Client {
 public:
  // Init and Connect; check Connected() (the conditions are in Session()).
  explicit Client(const char* environment = "Fox") {
    mApp = std::make_unique<CTavClientApp>();
    if (mApp->Init() != 1) return;
    mSession = std::make_unique<CTavClientSession>(mApp.get());
    mSession->Connect(Wide(environment), Wide(""), Wide(""));
  }
  ~Client() {
    mSession.reset();
    mApp.reset();
  }
  bool Connected() const { return mSession && mSession->IsConnected(); }
  CTavClientSession& Session() { return *mSession; }

  // Executes `sql` at once. 1 on success; the statement's conditions stay
  // in Last() either way.
  int Exec(const std::string& sql) {
    auto statement = std::make_unique<CTavSqlStmt>();
    const int result = statement->ExecuteImmediate(mSession.get(), Wide(sql));
    mLast = std::move(statement);
    return result;
  }
  // Sends `text` as a native statement. 1 on success.
  int Native(const std::string& text) {
    auto native = std::make_unique<CTavNativeStmt>();
    const int result = native->ExecuteNative(mSession.get(), Wide(text));
    mLast = std::move(native);
    return result;
  }
  // Prepares `sql`, runs it as a cursor and reads every row as text
  // (NULL as proxytest::kNull, texts as delivered). 1 on success; on
  // failure Last() holds the failing object's conditions.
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
      CTavDDA* area = cursor->Area();
      const int32_t n = TavGetColumnCount(*area);
      std::vector<std::string> row;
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
      rows->push_back(std::move(row));
    }
    if (result == 1) {
      cursor->Close();
    } else {
      mLast = std::move(cursor);
      return 0;
    }
    mLast = std::move(statement);
    return result;
  }
  // The object of the last Exec, Native or failed Query.
  CTavClientObj& Last() { return *mLast; }
  std::string LastConditions() { return mLast ? Conditions(*mLast) : std::string(); }

 private:
  std::unique_ptr<CTavClientApp> mApp;
  std::unique_ptr<CTavClientSession> mSession;
  std::unique_ptr<CTavClientObj> mLast;
  int32_t mQueries = 0;
};

// FoxSqlTest with the library started in the test process for the client.
class FoxClientTest : public foxsql::FoxSqlTest {
 protected:
  void SetUp() override {
    foxsql::FoxSqlTest::SetUp();
    if (TavLibStartState() == 0) TavLibShutdown();
    ASSERT_TRUE(TavLibStart());
  }
};

}  // namespace foxclient
