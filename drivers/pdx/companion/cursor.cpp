// tavpdx16: cursors, records, record locks and BLOBs (see companion.h).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "drivers/pdx/companion/companion.h"

extern "C" {
#include <paradox.h>  // pxlib's header declares no C linkage itself
}

namespace {

// Statuses of the engine that these requests answer.
constexpr int16_t kRecordLocked = 9;
constexpr int16_t kTypeMismatch = 30;
constexpr int16_t kOutOfRange = 31;
constexpr int16_t kInvalidArgument = 33;
constexpr int16_t kChangedByOther = 50;
constexpr int16_t kBlobNotOpen = 51;
constexpr int16_t kBlobAlreadyOpen = 52;
constexpr int16_t kBlobBadOffset = 53;
constexpr int16_t kNoSearchOnBlob = 60;
constexpr int16_t kInvalidDate = 73;
constexpr int16_t kInvalidField = 75;
constexpr int16_t kNoRecord = 89;
constexpr int16_t kEndOfTable = 101;
constexpr int16_t kEmptyTable = 105;
constexpr int16_t kInvalidUnlock = 109;
constexpr int16_t kRecordTooBig = 125;

// Operators of request 8.
constexpr uint8_t kEqual = 0, kIsNull = 1, kNotEqual = 2, kLess = 3, kLessEqual = 4, kGreater = 5,
                  kGreaterEqual = 6;

// BLOB pieces (request 23): whole pieces while at least one remains.
constexpr size_t kPiece = 16384;

// Types a value of the record forms and conditions carries.
enum class Form { kText, kNumber, kShort, kDate, kBlob, kNone };

// Types outside the listed ones come back as kBlob or kNone. OpenCursor refuses a condition on a
// kNone field, ParseRecord refuses a value for one, and ReadForm shows it as NULL, so a new field
// type needs a case here first.
Form FormOf(uint8_t type) {
  switch (type) {
    case pxfAlpha:
      return Form::kText;
    case pxfNumber:
    case pxfCurrency:
      return Form::kNumber;
    case pxfShort:
      return Form::kShort;
    case pxfDate:
      return Form::kDate;
    default:
      return PdxIsBlob(type) ? Form::kBlob : Form::kNone;
  }
}

// A value of a write-form record or (`condition`) of request 10: 0, -1
// (malformed) or 73. A condition's text may end before its room does: the
// driver counts the value's trailing blanks in its length but sends the
// text without them.
int16_t ReadValue(PdxReader* r, Form form, bool condition, PdxValue* out) {
  out->mNull = false;
  switch (form) {
    case Form::kText:
      // A condition's U16 is the room the text may fill, not its exact length, while a record's
      // text is counted exactly.
      if (condition ? !r->TextInRoom(r->U16(), &out->mText) : !r->Counted16(&out->mText)) return kPdxInvalidRequest;
      // An empty text is the NULL of an alpha field.
      out->mNull = out->mText.empty();
      return 0;
    case Form::kNumber: {
      uint8_t b[8];
      for (uint8_t& x : b) x = r->U8();
      // Checked once after all eight bytes, so a request that ends inside the number never reaches
      // the copy.
      if (!r->Ok()) return kPdxInvalidRequest;
      memcpy(&out->mNumber, b, 8);
      return 0;
    }
    case Form::kShort:
      // Shorts share mNumber with numbers and dates, which lets Compare treat all three alike.
      out->mNumber = r->I16();
      return r->Ok() ? 0 : kPdxInvalidRequest;
    case Form::kDate: {
      int year = r->I16(), month = r->I16(), day = r->I16();
      if (!r->Ok()) return kPdxInvalidRequest;
      // All three parts have been read by now, so after an invalid date the caller can go on with
      // the next value and still find a malformed remainder.
      return PdxDayNumber(year, month, day, &out->mNumber) ? 0 : kInvalidDate;
    }
    default:
      return kPdxInvalidRequest;
  }
}

std::string StripBlanks(const std::string& s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// <0, 0, >0 as the field's value is below, equal to or above the condition's.
int Compare(Form form, const PdxValue& field, const PdxValue& value) {
  // Trailing blanks do not count and a prefix sorts first: "AB " equals "AB", and "AB" against
  // "ABC" agrees over two bytes, then gives -1 by length.
  if (form == Form::kText) {
    std::string a = StripBlanks(field.mText), b = StripBlanks(value.mText);
    int c = memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
  }
  // A NaN (only a damaged or foreign file holds one) is one value above
  // every number, equal only to itself: never "neither less nor greater".
  const bool fieldNaN = std::isnan(field.mNumber), valueNaN = std::isnan(value.mNumber);
  // NaN against 5 gives 1, 5 against NaN gives -1, and two NaNs give 0.
  if (fieldNaN || valueNaN) return fieldNaN == valueNaN ? 0 : fieldNaN ? 1 : -1;
  return field.mNumber < value.mNumber ? -1 : field.mNumber > value.mNumber ? 1 : 0;
}

// Hashes the identity (FNV-1a) to one byte offset in the lock range. The mask acts as a modulo
// only while kPdxRecordLockSpan is a power of two. Two different records may hash to the same
// byte; then a lock on one makes the other look locked too.
uint64_t RecordLockAt(const uint8_t* identity, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ identity[i]) * 1099511628211ull;
  return kPdxRecordLocks + (h & (kPdxRecordLockSpan - 1));
}

}  // namespace

