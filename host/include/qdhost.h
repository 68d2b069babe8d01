// The stand-in CAD host's interface, shared with the modules it loads:
// result buffers, statuses, the function table handed to a module at load
// (QdHostFuncs), the module entry points and the host's object classes.
// Host text is ASCII; every other character is written \U+XXXX.
#ifndef QDHOST_H
#define QDHOST_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

extern "C" {

// One element of a result-buffer chain (natural 64-bit layout). Strings and
// binaries of a chain are host text memory and freed with the chain.
typedef struct QdResBuf {
  struct QdResBuf* next;
  int16_t type;
  union {
    double real;
    double point[3];
    int16_t sval;
    int32_t lval;
    char* str;
    int32_t name[2];
    struct {
      int16_t len;
      char* data;
    } bin;
  } v;
} QdResBuf;

}  // extern "C"

// Element types.
enum : int16_t {
  kQdRtNone = 5000,
  kQdRtReal = 5001,
  kQdRtPoint = 5002,
  kQdRtShort = 5003,
  kQdRtString = 5005,
  kQdRtEntityName = 5006,
  kQdRtSelection = 5007,
  kQdRt3dPoint = 5009,
  kQdRtLong = 5010,
  kQdRtEmpty = 5014,
  kQdRtListBegin = 5016,
  kQdRtListEnd = 5017,
  kQdRtNil = 5019,
  kQdRtT = 5021,
  kQdRtResult = 5100,
  // Extended-data codes.
  kQdXdStart = -3,
  kQdXdString = 1000,
  kQdXdApp = 1001,
  kQdXdControl = 1002,
  kQdXdBinary = 1004,
  kQdXdPoint = 1010,
  kQdXdReal = 1040,
  kQdXdShort = 1070,
  kQdXdLong = 1071,
};

// Which member of the element's value a type uses.
enum class QdValueKind { kNone, kReal, kPoint, kShort, kLong, kString, kName, kBinary };
QdValueKind QdValueKindOf(int16_t type);

// Statuses of the function-table calls.
enum : int32_t {
  kQdNormal = 5100,
  kQdNone = 5000,
  kQdError = -5001,
  kQdCancelled = -5002,
  kQdRejected = -5003,
  kQdFailure = -5004,
  kQdKeywordTyped = -5005,
};

// Statuses of the object calls.
enum : int32_t {  // object statuses
  kQdOk = 0,
  kQdNoSuchId = 3,
  kQdKeyNotFound = 22,
  kQdDuplicateKey = 26,
  kQdAppNotRegistered = 30,
  kQdBadExtendedData = 31,
  kQdExtendedDataTooBig = 32,
  kQdNotAnEntity = 48,
  kQdOpenForWrite = 80,
  kQdOpenForNotify = 82,
  kQdOpenForRead = 83,
  kQdTooManyReaders = 84,
  kQdWasErased = 85,
  kQdLockedLayer = 87,
  kQdReadOnlyDatabase = 92,
};

// Open modes.
enum QdOpenMode : int32_t { kQdForRead = 0, kQdForWrite = 1, kQdForNotify = 2 };

// The most extended data one object carries, in bytes as QdXdataSize counts.
constexpr int kQdMaxExtendedData = 16383;
// The longest 1004 binary item.
constexpr int kQdMaxBinaryItem = 127;

class QdDbObject;
class QdDbDatabase;
class QdRxClass;
class QdRxDictionary;
class QdDbObjectReactor;
class QdDbDatabaseReactor;
typedef class QdRxObject* (*QdCreateFn)();

// What a tile callback receives: the dialog, the tile's key and value (valid
// during the call), its client data, the reason (1 chosen or Enter, 2 lost
// focus, 4 double click) and a pick position (0,0: dialogs are text).
struct QdTilePacket {
  int32_t dlg;
  const char* key;
  const char* value;
  void* client;
  int32_t reason;
  int32_t x, y;
};
typedef void (*QdTileFn)(QdTilePacket* packet);

// The host's function table, handed to a module before message 1. Every
// call takes null pointers and then fails (kQdError or a status) or does
// nothing. Texts are host text.
struct QdHostFuncs {
  // Output.
  int32_t (*print)(const char* text);
  int32_t (*showAlert)(const char* text, const char* title);
  // %s %d %i %u %ld %x %X %c %f %e %g %% with flags, width and precision,
  // in the C locale; %n and any other conversion print as written.
  int32_t (*printFormatted)(const char* format, ...);
  int32_t (*reportFailure)(const char* text);
  int32_t (*printFatal)(const char* text);

  // Names. checkSymbolName: 1-255 bytes, no control characters and none of
  // <>/\":;?*|,=` (strict names: no leading digit either). matchPattern:
  // * ? [...] and , alternatives, case ignored. An escape \U+XXXX counts as
  // one ordinary character in both. Answer kQdNormal or kQdError.
  int32_t (*checkSymbolName)(const char* text, int32_t flag);
  int32_t (*matchPattern)(const char* text, const char* pattern);

