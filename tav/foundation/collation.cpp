// Runtime foundation: the collation loader, the list of loaded collations,
// the active collation, and the element reader behind every comparison and
// sort key.
#include "tav/foundation/collation.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include "tav/foundation/charset.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/libmsg.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/foundation/wcs.h"
#include "tav/foundation/xmxformat.h"

namespace {

CTavCollation gUnicode = {nullptr, {}, 0, nullptr, nullptr, nullptr, "unicode"};

// Guards gLoaded, every load and every change of gActive. Recursive: a
// condition posted during a load looks up message texts, and nothing there
// may deadlock on this lock should it ever come back here.
std::recursive_mutex gLock;
CTavCollation* gLoaded = nullptr;  // owned; the first loaded stays at the head
std::atomic<CTavCollation*> gActive{&gUnicode};

constexpr int32_t kPageElements = 257;
constexpr int32_t kFirstPageRecord = 4;

char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (ToLowerAscii(*a) != ToLowerAscii(*b)) return false;
  return *a == *b;
}

void FreeCollation(CTavCollation* coll) noexcept {
  if (!coll) return;
  for (uint16_t* page : coll->mPages) TavFree(page);
  TavFree(coll->mSources);
  TavFree(coll->mTargets);
  TavFree(coll->mPool);
  TavFree(coll);
}

struct CollationDeleter {
  void operator()(CTavCollation* coll) const noexcept { FreeCollation(coll); }
};
using CollationPtr = std::unique_ptr<CTavCollation, CollationDeleter>;

struct BlockDeleter {
  void operator()(void* block) const noexcept { TavFree(block); }
};

// Narrow text of the active character set for a UTF-16 text (file names
// and message arguments), in a block of the library allocator.
std::unique_ptr<char, BlockDeleter> Narrow(const CTavUcStr& text) {
  const int32_t bytes = text.MbLength();
  std::unique_ptr<char, BlockDeleter> out(static_cast<char*>(TavAlloc(size_t(bytes) + 1)));
  if (out) text.ToMb(out.get(), bytes + 1);
  return out;
}

int32_t MessageNumber(TavConditionCode code, const char** defaultText) {
  switch (code) {
    case kTavErrCollationName: *defaultText = "collation name %s not defined in TAV.INI file"; return 1;
    case kTavErrCollationFile: *defaultText = "collation definition file %s not found"; return 2;
    case kTavErrCollationFormat: *defaultText = "invalid format of the collation definition file %s"; return 3;
    default: *defaultText = nullptr; return 0;
  }
}

// Posts `code` with its message and raises it with the message as the
// condition's text. Returns 0, and only when the raise returned.
int RaiseCollationError(TavConditionCode code, const char* name) {
  const char* defaultText = nullptr;
  const int32_t number = MessageNumber(code, &defaultText);
  CTavUcStr message;
  TavLibMessageArgs(kTavMsgKindCollation, number, defaultText, 0, name, &message);
  TavPostConditionText(code, message);
  return TavThrow(code, 0, message.Text());
}

uint16_t WeightOf(const CTavCollation* coll, char16_t unit) {
  const uint16_t* page = coll->mPages[unit >> 8];
  return page ? page[unit & 0xFF] : uint16_t(unit);
}

int32_t WeightLength(const uint16_t* w) {
  int32_t n = 0;
  while (w[n]) ++n;
  return n;
}

// One element of a text.
struct Element {
  const uint16_t* weights;
  int32_t count;
  int32_t consumed;
};

// The element at text[0] (not the terminator), looking at no more than
// `limit` units (1 <= limit). Comparing a source with the text stops at
// the first unit that differs, and the terminator differs from every
// source unit, so nothing past the terminator or the limit is read.
Element ReadElement(const CTavCollation* coll, const char16_t* text, int32_t limit, uint16_t* buffer) {
  if (!coll) {
    *buffer = text[0];
    return {buffer, 1, 1};
  }
  if (limit > kTavCollSourceMax) limit = kTavCollSourceMax;
  for (int32_t i = 0; i < coll->mMapCount; ++i) {
    const uint16_t* source = coll->mSources[i];
    int32_t j = 0;
    while (source[j] && j < limit && source[j] == uint16_t(text[j])) ++j;
    if (source[j] == 0) {
      const uint16_t* target = coll->mTargets[i];
      return {target, WeightLength(target), j};
    }
  }
  *buffer = WeightOf(coll, text[0]);
  return {buffer, 1, 1};
}

