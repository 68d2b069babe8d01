// KEL links: key descriptions, packed key values and rows.
#include "kel/links/keys.h"

#include <cstring>

#include "kel/core/coldsc.h"
#include "kel/core/list.h"
#include "kel/links/linkmgr.h"
#include "kel/links/lpn.h"
#include "kel/links/record.h"

namespace {

// The stored size of the value at `at` (`left` bytes remain) of result
// type `type`; -1 when it does not lie whole in them or the type is none
// of the three.
int32_t StoredSize(const char* at, int32_t left, int type) {
  if (!at || left <= 0) return -1;
  switch (type) {
    case kQdRtReal: return left >= 8 ? 8 : -1;
    case kQdRtLong: return left >= 4 ? 4 : -1;
    case kQdRtString: {
      const void* end = std::memchr(at, 0, static_cast<size_t>(left));
      return end ? static_cast<int32_t>(static_cast<const char*>(end) - at) + 1 : -1;
    }
    default: return -1;
  }
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// CompareValues over the bytes of two rows, `typeOf(i)` the result type of
// column i of `n`.
template <class TypeOf>
int CompareStored(const char* x, int32_t xSize, const char* y, int32_t ySize, int n, TypeOf typeOf) {
  int32_t a = 0, b = 0;
  for (int i = 0; i < n; ++i) {
    const int type = typeOf(i);
    const int32_t na = StoredSize(x + a, xSize - a, type);
    const int32_t nb = StoredSize(y + b, ySize - b, type);
    if (na < 0 || nb < 0) return na < 0 && nb < 0 ? 0 : na < 0 ? -1 : 1;
    // Numbers are compared as their bytes, texts up to and with the zero
    // byte: the shorter text's zero decides against the longer's byte.
    const int32_t m = na < nb ? na : nb;
    const int c = std::memcmp(x + a, y + b, static_cast<size_t>(m));
    if (c != 0) return Sign(c);
    a += na;
    b += nb;
  }
  return 0;
}

}  // namespace

// ---- CKelKeyDsc -------------------------------------------------------------

CKelKeyDsc::~CKelKeyDsc() { delete mColumns; }

int CKelKeyDsc::Init() {
  delete mColumns;
  mColumns = nullptr;
  mCount = 0;
  return 1;
}

CKelObject* CKelKeyDsc::Clone() {
  auto* copy = new CKelKeyDsc(mSys);
  if (!copy) return PostError(2, 2, nullptr), nullptr;
  if (copy->Assign(this) != 1) {
    PostError(1, 1, nullptr);
    delete copy;
    return nullptr;
  }
  return copy;
}

int CKelKeyDsc::Assign(CKelObject* other) {
  if (!other || other->IsKindOf(kKelKeyDsc) != 1) return PostError(1, 1, nullptr), 0;
  auto* from = static_cast<CKelKeyDsc*>(other);
  if (from == this) return 1;
  if (!from->mColumns) return PostError(1, 1, nullptr), 0;
  auto* list = static_cast<CKelList*>(from->mColumns->Clone());
  if (!list) return PostError(1, 1, nullptr), 0;
  // The previous list goes: a reassigned description must not keep it.
  delete mColumns;
  mColumns = list;
  mCount = from->mCount;
  return 1;
}

int CKelKeyDsc::SetColumns(CKelList* list) {
  if (!list || list->Count() == 0) return 0;
  Init();
  for (int32_t i = 0; i < list->Count(); ++i) {
    CKelObject* o = list->At(i);
    auto* col = o && o->isA() == kKelColDsc ? static_cast<CKelColDsc*>(o) : nullptr;
    if (!col || !col->GetName() || !*col->GetName() || col->ResultType() == kQdRtNone) {
      PostError(9, 1002, Message(37, 9));
      return 0;
    }
  }
  mColumns = list;
  mCount = list->Count();
  return 1;
}

CKelColDsc* CKelKeyDsc::Column(int i) const {
  if (!mColumns || i < 0 || i >= mCount) return nullptr;
  CKelObject* o = mColumns->At(i);
  return o && o->IsKindOf(kKelColDsc) ? static_cast<CKelColDsc*>(o) : nullptr;
}

int32_t CKelKeyDsc::PackedSize() {
  int32_t sum = 0;
  for (int i = 0; i < mCount; ++i) {
    CKelColDsc* col = Column(i);
    switch (col ? col->ResultType() : kQdRtNone) {
      case kQdRtReal: sum += 8; break;
      case kQdRtLong: sum += 4; break;
      case kQdRtString: {
        // precision + 1, halved above 10; a column of no precision 10.
        int32_t w = col->GetPrec() + 1;
        if (col->GetPrec() <= 0) w = 10;
        else if (w > 10) w /= 2;
        sum += w;
        break;
      }
      default: PostError(9, 1005, Message(37, 10)); break;
    }
  }
  return sum;
}

int32_t CKelKeyDsc::ValueSize(const void* value, CKelColDsc* column) {
  switch (column ? column->ResultType() : kQdRtNone) {
    case kQdRtReal: return 8;
    case kQdRtLong: return 4;
    case kQdRtString:
      if (value) return static_cast<int32_t>(std::strlen(static_cast<const char*>(value))) + 1;
      [[fallthrough]];
    default: PostError(9, 1005, Message(37, 11)); return 0;
  }
}

const char* CKelKeyDsc::ValueAt(int index, const char* data, int32_t size, int32_t* valueSize, int* type) {
  if (!data || index < 0 || index >= mCount) return nullptr;
  int32_t at = 0;
  for (int i = 0;; ++i) {
    CKelColDsc* col = Column(i);
    const int t = col ? col->ResultType() : kQdRtNone;
    const int32_t n = StoredSize(data + at, size - at, t);
    if (n < 0) return nullptr;
    if (i == index) {
      if (valueSize) *valueSize = n;
      if (type) *type = t;
      return data + at;
    }
    at += n;
  }
}

int CKelKeyDsc::WidenStringColumns(CKelKeyVal* row) {
  if (!row) return 0;
  for (int i = 0; i < mCount; ++i) {
    CKelColDsc* col = Column(i);
    int32_t n = 0;
    int type = 0;
    if (!row->ValueAt(i, this, &n, &type)) break;
    if (type == kQdRtString && col->GetPrec() < n) col->SetPrec(n);
  }
  return 1;
}

// ---- CKelKeyVal -------------------------------------------------------------

const char* CKelKeyVal::ValueAt(int index, CKelKeyDsc* dsc, int32_t* valueSize, int* type) {
  return dsc ? dsc->ValueAt(index, mData, mSize, valueSize, type) : nullptr;
}

int CKelKeyVal::PutValueAt(int index, CKelKeyDsc* dsc, const void* value) {
  if (!CKelBuffer::IsAllocated()) return PostError(9, 1046, Message(37, 1)), 0;
  if (!dsc) return PostError(9, 1049, Message(37, 4)), 0;
  if (!value) return PostError(9, 1047, Message(37, 2)), 0;
  if (index < 0 || index >= dsc->Count() || !mData) return PostError(9, 1048, Message(37, 3)), 0;
  CKelColDsc* col = dsc->Column(index);
  if (!col) return PostError(9, 1049, Message(37, 4)), 0;
  // The position: the stored sizes of the values before it.
  int32_t at = 0;
  for (int i = 0; i < index; ++i) {
    CKelColDsc* before = dsc->Column(i);
    const int32_t n = StoredSize(mData + at, mSize - at, before ? before->ResultType() : kQdRtNone);
    if (n < 0) return PostError(9, 1048, Message(37, 3)), 0;
    at += n;
  }
  const int32_t n = dsc->ValueSize(value, col);
  if (n <= 0) return 0;
  if (mSize < at + n && !Grow(at + n)) return 0;
  BytesChanging();
  std::memcpy(mData + at, value, static_cast<size_t>(n));
  if (col->ResultType() == kQdRtString) mData[at + n - 1] = 0;
  return 1;
}

int CKelKeyVal::CompareValues(CKelKeyVal* other, CKelKeyDsc* dsc) {
  if (!other || !dsc || !mData || !other->mData) return 0;
  return CompareStored(mData, mSize, other->mData, other->mSize, dsc->Count(), [dsc](int i) {
    CKelColDsc* col = dsc->Column(i);
    return col ? col->ResultType() : kQdRtNone;
  });
}

int CKelKeyVal::CompareValuesOfTypes(const CKelKeyVal& other, const std::vector<int>& types) const {
  if (!mData || !other.mData) return 0;
  return CompareStored(mData, mSize, other.mData, other.mSize, static_cast<int>(types.size()),
                       [&types](int i) { return types[static_cast<size_t>(i)]; });
}

bool CKelKeyVal::HashValues(const std::vector<int>& types, uint64_t* hash) const {
  if (!mData || !hash) return false;
  // FNV-1a over what OrderKey puts in the key.
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](unsigned char byte) { h = (h ^ byte) * 1099511628211ull; };
  int32_t at = 0;
  for (const int type : types) {
    const int32_t n = StoredSize(mData + at, mSize - at, type);
    if (n < 0) {
      mix(0);
      break;
    }
    mix(1);
    for (int32_t k = 0; k < n; ++k) mix(static_cast<unsigned char>(mData[at + k]));
    at += n;
  }
  *hash = h;
  return true;
}

