// SQL statements and parser: the lexer. CTavLexer turns the text of one
// statement into tokens for the recursive-descent parser, converting literals
// to SQL values as it scans; this header holds the one table of token codes.
#pragma once

#include <cstdint>
#include <memory>

#include "tav/foundation/codes.h"
#include "tav/foundation/object.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/ident.h"
#include "tav/values/value.h"

// --- Token codes ----------------------------------------------------------------------
// Codes 5 to 9 and 14 are not used.
inline constexpr int32_t kTavTokEndOfText = -2;  // end of the statement text
inline constexpr int32_t kTavTokNone = -1;       // no token yet (after SetText)
inline constexpr int32_t kTavTokOther = 0;       // a character that starts no token
inline constexpr int32_t kTavTokLiteral = 1;     // value: CurrentLiteral()
inline constexpr int32_t kTavTokIdent = 2;       // regular or delimited; CurrentIdent()
inline constexpr int32_t kTavTokNamedParam = 3;  // ":name"; the name is CurrentIdent()
inline constexpr int32_t kTavTokParam = 4;       // "?"
inline constexpr int32_t kTavTokPlus = 10;       // "+"
inline constexpr int32_t kTavTokMinus = 11;      // "-"
inline constexpr int32_t kTavTokStar = 12;       // "*"
inline constexpr int32_t kTavTokSlash = 13;      // "/"
inline constexpr int32_t kTavTokConcat = 15;     // "||"
inline constexpr int32_t kTavTokEq = 16;         // "="
inline constexpr int32_t kTavTokNe = 17;         // "<>"
inline constexpr int32_t kTavTokLt = 18;         // "<"
inline constexpr int32_t kTavTokLe = 19;         // "<="
inline constexpr int32_t kTavTokGt = 20;         // ">"
inline constexpr int32_t kTavTokGe = 21;         // ">="
inline constexpr int32_t kTavTokLParen = 22;     // "("
inline constexpr int32_t kTavTokRParen = 23;     // ")"
inline constexpr int32_t kTavTokComma = 24;      // ","
inline constexpr int32_t kTavTokPeriod = 25;     // "."
inline constexpr int32_t kTavTokColon = 26;      // ":" not followed by a letter
inline constexpr int32_t kTavTokAtSign = 27;     // "@"
// Function words; FunctionSubCode() holds the word's code in its table
// (tav/values/ident.h: TavSetFunctionCode and its siblings).
inline constexpr int32_t kTavTokSetFunction = 239;      // AVG 0, COUNT 1, MAX 2, MIN 3, SUM 4
inline constexpr int32_t kTavTokNumericFunction = 240;  // BIT_LENGTH 0 ... POSITION 4
inline constexpr int32_t kTavTokStringFunction = 241;   // CONVERT 0 ... UPPER 5
inline constexpr int32_t kTavTokCurrentFunction = 242;  // CURRENT_DATE 0, _TIME 1, _TIMESTAMP 2

