// Build-time generator of character-set definition sources: decodes every
// code of a set with glibc's iconv(3) and writes the genxmx source of its
// definition file, the list of the units it encodes, or a code-page table.
// Runs on the build machine; links no library code.
//
//   gencharset <name> <iconv-name> <UnicodeData.txt> <definition.txt> <units.enc>
//   gencharset --codepage <iconv-name> <UnicodeData.txt> <codepage.txt>
//
// The definition source holds the records of kind 1 that the loader reads:
//   1, 2     bytes: the set's name and the iconv name (not read)
//   3        bytes: the kind, 1 for a single-byte set, 2 for a double-byte set
//   4        bytes: 0 (not read)
//   5        16-bit array of 16: the lead-byte map (bit 0x8000 >> (b & 15) of
//            word b >> 4)
//   6...     16-bit arrays of 257: lead byte (0 for single bytes), then the
//            UTF-16 values of its 256 codes; U+FFFD = no character
//   last     16-bit array of 1: 0x00FF, the end mark
// and the code-page table of the set (.codepage/.bytemode), so that the
// file's header set and its table agree. The definition file must be built
// with --records-per-slot 4: records 1-4 (bytes) then fill a slot of their
// own and every later slot holds 16-bit arrays only, read right on any host.
//
// The loader records, for every page entry c = u in file order, "u encodes
// to c"; a later entry for the same u wins. Where several codes decode to
// one unit, the code iconv encodes the unit to (its preferred code) must be
// the one recorded last: the pages are ordered so that the preferred code's
// page follows the others, and a unit this order cannot settle (both codes
// in one page with the preferred one first, or pages that would have to
// follow each other both ways) gets its preferred code once more in a
// correction page after all others: a page record of the same lead byte that
// holds only such codes and U+FFFD elsewhere (the loader records nothing for
// U+FFFD, so the correction changes nothing else).
//
// A unit that iconv encodes to a code that does not decode back to it (a
// one-way mapping) is left out: the set does not represent it, so it is
// written as an escape and survives a round trip. A unit that decodes from
// a code but that iconv refuses to encode stays representable by that code
// (the format cannot say otherwise); --report counts both.
//
// units.enc: one line "XXXX YYYY" (upper-case hexadecimal) per BMP unit the
// set encodes, the unit and its preferred code (a two-byte code has its lead
// byte as the high byte), in unit order.
//
// Code-page table: for each byte its class flags (from the UnicodeData.txt
// category of the unit it decodes to: Lu/Lt upper, Ll lower, Nd digit, the
// White_Space characters space, P* and S* punctuation, Cc control, A-F and
// a-f hexadecimal letters, Zs blank; a lead byte of a double-byte set gets
// the lead-byte flag and no other), its case partner (the simple case
// mapping of its unit when that encodes to a single byte of the same set,
// else the byte itself) and its value (the byte itself); then the byte mode
// (2 for a double-byte set, else 1).
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kNoChar = 0xFFFD;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "gencharset: %s\n", what.c_str());
  std::exit(1);
}

std::string Hex4(uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = digits[(v >> (12 - 4 * i)) & 15];
  return s;
}

std::string Hex2(uint32_t v) { return Hex4(v).substr(2); }

