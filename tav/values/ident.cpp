// SQL identifiers: storage and printing rules of CTavIdent, its message
// record, and the reserved-word and function-word tables with their search.
#include "tav/values/ident.h"

#include <array>
#include <iterator>
#include <memory>

#include "tav/foundation/charset.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/message.h"
#include "tav/foundation/try.h"
#include "tav/foundation/wchar.h"

namespace {

// Record item tags. WriteItems puts them in this ascending order and leaves out an item at its
// default, so Unmarshal takes an absent tag as an empty name, no character set or a regular name.
constexpr uint16_t kTagName = 1;
constexpr uint16_t kTagCharSet = 2;
constexpr uint16_t kTagDelimited = 3;

// Reads the UTF-16 item at `tag` into `out` (raises 0xA00C when malformed).
void ReadUcStr(CTavMessage& m, uint16_t tag, CTavUcStr* out) { m.GetUcStr(tag, out); }

// Appends `name` in double quotes, each embedded double quote doubled.
void AppendQuoted(CTavUcStr* out, const CTavUcStr& name) {
  out->Append(u'"');
  const char16_t* text = name.Text();
  const int32_t n = name.Length();
  int32_t start = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (text[i] != u'"') continue;
    // Copying runs up to and including a quote and then adding one more doubles it. For a"b the
    // quote is at i = 1: two units go out, then the extra quote, start becomes 2 and the tail b
    // follows, giving "a""b".
    out->Append(text + start, i - start + 1);  // through the quote
    out->Append(u'"');
    start = i + 1;
  }
  // A name that ends in a quote has start == n here and no tail left to copy.
  if (start < n) out->Append(text + start, n - start);
  out->Append(u'"');
}

// CTavUcStr::CompareNoCase of a word already upper-cased (TavToWUpper,
// unit by unit) against an ASCII table word, without decoding the word
// through the active character set: the difference of the first differing
// pair. The library's table words are upper-case letters, digits and
// underscores, which TavToWUpper leaves alone: only other units are folded.
int32_t CompareFolded(const char16_t* upper, int32_t n, const char* entry) {
  for (int32_t i = 0;; ++i) {
    // Past its end the word reads as 0, like the entry's terminator, so a prefix sorts first: CHAR
    // against CHARACTER differs at i = 4 and gives 0 - 65.
    const char16_t a = i < n ? upper[i] : u'\0';
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended into a
    // 0xFFxx unit.
    char16_t b = static_cast<char16_t>(static_cast<unsigned char>(entry[i]));
    if (!((b >= u'A' && b <= u'Z') || (b >= u'0' && b <= u'9') || b == u'_')) b = TavToWUpper(b);
    if (a != b) return static_cast<int32_t>(a) - static_cast<int32_t>(b);
    if (a == 0) return 0;
  }
}

// The codes run parallel to the table, index by index; -1 means the word is not in it.
int32_t CodeIn(const CTavFoldedWord& word, const char* const* table, const int32_t* codes, int32_t n) {
  const int32_t at = word.Find(table, n);
  return at < 0 ? -1 : codes[at];
}

}  // namespace

// ---------------------------------------------------------------------------
// CTavIdent
// ---------------------------------------------------------------------------

CTavIdent::CTavIdent() : mDelimited(0) {}

// The flag must be 0 before SetName runs, because SetName reads it and can only raise it.
CTavIdent::CTavIdent(const CTavUcStr& name) : mDelimited(0) { SetName(name); }

CTavIdent::CTavIdent(const char* name) : mDelimited(0) { SetName(CTavUcStr(name)); }

// Copies the stored name as it is instead of passing it through SetName, so case and flag arrive
// unchanged.
CTavIdent::CTavIdent(const CTavIdent& other)
    : CTavObject(other), mDelimited(other.mDelimited), mCharSet(other.mCharSet), mName(other.mName) {}

CTavIdent::~CTavIdent() = default;

// Takes over the three identifier fields; the CTavObject part stays this object's own, unlike in
// the copy constructor.
CTavIdent& CTavIdent::operator=(const CTavIdent& other) {
  if (&other == this) return *this;
  mCharSet = other.mCharSet;
  mName = other.mName;
  mDelimited = other.mDelimited;
  return *this;
}

CTavIdent& CTavIdent::operator=(const CTavUcStr& name) {
  SetName(name);
  return *this;
}

