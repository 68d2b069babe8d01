// Runtime foundation: the character-set conversions between narrow text and
// UTF-16, the built-in "ascii" set, the loader of definition files with the
// list of loaded sets, the active set, and the UTF-8 path.
#include "tav/foundation/charset.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

#include "tav/foundation/conditions.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/libmsg.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/foundation/wchar.h"
#include "tav/foundation/xmxformat.h"

namespace {

struct AsciiPage {
  uint16_t v[256];
};

constexpr AsciiPage MakeAsciiPage() {
  AsciiPage page{};
  for (int i = 0; i < 256; ++i) page.v[i] = i < 128 ? uint16_t(i) : uint16_t(kTavNoChar);
  return page;
}

// One page shared by both directions; never written.
AsciiPage gAsciiPage = MakeAsciiPage();

CTavCharSet gAscii = {nullptr, {gAsciiPage.v}, {gAsciiPage.v}, {}, 0, "ascii", 1};

std::atomic<CTavCharSet*> gActive{&gAscii};
// The loaded sets, owned here: the first loaded at the head, each later one
// inserted right behind it. Changed only under gLoadLock; read without it
// (links are published with release stores, so a reader sees a complete set).
std::atomic<CTavCharSet*> gLoaded{nullptr};
// Serialises loads and the unload. Recursive: a load that raises posts the
// condition's text, whose lookup may convert through (and load) the set of a
// message file on the same thread.
std::recursive_mutex gLoadLock;

const CTavCharSet* Resolve(const CTavCharSet* set) {
  return set ? set : gActive.load(std::memory_order_acquire);
}

bool IsLead(const CTavCharSet* set, uint8_t b) {
  return (set->mLeadMap[b >> 4] & (0x8000u >> (b & 15))) != 0;
}

char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (ToLowerAscii(*a) != ToLowerAscii(*b)) return false;
  return *a == *b;
}

int HexValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr char kHex[] = "0123456789ABCDEF";

// Reads an escape "\U+XXXX" at text[0..avail); -1 when there is none. Each
// test fails on a zero byte, so nothing past the terminator is read.
template <class Unit>
int32_t ReadEscape(const Unit* text, int64_t avail) {
  if (avail < kTavEscapeBytes || text[0] != '\\' || text[1] != 'U' || text[2] != '+') return -1;
  int32_t value = 0;
  for (int i = 3; i < 7; ++i) {
    int h = HexValue(char16_t(static_cast<std::make_unsigned_t<Unit>>(text[i])));
    if (h < 0) return -1;
    value = value * 16 + h;
  }
  return value;
}

void WriteEscape(char* out, char16_t unit) {
  out[0] = '\\';
  out[1] = 'U';
  out[2] = '+';
  for (int i = 0; i < 4; ++i) out[3 + i] = kHex[(unit >> (12 - 4 * i)) & 15];
}

// The single-byte or double-byte value of a narrow code in `set`.
char16_t DecodeSingle(const CTavCharSet* set, uint8_t b) {
  if (set->mKind == kTavCharSetKindDirect) return b;
  const uint16_t* page = set->mMbPages[0];
  char16_t u = page ? page[b] : kTavNoChar;
  return (u == 0 && b != 0) ? kTavNoChar : u;  // a byte never decodes to the terminator
}

char16_t DecodeDouble(const CTavCharSet* set, uint8_t lead, uint8_t trail) {
  if (set->mKind == kTavCharSetKindDirect) return char16_t((lead << 8) | trail);
  const uint16_t* page = set->mMbPages[lead];
  char16_t u = page ? page[trail] : kTavNoChar;
  return u == 0 ? kTavNoChar : u;
}

struct Decoded {
  char16_t unit;
  int32_t bytes;
  bool nothing;  // the escape of U+E800
};

// Decodes one character at text (text[0] != 0; avail bytes may be read).
Decoded DecodeOne(const char* text, int64_t avail, const CTavCharSet* set) {
  int32_t escape = ReadEscape(text, avail);
  if (escape >= 0) return {char16_t(escape), kTavEscapeBytes, escape == kTavEscapeNothing};
  uint8_t b = uint8_t(text[0]);
  if (IsLead(set, b) && avail >= 2 && text[1] != 0) return {DecodeDouble(set, b, uint8_t(text[1])), 2, false};
  return {DecodeSingle(set, b), 1, false};
}