// Reserved words, 28 to 238: the codes TavReservedWordCode answers (DEC and
// DECIMAL share 76).
inline constexpr int32_t kTavTokAbsolute = 28;
inline constexpr int32_t kTavTokAction = 29;
inline constexpr int32_t kTavTokAdd = 30;
inline constexpr int32_t kTavTokAll = 31;
inline constexpr int32_t kTavTokAllocate = 32;
inline constexpr int32_t kTavTokAlter = 33;
inline constexpr int32_t kTavTokAnd = 34;
inline constexpr int32_t kTavTokAny = 35;
inline constexpr int32_t kTavTokAre = 36;
inline constexpr int32_t kTavTokAs = 37;
inline constexpr int32_t kTavTokAsc = 38;
inline constexpr int32_t kTavTokAssertion = 39;
inline constexpr int32_t kTavTokAt = 40;
inline constexpr int32_t kTavTokAuthorization = 41;
inline constexpr int32_t kTavTokBegin = 42;
inline constexpr int32_t kTavTokBetween = 43;
inline constexpr int32_t kTavTokBit = 44;
inline constexpr int32_t kTavTokBoth = 45;
inline constexpr int32_t kTavTokBy = 46;
inline constexpr int32_t kTavTokCascade = 47;
inline constexpr int32_t kTavTokCascaded = 48;
inline constexpr int32_t kTavTokCase = 49;
inline constexpr int32_t kTavTokCast = 50;
inline constexpr int32_t kTavTokCatalog = 51;
inline constexpr int32_t kTavTokChar = 52;
inline constexpr int32_t kTavTokCharacter = 53;
inline constexpr int32_t kTavTokCheck = 54;
inline constexpr int32_t kTavTokClose = 55;
inline constexpr int32_t kTavTokCoalesce = 56;
inline constexpr int32_t kTavTokCollate = 57;
inline constexpr int32_t kTavTokCollation = 58;
inline constexpr int32_t kTavTokColumn = 59;
inline constexpr int32_t kTavTokCommit = 60;
inline constexpr int32_t kTavTokCommitted = 61;
inline constexpr int32_t kTavTokConnect = 62;
inline constexpr int32_t kTavTokConnection = 63;
inline constexpr int32_t kTavTokConstraint = 64;
inline constexpr int32_t kTavTokConstraints = 65;
inline constexpr int32_t kTavTokContinue = 66;
inline constexpr int32_t kTavTokCorresponding = 67;
inline constexpr int32_t kTavTokCreate = 68;
inline constexpr int32_t kTavTokCross = 69;
inline constexpr int32_t kTavTokCurrent = 70;
inline constexpr int32_t kTavTokCurrentUser = 71;
inline constexpr int32_t kTavTokCursor = 72;
inline constexpr int32_t kTavTokDate = 73;
inline constexpr int32_t kTavTokDay = 74;
inline constexpr int32_t kTavTokDeallocate = 75;
inline constexpr int32_t kTavTokDec = 76;
inline constexpr int32_t kTavTokDeclare = 77;
inline constexpr int32_t kTavTokDefault = 78;
inline constexpr int32_t kTavTokDeferrable = 79;
inline constexpr int32_t kTavTokDeferred = 80;
inline constexpr int32_t kTavTokDelete = 81;
inline constexpr int32_t kTavTokDesc = 82;
inline constexpr int32_t kTavTokDescribe = 83;
inline constexpr int32_t kTavTokDescriptor = 84;
inline constexpr int32_t kTavTokDiagnostics = 85;
inline constexpr int32_t kTavTokDisconnect = 86;
inline constexpr int32_t kTavTokDistinct = 87;
inline constexpr int32_t kTavTokDomain = 88;
inline constexpr int32_t kTavTokDouble = 89;
inline constexpr int32_t kTavTokDrop = 90;
inline constexpr int32_t kTavTokElse = 91;
inline constexpr int32_t kTavTokEnd = 92;
inline constexpr int32_t kTavTokEndExec = 93;
inline constexpr int32_t kTavTokEscape = 94;
inline constexpr int32_t kTavTokExcept = 95;
inline constexpr int32_t kTavTokException = 96;
inline constexpr int32_t kTavTokExec = 97;
inline constexpr int32_t kTavTokExecute = 98;
inline constexpr int32_t kTavTokExists = 99;
inline constexpr int32_t kTavTokExternal = 100;
inline constexpr int32_t kTavTokFalse = 101;
inline constexpr int32_t kTavTokFetch = 102;
inline constexpr int32_t kTavTokFirst = 103;
inline constexpr int32_t kTavTokFloat = 104;
inline constexpr int32_t kTavTokFor = 105;
inline constexpr int32_t kTavTokForeign = 106;
inline constexpr int32_t kTavTokFound = 107;
inline constexpr int32_t kTavTokFrom = 108;
inline constexpr int32_t kTavTokFull = 109;
inline constexpr int32_t kTavTokGet = 110;
inline constexpr int32_t kTavTokGlobal = 111;
inline constexpr int32_t kTavTokGo = 112;
inline constexpr int32_t kTavTokGoto = 113;
inline constexpr int32_t kTavTokGrant = 114;
inline constexpr int32_t kTavTokGroup = 115;
inline constexpr int32_t kTavTokHaving = 116;
inline constexpr int32_t kTavTokHour = 117;
inline constexpr int32_t kTavTokIdentity = 118;
inline constexpr int32_t kTavTokImmediate = 119;
inline constexpr int32_t kTavTokIn = 120;
inline constexpr int32_t kTavTokIndex = 121;
inline constexpr int32_t kTavTokIndicator = 122;
inline constexpr int32_t kTavTokInitially = 123;
inline constexpr int32_t kTavTokInner = 124;
inline constexpr int32_t kTavTokInput = 125;
inline constexpr int32_t kTavTokInsensitive = 126;
inline constexpr int32_t kTavTokInsert = 127;
inline constexpr int32_t kTavTokInt = 128;
inline constexpr int32_t kTavTokInteger = 129;
inline constexpr int32_t kTavTokIntersect = 130;
inline constexpr int32_t kTavTokInterval = 131;
inline constexpr int32_t kTavTokInto = 132;
inline constexpr int32_t kTavTokIs = 133;
inline constexpr int32_t kTavTokIsolation = 134;
inline constexpr int32_t kTavTokJoin = 135;
inline constexpr int32_t kTavTokKey = 136;
inline constexpr int32_t kTavTokLanguage = 137;
inline constexpr int32_t kTavTokLast = 138;
inline constexpr int32_t kTavTokLeading = 139;
inline constexpr int32_t kTavTokLeft = 140;
inline constexpr int32_t kTavTokLevel = 141;
inline constexpr int32_t kTavTokLike = 142;
inline constexpr int32_t kTavTokLocal = 143;
inline constexpr int32_t kTavTokMatch = 144;
inline constexpr int32_t kTavTokMinute = 145;
inline constexpr int32_t kTavTokModule = 146;
inline constexpr int32_t kTavTokMonth = 147;
inline constexpr int32_t kTavTokNames = 148;
inline constexpr int32_t kTavTokNational = 149;
inline constexpr int32_t kTavTokNatural = 150;
inline constexpr int32_t kTavTokNchar = 151;
inline constexpr int32_t kTavTokNext = 152;
inline constexpr int32_t kTavTokNo = 153;
inline constexpr int32_t kTavTokNot = 154;
inline constexpr int32_t kTavTokNull = 155;
inline constexpr int32_t kTavTokNullif = 156;
inline constexpr int32_t kTavTokNumeric = 157;
inline constexpr int32_t kTavTokOf = 158;
inline constexpr int32_t kTavTokOn = 159;
inline constexpr int32_t kTavTokOnly = 160;
inline constexpr int32_t kTavTokOpen = 161;
inline constexpr int32_t kTavTokOption = 162;
inline constexpr int32_t kTavTokOr = 163;
inline constexpr int32_t kTavTokOrder = 164;
inline constexpr int32_t kTavTokOuter = 165;
inline constexpr int32_t kTavTokOutput = 166;
inline constexpr int32_t kTavTokOverlaps = 167;
inline constexpr int32_t kTavTokPad = 168;
inline constexpr int32_t kTavTokPartial = 169;
inline constexpr int32_t kTavTokPrecision = 170;
inline constexpr int32_t kTavTokPrepare = 171;
inline constexpr int32_t kTavTokPreserve = 172;
inline constexpr int32_t kTavTokPrimary = 173;
inline constexpr int32_t kTavTokPrior = 174;
inline constexpr int32_t kTavTokPrivileges = 175;
inline constexpr int32_t kTavTokProcedure = 176;
inline constexpr int32_t kTavTokPublic = 177;
inline constexpr int32_t kTavTokRead = 178;
inline constexpr int32_t kTavTokReal = 179;
inline constexpr int32_t kTavTokReferences = 180;
inline constexpr int32_t kTavTokRelative = 181;
inline constexpr int32_t kTavTokRepeatable = 182;
inline constexpr int32_t kTavTokRestrict = 183;
inline constexpr int32_t kTavTokRevoke = 184;
inline constexpr int32_t kTavTokRight = 185;
inline constexpr int32_t kTavTokRollback = 186;
inline constexpr int32_t kTavTokRows = 187;
inline constexpr int32_t kTavTokSchema = 188;
inline constexpr int32_t kTavTokScroll = 189;
inline constexpr int32_t kTavTokSecond = 190;
inline constexpr int32_t kTavTokSection = 191;
inline constexpr int32_t kTavTokSelect = 192;
inline constexpr int32_t kTavTokSerializable = 193;
inline constexpr int32_t kTavTokSession = 194;
inline constexpr int32_t kTavTokSessionUser = 195;
inline constexpr int32_t kTavTokSet = 196;
inline constexpr int32_t kTavTokSize = 197;
inline constexpr int32_t kTavTokSmallint = 198;
inline constexpr int32_t kTavTokSome = 199;
inline constexpr int32_t kTavTokSpace = 200;
inline constexpr int32_t kTavTokSql = 201;
inline constexpr int32_t kTavTokSqlcode = 202;
inline constexpr int32_t kTavTokSqlerror = 203;
inline constexpr int32_t kTavTokSqlstate = 204;
inline constexpr int32_t kTavTokSystemUser = 205;
inline constexpr int32_t kTavTokTable = 206;
inline constexpr int32_t kTavTokTemporary = 207;
inline constexpr int32_t kTavTokThen = 208;
inline constexpr int32_t kTavTokTime = 209;
inline constexpr int32_t kTavTokTimestamp = 210;
inline constexpr int32_t kTavTokTimezoneHour = 211;
inline constexpr int32_t kTavTokTimezoneMinute = 212;
inline constexpr int32_t kTavTokTo = 213;
inline constexpr int32_t kTavTokTrailing = 214;
inline constexpr int32_t kTavTokTransaction = 215;
inline constexpr int32_t kTavTokTranslation = 216;
inline constexpr int32_t kTavTokTrue = 217;
inline constexpr int32_t kTavTokUncommitted = 218;
inline constexpr int32_t kTavTokUnion = 219;
inline constexpr int32_t kTavTokUnique = 220;
inline constexpr int32_t kTavTokUnknown = 221;
inline constexpr int32_t kTavTokUpdate = 222;
inline constexpr int32_t kTavTokUsage = 223;
inline constexpr int32_t kTavTokUser = 224;
inline constexpr int32_t kTavTokUsing = 225;
inline constexpr int32_t kTavTokValue = 226;
inline constexpr int32_t kTavTokValues = 227;
inline constexpr int32_t kTavTokVarchar = 228;
inline constexpr int32_t kTavTokVarying = 229;
inline constexpr int32_t kTavTokView = 230;
inline constexpr int32_t kTavTokWhen = 231;
inline constexpr int32_t kTavTokWhenever = 232;
inline constexpr int32_t kTavTokWhere = 233;
inline constexpr int32_t kTavTokWith = 234;
inline constexpr int32_t kTavTokWork = 235;
inline constexpr int32_t kTavTokWrite = 236;
inline constexpr int32_t kTavTokYear = 237;
inline constexpr int32_t kTavTokZone = 238;
inline constexpr int32_t kTavTokDecimal = 76;

