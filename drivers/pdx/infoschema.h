// Paradox driver: INFORMATION_SCHEMA.SCHEMATA and TABLES of a catalog,
// answered here from the catalog's schemas and the .db files of their
// directories, without the companion. A connection keeps one table per
// catalog and kind, shared by reference count.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tav/foundation/file.h"
#include "tav/protocol/server/dbms.h"

class CTavChar;
class CTavPdxCatalog;
class CTavPdxDbms;
class CTavPdxInfoCursor;
class CTavPdxSchema;

inline constexpr int32_t kTavPdxInfoTables = 0;
inline constexpr int32_t kTavPdxInfoSchemata = 1;
// GetRowCount of TABLES, whatever the directories hold.
inline constexpr int32_t kTavPdxTablesRowEstimate = 32000;

class CTavPdxInfoTable : public CTavDbmsTable {
 public:
  // A table of `kind` on `catalog` (which outlives it), reference count 1,
  // at the head of the connection's list.
  CTavPdxInfoTable(CTavPdxDbms* dbms, int32_t kind, CTavPdxCatalog* catalog);
  // Deletes the open cursors and leaves the connection's list.
  ~CTavPdxInfoTable() override;
  CTavPdxInfoTable(const CTavPdxInfoTable&) = delete;
  CTavPdxInfoTable& operator=(const CTavPdxInfoTable&) = delete;

  // 1: read only.
  int GetAccessMode(int32_t* mode) override;
  int GetColumns(CTavColDscList** columns) override;
  // An empty list.
  int GetIndexes(CTavIndexDscList** indexes) override;
  // SCHEMATA: the catalog's schemas; TABLES: kTavPdxTablesRowEstimate.
  int32_t GetRowCount() override;
  int OpenCursor(CTavDbmsCursor** cursor, int32_t forUpdate, CTavColumnCondList* conditions) override;
  int CloseCursor(CTavDbmsCursor** cursor) override;

  // Which view this is (SCHEMATA or TABLES); Kind() stays the object kind.
  int32_t InfoKind() const { return mKind; }
  CTavPdxCatalog* Catalog() const { return mCatalog; }

  int32_t mReferences = 1;
  CTavPdxInfoTable* mNext = nullptr;
  CTavPdxInfoTable** mPrevLink = nullptr;
  CTavPdxInfoCursor* mCursors = nullptr;

 private:
  int32_t mKind;
  CTavPdxCatalog* mCatalog;
};

class CTavPdxInfoCursor : public CTavDbmsCursor {
 public:
  // At the head of `table`'s cursor list, with the caller's conditions (not
  // owned).
  CTavPdxInfoCursor(CTavPdxInfoTable* table, CTavColumnCondList* conditions);
  // Ends a running search and leaves the table's list.
  ~CTavPdxInfoCursor() override;
  CTavPdxInfoCursor(const CTavPdxInfoCursor&) = delete;
  CTavPdxInfoCursor& operator=(const CTavPdxInfoCursor&) = delete;

  // The current schema becomes the catalog's first.
  int Open() override;
  // No current schema; a running search ends.
  int Close() override;
  // A column beyond the table's three or four: (2, 13).
  int BindColumn(int32_t column, CTavValue* value) override;
  // The next row that satisfies every condition: 1; 0 at the end.
  int Fetch() override;

  CTavPdxInfoCursor* mNext = nullptr;
  CTavPdxInfoCursor** mPrevLink = nullptr;

 private:
  bool Passes();
  void Deliver();
  void EndSearch();

  int32_t mKind;
  CTavColumnCondList* mConditions;
  CTavPdxCatalog* mCatalog;
  CTavPdxSchema* mSchema = nullptr;
  std::vector<std::unique_ptr<CTavChar>> mValues;
  std::vector<CTavValue*> mBound;
  CTavDirSearch mSearch;
  bool mSearching = false;
};
