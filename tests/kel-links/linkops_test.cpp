// KEL links tests: the link manager's operation bracket (recording, commit
// sorted by holder, rollback), loading a drawing, and the round trip
// through SAVE and OPEN.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "kel/core/list.h"
#include "host/core.h"
#include "kel/links/entity.h"
#include "kel/links/linkset.h"
#include "tests/kel-links/opsfixture.h"

namespace {

using linkstest::Handle;
using linkstest::Make;
using linkstest::Obj;
using linkstest::OpsTest;
using linkstest::Own;
using linkstest::Script;
using linkstest::Stored;

// The tests on this fixture open and end real operations instead of setting the mode by hand.
// After a Reopen they look the LPN up again by path and do not use mLpn.
class BracketTest : public OpsTest {
 protected:
  // A committed LPN "E.C.S.T(L1)" with one long key and one stored link
  // on each of `n` points; answers the points.
  std::vector<uint32_t> Stored(int n, std::vector<int32_t>* ids = nullptr) {
    std::vector<uint32_t> points;
    // EXPECT is used here because an ASSERT returns without a value and cannot stand in a function
    // that returns a vector.
    EXPECT_EQ(Mgr().BeginOperation(), 1) << AllErrors();
    mLpn = MakeLpn("E.C.S.T(L1)", {{"K", 4}});
    for (int i = 0; i < n; ++i) {
      points.push_back(Point(i));
      // The keys count up from 10, so the first point's link has key 10 and the second's has 11.
      // Images compared later show these as L1=10 and L1=11.
      const int32_t id = Link(RowOf(mLpn, 10 + i), points.back());
      if (ids) ids->push_back(id);
    }
    // The commit is what gives the links their records in the drawing. Without it a later rollback
    // would remove them together with the test's own changes.
    EXPECT_EQ(Mgr().Flush(), 1) << AllErrors();
    EXPECT_EQ(Errors(), 0) << AllErrors();
    return points;
  }
  // Null until Stored has run; the LPN itself is in the manager's list.
  CKelLPN* mLpn = nullptr;
};

TEST_F(BracketTest, BeginIsRefusedWhileOpenAndCommitAndRollbackNeedAnOperation) {
  // Without an open operation both ends are refused, each with its own code: 1084 for the commit
  // and 1083 for the rollback.
  EXPECT_EQ(Mgr().Flush(), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1084);
  EXPECT_EQ(Mgr().Rollback(), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1083);  // the newest record first
  Sys().ClearErrors();
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  EXPECT_EQ(Mgr().Mode(), 1);
  EXPECT_EQ(DSys().InTransaction(), 1);
  // The refused second begin must not harm the open operation: the rollback after it still finds
  // one to end and closes the transaction.
  EXPECT_EQ(Mgr().BeginOperation(), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1052);
  EXPECT_EQ(Mgr().Rollback(), 1);
  EXPECT_EQ(Mgr().Mode(), 0);
  EXPECT_EQ(DSys().InTransaction(), 0);
  Mgr().Clear();
  Sys().ClearErrors();
  // A cleared manager refuses to begin with 1051, which differs from the 1052 for an operation
  // that is already open.
  EXPECT_EQ(Mgr().BeginOperation(), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1051);
}

TEST_F(BracketTest, ANewLinkRolledBackIsFreedAndTheTablesAreAsBefore) {
  Stored(1);
  const std::vector<std::string> before = Image();
  // Counted before the operation, to show below that the id table grows by one slot and does not
  // shrink again.
  const int32_t links = Mgr().LinkIdTable()->Count();
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  const uint32_t p = Point(5);
  const int32_t id = Link(RowOf(mLpn, 99), p);
  ASSERT_GE(id, 0);
  EXPECT_EQ(IdsOf(CKelLinkTables::kChangedSet), std::vector<int32_t>{id});
  EXPECT_EQ(mLpn->State() & kKelLpnChanged, kKelLpnChanged);
  EXPECT_EQ(Mgr().Rollback(), 1) << AllErrors();
  EXPECT_EQ(Mgr().EntryOfId(id), nullptr);
  // The freed id lies at the end of the free list. Its slot stays in the table without an entry,
  // hence the count of one more than before.
  EXPECT_EQ(Mgr().FreeLinkIds()->At(Mgr().FreeLinkIds()->Count() - 1), id);
  EXPECT_EQ(Image(), before);
  EXPECT_EQ(Mgr().LinkIdTable()->Count(), links + 1);
  EXPECT_EQ(Mgr().Count(CKelLinkTables::kChangedSet), 0);
  EXPECT_EQ(Mgr().Count(CKelLinkTables::kErasedSet), 0);
  // The new link had added the changed flag to the LPN. The rollback must take it off again, or
  // the LPN would look as if it had something to write.
  EXPECT_EQ(mLpn->State(), kKelLpnStored);
  // The point never received anything, not even the counter that an object keeps once a link was
  // stored on it.
  EXPECT_TRUE(Records(p).empty());
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

TEST_F(BracketTest, AnErasedStoredLinkCommittedLosesItsRecordAndStaysInvisible) {
  std::vector<int32_t> ids;
  const std::vector<uint32_t> points = Stored(2, &ids);
  const size_t one = Records(points[0]).size();  // the counter and one record
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  // Until the commit the link is only marked: its entry, with the row, stays in the tables and its
  // id goes to the erased set, so that a rollback could bring it back.
  ASSERT_EQ(Mgr().RemoveLink(ids[0]), 1);
  EXPECT_EQ(IdsOf(CKelLinkTables::kErasedSet), std::vector<int32_t>{ids[0]});
  EXPECT_EQ(Entry(ids[0])->state, kKelLinkErased);
  CKelKeyBuf* row = Entry(ids[0])->row;
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->State(), kKelRowRegistered) << "the row keeps its flags while it has other links";
  EXPECT_EQ(Mgr().Flush(), 1) << AllErrors();
  // The link's record is gone but the counter item stays on the object.
  EXPECT_EQ(Records(points[0]), (std::vector<std::string>{"1071 1"}));
  EXPECT_EQ(Records(points[1]).size(), one);
  EXPECT_EQ(Mgr().GetLink(ids[0]), nullptr);
  // The search for a holder without links answers the scratch set, which is empty, and not an
  // error.
  EXPECT_EQ(Mgr().SearchHolder(points[0], -1, 0), CKelLinkTables::kScratchSet);
  EXPECT_EQ(Mgr().Count(CKelLinkTables::kScratchSet), 0);
  EXPECT_EQ(Mgr().HasLinks(points[1]), 1);
  EXPECT_EQ(Mgr().Count(CKelLinkTables::kErasedSet), 0);
  // Saved and opened again: only the other link.
  const std::string kept = Handle(points[1]);
  // The handle was read before this, because ids may differ in the reopened drawing while handles
  // are stored with it.
  ASSERT_EQ(Reopen(), 1) << AllErrors();
  // The parts are the holder's handle, kind, word, owner, record number and key. The key is 11
  // because the second point was given 10 + 1; the owner's handle is read from the drawing now
  // open.
  EXPECT_EQ(Image(), std::vector<std::string>{kept + " k1 w0 o" +
                                              Handle(QdEmbedDrawing()->modelSpace()) + " #1 L1=11"});
}

// A link erased and restored in one operation (KELLINKS' cancel) leaves
// the erased set: the commit keeps its record as it was, and a rollback
// has nothing of it to undo and reports nothing.
TEST_F(BracketTest, ALinkErasedAndRestoredInAnOperationLeavesTheErasedSet) {
  std::vector<int32_t> ids;
  const std::vector<uint32_t> points = Stored(2, &ids);
  // The commit works on the first link and the rollback on the second, so the second pass starts
  // with a link that the first one has not touched.
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    const int32_t id = ids[commit ? 0 : 1];
    const uint32_t point = points[commit ? 0 : 1];
    const std::vector<std::string> before = Records(point);
    const std::vector<std::string> image = Image();
    ASSERT_EQ(Mgr().BeginOperation(), 1) << AllErrors();
    CKelLinkSet deleted(&Sys());
    ASSERT_EQ(deleted.Add(id), 1) << AllErrors();
    ASSERT_EQ(deleted.EraseLinks(), 1) << AllErrors();
    EXPECT_EQ(Mgr().GetLink(id), nullptr);
    ASSERT_EQ(deleted.Add(id), 1) << AllErrors();
    ASSERT_EQ(deleted.RestoreLinks(), 1) << AllErrors();
    // This is the point of the test. An id left in the erased set would make the commit delete the
    // record of a live link, and the rollback would try to restore a link that is not erased.
    EXPECT_EQ(IdsOf(CKelLinkTables::kErasedSet), std::vector<int32_t>{});
    EXPECT_EQ(commit ? Mgr().Flush() : Mgr().Rollback(), 1) << AllErrors();
    EXPECT_EQ(Errors(), 0) << AllErrors();
    EXPECT_EQ(Records(point), before);
    EXPECT_EQ(Image(), image);
    deleted.Free();
  }
}

