// KEL core: paths, their text form, the component rules, comparisons and
// result-buffer forms.
#include "kel/core/path.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kel/core/host.h"
#include "kel/core/resbuf.h"
#include "kel/core/sys.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/try.h"
#include "tav/values/ident.h"

namespace {

const char* SkipBlanks(const char* p) {
  while (*p == ' ') ++p;
  return p;
}

// [b, e) without trailing blanks.
std::string Trimmed(const char* b, const char* e) {
  while (e > b && e[-1] == ' ') --e;
  return std::string(b, e);
}

// The text between the quotes of a quoted component (a lone quote: empty).
std::string Inner(const std::string& t) {
  if (t.empty() || t[0] != '"') return t;
  // A closing quote is dropped where there is one: "ab" with its quotes has size 4, so end is 3
  // and substr(1, 2) gives ab.
  const size_t end = t.size() >= 2 && t.back() == '"' ? t.size() - 1 : t.size();
  return t.substr(1, end - 1);
}

}  // namespace

int CKelPath::Init() {
  Reset();
  return 1;
}

void CKelPath::Reset() {
  Clear();
  mAttr = 0;
}

CKelObject* CKelPath::Clone() {
  return KelCloneInto(this, new CKelPath(mSys), [&](CKelPath* c) { return c->CopyFrom(this); });
}

int CKelPath::CopyFrom(CKelObject* other) {
  if (other == this) return 1;
  if (!other) {
    Reset();
    return 1;
  }
  if (!other->IsKindOf(kKelPath)) return 0;
  auto* o = static_cast<CKelPath*>(other);
  if (!CKelStrList::CopyBytes(o)) return 0;
  mAttr = o->mAttr;
  return 1;
}

// Components count from 1, the string list from 0. A component stored as an empty text answers
// null just like a missing one.
const char* CKelPath::Get(int n) const {
  if (n < 1 || n > 5) return nullptr;
  const char* t = At(n - 1);
  return t && *t ? t : nullptr;
}

int CKelPath::Store(int n, const char* text) {
  if (n < 1 || n > 5 || !text) return 0;
  if (!mData && !Allocate(32)) return 0;
  // Component n must land at list index n - 1, so the gap is filled with empty texts: Store(4,
  // "T") on an empty path first writes three of them.
  for (int i = Count(); i < n - 1; ++i)
    if (!SetAt(i, "")) return 0;
  return SetAt(n - 1, text);
}

int CKelPath::Set(int n, const char* text, int parse) {
  if (n < 1 || n > 5) return 0;
  if (!text) {
    if (n - 1 < Count()) {
      const int32_t at = Offset(n - 1);
      mUsed = at;
      if (mData) mData[at] = 0;
    }
    return 1;
  }
  // Component n and the ones after it go first, whatever the text holds.
  Set(n, nullptr, 0);
  // Without parse the text is stored as it stands, neither checked nor folded. With it, text left
  // over after the component is refused, and the old component n and those after it are gone by
  // then.
  if (!parse) return Store(n, text);
  const char* rest = nullptr;
  char stop = 0;
  const int status = ReadComponent(n, text, false, false, false, &rest, &stop);
  return status ? Fail(status) : 1;
}

int CKelPath::LpnNameFits() {
  const char* name = Get(5);
  if (!name || !mSys) return 1;
  // The host's form writes every character; back in the active set, the
  // writing is strict.
  char* host = mSys->ToHostText(name, nullptr, 0);
  char* back = host ? mSys->FromHostText(host, nullptr, 0) : nullptr;
  // Null from either conversion counts as not fitting, so a name that has no host form posts the
  // record too.
  const bool fits = back != nullptr;
  mSys->ReleaseTempBuffer(&back);
  mSys->ReleaseTempBuffer(&host);
  if (!fits) PostError(2, 29, Message(9, 6));
  return fits ? 1 : 0;
}

// Turns a status of ReadComponent into a record: 1 and 2 post 2/26 with message 9/1 or 9/2, 4
// posts 2/29. Status 3, a failed fold or store, posts nothing here.
int CKelPath::Fail(int status) {
  if (status == 1 || status == 2) PostError(2, 26, Message(9, status));
  else if (status == 4) PostError(2, 29, Message(9, 5));
  return 0;
}

