// Tests of the descriptor arrays: bodies shared and released, element
// access, the records of columns, parameters (describe and value form) and
// targets, who owns bound values, and how a diagnostics area sends them.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/message.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tav/values/time.h"
#include "tests/foundation/raised.h"
#include "tests/values/records.h"

namespace {

// Copies by the stored length and does not look for a terminator, so trailing blanks of padded
// values stay visible to the comparisons.
std::u16string Text(const CTavUcStr& s) { return std::u16string(s.Text(), static_cast<size_t>(s.Length())); }

// A value of any type code that the factory does not know of; written only.
class CTestValue : public CTavValue {
 public:
  CTestValue(int32_t code, int32_t sub) : mCode(code), mSub(sub) {}
  CTestValue* Clone() const override { return new CTestValue(*this); }
  // The value record is empty, which is enough for tests that look only at which tags the
  // enclosing record has.
  uint32_t MarshalSize() override { return 0; }
  uint32_t Marshal(uint8_t*, uint32_t) override { return 0; }
  int Unmarshal(const uint8_t*, uint32_t) override { return 1; }
  int32_t TypeCode() const override { return mCode; }
  // Only type code 9 carries a subcode here. CTestValue(9, 1) therefore stands for a datetime
  // value, while any other type code answers 0.
  int32_t DatetimeCode() const override { return mCode == 9 ? mSub : 0; }
  int PrintType(CTavUcStr* out) const override {
    *out = u"TEST";
    return 1;
  }
  int PrintLiteral(CTavUcStr* out) const override {
    *out = u"null";
    return 0;
  }

 private:
  int32_t mCode;
  int32_t mSub;
};

// An empty vector is passed as a null record of size 0, since data() of an empty vector need not
// be null. The "no record" cases depend on this.
int UnmarshalInto(CTavObject& object, const std::vector<uint8_t>& record) {
  return object.Unmarshal(record.empty() ? nullptr : record.data(), static_cast<uint32_t>(record.size()));
}

// The tags of a record's items, in order.
std::vector<uint16_t> Tags(const std::vector<uint8_t>& record) {
  std::vector<uint16_t> tags;
  // Probes every possible tag with a freshly attached message, so no search depends on the one
  // before. The result is in ascending tag order whatever the layout of the record, and a tag that
  // occurs twice is listed once. The counter is 32 bits wide because a 16-bit one would wrap at
  // 65535 and never end the loop.
  for (uint32_t tag = 0; tag < 0x10000; ++tag) {
    CTavMessage m;
    m.AttachRecord(record.data(), static_cast<uint32_t>(record.size()));
    if (m.Find(static_cast<uint16_t>(tag))) tags.push_back(static_cast<uint16_t>(tag));
  }
  return tags;
}

// The nested record at `tag` (empty when absent).
std::vector<uint8_t> Nested(const std::vector<uint8_t>& record, uint16_t tag) {
  CTavMessage m;
  m.AttachRecord(record.data(), static_cast<uint32_t>(record.size()));
  // An absent tag and an empty nested record both give an empty vector; callers that must tell
  // them apart need Find.
  if (!m.Find(tag)) return {};
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  m.GetRecord(tag, &data, &size);
  return std::vector<uint8_t>(data, data + size);
}

int32_t LongAt(const std::vector<uint8_t>& record, uint16_t tag) {
  CTavMessage m;
  m.AttachRecord(record.data(), static_cast<uint32_t>(record.size()));
  // The answer for an absent tag: a number none of these tests writes, so a missing item cannot
  // pass for an expected value.
  int32_t v = -12345;
  if (m.Find(tag)) m.GetLong(tag, &v);
  return v;
}

// Without text the value stays as constructed, which is NULL with its declared length; the tests
// of NULL handling rely on that. Shorter text comes back padded with blanks to n.
CTavChar Chars(uint32_t n, const char16_t* text = nullptr) {
  CTavChar v(n);
  if (text) v.SetWide(text);
  return v;
}

// A column array whose column i is named "Ci" with a CHARACTER(i + 1) type.
std::unique_ptr<CTavColumnArray> Columns(int32_t n) {
  auto columns = std::make_unique<CTavColumnArray>(n);
  for (int32_t i = 0; i < n; ++i) {
    std::string name = "C" + std::to_string(i);
    // Gives every column a length of its own, for example 3 for column 2, so that elements read
    // back in the wrong order are noticed. The type is gone at the end of each pass, so the
    // descriptor has to hold its own copy.
    CTavChar type = Chars(static_cast<uint32_t>(i + 1));
    *columns->At(i) = CTavColDsc(CTavIdent(name.c_str()), &type);
  }
  return columns;
}

// A parameter array of n CHARACTER(10) parameters named ":Pi".
std::unique_ptr<CTavParamArray> Params(int32_t n) {
  auto params = std::make_unique<CTavParamArray>(n);
  // One type serves all n parameters and ends with this function; SetValue must therefore copy it,
  // as callers read the lengths later.
  CTavChar type = Chars(10);
  for (int32_t i = 0; i < n; ++i) {
    std::string name = "P" + std::to_string(i);
    params->At(i)->SetName(CTavIdent(name.c_str()));
    params->At(i)->SetValue(&type);
  }
  return params;
}

// A null pointer and a value whose GetString fails, such as a NULL, both give the same marker.
// Tests that care about the difference check the pointer or IsNull as well.
std::u16string StringOf(const CTavValue* v) {
  CTavUcStr s;
  if (!v || !v->GetString(&s)) return u"<none>";
  return Text(s);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction, access and sharing
// ---------------------------------------------------------------------------

TEST(DescArray, ConstructorsLeaveNoBodyForABadCountAndRaiseNothing) {
  // Columns and parameters stop at 1000 elements, targets do not: for 1001 only the target array
  // gets a body.
  struct Case {
    const char* name;
    int32_t n;
    bool columns, params, targets;  // body expected
  } cases[] = {
      {"zero", 0, false, false, false},      {"negative", -3, false, false, false},
      {"one", 1, true, true, true},          {"limit", 1000, true, true, true},
      {"above the limit", 1001, false, false, true},
  };
  for (const Case& c : cases) {
    TavConditionCode raised = RaisedBy([&] {
      CTavColumnArray columns(c.n);
      CTavParamArray params(c.n);
      CTavTargetArray targets(c.n);
      EXPECT_EQ(columns.Body() != nullptr, c.columns) << c.name;
      EXPECT_EQ(params.Body() != nullptr, c.params) << c.name;
      EXPECT_EQ(targets.Body() != nullptr, c.targets) << c.name;
      // Only the column array is asked for its count, because a parameter array without a body
      // raises on Count instead of answering 0.
      EXPECT_EQ(columns.Count(), c.columns ? c.n : 0) << c.name;
    });
    EXPECT_EQ(raised, 0u) << c.name;
  }
}

TEST(DescArray, AtRaisesWithoutElementsAndForABadIndex) {
  CTavColumnArray columns(2);
  CTavParamArray params(2);
  CTavTargetArray targets(2);
  CTavColumnArray noColumns;
  CTavParamArray noParams;
  CTavTargetArray noTargets;
  // Two refusals are kept apart. An array without elements raises kTavErrBadDDA even for index 0,
  // while one with two elements raises kTavErrIndexRange for -1 and 2, the first indexes outside 0
  // to 1.
  struct Case {
    const char* name;
    std::function<void()> call;
    TavConditionCode code;
  } cases[] = {
      {"column 0", [&] { columns.At(0); }, 0},
      {"column 2", [&] { columns.At(2); }, kTavErrIndexRange},
      {"column -1", [&] { columns.At(-1); }, kTavErrIndexRange},
      {"param 2", [&] { params.At(2); }, kTavErrIndexRange},
      {"target -1", [&] { targets.At(-1); }, kTavErrIndexRange},
      {"no columns", [&] { noColumns.At(0); }, kTavErrBadDDA},
      {"no params", [&] { noParams.At(0); }, kTavErrBadDDA},
      {"no targets", [&] { noTargets.At(0); }, kTavErrBadDDA},
      {"param count without a body", [&] { noParams.Count(); }, kTavErrBadDDA},
      {"column count without a body", [&] { EXPECT_EQ(noColumns.Count(), 0); }, 0},
      {"targets without a body", [&] { noColumns.MakeTargets(); }, kTavErrBadDDA},
  };
  for (const Case& c : cases) EXPECT_EQ(RaisedBy(c.call), c.code) << c.name;
  // Where the raise returns the answer is null.
  EXPECT_EQ(columns.At(5), nullptr);
}

TEST(DescArray, CloneSharesTheBodyUntilTheLastHandleGoes) {
  auto columns = Columns(2);
  std::unique_ptr<CTavColumnArray> copy(columns->Clone());
  EXPECT_EQ(copy->Body(), columns->Body());
  columns.reset();
  // The body has to survive the handle that created it. Clear then drops the last handle's hold,
  // and the copy behaves like an array that never had elements.
  ASSERT_EQ(copy->Count(), 2);
  EXPECT_EQ(Text(copy->At(1)->Name().Name()), u"C1");
  copy->Clear();
  EXPECT_EQ(copy->Body(), nullptr);
  EXPECT_EQ(copy->Count(), 0);

  auto params = Params(1);
  std::unique_ptr<CTavParamArray> paramCopy(params->Clone());
  EXPECT_EQ(paramCopy->Body(), params->Body());
  CTavTargetArray targets(3);
  std::unique_ptr<CTavTargetArray> targetCopy(targets.Clone());
  EXPECT_EQ(targetCopy->Body(), targets.Body());
  // Cloning an array without a body gives a handle that has none either.
  CTavColumnArray none;
  std::unique_ptr<CTavColumnArray> noneCopy(none.Clone());
  EXPECT_EQ(noneCopy->Body(), nullptr);
}

// ---------------------------------------------------------------------------
// Column arrays
// ---------------------------------------------------------------------------

TEST(ColumnArray, RecordRoundTrips) {
  auto columns = Columns(3);
  // Makes one column differ from the others, so the round trip has more than names and types to
  // carry.
  columns->At(2)->SetNullable(0);
  std::vector<uint8_t> record = Marshalled(*columns);
  // The count is at tag 0 and column i at tag i + 1, so three columns fill tags 1 to 3.
  EXPECT_EQ(Tags(record), (std::vector<uint16_t>{0, 1, 2, 3}));
  EXPECT_EQ(LongAt(record, 0), 3);

  // Starts with one element, so a count of 3 afterwards shows that reading replaces the array and
  // does not fill the old one.
  CTavColumnArray back(1);
  ASSERT_EQ(UnmarshalInto(back, record), 1);
  ASSERT_EQ(back.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(back.At(i)->Name() == columns->At(i)->Name()) << i;
    ASSERT_NE(back.At(i)->Type(), nullptr) << i;
    EXPECT_EQ(back.At(i)->Type()->Length(), i + 1) << i;
  }
  EXPECT_EQ(back.At(2)->Nullable(), 0);
  // Writing again what was read must give the same bytes, which also covers fields that have no
  // check of their own above.
  EXPECT_EQ(Marshalled(back), record);
}

TEST(ColumnArray, ArrayWithoutElementsWritesNothingAndReadsBackEmpty) {
  CTavColumnArray none;
  EXPECT_EQ(none.MarshalSize(), 0u);
  struct Case {
    // A missing record and a count of zero or less are valid ways to say "no columns": the read
    // succeeds and drops the body.
    const char* name;
    std::vector<uint8_t> record;
  } cases[] = {
      {"no record", {}},
      {"count 0", WriteRecord([](CTavMessage& m) { m.PutLong(0, 0); })},
      {"negative count", WriteRecord([](CTavMessage& m) { m.PutLong(0, -4); })},
  };
  for (const Case& c : cases) {
    // The array starts with two columns, so the missing body afterwards is the work of the read.
    auto columns = Columns(2);
    EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(UnmarshalInto(*columns, c.record), 1); }), 0u) << c.name;
    EXPECT_EQ(columns->Body(), nullptr) << c.name;
  }
}