// A change overwrites the link's entry under its own id. The version before it is kept as a
// separate entry with a new id in the erased set, and that entry's linkId leads back to the link.
// Rollback copies it back and frees the extra id.
TEST_F(BracketTest, AChangedRowRolledBackGivesTheOldRowAndRecordNumber) {
  std::vector<int32_t> ids;
  const std::vector<uint32_t> points = Stored(1, &ids);
  const std::vector<std::string> before = Image();
  CKelKeyBuf* old = Entry(ids[0])->row;
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  CKelKeyBuf* fresh = RowOf(mLpn, 77);
  // Gives the link the row with key 77 and the word 5 at once, so the rollback has both a row and
  // a word to put back.
  ASSERT_EQ(Mgr().UpdateLink(Entry(ids[0]), fresh, 0, 1, nullptr, 5), 1) << AllErrors();
  EXPECT_EQ(Entry(ids[0])->row, fresh);
  ASSERT_EQ(Mgr().Count(CKelLinkTables::kErasedSet), 1);
  const int32_t saved = Mgr().IdAt(CKelLinkTables::kErasedSet, 0);
  EXPECT_NE(saved, ids[0]);
  EXPECT_EQ(Entry(saved)->linkId, ids[0]);
  EXPECT_EQ(Entry(saved)->row, old);
  EXPECT_EQ(IdsOf(CKelLinkTables::kChangedSet), std::vector<int32_t>{ids[0]});
  EXPECT_EQ(Mgr().Rollback(), 1) << AllErrors();
  EXPECT_EQ(Entry(ids[0])->row, old);
  EXPECT_EQ(Entry(ids[0])->recordNumber, 1);
  EXPECT_EQ(Entry(ids[0])->word, 0u);
  EXPECT_EQ(Mgr().EntryOfId(saved), nullptr) << "the saved version's id is freed";
  EXPECT_EQ(Image(), before);
  // The row with key 77 lost its one link in the rollback, which leaves the LPN with the original
  // row.
  EXPECT_EQ(mLpn->Rows()->Count(), 1) << "the row without links is pruned";
  EXPECT_EQ(Errors(), 0) << AllErrors();
  // The same change committed is written into the same record.
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  // The image after the reopen must show w5 and L1=78 with the number #1 unchanged: the record was
  // rewritten, and no second one was added.
  ASSERT_EQ(Mgr().UpdateLink(Entry(ids[0]), RowOf(mLpn, 78), 0, 1, nullptr, 5), 1);
  EXPECT_EQ(Mgr().Flush(), 1) << AllErrors();
  EXPECT_EQ(Mgr().EntryOfId(saved), nullptr);
  const std::string kept = Handle(points[0]);
  ASSERT_EQ(Reopen(), 1) << AllErrors();
  EXPECT_EQ(Image(), std::vector<std::string>{kept + " k1 w5 o" +
                                              Handle(QdEmbedDrawing()->modelSpace()) + " #1 L1=78"});
}

