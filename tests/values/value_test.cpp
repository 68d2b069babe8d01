// The value base class (NULL rule, conversions through text) and the value
// factory over the type frame.
#include "tav/values/value.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tav/foundation/message.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/float.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/opaque.h"
#include "tests/foundation/raised.h"
#include "tests/values/records.h"

namespace {

// Drives the value base class through a small text-only subclass, and the value factory through
// records held in memory. In the factory tests a value is either written by the frame writer or
// its record is put together by hand, with the type code at tag 10, a subcode at 11 and the
// value's own record at 12. FromFrame then attaches the bytes to a message and has the factory
// build a value, which is compared with the original or with fixed text. Wide strings are narrowed
// first so that they compare as std::string.
std::string Narrow(const CTavUcStr& s) {
  // One byte more than the text gives the conversion room for a terminator; the resize then cuts
  // the string to the count ToMb returned, so comparisons see no trailing zero.
  std::string out(size_t(s.MbLength() + 1), '\0');
  out.resize(size_t(s.ToMb(out.data(), int32_t(out.size()))));
  return out;
}

// A value with a text form and nothing else of its own, so the base's
// defaults are what runs.
class CTextValue : public CTavValue {
 public:
  // The caller owns the copy. The copy constructor also copies the base part, which the test of
  // attached objects relies on.
  CTextValue* Clone() const override { return new CTextValue(*this); }
  // No test here puts a CTextValue in a frame, so an empty marshalled form is enough.
  uint32_t MarshalSize() override { return 0; }
  uint32_t Marshal(uint8_t*, uint32_t) override { return 0; }
  int Unmarshal(const uint8_t*, uint32_t) override { return 1; }
  // Must differ from kTavTypeOpaque: the test of new values picks the expected PrintLiteral answer
  // by type code.
  int32_t TypeCode() const override { return 99; }
  // SetNotNull is what makes the text visible; without it the getters below would go on answering
  // 0.
  int SetString(const CTavUcStr& text) override {
    mText = Narrow(text);
    SetNotNull();
    return 1;
  }
  // The length is ignored, so the text must end in a zero. Callers pass the length with the
  // terminator counted, as in "hello", 6.
  int SetText(const char* text, int32_t) override {
    mText = text;
    SetNotNull();
    return 1;
  }
  int GetString(CTavUcStr* out) const override {
    if (IsNull()) return 0;
    out->Assign(mText.c_str());
    return 1;
  }
  // Sizes below 1 are turned away before the cast to size_t, where a negative size would become a
  // huge one. Longer text is cut and still answers 1: size 4 on "hello" gives "hel" and the
  // terminator.
  int GetText(char* buffer, int32_t size) const override {
    if (IsNull() || size < 1) return 0;
    std::snprintf(buffer, size_t(size), "%s", mText.c_str());
    return 1;
  }
  int PrintType(CTavUcStr* out) const override { return out->Assign("TEXT"), 1; }
  // A NULL value still writes the word null but answers 0, so the result tells a real literal from
  // the placeholder.
  int PrintLiteral(CTavUcStr* out) const override { return out->Assign(IsNull() ? "null" : mText.c_str()), !IsNull(); }

  // Public so that tests can check what was stored without going through a getter.
  std::string mText;
};

// The message is attached to the vector's memory and is gone on return, while the tests go on
// using the value afterwards. The unique_ptr takes ownership of what the factory made; an empty
// one means it made nothing.
std::unique_ptr<CTavValue> FromFrame(std::vector<uint8_t>& record, int32_t tag = 10) {
  CTavMessage m;
  m.AttachRecord(record.data(), uint32_t(record.size()));
  return std::unique_ptr<CTavValue>(TavValueFromMessage(m, tag));
}

}  // namespace

TEST(Value, NewValuesAreNullAndTheirGettersAnswerZero) {
  std::vector<std::unique_ptr<CTavValue>> values;
  values.emplace_back(new CTavChar(10));
  values.emplace_back(new CTavBit(8));
  values.emplace_back(new CTavOpaque());
  values.emplace_back(new CTextValue());
  for (auto& v : values) {
    SCOPED_TRACE(v->TypeCode());
    EXPECT_EQ(v->IsNull(), 1);
    // The outputs are filled beforehand so that the checks catch a getter that answers 0 but still
    // writes to its output.
    char text[16] = "untouched";
    EXPECT_EQ(v->GetText(text, sizeof text), 0);
    EXPECT_STREQ(text, "untouched");
    CTavUcStr s("keep");
    EXPECT_EQ(v->GetString(&s), 0);
    EXPECT_EQ(Narrow(s), "keep");
    double d = 7.5;
    EXPECT_EQ(v->GetDouble(&d), 0);
    EXPECT_EQ(d, 7.5);
    CTavUcStr literal;
    // The opaque class answers 1 for its literal even when NULL; the other classes answer 0.
    EXPECT_EQ(v->PrintLiteral(&literal), v->TypeCode() == kTavTypeOpaque ? 1 : 0);
  }
}

