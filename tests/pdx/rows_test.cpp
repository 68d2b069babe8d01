// The table, cursor, BLOB and INFORMATION_SCHEMA objects in this process,
// their requests going to the test's own window: replies that do not hold
// what they say, column numbers outside the table, write forms sized
// before they are sent, changes and their writes, a BLOB read that fails,
// and lock waits that leave the link to others.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "drivers/pdx/cursor.h"
#include "drivers/pdx/dbms.h"
#include "drivers/pdx/infoschema.h"
#include "drivers/pdx/table.h"
#include "tav/foundation/containers.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/ident.h"
#include "tav/values/integer.h"
#include "tests/pdx/inprocess.h"
#include "tests/pdx/pxcheck.h"

extern "C" {
#include <paradox.h>
}

namespace {

using namespace pdxtest;

// Raised for the driver's own complaints. Several different ones share this code, so the tests
// below mostly compare LastText() as well to tell which one it was.
constexpr TavConditionCode kDriverDiag = 0xCF00;
// Raised when a reply's bytes do not bear out the counts, widths or markers the reply itself
// gives.
constexpr TavConditionCode kBadReply = 0xB01D;

// A column block of (name, type text) columns.
Bytes Block(const std::vector<std::pair<std::string, std::string>>& columns) {
  // Layout: a 16-bit column count, then for each column its number counted from 1, its name, a
  // zero byte, and the type text closed by a NUL. The same block also serves inside an index
  // reply.
  Payload p;
  p.u16(static_cast<uint16_t>(columns.size()));
  uint8_t n = 1;
  for (const auto& [name, type] : columns) p.u8(n++).name(name).u8(0).raw(type).u8(0);
  return p.b;
}

// The table of these tests: ID S, NAME A8, MEMO M10.
const std::vector<std::pair<std::string, std::string>> kColumns = {{"id", "S"}, {"name", "A8"}, {"memo", "M10"}};

// A read-form record {id, name, memo present}.
Bytes Record(int16_t id, const std::string& name) {
  // After the column count each column has a kind letter and a marker, ' ' for a value and '*' for
  // null. The alpha carries a width of 9, the 8 characters of A8 plus a NUL, and is padded with
  // NULs to that width: "ann" is followed by six of them. A name of 9 or more characters would be
  // cut to 9 and lose its NUL, which the driver refuses. The memo has a marker but no data here.
  Payload p;
  p.u16(3).u8('S').u8(' ').u16(static_cast<uint16_t>(id)).u8('A').u8(' ').u16(9);
  std::string room = name;
  room.resize(9, '\0');
  p.raw(room).u8('M').u8(' ');
  return p.b;
}

// Fixture that plays the companion through mFake. The usual order in a test is Connect when
// special settings are needed, then Serve, OpenTable and Cursor, since opening a table already
// sends requests that need an answer.
class PdxRows : public PdxInProcessTest {
 protected:
  void TearDown() override {
    // The table belongs to mDbms, so the pointer is dropped before the base class takes the rest
    // down.
    mTable = nullptr;
    PdxInProcessTest::TearDown();
  }
  // A catalog without schemas.
  std::string EmptyCatalog() const { return "EMPTY=" + mDir + "/other/"; }
  // Answers as a companion with the table of kColumns open (locking
  // records); `override` may answer a request first (true: answered).
  void Serve(std::function<bool(uint8_t*, const FakeCompanion::Seen&)> first = nullptr) {
    // The callback is copied into the answer function, which outlives this call; whatever it
    // captures by reference must still exist when requests arrive. The handles given out here, 7
    // for the table and 40 for the cursor, come back at the start of the insert and update
    // payloads that later tests compare. Each fetch gives the same record, so there is no end of
    // data, and requests not listed succeed with an empty reply.
    mFake->SetAnswer([first](uint8_t* b, const FakeCompanion::Seen& seen) {
      if (first && first(b, seen)) return;
      switch (seen.code) {
        case kTavPdxReqOpenTable: FakeCompanion::Reply(b, 0, Payload().u32(7).u8(1).u16(3).b); break;
        case kTavPdxReqColumns: FakeCompanion::Reply(b, 0, Block(kColumns)); break;
        case kTavPdxReqOpenCursor: FakeCompanion::Reply(b, 0, Payload().u32(40).b); break;
        case kTavPdxReqFetch:
        case kTavPdxReqLockFetch: FakeCompanion::Reply(b, 0, Record(1, "ann")); break;
        default: FakeCompanion::Reply(b, 0); break;
      }
    });
  }
  // Returns nothing because GoogleTest's ASSERT macros need a void function. The cast also checks
  // that a catalog table really comes back as a CTavPdxTable.
  void OpenTable() {
    CTavDbmsTable* table = nullptr;
    const CTavIdent catalog("DATA"), schema("SALES"), name("T");
    ASSERT_EQ(chantest::Raised([&] { mDbms->OpenTable(&table, &name, &catalog, &schema); }), 0u) << LastText();
    mTable = dynamic_cast<CTavPdxTable*>(table);
    ASSERT_NE(mTable, nullptr);
  }
  // Uses EXPECT, as it has to return a value. The result is null when the open fails, which is why
  // callers assert on it before using the cursor.
  CTavPdxCursor* Cursor(bool forUpdate, CTavColumnCondList* conditions = nullptr) {
    CTavDbmsCursor* c = nullptr;
    EXPECT_EQ(chantest::Raised([&] { mTable->OpenCursor(&c, forUpdate ? 1 : 0, conditions); }), 0u) << LastText();
    return dynamic_cast<CTavPdxCursor*>(c);
  }
  // The codes of the requests in the order they arrived, for tests that check what was sent last
  // or next.
  std::vector<uint32_t> Codes() {
    std::vector<uint32_t> out;
    for (const auto& s : mFake->Requests()) out.push_back(s.code);
    return out;
  }