  // Result buffers. newElement: a zeroed element of the type, or null.
  // releaseChain frees every element with its strings and binaries.
  // buildChain(type, value, ..., 0): reals as double, points as const
  // double*, shorts and longs as int, strings as const char* (copied),
  // names as const int32_t*, binaries as (int length, const void* data);
  // list brackets, T, nil, none and -3 take no value. Null on a bad type
  // or a failed allocation (nothing is left allocated).
  QdResBuf* (*newElement)(int16_t type);
  int32_t (*releaseChain)(QdResBuf* chain);
  QdResBuf* (*buildChain)(int32_t type, ...);

  // Memory families: table blocks, element texts and binaries, module
  // objects. A free of a block of another family or of no live block is
  // reported and leaves memory as it was.
  void* (*tableAlloc)(size_t size);
  void* (*tableAllocZeroed)(size_t count, size_t size);
  void* (*tableRealloc)(void* block, size_t size);
  void (*tableFree)(void* block);
  char* (*textAlloc)(size_t size);
  void (*textFree)(void* block);
  void* (*objectAlloc)(size_t size);
  void (*objectFree)(void* block);

  // Status texts ("unknown status" for others).
  const char* (*statusText)(int32_t status);

  // Drawing.
  QdDbDatabase* (*currentDrawing)();
  int32_t (*openById)(QdDbObject** out, uint32_t id, int32_t mode, bool openErased);
  // As openById; kQdNotAnEntity for an object that is no entity.
  int32_t (*openEntityById)(QdDbObject** out, uint32_t id, int32_t mode, bool openErased);
  // kQdNoSuchId when the drawing has no live object of that handle.
  int32_t (*handleToId)(QdDbDatabase* db, const char* handle, uint32_t* out);
  // Entity names are {id, 0}; kQdNoSuchId for an id no object has.
  int32_t (*entityNameToId)(const int32_t* name, uint32_t* out);
  int32_t (*idToEntityName)(uint32_t id, int32_t* name);

  // Registry: the root dictionary; class records by name, parent name
  // (registered before), version, creation function or null, file-format
  // class and application names (an existing name answers its record);
  // finishClassRegistration turns drawing objects of newly registered
  // classes, kept as unknown-class objects, into objects of their class.
  QdRxDictionary* (*registryRoot)();
  QdRxClass* (*createClassRecord)(const char* name, const char* parent, int32_t version, QdCreateFn create,
                                  const char* fileClass, const char* appName);
  int32_t (*finishClassRegistration)();

  // System variables: a new chain the caller releases with releaseChain.
  int32_t (*readVariable)(const char* name, QdResBuf** out);

  // Functions called from expressions: defined per drawing (a second
  // definition replaces the first), invoked through message 5, during
  // which currentFunctionCode and currentArguments (the host's chain)
  // answer and one return call sets the result (copied).
  int32_t (*defineFunction)(const char* name, int32_t code);
  int32_t (*undefineFunction)(const char* name, int32_t code);
  int32_t (*currentFunctionCode)();
  const QdResBuf* (*currentArguments)();
  int32_t (*returnNil)();
  int32_t (*returnTrue)();
  int32_t (*returnShort)(int32_t v);
  int32_t (*returnReal)(double v);
  int32_t (*returnString)(const char* s);
  int32_t (*returnName)(const int32_t* name, int32_t type);  // 5006 entity or 5007 selection
  int32_t (*returnList)(const QdResBuf* list);
  int32_t (*returnNothing)();

  // Command-line input. Keywords and flags (1 refuse an empty answer, 2
  // zero, 4 negative) hold for the next input call only. An answer matches
  // a keyword (case ignored) as the keyword's capitals or as a prefix that
  // reaches its last capital; it comes back as written in the list. A
  // keyword typed at a text-less prompt (integer, point, distance, angle,
  // pick) answers kQdKeywordTyped and lastKeyword gives it. An empty answer
  // answers kQdNone. Answers copied into a buffer of `size` bytes that do
  // not fit are refused and asked again. Points and distances are in user
  // coordinates; angles in radians.
  int32_t (*setInputKeywords)(int32_t flags, const char* keywords);
  int32_t (*askKeyword)(const char* prompt, char* out, int32_t size);
  // spaces 0: the answer may hold no blank; secret: echoed as ****.
  int32_t (*askText)(int32_t spaces, const char* prompt, char* out, int32_t size, int32_t secret);
  int32_t (*askInteger)(const char* prompt, int32_t* out);
  int32_t (*askPoint)(const double* base, const char* prompt, double* out);
  int32_t (*askDistance)(const double* base, const char* prompt, double* out);
  int32_t (*askAngle)(const double* base, const char* prompt, double* out);
  // One entity, also inside inserts: its name, the pick point, the
  // transformation from its block to the world (row-major, p' = M p) and
  // the inserts holding it, innermost first (a new chain of 5006, or null).
  // An empty answer: kQdError with ERRNO 52; no such entity: ERRNO 7.
  int32_t (*pickInside)(const char* prompt, int32_t* name, double* point, double (*xform)[4],
                        QdResBuf** containers);
  int32_t (*lastKeyword)(char* out, int32_t size);
  // Units -1 and precision -1: the drawing's (LUNITS/LUPREC, AUNITS/AUPREC).
  // Distance units 1 scientific, 2 decimal; angle units 0 degrees, 2 grads,
  // 3 radians. A text that does not read answers kQdError.
  int32_t (*distanceText)(double value, int32_t units, int32_t precision, char* out, int32_t size);
  int32_t (*angleText)(double radians, int32_t units, int32_t precision, char* out, int32_t size);
  int32_t (*distanceFromText)(const char* text, int32_t units, double* out);
  int32_t (*angleFromText)(const char* text, int32_t units, double* out);
  // 1 once after a break (^C or !break), then 0 until the next.
  int32_t (*breakRequested)();
  // 1 for a blank character (space, tab, line end), else 0.
  int32_t (*isBlankChar)(int32_t c);