// The code of a unit as the Unicode pages store it (lead byte high), or -1.
// Codes that would not read back as the same unit are refused: a two-byte
// code with a zero trail byte, a single byte that is a lead byte, and any
// code for a non-zero unit that is a zero byte.
int32_t EncodeUnit(char16_t unit, const CTavCharSet* set) {
  uint8_t hi = uint8_t(unit >> 8), lo = uint8_t(unit & 0xFF);
  int32_t code;
  if (set->mKind == kTavCharSetKindDirect) {
    if (hi == 0) return IsLead(set, lo) ? -1 : lo;
    if (!IsLead(set, hi) || lo == 0) return -1;
    return unit;
  }
  const uint16_t* page = set->mUcPages[hi];
  if (!page) return -1;
  code = page[lo];
  if (code == kTavNoChar) return -1;
  if (code == 0) return unit == 0 ? 0 : -1;
  if (code > 255) {
    if (!IsLead(set, uint8_t(code >> 8)) || (code & 0xFF) == 0) return -1;
  } else if (IsLead(set, uint8_t(code))) {
    return -1;
  }
  return code;
}

int64_t Limit(int32_t n) { return n < 0 ? INT64_MAX : n; }

// A backslash unit at text[i] that would read back as the start of an escape.
bool StartsEscape(const char16_t* text, int64_t i, int64_t n) {
  return text[i] == u'\\' && ReadEscape(text + i, n - i) >= 0;
}

int32_t Clamp(int64_t v) { return v > INT32_MAX ? INT32_MAX : int32_t(v); }

template <bool kStrict>
int32_t UcToMb(char* out, int32_t size, const char16_t* text, int32_t n, const CTavCharSet* set) {
  if (!out || size < 1) return 0;
  set = Resolve(set);
  int32_t written = 0;
  int64_t limit = Limit(n);
  if (text) {
    for (int64_t i = 0; i < limit && text[i]; ++i) {
      char16_t u = text[i];
      int32_t code = EncodeUnit(u, set);
      if (kStrict && code < 0) {
        if (written < size) out[written] = 0;
        TavRaiseCharSetError(kTavErrNotInRepertoire, u, set->mName);
        return written;
      }
      if (!kStrict && (code < 0 || StartsEscape(text, i, limit))) {
        if (size - written < kTavEscapeBytes) break;
        WriteEscape(out + written, u);
        written += kTavEscapeBytes;
      } else if (code > 255) {
        if (size - written < 2) break;
        out[written++] = char(code >> 8);
        out[written++] = char(code & 0xFF);
      } else {
        if (size - written < 1) break;
        out[written++] = char(code);
      }
    }
  }
  if (written < size) out[written] = 0;
  return written;
}

template <bool kStrict>
int32_t UcMbLength(const char16_t* text, int32_t n, const CTavCharSet* set) {
  if (!text) return 0;
  set = Resolve(set);
  int64_t bytes = 0;
  int64_t limit = Limit(n);
  for (int64_t i = 0; i < limit && text[i]; ++i) {
    int32_t code = EncodeUnit(text[i], set);
    if (code < 0) {
      if (kStrict) {
        TavRaiseCharSetError(kTavErrNotInRepertoire, text[i], set->mName);
        return Clamp(bytes);
      }
      bytes += kTavEscapeBytes;
    } else if (!kStrict && StartsEscape(text, i, limit)) {
      bytes += kTavEscapeBytes;
    } else {
      bytes += code > 255 ? 2 : 1;
    }
  }
  return Clamp(bytes);
}

// Whether the set maps 0x01-0x7F and U+0001-U+007F to each other unchanged.
bool AsciiSame(const CTavCharSet* set) {
  for (int c = 1; c < 0x80; ++c) {
    if (IsLead(set, uint8_t(c)) || DecodeSingle(set, uint8_t(c)) != c || EncodeUnit(char16_t(c), set) != c)
      return false;
  }
  return true;
}