TEST(Value, DefaultConversionsGoThroughText) {
  CTextValue source, target;
  // From a NULL source the target becomes NULL, whatever the classes.
  target.SetText("x", 2);
  // The target was given a text first, so the assignment has to turn a set value into NULL. It
  // still counts as a success and answers 1.
  CTavChar nullChar(5);
  EXPECT_EQ(target.Assign(&nullChar), 1);
  EXPECT_EQ(target.IsNull(), 1);
  // Text travels through 260 bytes.
  CTavChar word(5);
  word.SetString(CTavUcStr("abc"));
  EXPECT_EQ(target.Assign(&word), 1);
  EXPECT_EQ(target.mText, "abc  ") << "the padded form of CHARACTER(5)";
  source.SetText("hello", 6);
  CTextValue sink;
  // The opposite direction of Assign: here the source hands its text to the target.
  EXPECT_EQ(source.AssignTo(&sink), 1);
  EXPECT_EQ(sink.mText, "hello");
  CTextValue empty;
  // Unlike Assign from a NULL source above, this call answers 0 and leaves the target's earlier
  // text in place.
  EXPECT_EQ(empty.AssignTo(&sink), 0) << "a NULL value gives no text";
  EXPECT_EQ(sink.mText, "hello");
}

TEST(Value, GetWideCopiesWhatFitsWithoutATerminator) {
  CTextValue v;
  v.SetText("abcdef", 7);
  // The fourth unit lies outside the size of 3 passed below; that it stays x shows nothing was
  // written past the third letter, not even a zero.
  char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(v.GetWide(buffer, 3), 1);
  EXPECT_EQ(std::u16string(buffer, 4), u"abcx");
  char16_t whole[8];
  EXPECT_EQ(v.GetWide(whole, 8), 1);
  // This constructor reads up to a zero and the array starts uninitialised, so the check relies on
  // a zero after the six letters when the buffer has room for one.
  EXPECT_EQ(std::u16string(whole), u"abcdef");
}

TEST(Value, DefaultSetWideChangesNothingOnANullValue) {
  CTextValue v;
  EXPECT_EQ(v.SetWide(u"abc"), 0);
  EXPECT_EQ(v.IsNull(), 1);
  // The value has to be set before the second call, because the first showed that SetWide on a
  // NULL value answers 0 and leaves it NULL.
  v.SetText("x", 2);
  EXPECT_EQ(v.SetWide(u"abc"), 1);
  EXPECT_EQ(v.mText, "abc");
}

TEST(Value, AttachedObjectsAreClonedWithTheValueAndFreedWithIt) {
  // Taken before the inner block, so that the count after it covers the attached objects of both
  // the value and its clone.
  const int32_t before = TavLiveObjects();
  {
    CTextValue v;
    v.SetAttached(new CTavByteBlock(4, reinterpret_cast<const uint8_t*>("abcd")));
    std::unique_ptr<CTavValue> copy(v.Clone());
    ASSERT_NE(copy->Attached(), nullptr);
    // Different pointers mean the attached object itself was copied. With a shared one, clearing
    // the original would leave the clone pointing at a freed object.
    EXPECT_NE(copy->Attached(), v.Attached());
    v.Clear();
    EXPECT_EQ(v.Attached(), nullptr);
  }
  EXPECT_EQ(TavLiveObjects(), before);
}

// --- The factory ------------------------------------------------------------------