TEST(ColumnArray, MalformedRecordsRaiseInternalErrorAndLeaveNoElements) {
  CTavColDsc good(CTavIdent("a"));
  std::vector<uint8_t> goodRecord = Marshalled(good);
  // Each record breaks one rule: the count is missing, has the wrong type or promises more than
  // the record holds, or an element is missing or malformed. A count of 1000 is within the limit
  // for columns, so that case is refused for the size of the record and not for the number.
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
  } cases[] = {
      {"no count", WriteRecord([&](CTavMessage& m) { m.PutBytes(1, goodRecord.data(), uint32_t(goodRecord.size())); })},
      {"count of another type", WriteRecord([](CTavMessage& m) { m.PutUcText(0, u"1", 1); })},
      {"count the record cannot hold", WriteRecord([](CTavMessage& m) { m.PutLong(0, 1000); })},
      {"huge count", WriteRecord([](CTavMessage& m) { m.PutLong(0, 0x7FFFFFFF); })},
      {"missing element",
       WriteRecord([&](CTavMessage& m) {
         // Two elements are present, but at tags 1 and 3. Element 1 belongs at tag 2, so having
         // the right number of items is not enough.
         m.PutLong(0, 2);
         m.PutBytes(1, goodRecord.data(), uint32_t(goodRecord.size()));
         m.PutBytes(3, goodRecord.data(), uint32_t(goodRecord.size()));
       })},
      {"element without its mark",
       WriteRecord([](CTavMessage& m) {
         m.PutLong(0, 1);
         // The nested record is well formed but has another number where a descriptor's mark is
         // expected. The items at tags 2 to 4 lie beyond the single element and only make the
         // record longer.
         auto bad = WriteRecord([](CTavMessage& n) { n.PutLong(0, 256); });
         m.PutBytes(1, bad.data(), uint32_t(bad.size()));
         m.PutLong(2, 0);
         m.PutLong(3, 0);
         m.PutLong(4, 0);
       })},
      {"element that is no record",
       WriteRecord([](CTavMessage& m) {
         m.PutLong(0, 1);
         // A plain long at the place where a nested record is required.
         m.PutLong(1, 257);
         m.PutLong(2, 0);
         m.PutLong(3, 0);
         m.PutLong(4, 0);
       })},
  };
  for (const Case& c : cases) {
    auto columns = Columns(2);
    EXPECT_EQ(RaisedBy([&] { UnmarshalInto(*columns, c.record); }), kTavErrInternal) << c.name;
    // The two columns from before are gone as well: a failed read leaves an empty array, not the
    // old one and not a half-filled one.
    EXPECT_EQ(columns->Body(), nullptr) << c.name;
  }
}

