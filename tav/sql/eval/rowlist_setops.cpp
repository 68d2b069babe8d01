// Evaluation engine: the row-list operations that look at many rows at once:
// duplicate elimination, the six set operations (merges of two lists sorted
// on all columns), the uniqueness test and the column aggregates.
//
// Everything works on packed records: rows are compared with
// CTavSortKey::Compare and only the aggregates that add values decode them.
// Results share the left operand's pool and layout; rows taken from the
// right operand are copied whole into that pool, so a result outlives both
// operands.
#include <algorithm>
#include <memory>
#include <utility>

#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/values/double.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/value.h"

namespace {

enum class SetOp { kUnion, kExcept, kExceptAll, kIntersect, kIntersectAll };

// The sorter's mode that also closes every group of equal rows.
constexpr int32_t kGroupMode = 4;

// Runs `body` in a TRY level; a condition is raised again and the answer is
// `failure` when that raise returns.
template <class Result, class Body>
Result Guarded(Result failure, Body&& body) {
  return TavTry(std::forward<Body>(body), [failure](TavConditionCode code) {
    TavRethrow(code);
    return failure;
  });
}

}  // namespace

class CTavRowList::SetOps {
 public:
  static bool Readable(const CTavRowList& list) {
    return list.mBody && list.mBody->mState == kTavRowListReadable;
  }

  // A new list sharing the layout of `from` (when it has one). With
  // `withRows` it also shares the pool and gets an empty row-id table in
  // state 0, ready for AppendRef and EndInsert; otherwise it is the empty
  // list of state -1 with no pool.
  static std::unique_ptr<CTavRowList> NewResult(const CTavRowList& from, bool withRows) {
    std::unique_ptr<CTavRowList> list(new CTavRowList());
    if (!list->mBody) return TavThrow(kTavErrRowListMemory, 0, nullptr), nullptr;
    TavRowListBody* body = list->mBody;
    const TavRowListBody* source = from.mBody;
    if (source && source->mKey) {
      if (body->mKey) {
        *body->mKey = *source->mKey;
      } else {
        body->mKey = new CTavSortKey(*source->mKey);
      }
    }
    if (withRows) {
      if (!source || !source->mPool) return TavThrow(kTavErrRowListInternal, 0, nullptr), nullptr;
      if (body->mPool) {
        *body->mPool = *source->mPool;
      } else {
        body->mPool = new CTavKeyPool(*source->mPool);
      }
      list->NewRowIds();
      body->mState = kTavRowListInserting;
    }
    return list;
  }

  // A new plain copy of `list` (the copy constructor), owned by the caller.
  static CTavRowList* Copy(const CTavRowList& list) { return new CTavRowList(list); }

  // One entry per column of `key`: {column i, ascending, the column's own
  // collation}. A collation is named by its handle so that the entry says
  // the same whichever list it is applied to.
  static std::unique_ptr<CTavSortSpecList> AllColumns(const CTavSortKey& key) {
    const int32_t count = key.ColumnCount();
    std::unique_ptr<CTavSortSpecList> spec(new CTavSortSpecList(count));
    for (int32_t i = 0; i < count; ++i) spec->Set(i, i, 1, TavCollationHandle(key.Entry(i)->mCollation));
    return spec;
  }

  // {column, ascending, the column's own collation}: the one-column grouping
  // of the DISTINCT aggregates.
  static std::unique_ptr<CTavSortSpecList> OneColumn(const CTavSortKey& key, int32_t column) {
    std::unique_ptr<CTavSortSpecList> spec(new CTavSortSpecList(1));
    spec->Set(0, column, 1, TavCollationHandle(key.Entry(column)->mCollation));
    return spec;
  }

