// Tests of the row value: typing fields after templates (numbers become
// DOUBLE PRECISION), assignment into fields, the deep copy, ownership of
// replaced fields, and the absence of a record form.
#include "tav/values/row.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/foundation/message.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/char.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tests/foundation/raised.h"
#include "tests/values/records.h"
#include "tests/values/stubs.h"

namespace {

// Types the fields of a CTavRow from template values, assigns into them and reads them back
// through the CTavValue interface. SetFieldType has to come first: until then Field answers null
// and AssignField 0. The row owns its fields, so the templates can be plain locals, and a clone
// owns copies of its own. Differences in TavLiveObjects show whether replaced and destroyed fields
// are released. RaisedBy hands back the error code raised by a refused conversion or record.
std::string Text(const CTavValue& v) {
  // Zeroed, so a value whose GetText writes nothing reads as empty text.
  char buffer[64] = {};
  v.GetText(buffer, sizeof buffer);
  return buffer;
}

// A DATE stand-in that no number can be cast from.
class TestDate : public CTavValue {
 public:
  // Not null, so assigning it to a number really calls for a conversion.
  TestDate() { SetNotNull(); }
  TEST_VALUE_STUBS(TestDate, kTavTypeDatetime)
  int32_t DatetimeCode() const override { return kTavDtDate; }
  int IsDatetime() const override { return 1; }
};

TEST(RowTest, FieldsTakeDoublePrecisionForNumbersAndClonesOtherwise) {
  CTavInteger integer;
  CTavChar chars(5);
  CTavReal real;
  CTavRow row(3);
  ASSERT_EQ(row.Count(), 3);
  EXPECT_EQ(row.SetFieldType(0, &integer), 1);
  EXPECT_EQ(row.SetFieldType(1, &chars), 1);
  EXPECT_EQ(row.SetFieldType(2, &real), 1);

  struct Case {
    const char* name;
    int32_t field;
    int32_t typeCode;
    // The CHARACTER field keeps the template's length of 5, while a field that became DOUBLE
    // PRECISION answers 0 whatever its template was.
    int32_t length;
  };
  const Case cases[] = {
      {"INTEGER template", 0, kTavTypeDouble, 0},
      {"CHARACTER(5) template", 1, kTavTypeChar, 5},
      {"REAL template", 2, kTavTypeDouble, 0},
  };
  for (const Case& c : cases) {
    const CTavValue* f = row.Field(c.field);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->TypeCode(), c.typeCode) << c.name;
    EXPECT_EQ(f->Length(), c.length) << c.name;
    // Typing a field gives it a type but no value; it stays NULL until AssignField succeeds.
    EXPECT_EQ(f->IsNull(), 1) << c.name;
  }
  EXPECT_NE(row.Field(1), &chars) << "the row owns a clone";
  EXPECT_NE(dynamic_cast<CTavDouble*>(row.Field(0)), nullptr);
}

TEST(RowTest, OutOfRangeIndexesAndMissingValuesAnswerZero) {
  CTavRow row(3);
  CTavInteger five;
  // A usable value, so the first two cases can fail only because of their index.
  five.SetLong(5);
  struct Case {
    const char* name;
    int32_t index;
    const CTavValue* value;
  };
  const Case cases[] = {
      {"index 3 of 3 fields", 3, &five},
      {"negative index", -1, &five},
      {"no value", 0, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(row.SetFieldType(c.index, c.value), 0) << c.name;
    EXPECT_EQ(row.AssignField(c.index, c.value), 0) << c.name;
    // In the last case index 0 is in range, but Field still answers null because the refused
    // SetFieldType left it untyped.
    EXPECT_EQ(row.Field(c.index), nullptr) << c.name;
  }
  EXPECT_EQ(row.AssignField(1, &five), 0) << "a field never typed";
  EXPECT_EQ(row.Field(1), nullptr);

  // A negative count is taken as 0. Such a row has no field array at all, so index 0 is already
  // out of range and Clone has to cope with the null array.
  for (int32_t count : {0, -4}) {
    CTavRow empty(count);
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.Fields(), nullptr);
    EXPECT_EQ(empty.SetFieldType(0, &five), 0);
    EXPECT_EQ(empty.Field(0), nullptr);
    std::unique_ptr<CTavValue> copy(empty.Clone());
    EXPECT_EQ(static_cast<CTavRow*>(copy.get())->Count(), 0);
  }
}

