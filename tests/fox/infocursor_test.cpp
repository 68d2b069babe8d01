// Tests of INFORMATION_SCHEMA.SCHEMATA and TABLES cursors in process, over
// hand-made catalog descriptors: descriptors, rows, every condition, the
// directory search's lifetime.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "drivers/fox/connection.h"
#include "drivers/fox/cursor.h"
#include "drivers/fox/infoschema.h"
#include "drivers/fox/predicate.h"
#include "drivers/fox/table.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tests/fox/infofiles.h"
#include "tests/fox/dbfimage.h"
#include "tests/fox/foxtest.h"
#include "tests/fox/schemadir.h"

namespace {

namespace fs = std::filesystem;
using foxtest::Narrow;
using foxtest::Raised;

using foxinfo::SmallDbf;
using foxinfo::Trimmed;
using foxinfo::WriteFile;

// Open file descriptors of this process.
// Descriptors open on `dir` or below it: other threads of the test process
// (a driver's listener, a reaper) may open and close their own meanwhile.
int OpenDescriptors(const std::string& dir) {
  int n = 0;
  std::error_code ec;
  // The iterator's own descriptor points into /proc, so it never counts as one on `dir`.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    const fs::path target = fs::read_symlink(entry.path(), ec);
    // A descriptor can be closed between the listing and this read. The error code turns that into
    // a skipped entry, where the other overload would throw.
    if (ec) continue;
    const std::string t = target.string();
    // The slash keeps a sibling out: for "/tmp/a", the path "/tmp/ab/x" does not count while
    // "/tmp/a/x" does. `rfind` with position 0 looks at the start of the string only.
    if (t == dir || t.rfind(dir + "/", 0) == 0) ++n;
  }
  return n;
}

// ---- In process -------------------------------------------------------------------------

class FoxInfoSchemaTest : public foxtest::SchemaDirTest {
 protected:
  FoxInfoSchemaTest() : SchemaDirTest(20, "foxinfo") {}

  void SetUp() override {
    SchemaDirTest::SetUp();
    mCatalog = std::make_unique<CTavFoxCatalog>();
    mCatalog->mName = CTavUcStr("FOX");
    // Directories are stored with a closing '/', here and in AddSchema. `mDir` and the paths
    // AddSchema returns have none, so tests add "/" before a file name.
    mCatalog->mDirectory = CTavUcStr((mDir + "/").c_str());
  }

  // A schema `name` on the directory `dir` (made) at the head of the list,
  // as the connection adds them.
  std::string AddSchema(const char* name, const char* dir) {
    const std::string path = mDir + "/" + dir;
    fs::create_directories(path);
    auto* schema = new CTavFoxSchema;
    schema->mName = CTavUcStr(name);
    schema->mDirectory = CTavUcStr((path + "/").c_str());
    // Each schema goes in front of the earlier ones, so list order is the reverse of call order:
    // adding S and then SALES leaves SALES first.
    schema->mNext = mCatalog->mSchemas;
    mCatalog->mSchemas = schema;
    return path;
  }

  // Every row of `table` under `conds` (each value Trimmed, joined by '|'),
  // with every column bound.
  std::vector<std::string> Fetch(CTavFoxInfoTable* table, CTavColumnCondList* conds, int32_t columns) {
    CTavDbmsCursor* cursor = nullptr;
    // EXPECT rather than ASSERT throughout: gtest's fatal macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(table->OpenCursor(&cursor, 0, conds), 1);
    // The cursor writes each row into these objects, so they must live as long as it fetches.
    // Holding them by pointer keeps their addresses fixed while the vector grows.
    std::vector<std::unique_ptr<CTavChar>> bound;
    for (int32_t i = 0; i < columns; ++i) {
      // 200 characters leave room for the widest column of either table, PATH with 128.
      bound.emplace_back(new CTavChar(200));
      bound.back()->SetVarying();
      EXPECT_EQ(cursor->BindColumn(i, bound.back().get()), 1);
    }
    std::vector<std::string> rows;
    EXPECT_EQ(cursor->Open(), 1);
    // The bound values are overwritten by the next Fetch, so each row is turned into a string
    // before the loop goes on.
    while (cursor->Fetch() == 1) {
      std::string row;
      for (int32_t i = 0; i < columns; ++i) {
        CTavUcStr s;
        bound[i]->GetString(&s);
        row += (i ? "|" : "") + Trimmed(Narrow(s));
      }
      rows.push_back(row);
    }
    cursor->Close();
    // CloseCursor takes the address of the pointer and sets it to null, which the next check holds
    // it to.
    EXPECT_EQ(table->CloseCursor(&cursor), 1);
    EXPECT_EQ(cursor, nullptr);
    return rows;
  }

