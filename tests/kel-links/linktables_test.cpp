// KEL links tests: the link tables: ids, sets, sorting, lookups,
// compaction, object checks and link records; a model-based randomized
// walk over adds, removals, set algebra and compactions.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <unistd.h>

#include "kel/core/list.h"
#include "kel/links/record.h"
#include "tests/kel-links/mgrfixture.h"

namespace {

using linkstest::Make;
using linkstest::MgrTest;
using linkstest::Own;

// Tables of their own whose compaction counts a test may set.
class Tables : public CKelLinkTables {
 public:
  explicit Tables(CKelCSys* sys) : CKelLinkTables(sys) {}
  // Overwrites the counts that a compaction compares with the current ones, so a test can reach
  // any ratio directly instead of growing and shrinking the tables to get there.
  void SetLast(int32_t links, int32_t sets) {
    mLastLinks = links;
    mLastSets = sets;
  }
  // n live links without rows (holder = index + 1).
  std::vector<int32_t> Live(int n) {
    std::vector<int32_t> ids;
    // The null row keeps these links out of any row's set, so a test that frees or moves them has
    // only the link table itself to check.
    for (int i = 0; i < n; ++i) ids.push_back(AddLink(CKelLinkEntry::Make(1, 1, nullptr, i + 1, -1)));
    return ids;
  }
};

TEST_F(MgrTest, BlockArraysFindTheIndexOfEachElementByItsAddress) {
  // Three elements per block, so capacity grows in threes: 40 elements need 14 blocks and an index
  // has to be found across blocks that need not be adjacent.
  CKelBlockArray<int32_t> a(3);
  ASSERT_TRUE(a.Init());
  std::vector<int32_t*> at;
  for (int32_t i = 0; i < 40; ++i) at.push_back(a.Append(i));
  for (int32_t i = 0; i < 40; ++i) ASSERT_EQ(a.IndexOf(at[i]), i);
  int32_t outside = 0;
  EXPECT_EQ(a.IndexOf(&outside), -1);
  EXPECT_EQ(a.IndexOf(nullptr), -1);
  // Cut to 7: the block holding elements 6-8 stays, the later ones go.
  a.Truncate(7);
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(a.IndexOf(at[i]), i);
  // Element 7 lies in the kept third block (6-8), so its address still falls inside the array's
  // memory. Only a comparison with the count of 7 turns it into -1.
  EXPECT_EQ(a.IndexOf(at[7]), -1) << "past the count in a kept block";
  EXPECT_EQ(a.Capacity(), 9);
  // Appending again makes new blocks that are found as well; a refused
  // block leaves the array as it was.
  for (int32_t i = 7; i < 21; ++i) at[i] = a.Append(i);
  // 21 elements fill seven blocks of three exactly, so the next append has to allocate. Without
  // this the armed failure below would not be met by the append.
  ASSERT_EQ(a.Count(), a.Capacity());
  QdFailAllocation(QdFamily::kTable, 1);
  EXPECT_EQ(a.Append(21), nullptr);
  for (int32_t i = 0; i < 21; ++i) ASSERT_EQ(a.IndexOf(at[i]), i);
  EXPECT_EQ(a.Count(), 21);
}

TEST_F(MgrTest, TheReservedSetsAreZeroToFive) {
  for (int32_t set = 0; set < 6; ++set) {
    ASSERT_NE(Mgr().GetIdSet(set), nullptr);
    EXPECT_EQ(Mgr().GetIdSet(set)->flags, kKelSetInternal | kKelSetPacked);
  }
  // The manager makes these six itself, which is why sets created later in its tests get ids from
  // 6 up.
  EXPECT_EQ(Mgr().SetIdTable()->Count(), 6);
  EXPECT_EQ(Mgr().LastSetCount(), 6);
  EXPECT_EQ(Mgr().Mode(), 0);
}

TEST_F(MgrTest, FreedLinkIdsAreReusedLastFreedFirstAtMostAHundredWaiting) {
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"L", 4}}), 1);
  const int32_t a = row->AddLink(1, 1, -1, 0);
  const int32_t b = row->AddLink(2, 1, -1, 0);
  // Outside an operation a never-stored link is freed at once.
  ASSERT_EQ(row->RemoveLink(a), 1);
  ASSERT_EQ(row->RemoveLink(b), 1);
  // a was freed first and b second, so b is on top of the stack and comes back before a.
  EXPECT_EQ(row->AddLink(3, 1, -1, 0), b);
  EXPECT_EQ(row->AddLink(4, 1, -1, 0), a);
  // 101 ids freed: the 101st is never handed out again.
  std::vector<int32_t> ids;
  // Both earlier ids are in use again here, so the stack is empty and all 101 ids are new ones
  // from the end of the table.
  for (int i = 0; i < 101; ++i) ids.push_back(row->AddLink(100 + i, 1, -1, 0));
  for (int32_t id : ids) ASSERT_EQ(row->RemoveLink(id), 1);
  EXPECT_EQ(Mgr().FreeLinkIds()->Count(), 100);
  std::set<int32_t> handed;
  for (int i = 0; i < 101; ++i) handed.insert(row->AddLink(300 + i, 1, -1, 0));
  EXPECT_EQ(handed.count(ids.back()), 0u);
  // The 101 adds take the 100 waiting ids and then one new id, which follows the highest id handed
  // out so far.
  EXPECT_EQ(*handed.rbegin(), ids.back() + 1);
  // The counters count calls, not distinct ids: 4 + 101 + 101 = 206 adds, and 2 + 101 = 103
  // removals, although most ids were used twice.
  EXPECT_EQ(Mgr().Counters(0)[CKelLinkMgr::kAdded], 4 + 101 + 101);
  EXPECT_EQ(Mgr().Counters(0)[CKelLinkMgr::kRemoved], 2 + 101);
}

