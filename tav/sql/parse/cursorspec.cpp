// SQL statements and parser: the cursor specification with ORDER BY and
// FOR READ ONLY / FOR UPDATE, its compilation into the run-time cursor, and
// the run-time cursor's three modes (forward-only, insensitive, scroll).
#include "tav/sql/parse/cursorspec.h"

#include <charconv>
#include <memory>

#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/eval/concat.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/rowkey.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/sql/eval/rowsrc.h"
#include "tav/values/coldsc.h"
#include "tav/values/value.h"

namespace {

// The session's access mode for READ ONLY.
constexpr int32_t kAccessReadOnly = 1;
// Name of the read-ahead list of a scroll cursor.
constexpr char kScrollListName[] = "scsr";
// "All rows" for the read-ahead of LAST.
constexpr int64_t kReadAll = 2147483647;

CTavDDA* RequireArea() {
  CTavDDA* area = TavCurrentDDA();
  if (!area) TavRaise(kTavErrBadDDA);
  return area;
}

// The working row sources of the context's statement object (the cursor's
// own statement, or the statement of a searched DELETE/UPDATE).
CTavRowSrc* FirstSource(CTavExecContext* ec) {
  if (!ec || !ec->mStatement) return nullptr;
  return ec->mStatement->WorkingSources().Get(0);
}

bool SessionReadOnly(CTavExecContext* ec) {
  return ec && ec->mSession && ec->mSession->AccessMode() == kAccessReadOnly;
}

// Target i of the area and the value it receives. A missing descriptor and
// one that carries no value both raise 0xA011, so nothing is written
// through a null value.
CTavValue* TargetValue(CTavDDA& area, int32_t i) {
  CTavTargetDesc* target = TavGetTarget(area, i);
  CTavValue* value = target ? target->Bound() : nullptr;
  if (!value) TavRaise(kTavErrIndexRange);
  return value;
}

// Target i of `targets` when it is there and carries a value, else null
// (raising nothing).
CTavValue* BoundTarget(CTavTargetArray* targets, int32_t i) {
  CTavTargetDesc* target = targets && i < targets->Count() ? targets->At(i) : nullptr;
  return target ? target->Bound() : nullptr;
}

// Delivers columns 0..count-1 by deliver(i, target); a condition one column
// raises is posted into the area and the fetch goes on with the next
// column, and a target that is missing (or carries no value) raises out of
// the fetch (as TargetValue) once the columns before it are delivered. The
// columns share one TRY level and one look-up of the target array until
// one of them raises: a fetch forward is the innermost loop of a scan.
template <class Deliver>
void DeliverColumns(CTavDDA& area, int32_t count, Deliver&& deliver) {
  if (count <= 0) return;
  CTavTargetArray* targets = TavGetTargets(area);
  int32_t i = 0;
  while (i < count) {
    bool missing = false;
    TavTry(
        [&] {
          for (; i < count; ++i) {
            CTavValue* target = BoundTarget(targets, i);
            if (!target) {
              missing = true;
              return 1;
            }
            deliver(i, target);
          }
          return 1;
        },
        [&](TavConditionCode code) {
          // A condition raised through TavRaise is in the area already.
          if (area.Count() == 0 || area.Code(0) != code) {
            area.SetCode(code);
            area.Post();
          }
          ++i;  // the column that raised is done
          return 0;
        });
    if (missing) {
      TargetValue(area, i);  // raises the look-up's condition
      return;
    }
  }
}

// Assigns one delivered value (null: NULL) into a target value.
void AssignInto(CTavValue* target, const CTavValue* source) {
  if (!source) {
    target->SetNull();
    return;
  }
  target->Assign(source);
}

// The server name of a row source's table as the table-name printer shows
// it (password masked), without the leading "@".
CTavUcStr MaskedServer(CTavRowSrc& source) {
  CTavNodeTableName serverOnly;
  serverOnly.SetServer(source.TableName().Server());
  CTavUcStr printed;
  serverOnly.Print(printed);
  return printed.Length() > 1 ? CTavUcStr(printed.Text() + 1) : CTavUcStr();
}

}  // namespace

