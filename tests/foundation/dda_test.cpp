// Tests of the diagnostics area and the condition list: posting and the
// MORE rule, merging, GET DIAGNOSTICS items, the header, marshalling round
// trips, hostile records, and the raise of a failed call to the
// application's frame.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/message.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"

namespace {

// A null pointer becomes "<null>", so a lookup that answered null shows up as a failed comparison
// with readable text instead of a crash in the test.
std::u16string S(const CTavUcStr* s) { return s ? std::u16string(s->Text()) : u"<null>"; }
std::u16string S(const CTavUcStr& s) { return s.Text(); }

// Sizing and writing are two separate passes that have to agree to the byte, so the helper checks
// Marshal's answer against the size it allocated. The check is an EXPECT: on a mismatch the test
// goes on with the bytes it has.
std::vector<uint8_t> Marshalled(CTavDDA& area) {
  std::vector<uint8_t> bytes(area.MarshalSize());
  EXPECT_EQ(area.Marshal(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
  return bytes;
}

// A minimal descriptor array: a count and one byte item per element.
class CFakeArray : public CTavDescArray {
 public:
  // The registered makers build the array with the default count of 0; Unmarshal then fills in the
  // real one. Tests that attach an array themselves pass the count they later look for.
  explicit CFakeArray(int32_t n = 0) : mN(n) {}
  int32_t Count() override { return mN; }
  // The mode is stored and also written out as item 1, so a test can look at the array on the
  // receiving side and see which mode was in force.
  void SetMode(int32_t mode) override { mMode = mode; }
  CTavDescArray* MakeTargetArray() override { return new CFakeArray(mN); }
  CTavObject* Clone() const override { return new CFakeArray(*this); }
  // A null buffer of capacity 0 makes Write a measuring pass. Sizing and marshalling share that
  // one routine, so a change to the items written cannot make the two disagree.
  uint32_t MarshalSize() override { return Write(nullptr, 0); }
  uint32_t Marshal(uint8_t* b, uint32_t c) override { return Write(b, c); }
  // Item 0 is read without asking whether it exists, while item 1 is optional and leaves mMode as
  // it was when absent. Bytes that are no record have to fail in here, which is what the malformed
  // parameters in the Rebuilt test lean on.
  int Unmarshal(const uint8_t* b, uint32_t size) override {
    CTavMessage m;
    m.AttachRecord(b, size);
    m.GetLong(0, &mN);
    if (m.Find(1)) m.GetLong(1, &mMode);
    return 1;
  }
  int32_t mN;
  // Starts at -1, so an array whose mode was not set can be told from one set to 0 or 1.
  int32_t mMode = -1;

 private:
  uint32_t Write(uint8_t* b, uint32_t c) {
    CTavMessage m;
    m.Attach(b, c);
    m.PutLong(0, mN);
    m.PutLong(1, mMode);
    return m.Length();
  }
};

// The global instance registers the makers during static initialisation, before any test body
// runs. An area that unmarshals a record with columns or parameters needs them to create its
// arrays. The casts give the lambdas the base class pointer as their return type.
struct RegisterFakes {
  RegisterFakes() {
    TavRegisterDescArrayMaker(kTavColumnArray, [] { return static_cast<CTavDescArray*>(new CFakeArray()); });
    TavRegisterDescArrayMaker(kTavParamArray, [] { return static_cast<CTavDescArray*>(new CFakeArray()); });
  }
} gRegister;

}  // namespace

TEST(DiagnosticsArea, PostFillsInStateAndTextOfTheCode) {
  CTavDDA area;
  area.Create(10);
  // The expected state can be worked out from the code: the high byte gives the class digits 22,
  // and the low byte 0x15 is 21 in decimal, which gives 22021. In the same way 0x2203 stands for
  // 22003.
  EXPECT_EQ(area.PostCode(0x2215), 1);
  EXPECT_STREQ(area.SqlState(0), "22021");
  EXPECT_EQ(S(area.Message(0)), u"character not in repertoire");
  EXPECT_EQ(area.PostCode(0), 0) << "code 0 posts nothing";
  EXPECT_EQ(area.Count(), 1);
  // A record built with its own state and text keeps them.
  area.SetCode(0xCF00);
  area.SetSqlState("HY000\0\0");
  area.SetMessage(u"driver says no");
  area.Post();
  EXPECT_STREQ(area.SqlState(0), "HY000");
  EXPECT_EQ(S(area.Message(0)), u"driver says no");
}

// Each case posts its codes in order and compares what is left, index by index. With capacity 2
// and three posts, 0x2201 is pushed out and 0x220C ends up at index 0, because index 0 is the
// newest condition.
TEST(DiagnosticsArea, FullAreaDropsTheOldestAndSetsMore) {
  struct Case {
    const char* name;
    int32_t capacity;
    std::vector<TavConditionCode> posted;
    std::vector<TavConditionCode> kept;  // most recent first
  } cases[] = {
      {"capacity 2 keeps the second and third", 2, {0x2201, 0x2203, 0x220C}, {0x220C, 0x2203}},
      {"capacity 1 keeps the last", 1, {0x2201, 0x2203}, {0x2203}},
      {"room left: nothing dropped", 3, {0x2201, 0x2203}, {0x2203, 0x2201}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavDDA area;
    area.Create(c.capacity);
    // A post answers 1 even when it pushes out an older condition, so the answer cannot be used to
    // detect the loss; More is what reports it.
    for (TavConditionCode code : c.posted) EXPECT_EQ(area.PostCode(code), 1);
    ASSERT_EQ(area.Count(), static_cast<int32_t>(c.kept.size()));
    for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(area.Code(static_cast<int32_t>(i)), c.kept[i]);
    // The expected flag follows from the sizes: three posted against two kept gives 1, two posted
    // with room for three gives 0.
    EXPECT_EQ(area.More(), c.posted.size() > c.kept.size() ? 1 : 0);
    EXPECT_EQ(S(area.Message(0)).empty(), false);
  }
}

TEST(DiagnosticsArea, CapacityIsClampedTo100) {
  // Values below the range end up at 100 just like those above it: 0 and -3 do not become 1, so a
  // caller who passes 0 gets the full capacity.
  for (int32_t capacity : {0, 101, -3}) {
    CTavDDA area;
    area.Create(capacity);
    EXPECT_EQ(area.Capacity(), 100) << capacity;
  }
}

TEST(DiagnosticsArea, MergeAppendsTheOtherAreasConditions) {
  CTavDDA mine, other;
  mine.Create(10);
  other.Create(10);
  mine.PostCode(0x2201);
  other.PostCode(0x2203);
  other.PostCode(0x220C);
  // From oldest to newest the merged order is 0x2201, then this pending 0x2212, then 0x2203 and
  // 0x220C from the other area. Read from index 0 that is 0x220C, 0x2203, 0x2212, 0x2201.
  mine.SetCode(0x2212);  // being built: posted first by the merge
  EXPECT_EQ(mine.Merge(other), 1);
  ASSERT_EQ(mine.Count(), 4);
  EXPECT_EQ(mine.Code(0), 0x220Cu) << "the other area's most recent condition";
  EXPECT_EQ(mine.Code(1), 0x2203u);
  EXPECT_EQ(mine.Code(2), 0x2212u);
  EXPECT_EQ(S(mine.Message(0)), u"division by zero");
  CTavDDA none;
  // A handle without an area has nothing to merge, and the call answers 0 rather than 1.
  EXPECT_EQ(mine.Merge(none), 0);
}

TEST(DiagnosticsArea, MergeIntoAFullAreaDropsOldestAndSetsMore) {
  CTavDDA mine, other;
  mine.Create(2);
  other.Create(10);
  mine.PostCode(0x2201);
  // Four conditions compete for two places. They are added oldest first, so 0x2201 and 0x2203 are
  // pushed out and the other area's two newest, 0x220C and 0x2212, remain.
  for (TavConditionCode c : {0x2203u, 0x220Cu, 0x2212u}) other.PostCode(c);
  mine.Merge(other);
  EXPECT_EQ(mine.Count(), 2);
  EXPECT_EQ(mine.Code(0), 0x2212u);
  EXPECT_EQ(mine.Code(1), 0x220Cu);
  EXPECT_EQ(mine.More(), 1);
}

// No TRY level surrounds these calls, so a failure comes back as a return value and its code stays
// readable through TavTryCode. Each reader has its own failure value: all ones for a code, null
// for a message and an empty string for a state.
TEST(DiagnosticsArea, ReadingOutOfRangeAnswersFailureAndLeavesTheCodePending) {
  CTavDDA area;
  area.Create(10);
  area.PostCode(0x2201);
  area.PostCode(0x2203);
  EXPECT_EQ(area.Code(5), 0xFFFFFFFFu);
  EXPECT_EQ(TavTryCode(), kTavErrIndexRange);
  EXPECT_EQ(area.Message(-1), nullptr);
  // Two conditions are posted, so 0 and 1 are the valid indexes and 2 is the first one past the
  // end.
  EXPECT_STREQ(area.SqlState(2), "");
  CTavDDA none;
  EXPECT_EQ(none.Code(0), 0xFFFFFFFFu);
  EXPECT_EQ(TavTryCode(), kTavErrBadDDA);
  EXPECT_EQ(none.Count(), 0);
}

// Two conditions are set up to contrast: the older, at index 1, carries its own text and
// properties, and the newer, at index 0, carries none. Reading the same item from both shows which
// values are stored and which are defaults.
TEST(DiagnosticsArea, GetItemAnswersEachItemWithItsDefault) {
  CTavDDA area;
  area.Create(10);
  area.SetServerName(CTavUcStr(u"FoxPro driver"));
  area.SetCode(0x2203);
  area.SetMessage(u"twelve chars");
  area.SetItem(kTavDiagTableName, CTavUcStr(u"ORDERS"));
  area.SetItem(kTavDiagClassOrigin, CTavUcStr(u"first"));
  // Setting the same item a second time does not overwrite it; the table below expects "first" for
  // the class origin.
  area.SetItem(kTavDiagClassOrigin, CTavUcStr(u"second"));
  area.Post();
  area.PostCode(0x2201);  // a second, without properties
  struct Case {
    const char* name;
    int32_t i, item;
    int result;
    const char16_t* text;
  } cases[] = {
      {"record position of the oldest", 1, kTavDiagRecordPosition, 1, u"0"},
      {"record position of the newest", 0, kTavDiagRecordPosition, 1, u"1"},
      {"message length", 1, kTavDiagMessageOctetLength, 1, u"12"},
      {"returned sqlstate", 1, kTavDiagReturnedSqlState, 1, u"22003"},
      {"class origin keeps its first value", 1, kTavDiagClassOrigin, 1, u"first"},
      {"class origin default", 0, kTavDiagClassOrigin, 1, u"ISO 9075"},
      {"subclass origin default", 0, kTavDiagSubclassOrigin, 1, u"ISO 9075"},
      {"server name from the area", 0, kTavDiagServerName, 1, u"FoxPro driver"},
      {"connection name absent", 0, kTavDiagConnectionName, 0, u""},
      {"table name property", 1, kTavDiagTableName, 1, u"ORDERS"},
      {"message text", 1, kTavDiagMessageText, 1, u"twelve chars"},
  };
  for (const Case& c : cases) {
    // A new string for each case keeps the text of the previous one from hiding an item that was
    // not filled in.
    CTavUcStr out;
    EXPECT_EQ(area.GetItem(c.i, c.item, &out), c.result) << c.name;
    EXPECT_EQ(S(out), c.text) << c.name;
  }
  CTavUcStr out;
  for (int32_t bad : {4, 20, 35, 0}) {
    EXPECT_EQ(area.GetItem(0, bad, &out), 0) << bad;
    EXPECT_EQ(TavTryCode(), kTavErrBadArguments) << bad;
  }
  int32_t n = -1;
  EXPECT_EQ(area.GetNumber(1, kTavDiagMessageLength, &n), 1);
  EXPECT_EQ(n, 12);
  // The class origin is the text "first", which is no number, so the numeric reader refuses it. A
  // null output pointer is refused as well.
  EXPECT_EQ(area.GetNumber(1, kTavDiagClassOrigin, &n), 0);
  EXPECT_EQ(area.GetNumber(1, kTavDiagMessageLength, nullptr), 0);
  // Writing an unsupported item raises a different code from reading one: index range here, bad
  // arguments for GetItem above. Code that tests for one of them must not assume the other.
  EXPECT_EQ(area.SetItem(20, CTavUcStr(u"x")), 0);
  EXPECT_EQ(TavTryCode(), kTavErrIndexRange);
  EXPECT_EQ(area.SetItem(40, CTavUcStr(u"x")), 1) << "items above 34 are ignored";
}

TEST(DiagnosticsArea, CloneCopiesTheHeaderButNotTheConditions) {
  CTavDDA area;
  area.Create(7);
  area.SetStatementCode(18);
  area.SetCommandCode(39);
  area.SetRowCount(3);
  area.SetErrorPosition(12);
  area.SetContext(77);
  area.SetTableName(CTavUcStr(u"T"));
  area.PostCode(0x2201);
  // Clone hands the caller a new object through the base class pointer, hence the cast and the
  // unique_ptr that deletes it.
  std::unique_ptr<CTavDDA> copy(static_cast<CTavDDA*>(area.Clone()));
  EXPECT_EQ(copy->Capacity(), 7);
  EXPECT_EQ(copy->StatementCode(), 18);
  EXPECT_EQ(copy->RowCount(), 3);
  EXPECT_EQ(copy->ErrorPosition(), 0) << "the error position is not copied";
  EXPECT_EQ(copy->GetContext(), 77u);
  EXPECT_EQ(copy->Count(), 0);
  CTavUcStr table;
  EXPECT_EQ(copy->TableName(&table), 1);
  EXPECT_EQ(S(table), u"T");
  CTavDDA none;
  EXPECT_EQ(none.Clone(), nullptr);
}

// An area rebuilt from a caller's record: what Clone and Unmarshal give;
// the arrays the record does not carry come over, those it carries are
// read into copies; a malformed record leaves the area whole.
TEST(DiagnosticsArea, RebuiltGivesWhatCloneAndUnmarshalGive) {
  CTavDDA caller;
  caller.Create(10);
  caller.SetCommandCode(38);
  caller.SetTableName(CTavUcStr(u"T"));
  caller.SetParams(new CFakeArray(2));
  std::vector<uint8_t> record = Marshalled(caller);
  // Every array gets a count the record does not have: the record carries parameters with count 2
  // and no columns, while this area holds columns 3, parameters 5 and targets 3. The counts alone
  // then tell which side an array came from.
  const auto own = [] {
    auto area = std::make_unique<CTavDDA>();
    area->Create(7);
    area->SetStatementCode(42);
    area->SetColumns(new CFakeArray(3));
    area->SetParams(new CFakeArray(5));
    area->SetTargets(new CFakeArray(3));
    return area;
  };
  std::unique_ptr<CTavDDA> area = own();
  // The reference copy has to be made before Rebuilt runs, since Rebuilt moves arrays out of the
  // area and a later Clone would see it without them.
  std::unique_ptr<CTavDDA> cloned(static_cast<CTavDDA*>(area->Clone()));
  ASSERT_EQ(cloned->Unmarshal(record.data(), static_cast<uint32_t>(record.size())), 1);
  // The raw pointers are noted now so that identity can be checked afterwards: the same pointer
  // means the array moved, another one means it was copied.
  CTavDescArray* columns = area->Columns();
  CTavDescArray* params = area->Params();
  std::unique_ptr<CTavDDA> rebuilt = area->Rebuilt(record.data(), static_cast<uint32_t>(record.size()));
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(Marshalled(*rebuilt), Marshalled(*cloned));
  EXPECT_EQ(rebuilt->Capacity(), 7);
  EXPECT_EQ(rebuilt->Columns(), columns) << "columns the record does not carry move over";
  EXPECT_NE(rebuilt->Params(), params) << "parameters the record carries are read into a copy";
  EXPECT_EQ(rebuilt->Params()->Count(), 2);
  // The original parameters still belong to the old area and keep their count of 5, so the record
  // was read into the copy and not into the array being replaced.
  EXPECT_EQ(params->Count(), 5);
  EXPECT_EQ(rebuilt->Targets()->Count(), 3);

  // Malformed: null, the area as it was (arrays and conditions), with a
  // condition posted and with none.
  for (const size_t cut : {size_t{3}, size_t{8}, record.size() - 3, size_t{0}, size_t{1}, size_t{2}}) {
    std::unique_ptr<CTavDDA> whole = own();
    if (cut >= 3) whole->PostCode(0x2201);
    // The marshalled bytes serve as a snapshot of the area; comparing them after the failure
    // covers header, conditions and arrays in one step.
    const std::vector<uint8_t> before = Marshalled(*whole);
    CTavDescArray* kept[] = {whole->Columns(), whole->Params(), whole->Targets()};
    // A record with a condition in it, cut inside its arrays once the
    // conditions were read (cuts below 3 clip the end of the marked record).
    std::vector<uint8_t> bad = record;
    if (cut < 3) {
      // Well formed up to parameters that are no record: read after the
      // condition it carries.
      const auto write = [&](CTavMessage& m) {
        // The order of the items matters: marker, condition count of 1, its code and its text come
        // first, then the junk as parameters in tag 11. The failure thus strikes after a condition
        // has already been taken in, and its text must not linger.
        m.PutLong(0, CTavDDA::kMarker);
        m.PutLong(19, 1);
        m.PutLong(20, 0x2203);
        m.PutUcStr(22, CTavUcStr(u"left behind?"));
        // Six junk bytes are just enough for the largest length used, 2 + 4.
        const uint8_t junk[] = {1, 2, 3, 4, 5, 6};
        m.PutBytes(11, junk, uint32_t(cut + 4));
      };
      CTavMessage sizing;
      // Attaching a null buffer makes the first run of the lambda measure only; the same lambda
      // then fills a buffer of exactly that length.
      sizing.Attach(nullptr);
      write(sizing);
      bad.assign(sizing.Length(), 0);
      CTavMessage m;
      m.Attach(bad.data(), uint32_t(bad.size()));
      write(m);
    } else {
      bad.resize(bad.size() - cut);
    }
    // The lambda's own answers are 0 for an area and 1 for a plain null, so the test passes only
    // if the call raises kTavErrInternal and the handler returns that code.
    const TavConditionCode code = TavTry(
        [&] { return whole->Rebuilt(bad.data(), static_cast<uint32_t>(bad.size())) ? 0u : 1u; },
        [](TavConditionCode k) { return k; });
    EXPECT_EQ(code, kTavErrInternal) << cut;
    EXPECT_EQ(whole->Columns(), kept[0]);
    EXPECT_EQ(whole->Params(), kept[1]);
    EXPECT_EQ(whole->Targets(), kept[2]);
    EXPECT_EQ(Marshalled(*whole), before) << cut;
    EXPECT_EQ(whole->Count(), cut >= 3 ? 1 : 0);
    // The records hold nothing of the failed read: a condition built now
    // carries only what it is given.
    CTavDDA fresh;
    // A new area that has seen no failed read is the yardstick. The same bare code is posted to
    // both, and any text or state left behind by the failed read would make them differ.
    fresh.Create(7);
    for (CTavDDA* a : {whole.get(), &fresh}) {
      a->SetCode(0xCF00);
      a->Post();
    }
    EXPECT_EQ(S(whole->Message(0)), S(fresh.Message(0))) << cut;
    EXPECT_STREQ(whole->SqlState(0), fresh.SqlState(0)) << cut;
  }

  // A shared area gives nothing away: the other handle keeps its arrays.
  std::unique_ptr<CTavDDA> shared = own();
  // This second handle refers to the same area, so moving the arrays out would empty it for both.
  // Rebuilt has to copy them in this case, yet the result must marshal to the same bytes as the
  // moved version.
  CTavDDA other(*shared);
  std::unique_ptr<CTavDDA> copy = shared->Rebuilt(record.data(), static_cast<uint32_t>(record.size()));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->Columns(), other.Columns());
  ASSERT_NE(other.Columns(), nullptr);
  EXPECT_EQ(other.Columns()->Count(), 3);
  ASSERT_NE(other.Targets(), nullptr);
  EXPECT_EQ(Marshalled(*copy), Marshalled(*cloned));
  CTavDDA none;
  EXPECT_EQ(none.Rebuilt(record.data(), static_cast<uint32_t>(record.size())), nullptr);
}

TEST(DiagnosticsArea, HandlesShareOneArea) {
  CTavDDA a;
  a.Create(10);
  CTavDDA b(a);
  b.PostCode(0x2201);
  EXPECT_EQ(a.Count(), 1);
  CTavDDA c;
  c = a;
  // Releasing drops this handle's share alone: c still sees the condition posted through b, while
  // a now answers 0 like a handle that never had an area.
  a.ReleaseBody();
  EXPECT_EQ(c.Count(), 1);
  EXPECT_EQ(a.Count(), 0);
}

TEST(DiagnosticsArea, MarshalRoundTripOfAFullArea) {
  CTavDDA area;
  area.Create(100);
  area.SetStatementCode(18);
  area.SetCommandCode(1);
  area.SetRowCount(5);
  area.SetErrorPosition(9);
  area.SetCursorOpen(1);
  area.SetUpdatable(1);
  area.SetTableName(CTavUcStr(u"ORDERS"));
  area.SetServerName(CTavUcStr(u"srv"));
  area.SetCapabilities(0x55);
  // 101 posts go into 100 places, so the first one (k = 0, 0x2201) is lost and the More flag has
  // to travel too. The codes cycle through 0x2201 to 0x221E; the newest, k = 100, is 0x2200 + 10 +
  // 1 = 0x220B.
  for (int k = 0; k < 101; ++k) {
    area.SetCode(0x2200 + static_cast<TavConditionCode>(k % 30) + 1);
    area.SetItem(kTavDiagColumnName, CTavUcStr(u"C"));
    area.Post();
  }
  area.SetColumns(new CFakeArray(4));
  area.SetParams(new CFakeArray(2));
  std::vector<uint8_t> bytes = Marshalled(area);

  CTavDDA back;
  back.SetCommandCode(0);
  // The receiver was never given an area with Create, so unmarshalling has to set one up itself
  // before it can fill it.
  ASSERT_EQ(back.Unmarshal(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
  EXPECT_EQ(back.Count(), 100);
  EXPECT_EQ(back.More(), 1);
  EXPECT_EQ(back.StatementCode(), 18);
  EXPECT_EQ(back.RowCount(), 5);
  EXPECT_EQ(back.ErrorPosition(), 9);
  EXPECT_EQ(back.CursorOpen(), 1);
  EXPECT_EQ(back.Updatable(), 1);
  CTavUcStr text;
  back.TableName(&text);
  EXPECT_EQ(S(text), u"ORDERS");
  back.GetServerName(&text);
  EXPECT_EQ(S(text), u"srv");
  uint32_t caps = 0;
  back.GetCapabilities(&caps);
  EXPECT_EQ(caps, 0x55u);
  for (int32_t i = 0; i < 100; ++i) {
    EXPECT_EQ(back.Code(i), area.Code(i)) << i;
    EXPECT_STREQ(back.SqlState(i), area.SqlState(i));
    EXPECT_EQ(S(back.Message(i)), S(area.Message(i)));
    CTavUcStr column;
    EXPECT_EQ(back.GetItem(i, kTavDiagColumnName, &column), 1);
    EXPECT_EQ(S(column), u"C");
  }
  ASSERT_NE(back.Columns(), nullptr);
  EXPECT_EQ(back.Columns()->Count(), 4);
  ASSERT_NE(back.Params(), nullptr);
  EXPECT_EQ(static_cast<CFakeArray*>(back.Params())->mMode, 1) << "declare of a cursor sends descriptions";
  // The same area marshals to the same bytes again.
  EXPECT_EQ(Marshalled(area), bytes);
}

TEST(DiagnosticsArea, EmptyAreaCarriesOnlyItsNonZeroHeaderAndKeepsReceiversConditions) {
  CTavDDA sent;
  sent.Create(10);
  sent.SetRowCount(2);
  std::vector<uint8_t> bytes = Marshalled(sent);
  CTavMessage m;
  m.AttachRecord(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(m.Find(0), 1);
  EXPECT_EQ(m.Find(2), 1);
  // Header fields that are zero are left out, and so are tags 19 and 20, the condition count and
  // code. Without a count in the record, the receiver's two conditions below stay in place.
  for (uint16_t tag : {1, 3, 4, 5, 6, 7, 8, 18, 19, 20}) EXPECT_EQ(m.Find(tag), 0) << tag;

  CTavDDA receiver;
  receiver.Create(10);
  receiver.PostCode(0x2201);
  receiver.PostCode(0x2203);
  ASSERT_EQ(receiver.Unmarshal(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
  EXPECT_EQ(receiver.Count(), 2);
  EXPECT_EQ(receiver.RowCount(), 2);
}

TEST(DiagnosticsArea, ServerNameTravelsOnlyWithConnectPrepareAndDeclare) {
  // Of these four commands only 35 must leave out the server name in tag 7 and the capabilities in
  // tag 8; the two items travel together or not at all.
  for (int32_t command : {12, 39, 1, 35}) {
    CTavDDA area;
    area.Create(10);
    area.SetCommandCode(command);
    area.SetServerName(CTavUcStr(u"srv"));
    area.SetCapabilities(3);
    std::vector<uint8_t> bytes = Marshalled(area);
    CTavMessage m;
    m.AttachRecord(bytes.data(), static_cast<uint32_t>(bytes.size()));
    bool expected = command != 35;
    EXPECT_EQ(m.Find(7) == 1, expected) << command;
    EXPECT_EQ(m.Find(8) == 1, expected) << command;
  }
}

TEST(DiagnosticsArea, MalformedRecordsRaiseInternalError) {
  CTavDDA good;
  good.Create(10);
  good.PostCode(0x2201);
  std::vector<uint8_t> bytes = Marshalled(good);

  struct Case {
    const char* name;
    std::vector<uint8_t> record;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"header only", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8)});
  std::vector<uint8_t> truncated(bytes.begin(), bytes.end() - 3);
  cases.push_back({"truncated", truncated});
  std::vector<uint8_t> wrongMarker = bytes;
  // The value 257 is 0x0101 and its low byte lies at offset 12, so writing 2 there gives 0x0102,
  // which is 258. The rest of the record stays well formed, which leaves the marker as the one
  // reason to refuse it.
  wrongMarker[12] = 2;  // tag 0's value 257 -> 258
  cases.push_back({"tag 0 not 257", wrongMarker});
  std::vector<uint8_t> hugeCount = bytes;
  {
    CTavMessage m;
    m.Attach(hugeCount.data(), static_cast<uint32_t>(hugeCount.size()));
    m.Find(19);
    int32_t big = 1000000;
    // The count is overwritten in place, so the record keeps its length and structure but claims a
    // million conditions where it holds one. The reader has to compare the claim with the data
    // before relying on it.
    memcpy(const_cast<uint8_t*>(m.ItemData()), &big, 4);
  }
  cases.push_back({"count beyond what the record holds", hugeCount});
  for (const Case& c : cases) {
    CTavDDA area;
    TavConditionCode code = TavTry(
        [&] { return area.Unmarshal(c.record.data(), static_cast<uint32_t>(c.record.size())) ? 0u : 1u; },
        [](TavConditionCode k) { return k; });
    EXPECT_EQ(code, kTavErrInternal) << c.name;
  }
  CTavDDA area;
  EXPECT_EQ(TavTry([&] { return area.Unmarshal(nullptr, 0); }, [](TavConditionCode k) { return static_cast<int>(k); }),
            static_cast<int>(kTavErrInternal));
}

// ---------------------------------------------------------------------------

TEST(ConditionList, GrowsByTenUpToAThousand) {
  CTavCondList list;
  EXPECT_EQ(list.Capacity(), 10);
  for (int k = 0; k < 11; ++k) EXPECT_EQ(list.PostCode(0x2201), 1);
  EXPECT_EQ(list.Count(), 11);
  EXPECT_EQ(list.Capacity(), 20);
  // These 994 posts bring the total to 1005, five more than a list holds. The extra ones still
  // answer 1 but are not stored, so index 999 remains the very first code. A full area does the
  // opposite and drops its oldest.
  for (int k = 11; k < 1005; ++k) EXPECT_EQ(list.PostCode(0x2203), 1);
  EXPECT_EQ(list.Count(), 1000);
  EXPECT_EQ(list.Code(999), 0x2201u) << "nothing was dropped";
}

TEST(ConditionList, UserItemsAndCloning) {
  CTavCondList list;
  list.SetCode(0x2203);
  list.SetUserItem(1024, 42);
  // User items are stored as signed numbers, and a negative one has to come back as it went in.
  // Numbers for them start at 1024; a lower one is accepted and ignored.
  list.SetUserItem(1025, -7);
  EXPECT_EQ(list.SetUserItem(100, 1), 1) << "below 1024 ignored";
  list.Post();
  int32_t n = 0;
  EXPECT_EQ(list.GetNumber(0, 1024, &n), 1);
  EXPECT_EQ(n, 42);
  EXPECT_EQ(list.GetNumber(0, 1025, &n), 1);
  EXPECT_EQ(n, -7);
  EXPECT_EQ(list.GetNumber(0, 1026, &n), 0);
  EXPECT_EQ(TavTryCode(), kTavErrBadArguments);
  CTavUcStr text;
  EXPECT_EQ(list.GetItem(0, 1024, &text), 1);
  EXPECT_EQ(S(text), u"42");
  EXPECT_EQ(list.GetItem(0, kTavDiagServerName, &text), 0) << "no server-name default in a list";
  std::unique_ptr<CTavCondList> copy(static_cast<CTavCondList*>(list.Clone()));
  EXPECT_EQ(copy->Count(), 1);
  EXPECT_EQ(S(copy->Message(0)), S(list.Message(0)));
}

TEST(ConditionList, PropertiesLookup) {
  // Names and values alternate, each with a tab before it, and the key is passed with a tab on
  // both sides so that it matches whole names. The value of A ends at the next tab, that of B at
  // the end of the string.
  CTavUcStr props(u"\tA\tone\tB\ttwo");
  // The stale text shows that a failed lookup empties the output instead of leaving the old value
  // there.
  CTavUcStr out(u"stale");
  EXPECT_TRUE(TavGetProperty(&out, props, u"\tB\t"));
  EXPECT_EQ(S(out), u"two");
  EXPECT_TRUE(TavGetProperty(&out, props, u"\tA\t"));
  EXPECT_EQ(S(out), u"one");
  EXPECT_FALSE(TavGetProperty(&out, props, u"\tC\t"));
  EXPECT_EQ(S(out), u"");
}

// ---------------------------------------------------------------------------
// Conditions raised to the application's catch frames.
// ---------------------------------------------------------------------------

TEST(ClientFrameConditions, ThrowWithoutLevelHandsTheFrameAListOfTheCode) {
  // Each frame test runs on its own thread, so it starts without frames, TRY levels or a pending
  // code left by other tests. A failed ASSERT in the lambda leaves just the lambda; join then
  // waits for the thread.
  std::thread([] {
    TavClientFrame frame;
    EXPECT_FALSE(frame.Run([] { TavThrow(0x2215, 0, nullptr); }));
    ASSERT_NE(frame.Conditions(), nullptr);
    EXPECT_EQ(frame.Conditions()->Count(), 1);
    EXPECT_EQ(frame.Conditions()->Code(0), 0x2215u);
    EXPECT_STREQ(frame.Conditions()->SqlState(0), "22021");
  }).join();
}

TEST(ClientFrameConditions, OuterFrameSeesTheInnerFramesList) {
  std::thread([] {
    TavClientFrame outer;
    outer.Run([&] {
      TavClientFrame inner;
      inner.Run([] { TavThrow(0x2203, 0, nullptr); });
      // Both frames point to one list that belongs to the inner frame. When the inner frame is
      // destroyed at the end of the lambda, the outer pointer has to be reset, or it would refer
      // to a deleted list.
      EXPECT_EQ(outer.Conditions(), inner.Conditions()) << "shared, not owned";
    });
    EXPECT_EQ(outer.Conditions(), nullptr) << "cleared when the inner frame popped";
  }).join();
}

TEST(ClientFrameConditions, ARaiseReplacesTheHeldListAndTheSameListIsKept) {
  std::thread([] {
    TavClientFrame frame;
    frame.Run([] { TavThrow(0x2201, 0, nullptr); });
    CTavCondList* first = frame.Conditions();
    ASSERT_NE(first, nullptr);
    frame.Push();
    // The test does not delete this list: raising it hands it to the frame. From then on the first
    // list is gone, and its pointer must not be followed.
    auto* second = new CTavCondList();
    second->PostCode(0x2203);
    frame.Run([&] { TavRaiseToClientFrame(second); });
    EXPECT_EQ(frame.Conditions(), second) << "the first list was replaced (and deleted)";
    frame.Push();
    // Replacing a list deletes the old one, so raising the list already held needs a special case.
    // Reading its code afterwards shows that it was not deleted under the frame.
    frame.Run([&] { TavRaiseToClientFrame(second); });
    EXPECT_EQ(frame.Conditions(), second) << "raising the held list keeps it";
    EXPECT_EQ(second->Code(0), 0x2203u);
  }).join();
}

TEST(ClientFrameConditions, RaiseDiagnosticsCopiesTheAreaOrThePendingCode) {
  std::thread([] {
    CTavDDA area;
    area.Create(10);
    area.PostCode(0x2201);
    area.PostCode(0x2212);
    TavClientFrame frame;
    EXPECT_FALSE(frame.Run([&] { TavRaiseDiagnostics(&area); }));
    ASSERT_NE(frame.Conditions(), nullptr);
    EXPECT_EQ(frame.Conditions()->Count(), 2);
    EXPECT_EQ(frame.Conditions()->Code(0), 0x2212u);

    frame.Push();
    // The inner TRY absorbs the throw but its code stays pending on the thread, and that is what
    // the null argument in the next line falls back on.
    TavTry([] { return TavThrow(0x2203, 0, nullptr); }, [](TavConditionCode) { return 0; });
    EXPECT_FALSE(frame.Run([] { TavRaiseDiagnostics(nullptr); }));
    EXPECT_EQ(frame.Conditions()->Code(0), 0x2203u) << "the pending code";

    // Inside a level it raises the pending code there.
    TavConditionCode caught = TavTry(
        [] {
          // The same trick leaves 0x220C pending inside an outer level. The raise then goes to
          // that level and not to the client frame, although the frame is still there.
          TavTry([] { return TavThrow(0x220C, 0, nullptr); }, [](TavConditionCode) { return 0; });
          return TavRaiseDiagnostics(nullptr) ? 0u : 1u;
        },
        [](TavConditionCode c) { return c; });
    EXPECT_EQ(caught, 0x220Cu);
  }).join();
  std::thread([] { EXPECT_EQ(TavRaiseDiagnostics(nullptr), 0) << "no level, no frame"; }).join();
}

TEST(DiagnosticsArea, ArraysHandedToAHandleWithoutAnAreaAreDeletedAndRaise) {
  CTavDDA none;
  // The count is taken before the array exists, so it can return to this value only if the refused
  // array was deleted. Handing over an array therefore passes ownership even when the call fails.
  int32_t before = TavLiveObjects();
  TavConditionCode code = TavTry(
      [&] {
        none.SetColumns(new CFakeArray(3));
        return kTavNoCondition;
      },
      [](TavConditionCode c) { return c; });
  EXPECT_EQ(code, kTavErrBadDDA);
  EXPECT_EQ(TavLiveObjects(), before) << "the array was not leaked";
  CTavDDA area;
  area.Create(10);
  area.SetParams(new CFakeArray(1));
  area.SetParams(new CFakeArray(2));  // replaces and deletes the first
  EXPECT_EQ(area.Params()->Count(), 2);
}