TEST_F(MgrTest, SetsChainChunksOfTenAndRemovalsUnpackThem) {
  const int32_t set = Mgr().NewIdSet(CKelIdSet::Make(0, -1));
  // A last argument of 1 appends at the end; 0 scans the set first. Ten appended ids fill the
  // set's first chunk without a second being chained.
  for (int32_t id = 0; id < 10; ++id) ASSERT_EQ(Mgr().AddToSet(set, id, 1), 1);
  EXPECT_EQ(Mgr().GetIdSet(set)->capacity, 10);
  // The eleventh id no longer fits, so a second chunk is chained and the capacity goes from 10 to
  // 20.
  ASSERT_EQ(Mgr().AddToSet(set, 10, 1), 1);
  EXPECT_EQ(Mgr().GetIdSet(set)->capacity, 20);
  EXPECT_EQ(Mgr().IdAt(set, 10), 10);
  // Scanned adds leave a present id in place.
  ASSERT_EQ(Mgr().AddToSet(set, 3, 0), 1);
  EXPECT_EQ(Mgr().Count(set), 11);

  // Make's second argument seeds the set with a first id, here 7; -1 makes an empty set.
  const int32_t three = Mgr().NewIdSet(CKelIdSet::Make(0, 7));
  Mgr().AddToSet(three, 8, 1);
  Mgr().AddToSet(three, 9, 1);
  ASSERT_EQ(Mgr().RemoveFromSet(three, 7), 1);
  EXPECT_EQ(Mgr().Count(three), 2);
  // Removing 7 leaves a hole in front of 8 and 9 instead of moving them, so the ids no longer sit
  // in the first slots and the packed flag goes.
  EXPECT_EQ(Mgr().GetIdSet(three)->flags & kKelSetPacked, 0);
  // Positions count ids and pass over holes: 8 is at position 0 although its slot is the second
  // one, and position 2 is already past the end.
  EXPECT_EQ(Mgr().IdAt(three, 0), 8);
  EXPECT_EQ(Mgr().IndexOf(three, 9), 1);
  EXPECT_EQ(Mgr().IdAt(three, 2), -1);
  // A scanned add fills the first hole.
  ASSERT_EQ(Mgr().AddToSet(three, 5, 0), 1);
  // The new id took the slot 7 had left, so the order is now 5, 8, 9: a scanned add to a set with
  // holes does not put the id last.
  EXPECT_EQ(Mgr().IdAt(three, 0), 5);
  EXPECT_EQ(Mgr().RemoveFromSet(three, 42), 0);
  for (int32_t id : {5, 8, 9}) Mgr().RemoveFromSet(three, id);
  // An emptied set counts as packed again, so later adds start from its first slot with no holes
  // to consider.
  EXPECT_EQ(Mgr().GetIdSet(three)->flags & kKelSetPacked, kKelSetPacked);
  EXPECT_EQ(Mgr().AddToSet(99999, 1, 0), 0);
  EXPECT_GE(Sys().FindError(9, 1009), 0);
}

TEST_F(MgrTest, FreedSetsAreReusedAndTheirIdsStopNamingThem) {
  const int32_t a = Mgr().NewIdSet(CKelIdSet::Make(0, 1));
  ASSERT_EQ(Mgr().FreeIdSet(a), 1);
  EXPECT_EQ(Mgr().GetIdSet(a), nullptr);
  EXPECT_EQ(Mgr().Count(a), -1);
  // Reuse means that an old copy of a freed set id can name a different set later. Holders of the
  // id have to drop it when they free the set.
  EXPECT_EQ(Mgr().NewIdSet(CKelIdSet::Make(0, -1)), a);
  // -1 is the ordinary "no set" value and gives null without an error record, whereas an id beyond
  // the table, such as 5000, is reported as 1017.
  EXPECT_EQ(Mgr().GetIdSet(-1), nullptr);
  EXPECT_EQ(Errors(), 0);
  EXPECT_EQ(Mgr().GetIdSet(5000), nullptr);
  EXPECT_EQ(Sys().ErrorCode(0), 1017);
}

TEST_F(MgrTest, SortByHolderOrdersSignedHoldersAsTheShellSortLeavesThem) {
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"L", 4}}), 1);
  const int32_t p5 = row->AddLink(5, 1, -1, 0);
  // The holder is stored unsigned, where -3 is 4294967293. The expected order puts it before 2 and
  // 5, which holds only if the comparison is signed.
  const int32_t m3 = row->AddLink(static_cast<uint32_t>(-3), 1, -1, 0);
  const int32_t p2 = row->AddLink(2, 1, -1, 0);
  // Sorting reorders a set in place, so a copy is sorted and the row's own set keeps the order of
  // the adds.
  const int32_t set = Mgr().DuplicateIdSet(row->Entry());
  ASSERT_EQ(Mgr().SortByHolder(set), 1);
  EXPECT_EQ(IdsOf(set), (std::vector<int32_t>{m3, p2, p5}));
  // Equal holders: the order this sort leaves (a stable sort would give
  // c, e, a, b, d). The commit hands out record numbers in it.
  CKelKeyBuf* other = RowOf(row->Lpn(), 2);
  std::vector<int32_t> ids;
  for (uint32_t holder : {5u, 5u, 1u, 5u, 1u}) ids.push_back(other->AddLink(holder, 2, -1, 0));
  ASSERT_EQ(Mgr().SortByHolder(other->Entry()), 1);
  // With a to e holding 5, 5, 1, 5, 1, a pass with gap 2 gives c, b, e, d, a, and the pass with
  // gap 1 then moves e before b: c, e, b, d, a. Another sort or other gaps could change this
  // order.
  EXPECT_EQ(IdsOf(other->Entry()), (std::vector<int32_t>{ids[2], ids[4], ids[1], ids[3], ids[0]}));
  EXPECT_EQ(Mgr().GetIdSet(other->Entry())->flags & kKelSetPacked, kKelSetPacked);
  // Merging: set a's ids then b's, sorted the same way, ended by -1.
  int32_t* merged = Mgr().MergeByHolder(set, row->Entry());
  // The merged array belongs to the caller, who walks it up to the -1 and gives it back with
  // KelTableFree.
  ASSERT_NE(merged, nullptr);
  std::vector<int32_t> m;
  for (int32_t* p = merged; *p != -1; ++p) m.push_back(*p);
  KelTableFree(merged);
  // Both sets hold the same three ids and the result has six, so merging does not remove
  // duplicates.
  EXPECT_EQ(m.size(), 6u);
  EXPECT_EQ(m.front(), m3);
  EXPECT_EQ(Mgr().MergeByHolder(set, 9999), nullptr);
}

TEST_F(MgrTest, LookupsOfIdsBeyondTheTableAndOfFreeIds) {
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"L", 4}}), 1);
  std::vector<int32_t> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(row->AddLink(100 + i, 1, -1, 0));
  // Errors are cleared before each failing lookup so that the code read afterwards can only come
  // from that lookup.
  Sys().ClearErrors();
  EXPECT_EQ(Mgr().GetLink(5000), nullptr);
  EXPECT_EQ(Sys().ErrorCode(0), 1013);
  ASSERT_EQ(row->RemoveLink(ids[3]), 1);
  Sys().ClearErrors();
  EXPECT_EQ(Mgr().GetLink(ids[3]), nullptr);
  // A free id inside the table has its own code, 1014, distinct from 1013 for an id past its end;
  // -1 below is answered with null and no record.
  EXPECT_EQ(Sys().ErrorCode(0), 1014);
  Sys().ClearErrors();
  EXPECT_EQ(Mgr().GetLink(-1), nullptr);
  EXPECT_EQ(Errors(), 0);
  EXPECT_EQ(Mgr().GetHolder(ids[4]), 104u);
  EXPECT_EQ(Mgr().GetRow(ids[4]), row);
  EXPECT_EQ(Mgr().SetLinkWord(ids[4], 77), 1);
  EXPECT_EQ(Mgr().GetLinkWord(ids[4]), 77u);
  EXPECT_EQ(Mgr().FindByHolder(row->Entry(), 105), ids[5]);
  // Holder 105 does have a link in this row, but of kind 1. FindLink also compares the kind, so
  // asking for kind 2 finds nothing.
  EXPECT_EQ(Mgr().FindLink(row->Entry(), 2, 105), -1);
  EXPECT_EQ(Mgr().HasLinks(105), 1);
  EXPECT_EQ(Mgr().HasLinks(103), 0);
}

