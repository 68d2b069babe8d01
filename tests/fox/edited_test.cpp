// Tests of SQL on FoxPro tables that this driver made and another xBase
// engine then changed (tests/fixtures/fox/edited): they open, read back as
// the files hold them, every tag orders and finds its rows, and this
// driver's own changes keep every tag sound afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/fox/cdxcheck.h"
#include "tests/fox/dbfread.h"
#include "tests/fox/foxclient.h"

namespace {

using foxclient::Client;
using foxsql::Rows;
namespace fs = std::filesystem;

// The tags of cmix: name, their columns in key order.
struct EditedTag {
  const char* name;
  const char* order;    // the .order file's middle part
  const char* columns;  // ORDER BY list
};
constexpr EditedTag kCmixTags[] = {
    {"SEQ", "seq", "SEQ"},         {"PARTNO", "partno", "PARTNO"}, {"PRICE", "price", "PRICE"},
    {"ADDED", "added", "ADDED"},   {"NAMEQTY", "nameqty", "NAME, QTY"},
};

// A record of the table file: deleted flag and SEQ (the first field).
struct Record {
  bool deleted = false;
  long seq = 0;
};

std::vector<Record> ReadRecords(const std::string& dbf) {
  const std::string f = cdxcheck::ReadFile(dbf);
  std::vector<Record> out;
  if (f.size() < 32) return out;
  const uint32_t count = cdxcheck::Get32(f, 4);
  const uint32_t header = cdxcheck::Get16(f, 8);
  const uint32_t length = cdxcheck::Get16(f, 10);
  for (uint32_t r = 0; r < count && header + (r + 1) * length <= f.size(); ++r) {
    const size_t at = header + size_t(r) * length;
    Record rec;
    rec.deleted = f[at] == '*';
    rec.seq = std::stol(f.substr(at + 1, 12));
    out.push_back(rec);
  }
  return out;
}

std::vector<uint32_t> ReadOrder(const std::string& path) {
  std::ifstream in(path);
  std::vector<uint32_t> order;
  uint32_t n;
  while (in >> n) order.push_back(n);
  return order;
}

// A text for a character literal: quotes doubled.
std::string Quoted(const std::string& text) {
  std::string out;
  for (char ch : text) {
    out += ch;
    if (ch == '\'') out += ch;
  }
  return out;
}

std::string FixturePath(const std::string& name) { return std::string(TAV_FOX_FIXTURES) + "/edited/" + name; }

class FoxEditedTest : public foxclient::FoxClientTest {
 protected:
  // Copies edited/<from>.{dbf,cdx} into the schema directory as <to>.
  void CopyEdited(const std::string& from, const std::string& to) {
    for (const char* ext : {".dbf", ".cdx"}) {
      const fs::path target = fs::path(mSchemaDir) / (to + ext);
      fs::copy_file(FixturePath(from + ext), target, fs::copy_options::overwrite_existing);
      fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    }
  }
  // The file of table `name` (the driver's file names are lower case).
  std::string Path(const std::string& name, const char* ext) const {
    std::string file = name;
    for (char& ch : file) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return mSchemaDir + "/" + file + ext;
  }

  void Connect(Client& c) { ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session()); }
  void Exec(Client& c, const std::string& sql) {
    const bool native = sql.rfind("PACK ", 0) == 0;
    EXPECT_EQ(native ? c.Native(sql) : c.Exec(sql), 1) << sql << "\n" << c.LastConditions();
  }
  Rows Select(Client& c, const std::string& sql) {
    Rows rows;
    EXPECT_EQ(c.Query(sql, &rows), 1) << sql << "\n" << c.LastConditions();
    return rows;
  }
  std::vector<long> Seqs(Client& c, const std::string& sql) {
    std::vector<long> out;
    for (const auto& row : Select(c, sql)) out.push_back(std::stol(row[0]));
    return out;
  }