// Compares the stored names alone; character set and flag play no part. As regular names are
// stored upper-cased, two that were set in different case are equal.
bool CTavIdent::operator==(const CTavIdent& other) const { return mName.Compare(other.mName) == 0; }

// Raises the flag when the name needs quotes but never lowers it: an identifier already delimited
// stays so and keeps the new name's case. From a regular state, orders is stored as ORDERS, while
// order, a reserved word, turns delimited and stays order. An empty name also turns it delimited.
void CTavIdent::SetName(const CTavUcStr& name) {
  if (TavMustDelimit(name)) mDelimited = 1;
  mName = name;
  if (!mDelimited) mName.MakeUpper();
}

// SetName without the word lookup: the caller must already know that the word is in none of the
// five tables, and `folded` must be made from these same n units. The shape test repeats that of
// TavIsRegularName on raw units.
void CTavIdent::SetUnreservedName(const char16_t* units, int32_t n, const CTavFoldedWord& folded) {
  bool regular = n > 0 && TavIsWAlpha(units[0]);
  for (int32_t i = 1; regular && i < n; ++i)
    regular = TavIsWAlpha(units[i]) || TavIsWDigit(units[i]) || units[i] == u'_';
  if (!regular) mDelimited = 1;
  // Folding works unit by unit, so n is the length of either spelling.
  const char16_t* kept = mDelimited ? units : folded.Units();
  if (n > 0) mName.Assign(kept, n);
  else mName.Empty();
}

// Clearing the flag upper-cases the held name for good; setting it again does not bring the old
// spelling back.
void CTavIdent::SetDelimited(uint32_t flag) {
  mDelimited = flag ? 1 : 0;
  if (!mDelimited) mName.MakeUpper();
}

void CTavIdent::MarkDelimited() { mDelimited = 1; }

void CTavIdent::SetCharSet(const CTavUcStr& name) {
  // Print writes the character set bare after an underscore, so a name that is not regular is
  // refused and the held one stays. An empty name is accepted and means no character set.
  if (name.Length() > 0 && !TavIsRegularName(name)) {
    TavRaise(kTavErrBadArguments);
    return;
  }
  mCharSet = name;
}

// The flag goes first because SetName decides by it whether to fold: with flag 1 the name abc
// stays abc, with 0 it becomes ABC. A flag of 0 still ends as 1 when the name needs quotes.
void CTavIdent::Set(uint32_t flag, const CTavUcStr& charSet, const CTavUcStr& name) {
  SetDelimited(flag);
  SetCharSet(charSet);
  SetName(name);
}

// Appends to `out` without clearing it, so a caller can build up a longer text.
int CTavIdent::Print(CTavUcStr* out) const {
  if (!out) return TavRaise(kTavErrBadArguments);
  bool quote = mDelimited != 0;
  // A character set equal to the active one is left out. Any other is written as an introducer,
  // which forces quotes: unquoted, _SET1 and ABC would run together into the single word _SET1ABC,
  // where _SET1"ABC" keeps them apart.
  if (mCharSet.Length() > 0 && mCharSet.Compare(TavActiveCharSetName()) != 0) {
    out->Append(u'_');
    out->Append(mCharSet);
    quote = true;
  }
  // A regular flag on a name that needs quotes (one read from a peer, or
  // SetDelimited(0) after a delimited name) still prints quoted, so the
  // text reads back as this very name and never as other SQL.
  if (!quote && mName.Length() > 0 && TavMustDelimit(mName)) quote = true;
  if (quote) {
    AppendQuoted(out, mName);
  } else {
    out->Append(mName);
  }
  return 1;
}

CTavIdent* CTavIdent::Clone() const { return new CTavIdent(*this); }

// Resetting the flag matters as much as emptying the name: SetName would otherwise go on treating
// the next name as delimited.
void CTavIdent::Clear() {
  mDelimited = 0;
  mCharSet.Empty();
  mName.Empty();
}

// Shared by MarshalSize and Marshal, so that the size announced and the record written come from
// the same items. A regular name without character set yields tag 1 alone.
void CTavIdent::WriteItems(CTavMessage& m) const {
  if (mName.Length() > 0) m.PutUcStr(kTagName, mName);
  if (mCharSet.Length() > 0) m.PutUcStr(kTagCharSet, mCharSet);
  if (mDelimited) m.PutLong(kTagDelimited, 1);
}

// Runs the same writes on a message attached to no buffer, just for the length they add up to.
uint32_t CTavIdent::MarshalSize() {
  CTavMessage m;
  m.Attach(nullptr);
  WriteItems(m);
  return m.Length();
}