// Conditions the lexer raises of its own (the value classes raise theirs).
inline constexpr TavConditionCode kTavLexNumericRange = 0x2203;     // numeric value out of range
inline constexpr TavConditionCode kTavLexDatetimeFormat = 0x2207;   // invalid datetime format
inline constexpr TavConditionCode kTavLexDatetimeOverflow = 0x2208; // datetime field overflow
inline constexpr TavConditionCode kTavLexTimeZone = 0x2209;         // invalid time zone displacement value
inline constexpr TavConditionCode kTavLexIntervalFormat = 0x220E;   // invalid interval format
inline constexpr TavConditionCode kTavLexIntervalOverflow = 0x220F; // interval field overflow
inline constexpr TavConditionCode kTavLexStringFormat = 0x3701;     // wrong string format
inline constexpr TavConditionCode kTavLexStringTooLong = 0x3702;    // string is too long (character, binary)
inline constexpr TavConditionCode kTavLexMissingQuote = 0x3703;     // missing right quotas
inline constexpr TavConditionCode kTavLexHexDigit = 0x3704;         // wrong hexadecimal digit
inline constexpr TavConditionCode kTavLexBinaryDigit = 0x3705;      // wrong binary digit
inline constexpr TavConditionCode kTavLexIntervalString = 0x3706;   // wrong interval string
inline constexpr TavConditionCode kTavLexWrongToken = 0x3748;       // wrong token was met
inline constexpr TavConditionCode kTavLexCharSetExpected = 0x3777;  // character set expected
inline constexpr TavConditionCode kTavLexCharSetName = 0x37A7;      // misleading character set name