// Requests 8 and 12 begin with a table's handle and go first; all others begin with a cursor's
// handle, which LookupCursor resolves before the code itself is judged.
int16_t PdxCompanion::CursorRequest(uint32_t code, const uint8_t* p, size_t size, uint8_t* reply,
                                    size_t* replySize) {
  if (code == 8) return OpenCursor(p, size, reply, replySize);
  if (code == 12) return InsertRecord(p, size);
  int16_t status = 0;
  Cursor* c = LookupCursor(p, size, &status);
  if (!c) return status;
  PdxReader r(p, size);
  r.U32();
  switch (code) {
    // These requests carry nothing but the handle. Extra bytes are refused here, before anything
    // is changed; requests 10, 22, 24 and 26 check their own end after reading their data.
    case 9:
    case 30:
    case 11:
    case 13:
    case 20:
    case 21:
    case 23:
    case 25:
      if (!r.AtEnd()) return kPdxInvalidRequest;
      break;
    default:
      break;
  }
  switch (code) {
    case 9: {
      // Must come before the erase, which destroys the cursor c points to: it gives back a record
      // lock still held.
      EndCursor(c);
      auto it = mTables.find(c->mTable);
      // Balances the increment in OpenCursor, so the table's count matches its open cursors.
      if (it != mTables.end()) --it->second->mCursors;
      mCursorList.erase(PdxReader(p, size).U32());
      return 0;
    }
    case 30:
      EndCursor(c);
      return 0;
    case 10:
      return StartCursor(c, &r);
    case 11:
      return Fetch(c, reply, replySize);
    case 13:
      // A removal has no record to parse, hence the null reader; ChangeCurrent touches the reader
      // only when it is not removing.
      return ChangeCurrent(c, nullptr, true);
    case 26:
      return ChangeCurrent(c, &r, false);
    case 20:
      return LockCurrent(c, reply, replySize);
    case 21:
      // Only the lock goes; the record stays current and can be locked or changed again.
      if (!c->mLocked) return kInvalidUnlock;
      ReleaseRecordLock(c);
      return 0;
    case 22:
    case 23:
    case 24:
    case 25:
      return BlobRequest(code, c, &r, reply, replySize);
    default:
      return kPdxInvalidRequest;
  }
}

// Reads every condition before answering a bad field or type, so a malformed request is reported
// as such even when an earlier condition was already wrong. The cursor is entered in the list only
// after the last step that can fail, so a refusal leaves nothing to undo.
int16_t PdxCompanion::OpenCursor(const uint8_t* p, size_t size, uint8_t* reply, size_t* replySize) {
  int16_t status = 0;
  Table* t = Lookup(p, size, &status);
  if (!t) return status;
  PdxReader r(p, size);
  r.U32();
  uint8_t mode = r.U8();
  uint16_t count = r.U16();
  auto c = std::make_unique<Cursor>();
  for (uint16_t i = 0; i < count && r.Ok(); ++i) {
    Condition cond;
    uint8_t column = r.U8();
    cond.mOperator = r.U8();
    // Stops before bytes that were not there are judged as an operator or a column.
    if (!r.Ok()) break;
    if (cond.mOperator > kGreaterEqual) return kPdxInvalidRequest;
    if (column == 0 || column > t->mColumns.size()) {
      status = kInvalidField;
      continue;
    }
    // Columns count from 1 in the request and from 0 in the cursor: column 3 is stored as 2.
    cond.mColumn = column - 1u;
    Form form = FormOf(t->mColumns[cond.mColumn].mType);
    // The only question a BLOB field can answer is whether it is NULL.
    if (form == Form::kBlob && cond.mOperator != kIsNull && status == 0) status = kNoSearchOnBlob;
    if (form == Form::kNone && status == 0) status = kTypeMismatch;
    c->mConditions.push_back(std::move(cond));
  }
  if (!r.AtEnd() || (mode != 'Y' && mode != 'N')) return kPdxInvalidRequest;
  if (status != 0) return status;
  uint32_t error = 0;
  // Each cursor opens the table's path once more for its own record locks, apart from the file its
  // records are read through.
  if (!c->mLocks.Open(t->mPath.c_str(), 0, &error)) return kPdxGeneralError;
  c->mUpdate = mode == 'Y';
  c->mTable = PdxReader(p, size).U32();
  uint32_t handle = mNextHandle++;
  ++t->mCursors;
  mCursorList[handle] = std::move(c);
  PdxWriter w(reply, kPdxDataCapacity - 2);
  w.U32(handle);
  *replySize = w.Length();
  return 0;
}