bool CKelKeyVal::OrderKey(CKelKeyDsc* dsc, std::string* out) const {
  if (!dsc || !mData || !out) return false;
  int32_t at = 0;
  for (int i = 0; i < dsc->Count(); ++i) {
    CKelColDsc* col = dsc->Column(i);
    const int32_t n = StoredSize(mData + at, mSize - at, col ? col->ResultType() : kQdRtNone);
    if (n < 0) {
      out->push_back('\0');
      break;
    }
    out->push_back('\1');
    out->append(mData + at, static_cast<size_t>(n));
    at += n;
  }
  return true;
}

int CKelKeyVal::ConvertInto(CKelKeyDsc* dsc, CKelKeyVal* target, CKelKeyDsc* targetDsc) {
  if (!dsc || !target || !targetDsc) return 0;
  for (int i = 0; i < dsc->Count(); ++i) {
    int32_t n = 0;
    int type = 0;
    const char* value = ValueAt(i, dsc, &n, &type);
    if (!value) return PostError(9, 1048, Message(37, 3)), 0;
    CKelColDsc* to = targetDsc->Column(i);
    if (type == kQdRtLong && to && to->ResultType() == kQdRtReal) {
      int32_t v;
      std::memcpy(&v, value, 4);
      const double d = v;
      if (!target->PutValueAt(i, targetDsc, &d)) return 0;
    } else if (!target->PutValueAt(i, targetDsc, value)) {
      return 0;
    }
  }
  return 1;
}

