// KEL commands: the user interface around link synchronisation (the
// problems a node of the environment tree finds are listed, reviewed,
// highlighted and fixed) and the confirmation before link path names are
// erased (those without links go at once, the others only when the user
// agrees). Both objects live on their caller's stack for one call.
#pragma once

#include <cstdint>
#include <vector>

#include "kel/ui/cmd.h"

class CKelCRoot;
class CKelCSynch;
class CKelDEntSel;
class CKelList;

// The entry numbers of a list selection text ("3 7 12"): the blank-
// separated whole numbers below `count`, in their order, each once;
// anything else (signs, other characters, numbers that name no entry) is
// passed over.
std::vector<int32_t> KelParseSelection(const char* text, int32_t count);

class CKelCmdSynch : public CKelCmd {
 public:
  static constexpr int kSelTextSize = 256;  // 255 characters and the NUL

  explicit CKelCmdSynch(CKelCSys* sys) : CKelCmd(sys) {}
  ~CKelCmdSynch() override;
  int isA() const override { return kKelCmdSynch; }
  int IsKindOf(int id) const override { return id == kKelCmdSynch || CKelCmd::IsKindOf(id); }
  // The node checks itself, the problems are listed, Fix fixes them all.
  // 0 when the preparation failed, else 1 or the answer of the fix.
  int Synchronize(CKelCRoot* node);

  CKelCSynch* Problems() const { return mSynch; }
  const char* SelText() const { return mSelText; }

 protected:
  // Fails without a node; the list and the selection made anew.
  int Prepare(CKelCRoot* node);
  // Rank plus one blanks and the entry's text into `out` (cut to 254).
  void EntryLine(int32_t entry, char* out, int size);

  CKelCRoot* mNode = nullptr;  // the caller's
  CKelCSynch* mSynch = nullptr;  // owned
  CKelDEntSel* mObjects = nullptr;  // owned
  char mSelText[kSelTextSize] = {};
};

class CKelDlgSynch : public CKelCmdSynch {
 public:
  explicit CKelDlgSynch(CKelCSys* sys) : CKelCmdSynch(sys) {}
  int isA() const override { return kKelDlgSynch; }
  int IsKindOf(int id) const override { return id == kKelDlgSynch || CKelCmdSynch::IsKindOf(id); }
  int32_t OnAction(QdTilePacket* packet) override;
  // The dialog "synchro"; true when it was closed with Close.
  bool Synchronize(int32_t fileId, CKelCRoot* node);

  // What a new list selection text does (exposed for the tests).
  void OnSelection(const char* text);

 private:
  void Fill();
  void SetStates();
  // mSelText rebuilt from the flags and given to the list.
  void RebuildSelection();
  // The item number of each entry shown (-1: not shown) and back.
  void MapItems();
  // The text of the item numbers of `entries` (shown ones) into `out`;
  // false when it does not fit in 255 characters.
  bool SelectionText(const std::vector<int32_t>& entries, char* out) const;

  std::vector<int32_t> mItemEntry;  // item -> entry
  std::vector<int32_t> mEntryItem;  // entry -> item or -1
};

class CKelCmdConfirm : public CKelCmd {
 public:
  explicit CKelCmdConfirm(CKelCSys* sys) : CKelCmd(sys) {}
  // Fails unless the list holds a path.
  int Init() override;
  // Erases the paths without links at once and asks for the others; the
  // erased and the refused paths leave the list. 1.
  int ConfirmErase(CKelList* paths);

 protected:
  // Erases the paths under which no link lies, from the last.
  void EraseUnlinked();
  // Erases path i of the list; 1 and the path removed, or 0 after 35/3.
  int EraseAt(int32_t i);
  // The LPN name of path i (the empty text when none).
  const char* NameAt(int32_t i);
  int32_t LinksAt(int32_t i);

  CKelList* mPaths = nullptr;  // the caller's
};

class CKelDlgConfirm : public CKelCmdConfirm {
 public:
  explicit CKelDlgConfirm(CKelCSys* sys) : CKelCmdConfirm(sys) {}
  int32_t OnAction(QdTilePacket* packet) override;
  int ConfirmErase(CKelList* paths, int32_t fileId);

 private:
  void ShowFirst();
};
