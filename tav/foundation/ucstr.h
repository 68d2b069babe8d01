// Runtime foundation: CTavUcStr, the library's string: UTF-16 text behind one
// pointer to a shared, reference-counted representation, copied before a
// write when shared. Narrow text enters and leaves through character sets.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct CTavCharSet;
class CTavUcChar;

// The shared representation. Exists only for a string of at least one unit.
// mText is terminated by a zero unit; mCapacity is the number of units
// allocated for it, never less than TavUcCapacity(mLength). The reference
// count is atomic so that strings sharing one representation may live in
// different threads; one string object still belongs to one thread at a time.
struct TavUcStrRep {
  char16_t* mText;
  std::atomic<int32_t> mReferences;
  int32_t mLength;
  uint32_t mCapacity;
};

// The capacity rule: length + 1 rounded up to a multiple of 8 units
// (1-7 units of text: 8; 8-15: 16; ...).
constexpr uint32_t TavUcCapacity(int32_t length) {
  return (static_cast<uint32_t>(length) + 1u + 7u) & ~7u;
}

// Longest text a string holds, so that ByteSize stays within 32 bits; a
// longer result raises 0xA008 "insufficient memory".
constexpr int32_t kTavUcMaxLength = 0x3FFFFFF0;

// Up to this capacity a growing string takes exactly the rule's capacity
// (so appending one unit at a time reallocates every eighth unit); beyond it
// an append at least doubles the allocation, so building a long text one
// unit at a time costs amortised constant time per unit. Assignment always
// allocates exactly the rule's capacity.
constexpr uint32_t kTavUcExactGrowthLimit = 64;

class CTavUcStr {
 public:
  // --- Construction. A constructor never raises: it converts inside a TRY
  // level of its own, and any condition (bad argument, unknown set, no
  // memory) leaves the new string empty; the condition stays posted. -------
  CTavUcStr() noexcept : mRep(nullptr) {}
  // Narrow text of the active character set; null gives an empty string.
  CTavUcStr(const char* text);
  // Narrow text of the set named `charSetName` (letters compared without
  // regard to case).
  CTavUcStr(const char* text, const char* charSetName);
  // UTF-16 text, copied.
  CTavUcStr(const char16_t* text);
  // Shares the other's representation.
  CTavUcStr(const CTavUcStr& other) noexcept;
  // Shares the other's representation; null gives an empty string.
  explicit CTavUcStr(const CTavUcStr* other) noexcept;
  // Takes the other's representation; the other becomes empty.
  CTavUcStr(CTavUcStr&& other) noexcept : mRep(other.mRep) { other.mRep = nullptr; }
  // Drops the reference; the last one frees text and representation.
  ~CTavUcStr();

  // Drops the reference and leaves the string empty.
  void Empty() noexcept;

  // --- Reading. -----------------------------------------------------------
  // Units of text, 0 when empty.
  int32_t Length() const { return mRep ? mRep->mLength : 0; }
  // (length + 1) * 2 bytes, 0 when empty.
  int32_t ByteSize() const { return mRep ? (mRep->mLength + 1) * 2 : 0; }
  // The terminated text; a static text of one zero unit when empty. Valid
  // until the string is next changed or destroyed.
  const char16_t* Text() const;
  // Pointer to unit i; i may equal the length (the terminator). On an empty
  // string any i gives the static empty text. i < 0 or i > length raises
  // 0xA011 and gives the static empty text.
  const char16_t* At(int32_t i) const;
  // Nothing for a null buffer or n < 1. Otherwise writes a zero unit, then
  // the smaller of ByteSize() and 2n bytes: a text that fits arrives with its
  // terminator, a longer one as exactly n units without a terminator.
  void CopyTo(char16_t* buffer, int32_t n) const;
  // Units allocated for the text (0 when empty): at least TavUcCapacity of
  // the length; see kTavUcExactGrowthLimit for how appends grow it.
  uint32_t Capacity() const { return mRep ? mRep->mCapacity : 0; }

