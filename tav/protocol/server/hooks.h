// Driver framework: the three hooks through which a driver program's own code
// enters the server frame. Every driver program (and every test driver)
// defines all three; the library only calls them.
#pragma once

class CTavDrvModule;

// A new driver module of this program (the driver's class derived from
// CTavDrvModule), owned by the caller; null when memory is exhausted.
// Called by CTavDriverServer::Init for every connection, which then calls the
// module's Init.
CTavDrvModule* TavCreateDriverModule();

// Called once by the server main before the system channel is published, and
// only when the library started: opens the driver's own message file (and
// whatever global data the driver keeps). Its answer and its failure are
// ignored.
int TavDriverStartup();

// Called by the server main after the message loop or a failed start, and by
// the window's destroy handler: frees the driver's global data and closes its
// message file.
void TavDriverShutdown();
