// Tests of the .dbf table: opening and its refusals, the per-table profile,
// the field mapping, inserts and updates with their tags (unique refusals
// that leave every file as it was), memo blocks and their limits, the index
// description, record locks seen from another process, and the parts
// fixture read against a test-side decode and against python3-dbfread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "drivers/fox/cdx.h"
#include "drivers/fox/cdxset.h"
#include "drivers/fox/connection.h"
#include "drivers/fox/diag.h"
#include "drivers/fox/indexexpr.h"
#include "drivers/fox/keyplan.h"
#include "drivers/fox/layout.h"
#include "drivers/fox/table.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/file.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/thread_block.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tests/fox/cdxcheck.h"
#include "tests/fox/dbfimage.h"
#include "tests/fox/dbfread.h"
#include "tests/fox/foxtest.h"
#include "tests/fox/schemadir.h"
#include "tests/fox/tablecheck.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using foxtest::EmptyFpt;
using foxtest::FieldSpec;
using foxtest::Raised;
using foxtest::ReadAll;

// A .dbf image of the fields and raw records (each without the deletion
// byte, which is ' ').
std::string MakeDbf(const std::vector<FieldSpec>& fields, const std::vector<std::string>& records,
                    uint8_t version, int recordLengthDelta = 0) {
  // The live mark is put in front here, so a caller's record text is just the field bytes, each
  // padded to its field's width. A test that needs a header at odds with its records passes
  // recordLengthDelta, which changes the stored length and not the bytes.
  std::vector<std::string> raw;
  for (const std::string& r : records) raw.push_back(" " + r);
  return foxtest::DbfImage({.version = version, .recordLengthDelta = recordLengthDelta}, fields, raw);
}

// Fixture for the table tests. Its helpers write .dbf, .cdx and value rows from plain texts, run
// the table's calls and read the results back from disk. They report a raised condition code as
// their answer, 0 meaning success, while messages and warnings collect in mArea, where Posted and
// LastText look for them.
class FoxTableTest : public foxtest::SchemaDirTest {
 protected:
  FoxTableTest() : SchemaDirTest(20, "tavfoxtable") {}
  // Searches the whole area, so a code posted by an earlier step still counts until the area is
  // cleared. That is why tests that expect a code to be absent clear mArea just before the call
  // they check.
  bool Posted(TavConditionCode code) {
    for (int32_t i = 0; i < mArea.Count(); ++i)
      if (mArea.Code(i) == code) return true;
    return false;
  }
  // The last message posted, "" for none.
  std::string LastText() { return mArea.Count() > 0 ? foxtest::Narrow(*mArea.Message(mArea.Count() - 1)) : ""; }

  // The column list of `fields` (the layout a table of them has).
  void Columns(CTavFoxColumnList& columns, const std::vector<FieldSpec>& fields) {
    // The order matters: the count is set first, then the columns are defined by position, and
    // ComputeLayout comes last because it works from the finished definitions. An ASSERT here
    // leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(columns.SetColumnCount(int32_t(fields.size()), mCharSet), 1);
    for (size_t i = 0; i < fields.size(); ++i) {
      // 'C' has no case of its own and keeps this default, as does a letter the switch does not
      // know. 'N' and 'F' both become numeric; the difference between DECIMAL and DOUBLE PRECISION
      // shows up later, in the table's own column types.
      int32_t type = kTavFoxColChar;
      switch (fields[i].type) {
        case 'N':
        case 'F': type = kTavFoxColNumeric; break;
        case 'L': type = kTavFoxColLogical; break;
        case 'D': type = kTavFoxColDate; break;
        case 'M': type = kTavFoxColMemo; break;
        case 'G': type = kTavFoxColGeneral; break;
        default: break;
      }
      ASSERT_EQ(columns.DefineColumn(int32_t(i), CTavUcStr(fields[i].name), type, fields[i].length,
                                     fields[i].decimals),
                1);
    }
    ASSERT_EQ(columns.ComputeLayout(), 1);
  }

  // One index tag to build. `unique` is handed to CreateTag as it stands: 1 makes the tag refuse a
  // key it already holds, 0 lets keys repeat.
  struct TagSpec {
    const char* name;
    const char* expression;
    int32_t unique;
  };
  // Builds the tags, empty, into the compound file `cdxName` (made when
  // missing) for a table of `fields`.
  void MakeTags(const std::string& cdxName, const std::vector<FieldSpec>& fields,
                const std::vector<TagSpec>& tags) {
    // The tags are built against a column list made from the same field specs as the table, so the
    // expressions find the columns at the offsets the records use. No records are read here: a
    // table that already had some would be left with tags lacking their keys, so call this while
    // the table is empty.
    CTavFoxColumnList columns;
    ASSERT_NO_FATAL_FAILURE(Columns(columns, fields));
    CTavCdxIndexSet set;
    CTavUcStr path(Path(cdxName).c_str());
    // OpenAll takes a list of paths ended by a null pointer, so the second entry has to stay.
    const CTavUcStr* paths[] = {&path, nullptr};
    ASSERT_EQ(Raised([&] { set.OpenAll(paths, &columns, 0, mCharSet, CTavUcStr("")); }), 0u) << LastText();
    for (const auto& tag : tags) {
      CTavFoxIndexExpr expr;
      ASSERT_EQ(Raised([&] { expr.Compile(CTavUcStr(tag.expression), &columns, 0, mCharSet, CTavUcStr("")); }),
                0u)
          << tag.expression;
      // The plan is built from the compiled expression in two steps, Prepare and then Finish, and
      // its rows go to CreateTag. Both objects live in the loop body, so they are still there when
      // CreateTag reads the rows and are made afresh for the next tag.
      CTavFoxKeyPlan plan;
      ASSERT_EQ(Raised([&] {
                  plan.Prepare(&expr);
                  plan.Finish();
                }),
                0u);
      int answer = 0;
      ASSERT_EQ(Raised([&] {
                  answer = set.CreateTag(CTavUcStr(tag.name), &columns, CTavUcStr(tag.expression), tag.unique, 0,
                                         0, plan.Rows());
                }),
                0u)
          << tag.name << ": " << LastText();
      ASSERT_EQ(answer, 1) << tag.name;
    }
  }
  // An empty table "<file>.dbf" with the structural flag set and its tags
  // in "<file>.cdx".
  void MakeIndexed(const std::string& file, const std::vector<FieldSpec>& fields, const std::vector<TagSpec>& tags,
                   uint8_t version = 0x03) {
    // Byte 28 is changed in the image before it is written, as it tells the table that a
    // structural index of the same name belongs to it. The .cdx must then exist before the table
    // is opened, which is why this helper makes both files.
    std::string dbf = MakeDbf(fields, {}, version);
    dbf[28] = 1;
    Write(file + ".dbf", dbf);
    ASSERT_NO_FATAL_FAILURE(MakeTags(file + ".cdx", fields, tags));
  }

  // One value per column of the table (clones of its column types), set
  // from texts: null leaves the value out (a null entry), numeric columns
  // take the text's number.
  struct Row {
    // `owned` holds the values, while `values` and `array` are two views of the same pointers by
    // column position: Seek takes the plain array, InsertRow and UpdateRecord take the
    // CTavPtrArray. The row therefore has to outlive the call it is passed to.
    std::vector<std::unique_ptr<CTavValue>> owned;
    std::vector<CTavValue*> values;
    std::unique_ptr<CTavPtrArray> array;
  };
  // A text missing at the end of the list counts as null, so {"Zeta", "22"} fills the first two
  // columns and leaves the others out. With allColumns set, a column without a text still gets a
  // value object, as a seek wants an array without null pointers.
  void MakeRow(CTavFoxTable& table, const std::vector<const char*>& texts, Row* row, bool allColumns = false) {
    row->owned.clear();
    row->values.assign(size_t(table.mColumnCount), nullptr);
    row->array.reset(new CTavPtrArray(table.mColumnCount));
    for (int32_t i = 0; i < table.mColumnCount; ++i) {
      const char* text = size_t(i) < texts.size() ? texts[size_t(i)] : nullptr;
      if (!text && !allColumns) continue;
      CTavValue* v = nullptr;
      // Memo columns get a wide varying character value in place of a clone of the table's type.
      // The other columns use a clone, so the value has the type the table itself gave the column.
      if (table.mLayout.ColumnType(i) == kTavFoxColMemo) {
        auto* c = new CTavChar(8000);
        c->SetVarying();
        v = c;
      } else {
        v = static_cast<CTavValue*>(table.mTypes[i]->Clone());
      }
      row->owned.emplace_back(v);
      if (text) {
        if (table.mLayout.ColumnType(i) == kTavFoxColNumeric) {
          int32_t consumed = 0;
          // The text goes through a double, so "1.50" and "1.5" give the same value and the table
          // does the formatting. Other types take the text as cp1252, whatever character set the
          // table uses.
          v->SetDouble(TavParseDouble(text, int32_t(std::strlen(text)), &consumed));
        } else {
          v->SetString(CTavUcStr(text, "cp1252"));
        }
      }
      row->values[size_t(i)] = v;
      row->array->Set(i, v);
    }
  }
  // Returns 0 when the row was stored, otherwise the condition code raised. The row's values are
  // destroyed on return.
  TavConditionCode Insert(CTavFoxTable& table, const std::vector<const char*>& texts) {
    Row row;
    MakeRow(table, texts, &row);
    return Raised([&] { table.InsertRow(row.array.get()); });
  }
  // The record indexes an equality seek of tag `tag` finds for the texts.
  std::vector<uint32_t> SeekTag(CTavFoxTable& table, int32_t tag, const std::vector<const char*>& texts) {
    Row row;
    MakeRow(table, texts, &row, true);
    CTavFoxRecNoList list;
    std::vector<uint32_t> out;
    // The same values are passed twice, as the lower and the upper bound, which turns the range
    // seek into an equality seek. Columns that are not part of the tag's key may be left null in
    // `texts`.
    EXPECT_EQ(Raised([&] { table.mTags[tag]->Seek(row.values.data(), row.values.data(), -1, 0, &list); }), 0u)
        << LastText();
    // Record numbers count from 0 here, so the first record inserted is found as 0. The list is
    // ended by kTavFoxNoRecNo, and an empty result means that no entry has the key.
    for (uint32_t n = list.FirstRecordNumber(); n != kTavFoxNoRecNo; n = list.NextRecordNumber()) out.push_back(n);
    return out;
  }
  // The position of tag `name` in the directory of a compound file (the
  // table's mTags order for a table with this one file), -1 when absent.
  int32_t TagPosition(const std::string& cdxName, const std::string& name) {
    // The answer is used as an index into mTags, which holds only while the table has this one
    // index file. Test the result for -1 before using it as an index.
    std::vector<cdxcheck::TagInfo> tags;
    std::string why;
    EXPECT_TRUE(cdxcheck::ListTags(ReadAll(Path(cdxName)), &tags, &why)) << why;
    for (size_t i = 0; i < tags.size(); ++i)
      if (tags[i].name == name) return int32_t(i);
    return -1;
  }
  // Every tag's entries in walk order, keyed by tag name; the file checked.
  std::map<std::string, std::vector<std::pair<std::string, uint32_t>>> TagContents(const std::string& cdxName) {
    // Comparing two of these maps shows whether a key or a record number was added, lost or moved,
    // even where the file's bytes may differ. The structure checks run along the way, so calling
    // this is also a test that the compound file is well formed.
    std::map<std::string, std::vector<std::pair<std::string, uint32_t>>> out;
    std::string why;
    EXPECT_TRUE(cdxcheck::CheckFile(Path(cdxName), &why)) << why;
    const std::string file = ReadAll(Path(cdxName));
    std::vector<cdxcheck::TagInfo> tags;
    EXPECT_TRUE(cdxcheck::ListTags(file, &tags, &why)) << why;
    for (const auto& tag : tags) {
      std::vector<cdxcheck::Entry> entries;
      EXPECT_TRUE(cdxcheck::CheckTagAnyPad(file, tag.header, &entries, nullptr, &why)) << tag.name << why;
      auto& list = out[tag.name];
      for (const auto& e : entries) list.emplace_back(e.key, e.recno);
    }
    return out;
  }
};

