// Tests of the message record: exact wire bytes, sizing and writing passes,
// nested records, the limits that refuse a put, and the checked reader over
// hostile records (each held in a heap block of exactly its size, so that
// the sanitizer build catches any read past it).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tav/foundation/message.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tests/foundation/raised.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A heap copy of exactly bytes.size() bytes.
struct Exact {
  // Owns its copy, so a temporary vector can be passed in. With no bytes the copy is skipped,
  // because the data pointer of an empty vector may be null, while memcpy needs valid pointers
  // even for length 0.
  explicit Exact(const Bytes& bytes) : size(static_cast<uint32_t>(bytes.size())), data(new uint8_t[bytes.size()]) {
    if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
  }
  uint32_t size;
  std::unique_ptr<uint8_t[]> data;
};

// The 8 bytes in front of each record: a fixed marker and the total length, low byte first. The
// total counts the header itself, so Header(31) ends in 31, 0, 0, 0. Tests pass wrong totals on
// purpose to build damaged records.
Bytes Header(uint32_t total) {
  return {0x04, 0x03, 0x02, 0x01, static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8),
          static_cast<uint8_t>(total >> 16), static_cast<uint8_t>(total >> 24)};
}

// A record holding `items`, with a correct total length.
Bytes Record(const Bytes& items) {
  // One item of 8 bytes gives a total of 16.
  Bytes r = Header(static_cast<uint32_t>(items.size() + 8));
  r.insert(r.end(), items.begin(), items.end());
  return r;
}

using Writer = std::function<void(CTavMessage&)>;

// Runs `write` in a sizing pass and then in a writing pass into a buffer of
// exactly the size, prefilled with `fill`; answers the bytes.
Bytes WriteTwoPasses(const Writer& write, uint8_t fill = 0xCC) {
  // The writer runs twice on the same message object, so it must put the same items each time; a
  // writer that changes state between calls would make the lengths disagree.
  CTavMessage m;
  // Attaching null starts a sizing pass: puts advance the length and store nothing.
  m.Attach(nullptr);
  write(m);
  const uint32_t size = m.Length();
  // The prefill makes a byte that the writing pass leaves out visible as the fill value in the
  // caller's comparison.
  Bytes buffer(size, fill);
  // The capacity is exactly the computed size, so a writing pass that needs one byte more is
  // refused and the length check below fails.
  m.Attach(buffer.data(), size);
  write(m);
  EXPECT_EQ(m.Length(), size) << "sizing and writing passes disagree";
  return buffer;
}

// ---------------------------------------------------------------------------
// Wire layout
// ---------------------------------------------------------------------------

TEST(MessageLayout, ConstructedOrAttachedMessageHasLengthZeroAndWritesNoHeader) {
  CTavMessage m;
  // The header is counted with the first item, so a message without items has length 0 and not 8.
  EXPECT_EQ(m.Length(), 0u);
  EXPECT_EQ(m.Attach(nullptr), 1);
  EXPECT_EQ(m.Length(), 0u);
  Bytes buffer(16, 0xCC);
  EXPECT_EQ(m.Attach(buffer.data(), 16), 1);
  EXPECT_EQ(m.Length(), 0u);
  // Attaching touches no byte of the buffer; the marker and total appear with the first put.
  EXPECT_EQ(buffer, Bytes(16, 0xCC));
}

TEST(MessageLayout, SmallRecordHasExactBytes) {
  // The total of 31 is made of 8 for the header, 8 for the long, 9 for the string with its length
  // word and terminator, and 6 for the short.
  const Bytes bytes = WriteTwoPasses([](CTavMessage& m) {
    m.PutLong(0, 65537);
    m.PutString(5, "ab");
    m.PutUShort(0x1234, 0xBEEF);
  });
  const Bytes expected = {
      0x04, 0x03, 0x02, 0x01, 31, 0, 0, 0,              // marker, total 31
      0x00, 0x00, 0x07, 0x00, 0x01, 0x00, 0x01, 0x00,   // tag 0, type 7, 65537
      0x05, 0x00, 0x0A, 0x00, 0x03, 0x00, 'a', 'b', 0,  // tag 5, type 10, len 3
      0x34, 0x12, 0x04, 0x00, 0xEF, 0xBE,               // tag 0x1234, type 4
  };
  EXPECT_EQ(bytes, expected);
}

struct ItemLayoutCase {
  const char* name;
  Writer write;
  // Without the record header, which Record() adds with the matching total before the comparison.
  Bytes item;  // the one item's bytes after the header
};

TEST(MessageLayout, EachWriterProducesItsItemLayout) {
  // Items of types 1 to 9 are tag, type and data. Types 10 to 13 carry a 16-bit length word before
  // the data, and for texts that length includes the terminator: three UTF-16 units give 3 * 2 + 2
  // = 8. A null narrow string has length 0 and an empty one length 1, so they stay
  // distinguishable, while UTF-16 text without content has one form.
  const ItemLayoutCase cases[] = {
      {"PutChar low byte", [](CTavMessage& m) { m.PutChar(1, 0x1FF); }, {1, 0, 1, 0, 0xFF}},
      {"PutUChar", [](CTavMessage& m) { m.PutUChar(2, 200); }, {2, 0, 2, 0, 200}},
      {"PutShort negative", [](CTavMessage& m) { m.PutShort(3, -2); }, {3, 0, 3, 0, 0xFE, 0xFF}},
      {"PutUShort", [](CTavMessage& m) { m.PutUShort(4, 0x0102); }, {4, 0, 4, 0, 0x02, 0x01}},
      {"PutLong negative", [](CTavMessage& m) { m.PutLong(7, -1); }, {7, 0, 7, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"PutInt is PutLong", [](CTavMessage& m) { m.PutInt(7, 0x01020304); }, {7, 0, 7, 0, 4, 3, 2, 1}},
      {"PutULong", [](CTavMessage& m) { m.PutULong(8, 0x80000000u); }, {8, 0, 8, 0, 0, 0, 0, 0x80}},
      {"PutUInt is PutULong", [](CTavMessage& m) { m.PutUInt(8, 5); }, {8, 0, 8, 0, 5, 0, 0, 0}},
      {"PutDouble 1.0", [](CTavMessage& m) { m.PutDouble(9, 1.0); },
       {9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"PutString with terminator", [](CTavMessage& m) { m.PutString(10, "hi"); },
       {10, 0, 10, 0, 3, 0, 'h', 'i', 0}},
      {"PutString null is length 0", [](CTavMessage& m) { m.PutString(10, nullptr); }, {10, 0, 10, 0, 0, 0}},
      {"PutString empty is one zero", [](CTavMessage& m) { m.PutString(10, ""); }, {10, 0, 10, 0, 1, 0, 0}},
      {"PutUcText three units", [](CTavMessage& m) { m.PutUcText(12, u"ab\u20AC", 3); },
       {12, 0, 12, 0, 8, 0, 'a', 0, 'b', 0, 0xAC, 0x20, 0, 0}},
      {"PutUcText reads only its units", [](CTavMessage& m) { m.PutUcText(12, u"abc", 1); },
       {12, 0, 12, 0, 4, 0, 'a', 0, 0, 0}},
      {"PutUcText empty is one zero unit", [](CTavMessage& m) { m.PutUcText(12, u"", 0); },
       {12, 0, 12, 0, 2, 0, 0, 0}},
      {"PutUcText without text is one zero unit", [](CTavMessage& m) { m.PutUcText(12, nullptr, 0); },
       {12, 0, 12, 0, 2, 0, 0, 0}},
      {"PutBytes", [](CTavMessage& m) { m.PutBytes(13, "\x01\x02", 2); }, {13, 0, 13, 0, 2, 0, 1, 2}},
      {"PutBytes empty", [](CTavMessage& m) { m.PutBytes(13, nullptr, 0); }, {13, 0, 13, 0, 0, 0}},
      {"PutItem of type 5", [](CTavMessage& m) { m.PutItem(5, 5, 4, "\x01\x00\x00\x00"); },
       {5, 0, 5, 0, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WriteTwoPasses(c.write), Record(c.item));
  }
}

TEST(MessageLayout, UcStrTravelsAsItsUnitsAndAZeroUnit) {
  const CTavUcStr empty;
  const CTavUcStr cleared(u"gone");
  // A copy that is emptied afterwards, to cover a string that once held text besides one that
  // never did. Both must give the same bytes.
  CTavUcStr emptied(cleared);
  emptied.Empty();
  const CTavUcStr three(u"x\u00FFz");
  struct Case {
    const char* name;
    const CTavUcStr* string;
    Bytes item;
  };
  const Case cases[] = {
      {"string without text", &empty, {12, 0, 12, 0, 2, 0, 0, 0}},
      {"emptied string", &emptied, {12, 0, 12, 0, 2, 0, 0, 0}},
      {"three characters", &three, {12, 0, 12, 0, 8, 0, 'x', 0, 0xFF, 0, 'z', 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WriteTwoPasses([&](CTavMessage& m) { m.PutUcStr(12, *c.string); }), Record(c.item));
  }
}

TEST(MessageLayout, MarkerIsWrittenOnlyWithTheFirstItemAndTotalAfterEveryItem) {
  Bytes buffer(40, 0xCC);
  CTavMessage m;
  m.Attach(buffer.data(), 40);
  m.PutLong(1, 1);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 8), Header(16));
  // Overwrites the marker after the first put. If the second put wrote the whole header again,
  // these bytes would change back.
  buffer[0] = buffer[1] = buffer[2] = buffer[3] = 0xEE;
  m.PutShort(2, 2);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), Bytes(4, 0xEE));
  // The first item brought the total to 8 + 8 = 16 and the short adds 6, so the total reads 22
  // after the second put.
  EXPECT_EQ(Bytes(buffer.begin() + 4, buffer.begin() + 8), Bytes({22, 0, 0, 0}));
  EXPECT_EQ(m.Length(), 22u);
  // The byte just behind the record keeps its prefill, so the put wrote nothing past its own item.
  EXPECT_EQ(buffer[22], 0xCC);
}

