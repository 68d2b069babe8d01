// Paradox driver: CREATE TABLE, DROP TABLE, CREATE INDEX and DROP INDEX as
// requests 2, 3, 6 and 7. Every name and size is checked while the payload
// is built, so a refused statement sends nothing.
#include <cstring>

#include "drivers/pdx/dbms.h"
#include "drivers/pdx/diag.h"
#include "drivers/pdx/link.h"
#include "drivers/pdx/names.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/try.h"
#include "tav/sql/eval/cast.h"
#include "tav/sql/parse/names.h"
#include "tav/sql/parse/schemastmt.h"
#include "tav/values/value.h"

namespace {

// Column names take at most this many bytes.
constexpr int32_t kMaxColumnName = 25;
// CHARACTER columns hold at most this many characters.
constexpr int32_t kMaxAlphaWidth = 255;
// The part of an index name before its number suffix (the table's name).
constexpr int32_t kMaxIndexBase = 8;
// Secondary index numbers below this.
constexpr int32_t kIndexNumbers = 256;
// 22026 string data, length mismatch.
constexpr TavConditionCode kLengthMismatch = 0x221A;

// A column name into `out` (kMaxColumnName + 1 bytes) in the connection's
// character set; (2, 110) when it is longer.
int32_t ColumnName(const CTavUcStr& name, CTavCharSet* set, char* out) {
  if (name.MbLengthStrict(set) > kMaxColumnName) {
    const TavPdxNarrowName narrow(name);
    TavPdxRaiseDiag(kTavPdxDiagRequest, 110, "Column name exceeds 25 symbols", narrow.Text());
    return 0;
  }
  return name.ToMbStrict(out, kMaxColumnName + 1, set);
}

// A counted name: 8-bit length + 1, the bytes, NUL.
void PutName(CTavPdxExchange* x, const char* bytes, int32_t n) {
  x->PutU8(static_cast<uint8_t>(n + 1));
  x->PutBytes(bytes, n);
  x->PutU8(0);
}

void PutColumnName(CTavPdxExchange* x, const CTavUcStr& name, CTavCharSet* set) {
  char bytes[kMaxColumnName + 1];
  const int32_t n = ColumnName(name, set, bytes);
  PutName(x, bytes, n);
}

// The Paradox type text of a column's data type: "A<width>", "N", "S" or
// "D"; (2, 2) for any other type, 0x221A for a CHARACTER wider than 255.
int32_t TypeText(const CTavNodeColumnDef& column, char* out) {
  auto* cast = dynamic_cast<CTavNodeCastType*>(column.DataType());
  const CTavValue* type = cast ? cast->TargetType() : nullptr;
  if (type) {
    switch (type->TypeCode()) {
      case kTavTypeChar:
      case kTavTypeVarchar: {
        const int32_t width = type->Length();
        if (width > kMaxAlphaWidth) {
          TavRaise(kLengthMismatch);
          return 0;
        }
        out[0] = 'A';
        int32_t n = 1;
        if (width >= 100) out[n++] = static_cast<char>('0' + width / 100);
        if (width >= 10) out[n++] = static_cast<char>('0' + width / 10 % 10);
        out[n++] = static_cast<char>('0' + width % 10);
        out[n] = '\0';
        return n;
      }
      case kTavTypeNumeric:
      case kTavTypeDecimal:
      case kTavTypeInteger:
      case kTavTypeFloat:
      case kTavTypeReal:
      case kTavTypeDouble:
        strcpy(out, "N");
        return 1;
      case kTavTypeSmallint:
        strcpy(out, "S");
        return 1;
      case kTavTypeDatetime:
        if (type->DatetimeCode() == kTavDtDate) {
          strcpy(out, "D");
          return 1;
        }
        break;
      default:
        break;
    }
  }
  const TavPdxNarrowName narrow(column.Name().Name());
  TavPdxRaiseDiag(kTavPdxDiagRequest, 2, "Unsupported data type in column %s", narrow.Text());
  return 0;
}

// Where an index name's number suffix begins: the first "_" followed only
// by one or more digits up to the end; -1 when there is none.
int32_t SuffixAt(const CTavUcStr& name) {
  const int32_t n = name.Length();
  for (int32_t i = 0; i < n; ++i) {
    if (*name.At(i) != u'_') continue;
    bool digits = i + 1 < n;
    for (int32_t k = i + 1; k < n && digits; ++k) digits = *name.At(k) >= u'0' && *name.At(k) <= u'9';
    if (digits) return i;
  }
  return -1;
}

int RaiseInvalidIndexName() { return TavPdxRaiseDiag(kTavPdxDiagRequest, 6, "Invalid index name"); }
int RaiseInvalidSecondaryName() { return TavPdxRaiseDiag(kTavPdxDiagRequest, 3, "Invalid secondary index name"); }

// Cuts the path the exchange holds at `pathAt` (its length word) before
// the "_" at unit `underscore` of `index`, the path's last name: that byte
// becomes the path's NUL, the length word shrinks to match, and the write
// position follows.
void CutPath(CTavPdxExchange* x, int32_t pathAt, const CTavUcStr& index, int32_t underscore, CTavCharSet* set) {
  CTavUcStr head;
  head.Assign(index, underscore);
  const uint8_t* word = x->At(pathAt);
  const int32_t length = word[0] | (word[1] << 8);  // text + 1
  const int32_t nameStart = pathAt + 2 + (length - 1) - index.MbLengthStrict(set);
  const int32_t cut = nameStart + head.MbLengthStrict(set);
  *x->At(cut) = 0;
  const int32_t newLength = cut - (pathAt + 2) + 1;
  *x->At(pathAt) = static_cast<uint8_t>(newLength);
  *x->At(pathAt + 1) = static_cast<uint8_t>(newLength >> 8);
  x->Truncate(cut + 1);
}

}  // namespace