// The length of the text when it is plain (1-0x7F, no backslash, which
// could start an escape) up to its end (the terminator or `limit`), else
// -1. Plain text converts unit for unit in a set whose mAsciiSame is 1:
// no escape, no lead byte and no combining mark can occur in it.
template <class Unit>
int64_t PlainLength(const Unit* text, int64_t limit) {
  int64_t i = 0;
  for (; i < limit && text[i]; ++i) {
    const auto c = static_cast<std::make_unsigned_t<Unit>>(text[i]);
    if (c >= 0x80 || c == '\\') return -1;
  }
  return i;
}

// Longest run of a base and its marks collected before composition; a
// longer run is composed in pieces.
constexpr int kMaxComposing = 32;

}  // namespace

// --- Loading sets ---------------------------------------------------------------

namespace {

CTavCharSet* NextOf(CTavCharSet* s) {
  return std::atomic_ref<CTavCharSet*>(s->mNext).load(std::memory_order_acquire);
}

CTavCharSet* FindLoaded(const char* name) {
  for (CTavCharSet* s = gLoaded.load(std::memory_order_acquire); s; s = NextOf(s))
    if (SameName(name, s->mName)) return s;
  return nullptr;
}

void FreeSet(CTavCharSet* s) noexcept {
  if (!s) return;
  for (int i = 0; i < 256; ++i) {
    TavFree(s->mMbPages[i]);
    TavFree(s->mUcPages[i]);
  }
  TavFree(s);
}

struct SetDeleter {
  void operator()(CTavCharSet* s) const noexcept { FreeSet(s); }
};
using SetPtr = std::unique_ptr<CTavCharSet, SetDeleter>;

struct FreeDeleter {
  void operator()(void* p) const noexcept { TavFree(p); }
};
using NarrowText = std::unique_ptr<char, FreeDeleter>;

// Narrow text of the active set, whole (never cut); null only when the
// allocation's raise returned.
NarrowText ToNarrow(const CTavUcStr& text) {
  int32_t n = text.MbLength();
  NarrowText out(static_cast<char*>(TavAlloc(size_t(n) + 1)));
  if (out) text.ToMb(out.get(), n + 1);
  return out;
}

// A page of `pages`, allocated and filled with kTavNoChar on first use.
uint16_t* PageOf(uint16_t** pages, int index) {
  if (!pages[index]) {
    auto* page = static_cast<uint16_t*>(TavAllocArray(256, sizeof(uint16_t)));
    if (!page) return nullptr;
    for (int i = 0; i < 256; ++i) page[i] = kTavNoChar;
    pages[index] = page;
  }
  return pages[index];
}

uint16_t Element(const uint8_t* data, int32_t i) {
  uint16_t v;
  std::memcpy(&v, data + 2 * i, 2);  // host order once the slot is loaded
  return v;
}

// A record of kind 1 and its record type.
const uint8_t* Record(CTavMsgFile& file, int32_t number, int32_t* length, uint8_t* type) {
  static const uint8_t kNone[2] = {0, 0};
  const uint8_t* data = file.GetRecord(1, number, length, type);
  if (!data) {  // only when a raise returned: fails every check below
    *length = -1;
    *type = 0;
    return kNone;
  }
  return data;
}

// What a load that failed on its own terms reports (conditions raised by
// the layers below are posted where they arise and only passed on).
struct LoadFailure {
  TavConditionCode code = 0;
  CTavUcStr argument;  // the name, or the file name TAV.INI gives
};

// Opening a message file replaces the process-wide character-class table
// with the file's; a definition file's table must not change how the
// active set's bytes are classified, so it is put back.
class CharClassKeeper {
 public:
  CharClassKeeper() : mMode(TavByteMode()) {
    for (int c = 0; c < 256; ++c) mEntries[c] = TavCharClass(c);
  }
  ~CharClassKeeper() {
    for (int c = 0; c < 256; ++c) TavSetCharClass(c, mEntries[c].mFlags, mEntries[c].mPartner, mEntries[c].mValue);
    TavSetByteMode(mMode);
  }
  CharClassKeeper(const CharClassKeeper&) = delete;
  CharClassKeeper& operator=(const CharClassKeeper&) = delete;

