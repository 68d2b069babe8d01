// FoxPro driver: CREATE TABLE (a new .dbf and .fpt), DROP TABLE (the table's
// files, only inside its schema directory) and CREATE INDEX (a tag of the
// structural .cdx built from every record through an exclusive work table).
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "drivers/fox/cdxset.h"
#include "drivers/fox/connection.h"
#include "drivers/fox/diag.h"
#include "drivers/fox/indexexpr.h"
#include "drivers/fox/keyplan.h"
#include "drivers/fox/module.h"
#include "drivers/fox/table.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "tav/sql/eval/cast.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/sql/parse/schemastmt.h"
#include "tav/values/bit.h"
#include "tav/values/double.h"
#include "tav/values/value.h"

namespace {

// A unique index over data that already holds a key twice (SQLSTATE 23000).
constexpr TavConditionCode kUniqueViolation = 0x2300;
// Table names longer than this cannot be opened (5/10).
constexpr int32_t kMaxTableName = 8;
// Bytes of a new memo file, and its block size.
constexpr int32_t kMemoFileSize = 512;
constexpr uint32_t kMemoBlockSize = 64;
// The header flag byte that says "the table has a structural index".
constexpr int32_t kStructuralFlagOffset = 28;

void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// The narrow name for a message argument, at most `limit` bytes.
std::vector<char> Argument(const CTavUcStr& name, int32_t limit) {
  std::vector<char> out(size_t(limit) + 1, '\0');
  int32_t n = name.ToMb(out.data(), limit);
  out[size_t(n < limit ? n : limit)] = '\0';
  return out;
}

void AppendNumber(CTavUcStr& text, int32_t value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits - 1, value).ptr;
  *end = '\0';
  text.Append(digits);
}

bool IsUpperCase(const CTavUcStr& name) {
  CTavUcStr upper(name);
  upper.MakeUpper();
  return upper.Compare(name) == 0;
}

// One SQL column type as .dbf field type, length and decimals; any type
// the format has no field for raises 0x0A00.
void MapType(const CTavNode* dataType, int32_t* type, int32_t* length, int32_t* scale) {
  auto* cast = dynamic_cast<const CTavNodeCastType*>(dataType);
  const CTavValue* t = cast ? const_cast<CTavNodeCastType*>(cast)->TargetType() : nullptr;
  if (!t) {
    TavRaise(kTavErrFeatureNotSupported);  // a domain, or no type at all
    return;
  }
  *length = 0;
  *scale = 0;
  switch (t->TypeCode()) {
    case kTavTypeChar:
    case kTavTypeVarchar:
      if (t->Length() < kTavFoxMaxCharLength + 1) {
        *type = kTavFoxColChar;
        *length = t->Length();
      } else {
        *type = kTavFoxColMemo;
      }
      return;
    case kTavTypeNumeric:
    case kTavTypeDecimal:
      *type = kTavFoxColNumeric;
      *scale = t->Scale();
      // Room for the sign, and for the point when there are decimals.
      *length = t->Precision() + (*scale > 0 ? 2 : 1);
      return;
    case kTavTypeInteger:
      *type = kTavFoxColNumeric;
      *length = 12;
      return;
    case kTavTypeSmallint:
      *type = kTavFoxColNumeric;
      *length = 6;
      return;
    case kTavTypeFloat:
    case kTavTypeReal:
    case kTavTypeDouble:
      *type = kTavFoxColNumeric;
      *length = 20;
      *scale = 8;
      return;
    case kTavTypeDatetime:
      if (t->DatetimeCode() == kTavDtDate) {
        *type = kTavFoxColDate;
        return;
      }
      break;
    case kTavTypeBit:
    case kTavTypeBitVarying:
      *type = kTavFoxColGeneral;
      return;
    default:
      break;
  }
  TavRaise(kTavErrFeatureNotSupported);
}

char TypeLetter(int32_t type) {
  switch (type) {
    case kTavFoxColChar: return 'C';
    case kTavFoxColNumeric: return 'N';
    case kTavFoxColLogical: return 'L';
    case kTavFoxColDate: return 'D';
    case kTavFoxColMemo: return 'M';
    default: return 'G';
  }
}

