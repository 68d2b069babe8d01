// Benchmark helper: the Paradox driver's objects in this process.
#include "bench/pdxdriver/scan.h"

#include "drivers/pdx/module.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/double.h"
#include "tav/values/ident.h"

// Holds one driver connection open from construction to destruction so that repeated scans time
// only the cursor. The constructor builds a Body step by step and publishes it in mBody only once
// every step has succeeded; Scan() then reuses its bound cursor, and deleting the Body unwinds the
// chain.
struct PdxDriverScan::Body {
  CTavPdxModule module;
  CTavDbms* dbms = nullptr;
  CTavDbmsTable* table = nullptr;
  CTavDbmsCursor* cursor = nullptr;
  CTavDouble key;

  ~Body() {
    TavQuietly([&] {
      // Children go before their parents, since the table closes the cursor and dbms releases the
      // table. The null tests let a half-built Body pass through here too.
      if (cursor) table->CloseCursor(&cursor);
      if (table) dbms->ReleaseTable(&table);
      if (dbms) module.Disconnect(&dbms);
      module.Term();
    });
  }
};

PdxDriverScan::PdxDriverScan(const char* environment, const char* catalog, const char* schema,
                             const char* table) {
  auto* body = new Body;
  const CTavUcStr env(environment), none;
  const CTavIdent name(table), cat(catalog), sch(schema);
  const TavConditionCode failed = TavTry(
      [&]() -> TavConditionCode {
        body->module.Init();
        body->module.Connect(&body->dbms, &env, &none, &none);
        body->dbms->OpenTable(&body->table, &name, &cat, &sch);
        body->table->OpenCursor(&body->cursor, 0, nullptr);
        // Fetches write through this address, so key lives in the heap Body, which stays put until
        // the cursor is closed.
        body->cursor->BindColumn(0, &body->key);
        return 0;
      },
      [](TavConditionCode code) { return code; });
  if (failed) {
    delete body;
    return;
  }
  mBody = body;
}

PdxDriverScan::~PdxDriverScan() { delete mBody; }

int PdxDriverScan::Scan() {
  if (!mBody) return -1;
  return TavTry(
      [&] {
        int n = 0;
        // Opening on each call restarts the scan; any Fetch result other than 1 ends the count.
        mBody->cursor->Open();
        while (mBody->cursor->Fetch() == 1) ++n;
        mBody->cursor->Close();
        return n;
      },
      [](TavConditionCode) { return -1; });
}
