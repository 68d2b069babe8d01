// KEL commands: KELSELECT, selecting linked objects. Objects picked in the
// drawing (graphical) or linked to database rows (textual: every link
// under a DO, or the links of the rows a search condition selects) become
// set A; each further selection is a set B combined with A by union,
// intersection or one of the two differences. Ending with eXit (command
// line) or OK (dialog) hands set A to the drawing side as its working
// selection, which becomes the host's selection at the commit.
#pragma once

#include <cstdint>

#include "kel/ui/cmd.h"

class CKelDEntSel;
class CKelList;
class CKelPath;

class CKelCmdSelect : public CKelCmd {
 public:
  // The states: set A awaited, an operation to choose, set B of an
  // operation (56-59) awaited.
  static constexpr int32_t kAwaitA = 28;
  static constexpr int32_t kChoose = 151;

  explicit CKelCmdSelect(CKelCSys* sys) : CKelCmd(sys) {}
  // Deletes set A, set B and the working path.
  ~CKelCmdSelect() override;
  // Reset, then set A, set B and the working path made; state 28. 1 or 0.
  int Init() override;
  int isA() const override { return kKelCmdSelect; }
  int IsKindOf(int id) const override { return id == kKelCmdSelect || CKelCmd::IsKindOf(id); }
  // The ending action (6 or 76); 151 when Init failed.
  int32_t Run(int32_t record, int32_t fileId, int32_t pick) override;

  // Applies the state's operation to A and B, empties B; state 151. The
  // operation's answer.
  int ApplyOperation();
  // The objects of the textual selection from the working path and the
  // condition in text buffer 1 (a new selection the caller owns), or null.
  CKelDEntSel* SelectByText();

  int32_t State() const { return mState; }
  // Set A as it stands (a taken textual selection copied into it first).
  CKelDEntSel* SetA();
  CKelPath* WorkingPath() const { return mPath; }

 protected:
  // A new selection is in the set of the state: A taken (state 151) or
  // the operation applied; then the size of A shown.
  void Taken();
  void ShowCount();
  // The textual branch of the command line: the answer (76 on cancel).
  int32_t AskTextual();
  // A textual selection becomes set A (state 28), else set B, which is
  // combined with A; the selection is taken (deleted here).
  void TakeSelection(CKelDEntSel* selection);
  long CountA() const;
  // Set A becomes the drawing side's working selection.
  void HandOverA();

  int32_t mState = kAwaitA;
  CKelPath* mPath = nullptr;
  CKelDEntSel* mSetA = nullptr;
  CKelDEntSel* mSetB = nullptr;
  // A textual selection that set A is all of: A holds its objects last to
  // first (what Assign copies), and the working selection takes them back
  // in the selection's order. Kept as it came until A is combined or read,
  // so that a selection that is only handed over is never copied.
  CKelDEntSel* mTakenA = nullptr;
};

class CKelDlgSelect : public CKelCmdSelect {
 public:
  explicit CKelDlgSelect(CKelCSys* sys) : CKelCmdSelect(sys) {}
  // Deletes the DO path list, then the base part.
  ~CKelDlgSelect() override;
  int isA() const override { return kKelDlgSelect; }
  // 75 when the dialog ended with OK, else 76.
  int32_t Run(int32_t record, int32_t fileId, int32_t pick) override;
  int32_t OnAction(QdTilePacket* packet) override;

 private:
  void Fill();
  // The operation buttons, Graphical, Select and the condition tile by
  // the state and the working path.
  void SetEnabling();

  CKelList* mDoPaths = nullptr;  // owned: the paths behind the DO popups
};
