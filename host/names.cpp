// Symbol names, name patterns and status texts. Both name calls read an
// escape \U+XXXX as one ordinary character.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "host/core.h"

namespace {

bool g_strictNames = false;

// The characters of host text, an escape being one (kept as written).
std::vector<std::string_view> Characters(std::string_view s) {
  std::vector<std::string_view> chars;
  for (size_t i = 0; i < s.size();) {
    size_t len = s[i] == '\\' ? QdEscapeLength(s.substr(i)) : 0;
    // A backslash that begins no escape counts as one character, and the length is at least 1, so
    // the loop moves on. The views point into `s`, which must outlive the result.
    if (len == 0) len = 1;
    chars.push_back(s.substr(i, len));
    i += len;
  }
  return chars;
}

// The sizes must agree first, so an escape never equals a plain character. Folding runs over the
// whole escape, so its hex digits match in either case: \U+00e9 equals \U+00E9.
bool SameChar(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// One alternative of a pattern against the whole text.
bool Match(const std::vector<std::string_view>& t, size_t ti, const std::vector<std::string_view>& p, size_t pi) {
  while (pi < p.size()) {
    std::string_view c = p[pi];
    if (c == "*") {
      // Tries each tail of the text, the empty one included, against the rest of the pattern: for
      // "abc" and "*c", k runs 0, 1, 2 and the last one fits. This comes before the test for
      // used-up text because a star may match nothing.
      for (size_t k = ti; k <= t.size(); ++k)
        if (Match(t, k, p, pi + 1)) return true;
      return false;
    }
    if (ti >= t.size()) return false;
    if (c == "?") {
      ++ti;
      ++pi;
      continue;
    }
    if (c == "[") {
      size_t q = pi + 1;
      bool negate = q < p.size() && (p[q] == "~" || p[q] == "!");
      if (negate) ++q;
      bool found = false;
      size_t first = q;
      // A "]" in first place is a member of the set, not its end: "[]a]" takes "]" or "a". After a
      // negation mark, the first place is the one behind the mark.
      for (; q < p.size() && (p[q] != "]" || q == first); ++q) {
        // A range needs a single character at both ends and in the text; otherwise its parts are
        // compared one by one. In "[a-]" the dash is a plain member, as "]" follows it.
        if (q + 2 < p.size() && p[q + 1] == "-" && p[q + 2] != "]" && p[q].size() == 1 && p[q + 2].size() == 1 &&
            t[ti].size() == 1) {
          int lo = std::tolower(static_cast<unsigned char>(p[q][0]));
          int hi = std::tolower(static_cast<unsigned char>(p[q + 2][0]));
          int ch = std::tolower(static_cast<unsigned char>(t[ti][0]));
          if (ch >= lo && ch <= hi) found = true;
          q += 2;
        } else if (SameChar(p[q], t[ti])) {
          found = true;
        }
      }
      if (q >= p.size()) return false;  // no closing bracket: the pattern matches nothing
      // Equal flags mean a plain set without the character or a negated set with it.
      if (found == negate) return false;
      ++ti;
      pi = q + 1;
      continue;
    }
    // Moves pi onto the literal character, so the shared step below passes both. A backquote at
    // the very end stands for itself.
    if (c == "`" && pi + 1 < p.size()) c = p[++pi];  // the next character taken literally
    if (!SameChar(c, t[ti])) return false;
    ++ti;
    ++pi;
  }
  return ti == t.size();
}

}  // namespace

void QdSetStrictNames(bool strict) { g_strictNames = strict; }

int32_t QdCheckSymbolName(const char* text, int32_t) {
  if (!text) return kQdError;
  size_t n = std::strlen(text);
  if (n == 0 || n > 255) return kQdError;
  if (g_strictNames && std::isdigit(static_cast<unsigned char>(text[0]))) return kQdError;
  for (std::string_view c : Characters(text)) {
    // Must precede the tests below, since an escape starts with the backslash they refuse. The
    // limit of 255 above still counts every byte of an escape.
    if (c.size() > 1) continue;  // an escape: an ordinary character
    unsigned char ch = static_cast<unsigned char>(c[0]);
    if (ch < 0x20 || ch >= 0x7F || std::strchr("<>/\\\":;?*|,=`", ch)) return kQdError;
  }
  return kQdNormal;
}

int32_t QdMatchPattern(const char* text, const char* pattern) {
  if (!text || !pattern) return kQdError;
  std::vector<std::string_view> t = Characters(text);
  std::vector<std::string_view> all = Characters(pattern);
  // Alternatives are separated by commas outside brackets.
  std::vector<std::string_view> alt;
  bool inBracket = false;
  for (size_t i = 0; i <= all.size(); ++i) {
    // The end of the pattern acts as a last comma, so the final alternative is tried too.
    // "[a,b],c" gives "[a,b]" and "c"; an empty alternative matches only an empty text.
    if (i == all.size() || (all[i] == "," && !inBracket)) {
      if (Match(t, 0, alt, 0)) return kQdNormal;
      alt.clear();
      continue;
    }
    if (all[i] == "[") inBracket = true;
    else if (all[i] == "]") inBracket = false;
    alt.push_back(all[i]);
  }
  return kQdError;
}

const char* QdStatusText(int32_t status) {
  switch (status) {
    case kQdNormal: return "normal";
    case kQdNone: return "no answer";
    case kQdError: return "error";
    case kQdCancelled: return "cancelled";
    case kQdRejected: return "rejected";
    case kQdFailure: return "failure";
    case kQdKeywordTyped: return "keyword typed";
    case kQdOk: return "ok";
    case kQdNoSuchId: return "no such object";
    case kQdKeyNotFound: return "key not found";
    case kQdDuplicateKey: return "duplicate key";
    case kQdAppNotRegistered: return "application not registered";
    case kQdBadExtendedData: return "malformed extended data";
    case kQdExtendedDataTooBig: return "extended data too big";
    case kQdNotAnEntity: return "not an entity";
    case kQdOpenForWrite: return "open for write";
    case kQdOpenForNotify: return "open for notify";
    case kQdOpenForRead: return "open for read";
    case kQdTooManyReaders: return "too many readers";
    case kQdWasErased: return "erased";
    case kQdLockedLayer: return "on a locked layer";
    case kQdReadOnlyDatabase: return "read-only database";
    default: return "unknown status";
  }
}