TEST(RowTest, AssignFieldConvertsIntoTheFieldsType) {
  CTavInteger integer;
  CTavChar chars(5);
  CTavRow row(2);
  row.SetFieldType(0, &integer);
  row.SetFieldType(1, &chars);

  // Goes into the field typed after an INTEGER. That field is DOUBLE PRECISION, so 2.75 arrives
  // whole and loses nothing to an integer type.
  CTavDecimal price(10, 2);
  price.SetDouble(2.75);
  EXPECT_EQ(row.AssignField(0, &price), 1);
  EXPECT_EQ(row.Field(0)->IsNull(), 0);
  double d = 0;
  ASSERT_EQ(row.Field(0)->GetDouble(&d), 1);
  EXPECT_EQ(d, 2.75) << "a DOUBLE PRECISION field keeps the fraction";

  CTavChar text(3);
  text.SetText("abc", 4);
  EXPECT_EQ(row.AssignField(1, &text), 1);
  EXPECT_EQ(Text(*row.Field(1)), "abc  ") << "CHARACTER(5) pads its text";

  // A conversion the field refuses is not answered as a success.
  TestDate date;
  EXPECT_EQ(RaisedBy([&] { row.AssignField(0, &date); }), 0x379Bu);
  // Called a second time because RaisedBy gives back the code and not the answer of AssignField. A
  // refused conversion both raises the code and answers 0.
  EXPECT_EQ(row.AssignField(0, &date), 0);
  ASSERT_EQ(row.Field(0)->GetDouble(&d), 1);
  // The value from the earlier assignment survives both refused ones.
  EXPECT_EQ(d, 2.75);
}

TEST(RowTest, CloneGivesIndependentFields) {
  CTavChar chars(5);
  CTavInteger integer;
  // Field 1 is never typed, so Clone meets an empty field between two filled ones.
  CTavRow row(3);
  row.SetFieldType(0, &integer);
  row.SetFieldType(2, &chars);
  CTavInteger one;
  one.SetLong(1);
  row.AssignField(0, &one);

  std::unique_ptr<CTavValue> copy(row.Clone());
  CTavRow* clone = dynamic_cast<CTavRow*>(copy.get());
  ASSERT_NE(clone, nullptr);
  ASSERT_EQ(clone->Count(), 3);
  EXPECT_EQ(clone->Field(1), nullptr) << "an empty field stays empty";
  ASSERT_NE(clone->Field(0), nullptr);
  EXPECT_NE(clone->Field(0), row.Field(0));
  EXPECT_EQ(clone->Field(2)->Length(), 5);

  // Only the clone is written to. If the two rows shared field 0, the original would read 9 as
  // well instead of 1.
  CTavInteger nine;
  nine.SetLong(9);
  ASSERT_EQ(clone->AssignField(0, &nine), 1);
  double original = 0, cloned = 0;
  row.Field(0)->GetDouble(&original);
  clone->Field(0)->GetDouble(&cloned);
  EXPECT_EQ(original, 1.0);
  EXPECT_EQ(cloned, 9.0);
}

TEST(RowTest, NestedRowsAreCopiedDeeply) {
  CTavChar chars(4);
  CTavRow inner(1);
  inner.SetFieldType(0, &chars);
  CTavRow outer(1);
  ASSERT_EQ(outer.SetFieldType(0, &inner), 1);
  CTavRow* innerCopy = dynamic_cast<CTavRow*>(outer.Field(0));
  ASSERT_NE(innerCopy, nullptr);
  ASSERT_NE(innerCopy->Field(0), nullptr);
  // The inner row's fields must be copied too. With the pointers alone copied, both rows would own
  // the same field and both would delete it.
  EXPECT_NE(innerCopy->Field(0), inner.Field(0));
  EXPECT_EQ(innerCopy->Field(0)->Length(), 4);
}

