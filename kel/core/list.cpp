// KEL core: the paged list.
#include "kel/core/list.h"

#include <cstring>

#include "kel/core/host.h"

// A page and its element array in one table-family block.
struct CKelList::Page {
  int32_t first;
  int32_t count;
  Page* next;
  CKelObject* elements[1];  // mBlockSize entries
};

CKelList::CKelList(CKelCSys* sys, int blockSize) : CKelObject(sys), mBlockSize(blockSize < 1 ? 1 : blockSize) {}

CKelList::~CKelList() { FreePages(true); }

CKelList::Page* CKelList::NewPage() {
  const size_t bytes = offsetof(Page, elements) + sizeof(CKelObject*) * static_cast<size_t>(mBlockSize);
  auto* p = static_cast<Page*>(KelTableAllocZeroed(bytes));
  if (!p) PostError(2, 2, nullptr);
  return p;
}

void CKelList::FreePages(bool deleteElements) {
  while (mFirstPage) {
    Page* next = mFirstPage->next;
    if (deleteElements)
      for (int32_t k = 0; k < mFirstPage->count; ++k) delete mFirstPage->elements[k];
    KelTableFree(mFirstPage);
    mFirstPage = next;
  }
  mCount = 0;
  KelTableFree(mDir);
  mDir = nullptr;
  mPages = 0;
  mDirCapacity = 0;
}

bool CKelList::ReserveDir(int32_t pages) {
  if (pages <= mDirCapacity) return true;
  int32_t capacity = mDirCapacity ? mDirCapacity * 2 : 8;
  while (capacity < pages) capacity *= 2;
  auto* dir = static_cast<Page**>(KelTableAlloc(sizeof(Page*) * static_cast<size_t>(capacity)));
  if (!dir) return PostError(2, 2, nullptr), false;
  if (mPages) std::memcpy(dir, mDir, sizeof(Page*) * static_cast<size_t>(mPages));
  KelTableFree(mDir);
  mDir = dir;
  mDirCapacity = capacity;
  return true;
}

int32_t CKelList::PageIndex(int32_t i) const {
  // The last page whose first index is at most i.
  int32_t low = 0, high = mPages - 1;
  while (low < high) {
    const int32_t mid = low + (high - low + 1) / 2;
    if (mDir[mid]->first <= i) low = mid;
    else high = mid - 1;
  }
  return low;
}

int CKelList::Init() {
  FreePages(true);
  return 1;
}

int CKelList::DetachAll() {
  FreePages(false);
  return 1;
}

CKelList::Page* CKelList::Locate(int32_t i) { return mPages ? mDir[PageIndex(i)] : nullptr; }

CKelObject** CKelList::Slot(int32_t i) {
  Page* p = Locate(i);
  return &p->elements[i - p->first];
}

CKelObject* CKelList::At(int32_t i) {
  if (i < 0 || i >= mCount) return nullptr;
  return *Slot(i);
}

int CKelList::InsertAt(int32_t i, CKelObject* element) {
  if (!element || i < 0 || i > mCount) return 0;
  if (!mFirstPage) {
    if (!ReserveDir(1)) return 0;
    Page* p = NewPage();
    if (!p) return 0;
    p->elements[0] = element;
    p->count = 1;
    mFirstPage = p;
    mDir[0] = p;
    mPages = 1;
    mCount = 1;
    return 1;
  }
  int32_t index = PageIndex(i == mCount ? mCount - 1 : i);
  Page* target = mDir[index];
  int32_t at = i - target->first;  // position in the target page
  if (target->count == mBlockSize) {
    if (!ReserveDir(mPages + 1)) return 0;
    Page* split = NewPage();
    if (!split) return 0;
    const int32_t moved = target->count - at;
    std::memcpy(split->elements, target->elements + at, sizeof(CKelObject*) * static_cast<size_t>(moved));
    split->count = moved;
    split->first = target->first + at;
    split->next = target->next;
    target->next = split;
    target->count = at;
    std::memmove(mDir + index + 2, mDir + index + 1, sizeof(Page*) * static_cast<size_t>(mPages - index - 1));
    mDir[index + 1] = split;
    ++mPages;
    if (moved == 0) {
      target = split;
      ++index;
      at = 0;
    }
  }
  std::memmove(target->elements + at + 1, target->elements + at,
               sizeof(CKelObject*) * static_cast<size_t>(target->count - at));
  target->elements[at] = element;
  ++target->count;
  ++mCount;
  for (int32_t k = index + 1; k < mPages; ++k) ++mDir[k]->first;
  return 1;
}

