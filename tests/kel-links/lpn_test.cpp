// KEL links tests: link path name objects: sorted rows, row flags,
// blocks, attribute lists, stored records and destruction under links.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kel/core/coldsc.h"
#include "kel/core/list.h"
#include "tests/kel-links/mgrfixture.h"

namespace {

using linkstest::Make;
using linkstest::MgrTest;
using linkstest::Own;

int32_t LongOf(CKelKeyBuf* row) {
  int32_t v = 0;
  std::memcpy(&v, row->GetValue(0), 4);
  return v;
}

// The rows a drawing's links register at an open, by order key: each key
// finds its row among thousands (keys that differ in one byte, share a
// prefix or are empty), dropping some in place keeps the others findable
// in their order, and a cleared set finds nothing.
TEST(KelKeyedRows, FindsEveryKeyAfterGrowthDropAndClear) {
  CKelKeyedRows rows;
  // Distinct addresses standing for rows, never dereferenced.
  auto rowOf = [](size_t i) { return reinterpret_cast<CKelKeyBuf*>(static_cast<uintptr_t>(0x1000 + 64 * i)); };
  auto keyOf = [](size_t i) { return i == 0 ? std::string() : std::string(i % 7, 'k') + std::to_string(i); };
  EXPECT_EQ(rows.Find("x"), nullptr);
  const size_t n = 5000;
  for (size_t i = 0; i < n; ++i) {
    ASSERT_EQ(rows.Find(keyOf(i)), nullptr) << i;
    rows.Add(keyOf(i), rowOf(i));
  }
  ASSERT_EQ(rows.Size(), n);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(rows.Find(keyOf(i)), rowOf(i)) << i;
    EXPECT_EQ(rows.Key(i), keyOf(i));
    EXPECT_EQ(rows.Row(i), rowOf(i));
  }
  EXPECT_EQ(rows.Find(keyOf(n)), nullptr);
  std::vector<bool> drop(n);
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) kept += (drop[i] = i % 3 != 1) ? 0 : 1;
  rows.Drop(drop);
  ASSERT_EQ(rows.Size(), kept);
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(rows.Find(keyOf(i)), drop[i] ? nullptr : rowOf(i)) << i;
  for (size_t k = 0; k < rows.Size(); ++k) EXPECT_EQ(rows.Row(k), rowOf(3 * k + 1));
  rows.Add("after", rowOf(n));
  EXPECT_EQ(rows.Find("after"), rowOf(n));
  rows.Clear();
  EXPECT_TRUE(rows.Empty());
  EXPECT_EQ(rows.Find(keyOf(1)), nullptr);
  rows.Add(keyOf(1), rowOf(1));
  EXPECT_EQ(rows.Find(keyOf(1)), rowOf(1));
}