// Takes the values in the order OpenCursor stored the conditions; an is-NULL condition has none in
// the request. They are gathered aside first, so a refused request leaves a running cursor and its
// old values as they were. A started cursor may be started again with new values.
int16_t PdxCompanion::StartCursor(Cursor* c, PdxReader* r) {
  Table& t = *mTables.at(c->mTable);
  std::vector<PdxValue> values;
  int16_t status = 0;
  for (const Condition& cond : c->mConditions) {
    PdxValue v;
    if (cond.mOperator != kIsNull) {
      int16_t s = ReadValue(r, FormOf(t.mColumns[cond.mColumn].mType), true, &v);
      if (s == kPdxInvalidRequest) return s;
      // Remembers the first bad value and reads on, since a malformed remainder takes precedence.
      if (s != 0 && status == 0) status = s;
    }
    values.push_back(std::move(v));
  }
  if (!r->AtEnd()) return kPdxInvalidRequest;
  if (status != 0) return status;
  EndCursor(c);
  for (size_t i = 0; i < values.size(); ++i) c->mConditions[i].mValue = std::move(values[i]);
  // The equality conditions on the leading key fields, in key order, give
  // the stored bytes every record read must begin with; an alpha field
  // ends them, since a longer text sorts inside its value's range.
  c->mPrefix.clear();
  // With key fields short, alpha, number and conditions short = 3, alpha = "AB", the prefix is the
  // short's stored bytes followed by AB. A condition on the second field alone gives an empty
  // prefix and a scan from the first record. The prefix only narrows the scan: Passes still tests
  // every condition, so a record with "ABC" is read but not returned.
  for (int k = 0; k < t.mKeyFields; ++k) {
    const Condition* eq = nullptr;
    for (const Condition& cond : c->mConditions)
      if (cond.mColumn == static_cast<size_t>(k) && cond.mOperator == kEqual && !cond.mValue.mNull) eq = &cond;
    if (!eq) break;
    const PdxColumn& col = t.mColumns[static_cast<size_t>(k)];
    std::string bytes(static_cast<size_t>(col.mLength), '\0');
    // A value the field cannot store just ends the prefix; it is not an error, because Passes
    // decides about each record.
    if (!PdxEncodeField(col.mType, eq->mValue, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size())) break;
    if (col.mType == pxfAlpha) {
      c->mPrefix += bytes.substr(0, strnlen(bytes.data(), bytes.size()));
      break;
    }
    c->mPrefix += bytes;
  }
  c->mStarted = true;
  return 0;
}

// Clears what depends on the current record, including the BLOB bytes kept from it. The scan
// position is left alone, so Fetch can call this first and still continue where it stood.
void PdxCompanion::DropCurrent(Cursor* c) {
  ReleaseRecordLock(c);
  c->mHasCurrent = false;
  c->mCurrent.clear();
  c->mBlobOpen = false;
  c->mBlobLoaded = false;
  c->mBlob.clear();
}

// Also forgets the scan position, after which Fetch is refused until StartCursor runs. The
// conditions stay, so the cursor can be started again. The next block and slot need no reset: they
// are read only once mBegun is set.
void PdxCompanion::EndCursor(Cursor* c) {
  DropCurrent(c);
  c->mStarted = false;
  c->mBegun = false;
  c->mDone = false;
  c->mLastKey.clear();
  c->mMoved.clear();
}

