// KEL commands: the link path names of one table: listed, set current,
// created from key columns the user chooses, given new names (the links
// follow the new name or are deleted) and erased through the erase
// confirmation. A table whose session is closed keeps what the drawing
// knows: its LPNs' key columns, each of them a key column.
#pragma once

#include <cstdint>

#include "kel/ui/cmd.h"

class CKelCTable;
class CKelList;
class CKelPath;
class CKelPopupTile;

class CKelCmdLpn : public CKelCmd {
 public:
  explicit CKelCmdLpn(CKelCSys* sys) : CKelCmd(sys) {}
  ~CKelCmdLpn() override;
  // Reset; 1 when there is a DO (its table then loaded), else 0 with
  // 7/801.
  int Init() override;
  int isA() const override { return kKelCmdLpn; }
  int IsKindOf(int id) const override { return id == kKelCmdLpn || CKelCmd::IsKindOf(id); }
  // The prompt "? Set New Rename Erase erase-All eXit" until 151, 6 or
  // 76; 1 when the initialisation succeeded. The framework's Run stays
  // visible beside it.
  using CKelCmd::Run;
  int Run(CKelPath* path);

  int LoadTable(const CKelPath* path);
  int KeyConfigUnchanged();
  int AnyKeyFlag() const;
  // The flagged columns (clones, column order) in a new list, or null.
  CKelList* KeyColumnList();
  int32_t ColumnCount() const { return mCount; }
  int KeyFlag(int32_t i) const { return i >= 0 && i < mCount ? mFlags[i] : 0; }

 protected:
  // The typed name (spaces allowed) set as the LPN of `into`; 1 or 0.
  int AskLpnName(const char* prompt, CKelPath* into);
  // Lists the columns (mode 1: with their key marks).
  void ListColumns(int mode);
  // The command-line choice of key columns; 0 only for a cancel.
  int ChooseKeyColumns();
  // The name of column i and its SQL type text (null when none).
  const char* ColumnName(int32_t i) const;
  const char* ColumnType(int32_t i);
  // 1 when column i can be a key column.
  int IsCandidate(int32_t i) const;
  void ListLpns();
  void Release();

  int32_t mCount = -1;
  CKelCTable* mTable = nullptr;   // owned
  CKelList* mColumns = nullptr;   // the table's, or owned with the session closed
  int32_t* mFlags = nullptr;      // owned, mCount words
  CKelPath* mPath = nullptr;      // the caller's
  CKelList* mLpns = nullptr;      // owned
  int mSession = 1;
  char mType[64] = {};
};

class CKelDlgLpn : public CKelCmdLpn {
 public:
  explicit CKelDlgLpn(CKelCSys* sys) : CKelCmdLpn(sys) {}
  ~CKelDlgLpn() override;
  int isA() const override { return kKelDlgLpn; }
  int IsKindOf(int id) const override { return id == kKelDlgLpn || CKelCmdLpn::IsKindOf(id); }
  int32_t OnAction(QdTilePacket* packet) override;
  // The dialog "setkeys"; 1 when it ended with status 1.
  int Show(CKelPath* path, int32_t fileId);

 private:
  void Fill();
  void FillColumns();
  void UpdateTiles();
  // The column line and mark of column i into `out`.
  void ColumnItem(int32_t i, char* out, int size);
  void RefillPopup();
  // `path` becomes the working DO (and the current DO) and its table is
  // loaded.
  void TakePath(CKelPath* path);
  // 1 when the text holds a character the host does not count as blank.
  static int HasNonBlank(const char* text);
  // The typed LPN name (ring copy; the empty text when none).
  const char* TypedName();

  CKelPopupTile* mPopup = nullptr;  // owned
  CKelPath* mWork = nullptr;        // owned: the working DO
};