TEST(ColumnArray, MakeTargetsBindsAClonedTypePerColumn) {
  auto columns = Columns(2);
  std::unique_ptr<CTavTargetArray> targets(columns->MakeTargets());
  ASSERT_NE(targets, nullptr);
  ASSERT_EQ(targets->Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    CTavTargetDesc* t = targets->At(i);
    // A target points at the column inside the shared body, while its value is a separate object
    // cloned from the column's type, with the same length and NULL to begin with.
    EXPECT_EQ(t->Column(), columns->At(i));
    ASSERT_NE(t->Bound(), nullptr);
    EXPECT_NE(t->Bound(), columns->At(i)->Type());
    EXPECT_EQ(t->Bound()->Length(), i + 1);
    EXPECT_EQ(t->Bound()->IsNull(), 1);
  }
  // The targets keep the columns they point into alive.
  columns.reset();
  EXPECT_EQ(Text(targets->At(1)->Column()->Name().Name()), u"C1");

  // Columns made by count alone have no type, so there is nothing to clone and the call raises.
  CTavColumnArray untyped(2);
  EXPECT_EQ(RaisedBy([&] { untyped.MakeTargets(); }), kTavErrInternal);
}

// ---------------------------------------------------------------------------
// Parameter arrays
// ---------------------------------------------------------------------------

TEST(ParamDesc, RecordWritesOnlyWhatIsSet) {
  // The mark at tag 0 is always there. Name and mode go to tags 2 and 3 and appear only once set;
  // a type adds its code at 10 and its record at 12, and a datetime type its subcode at 11.
  struct Case {
    const char* name;
    void (*set)(CTavParamDesc&);
    std::vector<uint16_t> tags;
  } cases[] = {
      {"no type", [](CTavParamDesc&) {}, {0}},
      {"type only",
       [](CTavParamDesc& p) {
         CTavChar type(4);
         p.SetValue(&type);
       },
       {0, 10, 12}},
      {"named, mode 2",
       [](CTavParamDesc& p) {
         p.SetName(CTavIdent("?"));
         p.SetMode(2);
       },
       {0, 2, 3}},
      {"datetime type",
       [](CTavParamDesc& p) {
         // The type is a local of this lambda, so the descriptor has to clone it. Its value record
         // is empty, yet tag 12 is still expected.
         CTestValue type(9, 1);
         p.SetValue(&type);
       },
       {0, 10, 11, 12}},
  };
  for (const Case& c : cases) {
    CTavParamDesc p;
    c.set(p);
    EXPECT_EQ(Tags(Marshalled(p)), c.tags) << c.name;
  }
}

TEST(ParamDesc, RecordRoundTripsAndRefusesAWrongMark) {
  CTavParamDesc p;
  p.SetName(CTavIdent(CTavUcStr(u"?")));
  p.SetMode(4);
  CTavChar type = Chars(7);
  p.SetValue(&type);
  std::vector<uint8_t> record = Marshalled(p);
  CTavParamDesc back;
  ASSERT_EQ(UnmarshalInto(back, record), 1);
  EXPECT_EQ(Text(back.Name().Name()), u"?");
  EXPECT_EQ(back.Mode(), 4);
  ASSERT_NE(back.Value(), nullptr);
  EXPECT_EQ(back.Value()->Length(), 7);

  // The mark is checked before anything is taken over, so the mode of 4 read earlier is still
  // there after the refusal.
  auto wrong = WriteRecord([](CTavMessage& m) { m.PutLong(0, 1); });
  EXPECT_EQ(RaisedBy([&] { UnmarshalInto(back, wrong); }), kTavErrInternal);
  EXPECT_EQ(back.Mode(), 4);
}