TEST_F(MgrTest, AStoredLinkRemovedOutsideAnOperationStaysErasedAndInvisible) {
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"L", 4}}), 1);
  // The third argument is the record number. With 3 the link counts as stored in the drawing,
  // while -1 marks one that was never written; removal treats the two differently.
  const int32_t id = row->AddLink(9, 1, 3, 0);
  ASSERT_EQ(row->RemoveLink(id), 1);
  Sys().ClearErrors();
  // Unlike a freed id, an erased one gives null without an error record, because its entry still
  // exists.
  EXPECT_EQ(Mgr().GetLink(id), nullptr);
  EXPECT_EQ(Errors(), 0);
  CKelLinkEntry* e = Mgr().EntryOfId(id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->state, kKelLinkErased);
  EXPECT_EQ(e->row, nullptr);
  // HasLinks also counts erased entries, so holder 9 still answers 1 although no lookup returns
  // its link.
  EXPECT_EQ(Mgr().HasLinks(9), 1);
  // The id of an erased link does not go on the free stack, so a new link cannot take it while the
  // old entry still stands.
  EXPECT_NE(row->AddLink(10, 1, -1, 0), id);
  // Changing a link outside an operation is refused.
  CKelLinkEntry* live = Mgr().GetLink(Mgr().IdAt(row->Entry(), 0));
  EXPECT_EQ(Mgr().UpdateLink(live, nullptr, 12, 0, nullptr, 0), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1056);
}

TEST_F(MgrTest, LinkCompactionResults) {
  // Ten entries, the first six in use and the last four free.
  {
    Tables t(&Sys());
    ASSERT_EQ(t.Init(), 1);
    std::vector<int32_t> ids = t.Live(10);
    // Freeing by entry leaves the entry in the array in the free state; the array itself only gets
    // shorter in the compaction.
    for (int i = 6; i < 10; ++i) t.FreeLinkId(t.EntryOfId(ids[i]), -1);
    t.CompactLinks();
    EXPECT_EQ(t.Entries()->Count(), 6);
    // The remembered value is the index of the last entry in use (0 to 5), not the count of 6.
    EXPECT_EQ(t.LastLinkCount(), 5);
  }
  // Live, free, live: the last live entry moves into the free slot.
  {
    Tables t(&Sys());
    ASSERT_EQ(t.Init(), 1);
    std::vector<int32_t> ids = t.Live(3);
    t.FreeLinkId(t.EntryOfId(ids[1]), -1);
    t.CompactLinks();
    // The count stays 3: index 2 was in use when the compaction began, and the slot it leaves by
    // moving to index 1 remains as a free entry.
    EXPECT_EQ(t.Entries()->Count(), 3);
    EXPECT_EQ(t.LastLinkCount(), 2);
    // The id now leads to the entry at its new place. A link keeps its id through a compaction but
    // not its address, so entry pointers must be looked up again.
    EXPECT_EQ(t.EntryOfId(ids[2]), t.Entries()->At(1));
    EXPECT_EQ(t.EntryOfId(ids[2])->holder, 3u);
    EXPECT_EQ(t.Entries()->At(2)->state, kKelLinkFree);
  }
  // Erased entries never stored are freed; stored ones keep their ids.
  {
    Tables t(&Sys());
    ASSERT_EQ(t.Init(), 1);
    std::vector<int32_t> ids = t.Live(3);
    t.EntryOfId(ids[1])->state = kKelLinkErased;
    t.EntryOfId(ids[2])->state = kKelLinkErased;
    // The record number is what saves this erased entry: the drawing still holds its record, and
    // the number is needed to erase that record later.
    t.EntryOfId(ids[2])->recordNumber = 4;
    t.CompactLinks();
    EXPECT_EQ(t.EntryOfId(ids[1]), nullptr);
    ASSERT_NE(t.EntryOfId(ids[2]), nullptr);
    EXPECT_EQ(t.EntryOfId(ids[2])->recordNumber, 4);
    EXPECT_EQ(t.EntryOfId(ids[2]), t.Entries()->At(1));
  }
}

TEST_F(MgrTest, CompactionRatiosOfExactlyTheBoundsCompact) {
  struct Case {
    const char* name;
    int live, freeAtEnd;
    int32_t last;
    bool compacts;
  };
  // n = live + freeAtEnd entries; ratio last / n.
  const Case links[] = {
      {"0.75", 3, 1, 3, true},    {"1.5", 1, 1, 3, true},      {"0.8", 4, 1, 4, false},
      {"1.2", 4, 1, 6, false},    {"0.7", 6, 4, 7, true},      {"2 (compacts)", 1, 1, 4, true},
  };
  // Links compact when last / n is 0.75 or less, or 1.5 or more. For example 3 / 4 compacts while
  // 4 / 5 and 6 / 5 lie between the bounds and leave the table alone.
  for (const Case& c : links) {
    Tables t(&Sys());
    ASSERT_EQ(t.Init(), 1);
    std::vector<int32_t> ids = t.Live(c.live + c.freeAtEnd);
    for (int i = c.live; i < c.live + c.freeAtEnd; ++i) t.FreeLinkId(t.EntryOfId(ids[i]), -1);
    t.SetLast(c.last, 0);
    t.CompactLinks();
    // The free entries are all at the end, so a compaction shows as the count dropping to the live
    // ones; otherwise the full length stays.
    EXPECT_EQ(t.Entries()->Count(), c.compacts ? c.live : c.live + c.freeAtEnd) << c.name;
  }
  // Sets: last / m of exactly 0.8 and 1.2 compact, set ids unchanged.
  const Case sets[] = {{"0.8", 10, 0, 8, true}, {"1.2", 10, 0, 12, true}, {"0.9", 10, 0, 9, false}};
  for (const Case& c : sets) {
    Tables t(&Sys());
    ASSERT_EQ(t.Init(), 1);
    std::vector<int32_t> ids;
    for (int i = 0; i < c.live; ++i) ids.push_back(t.NewIdSet(CKelIdSet::Make(0, 100 + i)));
    // Frees the first set so that chunk 0 is a hole. That makes a compaction visible by where the
    // last set's chunk ends up.
    t.FreeIdSet(ids[0]);
    t.SetLast(0, c.last);
    t.CompactSets();
    // After a compaction the remembered count is 10, as the freed set's id still takes up a place
    // in the table. For 9 / 10 no compaction runs and the 9 set above stays.
    EXPECT_EQ(t.LastSetCount(), c.compacts ? c.live : c.last) << c.name;
    // The freed set's chunk was a hole: the highest set's chunk fills it.
    EXPECT_EQ(t.Chunks()->IndexOf(t.GetIdSet(ids[c.live - 1])), c.compacts ? 0 : c.live - 1) << c.name;
    // Contents are read through the set ids, which have to give the same ids whether or not the
    // chunks behind them have moved.
    for (int i = 1; i < c.live; ++i) EXPECT_EQ(t.IdAt(ids[i], 0), 100 + i) << c.name;
  }
}

