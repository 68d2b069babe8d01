// The client's reading of a read-ahead record: rows sent whole and rows
// sent as their values alone (the lean form) give the caller's area the
// same header and values, fetch by fetch; a damaged or hostile record
// raises 0xA00C where it stops reading, never a crash or a wrong row.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chanfixture.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/message.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/aheadrows.h"
#include "tav/protocol/channel.h"
#include "tav/protocol/descarray.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/ident.h"
#include "tav/values/integer.h"

namespace {

using chantest::Raised;

// Columns K INTEGER, X CHARACTER(8), D DATE.
std::unique_ptr<CTavColumnArray> Columns() {
  auto columns = std::make_unique<CTavColumnArray>(3);
  CTavInteger k;
  CTavChar x(8);
  CTavDate d;
  *columns->At(0) = CTavColDsc(CTavIdent("K"), &k);
  *columns->At(1) = CTavColDsc(CTavIdent("X"), &x);
  *columns->At(2) = CTavColDsc(CTavIdent("D"), &d);
  return columns;
}

// One row as the driver's area holds it after a fetch: K = k, X = x (NULL
// for null), D = 2020-01-day.
struct Row {
  int32_t k;
  const char16_t* x;
  uint16_t day;
};

// The driver's side: the cursor's area with its targets, and the record of
// the fetches read ahead as it writes them.
class Driver {
 public:
  explicit Driver(const CTavColumnArray& columns) {
    mArea.Create(50);
    mArea.SetColumns(columns.Clone());
    mArea.MakeTargets();
    mArea.SetCommandCode(35);
    mArea.SetStatementCode(18);
    mArea.SetTableName(CTavUcStr(u"FOX.S.T"));
    mBuffer.resize(CTavMessage::kMaxItemData);
    mMessage.Attach(mBuffer.data(), static_cast<uint32_t>(mBuffer.size()));
    mMessage.PutLong(kTavAheadFirstPosition, 1);
  }
  CTavDDA& Area() { return mArea; }
  CTavTargetArray& Targets() { return *static_cast<CTavTargetArray*>(mArea.Targets()); }

  void Set(const Row& row) {
    CTavTargetArray& t = Targets();
    static_cast<CTavInteger*>(t.At(0)->Bound())->SetValue(row.k);
    CTavValue* x = t.At(1)->Bound();
    if (row.x) {
      x->SetWide(row.x);
    } else {
      x->SetNull();
    }
    static_cast<CTavDate*>(t.At(2)->Bound())->SetDate(2020, 1, row.day);
  }
  // The row as its whole area, or as its values alone.
  void Full() {
    uint8_t* at = mMessage.NextItemData();
    const uint32_t size = mArea.Marshal(at, mMessage.NextItemCapacity());
    mMessage.PutBytes(kTavAheadArea, nullptr, size);
  }
  void Lean() {
    mMessage.PutRecord(kTavAheadLean, [&](CTavMessage& r) { Targets().WriteValues(r); });
  }
  // Any item, as a hostile peer may put it.
  CTavMessage& Message() { return mMessage; }
  std::vector<uint8_t> Record() const {
    return std::vector<uint8_t>(mBuffer.begin(), mBuffer.begin() + mMessage.Length());
  }