// Many searches in a row search a copy of the row pointers: they answer
// what the search over the list answers (the row, or the place a missing
// one would take), also right after rows are registered or removed, and
// for a list that lost its order.
TEST_F(MgrTest, SearchesRepeatedOverAnUnchangedListAnswerAsTheFirstOnes) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"L", 4}});
  for (int32_t v = 0; v < 3000; v += 3) ASSERT_NE(RowOf(lpn, v), nullptr);
  auto expected = [&](int32_t v, int32_t* at) -> CKelKeyBuf* {
    // The same halving over the list itself.
    CKelKeyBuf probe(&Sys());
    EXPECT_EQ(probe.Bind(lpn, nullptr), 1);
    probe.PutValue(0, &v);
    int32_t low = 0, high = lpn->Rows()->Count();
    while (low < high) {
      const int32_t mid = low + (high - low) / 2;
      auto* row = static_cast<CKelKeyBuf*>(lpn->Rows()->At(mid));
      const int c = probe.Compare(row);
      if (c == 0) return *at = mid, row;
      if (c < 0) high = mid;
      else low = mid + 1;
    }
    return *at = low, nullptr;
  };
  auto check = [&](int rounds) {
    for (int k = 0; k < rounds; ++k) {
      const int32_t v = (k * 7919) % 3100;
      CKelKeyBuf probe(&Sys());
      ASSERT_EQ(probe.Bind(lpn, nullptr), 1);
      probe.PutValue(0, &v);
      int32_t at = -1, want = -1;
      CKelKeyBuf* found = lpn->FindRow(&probe, &at);
      ASSERT_EQ(found, expected(v, &want)) << v;
      ASSERT_EQ(at, want) << v;
    }
  };
  check(200);
  // Changed after the copy was made: the next searches see the change.
  for (int32_t v : {1, 2999, 3005}) {
    ASSERT_NE(RowOf(lpn, v), nullptr);
    check(3);
  }
  int32_t at = -1;
  CKelKeyBuf probe(&Sys());
  ASSERT_EQ(probe.Bind(lpn, nullptr), 1);
  const int32_t gone = 300;
  probe.PutValue(0, &gone);
  ASSERT_NE(lpn->FindRow(&probe, &at), nullptr);
  ASSERT_EQ(lpn->Rows()->Remove(at), 1);
  EXPECT_EQ(lpn->FindRow(&probe, &at), nullptr);
  check(200);
  // A list out of order (two rows swapped by hand): the halving visits
  // the same places, so it answers the same.
  CKelObject* a = lpn->Rows()->Detach(10);
  ASSERT_EQ(lpn->Rows()->InsertAt(500, a), 1);
  check(200);
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

// A run of lookups (a query's rows looked up one after another) answers
// what FindRow and FirstRowAt answer, row and current position, before and
// after its rows are hashed: for two-column keys of texts that share a
// prefix, rows that are missing, rows of another state, after a row is
// registered in the middle of the run, and for a list that lost its order.
TEST_F(MgrTest, LookupsOfARunAnswerAsTheSearchAndThePositionDo) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"N", 1}, {"L", 4}});
  auto name = [](int32_t v) { return std::string(static_cast<size_t>(v % 4), 'a') + std::to_string(v % 50); };
  auto bind = [&](CKelKeyBuf* row, int32_t v) {
    ASSERT_EQ(row->Bind(lpn, nullptr), 1);
    const std::string text = name(v);
    ASSERT_EQ(row->PutValue(0, text.c_str()), 1);
    ASSERT_EQ(row->PutValue(1, &v), 1);
  };
  auto add = [&](int32_t v) {
    auto* row = new CKelKeyBuf(&Sys());
    bind(row, v);
    CKelKeyBuf* registered = lpn->RegisterRow(row);
    ASSERT_NE(registered, nullptr);
    if (registered != row) delete row;
  };
  for (int32_t v = 0; v < 3000; v += 3) add(v);
  // A row of another state: found by the search, refused by the mask.
  CKelKeyBuf removed(&Sys());
  bind(&removed, 300);
  int32_t at = -1;
  CKelKeyBuf* gone = lpn->FindRow(&removed, &at);
  ASSERT_NE(gone, nullptr);
  gone->SetState(kKelRowRemoved);
  auto check = [&](CKelRowRun* run, int rounds) {
    for (int k = 0; k < rounds; ++k) {
      const int32_t v = (k * 7919) % 3100;
      CKelKeyBuf probe(&Sys());
      bind(&probe, v);
      int32_t where = -1;
      CKelKeyBuf* want = lpn->FindRow(&probe, &where);
      want = want ? lpn->FirstRowAt(where, kKelRowRegistered) : nullptr;
      const int32_t position = want ? where : -2;
      // A position the lookup must set, or keep.
      ASSERT_EQ(lpn->FirstRowAt(0, kKelRowRegistered | kKelRowRemoved), lpn->Rows()->At(0));
      ASSERT_EQ(lpn->FindRowInRun(&probe, kKelRowRegistered, run), want) << v;
      ASSERT_EQ(lpn->CurrentRow(), want ? want : lpn->Rows()->At(0)) << v << " " << position;
    }
  };
  CKelRowRun run;
  // Fewer lookups than the hash waits for.
  check(&run, 10);
  EXPECT_FALSE(run.hashed);
  check(&run, 400);
  EXPECT_TRUE(run.hashed);
  check(nullptr, 100);
  // A row registered in the middle of the run: the run starts again.
  add(1);
  EXPECT_NE(run.stamp, lpn->Rows()->Stamp());
  check(&run, 400);
  EXPECT_TRUE(run.hashed);
  // A list out of order (two rows swapped by hand): the run keeps to the
  // search, which visits the same places as before.
  CKelObject* a = lpn->Rows()->Detach(10);
  ASSERT_EQ(lpn->Rows()->InsertAt(500, a), 1);
  check(&run, 400);
  EXPECT_FALSE(run.hashed);
  EXPECT_TRUE(run.refused);
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

