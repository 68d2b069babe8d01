// Expression and query evaluation: the nodes that finish a query block —
// select list and GROUP BY list, projection (plain, DISTINCT, lone COUNT(*))
// and the grouping filter that builds groups and applies HAVING.
#include "tav/sql/eval/project.h"

#include <memory>

#include "tav/foundation/containers.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/rowkey.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/sql/eval/slots.h"
#include "tav/sql/eval/sortsrc.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"

namespace {

// The name of the list a projection materialises into.
const char16_t kMaterialName[] = u"T1";

// Turns a source number into the statement's working source. A missing context or statement or a
// negative number gives null, so a node whose source was never set up reaches its caller's null
// check instead of indexing the list.
CTavRowSrc* WorkingSource(CTavExecContext* ec, int32_t n) {
  if (!ec || !ec->mStatement || n < 0) return nullptr;
  return ec->mStatement->WorkingSources().Get(n);
}

}  // namespace

// --- CTavNodeValueList ----------------------------------------------------------------------

CTavNodeValueList::CTavNodeValueList(int32_t n) {
  mItems = TavNewSlots<CTavNode>(n);
  // The count follows the allocation: without a slot array it is 0, so loops bounded by mCount
  // never touch a null mItems.
  mCount = mItems ? n : 0;
}

CTavNodeValueList::~CTavNodeValueList() { TavFreeSlots(mItems, mCount); }

CTavNode* CTavNodeValueList::Item(int32_t i) const { return TavSlotAt(mItems, mCount, i); }

void CTavNodeValueList::SetItem(int32_t i, CTavNode* item) { TavStoreSlot(mItems, mCount, i, item); }

// True only for a list of exactly one item of the COUNT(*) kind. A second item, or an empty single
// slot, gives 0.
int CTavNodeValueList::IsCountStar() const {
  return mCount == 1 && mItems[0] && mItems[0]->Kind() == kTavKindCountStar ? 1 : 0;
}

// --- CTavNodeGroupList ----------------------------------------------------------------------

CTavNodeGroupList::CTavNodeGroupList(int32_t n) {
  mItems = TavNewSlots<CTavNodeColumnRefExec>(n);
  mCount = mItems ? n : 0;
}

CTavNodeGroupList::~CTavNodeGroupList() { TavFreeSlots(mItems, mCount); }

CTavNodeColumnRefExec* CTavNodeGroupList::Item(int32_t i) const { return TavSlotAt(mItems, mCount, i); }

void CTavNodeGroupList::SetItem(int32_t i, CTavNodeColumnRefExec* item) { TavStoreSlot(mItems, mCount, i, item); }

// Matches by source number and column number together, since column 2 of source 0 and column 2 of
// source 1 are different columns. Empty slots are skipped.
int CTavNodeGroupList::Contains(int32_t source, int32_t column) const {
  for (int32_t i = 0; i < mCount; ++i) {
    const CTavNodeColumnRefExec* item = mItems[i];
    if (item && item->SourceNumber() == source && item->ColumnNumber() == column) return 1;
  }
  return 0;
}

// Key i sorts on field i of the rows that CTavNodeGroupFilter::Open inserts. Those rows are filled
// in the order of the join's GroupedColumns, so the GROUP BY columns must stand at its front in
// the same order as here. The caller takes over the returned list.
CTavSortSpecList* CTavNodeGroupList::MakeSortSpec() const {
  auto spec = std::make_unique<CTavSortSpecList>(mCount);
  for (int32_t i = 0; i < mCount; ++i) {
    const CTavNodeColumnRefExec* item = mItems[i];
    // Without a COLLATE clause the column compares by its own collation.
    if (item && item->Collation())
      spec->Set(i, i, 1, TavCollationHandle(item->Collation()));
    else
      spec->Set(i, i, 1);
  }
  return spec.release();
}

// --- CTavNodeProject ------------------------------------------------------------------------

CTavNodeProject::CTavNodeProject() = default;

CTavNodeProject::~CTavNodeProject() {
  delete mValues;
  delete mSource;
  delete mColumns;
}

int CTavNodeProject::SetColumns(const CTavColDscList* columns) {
  // The copy is made before the old list is deleted, so passing this node's own list works. Null
  // clears the columns, after which Materialize raises not supported.
  CTavColDscList* copy = columns ? columns->Clone() : nullptr;
  delete mColumns;
  mColumns = copy;
  return 1;
}

