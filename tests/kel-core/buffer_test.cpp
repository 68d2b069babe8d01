// Byte buffers and string lists: building and cutting lists, comparisons,
// the binary form of a buffer, reading element values, packed key values
// tagged and untagged along a column list, and unpacking them.
#include <cstring>
#include <string>
#include <vector>

#include "kel/core/buffer.h"
#include "kel/core/coldsc.h"
#include "kel/core/list.h"
#include "kel/core/resbuf.h"
#include "tav/foundation/charset.h"
#include "tests/kel-core/kelfixture.h"

namespace {

using keltest::KelTest;

// A list of column descriptors of the given types (and character set for
// character columns).
CKelList* Columns(CKelCSys& sys, const std::vector<int>& types, const char* charSet = nullptr) {
  // The caller deletes the list; the tests do not delete the columns separately.
  CKelList* list = new CKelList(&sys, 10);
  for (int t : types) {
    CKelColDsc* c = new CKelColDsc(&sys);
    c->SetType(t);
    // The shared name is what the column name test expects to read back as "C".
    c->SetName("C");
    // Columns of other types ignore charSet, so one call can mix numbers and text.
    if (t == 1 && charSet) c->SetCharSet(charSet);
    list->Append(c);
  }
  return list;
}

// A buffer holding exactly `bytes`.
void Fill(CKelBuffer& b, const std::string& bytes) {
  // Allocate refuses a size of 0, so bytes must not be empty. A failed ASSERT leaves this helper,
  // not the test that called it.
  ASSERT_EQ(b.Allocate(static_cast<int32_t>(bytes.size())), 1);
  std::memcpy(b.Data(), bytes.data(), bytes.size());
}

// The length is given by the caller because a buffer may be larger than the values in it; n must
// not exceed its size. Zero bytes are kept.
std::string Bytes(const CKelBuffer& b, int32_t n) { return std::string(b.Data(), static_cast<size_t>(n)); }

// Lays out a key as the buffers hold it: 8 bytes of real, 4 of long, then the text and its NUL,
// with no padding. "abc" gives 12 + 3 + 1 = 16 bytes.
std::string Packed(double r, int32_t l, const std::string& text) {
  std::string s(12, '\0');
  std::memcpy(s.data(), &r, 8);
  std::memcpy(s.data() + 8, &l, 4);
  return s + text + std::string(1, '\0');
}

TEST_F(KelTest, StringListsAreBuiltFrontToBack) {
  CKelStrList l(&Sys());
  EXPECT_EQ(l.Count(), 0);
  // An empty list has no end offset; once it has entries, Offset(Count()) is the number of used
  // bytes, as checked below.
  EXPECT_EQ(l.Offset(0), -1);
  ASSERT_EQ(l.SetAt(l.Count(), "ENV"), 1);
  EXPECT_EQ(l.Size(), 5);  // length + 2 on an unallocated list
  ASSERT_EQ(l.SetAt(1, "CAT"), 1);
  // "ENV" and "CAT" take 4 bytes each with their NUL.
  EXPECT_EQ(l.Used(), 8);
  EXPECT_EQ(l.Count(), 2);
  EXPECT_STREQ(l.At(1), "CAT");
  EXPECT_EQ(l.At(2), nullptr);
  EXPECT_EQ(l.Offset(l.Count()), l.Used());
  EXPECT_EQ(l.Offset(3), -1);
  EXPECT_EQ(l.Offset(-1), -1);
  // Index Count() appends, but a higher one would leave a gap and is refused with the list
  // unchanged.
  EXPECT_EQ(l.SetAt(3, "FAR"), 0);  // beyond Count
  EXPECT_EQ(l.SetAt(0, nullptr), 0);
  EXPECT_EQ(l.Count(), 2);
  // Setting an entry cuts off everything after it, so "CAT" is gone and the count falls from 2 to
  // 1.
  ASSERT_EQ(l.SetAt(0, "X"), 1);
  EXPECT_EQ(l.Count(), 1);
  EXPECT_STREQ(l.At(0), "X");
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  // Clear drops the entries but keeps the memory.
  EXPECT_TRUE(l.IsAllocated());
}

// A list taken as bytes is the list those bytes were, and keeps its data
// when the bytes fit.
TEST_F(KelTest, StringListsTakenAsBytesEqualTheListsTheyWere) {
  CKelStrList built(&Sys()), taken(&Sys());
  // An empty string is an entry of its own, a single NUL. The list is 1 + 4 + 3 = 8 bytes and
  // counts 3.
  ASSERT_EQ(built.SetAt(0, ""), 1);
  ASSERT_EQ(built.SetAt(1, "CAT"), 1);
  ASSERT_EQ(built.SetAt(2, "L1"), 1);
  ASSERT_EQ(taken.SetUsedBytes(built.Data(), built.Used()), 1);
  EXPECT_EQ(taken.Compare(&built), 0);
  EXPECT_EQ(taken.Count(), 3);
  EXPECT_STREQ(taken.At(2), "L1");
  EXPECT_EQ(taken.Offset(taken.Count()), taken.Used());
  const char* data = taken.Data();
  // 4 bytes fit in the memory already held, so the data pointer stays. The former third entry must
  // not show through, which At(2) checks.
  ASSERT_EQ(taken.SetUsedBytes("A\0B\0", 4), 1);
  EXPECT_EQ(taken.Data(), data);
  EXPECT_EQ(taken.Count(), 2);
  EXPECT_STREQ(taken.At(1), "B");
  EXPECT_EQ(taken.At(2), nullptr);
  ASSERT_EQ(taken.SetUsedBytes(nullptr, 0), 1);
  EXPECT_EQ(taken.Count(), 0);
  // Null bytes are accepted with length 0 alone, as an empty list. This call and the negative
  // length fail by return value, without an error record.
  EXPECT_EQ(taken.SetUsedBytes(nullptr, 3), 0);
  EXPECT_EQ(taken.SetUsedBytes("A", -1), 0);
  EXPECT_EQ(Sys().ErrorCount(), 0);
}

TEST_F(KelTest, StringListsCompareAndSearch) {
  CKelStrList a(&Sys()), ab(&Sys()), aba(&Sys());
  a.SetAt(0, "A");
  ab.SetAt(0, "A"), ab.SetAt(1, "B");
  aba.SetAt(0, "A"), aba.SetAt(1, "B"), aba.SetAt(2, "A");
  CKelBuffer plain(&Sys());
  // A list that is the beginning of another sorts before it.
  EXPECT_EQ(a.Compare(&ab), -1);
  EXPECT_EQ(ab.Compare(&a), 1);
  // -2 stands apart from the ordering results: a plain buffer cannot be compared with a string
  // list.
  EXPECT_EQ(a.Compare(&plain), -2);
  EXPECT_EQ(ab.Compare(&aba), -1);
  // "A" is at 0 and at 2, and the search gives the later one.
  EXPECT_EQ(aba.FindLast("A"), 2);
  EXPECT_EQ(aba.FindLast("C"), -1);
  // Clone returns a new object that the caller deletes.
  CKelStrList* copy = static_cast<CKelStrList*>(aba.Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Compare(&aba), 0);
  // A string list does not take the bytes of a plain buffer.
  EXPECT_EQ(copy->CopyBytes(&plain), 0);
  delete copy;
}

TEST_F(KelTest, ABufferGoesToTheHostIn127ByteBinaries) {
  CKelBuffer b(&Sys());
  std::string bytes(300, '\0');
  // The values run from 0 to 255 and start over at 256, so NULs and high bytes are both covered
  // and the round trip cannot rely on a terminator.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
  Fill(b, bytes);
  CKelResBuf r(&Sys());
  ASSERT_EQ(b.ToResBuf(&r), 1);
  std::vector<int> lengths;
  for (r.Rewind(); r.Chain(1); r.Next()) {
    EXPECT_EQ(r.Type(), 1004);
    lengths.push_back(r.GetBinaryLength());
  }
  // 300 = 127 + 127 + 46.
  EXPECT_EQ(lengths, (std::vector<int>{127, 127, 46}));
  // The loop has run off the end, and FromResBuf reads from the current element, so it must go
  // back first.
  r.Rewind();
  CKelBuffer back(&Sys());
  EXPECT_EQ(back.FromResBuf(&r), 300);
  EXPECT_EQ(Bytes(back, 300), bytes);
  EXPECT_EQ(b.ToResBuf(nullptr), 0);
  EXPECT_EQ(Sys().FindError(1, 1), 0);
}

TEST_F(KelTest, FromResBufReadsValuesUpToTheControlElement) {
  CKelResBuf r(&Sys());
  ASSERT_EQ(r.Attach(QdHostTable()->buildChain(kQdXdString, "AB", kQdXdLong, 5, kQdXdControl, "}", 0)), 1);
  CKelBuffer b(&Sys());
  // "AB" with its NUL is 3 bytes and the long 4. Reading stops at the control element and leaves
  // it current for the caller.
  EXPECT_EQ(b.FromResBuf(&r), 7);
  EXPECT_EQ(r.Type(), 1002);
  EXPECT_EQ(r.CurrentIndex(), 2);
  const int32_t five = 5;
  EXPECT_EQ(Bytes(b, 7), std::string("AB\0", 3) + std::string(reinterpret_cast<const char*>(&five), 4));

  // After a binary only binaries are read; an unreadable type fails.
  ASSERT_EQ(r.Attach(QdHostTable()->buildChain(kQdXdBinary, 2, "xy", kQdXdReal, 1.0, 0)), 1);
  EXPECT_EQ(b.FromResBuf(&r), 2);
  EXPECT_EQ(r.Type(), 1040);
  ASSERT_EQ(r.Attach(QdHostTable()->buildChain(kQdXdReal, 1.0, kQdRtShort, 1, 0)), 1);
  // The real before the short could be read, yet the result is 0 and not the 8 bytes taken so far.
  EXPECT_EQ(b.FromResBuf(&r), 0);
  EXPECT_EQ(Sys().FindError(2, 27), 0);
  EXPECT_EQ(keltest::ItemText(Sys(), 0), "Error: " + std::string(Sys().Message(10, 1)));
  EXPECT_EQ(b.FromResBuf(nullptr), 0);
}

TEST_F(KelTest, KeyValuesAreTaggedAndUntaggedAndRoundTrip) {
  ASSERT_NE(TavSetActiveCharSet("cp1252"), nullptr);
  CKelList* cols = Columns(Sys(), {8, 4, 1}, "cp1252");
  // A tag ends in the byte 07 and names the character set just when the text has characters beyond
  // ASCII. In these literals a hex escape takes in every hex digit that follows, so a text
  // starting with a digit or a to f needs its literal split after \x07.
  const struct {
    const char* text;
    std::string stored;  // the tagged text
  } cases[] = {
      {"plain", std::string("\x07plain")},
      {"Z\xFCrich", std::string("cp1252\x07Z\xFCrich")},
      {"", std::string("\x07")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CKelBuffer source(&Sys()), tagged(&Sys()), back(&Sys());
    const std::string packed = Packed(2.5, -7, c.text);
    Fill(source, packed);
    ASSERT_EQ(tagged.ConvertKeyValues(&source, cols, 1), 1);
    // The 12 bytes of numbers pass unchanged; only the text grows. "plain" gives 12 + 6 + 1 = 19
    // bytes.
    EXPECT_EQ(Bytes(tagged, 12 + static_cast<int32_t>(c.stored.size()) + 1), packed.substr(0, 12) + c.stored + '\0');
    ASSERT_EQ(back.ConvertKeyValues(&tagged, cols, 0), 1);
    EXPECT_EQ(Bytes(back, static_cast<int32_t>(packed.size())), packed);
  }
  CKelBuffer source(&Sys()), target(&Sys());
  // A buffer cannot be its own source. This refusal and the two below return 0 without recording
  // an error.
  EXPECT_EQ(source.ConvertKeyValues(&source, cols, 1), 0);
  EXPECT_EQ(target.ConvertKeyValues(&source, cols, 1), 0);  // no data
  Fill(source, Packed(1, 1, "x"));
  EXPECT_EQ(target.ConvertKeyValues(&source, nullptr, 1), 0);
  EXPECT_EQ(Sys().ErrorCount(), 0);
  delete cols;
}

TEST_F(KelTest, PackedKeyValuesAreReadOnlyInsideTheBuffer) {
  CKelList* cols = Columns(Sys(), {8, 4, 1});
  // The cuts fall at different places: 15 bytes lose the NUL, 10 leave 2 of the long's 4 bytes, 5
  // leave part of the real, and 12 end exactly between two values.
  const struct {
    const char* name;
    std::string bytes;
    int error;  // 1: record 1/1
  } cases[] = {
      {"text without its NUL", Packed(1, 2, "abc").substr(0, 15), 1},
      {"a long cut by the end", Packed(1, 2, "abc").substr(0, 10), 1},
      {"a real cut by the end", Packed(1, 2, "abc").substr(0, 5), 1},
      {"exhausted before the text", Packed(1, 2, "abc").substr(0, 12), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sys().ClearErrors();
    CKelBuffer source(&Sys()), target(&Sys());
    Fill(source, c.bytes);
    EXPECT_EQ(target.ConvertKeyValues(&source, cols, 1), 0);
    // A value cut in the middle is recorded as 1/1; running out of bytes between two values fails
    // without a record.
    EXPECT_EQ(Sys().FindError(1, 1) >= 0, c.error == 1);
    CKelResBuf r(&Sys());
    EXPECT_EQ(source.UnpackToResBuf(&r, cols), 0);
    // In the 12-byte case the conversion left no record, so the one found here comes from
    // unpacking, which is stricter about missing values.
    EXPECT_GE(Sys().FindError(1, 1), 0);
    // The same bytes given with their size, and the whole values after
    // them: nothing past the size is read.
    Sys().ClearErrors();
    // The bytes after the cut would supply what is missing, such as a NUL for the open text, so a
    // read past the given size would show up as a success.
    const std::string whole = c.bytes + Packed(1, 2, "abc");
    CKelBuffer bytes(&Sys());
    EXPECT_EQ(bytes.ConvertKeyBytes(whole.data(), static_cast<int32_t>(c.bytes.size()), cols, 1), 0);
    EXPECT_EQ(Sys().FindError(1, 1) >= 0, c.error == 1);
  }
  CKelBuffer target(&Sys());
  const std::string packed = Packed(1, 2, "abc");
  int32_t used = 0;
  ASSERT_EQ(target.ConvertKeyBytes(packed.data(), static_cast<int32_t>(packed.size()), cols, 1, &used), 1);
  // 12 bytes of numbers, the tag byte, "abc" and the NUL: 12 + 1 + 3 + 1 = 17.
  EXPECT_EQ(used, 17);
  // Its own bytes are no source.
  EXPECT_EQ(target.ConvertKeyBytes(target.Data(), used, cols, 1), 0);
  delete cols;
}

TEST_F(KelTest, KeyValuesToResBufAndUnpack) {
  // These type numbers differ from the 8, 4, 1 used above but share the same layout of real, long
  // and text.
  CKelList* cols = Columns(Sys(), {7, 5, 12});
  CKelBuffer packed(&Sys()), work(&Sys());
  Fill(packed, Packed(0.25, 123456, "key"));
  CKelResBuf r(&Sys());
  // The tagged form is built in the work buffer and goes to the result buffer as binary; packed
  // itself stays untagged, as the unpacking below relies on.
  ASSERT_EQ(packed.KeyValuesToResBuf(&r, cols, &work), 1);
  r.Rewind();
  EXPECT_EQ(r.Type(), 1004);
  CKelBuffer stored(&Sys());
  const int n = stored.FromResBuf(&r);
  ASSERT_EQ(n, 17) << "the values' bytes, not the buffer's";
  EXPECT_EQ(Bytes(stored, 17), Packed(0.25, 123456, "\x07key"));
  // A work buffer that held a longer key before gives the new key's bytes.
  CKelBuffer longer(&Sys());
  // This key takes 12 + 1 + 22 + 1 = 36 bytes in the work buffer. The next key needs 17, so
  // writing by buffer size would append remains of the old one.
  Fill(longer, Packed(1.5, 7, "a much longer key text"));
  CKelResBuf first(&Sys()), second(&Sys());
  CKelBuffer reused(&Sys());
  ASSERT_EQ(longer.KeyValuesToResBuf(&first, cols, &reused), 1);
  ASSERT_EQ(packed.KeyValuesToResBuf(&second, cols, &reused), 1);
  second.Rewind();
  CKelBuffer again(&Sys());
  ASSERT_EQ(again.FromResBuf(&second), 17);
  EXPECT_EQ(Bytes(again, 17), Packed(0.25, 123456, "\x07key"));

  CKelResBuf out(&Sys());
  ASSERT_EQ(packed.UnpackToResBuf(&out, cols), 1);
  // Unpacking gives one element per column, each with the type of its value.
  ASSERT_EQ(out.Count(), 3);
  out.Rewind();
  EXPECT_EQ(out.Type(), 5001);
  EXPECT_EQ(out.GetReal(), 0.25);
  out.Next();
  EXPECT_EQ(out.Type(), 5010);
  EXPECT_EQ(out.GetLong(), 123456);
  out.Next();
  EXPECT_EQ(out.Type(), 5005);
  EXPECT_STREQ(out.GetString(), "key");

  // A column of another result type fails.
  CKelList* bad = Columns(Sys(), {6, 0});
  CKelResBuf none(&Sys());
  EXPECT_EQ(packed.UnpackToResBuf(&none, bad), 0);
  EXPECT_EQ(Sys().FindError(1, 1), 0);
  delete bad;
  CKelList* notColumn = new CKelList(&Sys(), 4);
  notColumn->Append(new CKelStrList(&Sys()));
  // Cleared so that a record found at index 0 belongs to the next call and not to the failure
  // above.
  Sys().ClearErrors();
  EXPECT_EQ(packed.UnpackToResBuf(&none, notColumn), 0);
  EXPECT_EQ(Sys().FindError(1, 1), 0);
  delete notColumn;
  delete cols;
}

TEST_F(KelTest, StringListsAndResultBuffers) {
  ASSERT_NE(TavSetActiveCharSet("cp1252"), nullptr);
  CKelStrList l(&Sys());
  l.SetAt(0, "A");
  l.SetAt(1, "Z\xFCrich");
  CKelResBuf r(&Sys());
  ASSERT_EQ(l.ToResBuf(&r, 1), 1);
  r.Rewind();
  EXPECT_EQ(r.Type(), 1000);
  r.Next();
  // The byte FC is U+00FC in cp1252, the active set. With the flag at 1 it is written as an
  // escape; with 0, further down, the raw byte is kept.
  EXPECT_STREQ(r.GetString(), "Z\\U+00FCrich");
  // The closing brace is the control element at which ReadResBuf stops below.
  ASSERT_EQ(r.AppendBrace(1), 1);
  CKelStrList back(&Sys());
  r.Rewind();
  // "A" takes 2 bytes and the second name 7, NULs included, so 9 in all.
  ASSERT_EQ(back.ReadResBuf(&r, 1), static_cast<int>(std::strlen("A") + 1 + std::strlen("Z\xFCrich") + 1));
  EXPECT_EQ(back.Compare(&l), 0);
  EXPECT_EQ(r.Type(), 1002);

  CKelResBuf plain(&Sys());
  ASSERT_EQ(l.ToResBuf(&plain, 0), 1);
  plain.GoLast();
  EXPECT_EQ(plain.Type(), 5005);
  EXPECT_STREQ(plain.GetString(), "Z\xFCrich");
  plain.Rewind();
  EXPECT_GT(back.ReadResBuf(&plain, 0), 0);
  // With no brace in the chain, reading goes on to its end.
  EXPECT_EQ(plain.Chain(1), nullptr);
  EXPECT_EQ(back.Compare(&l), 0);
  plain.Rewind();
  // An element that is not a string now stands ahead of the names, and the read fails there.
  ASSERT_EQ(plain.InsertNewBefore(5003), 1);
  EXPECT_EQ(back.ReadResBuf(&plain, 0), 0);
  EXPECT_EQ(Sys().FindError(2, 27), 0);
  EXPECT_EQ(back.ReadResBuf(nullptr, 0), 0);
}

TEST_F(KelTest, StringListsFromAndToColumnNames) {
  CKelList* cols = Columns(Sys(), {1, 4});
  // The quotes are part of the name and must survive both conversions.
  static_cast<CKelColDsc*>(cols->At(1))->SetName("\"Two\"");
  CKelStrList names(&Sys());
  ASSERT_EQ(names.FromColumnNames(cols), 1);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_STREQ(names.At(0), "C");
  EXPECT_STREQ(names.At(1), "\"Two\"");
  CKelList* back = names.ToColumnList();
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->Count(), 2);
  EXPECT_EQ(back->BlockSize(), 10);
  EXPECT_STREQ(static_cast<CKelColDsc*>(back->At(1))->GetName(), "\"Two\"");
  delete back;
  CKelStrList empty(&Sys());
  // No names give no list at all, while a null column list counts as success with nothing to add.
  EXPECT_EQ(empty.ToColumnList(), nullptr);
  EXPECT_EQ(empty.FromColumnNames(nullptr), 1);
  cols->Append(new CKelStrList(&Sys()));
  // An entry that is not a column descriptor makes the whole conversion fail.
  EXPECT_EQ(names.FromColumnNames(cols), 0);
  delete cols;
}

TEST_F(KelTest, BufferAllocationAndGrowth) {
  CKelBuffer b(&Sys());
  EXPECT_EQ(b.Allocate(0), 0);
  EXPECT_EQ(Sys().FindError(1, 1), 0);
  ASSERT_EQ(b.Allocate(4), 1);
  std::memcpy(b.Data(), "abcd", 4);
  ASSERT_EQ(b.Grow(8), 1);
  EXPECT_EQ(b.Size(), 8);
  EXPECT_EQ(Bytes(b, 4), "abcd");
  // Makes the next allocation of this family fail, so the growth to 16 cannot get its memory.
  QdFailAllocation(QdFamily::kTable, 1);
  EXPECT_EQ(b.Grow(16), 0);
  EXPECT_EQ(Sys().FindError(2, 2), 0);
  // A failed Grow leaves size and content as they were, so the caller can go on using the buffer.
  EXPECT_EQ(b.Size(), 8);
  EXPECT_EQ(Bytes(b, 4), "abcd");
  CKelBuffer c(&Sys()), none(&Sys());
  ASSERT_EQ(c.CopyBytes(&b), 1);
  EXPECT_EQ(Bytes(c, 4), "abcd");
  // Copying an unallocated buffer succeeds and leaves the target unallocated too, dropping the
  // bytes it held; a null source fails.
  EXPECT_EQ(c.CopyBytes(&none), 1);
  EXPECT_FALSE(c.IsAllocated());
  EXPECT_EQ(c.CopyBytes(nullptr), 0);
}

}  // namespace
