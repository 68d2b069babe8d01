// KEL core: the paged list.
#include "kel/core/list.h"

#include <atomic>
#include <cstring>

#include "kel/core/host.h"

// A page and its element array in one table-family block, a link of the
// chain and a node of the tree.
struct CKelList::Page {
  int32_t count;
  int32_t weight;  // the elements of the subtree rooted here
  // Heap key of the tree: a parent's priority is not below its children's. The in-order position
  // follows the chain instead, so no search compares priorities.
  uint32_t priority;
  Page* next;
  Page* prev;
  Page* parent;
  Page* left;
  Page* right;
  CKelObject* elements[1];  // mBlockSize entries

  static int32_t Weight(const Page* p) { return p ? p->weight : 0; }
  void Reweigh() { weight = Weight(left) + count + Weight(right); }
};

namespace {
// Shared by the lists of the process, so two lists cannot draw the same number. Relaxed order is
// enough, because only uniqueness matters and no other data is published through it.
std::atomic<uint64_t> gStamps{0};
}  // namespace

CKelList::CKelList(CKelCSys* sys, int blockSize) : CKelObject(sys), mBlockSize(blockSize < 1 ? 1 : blockSize) {
  Changed();
}

void CKelList::Changed() { mStamp = gStamps.fetch_add(1, std::memory_order_relaxed) + 1; }

CKelList::~CKelList() { FreePages(true); }

CKelList::Page* CKelList::NewPage() {
  // The struct declares one element, so the size is counted from the array's offset plus
  // mBlockSize pointers. Zeroed memory also gives the new page null links and a count of 0.
  const size_t bytes = offsetof(Page, elements) + sizeof(CKelObject*) * static_cast<size_t>(mBlockSize);
  auto* p = static_cast<Page*>(KelTableAllocZeroed(bytes));
  if (!p) return PostError(2, 2, nullptr), nullptr;
  // The xorshift state must not be 0, or it would stay 0 and the priorities would all be equal;
  // from a non-zero seed it cannot reach 0.
  mSeed ^= mSeed << 13;
  mSeed ^= mSeed >> 17;
  mSeed ^= mSeed << 5;
  p->priority = mSeed;
  return p;
}

// Walks the chain alone and drops the tree whole, so no rebalancing is done. The next link is read
// first because the page is gone after the free.
void CKelList::FreePages(bool deleteElements) {
  while (mFirstPage) {
    Page* next = mFirstPage->next;
    if (deleteElements)
      for (int32_t k = 0; k < mFirstPage->count; ++k) delete mFirstPage->elements[k];
    KelTableFree(mFirstPage);
    mFirstPage = next;
  }
  mCount = 0;
  mRoot = nullptr;
  mHint = nullptr;
  Changed();
}

// Adds to the page and all its ancestors. Callers change a page's count themselves and pass the
// same delta here, or the descent in Locate would go to the wrong page.
void CKelList::AddWeight(Page* page, int32_t delta) {
  for (; page; page = page->parent) page->weight += delta;
}

// Needs a page with a parent. The page's inner subtree passes to the old parent, which keeps the
// in-order sequence equal to the chain.
void CKelList::RotateUp(Page* page) {
  Page* parent = page->parent;
  Page* grand = parent->parent;
  if (page == parent->left) {
    parent->left = page->right;
    if (page->right) page->right->parent = parent;
    page->right = parent;
  } else {
    parent->right = page->left;
    if (page->left) page->left->parent = parent;
    page->left = parent;
  }
  parent->parent = page;
  page->parent = grand;
  if (!grand) mRoot = page;
  else if (grand->left == parent) grand->left = page;
  else grand->right = page;
  // The old parent is now the child, so it is reweighed first and the page builds on its result.
  // Ancestors need no update: the subtree's total is the same.
  parent->Reweigh();
  page->Reweigh();
}

