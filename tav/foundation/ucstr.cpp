// Runtime foundation: CTavUcStr, the shared copy-before-write UTF-16 string,
// and the free comparison functions on UTF-16 texts.
#include "tav/foundation/ucstr.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "tav/foundation/charset.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/try.h"
#include "tav/foundation/wchar.h"

namespace {

// Stands in for the text of a string that has no representation, so Text() gives a terminated text
// without allocating anything for an empty string.
const char16_t kEmptyText[1] = {0};

// The header and its text are two separate blocks. The header was built by placement new in
// TavAlloc memory, so its destructor is run by hand before the block is freed, and mText has to be
// read before that.
void FreeRep(TavUcStrRep* rep) noexcept {
  TavFree(rep->mText);
  rep->~TavUcStrRep();
  TavFree(rep);
}

// A representation with one reference, no text and `capacity` zeroed units.
// Null only when the allocator's raise returned; a raise that unwinds leaves
// nothing allocated.
TavUcStrRep* NewRep(uint32_t capacity) {
  void* mem = TavAlloc(sizeof(TavUcStrRep));
  if (!mem) return nullptr;
  struct Guard {
    void* block;
    ~Guard() { TavFree(block); }
  } guard{mem};
  // This second allocation can fail in two ways, by unwinding with a TavException or by returning
  // null. The guard frees the header block in both cases.
  auto* text = static_cast<char16_t*>(TavAllocArray(capacity, sizeof(char16_t)));
  if (!text) return nullptr;
  // Disarms the guard: from here the header block belongs to the new representation, which starts
  // with one reference and length 0.
  guard.block = nullptr;
  return new (mem) TavUcStrRep{text, 1, 0, capacity};
}

// The acquire load pairs with the decrement in TavUcRelease. When it reads 1, everything other
// holders did before dropping their references has happened, so the caller may write in place.
bool Shared(const TavUcStrRep* rep) { return rep->mReferences.load(std::memory_order_acquire) > 1; }

// Capacity for an append that outgrows `current`: the rule's value while it
// is small, then at least double the old allocation.
uint32_t GrowCapacity(uint32_t current, uint32_t need) {
  if (need <= kTavUcExactGrowthLimit) return need;
  // The doubling is done in 64 bits and capped at the capacity of the longest permitted text, so
  // it cannot wrap. With need above the limit, current 1000 and need 1200 give 2000, while need
  // 2500 gives 2500.
  const uint64_t most = TavUcCapacity(kTavUcMaxLength);
  uint64_t doubled = std::min<uint64_t>(uint64_t(current) * 2, most);
  return uint32_t(std::max<uint64_t>(need, doubled));
}

// Units before the terminator, looking at no more than `n`.
int32_t BoundedLen(const char16_t* text, int32_t n) {
  // The bound is tested before the unit is read, so a source of exactly n units needs no
  // terminator. For "abc", n = 2 gives 2 and n = 10 gives 3.
  int32_t len = 0;
  while (len < n && text[len]) ++len;
  return len;
}

// Tests against the whole capacity, not just the length, so a pointer to the terminator counts as
// inside too. A string without a representation aliases nothing.
bool Aliases(const TavUcStrRep* rep, const char16_t* units) {
  return rep && units >= rep->mText && units < rep->mText + rep->mCapacity;
}

}  // namespace

// --- Lifetime ---------------------------------------------------------------------

CTavUcStr::CTavUcStr(const char* text) : mRep(nullptr) {
  // TavQuietly keeps a condition from leaving the constructor: when the text cannot be converted
  // or stored, the object is still constructed, as an empty string. A null text is accepted here,
  // whereas Assign raises kTavErrBadArguments for it.
  if (text) TavQuietly([&] { Assign(text); });
}

CTavUcStr::CTavUcStr(const char* text, const char* charSetName) : mRep(nullptr) {
  if (text) TavQuietly([&] { Assign(text, charSetName); });
}

CTavUcStr::CTavUcStr(const char16_t* text) : mRep(nullptr) {
  // An empty text is filtered out here as well, which saves opening a TRY level just to end up
  // without a representation.
  if (text && *text) TavQuietly([&] { Assign(text); });
}

// Copying shares the representation and only counts it. Relaxed order is enough for the increment,
// because `other` already holds a reference that keeps the representation alive.
CTavUcStr::CTavUcStr(const CTavUcStr& other) noexcept : mRep(other.mRep) {
  if (mRep) mRep->mReferences.fetch_add(1, std::memory_order_relaxed);
}

CTavUcStr::CTavUcStr(const CTavUcStr* other) noexcept : mRep(other ? other->mRep : nullptr) {
  if (mRep) mRep->mReferences.fetch_add(1, std::memory_order_relaxed);
}