// The weights of a text, element after element, ignored sequences skipped;
// at most `left` units of it are read.
class WeightStream {
 public:
  WeightStream(const CTavCollation* coll, const char16_t* text, int32_t left = INT32_MAX)
      : mColl(coll), mText(text), mLeft(left) {}

  bool Next(uint16_t* weight) {
    while (mCount == 0) {
      if (mLeft <= 0 || *mText == 0) return false;
      const Element e = ReadElement(mColl, mText, mLeft, &mBuffer);
      mText += e.consumed;
      mLeft -= e.consumed;
      mWeights = e.weights;
      mCount = e.count;
    }
    *weight = *mWeights++;
    --mCount;
    return true;
  }

 private:
  const CTavCollation* mColl;
  const char16_t* mText;
  int32_t mLeft;
  const uint16_t* mWeights = nullptr;
  int32_t mCount = 0;
  uint16_t mBuffer = 0;
};

// The same over narrow text.
class MbWeightStream {
 public:
  MbWeightStream(const CTavCollation* coll, const CTavCharSet* set, const char* text)
      : mColl(coll), mSet(set), mText(text) {}

  bool Next(uint16_t* weight) {
    while (mCount == 0) {
      if (*mText == 0) return false;
      const char* before = mText;
      mWeights = TavCollNextElementMb(mColl, mSet, &mText, &mBuffer, &mCount, nullptr);
      if (!mWeights && mText == before) return false;
    }
    *weight = *mWeights++;
    --mCount;
    return true;
  }

 private:
  const CTavCollation* mColl;
  const CTavCharSet* mSet;
  const char* mText;
  const uint16_t* mWeights = nullptr;
  int32_t mCount = 0;
  uint16_t mBuffer = 0;
};

// Compares two weight streams pairwise. When one ends first: padded, each
// remaining weight of the other is compared with the space weight (so
// trailing spaces never matter); unpadded, the shorter sorts first.
template <bool kPadded, class StreamA, class StreamB>
int32_t StreamCompare(StreamA& a, StreamB& b, uint16_t space) {
  uint16_t wa = 0, wb = 0;
  for (;;) {
    const bool ha = a.Next(&wa), hb = b.Next(&wb);
    if (ha && hb) {
      if (wa != wb) return int32_t(wa) - int32_t(wb);
      continue;
    }
    if (!ha && !hb) return 0;
    if constexpr (!kPadded) {
      return ha ? 1 : -1;
    } else if (ha) {
      do {
        if (wa != space) return int32_t(wa) - int32_t(space);
      } while (a.Next(&wa));
      return 0;
    } else {
      do {
        if (wb != space) return int32_t(space) - int32_t(wb);
      } while (b.Next(&wb));
      return 0;
    }
  }
}

template <class StreamA, class StreamB>
int32_t PaddedCompare(StreamA& a, StreamB& b, uint16_t space) {
  return StreamCompare<true>(a, b, space);
}

template <class StreamA, class StreamB>
int32_t UnpaddedCompare(StreamA& a, StreamB& b) {
  return StreamCompare<false>(a, b, 0);
}

int32_t BadArguments() { return TavRaise(kTavErrBadArguments); }

// --- Loading ------------------------------------------------------------------

// A record of kind 1 of the definition file: its type, its length as the
// reader reports it and its data.
struct Record {
  uint8_t type;
  int32_t length;
  const uint8_t* data;
};

// Fetches record `number`; a record the file lacks or a damaged slot is an
// invalid definition file. GetText answers 0 for such a record without
// raising, so it is asked first: 0xA021 is then the first condition of the
// run and its message the condition's text. The length of any other type
// than a 16-bit array is in bytes, so only the type tells how many elements
// may be read.
Record FetchRecord(CTavMsgFile* reader, int32_t number, const char* fileName) {
  CTavUcStr probe;
  if (!reader->GetText(1, number, &probe)) {
    RaiseCollationError(kTavErrCollationFormat, fileName);
    return {0, 0, nullptr};
  }
  int32_t length = 0;
  uint8_t type = 0;
  const uint8_t* data = reader->GetRecord(1, number, &length, &type);
  if (!data) return {0, 0, nullptr};
  return {type, length, data};
}