void CKelList::LinkAfter(Page* before, Page* page) {
  page->prev = before;
  page->next = before->next;
  if (before->next) before->next->prev = page;
  before->next = page;
  // In the tree: the leftmost place of the right subtree, or right below.
  Page* at = before;
  if (at->right) {
    at = at->right;
    while (at->left) at = at->left;
    at->left = page;
  } else {
    at->right = page;
  }
  page->parent = at;
  page->left = page->right = nullptr;
  page->weight = page->count;
  // The ancestors get the new weight while the page is still a leaf; the rotations that follow
  // then only redistribute it until the heap order holds.
  AddWeight(at, page->count);
  while (page->parent && page->parent->priority < page->priority) RotateUp(page);
}

void CKelList::Unlink(Page* page) {
  // Down to a leaf below the child of higher priority, then off.
  while (page->left || page->right) {
    Page* child = !page->left                                       ? page->right
                  : !page->right                                    ? page->left
                  : page->left->priority > page->right->priority ? page->left
                                                                    : page->right;
    RotateUp(child);
  }
  if (!page->parent) mRoot = nullptr;
  else if (page->parent->left == page) page->parent->left = nullptr;
  else page->parent->right = nullptr;
  // The page is a leaf by now, so its weight is its own count. That is 0 when Detach calls, which
  // has already taken the last element off the weights.
  AddWeight(page->parent, -page->weight);
  if (page->prev) page->prev->next = page->next;
  else mFirstPage = page->next;
  if (page->next) page->next->prev = page->prev;
}

int CKelList::Init() {
  FreePages(true);
  return 1;
}

int CKelList::DetachAll() {
  FreePages(false);
  return 1;
}

CKelList::Page* CKelList::Locate(int32_t i, int32_t* at) {
  if (mHint) {
    if (i >= mHintFirst && i < mHintFirst + mHint->count) return *at = i - mHintFirst, mHint;
    // One step along the chain serves a forward walk without a descent: with a first index of 8
    // and a count of 4, index 12 moves the hint to the next page.
    if (i >= mHintFirst + mHint->count && mHint->next && i < mHintFirst + mHint->count + mHint->next->count) {
      mHintFirst += mHint->count;
      mHint = mHint->next;
      return *at = i - mHintFirst, mHint;
    }
  }
  // The rest is the index relative to the current subtree. For i = 6 with 5 elements on the left
  // and 3 in the page, it becomes 1: place 1 in a page whose first index is 6 - 1 = 5.
  int32_t rest = i;
  for (Page* p = mRoot; p;) {
    const int32_t before = Page::Weight(p->left);
    if (rest < before) {
      p = p->left;
      continue;
    }
    rest -= before;
    if (rest < p->count) {
      mHint = p;
      mHintFirst = i - rest;
      return *at = rest, p;
    }
    rest -= p->count;
    p = p->right;
  }
  return nullptr;
}

// The index must be in range, since Locate answers null otherwise. The pointer holds only until an
// insertion or removal shifts or frees the page's entries.
CKelObject** CKelList::Slot(int32_t i) {
  int32_t at = 0;
  Page* p = Locate(i, &at);
  return &p->elements[at];
}

CKelObject* CKelList::At(int32_t i) {
  if (i < 0 || i >= mCount) return nullptr;
  return *Slot(i);
}

int CKelList::InsertAt(int32_t i, CKelObject* element) {
  if (!element || i < 0 || i > mCount) return 0;
  Changed();
  if (!mFirstPage) {
    Page* p = NewPage();
    if (!p) return 0;
    p->elements[0] = element;
    p->count = p->weight = 1;
    mFirstPage = mRoot = p;
    mCount = 1;
    return 1;
  }
  int32_t at = 0;
  // No page holds index mCount, so an append locates the last element and then steps one place
  // past it.
  Page* target = i == mCount ? Locate(i - 1, &at) : Locate(i, &at);
  if (i == mCount) ++at;
  mHint = nullptr;
  if (target->count == mBlockSize) {
    // Split at the point of insertion; at the end the new page is empty.
    Page* split = NewPage();
    // Nothing has been moved yet, so the elements stay as they were and the caller still owns the
    // new one.
    if (!split) return 0;
    // With pages of 4 and an insertion at place 1 of a full page, 3 pointers move to the new page
    // and 1 stays; the insertion then makes the counts 2 and 3.
    const int32_t moved = target->count - at;
    std::memcpy(split->elements, target->elements + at, sizeof(CKelObject*) * static_cast<size_t>(moved));
    split->count = moved;
    target->count = at;
    // The moved elements leave the weights here and come back through LinkAfter at the new page's
    // position, so the root's total is unchanged.
    AddWeight(target, -moved);
    LinkAfter(target, split);
    // Only an append moves nothing. The element must then go into the new page, as the old one is
    // still full.
    if (moved == 0) {
      target = split;
      at = 0;
    }
  }
  std::memmove(target->elements + at + 1, target->elements + at,
               sizeof(CKelObject*) * static_cast<size_t>(target->count - at));
  target->elements[at] = element;
  ++target->count;
  AddWeight(target, 1);
  ++mCount;
  return 1;
}

