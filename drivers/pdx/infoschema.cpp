// Paradox driver: INFORMATION_SCHEMA.SCHEMATA and TABLES.
#include "drivers/pdx/infoschema.h"

#include "drivers/common/drvcommon.h"
#include "drivers/pdx/dbms.h"
#include "drivers/pdx/diag.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/try.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/ident.h"

namespace {

struct Column {
  const char* mName;
  uint32_t mLength;
};
// The order of the columns is fixed by the cursor, which fills its values by position: 0 the
// catalog, 1 the schema, 2 the path or table name, 3 the table type. The lengths serve both
// GetColumns and the cursor's own values, so the two agree.
constexpr Column kSchemata[] = {{"CATALOG_NAME", 32}, {"SCHEMA_NAME", 32}, {"PATH", 128}};
constexpr Column kTables[] = {{"TABLE_CATALOG", 32}, {"TABLE_SCHEMA", 32}, {"TABLE_NAME", 32}, {"TABLE_TYPE", 32}};

// Any kind other than kTavPdxInfoSchemata is answered as TABLES.
const Column* ColumnsOf(int32_t kind, int32_t* count) {
  *count = kind == kTavPdxInfoSchemata ? 3 : 4;
  return kind == kTavPdxInfoSchemata ? kSchemata : kTables;
}

}  // namespace

CTavPdxInfoTable::CTavPdxInfoTable(CTavPdxDbms* dbms, int32_t kind, CTavPdxCatalog* catalog)
    : mKind(kind), mCatalog(catalog) {
  CTavPdxInfoTable** head = &dbms->mInfoTables;
  mNext = *head;
  // mPrevLink holds the address of the pointer that leads to a node, so a node can unlink itself
  // without a search. The former first table must now point back at this mNext; otherwise its
  // destructor would overwrite the list head and drop this table.
  if (mNext) mNext->mPrevLink = &mNext;
  mPrevLink = head;
  *head = this;
}

// The cursors go first because the first one's back link points into this table's mCursors. The
// loop ends because each cursor's destructor moves mCursors on.
CTavPdxInfoTable::~CTavPdxInfoTable() {
  while (mCursors) delete mCursors;  // each leaves the list
  if (mPrevLink) *mPrevLink = mNext;
  if (mNext) mNext->mPrevLink = mPrevLink;
}

int CTavPdxInfoTable::GetAccessMode(int32_t* mode) {
  if (!mode) return TavRaise(kTavErrNullArgument);
  *mode = 1;
  return 1;
}

int CTavPdxInfoTable::GetColumns(CTavColDscList** columns) {
  if (!columns) return TavRaise(kTavErrNullArgument);
  return TavGuarded([&] {
    int32_t count = 0;
    const Column* c = ColumnsOf(mKind, &count);
    // The list is held here until it is complete, so a raise on the way frees it and leaves the
    // caller's pointer untouched.
    auto list = std::make_unique<CTavColDscList>(count);
    for (int32_t i = 0; i < count; ++i) {
      CTavIdent ident(c[i].mName);
      ident.SetDelimited(0);
      CTavChar type(c[i].mLength);
      CTavColDsc& dsc = list->At(i);
      dsc.SetName(ident);
      dsc.SetOrdinal(i);
      dsc.SetType(&type);
    }
    *columns = list.release();
    return 1;
  });
}

int CTavPdxInfoTable::GetIndexes(CTavIndexDscList** indexes) {
  if (!indexes) return TavRaise(kTavErrNullArgument);
  *indexes = new CTavIndexDscList(0);
  return 1;
}

// The SCHEMATA count is exact, taken from the catalog's list. Counting TABLES would mean searching
// each schema's directory, so a fixed estimate stands in.
int32_t CTavPdxInfoTable::GetRowCount() {
  if (mKind == kTavPdxInfoTables) return kTavPdxTablesRowEstimate;
  int32_t count = 0;
  for (const CTavPdxSchema* s = mCatalog->mSchemas; s; s = s->mNext) ++count;
  return count;
}

int CTavPdxInfoTable::OpenCursor(CTavDbmsCursor** cursor, int32_t, CTavColumnCondList* conditions) {
  if (!cursor) return TavRaise(kTavErrNullArgument);
  *cursor = nullptr;
  return TavGuarded([&] {
    *cursor = new CTavPdxInfoCursor(this, conditions);
    return 1;
  });
}

int CTavPdxInfoTable::CloseCursor(CTavDbmsCursor** cursor) {
  if (!cursor || !*cursor) return TavRaise(kTavErrNullArgument);
  CTavDbmsCursor* c = *cursor;
  *cursor = nullptr;
  delete c;
  return 1;
}

