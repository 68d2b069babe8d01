// Inner interface of the host library: its output, memory families and the
// text conversions the rest of the host shares. Not seen by modules.
#ifndef QDHOST_CORE_H
#define QDHOST_CORE_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/include/qdhost.h"

// Output. Everything the host shows goes through QdOut as host text: it is
// appended to the transcript (escapes shown as UTF-8) and, when a terminal
// is set, written there too.
void QdOut(std::string_view hostText);
// Ends the line that shown text left open, so that a prompt starts its own
// line as at the terminal (a module's last message often has no newline).
void QdOutLineStart();
// The transcript since the last QdTakeTranscript.
std::string QdTakeTranscript();
// Where shown text goes besides the transcript (null: nowhere); `echoes`:
// it is a terminal that shows each typed line itself.
void QdSetTerminal(std::FILE* terminal, bool echoes = false);
// Before a line is read from the terminal: the prompt (host text) is shown
// there at once. Its echo, prompt and answer, reaches the transcript as
// ever; the terminal then gets only what it does not show already (on an
// echoing terminal nothing, or the line end a read without one lacks).
void QdOutPrompt(std::string_view hostPrompt);
// After that read: whether the terminal showed the typed line and its end.
void QdOutTerminalRead(bool lineShown);

// The host's own formatter (C locale, see printFormatted).
std::string QdFormat(const char* format, va_list args);

// Memory families.
enum class QdFamily { kTable = 0, kText = 1, kObject = 2 };
constexpr int kQdFamilies = 3;
const char* QdFamilyName(QdFamily f);
void* QdAlloc(QdFamily f, size_t size, bool zeroed);
void* QdRealloc(QdFamily f, void* block, size_t size);
void QdFree(QdFamily f, void* block);
// Live blocks of a family.
long QdLiveCount(QdFamily f);
// The nth allocation of the family from now fails (0: none).
void QdFailAllocation(QdFamily f, long nth);
// Reports of bad frees since the start of the process.
long QdBadFreeCount();

// A copy in host text memory, or null.
char* QdTextCopy(std::string_view text);

// Host text from UTF-8: characters above 0x7F become \U+XXXX, those above
// 0xFFFF the two escapes of their surrogates. False (and `out` untouched)
// when `utf8` is not UTF-8.
bool QdUtf8ToHost(std::string_view utf8, std::string& out);
// UTF-8 from host text: each escape (QdEscapeLength) shown as its
// character; everything else unchanged.
std::string QdHostToUtf8(std::string_view host);
// Overwrites a string's bytes (a secret's copy) and empties it.
void QdWipe(std::string& s);
// Replaces the file at `path` (a symbolic link's target) by `bytes`: a new
// file beside it, flushed to the device, renamed over the old one, which
// keeps its permissions. Work files that killed hosts left beside it go
// first. False with the system's reason in *why, the old file unchanged.
bool QdReplaceFile(const std::string& path, const std::string& bytes, std::string* why);
// A point where tests stop the host: the process is killed there when the
// environment variable TAV_FAULT_POINT names it.
void QdFaultPoint(const char* name);
// Length in bytes of the escape at `s`: 7 for \U+XXXX, 14 for a surrogate
// pair \U+D8xx\U+DCxx, 11 for the older \U+0001XXXX; 0 when there is none
// (also for a lone surrogate).
size_t QdEscapeLength(std::string_view s);



// Chain calls (the function table's newElement, releaseChain, buildChain).
QdResBuf* QdNewElement(int16_t type);
int32_t QdReleaseChain(QdResBuf* chain);
QdResBuf* QdBuildChainV(int32_t type, va_list args);
int32_t QdCheckSymbolName(const char* text, int32_t flag);
int32_t QdMatchPattern(const char* text, const char* pattern);
void QdSetStrictNames(bool strict);
const char* QdStatusText(int32_t status);

// Drawing-file syntax shared by the fields and the file reader.
std::string QdQuote(const std::string& bytes);
// Reads a quoted string at the start of `text`; `rest` gets what follows
// (leading blanks removed). False for a bad or unterminated string.
bool QdUnquote(std::string_view text, std::string* out, std::string_view* rest);
std::string QdRealText(double v);
bool QdParseReal(std::string_view text, double* out);  // finite only
bool QdParseInt(std::string_view text, int64_t* out);
// x,y or x,y,z into three coordinates (z 0 when not given).
bool QdParsePoint(const std::string& text, double* out);
std::string QdHandleText(uint64_t h);
bool QdParseHandle(std::string_view text, uint64_t* out);  // 1-16 hex digits

// Objects: the class registry, ids and the hooks the session attaches to
// object changes (undo states, traces).
QdRxClass* QdRegisterClass(const char* name, const char* parent, int32_t version, QdCreateFn create,
                           const char* fileClass, const char* appName);
