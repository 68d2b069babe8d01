// CREATE TABLE, DROP TABLE and CREATE INDEX of the FoxPro driver through the
// TAV client interface and tavfxp: the files written (checked byte by byte
// and by Debian's Python and Perl readers), the refusals and what they leave.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tav/foundation/file.h"
#include "tests/fox/dbfimage.h"
#include "tests/fox/foxclient.h"

namespace {

namespace fs = std::filesystem;
using foxclient::Client;
using foxclient::FoxClientTest;
using foxclient::Holds;
using foxclient::Rows;

// The codes carry a condition class in the high byte and zero in the low byte. 0x0A and 0x23 match
// the SQLSTATE classes 0A (feature not supported) and 23 (integrity constraint violation).
constexpr TavConditionCode kDriverDiag = 0xCF00;
constexpr TavConditionCode kNotSupported = 0x0A00;
constexpr TavConditionCode kUniqueViolation = 0x2300;

// `value` in decimal, zero-padded to `width` digits (value >= 0).
std::string Digits(int value, size_t width) {
  // The width test comes first because the subtraction is unsigned: for a value wider than `width`
  // it would wrap to a huge count. Such a value is returned uncut, so Digits(7, 2) gives "07" and
  // Digits(2024, 2) gives "2024".
  std::string out = std::to_string(value);
  return std::string(out.size() < width ? width - out.size() : 0, '0') + out;
}
std::string IsoDate(int year, int month, int day) {
  return Digits(year, 4) + "-" + Digits(month, 2) + "-" + Digits(day, 2);
}

// at() throws when the file is shorter than expected, so a truncated image fails the test instead
// of reading past the string. The cast to uint8_t keeps bytes from 0x80 up, such as the version
// 0xF5, from turning negative where char is signed.
uint8_t Byte(const std::string& b, size_t at) { return uint8_t(b.at(at)); }
// Low byte first, as .dbf headers store their lengths: bytes 0x61 0x00 give 97.
uint32_t Le16(const std::string& b, size_t at) { return uint32_t(Byte(b, at)) | uint32_t(Byte(b, at + 1)) << 8; }

// The (year - 1900, month, day) of today in UTC.
std::vector<uint8_t> TodayBytes() {
  using namespace std::chrono;
  // floor<days> drops the time of day from the system clock, which counts in UTC, so the result
  // does not depend on the machine's time zone.
  const year_month_day d{floor<days>(system_clock::now())};
  // The year has to fit one byte, hence the count from 1900: 2024 becomes 124.
  return {uint8_t(int(d.year()) - 1900), uint8_t(unsigned(d.month())), uint8_t(unsigned(d.day()))};
}

// One field descriptor as read from a .dbf image.
struct Field {
  std::string name;
  char type;
  int length;
  int decimals;
};

// Takes the field count from the stored header length and does not look for the 0x0D terminator,
// so it needs a header of exactly 32 bytes, 32 per field and the terminator. With two fields the
// length is 97: descriptors are read at 32 and 64, and 96 + 32 is past the end.
std::vector<Field> Fields(const std::string& dbf) {
  std::vector<Field> out;
  const uint32_t headerLength = Le16(dbf, 8);
  for (size_t at = 32; at + 32 <= headerLength; at += 32) {
    // The name area is 11 bytes filled up with zeros, so the text is cut at the first zero; a name
    // without one keeps all 11 bytes.
    std::string name(dbf.data() + at, 11);
    name.resize(name.find('\0') == std::string::npos ? 11 : name.find('\0'));
    out.push_back({name, char(dbf[at + 11]), Byte(dbf, at + 16), Byte(dbf, at + 17)});
  }
  return out;
}

// Lists names without their directory, subdirectories included but not entered. The sort is needed
// because directory_iterator promises no order and the tests compare whole lists.
std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class FoxDdlTest : public FoxClientTest {
 protected:
  // `file` may also name something in a subdirectory, such as "sub/more.cdx". The tests pass
  // lower-case names here: CREATE TABLE T1 is expected to make t1.dbf.
  std::string Path(const std::string& file) const { return mSchemaDir + "/" + file; }
  // Goes back to the disk on every call, so a string kept from an earlier call serves as the
  // "before" image in the tests that compare files.
  std::string Read(const std::string& file) const { return chantest::ReadFile(Path(file)); }

  // Runs `script` with /usr/bin/perl in the test's directory; its output
  // (standard error included) lands in *out. Answers the exit status.
  int Perl(const std::string& script, std::string* out) {
    return foxsql::RunScript("/usr/bin/perl", "pl", mDir, script, out);
  }

  // The (key, record number) stream of tag `tag` of `cdx` as the Perl
  // XBase CDX reader delivers it, one "key|recno" line each ("key" with
  // trailing blanks removed; numeric keys as Perl prints the number).
  std::string PerlTagStream(const std::string& cdx, const std::string& tag, const std::string& type) {
    // Path, tag and type land inside single-quoted Perl strings, so none of them may contain a
    // quote or a backslash. A tag that cannot be opened ends the script through die, which gives a
    // non-zero exit status with the reason in the output.
    const std::string script =
        "use strict; use XBase::Index;\n"
        "my $i = XBase::Index->new('" + Path(cdx) + "', 'tag' => '" + tag + "', 'type' => '" + type +
        "') or die XBase::Index->errstr;\n"
        "$i->prepare_select;\n"
        "while (my ($k, $v) = $i->fetch) { $k =~ s/ +$//; print \"$k|$v\\n\"; }\n";
    std::string out;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not
    // compile in a function that returns a string. After a failure the caller still compares
    // whatever was printed.
    EXPECT_EQ(Perl(script, &out), 0) << out;
    return out;
  }
};

// --- CREATE TABLE --------------------------------------------------------------------

TEST_F(FoxDdlTest, CharacterOverLimitBecomesMemoWithExactMemoFile) {
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  // The date is taken on both sides of the statement, and either one is accepted below, so a run
  // that crosses midnight UTC does not fail.
  const std::vector<uint8_t> before = TodayBytes();
  ASSERT_EQ(c.Exec("CREATE TABLE T1 (A CHARACTER(254), B CHARACTER(255))"), 1) << c.LastConditions();
  const std::vector<uint8_t> after = TodayBytes();

  const std::string dbf = Read("t1.dbf");
  // 32 bytes of header, 64 of descriptors, the 0x0D terminator and the 0x1A end mark make 98
  // bytes; no record lies between the last two.
  ASSERT_EQ(dbf.size(), 32u * 2 + 34);
  // The version byte tells a reader that a memo file belongs to the table; a table without memo
  // fields has 0x03 here.
  EXPECT_EQ(Byte(dbf, 0), 0xF5);
  const std::vector<uint8_t> date{Byte(dbf, 1), Byte(dbf, 2), Byte(dbf, 3)};
  EXPECT_TRUE(date == before || date == after);
  EXPECT_EQ(dbf.substr(4, 4), std::string(4, '\0'));  // no records
  // The header length, 97, is also the offset of the first record. That is why the terminator is
  // expected at 96 and the end mark at 97.
  EXPECT_EQ(Le16(dbf, 8), 32u * 2 + 33);
  // The deletion byte, 254 characters of A and the 10-character memo reference of B: 265 in all.
  // The 255 characters declared for B do not count towards the record.
  EXPECT_EQ(Le16(dbf, 10), 1u + 254 + 10);
  EXPECT_EQ(Byte(dbf, 28), 0);  // no structural index yet
  EXPECT_EQ(Byte(dbf, 29), 3);  // cp1252, the NAMES set
  EXPECT_EQ(Byte(dbf, 96), 0x0D);
  EXPECT_EQ(Byte(dbf, 97), 0x1A);
  const std::vector<Field> fields = Fields(dbf);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].name, "A");
  EXPECT_EQ(fields[0].type, 'C');
  EXPECT_EQ(fields[0].length, 254);
  EXPECT_EQ(fields[1].name, "B");
  EXPECT_EQ(fields[1].type, 'M');
  EXPECT_EQ(fields[1].length, 10);

  // The header takes 512 bytes, which is 8 blocks of 64, so the first free block is number 8.
  // Comparing the whole string also fixes the file's size and that its other bytes are zero.
  std::string fpt(512, '\0');
  fpt[3] = 8;      // next free block, big-endian
  fpt[7] = 0x40;   // block size 64, big-endian
  EXPECT_EQ(Read("t1.fpt"), fpt);
}