// Characters a quoted string or delimited identifier holds at most, bits a
// B'...' or X'...' literal holds at most.
inline constexpr int32_t kTavLexMaxQuoted = 256;
inline constexpr int32_t kTavLexMaxBits = 2048;

// The lexer of one parser. REQUIRES: used by one thread at a time; it keeps
// no state outside the object, so every connection's parser has its own.
//
// Literal values live in slots that the lexer owns (one per literal kind);
// CurrentLiteral() points at the slot of the last literal and is meaningful
// while TokenCode() is kTavTokLiteral. The next literal of the same kind
// overwrites that slot: the parser clones the value into the node it builds.
//
// Failures: NextToken and ParseIntervalQualifier run inside a TRY level and
// raise the condition again to the caller (TavThrow); whatever is raised,
// the lexer stays usable. The lexer posts nothing itself.
class CTavLexer : public CTavObject {
 public:
  // Empty: no text, every code kTavTokNone.
  CTavLexer();
  // As the default constructor, then SetText(text).
  explicit CTavLexer(const CTavUcStr& text);
  // A copy of the whole state, as operator=.
  CTavLexer(const CTavLexer& other);
  ~CTavLexer() override;

  // Copies the whole state of `other` (nothing for the same object): the
  // token code; for a literal token a deep copy of its value into this
  // lexer's slot of the same kind (so the copy keeps its literal however far
  // the original moves on); for an identifier or ":name" the current
  // identifier; for a function word the sub-code; then token start, text
  // (shared), position, current character, last and previous code. The
  // parser saves a copy before it tries an alternative and assigns it back
  // to step back. Raises 0xA008 when the value copy cannot be allocated.
  CTavLexer& operator=(const CTavLexer& other);

