// SQL statements and parser: the lexer. Scans one statement text token by
// token, classifies words through the identifier tables and converts
// literals into the SQL value classes while it reads them.
#include "tav/sql/parse/lexer.h"

#include <cmath>
#include <cstring>

#include "tav/foundation/numparse.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/wchar.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tav/values/interval.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"

namespace {

// Field numbers after the first of an interval literal hold at most this
// (and read as it when no digit is written).
constexpr int32_t kField16Max = 65535;

// Digits of the scan are ASCII only: the number reader converts nothing else.
bool IsDecimalDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Takes both letter cases and returns -1 for any other character, so a caller can test for a digit
// and get its value in one call.
int32_t HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// February stands here with 28 days; ReadDate handles day 29 of a leap year before it consults
// this table. The index is the month number less one.
constexpr int32_t kDaysOfMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The first n units of `units`; the empty string for n = 0 (the string
// class reads a count below 1 as "up to the terminator").
void AssignUnits(CTavUcStr* out, const char16_t* units, int32_t n) {
  if (n > 0) out->Assign(units, n);
  else out->Empty();
}

[[noreturn]] void Fail(TavConditionCode code) {
  TavThrow(code, 0, nullptr);
  // TavThrow returns only when no TRY level is open; NextToken and
  // ParseIntervalQualifier always open one, so this is never reached.
  throw TavException{code};
}

// The "+" or "-" before a number is a sign after these codes (and at the
// start of the text): where an operand, not an operator, is expected.
bool SignMayFollow(int32_t lastCode) {
  // Works on the token before the sign, not on what follows it. In "A -1" the last code is an
  // identifier, so the minus is an operator and 1 a separate literal; in "(-1" the sign and the
  // digits become one literal, -1.
  switch (lastCode) {
    case kTavTokNone:
    case kTavTokLParen:
    case kTavTokPlus:
    case kTavTokMinus:
    case kTavTokStar:
    case kTavTokSlash:
    case kTavTokComma:
    case kTavTokEq:
    case kTavTokNe:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A lexer without text starts in the at-end state, so NextToken gives kTavTokEndOfText until
// SetText supplies something to scan.
CTavLexer::CTavLexer()
    : mTokenCode(kTavTokNone),
      mPreviousCode(kTavTokNone),
      mCurrentLiteral(nullptr),
      mFunctionSubCode(0),
      mTokenStart(0),
      mPosition(0),
      mChar(0),
      mAtEnd(true),
      mLastCode(kTavTokNone) {}

CTavLexer::CTavLexer(const CTavUcStr& text) : CTavLexer() { SetText(text); }

// Delegating first puts the members into a valid empty state; CopyState then carries over only
// what the other's current token needs.
CTavLexer::CTavLexer(const CTavLexer& other) : CTavLexer() { CopyState(other); }

CTavLexer::~CTavLexer() = default;

CTavLexer& CTavLexer::operator=(const CTavLexer& other) {
  // Self-assignment must be skipped: CopyState would otherwise clone and replace the very slot it
  // reads from.
  if (this != &other) CopyState(other);
  return *this;
}

// Copies the scan position and just the payload that belongs to the current token: a literal, a
// name or a function sub-code. Payloads left from earlier tokens are not taken over.
// ParseQualifier relies on this copy to save its place and return to it after reading ahead.
void CTavLexer::CopyState(const CTavLexer& other) {
  // The value is copied first, so that a failed allocation leaves this
  // state as it was.
  if (other.mTokenCode == kTavTokLiteral && other.mCurrentLiteral) {
    // mCurrentLiteral is a plain pointer into mSlots, so copying it would point into the other
    // lexer. The loop finds which slot it refers to, clones the value into the same slot here and
    // points at the clone.
    for (int32_t k = 0; k < kSlotCount; ++k) {
      if (other.mSlots[k].get() != other.mCurrentLiteral) continue;
      SlotPtr copy(other.mCurrentLiteral->Clone());
      mSlots[k] = std::move(copy);
      mCurrentLiteral = mSlots[k].get();
      break;
    }
  } else if (other.mTokenCode == kTavTokIdent || other.mTokenCode == kTavTokNamedParam) {
    // The other name is copied only for the two token codes that carry one; for other tokens
    // mIdent keeps whatever it held.
    mIdent = other.mIdent;
  } else if (other.mTokenCode >= kTavTokSetFunction && other.mTokenCode <= kTavTokCurrentFunction) {
    mFunctionSubCode = other.mFunctionSubCode;
  }
  mTokenCode = other.mTokenCode;
  mTokenStart = other.mTokenStart;
  mText = other.mText;
  mPosition = other.mPosition;
  mChar = other.mChar;
  mAtEnd = other.mAtEnd;
  mLastCode = other.mLastCode;
  mPreviousCode = other.mPreviousCode;
}

void CTavLexer::SetText(const CTavUcStr& text) {
  mText = text;
  // With no last code, a sign at the very start of the text is read as part of a number.
  mTokenCode = mPreviousCode = mLastCode = kTavTokNone;
  mTokenStart = 0;
  mPosition = 0;
  // Must be false before NextChar, which returns at once when the end flag is set. NextChar then
  // loads the first character, or sets the flag again when the text is empty.
  mAtEnd = false;
  NextChar();
}

// Drops the text, the name and the character and bit values, and returns to the at-end state. The
// other slots keep their objects, which later literals reuse or replace.
void CTavLexer::Reset() {
  mText.Empty();
  for (Slot slot : {kSlotChar, kSlotBit}) {
    // The comparison has to come before the slot is emptied; afterwards the pointer would refer to
    // a deleted value and no longer match.
    if (mCurrentLiteral == mSlots[slot].get()) mCurrentLiteral = nullptr;
    mSlots[slot].reset();
  }
  mIdent.Clear();
  mTokenCode = mPreviousCode = mLastCode = kTavTokNone;
  mTokenStart = 0;
  mPosition = 0;
  mChar = 0;
  mAtEnd = true;
}

void CTavLexer::Clear() { Reset(); }

// Takes ownership of the value. The slot's former value is deleted here and mCurrentLiteral is
// redirected in the same call, so it does not stay pointing at the deleted one.
void CTavLexer::Store(Slot slot, CTavValue* value) {
  mSlots[slot].reset(value);
  mCurrentLiteral = value;
}

// --- Reading the text -----------------------------------------------------------------

char16_t CTavLexer::NextChar() {
  // At the end mChar is 0 and mPosition stays at the text length, so further calls change nothing.
  // Comparisons of mChar with a specific character then simply fail, which lets many callers omit
  // a test of mAtEnd.
  if (mAtEnd || mPosition >= mText.Length()) {
    mAtEnd = true;
    mChar = 0;
    return 0;
  }
  // From here on mPosition is one past the current character, whose index is mPosition - 1. The
  // code that reads ranges straight from mText depends on this.
  char16_t c = mText.Text()[mPosition++];
  // Line breaks act as blanks for the whole scan, including inside character literals. ReadQuoted
  // goes back to mText where the written character matters.
  if (c == u'\r' || c == u'\n') c = u' ';
  mChar = c;
  return c;
}

// Looks at the character after the current one without moving, with the same treatment of line
// breaks as NextChar; 0 means there is none.
char16_t CTavLexer::Peek() const {
  if (mAtEnd || mPosition >= mText.Length()) return 0;
  char16_t c = mText.Text()[mPosition];
  return (c == u'\r' || c == u'\n') ? u' ' : c;
}

void CTavLexer::SkipBlanks() {
  while (!mAtEnd && (mChar == u' ' || mChar == u'\t')) NextChar();
}

// Copying form of ReadWordUnits, for callers that keep the word beyond the life of the statement
// text.
void CTavLexer::ReadWord(CTavUcStr* out) {
  const char16_t* units = nullptr;
  const int32_t n = ReadWordUnits(&units);
  AssignUnits(out, units, n);
}

int32_t CTavLexer::ReadWordUnits(const char16_t** units) {
  // The caller must have a current character, normally the word's first letter. At the end of the
  // text mPosition - 1 would be the last character already read.
  const int32_t start = mPosition - 1;
  int32_t n = 0;
  while (!mAtEnd && (mChar == u'_' || CTavUcChar(mChar).IsAlnum())) {
    ++n;
    NextChar();
  }
  *units = mText.Text() + start;
  // The pointer handed out leads into mText and has no terminator at the word's end; it is valid
  // only with this count and only until the text is changed.
  return n;
}

// Returns -1 when no digit stands at the current position, which callers use to tell a missing
// number from 0. No sign is accepted, and reading stops at the first character that is not a
// digit.
int32_t CTavLexer::ReadUnsigned() {
  if (mAtEnd || !IsDecimalDigit(mChar)) return -1;
  int64_t value = 0;
  while (!mAtEnd && IsDecimalDigit(mChar)) {
    // Saturates: every caller compares the number against a bound far below.
    if (value < INT32_MAX) value = value * 10 + (mChar - u'0');
    // The 64-bit value holds one step past the 32-bit range before it is cut back: 99999999999
    // ends as 2147483647. The remaining digits are still consumed, so the scan continues after the
    // whole number.
    if (value > INT32_MAX) value = INT32_MAX;
    NextChar();
  }
  return int32_t(value);
}

// Expects the opening quote as current character and leaves the one after the closing quote. The
// buffer must hold kTavLexMaxQuoted units; the result is the unit count, with no terminator
// written. 'it''s' gives the four units of it's.
int32_t CTavLexer::ReadQuoted(char16_t quote, char16_t* out) {
  NextChar();
  int32_t n = 0;
  while (!mAtEnd) {
    if (mChar == quote) {
      NextChar();
      // Only the character after a quote shows whether it closed the text. When it is a second
      // quote, that one is now current and is stored below as an ordinary character.
      if (mAtEnd || mChar != quote) return n;  // the closing quote
      // A doubled quote stands for one.
    }
    // Tested before the write, so a text of exactly kTavLexMaxQuoted units is accepted and the
    // next unit fails without touching memory past the buffer.
    if (n == kTavLexMaxQuoted) Fail(kTavLexStringTooLong);
    // The string class ends its text at a zero unit: a U+0000 inside quotes
    // would silently cut the literal or name.
    if (mChar == 0) Fail(kTavLexStringFormat);
    // A name keeps its line breaks (the current character as written): a
    // blank in their place would name another object.
    out[n++] = quote == u'"' ? mText.Text()[mPosition - 1] : mChar;
    NextChar();
  }
  Fail(kTavLexMissingQuote);
}

// --- Tokens ----------------------------------------------------------------------------

int32_t CTavLexer::NextToken() {
  // Value code that builds a literal posts what it raises; a failed parse
  // posts its one condition itself, so no area is current while scanning.
  CTavCurrentAreaScope quiet(nullptr);
  // Scan and its helpers report errors by raising; the second function passes the condition on to
  // the enclosing try level. The token codes are set only after Scan has returned, since until
  // then they still describe the token before.
  return TavTry(
      [&] {
        int32_t code = Scan();
        mTokenCode = code;
        mLastCode = code;
        return code;
      },
      [&](TavConditionCode code) {
        TavThrow(code, 0, nullptr);
        return kTavTokOther;
      });
}

// Reads one token and leaves the first character after it as current. The order of the tests
// matters: the forms with a prefix letter, B'...' and X'...', must be tried before words, or the
// letter would be taken as an identifier.
int32_t CTavLexer::Scan() {
  for (;;) {
    // Taken before blanks are skipped, and as mPosition is one past the current character it
    // counts from 1. For the A in "SELECT A" it is 7, the position of the blank.
    mTokenStart = mPosition;
    // Kept before the caller overwrites mTokenCode, so that after the call both the new token's
    // code and the one before it are at hand.
    mPreviousCode = mTokenCode;
    SkipBlanks();
    if (mAtEnd) return kTavTokEndOfText;

    char16_t c = mChar;
    // An underscore always starts an introducer, as in _LATIN1 'abc', so an undelimited name
    // cannot begin with one. Blanks may stand between the set name and the quote; anything other
    // than a quote there is an error.
    if (c == u'_') {
      // A character-set introducer before a string or a delimited name.
      NextChar();
      CTavUcStr charSet;
      if (!mAtEnd && CTavUcChar(mChar).IsAlpha()) {
        ReadWord(&charSet);
      } else if (mChar == u'"') {
        char16_t name[kTavLexMaxQuoted];
        int32_t n = ReadQuoted(u'"', name);
        AssignUnits(&charSet, name, n);
      } else {
        Fail(kTavLexCharSetExpected);
      }
      SkipBlanks();
      if (mChar == u'\'') {
        ScanCharLiteral(&charSet);
        return kTavTokLiteral;
      }
      if (mChar == u'"') {
        ScanDelimitedIdent(&charSet);
        return kTavTokIdent;
      }
      Fail(kTavLexCharSetName);
    }
    if (c == u'\'') {
      ScanCharLiteral(nullptr);
      return kTavTokLiteral;
    }
    if (c == u'"') {
      ScanDelimitedIdent(nullptr);
      return kTavTokIdent;
    }
    // The quote must follow the letter directly, and only the capital letter counts. In "B 'x'"
    // the B is an ordinary word and 'x' a separate character literal.
    if (c == u'B' && Peek() == u'\'') {
      NextChar();
      ScanBitString();
      return kTavTokLiteral;
    }
    if (c == u'X' && Peek() == u'\'') {
      NextChar();
      ScanHexString();
      return kTavTokLiteral;
    }
    if (CTavUcChar(c).IsAlpha()) {
      const char16_t* units = nullptr;
      const int32_t n = ReadWordUnits(&units);
      // Classification uses the folded form, while the units still hold the word as written; an
      // identifier is given both.
      const CTavFoldedWord folded(units, n);
      const TavWordKind kind = TavClassifyWord(folded);
      if (kind.table == kTavWordNone) {
        mIdent.Clear();
        mIdent.SetUnreservedName(units, n, folded);
        return kTavTokIdent;
      }
      // Words of the function tables share one token code per table, and mFunctionSubCode tells
      // which function it is.
      if (kind.table != kTavWordReserved) {
        // The function tables' tokens, by TavWordTable.
        static constexpr int32_t kFunctionTokens[] = {kTavTokIdent, kTavTokSetFunction, kTavTokNumericFunction,
                                                      kTavTokStringFunction, kTavTokCurrentFunction};
        // Ties the array above to the table numbers used as its index. If the numbering changes,
        // compilation stops here instead of the lexer returning the wrong token.
        static_assert(kTavWordSetFunction == 1 && kTavWordCurrentFunction == 4 && kTavWordReserved == 5);
        mFunctionSubCode = kind.code;
        return kFunctionTokens[kind.table];
      }
      const int32_t code = kind.code;
      // These words are literal prefixes only when a quote follows; otherwise the keyword itself
      // is returned, so they can also serve as type names.
      if (code == kTavTokDate || code == kTavTokTime || code == kTavTokTimestamp) {
        SkipBlanks();
        if (mChar == u'\'') {
          ScanDatetime(code);
          return kTavTokLiteral;
        }
      } else if (code == kTavTokInterval) {
        SkipBlanks();
        // A sign is allowed between INTERVAL and the quote, as in INTERVAL -'5' DAY, so it too
        // shows that a literal follows.
        if (mChar == u'\'' || mChar == u'+' || mChar == u'-') {
          ScanInterval();
          return kTavTokLiteral;
        }
      }
      return code;
    }
    if (IsDecimalDigit(c)) {
      ScanNumber(false);
      return kTavTokLiteral;
    }
    // A single bar is not covered here and ends as kTavTokOther at the bottom of the loop.
    if (c == u'|' && Peek() == u'|') {
      NextChar();
      NextChar();
      return kTavTokConcat;
    }
    if (c == u'<' || c == u'>') {
      NextChar();
      if (mChar == u'=') {
        NextChar();
        return c == u'<' ? kTavTokLe : kTavTokGe;
      }
      if (c == u'<' && mChar == u'>') {
        NextChar();
        return kTavTokNe;
      }
      return c == u'<' ? kTavTokLt : kTavTokGt;
    }
    switch (c) {
      case u'=':
        NextChar();
        return kTavTokEq;
      case u'*':
        NextChar();
        return kTavTokStar;
      case u'/':
        NextChar();
        return kTavTokSlash;
      case u',':
        NextChar();
        return kTavTokComma;
      case u'(':
        NextChar();
        return kTavTokLParen;
      case u')':
        NextChar();
        return kTavTokRParen;
      case u'?':
        NextChar();
        return kTavTokParam;
      case u'@':
        NextChar();
        return kTavTokAtSign;
      default:
        break;
    }
    if (c == u'.') {
      // A digit right after the point makes it a number such as .5; otherwise, as in T.A, it is a
      // separator between names.
      if (IsDecimalDigit(Peek())) {
        ScanNumber(false);
        return kTavTokLiteral;
      }
      NextChar();
      return kTavTokPeriod;
    }
    if (c == u':') {
      NextChar();
      // The letter must follow the colon directly. With a blank between them the colon is a token
      // of its own and the word is scanned next.
      if (!mAtEnd && CTavUcChar(mChar).IsAlpha()) {
        CTavUcStr word;
        ReadWord(&word);
        mIdent.Clear();
        mIdent.SetName(word);
        return kTavTokNamedParam;
      }
      return kTavTokColon;
    }
    if (c == u'+' || c == u'-') {
      // Uses mLastCode, the last token delivered, since a dropped plus leaves it unchanged. At the
      // start of the text "+-5" therefore yields the single literal -5: the plus is skipped and
      // the minus is judged in the same context.
      if (SignMayFollow(mLastCode)) {
        NextChar();
        SkipBlanks();
        // A point starts a number only with a digit after it; "-." stays an
        // operator and a period.
        if (IsDecimalDigit(mChar) || (mChar == u'.' && IsDecimalDigit(Peek()))) {
          ScanNumber(c == u'-');
          return kTavTokLiteral;
        }
        if (c == u'-') return kTavTokMinus;
        continue;  // a unary plus before a non-number is dropped
      }
      NextChar();
      return c == u'+' ? kTavTokPlus : kTavTokMinus;
    }
    // The unknown character is consumed before returning; otherwise the next call would stop at it
    // again.
    NextChar();
    return kTavTokOther;
  }
}

// --- Literals ---------------------------------------------------------------------------

void CTavLexer::ScanNumber(bool negative) {
  // The digit text is read in place from the statement text, whole: no
  // buffer of fixed size, so a long number is never cut.
  int32_t start = mPosition - 1;
  // The form as written, not the value, chooses the class: an exponent gives DOUBLE PRECISION, a
  // point DECIMAL, plain digits INTEGER if they fit. So 1E2 is a double and "5." a DECIMAL of
  // scale 0.
  bool point = false;
  bool exponent = false;
  uint32_t places = 0;  // fraction digits as written
  while (!mAtEnd && IsDecimalDigit(mChar)) NextChar();
  if (!mAtEnd && mChar == u'.') {
    point = true;
    NextChar();
    for (; !mAtEnd && IsDecimalDigit(mChar); NextChar()) ++places;
  }
  if (!mAtEnd && (mChar == u'E' || mChar == u'e')) {
    exponent = true;
    NextChar();
    if (!mAtEnd && (mChar == u'+' || mChar == u'-')) NextChar();
    // An E directly after the digits always belongs to the number, so "1E" or "1E+" is an error
    // and not the number 1 followed by a word.
    if (mAtEnd || !IsDecimalDigit(mChar)) Fail(kTavLexNumericRange);
    while (!mAtEnd && IsDecimalDigit(mChar)) NextChar();
  }
  // The current character is the first one after the number and is left out of the range. At the
  // end of the text there is none, and mPosition - 1 would cut off the last digit.
  int32_t end = mAtEnd ? mText.Length() : mPosition - 1;
  int32_t consumed = 0;
  double value = TavParseDouble(mText.Text() + start, end - start, &consumed);
  // A magnitude beyond the double range would become an infinity that no
  // value class holds as a number.
  if (!std::isfinite(value)) Fail(kTavLexNumericRange);
  if (negative) value = -value;

  // The slot object is created once and reused by later literals, so a pointer to an earlier
  // double literal sees the new value after this.
  if (exponent) {
    if (!mSlots[kSlotDouble]) mSlots[kSlotDouble].reset(new CTavDouble());
    static_cast<CTavDouble*>(mSlots[kSlotDouble].get())->SetValue(value);
    mCurrentLiteral = mSlots[kSlotDouble].get();
  } else if (!point && value > -2147483647.0 && value < 2147483647.0) {
    if (!mSlots[kSlotInteger]) mSlots[kSlotInteger].reset(new CTavInteger());
    static_cast<CTavInteger*>(mSlots[kSlotInteger].get())->SetValue(int32_t(value));
    mCurrentLiteral = mSlots[kSlotInteger].get();
  } else {
    // The DECIMAL store refuses only values that are not finite, which were
    // refused above; so the DOUBLE PRECISION fallback is never needed. The
    // scale is the one written (at most 32), so the literal prints back as
    // it was written: 4970298.0 stays exact with one fraction digit.
    // Set from its text, it keeps digits a double loses
    // (123456789012345678 stays so).
    const uint32_t scale = places < 32 ? places : 32;
    // The scale is fixed at construction, so the object is reused only for the same number of
    // fraction digits: 1.5 followed by 2.50 needs a new one with scale 2.
    if (!mSlots[kSlotDecimal] || uint32_t(mSlots[kSlotDecimal]->Scale()) != scale)
      mSlots[kSlotDecimal].reset(new CTavDecimal(32, scale));
    auto* decimal = static_cast<CTavDecimal*>(mSlots[kSlotDecimal].get());
    decimal->SetValue(value);
    // The sign was read by Scan and lies outside the range from start to end, so it has to be put
    // back in front.
    std::string digits(negative ? "-" : "");
    // Narrowing each unit to char loses nothing, because the loops above let only ASCII digits and
    // one point through on this path.
    for (int32_t i = start; i < end; ++i) digits += static_cast<char>(mText.Text()[i]);
    decimal->SetText(digits.c_str(), static_cast<int32_t>(digits.size()));
    mCurrentLiteral = mSlots[kSlotDecimal].get();
  }
}

void CTavLexer::ScanCharLiteral(const CTavUcStr* charSet) {
  char16_t text[kTavLexMaxQuoted];
  int32_t n = ReadQuoted(u'\'', text);
  // The varying attribute is set once, when the slot is created; later literals reuse the object
  // and replace its text.
  if (!mSlots[kSlotChar]) {
    auto* slot = new CTavChar(CTavChar::kMaxLength);
    mSlots[kSlotChar].reset(slot);
    slot->SetVarying();
  }
  auto* slot = static_cast<CTavChar*>(mSlots[kSlotChar].get());
  // Both branches set the character set and the coercibility, because the reused slot still has
  // those of the previous literal. Without the reset, a plain 'abc' after _LATIN1 'x' would keep
  // the introduced set.
  if (charSet) {
    slot->SetCharacterSet(*charSet);
    slot->SetCoercibility(kTavImplicit);
  } else {
    slot->ResetCharacterSet();
    slot->SetCoercibility(kTavCoercible);
  }
  CTavUcStr value;
  AssignUnits(&value, text, n);
  *slot = value;
  mCurrentLiteral = slot;
}

void CTavLexer::ScanDelimitedIdent(const CTavUcStr* charSet) {
  char16_t name[kTavLexMaxQuoted];
  int32_t n = ReadQuoted(u'"', name);
  // A delimited name needs at least one character, so "" is refused here, whereas an empty
  // character literal is valid.
  if (n == 0) Fail(kTavLexWrongToken);
  CTavUcStr text;
  AssignUnits(&text, name, n);
  mIdent.Clear();
  if (charSet) mIdent.SetCharSet(*charSet);
  mIdent.MarkDelimited();
  mIdent.SetName(text);
}

void CTavLexer::ScanBitString() {
  // The current character is the opening quote.
  uint8_t bits[kTavLexMaxBits / 8] = {};
  // Counts bits, not bytes, so a length that is no multiple of 8 is kept exactly.
  int32_t count = 0;
  NextChar();
  // The end of the text deliberately enters the loop, so that an unclosed literal fails in the
  // digit test instead of leaving the loop as if the quote had been found.
  while (mAtEnd || mChar != u'\'') {
    if (mAtEnd || (mChar != u'0' && mChar != u'1')) Fail(kTavLexBinaryDigit);
    if (count == kTavLexMaxBits) Fail(kTavLexStringFormat);
    // The first digit goes to the highest bit of the first byte. B'101' sets 0x80 and 0x20, giving
    // the byte 0xA0 with a count of 3.
    if (mChar == u'1') bits[count / 8] |= uint8_t(0x80u >> (count % 8));
    ++count;
    NextChar();
  }
  NextChar();
  if (!mSlots[kSlotBit]) {
    auto* slot = new CTavBit(kTavLexMaxBits);
    mSlots[kSlotBit].reset(slot);
    slot->SetVarying();
  }
  mSlots[kSlotBit]->SetBinary(bits, count, nullptr);
  mCurrentLiteral = mSlots[kSlotBit].get();
}

void CTavLexer::ScanHexString() {
  uint8_t bytes[kTavLexMaxBits / 8] = {};
  int32_t digits = 0;
  NextChar();
  while (mAtEnd || mChar != u'\'') {
    int32_t v = mAtEnd ? -1 : HexValue(mChar);
    if (v < 0) Fail(kTavLexHexDigit);
    // Each digit holds four bits, so this is the same capacity as for bit strings, and the test
    // before the write keeps digits / 2 inside the array.
    if (digits == kTavLexMaxBits / 4) Fail(kTavLexStringTooLong);
    // The first digit of a pair fills the upper half of the byte. X'A5F' gives the bytes A5 and F0
    // with 12 bits, so the empty lower half of the last byte is not counted.
    bytes[digits / 2] |= uint8_t((digits % 2 == 0) ? v << 4 : v);
    ++digits;
    NextChar();
  }
  NextChar();
  if (!mSlots[kSlotBit]) {
    auto* slot = new CTavBit(kTavLexMaxBits);
    mSlots[kSlotBit].reset(slot);
    slot->SetVarying();
  }
  mSlots[kSlotBit]->SetBinary(bytes, digits * 4, nullptr);
  mCurrentLiteral = mSlots[kSlotBit].get();
}

// --- Date, time and timestamp literals ------------------------------------------------

void CTavLexer::ReadDate(uint16_t* year, uint16_t* month, uint16_t* day) {
  // Field widths are not fixed: any number of digits is read up to the separator, and the range
  // tests decide. A sign is not a digit, so a negative year fails here.
  int32_t y = ReadUnsigned();
  if (y < 0) Fail(kTavLexDatetimeFormat);
  // The year is a 16-bit field; a larger one is refused, not wrapped.
  if (y > 65535) Fail(kTavLexDatetimeOverflow);
  if (mChar != u'-') Fail(kTavLexDatetimeFormat);
  NextChar();
  int32_t m = ReadUnsigned();
  // Also catches a missing month, read as -1, and must come before the month is used as an index
  // into kDaysOfMonth.
  if (m < 1 || m > 12) Fail(kTavLexDatetimeOverflow);
  if (mChar != u'-') Fail(kTavLexDatetimeFormat);
  NextChar();
  int32_t d = ReadUnsigned();
  if (d < 0) Fail(kTavLexDatetimeFormat);
  // Only February of a leap year needs its own limit. 2000-02-29 passes here, while 1900-02-29
  // takes the other branch and exceeds the table's 28.
  if (IsLeapYear(y) && m == 2) {
    if (d > 29) Fail(kTavLexDatetimeOverflow);
  } else if (d > kDaysOfMonth[m - 1]) {
    Fail(kTavLexDatetimeFormat);
  }
  *year = uint16_t(y);
  *month = uint16_t(m);
  *day = uint16_t(d);
}

double CTavLexer::ReadSeconds() {
  // Remembers where the digits begin, as the loops below only check the form; the conversion
  // happens afterwards on the whole range.
  int32_t start = mPosition - 1;
  if (mAtEnd || !IsDecimalDigit(mChar)) Fail(kTavLexDatetimeOverflow);
  while (!mAtEnd && IsDecimalDigit(mChar)) NextChar();
  if (!mAtEnd && mChar == u'.') {
    NextChar();
    // A point must be followed by a digit, so "12." is refused as seconds although ScanNumber
    // accepts it as a number.
    if (mAtEnd || !IsDecimalDigit(mChar)) Fail(kTavLexDatetimeOverflow);
    while (!mAtEnd && IsDecimalDigit(mChar)) NextChar();
  }
  // Whole and fraction read as one decimal number: no digit count limits it.
  int32_t end = mAtEnd ? mText.Length() : mPosition - 1;
  int32_t consumed = 0;
  double seconds = TavParseDouble(mText.Text() + start, end - start, &consumed);
  // Written as a negation so that a value that is not a number would fail as well. 59.999 passes
  // and 60 does not.
  if (!(seconds < 60.0)) Fail(kTavLexDatetimeOverflow);
  return seconds;
}

// Reads h:m:s with all three fields required; a missing hour or minute arrives as -1 and fails its
// range test. The results are stored only after every field has been accepted.
void CTavLexer::ReadTime(uint16_t* hour, uint16_t* minute, double* seconds) {
  int32_t h = ReadUnsigned();
  if (h < 0 || h > 23) Fail(kTavLexDatetimeOverflow);
  if (mChar != u':') Fail(kTavLexDatetimeFormat);
  NextChar();
  int32_t m = ReadUnsigned();
  if (m < 0 || m > 59) Fail(kTavLexDatetimeOverflow);
  if (mChar != u':') Fail(kTavLexDatetimeFormat);
  NextChar();
  *seconds = ReadSeconds();
  *hour = uint16_t(h);
  *minute = uint16_t(m);
}

// Returns 0 and leaves the outputs untouched when no sign follows the time, so the caller must
// initialize them. Once a sign is there, both hours and minutes are required.
int CTavLexer::ReadTimeZone(int32_t* negative, uint32_t* hours, uint32_t* minutes) {
  if (mAtEnd || (mChar != u'+' && mChar != u'-')) return 0;
  bool minus = mChar == u'-';
  NextChar();
  int32_t h = ReadUnsigned();
  // The limit depends on the direction: up to 12 hours after a minus, up to 13 after a plus.
  if (h < 0 || h > (minus ? 12 : 13)) Fail(kTavLexTimeZone);
  if (mChar != u':') Fail(kTavLexDatetimeFormat);
  NextChar();
  int32_t m = ReadUnsigned();
  if (m < 0 || m > 59) Fail(kTavLexDatetimeOverflow);
  *negative = minus ? 1 : 0;
  *hours = uint32_t(h);
  *minutes = uint32_t(m);
  return 1;
}

void CTavLexer::ScanDatetime(int32_t keyword) {
  // The current character is the opening quote.
  NextChar();
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double seconds = 0.0;
  int zoned = 0;
  int32_t zoneNegative = 0;
  uint32_t zoneHours = 0, zoneMinutes = 0;
  // The keyword selects the parts: DATE reads only the date, TIME only the time, and TIMESTAMP
  // both with one blank between them. A zone is accepted wherever a time is read.
  if (keyword == kTavTokDate || keyword == kTavTokTimestamp) ReadDate(&year, &month, &day);
  if (keyword == kTavTokTimestamp) {
    if (mChar != u' ') Fail(kTavLexDatetimeFormat);
    // Exactly one blank is passed over; a second one would be met by ReadTime, which expects a
    // digit at once. A line break counts as the blank, since NextChar turns it into one.
    NextChar();
  }
  if (keyword == kTavTokTime || keyword == kTavTokTimestamp) {
    ReadTime(&hour, &minute, &seconds);
    zoned = ReadTimeZone(&zoneNegative, &zoneHours, &zoneMinutes);
  }
  // Everything is checked before a value is created, so a malformed literal leaves the slots and
  // mCurrentLiteral as they were.
  if (mAtEnd || mChar != u'\'') Fail(kTavLexMissingQuote);

  // Each literal gets a fresh slot: a time zone of an earlier literal must
  // not stay behind in it.
  if (keyword == kTavTokDate) {
    // The local pointer owns the new object until Store takes it over, so it is freed if setting
    // its fields raises.
    SlotPtr slot(new CTavDate());
    static_cast<CTavDate*>(slot.get())->SetDate(year, month, day);
    Store(kSlotDate, slot.release());
  } else {
    CTavIntervalDT zone(kTavIvHourToMinute, 2);
    // The zone is passed as an HOUR TO MINUTE interval with its sign apart from the fields: -05:30
    // becomes negative 1, hours 5, minutes 30.
    if (zoned) zone.SetFields(zoneNegative, 0, zoneHours, zoneMinutes, 0.0);
    if (keyword == kTavTokTime) {
      SlotPtr slot(new CTavTime(6u));
      auto* time = static_cast<CTavTime*>(slot.get());
      time->SetTime(hour, minute, seconds);
      if (zoned) time->SetTimeZone(zone);
      time->SetWithTimeZone(zoned);
      Store(kSlotTime, slot.release());
    } else {
      SlotPtr slot(new CTavTimestamp(6u));
      auto* stamp = static_cast<CTavTimestamp*>(slot.get());
      stamp->SetTimestamp(year, month, day, hour, minute, seconds);
      if (zoned) stamp->SetTimeZone(zone);
      stamp->SetWithTimeZone(zoned);
      Store(kSlotTimestamp, slot.release());
    }
  }
  NextChar();
}

// --- Interval literals -----------------------------------------------------------------

void CTavLexer::ScanInterval() {
  // The literal's token is the INTERVAL keyword's, on failure too (the
  // error position): the qualifier below moves the token fields on.
  struct Restore {
    CTavLexer& lexer;
    const int32_t tokenStart, previousCode;
    // A destructor runs on a normal return and also when Fail unwinds the stack, so the two fields
    // are put back in both cases.
    ~Restore() {
      lexer.mTokenStart = tokenStart;
      lexer.mPreviousCode = previousCode;
    }
  } restore{*this, mTokenStart, mPreviousCode};

  // The sign is kept apart from the field values and handed to the interval object at the end; the
  // fields themselves are read without one.
  int32_t negative = 0;
  if (mChar == u'+' || mChar == u'-') {
    negative = mChar == u'-' ? 1 : 0;
    NextChar();
    SkipBlanks();
  }
  // Scan comes here on a sign too, without knowing what follows it, so the quote has to be checked
  // again.
  if (mAtEnd || mChar != u'\'') Fail(kTavLexIntervalFormat);
  NextChar();

  // The field string: the patterns y-m, d h, d h:m, d h:m:s, h:m (or m:s),
  // h:m:s, or a single number, then an optional fraction.
  enum Pattern { kOne, kYearMonth, kDayHour, kDayMinute, kDaySecond, kTwoColon, kThreeColon };
  auto read16 = [&] {
    int32_t v = ReadUnsigned();
    // A missing or oversized number becomes 65535, which exceeds every bound tested by atMost
    // below. '5-' with YEAR TO MONTH thus has 65535 as its second field and fails the limit of 11.
    return (v < 0 || v > kField16Max) ? kField16Max : v;
  };
  int32_t first = ReadUnsigned();  // -1 when no digit is written
  int32_t second = kField16Max, third = kField16Max, fourth = kField16Max;
  // The separators alone decide the pattern at this point. What the numbers mean stays open until
  // the qualifier behind the closing quote has been read.
  Pattern pattern = kOne;
  if (mChar == u'-') {
    NextChar();
    second = read16();
    pattern = kYearMonth;
  } else if (mChar == u' ') {
    NextChar();
    second = read16();
    pattern = kDayHour;
    if (mChar == u':') {
      NextChar();
      third = read16();
      pattern = kDayMinute;
      if (mChar == u':') {
        NextChar();
        fourth = read16();
        pattern = kDaySecond;
      }
    }
  } else if (mChar == u':') {
    NextChar();
    second = read16();
    pattern = kTwoColon;
    if (mChar == u':') {
      NextChar();
      third = read16();
      pattern = kThreeColon;
    }
  }
  if (mChar == u':') Fail(kTavLexIntervalFormat);
  bool fraction = false;
  double fractionValue = 0.0;
  int32_t fractionDigits = 0;
  if (!mAtEnd && mChar == u'.') {
    // These patterns end in a month, an hour or a minute, which take no fraction. The remaining
    // ones may end in seconds; fits settles that once the qualifier is known.
    if (pattern == kYearMonth || pattern == kDayHour || pattern == kDayMinute) Fail(kTavLexIntervalFormat);
    fraction = true;
    int32_t start = mPosition - 1;
    NextChar();
    while (!mAtEnd && IsDecimalDigit(mChar)) {
      ++fractionDigits;
      NextChar();
    }
    if (fractionDigits > 0) {
      int32_t consumed = 0;
      // The range starts at the point, hence the one unit more than the digit count: ".25" is read
      // as 0.25 and added to the whole seconds later.
      fractionValue = TavParseDouble(mText.Text() + start, fractionDigits + 1, &consumed);
    }
  }
  if (mAtEnd || mChar != u'\'') Fail(kTavLexIntervalFormat);
  NextChar();

  // Reads the first word of the qualifier, which ParseQualifier expects as the current token. This
  // replaces the token state and may overwrite mCurrentLiteral and the integer slot, so the field
  // values are held in local variables and the interval is stored only at the end.
  NextToken();
  int32_t leading = 0, fractional = 0;
  bool fractionalWritten = false;
  int32_t code = ParseQualifier(&leading, &fractional, &fractionalWritten);

  // The qualifier must fit the field pattern; then the ranges of the
  // fields after the leading one.
  auto fits = [&](Pattern want, bool fractionAllowed) {
    // One pattern can serve two qualifiers: '1:30' is one hour and 30 minutes with HOUR TO MINUTE,
    // but one minute and 30 seconds with MINUTE TO SECOND. A fraction passes only where the last
    // field is SECOND.
    if (pattern != want || (fraction && !fractionAllowed)) Fail(kTavLexIntervalFormat);
  };
  auto atMost = [&](int32_t v, int32_t bound) {
    // Applied only to fields after the leading one. The leading field may go beyond its usual
    // cycle, as in '100' HOUR; its size is left to the interval object and its leading precision.
    if (v > bound) Fail(kTavLexIntervalOverflow);
  };
  uint32_t days = 0, hours = 0, minutes = 0;
  int32_t wholeSeconds = 0;
  uint32_t years = 0, months = 0;
  switch (code) {
    case kTavIvYear: fits(kOne, false); years = uint32_t(first); break;
    case kTavIvMonth: fits(kOne, false); months = uint32_t(first); break;
    case kTavIvDay: fits(kOne, false); days = uint32_t(first); break;
    case kTavIvHour: fits(kOne, false); hours = uint32_t(first); break;
    case kTavIvMinute: fits(kOne, false); minutes = uint32_t(first); break;
    case kTavIvSecond: fits(kOne, true); wholeSeconds = first; break;
    case kTavIvYearToMonth:
      fits(kYearMonth, false);
      atMost(second, 11);
      years = uint32_t(first);
      months = uint32_t(second);
      break;
    case kTavIvDayToHour:
      fits(kDayHour, false);
      atMost(second, 23);
      days = uint32_t(first);
      hours = uint32_t(second);
      break;
    case kTavIvDayToMinute:
      fits(kDayMinute, false);
      atMost(second, 23);
      atMost(third, 59);
      days = uint32_t(first);
      hours = uint32_t(second);
      minutes = uint32_t(third);
      break;
    case kTavIvDayToSecond:
      fits(kDaySecond, true);
      atMost(second, 23);
      atMost(third, 59);
      atMost(fourth, 59);
      days = uint32_t(first);
      hours = uint32_t(second);
      minutes = uint32_t(third);
      wholeSeconds = fourth;
      break;
    case kTavIvHourToMinute:
      fits(kTwoColon, false);
      atMost(second, 59);
      hours = uint32_t(first);
      minutes = uint32_t(second);
      break;
    case kTavIvHourToSecond:
      fits(kThreeColon, true);
      atMost(second, 59);
      atMost(third, 59);
      hours = uint32_t(first);
      minutes = uint32_t(second);
      wholeSeconds = third;
      break;
    case kTavIvMinuteToSecond:
      fits(kTwoColon, true);
      atMost(second, 59);
      minutes = uint32_t(first);
      wholeSeconds = second;
      break;
    default:
      Fail(kTavLexIntervalFormat);
  }

  int ok = 0;
  // Year-month and day-time intervals are separate classes with their own slots, and the qualifier
  // decides which one is built.
  if (code == kTavIvYear || code == kTavIvMonth || code == kTavIvYearToMonth) {
    SlotPtr slot(new CTavIntervalYM(code, uint32_t(leading)));
    auto* ym = static_cast<CTavIntervalYM*>(slot.get());
    ym->SetNegative(negative);
    ok = ym->SetFields(negative, years, months);
    // On failure the object is not stored; the local pointer frees it, and the error is raised
    // after both branches.
    if (ok) Store(kSlotIntervalYM, slot.release());
  } else {
    // A literal whose qualifier names no fractional precision keeps the
    // fraction digits it was written with (at most 8), rather than being
    // rounded to whole seconds.
    int32_t f = 0;
    // Only qualifiers that end in SECOND have a fractional precision; for the others it stays 0.
    if (code == kTavIvSecond || code == kTavIvDayToSecond || code == kTavIvHourToSecond ||
        code == kTavIvMinuteToSecond) {
      f = fractionalWritten ? fractional : (fractionDigits < int32_t(kTavIvMaxFraction) ? fractionDigits
                                                                                       : int32_t(kTavIvMaxFraction));
    }
    double seconds = double(wholeSeconds) + fractionValue;
    SlotPtr slot(new CTavIntervalDT(code, uint32_t(leading), uint32_t(f)));
    auto* dt = static_cast<CTavIntervalDT*>(slot.get());
    dt->SetNegative(negative);
    // Field by field from the leading one down; SetSecond rounds to the
    // fractional precision.
    ok = 1;
    // Each of the conditions from here on picks the qualifiers that contain the field, and a
    // setter that returns 0 stops the rest.
    if (code == kTavIvDay || code == kTavIvDayToHour || code == kTavIvDayToMinute || code == kTavIvDayToSecond)
      ok = ok && dt->SetDay(days);
    // Phrased by exclusion: of the day-time qualifiers, only these four have no hour field.
    if (ok && code != kTavIvDay && code != kTavIvMinute && code != kTavIvSecond && code != kTavIvMinuteToSecond)
      ok = dt->SetHour(hours);
    if (ok && (code == kTavIvMinute || code == kTavIvDayToMinute || code == kTavIvDayToSecond ||
               code == kTavIvHourToMinute || code == kTavIvHourToSecond || code == kTavIvMinuteToSecond))
      ok = dt->SetMinute(minutes);
    if (ok && (code == kTavIvSecond || code == kTavIvDayToSecond || code == kTavIvHourToSecond ||
               code == kTavIvMinuteToSecond))
      ok = dt->SetSecond(seconds);
    if (ok) Store(kSlotIntervalDT, slot.release());
  }
  if (!ok) Fail(kTavLexIntervalString);
}

// --- Interval qualifier ------------------------------------------------------------------

int32_t CTavLexer::ParseIntervalQualifier(int32_t* leading, int32_t* fractional) {
  // Entry for callers outside a literal, such as a type definition. The current token must already
  // be the first field word. The result is 0 if raising the condition returns.
  return TavTry(
      [&] {
        int32_t lead = 0, frac = 0;
        bool written = false;
        int32_t code = ParseQualifier(&lead, &frac, &written);
        // Either output may be null when the caller has no use for it, and both are written only
        // after the whole qualifier has been accepted.
        if (leading) *leading = lead;
        if (fractional) *fractional = frac;
        return code;
      },
      [&](TavConditionCode code) {
        TavThrow(code, 0, nullptr);
        return int32_t(0);
      });
}

// Grammar: a field with an optional precision in parentheses, then optionally TO and a second
// field. DAY(3) TO SECOND(2) gives leading 3 and fractional 2. On return the current token is the
// qualifier's last one, not the one after it.
int32_t CTavLexer::ParseQualifier(int32_t* leading, int32_t* fractional, bool* fractionalWritten) {
  int32_t lead = int32_t(kTavIvDefaultLeading);
  int32_t frac = 0;
  bool fracWritten = false;
  // The precision after "(" or "," must be an unsigned INTEGER literal.
  auto precision = [&](int32_t bound) {
    // Tested before mCurrentLiteral is used, because that pointer is meaningful only while the
    // current token is a literal.
    if (!IsIntegerLiteral()) Fail(kTavLexIntervalFormat);
    int32_t v = 0;
    mCurrentLiteral->GetLong(&v);
    // The lower bound is needed: after "(" or "," the scan joins a minus to the number, so "(-1)"
    // arrives here as one INTEGER literal.
    if (v < 0 || v > bound) Fail(kTavLexIntervalFormat);
    return v;
  };

  // Whether TO follows is known only after reading one token too many. This copy marks the last
  // token that surely belongs to the qualifier, and assigning it back undoes the reading ahead.
  CTavLexer saved(*this);
  if (!IsDatetimeField()) Fail(kTavLexIntervalFormat);
  const int32_t start = mTokenCode;
  NextToken();
  if (mTokenCode == kTavTokLParen) {
    NextToken();
    lead = precision(int32_t(kTavIvMaxLeading));
    NextToken();
    if (mTokenCode == kTavTokComma) {
      // Only SECOND standing alone takes two precisions: SECOND(2,3) has leading 2 and fractional
      // 3. Elsewhere the fractional precision comes after the second field.
      if (start != kTavTokSecond) Fail(kTavLexIntervalFormat);
      NextToken();
      frac = precision(int32_t(kTavIvMaxFraction));
      fracWritten = true;
      NextToken();
    }
    // Moves the mark to the closing parenthesis, so that going back does not return to the field
    // word and leave the precision to be read again.
    saved = *this;
    if (mTokenCode != kTavTokRParen) Fail(kTavLexIntervalFormat);
    NextToken();
  }

  int32_t code = 0;
  if (mTokenCode != kTavTokTo) {
    *this = saved;
    // The default is SECOND, since IsDatetimeField has let only six codes through and the other
    // five are listed.
    switch (start) {
      case kTavTokYear: code = kTavIvYear; break;
      case kTavTokMonth: code = kTavIvMonth; break;
      case kTavTokDay: code = kTavIvDay; break;
      case kTavTokHour: code = kTavIvHour; break;
      case kTavTokMinute: code = kTavIvMinute; break;
      default: code = kTavIvSecond; break;
    }
  } else {
    NextToken();
    const int32_t end = mTokenCode;
    // The pairs listed here are the only ones accepted. Equal, reversed or mixed fields such as
    // MONTH TO DAY fail, as does SECOND before TO.
    if (start == kTavTokYear && end == kTavTokMonth) code = kTavIvYearToMonth;
    else if (start == kTavTokDay && end == kTavTokHour) code = kTavIvDayToHour;
    else if (start == kTavTokDay && end == kTavTokMinute) code = kTavIvDayToMinute;
    else if (start == kTavTokDay && end == kTavTokSecond) code = kTavIvDayToSecond;
    else if (start == kTavTokHour && end == kTavTokMinute) code = kTavIvHourToMinute;
    else if (start == kTavTokHour && end == kTavTokSecond) code = kTavIvHourToSecond;
    else if (start == kTavTokMinute && end == kTavTokSecond) code = kTavIvMinuteToSecond;
    else Fail(kTavLexIntervalFormat);
    if (end == kTavTokSecond) {
      // The precision after the second field is optional as well, so the place is saved once more
      // and restored when no parenthesis follows.
      saved = *this;
      NextToken();
      if (mTokenCode == kTavTokLParen) {
        NextToken();
        frac = precision(int32_t(kTavIvMaxFraction));
        fracWritten = true;
        NextToken();
        if (mTokenCode != kTavTokRParen) Fail(kTavLexIntervalFormat);
      } else {
        *this = saved;
      }
    }
  }
  *leading = lead;
  *fractional = frac;
  *fractionalWritten = fracWritten;
  return code;
}

// --- Tests of the current token ------------------------------------------------------------

int CTavLexer::IsIntegerLiteral() const {
  // The token code is tested first because mCurrentLiteral keeps pointing at an earlier literal
  // after other tokens. Whole numbers too large for INTEGER were stored as DECIMAL and do not
  // count here.
  return mTokenCode == kTavTokLiteral && mCurrentLiteral && mCurrentLiteral->TypeCode() == kTavTypeInteger ? 1 : 0;
}

int CTavLexer::IsUnsignedInteger() const {
  if (!IsIntegerLiteral()) return 0;
  int32_t v = 0;
  mCurrentLiteral->GetLong(&v);
  // The test is on the value, since a sign may already be part of the literal: +5 passes, -5 does
  // not.
  return v >= 0 ? 1 : 0;
}

// True only once the whole literal, qualifier included, has been read; the bare keyword INTERVAL
// has its own token code.
int CTavLexer::IsIntervalLiteral() const {
  return mTokenCode == kTavTokLiteral && mCurrentLiteral && mCurrentLiteral->TypeCode() == kTavTypeInterval ? 1
                                                                                                             : 0;
}

// These six codes are also what ParseQualifier accepts as its first field, and its switch relies
// on there being no others.
int CTavLexer::IsDatetimeField() const {
  switch (mTokenCode) {
    case kTavTokYear:
    case kTavTokMonth:
    case kTavTokDay:
    case kTavTokHour:
    case kTavTokMinute:
    case kTavTokSecond:
      return 1;
    default:
      return 0;
  }
}

int CTavLexer::IsQuantifier() const {
  // Judges the word alone; whether ANY, ALL or SOME is used as a quantifier at this place is for
  // the caller to know.
  return (mTokenCode == kTavTokAny || mTokenCode == kTavTokAll || mTokenCode == kTavTokSome) ? 1 : 0;
}

// A range test, so the comparison operators must stay together in the token numbering, with
// kTavTokEq first and kTavTokGe last.
int CTavLexer::IsComparisonOp() const { return (mTokenCode >= kTavTokEq && mTokenCode <= kTavTokGe) ? 1 : 0; }

int CTavLexer::IsJoinWord() const {
  // UNION counts by itself, without a look at whether JOIN follows, so a caller that must tell a
  // union join from a set operation has to read on.
  switch (mTokenCode) {
    case kTavTokCross:
    case kTavTokNatural:
    case kTavTokInner:
    case kTavTokUnion:
    case kTavTokLeft:
    case kTavTokRight:
    case kTavTokFull:
    case kTavTokJoin:
      return 1;
    default:
      return 0;
  }
}