TEST_F(FoxDdlTest, SqlTypesMapToFieldsOfTheTable) {
  struct Case {
    const char* column;
    const char* sqlType;
    char type;
    int length;
    int decimals;
  };
  // Fixed-point fields get room for more than their digits: one character for the sign and, with
  // decimals, one for the point. NUMERIC(5,2) thus needs 5 + 1 + 1 = 7, NUMERIC(5) needs 6. VCH
  // and VMEMO show that the switch to a memo field at 255 holds for varying characters too.
  const Case cases[] = {
      {"NUM52", "NUMERIC(5,2)", 'N', 7, 2},     {"NUM5", "NUMERIC(5)", 'N', 6, 0},
      {"DEC41", "DECIMAL(4,1)", 'N', 6, 1},     {"INTG", "INTEGER", 'N', 12, 0},
      {"SMALL", "SMALLINT", 'N', 6, 0},         {"FLT", "FLOAT", 'N', 20, 8},
      {"RL", "REAL", 'N', 20, 8},               {"DBL", "DOUBLE PRECISION", 'N', 20, 8},
      {"DT", "DATE", 'D', 8, 0},                {"BITS", "BIT(16)", 'G', 10, 0},
      {"VBITS", "BIT VARYING(64)", 'G', 10, 0}, {"VCH", "CHARACTER VARYING(20)", 'C', 20, 0},
      {"CH1", "CHARACTER(1)", 'C', 1, 0},       {"VMEMO", "CHARACTER VARYING(255)", 'M', 10, 0},
  };
  std::string sql = "CREATE TABLE TYPES (";
  // The loop variable must be a reference: its address equals `cases` just for the first element,
  // which is how the leading comma is left out.
  for (const Case& k : cases) sql += std::string(&k == cases ? "" : ", ") + k.column + " " + k.sqlType;
  sql += ")";
  Client c;
  ASSERT_EQ(c.Exec(sql), 1) << c.LastConditions();
  const std::vector<Field> fields = Fields(Read("types.dbf"));
  // ASSERT, because the loop below indexes `cases` by the field's number and would run past its
  // end if the file had more fields.
  ASSERT_EQ(fields.size(), std::size(cases));
  for (size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(cases[i].sqlType);
    EXPECT_EQ(fields[i].name, cases[i].column);
    EXPECT_EQ(fields[i].type, cases[i].type);
    EXPECT_EQ(fields[i].length, cases[i].length);
    EXPECT_EQ(fields[i].decimals, cases[i].decimals);
  }
}

TEST_F(FoxDdlTest, TableWithoutMemoHasPlainVersionAndNoMemoFile) {
  Client c;
  ASSERT_EQ(c.Exec("CREATE TABLE PLAIN (A CHARACTER(10), N NUMERIC(5))"), 1) << c.LastConditions();
  // Memo fields decide both the version byte and the second file, so the two are checked together.
  EXPECT_EQ(Byte(Read("plain.dbf"), 0), 0x03);
  EXPECT_FALSE(fs::exists(Path("plain.fpt")));
}