// Removes a class record that no other record has as parent.
void QdUnregisterClass(const char* name);
std::vector<QdRxClass*> QdClasses();
uint32_t QdNewId(QdDbObject* obj);
void QdRebindId(uint32_t id, QdDbObject* obj);
bool QdSameName(const std::string& a, const std::string& b);
void QdSetOwner(QdDbObject* obj, uint32_t owner);
int QdXdataSize(const std::vector<QdDbObject::XdApp>& x);
int32_t QdCheckXdItems(const std::vector<QdDbObject::XdItem>& items);
// Called before an object's first change in a command and at a trace point.
void QdBeforeChange(QdDbObject* obj);
void QdTraceWrite(QdDbObject* obj, const char* what);
// Called when an open ends; answers the close's status.
int32_t QdObjectClosed(QdDbObject* obj, bool wasWrite);

// What the session attaches to the drawing's objects (each may be empty).
struct QdHooks {
  std::function<void(QdDbObject*)> beforeChange;
  std::function<void(QdDbObject*, const char*)> traceWrite;
  std::function<int32_t(QdDbObject*, bool)> closed;
  std::function<int32_t(QdDbObject*)> refuse;  // a status for a write open, kQdOk to go on
  // A notification's trace line; a call into a reactor, guarded.
  std::function<void(const std::string&)> traceNotification;
  std::function<void(const void* reactor, const std::string& what, const std::function<void()>& call)> guard;
  // A reactor was attached or added (it is alive now: its code can be told).
  std::function<void(const void* reactor)> reactorAdded;
};
QdHooks& QdSessionHooks();
void QdRegisterHostClasses();
// A new object of a class by name (host classes, then registered ones with
// a creation function), or null.
QdRxObject* QdCreateByClass(const std::string& cls);

// Which blocks each block inserts (through its block references), and
// whether block `from` reaches block `to` through inserts.
std::map<uint32_t, std::set<uint32_t>> QdBlockInserts(const QdDbDatabase& db);
bool QdReaches(const std::map<uint32_t, std::set<uint32_t>>& inserts, uint32_t from, uint32_t to);

// True when the object or one of its owners is erased: a vertex of an erased
// mesh is gone with it (never written, never listed).
bool QdObjectGone(const QdDbDatabase& db, const QdDbObject* o);

// The session's current drawing (null before the first NEW or OPEN).
QdDbDatabase* QdCurrentDrawing();
void QdSetCurrentDrawing(QdDbDatabase* db);

// The function table: the base part (output, names, chains, memory,
// drawing) and the session's.
void QdFillBaseTable(QdHostFuncs& t);
// One element of a type with its value (as buildChain takes it).
QdResBuf* QdOneElement(int32_t type, ...);
// The module being called (null: the host itself), and what it registers.
void* QdCurrentModule();
void QdNoteRegistryEntry(QdRxDictionary* d, const char* key);
void QdNoteService(const char* name);

// Notifications (reactors.cpp). Editor ones go to the registry's editor,
// `words` describing them in the trace; database and object ones to the
// reactors of the drawing or object (`other`: the copy of slot 8, `flag`:
// the erase flag of slot 9).
QdEditor* QdTheEditor();
void QdNotifyEditor(int32_t slot, const std::string& words, const std::function<void(QdEditorReactor*)>& call);
void QdNotifyDatabase(QdDbDatabase* db, int32_t slot, QdDbObject* obj, bool flag = false);
void QdNotifyObject(QdDbObject* obj, int32_t slot, QdDbObject* other = nullptr, bool flag = false);
// Fires "object deleted" on every object of a drawing that has reactors.
void QdNotifyDrawingGoes(QdDbDatabase* db);
bool QdBeingNotified(const QdDbObject* obj);
// Detaches every reactor (editor, the drawing's, its objects') for which
// `ownedCode` answers true.
void QdDetachReactorsOf(const std::function<bool(const void*)>& ownedCode, QdDbDatabase* db);
std::string QdDrawingText(const QdDbDatabase* db);
std::string QdObjectText(const QdDbObject* obj);
// Takes an object into a drawing; `notify` false leaves "object appended"
// to the caller (a copy announces "copied" on its source first).
int32_t QdAddObject(QdDbDatabase* db, QdDbObject* obj, uint32_t owner, uint32_t* id, bool notify);

// Editing (edit.cpp). QdCopyInto copies an object and what it owns into a
// drawing under `owner`: each copy gets its id, then "copied" fires on its
// source and "object appended" on it; answers the copy's id (0: the class
// cannot be copied). QdNewBlock adds a block record ("*U" numbered past
// the others); QdFillBlock appends a BlockBegin, copies, a BlockEnd.
uint32_t QdCopyInto(QdDbObject* src, QdDbDatabase* to, uint32_t owner);
uint32_t QdNewBlock(QdDbDatabase* db, const std::string& name);
void QdFillBlock(QdDbDatabase* db, uint32_t block, const std::vector<QdDbObject*>& sources);
void QdRestoreErased(QdDbObject* obj, bool flag);
// Undo: a group per command of the drawing given to QdUndoBegin; the
// first change of each object saves its state, an appended object is
// marked. QdUndoSteps swaps up to n groups back (or forward after an
// undo) and answers how many; a new group with changes ends redoing.
void QdUndoBegin(QdDbDatabase* db);
void QdUndoEnd();
void QdUndoForget(const QdDbDatabase* db);
void QdUndoBeforeChange(QdDbObject* obj);
void QdUndoAppended(QdDbObject* obj);
int QdUndoSteps(QdDbDatabase* db, int n, bool redo);

