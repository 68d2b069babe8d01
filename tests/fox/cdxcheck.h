// Test-side structure checker and raw walker of compound index (.cdx) files.
// It reads the file's bytes itself, independent of the engine's code, so a
// fault of the engine's codec cannot hide the same fault here.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace cdxcheck {

inline constexpr uint32_t kPage = 512;
inline constexpr uint32_t kNone = 0xFFFFFFFFu;

// One entry of a tag: its key padded to the key length, and its record
// number (for the directory: the tag's header offset).
struct Entry {
  std::string key;
  uint32_t recno = 0;
};

// One tag of a directory: the name's significant bytes and its header page.
struct TagInfo {
  std::string name;
  uint32_t header = 0;
};

// The whole file, empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline uint32_t U8(const std::string& f, size_t at) { return uint8_t(f[at]); }
inline uint32_t Get16(const std::string& f, size_t at) { return U8(f, at) | (U8(f, at + 1) << 8); }
inline uint32_t Get32(const std::string& f, size_t at) {
  return U8(f, at) | (U8(f, at + 1) << 8) | (U8(f, at + 2) << 16) | (U8(f, at + 3) << 24);
}
inline uint32_t Get32BE(const std::string& f, size_t at) {
  return (U8(f, at) << 24) | (U8(f, at + 1) << 16) | (U8(f, at + 2) << 8) | U8(f, at + 3);
}

namespace detail {

inline bool Fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

inline std::string Hex(uint32_t v) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "0x";
  for (int i = 28; i >= 0; i -= 4) s += digits[(v >> i) & 15];
  return s;
}

// An entry for messages: printable bytes as they are, others as \xHH.
inline std::string Show(const Entry& e) {
  std::string s;
  size_t n = e.key.size();
  while (n > 0 && (e.key[n - 1] == ' ' || e.key[n - 1] == '\0')) --n;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(e.key[i]);
    if (c >= 0x20 && c < 0x7F) {
      s += char(c);
    } else {
      s += "\\x";
      s += "0123456789ABCDEF"[c >> 4];
      s += "0123456789ABCDEF"[c & 15];
    }
  }
  return "\"" + s + "\" #" + std::to_string(e.recno);
}

inline bool PageOk(const std::string& f, uint32_t page) {
  return page != kNone && page % kPage == 0 && page >= kPage && uint64_t(page) + kPage <= f.size();
}

// (padded key, recno) of a below b.
inline int Compare(const Entry& a, const Entry& b) {
  const int c = std::memcmp(a.key.data(), b.key.data(), a.key.size());
  if (c) return c < 0 ? -1 : 1;
  if (a.recno != b.recno) return a.recno < b.recno ? -1 : 1;
  return 0;
}