// The hash a run made serves the next runs while the rows stay as they
// were; a registered row whose bytes are rewritten in place gives the
// list a new stamp, so that no run looks through the old hash.
TEST_F(MgrTest, ARunsHashServesLaterRunsUntilARowChangesInPlace) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"L", 4}});
  for (int32_t v = 0; v < 2000; v += 10) ASSERT_NE(RowOf(lpn, v), nullptr);
  auto lookup = [&](CKelRowRun* run, int32_t v) {
    CKelKeyBuf probe(&Sys());
    EXPECT_EQ(probe.Bind(lpn, nullptr), 1);
    EXPECT_EQ(probe.PutValue(0, &v), 1);
    int32_t where = -1;
    CKelKeyBuf* want = lpn->FindRow(&probe, &where);
    CKelKeyBuf* got = lpn->FindRowInRun(&probe, kKelRowRegistered, run);
    EXPECT_EQ(got, want) << v;
    return got;
  };
  {
    CKelRowRun first;
    for (int32_t v = 0; v < 600; v += 5) lookup(&first, v);
    ASSERT_TRUE(first.hashed);
  }
  CKelRowRun second;
  ASSERT_NE(lookup(&second, 1300), nullptr);
  EXPECT_TRUE(second.hashed) << "the first run's hash, taken at once";
  // 1300 (bytes 14 05) becomes 1301 (15 05): still between 20 (14 00) and
  // 790 (16 03), so the list stays in order.
  CKelKeyBuf probe(&Sys());
  int32_t v = 1300;
  ASSERT_EQ(probe.Bind(lpn, nullptr), 1);
  ASSERT_EQ(probe.PutValue(0, &v), 1);
  CKelKeyBuf* row = lpn->FindRow(&probe, nullptr);
  ASSERT_NE(row, nullptr);
  const uint64_t stamp = lpn->Rows()->Stamp();
  v = 1301;
  ASSERT_EQ(row->PutValue(0, &v), 1);
  EXPECT_NE(lpn->Rows()->Stamp(), stamp);
  CKelRowRun third;
  EXPECT_EQ(lookup(&third, 1301), row);
  EXPECT_EQ(lookup(&third, 1300), nullptr);
  EXPECT_FALSE(third.hashed);
  for (int32_t k = 0; k < 600; k += 5) lookup(&third, k);
  EXPECT_TRUE(third.hashed);
  EXPECT_EQ(lookup(&third, 1301), row);
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

TEST_F(MgrTest, RowsAreKeptSortedByTheirBytesAndFoundByBinarySearch) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"L", 4}});
  for (int32_t v : {2, 256, 1, 513, 3}) ASSERT_NE(RowOf(lpn, v), nullptr);
  std::vector<int32_t> order;
  for (int32_t i = 0; i < lpn->Rows()->Count(); ++i) order.push_back(LongOf(static_cast<CKelKeyBuf*>(lpn->Rows()->At(i))));
  // Little-endian bytes: 256 (00 01) and 513 (01 02) sort by their first byte.
  EXPECT_EQ(order, (std::vector<int32_t>{256, 1, 513, 2, 3}));
  for (int32_t v : {2, 256, 1, 513, 3}) {
    CKelKeyBuf probe(&Sys());
    ASSERT_EQ(probe.Bind(lpn, nullptr), 1);
    probe.PutValue(0, &v);
    int32_t at = -1;
    CKelKeyBuf* found = lpn->FindRow(&probe, &at);
    ASSERT_NE(found, nullptr) << v;
    EXPECT_EQ(LongOf(found), v);
    EXPECT_EQ(lpn->Rows()->At(at), found);
  }
  CKelKeyBuf missing(&Sys());
  ASSERT_EQ(missing.Bind(lpn, nullptr), 1);
  const int32_t four = 4;
  missing.PutValue(0, &four);
  int32_t at = -1;
  EXPECT_EQ(lpn->FindRow(&missing, &at), nullptr);
  EXPECT_EQ(at, 5);
}