uint16_t Element16(const Record& r, int32_t i) {
  uint16_t v;
  std::memcpy(&v, r.data + 2 * i, 2);
  return v;
}

bool IsEndMark(const Record& r) {
  return r.type == kTavXmxTypeArray16 && r.length == 1 && (Element16(r, 0) & 0xFF) == 0xFF;
}

// Splits the pool into the count's source/target pairs. Every string must
// end inside the pool, sources hold 1 to kTavCollSourceMax units, and the
// pool holds exactly the pairs. false when it does not.
bool SplitPool(CTavCollation* coll, int32_t units) {
  const uint16_t* pool = coll->mPool;
  int32_t at = 0;
  auto string = [&](int32_t max, const uint16_t** start) {
    *start = pool + at;
    const int32_t from = at;
    while (at < units && pool[at]) ++at;
    if (at >= units) return -1;  // unterminated
    const int32_t length = at - from;
    ++at;
    return length <= max ? length : -1;
  };
  for (int32_t i = 0; i < coll->mMapCount; ++i) {
    const int32_t source = string(kTavCollSourceMax, &coll->mSources[i]);
    if (source < 1) return false;
    if (string(INT32_MAX, &coll->mTargets[i]) < 0) return false;
  }
  return at == units;
}

// Builds the collation `name` from the definition file at `path`; raises
// 0xA021 (with `fileName`) for an invalid file.
CollationPtr ReadDefinition(const char* name, const char* path, const char* fileName) {
  std::unique_ptr<CTavMsgFile> reader(new CTavMsgFile);
  if (!reader) return nullptr;
  TavConditionCode failure = 0;
  if (!reader->Open(path, &failure)) {
    // A file that is there but no message file is an invalid definition;
    // failures of the file layer keep their own condition.
    if (failure == kTavErrInternal || failure == 0) RaiseCollationError(kTavErrCollationFormat, fileName);
    else TavThrow(failure, 0, nullptr);
    return nullptr;
  }

  // Every allocation below raises 0xA008 itself; a null answer means that
  // raise returned, and the load gives up.
  CollationPtr coll(static_cast<CTavCollation*>(TavAlloc(sizeof(CTavCollation))));
  if (!coll) return nullptr;
  std::memset(coll.get(), 0, sizeof(CTavCollation));
  std::memcpy(coll->mName, name, std::strlen(name) + 1);

  auto invalid = [&]() -> CollationPtr {
    RaiseCollationError(kTavErrCollationFormat, fileName);
    return nullptr;
  };

  const Record countRecord = FetchRecord(reader.get(), 3, fileName);
  if (!countRecord.data) return nullptr;
  if (countRecord.length < 1) return invalid();
  const int32_t count = int8_t(countRecord.data[0]);  // above 127 reads negative
  if (count < 0) return invalid();
  coll->mMapCount = count;
  if (count > 0) {
    coll->mSources = static_cast<const uint16_t**>(TavAllocArray(size_t(count), sizeof(uint16_t*)));
    coll->mTargets = static_cast<const uint16_t**>(TavAllocArray(size_t(count), sizeof(uint16_t*)));
    if (!coll->mSources || !coll->mTargets) return nullptr;
  }

  int32_t number = kFirstPageRecord;
  Record r{};
  for (;; ++number) {
    r = FetchRecord(reader.get(), number, fileName);
    if (!r.data) return nullptr;
    if (r.type != kTavXmxTypeArray16 || r.length != kPageElements) break;
    const uint16_t high = Element16(r, 0);
    if (high > 255) return invalid();
    if (!coll->mPages[high]) coll->mPages[high] = static_cast<uint16_t*>(TavAllocArray(256, sizeof(uint16_t)));
    if (!coll->mPages[high]) return nullptr;
    std::memcpy(coll->mPages[high], r.data + 2, 256 * sizeof(uint16_t));  // a later page replaces
  }
  if (!IsEndMark(r)) return invalid();

  if (count > 0) {
    r = FetchRecord(reader.get(), ++number, fileName);
    if (!r.data) return nullptr;
    // The count promises pairs: a pool that is missing, or not a 16-bit
    // array, holds fewer than that.
    if (r.type != kTavXmxTypeArray16 || r.length < 2) return invalid();
    coll->mPool = static_cast<uint16_t*>(TavAllocArray(size_t(r.length), sizeof(uint16_t)));
    if (!coll->mPool) return nullptr;
    std::memcpy(coll->mPool, r.data, size_t(r.length) * sizeof(uint16_t));
    if (!SplitPool(coll.get(), r.length)) return invalid();
    r = FetchRecord(reader.get(), ++number, fileName);
    if (!r.data) return nullptr;
    if (!IsEndMark(r)) return invalid();
  }
  return coll;
}