// All conditions must hold, so a cursor without conditions passes every record.
bool PdxCompanion::Passes(const Cursor& c, const Table& t, const uint8_t* record) const {
  for (const Condition& cond : c.mConditions) {
    size_t at = 0;
    // Fields lie back to back: with lengths 2, 10 and 8, the third field starts at byte 12.
    for (size_t i = 0; i < cond.mColumn; ++i) at += static_cast<size_t>(t.mColumns[i].mLength);
    const PdxColumn& col = t.mColumns[cond.mColumn];
    PdxValue field = PdxDecodeField(col.mType, record + at, static_cast<size_t>(col.mLength));
    if (cond.mOperator == kIsNull) {
      if (!field.mNull) return false;
      continue;
    }
    // A NULL field or value satisfies no comparison.
    if (field.mNull || cond.mValue.mNull) return false;
    int cmp = Compare(FormOf(col.mType), field, cond.mValue);
    bool ok = false;
    switch (cond.mOperator) {
      case kEqual:
        ok = cmp == 0;
        break;
      case kNotEqual:
        ok = cmp != 0;
        break;
      case kLess:
        ok = cmp < 0;
        break;
      case kLessEqual:
        ok = cmp <= 0;
        break;
      case kGreater:
        ok = cmp > 0;
        break;
      case kGreaterEqual:
        ok = cmp >= 0;
        break;
      default:
        break;
    }
    if (!ok) return false;
  }
  return true;
}

// Writes the column count, then for each column its type letter, a marker (blank for a value, '*'
// for NULL) and the value. A BLOB that is not NULL gets only letter and marker; its size and bytes
// come through requests 22 to 25.
void PdxCompanion::ReadForm(PdxWriter* w, const Table& t, const uint8_t* record) const {
  w->U16(static_cast<uint16_t>(t.mColumns.size()));
  size_t at = 0;
  for (const PdxColumn& col : t.mColumns) {
    const uint8_t* field = record + at;
    at += static_cast<size_t>(col.mLength);
    PdxValue v = PdxDecodeField(col.mType, field, static_cast<size_t>(col.mLength));
    Form form = FormOf(col.mType);
    w->U8(static_cast<uint8_t>(PdxTypeText(col)[0]));
    // A field of a type the record form has no place for reads as NULL.
    const bool present = !v.mNull && form != Form::kNone;
    w->U8(present ? ' ' : '*');
    switch (form) {
      case Form::kText: {
        // The width with room for the NUL, then the text padded with NULs.
        w->U16(static_cast<uint16_t>(col.mLength + 1));
        // An alpha field of length 10 writes width 11 and, if not NULL, 11 bytes: "AB" is followed
        // by nine NULs. A NULL field still sends its width, but no bytes.
        std::string padded(static_cast<size_t>(col.mLength + 1), '\0');
        if (present) memcpy(padded.data(), v.mText.data(), v.mText.size());
        if (present) w->Bytes(padded.data(), padded.size());
        break;
      }
      case Form::kNumber:
        if (present) w->Bytes(&v.mNumber, 8);
        break;
      case Form::kShort:
        if (present) w->I16(static_cast<int16_t>(v.mNumber));
        break;
      case Form::kDate:
        if (present) {
          int y = 0, m = 0, d = 0;
          PdxCalendarDate(v.mNumber, &y, &m, &d);
          w->I16(static_cast<int16_t>(y));
          w->I16(static_cast<int16_t>(m));
          w->I16(static_cast<int16_t>(d));
        }
        break;
      default:
        break;
    }
  }
}

int16_t PdxCompanion::Fetch(Cursor* c, uint8_t* reply, size_t* replySize) {
  if (!c->mStarted) return kInvalidArgument;
  // A lock and a BLOB belong to the record the cursor leaves.
  DropCurrent(c);
  // Most fetches find the table as the last one left it and the record in
  // the block at hand: then nothing but the header is looked at, and the
  // change byte is taken only for a block that must be read. A table
  // changed meanwhile is read again from where the cursor stood.
  const bool begun = c->mBegun, done = c->mDone;
  // Copied because FetchFrom moves the position while it scans.
  const std::string lastKey = c->mLastKey;
  const uint32_t nextBlock = c->mNextBlock, nextSlot = c->mNextSlot, followBlock = c->mFollowBlock;
  int16_t status = FetchFrom(c, true, reply, replySize);
  if (status == kPdxChanged) {
    // The first try may have passed records or set mDone before it met the change. Without this
    // the second try would go on from there and could skip records.
    c->mBegun = begun;
    c->mDone = done;
    c->mLastKey = lastKey;
    c->mNextBlock = nextBlock;
    c->mNextSlot = nextSlot;
    c->mFollowBlock = followBlock;
    status = FetchFrom(c, false, reply, replySize);
  }
  return status;
}

