// Tests of implementation-defined values and their shared byte blocks: the
// block's limits and sharing, copies and assignment of values, and the
// value record as the type frame carries it.
#include "tav/values/opaque.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/memory.h"
#include "tav/foundation/message.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/bit.h"
#include "tests/foundation/raised.h"
#include "tests/values/records.h"

namespace {

// Puts values through the record form a driver would use: ValueRecord writes the items, Made
// unmarshals them into a fresh CTavOpaque, and the tests look at the result through TypeName and
// RawBytes. Presence of item 0 means not null; item 1 is the native number, item 2 the type name
// and item 3 the bytes. The frame tests go one step further, from WriteFrame to ReadFrame, which
// builds a second value from the record inside the type frame. Sharing and release are judged by
// differences in TavLiveBlocks, so those tests take a count before the step they check.
std::string Narrow(const CTavUcStr& s) {
  std::string out;
  for (const char16_t* p = s.Text(); *p; ++p) out.push_back(char(*p));
  return out;
}

std::string TypeName(const CTavValue& v) {
  CTavUcStr s;
  v.PrintType(&s);
  return Narrow(s);
}

// Sizes the buffer by DataSize and expects one GetData call to fill it. A value without bytes
// gives an empty vector, and GetData is not called.
std::vector<uint8_t> RawBytes(const CTavValue& v) {
  std::vector<uint8_t> bytes(size_t(v.DataSize()));
  if (!bytes.empty()) {
    EXPECT_EQ(v.GetData(bytes.data(), 0, int32_t(bytes.size())), int32_t(bytes.size()));
  }
  return bytes;
}

// Gives 1, 2, 3 and so on, so a byte tells its position: the byte at offset 8 is 9. The cast
// wraps, so index 255 holds 0 and index 256 starts again at 1.
std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i + 1);
  return bytes;
}

// The record a driver's value would arrive in: not NULL unless `null`.
std::vector<uint8_t> ValueRecord(int32_t native, const char16_t* name, const std::vector<uint8_t>& bytes,
                                 bool null = false) {
  // WriteRecord runs this lambda twice, once to size the record and once to write it, so it has to
  // put the same items both times.
  return WriteRecord([&](CTavMessage& m) {
    // A null value is told by the absence of item 0, not by a number stored in it.
    if (!null) m.PutLong(0, 0);
    m.PutLong(1, native);
    if (name) m.PutUcStr(2, CTavUcStr(name));
    // An empty vector leaves item 3 out altogether. An item 3 of size zero would be something
    // else: a record that Unmarshal refuses.
    if (!bytes.empty()) m.PutBytes(3, bytes.data(), uint32_t(bytes.size()));
  });
}

// An opaque value read from such a record.
std::unique_ptr<CTavOpaque> Made(int32_t native, const char16_t* name, const std::vector<uint8_t>& bytes,
                                 bool null = false) {
  // The record dies when this function returns, while the tests read the bytes later, so the value
  // must have copied them out.
  std::vector<uint8_t> record = ValueRecord(native, name, bytes, null);
  auto v = std::make_unique<CTavOpaque>();
  EXPECT_EQ(v->Unmarshal(record.data(), uint32_t(record.size())), 1);
  return v;
}

// A frame without a record leaves the value as its constructor made it: NULL, number 0 and no
// name.
std::unique_ptr<CTavOpaque> ReadFrame(const Frame& f) {
  EXPECT_EQ(f.code, kTavTypeOpaque);
  auto v = std::make_unique<CTavOpaque>();
  if (!f.record.empty()) {
    EXPECT_EQ(v->Unmarshal(f.record.data(), uint32_t(f.record.size())), 1);
  }
  return v;
}

// A value that calls itself opaque without being an implementation-defined
// value, as a row does.
class RowLike : public CTavValue {
 public:
  // Not null and with a block of three zero bytes attached, so an Assign that went by those signs
  // alone would find something to take.
  RowLike() {
    SetNotNull();
    SetAttached(new CTavByteBlock(3, nullptr));
  }
  CTavValue* Clone() const override { return new RowLike(*this); }
  uint32_t MarshalSize() override { return 0; }
  uint32_t Marshal(uint8_t*, uint32_t) override { return 0; }
  int Unmarshal(const uint8_t*, uint32_t) override { return 1; }
  int32_t TypeCode() const override { return kTavTypeRow; }
  int32_t NativeCode() const override { return -2; }
  // Answers 1 although TypeCode says row, so this flag alone cannot tell the source of an
  // assignment apart from a real CTavOpaque.
  int IsOpaque() const override { return 1; }
  int PrintType(CTavUcStr*) const override { return 1; }
  int PrintLiteral(CTavUcStr*) const override { return 1; }
};

}  // namespace

