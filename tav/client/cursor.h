// TAV client interface: the client cursor. It runs a prepared cursor
// specification as a named SQL cursor in the driver: declare, open with the
// bound parameters, fetch in six orientations into the column bindings,
// positioned DELETE and UPDATE of the current row, state queries, close.
#pragma once

#include <cstdint>

#include "tav/client/stmt.h"
#include "tav/values/ident.h"

class CTavColDscList;
class CTavSqlStmt;

// Condition codes of the cursor beside those of stmt.h.
inline constexpr TavConditionCode kTavCursorBadName = 13312;         // 34000 "invalid cursor name"
inline constexpr TavConditionCode kTavCursorClosed = 9218;           // 24000 "cursor is in close state"
inline constexpr TavConditionCode kTavCursorNextOnly = 9219;         // "can only fetch next in non-scroll cursor"
inline constexpr TavConditionCode kTavCursorNotOnRow = 9221;         // the cursor is not positioned on a row
inline constexpr TavConditionCode kTavCursorNoData = 512;            // 02000 "no data"
inline constexpr TavConditionCode kTavCursorEndOfSet = 515;          // "fetch: end of selection set"
inline constexpr TavConditionCode kTavCursorTopOfSet = 516;          // "fetch: top of selection set"

// Fetch orientations (SQL-92 FETCH).
inline constexpr int32_t kTavCursorNext = 1;
inline constexpr int32_t kTavCursorPrior = 2;
inline constexpr int32_t kTavCursorFirst = 3;
inline constexpr int32_t kTavCursorLast = 4;
inline constexpr int32_t kTavCursorAbsolute = 5;
inline constexpr int32_t kTavCursorRelative = 6;

// Informational codes of a cursor and the answers of code 5.
inline constexpr int32_t kTavInfoCursorOpen = 2;
inline constexpr int32_t kTavInfoCursorInsensitive = 3;
inline constexpr int32_t kTavInfoCursorScroll = 4;
inline constexpr int32_t kTavInfoCursorPosition = 5;
inline constexpr int32_t kTavInfoCursorUpdatable = 6;
inline constexpr int32_t kTavPositionBeforeFirst = 1;
inline constexpr int32_t kTavPositionAfterLast = 2;
inline constexpr int32_t kTavPositionOnRow = 4;

// A cursor keeps the parameter and column bindings of CTavClientStmt; its
// parameters are bound through it (the base operations, without the
// cursor-specification refusal of CTavSqlStmt). The result-column
// descriptors, the table text of a single-table query and the fetched
// values are read from the cursor's own area, which its requests' replies
// fill. Every operation clears the area first and, on failure, hands the
// area's conditions to the caller the guarded way and answers 0 (null for
// CurrentRowColumns); without an area it raises 40979.
class CTavClientCursor : public CTavClientStmt {
 public:
  // Undeclared: no handles, no proxy, closed.
  CTavClientCursor();
  // An open cursor is closed first (codes dropped); the proxy clone is
  // deleted. No request frees the driver's cursor.
  ~CTavClientCursor() override;

  // Declares the cursor `name` on the prepared `statement` (request 11
  // through the statement's proxy). The driver refuses a statement that is
  // not a cursor specification (1797) and a name in use (13312). When the
  // cursor was declared before on another statement handle its column
  // bindings are dropped. The cursor takes the statement's connection and
  // statement handles and, the first time, a clone of its proxy (a new
  // clone when the statement belongs to another application). 1; 0 with
  // 9728 for a null statement or one without proxy.
  int Declare(CTavSqlStmt* statement, const CTavIdent& name, int32_t scroll, int32_t insensitive);
  // Sends the bound parameters (SendParams: 1796, 1793) and opens the
  // cursor (request 12). Column bindings made but incomplete: 1799 before
  // any request. 1; 0 with 13312 when undeclared.
  int Open();
  // Closes the cursor (request 13). 1; 0 with 13312 when undeclared.
  int Close();

  // Fetch (request 14) with orientation 1-6 and the offset (0 but for
  // ABSOLUTE and RELATIVE); the delivered row is stored into the column
  // bindings when there are any. Past the last row the driver raises 515,
  // before the first 516; a non-scroll cursor refuses all but NEXT with
  // 9219. 1; 0 with 13312 when undeclared, or the conditions.
  int FetchNext();
  int FetchPrior();
  int FetchFirst();
  int FetchLast();
  int FetchAbsolute(int32_t row);
  int FetchRelative(int32_t offset);

  // The current row: a new list (owned by the caller) of copies of the
  // result-column descriptors, each type template holding the column's
  // delivered value. Null without any request when the cursor was never
  // opened (or was closed here); null with 9218 when the driver says it is
  // closed, 9221 when it is not on a row.
  CTavColDscList* CurrentRowColumns();
  // "DELETE[ FROM <table>] WHERE CURRENT OF <name>" (request 4), sent on a
  // copy of the area so that the cursor's descriptors, table text and
  // targets stay those of the query; the reply's conditions are moved into
  // the cursor's area. The driver's result (0 on failure).
  int DeleteCurrent();
  // "UPDATE <table> SET c=v,... WHERE CURRENT OF <name>" for every column
  // of `columns` whose descriptor has a value object (its type template),
  // in list order: the value as an SQL literal, NULL for a NULL value (the
  // table text is left out when the area has none). Sent as DeleteCurrent
  // sends. A null list: 40971 raised, not posted. The driver's result.
  int UpdateCurrent(const CTavColDscList* columns);

  // State queries through the driver (request 18 on the cursor handle);
  // 13312 when undeclared. IsOpen answers the driver's answer (0 on
  // failure); IsInsensitive and IsScroll 1 when it is 1, else 0; Position
  // 1 before the first row, 4 on a row, 2 after the last (1 also on
  // failure); IsUpdatable 1, 0, or -1 when the driver holds no running
  // cursor (0 on failure).
  int32_t IsOpen();
  int32_t IsInsensitive();
  int32_t IsScroll();
  int32_t Position();
  int32_t IsUpdatable();

  // Raw data of result column i's fetched value (as the statement's, with
  // 13312 when undeclared).
  int32_t GetColumnData(int32_t i, void* buffer, int32_t offset, int32_t size) override;
  int32_t GetColumnDataSize(int32_t i) override;

  const CTavIdent& Name() const { return mName; }

  CTavIdent mName;
  int32_t mOpen = 0;
  int32_t mScroll = 0;
  int32_t mInsensitive = 0;

 private:
  // Body of the six fetches.
  int Fetch(int32_t orientation, int32_t offset);
  // Body of the state queries: the driver's answer to `code`; `failure`
  // when the query fails.
  int32_t Query(int32_t code, int32_t failure);
  // Sends `text` with ExecuteImmediate on a copy of the area and moves the
  // reply's conditions into the cursor's area; the driver's result.
  int SendPositioned(const CTavUcStr& text);
  // Posts and raises 13312 without a cursor handle or proxy.
  void RequireCursor();
};
