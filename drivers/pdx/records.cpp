// Paradox driver: record forms, column blocks, condition values and BLOBs.
#include "drivers/pdx/records.h"

#include <cmath>
#include <cstring>
#include <typeinfo>

#include "drivers/pdx/diag.h"
#include "drivers/pdx/link.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/try.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/double.h"
#include "tav/values/ident.h"
#include "tav/values/integer.h"

namespace {

// SetKind indexes this table with the native code less kTavPdxBlobUnknown, so the entries must
// stay in the order of the codes, with one for each code up to kTavPdxBlobGraphic.
constexpr const char* kBlobNames[] = {"PDX_UNKNOWN", "PDX_MEMO", "PDX_BINARY", "PDX_FMTMEMO", "PDX_OLE",
                                      "PDX_GRAPHIC"};

int RaiseUnsupported() { return TavPdxRaiseDiag(kTavPdxDiagRequest, 10, "Unsupported data type"); }
int RaiseBadCondition() { return TavPdxRaiseDiag(kTavPdxDiagRequest, 11, "Unsupported data type in condition"); }

// The BLOB type number of a type letter; 0 for a letter that is no BLOB's.
int32_t BlobKind(uint8_t letter) {
  // The 0 for other letters lets callers tell "no BLOB" from a real kind; they put
  // kTavPdxBlobUnknown in its place before calling SetKind, which refuses codes outside its range.
  switch (letter) {
    case 'M': return 4001;
    case 'B': return 4002;
    case 'F': return 4003;
    case 'O': return 4004;
    case 'G': return 4005;
    default: return 0;
  }
}

}  // namespace

// Also serves as a test: TavPdxDecodeRecord lets a null field of such a letter pass as a
// placeholder, while a letter that gets nullptr here and is not otherwise handled there is an
// error.
const char* TavPdxUnservedType(uint8_t letter) {
  switch (letter) {
    case 'I': return "Long Integer";
    case 'L': return "Logical";
    case 'T': return "Time";
    case '@': return "Timestamp";
    case '+': return "Autoincrement";
    case 'Y': return "Bytes";
    case '#': return "BCD";
    default: return nullptr;
  }
}

namespace {

// A NUL-terminated text of the reply that ends within it: its bytes
// without the NUL.
const char* TakeText(CTavPdxReader* r, uint32_t* length) {
  const uint32_t left = r->Left();
  // Taking zero bytes gives the current position without moving, so the search for the NUL can be
  // bounded by what is left before anything is consumed.
  const uint8_t* at = r->Take(0);
  const void* nul = memchr(at, 0, left);
  if (!nul) {
    TavRaise(kTavPdxErrCommunication);
    return nullptr;
  }
  *length = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - at);
  // The NUL is consumed with the text: for "A25" and its NUL the length is 3 and the reader moves
  // on by 4.
  r->Take(*length + 1);
  return reinterpret_cast<const char*>(at);
}

CTavChar* NewChar(uint32_t length, const TavPdxTextForm& form) {
  // The value stays owned here until both settings are made, and only then passes to the caller,
  // who must delete it.
  auto c = std::make_unique<CTavChar>(length);
  if (form.mCharSetName.Length() > 0) c->SetCharacterSet(form.mCharSetName);
  c->SetCollation(form.mCollation);
  return c.release();
}

// The value standing for a column of type letter `letter` (the text of an
// "A" column's width is `width`) and its kept type code.
CTavValue* NewColumnValue(uint8_t letter, uint32_t width, const TavPdxTextForm& form, int32_t* type) {
  // Letters without a case of their own, the unserved types among them, come out as a BLOB column.
  // A table with such a column can therefore still be described; only the use of the column is
  // refused elsewhere.
  switch (letter) {
    case 'A':
      *type = kTavPdxColChar;
      return NewChar(width, form);
    case 'N':
    case '$':
      *type = kTavPdxColDouble;
      return new CTavDouble();
    case 'S':
      *type = kTavPdxColShort;
      return new CTavSmallint();
    case 'D':
      *type = kTavPdxColDate;
      return new CTavDate();
    default: {
      *type = kTavPdxColBlob;
      auto blob = std::make_unique<CTavPdxBlob>();
      const int32_t kind = BlobKind(letter);
      blob->SetKind(kind ? kind : kTavPdxBlobUnknown);
      return blob.release();
    }
  }
}

