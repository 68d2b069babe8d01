// KEL core: CKelDbCsr, the database layer's cursor. It reads the rows of a
// prepared KEL SELECT one at a time into a row buffer laid out like the
// result columns, and updates or deletes the row it stands on. Cursors of
// one session are named C1, C2, ... in the order of their declarations (a
// counter of the session); the statement's key values are bound as the
// parameters. Running off either end of the rows is a quiet end: the
// operation's records are cleared.
#pragma once

#include <cstdint>

#include "kel/core/object.h"

class CKelDbRow;
class CKelDbSession;
class CKelDbStm;
class CTavClientCursor;
class CTavDDA;

class CKelDbCsr : public CKelObject {
 public:
  explicit CKelDbCsr(CKelCSys* sys) : CKelObject(sys) {}
  // Init.
  ~CKelDbCsr() override;

  // Closes an open cursor; deletes the owned statement, the path, the row
  // buffer and the client cursor, frees the text copy; every field 0 but
  // the updatable mode, -1. 1.
  int Init() override;
  int isA() const override { return kKelDbCsr; }
  int IsKindOf(int id) const override { return id == kKelDbCsr; }
  void Dump() override {}

  // Slot 8: declares a cursor on the prepared SELECT `stm` (scroll 1: a
  // scroll cursor) and binds its key row's values (with typeCheck 1 only
  // when the session can take their types). A cursor declared and not open
  // is only bound again. With ownership 1 a successful declaration takes
  // the statement over (the cursor deletes it). 0, everything released,
  // when any step fails; a statement whose session has gone gives 2/12.
  virtual int Declare(CKelDbStm* stm, int scroll, int ownership, int typeCheck);

  // Opens the declared cursor; a refusal adds 5/504 with the environment
  // (1031) and the statement text (1028). 0 for a cursor open already.
  int Open();
  // Orientation 1 NEXT, 2 PRIOR, 3 FIRST, 4 LAST: 1 with the row in the
  // buffer. A column that cannot be loaded leaves its conditions and the
  // rest of that row NULL (the fetch still answers 1). 0 at either end of
  // the rows (every record of the operation cleared) or on failure.
  int Fetch(int orientation);
  // Closes an open cursor: the client's answer (0 when not open).
  int Close();
  // The row buffer while declared, open and on a row; else null.
  CKelDbRow* CurrentRow();
  // Whether the cursor can update (its statement's mode, or the driver's
  // answer for a typed text) and its scroll mode; 0 when not declared.
  int GetModes(int32_t* updatable, int32_t* scroll);
  // Positioned UPDATE of the row's marked columns (1 without a request when
  // none is marked); on success the row is copied into the buffer.
  int UpdateCurrent(CKelDbRow* row);
  // Positioned DELETE: the client's answer.
  int DeleteCurrent();
  // Fetches forward from the current row until the buffer equals `row`: 1
  // when found, 0 when the rows run out.
  int FindRow(CKelDbRow* row);
  int IsOpen() const;
  // The statement's text (host text, owned by the cursor), or null.
  const char* StatementText() const { return mText; }
  // The capability test of the session; -1 without path or session.
  int TestCapability(uint32_t mask);
  // The client cursor (null when not declared).
  CTavClientCursor* Client() const { return mCursor; }

 private:
  // The connected session of the cursor's (or the statement's) path; null
  // with 2/12.
  CKelDbSession* SessionOf(const CKelPath* path);
  // After a failure: CKelDbSys::NoteLost of the cursor's session.
  void NoteLost();
  // Binds the key row's values to the parameters (step 8 of Declare).
  int BindKeys(CKelDbStm* stm, CKelDbSession* session, int typeCheck);

  CKelPath* mPath = nullptr;            // owned
  CKelDbRow* mRow = nullptr;            // owned
  CTavClientCursor* mCursor = nullptr;  // owned
  CKelDbStm* mOwnedStm = nullptr;       // owned when declared with ownership
  char* mText = nullptr;                // host text memory, owned
  int32_t mOpen = 0;
  int32_t mUpdatable = 0;  // -1 after Init: unknown
  int32_t mScrollMode = 0;
  int32_t mOnRow = 0;
  // The area that catches what the column loading of a fetch posts, kept
  // for the cursor's fetches (making one per row cost more than the
  // loading itself); owned.
  CTavDDA* mPosts = nullptr;
};