// --- CTavNodeSortSpec ----------------------------------------------------------------

CTavNodeSortSpec::CTavNodeSortSpec() = default;

CTavNodeSortSpec::CTavNodeSortSpec(const CTavNodeSortSpec& other)
    : CTavNode(other), mName(other.mName), mColumnNumber(other.mColumnNumber), mOrder(other.mOrder),
      mCollate(other.mCollate ? other.mCollate->Clone() : nullptr) {}

CTavNodeSortSpec::~CTavNodeSortSpec() { delete mCollate; }

void CTavNodeSortSpec::SetName(const CTavIdent& name) { mName = name; }
void CTavNodeSortSpec::SetColumnNumber(int32_t number) { mColumnNumber = number; }
void CTavNodeSortSpec::SetOrder(int32_t order) { mOrder = order; }

void CTavNodeSortSpec::SetCollate(CTavNodeCollate* collate) {
  TavAdopt(mCollate, collate);
}

int32_t CTavNodeSortSpec::ResolveColumn(const CTavColDscList& columns) const {
  if (mColumnNumber == -1) return columns.Find(mName);
  // Unsigned: 0 and negative numbers name no column.
  const uint32_t n = static_cast<uint32_t>(mColumnNumber);
  if (n >= 1 && n <= static_cast<uint32_t>(columns.Count())) return static_cast<int32_t>(n) - 1;
  return -1;
}

CTavNodeSortSpec* CTavNodeSortSpec::Clone() const { return new CTavNodeSortSpec(*this); }

int CTavNodeSortSpec::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (mColumnNumber != -1) {
      char digits[16];
      auto result = std::to_chars(digits, digits + sizeof digits, mColumnNumber);
      out.Append(digits, static_cast<int32_t>(result.ptr - digits));
    } else {
      mName.Print(&out);
    }
    if (mCollate) mCollate->Print(out);
    out.Append(mOrder == 1 ? " ASC" : " DESC");
    return 1;
  });
}

// --- CTavNodeOrderBy -----------------------------------------------------------------

CTavSortSpecList* CTavNodeOrderBy::Compile(const CTavColDscList& columns, CTavExecContext* ec) {
  const int32_t count = Count();
  auto spec = std::make_unique<CTavSortSpecList>(count);
  for (int32_t i = 0; i < count; ++i) {
    auto* item = dynamic_cast<CTavNodeSortSpec*>(ItemAt(i));
    if (!item) return TavRaise(kTavErrInternal), nullptr;
    const int32_t column = item->ResolveColumn(columns);
    if (column < 0) return TavRaise(kTavErrOrderSpec), nullptr;
    if (!item->Collate()) {
      spec->Set(i, column, item->Order());
      continue;
    }
    const CTavColDsc& described = columns.At(column);
    if (!described.Type() || !described.Type()->IsCharacter()) return TavRaise(kTavErrCollationType), nullptr;
    const CTavCollation* collation = item->Collate()->LookupCollation(&described, ec);
    spec->Set(i, column, item->Order(), TavCollationHandle(collation));
  }
  return spec.release();
}

CTavNodeOrderBy* CTavNodeOrderBy::Clone() const { return new CTavNodeOrderBy(*this); }

int CTavNodeOrderBy::Print(CTavUcStr& out) {
  if (!List()) return 1;
  return TavGuardedPrint(out, [&] {
    out.Append(" ORDER BY ");
    return PrintItems(out, ", ");
  });
}

// --- CTavNodeUpdatability ------------------------------------------------------------

CTavNodeUpdatability::CTavNodeUpdatability() = default;

CTavNodeUpdatability::CTavNodeUpdatability(const CTavNodeUpdatability& other)
    : CTavNode(other), mColumns(other.mColumns ? other.mColumns->Clone() : nullptr), mMode(other.mMode) {}