  // Right operands are read through the left layout. Lists whose column
  // kinds differ would have their records read at wrong offsets, so such
  // a pair is refused as an internal fault of the caller.
  static void CheckSameKinds(const CTavRowList& left, const CTavRowList& right) {
    const CTavSortKey* a = left.mBody->mKey;
    const CTavSortKey* b = right.mBody->mKey;
    bool same = a && b && a->ColumnCount() == b->ColumnCount();
    for (int32_t i = 0; same && i < a->ColumnCount(); ++i) same = a->Entry(i)->mKind == b->Entry(i)->mKind;
    if (!same) TavThrow(kTavErrRowListInternal, 0, nullptr);
  }

  // A grouping sort of the whole of a readable list: sorted on `spec`, the
  // last row of every group of equal rows marked.
  static void GroupSortAll(CTavRowList& list, const CTavSortSpecList& spec) {
    list.Sort(&spec, kTavSortGrouping);
    if (list.SortGroups(kGroupMode, 0, list.RowCount() - 1) == CTavSorter::kGroupMarkFailed) {
      TavThrow(kTavErrRowListMemory, 0, nullptr);  // the sorter's stacks are missing
    }
  }

  // The last row of the group starting at `low` (no later than `limit`);
  // `take` clears its end mark. A range with no mark after it is one group.
  static int32_t GroupEnd(CTavRowList& list, int32_t low, int32_t limit, bool take) {
    int32_t high = limit;
    if (take) {
      list.TakeGroup(low, high);
    } else {
      list.PeekGroup(low, high);
    }
    return std::min(high, limit);
  }

  // Rows a and b over the entries of `spec` in order: the first non-zero
  // column comparison, negated for a descending entry.
  static int32_t CompareRecords(const CTavSortKey& key, const uint8_t* a, const uint8_t* b,
                                const CTavSortSpecList& spec) {
    for (uint32_t i = 0; i < spec.Count(); ++i) {
      int32_t column = 0, order = 1, extra = kTavOwnCollation;
      spec.Get(int32_t(i), &column, &order, &extra);
      const int32_t r = key.Compare(a, b, column, extra);
      if (r != 0) return order == -1 ? -r : r;
    }
    return 0;
  }

  static bool HasNullColumn(const CTavSortKey& key, const uint8_t* record) {
    for (int32_t i = 0; i < key.ColumnCount(); ++i) {
      if (key.IsNullField(record, i)) return true;
    }
    return false;
  }

  // The record now at the list's position becomes its current row again
  // after a sort moved references around.
  static void Resync(CTavRowList& list) {
    if (list.mBody && list.mBody->mRowIds && list.mBody->mRowIds->mPosition >= 0 &&
        list.mBody->mRowIds->mPosition < int32_t(list.mBody->mRowIds->mCount)) {
      list.SetPosition(list.mBody->mRowIds->mPosition);
    }
  }

  // Duplicate elimination of a readable list.
  static CTavRowList* Distinct(CTavRowList& list) {
    std::unique_ptr<CTavRowList> result = NewResult(list, true);
    std::unique_ptr<CTavSortSpecList> spec = AllColumns(*list.mBody->mKey);
    GroupSortAll(list, *spec);
    const int32_t count = list.RowCount();
    for (int32_t low = 0; low < count;) {
      const int32_t high = GroupEnd(list, low, count - 1, true);
      result->AppendRef(list.RecordAt(low));
      low = high + 1;
    }
    list.EndSort();
    Resync(list);
    result->EndInsert();
    return result.release();
  }

