// Database rows without a driver: one row over every SQL type, text in and
// out, result buffers, the WHERE and VALUES texts, names and their cuts,
// comparison, display widths and the set flags.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kel/core/coldsc.h"
#include "kel/core/dbrow.h"
#include "kel/core/list.h"
#include "kel/core/resbuf.h"
#include "tav/foundation/message.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tav/values/opaque.h"
#include "tests/kel-core/dbrows.h"
#include "tests/kel-core/kelfixture.h"
#include "tests/values/records.h"

namespace {

using keldbtest::Col;
using keldbtest::Narrow;

// The helpers shared by the row tests. Row builds on the fixture's own Sys(), so what a row posts
// lands in the list the tests read, where index 0 is the record posted last. A test that expects a
// record and later wants a count of zero has to clear the list in between.
class DbRowTest : public keltest::KelTest {
 protected:
  // A row laid out from descriptors.
  std::unique_ptr<CKelDbRow> Row(const std::vector<Col>& cols) { return keldbtest::Row(Sys(), cols); }
  // The skip goes straight on to GetText, which drops that many leading characters: "abcd" with 3
  // gives "d". The buffer takes 511 characters and the terminator, so a longer text would come
  // back cut.
  std::string Text(CKelDbRow& row, int i, int skip = 0) {
    char buffer[512];
    EXPECT_EQ(row.GetText(i, buffer, sizeof buffer, skip), 1);
    return buffer;
  }
  // WhereText hands over a new string, which the unique_ptr frees. A null result comes back as
  // "<null>", so an expected "" tells a row with an empty condition from one that gave no text.
  std::string Where(CKelDbRow& row) {
    std::unique_ptr<CTavUcStr> t(row.WhereText());
    return Narrow(t.get());
  }
  // Owned and narrowed the same way as in Where, but for the comma-separated value list.
  std::string Values(CKelDbRow& row) {
    std::unique_ptr<CTavUcStr> t(row.ValuesText());
    return Narrow(t.get());
  }
};

// One column of every SQL type: what its text reads back as, the element
// type it becomes in a result buffer, its display width and type tests.
struct TypeCase {
  Col col;
  const char* in;
  const char* out;
  int element;
  int width;
  // Exactly one of the four is 1 in each table row. Interval columns count as datetime, and no
  // text, date or bit column counts as numeric.
  int numeric, character, bit, datetime;
  // The text of the result-buffer element and TextLength's count when it
  // differs from `out` (a CHARACTER value is padded to its length).
  const char* padded = nullptr;
};

// Entry i describes column i of the row built from this table, so both are walked with one index.
// The interval widths add up from their fields: YM is a sign, two year digits, a dash and two
// month digits, 6 in all; DS is a sign, four two-digit fields, four separators and 6 fraction
// digits, 1+8+4+6 = 19. Their output also pads the leading field to its precision, "3-04" becoming
// "03-04".
const TypeCase kTypes[] = {
    {{"C", 1, 10, 0, 0}, "abc", "abc", kQdRtString, 10, 0, 1, 0, 0, "abc       "},
    {{"N", 2, 8, 2, 0}, "12.5", "12.5", kQdRtReal, 8, 1, 0, 0, 0},
    {{"DC", 3, 6, 1, 0}, "-3.2", "-3.2", kQdRtReal, 6, 1, 0, 0, 0},
    {{"I", 4, 0, 0, 0}, "42", "42", kQdRtLong, 10, 1, 0, 0, 0},
    {{"S", 5, 0, 0, 0}, "-7", "-7", kQdRtLong, 6, 1, 0, 0, 0},
    {{"F", 6, 30, 0, 0}, "1.5", "1.5", kQdRtReal, 20, 1, 0, 0, 0},
    {{"R", 7, 0, 0, 0}, "0.25", "0.25", kQdRtReal, 32, 1, 0, 0, 0},
    {{"DB", 8, 0, 0, 0}, "2.5", "2.5", kQdRtReal, 64, 1, 0, 0, 0},
    {{"D", 9, 0, 0, 1}, "1994-10-05", "1994-10-05", kQdRtString, 10, 0, 0, 0, 1},
    {{"T", 9, 0, 0, 2}, "12:34:56", "12:34:56", kQdRtString, 12, 0, 0, 0, 1},
    {{"TS", 9, 0, 0, 3}, "1994-10-05 12:34:56", "1994-10-05 12:34:56", kQdRtString, 22, 0, 0, 0, 1},
    {{"YM", 10, 2, 0, 7}, "3-04", "03-04", kQdRtString, 6, 0, 0, 0, 1},
    {{"DS", 10, 2, 6, 10}, "1 02:03:04.5", "01 02:03:04.5", kQdRtString, 19, 0, 0, 0, 1},
    {{"V", 12, 20, 0, 0}, "x y", "x y", kQdRtString, 20, 0, 1, 0, 0},
    {{"B", 14, 8, 0, 0}, "A5", "A5", kQdRtString, 8, 0, 0, 1, 0},
    {{"BV", 15, 16, 0, 0}, "0F0F", "0F0F", kQdRtString, 16, 0, 0, 1, 0},
};

// Fills one row by text, checks it column by column, then sends it through a result buffer into a
// second row of the same layout. The first half proves the text conversion, the second that the
// buffer elements carry enough to rebuild the values.
TEST_F(DbRowTest, EveryTypeReadsBackItsTextAndHasItsElementTypeAndWidth) {
  std::vector<Col> cols;
  for (const TypeCase& t : kTypes) cols.push_back(t.col);
  auto row = Row(cols);
  ASSERT_EQ(row->ColumnCount(), int32_t(cols.size()));
  for (int i = 0; i < row->ColumnCount(); ++i) {
    const TypeCase& t = kTypes[i];
    SCOPED_TRACE(t.col.name);
    // A fresh layout has to start out NULL, or the texts read back below would not prove that
    // SetText stored them.
    EXPECT_EQ(row->IsNull(i), 1);
    EXPECT_EQ(row->SetText(i, t.in), 1) << keltest::ItemText(Sys(), 0);
    EXPECT_EQ(row->IsSet(i), 1);
    EXPECT_EQ(Text(*row, i), t.out);
    // The count includes the terminator and, unlike GetText, the padding: "abc" in CHARACTER(10)
    // reads back as three characters but counts 10 + 1 = 11.
    EXPECT_EQ(row->TextLength(i), int(std::string(t.padded ? t.padded : t.out).size()) + 1);
    EXPECT_EQ(row->DisplayWidth(i), t.width);
    EXPECT_EQ(row->IsNumeric(i), t.numeric);
    EXPECT_EQ(row->IsCharacter(i), t.character);
    EXPECT_EQ(row->IsBit(i), t.bit);
    EXPECT_EQ(row->IsDatetime(i), t.datetime);
  }
  EXPECT_EQ(row->CountSet(), row->ColumnCount());
  EXPECT_EQ(Sys().ErrorCount(), 0) << keltest::ItemText(Sys(), 0);

  CKelResBuf out(&Sys());
  ASSERT_EQ(row->ToResBuf(&out), 1);
  ASSERT_EQ(out.Count(), row->ColumnCount());
  // The loop below steps with Next in table order, so the buffer must stand on its first element
  // before it starts.
  out.Rewind();
  for (const TypeCase& t : kTypes) {
    SCOPED_TRACE(t.col.name);
    EXPECT_EQ(out.Type(), t.element);
    // Only string elements are compared here; the long and real ones are checked through the
    // second row, after they have been read back.
    if (t.element == kQdRtString) {
      EXPECT_STREQ(out.GetString(), t.padded ? t.padded : t.out);
    }
    out.Next();
  }
  // The values as they came out read back into a row of the same layout.
  auto copy = Row(cols);
  // The loop has moved past the last element, and FromResBuf reads from where the buffer stands.
  out.Rewind();
  EXPECT_EQ(copy->FromResBuf(&out), 0);  // the buffer ends with the last column
  // The last argument 1 selects the mode in which a NULL differs from a value, so a column that
  // FromResBuf left NULL cannot pass as equal.
  for (int i = 0; i < row->ColumnCount(); ++i) {
    SCOPED_TRACE(kTypes[i].col.name);
    // Bit values are never compared.
    EXPECT_EQ(copy->CompareColumn(i, row->ColumnValue(i), 1), kTypes[i].bit ? -2 : 0);
  }
  EXPECT_EQ(copy->CountSet(), 0) << "reading a buffer marks nothing";
}

// A stays NULL and X has the native type -1, so both give an element without a value; only B
// carries text. ToResBuf keeps the CHARACTER padding, while ToTextResBuf removes it.
TEST_F(DbRowTest, NullAndNativeValuesBecomeTheNullElementAndTextColumnsMayGiveEmptyStrings) {
  auto row = Row({{"A", 4, 0, 0, 0}, {"B", 1, 5, 0, 0}, {"X", -1, 0, 0, 0}});
  ASSERT_EQ(row->SetText(1, "q"), 1);
  CKelResBuf out(&Sys());
  ASSERT_EQ(row->ToResBuf(&out), 1);
  out.Rewind();
  EXPECT_EQ(out.Type(), kQdRtEmpty);
  out.Next();
  EXPECT_STREQ(out.GetString(), "q    ") << "the padded text of CHARACTER(5)";
  out.Next();
  EXPECT_EQ(out.Type(), kQdRtEmpty);

  // With 0 the NULL INTEGER stays an empty element; with 1 it turns into a string element holding
  // "". The column that has a value comes out the same in both passes.
  for (int nullAsEmpty : {0, 1}) {
    SCOPED_TRACE(nullAsEmpty);
    CKelResBuf text(&Sys());
    ASSERT_EQ(row->ToTextResBuf(&text, nullAsEmpty), 1);
    text.Rewind();
    EXPECT_EQ(text.Type(), nullAsEmpty ? kQdRtString : kQdRtEmpty);
    if (nullAsEmpty) {
      EXPECT_STREQ(text.GetString(), "");
    }
    text.Next();
    EXPECT_STREQ(text.GetString(), "q") << "trailing blanks removed";
  }
}

// Lays rows out from a bare count, from descriptors, from a list of names and from extended data,
// and checks which names, types and values each way gives the columns.
TEST_F(DbRowTest, TheThreeLayouts) {
  CKelDbRow empty(&Sys());
  ASSERT_EQ(empty.InitEmpty(2), 1);
  EXPECT_EQ(empty.ColumnCount(), 2);
  EXPECT_EQ(empty.SetText(0, "x"), 1) << "a column without a value is left alone";
  EXPECT_EQ(empty.IsSet(0), 0);
  // A column without a value answers -1 here, yet GetText succeeds with an empty string, so the
  // text alone does not tell such a column from an empty value.
  EXPECT_EQ(empty.TextLength(0), -1);
  EXPECT_EQ(Text(empty, 0), "");
  EXPECT_EQ(empty.InitEmpty(-1), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1);
  // The test ends its layouts with a check for zero records, so the one expected from the negative
  // count has to go first.
  Sys().ClearErrors();

  // A regular name is folded to upper case, "a" to "A", while a delimited one keeps its case, its
  // blank and its quotes.
  auto fromList = Row({{"a", 4, 0, 0, 0}, {"\"Mixed Case\"", 12, 8, 0, 0}});
  char name[64];
  ASSERT_EQ(fromList->GetColumnName(0, name, sizeof name), 1);
  EXPECT_STREQ(name, "A");
  ASSERT_EQ(fromList->GetColumnName(1, name, sizeof name), 1);
  EXPECT_STREQ(name, "\"Mixed Case\"");

  CKelResBuf names(&Sys());
  for (const char* t : {"code", "\"Lower\"", "\"", "select"}) names.AppendString(kQdRtString, t);
  // This element ends the run of names: InitFromNames takes the four strings before it and does
  // not reach "after". The lone quote among them becomes the delimited empty name, two quotes.
  names.AppendNew(kQdRtLong);
  names.AppendString(kQdRtString, "after");
  CKelDbRow fromNames(&Sys());
  ASSERT_EQ(fromNames.InitFromNames(&names), 1);
  ASSERT_EQ(fromNames.ColumnCount(), 4) << "the leading strings only";
  // A reserved word must be delimited: it keeps its case.
  const char* expected[] = {"CODE", "\"Lower\"", "\"\"", "\"select\""};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(fromNames.GetColumnName(i, name, sizeof name), 1);
    EXPECT_STREQ(name, expected[i]);
    // A name carries no type, so these columns are laid out as VARCHAR with length 256.
    EXPECT_EQ(fromNames.ColumnValue(i)->TypeCode(), 12);
    EXPECT_EQ(fromNames.ColumnValue(i)->Length(), 256);
  }
  names.Rewind();
  names.Next();
  EXPECT_STREQ(names.GetString(), "\"Lower\"") << "the element keeps its text";

