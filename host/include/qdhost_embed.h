// Embedding the host: what korv runs on, and how module tests drive the
// host in-process (create, load modules, run script lines, reach the
// drawing). One host per process.
#ifndef QDHOST_EMBED_H
#define QDHOST_EMBED_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/include/qdhost.h"

// Starts the host (no drawing yet). strictNames: symbol names may not
// start with a digit.
void QdEmbedStart(bool strictNames);
// Loads a module (dlopen, _SetqdrxPtp, message 1, and 3 when a drawing is
// open); false, with a message, when it is refused.
bool QdEmbedLoadModule(const std::string& path);
// Runs one line (UTF-8) as typed at the current prompt: a command, an
// expression, a directive, a comment. `where` names the script and line in
// messages ("" at a terminal). False once the session has ended (QUIT).
bool QdEmbedRunLine(const std::string& utf8, const std::string& where);
// Runs every line of a script file; false when it cannot be read.
bool QdEmbedRunScript(const std::string& path);
// Lines that the next prompts of module commands read (before the
// terminal), as typed answers.
void QdEmbedQueueInput(const std::vector<std::string>& lines);
// Drops the queued lines no prompt has read; answers how many there were.
size_t QdEmbedDropInput();
// Where prompts read when no script and no queued line is left: false at
// the end of input (a prompt then answers cancelled). The reader shows
// `prompt` (QdOutPrompt) before it reads. `secret`: the answer is a
// password, which a terminal must not show: its echo goes off before the
// prompt shows, so nothing typed ahead of the read is shown either. The
// reader tells QdOutTerminalRead whether the terminal showed the line.
void QdEmbedSetTerminalInput(std::function<bool(const char* prompt, std::string& line, bool secret)> next);
// The next command line from the terminal, its "Command: " prompt shown
// first on a line of its own; false at the end of input.
bool QdEmbedReadCommand(std::string& utf8);
// Ctrl-C while a command runs, from a signal handler (async-signal-safe):
// the next breakRequested answers 1. A Ctrl-C before a line is read from
// the terminal is dropped there: it stopped nothing.
void QdEmbedInterrupt();
// Whether a Ctrl-C came since the last ask (the ask forgets it).
bool QdEmbedTakeInterrupt();
// Where dialog files are looked for before the calling module's directory.
void QdEmbedSetDialogDir(const std::string& dir);
// Ends the session as QUIT does (message 2, unload) when it has not ended.
void QdEmbedStop();
// True when a script check or a script line failed.
bool QdEmbedFailed();
QdDbDatabase* QdEmbedDrawing();
// Everything shown so far, as a person sees it (UTF-8).
const std::string& QdEmbedTranscript();

#endif  // QDHOST_EMBED_H