// The command line (input.cpp): the input calls of the function table,
// system variables, selection sets, the user coordinate system.
void QdFillInputTable(QdHostFuncs& t);
// The session's side (session.cpp): the next line typed at a module prompt
// (directives and comments in between are run); false at the end of input.
bool QdNextAnswer(std::string& line, const char* prompt = "", bool secret = false);
// A status injected by !status for the next input call (false: none).
bool QdTakeInjectedStatus(int32_t* status);
// A prompt was cancelled (^C or the end of input) during the command.
void QdNoteCancelled();
// The longest answer a prompt takes, in bytes of host text.
constexpr size_t kQdMaxAnswer = 1024;
// System variables: the value as a chain, or null for an unknown name.
QdResBuf* QdVariableChain(const std::string& upperName);
// Sets a variable from its text (only checks it unless `apply`); "" when
// it is (or would be) set, else why not.
std::string QdSetVariable(const std::string& upperName, const std::string& text, bool apply);
void QdSetErrno(int v);
void QdSetBreak();
// CMDACTIVE's parts: commands running, SCRIPT files running, extra bits.
void QdSetActivity(int commands, int scripts, int extraBits);
int QdCommandDepth();
int QdScriptDepth();
int QdExtraActivity();
// The user system: origin and angle (radians); world when reset.
void QdSetUcs(const double* origin, double angle);
// Selection sets: a new one of the entity ids (false: ERRNO 98), the ids
// of one, the pick-first set, and the live ones (for MEMSTAT).
bool QdNewSelection(const std::vector<uint32_t>& ids, int32_t* name);
void QdSetPickFirst(const std::vector<uint32_t>& ids);
std::vector<int32_t> QdLiveSelections();
// Drops every selection set and the pick-first set (the drawing goes).
void QdForgetSelections();
// Interactive selection at "Select objects:": kQdNormal with the set.
int32_t QdSelectInteractively(int32_t* name);
// The drawing of a reference of the current drawing by name, or null.
QdDbDatabase* QdReferenceDrawing(const std::string& name);
// Matches an answer against a keyword list; the keyword as written or "".
std::string QdMatchKeyword(const std::string& list, const std::string& answer);
// One prompt's answer line (echoed; `secret` shows ****) or a status: an
// injected one, a cancel (^C, the end of input). Over-long answers are
// asked again. Input calls of modules go through it after checking that no
// dialog runs; the file dialog uses it directly.
int32_t QdPromptLine(const char* prompt, std::string& line, bool secret);
// A typed line refused (shown as "where: what"; a script's fails korv).
void QdRefuseLine(const std::string& what);
// Calls a module's function (by its code address) under the guard: an
// exception is reported as "module error in <what>"; false then.
bool QdCallGuarded(const void* code, const std::string& what, const std::function<void()>& call);
// The directory of the module being called ("" for the host itself).
std::string QdCurrentModuleDir();

// The dialog definition file (.kdl): dialogs with their tiles in file order.
struct QdTileDef {
  std::string type, key, label, group;
  bool isDefault = false, isCancel = false, password = false, multiple = false;
  int width = 0;  // edit tiles: the longest typed value (0: no limit of its own)
  int64_t min = 0, max = 10000;  // sliders
};
struct QdDialogDef {
  std::string name, title, titleKey;
  std::vector<QdTileDef> tiles;
};
// Reads a dialog file's text (UTF-8): "" with the dialogs, or "dialog file
// F line N: what" and nothing.
std::string QdReadDialogFile(std::string_view text, const std::string& file, std::vector<QdDialogDef>* out);
// Reads the quoted string ("..." with \" and \\) that starts at text[*at];
// *at then lies after its closing quote. False when it is unterminated.
bool QdReadQuoted(std::string_view text, size_t* at, std::string* out);
// The longest label, title or key a dialog file holds, in bytes of host text.
constexpr size_t kQdMaxLabel = 255;
constexpr size_t kQdMaxKey = 64;

// Dialogs (dialogs.cpp): the function table's dialog calls, how many run
// now (CMDACTIVE bit 8), where dialog files are looked for first, and what
// goes with a module or the session.
void QdFillDialogTable(QdHostFuncs& t);
int QdDialogDepth();
// The ids of the loaded dialog files and the handles of the open dialogs (for MEMSTAT).
std::vector<int32_t> QdLiveDialogFiles();
std::vector<int32_t> QdLiveDialogs();
void QdSetDialogDir(const std::string& dir);
void QdDialogsForgetModule(const void* module);
void QdDialogsReset();
#endif  // QDHOST_CORE_H
