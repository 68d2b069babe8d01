// Expression and query evaluation: CTavNodeNestedLoop, the executable FROM
// node of a query block. While the block compiles it stands at the head of
// the statement's scope list: column references resolve through its table
// references, grouped columns register with it and WHERE conjuncts that
// qualify for the push-down enter its conjunct list.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tav/sql/eval/node.h"
#include "tav/values/ident.h"

class CTavColDsc;
class CTavColumnCondList;
class CTavIntSet;
class CTavList;
class CTavNodeColumnRefExec;
class CTavNodeGroupList;
class CTavNodeTableRef;
class CTavPtrArray;
class CTavRowSrc;
class CTavUcStr;

// Raised by fetching a join that has run out (24000, invalid cursor state).
constexpr uint32_t kTavErrJoinCursorState = 0x2400;

// A switch for tests that compare plans: with 0, no conjunct registers for
// the push-down, so every condition stays in the WHERE tree. 1 by default.
void TavSetPushDownEnabled(int enabled);
int TavPushDownEnabled();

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
  // 1 while a clause of the query block that may hold its set functions
  // compiles (the select list or HAVING, subqueries inside them included);
  // a set function whose argument reaches this block from a subquery
  // anywhere else is refused. 0 for a join's own loop.
  int32_t SetFunctionsAllowed() const { return mSetFunctionsAllowed; }
  void SetSetFunctionsAllowed(int32_t flag) { mSetFunctionsAllowed = flag ? 1 : 0; }
  // Column references of the block compiled outside set functions (from
  // subqueries too), and the name of the latest: a select list whose
  // subquery aggregates an ungrouped block makes it one group, which such
  // a reference in that select list cannot read.
  void NotePlainReference(const CTavIdent& name) {
    ++mPlainReferences;
    mLatestPlain = name;
  }
  int32_t PlainReferences() const { return mPlainReferences; }
  const CTavIdent& LatestPlainReference() const { return mLatestPlain; }
  // Set-function arguments compiled in subqueries that read a column of
  // this block (the set function aggregates the block).
  void NoteOuterAggregate() { ++mOuterAggregates; }
  int32_t OuterAggregates() const { return mOuterAggregates; }

  // A top-level conjunct that qualified for the push-down (not owned: it
  // stays part of the WHERE tree). Ignored while the push-down is disabled.
  void AddConjunct(CTavNode* conjunct);
  CTavList* Conjuncts() const { return mConjuncts; }
  // Where the optimiser stores the WHERE tree after removing a conjunct.
  void SetWhereSlot(CTavNode** slot) { mWhereSlot = slot; }
  CTavNode** WhereSlot() const { return mWhereSlot; }
  // The conjuncts removed from the WHERE tree (owned).
  CTavList* Garbage() const { return mGarbage; }
  int32_t Optimised() const { return mOptimised; }
  void SetOptimised(int32_t flag) { mOptimised = flag; }

  // --- Running the join. -----------------------------------------------------
  // Runs Optimise, then opens every source node in array order (each gets
  // the context and fetch state 1). Answers Optimise's result.
  int Open(CTavExecContext* ec) override;
  // Advances the nested loops (the innermost source on every call) until
  // every source holds a row that passes the conjuncts tested at its loop
  // position: 1. When they run out: 0, the first source's
  // state set to -1, and every later call raises 24000 (0x2400) and answers
  // 0 until the join is opened again. The buffer is not filled: the joined
  // row is read through the row sources.
  int Fetch(CTavExecContext* ec, CTavPtrArray* row) override;
  // Closes every source node; 1.
  int Close(CTavExecContext* ec) override;
  // The marks of a loop over one source are that source's (its fetch state
  // is the loop's); a join of several keeps none.
  int Mark(CTavExecContext* ec, int64_t* mark) override;
  int Reseek(CTavExecContext* ec, int64_t mark) override;
  void ForgetMarks(CTavExecContext* ec) override;
  // The push-down optimiser: 1 at once when the first source's row source
  // is already open (the earlier plan stands). Otherwise the first 32
  // conjuncts, by push-down class, become restriction lists of the row
  // sources (removed from the WHERE tree), the sources are put into loop
  // order and unindexed join partners are copied into sorted row sources;
  // every source not placed then opens without restrictions. Sets
  // Optimised to 1 and answers 1. Driver and memory conditions pass
  // through. An equality between two columns of one row source is never
  // pushed (it stays in the WHERE tree). A join equality of two sources not
  // placed yet does not start a second group of placed sources while a
  // conjunct outside those considered joins the placed ones on (it is
  // tested in the loop instead). The sources left unplaced follow in the
  // order they stand, except that the next one is always the first that
  // restrictions limit or that makes a conjunct testable. Every
  // conjunct of the WHERE tree not pushed whose reads are known (column
  // references, constants, comparisons, AND/OR/NOT, IN lists, IS NULL,
  // arithmetic, LIKE, concatenation, CAST), and every conjunct an earlier
  // optimisation removed that this one did not push, is then tested at the
  // lowest loop position where every row source it reads holds its row
  // (position 0 for one that reads none of the join's sources); the rest
  // stay in the WHERE tree.
  int Optimise(CTavExecContext* ec);
  // The plan of the last optimisation, one line per loop position:
  // "<correlation name> #<row-source number>", then " pushed: " and the conjuncts that became
  // restrictions of its row source (or filter its copy), then " tested: "
  // and the conjuncts tested once it holds a row, each printed and
  // separated by " AND "; a last line "WHERE: " with what stays in the
  // WHERE tree when anything does. Lines end in '\n'.
  void DescribePlan(CTavExecContext* ec, CTavUcStr& out);
  // Gives the grouping row source a column list of the grouped column
  // descriptors in order and a value for every column, then empties the
  // descriptor list. Nothing without descriptors or grouping row source.
  // 1; raised conditions pass through.
  int BuildGroupColumns(CTavExecContext* ec);

  // Most conjuncts one optimisation considers; the rest stay in the WHERE tree.
  static constexpr int32_t kMaxConjuncts = 32;

 private:
  // One optimisation run: the considered conjuncts, their classes, the
  // placed set and the loop position the next placed source takes.
  struct Plan;
  // Moves the source node reading row source `s` to loop position
  // plan.order (searching positions order..n-1), advances order, records s
  // as placed. 0 when no unplaced source node reads s.
  int Place(Plan& plan, int32_t s);
  // Offers every conjunct still in play to a new restriction list for s
  // and opens row source s with it; a taken conjunct leaves the WHERE tree.
  void PushAndOpen(Plan& plan, CTavExecContext* ec, int32_t s);
  // 1 when conjunct i became a restriction of row source s in `list`.
  int Push(Plan& plan, int32_t i, int32_t s, CTavColumnCondList* list, CTavExecContext* ec);
  // Copies row source s (a base table or restricted source) into a sorted
  // row source that holds only its bound columns and replaces it with that
  // copy. A failure leaves s in place and raises again.
  void Materialise(Plan& plan, CTavExecContext* ec, int32_t s);
  // Removes a pushed conjunct from the WHERE tree into the garbage list.
  void RemoveFromWhere(CTavNode* conjunct);
  // Conjunct i became a restriction of s (or filters its copy): it leaves
  // the WHERE tree and the plan.
  void Taken(Plan& plan, int32_t i, int32_t s);
  // 1 when a conjunct of the WHERE tree whose reads are known reads a
  // placed source of this join and one not placed.
  int WhereExtends(Plan& plan);
  // Puts the sources from plan.order on into the order that makes the
  // most conjuncts testable at each next position (ties: FROM order).
  void OrderRest(Plan& plan, CTavExecContext* ec);
  // Takes every placeable conjunct out of the WHERE tree and gives each one
  // not pushed in this optimisation its loop position.
  void PlaceTests(CTavExecContext* ec);
  // Records `conjunct` (out of the WHERE tree from now on) with the row
  // sources it reads; nothing when it is recorded already.
  void RecordOutOfWhere(CTavNode* conjunct);
  // 1 when every conjunct tested at loop position p is TRUE.
  int PassesTests(CTavExecContext* ec, int32_t p);
  // Opens row source s with `list` (taken over; may be null).
  void OpenSource(CTavExecContext* ec, int32_t s, CTavColumnCondList* list);
  // Row source s of the statement's working table, or null.
  CTavRowSrc* RowSourceAt(CTavExecContext* ec, int32_t s) const;


  int32_t mOptimised = 0;
  int32_t mCount;
  CTavNodeTableRef** mSources = nullptr;
  CTavNodeGroupList* mGroupList = nullptr;
  CTavList* mGrouped;
  CTavList* mGroupedDescriptors;
  int32_t mGroupSource = -1;
  int32_t mSetFunctionsAllowed = 0;
  int32_t mPlainReferences = 0;
  int32_t mOuterAggregates = 0;
  CTavIdent mLatestPlain;
  CTavList* mConjuncts;
  CTavNode** mWhereSlot = nullptr;
  CTavList* mGarbage;

  // A conjunct taken out of the WHERE tree (owned by the garbage list) and
  // the row sources it reads; `known` 0 when they could not be told.
  struct OutOfWhere {
    CTavNode* conjunct;
    std::vector<int32_t> sources;
    int known;
  };
  std::vector<OutOfWhere> mOutOfWhere;
  // The conjuncts tested at each loop position (not owned).
  std::vector<std::vector<CTavNode*>> mTests;
  // The pushes of the last optimisation: {row source, conjunct}.
  std::vector<std::pair<int32_t, CTavNode*>> mPushed;
};