// One conversion direction of iconv, reset before every call.
class Converter {
 public:
  Converter(const char* to, const char* from) : mCd(iconv_open(to, from)) {
    if (mCd == reinterpret_cast<iconv_t>(-1))
      Fail(std::string("iconv cannot convert from ") + from + " to " + to);
  }
  ~Converter() { iconv_close(mCd); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  enum Status { kOk, kIncomplete, kInvalid };

  // Converts all of `in`; kOk only when every byte was taken.
  Status Run(const std::string& in, std::string* out) {
    iconv(mCd, nullptr, nullptr, nullptr, nullptr);
    std::string input = in;
    char buffer[64];
    char* ip = input.data();
    size_t il = input.size();
    char* op = buffer;
    size_t ol = sizeof buffer;
    size_t r = iconv(mCd, &ip, &il, &op, &ol);
    if (r == size_t(-1)) return errno == EINVAL ? kIncomplete : kInvalid;
    // Flush any shift state so the output is complete.
    if (iconv(mCd, nullptr, nullptr, &op, &ol) == size_t(-1)) return kInvalid;
    if (il != 0) return kInvalid;
    out->assign(buffer, size_t(op - buffer));
    return kOk;
  }

 private:
  iconv_t mCd;
};

// The set as iconv sees it.
struct CharSet {
  bool doubleByte = false;
  bool lead[256] = {};
  // value[h][t]: the unit of code h*256+t (h = 0: single bytes); kNoChar = none.
  std::vector<std::vector<uint16_t>> value = std::vector<std::vector<uint16_t>>(256, std::vector<uint16_t>(256, kNoChar));
  bool page[256] = {};     // pages with at least one character
  int32_t preferred[65536];  // the code iconv encodes a unit to, round trip checked; -1 none
  int oneWay = 0;            // units iconv encodes to a code that decodes to something else
  std::string oneWayList;    // " unit>code" for each
  int longCodes = 0;         // units iconv encodes to more than two bytes
  int undecodable = 0;       // codes iconv decodes to no single BMP unit
};

// The single UTF-16 unit of a decoded text, or kNoChar.
uint16_t SingleUnit(const std::string& utf16le) {
  if (utf16le.size() != 2) return kNoChar;
  uint16_t u = uint16_t(uint8_t(utf16le[0]) | (uint8_t(utf16le[1]) << 8));
  if (u >= 0xD800 && u <= 0xDFFF) return kNoChar;
  return u;
}

void Analyse(const char* iconvName, CharSet* cs) {
  Converter decode("UTF-16LE", iconvName);
  Converter encode(iconvName, "UTF-16LE");
  std::string out;
  for (int b = 0; b < 256; ++b) {
    Converter::Status s = decode.Run(std::string(1, char(b)), &out);
    if (s == Converter::kIncomplete && b != 0) {
      cs->lead[b] = true;
      cs->doubleByte = true;
    } else if (s == Converter::kOk) {
      uint16_t u = SingleUnit(out);
      if (u == 0 && b != 0) u = kNoChar;  // a byte never decodes to the terminator
      if (u == kNoChar && !out.empty()) ++cs->undecodable;
      cs->value[0][size_t(b)] = u;
    }
  }
  for (int h = 1; h < 256; ++h) {
    if (!cs->lead[h]) continue;
    for (int t = 1; t < 256; ++t) {  // a zero trail byte ends the text
      std::string code{char(h), char(t)};
      if (decode.Run(code, &out) != Converter::kOk) continue;
      uint16_t u = SingleUnit(out);
      if (u == 0) u = kNoChar;
      if (u == kNoChar) {
        ++cs->undecodable;
        continue;
      }
      cs->value[size_t(h)][size_t(t)] = u;
    }
  }
  for (int h = 0; h < 256; ++h)
    for (int t = 0; t < 256; ++t)
      if (cs->value[size_t(h)][size_t(t)] != kNoChar) cs->page[h] = true;

  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    cs->preferred[u] = -1;
    if ((u >= 0xD800 && u <= 0xDFFF) || u == kNoChar) continue;
    std::string in{char(u & 0xFF), char(u >> 8)};
    if (encode.Run(in, &out) != Converter::kOk || out.empty()) continue;
    int32_t code;
    uint16_t back;
    if (out.size() == 1) {
      code = uint8_t(out[0]);
      back = cs->lead[code] ? kNoChar : cs->value[0][size_t(code)];
    } else if (out.size() == 2) {
      int h = uint8_t(out[0]), t = uint8_t(out[1]);
      code = h * 256 + t;
      back = cs->lead[h] ? cs->value[size_t(h)][size_t(t)] : kNoChar;
    } else {
      ++cs->longCodes;
      continue;
    }
    if (u == 0) back = 0;  // the terminator encodes to the zero byte
    if (back != u) {
      ++cs->oneWay;
      cs->oneWayList += " " + Hex4(u) + ">" + Hex4(uint32_t(code));
      continue;
    }
    cs->preferred[u] = code;
  }
}

// Definition-file pages in file order: a lead byte and its 256 values.
struct Page {
  int lead;
  std::vector<uint16_t> values;
};

struct Layout {
  std::vector<Page> pages;
  int duplicates = 0;    // units decoded from more than one code
  int corrections = 0;   // units settled by a correction page
  int decodeOnly = 0;    // units decoded from a code, not encoded by iconv
};