TEST_F(MgrTest, RegisteringAnEqualRowAnswersTheRegisteredOne) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"L", 4}});
  CKelKeyBuf* first = RowOf(lpn, 9);
  auto* again = new CKelKeyBuf(&Sys());
  const int32_t nine = 9;
  again->Bind(lpn, nullptr);
  again->PutValue(0, &nine);
  EXPECT_EQ(lpn->RegisterRow(again), first);
  delete again;
  EXPECT_EQ(lpn->Rows()->Count(), 1);
  EXPECT_EQ(first->State(), kKelRowRegistered);
  EXPECT_GE(first->Entry(), 0);
  EXPECT_EQ(first->IsValid(), 1);
  // While changes are recorded a removed row comes back flagged 3.
  Mgr().SetMode(1);
  first->SetState(kKelRowRemovedNow);
  auto* third = new CKelKeyBuf(&Sys());
  third->Bind(lpn, nullptr);
  third->PutValue(0, &nine);
  EXPECT_EQ(lpn->RegisterRow(third), first);
  delete third;
  EXPECT_EQ(first->State(), kKelRowNew);
  EXPECT_EQ(lpn->State() & kKelLpnChanged, kKelLpnChanged);
  Mgr().SetMode(0);
  EXPECT_EQ(lpn->RegisterRow(nullptr), nullptr);
}

TEST_F(MgrTest, RowIterationByMaskAndPastTheEnd) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"L", 4}});
  CKelKeyBuf* a = RowOf(lpn, 1);
  CKelKeyBuf* b = RowOf(lpn, 2);
  CKelKeyBuf* c = RowOf(lpn, 3);
  b->SetState(kKelRowRemoved);
  EXPECT_EQ(lpn->FirstRow(nullptr, kKelRowRegistered), a);
  EXPECT_EQ(lpn->NextRow(kKelRowRegistered), c);
  EXPECT_EQ(lpn->NextRow(kKelRowRegistered), nullptr);
  EXPECT_EQ(lpn->CurrentRow(), c);
  EXPECT_EQ(lpn->FirstRow(b, kKelRowRegistered), nullptr);
  EXPECT_EQ(lpn->FirstRow(b, 15), b);
  EXPECT_EQ(lpn->CurrentRow(), b);
  EXPECT_EQ(lpn->NextRow(15), c);
}

TEST_F(MgrTest, CommitAndRollbackTurnTheRowFlags) {
  struct Case {
    const char* name;
    int (CKelLPN::*op)();
    std::vector<int32_t> after;
  };
  const Case cases[] = {{"commit", &CKelLPN::Commit, {1, 1, 8, 8}}, {"rollback", &CKelLPN::Rollback, {1, 8, 8, 1}}};
  for (const Case& c : cases) {
    CKelLPN* lpn = MakeLpn(c.op == &CKelLPN::Commit ? "E.C.S.T(L1)" : "E.C.S.T(L2)", {{"L", 4}});
    std::vector<CKelKeyBuf*> rows;
    const int32_t flags[] = {1, 3, 8, 12};
    for (int i = 0; i < 4; ++i) {
      rows.push_back(RowOf(lpn, i));
      rows.back()->SetState(flags[i]);
    }
    lpn->SetState(kKelLpnChanged);
    EXPECT_EQ((lpn->*c.op)(), 1);
    std::vector<int32_t> got;
    for (CKelKeyBuf* r : rows) got.push_back(r->State());
    EXPECT_EQ(got, c.after) << c.name;
    EXPECT_EQ(lpn->State(), kKelLpnStored) << c.name;
  }
}