  // The descriptors written out and read back as extended data.
  CKelResBuf xdata(&Sys());
  ASSERT_EQ(fromList->WriteColDscs(&xdata), 1);
  // The conversion belongs between writing and reading: WriteColDscs fills the buffer with
  // ordinary elements, and InitFromXData is given the extended-data codes.
  ASSERT_EQ(xdata.ToXDataCodes(), 1);
  xdata.Rewind();
  CKelDbRow fromXData(&Sys());
  ASSERT_EQ(fromXData.InitFromXData(&xdata), 1) << keltest::ItemText(Sys(), 0);
  ASSERT_EQ(fromXData.ColumnCount(), 2);
  ASSERT_EQ(fromXData.GetColumnName(1, name, sizeof name), 1);
  EXPECT_STREQ(name, "\"Mixed Case\"");
  EXPECT_EQ(fromXData.ColumnValue(1)->TypeCode(), 12);
  EXPECT_EQ(Sys().ErrorCount(), 0);

  // A row without any layout refuses both calls and posts kind 2, code 1, unlike a row laid out
  // with zero columns, which gives empty results.
  CKelDbRow none(&Sys());
  CKelResBuf sink(&Sys());
  EXPECT_EQ(none.WriteColDscs(&sink), 0);
  EXPECT_EQ(none.NamesToResBuf(&sink), 0);
  EXPECT_EQ(keltest::ItemText(Sys(), 0).empty(), false);
  EXPECT_EQ(Sys().ErrorKind(0), 2);
  EXPECT_EQ(Sys().ErrorCode(0), 1);
}