CKelObject* CKelList::Detach(int32_t i) {
  if (i < 0 || i >= mCount) return nullptr;
  int32_t at = 0;
  Page* page = Locate(i, &at);
  // Later pages' first indexes shift and this page may be freed below, so the remembered position
  // cannot be kept.
  mHint = nullptr;
  Changed();
  CKelObject* element = page->elements[at];
  std::memmove(page->elements + at, page->elements + at + 1,
               sizeof(CKelObject*) * static_cast<size_t>(page->count - at - 1));
  --page->count;
  AddWeight(page, -1);
  --mCount;
  if (page->count == 0) {
    Unlink(page);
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
  // The counts do not change, so the hint Locate leaves stays valid.
  CKelObject** slot = Slot(i);
  Changed();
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

// Duplicates are not counted: two equal elements can match the same one in the other list. An
// empty list is a subset of any list.
int CKelList::IsSubsetOf(CKelObject* other) {
  if (!other || other->IsKindOf(kKelList) != 1) return 0;
  auto* list = static_cast<CKelList*>(other);
  for (int32_t i = 0; i < mCount; ++i)
    if (list->Find(At(i)) < 0) return 0;
  return 1;
}

void CKelList::Sort() {
  if (mCount < 2) return;
  Changed();
  // For 20 elements the gaps are 7, 2 and 1; the last pass is a plain insertion sort.
  for (int32_t gap = (mCount + 1) / 3;; gap = (gap + 1) / 3) {
    if (gap == 0) break;
    for (int32_t p = gap; p < mCount; ++p) {
      for (int32_t q = p - gap; q >= 0; q -= gap) {
        // Both pointers stay good together, because the second lookup moves only the hint and not
        // the pages.
        CKelObject** a = Slot(q);
        CKelObject** b = Slot(q + gap);
        // Any answer but 1 ends the descent, including the -2 a list gives for an object that is
        // no list.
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
  // Must come before Init, which would delete the very elements to be copied.
  if (other == this) return 1;
  if (other->IsKindOf(kKelList) != 1) return 0;
  auto* from = static_cast<CKelList*>(other);
  Init();
  // The page size may change only while the list has no pages: each block was allocated for the
  // old size, and InsertAt tests fullness against this value.
  mBlockSize = from->mBlockSize;
  for (int32_t i = 0; i < from->mCount; ++i) {
    CKelObject* clone = from->At(i)->Clone();
    if (!clone) {
      PostError(2, 2, nullptr);
      return 0;
    }
    if (Append(clone) != 1) {
      // The list did not take the clone, so it is still owned here.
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
  // Length decides before content, so a shorter list ranks below a longer one whatever they hold.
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
  int32_t first = 0;
  // The first index grows by the page's count before p moves on; the order of these steps matters.
  for (Page* p = mFirstPage; p; first += p->count, p = p->next, ++page) {
    host->printFormatted("\nPage=%ld First=%ld Count=%d", page, static_cast<long>(first), static_cast<int>(p->count));
    for (int32_t k = 0; k < p->count; ++k) {
      host->printFormatted("\n%ld isA=%d", static_cast<long>(first + k), p->elements[k]->isA());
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
  int32_t sum = 0;
  // Sums the counts of the pages passed over: with counts 4, 2 and 3, page 2 starts at index 6.
  // Past the end, both outputs are left untouched.
  for (; p && k-- > 0; p = p->next) sum += p->count;
  if (!p) return false;
  *first = sum;
  *count = p->count;
  return true;
}
