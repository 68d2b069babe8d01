// KEL links: the records KEL keeps in a drawing's extended data, and the
// packed key block of a link record. Current layout (application
// "RADIRURID2"): on an entity a 1071 record counter and link records
// {1071 number, 1070 names flag, 1000 LPN, 1004 key chunks, 1071 link
// word, 1000 names} in braces, newest first; on an LPN table record one DO
// record (1000 full path, then per key column its descriptor). Older
// layout ("VORTKEL"): one link record per entity, read and never written.
//
// Record objects are scratch objects: the drawing-side system object keeps
// one of each class and hands it out again on every request, so a caller
// takes what it needs before it asks again. Every reader walks only the
// chain it is given and only the bytes the pack holds.
#pragma once

#include <cstdint>
#include <string>

#include "host/include/qdhost.h"
#include "kel/core/buffer.h"
#include "kel/core/object.h"

class CKelColDsc;
class CKelList;
class CKelPath;
class CKelResBuf;

// The packed key values of one link: reals 8 bytes, longs 4, texts with
// their zero byte, in key column order. mUsed says how many bytes of the
// buffer hold values; every walk stops there.
class CKelDPack : public CKelBuffer {
 public:
  explicit CKelDPack(CKelCSys* sys) : CKelBuffer(sys) {}

  // Used length 0 (the bytes stay). 1.
  int Init() override;
  int isA() const override { return kKelDPack; }
  int IsKindOf(int id) const override { return id == 33 || CKelBuffer::IsKindOf(id); }
  void Dump() override;
  // The buffer's copy; the used length becomes the copied size.
  int CopyBytes(CKelBuffer* other) override;
  // The buffer's reader; the used length becomes the bytes read.
  int FromResBuf(CKelResBuf* resbuf) override;

  int32_t Used() const { return mUsed; }
  // Stores `n` bytes as the whole content (the used length n). 1, or 0
  // after 2/2.
  int SetBytes(const void* bytes, int32_t n);
  // Appends the key value block to `resbuf` as 1004 chunks of at most 127
  // bytes: each column's value taken by its result type, texts converted
  // to host text through the column's character set (the active one when
  // it names none), through `work`. 1, or 0 when a column has another
  // type (1/1), a value is cut by the used length (1/1), the values end
  // before the columns, or nothing would be written.
  int WriteXData(CKelResBuf* resbuf, CKelList* keys, CKelBuffer* work);
  // The values as a result chain (5001, 5005, 5010 by column), read only
  // within the used length.
  int UnpackUsed(CKelResBuf* resbuf, CKelList* keys);

 private:
  int32_t mUsed = 0;
};

// The root of the four record classes. Base defaults answer 0 or null.
class CKelDRecord : public CKelObject {
 public:
  explicit CKelDRecord(CKelCSys* sys) : CKelObject(sys) {}

  int Init() override { return 0; }
  int isA() const override { return kKelDPack; }
  int IsKindOf(int id) const override { return id == kKelDPack; }

  // Reads the record from the current element of `chain`; `host` is the
  // object that carries it. 1, or 0 with records posted.
  virtual int Read(CKelResBuf* chain, QdDbObject* host);
  // A new chain holding the record, the caller's; null on failure.
  virtual CKelResBuf* Write();
  virtual int32_t Number();
  virtual CKelPath* Path();
  virtual CKelDPack* Pack();
  virtual CKelStrList* Names();
  virtual CKelList* Keys();
  virtual const char* LpnName();
  virtual void ObjectId(uint32_t* out);
  virtual void OwnerId(uint32_t* out);
  virtual int SetLpnName(const char* text);
  virtual int SetKeys(CKelList* list);
  virtual int SetFrom(CKelObject* object);
  virtual int SetPath(CKelPath* path);
  virtual int SetNumber(int32_t n);
  virtual int SetObjectId(uint32_t id);
  virtual int SetOwnerId(uint32_t id);

  // A new host chain: 1001 `appName`, then the record's Write chain. Null
  // (nothing left allocated) when the element cannot be made (2/2) or the
  // record cannot be written. The caller releases it.
  QdResBuf* MakeXData(const char* appName);
};

class CKelDVM2LinkRecord : public CKelDRecord {
 public:
  explicit CKelDVM2LinkRecord(CKelCSys* sys) : CKelDRecord(sys) {}
  ~CKelDVM2LinkRecord() override;

  // Makes the owned parts when missing and Inits them; clears object id,
  // owner id, link word and key list; keeps the number. 0 when a part
  // cannot be made.
  int Init() override;
  int isA() const override { return kKelDVM2LinkRecord; }
  int IsKindOf(int id) const override { return id == kKelDVM2LinkRecord || CKelDRecord::IsKindOf(id); }
  void Dump() override;

