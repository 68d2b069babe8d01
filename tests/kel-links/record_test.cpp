// Link and DO records: the stored layout element by element and byte by
// byte (read back after SAVE and OPEN), the packed key block and its
// chunks, record numbers on one entity, the reading cases of both layouts,
// and what a record that cannot be written leaves behind.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/kel-links/linksfixture.h"

namespace {

using linkstest::Col;
using linkstest::Fill;
using linkstest::Keys;
using linkstest::LinksTest;
using linkstest::Make;
using linkstest::Pack;
using linkstest::Script;
using linkstest::Stored;

using Strings = std::vector<std::string>;

// A drawing file in the test's own temporary directory.
std::string TempDrawing(const char* name) {
  // The slash is added only when TempDir's answer is empty or lacks one, and the process id in the
  // name keeps two runs at the same time from overwriting each other's drawing.
  std::string dir = testing::TempDir();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + name + std::to_string(getpid()) + ".kvd";
}

// A chain of the elements a test spells out: {code, text} for strings and
// braces, {code, "", n} for shorts and longs, {1004, bytes} for binaries.
struct El {
  // Selects the arm in Chain, and with it which of the other two members is used: text for
  // strings, braces and binaries, number for the rest.
  int code;
  std::string text;
  // A double, so that 1040 and 5001 keep fractions such as 1.5. Chain casts it to int for the
  // short and long codes.
  double number = 0;
};
// Each element is built as a one-element chain and hung on tail, which then moves to the new end,
// so the order of els is the order of the result. An empty list gives null.
QdResBuf* Chain(const std::vector<El>& els) {
  const QdHostFuncs* h = QdHostTable();
  QdResBuf* head = nullptr;
  QdResBuf** tail = &head;
  for (const El& e : els) {
    QdResBuf* n = nullptr;
    switch (e.code) {
      case 1000: case 1001: case 1002: case 5005: n = h->buildChain(e.code, e.text.c_str(), 0); break;
      // The length is passed before the bytes, so zero bytes inside the text survive:
      // std::string("A\0", 2) becomes a binary of two bytes, where a C string would stop after
      // one.
      case 1004: n = h->buildChain(1004, static_cast<int>(e.text.size()), e.text.data(), 0); break;
      case 1040: case 5001: n = h->buildChain(e.code, e.number, 0); break;
      case 1010: {
        // Only x comes from the element; y and z are zero.
        const double p[3] = {e.number, 0, 0};
        n = h->buildChain(1010, p, 0);
        break;
      }
      // The 1070 and 1071 elements land here, and the cast turns the stored double into the
      // integer these codes carry.
      default: n = h->buildChain(e.code, static_cast<int>(e.number), 0); break;
    }
    *tail = n;
    while (*tail) tail = &(*tail)->next;
  }
  return head;
}

// Two records go to one line through the same record object, which is refilled in between. The raw
// stored elements are compared first, then the records are read through CKelDEntity, so a fault in
// writing cannot be hidden by a matching one in reading.
TEST_F(LinksTest, ALinkRecordIsStoredElementByElementAndReadsBackAfterSaveAndOpen) {
  const uint32_t line = Make("MAKE Line start=0,0 end=1,1");
  ASSERT_NE(line, 0u);
  Bind();
  std::unique_ptr<CKelList> keys(Keys(&Sys(), {{"A", 1}, {"B", 1}}));
  auto* rec = static_cast<CKelDVM2LinkRecord*>(DSys().GetRecordObject(kKelDVM2LinkRecord));
  ASSERT_NE(rec, nullptr);
  // The pack is 41 00 42 43 00: two texts, each closed by its zero byte, five bytes in all. The
  // stored 1004 element and the Used() check further down expect just these.
  Fill(*rec, "L1", keys.get(), Pack().Text("A").Text("BC").bytes, 77, {"COL1"});
  rec->SetObjectId(line);
  ASSERT_EQ(DSys().WriteRecord(rec), 1);
  Fill(*rec, "L2", keys.get(), Pack().Text("X").Text("").bytes, 5);
  rec->SetObjectId(line);
  ASSERT_EQ(DSys().WriteRecord(rec), 2);
  uint32_t flushed = 0;
  // Both records belong to the same line, so one flush is enough, and it reports that line's id.
  ASSERT_EQ(DSys().FlushEntity(&flushed), 1);
  EXPECT_EQ(flushed, line);
  EXPECT_EQ(Errors(), 0) << AllErrors();

  // The handle is what carries the line across SAVE and OPEN. It is taken before them and turned
  // back, as a hexadecimal number, into an id of the reopened drawing; the old id is not used
  // again.
  const std::string handle = linkstest::Handle(line);
  const std::string file = TempDrawing("links");
  Script({"SAVE " + file, "OPEN " + file});
  std::remove(file.c_str());
  QdDbDatabase* db = QdEmbedDrawing();
  const uint32_t again = db->idOfHandle(std::stoull(handle, nullptr, 16));
  ASSERT_NE(again, 0u);
  // The counter, then the records newest first.
  EXPECT_EQ(Stored(db->object(again), "RADIRURID2"),
            (Strings{"1071 2", "1002 {", "1071 2", "1070 0", "1000 L2", "1004 58 00 00", "1071 5", "1002 }",
                     "1002 {", "1071 1", "1070 1", "1000 L1", "1004 41 00 42 43 00", "1071 77", "1000 COL1",
                     "1002 }"}));
  Bind();
  CKelDEntity entity(&Sys());
  ASSERT_EQ(entity.Open(again), 1);
  // Positions count from the newest record, so record number 1 is at position 1 and number 2 at
  // position 0.
  CKelDRecord* first = entity.ReadRecordAt(1);
  ASSERT_NE(first, nullptr);
  auto* read = static_cast<CKelDVM2LinkRecord*>(first);
  EXPECT_EQ(read->Number(), 1);
  EXPECT_EQ(read->GetLinkWord(), 77u);
  EXPECT_STREQ(read->Path()->Get(5), "L1");
  // The expected string is given its length of 5, since a plain literal would end at the first
  // zero byte and compare only the A.
  EXPECT_EQ(std::string(read->Pack()->Data(), read->Pack()->Used()), std::string("A\0BC\0", 5));
  ASSERT_NE(read->Names(), nullptr);
  EXPECT_STREQ(read->Names()->At(0), "COL1");
  uint32_t id = 0, owner = 0;
  read->ObjectId(&id);
  read->OwnerId(&owner);
  EXPECT_EQ(id, again);
  EXPECT_EQ(owner, db->modelSpace());
  // A record without names has none after reading.
  CKelDRecord* newest = entity.ReadRecordAt(0);
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(newest->Number(), 2);
  EXPECT_EQ(newest->Names(), nullptr);
  // Two records fill positions 0 and 1. A position past the end gives null, which loops over the
  // records use as their stop.
  EXPECT_EQ(entity.ReadRecordAt(2), nullptr);
  EXPECT_EQ(Errors(), 0) << AllErrors();
}

// A text of n characters takes n + 1 bytes with its zero. So 126 characters fill one chunk of 127,
// 127 spill a single byte into a second, and 253 make 254 bytes, two full chunks with no empty one
// after them. An empty text still gives one chunk of 1.
TEST_F(LinksTest, KeyBlocksAreCutIntoChunksOfAtMost127Bytes) {
  std::unique_ptr<CKelList> keys(Keys(&Sys(), {{"K", 1}}));
  struct Case {
    size_t textLength;
    std::vector<int> chunks;
  } cases[] = {{0, {1}}, {126, {127}}, {127, {127, 1}}, {253, {127, 127}}, {254, {127, 127, 1}}};
  for (const Case& c : cases) {
    CKelDVM2LinkRecord rec(&Sys());
    Fill(rec, "L", keys.get(), Pack().Text(std::string(c.textLength, 'x')).bytes, 0);
    std::unique_ptr<CKelResBuf> out(rec.Write());
    ASSERT_NE(out, nullptr);
    std::vector<int> seen;
    for (QdResBuf* e = out->Chain(0); e; e = e->next)
      if (e->type == kQdXdBinary) seen.push_back(e->v.bin.len);
    EXPECT_EQ(seen, c.chunks) << c.textLength;
  }
}

// Letters outside ASCII are written as \U+ escapes of their code point, found through the column's
// own character set. Byte 0xA3 in cp1250 is U+0141; read through the active cp1252 it would come
// out as U+00A3, so the last text shows which set was used.
TEST_F(LinksTest, KeyValuesOfEveryTypeAndTextsInTheirColumnsCharacterSet) {
  ASSERT_NE(TavSetActiveCharSet("cp1252"), nullptr);
  // A real, a long, a text of the active set and one of cp1250 (0xA3 is
  // a letter cp1252 lacks).
  std::unique_ptr<CKelList> keys(Keys(&Sys(), {{"R", 8}, {"N", 4}, {"T", 1}, {"P", 1, "cp1250"}}));
  CKelDVM2LinkRecord rec(&Sys());
  Fill(rec, "L", keys.get(), Pack().Real(2.5).Long(-7).Text("Z\xFCrich").Text("\xA3" "odz").bytes, 0);
  std::unique_ptr<CKelResBuf> out(rec.Write());
  ASSERT_NE(out, nullptr);
  // The chunks are joined before comparing, so the result does not depend on where the block was
  // cut.
  std::string block;
  for (QdResBuf* e = out->Chain(0); e; e = e->next)
    if (e->type == kQdXdBinary) block.append(e->v.bin.data, static_cast<size_t>(e->v.bin.len));
  EXPECT_EQ(block, Pack().Real(2.5).Long(-7).Text("Z\\U+00FCrich").Text("\\U+0141odz").bytes);
}

// Write has to walk the pack column by column and refuse it when the two disagree. With columns N
// and T and a pack of only Long(3), N uses up the bytes and nothing is left for T, so the result
// is null.
TEST_F(LinksTest, AKeyBlockThatDoesNotFitItsColumnsIsNotWritten) {
  struct Case {
    const char* what;
    std::initializer_list<Col> cols;
    std::string pack;
  } cases[] = {
      {"a text without its zero byte", {{"T", 1}}, std::string("abc", 3)},
      {"a long cut by the end", {{"N", 4}}, std::string("\1\2", 2)},
      {"values ending before the columns", {{"N", 4}, {"T", 1}}, Pack().Long(3).bytes},
      {"a column of no key type", {{"D", 0}}, Pack().Text("x").bytes},
      {"no values at all", {}, ""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CKelList> keys(Keys(&Sys(), c.cols));
    CKelDVM2LinkRecord rec(&Sys());
    Fill(rec, "L", keys.get(), c.pack, 0);
    EXPECT_EQ(rec.Write(), nullptr) << c.what;
  }
  // The pack's bytes after its used length are never read: a shorter
  // record after a longer one.
  std::unique_ptr<CKelList> keys(Keys(&Sys(), {{"T", 1}}));
  CKelDVM2LinkRecord rec(&Sys());
  Fill(rec, "L", keys.get(), Pack().Text("long text").bytes, 0);
  // Behind the two used bytes the older text may still stand, "ng text" with its zero. A search
  // for the zero that ran past Used() would find that one and accept the pack.
  ASSERT_EQ(rec.Pack()->SetBytes("ab", 2), 1);
  EXPECT_EQ(rec.Write(), nullptr);
}

// The counter in front of the records decides the next number, not the highest number present or
// the count of records. After 1, 2, 3 and the deletion of 2, the next append therefore gives 4,
// and the gap stays.
TEST_F(LinksTest, RecordNumbersAreNeverHandedOutTwiceOnOneEntity) {
  const uint32_t line = Make("MAKE Line start=0,0 end=1,1");
  Bind();
  std::unique_ptr<CKelList> keys(Keys(&Sys(), {{"N", 4}}));
  CKelDVM2LinkRecord rec(&Sys());
  CKelDEntity e(&Sys());
  ASSERT_EQ(e.Open(line), 1);
  // Without KEL data: no record, and an append makes the container.
  ASSERT_EQ(e.LoadXData(), 1);
  EXPECT_EQ(e.ReadRecordAt(0), nullptr);
  for (int32_t n = 1; n <= 3; ++n) {
    Fill(rec, "L", keys.get(), Pack().Long(n * 10).bytes, static_cast<uint32_t>(n));
    EXPECT_EQ(e.AppendRecord(&rec), n);
  }
  EXPECT_EQ(e.DeleteRecord(2, 0), 2);
  Fill(rec, "L", keys.get(), Pack().Long(40).bytes, 4);
  EXPECT_EQ(e.AppendRecord(&rec), 4);
  ASSERT_EQ(e.Release(), 1);
  EXPECT_EQ(Stored(linkstest::Obj(line), "RADIRURID2")[0], "1071 4");
  // Opens the line with an entity object of its own and collects numbers until a position gives
  // null. It is called after e is released, so it sees what was stored and not what e holds in
  // memory.
  auto numbers = [&] {
    std::vector<int32_t> n;
    CKelDEntity r(&Sys());
    r.Open(line);
    for (int32_t i = 0; CKelDRecord* got = r.ReadRecordAt(i); ++i) n.push_back(got->Number());
    return n;
  };
  EXPECT_EQ(numbers(), (std::vector<int32_t>{4, 3, 1}));
  // Replacing keeps the number and puts the record first.
  ASSERT_EQ(e.Open(line), 1);
  Fill(rec, "L", keys.get(), Pack().Long(33).bytes, 9);
  // The order was 4, 3, 1. Replacing 3 moves it to the front, giving 3, 4, 1, and deleting 4
  // leaves 3, 1.
  EXPECT_EQ(e.ReplaceRecord(3, &rec), 3);
  EXPECT_EQ(rec.Number(), 3);
  // Deleting the newest leaves the counter where it was.
  EXPECT_EQ(e.DeleteRecord(4, 0), 4);
  ASSERT_EQ(e.Release(), 1);
  EXPECT_EQ(numbers(), (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(Stored(linkstest::Obj(line), "RADIRURID2")[0], "1071 4");
  ASSERT_EQ(e.Open(line), 1);
  Fill(rec, "L", keys.get(), Pack().Long(50).bytes, 5);
  // The highest number left is 3, but the counter still says 4, so the next record gets 5 and the
  // deleted 4 is not reused.
  EXPECT_EQ(e.AppendRecord(&rec), 5);
  // A number that is not there.
  EXPECT_EQ(e.DeleteRecord(2, 0), 0);
  // FindError gives a position in the error list, so 0 is a hit on the first entry, not a miss.
  EXPECT_EQ(Sys().FindError(6, 705), 0);
  e.Release();
  EXPECT_EQ(numbers(), (std::vector<int32_t>{5, 3, 1}));
}

// A negative counter is no count of numbers handed out, and from INT32_MAX the next number would
// overflow. Either makes LoadXData fail, and the error names the entity by its handle.
TEST_F(LinksTest, AStoredCounterOutsideItsRangeIsAContainerError) {
  const uint32_t line = Make("MAKE Line start=0,0 end=1,1");
  for (int32_t counter : {-1, INT32_MAX}) {
    ASSERT_EQ(linkstest::SetXData(line, QdHostTable()->buildChain(1001, "RADIRURID2", 1071, counter, 0)), kQdOk);
    Sys().ClearErrors();
    CKelDEntity e(&Sys());
    ASSERT_EQ(e.Open(line), 1);
    EXPECT_EQ(e.LoadXData(), 0) << counter;
    ASSERT_EQ(Sys().FindError(6, 705), 0);
    EXPECT_EQ(keltest::ItemText(Sys(), 0, 1032), linkstest::Handle(line));
  }
}

struct ReadCase {
  const char* what;
  std::vector<El> chain;
  int ok;
  int kind, code;  // the record posted (0: none)
  // Expected after a failure too, since Read keeps what it had taken in before the bad element. A
  // failed case with number 0 means that no number was read.
  int32_t number, used;
  uint32_t word;
  int names;
};

// The used lengths follow from the elements. In the mixed case "ab" takes 3 bytes with its zero,
// the real 8 and the binary "z" 1, together 12. In the first case the two binaries of 2 and 1
// bytes are joined to 3.
TEST_F(LinksTest, ReadingACurrentLayoutRecord) {
  const std::string lpn = "L1";
  const ReadCase cases[] = {
      {"a whole record",
       {{1002, "{"}, {1071, "", 3}, {1070, "", 1}, {1000, lpn}, {1004, std::string("A\0", 2)}, {1004, "B"},
        {1071, "", 9}, {1000, "N1"}, {1000, "N2"}, {1002, "}"}},
       1, 0, 0, 3, 3, 9, 2},
      {"a record that ends after the link path name", {{1002, "{"}, {1071, "", 4}, {1070, "", 0}, {1000, lpn}},
       1, 0, 0, 4, 0, 0, 0},
      {"key values given as strings, reals and longs",
       {{1002, "{"}, {1071, "", 1}, {1070, "", 0}, {1000, lpn}, {1000, "ab"}, {1040, "", 1.5}, {1004, "z"},
        {1071, "", 2}, {1002, "}"}},
       1, 0, 0, 1, 12, 2, 0},
      {"a 1070 where the number belongs", {{1002, "{"}, {1070, "", 3}}, 0, 6, 723, 0, 0, 0, 0},
      {"no opening brace", {{1071, "", 3}}, 0, 6, 723, 0, 0, 0, 0},
      {"no link path name", {{1002, "{"}, {1071, "", 3}, {1070, "", 0}, {1071, "", 3}}, 0, 2, 27, 3, 0, 0, 0},
      {"a point among the key values",
       {{1002, "{"}, {1071, "", 3}, {1070, "", 0}, {1000, lpn}, {1010, "", 1}}, 0, 2, 27, 3, 0, 0, 0},
      {"a string in place of the link word",
       {{1002, "{"}, {1071, "", 3}, {1070, "", 0}, {1000, lpn}, {1004, "x"}, {1002, "}"}}, 0, 6, 723, 3, 1, 0, 0},
  };
  for (const ReadCase& c : cases) {
    Sys().ClearErrors();
    CKelResBuf chain(&Sys());
    chain.Attach(Chain(c.chain));
    CKelDVM2LinkRecord rec(&Sys());
    EXPECT_EQ(rec.Read(&chain, nullptr), c.ok) << c.what;
    // Groups as (ok or number) ? number : -2, so a record that failed before its number was read
    // is expected to report -2.
    EXPECT_EQ(rec.Number(), c.ok || c.number ? c.number : -2) << c.what;
    EXPECT_EQ(rec.Pack()->Used(), c.used) << c.what;
    EXPECT_EQ(rec.GetLinkWord(), c.word) << c.what;
    EXPECT_EQ(rec.Names() ? rec.Names()->Count() : 0, c.names) << c.what;
    if (c.kind) {
      ASSERT_GE(Sys().FindError(c.kind, c.code), 0) << c.what;
      if (c.code == 723) {
        EXPECT_NE(keltest::ItemText(Sys(), 0).find(Sys().Message(44, 1)), std::string::npos);
      }
    } else {
      EXPECT_EQ(Errors(), 0) << c.what;
    }
  }
  CKelDVM2LinkRecord rec(&Sys());
  EXPECT_EQ(rec.Read(nullptr, nullptr), 0);
  EXPECT_EQ(Sys().ErrorKind(0), 1);
}

TEST_F(LinksTest, MakeXDataOfARecordThatCannotBeWrittenLeavesNothingAllocated) {
  std::unique_ptr<CKelList> keys(Keys(&Sys(), {{"T", 1}}));
  // Taken after the key list is made, so that its allocations are part of the baseline. Each
  // failed MakeXData must bring the count back to this value.
  const long text = QdLiveCount(QdFamily::kText);
  CKelDVM2LinkRecord rec(&Sys());
  ASSERT_EQ(rec.Init(), 1);  // no key list: Write fails
  EXPECT_EQ(rec.MakeXData("RADIRURID2"), nullptr);
  EXPECT_EQ(Sys().ErrorKind(0), 1);
  EXPECT_EQ(QdLiveCount(QdFamily::kText), text) << "no key list";
  Fill(rec, "L", keys.get(), std::string("no zero", 7), 0);
  EXPECT_EQ(rec.MakeXData("RADIRURID2"), nullptr);
  EXPECT_EQ(QdLiveCount(QdFamily::kText), text) << "a text without its zero";
  // The 1001 element itself refused.
  Fill(rec, "L", keys.get(), Pack().Text("x").bytes, 0);
  // Makes the text allocation for the application name fail. The setting goes back to 0 right
  // after the call, ahead of the MakeXData that has to succeed.
  QdFailAllocation(QdFamily::kText, 1);
  EXPECT_EQ(rec.MakeXData("RADIRURID2"), nullptr);
  QdFailAllocation(QdFamily::kText, 0);
  EXPECT_GE(Sys().FindError(2, 2), 0);
  EXPECT_EQ(QdLiveCount(QdFamily::kText), text);
  QdResBuf* made = rec.MakeXData("RADIRURID2");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->type, kQdXdApp);
  EXPECT_STREQ(made->v.str, "RADIRURID2");
  ASSERT_NE(made->next, nullptr);
  EXPECT_EQ(made->next->type, kQdXdLong);
  // The chain belongs to the caller once MakeXData has returned it, so the test releases it.
  QdHostTable()->releaseChain(made);
}

}  // namespace