TEST_F(DbRowTest, GetTextSkipsAndTrims) {
  auto row = Row({{"V", 12, 20, 0, 0}});
  // Trailing blanks are cut, leading ones stay: "ab  cd " with skip 2 gives "  cd". A skip equal
  // to the length, beyond it or negative gives an empty text and still succeeds.
  struct Case {
    const char* text;
    int skip;
    const char* out;
  } cases[] = {
      {"abcd", 0, "abcd"},  {"abcd", 4, ""},   {"abcd", 3, "d"}, {"abcd", 9, ""},
      {"abcd", -1, ""},     {"    ", 0, ""},   {"ab  ", 0, "ab"}, {"ab  cd ", 2, "  cd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + "/" + std::to_string(c.skip));
    ASSERT_EQ(row->SetText(0, c.text), 1);
    EXPECT_EQ(Text(*row, 0, c.skip), c.out);
  }
  ASSERT_EQ(row->SetText(0, "abcdef"), 1);
  // Four bytes hold three characters and the terminator. GetText cuts the value and still answers
  // 1, so its result does not tell a caller that text was lost.
  char small[4];
  ASSERT_EQ(row->GetText(0, small, sizeof small, 0), 1);
  EXPECT_STREQ(small, "abc");
  // TextBuffer allocates for the whole value, so nothing is cut. The caller has to give the buffer
  // back through ReleaseTempBuffer, which takes the address of the pointer.
  char* whole = row->TextBuffer(0);
  ASSERT_NE(whole, nullptr);
  EXPECT_STREQ(whole, "abcdef");
  Sys().ReleaseTempBuffer(&whole);
  // GetText answers 0 for a bad index without posting anything, unlike ColumnValue and NameBuffer,
  // which leave a record.
  EXPECT_EQ(row->GetText(1, small, sizeof small, 0), 0) << "an index past the columns";
  EXPECT_EQ(Sys().ErrorCount(), 0);
}

TEST_F(DbRowTest, NamesAreCutToTheirBuffersAndADelimitedNameKeepsItsClosingQuote) {
  // 300 letters go beyond what a descriptor keeps, so both the delimited and the regular form of
  // this name are cut when the row is laid out.
  const std::string longName(300, 'L');
  auto row = Row({{"ABCDEF", 4, 0, 0, 0}, {"\"Mixed\"", 4, 0, 0, 0}, {("\"" + longName + "\"").c_str(), 4, 0, 0, 0},
                  {longName.c_str(), 4, 0, 0, 0}});
  char b[8];
  ASSERT_EQ(row->GetColumnName(0, b, 4), 1);
  EXPECT_STREQ(b, "ABC");
  // Five bytes leave room for two quotes, two letters and the terminator. The closing quote is
  // kept at the cost of letters, because a name cut after an opening quote would no longer be a
  // delimited name.
  ASSERT_EQ(row->GetColumnName(1, b, 5), 1);
  EXPECT_STREQ(b, "\"Mi\"");
  // Three bytes are the least a delimited name can use: both quotes and the terminator. With two,
  // the call fails instead of giving half a pair.
  ASSERT_EQ(row->GetColumnName(1, b, 3), 1);
  EXPECT_STREQ(b, "\"\"");
  EXPECT_EQ(row->GetColumnName(1, b, 2), 0);

  // The column descriptors keep 256 bytes of a name.
  char* delimited = row->NameBuffer(2);
  ASSERT_NE(delimited, nullptr);
  EXPECT_EQ(std::string(delimited), "\"" + std::string(256, 'L') + "\"");
  Sys().ReleaseTempBuffer(&delimited);
  // The two forms have different limits: the delimited name keeps 256 letters between its quotes,
  // 258 characters in all, the regular one 255 letters.
  char* regular = row->NameBuffer(3);
  ASSERT_NE(regular, nullptr);
  EXPECT_EQ(std::string(regular), std::string(255, 'L'));
  Sys().ReleaseTempBuffer(&regular);
  EXPECT_EQ(row->NameBuffer(4), nullptr);
  EXPECT_EQ(Sys().ErrorKind(0), 2);
  EXPECT_EQ(Sys().ErrorCode(0), 1);

  CKelResBuf names(&Sys());
  ASSERT_EQ(row->NamesToResBuf(&names), 1);
  names.Rewind();
  EXPECT_STREQ(names.GetString(), "ABCDEF");
  names.Next();
  EXPECT_STREQ(names.GetString(), "\"Mixed\"");
}

// Covers the literal of each type, the doubled quotes, NULL columns, a buffer that is too small,
// and rows with no columns, no values or no layout.
TEST_F(DbRowTest, WhereAndValuesTexts) {
  auto row = Row({{"NAME", 1, 3, 0, 0}, {"N", 4, 0, 0, 0}, {"D", 9, 0, 0, 1}});
  // Three characters fill CHARACTER(3) exactly, so no padding shows in the literals expected
  // below.
  ASSERT_EQ(row->SetText(0, "A's"), 1);
  ASSERT_EQ(row->SetLong(1, 5), 1);
  EXPECT_EQ(Where(*row), "NAME='A''s' AND N=5 AND D IS NULL ");
  EXPECT_EQ(Values(*row), "'A''s',5,null");
  char where[64];
  ASSERT_EQ(row->GetWhereText(where, sizeof where), 1);
  EXPECT_STREQ(where, "NAME='A''s' AND N=5 AND D IS NULL ");
  // The text is far longer than nine characters. GetText may cut, but a shortened condition could
  // select other rows, so this call answers 0 and leaves the buffer empty.
  EXPECT_EQ(row->GetWhereText(where, 10), 0) << "a cut condition is no condition";
  EXPECT_STREQ(where, "");
  ASSERT_EQ(row->SetText(2, "2001-02-03"), 1);
  EXPECT_EQ(Where(*row), "NAME='A''s' AND N=5 AND D=DATE '2001-02-03'");

  auto nulls = Row({{"A", 4, 0, 0, 0}, {"B", 4, 0, 0, 0}});
  // Each IS NULL ends in a blank and AND brings its own, which accounts for the two blanks in the
  // middle. The value list writes null in lower case without blanks.
  EXPECT_EQ(Where(*nulls), "A IS NULL  AND B IS NULL ");
  EXPECT_EQ(Values(*nulls), "null,null");

  // A"B is kept as "A"B" in a KEL descriptor.
  auto named = Row({{"\"Lower\"", 12, 5, 0, 0}, {"\"A\"B\"", 4, 0, 0, 0}, {"BITS", 14, 8, 0, 0}});
  ASSERT_EQ(named->SetText(0, "x"), 1);
  ASSERT_EQ(named->SetLong(1, -3), 1);
  ASSERT_EQ(named->SetText(2, "0f"), 1);
  // The quote inside the name is doubled, as SQL needs within a delimited identifier. The number
  // stands bare with its sign, and the bit value "0f" comes out in upper case as a hexadecimal
  // literal.
  EXPECT_EQ(Where(*named), "\"Lower\"='x' AND \"A\"\"B\"=-3 AND BITS=X'0F'");

  // A layout of zero columns is still a layout: both texts are empty strings rather than null,
  // AllNull holds because no column contradicts it, and ToResBuf succeeds without adding an
  // element.
  CKelList none(&Sys(), 10);
  CKelDbRow zero(&Sys());
  ASSERT_EQ(zero.InitColumns(&none), 1);
  EXPECT_EQ(Where(zero), "");
  EXPECT_EQ(Values(zero), "");
  EXPECT_EQ(zero.AllNull(), 1);
  CKelResBuf nothing(&Sys());
  EXPECT_EQ(zero.ToResBuf(&nothing), 1);
  EXPECT_EQ(nothing.Count(), 0);

  CKelDbRow noValues(&Sys());
  ASSERT_EQ(noValues.InitEmpty(2), 1);
  // Columns without a value object give " NULL " with blanks around it, while a typed column that
  // is NULL gives "null".
  EXPECT_EQ(Values(noValues), " NULL , NULL ");
  CKelDbRow noLayout(&Sys());
  // Without a layout there is no text at all, and the null result comes without a record.
  EXPECT_EQ(noLayout.WhereText(), nullptr);
  EXPECT_EQ(Sys().ErrorCount(), 0);
}

TEST_F(DbRowTest, AValueWithoutAnSqlLiteralGivesNoText) {
  auto row = Row({{"X", -1, 0, 0, 0}, {"R", 8, 0, 0, 0}});
  // The native column is filled by unmarshalling a record written by hand, with three bytes of
  // data. IsNull must answer 0 afterwards, since a NULL would be written as IS NULL and the
  // missing literal would not be met.
  const std::vector<uint8_t> record = WriteRecord([](CTavMessage& m) {
    m.PutLong(0, 0);
    m.PutLong(1, 7);
    const uint8_t bytes[] = {1, 2, 3};
    m.PutBytes(3, bytes, sizeof bytes);
  });
  ASSERT_EQ(row->ColumnValue(0)->Unmarshal(record.data(), uint32_t(record.size())), 1);
  ASSERT_EQ(row->IsNull(0), 0);
  EXPECT_EQ(row->WhereText(), nullptr);
  EXPECT_EQ(row->ValuesText(), nullptr);
  // One column without a literal spoils the whole text, and each of the two calls posts its own
  // record.
  ASSERT_EQ(Sys().ErrorCount(), 2);
  EXPECT_EQ(Sys().ErrorKind(0), 1);
  EXPECT_EQ(Sys().ErrorCode(0), 1);
  Sys().ClearErrors();

  auto real = Row({{"R", 8, 0, 0, 0}});
  // Infinity and NaN have no SQL literal. Two values times two texts give the four records counted
  // below, and the row can still be used once it holds a finite number.
  for (double d : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    ASSERT_EQ(real->SetDouble(0, d), 1);
    EXPECT_EQ(real->WhereText(), nullptr);
    EXPECT_EQ(real->ValuesText(), nullptr);
  }
  EXPECT_EQ(Sys().ErrorCount(), 4);
  ASSERT_EQ(real->SetDouble(0, 0.5), 1);
  EXPECT_EQ(Values(*real), "5.0E-1");
}

TEST_F(DbRowTest, FromResBufStopsAtAShortListOrAnotherType) {
  auto row = Row({{"A", 4, 0, 0, 0}, {"B", 12, 10, 0, 0}, {"C", 8, 0, 0, 0}});
  ASSERT_EQ(row->SetLong(0, 1), 1);
  ASSERT_EQ(row->SetText(1, "old"), 1);
  ASSERT_EQ(row->SetDouble(2, 9), 1);

  CKelResBuf shortList(&Sys());
  // A real element fills an INTEGER column, 7.0 reading back as "7". The list then ends before B,
  // so the result is 0, and B keeps its old text.
  shortList.AppendNew(kQdRtReal);
  shortList.SetReal(7.0);
  shortList.Rewind();
  EXPECT_EQ(row->FromResBuf(&shortList), 0) << "the list ran out";
  EXPECT_EQ(Text(*row, 0), "7");
  EXPECT_EQ(Text(*row, 1), "old");

  CKelResBuf stops(&Sys());
  // The long goes into A, but a short is not an element type the row takes, so reading halts there
  // and "never" is not reached. The answer 1 says that the buffer still stands on an element, not
  // that all columns were filled.
  stops.AppendNew(kQdRtLong);
  stops.SetLong(3);
  stops.AppendNew(kQdRtShort);
  stops.AppendString(kQdRtString, "never");
  stops.Rewind();
  EXPECT_EQ(row->FromResBuf(&stops), 1) << "the buffer still stands on the element that stopped it";
  EXPECT_EQ(stops.Type(), kQdRtShort);
  EXPECT_EQ(Text(*row, 0), "3");
  EXPECT_EQ(Text(*row, 1), "old");

  CKelResBuf whole(&Sys());
  // Four kinds of element in one pass: the long sets A to 8, the empty element makes B NULL, the
  // string without text leaves C at 9, and the list end is consumed so that the buffer stands on
  // the following long.
  whole.AppendNew(kQdRtLong);
  whole.SetLong(8);
  whole.AppendNew(kQdRtEmpty);
  whole.AppendNew(kQdRtString);  // a string without a text leaves the column
  whole.AppendNew(kQdRtListEnd);
  whole.AppendNew(kQdRtLong);
  whole.Rewind();
  EXPECT_EQ(row->FromResBuf(&whole), 1);
  EXPECT_EQ(whole.Type(), kQdRtLong) << "past the element that closes the row";
  EXPECT_EQ(Text(*row, 0), "8");
  EXPECT_EQ(row->IsNull(1), 1);
  EXPECT_EQ(Text(*row, 2), "9");
}

TEST_F(DbRowTest, CompareColumnFollowsTheTypeTable) {
  // Column i of this row is compared with column i of the other, so the two lists pair up types
  // that may or may not be comparable.
  auto row = Row({{"C", 1, 5, 0, 0},  {"I", 4, 0, 0, 0}, {"R", 7, 0, 0, 0},   {"D", 9, 0, 0, 1},
                  {"B", 14, 8, 0, 0}, {"YM", 10, 2, 0, 7}, {"DT", 10, 2, 0, 3}, {"TS", 9, 0, 0, 3}});
  auto other = Row({{"C", 12, 5, 0, 0}, {"S", 5, 0, 0, 0}, {"N", 2, 6, 2, 0},  {"D", 9, 0, 0, 1},
                    {"B", 14, 8, 0, 0},  {"YM", 10, 2, 0, 2}, {"DT", 10, 2, 0, 3}, {"D2", 9, 0, 0, 1}});
  const char* mine[] = {"b", "5", "1.5", "2000-01-02", "0F", "1-02", "3", "2000-01-01 00:00:00"};
  for (int i = 0; i < 8; ++i) ASSERT_EQ(row->SetText(i, mine[i]), 1) << i;
  // Results are -1, 0 and 1 for the order and -2 where the types cannot be compared. The interval
  // case works in months: "1-02" is 12 + 2 = 14, equal to 14 in a MONTH column.
  struct Case {
    int column;
    const char* value;  // of `other`'s column
    int expected;
  } cases[] = {
      {0, "b", 0}, {0, "a", 1}, {0, "c", -1},          // CHARACTER against VARCHAR
      {1, "5", 0}, {1, "6", -1},                        // INTEGER against SMALLINT
      {2, "1.50", 0}, {2, "1.25", 1},                   // REAL against NUMERIC: numerically
      {3, "2000-01-02", 0}, {3, "2000-01-03", -1},      // DATE
      {4, "0F", -2},                                    // bit types are not compared
      {5, "14", 0},                                     // YEAR TO MONTH against MONTH
      {6, "2", 1},                                      // DAY against DAY
      {7, "2000-01-01", -2},                            // TIMESTAMP against DATE
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + " " + c.value);
    ASSERT_EQ(other->SetText(c.column, c.value), 1);
    EXPECT_EQ(row->CompareColumn(c.column, other->ColumnValue(c.column), 1), c.expected);
  }
  // CHARACTER against INTEGER is no comparison.
  EXPECT_EQ(row->CompareColumn(0, row->ColumnValue(1), 1), -2);
  // A missing value and a column index past the end also give -2, and neither posts a record, as
  // the count at the end shows.
  EXPECT_EQ(row->CompareColumn(0, nullptr, 1), -2);
  EXPECT_EQ(row->CompareColumn(9, row->ColumnValue(1), 1), -2);

  // NULL matches anything in NULL mode 0; in mode 1 two NULLs are equal
  // and a NULL differs from a value.
  auto a = Row({{"A", 4, 0, 0, 0}});
  auto b = Row({{"A", 4, 0, 0, 0}});
  EXPECT_EQ(a->CompareColumn(0, b->ColumnValue(0), 1), 0);
  ASSERT_EQ(b->SetLong(0, 1), 1);
  EXPECT_EQ(a->CompareColumn(0, b->ColumnValue(0), 0), 0);
  // Only the difference is fixed here; the test does not say on which side a NULL sorts.
  EXPECT_NE(a->CompareColumn(0, b->ColumnValue(0), 1), 0);
  EXPECT_EQ(Sys().ErrorCount(), 0);
}

