// Test helper of the export and text-file tests: the database-layer
// fixture (embedded host, TAV.INI with "Fox" on tavfxp and the transaction
// test driver) with the drawing side and the link manager on a fresh
// drawing, LPNs whose rows are linked to new points, link sets built in a
// chosen order, table nodes checked against a path, and the file and
// outside-reader helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "host/include/qdhost_embed.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/tree.h"
#include "kel/links/dsys.h"
#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "kel/links/lpn.h"
#include "tests/fox/foxsql.h"
#include "tests/kel-core/dbfixture.h"
#include "tests/kel-links/drawingstart.h"

namespace exporttest {

using keldbtest::Col;
using keldbtest::Records;

// One key value of a linked row: a long, a real or a text.
using Key = std::variant<int32_t, double, std::string>;

class ExportTest : public keldbtest::KelDbTest {
 protected:
  void SetUp() override {
    keldbtest::KelDbTest::SetUp();
    KelInstallDrawingSide();
    KelInstallLinkManager();
    ASSERT_NE(KelCreateLpnRecordClass(), nullptr);
    QdEmbedRunLine("NEW", "test");
    ASSERT_EQ(QdEmbedDrawing()->registerApp("RADIRURID2"), kQdOk);
    ASSERT_NE(Sys().mLinkMgr, nullptr);
    ASSERT_EQ(Sys().mDSys->SetDrawing(QdEmbedDrawing()), 1);
  }
  void TearDown() override {
    for (auto& s : mSets) s->Free();
    mSets.clear();
    keldbtest::KelDbTest::TearDown();
    CKelCSys::SetDSysHooks(nullptr);
    CKelCSys::SetLinkMgrHooks(nullptr);
  }
  CKelLinkMgr& Mgr() { return *Sys().mLinkMgr; }

  // Runs `sql` at once on the session of `environment` (connected first).
  void Sql(const char* environment, const std::string& sql) {
    CKelDbSession* s = Db().FindSession(Path(environment).get());
    if (!s || !s->IsConnected()) s = Connect(environment);
    ASSERT_NE(s, nullptr);
    RunOn(s, sql.c_str());
  }

  // An LPN registered through the link manager (it owns the key list).
  CKelLPN* MakeLpn(const char* text, const std::vector<Col>& cols) {
    CKelList* keys = keldbtest::Columns(Sys(), cols).release();
    CKelLPN* lpn = Mgr().CreateLpn(Path(text).get(), keys, nullptr);
    EXPECT_NE(lpn, nullptr) << Records(Sys());
    if (lpn) lpn->SetAttr(lpn->GetAttr() | kKelLpnLocal);  // as links on the drawing make it
    if (!lpn || !lpn->KeyDsc() || lpn->KeyDsc()->Columns() != keys) delete keys;
    return lpn;
  }

  // A link of the row with `keys` (registered when new) on a new point;
  // answers the link id, the point in mLastPoint.
  int32_t Link(CKelLPN* lpn, const std::vector<Key>& keys) {
    auto* row = new CKelKeyBuf(&Sys());
    EXPECT_EQ(row->Bind(lpn, nullptr), 1);
    for (size_t i = 0; i < keys.size(); ++i) {
      const int index = static_cast<int>(i);
      int put = 0;
      if (auto* l = std::get_if<int32_t>(&keys[i])) put = row->PutValue(index, l);
      if (auto* d = std::get_if<double>(&keys[i])) put = row->PutValue(index, d);
      if (auto* t = std::get_if<std::string>(&keys[i])) put = row->PutValue(index, t->c_str());
      EXPECT_EQ(put, 1) << "key " << i;
    }
    CKelKeyBuf* registered = lpn->RegisterRow(row);
    if (registered != row) delete row;
    mLastPoint = linkstest::Make("MAKE Point position=0,0");
    const int32_t id = registered->AddLink(mLastPoint, 1, 0, 0);
    EXPECT_GE(id, 0) << Records(Sys());
    return id;
  }

  // A link set of the ids in this order, freed after the test.
  CKelLinkSet& SetOf(const std::vector<int32_t>& ids) {
    mSets.push_back(std::make_unique<CKelLinkSet>(&Sys()));
    CKelLinkSet& set = *mSets.back();
    EXPECT_EQ(set.Attach(Mgr().NewIdSet(CKelIdSet::Make(0, -1))), 1);
    for (int32_t id : ids) EXPECT_EQ(set.Add(id), 1);
    EXPECT_EQ(set.Count(), static_cast<int32_t>(ids.size()));
    return set;
  }

  // A table node checked at `text`.
  std::unique_ptr<CKelCTable> Table(const char* text) {
    auto node = std::make_unique<CKelCTable>(&Sys());
    node->Init();
    EXPECT_EQ(node->Check(Path(text).get()), 1) << text << " " << Records(Sys());
    return node;
  }

  // The handle of a drawing object as the drawing side writes it.
  static std::string HandleOf(uint32_t id) {
    char text[20];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(QdObjectById(id)->handle()));
    return text;
  }

  // A file of the test's directory, and its bytes.
  std::string File(const std::string& name) const { return mDir + "/" + name; }
  static std::string Bytes(const std::string& path) { return chantest::ReadFile(path); }

  // Output of a program run with its standard input from `input` in the
  // test's directory (standard error with it); the exit status in *status.
  std::string Run(const std::string& command, const std::string& input, int* status) {
    chantest::WriteFile(File("stdin.txt"), input);
    std::string out;
    *status = foxsql::RunScript("sh", "sh", mDir, command + " < " + File("stdin.txt"), &out);
    return out;
  }
  int Python(const std::string& script, std::string* out) { return foxsql::RunPython(mDir, script, out); }

  uint32_t mLastPoint = 0;
  std::vector<std::unique_ptr<CKelLinkSet>> mSets;
};

}  // namespace exporttest
