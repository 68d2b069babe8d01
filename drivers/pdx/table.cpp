// Paradox driver: a table open in the companion (requests 4 and 5).
#include "drivers/pdx/table.h"

#include "drivers/pdx/dbms.h"
#include "drivers/pdx/link.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/try.h"

CTavPdxTable::CTavPdxTable(CTavPdxDbms* dbms)
    : mDbms(dbms),
      mLink(dbms->Link()),
      mCharSet(dbms->CharSet()),
      mCharSetName(dbms->CharSetName()),
      mCollation(dbms->Collation()),
      mCollationName(dbms->CollationName()),
      mLockRetries(dbms->LockRetries()) {
  mPrevious = dbms->mTableTail;
  if (mPrevious)
    mPrevious->mNext = this;
  else
    dbms->mTableHead = this;
  dbms->mTableTail = this;
  ++dbms->mOpenTables;
}

CTavPdxTable::~CTavPdxTable() {
  if (mOpen && mLink) {
    TavQuietly([&] {
      CTavPdxExchange x(mLink);
      x.Begin();
      x.PutU32(mHandle);
      x.Send(kTavPdxReqCloseTable);
    });
  }
  if (mPrevious)
    mPrevious->mNext = mNext;
  else
    mDbms->mTableHead = mNext;
  if (mNext)
    mNext->mPrevious = mPrevious;
  else
    mDbms->mTableTail = mPrevious;
  --mDbms->mOpenTables;
}

int CTavPdxTable::Open(const CTavUcStr& catalog, const CTavUcStr& schema, const CTavUcStr& name) {
  if (!mLink) return TavRaise(kTavErrInternal);
  return TavGuarded([&] {
    CTavPdxExchange x(mLink);
    x.Begin();
    mDbms->PutPath(&x, catalog, schema, name, kTavPdxTableNameSize);
    x.Send(kTavPdxReqOpenTable);
    const uint32_t handle = x.GetU32();
    const uint8_t locks = x.GetU8();
    const uint16_t columns = x.GetU16();
    mHandle = handle;
    mOpen = true;
    mLocksRecords = locks != 0;
    mColumnCount = columns;
    return 1;
  });
}