void CTavNodeProject::SetValueList(CTavNodeValueList* values) {
  // Storing the list already held must do nothing; otherwise the delete below would free the
  // object that is then kept.
  if (values == mValues) return;
  delete mValues;
  mValues = values;
}

void CTavNodeProject::SetSource(CTavNode* source) {
  if (source == mSource) return;
  delete mSource;
  mSource = source;
}

int CTavNodeProject::Open(CTavExecContext* ec) { return mSource ? mSource->Open(ec) : 0; }

int CTavNodeProject::Close(CTavExecContext* ec) { return mSource ? mSource->Close(ec) : 0; }

int CTavNodeProject::Fetch(CTavExecContext* ec, CTavPtrArray* row) {
  // The source is only advanced, without a row buffer; the select items are then evaluated against
  // the row it now stands on. A null `row` therefore moves on without evaluating any item.
  if (!mSource || !mSource->Fetch(ec, nullptr)) return 0;
  if (row && mValues) {
    for (int32_t i = 0; i < mValues->Count(); ++i) {
      CTavNode* item = mValues->Item(i);
      row->Set(i, item ? item->Evaluate(ec) : nullptr);
    }
  }
  return 1;
}

int CTavNodeProject::Mark(CTavExecContext* ec, int64_t* mark) { return mSource ? mSource->Mark(ec, mark) : 0; }

int CTavNodeProject::Reseek(CTavExecContext* ec, int64_t mark) { return mSource ? mSource->Reseek(ec, mark) : 0; }

void CTavNodeProject::ForgetMarks(CTavExecContext* ec) {
  if (mSource) mSource->ForgetMarks(ec);
}

// Runs a whole Open, Fetch, Close cycle through the node's virtual methods and hands the filled
// list to the caller. Open lies inside the guarded part, so a raise there also leads to Close. On
// failure the partial list is dropped before the node is closed, and null is returned if the raise
// returns.
CTavRowList* TavMaterializeRows(CTavNode& node, const CTavColDscList& columns, CTavExecContext* ec) {
  std::unique_ptr<CTavRowList> list;
  const int done = TavCleanOnFailure(
      0,
      [&] {
        node.Open(ec);
        CTavPtrArray buffer(columns.Count());
        list = std::make_unique<CTavRowList>();
        list->SetColumns(CTavUcStr(kMaterialName), columns);
        list->BeginInsert();
        while (node.Fetch(ec, &buffer)) list->InsertRow(buffer);
        list->EndInsert();
        node.Close(ec);
        return 1;
      },
      [&] {
        list.reset();
        node.Close(ec);
      });
  return done ? list.release() : nullptr;
}

CTavRowList* CTavNodeProject::Materialize(CTavExecContext* ec) {
  if (!mColumns) return TavRaiseNotSupported(), nullptr;
  // Open, Fetch and Close are this node's own: a counting node
  // materialises its one row the same way.
  return TavMaterializeRows(*this, *mColumns, ec);
}

// --- CTavNodeProjectDistinct ----------------------------------------------------------------

int CTavNodeProjectDistinct::PrepareSortSource(const CTavColDscList* columns, CTavExecContext* ec) {
  if (!columns || !ec || !ec->mStatement) return 0;
  auto source = std::make_unique<CTavRowSrcSort>();
  source->SetColumns(columns->Clone());
  source->MakeAllValues();
  // Add takes the source over, also when it refuses it (0xA008).
  const int32_t n = ec->mStatement->WorkingSources().Add(source.release());
  if (n < 0) return 0;
  // The node keeps the number, not the pointer, and looks the source up again on each call. When
  // Add refuses the source, mSortSource keeps its earlier value.
  mSortSource = n;
  return 1;
}