// Decodes a compact leaf into `out` (full keys padded with `pad`).
inline bool DecodeLeaf(const std::string& f, uint32_t page, uint32_t keyLength, uint8_t pad,
                       std::vector<Entry>* out, std::string* why) {
  const std::string where = "leaf " + Hex(page) + ": ";
  const uint32_t count = Get16(f, page + 2);
  const uint32_t freeBytes = Get16(f, page + 12);
  const uint32_t recMask = Get32(f, page + 14);
  const uint32_t dupMask = U8(f, page + 18), trailMask = U8(f, page + 19);
  const uint32_t r = U8(f, page + 20), d = U8(f, page + 21), t = U8(f, page + 22);
  const uint32_t bytes = U8(f, page + 23);
  if (r < 1 || r > 32 || d > 8 || t > 8) return Fail(why, where + "bit widths out of range");
  if (bytes < 3 || bytes > 6 || bytes != (r + d + t + 7) / 8)
    return Fail(why, where + "entry width does not match the bit widths");
  if (bytes > 4 && r <= 16) return Fail(why, where + "wide entries with 16-bit record numbers");
  if (recMask != (r == 32 ? 0xFFFFFFFFu : (1u << r) - 1) || dupMask != (1u << d) - 1 ||
      trailMask != (1u << t) - 1)
    return Fail(why, where + "masks do not match the bit widths");
  if (count * bytes > 488) return Fail(why, where + "more entries than the leaf holds");
  uint32_t end = kPage;
  const uint32_t floor = 24 + count * bytes;
  std::string prev;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t v = 0;
    for (int k = int(bytes) - 1; k >= 0; --k) v = (v << 8) | U8(f, page + 24 + i * bytes + k);
    const uint32_t recno = uint32_t(v) & recMask;
    const uint32_t dup = uint32_t(v >> r) & dupMask;
    const uint32_t trail = uint32_t(v >> (r + d)) & trailMask;
    if (dup + trail > keyLength) return Fail(why, where + "dup + trail above the key length");
    if (i == 0 && dup != 0) return Fail(why, where + "first entry with a dup count");
    const uint32_t stored = keyLength - dup - trail;
    if (end < floor + stored) return Fail(why, where + "stored key bytes overlap the entries");
    end -= stored;
    Entry e;
    e.key = prev.substr(0, dup) + f.substr(page + end, stored) + std::string(trail, char(pad));
    e.recno = recno;
    prev = e.key;
    out->push_back(e);
  }
  if (freeBytes != 488 - count * bytes - (kPage - end))
    return Fail(why, where + "free count " + std::to_string(freeBytes) + " does not match");
  return true;
}

struct Walker {
  const std::string& f;
  uint32_t keyLength;
  uint8_t pad;
  bool compact;
  std::vector<std::vector<uint32_t>> levels;  // pages of each depth, left to right
  std::vector<Entry>* entries;
  std::set<uint32_t> seen;
  int leafDepth = -1;
  std::string* why;

  // Visits a subtree; `high` gets its highest entry.
  bool Visit(uint32_t page, int depth, bool root, Entry* high) {
    if (depth >= 32) return Fail(why, "tree deeper than 32 levels");
    if (!PageOk(f, page)) return Fail(why, "page " + Hex(page) + " out of range or misaligned");
    if (!seen.insert(page).second) return Fail(why, "page " + Hex(page) + " reached twice");
    if (int(levels.size()) <= depth) levels.resize(size_t(depth) + 1);
    levels[size_t(depth)].push_back(page);
    const uint32_t attr = Get16(f, page);
    const std::string where = "node " + Hex(page) + ": ";
    if (attr > 3) return Fail(why, where + "attributes " + std::to_string(attr));
    if (bool(attr & 1) != root) return Fail(why, where + "root flag wrong");
    const uint32_t count = Get16(f, page + 2);
    if (attr & 2) {
      if (leafDepth >= 0 && leafDepth != depth) return Fail(why, where + "leaves at two depths");
      leafDepth = depth;
      std::vector<Entry> leaf;
      if (compact) {
        if (!DecodeLeaf(f, page, keyLength, pad, &leaf, why)) return false;
      } else {
        if (count > 500 / (keyLength + 4)) return Fail(why, where + "count above capacity");
        for (uint32_t i = 0; i < count; ++i) {
          const size_t at = page + 12 + i * (keyLength + 4);
          leaf.push_back(Entry{f.substr(at, keyLength), Get32BE(f, at + keyLength)});
        }
      }
      if (leaf.empty() && !root) return Fail(why, where + "empty leaf below the root");
      for (const Entry& e : leaf) {
        if (!entries->empty() && Compare(entries->back(), e) >= 0)
          return Fail(why, where + "entries out of order at record " + std::to_string(e.recno));
        entries->push_back(e);
      }
      if (!leaf.empty()) *high = leaf.back();
      return true;
    }
    if (leafDepth >= 0 && depth >= leafDepth) return Fail(why, where + "interior node at leaf depth");
    const uint32_t width = keyLength + (compact ? 8 : 4);
    if (count == 0) return Fail(why, where + "interior node without entries");
    if (count > 500 / width) return Fail(why, where + "count above capacity");
    for (uint32_t i = 0; i < count; ++i) {
      const size_t at = page + 12 + i * width;
      Entry sep{f.substr(at, keyLength), compact ? Get32BE(f, at + keyLength) : 0};
      const uint32_t child = Get32BE(f, at + keyLength + (compact ? 4 : 0));
      Entry childHigh;
      if (!Visit(child, depth + 1, false, &childHigh)) return false;
      if (sep.key != childHigh.key || (compact && sep.recno != childHigh.recno))
        return Fail(why, where + "entry " + std::to_string(i) + " (" + Show(sep) +
                             ") differs from child " + Hex(child) + "'s highest entry (" +
                             Show(childHigh) + ")");
      *high = sep;
    }
    return true;
  }