// Tests address these columns by position, 0 for NAME to 5 for TINY, and write raw records to
// match the widths. A record is 1 + 10 + 5 + 8 + 1 + 8 + 1 = 34 bytes, so a changed width or order
// means changing the raw texts too.
const std::vector<FieldSpec> kMixed = {
    {"NAME", 'C', 10, 0}, {"SMALL", 'N', 5, 2}, {"WIDE", 'F', 8, 3},
    {"FLAG", 'L', 1, 0},  {"WHEN", 'D', 8, 0},  {"TINY", 'N', 1, 0},
};

// The SQL type depends on letter, width and decimals together. N(5,2) is five characters wide;
// with a sign and a point taken off, three digits are left, hence DECIMAL(3,2). N(1,0) has no room
// to take anything off and stays at precision 1.
TEST_F(FoxTableTest, ColumnTypesFollowTypeLetterAndLength) {
  Write("mixed.dbf", MakeDbf(kMixed, {}, 0x03));
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MIXED"), 0u);
  CTavColDscList* raw = nullptr;
  ASSERT_EQ(table->GetColumns(&raw), 1);
  // GetColumns hands the list over to the caller, so it is put in a unique_ptr at once, before an
  // ASSERT can leave the test.
  std::unique_ptr<CTavColDscList> columns(raw);
  ASSERT_EQ(columns->Count(), 6);
  struct Expect {
    const char* what;
    int32_t column;
    const char16_t* type;
  } cases[] = {
      {"C(10) is CHARACTER(10)", 0, u"CHARACTER(10)"},
      {"N(5,2) is DECIMAL(3,2)", 1, u"DECIMAL(3,2)"},
      {"F(8,3) is DOUBLE PRECISION", 2, u"DOUBLE PRECISION"},
      {"L is CHARACTER (length 1 prints bare)", 3, u"CHARACTER"},
      {"D is DATE", 4, u"DATE"},
      {"N(1,0) is DECIMAL(1) (at least precision 1)", 5, u"DECIMAL(1)"},
  };
  for (const auto& c : cases) {
    CTavUcStr printed;
    ASSERT_EQ(columns->At(c.column).Type()->PrintType(&printed), 1) << c.what;
    EXPECT_EQ(printed.Find(c.type), 0) << c.what << ": " << foxtest::Narrow(printed);
    EXPECT_EQ(columns->At(c.column).Ordinal(), c.column) << c.what;
  }
}

// The second record is blank in all fields but WIDE, which is filled with asterisks. Both forms
// have to decode as NULL.
TEST_F(FoxTableTest, DecodeReadsFieldsAndBlanksAsNull) {
  // NAME SMALL WIDE FLAG WHEN TINY
  Write("mixed.dbf", MakeDbf(kMixed, {"Abc       " "12.50" "  -1.250" "T" "20240131" "7",
                                       "          " "     " "********" " " "        " " "},
                             0x03));
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MIXED"), 0u);
  // Room for the 5 records asked for: the read may take the end mark too.
  std::vector<uint8_t> records(5 * size_t(table->mRecordLength) + 1);
  // Five records are asked for and two are there: the answer is the number read, not an error.
  ASSERT_EQ(table->ReadRecords(0, 5, records.data()), 2);
  CTavChar name(10), flag(1);
  CTavDecimal small(3, 2);
  CTavDouble wide;
  CTavDate when;
  CTavDecimal tiny(1, 0);
  CTavValue* row[] = {&name, &small, &wide, &flag, &when, &tiny};
  ASSERT_EQ(table->DecodeRecord(row, records.data()), 1);
  EXPECT_EQ(foxtest::Narrow(name.Text()), "Abc");
  double d = 0;
  small.GetDouble(&d);
  EXPECT_DOUBLE_EQ(d, 12.5);
  wide.GetDouble(&d);
  EXPECT_DOUBLE_EQ(d, -1.25);
  EXPECT_EQ(foxtest::Narrow(flag.Text()), "T");
  TavDateRecord date{};
  ASSERT_EQ(when.GetFields(&date), 1);
  EXPECT_EQ(date.year, 2024);
  EXPECT_EQ(date.month, 1);
  EXPECT_EQ(date.day, 31);
  // The same value objects are used for both records, so this also checks that NULL replaces the
  // values left over from the first one.
  ASSERT_EQ(table->DecodeRecord(row, records.data() + table->mRecordLength), 1);
  for (CTavValue* v : row) EXPECT_TRUE(v->IsNull());
}

// Each image has one thing wrong in an otherwise good header. The memo case differs from the
// tables of the memo tests in its version byte: 0x03 here, 0xF5 there.
TEST_F(FoxTableTest, OpenRefusesBadHeaders) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"version byte 0x30", MakeDbf(kMixed, {}, 0x30)},
      {"record length off by one", MakeDbf(kMixed, {}, 0x03, 1)},
      {"memo column without the memo version", MakeDbf({{"NOTE", 'M', 10, 0}}, {}, 0x03)},
      {"unknown type letter", MakeDbf({{"X", 'Q', 4, 0}}, {}, 0x03)},
  };
  for (const auto& c : cases) {
    Write("bad.dbf", c.bytes);
    std::unique_ptr<CTavFoxTable> table;
    EXPECT_EQ(Open(table, "BAD"), kTavDriverDiag) << c.what;
  }
}

TEST_F(FoxTableTest, OpenRefusesNamesThatLeaveTheSchemaDirectory) {
  Write("mixed.dbf", MakeDbf(kMixed, {}, 0x03));
  // The name becomes part of a file path, so both kinds of slash, the two dot names and control
  // characters such as a newline have to be turned down.
  const char* names[] = {"../MIXED", "A/B", "A\\B", "..", ".", "A\x01", "A\nB", "A\rB"};
  for (const char* name : names) {
    std::unique_ptr<CTavFoxTable> table;
    EXPECT_EQ(Open(table, name), kTavDriverDiag) << name;
  }
  std::unique_ptr<CTavFoxTable> table;
  EXPECT_EQ(Open(table, "LONGNAME9"), kTavDriverDiag);
  EXPECT_EQ(Open(table, "MISSING"), kTavDriverDiag);
}

TEST_F(FoxTableTest, InsertIntoEmptyTableWritesRecordCountAndEndMark) {
  Write("mixed.dbf", MakeDbf(kMixed, {}, 0x03));
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MIXED"), 0u);
  // NAME is given twelve characters for a field of ten. The insert still succeeds: the first ten
  // are stored and kTavFoxTruncated is posted as a warning. SMALL is given as a double, not in the
  // column's own type, and is written right-aligned as " 3.25".
  CTavChar name(20), flag(1);
  name.SetString(CTavUcStr("ABCDEFGHIJKL"));  // 12 characters into C(10)
  flag.SetString(CTavUcStr("T"));
  CTavDouble small;
  small.SetDouble(3.25);
  // Columns 2, 4 and 5 stay null entries in the array. An insert fills such a field with blanks,
  // which the check of column 2 below shows with its eight blanks.
  CTavPtrArray row(6);
  row.Set(0, &name);
  row.Set(1, &small);
  row.Set(3, &flag);
  ASSERT_EQ(Raised([&] { table->InsertRow(&row); }), 0u);
  EXPECT_TRUE(Posted(kTavFoxTruncated));
  EXPECT_EQ(table->GetRowCount(), 1);
  dbfread::Table read;
  std::string error;
  ASSERT_TRUE(dbfread::Read(mDir + "/mixed.dbf", &read, &error)) << error;
  ASSERT_EQ(read.recordCount, 1u);
  EXPECT_EQ(read.Raw(0, 0), "ABCDEFGHIJ");
  EXPECT_EQ(read.Raw(0, 1), " 3.25");
  EXPECT_EQ(read.Raw(0, 2), "        ");
  EXPECT_EQ(read.Raw(0, 3), "T");
  EXPECT_FALSE(read.Deleted(0));
  std::string bytes = ReadAll(mDir + "/mixed.dbf");
  // Header, one record and the end mark make up the whole file. A longer file would mean that the
  // old end mark was kept and the record written after it.
  ASSERT_EQ(bytes.size(), read.headerLength + read.recordLength + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
  // The header date is today's (year - 1900 in byte 1).
  EXPECT_GE(uint8_t(bytes[1]), 124);
  EXPECT_GE(uint8_t(bytes[2]), 1);
  EXPECT_GE(uint8_t(bytes[3]), 1);
}

// Another program may cut the file while the table is open: the insert
// then finds fewer records than the count and writes nothing, instead of
// leaving a gap of bytes the file never had.
TEST_F(FoxTableTest, InsertIntoAFileCutShortSinceTheOpenIsDamageAndWritesNothing) {
  const std::vector<FieldSpec> fields = {{"C", 'C', 4, 0}};
  Write("cut.dbf", MakeDbf(fields, {"AAAA", "BBBB", "CCCC"}, 0x03));
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "CUT"), 0u) << LastText();
  // Keeps the header and the first record and cuts off the other two and the end mark. The header
  // still says three records, so an insert that trusted the count would write the new record at
  // position 3, past the end of the file.
  const size_t kept = foxtest::HeaderLength(fields) + foxtest::RecordLength(fields);
  fs::resize_file(Path("cut.dbf"), kept);
  // Taken after the cut, since the damaged file is the one the refused insert must leave
  // untouched.
  const std::string before = ReadAll(Path("cut.dbf"));
  EXPECT_EQ(Insert(*table, {"DDDD"}), kTavDriverDiag);
  EXPECT_EQ(LastText(), "Wrong format of CUT.dbf file");
  EXPECT_EQ(ReadAll(Path("cut.dbf")), before);
}