uint32_t CTavIdent::Marshal(uint8_t* buffer, uint32_t capacity) {
  CTavMessage m;
  m.Attach(buffer, capacity);
  WriteItems(m);
  return m.Length();
}

int CTavIdent::Unmarshal(const uint8_t* buffer, uint32_t size) {
  // Everything is read into locals first and assigned at the end, so an item that raises leaves
  // the identifier as it was; the handler then passes the condition on to the caller.
  return TavTry(
      [&] {
        CTavMessage m;
        m.AttachRecord(buffer, size);
        CTavUcStr name;
        CTavUcStr charSet;
        uint32_t delimited = 0;
        if (m.Find(kTagName)) ReadUcStr(m, kTagName, &name);
        if (m.Find(kTagCharSet)) {
          ReadUcStr(m, kTagCharSet, &charSet);
          // Printed unquoted after "_": anything else could end the token.
          if (charSet.Length() > 0 && !TavIsRegularName(charSet)) TavRaise(kTavErrInternal);
        }
        // An empty item counts as a regular name and is kept away from GetLong.
        if (m.Find(kTagDelimited) && m.ItemSize() > 0) {
          int32_t flag = 0;
          m.GetLong(kTagDelimited, &flag);
          delimited = flag ? 1 : 0;
        }
        // Stored as received, not through SetName: neither case nor flag is adjusted here, which
        // is why Print tests the name again.
        mName = name;
        mCharSet = charSet;
        mDelimited = delimited;
        return 1;
      },
      [](TavConditionCode code) {
        TavRethrow(code);
        return 0;
      });
}

// ---------------------------------------------------------------------------
// Names and words
// ---------------------------------------------------------------------------

int TavIsRegularName(const CTavUcStr& name) {
  // Judges the shape alone: a letter, then letters, digits or underscores. SELECT passes here;
  // TavMustDelimit is what turns table words away.
  const int32_t n = name.Length();
  if (n < 1) return 0;
  const char16_t* text = name.Text();
  if (!TavIsWAlpha(text[0])) return 0;
  for (int32_t i = 1; i < n; ++i) {
    if (!TavIsWAlpha(text[i]) && !TavIsWDigit(text[i]) && text[i] != u'_') return 0;
  }
  return 1;
}

int TavMustDelimit(const CTavUcStr& name) {
  // Three tests in turn: 1A fails on its first unit, count is found in a word table after folding,
  // and A B, in neither case, fails the shape test. Function words need quotes just as reserved
  // words do.
  if (name.Length() < 1 || !TavIsWAlpha(name.Text()[0])) return 1;
  if (TavClassifyWord(CTavFoldedWord(name)).table != kTavWordNone) return 1;
  return TavIsRegularName(name) ? 0 : 1;
}

// CTavFoldedWord::Find bisects these tables, so each must stay sorted by unit value, with its code
// array in step.
const char* const kTavSetFunctionWords[kTavSetFunctionWordCount] = {"AVG", "COUNT", "MAX", "MIN", "SUM"};
static const int32_t kSetFunctionCodes[kTavSetFunctionWordCount] = {0, 1, 2, 3, 4};

// The underscore (0x5F) sorts after the capitals, so CHARACTER_LENGTH comes before CHAR_LENGTH.
const char* const kTavNumericFunctionWords[kTavNumericFunctionWordCount] = {
    "BIT_LENGTH", "CHARACTER_LENGTH", "CHAR_LENGTH", "EXTRACT", "OCTET_LENGTH", "POSITION"};
// The two spellings of the character length share code 1, so codes from EXTRACT on are one below
// the position.
static const int32_t kNumericFunctionCodes[kTavNumericFunctionWordCount] = {0, 1, 1, 2, 3, 4};

const char* const kTavStringFunctionWords[kTavStringFunctionWordCount] = {"CONVERT",   "LOWER", "SUBSTRING",
                                                                          "TRANSLATE", "TRIM",  "UPPER"};
static const int32_t kStringFunctionCodes[kTavStringFunctionWordCount] = {0, 1, 2, 3, 4, 5};

const char* const kTavCurrentFunctionWords[kTavCurrentFunctionWordCount] = {"CURRENT_DATE", "CURRENT_TIME",
                                                                            "CURRENT_TIMESTAMP"};
static const int32_t kCurrentFunctionCodes[kTavCurrentFunctionWordCount] = {0, 1, 2};

