// KEL core: CKelResBuf, the owner of one chain of host result-buffer
// elements with a cursor on it. Every element it makes is the host's
// (newElement, buildChain) and every chain it drops goes back through
// releaseChain, so chains can be handed to the host and taken from it.
// Texts and binaries of elements are host text memory.
#pragma once

#include <cstdint>

#include "host/include/qdhost.h"
#include "kel/core/object.h"

// The value type in which an element of group code `code` is read: 1004
// stays, 1071 is 5010, 5009 is 5002, other codes from 5000 are themselves;
// otherwise by the code modulo 1000 (strings, points, reals, shorts,
// names), and any other remainder answers itself.
int KelResultTypeOf(int code);

// A deep copy of a chain (texts and binaries in new host blocks), or null
// for a null chain and when an allocation fails (the partial copy is then
// released; no record is posted).
QdResBuf* KelCopyChain(const QdResBuf* chain);

class CKelResBuf : public CKelObject {
 public:
  explicit CKelResBuf(CKelCSys* sys) : CKelObject(sys) {}
  ~CKelResBuf() override;

  // Releases the owned chain and forgets head, cursor and previous. 1.
  int Init() override;
  int isA() const override { return kKelResBuf; }
  int IsKindOf(int id) const override { return id == kKelResBuf || CKelObject::IsKindOf(id); }
  // A new wrapper owning a deep copy; null with record 2/2 when memory runs
  // out, and null (no record) for an empty wrapper.
  CKelObject* Clone() override;
  // This wrapper: 1. Else Init; a null other: 1; else owns a deep copy of
  // the other's chain (an empty chain counts as a failed copy: 0).
  int CopyFrom(CKelObject* other) override;
  void Dump() override;

  static int ResultTypeOf(int code) { return KelResultTypeOf(code); }
  static int IsStringType(int code) { return KelResultTypeOf(code) == kQdRtString; }

  // Ownership.
  int Attach(QdResBuf* chain);
  int AttachCopy(const QdResBuf* chain);
  // Forgets the chain without releasing it (its taker owns it now).
  void Reset() { mHead = mCurrent = mPrevious = nullptr; }
  // 0 head, 1 cursor, 2 the element after the cursor; other: null. The
  // cursor's questions and moves are inline: readers of a chain ask them
  // for every element.
  QdResBuf* Chain(int which) const {
    switch (which) {
      case 0: return mHead;
      case 1: return mCurrent;
      case 2: return mCurrent ? mCurrent->next : nullptr;
      default: return nullptr;
    }
  }

  // Cursor moves: 1 while the cursor is on an element.
  int Rewind() {
    mCurrent = mHead;
    mPrevious = nullptr;
    return mCurrent != nullptr;
  }
  int Next() {
    if (!mCurrent) return 0;
    mPrevious = mCurrent;
    mCurrent = mCurrent->next;
    return mCurrent != nullptr;
  }
  int Previous();
  int GoLast();
  int GoTo(int n);
  int FindType(int type) {
    if (!mCurrent) Rewind();
    while (mCurrent && mCurrent->type != type) Next();
    return mCurrent != nullptr;
  }
  int FindReal(int type, double value);
  int FindLong(int type, int32_t value);
  int FindString(int type, const char* text);
  int FindBinary(int type, const void* data, int length);
  int Count() const;
  int CurrentIndex() const;

  // The cursor's element (0, 0.0 or null without a cursor).
  int Type() const { return mCurrent ? mCurrent->type : 0; }
  int GetShort() const { return mCurrent ? mCurrent->v.sval : 0; }
  int32_t GetLong() const { return mCurrent ? mCurrent->v.lval : 0; }
  double GetReal() const { return mCurrent ? mCurrent->v.real : 0.0; }
  const char* GetString() const { return mCurrent ? mCurrent->v.str : nullptr; }
  const double* GetPoint() const { return mCurrent ? mCurrent->v.point : nullptr; }
  const int32_t* GetEName() const { return mCurrent ? mCurrent->v.name : nullptr; }
  int GetBinaryLength() const { return mCurrent ? mCurrent->v.bin.len : 0; }
  const char* GetBinaryData() const { return mCurrent ? mCurrent->v.bin.data : nullptr; }

  // Setters of the cursor's element; each first frees its old text or
  // binary. Nothing (0) without a cursor.
  int SetType(int type);
  int SetShort(int value);
  int SetLong(int32_t value);
  int SetReal(double value);
  int SetPoint(const double* point);
  int SetEName(const int32_t* name);
  // A host copy of the text (null stores an empty text); 0 when refused.
  int SetString(const char* text);
  // A host copy of `length` bytes; null data or length < 1 store nothing
  // (1). A binary longer than 32767 bytes cannot be held: record 1/1, 0.
  int SetBinary(const void* data, int length);
  int SetFromElement(const QdResBuf* element);
  int SetENames(int type, const int32_t* name);

  // Insertion (what cannot be inserted is released).
  int InsertChainAfter(QdResBuf* chain);
  int InsertChainBefore(QdResBuf* chain);
  int AppendNew(int type);
  int InsertNewBefore(int type);
  int AppendString(int type, const char* text);
  int InsertStringBefore(int type, const char* text);
  int AppendCopy(const QdResBuf* chain);
  int InsertCopyBefore(const QdResBuf* chain);
  int AppendBrace(int close) { return AppendString(kQdXdControl, close ? "}" : "{"); }
  int AppendNull() { return AppendNew(kQdRtEmpty); }
  int WrapInBraces();

  // Removal.
  int RemoveCurrent();
  int RemoveN(int n);

  // Type translation of the whole chain.
  int ToResultTypes();
  int ToXDataCodes();

 private:
  // Frees the element's text or binary and zeroes its pointer.
  static void FreeValue(QdResBuf* element);
  QdResBuf* mHead = nullptr;
  QdResBuf* mCurrent = nullptr;
  QdResBuf* mPrevious = nullptr;
};
