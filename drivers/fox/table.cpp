// FoxPro driver: the .dbf table (CTavFoxTable): opening with profile, memo
// file and index set, field bytes <-> SQL values, inserts, record updates
// and deletes, memo blocks and the byte-range locks.
#include "drivers/fox/table.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "drivers/fox/cdx.h"
#include "drivers/fox/cdxset.h"
#include "drivers/fox/cursor.h"
#include "drivers/fox/diag.h"
#include "drivers/fox/module.h"
#include "drivers/fox/native.h"
#include "drivers/fox/numtext.h"
#include "platform/fault.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/collation.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/try.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/ident.h"

namespace {

// The memo file keeps its numbers with the high byte first, unlike the .dbf header, which is read
// with Le16 and Le32. Mixing the two up would turn block 1 into block 16777216.
uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The narrow table name for messages (at most 16 bytes).
void NameArgument(const CTavUcStr& name, char out[17]) {
  // The 17th byte of `out` is for the terminator, so a name that fills all 16 bytes is still
  // ended.
  int32_t n = name.ToMb(out, 16);
  out[n < 16 ? n : 16] = '\0';
}

// Digits of `value` right-aligned in `width` bytes (blanks before).
void PutRight(uint8_t* out, int32_t width, uint32_t value) {
  char digits[16];
  auto r = std::to_chars(digits, digits + sizeof digits, value);
  int32_t n = int32_t(r.ptr - digits);
  std::memset(out, ' ', size_t(width));
  // A value with more digits than fit keeps its last ones. In 10 bytes, 42 becomes eight blanks
  // and "42"; any 32-bit value fits there, so a memo block number is not cut.
  if (n > width) n = width;
  std::memcpy(out + width - n, digits + (r.ptr - digits) - n, size_t(n));
}

// Zero-padded decimal of `value` in exactly `width` bytes.
void PutZeroPadded(uint8_t* out, int32_t width, uint32_t value) {
  // Digits come out from the right until the width is used up: 7 in two bytes is "07". Higher
  // digits that find no room are dropped without a sign.
  for (int32_t i = width - 1; i >= 0; --i) {
    out[i] = uint8_t('0' + value % 10);
    value /= 10;
  }
}

bool AllBlank(const uint8_t* p, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (p[i] != ' ') return false;
  return true;
}

// The integer read from `width` bytes as "%<width>d" reads it; false when no
// digit came.
bool ReadField(const uint8_t* p, int32_t width, int32_t* value) {
  // *value is written even when the answer is false, so callers must test the answer first. The
  // width keeps the parse inside the field, as the next field follows with no separator.
  int32_t consumed = 0;
  *value = TavParseInt32(reinterpret_cast<const char*>(p), width, 10, &consumed);
  return consumed > 0;
}

[[noreturn]] void RaiseWrongFormat(const CTavUcStr& name) {
  char arg[17];
  NameArgument(name, arg);
  TavFoxRaiseDiag(kTavFoxDiagConn, 1, "Wrong format of %s.dbf file", arg);
  TavRethrow(kTavDriverDiag);
  // The function promises its callers that it does not come back, and OpenSteps leaves variables
  // unset on that promise. The loop keeps it even for the compiler's view of calls that are not
  // marked that way.
  for (;;) {
  }
}

}  // namespace

CTavFoxTable::CTavFoxTable() = default;

CTavFoxTable::~CTavFoxTable() {
  // The cursors were made with a pointer to this table, so they go before the index set, buffers
  // and files they may still refer to.
  DestroyCursors();
  FreeAll();
}

// Runs for a table in any state of opening: OpenTable calls it after a failed step and the
// destructor calls it again. Each pointer is therefore cleared once freed, which makes a second
// call do nothing.
void CTavFoxTable::FreeAll() {
  delete mIndexSet;
  mIndexSet = nullptr;
  // This array only lists tags obtained from the index set, so the array is freed but its entries
  // are not deleted one by one.
  TavFree(mTags);
  mTags = nullptr;
  mTagCount = 0;
  // These three rows own their values, and mColumnCount says how many there are, so the count may
  // be reset only after this loop.
  for (CTavValue** row : {mTypes, mOldKeyRow, mNewKeyRow}) {
    if (!row) continue;
    for (int32_t i = 0; i < mColumnCount; ++i) delete row[i];
    TavFree(row);
  }
  mTypes = mOldKeyRow = mNewKeyRow = nullptr;
  // The entries are borrowed from the caller's row or from mTypes; deleting them here would free
  // values twice.
  TavFree(mRowValues);
  mRowValues = nullptr;
  TavFree(mRecordBuffer);
  mRecordBuffer = nullptr;
  TavFree(mMemoBuffer);
  mMemoBuffer = nullptr;
  mColumnCount = 0;
  // Each close has its own TavQuietly, so a memo file that fails to close does not keep the .dbf
  // from being closed.
  TavQuietly([&] {
    if (mFptFile.IsOpen()) mFptFile.Close();
  });
  TavQuietly([&] {
    if (mDbfFile.IsOpen()) mDbfFile.Close();
  });
}

int CTavFoxTable::Open() { return OpenTable(0); }

int CTavFoxTable::OpenTable(int32_t exclusive) {
  // OpenSteps may stop by a raise at any step, with files open and arrays half filled. The handler
  // releases what was gathered before it passes the condition on; the 0 after the comma only gives
  // the lambda its return type.
  return TavTry([&] { return OpenSteps(exclusive); },
                [&](TavConditionCode code) {
                  FreeAll();
                  return TavRethrow(code), 0;
                });
}