  // --- Assignment. Each form returns the string. A null narrow or UTF-16
  // text raises 0xA00B; any condition during an assignment leaves the string
  // empty and is raised again. ---------------------------------------------
  // Narrow text through the active set.
  CTavUcStr& Assign(const char* text);
  // Narrow text through the named set; an unknown name raises 0xA00B.
  CTavUcStr& Assign(const char* text, const char* charSetName);
  // Narrow text through `set` (null: the active set).
  CTavUcStr& Assign(const char* text, const CTavCharSet* set);
  // The first n bytes of narrow text (n < 0: up to the terminator; the
  // conversion also stops at a zero byte) through `set` (null: active).
  CTavUcStr& Assign(const char* text, int32_t n, const CTavCharSet* set = nullptr);
  // UTF-16 text, copied.
  CTavUcStr& Assign(const char16_t* text);
  // The first n units; n < 1 or n at least the text's length: all of it.
  // Reads no further than n units when n >= 1.
  CTavUcStr& Assign(const char16_t* text, int32_t n);
  // Shares the other's representation.
  CTavUcStr& Assign(const CTavUcStr& other);
  // Shares when the other is not longer than n (or n < 1), else copies its
  // first n units.
  CTavUcStr& Assign(const CTavUcStr& other, int32_t n);
  // As above; a null pointer leaves the string unchanged.
  CTavUcStr& Assign(const CTavUcStr* other);
  CTavUcStr& Assign(const CTavUcStr* other, int32_t n);
  // `count` UTF-16LE units read from `bytes` at any alignment (a message
  // record's text), copied once; zero units are not looked for. 0 units or
  // null bytes give the empty string.
  CTavUcStr& AssignUtf16Le(const uint8_t* bytes, int32_t count);

  CTavUcStr& operator=(const char* text) { return Assign(text); }
  CTavUcStr& operator=(const char16_t* text) { return Assign(text); }
  CTavUcStr& operator=(const CTavUcStr& other) { return Assign(other); }
  CTavUcStr& operator=(const CTavUcStr* other) { return Assign(other); }
  CTavUcStr& operator=(CTavUcStr&& other) noexcept;

  // --- Appending. Appending to an empty string is the matching assignment.
  // A failed append (no memory) leaves the string as it was. ---------------
  // Narrow text (at most n bytes, n < 0: all) through the active set, the
  // named set (unknown name: 0xA00B) or `set` (null: active). Null text
  // raises 0xA00B.
  CTavUcStr& Append(const char* text, int32_t n = -1);
  CTavUcStr& Append(const char* text, const char* charSetName, int32_t n = -1);
  CTavUcStr& Append(const char* text, const CTavCharSet* set, int32_t n = -1);
  // At most n units of UTF-16 text (n < 0: all); null raises 0xA00B.
  CTavUcStr& Append(const char16_t* text, int32_t n = -1);
  // At most n units of the other string (n < 0: all).
  CTavUcStr& Append(const CTavUcStr& other, int32_t n = -1);
  // The same; a null pointer raises 0xA00B.
  CTavUcStr& Append(const CTavUcStr* other, int32_t n = -1);
  // One byte of the active set, or a code of `set` (first byte in the low
  // byte, second above it), converted with TavMbCharToUc.
  CTavUcStr& Append(char byte);
  CTavUcStr& Append(int32_t code, const CTavCharSet* set);
  // One unit; a zero unit is ignored.
  CTavUcStr& Append(const CTavUcChar& c);
  CTavUcStr& Append(char16_t unit);

  // --- Changing characters. An empty string raises 0xA012; i < 0 or
  // i > length raises 0xA011. i == length addresses the terminator and
  // changes nothing. A shared text is copied first. -------------------------
  void SetAt(int32_t i, char16_t unit);
  // `unit` null raises 0xA00B.
  void SetAt(int32_t i, const char16_t* unit);
  // A code of `set` (null: active) or of the named set (unknown: 0xA00B).
  void SetAt(int32_t i, int32_t code, const CTavCharSet* set);
  void SetAt(int32_t i, int32_t code, const char* charSetName);
  // Every unit through TavToWUpper / TavToWLower; nothing when empty.
  void MakeUpper();
  void MakeLower();

