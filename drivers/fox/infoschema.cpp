// FoxPro driver: INFORMATION_SCHEMA.SCHEMATA and TABLES of a catalog, made
// from the connection's catalog descriptor and the schema directories.
#include "drivers/fox/infoschema.h"

#include <memory>

#include "drivers/fox/predicate.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/ident.h"

namespace {

// Names and lengths are parallel arrays indexed by the kTavFoxSchemata column numbers. MakeColumns
// turns the position into the ordinal, and the cursor sizes and fills mValues by the same numbers,
// so a column that moves must move in both arrays and in the header's constants.
constexpr const char* kSchemataNames[kTavFoxSchemataColumns] = {"CATALOG_NAME", "SCHEMA_NAME", "PATH"};
constexpr uint32_t kSchemataLengths[kTavFoxSchemataColumns] = {kTavFoxInfoNameLength, kTavFoxInfoNameLength,
                                                               kTavFoxInfoPathLength};
constexpr const char* kTablesNames[kTavFoxTablesColumns] = {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME",
                                                            "TABLE_TYPE"};
constexpr uint32_t kTablesLengths[kTavFoxTablesColumns] = {kTavFoxInfoNameLength, kTavFoxInfoNameLength,
                                                           kTavFoxInfoNameLength, kTavFoxInfoNameLength};

// The table open refuses longer names.
constexpr int32_t kMaxTableNameLength = 8;

constexpr const char* kBaseTable = "BASE TABLE";

// Folds only the 26 ASCII capitals, so u'P' becomes u'p' and every other character comes back
// unchanged.
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c; }

// Whether the connection opens the file `name` (its name before ".dbf") as
// the table upper(name): the table open takes plain names of at most 8
// characters and looks for lower(upper(name)) + ".dbf", where the file
// layer matches names without regard to ASCII case.
bool OpensAsTable(const CTavUcStr& name, const CTavUcStr& upper) {
  // The length is that of the name without its extension: PARTS (5) passes, INVENTORY (9) is
  // refused.
  if (name.Length() > kMaxTableNameLength || !TavFoxIsPlainFileName(name)) return false;
  CTavUcStr lower(upper);
  lower.MakeLower();
  // Equal lengths keep the index below within both strings.
  if (lower.Length() != name.Length()) return false;
  for (int32_t i = 0; i < name.Length(); ++i) {
    // For Parts.dbf, upper is PARTS and lower is parts, and both sides fold to the same letters. A
    // character outside ASCII must match exactly, so a name in which the round trip changed one is
    // refused.
    if (AsciiLower(*lower.At(i)) != AsciiLower(*name.At(i))) return false;
  }
  return true;
}

}  // namespace

// --- Tables --------------------------------------------------------------------------

CTavFoxInfoTable::CTavFoxInfoTable(const CTavFoxCatalog* catalog) : mCatalog(catalog) {
  mOwner = catalog;
  mOpenCount = 1;
}

// Cursors read mCatalog: they go before the table's own fields.
CTavFoxInfoTable::~CTavFoxInfoTable() { DestroyCursors(); }

int CTavFoxInfoTable::Open() { return mCatalog ? 1 : TavRaise(kTavErrNullArgument); }

int CTavFoxInfoTable::GetAccessMode(int32_t* mode) {
  if (!mode) return TavRaise(kTavErrNullArgument);
  *mode = 1;
  return 1;
}

int CTavFoxInfoTable::GetIndexes(CTavIndexDscList** indexes) {
  if (!indexes) return TavRaise(kTavErrNullArgument);
  *indexes = new CTavIndexDscList(0);
  return 1;
}

int CTavFoxInfoTable::MakeColumns(CTavColDscList** columns, const char* const* names, const uint32_t* lengths,
                                  int32_t count) {
  if (!columns) return TavRaise(kTavErrNullArgument);
  return TavGuarded([&] {
    // The list stays in the unique_ptr until every descriptor is filled. A raise part-way frees it
    // and leaves *columns unassigned.
    std::unique_ptr<CTavColDscList> list(new CTavColDscList(count));
    for (int32_t i = 0; i < count; ++i) {
      CTavIdent ident;
      ident.SetName(CTavUcStr(names[i]));
      ident.SetDelimited(0);
      CTavChar type(lengths[i]);
      CTavColDsc& dsc = list->At(i);
      dsc.SetName(ident);
      dsc.SetOrdinal(i);
      dsc.SetType(&type);
    }
    *columns = list.release();
    return 1;
  });
}