TEST(ParamDesc, SetBoundNeedsAType) {
  CTavParamDesc p;
  CTavChar value = Chars(3, u"x");
  // Starts out non-null, so that the null seen after the failed GetBound shows that the call
  // clears its output.
  CTavValue* out = &value;
  EXPECT_EQ(p.SetBound(&value), 0);
  EXPECT_EQ(p.GetBound(&out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(p.GetBound(nullptr), 0);
  p.SetValue(&value);
  // The same object serves as type and as bound value. Only the type is copied: GetBound must give
  // back this very pointer, and as it lives on the stack, neither Clear nor the destructor may
  // delete it.
  EXPECT_EQ(p.SetBound(&value), 1);
  EXPECT_EQ(p.GetBound(&out), 1);
  EXPECT_EQ(out, &value);
  // A single descriptor cannot be cloned; copies are made by sharing the body of the whole array.
  EXPECT_EQ(p.Clone(), nullptr);
  p.Clear();
  EXPECT_EQ(p.Value(), nullptr);
}

TEST(ParamArray, DescribeFormRecordRoundTrips) {
  auto params = Params(3);
  params->SetDescriptorForm(1);
  std::vector<uint8_t> record = Marshalled(*params);
  // Tag 1 says that the record describes parameters. Descriptor i lies at 10 + 5i, so three of
  // them are at 10, 15 and 20.
  EXPECT_EQ(Tags(record), (std::vector<uint16_t>{0, 1, 10, 15, 20}));
  EXPECT_EQ(LongAt(record, 1), 1);

  CTavParamArray back;
  ASSERT_EQ(UnmarshalInto(back, record), 1);
  ASSERT_EQ(back.Count(), 3);
  // The form of the record is not taken over as the array's own: the receiver stays at 0 and would
  // send values next, as a client does after a prepare.
  EXPECT_EQ(back.DescriptorForm(), 0);
  EXPECT_EQ(back.OwnsValues(), 0);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(back.At(i)->Name() == params->At(i)->Name()) << i;
    ASSERT_NE(back.At(i)->Value(), nullptr) << i;
    EXPECT_EQ(back.At(i)->Value()->Length(), 10) << i;
    // A description brings types but no values, so nothing is bound and the array owns nothing.
    EXPECT_EQ(back.At(i)->Bound(), nullptr) << i;
  }
}

TEST(ParamArray, ValueFormWritesOnlyTheBoundValues) {
  auto params = Params(3);
  CTavChar value = Chars(10, u"two");
  ASSERT_EQ(params->At(1)->SetBound(&value), 1);
  params->SetDescriptorForm(0);
  std::vector<uint8_t> record = Marshalled(*params);
  // In this form parameter i has its type code at 10 + 5i and its value record at 12 + 5i. Only
  // parameter 1 is bound, which gives 15 and 17; unbound ones leave no trace, and there is no form
  // item at tag 1.
  EXPECT_EQ(Tags(record), (std::vector<uint16_t>{0, 15, 17}));

  // The value form is read into existing descriptors, so the receiver needs as many parameters as
  // the sender, with types already set.
  auto receiver = Params(3);
  ASSERT_EQ(UnmarshalInto(*receiver, record), 1);
  // The values were created by the read, so the array has to release them, unlike those the
  // application binds.
  EXPECT_EQ(receiver->OwnsValues(), 1);
  EXPECT_EQ(receiver->At(0)->Bound(), nullptr);
  EXPECT_EQ(receiver->At(2)->Bound(), nullptr);
  EXPECT_EQ(StringOf(receiver->At(1)->Bound()), u"two       ");

  // A datetime value brings its subcode at 11 + 5i.
  CTestValue date(9, 1);
  params->At(2)->SetBound(&date);
  // For parameter 2 the three tags are 20 for the type code, 21 for the subcode and 22 for the
  // value record.
  EXPECT_EQ(Tags(Marshalled(*params)), (std::vector<uint16_t>{0, 15, 17, 20, 21, 22}));
}

TEST(ParamArray, ValueFormKeepsTheNullOfANullValue) {
  auto params = Params(1);
  CTavChar nothing = Chars(10);
  params->At(0)->SetBound(&nothing);
  std::vector<uint8_t> record = Marshalled(*params);
  // Parameter 0 has its value record at tag 12. A NULL is shown there by the absence of the text
  // at tag 0, while the record itself is still sent.
  std::vector<uint8_t> value = Nested(record, 12);
  CTavMessage m;
  m.AttachRecord(value.data(), static_cast<uint32_t>(value.size()));
  EXPECT_EQ(m.Find(0), 0);

  auto receiver = Params(1);
  ASSERT_EQ(UnmarshalInto(*receiver, record), 1);
  ASSERT_NE(receiver->At(0)->Bound(), nullptr);
  EXPECT_EQ(receiver->At(0)->Bound()->IsNull(), 1);
  // The declared length travels with the NULL, so the receiver gets a NULL of length 10 and not
  // just an empty value.
  EXPECT_EQ(receiver->At(0)->Bound()->Length(), 10);
}

TEST(ParamArray, ValueFormRefusals) {
  auto params = Params(2);
  // Nothing is bound, so this record is little more than the count of 2, which is all that these
  // cases need.
  std::vector<uint8_t> twoValues = Marshalled(*params);
  struct Case {
    const char* name;
    std::unique_ptr<CTavParamArray> receiver;
    std::vector<uint8_t> record;
    TavConditionCode code;
  } cases[] = {
      {"count differs", Params(3), twoValues, kTavErrInternal},
      {"no elements", std::make_unique<CTavParamArray>(), twoValues, kTavErrBadDDA},
      {"no count", Params(2), WriteRecord([](CTavMessage& m) { m.PutLong(5, 0); }), kTavErrInternal},
  };
  for (Case& c : cases) {
    CTavChar kept = Chars(10, u"kept");
    // Gives the receiver a value that a refused record must leave alone. It shows that the count
    // is checked before any old value is unbound.
    if (c.receiver->Body()) c.receiver->At(0)->SetBound(&kept);
    EXPECT_EQ(RaisedBy([&] { UnmarshalInto(*c.receiver, c.record); }), c.code) << c.name;
    if (c.receiver->Body()) {
      EXPECT_EQ(c.receiver->At(0)->Bound(), &kept) << c.name;  // nothing bound
      // This matters for more than the flag: the receiver outlives `kept`, so an array that
      // believed it owned the value would later delete a stack object.
      EXPECT_EQ(c.receiver->OwnsValues(), 0) << c.name;
    }
  }
  // A null record changes nothing.
  EXPECT_EQ(params->Unmarshal(nullptr, 0), 1);
  EXPECT_EQ(params->Count(), 2);
}

TEST(ParamArray, ValuesReadReplaceTheApplicationsWithoutDeletingThem) {
  auto sender = Params(2);
  CTavChar a = Chars(10, u"a");
  CTavChar b = Chars(10, u"b");
  sender->At(0)->SetBound(&a);
  sender->At(1)->SetBound(&b);
  std::vector<uint8_t> record = Marshalled(*sender);

  auto receiver = Params(2);
  // Allocated on the heap so that a wrong delete by the array shows up as a use after free or a
  // double free under a sanitizer.
  auto applications = std::make_unique<CTavChar>(Chars(10, u"app"));
  receiver->At(0)->SetBound(applications.get());
  // The read puts the array's own value in place of the application's pointer, and only that new
  // value may be released later.
  ASSERT_EQ(UnmarshalInto(*receiver, record), 1);
  EXPECT_EQ(StringOf(applications.get()), u"app       ");  // still alive, still the application's
  EXPECT_EQ(StringOf(receiver->At(0)->Bound()), u"a         ");
  // Reading again releases the values the array read before (ASan: no leak).
  ASSERT_EQ(UnmarshalInto(*receiver, record), 1);
  EXPECT_EQ(StringOf(receiver->At(1)->Bound()), u"b         ");
}

TEST(ParamArray, ValueForADescriptorWithoutTypeIsDropped) {
  auto sender = Params(1);
  CTavChar a = Chars(10, u"a");
  sender->At(0)->SetBound(&a);
  std::vector<uint8_t> record = Marshalled(*sender);
  // A value can be bound only to a descriptor that has a type. The read still succeeds, and the
  // value it made has to be released, not bound or leaked.
  CTavParamArray receiver(1);  // descriptor without a type
  ASSERT_EQ(UnmarshalInto(receiver, record), 1);
  EXPECT_EQ(receiver.At(0)->Bound(), nullptr);
}

TEST(ParamArray, DescribeFormMalformedRecordsLeaveNoElements) {
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
  } cases[] = {
      {"count the record cannot hold",
       WriteRecord([](CTavMessage& m) {
         // 900 is below the limit of 1000, so the refusal comes from the size of the record.
         m.PutLong(0, 900);
         m.PutLong(1, 1);
       })},
      {"missing descriptor",
       WriteRecord([](CTavMessage& m) {
         // The only descriptor belongs at tag 10; the items at 2 to 4 do not stand in for it.
         m.PutLong(0, 1);
         m.PutLong(1, 1);
         m.PutLong(2, 0);
         m.PutLong(3, 0);
         m.PutLong(4, 0);
       })},
      {"form of another type",
       WriteRecord([](CTavMessage& m) {
         m.PutLong(0, 1);
         m.PutDouble(1, 1.0);
       })},
  };
  for (const Case& c : cases) {
    auto params = Params(2);
    params->SetDescriptorForm(1);
    EXPECT_EQ(RaisedBy([&] { UnmarshalInto(*params, c.record); }), kTavErrInternal) << c.name;
    // In this case the fault is in the form item itself, and the test makes no statement about the
    // elements; the others must leave no body.
    if (std::string(c.name) != "form of another type") {
      EXPECT_EQ(params->Body(), nullptr) << c.name;
    }
  }
  auto params = Params(2);
  // A described count of zero is a valid answer for a statement without parameters: the read
  // succeeds and removes the elements.
  auto none = WriteRecord([](CTavMessage& m) {
    m.PutLong(0, 0);
    m.PutLong(1, 1);
  });
  ASSERT_EQ(UnmarshalInto(*params, none), 1);
  EXPECT_EQ(params->Body(), nullptr);
}

// ---------------------------------------------------------------------------
// Target arrays
// ---------------------------------------------------------------------------

