// Paradox driver: a Paradox table open in the companion. The table holds
// the companion's handle and what the open answered; deleting it closes the
// handle (request 5).
#pragma once

#include <cstdint>

#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/dbms.h"

struct CTavCharSet;
struct CTavCollation;
class CTavPdxDbms;
class CTavPdxLink;

class CTavPdxTable : public CTavDbmsTable {
 public:
  // A table of `dbms`, not open yet, appended to its table list (count + 1);
  // it takes the connection's link, character set, collation and lock
  // retries.
  explicit CTavPdxTable(CTavPdxDbms* dbms);
  // Closes the handle when open (request 5; a failure is dropped) and takes
  // the table out of its connection's list.
  ~CTavPdxTable() override;
  CTavPdxTable(const CTavPdxTable&) = delete;
  CTavPdxTable& operator=(const CTavPdxTable&) = delete;

  // Request 4 with the path of `name` in `schema` of `catalog`: the handle,
  // the lock flag and the column count from the reply. Raises.
  int Open(const CTavUcStr& catalog, const CTavUcStr& schema, const CTavUcStr& name);

  uint32_t Handle() const { return mHandle; }
  bool IsOpen() const { return mOpen; }
  // Records are locked before an update (the open's flag).
  bool LocksRecords() const { return mLocksRecords; }
  int32_t ColumnCount() const { return mColumnCount; }
  CTavPdxDbms* Dbms() const { return mDbms; }
  CTavPdxLink* Link() const { return mLink; }
  CTavCharSet* CharSet() const { return mCharSet; }
  CTavCollation* Collation() const { return mCollation; }
  int32_t LockRetries() const { return mLockRetries; }

  CTavPdxTable* mNext = nullptr;
  CTavPdxTable* mPrevious = nullptr;

 private:
  CTavPdxDbms* mDbms;
  CTavPdxLink* mLink;
  CTavCharSet* mCharSet;
  CTavUcStr mCharSetName;
  CTavCollation* mCollation;
  CTavUcStr mCollationName;
  int32_t mLockRetries;
  uint32_t mHandle = 0;
  bool mOpen = false;
  bool mLocksRecords = false;
  int32_t mColumnCount = 0;
};
