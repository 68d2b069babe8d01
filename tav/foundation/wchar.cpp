// Runtime foundation: classification and case mapping of UTF-16 units by
// the wide-character tables of the library message file (or the built-in
// Latin-1 rules before they are loaded), composition of base characters and
// marks, and the one-character class CTavUcChar.
#include "tav/foundation/wchar.h"

#include <cstring>
#include <new>

#include "tav/foundation/charset.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/libmsg.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/try.h"
#include "tav/foundation/xmxformat.h"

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

// --- The loaded tables -----------------------------------------------------------
//
// Every table is 256 page pointers indexed by the unit's high byte; a null
// page holds nothing. Pages and lists come from TavAlloc and are owned by
// gTables; only the load and the free write them.

constexpr int kBitmapTables = 9;
enum BitmapTable { kTabAlpha, kTabBlank, kTabCntrl, kTabDigit, kTabLower, kTabPunct, kTabSpace, kTabUpper, kTabXDigit };
// Unions of the loaded bitmaps, built after them so each combined class
// costs one lookup.
constexpr int kUnionTables = 4;
enum UnionTable { kAnyAlpha, kAnyAlnum, kAnyGraph, kAnyPrint };
constexpr int kValueTables = 2;   // case partner, second values
constexpr int32_t kBitmapRecord = 17;
constexpr int32_t kValueRecord = 257;
constexpr int32_t kCompositeRecord = 5;
constexpr int kMaxMarks = 3;      // marks a composite record holds
constexpr int kMaskBits = 16;     // positions a combination mask can name

struct MarkPair {
  char16_t mMark;
  char16_t mSingle;  // the base with this mark alone; 0 = none
};

struct Combination {
  uint16_t mMask;              // bits of the marks' positions in the base's list
  char16_t mComposite;
  char16_t mMarks[kMaxMarks];  // the marks in recorded order, zero-filled
};

struct BaseEntry {
  MarkPair* mMarks;  // position = index
  int32_t mMarkCount;
  Combination* mCombinations;
  int32_t mCombinationCount;
};

struct Decomposition {
  char16_t mUnits[4];  // base, first mark, second mark or 0, 0
};

struct Tables {
  uint16_t* mBitmaps[kBitmapTables][256];  // pages of 16 words
  uint16_t* mUnions[kUnionTables][256];    // pages of 16 words
  uint16_t* mValues[kValueTables][256];    // pages of 256 units
  uint16_t* mMarks[256];                   // every mark of a composite record
  BaseEntry* mBases[256];                  // pages of 256 entries
  Decomposition* mDecompositions[256];     // pages of 256 entries; kept, not consulted
  int mLoaded;
};

Tables gTables{};

inline bool InBitmap(uint16_t* const* pages, char16_t unit) {
  const uint16_t* page = pages[unit >> 8];
  return page && (page[(unit & 0xFF) >> 4] & (0x8000u >> (unit & 15))) != 0;
}

inline bool In(BitmapTable table, char16_t unit) { return InBitmap(gTables.mBitmaps[table], unit); }
inline bool In(UnionTable table, char16_t unit) { return InBitmap(gTables.mUnions[table], unit); }

inline char16_t Value(int table, char16_t unit) {
  const uint16_t* page = gTables.mValues[table][unit >> 8];
  return page ? char16_t(page[unit & 0xFF]) : kTavNoChar;
}

const BaseEntry* EntryOf(char16_t base) {
  const BaseEntry* page = gTables.mBases[base >> 8];
  if (!page) return nullptr;
  const BaseEntry* entry = &page[base & 0xFF];
  return entry->mMarkCount > 0 ? entry : nullptr;
}

void FreeTables() noexcept {
  for (auto& table : gTables.mBitmaps)
    for (uint16_t*& page : table) TavFree(page), page = nullptr;
  for (auto& table : gTables.mUnions)
    for (uint16_t*& page : table) TavFree(page), page = nullptr;
  for (auto& table : gTables.mValues)
    for (uint16_t*& page : table) TavFree(page), page = nullptr;
  for (uint16_t*& page : gTables.mMarks) TavFree(page), page = nullptr;
  for (BaseEntry*& page : gTables.mBases) {
    if (!page) continue;
    for (int i = 0; i < 256; ++i) {
      TavFree(page[i].mMarks);
      TavFree(page[i].mCombinations);
    }
    TavFree(page);
    page = nullptr;
  }
  for (Decomposition*& page : gTables.mDecompositions) TavFree(page), page = nullptr;
  gTables.mLoaded = 0;
}

