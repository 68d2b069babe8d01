// Test helper of the cursor tests: statements prepared from SQL text on the
// in-memory driver's session, cursors declared on them with targets for
// their columns, and fetches read back as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/parse/cursorspec.h"
#include "tav/values/char.h"
#include "tav/values/integer.h"
#include "tests/eval/inttables.h"
#include "tests/foundation/raised.h"
#include "tests/support/memdriver.h"

namespace tavtest {

// A value as text: "NULL", or its GetString text (ASCII assumed).
inline std::string ValueText(const CTavValue* v) {
  if (!v) return "<none>";
  if (v->IsNull()) return "NULL";
  CTavUcStr text;
  v->GetString(&text);
  std::string narrow;
  for (int32_t i = 0; i < text.Length(); ++i) narrow += char(text.Text()[i]);
  return narrow;
}

class CursorTest : public ::testing::Test {
 public:
  // A raised condition as fetch results show it: "#" and the code in hex.
  static std::string Code(TavConditionCode code) {
    char text[16];
    snprintf(text, sizeof text, "#%X", unsigned(code));
    return text;
  }

 protected:
  CTavMemDbms& Dbms() { return mFx.Dbms(); }
  CTavSession& Session() { return mFx.Session(); }
  CTavDDA& Area() { return mFx.Diagnostics(); }
  TavMemLog& Log() { return mFx.Log(); }

  // Empties the area as a new request would: no conditions, no
  // descriptors, statement code 0.
  void NewRequest() {
    Area().Clear();
    Area().SetColumns(nullptr);
    Area().SetTargets(nullptr);
    Area().SetStatementCode(0);
  }

  // A new session statement prepared from `text`; *code receives what the
  // preparation raised (0 for nothing).
  CTavExecStmt* Prepare(const std::string& text, TavConditionCode* code = nullptr) {
    NewRequest();
    CTavSrvStmt* made = nullptr;
    Session().AllocStatement(&made);
    auto* statement = static_cast<CTavExecStmt*>(made);
    const CTavUcStr sql(text.c_str());
    const TavConditionCode raised = RaisedBy([&] { statement->Prepare(&sql); });
    if (code) *code = raised;
    else EXPECT_EQ(raised, 0u) << text;
    return statement;
  }

  // Declares `name` on a prepared cursor specification as the declaring
  // request does (statement code 18), then makes one target per column.
  CTavExecCursor* Declare(CTavExecStmt* statement, const char* name, int32_t scroll, int32_t insensitive,
                          TavConditionCode* code = nullptr) {
    Area().Clear();
    Area().SetStatementCode(kTavStmtCursorSpec);
    CTavSrvCursor* made = nullptr;
    const CTavIdent ident{CTavUcStr(name)};
    const TavConditionCode raised =
        RaisedBy([&] { statement->AllocCursor(&made, &ident, scroll, insensitive); });
    if (code) *code = raised;
    else EXPECT_EQ(raised, 0u) << name;
    if (!Area().Targets() && Area().Columns()) RaisedBy([&] { Area().MakeTargets(); });
    return static_cast<CTavExecCursor*>(made);
  }

  CTavExecCursor* DeclareText(const std::string& text, int32_t scroll, int32_t insensitive,
                              const char* name = "C") {
    return Declare(Prepare(text), name, scroll, insensitive);
  }

  // A declaration that failed left no cursor: the steps on it fail the
  // test instead of crashing it.
  static constexpr TavConditionCode kNoCursor = 0xFFFFFFFFu;
  static bool Missing(CTavExecCursor* cursor) {
    if (cursor) return false;
    ADD_FAILURE() << "no cursor was declared";
    return true;
  }

  TavConditionCode Open(CTavExecCursor* cursor) {
    if (Missing(cursor)) return kNoCursor;
    return RaisedBy([&] { cursor->Open(); });
  }
  TavConditionCode Close(CTavExecCursor* cursor) {
    if (Missing(cursor)) return kNoCursor;
    return RaisedBy([&] { cursor->Close(); });
  }

  // The targets as "v1|v2|...".
  std::string Targets() {
    std::string row;
    const int32_t n = TavGetColumnCount(Area());
    for (int32_t i = 0; i < n; ++i) {
      if (i) row += "|";
      CTavTargetDesc* target = TavGetTarget(Area(), i);
      row += ValueText(target ? target->Bound() : nullptr);
    }
    return row;
  }

  // One fetch: the row fetched, or "#<hex code>" for a raised condition.
  std::string Fetch(CTavExecCursor* cursor, int32_t orientation, int32_t offset = 0) {
    if (Missing(cursor)) return Code(kNoCursor);
    const TavConditionCode code = RaisedBy([&] { cursor->Fetch(orientation, offset); });
    if (code) return Code(code);
    return Targets();
  }

  // NEXT until the end: the rows, then the end condition.
  std::vector<std::string> FetchAll(CTavExecCursor* cursor) {
    std::vector<std::string> rows;
    for (int i = 0; i < 10000; ++i) {
      std::string row = Fetch(cursor, kTavFetchNext);
      rows.push_back(row);
      if (row[0] == '#') break;
    }
    return rows;
  }

  int32_t Info(CTavExecCursor* cursor, int32_t code) {
    int32_t value = -99;
    if (Missing(cursor)) return value;
    cursor->GetInfo(code, &value);
    return value;
  }

  // The execution context of a cursor's own steps.
  CTavExecContext CursorContext(CTavExecCursor* cursor) {
    return CTavExecContext(&Session(), cursor->OwnStatement(), cursor);
  }

  // Driver fetches of the cursors opened on `table` so far.
  int32_t DriverFetches(const char* table) {
    int32_t sum = 0;
    for (const TavMemCursorRecord& r : Log().mCursors)
      if (r.mTable == table) sum += r.mFetches;
    return sum;
  }

  TavMemFixture mFx;
};

}  // namespace tavtest