  // Stores the text and reads its first character; token, previous and last
  // code become kTavTokNone, token start 0.
  void SetText(const CTavUcStr& text);
  // Scans the next token, stores its code and answers it; kTavTokEndOfText
  // at the end (and again on every later call). A failure is raised to the
  // caller's TRY level; when the raise returns the answer is kTavTokOther.
  int32_t NextToken();
  // Empties the text (the lexer then answers kTavTokEndOfText), clears the
  // character and bit literal slots and the current identifier.
  void Reset();

  // --- The current token -------------------------------------------------------------
  int32_t TokenCode() const { return mTokenCode; }
  int32_t PreviousCode() const { return mPreviousCode; }
  // The value of the last literal scanned (owned by the lexer), or null
  // when no literal was scanned since SetText or the last copy.
  CTavValue* CurrentLiteral() const { return mCurrentLiteral; }
  // Name of the last identifier or ":name" parameter.
  const CTavIdent& CurrentIdent() const { return mIdent; }
  // Sub-code of the last function word (codes 239 to 242).
  int32_t FunctionSubCode() const { return mFunctionSubCode; }
  // Position, counted from 1, of the character that was current when the
  // scan of the current token began (before blanks were skipped); for a
  // DATE, TIME, TIMESTAMP or INTERVAL literal, that of its keyword.
  int32_t TokenStart() const { return mTokenStart; }
  // The statement text and the characters of it consumed so far.
  const CTavUcStr& Text() const { return mText; }
  int32_t Position() const { return mPosition; }

  // --- Tests of the current token: 1 or 0 ----------------------------------------------
  // A literal of type INTEGER.
  int IsIntegerLiteral() const;
  // An INTEGER literal that is not negative.
  int IsUnsignedInteger() const;
  // A literal of an interval type.
  int IsIntervalLiteral() const;
  // YEAR, MONTH, DAY, HOUR, MINUTE or SECOND.
  int IsDatetimeField() const;
  // ANY, ALL or SOME.
  int IsQuantifier() const;
  // Codes 16 to 21 ("=", "<>", "<", "<=", ">", ">=").
  int IsComparisonOp() const;
  // CROSS, NATURAL, INNER, UNION, LEFT, RIGHT, FULL or JOIN.
  int IsJoinWord() const;

