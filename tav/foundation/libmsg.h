// Runtime foundation: the library message service through which every
// built-in text is looked up by kind and number, with an English default.
// Texts come from the library message file (tavloc.xmx) while one is open;
// until then every lookup answers its default.
#pragma once

#include <cstdint>

class CTavMsgFile;
class CTavUcStr;

// Kinds of library messages.
constexpr int32_t kTavMsgKindCondition = 1;  // condition texts
constexpr int32_t kTavMsgKindOsError = 3;    // operating-system error texts
constexpr int32_t kTavMsgKindCharSet = 7;    // character-set texts
constexpr int32_t kTavMsgKindCollation = 8;  // collation texts

// Opens `path` as the library message file (the library start calls this
// with the tavloc.xmx it found). On success the new reader replaces the one
// open before, if any, and 1 is answered. On failure the previous state
// stays, and the code the reader met (posted already) is raised again; 0
// when that raise returns. REQUIRES: no other thread is looking up a
// message (the library start and stop run while the process has one thread).
int TavOpenLibMessageFile(const char* path);
// Closes and deletes the library message file; lookups answer defaults
// again. Answers 1. REQUIRES: as for TavOpenLibMessageFile.
int TavCloseLibMessageFile();
// The open library message file, null when none. The pointer stays valid
// only until TavCloseLibMessageFile or the next TavOpenLibMessageFile (the
// library start and its table loaders use it while single-threaded).
CTavMsgFile* TavLibMsgFile();

// Writes the text of message (kind, number) into `out`: the record's text
// from the library message file (converted through the file's character
// set); when the file lacks it, `defaultText` (narrow text of the active
// character set) or, when that is null, "Invalid message index and no
// default message"; when the library has not started (a library that was
// shut down starts again here, TavLibStart) or no message file is open,
// `defaultText` or "Cannot find tavloc.xmx and no default message". Answers 0 only when `out` is
// null, else 1. Raises only 0xA008 (from the assignment). Thread-safe: the
// text is copied under the reader's lock.
int TavLibMessage(int32_t kind, int32_t number, const char* defaultText, CTavUcStr* out);
// The same text copied into `buffer` of n UTF-16 units with
// CTavUcStr::CopyTo, inside a TRY level of its own: 1 on success, 0 when a
// condition was raised (nothing is raised to the caller).
int TavLibMessageToBuffer(int32_t kind, int32_t number, const char* defaultText, int32_t n,
                          char16_t* buffer);

// Formats a message pattern with its arguments: "%04X" becomes `unit` as
// four upper-case hexadecimal digits, "%s" becomes `name` (narrow text of
// the active character set; null gives nothing) and "%%" a single "%". A
// pattern holding any other "%" sequence is not used: `defaultText` is
// formatted in its place (a pattern can come from a file, and is never
// handed to a printf-style formatter). A null pattern formats the default.
void TavFormatLibText(const char16_t* pattern, const char* defaultText, char16_t unit, const char* name,
                      CTavUcStr* out);
// TavLibMessage(kind, number, defaultText) formatted by TavFormatLibText.
// Answers 0 only when `out` is null. Raises only 0xA008.
int TavLibMessageArgs(int32_t kind, int32_t number, const char* defaultText, char16_t unit, const char* name,
                      CTavUcStr* out);