  // The answers of the operations when the operands are not both readable
  // (null when both are, and the merge has to run).
  static CTavRowList* WrongState(CTavRowList& left, CTavRowList& right, bool unionAll, SetOp op) {
    const bool leftReadable = Readable(left);
    const bool rightReadable = Readable(right);
    if (leftReadable && rightReadable) return nullptr;
    if (!left.mBody) {
      if (!right.mBody) return TavThrow(kTavErrRowListInternal, 0, nullptr), nullptr;
      if (rightReadable && unionAll) return Copy(right);
      if (rightReadable && !unionAll && op == SetOp::kUnion) return Distinct(right);
      return NewResult(right, false).release();
    }
    if (unionAll) {
      if (leftReadable) return Copy(left);
      if (rightReadable) return Copy(right);
      return NewResult(left, false).release();
    }
    switch (op) {
      case SetOp::kUnion:
        if (leftReadable) return Distinct(left);
        if (rightReadable) return Distinct(right);
        break;
      case SetOp::kExcept:
        if (leftReadable) return Distinct(left);
        break;
      case SetOp::kExceptAll:
        if (leftReadable) return Copy(left);
        break;
      case SetOp::kIntersect:
      case SetOp::kIntersectAll:
        break;
    }
    return NewResult(left, false).release();
  }

  // UNION ALL of two readable lists: every left reference in the left
  // order, then a copy of every right record in the right order.
  static CTavRowList* UnionAll(CTavRowList& left, CTavRowList& right) {
    CheckSameKinds(left, right);
    std::unique_ptr<CTavRowList> result = NewResult(left, true);
    const int32_t leftCount = left.RowCount();
    const int32_t rightCount = right.RowCount();
    for (int32_t i = 0; i < leftCount; ++i) result->AppendRef(left.RecordAt(i));
    for (int32_t i = 0; i < rightCount; ++i) result->AppendRef(result->CopyRecord(right.RecordAt(i)));
    result->EndInsert();
    return result.release();
  }

  // UNION, EXCEPT [ALL], INTERSECT [ALL] of two readable lists: a merge of
  // both lists' groups of equal rows. The left list is walked group by
  // group; the start position in the right list never moves back.
  static CTavRowList* Merge(CTavRowList& left, CTavRowList& right, SetOp op) {
    CheckSameKinds(left, right);
    std::unique_ptr<CTavRowList> result = NewResult(left, true);
    const CTavSortKey& key = *left.mBody->mKey;
    std::unique_ptr<CTavSortSpecList> spec = AllColumns(key);
    GroupSortAll(left, *spec);
    GroupSortAll(right, *spec);
    const int32_t leftCount = left.RowCount();
    const int32_t rightCount = right.RowCount();
    const bool intersect = op == SetOp::kIntersect || op == SetOp::kIntersectAll;

    int32_t start = 0;  // first right row not yet passed over
    for (int32_t low = 0; low < leftCount;) {
      const int32_t high = GroupEnd(left, low, leftCount - 1, true);
      const uint8_t* representative = left.RecordAt(low);
      const int32_t m = high - low + 1;
      int32_t k = 0;  // rows of the equal right group
      bool equal = false;
      bool exhausted = false;
      for (;;) {
        if (start >= rightCount) {
          exhausted = true;
          break;
        }
        const int32_t rightHigh = GroupEnd(right, start, rightCount - 1, false);
        const int32_t c = CompareRecords(key, representative, right.RecordAt(start), *spec);
        if (c > 0) {  // a right group below L
          start = rightHigh + 1;
          continue;
        }
        if (c == 0) {
          equal = true;
          k = rightHigh - start + 1;
          // UNION: the taken group loses its end mark, so the second walk
          // below runs through it into the next group.
          if (op == SetOp::kUnion) GroupEnd(right, start, rightCount - 1, true);
          start = rightHigh + 1;
        }
        break;
      }
      if (intersect && exhausted) break;  // no later left group can meet a right one

      int32_t copies = 0;
      switch (op) {
        case SetOp::kUnion: copies = 1; break;
        case SetOp::kExcept: copies = equal ? 0 : 1; break;
        case SetOp::kExceptAll: copies = equal ? std::max(m - k, 0) : m; break;
        case SetOp::kIntersect: copies = equal ? 1 : 0; break;
        case SetOp::kIntersectAll: copies = equal ? std::min(m, k) : 0; break;
      }
      // The ALL variants repeat the one reference, never the record.
      for (int32_t i = 0; i < copies; ++i) result->AppendRef(representative);
      low = high + 1;
    }

    if (op == SetOp::kUnion) {
      // Right groups that met no left group: each taken range ends at the
      // last row of one; a range that runs off the end holds only matched
      // groups and contributes nothing.
      for (int32_t low = 0; low < rightCount;) {
        int32_t high = rightCount - 1;
        right.TakeGroup(low, high);
        if (high >= rightCount) break;
        result->AppendRef(result->CopyRecord(right.RecordAt(high)));
        low = high + 1;
      }
    }
    result->EndInsert();
    left.EndSort();
    right.EndSort();
    Resync(left);
    Resync(right);
    return result.release();
  }

