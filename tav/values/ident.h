// SQL identifiers: CTavIdent (a name, its delimited flag and its character-
// set introducer), the one printer of identifiers into SQL text, and the
// word tables by which the lexer tells reserved and function words apart.
#pragma once

#include <cstdint>
#include <memory>

#include "tav/foundation/object.h"
#include "tav/foundation/ucstr.h"

class CTavMessage;

// An SQL identifier. Invariant: while the delimited flag is 0 the stored
// name is upper-cased. The character-set name, when not empty, is always a
// regular identifier (see SetCharSet), because Print writes it unquoted.
class CTavFoldedWord;

class CTavIdent : public CTavObject {
 public:
  // Empty name and character-set name, not delimited.
  CTavIdent();
  // Empty strings and flag 0, then SetName(name).
  explicit CTavIdent(const CTavUcStr& name);
  // Narrow text of the active character set, then SetName.
  explicit CTavIdent(const char* name);
  // Both strings and the flag.
  CTavIdent(const CTavIdent& other);
  ~CTavIdent() override;

  // Copies both strings and the flag; nothing for the same object.
  CTavIdent& operator=(const CTavIdent& other);
  // SetName(name).
  CTavIdent& operator=(const CTavUcStr& name);
  // True when the stored names are equal unit by unit (case-sensitive);
  // the flag and the character-set name are not compared.
  bool operator==(const CTavIdent& other) const;

  // Stores `name`. When TavMustDelimit(name) the flag becomes 1; unless the
  // flag is then 1 the stored name is upper-cased. Never clears the flag.
  void SetName(const CTavUcStr& name);
  // SetName of the `n` units at `units`, which the caller has folded into
  // `folded` and found in no word table (TavClassifyWord: kTavWordNone):
  // the same result without looking the word up again.
  void SetUnreservedName(const char16_t* units, int32_t n, const CTavFoldedWord& folded);
  // Stores the flag (any non-zero value is 1); with 0 the stored name is
  // upper-cased.
  void SetDelimited(uint32_t flag);
  // Flag := 1; the name is not touched.
  void MarkDelimited();
  // Stores the character-set name of an introducer. An empty name means
  // none. A name that is not a regular identifier (a letter, then letters,
  // digits and "_") raises 0xA00B and leaves the identifier unchanged.
  void SetCharSet(const CTavUcStr& name);
  // SetDelimited(flag), SetCharSet(charSet), SetName(name), in this order.
  void Set(uint32_t flag, const CTavUcStr& charSet, const CTavUcStr& name);

  const CTavUcStr& Name() const { return mName; }
  const CTavUcStr& CharSet() const { return mCharSet; }
  uint32_t IsDelimited() const { return mDelimited; }
  // Characters of the character-set name plus those of the name; callers
  // take a length above 0 as the identifier being present.
  int32_t Length() const { return mCharSet.Length() + mName.Length(); }

  // Appends the identifier to `out` as SQL text: "_" and the character-set
  // name when it is set and differs from the active character set's name;
  // then the name, in double quotes with embedded double quotes doubled
  // when it is delimited, has an introducer, or could not be read back
  // unquoted (TavMustDelimit). Answers 1; a null `out` raises 0xA00B.
  int Print(CTavUcStr* out) const;

  // --- CTavObject ---------------------------------------------------------------
  // A copy owned by the caller.
  CTavIdent* Clone() const override;
  // Flag 0, both strings emptied.
  void Clear() override;
  // The identifier record: 1 the name (UTF-16) when not empty, 2 the
  // character-set name when not empty, 3 the long 1 when delimited. Answer
  // the record's size, 0 when no item is written.
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  // Reads items 1, 2 and 3 back as they stand (absent items: empty
  // strings, flag 0); an empty or null record gives an empty identifier.
  // A character-set name that is not a regular identifier or a malformed
  // item raises 0xA00C and leaves the identifier unchanged. Answers 1, or 0
  // when the raise returned.
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;

 private:
  void WriteItems(CTavMessage& m) const;

  uint32_t mDelimited;  // 1 = delimited, 0 = regular
  CTavUcStr mCharSet;   // introducer's character set; empty = none
  CTavUcStr mName;      // without quotes
};

// 1 when `name` can only be written as a delimited identifier: it does not
// start with a letter (an empty name included), it is a function word or a
// reserved word, or a later character is neither letter, digit nor "_".
int TavMustDelimit(const CTavUcStr& name);

// 1 when `name` is a regular identifier in the lexical sense: a letter,
// then letters, digits and "_" (reserved words included). The form a
// character-set name must have to be printed unquoted after "_".
int TavIsRegularName(const CTavUcStr& name);

