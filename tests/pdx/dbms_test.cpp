// The Paradox DBMS object in this process, its requests going to a window
// of the test's own: tables opened and released, INFORMATION_SCHEMA names,
// payloads that would not fit the data area, index paths in a character set
// of more than ASCII.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "drivers/pdx/dbms.h"
#include "drivers/pdx/table.h"
#include "tav/foundation/msgfile.h"
#include "tav/sql/parse/parser.h"
#include "tav/sql/parse/schemastmt.h"
#include "tav/values/ident.h"
#include "tests/pdx/inprocess.h"

namespace {

using namespace pdxtest;
namespace fs = std::filesystem;

// Schema statements are parsed and handed straight to the DBMS object, while a fake companion
// records each request and gives the answer set for it. Run turns the text into a tree, picks the
// DBMS call by the type of the tree's root and gives back the code raised, 0 for success. The
// tests then compare the recorded payloads with bytes they build themselves, or check that the
// record is still empty after a refusal. Conditions gather in mArea, which is cleared before a
// statement so that LastText speaks of that statement.
class PdxDbmsTest : public PdxInProcessTest {
 protected:
  // Runs `sql` (a schema statement) on the DBMS object; the code raised.
  TavConditionCode Run(const std::string& sql) {
    CTavUcStr text;
    text.Assign(sql.c_str());
    return Run(text);
  }
  TavConditionCode Run(const CTavUcStr& text) {
    // Needed only for the failure message below; the parser works on the wide text.
    const std::string sql = Narrow(text);
    CTavParser parser(text);
    std::unique_ptr<CTavNode> tree;
    // A text that does not parse ends here: the parser's code is returned and no DBMS call is
    // made.
    TavConditionCode code = chantest::Raised([&] { tree.reset(parser.Parse()); });
    if (code != 0) return code;
    mArea.Clear();
    // A null tree gives null in each of the four casts and so ends, like a statement of another
    // kind, in the ADD_FAILURE.
    return chantest::Raised([&] {
      if (auto* create = dynamic_cast<CTavNodeCreateTable*>(tree.get())) mDbms->CreateTable(create);
      else if (auto* index = dynamic_cast<CTavNodeCreateIndex*>(tree.get())) mDbms->CreateIndex(index);
      else if (auto* drop = dynamic_cast<CTavNodeDropIndex*>(tree.get())) mDbms->DropIndex(drop);
      else if (auto* dropTable = dynamic_cast<CTavNodeDropTable*>(tree.get())) mDbms->DropTable(dropTable);
      else ADD_FAILURE() << "not a schema statement: " << sql;
    });
  }

};

TEST_F(PdxDbmsTest, TablesAreOpenedWithTheirReplyAndClosedWhenReleased) {
  mFake->SetAnswer([](uint8_t* buffer, const FakeCompanion::Seen& seen) {
    // The open reply is a 4-byte handle, a byte for record locks and a 2-byte column count, read
    // back below through the table's accessors. Other requests get status 0 with no fields, which
    // is enough for the close.
    if (seen.code == kTavPdxReqOpenTable)
      FakeCompanion::Reply(buffer, 0, Payload().u32(0xC0FFEE).u8(1).u16(4).b);
    else
      FakeCompanion::Reply(buffer, 0);
  });
  CTavDbmsTable* table = nullptr;
  const CTavIdent catalog("DATA"), schema("SALES"), name("CUSTOMER");
  ASSERT_EQ(chantest::Raised([&] { mDbms->OpenTable(&table, &name, &catalog, &schema); }), 0u) << LastText();
  auto* pdx = dynamic_cast<CTavPdxTable*>(table);
  ASSERT_NE(pdx, nullptr);
  EXPECT_EQ(pdx->Handle(), 0xC0FFEEu);
  EXPECT_TRUE(pdx->LocksRecords());
  EXPECT_EQ(pdx->ColumnCount(), 4);
  EXPECT_EQ(mDbms->OpenTableCount(), 1);
  const std::string path = fs::canonical(Sales()).string() + "/CUSTOMER";
  ASSERT_EQ(mFake->Requests().size(), 1u);
  EXPECT_EQ(mFake->Requests()[0].payload, Payload().path(path).b);

  // The release clears the caller's pointer and sends request 5, whose payload is nothing but the
  // handle from the open reply.
  ASSERT_EQ(mDbms->ReleaseTable(&table), 1);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(mDbms->OpenTableCount(), 0);
  ASSERT_EQ(mFake->Requests().size(), 2u);
  EXPECT_EQ(mFake->Requests()[1].code, 5u);
  EXPECT_EQ(mFake->Requests()[1].payload, Payload().u32(0xC0FFEE).b);
}

TEST_F(PdxDbmsTest, FailedOrShortOpenLeavesNoTable) {
  const CTavIdent catalog("DATA"), schema("SALES"), name("GONE");
  // Status 0 is not enough for an open: the second reply has two bytes where the fields take seven
  // (4 + 1 + 2), and the code is then 0xB01D.
  struct Case {
    const char* name;
    FakeCompanion::Answer answer;
    TavConditionCode code;
  } cases[] = {
      {"not found", [](uint8_t* b, const FakeCompanion::Seen&) { FakeCompanion::Reply(b, 120); }, 0xCF00},
      {"reply without its fields", [](uint8_t* b, const FakeCompanion::Seen&) { FakeCompanion::Reply(b, 0, {1, 2}); },
       0xB01D},
  };
  for (const Case& c : cases) {
    mFake->SetAnswer(c.answer);
    // The pointer starts as something other than null, so that the check below proves the failed
    // open cleared it.
    CTavDbmsTable* table = reinterpret_cast<CTavDbmsTable*>(1);
    EXPECT_EQ(chantest::Raised([&] { mDbms->OpenTable(&table, &name, &catalog, &schema); }), c.code) << c.name;
    EXPECT_EQ(table, nullptr) << c.name;
    EXPECT_EQ(mDbms->OpenTableCount(), 0) << c.name;
  }
}

TEST_F(PdxDbmsTest, InformationSchemaHoldsSchemataAndTablesOnly) {
  CTavDbmsTable* table = nullptr;
  const CTavIdent catalog("DATA"), schema("INFORMATION_SCHEMA"), other("COLUMNS");
  EXPECT_EQ(chantest::Raised([&] { mDbms->OpenTable(&table, &other, &catalog, &schema); }), 0xCF00u);
  EXPECT_EQ(LastText(), "INFORMATION_SCHEMA does not contain this table");
  // TABLES is a name the schema does hold, so this refusal comes from the catalog alone.
  const CTavIdent none("NONE"), tables("TABLES");
  EXPECT_EQ(chantest::Raised([&] { mDbms->OpenTable(&table, &tables, &none, &schema); }), 0xCF00u);
  EXPECT_EQ(LastText(), "Catalog NONE not found");
  EXPECT_TRUE(mFake->Requests().empty());
}

TEST_F(PdxDbmsTest, PayloadsThatWouldNotFitAreRefusedBeforeAnythingIsSent) {
  // A data area of 160 bytes: the path takes 2 + the directory + 4.
  Connect("", 32 + 160);
  const std::string sales = fs::canonical(Sales()).string() + "/";
  const int32_t path = 2 + static_cast<int32_t>(sales.size()) + 4;
  // After the path and the column count, columns of 25-character names
  // take 30 bytes each and need 32 to remain before them.
  const int32_t fit = (160 - (path + 2) - 32) / 30 + 1;
  auto table = [](int32_t n) {
    std::string columns;
    // C, 23 times X and one letter make 25 characters; the last letter keeps the names distinct.
    for (int32_t i = 0; i < n; ++i) columns += (i ? ", C" : "C") + std::string(23, 'X') + char('A' + i) + " SMALLINT";
    return "CREATE TABLE DATA.SALES.BIG (" + columns + ")";
  };
  // With 24 characters in `sales`, path is 30 and fit is (160 - 32 - 32) / 30 + 1 = 4: before the
  // fourth column 38 bytes remain, before a fifth only 8, fewer than the 32 needed.
  ASSERT_GE(fit, 1);
  EXPECT_EQ(Run(table(fit + 1)), 0xCF00u);
  EXPECT_EQ(LastText(), "Transmit buffer size exceeded");
  EXPECT_TRUE(mFake->Requests().empty());
  const std::string password(200, 'p');
  for (const std::string& text : {"ENCRYPT TABLE DATA.SALES.BIG WITH " + password,
                                  "CREATE UNIQUE INDEX DATA.SALES.BIG ON DATA.SALES.BIG (" +
                                      std::string("A") + std::string(24, 'X') + ", B" + std::string(24, 'X') + ", C" +
                                      std::string(24, 'X') + ", D" + std::string(24, 'X') + ", E" + std::string(24, 'X') + ")"}) {
    // Run clears the area itself, but the native branch does not go through Run.
    mArea.Clear();
    const bool native = text[0] == 'E';
    const TavConditionCode code = native ? chantest::Raised([&] {
      CTavUcStr wide;
      wide.Assign(text.c_str());
      mDbms->ExecuteNative(&wide);
    })
                                         : Run(text);
    EXPECT_EQ(code, 0xCF00u) << text.substr(0, 40);
    // A password that long is refused first: no session could give it.
    EXPECT_EQ(LastText(), native ? "Password is too long" : "Transmit buffer size exceeded");
  }
  EXPECT_TRUE(mFake->Requests().empty());
  // What fits is sent.
  EXPECT_EQ(Run(table(fit)), 0u) << LastText();
  EXPECT_EQ(mFake->Requests().size(), 1u);
}

TEST_F(PdxDbmsTest, IndexPathIsCutBeforeItsNumberInBytesOfTheCharacterSet) {
  Connect("NAMES=cp1252");
  const std::string sales = fs::canonical(Sales()).string() + "/";
  // The name is split at its underscore: the payload's path ends in the table's name and the 3
  // travels as a number of its own.
  ASSERT_EQ(Run(CTavUcStr(u"CREATE INDEX DATA.SALES.\"\u00C4BC_3\" ON DATA.SALES.\"\u00C4BC\" (A)")), 0u) << LastText();
  ASSERT_EQ(Run(CTavUcStr(u"DROP INDEX DATA.SALES.\"\u00C4BC_3\"")), 0u) << LastText();
  const auto requests = mFake->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The literal is in two pieces because B and C are hex digits and would otherwise be read as
  // part of the \xC4 escape.
  EXPECT_EQ(requests[0].payload, Payload().path(sales + "\xC4" "BC").u8('S').u16(3).name("A").b);
  EXPECT_EQ(requests[1].payload, Payload().path(sales + "\xC4" "BC").u16(3).b);
}

// With no character set named, the letter that cp1252 holds as one byte in the test above stops
// the statement with 0x2215.
TEST_F(PdxDbmsTest, TextTheCharacterSetCannotHoldIsRefused) {
  EXPECT_EQ(Run(CTavUcStr(u"CREATE TABLE DATA.SALES.\"\u00C4BC\" (A SMALLINT)")), 0x2215u);
  EXPECT_TRUE(mFake->Requests().empty());
}

}  // namespace