// --- Byte blocks -------------------------------------------------------------------

TEST(ByteBlock, HoldsOneTo4096BytesAndNothingOutsideThatRange) {
  struct Case {
    const char* name;
    int32_t length;
    // The Length expected afterwards. A length out of range gives an empty block and not a clipped
    // one: 4097 ends as 0, not as 4096.
    int32_t held;
  } cases[] = {
      {"one byte", 1, 1},
      {"largest", 4096, 4096},
      {"empty", 0, 0},
      {"one too many", 4097, 0},
      {"negative", -3, 0},
  };
  for (const Case& c : cases) {
    // For lengths 0 and -3 one byte is still made, so the pointer is not null and the refusal can
    // only come from the length. For 4097 the source really has that many bytes.
    std::vector<uint8_t> bytes = Counting(c.length > 0 ? size_t(c.length) : 1);
    CTavByteBlock block(c.length, bytes.data());
    EXPECT_EQ(block.Length(), c.held) << c.name;
  }
  CTavByteBlock none;
  EXPECT_EQ(none.Length(), 0);
  uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_EQ(none.Read(out, 0, 4), 0);
}

TEST(ByteBlock, WithoutBytesTheRecordHoldsZeros) {
  CTavByteBlock block(4, nullptr);
  // Filled with nines, so the zeros compared below must have been written by Read.
  uint8_t out[4] = {9, 9, 9, 9};
  ASSERT_EQ(block.Read(out, 0, 4), 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(4, 0));
}

TEST(ByteBlock, ReadCopiesWhatLiesFromTheOffsetOn) {
  const std::vector<uint8_t> bytes = Counting(10);
  CTavByteBlock block(10, bytes.data());
  struct Case {
    const char* name;
    // The count copied is the smaller of size and what is left after the offset: offset 8 of 10
    // bytes leaves 2, so a request for 5 copies 2, starting with the byte 9.
    int32_t offset, size, copied;
    uint8_t first;
  } cases[] = {
      {"all", 0, 10, 10, 1},
      {"offset 8 size 5", 8, 5, 2, 9},
      {"offset at the end", 10, 5, 0, 0xEE},
      {"negative offset", -1, 5, 0, 0xEE},
      {"size zero", 0, 0, 0, 0xEE},
      {"size negative", 0, -4, 0, 0xEE},
  };
  for (const Case& c : cases) {
    // Larger than the longest copy of 10 bytes, so out[c.copied] stays inside the array in every
    // case.
    uint8_t out[16];
    std::fill(out, out + 16, 0xEE);
    EXPECT_EQ(block.Read(out, c.offset, c.size), c.copied) << c.name;
    // Where nothing is copied, the expected first byte is the filler 0xEE, which shows that a
    // refused read leaves the buffer alone.
    EXPECT_EQ(out[0], c.first) << c.name;
    EXPECT_EQ(out[c.copied], 0xEE) << c.name;  // nothing past the count
  }
  EXPECT_EQ(block.Read(nullptr, 0, 4), 0);
}

TEST(ByteBlock, ClonesShareTheRecordUntilTheLastOneGoes) {
  // Taken before the first allocation, so the count can be compared with it again once both blocks
  // are gone.
  const int32_t before = TavLiveBlocks();
  const std::vector<uint8_t> bytes = Counting(6);
  auto* block = new CTavByteBlock(6, bytes.data());
  std::unique_ptr<CTavObject> clone(block->Clone());
  const int32_t whileShared = TavLiveBlocks();
  // Two block objects and one record.
  EXPECT_EQ(whileShared - before, 3);
  delete block;
  // Only the deleted block object goes. The record stays because the clone still refers to it, so
  // the count falls from 3 above the start to 2.
  EXPECT_EQ(TavLiveBlocks(), whileShared - 1);
  auto* copy = dynamic_cast<CTavByteBlock*>(clone.get());
  ASSERT_TRUE(copy);
  uint8_t out[6] = {};
  ASSERT_EQ(copy->Read(out, 0, 6), 6);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), bytes);
  clone.reset();
  // The last holder takes the record with it, so the remaining two go together.
  EXPECT_EQ(TavLiveBlocks(), before);
}