// Finds the next record that passes, fills the reply and makes that record current. It returns
// kPdxChanged when the peek shows the table is no longer as it was read, which Fetch answers with
// a full read.
int16_t PdxCompanion::FetchFrom(Cursor* c, bool peek, uint8_t* reply, size_t* replySize) {
  Table& t = *mTables.at(c->mTable);
  PdxFile& f = *t.mFile;
  int16_t status = 0;
  if (peek ? !f.Peek() : (status = f.BeginRead()) != 0) return peek ? kPdxChanged : status;
  // Ends the access on every return below, of which there are many; a failed start above returns
  // before it exists.
  struct Ender {
    PdxFile* f;
    ~Ender() { f->End(); }
  } ender{&f};
  if (f.RecordCount() == 0) return kEmptyTable;
  if (c->mDone) return kEndOfTable;
  const uint32_t rs = f.RecordSize();
  // A keyed scan remembers the last key instead of a slot, so records inserted or removed
  // elsewhere do not shift it. An unkeyed one has only block numbers and slots to go by.
  const bool keyed = f.KeySize() > 0;
  PdxFile::Pos pos;
  bool found = false;
  if (keyed) {
    // The first seek goes to the start of the prefix's range; later ones go past the last key
    // read, or the same record would come again.
    if (!c->mBegun)
      status = f.Seek(reinterpret_cast<const uint8_t*>(c->mPrefix.data()), c->mPrefix.size(), false, &pos, &found);
    else
      status = f.Seek(reinterpret_cast<const uint8_t*>(c->mLastKey.data()), f.KeySize(), true, &pos, &found);
    if (status != 0) return status;
  } else if (!c->mBegun) {
    found = !f.Blocks().empty();
    pos = PdxFile::Pos{0, 0};
  } else {
    // The block it stands in, or the one after it when its block left the
    // chain; the next slot may lie beyond its block's end.
    const auto& blocks = f.Blocks();
    for (uint32_t want : {c->mNextBlock, c->mFollowBlock}) {
      for (size_t i = 0; i < blocks.size() && !found; ++i)
        if (blocks[i].mNumber == want) {
          // The remembered slot means something only in its own block; the block that followed is
          // read from its start.
          pos = PdxFile::Pos{i, want == c->mNextBlock ? c->mNextSlot : 0};
          found = true;
        }
      if (found) break;
    }
    // If the block holds 7 records and the next slot is 7, reading goes on at slot 0 of the next
    // block, or ends when there is none.
    if (found && pos.mSlot >= blocks[pos.mIndex].mCount) {
      found = pos.mIndex + 1 < blocks.size();
      pos = PdxFile::Pos{pos.mIndex + 1, 0};
    }
  }
  c->mBegun = true;
  while (found) {
    const uint8_t* records = nullptr;
    if ((status = f.Records(pos.mIndex, &records)) != 0) return status;
    const uint8_t* record = records + static_cast<size_t>(pos.mSlot) * rs;
    const auto& block = f.Blocks()[pos.mIndex];
    if (keyed) {
      // Records come in key order, so the first one outside the prefix ends the scan. An empty
      // prefix matches every record.
      if (memcmp(record, c->mPrefix.data(), c->mPrefix.size()) != 0) break;
      // The position moves on before the record is tested, so rejected records are not read again
      // by the next fetch.
      c->mLastKey.assign(reinterpret_cast<const char*>(record), f.KeySize());
    } else {
      c->mNextBlock = block.mNumber;
      c->mNextSlot = pos.mSlot + 1;
      c->mFollowBlock = pos.mIndex + 1 < f.Blocks().size() ? f.Blocks()[pos.mIndex + 1].mNumber : 0;
    }
    bool moved = keyed && std::find(c->mMoved.begin(), c->mMoved.end(), c->mLastKey) != c->mMoved.end();
    if (!moved && Passes(*c, t, record)) {
      PdxWriter w(reply, kPdxDataCapacity - 2);
      ReadForm(&w, t, record);
      if (w.Overflowed()) return kRecordTooBig;
      *replySize = w.Length();
      c->mHasCurrent = true;
      // A copy, which later requests compare with the table to see whether the record is still as
      // the program read it.
      c->mCurrent.assign(reinterpret_cast<const char*>(record), rs);
      c->mCurrentBlock = block.mNumber;
      c->mCurrentSlot = pos.mSlot;
      return 0;
    }
    found = f.Next(&pos);
  }
  // Later fetches end at once, even if records were added meanwhile, until the cursor is started
  // again.
  c->mDone = true;
  return kEndOfTable;
}