// Writes the files of a new table with `layout` (computed) as `table` of
// `schema`: the .dbf with an empty record area, and the .fpt of 512 bytes
// when the layout has M or G columns. Refusals (5/6 and the bad-name code
// for the name, 5/10 over 8 characters, 5/9 when the .dbf or a structural
// .cdx of that name exists, 5/24 for a character set without a code page)
// come before any file is made; a failure after that deletes the files
// this call made. Answers 1.
int TavFoxWriteNewTable(CTavFoxDbms* dbms, CTavFoxSchema* schema, const CTavUcStr& table,
                        const CTavFoxColumnList& layout, CTavCharSet* namesCharSet) {
  CTavUcStr dbfPath;
  dbms->TavFoxTablePath(schema, table, ".dbf", &dbfPath);
  std::vector<char> arg = Argument(table, 127);
  // Opening reads only names of up to 8 characters: a longer one would make
  // a table that can never be used.
  if (table.Length() > kMaxTableName)
    return TavFoxRaiseDiag(kTavFoxDiagConn, 10, "Table name can not be longer than 8 characters", arg.data());
  // A structural index left without its table would be mounted by the new
  // one, its keys pointing at records that do not exist: refused as well.
  CTavUcStr cdxPath;
  dbms->TavFoxTablePath(schema, table, ".cdx", &cdxPath);
  if (TavFileExists(dbfPath) || TavFileExists(cdxPath))
    return TavFoxRaiseDiag(kTavFoxDiagConn, 9, "Table already exists");
  CTavUcStr fptPath;
  dbms->TavFoxTablePath(schema, table, ".fpt", &fptPath);
  // An update file a killed writer left beside a table dropped since is
  // not the new table's.
  CTavUcStr updPath;
  dbms->TavFoxTablePath(schema, table, ".upd", &updPath);
  if (TavFileExists(updPath)) TavDeleteFile(updPath);

  const char* setName = namesCharSet ? TavCharSetName(namesCharSet) : TavActiveCharSetName();
  const int32_t codePage = TavFoxCodePageByte(setName ? setName : "");
  if (codePage < 0) return 0;

  // The whole .dbf: header, descriptors, header end, end-of-data mark.
  const int32_t n = layout.ColumnCount();
  const int32_t size = kTavFoxDbfHeaderSize * n + kTavFoxDbfHeaderSize + 2;
  std::vector<uint8_t> image(size_t(size), 0);
  const bool memo = layout.HasMemo() != 0;
  image[0] = memo ? kTavFoxDbfMemo : kTavFoxDbfPlain;
  // Bytes 1-3: the date of creation (year - 1900, month, day; UTC, as the
  // table's own updates write it). Zero bytes make other readers refuse it.
  using namespace std::chrono;
  const year_month_day today{floor<days>(system_clock::now())};
  int32_t year = int32_t(today.year()) - 1900;
  image[1] = uint8_t(year < 0 ? 0 : year > 255 ? 255 : year);
  image[2] = uint8_t(unsigned(today.month()));
  image[3] = uint8_t(unsigned(today.day()));
  PutLe16(&image[8], uint32_t(size - 1));
  PutLe16(&image[10], uint32_t(layout.RecordLength()));
  image[29] = uint8_t(codePage);
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* d = &image[size_t(kTavFoxDbfHeaderSize * (i + 1))];
    CTavUcStr name;
    layout.ColumnName(i, name);
    char bytes[kTavFoxMaxColumnName + 2];
    int32_t length = name.ToMb(bytes, kTavFoxMaxColumnName + 1, namesCharSet);
    if (length > kTavFoxMaxColumnName) length = kTavFoxMaxColumnName;
    std::memcpy(d, bytes, size_t(length));
    d[11] = uint8_t(TypeLetter(layout.ColumnType(i)));
    d[16] = uint8_t(layout.ColumnLength(i));
    d[17] = uint8_t(layout.ColumnScale(i));
  }
  image[size_t(size - 2)] = kTavFoxDbfHeaderEnd;
  image[size_t(size - 1)] = kTavFoxDbfEndMark;

  uint8_t memoImage[kMemoFileSize] = {};
  PutBe32(memoImage, uint32_t(kMemoFileSize) / kMemoBlockSize);  // next free block
  PutBe32(memoImage + 4, kMemoBlockSize);

  CTavFile dbf;
  CTavFile fpt;
  bool madeDbf = false;
  bool madeFpt = false;
  return TavTry(
      [&] {
        // Created only when new: another creator racing past the existence
        // check fails here instead of emptying the other's table. A memo
        // file without its table is left over and may be replaced.
        dbf.Open(dbfPath, kTavFileReadWrite | kTavFileCreateNew | kTavFileExclusive);
        madeDbf = true;
        if (memo) {
          fpt.Open(fptPath, kTavFileReadWrite | kTavFileCreate | kTavFileExclusive);
          madeFpt = true;
        }
        dbf.Write(image.data(), size);
        if (memo) fpt.Write(memoImage, kMemoFileSize);
        if (memo) fpt.Close();
        dbf.Close();
        return 1;
      },
      [&](TavConditionCode code) {
        TavQuietly([&] {
          if (fpt.IsOpen()) fpt.Close();
        });
        TavQuietly([&] {
          if (dbf.IsOpen()) dbf.Close();
        });
        if (madeFpt) TavQuietly([&] { TavDeleteFile(fptPath); });
        if (madeDbf) TavQuietly([&] { TavDeleteFile(dbfPath); });
        return TavRethrow(code), 0;
      });
}