CKelObject* CKelList::Detach(int32_t i) {
  if (i < 0 || i >= mCount) return nullptr;
  const int32_t index = PageIndex(i);
  Page* page = mDir[index];
  const int32_t at = i - page->first;
  CKelObject* element = page->elements[at];
  std::memmove(page->elements + at, page->elements + at + 1,
               sizeof(CKelObject*) * static_cast<size_t>(page->count - at - 1));
  --page->count;
  --mCount;
  for (int32_t k = index + 1; k < mPages; ++k) --mDir[k]->first;
  if (page->count == 0) {
    Page** link = index > 0 ? &mDir[index - 1]->next : &mFirstPage;
    *link = page->next;
    std::memmove(mDir + index, mDir + index + 1, sizeof(Page*) * static_cast<size_t>(mPages - index - 1));
    --mPages;
    KelTableFree(page);
  }
  return element;
}

int CKelList::Remove(int32_t i) {
  CKelObject* element = Detach(i);
  if (!element) return 0;
  delete element;
  return 1;
}

int CKelList::ReplaceAt(int32_t i, CKelObject* element) {
  if (i < 0 || i >= mCount) return 0;
  CKelObject** slot = Slot(i);
  delete *slot;
  *slot = element;
  return 1;
}

int32_t CKelList::Find(CKelObject* object) {
  for (int32_t i = 0; i < mCount; ++i)
    if (At(i)->Compare(object) == 0) return i;
  return -1;
}

int32_t CKelList::IndexOf(const CKelObject* object) {
  for (int32_t i = 0; i < mCount; ++i)
    if (At(i) == object) return i;
  return -1;
}

int CKelList::IsSubsetOf(CKelObject* other) {
  if (!other || other->IsKindOf(kKelList) != 1) return 0;
  auto* list = static_cast<CKelList*>(other);
  for (int32_t i = 0; i < mCount; ++i)
    if (list->Find(At(i)) < 0) return 0;
  return 1;
}

void CKelList::Sort() {
  if (mCount < 2) return;
  for (int32_t gap = (mCount + 1) / 3;; gap = (gap + 1) / 3) {
    if (gap == 0) break;
    for (int32_t p = gap; p < mCount; ++p) {
      for (int32_t q = p - gap; q >= 0; q -= gap) {
        CKelObject** a = Slot(q);
        CKelObject** b = Slot(q + gap);
        if ((*a)->Compare(*b) != 1) break;
        CKelObject* t = *a;
        *a = *b;
        *b = t;
      }
    }
    if (gap == 1) break;
  }
}

CKelObject* CKelList::Clone() {
  return KelCloneInto(this, new CKelList(mSys, mBlockSize), [&](CKelList* c) { return c->CopyFrom(this); });
}

int CKelList::CopyFrom(CKelObject* other) {
  if (!other) return Init();
  if (other == this) return 1;
  if (other->IsKindOf(kKelList) != 1) return 0;
  auto* from = static_cast<CKelList*>(other);
  Init();
  mBlockSize = from->mBlockSize;
  for (int32_t i = 0; i < from->mCount; ++i) {
    CKelObject* clone = from->At(i)->Clone();
    if (!clone) {
      PostError(2, 2, nullptr);
      return 0;
    }
    if (Append(clone) != 1) {
      delete clone;
      return 0;
    }
  }
  return 1;
}

int CKelList::Compare(CKelObject* other) {
  if (other == this) return 0;
  if (!other || other->IsKindOf(kKelList) != 1) return -2;
  auto* list = static_cast<CKelList*>(other);
  if (list->mCount > mCount) return -1;
  if (list->mCount < mCount) return 1;
  for (int32_t i = 0; i < mCount; ++i) {
    const int c = At(i)->Compare(list->At(i));
    if (c != 0) return c;
  }
  return 0;
}

void CKelList::Dump() {
  const QdHostFuncs* host = KelHostFuncs();
  if (!host) return;
  host->printFormatted("\nCKelList: elements=%ld blocksize=%d", static_cast<long>(mCount), mBlockSize);
  long page = 0;
  for (Page* p = mFirstPage; p; p = p->next, ++page) {
    host->printFormatted("\nPage=%ld First=%ld Count=%d", page, static_cast<long>(p->first), static_cast<int>(p->count));
    for (int32_t k = 0; k < p->count; ++k) {
      host->printFormatted("\n%ld isA=%d", static_cast<long>(p->first + k), p->elements[k]->isA());
      p->elements[k]->Dump();
    }
  }
  KelPrint("\nCKelList END");
}

int32_t CKelList::PageCount() const {
  int32_t n = 0;
  for (Page* p = mFirstPage; p; p = p->next) ++n;
  return n;
}

bool CKelList::PageAt(int32_t k, int32_t* first, int32_t* count) const {
  Page* p = mFirstPage;
  while (p && k-- > 0) p = p->next;
  if (!p) return false;
  *first = p->first;
  *count = p->count;
  return true;
}