// Gives the current record's position, or kChangedByOther when it is gone or differs in any byte.
// Callers must have begun a read or change on the file and use the position before they end it.
int16_t PdxCompanion::FindCurrent(Cursor* c, PdxFile::Pos* pos) {
  Table& t = *mTables.at(c->mTable);
  PdxFile& f = *t.mFile;
  const uint32_t rs = f.RecordSize();
  const uint8_t* records = nullptr;
  int16_t status = 0;
  if (f.KeySize() > 0) {
    bool found = false;
    if ((status = f.Seek(reinterpret_cast<const uint8_t*>(c->mCurrent.data()), f.KeySize(), false, pos, &found)) != 0)
      return status;
    if (!found || (status = f.Records(pos->mIndex, &records)) != 0) return found ? status : kChangedByOther;
    return memcmp(records + static_cast<size_t>(pos->mSlot) * rs, c->mCurrent.data(), rs) == 0 ? 0
                                                                                               : kChangedByOther;
  }
  // Unkeyed records stay in their block: at their slot, or nearer the
  // block's start when others before them went.
  const auto& blocks = f.Blocks();
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].mNumber != c->mCurrentBlock) continue;
    if ((status = f.Records(i, &records)) != 0) return status;
    // Searches downwards from the old slot, or from the block's last record if it has shrunk: slot
    // 4 in a block now holding 3 records starts at slot 2.
    for (uint32_t s = std::min(c->mCurrentSlot + 1, blocks[i].mCount); s-- > 0;)
      if (memcmp(records + static_cast<size_t>(s) * rs, c->mCurrent.data(), rs) == 0) {
        *pos = PdxFile::Pos{i, s};
        return 0;
      }
  }
  return kChangedByOther;
}

// Locks by key, or by the whole record in a table without one, so identical unkeyed records share
// a lock. It succeeds without a new lock when the cursor already holds this one, and never sets
// mLocked: the caller decides whether to keep the lock or give it back.
int16_t PdxCompanion::TakeRecordLock(Cursor* c, const std::string& record, uint64_t* at) {
  Table& t = *mTables.at(c->mTable);
  const size_t identity = t.mFile->KeySize() > 0 ? t.mFile->KeySize() : record.size();
  *at = RecordLockAt(reinterpret_cast<const uint8_t*>(record.data()), identity);
  if (c->mLocked && c->mLockAt == *at) return 0;
  uint32_t error = 0;
  return c->mLocks.TryLock(*at, 1, &error) ? 0 : kRecordLocked;
}

void PdxCompanion::ReleaseRecordLock(Cursor* c) {
  if (!c->mLocked) return;
  uint32_t error = 0;
  c->mLocks.Unlock(c->mLockAt, 1, &error);
  c->mLocked = false;
}

int16_t PdxCompanion::LockCurrent(Cursor* c, uint8_t* reply, size_t* replySize) {
  if (!c->mHasCurrent) return kNoRecord;
  Table& t = *mTables.at(c->mTable);
  uint64_t at = 0;
  // The lock comes before the comparison with the table, so no other cursor can take the record
  // between the check and the lock.
  int16_t status = TakeRecordLock(c, c->mCurrent, &at);
  if (status != 0) return status;
  const bool fresh = !(c->mLocked && c->mLockAt == at);
  // Undoes only a lock taken by this call; one the cursor held before survives a failure.
  auto release = [&] {
    uint32_t error = 0;
    if (fresh) c->mLocks.Unlock(at, 1, &error);
  };
  if ((status = t.mFile->BeginRead()) != 0) {
    release();
    return status;
  }
  PdxFile::Pos pos;
  status = FindCurrent(c, &pos);
  if (status == 0) {
    PdxWriter w(reply, kPdxDataCapacity - 2);
    // The copy can be sent because FindCurrent has just found it equal to the stored record.
    ReadForm(&w, t, reinterpret_cast<const uint8_t*>(c->mCurrent.data()));
    if (w.Overflowed()) status = kRecordTooBig;
    *replySize = w.Length();
  }
  t.mFile->End();
  if (status != 0) {
    release();
    return status;
  }
  c->mLocked = true;
  c->mLockAt = at;
  return 0;
}

