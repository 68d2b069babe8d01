// KEL core: database rows. Layouts, text and result-buffer conversions,
// the WHERE and VALUES texts, comparison and the set flags.
#include "kel/core/dbrow.h"

#include <cstring>
#include <memory>
#include <string>

#include "kel/core/coldsc.h"
#include "kel/core/dbframe.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/resbuf.h"
#include "tav/foundation/charset.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/num.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"

namespace {

// Writes `text` as host text of at most size - 1 bytes and a NUL (whole
// characters only).
void WriteHost(const CTavUcStr& text, char* buffer, int size) {
  const int32_t n = text.ToMb(buffer, size - 1, TavActiveCharSet());
  // An answer of ToMb outside 0 to size - 1 leaves an empty text, so the index stays inside the
  // buffer. With size 81, ToMb gets room for 80 bytes: 80 puts the NUL at index 80, -1 puts it at
  // index 0.
  buffer[n >= 0 && n < size ? n : 0] = 0;
  buffer[size - 1] = 0;
}

void TrimTrailingBlanks(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
}

// A name as GetColumnName writes it: a regular name cut to `regular`
// bytes, a delimited one inside quotes with at most `delimited` bytes of
// name. `buffer` holds at least the larger of regular + 1 and
// delimited + 3 bytes.
void WriteName(const CTavIdent& name, char* buffer, int regular, int delimited) {
  if (!name.IsDelimited()) {
    WriteHost(name.Name(), buffer, regular + 1);
    return;
  }
  buffer[0] = '"';
  const int32_t n = name.Name().ToMb(buffer + 1, delimited, TavActiveCharSet());
  // The closing quote and the NUL follow the bytes written. With `delimited` 7 and seven bytes of
  // name, the quotes stand at 0 and 8 and the NUL at 9: ten bytes, hence the delimited + 3 asked
  // of the buffer.
  const int32_t at = 1 + (n >= 0 && n <= delimited ? n : 0);
  buffer[at] = '"';
  buffer[at + 1] = 0;
}

// c and v both numeric, both non-NULL: the comparison of c's class for v.
int CompareNumbers(const CTavValue* c, const CTavValue* v) {
  const auto* num = static_cast<const CTavNum*>(c);
  bool equal = false, less = false;
  // The library's IsEqual and IsLess are chosen by the static type of the argument, so v is cast
  // by its exactness first. The casts are unchecked: the caller must have established that both
  // sides are numeric.
  if (v->IsExact()) {
    const auto& x = static_cast<const CTavExactNum&>(*v);
    equal = num->IsEqual(x), less = num->IsLess(x);
  } else {
    const auto& x = static_cast<const CTavApproxNum&>(*v);
    equal = num->IsEqual(x), less = num->IsLess(x);
  }
  return equal ? 0 : (less ? -1 : 1);
}

template <class T>
int CompareAs(const CTavValue* c, const CTavValue* v) {
  const auto& a = static_cast<const T&>(*c);
  const auto& b = static_cast<const T&>(*v);
  return a.IsEqual(b) ? 0 : (a.IsLess(b) ? -1 : 1);
}

bool IsTimestampCode(int32_t code) { return code == kTavDtTimestamp || code == kTavDtTimestampTz; }

// c and v non-NULL: the table of comparable type pairs; -2 for any other.
int CompareValues(const CTavValue* c, const CTavValue* v) {
  // The dispatch goes by c's type and then checks v's, because CompareAs casts without a check.
  // The answer -2 means "not comparable" and is distinct from -1, "less".
  const int32_t ct = c->TypeCode(), vt = v->TypeCode();
  switch (ct) {
    case kTavTypeChar:
    case kTavTypeVarchar:
      if (vt != kTavTypeChar && vt != kTavTypeVarchar) return -2;
      return CompareAs<CTavChar>(c, v);
    case kTavTypeNumeric: case kTavTypeDecimal: case kTavTypeInteger: case kTavTypeSmallint:
    case kTavTypeFloat: case kTavTypeReal: case kTavTypeDouble:
      // This range test takes the numeric type codes to run from kTavTypeNumeric to kTavTypeDouble
      // with no other type between them. A code of another kind in that range would reach the
      // numeric casts.
      if (vt < kTavTypeNumeric || vt > kTavTypeDouble) return -2;
      return CompareNumbers(c, v);
    case kTavTypeDatetime: {
      if (vt != kTavTypeDatetime) return -2;
      const int32_t cd = c->DatetimeCode(), vd = v->DatetimeCode();
      // Datetime values compare within their own kind: a date against a timestamp gives -2, not a
      // conversion.
      if (cd == kTavDtDate) return vd == kTavDtDate ? CompareAs<CTavDate>(c, v) : -2;
      if (cd == kTavDtTime) return vd == kTavDtTime ? CompareAs<CTavTime>(c, v) : -2;
      // Both timestamp codes are held by the one timestamp class.
      if (IsTimestampCode(cd)) return IsTimestampCode(vd) ? CompareAs<CTavTimestamp>(c, v) : -2;
      return -2;
    }
    case kTavTypeInterval:
      if (vt != kTavTypeInterval) return -2;
      // Year-month and day-time intervals are held by different classes and do not mix.
      if (c->IsYearMonth()) return v->IsYearMonth() ? CompareAs<CTavIntervalYM>(c, v) : -2;
      if (c->IsDayTime()) return v->IsDayTime() ? CompareAs<CTavIntervalDT>(c, v) : -2;
      return -2;
    default:
      // Types without a case above end here, bit strings among them, so two bit values give -2
      // even when they are equal.
      return -2;
  }
}

}  // namespace