 private:
  CTavDDA mArea;
  std::vector<uint8_t> mBuffer;
  CTavMessage mMessage;
};

// The caller's area of a client cursor over the columns.
struct Caller {
  explicit Caller(const CTavColumnArray& columns) {
    mArea.Create(50);
    mArea.SetColumns(columns.Clone());
    mArea.SetCommandCode(35);
  }
  // The area as it would travel: header and values, byte for byte.
  std::vector<uint8_t> Bytes() {
    std::vector<uint8_t> out(mArea.MarshalSize());
    mArea.Marshal(out.data(), static_cast<uint32_t>(out.size()));
    return out;
  }
  CTavDDA mArea;
  TavAheadRows mRows;
};

const std::vector<Row> kRows = {
    {1, u"one", 1}, {2, u"two", 2}, {3, nullptr, 3}, {4, u"four", 4}, {5, u"", 5}, {6, u"six", 6},
};

// Writes kRows, each row whole or (true in `lean`) as its values.
std::vector<uint8_t> Write(const CTavColumnArray& columns, const std::vector<bool>& lean) {
  Driver d(columns);
  for (size_t i = 0; i < kRows.size(); ++i) {
    d.Set(kRows[i]);
    if (lean[i]) {
      d.Lean();
    } else {
      d.Full();
    }
  }
  return d.Record();
}

TEST(AheadRows, LeanRowsLeaveTheCallersAreaAsWholeRowsDo) {
  TavRegisterDescArrays();
  const auto columns = Columns();
  const std::vector<uint8_t> whole = Write(*columns, std::vector<bool>(kRows.size(), false));
  // The first row whole, then lean rows, a NULL and an empty text among
  // them, a whole row in the middle.
  const std::vector<uint8_t> lean = Write(*columns, {false, true, true, false, true, true});
  EXPECT_LT(lean.size(), whole.size());
  Caller one(*columns), two(*columns);
  one.mRows.Keep(whole.data(), static_cast<uint32_t>(whole.size()), 0);
  two.mRows.Keep(lean.data(), static_cast<uint32_t>(lean.size()), 0);
  for (size_t i = 0; i < kRows.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(one.mRows.Deliver(&one.mArea));
    ASSERT_TRUE(two.mRows.Deliver(&two.mArea));
    EXPECT_EQ(two.Bytes(), one.Bytes());
    CTavUcStr table;
    two.mArea.TableName(&table);
    EXPECT_EQ(table.Compare(u"FOX.S.T"), 0);
    auto* targets = static_cast<CTavTargetArray*>(two.mArea.Targets());
    EXPECT_EQ(static_cast<CTavInteger*>(targets->At(0)->Bound())->Value(), kRows[i].k);
    EXPECT_EQ(targets->At(1)->Bound()->IsNull() != 0, kRows[i].x == nullptr);
  }
  EXPECT_EQ(two.mRows.mLeanRows, 4u);
  EXPECT_FALSE(two.mRows.Pending());
}

// A row whose value has another class than the row before goes whole; the
// lean rows after it read their values as that row's classes.
TEST(AheadRows, AValueOfAnotherClassComesWholeAndTheLeanRowsAfterItFollowIt) {
  TavRegisterDescArrays();
  const auto columns = Columns();
  std::vector<uint8_t> records[2];
  for (int form = 0; form < 2; ++form) {
    Driver d(*columns);
    d.Set(kRows[0]);
    d.Full();
    d.Set(kRows[1]);
    if (form) d.Lean(); else d.Full();
    // X now holds an INTEGER.
    CTavTargetArray& t = d.Targets();
    delete t.At(1)->Bound();
    auto* number = new CTavInteger();
    number->SetValue(77);
    t.At(1)->SetBound(number);
    d.Full();
    number->SetValue(78);
    if (form) d.Lean(); else d.Full();
    records[form] = d.Record();
  }
  Caller one(*columns), two(*columns);
  one.mRows.Keep(records[0].data(), static_cast<uint32_t>(records[0].size()), 0);
  two.mRows.Keep(records[1].data(), static_cast<uint32_t>(records[1].size()), 0);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(one.mRows.Deliver(&one.mArea));
    ASSERT_TRUE(two.mRows.Deliver(&two.mArea));
    EXPECT_EQ(two.Bytes(), one.Bytes());
  }
  auto* targets = static_cast<CTavTargetArray*>(two.mArea.Targets());
  CTavUcStr text;
  targets->At(1)->Bound()->GetString(&text);
  EXPECT_EQ(text.Compare(u"78"), 0);
  EXPECT_EQ(two.mRows.mLeanRows, 2u);
}

// Positions: an entry without one keeps the one before; a code ends the
// record.
TEST(AheadRows, APositionLeftOutIsTheOneBefore) {
  TavRegisterDescArrays();
  const auto columns = Columns();
  Driver d(*columns);
  d.Set(kRows[0]);
  d.Full();
  d.Message().PutLong(kTavAheadPosition, 7);
  d.Set(kRows[1]);
  d.Lean();
  d.Set(kRows[2]);
  d.Lean();
  d.Message().PutLong(kTavAheadPosition, 9);
  const std::vector<uint8_t> record = d.Record();
  Caller c(*columns);
  c.mRows.Keep(record.data(), static_cast<uint32_t>(record.size()), 0);
  std::vector<int32_t> positions;
  while (c.mRows.Pending() && c.mRows.Deliver(&c.mArea)) positions.push_back(c.mRows.mPosition);
  EXPECT_EQ(positions, (std::vector<int32_t>{7, 7, 9}));
}