// Reads one component and stores it. Answers 0 when done or when there was nothing to read, 1 for
// a malformed text, 2 for a missing closing quote or parenthesis, 3 when folding or storing fails,
// 4 for an LPN that does not pass the host's symbol name check. stop gets the separator that was
// consumed, rest the place after it and its blanks: component 1 of "env.cat" stores env folded,
// with stop '.' and rest at "cat".
int CKelPath::ReadComponent(int n, const char* text, bool allowEmpty, bool allowMore, bool inParens,
                            const char** rest, char* stop) {
  *stop = 0;
  const char* p = SkipBlanks(text ? text : "");
  *rest = p;
  if (!*p) return 0;
  std::string name;
  bool quoted = false;
  if (n == 5) {
    if (*p == '(') {
      p = SkipBlanks(p + 1);
      if (!*p) return 2;
      inParens = true;
    }
    if (inParens) {
      const char* close = *p ? std::strchr(p + 1, ')') : nullptr;
      if (!close) return 2;
      name = Trimmed(p, close);
      p = close + 1;
      *stop = ')';
    } else {
      name = Trimmed(p, p + std::strlen(p));
      p += std::strlen(p);
    }
    if (!name.empty() && (name.front() == '|' || name.back() == '|')) return 1;
    // The text form writes the LPN between parentheses: one that begins with
    // "(" or holds ")" would print as a text that reads back as another LPN
    // (or not at all), and the links stored under it would be lost.
    if (!name.empty() && (name.front() == '(' || name.find(')') != std::string::npos)) return 1;
    // "*" is the wildcard of the comparisons and skips the host's check. Other names are checked
    // in the host's text form, or as they are when that form cannot be had.
    if (name != "*") {
      const QdHostFuncs* h = KelHostFuncs();
      char* host = mSys ? mSys->ToHostText(name.c_str(), nullptr, 0) : nullptr;
      const bool valid = h && h->checkSymbolName && h->checkSymbolName(host ? host : name.c_str(), 1) == kQdNormal;
      if (host) mSys->ReleaseTempBuffer(&host);
      if (!valid) return 4;
    }
  } else {
    const char terminator = n == 4 ? '(' : '.';
    if (*p == '.' || (n == 4 && *p == '(')) {
      // An empty component: its opening character (or, for the table, the
      // terminator that leads straight to the LPN).
      if (!allowEmpty) return 1;
      *stop = *p;
      // The position is used up though nothing is stored: in "E..S" component 2 takes the second
      // dot and S is read as component 3.
      ++p;
    } else if (n >= 2 && *p == '"') {
      const char* close = std::strchr(p + 1, '"');
      if (!close) return 2;
      // The quotes stay in the stored name: IsQuoted knows it by them, and it skips the folding
      // below, so its case is kept. Dots and blanks may stand between them.
      name.assign(p, close + 1);
      quoted = true;
      p = SkipBlanks(close + 1);
      if (*p && *p != terminator) return 1;
      if (*p) *stop = *p++;
    } else {
      const char* end = std::strchr(p + 1, terminator);
      if (!end) end = p + std::strlen(p);
      name = Trimmed(p, end);
      // A dot can still be in a table name, which ends at "(" and not at a dot: "a.b" as component
      // 4 is refused here. Component 1 may hold blanks.
      if (n >= 2 && name.find_first_of(". ") != std::string::npos) return 1;
      p = end;
      if (*p) *stop = *p++;
    }
  }
  p = SkipBlanks(p);
  *rest = p;
  if (*p && !allowMore) return 1;
  if (name.empty()) return 0;
  if (quoted) return Store(n, name.c_str()) ? 0 : 3;
  char* folded = mSys ? mSys->FoldIdentifier(name.c_str(), nullptr, 0) : nullptr;
  if (!folded) return 3;
  const int ok = Store(n, folded);
  mSys->ReleaseTempBuffer(&folded);
  return ok ? 0 : 3;
}

// Reads the text form, taking its first component as component number level: Parse("S.T", 3) sets
// 3 and 4. Components before level are kept; those from level on are dropped first, even for a
// null text. After a failure the ones already read stay.
int CKelPath::Parse(const char* text, int level) {
  if (level <= 0) level = 1;
  if (!mData) {
    const size_t n = text ? std::strlen(text) + 2 : 0;
    if (!Allocate(n > 32 && n < INT32_MAX ? static_cast<int32_t>(n) : 32)) return 0;
  }
  Set(level > 5 ? 5 : level, nullptr, 0);
  if (!text) return 1;
  const char* p = SkipBlanks(text);
  const bool lpnAlone = *p == '(' || level > 4;
  char stop = 0;
  for (int n = level; !lpnAlone && n <= 4 && *p; ++n) {
    const int status = ReadComponent(n, p, true, true, false, &p, &stop);
    if (status) return Fail(status);
  }
  if (!*p) return 1;
  // The LPN, in parentheses: alone, or after the table's "(", and nothing
  // after it.
  if (!lpnAlone && stop != '(') return Fail(1);
  const int status = ReadComponent(5, p, true, false, true, &p, &stop);
  return status ? Fail(status) : 1;
}