CKelDbRow::~CKelDbRow() { Init(); }

int CKelDbRow::Init() {
  delete mColumns;
  mColumns = nullptr;
  // The flags are sized by the column count and indexed by column, so they must go together with
  // the layout they belong to.
  ClearSetFlags();
  return 1;
}

CKelObject* CKelDbRow::Clone() {
  return KelCloneInto(this, new CKelDbRow(mSys), [&](CKelDbRow* r) { return r->CopyFrom(this); });
}

int CKelDbRow::CopyFrom(CKelObject* other) {
  // Copying a row onto itself has to end here: Init below would delete the very columns that are
  // to be copied.
  if (other == this) return 1;
  if (!other || !other->IsKindOf(kKelDbRow)) return 0;
  auto* o = static_cast<CKelDbRow*>(other);
  Init();
  // An empty source is a success and leaves this row empty. Set flags are not carried over in
  // either case, so a copy or a clone starts with no column marked.
  if (!o->mColumns) return 1;
  std::unique_ptr<CTavColDscList> copy;
  const bool ok = KelInClientFrame(this, nullptr, [&] {
    const int32_t n = o->mColumns->Count();
    copy.reset(new CTavColDscList(n));
    for (int32_t i = 0; i < n; ++i) copy->At(i) = o->mColumns->At(i);
  });
  if (!ok) return 0;
  // The new list is put in place after the whole copy has succeeded. When a condition ends the
  // copying, `copy` frees the part already made and the row stays empty, since Init has already
  // dropped the old columns.
  mColumns = copy.release();
  return 1;
}

int CKelDbRow::Compare(CKelObject* other) {
  if (other == this) return 0;
  if (!other || !other->IsKindOf(kKelDbRow)) return -2;
  auto* o = static_cast<CKelDbRow*>(other);
  if (!mColumns && !o->mColumns) return 0;
  if (!mColumns || !o->mColumns || ColumnCount() != o->ColumnCount()) return -2;
  // The first column that does not compare as equal decides, whether by order or by -2. Rows (1,
  // 5) and (1, 7) pass column 0 with 0 and get -1 from column 1. The counts were found equal
  // above, so o->ValueAt(i) stays in range.
  for (int32_t i = 0; i < ColumnCount(); ++i)
    if (const int r = CompareColumn(i, o->ValueAt(i), 1)) return r;
  return 0;
}

void CKelDbRow::Dump() {
  const QdHostFuncs* host = KelHostFuncs();
  if (!host || !host->printFormatted) return;
  host->printFormatted("\n***CKelDbRow::PRINT N%d", static_cast<int>(ColumnCount()));
  if (!mColumns) {
    host->printFormatted("%s", "\nCKelDbRow::ROW IS EMPTY");
    return;
  }
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    char name[81] = {};
    const bool named = KelInClientFrame(this, nullptr, [&] {
      CTavUcStr sql;
      mColumns->At(i).Name().Print(&sql);
      WriteHost(sql, name, sizeof name);
    });
    char text[256] = {};
    // A column whose name or text cannot be written ends the dump. Longer values are cut to 255
    // bytes by the buffer.
    if (!named || GetText(i, text, sizeof text, 0) != 1) return;
    host->printFormatted("\n%s: ", name);
    // The value goes in as an argument and not as the format, so a percent sign in the data is
    // printed and not interpreted.
    host->printFormatted("%s", text);
  }
}

// ---- layouts -----------------------------------------------------------------