// Writing is grouped by holder: an object with several changed links is opened and written once.
// The host's log of writes is used to count this.
TEST_F(BracketTest, TwoChangedLinksOfOneHolderAreWrittenWithOneOpen) {
  const std::vector<uint32_t> points = Stored(2);
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  // Interleaved holders: the commit sorts them.
  const int32_t a = Link(RowOf(mLpn, 1), points[0]);
  const int32_t b = Link(RowOf(mLpn, 2), points[1]);
  const int32_t c = Link(RowOf(mLpn, 3), points[0]);
  ASSERT_TRUE(a >= 0 && b >= 0 && c >= 0);
  std::vector<std::string> writes;
  writes = Writes([&] { EXPECT_EQ(Mgr().Flush(), 1) << AllErrors(); });
  // The blank after the handle keeps a short handle from matching the beginning of a longer one.
  const std::string h0 = "#" + Handle(points[0]) + " ", h1 = "#" + Handle(points[1]) + " ";
  auto count = [&](const std::string& what) {
    return std::count_if(writes.begin(), writes.end(), [&](const std::string& l) { return l.find(what) != l.npos; });
  };
  EXPECT_EQ(count(h0 + "open for write"), 1) << testing::PrintToString(writes);
  EXPECT_EQ(count(h0 + "extended data"), 1);
  EXPECT_EQ(count(h1 + "open for write"), 1);
  // Both points already had record 1 from Stored. The first takes a and c as 2 and 3, in the order
  // they were made, and the second takes b as 2; the numbers are counted per holder.
  EXPECT_EQ(Entry(a)->recordNumber, 2);
  EXPECT_EQ(Entry(c)->recordNumber, 3);
  EXPECT_EQ(Entry(b)->recordNumber, 2);
  // A commit without a change writes nothing.
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  // The changed set is empty, so not a single object may be opened for writing.
  EXPECT_TRUE(Writes([&] { EXPECT_EQ(Mgr().Flush(), 1); }).empty());
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

// Two new links go to the point that will refuse and one to each of its neighbours. The failure
// must stay with its holder: both neighbours are still written.
TEST_F(BracketTest, ARefusedWriteIsReportedOnceAndTheHolderKeepsWhatItStores) {
  const std::vector<uint32_t> points = Stored(3);
  const std::vector<std::string> before = Image();
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  const int32_t a = Link(RowOf(mLpn, 1), points[1]);
  const int32_t b = Link(RowOf(mLpn, 2), points[1]);
  const int32_t c = Link(RowOf(mLpn, 3), points[0]);
  const int32_t d = Link(RowOf(mLpn, 4), points[2]);
  ASSERT_TRUE(a >= 0 && b >= 0 && c >= 0 && d >= 0);
  // From here the host refuses to write to the middle point, until the same command with 0 lifts
  // this below.
  Script({"!refuse #" + Handle(points[1]) + " 83 5"});
  // The commit still answers 1 and ends the operation. The refusal shows in the error records
  // alone.
  EXPECT_EQ(Mgr().Flush(), 1);
  int n1087 = 0;
  // Each comparison adds 0 or 1. The result must be 1 although two links failed, since the report
  // is made once for the holder.
  for (int i = 0; i < Errors(); ++i) n1087 += Sys().ErrorKind(i) == 9 && Sys().ErrorCode(i) == 1087;
  EXPECT_EQ(n1087, 1) << AllErrors();
  EXPECT_GE(Sys().FindError(6, 744), 0) << AllErrors();
  Sys().ClearErrors();
  EXPECT_EQ(Mgr().Mode(), 0);
  EXPECT_EQ(Mgr().Count(CKelLinkTables::kChangedSet), 0);
  // The refused point still has its counter and one record, so its size is the measure for the
  // others. A point with two records has twice that less 1, because the counter is there once.
  const size_t one = Records(points[1]).size();
  EXPECT_EQ(Records(points[0]).size(), 2 * one - 1) << "the refused holder keeps its one record";
  EXPECT_EQ(Records(points[2]).size(), 2 * one - 1);
  // Links that could not be stored are dropped from the tables as well, or the manager would show
  // links which are lost when the drawing is opened again.
  EXPECT_EQ(Mgr().GetLink(a), nullptr);
  EXPECT_EQ(Mgr().GetLink(b), nullptr);
  ASSERT_NE(Mgr().GetLink(c), nullptr);
  Sys().ClearErrors();  // 9/1014 of the freed ids
  // The tables hold exactly what the drawing stores: a reopen gives the
  // same image.
  const std::vector<std::string> now = Image();
  // Three links were there before and c and d came through, which makes five; a and b are missing.
  EXPECT_EQ(now.size(), before.size() + 2);
  Script({"!refuse #" + Handle(points[1]) + " 0 5"});
  const std::string h1 = Handle(points[1]);
  ASSERT_EQ(Reopen(), 1) << AllErrors();
  EXPECT_EQ(Image(), now);
  EXPECT_EQ(Errors(), 0) << AllErrors();
  // The object can be linked again without a duplicate record.
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  CKelLPN* lpn = Mgr().FindLpn(PathOf("E.C.S.T(L1)").get(), kKelLpnMask, nullptr);
  ASSERT_NE(lpn, nullptr);
  // The point's id is looked up anew from its handle, read as a hexadecimal number, because the
  // ids in points belong to the drawing before the reopen.
  const uint32_t p1 = QdEmbedDrawing()->idOfHandle(std::stoull(h1, nullptr, 16));
  const int32_t again = Link(RowOf(lpn, 1), p1);
  ASSERT_GE(again, 0);
  EXPECT_EQ(Mgr().Flush(), 1) << AllErrors();
  ASSERT_EQ(Reopen(), 1) << AllErrors();
  EXPECT_EQ(Errors(), 0) << AllErrors();
  // Exactly one more than the image before. A leftover of the refused write would show here as a
  // duplicate.
  EXPECT_EQ(Image().size(), now.size() + 1);
}

// Takes an LPN through made and committed, made and rolled back, erased and rolled back, and
// erased and committed. The dictionary in the drawing may change in the two commits only.
TEST_F(BracketTest, LpnsMadeAndErasedInAnOperationAreWrittenOrRemovedAtTheCommit) {
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  CKelLPN* made = MakeLpn("E.C.S.T(L2)", {{"K", 4}});
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->State(), kKelLpnCreated);
  const uint32_t p = Point();
  Link(RowOf(made, 1), p);
  ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
  EXPECT_EQ(made->State(), kKelLpnStored);
  // The commit also makes the LPN local and enters block 0, which stands for the drawing itself,
  // in its block set.
  EXPECT_NE(made->GetAttr() & kKelLpnLocal, 0);
  EXPECT_GE(made->ContainsBlock(0), 0);
  const uint32_t record = LpnRecordOf("L2");
  ASSERT_NE(record, 0u);
  EXPECT_EQ(made->RecordId(), record);
  // Made and rolled back: nothing in the dictionary.
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  CKelLPN* gone = MakeLpn("E.C.S.T(L3)", {{"K", 4}});
  Link(RowOf(gone, 1), Point(2));
  ASSERT_EQ(Mgr().Rollback(), 1);
  EXPECT_EQ(Mgr().FindLpn(PathOf("E.C.S.T(L3)").get(), kKelLpnMask, nullptr), nullptr);
  EXPECT_EQ(LpnRecordOf("L3"), 0u);
  // Erased and rolled back: the LPN and its link come back.
  const std::vector<std::string> before = Image();
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  ASSERT_EQ(Mgr().DropLpns(PathOf("E.C.S.T(L2)").get()), 1) << AllErrors();
  // A drop during an operation sets a flag and leaves the LPN in the manager's list, so the
  // rollback has the same object to revive.
  EXPECT_EQ(made->State() & kKelLpnErased, kKelLpnErased);
  EXPECT_GE(Mgr().Lpns()->IndexOf(made), 0) << "kept until the commit";
  ASSERT_EQ(Mgr().Rollback(), 1) << AllErrors();
  EXPECT_EQ(made->State(), kKelLpnStored);
  EXPECT_EQ(Image(), before);
  // Erased and committed: the record leaves the dictionary.
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  ASSERT_EQ(Mgr().DropLpns(PathOf("E.C.S.T(L2)").get()), 1);
  ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
  EXPECT_EQ(LpnRecordOf("L2"), 0u);
  EXPECT_EQ(made->State(), 0);
  // L2's link was the only one left after L3 had been rolled back, so its erasure empties the
  // tables.
  EXPECT_TRUE(Image().empty());
  EXPECT_EQ(Records(p), (std::vector<std::string>{"1071 1"}));
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

// A rename inside an operation makes a new LPN and marks the old one as erased. Both stay listed
// until the end decides between them.
TEST_F(BracketTest, ARenamedLpnStaysUntilTheCommitAndComesBackAtRollback) {
  std::vector<int32_t> ids;
  const std::vector<uint32_t> points = Stored(1, &ids);
  const std::vector<std::string> before = Image();
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  ASSERT_EQ(Mgr().RenameLpn(PathOf("E.C.S.T(L1)").get(), PathOf("E.C.S.T(NEW)").get(), 1), 1) << AllErrors();
  EXPECT_GE(Mgr().Lpns()->IndexOf(mLpn), 0);
  EXPECT_EQ(mLpn->State() & kKelLpnErased, kKelLpnErased);
  ASSERT_EQ(Mgr().Rollback(), 1) << AllErrors();
  EXPECT_EQ(Image(), before);
  // The image compares texts; this line makes sure that the link's row is back at the original LPN
  // object and not at one of the same name.
  EXPECT_EQ(Entry(ids[0])->row->Lpn(), mLpn);
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  ASSERT_EQ(Mgr().RenameLpn(PathOf("E.C.S.T(L1)").get(), PathOf("E.C.S.T(NEW)").get(), 1), 1);
  ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
  EXPECT_EQ(LpnRecordOf("L1"), 0u);
  EXPECT_NE(LpnRecordOf("NEW"), 0u);
  const std::string kept = Handle(points[0]);
  ASSERT_EQ(Reopen(), 1) << AllErrors();
  // Key, word and record number are unchanged; the name of the LPN is the only difference the
  // rename leaves in the stored link.
  EXPECT_EQ(Image(), std::vector<std::string>{kept + " k1 w0 o" + Handle(QdEmbedDrawing()->modelSpace()) +
                                              " #1 NEW=10"});
}

TEST_F(BracketTest, ARenewedLpnReplacesTheOldOneAtTheCommitAndTheOldOneComesBackAtRollback) {
  std::vector<int32_t> ids;
  Stored(1, &ids);
  const std::vector<std::string> before = Image();
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  CKelList* keys = linkstest::Keys(&Sys(), {{"K", 8}});
  ASSERT_EQ(Mgr().RenewLpn(PathOf("E.C.S.T(L1)").get(), keys), 1) << AllErrors();
  ASSERT_EQ(Mgr().Rollback(), 1) << AllErrors();
  EXPECT_EQ(Image(), before);
  EXPECT_EQ(Mgr().FindLpn(PathOf("E.C.S.T(L1)").get(), kKelLpnMask, nullptr), mLpn);
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  // A new list is needed for the second try: the first went to the renewed LPN, which the rollback
  // has taken away.
  keys = linkstest::Keys(&Sys(), {{"K", 8}});
  ASSERT_EQ(Mgr().RenewLpn(PathOf("E.C.S.T(L1)").get(), keys), 1) << AllErrors();
  ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
  // The old LPN leaves the list with the commit. Two would mean that it was kept on beside its
  // successor.
  EXPECT_EQ(Mgr().Lpns()->Count(), 1);
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

TEST_F(BracketTest, ACommitThatCannotSortItsChangesRollsBackAndLeavesTheManagerIdle) {
  const std::vector<uint32_t> points = Stored(1);
  const std::vector<std::string> before = Image();
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  const uint32_t p = Point(7);
  const int32_t id = Link(RowOf(mLpn, 3), p);
  ASSERT_GE(id, 0);
  // Set directly before the commit, because the link's own table entries have to be allocated
  // first without failing.
  QdFailAllocation(QdFamily::kTable, 1);  // the sorted array
  std::vector<std::string> writes = Writes([&] { EXPECT_EQ(Mgr().Flush(), 0); });
  // Switched off before the checks, since the calls that follow may allocate too.
  QdFailAllocation(QdFamily::kTable, 0);
  // Sorting comes before the first write. A failure there leaves the drawing untouched, and
  // rolling back the tables is enough.
  EXPECT_TRUE(writes.empty()) << testing::PrintToString(writes);
  EXPECT_GE(Sys().FindError(9, 1093), 0) << AllErrors();
  // The failed commit must end the operation itself. With the mode or the transaction left open,
  // the next begin would be refused.
  EXPECT_EQ(Mgr().Mode(), 0);
  EXPECT_EQ(DSys().InTransaction(), 0);
  EXPECT_EQ(Mgr().EntryOfId(id), nullptr);
  EXPECT_EQ(Image(), before);
  Sys().ClearErrors();
  EXPECT_EQ(Mgr().BeginOperation(), 1) << "the next operation can begin";
  EXPECT_EQ(Mgr().Rollback(), 1);
}

// The meaning of the last two arguments depends on the kind: 0 and 1 use the third as a list, 10
// takes a block name as the fourth, and 12 and 13 take a list as the fourth.
TEST_F(BracketTest, DrawingEventsMoveMakeLocalAndRenameTheLpnsOfABlock) {
  Stored(1);
  // Just a number for the block set; these events are found through the LPN's set and not through
  // a block in the drawing.
  const uint32_t block = 4242;
  ASSERT_EQ(mLpn->AddBlock(block), 1);
  // 6: made local, its record written.
  EXPECT_EQ(Mgr().OnDrawingEvent(block, 6, nullptr, nullptr), 1) << AllErrors();
  EXPECT_NE(mLpn->GetAttr() & kKelLpnLocal, 0);
  EXPECT_GE(mLpn->ContainsBlock(0), 0);
  // 10: only a name with a block prefix takes the new prefix.
  EXPECT_EQ(Mgr().OnDrawingEvent(block, 10, nullptr, const_cast<char*>("NEWBLK")), 1);
  // L1 has no block prefix, so it keeps its name although a new block name was passed.
  EXPECT_STREQ(mLpn->Get(5), "L1");
  // 2, 3, 4, 5 and 8 change nothing.
  for (int kind : {2, 3, 4, 5, 8}) EXPECT_EQ(Mgr().OnDrawingEvent(block, kind, nullptr, nullptr), 1) << kind;
  // 0: the block's use goes to a namesake made in the caller's list; the
  // LPN stays, used by the drawing itself.
  CKelList list(&Sys(), 10);
  ASSERT_EQ(list.Init(), 1);
  EXPECT_EQ(Mgr().OnDrawingEvent(block, 0, &list, nullptr), 1) << AllErrors();
  ASSERT_EQ(list.Count(), 1);
  auto* copy = static_cast<CKelLPN*>(list.At(0));
  EXPECT_STREQ(copy->Get(5), "L1");
  EXPECT_GE(copy->ContainsBlock(block), 0);
  // The use of the block has moved and not been doubled: the copy has it and the registered LPN,
  // which still has block 0, does not.
  EXPECT_LT(mLpn->ContainsBlock(block), 0);
  EXPECT_EQ(Mgr().Lpns()->Count(), 1);
  // 1: and back, into the registered LPN.
  EXPECT_EQ(Mgr().OnDrawingEvent(block, 1, &list, nullptr), 1) << AllErrors();
  // Event 1 undoes event 0. The block returns to the registered LPN, and the copy, left without a
  // block, leaves the list.
  EXPECT_GE(mLpn->ContainsBlock(block), 0);
  EXPECT_EQ(list.Count(), 0) << "the copy was used in no other block";
  // 12: a listed LPN that is not registered.
  Own<CKelList> missing(new CKelList(&Sys(), 10));
  CKelLPN* stranger = new CKelLPN(&Sys());
  ASSERT_EQ(stranger->Create(PathOf("E.C.S.T(ZZ)").get(), linkstest::Keys(&Sys(), {{"K", 4}}), nullptr, 0), 1);
  missing->Append(stranger);
  // The unknown LPN is reported with 1070, yet the event still answers 1. Event 13 below accepts
  // the same list.
  EXPECT_EQ(Mgr().OnDrawingEvent(block, 12, nullptr, missing.get()), 1);
  EXPECT_GE(Sys().FindError(9, 1070), 0);
  EXPECT_EQ(Mgr().OnDrawingEvent(block, 13, nullptr, missing.get()), 1);
  Mgr().Clear();
  Sys().ClearErrors();
  // The result 0 is given here for a manager that is not ready, with 1064 as the reason.
  EXPECT_EQ(Mgr().OnDrawingEvent(block, 6, nullptr, nullptr), 0);
  EXPECT_GE(Sys().FindError(9, 1064), 0);
}

// Links are put on points in model space, paper space and a nested block, on an attribute of an
// insert, on a displayable-attribute insert and on a locked layer. The last one is refused; the
// other five must come back unchanged from the file.
TEST_F(OpsTest, LinksOfEveryKindOfPlaceSurviveSavingAndReopening) {
  Script({"LAYER NEW LOCKED"});
  linkstest::NewBlock("INNER");
  linkstest::NewBlock("OUTER");
  linkstest::NewBlock("ATT");
  const uint32_t inner = Make("MAKE Point in INNER position=1,1");
  Make("MAKE BlockReference in OUTER block=INNER position=0,0");
  Make("MAKE BlockReference block=OUTER position=5,5");
  Make("MAKE AttributeDefinition in ATT tag=T prompt=T text=x");
  const uint32_t model = Point(1);
  const uint32_t paper = Make("MAKE Point in *Paper_Space position=2,2");
  const uint32_t locked = Make("MAKE Point layer=LOCKED position=3,3");
  const uint32_t insert = Make("MAKE BlockReference block=ATT position=4,4");
  ASSERT_NE(insert, 0u);
  const uint32_t attribute = Make("MAKE Attribute in #" + Handle(insert) + " tag=T text=v");
  ASSERT_NE(attribute, 0u);
  // The layer is locked only now, after its point has been made.
  Script({"LAYER LOCK LOCKED"});
  Bind();
  linkstest::ScanAll(DSys());
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"K", 4}});
  auto names = linkstest::Texts(&Sys(), {"A", "B"});
  const double at[3] = {0, 0, 0};
  auto texts = linkstest::Texts(&Sys(), {"a", "b"});
  const uint32_t da = DSys().CreateDAText(texts.get(), at, nullptr, 0, 0, 1, 0, 0);
  ASSERT_NE(da, 0u);
  int32_t value = 1;
  // The holders get the keys 1 to 4 in this order, so a link that came back on the wrong object
  // would show in the image.
  for (uint32_t holder : {model, paper, inner, attribute}) ASSERT_GE(Link(RowOf(lpn, value++), holder), 0);
  const int32_t daLink = RowOf(lpn, 9)->AddDALink(da, names.get(), -1);
  ASSERT_GE(daLink, 0);
  // A word other than 0 makes the image show that words are stored too.
  Mgr().SetLinkWord(daLink, 7);
  const int32_t onLocked = Link(RowOf(lpn, 8), locked);
  // Linking succeeds in the tables during the operation; the locked layer comes into play at the
  // commit, when the object would have to be written.
  ASSERT_GE(onLocked, 0);
  ASSERT_EQ(Mgr().Flush(), 1);
  // The locked layer refuses the write: that link does not stay.
  EXPECT_GE(Sys().FindError(9, 1087), 0) << AllErrors();
  EXPECT_EQ(Mgr().GetLink(onLocked), nullptr);
  Sys().ClearErrors();
  const std::vector<std::string> before = Image();
  // Four plain links and the attribute link. The one on the locked layer has already been dropped.
  ASSERT_EQ(before.size(), 5u);
