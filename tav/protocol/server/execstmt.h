// Driver framework: the server statement and cursor bases that the driver
// server addresses by handle, and the library's statement object, which
// compiles a syntax tree into executable nodes and runs them.
#pragma once

#include <cstdint>

#include "tav/protocol/server/dbms.h"
#include "tav/sql/eval/rowsrc.h"
#include "tav/sql/parse/stmtcodes.h"
#include "tav/values/ident.h"

class CTavIdent;
class CTavList;
class CTavNode;
class CTavNodeStmt;
class CTavSession;
class CTavSrvCursor;


// A prepared statement of a client, as the driver server sees it.
class CTavSrvStmt : public CTavDbmsObject {
 public:
  CTavSrvStmt() = default;
  ~CTavSrvStmt() override = default;
  int32_t Kind() override { return kTavObjStatement; }
  virtual int PrepareTree(CTavNode* tree);   // 40975
  virtual int Prepare(const CTavUcStr* text);  // 40975
  virtual int Execute();                      // 40975
  virtual int AllocCursor(CTavSrvCursor** cursor, const CTavIdent* name, int32_t scroll,
                          int32_t insensitive);  // 40975

  CTavDbms* Connection() const { return mConnection; }
  void SetConnection(CTavDbms* connection) { mConnection = connection; }
  int32_t InterDb() const { return mInterDb; }
  void SetInterDb(int32_t flag) { mInterDb = flag; }

 private:
  CTavDbms* mConnection = nullptr;
  int32_t mInterDb = 0;
};

// A declared cursor of a client. The defaults answer 0 without raising.
class CTavSrvCursor : public CTavDbmsObject {
 public:
  CTavSrvCursor() = default;
  ~CTavSrvCursor() override = default;
  int32_t Kind() override { return kTavObjCursor; }
  virtual int Open() { return 0; }
  virtual int Close() { return 0; }
  // Orientations 1 NEXT, 2 PRIOR, 3 FIRST, 4 LAST, 5 ABSOLUTE, 6 RELATIVE.
  virtual int Fetch(int32_t orientation, int32_t offset) {
    (void)orientation;
    (void)offset;
    return 0;
  }
  // 1 while open (the library cursor answers it; the base knows nothing).
  virtual int IsOpen() { return 0; }
  // The cursor's name; the base has none.
  virtual const CTavIdent* Name() { return nullptr; }

  // Read-ahead. 1 when NEXT fetches may run ahead of the client, a batch of
  // them per request: the cursor's current row matters to nothing between
  // fetches but a positioned change and another orientation, before which
  // it follows Rewind (or which it refuses without moving), and no read
  // takes a lock for a change to come. The default: 0.
  virtual int ReadsAhead() { return 0; }
  // The place after the last fetch (or the open), for Rewind: 1; 0 when the
  // cursor cannot mark it (the base), and then it is read no further ahead.
  virtual int AheadMark(TavCursorMark* mark) {
    (void)mark;
    return 0;
  }
  // Puts the cursor back at a place marked since the last ForgetMarks, as
  // if the fetches after it had not run (the rows the client did not read
  // are given back, and read again by the next fetch); a closed cursor
  // takes the place's position state, for the questions after the close.
  // 1 when done; 0 when the cursor cannot (the base), which leaves it where
  // it is.
  virtual int Rewind(const TavCursorMark& mark) {
    (void)mark;
    return 0;
  }
  // Marks before now are needed no more.
  virtual void ForgetMarks() {}
};

// The library's statement object.
class CTavExecStmt : public CTavSrvStmt {
 public:
  explicit CTavExecStmt(CTavSession* session);
  CTavExecStmt(const CTavExecStmt&) = delete;
  CTavExecStmt& operator=(const CTavExecStmt&) = delete;
  // Deletes the tree and the executable node, unlinks the parameters,
  // destroys the row-source tables, the lists and the cursors.
  ~CTavExecStmt() override;

  // Answers 0 (failure) for every code without writing the value.
  int GetInfo(int32_t code, int32_t* value) override;