int CKelDbRow::InitEmpty(int32_t n) {
  // The old layout goes before the arguments are checked, so a refused call also leaves the row
  // empty. A count of 0 is accepted and gives a list without columns, which is not the same as an
  // empty row: mColumns is then set.
  Init();
  if (n < 0) return PostError(2, 1, nullptr), 0;
  CTavColDscList* list = nullptr;
  if (!KelInClientFrame(this, nullptr, [&] { list = new CTavColDscList(n); })) return 0;
  if (!list) return PostError(2, 2, nullptr), 0;
  mColumns = list;
  return 1;
}

int CKelDbRow::InitColumns(CKelList* columns) {
  Init();
  if (!columns) return PostError(2, 1, nullptr), 0;
  std::unique_ptr<CTavColDscList> list;
  // A plain return from the body counts as a finished frame, so KelInClientFrame answers true for
  // it. This flag tells a run through all entries from one that stopped at an entry of the wrong
  // kind or one that did not convert.
  bool complete = false;
  const bool ok = KelInClientFrame(this, nullptr, [&] {
    const int32_t n = columns->Count();
    list.reset(new CTavColDscList(n));
    for (int32_t i = 0; i < n; ++i) {
      CKelObject* entry = columns->At(i);
      if (!entry || !entry->IsKindOf(kKelColDsc)) return;
      std::unique_ptr<CTavColDsc> converted(static_cast<CKelColDsc*>(entry)->ToTavColDsc());
      if (!converted) return;
      list->At(i) = *converted;
    }
    complete = true;
  });
  if (!ok || !complete) return 0;
  mColumns = list.release();
  return 1;
}

int CKelDbRow::Adopt(CTavColDscList* columns) {
  // The row owns `columns` from here on and deletes it with the next layout or in the destructor,
  // unless Detach gives it away. Because Init deletes the present list first, the argument must
  // not be the list this row already holds.
  Init();
  mColumns = columns;
  return 1;
}

int CKelDbRow::InitFromNames(CKelResBuf* resbuf) {
  Init();
  if (!resbuf) return PostError(2, 1, nullptr), 0;
  int32_t n = 0;
  // The first pass counts the leading string elements and stops at another type or a string
  // without text. The list needs its size up front, and the Rewind after it lets the second pass
  // read the same n elements.
  for (int on = resbuf->Rewind(); on && resbuf->Type() == kQdRtString && resbuf->GetString(); on = resbuf->Next()) ++n;
  resbuf->Rewind();
  std::unique_ptr<CTavColDscList> list;
  const bool ok = KelInClientFrame(this, nullptr, [&] {
    list.reset(new CTavColDscList(n));
    // Names carry no type, so the columns made here share one description: varying character data
    // of up to 256.
    const CTavChar value = [] {
      CTavChar v(256);
      v.SetVarying();
      return v;
    }();
    for (int32_t i = 0; i < n; ++i, resbuf->Next()) {
      const std::string text = resbuf->GetString();
      CTavIdent name;
      CTavUcStr uc;
      // An opening quote marks a delimited name, the form WriteName produces. The text "Ab c" with
      // its quotes is six bytes long; substr(1, 4) takes Ab c. The last character is dropped
      // without a test that it is a quote.
      if (text[0] == '"') {
        // The text between the first and the last character; a lone quote
        // names the empty identifier.
        KelHostToUc(text.size() >= 2 ? text.substr(1, text.size() - 2).c_str() : "", &uc);
        name.MarkDelimited();
        name.SetName(uc);
      } else {
        KelHostToUc(text.c_str(), &uc);
        name.SetName(uc);
      }
      list->At(i).SetName(name);
      list->At(i).SetType(&value);
    }
  });
  if (!ok) return 0;
  mColumns = list.release();
  return 1;
}

int CKelDbRow::InitFromXData(CKelResBuf* resbuf) {
  Init();
  if (!resbuf) return PostError(2, 1, nullptr), 0;
  CKelList list(mSys, 10);
  // A descriptor begins with its name: the reading ends where no string
  // stands, and a descriptor that breaks off after its start is an error.
  while (resbuf->Chain(1) && CKelResBuf::IsStringType(resbuf->Type())) {
    auto* dsc = new CKelColDsc(mSys);
    if (!dsc) return PostError(2, 2, nullptr), 0;
    if (dsc->ReadXData(resbuf, 0) != 1) {
      delete dsc;
      break;
    }
    // The descriptor is still this method's to delete when Append refuses it.
    if (list.Append(dsc) != 1) {
      delete dsc;
      return 0;
    }
  }
  // InitColumns converts what was read. If the buffer does not start with a string, the list has
  // no entries and the row gets a layout of zero columns.
  return InitColumns(&list);
}

CTavColDscList* CKelDbRow::Detach() {
  // Ownership passes to the caller. The flags are cleared too, because they describe columns the
  // row no longer has.
  CTavColDscList* list = mColumns;
  mColumns = nullptr;
  ClearSetFlags();
  return list;
}

