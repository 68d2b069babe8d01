// Runtime foundation: classification and case mapping of UTF-16 units by
// the built-in Latin-1 rules, and the one-character class CTavUcChar.
#include "tav/foundation/wchar.h"

#include <new>

#include "tav/foundation/charset.h"
#include "tav/foundation/memory.h"

namespace {

enum : uint16_t {
  kUpper = 1 << 0,
  kLower = 1 << 1,
  kAlpha = 1 << 2,  // alphabetic but neither upper nor lower (ª, º)
  kDigit = 1 << 3,
  kXDigit = 1 << 4,
  kSpace = 1 << 5,
  kBlank = 1 << 6,  // the visible-width blanks that count as printable
  kPunct = 1 << 7,
  kCntrl = 1 << 8,
};

struct ClassTable {
  uint16_t bits[256];
};

constexpr ClassTable MakeClasses() {
  ClassTable t{};
  for (int c = 0; c < 256; ++c) {
    uint16_t b = 0;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) b |= kCntrl;
    if ((c >= '\t' && c <= '\r') || c == ' ' || c == 0x85 || c == 0xA0) b |= kSpace;
    if (c == ' ' || c == 0xA0) b |= kBlank;
    if (c >= '0' && c <= '9') b |= kDigit | kXDigit;
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) b |= kXDigit;
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) b |= kUpper;
    if ((c >= 'a' && c <= 'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7) || c == 0xB5) b |= kLower;
    if (c == 0xAA || c == 0xBA) b |= kAlpha;
    bool visible = (c > 0x20 && c < 0x7F) || (c >= 0xA1 && c <= 0xFF);
    if (visible && !(b & (kUpper | kLower | kAlpha | kDigit))) b |= kPunct;
    t.bits[c] = b;
  }
  return t;
}

constexpr ClassTable kClasses = MakeClasses();

uint16_t ClassOf(char16_t unit) { return unit < 256 ? kClasses.bits[unit] : 0; }

// The partner of a Latin-1 letter; letters without a Latin-1 partner
// (U+00B5, U+00DF, U+00FF) and every other unit: itself.
char16_t Partner(char16_t unit) {
  uint16_t c = ClassOf(unit);
  if (unit == 0xB5 || unit == 0xDF || unit == 0xFF) return unit;
  if (c & kUpper) return char16_t(unit + 0x20);
  if (c & kLower) return char16_t(unit - 0x20);
  return unit;
}

}  // namespace

int TavIsWUpper(char16_t unit) { return (ClassOf(unit) & kUpper) != 0; }
int TavIsWLower(char16_t unit) { return (ClassOf(unit) & kLower) != 0; }
int TavIsWAlpha(char16_t unit) { return (ClassOf(unit) & (kUpper | kLower | kAlpha)) != 0; }
int TavIsWDigit(char16_t unit) { return (ClassOf(unit) & kDigit) != 0; }
int TavIsWXDigit(char16_t unit) { return (ClassOf(unit) & kXDigit) != 0; }
int TavIsWSpace(char16_t unit) { return (ClassOf(unit) & kSpace) != 0; }
int TavIsWPunct(char16_t unit) { return (ClassOf(unit) & kPunct) != 0; }
int TavIsWAlnum(char16_t unit) { return (ClassOf(unit) & (kUpper | kLower | kAlpha | kDigit)) != 0; }
int TavIsWGraph(char16_t unit) {
  return (ClassOf(unit) & (kUpper | kLower | kAlpha | kDigit | kPunct)) != 0;
}
int TavIsWPrint(char16_t unit) {
  return (ClassOf(unit) & (kUpper | kLower | kAlpha | kDigit | kPunct | kBlank)) != 0;
}
int TavIsWCntrl(char16_t unit) { return (ClassOf(unit) & kCntrl) != 0; }

char16_t TavToWUpper(char16_t unit) { return TavIsWLower(unit) ? Partner(unit) : unit; }
char16_t TavToWLower(char16_t unit) { return TavIsWUpper(unit) ? Partner(unit) : unit; }

int TavIsCompositePart(char16_t unit) {
  (void)unit;
  return 0;  // no composite is recorded without the tables
}

char16_t TavWcsNextChar(const char16_t** text) {
  char16_t unit = **text;
  if (unit) ++*text;
  return unit;
}

// --- CTavUcChar -------------------------------------------------------------------

CTavUcChar::CTavUcChar(char byte) : mValue(TavMbCharToUc(uint8_t(byte), nullptr)) {}

void CTavUcChar::SetMb(int32_t code, const char* charSetName) {
  CTavCharSet* set = TavCharSetArgument(charSetName);
  if (set) mValue = TavMbCharToUc(code, set);
}

int32_t CTavUcChar::ToMb(const CTavCharSet* set) const { return TavUcCharToMb(mValue, set); }

int32_t CTavUcChar::Compare(char byte, const char* charSetName) const {
  const CTavCharSet* set = charSetName ? TavCharSetArgument(charSetName) : nullptr;
  if (charSetName && !set) return 0;
  return Compare(TavMbCharToUc(uint8_t(byte), set));
}

int32_t CTavUcChar::CompareNoCase(char byte, const char* charSetName) const {
  const CTavCharSet* set = charSetName ? TavCharSetArgument(charSetName) : nullptr;
  if (charSetName && !set) return 0;
  return CompareNoCase(byte, set);
}

int32_t CTavUcChar::CompareNoCase(char byte, const CTavCharSet* set) const {
  return CompareNoCase(TavMbCharToUc(uint8_t(byte), set));
}

int32_t CTavUcChar::CompareNoCase(char16_t unit) const {
  return int32_t(TavToWUpper(mValue)) - int32_t(TavToWUpper(unit));
}

void* CTavUcChar::operator new(size_t size) {
  void* block = TavAlloc(size);
  if (!block) throw std::bad_alloc();
  return block;
}

void CTavUcChar::operator delete(void* block) noexcept { TavFree(block); }