  // Selection sets: names {n, tag} (never an entity name), never reused; at most 128 live (the next
  // answers kQdError with ERRNO 98). selectionSelect mode null asks
  // "Select objects:", "I" gives the pick-first set (kQdError when there
  // is none); the points and a filter are not taken (a filter answers
  // kQdError). A name the host never gave or already freed answers
  // kQdError. selectionAdd with a null set makes a new one (with the
  // entity, when given) into *out; selectionContains answers kQdNormal for
  // a member, else kQdError. setPreselection(null) clears the pick-first set.
  int32_t (*selectionSelect)(const char* mode, const double* p1, const double* p2, const QdResBuf* filter,
                             int32_t* out);
  int32_t (*selectionLength)(const int32_t* set, int32_t* out);
  int32_t (*selectionItem)(const int32_t* set, int32_t index, int32_t* name);
  int32_t (*selectionContains)(const int32_t* set, const int32_t* ent);
  int32_t (*selectionAdd)(const int32_t* ent, const int32_t* set, int32_t* out);
  int32_t (*selectionRemove)(const int32_t* ent, const int32_t* set);
  int32_t (*selectionFree)(const int32_t* set);
  int32_t (*setPreselection)(const int32_t* set);

  // Entities by name: erase toggles (undoable); highlight mode 3 on, 4 off.
  int32_t (*eraseEntity)(const int32_t* name);
  int32_t (*highlightEntity)(const int32_t* name, int32_t mode);
  int32_t (*refreshEntity)(const int32_t* name);
  // Geometry. Systems 0 world, 1 user, 2 display (the same as user);
  // `displacement` converts a vector (no origin).
  int32_t (*convertPoint)(const double* pt, int32_t from, int32_t to, int32_t displacement, double* out);
  double (*angleOf)(const double* p1, const double* p2);
  int32_t (*pointAt)(const double* p, double angle, double distance, double* out);

  // Dialogs, shown as text and answered with typed events at "dialog>".
  // dialogFileLoad reads NAME.kdl (from the --dialogs directory, else the
  // calling module's; a name holding '/' is a path) and gives a new id each
  // time; a bad file is reported ("dialog file F line N: what") and loads
  // nothing (kQdError). Dialog handles are never given twice; a handle that
  // ended answers kQdError. dialogOpen at -1,-1 lets the host choose;
  // `action` (or null) is called for tiles without their own callback.
  // dialogRun shows the dialog and answers kQdNormal with the status that
  // dialogClose gave (0 for a cancel without a cancel tile, the end of
  // input, or a callback that threw); the dialog is gone afterwards.
  // dialogClose (in a callback, or before the run) reports the position;
  // a second close answers kQdError and changes nothing. While a dialog
  // runs CMDACTIVE has bit 8 and command-line input calls answer kQdFailure.
  int32_t (*dialogFileLoad)(const char* name, int32_t* id);
  int32_t (*dialogFileUnload)(int32_t id);
  int32_t (*dialogOpen)(const char* name, int32_t fileId, QdTileFn action, int32_t x, int32_t y, int32_t* dlg);
  int32_t (*dialogRun)(int32_t dlg, int32_t* status);
  int32_t (*dialogClose)(int32_t dlg, int32_t status, int32_t* x, int32_t* y);
  // A tile's callback and client data (handed back in its packet). The
  // dialog's own key= names its title, which setTileValue changes.
  int32_t (*bindTile)(int32_t dlg, const char* key, QdTileFn fn);
  int32_t (*setTileData)(int32_t dlg, const char* key, void* client);
  // Values are texts: a list's the selected indices in decimal (blank
  // separated for a multiple list, empty for none), a toggle's or radio's
  // "0" or "1", a slider's an integer in its range. A value that does not
  // fit the tile answers kQdError and changes nothing. getTileValue copies
  // the value with its NUL into `out`; one that does not fit `size` leaves
  // `out` empty and answers kQdError.
  int32_t (*setTileValue)(int32_t dlg, const char* key, const char* value);
  int32_t (*getTileValue)(int32_t dlg, const char* key, char* out, int32_t size);
  // 0 enable, 1 disable, 2 focus, 3 focus and select the text (edit), 4 flip.
  int32_t (*setTileState)(int32_t dlg, const char* key, int32_t state);
  // Fills a list or popup tile: op 3 a new list, 2 appends, 1 changes the
  // items from `index` on; the items go in one by one until endTileList.
  int32_t (*beginTileList)(int32_t dlg, const char* key, int32_t op, int32_t index);
  int32_t (*addTileListItem)(const char* text);
  int32_t (*endTileList)();
  // The file dialog: asks "File:" (an empty answer takes the default, else
  // answers kQdCancelled). Flags: 1 a new file (an existing one needs
  // "Replace FILE?"), 2 add the extension when the name has none, 8 the
  // file must exist ("File not found." and asked again); other bits are
  // ignored. The name goes into `out` (type kQdRtString, host text memory;
  // an old string is freed), which the caller releases.
  int32_t (*askFileName)(const char* title, const char* defaultName, const char* extension, int32_t flags,
                         QdResBuf* out);
  // Shows a help topic (a null or empty file: the default help file).
  int32_t (*showHelp)(const char* file, const char* topic);
};

