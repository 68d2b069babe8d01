// Tests of column and index descriptors: fields and copies, the column
// descriptor record and its round trip through the value factory, and the
// lists with their sentinel and extra entry.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/message.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tests/foundation/raised.h"
#include "tests/values/records.h"

namespace {

// Copies by pointer and length, so a comparison covers the whole content and doesn't depend on
// where a terminator stands.
std::u16string Text(const CTavUcStr& s) { return std::u16string(s.Text(), static_cast<size_t>(s.Length())); }

// A value of any type code, for what descriptors do without the factory:
// it writes one item (tag 0, its number) when not NULL.
class CTestValue : public CTavValue {
 public:
  CTestValue(int32_t code, int32_t sub) : mCode(code), mSub(sub), mNumber(0) {}
  CTestValue* Clone() const override { return new CTestValue(*this); }
  // Sizing runs the same writer as Marshal, only with no buffer, so the two can't disagree about
  // which items are written.
  uint32_t MarshalSize() override { return Write(nullptr, 0); }
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override { return Write(buffer, capacity); }
  // Reads nothing back and still reports success, so this class serves for writing and assigning
  // only; the round trips below use CTavChar and CTavBit.
  int Unmarshal(const uint8_t*, uint32_t) override { return 1; }
  int32_t TypeCode() const override { return mCode; }
  // The subcode counts only for type code 9 here and for code 10 in IntervalCode. With any other
  // code both answer 0, whatever was passed as sub.
  int32_t DatetimeCode() const override { return mCode == 9 ? mSub : 0; }
  int32_t IntervalCode() const override { return mCode == 10 ? mSub : 0; }
  int SetLong(int32_t v) override {
    mNumber = v;
    SetNotNull();
    return 1;
  }
  // A null pointer or a source whose GetLong fails, such as a NULL CTestValue, gives 0 and leaves
  // this value as it was. Otherwise SetLong stores the number and ends the NULL state.
  int Assign(const CTavValue* source) override {
    int32_t v = 0;
    if (!source || !source->GetLong(&v)) return 0;
    return SetLong(v);
  }
  int GetLong(int32_t* out) const override {
    if (IsNull()) return 0;
    *out = mNumber;
    return 1;
  }
  int PrintType(CTavUcStr* out) const override {
    *out = u"TEST";
    return 1;
  }
  int PrintLiteral(CTavUcStr* out) const override {
    *out = u"null";
    return 0;
  }

 private:
  // A NULL value puts no item into the message, so the returned length covers the long at tag 0
  // only when a number is set.
  uint32_t Write(uint8_t* buffer, uint32_t capacity) {
    CTavMessage m;
    m.Attach(buffer, capacity);
    if (!IsNull()) m.PutLong(0, mNumber);
    return m.Length();
  }
  int32_t mCode;
  int32_t mSub;
  int32_t mNumber;
};

// The long at `tag` of a record, or nullopt-like -999999 when absent.
constexpr int32_t kAbsent = -999999;
// Asks Find before reading, so a missing tag gives kAbsent while a stored 0 comes back as 0. A
// test value must therefore never be -999999 itself.
int32_t LongAt(const std::vector<uint8_t>& record, uint16_t tag) {
  CTavMessage m;
  m.AttachRecord(record.data(), static_cast<uint32_t>(record.size()));
  int32_t v = 0;
  if (!m.Find(tag)) return kAbsent;
  m.GetLong(tag, &v);
  return v;
}

bool Has(const std::vector<uint8_t>& record, uint16_t tag) {
  CTavMessage m;
  m.AttachRecord(record.data(), static_cast<uint32_t>(record.size()));
  return m.Find(tag) == 1;
}

// An empty vector may return either null or some other pointer from data(), so the empty record is
// always passed as null with size 0.
int UnmarshalInto(CTavObject& object, const std::vector<uint8_t>& record) {
  return object.Unmarshal(record.empty() ? nullptr : record.data(), static_cast<uint32_t>(record.size()));
}

// With null text the value is never set, which gives a pure type template of length n; with text
// the result also carries a value.
CTavChar Varchar(uint32_t n, const char16_t* text) {
  CTavChar v(n);
  v.SetVarying();
  if (text) v.SetWide(text);
  return v;
}

}  // namespace

