// Runtime foundation: character sets, the conversions between their narrow
// (single- and double-byte) text and UTF-16, and the UTF-8 path used for
// operating-system text.
//
// A set is a pair of page tables. The built-in set "ascii" maps bytes 0-127
// to U+0000-U+007F and back; anything else it cannot represent. Other sets
// are loaded by name from the definition file that TAV.INI names in section
// [Character Sets], on first use, and stay loaded until TavUnloadCharSets
// (library stop). Every conversion that is given no set (null) uses the
// active set, "ascii" until another is made active. A unit a set cannot
// represent is written as the 7-byte escape "\U+XXXX" (upper-case
// hexadecimal), and reading narrow text turns such an escape back into its
// unit, so text survives a round trip through any set. A backslash that
// would itself start such an escape is written escaped ("\U+005C") for the
// same reason. The one exception is U+E800: its escape stands for no
// character, so that unit does not survive.
//
// Definition file: a message file whose records of kind 1 are: 1 and 2 not
// read; 3 bytes, the first the kind; 4 bytes, not read; 5 the lead-byte map
// (16-bit array of 16); then, unless the kind is 3 or 4, pages (16-bit
// arrays of 257: the lead byte, 0 for single bytes, then the UTF-16 values
// of its 256 codes, U+FFFD for none); then the end mark (16-bit array of 1
// whose low byte is 0xFF). A set of kind 3 or 4 has no pages: its end mark
// is record 6. Each page entry c = u records "c decodes to u" and "u
// encodes to c", so a later entry for the same unit wins; an entry of
// U+FFFD records nothing.
//
// Threads: loading and unloading are serialised by one process-wide lock,
// and a name is looked up again under it, so threads that load the same set
// at the same time get the same set. Finding a loaded set takes no lock.
// Sets and their names stay valid until TavUnloadCharSets, which REQUIRES
// that no other thread uses a set (the library stop).
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"

class CTavIniFile;
class CTavUcStr;

constexpr TavConditionCode kTavErrCharSetName = 0xA01C;    // name not in TAV.INI
constexpr TavConditionCode kTavErrCharSetFile = 0xA01D;    // definition file not found
constexpr TavConditionCode kTavErrCharSetFormat = 0xA01E;  // damaged definition file

// Kinds of the generated definition files: single-byte and double-byte
// sets, both table kinds.
constexpr int32_t kTavCharSetKindSingle = 1;
constexpr int32_t kTavCharSetKindDouble = 2;
// Kind of a set whose lead byte and trail byte are the high and low byte of
// the UTF-16 unit, and whose single bytes are the unit itself.
constexpr int32_t kTavCharSetKindDirect = 3;
// A table kind whose file carries no pages: nothing is mapped (but escapes).
constexpr int32_t kTavCharSetKindNoPages = 4;
// "No character" in a page, and the replacement for undecodable input.
constexpr char16_t kTavNoChar = 0xFFFD;
// The escape of this unit stands for no character at all.
constexpr char16_t kTavEscapeNothing = 0xE800;
constexpr int32_t kTavEscapeBytes = 7;
constexpr int32_t kTavCharSetNameMax = 31;

// A character set (a plain record, owned by the list of loaded sets; the
// built-in set is static and never freed).
//   mMbPages[lead]  256 UTF-16 values of the codes lead*256 + 0..255 (page 0:
//                   the single bytes); kTavNoChar = no character; a missing
//                   page maps everything to kTavNoChar.
//   mUcPages[high]  256 codes of the units high*256 + 0..255; a code above
//                   255 is two bytes, lead byte in the high byte; 0xFFFD or a
//                   missing page = not representable.
//   mLeadMap        byte b is a lead byte when bit 0x8000 >> (b & 15) of word
//                   b >> 4 is set.
struct CTavCharSet {
  CTavCharSet* mNext;
  uint16_t* mMbPages[256];
  uint16_t* mUcPages[256];
  uint16_t mLeadMap[16];
  int32_t mKind;
  char mName[kTavCharSetNameMax + 1];
  // 1 when bytes 0x01-0x7F and units U+0001-U+007F map to each other
  // unchanged (no lead byte among them): text of such characters, without
  // a backslash, converts by widening or narrowing alone.
  int32_t mAsciiSame;
};