// Size in bytes that extended data counts against kQdMaxExtendedData.
int QdXdataItemSize(const QdResBuf* item);

extern "C" {
// Exported by a module: the table before message 1, then every message.
typedef void (*QdSetPtpFn)(const QdHostFuncs*);
typedef int32_t (*QdEntryFn)(int32_t msg, void* arg);
}

// Module messages.
enum : int32_t {
  kQdMsgLoad = 1,
  kQdMsgUnload = 2,
  kQdMsgDrawingLoaded = 3,
  kQdMsgDrawingClosing = 4,
  kQdMsgInvoke = 5,
  kQdMsgDrawingSaved = 6,
};

// The host's own function table (for the host's programs and tests).
const QdHostFuncs* QdHostTable();

// ---------------------------------------------------------------------------
// Object classes. Objects live in the host; a module reaches them open
// (openById) and closes them again. Ids are 32-bit and unique over every
// drawing of a session, never reused; handles are per drawing, never reused
// in it (the seed is saved with the drawing).

class QdFields;

class QdRxObject {
 public:
  virtual ~QdRxObject();
  // The class record of the object's class (by className()).
  virtual QdRxClass* classRecord() const;
  // True when the object's class is `cls` or derives from it.
  virtual bool isDerivedFrom(const QdRxClass* cls) const;
  virtual const char* className() const;
  // A new object with the same contents, or null when the class has none.
  virtual QdRxObject* duplicate() const;
  virtual int32_t copyFrom(const QdRxObject* other);
  // A class's own call from scripts: answers a new chain in *out (or null).
  virtual int32_t moduleCall(int32_t code, const QdResBuf* args, QdResBuf** out);
};

// A run-time class record: name, parent, version, creation function (null
// for classes that cannot be made from a drawing file), file-format class
// name and application name.
class QdRxClass : public QdRxObject {
 public:
  QdRxClass(const char* name, QdRxClass* parent, int32_t version, QdCreateFn create, const char* fileClass,
            const char* appName);
  const char* className() const override;
  const char* name() const { return name_.c_str(); }
  QdRxClass* parent() const { return parent_; }
  int32_t version() const { return version_; }
  QdCreateFn createFn() const { return create_; }
  const char* fileClass() const { return fileClass_.c_str(); }
  const char* appName() const { return appName_.c_str(); }
  // True when this class is `cls` or derives from it.
  bool isA(const QdRxClass* cls) const;

 private:
  std::string name_;
  QdRxClass* parent_;
  int32_t version_;
  QdCreateFn create_;
  std::string fileClass_, appName_;
};

// The record of a class by name, or null.
QdRxClass* QdClassByName(const char* name);

// An object's fields as `key value` lines of the drawing file: the writer
// appends, the reader looks keys up. Values are file syntax (strings
// quoted, points three numbers).
class QdFields {
 public:
  void putString(const char* key, const std::string& value);
  void putInt(const char* key, int64_t value);
  void putReal(const char* key, double value);
  void putPoint(const char* key, const double* p);
  void putHandle(const char* key, uint64_t handle);
  void putRaw(const char* key, const std::string& value);
  // Each getter answers false (and leaves *out) when the key is missing or
  // its value is not of the type; `bad` then names the key.
  bool getString(const char* key, std::string* out) const;
  bool getInt(const char* key, int64_t* out) const;
  bool getReal(const char* key, double* out) const;
  bool getPoint(const char* key, double* out) const;
  bool has(const char* key) const;
  struct Line {
    std::string key, value;
    int lineNo;
  };
  std::vector<Line> lines;
  // The first key a getter found malformed ("" when none) and its line.
  mutable std::string bad;
  // The drawing whose handles getHandle resolves.
  const QdDbDatabase* db = nullptr;
  // A handle value (hex) of an object of `db`, as its id.
  bool getHandle(const std::string& text, uint32_t* id) const;
  // Splits a value into its quoted string and the rest ("NAME" REST).
  static bool SplitString(const std::string& value, std::string* str, std::string* rest);
};

class QdDbDatabase;

class QdDbObject : public QdRxObject {
 public:
  QdDbObject();
  ~QdDbObject() override;
  const char* className() const override;
  uint32_t id() const { return id_; }
  uint64_t handle() const { return handle_; }
  uint32_t ownerId() const { return owner_; }
  QdDbDatabase* drawing() const { return db_; }
  bool erased() const { return erased_; }
  // Erases or brings back the object (open for write).
  int32_t setErased(bool flag);
  bool openedForWrite() const { return writer_; }
  bool openedForRead() const { return readers_ > 0; }
  // From the only read open to a write open.
  int32_t reopenForWrite();
  // Ends the latest open: the write, else one read, else one notify open.
  int32_t close();
  // A new chain of -3, then 1001 and its items per application (only
  // `app`'s when given); null when there is none.
  QdResBuf* extendedData(const char* app) const;
  // Replaces the data of each application in the chain (optional -3, then
  // 1001 "APP" and its items; an application with no items loses its
  // data). Needs a write open (kQdError otherwise). kQdAppNotRegistered,
  // kQdBadExtendedData or kQdExtendedDataTooBig change nothing.
  int32_t setExtendedData(const QdResBuf* chain);
  // Fields of the drawing file; readFields answers kQdOk, or non-zero for
  // a malformed or missing field, named in the fields' `bad`.
  virtual void writeFields(QdFields& out) const;
  virtual int32_t readFields(const QdFields& in);
  // True for entities.
  virtual bool isEntity() const { return false; }
  // Object reactors (not owned): one attached twice is attached once;
  // kQdOk, or kQdError for null.
  int32_t attachReactor(QdDbObjectReactor* reactor);
  int32_t detachReactor(QdDbObjectReactor* reactor);
  const std::vector<QdDbObjectReactor*>& reactors() const { return reactors_; }

