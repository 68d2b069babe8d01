// Build-time generator of collation definition files: turns a readable
// collation source (data/collations/*.coll) or a character set's encoding
// list into a genxmx source of the records the collation loader reads.
// Runs on the build machine; links no library code.
//
//   gencoll --unicode-data UnicodeData.txt --out <out.txt> --name NAME <source.coll>
//   gencoll --unicode-data UnicodeData.txt --out <out.txt> --name NAME --machine <set.enc>
//   gencoll --unicode-data UnicodeData.txt --out <out.txt> --name NAME --nocase <set.enc>
// --description TEXT sets record 2 (a source's own description line wins).
//
// Records written (kind 1): 1 the name, 2 the description (texts); 3 the
// mapping count (one byte); 4.. one page each (257 16-bit elements: the high
// byte, then 256 weights); an end mark (one element 0x00FF); with mappings,
// the pool (pairs of NUL-terminated source units and target weights) and a
// second end mark. Only pages that differ from "every unit weighs itself"
// are written.
//
// Collation sources, line by line ('#' starts a comment line; blank lines
// are ignored; words are separated by blanks):
//   name NAME                 the collation's name; must equal --name (a
//                             source without it takes --name)
//   description TEXT...       free text for record 2
//   pages HH...               the pages (high bytes, hexadecimal) this
//                             collation weighs; units of other pages weigh
//                             themselves
//   fold case                 a unit weighs as lower(upper(unit)) (simple
//                             case mappings of UnicodeData.txt), so both
//                             case forms weigh the same
//   fold accents              a unit weighs as the first unit of its
//                             canonical decomposition (repeated), so a
//                             precomposed letter weighs as its base letter
//   letter SEQ... after U     every SEQ sorts as one new letter placed right
//                             after the unit U and before whatever followed
//                             it (several letter lines after the same U are
//                             placed in file order)
//   map SEQ TARGET            the sequence SEQ sorts as the weights of the
//                             text TARGET; TARGET "-" makes SEQ ignorable
// A sequence is printable ASCII with "\uXXXX" for any other unit. Mappings
// keep file order, and the loader takes the first whose source matches; a
// mapping whose source starts with an earlier mapping's whole source would
// never be taken and is refused, so longer sources must come first.
//
// Weights. Each unit of a weighed page gets a key: the unit folded as the
// source asks until nothing changes. Without letters a unit's weight is its
// key, so the order is that of the folded code points and a unit folded to
// one of an unweighed page weighs exactly as that unit does. With letters,
// the keys that lie in weighed pages and the new letters are ranked and
// numbered through the values of the weighed pages in ascending order,
// which leaves room for the letters; keys outside keep their value, so
// the two kinds of weight never meet. U+0000 always weighs 0 and no other
// unit does.
//
// Machine-order collations (--machine, --nocase) read an encoding list: one
// line "XXXX YYYY" per unit the set can encode, hexadecimal unit and code
// (a two-byte code with its lead byte high). A unit weighs as its code; in
// a set that has two-byte codes a single byte b weighs b * 256, so weights
// order exactly as the encoded bytes do (a lead byte is never a single
// byte). --nocase first replaces a unit by its simple upper-case mapping
// when the set can encode that. Units the set cannot encode take, in
// ascending unit order, the weights ascending that no code of the set uses:
// each gets a weight of its own that no encodable unit has (in a full
// single-byte set they all sort after every character of the set).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/text.h"

namespace {

using tooltext::HexDigit;
using tooltext::Words;

constexpr int kNameMax = 31;
constexpr int kMappingMax = 127;
constexpr size_t kSourceMax = 1000;
// A record's data is at most 32767 - 8 bytes.
constexpr size_t kPoolUnitsMax = (32767 - 8) / 2;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "gencoll: %s\n", what.c_str());
  std::exit(1);
}