// Drains the complete projection into the sort source, removes duplicates and rewinds, so Fetch
// only reads finished rows: projected values 3, 1, 3 leave two rows. The calls are qualified with
// CTavNodeProject because this class's own Fetch reads from the list being built here.
int CTavNodeProjectDistinct::Open(CTavExecContext* ec) {
  auto* sort = dynamic_cast<CTavRowSrcSort*>(WorkingSource(ec, mSortSource));
  if (!sort || !sort->Columns()) return 0;
  bool projecting = false;
  return TavCleanOnFailure(
      0,
      [&] {
        // Set before the call, so that an Open that raises halfway is still closed by the cleanup.
        projecting = true;
        CTavNodeProject::Open(ec);
        sort->CreateRowList();
        CTavPtrArray buffer(sort->Columns()->Count());
        sort->BeginInsert();
        while (CTavNodeProject::Fetch(ec, &buffer)) sort->InsertRow(&buffer);
        sort->EndInsert();
        // Cleared before Close, so that a raise in Close, Distinct or Rewind does not close the
        // projection a second time.
        projecting = false;
        CTavNodeProject::Close(ec);
        sort->Distinct();
        sort->Rewind();
        return 1;
      },
      [&] {
        // No half-built list may be read as the result of a later fetch.
        sort->DropRowList();
        if (projecting) CTavNodeProject::Close(ec);
      });
}

int CTavNodeProjectDistinct::Fetch(CTavExecContext* ec, CTavPtrArray* row) {
  CTavRowSrc* sort = WorkingSource(ec, mSortSource);
  if (!sort) return 0;
  const int got = sort->Fetch();
  // The size of the caller's buffer decides how many columns are copied. Without a buffer the
  // source just advances.
  if (got && row)
    for (int32_t i = 0; i < row->Count(); ++i) row->Set(i, sort->GetValue(i));
  return got;
}

int CTavNodeProjectDistinct::Close(CTavExecContext* ec) {
  CTavNodeProject::Close(ec);
  if (CTavRowSrc* sort = WorkingSource(ec, mSortSource)) sort->Close();
  return 1;
}

CTavRowList* CTavNodeProjectDistinct::Materialize(CTavExecContext* ec) {
  auto* sort = dynamic_cast<CTavRowSrcSort*>(WorkingSource(ec, mSortSource));
  if (!sort) return TavRaiseNotSupported(), nullptr;
  if (!Open(ec)) return nullptr;
  // Open has already read everything, so the node can be closed before its list is taken. This
  // relies on the sort source keeping its row list across Close.
  Close(ec);
  return sort->TakeRowList();
}

// --- CTavNodeCountRows ----------------------------------------------------------------------

CTavNodeCountRows::CTavNodeCountRows() {
  // Created once and overwritten by each counting Fetch, which uses Value() without a null check.
  auto* count = new CTavDouble();
  count->SetValue(0.0);
  SetValue(count);
}

int CTavNodeCountRows::Open(CTavExecContext* ec) {
  // Arms the single result row; Fetch disarms it, and Open or Close arms it again.
  mPending = 1;
  return CTavNodeProject::Open(ec);
}

int CTavNodeCountRows::Close(CTavExecContext* ec) {
  mPending = 1;
  return CTavNodeProject::Close(ec);
}

// Yields exactly one row per Open: for a source of three rows the first call stores 3.0 and the
// second returns 0. An empty source still yields its row, holding 0.0.
int CTavNodeCountRows::Fetch(CTavExecContext* ec, CTavPtrArray* row) {
  if (mPending != 1) return 0;
  mPending = 0;
  // The one row exists whatever the count is, so a caller without a buffer gets its answer without
  // the source being read.
  if (!row) return 1;
  int32_t count = 0;
  if (auto* filter = dynamic_cast<CTavNodeFilter*>(Source())) {
    // A join that ran out raises 24000 here, so no false count is stored.
    count = filter->CountRows(ec);
  } else if (CTavNode* source = Source()) {
    while (source->Fetch(ec, nullptr)) ++count;
  }
  Value()->SetDouble(double(count));
  row->Set(0, Value());
  return 1;
}

// --- CTavNodeGroupFilter --------------------------------------------------------------------