CKelColDsc* CKelDbRow::MakeColDsc(int32_t i) {
  if (!Has(i)) return nullptr;
  std::unique_ptr<CKelColDsc> dsc(new CKelColDsc(mSys));
  if (!dsc) return PostError(2, 2, nullptr), nullptr;
  // The caller owns the descriptor returned. An index out of range gives null without an error
  // record, unlike NameBuffer, which posts 2/1.
  if (dsc->FromTavColDsc(&mColumns->At(i)) != 1) return nullptr;
  return dsc.release();
}

int CKelDbRow::WriteColDscs(CKelResBuf* resbuf) {
  if (!mColumns) return PostError(2, 1, nullptr), 0;
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    std::unique_ptr<CKelColDsc> dsc(MakeColDsc(i));
    // The writing stops at the first column that fails; descriptors written before it stay in the
    // result buffer.
    if (!dsc || dsc->WriteResBuf(resbuf, 1, 0) != 1) return 0;
  }
  return 1;
}

// ---- reading -----------------------------------------------------------------

bool CKelDbRow::Has(int32_t i) const { return mColumns && i >= 0 && i < mColumns->Count(); }

// There is no check here: callers test Has(i) or loop below ColumnCount() first. The result can be
// null for a column that has no type, and callers must handle that apart from a NULL value.
CTavValue* CKelDbRow::ValueAt(int32_t i) const { return mColumns->At(i).Type(); }

void CKelDbRow::ValueText(const CTavValue* value, CTavUcStr* out) {
  out->Empty();
  // Bit values are shown as hexadecimal digits. SetText and SetString read them back the same way
  // through SetHex.
  if (value->IsBit()) static_cast<const CTavBit*>(value)->GetHex(out);
  else value->GetString(out);
}

int32_t CKelDbRow::ColumnCount() const { return mColumns ? mColumns->Count() : 0; }

CTavValue* CKelDbRow::ColumnValue(int32_t i) {
  CTavValue* value = nullptr;
  KelInClientFrame(this, nullptr, [&] {
    // The condition is raised on purpose inside the frame, which turns it into an error record and
    // leaves null as the answer. Methods that start with Has(i) fail without a record instead.
    if (!mColumns) TavThrow(kTavErrDescriptorIndex, 0, nullptr);
    value = mColumns->At(i).Type();
  });
  return value;
}

int CKelDbRow::GetText(int32_t i, char* buffer, int size, int skip) {
  if (!buffer || size < 1) return 0;
  buffer[0] = 0;
  if (!Has(i)) return 0;
  const CTavValue* value = ValueAt(i);
  // A column without a type reads as an empty text and counts as success.
  if (!value) return 1;
  if (!KelInClientFrame(this, nullptr, [&] {
        CTavUcStr text;
        ValueText(value, &text);
        WriteHost(text, buffer, size);
      })) {
    buffer[0] = 0;
    return 0;
  }
  // `skip` counts bytes of the text already cut to the buffer. For "abcdef" with size 5 and skip
  // 2, the buffer holds "abcd", n is 4, and 4 - 2 + 1 = 3 bytes move, NUL included, leaving "cd".
  // A negative skip, or one not below the length, gives an empty text and still answers 1.
  if (skip < 0) {
    buffer[0] = 0;
  } else if (skip > 0) {
    const size_t n = std::strlen(buffer);
    if (n > static_cast<size_t>(skip)) std::memmove(buffer, buffer + skip, n - static_cast<size_t>(skip) + 1);
    else buffer[0] = 0;
  }
  TrimTrailingBlanks(buffer);
  return 1;
}

char* CKelDbRow::TextBuffer(int32_t i) {
  if (!Has(i)) return nullptr;
  const CTavValue* value = ValueAt(i);
  char* out = nullptr;
  KelInClientFrame(this, nullptr, [&] {
    CTavUcStr text;
    // A column without a type gives a buffer with an empty text, so null means a bad index or a
    // failure. The caller has to give the buffer back, as ToTextResBuf does by putting it into a
    // KelTempBuffer.
    if (value) ValueText(value, &text);
    out = KelUcToHostTemp(this, text);
  });
  if (out) TrimTrailingBlanks(out);
  return out;
}

int CKelDbRow::TextLength(int32_t i) {
  if (!Has(i) || !ValueAt(i)) return -1;
  int length = -1;
  KelInClientFrame(this, nullptr, [&] {
    CTavUcStr text;
    ValueText(ValueAt(i), &text);
    // The length counts bytes with the NUL and is taken before trailing blanks are trimmed. A text
    // of "ab" and three blanks gives 6, although GetText then shows only "ab".
    length = static_cast<int>(text.MbLength(TavActiveCharSet())) + 1;
  });
  return length;
}