// Other programs append at any time, so the header's count is read again
// at each request; within one it is read once, and this table's own insert
// keeps what it wrote. Outside a request every call reads it.
TEST_F(FoxTableTest, RecordCountIsReadOncePerRequestAndAfreshAtTheNext) {
  const std::vector<FieldSpec> fields = {{"C", 'C', 4, 0}};
  Write("cnt.dbf", MakeDbf(fields, {"AAAA", "BBBB", "CCCC"}, 0x03));
  std::unique_ptr<CTavFoxTable> table;
  std::unique_ptr<CTavFoxTable> other;
  // Two table objects over the same file stand for two programs. `table` is the one whose count is
  // watched, and `other` appends behind its back.
  ASSERT_EQ(Open(table, "CNT", true), 0u) << LastText();
  ASSERT_EQ(Open(other, "CNT", true), 0u) << LastText();
  EXPECT_EQ(TavRequestMark(), 0u);
  EXPECT_EQ(table->GetRowCount(), 3);
  ASSERT_EQ(Insert(*other, {"DDDD"}), 0u) << LastText();
  EXPECT_EQ(table->GetRowCount(), 4);
  uint64_t first = 0;
  {
    // Inside this scope the first GetRowCount fixes the count at 4. The other table's EEEE makes
    // five on disk, yet `table` goes on answering 4 until its own insert.
    const CTavRequestMarkScope request;
    first = TavRequestMark();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(table->GetRowCount(), 4);
    ASSERT_EQ(Insert(*other, {"EEEE"}), 0u) << LastText();
    EXPECT_EQ(table->GetRowCount(), 4);
    // Its own insert reads the count under the header lock and keeps it.
    ASSERT_EQ(Insert(*table, {"FFFF"}), 0u) << LastText();
    EXPECT_EQ(table->GetRowCount(), 6);
    {
      // A nested scope has a mark of its own, and the outer mark comes back when it ends. Were it
      // not restored, the rest of the outer request would look like a new one.
      const CTavRequestMarkScope inner;
      EXPECT_NE(TavRequestMark(), first);
    }
    EXPECT_EQ(TavRequestMark(), first);
  }
  EXPECT_EQ(TavRequestMark(), 0u);
  {
    const CTavRequestMarkScope request;
    // The new request has to differ from `first`: with an equal mark, the count kept from the
    // earlier request would pass as still fresh and the answer would be 6 in place of 7.
    EXPECT_NE(TavRequestMark(), first);
    ASSERT_EQ(Insert(*other, {"GGGG"}), 0u) << LastText();
    EXPECT_EQ(table->GetRowCount(), 7);
  }
  dbfread::Table read;
  std::string error;
  ASSERT_TRUE(dbfread::Read(mDir + "/cnt.dbf", &read, &error)) << error;
  ASSERT_EQ(read.recordCount, 7u);
  // Records 4 and 5 show that the insert did not rely on the remembered count. With the stale 4 as
  // its position, FFFF would have overwritten EEEE.
  EXPECT_EQ(read.Raw(4, 0), "EEEE");
  EXPECT_EQ(read.Raw(5, 0), "FFFF");
}

// A table opened while another program appends: the count in the header
// and the records on disk are read so that a record appended between the
// two reads is never taken for damage, and the new record is seen.
TEST_F(FoxTableTest, TableOpenedWhileAnotherProgramAppendsOpensAndSeesTheRecord) {
  const std::vector<FieldSpec> fields = {{"C", 'C', 4, 0}};
  Write("app.dbf", MakeDbf(fields, {"AAAA", "BBBB", "CCCC"}, 0x03));
  // The hook's lambda captures nothing, so it reaches the test object and its counter through
  // these statics. They are set again below because statics keep their values when the test is
  // repeated in one process.
  static std::remove_pointer_t<decltype(this)>* self = nullptr;
  static int appended = 0;
  self = this;
  appended = 0;
  // The table is set up by hand instead of through the fixture's Open, because the hook has to be
  // in place before the table opens.
  std::unique_ptr<CTavFoxTable> table(new CTavFoxTable);
  table->mOwner = &mSchema;
  table->mName = CTavUcStr("APP");
  table->mNamesCharSet = mCharSet;
  table->mCollation = "MACHINE";
  table->mFlags = kTavFoxLock;
  table->mTimeout = 1;
  // Runs while table->Open() is still at work, so the writer's record arrives in the middle of the
  // open. A failure in here returns without a word; the check that `appended` is 1 makes it
  // visible afterwards.
  table->mOpenHook = [](CTavFoxTable*) {
    // The second writer: another table object over the same files.
    std::unique_ptr<CTavFoxTable> writer;
    if (self->Open(writer, "APP", true) != 0u) return;
    if (self->Insert(*writer, {"DDDD"}) == 0u) ++appended;
  };
  ASSERT_EQ(Raised([&] { table->Open(); }), 0u) << LastText();
  ASSERT_EQ(appended, 1);
  EXPECT_EQ(table->GetRowCount(), 4);
  dbfread::Table read;
  std::string error;
  ASSERT_TRUE(dbfread::Read(mDir + "/app.dbf", &read, &error)) << error;
  ASSERT_EQ(read.recordCount, 4u);
  EXPECT_EQ(read.Raw(3, 0), "DDDD");
}

// Lower case is refused, even for the letter "t", and so is a whole word. The value is ten
// characters wide, so "true" reaches the table uncut, and a single letter is accepted although it
// is shorter than the value.
TEST_F(FoxTableTest, LogicalAcceptsOnlyFNTY) {
  Write("mixed.dbf", MakeDbf(kMixed, {}, 0x03));
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MIXED"), 0u);
  struct Case {
    const char* text;
    TavConditionCode raised;
  } cases[] = {{"true", kTavDriverDiag}, {"t", kTavDriverDiag}, {"T", 0}, {"N", 0}, {"Y", 0}, {"F", 0}};
  // Counts the accepted rows. It is compared after each case, so a refused insert that had raised
  // the record count would show at once.
  int32_t expected = 0;
  for (const auto& c : cases) {
    CTavChar flag(10);
    flag.SetString(CTavUcStr(c.text));
    CTavPtrArray row(6);
    row.Set(3, &flag);
    EXPECT_EQ(Raised([&] { table->InsertRow(&row); }), c.raised) << c.text;
    if (!c.raised) ++expected;
    EXPECT_EQ(table->GetRowCount(), expected) << c.text;
  }
}

// 123456 needs six characters and the field has five. Unlike a long text, which is cut with a
// warning, a number that does not fit is refused, as cutting digits would change its value.
TEST_F(FoxTableTest, NumberThatDoesNotFitIsRefused) {
  Write("mixed.dbf", MakeDbf(kMixed, {}, 0x03));
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MIXED"), 0u);
  CTavDouble big;
  big.SetDouble(123456.0);  // N(5,2)
  CTavPtrArray row(6);
  row.Set(1, &big);
  EXPECT_EQ(Raised([&] { table->InsertRow(&row); }), kTavDriverDiag);
  EXPECT_EQ(table->GetRowCount(), 0);
}

// A block is 64 bytes and the first one starts with an 8-byte header. So 56 + 8 = 64 fills one
// block, 57 + 8 = 65 needs two, 120 + 8 = 128 fills two and 121 needs three. An empty text still
// takes a block for its header.
TEST_F(FoxTableTest, MemoOf56BytesTakesOneBlockAnd57Two) {
  Write("memo.dbf", MakeDbf({{"ID", 'C', 4, 0}, {"NOTE", 'M', 10, 0}}, {}, 0xF5));
  Write("memo.fpt", EmptyFpt());
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MEMO", true), 0u);
  struct Case {
    size_t length;
    uint32_t blocks;
  } cases[] = {{56, 1}, {57, 2}, {0, 1}, {120, 2}, {121, 3}};
  for (const auto& c : cases) {
    // The first four bytes of the memo file hold the number of the next free block, high byte
    // first. A new memo must start at that number and move it on by the blocks it took.
    uint32_t before = cdxcheck::Get32BE(ReadAll(mDir + "/memo.fpt"), 0);
    CTavChar text(256);
    text.SetVarying();
    text.SetString(CTavUcStr(std::string(c.length, 'm').c_str()));
    uint32_t first = 0;
    ASSERT_EQ(Raised([&] { first = table->WriteMemo(&text); }), 0u) << c.length;
    EXPECT_EQ(first, before) << c.length;
    EXPECT_EQ(cdxcheck::Get32BE(ReadAll(mDir + "/memo.fpt"), 0), before + c.blocks) << c.length;
    CTavChar back(256);
    back.SetVarying();
    ASSERT_EQ(Raised([&] { table->ReadMemo(first, &back); }), 0u);
    EXPECT_EQ(foxtest::Narrow(back.Text()), std::string(c.length, 'm'));
  }
}

TEST_F(FoxTableTest, MemoFileWithBlockSizeZeroIsDamaged) {
  Write("memo.dbf", MakeDbf({{"ID", 'C', 4, 0}, {"NOTE", 'M', 10, 0}}, {}, 0xF5));
  std::string fpt = EmptyFpt();
  // The block size is a big-endian number in bytes 6 and 7, so clearing the low byte of 64 makes
  // it 0. Block offsets and counts are worked out from that size, so the open has to refuse it.
  fpt[7] = 0;
  Write("memo.fpt", fpt);
  std::unique_ptr<CTavFoxTable> table;
  EXPECT_EQ(Open(table, "MEMO"), kTavDriverDiag);
}

// Block 40000000 times 64 is byte 2560000000, more than the 2147483647 a signed 32-bit offset can
// hold. Opening succeeds, since the block number stands in a record and is looked at when that
// record is decoded.
TEST_F(FoxTableTest, MemoBlockBeyondTheFileRangeIsDamaged) {
  Write("memo.dbf", MakeDbf({{"ID", 'C', 4, 0}, {"NOTE", 'M', 10, 0}}, {"A   " "  40000000"}, 0xF5));
  Write("memo.fpt", EmptyFpt());
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MEMO"), 0u);
  std::vector<uint8_t> record(size_t(table->mRecordLength));
  ASSERT_EQ(table->ReadRecords(0, 1, record.data()), 1);
  CTavChar id(4), note(256);
  CTavValue* row[] = {&id, &note};
  EXPECT_EQ(Raised([&] { table->DecodeRecord(row, record.data()); }), kTavDriverDiag);
}