CTavNodeUpdatability::~CTavNodeUpdatability() { delete mColumns; }

void CTavNodeUpdatability::SetColumns(CTavNodeIdentList* columns) {
  TavAdopt(mColumns, columns);
}

void CTavNodeUpdatability::SetMode(int32_t mode) { mMode = mode; }

CTavColDscList* CTavNodeUpdatability::Compile(int32_t& updatable, const CTavColDscList& columns) {
  if (mMode == 0) {
    updatable = 0;
    return nullptr;
  }
  if (!mColumns) return nullptr;
  const int32_t count = mColumns->Count();
  auto list = std::make_unique<CTavColDscList>(count);
  for (int32_t i = 0; i < count; ++i) {
    const CTavIdent* name = mColumns->At(i);
    if (!name) return TavRaise(kTavErrInternal), nullptr;
    if (columns.Find(*name) < 0) {
      const CTavIdent none;
      TavSetDiagNames(none, none, none, none, none, *name);
      return TavRaise(kTavErrForUpdateColumn), nullptr;
    }
    list->At(i).SetName(*name);
  }
  return list.release();
}

CTavNodeUpdatability* CTavNodeUpdatability::Clone() const { return new CTavNodeUpdatability(*this); }

int CTavNodeUpdatability::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (mMode == 0) {
      out.Append(" FOR READ ONLY");
      return 1;
    }
    out.Append(" FOR UPDATE ");
    if (mColumns) {
      out.Append("OF ");
      mColumns->Print(out);
    }
    return 1;
  });
}

// --- CTavNodeCursorSpec --------------------------------------------------------------

CTavNodeCursorSpec::CTavNodeCursorSpec(const CTavNodeCursorSpec& other)
    : CTavNodeStmt(other),
      mQuery(other.mQuery ? static_cast<CTavNode*>(other.mQuery->Clone()) : nullptr),
      mOrderBy(other.mOrderBy ? other.mOrderBy->Clone() : nullptr),
      mUpdatability(other.mUpdatability ? other.mUpdatability->Clone() : nullptr) {}

CTavNodeCursorSpec::~CTavNodeCursorSpec() {
  delete mQuery;
  delete mOrderBy;
  delete mUpdatability;
}

void CTavNodeCursorSpec::Set(CTavNode* query, CTavNodeOrderBy* orderBy, CTavNodeUpdatability* updatability) {
  TavAdopt(mQuery, query);
  TavAdopt(mOrderBy, orderBy);
  TavAdopt(mUpdatability, updatability);
}

CTavNodeCursorSpec* CTavNodeCursorSpec::Clone() const { return new CTavNodeCursorSpec(*this); }

int CTavNodeCursorSpec::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (mQuery) mQuery->Print(out);
    if (mOrderBy) mOrderBy->Print(out);
    if (mUpdatability) mUpdatability->Print(out);
    return 1;
  });
}

CTavNode* CTavNodeCursorSpec::Prepare(CTavExecContext* ec) {
  if (!mQuery) return TavRaise(kTavErrInternal), nullptr;
  auto exec = std::make_unique<CTavNodeCursorSpecExec>();
  CTavCompileContext cc;
  CTavColDscList* columns = nullptr;
  CTavNode* compiled = mQuery->CompileTable(&columns, ec, &cc);
  exec->SetCompiled(compiled, columns);
  if (!compiled || !columns) return TavRaise(kTavErrInternal), nullptr;
  int32_t updatable = cc.mUpdatable ? 1 : 0;
  if (mOrderBy) {
    exec->SetSortSpec(mOrderBy->Compile(*columns, ec));
    updatable = 0;
  }
  if (mUpdatability) exec->SetUpdateColumns(mUpdatability->Compile(updatable, *columns));
  exec->SetUpdatable(updatable);
  if (mUpdatability && mUpdatability->Mode() == 1) exec->SetDeclaredForUpdate(1);

  // Only a cursor being declared describes its columns: the internal
  // cursors of searched statements run while the area holds 20 or 51.
  CTavDDA* area = TavCurrentDDA();
  const int32_t count = columns->Count();
  if (area && count > 0 && TavGetColumnCount(*area) == 0 && area->StatementCode() == kTavStmtCursorSpec) {
    TavCreateColumns(*area, count);
    for (int32_t i = 0; i < count; ++i) {
      if (CTavColDsc* published = TavGetColumn(*area, i)) *published = columns->At(i);
    }
  }
  return exec.release();
}