int CKelDbRow::GetLong(int32_t i, int32_t* out) {
  if (!Has(i) || !out || !ValueAt(i)) return 0;
  // The result stays 0 both when the value refuses the conversion and when a condition ends the
  // body.
  int result = 0;
  KelInClientFrame(this, nullptr, [&] { result = ValueAt(i)->GetLong(out) == 1; });
  return result;
}

int CKelDbRow::GetDouble(int32_t i, double* out) {
  if (!Has(i) || !out || !ValueAt(i)) return 0;
  int result = 0;
  KelInClientFrame(this, nullptr, [&] { result = ValueAt(i)->GetDouble(out) == 1; });
  return result;
}

// A column without a type is not NULL here, although the result buffers and SQL texts below write
// it as one.
int CKelDbRow::IsNull(int32_t i) { return Has(i) && ValueAt(i) && ValueAt(i)->IsNull() ? 1 : 0; }

int CKelDbRow::AllNull() {
  for (int32_t i = 0; i < ColumnCount(); ++i)
    if (!IsNull(i)) return 0;
  // A row without columns also gets here and answers 1.
  return 1;
}

int CKelDbRow::GetColumnName(int32_t i, char* buffer, int size) {
  if (!buffer || size < 1) return 0;
  buffer[0] = 0;
  if (!Has(i)) return 0;
  const CTavIdent& name = mColumns->At(i).Name();
  // A delimited name needs at least its two quotes and the NUL. With size 3 the name itself gets 0
  // bytes; a smaller size would make the limit negative.
  if (name.IsDelimited() && size < 3) return 0;
  return KelInClientFrame(this, nullptr, [&] { WriteName(name, buffer, size - 1, size - 3); }) ? 1 : 0;
}

char* CKelDbRow::NameBuffer(int32_t i) {
  if (!Has(i)) return PostError(2, 1, nullptr), nullptr;
  KelTempBuffer buffer(this, kNameBufferSize);
  if (!buffer.Get()) return nullptr;
  const CTavIdent& name = mColumns->At(i).Name();
  // A delimited name can take 256 + 3 = 259 bytes, so kNameBufferSize must not be below that. On
  // failure the holder gives the buffer back; Release below hands it to the caller.
  if (!KelInClientFrame(this, nullptr, [&] { WriteName(name, buffer.Get(), 255, 256); })) return nullptr;
  buffer.Get()[kNameBufferSize - 1] = 0;
  return buffer.Release();
}

int CKelDbRow::DisplayWidth(int32_t i) {
  if (!Has(i) || !ValueAt(i)) return 0;
  const CTavValue* v = ValueAt(i);
  int width = 0;
  KelInClientFrame(this, nullptr, [&] {
    const int32_t lead = v->LeadingPrecision(), frac = v->FractionalPrecision();
    switch (v->TypeCode()) {
      case kTavTypeChar: case kTavTypeVarchar: case kTavTypeBit: case kTavTypeBitVarying:
        width = v->Length();
        break;
      case kTavTypeFloat:
        width = 20;
        break;
      case kTavTypeDatetime:
        switch (v->DatetimeCode()) {
          case kTavDtDate: width = 10; break;
          case kTavDtTime: width = 12; break;
          default: width = 22; break;
        }
        break;
      case kTavTypeInterval:
        // Widths follow from the precisions read above. With a leading precision of 2 and a
        // fractional precision of 6, code 6 gives 2 + 6 + 2 = 10 and code 10 gives 2 + 6 + 11 =
        // 19.
        switch (v->IntervalCode()) {
          case 1: case 2: case 3: case 4: case 5: width = lead + 1; break;
          case 6: width = lead + frac + 2; break;
          case 7: case 8: case 11: width = lead + 4; break;
          case 9: width = lead + 7; break;
          case 10: width = lead + frac + 11; break;
          case 12: width = lead + frac + 8; break;
          case 13: width = lead + frac + 5; break;
          default: width = v->Precision(); break;
        }
        break;
      default:
        width = v->Precision();
        break;
    }
  });
  return width;
}

int CKelDbRow::IsNumeric(int32_t i) { return Has(i) && ValueAt(i) && ValueAt(i)->IsNumeric() ? 1 : 0; }

int CKelDbRow::IsCharacter(int32_t i) { return Has(i) && ValueAt(i) && ValueAt(i)->IsCharacter() ? 1 : 0; }

int CKelDbRow::IsBit(int32_t i) { return Has(i) && ValueAt(i) && ValueAt(i)->IsBit() ? 1 : 0; }