// ---- CKelKeyBuf -------------------------------------------------------------

void CKelKeyBuf::Stamp() {
  const CKelLinkMgr* mgr = GetLinkMgr();
  mGeneration = mgr ? mgr->Generation() : 0;
}

bool CKelKeyBuf::Current() const {
  const CKelLinkMgr* mgr = GetLinkMgr();
  return mgr && mgr->Generation() == mGeneration;
}

void CKelKeyBuf::DropStale() {
  if ((mEntry == -1 && !mLpn) || Current()) return;
  mEntry = -1;
  mLpn = nullptr;
  mNamed = false;
  Stamp();
}

CKelKeyBuf::~CKelKeyBuf() {
  if (mPendingLpn) mPendingLpn->DropPending(this);
  DropStale();
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mgr || !mgr->IsReady()) return;
  // A manager that clears (mode 0x20) drops its tables whole right after
  // its rows: freeing each row's set first only cost time.
  if (mEntry != -1 && !(mgr->Mode() & 0x20)) mgr->FreeIdSet(mEntry);
  // Erased links and saved versions may still name the row: none may
  // keep its address once it is gone.
  if (mNamed && !(mgr->Mode() & 0x20)) mgr->ForgetRow(this);
}

void CKelKeyBuf::SetState(int32_t state) {
  // A row of tables that were reset since names an LPN that is gone.
  DropStale();
  mState = state;
  if ((state == kKelRowNew || state == kKelRowRemovedNow) && mLpn) mLpn->NotePending(this);
}

int CKelKeyBuf::Init() {
  // Told while the row still names its LPN.
  if (mData) BytesChanging();
  if (mPendingLpn) mPendingLpn->DropPending(this);
  DropStale();
  mState = 0;
  if (mEntry != -1)
    if (CKelLinkMgr* mgr = GetLinkMgr(); mgr && mgr->IsReady()) mgr->ClearIdSet(mEntry);
  mLpn = nullptr;
  FreeData();
  return 1;
}

