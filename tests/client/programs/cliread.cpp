// End-to-end client program 2: connects to an environment of TAV.INI, reads
// the rows of PARTS whose PARTNO begins with "E2E" through a cursor with
// bound program variables, and prints one line a row and the count.
#include <cstdio>
#include <cstring>

#include "tav/client/clientapp.h"
#include "tav/client/cursor.h"
#include "tav/client/session.h"
#include "tav/client/stmt.h"
#include "tav/client/varbind.h"
#include "tests/client/programs/e2eclient.h"

using namespace e2eclient;

namespace {

// "PARTNO|NAME|PRICE|QTY|ADDED": texts without trailing blanks, the date as
// YYYY-MM-DD, NULL as "NULL".
std::string Line(const char* partno, const char* name, double price, int32_t qty, const TavAppDate& added,
                 int16_t addedIndicator) {
  auto trimmed = [](const char* text, size_t size) {
    std::string s(text, strnlen(text, size));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  std::string date = "NULL";
  if (addedIndicator >= 0) {
    auto two = [](int v) { return std::string(v < 10 ? "0" : "") + Decimal(int64_t(v)); };
    date = Decimal(int64_t(added.year)) + "-" + two(added.month) + "-" + two(added.day);
  }
  return trimmed(partno, 16) + "|" + trimmed(name, 32) + "|" + Decimal(price) + "|" + Decimal(int64_t(qty)) + "|" +
         date;
}

int Run(const char* environment) {
  CTavClientApp app;
  if (app.Init() != 1) return Failed("Init", app);
  CTavClientSession session(&app);
  if (session.Connect(Wide(environment), Wide(""), Wide("")) != 1) return Failed("Connect", session);

  CTavSqlStmt query;
  if (query.Prepare(&session, Wide("SELECT PARTNO, NAME, PRICE, QTY, ADDED FROM PARTS "
                                   "WHERE PARTNO LIKE 'E2E%' ORDER BY PARTNO")) != 1)
    return Failed("Prepare", query);
  CTavClientCursor cursor;
  if (cursor.Declare(&query, CTavIdent("C1"), 0, 0) != 1) return Failed("Declare", cursor);
  if (cursor.ColumnCount() != 5) {
    fprintf(stderr, "Declare: %d columns, not 5\n", int(cursor.ColumnCount()));
    return 1;
  }
  // Text buffers wider than the columns; cleared before every fetch so the
  // stored text ends in a NUL byte.
  char partno[16];
  char name[32];
  double price = 0;
  int32_t qty = 0;
  TavAppDate added{};
  int16_t indicators[5] = {};
  if (cursor.BindColumnVar(0, partno, &indicators[0], sizeof partno, kTavAppText) != 1 ||
      cursor.BindColumnVar(1, name, &indicators[1], sizeof name, kTavAppText) != 1 ||
      cursor.BindColumnVar(2, &price, &indicators[2], sizeof price, kTavAppDouble) != 1 ||
      cursor.BindColumnVar(3, &qty, &indicators[3], sizeof qty, kTavAppLong) != 1 ||
      cursor.BindColumnVar(4, &added, &indicators[4], sizeof added, kTavAppDate) != 1)
    return Failed("BindColumnVar", cursor);
  if (cursor.Open() != 1) return Failed("Open", cursor);

  int32_t rows = 0;
  for (;;) {
    memset(partno, 0, sizeof partno);
    memset(name, 0, sizeof name);
    if (cursor.FetchNext() != 1) {
      const int32_t code = LastCode(cursor);
      if (code == kTavCursorEndOfSet || code == kTavCursorNoData) break;
      return Failed("FetchNext", cursor);
    }
    printf("%s\n", Line(partno, name, price, qty, added, indicators[4]).c_str());
    ++rows;
  }
  if (cursor.Close() != 1) return Failed("Close", cursor);
  printf("rows %d\n", int(rows));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Usage("tavtest_cliread <environment>");
  return Run(argv[1]);
}