int CKelPath::Level() const {
  if (Get(4) || Get(5)) return 4;
  if (Get(3)) return 3;
  if (Get(2)) return 2;
  return Get(1) ? 1 : 0;
}

// The bytes MakeName needs at full depth, the zero included; 0 for an empty path. "E.C.S" has
// three letters and deepest 3, so 6: the letters, two dots and the zero. With an LPN the 6 added
// stands for three dots, two parentheses and the zero.
int CKelPath::NameLength() const {
  int sum = 0, deepest = 0;
  for (int n = 1; n <= 4; ++n)
    if (const char* t = Get(n)) sum += static_cast<int>(std::strlen(t)), deepest = n;
  if (const char* lpn = Get(5)) return sum + static_cast<int>(std::strlen(lpn)) + 6;
  return deepest ? sum + deepest : 0;
}

int CKelPath::MakeName(char* buffer, int size, int depth) const {
  if (!buffer) return 0;
  if (size < 1) return 1;
  std::string text;
  int last = 0;  // the deepest component to write (1-4)
  for (int n = 1; n <= 4 && n <= depth; ++n)
    if (Get(n)) last = n;
  const bool lpn = depth >= 5 && Get(5);
  if (lpn) last = 4;
  if (Get(1)) text = Get(1);
  // A missing component still gets its dot, so that positions survive: a table T alone gives
  // "...T", which Parse at level 1 reads back as component 4.
  for (int n = 2; n <= last; ++n) {
    text += '.';
    if (const char* t = Get(n)) text += t;
  }
  if (lpn) text += std::string("(") + Get(5) + ")";
  const size_t room = static_cast<size_t>(size) - 1;
  const size_t n = text.size() < room ? text.size() : room;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return text.size() <= room;
}

int CKelPath::MakeTableName(char* buffer, int size, int* needed) const {
  if (needed) *needed = 0;
  if (!Get(4)) return 0;
  // The catalog is written only together with a schema; with a catalog but no schema the name is
  // the table alone.
  const int first = Get(3) ? (Get(2) ? 2 : 3) : 4;
  std::string text;
  const int ok = TavTry(
      [&] {
        CTavUcStr sql;
        for (int n = first; n <= 4; ++n) {
          if (n > first) sql.Append(u'.');
          const char* t = Get(n);
          CTavIdent ident;
          CTavUcStr name;
          if (t[0] == '"') {
            name.Assign(Inner(t).c_str(), TavActiveCharSet());
            ident.MarkDelimited();  // first, so the name keeps its case
            ident.SetName(name);
          } else {
            name.Assign(t, TavActiveCharSet());
            ident.SetName(name);
          }
          ident.Print(&sql);
        }
        const int32_t n = sql.MbLength(TavActiveCharSet());
        if (n < 0) return 0;
        text.resize(static_cast<size_t>(n) + 1);
        sql.ToMb(text.data(), n + 1, TavActiveCharSet());
        text.resize(static_cast<size_t>(n));
        return 1;
      },
      [](TavConditionCode) { return 0; });
  if (!ok) return 0;
  // Set before the buffer is looked at, so a call with a null buffer learns the size although it
  // answers 0.
  if (needed) *needed = static_cast<int>(text.size()) + 1;
  if (!buffer || size < 1) return 0;
  const size_t room = static_cast<size_t>(size) - 1;
  const size_t n = text.size() < room ? text.size() : room;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return text.size() <= room;
}

