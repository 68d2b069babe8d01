// Tests of the packed record format of row lists: layouts, byte-exact
// records, pack/decode round trips of every kind, the column comparison and
// the page pool.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/collation.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/rowkey.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/float.h"
#include "tav/values/integer.h"
#include "tav/values/interval.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/opaque.h"
#include "tav/values/row.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"
#include "tests/foundation/raised.h"

namespace {

// RaisedBy hands back the condition code raised inside its lambda, or 0 when nothing was raised.
// In these tests kNotSupported answers column types without a packed form, kNoMemory a fixed part
// or record that is too large for a page, and kBadArguments a value whose class does not fit the
// column.
constexpr TavConditionCode kNotSupported = 0x0A00;
constexpr TavConditionCode kNoMemory = 0xA008;
constexpr TavConditionCode kBadArguments = 0xA00B;

using ValuePtr = std::unique_ptr<CTavValue>;

// A descriptor list whose column i has type templates[i] (null: no type).
std::unique_ptr<CTavColDscList> Columns(const std::vector<const CTavValue*>& templates) {
  auto list = std::make_unique<CTavColDscList>(int32_t(templates.size()));
  for (size_t i = 0; i < templates.size(); ++i) list->At(int32_t(i)).SetType(templates[i]);
  return list;
}

// The array receives the addresses as they are, many of them of locals in the tests, so the values
// must outlive every use of the array. The cast is needed because the slots hold non-const
// pointers.
CTavPtrArray Values(const std::vector<const CTavValue*>& values) {
  CTavPtrArray array(int32_t(values.size()));
  for (size_t i = 0; i < values.size(); ++i) array.Set(int32_t(i), const_cast<CTavValue*>(values[i]));
  return array;
}

// RowSize must run first, since it gives the buffer length that PackRow then fills. The 0xCC fill
// exposes bytes that PackRow leaves unwritten: a comparison with a zero-filled record fails if
// reserved bytes are skipped. EXPECT is used because the ASSERT macros return without a value and
// do not compile in a function with a result.
std::vector<uint8_t> Pack(const CTavSortKey& key, const std::vector<const CTavValue*>& values) {
  CTavPtrArray array = Values(values);
  std::vector<uint8_t> record(key.RowSize(array), 0xCC);
  EXPECT_EQ(key.PackRow(array, record.data()), 1);
  return record;
}

// Text() can be null, and building a std::u16string from a null pointer is undefined, so that case
// becomes an empty string. Callers that compare two literals should also check that one is not
// empty.
std::u16string Literal(const CTavValue& v) {
  CTavUcStr out;
  v.PrintLiteral(&out);
  return out.Text() ? std::u16string(out.Text()) : std::u16string();
}

// The sign is a separate flag and the fields are magnitudes: Zone(1, 5, 30) is -05:30, or -(5 *
// 3600 + 30 * 60) = -19800 seconds.
CTavIntervalDT Zone(int negative, uint32_t hours, uint32_t minutes) {
  CTavIntervalDT zone(kTavIvHourToMinute, 2);
  zone.SetFields(negative, 0, hours, minutes, 0.0);
  return zone;
}

// --- Layout ------------------------------------------------------------------------------

TEST(RowKeyLayout, IntegerCharDateExampleIsByteExact) {
  CTavInteger integer;
  CTavChar text(5);
  CTavDate date;
  // The columns are declared number, text, date, but the record puts the date before the text. The
  // number takes 8 bytes at 0, the date 8 bytes at 8 and the text a 2-byte offset at 16, which
  // makes the fixed part 18 bytes.
  auto columns = Columns({&integer, &text, &date});
  CTavSortKey key;
  ASSERT_EQ(key.SetColumns(CTavUcStr("T1"), *columns), 1);
  EXPECT_EQ(key.ColumnCount(), 3);
  EXPECT_EQ(key.FixedSize(), 18);
  EXPECT_EQ(key.Entry(0)->mOffset, 0);
  EXPECT_EQ(key.Entry(0)->mKind, kTavKeyNumeric);
  EXPECT_EQ(key.Entry(2)->mOffset, 8);
  EXPECT_EQ(key.Entry(2)->mKind, kTavKeyDate);
  EXPECT_EQ(key.Entry(1)->mOffset, 16);
  EXPECT_EQ(key.Entry(1)->mKind, kTavKeyChar);
  // An index one past the last column answers null, so callers can probe without a range check.
  EXPECT_EQ(key.Entry(3), nullptr);
  EXPECT_EQ(std::u16string(key.Name().Text()), u"T1");

  CTavInteger one;
  one.SetLong(1);
  CTavChar ab(5);
  ab.SetWide(u"ab");
  CTavDate day;
  ASSERT_EQ(day.SetDate(2020, 3, 4), 1);
  std::vector<uint8_t> record = Pack(key, {&one, &ab, &day});
  // The text is not padded to its declared length of 5: two units and a terminator take 3 * 2 = 6
  // bytes after the 18 fixed ones, 24 in total.
  ASSERT_EQ(record.size(), 24u);

  // Starting from zeros means that reserved bytes, the upper halves of the text units and the
  // terminator are all checked as 0. The single-byte stores below assume a little-endian machine.
  std::vector<uint8_t> expected(24, 0);
  // The INTEGER column is held as a double, like the other numeric types.
  double d = 1.0;
  std::memcpy(expected.data(), &d, 8);
  // Year and month share one count with January as 0, so March 2020 gives 2020 * 12 + 2 = 24242.
  // The day stays outside this count in its own byte.
  uint32_t monthIndex = 2020 * 12 + 2;
  std::memcpy(expected.data() + 8, &monthIndex, 4);
  expected[12] = 4;  // day, then 2 reserved bytes
  // The offset counts from the start of the record. It equals the fixed size here because this
  // text is the first item in the variable part.
  expected[16] = 18;  // text offset
  expected[18] = 'a';
  expected[20] = 'b';  // then the 0 terminator unit
  EXPECT_EQ(record, expected);
  // RecordSize sees only the bytes, so the length has to be recoverable from the record itself,
  // without the values or the buffer size.
  EXPECT_EQ(key.RecordSize(record.data()), 24u);
}

TEST(RowKeyLayout, GroupsFollowKindOrderNotColumnOrder) {
  CTavBit bits(8);
  CTavChar text(3);
  CTavIntervalDT seconds(kTavIvSecond, 4, 2);
  CTavTimestamp stamp;
  CTavIntervalYM months(kTavIvMonth);
  CTavTime time;
  CTavDouble number;
  auto columns = Columns({&bits, &text, &seconds, &stamp, &months, &time, &number});
  CTavSortKey key;
  ASSERT_EQ(key.SetColumns(CTavUcStr("x"), *columns), 1);
  // The expected offsets also pin each field's width: number 8, year-month interval 8, timestamp
  // 26, time 20, day-time interval 12, text 2 and bit string 8. They add up to the 84 bytes
  // checked below, so changing one width moves every later group.
  struct Expect {
    int column;
    uint16_t kind;
    uint16_t offset;
  } table[] = {{6, kTavKeyNumeric, 0},     {4, kTavKeyYearMonth, 8}, {3, kTavKeyTimestamp, 16},
               {5, kTavKeyTime, 42},       {2, kTavKeyDayTime, 62},  {1, kTavKeyChar, 74},
               {0, kTavKeyBit, 76}};
  for (const Expect& e : table) {
    SCOPED_TRACE(e.column);
    EXPECT_EQ(key.Entry(e.column)->mKind, e.kind);
    EXPECT_EQ(key.Entry(e.column)->mOffset, e.offset);
  }
  EXPECT_EQ(key.FixedSize(), 84);
  // The value 2 is the class that the comparison-collation table further down calls "none".
  EXPECT_EQ(key.Entry(0)->mCoercibility, 2);  // non-character columns
}

TEST(RowKeyLayout, CharacterColumnKeepsCollationAndCoercibility) {
  CTavChar text(4);
  text.SetCollation(TavGetCollation("unicode"));
  CTavSortKey key;
  // The descriptor list is a temporary that is destroyed at the end of this statement, so the
  // layout may not refer to it afterwards. The entry must hold the same collation pointer, and a
  // collation set on the type has to arrive as explicit coercibility.
  ASSERT_EQ(key.SetColumns(CTavUcStr("x"), *Columns({&text})), 1);
  EXPECT_EQ(key.Entry(0)->mCollation, TavGetCollation("unicode"));
  EXPECT_EQ(key.Entry(0)->mCoercibility, kTavExplicit);
}

TEST(RowKeyLayout, UnsupportedColumnTypesAreRefused) {
  CTavInteger integer;
  CTavRow row(2);
  CTavOpaque opaque;
  struct Case {
    const char* name;
    const CTavValue* type;
  } cases[] = {{"row type -2", &row}, {"opaque type -1", &opaque}, {"no type (code 0)", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTavSortKey key;
    // The valid INTEGER comes first so that the refusal happens at the second column. The key must
    // then look as if it had never been built, with no count, size or entry left over from the
    // first column.
    auto columns = Columns({&integer, c.type});
    int answer = -1;
    EXPECT_EQ(RaisedBy([&] { answer = key.SetColumns(CTavUcStr("x"), *columns); }), kNotSupported);
    EXPECT_EQ(key.ColumnCount(), 0);
    EXPECT_EQ(key.FixedSize(), 0);
    EXPECT_EQ(key.Entry(0), nullptr);
  }
}

TEST(RowKeyLayout, WithTimeZoneColumnsBuildButRefuseRows) {
  // Passing a displacement to the constructor makes the type itself WITH TIME ZONE, which the two
  // asserts confirm. The round trips below instead call SetTimeZone on a plain type, and those
  // values do pack.
  CTavTime timeTz(0, Zone(0, 1, 0));
  CTavTimestamp stampTz(6, Zone(0, 1, 0));
  ASSERT_EQ(timeTz.DatetimeCode(), kTavDtTimeTz);
  ASSERT_EQ(stampTz.DatetimeCode(), kTavDtTimestampTz);
  for (const CTavValue* type : {static_cast<const CTavValue*>(&timeTz), static_cast<const CTavValue*>(&stampTz)}) {
    CTavInteger integer;
    CTavSortKey key;
    ASSERT_EQ(key.SetColumns(CTavUcStr("x"), *Columns({&integer, type})), 1);
    // SetColumns accepts such a column but gives it no kind and no space, so the 8 bytes are those
    // of the INTEGER alone. The refusal is put off until a row is sized or packed, and both calls
    // have to make it on their own.
    EXPECT_EQ(key.Entry(1)->mKind, kTavKeyNone);
    EXPECT_EQ(key.FixedSize(), 8);  // no field
    CTavInteger one;
    one.SetLong(1);
    CTavPtrArray values = Values({&one, type});
    EXPECT_EQ(RaisedBy([&] { key.RowSize(values); }), kNotSupported);
    uint8_t record[64];
    EXPECT_EQ(RaisedBy([&] { key.PackRow(values, record); }), kNotSupported);
  }
}

TEST(RowKeyLayout, SharedLayoutIsNotRebuilt) {
  CTavInteger integer;
  CTavChar text(3);
  CTavSortKey key;
  ASSERT_EQ(key.SetColumns(CTavUcStr("a"), *Columns({&integer})), 1);
  CTavSortKey copy(key);
  EXPECT_EQ(copy.Layout(), key.Layout());
  // Once a copy shares the layout, SetColumns answers 0 instead of raising and leaves the column
  // count and name alone. Rebuilding in place would change the meaning of records that the other
  // sharer has already packed.
  EXPECT_EQ(key.SetColumns(CTavUcStr("b"), *Columns({&text, &text})), 0);
  EXPECT_EQ(key.ColumnCount(), 1);
  EXPECT_EQ(std::u16string(key.Name().Text()), u"a");
  CTavSortKey other;
  other = copy;
  // The sharers are key, copy and other; assignment joins the existing layout instead of
  // duplicating it.
  EXPECT_EQ(other.Layout()->mRefCount, 3);
}

TEST(RowKeyLayout, FixedPartLargerThanAPageIsRefused) {
  // 2400 TIMESTAMP fields of 26 bytes would need 62,400 bytes in every record.
  std::vector<const CTavValue*> types(2400);
  CTavTimestamp stamp;
  for (auto& t : types) t = &stamp;
  CTavSortKey key;
  // The raise comes from building the layout, before any row is sized, and the key stays empty.
  EXPECT_EQ(RaisedBy([&] { key.SetColumns(CTavUcStr("x"), *Columns(types)); }), kNoMemory);
  EXPECT_EQ(key.ColumnCount(), 0);
}

// --- Round trips --------------------------------------------------------------------------

struct RoundTrip {
  const char* name;
  // A factory is stored because ValuePtr cannot be copied, while a vector built from a braced list
  // copies its elements.
  std::function<ValuePtr()> make;  // a value; its clone (made NULL) is the column type
  // Text adds 2 bytes for each unit plus 2 for the terminator, so 'ab' adds 6 and an empty string
  // 2. Bit strings add their bytes rounded up to an even number. NULL and the fixed-width kinds
  // add 0.
  uint32_t variableBytes;          // what the value adds to the variable part
};

// Takes ownership of v. The unique_ptr constructor is explicit, so std::function could not turn a
// raw pointer returned by a lambda into a ValuePtr by itself.
ValuePtr Make(CTavValue* v) { return ValuePtr(v); }

// A value on which no setter was called serves as the NULL case of its type. The other rows vary
// sign, precision and displacement, and put dates where the local and the universal day differ.
std::vector<RoundTrip> RoundTrips() {
  return {
      {"INTEGER", [] { auto v = new CTavInteger; v->SetLong(-123456); return Make(v); }, 0},
      {"SMALLINT", [] { auto v = new CTavSmallint; v->SetLong(42); return Make(v); }, 0},
      {"NUMERIC(10,2)", [] { auto v = new CTavNumeric(10, 2); v->SetDouble(-12.5); return Make(v); }, 0},
      {"DECIMAL(8,3)", [] { auto v = new CTavDecimal(8, 3); v->SetDouble(1234.125); return Make(v); }, 0},
      {"FLOAT", [] { auto v = new CTavFloat; v->SetDouble(0.1); return Make(v); }, 0},
      {"DOUBLE", [] { auto v = new CTavDouble; v->SetValue(-1.0e300); return Make(v); }, 0},
      {"NULL DOUBLE", [] { return Make(new CTavDouble); }, 0},
      {"INTERVAL YEAR TO MONTH negative",
       [] { auto v = new CTavIntervalYM(kTavIvYearToMonth, 3); v->SetFields(1, 12, 7); return Make(v); }, 0},
      {"INTERVAL MONTH positive",
       [] { auto v = new CTavIntervalYM(kTavIvMonth, 4); v->SetFields(0, 0, 25); return Make(v); }, 0},
      {"INTERVAL YEAR", [] { auto v = new CTavIntervalYM(kTavIvYear, 2); v->SetFields(0, 3, 0); return Make(v); }, 0},
      {"INTERVAL DAY TO SECOND negative",
       [] {
         auto v = new CTavIntervalDT(kTavIvDayToSecond, 3, 2);
         // The leading 1 is the sign flag and applies to the whole interval: minus 2 days, 3
         // hours, 4 minutes and 5.25 seconds.
         v->SetFields(1, 2, 3, 4, 5.25);
         return Make(v);
       },
       0},
      {"INTERVAL HOUR positive",
       [] { auto v = new CTavIntervalDT(kTavIvHour, 2); v->SetFields(0, 0, 7, 0, 0.0); return Make(v); }, 0},
      {"NULL INTERVAL MINUTE", [] { return Make(new CTavIntervalDT(kTavIvMinute)); }, 0},
      {"DATE", [] { auto v = new CTavDate; v->SetDate(1999, 12, 31); return Make(v); }, 0},
      {"NULL DATE", [] { return Make(new CTavDate); }, 0},
      {"TIME(3) without displacement",
       [] { auto v = new CTavTime(3); v->SetTime(13, 14, 15.125); return Make(v); }, 0},
      {"TIME(0) with displacement -05:30",
       [] {
         auto v = new CTavTime(0);
         v->SetTimeZone(Zone(1, 5, 30));
         // The fields are local to the displacement set just before. 23:59:59 at -05:30 is
         // 05:29:59 universal, so the conversion crosses midnight.
         v->SetTime(23, 59, 59.0);
         return Make(v);
       },
       0},
      {"TIMESTAMP(6) without displacement",
       [] { auto v = new CTavTimestamp(6); v->SetTimestamp(2024, 2, 29, 0, 0, 0.5); return Make(v); }, 0},
      {"TIMESTAMP(2) with displacement +02:00",
       [] {
         auto v = new CTavTimestamp(2);
         v->SetTimeZone(Zone(0, 2, 0));
         // 01:00:30.25 at +02:00 is 23:00:30.25 universal on 4 October, so this case combines a
         // change of day with fractional seconds.
         v->SetTimestamp(1994, 10, 5, 1, 0, 30.25);
         return Make(v);
       },
       0},
      {"TIMESTAMP whose local date is a day ahead",
       [] {
         auto v = new CTavTimestamp(0);
         v->SetTimeZone(Zone(0, 2, 0));
         v->SetTimestamp(2000, 3, 1, 1, 0, 0.0);  // universal 2000-02-29 23:00
         return Make(v);
       },
       0},
      {"TIMESTAMP whose local date is a day behind",
       [] {
         auto v = new CTavTimestamp(0);
         v->SetTimeZone(Zone(1, 5, 0));
         v->SetTimestamp(1999, 12, 31, 22, 0, 0.0);  // universal 2000-01-01 03:00
         return Make(v);
       },
       0},
      {"TIMESTAMP on the first day of the calendar, ahead of universal time",
       [] {
         auto v = new CTavTimestamp(0);
         v->SetTimeZone(Zone(0, 1, 0));
         // The universal instant is 23:30 on the day before, which has no date in this calendar.
         // The round trip must still return the local 00:30 on the first day.
         v->SetTimestamp(0, 1, 1, 0, 30, 0.0);
         return Make(v);
       },
       0},
      {"TIMESTAMP on the last day of the calendar, behind universal time",
       [] {
         auto v = new CTavTimestamp(0);
         v->SetTimeZone(Zone(1, 1, 0));
         // The universal instant is 00:30 on the next day, which would need year 65536 and so does
         // not fit in 16 bits. The local date still has to come back unchanged.
         v->SetTimestamp(65535, 12, 31, 23, 30, 0.0);
         return Make(v);
       },
       0},
      {"NULL TIMESTAMP", [] { return Make(new CTavTimestamp); }, 0},
      {"CHARACTER(5) 'ab'", [] { auto v = new CTavChar(5); v->SetWide(u"ab"); return Make(v); }, 6},
      {"CHARACTER VARYING(10) empty",
       [] { auto v = new CTavChar(10); v->SetVarying(); v->SetWide(u""); return Make(v); }, 2},
      {"NULL CHARACTER(5)", [] { return Make(new CTavChar(5)); }, 0},
      {"BIT(9)",
       [] {
         auto v = new CTavBit(9);
         // The length passed to SetBinary counts bits, and the bits are packed from the top of
         // each byte. The ninth bit is therefore the high bit of the second byte, hence 0x80.
         const uint8_t bytes[] = {0xA5, 0x80};
         int32_t stored = 0;
         v->SetBinary(bytes, 9, &stored);
         return Make(v);
       },
       2},
      {"BIT(17)",
       [] {
         auto v = new CTavBit(17);
         // 17 bits need 3 bytes, but the record grows by 4, which keeps its length even. This is
         // the case that tests the rounding.
         const uint8_t bytes[] = {0x01, 0x02, 0x80};
         int32_t stored = 0;
         v->SetBinary(bytes, 17, &stored);
         return Make(v);
       },
       4},
      {"NULL BIT(17)", [] { return Make(new CTavBit(17)); }, 0},
  };
}

TEST(RowKeyRoundTrip, EveryKindDecodesToTheSameValue) {
  for (const RoundTrip& c : RoundTrips()) {
    SCOPED_TRACE(c.name);
    ValuePtr original = c.make();
    // The column type is a clone with its value cleared. It keeps precision, varying flag and
    // similar attributes but holds no data that could make a faulty Decode look right.
    ValuePtr type(original->Clone());
    type->SetNull();
    CTavSortKey key;
    ASSERT_EQ(key.SetColumns(CTavUcStr("x"), *Columns({type.get()})), 1);
    std::vector<uint8_t> record = Pack(key, {original.get()});
    EXPECT_EQ(record.size(), key.FixedSize() + c.variableBytes);
    EXPECT_EQ(key.RecordSize(record.data()), record.size());
    EXPECT_EQ(key.IsNullField(record.data(), 0), original->IsNull());

    // Decoding goes into a fresh NULL clone, so whatever it holds afterwards came from the record.
    ValuePtr decoded(type->Clone());
    EXPECT_EQ(key.Decode(record.data(), 0, decoded.get()), 1);
    EXPECT_EQ(decoded->IsNull(), original->IsNull());
    // Without this check, two values that both fail to print would count as equal in the next
    // line.
    EXPECT_FALSE(Literal(*original).empty());
    EXPECT_EQ(Literal(*decoded), Literal(*original));
    // Packing the decoded value again gives the same bytes.
    EXPECT_EQ(Pack(key, {decoded.get()}), record);
    // And it compares equal to the original record.
    EXPECT_EQ(key.Compare(record.data(), Pack(key, {decoded.get()}).data(), 0, kTavOwnCollation), 0);
  }
}

TEST(RowKeyRoundTrip, TimeKeepsUniversalSecondsAndDisplacement) {
  CTavTime time(0);
  time.SetTimeZone(Zone(1, 5, 30));
  time.SetTime(1, 2, 3.0);
  // The column type has no displacement of its own, so the one found after decoding can only have
  // come from the record.
  CTavTime type(0);
  CTavSortKey key;
  ASSERT_EQ(key.SetColumns(CTavUcStr("x"), *Columns({&type})), 1);
  std::vector<uint8_t> record = Pack(key, {&time});
  CTavTime decoded(0);
  key.Decode(record.data(), 0, &decoded);
  EXPECT_EQ(decoded.UniversalSeconds(), time.UniversalSeconds());
  EXPECT_EQ(decoded.ZoneSeconds(), -(5 * 3600 + 30 * 60));
  // The hour is the local one given to SetTime. The universal time of 01:02:03 at -05:30 is
  // 06:32:03, so a decoder that forgot to apply the displacement would show 6.
  EXPECT_EQ(decoded.Hour(), 1);
  // The missing displacement has to survive as well. The target starts with +03:00, which would
  // stay in place if Decode wrote a displacement only when the record holds one.
  CTavTime noZone(0);
  noZone.SetTime(1, 2, 3.0);
  record = Pack(key, {&noZone});
  CTavTime decodedNoZone(0);
  decodedNoZone.SetTimeZone(Zone(0, 3, 0));  // decoding replaces it
  key.Decode(record.data(), 0, &decodedNoZone);
  EXPECT_EQ(decodedNoZone.TimeZone().IsNull(), noZone.TimeZone().IsNull());
}

TEST(RowKeyRoundTrip, NumbersComeBackAsTheNearestDouble) {
  // The 18 digits exceed 2^53, about 9.0e15, beyond which a double cannot hold every integer.
  // Neighbouring doubles are 16 apart at this size, so the last digits change from 678 to 680.
  CTavDecimal big(18, 0);
  ASSERT_EQ(big.SetText("123456789012345678", 18), 1);
  CTavSortKey key;
  CTavDecimal type(18, 0);
  ASSERT_EQ(key.SetColumns(CTavUcStr("x"), *Columns({&type})), 1);
  std::vector<uint8_t> record = Pack(key, {&big});
  CTavDouble decoded;
  // A DOUBLE value of another numeric type is a fitting target too.
  ASSERT_EQ(key.Decode(record.data(), 0, &decoded), 1);
  double d = 0;
  decoded.GetDouble(&d);
  EXPECT_EQ(d, 123456789012345678.0);  // = 123456789012345680 as a double
}

TEST(RowKeyRoundTrip, NullPointersPackAsNull) {
  CTavInteger integer;
  CTavChar text(4);
  CTavSortKey key;
  ASSERT_EQ(key.SetColumns(CTavUcStr("x"), *Columns({&integer, &text})), 1);
  // Column 0 has a slot holding a null pointer and column 1 lies beyond the array. Both must be
  // taken as NULL, not as errors.
  CTavPtrArray values(1);  // the text column has no slot at all
  std::vector<uint8_t> record(key.RowSize(values));
  // The number takes 8 bytes and the text offset 2; a NULL text adds nothing to the variable part.
  ASSERT_EQ(record.size(), 10u);
  ASSERT_EQ(key.PackRow(values, record.data()), 1);
  EXPECT_EQ(key.IsNullField(record.data(), 0), 1);
  EXPECT_EQ(key.IsNullField(record.data(), 1), 1);
  // An offset of 0xFFFF marks NULL text. An empty text has a real offset to a lone terminator,
  // which is how the two stay distinct.
  EXPECT_EQ(record[8], 0xFF);
  EXPECT_EQ(record[9], 0xFF);
}

TEST(RowKeyRoundTrip, ValueOfTheWrongClassIsRefused) {
  CTavDate date;
  CTavSortKey key;
  ASSERT_EQ(key.SetColumns(CTavUcStr("x"), *Columns({&date})), 1);
  CTavChar text(3);
  text.SetWide(u"abc");
  CTavPtrArray values = Values({&text});
  // RowSize already checks the class of the value, so a mismatch is found before a buffer is
  // allocated or written.
  EXPECT_EQ(RaisedBy([&] { key.RowSize(values); }), kBadArguments);
  CTavDate day;
  day.SetDate(2000, 1, 1);
  std::vector<uint8_t> record = Pack(key, {&day});
  // The record is valid here and only the target is wrong: a DATE field may not be decoded into a
  // character value.
  EXPECT_EQ(RaisedBy([&] { key.Decode(record.data(), 0, &text); }), kBadArguments);
}

// --- Comparison ----------------------------------------------------------------------------

struct CompareCase {
  const char* name;
  std::function<ValuePtr()> type;
  std::function<ValuePtr()> a;
  std::function<ValuePtr()> b;
  int expected;  // sign of Compare(a, b)
};

// The sign flag and the magnitude are separate, so Months(1, 5) is minus 5 months. Seconds below
// takes its arguments the same way.
ValuePtr Months(int negative, uint32_t months) {
  auto v = new CTavIntervalYM(kTavIvMonth, 4);
  v->SetFields(negative, 0, months);
  return ValuePtr(v);
}
ValuePtr Seconds(int negative, double seconds) {
  auto v = new CTavIntervalDT(kTavIvSecond, 6, 2);
  v->SetFields(negative, 0, 0, 0, seconds);
  return ValuePtr(v);
}
ValuePtr Number(double x) {
  auto v = new CTavDouble;
  v->SetValue(x);
  return ValuePtr(v);
}
// The type is varying with a limit of 16, so the value keeps the length of the digit string: "101"
// is 3 bits long and is not filled up to 16.
ValuePtr Bits(const char* text) {
  auto v = new CTavBit(16);
  v->SetVarying();
  int32_t digits = 0;
  v->SetBinText(text, int32_t(std::strlen(text)), &digits);
  return ValuePtr(v);
}
ValuePtr TimeAt(uint16_t hour, CTavIntervalDT zone) {
  auto v = new CTavTime(0);
  v->SetTimeZone(zone);
  v->SetTime(hour, 0, 0.0);
  return ValuePtr(v);
}
// 1994-10-05 at local hour h (24 and 25: 00:00 and 01:00 of 10-06) under a
// displacement of +zoneHours.
ValuePtr StampAtZone(uint16_t h, uint32_t zoneHours, int negative) {
  auto v = new CTavTimestamp(0);
  v->SetTimeZone(Zone(negative, zoneHours, 0));
  // Hours from 24 upward move to the next day: 25 becomes 01:00 on 6 October. This lets a case
  // name a local time past midnight with a single number.
  v->SetTimestamp(1994, 10, h >= 24 ? 6 : 5, uint16_t(h % 24), 0, 0.0);
  return ValuePtr(v);
}
ValuePtr StampAt(uint16_t h, uint32_t zoneHours) { return StampAtZone(h, zoneHours, 0); }
// A null pointer produces the NULL text of the table below, while u"" produces an empty value that
// is not NULL.
ValuePtr Text(const char16_t* s) {
  auto v = new CTavChar(10);
  v->SetVarying();
  v->SetWide(s);
  return ValuePtr(v);
}
// Compare promises a sign and not a magnitude, so results are reduced to -1, 0 or 1 before they
// are checked.
int Sign(int32_t r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); }

TEST(RowKeyCompare, TableOfOrderings) {
  auto dbl = [] { return ValuePtr(new CTavDouble); };
  auto month = [] { return ValuePtr(new CTavIntervalYM(kTavIvMonth, 4)); };
  auto second = [] { return ValuePtr(new CTavIntervalDT(kTavIvSecond, 6, 2)); };
  auto bit = [] { auto v = new CTavBit(16); v->SetVarying(); return ValuePtr(v); };
  auto time = [] { return ValuePtr(new CTavTime(0)); };
  auto text = [] { return Text(nullptr); };
  auto stamp = [] { return ValuePtr(new CTavTimestamp(0)); };
  // NULL sorts before every value and equals NULL. Signed intervals order by value, so -5 precedes
  // -2 although its magnitude is larger. Bit strings compare from the left and a prefix comes
  // first: 101 precedes 1010, but 11 follows it because of its second bit. Times compare as
  // instants: 13:00+01:00 and 14:00+02:00 are both 12:00 universal, and 01:00+00:00 follows
  // 02:00+02:00, which is midnight.
  CompareCase cases[] = {
      {"NULL equals NULL", dbl, dbl, dbl, 0},
      {"NULL sorts before a value", dbl, dbl, [] { return Number(-1e300); }, -1},
      {"a value sorts after NULL", dbl, [] { return Number(-1e300); }, dbl, 1},
      {"doubles", dbl, [] { return Number(1.5); }, [] { return Number(2.0); }, -1},
      {"-5 months before -2 months", month, [] { return Months(1, 5); }, [] { return Months(1, 2); }, -1},
      {"-2 months before 1 month", month, [] { return Months(1, 2); }, [] { return Months(0, 1); }, -1},
      {"0 months after -2 months", month, [] { return Months(0, 0); }, [] { return Months(1, 2); }, 1},
      {"0 months before 1 month", month, [] { return Months(0, 0); }, [] { return Months(0, 1); }, -1},
      {"equal negative months", month, [] { return Months(1, 3); }, [] { return Months(1, 3); }, 0},
      {"-1.5 s before -0.5 s", second, [] { return Seconds(1, 1.5); }, [] { return Seconds(1, 0.5); }, -1},
      {"-0.5 s before 0 s", second, [] { return Seconds(1, 0.5); }, [] { return Seconds(0, 0.0); }, -1},
      {"NULL interval before -9 s", second, second, [] { return Seconds(1, 9.0); }, -1},
      {"B'101' before B'1010'", bit, [] { return Bits("101"); }, [] { return Bits("1010"); }, -1},
      {"B'11' after B'1010'", bit, [] { return Bits("11"); }, [] { return Bits("1010"); }, 1},
      {"equal bit strings", bit, [] { return Bits("1010"); }, [] { return Bits("1010"); }, 0},
      {"same universal time, other displacements", time, [] { return TimeAt(13, Zone(0, 1, 0)); },
       [] { return TimeAt(14, Zone(0, 2, 0)); }, 0},
      // 01:00+02:00 is 23:00 universal of the day before, 03:00+02:00 is 01:00.
      {"timestamps order as instants across universal midnight", stamp, [] { return StampAt(1, 2); },
       [] { return StampAt(3, 2); }, -1},
      {"timestamps of one local date, other displacements", stamp, [] { return StampAtZone(1, 0, 0); },
       [] { return StampAt(2, 2); }, 1},
      {"timestamps at one instant are equal", stamp, [] { return StampAt(25, 2); },
       [] { return StampAtZone(23, 0, 0); }, 0},
      {"text prefix first", text, [] { return Text(u"ab"); }, [] { return Text(u"abc"); }, -1},
      {"empty text after NULL text", text, [] { return Text(u""); }, text, 1},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.name);
    ValuePtr type = c.type();
    ValuePtr a = c.a(), b = c.b();
    CTavSortKey key;
    ASSERT_EQ(key.SetColumns(CTavUcStr("x"), *Columns({type.get()})), 1);
    std::vector<uint8_t> ra = Pack(key, {a.get()}), rb = Pack(key, {b.get()});
    EXPECT_EQ(Sign(key.Compare(ra.data(), rb.data(), 0, kTavOwnCollation)), c.expected);
    // Swapping the records must flip the sign. This catches an ordering that handles NULL or a
    // negative value on one side only.
    EXPECT_EQ(Sign(key.Compare(rb.data(), ra.data(), 0, kTavOwnCollation)), -c.expected);
    // The same comparison with the key value standing in for the second record.
    EXPECT_EQ(Sign(key.CompareValue(ra.data(), 0, b.get(), nullptr)), c.expected);
  }
}