TEST_F(DbRowTest, RowsCompareColumnByColumn) {
  auto a = Row({{"A", 4, 0, 0, 0}, {"B", 12, 5, 0, 0}, {"C", 8, 0, 0, 0}});
  ASSERT_EQ(a->SetLong(0, 1), 1);
  ASSERT_EQ(a->SetText(1, "x"), 1);
  // Clone returns a base-class pointer to a new object, hence the cast and the unique_ptr. The
  // values are copied, the marks are not.
  std::unique_ptr<CKelDbRow> b(static_cast<CKelDbRow*>(a->Clone()));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->CountSet(), 0) << "set flags are not copied";
  EXPECT_EQ(a->Compare(b.get()), 0) << "same values, the NULL column included";
  EXPECT_EQ(a->Compare(a.get()), 0);
  // The first column that differs decides: 1 against 2 gives -1, and 1 the other way round. Once A
  // is equal again, B settles it with "x" after "w".
  ASSERT_EQ(b->SetLong(0, 2), 1);
  EXPECT_EQ(a->Compare(b.get()), -1);
  EXPECT_EQ(b->Compare(a.get()), 1);
  ASSERT_EQ(b->SetLong(0, 1), 1);
  ASSERT_EQ(b->SetText(1, "w"), 1);
  EXPECT_EQ(a->Compare(b.get()), 1);

  // The number of columns has to agree before values count; one column against three gives -2
  // although the first has the same type.
  auto shorter = Row({{"A", 4, 0, 0, 0}});
  EXPECT_EQ(a->Compare(shorter.get()), -2);
  auto mistyped = Row({{"A", 1, 3, 0, 0}, {"B", 12, 5, 0, 0}, {"C", 8, 0, 0, 0}});
  ASSERT_EQ(mistyped->SetText(0, "1"), 1);
  EXPECT_EQ(a->Compare(mistyped.get()), -2);
  // Two rows without a layout are equal, but one of them against a row with columns is not
  // comparable, and neither is an object of another class.
  CKelDbRow none1(&Sys()), none2(&Sys());
  EXPECT_EQ(none1.Compare(&none2), 0);
  EXPECT_EQ(none1.Compare(a.get()), -2);
  CKelList list(&Sys(), 10);
  EXPECT_EQ(a->Compare(&list), -2);
}