// The text of a character value as the connection's single-byte text.
std::string NarrowText(const CTavValue* value, const TavPdxTextForm& form) {
  CTavUcStr text;
  if (const auto* c = dynamic_cast<const CTavChar*>(value))
    text = c->Text();
  else
    value->GetString(&text);
  // Pad semantics: trailing blanks carry no meaning in a text compared or
  // stored.
  int32_t n = text.Length();
  while (n > 0 && text.Text()[n - 1] == u' ') --n;
  // The limit applies after the blanks are cut, so a short text padded far beyond kTavPdxMaxAlpha
  // is accepted, and a text of blanks only becomes the empty string.
  if (n > kTavPdxMaxAlpha) {
    TavRaise(kTavStringTruncation);
    return std::string();
  }
  // The length is asked for first so that the buffer fits exactly. The extra byte takes the
  // terminator of the conversion and is cut off again by the resize, so size() counts text bytes
  // only.
  const int32_t need = TavUcMbLengthStrict(text.Text(), n, form.mCharSet);
  std::string out(static_cast<size_t>(need) + 1, '\0');
  TavUcToMbStrict(out.data(), need + 1, text.Text(), n, form.mCharSet);
  out.resize(static_cast<size_t>(need));
  return out;
}

// Relies on the numeric type codes forming one unbroken range from kTavTypeNumeric to
// kTavTypeDouble.
bool IsNumericType(int32_t t) { return t >= kTavTypeNumeric && t <= kTavTypeDouble; }

void PutDouble(CTavPdxExchange* x, double d) {
  // The eight bytes go out as they lie in memory, with no reordering; CTavPdxReader::Double reads
  // them back in the same way.
  uint8_t b[8];
  memcpy(b, &d, 8);
  x->PutBytes(b, 8);
}

void PutDate(CTavPdxExchange* x, const CTavValue* value) {
  // The callers have checked the type code, but the fields can only be read from a CTavDate, so
  // the class itself is tested too.
  const auto* date = dynamic_cast<const CTavDate*>(value);
  if (!date) {
    RaiseUnsupported();
    return;
  }
  // Three 16-bit fields make the 6 bytes that ValueSize counts for a date; the two must change
  // together.
  x->PutU16(date->Year());
  x->PutU16(date->Month());
  x->PutU16(date->Day());
}

// The bytes one value of a write-form record takes after its marker; a
// value the column cannot take raises.
int32_t ValueSize(int32_t type, const CTavValue* value, const TavPdxTextForm& form, std::string* text) {
  const int32_t vt = value->TypeCode();
  switch (type) {
    case kTavPdxColChar:
      if (vt != kTavTypeChar && vt != kTavTypeVarchar) return RaiseUnsupported();
      *text = NarrowText(value, form);
      // Length field, text and NUL: "ABC" takes 2 + 3 + 1 = 6 bytes. The converted text is handed
      // back through `text`, so the writing pass need not convert it again.
      return 2 + static_cast<int32_t>(text->size()) + 1;
    case kTavPdxColShort:
    case kTavPdxColDouble:
      if (!IsNumericType(vt)) return RaiseUnsupported();
      // Only the type is checked here. Whether the number fits a short shows when
      // TavPdxEncodeRecord fetches it.
      return type == kTavPdxColShort ? 2 : 8;
    case kTavPdxColDate:
      // The type code covers more than dates, so the datetime code must confirm that the value is
      // a plain date.
      if (vt != kTavTypeDatetime || value->DatetimeCode() != kTavDtDate) return RaiseUnsupported();
      return 6;
    default:
      return RaiseUnsupported();
  }
}

}  // namespace