TEST(MessageLayout, SizingAndWritingPassesAgreeByteForByte) {
  const Writer write = [](CTavMessage& m) {
    m.PutLong(0, 65537);
    m.PutChar(1, -3);
    m.PutDouble(2, -0.1);
    m.PutString(3, "text");
    m.PutString(4, nullptr);
    m.PutUcText(5, u"\u00E9t\u00E9", 3);
    m.PutBytes(6, "raw", 3);
    m.PutULong(7, 0xFFFFFFFFu);
  };
  // The two runs differ in the prefill alone. A byte the writer skipped would be 0x00 in one
  // result and 0xFF in the other.
  const Bytes zeros = WriteTwoPasses(write, 0x00);
  const Bytes ones = WriteTwoPasses(write, 0xFF);
  EXPECT_EQ(zeros, ones);
  // One term for the header and one for each put, in order: the null string costs just its 6 bytes
  // of tag, type and length, and the three UTF-16 units cost 6 + 6 + 2 = 14. The sum is 81.
  EXPECT_EQ(zeros.size(), 8u + 8 + 5 + 12 + 11 + 6 + 14 + 9 + 8);
}

TEST(MessageLayout, ReservingBytesMovesPositionAndKeepsDataInPlace) {
  Bytes buffer(32, 0xCC);
  // Places the data before its item exists: 8 bytes of record header and 6 of tag, type and length
  // put the first variable item's data at offset 14.
  std::memcpy(buffer.data() + 8 + 6, "WXYZ", 4);
  CTavMessage m;
  m.Attach(buffer.data(), 32);
  ASSERT_EQ(m.NextItemData(), buffer.data() + 14);
  // Null data with a size reserves the bytes: the item's header is written around what is already
  // there, and the four letters stay as they are.
  EXPECT_EQ(m.PutBytes(3, nullptr, 4), 1);
  EXPECT_EQ(m.Length(), 8u + 6 + 4);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 18), Record({3, 0, 13, 0, 4, 0, 'W', 'X', 'Y', 'Z'}));
  EXPECT_EQ(m.ItemData(), buffer.data() + 14);
  EXPECT_EQ(m.ItemSize(), 4u);
}

TEST(MessageLayout, NextItemDataIsNullWithoutAWritableBufferOrRoom) {
  CTavMessage m;
  EXPECT_EQ(m.NextItemData(), nullptr);
  m.Attach(nullptr);
  EXPECT_EQ(m.NextItemData(), nullptr);
  EXPECT_EQ(m.NextItemCapacity(), 0u);

  Bytes buffer(20, 0);
  m.Attach(buffer.data(), 20);
  // The first variable item needs 8 + 6 = 14 bytes before its data, so 6 of the 20 remain.
  EXPECT_EQ(m.NextItemCapacity(), 20u - 14);
  m.PutLong(1, 1);  // 16 bytes used: an item header no longer fits
  // An item header of 6 bytes after the 16 used would end at 22, past the capacity of 20.
  EXPECT_EQ(m.NextItemData(), nullptr);
  EXPECT_EQ(m.NextItemCapacity(), 0u);

  // The same memory attached as a record is for reading, so there is no place to write an item.
  m.AttachRecord(buffer.data(), 20);
  EXPECT_EQ(m.NextItemData(), nullptr);

  Bytes big(100000, 0);
  m.Attach(big.data(), 100000);
  // 100000 - 14 bytes would be free, but the 16-bit length word caps one item at 65535.
  EXPECT_EQ(m.NextItemCapacity(), 65535u);
}

// ---------------------------------------------------------------------------
// Nested records
// ---------------------------------------------------------------------------

void WriteInner(CTavMessage& m) {
  // The inner record is 28 bytes long: 8 for the header, 8 for the long and 12 for the string.
  m.PutLong(0, 257);
  m.PutString(1, "inner");
}

// The outer record with the inner record at tag 4, as a sender writes it:
// in the sizing pass the inner object is sized, in the writing pass it
// writes itself in place.
void WriteOuter(CTavMessage& m) {
  m.PutLong(0, 65537);
  CTavMessage inner;
  // The answer is null in a sizing pass and also when the outer buffer has no room left. The inner
  // message is then merely sized, and in the second case the PutBytes below is refused for lack of
  // room.
  if (m.NextItemData()) {
    inner.Attach(m.NextItemData(), m.NextItemCapacity());
  } else {
    inner.Attach(nullptr);
  }
  // The inner record has to be complete before the outer item is put, because its length is known
  // only then. The outer message must not be written to in between, or the place handed out would
  // no longer be the next item's.
  WriteInner(inner);
  m.PutBytes(4, nullptr, inner.Length());
  m.PutLong(5, 9);
}

