// Test helper of the KEL database-layer tests: the embedded host and the
// library of KelHost, a TAV.INI of the test's own (environment "Fox" on
// tavfxp over a fresh schema directory, environments on the transaction
// test driver tavtest_txdrv) in the test's own IPC namespace, and sessions
// of the system object's database manager connected to them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kel/core/dbrow.h"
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
