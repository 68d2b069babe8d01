// Build-time generator of the wide-character tables: reads the Unicode
// character database and writes the genxmx source of the kind-2 records of
// tavloc.xmx, which TavLoadWideTables (tav/foundation/wchar.cpp) reads.
//
//   genuctab <UnicodeData.txt> <DerivedCoreProperties.txt> <PropList.txt>
//            <DerivedNormalizationProps.txt> <out.txt>
//
// Classes, over the Basic Multilingual Plane (U+0000-U+FFFF):
//   1 alphabetic   the Alphabetic property
//   2 blank        U+0009 and general category Zs
//   3 control      general category Cc
//   4 digit        '0'-'9' only (number parsing relies on it)
//   5 lower        the Lowercase property
//   6 punctuation  general categories P* and S*
//   7 space        the White_Space property (Z*, U+0009-U+000D, U+0085)
//   8 upper        the Uppercase property
//   9 hexadecimal  '0'-'9', 'A'-'F', 'a'-'f' only
// Value tables (a page is written only where it holds a value of interest;
// every other unit of a written page holds itself):
//   10 case partner  a lower unit: its simple uppercase mapping; an upper
//                    unit: its simple lowercase mapping; itself when it has
//                    none. Every page holding a lower or upper unit is
//                    written. Titlecase letters (Lt) are neither lower nor
//                    upper, so the library maps them to themselves.
//   11 second values the simple titlecase mapping (the uppercase mapping
//                    when no titlecase is given); pages where some unit's
//                    titlecase differs from the unit.
// Composites: each primary composite (a canonical decomposition, not
// Full_Composition_Exclusion; Hangul syllables are algorithmic and have no
// decomposition here) P = X + m gives the one-level record {P, X, m}. When
// X decomposes further, the full canonical decomposition {P, B, m1, m2, m3}
// is written as well, unless it needs more than three marks, repeats a mark,
// shares its base and mark set with another composite (the loader's mark
// mask cannot tell those apart), or would give a mark a position >= 16 in
// its base's marks list (positions are given in record order, as the loader
// gives them; full records come first so they get the low positions).
//
// Record layout (type 9, 16-bit units, little-endian in the source): records
// 1 and 2 are filler; from record 3 the twelve sequences follow, each ended
// by the one-unit record 0x00FF: tables 1-9 as {page, 16 bitmap words} (bit
// of unit u: word (u & 0xFF) >> 4, mask 0x8000 >> (u & 15)), tables 10 and
// 11 as {page, 256 values}, then the composites as {P, B, m1, m2, m3}.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kUnits = 0x10000;
constexpr uint16_t kEndRecord = 0x00FF;
constexpr size_t kMaxMarks = 3;
constexpr size_t kMaskBits = 16;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "genuctab: %s\n", what.c_str());
  std::exit(1);
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(s);
  while (std::getline(in, field, sep)) out.push_back(field);
  if (!s.empty() && s.back() == sep) out.push_back("");
  return out;
}

uint32_t Hex(const std::string& word, const std::string& where) {
  const std::string w = Trim(word);
  if (w.empty() || w.size() > 6) Fail(where + ": bad code point \"" + w + "\"");
  uint32_t v = 0;
  for (char c : w) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else Fail(where + ": bad code point \"" + w + "\"");
    v = v * 16 + uint32_t(d);
  }
  return v;
}

struct CodePoint {
  std::string category = "Cn";
  int ccc = 0;
  bool canonical = false;           // decomposition without a <tag>
  std::vector<uint32_t> decomposition;
  uint32_t upper = 0, lower = 0, title = 0;  // 0 = none
};