TEST_F(FoxDdlTest, RefusedCreateTableLeavesNoFile) {
  struct Case {
    const char* name;
    const char* sql;
    TavConditionCode code;
    const char* text;
  };
  // The cases cover refusals found at different points. A TIMESTAMP after a memo column must leave
  // neither a .dbf nor a .fpt behind. The sixteen columns of 254 characters are each allowed alone
  // but add up to a record of 4065 bytes, and NUMERIC(20,2) would need a field of 22 characters.
  const Case cases[] = {
      {"timestamp column", "CREATE TABLE R1 (A TIMESTAMP)", kNotSupported, ""},
      {"time column", "CREATE TABLE R1 (A TIME)", kNotSupported, ""},
      {"default clause", "CREATE TABLE R1 (A CHARACTER(5) DEFAULT 'x')", kNotSupported, ""},
      {"not null", "CREATE TABLE R1 (A CHARACTER(5) NOT NULL)", kNotSupported, ""},
      {"refused type after a memo column", "CREATE TABLE R1 (M CHARACTER(255), A TIMESTAMP)", kNotSupported,
       ""},
      {"temporary table", "CREATE GLOBAL TEMPORARY TABLE R1 (A CHARACTER(5))", kNotSupported, ""},
      {"name over 8 characters", "CREATE TABLE LONGNAME9 (A CHARACTER(5))", kDriverDiag,
       "Table name can not be longer than 8 characters"},
      {"name over 8 characters with memo", "CREATE TABLE LONGNAME9 (A CHARACTER(256))", kDriverDiag,
       "Table name can not be longer than 8 characters"},
      {"lower-case delimited column", "CREATE TABLE R1 (\"a\" CHARACTER(5))", kDriverDiag,
       "Delimited identifier must be in upper case"},
      {"record too long", "CREATE TABLE R1 (A CHARACTER(254), B CHARACTER(254), C CHARACTER(254), "
       "D CHARACTER(254), E CHARACTER(254), F CHARACTER(254), G CHARACTER(254), H CHARACTER(254), "
       "I CHARACTER(254), J CHARACTER(254), K CHARACTER(254), L CHARACTER(254), M CHARACTER(254), "
       "N CHARACTER(254), O CHARACTER(254), P CHARACTER(254))", kDriverDiag, ""},
      {"numeric too wide", "CREATE TABLE R1 (A NUMERIC(20,2))", kDriverDiag, ""},
  };
  Client c;
  ASSERT_TRUE(c.Connected());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(c.Exec(k.sql), 0);
    EXPECT_TRUE(Holds(c.Last(), k.code, k.text)) << c.LastConditions();
    // Checked after each case, not once at the end, so a leftover file is reported under the case
    // that made it. Most cases share the name R1, and a leftover would also change the answer to
    // the next one.
    EXPECT_TRUE(DirectoryEntries(mSchemaDir).empty());
  }
}

TEST_F(FoxDdlTest, FailureAfterTheTableFileWasMadeRemovesIt) {
  // The memo file cannot be made (a directory has its name): the .dbf made
  // just before it is deleted again.
  fs::create_directories(Path("mm.fpt"));
  Client c;
  EXPECT_EQ(c.Exec("CREATE TABLE MM (A CHARACTER(255))"), 0);
  EXPECT_FALSE(c.LastConditions().empty());
  // The list must hold the blocking directory alone: mm.dbf is gone, and the clean-up did not take
  // away the mm.fpt that this statement had not made.
  EXPECT_EQ(DirectoryEntries(mSchemaDir), (std::vector<std::string>{"mm.fpt"}));
  EXPECT_TRUE(fs::is_directory(Path("mm.fpt")));
}

TEST_F(FoxDdlTest, LeftoverStructuralIndexRefusesTheName) {
  // A new table would mount it, with keys of records it does not have.
  chantest::WriteFile(Path("lone.cdx"), "old index");
  Client c;
  EXPECT_EQ(c.Exec("CREATE TABLE LONE (A CHARACTER(4))"), 0);
  // No lone.dbf exists, yet the name counts as taken: the index file alone is enough for the
  // refusal.
  EXPECT_TRUE(Holds(c.Last(), kDriverDiag, "Table already exists")) << c.LastConditions();
  EXPECT_EQ(DirectoryEntries(mSchemaDir), (std::vector<std::string>{"lone.cdx"}));
  EXPECT_EQ(Read("lone.cdx"), "old index");
}

TEST_F(FoxDdlTest, TableConstraintIsIgnored) {
  Client c;
  // Unlike NOT NULL and DEFAULT on a column, which are refused, a table constraint is accepted
  // without effect: it adds no field and no index.
  ASSERT_EQ(c.Exec("CREATE TABLE PK (A CHARACTER(4), B INTEGER, PRIMARY KEY (A))"), 1) << c.LastConditions();
  EXPECT_EQ(Fields(Read("pk.dbf")).size(), 2u);
  EXPECT_FALSE(fs::exists(Path("pk.cdx")));
}