  // Extended data as stored: application, then its items.
  struct XdItem {
    int16_t code;
    std::string text;  // 1000, 1002, 1004 (bytes)
    double real[3] = {0, 0, 0};
    int32_t integer = 0;
  };
  struct XdApp {
    std::string app;
    std::vector<XdItem> items;
  };
  const std::vector<XdApp>& extendedDataItems() const { return xdata_; }
  void setExtendedDataItems(std::vector<XdApp> x) { xdata_ = std::move(x); }

 private:
  friend class QdDbDatabase;
  friend void QdSetOwner(QdDbObject*, uint32_t);
  friend void QdNotifyOpen(QdDbObject*, bool);
  friend void QdRestoreErased(QdDbObject*, bool);
  uint32_t id_ = 0;
  uint64_t handle_ = 0;
  uint32_t owner_ = 0;
  QdDbDatabase* db_ = nullptr;
  bool erased_ = false;
  bool writer_ = false;
  int readers_ = 0;
  int notifiers_ = 0;
  std::vector<XdApp> xdata_;
  std::vector<QdDbObjectReactor*> reactors_;
};

// A dictionary: names to ids, names compared without case, iterated in
// name order. The named-object dictionary and every symbol table are one.
class QdDbDictionary : public QdDbObject {
 public:
  const char* className() const override;
  // kQdKeyNotFound when there is no entry.
  int32_t get(const char* name, uint32_t* id) const;
  // Adds or replaces the entry (the object becomes owned by this
  // dictionary); kQdDuplicateKey when the name is taken by another object.
  // In the block table "*U" names an anonymous block "*U<n>", numbered
  // past every one there is.
  int32_t set(const char* name, uint32_t id);
  int32_t remove(const char* name);
  int32_t rename(const char* oldName, const char* newName);
  // The entry's name of an id, or null.
  const char* nameOf(uint32_t id) const;
  // Entries in name order.
  std::vector<std::pair<std::string, uint32_t>> entries() const;
  void writeFields(QdFields& out) const override;
  int32_t readFields(const QdFields& in) override;

 private:
  struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  std::map<std::string, uint32_t, NoCase> entries_;
};

// The symbol tables: blocks, layers, text styles, linetypes, registered
// applications.
class QdDbSymbolTable : public QdDbDictionary {
 public:
  explicit QdDbSymbolTable(const char* cls = "QdDbSymbolTable") : cls_(cls) {}
  const char* className() const override { return cls_; }

 private:
  const char* cls_;
};

// A record of a symbol table; its name is its entry in the table.
class QdDbSymbolRecord : public QdDbObject {
 public:
  const char* className() const override;
  std::string name() const;
};

class QdDbBlockRecord : public QdDbSymbolRecord {
 public:
  const char* className() const override;
  bool isReference() const { return !path_.empty(); }
  const char* referencePath() const { return path_.c_str(); }
  void setReferencePath(const std::string& p) { path_ = p; }
  // True for "x|b", a block that comes from reference x.
  bool isFromReference() const;
  // Entities of the block, in order, erased ones skipped; the first after
  // the block's BlockBegin is the block's first entity.
  std::vector<uint32_t> entities() const;
  uint32_t firstEntity() const;
  // Appends an entity (not yet in a drawing) to the block.
  int32_t append(QdDbObject* entity, uint32_t* id);
  void writeFields(QdFields& out) const override;
  int32_t readFields(const QdFields& in) override;

 private:
  std::string path_;
};

class QdDbLayerRecord : public QdDbSymbolRecord {
 public:
  const char* className() const override;
  bool locked() const { return locked_; }
  void setLocked(bool l) { locked_ = l; }
  void writeFields(QdFields& out) const override;
  int32_t readFields(const QdFields& in) override;

 private:
  bool locked_ = false;
};

class QdDbTextStyleRecord : public QdDbSymbolRecord {
 public:
  const char* className() const override;
  std::string fontFile;
  double height = 0, widthFactor = 1, oblique = 0;
  bool vertical = false;  // a vertical style takes justifications 0-5 only
  void writeFields(QdFields& out) const override;
  int32_t readFields(const QdFields& in) override;
};

class QdDbLinetypeRecord : public QdDbSymbolRecord {
 public:
  const char* className() const override;
  std::string description;
  void writeFields(QdFields& out) const override;
  int32_t readFields(const QdFields& in) override;
};

