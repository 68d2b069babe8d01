// KEL links tests: the rows a commit or rollback settles and prunes. Only
// the rows whose links changed are visited; random operation sequences run
// twice, once so and once visiting every row as before, must leave the
// same LPNs, rows, links and free ids after every commit, rollback and
// reopening.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "kel/core/list.h"
#include "tests/kel-links/opsfixture.h"

namespace {

using linkstest::Handle;
using linkstest::Obj;
using linkstest::OpsTest;
using linkstest::Own;
using linkstest::Script;

const char* const kLpns[] = {"E.C.S.T(L1)", "E.C.S.U(L1)"};
const char* const kRenamed = "E.C.S.V(L1)";

class PruneTest : public OpsTest {
 protected:
  // A new drawing, started; `every` makes the manager visit every row.
  void Fresh(bool every) {
    Script({"NEW"});
    ASSERT_EQ(StartDrawing(), 1) << AllErrors();
    if (every) Mgr().WalkEveryRow();
    mPoints.clear();
  }

  // A point made now; kept by handle (object ids change with a reopen).
  uint32_t NewPoint() {
    const uint32_t p = Point(static_cast<double>(mPoints.size()));
    mPoints.push_back(Obj(p)->handle());
    return p;
  }
  uint32_t IdOf(uint64_t handle) { return QdEmbedDrawing()->idOfHandle(handle); }
  std::string Named(uint32_t id) { return id && Obj(id) ? Handle(id) : "none"; }

  // The LPN by name, or null.
  CKelLPN* Known(const char* name) {
    Own<CKelPath> path = PathOf(name);
    return Mgr().FindLpn(path.get(), kKelLpnMask, nullptr);
  }

  // A registered LPN of one long key, made when missing (in an operation).
  CKelLPN* Lpn(const char* name) {
    CKelLPN* known = Known(name);
    return known ? known : MakeLpn(name, {{"K", 4}});
  }

  std::vector<int32_t> VisibleIds() {
    std::vector<int32_t> out;
    const CKelBlockArray<CKelLinkEntry*>* ids = Mgr().LinkIdTable();
    for (int32_t id = 0; id < ids->Count(); ++id) {
      CKelLinkEntry* e = *ids->At(id);
      if (e && e->linkId == id && Mgr().IsVisible(e)) out.push_back(id);
    }
    return out;
  }

  static int32_t KeyOf(CKelKeyBuf* row) {
    int32_t v = 0;
    if (const char* p = row->GetValue(0)) std::memcpy(&v, p, 4);
    return v;
  }

  // Every listed LPN with its rows in order (key, state, link ids), every
  // entry, the visible links and the free ids.
  std::string Fingerprint() {
    std::ostringstream s;
    CKelList* lpns = Mgr().Lpns();
    for (int32_t i = 0; lpns && i < lpns->Count(); ++i) {
      auto* lpn = static_cast<CKelLPN*>(lpns->At(i));
      s << lpn->Get(5) << " s" << lpn->State() << ":";
      CKelList* rows = lpn->Rows();
      for (int32_t r = 0; rows && r < rows->Count(); ++r) {
        auto* row = static_cast<CKelKeyBuf*>(rows->At(r));
        s << " " << KeyOf(row) << "/" << row->State() << "/e" << row->Entry() << "[";
        for (int32_t id : IdsOf(row->Entry())) s << id << ",";
        s << "]";
      }
      s << "\n";
    }
    const CKelBlockArray<CKelLinkEntry*>* ids = Mgr().LinkIdTable();
    for (int32_t id = 0; id < ids->Count(); ++id) {
      CKelLinkEntry* e = *ids->At(id);
      if (!e) continue;
      s << id << ":" << e->linkId << "/" << e->state << "/" << Named(e->holder) << "/";
      if (e->row) s << (e->row->Lpn() ? e->row->Lpn()->Get(5) : "?") << "=" << KeyOf(e->row);
      s << " ";
    }
    s << "\n";
    for (const std::string& line : Image()) s << line << "\n";
    s << "free links";
    for (int32_t i = 0; i < Mgr().FreeLinkIds()->Count(); ++i) s << " " << Mgr().FreeLinkIds()->At(i);
    s << "\nfree sets";
    for (int32_t i = 0; i < Mgr().FreeSetIds()->Count(); ++i) s << " " << Mgr().FreeSetIds()->At(i);
    s << "\nsets " << Mgr().SetIdTable()->Count() << " links " << ids->Count() << "\n";
    return s.str();
  }

