// KEL links: CKelLinkMgr, the one link manager of a system object: the
// link tables, the list of the LPNs known for the open drawing, the data of
// check mode and four statistics counters. This file holds its lifecycle,
// the LPN registry (finding, creating, renaming, renewing, listing and
// dropping LPNs, queries over every LPN under a DO path) and the counters;
// the rows' link operations are in rowlinks.cpp.
//
// kel_core does not link this library: the system object makes its link
// manager through the hooks KelInstallLinkManager installs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kel/links/linktables.h"

class CKelColDsc;
class CKelCRoot;
class CKelDEntSel;
class CKelDRecord;
class CKelKeyBuf;
class CKelDDatabase;
class CKelLPN;
class CKelLinkSet;
class CKelList;
class CKelPath;
class CKelStrList;

// Installs the maker of the system object's link manager (idempotent).
void KelInstallLinkManager();

// The ids of a set as they stand, for walks that change the set.
std::vector<int32_t> KelIdsOf(CKelLinkTables* tables, int32_t set);
// A record (9, code, group/message) about a drawing object: its handle
// first, as item 1032 (no handle for id 0).
void KelPostAbout(CKelObject* o, uint32_t id, int code, int group, int message, bool warning);

// Test-only: sees each drawing event the link managers receive, in order,
// before it is handled (null stops it).
using KelDrawingEventObserver = void (*)(void* context, uint32_t block, int kind);
void KelObserveDrawingEvents(KelDrawingEventObserver observer, void* context);

// The mask of the LPN states every registry search uses.
inline constexpr int32_t kKelLpnMask = 29;

class CKelLinkMgr : public CKelLinkTables {
 public:
  // The counters, in the order Counters answers them.
  enum { kAdded = 0, kPresent = 1, kRemoved = 2, kChanged = 3 };

  explicit CKelLinkMgr(CKelCSys* sys) : CKelLinkTables(sys) {}
  // Mode 0x20, the LPN list and check names deleted, then the tables.
  ~CKelLinkMgr() override;

  // 1 at once when ready; else the tables, the six reserved sets (ids 0 to
  // 5), the LPN list and the check names; counters zeroed, mode 0.
  int Init() override;
  int isA() const override { return kKelLinkMgr; }
  int IsKindOf(int id) const override { return id == kKelLinkMgr || id == kKelLinkTables; }
  void Dump() override {}

  int IsReady() const { return CKelLinkTables::IsReady() && mLpns; }
  // Empties everything (mode 0x20 stays); answers whether it was ready.
  int Clear();
  // Clear, then Init again: the answer of Init.
  int Reset();

  // op 1 zeroes, 2 added, 3 already present, 5 removed, 4 changed; the
  // four counters.
  int32_t* Counters(int op);
  int ModeIs(int bits) const { return mMode == bits || (mMode & bits) ? 1 : 0; }

  // ---- the LPN registry ----
  CKelLPN* SearchLpns(CKelPath* path, int32_t mask, int32_t* position, CKelList* list);
  CKelLPN* FindLpn(CKelPath* path, int32_t mask, CKelList* list);
  // The registered LPN; the key column list belongs to it when a new one
  // was made (else it stays the caller's). Null on failure. `recordId`:
  // the LPN table record of an LPN read from the drawing.
  CKelLPN* CreateLpn(CKelPath* path, CKelList* keys, CKelPath* tableNode, uint32_t recordId = 0);
  int RenameLpn(CKelPath* oldPath, CKelPath* newPath, int withRows);
  int CheckKeyColumns(CKelPath* path, CKelList* keys);
  // 1 when the LPN was renewed: the new LPN owns `keys`. 0 on any failure:
  // `keys` is then the caller's.
  int RenewLpn(CKelPath* path, CKelList* keys);
  int DropLpns(CKelPath* path);
  CKelList* ListDoPaths(CKelPath* path, int level);
  CKelList* ListKeyColumns(CKelPath* path);
  int GetDoStatus(CKelPath* path, CKelList* keys);
  int IsDisplayedColumn(CKelPath* path, CKelColDsc* column);
  CKelLinkSet* GetLinksOfPath(CKelPath* path);
  int32_t CountLinks(CKelPath* path);
  int AnyLinks(CKelPath* path, int mode, uint32_t block);
  int IsPathUpdatable(CKelPath* path, int mode, int report);
  CKelDEntSel* SelectObjectsOfPath(CKelPath* path);
  int WriteLpns();
  // The LPN of every path into `target`; `force` 1 also writes an LPN that
  // has no record of its own here (a copy into another drawing).
  int WriteLpnsOf(CKelList* paths, CKelDDatabase* target, int force = 0);
  int RestoreErasedLink(int32_t linkId);