TEST_F(MgrTest, BlocksZeroAndFiveMarkAnLpnUsedInMoreThanOneBlock) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"L", 4}});
  ASSERT_EQ(lpn->AddBlock(0), 1);
  EXPECT_EQ(lpn->GetAttr() & (kKelLpnManyBlocks | kKelLpnOneBlock), 0);
  ASSERT_EQ(lpn->AddBlock(5), 1);
  EXPECT_EQ(lpn->GetAttr() & kKelLpnManyBlocks, kKelLpnManyBlocks);
  EXPECT_EQ(lpn->ContainsBlock(5), 1);
  ASSERT_EQ(lpn->RemoveBlock(5), 1);
  EXPECT_EQ(lpn->GetAttr() & (kKelLpnManyBlocks | kKelLpnOneBlock), kKelLpnOneBlock);
  EXPECT_EQ(lpn->ContainsBlock(5), -1);
  EXPECT_EQ(lpn->HasBlocks(), 1);
  lpn->ClearBlocks();
  EXPECT_EQ(lpn->HasBlocks(), 0);
}

TEST_F(MgrTest, AttributeListsAreKeptOnceEach) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"L", 4}});
  CKelStrList a(&Sys()), b(&Sys()), empty(&Sys());
  a.SetAt(0, "NAME");
  a.SetAt(1, "SIZE");
  b.SetAt(0, "NAME");
  EXPECT_EQ(lpn->AddAttributeList(&a), 0);
  EXPECT_EQ(lpn->AddAttributeList(&b), 1);
  CKelStrList copy(&Sys());
  copy.CopyBytes(&a);
  EXPECT_EQ(lpn->AddAttributeList(&copy), 0);
  EXPECT_EQ(lpn->GetAttributeList(2), nullptr);
  EXPECT_EQ(lpn->AddAttributeList(&empty), -1);
  EXPECT_EQ(lpn->AddAttributeList(nullptr), -1);
  EXPECT_EQ(lpn->FindAttributeList(&b), 1);
  EXPECT_EQ(lpn->GetMarkedAttributeList(), nullptr);
  CKelColDsc size(&Sys()), other(&Sys());
  size.SetName("size");
  other.SetName("WEIGHT");
  EXPECT_EQ(lpn->IsAttributeColumn(&size), 1);
  EXPECT_EQ(lpn->IsAttributeColumn(&other), 0);
}

TEST_F(MgrTest, StateMatchesTreatsAnErasedLpnApart) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"L", 4}});
  struct Case {
    int16_t state;
    int32_t mask;
    int matches;
  };
  const Case cases[] = {{1, 29, 1}, {2, 29, 0}, {2 | 1, 29, 0}, {2, 5, 0}, {2, 2, 1}, {4, 29, 1}, {0x10, 29, 1}, {0, 29, 0}};
  for (const Case& c : cases) {
    lpn->SetState(c.state);
    EXPECT_EQ(lpn->StateMatches(c.mask), c.matches) << c.state << "/" << c.mask;
  }
  lpn->SetState(kKelLpnStored);
}

TEST_F(MgrTest, WriteRecordAndUpdateRecordReachTheLpnDictionary) {
  Bind();
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"L", 4}});
  // Not defined by the drawing: nothing to write.
  EXPECT_EQ(lpn->WriteRecord(&DSys(), 0), 1);
  EXPECT_EQ(lpn->RecordId(), 0u);
  lpn->SetAttr(kKelLpnLocal);
  ASSERT_EQ(lpn->WriteRecord(&DSys(), 0), 1) << AllErrors();
  const uint32_t id = lpn->RecordId();
  ASSERT_NE(id, 0u);
  EXPECT_EQ(DSys().LpnRecordExists("L1"), 1);
  EXPECT_EQ(lpn->IsRecord(id), 1);
  // Stored already in the current drawing: nothing written, 1.
  EXPECT_EQ(lpn->WriteRecord(&DSys(), 0), 1);
  EXPECT_EQ(lpn->RecordId(), id);
  // Taken over and renamed: the stored record follows the new name.
  EXPECT_EQ(lpn->UpdateRecord(), 0);
  lpn->SetState(kKelLpnStored | kKelLpnTakenOver);
  ASSERT_EQ(lpn->Set(5, "L9", 1), 1);
  EXPECT_EQ(lpn->UpdateRecord(), 1) << AllErrors();
  EXPECT_EQ(DSys().LpnRecordExists("L9"), 1);
  EXPECT_EQ(DSys().LpnRecordExists("L1"), 0);
  // Not in a state that may be written.
  lpn->SetState(kKelLpnErased);
  Sys().ClearErrors();
  EXPECT_EQ(lpn->WriteRecord(&DSys(), 1), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1);
  lpn->SetState(kKelLpnStored);
}