TEST_F(DbRowTest, SettersMarkColumnsAndOnlyANewLayoutClearsTheMarks) {
  auto row = Row({{"A", 4, 0, 0, 0}, {"B", 12, 5, 0, 0}, {"C", 8, 0, 0, 0}});
  EXPECT_EQ(row->CountSet(), 0);
  // A null pointer stores NULL and still marks the column, so a mark means that a setter ran, not
  // that the column holds a value.
  ASSERT_EQ(row->SetText(1, nullptr), 1);
  EXPECT_EQ(row->IsNull(1), 1);
  EXPECT_EQ(row->IsSet(1), 1);
  ASSERT_EQ(row->SetDouble(2, 1.0), 1);
  EXPECT_EQ(row->CountSet(), 2);
  EXPECT_EQ(row->IsSet(0), 0);
  EXPECT_EQ(row->IsSet(7), 0);
  EXPECT_EQ(row->MarkSet(7), 0);
  // The value does arrive, as GetLong reads 4 below; only the mark is left out, so CountSet does
  // not count a column filled this way.
  ASSERT_EQ(row->SetString(0, CTavUcStr("4")), 1);
  EXPECT_EQ(row->IsSet(0), 0) << "SetString does not mark";
  int32_t l = 0;
  ASSERT_EQ(row->GetLong(0, &l), 1);
  EXPECT_EQ(l, 4);
  double d = 0;
  ASSERT_EQ(row->GetDouble(2, &d), 1);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(row->GetLong(1, &l), 0) << "a NULL value delivers nothing";
  CKelList cols(&Sys(), 10);
  auto* dsc = new CKelColDsc(&Sys());
  dsc->SetName("Z");
  dsc->SetType(4);
  cols.Append(dsc);
  // Laying the row out anew drops the three old columns together with their marks, which no setter
  // does.
  ASSERT_EQ(row->InitColumns(&cols), 1);
  EXPECT_EQ(row->CountSet(), 0);
}

