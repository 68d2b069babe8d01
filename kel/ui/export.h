// KEL commands: KELEXPORT, the rows linked to selected objects written out.
// The links held by the selected objects and by everything inside the
// blocks they reference are grouped by LPN; for each LPN, per link, the key
// values of the linked row and the holder's handle go into an SDF or CDF
// file or a native table (the writers of CKelCTable). The command line
// asks format and target LPN by LPN; the dialog lists the LPNs, takes a
// format and a target for any of them and exports the selected ones at
// once. A target that exists is replaced only after a confirmation.
#pragma once

#include <cstdint>

#include "kel/ui/cmd.h"

class CKelLinkSet;
class CKelList;
class CKelPath;

// What an LPN is exported as.
enum KelExportFormat : int32_t {
  kKelExportNone = 0,  // skipped
  kKelExportNative = 1,
  kKelExportCdf = 3,
  kKelExportSdf = 4,
};

// The answer of a confirmation; All lasts to the end of the export, No
// for one LPN, Cancel ends the export.
enum KelConfirmState : int32_t {
  kKelConfirmYes = 0,
  kKelConfirmAll = 1,
  kKelConfirmNo = 2,
  kKelConfirmCancel = 3,
};

class CKelCmdExport : public CKelCmd {
 public:
  explicit CKelCmdExport(CKelCSys* sys) : CKelCmd(sys) {}
  // Releases a held selection set, the id array, the paths and every link
  // set (the sets are freed in the tables too).
  ~CKelCmdExport() override;

  // Reset; a new working path (the current DO's copy) and link set; then
  // the selection: 1 when one is held, else 0.
  int Init() override;
  int isA() const override { return kKelCmdExport; }
  int IsKindOf(int id) const override { return id == kKelCmdExport || CKelCmd::IsKindOf(id); }
  // The command line. 6 when at least one LPN was exported (the runner
  // commits it), else 151.
  int32_t Run(int32_t record, int32_t fileId, int32_t pick) override;
  // Shows `format` with `argument` and asks Yes/All/No (`multiple` 1) or
  // Yes/No; the confirmation state (Cancel for a cancelled prompt, No for
  // anything else).
  virtual int32_t Confirm(const char* format, const char* argument, int32_t multiple);

  // ---- building the export sets (0 on failure; messages as stated) ----
  // The selection's objects as a zero-ended id array; the set released.
  // Names the host cannot turn into ids are left out.
  int SelectionToIds();
  // 1 when some LPN of the drawing lies under the working path, else 19/6.
  int HasLinkedDos();
  int LinksOfObjects();
  // The links of every block the selected objects reference (and of the
  // blocks nested in those), each block once; the id array is freed.
  int AddBlockLinks();
  // The link set reduced to the links of LPNs under the working path; the
  // count left, -1 on failure.
  int32_t FilterByWorkingPath();
  // The sorted LPN paths of the link set (null when it links none).
  int CollectLpns();
  // One link set per LPN of the list, at the same position.
  int SplitByLpn();

  // The native target from the LPN's path and a typed name: one name
  // replaces the table, two schema and table, three catalog, schema and
  // table, four all; the LPN is cleared. A text that does not read leaves
  // the target as it was; one that reads only as a whole path but not from
  // its level empties it. 1 when the target was made.
  int CompleteTablePath(CKelPath* lpn, CKelPath* target, const char* text);
  // Exports one LPN's links. 1 when exported or passed over by the user
  // (No or Cancel: see the state), 0 on failure. Updates the state.
  int ExportOne(CKelPath* lpn, CKelLinkSet* links, const char* targetText, CKelPath* target, int32_t format,
                int32_t multiple);

  CKelPath* WorkingPath() const { return mPath; }
  CKelList* LpnList() const { return mLpns; }
  CKelLinkSet* LinkSet() const { return mLinks; }
  // The link set of LPN i of the list, or null.
  CKelLinkSet* LpnLinkSet(int32_t i) const;
  int32_t State() const { return mState; }
  // The LPNs exported since the command began.
  int32_t ExportedCount() const { return mExported; }

 protected:
  // Steps 3 to 7 of the sets (step 5 only with `filter`); messages 19/7
  // and 19/10 in the caller.
  int BuildSets(bool filter);
  void DropSets();
  // The command line's answer: commit what was exported.
  int32_t Answer() const { return mExported > 0 ? kKelActExit : kKelActNone; }

  int32_t mSelection[2] = {0, 0};
  uint32_t* mIds = nullptr;  // table memory, zero-ended
  CKelPath* mPath = nullptr;
  CKelList* mLpns = nullptr;
  CKelLinkSet* mLinks = nullptr;
  CKelList* mLpnSets = nullptr;
  int32_t mState = kKelConfirmYes;
  int32_t mExported = 0;
};

class CKelDlgExport : public CKelCmdExport {
 public:
  explicit CKelDlgExport(CKelCSys* sys) : CKelCmdExport(sys) {}
  // Frees the assignment arrays and deletes the targets.
  ~CKelDlgExport() override;

  int isA() const override { return kKelDlgExport; }
  // The dialog after Init; 75 in every case (the runner commits).
  int32_t Run(int32_t record, int32_t fileId, int32_t pick) override;
  int32_t OnAction(QdTilePacket* packet) override;
  // The confirmation dialog "confirm_2".
  int32_t Confirm(const char* format, const char* argument, int32_t multiple) override;
  virtual int32_t RunDialog(int32_t fileId);

  // Every LPN not selected, then those whose list items `value` names
  // (blank-separated numbers); a number naming no listed LPN is ignored.
  void ParseSelection(const char* value);
  void Assign();
  // The first selected LPN whose target equals a later selected one's; -1.
  int32_t FindConflict();
  // Exports the selected LPNs; the last answer of ExportOne (1 for none).
  int ExportAll();
  int AllAssigned();

  // What the dialog holds for LPN i (tests).
  int32_t FormatOf(int32_t i) const { return mFormats && i >= 0 && i < Lpns() ? mFormats[i] : -1; }
  bool IsSelected(int32_t i) const { return mSelected && i >= 0 && i < Lpns() && mSelected[i] == 0; }
  int32_t ListIndexOf(int32_t i) const { return mListIndex && i >= 0 && i < Lpns() ? mListIndex[i] : -1; }
  CKelPath* TargetOf(int32_t i) const;

 private:
  int32_t Lpns() const;
  void FillDialog();
  int AllocAssignments();
  void FillTableList();
  // The list's selection set from the selection flags.
  void RestoreSelection();
  void ShowLinkCount();
  void ShowAssignment();
  void UpdateButtons();
  // The list line of LPN i from character position p.
  const char* ListLine(int32_t i, int32_t p);
  int32_t SliderOffset();
  void AskFile();

  CKelList* mTargets = nullptr;
  int32_t* mSelected = nullptr;  // 0 selected, 1 not
  int32_t* mFormats = nullptr;
  int32_t* mListIndex = nullptr;  // item in ID_LBOX_TABLES, -1 when not shown
};

// The export confirmation dialog.
class CKelDlgExportConfirm : public CKelCmd {
 public:
  explicit CKelDlgExportConfirm(CKelCSys* sys) : CKelCmd(sys) {}
  int32_t OnAction(QdTilePacket* packet) override;
  // Shows the dialog; the answer is in Answer(). A dialog that cannot be
  // opened or bound, or ends without one of its buttons, answers Cancel.
  int Show(int32_t fileId, const char* format, const char* argument, int32_t multiple);
  int32_t Answer() const { return mAnswer; }

 private:
  int32_t mAnswer = kKelConfirmYes;
};