// Damaged and hostile records: each is refused with 0xA00C, where the
// reading stops: the whole record before any fetch is kept, or the fetch
// that does not read (the rows before it delivered as sent).
TEST(AheadRows, ADamagedLeanRowIsRefusedWhereItStops) {
  TavRegisterDescArrays();
  const auto columns = Columns();
  using Put = std::function<void(Driver&)>;
  auto values = [](const std::function<void(CTavMessage&)>& write) {
    return [write](Driver& d) { d.Message().PutRecord(kTavAheadLean, write); };
  };
  auto value = [](CTavValue& v, uint16_t tag) {
    return [&v, tag](CTavMessage& r) { v.PutRecord(r, tag); };
  };
  CTavInteger k;
  k.SetValue(5);
  CTavChar x(8);
  x.SetWide(u"x");
  CTavDate day;
  day.SetDate(2021, 2, 3);
  struct Case {
    const char* name;
    Put put;
    bool refusedWhole;  // Keep refuses it (else the lean fetch does)
  };
  const std::vector<Case> cases = {
      {"a lean row with no whole row before it", [](Driver& d) { d.Lean(); }, true},
      {"an empty lean item", [](Driver& d) { d.Message().PutBytes(kTavAheadLean, "", 0); }, true},
      {"bytes that are no record", [](Driver& d) { d.Message().PutBytes(kTavAheadLean, "abcdefghij", 10); }, true},
      {"a lean item of another type", [](Driver& d) { d.Message().PutLong(kTavAheadLean, 3); }, true},
      {"a value missing",
       values([&](CTavMessage& r) {
         value(k, 1)(r);
         value(x, 2)(r);
       }),
       false},
      {"a value too many",
       values([&](CTavMessage& r) {
         value(k, 1)(r);
         value(x, 2)(r);
         value(day, 3)(r);
         value(day, 4)(r);
       }),
       false},
      {"values out of order",
       values([&](CTavMessage& r) {
         value(x, 2)(r);
         value(k, 1)(r);
         value(day, 3)(r);
       }),
       false},
      {"a value that is not a record",
       values([&](CTavMessage& r) {
         r.PutLong(1, 5);
         value(x, 2)(r);
         value(day, 3)(r);
       }),
       false},
      {"a value record of another class",
       values([&](CTavMessage& r) {
         value(x, 1)(r);
         value(x, 2)(r);
         value(day, 3)(r);
       }),
       false},
      {"a damaged date",
       values([&](CTavMessage& r) {
         value(k, 1)(r);
         value(x, 2)(r);
         r.PutRecord(3, [](CTavMessage& w) { w.PutUcStr(0, CTavUcStr(u"no date")); });
       }),
       false},
      {"an empty values record", values([](CTavMessage&) {}), true},
      // A whole row that is no area goes the same way.
      {"a whole row without the area's mark",
       [](Driver& d) { d.Message().PutRecord(kTavAheadArea, [](CTavMessage& r) { r.PutLong(1, 18); }); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d(*columns);
    // A whole row first, except for the case that has none.
    if (std::string(c.name).find("no whole row") == std::string::npos) {
      d.Set(kRows[0]);
      d.Full();
    }
    c.put(d);
    d.Set(kRows[1]);
    d.Lean();
    const std::vector<uint8_t> record = d.Record();
    Caller caller(*columns);
    const TavConditionCode kept =
        Raised([&] { caller.mRows.Keep(record.data(), static_cast<uint32_t>(record.size()), 0); });
    if (c.refusedWhole) {
      EXPECT_EQ(kept, kTavErrInternal);
      EXPECT_FALSE(caller.mRows.Pending());
      continue;
    }
    ASSERT_EQ(kept, 0u);
    ASSERT_TRUE(caller.mRows.Deliver(&caller.mArea));
    auto* targets = static_cast<CTavTargetArray*>(caller.mArea.Targets());
    EXPECT_EQ(static_cast<CTavInteger*>(targets->At(0)->Bound())->Value(), 1);
    EXPECT_EQ(Raised([&] { caller.mRows.Deliver(&caller.mArea); }), kTavErrInternal);
    // What follows the damaged row goes with it.
    EXPECT_FALSE(caller.mRows.Pending());
    EXPECT_EQ(caller.mRows.mLeanRows, 0u);
  }
}

// A lean row after a whole row one of whose targets held no value has no
// classes to read its values as.
TEST(AheadRows, ALeanRowAfterARowWithoutEveryValueIsRefused) {
  TavRegisterDescArrays();
  const auto columns = Columns();
  Driver d(*columns);
  d.Set(kRows[0]);
  CTavTargetArray& t = d.Targets();
  CTavValue* x = t.At(1)->Bound();
  t.At(1)->SetBound(nullptr);
  d.Full();
  t.At(1)->SetBound(x);
  d.Lean();
  const std::vector<uint8_t> record = d.Record();
  Caller caller(*columns);
  caller.mRows.Keep(record.data(), static_cast<uint32_t>(record.size()), 0);
  ASSERT_TRUE(caller.mRows.Deliver(&caller.mArea));
  EXPECT_EQ(Raised([&] { caller.mRows.Deliver(&caller.mArea); }), kTavErrInternal);
  EXPECT_FALSE(caller.mRows.Pending());
}

}  // namespace