TEST_F(MgrTest, SetCompactionPacksSetsAndFillsHolesWithoutChangingIds) {
  Tables t(&Sys());
  ASSERT_EQ(t.Init(), 1);
  const int32_t a = t.NewIdSet(CKelIdSet::Make(0, -1));
  const int32_t b = t.NewIdSet(CKelIdSet::Make(0, -1));
  const int32_t c = t.NewIdSet(CKelIdSet::Make(0, -1));
  // 25 ids give a three chunks and 12 give b two. Removing 20 from a and freeing b leaves empty
  // chunks inside a chain as well as chunks owned by no set.
  for (int32_t i = 0; i < 25; ++i) t.AddToSet(a, i, 1);
  for (int32_t i = 0; i < 12; ++i) t.AddToSet(b, 100 + i, 1);
  t.AddToSet(c, 7, 1);
  for (int32_t i = 0; i < 20; ++i) t.RemoveFromSet(a, i);  // a: 20..24 in its third chunk
  t.FreeIdSet(b);
  t.CompactSets();
  EXPECT_EQ(t.Count(a), 5);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(t.IdAt(a, i), 20 + i);
  EXPECT_EQ(t.GetIdSet(a)->flags & kKelSetPacked, kKelSetPacked);
  // The five ids left move from the third chunk into the first and the two emptied chunks leave
  // the chain, so the capacity shrinks from 30 to 10.
  EXPECT_EQ(t.GetIdSet(a)->capacity, 10);
  EXPECT_EQ(t.GetIdSet(a)->next, nullptr);
  EXPECT_EQ(t.IdAt(c, 0), 7);
  EXPECT_EQ(t.GetIdSet(b), nullptr);
  // Every used chunk lies inside the array.
  EXPECT_GE(t.Chunks()->IndexOf(t.GetIdSet(a)), 0);
  EXPECT_GE(t.Chunks()->IndexOf(t.GetIdSet(c)), 0);
  // Still usable afterwards.
  for (int32_t i = 0; i < 15; ++i) ASSERT_EQ(t.AddToSet(c, 50 + i, 1), 1);
  EXPECT_EQ(t.Count(c), 16);
  // c holds 7 at position 0 and 50 to 64 after it, so the sixteenth id is 64. Its second chunk was
  // chained after the compaction, which shows that the chunk array can still grow.
  EXPECT_EQ(t.IdAt(c, 15), 64);
}

TEST_F(MgrTest, SetAlgebra) {
  auto make = [&](std::vector<int32_t> ids) {
    const int32_t set = Mgr().NewIdSet(CKelIdSet::Make(0, -1));
    for (int32_t id : ids) Mgr().AddToSet(set, id, 0);
    return set;
  };
  const int32_t a = make({1, 2, 3, 4});
  const int32_t b = make({3, 4, 5});
  ASSERT_EQ(Mgr().UniteSets(a, b, 0), 1);
  EXPECT_EQ(IdsOf(a), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // Ids that the first set lacks, such as 9, are ignored and do not make the subtraction fail.
  ASSERT_EQ(Mgr().SubtractSets(a, make({2, 5, 9})), 1);
  EXPECT_EQ(IdsOf(a), (std::vector<int32_t>{1, 3, 4}));
  ASSERT_EQ(Mgr().IntersectSets(a, make({4, 1, 8})), 1);
  // The result keeps the first set's order, 1 then 4, although the second set holds 4 before 1.
  // The second operand only decides which ids stay.
  EXPECT_EQ(IdsOf(a), (std::vector<int32_t>{1, 4}));
  ASSERT_EQ(Mgr().IntersectSets(a, make({})), 1);
  EXPECT_EQ(Mgr().Count(a), 0);
  EXPECT_EQ(Mgr().UniteSets(a, 9999, 0), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1007);
  EXPECT_EQ(Mgr().SubtractSets(9999, a), 0);
  // Record 0 is the newest: 1008 is read here at the index that gave 1007 above, with no clearing
  // in between.
  EXPECT_EQ(Sys().ErrorCode(0), 1008);
  // An unknown second set makes a union fail, but the intersection still answers 1. Callers cannot
  // rely on the result to detect a bad id here.
  EXPECT_EQ(Mgr().IntersectSets(a, 9999), 1);
  const int32_t copy = Mgr().DuplicateIdSet(b);
  EXPECT_EQ(IdsOf(copy), IdsOf(b));
  EXPECT_EQ(Mgr().GetIdSet(copy)->flags & kKelSetInternal, 0);
  EXPECT_EQ(Mgr().DuplicateIdSet(9999), -1);
}

TEST_F(MgrTest, ADuplicateWhoseAppendFailsIsFreedAgain) {
  Tables t(&Sys());
  ASSERT_EQ(t.Init(), 1);
  const int32_t source = t.NewIdSet(CKelIdSet::Make(0, -1));
  // Eleven ids is the smallest set that needs two chunks, so copying it allocates a head and then
  // has to append another chunk.
  for (int32_t id = 0; id < 11; ++id) ASSERT_EQ(t.AddToSet(source, id, 1), 1);
  // Fill the first chunk block but one slot: the copy's head takes it,
  // its second chunk needs a new block, and that allocation is refused.
  while (t.Chunks()->Count() < t.Chunks()->PerBlock() - 1) t.NewIdSet(CKelIdSet::Make(0, -1));
  const int32_t sets = t.SetIdTable()->Count();
  QdFailAllocation(QdFamily::kTable, 1);
  EXPECT_EQ(t.DuplicateIdSet(source), -1);
  QdFailAllocation(QdFamily::kTable, 0);
  EXPECT_GE(Sys().FindError(9, 1012), 0) << AllErrors();
  // The copy had already taken a new set id when it failed, so the id table is one longer. The
  // id's slot is null again and it waits on top of the free stack for reuse.
  ASSERT_EQ(t.SetIdTable()->Count(), sets + 1);
  EXPECT_EQ(*t.SetIdTable()->At(sets), nullptr);
  EXPECT_EQ(t.FreeSetIds()->At(t.FreeSetIds()->Count() - 1), sets);
  EXPECT_EQ(t.Count(source), 11);
}

TEST_F(MgrTest, ChangesDuringAnOperationAreRecordedAndASavedVersionGoesBack) {
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"L", 4}}), 1);
  CKelKeyBuf* other = RowOf(row->Lpn(), 2);
  const int32_t stored = row->AddLink(10, 1, 3, 0);
  const int32_t erased = row->AddLink(11, 1, 4, 0);
  // Mode 1 stands for a running operation. From here on changes are also noted in the reserved
  // sets, which is what allows them to be written or undone later.
  Mgr().SetMode(1);
  const int32_t fresh = row->AddLink(12, 2, -1, 0);
  EXPECT_EQ(IdsOf(CKelLinkTables::kChangedSet), (std::vector<int32_t>{fresh}));
  // The link is of kind 2, so it is noted in the display attribute set as well as in the set of
  // changed links.
  EXPECT_EQ(IdsOf(CKelLinkTables::kDASet), (std::vector<int32_t>{fresh}));
  // A stored link removed: erased, in set 0, invisible to lookups.
  ASSERT_EQ(row->RemoveLink(erased), 1);
  EXPECT_EQ(IdsOf(CKelLinkTables::kErasedSet), (std::vector<int32_t>{erased}));
  EXPECT_EQ(Mgr().GetLink(erased), nullptr);
  EXPECT_EQ(Mgr().FindByHolder(row->Entry(), 11), -1);
  // A stored link given a new holder and row: its saved version in set 0.
  ASSERT_EQ(Mgr().UpdateLink(Mgr().GetLink(stored), other, 20, 1, nullptr, 0), 1);
  const std::vector<int32_t> zero = IdsOf(CKelLinkTables::kErasedSet);
  ASSERT_EQ(zero.size(), 2u);
  // Set 0 holds the erased link first and the saved version second, so position 1 is the saved
  // one.
  const int32_t saved = zero[1];
  EXPECT_NE(saved, stored);
  // A saved version is an entry with an id of its own, but its link id field names the link it was
  // taken from. RestoreLink uses this to find where the old values belong.
  EXPECT_EQ(Mgr().EntryOfId(saved)->linkId, stored);
  EXPECT_EQ(Mgr().EntryOfId(saved)->holder, 10u);
  EXPECT_GE(Mgr().IndexOf(CKelLinkTables::kChangedSet, stored), 0);
  // The live entry gives up record number 3 for 0, and the old number survives only in the saved
  // version.
  EXPECT_EQ(Mgr().GetLink(stored)->recordNumber, 0);
  EXPECT_EQ(Mgr().GetRow(stored), other);
  EXPECT_EQ(Mgr().Counters(0)[CKelLinkMgr::kChanged], 1);
  // A second change makes no second saved version.
  ASSERT_EQ(Mgr().UpdateLink(Mgr().GetLink(stored), nullptr, 21, 1, nullptr, 0), 1);
  EXPECT_EQ(Mgr().Count(CKelLinkTables::kErasedSet), 2);
  // A duplicate is refused (counted as present).
  const int32_t twin = other->AddLink(30, 1, -1, 0);
  EXPECT_EQ(Mgr().UpdateLink(Mgr().GetLink(twin), nullptr, 21, 1, nullptr, 0), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1090);
  // Erased entries are visible while the changes are written or undone.
  Mgr().SetMode(4);
  EXPECT_EQ(Mgr().GetLink(erased)->state, kKelLinkErased);
  // The saved version goes back: old holder, old record number, old row.
  Mgr().SetMode(8);
  ASSERT_EQ(Mgr().RestoreLink(saved), 1) << AllErrors();
  Mgr().SetMode(0);
  CKelLinkEntry* back = Mgr().GetLink(stored);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->holder, 10u);
  EXPECT_EQ(back->recordNumber, 3);
  EXPECT_EQ(back->row, row);
  EXPECT_GE(Mgr().IndexOf(row->Entry(), stored), 0);
  Sys().ClearErrors();
  // This is a live link and not a saved version, so it is refused with 1054; an id that names
  // nothing is refused with 1053.
  EXPECT_EQ(Mgr().RestoreLink(stored), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1054);
  EXPECT_EQ(Mgr().RestoreLink(-4), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1053);
  // The operation is neither committed nor rolled back as a whole here, so the ids it left in the
  // reserved sets are cleared by hand.
  for (int32_t set : {0, 1, 3, 4}) Mgr().ClearIdSet(set);
}