  // One random step inside an operation; answers what it did and got.
  std::string Step(std::mt19937& rnd) {
    auto pick = [&](size_t n) { return static_cast<size_t>(rnd() % n); };
    const char* name = kLpns[pick(2)];
    const int32_t key = static_cast<int32_t>(pick(6));
    std::vector<int32_t> visible = VisibleIds();
    const int32_t some = visible.empty() ? -1 : visible[pick(visible.size())];
    const uint32_t holder = mPoints.empty() ? 0 : IdOf(mPoints[pick(mPoints.size())]);
    std::ostringstream s;
    switch (pick(10)) {
      case 0:
      case 1: {
        CKelLPN* lpn = Lpn(name);
        if (!lpn) return "no lpn";
        if (mPoints.empty() || pick(3) == 0) NewPoint();
        const uint32_t p = IdOf(mPoints[pick(mPoints.size())]);
        s << "link " << name << " " << key << " " << Handle(p) << " -> " << Link(RowOf(lpn, key), p);
        break;
      }
      case 2:
        s << "remove " << some << " -> " << (some >= 0 ? Mgr().RemoveLink(some) : -1);
        break;
      case 3: {
        CKelLPN* lpn = Lpn(name);
        if (some < 0 || !lpn) return "no update";
        s << "update " << some << " " << name << " " << key << " -> "
          << Mgr().UpdateLink(Entry(some), RowOf(lpn, key), 0, 1, nullptr, 5);
        break;
      }
      case 4:
        s << "erase " << Named(holder) << " -> " << (holder ? Mgr().OnEntityEvent(holder, 0, 0, nullptr) : -1);
        break;
      case 5:
        s << "unerase " << Named(holder) << " -> " << (holder ? Mgr().OnEntityEvent(holder, 0, 1, nullptr) : -1);
        break;
      case 6:
        s << "free " << Named(holder) << " -> " << (holder ? Mgr().OnEntityEvent(holder, 0, 5, nullptr) : -1);
        break;
      case 7: {
        if (!holder) return "no copy";
        const uint32_t copy = NewPoint();
        s << "copy " << Handle(holder) << " -> " << Mgr().OnEntityEvent(holder, copy, 4, nullptr);
        break;
      }
      case 8: {
        CKelLPN* lpn = Known(name);
        if (!lpn || !lpn->Rows() || lpn->Rows()->Count() == 0) return "no row";
        auto* row = static_cast<CKelKeyBuf*>(lpn->Rows()->At(static_cast<int32_t>(pick(lpn->Rows()->Count()))));
        s << "remove all " << name << " " << KeyOf(row) << " -> " << row->RemoveAllLinks();
        break;
      }
      default: {
        if (pick(4) != 0) return "rename skipped";
        Own<CKelPath> from = PathOf(name);
        Own<CKelPath> to = PathOf(kRenamed);
        if (!Known(name)) return "no rename";
        const int withRows = static_cast<int>(pick(2));
        s << "rename " << name << " " << withRows << " -> " << Mgr().RenameLpn(from.get(), to.get(), withRows);
        break;
      }
    }
    s << " e" << Errors();
    Sys().ClearErrors();
    return s.str();
  }