// --- CTavNodeCursorSpecExec: building --------------------------------------------------

CTavNodeCursorSpecExec::CTavNodeCursorSpecExec() = default;

CTavNodeCursorSpecExec::~CTavNodeCursorSpecExec() {
  delete mCompiled;
  delete mSortSpec;
  delete mUpdateColumns;
  delete mResultColumns;
  delete mRowBuffer;
  delete mRowList;
}

void CTavNodeCursorSpecExec::SetCompiled(CTavNode* query, CTavColDscList* resultColumns) {
  TavAdopt(mCompiled, query);
  TavAdopt(mResultColumns, resultColumns);
}

void CTavNodeCursorSpecExec::SetSortSpec(CTavSortSpecList* spec) {
  TavAdopt(mSortSpec, spec);
}

void CTavNodeCursorSpecExec::SetUpdateColumns(CTavColDscList* columns) {
  TavAdopt(mUpdateColumns, columns);
}

void CTavNodeCursorSpecExec::SetOptions(int32_t scroll, int32_t insensitive, CTavExecContext* ec) {
  mScroll = scroll ? 1 : 0;
  if (mScroll) mUpdatable = 0;
  // Sorted rows exist only in a materialised list.
  mInsensitive = mSortSpec ? 1 : (insensitive ? 1 : 0);
  if (mInsensitive) mUpdatable = 0;
  if (SessionReadOnly(ec)) mUpdatable = 0;
  if (mUpdatable) {
    CTavRowSrc* first = FirstSource(ec);
    if (first && first->IsUpdatable()) {
      // Only a cursor meant for change reads under record locks; any other
      // updatable one has its row locked by a positioned change.
      first->SetForUpdate(mDeclaredForUpdate ? kTavDbmsForUpdate : kTavDbmsUpdatable);
    } else {
      mUpdatable = 0;
    }
  }
  if (!mRowBuffer) mRowBuffer = new CTavPtrArray(mResultColumns ? mResultColumns->Count() : 0);
  CTavDDA* area = RequireArea();
  if (!area) return;
  area->SetCursorOpen(0);
  area->SetUpdatable(mUpdatable);
}

// --- Open and close ------------------------------------------------------------------------

int CTavNodeCursorSpecExec::Open(CTavExecContext* ec) {
  CTavDDA* area = RequireArea();
  if (!area) return 0;
  if (mOpen) {
    area->SetCursorOpen(1);
    return TavRaise(kTavErrCursorOpen);
  }
  if (!mCompiled || !mResultColumns) return TavRaise(kTavErrInternal);
  if (!mRowBuffer) mRowBuffer = new CTavPtrArray(mResultColumns->Count());
  int result = 1;
  delete mRowList;
  mRowList = nullptr;
  mListComplete = 0;
  if (mInsensitive) {
    // Materialize opens, reads and closes the query itself.
    std::unique_ptr<CTavRowList> list(mCompiled->Materialize(ec));
    if (!list) return TavRaise(kTavErrInternal);
    const int32_t count = list->RowCount();
    if (mSortSpec && count > 1) {
      list->Sort(mSortSpec, kTavSortByCaller);
      list->CTavSorter::Sort(0, count - 1);
      list->EndSort();
    }
    area->SetRowCount(count);
    mRowList = list.release();
    mListComplete = 1;
  } else {
    if (mScroll) {
      auto list = std::make_unique<CTavRowList>();
      if (!list->HasBody()) return TavRaise(kTavErrNoMemory);
      list->SetColumns(CTavUcStr(kScrollListName), *mResultColumns);
      list->BeginInsert();
      mRowList = list.release();
    }
    // A query that fails to open leaves the cursor closed with its list gone.
    result = TavCleanOnFailure(
        0, [&] { return mCompiled->Open(ec); },
        [&] {
          delete mRowList;
          mRowList = nullptr;
          mCompiled->Close(ec);
        });
  }
  mPosition = kTavPosBeforeFirst;
  mOpen = 1;
  area->SetCursorOpen(1);
  return result;
}

