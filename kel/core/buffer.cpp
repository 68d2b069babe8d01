// KEL core: byte buffers and string lists.
#include "kel/core/buffer.h"

#include <algorithm>
#include <cstring>

#include "kel/core/coldsc.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/resbuf.h"
#include "kel/core/sys.h"

namespace {

// Length of the NUL-terminated text at `p` within `n` bytes, or -1 when
// no NUL comes before the end.
int32_t BoundedLength(const char* p, int32_t n) {
  // The early return also covers a caller whose remaining length has dropped to 0, and keeps a
  // negative n from turning into a huge size_t.
  if (n <= 0) return -1;
  const void* nul = std::memchr(p, 0, static_cast<size_t>(n));
  return nul ? static_cast<int32_t>(static_cast<const char*>(nul) - p) : -1;
}

}  // namespace

// ---- CKelBuffer ---------------------------------------------------------------

CKelBuffer::~CKelBuffer() { FreeData(); }

// BytesChanging runs while the old bytes are still there, so an override can look at them. From
// the destructor the virtual call reaches the empty base version, as the derived part is already
// gone.
void CKelBuffer::FreeData() {
  if (mData) BytesChanging();
  KelTableFree(mData);
  mData = nullptr;
  mSize = 0;
}

int CKelBuffer::Init() {
  FreeData();
  return 1;
}

// The new block is obtained before the old one is freed, which is what leaves the old data in
// place when memory runs out. Of the new bytes just the first is set here; the caller fills the
// rest.
int CKelBuffer::Allocate(int32_t size) {
  if (size < 1) {
    PostError(1, 1, nullptr);
    return 0;
  }
  char* data = static_cast<char*>(KelTableAlloc(static_cast<size_t>(size)));
  if (!data) {
    PostError(2, 2, nullptr);
    return 0;
  }
  BytesChanging();
  FreeData();
  data[0] = 0;
  mData = data;
  mSize = size;
  return 1;
}

// Does not shrink: a buffer that is already large enough returns at once with its block unmoved.
// Without data the call goes to Allocate, so a size below 1 then fails with 1/1.
int CKelBuffer::Grow(int32_t size) {
  if (mData && mSize >= size) return 1;
  if (!mData) return Allocate(size);
  char* data = static_cast<char*>(KelTableAlloc(static_cast<size_t>(size)));
  if (!data) {
    PostError(2, 2, nullptr);
    return 0;
  }
  BytesChanging();
  // The size is larger than mSize here, so the whole old block fits; the bytes behind it are not
  // set.
  std::memcpy(data, mData, static_cast<size_t>(mSize));
  KelTableFree(mData);
  mData = data;
  mSize = size;
  return 1;
}

// The self test comes first, because Allocate would free the very bytes that are to be copied. The
// result has exactly the size of the other buffer, even when this one was larger.
int CKelBuffer::CopyBytes(CKelBuffer* other) {
  if (other == this) return 1;
  if (!other) return 0;
  if (!other->mData || other->mSize < 1) {
    FreeData();
    return 1;
  }
  if (!Allocate(other->mSize)) return 0;
  BytesChanging();
  std::memcpy(mData, other->mData, static_cast<size_t>(other->mSize));
  return 1;
}

namespace {
// Appends `n` bytes at *at, growing the buffer; false after 2/2.
bool Put(CKelBuffer& b, int32_t* at, const void* bytes, int32_t n) {
  // The sum is tested by subtraction so that it cannot overflow: with *at 2147483640 and n 10, 10
  // exceeds the 7 that are left and nothing is written. Data() is read again after Grow, which may
  // have moved the block.
  if (n > INT32_MAX - *at || !b.Grow(*at + n)) return false;
  if (n > 0) std::memcpy(b.Data() + *at, bytes, static_cast<size_t>(n));
  *at += n;
  return true;
}
}  // namespace

// Values are packed without padding: the text "ab", a long and a real take 3 + 4 + 8 = 15 bytes.
// The buffer is not shortened to fit, so the returned count, not mSize, tells how much of it is
// meaningful.
int CKelBuffer::FromResBuf(CKelResBuf* resbuf) {
  if (!resbuf) {
    PostError(1, 1, nullptr);
    return 0;
  }
  BytesChanging();
  int32_t at = 0;
  bool binaries = false;
  for (const QdResBuf* e = resbuf->Chain(1); e; resbuf->Next(), e = resbuf->Chain(1)) {
    // Once a binary has been read, an element of another type ends the value without an error and
    // stays the cursor for the caller.
    if (binaries && e->type != kQdXdBinary) break;
    bool ok = true;
    switch (e->type) {
      case kQdXdString:
      case kQdRtString:
        ok = e->v.str && Put(*this, &at, e->v.str, static_cast<int32_t>(std::strlen(e->v.str)) + 1);
        break;
      case kQdXdReal:
      case kQdRtReal: ok = Put(*this, &at, &e->v.real, 8); break;
      case kQdXdLong:
      case kQdRtLong: ok = Put(*this, &at, &e->v.lval, 4); break;
      case kQdXdBinary:
        binaries = true;
        if (e->v.bin.len > 0) ok = e->v.bin.data && Put(*this, &at, e->v.bin.data, e->v.bin.len);
        break;
      case kQdXdControl: return at;
      default: PostError(2, 27, Message(10, 1)); return 0;
    }
    if (!ok) return 0;
  }
  return at;
}