// True when `path` (an existing file) resolves, links followed, to a file
// inside `directory` (a full path ending in '/') that may be deleted as an
// index file: not a directory, and not a table's .dbf, .fpt or profile.
bool IsDeletableIndexFile(const CTavUcStr& path, const CTavUcStr& directory) {
  CTavUcStr full;
  // The caller saw the file exist: a failure here is a race, and skips it.
  if (!TavTry([&] { return TavFullPath(path, &full); }, [](TavConditionCode) { return 0; })) return false;
  const int32_t n = directory.Length();
  const int32_t length = full.Length();
  if (n == 0 || length <= n) return false;
  if (std::memcmp(full.Text(), directory.Text(), size_t(n) * sizeof(char16_t)) != 0) return false;
  if (full.Text()[length - 1] == u'/') return false;  // a directory
  if (length >= 4) {
    CTavUcStr extension(full.Text() + length - 4);
    for (const char* table : {".dbf", ".fpt", ".ini"})
      if (extension.CompareNoCase(table) == 0) return false;
  }
  return true;
}

void DeleteIfExists(const CTavUcStr& path) {
  if (TavFileExists(path)) TavDeleteFile(path);
}

// The key of the current row of a key plan, as bytes without trailing pad
// bytes (character keys) or as the number (numeric and date keys).
struct PlanKey {
  std::vector<uint8_t> mBytes;
  double mNumber = 0;
};

void ReadPlanKey(CTavRowList& rows, bool numeric, uint8_t pad, CTavBit& bits, CTavDouble& number,
                 PlanKey* out) {
  if (numeric) {
    rows.GetValue(0, &number);
    number.GetDouble(&out->mNumber);
    return;
  }
  rows.GetValue(0, &bits);
  int32_t bitCount = bits.DisplayLength();
  if (bitCount < 0) bitCount = 0;
  out->mBytes.assign(size_t((bitCount + 7) / 8), 0);
  int32_t got = 0;
  if (bitCount > 0) bits.GetBinary(out->mBytes.data(), bitCount, &got);
  while (!out->mBytes.empty() && out->mBytes.back() == pad) out->mBytes.pop_back();
}

// Raises 0x2300 when two rows of the sorted plan hold the same key: the
// bulk build would make a unique tag over duplicate keys.
void CheckUniqueKeys(CTavRowList& rows, const CTavFoxIndexExpr& expression) {
  const bool numeric = expression.IsNumericKey() != 0;
  const uint8_t pad = expression.KeyPadByte();
  CTavBit bits(kTavBitMaxLength);
  bits.SetVarying();
  CTavDouble number;
  PlanKey previous;
  PlanKey current;
  const int32_t count = rows.RowCount();
  for (int32_t i = 0; i < count; ++i) {
    if (!(i == 0 ? rows.First() : rows.Next())) break;
    ReadPlanKey(rows, numeric, pad, bits, number, &current);
    if (i > 0 && (numeric ? current.mNumber == previous.mNumber : current.mBytes == previous.mBytes))
      TavRaise(kUniqueViolation);
    std::swap(previous, current);
  }
}

}  // namespace

// --- CREATE TABLE ------------------------------------------------------------------