TEST_F(MgrTest, ADisplayAttributeLinkRemovedInAnOperationTakesItsBlocksLinksWithIt) {
  linkstest::NewBlock("DA");
  const uint32_t inBlock = Make("MAKE Point in DA position=0,0");
  const uint32_t insert = Make("MAKE BlockReference block=DA position=0,0");
  const uint32_t elsewhere = Point(5);
  Bind();
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"L", 4}}), 1);
  CKelStrList names(&Sys());
  names.SetAt(0, "N");
  const int32_t da = row->AddDALink(insert, &names, 2);
  // Three links to tell apart: one on the insert itself, one on a point inside its block, and one
  // on an object that has nothing to do with the block.
  const int32_t onInsert = row->AddLink(insert, 1, 3, 0);
  const int32_t onPart = row->AddLink(inBlock, 1, 4, 0);
  const int32_t kept = row->AddLink(elsewhere, 1, 5, 0);
  Mgr().SetMode(1);
  ASSERT_EQ(row->RemoveLink(da), 1);
  EXPECT_EQ(IdsOf(row->Entry()), (std::vector<int32_t>{kept}));
  std::vector<int32_t> erased = IdsOf(CKelLinkTables::kErasedSet);
  // Only which links were erased matters here, so the set is sorted before comparing and the order
  // of erasing stays free.
  std::sort(erased.begin(), erased.end());
  EXPECT_EQ(erased, (std::vector<int32_t>{da, onInsert, onPart}));
  EXPECT_EQ(IdsOf(CKelLinkTables::kDASet), (std::vector<int32_t>{da}));
  EXPECT_EQ(Mgr().HasErasedAttributeLink(insert), 1);
  EXPECT_EQ(Mgr().HasErasedAttributeLink(elsewhere), 0);
  // Removing the dependent links must leave the mode as it was, or later changes of the same
  // operation would be recorded differently.
  EXPECT_EQ(Mgr().Mode(), 1);
  // Such an object takes no new link in this operation.
  std::vector<int32_t> selection = Selection({insert});
  // The call answers 1 even though it links nothing. The refusal shows only in error 1060 and in
  // the unchanged link count.
  ASSERT_EQ(row->LinkSelection(selection.data()), 1);
  EXPECT_GE(Sys().FindError(9, 1060), 0);
  EXPECT_EQ(row->GetLinkCount(), 1);
  QdHostTable()->selectionFree(selection.data());
  Mgr().SetMode(0);
  for (int32_t set : {0, 1, 3}) Mgr().ClearIdSet(set);
}

TEST_F(MgrTest, AStoredLinkGivenANewHolderComesBackWhenTheOperationIsUndone) {
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"L", 4}}), 1);
  const int32_t id = row->AddLink(10, 1, 3, 0);
  Mgr().SetMode(1);
  ASSERT_EQ(Mgr().UpdateLink(Mgr().GetLink(id), nullptr, 20, 1, nullptr, 0), 1);
  const int32_t saved = Mgr().IdAt(CKelLinkTables::kErasedSet, 0);
  // The rollback's steps: the changed links leave the tables, then the
  // saved versions go back.
  Mgr().SetMode(8);
  ASSERT_EQ(Mgr().RemoveLinkEntry(Mgr().GetLink(id)), 1);
  // Taking the changed link out of the tables must leave an entry for its id, because the link has
  // to come back under the same id.
  ASSERT_NE(Mgr().EntryOfId(id), nullptr);
  ASSERT_EQ(Mgr().RestoreLink(saved), 1) << AllErrors();
  // The saved version has done its work once its values are back; freeing its entry returns the
  // extra id it occupied.
  Mgr().FreeLinkId(Mgr().EntryOfId(saved), saved);
  Mgr().SetMode(0);
  CKelLinkEntry* back = Mgr().GetLink(id);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->holder, 10u);
  EXPECT_EQ(back->recordNumber, 3);
  EXPECT_EQ(back->row, row);
  // The id has to be in the row's set exactly once: it was taken out with the changed link and put
  // back by the restore.
  EXPECT_EQ(IdsOf(row->Entry()), (std::vector<int32_t>{id}));
  // A never-stored link removed outside an operation is freed at once.
  const int32_t fresh = row->AddLink(11, 1, -1, 0);
  ASSERT_EQ(row->RemoveLink(fresh), 1);
  EXPECT_EQ(Mgr().EntryOfId(fresh), nullptr);
  for (int32_t set : {0, 1}) Mgr().ClearIdSet(set);
}

