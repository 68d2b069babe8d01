// Runtime foundation: the owning list, the pointer array, column conditions
// and sort specifications.
#include "tav/foundation/containers.h"

#include <memory>

#include "tav/foundation/codes.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/memory.h"

// ---------------------------------------------------------------------------
// CTavList
// ---------------------------------------------------------------------------

CTavList::CTavList() : mHead(nullptr), mTail(nullptr), mCursor(nullptr) {}

// Deletes the elements still held, not just the nodes; call DetachAll first to keep them alive.
CTavList::~CTavList() { Clear(); }

// The memory comes raw from TavAlloc, so both fields are set by hand. Callers test for null before
// they touch the list, which therefore stays as it was when memory runs out.
CTavList::Node* CTavList::NewNode(CTavObject* element) {
  Node* node = static_cast<Node*>(TavAlloc(sizeof(Node)));
  if (!node) return nullptr;
  node->mNext = nullptr;
  node->mElement = element;
  return node;
}

// The list owns the element only when the answer is 1; on 0 the caller still has to free it.
// Duplicates are not looked for, and an object entered twice would be deleted twice by Clear.
int CTavList::Append(CTavObject* element) {
  Node* node = NewNode(element);
  if (!node) return 0;
  if (mTail) mTail->mNext = node;
  else mHead = node;
  mTail = node;
  // A change of the chain drops the cursor, so Next answers null until First, Last or At sets it
  // again.
  mCursor = nullptr;
  return 1;
}

int CTavList::Prepend(CTavObject* element) {
  Node* node = NewNode(element);
  if (!node) return 0;
  node->mNext = mHead;
  mHead = node;
  // In an empty list the new node is the tail as well.
  if (!mTail) mTail = node;
  mCursor = nullptr;
  return 1;
}

CTavObject* CTavList::First() {
  mCursor = mHead;
  return mCursor ? mCursor->mElement : nullptr;
}

CTavObject* CTavList::Last() {
  mCursor = mTail;
  return mCursor ? mCursor->mElement : nullptr;
}

// Null means the end, but also an element that is itself null, so a walk that stops at null ends
// early in a list holding null elements.
CTavObject* CTavList::Next() {
  if (!mCursor) return nullptr;
  mCursor = mCursor->mNext;
  return mCursor ? mCursor->mElement : nullptr;
}

// Leaves the cursor on the element found, so Next goes on from there. An index past the end leaves
// no cursor.
CTavObject* CTavList::At(int32_t index) {
  mCursor = Find(index, nullptr);
  return mCursor ? mCursor->mElement : nullptr;
}

int32_t CTavList::Count() const {
  int32_t count = 0;
  for (Node* n = mHead; n; n = n->mNext) ++count;
  return count;
}

// Walks from the head: for index 2 it passes two nodes and answers the third, with the second as
// previous. A negative index becomes a huge unsigned number, runs off the end and answers null.
CTavList::Node* CTavList::Find(int32_t index, Node** previous) const {
  uint32_t remaining = static_cast<uint32_t>(index);
  Node* before = nullptr;
  Node* n = mHead;
  for (; n && remaining > 0; --remaining) {
    before = n;
    n = n->mNext;
  }
  if (previous) *previous = before;
  return n;
}

// Compares addresses, not contents, and stops at the first match.
CTavList::Node* CTavList::Find(const CTavObject* element, Node** previous) const {
  Node* before = nullptr;
  Node* n = mHead;
  for (; n && n->mElement != element; n = n->mNext) before = n;
  if (previous) *previous = before;
  return n;
}

// previous must be the node directly before, or null when node is the head. Removing the only node
// thus sets both head and tail to null. The element is handed back undeleted; the caller decides
// its fate.
CTavObject* CTavList::Unlink(Node* node, Node* previous) {
  if (previous) previous->mNext = node->mNext;
  else mHead = node->mNext;
  if (mTail == node) mTail = previous;
  mCursor = nullptr;
  CTavObject* element = node->mElement;
  TavFree(node);
  return element;
}

void CTavList::FreeChain(Node* chain, bool deleteElements) {
  while (chain) {
    // Both fields must be read before the node that holds them is freed.
    Node* next = chain->mNext;
    CTavObject* element = chain->mElement;
    TavFree(chain);
    if (deleteElements) delete element;
    chain = next;
  }
}

int CTavList::Remove(CTavObject* element) {
  mCursor = nullptr;
  Node* previous;
  Node* node = Find(element, &previous);
  if (!node) return 0;
  // Unlink has finished before the delete runs, so an element's destructor meets a list that no
  // longer contains it.
  delete Unlink(node, previous);
  return 1;
}

