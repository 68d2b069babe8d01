// FoxPro driver: the column-definition list (checks of every column against
// the .dbf format, offsets, record length, lookup by name) and the block
// list of record numbers.
#include "drivers/fox/layout.h"

#include "drivers/fox/diag.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/wchar.h"

namespace {

// Posts (4, subCode) and raises 0xCF00; answers 0 for the caller to return
// when the raise had nowhere to go.
int Refuse(int32_t subCode, const char* text) {
  TavFoxRaiseDiag(kTavFoxDiagLayout, subCode, text);
  return 0;
}

// Bytes of the leading part of `name` that `set` can represent.
int32_t RepresentableBytes(const CTavUcStr& name, const CTavCharSet* set) {
  int32_t bytes = 0;
  const char16_t* text = name.Text();
  for (int32_t i = 0; i < name.Length(); ++i) {
    const int32_t code = TavUcCharToMb(text[i], set);
    if (code < 0) break;
    bytes += code > 0xFF ? 2 : 1;
  }
  return bytes;
}

}  // namespace

// --- Column-definition list ---------------------------------------------------

CTavFoxColumnList::~CTavFoxColumnList() { FreeColumns(); }

void CTavFoxColumnList::FreeColumns() {
  delete[] mColumns;
  mColumns = nullptr;
  mCount = 0;
}

int CTavFoxColumnList::SetColumnCount(int32_t count, CTavCharSet* charSet) {
  if (count < 0 || count > kTavFoxMaxColumns) return Refuse(1, "Illegal number of columns");
  // The new array first, so that exhausted memory leaves the list as it was.
  CTavFoxColumnDef* columns = count > 0 ? new CTavFoxColumnDef[static_cast<size_t>(count)] : nullptr;
  FreeColumns();
  mColumns = columns;
  mCount = count;
  mCharSet = charSet;
  mRecordLength = 0;
  mHasMemo = 0;
  return 1;
}

int CTavFoxColumnList::DefineColumn(int32_t index, const CTavUcStr& name, int32_t type, int32_t length,
                                    int32_t scale) {
  if (index < 0 || index >= mCount) return Refuse(2, "Internal error");
  const int32_t bytes = RepresentableBytes(name, mCharSet);
  if (bytes < 1 || bytes > kTavFoxMaxColumnName) return Refuse(3, "Illegal length of column name");
  const char16_t* text = name.Text();
  if (!TavIsWAlpha(text[0])) return Refuse(4, "The first character of column name mast be a letter");
  // A character the set cannot represent could not be written into the
  // header's name field: refused like any other illegal character.
  for (int32_t i = 1; i < name.Length(); ++i) {
    const char16_t c = text[i];
    if ((!TavIsWAlpha(c) && !TavIsWDigit(c) && c != u'_') || TavUcCharToMb(c, mCharSet) < 0)
      return Refuse(5, "Illegal character in column name");
  }
  switch (type) {
    case kTavFoxColChar:
      if (length < 1 || length > kTavFoxMaxCharLength) return Refuse(6, "Illegal length of character column");
      scale = 0;
      break;
    case kTavFoxColNumeric:
      if (length < 1 || length > kTavFoxMaxPrecision) return Refuse(7, "Illegal precision of numeric column");
      if (scale < 0 || scale > length - 1) return Refuse(8, "Illegal column scale");
      break;
    case kTavFoxColLogical:
      length = 1;
      scale = 0;
      break;
    case kTavFoxColDate:
      length = 8;
      scale = 0;
      break;
    case kTavFoxColMemo:
    case kTavFoxColGeneral:
      length = 10;
      scale = 0;
      break;
    default:
      return Refuse(2, "Internal error");
  }
  CTavUcStr upper(name);
  upper.MakeUpper();  // a private copy: the caller's text stays as it was
  CTavFoxColumnDef& column = mColumns[index];
  column.mName = upper;
  column.mType = type;
  column.mLength = length;
  column.mScale = scale;
  return 1;
}

int CTavFoxColumnList::ComputeLayout() {
  mHasMemo = 0;
  int32_t position = 1;  // the deletion flag
  for (int32_t i = 0; i < mCount; ++i) {
    CTavFoxColumnDef& column = mColumns[i];
    if (column.mType == kTavFoxColMemo || column.mType == kTavFoxColGeneral) mHasMemo = 1;
    column.mOffset = position;
    // At most 128 columns of at most 254 bytes: no overflow.
    position += column.mLength;
  }
  if (position > kTavFoxMaxRecordLength) return Refuse(10, "Record length can not be more 4000 bytes");
  mRecordLength = position;
  return 1;
}

int32_t CTavFoxColumnList::FindColumn(const CTavUcStr& name) const {
  for (int32_t i = 0; i < mCount; ++i) {
    if (mColumns[i].mName.CompareNoCase(name) == 0) return i;
  }
  Refuse(9, "Column does not exist");
  return -1;
}

// --- Record-number list -----------------------------------------------------

CTavFoxRecNoList::~CTavFoxRecNoList() { ClearRecordNumbers(); }

int CTavFoxRecNoList::AddRecordNumber(uint32_t number) {
  if (!mHead || mTailCount == kTavFoxRecNoBlockSize) {
    auto* block = static_cast<TavFoxRecNoBlock*>(TavAlloc(sizeof(TavFoxRecNoBlock)));
    if (!block) return 0;  // the raise of 0xA008 had nowhere to go
    block->mNext = nullptr;
    if (mHead) {
      mTail->mNext = block;
    } else {
      mHead = block;
    }
    mTail = block;
    mTailCount = 0;
  }
  mTail->mNumbers[mTailCount++] = number;
  return 1;
}

int CTavFoxRecNoList::ClearRecordNumbers() {
  TavFoxRecNoBlock* block = mHead;
  while (block) {
    TavFoxRecNoBlock* next = block->mNext;
    TavFree(block);
    block = next;
  }
  mHead = nullptr;
  mTail = nullptr;
  mTailCount = 0;
  mCursorBlock = nullptr;
  mCursorIndex = 0;
  mRead = 0;
  return 1;
}

uint32_t CTavFoxRecNoList::FirstRecordNumber() {
  if (!mHead) return kTavFoxNoRecNo;
  mCursorBlock = mHead;
  mCursorIndex = 1;
  mRead = 1;
  return mHead->mNumbers[0];
}

uint32_t CTavFoxRecNoList::NextRecordNumber() {
  if (!mCursorBlock) return kTavFoxNoRecNo;  // not positioned by FirstRecordNumber
  if (mCursorBlock == mTail && mCursorIndex >= mTailCount) return kTavFoxNoRecNo;
  if (mCursorIndex == kTavFoxRecNoBlockSize) {
    mCursorBlock = mCursorBlock->mNext;
    mCursorIndex = 0;
  }
  ++mRead;
  return mCursorBlock->mNumbers[mCursorIndex++];
}

int CTavFoxRecNoList::SeekRead(uint32_t read, uint32_t* last) {
  if (!mHead || read == 0 || !last) return 0;
  TavFoxRecNoBlock* block = mHead;
  uint32_t index = read;
  while (index > uint32_t(kTavFoxRecNoBlockSize)) {
    if (block == mTail) return 0;
    block = block->mNext;
    index -= uint32_t(kTavFoxRecNoBlockSize);
  }
  if (block == mTail && index > uint32_t(mTailCount)) return 0;
  mCursorBlock = block;
  mCursorIndex = int32_t(index);
  mRead = read;
  *last = block->mNumbers[index - 1];
  return 1;
}