TEST_F(MgrTest, CopiedObjectsTakeCopiesOfTheirLinks) {
  Bind();
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"L", 4}}), 1);
  const uint32_t source = Point(), target = Point(1);
  const int32_t a = row->AddLink(source, 1, 1, 0);
  row->AddLink(source, 2, 2, 0);
  const int32_t gone = row->AddLink(source, 1, -1, 0);
  // A link that was removed before the copy must not reappear on the target, hence two copies are
  // expected below and not three.
  row->RemoveLink(gone);
  Mgr().GetLink(a)->word = 8;
  EXPECT_EQ(Mgr().CopyLinks(source, target), 1) << AllErrors();
  // A kind of -1 matches links of either kind, so the copies of kinds 1 and 2 are both found.
  const int32_t set = Mgr().SearchHolder(target, -1, 0);
  ASSERT_EQ(Mgr().Count(set), 2);
  CKelLinkEntry* copy = Mgr().GetLink(Mgr().IdAt(set, 0));
  EXPECT_EQ(copy->word, 8u);
  EXPECT_EQ(copy->recordNumber, 1);
  // The source entry was never given an owner in this test, so the copy's owner has to come from
  // where the target object lies.
  EXPECT_EQ(copy->owner, QdEmbedDrawing()->modelSpace());
  EXPECT_EQ(copy->row, row);
  EXPECT_EQ(row->GetLinkCount(), 4);
  EXPECT_EQ(Mgr().CopyLinks(target + 1000, target), 0);
}

// The link records of a link, through the drawing side.
TEST_F(MgrTest, LinkRecordsAreWrittenRewrittenAndErasedWithTheirNumbersAndOwners) {
  Bind();
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"L", 4}});
  CKelKeyBuf* row = RowOf(lpn, 7);
  const uint32_t line = Make("MAKE Line start=0,0 end=1,1");
  const int32_t id = row->AddLink(line, 1, -1, 0);
  CKelLinkEntry* e = Mgr().GetLink(id);
  e->word = 5;
  ASSERT_EQ(Mgr().WriteLinkRecord(e), 1) << AllErrors();
  EXPECT_EQ(e->recordNumber, 1);
  EXPECT_EQ(e->owner, QdEmbedDrawing()->modelSpace());
  uint32_t out = 0;
  // The record is built in the drawing side's working entity and reaches the object only with the
  // flush. Reading the stored items before it would show the old state.
  ASSERT_EQ(DSys().FlushEntity(&out), 1);
  EXPECT_EQ(linkstest::Stored(linkstest::Obj(line), "RADIRURID2"),
            (std::vector<std::string>{"1071 1", "1002 {", "1071 1", "1070 0", "1000 L1", "1004 07 00 00 00",
                                      "1071 5", "1002 }"}));
  e->word = 6;
  ASSERT_GT(Mgr().WriteLinkRecord(e), 0);
  ASSERT_EQ(DSys().FlushEntity(&out), 1);
  // Item 6 is the link word. Finding the new value at the same position shows that the record was
  // rewritten in place and not added a second time.
  EXPECT_EQ(linkstest::Stored(linkstest::Obj(line), "RADIRURID2")[6], "1071 6");
  ASSERT_GT(Mgr().EraseLinkRecord(e, 0), 0);
  ASSERT_EQ(DSys().FlushEntity(&out), 1);
  // Erasing takes out everything from the opening to the closing brace; the leading number in
  // front of the record stays on the object.
  EXPECT_EQ(linkstest::Stored(linkstest::Obj(line), "RADIRURID2"), (std::vector<std::string>{"1071 1"}));
  EXPECT_EQ(Mgr().EraseLinkRecord(nullptr, 0), 0);
}

TEST_F(MgrTest, CheckObjectAgainstALockedLayerAndForeignOwnersAgainstAnExternalReference) {
  std::string dir = testing::TempDir();
  if (dir.empty() || dir.back() != '/') dir += '/';
  // The process id keeps test processes that run at the same time from writing the same file.
  const std::string file = dir + "linkxref" + std::to_string(getpid()) + ".kvd";
  {
    QdDbDatabase ref;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the script below attaches it.
    std::ofstream(file) << ref.saveText();
  }
  linkstest::Script({"XREF ATTACH " + file + " X", "LAYER NEW L"});
  const uint32_t xblock = QdEmbedDrawing()->blockId("X");
  ASSERT_NE(xblock, 0u);
  // The line is put on the layer before the layer is locked.
  const uint32_t locked = Make("MAKE Line layer=L start=0,0 end=1,1");
  const uint32_t open = Make("MAKE Line start=0,0 end=1,1");
  linkstest::Script({"LAYER LOCK L"});
  Bind();
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"L", 4}}), 7);
  const int32_t a = row->AddLink(open, 1, -1, 0);
  const int32_t b = row->AddLink(locked, 1, -1, 0);
  const int32_t c = row->AddLink(open, 2, -1, 0);
  // The owner is set by hand: the object itself lies in model space, so only the owner stored in
  // the entry can make this link foreign.
  Mgr().GetLink(c)->owner = xblock;
  Mgr().GetLink(a)->owner = QdEmbedDrawing()->modelSpace();
  EXPECT_EQ(Mgr().CheckObject(a, 0), 1);
  EXPECT_EQ(Mgr().CheckObject(b, 0), 0);
  EXPECT_EQ(Errors(), 0);
  EXPECT_EQ(Mgr().CheckObject(b, 1), 0);
  EXPECT_GE(Sys().FindError(6, 746), 0) << AllErrors();
  // One link on a locked layer is enough to make the check of the whole set fail, even though the
  // others pass.
  EXPECT_EQ(Mgr().CheckSetObjects(row->Entry(), 0), 0);
  Mgr().GetLink(a)->checkObject = 77;
  EXPECT_EQ(Mgr().CheckObject(a, 0), 0);
  // The same link fails with 0 and passes with 1: with 1 the invalid 77 is not what gets tested.
  // Setting the holder to 0 afterwards makes that form fail too, with 1016.
  EXPECT_EQ(Mgr().CheckObject(a, 1), 1);
  Mgr().GetLink(a)->holder = 0;
  EXPECT_EQ(Mgr().CheckObject(a, 1), 0);
  EXPECT_GE(Sys().FindError(9, 1016), 0);
  Mgr().GetLink(a)->holder = open;
  const int32_t set = Mgr().DuplicateIdSet(row->Entry());
  // The answer is the number of links left in the set, two, and not the one that was dropped. b
  // stays although no owner was set for it here.
  EXPECT_EQ(Mgr().DropForeignOwners(set), 2);
  EXPECT_EQ(IdsOf(set), (std::vector<int32_t>{a, b}));
  EXPECT_EQ(Mgr().DropForeignOwners(9999), -1);
  unlink(file.c_str());
}

