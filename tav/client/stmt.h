// TAV client interface: statements. CTavClientStmt holds the bindings of a
// prepared text's dynamic parameters and result columns (the cursor derives
// from it); CTavSqlStmt, CTavNativeStmt and CTavInterDbStmt decide which
// request of the driver interface each operation sends.
#pragma once

#include <cstdint>

#include "tav/client/clientobj.h"

class CTavClientSession;
class CTavColDsc;
class CTavIdent;
class CTavParamDesc;
class CTavUcStr;
class CTavValue;
class CTavVarBindArray;

// Condition codes of the statements beside those of codes.h.
inline constexpr TavConditionCode kTavStmtUsingMismatch = 1793;        // 07001 using clause does not match dynamic parameter specification
inline constexpr TavConditionCode kTavStmtUsingRequiredParams = 1796;  // 07004 using clause required for dynamic parameter
inline constexpr TavConditionCode kTavStmtUsingRequiredResults = 1799; // 07007 using clause required for result fields
inline constexpr TavConditionCode kTavStmtBadDescriptorIndex = 1801;   // 07009 invalid descriptor index
inline constexpr TavConditionCode kTavStmtColumnsBound = 0x070B;       // 0700B: columns are delivered through their bindings
inline constexpr TavConditionCode kTavStmtNoConnection = 2051;         // 08003 connection does not exist
inline constexpr TavConditionCode kTavStmtBadStatementName = 9728;     // 26000 invalid SQL statement name
inline constexpr TavConditionCode kTavStmtTypeMismatch = 14087;        // data types mismatch
inline constexpr TavConditionCode kTavStmtNativePrepare = 40984;       // "Native statement cannot be prepared"
inline constexpr TavConditionCode kTavStmtNativeExecute = 40985;       // "Native statement cannot be executed"

// Statement codes of the area header that the statements test.
inline constexpr int32_t kTavStmtCodeCursorSpec = 18;
inline constexpr int32_t kTavStmtCodeSingleRowSelect = 42;

// Native type numbers from this one up carry data the client does not read.
inline constexpr int32_t kTavStmtFirstPrivateNative = 4000;

// The bindings of one prepared text. A variable is always given as address,
// indicator (a 16-bit indicator variable, may be null), length and
// application type code 1-23. Every operation but SendParams clears the
// area first (CheckReady); all but ParamCount and ParamDesc run in a TRY
// level and answer their failure value after handing the conditions to the
// caller the guarded way (those two raise outside any level of their own).
class CTavClientStmt : public CTavClientObj {
 public:
  CTavClientStmt();
  // Deletes both binding arrays (the base deletes the area).
  ~CTavClientStmt() override;

  // Binds a variable / value object to the parameter named `name` (the
  // first descriptor whose name equals it): 1, or 0 with 1801 for a name
  // no parameter has, 14087 for a type the parameter does not accept,
  // 40971 for a null value.
  virtual int BindParamVarByName(const CTavIdent& name, void* address, int16_t* indicator, int32_t length,
                                 int32_t type);
  virtual int BindParamValueByName(const CTavIdent& name, CTavValue* value);
  // The same by index 0 <= i < ParamCount (else 1801). The first binding
  // creates mParamBinds with one entry per parameter descriptor. The value
  // object stays the caller's and must outlive the binding.
  virtual int BindParamVar(int32_t i, void* address, int16_t* indicator, int32_t length, int32_t type);
  virtual int BindParamValue(int32_t i, CTavValue* value);

  // Raw data of result column i's delivered value: bytes copied into
  // `buffer` from byte `offset` on, at most `size`; its byte size. 0 for a
  // value of a private native type; on failure the code alone is raised
  // and 0 answered.
  virtual int32_t GetColumnData(int32_t i, void* buffer, int32_t offset, int32_t size) = 0;
  virtual int32_t GetColumnDataSize(int32_t i) = 0;

  // Number of dynamic parameters of the prepared text; 0 when not ready.
  int32_t ParamCount();
  // Parameter descriptor i (owned by the area); an index outside
  // 0..count-1 posts and raises 40977; null when not ready or the raise
  // returned.
  CTavParamDesc* ParamDesc(int32_t i);
  // Number of result columns; -1 when not ready or on failure.
  int32_t ColumnCount();
  // Result column descriptor i (owned by the area); null and 1801 for an
  // index outside 0..count-1.
  CTavColDsc* ColumnDesc(int32_t i);
  // Binds a value object / a variable to result column i (the first column
  // binding creates mColumnBinds with one entry per column): 1, or 0 with
  // 1801 for a bad index, 14087 when the value does not accept the
  // column's type, 40971 for a null value.
  int BindColumnValue(int32_t i, CTavValue* value);
  int BindColumnVar(int32_t i, void* address, int16_t* indicator, int32_t length, int32_t type);
  // Assigns the delivered value of column i into `value`: 1; 0 when the
  // target holds no value (nothing raised), 1801 for a bad index, 14087
  // when the assignment is refused.
  int GetColumnValue(int32_t i, CTavValue* value);
  // The same, but a failure raises the code alone (the driver's conditions
  // stay in the area).
  int FetchColumnValue(int32_t i, CTavValue* value);
  // Stores the delivered value of column i into a variable through a
  // temporary binding: the store's result. 0x070B while mColumnBinds
  // exists (the columns are delivered through their bindings); 1799 when
  // the column has no delivered value.
  int GetColumnVar(int32_t i, void* address, int16_t* indicator, int32_t length, int32_t type);

  // Before an execution or cursor open: when parameters were bound, every
  // binding must have a value (else 1796) and every variable is read into
  // its value (a variable binding without address: 1793). 1; a failure is
  // raised again (0 when the raise returns). Nothing is checked when no
  // parameter was ever bound. Does not clear the area.
  int SendParams();

