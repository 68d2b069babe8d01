// The Paradox driver program: the library's driver server with the Paradox
// driver module. Its three hooks are the only way the server reaches the
// driver's own code.
#include "drivers/pdx/module.h"
#include "tav/protocol/server/hooks.h"
#include "tav/protocol/server/srvmain.h"

CTavDrvModule* TavCreateDriverModule() { return TavPdxCreateModule(); }

int TavDriverStartup() { return TavPdxDriverStartup(); }

void TavDriverShutdown() { TavPdxDriverShutdown(); }

int main(int argc, char** argv) { return TavServerMain(argc, argv); }
