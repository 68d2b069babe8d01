// A client process of the tavpdx tests: connects to the environment
// argv[1] and creates and drops the tables DATA.SALES.<argv[2]>_0 to _5 (one
// NUMERIC column each), or with argv[2] "query" reads every row of the
// query argv[3] through a cursor; exit status 0 when every step succeeded.
#include <cstdio>
#include <cstring>
#include <string>

#include "tav/client/clientapp.h"
#include "tav/client/cursor.h"
#include "tav/client/session.h"
#include "tav/client/stmt.h"
#include "tests/client/programs/e2eclient.h"

using namespace e2eclient;

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && strcmp(argv[2], "query") == 0)) return 2;
  CTavClientApp app;
  if (app.Init() != 1) return Failed("Init", app);
  CTavClientSession session(&app);
  if (session.Connect(Wide(argv[1]), Wide(""), Wide("")) != 1) return Failed("Connect", session);
  if (argc == 4) {
    CTavSqlStmt query;
    if (query.Prepare(&session, Wide(argv[3])) != 1) return Failed("Prepare", query);
    CTavClientCursor cursor;
    if (cursor.Declare(&query, CTavIdent("C1"), 0, 0) != 1) return Failed("Declare", cursor);
    if (cursor.Open() != 1) return Failed("Open", cursor);
    while (cursor.FetchNext() == 1) {
    }
    return session.Disconnect() == 1 ? 0 : Failed("Disconnect", session);
  }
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