int32_t CTavFoxTable::OpenSteps(int32_t exclusive) {
  char arg[17];
  NameArgument(mName, arg);
  if (mName.Length() > 8)
    return TavFoxRaiseDiag(kTavFoxDiagConn, 10, "Table name can not be longer than 8 characters", arg);
  // The name becomes part of a path: it must stay one plain file name.
  if (!TavFoxIsPlainFileName(mName))
    return TavFoxRaiseDiag(kTavFoxDiagConn, kTavFoxDiagBadTableName, "Invalid table name %s", arg);
  const auto* schema = static_cast<const CTavFoxSchema*>(mOwner);
  if (!schema) return TavRaise(kTavErrNullArgument);
  mDirectory = schema->mDirectory;
  CTavUcStr lower(mName);
  lower.MakeLower();
  // The name is appended directly, so mDirectory must already end with its separator. All files of
  // the table share this lower-case base: the table "ORDERS" uses "orders.dbf", "orders.fpt",
  // "orders.cdx", "orders.ini" and "orders.upd".
  CTavUcStr base(mDirectory);
  base.Append(lower);

  // 2. The profile.
  CTavUcStr iniPath(base);
  iniPath.Append(".ini");
  std::unique_ptr<CTavProfile> profile;
  // Stays -1 without a profile and is 0 for an empty section, so "above 0" is the test for usable
  // entries both here and at the index list.
  int32_t profileEntries = -1;
  if (TavFileExists(iniPath)) {
    profile.reset(new CTavProfile(iniPath));
    profileEntries = profile->SelectSection("TAV");
    if (profileEntries > 0)
      TavFoxReadOptions(profile.get(), CTavUcStr("TAV"), &mNamesCharSet, &mCollation, &mFlags, &mTimeout);
  }

  // 3-4. The .dbf file.
  CTavUcStr dbfPath(base);
  dbfPath.Append(".dbf");
  // Named once as the directory has it: the checks before each change
  // then never search the directory.
  CTavUcStr updatePath(base);
  updatePath.Append(".upd");
  TavResolveNewName(updatePath, &mUpdatePath);
  // The checks go from the strongest access to the weakest, so each failure gets its own message:
  // missing, present but unreadable, or read-only. The read-only case still opens, except for
  // exclusive use.
  if (!TavFileWritable(dbfPath)) {
    if (!TavFileReadable(dbfPath)) {
      if (!TavFileExists(dbfPath))
        return TavFoxRaiseDiag(kTavFoxDiagConn, 13, "Table (%s.dbf file) does not exist", arg);
      return TavFoxRaiseDiag(kTavFoxDiagConn, 12, "Can not read %s.dbf file", arg);
    }
    mReadOnly = 1;
    if (exclusive)
      return TavFoxRaiseDiag(kTavFoxDiagConn, 11, "Can not open %s.dbf file in exclusive mode", arg);
  }
  const int32_t openFlags =
      (mReadOnly ? kTavFileRead : kTavFileReadWrite) | (exclusive ? kTavFileExclusive : 0);
  mDbfFile.Open(dbfPath, openFlags);
  mDbfFile.SetLockTimeout(mTimeout);

  // 5. Header and memo file. The header first, then the size: another
  // program appends a record before it counts it, so the size read after
  // the count holds every record the count promises.
  uint8_t header[kTavFoxDbfHeaderSize];
  if (mDbfFile.Size() < kTavFoxDbfHeaderSize + 1) RaiseWrongFormat(mName);
  mDbfFile.Seek(0);
  mDbfFile.Read(header, kTavFoxDbfHeaderSize);
  // The hook runs between the two reads whose order matters: records it appends to the file are
  // seen by the size below but not by the header above.
  if (mOpenHook) mOpenHook(this);
  const int32_t size = mDbfFile.Size();
  if (header[0] == kTavFoxDbfMemo) {
    CTavUcStr fptPath(base);
    fptPath.Append(".fpt");
    if (!TavFileExists(fptPath)) RaiseWrongFormat(mName);
    mFptFile.Open(fptPath, openFlags);
    mFptFile.SetLockTimeout(mTimeout);
    uint8_t memoHeader[8];
    if (mFptFile.Size() < 8)
      return TavFoxRaiseDiag(kTavFoxDiagConn, kTavFoxDiagBadMemoFile, "Memo file of table %s is damaged", arg);
    mFptFile.Seek(0);
    mFptFile.Read(memoHeader, 8);
    // Bytes 0 to 3 of the memo header are the next free block, which WriteMemo reads and advances;
    // bytes 4 to 7 are the block size. It is read once here and used for every memo offset until
    // the table closes.
    mMemoBlockSize = Be32(memoHeader + 4);
    // Block size 0 (or beyond any sane record) would divide by zero later.
    if (mMemoBlockSize == 0 || mMemoBlockSize > 0x100000)
      return TavFoxRaiseDiag(kTavFoxDiagConn, kTavFoxDiagBadMemoFile, "Memo file of table %s is damaged", arg);
    mHasMemoFile = 1;
  } else if (header[0] != kTavFoxDbfPlain) {
    RaiseWrongFormat(mName);
  }

  // 6. Code page.
  if (header[29] == 0) {
    // Without a code page mark this replaces a collation that the profile named. The character set
    // read from the profile is left as it is.
    mCollation = "MACHINE";
  } else {
    const char* pageName = TavFoxCodePageName(header[29]);
    if (!pageName) return 0;
    const char* active = TavActiveCharSetName();
    // A null character set stands for the active one. Comparing the names first keeps mCharSet
    // null in that case, and the collation name built further down then takes the active set's
    // name.
    if (active && CTavUcStr(pageName).CompareNoCase(active) == 0) {
      mNamesCharSet = nullptr;
    } else {
      mNamesCharSet = TavFindCharSet(pageName);
      if (!mNamesCharSet) return 0;
    }
  }
  mCharSet = mNamesCharSet;
  if (mCharSet) mCharSetName = TavCharSetName(mCharSet);

  // 7. Descriptors and layout.
  mHeaderLength = int32_t(Le16(header + 8));
  mRecordLength = int32_t(Le16(header + 10));
  // The smallest header holds one 32-byte descriptor and the byte that ends the list; the smallest
  // record is the deletion byte and one field byte. Checking this first keeps the count and the
  // buffer size below positive.
  if (mHeaderLength < kTavFoxDbfHeaderSize + 33 || mHeaderLength > size || mRecordLength < 2)
    RaiseWrongFormat(mName);
  // The 33 bytes are the fixed header of 32 and the end byte. A header of 129 bytes gives (129 -
  // 33) / 32 = 3 columns; a remainder below 32 is ignored.
  const int32_t count = (mHeaderLength - 33) / 32;
  if (count < 1 || count > kTavFoxMaxColumns) RaiseWrongFormat(mName);
  std::unique_ptr<uint8_t[]> descriptors(new uint8_t[size_t(mHeaderLength - 32)]);
  mDbfFile.Seek(32);
  mDbfFile.Read(descriptors.get(), mHeaderLength - 32);
  mLayout.SetColumnCount(count, mCharSet);
  for (int32_t i = 0; i < count; ++i) {
    // Of the 32 bytes the code uses the name (bytes 0 to 10, ended early by a NUL), the type
    // letter at 11, the length at 16 and the number of decimals at 17. Field offsets are not read
    // from the file; ComputeLayout derives them.
    const uint8_t* d = descriptors.get() + 32 * i;
    int32_t nameLength = 0;
    while (nameLength < 11 && d[nameLength] != 0) ++nameLength;
    CTavUcStr name;
    name.Assign(reinterpret_cast<const char*>(d), nameLength, mCharSet);
    int32_t type;
    switch (d[11]) {
      case 'C': type = kTavFoxColChar; break;
      case 'N':
      case 'F': type = kTavFoxColNumeric; break;
      case 'L': type = kTavFoxColLogical; break;
      case 'D': type = kTavFoxColDate; break;
      case 'M': type = kTavFoxColMemo; break;
      case 'G': type = kTavFoxColGeneral; break;
      default: RaiseWrongFormat(mName);
    }
    mLayout.DefineColumn(i, name, type, d[16], d[17]);
  }
  mLayout.ComputeLayout();
  // The record length computed from the descriptors must equal the one in the header, else every
  // field offset would be off. Memo columns and a memo file must also come together, so later code
  // can take one as proof of the other.
  if (mLayout.RecordLength() != mRecordLength || (mLayout.HasMemo() != 0) != (mHasMemoFile != 0))
    RaiseWrongFormat(mName);
  // Records the count promises but the file does not hold: a cut file or a
  // raised count. Bytes beyond the counted records (the end mark, a record
  // written before its count) are not read.
  if (int64_t(mHeaderLength) + int64_t(Le32(header + 4)) * mRecordLength > int64_t(size)) RaiseWrongFormat(mName);
  mColumnCount = count;

  // 8. Index files: the structural one first, then the profile's IND
  // entries from the last to the first.
  mHasStructuralIndex = header[28] != 0 ? 1 : 0;
  CTavUcStr cdxPath(base);
  cdxPath.Append(".cdx");
  if (mHasStructuralIndex && !TavFileExists(cdxPath))
    return TavFoxRaiseDiag(kTavFoxDiagConn, 27, "Structural CDX file not found");
  std::vector<std::unique_ptr<CTavUcStr>> paths;
  // This path takes the first place even when the header marks no structural index; the mark only
  // decides whether a missing file is an error.
  paths.emplace_back(new CTavUcStr(cdxPath));
  // The section is selected again because the profile was handed to TavFoxReadOptions in the
  // meantime, and GetEntry works on the current selection.
  if (profile && profileEntries > 0 && profile->SelectSection("TAV") > 0) {
    for (int32_t i = profileEntries - 1; i >= 0; --i) {
      CTavUcStr key, value;
      if (!profile->GetEntry(i, &key, &value)) continue;
      if (key.Length() < 3 || key.Text()[0] != u'I' || key.Text()[1] != u'N' || key.Text()[2] != u'D')
        continue;
      CTavUcStr relative(mDirectory);
      relative.Append(value);
      std::unique_ptr<CTavUcStr> full(new CTavUcStr);
      TavFullPath(relative, full.get());
      for (const auto& known : paths)
        if (known->Compare(*full) == 0)
          return TavFoxRaiseDiag(kTavFoxDiagConn, 18, "Can not mount one index twice");
      paths.push_back(std::move(full));
    }
  }
  // The list holds bare pointers into `paths` and ends with a null, so `paths` must stay unchanged
  // until OpenAll has returned.
  std::vector<const CTavUcStr*> list;
  for (const auto& p : paths) list.push_back(p.get());
  list.push_back(nullptr);

  TavFoxSettlePack(base, list.data());

  // 9-10. The index set and its tags.
  mIndexSet = new CTavCdxIndexSet;
  CTavUcStr setCollation;
  // For the index set an empty name means MACHINE. The same convention comes back from
  // GetCollation, where an empty name is turned into "MACHINE" again.
  if (mCollation.CompareNoCase("MACHINE") != 0) setCollation = mCollation;
  mIndexSet->OpenAll(list.data(), &mLayout, int32_t(mFlags), mCharSet, setCollation);
  mTagCount = mIndexSet->GetTagCount();
  if (mTagCount > 0) {
    mTags = static_cast<CTavCdxTag**>(TavAllocArray(size_t(mTagCount), sizeof(CTavCdxTag*)));
    for (int32_t i = 0; i < mTagCount; ++i) mTags[i] = mIndexSet->GetTag(i);
    // One collation object serves the whole table, so all tags must agree. What the tags say then
    // replaces the collation from the header or profile, because comparisons must order text as
    // the existing keys are ordered.
    CTavUcStr first = mTags[0]->GetCollation();
    for (int32_t i = 1; i < mTagCount; ++i)
      if (mTags[i]->GetCollation().Compare(first) != 0)
        return TavFoxRaiseDiag(kTavFoxDiagConn, 26, "Table %s has indexes with different collations", arg);
    mCollation = first.Length() > 0 ? first : CTavUcStr("MACHINE");
  }

  // 11. The collation object.
  mCollationName = "FOX_";
  mCollationName.Append(mCollation);
  mCollationName.Append("_");
  mCollationName.Append(mCharSet ? TavCharSetName(mCharSet) : TavActiveCharSetName());
  char collName[160];
  int32_t n = mCollationName.ToMb(collName, int32_t(sizeof collName) - 1);
  collName[n] = '\0';
  mCollationObj = TavFindCollation(collName);

  // 12. Types, key rows, work arrays.
  mTypes = static_cast<CTavValue**>(TavAllocArray(size_t(count), sizeof(CTavValue*)));
  mOldKeyRow = static_cast<CTavValue**>(TavAllocArray(size_t(count), sizeof(CTavValue*)));
  mNewKeyRow = static_cast<CTavValue**>(TavAllocArray(size_t(count), sizeof(CTavValue*)));
  mRowValues = static_cast<CTavValue**>(TavAllocArray(size_t(count), sizeof(CTavValue*)));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t length = mLayout.ColumnLength(i);
    const int32_t scale = mLayout.ColumnScale(i);
    switch (mLayout.ColumnType(i)) {
      case kTavFoxColChar:
      case kTavFoxColMemo: {
        const bool memo = mLayout.ColumnType(i) == kTavFoxColMemo;
        auto* c = new CTavChar(uint32_t(memo ? kTavFoxMemoTypeLength : length));
        // Stored before the setup calls that follow, so that FreeAll finds and deletes the object
        // if one of them raises.
        mTypes[i] = c;
        if (memo) c->SetVarying();
        if (mCharSetName.Length() > 0) c->SetCharacterSet(mCharSetName);
        c->SetCollation(mCollationObj);
        break;
      }
      case kTavFoxColNumeric:
        if (length < 7) {
          // The width counts the sign and, with decimals, the point. N(6,2) gives precision 4, as
          // "-12.34" fills six bytes, and N(5,0) gives 4. A width of 1 would give 0 and is raised
          // to 1. From 7 bytes on the column is a double.
          int32_t p = scale != 0 ? length - 2 : length - 1;
          if (p < 1) p = 1;
          mTypes[i] = new CTavDecimal(uint32_t(p), uint32_t(scale));
        } else {
          mTypes[i] = new CTavDouble();
        }
        break;
      case kTavFoxColLogical: mTypes[i] = new CTavChar(1); break;
      case kTavFoxColDate: mTypes[i] = new CTavDate(); break;
      default: {
        auto* b = new CTavBit(uint32_t(kTavFoxGeneralTypeBits));
        b->SetVarying();
        mTypes[i] = b;
        break;
      }
    }
    const int32_t type = mLayout.ColumnType(i);
    // Memo and general columns get no key value. DecodeRecord passes over null entries, so
    // decoding a key row does not touch the memo file.
    if (type != kTavFoxColMemo && type != kTavFoxColGeneral) {
      mOldKeyRow[i] = static_cast<CTavValue*>(mTypes[i]->Clone());
      mNewKeyRow[i] = static_cast<CTavValue*>(mTypes[i]->Clone());
    }
  }
  // Both settling steps decode key rows and change tags, so they can run only now that layout,
  // tags and key rows exist. They come before the open is reported as done, so no cursor meets
  // keys that disagree with their records.
  SettleUncounted();
  SettleInterruptedUpdate();
  // 13.
  mOpenCount = mOpenCount > 0 ? mOpenCount : 1;
  return 1;
}