  // The SEQ values of the live records in the order of the tag's walk.
  std::vector<long> WalkSeqs(const std::string& table, const char* tag, std::string* why) {
    const std::string file = cdxcheck::ReadFile(Path(table, ".cdx"));
    const uint32_t header = cdxcheck::FindTag(file, tag);
    std::vector<cdxcheck::Entry> entries;
    std::vector<long> out;
    if (header == cdxcheck::kNone || !cdxcheck::CheckTagAnyPad(file, header, &entries, nullptr, why)) return out;
    const std::vector<Record> records = ReadRecords(Path(table, ".dbf"));
    for (const auto& e : entries) {
      if (e.recno < 1 || e.recno > records.size()) {
        *why = "record number " + std::to_string(e.recno) + " outside the table";
        return {};
      }
      if (!records[e.recno - 1].deleted) out.push_back(records[e.recno - 1].seq);
    }
    return out;
  }

  // Every tag of `table` is sound, lists every record once, and its walk
  // gives the order that ORDER BY its columns gives (equal keys by SEQ,
  // which grows with the record number in these tables).
  void ExpectTagsMatchRows(Client& c, const std::string& table) {
    std::string why;
    ASSERT_TRUE(cdxcheck::CheckFile(Path(table, ".cdx"), &why)) << why;
    const std::vector<Record> records = ReadRecords(Path(table, ".dbf"));
    for (const EditedTag& tag : kCmixTags) {
      SCOPED_TRACE(tag.name);
      const std::string file = cdxcheck::ReadFile(Path(table, ".cdx"));
      std::vector<cdxcheck::Entry> entries;
      ASSERT_TRUE(cdxcheck::CheckTagAnyPad(file, cdxcheck::FindTag(file, tag.name), &entries, nullptr, &why)) << why;
      EXPECT_EQ(entries.size(), records.size()) << "every record has one entry";
      const std::vector<long> walk = WalkSeqs(table, tag.name, &why);
      EXPECT_EQ(walk, OrderBy(c, table, tag));
    }
  }

  // SEQ in ORDER BY the tag's columns; NULLs (blank dates) first, as blank
  // keys sort first in a tag.
  std::vector<long> OrderBy(Client& c, const std::string& table, const EditedTag& tag) {
    const std::string from = " FROM FOX.S." + table;
    const std::string select = std::string("SELECT SEQ, ") + tag.columns + from;
    std::vector<long> out;
    if (std::string(tag.name) == "ADDED") {
      out = Seqs(c, select + " WHERE ADDED IS NULL ORDER BY SEQ");
      const std::vector<long> rest = Seqs(c, select + " WHERE ADDED IS NOT NULL ORDER BY ADDED, SEQ");
      out.insert(out.end(), rest.begin(), rest.end());
      return out;
    }
    return Seqs(c, select + " ORDER BY " + tag.columns + ", SEQ");
  }

  // For a sample of rows: an equality lookup on each tag's columns gives
  // the rows a filter over a scan of every row gives.
  void ExpectLookupsFindTheirRows(Client& c, const std::string& table, size_t step) {
    const Rows all = Select(c, "SELECT SEQ, PARTNO, PRICE, ADDED, NAME, QTY FROM FOX.S." + table);
    ASSERT_FALSE(all.empty());
    for (size_t r = 0; r < all.size(); r += step) {
      const auto& row = all[r];
      struct Lookup {
        std::string where;
        std::vector<size_t> columns;
      } lookups[] = {
          {"SEQ = " + row[0], {0}},
          {"PARTNO = '" + Quoted(row[1]) + "'", {1}},
          {"PRICE = " + row[2], {2}},
          {row[3] == proxytest::kNull ? "ADDED IS NULL" : "ADDED = DATE '" + row[3] + "'", {3}},
          {"NAME = '" + Quoted(row[4]) + "' AND QTY = " + row[5], {4, 5}},
      };
      for (const Lookup& l : lookups) {
        SCOPED_TRACE(l.where);
        // Texts arrive narrowed: a name with a letter outside ASCII cannot
        // be sent back.
        if (l.where.find('?') != std::string::npos) continue;
        std::vector<long> want;
        for (const auto& other : all) {
          bool same = true;
          for (size_t col : l.columns) same = same && other[col] == row[col];
          if (same) want.push_back(std::stol(other[0]));
        }
        std::sort(want.begin(), want.end());
        std::vector<long> got = Seqs(c, "SELECT SEQ FROM FOX.S." + table + " WHERE " + l.where);
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, want);
      }
    }
  }
};