int CKelDbRow::IsDatetime(int32_t i) {
  if (!Has(i) || !ValueAt(i)) return 0;
  const CTavValue* v = ValueAt(i);
  // Intervals count as datetime here too, although their type code is a different one.
  return v->IsDatetime() || v->IsInterval() || v->IsYearMonth() || v->IsDayTime() ? 1 : 0;
}

int CKelDbRow::IsComparableTo(int32_t i, CKelColDsc* dsc) {
  if (!dsc) return 0;
  std::unique_ptr<CTavColDsc> converted(dsc->ToTavColDsc());
  if (!converted) return 0;
  int result = 0;
  KelInClientFrame(this, nullptr, [&] {
    if (!mColumns) TavThrow(kTavErrDescriptorIndex, 0, nullptr);
    const CTavValue* v = mColumns->At(i).Type();
    result = v && converted->Type() && v->IsComparable(converted->Type()) ? 1 : 0;
  });
  return result;
}

// ---- writing -----------------------------------------------------------------

int CKelDbRow::SetText(int32_t i, const char* text) {
  if (!Has(i)) return 0;
  CTavValue* v = ValueAt(i);
  if (!v) return 1;
  if (!KelInClientFrame(this, nullptr, [&] {
        // A null pointer stores NULL, while an empty string goes through the conversion as a text.
        if (!text) {
          v->SetNull();
          return;
        }
        CTavUcStr uc;
        KelHostToUc(text, &uc);
        if (v->IsBit()) static_cast<CTavBit*>(v)->SetHex(uc);
        else v->SetString(uc);
      }))
    return 0;
  // The flag is set after the value was taken, so a failed conversion leaves it as it was. A
  // column without a type returned 1 earlier and is not marked.
  return MarkSet(i);
}

int CKelDbRow::SetLong(int32_t i, int32_t value) {
  if (!Has(i)) return 0;
  CTavValue* v = ValueAt(i);
  if (!v) return 1;
  int result = 0;
  // There are two ways to fail: a condition caught by the frame, and an answer other than 1 from
  // the value. Neither marks the column.
  if (!KelInClientFrame(this, nullptr, [&] { result = v->SetLong(value) == 1; }) || !result) return 0;
  return MarkSet(i);
}

int CKelDbRow::SetDouble(int32_t i, double value) {
  if (!Has(i)) return 0;
  CTavValue* v = ValueAt(i);
  if (!v) return 1;
  int result = 0;
  if (!KelInClientFrame(this, nullptr, [&] { result = v->SetDouble(value) == 1; }) || !result) return 0;
  return MarkSet(i);
}

int CKelDbRow::SetString(int32_t i, const CTavUcStr& text) {
  return KelInClientFrame(this, nullptr, [&] {
           // Unlike SetText, this writer does not mark the column as set, and a row without
           // columns is reported with an error record.
           if (!mColumns) TavThrow(kTavErrDescriptorIndex, 0, nullptr);
           CTavValue* v = mColumns->At(i).Type();
           if (!v) return;
           if (v->IsBit()) static_cast<CTavBit*>(v)->SetHex(text);
           else v->SetString(text);
         })
             ? 1
             : 0;
}

// ---- set flags ---------------------------------------------------------------

int CKelDbRow::MarkSet(int32_t i) {
  if (!Has(i)) return 0;
  if (!mSetFlags) {
    // The flags are allocated at the first mark, one zeroed byte per column. Code that replaces
    // mColumns must clear them, as Init and Detach do, or a later mark could write past the end.
    mSetFlags = static_cast<uint8_t*>(KelTableAllocZeroed(static_cast<size_t>(ColumnCount())));
    if (!mSetFlags) return PostError(2, 2, nullptr), 0;
  }
  mSetFlags[i] = 1;
  return 1;
}

int CKelDbRow::IsSet(int32_t i) const { return Has(i) && mSetFlags && mSetFlags[i] ? 1 : 0; }

int32_t CKelDbRow::CountSet() const {
  int32_t n = 0;
  // Without a flag table IsSet answers 0 for each index, so a row not yet written to counts 0.
  for (int32_t i = 0; i < ColumnCount(); ++i) n += IsSet(i);
  return n;
}

void CKelDbRow::ClearSetFlags() {
  KelTableFree(mSetFlags);
  mSetFlags = nullptr;
}

// ---- result buffers ----------------------------------------------------------