TEST(TargetArray, RecordCarriesTheDeliveredValuesIntoTheExistingTargets) {
  auto columns = Columns(2);
  std::unique_ptr<CTavTargetArray> driver(columns->MakeTargets());
  // Only the first target gets a value. The second stays NULL, so one record covers both kinds.
  CTavChar first = Chars(1, u"x");
  driver->At(0)->Bound()->Assign(&first);
  std::vector<uint8_t> record = Marshalled(*driver);
  // Like a column array, the count is at tag 0 and target i at i + 1. The NULL target is written
  // too.
  EXPECT_EQ(Tags(record), (std::vector<uint16_t>{0, 1, 2}));

  auto clientColumns = Columns(2);
  std::unique_ptr<CTavTargetArray> client(clientColumns->MakeTargets());
  ASSERT_EQ(UnmarshalInto(*client, record), 1);
  ASSERT_EQ(client->Count(), 2);
  // The target still points into the client's own columns; the record brings values, not columns.
  EXPECT_EQ(client->At(0)->Column(), clientColumns->At(0));
  EXPECT_EQ(StringOf(client->At(0)->Bound()), u"x");
  ASSERT_NE(client->At(1)->Bound(), nullptr);
  EXPECT_EQ(client->At(1)->Bound()->IsNull(), 1);
  // The NULL keeps the length of its column type, which is 2 for column 1.
  EXPECT_EQ(client->At(1)->Bound()->Length(), 2);
}

TEST(TargetArray, RefusalsReleaseTheBoundValuesFirst) {
  auto columns = Columns(2);
  std::unique_ptr<CTavTargetArray> sender(columns->MakeTargets());
  std::vector<uint8_t> two = Marshalled(*sender);
  auto three = Columns(3);
  std::unique_ptr<CTavTargetArray> threeTargets(three->MakeTargets());
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
  } cases[] = {
      {"no record", {}},
      {"count differs", Marshalled(*threeTargets)},
      {"no count", WriteRecord([](CTavMessage& m) { m.PutLong(3, 2); })},
      {"missing target",
       WriteRecord([&](CTavMessage& m) {
         m.PutLong(0, 2);
         // Takes the sound record of the first target, so the read gets past it and fails at the
         // second.
         std::vector<uint8_t> one = Nested(two, 1);
         m.PutBytes(1, one.data(), uint32_t(one.size()));
       })},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CTavTargetArray> targets(columns->MakeTargets());
    EXPECT_EQ(RaisedBy([&] { UnmarshalInto(*targets, c.record); }), kTavErrInternal) << c.name;
    // Here the first target was read before the fault was met, so it may hold a value. In the
    // other cases the refusal comes before any target is read, and both must be unbound.
    if (std::string(c.name) != "missing target") {
      EXPECT_EQ(targets->At(0)->Bound(), nullptr) << c.name;
    }
    EXPECT_EQ(targets->At(1)->Bound(), nullptr) << c.name;
  }
  CTavTargetArray none;
  EXPECT_EQ(none.MarshalSize(), 0u);
  // With no targets there is nothing to read into, so even a record of two targets is passed over
  // and reported as success.
  EXPECT_EQ(UnmarshalInto(none, two), 1);  // without targets reads nothing
}

// Columns of every class a fetched row carries, and rows whose values
// change length, nullness and sign from one row to the next.
struct MixedRows {
  // The order of these types is the column order of kRows and kInPlace, and their number must
  // equal kColumns. MakeColumns reads `types`, so it is called last.
  MixedRows() {
    auto varying = std::make_unique<CTavChar>(20);
    varying->SetVarying();
    types.push_back(std::make_unique<CTavChar>(10));
    types.push_back(std::move(varying));
    types.push_back(std::make_unique<CTavBit>(16));
    types.push_back(std::make_unique<CTavInteger>());
    types.push_back(std::make_unique<CTavSmallint>());
    types.push_back(std::make_unique<CTavNumeric>(8, 2));
    types.push_back(std::make_unique<CTavDouble>());
    types.push_back(std::make_unique<CTavReal>());
    types.push_back(std::make_unique<CTavDate>());
    types.push_back(std::make_unique<CTavTime>());
    columns = MakeColumns();
  }
  // Builds a new array on every call, so that client and driver have separate columns with equal
  // types, as they would in two processes.
  std::unique_ptr<CTavColumnArray> MakeColumns() const {
    auto made = std::make_unique<CTavColumnArray>(int32_t(types.size()));
    for (size_t i = 0; i < types.size(); ++i) {
      std::string name = "M" + std::to_string(i);
      *made->At(int32_t(i)) = CTavColDsc(CTavIdent(name.c_str()), types[i].get());
    }
    return made;
  }
  // Row r marshalled as the driver sends it.
  std::vector<uint8_t> Row(size_t r, std::unique_ptr<CTavTargetArray>* sent) const {
    // New targets for each row, handed to the caller, who needs the sent values for comparison
    // after the record has been made. They start as NULL, so a null entry in kRows needs no action
    // below.
    sent->reset(columns->MakeTargets());
    for (size_t i = 0; i < types.size(); ++i) {
      const char16_t* text = kRows[r][i];
      if (text) {
        EXPECT_EQ(Set((*sent)->At(int32_t(i))->Bound(), text), 1) << "row " << r << " column " << i;
      }
    }
    return Marshalled(**sent);
  }
  // Bits take hex text; the others their literal's text.
  static int Set(CTavValue* value, const char16_t* text) {
    if (dynamic_cast<CTavBit*>(value)) {
      std::string narrow(text, text + std::char_traits<char16_t>::length(text));
      // The length passed includes the terminator, so "A55A" goes in as 5.
      return value->SetText(narrow.c_str(), int32_t(narrow.size() + 1));
    }
    return value->SetString(CTavUcStr(text));
  }
  // The second bound of kRows and the size of kInPlace; a new column needs an entry in every row,
  // in kInPlace and in the constructor.
  static constexpr size_t kColumns = 10;
  // The order of the rows matters, as each is read over the one before. The second turns every
  // value to NULL and the third brings them all back, with an empty but non-NULL text in column 1.
  // The fourth mixes NULLs with values, and the last has blanks at either end of its texts.
  static constexpr const char16_t* kRows[][kColumns] = {
      {u"abc", u"a longer text", u"A55A", u"42", u"-7", u"123.45", u"1.5", u"0.25", u"2024-02-29", u"12:34:56"},
      {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      {u"x", u"", u"FF", u"-2147483647", u"32767", u"-0.01", u"-1E300", u"3", u"1999-12-31", u"00:00:00"},
      {u"abcdefghij", u"b", nullptr, u"0", nullptr, u"999999.99", nullptr, u"-0.5", nullptr, u"23:59:59"},
      {u"  lead", u"trailing  ", u"0", u"7", u"-32767", u"0", u"0", u"1E-30", u"0001-01-01", nullptr},
  };
  // Dates and times are built anew for every row; the others are read in place.
  static constexpr bool kInPlace[kColumns] = {true, true, true, true, true, true, true, true, false, false};
  std::vector<std::unique_ptr<CTavValue>> types;
  std::unique_ptr<CTavColumnArray> columns;
};

TEST(TargetArray, RowAfterRowIsReadIntoTheValuesInPlaceAsIfBuiltAnew) {
  MixedRows rows;
  auto clientColumns = rows.MakeColumns();
  std::unique_ptr<CTavTargetArray> client(clientColumns->MakeTargets());
  std::vector<const CTavValue*> held;
  for (size_t r = 0; r < std::size(MixedRows::kRows); ++r) {
    std::unique_ptr<CTavTargetArray> sent;
    const std::vector<uint8_t> record = rows.Row(r, &sent);
    if (r == 1) {
      held.clear();
      // Taken after row 0 was read and before row 1 is, then kept for the rest of the loop. From
      // then on the same objects must be reused for every row.
      for (int32_t i = 0; i < client->Count(); ++i) held.push_back(client->At(i)->Bound());
    }
    ASSERT_EQ(UnmarshalInto(*client, record), 1) << "row " << r;
    // A target array that never held a row reads the same values.
    std::unique_ptr<CTavTargetArray> anew(clientColumns->MakeTargets());
    ASSERT_EQ(UnmarshalInto(*anew, record), 1);
    for (size_t i = 0; i < MixedRows::kColumns; ++i) {
      SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(i));
      CTavValue* got = client->At(int32_t(i))->Bound();
      CTavValue* want = sent->At(int32_t(i))->Bound();
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(typeid(*got), typeid(*want));
      EXPECT_EQ(got->IsNull(), want->IsNull());
      // Two NULLs compare equal here through the common marker; the IsNull check above makes sure
      // that both sides are NULL or neither is.
      EXPECT_EQ(StringOf(got), StringOf(want));
      EXPECT_EQ(Marshalled(*got), Marshalled(*want));
      EXPECT_EQ(Marshalled(*got), Marshalled(*anew->At(int32_t(i))->Bound()));
      // Row 0 has no earlier pointers to compare with. For dates and times the held pointers may
      // refer to deleted values, so they must not be used, not even to look at.
      if (r >= 1 && MixedRows::kInPlace[i]) {
        EXPECT_EQ(got, held[i]) << "read in place";
      }
    }
  }
}