TEST(ColDsc, DefaultDescriptorMarshalsAsTheMarkAlone) {
  CTavColDsc d;
  std::vector<uint8_t> record = Marshalled(d);
  EXPECT_EQ(record.size(), 16u);  // header and one long item
  EXPECT_EQ(LongAt(record, 0), 257);

  // The temporary CTavChar dies at the end of this declaration, so the descriptor has to hold its
  // own clone. Starting with a type also gives the record something to remove: without a type in
  // the record, Type() must become null rather than stay.
  CTavColDsc back(CTavIdent("old"), &*std::make_unique<CTavChar>(5));
  ASSERT_EQ(UnmarshalInto(back, record), 1);
  EXPECT_EQ(back.Type(), nullptr);
  EXPECT_EQ(back.Default(), nullptr);
}

TEST(ColDsc, RecordWritesOnlyFieldsThatDifferFromTheDefaults) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to plain function pointers, so a case can't depend on
    // anything but the descriptor it is given.
    void (*set)(CTavColDsc&);
    uint16_t tag;
    int32_t value;  // kAbsent: the tag is missing; 0 with a bytes tag: present
  } cases[] = {
      {"nullability 1 writes no tag 2", [](CTavColDsc&) {}, 2, kAbsent},
      {"ordinal 0 writes no tag 6", [](CTavColDsc&) {}, 6, kAbsent},
      {"nullability -1", [](CTavColDsc& d) { d.SetNullable(-1); }, 2, -1},
      {"not nullable", [](CTavColDsc& d) { d.SetNullable(0); }, 2, 0},
      {"second flag 0", [](CTavColDsc& d) { d.SetSecondFlag(0); }, 3, 0},
      {"ordinal 7", [](CTavColDsc& d) { d.SetOrdinal(7); }, 6, 7},
      {"no name writes no tag 1", [](CTavColDsc&) {}, 1, kAbsent},
      {"no second name writes no tag 5", [](CTavColDsc&) {}, 5, kAbsent},
      {"no type writes no tag 10", [](CTavColDsc&) {}, 10, kAbsent},
  };
  for (const Case& c : cases) {
    // A fresh descriptor for each case keeps one setter's effect out of the next record.
    CTavColDsc d;
    c.set(d);
    std::vector<uint8_t> record = Marshalled(d);
    EXPECT_EQ(LongAt(record, c.tag), c.value) << c.name;
  }
  // The two names go to tags 1 and 5 as nested records, not longs, so only their presence is
  // checked here.
  CTavColDsc named(CTavIdent("a"), CTavIdent("b"));
  std::vector<uint8_t> record = Marshalled(named);
  EXPECT_TRUE(Has(record, 1));
  EXPECT_TRUE(Has(record, 5));
}

// Tag 10 holds the type code, tag 11 the subcode for datetime and interval types only, and tag 12
// the marshalled template. For example, CTestValue(9, 3) gives 9 at tag 10 and 3 at tag 11, while
// varchar gives 12 and no tag 11. No default is set, so tag 20 must be missing.
TEST(ColDsc, TypeFrameCarriesTheCodeAndSubcode) {
  struct Case {
    const char* name;
    std::unique_ptr<CTavValue> type;
    int32_t code;
    int32_t subcode;  // kAbsent: no tag 11
  } cases[] = {
      {"varchar(30)", std::make_unique<CTavChar>(Varchar(30, nullptr)), 12, kAbsent},
      {"character(10)", std::make_unique<CTavChar>(10), 1, kAbsent},
      {"timestamp", std::make_unique<CTestValue>(9, 3), 9, 3},
      {"interval day to second", std::make_unique<CTestValue>(10, 10), 10, 10},
  };
  for (Case& c : cases) {
    CTavColDsc d(CTavIdent("c"), c.type.get());
    std::vector<uint8_t> record = Marshalled(d);
    EXPECT_EQ(LongAt(record, 10), c.code) << c.name;
    EXPECT_EQ(LongAt(record, 11), c.subcode) << c.name;
    EXPECT_TRUE(Has(record, 12)) << c.name;
    EXPECT_FALSE(Has(record, 20)) << c.name;
  }
}