TEST_F(FoxEditedTest, AnotherEnginesChangesOpenAndEveryTagOrdersAndFindsItsRows) {
  CopyEdited("cmix", "cmix");
  const std::vector<Record> records = ReadRecords(Path("cmix", ".dbf"));
  ASSERT_EQ(records.size(), 7000u);
  size_t live = 0;
  for (size_t r = 0; r < records.size(); ++r) {
    if (r > 0) {
      ASSERT_LT(records[r - 1].seq, records[r].seq) << "SEQ grows with the record number";
    }
    live += records[r].deleted ? 0 : 1;
  }
  Client c;
  Connect(c);
  EXPECT_EQ(Select(c, "SELECT COUNT(*) FROM FOX.S.CMIX"), (Rows{{std::to_string(live)}}));
  for (const EditedTag& tag : kCmixTags) {
    SCOPED_TRACE(tag.name);
    // The other engine's walk, deleted records left out.
    std::vector<long> want;
    for (uint32_t n : ReadOrder(FixturePath(std::string("cmix.") + tag.order + ".order")))
      if (!records[n - 1].deleted) want.push_back(records[n - 1].seq);
    ASSERT_EQ(want.size(), live);
    EXPECT_EQ(OrderBy(c, "CMIX", tag), want);
  }
  ExpectLookupsFindTheirRows(c, "CMIX", 61);
}

TEST_F(FoxEditedTest, OneReplacementWithAFreedLeafOpensAndFindsEveryKey) {
  CopyEdited("one-replace/after", "after");
  Client c;
  Connect(c);
  EXPECT_EQ(Select(c, "SELECT COUNT(*) FROM FOX.S.AFTER"), (Rows{{"1000"}}));
  const Rows all = Select(c, "SELECT SEQ, PARTNO FROM FOX.S.AFTER");
  ASSERT_EQ(all.size(), 1000u);
  std::map<std::string, std::vector<long>> byKey;
  for (const auto& row : all) byKey[row[1]].push_back(std::stol(row[0]));
  for (auto& [key, seqs] : byKey) {
    std::sort(seqs.begin(), seqs.end());
    std::vector<long> got = Seqs(c, "SELECT SEQ FROM FOX.S.AFTER WHERE PARTNO = '" + key + "'");
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, seqs) << key;
  }
  std::vector<long> want;
  for (const auto& [key, seqs] : byKey) want.insert(want.end(), seqs.begin(), seqs.end());
  EXPECT_EQ(Seqs(c, "SELECT SEQ, PARTNO FROM FOX.S.AFTER ORDER BY PARTNO, SEQ"), want);
  std::string why;
  EXPECT_TRUE(cdxcheck::CheckFile(Path("after", ".cdx"), &why)) << why;
}