int CTavFoxDbms::CreateTable(CTavNode* node) {
  auto* statement = dynamic_cast<CTavNodeCreateTable*>(node);
  if (!statement || !statement->TableName()) return TavRaise(kTavErrNullArgument);
  return TavGuarded([&] {
    if (statement->TableKind() != kTavTablePersistent) return TavRaise(kTavErrFeatureNotSupported);
    const CTavNodeQualifiedName& name = *statement->TableName();
    const int32_t count = statement->ColumnCount();
    // A table without columns could be written but never opened again.
    if (count < 1) return TavFoxRaiseDiag(kTavFoxDiagLayout, 1, "Illegal number of columns");
    CTavFoxColumnList layout;
    layout.SetColumnCount(count, mNamesCharSet);
    for (int32_t i = 0; i < count; ++i) {
      CTavNodeColumnDef* column = statement->ColumnDef(i);
      if (!column) return TavRaise(kTavErrNullArgument);
      if (column->Default() || column->ConstraintCount() > 0 || column->CollateClause())
        return TavRaise(kTavErrFeatureNotSupported);
      int32_t type = 0, length = 0, scale = 0;
      MapType(column->DataType(), &type, &length, &scale);
      if (!IsUpperCase(column->Name().Name()))
        return TavFoxRaiseDiag(kTavFoxDiagConn, 6, "Delimited identifier must be in upper case");
      layout.DefineColumn(i, column->Name().Name(), type, length, scale);
    }
    layout.ComputeLayout();
    CTavFoxCatalog* catalog = TavFoxFindCatalog(name.Catalog().Name());
    CTavFoxSchema* schema = TavFoxFindSchema(name.Schema().Name(), catalog);
    return TavFoxWriteNewTable(this, schema, name.Name().Name(), layout, mNamesCharSet);
  });
}

// --- DROP TABLE --------------------------------------------------------------------

int CTavFoxDbms::DropTable(CTavNode* node) {
  auto* statement = dynamic_cast<CTavNodeDrop*>(node);
  if (!statement || !statement->Name()) return TavRaise(kTavErrNullArgument);
  return TavGuarded([&] {
    const CTavNodeQualifiedName& name = *statement->Name();
    CTavFoxCatalog* catalog = TavFoxFindCatalog(name.Catalog().Name());
    CTavFoxSchema* schema = TavFoxFindSchema(name.Schema().Name(), catalog);
    const CTavUcStr& table = name.Name().Name();
    CTavUcStr dbfPath, fptPath, cdxPath, iniPath;
    TavFoxTablePath(schema, table, ".dbf", &dbfPath);
    TavFoxTablePath(schema, table, ".fpt", &fptPath);
    TavFoxTablePath(schema, table, ".cdx", &cdxPath);
    TavFoxTablePath(schema, table, ".ini", &iniPath);
    if (!TavFileExists(dbfPath)) {
      std::vector<char> arg = Argument(table, 127);
      return TavFoxRaiseDiag(kTavFoxDiagConn, 13, "Table (%s.dbf file) does not exist", arg.data());
    }
    TavDeleteFile(dbfPath);
    DeleteIfExists(fptPath);
    DeleteIfExists(cdxPath);
    CTavUcStr updPath;
    TavFoxTablePath(schema, table, ".upd", &updPath);
    DeleteIfExists(updPath);
    if (TavFileExists(iniPath)) {
      // The profile's IND<n> entries name further index files relative to
      // the schema directory. They are text from outside: an entry that
      // resolves anywhere but inside the directory, to a directory, or to
      // a table's .dbf, .fpt or profile is skipped (no condition), its file
      // left alone.
      std::vector<CTavUcStr> indexFiles;
      {
        CTavProfile profile(iniPath);
        const int32_t entries = profile.SelectSection("TAV");
        for (int32_t i = entries - 1; i >= 0; --i) {
          CTavUcStr key, value;
          if (!profile.GetEntry(i, &key, &value)) continue;
          if (key.Length() < 3 || key.Text()[0] != u'I' || key.Text()[1] != u'N' || key.Text()[2] != u'D')
            continue;
          CTavUcStr path(schema->mDirectory);
          path.Append(value);
          if (TavFileExists(path) && IsDeletableIndexFile(path, schema->mDirectory)) indexFiles.push_back(path);
        }
      }
      for (const CTavUcStr& path : indexFiles) TavDeleteFile(path);
      TavDeleteFile(iniPath);
    }
    return 1;
  });
}

// --- CREATE INDEX ------------------------------------------------------------------

