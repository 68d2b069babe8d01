// KEL core: the object root. Every class of the module derives from
// CKelObject: a link to the one system object, a numeric class identifier
// with an is-a test, and the fixed virtual slots (destructor, Init, isA,
// IsKindOf, Clone, CopyFrom, Compare, Dump) that every class keeps in this
// order and extends behind slot 7. Objects are made in the host's object
// family; a refused allocation makes the new-expression answer null.
#pragma once

#include <cstddef>
#include <cstdint>

class CKelCSys;
class CKelErrList;
class CKelMsgFile;
class CKelLinkMgr;
class CKelDbSys;
class CKelDSys;
class CKelApi;
class CKelUi;
class CKelPath;

// Class identifiers (the answer of isA). No class answers 17, 19, 20 or 33.
enum KelClassId : int {
  kKelList = 0, kKelResBuf = 1, kKelColDsc = 2, kKelPath = 3, kKelBuffer = 4, kKelStrList = 5,
  kKelErrList = 6, kKelMsgFile = 7, kKelCRoot = 8, kKelCSys = 9, kKelCEnv = 10, kKelCCat = 11,
  kKelCSchema = 12, kKelCTable = 13, kKelCSynchEntry = 14, kKelCSynch = 15, kKelKeyDsc = 16,
  kKelKeyVal = 18, kKelKeyBuf = 21, kKelLPN = 22, kKelLinkSet = 23, kKelLink = 24, kKelLinkSetEx = 25,
  kKelLinkTables = 26, kKelLinkMgr = 27, kKelDbSys = 28, kKelDbSession = 29, kKelDbStm = 30,
  kKelDbCsr = 31, kKelDbRow = 32, kKelDIdArray = 34, kKelDPack = 35, kKelDVM1DORecord = 36,
  kKelDVM2DORecord = 37, kKelDVM1LinkRecord = 38, kKelDVM2LinkRecord = 39, kKelDEntity = 40,
  kKelDDA = 41, kKelDBlkRefItem = 42, kKelDBlkRef = 43, kKelDEntSel = 44, kKelDScan = 45,
  kKelDEntityScan = 46, kKelDLpnRecordScan = 47, kKelDBlockScan = 48, kKelDLpnDictScan = 49,
  kKelDVM1Convert = 50, kKelDLpnDict = 51, kKelDBlockHierarchy = 52, kKelDDatabase = 53,
  kKelDSys = 54, kKelTextFile = 55, kKelUi = 56, kKelCmd = 57, kKelCmdConnect = 58,
  kKelCmdAdmin = 59, kKelCmdRows = 60, kKelCmdLinks = 61, kKelCmdSqlEd = 62, kKelCmdExport = 63,
  kKelCmdSelect = 64, kKelDlgConnect = 65, kKelCmdLpn = 66, kKelDlgLpn = 67, kKelDlgAdmin = 68,
  kKelDlgRows = 69, kKelDlgLinks = 70, kKelDlgSqlEd = 71, kKelDlgSelect = 72, kKelDlgExport = 73,
  kKelDlgMessage = 74, kKelDlgKeyConf = 75, kKelCmdSynch = 76, kKelDlgSynch = 77, kKelDlgError = 78,
  kKelCmdFindRow = 79, kKelDlgFindRow = 80, kKelDlgEditRow = 81, kKelCmdMakeDA = 82,
  kKelDlgMakeDA = 83, kKelCmdCursor = 84, kKelDlgCursor = 85, kKelCmdAbout = 86, kKelDlgAbout = 87,
  kKelApi = 88,
};

// The text every lookup falls back to when there is no message to ask.
inline constexpr const char* kKelNoMessage = "No applicable message is available";

class CKelObject {
 public:
  // `sys` may be null: the accessors then answer null or 0.
  explicit CKelObject(CKelCSys* sys) : mSys(sys) {}
  // Slot 0. The root holds nothing.
  virtual ~CKelObject();
  CKelObject(const CKelObject&) = delete;
  CKelObject& operator=(const CKelObject&) = delete;