 private:
  TavCharClassEntry mEntries[256];
  int32_t mMode;
};

// Reads the definition file at `path` into `set`. A damaged file gives
// false (0xA01E); the reader's own conditions are raised.
bool ReadDefinition(const char* path, CTavCharSet* set) {
  std::unique_ptr<CTavMsgFile> file(new CTavMsgFile());
  bool opened;
  {
    CharClassKeeper keep;
    opened = file->Open(path) == 1;
  }
  // Once the file is open, a missing record (0xA00B) or a damaged one
  // (0xA00C) means a damaged definition file. A file that did not open
  // fails at its first fetch with 0xA00B, which passes.
  TavConditionCode met = 0;
  bool ok = TavTry(
      [&] {
        int32_t length = 0;
        uint8_t type = 0;
        const uint8_t* data = Record(*file, 3, &length, &type);
        if (length < 1) return false;
        set->mKind = data[0];
        Record(*file, 4, &length, &type);
        data = Record(*file, 5, &length, &type);
        if (type != kTavXmxTypeArray16 || length != 16) return false;
        for (int i = 0; i < 16; ++i) set->mLeadMap[i] = Element(data, i);
        int32_t number = 6;
        if (set->mKind != kTavCharSetKindDirect && set->mKind != kTavCharSetKindNoPages) {
          for (;; ++number) {
            data = Record(*file, number, &length, &type);
            if (type != kTavXmxTypeArray16 || length != 257) break;
            uint16_t lead = Element(data, 0);
            if (lead > 255) return false;
            for (int low = 0; low < 256; ++low) {
              uint16_t u = Element(data, low + 1);
              if (u == kTavNoChar) continue;  // no character: nothing recorded
              uint16_t* mb = PageOf(set->mMbPages, lead);
              uint16_t* uc = PageOf(set->mUcPages, u >> 8);
              if (!mb || !uc) return false;
              mb[low] = u;
              uc[u & 0xFF] = uint16_t(lead << 8 | low);
            }
          }
        } else {
          data = Record(*file, number, &length, &type);
        }
        return type == kTavXmxTypeArray16 && length == 1 && (Element(data, 0) & 0xFF) == 0xFF;
      },
      [&](TavConditionCode code) {
        met = code;
        return false;
      });
  if (met == 0 || (opened && (met == kTavErrBadArguments || met == kTavErrInternal))) return ok;
  TavThrow(met, 0, nullptr);
  return false;
}

// The load proper, under gLoadLock. Answers the new set (not yet listed),
// or null with `failure` set; conditions of the layers below are raised.
SetPtr LoadLocked(const char* name, CTavIniFile* ini, LoadFailure* failure) {
  failure->argument.Assign(name);
  std::unique_ptr<CTavIniFile> own;
  if (!ini) {
    own.reset(new CTavIniFile());
    ini = own.get();
  }
  CTavUcStr value;
  if (!ini->GetValue("Character Sets", name, &value)) {
    failure->code = kTavErrCharSetName;
    return nullptr;
  }
  own.reset();
  failure->argument.Assign(value);
  CTavUcStr path;
  if (!TavFindFile(value, &path)) {
    failure->code = kTavErrCharSetFile;
    return nullptr;
  }
  NarrowText narrowPath = ToNarrow(path);
  SetPtr set(static_cast<CTavCharSet*>(TavAlloc(sizeof(CTavCharSet))));
  if (!narrowPath || !set) return nullptr;
  *set = CTavCharSet{};
  std::strcpy(set->mName, name);  // length checked by the caller
  if (!ReadDefinition(narrowPath.get(), set.get())) {
    failure->code = kTavErrCharSetFormat;
    return nullptr;
  }
  set->mAsciiSame = AsciiSame(set.get()) ? 1 : 0;
  return set;
}

}  // namespace

// --- Finding sets --------------------------------------------------------------

CTavCharSet* TavAsciiCharSet() { return &gAscii; }

CTavCharSet* TavActiveCharSet() { return gActive.load(std::memory_order_acquire); }