int CTavNodeCursorSpecExec::Close(CTavExecContext* ec) {
  CTavDDA* area = RequireArea();
  if (!area) return 0;
  if (!mOpen) {
    area->SetCursorOpen(0);
    return TavRaise(kTavErrCursorClosed);
  }
  mListComplete = 0;
  mOpen = 0;
  delete mRowList;
  mRowList = nullptr;
  area->SetCursorOpen(0);
  // An insensitive cursor's query was closed by its materialisation; closing
  // it again is harmless and keeps the rule the same in every mode.
  if (mCompiled) mCompiled->Close(ec);
  return 1;
}

// --- Fetching ------------------------------------------------------------------------------

int CTavNodeCursorSpecExec::Fetch(int32_t orientation, int32_t offset, CTavExecContext* ec) {
  if (!mOpen) return TavRaise(kTavErrCursorClosed);
  if (orientation == kTavFetchNext && mPosition == kTavPosAfterLast) return TavRaise(kTavErrFetchEnd);
  if (orientation != kTavFetchNext && !mScroll) return TavRaise(kTavErrNextOnly);
  if (mInsensitive) return FetchFromList(orientation, offset);
  if (!mScroll) return FetchForward(ec);
  ReadAhead(orientation, offset, ec);
  return FetchFromList(orientation, offset);
}

int CTavNodeCursorSpecExec::FetchForward(CTavExecContext* ec) {
  CTavDDA* area = RequireArea();
  if (!area) return 0;
  if (mPosition == kTavPosAfterLast || !mCompiled->Fetch(ec, mRowBuffer)) {
    mPosition = kTavPosAfterLast;
    return TavRaise(kTavErrFetchEnd);
  }
  // The row is consumed now, whatever the targets do with it.
  mPosition = kTavPosOnRow;
  DeliverColumns(*area, mRowBuffer->Count(), [&](int32_t i, CTavValue* target) {
    AssignInto(target, static_cast<const CTavValue*>(mRowBuffer->Get(i)));
  });
  return 1;
}

void CTavNodeCursorSpecExec::ReadAhead(int32_t orientation, int32_t offset, CTavExecContext* ec) {
  if (mListComplete || !mRowList) return;
  const int64_t n = mRowList->RowCount();
  const int64_t p = mRowList->Position();
  int64_t wanted = 0;
  switch (orientation) {
    case kTavFetchNext: wanted = p + 2; break;
    case kTavFetchFirst: wanted = 1; break;
    case kTavFetchLast: wanted = kReadAll; break;
    case kTavFetchAbsolute: wanted = offset; break;
    case kTavFetchRelative: wanted = p + 1 + offset; break;
    default: break;  // PRIOR and unknown orientations read nothing
  }
  if (wanted > kReadAll) wanted = kReadAll;
  for (int64_t have = n; have < wanted; ++have) {
    if (!mCompiled->Fetch(ec, mRowBuffer)) {
      mRowList->EndInsert();
      mListComplete = 1;
      return;
    }
    mRowList->InsertRow(*mRowBuffer);
  }
}