TEST(RowTest, SetFieldTypeReleasesTheFieldItReplaces) {
  CTavChar chars(5);
  CTavInteger integer;
  CTavRow row(2);
  row.SetFieldType(0, &chars);
  // Counted with field 0 already typed, so the loop may add one object, for field 1, and no more.
  const int32_t live = TavLiveObjects();
  for (int i = 0; i < 50; ++i) {
    // Alternates the two templates so that the field changes its type on each pass. The last pass
    // is i = 49, which is odd and so leaves the CHARACTER template. The cast gives both branches
    // one pointer type.
    ASSERT_EQ(row.SetFieldType(0, i % 2 ? static_cast<CTavValue*>(&chars) : &integer), 1);
    ASSERT_EQ(row.SetFieldType(1, &integer), 1);
  }
  // One more field (1) than at the start; nothing replaced is left behind.
  EXPECT_LE(TavLiveObjects(), live + 1);
  EXPECT_EQ(row.Field(0)->TypeCode(), kTavTypeChar) << "the last template given";
}

TEST(RowTest, DestructorReleasesEveryField) {
  CTavChar chars(5);
  // Counted after the template is built, because chars outlives the inner block and belongs to the
  // baseline.
  const int32_t live = TavLiveObjects();
  {
    CTavRow row(4);
    for (int32_t i = 0; i < 4; ++i) row.SetFieldType(i, &chars);
    std::unique_ptr<CTavValue> copy(row.Clone());
    // Proves that the row and its copy are counted at all; without it the equality below could
    // hold for no reason.
    EXPECT_GT(TavLiveObjects(), live);
  }
  EXPECT_EQ(TavLiveObjects(), live);
}

TEST(RowTest, RowIsAnOpaqueTypeWithoutTextOrArithmetic) {
  CTavRow row(1);
  CTavInteger integer;
  EXPECT_EQ(row.TypeCode(), -2);
  EXPECT_EQ(row.NativeCode(), -2);
  EXPECT_EQ(row.IsOpaque(), 1);
  // Not even comparable with itself, so the refusal does not depend on the other operand.
  EXPECT_EQ(row.IsComparable(&row), 0);
  EXPECT_EQ(row.IsComparable(&integer), 0);
  EXPECT_EQ(row.IsFieldwiseComparable(&row), 0);
  EXPECT_EQ(row.AddType(&integer), nullptr);
  EXPECT_EQ(row.SubtractType(&integer), nullptr);
  EXPECT_EQ(row.MultiplyType(&integer), nullptr);
  EXPECT_EQ(row.DivideType(&integer), nullptr);
  EXPECT_EQ(row.ConcatType(&row), nullptr);
  CTavUcStr s;
  // Text set beforehand shows that a refused print leaves the string alone: its length stays 4.
  s.Assign("kept");
  EXPECT_EQ(row.PrintType(&s), 0);
  EXPECT_EQ(row.PrintLiteral(&s), 0);
  EXPECT_EQ(s.Length(), 4) << "nothing written";
  EXPECT_EQ(row.GetText(nullptr, 0), 0);
  EXPECT_EQ(row.IsNull(), 1);
}

TEST(RowTest, RowHasNoRecordAndTheFactoryBuildsNone) {
  CTavChar chars(5);
  CTavRow row(1);
  row.SetFieldType(0, &chars);
  EXPECT_EQ(row.MarshalSize(), 0u);
  // Only the first byte gets the marker and the rest are zero, which is why just buffer[0] is
  // checked.
  uint8_t buffer[32] = {0xEE};
  EXPECT_EQ(row.Marshal(buffer, sizeof buffer), 0u);
  EXPECT_EQ(buffer[0], 0xEE);
  EXPECT_EQ(row.Unmarshal(nullptr, 0), 0);

  // A record offered to a row is refused; the row keeps its fields.
  std::vector<uint8_t> record = WriteRecord([](CTavMessage& m) { m.PutLong(0, 1); });
  // An empty record is merely answered with 0, but one that carries an item raises an error.
  EXPECT_EQ(RaisedBy([&] { row.Unmarshal(record.data(), uint32_t(record.size())); }), kTavErrInternal);
  EXPECT_EQ(row.Count(), 1);
  EXPECT_NE(row.Field(0), nullptr);

  // A frame can still be written for a row, although the row has no record to put into it.
  std::vector<uint8_t> frame = FrameRecord(row);
  CTavMessage m;
  m.AttachRecord(frame.data(), uint32_t(frame.size()));
  std::unique_ptr<CTavValue> rebuilt;
  // The factory answers null without raising a code, so a caller has to test the pointer to notice
  // that no value was built.
  EXPECT_EQ(RaisedBy([&] { rebuilt.reset(TavValueFromMessage(m, 10)); }), 0);
  EXPECT_EQ(rebuilt, nullptr);
}

}  // namespace