Layout Arrange(const CharSet& cs) {
  Layout lay;
  std::vector<int> pages;
  for (int h = 0; h < 256; ++h)
    if (cs.page[h]) pages.push_back(h);

  // Codes per unit, and the order constraints "page of a, before page of b".
  std::vector<std::vector<int32_t>> codes(65536);
  for (int h : pages)
    for (int t = 0; t < 256; ++t) {
      uint16_t u = cs.value[size_t(h)][size_t(t)];
      if (u != kNoChar) codes[u].push_back(h * 256 + t);
    }
  std::map<int, std::vector<int>> after;  // page -> pages that must follow it
  std::vector<int> before(256, 0);
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    if (codes[u].empty()) continue;
    if (cs.preferred[u] < 0) ++lay.decodeOnly;
    if (codes[u].size() < 2) continue;
    ++lay.duplicates;
    if (cs.preferred[u] < 0) continue;
    int last = cs.preferred[u] >> 8;
    for (int32_t c : codes[u]) {
      int p = c >> 8;
      if (p == last) continue;
      std::vector<int>& list = after[p];
      if (std::find(list.begin(), list.end(), last) == list.end()) {
        list.push_back(last);
        ++before[size_t(last)];
      }
    }
  }

  // Kahn's order, lowest page first among the free ones; a cycle is broken
  // at the lowest page left (the corrections settle what it leaves).
  std::vector<int> order;
  std::vector<bool> placed(256, false);
  while (order.size() < pages.size()) {
    int pick = -1;
    for (int h : pages)
      if (!placed[size_t(h)] && before[size_t(h)] == 0) {
        pick = h;
        break;
      }
    if (pick < 0)
      for (int h : pages)
        if (!placed[size_t(h)]) {
          pick = h;
          break;
        }
    placed[size_t(pick)] = true;
    order.push_back(pick);
    for (int next : after[pick]) --before[size_t(next)];
  }

  // What the loader would record, and the corrections it needs.
  std::vector<int32_t> recorded(65536, -1);
  for (int h : order) {
    lay.pages.push_back({h, cs.value[size_t(h)]});
    for (int t = 0; t < 256; ++t) {
      uint16_t u = cs.value[size_t(h)][size_t(t)];
      if (u != kNoChar) recorded[u] = h * 256 + t;
    }
  }
  std::map<int, std::vector<uint16_t>> fixes;
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    int32_t c = cs.preferred[u];
    if (c < 0 || recorded[u] == c) continue;
    std::vector<uint16_t>& page = fixes[c >> 8];
    if (page.empty()) page.assign(256, kNoChar);
    page[size_t(c & 0xFF)] = uint16_t(u);
    ++lay.corrections;
  }
  for (auto& [h, values] : fixes) lay.pages.push_back({h, values});
  return lay;
}

// --- UnicodeData.txt ---------------------------------------------------------

struct UnitInfo {
  std::string category;
  uint32_t upper = 0, lower = 0;  // simple case mappings; 0 = none
};

std::map<uint32_t, UnitInfo> ReadUnicodeData(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail("cannot open " + path);
  std::map<uint32_t, UnitInfo> data;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string field; std::getline(s, field, ';');) f.push_back(field);
    if (f.size() < 14) continue;
    uint32_t cp = uint32_t(std::strtoul(f[0].c_str(), nullptr, 16));
    if (cp > 0xFFFF) continue;
    UnitInfo info;
    info.category = f[2];
    if (!f[12].empty()) info.upper = uint32_t(std::strtoul(f[12].c_str(), nullptr, 16));
    if (!f[13].empty()) info.lower = uint32_t(std::strtoul(f[13].c_str(), nullptr, 16));
    data[cp] = info;
    // Ranges ("<..., First>" / "<..., Last>") are lettered alike throughout.
    if (f[1].find(", First>") != std::string::npos) {
      std::string next;
      if (!std::getline(in, next)) break;
      uint32_t last = uint32_t(std::strtoul(next.c_str(), nullptr, 16));
      for (uint32_t c = cp + 1; c <= last && c <= 0xFFFF; ++c) data[c] = info;
    }
  }
  return data;
}

bool IsWhiteSpace(uint32_t u, const std::string& cat) {
  return (u >= 9 && u <= 13) || u == 0x85 || cat == "Zs" || cat == "Zl" || cat == "Zp";
}

