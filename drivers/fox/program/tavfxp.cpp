// The FoxPro driver program: the library's driver server with the FoxPro
// driver module. Its three hooks are the only way the server reaches the
// driver's own code.
#include "drivers/fox/module.h"
#include "tav/protocol/server/hooks.h"
#include "tav/protocol/server/srvmain.h"

CTavDrvModule* TavCreateDriverModule() { return TavFoxCreateModule(); }

int TavDriverStartup() { return TavFoxDriverStartup(); }

void TavDriverShutdown() { TavFoxDriverShutdown(); }

int main(int argc, char** argv) { return TavServerMain(argc, argv); }