// The loader runs inside a TRY level of its own, so a raise always unwinds
// to it; the throw after it only satisfies [[noreturn]].
[[noreturn]] void Unwind(TavConditionCode code) {
  TavThrow(code ? code : kTavErrInternal, 0, nullptr);
  throw TavException{code};
}

// Raises 0xA00C "internal TAV error" for damaged table records.
[[noreturn]] void Damaged() {
  TavRaise(kTavErrInternal);
  throw TavException{kTavErrInternal};
}

// The page of `unit`, allocated (zeroed) when missing.
template <class T>
T* PageOf(T** pages, char16_t unit, size_t entries) {
  T*& page = pages[unit >> 8];
  if (!page) page = static_cast<T*>(TavAllocArray(entries, sizeof(T)));
  if (!page) Unwind(TavTryCode());
  return page;
}

// Reads records of kind 2 one after another from record 3 on.
class RecordReader {
 public:
  explicit RecordReader(CTavMsgFile* file) : mFile(file) {}

  // Reads records of `size` units, handing a copy of each to `use`, up to
  // the end record (one unit, low byte 0xFF); any other record raises 0xA00C.
  template <class Use>
  void Sequence(int32_t size, Use&& use) {
    for (;;) {
      int32_t length = 0;
      uint8_t type = 0;
      const uint8_t* data = mFile->GetRecord(kTavMsgKindWideTables, ++mNumber, &length, &type);
      if (!data) Unwind(TavTryCode());
      // Only a 16-bit array reports its length in units.
      if (type != kTavXmxTypeArray16) Damaged();
      uint16_t rec[kValueRecord];
      if (length == size) {
        std::memcpy(rec, data, size_t(size) * 2);  // the next fetch may unload the slot
        use(rec);
        continue;
      }
      if (length == 1) {
        std::memcpy(rec, data, 2);
        if ((rec[0] & 0xFF) == 0xFF) return;
      }
      Damaged();
    }
  }

 private:
  CTavMsgFile* mFile;
  int32_t mNumber = 2;
};

void LoadPages(RecordReader& reader, uint16_t** pages, int32_t size) {
  reader.Sequence(size, [&](const uint16_t* rec) {
    if (rec[0] > 255) Damaged();
    uint16_t* page = PageOf(pages, char16_t(rec[0] << 8), size_t(size - 1));
    std::memcpy(page, rec + 1, size_t(size - 1) * 2);
  });
}

// alpha = alphabetic | upper | lower; alnum = alpha | digit; graph = alnum |
// punctuation; print = graph | blank.
void BuildUnions() {
  static constexpr BitmapTable kAdded[kUnionTables][3] = {
      {kTabAlpha, kTabUpper, kTabLower}, {kTabDigit, kTabDigit, kTabDigit},
      {kTabPunct, kTabPunct, kTabPunct}, {kTabBlank, kTabBlank, kTabBlank}};
  for (int t = 0; t < kUnionTables; ++t) {
    for (int page = 0; page < 256; ++page) {
      const uint16_t* sources[4] = {t > 0 ? gTables.mUnions[t - 1][page] : nullptr,
                                    gTables.mBitmaps[kAdded[t][0]][page], gTables.mBitmaps[kAdded[t][1]][page],
                                    gTables.mBitmaps[kAdded[t][2]][page]};
      uint16_t* out = nullptr;
      for (const uint16_t* source : sources) {
        if (!source) continue;
        if (!out) out = PageOf(gTables.mUnions[t], char16_t(page << 8), 16);
        for (int w = 0; w < 16; ++w) out[w] |= source[w];
      }
    }
  }
}

// A list of `count` elements with room for one more: the lists grow to 4,
// then double, so the load reallocates a few times per base instead of once
// per pair (every free sends the allocator's next search back to the start
// of its chain).
template <class T>
T* RoomForOneMore(T* list, int32_t count) {
  const bool full = count == 0 || (count >= 4 && (count & (count - 1)) == 0);
  if (!full) return list;
  auto* grown = static_cast<T*>(TavRealloc(list, size_t(count == 0 ? 4 : 2 * count) * sizeof(T)));
  if (!grown) Unwind(TavTryCode());
  return grown;
}

