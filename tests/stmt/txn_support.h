// Test helper of the transaction and session tests: the in-memory fixture
// with statements run from SQL text through the session's statement
// objects, and small readers of the session's state.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/session.h"
#include "tests/foundation/raised.h"
#include "tests/support/memdriver.h"

namespace tavtest::txn {

// ASCII narrowing of a library string (other characters become '?').
inline std::string Narrow(const CTavUcStr& text) {
  std::string narrow;
  for (int32_t i = 0; i < text.Length(); ++i) {
    const char16_t c = text.Text()[i];
    narrow += c < 0x80 ? char(c) : '?';
  }
  return narrow;
}

// The driver's calls joined by " " ("B4,2 S E1 C").
inline std::string Calls(const TavMemLog& log) {
  std::string joined;
  for (const std::string& call : log.mCalls) {
    if (!joined.empty()) joined += ' ';
    joined += call;
  }
  return joined;
}

class TxnFixture : public TavMemFixture {
 public:
  // Allocates a library statement on the session and prepares `sql` on it;
  // the code raised (0 on success). The statement stays allocated in
  // *statement (null when allocation failed).
  TavConditionCode PrepareText(const std::string& sql, CTavSrvStmt** statement) {
    *statement = nullptr;
    TavConditionCode code = RaisedBy([&] { Session().AllocStatement(statement); });
    if (code) return code;
    const CTavUcStr text(sql.c_str());
    return RaisedBy([&] { (*statement)->Prepare(&text); });
  }

  // Prepares and executes `sql` on a new statement of the session and frees
  // it again; the first code raised, 0 on success.
  TavConditionCode RunSql(const std::string& sql) {
    CTavSrvStmt* statement = nullptr;
    TavConditionCode code = PrepareText(sql, &statement);
    if (!code) code = RaisedBy([&] { statement->Execute(); });
    if (statement) RaisedBy([&] { Session().FreeStatement(&statement); });
    return code;
  }

  // Runs `sql` and expects it to succeed.
  void Ok(const std::string& sql) { ASSERT_EQ(RunSql(sql), 0u) << sql; }

  // Sets the connection's capability word: with or without transactions.
  void WithTransactions(bool on) {
    Dbms().SetCapabilities(on ? 0xFF000000u | kTavCapTransactions : 0xFF000000u);
  }

  int32_t StatementCount() { return Session().Statements()->Count(); }
};

}  // namespace tavtest::txn
