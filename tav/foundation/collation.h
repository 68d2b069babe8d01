// Runtime foundation: collations, which order UTF-16 texts for SQL
// comparisons, ORDER BY and index keys, and the transform of a text into
// its sort key.
//
// A collation gives every unit a 16-bit weight through 256-entry pages (a
// missing page: each unit of it weighs itself) and maps chosen sequences to
// strings of weights: several units that sort as one, one unit that sorts
// as several, or a sequence that is ignored (no weights). A collation
// element at a position of a text is the first mapping, in file order,
// whose whole source stands there; otherwise the single unit. At the
// terminator there is no element.
//
// Collations are loaded by name from the definition files that TAV.INI
// names in [Collations]; "unicode" is built in (no pages, no mappings).
// Loaded collations stay until TavUnloadCollations; one is active
// ("unicode" until another is made active). The list of loaded collations,
// every load and the change of the active collation are serialised by one
// process-wide lock, so threads may look collations up (and load them on
// first use) at the same time. A collation pointer stays valid until
// TavUnloadCollations, which REQUIRES that no other thread uses one.
//
// A null collation argument means plain comparison of UTF-16 units in the
// comparisons and a plain copy in the transform; a null name means the
// active collation in the lookups. Null texts raise 0xA00B.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"

struct CTavCharSet;
class CTavIniFile;

constexpr TavConditionCode kTavErrCollationName = 0xA01F;    // name not in TAV.INI
constexpr TavConditionCode kTavErrCollationFile = 0xA020;    // definition file not found
constexpr TavConditionCode kTavErrCollationFormat = 0xA021;  // damaged definition file

constexpr int32_t kTavCollationNameMax = 31;
// Mappings of one collation, and the units a mapping source may span.
constexpr int32_t kTavCollMappingMax = 127;
constexpr int32_t kTavCollSourceMax = 1000;
constexpr uint16_t kTavCollDefaultSpaceWeight = 32;

// A collation (a plain record, owned by the list of loaded collations; the
// built-in "unicode" is static and never freed).
//   mPages[high]   256 weights of the units high*256 + 0..255, or null: each
//                  unit of that range weighs itself.
//   mMapCount      number of mappings, 0-127.
//   mSources[i]    NUL-terminated source units (1-1000 of them) of mapping i.
//   mTargets[i]    NUL-terminated weights of mapping i; empty = ignored.
//   mPool          the block sources and targets point into (owned).
struct CTavCollation {
  CTavCollation* mNext;
  uint16_t* mPages[256];
  int32_t mMapCount;
  const uint16_t** mSources;
  const uint16_t** mTargets;
  uint16_t* mPool;
  char mName[kTavCollationNameMax + 1];
};

// --- Finding collations. -------------------------------------------------------

// The collation of `name` (narrow text of the active character set): null
// gives the active collation; "unicode" (any case) the built-in one; a
// loaded collation of that name (any case) is returned; otherwise it is
// loaded: the key `name` of [Collations] in TAV.INI (read through `ini`, or
// a temporary reader when null) names the definition file, which the
// library's file search finds. Posts and raises, with its message:
//   0xA01F  the key is absent, or the name is longer than 31 characters
//           (refused, never cut);
//   0xA020  the file is not found (also for an empty value);
//   0xA021  the file is no valid definition file: a damaged message file, a
//           record missing or of the wrong type or size, a mapping count
//           above 127, a pool holding more or fewer pairs than the count, an
//           empty or over-long source or an unterminated string.
// Conditions of TAV.INI and of the file layer pass unchanged. Nothing is
// kept of a failed load. Null only when the raise returned. Thread-safe.
CTavCollation* TavLoadCollation(const char* name, CTavIniFile* ini = nullptr);
// TavLoadCollation without a caller's TAV.INI reader.
CTavCollation* TavGetCollation(const char* name);
CTavCollation* TavFindCollation(const char* name);
// Loads the named collation (as TavLoadCollation) and makes it active.
// Raises as TavLoadCollation; the active collation stays on failure.
CTavCollation* TavSetActiveCollation(const char* name, CTavIniFile* ini = nullptr);
// Frees every loaded collation; "unicode" becomes active. Answers 1.
// REQUIRES: no other thread holds a loaded collation.
int TavUnloadCollations();
// The collation's name (null: the active collation's).
const char* TavCollationName(const CTavCollation* coll);
const char* TavActiveCollationName();

// Builds the message of `code` (0xA01F with the collation name, 0xA020 and
// 0xA021 with the file name) from kind 8 of the library message file and
// posts it with the code into the current diagnostics area, when there is
// one. Any other code posts nothing. Never unwinds.
void TavPostCollationError(TavConditionCode code, const char* name);