// --- Values ---------------------------------------------------------------------------

TEST(Opaque, DefaultIsANullValueOfNoNameAndNoBytes) {
  CTavOpaque v;
  EXPECT_EQ(v.IsNull(), 1);
  EXPECT_EQ(v.TypeCode(), kTavTypeOpaque);
  EXPECT_EQ(v.NativeCode(), 0);
  EXPECT_EQ(v.IsOpaque(), 1);
  // The dot is printed even when there is no name to follow it.
  EXPECT_EQ(TypeName(v), ".");
  EXPECT_EQ(v.DataSize(), 0);
  uint8_t out[2] = {};
  EXPECT_EQ(v.GetData(out, 0, 2), 0);
}

TEST(Opaque, HasNoTextFormAndIsComparableWithNothing) {
  std::unique_ptr<CTavOpaque> v = Made(7, u"GEOM", Counting(3));
  // Equal to v in number, name and bytes, so the refusals below do not come from a difference
  // between the two.
  std::unique_ptr<CTavOpaque> w = Made(7, u"GEOM", Counting(3));
  char text[8] = "x";
  EXPECT_EQ(v->GetText(text, 8), 0);
  CTavUcStr s;
  EXPECT_EQ(v->GetString(&s), 0);
  int32_t n = 0;
  EXPECT_EQ(v->GetLong(&n), 0);
  EXPECT_EQ(v->SetText("12", 3), 0);
  EXPECT_EQ(v->IsComparable(w.get()), 0);
  EXPECT_EQ(v->IsAssignable(w.get()), 0);
  EXPECT_EQ(v->ConcatType(w.get()), nullptr);
  // Holds text beforehand, so a length of 0 shows that PrintLiteral emptied the string while still
  // answering 1.
  CTavUcStr literal(u"old");
  EXPECT_EQ(v->PrintLiteral(&literal), 1);
  EXPECT_EQ(literal.Length(), 0);
}

TEST(Opaque, PrintTypeIsADotAndTheTypeName) {
  CTavOpaque v;
  v.SetTypeName(CTavUcStr(u"GEOM"));
  EXPECT_EQ(TypeName(v), ".GEOM");
  // A missing target string is answered with 0.
  EXPECT_EQ(v.PrintType(nullptr), 0);
}

TEST(Opaque, CloneSharesTheBytesAndOutlivesTheOriginal) {
  std::unique_ptr<CTavOpaque> v = Made(12, u"BLOB", Counting(10));
  std::unique_ptr<CTavValue> clone(v->Clone());
  ASSERT_TRUE(clone);
  // Counted while both values exist. Destroying the original must lower the count, yet leave the
  // shared bytes readable through the clone.
  const int32_t live = TavLiveBlocks();
  v.reset();
  EXPECT_LT(TavLiveBlocks(), live);
  EXPECT_EQ(clone->IsNull(), 0);
  EXPECT_EQ(clone->NativeCode(), 12);
  EXPECT_EQ(TypeName(*clone), ".BLOB");
  EXPECT_EQ(RawBytes(*clone), Counting(10));
}

TEST(Opaque, CloneOfANullValueKeepsNumberAndName) {
  std::unique_ptr<CTavOpaque> v = Made(7, u"GEOM", {}, true);
  std::unique_ptr<CTavValue> clone(v->Clone());
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->IsNull(), 1);
  EXPECT_EQ(clone->NativeCode(), 7);
  EXPECT_EQ(TypeName(*clone), ".GEOM");
}

TEST(Opaque, ClearDropsNameAndBytesButNotNumberOrNullFlag) {
  std::unique_ptr<CTavOpaque> v = Made(5, u"X", Counting(4));
  v->Clear();
  // Having no bytes is not the same as being NULL: after Clear the value is not null and has a
  // DataSize of 0.
  EXPECT_EQ(v->IsNull(), 0);
  EXPECT_EQ(v->NativeCode(), 5);
  EXPECT_EQ(TypeName(*v), ".");
  EXPECT_EQ(v->DataSize(), 0);
  // The block itself is detached, not merely left in place with a length of 0.
  EXPECT_EQ(v->Attached(), nullptr);
}

