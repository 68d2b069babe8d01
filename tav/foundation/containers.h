// Runtime foundation: the library's small containers. An owning singly
// linked list of root objects with a built-in cursor, a fixed array of object
// pointers it does not own, the column conditions a query hands to a
// driver's cursor, and the sort specifications a row list sorts by.
#pragma once

#include <cstdint>

#include "tav/foundation/object.h"

// ---------------------------------------------------------------------------
// CTavList: an owning singly linked list with one cursor.
//
// The list owns its elements: every removing operation deletes the element
// through its virtual destructor, except the Detach forms, which hand it back
// to the caller. An element may be null. Nodes come from TavAlloc; when that
// raises 0xA008 and the raise returns (no TRY level), the inserting operation
// answers 0 and the caller still owns the element it passed.
//
// The cursor is the node of the last First, Last, Next or At. Every insertion
// and every removal operation resets it to null, so iterate with First, then
// Next until null, and do not change the list in between. Indices count from
// 0 and are read as unsigned: a negative index is past the end.
//
// Not locked: one thread at a time.
// ---------------------------------------------------------------------------
class CTavList : public CTavObject {
 public:
  CTavList();
  // Clear.
  ~CTavList() override;
  CTavList(const CTavList&) = delete;
  CTavList& operator=(const CTavList&) = delete;

  // Adds `element` at the tail (Append) or the head (Prepend) and takes
  // ownership of it. Answers 1; 0 only when the node allocation's raise
  // returned (the element then stays the caller's).
  int Append(CTavObject* element);
  int Prepend(CTavObject* element);

  // Move the cursor and answer the element there. First and Last on an empty
  // list answer null and leave the cursor null. Next moves to the node after
  // the cursor (null, and the cursor null, past the last node); with a null
  // cursor it answers null and leaves the cursor unchanged. At answers node
  // `index`, or null (cursor null) when the index is past the end.
  CTavObject* First();
  CTavObject* Last();
  CTavObject* Next();
  CTavObject* At(int32_t index);

  // Number of nodes (walks the list).
  int32_t Count() const;

  // Unlink the first node holding exactly `element` (Remove), node `index`
  // (RemoveAt) or the head (RemoveFirst) and delete its element. Answer 1,
  // or 0 when there is no such node. The cursor is reset.
  int Remove(CTavObject* element);
  int RemoveAt(int32_t index);
  int RemoveFirst();

  // As the Remove forms, but the element is not deleted: the caller owns it
  // from now on.
  int Detach(CTavObject* element);
  int DetachAt(int32_t index);
  int DetachFirst();

  // Deletes the element of node `index` and stores `element` there (the list
  // owns it). Answers 0, changing nothing and taking nothing, when the index
  // is past the end. The cursor stays where it was.
  int ReplaceAt(int32_t index, CTavObject* element);

  // Keeps the first `count` nodes and deletes the rest with their elements.
  // Answers 1, or 0 when the list has `count` nodes or fewer (a negative
  // count, read as unsigned, is never fewer). The cursor is reset.
  int Truncate(int32_t count);

  // Empties the list first (head, tail and cursor null), then deletes every
  // element and node, so an element's destructor sees a consistent list.
  void Clear() override;

  // Frees every node without deleting the elements (the caller must hold
  // them elsewhere).
  void DetachAll();

  // A new list, owned by the caller, of the elements' own clones in order (a
  // null element, or one whose Clone answers null, gives a null element).
  // Null only when an allocation's raise returned.
  CTavList* Clone() const override;

 private:
  struct Node {
    Node* mNext;
    CTavObject* mElement;
  };

  // A new unlinked node; null when the allocation's raise returned.
  static Node* NewNode(CTavObject* element);
  // Node `index` and the node before it (null for the head); null when the
  // index is past the end.
  Node* Find(int32_t index, Node** previous) const;
  Node* Find(const CTavObject* element, Node** previous) const;
  // Unlinks `node` (whose predecessor is `previous`), keeps the tail right,
  // resets the cursor and frees the node; answers its element.
  CTavObject* Unlink(Node* node, Node* previous);
  // Frees a chain of nodes that is no longer linked, deleting the elements
  // when `deleteElements`.
  static void FreeChain(Node* chain, bool deleteElements);

  Node* mHead;
  Node* mTail;
  Node* mCursor;
};

// ---------------------------------------------------------------------------
// CTavPtrArray: a fixed number of object pointers, not owned.
//
// The item array comes from TavAlloc; when that raise returns, the array has
// no items and a count of 0. Deleting or clearing the array never deletes
// the objects it points to.
// ---------------------------------------------------------------------------
class CTavPtrArray : public CTavObject {
 public:
  // `count` null items (none when count is 0 or negative).
  explicit CTavPtrArray(int32_t count);
  // Same count and the same pointers; no items when `other` has none.
  CTavPtrArray(const CTavPtrArray& other);
  CTavPtrArray& operator=(const CTavPtrArray&) = delete;
  // Frees the item array, not the objects.
  ~CTavPtrArray() override;