CTavCharSet* TavLoadCharSet(const char* name, CTavIniFile* ini) {
  if (!name) return TavActiveCharSet();
  if (SameName(name, gAscii.mName)) return &gAscii;
  if (CTavCharSet* s = FindLoaded(name)) return s;
  if (std::strlen(name) > size_t(kTavCharSetNameMax)) {
    TavRaiseCharSetError(kTavErrCharSetName, 0, name);
    return nullptr;
  }
  LoadFailure failure;
  TavConditionCode met = 0;
  CTavCharSet* result = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(gLoadLock);
    result = FindLoaded(name);  // another thread may have loaded it meanwhile
    if (!result) {
      SetPtr set = TavTry([&] { return LoadLocked(name, ini, &failure); },
                          [&](TavConditionCode code) {
                            met = code ? code : kTavErrBadArguments;
                            return SetPtr();
                          });
      // A nested load on this thread (a message lookup while this one
      // raised) may have listed the name already.
      if (set && !(result = FindLoaded(name))) {
        result = set.release();
        CTavCharSet* head = gLoaded.load(std::memory_order_relaxed);
        if (!head) {
          gLoaded.store(result, std::memory_order_release);
        } else {
          result->mNext = NextOf(head);
          std::atomic_ref<CTavCharSet*>(head->mNext).store(result, std::memory_order_release);
        }
      }
    }
  }
  if (result) return result;
  // Posted and raised outside the lock: the message lookup takes the
  // library message file's lock, whose holder may be waiting for ours.
  if (met) {
    TavThrow(met, 0, nullptr);
    return nullptr;
  }
  NarrowText argument = ToNarrow(failure.argument);
  TavRaiseCharSetError(failure.code ? failure.code : kTavErrNoMemory, 0, argument ? argument.get() : name);
  return nullptr;
}

CTavCharSet* TavGetCharSet(const char* name) { return TavLoadCharSet(name, nullptr); }

CTavCharSet* TavFindCharSet(const char* name) { return TavLoadCharSet(name, nullptr); }

CTavCharSet* TavCharSetArgument(const char* name) {
  TavConditionCode failed = 0;
  CTavCharSet* set = TavTry([&] { return TavGetCharSet(name); },
                            [&](TavConditionCode code) -> CTavCharSet* {
                              failed = code ? code : kTavErrBadArguments;
                              return nullptr;
                            });
  if (set) return set;
  if (failed == kTavErrNoMemory || failed == kTavErrTryOverflow) {
    TavThrow(failed, 0, nullptr);
    return nullptr;
  }
  TavRaise(kTavErrBadArguments);
  return nullptr;
}

CTavCharSet* TavSetActiveCharSet(const char* name, CTavIniFile* ini) {
  CTavCharSet* set = TavLoadCharSet(name, ini);
  if (set) gActive.store(set, std::memory_order_release);
  return set;
}

int TavUnloadCharSets() {
  std::lock_guard<std::recursive_mutex> lock(gLoadLock);
  gActive.store(&gAscii, std::memory_order_release);
  CTavCharSet* s = gLoaded.exchange(nullptr, std::memory_order_acq_rel);
  while (s) {
    CTavCharSet* next = s->mNext;
    FreeSet(s);
    s = next;
  }
  return 1;
}

const char* TavCharSetName(const CTavCharSet* set) { return Resolve(set)->mName; }

const char* TavActiveCharSetName() { return TavActiveCharSet()->mName; }

int TavCsIsLead(uint8_t byte, const CTavCharSet* set) { return IsLead(Resolve(set), byte) ? 1 : 0; }

// --- UTF-16 to narrow ------------------------------------------------------------

namespace {
// Plain text (PlainLength) written as TavUcToMb writes it: *written the
// bytes. Answers the plain length, or -1 when the text is not plain in
// `set` (nothing written then).
int64_t WritePlain(char* out, int32_t size, const char16_t* text, int32_t n, const CTavCharSet* set,
                   int32_t* written) {
  if (!out || size < 1 || !text || !Resolve(set)->mAsciiSame) return -1;
  const int64_t plain = PlainLength(text, Limit(n));
  if (plain < 0) return -1;
  const int32_t k = plain < size ? int32_t(plain) : size;
  for (int32_t i = 0; i < k; ++i) out[i] = char(text[i]);
  if (k < size) out[k] = 0;
  *written = k;
  return plain;
}
}  // namespace