std::string CodePage(const CharSet& cs, const std::map<uint32_t, UnitInfo>& ucd) {
  std::ostringstream out;
  out << "# code-page table: byte, class flags, case partner, value\n";
  auto singleByte = [&](uint32_t u) -> int {
    if (u > 0xFFFF) return -1;
    int32_t c = cs.preferred[u];
    return c >= 0 && c < 256 ? c : -1;
  };
  for (int b = 0; b < 256; ++b) {
    uint16_t flags = 0;
    int partner = b;
    if (cs.lead[b]) {
      flags = 0x100;
    } else if (uint16_t u = cs.value[0][size_t(b)]; u != kNoChar) {
      auto it = ucd.find(u);
      const std::string cat = it == ucd.end() ? std::string() : it->second.category;
      if (cat == "Lu" || cat == "Lt") {
        flags |= 0x01;
        if (int p = singleByte(it->second.lower); p >= 0) partner = p;
      }
      if (cat == "Ll") {
        flags |= 0x02;
        if (int p = singleByte(it->second.upper); p >= 0) partner = p;
      }
      if (cat == "Nd") flags |= 0x04;
      if (IsWhiteSpace(u, cat)) flags |= 0x08;
      if (!cat.empty() && (cat[0] == 'P' || cat[0] == 'S')) flags |= 0x10;
      if (cat == "Cc") flags |= 0x20;
      if ((u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f')) flags |= 0x40;
      if (cat == "Zs") flags |= 0x80;
    }
    out << ".codepage " << b << " 0x" << Hex4(flags) << " " << partner << " " << b << "\n";
  }
  out << ".bytemode " << (cs.doubleByte ? 2 : 1) << "\n";
  return out.str();
}

// --- Output -------------------------------------------------------------------------

// A 16-bit array record as ".hex 9" lines of at most 32 elements each.
void WriteArray(std::ostream& out, int number, const std::vector<uint16_t>& values) {
  for (size_t i = 0; i < values.size(); i += 32) {
    out << ".hex 9 1 " << number;
    for (size_t j = i; j < values.size() && j < i + 32; ++j) out << " " << Hex2(values[j] & 0xFF) << Hex2(values[j] >> 8);
    out << "\n";
  }
}

void WriteBytes(std::ostream& out, int number, const std::string& bytes) {
  out << ".hex 7 1 " << number;
  for (unsigned char c : bytes) out << " " << Hex2(c);
  out << "\n";
}

void WriteFile(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) Fail("cannot create " + temp);
    out << text;
    if (!out.flush()) Fail("cannot write " + temp);
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) Fail("cannot rename " + temp + " to " + path);
}

std::string Definition(const std::string& name, const std::string& iconvName, const CharSet& cs, const Layout& lay,
                       const std::string& codePage) {
  std::ostringstream out;
  out << "# Character set " << name << ", decoded by iconv as " << iconvName << ".\n";
  WriteBytes(out, 1, name);
  WriteBytes(out, 2, "iconv " + iconvName);
  WriteBytes(out, 3, std::string(1, char(cs.doubleByte ? 2 : 1)));
  WriteBytes(out, 4, std::string(1, '\0'));
  std::vector<uint16_t> map(16, 0);
  for (int b = 0; b < 256; ++b)
    if (cs.lead[b]) map[size_t(b >> 4)] |= uint16_t(0x8000u >> (b & 15));
  WriteArray(out, 5, map);
  int number = 6;
  for (const Page& p : lay.pages) {
    std::vector<uint16_t> record;
    record.push_back(uint16_t(p.lead));
    record.insert(record.end(), p.values.begin(), p.values.end());
    WriteArray(out, number++, record);
  }
  WriteArray(out, number, {0x00FF});
  out << codePage;
  return out.str();
}

std::string Units(const CharSet& cs) {
  std::string out;
  for (uint32_t u = 0; u <= 0xFFFF; ++u)
    if (cs.preferred[u] >= 0) out += Hex4(u) + " " + Hex4(uint32_t(cs.preferred[u])) + "\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool report = false;
  if (!args.empty() && args[0] == "--report") {
    report = true;
    args.erase(args.begin());
  }
  static CharSet cs;  // large: not on the stack
  if (args.size() == 4 && args[0] == "--codepage") {
    Analyse(args[1].c_str(), &cs);
    WriteFile(args[3], CodePage(cs, ReadUnicodeData(args[2])));
    return 0;
  }
  if (args.size() != 5)
    Fail("usage: gencharset [--report] <name> <iconv-name> <UnicodeData.txt> <definition.txt> <units.enc>\n"
         "       gencharset [--report] --codepage <iconv-name> <UnicodeData.txt> <codepage.txt>");
  Analyse(args[1].c_str(), &cs);
  Layout lay = Arrange(cs);
  WriteFile(args[3], Definition(args[0], args[1], cs, lay, CodePage(cs, ReadUnicodeData(args[2]))));
  WriteFile(args[4], Units(cs));
  if (report)
    std::fprintf(stderr,
                 "%s: %s, %zu pages, %d units with several codes, %d settled by corrections, "
                 "%d one-way, %d decode-only, %d codes without a single unit, %d longer codes\n",
                 args[0].c_str(), cs.doubleByte ? "double-byte" : "single-byte", lay.pages.size(), lay.duplicates,
                 lay.corrections, cs.oneWay, lay.decodeOnly, cs.undecodable, cs.longCodes);
  if (report && cs.oneWay) std::fprintf(stderr, "%s: one-way (unit>code):%s\n", args[0].c_str(), cs.oneWayList.c_str());
  return 0;
}