// Position of `mark` in the entry's marks list, appended when absent.
int32_t MarkPosition(BaseEntry* entry, char16_t mark) {
  for (int32_t i = 0; i < entry->mMarkCount; ++i)
    if (entry->mMarks[i].mMark == mark) return i;
  MarkPair* grown = RoomForOneMore(entry->mMarks, entry->mMarkCount);
  entry->mMarks = grown;
  grown[entry->mMarkCount] = {mark, 0};
  return entry->mMarkCount++;
}

// Adds composite record {P, B, m1, m2, m3} (marks end at the first zero).
void AddComposite(const uint16_t* rec) {
  const char16_t composite = rec[0], base = rec[1];
  int marks = 0;
  while (marks < kMaxMarks && rec[2 + marks]) ++marks;
  if (!composite || !base || marks == 0) Damaged();
  const char16_t single = marks == 1 ? composite : 0;
  BaseEntry* entry = &PageOf(gTables.mBases, base, 256)[base & 0xFF];
  uint32_t mask = 0;
  bool representable = true;
  for (int i = 0; i < marks; ++i) {
    const char16_t mark = rec[2 + i];
    uint16_t* page = PageOf(gTables.mMarks, mark, 16);
    page[(mark & 0xFF) >> 4] |= uint16_t(0x8000u >> (mark & 15));
    const int32_t at = MarkPosition(entry, mark);
    if (entry->mMarks[at].mSingle == 0) entry->mMarks[at].mSingle = single;
    // A position no mask bit can name, or a mark given twice, would make a
    // combination that answers for other marks: it is not kept.
    if (at >= kMaskBits || (mask & (1u << at))) representable = false;
    else mask |= 1u << at;
  }
  Decomposition& d = PageOf(gTables.mDecompositions, composite, 256)[composite & 0xFF];
  d = {{base, char16_t(rec[2]), marks > 1 ? char16_t(rec[3]) : char16_t(0), 0}};
  if (single || !representable) return;
  Combination* grown = RoomForOneMore(entry->mCombinations, entry->mCombinationCount);
  entry->mCombinations = grown;
  Combination& c = grown[entry->mCombinationCount++];
  c = {uint16_t(mask), composite, {0, 0, 0}};
  for (int i = 0; i < marks; ++i) c.mMarks[i] = rec[2 + i];
}

// The composite of the entry's base with marks[0..count) in this order
// (positions: their indexes in the marks list); 0 when none is recorded.
char16_t Compose(const BaseEntry* entry, const char16_t* marks, const int32_t* positions, int count) {
  if (count == 1) return entry->mMarks[positions[0]].mSingle;
  uint32_t mask = 0;
  for (int i = 0; i < count; ++i) {
    if (positions[i] >= kMaskBits || (mask & (1u << positions[i]))) return 0;
    mask |= 1u << positions[i];
  }
  for (int32_t i = 0; i < entry->mCombinationCount; ++i) {
    const Combination& c = entry->mCombinations[i];
    if (c.mMask != mask) continue;
    // The mask says nothing about order, and marks stacked in another order
    // make another character.
    bool same = true;
    for (int k = 0; k < count; ++k) same = same && c.mMarks[k] == marks[k];
    if (same) return c.mComposite;  // equal masks: equal mark counts
  }
  return 0;
}

}  // namespace

int TavLoadWideTablesFrom(CTavMsgFile* file) {
  FreeTables();
  return TavTry(
      [&] {
        if (!file || !file->IsOpen()) Damaged();
        RecordReader reader(file);
        for (auto& table : gTables.mBitmaps) LoadPages(reader, table, kBitmapRecord);
        BuildUnions();
        for (auto& table : gTables.mValues) LoadPages(reader, table, kValueRecord);
        reader.Sequence(kCompositeRecord, AddComposite);
        gTables.mLoaded = 1;
        return 1;
      },
      [](TavConditionCode code) {
        FreeTables();
        return TavThrow(code ? code : kTavErrInternal, 0, nullptr), 0;
      });
}

int TavLoadWideTables() { return TavLoadWideTablesFrom(TavLibMsgFile()); }

int TavFreeWideTables() {
  FreeTables();
  return 1;
}

int TavWideTablesLoaded() { return gTables.mLoaded; }