// --- Table slots ------------------------------------------------------------------

int CTavFoxTable::GetAccessMode(int32_t* mode) {
  if (!mode) return TavRaise(kTavErrNullArgument);
  *mode = mReadOnly ? 1 : 0;
  return 1;
}

int CTavFoxTable::GetColumns(CTavColDscList** columns) {
  if (!columns) return TavRaise(kTavErrNullArgument);
  return TavGuarded([&] {
    // The list stays with the smart pointer until every column is described, so a raise halfway
    // frees it and leaves *columns untouched.
    std::unique_ptr<CTavColDscList> list(new CTavColDscList(mColumnCount));
    for (int32_t i = 0; i < mColumnCount; ++i) {
      CTavUcStr name;
      mLayout.ColumnName(i, name);
      CTavIdent ident;
      ident.SetName(name);
      ident.SetDelimited(0);
      if (mCharSetName.Length() > 0) ident.SetCharSet(mCharSetName);
      CTavColDsc& dsc = list->At(i);
      dsc.SetName(ident);
      dsc.SetOrdinal(i);
      dsc.SetType(mTypes[i]);
    }
    *columns = list.release();
    return 1;
  });
}

int CTavFoxTable::GetIndexes(CTavIndexDscList** indexes) {
  if (!indexes) return TavRaise(kTavErrNullArgument);
  return TavGuarded([&] {
    // Two passes: the first counts the tags whose key is made of plain columns, so that the list
    // gets its exact size, and the second fills it. Tags that report no key columns are left out.
    int32_t described = 0;
    for (int32_t t = 0; t < mTagCount; ++t)
      if (mTags[t]->KeyColumnCount() > 0) ++described;
    std::unique_ptr<CTavIndexDscList> list(new CTavIndexDscList(described));
    int32_t at = 0;
    for (int32_t t = 0; t < mTagCount; ++t) {
      CTavCdxTag* tag = mTags[t];
      const int32_t keyCount = tag->KeyColumnCount();
      if (keyCount <= 0) continue;
      CTavIndexDsc& dsc = list->At(at++);
      char name[16] = "IND";
      // The number is the tag's place among all tags, not its place in this list. If tag 1 has no
      // key columns, the list holds IND0 and IND2, so a name still leads back to its tag.
      auto r = std::to_chars(name + 3, name + sizeof name - 1, t);
      *r.ptr = '\0';
      dsc.SetName(CTavIdent(name));
      CTavIdent table;
      table.SetName(mName);
      dsc.SetTableName(table);
      dsc.SetUnique(tag->IsUnique());
      std::unique_ptr<CTavColDscList> keys(new CTavColDscList(keyCount));
      for (int32_t k = 0; k < keyCount; ++k) {
        int32_t column = 0, length = 0, order = 0;
        tag->KeyColumn(k, &column, &length, &order);
        if (column < 0 || column >= mColumnCount) return TavRaise(kTavErrInternal);
        CTavUcStr columnName;
        mLayout.ColumnName(column, columnName);
        CTavIdent ident;
        ident.SetName(columnName);
        ident.SetDelimited(0);
        CTavColDsc& key = keys->At(k);
        key.SetName(ident);
        // The ordinal is the column's number in the table; the position within the key is the list
        // index k.
        key.SetOrdinal(column);
        key.SetType(mTypes[column]);
      }
      dsc.SetColumns(keys.release());
    }
    *indexes = list.release();
    return 1;
  });
}