// --- Cursors ---------------------------------------------------------------------

CTavPdxInfoCursor::CTavPdxInfoCursor(CTavPdxInfoTable* table, CTavColumnCondList* conditions)
    : mKind(table->InfoKind()), mConditions(conditions), mCatalog(table->Catalog()) {
  int32_t count = 0;
  const Column* c = ColumnsOf(mKind, &count);
  for (int32_t i = 0; i < count; ++i) mValues.push_back(std::make_unique<CTavChar>(c[i].mLength));
  mBound.assign(static_cast<size_t>(count), nullptr);
  // The catalog name, and for TABLES the type, are the same in each row, so they are set once
  // here; Fetch changes only values 1 and 2.
  mValues[0]->SetString(mCatalog->mName);
  if (mKind == kTavPdxInfoTables) mValues[3]->SetString(CTavUcStr("BASE TABLE"));
  mNext = table->mCursors;
  if (mNext) mNext->mPrevLink = &mNext;
  mPrevLink = &table->mCursors;
  table->mCursors = this;
}

CTavPdxInfoCursor::~CTavPdxInfoCursor() {
  EndSearch();
  if (mPrevLink) *mPrevLink = mNext;
  if (mNext) mNext->mPrevLink = mPrevLink;
}

// Can be called repeatedly: mSearching is true only between a successful Begin and this call, so
// End is not run on a search that was never begun.
void CTavPdxInfoCursor::EndSearch() {
  if (mSearching) TavQuietly([&] { mSearch.End(); });
  mSearching = false;
}

// Also rewinds: a search left half-way is ended and the next Fetch starts again at the catalog's
// first schema.
int CTavPdxInfoCursor::Open() {
  EndSearch();
  mSchema = mCatalog->mSchemas;
  return 1;
}

int CTavPdxInfoCursor::Close() {
  EndSearch();
  // With no schema left, a Fetch after Close answers 0.
  mSchema = nullptr;
  return 1;
}

int CTavPdxInfoCursor::BindColumn(int32_t column, CTavValue* value) {
  if (column < 0 || column >= static_cast<int32_t>(mBound.size()))
    return TavPdxRaiseDiag(kTavPdxDiagRequest, 13, "Invalid column number");
  // Deliver writes through this pointer at each row, so the value must outlive the fetches. Null
  // unbinds the column.
  mBound[static_cast<size_t>(column)] = value;
  return 1;
}

// Tests the whole row, not just the bound columns, so a condition may name a column that is not
// fetched.
bool CTavPdxInfoCursor::Passes() {
  std::vector<CTavValue*> row;
  for (auto& v : mValues) row.push_back(v.get());
  return TavDrvTestRestriction(mConditions, row.data(), static_cast<int32_t>(row.size())) == 1;
}

void CTavPdxInfoCursor::Deliver() {
  for (size_t i = 0; i < mBound.size(); ++i)
    if (mBound[i]) mBound[i]->SetString(mValues[i]->Text());
}

int CTavPdxInfoCursor::Fetch() {
  if (mKind == kTavPdxInfoSchemata) {
    for (; mSchema; mSchema = mSchema->mNext) {
      mValues[1]->SetString(mSchema->mName);
      mValues[2]->SetString(mSchema->mPath);
      if (Passes()) break;
    }
    if (!mSchema) return 0;
    Deliver();
    // Steps past the delivered schema, since the break skipped the loop's own step; the next call
    // would otherwise return the same row.
    mSchema = mSchema->mNext;
    return 1;
  }
  CTavUcStr name;
  // mSchema and mSearching keep the place between calls. If the first directory yields two passing
  // files and the second none, three calls answer 1, 1 and 0.
  while (mSchema) {
    if (!mSearching) {
      // A directory that cannot be searched holds no tables.
      bool begun = false;
      TavQuietly([&] { begun = mSearch.Begin(mSchema->mPath, CTavUcStr("db")) == 1; });
      if (!begun) {
        mSchema = mSchema->mNext;
        continue;
      }
      mSearching = true;
    }
    int next = 0;
    TavQuietly([&] { next = mSearch.NextFile(&name); });
    if (next != 1) {
      EndSearch();
      mSchema = mSchema->mNext;
      continue;
    }
    // Done before the conditions are tested, so they see the upper-case name, the form that
    // AppendName accepts in requests.
    name.MakeUpper();
    mValues[1]->SetString(mSchema->mName);
    mValues[2]->SetString(name);
    if (Passes()) {
      Deliver();
      return 1;
    }
  }
  return 0;
}