TEST(Opaque, AssignTakesEverythingFromAnotherOpaqueValueOnly) {
  std::unique_ptr<CTavOpaque> source = Made(9, u"POINT", Counting(8));
  CTavOpaque target;
  ASSERT_EQ(target.Assign(source.get()), 1);
  EXPECT_EQ(target.IsNull(), 0);
  EXPECT_EQ(target.NativeCode(), 9);
  EXPECT_EQ(TypeName(target), ".POINT");
  EXPECT_EQ(RawBytes(target), Counting(8));
  // From here on the target alone keeps the bytes alive, so it must hold its own share of them.
  source.reset();
  EXPECT_EQ(RawBytes(target), Counting(8));
  // Self-assignment has to leave the bytes in place; letting go of the old block before taking the
  // source's would lose them here.
  EXPECT_EQ(target.Assign(&target), 1);
  EXPECT_EQ(RawBytes(target), Counting(8));
}

TEST(Opaque, AssignFromANullOpaqueValueMakesTheTargetNull) {
  std::unique_ptr<CTavOpaque> target = Made(9, u"POINT", Counting(8));
  std::unique_ptr<CTavOpaque> null = Made(3, u"LINE", {}, true);
  // The number and name of the null source are still taken over, while the target's eight bytes
  // must go, since the source has none to replace them.
  ASSERT_EQ(target->Assign(null.get()), 1);
  EXPECT_EQ(target->IsNull(), 1);
  EXPECT_EQ(target->NativeCode(), 3);
  EXPECT_EQ(TypeName(*target), ".LINE");
  EXPECT_EQ(target->DataSize(), 0);
}

TEST(Opaque, AssignFromAnythingElseAnswersZeroAndChangesNothing) {
  // Given a real content of eight bits, so it is refused for its type and not for being empty.
  CTavBit bit(8);
  ASSERT_EQ(bit.SetHexText("FF", 2, nullptr), 1);
  RowLike row;
  struct Case {
    const char* name;
    const CTavValue* source;
  } cases[] = {{"bit value", &bit}, {"row", &row}, {"null pointer", nullptr}};
  for (const Case& c : cases) {
    // A fresh target for each case, so a change made by one source cannot hide behind the next.
    std::unique_ptr<CTavOpaque> target = Made(9, u"POINT", Counting(8));
    EXPECT_EQ(target->Assign(c.source), 0) << c.name;
    EXPECT_EQ(target->IsNull(), 0) << c.name;
    EXPECT_EQ(target->NativeCode(), 9) << c.name;
    EXPECT_EQ(TypeName(*target), ".POINT") << c.name;
    EXPECT_EQ(RawBytes(*target), Counting(8)) << c.name;
  }
}

// --- Value record ------------------------------------------------------------------

TEST(OpaqueRecord, NullValueWritesNumberAndNameOnly) {
  std::unique_ptr<CTavOpaque> v = Made(7, u"GEOM", {}, true);
  Frame f = WriteFrame(*v);
  // Opens the record item by item. Reading it back into a value would not show whether an item was
  // left out or written with its default.
  CTavMessage r;
  r.AttachRecord(f.record.data(), uint32_t(f.record.size()));
  EXPECT_EQ(r.Find(0), 0);
  EXPECT_EQ(r.Find(1), 1);
  EXPECT_EQ(r.Find(2), 1);
  EXPECT_EQ(r.Find(3), 0);
  std::unique_ptr<CTavOpaque> back = ReadFrame(f);
  EXPECT_EQ(back->IsNull(), 1);
  EXPECT_EQ(back->NativeCode(), 7);
  EXPECT_EQ(TypeName(*back), ".GEOM");
}

