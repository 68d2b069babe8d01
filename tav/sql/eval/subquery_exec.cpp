// Expression and query evaluation: the executable subqueries — a compiled
// query expression run as one value, one row or a table, with the result of
// an uncorrelated one kept in a row source for the rest of the run.
#include <memory>

#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/sql/eval/sortsrc.h"
#include "tav/sql/eval/subquery.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/row.h"
#include "tav/values/value.h"

namespace {

// Opens `child`, fetches at most two rows and closes it, also when a fetch
// raises. The first row's values (pointers into the child's current row,
// which the second fetch overwrites) go into `buffer` and are handed to
// `keep` before the second fetch. 0: no row; 1: one row; 2: more; -1 when
// a raise returned.
template <class Keep>
int FetchAtMostOne(CTavNode* child, CTavExecContext* ec, CTavPtrArray* buffer, Keep&& keep) {
  const int rows = TavCleanOnFailure(
      -1,
      [&] {
        child->Open(ec);
        if (!child->Fetch(ec, buffer)) return 0;
        keep();
        return child->Fetch(ec, nullptr) ? 2 : 1;
      },
      [&] { child->Close(ec); });
  if (rows >= 0) child->Close(ec);
  return rows;
}

}  // namespace

// --- CTavNodeSubqueryExec -------------------------------------------------------------------

CTavNodeSubqueryExec::~CTavNodeSubqueryExec() { delete mColumns; }

int CTavNodeSubqueryExec::SetColumns(const CTavColDscList* columns) {
  if (!columns) return 1;
  CTavColDscList* copy = columns->Clone();
  delete mColumns;
  mColumns = copy;
  return 1;
}

CTavRowSrc* CTavNodeSubqueryExec::CurrentCache(CTavExecContext* ec) const {
  if (mCachedSource < 0 || !ec || !ec->mStatement) return nullptr;
  // A source kept in an earlier run belongs to that run's copy of the
  // table; the number may name another source now.
  if (mCachedRun != ec->mStatement->RunNumber()) return nullptr;
  return ec->mStatement->WorkingSources().Get(mCachedSource);
}

void CTavNodeSubqueryExec::SetCache(CTavExecContext* ec, int32_t n) {
  mCachedSource = n;
  mCachedRun = ec && ec->mStatement ? ec->mStatement->RunNumber() : 0;
}

// --- CTavNodeScalarSubquery -----------------------------------------------------------------

namespace {

// The compile types a scalar subquery's value object; without one, the
// working type of the column or else of the value met.
void MakeValueObjectOf(CTavNodeSubqueryExec& node, const CTavValue* met) {
  if (node.Value()) return;
  const CTavColDscList* columns = node.Columns();
  const CTavValue* type = columns && columns->Count() > 0 ? columns->At(0).Type() : met;
  CTavValue* made = type ? TavNewWorkingValue(type) : nullptr;
  node.SetValue(made ? made : new CTavDouble());
}

}  // namespace

CTavValue* CTavNodeScalarSubquery::Evaluate(CTavExecContext* ec) {
  if (auto* cache = dynamic_cast<CTavRowSrcValueCache*>(CurrentCache(ec))) {
    if (Value() && cache->Value()) {
      Value()->Assign(cache->Value());
      return Value();
    }
  }
  if (!Child()) return TavRaiseNotSupported(), nullptr;

  const int32_t width = Columns() && Columns()->Count() > 0 ? Columns()->Count() : 1;
  CTavPtrArray buffer(width);
  const int rows = FetchAtMostOne(Child(), ec, &buffer, [&] {
    auto* first = static_cast<CTavValue*>(buffer.Get(0));
    MakeValueObjectOf(*this, first);
    if (first)
      Value()->Assign(first);
    else
      Value()->SetNull();
  });
  if (rows < 0) return nullptr;  // the child's raise returned
  if (rows == 2) return TavRaise(kTavErrCardinality), nullptr;
  if (rows == 0) {
    MakeValueObjectOf(*this, nullptr);
    Value()->SetNull();
  }

  if (Uncorrelated() == 1 && ec && ec->mStatement) {
    auto cache = std::make_unique<CTavRowSrcValueCache>();
    cache->SetValue(Value());
    const int32_t n = ec->mStatement->WorkingSources().Add(cache.release());
    if (n >= 0) SetCache(ec, n);
  }
  return Value();
}

// --- CTavNodeRowSubquery --------------------------------------------------------------------

