// KEL links tests: key descriptions, packed key values and rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kel/core/coldsc.h"
#include "kel/core/list.h"
#include "tests/kel-links/mgrfixture.h"

namespace {

using linkstest::Col;
using linkstest::Keys;
using linkstest::Make;
using linkstest::MgrTest;
using linkstest::Own;

// A description of `cols` (character columns get their precision).
struct Dsc {
  Own<CKelKeyDsc> dsc;
  // The precisions go in by position before the list is handed over, so `precs` may be shorter
  // than `cols` but not longer. EXPECT is used because a constructor cannot hold the returning
  // ASSERT macros.
  Dsc(CKelCSys* sys, std::initializer_list<Col> cols, std::initializer_list<int> precs = {}) : dsc(new CKelKeyDsc(sys)) {
    CKelList* list = Keys(sys, cols);
    int i = 0;
    for (int p : precs) static_cast<CKelColDsc*>(list->At(i++))->SetPrec(p);
    EXPECT_EQ(dsc->SetColumns(list), 1);
  }
};

// The sizes expected for text are half the precision, rounded up, from 10 on (11 gives 6, 100
// gives 50), and a flat 10 bytes for precisions 0 and 9. A real adds 8 and a long 4, so the first
// case gives 22.
TEST_F(MgrTest, PackedSizesAndTheBytesValuesTake) {
  struct Case {
    const char* name;
    std::initializer_list<Col> cols;
    std::initializer_list<int> precs;
    int32_t size;
  };
  const Case cases[] = {
      {"real, text of 20, long", {{"R", 8}, {"S", 1}, {"L", 4}}, {0, 20, 0}, 8 + 10 + 4},
      {"text of precision 0", {{"S", 1}}, {0}, 10},
      {"text of precision 9", {{"S", 1}}, {9}, 10},
      {"text of precision 10", {{"S", 1}}, {10}, 5},
      {"text of precision 11", {{"S", 1}}, {11}, 6},
      {"text of precision 100", {{"S", 1}}, {100}, 50},
  };
  for (const Case& c : cases) {
    Dsc d(&Sys(), c.cols, c.precs);
    EXPECT_EQ(d.dsc->PackedSize(), c.size) << c.name;
  }
  // A precision of 0 is accepted without an error record.
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

TEST_F(MgrTest, PutValueGrowsTheBufferToExactlyWhatTheValuesNeed) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"R", 8}, {"S", 1}, {"L", 4}});
  ASSERT_NE(lpn, nullptr);
  // Precision 20 makes the packed size 8 + 10 + 4 = 22, which is the room the row starts with.
  static_cast<CKelColDsc*>(lpn->KeyDsc()->Columns()->At(1))->SetPrec(20);
  CKelKeyBuf row(&Sys());
  // In column order: 8 + 2 + 4 bytes, inside the first allocation.
  ASSERT_EQ(row.Bind(lpn, nullptr), 1);
  const double r = 1.5;
  const int32_t l = 7;
  ASSERT_EQ(row.PutValue(0, &r), 1);
  ASSERT_EQ(row.PutValue(1, "a"), 1);
  ASSERT_EQ(row.PutValue(2, &l), 1);
  int32_t n = 0;
  const char* last = row.ValueAt(2, lpn->KeyDsc(), &n, nullptr);
  ASSERT_NE(last, nullptr);
  // The real lies at 0 to 7, "a" and its zero byte at 8 and 9, the long at 10 to 13. Offsets
  // follow the stored text, not the column's packed size.
  EXPECT_EQ(last - row.Data() + n, 14);
  // 14 bytes fit into the 22 allocated, so the buffer keeps its size.
  EXPECT_EQ(row.Size(), lpn->PackedSize());
  // A fresh row: 30 characters into the text column, then the long.
  CKelKeyBuf fresh(&Sys());
  ASSERT_EQ(fresh.Bind(lpn, nullptr), 1);
  const std::string thirty(30, 'x');
  ASSERT_EQ(fresh.PutValue(1, thirty.c_str()), 1);
  // Column 0 was never put, yet its 8 bytes are counted before the text. The 30 characters take 31
  // bytes with their zero, and 39 is more than the 22 allocated.
  EXPECT_EQ(fresh.Size(), 8 + 31);
  ASSERT_EQ(fresh.PutValue(2, &l), 1);
  // The long goes right behind the text: 39 + 4 = 43, with no spare room added.
  EXPECT_EQ(fresh.Size(), 43);
  int type = 0;
  const char* text = fresh.ValueAt(1, lpn->KeyDsc(), &n, &type);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), thirty);
  // The length reported for a text includes its zero byte.
  EXPECT_EQ(n, 31);
  EXPECT_EQ(type, kQdRtString);
}

