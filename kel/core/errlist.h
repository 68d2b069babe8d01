// KEL core: error records, their list, the text conversions between the
// host's and the database's character sets, and the pool of temporary
// buffers. CKelErrList is the base of the system object: every KEL object
// reaches these through its system object.
//
// A record is one condition of a TAV condition list: condition code (the
// TAV code for kind 4, else 0xE001), message text (prefix and text), and
// items: 1025 kind, 1026 code, 1027 the text, 1028 statement, 1029
// position, 1030 LPN, 1031 environment, 1032-1034 drawing names, 21-32 the
// SQL-92 items. Index 0 is the newest record. At most 100 records and the
// notice 2/4 are kept per operation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/include/qdhost.h"
#include "kel/core/object.h"
#include "tav/foundation/codes.h"
#include "tav/foundation/ucstr.h"

class CTavCondList;
class CTavClientObj;
struct CTavCharSet;

// Rows of the label table: the items shown in dumps, result lists and
// transfers, each with the number of its label (message group 1) and
// whether it holds a text.
inline constexpr int kKelLabelRows = 21;

class CKelErrList : public CKelObject {
 public:
  // An empty list (no condition list until Init).
  explicit CKelErrList(CKelCSys* sys);
  ~CKelErrList() override;

  // Creates the condition list (or empties it) and the two work strings;
  // 0 when memory runs out.
  int Init() override;
  int isA() const override { return kKelErrList; }
  int IsKindOf(int id) const override { return id == kKelErrList || CKelObject::IsKindOf(id); }
  // A new CKelErrList on the same system object holding a copy of the
  // records; null when memory runs out (no record is posted).
  CKelObject* Clone() override;
  // Re-initialises this list and copies the other's records; 0 for an
  // object that is no error list or on any failure.
  int CopyFrom(CKelObject* other) override;
  void Dump() override;
  // Slot 8: the system object's message file (null here).
  virtual CKelMsgFile* GetMsgFile() const;

  // The condition list, replaced by a new empty one (the caller owns the
  // answer; null when no new list could be made, the old one then stays).
  CTavCondList* DetachList();
  // Destroys the held list and holds `list` (owned from now). 1.
  int ReplaceList(CTavCondList* list);
  // The condition list held (may be null before Init).
  CTavCondList* Conditions() const { return mConds; }

  // Row `row` (0-20) of the label table: its item and text flag, and its
  // label text (Message(1, label)); null outside the table.
  const char* LabelAt(int row, int* item, int* isText) const;

  // Takes over TAV conditions as kind-4 records, oldest first; 0 on the
  // first failure.
  int TakeConditions(const CTavCondList* conds);
  // Takes over the conditions of a client object (session, statement or
  // cursor): as warnings when afterSuccess is 1, else as errors. A
  // condition raised while they are read is taken over instead and the
  // answer is 0.
  int TakeClientDiagnostics(CTavClientObj* object, int afterSuccess);
  // The records, oldest first, as a host chain (the caller releases it
  // with releaseChain): per record a real with the condition code, a
  // string with the message, then a short with the item number and a long
  // or a string with its value for every label-table item it holds.
  // Texts in host form. Empty list: null too; use ErrorCount to tell.
  QdResBuf* ErrorsAsResBuf();

  // Text conversions (all answer 0 on failure and raise nothing). A null
  // buffer asks for a temporary buffer (the size is then ignored); the
  // caller gives it back with ReleaseTempBuffer.
  // DBMS text (active character set) to host text ("ascii", every other
  // character as \U+XXXX).
  char* ToHostText(const char* text, char* buffer, int size);
  // Host text to the active character set; 0 when a character of the text
  // cannot be held by that set.
  char* FromHostText(const char* text, char* buffer, int size);
  // The text in upper case by the library's case table.
  char* FoldIdentifier(const char* text, char* buffer, int size);
  // Compares two DBMS texts by the named collation (null: the active one):
  // negative, 0 or positive; -1 after a TAV condition (taken over as
  // records); 0 when a text or a work string is missing.
  int CompareText(const char* a, const char* b, const char* collation);
  // The stored form of a key text: the set's name, byte 7, the text, in
  // that set; byte 7 and the text alone when the text can be written in
  // "ascii". In a temporary buffer, or 0.
  char* TagKeyText(const char* text, const char* charSetName);
  // The DBMS text of a stored form, in a temporary buffer, or 0 (an
  // unknown set name: record 2/34).
  char* UntagKeyText(const char* stored);
  // Copies saved conditions into this list, oldest first; 0 for a null
  // list or after a TAV condition (a step that did not take counts as
  // one), whose code goes to `caught` when given (0 otherwise).
  int RestoreConditions(const CTavCondList* saved, TavConditionCode* caught = nullptr);

  // A zero-filled data area of at least n + 1 bytes from the pool, or 0
  // with record 2/2.
  char* GetTempBuffer(size_t n);
  // Gives a buffer back (a pointer the pool never lent is ignored) and sets
  // the caller's pointer to null.
  void ReleaseTempBuffer(char** buffer);
  // Blocks in the pool and those of them in use (for tests and dumps).
  int TempBlocks() const;
  int TempBlocksInUse() const;

  // The record operations behind CKelObject's error operations.
  int BuildRecord(int kind, int code, const char* text, bool warning);
  int CommitRecord();
  int SetPendingText(int item, const char* text);
  int SetPendingUcText(int item, const CTavUcStr& text);
  int SetPendingInt(int item, int value);
  int RecordInt(int i, int item, int* value) const;
  int RecordText(int i, int item, char* buffer, int size) const;
  int RecordCount() const;
  int FindRecord(int kind, int code) const;
  void ClearRecords();

 protected:
  CKelErrList* ErrorTarget() const override { return const_cast<CKelErrList*>(this); }

 public:
  // Takes over a condition code raised to one of our levels as a kind-4
  // record.
  void TakeRaised(uint32_t code);

 protected:

 private:
  struct TempBlock;
  // The record being built, set into the condition list at commit.
  struct Pending {
    bool active = false;
    uint32_t code = 0;
    CTavUcStr message;
    bool has[kKelLabelRows] = {};
    CTavUcStr text[kKelLabelRows];
    int32_t value[kKelLabelRows] = {};
  };
  // Frees every block of the pool.
  void FreePool();
  // Posts the record being built; 1 or 0.
  int PostPending();
  // The narrow text of `u` in the active set, in a temporary buffer.
  char* ActiveText(const CTavUcStr& u);
  // Writes `mWork1` in `set` into the buffer or a temporary one; null
  // after a condition, whose code goes to `caught` when given.
  char* WriteWork(const CTavCharSet* set, char* buffer, int size, bool strict, TavConditionCode* caught = nullptr);

  CTavCondList* mConds = nullptr;
  CTavUcStr* mWork1 = nullptr;
  CTavUcStr* mWork2 = nullptr;
  TempBlock* mTempPool = nullptr;
  Pending mPending;
};

// The row of the label table that holds `item`, or -1.
int KelLabelRowOf(int item);
