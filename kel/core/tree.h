// KEL core: the environment tree. A node is a path naming one position
// (root, environment, catalog, schema, table) with attribute bits saying
// what is known there; nodes hold no children (the system object lists
// them on demand). The current DO of the system object is always a node.
// Table nodes also read their columns and turn table-level requests into
// statements and cursors of the database layer.
#pragma once

#include <cstdint>

#include "kel/core/path.h"

class CKelColDsc;
class CKelCSynch;
class CKelDbCsr;
class CKelDbRow;
class CKelDbSession;
class CKelDbStm;
class CKelDEntSel;
class CKelKeyBuf;
class CKelLinkSet;
class CKelList;
class CKelLPN;

// Attribute bits of a node.
enum : int32_t {
  kKelAttrCurrent = 0x1,    // the current DO lies within the node's pattern
  kKelAttrLinked = 0x2,     // the drawing holds LPNs under the node
  kKelAttrExists = 0x4,     // the node exists and can be reached
  kKelAttrSession = 0x8,    // a session is open for the node's environment
  kKelAttrUnknown = 0x10,   // the DBMS cannot say whether the node exists
  kKelAttrKeyMissing = 0x20,
  kKelAttrKeyChanged = 0x40,
};

// Releases the set a handle names, then the handle (null: nothing).
void KelFreeLinkSet(CKelLinkSet* set);

class CKelCRoot : public CKelPath {
 public:
  explicit CKelCRoot(CKelCSys* sys) : CKelPath(sys) {}

  // The path emptied; the root's attributes then computed.
  int Init() override;
  int isA() const override { return kKelCRoot; }
  int IsKindOf(int id) const override { return id == kKelCRoot || CKelPath::IsKindOf(id); }
  CKelObject* Clone() override;
  // The source must be a path (a node of a level below this one's class
  // for the other classes: see each).
  int CopyFrom(CKelObject* other) override;

  // Slots 19-24.
  virtual int SetFromResBuf(CKelResBuf* resbuf);
  virtual int SetFromText(const char* text);
  // The root ignores the path: Init, 1.
  virtual int Check(const CKelPath* path);
  // A new link set of the node's links, or null (nothing reported without
  // bit 2). `kind` 2 keeps only display-attribute links.
  virtual CKelLinkSet* LinkSet(CKelDEntSel* selection, int kind);
  // Reads again, LPN by LPN, the values that the display-attribute links
  // under the node (of the selected objects, or all) show; the new texts
  // reach the drawing at the operation's commit. 1 once the walk started.
  virtual int RefreshDisplayValues(CKelDEntSel* selection);
  // The same, as the commands name it.
  int ReloadDA(CKelDEntSel* selection) { return RefreshDisplayValues(selection); }

  // The node's path with "*" below its level up to the table and for a
  // missing LPN; null without memory (2/2).
  CKelPath* MakePattern() const;
  int32_t ComputeAttr();
  int EraseLinks(CKelDEntSel* selection, int32_t* before, int32_t* after);
  int IsUpdatable(int mode);

  // Synchronisation (synch.cpp). Slot 24: appends to `list` the problems
  // found below the node; 1, or 0 with the walk's records.
  virtual int Synchronize(CKelCSynch* list);
  // Appends an entry of `kind` for `path` (null: the node's own path) with
  // the records pending now as its diagnostics; the node needs bits 2 and
  // 8. 1, or 0 (the entry is not appended).
  int AddProblem(CKelCSynch* list, int32_t kind, const CKelPath* path);
  // Erases the LPNs matching the node; the node then loses bit 2 and its
  // LPN. The system object's answer.
  int EraseLPNs();

  // The session of the node's environment (null when none).
  CKelDbSession* Session() const;
  int TestCapability(uint32_t bit);
  int Connect(const char* user, const char* password);
  int Disconnect();
  int SetTransaction(int32_t isolation, int32_t access);
  int GetTransaction(int32_t* isolation, int32_t* access);
  CKelDbStm* NewStatement();
  int Commit();
  int Rollback();
  int IsTransactionIdle();
  int GetEnvDescription(char* buffer, int size);
  int GetEnvDriver(char* buffer, int size);
  int GetSessionDriverText(char* buffer, int size);

 protected:
  // The level of the node's class (0 root ... 4 table).
  virtual int NodeLevel() const { return 0; }
  // The copy shared by every class once the source's class is accepted.
  int CopyPath(CKelObject* other);
  // Synchronizes the children of child level `level` that have every bit
  // of `required`: -1 when no list of them can be had, else 1 (a failing
  // child ends the walk of the list).
  int SynchronizeChildren(CKelCSynch* list, int level, int32_t required);
  // Connect and Disconnect: this node and the current DO of the same
  // environment checked again, the current DO given bit 1 (and, with
  // `apply`, its catalog and schema and its LPN state).
  void Recheck(bool apply);
  int EnvText(bool driver, char* buffer, int size);
};

// Environments, catalogs and schemas: the node of level N takes a path that
// has component N and keeps components 1..N of it.
class CKelCLevel : public CKelCRoot {
 public:
  CKelCLevel(CKelCSys* sys, int level) : CKelCRoot(sys), mLevel(level) {}
  int Init() override;
  int isA() const override { return kKelCRoot + 1 + mLevel; }
  int IsKindOf(int id) const override { return id == isA() || CKelCRoot::IsKindOf(id); }
  CKelObject* Clone() override;
  int CopyFrom(CKelObject* other) override;
  void Dump() override;
  int Check(const CKelPath* path) override;

 protected:
  int NodeLevel() const override { return mLevel; }

 private:
  int mLevel;
};