TEST_F(DbRowTest, UnguardedAccessOfABadIndexPostsTheDescriptorIndexCondition) {
  auto row = Row({{"A", 4, 0, 0, 0}});
  // ColumnValue posts kind 4, code 1801 for a bad index, where GetText and CompareColumn stay
  // quiet. A caller that only probes an index leaves a record behind.
  EXPECT_EQ(row->ColumnValue(3), nullptr);
  ASSERT_EQ(Sys().ErrorCount(), 1);
  EXPECT_EQ(Sys().ErrorKind(0), 4);
  EXPECT_EQ(Sys().ErrorCode(0), 1801);
  CKelColDsc dsc(&Sys());
  dsc.SetType(4);
  // INTEGER can be compared with INTEGER but not with CHARACTER. A bad index also answers 0, and
  // only the posted condition tells it from a plain mismatch.
  EXPECT_EQ(row->IsComparableTo(0, &dsc), 1);
  dsc.SetType(1);
  EXPECT_EQ(row->IsComparableTo(0, &dsc), 0);
  EXPECT_EQ(row->IsComparableTo(5, &dsc), 0);
  EXPECT_EQ(Sys().ErrorCode(0), 1801);
}

TEST_F(DbRowTest, DumpPrintsTheNamesAndTexts) {
  auto row = Row({{"A", 4, 0, 0, 0}, {"\"b\"", 12, 5, 0, 0}});
  ASSERT_EQ(row->SetLong(0, 12), 1);
  ASSERT_EQ(row->SetText(1, "hi"), 1);
  // N is the number of columns. A delimited name is printed with its quotes, and a row without a
  // layout prints one fixed line in place of the columns.
  EXPECT_EQ(keltest::Shown([&] { row->Dump(); }), "\n***CKelDbRow::PRINT N2\nA: 12\n\"b\": hi");
  CKelDbRow empty(&Sys());
  EXPECT_EQ(keltest::Shown([&] { empty.Dump(); }), "\n***CKelDbRow::PRINT N0\nCKelDbRow::ROW IS EMPTY");
}

