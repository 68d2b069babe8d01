// Runtime foundation: classification and case mapping of UTF-16 units, the
// wide-character tables they come from, composition of a base character and
// its combining marks, and the one-character class CTavUcChar.
//
// Until the wide-character tables are loaded from the library message file,
// every function answers from rules built into the library: ASCII and
// Latin-1 (U+0000-U+00FF) classes and case pairs; digits and hexadecimal
// digits are ASCII only. A unit above U+00FF is in no class and maps to
// itself, so a unit is never confused with another that shares its low byte.
//
// With the tables loaded (tools/genuctab writes them from the Unicode
// character database), over U+0000-U+FFFF, surrogates included:
//   upper        the Uppercase property      lower   the Lowercase property
//   alphabetic   the Alphabetic property     digit   '0'-'9' only
//   hexadecimal  '0'-'9', 'A'-'F', 'a'-'f'   space   White_Space
//   blank        U+0009 and category Zs      control category Cc
//   punctuation  categories P* and S*
// Case mapping is the simple uppercase mapping of a lower unit and the
// simple lowercase mapping of an upper unit. Titlecase letters (Lt) are
// neither upper nor lower and map to themselves both ways. The second value
// table holds the simple titlecase mapping.
//
// The tables are process-wide. They are written only by TavLoadWideTables
// and TavFreeWideTables, which run while the process has one thread (the
// library start and stop); every other function reads them without a lock.
#pragma once

#include <cstddef>
#include <cstdint>

class CTavMsgFile;
struct CTavCharSet;

// The message kind of the table records in the library message file.
constexpr int32_t kTavMsgKindWideTables = 2;
// Value tables of TavPageLookup.
constexpr int32_t kTavWideCasePartner = 10;
constexpr int32_t kTavWideSecondValues = 11;

// Loads every table from the records of kind 2 of the library message file
// (TavLibMsgFile), freeing what was loaded before. Answers 1. A record that
// is no 16-bit array, a record of unexpected length or content (a page number above 255, a composite record
// with a zero composite, base or first mark), or a sequence without its end
// record raises 0xA00C; a record the file lacks raises the reader's
// condition; no library message file open raises 0xA00C. After a failure
// nothing stays loaded (TavWideTablesLoaded answers 0) and 0 is answered
// when the raise returns. REQUIRES: no other thread uses the tables.
int TavLoadWideTables();
// The same from `file` (an open reader); null raises 0xA00C.
int TavLoadWideTablesFrom(CTavMsgFile* file);
// Frees every table; the built-in rules answer again. Answers 1.
// REQUIRES: no other thread uses the tables.
int TavFreeWideTables();
// 1 after a complete load, 0 before it and after TavFreeWideTables.
int TavWideTablesLoaded();
// The value of `unit` in value table kTavWideCasePartner or
// kTavWideSecondValues; 0xFFFD (kTavNoChar) when the unit's page is
// missing, the tables are not loaded or `table` names no value table.
char16_t TavPageLookup(char16_t unit, int32_t table);

// Classification: non-zero when the unit is in the class. The notes give
// the built-in rules; with the tables the classes are those at the top
// (alpha: alphabetic, upper or lower; alnum adds digit; graph adds
// punctuation; print adds blank).
int TavIsWUpper(char16_t unit);   // upper-case letters
int TavIsWLower(char16_t unit);   // lower-case letters
int TavIsWAlpha(char16_t unit);   // upper, lower or other alphabetic
int TavIsWDigit(char16_t unit);   // '0'-'9'
int TavIsWXDigit(char16_t unit);  // '0'-'9', 'A'-'F', 'a'-'f'
int TavIsWSpace(char16_t unit);   // HT, LF, VT, FF, CR, space, U+0085, U+00A0
int TavIsWPunct(char16_t unit);   // visible characters that are no letter or digit
int TavIsWAlnum(char16_t unit);   // alphabetic or digit
int TavIsWGraph(char16_t unit);   // alphabetic, punctuation or digit
int TavIsWPrint(char16_t unit);   // alphabetic, blank, punctuation or digit
int TavIsWCntrl(char16_t unit);   // U+0000-U+001F, U+007F-U+009F

// Case mapping: a lower-case letter to its upper-case partner (and the
// reverse); every other unit maps to itself. Without tables, letters whose
// partner lies outside Latin-1 (U+00B5, U+00DF, U+00FF) map to themselves.
// With tables, a letter in a page without case values (only a damaged
// table file lacks such a page) maps to 0xFFFD.
char16_t TavToWUpper(char16_t unit);
char16_t TavToWLower(char16_t unit);