TEST_F(MgrTest, SearchesFillSetsFromTheVisibleEntries) {
  CKelKeyBuf* row = RowOf(MakeLpn("E.C.S.T(L1)", {{"L", 4}}), 7);
  const int32_t a = row->AddLink(10, 1, -1, 0);
  const int32_t b = row->AddLink(11, 2, -1, 0);
  const int32_t c = row->AddLink(10, 2, -1, 0);
  Mgr().GetLink(b)->owner = 3;
  Mgr().GetLink(c)->word = 9;
  // The result is the shared scratch set, so it lasts only until that set is filled again. Read
  // the ids out before starting another search, as these checks do.
  EXPECT_EQ(Mgr().SearchHolder(10, -1, 0), CKelLinkTables::kScratchSet);
  EXPECT_EQ(IdsOf(CKelLinkTables::kScratchSet), (std::vector<int32_t>{a, c}));
  EXPECT_EQ(IdsOf(Mgr().SearchKind(2)), (std::vector<int32_t>{b, c}));
  EXPECT_EQ(IdsOf(Mgr().SearchOwner(3)), (std::vector<int32_t>{b}));
  EXPECT_EQ(IdsOf(Mgr().SearchLinkWord(9)), (std::vector<int32_t>{c}));
  const uint32_t list[] = {11, 10, 0};
  // The zero ends the list. The result follows the order of the links, a, b, c, and not the list,
  // which names holder 11 first.
  EXPECT_EQ(IdsOf(Mgr().SearchIdList(list, -1)), (std::vector<int32_t>{a, b, c}));
  EXPECT_EQ(IdsOf(Mgr().CopyKind(row->Entry(), 1)), (std::vector<int32_t>{a}));
  ASSERT_EQ(Mgr().MarkHolderFree(10), 1);
  // Both links of holder 10 are gone, a of kind 1 and c of kind 2, so only b remains to be found.
  EXPECT_EQ(IdsOf(Mgr().SearchKind(2)), (std::vector<int32_t>{b}));
  EXPECT_EQ(Mgr().GetLink(a), nullptr);
}

// ---- the randomized walk ----------------------------------------------------

// What the tables must hold after every step.
void CheckTables(CKelLinkMgr& m, const std::map<int32_t, uint32_t>& links, const std::map<int32_t, std::set<int32_t>>& sets,
                 const std::vector<CKelKeyBuf*>& rows, const std::map<int32_t, CKelKeyBuf*>& rowOf) {
  const auto* table = m.LinkIdTable();
  // Each live id names an entry whose link id field is that id.
  for (const auto& [id, holder] : links) {
    CKelLinkEntry* e = m.EntryOfId(id);
    ASSERT_NE(e, nullptr) << id;
    ASSERT_EQ(e->linkId, id);
    ASSERT_EQ(e->state, kKelLinkLive);
    ASSERT_EQ(e->holder, holder);
    ASSERT_EQ(e->row, rowOf.at(id));
  }
  // Ids the model lacks name no live entry.
  int32_t liveEntries = 0;
  for (int32_t id = 0; id < table->Count(); ++id) {
    CKelLinkEntry* e = *table->At(id);
    if (e && e->state == kKelLinkLive) {
      ASSERT_TRUE(links.count(id)) << id;
      ++liveEntries;
    }
  }
  // Together with the loops above this makes the match exact: each id of the model is live, and no
  // live entry exists that the model lacks.
  ASSERT_EQ(liveEntries, static_cast<int32_t>(links.size()));
  // Free stacks hold only free ids.
  for (int32_t i = 0; i < m.FreeLinkIds()->Count(); ++i) ASSERT_EQ(*table->At(m.FreeLinkIds()->At(i)), nullptr);
  for (int32_t i = 0; i < m.FreeSetIds()->Count(); ++i)
    ASSERT_EQ(*m.SetIdTable()->At(m.FreeSetIds()->At(i)), nullptr);
  // Counts, capacities, the packed flag, and no chunk in two sets.
  std::set<const CKelIdSet*> chunks;
  // Walks the whole set table, so the reserved sets and the rows' own sets are checked along with
  // those the walk created.
  for (int32_t set = 0; set < m.SetIdTable()->Count(); ++set) {
    CKelIdSet* head = *m.SetIdTable()->At(set);
    if (!head) continue;
    int32_t filled = 0, chained = 0, lastFilled = -1, position = 0;
    for (CKelIdSet* c = head; c; c = c->next, ++chained) {
      // Inserting each chunk once catches two sets sharing a chunk, and also a chain that loops
      // back, which would otherwise keep this loop running.
      ASSERT_TRUE(chunks.insert(c).second) << "chunk in two sets";
      ASSERT_GE(m.Chunks()->IndexOf(c), 0);
      for (int32_t id : c->ids) {
        if (id != -1) {
          ++filled;
          lastFilled = position;
        }
        ++position;
      }
    }
    ASSERT_EQ(head->count, filled) << set;
    ASSERT_EQ(head->capacity, chained * kKelSetChunkIds) << set;
    if (head->flags & kKelSetPacked) {
      // In a packed set with three ids the last filled slot is 2. An empty set fits the same rule,
      // with -1 on both sides.
      ASSERT_EQ(lastFilled, filled - 1) << "packed set " << set;
    }
  }
  auto held = [&](int32_t set) {
    std::set<int32_t> ids;
    CKelIdSetIter it;
    // Reads the set through its iterator into an ordered set, so only membership is compared with
    // the model here, not the order of the ids.
    it.Start(m.GetIdSet(set));
    for (int32_t id = it.Next(); id != -1; id = it.Next()) ids.insert(id);
    return ids;
  };
  for (const auto& [set, ids] : sets) ASSERT_EQ(held(set), ids) << "set " << set;
  std::map<const CKelKeyBuf*, std::set<int32_t>> want;
  for (const auto& [id, r] : rowOf) want[r].insert(id);
  // A row without links has no entry in the map; indexing it gives an empty set, which is what its
  // own set must then hold.
  for (CKelKeyBuf* row : rows) ASSERT_EQ(held(row->Entry()), want[row]);
}