int CKelBuffer::ToResBuf(CKelResBuf* resbuf) { return BytesToResBuf(resbuf, mSize); }

// A size of 300 gives three elements of 127, 127 and 46 bytes; size 0 appends none and succeeds.
// Elements appended before a failure stay in the chain.
int CKelBuffer::BytesToResBuf(CKelResBuf* resbuf, int32_t size) {
  if (!resbuf || size < 0 || size > mSize) {
    PostError(1, 1, nullptr);
    return 0;
  }
  resbuf->GoLast();
  for (int32_t at = 0; at < size; at += kQdMaxBinaryItem) {
    const int32_t n = size - at < kQdMaxBinaryItem ? size - at : kQdMaxBinaryItem;
    if (!resbuf->AppendNew(kQdXdBinary) || !resbuf->SetBinary(mData + at, n)) return 0;
  }
  return 1;
}

int CKelBuffer::ConvertKeyValues(const CKelBuffer* source, CKelList* columns, int flag, int32_t* used) {
  if (used) *used = 0;
  if (source == this || !source) return 0;
  return ConvertKeyBytes(source->mData, source->mSize, columns, flag, used);
}

// Reads `source` at `from` and writes this buffer at `to`. The two offsets move apart because a
// converted text may differ in length from its original. Source bytes left over after the last
// column are ignored.
int CKelBuffer::ConvertKeyBytes(const char* source, int32_t size, CKelList* columns, int flag, int32_t* used) {
  if (used) *used = 0;
  if (!source || size < 1 || !columns || !mSys) return 0;
  // This buffer's own bytes would be overwritten while they are read.
  if (mData && source < mData + mSize && mData < source + size) return 0;
  // The source size is just a first guess; Put grows the buffer when converted texts need more.
  if (!mData && !Allocate(size)) return 0;
  BytesChanging();
  int32_t from = 0, to = 0;
  for (int32_t c = 0; c < columns->Count(); ++c) {
    CKelObject* o = columns->At(c);
    if (!o || !o->IsKindOf(kKelColDsc)) {
      PostError(1, 1, nullptr);
      return 0;
    }
    auto* col = static_cast<CKelColDsc*>(o);
    const int32_t left = size - from;
    if (left <= 0) return 0;  // the source is exhausted first
    const char* at = source + from;
    switch (col->ResultType()) {
      case kQdRtReal:
      case kQdRtLong: {
        const int32_t n = col->ResultType() == kQdRtReal ? 8 : 4;
        if (left < n) {
          PostError(1, 1, nullptr);
          return 0;
        }
        if (!Put(*this, &to, at, n)) return 0;
        from += n;
        break;
      }
      case kQdRtString: {
        const int32_t n = BoundedLength(at, left);
        if (n < 0) {
          PostError(1, 1, nullptr);
          return 0;
        }
        char* converted = flag == 1 ? mSys->TagKeyText(at, col->GetCharSet()) : mSys->UntagKeyText(at);
        if (!converted) return 0;
        const bool ok = Put(*this, &to, converted, static_cast<int32_t>(std::strlen(converted)) + 1);
        // Released before `ok` is tested, so that a failed Put does not leave the temporary text
        // behind.
        mSys->ReleaseTempBuffer(&converted);
        if (!ok) return 0;
        // Advances by the length of the source text and its NUL, not by the converted length: for
        // "AB" that is 3, whatever was written.
        from += n + 1;
        break;
      }
      default: PostError(1, 1, nullptr); return 0;
    }
  }
  // Set on full success alone; after each failure the caller sees the 0 stored at the start.
  if (used) *used = to;
  return 1;
}

// `work` must be another buffer than this one, as ConvertKeyValues refuses its own object as the
// source. `used` limits the output because `work` may be larger than the converted values.
int CKelBuffer::KeyValuesToResBuf(CKelResBuf* resbuf, CKelList* columns, CKelBuffer* work) {
  if (!work) return 0;
  if (!work->mData && !work->Allocate(mSize)) return 0;
  int32_t used = 0;
  return work->ConvertKeyValues(this, columns, 1, &used) == 1 ? work->BytesToResBuf(resbuf, used) : 0;
}