// A word's position fixes its code, so inserting or removing one shifts the codes of all words
// after it.
const char* const kTavReservedWords[kTavReservedWordCount] = {
    "ABSOLUTE",      "ACTION",        "ADD",          "ALL",           "ALLOCATE",     "ALTER",
    "AND",           "ANY",           "ARE",          "AS",            "ASC",          "ASSERTION",
    "AT",            "AUTHORIZATION", "BEGIN",        "BETWEEN",       "BIT",          "BOTH",
    "BY",            "CASCADE",       "CASCADED",     "CASE",          "CAST",         "CATALOG",
    "CHAR",          "CHARACTER",     "CHECK",        "CLOSE",         "COALESCE",     "COLLATE",
    "COLLATION",     "COLUMN",        "COMMIT",       "COMMITTED",     "CONNECT",      "CONNECTION",
    "CONSTRAINT",    "CONSTRAINTS",   "CONTINUE",     "CORRESPONDING", "CREATE",       "CROSS",
    "CURRENT",       "CURRENT_USER",  "CURSOR",       "DATE",          "DAY",          "DEALLOCATE",
    "DEC",           "DECIMAL",       "DECLARE",      "DEFAULT",       "DEFERRABLE",   "DEFERRED",
    "DELETE",        "DESC",          "DESCRIBE",     "DESCRIPTOR",    "DIAGNOSTICS",  "DISCONNECT",
    "DISTINCT",      "DOMAIN",        "DOUBLE",       "DROP",          "ELSE",         "END",
    "END_EXEC",      "ESCAPE",        "EXCEPT",       "EXCEPTION",     "EXEC",         "EXECUTE",
    "EXISTS",        "EXTERNAL",      "FALSE",        "FETCH",         "FIRST",        "FLOAT",
    "FOR",           "FOREIGN",       "FOUND",        "FROM",          "FULL",         "GET",
    "GLOBAL",        "GO",            "GOTO",         "GRANT",         "GROUP",        "HAVING",
    "HOUR",          "IDENTITY",      "IMMEDIATE",    "IN",            "INDEX",        "INDICATOR",
    "INITIALLY",     "INNER",         "INPUT",        "INSENSITIVE",   "INSERT",       "INT",
    "INTEGER",       "INTERSECT",     "INTERVAL",     "INTO",          "IS",           "ISOLATION",
    "JOIN",          "KEY",           "LANGUAGE",     "LAST",          "LEADING",      "LEFT",
    "LEVEL",         "LIKE",          "LOCAL",        "MATCH",         "MINUTE",       "MODULE",
    "MONTH",         "NAMES",         "NATIONAL",     "NATURAL",       "NCHAR",        "NEXT",
    "NO",            "NOT",           "NULL",         "NULLIF",        "NUMERIC",      "OF",
    "ON",            "ONLY",          "OPEN",         "OPTION",        "OR",           "ORDER",
    "OUTER",         "OUTPUT",        "OVERLAPS",     "PAD",           "PARTIAL",      "PRECISION",
    "PREPARE",       "PRESERVE",      "PRIMARY",      "PRIOR",         "PRIVILEGES",   "PROCEDURE",
    "PUBLIC",        "READ",          "REAL",         "REFERENCES",    "RELATIVE",     "REPEATABLE",
    "RESTRICT",      "REVOKE",        "RIGHT",        "ROLLBACK",      "ROWS",         "SCHEMA",
    "SCROLL",        "SECOND",        "SECTION",      "SELECT",        "SERIALIZABLE", "SESSION",
    "SESSION_USER",  "SET",           "SIZE",         "SMALLINT",      "SOME",         "SPACE",
    "SQL",           "SQLCODE",       "SQLERROR",     "SQLSTATE",      "SYSTEM_USER",  "TABLE",
    "TEMPORARY",     "THEN",          "TIME",         "TIMESTAMP",     "TIMEZONE_HOUR", "TIMEZONE_MINUTE",
    "TO",            "TRAILING",      "TRANSACTION",  "TRANSLATION",   "TRUE",         "UNCOMMITTED",
    "UNION",         "UNIQUE",        "UNKNOWN",      "UPDATE",        "USAGE",        "USER",
    "USING",         "VALUE",         "VALUES",       "VARCHAR",       "VARYING",      "VIEW",
    "WHEN",          "WHENEVER",      "WHERE",        "WITH",          "WORK",         "WRITE",
    "YEAR",          "ZONE",
};

