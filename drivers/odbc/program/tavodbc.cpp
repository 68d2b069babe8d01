// The ODBC driver program: the library's driver server with the ODBC
// driver module. Its three hooks are the only way the server reaches the
// driver's own code.
#include "drivers/odbc/odbc.h"
#include "tav/protocol/server/hooks.h"
#include "tav/protocol/server/srvmain.h"

CTavDrvModule* TavCreateDriverModule() { return TavOdbcCreateModule(); }

int TavDriverStartup() { return TavOdbcDriverStartup(); }

void TavDriverShutdown() { TavOdbcDriverShutdown(); }

int main(int argc, char** argv) { return TavServerMain(argc, argv); }