TEST(TargetArray, AValueOfAnotherClassInPlaceIsReplacedByTheRecordsClass) {
  MixedRows rows;
  std::unique_ptr<CTavTargetArray> sent;
  const std::vector<uint8_t> record = rows.Row(0, &sent);
  auto clientColumns = rows.MakeColumns();
  std::unique_ptr<CTavTargetArray> client(clientColumns->MakeTargets());
  // CHARACTER holds an integer, INTEGER a smallint, SMALLINT nothing.
  delete client->At(0)->Bound();
  client->At(0)->SetBound(new CTavInteger());
  delete client->At(3)->Bound();
  client->At(3)->SetBound(new CTavSmallint());
  delete client->At(4)->Bound();
  // A target without any value must get a new one of the class that the record names.
  client->At(4)->SetBound(nullptr);
  ASSERT_EQ(UnmarshalInto(*client, record), 1);
  // Only the three targets that were changed are of interest: the wrong class has to give way to
  // the right one, and the content has to match as well.
  for (int32_t i : {0, 3, 4}) {
    CTavValue* got = client->At(i)->Bound();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(typeid(*got), typeid(*sent->At(i)->Bound())) << i;
    EXPECT_EQ(Marshalled(*got), Marshalled(*sent->At(i)->Bound())) << i;
  }
}

TEST(TargetArray, AValueRecordRefusedInPlaceUnbindsItsTargetAndThoseAfterIt) {
  MixedRows rows;
  std::unique_ptr<CTavTargetArray> sent;
  const std::vector<uint8_t> good = rows.Row(0, &sent);
  // CHARACTER(3) whose text is longer than its current length.
  const std::vector<uint8_t> badValue = WriteRecord([](CTavMessage& m) {
    m.PutUcStr(0, CTavUcStr(u"abc"));
    m.PutLong(2, 3);
    m.PutLong(4, 1);
  });
  const std::vector<uint8_t> badTarget = WriteRecord([&](CTavMessage& m) {
    // A proper target record around the bad value: the mark and type code are right, so the fault
    // is found only inside the value.
    m.PutLong(0, CTavColDsc::kRecordMark);
    m.PutLong(10, kTavTypeChar);
    m.PutBytes(12, badValue.data(), uint32_t(badValue.size()));
  });
  const std::vector<uint8_t> record = WriteRecord([&](CTavMessage& m) {
    m.PutLong(0, int32_t(MixedRows::kColumns));
    for (uint16_t t = 1; t <= MixedRows::kColumns; ++t) {
      // Target tags start at 1, so t == 2 is column 1. All others are copied from the good record,
      // which leaves exactly one fault in the row.
      const std::vector<uint8_t> target = t == 2 ? badTarget : Nested(good, t);
      m.PutBytes(t, target.data(), uint32_t(target.size()));
    }
  });
  auto clientColumns = rows.MakeColumns();
  std::unique_ptr<CTavTargetArray> client(clientColumns->MakeTargets());
  // Fills all targets first, so the bad row is read into existing values and those that vanish had
  // really been there.
  ASSERT_EQ(UnmarshalInto(*client, good), 1);
  EXPECT_EQ(RaisedBy([&] { UnmarshalInto(*client, record); }), kTavErrInternal);
  ASSERT_NE(client->At(0)->Bound(), nullptr);
  // Target 0 was complete before the fault was met and keeps its value: "abc" with seven blanks.
  EXPECT_EQ(StringOf(client->At(0)->Bound()), u"abc       ");
  // The targets after the faulty one lose their values too, so no value of the previous row can be
  // taken for one of this row.
  for (int32_t i = 1; i < client->Count(); ++i) EXPECT_EQ(client->At(i)->Bound(), nullptr) << i;
  // The next sound row is read whole again.
  ASSERT_EQ(UnmarshalInto(*client, good), 1);
  for (int32_t i = 0; i < client->Count(); ++i)
    EXPECT_EQ(Marshalled(*client->At(i)->Bound()), Marshalled(*sent->At(i)->Bound())) << i;
}

TEST(ParamArray, ValuesReadAgainAreReadIntoTheOwnedValuesInPlace) {
  MixedRows rows;
  const int32_t n = int32_t(MixedRows::kColumns);
  auto params = std::make_unique<CTavParamArray>(n);
  // The receiver needs the types beforehand, as a value for a parameter without a type would be
  // dropped.
  for (int32_t i = 0; i < n; ++i) params->At(i)->SetValue(rows.types[size_t(i)].get());
  std::vector<const CTavValue*> held;
  for (size_t r = 0; r < std::size(MixedRows::kRows); ++r) {
    std::vector<std::unique_ptr<CTavValue>> values;
    auto sender = std::make_unique<CTavParamArray>(n);
    for (int32_t i = 0; i < n; ++i) {
      sender->At(i)->SetValue(rows.types[size_t(i)].get());
      // The clone is NULL until a text is set. It is bound either way, so a NULL is sent as a
      // value and the receiver has something bound for every parameter.
      values.emplace_back(rows.types[size_t(i)]->Clone());
      const char16_t* text = MixedRows::kRows[r][i];
      if (text) {
        ASSERT_EQ(MixedRows::Set(values.back().get(), text), 1);
      }
      sender->At(i)->SetBound(values.back().get());
    }
    // After row 0 the array owns its values, and from row 1 on it may read into them.
    ASSERT_EQ(UnmarshalInto(*params, Marshalled(*sender)), 1) << "row " << r;
    for (int32_t i = 0; i < n; ++i) {
      SCOPED_TRACE("row " + std::to_string(r) + " parameter " + std::to_string(i));
      CTavValue* got = params->At(i)->Bound();
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(Marshalled(*got), Marshalled(*values[size_t(i)]));
      if (r >= 1 && MixedRows::kInPlace[i]) {
        EXPECT_EQ(got, held[size_t(i)]) << "read in place";
      }
    }
    // Renewed after every row, unlike in the test of the targets, so each row is compared with the
    // one directly before it.
    held.clear();
    for (int32_t i = 0; i < n; ++i) held.push_back(params->At(i)->Bound());
    // The sender's values are the test's: unbound before they go.
    for (int32_t i = 0; i < n; ++i) sender->At(i)->SetBound(nullptr);
  }
}