  // --- Conversion out. ------------------------------------------------------
  // Writes the text as narrow text of `set` (null: active) into `buffer`,
  // never more than `size` bytes: whole characters while they fit, each unit
  // the set cannot represent as the 7-byte escape "\U+XXXX", then a zero
  // byte when at least one byte of `size` is left. Answers the bytes written
  // without the zero. Nothing is written when size < 1. A null buffer raises
  // 0xA00B and gives 0.
  int32_t ToMb(char* buffer, int32_t size, const CTavCharSet* set = nullptr) const;
  // The same without escapes: a unit the set cannot represent posts and
  // raises 0x2215 "character not in repertoire" (the characters before it
  // stay written).
  int32_t ToMbStrict(char* buffer, int32_t size, const CTavCharSet* set = nullptr) const;
  // Bytes ToMb would write (7 per escape), 0 when empty. An unknown set name
  // raises 0xA00B and gives 0.
  int32_t MbLength(const CTavCharSet* set = nullptr) const;
  int32_t MbLength(const char* charSetName) const;
  // Bytes without escapes; an unrepresentable unit raises 0x2215.
  int32_t MbLengthStrict(const CTavCharSet* set = nullptr) const;
  int32_t MbLengthStrict(const char* charSetName) const;

  // --- Numbers, read in the C locale by the strict parsers of numparse.h
  // over the whole text: leading white space (space, tab, LF, VT, FF, CR),
  // an optional sign, digits. ------------------------------------------------
  // Decimal integer; 0 when the text does not start with a number; an
  // out-of-range value saturates at INT32_MAX / INT32_MIN.
  int32_t ToInt() const;
  int32_t ToLong() const;
  // Decimal floating point (digits, optional fraction, optional exponent; no
  // inf, nan or hexadecimal forms). `count` (may be null) receives the units
  // consumed, 0 when there is no number. Overflow gives +-HUGE_VAL,
  // underflow +-0.
  double ToDouble(int32_t* count = nullptr) const;
  // Integer in `base` (2-36; digits then letters of either case). Other
  // bases give 0 with nothing consumed. Saturates like ToLong.
  int32_t ToLongBase(int32_t* count, int32_t base) const;

  // --- Searching: unit indexes, -1 when absent. Searching for the zero unit
  // gives the length. A text pattern of no units is found (at 0) only in an
  // empty string. Null text or string pointer arguments raise 0xA00B and
  // give -1. ------------------------------------------------------------------
  int32_t Find(char16_t unit) const;
  int32_t Find(const CTavUcChar& c) const;
  int32_t Find(char byte) const;                                // active set
  int32_t Find(int32_t code, const CTavCharSet* set) const;     // null: active
  int32_t Find(const char* text) const;                         // active set
  int32_t Find(const char* text, const CTavCharSet* set) const;
  int32_t Find(const char* text, const char* charSetName) const;
  int32_t Find(const char16_t* text) const;
  int32_t Find(const CTavUcStr& text) const;
  int32_t Find(const CTavUcStr* text) const;
  // The last occurrence; overlapping occurrences count.
  int32_t FindLast(char16_t unit) const;
  int32_t FindLast(const CTavUcChar& c) const;
  int32_t FindLast(char byte) const;
  int32_t FindLast(int32_t code, const CTavCharSet* set) const;
  int32_t FindLast(const char* text) const;
  int32_t FindLast(const char* text, const CTavCharSet* set) const;
  int32_t FindLast(const char* text, const char* charSetName) const;
  int32_t FindLast(const char16_t* text) const;
  int32_t FindLast(const CTavUcStr& text) const;
  int32_t FindLast(const CTavUcStr* text) const;

  // --- Comparing by UTF-16 code unit: negative, 0 or positive; the value is
  // the difference of the first differing pair of units (this minus other).
  // A null text, an empty text and an empty string all count as empty; empty
  // against non-empty gives -1. A null string pointer raises 0xA00B and
  // gives 0; so does an unknown set name. -------------------------------------
  int32_t Compare(const char* text) const;
  int32_t Compare(const char* text, const CTavCharSet* set) const;
  int32_t Compare(const char* text, const char* charSetName) const;
  int32_t Compare(const char16_t* text) const;
  int32_t Compare(const CTavUcStr& other) const;
  int32_t Compare(const CTavUcStr* other) const;
  // Over at most n units; n = 0 raises 0xA00B and gives 0 (unless both sides
  // are empty); n = -1: no limit.
  int32_t CompareN(const char* text, int32_t n, const CTavCharSet* set = nullptr) const;
  int32_t CompareN(const char16_t* text, int32_t n) const;
  int32_t CompareN(const CTavUcStr* other, int32_t n) const;
  // The same with both sides upper-cased unit by unit (TavToWUpper).
  int32_t CompareNoCase(const char* text) const;
  int32_t CompareNoCase(const char* text, const CTavCharSet* set) const;
  int32_t CompareNoCase(const char* text, const char* charSetName) const;
  int32_t CompareNoCase(const char16_t* text) const;
  int32_t CompareNoCase(const CTavUcStr& other) const;
  int32_t CompareNoCase(const CTavUcStr* other) const;
  int32_t CompareNNoCase(const char* text, int32_t n, const CTavCharSet* set = nullptr) const;
  int32_t CompareNNoCase(const char16_t* text, int32_t n) const;
  int32_t CompareNNoCase(const CTavUcStr* other, int32_t n) const;