void CKelKeyBuf::BytesChanging() {
  // A row of a list (registered, or a copy that keeps its state): what
  // was made of the list's rows under its stamp no longer holds.
  if (mLpn && (mEntry != -1 || mState != 0) && Current()) mLpn->RowBytesChanging();
}

CKelObject* CKelKeyBuf::Clone() {
  return KelCloneInto(this, new CKelKeyBuf(mSys), [&](CKelKeyBuf* c) { return c->CopyRow(this); });
}

int CKelKeyBuf::Compare(CKelObject* other) {
  if (!other || other->IsKindOf(kKelKeyBuf) != 1) return -2;
  auto* row = static_cast<CKelKeyBuf*>(other);
  CKelLPN* lpn = Current() && mLpn ? mLpn : (row->Current() ? row->mLpn : nullptr);
  return CompareValues(row, lpn ? lpn->KeyDsc() : nullptr);
}

int CKelKeyBuf::IsValid() const {
  return Current() && mLpn && mLpn->IsValid() && mEntry != -1 && CKelBuffer::IsAllocated() ? 1 : 0;
}

int CKelKeyBuf::CopyRow(CKelKeyBuf* other) {
  if (!other || other == this) return 0;
  Init();
  const int copied = CopyBytes(other);
  mState = other->mState;
  CKelLinkMgr* mgr = GetLinkMgr();
  // A row owns its set: the copy gets a set of its own with the same ids.
  if (mEntry != -1 && mgr && mgr->IsReady()) mgr->FreeIdSet(mEntry);
  const bool current = other->Current();
  SetLpn(current ? other->mLpn : nullptr);
  SetEntry(mgr && current && other->mEntry != -1 ? mgr->DuplicateIdSet(other->mEntry) : -1);
  if (mEntry != -1) {
    mgr->GetIdSet(mEntry)->flags |= kKelSetInternal;
    return 1;
  }
  return copied;
}

int CKelKeyBuf::Bind(CKelLPN* lpn, CKelDRecord* source) {
  if (!lpn || !lpn->IsValid()) return PostError(9, 1050, Message(37, 5)), 0;
  Init();
  SetLpn(lpn);
  if (!source) {
    const int32_t size = lpn->PackedSize();
    if (size < 1 || !Allocate(size)) return PostError(9, 1050, Message(37, 5)), 0;
    // Zeroed, so that values put out of order never measure stale bytes.
    std::memset(mData, 0, static_cast<size_t>(mSize));
    return 1;
  }
  // A record read from a drawing: only the bytes it holds are read.
  CKelDPack* pack = source->Pack();
  if (!pack || pack->Used() < 1 || !pack->Data()) return PostError(9, 1048, Message(37, 3)), 0;
  if (ConvertKeyBytes(pack->Data(), pack->Used(), GetKeyColumns(), 0) != 1) {
    FreeData();
    return PostError(9, 1048, Message(37, 3)), 0;
  }
  return 1;
}

int CKelKeyBuf::PutValue(int index, const void* value) {
  return PutValueAt(index, Current() && mLpn ? mLpn->KeyDsc() : nullptr, value);
}

const char* CKelKeyBuf::GetValue(int index) {
  return Current() && mLpn ? ValueAt(index, mLpn->KeyDsc(), nullptr, nullptr) : nullptr;
}

CKelList* CKelKeyBuf::GetKeyColumns() const {
  return Current() && mLpn && mLpn->KeyDsc() ? mLpn->KeyDsc()->Columns() : nullptr;
}

CKelKeyBuf* CKelKeyBuf::ConvertRow(CKelKeyDsc* from, CKelKeyDsc* to, CKelLPN* target) {
  if (!IsValid()) return PostError(9, 1046, Message(37, 1)), nullptr;
  if (!from || !to) return nullptr;
  auto* row = static_cast<CKelKeyBuf*>(Clone());
  if (!row) return nullptr;
  row->SetLpn(target);
  // Values are put first to last, so each lands after the new ones.
  if (ConvertInto(from, row, to) != 1) {
    delete row;
    return nullptr;
  }
  return row;
}