  // The entry point of the six set operations.
  static CTavRowList* Combine(CTavRowList& left, CTavRowList& right, bool unionAll, SetOp op) {
    return Guarded<CTavRowList*>(nullptr, [&]() -> CTavRowList* {
      if (CTavRowList* answer = WrongState(left, right, unionAll, op)) return answer;
      // The same list on both sides: the right side is read through a copy
      // of it, since the merge keeps group marks of each side apart.
      std::unique_ptr<CTavRowList> alias;
      CTavRowList* other = &right;
      if (&right == &left) {
        alias.reset(Copy(right));
        other = alias.get();
      }
      return unionAll ? UnionAll(left, *other) : Merge(left, *other, op);
    });
  }

  // A grouping sort of rows first..last for the uniqueness test and the
  // DISTINCT aggregates. A list in no sort is sorted on the given
  // specification and afterwards ends with flags 0 and no specification. A
  // list already in a sort keeps its flags and gets its own specification
  // back; the group marks inside the range are gone once the range's groups
  // have been taken. The destructor restores the list on every path.
  class RangeSort {
   public:
    explicit RangeSort(CTavRowList& list) : mList(list) {}
    RangeSort(const RangeSort&) = delete;
    RangeSort& operator=(const RangeSort&) = delete;
    ~RangeSort() { Finish(); }

    void Begin(const CTavSortSpecList& spec, int32_t first, int32_t last) {
      TavRowListBody* body = mList.mBody;
      mNoSortBefore = (body->mSortFlags & (kTavSortUnderWay | kTavSortGrouping)) == 0;
      mActive = true;
      if (mNoSortBefore) {
        mList.Sort(&spec, kTavSortGrouping);
      } else {
        // The kept specification is set aside (no copy to fail) and comes
        // back in Finish.
        mSaved = body->mSortSpec;
        body->mSortSpec = nullptr;
        mHoldingSaved = true;
        mList.SetSortSpec(&spec);
      }
      // The range ends at `last` whatever marks lie beyond it.
      if (mList.MarkGroupEnd(first, last) == 0 && !mNoSortBefore) PutBack();
      if (mList.SortGroups(kGroupMode, first, last) == CTavSorter::kGroupMarkFailed) {
        TavThrow(kTavErrRowListMemory, 0, nullptr);
      }
    }

    // Raises nothing.
    void Finish() {
      if (!mActive) return;
      mActive = false;
      TavRowListBody* body = mList.mBody;
      if (mNoSortBefore) {
        mList.EndSort();
        delete body->mSortSpec;
        body->mSortSpec = nullptr;
        body->mSortFlags = 0;
      } else {
        PutBack();
      }
      Resync(mList);
    }

   private:
    void PutBack() {
      if (!mHoldingSaved) return;
      TavRowListBody* body = mList.mBody;
      delete body->mSortSpec;
      body->mSortSpec = mSaved;
      mSaved = nullptr;
      mHoldingSaved = false;
      // The prefixes were taken for the range's specification; the sort
      // under way needs its own again (none when they cannot be had).
      if (body->mSortFlags & kTavSortUnderWay)
        mList.TakePrefixes();
      else
        mList.DropPrefixes();
    }