TEST(MessageNested, InnerRecordIsWrittenInPlaceAndReadBack) {
  const Bytes bytes = WriteTwoPasses(WriteOuter);
  Bytes inner = WriteTwoPasses(WriteInner);
  // One byte holds the inner length, 28, and the literal 0 after it is the high byte of the length
  // word; an inner record of 256 bytes or more would need both.
  Bytes expectedItems = {0, 0, 7, 0, 0x01, 0x00, 0x01, 0x00, 4, 0, 13, 0, static_cast<uint8_t>(inner.size()), 0};
  expectedItems.insert(expectedItems.end(), inner.begin(), inner.end());
  expectedItems.insert(expectedItems.end(), {5, 0, 7, 0, 9, 0, 0, 0});
  EXPECT_EQ(bytes, Record(expectedItems));

  Exact record(bytes);
  CTavMessage m;
  m.AttachRecord(record.data.get(), record.size);
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  // The pointer and size describe the item's data inside the outer record, which a second message
  // can then attach to as a record of its own.
  ASSERT_EQ(m.GetRecord(4, &data, &size), 1);
  EXPECT_EQ(size, inner.size());

  CTavMessage nested;
  nested.AttachRecord(data, size);
  int32_t version = 0;
  EXPECT_EQ(nested.GetLong(0, &version), 1);
  EXPECT_EQ(version, 257);
  const char* text = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(nested.GetString(1, &text, &length), 1);
  EXPECT_EQ(std::string(text, length), "inner");

  int32_t after = 0;
  // Reading through the nested message leaves the outer one untouched, so it still finds the item
  // behind the nested record.
  EXPECT_EQ(m.GetLong(5, &after), 1);
  EXPECT_EQ(after, 9);
}

TEST(MessageNested, EmptyInnerRecordReadsAsARecordWithoutItems) {
  const Bytes bytes = WriteTwoPasses([](CTavMessage& m) { m.PutBytes(4, nullptr, 0); });
  Exact record(bytes);
  CTavMessage m;
  m.AttachRecord(record.data.get(), record.size);
  // Values that are neither null nor zero, so the checks below show that GetRecord really set
  // both. The pointer is never followed.
  const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
  uint32_t size = 1;
  ASSERT_EQ(m.GetRecord(4, &data, &size), 1);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  CTavMessage nested;
  nested.AttachRecord(data, size);
  // Attaching null with size 0 is allowed and behaves as a record in which no tag is found.
  EXPECT_EQ(nested.Find(0), 0);
}

TEST(MessageNested, InnerWriterIsBoundedByTheOuterCapacity) {
  // Room for the outer header, one item header and 10 bytes of data. The inner string needs 8 + 6
  // + 9 = 23 bytes, so it is refused.
  Bytes buffer(8 + 6 + 10, 0xCC);
  CTavMessage outer;
  outer.Attach(buffer.data(), static_cast<uint32_t>(buffer.size()));
  CTavMessage inner;
  inner.Attach(outer.NextItemData(), outer.NextItemCapacity());
  EXPECT_EQ(RaisedBy([&] { inner.PutString(1, "too long"); }), kTavErrInternal);
  // Neither the inner nor the outer message has written a byte: the inner header would have come
  // with its first item, and that was refused.
  EXPECT_EQ(buffer, Bytes(buffer.size(), 0xCC));
}

// An object whose record holds the items `write` puts.
struct ItemsObject : CTavObject {
  // Takes the writer by value and keeps it, so the object does not depend on the lambda it was
  // made from.
  explicit ItemsObject(Writer w) : write(std::move(w)) {}
  // Runs the same writer as Marshal, which is what keeps the announced size and the written bytes
  // in agreement.
  uint32_t MarshalSize() override {
    CTavMessage m;
    m.Attach(nullptr);
    write(m);
    return m.Length();
  }
  // The capacity given by the caller bounds the writer; a put beyond it is refused by the message
  // and not by this class.
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override {
    CTavMessage m;
    m.Attach(buffer, capacity);
    write(m);
    return m.Length();
  }
  Writer write;
};

// A record put in place by the enclosing writer is byte for byte the one
// PutNested writes through an object of its own, in both passes: with
// items, with none (an empty item), nested twice, and as the last item of
// a buffer of exactly the record's size.
TEST(MessageNested, PutRecordWritesWhatPutNestedWrites) {
  // Holds a filled and an empty record of its own, so as the inner writer it produces records two
  // levels deep.
  const Writer twice = [](CTavMessage& m) {
    m.PutLong(0, 3);
    m.PutRecord(7, WriteInner);
    m.PutRecord(8, [](CTavMessage&) {});
  };
  const std::vector<std::pair<const char*, Writer>> cases = {
      {"items", WriteInner}, {"none", [](CTavMessage&) {}}, {"nested", twice}};
  for (const auto& c : cases) {
    const Writer& inner = c.second;
    SCOPED_TRACE(c.first);
    const Bytes nested = WriteTwoPasses([&](CTavMessage& m) {
      // An item in front, so that the nested records do not start right behind the outer header.
      m.PutLong(0, 65537);
      ItemsObject object(inner);
      m.PutNested(4, object);
      ItemsObject empty([](CTavMessage&) {});
      m.PutNested(5, empty);
    });
    const Bytes put = WriteTwoPasses([&](CTavMessage& m) {
      m.PutLong(0, 65537);
      // This runs in the sizing pass as well as in the writing pass, so the answer of 1 is checked
      // in both.
      EXPECT_EQ(m.PutRecord(4, inner), 1);
      EXPECT_EQ(m.PutRecord(5, [](CTavMessage&) {}), 1);
    });
    EXPECT_EQ(put, nested);
  }
}

// The nested record is bounded as PutNested's: past the capacity or past
// 65535 bytes it raises 0xA00C; a read-only record refuses it.
TEST(MessageNested, PutRecordIsBoundedAsPutNestedIs) {
  // The 10 bytes left for the nested record do not hold its 8-byte header and a string item of 15.
  Bytes buffer(8 + 6 + 10, 0xCC);
  CTavMessage m;
  m.Attach(buffer.data(), static_cast<uint32_t>(buffer.size()));
  EXPECT_EQ(RaisedBy([&] { m.PutRecord(1, [](CTavMessage& r) { r.PutString(1, "too long"); }); }), kTavErrInternal);

  // Each text alone fits an item. Together the record takes 8 + 2 * 40007 = 80022 bytes, more than
  // a length word can express.
  const std::string text(40000, 'x');
  const auto tooLarge = [&](CTavMessage& r) {
    r.PutString(1, text.c_str());
    r.PutString(2, text.c_str());
  };
  // With room for 200000 bytes the capacity cannot be the cause, so the refusal comes from the
  // limit of 65535 on the nested record.
  Bytes big(200000, 0);
  m.Attach(big.data(), static_cast<uint32_t>(big.size()));
  EXPECT_EQ(RaisedBy([&] { m.PutRecord(1, tooLarge); }), kTavErrInternal);
  // A sizing pass has no capacity to exceed, yet it must refuse too; otherwise a size would be
  // announced that no writing pass can produce.
  m.Attach(nullptr);
  EXPECT_EQ(RaisedBy([&] { m.PutRecord(1, tooLarge); }), kTavErrInternal);

  m.AttachRecord(big.data(), 16);
  EXPECT_EQ(RaisedBy([&] { m.PutRecord(1, WriteInner); }), kTavErrInternal);
}

// ---------------------------------------------------------------------------
// Limits: a refused put writes nothing
// ---------------------------------------------------------------------------

