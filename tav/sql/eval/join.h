// Expression and query evaluation: CTavNodeNestedLoop, the executable FROM
// node of a query block. While the block compiles it stands at the head of
// the statement's scope list: column references resolve through its table
// references, grouped columns register with it and WHERE conjuncts that
// qualify for the push-down enter its conjunct list.
#pragma once

#include <cstdint>

#include "tav/sql/eval/node.h"

class CTavColDsc;
class CTavList;
class CTavNodeColumnRefExec;
class CTavNodeGroupList;
class CTavNodeTableRef;

class CTavNodeNestedLoop : public CTavNode {
 public:
  // An array of n empty source slots (the FROM list fills them).
  explicit CTavNodeNestedLoop(int32_t n);
  CTavNodeNestedLoop(const CTavNodeNestedLoop&) = delete;
  CTavNodeNestedLoop& operator=(const CTavNodeNestedLoop&) = delete;
  // Deletes the sources, the grouped lists with their items and the garbage
  // list; the conjunct list is emptied without deleting its items.
  ~CTavNodeNestedLoop() override;

  int32_t SourceCount() const { return mCount; }
  CTavNodeTableRef* Source(int32_t i) const;  // null outside 0..n-1
  // Stores the source at i and takes ownership (the slot must be empty).
  void SetSource(int32_t i, CTavNodeTableRef* source);
  // 1 when one of the sources reads row source `n`.
  int HasSource(int32_t n) const;

  // The compiled GROUP BY list of the query block (not owned), or null.
  CTavNodeGroupList* GroupList() const { return mGroupList; }
  void SetGroupList(CTavNodeGroupList* list) { mGroupList = list; }
  // The index of the grouped column with the same row-source and column
  // numbers as `ref`; else `ref` is appended (owned from now on) and its new
  // index answered. The caller appends the descriptor when it was new.
  int32_t RegisterGroupedColumn(CTavNodeColumnRefExec* ref);
  // The index of the grouped column with these numbers, or -1.
  int32_t FindGroupedColumn(int32_t source, int32_t column) const;
  CTavList* GroupedColumns() const { return mGrouped; }
  // Takes ownership of `column`.
  void AddGroupedDescriptor(CTavColDsc* column);
  CTavList* GroupedDescriptors() const { return mGroupedDescriptors; }
  int32_t GroupSource() const { return mGroupSource; }
  void SetGroupSource(int32_t n) { mGroupSource = n; }

  // A top-level conjunct that qualified for the push-down (not owned: it
  // stays part of the WHERE tree).
  void AddConjunct(CTavNode* conjunct);
  CTavList* Conjuncts() const { return mConjuncts; }
  // Where the optimiser stores the WHERE tree after removing a conjunct.
  void SetWhereSlot(CTavNode** slot) { mWhereSlot = slot; }
  CTavNode** WhereSlot() const { return mWhereSlot; }
  // The conjuncts removed from the WHERE tree (owned).
  CTavList* Garbage() const { return mGarbage; }
  int32_t Optimised() const { return mOptimised; }
  void SetOptimised(int32_t flag) { mOptimised = flag; }

 private:
  int32_t mOptimised = 0;
  int32_t mCount;
  CTavNodeTableRef** mSources = nullptr;
  CTavNodeGroupList* mGroupList = nullptr;
  CTavList* mGrouped;
  CTavList* mGroupedDescriptors;
  int32_t mGroupSource = -1;
  CTavList* mConjuncts;
  CTavNode** mWhereSlot = nullptr;
  CTavList* mGarbage;
};
