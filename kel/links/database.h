// KEL links: CKelDDatabase, the drawing side bound to one host drawing
// database: its model-space and paper-space block ids, the holder of its
// "KELLPNDictionary" entry, the one scan object that walks its KEL data,
// and (through its base) its block hierarchy. CKelDSys is one bound to the
// current drawing; a temporary one reads the drawing of an external
// reference while it is loaded.
#pragma once

#include <cstdint>

#include "host/include/qdhost.h"
#include "kel/links/hierarchy.h"

class CKelDLpnDict;
class CKelDScan;
class CKelDRecord;
class CKelObject;

// The application name of the current layout of KEL extended data.
inline constexpr const char* kKelAppName = "RADIRURID2";
// The application name of the older layout (read, never written).
inline constexpr const char* kKelOldAppName = "VORTKEL";
// The named-object dictionary entry that holds the LPN table records.
inline constexpr const char* kKelLpnDictName = "KELLPNDictionary";

// The current-space rule: paper space only when the drawing's space-mode
// flag is 0 and CVPORT is 1.
inline int KelModelSpaceRule(int cvport, int spaceMode) { return spaceMode == 0 && cvport == 1 ? 0 : 1; }

class CKelDDatabase : public CKelDBlockHierarchy {
 public:
  explicit CKelDDatabase(CKelCSys* sys) : CKelDBlockHierarchy(sys) {}
  // Deletes the holder and the scan, then the records.
  ~CKelDDatabase() override;

  // Empties the hierarchy, makes or re-initialises the dictionary holder
  // and forgets the database; 1, or 0 with the holder and scan dropped.
  int Init() override;
  int isA() const override { return kKelDDatabase; }
  int IsKindOf(int id) const override { return id == kKelDDatabase || CKelDBlockHierarchy::IsKindOf(id); }
  void Dump() override {}

  // Binds `db` and reads its block hierarchy (flag 1: an external drawing
  // leaves its paper space out). Only the hierarchy read can answer 0.
  int Attach(QdDbDatabase* db, int flag);
  // Binds `db` without reading the hierarchy. 1.
  int SetDatabase(QdDbDatabase* db);
  // Empties the hierarchy and forgets the database.
  void Clear();
  QdDbDatabase* GetDatabase() const { return mDatabase; }

  void GetModelSpaceId(uint32_t* out) const {
    if (out) *out = mModelSpaceId;
  }
  void GetPaperSpaceId(uint32_t* out) const {
    if (out) *out = mPaperSpaceId;
  }
  // Of the host's current drawing, whatever is bound.
  int IsModelSpaceCurrent() override;
  void GetCurrentSpaceId(uint32_t* out);

  int ReadBlockHierarchy(QdDbDatabase* db, int flag);
  int RegisterApplication(const char* name);

  // Scans: one scan object at a time (another class replaces it, the same
  // class is reused).
  int ScanObject(QdDbObject* obj);
  int ScanLpnDictionary();
  int ScanBlock(uint32_t blockId);
  // The next record of the current scan (a link record or a DO record),
  // null at the end; no scan: 1/1.
  CKelDRecord* NextScanItem();
  int EndScan();
  int WatchScanEntity();
  CKelDScan* CurrentScan() const { return mScan; }

  int GetLpnDictionaryId(uint32_t* out, int create);
  int StoreDORecord(CKelDRecord* record);
  int RenameLpnRecord(CKelDRecord* record, uint32_t id);
  int EraseLpnRecord(const char* name);
  int LpnRecordExists(const char* name);
  // Whether the bound database is the host's current drawing.
  int IsCurrentDrawing() const;

 protected:
  uint32_t mModelSpaceId = 0;
  uint32_t mPaperSpaceId = 0;
  QdDbDatabase* mDatabase = nullptr;
  CKelDLpnDict* mLpnDict = nullptr;
  CKelDScan* mScan = nullptr;

 private:
  // The scan of class `id`, made when the current one is of another class.
  CKelDScan* ScanOfClass(int id);
};