// REQUIRES: gLock held.
CTavCollation* FindLoaded(const char* name) {
  if (SameName(name, gUnicode.mName)) return &gUnicode;
  for (CTavCollation* c = gLoaded; c; c = c->mNext)
    if (SameName(name, c->mName)) return c;
  return nullptr;
}

// REQUIRES: gLock held.
CTavCollation* Load(const char* name, CTavIniFile* ini) {
  if (CTavCollation* found = FindLoaded(name)) return found;
  if (std::strlen(name) > size_t(kTavCollationNameMax)) {
    RaiseCollationError(kTavErrCollationName, name);
    return nullptr;
  }

  CTavUcStr value;
  int found = 0;
  if (ini) {
    found = ini->GetValue("Collations", name, &value);
  } else {
    CTavIniFile tavIni;
    found = tavIni.GetValue("Collations", name, &value);
  }
  if (found != 1) {
    RaiseCollationError(kTavErrCollationName, name);
    return nullptr;
  }
  const auto fileName = Narrow(value);
  CTavUcStr path;
  // An empty value names no file: the search is not even tried.
  if (value.Length() == 0 || TavFindFile(value, &path) != 1) {
    RaiseCollationError(kTavErrCollationFile, fileName.get());
    return nullptr;
  }
  const auto narrowPath = Narrow(path);
  if (!narrowPath) return nullptr;
  CollationPtr coll = ReadDefinition(name, narrowPath.get(), fileName.get());
  if (!coll) return nullptr;

  // The first loaded stays first; each later one goes second.
  CTavCollation* c = coll.release();
  if (gLoaded) {
    c->mNext = gLoaded->mNext;
    gLoaded->mNext = c;
  } else {
    gLoaded = c;
  }
  return c;
}

}  // namespace

// --- Finding collations ---------------------------------------------------------

CTavCollation* TavLoadCollation(const char* name, CTavIniFile* ini) {
  if (!name) return gActive.load(std::memory_order_acquire);
  std::lock_guard<std::recursive_mutex> lock(gLock);
  return Load(name, ini);
}

CTavCollation* TavGetCollation(const char* name) { return TavLoadCollation(name, nullptr); }

CTavCollation* TavFindCollation(const char* name) { return TavLoadCollation(name, nullptr); }

CTavCollation* TavSetActiveCollation(const char* name, CTavIniFile* ini) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  CTavCollation* coll = name ? Load(name, ini) : gActive.load(std::memory_order_acquire);
  if (coll) gActive.store(coll, std::memory_order_release);
  return coll;
}

int TavUnloadCollations() {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  gActive.store(&gUnicode, std::memory_order_release);
  while (gLoaded) {
    CTavCollation* next = gLoaded->mNext;
    FreeCollation(gLoaded);
    gLoaded = next;
  }
  return 1;
}

const char* TavCollationName(const CTavCollation* coll) {
  return coll ? coll->mName : gActive.load(std::memory_order_acquire)->mName;
}

const char* TavActiveCollationName() { return gActive.load(std::memory_order_acquire)->mName; }

void TavPostCollationError(TavConditionCode code, const char* name) {
  const char* defaultText = nullptr;
  const int32_t number = MessageNumber(code, &defaultText);
  if (!number) return;
  CTavUcStr message;
  TavLibMessageArgs(kTavMsgKindCollation, number, defaultText, 0, name, &message);
  TavPostConditionText(code, message);
}

