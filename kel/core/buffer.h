// KEL core: CKelBuffer, a growable byte buffer with its result-buffer
// forms (packed key values and link data of the drawing are kept in
// classes derived from it), and CKelStrList, an ordered list of texts kept
// back to back, each ending in NUL, in one such buffer (the base of paths
// and of the module's short lists of names). Bytes live in the host's
// table family.
//
// Packed buffers are read from drawings: every reader stays inside mSize,
// and a text without its NUL or a number cut by the end fails with 1/1.
#pragma once

#include <cstdint>

#include "kel/core/object.h"

class CKelResBuf;
class CKelList;

class CKelBuffer : public CKelObject {
 public:
  explicit CKelBuffer(CKelCSys* sys) : CKelObject(sys) {}
  ~CKelBuffer() override;

  // Frees the data; size 0. 1.
  int Init() override;
  int isA() const override { return kKelBuffer; }
  int IsKindOf(int id) const override { return id == kKelBuffer || CKelObject::IsKindOf(id); }
  void Dump() override {}

  // `size` bytes, the first 0 (the old data freed). size < 1: 1/1, 0; no
  // memory: 2/2, 0 and the old data kept.
  virtual int Allocate(int32_t size);
  // At least `size` bytes, the old bytes kept; no memory: 2/2, 0, unchanged.
  virtual int Grow(int32_t size);
  virtual int IsAllocated() const { return mData && mSize >= 1; }
  // Copies all bytes of another buffer (one without data empties this).
  virtual int CopyBytes(CKelBuffer* other);
  // Fills from offset 0 with the values of the elements from the cursor
  // on (texts with NUL, reals, longs, binaries); stops at a 1002 element,
  // which stays the cursor; after a 1004 only 1004s are read. The bytes
  // read, or 0 on failure.
  virtual int FromResBuf(CKelResBuf* resbuf);
  // Appends all mSize bytes as 1004 elements of at most 127 bytes.
  virtual int ToResBuf(CKelResBuf* resbuf);
  // The same for the first `n` bytes (n at most mSize).
  int BytesToResBuf(CKelResBuf* resbuf, int32_t n);
  virtual int IsValid() const { return IsAllocated(); }

  // Fills this buffer from the packed `source`, one value per column
  // descriptor of `columns`: reals 8 bytes, longs 4, texts converted to
  // their stored key form (flag 1, tagged with the column's character set)
  // or back (flag 0). 1 when the columns are exhausted, 0 when the source
  // is exhausted first or on any failure. *used (when given) receives the
  // bytes written: the buffer may be larger than the values it holds.
  int ConvertKeyValues(const CKelBuffer* source, CKelList* columns, int flag, int32_t* used = nullptr);
  // The same from the first `size` bytes at `source` (none past them read).
  int ConvertKeyBytes(const char* source, int32_t size, CKelList* columns, int flag, int32_t* used = nullptr);
  // The key values in stored form, through `work`, appended as binaries:
  // exactly the converted bytes, whatever `work` held or could hold before.
  int KeyValuesToResBuf(CKelResBuf* resbuf, CKelList* columns, CKelBuffer* work);
  // One element per column (its result type) with the value read from the
  // buffer; 1/1 and 0 for a column that is no descriptor, of another type,
  // or a buffer shorter than the values.
  int UnpackToResBuf(CKelResBuf* resbuf, CKelList* columns);

  int32_t Size() const { return mSize; }
  const char* Data() const { return mData; }
  char* Data() { return mData; }

 protected:
  // Frees the data and sets the size 0.
  void FreeData();
  // Called before this buffer's own operations change its bytes.
  virtual void BytesChanging() {}
  int32_t mSize = 0;
  char* mData = nullptr;
};

class CKelStrList : public CKelBuffer {
 public:
  explicit CKelStrList(CKelCSys* sys) : CKelBuffer(sys) {}

  int Init() override;
  int isA() const override { return kKelStrList; }
  int IsKindOf(int id) const override { return id == kKelStrList || CKelBuffer::IsKindOf(id); }
  // A copy by CopyBytes; no memory: 2/2, null.
  CKelObject* Clone() override;
  // -2 for another class; else texts pairwise by bytes, the shorter list
  // first.
  int Compare(CKelObject* other) override;
  // Another string list's used length and bytes; 0 for any other buffer.
  int CopyBytes(CKelBuffer* other) override;
  // Used length 0 (the data kept). 1.
  virtual int Clear();

  // Byte offset of text i; -1 without data, for i < 0 or fewer texts.
  int32_t Offset(int i) const;
  // Writes text i and drops the texts after it (i = Count() appends). 0
  // for a null text and for i beyond Count().
  int SetAt(int i, const char* text);
  const char* At(int i) const;
  int Count() const;
  int FindLast(const char* text) const;
  int32_t Used() const { return mUsed; }
  // The list made of `used` bytes of texts back to back, each with its NUL
  // (what Used() and the bytes of a list give); the buffer grows only when
  // they do not fit. 0 for a negative size or missing bytes, and when the
  // buffer cannot grow (2/2).
  int SetUsedBytes(const char* bytes, int32_t used);

  // Rebuilds the list from the text elements from the cursor on (1000 and
  // 5005; convert 1: from host text); a 1002 ends reading and stays the
  // cursor. The used length, 0 on failure.
  int ReadResBuf(CKelResBuf* resbuf, int convert);
  // One element per text: 1000 in host text when convert, else 5005.
  int ToResBuf(CKelResBuf* resbuf, int convert);
  using CKelBuffer::ToResBuf;
  // The names of a list of column descriptors as texts 0, 1, 2, ...
  int FromColumnNames(CKelList* list);
  // One new name-carrying descriptor per text (page size 10), or null.
  CKelList* ToColumnList();

 protected:
  int32_t mUsed = 0;
};