TEST_F(FoxTableTest, LockOffTakesNoByteRangeLock) {
  Write("memo.dbf", MakeDbf({{"ID", 'C', 4, 0}, {"NOTE", 'M', 10, 0}}, {}, 0xF5));
  Write("memo.fpt", EmptyFpt());
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MEMO", false), 0u);
  CTavChar id(4), note(256);
  id.SetString(CTavUcStr("A"));
  note.SetString(CTavUcStr("hello"));
  CTavPtrArray row(2);
  row.Set(0, &id);
  row.Set(1, &note);
  ASSERT_EQ(Raised([&] { table->InsertRow(&row); }), 0u);
  ASSERT_EQ(table->LockRecord(0), 1);
  // A second handle finds every lock byte free while the record is "held".
  for (const char* file : {"memo.dbf", "memo.fpt"}) {
    CTavFile other;
    ASSERT_EQ(other.Open((mDir + "/" + file).c_str(), kTavFileReadWrite), 1);
    other.SetLockTimeout(1);
    for (int32_t offset : {kTavFoxHeaderLockOffset, kTavFoxRecordLockBase, kTavFoxRecordLockPlain + 1 + 0}) {
      EXPECT_EQ(Raised([&] { other.Lock(offset, 1); }), 0u) << file << " " << offset;
      other.Unlock(offset, 1);
    }
    EXPECT_EQ(Raised([&] {
                other.Lock(int32_t(kTavFoxRecordLockPlain + table->RecordOffset(0)), 1);
              }),
              0u);
    other.Unlock(int32_t(kTavFoxRecordLockPlain + table->RecordOffset(0)), 1);
  }
  table->UnlockRecord(0);
}

// The mark is checked through the test-side reader, on the file itself, so a table that had
// changed just its own copy of the record would fail.
TEST_F(FoxTableTest, DeleteMarksTheRecord) {
  Write("mixed.dbf", MakeDbf(kMixed, {"Abc       " "12.50" "  -1.250" "T" "20240131" "7"}, 0x03));
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MIXED"), 0u);
  ASSERT_EQ(table->DeleteRecord(0), 1);
  dbfread::Table read;
  std::string error;
  ASSERT_TRUE(dbfread::Read(mDir + "/mixed.dbf", &read, &error)) << error;
  EXPECT_TRUE(read.Deleted(0));
}

TEST_F(FoxTableTest, PartsFixtureCharacterAndNumberFieldsMatchRawBytes) {
  const std::string fixtures = std::string(TAV_FOX_FIXTURES) + "/";
  // The test works on copies, so nothing it does can change the fixture. The three files belong
  // together and are copied as a set.
  for (const char* ext : {"dbf", "fpt", "cdx"})
    fs::copy_file(fixtures + "parts." + ext, mDir + "/parts." + ext);
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "PARTS"), 0u);
  dbfread::Table read;
  std::string error;
  ASSERT_TRUE(dbfread::Read(mDir + "/parts.dbf", &read, &error)) << error;
  ASSERT_EQ(table->GetRowCount(), int32_t(read.recordCount));
  ASSERT_EQ(table->mColumnCount, int32_t(read.fields.size()));
  std::vector<uint8_t> record(size_t(table->mRecordLength));
  for (uint32_t r = 0; r < read.recordCount; ++r) {
    ASSERT_EQ(table->ReadRecords(r, 1, record.data()), 1);
    for (size_t f = 0; f < read.fields.size(); ++f) {
      std::string raw = read.Raw(r, f);
      // One slot is filled and the others stay null, which makes DecodeRecord decode that single
      // column. The array must have at least as many slots as the table has columns, as the table
      // goes by its own column count.
      CTavValue* row[8] = {};
      std::unique_ptr<CTavValue> value(static_cast<CTavValue*>(table->mTypes[f]->Clone()));
      row[f] = value.get();
      ASSERT_EQ(table->DecodeRecord(row, record.data()), 1);
      // For a field of blanks find_last_not_of answers npos, and npos + 1 wraps round to 0, so the
      // result is the empty string.
      std::string trimmed = raw.substr(0, raw.find_last_not_of(' ') + 1);
      if (raw.find_first_not_of(' ') == std::string::npos) trimmed.clear();
      // A blank field must come back as NULL. Memo fields are left out because their raw bytes are
      // a block number and not the text; no branch below compares them.
      if (trimmed.empty() && read.fields[f].type != 'M') {
        EXPECT_TRUE(value->IsNull()) << r << " " << f;
        continue;
      }
      if (read.fields[f].type == 'C') {
        CTavUcStr expect;
        expect.Assign(trimmed.c_str(), int32_t(trimmed.size()), mCharSet);
        // The stored text drops the trailing blanks that GetString pads.
        const CTavUcStr& got = static_cast<CTavChar*>(value.get())->Text();
        EXPECT_EQ(got.Compare(expect), 0) << r << " " << f;
      } else if (read.fields[f].type == 'N') {
        double d = 0;
        value->GetDouble(&d);
        EXPECT_NEAR(d, std::stod(trimmed), 1e-9) << r << " " << f;
      } else if (read.fields[f].type == 'D') {
        TavDateRecord date{};
        ASSERT_EQ(static_cast<CTavDate*>(value.get())->GetFields(&date), 1);
        // Puts the date back into the form the file has: year 2024, month 1, day 31 gives
        // 20240131, which is compared with the raw digits as a number.
        EXPECT_EQ(date.year * 10000 + date.month * 100 + date.day, std::stoi(trimmed)) << r;
      }
    }
  }
}

// --- Other processes: byte-range locks are per process, so a lock's effect
// is checked from a forked child. ------------------------------------------------

// Whether a child process can take a write lock on byte `offset` of `path`
// at once (through its own open of the file).
bool ChildCanLock(const std::string& path, int64_t offset) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) _exit(2);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = 1;
    // F_SETLK answers at once where F_SETLKW would wait, so a held byte cannot hang the test.
    // Leaving by _exit skips the destructors and exit handlers the child copied from the test, and
    // the end of the process gives its lock back.
    _exit(fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 1);
  }
  EXPECT_GT(pid, 0);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "child could not open " << path;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A child process holding a write lock on one byte until Release.
class ChildLockHolder {
 public:
  // True when the child got the lock.
  bool Start(const std::string& path, int64_t offset) {
    if (pipe(mToParent) != 0 || pipe(mToChild) != 0) return false;
    mPid = fork();
    if (mPid == 0) {
      // The child closes the ends that belong to the parent. Keeping its own copy of mToChild[1]
      // would mean that its read below never sees the end of the pipe, and Release would wait for
      // ever.
      close(mToParent[0]);
      close(mToChild[1]);
      // Stands for failure until the lock is taken, so a file that cannot be opened is reported in
      // the same way as a refused lock.
      char answer = '0';
      const int fd = open(path.c_str(), O_RDWR);
      if (fd >= 0) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = off_t(offset);
        fl.l_len = 1;
        if (fcntl(fd, F_SETLK, &fl) == 0) answer = '1';
      }
      if (write(mToParent[1], &answer, 1) != 1) _exit(3);
      char done = 0;
      // Until the parent closes its end.
      while (read(mToChild[0], &done, 1) > 0) {
      }
      _exit(0);
    }
    // With the parent's copy of the writing end closed, the read below ends with 0 if the child
    // dies without an answer, instead of blocking.
    close(mToParent[1]);
    close(mToChild[0]);
    char answer = 0;
    if (mPid < 0 || read(mToParent[0], &answer, 1) != 1) return false;
    return answer == '1';
  }
  // May be called more than once: the destructor calls it again after a test has done so, and mPid
  // at -1 makes that second call do nothing.
  void Release() {
    if (mPid <= 0) return;
    // Closing comes before waiting, because the closed pipe is what makes the child leave its
    // loop. The other way round, both processes would wait for each other.
    close(mToChild[1]);
    close(mToParent[0]);
    int status = 0;
    waitpid(mPid, &status, 0);
    mPid = -1;
  }
  ~ChildLockHolder() { Release(); }

 private:
  pid_t mPid = -1;
  int mToParent[2] = {-1, -1};
  int mToChild[2] = {-1, -1};
};

// NAME C(10), QTY N(6,0), CODE C(5), PRICE N(8,2): the table of the index
// tests (PRICE is in no tag).
const std::vector<FieldSpec> kStock = {
    {"NAME", 'C', 10, 0}, {"QTY", 'N', 6, 0}, {"CODE", 'C', 5, 0}, {"PRICE", 'N', 8, 2}};