CTavFoxSchemataTable::CTavFoxSchemataTable(const CTavFoxCatalog* catalog) : CTavFoxInfoTable(catalog) {}

int CTavFoxSchemataTable::GetColumns(CTavColDscList** columns) {
  return MakeColumns(columns, kSchemataNames, kSchemataLengths, kTavFoxSchemataColumns);
}

int32_t CTavFoxSchemataTable::GetRowCount() {
  int32_t count = 0;
  if (mCatalog) {
    // The list is walked anew on each call, so the answer follows the catalog's current schemas.
    // Without a catalog it is 0.
    for (const CTavFoxSchema* s = mCatalog->mSchemas; s; s = s->mNext) ++count;
  }
  return count;
}

int CTavFoxSchemataTable::OpenCursor(CTavDbmsCursor** cursor, int32_t, CTavColumnCondList* conditions) {
  if (!cursor) return TavRaise(kTavErrNullArgument);
  *cursor = nullptr;
  // *cursor is already null here, so a raise while the cursor is being made leaves the caller with
  // null and not a stale pointer.
  return TavGuarded([&] {
    std::unique_ptr<CTavFoxSchemataCursor> made(new CTavFoxSchemataCursor(this, conditions));
    *cursor = made.release();
    return 1;
  });
}

CTavFoxTablesTable::CTavFoxTablesTable(const CTavFoxCatalog* catalog) : CTavFoxInfoTable(catalog) {}

int CTavFoxTablesTable::GetColumns(CTavColDscList** columns) {
  return MakeColumns(columns, kTablesNames, kTablesLengths, kTavFoxTablesColumns);
}

int32_t CTavFoxTablesTable::GetRowCount() { return kTavFoxTablesRowEstimate; }

int CTavFoxTablesTable::OpenCursor(CTavDbmsCursor** cursor, int32_t, CTavColumnCondList* conditions) {
  if (!cursor) return TavRaise(kTavErrNullArgument);
  *cursor = nullptr;
  return TavGuarded([&] {
    std::unique_ptr<CTavFoxTablesCursor> made(new CTavFoxTablesCursor(this, conditions));
    *cursor = made.release();
    return 1;
  });
}

// --- Cursors -------------------------------------------------------------------------

CTavFoxInfoCursor::CTavFoxInfoCursor(CTavFoxInfoTable* table, CTavColumnCondList* conditions,
                                     const uint32_t* lengths, int32_t count)
    : CTavFoxCursor(table, conditions, count), mCatalog(table->mCatalog) {
  mSchema = mCatalog ? mCatalog->mSchemas : nullptr;
  // A raise part-way frees what was made: the destructor of a half-made
  // object does not run.
  TavTry(
      [&] {
        mValues = static_cast<CTavChar**>(TavAlloc(uint32_t(sizeof(CTavChar*)) * uint32_t(mColumnCount)));
        // If the allocation answered null, the loop is skipped and mValues stays null, which Fetch
        // and PassesConditions answer with 0.
        for (int32_t i = 0; mValues && i < mColumnCount; ++i) mValues[i] = new CTavChar(lengths[i]);
        return 1;
      },
      [&](TavConditionCode code) {
        for (int32_t i = 0; mValues && i < mColumnCount; ++i) delete mValues[i];
        TavFree(mValues);
        mValues = nullptr;
        // The condition is passed on once the values are freed. The comma expression only gives
        // this lambda an int result like the first one's.
        return TavRethrow(code), 0;
      });
}

CTavFoxInfoCursor::~CTavFoxInfoCursor() {
  for (int32_t i = 0; mValues && i < mColumnCount; ++i) delete mValues[i];
  TavFree(mValues);
}

int CTavFoxInfoCursor::Open() {
  mSchema = mCatalog ? mCatalog->mSchemas : nullptr;
  return 1;
}

int CTavFoxInfoCursor::Close() {
  // With no current schema Fetch answers 0 until Open sets the first one again.
  mSchema = nullptr;
  return 1;
}