// --- Weights. ---------------------------------------------------------------------

// The weight of U+0020: 32 for a null collation or when page 0 is missing.
uint16_t TavCollSpaceWeight(const CTavCollation* coll);

// Unit weights. For a collation without mappings (and for a null one) every
// element is one unit, and TavCollCompare is the plain lexicographic order
// of the texts' unit weights, each text continued past its end with the pad
// weight: the space weight, or for a null collation 0, below every unit (it
// does not pad, and a text that ends first sorts first). Sort keys build
// order-preserving images from these.
// True when `coll` is null or has no mappings.
bool TavCollWeighsUnits(const CTavCollation* coll);
// The weight of one unit (the unit itself for a null collation or a missing
// page); mappings are not looked at.
uint16_t TavCollUnitWeight(const CTavCollation* coll, char16_t unit);
// The weight that continues a text past its end, as above.
uint16_t TavCollPadWeight(const CTavCollation* coll);

// Reads one collation element at *text and advances *text past it. *span:
// in, the units the element may span (at most kTavCollSourceMax are
// looked at; null: that limit); out, the units consumed. *count (may be
// null) gets the number of weights. Answers the weights: the mapping's
// target, or `buffer` holding the unit's weight (the unit itself for a null
// collation). At the terminator, or with a span below 1, there is no
// element: answers null, consumes nothing, count 0. An ignored sequence
// answers an empty weight string with count 0 and consumes its units.
// Null text, *text or buffer raise 0xA00B (null when the raise returned).
const uint16_t* TavCollNextElement(const CTavCollation* coll, const char16_t** text, uint16_t* buffer,
                                   int32_t* span, int32_t* count);
// The same over narrow text of `set` (null: the active set), read
// character by character with TavMbNextChar; *first (may be null) gets the
// element's first weight, 0 when it has none. `buffer` (one unit) holds a
// single unit's weight as above.
const uint16_t* TavCollNextElementMb(const CTavCollation* coll, const CTavCharSet* set, const char** text,
                                     uint16_t* buffer, int32_t* count, uint16_t* first);

// --- Comparisons: negative, 0 or positive. Results are differences of
// weights (16-bit values subtracted), or -1 and 1 where a text ends first in
// the unpadded forms. Texts are NUL-terminated. ----------------------------------

// Padded (PAD SPACE): when one text runs out of weights, each remaining
// weight of the other is compared with the space weight, so trailing spaces
// never change the result. Ignored sequences are skipped. A null collation
// compares units plainly (no padding).
int32_t TavCollCompare(const CTavCollation* coll, const char16_t* a, const char16_t* b);
// Unpadded: a text whose weights run out first sorts first.
int32_t TavCollCompareNoPad(const CTavCollation* coll, const char16_t* a, const char16_t* b);
// Unpadded over at most n units of each text (an element never spans past
// them). A null collation compares at most n units plainly. n below 1
// raises 0xA00B (0 when the raise returned).
int32_t TavCollNCompare(const CTavCollation* coll, const char16_t* a, const char16_t* b, int32_t n);
// The same with the collation of `name` (TavGetCollation; its conditions).
int32_t TavCollNCompareByName(const char* name, const char16_t* a, const char16_t* b, int32_t n);
// Unpadded comparison of UTF-16 text `a` with narrow text `b` of `set`
// (null: the active set).
int32_t TavCollCompareMb(const CTavCollation* coll, const CTavCharSet* set, const char16_t* a, const char* b);
// Compares the weight strings of the one-unit texts a and b as two
// NUL-terminated strings; a null collation answers a - b.
int32_t TavCollCharCompare(const CTavCollation* coll, char16_t a, char16_t b);
// The same with the collation of `name` (TavGetCollation; its conditions).
int32_t TavCollCompareChar(const char* name, char16_t a, char16_t b);

// --- Sort keys. ---------------------------------------------------------------------

// Units of the sort key of `text`, its terminating zero included (1 for an
// empty text); at most 0x7FFFFFFF. Null text raises 0xA00B (0 when the raise
// returned).
int32_t TavCollTransformLength(const CTavCollation* coll, const char16_t* text);
// Writes the sort key of `text` into out[0..capacity): the weights of every
// element in turn (an ignored sequence writes nothing; an element may write
// more weights than its source has units), then a zero; a null collation
// copies the text. Answers 1. A key that does not fit (capacity below
// TavCollTransformLength) writes nothing past `capacity`, leaves out[0] = 0
// when capacity > 0 and raises 0xA00B; so do a null text or output and a
// capacity below 1. 0 when the raise returned.
int TavCollTransform(const CTavCollation* coll, const char16_t* text, uint16_t* out, int32_t capacity);
