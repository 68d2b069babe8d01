// Test helper of the programming-interface tests: the database fixture of
// the KEL core (host embedded, tavfxp environment "Fox", live counts
// checked after each test) with the drawing side and link manager
// installed, and the relay module loaded into the host: at each drawing
// (NEW, OPEN) the test's system object starts the drawing as the core does
// and defines the functions of the table, and every call of one from an
// expression line goes through CKelApi::SelectCall, CKelApi::Dispatch and
// CKelApi::ReturnToHost, as the module's binding hands it over. Script
// lines then show their results in the transcript as a person sees them.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/include/qdhost_embed.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/sys.h"
#include "kel/links/dsys.h"
#include "kel/links/linkmgr.h"
#include "kel/ui/api.h"
#include "tests/kel-core/dbfixture.h"
#include "tests/kel-links/drawingstart.h"

namespace apitest {

using keldbtest::Records;

struct KelUiRelayHooks {
  void (*loaded)(const QdHostFuncs* host);
  void (*closing)(const QdHostFuncs* host);
  void (*invoke)(const QdHostFuncs* host);
};

// One expression line of a table of cases: the value it shows ("#": any
// whole number, "<selection": a selection set) and the records it leaves,
// oldest first ("*": not compared); `text`, when given, the newest
// record's message.
struct Case {
  const char* name;
  const char* line;
  const char* value;
  const char* records;
  const char* text = nullptr;
};

class ApiTest;
inline ApiTest*& TheTest() {
  static ApiTest* test = nullptr;
  return test;
}

class ApiTest : public keldbtest::KelDbTest {
 protected:
  void SetUp() override {
    keldbtest::KelDbTest::SetUp();
    KelInstallDrawingSide();
    KelInstallLinkManager();
    ASSERT_NE(KelCreateLpnRecordClass(), nullptr);
    ASSERT_NE(Sys().GetLinkMgr(), nullptr);
    ASSERT_NE(Sys().mApi, nullptr);
    SetHooks(&kHooks);
    TheTest() = this;
    Line("NEW");
    ASSERT_EQ(Sys().GetLinkMgr()->IsReady(), 1);
  }
  void TearDown() override {
    SetHooks(nullptr);
    TheTest() = nullptr;
    // A new drawing lets go of the expression values the session keeps.
    Line("NEW");
    keldbtest::KelDbTest::TearDown();
    CKelCSys::SetDSysHooks(nullptr);
    CKelCSys::SetLinkMgrHooks(nullptr);
  }

  CKelLinkMgr& Mgr() { return *Sys().GetLinkMgr(); }
  CKelDSys& DSys() { return *Sys().GetDSys(); }
  CKelApi& Api() { return *Sys().mApi; }

  // Runs one line as typed (UTF-8); answers what it showed, with the
  // test's directory written @DIR@.
  std::string Line(const std::string& line) {
    const size_t before = QdEmbedTranscript().size();
    QdEmbedRunLine(Expand(line), "test");
    return Normal(QdEmbedTranscript().substr(before));
  }
  std::string Lines(const std::vector<std::string>& lines) {
    std::string shown;
    for (const std::string& l : lines) shown += Line(l);
    return shown;
  }
  // The value an expression line showed ("nil", "12", "\"text\"", ...).
  std::string Value(const std::string& expression) {
    const std::string shown = Line(expression);
    const size_t at = shown.rfind("=> ");
    if (at == std::string::npos) return "<no value: " + shown + ">";
    const size_t end = shown.find('\n', at);
    return shown.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
  }