TEST_F(MgrTest, RandomizedLinksAndSetsAgreeWithTheirModels) {
  // The fixed seed makes each run take the same steps, so a failure can be repeated from its step
  // number.
  std::mt19937 random(4711);
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"L", 4}});
  std::vector<CKelKeyBuf*> rows;
  for (int32_t v = 0; v < 4; ++v) rows.push_back(RowOf(lpn, v));
  std::map<int32_t, uint32_t> links;  // live link id -> holder
  std::map<int32_t, CKelKeyBuf*> rowOf;
  std::map<int32_t, std::set<int32_t>> sets;
  std::map<int32_t, CKelLinkEntry*> seen;  // addresses from lookups
  // The map must not be empty, as its size is the divisor; the branches below check this before
  // picking.
  auto pick = [&](auto& map) { auto it = map.begin(); std::advance(it, random() % map.size()); return it; };
  for (int step = 0; step < 3000; ++step) {
    const int op = static_cast<int>(random() % 100);
    // Roughly 35 percent adds, 20 removals, 7 new sets, 28 set operations, 5 freed sets and 5
    // compactions. When a branch's condition fails, the step falls through to a later one: with 24
    // sets a creation becomes a set operation.
    if (op < 35 || links.empty()) {
      CKelKeyBuf* row = rows[random() % rows.size()];
      const uint32_t holder = 1 + random() % 500;
      const int32_t id = row->AddLink(holder, 1 + static_cast<int32_t>(random() % 2), -1, 0);
      ASSERT_GE(id, 0);
      // A reused id is fine, but it must not belong to a link that is still live.
      ASSERT_EQ(links.count(id), 0u);
      links[id] = holder;
      rowOf[id] = row;
      seen[id] = Mgr().GetLink(id);
    } else if (op < 55) {
      auto it = pick(links);
      ASSERT_EQ(rowOf[it->first]->RemoveLink(it->first), 1);
      seen.erase(it->first);
      rowOf.erase(it->first);
      // Erased last, because the iterator supplies the id for the three statements before it.
      links.erase(it);
    } else if (op < 62 && sets.size() < 24) {
      const int32_t set = Mgr().NewIdSet(CKelIdSet::Make(0, -1));
      ASSERT_GE(set, 6);
      sets[set];
    } else if (op < 90 && !sets.empty()) {
      auto it = pick(sets);
      CKelLinkSet handle(&Sys());
      ASSERT_EQ(handle.Attach(it->first), 1);
      const int kind = static_cast<int>(random() % 7);
      // Sets take any number as an id, whether or not a link has it. The model therefore expects
      // them to keep such ids, also through compactions.
      const int32_t someId = static_cast<int32_t>(random() % 150);
      // This may pick the same set as above, so the operations are also run with a set as its own
      // operand.
      auto other = pick(sets);
      CKelLinkSet second(&Sys());
      ASSERT_EQ(second.Attach(other->first), 1);
      switch (kind) {
        case 0:
        case 1:
          ASSERT_EQ(handle.Add(someId), 1);
          it->second.insert(someId);
          break;
        case 2:
          // The result is not checked because the id may well be absent, which is a valid case for
          // the model too.
          handle.Remove(someId);
          it->second.erase(someId);
          break;
        case 3: {
          ASSERT_EQ(handle.Unite(&second, 0), 1);
          // Copied first because both may be the same set, and inserting a std::set's own range
          // into itself is not allowed.
          const std::set<int32_t> add = other->second;
          it->second.insert(add.begin(), add.end());
          break;
        }
        case 4:
          ASSERT_EQ(handle.Subtract(&second), 1);
          // With the same set on both sides the loop would erase from the set it is iterating
          // over, so that case is a plain clear.
          if (it != other) {
            for (int32_t id : other->second) it->second.erase(id);
          } else {
            it->second.clear();
          }
          break;
        case 5: {
          ASSERT_EQ(handle.Intersect(&second), 1);
          std::set<int32_t> both;
          for (int32_t id : it->second)
            if (other->second.count(id) || other->second.empty()) both.insert(id);
          it->second = other->second.empty() ? std::set<int32_t>{} : both;
          break;
        }
        default: {
          if (sets.size() >= 24) break;
          const int32_t copy = Mgr().DuplicateIdSet(it->first);
          ASSERT_GE(copy, 0);
          sets[copy] = it->second;
          break;
        }
      }
    } else if (op < 95 && !sets.empty()) {
      auto it = pick(sets);
      CKelLinkSet handle(&Sys());
      ASSERT_EQ(handle.Attach(it->first), 1);
      ASSERT_EQ(handle.Free(), 1);
      sets.erase(it);
    } else {
      Mgr().CompactLinks();
      Mgr().CompactSets();
      // Compaction may move entries, so the addresses noted so far no longer count. The ids in the
      // models remain and are checked in the same step.
      seen.clear();
    }
    // A fatal assertion in a helper only returns from that helper. This wrapper stops the walk at
    // the first bad step instead of going on with broken tables.
    ASSERT_NO_FATAL_FAILURE(CheckTables(Mgr(), links, sets, rows, rowOf)) << "step " << step;
    // Addresses taken from lookups stay valid until a compaction.
    for (const auto& [id, address] : seen) ASSERT_EQ(Mgr().GetLink(id), address) << "step " << step;
  }
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

// The first eight sets carry a membership filter; each is run beside a
// twin above them (no filter) through the same steps, and both must answer
// alike and hold the same ids in the same order throughout.
TEST_F(MgrTest, FilteredSetsAnswerAndOrderAsTheirUnfilteredTwins) {
  Tables t(&Sys());
  ASSERT_EQ(t.Init(), 1);
  // Tables of its own start without reserved sets, so the ids run from 0 and the pairs are 0 and 8
  // up to 7 and 15.
  for (int32_t set = 0; set < 16; ++set) ASSERT_EQ(t.NewIdSet(CKelIdSet::Make(0, -1)), set);
  auto ids = [&](int32_t set) { return KelIdsOf(&t, set); };
  std::mt19937 random(99);
  for (int step = 0; step < 6000; ++step) {
    const int32_t set = static_cast<int32_t>(random() % 8), twin = set + 8;
    // Mostly few ids, so that they meet again; now and then one far up.
    const int32_t id =
        random() % 10 == 0 ? 1000 + static_cast<int32_t>(random() % 3000) : static_cast<int32_t>(random() % 40);
    const int op = static_cast<int>(random() % 100);
    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op) + " id " + std::to_string(id));
    if (op < 45) {
      const int append = op < 10 ? 1 : 0;
      ASSERT_EQ(t.AddToSet(set, id, append), t.AddToSet(twin, id, append));
    } else if (op < 70) {
      ASSERT_EQ(t.RemoveFromSet(set, id), t.RemoveFromSet(twin, id));
    } else if (op < 80) {
      // The position may equal the count, so a removal one past the end is tried as well; the + 1
      // also avoids dividing by zero for an empty set.
      const int32_t position = static_cast<int32_t>(random() % (t.Count(set) + 1));
      ASSERT_EQ(t.RemoveAt(set, position), t.RemoveAt(twin, position));
    } else if (op < 92) {
      ASSERT_EQ(t.IndexOf(set, id), t.IndexOf(twin, id));
    } else if (op < 97) {
      ASSERT_EQ(t.ClearIdSet(set), t.ClearIdSet(twin));
    } else {
      // Compacts filtered and unfiltered sets together: a filter has to go on matching its set
      // after the chunks were packed or moved.
      t.CompactSets();
    }
    // Compares the ids as ordered lists, so a filter that changed which hole an add fills would
    // show here even with the same members.
    ASSERT_EQ(ids(set), ids(twin));
    ASSERT_EQ(t.Count(set), t.Count(twin));
    ASSERT_EQ(t.GetIdSet(set)->flags & kKelSetPacked, t.GetIdSet(twin)->flags & kKelSetPacked);
  }
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

}  // namespace