int CTavList::RemoveAt(int32_t index) {
  mCursor = nullptr;
  Node* previous;
  Node* node = Find(index, &previous);
  if (!node) return 0;
  delete Unlink(node, previous);
  return 1;
}

int CTavList::RemoveFirst() {
  mCursor = nullptr;
  if (!mHead) return 0;
  delete Unlink(mHead, nullptr);
  return 1;
}

// Ownership of the element goes back to the caller; only the node is freed.
int CTavList::Detach(CTavObject* element) {
  mCursor = nullptr;
  Node* previous;
  Node* node = Find(element, &previous);
  if (!node) return 0;
  Unlink(node, previous);
  return 1;
}

// Answers only success, not the element, so the caller needs its pointer beforehand or it is lost.
int CTavList::DetachAt(int32_t index) {
  mCursor = nullptr;
  Node* previous;
  Node* node = Find(index, &previous);
  if (!node) return 0;
  Unlink(node, previous);
  return 1;
}

int CTavList::DetachFirst() {
  mCursor = nullptr;
  if (!mHead) return 0;
  Unlink(mHead, nullptr);
  return 1;
}

// The node stays in the chain, so unlike the removals this keeps the cursor. On 0 the caller still
// owns the new element.
int CTavList::ReplaceAt(int32_t index, CTavObject* element) {
  Node* node = Find(index, nullptr);
  if (!node) return 0;
  CTavObject* old = node->mElement;
  node->mElement = element;
  // Replacing an element by itself must not delete what the list now holds.
  if (old != element) delete old;
  return 1;
}

// Answers 1 only when something was cut off. With five elements and count 2, the node at index 1
// becomes the tail and three elements are deleted. A negative count turns into a huge one and cuts
// nothing.
int CTavList::Truncate(int32_t count) {
  mCursor = nullptr;
  uint32_t keep = static_cast<uint32_t>(count);
  Node* rest;
  if (keep == 0) {
    rest = mHead;
    if (!rest) return 0;
    mHead = mTail = nullptr;
  } else {
    Node* last = Find(static_cast<int32_t>(keep - 1), nullptr);
    if (!last || !last->mNext) return 0;
    rest = last->mNext;
    last->mNext = nullptr;
    mTail = last;
  }
  FreeChain(rest, true);
  return 1;
}

void CTavList::Clear() {
  Node* chain = mHead;
  // The list is already empty when the destructors of its elements run.
  mHead = mTail = mCursor = nullptr;
  FreeChain(chain, true);
}

void CTavList::DetachAll() {
  Node* chain = mHead;
  mHead = mTail = mCursor = nullptr;
  FreeChain(chain, false);
}

CTavList* CTavList::Clone() const {
  std::unique_ptr<CTavList> copy(new CTavList);
  for (Node* n = mHead; n; n = n->mNext) {
    std::unique_ptr<CTavObject> element(n->mElement ? n->mElement->Clone() : nullptr);
    // Each new element stays guarded until Append has taken it. On failure the guards delete it
    // and the partial copy, leaving the source's elements alone.
    if (!copy->Append(element.get())) return nullptr;
    element.release();
  }
  return copy.release();
}

// ---------------------------------------------------------------------------
// CTavPtrArray
// ---------------------------------------------------------------------------

CTavPtrArray::CTavPtrArray(int32_t count) : mItems(nullptr), mCount(0) {
  if (count <= 0) return;
  mItems = static_cast<CTavObject**>(TavAllocArray(static_cast<size_t>(count), sizeof(CTavObject*)));
  if (!mItems) return;
  for (int32_t i = 0; i < count; ++i) mItems[i] = nullptr;
  // Set last, so the count stays 0 when the allocation fails and never promises slots that do not
  // exist.
  mCount = count;
}

CTavPtrArray::CTavPtrArray(const CTavPtrArray& other) : CTavObject(other), mItems(nullptr), mCount(0) {
  if (!other.mItems || other.mCount <= 0) return;
  mItems = static_cast<CTavObject**>(TavAllocArray(static_cast<size_t>(other.mCount), sizeof(CTavObject*)));
  if (!mItems) return;
  // Copies the pointers only: both arrays then refer to the same objects.
  for (int32_t i = 0; i < other.mCount; ++i) mItems[i] = other.mItems[i];
  mCount = other.mCount;
}

// Frees the slots, never the objects they point to, which belong to someone else.
CTavPtrArray::~CTavPtrArray() { TavFree(mItems); }

void CTavPtrArray::Clear() {
  CTavObject** items = mItems;
  mItems = nullptr;
  mCount = 0;
  TavFree(items);
}

CTavPtrArray* CTavPtrArray::Clone() const { return new CTavPtrArray(*this); }