// --- CTavPdxReader ----------------------------------------------------------------

const uint8_t* CTavPdxReader::Take(uint32_t n) {
  // Compared with what is left instead of adding n to mPos, since the sum could wrap for a huge n.
  // The subtraction cannot, because mPos never passes mLength here.
  if (n > mLength - mPos) {
    TavRaise(kTavPdxErrCommunication);
    return nullptr;
  }
  const uint8_t* at = mData + mPos;
  mPos += n;
  return at;
}

uint8_t CTavPdxReader::U8() { return *Take(1); }

uint16_t CTavPdxReader::U16() {
  const uint8_t* p = Take(2);
  // Low byte first, whatever the machine's own order: the bytes 0x34 0x12 give 0x1234.
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t CTavPdxReader::U32() {
  const uint8_t* p = Take(4);
  // The top byte is widened to unsigned before the shift, as a value of 0x80 or more would
  // otherwise run into the sign bit of an int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

double CTavPdxReader::Double() {
  double d;
  memcpy(&d, Take(8), 8);
  return d;
}

// --- Column blocks -----------------------------------------------------------------

CTavColDscList* TavPdxParseColumns(CTavPdxReader* r, const TavPdxTextForm& form, std::vector<int32_t>* types,
                                   std::vector<uint8_t>* letters) {
  const uint16_t count = r->U16();
  // Each column takes at least five bytes: a count beyond the reply is no
  // column block (and no list of that size is made for it).
  if (count > r->Left() / 5) TavRaise(kTavPdxErrCommunication);
  auto list = std::make_unique<CTavColDscList>(count);
  // Both lists get their full size before the loop, which fills them by index; `letters` is
  // optional and may be null.
  types->assign(count, 0);
  if (letters) letters->assign(count, 0);
  for (int32_t i = 0; i < count; ++i) {
    r->U8();
    const uint8_t length = r->U8();
    if (length == 0) TavRaise(kTavPdxErrCommunication);
    const char* name = reinterpret_cast<const char*>(r->Take(length));
    // The counted length includes the NUL, which must be the last byte and the only one: length 3
    // holds "ID" and its NUL, and the name becomes "ID".
    if (name[length - 1] != 0 || memchr(name, 0, length - 1u)) TavRaise(kTavPdxErrCommunication);
    r->U8();
    uint32_t typeLength = 0;
    const char* type = TakeText(r, &typeLength);
    if (typeLength == 0) TavRaise(kTavPdxErrCommunication);
    uint32_t width = 0;
    if (type[0] == 'A') {
      // The text is "A" and one to three digits, so the sum below cannot overflow: "A25" gives 2,
      // then 2 * 10 + 5 = 25. The range check after the loop refuses 0 and anything above
      // kTavPdxMaxAlpha.
      if (typeLength < 2 || typeLength > 4) TavRaise(kTavPdxErrCommunication);
      for (uint32_t k = 1; k < typeLength; ++k) {
        if (type[k] < '0' || type[k] > '9') TavRaise(kTavPdxErrCommunication);
        width = width * 10 + uint32_t(type[k] - '0');
      }
      if (width < 1 || width > uint32_t(kTavPdxMaxAlpha)) TavRaise(kTavPdxErrCommunication);
    }
    CTavUcStr text;
    text.Assign(name, length - 1, form.mCharSet);
    // The name is folded to upper case and marked as not delimited, the form an SQL identifier
    // written without quotes has.
    text.MakeUpper();
    CTavIdent ident;
    ident.SetName(text);
    ident.SetDelimited(0);
    if (form.mCharSetName.Length() > 0) ident.SetCharSet(form.mCharSetName);
    if (letters) (*letters)[static_cast<size_t>(i)] = static_cast<uint8_t>(type[0]);
    std::unique_ptr<CTavValue> value(NewColumnValue(static_cast<uint8_t>(type[0]), width, form, &(*types)[i]));
    CTavColDsc& dsc = list->At(i);
    dsc.SetName(ident);
    dsc.SetOrdinal(i);
    // The loop keeps ownership of the value and destroys it at the end of this pass, unlike the
    // column list that TavPdxParseIndexes releases to its descriptor.
    dsc.SetType(value.get());
  }
  return list.release();
}

CTavIndexDscList* TavPdxParseIndexes(CTavPdxReader* r, const TavPdxTextForm& form) {
  const uint16_t count = r->U16();
  // An entry takes at least four bytes: the name's length, the letter and the two-byte count of
  // its column block. A larger count cannot be genuine, and no list is allocated for it.
  if (count > r->Left() / 4) TavRaise(kTavPdxErrCommunication);
  auto list = std::make_unique<CTavIndexDscList>(count);
  CTavIdent table;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t length = r->U8();
    const char* bytes = reinterpret_cast<const char*>(r->Take(length));
    // Index names are counted without a terminator, unlike the column names, so a NUL anywhere in
    // them is an error.
    if (memchr(bytes, 0, length)) TavRaise(kTavPdxErrCommunication);
    CTavUcStr text;
    text.Assign(bytes, length, form.mCharSet);
    text.MakeUpper();
    CTavIdent name;
    name.SetName(text);
    name.SetDelimited(0);
    // Every descriptor names the first index's name as its table's.
    if (i == 0) table = name;
    const uint8_t letter = r->U8();
    std::vector<int32_t> types;
    // The index's columns come as a block of the same form as a table's. The type codes it yields
    // are needed by the call but dropped here.
    std::unique_ptr<CTavColDscList> columns(TavPdxParseColumns(r, form, &types));
    CTavIndexDsc& dsc = list->At(i);
    dsc.SetName(name);
    dsc.SetTableName(table);
    dsc.SetUnique(letter == 'P' ? 1 : 0);
    dsc.SetColumns(columns.release());
  }
  return list.release();
}

// --- Records -----------------------------------------------------------------------

namespace {

// The value the previous row left for column `i` when it is a T (null
// otherwise): taken again, so that a scan makes no values per row.
template <typename T>
std::unique_ptr<T> Reused(TavPdxRow* spare, int32_t i) {
  // A first row has no previous values, so an index beyond the old row simply means that a new
  // value has to be made.
  if (static_cast<size_t>(i) >= spare->size()) return nullptr;
  std::unique_ptr<CTavValue>& v = (*spare)[static_cast<size_t>(i)];
  if (!v) return nullptr;
  const CTavValue& held = *v;
  // The exact class is required; an object of a derived class stays in the spare row and is
  // destroyed with it.
  if (typeid(held) != typeid(T)) return nullptr;
  return std::unique_ptr<T>(static_cast<T*>(v.release()));
}

}  // namespace

void TavPdxDecodeRecord(CTavPdxReader* r, int32_t columns, const TavPdxTextForm& form, CTavPdxLink* link,
                        uint32_t cursor, TavPdxRow* row) {
  const uint16_t count = r->U16();
  if (count != columns) TavRaise(kTavPdxErrCommunication);
  // The old values move aside and the new ones collect in `made`. If a field raises halfway, *row
  // is left empty rather than holding a mix of two records.
  TavPdxRow spare = std::move(*row);
  row->clear();
  TavPdxRow made;
  made.reserve(count);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t letter = r->U8();
    const uint8_t marker = r->U8();
    // A blank announces a value and '*' a null. The numeric and date fields of a null carry no
    // further bytes, so nothing may be read for them.
    if (marker != ' ' && marker != '*') TavRaise(kTavPdxErrCommunication);
    const bool present = marker == ' ';
    std::unique_ptr<CTavValue> value;
    switch (letter) {
      case 'N':
      case '$': {
        std::unique_ptr<CTavDouble> d = Reused<CTavDouble>(&spare, i);
        if (!d) d = std::make_unique<CTavDouble>();
        if (present) d->SetDouble(r->Double());
        value = std::move(d);
        break;
      }
      case 'A': {
        // The width is sent even for a null, so it is read before `present` is looked at; skipping
        // it would put every later field out of step.
        const uint16_t width = r->U16();
        if (width < 1 || width > kTavPdxMaxAlpha + 1) TavRaise(kTavPdxErrCommunication);
        // The width counts the NUL: 26 stands for a column of 25. A width of 1 still gets a value
        // of length 1, so no zero-length character value is made.
        const uint32_t length = width > 1 ? width - 1u : 1u;
        std::unique_ptr<CTavChar> c = Reused<CTavChar>(&spare, i);
        // The class alone is not enough for reuse here: a value of another length is replaced.
        if (!c || c->Length() != static_cast<int32_t>(length)) c.reset(NewChar(length, form));
        if (present) {
          const char* text = reinterpret_cast<const char*>(r->Take(width));
          // The text ends at its first NUL, which must lie inside the field; bytes after it are
          // consumed but ignored.
          const void* nul = memchr(text, 0, width);
          if (!nul) TavRaise(kTavPdxErrCommunication);
          c->SetBytes(text, int32_t(static_cast<const char*>(nul) - text), form.mCharSet);
        }
        value = std::move(c);
        break;
      }
      case 'D': {
        std::unique_ptr<CTavDate> d = Reused<CTavDate>(&spare, i);
        if (!d) d = std::make_unique<CTavDate>();
        if (present) {
          // Separate declarators are evaluated from left to right, as the wire order demands.
          // Written as arguments of SetDate, the three reads could happen in any order.
          const uint16_t y = r->U16(), m = r->U16(), day = r->U16();
          d->SetDate(y, m, day);
        }
        value = std::move(d);
        break;
      }
      case 'S': {
        std::unique_ptr<CTavSmallint> s = Reused<CTavSmallint>(&spare, i);
        if (!s) s = std::make_unique<CTavSmallint>();
        if (present) s->SetShort(r->I16());
        value = std::move(s);
        break;
      }
      default: {
        const int32_t kind = BlobKind(letter);
        // A type the driver does not serve is never bound (BindColumn
        // refuses it): its field only holds its place in the row.
        const bool unserved = !kind && !present && TavPdxUnservedType(letter);
        // A null of an unserved type passes as a placeholder; the same type with a value, or an
        // unknown letter, is refused, since the length of its data is not known here.
        if (!kind && !unserved) RaiseUnsupported();
        auto blob = std::make_unique<CTavPdxBlob>();
        blob->SetKind(kind ? kind : kTavPdxBlobUnknown);
        // The record holds no BLOB data. The value only remembers link, cursor and column, and
        // DataSize and GetData ask for the rest when called.
        blob->SetSource(link, cursor, i);
        value = std::move(blob);
        break;
      }
    }
    // Done once for all types after the switch, because a reused value may still hold what the
    // previous row put there.
    if (!present) value->SetNull();
    made.push_back(std::move(value));
  }
  *row = std::move(made);
}