int CTavPdxDbms::CreateTable(CTavNode* node) {
  auto* statement = dynamic_cast<CTavNodeCreateTable*>(node);
  if (!statement || !statement->TableName()) return TavRaise(kTavErrNullArgument);
  if (!Link()) return TavRaise(kTavErrInternal);
  return TavGuarded([&] {
    const CTavNodeQualifiedName& name = *statement->TableName();
    const int32_t count = statement->ColumnCount();
    CTavPdxExchange x(Link());
    Enter(&x);
    x.Begin();
    PutPath(&x, name.Catalog().Name(), name.Schema().Name(), name.Name().Name(), kTavPdxTableNameSize);
    x.PutU16(static_cast<uint16_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      CTavNodeColumnDef* column = statement->ColumnDef(i);
      if (!column) return TavRaise(kTavErrNullArgument);
      char bytes[kMaxColumnName + 1];
      const int32_t n = ColumnName(column->Name().Name(), CharSet(), bytes);
      if (!x.Fits(n + 7)) return TavPdxRaiseDiag(kTavPdxDiagRequest, 111, "Transmit buffer size exceeded");
      char type[8];
      const int32_t t = TypeText(*column, type);
      PutName(&x, bytes, n);
      PutName(&x, type, t);
    }
    // Defaults and constraints have no place in the request: not sent.
    x.Send(kTavPdxReqCreateTable);
    return 1;
  });
}

int CTavPdxDbms::DropTable(CTavNode* node) {
  auto* statement = dynamic_cast<CTavNodeDrop*>(node);
  if (!statement || !statement->Name()) return TavRaise(kTavErrNullArgument);
  if (!Link()) return TavRaise(kTavErrInternal);
  return TavGuarded([&] {
    const CTavNodeQualifiedName& name = *statement->Name();
    CTavPdxExchange x(Link());
    Enter(&x);
    x.Begin();
    PutPath(&x, name.Catalog().Name(), name.Schema().Name(), name.Name().Name(), kTavPdxTableNameSize);
    x.Send(kTavPdxReqDropTable);
    return 1;
  });
}