// Null and empty are the same and come before other texts, while "*" matches everything, empty
// included. So 0 means a match and not equality: A and B each match "*" but not each other, which
// makes this no sorting order for paths with wildcards.
int CKelPath::CompareComponent(const char* a, const char* b, int n, int trim) {
  if (a == b) return 0;
  std::string x = a ? a : "", y = b ? b : "";
  if (trim) {
    x = Trimmed(SkipBlanks(x.c_str()), x.c_str() + x.size());
    y = Trimmed(SkipBlanks(y.c_str()), y.c_str() + y.size());
  }
  if (x.empty()) return y.empty() || y == "*" ? 0 : -1;
  if (y.empty()) return x == "*" ? 0 : 1;
  if (x == "*" || y == "*") return 0;
  auto prepare = [&](std::string& t) {
    // Quotes are dropped so that a quoted EMP matches a plain one. Without trim, unquoted text is
    // compared as it stands; names stored by ReadComponent are folded already.
    if (n >= 2 && n <= 4 && t[0] == '"') {
      t = Inner(t);
    } else if (trim && mSys) {
      if (char* f = mSys->FoldIdentifier(t.c_str(), nullptr, 0)) {
        t = f;
        mSys->ReleaseTempBuffer(&f);
      }
    }
  };
  prepare(x);
  prepare(y);
  if (x.empty() || y.empty()) return x.empty() == y.empty() ? 0 : (x.empty() ? -1 : 1);
  const int r = mSys ? mSys->CompareText(x.c_str(), y.c_str(), nullptr) : std::strcmp(x.c_str(), y.c_str());
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CKelPath::CompareRange(CKelObject* other, int first, int last) {
  if (other == this) return 0;
  if (!other || !other->IsKindOf(kKelPath) || first < 0 || first > 4) return -2;
  auto* o = static_cast<CKelPath*>(other);
  for (int n = first < 1 ? 1 : first; n <= last && n <= 4; ++n)
    if (const int r = CompareComponent(Get(n), o->Get(n), n, 0)) return r;
  return 0;
}

int CKelPath::Compare(CKelObject* other) {
  if (other == this) return 0;
  if (!other || !other->IsKindOf(kKelPath)) return -2;
  auto* o = static_cast<CKelPath*>(other);
  const char* a = Get(5);
  const char* b = o->Get(5);
  // Two plain LPNs settle the comparison on their own: paths that share the LPN X are equal even
  // when their tables differ. The tables count when both LPNs are missing or one is "*".
  if (a && b && a[0] != '*' && b[0] != '*') {
    const int r = std::strcmp(a, b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  if (const int r = CompareComponent(a, b, 5, 0)) return r;
  return CompareRange(other, 1, 4);
}

int CKelPath::CompareBy(int mode, CKelObject* other) {
  if (!other || !other->IsKindOf(kKelPath)) return -2;
  auto* o = static_cast<CKelPath*>(other);
  if (mode >= 1 && mode <= 5) return CompareComponent(Get(mode), o->Get(mode), mode, 0);
  if (mode == 6) return Compare(other);
  if (mode == 7) return CompareRange(other, 1, 4);
  if (mode == 8) return CompareRange(other, 2, 4);
  return -2;
}

int CKelPath::IsQuoted(int n) const {
  const char* t = n >= 2 && n <= 4 ? Get(n) : nullptr;
  return t && t[0] == '"';
}

char* CKelPath::Unquoted(int n) {
  const char* t = Get(n);
  if (!t || !mSys) return nullptr;
  const std::string inner = IsQuoted(n) ? Inner(t) : std::string(t);
  char* out = mSys->GetTempBuffer(inner.size());
  if (out) std::memcpy(out, inner.c_str(), inner.size() + 1);
  return out;
}

int CKelPath::PrefixLPN(const char* name) {
  const char* lpn = Get(5);
  if (!lpn || !name || !*name || !mSys) return 0;
  char* folded = mSys->FoldIdentifier(name, nullptr, 0);
  if (!folded) return 0;
  // The new prefix goes outermost: B before "A|X" gives "B|A|X", and StripLPNPrefix, which cuts at
  // the first bar, leads back to "A|X".
  const std::string text = std::string(folded) + "|" + lpn;
  mSys->ReleaseTempBuffer(&folded);
  return Store(5, text.c_str());
}

int CKelPath::HasLPNPrefix() const {
  const char* lpn = Get(5);
  return lpn && std::strchr(lpn, '|') != nullptr;
}

int CKelPath::StripLPNPrefix() {
  const char* lpn = Get(5);
  const char* bar = lpn ? std::strchr(lpn, '|') : nullptr;
  if (!bar) return 1;
  // Copied first, since bar points into the component that is about to be replaced.
  const std::string rest = bar + 1;
  return rest.empty() ? Set(5, nullptr, 0) : Store(5, rest.c_str());
}

int CKelPath::ReadXData(CKelResBuf* resbuf, int lpnOnly, int convert) {
  Reset();
  const int type = resbuf ? resbuf->Type() : 0;
  if (!resbuf || !resbuf->Chain(1) || (type != kQdXdString && type != kQdRtString)) {
    PostError(2, 27, Message(9, 4));
    return 0;
  }
  const char* text = resbuf->GetString() ? resbuf->GetString() : "";
  char* converted = nullptr;
  int ok = 1;
  if (convert == 1) {
    converted = mSys ? mSys->FromHostText(text, nullptr, 0) : nullptr;
    // A failed conversion leaves text null, and ok must keep it from Parse, which would take null
    // for an empty path and answer 1.
    ok = converted != nullptr;
    text = converted;
  }
  if (ok) ok = lpnOnly == 1 ? Set(5, text, 1) : Parse(text, 1);
  if (converted) mSys->ReleaseTempBuffer(&converted);
  // The item is passed over even when its text was refused, so the caller goes on behind it either
  // way.
  resbuf->Next();
  return ok;
}

int CKelPath::ReadList(CKelResBuf* resbuf) {
  Reset();
  int n = 0;
  while (resbuf && n < 3 && resbuf->Chain(1) &&
         (resbuf->Type() == kQdXdString || resbuf->Type() == kQdRtString)) {
    // The strings fill components 1 to 3 in order. An empty one sets nothing but still counts; a
    // refused one ends the reading and leads to record 2/27 below.
    if (!Set(n + 1, resbuf->GetString() ? resbuf->GetString() : "", 1)) break;
    ++n;
    resbuf->Next();
  }
  if (n == 3) {
    mAttr = kOlderForm;
    return 1;
  }
  PostError(2, 27, Message(9, 4));
  return 0;
}

int CKelPath::WriteResBuf(CKelResBuf* resbuf, int mode, int asXData) {
  if (!resbuf) return 0;
  const int type = asXData == 1 ? kQdXdString : kQdRtString;
  std::string text;
  if (mode == 1) {
    if (Get(5)) text = Get(5);
  } else {
    const int n = NameLength();
    if (n > 0) {
      text.resize(static_cast<size_t>(n));
      MakeName(text.data(), n, mode == 0 ? 4 : 5);
      text.resize(std::strlen(text.c_str()));
    }
  }
  resbuf->GoLast();
  if (text.empty()) return resbuf->AppendNew(type);
  // Extended data carries the host's text form, which ReadXData turns back when convert is 1; a
  // plain list keeps the active character set.
  if (asXData != 1) return resbuf->AppendString(type, text.c_str());
  char* host = mSys ? mSys->ToHostText(text.c_str(), nullptr, 0) : nullptr;
  if (!host) return 0;
  const int ok = resbuf->AppendString(type, host);
  mSys->ReleaseTempBuffer(&host);
  return ok;
}

QdResBuf* CKelPath::AppendApiList(QdResBuf** tail) {
  const QdHostFuncs* h = KelHostFuncs();
  std::string text;
  if (const int n = NameLength()) {
    text.resize(static_cast<size_t>(n));
    MakeName(text.data(), n, 5);
    text.resize(std::strlen(text.c_str()));
  }
  char* host = mSys && !text.empty() ? mSys->ToHostText(text.c_str(), nullptr, 0) : nullptr;
  QdResBuf* list = h && h->buildChain && (host || text.empty())
                       ? h->buildChain(kQdRtString, host ? host : "", kQdRtShort, static_cast<int>(mAttr), 0)
                       : nullptr;
  if (host) mSys->ReleaseTempBuffer(&host);
  if (!list) {
    PostError(2, 2, nullptr);
    return nullptr;
  }
  if (tail) {
    // The new list is the string item followed by the attribute item. With tail at A in the chain
    // A, C the result is A, string, attribute, C, and tail moves on to the attribute.
    if (*tail) {
      list->next->next = (*tail)->next;
      (*tail)->next = list;
    }
    *tail = list->next;
  }
  return list;
}

void CKelPath::Dump() {
  const QdHostFuncs* h = KelHostFuncs();
  if (!h || !h->printFormatted) return;
  h->printFormatted("\nCKelPath: Attr=%d", static_cast<int>(mAttr));
  const char* labels[5] = {" Env=%s", " Cat=%s", " Schm=%s", " Table=%s", " LPN=%s"};
  for (int n = 1; n <= 5; ++n) h->printFormatted(labels[n - 1], Get(n) ? Get(n) : "");
}
