// Inner interface of the host library: its output, memory families and the
// text conversions the rest of the host shares. Not seen by modules.
#ifndef QDHOST_CORE_H
#define QDHOST_CORE_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/include/qdhost.h"

// Output. Everything the host shows goes through QdOut as host text: it is
// appended to the transcript (escapes shown as UTF-8) and, when a terminal
// is set, written there too.
void QdOut(std::string_view hostText);
// The transcript since the last QdTakeTranscript.
std::string QdTakeTranscript();
// Where shown text goes besides the transcript (null: nowhere).
void QdSetTerminal(std::FILE* terminal);

// The host's own formatter (C locale, see printFormatted).
std::string QdFormat(const char* format, va_list args);

// Memory families.
enum class QdFamily { kTable = 0, kText = 1, kObject = 2 };
constexpr int kQdFamilies = 3;
const char* QdFamilyName(QdFamily f);
void* QdAlloc(QdFamily f, size_t size, bool zeroed);
void* QdRealloc(QdFamily f, void* block, size_t size);
void QdFree(QdFamily f, void* block);
// Live blocks of a family.
long QdLiveCount(QdFamily f);
// The nth allocation of the family from now fails (0: none).
void QdFailAllocation(QdFamily f, long nth);
// Reports of bad frees since the start of the process.
long QdBadFreeCount();

// A copy in host text memory, or null.
char* QdTextCopy(std::string_view text);

// Host text from UTF-8: characters above 0x7F become \U+XXXX. False (and
// `out` untouched) when `utf8` is not UTF-8.
bool QdUtf8ToHost(std::string_view utf8, std::string& out);
// UTF-8 from host text: \U+XXXX (4-6 hex digits, a valid character) shown
// as the character; everything else unchanged.
std::string QdHostToUtf8(std::string_view host);
// Length in bytes of the escape \U+XXXX at `s` (0 when there is none).
size_t QdEscapeLength(std::string_view s);



// Chain calls (the function table's newElement, releaseChain, buildChain).
QdResBuf* QdNewElement(int16_t type);
int32_t QdReleaseChain(QdResBuf* chain);
QdResBuf* QdBuildChainV(int32_t type, va_list args);
int32_t QdCheckSymbolName(const char* text, int32_t flag);
int32_t QdMatchPattern(const char* text, const char* pattern);
void QdSetStrictNames(bool strict);
const char* QdStatusText(int32_t status);
#endif  // QDHOST_CORE_H