  // Slot 1: 1, or 0 with an error record posted.
  virtual int Init() = 0;
  // Slot 2: the class identifier.
  virtual int isA() const = 0;
  // Slot 3: 1 when the object is of class `id` or derives from it. Each
  // class answers its own identifier and asks its base; the root's body
  // answers 0.
  virtual int IsKindOf(int id) const = 0;
  // Slot 4: a new object of the same class, or null (root: cannot clone).
  virtual CKelObject* Clone();
  // Slot 5: root copies nothing and answers 1.
  virtual int CopyFrom(CKelObject* other);
  // Slot 6: 0 equal, -1 before, 1 after, -2 not comparable (root: 0).
  virtual int Compare(CKelObject* other);
  // Slot 7: the debug text through the host's print function.
  virtual void Dump() = 0;

  // In the host's object family; null when the host refuses (the
  // new-expression then answers null and runs no constructor).
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // Accessors; null or 0 without a system object.
  CKelCSys* GetSys() const { return mSys; }
  CKelLinkMgr* GetLinkMgr() const;
  CKelDbSys* GetDbSys() const;
  CKelDSys* GetDSys() const;
  CKelApi* GetApi() const;
  CKelUi* GetUi() const;

  // The error operations every object offers; they work on the system
  // object's list (an error list works on itself). 1 success, 0 failure;
  // a null text asks for the standard text of (kind, code).
  int PostError(int kind, int code, const char* text);
  int BeginError(int kind, int code, const char* text);
  int PostWarning(int kind, int code, const char* text);
  int BeginWarning(int kind, int code, const char* text);
  int BeginNotice(const char* text);
  int CommitError();
  // Items 1031, 29, 30, 31, 1030 of the record being built from components
  // 1-5 of the path (a missing component, or a null path, sets nothing),
  // stopping at the first item that fails and answering its result.
  int SetErrorPath(const CKelPath* path);
  // A whole record (or warning) of (kind, code) carrying the path.
  int PostPathError(int kind, int code, const CKelPath* path, bool warning = false);
  // A text item (text in the active character set; null sets nothing and
  // answers 1) or an integer item of the record being built; 0 for an item
  // the label table does not name.
  int SetErrorText(int item, const char* text);
  int SetErrorInt(int item, int value);
  int ErrorCount() const;
  int ErrorKind(int i) const;
  int ErrorCode(int i) const;
  int GetErrorInt(int i, int item, int* value) const;
  int GetErrorText(int i, int item, char* buffer, int size) const;
  int FindError(int kind, int code) const;
  void ClearErrors();

  // The text of (group, number) from the system object's message file,
  // in its shared buffer (the next lookup overwrites it); kKelNoMessage
  // without a system object or message file, and for group -1.
  const char* Message(int group, int number) const;

 protected:
  // The list the error operations work on.
  virtual CKelErrList* ErrorTarget() const;

  CKelCSys* mSys;
};

// The Clone of most classes: `copy`, a new object of the class on the same
// system object, made equal to `from` by `fill` (its CopyFrom or
// CopyBytes answering 1). Null with record 2/2 when the object cannot be
// had; null, the new object deleted, when filling it fails.
template <class T, class Fill>
CKelObject* KelCloneInto(CKelObject* from, T* copy, Fill fill) {
  if (!copy) {
    from->PostError(2, 2, nullptr);
    return nullptr;
  }
  if (fill(copy) != 1) {
    delete copy;
    return nullptr;
  }
  return copy;
}

// The 4-byte identifier of a host drawing object (a plain value).
class CKelObjectId {
 public:
  CKelObjectId& SetRaw(uint32_t raw) {
    mRaw = raw;
    return *this;
  }
  CKelObjectId& Assign(const CKelObjectId& other) {
    mRaw = other.mRaw;
    return *this;
  }
  uint32_t Raw() const { return mRaw; }

 private:
  uint32_t mRaw = 0;
};
