// Benchmark helper: the Paradox driver's own objects in the benchmark's
// process (module, connection, table and cursor, on a companion of their
// own), kept apart from the client interface's headers.
#pragma once

class PdxDriverScan {
 public:
  // Connects to environment `environment` of TAV.INI, opens
  // catalog.schema.table and a read-only cursor on it with its first column
  // bound. The companion "tavpdx16" is found as the driver finds it.
  PdxDriverScan(const char* environment, const char* catalog, const char* schema, const char* table);
  // Ends the cursor, the table, the connection and the companion.
  ~PdxDriverScan();
  PdxDriverScan(const PdxDriverScan&) = delete;
  PdxDriverScan& operator=(const PdxDriverScan&) = delete;

  bool Ok() const { return mBody != nullptr; }
  // Opens the cursor, fetches every row and closes it: the rows fetched,
  // -1 when a step failed.
  int Scan();

 private:
  struct Body;
  Body* mBody = nullptr;
};
