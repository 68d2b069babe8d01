// FoxPro driver: the read-only tables SCHEMATA and TABLES of a catalog's
// INFORMATION_SCHEMA, built on the fly from the catalog's schema list and
// the .dbf files in the schema directories, and their cursors.
#pragma once

#include <cstdint>

#include "drivers/fox/connection.h"
#include "drivers/fox/cursor.h"
#include "tav/foundation/file.h"

class CTavChar;
class CTavColDscList;
class CTavColumnCondList;
class CTavIndexDscList;

// GetRowCount of TABLES: a fixed estimate (the real number is only known by
// listing every schema directory).
inline constexpr int32_t kTavFoxTablesRowEstimate = 32000;

// Declared lengths of the columns.
inline constexpr uint32_t kTavFoxInfoNameLength = 32;   // names
inline constexpr uint32_t kTavFoxInfoPathLength = 128;  // SCHEMATA.PATH

// Column numbers.
inline constexpr int32_t kTavFoxSchemataCatalog = 0;
inline constexpr int32_t kTavFoxSchemataSchema = 1;
inline constexpr int32_t kTavFoxSchemataPath = 2;
inline constexpr int32_t kTavFoxSchemataColumns = 3;
inline constexpr int32_t kTavFoxTablesCatalog = 0;
inline constexpr int32_t kTavFoxTablesSchema = 1;
inline constexpr int32_t kTavFoxTablesName = 2;
inline constexpr int32_t kTavFoxTablesType = 3;
inline constexpr int32_t kTavFoxTablesColumns = 4;
inline constexpr int32_t kTavFoxInfoMaxColumns = 4;  // the wider of the two tables

// What the two tables share: read only, no indexes, no inserts (the
// skeleton's 40975), the catalog as owner, no character set of their own.
// The connection links, names and counts them; Open has nothing to open.
class CTavFoxInfoTable : public CTavFoxTableBase {
 public:
  // REQUIRES: `catalog` outlives the table (the connection frees its
  // descriptors after its tables).
  explicit CTavFoxInfoTable(const CTavFoxCatalog* catalog);
  ~CTavFoxInfoTable() override;

  // 1; a table without a catalog: 40971.
  int Open() override;
  // *mode = 1 (read only). Null out: 40971.
  int GetAccessMode(int32_t* mode) override;
  // *indexes = a new, empty list (caller owns). Null out: 40971.
  int GetIndexes(CTavIndexDscList** indexes) override;

  const CTavFoxCatalog* mCatalog = nullptr;

 protected:
  // *columns = a new list of `count` CHARACTER columns named `names` (as
  // regular identifiers), ordinals from 0, lengths `lengths`.
  static int MakeColumns(CTavColDscList** columns, const char* const* names, const uint32_t* lengths,
                         int32_t count);
};

// SCHEMATA: CATALOG_NAME CHARACTER(32), SCHEMA_NAME CHARACTER(32), PATH
// CHARACTER(128); one row per schema of the catalog in the catalog's list
// order (newest first).
class CTavFoxSchemataTable : public CTavFoxInfoTable {
 public:
  explicit CTavFoxSchemataTable(const CTavFoxCatalog* catalog);

  // The three descriptors. Null out: 40971.
  int GetColumns(CTavColDscList** columns) override;
  // The number of schemas of the catalog.
  int32_t GetRowCount() override;
  // A new CTavFoxSchemataCursor linked into mCursors with the caller's
  // conditions (kept, not owned: they must outlive the cursor). The intent
  // is ignored: the table is read only. Null out: 40971.
  int OpenCursor(CTavDbmsCursor** cursor, int32_t forUpdate, CTavColumnCondList* conditions) override;
};

// TABLES: TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE, each
// CHARACTER(32); one row per table file of each schema directory, schema by
// schema in the catalog's list order, files in directory order.
class CTavFoxTablesTable : public CTavFoxInfoTable {
 public:
  explicit CTavFoxTablesTable(const CTavFoxCatalog* catalog);

  // The four descriptors. Null out: 40971.
  int GetColumns(CTavColDscList** columns) override;
  // kTavFoxTablesRowEstimate for any catalog.
  int32_t GetRowCount() override;
  // A new CTavFoxTablesCursor, as SCHEMATA's.
  int OpenCursor(CTavDbmsCursor** cursor, int32_t forUpdate, CTavColumnCondList* conditions) override;
};

// Shared by the two cursors: the catalog, the current schema, one
// CHARACTER value per column filled for each candidate row, and the test of
// a candidate against the column conditions. UpdateRow and DeleteRow keep
// the skeleton's 40975.
class CTavFoxInfoCursor : public CTavFoxCursor {
 public:
  // `lengths`: the declared length of each of the `count` column values.
  // The current schema is the catalog's first (the cursor is ready to
  // fetch before its first Open).
  CTavFoxInfoCursor(CTavFoxInfoTable* table, CTavColumnCondList* conditions, const uint32_t* lengths,
                    int32_t count);
  // Frees the column values.
  ~CTavFoxInfoCursor() override;

  // Current schema = the catalog's first. 1.
  int Open() override;
  // Current schema = none. 1.
  int Close() override;

  // TestRestriction on the candidate row in mValues (never NULL, so kind
  // 99 never holds).
  int PassesConditions();

  const CTavFoxCatalog* mCatalog = nullptr;
  const CTavFoxSchema* mSchema = nullptr;  // the current schema; null: exhausted
  CTavChar** mValues = nullptr;            // one per column, owned

 protected:
  // Copies every column value into its bound value (unbound columns are
  // skipped), as text without its padding.
  void DeliverRow();
};

class CTavFoxSchemataCursor : public CTavFoxInfoCursor {
 public:
  // CATALOG_NAME is set at once.
  CTavFoxSchemataCursor(CTavFoxSchemataTable* table, CTavColumnCondList* conditions);

  // The next schema whose row satisfies the conditions, into the bound
  // values: 1; 0 when the schemas have run out.
  int Fetch() override;
};

class CTavFoxTablesCursor : public CTavFoxInfoCursor {
 public:
  // TABLE_CATALOG and TABLE_TYPE ("BASE TABLE") are set at once.
  CTavFoxTablesCursor(CTavFoxTablesTable* table, CTavColumnCondList* conditions);
  // Ends a running directory search.
  ~CTavFoxTablesCursor() override;

  // Ends a running directory search (it belongs to the run being
  // replaced); current schema = the catalog's first. 1.
  int Open() override;
  // Ends a running directory search; current schema = none. 1.
  int Close() override;
  // The next table file of the current schema's directory (its search
  // started on first need, ended when it runs out, then the next schema)
  // whose row satisfies the conditions: 1; 0 when the schemas have run
  // out. A table file is an entry that is not a directory and whose
  // name ends in ".dbf" in any case (the connection opens "PARTS.DBF" for
  // the table PARTS through the file layer's case-insensitive match); its
  // TABLE_NAME is the name before the last '.', upper-cased. Only files
  // that the connection can open under that name are delivered: a plain
  // file name of at most 8 characters whose upper-cased form, lower-cased
  // again, matches the file name without regard to ASCII case. A directory
  // that cannot be read raises the file layer's condition.
  int Fetch() override;

  // True while a directory search runs over mSchema's directory.
  bool SearchActive() const { return mSearchActive; }

 private:
  void EndSearch();

  CTavDirSearch mSearch;
  bool mSearchActive = false;
};
