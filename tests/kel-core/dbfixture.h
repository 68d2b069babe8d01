// Test helper of the KEL database-layer tests: the embedded host and the
// library of KelHost, a TAV.INI of the test's own (environment "Fox" on
// tavfxp over a fresh schema directory, environments on the transaction
// test driver tavtest_txdrv) in the test's own IPC namespace, sessions of
// the system object's database manager connected to them, and the checks
// of the literal forms that run on every DBMS the tests reach.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kel/core/coldsc.h"
#include "kel/core/dbcsr.h"
#include "kel/core/dbrow.h"
#include "kel/core/list.h"
#include "kel/core/dbsession.h"
#include "kel/core/dbstm.h"
#include "kel/core/dbsys.h"
#include "kel/core/host.h"
#include "kel/core/path.h"
#include "tav/client/cursor.h"
#include "tav/values/ident.h"
#include "tav/foundation/ucstr.h"
#include "tests/fox/foxclient.h"
#include "tests/kel-core/dbrows.h"
#include "tests/kel-core/kelfixture.h"

namespace keldbtest {

// The codes of the records of `o`, oldest first, as "kind/code" texts.
inline std::string Records(const CKelObject& o) {
  std::string out;
  for (int i = o.ErrorCount() - 1; i >= 0; --i) {
    if (!out.empty()) out += " ";
    out += std::to_string(o.ErrorKind(i)) + "/" + std::to_string(o.ErrorCode(i));
  }
  return out;
}

class KelDbTest : public foxclient::FoxClientTest {
 protected:
  void SetUp() override {
    foxclient::FoxClientTest::SetUp();
    mLog = mDir + "/tx.log";
    WriteKelIni("");
    mHost.Start();
  }
  void TearDown() override {
    mHost.Check();
    foxclient::FoxClientTest::TearDown();
  }

  CKelCSys& Sys() { return mHost.Sys(); }
  CKelDbSys& Db() { return *Sys().mDbSys; }

  // TAV.INI: "Fox" as WriteFoxIni writes it, the transaction driver and the
  // environments Tx1, Tx2, Tx3 on it logging into mLog, and `extra`.
  void WriteKelIni(const std::string& extra, const std::string& foxOptions = "") {
    WriteFoxIni(foxOptions, "[TxDriver]\nPath=" + chantest::ProgramPath("txdrv") +
                                "\n\n[Tx1]\nDriver=TxDriver\nLog=" + mLog + "\n\n[Tx2]\nDriver=TxDriver\nLog=" +
                                mLog + "\n\n[Tx3]\nDriver=TxDriver\nLog=" + mLog + "\n\n" + extra);
  }

  // A path parsed from its text form.
  std::unique_ptr<CKelPath> Path(const char* text) {
    auto p = std::make_unique<CKelPath>(&Sys());
    EXPECT_EQ(p->Parse(text, 1), 1) << text;
    return p;
  }

  // The session of `environment`, held until the end of the test and
  // connected (without user or password).
  CKelDbSession* Connect(const char* environment) {
    CKelDbSession* s = Db().GetSession(Path(environment).get());
    EXPECT_NE(s, nullptr);
    if (!s) return nullptr;
    mHeld.push_back(s);
    EXPECT_EQ(s->Connect(nullptr, nullptr), 1) << Records(Sys());
    return s;
  }

  // Lines of the transaction driver's log, and the log emptied.
  std::vector<std::string> TakeLog() {
    std::vector<std::string> lines;
    std::string text = chantest::ReadFile(mLog);
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    chantest::WriteFile(mLog, "");
    return lines;
  }

  // The rows of the prepared SELECT of `stm`, read through a client cursor
  // on its client statement with its key row's values bound (as the
  // module's cursors read them): each row's values without trailing blanks
  // joined by "|".
  std::vector<std::string> ReadRows(CKelDbStm& stm) {
    std::vector<std::string> rows;
    CTavClientCursor cursor;
    const std::string name = "R" + std::to_string(++mCursors);
    EXPECT_EQ(cursor.Declare(stm.Client(), CTavIdent(name.c_str()), 0, 0), 1) << clienttest::Conditions(cursor);
    for (int32_t i = 0; stm.KeyRow() && i < stm.KeyRow()->ColumnCount(); ++i)
      EXPECT_EQ(cursor.BindParamValue(i, stm.KeyRow()->ColumnValue(i)), 1) << clienttest::Conditions(cursor);
    EXPECT_EQ(cursor.Open(), 1) << clienttest::Conditions(cursor);
    while (cursor.FetchNext() == 1) {
      std::string line;
      for (std::string v : clienttest::CurrentRow(cursor)) {
        while (!v.empty() && v.back() == ' ') v.pop_back();
        line += (line.empty() ? "" : "|") + v;
      }
      rows.push_back(line);
    }
    cursor.Close();
    return rows;
  }