class QdDbRegAppRecord : public QdDbSymbolRecord {
 public:
  const char* className() const override;
  bool keep = false;
  void writeFields(QdFields& out) const override;
  int32_t readFields(const QdFields& in) override;
};

// An entity: common properties and the properties of its kind, which its
// kind's table declares (name and type). Subentities (attributes,
// vertices, face records, the closing SequenceEnd) are owned by their
// parent entity.
class QdDbEntity : public QdDbObject {
 public:
  explicit QdDbEntity(const char* kind);
  const char* className() const override { return cls_->c_str(); }
  bool isEntity() const override { return true; }
  std::string layer = "0", linetype = "BYLAYER";
  int32_t colour = 256;
  bool highlighted = false;
  // Properties by name; false for a name the kind does not have.
  bool getReal(const char* key, double* out) const;
  bool getPoint(const char* key, double* out) const;
  bool getInt(const char* key, int64_t* out) const;
  bool getString(const char* key, std::string* out) const;
  bool setReal(const char* key, double v);
  bool setPoint(const char* key, const double* p);
  bool setInt(const char* key, int64_t v);
  bool setString(const char* key, const std::string& v);
  // Sets a property from its text ("1,2,3" for points); false when the
  // kind has no such property or the text does not fit it.
  bool setFromText(const char* key, const std::string& text);
  // The next subentity of the same parent, then the SequenceEnd, then 0.
  uint32_t followingId() const;
  void writeFields(QdFields& out) const override;
  int32_t readFields(const QdFields& in) override;

  enum class PropType { kReal, kPoint, kInt, kString };
  struct Prop {
    const char* name;
    PropType type;
  };
  const std::vector<Prop>& properties() const;

 protected:
  struct Value {
    double r[3] = {0, 0, 0};
    int64_t i = 0;
    std::string s;
  };
  const Prop* find(const char* key) const;
  // The class name, one text per name for the session: every entity of a
  // kind answers the same address, by which class lookups keep answers.
  const std::string* cls_;
  const std::vector<Prop>* props_;  // the kind's table
  std::vector<Value> values_;       // one per property, in the table's order
};

// The entity kinds and whether a kind exists ("Line" for QdDbLine).
const std::vector<std::string>& QdEntityKinds();
// A new entity of a kind, or null.
QdDbEntity* QdNewEntity(const std::string& kind);

// Texts: justifications 0-5 horizontal (3 aligned) and 0-3 vertical. An
// aligned text of height 0 has the height at which its characters, 0.8 x
// height wide each, span its position and alignment point.
class QdDbText : public QdDbEntity {
 public:
  explicit QdDbText(const char* kind = "Text") : QdDbEntity(kind) {}
  double height() const;
  std::string text() const;
};
class QdDbAttributeDefinition : public QdDbText {
 public:
  QdDbAttributeDefinition() : QdDbText("AttributeDefinition") {}
};
class QdDbAttribute : public QdDbText {
 public:
  QdDbAttribute() : QdDbText("Attribute") {}
};

// An object of a class no loaded module has registered: its class, file-
// format class, application and field lines kept and written back as read.
class QdDbUnknownObject : public QdDbObject {
 public:
  const char* className() const override { return "QdDbUnknownObject"; }
  std::string storedClass, fileClass, appName;
  void writeFields(QdFields& out) const override;
  int32_t readFields(const QdFields& in) override;
  bool entity = false;
  bool isEntity() const override { return entity; }

 private:
  std::vector<QdFields::Line> lines_;
};

// A drawing.
class QdDbDatabase {
 public:
  QdDbDatabase();  // a new drawing with its tables and the standard records
  ~QdDbDatabase();
  QdDbDatabase(const QdDbDatabase&) = delete;
  QdDbDatabase& operator=(const QdDbDatabase&) = delete;
  uint32_t namedObjectDictionary() const { return nod_; }
  uint32_t blockTable() const { return blocks_; }
  uint32_t layerTable() const { return layers_; }
  uint32_t textStyleTable() const { return styles_; }
  uint32_t linetypeTable() const { return linetypes_; }
  uint32_t regAppTable() const { return regapps_; }
  uint32_t modelSpace() const;
  // Settings: clayer, celtype, cecolor, textstyle, space.
  std::string setting(const std::string& key) const;
  void setSetting(const std::string& key, const std::string& value);
  bool readOnly() const { return readOnly_; }
  void setReadOnly(bool r) { readOnly_ = r; }
  uint64_t handleSeed() const { return seed_; }
  // Takes the object into the drawing under `owner` with a new id and
  // handle; answers kQdOk or kQdNoSuchId (no such owner).
  int32_t addObject(QdDbObject* obj, uint32_t owner, uint32_t* id);
  // The object of an id of this drawing (erased ones too), or null.
  QdDbObject* object(uint32_t id) const;
  uint32_t idOfHandle(uint64_t handle) const;
  // Every object in handle order.
  std::vector<QdDbObject*> objects() const;
  // Registers an application name (a record in the registered-application
  // table); kQdOk when it already was.
  int32_t registerApp(const char* name);
  bool appRegistered(const std::string& name) const;
  // The record of a layer or block by name (0: none).
  uint32_t layerId(const std::string& name) const;
  uint32_t blockId(const std::string& name) const;
  // Puts `with` (not in a drawing) in the place of object `id`: same id,
  // handle, owner and extended data; the old object is deleted.
  int32_t replaceObject(uint32_t id, QdDbObject* with);
  // Opens an object of this drawing (see openById).
  int32_t open(QdDbObject** out, uint32_t id, int32_t mode, bool openErased);
  // The drawing file: text in the file format; Load answers an empty
  // string and fills `db` or the message "drawing F line N: what".
  std::string saveText() const;
  static std::string Load(const std::string& text, const std::string& fileName, std::unique_ptr<QdDbDatabase>* db);
  std::string fileName;
  // Database reactors (not owned): one added twice is added once.
  int32_t addReactor(QdDbDatabaseReactor* reactor);
  int32_t removeReactor(QdDbDatabaseReactor* reactor);
  const std::vector<QdDbDatabaseReactor*>& reactors() const { return reactors_; }