// UnicodeData.txt for the BMP (ranges "<..., First>" / "<..., Last>" filled).
std::vector<CodePoint> ReadUnicodeData(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail("cannot open " + path);
  std::vector<CodePoint> cps(kUnits);
  std::string line;
  int number = 0;
  uint32_t rangeFirst = 0;
  bool inRange = false;
  while (std::getline(in, line)) {
    ++number;
    if (Trim(line).empty()) continue;
    const std::string where = path + ":" + std::to_string(number);
    const std::vector<std::string> f = Split(line, ';');
    if (f.size() < 15) Fail(where + ": expected 15 fields");
    const uint32_t code = Hex(f[0], where);
    CodePoint cp;
    cp.category = f[2];
    cp.ccc = std::atoi(f[3].c_str());
    const std::string d = Trim(f[5]);
    if (!d.empty() && d[0] != '<') {
      cp.canonical = true;
      std::istringstream words(d);
      for (std::string w; words >> w;) cp.decomposition.push_back(Hex(w, where));
    }
    if (!Trim(f[12]).empty()) cp.upper = Hex(f[12], where);
    if (!Trim(f[13]).empty()) cp.lower = Hex(f[13], where);
    if (!Trim(f[14]).empty()) cp.title = Hex(f[14], where);
    const std::string& name = f[1];
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ", First>") == 0) {
      rangeFirst = code;
      inRange = true;
      continue;
    }
    uint32_t first = code;
    if (inRange) {
      if (name.size() < 7 || name.compare(name.size() - 7, 7, ", Last>") != 0) Fail(where + ": range without its end");
      first = rangeFirst;
      inRange = false;
    }
    for (uint32_t c = first; c <= code && c < kUnits; ++c) cps[c] = cp;
  }
  return cps;
}