// Walks the columns and the bytes in step: for a text and a long column over "AB", NUL and four
// bytes, `from` goes 0, 3, 7. Elements appended for earlier columns stay when a later one fails.
int CKelBuffer::UnpackToResBuf(CKelResBuf* resbuf, CKelList* columns) {
  if (!resbuf || !columns) {
    PostError(1, 1, nullptr);
    return 0;
  }
  resbuf->GoLast();
  int32_t from = 0;
  for (int32_t c = 0; c < columns->Count(); ++c) {
    CKelObject* o = columns->At(c);
    // Type 0 for something that is no descriptor matches none of the cases below, so n stays -1
    // and the common error exit is taken.
    const int type = o && o->IsKindOf(kKelColDsc) ? static_cast<CKelColDsc*>(o)->ResultType() : 0;
    const int32_t left = mData ? mSize - from : 0;
    const char* at = mData ? mData + from : nullptr;
    int32_t n = -1;
    if (type == kQdRtReal) n = left >= 8 ? 8 : -1;
    else if (type == kQdRtLong) n = left >= 4 ? 4 : -1;
    else if (type == kQdRtString) n = at ? BoundedLength(at, left) : -1;
    if (n < 0) {
      PostError(1, 1, nullptr);
      return 0;
    }
    if (!resbuf->AppendNew(type)) return 0;
    if (type == kQdRtReal) {
      double v;
      // Copied bytewise because a number behind a text can start at an address not aligned for its
      // type.
      std::memcpy(&v, at, 8);
      resbuf->SetReal(v);
    } else if (type == kQdRtLong) {
      int32_t v;
      std::memcpy(&v, at, 4);
      resbuf->SetLong(v);
    } else {
      if (!resbuf->SetString(at)) return 0;
      ++n;
    }
    from += n;
  }
  return 1;
}

// ---- CKelStrList --------------------------------------------------------------

int CKelStrList::Init() {
  mUsed = 0;
  return CKelBuffer::Init();
}

CKelObject* CKelStrList::Clone() {
  return KelCloneInto(this, new CKelStrList(mSys), [&](CKelStrList* c) { return c->CopyBytes(this); });
}

// The class must match exactly, so an object whose isA gives another id is not comparable even if
// it derives from this class. strcmp results are reduced to -1 and 1 to keep them apart from -2.
int CKelStrList::Compare(CKelObject* other) {
  if (!other || other->isA() != kKelStrList) return -2;
  auto* o = static_cast<CKelStrList*>(other);
  const int n = Count(), m = o->Count();
  for (int i = 0; i < n && i < m; ++i) {
    const int r = std::strcmp(At(i), o->At(i));
    if (r) return r < 0 ? -1 : 1;
  }
  return n == m ? 0 : (n < m ? -1 : 1);
}

int CKelStrList::CopyBytes(CKelBuffer* other) {
  if (other == this) return 1;
  if (!other || !other->IsKindOf(kKelStrList)) return 0;
  auto* o = static_cast<CKelStrList*>(other);
  if (!CKelBuffer::CopyBytes(o)) return 0;
  // The base call has copied the whole block or, for a source without data, freed this one; the
  // used length has to follow either outcome.
  mUsed = mData ? o->mUsed : 0;
  return 1;
}

int CKelStrList::SetUsedBytes(const char* bytes, int32_t used) {
  // INT32_MAX is refused because one more byte is needed for the closing 0, and used + 1 would
  // overflow.
  if (used < 0 || (used > 0 && !bytes) || used == INT32_MAX) return 0;
  if (!Grow(used + 1)) return 0;
  if (used > 0) std::memcpy(mData, bytes, static_cast<size_t>(used));
  mData[used] = 0;
  mUsed = used;
  return 1;
}

int CKelStrList::Clear() {
  if (IsAllocated()) {
    mUsed = 0;
    mData[0] = 0;
  }
  return 1;
}

// For i equal to Count() the result is mUsed, the place where SetAt appends. With "A" and "BC"
// stored, mUsed is 5 and the offsets for 0, 1, 2 and 3 are 0, 2, 5 and -1.
int32_t CKelStrList::Offset(int i) const {
  if (!mData || i < 0) return -1;
  int32_t at = 0;
  for (int k = 0; k < i; ++k) {
    if (at >= mUsed) return -1;
    // The texts of a list are mostly short (a path keeps the components it
    // lacks as empty ones): their first bytes are looked at one by one.
    const int32_t near = std::min(mUsed, at + 16);
    while (at < near && mData[at] != '\0') ++at;
    if (at < near) {
      ++at;
      continue;
    }
    // Reached when the first 16 bytes hold no NUL; the search goes on from there. A last text
    // without its NUL counts as ending at mUsed.
    const int32_t n = BoundedLength(mData + at, mUsed - at);
    at += n < 0 ? mUsed - at : n + 1;
  }
  return at;
}