  CTavVarBindArray* mParamBinds = nullptr;   // owned; one entry per parameter
  CTavVarBindArray* mColumnBinds = nullptr;  // owned; one entry per result column

 protected:
  // Deletes both binding arrays (a new text has new parameters and columns).
  void DropBindings();
  // Number of parameter / result-column descriptors in the area, 0 when it
  // holds none; raises nothing.
  int32_t ParamDescCount() const;
  int32_t ColumnDescCount() const;
  // Body of GetColumnData (sizeOnly 0) and GetColumnDataSize (sizeOnly 1)
  // for statements and cursors: the index is checked (1801), then `handle`
  // and the proxy must exist (else `missing` is posted and raised); answers
  // the bytes copied or the size, 0 for a private native value. Raises the
  // code alone on failure and answers 0.
  int32_t ReadColumnData(int32_t i, void* buffer, int32_t offset, int32_t size, int sizeOnly, TavDrvHandle handle,
                         TavConditionCode missing);

 private:
  int BindParamAt(int32_t i, void* address, int16_t* indicator, int32_t length, int32_t type, CTavValue* value,
                  bool byValue);
  int BindParamNamed(const CTavIdent& name, void* address, int16_t* indicator, int32_t length, int32_t type,
                     CTavValue* value, bool byValue);
  int BindColumnAt(int32_t i, void* address, int16_t* indicator, int32_t length, int32_t type, CTavValue* value,
                   bool byValue);
  // Body of GetColumnValue / FetchColumnValue: 1 stored, 0 no value.
  int AssignColumn(int32_t i, CTavValue* value);
};

// An ordinary SQL statement: prepared on a session's connection (request
// 7), executed (9), freed (10), or executed immediately (4). The statement
// owns a clone of the session's proxy from its first successful prepare and
// refers to the session only through the copied connection handle.
class CTavSqlStmt : public CTavClientStmt {
 public:
  CTavSqlStmt();
  // When a statement is prepared, frees it in the driver (codes dropped);
  // deletes the proxy clone.
  ~CTavSqlStmt() override;

  // The parameter bindings of the base, refused with 1793 (nothing bound,
  // nothing posted) while the prepared text is a cursor specification: its
  // parameters are bound through the cursor.
  int BindParamVarByName(const CTavIdent& name, void* address, int16_t* indicator, int32_t length,
                         int32_t type) override;
  int BindParamValueByName(const CTavIdent& name, CTavValue* value) override;
  int BindParamVar(int32_t i, void* address, int16_t* indicator, int32_t length, int32_t type) override;
  int BindParamValue(int32_t i, CTavValue* value) override;

  // Without a statement handle or proxy: 9728; bad index 1801.
  int32_t GetColumnData(int32_t i, void* buffer, int32_t offset, int32_t size) override;
  int32_t GetColumnDataSize(int32_t i) override;

  // Prepares `text` on the session's connection, replacing a text prepared
  // before (its bindings dropped, the driver statement freed by the proxy).
  // 1; 0 with 2051 when the session is null, unconnected or without proxy,
  // or with the driver's conditions.
  virtual int Prepare(CTavClientSession* session, const CTavUcStr& text);
  // Frees the prepared statement in the driver, drops the bindings and,
  // on success, the proxy clone: 1; 0 with 9728 when nothing is prepared.
  virtual int Free();
  // Sends the bound parameters (SendParams) and executes the prepared
  // statement. For a single-row SELECT every result column must be bound
  // (else 1799 before any request) and the delivered row is stored into the
  // bindings. 1; 0 with 9728 when nothing is prepared, or the conditions.
  virtual int Execute();
  // Sends `text` at once on the session's connection (request 4): the
  // proxy's result; 9728 for a null session or one without proxy (an
  // unconnected session's handle is refused by the proxy with 2051). The
  // statement's own handles are not used.
  virtual int ExecuteImmediate(CTavClientSession* session, const CTavUcStr& text);

 protected:
  // CheckReady (0 when not ready), then 1793 raised alone, nothing posted
  // (the area was just emptied), when the prepared text is a cursor
  // specification; else 1.
  int CheckNotCursorSpec();
  // Shared body of the prepares: request 7, or 8 with `interDb`.
  int PrepareOn(CTavClientSession* session, const CTavUcStr& text, bool interDb);
  // Shared body of the immediate executions: request 4, 5 or 6.
  int ExecuteOn(CTavClientSession* session, const CTavUcStr& text, int32_t request);
};

// Text in the DBMS's own command language: executed immediately only.
class CTavNativeStmt : public CTavSqlStmt {
 public:
  CTavNativeStmt() = default;
  // Leaves 40984 in the area and answers 0, raising nothing; a null session
  // or one without proxy: 9728 posted and raised.
  int Prepare(CTavClientSession* session, const CTavUcStr& text) override;
  // Leaves 40985 in the area and answers 0, raising nothing.
  int Execute() override;
  // The native execution (ExecuteNative below).
  int ExecuteImmediate(CTavClientSession* session, const CTavUcStr& text) override;
  // Sends `text` as a native statement (request 5): the proxy's result;
  // 9728 for a null session or one without proxy (an unconnected session's
  // handle is refused by the proxy with 2051).
  int ExecuteNative(CTavClientSession* session, const CTavUcStr& text);
};

// SQL that may reach tables of other environments.
class CTavInterDbStmt : public CTavSqlStmt {
 public:
  CTavInterDbStmt() = default;
  // As CTavSqlStmt::Prepare, with request 8.
  int Prepare(CTavClientSession* session, const CTavUcStr& text) override;
  // As CTavSqlStmt::ExecuteImmediate, with request 6.
  int ExecuteImmediate(CTavClientSession* session, const CTavUcStr& text) override;
};