int CTavFoxInfoCursor::PassesConditions() {
  if (!mValues) return 0;
  // TestRestriction takes base-class pointers, and a CTavChar** does not convert to a CTavValue**,
  // so the pointers are copied one by one. The bound on n keeps the copy inside the fixed array;
  // SCHEMATA fills 3 of its 4 places.
  CTavValue* row[kTavFoxInfoMaxColumns] = {};
  const int32_t n = mColumnCount < kTavFoxInfoMaxColumns ? mColumnCount : kTavFoxInfoMaxColumns;
  for (int32_t i = 0; i < n; ++i) row[i] = mValues[i];
  return TestRestriction(row, n);
}

void CTavFoxInfoCursor::DeliverRow() {
  for (int32_t i = 0; mBound && mValues && i < mColumnCount; ++i) {
    if (mBound[i]) mBound[i]->SetString(mValues[i]->Text());
  }
}

CTavFoxSchemataCursor::CTavFoxSchemataCursor(CTavFoxSchemataTable* table, CTavColumnCondList* conditions)
    : CTavFoxInfoCursor(table, conditions, kSchemataLengths, kTavFoxSchemataColumns) {
  // The catalog name is the same in every row, so it is set once and Fetch rewrites only the
  // schema and the path.
  if (mValues && mCatalog) mValues[kTavFoxSchemataCatalog]->SetString(mCatalog->mName);
}

int CTavFoxSchemataCursor::Fetch() {
  if (!mValues) return 0;
  for (; mSchema; mSchema = mSchema->mNext) {
    mValues[kTavFoxSchemataSchema]->SetString(mSchema->mName);
    mValues[kTavFoxSchemataPath]->SetString(mSchema->mDirectory);
    // Leaving by break skips the loop's step, so mSchema still points at the matching schema.
    if (PassesConditions()) break;
  }
  if (!mSchema) return 0;
  DeliverRow();
  // Steps past the delivered schema; otherwise the next Fetch would deliver the same row again.
  mSchema = mSchema->mNext;
  return 1;
}

CTavFoxTablesCursor::CTavFoxTablesCursor(CTavFoxTablesTable* table, CTavColumnCondList* conditions)
    : CTavFoxInfoCursor(table, conditions, kTablesLengths, kTavFoxTablesColumns) {
  if (!mValues) return;
  if (mCatalog) mValues[kTavFoxTablesCatalog]->SetString(mCatalog->mName);
  // Like the catalog name, this value is constant over all rows, and Fetch does not touch it.
  mValues[kTavFoxTablesType]->SetString(CTavUcStr(kBaseTable));
}

CTavFoxTablesCursor::~CTavFoxTablesCursor() { EndSearch(); }

void CTavFoxTablesCursor::EndSearch() {
  // The flag makes repeated calls harmless: Open, Close, the destructor and Fetch can each call
  // this whether or not a search is running.
  if (mSearchActive) mSearch.End();
  mSearchActive = false;
}

int CTavFoxTablesCursor::Open() {
  // The search must end before mSchema goes back to the first schema. With the flag still set,
  // Fetch would go on through the old directory and list its files under the first schema's name.
  EndSearch();
  return CTavFoxInfoCursor::Open();
}

int CTavFoxTablesCursor::Close() {
  EndSearch();
  return CTavFoxInfoCursor::Close();
}

int CTavFoxTablesCursor::Fetch() {
  if (!mValues) return 0;
  CTavUcStr name;
  CTavUcStr upper;
  // The position between calls is mSchema plus the running search. A delivered row leaves both as
  // they are, so the next call resumes with the next file of the same directory.
  while (mSchema) {
    if (!mSearchActive) {
      mSearch.Begin(mSchema->mDirectory, CTavUcStr("dbf"));
      // Set only after Begin has returned, so a raise from Begin leaves no search marked as
      // running.
      mSearchActive = true;
    }
    // Any answer other than 1 ends this directory. Clearing the flag makes the next pass begin a
    // search in the next schema's directory.
    if (mSearch.NextFile(&name) != 1) {
      EndSearch();
      mSchema = mSchema->mNext;
      continue;
    }
    upper = name;
    upper.MakeUpper();
    // Skips the file but keeps the search running, so the next pass takes the following file.
    if (!OpensAsTable(name, upper)) continue;
    mValues[kTavFoxTablesSchema]->SetString(mSchema->mName);
    // Set before the test, so conditions see the upper-cased name: parts.dbf is compared as PARTS.
    mValues[kTavFoxTablesName]->SetString(upper);
    if (PassesConditions()) {
      DeliverRow();
      return 1;
    }
  }
  return 0;
}