  // Parses `text` (40972 when the parser gives no tree), then as
  // PrepareParsed.
  int Prepare(const CTavUcStr* text) override;
  // Takes a parsed statement tree (owned from now on): begins a transaction
  // for a data or schema statement, then keeps the tree's Prepare result.
  // Posts unless posted and raises again on failure (the tree is kept).
  int PrepareParsed(CTavNodeStmt* tree);
  // Runs the prepared statement (070A, 0703 and the statement bracket).
  int Execute() override;
  // Declares a cursor on a prepared cursor specification (40971, 070A,
  // 0705, 3400): a new CTavExecCursor owned by this statement, with its own
  // statement object and its own compiled query.
  int AllocCursor(CTavSrvCursor** cursor, const CTavIdent* name, int32_t scroll,
                  int32_t insensitive) override;
  // Every parameter node takes its value from the current request.
  void LoadParameters();
  // 1 when one of this statement's cursors is open.
  int HasOpenCursor();

  CTavSession* Session() const { return mSession; }
  CTavList* Cursors() const { return mCursors; }
  CTavNodeStmt* Tree() const { return mTree; }
  CTavNode* Prepared() const { return mPrepared; }
  CTavRowSrcArray& WorkingSources() { return mWorking; }
  CTavRowSrcArray& PreparedSources() { return mPreparedSources; }
  // The FROM nodes of the query blocks being compiled, innermost first; the
  // list never owns them (entries are detached, never cleared).
  CTavList* Scopes() const { return mScopes; }
  // The compiled parameter nodes, not owned.
  CTavList* Parameters() const { return mParameters; }
  // Counts the runs of the statement: each execution and each cursor open
  // begins one. What a node keeps for a run (the result of an uncorrelated
  // subquery) is valid only while the number is unchanged.
  uint32_t RunNumber() const { return mRun; }
  void BeginRun() { ++mRun; }

 private:
  CTavSession* mSession;
  CTavList* mCursors;
  CTavNodeStmt* mTree = nullptr;
  CTavNode* mPrepared = nullptr;
  CTavRowSrcArray mWorking;
  CTavList* mScopes;
  CTavList* mParameters;
  CTavRowSrcArray mPreparedSources;
  uint32_t mRun = 1;
};

class CTavNodeCursorSpecExec;

// A declared cursor of the library: its run-time cursor runs on the row
// sources of its own statement object; the owning statement holds the
// parameters.
class CTavExecCursor : public CTavSrvCursor {
 public:
  explicit CTavExecCursor(CTavExecStmt* owner);
  CTavExecCursor(const CTavExecCursor&) = delete;
  CTavExecCursor& operator=(const CTavExecCursor&) = delete;
  // Closes an open run-time cursor (conditions dropped), then deletes the
  // run-time cursor and the own statement.
  ~CTavExecCursor() override;

  // Codes 2-6: open, insensitive, scroll, position state, updatable.
  int GetInfo(int32_t code, int32_t* value) override;
  int Open() override;
  int Close() override;
  int Fetch(int32_t orientation, int32_t offset) override;
  int IsOpen() override;
  int IsUpdatable();
  // A cursor not declared FOR UPDATE, that no positioned statement named
  // and that can come back to its places reads ahead
  // (CTavNodeCursorSpecExec::ReadsAhead); its marks are the run-time
  // cursor's, taken in the cursor's own context.
  int ReadsAhead() override;
  // A positioned DELETE or UPDATE prepared or run on the cursor: it fetches
  // one row per exchange from then on.
  void NamedByPositioned() { mNamedByPositioned = true; }
  int AheadMark(TavCursorMark* mark) override;
  int Rewind(const TavCursorMark& mark) override;
  void ForgetMarks() override;
  const CTavIdent* Name() override { return &mName; }
  void SetName(const CTavIdent& name) { mName = name; }

  CTavNodeCursorSpecExec* Runtime() const { return mRuntime; }
  // Takes ownership (the one held before is deleted).
  void SetRuntime(CTavNodeCursorSpecExec* runtime);
  // Gives up the run-time cursor without deleting it (the internal cursors
  // of searched statements are lent for one call).
  CTavNodeCursorSpecExec* DetachRuntime();
  CTavExecStmt* OwnStatement() const { return mOwn; }
  // Takes ownership (the one held before is deleted).
  void SetOwnStatement(CTavExecStmt* statement);
  CTavExecStmt* Owner() const { return mOwner; }

 private:
  CTavIdent mName;
  CTavNodeCursorSpecExec* mRuntime = nullptr;
  CTavExecStmt* mOwn = nullptr;
  CTavExecStmt* mOwner;
  bool mNamedByPositioned = false;
};

// Posts `code` into the thread's diagnostics area unless the area's most
// recent condition carries it already, then raises it again.
int TavPostUnlessPosted(uint32_t code);