CTavUcStr::~CTavUcStr() { TavUcRelease(mRep); }

void CTavUcStr::Empty() noexcept {
  TavUcRelease(mRep);
  mRep = nullptr;
}

// fetch_sub answers the count before the decrement, so 1 means this was the last reference. The
// acquire-release order makes the other holders' earlier accesses complete before the memory is
// freed.
void TavUcRelease(TavUcStrRep* rep) noexcept {
  if (rep && rep->mReferences.fetch_sub(1, std::memory_order_acq_rel) == 1) FreeRep(rep);
}

// A plain operator new must not return null, so an allocation whose raise came back is turned into
// std::bad_alloc. When the raise unwinds instead, the TavException passes through.
void* CTavUcStr::operator new(size_t size) {
  void* block = TavAlloc(size);
  if (!block) throw std::bad_alloc();
  return block;
}

void CTavUcStr::operator delete(void* block) noexcept { TavFree(block); }

// --- Internal buffer management ------------------------------------------------

char16_t* CTavUcStr::Prepare(int32_t newLength, Growth growth) {
  // Prepare returns a buffer that this string alone owns, with room for newLength units and the
  // terminator and with the present text kept. It does not set the new length; the caller writes
  // its units and then calls SetLength. On failure the string keeps its old text.
  if (newLength > kTavUcMaxLength) {
    TavRaise(kTavErrNoMemory);
    return nullptr;
  }
  const uint32_t need = TavUcCapacity(newLength);
  if (!mRep) {
    mRep = NewRep(need);
    return mRep ? mRep->mText : nullptr;
  }
  // Copy before write: the other holders keep the old representation. At most newLength units move
  // over, and the new capacity is exactly `need`, whatever the growth mode. The old reference is
  // dropped only after the copy, so a failed allocation changes nothing.
  if (Shared(mRep)) {
    TavUcStrRep* rep = NewRep(need);
    if (!rep) return nullptr;
    int32_t keep = std::min(mRep->mLength, newLength);
    std::memcpy(rep->mText, mRep->mText, size_t(keep) * sizeof(char16_t));
    rep->mText[keep] = 0;
    rep->mLength = keep;
    TavUcRelease(mRep);
    mRep = rep;
  } else if (mRep->mCapacity < need) {
    // Only appends get spare room, so that building a text piece by piece does not reallocate on
    // every call once it has grown past the exact-growth limit.
    uint32_t capacity = growth == Growth::kAppend ? GrowCapacity(mRep->mCapacity, need) : need;
    auto* text = static_cast<char16_t*>(TavAllocArray(capacity, sizeof(char16_t)));
    if (!text) return nullptr;
    std::memcpy(text, mRep->mText, size_t(mRep->mLength) * sizeof(char16_t));
    text[mRep->mLength] = 0;
    // The old text goes only after its units were copied and the new block is certain; until then
    // mRep still describes a valid string.
    TavFree(mRep->mText);
    mRep->mText = text;
    mRep->mCapacity = capacity;
  }
  return mRep->mText;
}

// The counterpart of Prepare for assignments: the old text is not carried over, and a failure
// leaves the string empty instead of unchanged. A reused buffer still has its old contents and
// length, so the caller must fill it and call SetLength.
char16_t* CTavUcStr::PrepareFresh(int32_t length) {
  if (length > kTavUcMaxLength) {
    Empty();
    TavRaise(kTavErrNoMemory);
    return nullptr;
  }
  const uint32_t need = TavUcCapacity(length);
  // An unshared buffer that is large enough is used again, so assigning a shorter text does not
  // give memory back.
  if (mRep && !Shared(mRep) && mRep->mCapacity >= need) return mRep->mText;
  TavUcStrRep* rep = nullptr;
  // Caught only to empty the string before the condition travels on. No TRY level is needed for
  // this, since TavThrow already adjusted the depth before it threw.
  try {
    rep = NewRep(need);
  } catch (const TavException&) {
    Empty();
    throw;
  }
  Empty();
  mRep = rep;
  return rep ? rep->mText : nullptr;
}

// Length 0 drops the representation instead of keeping an empty buffer, which lets other methods
// treat a null mRep as the empty string. For a positive length the caller must already hold an
// unshared buffer with more than `length` units, as Prepare and PrepareFresh supply.
void CTavUcStr::SetLength(int32_t length) {
  if (length <= 0) {
    Empty();
    return;
  }
  mRep->mLength = length;
  mRep->mText[length] = 0;
}

// --- Reading ------------------------------------------------------------------------

const char16_t* CTavUcStr::Text() const { return mRep ? mRep->mText : kEmptyText; }