class CKelCEnv : public CKelCLevel {
 public:
  explicit CKelCEnv(CKelCSys* sys) : CKelCLevel(sys, 1) {}
};
class CKelCCat : public CKelCLevel {
 public:
  explicit CKelCCat(CKelCSys* sys) : CKelCLevel(sys, 2) {}
};
class CKelCSchema : public CKelCLevel {
 public:
  explicit CKelCSchema(CKelCSys* sys) : CKelCLevel(sys, 3) {}
};

class CKelCTable : public CKelCRoot {
 public:
  explicit CKelCTable(CKelCSys* sys) : CKelCRoot(sys) {}
  ~CKelCTable() override;
  // The column list deleted, the path emptied.
  int Init() override;
  int isA() const override { return kKelCTable; }
  int IsKindOf(int id) const override { return id == kKelCTable || CKelCRoot::IsKindOf(id); }
  CKelObject* Clone() override;
  int CopyFrom(CKelObject* other) override;
  void Dump() override;
  int Check(const CKelPath* path) override;

  // Slots 25 and 26.
  virtual CKelLinkSet* LinkSetOfRow(CKelDbRow* row);
  virtual CKelLinkSet* LinkSetOfQuery(const char* where);

  CKelList* Columns() const { return mColumns; }
  CKelColDsc* ColumnAt(int32_t i) const;
  int32_t FindColumn(const char* name) const;
  int32_t KeyColumnState(CKelList* keys) const;
  CKelList* LPNKeyColumns() const;
  int IsKeyColumn(int32_t i);
  CKelDbRow* MakeRow();
  CKelDbRow* ProjectRow(CKelDbRow* source, CKelList* columns);
  int InsertRow(CKelDbRow* row);
  CKelDbCsr* OpenQuery(const char* where, int scroll, int mode, CKelList* columns);
  // OpenQuery as the commands name it (`update` 1: FOR UPDATE OF the
  // table's columns).
  CKelDbCsr* OpenCursor(const char* where, int scroll, int update, CKelList* columns) {
    return OpenQuery(where, scroll, update, columns);
  }
  int CreateTable(CKelList* columns);
  int DropTable();
  // Registers the LPN `name` on the node's table keyed by `keys` (the LPN
  // takes the list); 1 or 0 with a record.
  int CreateLPN(const char* name, CKelList* keys);
  // CreateLPN as a user makes one (KELADMIN, its dialog, KEL_LPCREATE):
  // the name must also fit the active character set, and the new LPN is
  // the drawing's own, used in the model space, before it has links, so
  // that the commit stores its record and it can be renamed and erased.
  int CreateOwnLPN(const char* name, CKelList* keys);
  CKelList* FullKeyDescriptors(CKelList* keys) const;
  CKelList* RebuildKeyDescriptors();
  int ReportLPNState();
  int32_t CountLinks(CKelDbRow* row);
  CKelKeyBuf* FindKeyRow(CKelDbRow* row, CKelLPN* lpn);
  // The display-attribute links of the node's LPN in `links` get the
  // values of their rows ("***" for each when the row cannot be read) and
  // leave `links`. 1 without a session.
  int RefreshLinkValues(CKelLinkSet* links);

  // The export writers (tableexport.cpp). For each link of `set` (links of
  // this node's LPN, in set order) one row: the LPN's key values, then
  // "HANDLES", the hexadecimal handle of the object holding the link.
  // ExportNative drops the target table when it exists and creates it with
  // the key columns and HANDLES CHARACTER(16), then inserts the rows (bound
  // parameters when the target's session takes every column type, else
  // literal INSERTs). ExportText writes them into `fileName` as CDF (mode 3)
  // or SDF (mode 4). 1 when every link was exported; the first link that
  // fails stops the export, and what was written before stays. Records:
  // 2/13 (this node's LPN is not known to the drawing), 2/12 (the target
  // has no session), and those of the steps.
  int ExportNative(CKelLinkSet* set, CKelCTable* target);
  int ExportText(CKelLinkSet* set, const char* fileName, int32_t mode);

  // Synchronisation (synch.cpp): the LPNs of the table, one LPN's key
  // columns and registered key rows against the table, a kind-4 entry.
  int Synchronize(CKelCSynch* list) override;
  int SynchronizeLPN(const CKelPath* lpnPath, CKelCSynch* list);
  int AddKeyRowProblem(CKelCSynch* list, CKelKeyBuf* keyRow, const CKelPath* lpnPath);

 protected:
  int NodeLevel() const override { return 4; }

 private:
  // The node's LPN object held by the link manager (null when none).
  CKelLPN* Lpn() const;
  // The session, after 2/12 with the node's path when there is none.
  CKelDbSession* NeedSession();
  // The table's name for SQL in a temporary buffer (2/2 when none).
  char* TableName() const;
  // A statement of the session with the table's name built into `build`;
  // null (deleted) when any step fails.
  template <class Build>
  CKelDbStm* Statement(CKelDbSession* session, Build build);
  // Runs a CREATE/DROP statement.
  int RunDefinition(bool create, CKelList* columns);
  // What LinkSetOfRow finds alike for every row of one query (table.cpp).
  struct RowLinks;
  // LinkSetOfRow with what `same` holds from the query's rows before.
  CKelLinkSet* LinkSetOfRow(CKelDbRow* row, RowLinks* same);
  // The links of `row` through the LPNs `same` holds, added to `into`: 1,
  // or 0 when the row adds none (with records when something failed).
  int AddRowLinks(CKelDbRow* row, RowLinks* same, CKelLinkSet* into);
  // FindKeyRow into `key`, a buffer bound to `lpn` before.
  CKelKeyBuf* FindKeyRow(CKelDbRow* row, CKelLPN* lpn, CKelKeyBuf* key);

  CKelList* mColumns = nullptr;  // owned, of CKelColDsc
};