// --- Finding sets. -------------------------------------------------------------

// The set of a name. Null gives the active set; "ascii" (any case) the
// built-in set; a loaded set of that name (any case) is answered as it is.
// Otherwise the set is loaded: the name is looked up as a key of [Character
// Sets] in `ini` (null: a TAV.INI reader of its own), the file its value
// names is found by the library's file search and read as a definition file
// (see above), and the new set, named as given, joins the loaded sets.
// Raises, each posted with its message text first: 0xA01C when the key is
// absent or the name is longer than kTavCharSetNameMax characters (it could
// not be kept); 0xA01D "definition file <value> not found"; 0xA01E
// "invalid format of ... <value>" when a record is missing, of the wrong
// type or size, or the end mark is wrong. A file that does not open as a
// message file raises 0xA00B (after the reader's own condition); TAV.INI
// conditions (0xB013, 0xA005) and 0xA008 pass. Nothing is kept of a failed
// load. The character-class table that opening the file replaces is put
// back. Null only when a raise returned.
CTavCharSet* TavLoadCharSet(const char* name, CTavIniFile* ini = nullptr);
// TavLoadCharSet with a TAV.INI reader of its own.
CTavCharSet* TavGetCharSet(const char* name);
CTavCharSet* TavFindCharSet(const char* name);
// TavGetCharSet for a name given as a function argument: a name that yields
// no set raises 0xA00B "invalid function arguments" (after the set's own
// condition has been posted); 0xA008 passes unchanged. Null only when the
// raise returned.
CTavCharSet* TavCharSetArgument(const char* name);
// Loads the named set (as TavLoadCharSet) and makes it the active set;
// answers it. A failed load leaves the active set as it was.
CTavCharSet* TavSetActiveCharSet(const char* name, CTavIniFile* ini = nullptr);
// The active set (never null).
CTavCharSet* TavActiveCharSet();
// The built-in "ascii" set.
CTavCharSet* TavAsciiCharSet();
// Frees every loaded set (their pages and records came from TavAlloc) and
// makes "ascii" active again. Answers 1. REQUIRES: no other thread uses a
// loaded set or its name.
int TavUnloadCharSets();
// The set's name (null: the active set's).
const char* TavCharSetName(const CTavCharSet* set);
const char* TavActiveCharSetName();
// Non-zero when `byte` is a lead byte of `set` (null: active).
int TavCsIsLead(uint8_t byte, const CTavCharSet* set);

// --- UTF-16 to narrow text. n is a number of units, -1 for no limit; every
// conversion also stops at a zero unit. A null text converts nothing. ------------

// Writes at most `size` bytes: whole characters (1 or 2 bytes) or escapes
// (7 bytes) while they fit, never a part of one, then a zero byte when at
// least one byte is left. Answers the bytes written without the zero. A null
// output or size < 1 writes nothing and answers 0.
int32_t TavUcToMb(char* out, int32_t size, const char16_t* text, int32_t n, const CTavCharSet* set);
// The same without escapes: at a unit the set cannot represent, terminates
// what was written (room permitting), posts and raises 0x2215 "character
// U+XXXX not in repertoire <set>"; answers the bytes written when the raise
// returned.
int32_t TavUcToMbStrict(char* out, int32_t size, const char16_t* text, int32_t n,
                        const CTavCharSet* set);
// Bytes TavUcToMb would need without a size limit (7 per escape).
int32_t TavUcMbLength(const char16_t* text, int32_t n, const CTavCharSet* set);
// TavUcToMb that also answers in *whole what TavUcMbLength gives for the
// same text and set: the text is read once for both when it is plain. With
// `plain`, *plain tells whether it was: units below 0x80 and no backslash,
// which measure the same in every set whose first 128 codes are ASCII.
int32_t TavUcToMbMeasured(char* out, int32_t size, const char16_t* text, int32_t n, const CTavCharSet* set,
                          int32_t* whole, bool* plain = nullptr);