TEST(ValueFactory, RoundTripsEachTypeThatHasAClass) {
  // One row per type. The literal does double duty: a null pointer skips the literal check and
  // makes the loop expect a NULL value.
  struct Case {
    const char* name;
    std::function<CTavValue*()> make;
    int32_t code;
    const char* literal;  // null: the value is NULL
    int32_t length;
  };
  const Case cases[] = {
      {"NULL CHARACTER(10) keeps its length", [] { return new CTavChar(10); }, kTavTypeChar, nullptr, 10},
      {"CHARACTER(4)",
       [] {
         // Two characters in a CHARACTER(4) are padded with blanks, hence the two blanks in the
         // expected literal.
         auto* v = new CTavChar(4);
         v->SetString(CTavUcStr("ab"));
         return v;
       },
       kTavTypeChar, "'ab  '", 4},
      {"CHARACTER VARYING(20)",
       [] {
         // The quote inside the text is doubled in the literal. The length expected back is the
         // declared 20, not the four characters held.
         auto* v = new CTavChar(20);
         v->SetVarying();
         v->SetString(CTavUcStr("it's"));
         return v;
       },
       kTavTypeVarchar, "'it''s'", 20},
      {"NULL BIT(12)", [] { return new CTavBit(12); }, kTavTypeBit, nullptr, 12},
      {"BIT(8)",
       [] {
         auto* v = new CTavBit(8);
         int32_t digits = 0;
         v->SetHexText("A5", 2, &digits);
         return v;
       },
       kTavTypeBit, "X'A5'", 8},
      {"BIT VARYING(16)",
       [] {
         // Three bits are no whole number of hexadecimal digits, and the literal is expected in
         // the B form; the eight bits of the case before come back as X'A5'.
         auto* v = new CTavBit(16);
         v->SetVarying();
         int32_t digits = 0;
         v->SetBinText("101", 3, &digits);
         return v;
       },
       kTavTypeBitVarying, "B'101'", 16},
      {"NULL implementation-defined", [] { return new CTavOpaque(); }, kTavTypeOpaque, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTavValue> original(c.make());
    std::vector<uint8_t> record = FrameRecord(*original);
    std::unique_ptr<CTavValue> back = FromFrame(record);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->TypeCode(), c.code);
    EXPECT_EQ(back->Length(), c.length);
    EXPECT_EQ(back->IsNull(), c.literal ? 0 : 1);
    CTavUcStr type, typeBack;
    original->PrintType(&type);
    back->PrintType(&typeBack);
    // The printed type is compared with the original's, which also covers what the code and length
    // checks do not, without a type text in each row.
    EXPECT_EQ(Narrow(typeBack), Narrow(type));
    if (c.literal) {
      CTavUcStr literal;
      back->PrintLiteral(&literal);
      EXPECT_EQ(Narrow(literal), c.literal);
    }
  }
}

// The classes that put their record straight into the frame's record put
// exactly what Marshal writes, NULL or not, with attributes or without.
TEST(ValueFactory, FrameCarriesTheRecordMarshalWrites) {
  const std::vector<std::pair<const char*, std::function<CTavValue*()>>> cases = {
      {"NULL CHARACTER(1)", [] { return new CTavChar(); }},
      {"CHARACTER VARYING(30) of another collation",
       [] {
         auto* v = new CTavChar(30);
         v->SetVarying();
         v->SetString(CTavUcStr("text"));
         // Gives the value an attribute beyond type, length and text, so the comparison also
         // covers a record that carries a collation.
         v->SetCollation(CTavUcStr(u"latin_ci"));
         return v;
       }},
      {"NULL BIT(1)", [] { return new CTavBit(); }},
      {"BIT(16)",
       [] {
         auto* v = new CTavBit(16);
         int32_t digits = 0;
         v->SetHexText("A55A", 4, &digits);
         return v;
       }},
      {"NULL NUMERIC", [] { return new CTavNumeric(); }},
      {"NUMERIC(8,2)",
       [] {
         auto* v = new CTavNumeric(8, 2);
         v->SetDouble(123.25);
         return v;
       }},
      {"DECIMAL(12,0)",
       [] {
         auto* v = new CTavDecimal(12, 0);
         v->SetLong(-7);
         return v;
       }},
      {"NULL INTEGER", [] { return new CTavInteger(); }},
      {"INTEGER",
       [] {
         auto* v = new CTavInteger();
         v->SetLong(4711);
         return v;
       }},
      {"SMALLINT",
       [] {
         auto* v = new CTavSmallint();
         v->SetLong(-3);
         return v;
       }},
      {"DOUBLE PRECISION",
       [] {
         auto* v = new CTavDouble();
         v->SetDouble(0.5);
         return v;
       }},
      {"NULL REAL", [] { return new CTavReal(); }},
      {"FLOAT(20)",
       [] {
         auto* v = new CTavFloat(20);
         v->SetDouble(2.0);
         return v;
       }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    std::unique_ptr<CTavValue> value(make());
    // Both sides are byte vectors, so a difference in length or in a single byte fails the case.
    EXPECT_EQ(WriteFrame(*value).record, Marshalled(*value));
  }
}

TEST(ValueFactory, OpaqueValueTravelsWithItsNumberNameAndBytes) {
  // The value's own record: the number 17 at tag 1, the name at tag 2 and three data bytes at tag
  // 3. The checks below look for these after one trip and again after a second.
  std::vector<uint8_t> inner = WriteRecord([](CTavMessage& m) {
    m.PutLong(0, 0);
    m.PutLong(1, 17);
    m.PutUcStr(2, CTavUcStr("GEOMETRY"));
    m.PutBytes(3, "\x01\x02\x03", 3);
  });
  std::vector<uint8_t> record = WriteRecord([&](CTavMessage& m) {
    m.PutLong(10, kTavTypeOpaque);
    m.PutBytes(12, inner.data(), uint32_t(inner.size()));
  });
  std::unique_ptr<CTavValue> v = FromFrame(record);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->IsNull(), 0);
  EXPECT_EQ(v->NativeCode(), 17);
  uint8_t bytes[4] = {};
  // Four bytes are asked for and three exist; the result is the number copied, not the number
  // requested.
  EXPECT_EQ(v->GetData(bytes, 0, 4), 3);
  EXPECT_EQ(bytes[2], 3);
  // And back again through the frame writer.
  std::vector<uint8_t> again = FrameRecord(*v);
  std::unique_ptr<CTavValue> twice = FromFrame(again);
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice->NativeCode(), 17);
  EXPECT_EQ(twice->DataSize(), 3);
  CTavUcStr type;
  twice->PrintType(&type);
  EXPECT_EQ(Narrow(type), ".GEOMETRY");
}