  // Table descriptors in the tests keep a plain pointer to this catalog. As a fixture member it
  // outlives them, because they are locals of the test body.
  std::unique_ptr<CTavFoxCatalog> mCatalog;
};

// Owns the values of a condition list.
struct Conditions {
  // `list` refers to these values by raw pointer. They are declared first, so they are destroyed
  // after the list, and growth of the vector does not move them.
  std::vector<std::unique_ptr<CTavChar>> values;
  CTavColumnCondList list;
  // `length` 0: CHARACTER VARYING; else CHARACTER(length).
  Conditions& Add(int32_t column, int32_t kind, const char* text, uint32_t length = 0) {
    // Length 0 gives a varying value with room for 40 characters; "PARTS" with length 40 gives a
    // fixed CHARACTER(40).
    auto* value = new CTavChar(length ? length : 40);
    if (!length) value->SetVarying();
    // Without text the value gets no string here; a caller that wants NULL sets it afterwards
    // through `values.back()`.
    if (text) value->SetString(CTavUcStr(text));
    values.emplace_back(value);
    CTavColumnCond cond;
    cond.mValue = value;
    cond.mColumn = column;
    cond.mOperator = kind;
    list.Add(cond);
    // Returning the object lets conditions be chained, and their order in the list is the order of
    // the calls.
    return *this;
  }
};

// Both descriptors go through the same checks; a case holds only what differs, the expected column
// names and widths in ordinal order.
TEST_F(FoxInfoSchemaTest, DescriptorsAreReadOnlyCharacterColumnsWithoutIndexes) {
  struct Case {
    const char* label;
    std::unique_ptr<CTavFoxInfoTable> table;
    std::vector<std::pair<const char*, int32_t>> columns;
  };
  Case cases[2];
  cases[0].label = "SCHEMATA";
  cases[0].table.reset(new CTavFoxSchemataTable(mCatalog.get()));
  cases[0].columns = {{"CATALOG_NAME", 32}, {"SCHEMA_NAME", 32}, {"PATH", 128}};
  cases[1].label = "TABLES";
  cases[1].table.reset(new CTavFoxTablesTable(mCatalog.get()));
  cases[1].columns = {{"TABLE_CATALOG", 32}, {"TABLE_SCHEMA", 32}, {"TABLE_NAME", 32}, {"TABLE_TYPE", 32}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.table->Open(), 1);
    EXPECT_EQ(c.table->mOwner, mCatalog.get());
    EXPECT_EQ(c.table->mOpenCount, 1);
    CTavColDscList* raw = nullptr;
    ASSERT_EQ(c.table->GetColumns(&raw), 1);
    // The caller owns the list GetColumns hands out, and likewise the one from GetIndexes below.
    std::unique_ptr<CTavColDscList> list(raw);
    // Fatal on a mismatch, because the loop runs to the list's count and indexes the expected
    // columns with it.
    ASSERT_EQ(list->Count(), int32_t(c.columns.size()));
    for (int32_t i = 0; i < list->Count(); ++i) {
      const CTavColDsc& dsc = list->At(i);
      EXPECT_EQ(Narrow(dsc.Name().Name()), c.columns[size_t(i)].first);
      EXPECT_FALSE(dsc.Name().IsDelimited());
      EXPECT_EQ(dsc.Ordinal(), i);
      ASSERT_NE(dsc.Type(), nullptr);
      EXPECT_EQ(dsc.Type()->TypeCode(), 1);  // CHARACTER, not VARYING
      EXPECT_EQ(dsc.Type()->Length(), c.columns[size_t(i)].second);
    }
    // Starts at 0 so that the 1 checked below can only have been written by the call.
    int32_t mode = 0;
    EXPECT_EQ(c.table->GetAccessMode(&mode), 1);
    EXPECT_EQ(mode, 1);
    CTavIndexDscList* indexes = nullptr;
    ASSERT_EQ(c.table->GetIndexes(&indexes), 1);
    std::unique_ptr<CTavIndexDscList> own(indexes);
    // No indexes means an empty list, not a null pointer.
    EXPECT_EQ(indexes->Count(), 0);
    // The row has one slot per column, so its size gives no reason to refuse it. The refusal
    // arrives as a raised condition, not as a return value.
    CTavPtrArray row(int32_t(c.columns.size()));
    EXPECT_EQ(Raised([&] { c.table->InsertRow(&row); }), kTavErrNotImplemented);
    EXPECT_EQ(Raised([&] { c.table->GetColumns(nullptr); }), kTavErrNullArgument);
  }
}