// Sets each field to something other than its default, because a default isn't written and its
// loss in the round trip would go unnoticed.
TEST(ColDsc, RoundTripRebuildsEveryField) {
  CTavChar type = Varchar(30, nullptr);
  CTavChar value = Varchar(30, u"it's");
  CTavColDsc d(CTavIdent("price"), &type);
  d.SetNullable(0);
  d.SetSecondFlag(0);
  // Built from a CTavUcStr, the name keeps its lower case and counts as delimited, unlike the
  // names built from plain literals, which are upper-cased.
  d.SetSecondName(CTavIdent(CTavUcStr(u"x-y")));
  d.SetOrdinal(4);
  d.SetDefault(&value);
  std::vector<uint8_t> record = Marshalled(d);

  CTavColDsc back;
  ASSERT_EQ(UnmarshalInto(back, record), 1);
  EXPECT_TRUE(back.Name() == d.Name());
  EXPECT_EQ(back.Nullable(), 0);
  EXPECT_EQ(back.SecondFlag(), 0);
  EXPECT_EQ(Text(back.SecondName().Name()), u"x-y");
  EXPECT_EQ(back.SecondName().IsDelimited(), 1u);
  EXPECT_EQ(back.Ordinal(), 4);
  ASSERT_NE(back.Type(), nullptr);
  EXPECT_EQ(back.Type()->TypeCode(), 12);
  EXPECT_EQ(back.Type()->Length(), 30);
  // The template never got a value, so it must come back NULL with its length of 30, while the
  // default beside it keeps its text.
  EXPECT_EQ(back.Type()->IsNull(), 1);
  ASSERT_NE(back.Default(), nullptr);
  CTavUcStr text;
  ASSERT_EQ(back.Default()->GetString(&text), 1);
  EXPECT_EQ(Text(text), u"it's");
  // The copy writes the same record again.
  EXPECT_EQ(Marshalled(back), record);
}

// A NULL template has no content from which a length could be derived, so the declared length must
// travel in the record itself.
TEST(ColDsc, NullTemplateKeepsItsDeclaredTypeThroughTheRecord) {
  CTavChar fixed(10);
  CTavBit bits(12);
  const CTavValue* types[] = {&fixed, &bits};
  for (const CTavValue* type : types) {
    CTavColDsc d(CTavIdent("c"), type);
    std::vector<uint8_t> record = Marshalled(d);
    CTavColDsc back;
    ASSERT_EQ(UnmarshalInto(back, record), 1);
    ASSERT_NE(back.Type(), nullptr);
    EXPECT_EQ(back.Type()->TypeCode(), type->TypeCode());
    EXPECT_EQ(back.Type()->Length(), type->Length());
    EXPECT_EQ(back.Type()->IsNull(), 1);
  }
}

// The first four cases fail at the mark: nothing there, no tag 0, 256 instead of 257, or text
// instead of a long. The others carry a valid mark and fail on a later field. Each must raise the
// internal error.
TEST(ColDsc, UnmarshalRefusesRecordsWithoutTheMark) {
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
  } cases[] = {
      {"empty record", {}},
      {"no tag 0", WriteRecord([](CTavMessage& m) { m.PutLong(2, 0); })},
      {"mark 256", WriteRecord([](CTavMessage& m) { m.PutLong(0, 256); })},
      {"mark of another type", WriteRecord([](CTavMessage& m) { m.PutUcText(0, u"257", 3); })},
      {"name that is no record",
       WriteRecord([](CTavMessage& m) {
         m.PutLong(0, 257);
         m.PutLong(1, 5);
       })},
      {"name whose record is cut",
       WriteRecord([](CTavMessage& m) {
         m.PutLong(0, 257);
         const uint8_t cut[] = {4, 3, 2, 1, 200, 0, 0, 0};  // claims 200 bytes
         // The outer item is intact, with its 8 bytes; only the length claimed inside is too
         // large. The refusal must therefore come from reading the nested record.
         m.PutBytes(1, cut, sizeof cut);
       })},
      {"character set that is not a regular name",
       WriteRecord([](CTavMessage& m) {
         m.PutLong(0, 257);
         CTavIdent name;
         // The nested name record is built first and then stored as bytes at tag 1. Its own tag 2
         // holds a character set name with a quotation mark in it, which makes it irregular.
         auto ident = WriteRecord([](CTavMessage& n) {
           n.PutUcText(1, u"c", 1);
           n.PutUcText(2, u"a\"b", 3);
         });
         m.PutBytes(1, ident.data(), static_cast<uint32_t>(ident.size()));
       })},
      {"nullability of another type",
       WriteRecord([](CTavMessage& m) {
         m.PutLong(0, 257);
         // The number would be a legal nullability, so it is the item's type alone that must be
         // refused.
         m.PutDouble(2, 1.0);
       })},
  };
  for (const Case& c : cases) {
    CTavColDsc d;
    EXPECT_EQ(RaisedBy([&] { UnmarshalInto(d, c.record); }), kTavErrInternal) << c.name;
  }
}