  void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string value = Value(c.line);
      const std::string want = c.value;
      if (want == "#") {
        EXPECT_TRUE(!value.empty() && value.find_first_not_of("0123456789") == std::string::npos) << c.line << value;
      } else if (want == "<selection") {
        EXPECT_EQ(value.rfind("<selection ", 0), 0u) << c.line << value;
      } else {
        EXPECT_EQ(value, want) << c.line;
      }
      if (std::string(c.records) != "*") {
        EXPECT_EQ(Records(Sys()), c.records) << c.line;
      }
      if (c.text) {
        EXPECT_EQ(keltest::ItemText(Sys(), 0), c.text) << c.line;
      }
    }
  }

  // Runs tests/kel-ui/scripts/NAME.ks line by line and compares what it
  // showed with NAME.out (KEL_UPDATE_GOLDEN=1 writes NAME.out instead).
  void Golden(const std::string& name) {
    const std::string base = std::string(KEL_UI_TESTS) + "/scripts/" + name;
    std::ifstream in(base + ".ks");
    ASSERT_TRUE(in) << base << ".ks";
    std::string shown, line;
    while (std::getline(in, line)) shown += Line(line);
    EXPECT_FALSE(QdEmbedFailed()) << shown;
    const char* update = std::getenv("KEL_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
      std::ofstream(base + ".out") << shown;
      return;
    }
    std::ifstream golden(base + ".out");
    ASSERT_TRUE(golden) << base << ".out";
    std::stringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(shown, expected.str());
  }

  // The Fox session, connected, with the tables of the tests:
  // T (A INTEGER, B CHARACTER(10)) rows 1-3, P (X, Y INTEGER, NAME) and
  // Q (X, Y, Z INTEGER).
  CKelDbSession* Fox() {
    if (mFox) return mFox;
    mFox = Connect("Fox");
    if (!mFox) return nullptr;
    RunOn(mFox, "CREATE TABLE T (A INTEGER, B CHARACTER(10))");
    RunOn(mFox, "INSERT INTO T VALUES (1, 'one')");
    RunOn(mFox, "INSERT INTO T VALUES (2, 'two')");
    RunOn(mFox, "INSERT INTO T VALUES (3, 'three')");
    RunOn(mFox, "CREATE TABLE P (X INTEGER, Y INTEGER, NAME CHARACTER(20))");
    RunOn(mFox, "INSERT INTO P VALUES (1, 2, 'p12')");
    RunOn(mFox, "CREATE TABLE Q (X INTEGER, Y INTEGER, Z INTEGER)");
    return mFox;
  }

  // What the core does when a drawing has been read, and the function
  // definitions of the binding.
  void DrawingLoaded(const QdHostFuncs* h) {
    QdDbDatabase* db = h->currentDrawing();
    if (!db) return;
    db->registerApp("RADIRURID2");
    if (Sys().AttachDrawing(db) != 1) ADD_FAILURE() << "drawing not attached: " << Records(Sys());
    linkstest::ScanLpnDictionary(DSys(), Mgr());
    linkstest::ScanBlocks(DSys(), [&](CKelDRecord* r) { Sys().RegisterDrawingRecord(r, 0); });
    if (Mgr().StartDrawing() != 1) ADD_FAILURE() << "drawing not started: " << Records(Sys());
    Sys().ClearErrors();
    for (int code = kKelApiCodes - 1; code >= 0; --code)
      if (KelApiFunction[code]) h->defineFunction(KelApiFunction[code], code);
  }

 private:
  static void OnLoaded(const QdHostFuncs* h) {
    if (TheTest()) TheTest()->DrawingLoaded(h);
  }
  static void OnClosing(const QdHostFuncs*) {
    if (TheTest()) TheTest()->Sys().DetachDrawing();
  }
  static void OnInvoke(const QdHostFuncs* h) {
    if (!TheTest()) return;
    int mode = 0, code = 0;
    QdResBuf* args = nullptr;
    if (!CKelApi::SelectCall(h->currentFunctionCode(), const_cast<QdResBuf*>(h->currentArguments()), &mode, &code,
                             &args))
      return;
    CKelApi::ReturnToHost(TheTest()->Api().Dispatch(mode, code, args));
  }
  static constexpr KelUiRelayHooks kHooks = {&OnLoaded, &OnClosing, &OnInvoke};

  static void SetHooks(const KelUiRelayHooks* hooks) {
    static void* module = nullptr;
    if (!module) {
      ASSERT_TRUE(QdEmbedLoadModule(KEL_UI_RELAY_MODULE));
      module = dlopen(KEL_UI_RELAY_MODULE, RTLD_NOW | RTLD_NOLOAD);
      ASSERT_NE(module, nullptr);
    }
    auto set = reinterpret_cast<void (*)(const KelUiRelayHooks*)>(dlsym(module, "KelUiRelaySetHooks"));
    ASSERT_NE(set, nullptr);
    set(hooks);
  }

  std::string Expand(std::string line) const {
    for (size_t at = line.find("@DIR@"); at != std::string::npos; at = line.find("@DIR@", at + mDir.size()))
      line.replace(at, 5, mDir);
    return line;
  }
  std::string Normal(std::string shown) const {
    for (size_t at = shown.find(mDir); !mDir.empty() && at != std::string::npos; at = shown.find(mDir, at + 5))
      shown.replace(at, mDir.size(), "@DIR@");
    return shown;
  }

  CKelDbSession* mFox = nullptr;
};

}  // namespace apitest