namespace {

// DEC and DECIMAL share one token code, so every word from DECLARE on is
// one below its position's 28 + i.
constexpr int32_t kDecPosition = 48;

// ABSOLUTE at 0 gets 28, DEC at 48 gets 76, DECIMAL at 49 gets 27 + 49 = 76 again, and ZONE at 211
// gets 238.
constexpr std::array<int32_t, kTavReservedWordCount> ReservedCodes() {
  std::array<int32_t, kTavReservedWordCount> codes{};
  for (int32_t i = 0; i < kTavReservedWordCount; ++i) codes[i] = i <= kDecPosition ? 28 + i : 27 + i;
  return codes;
}

constexpr std::array<int32_t, kTavReservedWordCount> kCodes = ReservedCodes();
// These asserts see numbers, not words: a changed word count breaks the build, but that DEC really
// stands at index 48 rests on the table's order.
static_assert(kCodes[kDecPosition] == 76 && kCodes[kDecPosition + 1] == 76 && kCodes[kDecPosition + 2] == 77);
static_assert(kCodes[kTavReservedWordCount - 1] == 238);

}  // namespace

const int32_t* const kTavReservedWordCodes = kCodes.data();

CTavFoldedWord::CTavFoldedWord(const CTavUcStr& word) : CTavFoldedWord(word.Text(), word.Length()) {}

// Short words are folded into mLocal inside the object, longer ones on the heap. mUpper may thus
// point into this very object, so a memberwise copy would refer to the source's buffer. A negative
// n counts as 0, and no terminator is written: mLength alone marks the end.
CTavFoldedWord::CTavFoldedWord(const char16_t* units, int32_t n) : mUpper(mLocal), mLength(n > 0 ? n : 0) {
  char16_t* upper = mLocal;
  if (mLength > int32_t(std::size(mLocal))) {
    mHeap.reset(new char16_t[size_t(mLength)]);
    upper = mHeap.get();
    mUpper = upper;
  }
  for (int32_t i = 0; i < mLength; ++i) upper[i] = TavToWUpper(units[i]);
}

int32_t CTavFoldedWord::Find(const char* const* table, int32_t n) const {
  if (!table || n < 1) return -1;
  int32_t low = 0;
  int32_t high = n - 1;
  int32_t middle = (low + high) / 2;
  while (low <= high) {
    const int32_t order = CompareFolded(mUpper, mLength, table[middle]);
    // Equality takes both branches, which ends the loop and leads middle back to the match. For
    // MAX among the five set functions, middle is 2, high becomes 1 and low 3, and (3 + 1) / 2 is
    // 2 again. After a miss the final comparison fails and gives -1.
    if (order <= 0) high = middle - 1;
    if (order >= 0) low = middle + 1;
    middle = (low + high) / 2;
  }
  // low and high never leave [-1, n], so middle stays a valid index.
  return CompareFolded(mUpper, mLength, table[middle]) == 0 ? middle : -1;
}

int32_t TavFindWord(const CTavUcStr& word, const char* const* table, int32_t n) {
  return CTavFoldedWord(word).Find(table, n);
}

int32_t TavSetFunctionCode(const CTavFoldedWord& word) {
  return CodeIn(word, kTavSetFunctionWords, kSetFunctionCodes, kTavSetFunctionWordCount);
}

int32_t TavNumericFunctionCode(const CTavFoldedWord& word) {
  return CodeIn(word, kTavNumericFunctionWords, kNumericFunctionCodes, kTavNumericFunctionWordCount);
}

int32_t TavStringFunctionCode(const CTavFoldedWord& word) {
  return CodeIn(word, kTavStringFunctionWords, kStringFunctionCodes, kTavStringFunctionWordCount);
}

int32_t TavCurrentFunctionCode(const CTavFoldedWord& word) {
  return CodeIn(word, kTavCurrentFunctionWords, kCurrentFunctionCodes, kTavCurrentFunctionWordCount);
}

// A miss answers kTavNotReserved, where the function-word lookups answer -1.
int32_t TavReservedWordCode(const CTavFoldedWord& word) {
  const int32_t at = word.Find(kTavReservedWords, kTavReservedWordCount);
  return at < 0 ? kTavNotReserved : kTavReservedWordCodes[at];
}