  bool Siblings() {
    for (size_t d = 0; d < levels.size(); ++d) {
      const std::vector<uint32_t>& level = levels[d];
      for (size_t i = 0; i < level.size(); ++i) {
        const uint32_t left = Get32(f, level[i] + 4), right = Get32(f, level[i] + 8);
        const uint32_t wantLeft = i == 0 ? kNone : level[i - 1];
        const uint32_t wantRight = i + 1 == level.size() ? kNone : level[i + 1];
        if (left != wantLeft || right != wantRight)
          return Fail(why, "node " + Hex(level[i]) + " at depth " + std::to_string(d) +
                               ": sibling links " + Hex(left) + "/" + Hex(right) + ", expected " +
                               Hex(wantLeft) + "/" + Hex(wantRight));
      }
    }
    return true;
  }
};

}  // namespace detail

// Checks one tag whose header page is at `header` in the file bytes: every
// page in range and aligned, node kinds per level, counts within capacity,
// leaf decoding valid, entries strictly ordered by (padded key, recno) along
// the whole leaf level, each interior entry equal (key bytes and, compact,
// record number) to its child's highest entry, sibling links consistent on
// every level (left/right agree with the tree order, ends -1), all leaves at
// one depth, depth at most 32. `out` (may be null) gets the entries in walk
// order; `live` (may be null) gets every page the tag uses, header (and, for
// compact tags, expression) page included.
inline bool CheckTag(const std::string& file, uint32_t header, uint8_t pad,
                     std::vector<Entry>* out, std::vector<uint32_t>* live, std::string* why) {
  if (header % kPage != 0 || uint64_t(header) + kPage > file.size())
    return detail::Fail(why, "header " + detail::Hex(header) + " out of range");
  const uint32_t keyLength = Get16(file, header + 12);
  const uint32_t options = U8(file, header + 14);
  const bool compact = (options & 32) != 0;
  if (keyLength < 1 || keyLength > 240)
    return detail::Fail(why, "key length " + std::to_string(keyLength));
  std::vector<Entry> entries;
  detail::Walker w{file, keyLength, pad, compact, {}, &entries, {}, -1, why};
  Entry high;
  if (!w.Visit(Get32(file, header), 0, true, &high)) return false;
  if (!w.Siblings()) return false;
  if (live) {
    live->push_back(header);
    if (compact) live->push_back(header + kPage);
    for (uint32_t p : w.seen) live->push_back(p);
  }
  if (out) *out = entries;
  return true;
}

// The tags of a compound file's directory (header at 0, options 128), in
// directory order, names without their pad bytes.
inline bool ListTags(const std::string& file, std::vector<TagInfo>* tags, std::string* why) {
  if (file.size() < kPage) return detail::Fail(why, "file shorter than a page");
  if (!(U8(file, 14) & 128)) return detail::Fail(why, "no tag directory");
  std::vector<Entry> entries;
  if (!CheckTag(file, 0, ' ', &entries, nullptr, why)) return false;
  tags->clear();
  for (const Entry& e : entries) {
    std::string name = e.key;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    tags->push_back(TagInfo{name, e.recno});
  }
  return true;
}