int CKelDbRow::FromResBuf(CKelResBuf* resbuf) {
  if (!mColumns || !resbuf) return 0;
  int result = 0;
  KelInClientFrame(this, nullptr, [&] {
    const int32_t n = ColumnCount();
    int32_t i = 0;
    for (; i < n && resbuf->Chain(1); ++i, resbuf->Next()) {
      CTavValue* column = ValueAt(i);
      const int type = resbuf->Type();
      if (type == kQdRtReal) {
        CTavReal real;
        // An early return leaves `result` at 0. Columns filled before it keep their new values,
        // and none of the assignments here touches the set flags.
        if (real.SetDouble(resbuf->GetReal()) != 1) return;
        if (column) column->Assign(&real);
      } else if (type == kQdRtString) {
        const char* text = resbuf->GetString();
        // A string element without text uses up its column but leaves the column's value as it
        // was.
        if (!text) continue;
        CTavUcStr uc;
        KelHostToUc(text, &uc);
        // The temporary gets a length of at least 1, also for an empty text.
        CTavChar character(uc.Length() > 0 ? static_cast<uint32_t>(uc.Length()) : 1u);
        if (character.SetString(uc) != 1) return;
        if (column) column->Assign(&character);
      } else if (type == kQdRtLong) {
        CTavInteger integer;
        if (integer.SetLong(resbuf->GetLong()) != 1) return;
        if (column) column->Assign(&integer);
      } else if (type == kQdRtEmpty) {
        if (column) column->SetNull();
      } else {
        // An element of another type ends the row at that place and is not consumed: with 3
        // columns and a break at the second, i is 1, so the extra Next below is not made.
        break;
      }
    }
    // Past the element that closes the row's list.
    if (i == n) resbuf->Next();
    result = resbuf->Chain(1) ? 1 : 0;
  });
  return result;
}

int CKelDbRow::ToResBuf(CKelResBuf* resbuf) {
  if (!mColumns || !resbuf) return 0;
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    const CTavValue* v = ValueAt(i);
    // Opaque values have no form in a result buffer and are written as null elements, like NULL.
    if (!v || v->IsNull() || v->IsOpaque()) {
      if (resbuf->AppendNull() != 1) return 0;
      continue;
    }
    int ok = 0;
    KelInClientFrame(this, nullptr, [&] {
      switch (v->TypeCode()) {
        case kTavTypeChar: case kTavTypeDatetime: case kTavTypeInterval: case kTavTypeVarchar:
        case kTavTypeBit: case kTavTypeBitVarying: {
          CTavUcStr text;
          ValueText(v, &text);
          // The text keeps its trailing blanks here; ToTextResBuf trims them by going through
          // TextBuffer. The holder gives the buffer back also when a condition unwinds.
          KelTempBuffer host(this, KelUcToHostTemp(this, text));
          if (!host.Get()) return;
          ok = resbuf->AppendNew(kQdRtString) == 1 && (!*host.Get() || resbuf->SetString(host.Get()) == 1);
          return;
        }
        case kTavTypeNumeric: case kTavTypeDecimal: case kTavTypeFloat: case kTavTypeReal: case kTavTypeDouble: {
          double d = 0;
          // Exact NUMERIC and DECIMAL values leave as doubles too, so digits beyond a double's
          // precision are lost.
          ok = v->GetDouble(&d) == 1 && resbuf->AppendNew(kQdRtReal) == 1 && resbuf->SetReal(d) == 1;
          return;
        }
        case kTavTypeInteger: case kTavTypeSmallint: {
          int32_t l = 0;
          ok = v->GetLong(&l) == 1 && resbuf->AppendNew(kQdRtLong) == 1 && resbuf->SetLong(l) == 1;
          return;
        }
        default:
          return;
      }
    });
    if (!ok) return 0;
  }
  return 1;
}

int CKelDbRow::ToTextResBuf(CKelResBuf* resbuf, int nullAsEmpty) {
  if (!mColumns || !resbuf) return 0;
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    const CTavValue* v = ValueAt(i);
    if (!v || v->IsNull()) {
      // The string form is taken for exactly 1; other values of nullAsEmpty give a null element.
      const int ok = nullAsEmpty == 1 ? resbuf->AppendNew(kQdRtString) == 1 && resbuf->SetString("") == 1
                                      : resbuf->AppendNull() == 1;
      if (!ok) return 0;
      continue;
    }
    KelTempBuffer host(this, TextBuffer(i));
    if (!host.Get()) return 0;
    if (resbuf->AppendNew(kQdRtString) != 1 || (*host.Get() && resbuf->SetString(host.Get()) != 1)) return 0;
  }
  return 1;
}

int CKelDbRow::NamesToResBuf(CKelResBuf* resbuf) {
  if (!mColumns) return PostError(2, 1, nullptr), 0;
  if (!resbuf) return 0;
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    // Delimited names arrive with their quotes, so InitFromNames can tell them from regular ones
    // when it reads the list back.
    KelTempBuffer name(this, NameBuffer(i));
    if (!name.Get()) return 0;
    if (resbuf->AppendNew(kQdRtString) != 1 || resbuf->SetString(name.Get()) != 1) return 0;
  }
  return 1;
}

