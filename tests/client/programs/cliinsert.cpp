// End-to-end client program 1: connects to an environment of TAV.INI and
// inserts `count` rows into PARTS through one prepared INSERT whose
// parameters are bound program variables and a value object.
#include <cstdio>
#include <cstring>

#include "tav/client/clientapp.h"
#include "tav/client/session.h"
#include "tav/client/stmt.h"
#include "tav/client/varbind.h"
#include "tav/values/char.h"
#include "tests/client/programs/e2eclient.h"

using namespace e2eclient;

namespace {

int Run(const char* environment, int32_t count) {
  CTavClientApp app;
  if (app.Init() != 1) return Failed("Init", app);
  CTavClientSession session(&app);
  if (session.Connect(Wide(environment), Wide(""), Wide("")) != 1) return Failed("Connect", session);

  // Unqualified: the session's CATALOG and SCHEMA settings name the table.
  CTavSqlStmt insert;
  if (insert.Prepare(&session, Wide("INSERT INTO PARTS (PARTNO, NAME, PRICE, QTY, ADDED, ACTIVE) "
                                    "VALUES (?, ?, ?, ?, ?, 'T')")) != 1)
    return Failed("Prepare", insert);
  if (insert.ParamCount() != 5) {
    fprintf(stderr, "Prepare: %d parameters, not 5\n", int(insert.ParamCount()));
    return 1;
  }
  char partno[8];  // exactly the column's width: no terminator is sent
  CTavChar name(24);
  double price = 0;
  int32_t qty = 0;
  TavAppDate added{};
  int16_t addedIndicator = 0;
  if (insert.BindParamVar(0, partno, nullptr, sizeof partno, kTavAppText) != 1 ||
      insert.BindParamValue(1, &name) != 1 ||
      insert.BindParamVar(2, &price, nullptr, sizeof price, kTavAppDouble) != 1 ||
      insert.BindParamVar(3, &qty, nullptr, sizeof qty, kTavAppLong) != 1 ||
      insert.BindParamVar(4, &added, &addedIndicator, sizeof added, kTavAppDate) != 1)
    return Failed("BindParam", insert);

  // The variables are read again at every execution.
  for (int32_t k = 1; k <= count; ++k) {
    const PartRow row = RowOf(k);
    memcpy(partno, row.partno.data(), sizeof partno);
    name.SetString(Wide(row.name));
    price = row.price;
    qty = row.qty;
    addedIndicator = row.addedNull ? -1 : 0;
    added = TavAppDate{row.year, row.month, row.day, 0};
    if (insert.Execute() != 1) return Failed("Execute", insert);
  }
  if (session.HasCapability(kTavCapTransactions) && session.Commit() != 1) return Failed("Commit", session);
  if (insert.Free() != 1) return Failed("Free", insert);
  if (session.Disconnect() != 1) return Failed("Disconnect", session);
  if (app.Term() != 1) return Failed("Term", app);
  printf("inserted %d\n", int(count));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || Count(argv[2]) == 0) return Usage("tavtest_cliinsert <environment> <count 1..99999>");
  return Run(argv[1], Count(argv[2]));
}