// An index equal to the length is valid and points at the terminator. Without a representation,
// every index answers the empty text and nothing is raised.
const char16_t* CTavUcStr::At(int32_t i) const {
  if (!mRep) return kEmptyText;
  if (i < 0 || i > mRep->mLength) {
    // TavRaise may return when no level or frame takes the condition, so each raise in this class
    // is followed by an explicit fallback answer.
    TavRaise(kTavErrIndexRange);
    return kEmptyText;
  }
  return mRep->mText + i;
}

// n counts UTF-16 units, not bytes, and is therefore scaled before it is compared with ByteSize().
void CTavUcStr::CopyTo(char16_t* buffer, int32_t n) const {
  if (!buffer || n < 1) return;
  buffer[0] = 0;
  size_t bytes = std::min<size_t>(size_t(ByteSize()), size_t(n) * sizeof(char16_t));
  std::memcpy(buffer, Text(), bytes);
}

// --- Assignment --------------------------------------------------------------------

CTavUcStr& CTavUcStr::AssignUnits(const char16_t* units, int32_t count) {
  if (count <= 0) {
    Empty();
    return *this;
  }
  // A source inside our own text stays alive (and unchanged) while copied.
  CTavUcStr keep;
  // The extra reference also makes Shared() true, which forces PrepareFresh to allocate a new
  // buffer instead of handing back the one `units` points into.
  if (Aliases(mRep, units)) keep = *this;
  char16_t* text = PrepareFresh(count);
  if (!text) return *this;
  std::memmove(text, units, size_t(count) * sizeof(char16_t));
  SetLength(count);
  return *this;
}