#if defined(KEL_PYTHON) && defined(KEL_KVD_CHECK)
  // The outside decoder reads the same records: holder, number, LPN, key.
  {
    const std::string file = TempFile("roundtrip");
    Script({"SAVE " + file});
    // Error output is joined to the normal output, so a message of the decoder appears among the
    // compared lines and in the failure text.
    FILE* pipe = popen((std::string(KEL_PYTHON) + " " + KEL_KVD_CHECK + " " + file + " L1=l 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> lines;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) {
      std::string l = buffer;
      // fgets keeps the line end, which would spoil the comparison. The last line may come without
      // one.
      if (!l.empty() && l.back() == '\n') l.pop_back();
      lines.push_back(l);
    }
    EXPECT_EQ(pclose(pipe), 0) << testing::PrintToString(lines);
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> want;
    for (const std::string& l : before) {
      // "handle kN wN oH #n L1=v ..." -> "handle n L1 v"
      std::istringstream in(l);
      std::string h, k, w, o, n, lv;
      in >> h >> k >> w >> o >> n >> lv;
      // Drops the # of the number and the three characters L1= before the key: #1 becomes 1 and
      // L1=9 becomes 9.
      want.push_back(h + " " + n.substr(1) + " L1 " + lv.substr(3));
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(lines, want);
  }
#endif
  ASSERT_EQ(Reopen(), 1) << AllErrors();
  EXPECT_EQ(Errors(), 0) << AllErrors();
  EXPECT_EQ(Image(), before);
  EXPECT_EQ(Mgr().Mode(), 0);
  // Loading must not count as changing. An id left in one of the sets would be treated as work by
  // the next commit.
  for (int32_t set = 0; set < 6; ++set) EXPECT_EQ(Mgr().Count(set), 0) << set;
}

}  // namespace