// Unmarshal merges into the descriptor. The ordinal 9 and nullability 0 differ from the defaults 0
// and 1, so a reset before reading would show up here.
TEST(ColDsc, UnmarshalLeavesAbsentFieldsUnchanged) {
  CTavColDsc d(CTavIdent("keep"));
  d.SetOrdinal(9);
  d.SetNullable(0);
  auto record = WriteRecord([](CTavMessage& m) {
    m.PutLong(0, 257);
    m.PutLong(3, 0);
  });
  ASSERT_EQ(UnmarshalInto(d, record), 1);
  EXPECT_EQ(Text(d.Name().Name()), u"KEEP");
  EXPECT_EQ(d.Ordinal(), 9);
  EXPECT_EQ(d.Nullable(), 0);
  EXPECT_EQ(d.SecondFlag(), 0);
}

TEST(ColDsc, CopiesOwnClonesOfTheirValues) {
  CTavChar type(8);
  CTavChar value(8);
  value.SetWide(u"abc");
  CTavColDsc d(CTavIdent("a"), &type);
  d.SetDefault(&value);
  d.SetOrdinal(3);
  EXPECT_NE(d.Type(), &type);

  CTavColDsc copy(d);
  EXPECT_NE(copy.Type(), d.Type());
  EXPECT_NE(copy.Default(), d.Default());
  EXPECT_EQ(copy.Type()->Length(), 8);
  EXPECT_EQ(copy.Ordinal(), 3);

  CTavColDsc assigned(CTavIdent("b"), &*std::make_unique<CTavChar>(2));
  assigned = d;
  // Going through a reference makes this a self-assignment. An operator that deleted its old
  // values before cloning the source would read freed memory here.
  CTavColDsc& same = assigned;
  assigned = same;
  EXPECT_TRUE(assigned.Name() == d.Name());
  EXPECT_EQ(assigned.Type()->Length(), 8);
  ASSERT_NE(assigned.Default(), nullptr);

  CTavColDsc empty;
  assigned = empty;  // the other has none: none here either
  EXPECT_EQ(assigned.Type(), nullptr);
  EXPECT_EQ(assigned.Default(), nullptr);

  std::unique_ptr<CTavColDsc> clone(d.Clone());
  EXPECT_EQ(clone->Default()->IsNull(), 0);
}

TEST(ColDsc, SettersOfTypeAndDefault) {
  CTavChar type(4);
  CTavColDsc d;
  d.SetType(&type);
  ASSERT_NE(d.Type(), nullptr);
  // The argument is the descriptor's own template, so the new clone must be made before the old
  // one is deleted.
  d.SetType(d.Type());  // a clone of itself
  EXPECT_EQ(d.Type()->Length(), 4);
  d.SetType(nullptr);
  EXPECT_EQ(d.Type(), nullptr);

  d.SetDefault(&type);
  CTavValue* before = d.Default();
  d.SetDefault(nullptr);  // none leaves the default
  // Comparing addresses shows that the very same object stays in place, not an equal clone.
  // SetType(nullptr) above behaves differently and removes the type.
  EXPECT_EQ(d.Default(), before);

  d.SetName(CTavIdent("n"));
  d.SetOrdinal(2);
  d.Clear();
  EXPECT_EQ(d.Name().Length(), 0);
  EXPECT_EQ(d.Default(), nullptr);
  EXPECT_EQ(d.Ordinal(), 0);
  EXPECT_EQ(d.Nullable(), 1);
}