    CTavRowList& mList;
    CTavSortSpecList* mSaved = nullptr;  // the list's own specification while set aside
    bool mHoldingSaved = false;
    bool mNoSortBefore = false;
    bool mActive = false;
  };

  // Common checks of the aggregates: false (answer 0) for a list that is
  // not readable; a bad column or range raises 0xA00B. Orders first <= last.
  static bool AggregateRange(const CTavRowList& list, int32_t column, int32_t& first, int32_t& last) {
    if (!Readable(list)) return false;
    const CTavSortKey* key = list.mBody->mKey;
    const int32_t count = list.RowCount();
    if (!key || column < 0 || column >= key->ColumnCount() || first < 0 || first >= count || last < 0 ||
        last >= count) {
      TavThrow(kTavErrRowListArguments, 0, nullptr);
      return false;
    }
    if (last < first) std::swap(first, last);
    return true;
  }

  // Calls visit(record) for the rows an aggregate uses: every row of
  // first..last, or with `distinct` the first row of every group of equal
  // values of `column`.
  template <class Visit>
  static void ForRows(CTavRowList& list, int32_t column, int32_t first, int32_t last, bool distinct,
                      Visit&& visit) {
    if (!distinct) {
      for (int32_t r = first; r <= last; ++r) visit(list.RecordAt(r));
      return;
    }
    std::unique_ptr<CTavSortSpecList> spec = OneColumn(*list.mBody->mKey, column);
    RangeSort sort(list);
    sort.Begin(*spec, first, last);
    for (int32_t low = first; low <= last;) {
      const int32_t high = GroupEnd(list, low, last, true);
      visit(list.RecordAt(low));
      low = high + 1;
    }
    sort.Finish();
  }

  // SUM (avg false) and AVG (avg true).
  static int SumOrAvg(CTavRowList& list, int32_t column, CTavValue* result, int32_t first, int32_t last,
                      bool distinct, bool avg, int* nullFlag) {
    const CTavSortKey& key = *list.mBody->mKey;
    const uint16_t kind = key.Entry(column)->mKind;
    if (kind != kTavKeyNumeric && kind != kTavKeyYearMonth && kind != kTavKeyDayTime) return 0;
    if (!result) return TavThrow(kTavErrRowListArguments, 0, nullptr), 0;
    // Interval sums accumulate in the result value itself, which must be
    // of the column's interval family.
    auto* resultYM = dynamic_cast<CTavIntervalYM*>(result);
    auto* resultDT = dynamic_cast<CTavIntervalDT*>(result);
    if ((kind == kTavKeyYearMonth && !resultYM) || (kind == kTavKeyDayTime && !resultDT)) {
      return TavThrow(kTavErrRowListArguments, 0, nullptr), 0;
    }

    CTavDouble sum;
    std::unique_ptr<CTavValue> work(kind == kTavKeyNumeric ? new CTavDouble() : result->Clone());
    int32_t n = 0;
    ForRows(list, column, first, last, distinct, [&](const uint8_t* record) {
      if (key.IsNullField(record, column)) {
        *nullFlag = 1;
        return;
      }
      if (kind == kTavKeyNumeric) {
        key.Decode(record, column, work.get());
        if (n == 0) {
          sum.SetValue(static_cast<const CTavNum&>(*work));
        } else {
          sum += static_cast<const CTavNum&>(*work);
        }
      } else if (n == 0) {
        key.Decode(record, column, result);
      } else {
        key.Decode(record, column, work.get());
        if (resultYM) {
          *resultYM = resultYM->Add(static_cast<const CTavIntervalYM&>(*work));
        } else {
          *resultDT = resultDT->Add(static_cast<const CTavIntervalDT&>(*work));
        }
      }
      ++n;
    });

    if (n == 0) {
      result->SetNull();
      return 1;
    }
    if (avg) {
      if (kind == kTavKeyNumeric) {
        sum /= n;
      } else if (resultYM) {
        *resultYM = resultYM->Divide(n);
      } else {
        *resultDT = resultDT->Divide(n);
      }
    }
    if (kind != kTavKeyNumeric) return 1;
    double value = 0.0;
    sum.GetDouble(&value);
    return result->SetDouble(value);
  }