TEST_F(FoxInfoSchemaTest, CatalogWithoutSchemasHasNoRows) {
  CTavFoxSchemataTable schemata(mCatalog.get());
  CTavFoxTablesTable tables(mCatalog.get());
  EXPECT_EQ(schemata.GetRowCount(), 0);
  // SCHEMATA counts the schemas in the list, while TABLES answers with a constant even here, where
  // the fetch below delivers no row.
  EXPECT_EQ(tables.GetRowCount(), kTavFoxTablesRowEstimate);
  CTavColumnCondList none;
  EXPECT_TRUE(Fetch(&schemata, &none, 3).empty());
  EXPECT_TRUE(Fetch(&tables, &none, 4).empty());
}

TEST_F(FoxInfoSchemaTest, SchemataListsSchemasInListOrderWithTheirDirectories) {
  // S is added first but expected second, since AddSchema puts each schema at the head. The rows
  // are not sorted before the comparison because their order is what is tested.
  AddSchema("S", "s");
  AddSchema("SALES", "sales");
  CTavFoxSchemataTable schemata(mCatalog.get());
  EXPECT_EQ(schemata.GetRowCount(), 2);
  CTavColumnCondList none;
  // The directory keeps the connection's form: a full path ending in '/'.
  EXPECT_EQ(Fetch(&schemata, &none, 3),
            (std::vector<std::string>{"FOX|SALES|" + mDir + "/sales/", "FOX|S|" + mDir + "/s/"}));
  Conditions one;
  // Equality must take the whole name: SALES also begins with S and must not come back.
  one.Add(kTavFoxSchemataSchema, kTavFoxCondEqual, "S");
  EXPECT_EQ(Fetch(&schemata, &one.list, 3), (std::vector<std::string>{"FOX|S|" + mDir + "/s/"}));
}

TEST_F(FoxInfoSchemaTest, TablesListsOpenableDbfFilesOnly) {
  const std::string s = AddSchema("S", "s");
  struct File {
    const char* name;
    bool listed;
  };
  // A listed name has a stem of at most eight characters and the extension dbf in any case:
  // "eightchr" has eight and is listed, "toolongnm" has nine and is not. Only the last dot
  // separates the extension, so "a.b.dbf" becomes A.B.
  const File files[] = {
      {"parts.dbf", true},        {"orders.dbf", true},   {"notes.txt", false},
      {"UPPER.DBF", true},        {"Mixed.Dbf", true},    {"a.b.dbf", true},
      {"toolongnm.dbf", false},   {"dbf", false},         {"parts.dbf.bak", false},
      {"eightchr.dbf", true},
  };
  // Every file gets the same content, even notes.txt, so only the name can decide what is listed.
  for (const File& f : files) WriteFile(s + "/" + f.name, SmallDbf());
  fs::create_directories(s + "/subdir.dbf");  // a directory is not a table
  fs::create_directories(s + "/sub");
  WriteFile(s + "/sub/inner.dbf", SmallDbf());  // subdirectories are not entered

  CTavFoxTablesTable tables(mCatalog.get());
  CTavColumnCondList none;
  std::vector<std::string> rows = Fetch(&tables, &none, 4);
  // A directory is read in no defined order, so the rows are sorted before they are compared.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"FOX|S|A.B|BASE TABLE", "FOX|S|EIGHTCHR|BASE TABLE",
                                            "FOX|S|MIXED|BASE TABLE", "FOX|S|ORDERS|BASE TABLE",
                                            "FOX|S|PARTS|BASE TABLE", "FOX|S|UPPER|BASE TABLE"}));
  // What is listed opens as a table of the schema.
  CTavFoxSchema& schema = *mCatalog->mSchemas;
  // These are the upper-case names the cursor delivers, while the files are UPPER.DBF, Mixed.Dbf,
  // parts.dbf and a.b.dbf. Opening must find each file whatever the case of its name on disk.
  for (const char* name : {"UPPER", "MIXED", "PARTS", "A.B"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<CTavFoxTable> table(new CTavFoxTable);
    table->mOwner = &schema;
    table->mName = CTavUcStr(name);
    table->mNamesCharSet = mCharSet;
    table->mCollation = "MACHINE";
    table->mFlags = 0;
    EXPECT_EQ(Raised([&] { table->Open(); }), 0u);
  }
}