TEST_F(DbRowTest, AdoptAndDetachHandTheColumnsOver) {
  auto* list = new CTavColDscList(1);
  CTavInteger type;
  list->At(0).SetType(&type);
  CKelDbRow row(&Sys());
  ASSERT_EQ(row.Adopt(list), 1);
  ASSERT_EQ(row.SetLong(0, 3), 1);
  // The row works on the very list it was given, not on a copy, so the pointer stays the same
  // through Adopt and Detach.
  EXPECT_EQ(row.Columns(), list);
  // Detach passes ownership back, so the caller has to free the list, here through the unique_ptr.
  // The row is left with no columns, while the 3 stored through it stays in the list.
  std::unique_ptr<CTavColDscList> taken(row.Detach());
  EXPECT_EQ(taken.get(), list);
  EXPECT_EQ(row.ColumnCount(), 0);
  int32_t v = 0;
  EXPECT_EQ(taken->At(0).Type()->GetLong(&v), 1);
  EXPECT_EQ(v, 3);
}

}  // namespace

namespace {

class DbRowTextTest : public DbRowTest {};

// A text that cannot be read into the column's type is taken over as the
// library's condition and the reading stops there.
TEST_F(DbRowTextTest, AnUnreadableElementStopsTheReadingWithItsCondition) {
  auto row = Row({{"A", 4, 0, 0, 0}, {"B", 4, 0, 0, 0}});
  CKelResBuf in(&Sys());
  // "seven" is no INTEGER, but the long after it would suit B. B staying NULL shows that reading
  // ended at the bad element instead of skipping it.
  in.AppendString(kQdRtString, "seven");
  in.AppendNew(kQdRtLong);
  in.SetLong(2);
  in.Rewind();
  EXPECT_EQ(row->FromResBuf(&in), 0);
  EXPECT_EQ(row->IsNull(1), 1);
  ASSERT_GE(Sys().ErrorCount(), 1);
  EXPECT_EQ(Sys().ErrorKind(0), 4);
}

}  // namespace