// ---- SQL texts -----------------------------------------------------------------

CTavUcStr* CKelDbRow::SqlText(bool where) {
  if (!mColumns) return nullptr;
  std::unique_ptr<CTavUcStr> out;
  // Like `complete` in InitColumns, this tells a body that gave up from one that ran to its end.
  bool printable = true;
  const bool ok = KelInClientFrame(this, nullptr, [&] {
    out.reset(new CTavUcStr);
    CTavUcStr literal;
    for (int32_t i = 0; i < ColumnCount(); ++i) {
      const CTavValue* v = ValueAt(i);
      if (where) {
        if (i > 0) out->Append(" AND ");
        mColumns->At(i).Name().Print(out.get());
        // In SQL a comparison with NULL is not true even for NULL, so such a column needs IS NULL.
        // A row with literals 1 and 2 around a NULL gives A=1 AND B IS NULL  AND C=2 as the
        // condition and 1,null,2 as the values.
        if (!v || v->IsNull()) {
          out->Append(" IS NULL ");
          continue;
        }
        out->Append("=");
      } else {
        if (i > 0) out->Append(",");
        if (!v) {
          out->Append(" NULL ");
          continue;
        }
        if (v->IsNull()) {
          out->Append("null");
          continue;
        }
      }
      // Native data prints as nothing and a non-finite real as a text that
      // is no literal: neither may reach a statement.
      literal.Empty();
      if (v->IsOpaque() || v->PrintLiteral(&literal) != 1) {
        printable = false;
        return;
      }
      out->Append(literal);
    }
  });
  if (!ok) return nullptr;
  // The 1/1 error is posted here because no condition was raised. In the case above it, the frame
  // has already recorded the failure.
  if (!printable) return PostError(1, 1, nullptr), nullptr;
  return out.release();
}

CTavUcStr* CKelDbRow::WhereText() { return SqlText(true); }

CTavUcStr* CKelDbRow::ValuesText() { return SqlText(false); }

CTavUcStr* CKelDbRow::ShownValuesText() {
  if (!mColumns) return nullptr;
  std::unique_ptr<CTavUcStr> out;
  const bool ok = KelInClientFrame(this, nullptr, [&] {
    out.reset(new CTavUcStr);
    CTavUcStr text;
    for (int32_t i = 0; i < ColumnCount(); ++i) {
      const CTavValue* v = ValueAt(i);
      if (i > 0) out->Append(", ");
      text.Empty();
      // Character values are shown as literals, the rest as plain text. This also serves as the
      // fallback when no literal can be printed: ValueText empties `text` first, so nothing of the
      // attempt remains. The result is for display, not for a statement.
      if (!v || v->IsNull()) text.Assign("NULL");
      else if (!v->IsCharacter() || v->PrintLiteral(&text) != 1) ValueText(v, &text);
      out->Append(text);
    }
  });
  return ok ? out.release() : nullptr;
}

int CKelDbRow::GetWhereText(char* buffer, int size) {
  if (!buffer || size < 1) return 0;
  buffer[0] = 0;
  std::unique_ptr<CTavUcStr> text(WhereText());
  if (!text) return 0;
  int fits = 0;
  KelInClientFrame(this, nullptr, [&] {
    // A cut condition would select other rows: it does not fit, or it is
    // not given at all.
    if (text->MbLength(TavActiveCharSet()) >= size) return;
    // Here the text is known to fit with its NUL, so WriteHost cuts nothing: with size 10, nine
    // bytes pass and ten were refused.
    WriteHost(*text, buffer, size);
    fits = 1;
  });
  if (!fits) buffer[0] = 0;
  return fits;
}

// ---- comparison ----------------------------------------------------------------

int CKelDbRow::CompareColumn(int32_t i, const CTavValue* value, int nullMode) {
  if (!Has(i)) return -2;
  const CTavValue* c = ValueAt(i);
  if (!c || !value) return -2;
  if (c->IsNull() || value->IsNull()) {
    // With nullMode 0 a NULL on either side matches any value, even one of a type that could not
    // be compared. Compare passes 1 instead.
    if (nullMode == 0) return 0;
    // Two NULLs are the same value of a row; a NULL and a value differ.
    if (c->IsNull() && value->IsNull()) return CompareValues(c, value) == -2 ? -2 : 0;
  }
  int result = -1;
  // A condition raised while comparing is recorded by the frame and answered with -1, the same
  // number as "less".
  if (!KelInClientFrame(this, nullptr, [&] { result = CompareValues(c, value); })) return -1;
  return result;
}
