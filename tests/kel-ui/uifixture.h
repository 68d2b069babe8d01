// Test helper of the KEL command tests: the database-layer fixture (host
// embedded, library started from the test's own TAV.INI in the test's own
// IPC namespace, environment "Fox" on tavfxp over a fresh catalog, Tx1-Tx3
// on the transaction test driver) with the drawing side and the link
// manager installed, the dialog file "KEL" found in kel/ui, a new drawing
// started as the module starts one, and the six commands registered with
// the host so that a script line "KELSELECT" enters CKelUi::RunCommand as
// the module's command entry does (error records cleared, the global-name
// flag from CMDNAMES).
//
// Scripts: Script(lines) runs the lines as one script file (a command's
// prompts and dialogs read the lines after it) and answers what the host
// showed, the test's directory written "<dir>"; a failed "!expect" or a
// refused line fails the test. Golden(name, text) compares with
// tests/kel-ui/golden/<name>.txt; with KEL_UI_UPDATE_GOLDEN=1 in the
// environment it writes the file instead.
//
// Options a test sets before SetUp runs (in its constructor): mDialogDir
// (where KEL.kdl is looked for; an empty directory makes the dialog file
// missing), mMessageDir (a directory with another kelloc.xmx, found
// before the data directory) and mIniExtra (sections added to TAV.INI,
// which the database manager reads when it starts).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/core.h"
#include "host/include/qdhost_embed.h"
#include "kel/core/coldsc.h"
#include "kel/core/list.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/path.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/links/dsys.h"
#include "kel/links/keys.h"
#include "kel/links/link.h"
#include "kel/links/linkmgr.h"
#include "kel/links/lpn.h"
#include "kel/ui/ui.h"
#include "tav/foundation/file.h"
#include "tests/kel-core/dbfixture.h"
#include "tests/kel-links/drawingstart.h"

#ifndef KEL_UI_TESTS
#define KEL_UI_TESTS ""
#endif
#ifndef KEL_UI_DIALOGS
#define KEL_UI_DIALOGS ""
#endif

namespace uitest {

namespace fs = std::filesystem;

class UiTest;
// The test whose system object the registered commands reach.
inline UiTest*& CurrentTest() {
  static UiTest* test = nullptr;
  return test;
}

class UiTest : public keldbtest::KelDbTest {
 public:
  // The command entry of the module: records cleared, then RunCommand
  // with 1 when CMDNAMES is the command's global name.
  static void Enter(int index);

 protected:
  static constexpr const char* kGlobalNames[6] = {"KELADMIN", "KELROWS", "KELLINKS", "KELSQLED", "KELSELECT",
                                                  "KELEXPORT"};

  void SetUp() override {
    keldbtest::KelDbTest::SetUp();
    if (HasFatalFailure()) return;
    if (!mIniExtra.empty()) WriteKelIni(mIniExtra);
    if (!mMessageDir.empty()) {
      mSavedSearchPath = TavSearchPath() ? TavSearchPath() : "";
      TavSetSearchPath(mMessageDir.c_str());
    }
    KelInstallDrawingSide();
    KelInstallLinkManager();
    ASSERT_NE(KelCreateLpnRecordClass(), nullptr);
    QdEmbedSetDialogDir(mDialogDir);
    // A break or answers an earlier test left are forgotten.
    QdHostTable()->breakRequested();
    QdEmbedDropInput();
    QdEmbedRunLine("NEW", "test");
    ASSERT_NE(QdEmbedDrawing(), nullptr);
    ASSERT_EQ(QdEmbedDrawing()->registerApp("RADIRURID2"), kQdOk);
    mStartShown = keltest::Shown([&] { Sys(); });
    ASSERT_NE(Sys().GetUi(), nullptr);
    ASSERT_NE(Sys().GetLinkMgr(), nullptr);
    ASSERT_EQ(StartDrawing(), 1);
    RegisterCommands();
    CurrentTest() = this;
  }