// A whole word of hexadecimal digits no larger than max; -1 otherwise.
int64_t Hex(const std::string& word, int64_t max) {
  if (word.empty() || word.size() > 8) return -1;
  int64_t v = 0;
  for (char c : word) {
    const int d = HexDigit(c);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v <= max ? v : -1;
}

std::string Hex4(uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = digits[(v >> (12 - 4 * i)) & 15];
  return s;
}

// The parts of UnicodeData.txt this tool uses.
struct UnicodeTables {
  std::vector<uint16_t> upper, lower, base;  // identity where there is none
  void Read(const std::string& path) {
    upper.resize(0x10000);
    lower.resize(0x10000);
    base.resize(0x10000);
    for (uint32_t u = 0; u < 0x10000; ++u) upper[u] = lower[u] = base[u] = uint16_t(u);
    std::ifstream in(path);
    if (!in) Fail("cannot open " + path);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      size_t start = 0;
      for (;;) {
        const size_t semi = line.find(';', start);
        f.push_back(line.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos) break;
        start = semi + 1;
      }
      if (f.size() < 14) continue;
      const int64_t u = Hex(f[0], 0xFFFF);
      if (u < 0) continue;  // beyond the BMP
      if (const int64_t v = Hex(f[12], 0xFFFF); v >= 0) upper[size_t(u)] = uint16_t(v);
      if (const int64_t v = Hex(f[13], 0xFFFF); v >= 0) lower[size_t(u)] = uint16_t(v);
      // Canonical decompositions only: a "<tag>" marks a compatibility one.
      const std::vector<std::string> d = Words(f[5]);
      if (!d.empty() && d[0][0] != '<')
        if (const int64_t v = Hex(d[0], 0xFFFF); v >= 0) base[size_t(u)] = uint16_t(v);
    }
  }
};

struct Mapping {
  std::u16string source;
  std::vector<uint16_t> target;
};

struct Collation {
  std::string name;
  std::string description;
  std::vector<uint16_t> weight = std::vector<uint16_t>(0x10000);
  std::vector<Mapping> mappings;
};

// The genxmx source of the collation's records.
std::string Records(const Collation& c) {
  std::ostringstream out;
  auto words = [&](int number, const std::vector<uint16_t>& values) {
    for (size_t i = 0; i < values.size(); i += 16) {
      out << ".hex 9 1 " << number;
      for (size_t j = i; j < values.size() && j < i + 16; ++j) {
        const std::string h = Hex4(values[j]);
        out << ' ' << h.substr(2, 2) << h.substr(0, 2);  // little-endian
      }
      out << '\n';
    }
  };
  out << "# Collation " << c.name << ", generated by gencoll.\n";
  out << "1 1 " << c.name << '\n';
  out << "1 2 " << (c.description.empty() ? c.name : c.description) << '\n';
  out << ".hex 7 1 3 " << Hex4(uint32_t(c.mappings.size())).substr(2, 2) << '\n';
  int number = 4;
  for (uint32_t h = 0; h < 256; ++h) {
    bool identity = true;
    for (uint32_t l = 0; l < 256 && identity; ++l) identity = c.weight[h * 256 + l] == h * 256 + l;
    if (identity) continue;
    std::vector<uint16_t> page{uint16_t(h)};
    page.insert(page.end(), c.weight.begin() + h * 256, c.weight.begin() + h * 256 + 256);
    words(number++, page);
  }
  words(number++, {0x00FF});
  if (!c.mappings.empty()) {
    std::vector<uint16_t> pool;
    for (const Mapping& m : c.mappings) {
      pool.insert(pool.end(), m.source.begin(), m.source.end());
      pool.push_back(0);
      pool.insert(pool.end(), m.target.begin(), m.target.end());
      pool.push_back(0);
    }
    if (pool.size() > kPoolUnitsMax) Fail(c.name + ": the mappings need more than one record");
    words(number++, pool);
    words(number++, {0x00FF});
  }
  return out.str();
}

class Source {
 public:
  Source(const std::string& path, const UnicodeTables& uc) : mPath(path), mUc(uc) {}