int CTavNodeCursorSpecExec::FetchFromList(int32_t orientation, int32_t offset) {
  CTavDDA* area = RequireArea();
  if (!area) return 0;
  if (!mRowList) return TavRaise(kTavErrNoData);
  if (orientation == kTavFetchPrior && mPosition == kTavPosBeforeFirst) return TavRaise(kTavErrFetchTop);
  const int64_t n = mRowList->RowCount();
  const int64_t p = mRowList->Position();
  int64_t row = -1;      // the row to deliver, -1 for none
  int32_t missed = mPosition;  // the state when no row results
  switch (orientation) {
    case kTavFetchNext:
      row = mPosition == kTavPosBeforeFirst ? 0 : p + 1;
      missed = kTavPosAfterLast;
      break;
    case kTavFetchPrior:
      row = mPosition == kTavPosAfterLast ? n - 1 : p - 1;
      missed = kTavPosBeforeFirst;
      break;
    case kTavFetchFirst:
      row = 0;
      missed = kTavPosAfterLast;
      break;
    case kTavFetchLast:
      row = n - 1;
      missed = kTavPosAfterLast;
      break;
    case kTavFetchAbsolute:
      if (offset < 1) {
        missed = kTavPosBeforeFirst;
      } else if (offset > n) {
        missed = kTavPosAfterLast;
      } else {
        row = int64_t(offset) - 1;
      }
      break;
    case kTavFetchRelative: {
      const int64_t target = p + offset;
      if (target < 0) {
        missed = kTavPosBeforeFirst;
      } else if (target > n - 1) {
        missed = kTavPosAfterLast;
      } else {
        row = target;
      }
      break;
    }
    default:
      break;
  }
  if (row < 0 || row >= n || !mRowList->Seek(static_cast<int32_t>(row))) {
    mPosition = missed;
    if (missed == kTavPosBeforeFirst) return TavRaise(kTavErrFetchTop);
    if (missed == kTavPosAfterLast) return TavRaise(kTavErrFetchEnd);
    return TavRaise(kTavErrNoData);
  }
  mPosition = kTavPosOnRow;
  DeliverColumns(*area, mResultColumns->Count(), [&](int32_t i, CTavValue* target) {
    const CTavValue* type = mResultColumns->At(i).Type();
    if (!type || type->TypeCode() == target->TypeCode()) {
      mRowList->GetValue(i, target);
      return;
    }
    // Another type: decode as stored, then convert as a fetch forward does.
    std::unique_ptr<CTavValue> decoded(static_cast<CTavValue*>(type->Clone()));
    mRowList->GetValue(i, decoded.get());
    AssignInto(target, decoded.get());
  });
  return 1;
}

// --- Marks ------------------------------------------------------------------------------
//
// A place: the position state in bits 0-2, a complete list in bit 3, the
// list position + 1 in bits 4-31, the list's rows in bits 32-59, an open
// cursor in bit 62.

namespace {
constexpr int64_t kMarkOpen = int64_t(1) << 62;
constexpr int64_t kMarkComplete = 8;
constexpr int64_t kMarkField = 0xFFFFFFF;
}  // namespace

int CTavNodeCursorSpecExec::PlanMark(CTavExecContext* ec, int64_t* mark) {
  if (!mCompiled || !ec || !ec->mStatement || ec->mStatement->WorkingSources().Count() != 1) return 0;
  return mCompiled->Mark(ec, mark);
}

bool CTavNodeCursorSpecExec::ReadsAhead(CTavExecContext* ec) {
  if (mDeclaredForUpdate || !mOpen) return false;
  if (mRowList && mListComplete) return true;
  int64_t mark = 0;
  return PlanMark(ec, &mark) != 0;
}

int CTavNodeCursorSpecExec::Mark(CTavExecContext* ec, int64_t* place, int64_t* source) {
  if (!place || !source) return 0;
  *source = -1;
  if (!mOpen) {
    *place = mPosition;
    return 1;
  }
  int64_t p = kMarkOpen | mPosition;
  if (mRowList) {
    const int64_t rows = mRowList->RowCount();
    const int64_t row = int64_t(mRowList->Position()) + 1;
    if (rows > kMarkField || row > kMarkField) return 0;
    p |= (mListComplete ? kMarkComplete : 0) | row << 4 | rows << 32;
  }
  if (!(mRowList && mListComplete) && !PlanMark(ec, source)) return 0;
  *place = p;
  return 1;
}