int CTavFoxDbms::CreateIndex(CTavNode* node) {
  auto* statement = dynamic_cast<CTavNodeCreateIndex*>(node);
  if (!statement || !statement->IndexName() || !statement->TableName() || !statement->Columns())
    return TavRaise(kTavErrNullArgument);
  return TavGuarded([&] {
    const CTavNodeQualifiedName& table = *statement->TableName();
    // Destroyed on every path: that closes its files and unlinks it.
    std::unique_ptr<CTavFoxTable> work =
        TavFoxOpenWorkTable(table.Catalog().Name(), table.Schema().Name(), table.Name().Name());
    if (!work) return 0;
    const CTavUcStr& tag = statement->IndexName()->Name().Name();
    if (!IsUpperCase(tag)) return TavFoxRaiseDiag(kTavFoxDiagConn, 6, "Delimited identifier must be in upper case");
    // Tag names follow the rule of table names: other programs list them
    // beside file names, and a line break would split their lines.
    if (!TavFoxIsPlainFileName(tag))
      return TavFoxRaiseDiag(kTavFoxDiagConn, kTavFoxDiagBadIndexName, "Invalid index name %s",
                             Argument(tag, 127).data());
    return work->CreateIndex(tag, statement->Columns(), statement->IsUnique());
  });
}

int CTavFoxTable::CreateIndex(const CTavUcStr& tag, const CTavNodeIdentList* columns, int32_t unique) {
  if (!columns || !mIndexSet) return TavRaise(kTavErrNullArgument);
  return TavGuarded([&] {
    // 1. The key expression from the columns.
    const int32_t count = columns->Count();
    if (count < 1) return TavRaise(kTavErrNullArgument);
    std::vector<int32_t> indexes;
    for (int32_t i = 0; i < count; ++i) {
      const CTavIdent* ident = columns->At(i);
      if (!ident) return TavRaise(kTavErrNullArgument);
      indexes.push_back(mLayout.FindColumn(ident->Name()));
    }
    CTavUcStr text;
    if (count == 1) {
      // One column: its name alone, whatever its type (the compiler judges).
      mLayout.ColumnName(indexes[0], text);
    } else {
      for (int32_t i = 0; i < count; ++i) {
        const int32_t c = indexes[size_t(i)];
        const int32_t type = mLayout.ColumnType(c);
        if (type == kTavFoxColLogical || type == kTavFoxColMemo || type == kTavFoxColGeneral)
          return TavFoxRaiseDiag(kTavFoxDiagConn, 16, "Memo, Generic or Logical column can not be indexed");
        CTavUcStr name;
        mLayout.ColumnName(c, name);
        if (i > 0) text.Append(" + ");
        if (type == kTavFoxColNumeric) {
          text.Append("STR(");
          text.Append(name);
          text.Append(",");
          AppendNumber(text, mLayout.ColumnLength(c));
          text.Append(",");
          AppendNumber(text, mLayout.ColumnScale(c));
          text.Append(")");
        } else if (type == kTavFoxColDate) {
          text.Append("DTOS(");
          text.Append(name);
          text.Append(")");
        } else {
          text.Append(name);
        }
      }
    }

    // 2. Compiled with the table's collation (none for machine order).
    CTavUcStr collation;
    if (mCollation.CompareNoCase("MACHINE") != 0) collation = mCollation;
    CTavFoxIndexExpr expression;
    expression.Compile(text, &mLayout, int32_t(mFlags), mCharSet, collation);

    // 3. Every counted record's key, deleted records included.
    CTavFoxKeyPlan plan;
    plan.Prepare(&expression);
    uint8_t* record = RecordBuffer();
    const uint32_t counted = ReadHeaderCount();
    for (uint32_t recno = 0; recno < counted; ++recno) {
      if (ReadRecords(recno, 1, record) < 1 || record[0] == kTavFoxDbfEndMark) break;
      DecodeKeyRow(mNewKeyRow, record);
      plan.Add(recno, mNewKeyRow);
    }

    // 4. The tag, from the sorted keys.
    plan.Finish();
    if (unique) CheckUniqueKeys(plan.Rows(), expression);
    if (!mIndexSet->CreateTag(tag, &mLayout, text, unique, 0, int32_t(mFlags), plan.Rows()))
      return TavFoxRaiseDiag(kTavFoxDiagCdx, 1, "Index file corrupted : %s", "");
    CTavCdxTag** tags =
        static_cast<CTavCdxTag**>(TavAllocArray(size_t(mIndexSet->GetTagCount()), sizeof(CTavCdxTag*)));
    TavFree(mTags);
    mTags = tags;
    mTagCount = mIndexSet->GetTagCount();
    for (int32_t i = 0; i < mTagCount; ++i) mTags[i] = mIndexSet->GetTag(i);

    // 5. The header says the table has a structural index now.
    const uint8_t one = 1;
    mDbfFile.Seek(kStructuralFlagOffset);
    mDbfFile.Write(&one, 1);
    mHasStructuralIndex = 1;
    return 1;
  });
}