namespace {

// Every word of the five tables in one open-addressed hash keyed by the
// upper-case units: the lexer classifies each word it reads with one probe
// sequence instead of five binary searches.
class WordHash {
 public:
  // No word stands in two of the tables, so the order of these calls does not affect what Find
  // answers.
  WordHash() {
    Add(kTavSetFunctionWords, kSetFunctionCodes, kTavSetFunctionWordCount, kTavWordSetFunction);
    Add(kTavNumericFunctionWords, kNumericFunctionCodes, kTavNumericFunctionWordCount, kTavWordNumericFunction);
    Add(kTavStringFunctionWords, kStringFunctionCodes, kTavStringFunctionWordCount, kTavWordStringFunction);
    Add(kTavCurrentFunctionWords, kCurrentFunctionCodes, kTavCurrentFunctionWordCount, kTavWordCurrentFunction);
    Add(kTavReservedWords, kTavReservedWordCodes, kTavReservedWordCount, kTavWordReserved);
  }

  // Expects units already upper-cased, as CTavFoldedWord supplies them; lower case would simply
  // not be found.
  TavWordKind Find(const char16_t* units, int32_t n) const {
    if (n < 1 || n > kLongest) return {kTavWordNone, -1};
    uint32_t h = kSeed;
    for (int32_t i = 0; i < n; ++i) {
      if (units[i] >= 0x80) return {kTavWordNone, -1};  // the table words are ASCII
      h = Step(h, units[i]);
    }
    // Linear probing that wraps from slot 1023 to 0. It ends at a match or a free slot, so the
    // table must never fill up; the five tables take 232 of the 1024 slots.
    for (uint32_t at = h & kMask;; at = (at + 1) & kMask) {
      const Entry& e = mEntries[at];
      if (!e.word) return {kTavWordNone, -1};
      // Equal lengths first, so the comparison below never reads past the entry's word.
      if (e.length != n) continue;
      int32_t i = 0;
      while (i < n && char16_t(static_cast<unsigned char>(e.word[i])) == units[i]) ++i;
      if (i == n) return {e.table, e.code};
    }
  }

 private:
  // The longest word now is CURRENT_TIMESTAMP with 17 units; one of more than 32 could be added
  // but never found.
  static constexpr int32_t kLongest = 32;  // longer than every table word
  static constexpr uint32_t kSize = 1024;  // a power of two, about four times the words
  static constexpr uint32_t kMask = kSize - 1;
  static constexpr uint32_t kSeed = 2166136261u;
  // Add and Find must both hash through this step from kSeed, or stored words would be missed. The
  // product wraps modulo 2^32.
  static uint32_t Step(uint32_t h, char16_t unit) { return (h ^ unit) * 16777619u; }

  struct Entry {
    // Points at the table's own literal; null marks a free slot.
    const char* word;
    int32_t length;
    TavWordTable table;
    int32_t code;
  };

  void Add(const char* const* words, const int32_t* codes, int32_t n, TavWordTable table) {
    for (int32_t k = 0; k < n; ++k) {
      const char* w = words[k];
      uint32_t h = kSeed;
      int32_t length = 0;
      for (; w[length]; ++length) h = Step(h, char16_t(static_cast<unsigned char>(w[length])));
      uint32_t at = h & kMask;
      while (mEntries[at].word) at = (at + 1) & kMask;
      mEntries[at] = Entry{w, length, table, codes[k]};
    }
  }

  // The initializer nulls all words before the constructor body starts probing for free slots.
  Entry mEntries[kSize] = {};
};

}  // namespace

TavWordKind TavClassifyWord(const CTavFoldedWord& word) {
  // Built on the first call, with initialization that the language makes thread-safe, and only
  // read afterwards.
  static const WordHash hash;
  return hash.Find(word.Units(), word.Length());
}

// These overloads fold the word on each call; code that asks several tables about one word saves
// work by keeping a CTavFoldedWord.
int32_t TavSetFunctionCode(const CTavUcStr& word) { return TavSetFunctionCode(CTavFoldedWord(word)); }
int32_t TavNumericFunctionCode(const CTavUcStr& word) { return TavNumericFunctionCode(CTavFoldedWord(word)); }
int32_t TavStringFunctionCode(const CTavUcStr& word) { return TavStringFunctionCode(CTavFoldedWord(word)); }
int32_t TavCurrentFunctionCode(const CTavUcStr& word) { return TavCurrentFunctionCode(CTavFoldedWord(word)); }
int32_t TavReservedWordCode(const CTavUcStr& word) { return TavReservedWordCode(CTavFoldedWord(word)); }