 private:
  struct Empty {};
  explicit QdDbDatabase(Empty);
  uint32_t adopt(QdDbObject* obj, uint64_t handle, uint32_t owner);
  std::map<uint64_t, std::unique_ptr<QdDbObject>> byHandle_;
  std::unordered_map<uint32_t, QdDbObject*> byId_;
  std::unordered_map<uint64_t, uint32_t> idByHandle_;
  std::map<std::string, std::string> settings_;
  uint64_t seed_ = 1;
  uint32_t nod_ = 0, blocks_ = 0, layers_ = 0, styles_ = 0, linetypes_ = 0, regapps_ = 0;
  bool readOnly_ = false;
  std::vector<QdDbDatabaseReactor*> reactors_;
  friend struct QdKvdReader;
  friend int32_t QdAddObject(QdDbDatabase*, QdDbObject*, uint32_t, uint32_t*, bool);
};

// The registry: a dictionary of objects by key (not owned).
class QdRxDictionary : public QdRxObject {
 public:
  const char* className() const override;
  virtual QdRxObject* at(const char* key) const;
  // kQdOk; kQdDuplicateKey when the key holds another object.
  virtual int32_t atPut(const char* key, QdRxObject* obj);
  virtual int32_t remove(const char* key);

 private:
  std::map<std::string, QdRxObject*> items_;
};

// Services that modules offer each other by name.
class QdDynamicLinker : public QdRxObject {
 public:
  const char* className() const override;
  int32_t addService(const char* name, QdRxObject* service);
  QdRxObject* service(const char* name) const;

 private:
  std::map<std::string, QdRxObject*> services_;
};

typedef void (*QdCommandFn)();

// The commands the command line knows besides the host's own.
class QdCommandTable : public QdRxObject {
 public:
  const char* className() const override;
  // kQdDuplicateKey when the global or local name is taken.
  int32_t addCommandEntry(const char* group, const char* globalName, const char* localName, int32_t flags,
                          QdCommandFn fn);
  int32_t removeCommandGroup(const char* group);
  struct Entry {
    std::string group, global, local;
    int32_t flags;
    QdCommandFn fn;
    void* module;  // the module that added it
  };
  // The command of a name, local or global, case ignored (null: none).
  const Entry* find(const std::string& name) const;
  std::vector<Entry> entries;
};

// Every drawing's objects by id (ids are unique over the session).
QdDbObject* QdObjectById(uint32_t id);

// ---------------------------------------------------------------------------
// Reactors: a module derives from one, overrides the notifications it
// wants and attaches it; the host never deletes a reactor. Virtual slots
// follow declaration order after QdRxObject's 0-6; each slot's number is
// its constant below. Objects a notification passes are open (for notify
// while an object notification runs); callbacks may open others. A
// reactor whose code lives in a module is detached before that module is
// closed.

// Editor notifications (the session's commands and drawings).
enum : int32_t {
  kQdEditorCommandBegins = 7,
  kQdEditorCommandDone = 8,
  kQdEditorCommandCancelled = 9,
  kQdEditorCommandFailed = 10,
  kQdEditorExpressionBegins = 11,
  kQdEditorExpressionDone = 12,
  kQdEditorDrawingClosing = 13,
  kQdEditorCurrentDrawingChanging = 14,
  kQdEditorDrawingMade = 15,
  kQdEditorDrawingOpened = 16,
  kQdEditorSaveBegins = 17,
  kQdEditorSaveDone = 18,
  kQdEditorVariableChanging = 19,
  kQdEditorVariableChanged = 20,
  kQdEditorUndoBegins = 21,
  kQdEditorUndoDone = 22,
  kQdEditorInsertBegins = 23,
  kQdEditorInsertBlockBegins = 24,
  kQdEditorInsertPlaced = 25,  // never fires
  kQdEditorInsertAborted = 26,
  kQdEditorInsertDone = 27,
  kQdEditorCopyBegins = 28,
  kQdEditorCopyBlockBegins = 29,
  kQdEditorCopySetBegins = 30,
  kQdEditorCopyPlaced = 31,  // never fires
  kQdEditorCopyAborted = 32,
  kQdEditorCopyDone = 33,
  kQdEditorBindPrepared = 34,  // never fires
  kQdEditorBindBegins = 35,
  kQdEditorBindDone = 36,
  kQdEditorBindAborted = 37,     // never fires
  kQdEditorBindItemsDone = 38,   // never fires
  kQdEditorAttachBegins = 39,
  kQdEditorAttachPrepared = 40,  // never fires
  kQdEditorAttachAborted = 41,
  kQdEditorAttachDone = 42,
  kQdEditorReloadBegins = 43,
  kQdEditorReloaded = 44,
};