TEST_F(FoxTableTest, UniqueViolationOnInsertLeavesTableAndEveryTagAsTheyWere) {
  // Tags are kept in name order: ANAME (not unique) takes its key before
  // UCODE refuses, so the refusal has a change of another tag to undo.
  const std::vector<TagSpec> tags = {{"ANAME", "NAME+STR(QTY,6)", 0}, {"UCODE", "CODE", 1}, {"ZQTY", "QTY", 0}};
  ASSERT_NO_FATAL_FAILURE(MakeIndexed("stock", kStock, tags));
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "STOCK", true), 0u) << LastText();
  ASSERT_EQ(table->mTagCount, 3);
  const int32_t aname = TagPosition("stock.cdx", "ANAME");
  const int32_t ucode = TagPosition("stock.cdx", "UCODE");
  const int32_t zqty = TagPosition("stock.cdx", "ZQTY");
  // Guards the order the test rests on. If UCODE came before ANAME, the refusal would come before
  // ANAME had taken its key, and there would be nothing to undo in that tag.
  ASSERT_LT(aname, ucode);
  ASSERT_GE(aname, 0);
  ASSERT_GE(zqty, 0);
  ASSERT_EQ(table->mTags[ucode]->IsUnique(), 1);
  ASSERT_EQ(table->mTags[aname]->IsUnique(), 0);
  for (const auto& r : std::vector<std::vector<const char*>>{
           {"Alpha", "1", "A1", "1.50"}, {"Beta", "2", "B2", "2.50"}, {"Gamma", "3", "C3", nullptr}})
    ASSERT_EQ(Insert(*table, r), 0u) << LastText();

  const std::string dbfBefore = ReadAll(Path("stock.dbf"));
  const std::string cdxBefore = ReadAll(Path("stock.cdx"));
  const auto contentsBefore = TagContents("stock.cdx");
  ASSERT_EQ(contentsBefore.at("UCODE").size(), 3u);
  ASSERT_EQ(contentsBefore.at("ANAME").size(), 3u);
  // The three rows reach the refusal in different ways. For the copy of record 0, ANAME must go on
  // finding just {0}; a key left behind by the refused insert would give a second record. "C3 "
  // collides with "C3" because the field is padded to five characters.
  struct Case {
    const char* what;
    std::vector<const char*> row;
    std::vector<uint32_t> nameQtyFinds;  // what ANAME finds for the row's NAME and QTY
  } cases[] = {
      {"the code of record 1 with new other keys", {"Delta", "4", "B2", "9.99"}, {}},
      {"a copy of record 0", {"Alpha", "1", "A1", "1.50"}, {0}},
      {"the code of record 2 with a trailing blank", {"Omega", "9", "C3 ", nullptr}, {}},
  };
  for (const auto& c : cases) {
    mArea.Clear();
    EXPECT_EQ(Insert(*table, c.row), TavConditionCode(0x2300)) << c.what;
    EXPECT_EQ(table->GetRowCount(), 3) << c.what;
    // Count, records, end mark and header date: not a byte changed.
    EXPECT_TRUE(ReadAll(Path("stock.dbf")) == dbfBefore) << c.what;
    EXPECT_TRUE(ReadAll(Path("stock.cdx")) == cdxBefore) << c.what;
    EXPECT_TRUE(TagContents("stock.cdx") == contentsBefore) << c.what;
    // A seek through the open table checks what the table itself now believes, where the lines
    // above look at the files. Pages it kept in memory with the undone key would show here.
    EXPECT_EQ(SeekTag(*table, aname, {c.row[0], c.row[1]}), c.nameQtyFinds) << c.what;
    // The header lock and every index lock were given back.
    EXPECT_TRUE(ChildCanLock(Path("stock.dbf"), kTavFoxHeaderLockOffset)) << c.what;
    EXPECT_TRUE(ChildCanLock(Path("stock.cdx"), kTavCdxLockOffset)) << c.what;
  }
  // ZQTY comes after UCODE in the order, so the refused rows must have left nothing there either:
  // 4 and 9 were the quantities of the first and the third case.
  EXPECT_TRUE(SeekTag(*table, zqty, {nullptr, "4"}).empty());
  EXPECT_TRUE(SeekTag(*table, zqty, {nullptr, "9"}).empty());

  // The table goes on: a new code is taken by every tag.
  ASSERT_EQ(Insert(*table, {"Delta", "4", "D4", nullptr}), 0u) << LastText();
  EXPECT_EQ(table->GetRowCount(), 4);
  // The new row is record 3. The three refused inserts before it used up no record number.
  EXPECT_EQ(SeekTag(*table, ucode, {nullptr, nullptr, "D4"}), std::vector<uint32_t>({3}));
  EXPECT_EQ(SeekTag(*table, aname, {"Delta", "4"}), std::vector<uint32_t>({3}));
  EXPECT_EQ(SeekTag(*table, zqty, {nullptr, "4"}), std::vector<uint32_t>({3}));
  EXPECT_EQ(SeekTag(*table, ucode, {nullptr, nullptr, "B2"}), std::vector<uint32_t>({1}));
  const auto contentsAfter = TagContents("stock.cdx");
  for (const char* name : {"ANAME", "UCODE", "ZQTY"}) EXPECT_EQ(contentsAfter.at(name).size(), 4u) << name;
  dbfread::Table read;
  std::string error;
  ASSERT_TRUE(dbfread::Read(Path("stock.dbf"), &read, &error)) << error;
  ASSERT_EQ(read.recordCount, 4u);
  EXPECT_EQ(read.Raw(3, 2), "D4   ");
  const std::string bytes = ReadAll(Path("stock.dbf"));
  ASSERT_EQ(bytes.size(), read.headerLength + 4 * read.recordLength + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
}

TEST_F(FoxTableTest, ProfileNamingOneIndexFileTwiceFailsTheOpen) {
  ASSERT_NO_FATAL_FAILURE(MakeIndexed("t", kStock, {{"NAME", "NAME", 0}}));
  ASSERT_NO_FATAL_FAILURE(MakeTags("a.cdx", kStock, {{"ACODE", "CODE", 0}}));
  ASSERT_NO_FATAL_FAILURE(MakeTags("b.cdx", kStock, {{"BQTY", "QTY", 0}}));
  struct Case {
    const char* what;
    const char* profile;
    int32_t tags;  // 0: the open fails with 5/18
  } cases[] = {
      {"IND1 and IND2 name a.cdx", "[TAV]\nIND1=a.cdx\nIND2=a.cdx\n", 0},
      {"the second spelling has ./", "[TAV]\nIND1=a.cdx\nIND2=./a.cdx\n", 0},
      {"an IND entry names the structural file", "[TAV]\nIND1=t.cdx\n", 0},
      {"any key beginning with IND counts", "[TAV]\nIND1=b.cdx\nINDEX=b.cdx\n", 0},
      {"one further file", "[TAV]\nIND1=a.cdx\n", 2},
      {"two different files", "[TAV]\nIND1=a.cdx\nIND2=b.cdx\n", 3},
      {"keys not beginning with IND name no index", "[TAV]\nXIND=a.cdx\nIN=a.cdx\nIND1=a.cdx\n", 2},
      {"IND entries of another section are no index", "[OTHER]\nIND1=a.cdx\nIND2=a.cdx\n", 1},
  };
  for (const auto& c : cases) {
    // The table reads its profile when it opens, so the file is written again and a new table
    // object made for each case.
    Write("t.ini", c.profile);
    mArea.Clear();
    std::unique_ptr<CTavFoxTable> table;
    const TavConditionCode code = Open(table, "T");
    if (c.tags == 0) {
      EXPECT_EQ(code, kTavDriverDiag) << c.what;
      // The refusals share one condition code with other failed opens, so the message is compared
      // too, to be sure that the doubled file was the reason.
      EXPECT_EQ(LastText(), "Can not mount one index twice") << c.what;
    } else {
      ASSERT_EQ(code, 0u) << c.what << ": " << LastText();
      EXPECT_EQ(table->mTagCount, c.tags) << c.what;
    }
  }
}

TEST_F(FoxTableTest, ProfileOptionsOverrideTheConnections) {
  Write("t.dbf", MakeDbf(kStock, {}, 0x03));
  Write("u.dbf", MakeDbf(kStock, {}, 0x03));
  // connectionLock is what the connection asks for; lockOn, timeout and names are what must hold
  // once the profile has been read. The last two cases have a profile that must not count, so the
  // connection's settings come through unchanged.
  struct Case {
    const char* what;
    const char* table;
    const char* profile;
    bool connectionLock;
    bool lockOn;
    int32_t timeout;
    const char* names;
  } cases[] = {
      {"LOCK ON and TIMEOUT 1 over LOCK OFF", "T", "[TAV]\nLOCK=ON\nTIMEOUT=1\n", false, true, 1, "cp1252"},
      {"LOCK OFF over LOCK ON", "T", "[TAV]\nLOCK=OFF\n", true, false, 7, "cp1252"},
      {"NAMES", "T", "[TAV]\nNAMES=cp850\n", false, false, 7, "cp850"},
      {"a section other than TAV changes nothing", "T", "[OPTIONS]\nLOCK=ON\nTIMEOUT=1\nNAMES=cp850\n", false,
       false, 7, "cp1252"},
      {"the profile of another table changes nothing", "U", "[TAV]\nLOCK=ON\nTIMEOUT=1\n", false, false, 7,
       "cp1252"},
  };
  for (const auto& c : cases) {
    Write("t.ini", c.profile);
    std::unique_ptr<CTavFoxTable> table(new CTavFoxTable);
    table->mOwner = &mSchema;
    table->mName = CTavUcStr(c.table);
    table->mNamesCharSet = mCharSet;
    table->mCollation = "MACHINE";
    table->mFlags = c.connectionLock ? kTavFoxLock : 0;
    // No profile here names 7, so a timeout of 7 after the open shows that the connection's value
    // was kept.
    table->mTimeout = 7;
    ASSERT_EQ(Raised([&] { table->Open(); }), 0u) << c.what << ": " << LastText();
    EXPECT_EQ((table->mFlags & kTavFoxLock) != 0, c.lockOn) << c.what;
    EXPECT_EQ(table->mTimeout, c.timeout) << c.what;
    // The timeout also has to reach the file object, which does the waiting. A table with the
    // right mTimeout but a file left at another value would still wait too long or too short.
    EXPECT_EQ(table->mDbfFile.LockTimeout(), c.timeout) << c.what;
    ASSERT_NE(table->mCharSet, nullptr) << c.what;
    EXPECT_EQ(CTavUcStr(TavCharSetName(table->mCharSet)).CompareNoCase(c.names), 0) << c.what;
    // What the lock option does: LockRecord takes the byte or nothing.
    const std::string dbf = Path(c.table[0] == 'T' ? "t.dbf" : "u.dbf");
    // These tables have no structural index, so a record's lock byte is a fixed base plus the
    // record's own offset in the file.
    const int64_t byte = int64_t(kTavFoxRecordLockPlain) + table->RecordOffset(0);
    ASSERT_EQ(Raised([&] { table->LockRecord(0); }), 0u) << c.what;
    EXPECT_EQ(ChildCanLock(dbf, byte), !c.lockOn) << c.what;
    ASSERT_EQ(Raised([&] { table->UnlockRecord(0); }), 0u) << c.what;
    EXPECT_TRUE(ChildCanLock(dbf, byte)) << c.what;
  }
}

// A text of `n` characters cycling through the lower-case letters.
std::string Letters(size_t n) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + i % 26);
  return s;
}