  // Saves the list's position and puts it back (the record now there
  // becoming current).
  class PositionKeeper {
   public:
    explicit PositionKeeper(CTavRowList& list) : mList(list), mPosition(list.Position()) {}
    PositionKeeper(const PositionKeeper&) = delete;
    PositionKeeper& operator=(const PositionKeeper&) = delete;
    ~PositionKeeper() {
      if (mPosition >= 0 && mPosition < mList.RowCount()) mList.SetPosition(mPosition);
    }

   private:
    CTavRowList& mList;
    int32_t mPosition;
  };
};

// --- Duplicates and set operations --------------------------------------------------------

CTavRowList* CTavRowList::Distinct() {
  return Guarded<CTavRowList*>(nullptr, [&]() -> CTavRowList* {
    if (!SetOps::Readable(*this)) return SetOps::Copy(*this);
    return SetOps::Distinct(*this);
  });
}

CTavRowList* CTavRowList::Union(CTavRowList& other) { return SetOps::Combine(*this, other, false, SetOp::kUnion); }

CTavRowList* CTavRowList::UnionAll(CTavRowList& other) {
  return SetOps::Combine(*this, other, true, SetOp::kUnion);
}

CTavRowList* CTavRowList::Except(CTavRowList& other) { return SetOps::Combine(*this, other, false, SetOp::kExcept); }

CTavRowList* CTavRowList::ExceptAll(CTavRowList& other) {
  return SetOps::Combine(*this, other, false, SetOp::kExceptAll);
}

CTavRowList* CTavRowList::Intersect(CTavRowList& other) {
  return SetOps::Combine(*this, other, false, SetOp::kIntersect);
}

CTavRowList* CTavRowList::IntersectAll(CTavRowList& other) {
  return SetOps::Combine(*this, other, false, SetOp::kIntersectAll);
}

// --- Uniqueness ---------------------------------------------------------------------------

int CTavRowList::IsUnique(int32_t first, int32_t last) {
  return Guarded<int>(0, [&]() -> int {
    if (!mBody || mBody->mState == kTavRowListInserting) return 0;
    if (mBody->mState != kTavRowListReadable) return 1;
    const int32_t count = RowCount();
    if (first < 0 || last >= count || last < first) return TavThrow(kTavErrRowListArguments, 0, nullptr), 0;
    const CTavSortKey& key = *mBody->mKey;
    std::unique_ptr<CTavSortSpecList> spec = SetOps::AllColumns(key);
    SetOps::RangeSort sort(*this);
    sort.Begin(*spec, first, last);
    int answer = 1;
    // Every group is taken, also after the answer is known, so that no
    // mark of this sort is left inside the range.
    for (int32_t low = first; low <= last;) {
      const int32_t high = SetOps::GroupEnd(*this, low, last, true);
      // Rows with a NULL equal no row: their group does not count.
      if (high > low && !SetOps::HasNullColumn(key, RecordAt(low))) answer = 0;
      low = high + 1;
    }
    sort.Finish();
    return answer;
  });
}

// --- Column aggregates --------------------------------------------------------------------