int32_t TavUcToMb(char* out, int32_t size, const char16_t* text, int32_t n, const CTavCharSet* set) {
  int32_t written = 0;
  if (WritePlain(out, size, text, n, set, &written) >= 0) return written;
  return UcToMb<false>(out, size, text, n, set);
}

int32_t TavUcToMbMeasured(char* out, int32_t size, const char16_t* text, int32_t n, const CTavCharSet* set,
                          int32_t* whole, bool* plain) {
  int32_t written = 0;
  const int64_t units = WritePlain(out, size, text, n, set, &written);
  if (plain) *plain = units >= 0;
  if (units >= 0) {
    *whole = Clamp(units);
    return written;
  }
  *whole = TavUcMbLength(text, n, set);
  return UcToMb<false>(out, size, text, n, set);
}

int32_t TavUcToMbStrict(char* out, int32_t size, const char16_t* text, int32_t n,
                        const CTavCharSet* set) {
  return UcToMb<true>(out, size, text, n, set);
}

int32_t TavUcMbLength(const char16_t* text, int32_t n, const CTavCharSet* set) {
  if (text && Resolve(set)->mAsciiSame) {
    const int64_t plain = PlainLength(text, Limit(n));
    if (plain >= 0) return Clamp(plain);
  }
  return UcMbLength<false>(text, n, set);
}

int32_t TavUcMbLengthStrict(const char16_t* text, int32_t n, const CTavCharSet* set) {
  return UcMbLength<true>(text, n, set);
}

int32_t TavUcCharToMb(char16_t unit, const CTavCharSet* set) {
  int32_t code = EncodeUnit(unit, Resolve(set));
  if (code > 255) return ((code & 0xFF) << 8) | (code >> 8);  // lead byte first, in the low byte
  return code;
}

// --- Narrow to UTF-16 ------------------------------------------------------------

int32_t TavMbToUc(char16_t* out, int32_t size, const char* text, int32_t length,
                  const CTavCharSet* set) {
  if (!out || size < 1) return 0;
  set = Resolve(set);
  if (text && set->mAsciiSame) {
    const int64_t plain = PlainLength(text, Limit(length));
    if (plain >= 0) {
      const int32_t n = plain < size ? int32_t(plain) : size;
      for (int32_t i = 0; i < n; ++i) out[i] = char16_t(uint8_t(text[i]));
      if (n < size) out[n] = 0;
      return n;
    }
  }
  int32_t written = 0;
  auto emit = [&](char16_t u) {
    if (written < size) out[written++] = u;
  };
  // The base character and the marks collected behind it.
  char16_t run[kMaxComposing + 1];
  int count = 0;
  auto flush = [&] {
    if (count == 1) {
      emit(run[0]);
    } else if (count > 1) {
      run[count] = 0;
      const char16_t* p = run;
      while (*p) {
        const char16_t* start = p;
        char16_t c = TavWcsNextChar(&p);
        if (c == 0 || p == start) {  // nothing composed: keep the unit as it is
          c = *start;
          p = start + 1;
        }
        emit(c);
      }
    }
    count = 0;
  };
  if (text) {
    int64_t limit = Limit(length);
    for (int64_t i = 0; i < limit && text[i] && written < size;) {
      Decoded d = DecodeOne(text + i, limit - i, set);
      i += d.bytes;
      if (d.nothing) continue;
      if (count > 0 && count < kMaxComposing && TavIsCompositePart(d.unit)) {
        run[count++] = d.unit;
      } else {
        flush();
        run[0] = d.unit;
        count = 1;
      }
    }
  }
  flush();
  if (written < size) out[written] = 0;
  return written;
}

int32_t TavMbLength(const char* text, int32_t length, const CTavCharSet* set) {
  if (!text || length == 0) return 0;
  set = Resolve(set);
  int64_t limit = Limit(length);
  if (set->mAsciiSame) {
    const int64_t plain = PlainLength(text, limit);
    if (plain >= 0) return Clamp(plain);
  }
  int64_t chars = 0;
  for (int64_t i = 0; i < limit && text[i];) {
    Decoded d = DecodeOne(text + i, limit - i, set);
    i += d.bytes;
    if (!d.nothing) ++chars;
  }
  return Clamp(chars);
}