int16_t PdxCompanion::ParseRecord(PdxReader* r, const Table& t, const std::string* base,
                                  std::string* record) const {
  size_t size = 0;
  for (const PdxColumn& col : t.mColumns) size += static_cast<size_t>(col.mLength);
  // Starts as zeros, so a field marked '*' needs no writing.
  record->assign(size, '\0');
  int16_t status = 0;
  size_t at = 0;
  for (const PdxColumn& col : t.mColumns) {
    uint8_t* field = reinterpret_cast<uint8_t*>(record->data()) + at;
    const size_t length = static_cast<size_t>(col.mLength);
    at += length;
    uint8_t marker = r->U8();
    if (!r->Ok()) return kPdxInvalidRequest;
    Form form = FormOf(col.mType);
    if (marker == '*') {
      // NULL; a BLOB column keeps what it holds on an update.
      if (form == Form::kBlob && base) memcpy(field, base->data() + (at - length), length);
      continue;
    }
    if (marker != ' ' || form == Form::kBlob || form == Form::kNone) return kPdxInvalidRequest;
    PdxValue v;
    int16_t s = ReadValue(r, form, false, &v);
    if (s == kPdxInvalidRequest) return s;
    if (s == 0 && !PdxEncodeField(col.mType, v, field, length)) s = kOutOfRange;
    // The first bad value is kept while parsing continues, so a malformed record is reported
    // before a value out of range or an invalid date.
    if (s != 0 && status == 0) status = s;
  }
  if (!r->AtEnd()) return kPdxInvalidRequest;
  return status;
}

int16_t PdxCompanion::InsertRecord(const uint8_t* p, size_t size) {
  int16_t status = 0;
  Table* t = Lookup(p, size, &status);
  if (!t) return status;
  PdxReader r(p, size);
  r.U32();
  std::string record;
  if ((status = ParseRecord(&r, *t, nullptr, &record)) != 0) return status;
  // Begun only after the record has parsed, so a bad request never holds up other users of the
  // table.
  if ((status = t->mFile->BeginChange()) != 0) return status;
  status = t->mFile->Insert(record);
  t->mFile->End();
  return status;
}

// Removes or replaces the current record. Refusals come in a fixed order: malformed record, no
// current record, cursor not opened for update, bad value, record locked, record changed by
// another.
int16_t PdxCompanion::ChangeCurrent(Cursor* c, PdxReader* r, bool remove) {
  Table& t = *mTables.at(c->mTable);
  std::string record;
  int16_t status = 0;
  if (!remove && (status = ParseRecord(r, t, c->mHasCurrent ? &c->mCurrent : nullptr, &record)) != 0 &&
      status == kPdxInvalidRequest)
    return status;
  if (!c->mHasCurrent) return kNoRecord;
  if (!c->mUpdate) return kInvalidArgument;
  if (status != 0) return status;
  // No change of a record that another cursor holds locked.
  uint64_t at = 0;
  if ((status = TakeRecordLock(c, c->mCurrent, &at)) != 0) return status;
  // Tells a lock the cursor already held from one taken just for this change, which is given back
  // below whether or not the change succeeded.
  const bool own = c->mLocked && c->mLockAt == at;
  PdxFile& f = *t.mFile;
  PdxFile::Pos pos;
  if ((status = f.BeginChange()) == 0) {
    // Comparison and change happen within one BeginChange, so the position found is still right
    // when the record is written.
    if ((status = FindCurrent(c, &pos)) == 0) status = remove ? f.Remove(pos) : f.Replace(pos, record);
    f.End();
  }
  uint32_t error = 0;
  if (!own) c->mLocks.Unlock(at, 1, &error);
  if (status != 0) return status;
  const uint32_t keySize = f.KeySize();
  if (remove) {
    // The next record took the slot of the one that went.
    if (keySize == 0) {
      // With slot 2 removed, the former slot 3 is now slot 2, so the next fetch must read slot 2
      // again. A keyed scan needs no correction: it seeks past the last key.
      c->mNextBlock = c->mCurrentBlock;
      c->mNextSlot = pos.mSlot;
    }
    DropCurrent(c);
    return 0;
  }
  // A record moved ahead of the cursor by its new key is not read again.
  if (keySize > 0 && memcmp(record.data(), c->mCurrent.data(), keySize) > 0)
    c->mMoved.push_back(record.substr(0, keySize));
  // A lock held goes with the record to its new form.
  if (own) {
    uint64_t moved = 0;
    std::string old = c->mCurrent;
    c->mCurrent = record;
    // The lock's byte depends on the key or the whole record, so the old one is released and the
    // new one taken. If the new byte is held elsewhere, the change stands and the cursor goes on
    // without a lock.
    ReleaseRecordLock(c);
    if (TakeRecordLock(c, record, &moved) == 0) {
      c->mLocked = true;
      c->mLockAt = moved;
    }
  } else {
    c->mCurrent = record;
  }
  // The next BLOB request reads again from the record's new bytes.
  c->mBlobLoaded = false;
  c->mBlobOpen = false;
  return 0;
}

