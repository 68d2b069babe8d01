// KEL commands: KELLINKS on the command line. The links of a picked object
// and of every block reference containing it, browsed one at a time: each
// link's LPN, key values and display-attribute columns; restricting them
// to a DO, highlighting the linked object, deleting one link or all, and
// moving a link to another row (typed key values or a row chosen with
// KELROWS). KELROWS uses the same class to let the user choose one link of
// a picked object and to show the links of one row.
#pragma once

#include <cstdint>

#include "kel/ui/cmd.h"

class CKelDEntSel;
class CKelKeyBuf;
class CKelList;
class CKelLink;
class CKelLinkSet;
class CKelPath;
class CKelDbRow;
class CKelResBuf;

class CKelCmdLinks : public CKelCmd {
 public:
  explicit CKelCmdLinks(CKelCSys* sys) : CKelCmd(sys) {}
  // Frees the link sets; deletes the path, link, new row and entities.
  ~CKelCmdLinks() override;
  // The command's own start: an object picked, its links collected. 1 or 0.
  int Init() override;
  int isA() const override { return kKelCmdLinks; }
  int IsKindOf(int id) const override { return id == kKelCmdLinks || CKelCmd::IsKindOf(id); }
  int32_t Run(int32_t record, int32_t fileId, int32_t pick) override;

  // The links of a picked object for a caller choosing one: 76, 151 (no
  // links), 75 (one link loaded) or 0 (the user chooses).
  int32_t InitForObject(const int32_t* name, const QdResBuf* containers, int oneLpn);
  // Takes `set` over (also when it answers 0). 1 when it holds links.
  int InitForSet(CKelLinkSet* set);
  CKelLink* CurrentLink() const { return mLink; }
  // The collected links (owned by this object), or null.
  CKelLinkSet* Links() const { return mLinks; }
  // 1 when mNewRow was replaced by a row chosen with KELROWS.
  virtual int ChooseRow(int32_t fileId, const char* condition);

  int32_t Index() const { return mIndex; }
  int32_t ViewCount();

 protected:
  int CollectLinks(const int32_t* name, const QdResBuf* containers);
  int MakeParts();
  void Restrict();
  int32_t SetPattern(int32_t action);
  int32_t ChooseObject();
  void ListLinks();
  void ShowLink(int32_t position);
  int DeleteLink(int32_t position);
  int32_t DeleteAllLinks();
  int CheckRowTable(CKelLink* link);
  void EditKeyValues();
  void PickRow();
  int ApplyNewRow();
  void Highlight();
  int LoadCurrent();
  // The key columns holding the key row's values (a new row the caller
  // owns), or null.
  CKelDbRow* RowOf(CKelKeyBuf* keys);
  // mNewRow made from the current link's key row when missing. 1 when
  // there is one.
  int MakeNewRow();
  // Takes a chosen row (owned) as mNewRow when it differs from it and the
  // link's object passes the check. 1 when taken.
  int TakeChosen(CKelKeyBuf* row);

  int32_t mIndex = -1;
  CKelPath* mPath = nullptr;        // owned
  CKelLink* mLink = nullptr;        // owned
  CKelLinkSet* mLinks = nullptr;    // owned, freed
  int mShow = 0;
  CKelKeyBuf* mNewRow = nullptr;    // owned
  CKelResBuf* mEntities = nullptr;  // owned
  CKelLinkSet* mDeleted = nullptr;  // owned, freed
  CKelLinkSet* mOriginal = nullptr; // owned, freed
};

// The dialog "kellinks": the same links shown one at a time with their
// LPN, key values or attribute columns; the DO popup lists restrict them,
// the object popup and the sum toggle choose the containers shown. Key
// values typed into the list make a pending edit that Update, OK or the
// next move applies after asking.
class CKelDlgLinks : public CKelCmdLinks {
 public:
  static constexpr int32_t kAsCommand = 70;  // KELLINKS itself
  static constexpr int32_t kChoosing = 68;   // a caller chooses one link
  static constexpr int32_t kRowLinks = 69;   // the links of one row

  explicit CKelDlgLinks(CKelCSys* sys) : CKelCmdLinks(sys) {}
  ~CKelDlgLinks() override;
  int isA() const override { return kKelDlgLinks; }
  int IsKindOf(int id) const override { return id == kKelDlgLinks || CKelCmdLinks::IsKindOf(id); }
  // Init, then the dialog as KELLINKS: 75 or 76 (75 when Init failed).
  int32_t Run(int32_t record, int32_t fileId, int32_t pick) override;
  int32_t OnAction(QdTilePacket* packet) override;
  // The row chosen in the rows dialog (run mode 70).
  int ChooseRow(int32_t fileId, const char* condition) override;
  // The dialog loop for caller `callerId` (70, 68 or 69 with the row's DO
  // `path`): 75 for OK, else 76.
  int32_t RunDialog(int32_t callerId, int32_t fileId, const CKelPath* path);

 private:
  void Prepare();
  void SetButtons();
  void ShowLinkTiles();
  void UpdateColumnTiles();
  void RestrictView();
  // The pending edit applied when the user agrees (status 1 or 2).
  void OfferPending();
  void AfterMove();
  // The key values shown: the pending row, else the link's (a new row the
  // caller owns).
  CKelDbRow* ShownKeys();
  bool Current();

  CKelList* mLpnPaths = nullptr;     // owned
  int mEditState = 0;
  int32_t mCallerId = kAsCommand;
  CKelDEntSel* mHighlight = nullptr;  // owned
  int16_t mShowDaColumns = 0;
};