class QdEditorReactor : public QdRxObject {
 public:
  virtual void commandBegins(const char* name);                                       // 7
  virtual void commandDone(const char* name);                                         // 8
  virtual void commandCancelled(const char* name);                                    // 9
  virtual void commandFailed(const char* name);                                       // 10
  virtual void expressionBegins(const char* text);                                    // 11
  virtual void expressionDone(const char* text);                                      // 12
  virtual void drawingClosing(QdDbDatabase* db);                                      // 13
  virtual void currentDrawingChanging(QdDbDatabase* next);                            // 14
  virtual void drawingMade(QdDbDatabase* db);                                         // 15
  virtual void drawingOpened(QdDbDatabase* db, const char* file);                     // 16
  virtual void saveBegins(QdDbDatabase* db, const char* file);                        // 17
  virtual void saveDone(QdDbDatabase* db, const char* file);                          // 18
  virtual void variableChanging(const char* name);                                    // 19
  virtual void variableChanged(const char* name);                                     // 20
  virtual void undoBegins();                                                          // 21
  virtual void undoDone();                                                            // 22
  virtual void insertBegins(QdDbDatabase* to, const char* none, QdDbDatabase* from);  // 23
  virtual void insertBlockBegins(QdDbDatabase* to, const char* block, QdDbDatabase* from);  // 24
  virtual void insertPlaced(QdDbDatabase* to);                                        // 25
  virtual void insertAborted(QdDbDatabase* to);                                       // 26
  virtual void insertDone(QdDbDatabase* to);                                          // 27
  virtual void copyBegins(QdDbDatabase* to, QdDbDatabase* from);                      // 28
  virtual void copyBlockBegins(QdDbDatabase* to, QdDbDatabase* from, uint32_t block);  // 29
  virtual void copySetBegins(QdDbDatabase* to, QdDbDatabase* from, const uint32_t* ids, int32_t count);  // 30
  virtual void copyPlaced(QdDbDatabase* to);                                          // 31
  virtual void copyAborted(QdDbDatabase* to);                                         // 32
  virtual void copyDone(QdDbDatabase* to);                                            // 33
  virtual void bindPrepared(QdDbDatabase* to);                                        // 34
  virtual void bindBegins(QdDbDatabase* to, QdDbDatabase* ref, const char* name);     // 35
  virtual void bindDone(QdDbDatabase* to);                                            // 36
  virtual void bindAborted(QdDbDatabase* to);                                         // 37
  virtual void bindItemsDone(QdDbDatabase* to);                                       // 38
  virtual void attachBegins(QdDbDatabase* to, const char* path, QdDbDatabase* ref);   // 39
  virtual void attachPrepared(QdDbDatabase* to);                                      // 40
  virtual void attachAborted(QdDbDatabase* to);                                       // 41
  virtual void attachDone(QdDbDatabase* to);                                          // 42
  virtual void reloadBegins(QdDbDatabase* to, const char* name);                      // 43
  virtual void reloaded(QdDbDatabase* to, const char* name);                          // 44
};

// The registry's "QdEditor": where editor reactors are added.
class QdEditor : public QdRxObject {
 public:
  const char* className() const override;
  // kQdOk (once for a reactor added twice), kQdError for null.
  virtual int32_t addReactor(QdEditorReactor* reactor);
  virtual int32_t removeReactor(QdEditorReactor* reactor);
  const std::vector<QdEditorReactor*>& reactors() const { return reactors_; }

 private:
  std::vector<QdEditorReactor*> reactors_;
};

enum : int32_t {
  kQdDatabaseObjectAppended = 7,
  kQdDatabaseObjectChanged = 8,
  kQdDatabaseObjectErased = 9,
};

class QdDbDatabaseReactor : public QdRxObject {
 public:
  virtual void objectAppended(QdDbDatabase* db, QdDbObject* obj);         // 7
  virtual void objectChanged(QdDbDatabase* db, QdDbObject* obj);          // 8
  virtual void objectErased(QdDbDatabase* db, QdDbObject* obj, bool flag);  // 9
};

enum : int32_t {
  kQdObjectCancelled = 7,
  kQdObjectCopied = 8,
  kQdObjectErased = 9,
  kQdObjectDeleted = 10,
  kQdObjectOpenedForChange = 11,
  kQdObjectChanged = 12,
  kQdObjectContentReplaced = 13,
  kQdObjectRemoved = 14,
  kQdObjectPutBack = 15,
};

class QdDbObjectReactor : public QdRxObject {
 public:
  virtual void cancelled(QdDbObject* obj);                      // 7
  virtual void copied(QdDbObject* obj, QdDbObject* copy);       // 8
  virtual void erased(QdDbObject* obj, bool flag);              // 9
  virtual void deleted(QdDbObject* obj);                        // 10
  virtual void openedForChange(QdDbObject* obj);                // 11
  virtual void changed(QdDbObject* obj);                        // 12
  virtual void contentReplaced(QdDbObject* obj);                // 13
  virtual void removed(QdDbObject* obj);                        // 14
  virtual void putBack(QdDbObject* obj);                        // 15
};

#endif  // QDHOST_H