  int Read(CKelResBuf* chain, QdDbObject* host) override;
  CKelResBuf* Write() override;
  int32_t Number() override { return mNumber; }
  CKelPath* Path() override { return mPath; }
  CKelDPack* Pack() override { return mPack; }
  CKelStrList* Names() override;
  CKelList* Keys() override { return mKeys; }
  void ObjectId(uint32_t* out) override;
  void OwnerId(uint32_t* out) override;
  int SetKeys(CKelList* list) override;
  int SetFrom(CKelObject* object) override;
  int SetPath(CKelPath* path) override;
  int SetNumber(int32_t n) override;
  int SetObjectId(uint32_t id) override;
  int SetOwnerId(uint32_t id) override;

  uint32_t GetLinkWord() const { return mLinkWord; }
  void SetLinkWord(uint32_t word) { mLinkWord = word; }

 protected:
  // Makes path, pack, name list and work buffer when missing; false
  // after 2/2.
  bool MakeParts();
  // Sets the owner and object ids from the entity that carries the record.
  void TakeIds(QdDbObject* host, bool objectToo);
  int32_t mNumber = -2;
  CKelPath* mPath = nullptr;
  CKelDPack* mPack = nullptr;
  CKelStrList* mNames = nullptr;
  uint32_t mObjectId = 0;
  uint32_t mOwnerId = 0;
  uint32_t mLinkWord = 0;
  CKelList* mKeys = nullptr;  // borrowed here; owned by the older layout
  CKelBuffer* mWork = nullptr;

 private:
  // The LPN item of a record: CKelPath::ReadXData. While a block scan
  // reads record after record (mostly naming the same LPN), the last LPN
  // text read and the name it gave are kept, and an equal text under the
  // same active character set gives that name without being converted
  // and checked again; only for the scan it was read in (CKelDSys's scan
  // stamp), as the conversion and the check depend on the character set
  // and the host.
  int ReadLpnName(CKelResBuf* chain);
  uint64_t mKeptScan = 0;
  std::string mKeptText, mKeptPath;
  const void* mKeptSet = nullptr;
};

class CKelDVM1LinkRecord : public CKelDVM2LinkRecord {
 public:
  explicit CKelDVM1LinkRecord(CKelCSys* sys) : CKelDVM2LinkRecord(sys) {}
  ~CKelDVM1LinkRecord() override;

  // The base Init, then the owned key list made or kept (it survives
  // reads of the same path).
  int Init() override;
  int isA() const override { return kKelDVM1LinkRecord; }
  int IsKindOf(int id) const override { return id == kKelDVM1LinkRecord || CKelDVM2LinkRecord::IsKindOf(id); }
  void Dump() override;
  int Read(CKelResBuf* chain, QdDbObject* host) override;
  // The key values as a result chain (not stored data).
  CKelResBuf* Write() override;
  int SetKeys(CKelList* list) override;

 private:
  CKelList* mOwnedKeys = nullptr;
};

class CKelDVM2DORecord : public CKelDRecord {
 public:
  explicit CKelDVM2DORecord(CKelCSys* sys) : CKelDRecord(sys) {}
  ~CKelDVM2DORecord() override;

  int Init() override;
  int isA() const override { return kKelDVM2DORecord; }
  int IsKindOf(int id) const override { return id == kKelDVM2DORecord || CKelDRecord::IsKindOf(id); }
  void Dump() override;
  int Read(CKelResBuf* chain, QdDbObject* host) override;
  CKelResBuf* Write() override;
  CKelPath* Path() override { return mPath; }
  CKelList* Keys() override { return mKeys; }
  const char* LpnName() override;
  int SetLpnName(const char* text) override;
  int SetKeys(CKelList* list) override;
  int SetPath(CKelPath* path) override;

 protected:
  // Makes path and key list when missing; false after 2/2.
  bool MakeParts();
  // Appends one key descriptor read from the chain (the full form, or a
  // name only); 0 when it cannot be made, read or appended.
  int ReadKey(CKelResBuf* chain, bool nameOnly);
  // Rewinds the chain, Inits the record and steps over a leading -3; 0
  // for a null chain (1/1) or a failed Init.
  int BeginRead(CKelResBuf* chain);
  CKelPath* mPath = nullptr;
  CKelList* mKeys = nullptr;
};

class CKelDVM1DORecord : public CKelDVM2DORecord {
 public:
  explicit CKelDVM1DORecord(CKelCSys* sys) : CKelDVM2DORecord(sys) {}

  int Init() override { return CKelDVM2DORecord::Init(); }
  int isA() const override { return kKelDVM1DORecord; }
  int IsKindOf(int id) const override { return id == kKelDVM1DORecord || CKelDVM2DORecord::IsKindOf(id); }
  void Dump() override;
  int Read(CKelResBuf* chain, QdDbObject* host) override;
  // An empty chain: the older layout is never written.
  CKelResBuf* Write() override;
};