TEST_F(FoxDdlTest, CreatingAnExistingTableFailsAndLeavesItUnchanged) {
  Client c;
  ASSERT_EQ(c.Exec("CREATE TABLE OLD (A CHARACTER(4), M CHARACTER(256))"), 1) << c.LastConditions();
  // The row puts data in both files, so a later truncation or rewrite of either would show in the
  // byte comparison.
  ASSERT_EQ(c.Exec("INSERT INTO OLD VALUES ('abcd', 'a memo text')"), 1) << c.LastConditions();
  const std::string dbf = Read("old.dbf");
  const std::string fpt = Read("old.fpt");
  // The second definition has other columns and a memo field of its own, so even a partly done
  // creation would change old.dbf or old.fpt.
  EXPECT_EQ(c.Exec("CREATE TABLE OLD (X CHARACTER(255), Y INTEGER)"), 0);
  EXPECT_TRUE(Holds(c.Last(), kDriverDiag, "Table already exists")) << c.LastConditions();
  EXPECT_EQ(Read("old.dbf"), dbf);
  EXPECT_EQ(Read("old.fpt"), fpt);
}

TEST_F(FoxDdlTest, CreatedTableIsReadByBothPythonReaders) {
  Client c;
  ASSERT_EQ(c.Exec("CREATE TABLE PY (ITEM CHARACTER(12), PRICE NUMERIC(5,2), QTY INTEGER, SOLD DATE, "
                   "NOTE CHARACTER VARYING(256))"),
            1)
      << c.LastConditions();
  ASSERT_EQ(c.Exec("INSERT INTO PY VALUES ('bolt', 12.5, 40, DATE '2024-02-29', 'long note')"), 1)
      << c.LastConditions();
  ASSERT_EQ(c.Exec("INSERT INTO PY VALUES ('nut', -3.25, 7, DATE '1999-12-31', 'n')"), 1) << c.LastConditions();
  // The text goes into the scripts without quotes around it, so it has to be a complete Python
  // expression for the path.
  const std::string path = foxsql::PyText(Path("py.dbf"));
  const std::vector<uint8_t> today = TodayBytes();
  // Built without zero padding, to match the plain %d-%d-%d that the first script prints.
  const std::string expectedDate = std::to_string(1900 + today[0]) + "-" + std::to_string(today[1]) + "-" +
                                   std::to_string(today[2]);

  std::string out;
  ASSERT_EQ(Python("from dbfread import DBF\n"
                   "t = DBF(" + path + ", load=True)\n"
                   "d = t.date\n"
                   "print('%d-%d-%d' % (d.year, d.month, d.day))\n"
                   "for f in t.fields: print(f.name, f.type, f.length, f.decimal_count)\n"
                   "for r in t.records: print(repr(r['ITEM']), r['PRICE'], r['QTY'], r['SOLD'], repr(r['NOTE']))\n",
                   &out),
            0)
      << out;
  // QTY has no decimals and so comes back as the integer 40, not 40.0. The note is read from the
  // memo file through the block number in the record, which checks that the two files fit
  // together.
  EXPECT_EQ(out, expectedDate + "\n"
                 "ITEM C 12 0\nPRICE N 7 2\nQTY N 12 0\nSOLD D 8 0\nNOTE M 10 0\n"
                 "'bolt' 12.5 40 2024-02-29 'long note'\n"
                 "'nut' -3.25 7 1999-12-31 'n'\n");

  // A second reader with its own parsing of the same files. It returns character values with their
  // padding, hence the strip calls, and lists field names in lower case. A stored year byte of 124
  // is expected as 2124 here.
  ASSERT_EQ(Python("import dbf\n"
                   "t = dbf.Table(" + path + ")\n"
                   "t.open(dbf.READ_ONLY)\n"
                   "print(t.last_update)\n"
                   "for n in t.field_names:\n"
                   "    i = t.field_info(n)\n"
                   "    print(n, chr(i.field_type), i.length, i.decimal)\n"
                   "for r in t: print(repr(r.item.strip()), r.price, r.qty, r.sold, repr(r.note.strip()))\n"
                   "t.close()\n",
                   &out),
            0)
      << out;
  // python-dbf reads the year byte as years since 2000 (its own reading;
  // dbfread above and the table's updates count from 1900).
  EXPECT_EQ(out, IsoDate(2000 + today[0], today[1], today[2]) + "\n"
                 "item C 12 0\nprice N 7 2\nqty N 12 0\nsold D 8 0\nnote M 10 0\n"
                 "'bolt' 12.5 40 2024-02-29 'long note'\n"
                 "'nut' -3.25 7 1999-12-31 'n'\n");
}

// --- DROP TABLE ----------------------------------------------------------------------