int CTavNodeCursorSpecExec::Reseek(CTavExecContext* ec, int64_t place, int64_t source) {
  const int32_t state = int32_t(place & 7);
  if (!mOpen) {
    // Closed since: only the position state, for the questions after.
    mPosition = state;
    return 1;
  }
  if (!(place & kMarkOpen)) return 0;
  if (mRowList) {
    const int32_t row = int32_t((place >> 4) & kMarkField) - 1;
    const int32_t rows = int32_t((place >> 32) & kMarkField);
    const int32_t complete = (place & kMarkComplete) ? 1 : 0;
    if (mRowList->RowCount() != rows || mListComplete != complete) {
      // The list grew (or ended) after the mark: those rows go, to be read
      // again from the plan's place.
      if (complete || source < 0 || rows > mRowList->RowCount()) return 0;
      if (!mCompiled->Reseek(ec, source) || !mRowList->Truncate(rows)) return 0;
      mListComplete = 0;
    }
    if (row >= 0 && !mRowList->Seek(row)) return 0;
    mPosition = state;
    return 1;
  }
  if (source < 0 || !mCompiled->Reseek(ec, source)) return 0;
  mPosition = state;
  return 1;
}

void CTavNodeCursorSpecExec::ForgetMarks(CTavExecContext* ec) {
  if (mOpen && mCompiled) mCompiled->ForgetMarks(ec);
}

int CTavNodeCursorSpecExec::FetchNext(CTavExecContext* ec) {
  CTavDDA* area = RequireArea();
  if (!area) return 0;
  if (!mOpen) {
    area->SetCursorOpen(0);
    return 0;
  }
  if (mPosition == kTavPosAfterLast) return 0;
  if (!mCompiled->Fetch(ec, nullptr)) {
    mPosition = kTavPosAfterLast;
    return 0;
  }
  mPosition = kTavPosOnRow;
  return 1;
}

// --- Positioned operations ---------------------------------------------------------------

CTavRowSrc* CTavNodeCursorSpecExec::CheckPositioned(CTavExecContext* ec) {
  CTavDDA* area = RequireArea();
  if (!area) return nullptr;
  if (!mOpen) {
    area->SetCursorOpen(0);
    return TavRaise(kTavErrCursorClosed), nullptr;
  }
  if (SessionReadOnly(ec)) return TavRaise(kTavErrTxnReadOnly), nullptr;
  CTavRowSrc* first = FirstSource(ec);
  if (!first || !first->IsUpdatable()) {
    const CTavIdent none;
    const CTavNodeQualifiedName* name = first ? first->TableName().QualifiedName() : nullptr;
    if (name) {
      TavSetDiagNames(name->Catalog(), none, name->Schema(), none, name->Name(), none);
    }
    if (first && first->TableName().HasServer()) area->SetItem(kTavDiagServerName, MaskedServer(*first));
    return TavRaise(kTavErrTableReadOnly), nullptr;
  }
  if (!mUpdatable) return TavRaise(kTavErrCursorReadOnly), nullptr;
  if (mPosition != kTavPosOnRow) return TavRaise(kTavErrNotOnRow), nullptr;
  return first;
}

int CTavNodeCursorSpecExec::DeleteCurrent(CTavExecContext* ec) {
  CTavRowSrc* first = CheckPositioned(ec);
  if (!first) return 0;
  if (!first->DeleteCurrent()) return 0;
  mPosition = kTavPosOnDeleted;
  return 1;
}

int CTavNodeCursorSpecExec::UpdateCurrent(CTavPtrArray* row, CTavExecContext* ec) {
  CTavRowSrc* first = CheckPositioned(ec);
  if (!first) return 0;
  return first->UpdateCurrent(row);
}