// count is in units, so the source must hold 2 * count bytes.
CTavUcStr& CTavUcStr::AssignUtf16Le(const uint8_t* bytes, int32_t count) {
  if (count <= 0 || !bytes) {
    Empty();
    return *this;
  }
  CTavUcStr keep;
  if (Aliases(mRep, reinterpret_cast<const char16_t*>(bytes))) keep = *this;
  char16_t* text = PrepareFresh(count);
  if (!text) return *this;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(text, bytes, size_t(count) * sizeof(char16_t));
  } else {
    // Puts each unit together from its low byte and then its high byte: the bytes 0x41 0x26 become
    // 0x2641.
    for (int32_t i = 0; i < count; ++i) text[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  SetLength(count);
  return *this;
}

// Works in two passes over the source: TavMbLength measures how many units the text needs, then
// TavMbToUc converts into a buffer of that size. Every negative n is passed on as -1.
CTavUcStr& CTavUcStr::AssignMb(const char* text, int32_t n, const CTavCharSet* set) {
  if (!text) {
    Empty();
    TavRaise(kTavErrBadArguments);
    return *this;
  }
  if (n < 0) n = -1;
  int32_t units = TavMbLength(text, n, set);
  if (units == 0) {
    Empty();
    return *this;
  }
  char16_t* out = PrepareFresh(units);
  if (!out) return *this;
  // The length comes from what the conversion reports, not from the measurement. The limit passed
  // is the real capacity, which can exceed the measured need when an old buffer was reused.
  SetLength(TavMbToUc(out, int32_t(mRep->mCapacity), text, n, set));
  return *this;
}

CTavUcStr& CTavUcStr::Assign(const char* text) { return AssignMb(text, -1, nullptr); }

CTavUcStr& CTavUcStr::Assign(const char* text, const char* charSetName) {
  CTavCharSet* set = nullptr;
  // A failed lookup empties the string whether it unwinds or answers null. Append with a character
  // set name differs: there the string keeps its text.
  try {
    set = TavCharSetArgument(charSetName);
  } catch (const TavException&) {
    Empty();
    throw;
  }
  if (!set) {
    Empty();
    return *this;
  }
  return AssignMb(text, -1, set);
}

CTavUcStr& CTavUcStr::Assign(const char* text, const CTavCharSet* set) { return AssignMb(text, -1, set); }

CTavUcStr& CTavUcStr::Assign(const char* text, int32_t n, const CTavCharSet* set) {
  return AssignMb(text, n, set);
}

CTavUcStr& CTavUcStr::Assign(const char16_t* text) {
  if (!text) {
    Empty();
    TavRaise(kTavErrBadArguments);
    return *this;
  }
  return AssignUnits(text, TavUcLen(text));
}

CTavUcStr& CTavUcStr::Assign(const char16_t* text, int32_t n) {
  if (!text) {
    Empty();
    TavRaise(kTavErrBadArguments);
    return *this;
  }
  // Here n below 1 means the whole text, unlike in Append, where only a negative n does.
  // Assign(u"abc", 0) stores all three units; Append(u"abc", 0) adds none.
  return AssignUnits(text, n >= 1 ? BoundedLen(text, n) : TavUcLen(text));
}

CTavUcStr& CTavUcStr::Assign(const CTavUcStr& other) {
  // Covers self-assignment, two strings that already share a representation, and two that have
  // none.
  if (other.mRep == mRep) return *this;
  if (other.mRep) other.mRep->mReferences.fetch_add(1, std::memory_order_relaxed);
  TavUcRelease(mRep);
  mRep = other.mRep;
  return *this;
}

CTavUcStr& CTavUcStr::Assign(const CTavUcStr& other, int32_t n) {
  // Shares the representation when nothing has to be cut off, and copies only for a real prefix.
  // With a five-unit source, n = 0 or n = 5 shares and n = 3 copies three units.
  if (n < 1 || other.Length() <= n) return Assign(other);
  return AssignUnits(other.Text(), n);
}

// A null pointer leaves the string as it is and raises nothing, whereas Append raises
// kTavErrBadArguments for one.
CTavUcStr& CTavUcStr::Assign(const CTavUcStr* other) { return other ? Assign(*other) : *this; }

CTavUcStr& CTavUcStr::Assign(const CTavUcStr* other, int32_t n) { return other ? Assign(*other, n) : *this; }

CTavUcStr& CTavUcStr::operator=(CTavUcStr&& other) noexcept {
  // Without this test, moving a string onto itself would release its representation and then lose
  // it.
  if (this != &other) {
    TavUcRelease(mRep);
    mRep = other.mRep;
    other.mRep = nullptr;
  }
  return *this;
}

// --- Appending ----------------------------------------------------------------------

CTavUcStr& CTavUcStr::AppendUnits(const char16_t* units, int32_t count) {
  if (count <= 0) return *this;
  if (!mRep) return AssignUnits(units, count);
  CTavUcStr keep;
  // Appending a string to itself depends on this. For "ab", the extra reference makes Prepare(4)
  // build a new representation holding "ab", while `units` still points into the old one; the copy
  // then gives "abab".
  if (Aliases(mRep, units)) keep = *this;
  const int32_t length = mRep->mLength;
  // Added in 64 bits, since the int32_t sum passed to Prepare below could overflow without this
  // check.
  if (int64_t(length) + count > kTavUcMaxLength) {
    TavRaise(kTavErrNoMemory);
    return *this;
  }
  char16_t* text = Prepare(length + count, Growth::kAppend);
  if (!text) return *this;
  std::memcpy(text + length, units, size_t(count) * sizeof(char16_t));
  SetLength(length + count);
  return *this;
}

CTavUcStr& CTavUcStr::AppendMb(const char* text, int32_t n, const CTavCharSet* set) {
  if (!text) {
    TavRaise(kTavErrBadArguments);
    return *this;
  }
  if (!mRep) return AssignMb(text, n, set);
  if (n < 0) n = -1;
  int32_t units = TavMbLength(text, n, set);
  if (units == 0) return *this;
  const int32_t length = mRep->mLength;
  if (int64_t(length) + units > kTavUcMaxLength) {
    TavRaise(kTavErrNoMemory);
    return *this;
  }
  char16_t* out = Prepare(length + units, Growth::kAppend);
  if (!out) return *this;
  // What remains behind the present text, the terminator's place included: capacity 16 and length
  // 5 leave 11 units.
  int32_t room = int32_t(mRep->mCapacity) - length;
  SetLength(length + TavMbToUc(out + length, room, text, n, set));
  return *this;
}

CTavUcStr& CTavUcStr::Append(const char* text, int32_t n) { return AppendMb(text, n, nullptr); }

CTavUcStr& CTavUcStr::Append(const char* text, const char* charSetName, int32_t n) {
  // The lookup comes before any change, so a name that yields no set leaves the string untouched.
  CTavCharSet* set = TavCharSetArgument(charSetName);
  return set ? AppendMb(text, n, set) : *this;
}

CTavUcStr& CTavUcStr::Append(const char* text, const CTavCharSet* set, int32_t n) {
  return AppendMb(text, n, set);
}

CTavUcStr& CTavUcStr::Append(const char16_t* text, int32_t n) {
  if (!text) {
    TavRaise(kTavErrBadArguments);
    return *this;
  }
  return AppendUnits(text, n < 0 ? TavUcLen(text) : BoundedLen(text, n));
}

CTavUcStr& CTavUcStr::Append(const CTavUcStr& other, int32_t n) {
  int32_t count = n < 0 ? other.Length() : std::min(n, other.Length());
  // An empty string that receives all of `other` shares its representation instead of copying the
  // units.
  if (!mRep && count == other.Length()) return Assign(other);
  return AppendUnits(other.Text(), count);
}

CTavUcStr& CTavUcStr::Append(const CTavUcStr* other, int32_t n) {
  if (!other) {
    TavRaise(kTavErrBadArguments);
    return *this;
  }
  return Append(*other, n);
}

// The cast to uint8_t prevents sign extension: where char is signed, byte 0xE4 would otherwise
// arrive as -28 instead of 228.
CTavUcStr& CTavUcStr::Append(char byte) { return Append(TavMbCharToUc(uint8_t(byte), nullptr)); }

CTavUcStr& CTavUcStr::Append(int32_t code, const CTavCharSet* set) { return Append(TavMbCharToUc(code, set)); }

CTavUcStr& CTavUcStr::Append(const CTavUcChar& c) { return Append(c.Value()); }

CTavUcStr& CTavUcStr::Append(char16_t unit) {
  // A zero unit adds nothing, as it would end the text early. This also covers the overloads above
  // when a character converts to 0.
  if (!unit) return *this;
  // The common case of building a text: room for the unit and the terminator.
  if (mRep && uint32_t(mRep->mLength) + 1 < mRep->mCapacity && !Shared(mRep)) {
    // With capacity 8 and length 6, the unit goes to index 6 and the terminator to index 7. At
    // length 7 the test above fails and AppendUnits enlarges the buffer.
    mRep->mText[mRep->mLength++] = unit;
    mRep->mText[mRep->mLength] = 0;
    return *this;
  }
  return AppendUnits(&unit, 1);
}

// --- Changing characters --------------------------------------------------------

void CTavUcStr::SetAt(int32_t i, char16_t unit) {
  // Without a representation there is not even a terminator to address, so index 0 is refused too,
  // with a code different from the one for a bad index.
  if (!mRep) {
    TavRaise(kTavErrBadUcStr);
    return;
  }
  if (i < 0 || i > mRep->mLength) {
    TavRaise(kTavErrIndexRange);
    return;
  }
  if (i == mRep->mLength) return;  // the terminator stays
  // Asking for the present length detaches the text from other holders before it is written, so
  // their strings do not change.
  char16_t* text = Prepare(mRep->mLength, Growth::kExact);
  // The length is not recomputed. Writing a zero unit leaves Length() as it was, although
  // functions that stop at a terminator will now end at i.
  if (text) text[i] = unit;
}

void CTavUcStr::SetAt(int32_t i, const char16_t* unit) {
  if (!unit) {
    TavRaise(kTavErrBadArguments);
    return;
  }
  SetAt(i, *unit);
}

void CTavUcStr::SetAt(int32_t i, int32_t code, const CTavCharSet* set) { SetAt(i, TavMbCharToUc(code, set)); }

void CTavUcStr::SetAt(int32_t i, int32_t code, const char* charSetName) {
  CTavCharSet* set = TavCharSetArgument(charSetName);
  if (set) SetAt(i, TavMbCharToUc(code, set));
}

void CTavUcStr::MakeUpper() {
  if (!mRep) return;
  // Prepare may replace mRep, so both the text pointer and the loop bound are taken after it.
  // Units are mapped one for one, which keeps the length.
  char16_t* text = Prepare(mRep->mLength, Growth::kExact);
  if (!text) return;
  for (int32_t k = 0; k < mRep->mLength; ++k) text[k] = TavToWUpper(text[k]);
}

void CTavUcStr::MakeLower() {
  if (!mRep) return;
  char16_t* text = Prepare(mRep->mLength, Growth::kExact);
  if (!text) return;
  for (int32_t k = 0; k < mRep->mLength; ++k) text[k] = TavToWLower(text[k]);
}

// --- Conversion out --------------------------------------------------------------

int32_t CTavUcStr::ToMb(char* buffer, int32_t size, const CTavCharSet* set) const {
  if (!buffer) {
    TavRaise(kTavErrBadArguments);
    return 0;
  }
  if (size < 1) return 0;
  // Terminates the buffer first, so it holds an empty text if the conversion raises before writing
  // anything.
  buffer[0] = 0;
  return TavUcToMb(buffer, size, Text(), Length(), set);
}

int32_t CTavUcStr::ToMbStrict(char* buffer, int32_t size, const CTavCharSet* set) const {
  if (!buffer) {
    TavRaise(kTavErrBadArguments);
    return 0;
  }
  if (size < 1) return 0;
  buffer[0] = 0;
  return TavUcToMbStrict(buffer, size, Text(), Length(), set);
}

int32_t CTavUcStr::MbLength(const CTavCharSet* set) const {
  return mRep ? TavUcMbLength(mRep->mText, mRep->mLength, set) : 0;
}

int32_t CTavUcStr::MbLength(const char* charSetName) const {
  CTavCharSet* set = TavCharSetArgument(charSetName);
  return set ? MbLength(set) : 0;
}

int32_t CTavUcStr::MbLengthStrict(const CTavCharSet* set) const {
  return mRep ? TavUcMbLengthStrict(mRep->mText, mRep->mLength, set) : 0;
}

int32_t CTavUcStr::MbLengthStrict(const char* charSetName) const {
  CTavCharSet* set = TavCharSetArgument(charSetName);
  return set ? MbLengthStrict(set) : 0;
}

// --- Numbers ----------------------------------------------------------------------

int32_t CTavUcStr::ToInt() const { return TavParseInt32(Text(), Length(), 10, nullptr); }

// Same parse as ToInt: base 10 and a 32-bit result, whatever the width of long on the platform.
int32_t CTavUcStr::ToLong() const { return TavParseInt32(Text(), Length(), 10, nullptr); }

double CTavUcStr::ToDouble(int32_t* count) const { return TavParseDouble(Text(), Length(), count); }

int32_t CTavUcStr::ToLongBase(int32_t* count, int32_t base) const {
  return TavParseInt32(Text(), Length(), base, count);
}

// --- Searching ---------------------------------------------------------------------

int32_t CTavUcStr::FindUnit(char16_t unit, bool last) const {
  // Both directions include the terminator at index n, so searching for a zero unit succeeds: it
  // gives 3 in "abc" and 0 in an empty string.
  const char16_t* text = Text();
  const int32_t n = Length();
  if (last) {
    for (int32_t i = n; i >= 0; --i)
      if (text[i] == unit) return i;
    return -1;
  }
  for (int32_t i = 0; i <= n; ++i)
    if (text[i] == unit) return i;
  return -1;
}

int32_t CTavUcStr::FindUnits(const char16_t* pattern, int32_t m, bool last) const {
  const char16_t* text = Text();
  const int32_t n = Length();
  // An empty pattern is found only in an empty string, at 0; in any other text the answer is -1.
  if (m == 0) return n == 0 ? 0 : -1;
  // No occurrence can start before the next place the first unit repeats.
  int32_t skip = m;
  // For "abac" the first unit repeats at 2, so skip is 2; for "abcd" it does not repeat and skip
  // stays 4.
  for (int32_t j = 1; j < m; ++j) {
    if (pattern[j] == pattern[0]) {
      skip = j;
      break;
    }
  }
  int32_t found = -1;
  // `last` also scans forward and simply remembers the latest match, so both directions share the
  // same stepping.
  for (int32_t i = 0; i < n;) {
    int32_t k = 0;
    while (k < m && i + k < n && text[i + k] == pattern[k]) ++k;
    if (k == m) {
      if (!last) return i;
      found = i;
      // Steps by skip rather than past the whole match, so overlapping occurrences count: the last
      // "aa" in "aaa" is found at 1.
      i += std::min(m, skip);
    } else {
      // The k units just matched equal the pattern's start, so none before skip can begin a new
      // match. Searching "abcabcd" for "abcd" fails after three units at 0 and resumes at 3, where
      // it matches. Searching "aaab" for "aab" has skip 1, so it moves to 1 and matches there.
      i += k > 0 ? std::min(k, skip) : 1;
    }
  }
  return found;
}

int32_t CTavUcStr::Find(char16_t unit) const { return FindUnit(unit, false); }
int32_t CTavUcStr::Find(const CTavUcChar& c) const { return FindUnit(c.Value(), false); }
int32_t CTavUcStr::Find(char byte) const { return FindUnit(TavMbCharToUc(uint8_t(byte), nullptr), false); }
int32_t CTavUcStr::Find(int32_t code, const CTavCharSet* set) const {
  return FindUnit(TavMbCharToUc(code, set), false);
}
int32_t CTavUcStr::FindLast(char16_t unit) const { return FindUnit(unit, true); }
int32_t CTavUcStr::FindLast(const CTavUcChar& c) const { return FindUnit(c.Value(), true); }
int32_t CTavUcStr::FindLast(char byte) const { return FindUnit(TavMbCharToUc(uint8_t(byte), nullptr), true); }
int32_t CTavUcStr::FindLast(int32_t code, const CTavCharSet* set) const {
  return FindUnit(TavMbCharToUc(code, set), true);
}

namespace {

// The narrow pattern forms: converted into a temporary string first.
int32_t FindMb(const CTavUcStr& self, const char* text, const CTavCharSet* set, bool last) {
  if (!text) {
    TavRaise(kTavErrBadArguments);
    return -1;
  }
  // A local object, so its text is released even when a condition unwinds out of the conversion.
  CTavUcStr pattern;
  pattern.Assign(text, set);
  return last ? self.FindLast(pattern) : self.Find(pattern);
}

int32_t FindMbByName(const CTavUcStr& self, const char* text, const char* charSetName, bool last) {
  CTavCharSet* set = TavCharSetArgument(charSetName);
  return set ? FindMb(self, text, set, last) : -1;
}

}  // namespace

int32_t CTavUcStr::Find(const char* text) const { return FindMb(*this, text, nullptr, false); }
int32_t CTavUcStr::Find(const char* text, const CTavCharSet* set) const { return FindMb(*this, text, set, false); }
int32_t CTavUcStr::Find(const char* text, const char* charSetName) const {
  return FindMbByName(*this, text, charSetName, false);
}
int32_t CTavUcStr::FindLast(const char* text) const { return FindMb(*this, text, nullptr, true); }
int32_t CTavUcStr::FindLast(const char* text, const CTavCharSet* set) const {
  return FindMb(*this, text, set, true);
}
int32_t CTavUcStr::FindLast(const char* text, const char* charSetName) const {
  return FindMbByName(*this, text, charSetName, true);
}

int32_t CTavUcStr::Find(const char16_t* text) const {
  if (!text) {
    TavRaise(kTavErrBadArguments);
    return -1;
  }
  return FindUnits(text, TavUcLen(text), false);
}

int32_t CTavUcStr::FindLast(const char16_t* text) const {
  if (!text) {
    TavRaise(kTavErrBadArguments);
    return -1;
  }
  return FindUnits(text, TavUcLen(text), true);
}

int32_t CTavUcStr::Find(const CTavUcStr& text) const { return FindUnits(text.Text(), text.Length(), false); }
int32_t CTavUcStr::FindLast(const CTavUcStr& text) const { return FindUnits(text.Text(), text.Length(), true); }

int32_t CTavUcStr::Find(const CTavUcStr* text) const {
  if (!text) {
    TavRaise(kTavErrBadArguments);
    return -1;
  }
  return Find(*text);
}

int32_t CTavUcStr::FindLast(const CTavUcStr* text) const {
  if (!text) {
    TavRaise(kTavErrBadArguments);
    return -1;
  }
  return FindLast(*text);
}

// --- Comparing ----------------------------------------------------------------------

namespace {
// Serves as the count for comparisons without a limit; these end at the first difference or at the
// terminator.
constexpr uint32_t kNoLimit = 0xFFFFFFFFu;
}

int32_t CTavUcStr::CompareUnits(const char16_t* text, uint32_t n, bool noCase) const {
  // A null text counts as empty and raises nothing. A string without a representation is decided
  // right here, 0 against an empty text and -1 against any other, before n is looked at.
  const bool otherEmpty = !text || !*text;
  if (!mRep) return otherEmpty ? 0 : -1;
  // NCmp refuses null pointers, so a null text is replaced by a real empty one.
  if (otherEmpty) text = kEmptyText;
  // The comparison goes by terminators and not by mLength, so a zero unit stored by SetAt ends it
  // early.
  return noCase ? TavUcNCmpNoCase(mRep->mText, text, n) : TavUcNCmp(mRep->mText, text, n);
}

int32_t CTavUcStr::CompareMb(const char* text, uint32_t n, const CTavCharSet* set, bool noCase) const {
  const bool otherEmpty = !text || !*text;
  if (!mRep) return otherEmpty ? 0 : -1;
  if (otherEmpty) text = "";
  return noCase ? TavUcMbNCmpNoCase(mRep->mText, text, n, set) : TavUcMbNCmp(mRep->mText, text, n, set);
}

int32_t CTavUcStr::Compare(const char* text) const { return CompareMb(text, kNoLimit, nullptr, false); }
int32_t CTavUcStr::Compare(const char* text, const CTavCharSet* set) const {
  return CompareMb(text, kNoLimit, set, false);
}
int32_t CTavUcStr::Compare(const char* text, const char* charSetName) const {
  CTavCharSet* set = TavCharSetArgument(charSetName);
  // Without a set the answer is 0, the same value as for equal texts.
  return set ? CompareMb(text, kNoLimit, set, false) : 0;
}
int32_t CTavUcStr::Compare(const char16_t* text) const { return CompareUnits(text, kNoLimit, false); }
int32_t CTavUcStr::Compare(const CTavUcStr& other) const { return CompareUnits(other.Text(), kNoLimit, false); }
int32_t CTavUcStr::Compare(const CTavUcStr* other) const {
  if (!other) {
    TavRaise(kTavErrBadArguments);
    return 0;
  }
  return Compare(*other);
}

int32_t CTavUcStr::CompareN(const char* text, int32_t n, const CTavCharSet* set) const {
  // The cast turns a negative n into a very large count; -1 becomes 0xFFFFFFFF, the same as
  // kNoLimit. With n = 0, a string that has a representation gets kTavErrBadArguments from the
  // comparison.
  return CompareMb(text, uint32_t(n), set, false);
}
int32_t CTavUcStr::CompareN(const char16_t* text, int32_t n) const { return CompareUnits(text, uint32_t(n), false); }
int32_t CTavUcStr::CompareN(const CTavUcStr* other, int32_t n) const {
  if (!other) {
    TavRaise(kTavErrBadArguments);
    return 0;
  }
  return CompareUnits(other->Text(), uint32_t(n), false);
}

int32_t CTavUcStr::CompareNoCase(const char* text) const { return CompareMb(text, kNoLimit, nullptr, true); }
int32_t CTavUcStr::CompareNoCase(const char* text, const CTavCharSet* set) const {
  return CompareMb(text, kNoLimit, set, true);
}
int32_t CTavUcStr::CompareNoCase(const char* text, const char* charSetName) const {
  CTavCharSet* set = TavCharSetArgument(charSetName);
  return set ? CompareMb(text, kNoLimit, set, true) : 0;
}
int32_t CTavUcStr::CompareNoCase(const char16_t* text) const { return CompareUnits(text, kNoLimit, true); }
int32_t CTavUcStr::CompareNoCase(const CTavUcStr& other) const {
  return CompareUnits(other.Text(), kNoLimit, true);
}
int32_t CTavUcStr::CompareNoCase(const CTavUcStr* other) const {
  if (!other) {
    TavRaise(kTavErrBadArguments);
    return 0;
  }
  return CompareNoCase(*other);
}

int32_t CTavUcStr::CompareNNoCase(const char* text, int32_t n, const CTavCharSet* set) const {
  return CompareMb(text, uint32_t(n), set, true);
}
int32_t CTavUcStr::CompareNNoCase(const char16_t* text, int32_t n) const {
  return CompareUnits(text, uint32_t(n), true);
}
int32_t CTavUcStr::CompareNNoCase(const CTavUcStr* other, int32_t n) const {
  if (!other) {
    TavRaise(kTavErrBadArguments);
    return 0;
  }
  return CompareUnits(other->Text(), uint32_t(n), true);
}

// --- Free functions ------------------------------------------------------------------

namespace {

template <bool kNoCase>
int32_t NCmp(const char16_t* a, const char16_t* b, uint32_t n) {
  if (!a || !b || n == 0) {
    TavRaise(kTavErrBadArguments);
    return 0;
  }
  for (uint32_t i = 0; i < n; ++i) {
    char16_t x = kNoCase ? TavToWUpper(a[i]) : a[i];
    char16_t y = kNoCase ? TavToWUpper(b[i]) : b[i];
    // Gives the distance between the first differing units, not just a sign: "a" against "c" is
    // -2. Both values fit in 16 bits, so the subtraction cannot overflow. The order is by UTF-16
    // unit, so surrogates sort before units from 0xE000 up.
    if (x != y) return int32_t(x) - int32_t(y);
    // The two units have just compared equal, so testing one side is enough to see that both texts
    // ended.
    if (a[i] == 0) return 0;
  }
  return 0;
}

template <bool kNoCase>
int32_t MbNCmp(const char16_t* a, const char* b, uint32_t n, const CTavCharSet* set) {
  if (!a || !b || n == 0) {
    TavRaise(kTavErrBadArguments);
    return 0;
  }
  for (uint32_t i = 0; i < n; ++i) {
    // Decodes one character per step and moves b forward, so n counts characters and not bytes of
    // the narrow text. b is a parameter held by value, so the caller's pointer stays where it was.
    char16_t next = TavMbNextChar(&b, set);
    char16_t x = kNoCase ? TavToWUpper(a[i]) : a[i];
    char16_t y = kNoCase ? TavToWUpper(next) : next;
    if (x != y) return int32_t(x) - int32_t(y);
    if (a[i] == 0) return 0;
  }
  return 0;
}

}  // namespace

int32_t TavUcNCmp(const char16_t* a, const char16_t* b, uint32_t n) { return NCmp<false>(a, b, n); }
int32_t TavUcNCmpNoCase(const char16_t* a, const char16_t* b, uint32_t n) { return NCmp<true>(a, b, n); }
int32_t TavUcMbNCmp(const char16_t* a, const char* b, uint32_t n, const CTavCharSet* set) {
  return MbNCmp<false>(a, b, n, set);
}
int32_t TavUcMbNCmpNoCase(const char16_t* a, const char* b, uint32_t n, const CTavCharSet* set) {
  return MbNCmp<true>(a, b, n, set);
}
int32_t TavUcCmp(const char16_t* a, const char16_t* b) { return NCmp<false>(a, b, kNoLimit); }

int32_t TavUcLen(const char16_t* text) {
  // Null counts as length 0, without a raise.
  if (!text) return 0;
  int32_t n = 0;
  while (text[n]) ++n;
  return n;
}
