// Runtime foundation: library messages, looked up in the open library
// message file with the caller's English default as the fallback.
#include "tav/foundation/libmsg.h"

#include <mutex>

#include "tav/foundation/libstart.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"

namespace {

// Guards the pointer and the reader's lifetime. Recursive: a condition
// posted during a lookup looks up its own text on the same thread (the
// reader, busy with the first lookup, answers that one with its default).
std::recursive_mutex gLibLock;
CTavMsgFile* gLibFile = nullptr;

}  // namespace

// Installs `file` (or none) as the library message file and deletes the one
// it replaces. The start and the stop call this while the process has one
// thread, so no fetch can be running in the file that goes.
static void ReplaceLibFile(CTavMsgFile* file) {
  CTavMsgFile* old;
  {
    std::lock_guard<std::recursive_mutex> guard(gLibLock);
    old = gLibFile;
    gLibFile = file;
  }
  delete old;
}

int TavOpenLibMessageFile(const char* path) {
  CTavMsgFile* file = TavTry([] { return new CTavMsgFile(); }, [](TavConditionCode code) -> CTavMsgFile* {
    TavRethrow(code);
    return nullptr;
  });
  if (!file) return 0;
  // Opened outside the lock, so lookups during the open use the old file.
  TavConditionCode failure = 0;
  if (!file->Open(path, &failure)) {
    delete file;
    TavThrow(failure ? failure : kTavErrInternal, 0, nullptr);
    return 0;
  }
  ReplaceLibFile(file);
  return 1;
}

int TavCloseLibMessageFile() {
  ReplaceLibFile(nullptr);
  return 1;
}

CTavMsgFile* TavLibMsgFile() {
  std::lock_guard<std::recursive_mutex> guard(gLibLock);
  return gLibFile;
}

int TavLibMessage(int32_t kind, int32_t number, const char* defaultText, CTavUcStr* out) {
  if (!out) return 0;
  // A library that was shut down starts again here (a failed start is not
  // retried); until it has started every lookup answers its default.
  bool open = false;
  if (TavLibStart()) {
    std::lock_guard<std::recursive_mutex> guard(gLibLock);
    if (gLibFile) {
      open = true;
      if (gLibFile->GetText(kind, number, out)) return 1;
    }
  }
  if (defaultText) out->Assign(defaultText);
  else out->Assign(open ? "Invalid message index and no default message"
                        : "Cannot find tavloc.xmx and no default message");
  return 1;
}

int TavLibMessageToBuffer(int32_t kind, int32_t number, const char* defaultText, int32_t n,
                          char16_t* buffer) {
  return TavTry(
      [&] {
        CTavUcStr text;
        TavLibMessage(kind, number, defaultText, &text);
        text.CopyTo(buffer, n);
        return 1;
      },
      [](TavConditionCode) { return 0; });
}

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Length of the conversion at p (p[0] == '%') that the formatter knows: 4
// for "%04X", 2 for "%s" and "%%"; 0 for anything else.
template <class Unit>
int KnownConversion(const Unit* p) {
  if (p[1] == '0' && p[2] == '4' && p[3] == 'X') return 4;
  if (p[1] == 's' || p[1] == '%') return 2;
  return 0;
}

template <class Unit>
bool OnlyKnownConversions(const Unit* p) {
  for (; *p; ++p) {
    if (*p != '%') continue;
    int n = KnownConversion(p);
    if (n == 0) return false;
    p += n - 1;
  }
  return true;
}

template <class Unit>
void Format(const Unit* p, char16_t unit, const char* name, CTavUcStr* out) {
  while (*p) {
    int n = *p == '%' ? KnownConversion(p) : 0;
    if (n == 4) {
      char16_t hex[5] = {char16_t(kHexDigits[unit >> 12]), char16_t(kHexDigits[(unit >> 8) & 15]),
                         char16_t(kHexDigits[(unit >> 4) & 15]), char16_t(kHexDigits[unit & 15]), 0};
      out->Append(hex);
    } else if (n == 2 && p[1] == 's') {
      if (name) out->Append(name);
    } else if (n == 2) {
      out->Append(u'%');
    } else {
      // Plain text; a narrow default goes through the active character set.
      const Unit* start = p;
      while (p[1] && p[1] != '%') ++p;
      out->Append(start, int32_t(p - start + 1));
      n = 1;
    }
    p += n;
  }
}

}  // namespace

void TavFormatLibText(const char16_t* pattern, const char* defaultText, char16_t unit, const char* name,
                      CTavUcStr* out) {
  out->Empty();
  if (pattern && OnlyKnownConversions(pattern)) {
    Format(pattern, unit, name, out);
  } else if (defaultText) {
    // Our own defaults hold only known conversions; any other "%" is kept
    // as it stands.
    Format(defaultText, unit, name, out);
  }
}

int TavLibMessageArgs(int32_t kind, int32_t number, const char* defaultText, char16_t unit, const char* name,
                      CTavUcStr* out) {
  if (!out) return 0;
  CTavUcStr pattern;
  TavLibMessage(kind, number, defaultText, &pattern);
  TavFormatLibText(pattern.Text(), defaultText, unit, name, out);
  return 1;
}