TEST_F(FoxDdlTest, DropTableRemovesEveryFileOfTheTable) {
  Client c;
  ASSERT_EQ(c.Exec("CREATE TABLE GONE (A CHARACTER(4), M CHARACTER(255))"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("CREATE INDEX IA ON GONE (A)"), 1) << c.LastConditions();
  fs::create_directories(mSchemaDir + "/sub");
  chantest::WriteFile(Path("extra.idx"), "x");
  chantest::WriteFile(Path("sub/more.cdx"), "y");
  // The profile names index files beside the structural one, with paths relative to the schema
  // directory. IND1 and IND2 must be deleted, the second from a subdirectory; IND3 names no
  // existing file and must not make the drop fail.
  chantest::WriteFile(Path("gone.ini"), "[TAV]\nIND1=extra.idx\nIND2=sub/more.cdx\nIND3=missing.cdx\n");
  chantest::WriteFile(Path("keep.dbf"), "not this table");
  // Without this check the test would also pass if CREATE INDEX had made no file to remove.
  ASSERT_TRUE(fs::exists(Path("gone.cdx")));
  ASSERT_EQ(c.Exec("DROP TABLE GONE RESTRICT"), 1) << c.LastConditions();
  // gone.dbf, gone.fpt, gone.cdx, gone.ini and extra.idx have all disappeared. The subdirectory
  // stays although its one file was deleted, and the other table is untouched.
  EXPECT_EQ(DirectoryEntries(mSchemaDir), (std::vector<std::string>{"keep.dbf", "sub"}));
  EXPECT_TRUE(fs::is_empty(mSchemaDir + "/sub"));
}

TEST_F(FoxDdlTest, DropOfAMissingTableIsRefused) {
  Client c;
  EXPECT_EQ(c.Exec("DROP TABLE NOSUCH CASCADE"), 0);
  EXPECT_TRUE(Holds(c.Last(), kDriverDiag, "Table (NOSUCH.dbf file) does not exist")) << c.LastConditions();
}

TEST_F(FoxDdlTest, DropTableLeavesIndexFilesOutsideTheSchemaDirectory) {
  // The profile is text from outside: an entry that climbs out of the
  // directory, or one that names an absolute path, deletes nothing outside.
  const std::string outside = mCatalogDir + "/outside.cdx";
  const std::string far = mDir + "/far.cdx";
  chantest::WriteFile(outside, "keep me");
  chantest::WriteFile(far, "keep me too");
  // The link's own path lies inside the schema directory, so a check of the path text alone would
  // accept it; what gives it away is where it resolves to.
  fs::create_symlink(far, Path("link.cdx"));
  Client c;
  ASSERT_EQ(c.Exec("CREATE TABLE ESC (A CHARACTER(4))"), 1) << c.LastConditions();
  // Inside the directory, but no index file: another table's files, a
  // directory, the directory itself.
  ASSERT_EQ(c.Exec("CREATE TABLE OTHER (A CHARACTER(255))"), 1) << c.LastConditions();
  fs::create_directories(Path("sub"));
  chantest::WriteFile(Path("other.ini"), "[TAV]\n");
  // IND1 and IND4 climb out, the latter with a detour in the middle; IND2 is absolute. IND5 to
  // IND7 name another table's files, one in upper case, and IND8 to IND10 are a directory, the
  // schema directory and an empty value.
  chantest::WriteFile(Path("esc.ini"), "[TAV]\nIND1=../outside.cdx\nIND2=" + far +
                                           "\nIND3=link.cdx\nIND4=../s/../outside.cdx\nIND5=other.dbf\n"
                                           "IND6=OTHER.FPT\nIND7=other.ini\nIND8=sub\nIND9=.\nIND10=\n");
  // The drop itself succeeds: entries that may not be deleted are passed over and do not stop the
  // removal of the table's own files.
  ASSERT_EQ(c.Exec("DROP TABLE ESC RESTRICT"), 1) << c.LastConditions();
  EXPECT_EQ(DirectoryEntries(mSchemaDir),
            (std::vector<std::string>{"link.cdx", "other.dbf", "other.fpt", "other.ini", "sub"}));
  EXPECT_EQ(chantest::ReadFile(outside), "keep me");
  EXPECT_EQ(chantest::ReadFile(far), "keep me too");
  EXPECT_FALSE(fs::exists(Path("esc.dbf")));
  EXPECT_FALSE(fs::exists(Path("esc.ini")));
  // The link itself resolves outside: it is left as well.
  EXPECT_TRUE(fs::is_symlink(Path("link.cdx")));
}

// --- CREATE INDEX --------------------------------------------------------------------

class FoxIndexTest : public FoxDdlTest {
 protected:
  // A table LOG with a logical and a character column, written directly
  // (no SQL type makes a logical field).
  void WriteLogicalTable() {
    // Records built from these fields are 8 bytes long: the deletion byte, one for FLAG and six
    // for NAME, so the first is " Tone   ". The default options give version 0x03 and a zero index
    // flag.
    const std::vector<foxtest::FieldSpec> fields{{"FLAG", 'L', 1, 0}, {"NAME", 'C', 6, 0}};
    chantest::WriteFile(Path("log.dbf"),
                        foxtest::DbfImage({}, fields,
                                          {foxtest::DbfRecord(fields, {"T", "one"}),
                                           foxtest::DbfRecord(fields, {"F", "two"})}));
  }
};

TEST_F(FoxIndexTest, LogicalColumnAloneIsJudgedByTheCompiler) {
  WriteLogicalTable();
  Client c;
  EXPECT_EQ(c.Exec("CREATE INDEX LF ON LOG (FLAG)"), 0);
  // A single column goes to the index expression compiler as it is, so the refusal carries the
  // compiler's syntax error as well as the general message about the expression.
  EXPECT_TRUE(Holds(c.Last(), kDriverDiag, "Syntax error in index expression")) << c.LastConditions();
  EXPECT_TRUE(Holds(c.Last(), kDriverDiag, "Can not parse index expression")) << c.LastConditions();
  EXPECT_EQ(Byte(Read("log.dbf"), 28), 0);
  EXPECT_FALSE(fs::exists(Path("log.cdx")));
}

TEST_F(FoxIndexTest, LogicalColumnAmongSeveralIsRefusedBeforeCompiling) {
  WriteLogicalTable();
  Client c;
  EXPECT_EQ(c.Exec("CREATE INDEX LF ON LOG (NAME, FLAG)"), 0);
  EXPECT_TRUE(Holds(c.Last(), kDriverDiag, "Memo, Generic or Logical column can not be indexed"))
      << c.LastConditions();
  // The absent parse message is what shows that the column types were checked before an expression
  // was compiled. With one column the same field type is refused later and with other texts.
  EXPECT_FALSE(Holds(c.Last(), kDriverDiag, "Can not parse index expression")) << c.LastConditions();
  EXPECT_FALSE(fs::exists(Path("log.cdx")));
}

TEST_F(FoxIndexTest, RefusedIndexesLeaveTheTableUnindexed) {
  struct Case {
    const char* name;
    const char* sql;
    const char* text;
  };
  // The memo column gives different texts alone and among several, because a single column is
  // judged by the expression compiler. The names are just over a limit or clearly absent:
  // ELEVENCHARS has 11 characters, LONGNAME9 has 9.
  const Case cases[] = {
      {"memo among several", "CREATE INDEX X ON R (A, M)", "Memo, Generic or Logical column can not be indexed"},
      {"general among several", "CREATE INDEX X ON R (G, A)", "Memo, Generic or Logical column can not be indexed"},
      {"unknown column", "CREATE INDEX X ON R (A, NOPE)", "Column does not exist"},
      {"memo alone", "CREATE INDEX X ON R (M)", "Memo or Generic column can not be used in expression"},
      {"lower-case delimited name", "CREATE INDEX \"x\" ON R (A)", "Delimited identifier must be in upper case"},
      {"tag name too long", "CREATE INDEX ELEVENCHARS ON R (A)", "Invalid tag name length"},
      {"table over 8 characters", "CREATE INDEX X ON LONGNAME9 (A)", "Table name can not be longer than 8"},
      {"missing table", "CREATE INDEX X ON NOSUCH (A)", "does not exist"},
  };
  Client c;
  ASSERT_EQ(c.Exec("CREATE TABLE R (A CHARACTER(4), M CHARACTER(256), G BIT(8))"), 1) << c.LastConditions();
  // One image serves every case, since no refused statement may change a byte of the table, the
  // index flag at byte 28 included.
  const std::string dbf = Read("r.dbf");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(c.Exec(k.sql), 0);
    EXPECT_TRUE(Holds(c.Last(), kDriverDiag, k.text)) << c.LastConditions();
    EXPECT_EQ(Read("r.dbf"), dbf);
    EXPECT_FALSE(fs::exists(Path("r.cdx")));
  }
}

