// KEL core: CKelDbStm, the database layer's SQL statement. It builds the
// SQL texts the module needs (reading rows of a linked table, inserting a
// row, creating and dropping a table) or takes a text the user typed,
// prepares it through a TAV client statement on the client session of the
// KEL session of its path's environment, binds key values as dynamic
// parameters (or writes them as literals when the driver cannot take their
// types), executes it and turns failures into records. Rows of a prepared
// SELECT are read through a cursor that uses the statement's client
// statement, path, key row and mode.
//
// Texts of the builders, byte for byte (T the table text, names printed by
// the identifier printer):
//   SELECT A,B FROM T FOR READ ONLY      (mode 0; mode 1 " FOR UPDATE "
//                                         and " OF " with update columns)
//   SELECT  *  FROM T WHERE K1=? AND K2=? ...
//   INSERT  INTO T VALUES  ( ?,?,? )
//   SELECT  *  INTO :A_0,:A_1 FROM T WHERE K1=? AND K2 IS NULL
//   CREATE  TABLE T (A INTEGER,B CHARACTER(10))
//   DROP  TABLE T RESTRICT
//
// Preparing (or running at once) any statement but COMMIT, ROLLBACK and
// the SET statements marks the session's work open; running COMMIT or
// ROLLBACK marks it closed.
#pragma once

#include <cstdint>
#include <string>

#include "kel/core/object.h"

class CKelColDsc;
class CKelDbRow;
class CKelDbSession;
class CKelList;
class CTavSqlStmt;
class CTavUcStr;
class CTavValue;

class CKelDbStm : public CKelObject {
 public:
  explicit CKelDbStm(CKelCSys* sys) : CKelObject(sys) {}
  // Init, then the path is deleted.
  ~CKelDbStm() override;

  // Deletes the client statement and the text; no key row, mode -1; the
  // path stays. 1.
  int Init() override;
  int isA() const override { return kKelDbStm; }
  int IsKindOf(int id) const override { return id == kKelDbStm; }
  // "\nCKelDbStm--> [%s]" with at most 255 bytes of the text.
  void Dump() override;
  // Slot 8: a statement text as typed (host text) and a new client
  // statement; 0 without path.
  virtual int SetText(const char* text);

  // The path whose environment names the session (a copy is kept). 1, or
  // 0 with 2/2.
  int SetPath(const CKelPath* path);

  // The builders (table: an SQL table name made from a path, host text;
  // columns and update columns: CKelLists of CKelColDsc, may be null). Each
  // needs its path; BuildSelect and BuildInsert also the connected session
  // of the path's environment. A failure after the start leaves the
  // statement empty (Init). 1 or 0.
  int BuildSelect(const char* table, CKelDbRow* keyRow, CKelList* columns, int mode, CKelList* updateColumns);
  int BuildSelectWhere(const char* table, const char* condition, CKelList* columns, int mode,
                       CKelList* updateColumns);
  // Prepared with parameters and every column's value bound (the caller
  // then executes it), or, when the driver cannot take the row's types as
  // parameters, run at once with the values as literals (not to be run
  // again: CanBindRow tells which).
  int BuildInsert(const char* table, CKelDbRow* row);
  // A single-row SELECT into the target row's values: the non-NULL key
  // values bound to the parameters, the target's values to the result
  // columns. A column list must have the target's column count (else 0
  // without a record).
  int BuildSelectInto(const char* table, CKelDbRow* target, CKelDbRow* keyRow, CKelList* columns);
  // Every column's name and type; a column without a type ends with 0.
  int BuildCreateTable(const char* table, CKelList* columns);
  int BuildDropTable(const char* table);

  // Prepares the text on the session's client session. A refusal leaves
  // the driver's conditions and 5/501 (some record held has an odd code)
  // or 5/502 with the environment (1031), the text (1028) and the error
  // position (1029). 0 without text, session or client statement (no
  // record).
  int Prepare();
  // Executes the prepared statement; a failure adds 5/503 with 1031 and
  // 1028.
  int Execute();
  // Runs the text at once / as a native command (5/503 on failure of the
  // native one).
  int ExecuteImmediate();
  int ExecuteNative();

  // -1 without client statement.
  int32_t ParamCount();
  // Binds a value object (not owned, must outlive the binding) to
  // parameter i. 1 or 0.
  int BindParam(int32_t i, CTavValue* value);
  // The statement code of the last request (0 without client statement).
  int32_t StatementKind();
  int32_t RowCount();
  int32_t ColumnCount();
  // A new descriptor of result column i (the caller owns it), or null.
  CKelColDsc* ColumnDesc(int32_t i);
  // Where the driver's parser stopped; -1 without client statement.
  int32_t ErrorPosition();
  // The text as host text in a new host text block (the caller frees it
  // with KelTextFree); null without text.
  char* TextCopy();
  // The session's capability test; -1 without path or session.
  int TestCapability(uint32_t mask);
  // A new row laid out like the result columns (the caller owns it).
  CKelDbRow* MakeResultRow();

  // The connected session of the path's environment, or null.
  CKelDbSession* Session();
  CKelPath* Path() const { return mPath; }
  const CTavUcStr* Text() const { return mText; }
  CTavSqlStmt* Client() const { return mStmt; }
  CKelDbRow* KeyRow() const { return mKeyRow; }
  int Mode() const { return mMode; }

 private:
  // Init, a path check and a new text and client statement; 0 on failure.
  int Start();
  // The text built so far becomes the statement's; Init on failure.
  int Finish(bool ok);
  // Marks the session's work open unless `kind` is COMMIT, ROLLBACK or a
  // SET statement; marks it closed after running COMMIT or ROLLBACK.
  void ApplyKind(int32_t kind, bool ran);
  // The 5/code record with the environment, the text and (when asked) the
  // error position.
  void PostStatementError(int code, bool position);

  CKelPath* mPath = nullptr;      // owned
  CTavUcStr* mText = nullptr;     // owned
  CTavSqlStmt* mStmt = nullptr;   // owned
  CKelDbRow* mKeyRow = nullptr;   // not owned
  int mMode = -1;
};

// The text with the password of every server name "env/user/password"
// after an "@" (delimited or not) replaced by "****"; string literals and
// the rest of the text unchanged. What the module shows or records of a
// statement text goes through it. Null: the empty text.
std::string KelMaskServerPasswords(const char* text);