// The order of rows is not the numeric order: with the low byte stored first, 256 comes before 1.
// Code that searches or sorts rows must use Compare and not the key's value.
TEST_F(MgrTest, RowsCompareByTheirRawBytesLowestAddressFirst) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"L", 4}});
  ASSERT_NE(lpn, nullptr);
  auto row = [&](int32_t v) {
    Own<CKelKeyBuf> r(new CKelKeyBuf(&Sys()));
    EXPECT_EQ(r->Bind(lpn, nullptr), 1);
    EXPECT_EQ(r->PutValue(0, &v), 1);
    return r;
  };
  Own<CKelKeyBuf> r256 = row(256), r1 = row(1), r1b = row(1);
  EXPECT_EQ(r256->Compare(r1.get()), -1);  // 00 01 00 00 before 01 00 00 00
  EXPECT_EQ(r1->Compare(r256.get()), 1);
  EXPECT_EQ(r1->Compare(r1b.get()), 0);
  // -2 stands apart from the three ordering answers, so a caller testing for "less than zero"
  // would take a null row for a larger one.
  EXPECT_EQ(r1->Compare(nullptr), -2);
  CKelKeyBuf empty(&Sys());
  // A row that was never bound answers 0 in both directions, so 0 alone does not prove that two
  // keys are equal.
  EXPECT_EQ(r1->Compare(&empty), 0);
  EXPECT_EQ(empty.Compare(r1.get()), 0);
}

TEST_F(MgrTest, TextsCompareUpToTheirZeroAndACutTextIsNeverRead) {
  Dsc d(&Sys(), {{"S", 1}, {"L", 4}});
  CKelKeyVal a(&Sys()), b(&Sys());
  // Four bytes are too few on purpose: "ab" with its zero and the long need 7, "abc" needs 8, so
  // the puts below have to enlarge the buffers.
  ASSERT_EQ(a.Allocate(4), 1);
  ASSERT_EQ(b.Allocate(4), 1);
  const int32_t one = 1;
  ASSERT_EQ(a.PutValueAt(0, d.dsc.get(), "ab"), 1);
  ASSERT_EQ(a.PutValueAt(1, d.dsc.get(), &one), 1);
  ASSERT_EQ(b.PutValueAt(0, d.dsc.get(), "abc"), 1);
  ASSERT_EQ(b.PutValueAt(1, d.dsc.get(), &one), 1);
  // The zero byte ending "ab" is compared with the "c" of "abc" and is lower. The longs are equal,
  // so the text alone decides.
  EXPECT_EQ(a.CompareValues(&b, d.dsc.get()), -1);
  EXPECT_EQ(b.CompareValues(&a, d.dsc.get()), 1);
  // A buffer whose text has lost its zero byte: nothing past it is read.
  CKelKeyVal cut(&Sys());
  ASSERT_EQ(cut.Allocate(3), 1);
  std::memcpy(cut.Data(), "abc", 3);
  EXPECT_EQ(cut.ValueAt(0, d.dsc.get(), nullptr, nullptr), nullptr);
  // The second column starts where the text ends, so without a zero byte it has no known place
  // either.
  EXPECT_EQ(cut.ValueAt(1, d.dsc.get(), nullptr, nullptr), nullptr);
  // A value that cannot be read sorts before one that can, and two unreadable ones are equal,
  // which keeps the comparison consistent in both directions.
  EXPECT_EQ(cut.CompareValues(&a, d.dsc.get()), -1);
  EXPECT_EQ(a.CompareValues(&cut, d.dsc.get()), 1);
  EXPECT_EQ(cut.CompareValues(&cut, d.dsc.get()), 0);
  CKelKeyVal target(&Sys());
  // Eight bytes would hold "abc", its zero and a long, so the refusal below comes from the cut
  // source and not from a lack of room.
  ASSERT_EQ(target.Allocate(8), 1);
  EXPECT_EQ(cut.ConvertInto(d.dsc.get(), &target, d.dsc.get()), 0);
  EXPECT_GE(Sys().FindError(9, 1048), 0);
}