TEST_F(MgrTest, DestroyingAnLpnUnderLiveLinksReportsThemAndLeavesNoPointer) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"L", 4}});
  CKelKeyBuf* row = RowOf(lpn, 1);
  const int32_t id = row->AddLink(5, 1, 2, 0);
  Mgr().RemoveLpn(lpn);
  EXPECT_GE(Sys().FindError(9, 1088), 0);
  CKelLinkEntry* e = Mgr().EntryOfId(id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->state, kKelLinkErased);
  EXPECT_EQ(e->row, nullptr);
}

TEST_F(MgrTest, PruningDropsRowsWithoutVisibleLinksAndTheirEntriesForgetThem) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"L", 4}});
  CKelKeyBuf* kept = RowOf(lpn, 1);
  CKelKeyBuf* dropped = RowOf(lpn, 2);
  kept->AddLink(5, 1, -1, 0);
  // A stored link erased during an operation keeps its row for the
  // rollback; once the row goes the entry no longer names it.
  const int32_t erased = dropped->AddLink(6, 1, 3, 0);
  Mgr().SetMode(1);
  ASSERT_EQ(dropped->RemoveLink(erased), 1);
  Mgr().SetMode(0);
  EXPECT_EQ(Mgr().EntryOfId(erased)->row, dropped);
  ASSERT_EQ(lpn->PruneRows(), 1);
  EXPECT_EQ(lpn->Rows()->Count(), 1);
  EXPECT_EQ(lpn->Rows()->At(0), kept);
  EXPECT_EQ(Mgr().EntryOfId(erased)->row, nullptr);
  Mgr().ClearIdSet(CKelLinkTables::kErasedSet);
}

TEST_F(MgrTest, ARowGivenToALinkByAMoveOrAReattachIsForgottenWhenItGoes) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"L", 4}});
  CKelKeyBuf* from = RowOf(lpn, 1);
  const int32_t id = from->AddLink(5, 1, 2, 0);
  ASSERT_GE(id, 0);
  struct Case {
    const char* how;
    int32_t value;
  } cases[] = {{"moved by UpdateLink", 2}, {"reattached", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    CKelKeyBuf* to = RowOf(lpn, c.value);
    CKelLinkEntry* e = Mgr().EntryOfId(id);
    if (c.value == 2) {
      Mgr().SetMode(2);
      ASSERT_EQ(Mgr().UpdateLink(e, to, 0, 0, nullptr, e->word), 1) << AllErrors();
      Mgr().SetMode(0);
    } else {
      ASSERT_EQ(Mgr().Reattach(e, to, -1), e);
    }
    ASSERT_EQ(Mgr().EntryOfId(id)->row, to);
    int32_t at = -1;
    ASSERT_EQ(lpn->FindRow(to, &at), to);
    ASSERT_EQ(lpn->Rows()->Remove(at), 1);
    EXPECT_EQ(Mgr().EntryOfId(id)->row, nullptr);
    // Back on a row for the next case.
    ASSERT_EQ(Mgr().Reattach(Mgr().EntryOfId(id), from, -1), Mgr().EntryOfId(id));
  }
  // A row bound only to be looked up and never given to a link goes as
  // well without touching the link.
  {
    CKelKeyBuf probe(&Sys());
    ASSERT_EQ(probe.Bind(lpn, nullptr), 1);
  }
  EXPECT_EQ(Mgr().EntryOfId(id)->row, from);
}