// The code points of `property` in a property file ("X..Y ; Name # ...").
std::vector<bool> ReadProperty(const std::string& path, const std::string& property) {
  std::ifstream in(path);
  if (!in) Fail("cannot open " + path);
  std::vector<bool> set(kUnits, false);
  std::string line;
  int number = 0;
  size_t found = 0;
  while (std::getline(in, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    if (Trim(line).empty()) continue;
    const std::vector<std::string> f = Split(line, ';');
    if (f.size() < 2 || Trim(f[1]) != property) continue;
    const std::string where = path + ":" + std::to_string(number);
    const std::string range = Trim(f[0]);
    const size_t dots = range.find("..");
    const uint32_t a = Hex(range.substr(0, dots), where);
    const uint32_t b = dots == std::string::npos ? a : Hex(range.substr(dots + 2), where);
    for (uint32_t c = a; c <= b && c < kUnits; ++c) set[c] = true, ++found;
  }
  if (found == 0) Fail(path + ": no code point has " + property);
  return set;
}

class Output {
 public:
  explicit Output(std::ostream& out) : mOut(out) {}

  // One record of kind 2 with the next number.
  void Record(const std::vector<uint16_t>& units) {
    mOut << ".hex 9 2 " << mNumber++;
    char buf[8];
    for (size_t i = 0; i < units.size(); ++i) {
      if (i % 32 == 0) mOut << ' ';
      std::snprintf(buf, sizeof buf, "%02X%02X", units[i] & 0xFF, units[i] >> 8);
      mOut << buf;
    }
    mOut << '\n';
  }
  void Comment(const std::string& text) { mOut << "# " << text << '\n'; }
  int Number() const { return mNumber; }

 private:
  std::ostream& mOut;
  int mNumber = 1;
};

void WriteBitmap(Output& out, const std::string& name, const std::vector<bool>& set) {
  out.Comment("table " + name);
  for (uint32_t page = 0; page < 256; ++page) {
    std::vector<uint16_t> rec(17, 0);
    rec[0] = uint16_t(page);
    bool any = false;
    for (uint32_t low = 0; low < 256; ++low) {
      if (!set[page * 256 + low]) continue;
      rec[1 + (low >> 4)] |= uint16_t(0x8000u >> (low & 15));
      any = true;
    }
    if (any) out.Record(rec);
  }
  out.Record({kEndRecord});
}

void WriteValues(Output& out, const std::string& name, const std::vector<uint16_t>& values,
                 const std::vector<bool>& pageWanted) {
  out.Comment("table " + name);
  for (uint32_t page = 0; page < 256; ++page) {
    if (!pageWanted[page]) continue;
    std::vector<uint16_t> rec(257);
    rec[0] = uint16_t(page);
    for (uint32_t low = 0; low < 256; ++low) rec[1 + low] = values[page * 256 + low];
    out.Record(rec);
  }
  out.Record({kEndRecord});
}

// Full canonical decomposition of c with canonical ordering (stable sort of
// each run of non-starters by combining class).
void Decompose(const std::vector<CodePoint>& cps, uint32_t c, std::vector<uint32_t>* out) {
  if (c < kUnits && cps[c].canonical) {
    for (uint32_t d : cps[c].decomposition) Decompose(cps, d, out);
  } else {
    out->push_back(c);
  }
}

std::vector<uint32_t> Nfd(const std::vector<CodePoint>& cps, uint32_t c) {
  std::vector<uint32_t> d;
  Decompose(cps, c, &d);
  auto ccc = [&](uint32_t u) { return u < kUnits ? cps[u].ccc : 0; };
  size_t i = 0;
  while (i < d.size()) {
    if (ccc(d[i]) == 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < d.size() && ccc(d[j]) != 0) ++j;
    std::stable_sort(d.begin() + long(i), d.begin() + long(j),
                     [&](uint32_t a, uint32_t b) { return ccc(a) < ccc(b); });
    i = j;
  }
  return d;
}

using CompositeRecord = std::array<uint16_t, 5>;  // {P, B, m1, m2, m3}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6)
    Fail("usage: genuctab <UnicodeData.txt> <DerivedCoreProperties.txt> <PropList.txt> "
         "<DerivedNormalizationProps.txt> <out.txt>");
  const std::vector<CodePoint> cps = ReadUnicodeData(argv[1]);
  const std::vector<bool> alphabetic = ReadProperty(argv[2], "Alphabetic");
  const std::vector<bool> lower = ReadProperty(argv[2], "Lowercase");
  const std::vector<bool> upper = ReadProperty(argv[2], "Uppercase");
  const std::vector<bool> whiteSpace = ReadProperty(argv[3], "White_Space");
  const std::vector<bool> excluded = ReadProperty(argv[4], "Full_Composition_Exclusion");

  std::vector<bool> blank(kUnits), control(kUnits), digit(kUnits), punct(kUnits), hex(kUnits);
  for (uint32_t c = 0; c < kUnits; ++c) {
    const std::string& cat = cps[c].category;
    blank[c] = c == 0x09 || cat == "Zs";
    control[c] = cat == "Cc";
    digit[c] = c >= '0' && c <= '9';
    punct[c] = !cat.empty() && (cat[0] == 'P' || cat[0] == 'S');
    hex[c] = digit[c] || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  }

  // Case partners and titlecase.
  std::vector<uint16_t> partner(kUnits), title(kUnits);
  std::vector<bool> partnerPage(256, false), titlePage(256, false);
  for (uint32_t c = 0; c < kUnits; ++c) {
    if (lower[c] && upper[c]) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", unsigned(c));
      Fail(std::string(name) + " is both lower and upper case");
    }
    uint32_t p = c;
    if (lower[c] && cps[c].upper) p = cps[c].upper;
    if (upper[c] && cps[c].lower) p = cps[c].lower;
    partner[c] = uint16_t(p < kUnits ? p : c);  // a partner outside the BMP cannot be held in one unit
    if (lower[c] || upper[c]) partnerPage[c >> 8] = true;
    uint32_t t = cps[c].title ? cps[c].title : cps[c].upper ? cps[c].upper : c;
    if (t >= kUnits) t = c;
    title[c] = uint16_t(t);
    if (t != c) titlePage[c >> 8] = true;
  }

  // Composites.
  std::vector<CompositeRecord> oneLevel, fullCandidates;
  int tooLong = 0;
  for (uint32_t p = 0; p < kUnits; ++p) {
    const CodePoint& cp = cps[p];
    if (!cp.canonical || excluded[p] || cp.decomposition.size() != 2) continue;
    const uint32_t x = cp.decomposition[0], m = cp.decomposition[1];
    if (x >= kUnits || m >= kUnits) continue;
    oneLevel.push_back({uint16_t(p), uint16_t(x), uint16_t(m), 0, 0});
    const std::vector<uint32_t> nfd = Nfd(cps, p);
    if (nfd.size() <= 2) continue;
    bool fits = nfd.size() <= 1 + kMaxMarks;
    for (uint32_t u : nfd) fits = fits && u < kUnits;
    std::set<uint32_t> distinct(nfd.begin() + 1, nfd.end());
    if (!fits || distinct.size() != nfd.size() - 1) {
      ++tooLong;
      continue;
    }
    CompositeRecord r{uint16_t(p), uint16_t(nfd[0]), 0, 0, 0};
    for (size_t i = 1; i < nfd.size(); ++i) r[1 + i] = uint16_t(nfd[i]);
    fullCandidates.push_back(r);
  }
  // Composites that share a base and a mark set: none of them is written.
  std::map<std::pair<uint16_t, std::set<uint16_t>>, int> sameMarks;
  auto key = [](const CompositeRecord& r) {
    std::set<uint16_t> marks;
    for (size_t i = 2; i < 5 && r[i]; ++i) marks.insert(r[i]);
    return std::make_pair(r[1], marks);
  };
  for (const CompositeRecord& r : fullCandidates) ++sameMarks[key(r)];
  // Positions as the loader gives them; full records first.
  std::map<uint16_t, std::vector<uint16_t>> marksOf;
  std::vector<CompositeRecord> full;
  int ambiguous = 0, noPosition = 0;
  for (const CompositeRecord& r : fullCandidates) {
    if (sameMarks[key(r)] > 1) {
      ++ambiguous;
      continue;
    }
    std::vector<uint16_t> list = marksOf[r[1]];
    bool ok = true;
    for (size_t i = 2; i < 5 && r[i]; ++i) {
      auto it = std::find(list.begin(), list.end(), r[i]);
      if (it == list.end()) list.push_back(r[i]), it = list.end() - 1;
      ok = ok && size_t(it - list.begin()) < kMaskBits;
    }
    if (!ok) {
      ++noPosition;
      continue;
    }
    marksOf[r[1]] = list;
    full.push_back(r);
  }

  std::ofstream file(argv[5], std::ios::trunc);
  if (!file) Fail(std::string("cannot create ") + argv[5]);
  Output out(file);
  out.Comment("Wide-character tables (kind 2 of tavloc.xmx), written by genuctab.");
  out.Comment("Records 1 and 2 are filler; the tables start at record 3.");
  out.Record({0});
  out.Record({0});
  WriteBitmap(out, "1 alphabetic", alphabetic);
  WriteBitmap(out, "2 blank", blank);
  WriteBitmap(out, "3 control", control);
  WriteBitmap(out, "4 digit", digit);
  WriteBitmap(out, "5 lower", lower);
  WriteBitmap(out, "6 punctuation", punct);
  WriteBitmap(out, "7 space", whiteSpace);
  WriteBitmap(out, "8 upper", upper);
  WriteBitmap(out, "9 hexadecimal", hex);
  WriteValues(out, "10 case partner", partner, partnerPage);
  WriteValues(out, "11 second values (titlecase)", title, titlePage);
  out.Comment("composites: " + std::to_string(oneLevel.size()) + " one-level, " + std::to_string(full.size()) +
              " full; full decompositions left out: " + std::to_string(tooLong) + " too long, " +
              std::to_string(ambiguous) + " ambiguous, " + std::to_string(noPosition) + " without a mask position");
  for (const CompositeRecord& r : full) out.Record({r.begin(), r.end()});
  for (const CompositeRecord& r : oneLevel) out.Record({r.begin(), r.end()});
  out.Record({kEndRecord});
  if (!file.flush()) Fail(std::string("cannot write ") + argv[5]);
  if (out.Number() - 1 > 32767) Fail("too many records for one kind");
  return 0;
}
