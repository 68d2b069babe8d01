// KEL commands: the text helpers every command uses. Message texts come
// from the message file, so they are never handed to a printf-style
// formatter: KelFormat reads a text's conversions itself and fills them
// only when they match, in number and kind, the arguments its caller
// names; any other text is shown as it stands. Host text writes every
// character above 0x7E as an escape \U+XXXX (or \U+XXXXXXXX above the
// basic plane): KelHostCut never cuts inside one. Indexes typed into or
// read from tiles go through KelParseIndex, never through a library
// parser.
#pragma once

#include <cstddef>
#include <cstdint>

// The arguments a message is formatted with: texts (null prints as an
// empty text) and whole numbers, at most eight (more are not taken).
class KelArgs {
 public:
  KelArgs() = default;
  KelArgs& Text(const char* text);
  KelArgs& Number(long value);
  int Count() const { return mCount; }
  bool IsText(int i) const { return mArgs[i].isText; }
  const char* TextAt(int i) const { return mArgs[i].text ? mArgs[i].text : ""; }
  long NumberAt(int i) const { return mArgs[i].number; }

 private:
  struct Arg {
    bool isText = false;
    const char* text = nullptr;
    long number = 0;
  };
  Arg mArgs[8];
  int mCount = 0;
};

// Shorthands: one text, one number.
inline KelArgs KelText(const char* text) { return KelArgs().Text(text); }
inline KelArgs KelNumber(long value) { return KelArgs().Number(value); }

// Formats `format` with `args` into `out` (`size` bytes with the NUL; the
// result is cut at a host-text character boundary). Conversions read:
// %s (a text), %d %i %u %ld %li %lu %x %X %c (a number), %% and the flags
// "-+ #0", a width and a precision of at most 4 digits each; "*" widths,
// other conversions and lengths are not. When every conversion is
// understood and they match the arguments one by one (and use them all),
// answers 1. Otherwise the format is copied unformatted (cut the same way)
// and the answer is 0. A null format gives the empty text and 0.
int KelFormat(char* out, size_t size, const char* format, const KelArgs& args);

// The length of an escape at `text`, 0 when none begins there: \U+XXXX
// (7); the escapes of a surrogate pair, \U+D8xx\U+DCxx (14), one
// character above the basic plane as the host writes it; or the older
// \U+XXXXXXXX (11), eight digits whose first four would name a character
// below 0x80.
size_t KelEscapeLength(const char* text);
// The number of bytes of `text` to keep so that at most `max` bytes remain
// and no escape is cut: the whole text when it fits.
size_t KelHostCut(const char* text, size_t max);
// Copies at most `max` bytes of `text` (cut by KelHostCut) into `out`,
// which must hold max + 1 bytes; answers the bytes copied.
size_t KelCopyCut(char* out, const char* text, size_t max);
// Characters of host text (an escape counts one).
size_t KelHostChars(const char* text);
// The byte offset of character `n` of host text (its length when shorter).
size_t KelHostOffset(const char* text, size_t n);

// A whole number in decimal: leading and trailing blanks allowed, one
// optional '-' or '+', at least one digit, nothing else; false (out
// unchanged) for anything else and for a value outside int32_t.
bool KelParseIndex(const char* text, int32_t* out);