  Collation Build() {
    std::ifstream in(mPath);
    if (!in) Fail("cannot open " + mPath);
    std::string line;
    while (std::getline(in, line)) {
      ++mLine;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::vector<std::string> w = Words(line);
      if (w.empty() || w[0][0] == '#') continue;
      Directive(line, w);
    }
    if (mPages.empty()) Fail(mPath + ": no pages line");
    Weigh();
    return mC;
  }

 private:
  struct Letter {
    uint16_t after;
    std::vector<std::u16string> sources;
    int line;
  };
  struct MapLine {
    std::u16string source, target;
    int line;
  };

  [[noreturn]] void Error(const std::string& what, int line = 0) const {
    Fail(mPath + ":" + std::to_string(line ? line : mLine) + ": " + what);
  }

  std::u16string Sequence(const std::string& word, bool allowEmpty) const {
    if (word == "-") {
      if (!allowEmpty) Error("an empty sequence is allowed only as a target");
      return std::u16string();
    }
    std::u16string s;
    for (size_t i = 0; i < word.size();) {
      const unsigned char c = static_cast<unsigned char>(word[i]);
      if (c == '\\') {
        const int64_t v = i + 6 <= word.size() && word[i + 1] == 'u' ? Hex(word.substr(i + 2, 4), 0xFFFF) : -1;
        if (v <= 0) Error("bad escape in \"" + word + "\" (expected \\uXXXX, not \\u0000)");
        s.push_back(char16_t(v));
        i += 6;
      } else if (c > 0x20 && c < 0x7F) {
        s.push_back(char16_t(c));
        ++i;
      } else {
        Error("non-ASCII byte in \"" + word + "\": write it as \\uXXXX");
      }
    }
    if (s.size() > kSourceMax) Error("sequence longer than 1000 units");
    return s;
  }

  void Directive(const std::string& line, const std::vector<std::string>& w) {
    if (w[0] == "name") {
      if (w.size() != 2 || w[1].size() > size_t(kNameMax)) Error("expected \"name NAME\" (at most 31 characters)");
      mC.name = w[1];
    } else if (w[0] == "description") {
      const size_t at = line.find("description") + 11;
      const size_t from = line.find_first_not_of(" \t", at);
      mC.description = from == std::string::npos ? "" : line.substr(from);
    } else if (w[0] == "pages") {
      for (size_t i = 1; i < w.size(); ++i) {
        const int64_t h = Hex(w[i], 0xFF);
        if (h < 0) Error("bad page \"" + w[i] + "\"");
        mPages[uint32_t(h)] = true;
      }
    } else if (w[0] == "fold" && w.size() == 2 && w[1] == "case") {
      mFoldCase = true;
    } else if (w[0] == "fold" && w.size() == 2 && w[1] == "accents") {
      mFoldAccents = true;
    } else if (w[0] == "letter") {
      if (w.size() < 4 || w[w.size() - 2] != "after") Error("expected \"letter SEQ... after UNIT\"");
      const std::u16string after = Sequence(w.back(), false);
      if (after.size() != 1) Error("a letter is placed after one unit");
      Letter letter{uint16_t(after[0]), {}, mLine};
      for (size_t i = 1; i + 2 < w.size(); ++i) letter.sources.push_back(Sequence(w[i], false));
      mLetters.push_back(letter);
      mOrder.push_back({true, mLetters.size() - 1});
    } else if (w[0] == "map") {
      if (w.size() != 3) Error("expected \"map SEQ TARGET\"");
      mMaps.push_back({Sequence(w[1], false), Sequence(w[2], true), mLine});
      mOrder.push_back({false, mMaps.size() - 1});
    } else {
      Error("unknown line \"" + w[0] + "\"");
    }
  }

  bool Weighed(uint32_t u) const { return mPages.count(u >> 8) != 0; }

