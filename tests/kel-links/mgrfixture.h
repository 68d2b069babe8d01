// Test helper of the link tests: the links fixture with the system object's
// link manager installed, and helpers that make LPNs, rows and links.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "kel/links/lpn.h"
#include "tests/kel-links/linksfixture.h"

namespace linkstest {

template <class T>
using Own = std::unique_ptr<T>;

class MgrTest : public LinksTest {
 protected:
  void SetUp() override {
    KelInstallLinkManager();
    LinksTest::SetUp();
    ASSERT_NE(Sys().GetLinkMgr(), nullptr);
    ASSERT_EQ(Mgr().IsReady(), 1);
  }
  CKelLinkMgr& Mgr() { return *Sys().GetLinkMgr(); }

  // A path read from its text form ("ENV.CAT.SCH.T(L1)").
  Own<CKelPath> PathOf(const char* text) {
    Own<CKelPath> p(new CKelPath(&Sys()));
    EXPECT_EQ(p->Parse(text, 1), 1) << text;
    return p;
  }
  // A registered LPN with key columns `cols` (the list goes to the LPN).
  CKelLPN* MakeLpn(const char* text, std::initializer_list<Col> cols) {
    Own<CKelPath> path = PathOf(text);
    CKelList* keys = Keys(&Sys(), cols);
    CKelLPN* lpn = Mgr().CreateLpn(path.get(), keys, nullptr);
    EXPECT_NE(lpn, nullptr) << AllErrors();
    if (!lpn || !lpn->KeyDsc() || lpn->KeyDsc()->Columns() != keys) delete keys;
    return lpn;
  }
  // A row of a one-long-key LPN, registered (the LPN owns it).
  CKelKeyBuf* RowOf(CKelLPN* lpn, int32_t value) {
    auto* row = new CKelKeyBuf(&Sys());
    EXPECT_EQ(row->Bind(lpn, nullptr), 1);
    EXPECT_EQ(row->PutValue(0, &value), 1);
    CKelKeyBuf* registered = lpn->RegisterRow(row);
    if (registered != row) delete row;
    return registered;
  }
  // A point entity of the current drawing.
  uint32_t Point(double x = 0) { return Make("MAKE Point position=" + std::to_string(x) + ",0"); }
  // The ids of a set, in position order.
  std::vector<int32_t> IdsOf(int32_t set) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < Mgr().Count(set); ++i) ids.push_back(Mgr().IdAt(set, i));
    return ids;
  }
  // A host selection set of the entities (freed by the caller).
  std::vector<int32_t> Selection(const std::vector<uint32_t>& ids) {
    std::vector<int32_t> set(2, 0);
    for (uint32_t id : ids) {
      std::vector<int32_t> name = Name(id);
      int32_t out[2] = {0, 0};
      QdHostTable()->selectionAdd(name.data(), set[0] || set[1] ? set.data() : nullptr, out);
      set = {out[0], out[1]};
    }
    return set;
  }
};

}  // namespace linkstest