TEST_F(FoxTableTest, MemoTextsWithinTheValueLimitRoundTripWithoutWarning) {
  Write("memo.dbf", MakeDbf({{"ID", 'C', 4, 0}, {"NOTE", 'M', 10, 0}}, {}, 0xF5));
  Write("memo.fpt", EmptyFpt());
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MEMO"), 0u) << LastText();
  // A character value holds at most 256 characters and no NUL (its string
  // ends there), so neither the 4000-byte cut nor the NUL cut of a written
  // memo can be reached from one; the read side's cut is tested below.
  const std::string longest = Letters(256);
  struct Case {
    const char* what;
    std::u16string text;
    // The bytes expected in the memo file, in cp1252, where an accented letter is one byte. The
    // literal below is split after \xDC because a hex escape would otherwise take in the "be" that
    // follows.
    std::string stored;
    bool truncated;
  } cases[] = {
      {"the longest character value", std::u16string(longest.begin(), longest.end()), longest, false},
      {"one character", u"x", "x", false},
      {"cp1252 letters", u"\u00DCber \u00E9t\u00E9", "\xDC" "ber \xE9t\xE9", false},
      {"a plain short text", u"plain", "plain", false},
  };
  // Each case inserts one row, so this counter is also the number of the record to read back.
  // WriteMemo on its own adds a block to the memo file but no record.
  int32_t recno = 0;
  for (const auto& c : cases) {
    // WriteMemo itself, read back by ReadMemo.
    mArea.Clear();
    const uint32_t next = cdxcheck::Get32BE(ReadAll(Path("memo.fpt")), 0);
    CTavChar text(8000);
    text.SetVarying();
    CTavUcStr units;
    // The text is put together unit by unit, so the UTF-16 characters arrive as written and no
    // character set is involved before WriteMemo converts them.
    for (char16_t unit : c.text) units.Append(unit);
    ASSERT_EQ(units.Length(), int32_t(c.text.size())) << c.what;
    text.SetString(units);
    uint32_t first = 0;
    ASSERT_EQ(Raised([&] { first = table->WriteMemo(&text); }), 0u) << c.what << ": " << LastText();
    EXPECT_EQ(first, next) << c.what;
    EXPECT_EQ(Posted(kTavFoxTruncated), c.truncated) << c.what;
    const std::string fpt = ReadAll(Path("memo.fpt"));
    // A memo starts at its block number times 64: four bytes with the kind, 1 for text, then four
    // bytes with the length, both high byte first, then the text itself.
    ASSERT_GE(fpt.size(), size_t(first) * 64 + 8 + c.stored.size()) << c.what;
    EXPECT_EQ(cdxcheck::Get32BE(fpt, size_t(first) * 64), 1u) << c.what;
    EXPECT_EQ(cdxcheck::Get32BE(fpt, size_t(first) * 64 + 4), uint32_t(c.stored.size())) << c.what;
    EXPECT_EQ(fpt.substr(size_t(first) * 64 + 8, c.stored.size()), c.stored) << c.what;
    // The quotient is size + 8 divided by 64, rounded up. For 256 characters (256 + 7) / 64 + 1 is
    // 5 blocks, as the 8-byte header pushes the text past the fourth; for 56 it is 1.
    EXPECT_EQ(cdxcheck::Get32BE(fpt, 0), first + uint32_t((c.stored.size() + 7) / 64 + 1)) << c.what;
    CTavChar back(8000);
    back.SetVarying();
    ASSERT_EQ(Raised([&] { table->ReadMemo(first, &back); }), 0u) << c.what;
    EXPECT_EQ(foxtest::Narrow(back.Text()), c.stored) << c.what;

    // The same through an insert, read back by DecodeRecord.
    mArea.Clear();
    CTavChar id(4);
    id.SetString(CTavUcStr("R"));
    CTavPtrArray row(2);
    row.Set(0, &id);
    row.Set(1, &text);
    ASSERT_EQ(Raised([&] { table->InsertRow(&row); }), 0u) << c.what << ": " << LastText();
    EXPECT_EQ(Posted(kTavFoxTruncated), c.truncated) << c.what;
    std::vector<uint8_t> record(size_t(table->mRecordLength));
    ASSERT_EQ(table->ReadRecords(uint32_t(recno++), 1, record.data()), 1) << c.what;
    std::unique_ptr<CTavValue> note(static_cast<CTavValue*>(table->mTypes[1]->Clone()));
    // The null entry skips the ID column, so only the memo is decoded.
    CTavValue* values[] = {nullptr, note.get()};
    ASSERT_EQ(Raised([&] { table->DecodeRecord(values, record.data()); }), 0u) << c.what;
    ASSERT_FALSE(note->IsNull()) << c.what;
    EXPECT_EQ(foxtest::Narrow(static_cast<CTavChar*>(note.get())->Text()), c.stored) << c.what;
  }
}

// The block header claims 4500 bytes, but the file ends after 4000 or 3999 of them. With 4000
// present the read has what it may take and succeeds; with one byte less it runs into the end of
// the file and must report damage.
TEST_F(FoxTableTest, MemoReadTakesAtMost4000Bytes) {
  Write("memo.dbf", MakeDbf({{"ID", 'C', 4, 0}, {"NOTE", 'M', 10, 0}}, {"A   " "         8"}, 0xF5));
  struct Case {
    const char* what;
    size_t present;  // data bytes in the file after the block header
    TavConditionCode raised;
  } cases[] = {
      {"4000 of 4500 bytes present: the read stops at 4000", 4000, 0},
      {"3999 of 4500 bytes present: the memo file is damaged", 3999, kTavDriverDiag},
  };
  for (const auto& c : cases) {
    std::string fpt = EmptyFpt();
    fpt[3] = char(8 + 70);  // next free block after the memo
    std::string block(8, '\0');
    block[3] = 1;
    // 4500 is 0x1194, stored high byte first as 11 94. The two bytes before these stay zero in the
    // four-byte length.
    block[6] = char(4500 >> 8);
    block[7] = char(4500 & 0xFF);
    // The record points at block 8, which begins at byte 8 * 64 = 512. The block is appended
    // straight after the empty file's header, so that header has to be 512 bytes long for the two
    // to meet.
    fpt += block + Letters(c.present);
    Write("memo.fpt", fpt);
    std::unique_ptr<CTavFoxTable> table;
    ASSERT_EQ(Open(table, "MEMO"), 0u) << LastText();
    mArea.Clear();
    std::unique_ptr<CTavValue> note(static_cast<CTavValue*>(table->mTypes[1]->Clone()));
    EXPECT_EQ(Raised([&] { table->ReadMemo(8, note.get()); }), c.raised) << c.what;
    if (c.raised) continue;
    // The memo column's value holds the 4000 read, and the cut is posted.
    EXPECT_EQ(foxtest::Narrow(static_cast<CTavChar*>(note.get())->Text()), Letters(4000)) << c.what;
    EXPECT_TRUE(Posted(kTavFoxTruncated)) << c.what;
    // The cut must be reported as the memo limit alone. A second code would mean that the 4000
    // characters were cut once more on their way into the value.
    EXPECT_FALSE(Posted(kTavStringTruncation)) << c.what;
  }
}

// A key counts as a list of columns when its parts are plain fields or fields wrapped to text,
// such as STR(QTY,6) or DTOS(ADDED). UPPER(NAME) orders by something other than the column's
// value, so UNAME must be missing: four of the five tags are described.
TEST_F(FoxTableTest, GetIndexesDescribesEachTagWithKeyColumns) {
  const std::vector<FieldSpec> fields = {
      {"NAME", 'C', 10, 0}, {"QTY", 'N', 6, 0}, {"CODE", 'C', 5, 0}, {"ADDED", 'D', 8, 0}};
  const std::vector<TagSpec> tags = {
      {"CODE", "CODE", 1},
      {"NAMEQTY", "NAME+STR(QTY,6)", 0},
      {"UNAME", "UPPER(NAME)", 0},
      {"ADDED", "DTOS(ADDED)", 0},
      {"QTYNAME", "STR(QTY,6)+NAME", 0},
  };
  // Key columns by tag name: empty for a key that is not a plain list of
  // columns (left out of the description).
  const std::map<std::string, std::vector<int32_t>> keys = {
      {"CODE", {2}}, {"NAMEQTY", {0, 1}}, {"UNAME", {}}, {"ADDED", {3}}, {"QTYNAME", {1, 0}}};
  ASSERT_NO_FATAL_FAILURE(MakeIndexed("stock", fields, tags));
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "STOCK"), 0u) << LastText();
  std::vector<cdxcheck::TagInfo> directory;
  std::string why;
  ASSERT_TRUE(cdxcheck::ListTags(ReadAll(Path("stock.cdx")), &directory, &why)) << why;
  ASSERT_EQ(table->mTagCount, int32_t(directory.size()));

  CTavIndexDscList* raw = nullptr;
  ASSERT_EQ(table->GetIndexes(&raw), 1);
  std::unique_ptr<CTavIndexDscList> list(raw);
  int32_t at = 0;
  // Two positions are kept apart: `position` runs over the directory and also counts tags that are
  // left out, while `at` runs over the descriptions. The name, IND and a number, uses the first.
  for (size_t position = 0; position < directory.size(); ++position) {
    const std::string& name = directory[position].name;
    const std::vector<int32_t>& columns = keys.at(name);
    if (columns.empty()) continue;
    ASSERT_LT(at, list->Count()) << name;
    CTavIndexDsc& dsc = list->At(at++);
    EXPECT_EQ(foxtest::Narrow(dsc.Name().Name()), "IND" + std::to_string(position)) << name;
    EXPECT_EQ(foxtest::Narrow(dsc.TableName().Name()), "STOCK") << name;
    EXPECT_EQ(dsc.IsUnique(), name == "CODE" ? 1 : 0) << name;
    ASSERT_NE(dsc.Columns(), nullptr) << name;
    ASSERT_EQ(dsc.Columns()->Count(), int32_t(columns.size())) << name;
    for (size_t k = 0; k < columns.size(); ++k) {
      const CTavColDsc& key = dsc.Columns()->At(int32_t(k));
      EXPECT_EQ(foxtest::Narrow(key.Name().Name()), fields[size_t(columns[k])].name) << name << " " << k;
      // Ordinal is the column's place in the table, not in the key: QTYNAME has QTY first with
      // ordinal 1 and NAME second with ordinal 0.
      EXPECT_EQ(key.Ordinal(), columns[k]) << name << " " << k;
      ASSERT_NE(key.Type(), nullptr) << name << " " << k;
      CTavUcStr expected, printed;
      table->mTypes[columns[k]]->PrintType(&expected);
      key.Type()->PrintType(&printed);
      EXPECT_EQ(printed.Compare(expected), 0) << name << " " << k << ": " << foxtest::Narrow(printed);
    }
  }
  EXPECT_EQ(list->Count(), at);
  EXPECT_EQ(at, 4);

  // A null place for the answer must raise an error instead of being written through.
  CTavIndexDscList** none = nullptr;
  EXPECT_EQ(Raised([&] { table->GetIndexes(none); }), kTavErrNullArgument);
}