CTavRow* CTavNodeRowSubquery::EvaluateRow(CTavExecContext* ec) {
  if (!Child()) return TavRaiseNotSupported(), nullptr;
  const int32_t degree = Columns() ? Columns()->Count() : Child()->Degree();
  auto* row = dynamic_cast<CTavRow*>(Value());
  if (!row || row->Count() != degree) {
    // The compile makes the row; a missing one is made here, typed by the
    // columns.
    auto made = std::make_unique<CTavRow>(degree);
    for (int32_t i = 0; Columns() && i < degree; ++i)
      if (const CTavValue* type = Columns()->At(i).Type()) made->SetFieldType(i, type);
    delete Value();
    row = made.release();
    SetValue(row);
  }

  // The fields take the first row before the second fetch moves the child
  // off it.
  CTavPtrArray buffer(degree);
  const int rows = FetchAtMostOne(Child(), ec, &buffer, [&] {
    for (int32_t i = 0; i < row->Count(); ++i) {
      auto* value = static_cast<CTavValue*>(buffer.Get(i));
      if (value && !row->Field(i)) row->SetFieldType(i, value);
      if (value)
        row->AssignField(i, value);
      else if (CTavValue* field = row->Field(i))
        field->SetNull();
    }
  });
  if (rows < 0) return nullptr;  // the child's raise returned
  if (rows == 2) return TavRaise(kTavErrCardinality), nullptr;
  if (rows == 0) {
    for (int32_t i = 0; i < row->Count(); ++i)
      if (CTavValue* field = row->Field(i)) field->SetNull();
  }
  return row;
}

// --- CTavNodeTableSubquery ------------------------------------------------------------------

namespace {

// Uncorrelated table subqueries keep their rows; that needs a statement to
// keep them in. Without one the child is streamed every time.
bool Keeps(const CTavNodeSubqueryExec& node, CTavExecContext* ec) {
  return node.Uncorrelated() == 1 && ec && ec->mStatement;
}

}  // namespace

int CTavNodeTableSubquery::Open(CTavExecContext* ec) {
  if (CTavRowSrc* cache = CurrentCache(ec)) return cache->Rewind(), 1;
  if (!Child()) return TavRaiseNotSupported();
  if (!Keeps(*this, ec)) return Child()->Open(ec);
  if (!Columns()) return TavRaiseNotSupported();

  std::unique_ptr<CTavRowList> list(Child()->Materialize(ec));
  if (!list) return 0;
  auto source = std::make_unique<CTavRowSrcSort>();
  source->SetColumns(Columns()->Clone());
  source->MakeAllValues();
  source->SetRowList(list.release());
  CTavRowSrcSort* kept = source.get();
  // Add takes the source over, also when it refuses it (0xA008).
  const int32_t n = ec->mStatement->WorkingSources().Add(source.release());
  if (n < 0) return 0;
  SetCache(ec, n);
  kept->Rewind();
  return 1;
}

int CTavNodeTableSubquery::Fetch(CTavExecContext* ec, CTavPtrArray* row) {
  if (!Keeps(*this, ec)) return Child() ? Child()->Fetch(ec, row) : 0;
  CTavRowSrc* cache = CurrentCache(ec);
  if (!cache) return 0;
  const int got = cache->Fetch();
  if (got && row)
    for (int32_t i = 0; i < row->Count(); ++i) row->Set(i, cache->GetValue(i));
  return got;
}

int CTavNodeTableSubquery::Close(CTavExecContext* ec) {
  if (!Keeps(*this, ec)) return Child() ? Child()->Close(ec) : 0;
  if (CTavRowSrc* cache = CurrentCache(ec)) cache->Close();
  return 1;
}

CTavRowList* CTavNodeTableSubquery::Materialize(CTavExecContext* ec) {
  if (!Child()) return TavRaiseNotSupported(), nullptr;
  return Child()->Materialize(ec);
}

int CTavNodeTableSubquery::IsUnique(CTavExecContext* ec) {
  if (!Child()) return TavRaiseNotSupported();
  if (Keeps(*this, ec)) {
    // The first use materialises into the cache, as an open does.
    if (!CurrentCache(ec) && !Open(ec)) return 0;
    auto* cache = dynamic_cast<CTavRowSrcSort*>(CurrentCache(ec));
    CTavRowList* list = cache ? cache->RowList() : nullptr;
    if (!list) return 1;  // no rows: no two are equal
    return list->IsUnique(0, list->RowCount() - 1);
  }
  std::unique_ptr<CTavRowList> list(Child()->Materialize(ec));
  if (!list) return 0;
  return list->IsUnique(0, list->RowCount() - 1);
}