TEST_F(FoxInfoSchemaTest, EveryConditionLimitsTheRowsWhateverItsPlace) {
  // The engine leaves the conditions it hands to the cursor out of its own
  // test: the second condition must hold as much as the first.
  for (const char* dir : {"s", "sales"}) {
    // `dir[1]` is the terminating zero for "s" and 'a' for "sales", which picks the schema name.
    const std::string path = AddSchema(dir[1] ? "SALES" : "S", dir);
    for (const char* file : {"parts.dbf", "orders.dbf"}) WriteFile(path + "/" + file, SmallDbf());
  }
  // LEADS exists in SALES only, so there are five rows in all before any condition.
  WriteFile(mDir + "/sales/leads.dbf", SmallDbf());
  struct Case {
    const char* label;
    // Column, operator, text and declared length, as Conditions::Add takes them; a null text
    // stands for a NULL value.
    std::vector<std::tuple<int32_t, int32_t, const char*, uint32_t>> conds;
    std::vector<std::string> expected;  // sorted ('A' before '|')
  };
  // Dropping either condition changes the result in "schema second": the name test alone would
  // also keep S|PARTS. In "ranges", PARTS fails because it is longer than "P" and so sorts after
  // it. A column or operator the cursor does not know yields no rows; passing such a condition
  // over would let rows through that nobody tests again.
  const Case cases[] = {
      {"schema first", {{kTavFoxTablesSchema, kTavFoxCondEqual, "SALES", 0}},
       {"SALES|LEADS", "SALES|ORDERS", "SALES|PARTS"}},
      {"schema second", {{kTavFoxTablesName, kTavFoxCondNotEqual, "ORDERS", 0}, {kTavFoxTablesSchema, kTavFoxCondEqual, "SALES", 0}},
       {"SALES|LEADS", "SALES|PARTS"}},
      {"schema and name", {{kTavFoxTablesSchema, kTavFoxCondEqual, "S", 0}, {kTavFoxTablesName, kTavFoxCondEqual, "PARTS", 0}},
       {"S|PARTS"}},
      {"a fixed-length value compares with its padding",
       {{kTavFoxTablesName, kTavFoxCondEqual, "PARTS", 40}, {kTavFoxTablesSchema, kTavFoxCondEqual, "S", 1}},
       {"S|PARTS"}},
      {"ranges", {{kTavFoxTablesName, kTavFoxCondGreater, "L", 0}, {kTavFoxTablesName, kTavFoxCondLess, "P", 0}},
       {"SALES|LEADS", "SALES|ORDERS", "S|ORDERS"}},
      {"bounds inclusive", {{kTavFoxTablesName, kTavFoxCondGreaterEqual, "ORDERS", 0}, {kTavFoxTablesName, kTavFoxCondLessEqual, "PARTS", 0}},
       {"SALES|ORDERS", "SALES|PARTS", "S|ORDERS", "S|PARTS"}},
      {"a proper prefix is not equal", {{kTavFoxTablesName, kTavFoxCondEqual, "PART", 0}}, {}},
      {"case counts", {{kTavFoxTablesName, kTavFoxCondEqual, "parts", 0}}, {}},
      {"constant columns", {{kTavFoxTablesType, kTavFoxCondEqual, "BASE TABLE", 0}, {kTavFoxTablesCatalog, kTavFoxCondEqual, "FOX", 0}, {kTavFoxTablesSchema, kTavFoxCondEqual, "S", 0}},
       {"S|ORDERS", "S|PARTS"}},
      {"IS NULL holds for no row", {{kTavFoxTablesName, kTavFoxCondIsNull, nullptr, 0}}, {}},
      {"a NULL value matches nothing", {{kTavFoxTablesName, kTavFoxCondNotEqual, nullptr, 0}}, {}},
      {"a column outside the table", {{kTavFoxTablesColumns, kTavFoxCondEqual, "S", 0}}, {}},
      {"an unknown kind", {{kTavFoxTablesSchema, 71, "S", 0}}, {}},
      {"contradiction", {{kTavFoxTablesSchema, kTavFoxCondEqual, "S", 0}, {kTavFoxTablesSchema, kTavFoxCondEqual, "SALES", 0}}, {}},
  };
  CTavFoxTablesTable tables(mCatalog.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Conditions conds;
    for (const auto& [column, kind, text, length] : c.conds) {
      conds.Add(column, kind, text, length);
      // `back()` is the value Add has just stored; the list already points to it, so the change
      // reaches the condition.
      if (!text) conds.values.back()->SetNull();
    }
    std::vector<std::string> rows;
    for (const std::string& row : Fetch(&tables, &conds.list, 4)) {
      // "FOX|<schema>|<name>|BASE TABLE" -> "<schema>|<name>"
      const size_t a = row.find('|') + 1;
      const size_t b = row.rfind('|');
      // For "FOX|S|PARTS|BASE TABLE", `a` is 4 and `b` is 11, so seven characters remain:
      // "S|PARTS".
      rows.push_back(row.substr(a, b - a));
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.expected);
  }
}