TEST(MessageLimits, VariableItemOf65535BytesIsAcceptedAndOf65536Refused) {
  // The terminator counts towards the limit: 65534 characters make an item of 65535 bytes, and one
  // more makes 65536. UTF-16 text has an even size, so 32766 units give 65534 bytes and 32767 give
  // 65536.
  const std::string text65534(65534, 'x');
  const std::string text65535(65535, 'x');
  const Bytes data(65536, 7);
  const std::u16string units32766(32766, u'y');
  const std::u16string units32767(32767, u'y');
  struct Case {
    const char* name;
    Writer write;
    bool accepted;
  };
  const Case cases[] = {
      {"bytes 65535", [&](CTavMessage& m) { m.PutBytes(1, data.data(), 65535); }, true},
      {"bytes 65536", [&](CTavMessage& m) { m.PutBytes(1, data.data(), 65536); }, false},
      {"reserved bytes 65536", [&](CTavMessage& m) { m.PutBytes(1, nullptr, 65536); }, false},
      {"string of 65534 characters", [&](CTavMessage& m) { m.PutString(1, text65534.c_str()); }, true},
      {"string of 65535 characters", [&](CTavMessage& m) { m.PutString(1, text65535.c_str()); }, false},
      {"UTF-16 text of 32766 units", [&](CTavMessage& m) { m.PutUcText(1, units32766.data(), 32766); }, true},
      {"UTF-16 text of 32767 units", [&](CTavMessage& m) { m.PutUcText(1, units32767.data(), 32767); }, false},
      {"PutItem of 65536", [&](CTavMessage& m) { m.PutItem(1, 13, 65536, data.data()); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sizing pass: a refused item leaves the length alone.
    CTavMessage sizing;
    sizing.Attach(nullptr);
    // An accepted item first, so that a refusal can be seen to leave the length at 8 + 8 = 16.
    sizing.PutLong(0, 1);
    EXPECT_EQ(RaisedBy([&] { c.write(sizing); }), c.accepted ? 0u : kTavErrInternal);
    if (!c.accepted) {
      EXPECT_EQ(sizing.Length(), 16u);
    }

    // Writing pass into a buffer with room to spare.
    Bytes buffer(70000, 0xCC);
    CTavMessage m;
    m.Attach(buffer.data(), static_cast<uint32_t>(buffer.size()));
    m.PutLong(0, 1);
    // Taken after the first item, so the comparison covers its bytes, the total length in the
    // header and the untouched rest.
    const Bytes before = buffer;
    EXPECT_EQ(RaisedBy([&] { c.write(m); }), c.accepted ? 0u : kTavErrInternal);
    if (c.accepted) {
      EXPECT_EQ(m.Length(), sizing.Length());
    } else {
      EXPECT_EQ(m.Length(), 16u);
      EXPECT_TRUE(buffer == before);
    }
  }
}

TEST(MessageLimits, PutPastTheCapacityRaisesAndWritesNothing) {
  struct Case {
    const char* name;
    Writer write;
  };
  const Case cases[] = {
      {"PutChar", [](CTavMessage& m) { m.PutChar(1, 1); }},
      {"PutShort", [](CTavMessage& m) { m.PutShort(1, 1); }},
      {"PutLong", [](CTavMessage& m) { m.PutLong(1, 1); }},
      {"PutDouble", [](CTavMessage& m) { m.PutDouble(1, 1); }},
      {"PutString", [](CTavMessage& m) { m.PutString(1, "abc"); }},
      {"PutString null", [](CTavMessage& m) { m.PutString(1, nullptr); }},
      {"PutUcText", [](CTavMessage& m) { m.PutUcText(1, u"abc", 3); }},
      {"PutBytes", [](CTavMessage& m) { m.PutBytes(1, "abcd", 4); }},
      {"PutBytes reserved", [](CTavMessage& m) { m.PutBytes(1, nullptr, 4); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // As the first item a put also brings the record header, so a refusal must hold back the
    // marker and total too. After an item, it must leave the existing total unchanged.
    for (bool first : {true, false}) {
      SCOPED_TRACE(first ? "as the first item" : "after an item");
      const Writer write = [&](CTavMessage& m) {
        if (!first) m.PutLong(0, 1);
        c.write(m);
      };
      CTavMessage sizing;
      sizing.Attach(nullptr);
      write(sizing);
      // The exact size serves as the boundary. A PutChar as the first item needs 8 + 5 = 13 bytes,
      // so it is tried with a capacity of 12 and then with 13.
      const uint32_t need = sizing.Length();

      Bytes buffer(need, 0xCC);
      CTavMessage m;
      // The buffer itself is one byte longer than the capacity stated here, so even a wrong write
      // of the last byte stays inside the vector and is caught by the comparison.
      m.Attach(buffer.data(), need - 1);
      if (!first) m.PutLong(0, 1);
      const Bytes before = buffer;
      const uint32_t length = m.Length();
      EXPECT_EQ(RaisedBy([&] { c.write(m); }), kTavErrInternal);
      EXPECT_TRUE(buffer == before);
      EXPECT_EQ(m.Length(), length);

      // Attaching again starts a new record in the same buffer; with the one missing byte granted,
      // the same puts succeed.
      m.Attach(buffer.data(), need);
      EXPECT_EQ(RaisedBy([&] { write(m); }), 0u);
      EXPECT_EQ(m.Length(), need);
    }
  }
}

TEST(MessageLimits, BadPutItemArgumentsRaise) {
  Bytes buffer(64, 0xCC);
  CTavMessage m;
  m.Attach(buffer.data(), 64);
  // The types in use are 1 to 13, so 0 and 14 are the nearest bad values on either side. Type 7
  // has a fixed size of 4, so a size of 2 contradicts it, and a unit count must not be negative.
  EXPECT_EQ(RaisedBy([&] { m.PutItem(1, 0, 1, "x"); }), kTavErrInternal);
  EXPECT_EQ(RaisedBy([&] { m.PutItem(1, 14, 1, "x"); }), kTavErrInternal);
  EXPECT_EQ(RaisedBy([&] { m.PutItem(1, 7, 2, "xx"); }), kTavErrInternal);
  EXPECT_EQ(RaisedBy([&] { m.PutUcText(1, u"x", -1); }), kTavErrInternal);
  // With each put refused, not even the record header was started.
  EXPECT_EQ(m.Length(), 0u);
  EXPECT_EQ(buffer, Bytes(64, 0xCC));
}

TEST(MessageLimits, ReadOnlyRecordRefusesEveryPut) {
  Bytes bytes = Record({1, 0, 7, 0, 5, 0, 0, 0});
  const Bytes before = bytes;
  CTavMessage m;
  m.AttachRecord(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(RaisedBy([&] { m.PutLong(2, 1); }), kTavErrInternal);
  // An empty item is refused as well: the refusal depends on how the message was attached, not on
  // the number of bytes.
  EXPECT_EQ(RaisedBy([&] { m.PutBytes(2, nullptr, 0); }), kTavErrInternal);
  // Attaching null as a record is not a sizing pass. Attach(nullptr) would count this put, while
  // AttachRecord(nullptr, 0) refuses it.
  m.AttachRecord(nullptr, 0);
  EXPECT_EQ(RaisedBy([&] { m.PutLong(2, 1); }), kTavErrInternal);
  EXPECT_EQ(m.Length(), 0u);
  EXPECT_EQ(bytes, before);
}

TEST(MessageLimits, RefusedPutWithoutATryLevelAnswersZero) {
  // Precondition of the test: inside a TRY level the refusal would leave the put by a raise and no
  // answer could be compared.
  ASSERT_EQ(TavInTry(), 0);
  CTavMessage m;
  m.Attach(nullptr);
  EXPECT_EQ(m.PutBytes(1, nullptr, 65536), 0);
  EXPECT_EQ(m.Length(), 0u);
  // A refusal does not stick; the next valid put on the same message is accepted.
  EXPECT_EQ(m.PutLong(1, 1), 1);
}

// ---------------------------------------------------------------------------
// Find and the checked getters
// ---------------------------------------------------------------------------

TEST(MessageFind, FindReturnsTheFirstOccurrence) {
  Exact record(WriteTwoPasses([](CTavMessage& m) {
    m.PutLong(1, 10);
    m.PutLong(2, 20);
    m.PutLong(1, 30);
  }));
  CTavMessage m;
  m.AttachRecord(record.data.get(), record.size);
  int32_t value = 0;
  // Tag 2 is read before tag 1, so the second lookup has to find an item that lies before the
  // current one. Of the two items with tag 1 it answers the first, 10, and not 30.
  EXPECT_EQ(m.GetLong(2, &value), 1);
  EXPECT_EQ(value, 20);
  EXPECT_EQ(m.GetLong(1, &value), 1);
  EXPECT_EQ(value, 10);
  EXPECT_EQ(m.Find(3), 0);
}

TEST(MessageFind, FindWithoutABufferReturnsZeroAndKeepsTheSizingPosition) {
  CTavMessage m;
  EXPECT_EQ(m.Find(0), 0);
  m.Attach(nullptr);
  m.PutLong(0, 1);
  // In a sizing pass the item was counted but never stored, so there is nothing to find.
  EXPECT_EQ(m.Find(0), 0);
  EXPECT_EQ(m.ItemData(), nullptr);
  EXPECT_EQ(m.ItemSize(), 0u);
  // The failed lookup leaves the sizing position alone, so further puts would go on from 16.
  EXPECT_EQ(m.Length(), 16u);
}

TEST(MessageFind, NullStringIsFoundWithNullDataAndSizeZero) {
  Bytes buffer = WriteTwoPasses([](CTavMessage& m) {
    m.PutLong(1, 1);
    m.PutString(7, nullptr);
  });
  EXPECT_EQ(buffer.size(), 8u + 8 + 6);
  CTavMessage m;
  m.Attach(buffer.data(), static_cast<uint32_t>(buffer.size()));
  // Makes an item with data current first, so the null below shows that finding the null string
  // replaced it.
  ASSERT_EQ(m.Find(1), 1);
  ASSERT_NE(m.ItemData(), nullptr);
  EXPECT_EQ(m.Find(7), 1);
  EXPECT_EQ(m.ItemData(), nullptr);
  EXPECT_EQ(m.ItemSize(), 0u);
  // Starting values that differ from the expected ones, so the checks show that both outputs were
  // set.
  const char* text = "untouched";
  uint32_t length = 99;
  EXPECT_EQ(m.GetString(7, &text, &length), 1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(length, 0u);
}

TEST(MessageFind, FindStopsAtAnItemOfUnknownType) {
  for (uint16_t type : {uint16_t{0}, uint16_t{14}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(type);
    Exact record(Record({1, 0, 7, 0, 1, 0, 0, 0,                                   // tag 1
                         2, 0, static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8), 0, 0,  // bad item
                         3, 0, 7, 0, 3, 0, 0, 0}));                                // tag 3 behind it
    CTavMessage m;
    m.AttachRecord(record.data.get(), record.size);
    EXPECT_EQ(m.Find(1), 1);
    // The unknown type gives no way to tell the item's size, so the walk cannot step over it. The
    // lookup answers 0 for the item itself and for the good item behind it, and raises nothing.
    EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(m.Find(2), 0); }), 0u);
    EXPECT_EQ(m.Find(3), 0);
    EXPECT_EQ(m.ItemData(), nullptr);
    EXPECT_EQ(m.ItemSize(), 0u);
  }
}

// Next walks every item Find can answer, in order, and stops where Find's
// walk stops; each getter then takes the item it made current.
TEST(MessageFind, NextWalksTheItemsInOrderAndStopsWhereFindStops) {
  Exact record(Record({1, 0, 7, 0, 1, 0, 0, 0,     // tag 1 = 1
                       3, 0, 7, 0, 3, 0, 0, 0,     // tag 3 = 3
                       1, 0, 7, 0, 2, 0, 0, 0,     // tag 1 again = 2
                       2, 0, 14, 0, 0, 0,          // an item of unknown type
                       4, 0, 7, 0, 4, 0, 0, 0}));  // behind it
  CTavMessage m;
  m.AttachRecord(record.data.get(), record.size);
  std::vector<std::pair<uint16_t, int32_t>> walked;
  uint16_t tag = 0;
  while (m.Next(&tag)) {
    int32_t value = 0;
    // The getter takes the current item, not the first one with that tag: for the third item it
    // reads 2, although the first item of tag 1 holds 1.
    EXPECT_EQ(m.GetLong(tag, &value), 1);
    walked.emplace_back(tag, value);
  }
  EXPECT_EQ(walked, (std::vector<std::pair<uint16_t, int32_t>>{{1, 1}, {3, 3}, {1, 2}}));
  EXPECT_EQ(m.ItemData(), nullptr);
  // Once the walk has ended, another call answers 0 again and does not start over.
  EXPECT_EQ(m.Next(&tag), 0);
  EXPECT_EQ(m.Find(4), 0);

  // Attaching starts the walk again; a bad header walks nothing.
  m.AttachRecord(record.data.get(), record.size);
  EXPECT_EQ(m.Next(&tag), 1);
  EXPECT_EQ(tag, 1);
  // The header still states the full length of 46 bytes, now one more than the buffer of 45, so
  // the whole record is refused and not just its last item.
  m.AttachRecord(record.data.get(), record.size - 1);
  EXPECT_EQ(m.Next(&tag), 0);
}

// Reads in any order answer what a scan from the first item answers: the
// first item of each tag (tags 0, 63, 64, 255 are noted, 256 and 0xFFFF
// scanned for), absent tags, and again after the record was written on.
TEST(MessageFind, ReadsInAnyOrderFindTheFirstItemOfEachTag) {
  // The values count up from 1, so each item can be told apart and 0 is free to mean that a tag is
  // absent. Tags 5, 64 and 256 occur twice, and the first item must win each time.
  const std::vector<std::pair<uint16_t, int32_t>> items = {
      {5, 1}, {0, 2}, {63, 3}, {5, 4}, {64, 5}, {256, 6}, {255, 7}, {0xFFFF, 8}, {256, 9}, {64, 10}};
  Bytes buffer = WriteTwoPasses([&](CTavMessage& m) {
    for (const auto& [tag, value] : items) m.PutLong(tag, value);
  });
  // The expected answer: the value of the first item with the tag, 0 none.
  auto first = [&](uint16_t tag) {
    for (const auto& [t, value] : items)
      if (t == tag) return value;
    return 0;
  };
  // Rising, falling and mixed orders with repeated and absent tags such as 1, 2 and 7, so a lookup
  // may need an item before or behind those already walked, or one seen before.
  const std::vector<std::vector<uint16_t>> orders = {
      {0, 5, 63, 64, 255, 256, 0xFFFF, 7},
      {0xFFFF, 256, 255, 64, 63, 5, 0, 1},
      {7, 5, 5, 64, 0, 64, 256, 63, 256},
      {64, 1, 255, 0, 2, 5},
  };
  for (const auto& order : orders) {
    // A new message for each order, so that no lookup profits from what an earlier order had
    // already found.
    CTavMessage m;
    m.AttachRecord(buffer.data(), static_cast<uint32_t>(buffer.size()));
    for (uint16_t tag : order) {
      SCOPED_TRACE(tag);
      const int32_t want = first(tag);
      ASSERT_EQ(m.Find(tag), want != 0 ? 1 : 0);
      if (want != 0) {
        int32_t value = 0;
        ASSERT_EQ(m.GetLong(tag, &value), 1);
        EXPECT_EQ(value, want);
      }
    }
  }
  // A record read and then written on is read anew.
  Bytes grown(buffer.size() + 8, 0);
  CTavMessage m;
  m.Attach(grown.data(), static_cast<uint32_t>(grown.size()));
  m.PutLong(9, 1);
  // The tag is absent at this point. The put that follows must not be hidden by this answer, nor
  // may it overwrite tag 9, although a lookup has moved through the record in between.
  EXPECT_EQ(m.Find(3), 0);
  m.PutLong(3, 33);
  int32_t value = 0;
  ASSERT_EQ(m.GetLong(3, &value), 1);
  EXPECT_EQ(value, 33);
  ASSERT_EQ(m.GetLong(9, &value), 1);
  EXPECT_EQ(value, 1);
}

// A noted item whose bytes changed in a shared buffer is not trusted: the
// tag is looked for again.
TEST(MessageFind, ANoteIsTrustedOnlyWhileItsItemKeepsItsTag) {
  Bytes buffer = WriteTwoPasses([](CTavMessage& m) {
    m.PutLong(1, 10);
    m.PutLong(2, 20);
    m.PutLong(3, 30);
  });
  CTavMessage m;
  m.AttachRecord(buffer.data(), static_cast<uint32_t>(buffer.size()));
  // Walks to the last item, after which the places of the items may be noted.
  ASSERT_EQ(m.Find(3), 1);
  // The peer rewrites the first item as a second item of tag 3.
  buffer[8] = 3;
  int32_t value = 0;
  // The item once noted for tag 1 now carries tag 3, so tag 1 is gone. The first item of tag 3 is
  // now the one at the front, which holds 10, and not the earlier answer of 30.
  EXPECT_EQ(m.Find(1), 0);
  ASSERT_EQ(m.GetLong(3, &value), 1);
  EXPECT_EQ(value, 10);
}

// A getter right after the Find of its tag takes that item (still the first
// of its tag, still type-checked); after any other Find it looks again.
TEST(MessageFind, AGetterAfterTheFindOfItsTagTakesThatItem) {
  // Tag 3 occurs twice, so a getter that went on from the found item instead of taking it would
  // read 31.
  Bytes buffer = WriteTwoPasses([](CTavMessage& m) {
    m.PutLong(1, 10);
    m.PutString(2, "two");
    m.PutLong(3, 30);
    m.PutLong(3, 31);
  });
  struct Case {
    const char* name;
    std::vector<uint16_t> finds;  // before GetLong(get)
    uint16_t get;
    bool read;
    int32_t value;
  };
  const Case cases[] = {
      {"same tag", {3}, 3, true, 30},
      {"another tag in between", {3, 1}, 3, true, 30},
      {"a failed find in between", {3, 9}, 3, true, 30},
      {"no find", {}, 3, true, 30},
      {"item of another type", {2}, 2, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavMessage m;
    m.AttachRecord(buffer.data(), static_cast<uint32_t>(buffer.size()));
    for (uint16_t tag : c.finds) m.Find(tag);
    int32_t value = 0;
    // Being the current item does not bypass the type check: GetLong on the string of tag 2 raises
    // and leaves the value at 0.
    EXPECT_EQ(RaisedBy([&] { m.GetLong(c.get, &value); }), c.read ? 0u : kTavErrInternal);
    EXPECT_EQ(value, c.value);
  }
}

TEST(MessageFind, FixedItemsAreReadFromUnalignedAddresses) {
  // The char item takes 5 bytes, which shifts those behind it. The short's data starts at offset
  // 17, the longs' at 23 and 31 and the double's at 39, so none of them is aligned for its type.
  Exact record(WriteTwoPasses([](CTavMessage& m) {
    m.PutChar(1, -5);
    m.PutShort(2, -300);
    m.PutLong(3, -70000);
    // Above the largest int32_t, so a detour through a signed value would show.
    m.PutULong(4, 4000000000u);
    m.PutDouble(5, -2.5);
    m.PutUShort(6, 65535);
    m.PutUChar(7, 250);
  }));
  CTavMessage m;
  m.AttachRecord(record.data.get(), record.size);
  int8_t c = 0;
  int16_t s = 0;
  int32_t l = 0;
  uint32_t ul = 0;
  double d = 0;
  uint16_t us = 0;
  uint8_t uc = 0;
  EXPECT_EQ(m.GetChar(1, &c), 1);
  EXPECT_EQ(m.GetShort(2, &s), 1);
  EXPECT_EQ(m.GetLong(3, &l), 1);
  EXPECT_EQ(m.GetULong(4, &ul), 1);
  EXPECT_EQ(m.GetDouble(5, &d), 1);
  EXPECT_EQ(m.GetUShort(6, &us), 1);
  EXPECT_EQ(m.GetUChar(7, &uc), 1);
  EXPECT_EQ(c, -5);
  EXPECT_EQ(s, -300);
  EXPECT_EQ(l, -70000);
  EXPECT_EQ(ul, 4000000000u);
  EXPECT_EQ(d, -2.5);
  EXPECT_EQ(us, 65535);
  EXPECT_EQ(uc, 250);
}

TEST(MessageFind, UcTextIsCopiedOutFromAnOddAddress) {
  Exact record(WriteTwoPasses([](CTavMessage& m) {
    // The char item ends at offset 13 and the text's header takes 6 more bytes, so its units begin
    // at offset 19.
    m.PutChar(1, 0);
    m.PutUcText(2, u"\u00C5bc", 3);
  }));
  CTavMessage m;
  m.AttachRecord(record.data.get(), record.size);
  const uint8_t* bytes = nullptr;
  int32_t units = 0;
  // The text is handed out as bytes because a char16_t pointer to an odd address would be
  // misaligned. The unit count leaves out the terminator.
  ASSERT_EQ(m.GetUcText(2, &bytes, &units), 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 2, 1u);
  ASSERT_EQ(units, 3);
  char16_t out[3] = {};
  // Copies exactly the counted units and no terminator; the array has room for just these three.
  CTavMessage::CopyUcUnits(bytes, units, out);
  EXPECT_EQ(std::u16string(out, 3), u"\u00C5bc");
}

// GetUcStr reads the units before the first zero unit into the string,
// whatever their alignment, into a string that held a longer or a shorter
// text, and leaves the string as it was when the item is refused.
TEST(MessageFind, UcStrIsReadWholeFromAnyAddress) {
  std::u16string longText;
  // Each seventh character has a nonzero high byte, so a copy that kept only the low bytes would
  // be noticed.
  for (int i = 0; i < 300; ++i) longText.push_back(char16_t(u'A' + i % 26 + (i % 7 == 0 ? 0x100 : 0)));
  // Built from pieces because a string made from one literal would end at the inner zero.
  const std::u16string inner = std::u16string(u"ab") + char16_t(0) + u"cd";
  Exact record(WriteTwoPasses([&](CTavMessage& m) {
    m.PutChar(1, 0);  // the texts after it start at odd addresses
    m.PutUcText(2, u"\u00C5bc\u20AC", 4);
    m.PutUcText(3, longText.data(), int32_t(longText.size()));
    m.PutUcText(4, nullptr, 0);
    m.PutUcText(5, inner.data(), int32_t(inner.size()));
    m.PutLong(6, 7);
  }));
  CTavMessage m;
  m.AttachRecord(record.data.get(), record.size);
  struct Case {
    uint16_t tag;
    const char16_t* before;
    std::u16string want;
  };
  // The second field is what the string holds before the read: nothing, a longer text or a shorter
  // one. The text of tag 5 is stored with all five units but is read only up to its inner zero, as
  // two.
  const Case cases[] = {
      {2, u"", u"\u00C5bc\u20AC"},
      {2, u"a much longer text than the one read", u"\u00C5bc\u20AC"},
      {3, u"short", longText},
      {4, u"gone", u""},
      {5, u"", u"ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    CTavUcStr out(c.before);
    ASSERT_EQ(m.GetUcStr(c.tag, &out), 1);
    EXPECT_EQ(std::u16string(out.Text(), size_t(out.Length())), c.want);
    // The unit behind the text is zero, so the result can also be used as a terminated string.
    EXPECT_EQ(out.Text()[out.Length()], 0);
  }
  // Tag 6 exists with the type of a long and tag 9 is absent; both are refused before the string
  // is changed.
  for (uint16_t refused : {uint16_t(6), uint16_t(9)}) {
    CTavUcStr out(u"kept");
    EXPECT_EQ(RaisedBy([&] { m.GetUcStr(refused, &out); }), kTavErrInternal);
    EXPECT_EQ(std::u16string(out.Text(), size_t(out.Length())), u"kept");
  }
  // A copy shares the text; reading into it leaves the original alone.
  CTavUcStr original(u"shared text");
  CTavUcStr copy(original);
  // Reading must detach the copy from the shared text first; writing into the shared units would
  // change the original as well.
  ASSERT_EQ(m.GetUcStr(2, &copy), 1);
  EXPECT_EQ(std::u16string(original.Text(), size_t(original.Length())), u"shared text");
}

// Each getter accepts exactly its types: the record holds one item of every
// type 1-13 at the tag equal to its type.
TEST(MessageFind, CheckedGettersAcceptOnlyTheirTypes) {
  Exact record(WriteTwoPasses([](CTavMessage& m) {
    m.PutChar(1, 1);
    m.PutUChar(2, 2);
    m.PutShort(3, 3);
    m.PutUShort(4, 4);
    // Types 5, 6 and 11 are written through PutItem with their data given as raw bytes, so the
    // fixed ones are spelled low byte first and the text of type 11 includes its terminator in the
    // 7.
    m.PutItem(5, 5, 4, "\x05\x00\x00\x00");
    m.PutItem(6, 6, 4, "\x06\x00\x00\x00");
    m.PutLong(7, 7);
    m.PutULong(8, 8);
    m.PutDouble(9, 9);
    m.PutString(10, "ten");
    m.PutItem(11, 11, 7, "eleven");
    m.PutUcText(12, u"twelve", 6);
    // An empty item, which GetRecord accepts as a record without items; other data would need a
    // valid record header to pass that getter.
    m.PutBytes(13, nullptr, 0);
  }));
  using Getter = std::function<int(CTavMessage&, uint16_t)>;
  struct Case {
    const char* name;
    Getter get;
    // Inclusive range of accepted types. The signed and unsigned forms of one width accept each
    // other's items, so GetChar takes 1 and 2, and the 4-byte getters take 5 to 8.
    uint16_t low, high;
  };
  const Case cases[] = {
      {"GetChar", [](CTavMessage& m, uint16_t t) { int8_t v; return m.GetChar(t, &v); }, 1, 2},
      {"GetUChar", [](CTavMessage& m, uint16_t t) { uint8_t v; return m.GetUChar(t, &v); }, 1, 2},
      {"GetShort", [](CTavMessage& m, uint16_t t) { int16_t v; return m.GetShort(t, &v); }, 3, 4},
      {"GetUShort", [](CTavMessage& m, uint16_t t) { uint16_t v; return m.GetUShort(t, &v); }, 3, 4},
      {"GetLong", [](CTavMessage& m, uint16_t t) { int32_t v; return m.GetLong(t, &v); }, 5, 8},
      {"GetULong", [](CTavMessage& m, uint16_t t) { uint32_t v; return m.GetULong(t, &v); }, 5, 8},
      {"GetDouble", [](CTavMessage& m, uint16_t t) { double v; return m.GetDouble(t, &v); }, 9, 9},
      {"GetString", [](CTavMessage& m, uint16_t t) { const char* v; return m.GetString(t, &v); }, 10, 11},
      {"GetUcText",
       [](CTavMessage& m, uint16_t t) {
         const uint8_t* v;
         int32_t n;
         return m.GetUcText(t, &v, &n);
       },
       12, 12},
      {"GetBytes",
       [](CTavMessage& m, uint16_t t) {
         const uint8_t* v;
         uint32_t n;
         return m.GetBytes(t, &v, &n);
       },
       13, 13},
      {"GetRecord",
       [](CTavMessage& m, uint16_t t) {
         const uint8_t* v;
         uint32_t n;
         return m.GetRecord(t, &v, &n);
       },
       13, 13},
  };
  CTavMessage m;
  m.AttachRecord(record.data.get(), record.size);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No item has tag 14, so the last round checks that each getter also raises for an absent tag.
    for (uint16_t tag = 1; tag <= 14; ++tag) {
      SCOPED_TRACE(tag);
      const bool accepted = tag >= c.low && tag <= c.high;
      // Keeps -1 if the getter raises, so an accepted read has to return and set 1.
      int answer = -1;
      EXPECT_EQ(RaisedBy([&] { answer = c.get(m, tag); }), accepted ? 0u : kTavErrInternal);
      if (accepted) {
        EXPECT_EQ(answer, 1);
      }
    }
  }
}

TEST(MessageFind, GetCountIsCappedByWhatTheRecordCanHold) {
  struct Case {
    const char* name;
    int32_t count;
    int elements;  // byte items written after the count
    // Upper bound passed by the caller, checked in addition to what the record can hold.
    int32_t limit;
    bool accepted;
  };
  const Case cases[] = {
      {"count matching its items", 3, 3, 1000, true},
      {"count zero", 0, 0, 1000, true},
      {"count beyond what the record holds", 1000, 2, 1000, false},
      {"negative count", -1, 0, 1000, false},
      {"count above the limit", 3, 3, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exact record(WriteTwoPasses([&](CTavMessage& m) {
      m.PutLong(0, c.count);
      for (int i = 0; i < c.elements; ++i) m.PutBytes(static_cast<uint16_t>(i + 1), nullptr, 0);
    }));
    CTavMessage m;
    m.AttachRecord(record.data.get(), record.size);
    // The largest number of items that could fit behind the 8-byte header. With two empty items
    // after the count, 20 bytes remain, so a stated count of 1000 is impossible even though the
    // caller's limit allows it.
    EXPECT_EQ(m.MaxItems(), (record.size - 8) / CTavMessage::kMinItemSize);
    int32_t count = -7;
    EXPECT_EQ(RaisedBy([&] { m.GetCount(0, &count, c.limit, 1); }), c.accepted ? 0u : kTavErrInternal);
    // A refused count leaves the variable at its starting value, so a caller cannot pick up the
    // bad number for a loop or an allocation.
    EXPECT_EQ(count, c.accepted ? c.count : -7);
  }
}

// ---------------------------------------------------------------------------
// Hostile records: Find answers 0 and raises nothing; the checked getter
// raises 0xA00C; nothing is read outside the record.
// ---------------------------------------------------------------------------

Bytes Concat(Bytes a, const Bytes& b) {
  // The first argument is taken by value, so the caller's bytes, such as the shared good item
  // below, stay unchanged.
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(MessageHostile, BadRecordsAreRefusedWithoutReadingOutside) {
  const Bytes goodItem = {1, 0, 7, 0, 1, 0, 0, 0};  // tag 1 = 1
  struct Case {
    const char* name;
    Bytes record;
    uint16_t tag;      // the tag looked up
    // False for cases with a damaged header, where the whole record is refused and even the good
    // item must not be found.
    bool tag1Found;    // whether the good item before the damage is found
  };
  // A total of 17 claims one byte more than the 16 present. In the cases after the header ones the
  // total is right and the second item is cut short, or claims more data than follows: 7 bytes for
  // a double, or a length of 10 with 3 bytes behind it.
  const Case cases[] = {
      {"empty buffer", {}, 1, false},
      {"header shorter than 8 bytes", {4, 3, 2, 1, 8, 0, 0}, 1, false},
      {"total below 8", Concat(Header(7), goodItem), 1, false},
      {"total zero", Concat(Header(0), goodItem), 1, false},
      {"total beyond the buffer", Concat(Header(17), goodItem), 1, false},
      {"total far beyond the buffer", Concat(Header(0xFFFFFFFFu), goodItem), 1, false},
      {"item header truncated", Record(Concat(goodItem, {2, 0, 7})), 2, true},
      {"length word truncated", Record(Concat(goodItem, {2, 0, 13, 0, 9})), 2, true},
      {"fixed data past the end", Record(Concat(goodItem, {2, 0, 7, 0, 1, 2})), 2, true},
      {"double past the end", Record(Concat(goodItem, {2, 0, 9, 0, 1, 2, 3, 4, 5, 6, 7})), 2, true},
      {"variable data past the end", Record(Concat(goodItem, {2, 0, 13, 0, 10, 0, 1, 2, 3})), 2, true},
      {"maximal length word", Record(Concat(goodItem, {2, 0, 10, 0, 0xFF, 0xFF, 'a', 0})), 2, true},
      {"type 0", Record(Concat(goodItem, {2, 0, 0, 0, 0, 0})), 2, true},
      {"type 14", Record(Concat(goodItem, {2, 0, 14, 0, 0, 0})), 2, true},
      // The total length, not the buffer, bounds the items.
      {"item beyond the total", Concat(Header(16), Concat(goodItem, {2, 0, 7, 0, 2, 0, 0, 0})), 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exact record(c.record);
    CTavMessage m;
    // An empty record is passed as null, since the zero-length allocation in Exact still has a
    // nonnull address.
    m.AttachRecord(record.size ? record.data.get() : nullptr, record.size);
    EXPECT_EQ(RaisedBy([&] {
                EXPECT_EQ(m.Find(c.tag), 0);
                EXPECT_EQ(m.ItemData(), nullptr);
                EXPECT_EQ(m.ItemSize(), 0u);
                // The lookup of the damaged item must not spoil later ones: the good item in front
                // of it is still found.
                EXPECT_EQ(m.Find(1), c.tag1Found ? 1 : 0);
              }),
              0u);
    // The first getter expects a variable item and the second a fixed one; both have to raise,
    // since no item is found for either to check.
    EXPECT_EQ(RaisedBy([&] {
                const uint8_t* data;
                uint32_t size;
                m.GetBytes(c.tag, &data, &size);
              }),
              kTavErrInternal);
    int32_t value = 0;
    EXPECT_EQ(RaisedBy([&] { m.GetLong(c.tag, &value); }), kTavErrInternal);
    if (!c.tag1Found) {
      // A bad header leaves no room for items, so a count read from such a record could not pass
      // its check.
      EXPECT_EQ(m.MaxItems(), 0u);
    }
  }
}

TEST(MessageHostile, TextsWithoutTheirTerminatorAreRefused) {
  struct Case {
    const char* name;
    Bytes item;
    bool accepted;
    uint32_t length;  // characters or units before the first terminator
  };
  // A text is accepted only if its last character or unit is zero, and its length then ends at the
  // first zero, so an inner zero shortens it. In the high-byte case the last unit is 0x0001, which
  // is not zero. Length 0 is refused for UTF-16 text, whereas a narrow string of length 0 reads as
  // null.
  const Case cases[] = {
      {"narrow text without zero", {1, 0, 10, 0, 2, 0, 'a', 'b'}, false, 0},
      {"second narrow type without zero", {1, 0, 11, 0, 1, 0, 'a'}, false, 0},
      {"narrow text with zero", {1, 0, 10, 0, 2, 0, 'a', 0}, true, 1},
      {"second narrow type with zero", {1, 0, 11, 0, 2, 0, 'a', 0}, true, 1},
      {"narrow text with an inner zero", {1, 0, 10, 0, 4, 0, 'a', 0, 'b', 0}, true, 1},
      {"UTF-16 text of odd length", {1, 0, 12, 0, 3, 0, 'a', 0, 0}, false, 0},
      {"UTF-16 text without zero unit", {1, 0, 12, 0, 2, 0, 'a', 0}, false, 0},
      {"UTF-16 text with only its high byte zero", {1, 0, 12, 0, 4, 0, 'a', 0, 1, 0}, false, 0},
      {"UTF-16 text of length 0", {1, 0, 12, 0, 0, 0}, false, 0},
      {"UTF-16 text with zero unit", {1, 0, 12, 0, 4, 0, 'a', 0, 0, 0}, true, 1},
      {"UTF-16 text with an inner zero unit", {1, 0, 12, 0, 6, 0, 0, 0, 'a', 0, 0, 0}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exact record(Record(c.item));
    CTavMessage m;
    m.AttachRecord(record.data.get(), record.size);
    // The type word follows the two tag bytes, and its low byte is enough for types up to 13.
    const uint16_t type = c.item[2];
    uint32_t length = 99;
    if (type == 12) {
      const uint8_t* bytes = nullptr;
      int32_t units = 99;
      EXPECT_EQ(RaisedBy([&] { m.GetUcText(1, &bytes, &units); }), c.accepted ? 0u : kTavErrInternal);
      length = static_cast<uint32_t>(units);
      CTavUcStr text(u"kept");
      EXPECT_EQ(RaisedBy([&] { m.GetUcStr(1, &text); }), c.accepted ? 0u : kTavErrInternal);
      // A refused read leaves the four characters of the old text in place.
      EXPECT_EQ(text.Length(), c.accepted ? int32_t(c.length) : 4);
    } else {
      const char* text = nullptr;
      EXPECT_EQ(RaisedBy([&] { m.GetString(1, &text, &length); }), c.accepted ? 0u : kTavErrInternal);
    }
    // The getters set the length only on success, so a refusal leaves the starting value of 99.
    EXPECT_EQ(length, c.accepted ? c.length : 99u);
  }
}

TEST(MessageHostile, NestedRecordWithABadHeaderIsRefused) {
  struct Case {
    const char* name;
    Bytes data;
  };
  // The item around each nested record is correct, so the damage lies in the nested header alone.
  // In the last case it states 12 bytes while the item holds 8 + 2 = 10.
  const Case cases[] = {
      {"shorter than a header", {4, 3, 2, 1, 8, 0, 0}},
      {"total below 8", Header(4)},
      {"total beyond the item", Concat(Header(12), {0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes item = {4, 0, 13, 0, static_cast<uint8_t>(c.data.size()), 0};
    Exact record(Record(Concat(item, c.data)));
    CTavMessage m;
    m.AttachRecord(record.data.get(), record.size);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(RaisedBy([&] { m.GetRecord(4, &data, &size); }), kTavErrInternal);
    // The pointer stays null, so a caller that goes on after the refusal has no record to attach
    // to.
    EXPECT_EQ(data, nullptr);
    // As plain bytes the same item is fine, because GetBytes does not look for a record header in
    // the data.
    EXPECT_EQ(RaisedBy([&] { m.GetBytes(4, &data, &size); }), 0u);
    EXPECT_EQ(size, c.data.size());
  }
}

}  // namespace