// Without links: one read from this drawing's own dictionary may be renamed
// unless it is marked as in several blocks; one neither read nor marked
// may not.
TEST_F(MgrTest, AnLpnWithoutLinksFromTheDrawingsDictionaryIsUpdatable) {
  Bind();
  struct Case {
    const char* path;
    uint32_t record;
    int32_t attr;
    int want;
  } cases[] = {
      {"E.C.S.T(R1)", 9, 0, 1},
      {"E.C.S.T(R2)", 10, kKelLpnManyBlocks, 0},
      {"E.C.S.T(R3)", 0, 0, 0},
      {"E.C.S.T(R4)", 0, kKelLpnLocal | kKelLpnOneBlock, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Own<CKelPath> path = PathOf(c.path);
    CKelList* keys = linkstest::Keys(&Sys(), {{"L", 4}});
    CKelLPN* lpn = Mgr().CreateLpn(path.get(), keys, nullptr, c.record);
    ASSERT_NE(lpn, nullptr) << AllErrors();
    lpn->SetAttr(c.attr);
    EXPECT_EQ(lpn->RecordId(), c.record);
    EXPECT_EQ(lpn->CountLinks(), 0);
    EXPECT_EQ(lpn->IsUpdatable(2, 0), c.want);
  }
}

TEST_F(MgrTest, LinksThroughTheLpn) {
  Bind();
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"L", 4}});
  lpn->AddBlock(0);
  CKelKeyBuf* a = RowOf(lpn, 1);
  CKelKeyBuf* b = RowOf(lpn, 2);
  const uint32_t p = Point(), q = Point(1);
  const int32_t x = a->AddLink(p, 1, -1, 0);
  const int32_t y = b->AddLink(q, 2, -1, 0);
  Mgr().GetLink(y)->owner = QdEmbedDrawing()->modelSpace();
  EXPECT_EQ(lpn->CountLinks(), 2);
  const int32_t set = lpn->CollectLinks();
  EXPECT_EQ(IdsOf(set), (std::vector<int32_t>{x, y}));
  Mgr().FreeIdSet(set);
  EXPECT_EQ(lpn->AnyLinks(1, 0), 1);
  EXPECT_EQ(lpn->AnyLinks(2, 0), 1);
  EXPECT_EQ(lpn->AnyLinks(2, 12345), 0);
  EXPECT_EQ(lpn->AnyLinks(1, 7), 0);  // block 7 is not in its block set
  // Updatable: defined by the drawing, in one block, holders writable.
  EXPECT_EQ(lpn->IsUpdatable(0, 0), 0);
  lpn->SetAttr(kKelLpnLocal);
  EXPECT_EQ(lpn->IsUpdatable(0, 0), 1);
  EXPECT_EQ(lpn->IsUpdatable(1, 0), 1);
  EXPECT_EQ(lpn->IsUpdatable(2, 0), 1);
  lpn->SetAttr(kKelLpnLocal | kKelLpnBlockPrefix);
  Sys().ClearErrors();
  EXPECT_EQ(lpn->IsUpdatable(1, 1), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1021);
  EXPECT_EQ(lpn->IsUpdatable(7, 0), 0);
  Own<CKelDEntSel> shown(lpn->SelectObjects());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Count(), 2);
}

TEST_F(MgrTest, EraseRemovesTheLinksAndFlagsTheRows) {
  Bind();
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"L", 4}});
  CKelKeyBuf* row = RowOf(lpn, 1);
  row->AddLink(Point(), 1, -1, 0);
  EXPECT_EQ(lpn->Erase(), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1021);
  lpn->SetAttr(kKelLpnLocal);
  ASSERT_EQ(lpn->Erase(), 1) << AllErrors();
  EXPECT_EQ(row->GetLinkCount(), 0);
  EXPECT_EQ(row->State(), kKelRowRemovedNow);
  EXPECT_EQ(lpn->State() & kKelLpnErased, kKelLpnErased);
}

}  // namespace