// The first three cases break several conditions at once, and the code recorded tells which check
// runs first: buffer (1046), description (1049), value (1047), then index (1048). Reordering the
// checks in PutValueAt changes these codes.
TEST_F(MgrTest, PutValueAtChecksInOrder) {
  Dsc d(&Sys(), {{"L", 4}, {"M", 4}});
  const int32_t v = 5;
  CKelKeyVal unallocated(&Sys()), ok(&Sys());
  ASSERT_EQ(ok.Allocate(8), 1);
  struct Case {
    const char* name;
    CKelKeyVal* buffer;
    int index;
    CKelKeyDsc* dsc;
    const void* value;
    int code;
  };
  const Case cases[] = {
      {"unallocated, no description, no value", &unallocated, 9, nullptr, nullptr, 1046},
      {"no description, no value", &ok, 9, nullptr, nullptr, 1049},
      {"no value, index out of range", &ok, 9, d.dsc.get(), nullptr, 1047},
      {"index out of range", &ok, 2, d.dsc.get(), &v, 1048},
      {"negative index", &ok, -1, d.dsc.get(), &v, 1048},
  };
  for (const Case& c : cases) {
    // Cleared for each case so that the count of one below also proves that a refused call leaves
    // a single record.
    Sys().ClearErrors();
    EXPECT_EQ(c.buffer->PutValueAt(c.index, c.dsc, c.value), 0) << c.name;
    ASSERT_EQ(Errors(), 1) << c.name;
    EXPECT_EQ(Sys().ErrorCode(0), c.code) << c.name;
    EXPECT_EQ(Sys().ErrorKind(0), 9) << c.name;
  }
  // A description whose element at the index is no column descriptor.
  d.dsc->Columns()->ReplaceAt(1, new CKelStrList(&Sys()));
  Sys().ClearErrors();
  EXPECT_EQ(ok.PutValueAt(1, d.dsc.get(), &v), 0);
  // An element of the wrong class gives the same code as a missing description.
  EXPECT_EQ(Sys().ErrorCode(0), 1049);
}