  // The transcript of `seed`: each step, and the fingerprint after each
  // commit, rollback and reopening.
  std::vector<std::string> Run(uint32_t seed, bool every) {
    std::vector<std::string> out;
    Fresh(every);
    std::mt19937 rnd(seed);
    for (int op = 0; op < 24; ++op) {
      EXPECT_EQ(Mgr().BeginOperation(), 1) << AllErrors();
      const int steps = 1 + static_cast<int>(rnd() % 5);
      for (int k = 0; k < steps; ++k) out.push_back(Step(rnd));
      const bool keep = rnd() % 4 != 0;
      out.push_back(keep ? "flush " + std::to_string(Mgr().Flush()) : "rollback " + std::to_string(Mgr().Rollback()));
      Sys().ClearErrors();
      out.push_back(Fingerprint());
      if (rnd() % 6 == 0) {
        out.push_back("reopen " + std::to_string(Reopen()));
        if (every) Mgr().WalkEveryRow();
        Sys().ClearErrors();
        out.push_back(Fingerprint());
      }
    }
    return out;
  }

  std::vector<uint64_t> mPoints;
};

TEST_F(PruneTest, VisitingTheChangedRowsLeavesWhatVisitingEveryRowLeaves) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const std::vector<std::string> every = Run(seed, true);
    const std::vector<std::string> marked = Run(seed, false);
    ASSERT_EQ(marked.size(), every.size()) << "seed " << seed;
    for (size_t i = 0; i < every.size(); ++i) ASSERT_EQ(marked[i], every[i]) << "seed " << seed << " line " << i;
  }
}

TEST_F(PruneTest, ARunIsRepeatable) {
  // The comparison above means something only when a run gives the same
  // transcript twice.
  EXPECT_EQ(Run(7, false), Run(7, false));
}

TEST_F(PruneTest, ARowLeftWithoutLinksAmongManyGoesAtTheNextCommitThatChangesItsLpn) {
  Fresh(false);
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  CKelLPN* lpn = Lpn(kLpns[0]);
  std::vector<int32_t> ids;
  for (int i = 0; i < 50; ++i) ids.push_back(Link(RowOf(lpn, i), Point(i)));
  ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
  ASSERT_EQ(lpn->Rows()->Count(), 50);
  // The LPN itself is unchanged: its rows are left as they are.
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  ASSERT_EQ(Mgr().RemoveLink(ids[17]), 1);
  ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
  EXPECT_EQ(lpn->Rows()->Count(), 50);
  // A new row changes it: the row without links goes, the new one stays.
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  Link(RowOf(lpn, 99), Point(99));
  ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
  std::vector<int32_t> keys;
  for (int32_t r = 0; r < lpn->Rows()->Count(); ++r) {
    auto* row = static_cast<CKelKeyBuf*>(lpn->Rows()->At(r));
    keys.push_back(KeyOf(row));
    EXPECT_EQ(row->State(), kKelRowRegistered) << KeyOf(row);
  }
  std::vector<int32_t> expected;
  for (int i = 0; i < 50; ++i)
    if (i != 17) expected.push_back(i);
  expected.push_back(99);
  EXPECT_EQ(keys, expected);
  // A new row rolled back goes; the others keep their state.
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  Link(RowOf(lpn, 100), Point(100));
  ASSERT_EQ(Mgr().Rollback(), 1) << AllErrors();
  EXPECT_EQ(lpn->Rows()->Count(), 50);
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

TEST_F(PruneTest, ARowReadWithoutLinksGoesAtTheFirstCommitThatChangesItsLpn) {
  Fresh(false);
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  Link(RowOf(Lpn(kLpns[0]), 1), Point(1));
  ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
  const std::string file = TempFile("prune");
  Script({"SAVE " + file, "OPEN " + file});
  CKelKeyBuf* bare = nullptr;
  ASSERT_EQ(StartDrawing([&] { bare = RowOf(Known(kLpns[0]), 5); }), 1) << AllErrors();
  CKelLPN* lpn = Known(kLpns[0]);
  ASSERT_NE(bare, nullptr);
  ASSERT_EQ(lpn->Rows()->Count(), 2);
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  Link(RowOf(lpn, 6), Point(6));
  ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
  std::vector<int32_t> keys;
  for (int32_t r = 0; r < lpn->Rows()->Count(); ++r) keys.push_back(KeyOf(static_cast<CKelKeyBuf*>(lpn->Rows()->At(r))));
  EXPECT_EQ(keys, (std::vector<int32_t>{1, 6}));
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

}  // namespace