// SetValue changes the descriptor's own clone, not the local type, and returns the descriptor so
// that calls can be chained. The 5 must survive the second call, which passes null.
TEST(ColDsc, SetValueAssignsIntoTheTemplate) {
  CTestValue type(4, 0);
  CTestValue five(4, 0);
  five.SetLong(5);
  CTavColDsc d;
  EXPECT_EQ(&d.SetValue(&five), &d);  // no template: nothing
  d.SetType(&type);
  d.SetValue(&five).SetValue(nullptr);
  int32_t v = 0;
  ASSERT_EQ(d.Type()->GetLong(&v), 1);
  EXPECT_EQ(v, 5);
}

TEST(ColDsc, CollationBelongsToCharacterTemplatesOnly) {
  CTavColDsc none;
  EXPECT_EQ(none.CollationName(), nullptr);
  EXPECT_EQ(RaisedBy([&] { none.SetCollation(CTavUcStr(u"unicode")); }), 0u);

  CTestValue number(4, 0);
  CTavColDsc numeric(CTavIdent("n"), &number);
  EXPECT_EQ(numeric.CollationName(), nullptr);
  // Even an unknown collation raises nothing on a numeric template; the same name raises an error
  // on the character template below.
  EXPECT_EQ(RaisedBy([&] { numeric.SetCollation(CTavUcStr(u"no such collation")); }), 0u);

  CTavChar text(3);
  CTavColDsc character(CTavIdent("c"), &text);
  ASSERT_NE(character.CollationName(), nullptr);
  EXPECT_EQ(RaisedBy([&] { character.SetCollation(CTavUcStr(u"latin_ci")); }), 0u);
  EXPECT_EQ(Text(*character.CollationName()), u"latin_ci");
  EXPECT_NE(RaisedBy([&] { character.SetCollation(CTavUcStr(u"no such collation")); }), 0u);
  // The failed call must leave the earlier collation in force.
  EXPECT_EQ(Text(*character.CollationName()), u"latin_ci");
}

TEST(ColDscList, AtOutsideTheColumnsRaisesInvalidDescriptorIndex) {
  // Three columns make 0 to 2 the valid indexes, so 3 is the first one refused.
  CTavColDscList list(3);
  EXPECT_EQ(list.Count(), 3);
  const int32_t bad[] = {-1, 3, 100};
  for (int32_t i : bad) EXPECT_EQ(RaisedBy([&] { list.At(i); }), kTavErrDescriptorIndex) << i;
  EXPECT_EQ(RaisedBy([&] { list.At(2); }), 0u);
  // With no level and no frame the throw returns: the sentinel answers.
  CTavColDsc& sentinel = list.At(3);
  EXPECT_EQ(Text(sentinel.Name().Name()), u"Wrong Column Number");
  // Indexes on both sides of the range answer the same object, so a change made through one bad
  // index would be seen through another.
  EXPECT_EQ(&list.At(-1), &sentinel);
}

TEST(ColDscList, FindAndNamesDistinct) {
  CTavColDscList list(3);
  list.At(0).SetName(CTavIdent("a"));
  list.At(1).SetName(CTavIdent("b"));
  // Plain literals are upper-cased, so "a" and "A" are the same name. Entries 0 and 2 therefore
  // collide, Find answers 0, and the names aren't distinct until entry 2 is renamed.
  list.At(2).SetName(CTavIdent("A"));
  EXPECT_EQ(list.Find(CTavIdent("A")), 0);  // the first of two
  EXPECT_EQ(list.Find(CTavIdent("b")), 1);
  EXPECT_EQ(list.Find(CTavIdent(CTavUcStr(u"Wrong Column Number"))), -1);  // not the sentinel
  EXPECT_EQ(list.NamesDistinct(), 0);
  list.At(2).SetName(CTavIdent("c"));
  EXPECT_EQ(list.NamesDistinct(), 1);
}

TEST(ColDscList, EmptyListHoldsOnlyTheSentinel) {
  CTavColDscList list(0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Find(CTavIdent("a")), -1);
  // A list of no columns has trivially distinct names and answers 1; a list whose array is gone
  // after Clear answers -1 instead.
  EXPECT_EQ(list.NamesDistinct(), 1);
  EXPECT_EQ(RaisedBy([&] { list.At(0); }), kTavErrDescriptorIndex);
  EXPECT_EQ(RaisedBy([] { CTavColDscList bad(-1); }), kTavErrBadArguments);
}