TEST_F(FoxInfoSchemaTest, SchemataAppliesEveryCondition) {
  AddSchema("S", "s");
  AddSchema("SALES", "sales");
  AddSchema("STOCK", "stock");
  CTavFoxSchemataTable schemata(mCatalog.get());
  Conditions conds;
  // The catalog condition holds for all three schemas, the name condition drops S, and the path
  // condition drops STOCK. SALES is left only if the second and third are both applied.
  conds.Add(kTavFoxSchemataCatalog, kTavFoxCondEqual, "FOX")
      .Add(kTavFoxSchemataSchema, kTavFoxCondGreater, "S")
      .Add(kTavFoxSchemataPath, kTavFoxCondNotEqual, (mDir + "/stock/").c_str());
  EXPECT_EQ(Fetch(&schemata, &conds.list, 3), (std::vector<std::string>{"FOX|SALES|" + mDir + "/sales/"}));
}

TEST_F(FoxInfoSchemaTest, OnlyBoundColumnsAreDeliveredAndOpenRestarts) {
  const std::string s = AddSchema("S", "s");
  WriteFile(s + "/parts.dbf", SmallDbf());
  CTavFoxTablesTable tables(mCatalog.get());
  CTavColumnCondList none;
  CTavDbmsCursor* cursor = nullptr;
  ASSERT_EQ(tables.OpenCursor(&cursor, 0, &none), 1);
  CTavChar name(32);
  ASSERT_EQ(cursor->BindColumn(kTavFoxTablesName, &name), 1);
  // The column count is one past the last valid ordinal. Binding it raises, whereas a condition on
  // it just matches no row.
  EXPECT_EQ(Raised([&] { cursor->BindColumn(kTavFoxTablesColumns, &name); }), kTavErrIndexRange);
  // The second run opens the cursor again without a Close and must deliver the same row through
  // the binding made before the first run.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(cursor->Open(), 1);
    ASSERT_EQ(cursor->Fetch(), 1);
    CTavUcStr text;
    name.GetString(&text);
    EXPECT_EQ(Trimmed(Narrow(text)), "PARTS");
    EXPECT_EQ(cursor->Fetch(), 0);
    // Fetching past the end is repeatable: it keeps returning 0 and does not start over.
    EXPECT_EQ(cursor->Fetch(), 0);
  }
  // The cursor refuses changes: the table is read only.
  CTavPtrArray row(4);
  EXPECT_EQ(Raised([&] { cursor->UpdateRow(&row); }), kTavErrNotImplemented);
  EXPECT_EQ(Raised([&] { cursor->DeleteRow(); }), kTavErrNotImplemented);
  // Closed, it delivers nothing until opened again.
  ASSERT_EQ(cursor->Open(), 1);
  ASSERT_EQ(cursor->Close(), 1);
  EXPECT_EQ(cursor->Fetch(), 0);
  EXPECT_EQ(tables.CloseCursor(&cursor), 1);
  // The first call has set `cursor` to null, so a second one is refused as a null argument.
  EXPECT_EQ(Raised([&] { tables.CloseCursor(&cursor); }), kTavErrNullArgument);
}