  int32_t Count() const { return mCount; }
  // Stores `object` as item i: 1, or 0 when i < 0 or i >= Count().
  // Inline, as Get: rows pass through these on every fetch.
  int Set(int32_t i, CTavObject* object) {
    if (i < 0 || i >= mCount) return 0;
    mItems[i] = object;
    return 1;
  }
  // Item i, or null when i < 0 or i >= Count().
  CTavObject* Get(int32_t i) const { return i < 0 || i >= mCount ? nullptr : mItems[i]; }

  // Frees the item array: the array is then empty (no items, count 0). Used to
  // release the storage before raising a condition past the array's owner.
  void Clear() override;
  // A new array with the same pointers, owned by the caller.
  CTavPtrArray* Clone() const override;

 private:
  CTavObject** mItems;
  int32_t mCount;
};

// ---------------------------------------------------------------------------
// CTavColumnCond: one simple condition "column <operator> value" that the
// query layer hands to a driver's cursor.
// ---------------------------------------------------------------------------
class CTavColumnCond : public CTavObject {
 public:
  // {null, -1, 0}: no value, no column, no operator.
  CTavColumnCond();
  // Copies the three fields (the value pointer is shared).
  CTavColumnCond(const CTavColumnCond& other);
  CTavColumnCond& operator=(const CTavColumnCond&) = default;
  ~CTavColumnCond() override;

  // A copy of the three fields, owned by the caller.
  CTavColumnCond* Clone() const override;

  CTavObject* mValue;  // the comparison value; shared, not owned
  int32_t mColumn;     // column number in the driver's table, -1 = none
  int32_t mOperator;   // syntax-node kind of the comparison or IS NULL, 0 = none
};

// ---------------------------------------------------------------------------
// CTavColumnCondList: owned column conditions in order.
// ---------------------------------------------------------------------------
class CTavColumnCondList : public CTavObject {
 public:
  // Empty.
  CTavColumnCondList();
  // `count` default conditions (none when count is 0 or negative).
  explicit CTavColumnCondList(int32_t count);
  // Clones of every condition of `other`.
  CTavColumnCondList(const CTavColumnCondList& other);
  CTavColumnCondList& operator=(const CTavColumnCondList&) = delete;
  ~CTavColumnCondList() override;

  // Appends a clone of `condition` (the caller keeps its own) and answers
  // the new count; the count stays when an allocation's raise returned.
  int32_t Add(const CTavColumnCond& condition);
  int32_t Count() const { return mCount; }
  // Condition i, owned by the list. Raises 0xA011 ("index in [] out of
  // range") when i < 0 or i >= Count(); null when that raise returned.
  CTavColumnCond* Get(int32_t i);

  // A new list of clones, owned by the caller.
  CTavColumnCondList* Clone() const override;

 private:
  int32_t mCount;
  // Only ever holds CTavColumnCond objects. Mutable because walking it moves
  // its cursor, which nothing outside this class sees.
  mutable CTavList mConditions;
};

// ---------------------------------------------------------------------------
// CTavSortSpecList: a fixed number of sort specifications.
//
// An entry is {column, order, extra}: the column to compare, -1 for a
// descending order (any other value ascending), and a further argument of
// the column comparison (-1 when not set). Entries start as zeros.
//
// Set and Get raise 0xA008 ("insufficient memory") when the list has entries
// but no storage for them (its allocation's raise returned), and 0xA00B
// ("invalid function arguments") when i >= Count() compared unsigned (so
// every negative i) or an output pointer is null. They answer 0 when the
// raise returns (no TRY level), leaving the outputs unchanged.
// ---------------------------------------------------------------------------
class CTavSortSpecList : public CTavObject {
 public:
  // `count` zero entries (none when count is 0 or negative).
  explicit CTavSortSpecList(int32_t count);
  CTavSortSpecList(const CTavSortSpecList&) = delete;
  CTavSortSpecList& operator=(const CTavSortSpecList&) = delete;
  // Frees the entries; the count becomes 0.
  ~CTavSortSpecList() override;

  // Entry i = {column, order, -1}; 1.
  int Set(int32_t i, int32_t column, int32_t order);
  // Entry i = {column, order, extra}; 1.
  int Set(int32_t i, int32_t column, int32_t order, int32_t extra);
  // Writes entry i into the three outputs; 1.
  int Get(int32_t i, int32_t* column, int32_t* order, int32_t* extra) const;
  uint32_t Count() const { return mCount; }

 private:
  struct Entry {
    int32_t mColumn;
    int32_t mOrder;
    int32_t mExtra;
  };

  // 0 when entry i may be used, else the code to raise.
  uint32_t CheckIndex(int32_t i) const;

  Entry* mEntries;
  uint32_t mCount;
};
