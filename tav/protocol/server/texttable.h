// Driver framework: what the two tables reached through SQL text share, the
// read-only table of another environment and the table of the connection
// itself: the name, the columns learnt when opened, the open cursors and the
// table's own diagnostics area.
#pragma once

#include <cstdint>

#include "tav/foundation/containers.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/dbms.h"
#include "tav/values/ident.h"

class CTavColDscList;
class CTavDDA;
class CTavIndexDscList;

// The row count such a table reports: it cannot know one without a query.
inline constexpr int32_t kTavRemoteRowCount = 32000;

class CTavTextTableBase : public CTavDbmsTable {
 public:
  CTavTextTableBase() = default;
  CTavTextTableBase(const CTavTextTableBase&) = delete;
  CTavTextTableBase& operator=(const CTavTextTableBase&) = delete;
  // Deletes the columns and the area. A derived table deletes its cursors
  // in its own destructor, since they call it while they end.
  ~CTavTextTableBase() override;

  int GetColumns(CTavColDscList** columns) override;    // a copy; 0 without one
  int GetIndexes(CTavIndexDscList** indexes) override;  // none
  int GetKeyInfo(int32_t* info) override;               // 0
  int32_t GetRowCount() override;                       // 32000

  const CTavColDscList* Columns() const { return mColumns; }
  const CTavUcStr& TableText() const { return mTableText; }

 protected:
  CTavDDA* mArea = nullptr;  // owned
  CTavIdent mCatalog;
  CTavIdent mSchema;
  CTavIdent mName;
  CTavColDscList* mColumns = nullptr;  // owned
  CTavList mCursors;
  CTavUcStr mTableText;
};