namespace {

// The dictionary's entries as "name" (sorted by the host).
std::vector<std::string> EntryNames(QdDbDictionary* d) {
  std::vector<std::string> out;
  // A missing dictionary gives an empty list, the same as one without entries.
  if (d)
    for (const auto& e : d->entries()) out.push_back(e.first);
  return out;
}

TEST_F(BracketTest, ARenewedLpnKeepsOneRecordNamedByItsDictionaryEntry) {
  Stored(1);
  // The id of the first record is kept to tell it from the successor's, which goes under the same
  // name.
  const uint32_t first = mLpn->RecordId();
  ASSERT_NE(first, 0u);
  ASSERT_EQ(LpnRecordOf("L1"), first);
  const std::vector<std::string> before = Image();
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  ASSERT_EQ(Mgr().RenewLpn(PathOf("E.C.S.T(L1)").get(), linkstest::Keys(&Sys(), {{"K", 8}})), 1) << AllErrors();
  ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
  EXPECT_EQ(Errors(), 0) << AllErrors();
  auto dictionary = [&] {
    // The dictionary is looked up again on each call, because the object found before the reopen
    // belongs to the drawing that was closed. An id of 0 gives null.
    uint32_t dict = 0;
    DSys().GetLpnDictionaryId(&dict, 0);
    return dict ? dynamic_cast<QdDbDictionary*>(Obj(dict)) : nullptr;
  };
  // The successor's record carries the entry; the old record is erased.
  CKelLPN* fresh = Mgr().FindLpn(PathOf("E.C.S.T(L1)").get(), kKelLpnMask, nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh->RecordId(), first);
  EXPECT_EQ(LpnRecordOf("L1"), fresh->RecordId());
  EXPECT_EQ(EntryNames(dictionary()), std::vector<std::string>{"L1"});
  // Either answer is accepted: the host may no longer know the object, or still give it out marked
  // as erased.
  EXPECT_TRUE(Obj(first) == nullptr || Obj(first)->erased());
  // Reopened: the stored record has the new columns and names the links;
  // nothing is written again.
  ASSERT_EQ(Reopen(), 1) << AllErrors();
  fresh = Mgr().FindLpn(PathOf("E.C.S.T(L1)").get(), kKelLpnMask, nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(EntryNames(dictionary()), std::vector<std::string>{"L1"});
  EXPECT_EQ(LpnRecordOf("L1"), fresh->RecordId());
  ASSERT_EQ(fresh->KeyDsc()->Count(), 1);
  // The type is 8 and not the 4 that Stored used, so the record that was read back is the
  // successor's.
  EXPECT_EQ(fresh->KeyDsc()->Column(0)->GetType(), 8);
  EXPECT_EQ(Image().size(), before.size());
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  // An empty operation after the reopen writes nothing, which shows that loading found the record
  // in order and did not mark the LPN as changed.
  EXPECT_TRUE(Writes([&] { EXPECT_EQ(Mgr().Flush(), 1); }).empty());
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

}  // namespace

namespace {

// An LPN that is not local ("E.C.S.T(B1)", no record) with one committed
// link on a point in block BLK, whose block set holds BLK.
class BlockEventTest : public OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    mBlock = linkstest::NewBlock("BLK");
    ASSERT_NE(mBlock, 0u);
    // The point lies in BLK, so the link's owner is the block. The events that search by owner
    // depend on this.
    mPoint = Make("MAKE Point in BLK position=1,1");
    ASSERT_EQ(Mgr().BeginOperation(), 1);
    mLpn = MakeLpn("E.C.S.T(B1)", {{"K", 4}});
    mId = Link(RowOf(mLpn, 1), mPoint);
    ASSERT_GE(mId, 0);
    ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
    // The commit has entered block 0, set the local flag and written a record. The steps from here
    // undo these one after the other, and the block set is then filled with BLK alone.
    mLpn->ClearBlocks();
    // The commit made it local; it stands for one of an external drawing.
    mLpn->SetAttr(mLpn->GetAttr() & ~kKelLpnLocal);
    ASSERT_NE(DSys().EraseLpnRecord("B1"), 0);
    // The record has just been erased, so the LPN must not go on naming it.
    mLpn->ForgetRecord();
    ASSERT_EQ(mLpn->AddBlock(mBlock), 1);
    // These two checks hold the starting state the tests count on: the link belongs to the block,
    // and the dictionary has no record of B1.
    ASSERT_EQ(Entry(mId)->owner, mBlock);
    ASSERT_EQ(LpnRecordOf("B1"), 0u);
    Sys().ClearErrors();
  }
  uint32_t mBlock = 0, mPoint = 0;
  CKelLPN* mLpn = nullptr;
  // Valid ids begin at 0, so -1 stands for no link.
  int32_t mId = -1;
};

TEST_F(BlockEventTest, MakingLocalByBlockOrByLinkWritesTheRecordAndMarksManyBlocks) {
  struct Case {
    int kind;
    bool byLinks;
  };
  // Each kind of search is tried with two events. 6 and 14 find the LPN by its block set, while 7
  // and 15 must find it with that set empty, through the owner of its link.
  for (const Case& c : {Case{6, false}, Case{14, false}, Case{7, true}, Case{15, true}}) {
    SCOPED_TRACE(c.kind);
    // The passes share one LPN, so each begins by taking back the flags and the record that the
    // pass before has left.
    mLpn->SetAttr(mLpn->GetAttr() & ~(kKelLpnLocal | kKelLpnManyBlocks));
    mLpn->ForgetRecord();
    if (LpnRecordOf("B1")) DSys().EraseLpnRecord("B1");
    // Found by the LPN's block set (6, 14) or by the link's owner (7, 15).
    if (c.byLinks) mLpn->ClearBlocks();
    EXPECT_EQ(Mgr().OnDrawingEvent(mBlock, c.kind, nullptr, nullptr), 1) << AllErrors();
    EXPECT_NE(mLpn->GetAttr() & kKelLpnLocal, 0);
    // By block it is now used in BLK and the drawing; by link (its block
    // set was empty) the making local marks it.
    EXPECT_NE(mLpn->GetAttr() & kKelLpnManyBlocks, 0);
    EXPECT_GE(mLpn->ContainsBlock(0), 0);
    EXPECT_NE(mLpn->RecordId(), 0u);
    EXPECT_EQ(LpnRecordOf("B1"), mLpn->RecordId());
    EXPECT_EQ(Errors(), 0) << AllErrors();
    // After a pass by block the set holds BLK and 0, and removing 0 restores the start. After a
    // pass by link BLK is put back, and the next such pass empties the set first.
    if (!c.byLinks) mLpn->RemoveBlock(0);
    else ASSERT_EQ(mLpn->AddBlock(mBlock), 1);
  }
}

TEST_F(BlockEventTest, MakingLocalPassesOverAnLpnWithABlockPrefix) {
  for (int kind : {6, 7, 14, 15}) {
    SCOPED_TRACE(kind);
    // The flag alone decides: the name is still B1, without a bar, and the LPN is passed over all
    // the same.
    mLpn->SetAttr((mLpn->GetAttr() & ~kKelLpnLocal) | kKelLpnBlockPrefix);
    // The event answers 1 though nothing was made local. The 1070 record tells of it, and neither
    // the flag nor a dictionary record may appear.
    EXPECT_EQ(Mgr().OnDrawingEvent(mBlock, kind, nullptr, nullptr), 1);
    EXPECT_GE(Sys().FindError(9, 1070), 0);
    EXPECT_EQ(mLpn->GetAttr() & kKelLpnLocal, 0);
    EXPECT_EQ(LpnRecordOf("B1"), 0u);
    Sys().ClearErrors();
  }
}

// Two links lie in the block and one outside. Event 11 has to part them by owner, and both of the
// block's links must end up in a single copy.
TEST_F(BlockEventTest, SplittingOwnedLinksMovesTheBlocksLinksToOneCopy) {
  // A second link of the LPN outside the block stays.
  const uint32_t outside = Point(3);
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  const int32_t other = Link(RowOf(mLpn, 2), outside);
  const int32_t second = Link(RowOf(mLpn, 3), Make("MAKE Point in BLK position=2,2"));
  ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
  ASSERT_GE(other, 0);
  ASSERT_GE(second, 0);
  // Counted first, because the copy has the same name and must not be entered in the registry
  // beside the original.
  const int32_t lpns = Mgr().Lpns()->Count();
  // The copy goes into the caller's list, which the block's tracking keeps.
  CKelList saved(&Sys(), 10);
  EXPECT_EQ(Mgr().OnDrawingEvent(mBlock, 11, &saved, nullptr), 1) << AllErrors();
  ASSERT_EQ(saved.Count(), 1) << "one copy for both links";
  EXPECT_EQ(Mgr().Lpns()->Count(), lpns) << "no second registered LPN of the name";
  auto* copy = static_cast<CKelLPN*>(saved.At(0));
  ASSERT_NE(copy, mLpn);
  EXPECT_STREQ(copy->Get(5), "B1");
  // The links change sets (their entries keep naming the old rows until
  // they are rebound) and flip their state.
  auto idsOf = [&](CKelLPN* lpn) {
    std::vector<int32_t> ids;
    // Collects the ids from the sets of the LPN's rows. Going through the links' row pointers
    // would give the wrong answer here, as those still lead to the old rows.
    for (int32_t i = 0; lpn->Rows() && i < lpn->Rows()->Count(); ++i)
      for (int32_t id : IdsOf(static_cast<CKelKeyBuf*>(lpn->Rows()->At(i))->Entry())) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  std::vector<int32_t> moved{mId, second};
  std::sort(moved.begin(), moved.end());
  EXPECT_EQ(idsOf(copy), moved);
  EXPECT_EQ(idsOf(mLpn), std::vector<int32_t>{other});
  // The moved links are marked as erased while the block is gone, and the link outside stays live.
  EXPECT_EQ(Entry(mId)->state, kKelLinkErased);
  EXPECT_EQ(Entry(other)->state, kKelLinkLive);
  EXPECT_GE(copy->ContainsBlock(mBlock), 0);
  // The block has moved to the copy together with its links, so a later event for it no longer
  // finds the original through the block set.
  EXPECT_LT(mLpn->ContainsBlock(mBlock), 0);
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

// A local block erased (11) and brought back (12): the links saved in the
// caller's list return to the registered LPN, live, as often as the block
// comes back.
TEST_F(BlockEventTest, AnErasedBlocksLinksComeBackToTheirLpnWithTheBlock) {
  ASSERT_EQ(Mgr().BeginOperation(), 1);
  const int32_t second = Link(RowOf(mLpn, 3), Make("MAKE Point in BLK position=2,2"));
  ASSERT_EQ(Mgr().Flush(), 1) << AllErrors();
  ASSERT_GE(second, 0);
  const int32_t lpns = Mgr().Lpns()->Count();
  CKelList saved(&Sys(), 10);
  ASSERT_EQ(Mgr().OnDrawingEvent(mBlock, 11, &saved, nullptr), 1) << AllErrors();
  ASSERT_EQ(saved.Count(), 1);
  EXPECT_EQ(Mgr().GetLink(mId), nullptr) << "erased with the block";
  EXPECT_EQ(Mgr().GetLink(second), nullptr);
  // The list that event 11 filled as its third argument is handed back as the fourth. The links
  // must return under their old ids, so mId and second stay valid throughout.
  EXPECT_EQ(Mgr().OnDrawingEvent(mBlock, 12, nullptr, &saved), 1) << AllErrors();
  EXPECT_EQ(Entry(mId)->state, kKelLinkLive);
  EXPECT_EQ(Entry(second)->state, kKelLinkLive);
  EXPECT_NE(Mgr().GetLink(mId), nullptr);
  EXPECT_NE(Mgr().GetLink(second), nullptr);
  EXPECT_GE(mLpn->ContainsBlock(mBlock), 0);
  // The links go back to the LPN that is already registered; the saved copy is not added as
  // another one.
  EXPECT_EQ(Mgr().Lpns()->Count(), lpns);
  EXPECT_EQ(mLpn->CountLinks(), 2) << AllErrors();
  // The saved list keeps the links: 13 takes them out of their LPN again
  // (the content leaves) and 12 brings them back once more.
  EXPECT_EQ(Mgr().OnDrawingEvent(mBlock, 13, nullptr, &saved), 1);
  EXPECT_EQ(mLpn->CountLinks(), 0);
  EXPECT_EQ(Mgr().OnDrawingEvent(mBlock, 12, nullptr, &saved), 1) << AllErrors();
  // Bringing the block back must not use up the saved list, or this second return would find no
  // links to restore.
  EXPECT_EQ(mLpn->CountLinks(), 2) << AllErrors();
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

// Without a list there is nowhere to keep the links, so the event is refused before it changes
// anything: the link is still live afterwards.
TEST_F(BlockEventTest, KindElevenWithoutAListIsRefused) {
  EXPECT_EQ(Mgr().OnDrawingEvent(mBlock, 11, nullptr, nullptr), 0);
  EXPECT_GE(Sys().FindError(1, 1), 0);
  EXPECT_EQ(Entry(mId)->state, kKelLinkLive);
}

TEST_F(BlockEventTest, TheObserverSeesEachDrawingEventInOrderAlsoWhenNotReady) {
  std::vector<std::pair<uint32_t, int>> seen;
  // The callback captures nothing and reaches the vector through the context pointer. It has to be
  // taken off again before the vector goes out of scope.
  KelObserveDrawingEvents(
      [](void* context, uint32_t block, int kind) {
        static_cast<std::vector<std::pair<uint32_t, int>>*>(context)->push_back({block, kind});
      },
      &seen);
  CKelList saved(&Sys(), 10);
  Mgr().OnDrawingEvent(mBlock, 11, &saved, nullptr);
  Mgr().OnDrawingEvent(mBlock, 12, nullptr, &saved);
  // An event that changes nothing in the manager, for a block it does not know, is still passed
  // on.
  Mgr().OnDrawingEvent(7, 2, nullptr, nullptr);
  Mgr().Clear();
  // The manager is cleared and cannot act on this event, but the observer must hear of it.
  Mgr().OnDrawingEvent(mBlock, 6, nullptr, nullptr);
  KelObserveDrawingEvents(nullptr, nullptr);
  // Sent after the observer was removed, so this event is absent from the expected list.
  Mgr().OnDrawingEvent(mBlock, 10, nullptr, nullptr);
  const std::vector<std::pair<uint32_t, int>> expected{{mBlock, 11}, {mBlock, 12}, {7u, 2}, {mBlock, 6}};
  EXPECT_EQ(seen, expected);
  Sys().ClearErrors();
}

}  // namespace