char16_t TavMbNextChar(const char** text, const CTavCharSet* set) {
  set = Resolve(set);
  const uint8_t first = uint8_t(**text);
  if (set->mAsciiSame && first && first < 0x80 && first != '\\') {
    ++*text;
    return first;
  }
  while (**text) {
    Decoded d = DecodeOne(*text, INT64_MAX, set);
    *text += d.bytes;
    if (!d.nothing) return d.unit;
  }
  return 0;
}

char16_t TavMbCharToUc(int32_t code, const CTavCharSet* set) {
  set = Resolve(set);
  uint8_t first = uint8_t(code & 0xFF), second = uint8_t((code >> 8) & 0xFF);
  if (IsLead(set, first) && second != 0) return DecodeDouble(set, first, second);
  return DecodeSingle(set, first);
}

// --- Messages --------------------------------------------------------------------

namespace {

const char* CharSetMessageDefault(TavConditionCode code, int32_t* number) {
  switch (code) {
    case kTavErrNotInRepertoire: *number = 1; return "character U+%04X not in repertoire %s";
    case kTavErrCharSetName: *number = 2; return "character set name %s not defined in TAV.INI file";
    case kTavErrCharSetFile: *number = 3; return "character set definition file %s not found";
    case kTavErrCharSetFormat: *number = 4; return "invalid format of the character set definition file %s";
    default: *number = 0; return nullptr;
  }
}

}  // namespace

void TavCharSetMessage(TavConditionCode code, char16_t unit, const char* name, CTavUcStr* out) {
  int32_t number = 0;
  const char* text = CharSetMessageDefault(code, &number);
  if (!text) {
    out->Empty();
    return;
  }
  TavLibMessageArgs(kTavMsgKindCharSet, number, text, unit, name, out);
}

void TavPostCharSetError(TavConditionCode code, char16_t unit, const char* name) {
  if (!TavCurrentDDA()) return;
  CTavUcStr message;
  TavCharSetMessage(code, unit, name, &message);
  TavPostConditionText(code, message);
}

int TavRaiseCharSetError(TavConditionCode code, char16_t unit, const char* name) {
  CTavUcStr message;
  TavCharSetMessage(code, unit, name, &message);
  TavPostConditionText(code, message);
  return TavThrow(code, 0, message.Text());
}

// --- By name -----------------------------------------------------------------------

int32_t TavUcToMbByName(char* out, int32_t size, const char16_t* text, int32_t n, const char* name) {
  const CTavCharSet* set = TavGetCharSet(name);
  if (!set) {
    if (out && size > 0) out[0] = 0;
    return 0;
  }
  return TavUcToMb(out, size, text, n, set);
}

int32_t TavMbToUcByName(char16_t* out, int32_t size, const char* text, int32_t length, const char* name) {
  const CTavCharSet* set = TavGetCharSet(name);
  if (!set) {
    if (out && size > 0) out[0] = 0;
    return 0;
  }
  return TavMbToUc(out, size, text, length, set);
}

char16_t TavMbCharToUcByName(int32_t code, const char* name) {
  const CTavCharSet* set = TavGetCharSet(name);
  return set ? TavMbCharToUc(code, set) : kTavNoChar;
}

int32_t TavUcCharToMbByName(char16_t unit, const char* name) {
  const CTavCharSet* set = TavGetCharSet(name);
  return set ? TavUcCharToMb(unit, set) : -1;
}

// --- UTF-8 ------------------------------------------------------------------------