uint32_t CTavFoxTable::ReadHeaderCount() {
  uint8_t bytes[4];
  // The count is the four little-endian bytes at offset 4. It is read from the file at each call,
  // so an insert that needs a dependable number calls this under the header lock.
  mDbfFile.Seek(4);
  mDbfFile.Read(bytes, 4);
  return Le32(bytes);
}

void CTavFoxTable::WriteHeaderCount(uint32_t count) {
  // Bytes 1-3: the date of this update (year - 1900, month, day; UTC), then
  // the record count.
  using namespace std::chrono;
  const year_month_day today{floor<days>(system_clock::now())};
  int32_t year = int32_t(today.year()) - 1900;
  // The year has one byte: 2024 is stored as 124. Clock years outside 1900 to 2155 are held at the
  // nearest end instead of wrapping.
  if (year < 0) year = 0;
  if (year > 255) year = 255;
  uint8_t bytes[7];
  bytes[0] = uint8_t(year);
  bytes[1] = uint8_t(unsigned(today.month()));
  bytes[2] = uint8_t(unsigned(today.day()));
  // Date and count go out in one write of bytes 1 to 7, which leaves the type mark in byte 0
  // alone.
  PutLe32(bytes + 3, count);
  mDbfFile.Seek(1);
  mDbfFile.Write(bytes, 7);
  // The kept count follows the table's own insert, so GetRowCount sees the new record within the
  // same request without reading the header again.
  mKeptCount = count;
}

int32_t CTavFoxTable::GetRowCount() {
  int32_t result = 0;
  TavGuarded([&] {
    // Others may append at any time: the count is read again at each
    // request, but not at each record or cursor of one.
    const uint64_t mark = TavRequestMark();
    // A mark of 0 never matches, so without a request the header is read each time. The kept mark
    // is cleared before the read and set after it: a read that fails leaves no old count that
    // looks current.
    if (mark == 0 || mark != mKeptCountMark) {
      mKeptCountMark = 0;
      mKeptCount = ReadHeaderCount();
      mKeptCountMark = mark;
    }
    // The header count is unsigned with 32 bits and the answer is signed, so larger counts are
    // reported as 2147483647.
    result = mKeptCount > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(mKeptCount);
    return 1;
  });
  return result;
}

int64_t CTavFoxTable::RecordOffset(uint32_t recno) const {
  // Record numbers start at 0. With a 129-byte header and 20-byte records, record 3 starts at 129
  // + 3 * 20 = 189. The sum is made in 64 bits because the product can pass the 32-bit range
  // before the limit below is checked.
  const int64_t offset = int64_t(mHeaderLength) + int64_t(recno) * mRecordLength;
  // The record and the end mark must lie below the lock area.
  if (offset + mRecordLength + 1 > int64_t(kTavFoxRecordLockPlain)) return -1;
  return offset;
}

uint8_t* CTavFoxTable::RecordBuffer() {
  // The extra byte holds the end mark that InsertRow writes together with the record. The buffer
  // is shared by inserts and updates, so its content lasts for one call only.
  if (!mRecordBuffer) mRecordBuffer = static_cast<uint8_t*>(TavAlloc(size_t(mRecordLength) + 1));
  return mRecordBuffer;
}

uint8_t* CTavFoxTable::MemoBuffer() {
  if (!mMemoBuffer)
    mMemoBuffer = static_cast<uint8_t*>(TavAlloc(size_t(mMemoBlockSize) + kTavFoxMaxMemoLength + 8));
  return mMemoBuffer;
}

void CTavFoxTable::DecodeKeyRow(CTavValue** keyRow, const uint8_t* record) { DecodeRecord(keyRow, record); }

int CTavFoxTable::InsertRow(CTavPtrArray* row) {
  if (!row) return TavRaise(kTavErrNullArgument);
  // One flag per tag: set once the tag is locked, cleared just before its Flush. When something
  // raises, UnderHeaderLock hands the flags to ReleaseFailedChange, which discards exactly the
  // tags still held.
  std::vector<char> held(size_t(mTagCount), 0);
  return TavGuarded([&] {
    // No key a killed update left behind may refuse the new row.
    SettleInterruptedUpdate();
    return UnderHeaderLock(held, [&] {
      // Read under the header lock, so two writers cannot both take the same number. The largest
      // count is refused because adding one to it would wrap to 0.
      const uint32_t recno = ReadHeaderCount();
      const int64_t offset = recno == 0xFFFFFFFFu ? -1 : RecordOffset(recno);
      // The new record follows the last counted one: a file cut short of
      // that since the open would get a gap of bytes it never had.
      if (offset < 0 || offset > int64_t(mDbfFile.Size())) RaiseWrongFormat(mName);
      for (int32_t i = 0; i < mColumnCount; ++i) {
        // Every column gets an entry here, since EncodeRecord skips nulls: a value missing from
        // the row is replaced by the column's type object. An update does the opposite and leaves
        // nulls in place.
        CTavValue* given = i < row->Count() ? dynamic_cast<CTavValue*>(row->Get(i)) : nullptr;
        mRowValues[i] = given ? given : mTypes[i];
      }
      uint8_t* record = RecordBuffer();
      std::memset(record, ' ', size_t(mRecordLength));
      // Values that do not fit their column are refused here, before any tag is locked. Memo text
      // is appended to the memo file in this step, because the record must hold its block number.
      EncodeRecord(mRowValues, record);
      // Every tag accepts the key before the .dbf changes.
      if (mTagCount > 0) {
        for (int32_t t = 0; t < mTagCount; ++t) {
          mTags[t]->Lock();
          held[size_t(t)] = 1;
        }
        DropUncountedKeys(recno, offset);
        // The keys are decoded from the encoded bytes and not taken from the given values, so they
        // match what the record really holds: "ABCDE" in a 3-byte column is indexed as "ABC".
        DecodeKeyRow(mNewKeyRow, record);
        for (int32_t t = 0; t < mTagCount; ++t) mTags[t]->AddRecord(mNewKeyRow, recno);
      }
      // Record (with the end mark), then the tags, then the count: until
      // the count holds the record, neither a scan nor a seek (which skips
      // entries past the count) sees it, and a writer killed before the
      // count leaves its record where the next insert finds its keys.
      record[mRecordLength] = kTavFoxDbfEndMark;
      mDbfFile.Seek(int32_t(offset));
      mDbfFile.Write(record, mRecordLength + 1);
      PlatFaultPoint("fox-insert-record-written");
      for (int32_t t = 0; t < mTagCount; ++t) {
        held[size_t(t)] = 0;  // Flush releases the level even when it fails
        mTags[t]->Flush();
        PlatFaultPoint("fox-insert-tag-flushed");
      }
      // Numbers start at 0, so record 5 makes the count 6. Coming last, this write is what makes
      // the record part of the table.
      WriteHeaderCount(recno + 1);
      PlatFaultPoint("fox-insert-counted");
    });
  });
}