void TavPdxEncodeRecord(CTavPdxExchange* x, const std::vector<int32_t>& types, CTavValue* const* values,
                        const TavPdxTextForm& form, bool insert) {
  // Two passes: the first checks types, converts texts and adds up the size, the second writes. A
  // wrong type, an overlong text or an oversized record is thus found before a byte is put; the
  // range of a short is checked only while writing.
  const size_t n = types.size();
  std::vector<std::string> texts(n);
  int32_t size = 0;
  for (size_t i = 0; i < n; ++i) {
    const CTavValue* v = values ? values[i] : nullptr;
    size += 1;
    if (types[i] == kTavPdxColBlob) {
      // An insert takes no BLOB but a null one. Otherwise an opaque value of a known kind is let
      // through, yet the record still carries only '*' for it, never its data.
      if (v && !v->IsNull() && (insert || !v->IsOpaque() || v->NativeCode() <= kTavPdxBlobUnknown ||
                                v->NativeCode() > kTavPdxBlobGraphic))
        RaiseUnsupported();
      continue;
    }
    if (!v || v->IsNull()) continue;
    size += ValueSize(types[i], v, form, &texts[i]);
  }
  // For a short, the text "ABC" and a null the size is (1 + 2) + (1 + 6) + 1 = 11. Both passes
  // must agree on it, so a new column type has to be added to each.
  if (!x->Fits(size)) TavPdxRaiseDiag(kTavPdxDiagRequest, 111, "Transmit buffer size exceeded");
  for (size_t i = 0; i < n; ++i) {
    const CTavValue* v = values ? values[i] : nullptr;
    if (types[i] == kTavPdxColBlob || !v || v->IsNull()) {
      x->PutU8('*');
      continue;
    }
    x->PutU8(' ');
    switch (types[i]) {
      case kTavPdxColChar:
        x->PutU16(static_cast<uint16_t>(texts[i].size() + 1));
        // The byte after the text is the terminator that c_str() guarantees, so text and NUL go
        // out in one piece.
        x->PutBytes(texts[i].c_str(), static_cast<int32_t>(texts[i].size()) + 1);
        break;
      case kTavPdxColShort: {
        int16_t s = 0;
        // The numeric type passed the first pass, but a value that cannot be had as a short raises
        // here instead of being stored altered.
        if (!v->GetShort(&s)) TavRaise(kTavStringTruncation);
        x->PutU16(static_cast<uint16_t>(s));
        break;
      }
      case kTavPdxColDouble: {
        double d = 0;
        v->GetDouble(&d);
        PutDouble(x, d);
        break;
      }
      default:
        PutDate(x, v);
        break;
    }
  }
}