// The header offset of the tag `name` (exact, upper case), kNone when absent.
inline uint32_t FindTag(const std::string& file, const std::string& name) {
  std::vector<TagInfo> tags;
  std::string why;
  if (!ListTags(file, &tags, &why)) return kNone;
  for (const TagInfo& t : tags)
    if (t.name == name) return t.header;
  return kNone;
}

// The pad byte a tag's keys are checked with when the caller does not know
// the expression: a blank unless the blank fails and 0 passes.
inline bool CheckTagAnyPad(const std::string& file, uint32_t header, std::vector<Entry>* out,
                           std::vector<uint32_t>* live, std::string* why) {
  std::string first;
  std::vector<uint32_t> pages;
  if (CheckTag(file, header, ' ', out, &pages, &first)) {
    if (live) live->insert(live->end(), pages.begin(), pages.end());
    return true;
  }
  pages.clear();
  std::string second;
  if (CheckTag(file, header, 0, out, &pages, &second)) {
    if (live) live->insert(live->end(), pages.begin(), pages.end());
    return true;
  }
  return detail::Fail(why, first);
}

// Checks a whole file: the directory (or a stand-alone tag at 0) and every
// tag, then that every page of the file is either used by exactly one tag
// or on the free list exactly once, none both, none missing. `pads` maps
// header offsets to pad bytes (missing: blank, else 0, see CheckTagAnyPad).
inline bool CheckFile(const std::string& path, std::string* why,
                      const std::map<uint32_t, uint8_t>& pads = {}) {
  const std::string f = ReadFile(path);
  if (f.size() < kPage || f.size() % kPage != 0)
    return detail::Fail(why, "file size " + std::to_string(f.size()) + " not whole pages");
  std::vector<uint32_t> live;
  const uint32_t options = U8(f, 14);
  const bool compact = (options & 32) != 0;
  auto checkOne = [&](uint32_t header, const std::string& label) {
    std::string reason;
    bool ok;
    auto pad = pads.find(header);
    if (pad != pads.end())
      ok = CheckTag(f, header, pad->second, nullptr, &live, &reason);
    else
      ok = CheckTagAnyPad(f, header, nullptr, &live, &reason);
    if (!ok) detail::Fail(why, label + ": " + reason);
    return ok;
  };
  if (options & 128) {
    std::vector<TagInfo> tags;
    std::string reason;
    if (!ListTags(f, &tags, &reason)) return detail::Fail(why, "directory: " + reason);
    if (!CheckTag(f, 0, ' ', nullptr, &live, &reason)) return detail::Fail(why, reason);
    for (const TagInfo& t : tags)
      if (!checkOne(t.header, "tag " + t.name)) return false;
  } else {
    if (!checkOne(0, "index")) return false;
  }
  std::map<uint32_t, int> use;
  for (uint32_t p : live) ++use[p];
  // The free list: links at offset 0 (compact) or 4 (uncompressed),
  // little-endian as every engine reads them.
  std::set<uint32_t> freePages;
  std::string freeWhy;
  bool freeOk = true;
  uint32_t page = Get32(f, 4);
  while (page != 0 && page != kNone) {
    if (page % kPage != 0 || page < kPage || uint64_t(page) + kPage > f.size()) {
      freeOk = detail::Fail(&freeWhy, "free list link " + detail::Hex(page) + " out of range");
      break;
    }
    if (!freePages.insert(page).second) {
      freeOk = detail::Fail(&freeWhy, "free list reaches " + detail::Hex(page) + " twice");
      break;
    }
    page = Get32(f, page + (compact ? 0 : 4));
  }
  if (!freeOk) return detail::Fail(why, freeWhy);
  for (uint32_t p : freePages) ++use[p];
  for (uint32_t p = 0; p < f.size(); p += kPage) {
    const int n = use.count(p) ? use[p] : 0;
    if (n == 0) return detail::Fail(why, "page " + detail::Hex(p) + " neither used nor free");
    if (n > 1) {
      return detail::Fail(why, "page " + detail::Hex(p) + (freePages.count(p) ? " used and free"
                                                                           : " used twice"));
    }
  }
  return true;
}

}  // namespace cdxcheck