namespace {

class DbRowWidthTest : public DbRowTest {};

// Interval widths by qualifier: leading precision 2, fractional 3.
TEST_F(DbRowWidthTest, IntervalWidthsFollowTheirFields) {
  // Each width is a sign, the leading field of 2 digits, then 3 for each further field with its
  // separator, and 4 for a point and 3 fraction digits where seconds occur. Code 10, day to
  // second, gives 1+2+3+3+3+4 = 16; code 6, seconds alone, 1+2+4 = 7.
  struct Case {
    int32_t code;
    int width;
  } cases[] = {{1, 3},  {2, 3},  {3, 3},  {4, 3},  {5, 3},  {6, 7},  {7, 6},
               {8, 6},  {9, 9},  {10, 16}, {11, 6}, {12, 13}, {13, 10}};
  for (const Case& c : cases) {
    auto row = Row({{"I", 10, 2, 3, c.code}});
    EXPECT_EQ(row->DisplayWidth(0), c.width) << c.code;
  }
  // With no column at the index, or no layout at all, the width is 0.
  auto row = Row({{"I", 4, 0, 0, 0}});
  EXPECT_EQ(row->DisplayWidth(1), 0);
  CKelDbRow none(&Sys());
  EXPECT_EQ(none.DisplayWidth(0), 0);
}

TEST_F(DbRowWidthTest, ExhaustedMemoryIsReportedAsKind2Code2) {
  auto row = Row({{"A", 4, 0, 0, 0}});
  // The set flags are not allocated until a setter first needs them, so the failure is met inside
  // SetLong, which answers 0.
  QdFailAllocation(QdFamily::kTable, 1);  // the set flags
  EXPECT_EQ(row->SetLong(0, 1), 0);
  EXPECT_EQ(Sys().ErrorKind(0), 2);
  EXPECT_EQ(Sys().ErrorCode(0), 2);
  Sys().ClearErrors();
  QdFailAllocation(QdFamily::kObject, 1);
  EXPECT_EQ(row->Clone(), nullptr);
  EXPECT_EQ(Sys().ErrorCode(0), 2);
  Sys().ClearErrors();
  QdFailAllocation(QdFamily::kObject, 1);
  EXPECT_EQ(row->MakeColDsc(0), nullptr);
  EXPECT_EQ(Sys().ErrorCode(0), 2);
  EXPECT_EQ(row->ColumnCount(), 1) << "the row is as it was";
}

}  // namespace