// Two processes moving the keys of their own records at once: each notes
// its update under the header lock, so neither takes the other's live
// update for a killed one, and afterwards every tag agrees with the table
// and no update is left to settle.
TEST_F(FoxTableTest, TwoProcessesMovingKeysAtOnceLeaveEveryTagInStep) {
  const std::vector<TagSpec> tags = {{"ANAME", "NAME+STR(QTY,6)", 0}, {"UCODE", "CODE", 1}, {"ZQTY", "QTY", 0}};
  ASSERT_NO_FATAL_FAILURE(MakeIndexed("stock", kStock, tags));
  constexpr int kRecords = 20, kRounds = 150;
  // Builds a code that fills CODE's five characters: record 4 in round 142 gives "C0442". The
  // record number is part of it, so two records cannot hold the same code and UCODE has no reason
  // to refuse an update.
  auto code = [](int recno, int round) {
    char text[8];
    std::snprintf(text, sizeof text, "C%02d%02d", recno, round % 100);
    return std::string(text);
  };
  {
    // This table is closed at the end of the block, before the fork, so each child works through
    // files it opened itself and shares no descriptor with the parent or the other child.
    std::unique_ptr<CTavFoxTable> table;
    ASSERT_EQ(Open(table, "STOCK", true), 0u) << LastText();
    for (int r = 0; r < kRecords; ++r) {
      const std::string name = "N" + std::to_string(r), qty = std::to_string(r), c = code(r, 0);
      ASSERT_EQ(Insert(*table, {name.c_str(), qty.c_str(), c.c_str(), "1.00"}), 0u) << LastText();
    }
  }
  // Empties the stdio buffers before the fork, so the children do not start with copies of output
  // still waiting to be written.
  fflush(nullptr);
  pid_t children[2] = {-1, -1};
  for (int w = 0; w < 2; ++w) {
    children[w] = fork();
    if (children[w] != 0) continue;
    // The child's own records: the even ones or the odd ones.
    std::unique_ptr<CTavFoxTable> table;
    if (Open(table, "STOCK", true) != 0) _exit(2);
    std::vector<uint8_t> current(size_t(table->mRecordLength));
    for (int round = 1; round <= kRounds; ++round) {
      // Child 0 gets the even records and child 1 the odd ones: with w = 1, round 13 gives 1 + 2 *
      // 3 = 7. The two never write the same record; what they compete for is the header and the
      // index files.
      const int recno = w + 2 * (round % (kRecords / 2));
      const std::string name = "W" + std::to_string(w) + "R" + std::to_string(round);
      const std::string qty = std::to_string(round), c = code(recno, round);
      // UpdateRecord needs the record's present bytes to know which keys to take out. They stay
      // right until the update without a record lock, since no other process writes this record.
      if (table->ReadRecords(uint32_t(recno), 1, current.data()) != 1) _exit(3);
      Row row;
      MakeRow(*table, {name.c_str(), qty.c_str(), c.c_str()}, &row);
      if (Raised([&] { table->UpdateRecord(uint32_t(recno), row.array.get(), current.data()); }) != 0) _exit(4);
    }
    // The child must not return into the test framework, or it would run the rest of the test a
    // second time. The exit numbers 2, 3 and 4 tell the parent which step failed.
    _exit(0);
  }
  for (pid_t child : children) {
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << child << " status " << status;
  }
  std::string why;
  EXPECT_TRUE(tablecheck::CheckTagsMatchTable(Path("stock.dbf"), Path("stock.cdx"), &why)) << why;
  // The file in which running updates are noted must be empty again. An entry left here would be
  // taken for an update that was cut off half-way.
  EXPECT_EQ(std::filesystem::file_size(Path("stock.upd")), 0u);
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "STOCK", true), 0u) << LastText();
  const int32_t ucode = TagPosition("stock.cdx", "UCODE");
  for (int r = 0; r < kRecords; ++r) {
    // Each record's last round set its code.
    int last = 0;
    // Repeats the children's choice of record to find the last round that touched r. For record 6
    // that is round 143, as 143 % 10 is 3, so its code must be "C0643".
    for (int round = 1; round <= kRounds; ++round)
      if (r % 2 + 2 * (round % (kRecords / 2)) == r) last = round;
    const std::string c = code(r, last);
    EXPECT_EQ(SeekTag(*table, ucode, {nullptr, nullptr, c.c_str()}), std::vector<uint32_t>({uint32_t(r)})) << c;
  }
}

TEST_F(FoxTableTest, UpdateRecordRewritesGivenFieldsAndMovesEveryTagsKey) {
  const std::vector<TagSpec> tags = {{"ANAME", "NAME+STR(QTY,6)", 0}, {"UCODE", "CODE", 1}, {"ZQTY", "QTY", 0}};
  ASSERT_NO_FATAL_FAILURE(MakeIndexed("stock", kStock, tags));
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "STOCK"), 0u) << LastText();
  const int32_t aname = TagPosition("stock.cdx", "ANAME");
  const int32_t ucode = TagPosition("stock.cdx", "UCODE");
  const int32_t zqty = TagPosition("stock.cdx", "ZQTY");
  ASSERT_TRUE(aname >= 0 && ucode >= 0 && zqty >= 0);
  for (const auto& r : std::vector<std::vector<const char*>>{
           {"Alpha", "1", "A1", "1.50"}, {"Beta", "2", "B2", "2.50"}, {"Gamma", "3", "C3", "3.50"}})
    ASSERT_EQ(Insert(*table, r), 0u) << LastText();
  const size_t recordLength = size_t(table->mRecordLength);
  const size_t header = size_t(table->mHeaderLength);
  // Takes a record straight from the file, its deletion byte included, so the checks do not depend
  // on what the table keeps in memory.
  auto fileRecord = [&](size_t recno) {
    return ReadAll(Path("stock.dbf")).substr(header + recno * recordLength, recordLength);
  };
  // Reads the record first because UpdateRecord works from its current bytes. The buffer is an in
  // and out argument: after a success it holds the new record, after a refusal it is unchanged,
  // and the test checks both.
  auto update = [&](uint32_t recno, const std::vector<const char*>& texts, std::vector<uint8_t>* current) {
    current->assign(recordLength, 0);
    EXPECT_EQ(table->ReadRecords(recno, 1, current->data()), 1);
    Row row;
    MakeRow(*table, texts, &row);
    return Raised([&] { table->UpdateRecord(recno, row.array.get(), current->data()); });
  };

  // NAME and QTY change, CODE and PRICE are null entries and keep their
  // bytes.
  const std::string before0 = fileRecord(0), before2 = fileRecord(2);
  std::vector<uint8_t> current;
  ASSERT_EQ(update(1, {"Zeta", "22"}, &current), 0u) << LastText();
  const std::string after = fileRecord(1);
  EXPECT_EQ(after, std::string(" ") + "Zeta      " + "    22" + "B2   " + "    2.50");
  EXPECT_EQ(std::string(current.begin(), current.end()), after);
  EXPECT_EQ(fileRecord(0), before0);
  EXPECT_EQ(fileRecord(2), before2);
  EXPECT_EQ(table->GetRowCount(), 3);
  auto contents = TagContents("stock.cdx");
  for (const char* name : {"ANAME", "UCODE", "ZQTY"}) EXPECT_EQ(contents.at(name).size(), 3u) << name;
  // A moved key has to be gone from its old place as well as present in the new one. UCODE's key
  // did not change, so "B2" must still lead to record 1.
  EXPECT_TRUE(SeekTag(*table, aname, {"Beta", "2"}).empty());
  EXPECT_EQ(SeekTag(*table, aname, {"Zeta", "22"}), std::vector<uint32_t>({1}));
  EXPECT_TRUE(SeekTag(*table, zqty, {nullptr, "2"}).empty());
  EXPECT_EQ(SeekTag(*table, zqty, {nullptr, "22"}), std::vector<uint32_t>({1}));
  EXPECT_EQ(SeekTag(*table, ucode, {nullptr, nullptr, "B2"}), std::vector<uint32_t>({1}));
  EXPECT_EQ(SeekTag(*table, aname, {"Alpha", "1"}), std::vector<uint32_t>({0}));

  // Keys that do not change leave the index file's bytes as they were.
  const std::string gamma = std::string(" ") + "Gamma     " + "     3" + "C3   " + "    7.25";
  struct Unchanged {
    const char* what;
    std::vector<const char*> row;
    const char* record;
  } unchanged[] = {
      {"only a column in no tag", {nullptr, nullptr, nullptr, "7.25"}, gamma.c_str()},
      {"key columns given their own values", {"Gamma", "3", "C3", nullptr}, gamma.c_str()},
      {"nothing given", {}, gamma.c_str()},
  };
  for (const auto& c : unchanged) {
    // Taken anew for each case, right before the update, so a changed index file is blamed on the
    // case that changed it.
    const std::string cdx = ReadAll(Path("stock.cdx"));
    ASSERT_EQ(update(2, c.row, &current), 0u) << c.what << ": " << LastText();
    EXPECT_EQ(fileRecord(2), std::string(c.record)) << c.what;
    EXPECT_TRUE(ReadAll(Path("stock.cdx")) == cdx) << c.what;
  }

  // A new key a unique tag already holds: no file changes, nor `current`.
  const std::string dbf = ReadAll(Path("stock.dbf"));
  const std::string cdx = ReadAll(Path("stock.cdx"));
  contents = TagContents("stock.cdx");
  // "A1" is the code of record 0. ANAME comes before UCODE in the order and may already have moved
  // its key to "Omega", so the refusal has to put that back; the seeks below look for both keys.
  ASSERT_EQ(update(2, {"Omega", "9", "A1"}, &current), TavConditionCode(0x2300));
  EXPECT_EQ(std::string(current.begin(), current.end()), fileRecord(2));
  EXPECT_TRUE(ReadAll(Path("stock.dbf")) == dbf);
  EXPECT_TRUE(ReadAll(Path("stock.cdx")) == cdx);
  EXPECT_TRUE(TagContents("stock.cdx") == contents);
  EXPECT_EQ(SeekTag(*table, aname, {"Gamma", "3"}), std::vector<uint32_t>({2}));
  EXPECT_TRUE(SeekTag(*table, aname, {"Omega", "9"}).empty());
}

TEST_F(FoxTableTest, HeldRecordLockExcludesOtherProcessesAndTimesOut) {
  struct Case {
    const char* what;
    bool structural;
    uint32_t recno;
    bool waits;  // also the time-out against a holder (1 s each)
  } cases[] = {
      {"structural index, record 0", true, 0, false},
      {"structural index, record 2", true, 2, true},
      {"no structural index, record 0", false, 0, false},
      {"no structural index, record 2", false, 2, true},
  };
  // Gives each case its own file name, such as ilock0 or plock2, so no lock or record of one case
  // can reach the next. The table is then opened by the upper-case form of the name.
  int32_t made = 0;
  for (const auto& c : cases) {
    const std::string name = (c.structural ? "ilock" : "plock") + std::to_string(made++);
    std::string upper = name;
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    if (c.structural) {
      ASSERT_NO_FATAL_FAILURE(MakeIndexed(name, kStock, {{"NAME", "NAME", 0}}));
    } else {
      Write(name + ".dbf", MakeDbf(kStock, {}, 0x03));
    }
    std::unique_ptr<CTavFoxTable> table;
    ASSERT_EQ(Open(table, upper.c_str(), true), 0u) << c.what << ": " << LastText();
    for (const char* n : {"A", "B", "C"}) ASSERT_EQ(Insert(*table, {n, "1", n}), 0u) << c.what;
    const std::string path = Path(name + ".dbf");
    dbfread::Table read;
    std::string error;
    // The lengths are read before the lock is taken, and that order matters: opening and closing
    // the file in this process later would drop its fcntl locks, and the child would find the byte
    // free.
    ASSERT_TRUE(dbfread::Read(path, &read, &error)) << error;
    ASSERT_EQ(read.recordCount, 3u);
    // The positions are written out as numbers, so a change of the table's own constants fails
    // here; other programs have to agree on these bytes. With a structural index they count down
    // from the top: record 2 has 0x7FFFFFFB. Without one, the byte is 0x40000000 plus the record's
    // offset in the file.
    const int64_t byte = c.structural
                             ? int64_t(0x7FFFFFFD) - int64_t(c.recno)
                             : int64_t(0x40000000) + read.headerLength + int64_t(c.recno) * read.recordLength;

    ASSERT_EQ(Raised([&] { table->LockRecord(c.recno); }), 0u) << c.what;
    EXPECT_FALSE(ChildCanLock(path, byte)) << c.what;
    // One byte only.
    EXPECT_TRUE(ChildCanLock(path, byte - 1)) << c.what;
    EXPECT_TRUE(ChildCanLock(path, byte + 1)) << c.what;
    ASSERT_EQ(Raised([&] { table->UnlockRecord(c.recno); }), 0u) << c.what;
    EXPECT_TRUE(ChildCanLock(path, byte)) << c.what;

    if (!c.waits) continue;
    // Held by another process: the lock is refused after the time-out (1 s).
    ChildLockHolder holder;
    ASSERT_TRUE(holder.Start(path, byte)) << c.what;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Raised([&] { table->LockRecord(c.recno); }), kTavErrLockTimeout) << c.what;
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The timeout is one second. The lower limit allows for coarse timing, and the upper one
    // leaves room for a busy machine while still catching a wait that ignores the timeout.
    EXPECT_GE(waited, 0.8) << c.what;
    EXPECT_LT(waited, 5.0) << c.what;
    // Another record's lock is free meanwhile (none of the cases' bytes
    // coincide within one table).
    EXPECT_EQ(Raised([&] { table->LockRecord(c.recno + 1); }), 0u) << c.what;
    ASSERT_EQ(Raised([&] { table->UnlockRecord(c.recno + 1); }), 0u) << c.what;
    holder.Release();
    EXPECT_EQ(Raised([&] { table->LockRecord(c.recno); }), 0u) << c.what;
    EXPECT_FALSE(ChildCanLock(path, byte)) << c.what;
    table.reset();  // closing drops the lock
    EXPECT_TRUE(ChildCanLock(path, byte)) << c.what;
  }
}