void TavPdxEncodeValue(CTavPdxExchange* x, int32_t type, const CTavValue* value, const TavPdxTextForm& form) {
  // One comparison value is written without the marker byte that a record field has, and a wrong
  // type is reported as a bad condition rather than as an unsupported type.
  const int32_t vt = value->TypeCode();
  switch (type) {
    case kTavPdxColChar: {
      if (vt != kTavTypeChar && vt != kTavTypeVarchar) {
        RaiseBadCondition();
        return;
      }
      const std::string text = NarrowText(value, form);
      x->PutU16(static_cast<uint16_t>(text.size() + 1));
      x->PutBytes(text.c_str(), static_cast<int32_t>(text.size()) + 1);
      return;
    }
    case kTavPdxColShort:
    case kTavPdxColDouble: {
      double d = 0;
      // Both numeric columns go through a double; NaN and infinity are refused, which also keeps
      // the conversion to a short below well defined.
      if (!IsNumericType(vt) || !value->GetDouble(&d) || !std::isfinite(d)) {
        RaiseBadCondition();
        return;
      }
      if (type == kTavPdxColDouble) {
        PutDouble(x, d);
        return;
      }
      // The companion compares a short field with a short: a value it
      // cannot hold exactly would compare as another.
      if (d != std::trunc(d) || d < -32767 || d > 32767) {
        // So 2.5, 40000 and -32768 are all refused, while -32767 and 32767 pass.
        RaiseBadCondition();
        return;
      }
      // The checks above make the conversion exact; a negative number travels as its two's
      // complement, -2 as 0xFFFE.
      x->PutU16(static_cast<uint16_t>(static_cast<int16_t>(d)));
      return;
    }
    case kTavPdxColDate:
      if (vt != kTavTypeDatetime || value->DatetimeCode() != kTavDtDate) {
        RaiseBadCondition();
        return;
      }
      PutDate(x, value);
      return;
    default:
      RaiseBadCondition();
  }
}