namespace {

// Null when the filter does not read from a nested loop join, when the join has no grouping source
// number, or when that number names a source of another class.
CTavRowSrcGroup* GroupSourceOf(CTavNodeFilter& filter, CTavExecContext* ec) {
  auto* join = dynamic_cast<CTavNodeNestedLoop*>(filter.Source());
  if (!join) return nullptr;
  return dynamic_cast<CTavRowSrcGroup*>(WorkingSource(ec, join->GroupSource()));
}

// A block the parser marked grouped for the set functions of its select
// list, all of which aggregate enclosing queries: it has no grouping source,
// no GROUP BY and no HAVING, and yields its rows as a plain filter does.
bool GroupsNothing(CTavNodeFilter& filter) {
  auto* join = dynamic_cast<CTavNodeNestedLoop*>(filter.Source());
  return join && join->GroupSource() < 0 && !filter.GroupList() && !filter.Having();
}

}  // namespace

int CTavNodeGroupFilter::Open(CTavExecContext* ec) {
  // Open, Fetch and Close all ask this same question, so the join's group source, the GROUP BY
  // list and HAVING must not change between them, or the calls would take different paths.
  if (GroupsNothing(*this)) return CTavNodeFilter::Open(ec);
  CTavRowSrcGroup* group = GroupSourceOf(*this, ec);
  // Open succeeds here, but Fetch finds no group source either and returns 0, so the result is
  // empty.
  if (!group) return 1;
  // The cast holds because GroupSourceOf has just found a join at this same Source().
  auto* join = static_cast<CTavNodeNestedLoop*>(Source());

  // The filter's own Open/Fetch/Close, never this class's: its Fetch yields
  // groups.
  bool filtering = false;
  return TavCleanOnFailure(
      0,
      [&] {
        if (group->Columns() && group->Columns()->Count() > 0) {
          filtering = true;
          CTavNodeFilter::Open(ec);
          group->CreateRowList();
          const int32_t width = group->Columns()->Count();
          CTavPtrArray buffer(width);
          CTavList* grouped = join->GroupedColumns();
          group->BeginInsert();
          // No row buffer is needed: the grouped columns are evaluated below against the join's
          // current row.
          while (CTavNodeFilter::Fetch(ec, nullptr)) {
            // The list cursor is walked afresh per row; evaluating a column
            // reference does not touch the list.
            int32_t i = 0;
            for (CTavObject* item = grouped ? grouped->First() : nullptr; item && i < width;
                 item = grouped->Next(), ++i)
              buffer.Set(i, static_cast<CTavNode*>(item)->Evaluate(ec));
            group->InsertRow(&buffer);
          }
          group->EndInsert();
          CTavNodeGroupList* list = GroupList();
          // Without GROUP BY the source gets a null specification instead of an empty one. It has
          // to be set before the group source is opened on the next line.
          group->SetGroupSpec(list && list->Count() > 0 ? list->MakeSortSpec() : nullptr);
          group->Open(nullptr);
          group->Rewind();
          filtering = false;
          CTavNodeFilter::Close(ec);
        } else {
          // Set functions that read no column only need the number of rows.
          filtering = true;
          CTavNodeFilter::Open(ec);
          int32_t count = 0;
          while (CTavNodeFilter::Fetch(ec, nullptr)) ++count;
          filtering = false;
          CTavNodeFilter::Close(ec);
          // Only the number is passed on and no row list is built: five rows that pass the filter
          // hand over 5.
          group->SetInputRowCount(count);
          group->Rewind();
        }
        return 1;
      },
      [&] {
        group->DropRowList();
        if (filtering) CTavNodeFilter::Close(ec);
      });
}

// In the grouping path `row` is not filled; success means that the group source stands on a group
// that passed HAVING. The group is fetched before the test, so HAVING is evaluated with that group
// current.
int CTavNodeGroupFilter::Fetch(CTavExecContext* ec, CTavPtrArray* row) {
  if (GroupsNothing(*this)) return CTavNodeFilter::Fetch(ec, row);
  CTavRowSrcGroup* group = GroupSourceOf(*this, ec);
  if (!group) return 0;
  for (;;) {
    if (!group->Fetch()) return 0;
    // FALSE and UNKNOWN both skip the group.
    if (!Having() || Having()->Test(ec) == TAV_TRUE) return 1;
  }
}

int CTavNodeGroupFilter::Close(CTavExecContext* ec) {
  if (GroupsNothing(*this)) return CTavNodeFilter::Close(ec);
  // Only the group source is left to close, because Open already closed the filter after draining
  // it.
  if (CTavRowSrcGroup* group = GroupSourceOf(*this, ec)) group->Close();
  return 1;
}
