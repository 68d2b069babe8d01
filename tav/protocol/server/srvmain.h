// Driver framework: the server process that every driver program runs — its
// main routine and window, the listener of the system channel, one thread per
// connection, the Win32s window requests, and the trace console.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/wndmsg.h"
#include "tav/protocol/ipc.h"
#include "tav/protocol/srvipc.h"

class CTavDriverServer;
class CTavSrvHandle;

// ---------------------------------------------------------------------------
// Watching the client's connecting thread
// ---------------------------------------------------------------------------

// The connection mapping (kTavConnMappingSize, ipc.h) is the 65536-byte
// record block followed by a watch area of kTavConnWatchSize bytes. At kTavConnWatchOffset the driver places a
// shared mutex (PlatSharedMutexInit: robust, process-shared) before it
// answers the connect. The
// client's connecting thread locks it as soon as it has mapped the block and
// keeps it locked until its disconnect exchange is complete; it unlocks it
// on that same thread before it unmaps the block (a thread must never die
// or lock other robust mutexes while one it holds is unmapped). A client
// that maps only 65536 bytes simply is not watched this way.
//
// The connection thread tests the mutex with a timed lock between its waits:
// a dead holder (the thread ended without unlocking), or a successful lock
// after the mutex was once seen held, counts as the end of the client.

// ---------------------------------------------------------------------------
// Holders of ".sys.sem" counts
// ---------------------------------------------------------------------------

// The holder table of ".sys.sem" counts: kTavHolderSuffix, TavHolderRecord
// and TavHolderClear in ipc.h.

// ---------------------------------------------------------------------------
// The process
// ---------------------------------------------------------------------------

// The listener's record of one connection (driver memory only).
struct TavSrvConnection {
  CTavDriverServer* mServer = nullptr;  // owned until the connection ends
  TavSrvConnObjects mObjects;           // semaphores and the mapping (record block + watch area)
  PlatProcess mClient;                  // the client process
  int32_t mClientPid = 0;
  CTavSrvHandle* mRoot = nullptr;       // root of the connection's handle tree, owned
  CTavSysChannel* mSys = nullptr;       // the listener's system channel (one reference)
  uint32_t mHandle = 0;                 // the handle the connect reply gave out
};

// The driver program's main routine: names the server after the program
// (argv[0], or /proc/self/exe when argv is empty), creates the window
// "TAV DBMS Server: <base>", calls TavDriverStartup when the library started,
// publishes the system channel (TavStartServerIpc, with TavListenerThread as
// its serve routine, or the window requests on Win32s) and runs the message
// loop. Answers 0 when the start fails (after TavDriverShutdown). The normal
// end is the window's destroy, which ends the process with exit code 0.
int TavServerMain(int argc, char** argv);

// The server window's procedure: kPlatWmCreate initialises the console; a
// destroy message from outside the loop's own end asks the loop to finish,
// after which the process ends (TavDriverShutdown, the IPC environment
// deleted, TavLibStop, exit code 0); on Win32s the request message with
// parameter 0x5A7E is served by TavServeWindowRequest. Others answer 0.
int64_t TavServerWndProc(void* context, const PlatWndMessage& message);

// The serve routine of the system channel (see TavServeRoutine): connect,
// disconnect and sub-request 17; ends the driver when, after a quiet wait,
// a connection has been made, none is active and all 255 counts are free.
// Takes over the caller's reference to `sys`.
void TavListenerThread(CTavSysChannel* sys);

// One connection's thread: waits for requests (watching the client's process
// and connecting thread), dispatches them and ends the connection. Owns and
// finally frees `connection`. Never raises.
void TavConnectionThread(TavSrvConnection* connection);

// Win32s: serves one window request (packet + record in `message`), writing
// the answer packet and reply record into message.reply. Never raises: a
// failure travels in the packet's error word.
void TavServeWindowRequest(const PlatWndMessage& message);

// ---------------------------------------------------------------------------
// Trace console
// ---------------------------------------------------------------------------

// The console: a ring of 25 lines of 80 columns. Backspace steps back one
// column and clears that cell; tab is ignored; line feed starts a new
// (cleared) line; carriage return goes to column 0; characters beyond column
// 80 are dropped. While [TAV] Debug=Yes, every character the ring keeps (and
// each line feed, carriage return and backspace) is also written to standard
// error, which is the TAV.INI log file when a client started the driver.
// Thread-safe.
void TavConsoleWrite(const char* text);
// printf-style trace, only while debugging is enabled: the text goes to the
// console in pieces of 80 characters, each followed by a line feed, and then
// the rest. Output beyond 1023 bytes is cut. For driver code; format strings
// must be the program's own (never text from a peer or a file), and floating
// point conversions are not to be used (they depend on the locale).
void TavTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