// --- Weights --------------------------------------------------------------------

uint16_t TavCollSpaceWeight(const CTavCollation* coll) {
  return coll && coll->mPages[0] ? coll->mPages[0][0x20] : kTavCollDefaultSpaceWeight;
}

bool TavCollWeighsUnits(const CTavCollation* coll) { return !coll || coll->mMapCount == 0; }

uint16_t TavCollUnitWeight(const CTavCollation* coll, char16_t unit) {
  return coll ? WeightOf(coll, unit) : uint16_t(unit);
}

uint16_t TavCollPadWeight(const CTavCollation* coll) { return coll ? TavCollSpaceWeight(coll) : 0; }

const uint16_t* TavCollNextElement(const CTavCollation* coll, const char16_t** text, uint16_t* buffer,
                                   int32_t* span, int32_t* count) {
  if (count) *count = 0;
  if (!text || !*text || !buffer) {
    BadArguments();
    return nullptr;
  }
  const int32_t limit = span ? *span : kTavCollSourceMax;
  if (span) *span = 0;
  if (limit < 1 || **text == 0) return nullptr;
  const Element e = ReadElement(coll, *text, limit, buffer);
  *text += e.consumed;
  if (span) *span = e.consumed;
  if (count) *count = e.count;
  return e.weights;
}

const uint16_t* TavCollNextElementMb(const CTavCollation* coll, const CTavCharSet* set, const char** text,
                                     uint16_t* buffer, int32_t* count, uint16_t* first) {
  if (count) *count = 0;
  if (first) *first = 0;
  if (!text || !*text || !buffer) {
    BadArguments();
    return nullptr;
  }
  // The units of the characters ahead, decoded only as far as a mapping
  // source asks; after[k] is the text position past character k. A unit of
  // 0 is the terminator (nothing is decoded past it).
  char16_t units[kTavCollSourceMax + 1];
  const char* after[kTavCollSourceMax + 1];
  int32_t decoded = 0;
  const char* position = *text;
  auto unitAt = [&](int32_t k) -> char16_t {
    while (decoded <= k) {
      if (decoded > 0 && units[decoded - 1] == 0) return 0;
      units[decoded] = TavMbNextChar(&position, set);
      after[decoded] = position;
      ++decoded;
    }
    return units[k];
  };
  if (unitAt(0) == 0) {
    *text = after[0];  // past an escape that stands for nothing, never past the terminator
    return nullptr;
  }
  const uint16_t* weights = buffer;
  int32_t n = 1, consumed = 1;
  bool mapped = false;
  if (coll) {
    for (int32_t i = 0; i < coll->mMapCount && !mapped; ++i) {
      const uint16_t* source = coll->mSources[i];
      int32_t j = 0;
      while (source[j] && j < kTavCollSourceMax && source[j] == uint16_t(unitAt(j))) ++j;
      if (source[j] == 0) {
        weights = coll->mTargets[i];
        n = WeightLength(weights);
        consumed = j;
        mapped = true;
      }
    }
    if (!mapped) *buffer = WeightOf(coll, units[0]);
  } else {
    *buffer = units[0];
  }
  *text = after[consumed - 1];
  if (count) *count = n;
  if (first) *first = n > 0 ? weights[0] : 0;
  return weights;
}

// --- Comparisons ----------------------------------------------------------------

int32_t TavCollCompare(const CTavCollation* coll, const char16_t* a, const char16_t* b) {
  if (!a || !b) return BadArguments();
  if (!coll) return TavWcsCmp(a, b);
  if (coll->mMapCount == 0) {
    // Unit by unit through the pages.
    size_t i = 0;
    for (; a[i] && b[i]; ++i) {
      const uint16_t wa = WeightOf(coll, a[i]), wb = WeightOf(coll, b[i]);
      if (wa != wb) return int32_t(wa) - int32_t(wb);
    }
    const int32_t space = TavCollSpaceWeight(coll);
    // At most one of the two has units left; the other's end is not passed.
    if (a[i]) {
      for (; a[i]; ++i)
        if (const int32_t wa = WeightOf(coll, a[i]); wa != space) return wa - space;
      return 0;
    }
    for (; b[i]; ++i)
      if (const int32_t wb = WeightOf(coll, b[i]); wb != space) return space - wb;
    return 0;
  }
  WeightStream sa(coll, a), sb(coll, b);
  return PaddedCompare(sa, sb, TavCollSpaceWeight(coll));
}