  uint16_t Key(uint16_t u) const {
    if (!Weighed(u)) return u;
    uint16_t k = u;
    for (int i = 0; i < 16; ++i) {
      uint16_t next = k;
      if (mFoldAccents) {
        for (int j = 0; j < 8 && mUc.base[next] != next; ++j) next = mUc.base[next];
      }
      if (mFoldCase) next = mUc.lower[mUc.upper[next]];
      if (next == k) break;
      k = next;
    }
    return k;
  }

  void Weigh() {
    std::vector<uint16_t> key(0x10000);
    for (uint32_t u = 0; u < 0x10000; ++u) key[u] = Key(uint16_t(u));
    for (uint32_t u = 1; u < 0x10000; ++u)
      if (key[u] == 0) Error("unit U+" + Hex4(u) + " folds to U+0000", 1);

    // Ranked order: (key, 0) for a unit's key, (key of U, i) for the i-th
    // letter placed after U.
    std::vector<uint16_t> letterWeight(mLetters.size());
    if (mLetters.empty()) {
      for (uint32_t u = 0; u < 0x10000; ++u) mC.weight[u] = key[u];
    } else {
      std::map<std::pair<uint32_t, uint32_t>, int64_t> ranks;  // -1 = letter index below
      for (uint32_t u = 0; u < 0x10000; ++u)
        if (Weighed(u) && Weighed(key[u])) ranks[{key[u], 0}] = -1;
      std::map<uint32_t, uint32_t> placed;
      for (size_t i = 0; i < mLetters.size(); ++i) {
        const uint16_t anchor = key[mLetters[i].after];
        if (!Weighed(anchor)) Error("a letter must follow a unit of a weighed page", mLetters[i].line);
        ranks[{anchor, ++placed[anchor]}] = int64_t(i);
      }
      std::vector<uint16_t> values;  // the weighed pages' values, ascending
      for (const auto& [h, on] : mPages)
        for (uint32_t l = 0; l < 256; ++l) values.push_back(uint16_t(h * 256 + l));
      if (ranks.size() > values.size()) Error("too many distinct weights for the weighed pages", 1);
      std::map<uint32_t, uint16_t> keyWeight;
      size_t next = 0;
      for (const auto& [order, letter] : ranks) {
        const uint16_t w = values[next++];
        if (letter < 0) keyWeight[order.first] = w;
        else letterWeight[size_t(letter)] = w;
      }
      for (uint32_t u = 0; u < 0x10000; ++u)
        mC.weight[u] = Weighed(key[u]) && Weighed(u) ? keyWeight[key[u]] : key[u];
    }
    for (uint32_t u = 1; u < 0x10000; ++u)
      if (mC.weight[u] == 0) Error("unit U+" + Hex4(u) + " would weigh 0", 1);

    for (const auto& [isLetter, index] : mOrder) {
      if (isLetter) {
        for (const std::u16string& s : mLetters[index].sources)
          Add(s, {letterWeight[index]}, mLetters[index].line);
      } else {
        std::vector<uint16_t> target;
        for (char16_t t : mMaps[index].target) target.push_back(mC.weight[t]);
        Add(mMaps[index].source, target, mMaps[index].line);
      }
    }
  }

  void Add(const std::u16string& source, const std::vector<uint16_t>& target, int line) {
    for (const Mapping& m : mC.mappings)
      if (source.compare(0, m.source.size(), m.source) == 0)
        Error("this mapping is hidden by an earlier one with a prefix of its source (put longer sources first)",
              line);
    mC.mappings.push_back({source, target});
    if (mC.mappings.size() > size_t(kMappingMax)) Error("more than 127 mappings", line);
  }

  std::string mPath;
  const UnicodeTables& mUc;
  int mLine = 0;
  Collation mC;
  std::map<uint32_t, bool> mPages;
  bool mFoldCase = false;
  bool mFoldAccents = false;
  std::vector<Letter> mLetters;
  std::vector<MapLine> mMaps;
  std::vector<std::pair<bool, size_t>> mOrder;  // (is a letter line, its index) in file order
};