TEST(OpaqueRecord, BytesTravelOnlyForNativeNumbersFrom0To3999) {
  struct Case {
    const char* name;
    int32_t native;
    // Whether item 3 is expected in the record. The pair 3999 and 4000 sits on either side of the
    // upper limit, and 0 and -1 on either side of the lower one.
    bool sent;
  } cases[] = {
      {"zero", 0, true},     {"largest sent", 3999, true}, {"4000", 4000, false},
      {"negative", -1, false}, {"large", 100000, false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CTavOpaque> v = Made(c.native, u"T", Counting(10));
    // The value holds its ten bytes whatever its number, so an item 3 missing below was left out
    // by the writing side.
    ASSERT_EQ(v->DataSize(), 10) << c.name;
    Frame f = WriteFrame(*v);
    CTavMessage r;
    r.AttachRecord(f.record.data(), uint32_t(f.record.size()));
    EXPECT_EQ(r.Find(3), c.sent ? 1 : 0) << c.name;
    std::unique_ptr<CTavOpaque> back = ReadFrame(f);
    // A value whose bytes were not sent still arrives as not null, with its number and an empty
    // content, so a receiver cannot take missing bytes for NULL.
    EXPECT_EQ(back->IsNull(), 0) << c.name;
    EXPECT_EQ(back->NativeCode(), c.native) << c.name;
    EXPECT_EQ(RawBytes(*back), c.sent ? Counting(10) : std::vector<uint8_t>{}) << c.name;
  }
}

TEST(OpaqueRecord, RoundTripsTheLargestBlock) {
  // The null name leaves item 2 out, so the name comes back empty and the type prints as a lone
  // dot.
  std::unique_ptr<CTavOpaque> v = Made(1, nullptr, Counting(4096));
  std::unique_ptr<CTavOpaque> back = ReadFrame(WriteFrame(*v));
  EXPECT_EQ(TypeName(*back), ".");
  EXPECT_EQ(RawBytes(*back), Counting(4096));
}

TEST(OpaqueRecord, MarshalNeverWritesPastTheCapacity) {
  std::unique_ptr<CTavOpaque> v = Made(1, u"T", Counting(40));
  const uint32_t size = v->MarshalSize();
  ASSERT_GT(size, 40u);
  // Eight filler bytes follow the room the record needs, so that writing beyond the end would
  // show.
  std::vector<uint8_t> buffer(size + 8, 0xEE);
  EXPECT_EQ(RaisedBy([&] { v->Marshal(buffer.data(), size - 1); }), kTavErrInternal);
  // Starts at size - 1, the first byte outside the capacity given. Bytes before it are not
  // checked, as a refused Marshal may have filled some of them.
  for (uint32_t i = size - 1; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << i;
  EXPECT_EQ(v->Marshal(buffer.data(), size), size);
}

TEST(OpaqueRecord, UnmarshalRefusesBadRecordsAndKeepsTheValue) {
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
  } cases[] = {
      {"block above its limit", ValueRecord(1, u"T", Counting(4097))},
      {"empty block",
       WriteRecord([](CTavMessage& m) {
         // Item 3 is present but holds no bytes. Leaving the item out is valid; sending it empty
         // is not.
         m.PutLong(0, 0);
         m.PutBytes(3, nullptr, 0);
       })},
      {"number of the wrong type", WriteRecord([](CTavMessage& m) { m.PutString(1, "7"); })},
      {"name of the wrong type", WriteRecord([](CTavMessage& m) { m.PutString(2, "GEOM"); })},
      {"bytes of the wrong type", WriteRecord([](CTavMessage& m) { m.PutLong(3, 5); })},
      {"malformed", {1, 2, 3, 4, 5, 0, 0}},
  };
  for (const Case& c : cases) {
    // Starts from a value with every part set, so a part changed before the record was refused
    // would show in the checks below.
    std::unique_ptr<CTavOpaque> v = Made(9, u"POINT", Counting(8));
    EXPECT_EQ(RaisedBy([&] { v->Unmarshal(c.record.data(), uint32_t(c.record.size())); }), kTavErrInternal)
        << c.name;
    EXPECT_EQ(v->IsNull(), 0) << c.name;
    EXPECT_EQ(v->NativeCode(), 9) << c.name;
    EXPECT_EQ(TypeName(*v), ".POINT") << c.name;
    EXPECT_EQ(RawBytes(*v), Counting(8)) << c.name;
  }
}

TEST(OpaqueRecord, UnmarshalReplacesEverythingTheRecordDoesNotCarry) {
  std::unique_ptr<CTavOpaque> v = Made(9, u"POINT", Counting(8));
  // Carries the number 4 alone. The null flag, the name and the bytes must fall back to their
  // defaults instead of staying as POINT left them.
  std::vector<uint8_t> record = ValueRecord(4, nullptr, {}, true);
  ASSERT_EQ(v->Unmarshal(record.data(), uint32_t(record.size())), 1);
  EXPECT_EQ(v->IsNull(), 1);
  EXPECT_EQ(v->NativeCode(), 4);
  EXPECT_EQ(TypeName(*v), ".");
  EXPECT_EQ(v->DataSize(), 0);
}