int32_t TavCollCompareNoPad(const CTavCollation* coll, const char16_t* a, const char16_t* b) {
  if (!a || !b) return BadArguments();
  if (!coll) return TavWcsCmp(a, b);
  WeightStream sa(coll, a), sb(coll, b);
  return UnpaddedCompare(sa, sb);
}

int32_t TavCollNCompare(const CTavCollation* coll, const char16_t* a, const char16_t* b, int32_t n) {
  if (!a || !b || n < 1) return BadArguments();
  if (!coll) return TavWcsNCmp(a, b, n);
  WeightStream sa(coll, a, n), sb(coll, b, n);
  return UnpaddedCompare(sa, sb);
}

int32_t TavCollNCompareByName(const char* name, const char16_t* a, const char16_t* b, int32_t n) {
  const CTavCollation* coll = TavGetCollation(name);
  if (!coll) return 0;
  return TavCollNCompare(coll, a, b, n);
}

int32_t TavCollCompareMb(const CTavCollation* coll, const CTavCharSet* set, const char16_t* a, const char* b) {
  if (!a || !b) return BadArguments();
  WeightStream sa(coll, a);
  MbWeightStream sb(coll, set, b);
  return UnpaddedCompare(sa, sb);
}

int32_t TavCollCharCompare(const CTavCollation* coll, char16_t a, char16_t b) {
  if (!coll) return int32_t(a) - int32_t(b);
  const char16_t ta[2] = {a, 0}, tb[2] = {b, 0};
  uint16_t bufferA = 0, bufferB = 0;
  const Element none = {nullptr, 0, 0};
  const Element ea = a ? ReadElement(coll, ta, 1, &bufferA) : none;
  const Element eb = b ? ReadElement(coll, tb, 1, &bufferB) : none;
  for (int32_t i = 0;; ++i) {
    const int32_t wa = i < ea.count ? ea.weights[i] : 0;
    const int32_t wb = i < eb.count ? eb.weights[i] : 0;
    if (wa != wb) return wa - wb;
    if (wa == 0) return 0;
  }
}

int32_t TavCollCompareChar(const char* name, char16_t a, char16_t b) {
  const CTavCollation* coll = TavGetCollation(name);
  if (!coll) return 0;
  return TavCollCharCompare(coll, a, b);
}

// --- Sort keys ------------------------------------------------------------------

int32_t TavCollTransformLength(const CTavCollation* coll, const char16_t* text) {
  if (!text) return BadArguments();
  int64_t units = 1;
  if (!coll || coll->mMapCount == 0) {
    while (text[units - 1]) ++units;
  } else {
    uint16_t buffer = 0;
    for (const char16_t* p = text; *p;) {
      const Element e = ReadElement(coll, p, INT32_MAX, &buffer);
      p += e.consumed;
      units += e.count;
    }
  }
  return units > INT32_MAX ? INT32_MAX : int32_t(units);
}

int TavCollTransform(const CTavCollation* coll, const char16_t* text, uint16_t* out, int32_t capacity) {
  if (!text || !out || capacity < 1) return BadArguments();
  int32_t written = 0;
  auto tooSmall = [&] {
    out[0] = 0;  // no partial key that could pass for a whole one
    return BadArguments();
  };
  if (!coll || coll->mMapCount == 0) {
    for (const char16_t* p = text; *p; ++p) {
      if (written >= capacity - 1) return tooSmall();
      out[written++] = coll ? WeightOf(coll, *p) : uint16_t(*p);
    }
  } else {
    uint16_t buffer = 0;
    for (const char16_t* p = text; *p;) {
      const Element e = ReadElement(coll, p, INT32_MAX, &buffer);
      p += e.consumed;
      if (e.count > capacity - 1 - written) return tooSmall();
      for (int32_t i = 0; i < e.count; ++i) out[written++] = e.weights[i];
    }
  }
  out[written] = 0;
  return 1;
}