int CTavPdxDbms::CreateIndex(CTavNode* node) {
  auto* statement = dynamic_cast<CTavNodeCreateIndex*>(node);
  if (!statement || !statement->IndexName() || !statement->TableName() || !statement->Columns())
    return TavRaise(kTavErrNullArgument);
  if (!Link()) return TavRaise(kTavErrInternal);
  return TavGuarded([&] {
    const CTavNodeQualifiedName& table = *statement->TableName();
    const CTavUcStr& index = statement->IndexName()->Name().Name();
    const CTavNodeIdentList& columns = *statement->Columns();
    CTavPdxExchange x(Link());
    Enter(&x);
    x.Begin();
    const int32_t pathAt =
        PutPath(&x, table.Catalog().Name(), table.Schema().Name(), index, kTavPdxIndexNameSize);
    const int32_t suffix = SuffixAt(index);
    const int32_t base = suffix < 0 ? index.Length() : suffix;
    if (base < 1 || base > kMaxIndexBase) return RaiseInvalidIndexName();
    if (suffix >= 0) {
      int32_t number = 0;
      for (int32_t i = suffix + 1; i < index.Length(); ++i) {
        const int32_t digit = *index.At(i) - u'0';
        if (digit == 0) return RaiseInvalidSecondaryName();
        number = number * 10 + digit;
        if (number >= kIndexNumbers) return RaiseInvalidIndexName();
      }
      if (columns.Count() > 1)
        return TavPdxRaiseDiag(kTavPdxDiagRequest, 5, "Too many columns in secondary index");
      if (statement->IsUnique()) return TavPdxRaiseDiag(kTavPdxDiagRequest, 4, "Secondary index can't be unique");
      if (columns.Count() < 1 || !columns.At(0)) return TavRaise(kTavErrNullArgument);
      CutPath(&x, pathAt, index, suffix, CharSet());
      x.PutU8('S');
      x.PutU16(static_cast<uint16_t>(number));
      PutColumnName(&x, columns.At(0)->Name(), CharSet());
    } else {
      if (!statement->IsUnique()) return TavPdxRaiseDiag(kTavPdxDiagRequest, 7, "Err Primary index must be unique");
      x.PutU8('P');
      x.PutU16(static_cast<uint16_t>(columns.Count()));
      for (int32_t i = 0; i < columns.Count(); ++i) {
        if (!columns.At(i)) return TavRaise(kTavErrNullArgument);
        PutColumnName(&x, columns.At(i)->Name(), CharSet());
      }
    }
    x.Send(kTavPdxReqCreateIndex);
    return 1;
  });
}

int CTavPdxDbms::DropIndex(CTavNode* node) {
  auto* statement = dynamic_cast<CTavNodeDrop*>(node);
  if (!statement || !statement->Name()) return TavRaise(kTavErrNullArgument);
  if (!Link()) return TavRaise(kTavErrInternal);
  return TavGuarded([&] {
    const CTavNodeQualifiedName& name = *statement->Name();
    const CTavUcStr& index = name.Name().Name();
    CTavPdxExchange x(Link());
    Enter(&x);
    x.Begin();
    const int32_t pathAt = PutPath(&x, name.Catalog().Name(), name.Schema().Name(), index, kTavPdxIndexNameSize);
    const int32_t underscore = index.Find(u'_');
    const int32_t base = underscore < 0 ? index.Length() : underscore;
    if (base < 1 || base > kMaxIndexBase) return RaiseInvalidIndexName();
    int32_t number = -1;
    if (underscore >= 0) {
      if (underscore + 1 >= index.Length()) return RaiseInvalidSecondaryName();
      number = 0;
      for (int32_t i = underscore + 1; i < index.Length(); ++i) {
        const char16_t c = *index.At(i);
        if (c < u'0' || c > u'9') return RaiseInvalidSecondaryName();
        number = number * 10 + (c - u'0');
        // No index of such a number is ever made; cut to 16 bits it would
        // name another one.
        if (number >= kIndexNumbers) return RaiseInvalidIndexName();
      }
      CutPath(&x, pathAt, index, underscore, CharSet());
    }
    x.PutU16(static_cast<uint16_t>(static_cast<int16_t>(number)));
    x.Send(kTavPdxReqDropIndex);
    return 1;
  });
}