  // Runs `sql` at once on `s`.
  void RunOn(CKelDbSession* s, const char* sql) {
    std::unique_ptr<CKelDbStm> stm(s->NewStatement());
    ASSERT_NE(stm, nullptr);
    ASSERT_EQ(stm->SetText(sql), 1);
    ASSERT_EQ(stm->ExecuteImmediate(), 1) << sql << ": " << Records(Sys());
  }

  // The literal forms on the DBMS of `s`, over a table L of the types
  // every driver here has (character, numeric, integer, date, a long text):
  // a row's WhereText selects what the same key row selects bound, with
  // quotes, blanks and NULLs.
  void LiteralConditionsSelectWhatBoundSelects(CKelDbSession* s) {
    RunOn(s, "CREATE TABLE L (C CHARACTER(12), N NUMERIC(8,2), I INTEGER, D DATE, M CHARACTER(256))");
    const char* rows[] = {
        "('a''b', 1.5, 1, DATE '2001-02-03', 'memo one')",
        "(' lead', -2.25, 2, DATE '1999-12-31', 'it''s a memo')",
        "('a''b', 1.5, 3, NULL, NULL)",
        "(NULL, NULL, 4, DATE '2001-02-03', 'memo one')",
        "('x y', 0, 5, DATE '2020-02-29', ' ')",
    };
    for (const char* r : rows) RunOn(s, ("INSERT INTO L VALUES " + std::string(r)).c_str());
    const std::vector<Col> all = {{"C", 1, 12, 0, 0}, {"N", 2, 8, 2, 0}, {"I", 4, 0, 0, 0}, {"D", 9, 0, 0, 1},
                                  {"M", 12, 256, 0, 0}};
    struct Key {
      std::vector<int> columns;
      std::vector<const char*> values;  // null: NULL
    } keys[] = {
        {{0}, {"a'b"}},
        {{0, 1}, {"a'b", "1.5"}},
        {{0}, {" lead"}},
        {{3}, {"2001-02-03"}},
        {{1}, {"-2.25"}},
        {{0, 3}, {"x y", "2020-02-29"}},
        {{0}, {"nothing"}},
    };
    for (const Key& k : keys) {
      std::vector<Col> cols;
      for (int c : k.columns) cols.push_back(all[size_t(c)]);
      auto key = Row(Sys(), cols);
      for (size_t i = 0; i < k.values.size(); ++i) ASSERT_EQ(key->SetText(int32_t(i), k.values[i]), 1);
      std::unique_ptr<CTavUcStr> where(key->WhereText());
      ASSERT_NE(where, nullptr);
      const std::string condition = Narrow(where.get());
      SCOPED_TRACE(condition);
      std::unique_ptr<CKelDbStm> bound(s->NewStatement());
      ASSERT_EQ(bound->BuildSelect("L", key.get(), nullptr, 0, nullptr), 1) << Records(Sys());
      ASSERT_EQ(bound->KeyRow(), key.get());
      std::unique_ptr<CKelDbStm> literal(s->NewStatement());
      ASSERT_EQ(literal->BuildSelectWhere("L", condition.c_str(), nullptr, 0, nullptr), 1) << Records(Sys());
      const std::vector<std::string> byLiteral = ReadRows(*literal);
      EXPECT_EQ(byLiteral, ReadRows(*bound));
      EXPECT_EQ(byLiteral.empty(), std::string(k.values[0]) == "nothing") << "the key meets its rows";
    }
    // NULL keys: IS NULL in the literal text.
    auto nullKey = Row(Sys(), {all[3]});
    std::unique_ptr<CTavUcStr> where(nullKey->WhereText());
    std::unique_ptr<CKelDbStm> literal(s->NewStatement());
    ASSERT_EQ(literal->BuildSelectWhere("L", Narrow(where.get()).c_str(), nullptr, 0, nullptr), 1);
    auto found = ReadRows(*literal);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].substr(0, 3), "a'b");
    EXPECT_EQ(Sys().ErrorCount(), 0) << Records(Sys());
  }

  // Searched UPDATE and DELETE on the DBMS of `s`, prepared and run at
  // once: one that meets no row succeeds with count 0 and leaves no record;
  // one that meets rows gives their count.
  void ZeroRowChangesSucceedWithTheirCount(CKelDbSession* s) {
    RunOn(s, "CREATE TABLE Z (A INTEGER, B CHARACTER(4))");
    RunOn(s, "INSERT INTO Z VALUES (1, 'one')");
    RunOn(s, "INSERT INTO Z VALUES (2, 'two')");
    struct Case {
      const char* sql;
      bool prepared;
      int32_t count;
    } const cases[] = {
        {"UPDATE Z SET B = 'none' WHERE A > 5", true, 0},  {"UPDATE Z SET B = 'none' WHERE A > 5", false, 0},
        {"DELETE FROM Z WHERE A > 5", true, 0},            {"DELETE FROM Z WHERE A > 5", false, 0},
        {"UPDATE Z SET B = 'all' WHERE A > 0", true, 2},   {"UPDATE Z SET B = 'all' WHERE A > 0", false, 2},
        {"DELETE FROM Z WHERE A = 2", true, 1},            {"DELETE FROM Z WHERE A = 2", false, 0},
        {"DELETE FROM Z WHERE A = 1", false, 1},           {"DELETE FROM Z WHERE A = 1", true, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.sql) + (c.prepared ? ", prepared" : ", at once"));
      Sys().ClearErrors();
      std::unique_ptr<CKelDbStm> stm(s->NewStatement());
      ASSERT_EQ(stm->SetText(c.sql), 1);
      if (c.prepared) {
        ASSERT_EQ(stm->Prepare(), 1) << Records(Sys());
        EXPECT_EQ(stm->Execute(), 1) << Records(Sys());
      } else {
        EXPECT_EQ(stm->ExecuteImmediate(), 1) << Records(Sys());
      }
      EXPECT_EQ(stm->RowCount(), c.count);
      EXPECT_EQ(Sys().ErrorCount(), 0) << Records(Sys());
    }
  }

  // An INSERT built from a row's ValuesText on the DBMS of `s` reads back
  // equal to the row.
  void InsertFromValuesTextReadsBackEqual(CKelDbSession* s) {
    RunOn(s, "CREATE TABLE L (C CHARACTER(12), N NUMERIC(8,2), I INTEGER, D DATE, M CHARACTER(256))");
    auto layout = Columns(Sys(), {{"C", 1, 12, 0, 0}, {"N", 2, 8, 2, 0}, {"I", 4, 0, 0, 0}, {"D", 9, 0, 0, 1},
                                  {"M", 12, 256, 0, 0}});
    const std::vector<std::vector<const char*>> cases = {
        {"it's", "12.25", "7", "2004-02-29", "a ' memo ''"},
        {" a b", "-0.5", "-3", nullptr, nullptr},
        {nullptr, nullptr, "0", "1900-01-01", "x"},
    };
    for (const auto& values : cases) {
      CKelDbRow row(&Sys());
      ASSERT_EQ(row.InitColumns(layout.get()), 1);
      for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(row.SetText(int32_t(i), values[i]), 1);
      std::unique_ptr<CTavUcStr> text(row.ValuesText());
      ASSERT_NE(text, nullptr);
      RunOn(s, ("INSERT INTO L VALUES (" + Narrow(text.get()) + ")").c_str());
      std::unique_ptr<CKelDbStm> read(s->NewStatement());
      auto key = Row(Sys(), {{"I", 4, 0, 0, 0}});
      ASSERT_EQ(key->SetText(0, values[2]), 1);
      ASSERT_EQ(read->BuildSelect("L", key.get(), layout.get(), 0, nullptr), 1) << Records(Sys());
      std::unique_ptr<CKelDbRow> back(read->MakeResultRow());
      ASSERT_NE(back, nullptr);
      CTavClientCursor cursor;
      ASSERT_EQ(cursor.Declare(read->Client(), CTavIdent("RB"), 0, 0), 1);
      ASSERT_EQ(cursor.BindParamValue(0, key->ColumnValue(0)), 1);
      ASSERT_EQ(cursor.Open(), 1);
      ASSERT_EQ(cursor.FetchNext(), 1) << clienttest::Conditions(cursor);
      for (int32_t i = 0; i < back->ColumnCount(); ++i)
        ASSERT_EQ(cursor.GetColumnValue(i, back->ColumnValue(i)) >= 0, true);
      cursor.Close();
      for (int32_t i = 0; i < row.ColumnCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back->CompareColumn(i, row.ColumnValue(i), 1), 0);
      }
    }
  }

  // The cursor's current row: its values' texts joined by "|", "<null>"
  // for a NULL; "<no row>" when it has none.
  static std::string Current(CKelDbCsr& c) {
    CKelDbRow* row = c.CurrentRow();
    if (!row) return "<no row>";
    std::string out;
    for (int32_t i = 0; i < row->ColumnCount(); ++i) {
      char text[64];
      row->GetText(i, text, sizeof text, 0);
      out += (i ? "|" : "") + std::string(row->IsNull(i) ? "<null>" : text);
    }
    return out;
  }

  // The statement's text as the module hands it out.
  static std::string TextOf(CKelDbStm& stm) {
    char* copy = stm.TextCopy();
    std::string text = copy ? copy : "<none>";
    KelTextFree(copy);
    return text;
  }

  keltest::KelHost mHost;
  std::string mLog;
  int mCursors = 0;
  std::vector<CKelDbSession*> mHeld;
};

}  // namespace keldbtest