TEST_F(FoxIndexTest, SeveralColumnsBuildTheExpressionStoredInTheIndexFile) {
  Client c;
  ASSERT_EQ(c.Exec("CREATE TABLE EX (A CHARACTER(10), D DATE, N NUMERIC(5,2))"), 1) << c.LastConditions();
  // Columns of different types are joined into one character key, so the date has to become text.
  // DTOS gives year, month and day in that order, which sorts as text in date order.
  ASSERT_EQ(c.Exec("CREATE INDEX AD ON EX (A, D)"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("CREATE INDEX AN ON EX (A, N)"), 1) << c.LastConditions();
  const std::string cdx = Read("ex.cdx");
  // Each expression is stored followed by its terminating zero byte.
  EXPECT_NE(cdx.find(std::string("A + DTOS(D)") + '\0'), std::string::npos);
  // STR takes its width and decimals from the field: NUMERIC(5,2) is stored 7 wide with 2
  // decimals. The zero is added as a char, because one inside the literal would be lost when the
  // string is built from it.
  EXPECT_NE(cdx.find(std::string("A + STR(N,7,2)") + '\0'), std::string::npos);
  EXPECT_EQ(Byte(Read("ex.dbf"), 28), 1);
}

TEST_F(FoxIndexTest, TableOpenInThisConnectionIsLockedByParser) {
  Client c;
  ASSERT_EQ(c.Exec("CREATE TABLE BUSY (A CHARACTER(4))"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("INSERT INTO BUSY VALUES ('x')"), 1) << c.LastConditions();
  // The cursor is opened on the client's own session, so the table is held by the same connection
  // that then asks for the index.
  auto statement = std::make_unique<CTavSqlStmt>();
  ASSERT_EQ(statement->Prepare(&c.Session(), proxytest::Wide("SELECT A FROM BUSY")), 1);
  auto cursor = std::make_unique<CTavClientCursor>();
  ASSERT_EQ(cursor->Declare(statement.get(), CTavIdent("OPEN1"), 0, 0), 1);
  ASSERT_EQ(cursor->Open(), 1) << foxclient::Conditions(*cursor);
  EXPECT_EQ(c.Exec("CREATE INDEX IA ON BUSY (A)"), 0);
  EXPECT_TRUE(Holds(c.Last(), kDriverDiag, "Table is locked by parser")) << c.LastConditions();
  EXPECT_FALSE(fs::exists(Path("busy.cdx")));
  // The cursor goes before the statement whose pointer it was declared with, and both go before
  // the session they use.
  cursor->Close();
  cursor.reset();
  statement.reset();
}

TEST_F(FoxIndexTest, TableOpenElsewhereCannotBeIndexed) {
  Client c;
  ASSERT_EQ(c.Exec("CREATE TABLE SHR (A CHARACTER(4))"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("INSERT INTO SHR VALUES ('x')"), 1) << c.LastConditions();
  {
    // Another process: a second session, a second tavfxp, with a cursor open.
    Client other;
    // This client and its cursor live in the inner block, so they are gone before the next block
    // starts and each block tests a single holder of the file.
    ASSERT_TRUE(other.Connected());
    auto statement = std::make_unique<CTavSqlStmt>();
    ASSERT_EQ(statement->Prepare(&other.Session(), proxytest::Wide("SELECT A FROM SHR")), 1);
    auto cursor = std::make_unique<CTavClientCursor>();
    ASSERT_EQ(cursor->Declare(statement.get(), CTavIdent("OTHER"), 0, 0), 1);
    ASSERT_EQ(cursor->Open(), 1) << foxclient::Conditions(*cursor);
    EXPECT_EQ(c.Exec("CREATE INDEX IA ON SHR (A)"), 0);
    // Just the presence of a condition is checked, not its text, unlike the case of a table open
    // in the same connection.
    EXPECT_FALSE(c.LastConditions().empty());
    EXPECT_FALSE(fs::exists(Path("shr.cdx")));
    cursor->Close();
  }
  {
    // A shared open of the file in this process.
    CTavFile file;
    ASSERT_EQ(file.Open(CTavUcStr(Path("shr.dbf").c_str()), kTavFileRead), 1);
    EXPECT_EQ(c.Exec("CREATE INDEX IA ON SHR (A)"), 0);
    EXPECT_FALSE(c.LastConditions().empty());
    EXPECT_FALSE(fs::exists(Path("shr.cdx")));
    file.Close();
  }
  // The same statement passes once both holders are gone, which proves that the refusals came from
  // the open files and not from the table or the statement.
  EXPECT_EQ(c.Exec("CREATE INDEX IA ON SHR (A)"), 1) << c.LastConditions();
}

TEST_F(FoxIndexTest, UniqueIndexOverDuplicatesFailsAndLeavesTheHeaderFlag) {
  Client c;
  ASSERT_EQ(c.Exec("CREATE TABLE DUP (A CHARACTER(4), N INTEGER)"), 1) << c.LastConditions();
  for (const char* row : {"('b', 1)", "('a', 2)", "('b', 3)"})
    ASSERT_EQ(c.Exec(std::string("INSERT INTO DUP VALUES ") + row), 1) << c.LastConditions();
  // Key 'b' stands in records 1 and 3, so the build has to fail. The index flag must still be 0
  // afterwards, or the header would announce an index that was not completed.
  EXPECT_EQ(c.Exec("CREATE UNIQUE INDEX UA ON DUP (A)"), 0);
  EXPECT_TRUE(Holds(c.Last(), kUniqueViolation)) << c.LastConditions();
  EXPECT_EQ(Byte(Read("dup.dbf"), 28), 0);
  // Numeric keys: the record numbers differ, the keys do not.
  ASSERT_EQ(c.Exec("INSERT INTO DUP VALUES ('c', 3)"), 1) << c.LastConditions();
  // N now holds 1, 2, 3, 3, with the duplicate in records 3 and 4.
  EXPECT_EQ(c.Exec("CREATE UNIQUE INDEX UN ON DUP (N)"), 0);
  EXPECT_TRUE(Holds(c.Last(), kUniqueViolation)) << c.LastConditions();
  EXPECT_EQ(Byte(Read("dup.dbf"), 28), 0);
  // Distinct keys pass, and so does a plain index over the duplicates.
  ASSERT_EQ(c.Exec("CREATE UNIQUE INDEX UAN ON DUP (A, N)"), 1) << c.LastConditions();
  // The pairs (b,1), (a,2), (b,3) and (c,3) all differ although each column alone has duplicates.
  // The insert at the end repeats (a,2) and must be refused by this tag.
  EXPECT_EQ(Byte(Read("dup.dbf"), 28), 1);
  ASSERT_EQ(c.Exec("CREATE INDEX PA ON DUP (A)"), 1) << c.LastConditions();
  // The unique tag refuses a new duplicate.
  EXPECT_EQ(c.Exec("INSERT INTO DUP VALUES ('a', 2)"), 0);
}

TEST_F(FoxIndexTest, CreatedTableIsFilledAndReadThroughAnIndexedLookup) {
  Client c;
  ASSERT_EQ(c.Exec("CREATE TABLE STOCK (CODE CHARACTER(6), QTY INTEGER, NOTE CHARACTER(255))"), 1)
      << c.LastConditions();
  // The index is made while the table is empty, so its keys all come from the inserts below and
  // the lookups test how inserts maintain it.
  ASSERT_EQ(c.Exec("CREATE INDEX CODE ON STOCK (CODE)"), 1) << c.LastConditions();
  // The rows arrive out of key order. A1X begins with A1, so a lookup that compared just the given
  // characters would find two rows instead of one.
  const char* rows[][2] = {{"K7", "70"}, {"A1", "10"}, {"Z9", "90"}, {"K2", "20"}, {"A1X", "11"}};
  for (const auto& r : rows)
    ASSERT_EQ(c.Exec(std::string("INSERT INTO STOCK VALUES ('") + r[0] + "', " + r[1] + ", 'n " + r[0] + "')"), 1)
        << c.LastConditions();
  Rows result;
  ASSERT_EQ(c.Query("SELECT CODE, QTY, NOTE FROM STOCK WHERE CODE = 'A1'", &result), 1) << c.LastConditions();
  ASSERT_EQ(result.size(), 1u);
  // Compares the first two characters, so the test accepts a value with or without the padding to
  // the column's 6 characters.
  EXPECT_EQ(result[0][0].substr(0, 2), "A1");
  EXPECT_EQ(std::stod(result[0][1]), 10.0);
  EXPECT_EQ(result[0][2], "n A1");
  ASSERT_EQ(c.Query("SELECT QTY FROM STOCK WHERE CODE = 'K2'", &result), 1) << c.LastConditions();
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(std::stod(result[0][0]), 20.0);
  // 'B' falls between A1X and K2: the search ends on a neighbouring key, which must not be
  // returned. The empty result also relies on Query replacing the earlier contents of `result`.
  ASSERT_EQ(c.Query("SELECT QTY FROM STOCK WHERE CODE = 'B'", &result), 1) << c.LastConditions();
  EXPECT_TRUE(result.empty());
}

TEST_F(FoxIndexTest, DeletedRecordsAreIndexedToo) {
  Client c;
  ASSERT_EQ(c.Exec("CREATE TABLE DEL (A CHARACTER(4))"), 1) << c.LastConditions();
  for (const char* v : {"c", "a", "b"})
    ASSERT_EQ(c.Exec(std::string("INSERT INTO DEL VALUES ('") + v + "')"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("DELETE FROM DEL WHERE A = 'a'"), 1) << c.LastConditions();
  // A record is 5 bytes long, the deletion byte and 4 characters, so header length + 5 is the
  // deletion byte of record 2. The check makes sure the row is still in the file, merely marked,
  // when the index is built.
  ASSERT_EQ(Read("del.dbf").at(Le16(Read("del.dbf"), 8) + 5), '*');  // record 2 is marked
  ASSERT_EQ(c.Exec("CREATE INDEX A ON DEL (A)"), 1) << c.LastConditions();
  // Inserted as c, a, b, the records sort as 2, 3, 1. The deleted 'a' keeps its key, so the query
  // for it further down must come back empty because of the mark in the record, not because the
  // key is missing.
  EXPECT_EQ(PerlTagStream("del.cdx", "A", "C"), "a|2\nb|3\nc|1\n");
  Rows rows;
  ASSERT_EQ(c.Query("SELECT A FROM DEL WHERE A = 'b'", &rows), 1) << c.LastConditions();
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(c.Query("SELECT A FROM DEL WHERE A = 'a'", &rows), 1) << c.LastConditions();
  EXPECT_TRUE(rows.empty());
}

// The Perl XBase reader reads character tags (type 'C', compound keys
// included) and numeric tags (type 'N', keys decoded as doubles) of our
// compound .cdx, several tags per file. It cannot read date tags as dates:
// that needs Time::JulianDay, which Debian's package does not bring; a date
// tag is read with type 'N' and compared as its day number.
TEST_F(FoxIndexTest, PerlReaderSeesEachTagInKeyOrder) {
  struct Row {
    std::string code;
    int qty;
    int year, month, day;
  };
  // The rows cover ties and edges: "apple" occurs twice, as does 2020-03-01, the quantities
  // include a negative and a zero, and the dates include a leap day and one next to the 1970
  // epoch.
  const std::vector<Row> data{{"pear", 5, 2020, 3, 1},  {"apple", 12, 1999, 12, 31}, {"fig", -3, 2024, 2, 29},
                              {"apple", 7, 2001, 1, 1}, {"kiwi", 0, 1970, 1, 2},     {"date", 40, 2020, 3, 1}};
  Client c;
  ASSERT_EQ(c.Exec("CREATE TABLE FRUIT (CODE CHARACTER(8), QTY INTEGER, D DATE)"), 1) << c.LastConditions();
  for (const Row& r : data) {
    ASSERT_EQ(c.Exec("INSERT INTO FRUIT VALUES ('" + r.code + "', " + std::to_string(r.qty) + ", DATE '" +
                     IsoDate(r.year, r.month, r.day) + "')"),
              1)
        << c.LastConditions();
  }
  ASSERT_EQ(c.Exec("CREATE INDEX CODE ON FRUIT (CODE)"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("CREATE INDEX QTY ON FRUIT (QTY)"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("CREATE INDEX CD ON FRUIT (CODE, D)"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("CREATE INDEX D ON FRUIT (D)"), 1) << c.LastConditions();

  // Expected streams from the rows alone: sort on (key, record number).
  auto stream = [&](auto key) {
    // The pair's first type follows from what `key` returns, so one lambda serves text and numeric
    // keys. Pairs compare by key and then by record number, which puts the two apples in the order
    // 2, 4.
    std::vector<std::pair<decltype(key(data[0])), size_t>> keyed;
    for (size_t i = 0; i < data.size(); ++i) keyed.emplace_back(key(data[i]), i + 1);
    std::sort(keyed.begin(), keyed.end());
    return keyed;
  };
  auto text = [](const auto& keyed, auto print) {
    std::string out;
    // Same "key|recno" line as the Perl script prints, so the two streams can be compared as whole
    // strings.
    for (const auto& [k, recno] : keyed) out += print(k) + "|" + std::to_string(recno) + "\n";
    return out;
  };
  auto same = [](const std::string& s) { return s; };
  auto number = [](long long v) { return std::to_string(v); };
  auto dtos = [](const Row& r) { return Digits(r.year, 4) + Digits(r.month, 2) + Digits(r.day, 2); };
  auto dayNumber = [](const Row& r) {
    using namespace std::chrono;
    const sys_days d = year_month_day{year{r.year}, month{unsigned(r.month)}, day{unsigned(r.day)}};
    // The constant is the Julian day number of 1970-01-01, the day the clock counts from:
    // 1970-01-02 becomes 2440589 and 2020-03-01 becomes 2458910.
    return (long long)(d.time_since_epoch().count()) + 2440588;  // Julian day number
  };

  EXPECT_EQ(PerlTagStream("fruit.cdx", "CODE", "C"), text(stream([](const Row& r) { return r.code; }), same));
  // Numeric order, not text order: -3, 0, 5, 7, 12, 40, from records 3, 5, 1, 4, 2, 6. As text, 12
  // would come before 5.
  EXPECT_EQ(PerlTagStream("fruit.cdx", "QTY", "N"),
            text(stream([](const Row& r) { return (long long)r.qty; }), number));
  EXPECT_EQ(PerlTagStream("fruit.cdx", "CD", "C"), text(stream([&](const Row& r) {
                                                          std::string code = r.code;
                                                          // The code fills its whole field width in a compound
                                                          // key, so the date starts at the ninth character:
                                                          // "apple   19991231" for record 2, then "apple
                                                          // 20010101" for record 4. These blanks stay in the
                                                          // stream, as the script strips trailing ones alone.
                                                          code.resize(8, ' ');
                                                          return code + dtos(r);
                                                        }),
                                                        same));
  EXPECT_EQ(PerlTagStream("fruit.cdx", "D", "N"), text(stream(dayNumber), number));
}

}  // namespace