TEST_F(MgrTest, AFailedSetColumnsLeavesAnEmptyDescriptionAndTheListWithTheCaller) {
  Dsc d(&Sys(), {{"A", 4}});
  ASSERT_EQ(d.dsc->Count(), 1);
  Own<CKelList> bad(Keys(&Sys(), {{"B", 4}, {"C", 4}}));
  // The second column is the bad one, so the first has already been accepted when SetColumns
  // fails; a half-filled description would show in the count.
  static_cast<CKelColDsc*>(bad->At(1))->SetName(nullptr);
  // The list stays owned by `bad` because the call fails; after a success the description would
  // own it and `bad` would free it a second time.
  EXPECT_EQ(d.dsc->SetColumns(bad.get()), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1002);
  EXPECT_EQ(d.dsc->Count(), 0);
  EXPECT_EQ(d.dsc->Columns(), nullptr);
  // A column of type 0 is refused as well.
  Own<CKelList> untyped(Keys(&Sys(), {{"B", 0}}));
  EXPECT_EQ(d.dsc->SetColumns(untyped.get()), 0);
  Sys().ClearErrors();
  // Null and empty lists: 0 without a record.
  CKelList empty(&Sys(), 10);
  EXPECT_EQ(d.dsc->SetColumns(&empty), 0);
  EXPECT_EQ(d.dsc->SetColumns(nullptr), 0);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(MgrTest, AssignReplacesTheColumnListAndCloneCopiesIt) {
  Dsc a(&Sys(), {{"A", 4}, {"B", 1}});
  Dsc b(&Sys(), {{"C", 8}});
  // Assigned twice: the fixture's live counts show the first list went.
  ASSERT_EQ(b.dsc->Assign(a.dsc.get()), 1);
  ASSERT_EQ(b.dsc->Assign(a.dsc.get()), 1);
  EXPECT_EQ(b.dsc->Count(), 2);
  // The lists are separate objects with equal contents, so changing or freeing one description
  // leaves the other intact.
  EXPECT_NE(b.dsc->Columns(), a.dsc->Columns());
  EXPECT_EQ(b.dsc->Columns()->Compare(a.dsc->Columns()), 0);
  Own<CKelKeyDsc> copy(static_cast<CKelKeyDsc*>(a.dsc->Clone()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Count(), 2);
  CKelKeyDsc empty(&Sys());
  // A refused Assign keeps the two columns already there, unlike a failed SetColumns, which
  // empties the description.
  EXPECT_EQ(b.dsc->Assign(&empty), 0);
  EXPECT_EQ(b.dsc->Assign(nullptr), 0);
  EXPECT_EQ(b.dsc->Count(), 2);
  CKelStrList other(&Sys());
  EXPECT_EQ(b.dsc->Assign(&other), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1);
  // An empty description cannot be cloned: the answer is null, so callers have to check it.
  EXPECT_EQ(Own<CKelObject>(empty.Clone()), nullptr);
}

TEST_F(MgrTest, ACopiedRowHasItsOwnIdSetWithTheSameLinks) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"L", 4}});
  CKelKeyBuf* row = RowOf(lpn, 1);
  ASSERT_NE(row, nullptr);
  const int32_t a = row->AddLink(11, 1, -1, 0);
  const int32_t b = row->AddLink(12, 1, -1, 0);
  ASSERT_GE(b, 0);
  Own<CKelKeyBuf> copy(static_cast<CKelKeyBuf*>(row->Clone()));
  ASSERT_NE(copy, nullptr);
  // The set number differs while the link ids in it are the same; sharing the number would let the
  // copy's destruction free the original's set.
  EXPECT_NE(copy->Entry(), row->Entry());
  EXPECT_EQ(IdsOf(copy->Entry()), (std::vector<int32_t>{a, b}));
  EXPECT_EQ(copy->Compare(row), 0);
  EXPECT_EQ(copy->State(), row->State());
  EXPECT_EQ(Mgr().GetIdSet(copy->Entry())->flags & kKelSetInternal, kKelSetInternal);
  // The number is saved first because the copy is gone after the reset, and the lookup must then
  // find no set under it.
  const int32_t set = copy->Entry();
  copy.reset();
  EXPECT_EQ(Mgr().GetIdSet(set), nullptr);
  EXPECT_EQ(IdsOf(row->Entry()), (std::vector<int32_t>{a, b}));
  // Copying a row onto itself is refused.
  EXPECT_EQ(row->CopyRow(row), 0);
}