int CTavRowList::ColumnMin(int32_t column, CTavValue* result, int32_t first, int32_t last, int* nullFlag) {
  int ignored = 0;
  int& sawNull = nullFlag ? *nullFlag : ignored;
  sawNull = 0;
  return Guarded<int>(0, [&]() -> int {
    if (!SetOps::AggregateRange(*this, column, first, last)) return 0;
    if (!result) return TavThrow(kTavErrRowListArguments, 0, nullptr), 0;
    SetOps::PositionKeeper keep(*this);
    const CTavSortKey& key = *mBody->mKey;
    const uint8_t* minimum = nullptr;
    for (int32_t r = first; r <= last; ++r) {
      const uint8_t* record = RecordAt(r);
      if (key.IsNullField(record, column)) {
        sawNull = 1;
      } else if (!minimum || key.Compare(record, minimum, column, kTavOwnCollation) < 0) {
        minimum = record;  // strictly before: of equal rows the earliest stays
      }
    }
    if (!minimum) {
      result->SetNull();
      return 1;
    }
    return key.Decode(minimum, column, result);
  });
}

int CTavRowList::ColumnMax(int32_t column, CTavValue* result, int32_t first, int32_t last, int* nullFlag) {
  int ignored = 0;
  int& sawNull = nullFlag ? *nullFlag : ignored;
  sawNull = 0;
  return Guarded<int>(0, [&]() -> int {
    if (!SetOps::AggregateRange(*this, column, first, last)) return 0;
    if (!result) return TavThrow(kTavErrRowListArguments, 0, nullptr), 0;
    SetOps::PositionKeeper keep(*this);
    const CTavSortKey& key = *mBody->mKey;
    const uint8_t* candidate = RecordAt(first);
    // The first row counts too: a NULL anywhere in the range sets the flag.
    if (key.IsNullField(candidate, column)) sawNull = 1;
    for (int32_t r = first + 1; r <= last; ++r) {
      const uint8_t* record = RecordAt(r);
      if (key.IsNullField(record, column)) sawNull = 1;
      if (key.Compare(candidate, record, column, kTavOwnCollation) < 0) candidate = record;
    }
    if (key.IsNullField(candidate, column)) {
      result->SetNull();
      return 1;
    }
    return key.Decode(candidate, column, result);
  });
}

int CTavRowList::ColumnAvg(int32_t column, CTavValue* result, int32_t first, int32_t last, int distinct,
                           int* nullFlag) {
  int ignored = 0;
  int& sawNull = nullFlag ? *nullFlag : ignored;
  sawNull = 0;
  return Guarded<int>(0, [&]() -> int {
    if (!SetOps::AggregateRange(*this, column, first, last)) return 0;
    SetOps::PositionKeeper keep(*this);
    return SetOps::SumOrAvg(*this, column, result, first, last, distinct != 0, true, &sawNull);
  });
}

int CTavRowList::ColumnSum(int32_t column, CTavValue* result, int32_t first, int32_t last, int distinct,
                           int* nullFlag) {
  int ignored = 0;
  int& sawNull = nullFlag ? *nullFlag : ignored;
  sawNull = 0;
  return Guarded<int>(0, [&]() -> int {
    if (!SetOps::AggregateRange(*this, column, first, last)) return 0;
    SetOps::PositionKeeper keep(*this);
    return SetOps::SumOrAvg(*this, column, result, first, last, distinct != 0, false, &sawNull);
  });
}

int CTavRowList::ColumnCount(int32_t column, int32_t* count, int32_t first, int32_t last, int distinct,
                             int* nullFlag) {
  int ignored = 0;
  int& sawNull = nullFlag ? *nullFlag : ignored;
  sawNull = 0;
  int32_t localCount = 0;
  int32_t& n = count ? *count : localCount;
  n = 0;
  return Guarded<int>(0, [&]() -> int {
    if (!SetOps::AggregateRange(*this, column, first, last)) return 0;
    SetOps::PositionKeeper keep(*this);
    const CTavSortKey& key = *mBody->mKey;
    SetOps::ForRows(*this, column, first, last, distinct != 0, [&](const uint8_t* record) {
      if (key.IsNullField(record, column)) {
        sawNull = 1;
      } else {
        ++n;
      }
    });
    return 1;
  });
}