void CTavFoxTable::SettleUncounted() {
  if (mReadOnly || mTagCount == 0) return;
  // A first look without the lock: the table of every day has nothing past
  // its count but the end mark.
  uint32_t recno = ReadHeaderCount();
  int64_t offset = recno == 0xFFFFFFFFu ? -1 : RecordOffset(recno);
  // With three 20-byte records after a 129-byte header, the counted data ends at 189 and the end
  // mark makes the size 190. An uncounted record would need 209 bytes, so the normal case returns
  // here without a lock.
  if (offset < 0 || offset + mRecordLength > int64_t(mDbfFile.Size())) return;
  // A live insert holds the header lock while its record stands there.
  std::vector<char> held(size_t(mTagCount), 0);
  UnderHeaderLock(held, [&] {
    // Everything is computed again: the writer seen before may have counted its record by the time
    // the lock is obtained, and dropping its keys then would lose a good record.
    recno = ReadHeaderCount();
    offset = recno == 0xFFFFFFFFu ? -1 : RecordOffset(recno);
    if (offset < 0 || offset + mRecordLength > int64_t(mDbfFile.Size())) return;
    for (int32_t t = 0; t < mTagCount; ++t) {
      mTags[t]->Lock();
      held[size_t(t)] = 1;
    }
    DropUncountedKeys(recno, offset);
    for (int32_t t = 0; t < mTagCount; ++t) {
      held[size_t(t)] = 0;
      mTags[t]->Flush();
    }
    // The record goes too: the table ends in its end mark again.
    const uint8_t mark = kTavFoxDbfEndMark;
    mDbfFile.Seek(int32_t(offset));
    // The mark overwrites the first byte of the left record and the file is cut right after it.
    // This follows the flush of the tags, because the old bytes are the only source of the keys to
    // drop; a stop before this point lets the next settling repeat the work.
    mDbfFile.Write(&mark, 1);
    mDbfFile.Truncate(int32_t(offset + 1));
  });
}

template <class Work>
int CTavFoxTable::UnderHeaderLock(const std::vector<char>& held, Work&& work) {
  // Asked once and kept, so that locking and unlocking follow the same decision. `held` is a
  // reference to the caller's flags, which `work` changes as it goes, so the handler sees their
  // state at the moment of the raise.
  const bool lock = LockHeld() != 0;
  bool headerLocked = false;
  return TavTry(
      [&] {
        if (lock) {
          mDbfFile.Lock(kTavFoxHeaderLockOffset, 1);
          headerLocked = true;
        }
        work();
        // Cleared before the unlock, so a failing unlock is not tried a second time by the
        // handler.
        headerLocked = false;
        if (lock) mDbfFile.Unlock(kTavFoxHeaderLockOffset, 1);
        return 1;
      },
      [&](TavConditionCode code) {
        ReleaseFailedChange(held, headerLocked);
        return TavRethrow(code), 0;
      });
}

