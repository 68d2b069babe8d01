// End-to-end client program 3: connects to an environment of TAV.INI and,
// through a cursor over the PARTS rows whose PARTNO begins with "E2E",
// adds `delta` to each row's QTY with a positioned UPDATE of the current
// row built from the row's own column values; prints one line a row.
#include <cstdio>
#include <memory>

#include "tav/client/clientapp.h"
#include "tav/client/cursor.h"
#include "tav/client/session.h"
#include "tav/client/stmt.h"
#include "tav/values/coldsc.h"
#include "tav/values/value.h"
#include "tests/client/programs/e2eclient.h"

using namespace e2eclient;

namespace {

int Run(const char* environment, int32_t delta) {
  CTavClientApp app;
  if (app.Init() != 1) return Failed("Init", app);
  CTavClientSession session(&app);
  if (session.Connect(Wide(environment), Wide(""), Wide("")) != 1) return Failed("Connect", session);

  CTavSqlStmt query;
  if (query.Prepare(&session, Wide("SELECT PARTNO, QTY FROM PARTS WHERE PARTNO LIKE 'E2E%' FOR UPDATE OF QTY")) != 1)
    return Failed("Prepare", query);
  CTavClientCursor cursor;
  if (cursor.Declare(&query, CTavIdent("C1"), 0, 0) != 1) return Failed("Declare", cursor);
  if (cursor.Open() != 1) return Failed("Open", cursor);

  int32_t rows = 0;
  for (;;) {
    if (cursor.FetchNext() != 1) {
      const int32_t code = LastCode(cursor);
      if (code == kTavCursorEndOfSet || code == kTavCursorNoData) break;
      return Failed("FetchNext", cursor);
    }
    std::unique_ptr<CTavColDscList> row(cursor.CurrentRowColumns());
    if (!row) return Failed("CurrentRowColumns", cursor);
    const int32_t q = row->Find(CTavIdent("QTY"));
    const int32_t p = row->Find(CTavIdent("PARTNO"));
    CTavValue* qty = q >= 0 ? row->At(q).Type() : nullptr;
    CTavValue* partno = p >= 0 ? row->At(p).Type() : nullptr;
    int32_t before = 0;
    if (!qty || !partno || qty->IsNull() || qty->GetLong(&before) != 1) {
      fprintf(stderr, "CurrentRowColumns: no PARTNO or QTY value\n");
      return 1;
    }
    CTavUcStr key;
    partno->GetString(&key);
    // Only QTY is set: a column without value object is left out of SET.
    CTavColDscList set(1);
    set.At(0).SetName(CTavIdent("QTY"));
    set.At(0).SetType(qty);
    set.At(0).Type()->SetLong(before + delta);
    if (cursor.UpdateCurrent(&set) != 1) return Failed("UpdateCurrent", cursor);
    std::string text = Narrow(key);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    printf("%s %d->%d\n", text.c_str(), int(before), int(before + delta));
    ++rows;
  }
  if (cursor.Close() != 1) return Failed("Close", cursor);
  if (session.HasCapability(kTavCapTransactions) && session.Commit() != 1) return Failed("Commit", session);
  printf("updated %d\n", int(rows));
  return 0;
}

// A signed decimal in -99999..99999; false for anything else.
bool Delta(const char* text, int32_t* out) {
  auto [end, error] = std::from_chars(text, text + std::char_traits<char>::length(text), *out);
  return error == std::errc() && *end == 0 && *out >= -99999 && *out <= 99999;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t delta = 0;
  if (argc != 3 || !Delta(argv[2], &delta)) return Usage("tavtest_cliupdate <environment> <delta>");
  return Run(argv[1], delta);
}