// --- CTavPdxBlob -------------------------------------------------------------------

CTavPdxBlob::CTavPdxBlob() {
  // A new BLOB is not null but has no source yet, so its size reads as 0 until SetSource names a
  // link.
  SetKind(kTavPdxBlobUnknown);
  SetNotNull();
}

// The copy shares the source: it refers to the same link, cursor and column, and no BLOB bytes are
// copied.
CTavPdxBlob::CTavPdxBlob(const CTavPdxBlob& other)
    : CTavOpaque(other), mLink(other.mLink), mCursor(other.mCursor), mColumn(other.mColumn) {}

void CTavPdxBlob::SetKind(int32_t native) {
  // The range check also guards the index into kBlobNames below.
  if (native < kTavPdxBlobUnknown || native > kTavPdxBlobGraphic) {
    TavPdxRaiseDiag(kTavPdxDiagRequest, 14, "Unknown Paradox BLOB type");
    return;
  }
  SetNativeCode(native);
  SetTypeName(CTavUcStr(kBlobNames[native - kTavPdxBlobUnknown]));
}

CTavValue* CTavPdxBlob::Clone() const { return new CTavPdxBlob(*this); }

int CTavPdxBlob::Assign(const CTavValue* source) {
  // The base class decides first whether the value can be taken; if not, the present source stays
  // as it is.
  if (!CTavOpaque::Assign(source)) return 0;
  // Only another Paradox BLOB brings a source along. After any other value the old one is dropped,
  // so that reads cannot return data of the BLOB held before.
  const auto* blob = dynamic_cast<const CTavPdxBlob*>(source);
  if (blob)
    SetSource(blob->mLink, blob->mCursor, blob->mColumn);
  else
    SetSource(nullptr, 0, 0);
  return 1;
}