// Bytes without escapes; an unrepresentable unit raises 0x2215 as above.
int32_t TavUcMbLengthStrict(const char16_t* text, int32_t n, const CTavCharSet* set);
// The code of one unit (first byte in the low byte, a second byte above
// it), -1 when the set cannot represent it.
int32_t TavUcCharToMb(char16_t unit, const CTavCharSet* set);

// --- Narrow text to UTF-16. length is in bytes, -1 for no limit; every
// conversion also stops at a zero byte. ------------------------------------------

// Decodes into at most `size` units, then a zero unit when at least one unit
// is left; answers the units written without the zero. An escape "\U+" with
// four hexadecimal digits (either case) is its unit; the escape of U+E800
// yields nothing. A lead byte with a following trail byte is one character;
// a lead byte at the end is decoded as a single byte. A base character
// followed by combining marks becomes its recorded composite, when one is
// recorded (TavWcsNextChar); marks no composite takes are kept as they are.
// A null output or size < 1 writes nothing and answers 0.
int32_t TavMbToUc(char16_t* out, int32_t size, const char* text, int32_t length,
                  const CTavCharSet* set);
// Characters of the text as TavMbToUc reads them before composition (an
// escape counts 1, the escape of U+E800 counts 0): never fewer than the
// units TavMbToUc writes. Null text or length 0: 0.
int32_t TavMbLength(const char* text, int32_t length, const CTavCharSet* set);
// Decodes one character at *text and advances *text past it (past an escape
// of U+E800 and the character after it); at the zero byte answers 0 and
// does not advance. REQUIRES: text and *text non-null.
char16_t TavMbNextChar(const char** text, const CTavCharSet* set);
// The unit of a code (first byte in the low byte, second byte above it):
// kTavNoChar when unmapped.
char16_t TavMbCharToUc(int32_t code, const CTavCharSet* set);

// --- By name: the set is found or loaded by TavGetCharSet (null: active).
// When that raises and the raise returns, nothing is converted: the text
// forms write a terminator (room permitting) and answer 0, the code forms
// answer kTavNoChar and -1. --------------------------------------------------------

int32_t TavUcToMbByName(char* out, int32_t size, const char16_t* text, int32_t n, const char* name);
int32_t TavMbToUcByName(char16_t* out, int32_t size, const char* text, int32_t length, const char* name);
char16_t TavMbCharToUcByName(int32_t code, const char* name);
int32_t TavUcCharToMbByName(char16_t unit, const char* name);

// --- Messages (library message kind 7). ---------------------------------------

// The library message of `code` (0x2215, 0xA01C, 0xA01D or 0xA01E) with its
// arguments filled in (TavLibMessageArgs): "character U+00E9 not in
// repertoire ascii". Any other code gives an empty text.
void TavCharSetMessage(TavConditionCode code, char16_t unit, const char* name, CTavUcStr* out);
// Builds that message and posts it with `code` into the current diagnostics
// area; nothing is posted (and nothing looked up) when the thread has none.
void TavPostCharSetError(TavConditionCode code, char16_t unit, const char* name);
// Posts as TavPostCharSetError and raises the code with its message as the
// condition's text (TavTryText). Returns 0, and only when the raise
// returned.
int TavRaiseCharSetError(TavConditionCode code, char16_t unit, const char* name);

// --- UTF-8, the encoding of operating-system text (file names, environment).
// Replacement, not escapes: an unpaired surrogate is written as U+FFFD
// (EF BF BD); on reading, each maximal ill-formed subsequence (a stray
// continuation byte, a truncated or overlong sequence, an encoded surrogate,
// a value above U+10FFFF, bytes F5-FF) becomes one U+FFFD. Sizes and
// results as in TavUcToMb / TavMbToUc: a sequence or a surrogate pair is
// never cut. ------------------------------------------------------------------------

int32_t TavUcToUtf8(char* out, int32_t size, const char16_t* text, int32_t n);
// Bytes TavUcToUtf8 would need without a size limit.
int32_t TavUcUtf8Length(const char16_t* text, int32_t n);
int32_t TavUtf8ToUc(char16_t* out, int32_t size, const char* text, int32_t length);
// Units TavUtf8ToUc would need without a size limit.
int32_t TavUtf8UcLength(const char* text, int32_t length);