namespace {

// The update file: this magic, the record number and the record length
// (32 bits each, little-endian), the record's old bytes, its new bytes.
constexpr char kUpdateMagic[8] = {'T', 'A', 'V', 'F', 'X', 'U', 'P', '1'};
// The 8-byte magic and two 32-bit numbers make 16. For records of 20 bytes the whole update file
// is 16 + 2 * 20 = 56 bytes.
constexpr int32_t kUpdateHead = 16;

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void CTavFoxTable::SettleInterruptedUpdate() {
  // The first look costs no lock and ends most calls. A read-only table cannot repair its tags,
  // and without tags nothing can be out of step.
  if (mReadOnly || mTagCount == 0 || !UpdatePending()) return;
  // Looked at again under the lock: a live writer's file is never seen.
  UnderHeaderLock({}, [&] {
    if (UpdatePending()) ApplyUpdateFile();
  });
}

void CTavFoxTable::ApplyUpdateFile() {
  // The caller must hold the header lock wherever locks are in use, as this takes none itself. It
  // brings every tag in line with the record as it now stands, and then empties the update file.
  std::vector<uint8_t> update;
  {
    CTavFile file;
    file.Open(mUpdatePath, kTavFileRead | kTavFileExact);
    const int32_t size = file.Size();
    // The exact size is the first proof that the note was written in full. A shorter one comes
    // from a writer stopped before it touched the record or a tag, so it is only emptied below.
    if (size == kUpdateHead + 2 * mRecordLength) {
      update.resize(size_t(size));
      if (!file.Read(update.data(), size)) update.clear();
    }
  }
  const bool whole = !update.empty() && std::memcmp(update.data(), kUpdateMagic, 8) == 0 &&
                     int32_t(Get32(update.data() + 12)) == mRecordLength;
  const uint32_t recno = whole ? Get32(update.data() + 8) : 0xFFFFFFFFu;
  std::vector<uint8_t> now(static_cast<size_t>(mRecordLength));
  if (whole && recno < ReadHeaderCount()) {
    std::vector<char> held(size_t(mTagCount), 0);
    TavTry(
        [&] {
          const uint8_t* before = update.data() + kUpdateHead;
          const uint8_t* after = before + mRecordLength;
          // All tags are locked before the record is read, so the bytes in `now` cannot be
          // overtaken by a writer that works through these tags.
          for (int32_t t = 0; t < mTagCount; ++t) {
            mTags[t]->Lock();
            held[size_t(t)] = 1;
          }
          // The record as it stands once no writer of ours holds a tag. A
          // counted record the file no longer holds fails the settling
          // (the read raises), and the note stays.
          mDbfFile.Seek(int32_t(RecordOffset(recno)));
          mDbfFile.Read(now.data(), mRecordLength);
          // Each tag may hold the old key, the new one or (when another
          // program changed the record since) the key it has now: none
          // stays, then the key of the record as it stands goes in once.
          DecodeKeyRow(mOldKeyRow, before);
          DecodeKeyRow(mNewKeyRow, after);
          // A stopped writer may have flushed some tags and not others, so each may lack one of
          // these keys. DropRecord is called for both without knowing which one is there.
          for (int32_t t = 0; t < mTagCount; ++t) {
            mTags[t]->DropRecord(mOldKeyRow, recno);
            mTags[t]->DropRecord(mNewKeyRow, recno);
          }
          DecodeKeyRow(mNewKeyRow, now.data());
          for (int32_t t = 0; t < mTagCount; ++t) {
            mTags[t]->DropRecord(mNewKeyRow, recno);
            mTags[t]->AddRecord(mNewKeyRow, recno);
          }
          for (int32_t t = 0; t < mTagCount; ++t) {
            held[size_t(t)] = 0;
            mTags[t]->Flush();
          }
          return 1;
        },
        [&](TavConditionCode code) {
          // The header lock belongs to the caller, so false is passed and only the tags are let
          // go. The rethrow also skips the truncation, which keeps the note for a later attempt.
          ReleaseFailedChange(held, false);
          return TavRethrow(code), 0;
        });
  }
  // Reached when all tags are flushed, or when the note was of no use. The file is emptied and not
  // deleted, and its size is what tells a pending update from none.
  CTavFile emptied;
  emptied.Open(mUpdatePath, kTavFileReadWrite | kTavFileExact);
  emptied.Truncate(0);
}

void CTavFoxTable::ReleaseFailedChange(const std::vector<char>& held, bool headerLocked) {
  // The bound on `held` admits the empty list that SettleInterruptedUpdate passes. Tags are
  // discarded before the header lock is given up, so the next writer does not find them still
  // held, and each step is quiet so that one failure does not stop the rest.
  for (size_t t = 0; t < held.size() && t < size_t(mTagCount); ++t)
    if (held[t]) TavQuietly([&] { mTags[t]->Discard(); });
  if (headerLocked) TavQuietly([&] { mDbfFile.Unlock(kTavFoxHeaderLockOffset, 1); });
}

void CTavFoxTable::DropUncountedKeys(uint32_t recno, int64_t offset) {
  // Only a whole record past the count can be a killed insert's.
  if (offset + mRecordLength > int64_t(mDbfFile.Size())) return;
  std::vector<uint8_t> left(static_cast<size_t>(mRecordLength));
  // A first byte equal to the end mark means the table ends here and what follows is no record.
  // Both callers hold the header lock and all tags at this point. The old key row is overwritten.
  if (ReadRecords(recno, 1, left.data()) != 1 || left[0] == kTavFoxDbfEndMark) return;
  DecodeKeyRow(mOldKeyRow, left.data());
  for (int32_t t = 0; t < mTagCount; ++t) mTags[t]->DropRecord(mOldKeyRow, recno);
}

// --- Records --------------------------------------------------------------------

int32_t CTavFoxTable::ReadRecords(uint32_t first, int32_t count, uint8_t* buffer) {
  if (count < 1 || !buffer) return 0;
  const int64_t offset = RecordOffset(first);
  if (offset < 0) return 0;
  int64_t bytes = int64_t(count) * mRecordLength;
  // A run that reaches the lock area is shortened to end at it. The caller must go by the answer
  // and not by the count it asked for.
  if (offset + bytes > int64_t(kTavFoxRecordLockPlain)) bytes = int64_t(kTavFoxRecordLockPlain) - offset;
  int32_t got = 0;
  int ok = TavGuarded([&] {
    mDbfFile.Seek(int32_t(offset));
    return mDbfFile.ReadSome(buffer, int32_t(bytes), &got);
  });
  if (!ok) return 0;
  // Only whole records count: 50 bytes of 20-byte records answer 2, and the 10 bytes left in the
  // buffer are not to be used. An end mark read after the last record is dropped in the same way.
  return got / mRecordLength;
}

int CTavFoxTable::DecodeRecord(CTavValue* const* values, const uint8_t* record) {
  return DecodeRecord(values, record, nullptr, 0);
}

int CTavFoxTable::DecodeRecord(CTavValue* const* values, const uint8_t* record, const TavFoxParsedField* parsed,
                               int32_t count) {
  if (!values || !record) return TavRaise(kTavErrNullArgument);
  for (int32_t i = 0; i < mColumnCount; ++i) {
    CTavValue* v = values[i];
    // Callers choose columns by leaving the others null; the key rows do so for memos. The
    // deletion byte is not looked at here, so a deleted record decodes like a live one.
    if (!v) continue;
    const uint8_t* f = record + mLayout.ColumnOffset(i);
    int32_t n = mLayout.ColumnLength(i);
    switch (mLayout.ColumnType(i)) {
      case kTavFoxColChar: {
        while (n > 0 && f[n - 1] == ' ') --n;
        if (n == 0) {
          v->SetNull();
        } else if (v->IsCharacter()) {
          static_cast<CTavChar*>(v)->SetBytes(reinterpret_cast<const char*>(f), n, mCharSet);
        } else {
          CTavUcStr text;
          text.Assign(reinterpret_cast<const char*>(f), n, mCharSet);
          v->SetString(text);
        }
        break;
      }
      case kTavFoxColNumeric: {
        // Looks for a number that was already parsed for this column, as a numeric predicate does
        // in its Test. Without a match k ends equal to `count`, and the field is parsed here.
        int32_t k = 0;
        while (k < count && parsed[k].mColumn != i) ++k;
        int32_t consumed = 0;
        double d = 0.0;
        if (k < count) {
          d = parsed[k].mValue;
          consumed = parsed[k].mConsumed;
        } else {
          while (n > 0 && (f[n - 1] == ' ' || f[n - 1] == '*')) --n;
          d = n > 0 ? TavParseDouble(reinterpret_cast<const char*>(f), n, &consumed) : 0.0;
        }
        // Nothing consumed means the field held no number: blank, asterisks or unreadable text all
        // become NULL. A stored "0" consumes one byte and stays 0.
        if (consumed == 0) {
          v->SetNull();
        } else {
          v->SetDouble(d);
        }
        break;
      }
      case kTavFoxColLogical:
        if (f[0] == ' ') {
          v->SetNull();
        } else {
          v->SetText(reinterpret_cast<const char*>(f), 1);
        }
        break;
      case kTavFoxColDate: {
        int32_t y = 0, m = 0, d = 0;
        // All three parts must yield digits, else the date is NULL. The tests stop at the first
        // failure, so no half-read date reaches SetFields.
        if (!AllBlank(f, 8) && ReadField(f, 4, &y) && ReadField(f + 4, 2, &m) && ReadField(f + 6, 2, &d)) {
          TavDateRecord date{uint16_t(y), uint16_t(m), uint16_t(d), 0};
          auto* dv = dynamic_cast<CTavDate*>(v);
          if (dv) {
            dv->SetFields(&date);
          } else {
            CTavDate tmp;
            tmp.SetFields(&date);
            v->Assign(&tmp);
          }
        } else {
          v->SetNull();
        }
        break;
      }
      default: {  // memo and general: the first block
        int32_t block = 0;
        // The field holds a block number in up to 10 digits. Blank is NULL, and so are 0 and
        // negative numbers, since the first blocks belong to the memo header.
        if (!AllBlank(f, 10) && ReadField(f, 10, &block) && block > 0) {
          ReadMemo(uint32_t(block), v);
        } else {
          v->SetNull();
        }
        break;
      }
    }
  }
  return 1;
}

int CTavFoxTable::EncodeRecord(CTavValue* const* values, uint8_t* record) {
  if (!values || !record) return TavRaise(kTavErrNullArgument);
  record[0] = kTavFoxLiveMark;
  for (int32_t i = 0; i < mColumnCount; ++i) {
    CTavValue* v = values[i];
    // A null entry leaves the bytes already in `record` as they are. UpdateRecord relies on this:
    // it copies the current record first and gives values only for the columns that change.
    if (!v) continue;
    uint8_t* f = record + mLayout.ColumnOffset(i);
    const int32_t n = mLayout.ColumnLength(i);
    const bool isNull = v->IsNull() != 0;
    switch (mLayout.ColumnType(i)) {
      case kTavFoxColChar: {
        std::memset(f, ' ', size_t(n));
        if (isNull) break;
        CTavUcStr text;
        v->GetString(&text);
        char bytes[kTavFoxMaxCharLength + 8];
        // The conversion gets one byte more than the field, and the answer is then held to the
        // field's length. The full length of the text is measured separately, so a text that was
        // cut is stored but reported with a warning code.
        int32_t written = text.ToMb(bytes, n + 1, mCharSet);
        if (written > n) written = n;
        std::memcpy(f, bytes, size_t(written));
        if (text.MbLength(mCharSet) > n) TavDrvPostCode(kTavFoxTruncated);
        break;
      }
      case kTavFoxColNumeric: {
        if (isNull) {
          std::memset(f, ' ', size_t(n));
          break;
        }
        double d = 0;
        v->GetDouble(&d);
        char text[kTavFoxMaxNumberWidth + 1];
        // An answer of 0 means the number became asterisks. It is refused here, because asterisks
        // in the record would later read back as NULL.
        if (TavFoxFormatNumber(d, n, mLayout.ColumnScale(i), text) != 1)
          return TavFoxRaiseDiag(kTavFoxDiagConn, 14, "Numeric value is out of range");
        std::memcpy(f, text, size_t(n));
        break;
      }
      case kTavFoxColLogical: {
        if (isNull) {
          f[0] = ' ';
          break;
        }
        CTavUcStr text;
        v->GetString(&text);
        // Only the first character counts and it must be upper case: "TRUE" is stored as T, while
        // "true" is refused.
        char16_t c = text.Length() > 0 ? text.Text()[0] : u'\0';
        if (c != u'F' && c != u'N' && c != u'T' && c != u'Y')
          return TavFoxRaiseDiag(kTavFoxDiagConn, 15, "Logical column can not contain this value");
        f[0] = uint8_t(c);
        break;
      }
      case kTavFoxColDate: {
        if (isNull) {
          std::memset(f, ' ', 8);
          break;
        }
        TavDateRecord date{};
        auto* dv = dynamic_cast<CTavDate*>(v);
        CTavDate tmp;
        if (!dv) {
          tmp.Assign(v);
          dv = &tmp;
        }
        if (!dv->GetFields(&date)) {
          std::memset(f, ' ', 8);
          break;
        }
        PutZeroPadded(f, 4, date.year);
        PutZeroPadded(f + 4, 2, date.month);
        PutZeroPadded(f + 6, 2, date.day);
        break;
      }
      case kTavFoxColMemo: {
        if (isNull) {
          std::memset(f, ' ', 10);
          break;
        }
        // WriteMemo appends the text and answers its first block number, which is all the record
        // keeps. An update therefore gets new blocks, and the old ones stay in the memo file
        // unused.
        PutRight(f, 10, WriteMemo(v));
        break;
      }
      default:
        if (isNull) {
          std::memset(f, ' ', 10);
          break;
        }
        return TavFoxRaiseDiag(kTavFoxDiagConn, 23, "Can not update (insert) general column");
    }
  }
  return 1;
}

int CTavFoxTable::UpdateRecord(uint32_t recno, CTavPtrArray* row, uint8_t* current) {
  // `current` goes both ways: it brings the record's bytes as they stand on disk, from which the
  // old keys are made, and it holds the new bytes once they are written.
  if (!row || !current) return TavRaise(kTavErrNullArgument);
  std::vector<char> held(size_t(mTagCount), 0);
  // Without tags no header lock is taken, as the update is a single write of one record and the
  // count does not change.
  const bool lock = LockHeld() != 0 && mTagCount > 0;
  bool headerLocked = false;
  bool updateFile = false;
  return TavTry(
      [&] {
        const int64_t offset = RecordOffset(recno);
        if (offset < 0) RaiseWrongFormat(mName);
        // No key of a killed insert may refuse the new one (a killed
        // update is settled under the header lock below).
        SettleUncounted();
        uint8_t* record = RecordBuffer();
        // Starting from the old bytes keeps the columns that the row does not mention, and the
        // deletion byte's place is then set to the live mark by EncodeRecord.
        std::memcpy(record, current, size_t(mRecordLength));
        for (int32_t i = 0; i < mColumnCount; ++i)
          mRowValues[i] = i < row->Count() ? dynamic_cast<CTavValue*>(row->Get(i)) : nullptr;
        EncodeRecord(mRowValues, record);
        bool keysMove = false;
        if (mTagCount > 0) {
          if (lock) {
            mDbfFile.Lock(kTavFoxHeaderLockOffset, 1);
            headerLocked = true;
          }
          // Nor may a killed update's key stand in for its record's.
          if (UpdatePending()) ApplyUpdateFile();
          DecodeKeyRow(mOldKeyRow, current);
          DecodeKeyRow(mNewKeyRow, record);
          for (int32_t t = 0; t < mTagCount; ++t) {
            mTags[t]->Lock();
            held[size_t(t)] = 1;
            // The tags take the change in memory, one after the other, and a refusal raises before
            // the record or the update file is touched. Changed tells whether a tag must be
            // written at all; if none moved, the note is not needed.
            mTags[t]->UpdateRecord(mOldKeyRow, mNewKeyRow, recno);
            keysMove = keysMove || mTags[t]->Changed();
          }
        }
        if (keysMove) {
          // Every tag took the new key in memory. From here until the last
          // tag is on disk the update file says which record the tags may
          // be out of step with, for the next open or change to settle.
          std::vector<uint8_t> update(size_t(kUpdateHead + 2 * mRecordLength));
          std::memcpy(update.data(), kUpdateMagic, 8);
          Put32(update.data() + 8, recno);
          Put32(update.data() + 12, uint32_t(mRecordLength));
          std::memcpy(update.data() + kUpdateHead, current, size_t(mRecordLength));
          std::memcpy(update.data() + kUpdateHead + mRecordLength, record, size_t(mRecordLength));
          // Where no update file can be made (a directory that may not be
          // written), the update goes on as it would without the note.
          if (!mUpdateFile.IsOpen())
            TavQuietly([&] { mUpdateFile.Open(mUpdatePath, kTavFileReadWrite | kTavFileCreate | kTavFileExact); });
          if (mUpdateFile.IsOpen()) {
            // Set before the write, so that a note written only in part is also settled and
            // emptied by the handler.
            updateFile = true;
            mUpdateFile.Seek(0);
            mUpdateFile.Write(update.data(), int32_t(update.size()));
            PlatFaultPoint("fox-update-noted");
          }
        }
        mDbfFile.Seek(int32_t(offset));
        mDbfFile.Write(record, mRecordLength);
        PlatFaultPoint("fox-update-record-written");
        // From here on the record on disk is the new one, even if a later Flush fails, so the
        // caller's copy must say the same.
        std::memcpy(current, record, size_t(mRecordLength));
        for (int32_t t = 0; t < mTagCount; ++t) {
          held[size_t(t)] = 0;
          mTags[t]->Flush();
          if (t == 0) PlatFaultPoint("fox-update-first-tag-flushed");
        }
        PlatFaultPoint("fox-update-tags-flushed");
        if (updateFile) {
          updateFile = false;
          // Emptied only after the last tag is flushed; done earlier, a stop in between would
          // leave tags out of step with no note of it. The file stays open for the next update.
          mUpdateFile.Truncate(0);
        }
        headerLocked = false;
        if (lock) mDbfFile.Unlock(kTavFoxHeaderLockOffset, 1);
        return 1;
      },
      [&](TavConditionCode code) {
        // The tags that took nothing on disk drop what they took; the
        // record and the tags flushed stand, so the update file is settled
        // here as a killed writer's would be.
        ReleaseFailedChange(held, false);
        if (updateFile) TavQuietly([&] { ApplyUpdateFile(); });
        if (headerLocked) TavQuietly([&] { mDbfFile.Unlock(kTavFoxHeaderLockOffset, 1); });
        return TavRethrow(code), 0;
      });
}

int CTavFoxTable::DeleteRecord(uint32_t recno) {
  return TavGuarded([&] {
    const int64_t offset = RecordOffset(recno);
    if (offset < 0) RaiseWrongFormat(mName);
    // Only the deletion byte changes. The record keeps its number, its place in the count and its
    // index keys, so whoever reaches it by scan or by key must check the mark.
    const uint8_t mark = kTavFoxDeletedMark;
    mDbfFile.Seek(int32_t(offset));
    mDbfFile.Write(&mark, 1);
    return 1;
  });
}

namespace {
int32_t RecordLockOffset(const CTavFoxTable& table, uint32_t recno) {
  // With a structural index the lock byte is counted down from a fixed base, so record 5 locks the
  // base less 5. Without one it is the record's own offset added to the plain base. LockRecord and
  // UnlockRecord both come here, so the byte released is the byte taken.
  if (table.mHasStructuralIndex) return int32_t(int64_t(kTavFoxRecordLockBase) - int64_t(recno % 0x3FFFFFFFu));
  const int64_t offset = table.RecordOffset(recno);
  return int32_t(int64_t(kTavFoxRecordLockPlain) + (offset < 0 ? 0 : offset));
}
}  // namespace

int CTavFoxTable::LockRecord(uint32_t recno) {
  // When LockHeld answers 0, no separate record lock is taken and the call counts as a success;
  // UnlockRecord makes the same test.
  if (!LockHeld()) return 1;
  return TavGuarded([&] { return mDbfFile.Lock(RecordLockOffset(*this, recno), 1); });
}

int CTavFoxTable::UnlockRecord(uint32_t recno) {
  if (!LockHeld()) return 1;
  return TavGuarded([&] { return mDbfFile.Unlock(RecordLockOffset(*this, recno), 1); });
}

// --- Memos ------------------------------------------------------------------------

namespace {
[[noreturn]] void RaiseBadMemo(const CTavUcStr& name) {
  char arg[17];
  NameArgument(name, arg);
  TavFoxRaiseDiag(kTavFoxDiagConn, kTavFoxDiagBadMemoFile, "Memo file of table %s is damaged", arg);
  TavRethrow(kTavDriverDiag);
  for (;;) {
  }
}
}  // namespace

int CTavFoxTable::ReadMemo(uint32_t block, CTavValue* value) {
  if (!value) return TavRaise(kTavErrNullArgument);
  return TavGuarded([&] {
    if (!mHasMemoFile || mMemoBlockSize == 0) RaiseBadMemo(mName);
    // Multiplied in 64 bits, since a block number from a damaged record could wrap to a plausible
    // offset in 32.
    const uint64_t offset = uint64_t(block) * mMemoBlockSize;
    if (offset < 8 || offset + 8 > 0x7FFFFFFFu) RaiseBadMemo(mName);
    uint8_t* buffer = MemoBuffer();
    // A memo starts with a 4-byte type, which is skipped, and a 4-byte length. With 64-byte
    // blocks, block 10 starts at 640, its length is at 644 and its data at 648, where the file
    // stands after the length is read.
    mFptFile.Seek(int32_t(offset + 4));
    uint8_t length[4];
    int32_t got = 0;
    mFptFile.ReadSome(length, 4, &got);
    if (got != 4) RaiseBadMemo(mName);
    uint32_t n = Be32(length);
    if (n > uint32_t(kTavFoxMaxMemoLength)) {
      // A longer memo written by another program: its head, never silently.
      n = kTavFoxMaxMemoLength;
      TavDrvPostCode(kTavFoxTruncated);
    }
    got = 0;
    if (n > 0) mFptFile.ReadSome(buffer, int32_t(n), &got);
    // A length that runs past the end of the file is damage, and the memo is refused instead of
    // returned in part.
    if (uint32_t(got) != n) RaiseBadMemo(mName);
    if (auto* c = dynamic_cast<CTavChar*>(value)) {
      c->SetBytes(reinterpret_cast<const char*>(buffer), int32_t(n), mCharSet);
    } else if (auto* b = dynamic_cast<CTavBit*>(value)) {
      int32_t stored = 0;
      // The length in the file is in bytes and SetBinary takes bits, hence the factor 8. The bytes
      // are passed on without character conversion.
      b->SetBinary(buffer, int32_t(n) * 8, &stored);
    } else {
      value->SetNull();
    }
    return 1;
  });
}

uint32_t CTavFoxTable::WriteMemo(CTavValue* value) {
  if (!value) return TavRaise(kTavErrNullArgument), 0u;
  uint32_t first = 0;
  bool locked = false;
  TavTry(
      [&] {
        if (!mHasMemoFile || mMemoBlockSize == 0) RaiseBadMemo(mName);
        uint8_t* buffer = MemoBuffer();
        int32_t n = 0;
        bool cut = false;
        if (value->IsCharacter()) {
          CTavUcStr text;
          value->GetString(&text);
          // The conversion stops at a NUL unit; what follows is not stored.
          for (int32_t i = 0; i < text.Length(); ++i)
            if (text.Text()[i] == 0) cut = true;
          n = text.ToMb(reinterpret_cast<char*>(buffer), kTavFoxMaxMemoLength + 1, mCharSet);
          if (n > kTavFoxMaxMemoLength) n = kTavFoxMaxMemoLength;
          if (text.MbLength(mCharSet) > n) cut = true;
        } else if (auto* b = dynamic_cast<CTavBit*>(value)) {
          std::unique_ptr<uint8_t[]> bits(new uint8_t[kTavFoxGeneralTypeBits / 8 + 8]);
          int32_t count = 0;
          b->GetBinary(bits.get(), kTavFoxGeneralTypeBits, &count);
          // Rounded up to whole bytes: 12 bits take 2 bytes.
          n = (count + 7) / 8;
          if (n > kTavFoxMaxMemoLength) {
            n = kTavFoxMaxMemoLength;
            cut = true;
          }
          std::memcpy(buffer, bits.get(), size_t(n));
        } else {
          value->GetText(reinterpret_cast<char*>(buffer), kTavFoxMaxMemoLength + 1);
          n = int32_t(strnlen(reinterpret_cast<char*>(buffer), kTavFoxMaxMemoLength));
        }
        if (cut) TavDrvPostCode(kTavFoxTruncated);
        // Taken only once the data is converted, so other writers wait just for the file work. The
        // next free block must be read and advanced under one lock, or two memos would share a
        // block.
        if (LockHeld()) {
          mFptFile.Lock(kTavFoxHeaderLockOffset, 1);
          locked = true;
        }
        uint8_t header[4];
        mFptFile.Seek(0);
        mFptFile.Read(header, 4);
        const uint32_t next = Be32(header);
        // This is n plus the 8-byte memo header, rounded up to whole blocks. With 64-byte blocks,
        // n = 56 gives 63 / 64 + 1 = 1 block, and n = 57 gives 64 / 64 + 1 = 2.
        const uint64_t blocks = (uint64_t(n) + 7) / mMemoBlockSize + 1;
        const uint64_t start = uint64_t(next) * mMemoBlockSize;
        // A block inside the header or past the 32-bit range means damage.
        if (start < 8 || (uint64_t(next) + blocks) * mMemoBlockSize > 0x7FFFFFFFu) RaiseBadMemo(mName);
        uint8_t memoHeader[8];
        PutBe32(memoHeader, 1);
        PutBe32(memoHeader + 4, uint32_t(n));
        mFptFile.Seek(int32_t(start));
        mFptFile.Write(memoHeader, 8);
        if (n > 0) mFptFile.Write(buffer, n);
        // The free block number moves only after the memo is written. A writer stopped before this
        // leaves the number as it was, and the next memo overwrites the unfinished one.
        PutBe32(header, uint32_t(next + blocks));
        mFptFile.Seek(0);
        mFptFile.Write(header, 4);
        // Cleared ahead of the unlock, as in UnderHeaderLock, so the handler does not unlock
        // twice. `first` is set last, so it stays 0 unless every step succeeded.
        locked = false;
        if (LockHeld()) mFptFile.Unlock(kTavFoxHeaderLockOffset, 1);
        first = next;
        return 1;
      },
      [&](TavConditionCode code) {
        if (locked) TavQuietly([&] { mFptFile.Unlock(kTavFoxHeaderLockOffset, 1); });
        return TavRethrow(code), 0;
      });
  return first;
}

// --- Cursors ---------------------------------------------------------------------

int CTavFoxTable::OpenCursor(CTavDbmsCursor** cursor, int32_t forUpdate, CTavColumnCondList* conditions) {
  if (!cursor) return TavRaise(kTavErrNullArgument);
  *cursor = nullptr;
  // Any `forUpdate` other than 0 and kTavDbmsUpdatable becomes kTavDbmsForUpdate, so the cursor
  // meets just three modes. *cursor was set to null first and is filled only by a finished cursor,
  // so a raise leaves the caller with null.
  return TavGuarded([&] {
    // The half-made cursor of a refused condition goes again.
    std::unique_ptr<CTavFoxDataCursor> made(new CTavFoxDataCursor(
        this, conditions,
        forUpdate == kTavDbmsUpdatable ? kTavDbmsUpdatable : (forUpdate ? kTavDbmsForUpdate : kTavDbmsReadOnly)));
    *cursor = made.release();
    return 1;
  });
}