  // Handles made with new come from the library allocator.
  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;

 private:
  enum class Growth { kExact, kAppend };
  // Makes the representation private with room for `newLength` units and
  // answers its buffer; the old units stay. Null only when a raise returned.
  char16_t* Prepare(int32_t newLength, Growth growth);
  // Representation ready to receive `length` fresh units (contents
  // undefined); drops a shared one. Null only when a raise returned.
  char16_t* PrepareFresh(int32_t length);
  void SetLength(int32_t length);
  CTavUcStr& AssignUnits(const char16_t* units, int32_t count);
  CTavUcStr& AssignMb(const char* text, int32_t n, const CTavCharSet* set);
  CTavUcStr& AppendUnits(const char16_t* units, int32_t count);
  CTavUcStr& AppendMb(const char* text, int32_t n, const CTavCharSet* set);
  int32_t FindUnits(const char16_t* pattern, int32_t m, bool last) const;
  int32_t FindUnit(char16_t unit, bool last) const;
  int32_t CompareUnits(const char16_t* text, uint32_t n, bool noCase) const;
  int32_t CompareMb(const char* text, uint32_t n, const CTavCharSet* set, bool noCase) const;

  TavUcStrRep* mRep;
};

// --- Free functions on terminated UTF-16 texts. ------------------------------

// Compare over at most n units (n = 0xFFFFFFFF: no limit): the difference of
// the first differing pair, or 0; stops after a pair of terminators. A null
// text or n = 0 raises 0xA00B and gives 0.
int32_t TavUcNCmp(const char16_t* a, const char16_t* b, uint32_t n);
// The same on TavToWUpper of both units.
int32_t TavUcNCmpNoCase(const char16_t* a, const char16_t* b, uint32_t n);
// Compares a UTF-16 text with the characters decoded one by one from narrow
// text through `set` (null: active); same rules.
int32_t TavUcMbNCmp(const char16_t* a, const char* b, uint32_t n, const CTavCharSet* set);
int32_t TavUcMbNCmpNoCase(const char16_t* a, const char* b, uint32_t n, const CTavCharSet* set);
// TavUcNCmp without a limit.
int32_t TavUcCmp(const char16_t* a, const char16_t* b);
// Units before the terminator; 0 for a null text.
int32_t TavUcLen(const char16_t* text);
// Drops one reference; the last one frees text and representation. Null is
// ignored.
void TavUcRelease(TavUcStrRep* rep) noexcept;

// --- Comparison operators: the relation of the left operand to the right,
// through CTavUcStr::Compare (made from the string's side and read the other
// way when the string stands on the right). A null string pointer raises
// 0xA00B. -----------------------------------------------------------------------

#define TAV_UCSTR_RELATION(op)                                                                   \
  inline bool operator op(const CTavUcStr& a, const char* b) { return a.Compare(b) op 0; }        \
  inline bool operator op(const char* a, const CTavUcStr& b) { return 0 op b.Compare(a); }        \
  inline bool operator op(const CTavUcStr& a, const CTavUcStr& b) { return a.Compare(b) op 0; }   \
  inline bool operator op(const CTavUcStr* a, const CTavUcStr& b) { return 0 op b.Compare(a); }   \
  inline bool operator op(const char16_t* a, const CTavUcStr& b) { return 0 op b.Compare(a); }    \
  inline bool operator op(const CTavUcStr& a, const CTavUcStr* b) { return a.Compare(b) op 0; }   \
  inline bool operator op(const CTavUcStr& a, const char16_t* b) { return a.Compare(b) op 0; }

TAV_UCSTR_RELATION(==)
TAV_UCSTR_RELATION(!=)
TAV_UCSTR_RELATION(<)
TAV_UCSTR_RELATION(>)
TAV_UCSTR_RELATION(<=)
TAV_UCSTR_RELATION(>=)

#undef TAV_UCSTR_RELATION