// The equality lookups of each tag's columns are served by the tag: one
// record's fields are rewritten in the table file behind the index's back,
// so its keys in the tags stay the old ones. A scan then reads the new
// values, but a lookup of a new value finds nothing, as only a read of the
// tag (which does not hold it) can answer.
TEST_F(FoxEditedTest, EqualityLookupsOnTaggedColumnsAreServedByTheTag) {
  struct Stale {
    const char* field;
    std::string text;     // the new field bytes, as the field's width holds them
    std::string lookup;   // WHERE of the new value
  };
  const std::vector<Stale> cmixFields = {
      {"SEQ", "   987654321", "SEQ = 987654321"},
      {"PARTNO", "ZQ-STALE", "PARTNO = 'ZQ-STALE'"},
      {"PRICE", "  98765.43", "PRICE = 98765.43"},
      {"ADDED", "19010203", "ADDED = DATE '1901-02-03'"},
      {"NAME", "ZQ STALE NAME           ", "NAME = 'ZQ STALE NAME' AND QTY = "},
  };
  const std::vector<Stale> afterFields = {{"PARTNO", "ZQ-STALE", "PARTNO = 'ZQ-STALE'"}};
  for (const auto& [fixture, table, fields] :
       {std::tuple{"cmix", "cmix", cmixFields}, std::tuple{"one-replace/after", "after", afterFields}}) {
    SCOPED_TRACE(table);
    CopyEdited(fixture, table);
    const std::string dbf = Path(table, ".dbf");
    dbfread::Table image;
    std::string error;
    ASSERT_TRUE(dbfread::Read(dbf, &image, &error)) << error;
    // A live record from the middle of the file.
    size_t r = image.records.size() / 2;
    while (r < image.records.size() && image.Deleted(r)) ++r;
    ASSERT_LT(r, image.records.size());
    std::string bytes = cdxcheck::ReadFile(dbf);
    const size_t at = image.headerLength + r * image.recordLength;
    const std::string oldSeq = image.Raw(r, size_t(image.Find("SEQ")));
    const std::string qty = image.Raw(r, size_t(image.Find("QTY")));
    for (const Stale& f : fields) {
      const int i = image.Find(f.field);
      ASSERT_GE(i, 0) << f.field;
      ASSERT_EQ(f.text.size(), image.fields[size_t(i)].length) << f.field;
      bytes.replace(at + image.fields[size_t(i)].offset, f.text.size(), f.text);
    }
    {
      std::ofstream out(dbf, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    const std::string from = std::string(" FROM FOX.S.") + table;
    Client c;
    Connect(c);
    // A scan reads the record's new bytes.
    const std::string trimmedQty = qty.substr(qty.find_first_not_of(' '));
    Rows scan = Select(c, "SELECT SEQ, PARTNO" + from);
    const std::string newSeq =
        std::string(table) == "cmix" ? "987654321" : oldSeq.substr(oldSeq.find_first_not_of(' '));
    EXPECT_TRUE(std::find(scan.begin(), scan.end(), std::vector<std::string>{newSeq, "ZQ-STALE"}) != scan.end());
    for (const Stale& f : fields) {
      SCOPED_TRACE(f.field);
      std::string where = f.lookup;
      if (where.back() == ' ') where += trimmedQty;
      EXPECT_EQ(Select(c, "SELECT SEQ" + from + " WHERE " + where), Rows{}) << "the tag holds no such key";
    }
  }
}

TEST_F(FoxEditedTest, ChangesAfterAnotherEnginesKeepEveryTagSound) {
  CopyEdited("cmix", "cmix");
  auto c = std::make_unique<Client>();
  Connect(*c);
  ExpectTagsMatchRows(*c, "CMIX");
  const char* steps[] = {
      // Keys before, between and after the existing ones.
      "INSERT INTO FOX.S.CMIX VALUES (600001, 'A0000000', 'Aardvark', -999.99, 1, DATE '1999-12-31')",
      "INSERT INTO FOX.S.CMIX VALUES (600002, 'R0080654', 'Gear 1', 3217.59, 3772, DATE '2011-02-22')",
      "INSERT INTO FOX.S.CMIX VALUES (600003, 'ZZZZZZZZ', 'zzz', 99999.99, 99999, DATE '2099-01-01')",
      "INSERT INTO FOX.S.CMIX VALUES (600004, 'M5000000', 'Middle', 0, 0, NULL)",
      // Key changes, some of records whose keys equal others'.
      "UPDATE FOX.S.CMIX SET PARTNO = 'B' || SUBSTRING(PARTNO FROM 2) WHERE SEQ BETWEEN 100 AND 180",
      "UPDATE FOX.S.CMIX SET PRICE = PRICE + 1000, ADDED = NULL WHERE SEQ BETWEEN 4900 AND 500100",
      "UPDATE FOX.S.CMIX SET NAME = 'Gear 1', QTY = 3772 WHERE SEQ BETWEEN 2000 AND 2100",
      "UPDATE FOX.S.CMIX SET PARTNO = 'R0080654' WHERE SEQ BETWEEN 3000 AND 3200 OR SEQ > 501900",
      // Records whose keys equal others' take new keys, one by one and
      // together.
      "UPDATE FOX.S.CMIX SET PARTNO = 'Q0000001' WHERE PARTNO = 'R0080654' AND SEQ BETWEEN 3100 AND 3150",
      "UPDATE FOX.S.CMIX SET QTY = 1 WHERE NAME = 'Gear 1' AND QTY = 3772 AND SEQ < 2050",
      "UPDATE FOX.S.CMIX SET ADDED = DATE '2001-01-01' WHERE ADDED IS NULL AND SEQ < 5000",
      "DELETE FROM FOX.S.CMIX WHERE PARTNO = 'R0080654' AND SEQ > 3000",
      "DELETE FROM FOX.S.CMIX WHERE SEQ BETWEEN 1 AND 50",
      "PACK FOX.S.CMIX",
      "INSERT INTO FOX.S.CMIX VALUES (600005, 'C1234567', 'After pack', 12.5, 7, DATE '2005-05-05')",
  };
  for (const char* sql : steps) {
    SCOPED_TRACE(sql);
    // PACK takes the table for itself: on a connection that has not used it.
    if (std::string(sql).rfind("PACK ", 0) == 0) c = std::make_unique<Client>();
    Exec(*c, sql);
    ExpectTagsMatchRows(*c, "CMIX");
  }
  ExpectLookupsFindTheirRows(*c, "CMIX", 97);
}

// The pages of the free list of `file` read little-endian, head first;
// empty when a link leaves the file or the list loops.
std::vector<uint32_t> FreePagesLittleEndian(const std::string& file) {
  std::vector<uint32_t> pages;
  for (uint32_t page = cdxcheck::Get32(file, 4); page != 0 && page != cdxcheck::kNone;
       page = cdxcheck::Get32(file, page)) {
    if (page % 512 != 0 || page < 512 || page + 512 > file.size() || pages.size() > file.size() / 512) return {};
    pages.push_back(page);
  }
  return pages;
}

class FoxFreeListTest : public FoxEditedTest {
 protected:
  // The free-list head of `cdx` as the Perl XBase reader decodes an index
  // header (in pages of 512 bytes; -1 ends the list).
  std::string PerlFreeHead(const std::string& cdx) {
    const std::string script =
        "use strict; use IO::File; use XBase::Index;\n"
        "my $i = bless { 'fh' => IO::File->new('" + cdx + "', 'r'), 'filename' => 'x' }, 'XBase::cdx';\n"
        "$i->read_header;\n"
        "printf \"%d\\n\", $i->{'start_free_list'} * 512;\n";
    std::string out;
    EXPECT_EQ(foxsql::RunScript("/usr/bin/perl", "pl", mDir, script, &out), 0) << out;
    return out;
  }
  // Table T made through SQL with two tags and rows SEQ 1..600; then
  // every row past SEQ 60 deleted and the table packed, which frees the
  // tags' old pages.
  void MakePacked(Client& c) {
    Exec(c, "CREATE TABLE FOX.S.T (SEQ INTEGER, PARTNO CHARACTER(8))");
    Exec(c, "CREATE UNIQUE INDEX SEQ ON FOX.S.T (SEQ)");
    Exec(c, "CREATE INDEX PARTNO ON FOX.S.T (PARTNO)");
    for (int i = 1; i <= 600; ++i)
      Exec(c, "INSERT INTO FOX.S.T VALUES (" + std::to_string(i) + ", 'P" + std::to_string(100000 + i * 7 % 600) + "')");
    Exec(c, "DELETE FROM FOX.S.T WHERE SEQ > 60");
    Client packer;
    Connect(packer);
    Exec(packer, "PACK FOX.S.T");
  }
  // The list is little-endian, the Perl reader finds the same head, and
  // every page of the file is used once or free once.
  void ExpectLittleEndianList(const std::string& file, size_t atLeast) {
    const std::string bytes = cdxcheck::ReadFile(file);
    const std::vector<uint32_t> pages = FreePagesLittleEndian(bytes);
    EXPECT_GE(pages.size(), atLeast);
    EXPECT_EQ(PerlFreeHead(file), (pages.empty() ? std::string("-1") : std::to_string(pages[0])) + "\n");
    std::string why;
    EXPECT_TRUE(cdxcheck::CheckFile(file, &why)) << why;
  }
  // 300 rows from SEQ `from` inserted, taking pages from the list; every
  // row is found through each tag.
  void ExpectInsertsTakeTheFreePages(Client& c, const std::string& file, uint32_t from, int rowsBefore) {
    const size_t size = cdxcheck::ReadFile(file).size();
    for (uint32_t i = from; i < from + 300; ++i)
      Exec(c, "INSERT INTO FOX.S.T VALUES (" + std::to_string(i) + ", 'Q" + std::to_string(100000 + i) + "')");
    std::string why;
    EXPECT_TRUE(cdxcheck::CheckFile(file, &why)) << why;
    EXPECT_EQ(cdxcheck::ReadFile(file).size(), size) << "the new pages came from the free list";
    EXPECT_EQ(Select(c, "SELECT COUNT(*) FROM FOX.S.T"), (Rows{{std::to_string(rowsBefore + 300)}}));
    for (uint32_t i = 1; i < from + 300; i += 37) {
      if (i > 60 && i < from) continue;
      EXPECT_EQ(Seqs(c, "SELECT SEQ FROM FOX.S.T WHERE SEQ = " + std::to_string(i)), std::vector<long>{long(i)});
    }
    EXPECT_EQ(Seqs(c, "SELECT SEQ FROM FOX.S.T WHERE PARTNO = 'Q" + std::to_string(100000 + from) + "'"),
              std::vector<long>{long(from)});
  }
};

TEST_F(FoxFreeListTest, FreedPagesAreListedLittleEndianAsTheOtherEnginesReadThem) {
  {
    Client c;
    Connect(c);
    MakePacked(c);
  }
  const std::string cdx = Path("T", ".cdx");
  ExpectLittleEndianList(cdx, 10);
  Client c;
  Connect(c);
  ExpectInsertsTakeTheFreePages(c, cdx, 1000, 60);
}

TEST_F(FoxFreeListTest, AListWrittenBigEndianIsReadAndRewrittenLittleEndianByTheNextChange) {
  {
    Client c;
    Connect(c);
    MakePacked(c);
  }
  // The list as older versions of this driver wrote it: head and links
  // big-endian.
  const std::string cdx = Path("T", ".cdx");
  std::string bytes = cdxcheck::ReadFile(cdx);
  const std::vector<uint32_t> pages = FreePagesLittleEndian(bytes);
  ASSERT_GE(pages.size(), 10u);
  auto putBE = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(v >> (24 - 8 * i));
  };
  putBE(4, pages[0]);
  for (size_t i = 0; i < pages.size(); ++i) putBE(pages[i], i + 1 < pages.size() ? pages[i + 1] : cdxcheck::kNone);
  {
    std::ofstream out(cdx, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  Client c;
  Connect(c);
  EXPECT_EQ(Select(c, "SELECT COUNT(*) FROM FOX.S.T"), (Rows{{"60"}}));
  Exec(c, "INSERT INTO FOX.S.T VALUES (1000, 'Q0101000')");
  const std::string after = cdxcheck::ReadFile(cdx);
  const std::vector<uint32_t> now = FreePagesLittleEndian(after);
  ASSERT_FALSE(now.empty());
  EXPECT_EQ(std::set<uint32_t>(now.begin(), now.end()).size(), now.size());
  for (uint32_t page : now) EXPECT_TRUE(std::find(pages.begin(), pages.end(), page) != pages.end()) << page;
  ExpectLittleEndianList(cdx, 1);
  ExpectInsertsTakeTheFreePages(c, cdx, 1001, 61);
}

}  // namespace

namespace {

// A number's text in one form: no sign for zero or plus, no leading zeros,
// no trailing zeros after the point, no point without digits after it.
std::string CanonicalNumber(std::string s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  while (s.size() > 1 && s[0] == '0' && s[1] != '.') s.erase(0, 1);
  if (s.empty() || s == "0") return "0";
  return (negative ? "-" : "") + s;
}

// QTY, N(6,0), is DECIMAL(5): its sum keeps every digit.
TEST_F(FoxEditedTest, SumOfAnExactColumnKeepsEveryDigitAsDbfreadsValuesGiveIt) {
  CopyFixture("parts");
  CopyEdited("cmix", "cmix");
  Client c;
  Connect(c);
  for (const char* table : {"parts", "cmix"}) {
    SCOPED_TRACE(table);
    std::string out;
    const std::string script =
        "import dbfread\nfrom decimal import Decimal\n"
        "t = dbfread.DBF(" + foxsql::PyText(Path(table, ".dbf")) + ", encoding='cp1252', load=True)\n"
        "v = [r['PRICE'] for r in t.records if r['PRICE'] is not None]\n"
        "print(repr(sum(v)), min(v), max(v))\n"
        "v = [Decimal(str(r['QTY'])) for r in t.records if r['QTY'] is not None]\n"
        "print(sum(v), min(v), max(v))\n";
    ASSERT_EQ(Python(script, &out), 0) << out;
    std::vector<std::string> want;
    std::istringstream in(out);
    for (std::string word; in >> word;) want.push_back(CanonicalNumber(word));
    ASSERT_EQ(want.size(), 6u) << out;
    std::string upper = table;
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    const Rows rows = Select(c, "SELECT SUM(PRICE), MIN(PRICE), MAX(PRICE), SUM(QTY), MIN(QTY), MAX(QTY) FROM FOX.S." + upper);
    ASSERT_EQ(rows.size(), 1u);
    std::vector<std::string> got;
    for (const std::string& cell : rows[0]) got.push_back(CanonicalNumber(cell));
    // PRICE, N(10,2), is DOUBLE PRECISION: its sum is the binary sum in
    // record order, as Python's float sum of dbfread's values.
    EXPECT_DOUBLE_EQ(std::stod(got[0]), std::stod(want[0]));
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()),
              std::vector<std::string>(want.begin() + 1, want.end()));
  }
  // A total of eight digits over a five-digit column.
  Exec(c, "CREATE TABLE FOX.S.BIG (QTY NUMERIC(5))");
  for (int i = 0; i < 12; ++i) Exec(c, "INSERT INTO FOX.S.BIG VALUES (" + std::to_string(99999 - i) + ")");
  long total = 0;
  for (int i = 0; i < 12; ++i) total += 99999 - i;
  EXPECT_EQ(Select(c, "SELECT SUM(QTY) FROM FOX.S.BIG"), (Rows{{std::to_string(total)}}));
}

}  // namespace