// --- Word tables: sorted upper-case words ("_" sorts after the letters). ------

inline constexpr int32_t kTavSetFunctionWordCount = 5;
inline constexpr int32_t kTavNumericFunctionWordCount = 6;
inline constexpr int32_t kTavStringFunctionWordCount = 6;
inline constexpr int32_t kTavCurrentFunctionWordCount = 3;
inline constexpr int32_t kTavReservedWordCount = 212;
// TavReservedWordCode's answer for a word that is not reserved.
inline constexpr int32_t kTavNotReserved = -3;

extern const char* const kTavSetFunctionWords[kTavSetFunctionWordCount];
extern const char* const kTavNumericFunctionWords[kTavNumericFunctionWordCount];
extern const char* const kTavStringFunctionWords[kTavStringFunctionWordCount];
extern const char* const kTavCurrentFunctionWords[kTavCurrentFunctionWordCount];
extern const char* const kTavReservedWords[kTavReservedWordCount];
// Token codes parallel to kTavReservedWords (kTavReservedWordCount of them): 28 + i up to DEC (76),
// DECIMAL 76 as well, 27 + i from DECLARE (77) to ZONE (238).
extern const int32_t* const kTavReservedWordCodes;

// A word upper-cased once (TavToWUpper, unit by unit), for lookups in one
// or more of the word tables without folding it again for every probe.
class CTavFoldedWord {
 public:
  explicit CTavFoldedWord(const CTavUcStr& word);
  // The `n` units at `units`.
  CTavFoldedWord(const char16_t* units, int32_t n);
  CTavFoldedWord(const CTavFoldedWord&) = delete;
  CTavFoldedWord& operator=(const CTavFoldedWord&) = delete;

  // Binary search in the sorted `table` of `n` ASCII words, compared
  // without regard to case (both sides upper-cased unit by unit, as
  // CTavUcStr::CompareNoCase does): the index, or -1 (also for a null
  // table or n < 1).
  int32_t Find(const char* const* table, int32_t n) const;

  // The upper-cased units and their number.
  const char16_t* Units() const { return mUpper; }
  int32_t Length() const { return mLength; }

 private:
  char16_t mLocal[48];                 // words up to this long
  std::unique_ptr<char16_t[]> mHeap;   // longer ones
  const char16_t* mUpper;
  int32_t mLength;
};

// Which of the five word tables a word is in, and its code there (the
// table's sub-code for a function word, the token code for a reserved
// word); kTavWordNone with code -1 for any other word. The five tables
// share no word.
enum TavWordTable : int32_t {
  kTavWordNone,
  kTavWordSetFunction,
  kTavWordNumericFunction,
  kTavWordStringFunction,
  kTavWordCurrentFunction,
  kTavWordReserved,
};
struct TavWordKind {
  TavWordTable table;
  int32_t code;
};
// One lookup in a hash of all five tables: the answer the five searches
// give, in the table of the search that finds it.
TavWordKind TavClassifyWord(const CTavFoldedWord& word);

// CTavFoldedWord(word).Find(table, n).
int32_t TavFindWord(const CTavUcStr& word, const char* const* table, int32_t n);

// The function word's code, or -1 when `word` is not in that table; each
// also for a word folded already (the lexer looks a word up in all five).
// Set functions: AVG 0, COUNT 1, MAX 2, MIN 3, SUM 4.
int32_t TavSetFunctionCode(const CTavUcStr& word);
int32_t TavSetFunctionCode(const CTavFoldedWord& word);
// BIT_LENGTH 0, CHARACTER_LENGTH and CHAR_LENGTH 1, EXTRACT 2,
// OCTET_LENGTH 3, POSITION 4.
int32_t TavNumericFunctionCode(const CTavUcStr& word);
int32_t TavNumericFunctionCode(const CTavFoldedWord& word);
// CONVERT 0, LOWER 1, SUBSTRING 2, TRANSLATE 3, TRIM 4, UPPER 5.
int32_t TavStringFunctionCode(const CTavUcStr& word);
int32_t TavStringFunctionCode(const CTavFoldedWord& word);
// CURRENT_DATE 0, CURRENT_TIME 1, CURRENT_TIMESTAMP 2.
int32_t TavCurrentFunctionCode(const CTavUcStr& word);
int32_t TavCurrentFunctionCode(const CTavFoldedWord& word);
// The reserved word's token code (28-238), or kTavNotReserved.
int32_t TavReservedWordCode(const CTavUcStr& word);
int32_t TavReservedWordCode(const CTavFoldedWord& word);
