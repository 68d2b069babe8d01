// Test helper of the link operation tests: the manager fixture with the
// drawing start the core runs (LPN dictionary scan, block scans handing
// every record to the manager, StartDrawing), saving and reopening, and a
// text image of every visible link for comparisons.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kel/links/containers.h"
#include "kel/links/record.h"
#include "tests/kel-links/mgrfixture.h"

namespace linkstest {

class OpsTest : public MgrTest {
 protected:
  void SetUp() override {
    MgrTest::SetUp();
    Bind();
  }
  void TearDown() override {
    for (const std::string& f : mFiles) std::remove(f.c_str());
    MgrTest::TearDown();
  }

  std::string TempFile(const std::string& stem) {
    std::string dir = testing::TempDir();
    if (dir.empty() || dir.back() != '/') dir += '/';
    mFiles.push_back(dir + stem + std::to_string(getpid()) + ".kvd");
    return mFiles.back();
  }

  uint32_t LpnRecordOf(const char* name) { return linkstest::LpnRecordOf(DSys(), name); }

  // What the core does when a drawing has been read. Answers
  // StartDrawing's answer.
  int StartDrawing(const std::function<void()>& beforeBlocks = {}) {
    EXPECT_EQ(Mgr().Reset(), 1);
    Bind();
    ScanLpnDictionary(DSys(), Mgr());
    if (beforeBlocks) beforeBlocks();
    ScanBlocks(DSys(), [&](CKelDRecord* r) { Mgr().LoadLinkRecord(r); });
    return Mgr().StartDrawing();
  }

  // Saves the drawing, opens it again and starts it.
  int Reopen() {
    const std::string file = TempFile("ops");
    Script({"SAVE " + file, "OPEN " + file});
    return StartDrawing();
  }

  // Every visible link: "handle kind word owner-handle #number LPN values",
  // sorted (ids and object ids change with a reopen, handles do not).
  std::vector<std::string> Image() {
    std::vector<std::string> out;
    const CKelBlockArray<CKelLinkEntry*>* ids = Mgr().LinkIdTable();
    for (int32_t id = 0; id < ids->Count(); ++id) {
      CKelLinkEntry* e = *ids->At(id);
      if (!e || e->linkId != id || !Mgr().IsVisible(e)) continue;
      std::string s = Handle(e->holder) + " k" + std::to_string(e->kind) + " w" + std::to_string(e->word) + " o" +
                      (e->owner ? Handle(e->owner) : "0") + " #" + std::to_string(e->recordNumber);
      if (e->row && e->row->Lpn()) {
        s += std::string(" ") + e->row->Lpn()->Get(5);
        int32_t v = 0;
        if (const char* p = e->row->GetValue(0)) std::memcpy(&v, p, 4);
        s += "=" + std::to_string(v);
      } else {
        s += " no-row";
      }
      if (e->kind == 2) {
        CKelStrList* names = Mgr().GetAttributeNames(id);
        for (int32_t k = 0; names && k < names->Count(); ++k) s += std::string(" ") + names->At(k);
      }
      out.push_back(s);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The stored link records of an object (numbers, LPN, key chunk).
  std::vector<std::string> Records(uint32_t id) { return Stored(Obj(id), "RADIRURID2"); }

  // Transcript lines of `!trace writes` while `body` runs.
  template <class Body>
  std::vector<std::string> Writes(Body body) {
    const std::string shown = keltest::Shown([&] {
      Script({"!trace writes"});
      body();
      Script({"!trace off"});
    });
    std::vector<std::string> lines;
    size_t at = 0;
    while ((at = shown.find("~ write ", at)) != std::string::npos) {
      const size_t end = shown.find('\n', at);
      lines.push_back(shown.substr(at, end - at));
      at = end;
    }
    return lines;
  }

  int32_t Link(CKelKeyBuf* row, uint32_t holder) { return row->AddLink(holder, 1, -1, 1); }
  CKelLinkEntry* Entry(int32_t id) { return Mgr().EntryOfId(id); }

 private:
  std::vector<std::string> mFiles;
};

}  // namespace linkstest