namespace {

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// One code point read from UTF-16 at text[i] (i < limit, text[i] != 0):
// the value (U+FFFD for an unpaired surrogate) and the units taken.
struct CodePoint {
  uint32_t value;
  int units;
};

CodePoint ReadUtf16(const char16_t* text, int64_t i, int64_t limit) {
  char16_t u = text[i];
  if (IsHighSurrogate(u) && i + 1 < limit && IsLowSurrogate(text[i + 1]))
    return {0x10000u + ((uint32_t(u) - 0xD800u) << 10) + (uint32_t(text[i + 1]) - 0xDC00u), 2};
  if (IsHighSurrogate(u) || IsLowSurrogate(u)) return {kTavNoChar, 1};
  return {u, 1};
}

int Utf8Bytes(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// One code point read from UTF-8 at text[0..avail) (text[0] != 0): each
// maximal ill-formed subsequence becomes one U+FFFD.
CodePoint ReadUtf8(const unsigned char* text, int64_t avail) {
  unsigned char b = text[0];
  if (b < 0x80) return {b, 1};
  int need;
  uint32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1, cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2, cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;  // no overlong forms
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3, cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kTavNoChar, 1};
  }
  for (int k = 1; k <= need; ++k) {
    if (k >= avail) return {kTavNoChar, k};
    unsigned char c = text[k];  // a zero byte fails the range test
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return {kTavNoChar, k};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, need + 1};
}

}  // namespace

int32_t TavUcToUtf8(char* out, int32_t size, const char16_t* text, int32_t n) {
  if (!out || size < 1) return 0;
  int32_t written = 0;
  if (text) {
    int64_t limit = Limit(n);
    for (int64_t i = 0; i < limit && text[i];) {
      CodePoint cp = ReadUtf16(text, i, limit);
      int bytes = Utf8Bytes(cp.value);
      if (size - written < bytes) break;
      unsigned char* o = reinterpret_cast<unsigned char*>(out + written);
      switch (bytes) {
        case 1: o[0] = uint8_t(cp.value); break;
        case 2: o[0] = uint8_t(0xC0 | (cp.value >> 6)); o[1] = uint8_t(0x80 | (cp.value & 0x3F)); break;
        case 3:
          o[0] = uint8_t(0xE0 | (cp.value >> 12));
          o[1] = uint8_t(0x80 | ((cp.value >> 6) & 0x3F));
          o[2] = uint8_t(0x80 | (cp.value & 0x3F));
          break;
        default:
          o[0] = uint8_t(0xF0 | (cp.value >> 18));
          o[1] = uint8_t(0x80 | ((cp.value >> 12) & 0x3F));
          o[2] = uint8_t(0x80 | ((cp.value >> 6) & 0x3F));
          o[3] = uint8_t(0x80 | (cp.value & 0x3F));
      }
      written += bytes;
      i += cp.units;
    }
  }
  if (written < size) out[written] = 0;
  return written;
}

int32_t TavUcUtf8Length(const char16_t* text, int32_t n) {
  if (!text) return 0;
  int64_t limit = Limit(n), bytes = 0;
  for (int64_t i = 0; i < limit && text[i];) {
    CodePoint cp = ReadUtf16(text, i, limit);
    bytes += Utf8Bytes(cp.value);
    i += cp.units;
  }
  return Clamp(bytes);
}

int32_t TavUtf8ToUc(char16_t* out, int32_t size, const char* text, int32_t length) {
  if (!out || size < 1) return 0;
  int32_t written = 0;
  if (text) {
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    int64_t limit = Limit(length);
    for (int64_t i = 0; i < limit && t[i];) {
      CodePoint cp = ReadUtf8(t + i, limit - i);
      if (cp.value >= 0x10000) {
        if (size - written < 2) break;
        out[written++] = char16_t(0xD800 + ((cp.value - 0x10000) >> 10));
        out[written++] = char16_t(0xDC00 + ((cp.value - 0x10000) & 0x3FF));
      } else {
        if (size - written < 1) break;
        out[written++] = char16_t(cp.value);
      }
      i += cp.units;
    }
  }
  if (written < size) out[written] = 0;
  return written;
}

int32_t TavUtf8UcLength(const char* text, int32_t length) {
  if (!text) return 0;
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  int64_t limit = Limit(length), units = 0;
  for (int64_t i = 0; i < limit && t[i];) {
    CodePoint cp = ReadUtf8(t + i, limit - i);
    units += cp.value >= 0x10000 ? 2 : 1;
    i += cp.units;
  }
  return Clamp(units);
}