int32_t CTavPdxBlob::DataSize() const {
  // Without a link or for a null the answer is 0 and no request is sent. Otherwise each call asks
  // the companion again, as nothing is kept.
  if (!mLink || IsNull()) return 0;
  CTavPdxExchange x(mLink);
  x.Begin(mCursor);
  x.PutU8(static_cast<uint8_t>(mColumn));
  x.Send(kTavPdxReqBlobLength);
  return static_cast<int32_t>(x.GetU32());
}

int32_t CTavPdxBlob::GetData(uint8_t* buffer, int32_t offset, int32_t size) const {
  // Unusable arguments end here, before the BLOB is opened, so there is nothing to close.
  if (!mLink || IsNull() || !buffer || size < 1 || offset < 0) return 0;
  CTavPdxExchange x(mLink);
  x.Begin(mCursor);
  x.PutU8(static_cast<uint8_t>(mColumn + 1));
  x.PutU32(static_cast<uint32_t>(offset));
  x.PutU32(static_cast<uint32_t>(size));
  // Sent outside the guarded part: if the open itself raises, the condition goes straight to the
  // caller and no close follows.
  x.Send(kTavPdxReqBlobOpen);
  int32_t copied = 0;
  TavConditionCode failed = 0;
  TavTry(
      [&] {
        // The BLOB comes piece by piece, one request each. With a size of 100 and pieces of 60
        // bytes, the first gives 60 and the second only 40.
        while (copied < size) {
          x.Begin(mCursor);
          x.Send(kTavPdxReqBlobPiece);
          CTavPdxReader r = x.Rest();
          const uint16_t n = r.U16();
          if (n > r.Left()) TavRaise(kTavPdxErrCommunication);
          // A piece may hold more than is still asked for: only that is taken.
          const int32_t take = n < size - copied ? n : size - copied;
          memcpy(buffer + copied, r.Take(n), static_cast<size_t>(take));
          copied += take;
          // A piece no longer than kTavPdxLastPiece is the last one, so the read may end with
          // fewer bytes than were asked for.
          if (n <= kTavPdxLastPiece) break;
        }
        return 1;
      },
      [&](TavConditionCode code) { return failed = code, 0; });
  // The read is ended whatever happened; a failed piece is not a short BLOB.
  TavQuietly([&] {
    x.Begin(mCursor);
    x.Send(kTavPdxReqBlobClose);
  });
  if (failed) TavRaise(failed);
  return copied;
}