// ---------------------------------------------------------------------------
// CTavColumnCond and CTavColumnCondList
// ---------------------------------------------------------------------------

CTavColumnCond::CTavColumnCond() : mValue(nullptr), mColumn(-1), mOperator(0) {}

CTavColumnCond::CTavColumnCond(const CTavColumnCond& other)
    : CTavObject(other), mValue(other.mValue), mColumn(other.mColumn), mOperator(other.mOperator) {}

CTavColumnCond::~CTavColumnCond() = default;

CTavColumnCond* CTavColumnCond::Clone() const { return new CTavColumnCond(*this); }

CTavColumnCondList::CTavColumnCondList() : mCount(0) {}

CTavColumnCondList::CTavColumnCondList(int32_t count) : mCount(0) {
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<CTavColumnCond> condition(new CTavColumnCond);
    // A failed append ends the loop, and mCount then tells how many conditions really exist.
    if (!mConditions.Append(condition.get())) return;
    condition.release();
    ++mCount;
  }
}

CTavColumnCondList::CTavColumnCondList(const CTavColumnCondList& other) : CTavObject(other), mCount(0) {
  // Walking moves the cursor of the source's list although the source is const, so a walk in
  // progress over that list is disturbed.
  for (CTavObject* c = other.mConditions.First(); c; c = other.mConditions.Next()) {
    int32_t before = mCount;
    // An unchanged count is Add's sign of failure; the copy then keeps the conditions gathered so
    // far.
    if (Add(*static_cast<CTavColumnCond*>(c)) == before) return;
  }
}

CTavColumnCondList::~CTavColumnCondList() = default;

// Stores a copy, so the caller keeps its own condition. The count rises only after the append
// succeeded, which keeps it equal to the list's length.
int32_t CTavColumnCondList::Add(const CTavColumnCond& condition) {
  std::unique_ptr<CTavColumnCond> copy(new CTavColumnCond(condition));
  if (!mConditions.Append(copy.get())) return mCount;
  copy.release();
  return ++mCount;
}

// The condition stays owned by the list. At walks from the head and moves the list's cursor.
CTavColumnCond* CTavColumnCondList::Get(int32_t i) {
  if (i < 0 || i >= mCount) {
    TavRaise(kTavErrIndexRange);
    return nullptr;
  }
  return static_cast<CTavColumnCond*>(mConditions.At(i));
}

CTavColumnCondList* CTavColumnCondList::Clone() const { return new CTavColumnCondList(*this); }

// ---------------------------------------------------------------------------
// CTavSortSpecList
// ---------------------------------------------------------------------------

CTavSortSpecList::CTavSortSpecList(int32_t count) : mEntries(nullptr), mCount(0) {
  if (count <= 0) return;
  // The count stays even when the storage could not be had: Set and Get then
  // answer 0xA008 instead of reading entries that do not exist.
  mCount = static_cast<uint32_t>(count);
  mEntries = static_cast<Entry*>(TavAllocArray(mCount, sizeof(Entry)));
  if (!mEntries) return;
  for (uint32_t i = 0; i < mCount; ++i) mEntries[i] = Entry{0, 0, 0};
}

CTavSortSpecList::~CTavSortSpecList() {
  TavFree(mEntries);
  mEntries = nullptr;
  mCount = 0;
}

// Missing storage is reported before a bad index. The unsigned cast lets one comparison refuse
// negative indexes too, since -1 becomes 4294967295.
uint32_t CTavSortSpecList::CheckIndex(int32_t i) const {
  if (mCount > 0 && !mEntries) return kTavErrNoMemory;
  if (static_cast<uint32_t>(i) >= mCount) return kTavErrBadArguments;
  return kTavNoCondition;
}

// Stores -1 as extra, which differs from the 0 of an entry never set.
int CTavSortSpecList::Set(int32_t i, int32_t column, int32_t order) { return Set(i, column, order, -1); }

int CTavSortSpecList::Set(int32_t i, int32_t column, int32_t order, int32_t extra) {
  if (uint32_t code = CheckIndex(i)) return TavRaise(code);
  mEntries[i] = Entry{column, order, extra};
  return 1;
}

int CTavSortSpecList::Get(int32_t i, int32_t* column, int32_t* order, int32_t* extra) const {
  uint32_t code = CheckIndex(i);
  // An index or storage condition takes precedence over null outputs; after any of them the
  // outputs are left unwritten.
  if (!code && (!column || !order || !extra)) code = kTavErrBadArguments;
  if (code) return TavRaise(code);
  const Entry& entry = mEntries[i];
  *column = entry.mColumn;
  *order = entry.mOrder;
  *extra = entry.mExtra;
  return 1;
}