int CKelStrList::SetAt(int i, const char* text) {
  if (!text) return 0;
  const int32_t len = static_cast<int32_t>(std::strlen(text));
  // Keeps the sums below within int32_t, as `at` does not exceed mSize.
  if (len > INT32_MAX - 2 - mSize) return 0;
  if (!mData && !Allocate(len + 2)) return 0;
  const int32_t at = Offset(i);
  if (at < 0) return 0;
  // Room is needed for the text, its NUL and one more 0 behind the used bytes. With "A" and "BC"
  // in 6 bytes, appending "DEF" has at = 5 and need = 10, so the buffer grows to 10 and mUsed
  // becomes 9.
  if (mSize - at < len + 2) {
    const int32_t need = at + len + 2;
    if (!Grow(mSize + len + 1 > need ? mSize + len + 1 : need)) return 0;
  }
  std::memcpy(mData + at, text, static_cast<size_t>(len) + 1);
  mData[at + len + 1] = 0;
  mUsed = at + len + 1;
  return 1;
}

const char* CKelStrList::At(int i) const {
  const int32_t at = Offset(i);
  // Offset also succeeds for the append position, which holds no text and is excluded here.
  return at < 0 || at >= mUsed ? nullptr : mData + at;
}

int CKelStrList::Count() const {
  if (!mData || mUsed < 1) return 0;
  int n = 0;
  for (int32_t at = 0; at < mUsed; ++n) {
    const int32_t len = BoundedLength(mData + at, mUsed - at);
    at += len < 0 ? mUsed - at : len + 1;
  }
  return n;
}

int CKelStrList::FindLast(const char* text) const {
  if (!mData || !text) return -1;
  int found = -1;
  for (int i = 0, n = Count(); i < n; ++i)
    if (std::strcmp(At(i), text) == 0) found = i;
  return found;
}

// Each text is appended, since i equals Count() at every step. A failure midway leaves the texts
// read so far. The result counts the NULs, so one empty text gives 1 and no text gives 0.
int CKelStrList::ReadResBuf(CKelResBuf* resbuf, int convert) {
  if (!resbuf) {
    PostError(1, 1, nullptr);
    return 0;
  }
  Clear();
  int i = 0;
  for (const QdResBuf* e = resbuf->Chain(1); e; resbuf->Next(), e = resbuf->Chain(1), ++i) {
    if (e->type == kQdXdControl) break;
    if (e->type != kQdXdString && e->type != kQdRtString) {
      PostError(2, 27, Message(10, 1));
      return 0;
    }
    const char* text = e->v.str ? e->v.str : "";
    char* converted = nullptr;
    if (convert == 1) {
      if (!mSys || !(converted = mSys->FromHostText(text, nullptr, 0))) return 0;
      text = converted;
    }
    const int ok = SetAt(i, text);
    if (converted) mSys->ReleaseTempBuffer(&converted);
    if (!ok) return 0;
  }
  return mUsed;
}

int CKelStrList::ToResBuf(CKelResBuf* resbuf, int convert) {
  if (!resbuf) {
    PostError(1, 1, nullptr);
    return 0;
  }
  resbuf->GoLast();
  for (int i = 0, n = Count(); i < n; ++i) {
    const char* text = At(i);
    char* converted = nullptr;
    if (convert) {
      if (!mSys || !(converted = mSys->ToHostText(text, nullptr, 0))) return 0;
      text = converted;
    }
    const int ok = resbuf->AppendString(convert ? kQdXdString : kQdRtString, text);
    if (converted) mSys->ReleaseTempBuffer(&converted);
    if (!ok) return 0;
  }
  return 1;
}

// A column without a name becomes an empty text, so that text c always belongs to column c.
int CKelStrList::FromColumnNames(CKelList* list) {
  Init();
  if (!list) return 1;
  for (int32_t c = 0; c < list->Count(); ++c) {
    CKelObject* o = list->At(c);
    if (!o || !o->IsKindOf(kKelColDsc)) return 0;
    const char* name = static_cast<CKelColDsc*>(o)->GetName();
    if (!SetAt(c, name ? name : "")) return 0;
  }
  return 1;
}

CKelList* CKelStrList::ToColumnList() {
  const int n = Count();
  if (n < 1) return nullptr;
  CKelList* list = new CKelList(mSys, 10);
  if (!list) {
    PostError(2, 2, nullptr);
    return nullptr;
  }
  for (int i = 0; i < n; ++i) {
    CKelColDsc* col = new CKelColDsc(mSys);
    if (!col) PostError(2, 2, nullptr);
    if (!col || !col->SetName(At(i)) || !list->Append(col)) {
      // The descriptor is deleted here just when the list does not hold it; otherwise it is left
      // to the list.
      if (col && list->IndexOf(col) < 0) delete col;
      delete list;
      return nullptr;
    }
  }
  return list;
}