// A machine-order collation of an encoding list.
Collation MachineOrder(const std::string& encPath, bool noCase, const UnicodeTables& uc) {
  std::ifstream in(encPath);
  if (!in) Fail("cannot open " + encPath);
  std::vector<int32_t> code(0x10000, -1);
  bool twoByte = false;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::vector<std::string> w = Words(line);
    if (w.empty() || w[0][0] == '#') continue;
    const int64_t u = w.size() == 2 ? Hex(w[0], 0xFFFF) : -1;
    const int64_t c = w.size() == 2 ? Hex(w[1], 0xFFFF) : -1;
    if (u < 0 || c < 0) Fail(encPath + ":" + std::to_string(number) + ": expected \"XXXX YYYY\"");
    code[size_t(u)] = int32_t(c);
    if (c > 0xFF) twoByte = true;
  }
  auto weightOf = [&](int32_t c) { return uint16_t(twoByte && c <= 0xFF ? c << 8 : c); };
  // Weights the set's codes take; two distinct codes never share one.
  std::vector<int32_t> owner(0x10000, -1);
  for (uint32_t u = 0; u < 0x10000; ++u) {
    if (code[u] < 0) continue;
    const uint16_t w = weightOf(code[u]);
    if (owner[w] >= 0 && owner[w] != code[u])
      Fail(encPath + ": codes " + Hex4(uint32_t(owner[w])) + " and " + Hex4(uint32_t(code[u])) + " would weigh the same");
    owner[w] = code[u];
  }
  if (code[0] != 0 && code[0] != -1) Fail(encPath + ": U+0000 must encode as 00");
  code[0] = 0;
  owner[0] = 0;

  Collation c;
  uint32_t free = 0;
  for (uint32_t u = 0; u < 0x10000; ++u) {
    if (code[u] >= 0) {
      int32_t k = code[u];
      if (noCase && code[uc.upper[u]] >= 0) k = code[uc.upper[u]];
      c.weight[u] = weightOf(k);
    } else {
      while (free < 0x10000 && owner[free] >= 0) ++free;
      if (free >= 0x10000) Fail(encPath + ": no weight left for U+" + Hex4(u));
      c.weight[u] = uint16_t(free++);
    }
  }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  std::string unicodeData, out, name, machine, nocase, source, description;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--unicode-data") unicodeData = value();
    else if (arg == "--out") out = value();
    else if (arg == "--name") name = value();
    else if (arg == "--description") description = value();
    else if (arg == "--machine") machine = value();
    else if (arg == "--nocase") nocase = value();
    else if (arg.size() > 1 && arg[0] == '-') Fail("unknown option " + arg);
    else if (source.empty()) source = arg;
    else Fail("more than one source");
  }
  if (unicodeData.empty() || out.empty() || name.empty() ||
      int(!source.empty()) + int(!machine.empty()) + int(!nocase.empty()) != 1)
    Fail("usage: gencoll --unicode-data FILE --out OUT --name NAME (SOURCE | --machine ENC | --nocase ENC)");
  if (name.size() > size_t(kNameMax)) Fail("name \"" + name + "\" longer than 31 characters");

  UnicodeTables uc;
  uc.Read(unicodeData);
  Collation c;
  if (!source.empty()) {
    c = Source(source, uc).Build();
    // A source without a name line serves several collations: --name names each.
    if (c.name.empty()) c.name = name;
    if (c.name != name) Fail(source + ": names the collation \"" + c.name + "\", expected \"" + name + "\"");
  } else {
    const bool noCase = !nocase.empty();
    c = MachineOrder(noCase ? nocase : machine, noCase, uc);
    c.name = name;
  }
  if (c.description.empty()) c.description = description;

  // Written beside the target and renamed over it, so an interrupted build
  // never leaves a partial file under the final name.
  const std::string temp = out + ".tmp";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    if (!file) Fail("cannot create " + temp);
    file << Records(c);
    if (!file.flush()) Fail("cannot write " + temp);
  }
  if (std::rename(temp.c_str(), out.c_str()) != 0) Fail("cannot rename " + temp + " to " + out);
  return 0;
}