TEST(RowKeyCompare, CollationArgumentDecidesTextOrder) {
  // Plain units: "a" is a prefix of "a\x01" and sorts first. Under a
  // collation (pad space) the missing unit weighs as a blank (32) > 1.
  CTavChar type(10);
  CTavSortKey key;
  ASSERT_EQ(key.SetColumns(CTavUcStr("x"), *Columns({&type})), 1);
  // No collation was set on the type, so asking for the column's own collation below falls back to
  // comparing plain units.
  ASSERT_EQ(key.Entry(0)->mCollation, nullptr);
  ValuePtr a = Text(u"a"), b = Text(u"a\x01");
  std::vector<uint8_t> ra = Pack(key, {a.get()}), rb = Pack(key, {b.get()});
  const CTavCollation* unicode = TavGetCollation("unicode");
  // Compare takes a collation as an integer handle. The handle is positive, the same on each
  // request and convertible back to the pointer, while 0 and the null pointer stand for each
  // other.
  int32_t handle = TavCollationHandle(unicode);
  EXPECT_GT(handle, 0);
  EXPECT_EQ(TavCollationHandle(unicode), handle);
  EXPECT_EQ(TavCollationOfHandle(handle), unicode);
  EXPECT_EQ(TavCollationOfHandle(0), nullptr);
  EXPECT_EQ(TavCollationHandle(nullptr), 0);
  EXPECT_LT(key.Compare(ra.data(), rb.data(), 0, kTavOwnCollation), 0);
  // Handle 0 asks for plain units explicitly and must give the same order as a column without a
  // collation.
  EXPECT_LT(key.Compare(ra.data(), rb.data(), 0, 0), 0);
  EXPECT_GT(key.Compare(ra.data(), rb.data(), 0, handle), 0);
}

