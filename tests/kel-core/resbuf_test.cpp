// Result buffers: the type table, cursor moves and searches, setters that
// free what they replace, insertion and removal, deep copies (also when an
// allocation fails half-way), the type translations and the dump.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kel/core/resbuf.h"
#include "tests/kel-core/kelfixture.h"

namespace {

using keltest::KelTest;
using keltest::Shown;

// Three elements: the text A, the long 7 and the text B. The chain belongs to the caller until it
// is attached to a buffer.
QdResBuf* Build3() { return QdHostTable()->buildChain(kQdRtString, "A", kQdRtLong, 7, kQdRtString, "B", 0); }

// Counts the blocks behind strings and binaries alike, since both come from the host's text
// family.
long TextBlocks() { return QdLiveCount(QdFamily::kText); }

TEST(KelResultType, FollowsTheTable) {
  // Codes from 1000 up mostly follow the code 1000 lower: 1060 gives 60 as 60 does, and 1210 gives
  // 5002 as 210 does. The exceptions are 1004, which stays a binary, and 1071, which is a long.
  const struct {
    int code, type;
  } cases[] = {
      {1000, 5005}, {1002, 5005}, {1009, 5005}, {1010, 5002}, {1018, 5002}, {1040, 5001}, {1042, 5001},
      {1070, 5003}, {1071, 5010}, {1004, 1004}, {-1, 5006},   {-2, 5006},   {-3, -3},     {-4, 5005},
      {60, 60},     {1060, 60},   {59, 59},     {61, 61},     {79, 79},     {0, 5005},    {9, 5005},
      {10, 5002},   {210, 5002},  {38, 5001},   {58, 5001},   {140, 5001},  {149, 5001},  {62, 5003},
      {78, 5003},   {170, 5003},  {179, 5003},  {5009, 5002}, {5001, 5001}, {5005, 5005}, {5006, 5006},
      {5014, 5014}, {-1004, 5005}, {-1010, -10}, {2000, 5005}, {1210, 5002},
  };
  for (const auto& c : cases) EXPECT_EQ(CKelResBuf::ResultTypeOf(c.code), c.type) << c.code;
  EXPECT_EQ(CKelResBuf::IsStringType(1000), 1);
  EXPECT_EQ(CKelResBuf::IsStringType(1071), 0);
}

TEST_F(KelTest, ResBufEdgeCases) {
  CKelResBuf b(&Sys());
  ASSERT_EQ(b.WrapInBraces(), 1);
  ASSERT_EQ(b.Count(), 2);
  EXPECT_EQ(b.Rewind(), 1);
  EXPECT_STREQ(b.GetString(), "{");
  EXPECT_EQ(b.Type(), 1002);
  b.Next();
  EXPECT_STREQ(b.GetString(), "}");

  ASSERT_EQ(b.Attach(Build3()), 1);
  // Stepping back from the head answers 0 and also loses the cursor, so the Next below fails until
  // a Rewind.
  EXPECT_EQ(b.Previous(), 0);  // from the head: no cursor
  EXPECT_EQ(b.Chain(1), nullptr);
  EXPECT_EQ(b.Next(), 0);

  b.Rewind();
  // Chain(0) is the head, Chain(1) the element at the cursor and Chain(2) the one after it; other
  // numbers, such as 7, give null.
  QdResBuf* second = b.Chain(2);
  // Removing the head has to move both the head and the cursor to the successor, or both would
  // point at a released element.
  EXPECT_EQ(b.RemoveCurrent(), 1);
  EXPECT_EQ(b.Chain(0), second);
  EXPECT_EQ(b.Chain(1), second);
  EXPECT_EQ(b.Count(), 2);

  b.Next();  // on the string element
  // A null text is stored as an empty string, so reading the element back does not give null.
  ASSERT_EQ(b.SetString(nullptr), 1);
  ASSERT_NE(b.GetString(), nullptr);
  EXPECT_STREQ(b.GetString(), "");
  EXPECT_EQ(b.Chain(7), nullptr);
  EXPECT_EQ(Sys().ErrorCount(), 0);
}

TEST_F(KelTest, ResBufCursorMovesAndSearches) {
  CKelResBuf b(&Sys());
  // Without a chain the index is -1, since 0 is the first element.
  EXPECT_EQ(b.CurrentIndex(), -1);
  EXPECT_EQ(b.Next(), 0);
  ASSERT_EQ(b.Attach(QdHostTable()->buildChain(kQdRtShort, 1, kQdRtReal, 2.5, kQdRtLong, 9, kQdRtString, "X",
                                               kQdRtReal, 3.5, kQdRtString, "Y", kQdXdBinary, 3, "abc", 0)),
            1);
  EXPECT_EQ(b.Count(), 7);
  EXPECT_EQ(b.CurrentIndex(), 0);
  EXPECT_EQ(b.GoTo(3), 1);
  EXPECT_STREQ(b.GetString(), "X");
  EXPECT_EQ(b.Previous(), 1);
  EXPECT_EQ(b.CurrentIndex(), 2);
  EXPECT_EQ(b.GetLong(), 9);
  EXPECT_EQ(b.GoLast(), 1);
  EXPECT_EQ(b.CurrentIndex(), 6);
  EXPECT_EQ(b.GetBinaryLength(), 3);
  EXPECT_EQ(b.GoTo(7), 0);
  EXPECT_EQ(b.GoTo(-1), 0);

  b.Rewind();
  // The search starts at the cursor and compares the value as well as the type: it passes the 2.5
  // at index 1 and stops at the 3.5 at index 4.
  EXPECT_EQ(b.FindReal(5001, 3.5), 1);
  EXPECT_EQ(b.CurrentIndex(), 4);
  EXPECT_EQ(b.FindType(5001), 1);  // the cursor's own element counts
  EXPECT_EQ(b.CurrentIndex(), 4);
  b.Rewind();
  EXPECT_EQ(b.FindString(5005, "Y"), 1);
  EXPECT_EQ(b.CurrentIndex(), 5);
  b.Rewind();
  EXPECT_EQ(b.FindLong(5010, 9), 1);
  EXPECT_EQ(b.CurrentIndex(), 2);
  b.Rewind();
  // Same type and same length, so only the last byte tells the two apart.
  EXPECT_EQ(b.FindBinary(1004, "abd", 3), 0);
  b.Rewind();
  EXPECT_EQ(b.FindBinary(1004, "abc", 3), 1);
  b.Rewind();
  EXPECT_EQ(b.FindString(5005, "Z"), 0);
  // A search that fails leaves no cursor, which is why the code rewinds before searching again.
  EXPECT_EQ(b.Chain(1), nullptr);
  EXPECT_EQ(b.FindType(5003), 1);  // no cursor: from the head
  EXPECT_EQ(b.CurrentIndex(), 0);
  EXPECT_EQ(b.GetShort(), 1);
}

// Each setter runs once over a text and once over a binary. The chain starts with one text block,
// and afterwards only the block of the new value may remain: one for SetString and SetBinary, none
// for the others.
TEST_F(KelTest, EverySetterFreesTheOldTextOrBinary) {
  const double point[3] = {1, 2, 3};
  const int32_t name[2] = {4, 5};
  CKelResBuf b(&Sys());
  const struct {
    const char* what;
    std::function<int()> set;
    int16_t type;  // the type the caller gives the element for its new value
    int stored;    // text blocks the new value holds
  } setters[] = {
      {"SetType", [&] { return b.SetType(5003); }, 5003, 0},
      {"SetShort", [&] { return b.SetShort(3); }, 5003, 0},
      {"SetLong", [&] { return b.SetLong(3); }, 5010, 0},
      {"SetReal", [&] { return b.SetReal(3.0); }, 5001, 0},
      {"SetPoint", [&] { return b.SetPoint(point); }, 5002, 0},
      {"SetEName", [&] { return b.SetEName(name); }, 5006, 0},
      {"SetString", [&] { return b.SetString("new"); }, 5005, 1},
      {"SetBinary", [&] { return b.SetBinary("xy", 2); }, 1004, 1},
  };
  const long before = TextBlocks();
  for (const auto& s : setters) {
    for (int binary = 0; binary < 2; ++binary) {
      SCOPED_TRACE(std::string(s.what) + (binary ? " over a binary" : " over a text"));
      ASSERT_EQ(b.Attach(binary ? QdHostTable()->buildChain(kQdXdBinary, 3, "bin", 0)
                                : QdHostTable()->buildChain(kQdRtString, "txt", 0)),
                1);
      ASSERT_EQ(TextBlocks(), before + 1);
      ASSERT_EQ(s.set(), 1);
      EXPECT_EQ(TextBlocks(), before + s.stored);
      // The setter changes the value and leaves the type to its caller. It has to match before the
      // next Attach releases this chain, or a number could be taken for a pointer to text.
      b.Chain(1)->type = s.type;
    }
  }
  // Null data counts as length 0 whatever length is passed, and the previous binary is released.
  EXPECT_EQ(b.SetBinary(nullptr, 5), 1);
  EXPECT_EQ(b.GetBinaryLength(), 0);
  EXPECT_EQ(TextBlocks(), before);
}

TEST_F(KelTest, ABinaryLongerThan32767BytesIsRefused) {
  CKelResBuf b(&Sys());
  ASSERT_EQ(b.AppendNew(1004), 1);
  std::vector<char> big(40000, 'x');
  // 32767 is the largest signed 16-bit value. One byte more is refused with a record and leaves
  // the element empty.
  EXPECT_EQ(b.SetBinary(big.data(), 32768), 0);
  EXPECT_EQ(Sys().FindError(1, 1), 0);
  EXPECT_EQ(b.GetBinaryLength(), 0);
  EXPECT_EQ(b.SetBinary(big.data(), 32767), 1);
  EXPECT_EQ(b.GetBinaryLength(), 32767);
}

TEST_F(KelTest, DeepCopiesHaveTheirOwnTextsAndBinaries) {
  CKelResBuf a(&Sys());
  ASSERT_EQ(a.Attach(QdHostTable()->buildChain(kQdRtString, "A", kQdXdBinary, 2, "zz", kQdRtReal, 1.5, 0)), 1);
  const long before = TextBlocks();
  CKelResBuf* copy = static_cast<CKelResBuf*>(a.Clone());
  ASSERT_NE(copy, nullptr);
  // Two more blocks, for the text A and the binary zz; the real keeps its value inside the
  // element.
  EXPECT_EQ(TextBlocks(), before + 2);
  ASSERT_EQ(copy->Count(), 3);
  EXPECT_NE(copy->Chain(0)->v.str, a.Chain(0)->v.str);
  // The copy's cursor stands on its first element without a Rewind.
  EXPECT_STREQ(copy->GetString(), "A");
  copy->Next();
  EXPECT_NE(copy->GetBinaryData(), a.Chain(0)->next->v.bin.data);
  EXPECT_EQ(std::memcmp(copy->GetBinaryData(), "zz", 2), 0);
  copy->Next();
  EXPECT_EQ(copy->GetReal(), 1.5);
  delete copy;
  EXPECT_EQ(TextBlocks(), before);

  // A failure in the middle of a copy releases what was copied.
  CKelResBuf b(&Sys());
  // The text A is copied first and the block for the binary is then refused, so there is a partial
  // copy to release.
  QdFailAllocation(QdFamily::kText, 2);
  EXPECT_EQ(b.AttachCopy(a.Chain(0)), 0);
  EXPECT_EQ(b.Chain(0), nullptr);
  EXPECT_EQ(Sys().FindError(2, 2), 0);
  EXPECT_EQ(TextBlocks(), before);
}

TEST_F(KelTest, CopyFromAnEmptyChainAnswers0) {
  CKelResBuf empty(&Sys()), b(&Sys());
  ASSERT_EQ(b.Attach(Build3()), 1);
  // The answer is 0 and no error is recorded, yet the old three elements are gone: the target is
  // emptied before the source is found to be empty.
  EXPECT_EQ(b.CopyFrom(&empty), 0);
  EXPECT_EQ(b.Count(), 0);
  EXPECT_EQ(empty.Clone(), nullptr);
  EXPECT_EQ(Sys().ErrorCount(), 0);
  EXPECT_EQ(b.CopyFrom(&b), 1);
  EXPECT_EQ(b.CopyFrom(nullptr), 1);
  ASSERT_EQ(empty.Attach(Build3()), 1);
  EXPECT_EQ(b.CopyFrom(&empty), 1);
  EXPECT_EQ(b.Count(), 3);
}

TEST_F(KelTest, InsertionsPlaceTheCursorAndRemovalsFollowIt) {
  CKelResBuf b(&Sys());
  ASSERT_EQ(b.AppendString(5005, "B"), 1);
  // The cursor moves to the inserted element, so a further insertion would go in front of A.
  ASSERT_EQ(b.InsertStringBefore(5005, "A"), 1);
  EXPECT_EQ(b.CurrentIndex(), 0);
  b.GoLast();
  ASSERT_EQ(b.AppendNull(), 1);
  EXPECT_EQ(b.Type(), 5014);
  ASSERT_EQ(b.AppendBrace(1), 1);
  b.GoTo(1);
  QdResBuf* two = QdHostTable()->buildChain(kQdRtLong, 1, kQdRtLong, 2, 0);
  // This inserts a copy, so the chain is still the test's own and can be used again below. The
  // cursor goes to the first inserted element.
  ASSERT_EQ(b.InsertCopyBefore(two), 1);
  EXPECT_EQ(b.CurrentIndex(), 1);
  b.GoTo(3);
  // This links in the chain itself, so the test must not release it afterwards. The cursor goes to
  // the last inserted element, at index 5.
  ASSERT_EQ(b.InsertChainAfter(two), 1);
  EXPECT_EQ(b.CurrentIndex(), 5);
  EXPECT_EQ(b.GetLong(), 2);
  ASSERT_EQ(b.Count(), 8);  // A 1 2 B 1 2 nil }
  std::vector<int> types;
  for (b.Rewind(); b.Chain(1); b.Next()) types.push_back(b.Type());
  EXPECT_EQ(types, (std::vector<int>{5005, 5010, 5010, 5005, 5010, 5010, 5014, 1002}));
  b.GoTo(2);
  // Takes out the 2, B and 1 at indices 2 to 4 and leaves A, 1, 2, nil and the brace, with the
  // cursor on the element that followed them.
  EXPECT_EQ(b.RemoveN(3), 1);
  EXPECT_EQ(b.Count(), 5);
  EXPECT_EQ(b.Type(), 5010);
  EXPECT_EQ(b.GetLong(), 2);
  b.GoLast();
  // The first removal takes the closing brace and leaves no cursor, so the next one fails and its
  // 0 is the answer, although one element has gone.
  EXPECT_EQ(b.RemoveN(5), 0);  // past the end: the last removal's answer
  EXPECT_EQ(b.Count(), 4);
  // Without a cursor on a non-empty chain nothing is inserted or leaked.
  EXPECT_EQ(b.AppendNew(5003), 0);
  EXPECT_EQ(b.AppendString(5005, "no"), 0);
  EXPECT_EQ(b.Count(), 4);
  int32_t name[2] = {8, 9};
  b.Rewind();
  ASSERT_EQ(b.AppendNew(5006), 1);
  b.Rewind();
  // Called with the cursor on the text A, it still reaches the element of type 5006 behind it.
  EXPECT_EQ(b.SetENames(5006, name), 1);
  b.FindType(5006);
  EXPECT_EQ(b.GetEName()[1], 9);
  // Reset lets go of the chain without releasing it, so the head has to be saved first and
  // released by hand.
  QdResBuf* mine = b.Chain(0);
  b.Reset();
  EXPECT_EQ(b.Count(), 0);
  QdHostTable()->releaseChain(mine);
}

TEST_F(KelTest, TypeTranslationsOfTheWholeChain) {
  CKelResBuf b(&Sys());
  ASSERT_EQ(b.Attach(QdHostTable()->buildChain(kQdRtString, "s", kQdRtLong, 1, kQdRtReal, 2.0, 0)), 1);
  EXPECT_EQ(b.ToXDataCodes(), 1);
  std::vector<int> types;
  for (b.Rewind(); b.Chain(1); b.Next()) types.push_back(b.Type());
  EXPECT_EQ(types, (std::vector<int>{1000, 1071, 1040}));
  EXPECT_EQ(b.ToResultTypes(), 1);
  types.clear();
  for (b.Rewind(); b.Chain(1); b.Next()) types.push_back(b.Type());
  EXPECT_EQ(types, (std::vector<int>{5005, 5010, 5001}));
  const int32_t name[2] = {1, 0};
  b.GoLast();
  ASSERT_EQ(b.AppendNew(5006), 1);
  b.SetEName(name);
  // An entity name has no extended data code here: the answer is 0 and the element keeps type
  // 5006.
  EXPECT_EQ(b.ToXDataCodes(), 0);
  b.GoLast();
  EXPECT_EQ(b.Type(), 5006);
  ASSERT_EQ(b.AppendNew(5007), 1);
  EXPECT_EQ(b.ToResultTypes(), 0);  // a selection set has no result type here
  EXPECT_EQ(b.Type(), 5007);
}

TEST_F(KelTest, TheDumpListsEveryElement) {
  CKelResBuf b(&Sys());
  // The start marker takes no value, so the next type follows it directly. The long 70000 does not
  // fit in 16 bits and so shows that it is read at full width.
  ASSERT_EQ(b.Attach(QdHostTable()->buildChain(kQdXdStart, kQdRtString, "s", kQdRtShort, 3, kQdRtLong, 70000,
                                               kQdXdBinary, 2, "zz", 0)),
            1);
  const std::string shown = Shown([&] { b.Dump(); });
  // The output is searched in pieces because what follows head= is not fixed.
  EXPECT_NE(shown.find("\nCKelResBuf: elements=5 head="), std::string::npos) << shown;
  EXPECT_NE(shown.find("\n0 type=-3 START XDATA"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\n1 type=5005 RTSTR s"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\n2 type=5003 RTSHORT 3"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\n3 type=5010 RTLONG 70000"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\n4 type=1004 Binary length 2 UNKNOWN"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nCKelResBuf END"), std::string::npos) << shown;
}

}  // namespace