  CTavPdxTable* mTable = nullptr;  // owned by mDbms
};

TEST_F(PdxRows, ColumnsIndexesAndRowCountComeFromTheirReplies) {
  // One column for each type letter the test knows, plus "?" for a letter that has no type. The
  // count of 11 in the open reply below has to agree with this block, or GetColumns would refuse
  // it.
  const Bytes columns = Block({{"id", "S"}, {"name", "A20"}, {"pay", "$"}, {"rate", "N"}, {"born", "D"},
                               {"m", "M10"}, {"b", "B"}, {"f", "F4"}, {"o", "O"}, {"g", "G"}, {"x", "?"}});
  // Each index is a name length, the name without a NUL, 'P' or 'S', and then a column block of
  // its own with no length in front. The reader finds the second index only by reading the first
  // block to its exact end.
  Payload indexes;
  indexes.u16(2).u8(8).raw("customer").u8('P');
  const Bytes idBlock = Block({{"id", "S"}});
  indexes.b.insert(indexes.b.end(), idBlock.begin(), idBlock.end());
  indexes.u8(10).raw("customer_2").u8('S');
  const Bytes nameBlock = Block({{"name", "A20"}});
  indexes.b.insert(indexes.b.end(), nameBlock.begin(), nameBlock.end());
  mFake->SetAnswer([&](uint8_t* b, const FakeCompanion::Seen& seen) {
    // The 0 after the handle differs from the 1 that Serve sends for a table with locking records.
    if (seen.code == kTavPdxReqOpenTable) FakeCompanion::Reply(b, 0, Payload().u32(7).u8(0).u16(11).b);
    else if (seen.code == kTavPdxReqColumns) FakeCompanion::Reply(b, 0, columns);
    else if (seen.code == kTavPdxReqIndexes) FakeCompanion::Reply(b, 0, indexes.b);
    else if (seen.code == kTavPdxReqRowCount) FakeCompanion::Reply(b, 0, Payload().u32(70000).b);
    else FakeCompanion::Reply(b, 0);
  });
  OpenTable();
  CTavColDscList* list = nullptr;
  ASSERT_EQ(chantest::Raised([&] { mTable->GetColumns(&list); }), 0u) << LastText();
  // GetColumns hands the list over to the caller, who has to delete it; the same goes for
  // GetIndexes below.
  std::unique_ptr<CTavColDscList> owned(list);
  const char* types[] = {"SMALLINT", "CHARACTER(20)", "DOUBLE PRECISION", "DOUBLE PRECISION", "DATE",
                         ".PDX_MEMO", ".PDX_BINARY", ".PDX_FMTMEMO", ".PDX_OLE", ".PDX_GRAPHIC", ".PDX_UNKNOWN"};
  ASSERT_EQ(list->Count(), 11);
  for (int32_t i = 0; i < 11; ++i) {
    CTavUcStr type;
    list->At(i).Type()->PrintType(&type);
    EXPECT_EQ(Narrow(type), types[i]) << i;
  }
  EXPECT_EQ(Narrow(list->At(1).Name().Name()), "NAME");
  // The six column types that have no standard SQL type, from M to the unknown one, all give -1.
  EXPECT_EQ(mTable->Types(), (std::vector<int32_t>{5, 1, 8, 8, 9, -1, -1, -1, -1, -1, -1}));

  CTavIndexDscList* found = nullptr;
  ASSERT_EQ(chantest::Raised([&] { mTable->GetIndexes(&found); }), 0u) << LastText();
  std::unique_ptr<CTavIndexDscList> index(found);
  ASSERT_EQ(found->Count(), 2);
  EXPECT_EQ(Narrow(found->At(0).Name().Name()), "CUSTOMER");
  // 'P' in the reply makes the index unique and 'S' does not. The table was opened as T, so the
  // name CUSTOMER comes from the reply.
  EXPECT_EQ(found->At(0).IsUnique(), 1);
  EXPECT_EQ(Narrow(found->At(1).Name().Name()), "CUSTOMER_2");
  EXPECT_EQ(Narrow(found->At(1).TableName().Name()), "CUSTOMER");
  EXPECT_EQ(found->At(1).IsUnique(), 0);
  EXPECT_EQ(Narrow(found->At(1).Columns()->At(0).Name().Name()), "NAME");
  // 70000 does not fit in 16 bits, so a count cut to that size would show up as 4464.
  EXPECT_EQ(mTable->GetRowCount(), 70000);
  CTavPdxBlob blob;
  // A refused kind must leave the object as it was: the code is still the 4000 of a new blob
  // afterwards.
  for (int32_t kind : {3999, 4006}) {
    EXPECT_EQ(chantest::Raised([&] { blob.SetKind(kind); }), kDriverDiag) << kind;
    EXPECT_EQ(LastText(), "Unknown Paradox BLOB type");
  }
  EXPECT_EQ(blob.NativeCode(), 4000);
}

TEST_F(PdxRows, RepliesThatDoNotHoldWhatTheySayAreCommunicationErrors) {
  auto withFields = [](Bytes fields) { return fields; };
  // One bad reply per case; the code decides which call below has to meet it. Most cases miss by a
  // little: a count of 900 with one byte behind it, or a width of 2 filled by "ab" with no room
  // for the NUL. Width 257 is one more than the 255 characters and NUL of the widest alpha. Width
  // 0 is refused even where the marker says null, and a block of one column conflicts with the 3
  // of the open reply.
  struct Case {
    const char* what;
    uint32_t code;  // the request whose reply is bad
    Bytes reply;
  } cases[] = {
      {"more columns than bytes", kTavPdxReqColumns, Payload().u16(900).u8(1).b},
      {"a name of length 0", kTavPdxReqColumns, Payload().u16(1).u8(1).u8(0).u8(0).raw("S").u8(0).b},
      {"a name without its NUL", kTavPdxReqColumns, Payload().u16(1).u8(1).u8(3).raw("abc").u8(0).raw("S").u8(0).b},
      {"a type without its NUL", kTavPdxReqColumns, Payload().u16(1).u8(1).name("a").u8(0).raw("A12").b},
      {"an alpha of width 0", kTavPdxReqColumns, Block({{"a", "A0"}})},
      {"an alpha of width 300", kTavPdxReqColumns, Block({{"a", "A300"}})},
      {"another column count", kTavPdxReqColumns, Block({{"a", "S"}})},
      {"more indexes than bytes", kTavPdxReqIndexes, Payload().u16(40).u8(1).b},
      {"an index name past the end", kTavPdxReqIndexes, Payload().u16(1).u8(60).raw("abc").b},
      {"a record of two columns", kTavPdxReqFetch, Payload().u16(2).u8('S').u8('*').u8('S').u8('*').b},
      {"an alpha of width 257", kTavPdxReqFetch, Payload().u16(3).u8('S').u8('*').u8('A').u8(' ').u16(257).b},
      {"an alpha of width 0", kTavPdxReqFetch, Payload().u16(3).u8('S').u8('*').u8('A').u8('*').u16(0).b},
      {"an alpha without its NUL", kTavPdxReqFetch,
       withFields(Payload().u16(3).u8('S').u8('*').u8('A').u8(' ').u16(2).raw("ab").u8('M').u8('*').b)},
      {"a marker of another kind", kTavPdxReqFetch, Payload().u16(3).u8('S').u8('x').b},
      {"a short cut off", kTavPdxReqFetch, Payload().u16(3).u8('S').u8(' ').u8(1).b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts on a new connection, and the answers and the table are set up again after
    // it, so nothing read in one case carries over into the next.
    Connect("");
    // The handler keeps a pointer to the array element, which stays in place throughout the loop.
    // Requests with another code fall through to the good answers, so that the bad reply is the
    // first thing to go wrong.
    const Case* current = &c;
    Serve([current](uint8_t* b, const FakeCompanion::Seen& seen) {
      if (seen.code != current->code) return false;
      FakeCompanion::Reply(b, 0, current->reply);
      return true;
    });
    OpenTable();
    TavConditionCode raised = 0;
    if (c.code == kTavPdxReqColumns) {
      CTavColDscList* list = nullptr;
      raised = chantest::Raised([&] { mTable->GetColumns(&list); });
      // A failed call hands out no list, so the caller has nothing to free.
      EXPECT_EQ(list, nullptr);
    } else if (c.code == kTavPdxReqIndexes) {
      CTavIndexDscList* list = nullptr;
      raised = chantest::Raised([&] { mTable->GetIndexes(&list); });
      EXPECT_EQ(list, nullptr);
    } else {
      // Any code other than the two above ends up here, including that of a case added later.
      CTavPdxCursor* cursor = Cursor(false);
      ASSERT_NE(cursor, nullptr);
      raised = chantest::Raised([&] {
        cursor->Open();
        cursor->Fetch();
      });
    }
    EXPECT_EQ(raised, kBadReply);
  }
}

TEST_F(PdxRows, ColumnNumbersOutsideTheCursorAreRefused) {
  Serve();
  OpenTable();
  CTavPdxCursor* cursor = Cursor(false);
  ASSERT_NE(cursor, nullptr);
  CTavSmallint v;
  // Columns count from 0, so with three of them 3 is the first number refused and 2 the last
  // accepted. Binding does not object to a SMALLINT value on the memo column.
  EXPECT_EQ(chantest::Raised([&] { cursor->BindColumn(3, &v); }), kDriverDiag);
  EXPECT_EQ(LastText(), "Invalid column number");
  EXPECT_EQ(chantest::Raised([&] { cursor->BindColumn(2, &v); }), 0u);

  for (const char* name : {"SCHEMATA", "TABLES"}) {
    CTavDbmsTable* info = nullptr;
    const CTavIdent catalog("DATA"), schema("INFORMATION_SCHEMA"), table(name);
    ASSERT_EQ(chantest::Raised([&] { mDbms->OpenTable(&info, &table, &catalog, &schema); }), 0u);
    CTavDbmsCursor* c = nullptr;
    ASSERT_EQ(chantest::Raised([&] { info->OpenCursor(&c, 0, nullptr); }), 0u);
    // SCHEMATA has three columns and TABLES four. The count itself is the first number outside,
    // and one less must still bind.
    const int32_t columns = std::string(name) == "SCHEMATA" ? 3 : 4;
    CTavChar text(32);
    EXPECT_EQ(chantest::Raised([&] { c->BindColumn(columns, &text); }), kDriverDiag) << name;
    EXPECT_EQ(LastText(), "Invalid column number");
    EXPECT_EQ(chantest::Raised([&] { c->BindColumn(columns - 1, &text); }), 0u);
    // The cursor goes back before the table it was opened on.
    info->CloseCursor(&c);
    mDbms->ReleaseTable(&info);
  }
}

TEST_F(PdxRows, InformationSchemaTablesAreSharedPerCatalogAndKind) {
  Connect(EmptyCatalog());
  const CTavIdent data("DATA"), empty("EMPTY"), schema("INFORMATION_SCHEMA"), schemata("SCHEMATA"),
      tables("TABLES");
  CTavDbmsTable *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  ASSERT_EQ(chantest::Raised([&] {
              mDbms->OpenTable(&a, &schemata, &data, &schema);
              mDbms->OpenTable(&b, &schemata, &data, &schema);
              mDbms->OpenTable(&c, &tables, &data, &schema);
              mDbms->OpenTable(&d, &schemata, &empty, &schema);
            }),
            0u);
  // Catalog and kind together pick the object: the same pair gives the same pointer, and a
  // difference in either one gives another.
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a, d);
  // The row count of SCHEMATA is the number of schemas, one in DATA and none in EMPTY. TABLES
  // answers with a fixed estimate instead of counting.
  EXPECT_EQ(a->GetRowCount(), 1);
  EXPECT_EQ(d->GetRowCount(), 0);
  EXPECT_EQ(c->GetRowCount(), kTavPdxTablesRowEstimate);
  int32_t mode = 0;
  a->GetAccessMode(&mode);
  EXPECT_EQ(mode, 1);
  CTavPtrArray row(3);
  EXPECT_EQ(chantest::Raised([&] { a->InsertRow(&row); }), 0xA00Fu);
  // The shared object has to last until each open has had its release. After the first one b must
  // still answer, and after the last the list in mInfoTables is empty.
  mDbms->ReleaseTable(&a);
  // Still open for the second statement.
  EXPECT_EQ(b->GetRowCount(), 1);
  mDbms->ReleaseTable(&b);
  mDbms->ReleaseTable(&c);
  mDbms->ReleaseTable(&d);
  EXPECT_EQ(mDbms->mInfoTables, nullptr);
  // All of this is answered within the driver, without a request to the companion.
  EXPECT_TRUE(mFake->Requests().empty());
}

TEST_F(PdxRows, WriteFormIsSizedBeforeItIsSent) {
  // Keeps the area for requests small, with 40 bytes left for the payload, so that a name of 30
  // characters is enough to overflow it.
  Connect("", 32 + 40);
  Serve();
  OpenTable();
  // Counts the inserts that reached the companion. It must still be 0 after the refusals, which
  // shows that a row is checked before it is sent.
  auto inserts = [&] {
    size_t n = 0;
    for (uint32_t code : Codes()) n += code == kTavPdxReqInsert;
    return n;
  };
  CTavSmallint id;
  id.SetShort(1);
  CTavChar name(40);
  name.SetString(CTavUcStr(std::string(30, 'n').c_str()));
  // The row holds pointers to the values, not copies, so the later SetString on name changes the
  // row as well. An empty slot is written as null.
  CTavPtrArray row(3);
  row.Set(0, &id);
  row.Set(1, &name);
  // 4 + 3 markers + 2 + 31 + 2 + 2 bytes: more than the 40 of the area.
  EXPECT_EQ(chantest::Raised([&] { mTable->InsertRow(&row); }), kDriverDiag);
  EXPECT_EQ(LastText(), "Transmit buffer size exceeded");
  // A BLOB value cannot go into a record.
  name.SetString(CTavUcStr("ann"));
  CTavPdxBlob memo;
  memo.SetKind(4001);
  row.Set(2, &memo);
  EXPECT_EQ(chantest::Raised([&] { mTable->InsertRow(&row); }), kDriverDiag);
  EXPECT_EQ(LastText(), "Unsupported data type");
  // No alpha field holds 256 characters.
  CTavChar longer(300);
  longer.SetString(CTavUcStr(std::string(256, 'l').c_str()));
  row.Set(2, nullptr);
  row.Set(1, &longer);
  // 256 characters would overflow the small area first and raise the wrong condition, so the
  // connection is made anew with its usual size.
  Connect("");
  Serve();
  OpenTable();
  EXPECT_EQ(chantest::Raised([&] { mTable->InsertRow(&row); }), 0x2201u);
  EXPECT_EQ(inserts(), 0u);
  row.Set(1, &name);
  EXPECT_EQ(chantest::Raised([&] { mTable->InsertRow(&row); }), 0u) << LastText();
  // The write form has no kind letters, unlike the read form: handle 7, then ' ' and the short 1,
  // ' ' and length 4 for "ann" with its NUL, and '*' for the empty memo slot. The alpha goes out
  // at its own length, not padded to the 9 of the field.
  EXPECT_EQ(mFake->Requests().back().payload,
            Payload().u32(7).u8(' ').u16(1).u8(' ').u16(4).raw("ann").u8(0).u8('*').b);
  row.Set(0, nullptr);
  row.Set(1, nullptr);
  CTavDouble big;
  // 40000 is beyond the 32767 a SMALLINT column can hold, so the conversion has to fail.
  big.SetDouble(40000);
  row.Set(0, &big);
  EXPECT_NE(chantest::Raised([&] { mTable->InsertRow(&row); }), 0u);
}

TEST_F(PdxRows, SettingAValueToNullIsAChangeAndAForeignBlobIsRefused) {
  Serve();
  OpenTable();
  CTavPdxCursor* cursor = Cursor(true);
  ASSERT_NE(cursor, nullptr);
  ASSERT_EQ(chantest::Raised([&] {
              cursor->Open();
              EXPECT_EQ(cursor->Fetch(), 1);
            }),
            0u);
  // A value that is null differs from an empty slot: the value sets the column to null, while an
  // empty slot in an update leaves the column alone.
  CTavChar nothing(8);
  nothing.SetNull();
  CTavPtrArray row(3);
  row.Set(1, &nothing);
  ASSERT_EQ(chantest::Raised([&] { cursor->UpdateRow(&row); }), 0u) << LastText();
  // This blob was not bound to the cursor. Its refusal must not discard the change to NAME that is
  // still waiting to be written.
  CTavPdxBlob other;
  other.SetKind(4001);
  CTavPtrArray blobRow(3);
  blobRow.Set(2, &other);
  EXPECT_EQ(chantest::Raised([&] { cursor->UpdateRow(&blobRow); }), kDriverDiag);
  EXPECT_EQ(LastText(), "Unsupported data type");
  // UpdateRow only notes the change in the cursor; moving to the next record is what sends it.
  ASSERT_EQ(chantest::Raised([&] { cursor->Fetch(); }), 0u) << LastText();
  const std::vector<FakeCompanion::Seen> seen = mFake->Requests();
  Bytes update;
  for (const auto& s : seen)
    if (s.code == kTavPdxReqUpdate) update = s.payload;
  // Cursor handle 40, the ID still 1 as it was read, NAME now null, and '*' for the memo even
  // though the record read had one.
  EXPECT_EQ(update, Payload().u32(40).u8(' ').u16(1).u8('*').u8('*').b);
}

TEST_F(PdxRows, FailedWriteOfAChangedRecordIsRaisedByTheClose) {
  // The companion refuses the write itself. UpdateRow still succeeds because nothing has been sent
  // by then.
  Serve([](uint8_t* b, const FakeCompanion::Seen& seen) {
    if (seen.code != kTavPdxReqUpdate) return false;
    FakeCompanion::Reply(b, 50);
    return true;
  });
  OpenTable();
  CTavDbmsCursor* c = Cursor(true);
  auto* cursor = dynamic_cast<CTavPdxCursor*>(c);
  ASSERT_NE(cursor, nullptr);
  ASSERT_EQ(chantest::Raised([&] {
              cursor->Open();
              cursor->Fetch();
            }),
            0u);
  CTavSmallint id;
  id.SetShort(5);
  CTavPtrArray row(3);
  row.Set(0, &id);
  ASSERT_EQ(chantest::Raised([&] { cursor->UpdateRow(&row); }), 0u);
  // The close has to send the pending change first, and so meets the failure. It raises it only
  // after finishing its work: the pointer is cleared, and the cursor is ended and released on the
  // companion too.
  EXPECT_EQ(chantest::Raised([&] { mTable->CloseCursor(&c); }), kDriverDiag);
  EXPECT_EQ(c, nullptr);
  const std::vector<uint32_t> codes = Codes();
  ASSERT_GE(codes.size(), 3u);
  EXPECT_EQ(std::vector<uint32_t>(codes.end() - 3, codes.end()),
            (std::vector<uint32_t>{kTavPdxReqUpdate, kTavPdxReqEndCursor, kTavPdxReqReleaseCursor}));
}

TEST_F(PdxRows, FailedBlobPieceIsRaisedAfterTheReadIsClosed) {
  // Counts the pieces served since the last reset. The first is a full 16384 bytes and any after
  // it fails, so a read of 40000 gets its first part and then the error.
  int pieces = 0;
  Serve([&pieces](uint8_t* b, const FakeCompanion::Seen& seen) {
    if (seen.code != kTavPdxReqBlobPiece) return false;
    if (pieces++ == 0) {
      Payload p;
      p.u16(16384).raw(std::string(16384, 'z'));
      FakeCompanion::Reply(b, 0, p.b);
    } else {
      FakeCompanion::Reply(b, 51);
    }
    return true;
  });
  OpenTable();
  CTavPdxCursor* cursor = Cursor(false);
  ASSERT_NE(cursor, nullptr);
  CTavPdxBlob bound;
  ASSERT_EQ(chantest::Raised([&] {
              cursor->BindColumn(2, &bound);
              cursor->Open();
              cursor->Fetch();
            }),
            0u);
  std::string buffer(40000, '\0');
  EXPECT_EQ(chantest::Raised([&] { bound.GetData(reinterpret_cast<uint8_t*>(buffer.data()), 0, 40000); }),
            kDriverDiag);
  // The blob read must be closed on the companion even when a piece fails, so the close is the
  // last request seen.
  EXPECT_EQ(Codes().back(), kTavPdxReqBlobClose);
  // A piece longer than what is still asked for gives what was asked.
  pieces = 0;
  buffer.assign(40000, '\0');
  int32_t copied = 0;
  EXPECT_EQ(chantest::Raised([&] { copied = bound.GetData(reinterpret_cast<uint8_t*>(buffer.data()), 0, 100); }), 0u)
      << LastText();
  EXPECT_EQ(copied, 100);
  // Compares 101 bytes: the 100 asked for, and one more that must still be NUL, to show that the
  // rest of the 16384-byte piece was not written past the caller's length.
  EXPECT_EQ(buffer.substr(0, 101), std::string(100, 'z') + '\0');
  EXPECT_EQ(Codes().back(), kTavPdxReqBlobClose);
  // A piece that says it is longer than its reply is no reply.
  Connect("");
  Serve([](uint8_t* b, const FakeCompanion::Seen& seen) {
    if (seen.code != kTavPdxReqBlobPiece) return false;
    // Claims 300 bytes and brings 9. Copying by the claimed length would read past the end of the
    // reply.
    FakeCompanion::Reply(b, 0, Payload().u16(300).raw("only this").b);
    return true;
  });
  OpenTable();
  cursor = Cursor(false);
  ASSERT_NE(cursor, nullptr);
  ASSERT_EQ(chantest::Raised([&] {
              // The same blob object is bound again, now to the cursor of the new connection.
              cursor->BindColumn(2, &bound);
              cursor->Open();
              cursor->Fetch();
            }),
            0u);
  EXPECT_EQ(chantest::Raised([&] { bound.GetData(reinterpret_cast<uint8_t*>(buffer.data()), 0, 100); }), kBadReply);
  EXPECT_EQ(Codes().back(), kTavPdxReqBlobClose);
}

TEST_F(PdxRows, LockWaitsLeaveTheLinkFreeAndTheNextFetchRetries) {
  Connect("TIMEOUT=2");
  // Read by the handler through a reference, so clearing it later lets the same cursor get its
  // lock.
  bool locked = true;
  Serve([&locked](uint8_t* b, const FakeCompanion::Seen& seen) {
    if (seen.code != kTavPdxReqLockFetch || !locked) return false;
    FakeCompanion::Reply(b, 9);
    return true;
  });
  OpenTable();
  CTavPdxCursor* cursor = Cursor(true);
  ASSERT_NE(cursor, nullptr);
  ASSERT_EQ(chantest::Raised([&] { cursor->Open(); }), 0u);
  EXPECT_EQ(chantest::Raised([&] { cursor->Fetch(); }), 0xA016u);
  // TIMEOUT=2 is spent as two waits of 1, both made with the link free for others, before the
  // condition is raised.
  EXPECT_EQ(mFake->Link()->mWaits, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(mFake->Link()->mFreeWaits, 2);
  locked = false;
  // The number of requests so far is also the index of the first one the next fetch sends.
  const size_t before = Codes().size();
  int got = 0;
  ASSERT_EQ(chantest::Raised([&] { got = cursor->Fetch(); }), 0u) << LastText();
  EXPECT_EQ(got, 1);
  // Straight to the lock: the record was read already.
  EXPECT_EQ(Codes()[before], kTavPdxReqLockFetch);
}

}  // namespace

namespace {

// The objects in this process on the real tavpdx16, found through PATH as
// the driver finds it beside itself.
class PdxRowsOnCompanion : public PdxRows {
 protected:
  void SetUp() override {
    PdxRows::SetUp();
    const char* path = getenv("PATH");
    // Kept so that TearDown can put it back; the companion's directory goes in front of it for
    // this test only.
    mPath = path ? path : "";
    const std::string dir = std::filesystem::path(TAV_PDX16_PROGRAM).parent_path().string();
    setenv("PATH", (dir + ":" + mPath).c_str(), 1);
    mLink = std::make_unique<CTavPdxLink>();
    ASSERT_EQ(chantest::Raised([&] { mLink->Start(kTavPdxCompanionName); }), 0u);
    uint8_t block[kTavPdxSessionBlockSize] = {};
    block[kTavPdxOffMode] = 'S';
    // The session must be open before mDbms gets the link, as the table requests that follow
    // depend on it. The block is all zeros apart from its mode byte.
    ASSERT_EQ(chantest::Raised([&] {
                CTavPdxExchange x(mLink.get());
                x.Begin();
                x.PutBytes(block, kTavPdxSessionBlockSize);
                x.Send(kTavPdxReqOpenSession);
              }),
              0u);
    mDbms->SetLink(mLink.get());
  }
  void TearDown() override {
    mTable = nullptr;
    // mDbms holds a plain pointer to the link, so it has to go before the link does.
    mDbms.reset();
    mLink.reset();
    setenv("PATH", mPath.c_str(), 1);
    PdxRows::TearDown();
  }
  // Opens NOTES, a cursor on it with its ID and MEMO bound, and fetches the
  // first record; null (a failure recorded) when any step fails.
  CTavPdxCursor* FirstNote(CTavSmallint* id, CTavPdxBlob* memo) {
    // The values are bound by address before the cursor opens, and each later Fetch refills them,
    // so the caller's objects must stay in place while the cursor is in use.
    CTavDbmsTable* table = nullptr;
    const CTavIdent catalog("DATA"), schema("SALES"), name("NOTES");
    EXPECT_EQ(chantest::Raised([&] { mDbms->OpenTable(&table, &name, &catalog, &schema); }), 0u) << LastText();
    mTable = dynamic_cast<CTavPdxTable*>(table);
    if (!mTable) return nullptr;
    CTavPdxCursor* cursor = Cursor(false);
    if (!cursor) return nullptr;
    // Stays 0 when any step in the block raises, which makes the function return null.
    int fetched = 0;
    EXPECT_EQ(chantest::Raised([&] {
                cursor->BindColumn(0, id);
                cursor->BindColumn(1, memo);
                cursor->Open();
                fetched = cursor->Fetch();
              }),
              0u)
        << LastText();
    EXPECT_EQ(fetched, 1);
    return fetched == 1 ? cursor : nullptr;
  }
  std::unique_ptr<CTavPdxLink> mLink;
  std::string mPath;
};

TEST_F(PdxRowsOnCompanion, RowCountAndPrimaryIndexOfATableWrittenByPxlib) {
  // The final 1 makes the first field, NUM, the primary key. The checks below expect that key as a
  // unique index of one column, named after the table.
  ASSERT_TRUE(PxWrite(Sales() + "emp.db", {{"NUM", pxfShort, 2}, {"NAME", pxfAlpha, 10}, {"PAY", pxfNumber, 8}},
                      {{"1", "ann", "1.5"}, {"2", "ben", "2"}, {"3", "cy", "3"}}, 1));
  CTavDbmsTable* table = nullptr;
  const CTavIdent catalog("DATA"), schema("SALES"), name("EMP");
  ASSERT_EQ(chantest::Raised([&] { mDbms->OpenTable(&table, &name, &catalog, &schema); }), 0u) << LastText();
  EXPECT_EQ(table->GetRowCount(), 3);
  CTavIndexDscList* indexes = nullptr;
  ASSERT_EQ(chantest::Raised([&] { table->GetIndexes(&indexes); }), 0u) << LastText();
  std::unique_ptr<CTavIndexDscList> owned(indexes);
  ASSERT_EQ(indexes->Count(), 1);
  EXPECT_EQ(Narrow(indexes->At(0).Name().Name()), "EMP");
  EXPECT_EQ(indexes->At(0).IsUnique(), 1);
  ASSERT_EQ(indexes->At(0).Columns()->Count(), 1);
  EXPECT_EQ(Narrow(indexes->At(0).Columns()->At(0).Name().Name()), "NUM");
}

TEST_F(PdxRowsOnCompanion, BlobOf40000BytesArrivesInPiecesAndGivesItsSize) {
  std::string big(40000, '\0');
  // The alphabet does not divide the piece size evenly: 16384 leaves 4 over 26, so the second
  // piece starts with 'e'. A piece repeated or put in the wrong place would therefore break the
  // comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(PxWriteMemos(Sales() + "notes.db", Sales() + "notes.mb", {big, "short memo"}));
  CTavPdxBlob memo;
  CTavSmallint id;
  CTavPdxCursor* cursor = FirstNote(&id, &memo);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(memo.NativeCode(), 4001);
  int32_t size = 0;
  ASSERT_EQ(chantest::Raised([&] { size = memo.DataSize(); }), 0u) << LastText();
  EXPECT_EQ(size, 40000);
  // Taken after DataSize, so that the difference below counts the pieces of GetData alone.
  const size_t pieces = Requests(23).size();
  std::string got(40000, '\0');
  int32_t copied = 0;
  ASSERT_EQ(chantest::Raised([&] { copied = memo.GetData(reinterpret_cast<uint8_t*>(got.data()), 0, 40000); }), 0u)
      << LastText();
  EXPECT_EQ(copied, 40000);
  EXPECT_EQ(got, big);
  EXPECT_EQ(Requests(23).size() - pieces, 3u);  // 16384, 16384, 7232
  // A part from an offset ends at the BLOB's end.
  std::string part(100, '\0');
  // 39950 leaves 50 of the 40000 bytes, so a request for 100 copies 50 and reports that number.
  ASSERT_EQ(chantest::Raised([&] { copied = memo.GetData(reinterpret_cast<uint8_t*>(part.data()), 39950, 100); }),
            0u);
  EXPECT_EQ(copied, 50);
  EXPECT_EQ(part.substr(0, 50), big.substr(39950));
  // The next record's BLOB, read whole from the record.
  ASSERT_EQ(chantest::Raised([&] { EXPECT_EQ(cursor->Fetch(), 1); }), 0u);
  ASSERT_EQ(chantest::Raised([&] { size = memo.DataSize(); }), 0u);
  EXPECT_EQ(size, 10);
  ASSERT_EQ(chantest::Raised([&] { copied = memo.GetData(reinterpret_cast<uint8_t*>(part.data()), 0, 100); }), 0u);
  // The buffer still holds bytes of the earlier read behind the new ones, so only the copied
  // length is compared.
  EXPECT_EQ(part.substr(0, static_cast<size_t>(copied)), "short memo");
}

// A damaged BLOB file meets the read of its bytes with the damage
// condition, which names the file.
TEST_F(PdxRowsOnCompanion, DamagedBlobFileIsNamedByTheConditionOfTheRead) {
  // A memo of 40000 bytes makes the file long enough for the bytes overwritten below to lie well
  // inside it. The damage is done before the table is opened.
  ASSERT_TRUE(PxWriteMemos(Sales() + "notes.db", Sales() + "notes.mb", {std::string(40000, 'b')}));
  std::string mb = chantest::ReadFile(Sales() + "notes.mb");
  ASSERT_GT(mb.size(), 8192u);
  for (size_t i = 4096; i < 4096 + 64; ++i) mb[i] = static_cast<char>(0xA5);
  chantest::WriteFile(Sales() + "notes.mb", mb);
  CTavPdxBlob memo;
  CTavSmallint id;
  // The record itself still fetches without error; the damage shows only when the blob is read.
  ASSERT_NE(FirstNote(&id, &memo), nullptr);
  // Joins all messages of the area, since the complaint and the file name need not be in the same
  // one.
  auto texts = [&] {
    std::string all;
    for (int32_t i = 0; i < mArea.Count(); ++i) all += Narrow(*mArea.Message(i)) + "\n";
    return all;
  };
  // The condition gives the file by its resolved path, so the expected text is built from the
  // canonical directory.
  const std::string file = std::filesystem::canonical(Sales()).string() + "/notes.mb";
  EXPECT_EQ(chantest::Raised([&] { memo.DataSize(); }), kDriverDiag);
  EXPECT_NE(texts().find("Blob file corrupted"), std::string::npos) << texts();
  EXPECT_NE(texts().find("Damaged file " + file), std::string::npos) << texts();
  // Empties the area so that the file name found next must come from GetData and not from the
  // DataSize before it.
  mArea.Clear();
  std::string got(100, '\0');
  EXPECT_EQ(chantest::Raised([&] { memo.GetData(reinterpret_cast<uint8_t*>(got.data()), 0, 100); }), kDriverDiag);
  EXPECT_NE(texts().find("Damaged file " + file), std::string::npos) << texts();
}

}  // namespace