  void TearDown() override {
    EXPECT_EQ(QdEmbedDropInput(), 0u) << "answers were left unread";
    CurrentTest() = nullptr;
    if (auto* table = Commands()) table->removeCommandGroup("KELTEST");
    for (const std::string& f : mFiles) std::remove(f.c_str());
    keldbtest::KelDbTest::TearDown();
    if (!mMessageDir.empty()) TavSetSearchPath(mSavedSearchPath.c_str());
    QdEmbedSetDialogDir("");
  }

  CKelUi& Ui() { return *Sys().GetUi(); }
  CKelLinkMgr& Mgr() { return *Sys().GetLinkMgr(); }
  CKelDSys& DSys() { return *Sys().GetDSys(); }

  static QdCommandTable* Commands() {
    const QdHostFuncs* h = QdHostTable();
    QdRxDictionary* root = h && h->registryRoot ? h->registryRoot() : nullptr;
    return root ? dynamic_cast<QdCommandTable*>(root->at("VORT_REGISTERED_COMMANDS")) : nullptr;
  }

  // The six commands under their global names and, when it differs, the
  // local name of message 16/1-16/6.
  void RegisterCommands() {
    QdCommandTable* table = Commands();
    ASSERT_NE(table, nullptr);
    static void (*const entries[6])() = {[] { Enter(0); }, [] { Enter(1); }, [] { Enter(2); },
                                         [] { Enter(3); }, [] { Enter(4); }, [] { Enter(5); }};
    for (int i = 0; i < 6; ++i) {
      const std::string local = Sys().Message(16, i + 1);
      const bool own = !local.empty() && !QdSameName(local, kGlobalNames[i]) && local != kKelNoMessage;
      ASSERT_EQ(table->addCommandEntry("KELTEST", kGlobalNames[i], own ? local.c_str() : kGlobalNames[i], 0,
                                       entries[i]),
                kQdOk);
    }
  }

  // What the core does when a drawing has been read: the drawing bound,
  // the LPN dictionary and the local blocks scanned, the link manager
  // started. Answers StartDrawing's answer.
  int StartDrawing() {
    if (Sys().AttachDrawing(QdEmbedDrawing()) != 1) return 0;
    linkstest::ScanLpnDictionary(DSys(), Mgr());
    linkstest::ScanBlocks(DSys(), [&](CKelDRecord* r) { Sys().RegisterDrawingRecord(r, 0); });
    return Mgr().StartDrawing();
  }

  // Saves the drawing, opens it again and starts it.
  int Reopen() {
    const std::string file = mDir + "/drawing" + std::to_string(mFiles.size()) + ".kvd";
    mFiles.push_back(file);
    EXPECT_TRUE(QdEmbedRunLine("SAVE " + file, "test"));
    EXPECT_TRUE(QdEmbedRunLine("OPEN " + file, "test"));
    return StartDrawing();
  }

  // Runs the lines as one script; what the host showed, normalised.
  std::string Script(const std::vector<std::string>& lines) {
    const std::string file = mDir + "/script" + std::to_string(++mScripts) + ".ks";
    {
      std::ofstream out(file, std::ios::binary);
      for (const std::string& l : lines) out << l << "\n";
    }
    const std::string shown = keltest::Shown([&] { QdEmbedRunScript(file); });
    EXPECT_EQ(shown.find("script " + file + " line"), std::string::npos) << shown;
    return Normalised(shown);
  }

  // The test's directory as "<dir>".
  std::string Normalised(std::string text) const {
    for (size_t at; (at = text.find(mDir)) != std::string::npos;) text.replace(at, mDir.size(), "<dir>");
    return text;
  }

