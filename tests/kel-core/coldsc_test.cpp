// Column descriptors: names, comparisons against descriptors and their
// result-buffer form, the host result types, the result-buffer forms and
// their malformed variants, the conversions to and from TAV descriptors
// for every SQL type, and the SQL text of a type.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kel/core/coldsc.h"
#include "kel/core/resbuf.h"
#include "tav/foundation/charset.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/float.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/opaque.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"
#include "tests/kel-core/kelfixture.h"

namespace {

using keltest::KelTest;
using keltest::Shown;

// Checks that a column descriptor keeps its name, type, precision, scale, date code and status
// while it is compared, written to result buffers, read back, and converted to TAV descriptors and
// back. The tests mostly work in round trips: one descriptor is filled, sent through another form,
// and the descriptor rebuilt from it must compare equal. Result buffers carry a cursor, so the
// tests move it to the element wanted before they read or compare. Refused input is judged by the
// return value together with the record left in Sys().
std::string Name(const CKelColDsc& c) { return c.GetName() ? c.GetName() : "<unset>"; }

std::string TypeText(const CTavValue* v) {
  CTavUcStr out;
  v->PrintType(&out);
  char narrow[256] = {};
  // The size passed leaves out the last byte of the zero-filled buffer, so the text stays
  // terminated even when it is cut.
  out.ToMb(narrow, sizeof narrow - 1);
  return narrow;
}

TEST_F(KelTest, ColumnNamesAreNormalised) {
  CKelColDsc c(&Sys());
  const struct {
    const char* text;
    const char* stored;
  } cases[] = {
      {"  abc  ", "ABC"}, {"\"Abc\"", "\"Abc\""}, {"   ", "<unset>"}, {nullptr, "<unset>"},
      {"\"", "\""},       {" \"a b\" ", "\"a b\""}, {"x_1", "X_1"},
  };
  // One descriptor serves all rows, so a blank or null text must also remove the name left by the
  // row before: "   " follows "Abc" in quotes and ends as unset. SetName answers 1 even then.
  for (const auto& t : cases) {
    EXPECT_EQ(c.SetName(t.text), 1);
    EXPECT_EQ(Name(c), t.stored) << (t.text ? t.text : "null");
  }
}

TEST_F(KelTest, ColumnNamesCompareByTheirRules) {
  CKelColDsc abc(&Sys()), unset(&Sys()), quoted(&Sys());
  abc.SetName("ABC");
  quoted.SetName("\"Abc\"");
  const struct {
    CKelColDsc* c;
    const char* text;
    int trim, expected;
  } cases[] = {
      {&abc, "  abc  ", 1, 0}, {&abc, "  abc  ", 0, 1}, {&abc, "ABC", 0, 0},     {&abc, "\"ABC\"", 0, 0},
      {&abc, "abc", 0, -1},    {&abc, nullptr, 0, 1},    {&unset, "X", 0, -1},    {&unset, "", 1, -1},
      {&quoted, "Abc", 0, 0},  {&quoted, "abc", 1, 1},  {&quoted, "\"Abc\"", 1, 0}, {&abc, "", 0, 1},
      {&abc, "ABD", 0, -1},
  };
  // Trim 1 also folds an unquoted text to upper case: quoted Abc against abc gives 1, because b
  // sorts after B in ABC. With trim 0 the text counts as it stands, so ABC against abc gives -1,
  // and leading blanks make it smaller than ABC. Enclosing quotes are not part of the comparison.
  // An unset name sorts below even an empty text.
  for (const auto& t : cases) {
    EXPECT_EQ(t.c->CompareName(t.text, t.trim), t.expected)
        << Name(*t.c) << " / " << (t.text ? t.text : "null") << " trim " << t.trim;
  }
  // Here the text is the descriptor's own name buffer, which the comparison must cope with.
  EXPECT_EQ(abc.CompareName(abc.GetName(), 0), 0);
}

TEST_F(KelTest, DescriptorsCompareWithDescriptorsAndTheirResultBufferForm) {
  CKelColDsc a(&Sys()), b(&Sys());
  a.SetName("COL"), a.SetType(3), a.SetPrec(10), a.SetScale(2);
  ASSERT_EQ(b.CopyFrom(&a), 1);
  b.SetStatus(512);
  EXPECT_EQ(a.Compare(&b), 0);  // Status does not count
  b.SetScale(3);
  // Names and types are equal, so the scale decides: 2 against 3 gives -1.
  EXPECT_EQ(a.Compare(&b), -1);
  b.SetScale(2), b.SetName("CAL");
  // With the scale equal again the name decides, COL sorting after CAL.
  EXPECT_EQ(a.Compare(&b), 1);

  // The form compared is a text and five shorts.
  CKelResBuf form(&Sys());
  // The shorts are type, precision, scale, date code and status. The name is blank-padded and in
  // lower case, yet must match COL; 1024 is the status that a has without any SetStatus.
  ASSERT_EQ(form.Attach(QdHostTable()->buildChain(kQdRtString, " col ", kQdRtShort, 3, kQdRtShort, 10, kQdRtShort, 2,
                                                  kQdRtShort, 0, kQdRtShort, 1024, 0)),
            1);
  EXPECT_EQ(a.Compare(&form), 0);
  form.GoLast();
  form.SetShort(512);
  form.Rewind();
  // The status in the form is now 512 against 1024 in a, hence 1.
  EXPECT_EQ(a.Compare(&form), 1);  // here Status counts
  form.GoLast();
  form.RemoveCurrent();
  form.Rewind();
  // With the status element gone the form is incomplete. The answer -2 means not comparable and
  // stays apart from the ordering results -1, 0 and 1.
  EXPECT_EQ(a.Compare(&form), -2);
  EXPECT_EQ(a.Compare(nullptr), -2);
  EXPECT_EQ(a.Compare(&a), 0);
  CKelColDsc* clone = static_cast<CKelColDsc*>(a.Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->Compare(&a), 0);
  delete clone;
}

TEST_F(KelTest, ResultTypesAndTypesFromCodes) {
  // Dates, intervals and bit strings (9, 10, 14, 15) share the string result 5005 with the
  // character types, the two integer types give 5010, the other numeric types 5001. Codes outside
  // these groups give 5000.
  const std::pair<int, int> results[] = {{1, 5005},  {9, 5005},  {10, 5005}, {12, 5005}, {14, 5005}, {15, 5005},
                                         {2, 5001},  {3, 5001},  {6, 5001},  {7, 5001},  {8, 5001},  {4, 5010},
                                         {5, 5010},  {0, 5000},  {11, 5000}, {13, 5000}, {-1, 5000}};
  CKelColDsc c(&Sys());
  for (const auto& [type, result] : results) {
    c.SetType(type);
    EXPECT_EQ(c.ResultType(), result) << type;
  }
  const std::pair<int, int> codes[] = {{5001, 7}, {1040, 7}, {5005, 1}, {1000, 1}, {5010, 4},
                                       {1071, 4}, {5003, 0}, {1070, 0}, {42, 0}};
  for (const auto& [code, type] : codes) {
    // A value that no row expects, so that a code yielding 0 proves the type was really
    // overwritten.
    c.SetType(99);
    c.SetTypeFromCode(code);
    EXPECT_EQ(c.GetType(), type) << code;
  }
}

TEST_F(KelTest, TheFullFormIsWrittenAndReadBack) {
  // The byte FC in the name below has a meaning only in a character set; cp1252 makes it U+00FC.
  ASSERT_NE(TavSetActiveCharSet("cp1252"), nullptr);
  CKelColDsc a(&Sys());
  a.SetName("\"Z\xFCrich\""), a.SetCharSet("cp1252"), a.SetType(12), a.SetPrec(40), a.SetDType(0);
  CKelResBuf r(&Sys());
  // The second argument asks for the full form rather than the name alone, the third for the 1000
  // and 1070 element codes rather than the 5000 range. The eight elements are name, character set,
  // collation and five shorts.
  ASSERT_EQ(a.WriteResBuf(&r, 1, 1), 1);
  ASSERT_EQ(r.Count(), 8);
  EXPECT_EQ(r.CurrentIndex(), 7);  // on the Status element
  std::vector<int> types;
  for (r.Rewind(); r.Chain(1); r.Next()) types.push_back(r.Type());
  EXPECT_EQ(types, (std::vector<int>{1000, 1000, 1000, 1070, 1070, 1070, 1070, 1070}));
  r.GoTo(0);
  // This form escapes the non-ASCII letter, while the form written further down with a last
  // argument of 0 keeps the raw byte.
  EXPECT_STREQ(r.GetString(), "\"Z\\U+00FCrich\"");
  std::vector<int> numbers;
  for (r.GoTo(3); r.Chain(1); r.Next()) numbers.push_back(r.GetShort());
  EXPECT_EQ(numbers, (std::vector<int>{12, 40, 0, 0, 1024}));
  r.GoTo(2);
  // An unset collation still takes its place as an empty string, so the shorts begin at index 3;
  // reading turns it back into null.
  EXPECT_STREQ(r.GetString(), "");  // no collation

  CKelColDsc b(&Sys());
  // Writing left the cursor on the last element, and reading starts at the current one.
  r.Rewind();
  ASSERT_EQ(b.ReadXData(&r, 1), 1);
  // Reading has consumed the whole form and left the cursor past its end.
  EXPECT_EQ(r.Chain(1), nullptr);
  EXPECT_EQ(b.Compare(&a), 0);
  EXPECT_STREQ(b.GetCharSet(), "cp1252");
  EXPECT_EQ(b.GetCollation(), nullptr);

  CKelResBuf api(&Sys());
  ASSERT_EQ(a.WriteResBuf(&api, 1, 0), 1);
  api.Rewind();
  EXPECT_EQ(api.Type(), 5005);
  EXPECT_STREQ(api.GetString(), "\"Z\xFCrich\"");
  CKelResBuf nameOnly(&Sys());
  ASSERT_EQ(a.WriteResBuf(&nameOnly, 0, 0), 1);
  EXPECT_EQ(nameOnly.Count(), 1);
  nameOnly.Rewind();
  ASSERT_EQ(b.SetNameOnly(&nameOnly), 1);
  EXPECT_EQ(b.IsNameOnly(), 1);
  // The type 12 read into b earlier is gone: taking over a name alone resets the type.
  EXPECT_EQ(b.GetType(), 0);
  EXPECT_EQ(Name(b), "\"Z\xFCrich\"");
}

TEST_F(KelTest, MalformedFormsAreRefused) {
  const struct {
    const char* what;
    // Each chain breaks the form at one point: a missing element, a wrong kind of element, or a
    // wrong count. The last one has all eight elements, but one number is a long instead of a
    // short.
    QdResBuf* chain;
  } cases[] = {
      {"no element", nullptr},
      {"a number first", QdHostTable()->buildChain(kQdXdShort, 1, 0)},
      {"no character set", QdHostTable()->buildChain(kQdXdString, "A", 0)},
      {"a number for the collation", QdHostTable()->buildChain(kQdXdString, "A", kQdXdString, "", kQdXdShort, 1, 0)},
      {"four numbers", QdHostTable()->buildChain(kQdXdString, "A", kQdXdString, "", kQdXdString, "", kQdXdShort, 1,
                                                 kQdXdShort, 1, kQdXdShort, 1, kQdXdShort, 1, 0)},
      {"a long among the numbers",
       QdHostTable()->buildChain(kQdXdString, "A", kQdXdString, "", kQdXdString, "", kQdXdShort, 1, kQdXdLong, 1,
                                 kQdXdShort, 1, kQdXdShort, 1, kQdXdShort, 1, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sys().ClearErrors();
    CKelResBuf r(&Sys());
    r.Attach(c.chain);
    CKelColDsc d(&Sys());
    EXPECT_EQ(d.ReadXData(&r, 0), 0);
    ASSERT_EQ(Sys().ErrorCount(), 1);
    // FindError gives the index of the matching record, so 0 means it is the newest one.
    EXPECT_EQ(Sys().FindError(2, 27), 0);
    EXPECT_EQ(keltest::ItemText(Sys(), 0), "Error: " + std::string(Sys().Message(9, 3)));
  }
  CKelResBuf r(&Sys());
  r.Attach(QdHostTable()->buildChain(kQdXdShort, 1, 0));
  CKelColDsc d(&Sys());
  Sys().ClearErrors();
  EXPECT_EQ(d.SetNameOnly(&r), 0);
  // The descriptor counts as name-only even though the call failed.
  EXPECT_EQ(d.IsNameOnly(), 1);
  EXPECT_EQ(Sys().FindError(2, 27), 0);
  EXPECT_EQ(keltest::ItemText(Sys(), 0), "Error: " + std::string(Sys().Message(9, 3)));
}

// What one SQL type of the library becomes and comes back as.
struct TavCase {
  const char* what;
  // A factory rather than a value, so each row builds its object only when its turn comes and the
  // loop owns it.
  std::function<CTavValue*()> make;
  int type, prec, scale, dtype;
};

TEST_F(KelTest, TavDescriptorsConvertBothWaysForEverySqlType) {
  // All date and time types share type 9 and all intervals type 10; only the last number tells
  // them apart. TIMESTAMP(4) becomes 9, 4, 0, 3. For a day-time interval the scale holds the
  // digits of the fractional seconds: DAY TO SECOND made with 5 and 3 becomes 10, 5, 3, 10.
  const std::vector<TavCase> cases = {
      {"CHARACTER(10)", [] { return new CTavChar(10); }, 1, 10, 0, 0},
      {"CHARACTER VARYING(20)", [] { auto* c = new CTavChar(20); c->SetVarying(); return c; }, 12, 20, 0, 0},
      {"NUMERIC(9,2)", [] { return new CTavNumeric(9, 2); }, 2, 9, 2, 0},
      {"DECIMAL(7,3)", [] { return new CTavDecimal(7, 3); }, 3, 7, 3, 0},
      {"INTEGER", [] { return new CTavInteger(); }, 4, 0, 0, 0},
      {"SMALLINT", [] { return new CTavSmallint(); }, 5, 0, 0, 0},
      {"FLOAT(20)", [] { return new CTavFloat(20); }, 6, 20, 0, 0},
      {"REAL", [] { return new CTavReal(); }, 7, 0, 0, 0},
      {"DOUBLE PRECISION", [] { return new CTavDouble(); }, 8, 0, 0, 0},
      {"DATE", [] { return new CTavDate(); }, 9, 0, 0, 1},
      {"TIME(3)", [] { return new CTavTime(3); }, 9, 3, 0, 2},
      {"TIMESTAMP(4)", [] { return new CTavTimestamp(4); }, 9, 4, 0, 3},
      {"INTERVAL YEAR(3)", [] { return new CTavIntervalYM(1, 3); }, 10, 3, 0, 1},
      {"INTERVAL YEAR TO MONTH", [] { return new CTavIntervalYM(7, 2); }, 10, 2, 0, 7},
      {"INTERVAL DAY TO SECOND", [] { return new CTavIntervalDT(10, 5, 3); }, 10, 5, 3, 10},
      {"INTERVAL SECOND", [] { return new CTavIntervalDT(6, 2, 4); }, 10, 2, 4, 6},
      {"INTERVAL HOUR TO MINUTE", [] { return new CTavIntervalDT(11, 2, 0); }, 10, 2, 0, 11},
      {"BIT(12)", [] { return new CTavBit(12); }, 14, 12, 0, 0},
      {"BIT VARYING(9)", [] { auto* b = new CTavBit(9); b->SetVarying(); return b; }, 15, 9, 0, 0},
      {"native", [] { return new CTavOpaque(); }, -1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the descriptor that is given its pointer, so it is destroyed after it.
    std::unique_ptr<CTavValue> v(c.make());
    CTavColDsc tav(CTavIdent("col"), v.get());
    CKelColDsc k(&Sys());
    ASSERT_EQ(k.FromTavColDsc(&tav), 1);
    EXPECT_EQ(Name(k), "COL");
    EXPECT_EQ(k.GetType(), c.type);
    EXPECT_EQ(k.GetPrec(), c.prec);
    EXPECT_EQ(k.GetScale(), c.scale);
    EXPECT_EQ(k.GetDType(), c.dtype);
    // Only the character types are expected to pick up the active character set.
    if (c.type == 1 || c.type == 12) {
      EXPECT_STREQ(k.GetCharSet(), TavActiveCharSetName());
    }
    std::unique_ptr<CTavColDsc> back(k.ToTavColDsc());
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->Type(), nullptr);
    EXPECT_EQ(back->Type()->TypeCode(), v->TypeCode());
    EXPECT_EQ(TypeText(back->Type()), TypeText(v.get()));
    // The descriptor that comes back carries a type but no value.
    EXPECT_TRUE(back->Type()->IsNull());
    EXPECT_TRUE(back->Name() == tav.Name());
    // A third conversion closes the circle: a field lost on the way back shows up here even if the
    // printed type hides it.
    CKelColDsc again(&Sys());
    ASSERT_EQ(again.FromTavColDsc(back.get()), 1);
    EXPECT_EQ(again.Compare(&k), 0);
  }
  EXPECT_EQ(Sys().ErrorCount(), 0);
}

TEST_F(KelTest, TimeWithTimeZoneComesBackATimestamp) {
  CTavTime time(2);
  time.SetWithTimeZone(1);
  CTavColDsc tav(CTavIdent("T"), &time);
  CKelColDsc k(&Sys());
  ASSERT_EQ(k.FromTavColDsc(&tav), 1);
  EXPECT_EQ(k.GetType(), 9);
  EXPECT_EQ(k.GetDType(), 4);
  // The precision is the one the value reports for a timestamp, not simply the 2 it was made with.
  EXPECT_EQ(k.GetPrec(), time.TimestampPrecision());
  std::unique_ptr<CTavColDsc> back(k.ToTavColDsc());
  ASSERT_NE(back, nullptr);
  // The date code does not survive: 4 goes in, and a timestamp, code 3, comes out.
  EXPECT_EQ(back->Type()->DatetimeCode(), 3);
}

TEST_F(KelTest, NamesOfTavDescriptors) {
  CKelColDsc k(&Sys());
  CTavColDsc empty{CTavIdent()};
  ASSERT_EQ(k.FromTavColDsc(&empty), 1);
  // An empty identifier becomes a pair of quotes, which keeps it distinct from a name that is not
  // set.
  EXPECT_EQ(Name(k), "\"\"");
  CTavIdent delimited;
  delimited.SetName(CTavUcStr("Mixed Case"));
  delimited.MarkDelimited();
  CTavColDsc d(delimited);
  ASSERT_EQ(k.FromTavColDsc(&d), 1);
  EXPECT_EQ(Name(k), "\"Mixed Case\"");
  EXPECT_EQ(k.GetType(), 0);
  std::unique_ptr<CTavColDsc> back(k.ToTavColDsc());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Name().IsDelimited(), 1u);
  EXPECT_TRUE(back->Name() == delimited);
  EXPECT_EQ(back->Type()->TypeCode(), 1);  // an unknown type: CHARACTER
  // Init removes the name; the conversion still succeeds and gives a delimited identifier.
  k.Init();
  std::unique_ptr<CTavColDsc> none(k.ToTavColDsc());
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->Name().IsDelimited(), 1u);
  EXPECT_EQ(k.FromTavColDsc(nullptr), 0);
}

TEST_F(KelTest, TheSqlTextOfATypeNamesAnUnknownCharacterSet) {
  CKelColDsc k(&Sys());
  k.SetName("C"), k.SetType(1), k.SetPrec(10);
  CTavChar ten(10);
  char* text = k.SqlTypeText();
  ASSERT_NE(text, nullptr);
  // The text is copied into a string for the comparison, and the buffer is then handed back
  // through ReleaseTempBuffer.
  EXPECT_EQ(std::string(text), TypeText(&ten));
  Sys().ReleaseTempBuffer(&text);
  k.SetCharSet("nosuchset");
  text = k.SqlTypeText();
  ASSERT_NE(text, nullptr);
  // An unknown character set does not make the call fail: its name is appended to the type text
  // after message 1, 78.
  EXPECT_EQ(std::string(text), TypeText(&ten) + Sys().Message(1, 78) + "nosuchset");
  Sys().ReleaseTempBuffer(&text);
  EXPECT_STREQ(k.GetCharSet(), "nosuchset");  // the descriptor itself is unchanged
}

TEST_F(KelTest, UsableKeyAndAssignableColumns) {
  CKelColDsc a(&Sys()), b(&Sys());
  // A fresh descriptor has neither name nor type; setting both makes it usable.
  EXPECT_EQ(a.IsUsable(), 0);
  a.SetName("A"), a.SetType(4);
  EXPECT_EQ(a.IsUsable(), 1);
  EXPECT_EQ(a.IsKeyCandidate(), 1);
  b.SetName("B"), b.SetType(14);
  EXPECT_EQ(b.IsUsable(), 1);
  // A bit column is usable, yet cannot serve as a key.
  EXPECT_EQ(b.IsKeyCandidate(), 0);
  EXPECT_EQ(a.IsAssignableFrom(&b), 0);
  b.SetType(8);
  EXPECT_EQ(a.IsAssignableFrom(&b), 1);  // a long from a real
  // Assignability has a direction: type 4 accepts type 8, but not the reverse.
  EXPECT_EQ(b.IsAssignableFrom(&a), 0);
  b.SetType(11);
  // Type 11 is one of the codes whose result type is 5000, and nothing can be assigned from it
  // here.
  EXPECT_EQ(a.IsAssignableFrom(&b), 0);
  EXPECT_EQ(a.IsAssignableFrom(nullptr), 0);
  const std::string shown = Shown([&] { a.Dump(); });
  // RetType is derived from type 4, and the status 1024 appears although it was never set.
  EXPECT_EQ(shown, "\nCKelColDsc:  Name=A Type=4 RetType=5010 Prec=0 Scale=0 DType=0 Status=1024");
}

}  // namespace
