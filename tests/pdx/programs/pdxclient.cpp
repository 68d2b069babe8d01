// A client process of the tavpdx concurrency test: connects to the
// environment argv[1] and creates and drops the tables DATA.SALES.<argv[2]>_0
// to _5 (one NUMERIC column each); exit status 0 when every step succeeded.
#include <cstdio>
#include <string>

#include "tav/client/clientapp.h"
#include "tav/client/session.h"
#include "tav/client/stmt.h"
#include "tests/client/programs/e2eclient.h"

using namespace e2eclient;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  CTavClientApp app;
  if (app.Init() != 1) return Failed("Init", app);
  CTavClientSession session(&app);
  if (session.Connect(Wide(argv[1]), Wide(""), Wide("")) != 1) return Failed("Connect", session);
  for (int r = 0; r < 6; ++r) {
    const std::string name = std::string("DATA.SALES.") + argv[2] + "_" + std::to_string(r);
    CTavSqlStmt create;
    if (create.ExecuteImmediate(&session, Wide("CREATE TABLE " + name + " (A NUMERIC(8,2))")) != 1)
      return Failed("CREATE TABLE", create);
    CTavSqlStmt drop;
    if (drop.ExecuteImmediate(&session, Wide("DROP TABLE " + name + " RESTRICT")) != 1) return Failed("DROP TABLE", drop);
  }
  if (session.Disconnect() != 1) return Failed("Disconnect", session);
  return 0;
}