  // Compares `text` with the golden file `name`.
  static void Golden(const std::string& name, const std::string& text) {
    const std::string path = std::string(KEL_UI_TESTS) + "/golden/" + name + ".txt";
    const char* update = std::getenv("KEL_UI_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
      fs::create_directories(fs::path(path).parent_path());
      std::ofstream(path, std::ios::binary) << text;
      return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "no golden file " << path << "; the transcript:\n" << text;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(text, want.str()) << "golden file " << path;
  }

  // Runs `sql` at once on the session of `environment` (connected).
  void Sql(const char* environment, const char* sql) {
    CKelDbSession* s = Db().FindSession(Path(environment).get());
    if (!s || !s->IsConnected()) s = Connect(environment);
    ASSERT_NE(s, nullptr);
    RunOn(s, sql);
  }

  // Table `name` of Fox made with `columns` ("(ID INTEGER)") and filled
  // with `rows`, each a VALUES list.
  void FoxTable(const std::string& name, const std::string& columns, std::initializer_list<const char*> rows) {
    Sql("Fox", ("CREATE TABLE " + name + " " + columns).c_str());
    for (const char* row : rows) Sql("Fox", ("INSERT INTO " + name + " VALUES " + row).c_str());
  }
  // Table PARTS (ID INTEGER, NAME CHARACTER(20)) with the rows 1 bolt,
  // 2 nut, 3 washer.
  void PartsTable() {
    FoxTable("PARTS", "(ID INTEGER, NAME CHARACTER(20))", {"(1, 'bolt')", "(2, 'nut')", "(3, 'washer')"});
  }

  // Runs `body` inside one KEL operation and commits it.
  void InOperation(const std::function<void()>& body) {
    ASSERT_EQ(Sys().BeginOperation(), 1) << keldbtest::Records(Sys());
    body();
    ASSERT_EQ(Sys().CommitOperation(), 1) << keldbtest::Records(Sys());
  }

  // An LPN `name` on the table of `tablePath` ("Fox.FOX.S.PARTS") with key
  // columns `keys` (names of the table's columns), in an operation.
  void MakeLpn(const char* tablePath, const char* name, std::initializer_list<const char*> keys) {
    InOperation([&] {
      CKelCTable table(&Sys());
      ASSERT_EQ(table.Check(Path(tablePath).get()), 1) << keldbtest::Records(Sys());
      auto* list = new CKelList(&Sys(), 10);
      for (const char* k : keys) {
        const int32_t i = table.FindColumn(k);
        ASSERT_GE(i, 0) << k;
        list->Append(table.ColumnAt(i)->Clone());
      }
      ASSERT_EQ(table.CreateLPN(name, list), 1) << keldbtest::Records(Sys());
    });
  }

  // PartsTable and the LPN L1 on its ID.
  void Parts() {
    PartsTable();
    MakeLpn("Fox.FOX.S.PARTS", "L1", {"ID"});
  }

  // The LPN of a path text with its LPN ("Fox.FOX.S.PARTS(L1)").
  CKelLPN* Lpn(const char* lpnPath) { return Mgr().FindLpn(Path(lpnPath).get(), kKelLpnMask, nullptr); }

  // Puts key value k of `lpn` from its text (a long or a real by the key
  // column's type, else the text).
  static void PutKey(CKelKeyBuf* key, CKelLPN* lpn, int k, const char* v) {
    CKelColDsc* column = lpn->KeyDsc()->Column(k);
    ASSERT_NE(column, nullptr);
    if (column->ResultType() == kQdRtLong) {
      const int32_t n = std::atoi(v);
      ASSERT_EQ(key->PutValue(k, &n), 1);
    } else if (column->ResultType() == kQdRtReal) {
      const double d = std::atof(v);
      ASSERT_EQ(key->PutValue(k, &d), 1);
    } else {
      ASSERT_EQ(key->PutValue(k, v), 1);
    }
  }

  // Links `holder` to the row with the key values in the running
  // operation (kind 2: a displayable-attribute link of those attribute
  // columns).
  void LinkNow(uint32_t holder, const char* lpnPath, std::initializer_list<const char*> values, int kind = 1,
               std::initializer_list<const char*> attributes = {}) {
    CKelLPN* lpn = Lpn(lpnPath);
    ASSERT_NE(lpn, nullptr) << lpnPath;
    auto* key = new CKelKeyBuf(&Sys());
    ASSERT_EQ(key->Bind(lpn, nullptr), 1);
    int k = 0;
    for (const char* v : values) PutKey(key, lpn, k++, v);
    CKelLink link(&Sys());
    ASSERT_EQ(link.SetKind(kind), 1);
    ASSERT_EQ(link.SetObject(holder), 1);
    if (kind == 2) {
      auto* names = new CKelStrList(&Sys());
      int i = 0;
      for (const char* a : attributes) names->SetAt(i++, a);
      ASSERT_EQ(link.SetAttributeNames(names), 1);
    }
    ASSERT_EQ(link.SetRow(key), 1);
    ASSERT_EQ(link.Create(), 1) << keldbtest::Records(Sys());
  }

  // The same in an operation of its own.
  void LinkTo(uint32_t holder, const char* lpnPath, std::initializer_list<const char*> values, int kind = 1,
              std::initializer_list<const char*> attributes = {}) {
    InOperation([&] { LinkNow(holder, lpnPath, values, kind, attributes); });
  }

  // A point of the model space (its handle in the transcript: #H).
  uint32_t Point(double x = 0) { return linkstest::Make("MAKE Point position=" + std::to_string(x) + ",0"); }
  static std::string Handle(uint32_t id) { return "#" + QdHandleText(QdObjectById(id)->handle()); }

  // Every visible link as "handle LPN values", sorted.
  std::vector<std::string> Links() {
    std::vector<std::string> out;
    const CKelBlockArray<CKelLinkEntry*>* ids = Mgr().LinkIdTable();
    for (int32_t id = 0; id < ids->Count(); ++id) {
      CKelLinkEntry* e = *ids->At(id);
      if (!e || e->linkId != id || !Mgr().IsVisible(e)) continue;
      std::string s = Handle(e->holder);
      if (e->row && e->row->Lpn()) {
        s += std::string(" ") + e->row->Lpn()->Get(5);
        CKelList* keys = e->row->GetKeyColumns();
        for (int32_t k = 0; keys && k < keys->Count(); ++k) {
          const char* v = e->row->GetValue(k);
          auto* column = static_cast<CKelColDsc*>(keys->At(k));
          if (!v) s += " ?";
          else if (column->ResultType() == kQdRtLong) {
            int32_t n = 0;
            std::memcpy(&n, v, 4);
            s += " " + std::to_string(n);
          } else if (column->ResultType() == kQdRtReal) {
            double d = 0;
            std::memcpy(&d, v, 8);
            char text[32];
            std::snprintf(text, sizeof text, "%g", d);
            s += std::string(" ") + text;
          } else {
            s += std::string(" ") + v;
          }
        }
      }
      out.push_back(s);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string mDialogDir = KEL_UI_DIALOGS;
  std::string mMessageDir;
  std::string mIniExtra;  // sections added to TAV.INI before the module starts
  std::string mStartShown;  // what the system object's start showed

 private:
  std::string mSavedSearchPath;
  std::vector<std::string> mFiles;
  int mScripts = 0;
};

inline void UiTest::Enter(int index) {
  UiTest* t = CurrentTest();
  if (!t) return;
  t->Sys().ClearErrors();
  QdResBuf* names = nullptr;
  int global = 0;
  const QdHostFuncs* h = QdHostTable();
  if (h->readVariable("CMDNAMES", &names) == kQdNormal && names && names->type == kQdRtString && names->v.str)
    global = QdSameName(names->v.str, kGlobalNames[index]) ? 1 : 0;
  if (names) h->releaseChain(names);
  t->Ui().RunCommand(index, global);
}

}  // namespace uitest