TEST_F(FoxInfoSchemaTest, DirectorySearchEndsWithCloseAndWithTheCursor) {
  const std::string s = AddSchema("S", "s");
  WriteFile(s + "/parts.dbf", SmallDbf());
  WriteFile(s + "/orders.dbf", SmallDbf());
  CTavFoxTablesTable tables(mCatalog.get());
  CTavColumnCondList none;
  // Taken after the files are written and before any cursor exists, so later differences come from
  // the search alone.
  const int before = OpenDescriptors(mDir);

  struct Case {
    const char* label;
    bool destroy;  // else Close
  };
  for (const Case& c : {Case{"Close", false}, Case{"destroying the cursor", true}, Case{"destroying the table's cursors", true}}) {
    SCOPED_TRACE(c.label);
    CTavDbmsCursor* cursor = nullptr;
    ASSERT_EQ(tables.OpenCursor(&cursor, 0, &none), 1);
    // SearchActive belongs to the concrete cursor class, not to the general cursor interface.
    auto* tablesCursor = static_cast<CTavFoxTablesCursor*>(cursor);
    ASSERT_EQ(cursor->Open(), 1);
    ASSERT_EQ(cursor->Fetch(), 1);  // one of two files: the search runs on
    EXPECT_TRUE(tablesCursor->SearchActive());
    // A running search holds exactly one descriptor, the one on the schema directory.
    EXPECT_EQ(OpenDescriptors(mDir), before + 1);
    if (!c.destroy) {
      ASSERT_EQ(cursor->Close(), 1);
      EXPECT_FALSE(tablesCursor->SearchActive());
      EXPECT_EQ(OpenDescriptors(mDir), before);
      EXPECT_EQ(tables.CloseCursor(&cursor), 1);
    } else if (std::string(c.label) == "destroying the cursor") {
      // No Close comes first: closing the cursor through its table must end the search by itself.
      EXPECT_EQ(tables.CloseCursor(&cursor), 1);
    } else {
      // This destroys the cursor behind the local pointers, so neither is used again in this
      // round.
      tables.DestroyCursors();
      EXPECT_EQ(tables.mCursors, nullptr);
    }
    EXPECT_EQ(OpenDescriptors(mDir), before);
  }
  // A search left running by an Open without Close restarts from the first
  // schema, not where the old one stood.
  CTavDbmsCursor* cursor = nullptr;
  ASSERT_EQ(tables.OpenCursor(&cursor, 0, &none), 1);
  ASSERT_EQ(cursor->Open(), 1);
  ASSERT_EQ(cursor->Fetch(), 1);
  ASSERT_EQ(cursor->Open(), 1);
  int delivered = 0;
  while (cursor->Fetch() == 1) ++delivered;
  // One of the two files was already delivered before the second Open; a search that carried on
  // from there would give 1.
  EXPECT_EQ(delivered, 2);
  EXPECT_EQ(tables.CloseCursor(&cursor), 1);
}

TEST_F(FoxInfoSchemaTest, MissingSchemaDirectoryRaisesTheFileCondition) {
  const std::string s = AddSchema("S", "s");
  // The schema stays in the catalog list while its directory disappears.
  fs::remove_all(s);
  CTavFoxTablesTable tables(mCatalog.get());
  CTavColumnCondList none;
  CTavDbmsCursor* cursor = nullptr;
  ASSERT_EQ(tables.OpenCursor(&cursor, 0, &none), 1);
  // Open still succeeds, because the directory is not touched until the first Fetch, and that is
  // where the condition is raised.
  ASSERT_EQ(cursor->Open(), 1);
  EXPECT_NE(Raised([&] { cursor->Fetch(); }), 0u);
  // A search that failed to start must not count as active, and the cursor must still close
  // normally.
  EXPECT_FALSE(static_cast<CTavFoxTablesCursor*>(cursor)->SearchActive());
  EXPECT_EQ(tables.CloseCursor(&cursor), 1);
}

}  // namespace