TEST(ColDscList, CloneCopiesEveryEntryAndClearLeavesNoArray) {
  CTavChar type(6);
  CTavColDscList list(2);
  // Assigning into the entry clones the type again, so the temporary descriptor can go away at the
  // end of the statement.
  list.At(0) = CTavColDsc(CTavIdent("a"), &type);
  list.At(1).SetOrdinal(8);
  std::unique_ptr<CTavColDscList> clone(list.Clone());
  ASSERT_EQ(clone->Count(), 2);
  EXPECT_NE(clone->At(0).Type(), list.At(0).Type());
  EXPECT_EQ(clone->At(0).Type()->Length(), 6);
  EXPECT_EQ(clone->At(1).Ordinal(), 8);
  // The clone has a working sentinel too: index 5 lies outside its two columns and still gets an
  // answer.
  EXPECT_EQ(Text(clone->At(5).Name().Name()), u"Wrong Column Number");

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Find(CTavIdent("a")), -1);
  EXPECT_EQ(list.NamesDistinct(), -1);
  EXPECT_EQ(RaisedBy([&] { list.At(0); }), kTavErrDescriptorIndex);
  // Even without an array, At must return a usable reference, so the sentinel has to outlive
  // Clear.
  EXPECT_EQ(Text(list.At(0).Name().Name()), u"Wrong Column Number");
}

TEST(IndexDsc, FieldsAndOwnedColumns) {
  CTavIndexDsc index;
  EXPECT_EQ(index.IsUnique(), 0);
  EXPECT_EQ(index.Columns(), nullptr);
  EXPECT_EQ(index.SetName(CTavIdent("pk")), 1);
  EXPECT_EQ(index.SetTableName(CTavIdent("orders")), 1);
  EXPECT_EQ(index.SetUnique(1), 1);
  EXPECT_EQ(index.SetExtra(42), 1);
  // The index takes ownership of the list, so the caller must pass one made with new and must not
  // delete it afterwards.
  EXPECT_EQ(index.SetColumns(new CTavColDscList(2)), 1);
  EXPECT_EQ(index.SetColumns(new CTavColDscList(1)), 1);  // the first list is deleted
  CTavColDscList* columns = nullptr;
  // Hands out the pointer the index still owns, which is why the test doesn't delete it.
  EXPECT_EQ(index.GetColumns(&columns), 1);
  ASSERT_NE(columns, nullptr);
  EXPECT_EQ(columns->Count(), 1);
  CTavIdent name;
  CTavIdent table;
  EXPECT_EQ(index.GetName(&name), 1);
  EXPECT_EQ(index.GetTableName(&table), 1);
  EXPECT_EQ(Text(name.Name()), u"PK");
  EXPECT_EQ(Text(table.Name()), u"ORDERS");
  EXPECT_EQ(index.IsUnique(), 1);
  EXPECT_EQ(index.Extra(), 42);
  EXPECT_EQ(RaisedBy([&] { index.GetName(nullptr); }), kTavErrBadArguments);
}

// Unlike the column list, this one raises nothing for a bad index. Index 2 and index -5 both
// answer one shared, nameless entry, and a list of size 0 has that entry as well. Only a negative
// count is an error.
TEST(IndexDscList, AtOutsideTheIndexesAnswersTheExtraEntry) {
  CTavIndexDscList list(2);
  EXPECT_EQ(list.Count(), 2);
  list.At(1).SetName(CTavIdent("idx2"));
  EXPECT_EQ(Text(list.At(1).Name().Name()), u"IDX2");
  EXPECT_EQ(RaisedBy([&] { list.At(2); }), 0u);
  EXPECT_EQ(&list.At(2), &list.At(-5));
  EXPECT_EQ(list.At(2).Name().Length(), 0);
  CTavIndexDscList empty(0);
  EXPECT_EQ(&empty.At(0), &empty.At(1));
  EXPECT_EQ(RaisedBy([] { CTavIndexDscList bad(-2); }), kTavErrBadArguments);
}