TEST(ValueFactory, MissingOrUnknownCodesGiveNoValueAndRaiseNothing) {
  struct Case {
    const char* name;
    std::function<void(CTavMessage&)> put;
  };
  // 16 and -3 each lie one step outside the range their case names. The last case stores a code as
  // a short, and a tag of the wrong width is treated like a missing one.
  const Case cases[] = {
      {"no tag t", [](CTavMessage& m) { m.PutLong(11, 1); }},
      {"code 0", [](CTavMessage& m) { m.PutLong(10, 0); }},
      {"row", [](CTavMessage& m) { m.PutLong(10, kTavTypeRow); }},
      {"code 13", [](CTavMessage& m) { m.PutLong(10, 13); }},
      {"code 11", [](CTavMessage& m) { m.PutLong(10, 11); }},
      {"code above 15", [](CTavMessage& m) { m.PutLong(10, 16); }},
      {"code below -2", [](CTavMessage& m) { m.PutLong(10, -3); }},
      {"code of the wrong width", [](CTavMessage& m) { m.PutShort(10, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> record = WriteRecord(c.put);
    // Declared outside the lambda so that the result can still be examined after RaisedBy returns.
    std::unique_ptr<CTavValue> v;
    EXPECT_EQ(RaisedBy([&] { v = FromFrame(record); }), 0u);
    EXPECT_EQ(v, nullptr);
  }
}

TEST(ValueFactory, MissingRecordLeavesTheNewValueNull) {
  // Only the type code is written. With no record at tag 12 the factory hands out the object as
  // constructed, NULL and of length 1.
  std::vector<uint8_t> record = WriteRecord([](CTavMessage& m) { m.PutLong(10, kTavTypeVarchar); });
  std::unique_ptr<CTavValue> v = FromFrame(record);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->IsNull(), 1);
  EXPECT_EQ(v->Length(), 1) << "the default object's type";
}

TEST(ValueFactory, DatetimeOrIntervalWithoutSubcodeRaises) {
  // Neither code comes with a subcode at tag 11, and that raises. A subcode that is present but
  // has no class gives no value instead, as the tests further down show.
  for (int32_t code : {kTavTypeDatetime, kTavTypeInterval}) {
    SCOPED_TRACE(code);
    std::vector<uint8_t> record = WriteRecord([&](CTavMessage& m) { m.PutLong(10, code); });
    EXPECT_EQ(RaisedBy([&] { FromFrame(record); }), kTavErrInternal);
  }
}

TEST(ValueFactory, DamagedRecordIsRefusedNotReplacedByADefault) {
  // A CHARACTER(4001) cannot exist; the record is refused rather than
  // turned into a NULL CHARACTER(1).
  std::vector<uint8_t> inner = WriteRecord([](CTavMessage& m) { m.PutULong(2, 4001); });
  // The inner record is well formed and only its length of 4001 is out of range, so the refusal
  // has to come from checking the content.
  std::vector<uint8_t> record = WriteRecord([&](CTavMessage& m) {
    m.PutLong(10, kTavTypeChar);
    m.PutBytes(12, inner.data(), uint32_t(inner.size()));
  });
  std::unique_ptr<CTavValue> v;
  EXPECT_EQ(RaisedBy([&] { v = FromFrame(record); }), kTavErrInternal);
  EXPECT_EQ(v, nullptr);
  // Bytes that are no record at all.
  std::vector<uint8_t> garbage = WriteRecord([](CTavMessage& m) {
    // The outer record and its type code are valid here; only the nine bytes at tag 12 cannot be
    // read as a record.
    m.PutLong(10, kTavTypeBit);
    m.PutBytes(12, "\x07\x07\x07\x07\x07\x07\x07\x07\x07", 9);
  });
  EXPECT_EQ(RaisedBy([&] { v = FromFrame(garbage); }), kTavErrInternal);
  EXPECT_EQ(v, nullptr);
}

TEST(ValueFactory, IntervalsComeBackWithTheirQualifierAndValue) {
  struct Case {
    const char* name;
    std::function<CTavValue*()> make;
    const char* text;  // null: NULL value
    const char* type;
  };
  const Case cases[] = {
      {"NULL INTERVAL YEAR(2)", [] { return new CTavIntervalYM(kTavIvYear, 2); }, nullptr, "INTERVAL YEAR(2)"},
      {"INTERVAL YEAR TO MONTH",
       [] {
         // The text comes back normalised: "-2-6" is expected as "-0002-06", with the year filled
         // to four digits and the month to two.
         auto* v = new CTavIntervalYM(kTavIvYearToMonth);
         v->SetString(CTavUcStr("-2-6"));
         return v;
       },
       "-0002-06", "INTERVAL YEAR TO MONTH"},
      {"NULL INTERVAL HOUR TO MINUTE", [] { return new CTavIntervalDT(kTavIvHourToMinute, 2); }, nullptr,
       "INTERVAL HOUR(2) TO MINUTE"},
      {"INTERVAL DAY TO SECOND(3)",
       [] {
         // Of the two precisions passed, only the 3 for the fraction of a second appears in the
         // expected type text.
         auto* v = new CTavIntervalDT(kTavIvDayToSecond, 4, 3);
         v->SetString(CTavUcStr("3 04:05:06.789"));
         return v;
       },
       nullptr, "INTERVAL DAY TO SECOND(3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTavValue> original(c.make());
    std::vector<uint8_t> record = FrameRecord(*original);
    std::unique_ptr<CTavValue> back = FromFrame(record);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->TypeCode(), kTavTypeInterval);
    EXPECT_EQ(back->IntervalCode(), original->IntervalCode());
    EXPECT_EQ(back->IsNull(), original->IsNull());
    CTavUcStr type;
    back->PrintType(&type);
    EXPECT_EQ(Narrow(type), c.type);
    CTavUcStr a, b;
    original->GetString(&a);
    back->GetString(&b);
    // For NULL values neither GetString call is expected to write, so two empty strings match; the
    // IsNull comparison above is what tests those rows.
    EXPECT_EQ(Narrow(b), Narrow(a));
    // A null text skips only this fixed comparison. The DAY TO SECOND row holds a value and is
    // still checked against the original's text.
    if (c.text) {
      EXPECT_EQ(Narrow(b), c.text);
    }
  }
}

TEST(ValueFactory, IntervalCodeWithoutAClassGivesNone) {
  for (int32_t subcode : {0, 14, -1}) {
    SCOPED_TRACE(subcode);
    std::vector<uint8_t> record = WriteRecord([&](CTavMessage& m) {
      m.PutLong(10, kTavTypeInterval);
      m.PutLong(11, subcode);
    });
    // The call is not wrapped in RaisedBy, so the test expects a plain null result and no raise.
    EXPECT_EQ(FromFrame(record), nullptr);
  }
}

TEST(ValueFactory, DateComesBackAndOtherDatetimeSubcodesGiveNone) {
  CTavDate date;
  date.SetString(CTavUcStr("1999-12-31"));
  // The date goes through the real frame writer, so its subcode is whatever that writes; the
  // records in the loop below set theirs by hand.
  std::vector<uint8_t> record = FrameRecord(date);
  std::unique_ptr<CTavValue> back = FromFrame(record);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->DatetimeCode(), kTavDtDate);
  CTavUcStr text;
  back->GetString(&text);
  EXPECT_EQ(Narrow(text), "1999-12-31");
  // These subcodes are present but have no class, so the factory is expected to return null, as it
  // does for intervals.
  for (int32_t subcode : {0, 6, -1}) {
    SCOPED_TRACE(subcode);
    std::vector<uint8_t> other = WriteRecord([&](CTavMessage& m) {
      m.PutLong(10, kTavTypeDatetime);
      m.PutLong(11, subcode);
    });
    EXPECT_EQ(FromFrame(other), nullptr);
  }
}