// Non-zero when the unit is a combining mark that takes part in a recorded
// composite character. Without the tables no unit is.
int TavIsCompositePart(char16_t unit);
// The next character of the terminated text at *text, composed from a base
// and following marks when a composite is recorded for them; advances *text
// past what the answer stands for. The longest run of at most three marks
// right after the base, each recorded for that base, that forms a recorded
// composite with the marks in their recorded order is taken; when no run
// does, the base alone is answered and *text moves by one unit, so marks
// that compose with nothing read as themselves. Never answers 0 before the
// terminator; at the terminator answers 0 and does not advance. Without the
// tables every unit reads as itself. REQUIRES: text, *text non-null.
char16_t TavWcsNextChar(const char16_t** text);
// TavWcsNextChar at `text` without moving any pointer. REQUIRES: text non-null.
char16_t TavWcsCharAt(const char16_t* text);

// One UTF-16 unit with the classifications and case mappings above.
class CTavUcChar {
 public:
  // A byte of the active character set (U+FFFD when the set does not map it).
  CTavUcChar(char byte);
  CTavUcChar(char16_t unit) : mValue(unit) {}
  // The unit at `unit`; null gives the zero unit.
  explicit CTavUcChar(const char16_t* unit) : mValue(unit ? *unit : u'\0') {}

  char16_t Value() const { return mValue; }
  CTavUcChar& operator=(char16_t unit) {
    mValue = unit;
    return *this;
  }
  // The character of a code of the named set (first byte in the low byte,
  // second above it); U+FFFD when unmapped. An unknown name raises 0xA00B
  // and leaves the character unchanged.
  void SetMb(int32_t code, const char* charSetName);

  int IsUpper() const { return TavIsWUpper(mValue); }
  int IsLower() const { return TavIsWLower(mValue); }
  int IsAlpha() const { return TavIsWAlpha(mValue); }
  int IsDigit() const { return TavIsWDigit(mValue); }
  int IsXDigit() const { return TavIsWXDigit(mValue); }
  int IsSpace() const { return TavIsWSpace(mValue); }
  int IsPunct() const { return TavIsWPunct(mValue); }
  int IsAlnum() const { return TavIsWAlnum(mValue); }
  int IsGraph() const { return TavIsWGraph(mValue); }
  int IsPrint() const { return TavIsWPrint(mValue); }
  int IsCntrl() const { return TavIsWCntrl(mValue); }

  CTavUcChar Upper() const { return CTavUcChar(TavToWUpper(mValue)); }
  CTavUcChar Lower() const { return CTavUcChar(TavToWLower(mValue)); }
  void MakeUpper() { mValue = TavToWUpper(mValue); }
  void MakeLower() { mValue = TavToWLower(mValue); }

  // The character's code in `set` (null: active): first byte in the low
  // byte, a second byte above it; -1 when the set cannot represent it.
  int32_t ToMb(const CTavCharSet* set = nullptr) const;

  // This unit minus the other character. A byte is converted through the
  // named set (null: active); an unknown name raises 0xA00B and gives 0.
  int32_t Compare(char byte, const char* charSetName = nullptr) const;
  int32_t Compare(char16_t unit) const { return int32_t(mValue) - int32_t(unit); }
  int32_t Compare(const CTavUcChar& other) const { return Compare(other.mValue); }
  // The same with both sides through TavToWUpper.
  int32_t CompareNoCase(char byte, const char* charSetName) const;
  int32_t CompareNoCase(char byte, const CTavCharSet* set) const;
  int32_t CompareNoCase(char16_t unit) const;
  int32_t CompareNoCase(const CTavUcChar& other) const { return CompareNoCase(other.mValue); }

  // Objects made with new come from the library allocator.
  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;

 private:
  char16_t mValue;
};

// Relations of the left operand to the right one (a byte through the active
// set).
#define TAV_UCCHAR_RELATION(op)                                                                  \
  inline bool operator op(const CTavUcChar& a, char b) { return a.Compare(b) op 0; }             \
  inline bool operator op(char a, const CTavUcChar& b) { return 0 op b.Compare(a); }             \
  inline bool operator op(const CTavUcChar& a, char16_t b) { return a.Compare(b) op 0; }         \
  inline bool operator op(char16_t a, const CTavUcChar& b) { return 0 op b.Compare(a); }         \
  inline bool operator op(const CTavUcChar& a, const CTavUcChar& b) { return a.Compare(b) op 0; }

TAV_UCCHAR_RELATION(==)
TAV_UCCHAR_RELATION(!=)
TAV_UCCHAR_RELATION(<)
TAV_UCCHAR_RELATION(>)
TAV_UCCHAR_RELATION(<=)
TAV_UCCHAR_RELATION(>=)

#undef TAV_UCCHAR_RELATION