// Request 22 gives a BLOB's size, 24 opens a range of it, 23 hands out the range piece by piece
// and 25 closes it. Requests 22 and 24 load the whole BLOB into the cursor, so 23 needs no file
// access.
int16_t PdxCompanion::BlobRequest(uint32_t code, Cursor* c, PdxReader* r, uint8_t* reply, size_t* replySize) {
  Table& t = *mTables.at(c->mTable);
  PdxWriter w(reply, kPdxDataCapacity - 2);
  if (code == 23) {
    if (!c->mBlobOpen) return kBlobNotOpen;
    uint64_t left = c->mBlobEnd - c->mBlobAt;
    // A range of 40000 bytes goes out as 16384, 16384 and 7232 bytes; further requests get a
    // length of 0, not an error.
    size_t n = static_cast<size_t>(left >= kPiece ? kPiece : left);
    w.U16(static_cast<uint16_t>(n));
    w.Bytes(c->mBlob.data() + c->mBlobAt, n);
    c->mBlobAt += n;
    *replySize = w.Length();
    return 0;
  }
  if (code == 25) {
    if (!c->mBlobOpen) return kBlobNotOpen;
    // The loaded bytes stay, so opening another range of the same BLOB does not read the file
    // again.
    c->mBlobOpen = false;
    return 0;
  }
  // 22: a 0-based column index; 24: a 1-based column number and a range.
  size_t column = r->U8();
  uint32_t offset = 0, count = 0;
  if (code == 24) {
    offset = r->U32();
    count = r->U32();
  }
  if (!r->AtEnd()) return kPdxInvalidRequest;
  if (code == 24) {
    // Refused before the step to a 0-based index, which would wrap around for 0.
    if (column == 0) return kInvalidField;
    --column;
  }
  if (column >= t.mColumns.size()) return kInvalidField;
  const PdxColumn& col = t.mColumns[column];
  if (!PdxIsBlob(col.mType)) return kTypeMismatch;
  if (!c->mHasCurrent) return kNoRecord;
  if (code == 24 && c->mBlobOpen) return kBlobAlreadyOpen;
  // Bytes loaded earlier serve again while the record and column are the same; DropCurrent and
  // ChangeCurrent clear the flag when the record goes or changes.
  if (!c->mBlobLoaded || c->mBlobColumn != column) {
    size_t at = 0;
    for (size_t i = 0; i < column; ++i) at += static_cast<size_t>(t.mColumns[i].mLength);
    const uint8_t* field = reinterpret_cast<const uint8_t*>(c->mCurrent.data()) + at;
    int16_t status = t.mFile->BeginRead();
    if (status != 0) return status;
    // A negative status means the BLOB file has not been tried yet. The result is kept with the
    // table, so later BLOB reads do not try it again after a failure either.
    if (t.mBlobStatus < 0) t.mBlobStatus = t.mBlobs.Open(t.mPath, t.mBase + ".mb");
    std::string blob;
    // A table without a sound BLOB file still reads the BLOBs its records
    // hold whole.
    status = t.mBlobs.Read(col.mType, field, static_cast<size_t>(col.mLength), &blob);
    t.mFile->End();
    if (status != 0) return status;
    c->mBlob = std::move(blob);
    c->mBlobColumn = column;
    c->mBlobLoaded = true;
  }
  if (code == 22) {
    w.U32(static_cast<uint32_t>(c->mBlob.size()));
    *replySize = w.Length();
    return 0;
  }
  // An offset equal to the size is allowed and opens an empty range.
  if (offset > c->mBlob.size()) return kBlobBadOffset;
  c->mBlobAt = offset;
  // Added in 64 bits: offset 100 with count 4294967295 would wrap to 99 in 32 bits, but here it
  // stops at the BLOB's end.
  c->mBlobEnd = std::min<uint64_t>(c->mBlob.size(), uint64_t{offset} + count);
  c->mBlobOpen = true;
  return 0;
}