TEST(RowKeyCompare, OutOfRangeColumnComparesEqual) {
  CTavDouble type;
  CTavSortKey key;
  ASSERT_EQ(key.SetColumns(CTavUcStr("x"), *Columns({&type})), 1);
  // The two values differ, so an answer of 0 can only come from the check of the column index,
  // both past the end and below zero.
  ValuePtr a = Number(1), b = Number(2);
  std::vector<uint8_t> ra = Pack(key, {a.get()}), rb = Pack(key, {b.get()});
  EXPECT_EQ(key.Compare(ra.data(), rb.data(), 1, -1), 0);
  EXPECT_EQ(key.Compare(ra.data(), rb.data(), -1, -1), 0);
}

TEST(RowKeyCompare, ComparisonCollationFollowsCoercibilityRules) {
  const CTavCollation* x = TavGetCollation("unicode");
  // This object serves as a second collation distinct from x; the results below are compared by
  // address.
  static CTavCollation other{};
  const CTavCollation* y = &other;
  struct Case {
    const char* name;
    // The classes are 0 coercible, 1 implicit, 2 none and 3 explicit. The higher of 0, 1 and 3
    // wins. Two implicit or two explicit sides must name the same collation, while two coercible
    // sides simply take y. Class 2 gives way to explicit and raises against coercible or implicit.
    // The 7 tests a value outside the range.
    int32_t kx, ky;
    const CTavCollation* yColl;
    const CTavCollation* expected;  // null with error: raises
    bool error;
  } cases[] = {
      {"coercible vs coercible: y", 0, 0, y, y, false},
      {"coercible vs implicit: y", 0, 1, y, y, false},
      {"coercible vs none: error", 0, 2, y, nullptr, true},
      {"coercible vs explicit: y", 0, 3, y, y, false},
      {"implicit vs coercible: x", 1, 0, y, x, false},
      {"implicit vs same implicit: x", 1, 1, x, x, false},
      {"implicit vs other implicit: error", 1, 1, y, nullptr, true},
      {"implicit vs explicit: y", 1, 3, y, y, false},
      {"none vs implicit: error", 2, 1, y, nullptr, true},
      {"none vs explicit: y", 2, 3, y, y, false},
      {"explicit vs none: x", 3, 2, y, x, false},
      {"explicit vs other explicit: error", 3, 3, y, nullptr, true},
      {"explicit vs same explicit: x", 3, 3, x, x, false},
      {"bad coercibility: error", 7, 0, y, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CTavCollation* got = nullptr;
    TavConditionCode code = RaisedBy([&] { got = TavComparisonCollation(x, c.kx, c.yColl, c.ky); });
    if (c.error) {
      EXPECT_EQ(code, 0x37A8u);
    } else {
      EXPECT_EQ(code, 0u);
      EXPECT_EQ(got, c.expected);
    }
  }
}

// --- Pool ------------------------------------------------------------------------------------

TEST(RowKeyPool, ExactlyNLeftStartsANewPage) {
  CTavKeyPool pool;
  EXPECT_EQ(pool.PageCount(), 0);
  // Pages are created on demand: the count is 0 until this first request, which leaves exactly 100
  // bytes on the page.
  uint8_t* first = pool.Allocate(kTavKeyPageUsable - 100);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(pool.PageCount(), 1);
  EXPECT_EQ(pool.Chain()->mLeft, 100u);
  uint8_t* second = pool.Allocate(98);  // 100 left > 98: same page
  EXPECT_EQ(second, first + kTavKeyPageUsable - 100);
  EXPECT_EQ(pool.PageCount(), 1);
  EXPECT_EQ(pool.Chain()->mLeft, 2u);
  // A request fits only if more bytes are left than it asks for. With 2 left and 2 wanted, the
  // pool starts another page and the last 2 bytes stay unused.
  uint8_t* third = pool.Allocate(2);  // exactly 2 left: a new page
  EXPECT_EQ(pool.PageCount(), 2);
  EXPECT_EQ(pool.Chain()->mLeft, kTavKeyPageUsable - 2);
  EXPECT_NE(third, second + 98);
}

TEST(RowKeyPool, RecordsNeverSpanPagesAndStartEven) {
  CTavKeyPool pool;
  // The sizes mix large requests that force page changes with small ones that share a page. The
  // odd 7 comes just before the 1 so that the last record shows whether the start is moved up to
  // an even address.
  uint32_t sizes[] = {514, 26, 30000, 2, 61436, 18, 40000, 25000, 7, 1};
  for (uint32_t n : sizes) {
    SCOPED_TRACE(n);
    uint8_t* p = pool.Allocate(n);
    ASSERT_NE(p, nullptr);
    // The head page is the one that served the latest request. It begins with one pointer,
    // followed by kTavKeyPageUsable bytes for records, and both bounds below rest on that
    // arrangement.
    const uint8_t* page = pool.Chain()->mHeadPage;
    EXPECT_GE(p, page + sizeof(uint8_t*));
    EXPECT_LE(p + n, page + sizeof(uint8_t*) + kTavKeyPageUsable);
    // Records contain 16-bit text units at even offsets, so an even start keeps those units
    // aligned.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 2, 0u);
    std::memset(p, 0x5A, n);  // ASan: the whole record is ours
  }
}

TEST(RowKeyPool, RecordLargerThanAPageIsRefused) {
  CTavKeyPool pool;
  uint8_t* p = reinterpret_cast<uint8_t*>(1);
  // One byte more than a page holds is refused before a page is added, so the count stays 0.
  EXPECT_EQ(RaisedBy([&] { p = pool.Allocate(kTavKeyPageUsable + 1); }), kNoMemory);
  EXPECT_EQ(pool.PageCount(), 0);
  // Rounding this size up to an even number in 32 bits would wrap to 0 and look like a tiny
  // request, so the limit has to hold against the size as it was passed.
  EXPECT_EQ(RaisedBy([&] { pool.Allocate(0xFFFFFFFFu); }), kNoMemory);
}

TEST(RowKeyPool, SharedChainOutlivesTheFirstPool) {
  // Both counters are taken before the first pool exists and compared after the last one is gone,
  // so a leaked or doubly released chain or page shows up as a difference.
  int32_t objectsBefore = TavLiveObjects();
  int32_t blocksBefore = TavLiveBlocks();
  uint8_t* record = nullptr;
  {
    auto second = std::make_unique<CTavKeyPool>();
    {
      CTavKeyPool first;
      record = first.Allocate(64);
      std::memset(record, 0x11, 64);
      *second = first;
      EXPECT_EQ(second->SharesWith(first), 1);
      EXPECT_EQ(first.Chain()->mRefCount, 2);
    }
    // The first pool is gone; its records live on in the shared chain.
    EXPECT_EQ(second->Chain()->mRefCount, 1);
    // Reading the record after the first pool's destruction shows that the pages belong to the
    // chain and not to the pool that allocated them.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(record[i], 0x11);
    // The remaining sharer can go on allocating. The 8 bytes fit behind the 64 already used, so
    // the copy made next still sees a single page.
    EXPECT_NE(second->Allocate(8), nullptr);
    CTavKeyPool third(*second);
    EXPECT_EQ(third.PageCount(), 1);
  }
  EXPECT_EQ(TavLiveObjects(), objectsBefore);
  EXPECT_EQ(TavLiveBlocks(), blocksBefore);
}

TEST(RowKeyPool, LayoutFreedWithItsLastSharer) {
  int32_t blocksBefore = TavLiveBlocks();
  {
    CTavInteger integer;
    // The first key lives on the heap so that it can be destroyed while its copy is still in use.
    auto key = std::make_unique<CTavSortKey>();
    ASSERT_EQ(key->SetColumns(CTavUcStr("x"), *Columns({&integer})), 1);
    CTavSortKey copy(*key);
    key.reset();
    EXPECT_EQ(copy.ColumnCount(), 1);
    // After the reset the copy is the only holder left. Its destruction at the end of this scope
    // must free the layout, which the block count below confirms.
    EXPECT_EQ(copy.Layout()->mRefCount, 1);
  }
  EXPECT_EQ(TavLiveBlocks(), blocksBefore);
}

}  // namespace
