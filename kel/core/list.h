// KEL core: CKelList, the module's owning container of KEL objects, kept in
// a chain of fixed-size pages so that an insertion or a removal in the
// middle moves at most one page's worth of pointers.
//
// Invariants: every page holds at least one element (an emptied page is
// unlinked and freed); a page's first index is the sum of the counts of the
// pages before it; the list owns its elements (Remove, Init, ReplaceAt and
// the destructor delete them; Detach and DetachAll give them up). Pages
// live in the host's table family. Besides their chain the pages form a
// balanced tree counting the elements below each page, so that finding an
// index's page, inserting and removing cost a logarithm of the page count;
// the page last located is remembered, so a walk over At in index order
// is linear.
#pragma once

#include <cstdint>

#include "kel/core/object.h"

class CKelList : public CKelObject {
 public:
  // An empty list whose pages hold `blockSize` elements (at least 1).
  CKelList(CKelCSys* sys, int blockSize);
  ~CKelList() override;

  // Deletes every element and frees every page. 1.
  int Init() override;
  int isA() const override { return kKelList; }
  int IsKindOf(int id) const override { return id == kKelList || CKelObject::IsKindOf(id); }
  // A new list of the same page size holding clones of the elements; null
  // with record 2/2 when memory runs out (or an element cannot be cloned).
  CKelObject* Clone() override;
  // Null other: empties the list, 1. This list: 1. Otherwise empties the
  // list, takes the other's page size and appends clones of its elements;
  // 0 at the first clone or insertion that fails (the copies made stay).
  int CopyFrom(CKelObject* other) override;
  // 0 for this list; -2 for null or a non-list; -1 / 1 when the other /
  // this list has more elements; else the first non-zero Compare of the
  // elements pairwise.
  int Compare(CKelObject* other) override;
  void Dump() override;

  // Frees every page without deleting the elements. 1.
  int DetachAll();
  int32_t Count() const { return mCount; }
  int BlockSize() const { return mBlockSize; }
  // A number no other list has had and this one has not had before: it
  // changes with every insertion, removal, replacement and sort (even one
  // that fails or keeps the order), so a copy of the element pointers made
  // under it is still the list while it stays.
  uint64_t Stamp() const { return mStamp; }
  // A new stamp for a change inside an element that copies made under the
  // old one depend on.
  void Restamp() { Changed(); }
  // Element i, or null outside 0..count-1.
  CKelObject* At(int32_t i);
  // Inserts before position i (i = count appends); 0 for a null element,
  // i outside 0..count, or a page that cannot be had (record 2/2).
  int InsertAt(int32_t i, CKelObject* element);
  int InsertAfter(int32_t i, CKelObject* element) { return InsertAt(i + 1, element); }
  int Append(CKelObject* element) { return InsertAt(mCount, element); }
  // Removes element i without deleting it; null out of range.
  CKelObject* Detach(int32_t i);
  // Removes and deletes element i; 0 out of range.
  int Remove(int32_t i);
  // Deletes element i and stores `element` in its place; 0 out of range.
  int ReplaceAt(int32_t i, CKelObject* element);
  // The first element whose Compare(object) is 0, or -1.
  int32_t Find(CKelObject* object);
  // The first element that is `object` itself, or -1.
  int32_t IndexOf(const CKelObject* object);
  // 0 for null or a non-list; else 1 when every element has an equal one
  // (Find) in the other.
  int IsSubsetOf(CKelObject* other);
  // Shell sort by Compare (gaps (n+1)/3, then (g+1)/3 down to 1; swaps
  // only while Compare answers exactly 1).
  void Sort();

  // Pages, for tests of the page invariants: the count of page k and its
  // first index (k from 0); false past the last page.
  int32_t PageCount() const;
  bool PageAt(int32_t k, int32_t* first, int32_t* count) const;

 private:
  struct Page;
  // The page holding element i (0 <= i < count) and i's place in it.
  Page* Locate(int32_t i, int32_t* at);
  CKelObject** Slot(int32_t i);
  Page* NewPage();
  void FreePages(bool deleteElements);
  // The tree of pages: ordered as the chain, each page counting the
  // elements of its subtree, a heap by priority (a treap), so its depth
  // stays logarithmic whatever the order of insertions.
  void AddWeight(Page* page, int32_t delta);
  void RotateUp(Page* page);
  // A new stamp.
  void Changed();
  // Puts an unlinked page with its elements right after `before`.
  void LinkAfter(Page* before, Page* page);
  // Takes an emptied page out of the chain and the tree (not freed).
  void Unlink(Page* page);

  Page* mFirstPage = nullptr;
  Page* mRoot = nullptr;
  int mBlockSize;
  int32_t mCount = 0;
  // Priorities of new pages (xorshift, the same sequence in every run).
  uint32_t mSeed = 0x9E3779B9u;
  // The page last located and its first index; forgotten at every change.
  Page* mHint = nullptr;
  int32_t mHintFirst = 0;
  uint64_t mStamp = 0;
};
