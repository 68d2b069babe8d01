// KEL commands: KELADMIN, which administers the current DO: it is chosen
// level by level (or from a picked linked object), its environment is
// connected and disconnected, the session's isolation level set, the
// link path names of its table managed, its links erased, its display
// attributes reloaded and its links synchronised; the about box shows
// the versions and what the driver can do. The connect and about objects
// are used only from here.
#pragma once

#include <cstdint>
#include <string>

#include "kel/ui/cmd.h"

class CKelCRoot;
class CKelListTile;
class CKelPath;
class CKelPopupTile;

class CKelCmdAdmin : public CKelCmd {
 public:
  explicit CKelCmdAdmin(CKelCSys* sys) : CKelCmd(sys) {}
  int isA() const override { return kKelCmdAdmin; }
  int IsKindOf(int id) const override { return id == kKelCmdAdmin || CKelCmd::IsKindOf(id); }
  // Prompt record `record` (1 the main prompt, 7 the options, 11 the
  // isolation level) until 151, 6 or 76, which it answers. A nested
  // prompt's eXit or empty answer goes back to the prompt above it.
  int32_t Run(int32_t record, int32_t fileId, int32_t pick) override;
  // The connect subcommand on `path`; 1 when connected.
  virtual int Connect(CKelPath* path);

  // The shared steps of both forms.
  // The DO of a link of the picked object or of a block reference among
  // `containers` (the pick's, innermost first) becomes current.
  int PickLinkedDo(const int32_t* name, const QdResBuf* containers);
  int About(const CKelPath* path);
  int Disconnect(const CKelPath* path);
  int32_t Isolation(const CKelPath* path);
  int32_t LinkPaths(CKelPath* path);
  int Synchronize();
  int ReloadDA();
  int EraseLinks(int32_t* found, int32_t* erased);
  // Message 27/17 with the counts in a 255-byte ring buffer.
  const char* EraseReport(int32_t found, int32_t erased);

 protected:
  // The environment name of `path` in the ring (the empty text without).
  const char* EnvName(const CKelPath* path);
  // The current DO with "*" below its level when it has no LPN (null
  // after 27/9 without a DO).
  CKelPath* LinkPattern();
  // Reload (mode 2) or erase (mode 1) over a selection the user makes.
  int OverSelection(int mode, int32_t* found, int32_t* erased);
};

// KELADMIN in the dialog "keladmin": the DO list of one level (four
// columns), the LPN popup, the isolation popup and the buttons of the
// options; picking, reloading, synchronising and erasing end the dialog,
// which opens again with the message the step left.
class CKelDlgAdmin : public CKelCmdAdmin {
 public:
  explicit CKelDlgAdmin(CKelCSys* sys) : CKelCmdAdmin(sys) {}
  ~CKelDlgAdmin() override;
  int isA() const override { return kKelDlgAdmin; }
  int IsKindOf(int id) const override { return id == kKelDlgAdmin || CKelCmdAdmin::IsKindOf(id); }
  // 75 when the dialog last ended with status 1, else 76.
  int32_t Run(int32_t record, int32_t fileId, int32_t pick) override;
  int32_t OnAction(QdTilePacket* packet) override;
  // The connect dialog; 1 when the environment's session is open after it.
  int Connect(CKelPath* path) override;
  // The last end status.
  int32_t RunDialog(int32_t fileId);

 private:
  void Fill();
  // The LPN popup: every LPN under the DO's environment.
  void FillLpnPopup(CKelPath* current);
  // The DO list at `level` (kept when not forced and already showing it).
  void RefreshDoList(CKelPath* path, int level, bool force);
  void UpdateTiles(CKelPath* path);
  // Graphical: the picked object's LPN becomes the DO; links through
  // several LPNs are chosen in the links dialog.
  int PickLinkedDo();

  CKelListTile* mDoTile = nullptr;     // owned
  CKelPopupTile* mLpnTile = nullptr;   // owned
  std::string mCarried;                // the message of the next Fill
  bool mConnected = false;
};

// The connect subcommand: the user name and the password go into the
// object's own buffers, never into the ring, and are wiped right after
// the attempt together with text buffer 1.
class CKelCmdConnect : public CKelCmd {
 public:
  static constexpr int kCredentialSize = 256;

  explicit CKelCmdConnect(CKelCSys* sys) : CKelCmd(sys) {}
  // Wipes the credentials, deletes the node.
  ~CKelCmdConnect() override;
  // The environment node of the DO; 1 when it exists.
  int Init() override;
  int isA() const override { return kKelCmdConnect; }
  int IsKindOf(int id) const override { return id == kKelCmdConnect || CKelCmd::IsKindOf(id); }
  // 1 when connected or already connected.
  int Connect(const CKelPath* path);
  CKelCRoot* Node() const { return mNode; }

 protected:
  // The attempt with the buffers, which are wiped afterwards; 1 or 0.
  int Attempt();
  void Wipe();
  const char* EnvName();

  const CKelPath* mPath = nullptr;
  CKelCRoot* mNode = nullptr;  // owned
  char mUser[kCredentialSize] = {};
  char mPassword[kCredentialSize] = {};
};

class CKelDlgConnect : public CKelCmdConnect {
 public:
  explicit CKelDlgConnect(CKelCSys* sys) : CKelCmdConnect(sys) {}
  int isA() const override { return kKelDlgConnect; }
  int IsKindOf(int id) const override { return id == kKelDlgConnect || CKelCmdConnect::IsKindOf(id); }
  int32_t OnAction(QdTilePacket* packet) override;
  // The dialog "connect"; 1 unless it ended with status 0.
  int Show(const CKelPath* path, int32_t fileId);

 private:
  // A tile's value straight into `out` (no ring copy); the empty text
  // when it cannot be read.
  void ReadTile(const char* key, char* out, int size);
};

// The about box: versions, the environment's description and driver, and
// one line per capability bit of the session.
class CKelCmdAbout : public CKelCmd {
 public:
  explicit CKelCmdAbout(CKelCSys* sys) : CKelCmd(sys) {}
  ~CKelCmdAbout() override;
  // The environment node (33/3 and 0 when it cannot be made); 1 when its
  // session is open.
  int Init() override;
  int isA() const override { return kKelCmdAbout; }
  int IsKindOf(int id) const override { return id == kKelCmdAbout || CKelCmd::IsKindOf(id); }
  int List(const CKelPath* path);
  // The capability line of bit i into `out`: "%-50s\t%s" (list: "%s\t%s").
  void CapabilityLine(int bit, bool list, char* out, int size);

 protected:
  const CKelPath* mPath = nullptr;
  CKelCRoot* mNode = nullptr;  // owned
};

class CKelDlgAbout : public CKelCmdAbout {
 public:
  explicit CKelDlgAbout(CKelCSys* sys) : CKelCmdAbout(sys) {}
  int isA() const override { return kKelDlgAbout; }
  int IsKindOf(int id) const override { return id == kKelDlgAbout || CKelCmdAbout::IsKindOf(id); }
  int32_t OnAction(QdTilePacket* packet) override;
  int Show(const CKelPath* path, int32_t fileId);
};
