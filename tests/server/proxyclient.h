// Test helper of the server tests that talk to real driver processes: a
// client on the proxy with its own area, which prepares, declares, opens
// and fetches every row as text, and reads what an area's conditions say.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/proxy.h"
#include "tav/values/ident.h"
#include "tav/values/value.h"
#include "tests/protocol/chanfixture.h"

namespace proxytest {

using chantest::Raised;
using Rows = std::vector<std::vector<std::string>>;

inline constexpr const char* kNull = "<null>";

inline std::string Narrow(const CTavUcStr& s) {
  std::string out;
  for (int32_t i = 0; i < s.Length(); ++i) {
    const char16_t c = s.Text()[i];
    out += c < 128 ? static_cast<char>(c) : '?';
  }
  return out;
}

inline CTavUcStr Wide(const std::string& s) {
  CTavUcStr out;
  out.Assign(s.c_str());
  return out;
}

// Every text an area holds for its conditions: messages and the name items.
inline std::string AreaTexts(const CTavDDA& area) {
  std::string all;
  for (int32_t i = 0; i < area.Count(); ++i) {
    if (const CTavUcStr* m = area.Message(i)) all += Narrow(*m) + "\n";
    for (int32_t item : {kTavDiagServerName, kTavDiagConnectionName, kTavDiagCatalogName,
                         kTavDiagSchemaName, kTavDiagTableName, kTavDiagColumnName,
                         kTavDiagCursorName, kTavDiagMessageText}) {
      CTavUcStr value;
      if (area.GetItem(i, item, &value)) all += Narrow(value) + "\n";
    }
  }
  CTavUcStr server;
  if (area.GetServerName(&server)) all += Narrow(server) + "\n";
  return all;
}

inline bool AreaHolds(const CTavDDA& area, TavConditionCode code) {
  for (int32_t i = 0; i < area.Count(); ++i) {
    if (area.Code(i) == code) return true;
  }
  return false;
}

// One client of a driver: a proxy with its own area.
struct Client {
  CTavDDA mArea;
  CTavDriverProxy mProxy;
  TavDrvHandle mConnection = 0;
  int32_t mQueries = 0;

  Client() {
    mArea.Create(50);
    mProxy.Init(&mArea);
  }
  ~Client() {
    TavTry([&] { mProxy.TermRollback(&mArea); }, [](TavConditionCode) {});
  }
  TavConditionCode Connect(const char* env, const char* user = "", const char* password = "") {
    CTavUcStr e = Wide(env), u = Wide(user), p = Wide(password);
    return Raised([&] { mProxy.Connect(&mArea, &mConnection, &e, &u, &p); });
  }
  // Prepares `sql` (as an inter-database request when `interDb`), declares
  // a cursor on it and fetches every row as text; the code raised, 0 for none.
  TavConditionCode Query(const std::string& sql, bool interDb, Rows* rows) {
    rows->clear();
    TavDrvHandle statement = 0;
    TavDrvHandle cursor = 0;
    CTavUcStr text = Wide(sql);
    const CTavIdent name(("Q" + std::to_string(++mQueries)).c_str());
    bool open = false;
    const TavConditionCode code = Raised([&] {
      if (interDb)
        mProxy.PrepareInterDb(&mArea, mConnection, &statement, &text);
      else
        mProxy.Prepare(&mArea, mConnection, &statement, &text);
      mProxy.DeclareCursor(&mArea, statement, &cursor, &name, 0, 0);
      mProxy.OpenCursor(&mArea, cursor);
      open = true;
      mArea.MakeTargets();
      const int32_t n = TavGetColumnCount(mArea);
      while (FetchNext(cursor)) {
        std::vector<std::string> row;
        for (int32_t i = 0; i < n; ++i) {
          CTavValue* v = TavGetTarget(mArea, i)->Bound();
          CTavUcStr s;
          if (!v || v->IsNull()) {
            row.push_back(kNull);
          } else {
            v->GetString(&s);
            row.push_back(Narrow(s));
          }
        }
        rows->push_back(row);
      }
    });
    // What the failure left is kept for the caller; the statement goes.
    CTavDDA kept(mArea);
    if (open) Raised([&] { mProxy.CloseCursor(&mArea, cursor); });
    if (statement) Raised([&] { mProxy.FreeStatement(&mArea, &statement); });
    mArea = kept;
    return code;
  }
  // 1 with a row; 0 at the end of the rows (raised as 0x203 or answered).
  bool FetchNext(TavDrvHandle cursor) {
    int answer = 0;
    const TavConditionCode code =
        TavTry([&] { answer = mProxy.Fetch(&mArea, cursor, kTavFetchNext, 0); return TavConditionCode(0); },
               [](TavConditionCode c) { return c; });
    if (code == 0x203 || code == 0x200) return false;
    if (code != 0) TavThrow(code, 0, nullptr);
    return answer == 1;
  }
  TavConditionCode ExecuteInterDb(const std::string& sql) {
    CTavUcStr text = Wide(sql);
    return Raised([&] { mProxy.ExecuteImmediateInterDb(&mArea, mConnection, &text); });
  }
  TavConditionCode Execute(const std::string& sql) {
    CTavUcStr text = Wide(sql);
    return Raised([&] { mProxy.ExecuteImmediate(&mArea, mConnection, &text); });
  }
};

}  // namespace proxytest
