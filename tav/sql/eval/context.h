// Expression and query evaluation: the execution and compile contexts that
// travel with every compile and run call, and the small routines many node
// classes share (common type, diagnostics names, local time zone, int set).
#pragma once

#include <cstdint>

#include "tav/foundation/object.h"

class CTavExecStmt;
class CTavIdent;
class CTavSession;
class CTavSrvCursor;
class CTavValue;

// Who a node compiles or runs for. Built on the stack by its user for one
// call (statement object per request, cursor per open/fetch); owns nothing,
// and nothing keeps a pointer to it beyond that call.
class CTavExecContext : public CTavObject {
 public:
  CTavExecContext() = default;
  CTavExecContext(CTavSession* session, CTavExecStmt* statement, CTavSrvCursor* cursor)
      : mSession(session), mStatement(statement), mCursor(cursor) {}
  CTavExecContext(const CTavExecContext&) = default;
  CTavExecContext& operator=(const CTavExecContext&) = default;
  ~CTavExecContext() override = default;

  CTavSession* mSession = nullptr;
  CTavExecStmt* mStatement = nullptr;
  CTavSrvCursor* mCursor = nullptr;  // the cursor being opened or fetched, or null
};

// Clause codes of CTavCompileContext::mClause.
constexpr int32_t kTavClauseNone = 0;
constexpr int32_t kTavClauseSelect = 1;
constexpr int32_t kTavClauseWhere = 3;  // also the ON condition of a joined table
constexpr int32_t kTavClauseHaving = 4;
constexpr int32_t kTavClauseGroupBy = 5;

// Locality demands of CTavCompileContext::mLocality.
constexpr int32_t kTavLocalityAny = 0;
constexpr int32_t kTavLocalityLocal = 1;  // outer reference raises 37139
constexpr int32_t kTavLocalityOuter = 2;  // local column raises 37140

// The flags that compile operations hand down to operands and back up.
// Copied by value for every operand that needs its own setting; only
// mCorrelated (and mDistinctSeen, mUpdatable) travel back up, written by the
// operation that compiled the operand. The words keep their historic
// numbers (word 4 is unassigned) in the order of declaration.
class CTavCompileContext {
 public:
  CTavCompileContext() = default;
  CTavCompileContext(const CTavCompileContext&) = default;
  CTavCompileContext& operator=(const CTavCompileContext&) = default;

  int32_t mLocality = kTavLocalityAny;  // 0
  int32_t mInSetFunction = 0;           // 1: a set function's argument is compiled
  int32_t mClause = kTavClauseNone;     // 2
  int32_t mDistinctSeen = 0;            // 3: a DISTINCT was used in this query spec
  int32_t mMultiColumn = 0;             // 5: an operand may have several columns
  int32_t mUpdatable = 1;               // 6: the query so far is updatable
  int32_t mOuterSetFunctions = 0;       // 7: set functions of an enclosing query may appear
  int32_t mCorrelated = 0;              // 8: the last column reference was an outer one
  int32_t mPushDown = 1;                // 9: a top-level conjunct of WHERE or ON
  int32_t mGroupSource = -1;            // 10: the grouping row source, -1 while none
};

// The type template (a new value owned by the caller) for a result that may
// take values of type `a` or `b`: CASE branches, VALUES rows, IN lists,
// joined and set-operation columns. Raises 37007 when they do not compare.
CTavValue* TavCommonType(const CTavValue& a, const CTavValue& b);

// Writes the names of a failing object into the condition record being
// built in the thread's diagnostics area: CATALOG_NAME from `catalog`, else
// from `catalogFallback`, SCHEMA_NAME alike, TABLE_NAME and COLUMN_NAME when
// not empty. 0 when the thread has no diagnostics area, else 1.
int TavSetDiagNames(const CTavIdent& catalog, const CTavIdent& catalogFallback,
                    const CTavIdent& schema, const CTavIdent& schemaFallback,
                    const CTavIdent& table, const CTavIdent& column);

// Sets an INTERVAL HOUR TO MINUTE value to the local time-zone displacement
// in force now (daylight saving included) and answers 1; 0, value
// unchanged, for a null value or another interval kind.
int TavLocalTimeZone(CTavValue* value);

// A bounded set of integers for one optimisation run.
class CTavIntSet : public CTavObject {
 public:
  explicit CTavIntSet(int32_t capacity);
  CTavIntSet(const CTavIntSet&) = delete;
  CTavIntSet& operator=(const CTavIntSet&) = delete;
  ~CTavIntSet() override;

  int Contains(int32_t x) const;
  // 1 after storing x; 0 when full (duplicates are not prevented).
  int Add(int32_t x);
  int32_t Count() const { return mCount; }

 private:
  int32_t mCapacity;
  int32_t mCount = 0;
  int32_t* mItems = nullptr;
};