  // Reads an interval qualifier from the tokens, starting with the current
  // one: a start field (YEAR ... SECOND), an optional "(leading precision)"
  // (0 to 6; "(p, f)" after SECOND with a fractional precision 0 to 8), and
  // optionally TO with an end field (and "(f)" after SECOND). Answers the
  // qualifier code 1-13 (kTavIv* of tav/values/interval.h) with *leading
  // (default 4) and *fractional (default 0) set; the current token is then
  // the qualifier's last token (its field word or closing parenthesis). A
  // malformed qualifier raises 0x220E; the answer is 0 when the raise
  // returns. Null outputs are allowed.
  int32_t ParseIntervalQualifier(int32_t* leading, int32_t* fractional);

  // --- CTavObject ---------------------------------------------------------------------
  // Reset().
  void Clear() override;

 private:
  // One slot per literal kind; mSlots[k] is created on first use.
  enum Slot : int32_t {
    kSlotDouble,
    kSlotDecimal,
    kSlotInteger,
    kSlotChar,
    kSlotBit,
    kSlotDate,
    kSlotTime,
    kSlotTimestamp,
    kSlotIntervalYM,
    kSlotIntervalDT,
    kSlotCount
  };
  // CTavValue's operator delete returns the memory to the library heap.
  using SlotPtr = std::unique_ptr<CTavValue>;

  int32_t Scan();
  void CopyState(const CTavLexer& other);
  // Makes `value` the current literal in slot `slot` (the previous occupant
  // is deleted).
  void Store(Slot slot, CTavValue* value);

  // Reading the text. The current character is consumed already: mPosition
  // counts it. At the end mChar is 0 and mAtEnd is set.
  char16_t NextChar();
  char16_t Peek() const;
  void SkipBlanks();
  // Letters, digits and "_" from the current character on.
  void ReadWord(CTavUcStr* out);
  // The same word in place: its units in the text and their number.
  int32_t ReadWordUnits(const char16_t** units);
  // Decimal digits as a number saturating at INT32_MAX; -1 when none.
  int32_t ReadUnsigned();
  // The quoted text after the current character (the opening quote) into
  // out (room for kTavLexMaxQuoted units); answers its length. Inside '"'
  // (names) CR and LF stay as written; inside other quotes they are blanks.
  int32_t ReadQuoted(char16_t quote, char16_t* out);

  void ScanNumber(bool negative);
  void ScanBitString();
  void ScanHexString();
  void ScanCharLiteral(const CTavUcStr* charSet);
  void ScanDelimitedIdent(const CTavUcStr* charSet);
  void ScanDatetime(int32_t keyword);
  void ReadDate(uint16_t* year, uint16_t* month, uint16_t* day);
  void ReadTime(uint16_t* hour, uint16_t* minute, double* seconds);
  double ReadSeconds();
  // The displacement after a time, when "+" or "-" follows: 1 with the
  // fields set, 0 when none is written.
  int ReadTimeZone(int32_t* negative, uint32_t* hours, uint32_t* minutes);
  void ScanInterval();
  // ParseIntervalQualifier without its TRY level; *fractionalWritten tells
  // whether a fractional precision was written.
  int32_t ParseQualifier(int32_t* leading, int32_t* fractional, bool* fractionalWritten);

  int32_t mTokenCode;
  int32_t mPreviousCode;
  CTavValue* mCurrentLiteral;  // one of mSlots, or null
  SlotPtr mSlots[kSlotCount];
  CTavIdent mIdent;
  int32_t mFunctionSubCode;
  int32_t mTokenStart;  // 1-based
  CTavUcStr mText;
  int32_t mPosition;    // characters consumed, the current one included
  char16_t mChar;       // current character; 0 at the end
  bool mAtEnd;          // the text is exhausted (an embedded U+0000 is not the end)
  int32_t mLastCode;    // decides whether "+" or "-" is a sign
};