  // ---- the operation bracket and loading (linkops.cpp) ----
  int BeginOperation();
  int Flush();
  int Rollback();
  // Each flag 1 runs that compaction: every listed LPN drops its rows
  // without a visible link (only the rows marked by the tables are
  // visited, unless the marks are unsure), the link and the set
  // compactions. 1.
  int Compact(int lpns, int links, int sets);
  int StartDrawing();
  int LoadLinkRecord(CKelDRecord* record);
  int ReadRecordsAgain(uint32_t entity, int event);
  int32_t ReadRecord(CKelDRecord* record, int32_t set, int event);

  // ---- drawing events and check mode (linkevents.cpp) ----
  // `chain` (event 3) is the host chain of the entity's data; it is
  // released here.
  int OnEntityEvent(uint32_t entity, uint32_t second, int event, QdResBuf* chain);
  int OnDrawingEvent(uint32_t block, int kind, CKelList* lpns, void* extra);
  int OnLpnRecordEvent(int event, uint32_t record);
  int EnterCheckMode(const char* prefix, uint32_t object);
  int LeaveCheckMode();
  int DropCheckLinks();

  CKelList* Lpns() const { return mLpns; }
  CKelStrList* CheckNames() const { return mCheckNames; }
  const char* CheckPrefix() const { return mCheckPrefix; }
  uint32_t GetCheckObject() const { return mCheckObject; }
  // Check mode's data as the drawing events set it (the prefix is copied).
  void SetCheckData(const char* prefix, uint32_t object) {
    mCheckPrefixText = prefix ? prefix : "";
    mCheckPrefix = prefix ? mCheckPrefixText.c_str() : nullptr;
    mCheckObject = prefix ? object : 0;
  }
  // Takes an LPN into the front of the list; 0 when it cannot be inserted.
  int InsertLpn(CKelLPN* lpn);
  // Removes an LPN from the list and deletes it.
  void RemoveLpn(CKelLPN* lpn);

 private:
  // 9/1051 when not ready; 9/1070 for a path that is missing or no path.
  bool Ready();
  bool PathArg(CKelPath* path);
  // An error of (9, code, message) carrying the LPN's name as item 1030.
  void PostNamed(int code, int message, const CKelPath* lpn);
  template <class Visit>
  void EachLpn(CKelPath* path, Visit visit);
  // A row bound to the record's LPN (step 2 of LoadLinkRecord), or null
  // after 9/1065 (with the check-mode entry for the holder).
  CKelKeyBuf* BindRecordRow(CKelDRecord* record, uint32_t holder, int32_t number);
  // FindLpn(path, kKelLpnMask) for the path of a record a scan read.
  CKelLPN* FindRecordLpn(CKelPath* path);
  // The LPN is used where a link of it was read: in the drawing itself (0)
  // or in the block brought in.
  void NoteLpnUsed(CKelLPN* lpn);
  // Converts the display blocks of the holders of set 4 and empties it.
  void ConvertDASet();
  // Steps 1 to 3 of the commit; step 4's array (null after 9/1093).
  int32_t* PrepareFlush();
  // Step 5: writes the sorted changes; step 7 the LPNs.
  void WriteChanges(const int32_t* ids);
  int FinishLpns();
  // The LPN part of Compact.
  void PruneLpnRows();
  // A copy of `lpn` without rows put first in the list, or null after
  // 2/2 and 9/1070 (37/59 or 37/60).
  CKelLPN* CopyToFront(CKelLPN* lpn, bool keepBlocks, CKelList* list);
  // 9/1051 and 9/1064 when not ready.
  bool EventReady();
  // Drawing event kinds 0/1: the LPNs of `from` used in the block go to
  // their namesakes of `to` (made when missing).
  int MoveBlockLpns(uint32_t block, CKelList* from, CKelList* to);
  int MakeBlockLocal(uint32_t block, int kind);
  int SplitCheckBlock(uint32_t block, CKelList* list);
  int SplitOwnedLinks(uint32_t block, CKelList* list);

  CKelList* mLpns = nullptr;
  CKelStrList* mCheckNames = nullptr;
  int32_t mCounters[4] = {0, 0, 0, 0};
  const char* mCheckPrefix = nullptr;
  std::string mCheckPrefixText;
  uint32_t mCheckObject = 0;
  // The LPN the last record of a scan named (a drawing's records mostly
  // name one, and the search compares paths LPN by LPN): answered again
  // only in the same scan, outside check mode, for the same path bytes,
  // while the LPN list is unchanged and the LPN's own path and state are
  // as they were.
  struct KeptLpn {
    uint64_t scan = 0, listStamp = 0;
    int32_t attr = 0;
    CKelLPN* lpn = nullptr;
    const CKelPath* otherForm = nullptr;
    std::string path, lpnPath;
  } mKeptLpn;
};