TEST(TargetDesc, SetBoundNeedsAColumn) {
  CTavTargetDesc t;
  CTavChar v = Chars(1);
  EXPECT_EQ(t.SetBound(&v), 0);
  EXPECT_EQ(t.Bound(), nullptr);
  // An untyped column is enough for binding; SetBound asks only that there is one.
  CTavColDsc column;
  t.SetColumn(&column);
  EXPECT_EQ(t.SetBound(&v), 1);
  EXPECT_EQ(t.Bound(), &v);
  // A target writes the same tags as a parameter descriptor that has only a type: mark, type code
  // and value record.
  EXPECT_EQ(Tags(Marshalled(t)), (std::vector<uint16_t>{0, 10, 12}));
}

// A target reads its record into the value it holds: laid out as its writer
// puts it (mark, type code, value record) or otherwise, each tag's first
// item is the one taken, as Find answers it, and the value is the same.
TEST(TargetDesc, ARecordReadsTheSameHoweverItsItemsAreLaidOut) {
  CTavChar sent = Chars(6, u"abc");
  // A second text of the same length. If the reader took the last item of a tag and not the first,
  // "xyz" would turn up in the result.
  CTavChar other = Chars(6, u"xyz");
  const Frame frame = WriteFrame(sent);
  const Frame second = WriteFrame(other);
  const auto mark = [](CTavMessage& m) { m.PutLong(0, CTavColDsc::kRecordMark); };
  const auto code = [&](CTavMessage& m) { m.PutLong(10, frame.code); };
  const auto value = [&](CTavMessage& m) {
    m.PutBytes(12, frame.record.data(), static_cast<uint32_t>(frame.record.size()));
  };
  const auto otherValue = [&](CTavMessage& m) {
    m.PutBytes(12, second.record.data(), static_cast<uint32_t>(second.record.size()));
  };
  struct Case {
    const char* name;
    std::function<void(CTavMessage&)> write;
    const char16_t* expected;  // null: the value read is NULL
  } cases[] = {
      {"as written", [&](CTavMessage& m) { mark(m), code(m), value(m); }, u"abc"},
      {"frame before the mark", [&](CTavMessage& m) { code(m), value(m), mark(m); }, u"abc"},
      {"record before its code", [&](CTavMessage& m) { mark(m), value(m), code(m); }, u"abc"},
      {"a subcode between", [&](CTavMessage& m) { mark(m), code(m), m.PutLong(11, 3), value(m); }, u"abc"},
      {"another item between", [&](CTavMessage& m) { mark(m), code(m), m.PutLong(40, 1), value(m); }, u"abc"},
      {"a second record after the first", [&](CTavMessage& m) { mark(m), code(m), value(m), otherValue(m); },
       u"abc"},
      {"a second code after the first", [&](CTavMessage& m) { mark(m), code(m), m.PutLong(10, 12), value(m); },
       u"abc"},
      {"no record: NULL", [&](CTavMessage& m) { mark(m), code(m); }, nullptr},
      {"an empty record: NULL", [&](CTavMessage& m) { mark(m), code(m), m.PutBytes(12, nullptr, 0); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> record = WriteRecord(c.write);
    CTavColDsc column;
    // This descriptor has no value and must create one from the record; `held` below has one of
    // the right class and must keep it. Both have to arrive at the same content.
    CTavTargetDesc fresh;
    fresh.SetColumn(&column);
    ASSERT_EQ(UnmarshalInto(fresh, record), 1);
    ASSERT_NE(fresh.Bound(), nullptr);
    // The same record read into a value in place.
    CTavTargetDesc held;
    held.SetColumn(&column);
    ASSERT_EQ(held.SetBound(new CTavChar(6)), 1);
    CTavValue* before = held.Bound();
    ASSERT_EQ(UnmarshalInto(held, record), 1);
    // Holds for every layout, including those that give a NULL: the object stays and only its
    // content changes.
    EXPECT_EQ(held.Bound(), before) << "read in place";
    for (CTavValue* got : {fresh.Bound(), held.Bound()}) {
      if (!c.expected) {
        EXPECT_TRUE(got->IsNull());
        continue;
      }
      CTavUcStr text;
      ASSERT_EQ(got->GetString(&text), 1);
      // The text has three characters in a CHARACTER(6), so three blanks follow.
      EXPECT_EQ(std::u16string(text.Text(), size_t(text.Length())), std::u16string(c.expected) + u"   ");
    }
    // A single descriptor does not release its value, so the test deletes the one that the read
    // made and the one it bound itself.
    delete fresh.Bound();
    delete held.Bound();
  }
  // A mark that is not the first item's type is refused however it lies.
  const std::vector<uint8_t> badMark = WriteRecord([&](CTavMessage& m) {
    // The number is passed as a double here. The mark has to have the right type as well as the
    // right value.
    m.PutDouble(0, 257), code(m), value(m);
  });
  CTavColDsc column;
  CTavTargetDesc t;
  t.SetColumn(&column);
  EXPECT_EQ(RaisedBy([&] { UnmarshalInto(t, badMark); }), kTavErrInternal);
}

// ---------------------------------------------------------------------------
// The diagnostics area
// ---------------------------------------------------------------------------

namespace {

// A driver's area for a prepared single-row SELECT with one column and two
// parameters.
void Prepare(CTavDDA& area) {
  // The area must be created before any array is, as TavCreateColumns and TavCreateParams raise
  // kTavErrBadDDA without one. MakeTargets comes last, since it clones the types of the columns.
  area.Create(10);
  TavCreateColumns(area, 1);
  CTavChar type = Chars(5);
  *TavGetColumn(area, 0) = CTavColDsc(CTavIdent("NAME"), &type);
  TavCreateParams(area, 2);
  for (int32_t i = 0; i < 2; ++i) {
    TavGetParam(area, i)->SetName(CTavIdent(CTavUcStr(u"?")));
    TavGetParam(area, i)->SetValue(&type);
  }
  ASSERT_EQ(area.MakeTargets(), 1);
}

}  // namespace

TEST(DescArrayArea, SendRulesFollowTheCommandAndStatementCodes) {
  // The columns are expected at tag 10 of the area's record, the parameters at 11 and the targets
  // at 12. For example, command 34 with statement code 0 sends parameter values, but with 42 it
  // sends the targets and no parameters.
  struct Case {
    const char* name;
    int32_t command;
    int32_t statement;
    bool columns;
    int32_t paramForm;  // -1: not sent, 1: described, 0: values
    bool targets;
  } cases[] = {
      {"prepare single-row select", 39, 42, true, 1, false},
      {"prepare cursor specification", 39, 18, true, 1, false},
      {"prepare update", 39, 7, false, 1, false},
      {"prepare without a statement", 39, 0, false, -1, false},
      {"declare cursor", 1, 18, true, 1, false},
      {"declare for another statement", 1, 42, true, -1, false},
      {"execute with values", 34, 0, false, 0, false},
      {"open cursor with values", 38, 0, false, 0, false},
      {"execute single-row select", 34, 42, false, -1, true},
      {"fetch", 35, 18, false, -1, true},
      {"fetch of another statement", 35, 42, false, -1, false},
      {"close", 3, 18, false, -1, false},
  };
  for (const Case& c : cases) {
    CTavDDA area;
    // Every case starts with the same full area of columns, parameters and targets, so what is
    // left out of the record is due to the two codes alone.
    Prepare(area);
    area.SetCommandCode(c.command);
    area.SetStatementCode(c.statement);
    std::vector<uint8_t> record = Marshalled(area);
    CTavMessage m;
    m.AttachRecord(record.data(), static_cast<uint32_t>(record.size()));
    EXPECT_EQ(m.Find(10) == 1, c.columns) << c.name;
    EXPECT_EQ(m.Find(12) == 1, c.targets) << c.name;
    std::vector<uint8_t> params = Nested(record, 11);
    // Nested gives an empty vector for an absent tag, so this tells "not sent" from "sent without
    // values", which still has its count.
    EXPECT_EQ(!params.empty(), c.paramForm >= 0) << c.name;
    if (c.paramForm == 1) {
      EXPECT_EQ(LongAt(params, 1), 1) << c.name;
    }
    if (c.paramForm == 0) {
      EXPECT_EQ(Tags(params), std::vector<uint16_t>{0}) << c.name;  // nothing bound
    }
  }
}

TEST(DescArrayArea, AStatementTravelsFromDriverToClientAndBack) {
  // Prepare: the driver describes columns and parameters.
  CTavDDA driver;
  Prepare(driver);
  driver.SetCommandCode(39);
  driver.SetStatementCode(42);
  std::vector<uint8_t> reply = Marshalled(driver);
  // Never created: reading the reply has to set up the area together with its columns and
  // parameters.
  CTavDDA client;
  ASSERT_EQ(UnmarshalInto(client, reply), 1);
  ASSERT_EQ(TavGetColumnCount(client), 1);
  EXPECT_EQ(Text(TavGetColumn(client, 0)->Name().Name()), u"NAME");
  ASSERT_EQ(TavGetParamCount(client), 2);
  EXPECT_EQ(Text(TavGetParam(client, 1)->Name().Name()), u"?");

  // Execute: the client sends the values it binds.
  CTavChar first = Chars(5, u"ab");
  CTavChar second = Chars(5, u"it's");
  ASSERT_EQ(TavGetParam(client, 0)->SetBound(&first), 1);
  ASSERT_EQ(TavGetParam(client, 1)->SetBound(&second), 1);
  client.SetCommandCode(34);
  // With statement code 42 this command would send targets. A code of 0 makes the record carry the
  // values of the parameters.
  client.SetStatementCode(0);
  std::vector<uint8_t> request = Marshalled(client);
  driver.SetCommandCode(34);
  ASSERT_EQ(UnmarshalInto(driver, request), 1);
  // The text lives in a value that the driver's array made while reading, separate from the
  // client's `second`.
  EXPECT_EQ(StringOf(TavGetParam(driver, 1)->Bound()), u"it's ");

  // The driver delivers the row; the client reads it from its targets.
  TavGetTarget(driver, 0)->Bound()->Assign(&second);
  // Together with command 34 this code switches the driver's record from parameter values to the
  // row in its targets.
  driver.SetStatementCode(42);
  reply = Marshalled(driver);
  client.SetCommandCode(34);
  ASSERT_EQ(UnmarshalInto(client, reply), 1);
  // The client never asked for targets itself; reading the row made them from the columns it kept
  // from the prepare.
  ASSERT_NE(TavGetTarget(client, 0), nullptr);
  EXPECT_EQ(StringOf(TavGetTarget(client, 0)->Bound()), u"it's ");
  // The targets belong to the client's own columns, so the names and types learned at the prepare
  // stay in use.
  EXPECT_EQ(TavGetTarget(client, 0)->Column(), TavGetColumn(client, 0));

  // Copies of an area share the arrays' bodies.
  std::unique_ptr<CTavDDA> copy(static_cast<CTavDDA*>(client.Clone()));
  // Equal pointers prove the sharing; equal content would also be true of a deep copy.
  EXPECT_EQ(TavGetColumn(*copy, 0), TavGetColumn(client, 0));
}

TEST(DescArrayArea, AccessorsRaiseWithoutAnAreaOrElements) {
  // The first area was never created and refuses every call. The second exists but has no arrays:
  // its counts are 0, and only access to an element raises.
  CTavDDA noArea;
  CTavDDA area;
  area.Create(5);
  struct Case {
    const char* name;
    std::function<void()> call;
    TavConditionCode code;
  } cases[] = {
      {"create columns without area", [&] { TavCreateColumns(noArea, 1); }, kTavErrBadDDA},
      {"column count without area", [&] { TavGetColumnCount(noArea); }, kTavErrBadDDA},
      {"param without area", [&] { TavGetParam(noArea, 0); }, kTavErrBadDDA},
      {"target without area", [&] { TavGetTarget(noArea, 0); }, kTavErrBadDDA},
      {"create params without area", [&] { TavCreateParams(noArea, 1); }, kTavErrBadDDA},
      {"column count without columns", [&] { EXPECT_EQ(TavGetColumnCount(area), 0); }, 0},
      {"param count without params", [&] { EXPECT_EQ(TavGetParamCount(area), 0); }, 0},
      {"column without columns", [&] { TavGetColumn(area, 0); }, kTavErrBadDDA},
      {"param without params", [&] { TavGetParam(area, 0); }, kTavErrBadDDA},
      {"target without targets", [&] { TavGetTarget(area, 0); }, kTavErrBadDDA},
  };
  for (const Case& c : cases) EXPECT_EQ(RaisedBy(c.call), c.code) << c.name;
}

TEST(DescArrayArea, MoreThanAThousandDescriptorsGiveArraysWithoutElements) {
  CTavDDA area;
  area.Create(5);
  // No raise at this point: the area gets an array, but one without a body.
  TavCreateColumns(area, 1001);
  EXPECT_EQ(TavGetColumnCount(area), 0);
  EXPECT_EQ(RaisedBy([&] { TavGetColumn(area, 0); }), kTavErrBadDDA);
  TavCreateParams(area, 1001);
  // An area without a parameter array answers 0, but this one has an array without a body, and
  // that raises when asked for its count.
  EXPECT_EQ(RaisedBy([&] { TavGetParamCount(area); }), kTavErrBadDDA);
  // Asking that array for its count fails the area's record too.
  area.SetCommandCode(39);
  area.SetStatementCode(42);
  // Codes 39 and 42 make the area send its parameters, so sizing the record asks the empty array
  // for its count and meets the same raise.
  EXPECT_EQ(RaisedBy([&] { area.MarshalSize(); }), kTavErrBadDDA);
  TavCreateColumns(area, 3);  // replaces (and releases) the previous array
  EXPECT_EQ(TavGetColumnCount(area), 3);
  // The new array has a body, so an index outside 0 to 2 is now a range error and no longer
  // kTavErrBadDDA.
  EXPECT_EQ(RaisedBy([&] { TavGetColumn(area, 3); }), kTavErrIndexRange);
}