char16_t TavPageLookup(char16_t unit, int32_t table) {
  if (!gTables.mLoaded || (table != kTavWideCasePartner && table != kTavWideSecondValues)) return kTavNoChar;
  return Value(table - kTavWideCasePartner, unit);
}

// --- Classification and case mapping --------------------------------------------

int TavIsWUpper(char16_t unit) {
  return gTables.mLoaded ? In(kTabUpper, unit) : (ClassOf(unit) & kUpper) != 0;
}
int TavIsWLower(char16_t unit) {
  return gTables.mLoaded ? In(kTabLower, unit) : (ClassOf(unit) & kLower) != 0;
}
int TavIsWAlpha(char16_t unit) {
  if (!gTables.mLoaded) return (ClassOf(unit) & (kUpper | kLower | kAlpha)) != 0;
  return In(kAnyAlpha, unit);
}
int TavIsWDigit(char16_t unit) {
  return gTables.mLoaded ? In(kTabDigit, unit) : (ClassOf(unit) & kDigit) != 0;
}
int TavIsWXDigit(char16_t unit) {
  return gTables.mLoaded ? In(kTabXDigit, unit) : (ClassOf(unit) & kXDigit) != 0;
}
int TavIsWSpace(char16_t unit) {
  return gTables.mLoaded ? In(kTabSpace, unit) : (ClassOf(unit) & kSpace) != 0;
}
int TavIsWPunct(char16_t unit) {
  return gTables.mLoaded ? In(kTabPunct, unit) : (ClassOf(unit) & kPunct) != 0;
}
int TavIsWAlnum(char16_t unit) {
  if (!gTables.mLoaded) return (ClassOf(unit) & (kUpper | kLower | kAlpha | kDigit)) != 0;
  return In(kAnyAlnum, unit);
}
int TavIsWGraph(char16_t unit) {
  if (!gTables.mLoaded) return (ClassOf(unit) & (kUpper | kLower | kAlpha | kDigit | kPunct)) != 0;
  return In(kAnyGraph, unit);
}
int TavIsWPrint(char16_t unit) {
  if (!gTables.mLoaded) return (ClassOf(unit) & (kUpper | kLower | kAlpha | kDigit | kPunct | kBlank)) != 0;
  return In(kAnyPrint, unit);
}
int TavIsWCntrl(char16_t unit) {
  return gTables.mLoaded ? In(kTabCntrl, unit) : (ClassOf(unit) & kCntrl) != 0;
}

char16_t TavToWUpper(char16_t unit) {
  if (!gTables.mLoaded) return (ClassOf(unit) & kLower) ? Partner(unit) : unit;
  return In(kTabLower, unit) ? Value(0, unit) : unit;
}
char16_t TavToWLower(char16_t unit) {
  if (!gTables.mLoaded) return (ClassOf(unit) & kUpper) ? Partner(unit) : unit;
  return In(kTabUpper, unit) ? Value(0, unit) : unit;
}

// --- Composition -------------------------------------------------------------------

int TavIsCompositePart(char16_t unit) { return gTables.mLoaded && InBitmap(gTables.mMarks, unit); }

char16_t TavWcsNextChar(const char16_t** text) {
  const char16_t* p = *text;
  const char16_t base = p[0];
  if (!base) return 0;
  const BaseEntry* entry = nullptr;
  if (gTables.mLoaded && InBitmap(gTables.mMarks, p[1])) entry = EntryOf(base);
  if (!entry) {
    *text = p + 1;
    return base;
  }
  // The marks right after the base that the base records, at most as many
  // as a composite holds: a longer run can never compose as a whole.
  int32_t positions[kMaxMarks];
  int count = 0;
  while (count < kMaxMarks && p[1 + count]) {
    const char16_t mark = p[1 + count];
    int32_t at = 0;
    while (at < entry->mMarkCount && entry->mMarks[at].mMark != mark) ++at;
    if (at == entry->mMarkCount) break;
    positions[count++] = at;
  }
  // The longest run that composes; the marks after it read as themselves.
  for (int n = count; n > 0; --n) {
    const char16_t composite = Compose(entry, p + 1, positions, n);
    if (composite) {
      *text = p + 1 + n;
      return composite;
    }
  }
  *text = p + 1;
  return base;
}

char16_t TavWcsCharAt(const char16_t* text) { return TavWcsNextChar(&text); }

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