// The output of /usr/bin/python3 running `script` with `argument`; false
// when it did not run to a zero exit.
bool RunPython(const std::string& dir, const std::string& script, const std::string& argument, std::string* out) {
  const std::string path = dir + "/script.py";
  // The stream is a temporary, so it is flushed and closed at the end of this statement. A named
  // stream still open at popen could leave Python with half a script.
  std::ofstream(path) << script;
  // Error output is joined to the normal output, so a traceback or a missing module ends up in
  // `out`, where the caller prints it on failure.
  const std::string command = "/usr/bin/python3 " + path + " " + argument + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char buffer[4096];
  size_t n = 0;
  out->clear();
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
  return pclose(pipe) == 0;
}

// Both sides print a record as one line, fields joined by '|', each field
// normalised: NULL for a NULL (and for an empty text: a blank character
// field is NULL to the table), numbers with the field's decimals, dates as
// YYYY-MM-DD, logicals T or F, texts with '\', '|' and every character
// outside printable ASCII as \uXXXX. A memo is given as a character value
// holds it: its first 4000 characters without trailing blanks, followed by
// "~cut" when it was longer (the table side: 01004 was posted).
const char* const kDbfreadScript = R"(import sys
import dbfread
table = dbfread.DBF(sys.argv[1], encoding='cp1252', load=True)
decimals = [f.decimal_count for f in table.fields]
memo = [f.type == 'M' for f in table.fields]
def text(s):
    out = []
    for ch in s:
        if ch == '\\' or ch == '|' or ord(ch) < 0x20 or ord(ch) > 0x7E:
            out.append('\\u%04X' % ord(ch))
        else:
            out.append(ch)
    return ''.join(out)
def norm(v, d, m):
    if m and isinstance(v, str):
        v = v[:4000].rstrip(' ') + ('~cut' if len(v) > 4000 else '')
    if v is None:
        return 'NULL'
    if isinstance(v, bool):
        return 'T' if v else 'F'
    if isinstance(v, (int, float)):
        return '%.*f' % (d, v)
    if hasattr(v, 'isoformat'):
        return v.isoformat()
    if isinstance(v, bytes):
        v = v.decode('cp1252')
    return text(v) if v != '' else 'NULL'
for kind, records in (('live', table.records), ('deleted', table.deleted)):
    for r in records:
        print(kind + ' ' + '|'.join(norm(v, d, m) for v, d, m in zip(r.values(), decimals, memo)))
)";

std::string NormalText(const CTavUcStr& s) {
  if (s.Length() == 0) return "NULL";
  std::string out;
  static const char* digits = "0123456789ABCDEF";
  for (int32_t i = 0; i < s.Length(); ++i) {
    const char16_t c = s.Text()[i];
    if (c == u'\\' || c == u'|' || c < 0x20 || c > 0x7E) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += digits[(c >> shift) & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

// ZeroPadded(7, 2) is "07". A number already as long as the width is returned whole; without the
// size test the unsigned subtraction would wrap round to a huge count.
std::string ZeroPadded(int32_t value, int width) {
  std::string s = std::to_string(value);
  return std::string(s.size() < size_t(width) ? size_t(width) - s.size() : 0, '0') + s;
}

TEST_F(FoxTableTest, PartsFixtureDecodesAsDbfreadReadsIt) {
  const std::string fixtures = std::string(TAV_FOX_FIXTURES) + "/";
  for (const char* ext : {"dbf", "fpt", "cdx"})
    fs::copy_file(fixtures + "parts." + ext, Path(std::string("parts.") + ext));
  std::string output;
  ASSERT_TRUE(RunPython(mDir, kDbfreadScript, Path("parts.dbf"), &output)) << output;
  std::vector<std::string> live, deleted;
  {
    std::istringstream lines(output);
    std::string line;
    // The script prints its live records first and the deleted ones after them, told apart by the
    // first word. Any other line is a failure, as a warning among the output could otherwise hide
    // a missing record.
    while (std::getline(lines, line)) {
      if (line.rfind("live ", 0) == 0)
        live.push_back(line.substr(5));
      else if (line.rfind("deleted ", 0) == 0)
        deleted.push_back(line.substr(8));
      else
        ADD_FAILURE() << "unexpected output: " << line;
    }
  }
  ASSERT_EQ(live.size(), 273u);
  ASSERT_EQ(deleted.size(), 27u);

  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "PARTS"), 0u) << LastText();  // NAMES cp1252
  ASSERT_EQ(table->GetRowCount(), 300);
  ASSERT_EQ(table->mColumnCount, 7);
  // One set of values serves all the records, so a decode that failed to overwrite a column would
  // carry the previous record's value into the next line and show up as a difference.
  std::vector<std::unique_ptr<CTavValue>> owned;
  std::vector<CTavValue*> values;
  for (int32_t i = 0; i < table->mColumnCount; ++i) {
    owned.emplace_back(static_cast<CTavValue*>(table->mTypes[i]->Clone()));
    values.push_back(owned.back().get());
  }
  const int32_t partno = 0;
  std::vector<uint8_t> record(size_t(table->mRecordLength));
  size_t nextLive = 0, nextDeleted = 0, decoded = 0;
  // The file has live and deleted records mixed, while the script gives them as two lists, each in
  // file order. Two cursors walk those lists, and the mark of record r decides which one moves on.
  for (uint32_t r = 0; r < 300; ++r) {
    ASSERT_EQ(table->ReadRecords(r, 1, record.data()), 1) << r;
    ASSERT_TRUE(record[0] == kTavFoxLiveMark || record[0] == kTavFoxDeletedMark) << r;
    if (record[0] == kTavFoxDeletedMark) {
      // dbfread's next deleted record is this one: its part number.
      ASSERT_LT(nextDeleted, deleted.size()) << r;
      const std::string expected = deleted[nextDeleted++];
      // The column's offset counts from the start of the record, mark byte included, so it is
      // added to the buffer as it stands. Part numbers are 8 characters wide, and the expected
      // line is cut at its first '|' to match.
      const std::string raw(reinterpret_cast<const char*>(record.data()) + table->mLayout.ColumnOffset(partno), 8);
      EXPECT_EQ(expected.substr(0, expected.find('|')), raw) << r;
      continue;
    }
    ASSERT_LT(nextLive, live.size()) << r;
    // Cleared for each record, because `cut` is worked out from what is posted and an earlier long
    // memo would otherwise mark the records after it as cut.
    mArea.Clear();
    ASSERT_EQ(Raised([&] { table->DecodeRecord(values.data(), record.data()); }), 0u) << r << ": " << LastText();
    const bool cut = Posted(kTavFoxTruncated) || Posted(kTavStringTruncation);
    ++decoded;
    std::string line;
    for (int32_t i = 0; i < table->mColumnCount; ++i) {
      if (i > 0) line += '|';
      CTavValue* v = values[size_t(i)];
      if (v->IsNull()) {
        line += "NULL";
        continue;
      }
      switch (table->mLayout.ColumnType(i)) {
        case kTavFoxColNumeric: {
          double d = 0;
          v->GetDouble(&d);
          char text[64];
          // Prints a fixed number of decimals, as the script's '%.*f' does: 12.5 in a column with
          // two decimals becomes "12.50" on both sides. to_chars writes no closing NUL, so the end
          // comes from result.ptr.
          auto result = std::to_chars(text, text + sizeof text, d, std::chars_format::fixed,
                                      table->mLayout.ColumnScale(i));
          line.append(text, result.ptr);
          break;
        }
        case kTavFoxColDate: {
          TavDateRecord date{};
          ASSERT_EQ(static_cast<CTavDate*>(v)->GetFields(&date), 1) << r;
          line += ZeroPadded(date.year, 4) + "-" + ZeroPadded(date.month, 2) + "-" + ZeroPadded(date.day, 2);
          break;
        }
        case kTavFoxColLogical: {
          const std::string flag = foxtest::Narrow(static_cast<CTavChar*>(v)->Text());
          // The script sees a boolean, where Y is the same as T and N the same as F, but the table
          // returns the letter stored. Another letter goes into the line unchanged and so shows up
          // as a difference.
          line += (flag == "T" || flag == "Y") ? "T" : (flag == "F" || flag == "N") ? "F" : flag;
          break;
        }
        case kTavFoxColMemo:
          line += NormalText(static_cast<CTavChar*>(v)->Text()) + (cut ? "~cut" : "");
          break;
        default:
          line += NormalText(static_cast<CTavChar*>(v)->Text());
          break;
      }
    }
    EXPECT_EQ(line, live[nextLive++]) << "record " << r;
  }
  // Both lists must be used up. Otherwise records the script found and the table missed would go
  // unnoticed, as the loop compares just what it meets.
  EXPECT_EQ(nextLive, live.size());
  EXPECT_EQ(nextDeleted, deleted.size());
  EXPECT_EQ(decoded, live.size());
}

}  // namespace