TEST_F(MgrTest, BindCopiesARecordsValuesAndRefusesACutText) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"S", 1}, {"L", 4}});
  ASSERT_NE(lpn, nullptr);
  CKelDVM2LinkRecord record(&Sys());
  ASSERT_EQ(record.Init(), 1);
  CKelKeyBuf row(&Sys());
  // The length is given because the bytes contain zeros: "ab" and its zero take 3 bytes, the long
  // 7 takes 4 with its low byte first.
  ASSERT_EQ(record.Pack()->SetBytes("ab\0\7\0\0\0", 7), 1);
  ASSERT_EQ(row.Bind(lpn, &record), 1) << AllErrors();
  EXPECT_STREQ(row.GetValue(0), "ab");
  int32_t l = 0;
  // The long starts at offset 3, so it is copied out instead of being read through a cast pointer.
  std::memcpy(&l, row.GetValue(1), 4);
  EXPECT_EQ(l, 7);
  // The same pack reused for a shorter record: its old tail is not read.
  ASSERT_EQ(record.Pack()->SetBytes("abc", 3), 1);
  EXPECT_EQ(row.Bind(lpn, &record), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1048);
  // The failed bind still leaves the row attached to the LPN, but without readable values.
  EXPECT_EQ(row.Lpn(), lpn);
  EXPECT_EQ(row.GetValue(0), nullptr);
  // Binding to nothing, or to an LPN that is not valid.
  CKelLPN invalid(&Sys());
  EXPECT_EQ(row.Bind(nullptr, nullptr), 0);
  EXPECT_EQ(row.Bind(&invalid, nullptr), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1050);
}

TEST_F(MgrTest, ConvertRowTurnsALongIntoARealForTheNewLayout) {
  CKelLPN* from = MakeLpn("E.C.S.T(L1)", {{"L", 4}, {"S", 1}});
  CKelLPN* to = MakeLpn("E.C.S.T(L2)", {{"L", 8}, {"S", 1}});
  ASSERT_TRUE(from && to);
  // A plain pointer, because the LPN takes the row over when it is registered below.
  auto* row = new CKelKeyBuf(&Sys());
  const int32_t v = 42;
  ASSERT_EQ(row->Bind(from, nullptr), 1);
  ASSERT_EQ(row->PutValue(0, &v), 1);
  ASSERT_EQ(row->PutValue(1, "key"), 1);
  // Not valid before it is registered (no id set yet).
  EXPECT_EQ(Own<CKelKeyBuf>(row->ConvertRow(from->KeyDsc(), to->KeyDsc(), to)), nullptr);
  EXPECT_EQ(Sys().ErrorCode(0), 1046);
  // The same pointer comes back, since no row with an equal key was registered before.
  ASSERT_EQ(from->RegisterRow(row), row);
  Own<CKelKeyBuf> converted(row->ConvertRow(from->KeyDsc(), to->KeyDsc(), to));
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(converted->Lpn(), to);
  double d = 0;
  // The column is 4 bytes wide in the old layout and 8 in the new one, so the value must have been
  // converted and not just copied.
  std::memcpy(&d, converted->GetValue(0), 8);
  EXPECT_EQ(d, 42.0);
  EXPECT_STREQ(converted->GetValue(1), "key");
  EXPECT_EQ(Own<CKelKeyBuf>(row->ConvertRow(nullptr, to->KeyDsc(), to)), nullptr);
}

TEST_F(MgrTest, WideningTakesTheTextsOfARow) {
  CKelLPN* lpn = MakeLpn("E.C.S.T(L1)", {{"S", 1}, {"L", 4}});
  CKelKeyBuf row(&Sys());
  ASSERT_EQ(row.Bind(lpn, nullptr), 1);
  ASSERT_EQ(row.PutValue(0, "twelve chars"), 1);
  const int32_t v = 1;
  ASSERT_EQ(row.PutValue(1, &v), 1);
  EXPECT_EQ(lpn->WidenKeyColumns(&row), 1);
  // "twelve chars" has 12 characters; the precision becomes 13, counting the zero byte.
  EXPECT_EQ(lpn->KeyDsc()->Column(0)->GetPrec(), 13);
  // The long column is left alone.
  EXPECT_EQ(lpn->KeyDsc()->Column(1)->GetPrec(), 0);
  EXPECT_EQ(lpn->KeyDsc()->WidenStringColumns(nullptr), 0);
}

}  // namespace
