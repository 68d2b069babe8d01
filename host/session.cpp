// The session: the current drawing, the loaded modules and what they
// registered (classes, commands, functions, registry entries), the
// command line with its commands, expressions and script directives. Every
// call into a module is wrapped: an exception it throws is reported and
// the session goes on.
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "host/core.h"
#include "host/include/qdhost_embed.h"

// ---- registry objects ------------------------------------------------------

const char* QdRxDictionary::className() const { return "QdRxDictionary"; }
QdRxObject* QdRxDictionary::at(const char* key) const {
  if (!key) return nullptr;
  auto it = items_.find(key);
  return it == items_.end() ? nullptr : it->second;
}
// Putting the same object under the same key again is accepted, but a key held by a different
// object answers kQdDuplicateKey, so an entry has to be removed before it can be replaced.
int32_t QdRxDictionary::atPut(const char* key, QdRxObject* obj) {
  if (!key || !obj) return kQdError;
  auto it = items_.find(key);
  if (it != items_.end() && it->second != obj) return kQdDuplicateKey;
  items_[key] = obj;
  // Charges the entry to the module being called, if there is one, so that UnloadModule can take
  // it out again.
  QdNoteRegistryEntry(this, key);
  return kQdOk;
}
// Drops the entry but does not delete the object, which still belongs to whoever put it there.
int32_t QdRxDictionary::remove(const char* key) {
  if (!key) return kQdError;
  return items_.erase(key) ? kQdOk : kQdKeyNotFound;
}

const char* QdDynamicLinker::className() const { return "QdDynamicLinker"; }
// Follows the rule of QdRxDictionary::atPut: the same pair may be added twice, while a name held
// by another service answers kQdDuplicateKey.
int32_t QdDynamicLinker::addService(const char* name, QdRxObject* service) {
  if (!name || !service) return kQdError;
  if (services_.count(name) && services_[name] != service) return kQdDuplicateKey;
  services_[name] = service;
  QdNoteService(name);
  return kQdOk;
}
QdRxObject* QdDynamicLinker::service(const char* name) const {
  if (!name) return nullptr;
  auto it = services_.find(name);
  return it == services_.end() ? nullptr : it->second;
}

const char* QdCommandTable::className() const { return "QdCommandTable"; }
// All local names are tried before any global one, so a local name wins over another command's
// global name. The pointer leads into `entries` and is good only until the table changes.
const QdCommandTable::Entry* QdCommandTable::find(const std::string& name) const {
  for (const Entry& e : entries)
    if (QdSameName(e.local, name)) return &e;
  for (const Entry& e : entries)
    if (QdSameName(e.global, name)) return &e;
  return nullptr;
}
// Each new name is looked up among both the local and the global names, so a local name equal to
// some other command's global name is a duplicate too. The entry is stamped with the module being
// called, by which UnloadModule later finds it.
int32_t QdCommandTable::addCommandEntry(const char* group, const char* globalName, const char* localName,
                                        int32_t flags, QdCommandFn fn) {
  if (!group || !globalName || !localName || !fn || !*globalName || !*localName) return kQdError;
  if (find(globalName) || find(localName)) return kQdDuplicateKey;
  entries.push_back({group, globalName, localName, flags, fn, QdCurrentModule()});
  return kQdOk;
}
// Takes out every command of the group, whichever module added it, and answers kQdKeyNotFound when
// the group had none.
int32_t QdCommandTable::removeCommandGroup(const char* group) {
  if (!group) return kQdError;
  size_t before = entries.size();
  entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return QdSameName(e.group, group); }),
                entries.end());
  return before == entries.size() ? kQdKeyNotFound : kQdOk;
}

namespace {

// "ClassDictionary": the class records by name.
class ClassDictionary : public QdRxDictionary {
 public:
  // Lookups go straight to the class table. Putting and removing are refused, since class records
  // are made through CreateClassRecord and taken away when their module is unloaded.
  QdRxObject* at(const char* key) const override { return QdClassByName(key); }
  int32_t atPut(const char*, QdRxObject*) override { return kQdRejected; }
  int32_t remove(const char*) override { return kQdRejected; }
};

// Holds what is needed to call the module and what it registered, so that UnloadModule can undo
// it. `base` is compared with what dladdr reports for an address to tell whether the code there is
// this module's.
struct Module {
  std::string path, name;
  void* handle = nullptr;
  const void* base = nullptr;  // where its code is mapped
  QdEntryFn entry = nullptr;
  std::vector<std::string> classes;
  std::vector<std::pair<QdRxDictionary*, std::string>> registry;
  std::vector<std::string> services;
};

// `code` is the module's own number for the function; during kQdMsgInvoke the module reads it back
// through CurrentFunctionCode. `module` is whichever one was being called when the name was last
// defined.
struct Function {
  std::string name;
  int32_t code;
  Module* module;
};

// One instance serves the whole process. `sources` and `calling` point at variables on the stacks
// of the functions that set them (QdEmbedRunScript, Call, Invoke), so these must put the old state
// back before they return.
struct Session {
  bool started = false, ended = false, failed = false;
  std::unique_ptr<QdDbDatabase> drawing;
  std::vector<std::unique_ptr<Module>> modules;
  // Set and restored by Guarded. Commands, functions, classes, services and registry entries made
  // meanwhile are charged to this module; null means the host itself is at work.
  Module* current = nullptr;  // the module being called
  QdRxDictionary root;
  ClassDictionary classes;
  QdDynamicLinker linker;
  QdCommandTable commands;
  QdEditor editor;
  // The databases of the drawing's references, by the id of their block
  // record, which a rename keeps.
  std::map<uint32_t, std::unique_ptr<QdDbDatabase>> refs;
  std::vector<Function> functions;
  // The function call under way.
  const Function* calling = nullptr;
  // Invoke owns both chains: it releases `args` after the call and hands `result` to its caller.
  // SetResult releases a result that a later one replaces.
  QdResBuf* args = nullptr;
  QdResBuf* result = nullptr;
  bool returned = false;
  std::string cmdnames;
  // The keys keep their dollar sign, as in "$a". The map owns the chains: one is released when its
  // name is assigned again, when the drawing is replaced and when the session stops.
  std::map<std::string, QdResBuf*> values;  // $v results, host chains
  std::string transcript;
  // The text shown since the last row of checks, which !expect searches. `checked` delays the
  // clearing until a line that is not a check arrives, so several checks can read the same text.
  std::string sinceCheck;
  bool checked = false;
  // Where the lines typed at prompts come from: the innermost script or
  // (run ...) first, then lines queued by an embedding program, then the
  // terminal.
  struct Source {
    std::vector<std::string> lines;
    size_t next = 0;
    std::string name;  // "script F" (lines numbered), else what it is
  };
  // The innermost source is the last one, and it alone is read: when its lines run out a prompt
  // gets none, rather than one from an outer source.
  std::vector<Source*> sources;
  std::vector<std::string> queued;
  std::function<bool(const char*, std::string&, bool)> terminal;
  std::string where;  // of the line being run ("" at a terminal)
  std::string answerWhere;         // of the last line read at a prompt
  std::vector<int32_t> injected;  // !status, in order
  bool cancelled = false;         // a prompt of the command was cancelled
};

Session& S() {
  // The object is never deleted, so it can still be used while static objects are being destroyed
  // at exit.
  static Session* s = new Session;
  return *s;
}

// Moves what was shown into the session's transcript.
void Collect() {
  std::string t = QdTakeTranscript();
  S().transcript += t;
  S().sinceCheck += t;
}

void Say(const std::string& hostText) { QdOut(hostText); }

// The module whose code an address lies in (null: none).
Module* ModuleOfAddress(const void* code) {
  Dl_info info;
  if (!code || !dladdr(code, &info)) return nullptr;
  // dladdr gives the load address of the file that holds the address. LoadModule stored the same
  // value for the module's entry point, so equal bases mean the same file.
  for (auto& m : S().modules)
    if (m->base == info.dli_fbase) return m.get();
  return nullptr;
}

// The module whose code an object's virtual table lies in (null: none).
Module* ModuleOfCode(const void* obj) {
  if (!obj) return nullptr;
  // Reads the first word of the object as its virtual table pointer, where the platform's C++ ABI
  // puts it. The object must still be alive and have virtual functions.
  return ModuleOfAddress(*static_cast<const void* const*>(obj));
}

// The module of the reactor class attached last: a module attaches one
// reactor to many objects, and looking up the code's file for each attach
// was most of what an attach cost. Forgotten whenever a module comes or
// goes, so no answer outlives the mapping it was read from.
struct ReactorClassOwner {
  const void* vtable = nullptr;
  Module* module = nullptr;
} g_lastReactorClass;

// Reads the reactor's memory, so it may be called only while the reactor lives, as it does at
// attach time. A thousand attaches in a row of one reactor class cost a single dladdr.
Module* ModuleOfReactor(const void* reactor) {
  if (!reactor) return nullptr;
  const void* vtable = *static_cast<const void* const*>(reactor);
  if (!vtable || vtable != g_lastReactorClass.vtable) g_lastReactorClass = {vtable, ModuleOfAddress(vtable)};
  return g_lastReactorClass.module;
}

// The module whose code each reactor ran when it was attached. A module
// may have deleted a reactor it left attached: its memory then no longer
// tells whose it was, and reading it would be a fault of the host's own.
std::unordered_map<const void*, Module*>& ReactorOwners() {
  static auto* m = new std::unordered_map<const void*, Module*>;
  return *m;
}

// Looks the address up without reading what it points to; null for a reactor that has no module
// recorded.
Module* OwnerOfReactor(const void* reactor) {
  auto it = ReactorOwners().find(reactor);
  return it == ReactorOwners().end() ? nullptr : it->second;
}

// Runs a call into a module; an exception is reported.
template <class F>
void Guarded(Module* m, const std::string& what, F f) {
  // Calls nest: a module's function can run a command of another module. The previous module is
  // kept and put back, after an exception too, so that later registrations are charged to the
  // right one.
  Module* saved = S().current;
  S().current = m;
  try {
    f();
  } catch (...) {
    // The exception ends here and the caller is not told, so a caller that needs to know sets a
    // failure value beforehand and lets `f` overwrite it, as FinishClassRegistration does with
    // `st`.
    Say("module error in " + what + "\n");
  }
  S().current = saved;
}

void Send(Module* m, int32_t msg, void* arg) {
  Guarded(m, "message " + std::to_string(msg), [&] { m->entry(msg, arg); });
}

void SendAll(int32_t msg, void* arg) {
  for (auto& m : S().modules) Send(m.get(), msg, arg);
}

// ---- function table entries of this part ------------------------------------

QdRxDictionary* RegistryRoot() { return &S().root; }

QdRxClass* CreateClassRecord(const char* name, const char* parent, int32_t version, QdCreateFn create,
                             const char* fileClass, const char* appName) {
  if (!name || QdCheckSymbolName(name, 1) != kQdNormal) return nullptr;
  // Asked before registering, so a class goes on the list of the module that first registered it.
  // A second registration of the name by another module does not make that module's unload take
  // the class away.
  bool existed = QdClassByName(name) != nullptr;
  QdRxClass* r = QdRegisterClass(name, parent, version, create, fileClass, appName);
  if (r && !existed && S().current) S().current->classes.push_back(name);
  return r;
}

// Objects kept as unknown-class objects become objects of their class once
// it is registered with a creation function.
int32_t FinishClassRegistration() {
  QdDbDatabase* db = S().drawing.get();
  if (!db) return kQdNormal;
  for (QdDbObject* o : db->objects()) {
    auto* u = dynamic_cast<QdDbUnknownObject*>(o);
    if (!u) continue;
    QdRxClass* rec = QdClassByName(u->storedClass.c_str());
    // A class without a creation function cannot make objects, so its objects stay unknown.
    if (!rec || !rec->createFn()) continue;
    QdRxObject* made = nullptr;
    Guarded(S().current, "create " + u->storedClass, [&] { made = rec->createFn()(); });
    // `made` is null when the creation function threw, and the cast gives null for something that
    // is not a database object. Either way the unknown object stays, and deleting a null pointer
    // does nothing.
    auto* obj = dynamic_cast<QdDbObject*>(made);
    if (!obj) {
      delete made;
      continue;
    }
    // The data goes through one QdFields: the unknown object writes what it kept and the new one
    // reads it back.
    QdFields f;
    f.db = db;
    u->writeFields(f);
    // Starts as a failure, so a readFields that throws counts as refused and the unknown object
    // keeps its place and its data.
    int32_t st = kQdError;
    Guarded(S().current, "readFields", [&] { st = obj->readFields(f); });
    if (st != kQdOk) {
      Say("object #" + QdHandleText(u->handle()) + " of class " + u->storedClass + " stays unknown: bad field " +
          f.bad + "\n");
      delete obj;
      continue;
    }
    db->replaceObject(u->id(), obj);
  }
  return kQdNormal;
}

// The objects of a module's classes become unknown-class objects.
void Demote(Module* m, QdDbDatabase* db) {
  if (!db || m->classes.empty()) return;
  for (QdDbObject* o : db->objects()) {
    if (dynamic_cast<QdDbUnknownObject*>(o)) continue;
    QdRxClass* rec = o->classRecord();
    if (!rec || std::find(m->classes.begin(), m->classes.end(), rec->name()) == m->classes.end()) continue;
    // Keeps the class name, file class and application name beside the fields, which is what
    // FinishClassRegistration needs to rebuild the object when the class is registered again.
    auto* u = new QdDbUnknownObject;
    u->storedClass = rec->name();
    u->fileClass = rec->fileClass();
    u->appName = rec->appName();
    u->entity = o->isEntity();
    QdFields f;
    f.db = db;
    // This is the module's own code, so it has to run while the module is still mapped. If it
    // throws, the unknown object gets the fields written up to then.
    Guarded(m, "writeFields", [&] { o->writeFields(f); });
    u->readFields(f);
    db->replaceObject(o->id(), u);
  }
}

QdResBuf* StringChain(const std::string& s) { return QdOneElement(kQdRtString, s.c_str()); }

// The name is matched in capitals. CMDNAMES comes from the session, any other name from
// QdVariableChain. On success the caller owns the chain; on failure `out` is left untouched.
int32_t ReadVariable(const char* name, QdResBuf** out) {
  if (!name || !out) return kQdError;
  std::string n = name;
  for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  QdResBuf* r = nullptr;
  if (n == "CMDNAMES") r = StringChain(S().cmdnames);
  else if (!(r = QdVariableChain(n))) return kQdError;
  if (!r) return kQdError;
  *out = r;
  return kQdNormal;
}

// Defining a name again replaces its code and its owner, so the function then belongs to the
// module that defined it last and goes when that one is unloaded.
int32_t DefineFunction(const char* name, int32_t code) {
  if (!name || !*name) return kQdError;
  auto& fs = S().functions;
  for (Function& f : fs)
    if (QdSameName(f.name, name)) {
      f.code = code;
      f.module = S().current;
      return kQdNormal;
    }
  fs.push_back({name, code, S().current});
  return kQdNormal;
}

// The second argument is ignored: the name alone picks the function, whichever module defined it.
int32_t UndefineFunction(const char* name, int32_t) {
  if (!name) return kQdError;
  auto& fs = S().functions;
  auto it = std::find_if(fs.begin(), fs.end(), [&](const Function& f) { return QdSameName(f.name, name); });
  if (it == fs.end()) return kQdError;
  fs.erase(it);
  return kQdNormal;
}

int32_t CurrentFunctionCode() { return S().calling ? S().calling->code : -1; }
const QdResBuf* CurrentArguments() { return S().calling ? S().args : nullptr; }

// Takes over `r` in every case: outside a function call it is released and kQdError answered, and
// a second result in one call releases the first. A null `r` is accepted, and Invoke then answers
// nil.
int32_t SetResult(QdResBuf* r) {
  if (!S().calling) {
    if (r) QdReleaseChain(r);
    return kQdError;
  }
  if (S().result) QdReleaseChain(S().result);
  S().result = r;
  S().returned = true;
  return kQdNormal;
}

QdResBuf* CopyChain(const QdResBuf* c) {
  QdResBuf* head = nullptr;
  QdResBuf** tail = &head;
  for (; c; c = c->next) {
    QdResBuf* e = QdNewElement(c->type);
    if (!e) {
      if (head) QdReleaseChain(head);
      return nullptr;
    }
    // Copies the whole value first, then replaces the text or binary pointer with a copy of its
    // own. Without that both chains would free the same memory.
    e->v = c->v;
    if (QdValueKindOf(c->type) == QdValueKind::kString) e->v.str = c->v.str ? QdTextCopy(c->v.str) : nullptr;
    if (QdValueKindOf(c->type) == QdValueKind::kBinary) {
      e->v.bin.data = static_cast<char*>(QdAlloc(QdFamily::kText, static_cast<size_t>(c->v.bin.len), false));
      if (e->v.bin.data && c->v.bin.len) std::memcpy(e->v.bin.data, c->v.bin.data, static_cast<size_t>(c->v.bin.len));
    }
    *tail = e;
    tail = &e->next;
  }
  return head;
}

int32_t ReturnNil() { return SetResult(QdNewElement(kQdRtNil)); }
int32_t ReturnTrue() { return SetResult(QdNewElement(kQdRtT)); }
int32_t ReturnShort(int32_t v) { return SetResult(QdOneElement(kQdRtShort, v)); }
int32_t ReturnReal(double v) { return SetResult(QdOneElement(kQdRtReal, v)); }
int32_t ReturnString(const char* s) { return s ? SetResult(QdOneElement(kQdRtString, s)) : kQdError; }
int32_t ReturnName(const int32_t* name, int32_t type) {
  if (!name || (type != kQdRtEntityName && type != kQdRtSelection)) return kQdError;
  return SetResult(QdOneElement(type, name));
}
// The caller keeps its chain, and the result is a copy. A bare chain of 1 and 2 becomes begin, 1,
// 2, end, while a chain that already starts with kQdRtListBegin is copied as it is.
int32_t ReturnList(const QdResBuf* list) {
  if (!list) return kQdError;
  QdResBuf* c = CopyChain(list);
  if (!c) return kQdError;
  if (list->type != kQdRtListBegin) {  // a bare chain of items is one list
    QdResBuf* b = QdNewElement(kQdRtListBegin);
    QdResBuf* e = QdNewElement(kQdRtListEnd);
    b->next = c;
    QdResBuf* t = c;
    while (t->next) t = t->next;
    t->next = e;
    c = b;
  }
  return SetResult(c);
}
int32_t ReturnNothing() { return SetResult(QdNewElement(kQdRtNone)); }

}  // namespace

// Chains built by the host itself (one element).
QdResBuf* QdOneElement(int32_t type, ...) {
  va_list a;
  va_start(a, type);
  QdResBuf* head = nullptr;
  // The caller passes one value; the list ends after it.
  QdValueKind k = QdValueKindOf(static_cast<int16_t>(type));
  QdResBuf* e = QdNewElement(static_cast<int16_t>(type));
  if (e) {
    // Points and binaries fall to the default and get no value here, so a caller that wants a
    // point fills the element itself, as (pt ...) does. A null text is stored as an empty one.
    switch (k) {
      case QdValueKind::kReal: e->v.real = va_arg(a, double); break;
      case QdValueKind::kShort: e->v.sval = static_cast<int16_t>(va_arg(a, int)); break;
      case QdValueKind::kLong: e->v.lval = va_arg(a, int); break;
      case QdValueKind::kString: {
        const char* s = va_arg(a, const char*);
        e->v.str = QdTextCopy(s ? s : "");
        if (!e->v.str) {
          QdReleaseChain(e);
          e = nullptr;
        }
        break;
      }
      case QdValueKind::kName: std::memcpy(e->v.name, va_arg(a, const int32_t*), sizeof e->v.name); break;
      default: break;
    }
    head = e;
  }
  va_end(a);
  return head;
}

void* QdCurrentModule() { return S().current; }
QdEditor* QdTheEditor() { return S().started ? &S().editor : nullptr; }
void QdNoteRegistryEntry(QdRxDictionary* d, const char* key) {
  if (S().current) S().current->registry.emplace_back(d, key);
}
void QdNoteService(const char* name) {
  if (S().current) S().current->services.push_back(name);
}

// Built on the first call and shared after that, so each module gets the same pointer.
// QdFillBaseTable runs first and the assignments after it win for the entries they name. An entry
// nobody fills stays null.
const QdHostFuncs* QdHostTable() {
  static QdHostFuncs t = [] {
    QdHostFuncs f{};
    QdFillBaseTable(f);
    f.registryRoot = RegistryRoot;
    f.createClassRecord = CreateClassRecord;
    f.finishClassRegistration = FinishClassRegistration;
    f.readVariable = ReadVariable;
    f.defineFunction = DefineFunction;
    f.undefineFunction = UndefineFunction;
    f.currentFunctionCode = CurrentFunctionCode;
    f.currentArguments = CurrentArguments;
    f.returnNil = ReturnNil;
    f.returnTrue = ReturnTrue;
    f.returnShort = ReturnShort;
    f.returnReal = ReturnReal;
    f.returnString = ReturnString;
    f.returnName = ReturnName;
    f.returnList = ReturnList;
    f.returnNothing = ReturnNothing;
    QdFillInputTable(f);
    QdFillDialogTable(f);
    return f;
  }();
  return &t;
}

// ---- the command line --------------------------------------------------------

namespace {

// Ends the line being run. Bad throws it, Command and Expression close their undo group and pass
// it on, and QdEmbedRunLine or QdNextAnswer reports it and goes on with the next line.
struct LineError {
  std::string what;
};

[[noreturn]] void Bad(const std::string& what) { throw LineError{what}; }

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for the negative values that
  // characters above 127 can have.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Words of a command line; "..." is one word (without its quotes).
std::vector<std::string> Words(const std::string& line) {
  // Quotes can start inside a word: a"b c"d is the single word ab cd, and "" is an empty word, so
  // callers must be ready for one. Backslashes mean nothing here, unlike in the texts of
  // expressions.
  std::vector<std::string> w;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    std::string word;
    while (i < line.size() && line[i] != ' ') {
      if (line[i] == '"') {
        size_t e = line.find('"', i + 1);
        if (e == std::string::npos) Bad("unterminated string");
        word += line.substr(i + 1, e - i - 1);
        i = e + 1;
      } else {
        word += line[i++];
      }
    }
    w.push_back(word);
  }
  return w;
}

Module* FindModule(const std::string& name) {
  for (auto& m : S().modules)
    if (QdSameName(m->name, name)) return m.get();
  return nullptr;
}

// "/m/tools.v2.so" gives "tools.v2", since only the last dot counts. A name that starts with its
// only dot, such as ".tools", is kept whole.
std::string StemOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

bool LoadModule(const std::string& path) {
  std::string name = StemOf(path);
  // Modules are told apart by the stem of the file name, so two files of the same name in
  // different directories cannot be loaded together.
  if (FindModule(name)) {
    Say("module " + name + " is already loaded\n");
    return false;
  }
  // RTLD_NOW makes an unresolved symbol fail here instead of in some later call. RTLD_LOCAL keeps
  // the modules' symbols from one another, which matters because they all export the same two
  // entry points.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    Say("module " + name + " refused: it cannot be loaded\n");
    return false;
  }
  // Both entry points are looked up before the session records anything, so a refusal has just the
  // handle to close.
  auto setPtp = reinterpret_cast<QdSetPtpFn>(dlsym(h, "_SetqdrxPtp"));
  auto entry = reinterpret_cast<QdEntryFn>(dlsym(h, "qdrxEntryPoint"));
  if (!setPtp || !entry) {
    dlclose(h);
    Say("module " + name + " refused: no module entry points\n");
    return false;
  }
  auto m = std::make_unique<Module>();
  m->path = path;
  m->name = name;
  m->handle = h;
  m->entry = entry;
  Dl_info info;
  if (dladdr(reinterpret_cast<const void*>(entry), &info)) m->base = info.dli_fbase;
  Module* mp = m.get();
  // The module joins the list before its first call, so that during its load message its addresses
  // can already be traced to it.
  S().modules.push_back(std::move(m));
  g_lastReactorClass = {};
  // The function table is handed over before any message, because the handler of the load message
  // may already call the host.
  Guarded(mp, "_SetqdrxPtp", [&] { setPtp(QdHostTable()); });
  Send(mp, kQdMsgLoad, nullptr);
  // A module loaded while a drawing is open hears of it as if it had just been opened. Functions
  // are defined per drawing, so this is its chance to define them.
  if (S().drawing) Send(mp, kQdMsgDrawingLoaded, S().drawing.get());
  Say("module " + name + " loaded\n");
  return true;
}

void UnloadModule(Module* m) {
  // The module hears of the unload first, while its commands, classes and objects all still work.
  // What it leaves behind is taken away below.
  Send(m, kQdMsgUnload, nullptr);
  auto& cmds = S().commands.entries;
  cmds.erase(std::remove_if(cmds.begin(), cmds.end(), [&](const QdCommandTable::Entry& e) { return e.module == m; }),
             cmds.end());
  auto& fs = S().functions;
  fs.erase(std::remove_if(fs.begin(), fs.end(), [&](const Function& f) { return f.module == m; }), fs.end());
  for (auto& [d, key] : m->registry) d->remove(key.c_str());
  // Must come before the classes are unregistered and the file is closed: Demote needs the class
  // records, and writeFields runs in the module's code. The databases of references can hold the
  // module's objects as well.
  Demote(m, S().drawing.get());
  for (auto& [n, ref] : S().refs) Demote(m, ref.get());
  // Nothing may call into the module's code once it is closed, not even a
  // reactor the module deleted without detaching it.
  auto owned = [&](const void* r) { return OwnerOfReactor(r) == m; };
  QdDetachReactorsOf(owned, S().drawing.get());
  for (auto& [n, ref] : S().refs) QdDetachReactorsOf(owned, ref.get());
  // Comes after the detaching, which looks the owners up in this map. Left in, the entries would
  // point at a module that no longer exists.
  std::erase_if(ReactorOwners(), [&](const auto& entry) { return entry.second == m; });
  // In reverse order of registration, so that a class derived from an earlier one goes before its
  // parent.
  for (auto it = m->classes.rbegin(); it != m->classes.rend(); ++it) QdUnregisterClass(it->c_str());
  QdDialogsForgetModule(m);
  // Copied out because erasing the module from the list destroys the Module that `m` points to,
  // and both are used after that.
  std::string name = m->name;
  void* h = m->handle;
  auto& ms = S().modules;
  ms.erase(std::find_if(ms.begin(), ms.end(), [&](auto& p) { return p.get() == m; }));
  g_lastReactorClass = {};
  dlclose(h);
  Say("module " + name + " unloaded\n");
}

void ReplaceDrawing(std::unique_ptr<QdDbDatabase> next, bool opened) {
  QdDbDatabase* old = S().drawing.get();
  QdDbDatabase* n = next.get();
  if (old) {
    // Modules and editor reactors are told of the closing while the old drawing is still whole and
    // current, so they can still read it.
    SendAll(kQdMsgDrawingClosing, old);
    QdNotifyEditor(kQdEditorDrawingClosing, "drawing closing " + QdDrawingText(old),
                   [&](QdEditorReactor* r) { r->drawingClosing(old); });
  }
  QdNotifyEditor(kQdEditorCurrentDrawingChanging, "current drawing changing to " + QdDrawingText(n),
                 [&](QdEditorReactor* r) { r->currentDrawingChanging(n); });
  // The old drawing's objects send "deleted" after the closing messages and before anything is
  // freed; with no old drawing this returns at once.
  QdNotifyDrawingGoes(old);
  QdUndoForget(old);
  S().refs.clear();
  // Functions are defined per drawing: the modules define them again at 3.
  S().functions.clear();
  QdForgetSelections();
  // The $ values go with the old drawing, since they may hold names of its entities or selections.
  for (auto& [k, v] : S().values) QdReleaseChain(v);
  S().values.clear();
  // Destroys the old drawing, and `old` must not be used from here on. The undo records and the
  // references' databases were dropped above.
  S().drawing = std::move(next);
  QdSetCurrentDrawing(n);
  // Sent after the new drawing has become the current one, so that a module's handler works on it.
  // The editor reactors hear "opened" or "made" after all modules.
  SendAll(kQdMsgDrawingLoaded, n);
  if (opened)
    QdNotifyEditor(kQdEditorDrawingOpened, "drawing opened " + QdDrawingText(n),
                   [&](QdEditorReactor* r) { r->drawingOpened(n, n->fileName.c_str()); });
  else
    QdNotifyEditor(kQdEditorDrawingMade, "drawing made " + QdDrawingText(n), [&](QdEditorReactor* r) { r->drawingMade(n); });
}

QdDbDatabase& Drawing() {
  if (!S().drawing) Bad("no drawing is open");
  return *S().drawing;
}

// Takes the handle with or without its #. An erased object counts as missing, so commands get the
// ids of live objects of the current drawing.
uint32_t IdOfHandleText(const std::string& h) {
  uint64_t v;
  std::string t = h[0] == '#' ? h.substr(1) : h;
  uint32_t id = QdParseHandle(t, &v) ? Drawing().idOfHandle(v) : 0;
  if (!id || Drawing().object(id)->erased()) Bad("no object #" + t);
  return id;
}

// ---- expressions ---------------------------------------------------------------

struct Parser {
  // A reference, so the text must outlive the parser, as the local `text` in Expression does. Call
  // and Argument pass the one parser along, and each leaves `i` just behind what it has read.
  const std::string& s;
  size_t i = 0;
  void Blank() {
    while (i < s.size() && s[i] == ' ') ++i;
  }
  bool At(char c) {
    Blank();
    return i < s.size() && s[i] == c;
  }
  std::string Atom() {
    Blank();
    size_t b = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '(' && s[i] != ')' && s[i] != '"') ++i;
    // An atom has at least one character, and Argument relies on this when it looks at the first
    // and the last one. At a bracket, a quote or the end of the text the line fails here.
    if (b == i) Bad("expression expected");
    return s.substr(b, i - b);
  }
  std::string String() {
    Blank();
    std::string r;
    // Steps over the quote without checking it, so the caller must have seen it with At.
    ++i;  // the opening quote
    for (;; ++i) {
      if (i >= s.size()) Bad("unterminated string");
      if (s[i] == '"') break;
      if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) ++i;
      r += s[i];
    }
    ++i;
    return r;
  }
};

// A chain to append one value to; each value is one element or a list.
struct Chain {
  // Owns its elements until Take, so an error thrown in the middle of an expression frees what was
  // built. `tail` can point at this object's own `head`, so a Chain must not be copied or moved.
  QdResBuf* head = nullptr;
  QdResBuf** tail = &head;
  ~Chain() {
    if (head) QdReleaseChain(head);
  }
  void Add(QdResBuf* e) {
    // A null element means that an allocation failed. What is added may be a whole list, so `tail`
    // is then walked to its last element.
    if (!e) Bad("out of host memory");
    *tail = e;
    while (*tail) tail = &(*tail)->next;
  }
  // Hands the chain to the caller and leaves this one empty, so the destructor has nothing to
  // free.
  QdResBuf* Take() {
    QdResBuf* h = head;
    head = nullptr;
    tail = &head;
    return h;
  }
};

QdResBuf* Call(Parser& p);
void Command(const std::string& line);

double Number(const std::string& a) {
  double d;
  if (!QdParseReal(a, &d)) Bad("bad number " + a);
  return d;
}

// One argument, appended to `out`.
void Argument(Parser& p, Chain& out) {
  if (p.At('"')) {
    out.Add(QdOneElement(kQdRtString, p.String().c_str()));
    return;
  }
  if (p.At('(')) {
    out.Add(Call(p));
    return;
  }
  std::string a = p.Atom();
  if (QdSameName(a, "nil")) return out.Add(QdNewElement(kQdRtNil));
  if (a == "T" || a == "t") return out.Add(QdNewElement(kQdRtT));
  if (a[0] == '$') {
    auto it = S().values.find(a);
    if (it == S().values.end()) Bad("no value " + a);
    // Adds a copy, because the arguments are released after the call while the stored value has to
    // stay usable.
    return out.Add(CopyChain(it->second));
  }
  int64_t v;
  // Whole numbers are shorts unless marked: 5 is a short, 70000 is refused as out of range, 70000L
  // is a long, and 2.5, which is no integer, goes on to be read as a real.
  if ((a.back() == 'L' || a.back() == 'l') && QdParseInt(a.substr(0, a.size() - 1), &v)) {
    if (v < INT32_MIN || v > INT32_MAX) Bad("long out of range " + a);
    return out.Add(QdOneElement(kQdRtLong, static_cast<int32_t>(v)));
  }
  if (QdParseInt(a, &v)) {
    if (v < -32768 || v > 32767) Bad("short out of range " + a);
    return out.Add(QdOneElement(kQdRtShort, static_cast<int32_t>(v)));
  }
  out.Add(QdOneElement(kQdRtReal, Number(a)));
}

// A function's result, printed as a person reads it.
std::string Show(const QdResBuf*& e) {
  // `e` is a reference because a list takes up several elements: for a list it is moved on to the
  // closing element, for a single value it stays where it is.
  switch (e->type) {
    case kQdRtNil: return "nil";
    case kQdRtT: return "T";
    case kQdRtNone: return "(no value)";
    case kQdRtShort: return std::to_string(e->v.sval);
    case kQdRtLong: return std::to_string(e->v.lval);
    case kQdRtReal: return QdRealText(e->v.real);
    case kQdRtString: {
      std::string s = e->v.str ? e->v.str : "";
      std::string r = "\"";
      for (size_t k = 0; k < s.size(); ++k) {
        char c = s[k];
        // A backslash that starts an escape stays one: the transcript shows
        // the escape as its character.
        bool escape = c == '\\' && QdEscapeLength(std::string_view(s).substr(k)) > 0;
        r += (c == '"' || (c == '\\' && !escape)) ? std::string("\\") + c : std::string(1, c);
      }
      // Escapes stay escapes in host text; the transcript shows them as UTF-8.
      return r + "\"";
    }
    case kQdRtEntityName: {
      // A stored name can outlast its entity, so the id is looked up each time the value is shown.
      QdDbObject* o = QdObjectById(static_cast<uint32_t>(e->v.name[0]));
      return o ? "<entity #" + QdHandleText(o->handle()) + ">" : "<entity gone>";
    }
    case kQdRtSelection: return "<selection " + std::to_string(e->v.name[0]) + ">";
    case kQdRtPoint:
    case kQdRt3dPoint:
      return "(" + QdRealText(e->v.point[0]) + " " + QdRealText(e->v.point[1]) + " " + QdRealText(e->v.point[2]) + ")";
    case kQdRtListBegin: {
      std::string r = "(";
      bool first = true;
      // Stops on the closing element, so the step to `next` in the caller's loop moves past the
      // whole list. A nested list does the same one level down, through Show.
      for (e = e->next; e && e->type != kQdRtListEnd; e = e->next) {
        if (!first) r += " ";
        first = false;
        r += Show(e);
      }
      return r + ")";
    }
    default: return "<type " + std::to_string(e->type) + ">";
  }
}

std::string ShowChain(const QdResBuf* c) {
  std::string r;
  for (const QdResBuf* e = c; e; e = e->next) {
    if (!r.empty()) r += " ";
    r += Show(e);
  }
  return r;
}

// Takes over `args` and gives the result to the caller. The state of the call under way is saved
// and restored because the function may run an expression or a command that calls another
// function.
QdResBuf* Invoke(const Function& f, QdResBuf* args) {
  Session& s = S();
  const Function* savedF = s.calling;
  QdResBuf* savedArgs = s.args;
  QdResBuf* savedResult = s.result;
  bool savedReturned = s.returned;
  // The function may define or undefine functions while it runs, which can move or remove the
  // entry `f` refers to, so the call works on a copy.
  Function copy = f;
  s.calling = &copy;
  s.args = args;
  s.result = nullptr;
  s.returned = false;
  Module* m = copy.module;
  if (m) Send(m, kQdMsgInvoke, nullptr);
  // Taken out before the outer call's state is put back, or the outer call's result would be
  // answered instead.
  QdResBuf* r = s.result;
  bool returned = s.returned;
  s.calling = savedF;
  s.args = savedArgs;
  s.result = savedResult;
  s.returned = savedReturned;
  // Released only now, because CurrentArguments gives the module this very chain and not a copy.
  if (args) QdReleaseChain(args);
  // A function that sets no result answers nil.
  if (!returned || !r) r = QdNewElement(kQdRtNil);
  return r;
}

// Evaluates one bracketed call and gives its result to the caller. The built-in words list, ent,
// pt, pt3, ss, run and modcall are tested before the modules' functions, so a module function with
// one of these names is not reached from here.
QdResBuf* Call(Parser& p) {
  if (!p.At('(')) Bad("( expected");
  ++p.i;
  std::string name = p.Atom();
  Chain args;
  // Evaluates the arguments up to the closing bracket. A nested call comes back here through
  // Argument, so inner calls run before outer ones, from left to right.
  auto rest = [&] {
    while (!p.At(')')) {
      if (p.i >= p.s.size()) Bad(") expected");
      Argument(p, args);
    }
    ++p.i;
  };
  if (QdSameName(name, "list")) {
    rest();
    Chain out;
    // The values go between a begin and an end element: (list 1 2) gives begin, 1, 2, end, and
    // (list) just the two brackets.
    out.Add(QdNewElement(kQdRtListBegin));
    if (args.head) out.Add(args.Take());
    out.Add(QdNewElement(kQdRtListEnd));
    return out.Take();
  }
  if (QdSameName(name, "ent")) {
    // The handle is read as plain text and not through Argument, which would take one made of
    // digits for a number.
    std::string h = p.At('"') ? p.String() : p.Atom();
    if (!p.At(')')) Bad(") expected");
    ++p.i;
    int32_t n[2] = {static_cast<int32_t>(IdOfHandleText(h)), 0};
    return QdOneElement(kQdRtEntityName, n);
  }
  if (QdSameName(name, "pt") || QdSameName(name, "pt3")) {
    double pt[3] = {0, 0, 0};
    // Both forms need exactly three numbers: (pt 1 2) fails at the bracket, where the third is
    // expected. They differ only in the type of the element.
    for (int k = 0; k < 3; ++k) pt[k] = Number(p.Atom());
    if (!p.At(')')) Bad(") expected");
    ++p.i;
    QdResBuf* e = QdNewElement(QdSameName(name, "pt") ? kQdRtPoint : kQdRt3dPoint);
    if (!e) Bad("out of host memory");
    std::memcpy(e->v.point, pt, sizeof pt);
    return e;
  }
  if (QdSameName(name, "ss")) {
    std::vector<uint32_t> ids;
    while (!p.At(')')) {
      if (p.i >= p.s.size()) Bad(") expected");
      uint32_t id = IdOfHandleText(p.At('"') ? p.String() : p.Atom());
      if (!Drawing().object(id)->isEntity()) Bad("not an entity");
      ids.push_back(id);
    }
    ++p.i;
    // The set is made after every handle has been checked, so a wrong one fails without using up a
    // selection set.
    int32_t n[2];
    if (!QdNewSelection(ids, n)) Bad("too many selection sets");
    return QdOneElement(kQdRtSelection, n);
  }
  rest();
  if (QdSameName(name, "run")) {
    // A command inside the expression, its answers given after it.
    std::vector<std::string> texts;
    for (const QdResBuf* e = args.head; e; e = e->next) {
      if (e->type != kQdRtString) Bad("run takes texts");
      texts.push_back(e->v.str);
    }
    if (texts.empty()) Bad("run needs a command");
    // The first text is the command, and the others answer its prompts in order. `answers` is a
    // local, so it has to leave `sources` on both ways out; a command that asks for more than was
    // given gets no line.
    Session::Source answers{{texts.begin() + 1, texts.end()}, 0, "(run)"};
    S().sources.push_back(&answers);
    QdOutLineStart();
    Say("Command: " + texts[0] + "\n");
    try {
      Command(texts[0]);
    } catch (...) {
      S().sources.pop_back();
      throw;
    }
    S().sources.pop_back();
    return QdNewElement(kQdRtNil);
  }
  if (QdSameName(name, "modcall")) {
    // A registry object's own call: (modcall "NAME" code args...).
    QdResBuf* a = args.head;
    if (!a || a->type != kQdRtString || !a->next || a->next->type != kQdRtShort) Bad("modcall \"NAME\" code args...");
    QdRxObject* obj = S().root.at(a->v.str);
    if (!obj) Bad(std::string("no registry object ") + a->v.str);
    QdResBuf* out = nullptr;
    int32_t st = kQdError;
    // The call is guarded under the module that holds the object's virtual table. It gets the
    // chain behind the code, null if there is none. If it throws, `st` is still kQdError, and that
    // is shown as well.
    Guarded(ModuleOfCode(obj), "moduleCall", [&] { st = obj->moduleCall(a->next->v.sval, a->next->next, &out); });
    if (st != kQdOk && st != kQdNormal) Say("moduleCall answered " + std::to_string(st) + "\n");
    return out ? out : QdNewElement(kQdRtNil);
  }
  for (const Function& f : S().functions)
    if (QdSameName(f.name, name)) return Invoke(f, args.Take());
  Bad("no function " + name);
}

void Expression(const std::string& line) {
  std::string target;
  std::string text = line;
  if (line[0] == '$') {
    size_t eq = line.find('=');
    if (eq == std::string::npos) Bad("= expected");
    // A line such as $a = (f 1) gives the target "$a", cut at the first space or equals sign, and
    // the text behind the equals sign is evaluated.
    target = line.substr(0, line.find_first_of(" =", 0));
    text = line.substr(eq + 1);
  }
  QdNotifyEditor(kQdEditorExpressionBegins, "expression begins " + line,
                 [&](QdEditorReactor* ed) { ed->expressionBegins(line.c_str()); });
  Parser p{text};
  // A top-level expression is one undo group.
  QdUndoBegin(S().drawing.get());
  QdResBuf* r = nullptr;
  try {
    r = Call(p);
  } catch (const LineError&) {
    // The group is closed on a failure as well, or the changes of later lines would join it. The
    // "done" notification is not sent for a failed expression.
    QdUndoEnd();
    throw;
  }
  QdUndoEnd();
  p.Blank();
  // Checked after the evaluation, so for (f) x the function f has already run, with its changes,
  // when the line is reported as wrong.
  if (p.i != text.size()) {
    QdReleaseChain(r);
    Bad("text after the expression");
  }
  Say("=> " + ShowChain(r) + "\n");
  QdNotifyEditor(kQdEditorExpressionDone, "expression done " + line,
                 [&](QdEditorReactor* ed) { ed->expressionDone(line.c_str()); });
  if (target.empty()) {
    QdReleaseChain(r);
  } else {
    auto it = S().values.find(target);
    if (it != S().values.end()) QdReleaseChain(it->second);
    // The session takes over the chain. An earlier value of the same name was released just
    // before.
    S().values[target] = r;
  }
}

// ---- commands --------------------------------------------------------------

void ListDrawing() {
  QdDbDatabase& db = Drawing();
  for (QdDbObject* o : db.objects()) {
    if (!o->isEntity() || QdObjectGone(db, o)) continue;
    // The class name without its first four characters: QdDbLine is listed as Line.
    std::string line = "#" + QdHandleText(o->handle()) + " " + std::string(o->className()).substr(4);
    if (auto* e = dynamic_cast<QdDbEntity*>(o)) line += " layer=" + e->layer;
    Say(line + "\n");
  }
}

void Make(const std::vector<std::string>& w) {
  if (w.size() < 2) Bad("MAKE needs a kind");
  QdDbDatabase& db = Drawing();
  // Holds the entity until the drawing takes it, so each Bad on the way frees it.
  std::unique_ptr<QdDbEntity> e(QdNewEntity(w[1]));
  if (!e) Bad("no entity kind " + w[1]);
  uint32_t owner = db.modelSpace();
  size_t i = 2;
  if (i + 1 < w.size() && QdSameName(w[i], "in")) {
    // The word behind "in" is tried as a block name first and then as a handle, since an entity
    // can own another entity.
    owner = db.blockId(w[i + 1]);
    if (!owner) owner = IdOfHandleText(w[i + 1]);
    i += 2;
  }
  // The entity starts on the current layer, and the layer is checked only after the properties
  // have been applied, so whatever it is by then has to exist.
  e->layer = db.setting("clayer");
  for (; i < w.size(); ++i) {
    // Split at the first equals sign, so the value itself may contain more of them.
    size_t eq = w[i].find('=');
    if (eq == std::string::npos || !e->setFromText(w[i].substr(0, eq).c_str(), w[i].substr(eq + 1)))
      Bad("bad property " + w[i]);
  }
  if (!db.layerId(e->layer)) Bad("no layer " + e->layer);
  // What the drawing file could not read back is refused here.
  QdDbObject* holder = db.object(owner);
  if (!dynamic_cast<QdDbBlockRecord*>(holder) && !holder->isEntity()) Bad("an entity goes in a block or an entity");
  std::string block;
  if (e->getString("block", &block) && !std::strcmp(e->className(), "QdDbBlockReference")) {
    uint32_t b = db.blockId(block);
    if (!b) Bad("no block " + block);
    while (holder && !dynamic_cast<QdDbBlockRecord*>(holder)) holder = db.object(holder->ownerId());
    // Climbs from the owner to the block that holds it, then refuses a block that inserts itself
    // directly or through others. If A inserts B, a reference to A made inside B is refused.
    if (holder && (holder->id() == b || QdReaches(QdBlockInserts(db), b, holder->id())))
      Bad("block " + block + " would insert itself");
  }
  uint32_t id;
  // From addObject on the drawing owns the entity; only when it refuses is the entity deleted
  // here.
  QdDbEntity* raw = e.release();
  if (db.addObject(raw, owner, &id) != kQdOk) {
    delete raw;
    Bad("no owner");
  }
  Say("made #" + QdHandleText(raw->handle()) + "\n");
}

// BLOCK name: a new, empty block definition (MAKE KIND in name fills it).
void DefineBlock(const std::vector<std::string>& w) {
  if (w.size() != 2) Bad("BLOCK name");
  QdDbDatabase& db = Drawing();
  if (QdCheckSymbolName(w[1].c_str(), 1) != kQdNormal) Bad("bad block name " + w[1]);
  if (db.blockId(w[1])) Bad("block " + w[1] + " exists");
  if (!QdNewBlock(&db, w[1])) Bad("no block table");
  Say("made block " + w[1] + "\n");
}

// INSERT block at x,y [tag=value]...: a reference to the block at the point
// in the model space, with an attribute for each attribute definition of
// the block that is not constant, in the block's order: the definition's
// properties, its position moved to the point, its text the value given
// for its tag or else the definition's own. Everything is checked before
// anything is made.
void InsertBlock(const std::vector<std::string>& w) {
  if (w.size() < 4 || !QdSameName(w[2], "at")) Bad("INSERT block at x,y [tag=value]...");
  QdDbDatabase& db = Drawing();
  const std::string& name = w[1];
  auto* rec = dynamic_cast<QdDbBlockRecord*>(db.object(db.blockId(name)));
  if (!rec || rec->erased() || QdSameName(name, "*Model_Space") || QdSameName(name, "*Paper_Space"))
    Bad("no block " + name);
  double at[3];
  if (!QdParsePoint(w[3], at)) Bad("bad point " + w[3]);
  std::vector<QdDbAttributeDefinition*> definitions;
  for (uint32_t e : rec->entities())
    if (auto* d = dynamic_cast<QdDbAttributeDefinition*>(db.object(e)); d && !d->erased()) definitions.push_back(d);
  auto tagOf = [](const QdDbEntity* e) {
    std::string tag;
    e->getString("tag", &tag);
    return tag;
  };
  auto constant = [](const QdDbEntity* e) {
    int64_t c = 0;
    return e->getInt("constant", &c) && c != 0;
  };
  std::map<std::string, std::string> values;  // by the tag in capitals
  for (size_t i = 4; i < w.size(); ++i) {
    size_t eq = w[i].find('=');
    if (eq == std::string::npos || eq == 0) Bad("tag=value expected: " + w[i]);
    const std::string tag = Upper(w[i].substr(0, eq));
    // Each value must match a definition of the block, so a misspelt tag stops the command before
    // anything is made.
    auto d = std::find_if(definitions.begin(), definitions.end(),
                          [&](const QdDbAttributeDefinition* x) { return QdSameName(tagOf(x), tag); });
    if (d == definitions.end()) Bad("block " + name + " has no attribute " + w[i].substr(0, eq));
    if (constant(*d)) Bad("attribute " + w[i].substr(0, eq) + " of block " + name + " is constant");
    // The map is keyed by the tag in capitals, so size=1 SIZE=2 counts as the same tag given
    // twice.
    if (!values.emplace(tag, w[i].substr(eq + 1)).second) Bad("attribute " + w[i].substr(0, eq) + " given twice");
  }
  const std::string layer = db.setting("clayer");
  if (!db.layerId(layer)) Bad("no layer " + layer);

  std::unique_ptr<QdDbEntity> reference(QdNewEntity("BlockReference"));
  reference->layer = layer;
  reference->setString("block", rec->name());
  reference->setPoint("position", at);
  uint32_t id;
  // The reference goes into the drawing first because its id is the owner under which the
  // attributes are added.
  QdDbEntity* raw = reference.release();
  if (db.addObject(raw, db.modelSpace(), &id) != kQdOk) {
    delete raw;
    Bad("no model space");
  }
  std::string made = "made #" + QdHandleText(raw->handle());
  for (const QdDbAttributeDefinition* d : definitions) {
    if (constant(d)) continue;
    std::unique_ptr<QdDbEntity> attribute(QdNewEntity("Attribute"));
    // Copies the definition's properties one by one according to their type. A getter that answers
    // false leaves the new attribute's own value in place.
    for (const QdDbEntity::Prop& prop : d->properties()) {
      double p[3];
      double r;
      int64_t n;
      std::string t;
      switch (prop.type) {
        case QdDbEntity::PropType::kPoint:
          if (d->getPoint(prop.name, p)) attribute->setPoint(prop.name, p);
          break;
        case QdDbEntity::PropType::kReal:
          if (d->getReal(prop.name, &r)) attribute->setReal(prop.name, r);
          break;
        case QdDbEntity::PropType::kInt:
          if (d->getInt(prop.name, &n)) attribute->setInt(prop.name, n);
          break;
        case QdDbEntity::PropType::kString:
          if (d->getString(prop.name, &t)) attribute->setString(prop.name, t);
          break;
      }
    }
    double p[3] = {0, 0, 0};
    d->getPoint("position", p);
    // The definition's position is an offset from the insertion point: one at 1,2,0 inserted at
    // 10,10,0 gives an attribute at 11,12,0.
    for (int k = 0; k < 3; ++k) p[k] += at[k];
    attribute->setPoint("position", p);
    auto given = values.find(Upper(tagOf(d)));
    if (given != values.end()) attribute->setString("text", given->second);
    // Layer 0 in a block takes the layer of its reference.
    attribute->layer = d->layer == "0" ? layer : d->layer;
    uint32_t attributeId;
    QdDbEntity* a = attribute.release();
    // The attribute is owned by the reference, not by the model space. If this fails, the
    // reference and the attributes already added stay until undone.
    if (db.addObject(a, id, &attributeId) != kQdOk) {
      delete a;
      Bad("the attribute " + tagOf(d) + " could not be added");
    }
    made += " #" + QdHandleText(a->handle());
  }
  Say(made + "\n");
}

QdDbDatabase& db0() { return Drawing(); }

// The objects a command line names (#H words from `from` on).
std::vector<uint32_t> Picked(const std::vector<std::string>& w, size_t from) {
  std::vector<uint32_t> ids;
  for (size_t i = from; i < w.size(); ++i) {
    if (w[i].empty() || w[i][0] != '#') Bad("#handle expected: " + w[i]);
    uint32_t id = IdOfHandleText(w[i]);
    if (!Drawing().object(id)->isEntity()) Bad("#" + w[i].substr(1) + " is not an entity");
    // A handle named twice is kept once, so ERASE does not open an object again and COPY makes one
    // copy. The order of the command line is kept.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

std::string StatusLine(const QdDbObject* o, int32_t st) {
  return QdObjectText(o) + ": " + QdStatusText(st) + "\n";
}

void Erase(const std::vector<std::string>& w) {
  std::vector<uint32_t> ids = Picked(w, 1);
  if (ids.empty()) Bad("ERASE #handle...");
  for (uint32_t id : ids) {
    QdDbObject* o = nullptr;
    int32_t st = Drawing().open(&o, id, kQdForWrite, false);
    if (st != kQdOk) {
      // One object that cannot be opened does not stop the others: its status is shown, the rest
      // are erased, and the command still ends as done.
      Say(StatusLine(Drawing().object(id), st));
      continue;
    }
    o->setErased(true);
    o->close();
  }
}

// Reads a drawing file (OPEN, IMPORT); null with the message shown.
std::unique_ptr<QdDbDatabase> ReadDrawing(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    Say("cannot read " + file + "\n");
    return nullptr;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = std::move(ss).str();
  std::unique_ptr<QdDbDatabase> db;
  // Load answers an empty text on success and otherwise the message to show.
  std::string e = QdDbDatabase::Load(text, file, &db);
  if (!e.empty()) {
    Say(e + "\n");
    return nullptr;
  }
  db->fileName = file;
  return db;
}

// The live entities of a block, in order.
std::vector<QdDbObject*> EntitiesOf(QdDbDatabase& db, uint32_t block) {
  std::vector<QdDbObject*> r;
  // An id that is not a block record's gives an empty list, so callers need not check the id
  // first.
  auto* rec = dynamic_cast<QdDbBlockRecord*>(db.object(block));
  if (rec)
    for (uint32_t id : rec->entities()) r.push_back(db.object(id));
  return r;
}

// The block an entity inserts ("" for none).
std::string InsertedBlock(const QdDbObject* o) {
  auto* e = dynamic_cast<const QdDbEntity*>(o);
  std::string b;
  // Dimensions name a block just as block references do, so they count as inserts wherever this is
  // used: in the copying, the self-insert checks, renaming and binding.
  if (!e || (std::strcmp(e->className(), "QdDbBlockReference") != 0 && std::strcmp(e->className(), "QdDbDimension") != 0) ||
      !e->getString("block", &b))
    return "";
  return b;
}

// Gives `to` the blocks the entities insert (and the layers they are on)
// that it lacks, copied from `from`; blocks `to` has keep their definition.
void CopyNeeds(QdDbDatabase& from, QdDbDatabase& to, const std::vector<QdDbObject*>& entities) {
  for (QdDbObject* o : entities) {
    if (auto* e = dynamic_cast<QdDbEntity*>(o); e && !to.layerId(e->layer)) {
      uint32_t id;
      QdDbObject* src = from.object(from.layerId(e->layer));
      if (src) {
        id = QdCopyInto(src, &to, to.layerTable());
        // The copied record gets its name from this entry in the layer table, so without it the
        // next entity on the layer would not find it and would copy it again.
        if (id) static_cast<QdDbDictionary*>(to.object(to.layerTable()))->set(e->layer.c_str(), id);
      }
    }
    std::string b = InsertedBlock(o);
    // A block that `to` already has ends the search here, so the blocks inside the source's
    // definition of it are not copied on its account.
    if (b.empty() || to.blockId(b) || !from.blockId(b)) continue;
    std::vector<QdDbObject*> inner = EntitiesOf(from, from.blockId(b));
    // Goes down first, so inner blocks are there before the block that inserts them: if A inserts
    // B, then B is copied before A.
    CopyNeeds(from, to, inner);
    // The record's copy brings its entities along.
    uint32_t rec = QdCopyInto(from.object(from.blockId(b)), &to, to.blockTable());
    if (rec) static_cast<QdDbDictionary*>(to.object(to.blockTable()))->set(b.c_str(), rec);
  }
}

void CopyOut(const std::vector<std::string>& w) {
  if (w.size() < 2) Bad("COPYOUT file [#handle...]");
  QdDbDatabase& db = Drawing();
  std::vector<uint32_t> ids = Picked(w, 2);
  // With no handles given the whole model space is copied.
  if (ids.empty())
    for (QdDbObject* o : EntitiesOf(db, db.modelSpace())) ids.push_back(o->id());
  auto target = std::make_unique<QdDbDatabase>();
  QdDbDatabase* to = target.get();
  to->fileName = w[1];
  uint32_t ms = db.modelSpace();
  // Three notifications go out before anything is copied: for the drawing, for the block the
  // objects come from, and for the list of their ids.
  QdNotifyEditor(kQdEditorCopyBegins, "copy begins " + QdDrawingText(to) + " from " + QdDrawingText(&db),
                 [&](QdEditorReactor* r) { r->copyBegins(to, &db); });
  QdNotifyEditor(kQdEditorCopyBlockBegins,
                 "copy begins " + QdDrawingText(to) + " from " + QdDrawingText(&db) + " block " + QdObjectText(db.object(ms)),
                 [&](QdEditorReactor* r) { r->copyBlockBegins(to, &db, ms); });
  QdNotifyEditor(kQdEditorCopySetBegins,
                 "copy begins " + QdDrawingText(to) + " from " + QdDrawingText(&db) + " " + std::to_string(ids.size()) +
                     " objects",
                 [&](QdEditorReactor* r) { r->copySetBegins(to, &db, ids.data(), static_cast<int32_t>(ids.size())); });
  std::vector<QdDbObject*> sources;
  for (uint32_t id : ids) sources.push_back(db.object(id));
  // Layers and blocks are copied ahead of the entities that need them, so each entity finds its
  // own when it arrives.
  CopyNeeds(db, *to, sources);
  for (QdDbObject* s : sources) QdCopyInto(s, to, to->modelSpace());
  std::string why;
  // The target drawing lives only in this function, so copyAborted or copyDone is the last moment
  // at which a reactor can use it.
  if (!QdReplaceFile(w[1], to->saveText(), &why)) {
    Say("cannot write " + w[1] + ": " + why + "\n");
    QdNotifyEditor(kQdEditorCopyAborted, "copy aborted " + QdDrawingText(to),
                   [&](QdEditorReactor* r) { r->copyAborted(to); });
    return;
  }
  Say("copied " + std::to_string(ids.size()) + " to " + w[1] + "\n");
  QdNotifyEditor(kQdEditorCopyDone, "copy done " + QdDrawingText(to), [&](QdEditorReactor* r) { r->copyDone(to); });
}

// Whether an entity inserts `name` in `db`, directly or through blocks.
bool Inserts(QdDbDatabase& db, QdDbObject* o, const std::string& name, int depth = 0) {
  std::string b = InsertedBlock(o);
  // The depth limit ends the recursion when blocks insert one another in a circle.
  if (b.empty() || depth > 10000) return false;
  if (QdSameName(b, name)) return true;
  for (QdDbObject* e : EntitiesOf(db, db.blockId(b)))
    if (Inserts(db, e, name, depth + 1)) return true;
  return false;
}

void Import(const std::vector<std::string>& w) {
  bool asBlock = w.size() == 4 && QdSameName(w[2], "as");
  if (w.size() != 2 && !asBlock) Bad("IMPORT file [as block]");
  QdDbDatabase& db = Drawing();
  if (asBlock && !QdSameName(w[3], "*U") && QdCheckSymbolName(w[3].c_str(), 1) != kQdNormal)
    Bad("bad block name " + w[3]);
  std::unique_ptr<QdDbDatabase> src = ReadDrawing(w[1]);
  if (!src) return;
  QdDbDatabase* from = src.get();
  std::string name = asBlock ? w[3] : "";
  if (asBlock)
    QdNotifyEditor(kQdEditorInsertBlockBegins,
                   "insert begins " + QdDrawingText(&db) + " block " + name + " from " + QdDrawingText(from),
                   [&](QdEditorReactor* r) { r->insertBlockBegins(&db, name.c_str(), from); });
  else
    QdNotifyEditor(kQdEditorInsertBegins, "insert begins " + QdDrawingText(&db) + " null from " + QdDrawingText(from),
                   [&](QdEditorReactor* r) { r->insertBegins(&db, nullptr, from); });
  // The failures after the "begins" notification go through here, so that it is followed by either
  // "aborted" or "done".
  auto abort = [&](const std::string& why) {
    Say(why + "\n");
    QdNotifyEditor(kQdEditorInsertAborted, "insert aborted " + QdDrawingText(&db),
                   [&](QdEditorReactor* r) { r->insertAborted(&db); });
  };
  std::vector<QdDbObject*> sources = EntitiesOf(*from, from->modelSpace());
  // The name *U asks for a new block each time and is not looked up. The block's actual name is
  // read back from its record further down.
  uint32_t existing = asBlock && !QdSameName(name, "*U") ? db.blockId(name) : 0;
  if (asBlock) {
    // The incoming entities are followed in both drawings, because CopyNeeds keeps a block this
    // drawing already has: its definition may insert the target even where the file's does not.
    for (QdDbObject* o : sources)
      if (Inserts(*from, o, name) || (existing && Inserts(db, o, name)))
        return abort("block " + name + " would insert itself");
    auto* rec = dynamic_cast<QdDbBlockRecord*>(db.object(existing));
    if (rec && (rec->isReference() || rec->isFromReference() || rec->name()[0] == '*'))
      return abort("block " + name + " cannot be redefined");
  }
  CopyNeeds(*from, db, sources);
  if (!asBlock) {
    for (QdDbObject* s : sources) QdCopyInto(s, &db, db.modelSpace());
  } else if (existing) {
    // Redefined: the old content goes, the new comes in.
    for (QdDbObject* o : EntitiesOf(db, existing)) {
      QdDbObject* e = nullptr;
      // An entity that cannot be opened for writing is left in the block, and the rest of the old
      // content is still erased.
      if (db.open(&e, o->id(), kQdForWrite, false) != kQdOk) continue;
      e->setErased(true);
      e->close();
    }
    // Has to run before QdFillBlock alters the record.
    QdBeforeChange(db.object(existing));
    QdFillBlock(&db, existing, sources);
    QdNotifyObject(db.object(existing), kQdObjectContentReplaced);
  } else {
    uint32_t b = QdNewBlock(&db, name);
    if (!b) return abort("block " + name + " exists");
    QdFillBlock(&db, b, sources);
    name = static_cast<QdDbBlockRecord*>(db.object(b))->name();
  }
  Say("imported " + w[1] + (asBlock ? " as " + name : std::string()) + "\n");
  QdNotifyEditor(kQdEditorInsertDone, "insert done " + QdDrawingText(&db), [&](QdEditorReactor* r) { r->insertDone(&db); });
}

QdDbDictionary& Blocks(QdDbDatabase& db);

void RenameBlock(const std::vector<std::string>& w) {
  if (w.size() != 4 || !QdSameName(w[1], "BLOCK")) Bad("RENAME BLOCK old new");
  QdDbDatabase& db = Drawing();
  const std::string &from = w[2], &to = w[3];
  auto* rec = dynamic_cast<QdDbBlockRecord*>(db.object(db.blockId(from)));
  if (!rec || rec->erased()) Bad("no block " + from);
  std::string old = rec->name();
  if (old[0] == '*') Bad("block " + old + " cannot be renamed");
  if (rec->isFromReference()) Bad("block " + old + " comes from a reference");
  if (QdCheckSymbolName(to.c_str(), 1) != kQdNormal) Bad("bad block name " + to);
  // Every name that changes: the block's, and a reference's "x|b" blocks
  // follow its name.
  std::vector<std::pair<std::string, std::string>> names = {{old, to}};
  // A reference x renamed to y takes its blocks along: x|door becomes y followed by |door, that is
  // y|door. Erased blocks keep their names.
  if (rec->isReference())
    for (auto& [n, id] : Blocks(db).entries())
      if (n.size() > old.size() && n[old.size()] == '|' && QdSameName(n.substr(0, old.size()), old) &&
          !db.object(id)->erased())
        names.push_back({n, to + n.substr(old.size())});
  // All new names are checked before anything is opened. A name that is found on the very block
  // being renamed is no clash.
  for (auto& [was, now] : names)
    if (db.blockId(now) && db.blockId(now) != db.blockId(was)) {
      Say(StatusLine(rec, kQdDuplicateKey));
      return;
    }
  // Each renamed record is opened for the change: it hears "changed" and
  // the undo group holds it.
  std::vector<QdDbObject*> opened;
  auto closeAll = [&] {
    for (QdDbObject* o : opened) o->close();
  };
  // Every record and the block table are opened before the first name changes, so a refused open
  // leaves all names as they were. The ones already opened are closed again on the way out.
  for (auto& [was, now] : names) {
    QdDbObject* o = nullptr;
    int32_t st = db.open(&o, db.blockId(was), kQdForWrite, false);
    if (st != kQdOk) {
      closeAll();
      Say(StatusLine(db.object(db.blockId(was)), st));
      return;
    }
    opened.push_back(o);
  }
  QdDbObject* table = nullptr;
  int32_t st = db.open(&table, db.blockTable(), kQdForWrite, false);
  if (st != kQdOk) {
    closeAll();
    Say(StatusLine(db.object(db.blockTable()), st));
    return;
  }
  for (auto& [was, now] : names) static_cast<QdDbDictionary*>(table)->rename(was.c_str(), now.c_str());
  table->close();
  closeAll();
  // Inserts name their block.
  for (QdDbObject* o : db.objects()) {
    if (o->erased()) continue;
    for (auto& [was, now] : names) {
      // Leaves the inner loop at the first match, so an insert is renamed at most once even if a
      // new name equals another pair's old one.
      if (!QdSameName(InsertedBlock(o), was)) continue;
      QdDbObject* e = nullptr;
      if (db.open(&e, o->id(), kQdForWrite, true) != kQdOk) break;
      static_cast<QdDbEntity*>(e)->setString("block", now);
      e->close();
      break;
    }
  }
  Say("renamed block " + old + " to " + to + "\n");
}

// ---- references ----------------------------------------------------------------

// A write open of an object of the drawing, or null with its status shown.
QdDbObject* OpenForWrite(QdDbDatabase& db, uint32_t id) {
  QdDbObject* o = nullptr;
  int32_t st = db.open(&o, id, kQdForWrite, false);
  if (st != kQdOk) {
    Say(StatusLine(db.object(id), st));
    return nullptr;
  }
  return o;
}

QdDbDictionary& Blocks(QdDbDatabase& db) { return *static_cast<QdDbDictionary*>(db.object(db.blockTable())); }

// The names of the blocks of a reference's drawing that its "x|b" blocks
// stand for (the standard and anonymous ones have none).
std::vector<std::string> DependentNames(QdDbDatabase& ref) {
  std::vector<std::string> r;
  for (auto& [n, id] : Blocks(ref).entries())
    if (n[0] != '*' && !ref.object(id)->erased()) r.push_back(n);
  return r;
}

// Whether anything of the drawing outside `except` inserts the block.
bool Inserted(QdDbDatabase& db, const std::string& block) {
  for (QdDbObject* o : db.objects())
    if (!o->erased() && QdSameName(InsertedBlock(o), block)) return true;
  return false;
}

QdDbBlockRecord* ReferenceRecord(QdDbDatabase& db, const std::string& name) {
  auto* rec = dynamic_cast<QdDbBlockRecord*>(db.object(db.blockId(name)));
  if (!rec || rec->erased() || !rec->isReference()) Bad("no reference " + name);
  return rec;
}

// Reads a reference's drawing: read-only, and holding no reference itself.
std::unique_ptr<QdDbDatabase> ReadReference(const std::string& path) {
  std::unique_ptr<QdDbDatabase> ref = ReadDrawing(path);
  if (!ref) return nullptr;
  for (auto& [n, id] : Blocks(*ref).entries())
    if (static_cast<QdDbBlockRecord*>(ref->object(id))->isReference()) {
      Say("reference " + path + " refused: it holds a reference\n");
      return nullptr;
    }
  ref->setReadOnly(true);
  return ref;
}

// Gives the drawing an "x|b" block for each block of the reference and
// erases those whose block is gone.
void SyncDependents(QdDbDatabase& db, const std::string& x, QdDbDatabase& ref) {
  std::vector<std::string> want = DependentNames(ref);
  for (auto& [n, id] : Blocks(db).entries()) {
    size_t bar = n.find('|');
    // The name is split at the first bar: x|door belongs to x. Blocks without a bar, of another
    // reference or already erased are passed over.
    if (bar == std::string::npos || !QdSameName(n.substr(0, bar), x) || db.object(id)->erased()) continue;
    std::string b = n.substr(bar + 1);
    // One the drawing inserts stays (empty) so the insert keeps its block.
    if (std::find_if(want.begin(), want.end(), [&](const std::string& w) { return QdSameName(w, b); }) != want.end() ||
        Inserted(db, n))
      continue;
    if (QdDbObject* o = OpenForWrite(db, id)) {
      o->setErased(true);
      o->close();
    }
  }
  // The new blocks are made empty: their content stays in the reference's own database until BIND
  // copies it over.
  for (const std::string& b : want)
    if (!db.blockId(x + "|" + b)) QdNewBlock(&db, x + "|" + b);
}

void Xref(const std::vector<std::string>& w) {
  std::string sub = w.size() > 1 ? Upper(w[1]) : "";
  QdDbDatabase& db = Drawing();
  if (sub == "ATTACH" && (w.size() == 3 || w.size() == 4)) {
    // Without a name in the command the file's stem is used, so attaching plans/site.qd makes the
    // reference site.
    std::string path = w[2], name = w.size() == 4 ? w[3] : StemOf(w[2]);
    if (QdCheckSymbolName(name.c_str(), 1) != kQdNormal) Bad("bad reference name " + name);
    if (db.blockId(name)) Bad("block " + name + " exists");
    std::unique_ptr<QdDbDatabase> ref = ReadReference(path);
    QdDbDatabase* r = ref.get();
    // The file is read before this is sent so that reactors get the reference's drawing. It is
    // null when the reading failed, and "aborted" follows.
    QdNotifyEditor(kQdEditorAttachBegins, "reference attach begins " + QdDrawingText(&db) + " " + path + " " +
                                              QdDrawingText(r),
                   [&](QdEditorReactor* e) { e->attachBegins(&db, path.c_str(), r); });
    if (!ref) {
      QdNotifyEditor(kQdEditorAttachAborted, "reference attach aborted " + QdDrawingText(&db),
                     [&](QdEditorReactor* e) { e->attachAborted(&db); });
      return;
    }
    // The reference is an ordinary new block that is then given a path; its record's id is the key
    // under which the loaded drawing is kept.
    uint32_t rec = QdNewBlock(&db, name);
    QdBeforeChange(db.object(rec));
    static_cast<QdDbBlockRecord*>(db.object(rec))->setReferencePath(path);
    SyncDependents(db, name, *ref);
    S().refs[rec] = std::move(ref);
    Say("attached " + path + " as " + name + "\n");
    QdNotifyEditor(kQdEditorAttachDone, "reference attach done " + QdDrawingText(&db),
                   [&](QdEditorReactor* e) { e->attachDone(&db); });
    return;
  }
  if (w.size() != 3 || (sub != "RELOAD" && sub != "BIND" && sub != "DETACH"))
    Bad("XREF ATTACH path [name], RELOAD name, BIND name or DETACH name");
  QdDbBlockRecord* rec = ReferenceRecord(db, w[2]);
  std::string x = rec->name();
  if (sub == "RELOAD") {
    QdNotifyEditor(kQdEditorReloadBegins, "reference reload begins " + QdDrawingText(&db) + " " + x,
                   [&](QdEditorReactor* e) { e->reloadBegins(&db, x.c_str()); });
    // Read before anything is touched, so when the file cannot be read the version loaded earlier
    // stays in use.
    std::unique_ptr<QdDbDatabase> ref = ReadReference(rec->referencePath());
    if (!ref) return;
    // The reference's content goes and comes back.
    QdDbObject* o = OpenForWrite(db, rec->id());
    if (!o) return;
    o->setErased(true);
    o->setErased(false);
    o->close();
    SyncDependents(db, x, *ref);
    S().refs[rec->id()] = std::move(ref);
    QdNotifyEditor(kQdEditorReloaded, "reference reloaded " + QdDrawingText(&db) + " " + x,
                   [&](QdEditorReactor* e) { e->reloaded(&db, x.c_str()); });
    Say("reloaded " + x + "\n");
    return;
  }
  auto it = S().refs.find(rec->id());
  if (sub == "DETACH") {
    if (Inserted(db, x)) Bad("reference " + x + " is inserted");
    // Collects the reference and all its blocks and checks each one before erasing any, so a
    // detach refused because a block is still inserted changes nothing.
    std::vector<uint32_t> gone = {rec->id()};
    for (auto& [n, id] : Blocks(db).entries())
      if (n.size() > x.size() && n[x.size()] == '|' && QdSameName(n.substr(0, x.size()), x)) {
        if (Inserted(db, n)) Bad("block " + n + " is inserted");
        gone.push_back(id);
      }
    for (uint32_t id : gone)
      if (QdDbObject* o = OpenForWrite(db, id)) {
        o->setErased(true);
        o->close();
      }
    // A reference that was not loaded in this session has no entry here and can still be detached.
    if (it != S().refs.end()) S().refs.erase(it);
    Say("detached " + x + "\n");
    return;
  }
  // BIND: the reference's content and its blocks become the drawing's own.
  if (it == S().refs.end()) Bad("reference " + x + " is not loaded");
  QdDbDatabase& ref = *it->second;
  QdNotifyEditor(kQdEditorBindBegins, "bind begins " + QdDrawingText(&db) + " " + QdDrawingText(&ref) + " " + x,
                 [&](QdEditorReactor* e) { e->bindBegins(&db, &ref, x.c_str()); });
  std::map<std::string, std::string> local;  // block of the reference -> its local name
  // The block door of the reference site is called site|door while attached and site$door once
  // bound. The keys are in capitals because they are looked up in capitals.
  for (const std::string& b : DependentNames(ref)) local[Upper(b)] = x + "$" + b;
  std::vector<uint32_t> made;
  auto fill = [&](uint32_t block, QdDbDatabase& from, uint32_t source) {
    // Objects with an id above the highest one seen before the copying are taken to be the copies.
    // This relies on new objects getting higher ids, and it keeps the renaming away from inserts
    // made earlier.
    uint32_t before = 0;
    for (QdDbObject* o : db.objects()) before = std::max(before, o->id());
    for (QdDbObject* e : EntitiesOf(from, source)) QdCopyInto(e, &db, block);
    // Inserts of the reference's blocks now name their local blocks.
    for (QdDbObject* o : db.objects()) {
      if (o->id() <= before) continue;
      auto l = local.find(Upper(InsertedBlock(o)));
      if (l != local.end()) static_cast<QdDbEntity*>(o)->setString("block", l->second);
    }
  };
  QdDbObject* o = OpenForWrite(db, rec->id());
  if (!o) return;
  rec->setReferencePath("");
  o->close();
  // The model space of the reference's drawing becomes the content of the block that stood for the
  // reference.
  fill(rec->id(), ref, ref.modelSpace());
  for (const std::string& b : DependentNames(ref)) {
    uint32_t dep = db.blockId(x + "|" + b);
    std::string name = local[Upper(b)];
    if (!dep) continue;
    if (Inserted(db, x + "|" + b)) {
      // Inserted in the drawing: renamed in place, keeping its id.
      QdDbObject* t = OpenForWrite(db, db.blockTable());
      if (!t) continue;
      static_cast<QdDbDictionary*>(t)->rename((x + "|" + b).c_str(), name.c_str());
      t->close();
      QdBeforeChange(db.object(dep));
      fill(dep, ref, ref.blockId(b));
      // The table has the new name already, but the inserts still carry the old one. Each is
      // opened on its own, so one that is refused does not stop the others.
      for (QdDbObject* e : db.objects())
        if (!e->erased() && QdSameName(InsertedBlock(e), x + "|" + b)) {
          if (QdDbObject* w2 = OpenForWrite(db, e->id())) {
            static_cast<QdDbEntity*>(w2)->setString("block", name);
            w2->close();
          }
        }
      QdNotifyObject(db.object(dep), kQdObjectContentReplaced);
    } else {
      // A new local block with its own id, copied from the dependent one.
      uint32_t nb;
      if (db.blockId(name) || QdAddObject(&db, new QdDbBlockRecord, db.blockTable(), &nb, false) != kQdOk) {
        Say("block " + name + " exists\n");
        continue;
      }
      // Named before the notifications below go out, so that a callback can find the new block by
      // its name.
      Blocks(db).set(name.c_str(), nb);
      QdNotifyObject(db.object(dep), kQdObjectCopied, db.object(nb));
      QdNotifyDatabase(&db, kQdDatabaseObjectAppended, db.object(nb));
      fill(nb, ref, ref.blockId(b));
      if (QdDbObject* d = OpenForWrite(db, dep)) {
        d->setErased(true);
        d->close();
      }
    }
  }
  // Destroys the reference's drawing, which `ref` refers to, so all copying from it has to be done
  // by now.
  S().refs.erase(it);
  Say("bound " + x + "\n");
  QdNotifyEditor(kQdEditorBindDone, "bind done " + QdDrawingText(&db), [&](QdEditorReactor* e) { e->bindDone(&db); });
}

// Must list each word that CommandBody handles: Command refuses a word that is neither here nor in
// the command table before CommandBody sees it.
bool IsHostCommand(const std::string& upper) {
  static const char* const names[] = {"NEW",    "OPEN",   "SAVE", "QUIT",   "MODULE", "MAKE", "BLOCK", "INSERT",
                                      "LAYER",  "LIST",   "MEMSTAT",
                                      "ERASE",  "COPY",   "COPYOUT", "IMPORT", "RENAME", "U",    "UNDO",  "REDO",
                                      "XREF",   "SELECT", "SETVAR", "SPACE", "UCS",    "SCRIPT"};
  for (const char* n : names)
    if (upper == n) return true;
  return false;
}

// The host's own words are tested before the command table, so a module's command that shares one
// of them is not run from here.
void CommandBody(const std::vector<std::string>& w) {
  std::string c = Upper(w[0]);
  if (c == "NEW") return ReplaceDrawing(std::make_unique<QdDbDatabase>(), false);
  if (c == "OPEN") {
    if (w.size() != 2) Bad("OPEN needs a file");
    std::unique_ptr<QdDbDatabase> db = ReadDrawing(w[1]);
    if (!db) return;
    return ReplaceDrawing(std::move(db), true);
  }
  if (c == "SAVE") {
    QdDbDatabase& db = Drawing();
    std::string f = w.size() > 1 ? w[1] : db.fileName;
    if (f.empty()) Bad("SAVE needs a file");
    QdNotifyEditor(kQdEditorSaveBegins, "save begins " + QdDrawingText(&db) + " " + f,
                   [&](QdEditorReactor* r) { r->saveBegins(&db, f.c_str()); });
    std::string why;
    if (!QdReplaceFile(f, db.saveText(), &why)) {
      Say("cannot write " + f + ": " + why + "; the drawing on disk is unchanged\n");
      return;
    }
    // The drawing takes the new name only once the file has been written. After a failed write it
    // keeps its old name and no "save done" is sent.
    db.fileName = f;
    Say("saved " + f + "\n");
    QdNotifyEditor(kQdEditorSaveDone, "save done " + QdDrawingText(&db) + " " + f,
                   [&](QdEditorReactor* r) { r->saveDone(&db, f.c_str()); });
    SendAll(kQdMsgDrawingSaved, &db);
    return;
  }
  if (c == "QUIT") {
    // Marks the session as ended, after which QdEmbedRunLine answers false and a script that is
    // running stops.
    QdEmbedStop();
    return;
  }
  if (c == "MODULE") {
    std::string sub = w.size() > 1 ? Upper(w[1]) : "";
    if (sub == "LOAD" && w.size() == 3) {
      LoadModule(w[2]);
    } else if (sub == "UNLOAD" && w.size() == 3) {
      Module* m = FindModule(w[2]);
      if (!m) Say("no module " + w[2] + "\n");
      else UnloadModule(m);
    } else if (sub == "LIST" && w.size() == 2) {
      std::string names;
      for (auto& m : S().modules) names += " " + m->name;
      Say("modules:" + names + "\n");
    } else {
      Bad("MODULE LOAD path, UNLOAD name or LIST");
    }
    return;
  }
  if (c == "MAKE") return Make(w);
  if (c == "BLOCK") return DefineBlock(w);
  if (c == "INSERT") return InsertBlock(w);
  if (c == "LAYER") {
    std::string sub = w.size() == 3 ? Upper(w[1]) : "";
    QdDbDatabase& db = Drawing();
    if (sub == "NEW") {
      if (QdCheckSymbolName(w[2].c_str(), 1) != kQdNormal) Bad("bad layer name " + w[2]);
      if (db.layerId(w[2])) Bad("layer " + w[2] + " exists");
      uint32_t id;
      db.addObject(new QdDbLayerRecord, db.layerTable(), &id);
      // The record has no name of its own at this point; the entry in the layer table gives it
      // one.
      static_cast<QdDbDictionary*>(db.object(db.layerTable()))->set(w[2].c_str(), id);
      return;
    }
    if (sub != "LOCK" && sub != "UNLOCK" && sub != "SET") Bad("LAYER NEW, LOCK, UNLOCK or SET name");
    auto* rec = dynamic_cast<QdDbLayerRecord*>(db.object(db.layerId(w[2])));
    if (!rec) Bad("no layer " + w[2]);
    if (sub == "SET") {
      db.setSetting("clayer", rec->name());
    } else {
      // Comes before the change to the record, as with the block records above.
      QdBeforeChange(rec);
      rec->setLocked(sub == "LOCK");
    }
    return;
  }
  if (c == "ERASE") return Erase(w);
  if (c == "COPY") {
    for (uint32_t id : Picked(w, 1)) {
      QdDbObject* src = db0().object(id);
      // The copy goes to the owner of the original, so an entity inside a block is copied within
      // that block.
      uint32_t copy = QdCopyInto(src, &db0(), src->ownerId());
      if (!copy) Say("#" + QdHandleText(src->handle()) + " cannot be copied\n");
      else Say("copied #" + QdHandleText(src->handle()) + " to #" + QdHandleText(db0().object(copy)->handle()) + "\n");
    }
    return;
  }
  if (c == "COPYOUT") return CopyOut(w);
  if (c == "IMPORT") return Import(w);
  if (c == "RENAME") return RenameBlock(w);
  if (c == "XREF") return Xref(w);
  if (c == "U" || c == "UNDO" || c == "REDO") {
    int64_t n = 1;
    if (c == "UNDO" && w.size() == 2 && (!QdParseInt(w[1], &n) || n < 1)) Bad("UNDO takes a count");
    // U and REDO stand alone, while UNDO may be followed by one count.
    if (w.size() > (c == "UNDO" ? 2u : 1u)) Bad(c + " takes " + (c == "UNDO" ? "a count" : "nothing"));
    QdDbDatabase& db = Drawing();
    QdNotifyEditor(kQdEditorUndoBegins, "undo begins", [](QdEditorReactor* r) { r->undoBegins(); });
    // The count is cut to 2 to the power of 30 so that it fits an int. What is printed is the
    // number of steps answered, not the number asked for.
    int done = QdUndoSteps(&db, static_cast<int>(std::min<int64_t>(n, 1 << 30)), c == "REDO");
    QdNotifyEditor(kQdEditorUndoDone, "undo done", [](QdEditorReactor* r) { r->undoDone(); });
    if (done == 0) Say(c == "REDO" ? "nothing to redo\n" : "nothing to undo\n");
    else Say((c == "REDO" ? "redone " : "undone ") + std::to_string(done) + "\n");
    return;
  }
  if (c == "LIST") return ListDrawing();
  if (c == "MEMSTAT") {
    Say("memory: table " + std::to_string(QdLiveCount(QdFamily::kTable)) + ", text " +
        std::to_string(QdLiveCount(QdFamily::kText)) + ", object " + std::to_string(QdLiveCount(QdFamily::kObject)) +
        "\n");
    // An empty list prints nothing, so these lines show up only while something is still held.
    auto list = [](const char* what, const std::vector<int32_t>& ids) {
      if (ids.empty()) return;
      std::string names;
      for (int32_t n : ids) names += " " + std::to_string(n);
      Say(what + names + "\n");
    };
    list("selection sets:", QdLiveSelections());
    list("dialog files:", QdLiveDialogFiles());
    list("dialogs:", QdLiveDialogs());
    return;
  }
  if (c == "SELECT") {
    if (w.size() != 1) Bad("SELECT takes nothing");
    int32_t n[2];
    if (QdSelectInteractively(n) != kQdNormal) {
      Say("nothing selected\n");
      return;
    }
    int32_t len = 0;
    QdHostTable()->selectionLength(n, &len);
    std::vector<uint32_t> ids;
    for (int32_t k = 0; k < len; ++k) {
      int32_t e[2];
      if (QdHostTable()->selectionItem(n, k, e) == kQdNormal) ids.push_back(static_cast<uint32_t>(e[0]));
    }
    // The ids have been read out, so the set is given back here; otherwise it would stay in the
    // list that MEMSTAT shows.
    QdHostTable()->selectionFree(n);
    QdSetPickFirst(ids);
    return;
  }
  if (c == "SETVAR") {
    if (w.size() != 3) Bad("SETVAR name value");
    std::string n = Upper(w[1]);
    // Fetched only to learn whether the variable exists and released at once; after that the
    // pointer serves as a yes or no.
    QdResBuf* known = QdVariableChain(n);
    if (known) QdReleaseChain(known);
    if (!known && n != "CMDNAMES") {
      Say("SETVAR: no variable " + w[1] + "\n");
      return;
    }
    if (n == "CMDACTIVE" || n == "CMDNAMES") {
      Say("SETVAR: " + n + " is read-only\n");
      return;
    }
    // A refused value changes nothing and notifies nobody.
    std::string why = QdSetVariable(n, w[2], false);
    if (!why.empty()) {
      Say("SETVAR: " + why + "\n");
      return;
    }
    QdNotifyEditor(kQdEditorVariableChanging, "variable changing " + n,
                   [&](QdEditorReactor* r) { r->variableChanging(n.c_str()); });
    // The earlier call with false only checked the value; this one sets it, between the "changing"
    // and the "changed" notification.
    QdSetVariable(n, w[2], true);
    Say(n + " = " + w[2] + "\n");
    QdNotifyEditor(kQdEditorVariableChanged, "variable changed " + n,
                   [&](QdEditorReactor* r) { r->variableChanged(n.c_str()); });
    return;
  }
  if (c == "SPACE") {
    std::string sub = w.size() == 2 ? Upper(w[1]) : "";
    if (sub != "MODEL" && sub != "PAPER") Bad("SPACE MODEL or PAPER");
    Drawing().setSetting("space", sub == "MODEL" ? "model" : "paper");
    return;
  }
  if (c == "UCS") {
    double o[3] = {0, 0, 0}, deg = 0;
    std::string sub = w.size() > 1 ? Upper(w[1]) : "";
    if (sub == "WORLD" && w.size() == 2) {
      QdSetUcs(o, 0);
      return;
    }
    if (sub != "ORIGIN" || (w.size() != 3 && w.size() != 4)) Bad("UCS origin x,y[,z] [angle] or UCS world");
    std::vector<double> v;
    // Takes the text apart at the commas: 1,2 gives x 1 and y 2, and z stays 0. The condition
    // includes the end of the text, so a trailing comma yields an empty last part, which goes to
    // Number like the others.
    for (size_t a = 0, b; a <= w[2].size(); a = b + 1) {
      b = w[2].find(',', a);
      if (b == std::string::npos) b = w[2].size();
      v.push_back(Number(w[2].substr(a, b - a)));
    }
    if (v.size() < 2 || v.size() > 3) Bad("UCS origin x,y[,z]");
    for (size_t k = 0; k < v.size(); ++k) o[k] = v[k];
    if (w.size() == 4) deg = Number(w[3]);
    // The angle is typed in degrees and passed on in radians: 90 becomes about 1.5708.
    QdSetUcs(o, deg * 3.14159265358979323846 / 180);
    return;
  }
  if (c == "SCRIPT") {
    if (w.size() != 2) Bad("SCRIPT file");
    // The script depth is raised just for the run, with the command depth and the extra bits
    // passed through unchanged, and is lowered again before an unreadable file is reported.
    QdSetActivity(QdCommandDepth(), QdScriptDepth() + 1, QdExtraActivity());
    bool ok = QdEmbedRunScript(w[1]);
    QdSetActivity(QdCommandDepth(), QdScriptDepth() - 1, QdExtraActivity());
    if (!ok) Bad("cannot read " + w[1]);
    return;
  }
  if (const QdCommandTable::Entry* e = S().commands.find(w[0])) {
    QdCommandTable::Entry entry = *e;  // the command may change the table
    // While the command runs, a module that reads CMDNAMES gets the word as it was typed.
    S().cmdnames = w[0];
    Guarded(static_cast<Module*>(entry.module), "command " + entry.global, [&] { entry.fn(); });
    S().cmdnames.clear();
    return;
  }
  Bad("unknown command " + w[0]);
}

// A command between the editor's "begins" and its "done" or "failed".
void Command(const std::string& line) {
  std::vector<std::string> w = Words(line);
  if (w.empty()) return;
  const QdCommandTable::Entry* e = S().commands.find(w[0]);
  std::string name = e ? e->global : Upper(w[0]);
  // Refused before "begins" is sent, so an unknown word causes no notification and opens no undo
  // group.
  if (!e && !IsHostCommand(name)) Bad("unknown command " + w[0]);
  QdNotifyEditor(kQdEditorCommandBegins, "command begins " + name,
                 [&](QdEditorReactor* r) { r->commandBegins(name.c_str()); });
  // Commands that step through the undo groups must not open one of their own.
  bool undoing = name == "U" || name == "UNDO" || name == "REDO";
  if (!undoing) QdUndoBegin(S().drawing.get());
  // Commands nest through (run ...) and scripts. The flag is saved so that a prompt cancelled in
  // an inner command does not count as cancelling the outer one.
  bool savedCancelled = S().cancelled;
  S().cancelled = false;
  // The error number is reset for the outermost command only; a nested command leaves what the
  // outer one has so far.
  if (QdCommandDepth() == 0) QdSetErrno(0);
  QdSetActivity(QdCommandDepth() + 1, QdScriptDepth(), QdExtraActivity());
  try {
    CommandBody(w);
  } catch (const LineError&) {
    // Puts back the depth, the cancel flag and the undo group before "failed" goes out, then
    // passes the error on so that the line is reported. Exceptions from a module do not get here,
    // since Guarded stops them.
    QdSetActivity(QdCommandDepth() - 1, QdScriptDepth(), QdExtraActivity());
    S().cancelled = savedCancelled;
    if (!undoing) QdUndoEnd();
    QdNotifyEditor(kQdEditorCommandFailed, "command failed " + name,
                   [&](QdEditorReactor* r) { r->commandFailed(name.c_str()); });
    throw;
  }
  QdSetActivity(QdCommandDepth() - 1, QdScriptDepth(), QdExtraActivity());
  bool cancelled = S().cancelled;
  S().cancelled = savedCancelled;
  // Closed before "cancelled" or "done" is sent, so what a reactor changes in answer to them is
  // not part of this command's group.
  if (!undoing) QdUndoEnd();
  if (cancelled)
    QdNotifyEditor(kQdEditorCommandCancelled, "command cancelled " + name,
                   [&](QdEditorReactor* r) { r->commandCancelled(name.c_str()); });
  else
    QdNotifyEditor(kQdEditorCommandDone, "command done " + name,
                   [&](QdEditorReactor* r) { r->commandDone(name.c_str()); });
}

// ---- directives --------------------------------------------------------------

struct Injected {
  int32_t status;
  int count;
};
// Both maps are keyed by handle. Handles can repeat between drawings, so the hooks also check that
// the object belongs to the current drawing.
std::map<uint64_t, Injected> g_refuse, g_failClose;
bool g_traceWrites = false, g_traceNotifications = false;

void InstallHooks() {
  QdHooks& h = QdSessionHooks();
  h.refuse = [](QdDbObject* o) -> int32_t {
    auto it = g_refuse.find(o->handle());
    if (it == g_refuse.end() || o->drawing() != S().drawing.get()) return kQdOk;
    int32_t st = it->second.status;
    // With a count of 2 the next two tries are refused, and then the entry is gone and the object
    // answers normally again.
    if (--it->second.count <= 0) g_refuse.erase(it);
    return st;
  };
  h.traceNotification = [](const std::string& line) {
    if (g_traceNotifications) Say(line + "\n");
  };
  h.guard = [](const void* reactor, const std::string& what, const std::function<void()>& call) {
    Guarded(OwnerOfReactor(reactor), what, call);
  };
  // Runs while the reactor is being attached and is surely alive, the one time its virtual table
  // is read. Later calls use the recorded owner.
  h.reactorAdded = [](const void* reactor) { ReactorOwners()[reactor] = ModuleOfReactor(reactor); };
  h.traceWrite = [](QdDbObject* o, const char* what) {
    if (g_traceWrites) Say("~ write #" + QdHandleText(o->handle()) + " " + what + "\n");
  };
  h.closed = [](QdDbObject* o, bool) -> int32_t {
    auto it = g_failClose.find(o->handle());
    if (it == g_failClose.end() || o->drawing() != S().drawing.get()) return kQdOk;
    int32_t st = it->second.status;
    // Removed at its first use, so a failed close happens once per directive.
    g_failClose.erase(it);
    return st;
  };
}

void Directive(const std::string& line) {
  std::vector<std::string> w = Words(line.substr(1));
  std::string d = w.empty() ? "" : w[0];
  if (d == "expect") {
    // Cut from the raw line and not from the words, so quotes and repeated spaces inside the
    // expected text are compared as written. Leading spaces are dropped.
    std::string want = line.substr(line.find("expect") + 6);
    while (!want.empty() && want[0] == ' ') want.erase(0, 1);
    // Moves the pending output over first, so the check sees what the previous line has just
    // shown. That text is UTF-8, hence the conversion of the wanted text.
    Collect();
    std::string shown = QdHostToUtf8(want);
    bool ok = S().sinceCheck.find(shown) != std::string::npos;
    // Checks in a row read the same stretch; the next other line starts anew.
    S().checked = true;
    if (!ok) Bad("expected \"" + want + "\"");
    return;
  }
  if (d == "failalloc" && w.size() == 3) {
    int64_t n;
    if (!QdParseInt(w[2], &n) || n < 1) Bad("bad count " + w[2]);
    // Any other word falls to the object family here and is refused on the next line, before the
    // value is used.
    QdFamily f = w[1] == "table" ? QdFamily::kTable : w[1] == "text" ? QdFamily::kText : QdFamily::kObject;
    if (w[1] != "table" && w[1] != "text" && w[1] != "object") Bad("no memory family " + w[1]);
    QdFailAllocation(f, n);
    return;
  }
  // Both take a handle and a status. Only refuse takes a count as well, with 1 as the default;
  // giving the same handle again replaces its entry.
  if ((d == "refuse" && (w.size() == 3 || w.size() == 4)) || (d == "failclose" && w.size() == 3)) {
    uint64_t h;
    int64_t st, n = 1;
    if (w[1][0] != '#' || !QdParseHandle(w[1].substr(1), &h)) Bad("bad handle " + w[1]);
    if (!QdParseInt(w[2], &st)) Bad("bad status " + w[2]);
    if (w.size() == 4 && (!QdParseInt(w[3], &n) || n < 1)) Bad("bad count " + w[3]);
    (d == "refuse" ? g_refuse : g_failClose)[h] = Injected{static_cast<int32_t>(st), static_cast<int>(n)};
    return;
  }
  if (d == "trace" && w.size() == 2 && (w[1] == "writes" || w[1] == "on" || w[1] == "off")) {
    if (w[1] == "writes") g_traceWrites = true;
    else if (w[1] == "on") g_traceNotifications = true;
    else g_traceWrites = g_traceNotifications = false;
    return;
  }
  if (d == "status" && w.size() == 2) {
    int64_t st;
    if (!QdParseInt(w[1], &st) || st < INT32_MIN || st > INT32_MAX) Bad("bad status " + w[1]);
    // Statuses queue up, and QdTakeInjectedStatus hands them out one at a time, oldest first.
    S().injected.push_back(static_cast<int32_t>(st));
    return;
  }
  if (d == "break" && w.size() == 1) return QdSetBreak();
  if (d == "cmdactive" && w.size() == 2) {
    int64_t bits;
    if (!QdParseInt(w[1], &bits) || bits < 0 || bits > 255) Bad("bad bits " + w[1]);
    return QdSetActivity(QdCommandDepth(), QdScriptDepth(), static_cast<int>(bits));
  }
  if (d == "pickfirst") {
    std::vector<uint32_t> ids;
    for (size_t k = 1; k < w.size(); ++k) {
      uint32_t id = IdOfHandleText(w[k]);
      if (!Drawing().object(id)->isEntity()) Bad(w[k] + " is not an entity");
      ids.push_back(id);
    }
    return QdSetPickFirst(ids);
  }
  if (d == "eval") {
    std::string expr = line.substr(line.find("eval") + 4);
    while (!expr.empty() && expr[0] == ' ') expr.erase(0, 1);
    if (expr.empty()) Bad("!eval EXPRESSION");
    // QdNextAnswer runs directives too, so an expression can be evaluated this way while a command
    // is waiting at a prompt.
    return Expression(expr);
  }
  Bad("unknown directive " + line);
}

// A line as the session reads it: checks in a row read one stretch.
void StartLine(bool isCheck) {
  // Clears the text when the first line after a check starts. Without a check in between the
  // output of several lines adds up, and one !expect can search it all.
  if (!isCheck && S().checked) {
    S().sinceCheck.clear();
    S().checked = false;
  }
}

// A line from the terminal, the prompt shown first; a Ctrl-C that came
// before the read stopped nothing and is dropped.
bool ReadTerminal(const char* prompt, std::string& utf8, bool secret) {
  Session& s = S();
  if (!s.terminal) return false;
  // The answer is thrown away; the call just clears an interrupt that is still pending.
  QdEmbedTakeInterrupt();
  return s.terminal(prompt ? prompt : "", utf8, secret);
}

// The next line of the innermost source, with where it comes from; at the
// terminal `prompt` is shown before the read.
bool TakeLine(std::string& utf8, std::string& where, const char* prompt = "", bool secret = false) {
  Session& s = S();
  if (!s.sources.empty()) {
    Session::Source* src = s.sources.back();
    // A script or (run ...) that has no lines left answers false here, and does not go on to the
    // queue or the terminal.
    if (src->next >= src->lines.size()) return false;
    utf8 = src->lines[src->next++];
    where = src->name.rfind("script ", 0) == 0 ? src->name + " line " + std::to_string(src->next) : s.where;
    return true;
  }
  if (!s.queued.empty()) {
    utf8 = std::move(s.queued.front());
    s.queued.erase(s.queued.begin());
    where = s.where;
    return true;
  }
  where = "";
  return ReadTerminal(prompt, utf8, secret);
}

// A line's failure, shown with where it came from; a script's fails korv.
void Report(const std::string& where, const std::string& what) {
  Say((where.empty() ? std::string("error") : where) + ": " + what + "\n");
  // At a terminal `where` is empty and an error is just shown; with a place given it also marks
  // the session as failed.
  if (!where.empty()) S().failed = true;
}

}  // namespace

bool QdNextAnswer(std::string& line, const char* prompt, bool secret) {
  // Goes on until there is a real answer: comments are skipped, directives are run and lines that
  // are not UTF-8 are reported, all without the waiting command noticing.
  for (;;) {
    std::string utf8, where, host;
    if (!TakeLine(utf8, where, prompt, secret)) return false;
    if (!QdUtf8ToHost(utf8, host)) {
      Say("input refused: the line is not UTF-8\n");
      Report(where, "not UTF-8");
      continue;
    }
    while (!host.empty() && (host.back() == '\r' || host.back() == ' ')) host.pop_back();
    if (!host.empty() && host[0] == ';') continue;
    if (!host.empty() && host[0] == '!') {
      StartLine(host.rfind("!expect", 0) == 0);
      // The directive's own place is set for its run and the old one put back, since the command
      // waiting at the prompt came from another line.
      std::string saved = S().where;
      S().where = where;
      try {
        Directive(host);
      } catch (const LineError& e) {
        Report(where, e.what);
      }
      S().where = saved;
      continue;
    }
    StartLine(false);
    // An answer may be a secret: the copies read on the way are wiped.
    line = host;
    QdWipe(host);
    QdWipe(utf8);
    // Kept so that QdRefuseLine can report an answer the command turns down under the place it was
    // read from, not under the line that started the command.
    S().answerWhere = where;
    return true;
  }
}

void QdRefuseLine(const std::string& what) { Report(S().answerWhere, what); }

bool QdCallGuarded(const void* code, const std::string& what, const std::function<void()>& call) {
  bool ok = true;
  Guarded(ModuleOfAddress(code), what, [&] {
    // Guarded swallows the exception, so the failure is noted here first and then thrown again for
    // Guarded to report.
    try {
      call();
    } catch (...) {
      ok = false;
      throw;
    }
  });
  return ok;
}

std::string QdCurrentModuleDir() {
  Module* m = S().current;
  if (!m) return "";
  // "/m/tools.so" gives "/m", and a path without a slash gives ".". With no module being called
  // the answer is an empty text.
  size_t slash = m->path.rfind('/');
  return slash == std::string::npos ? "." : m->path.substr(0, slash);
}

bool QdTakeInjectedStatus(int32_t* status) {
  auto& q = S().injected;
  if (q.empty()) return false;
  *status = q.front();
  q.erase(q.begin());
  return true;
}

void QdNoteCancelled() { S().cancelled = true; }

QdDbDatabase* QdReferenceDrawing(const std::string& name) {
  // The reference's name leads to its block record's id, which is the key of `refs`. An ordinary
  // block, or a reference that is not loaded, gives null.
  auto it = S().drawing ? S().refs.find(S().drawing->blockId(name)) : S().refs.end();
  return it == S().refs.end() ? nullptr : it->second.get();
}

// ---- embedding -----------------------------------------------------------------

void QdEmbedStart(bool strictNames) {
  Session& s = S();
  if (s.started) return;
  s.started = true;
  QdSetStrictNames(strictNames);
  QdRegisterHostClasses();
  // No module is being called here, so these entries are charged to none and no unload takes them
  // away.
  s.root.atPut("ClassDictionary", &s.classes);
  s.root.atPut("DynamicLinker", &s.linker);
  s.root.atPut("VORT_REGISTERED_COMMANDS", &s.commands);
  s.root.atPut("QdEditor", &s.editor);
  InstallHooks();
}

bool QdEmbedLoadModule(const std::string& path) {
  bool ok = LoadModule(path);
  Collect();
  return ok;
}

bool QdEmbedRunLine(const std::string& utf8, const std::string& where) {
  Session& s = S();
  if (s.ended) return false;
  std::string line;
  // Saved because lines nest: a script's line can run another script, whose lines set places of
  // their own.
  std::string savedWhere = s.where;
  s.where = where;
  try {
    if (!QdUtf8ToHost(utf8, line)) {
      Say("input refused: the line is not UTF-8\n");
      Bad("not UTF-8");
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty() && line[0] == ';') {
      // a comment
    } else if (!line.empty() && line[0] == '!') {
      // Directives and comments are not echoed; other lines are shown behind "Command: " before
      // they run, so the transcript reads like a session typed by hand.
      StartLine(line.rfind("!expect", 0) == 0);
      Directive(line);
    } else {
      StartLine(false);
      QdOutLineStart();
      Say("Command: " + line + "\n");
      if (line == "^C") {
        // Cancels the prompt: nothing runs.
        Say("*Cancel*\n");
        QdSetBreak();
      } else if (line.empty()) {
        // Enter at the command prompt does nothing here.
      } else if (line[0] == '(' || line[0] == '$') {
        Expression(line);
      } else {
        Command(line);
      }
    }
  } catch (const LineError& e) {
    // A failed line is reported and the session goes on; the result below turns false only once
    // the session has ended.
    Report(where, e.what);
  }
  s.where = savedWhere;
  Collect();
  return !s.ended;
}

bool QdEmbedRunScript(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Say("cannot read script " + path + "\n");
    S().failed = true;
    Collect();
    return false;
  }
  // Lines the script's commands ask for come from the script too.
  Session::Source src;
  src.name = "script " + path;
  // The whole file is read before the first line runs, so a script that changes its own file does
  // not affect this run. A carriage return at the end of a line is dropped when the line is used.
  for (std::string line; std::getline(in, line);) src.lines.push_back(line);
  S().sources.push_back(&src);
  std::string line, where;
  // The lines the commands ask for come out of the same source through QdNextAnswer, so the loop
  // goes on behind the answers they used. It ends early when a line ends the session.
  while (TakeLine(line, where))
    if (!QdEmbedRunLine(line, where)) break;
  S().sources.pop_back();
  return true;
}

// These lines are read only while no script or (run ...) is under way, and before the terminal is
// asked.
void QdEmbedQueueInput(const std::vector<std::string>& lines) {
  S().queued.insert(S().queued.end(), lines.begin(), lines.end());
}

size_t QdEmbedDropInput() {
  const size_t n = S().queued.size();
  S().queued.clear();
  return n;
}

void QdEmbedSetTerminalInput(std::function<bool(const char*, std::string&, bool)> next) {
  S().terminal = std::move(next);
}

bool QdEmbedReadCommand(std::string& utf8) {
  if (S().ended) return false;
  QdOutLineStart();
  return ReadTerminal("Command: ", utf8, false);
}

void QdEmbedSetDialogDir(const std::string& dir) { QdSetDialogDir(dir); }

// Modules are unloaded first, the last loaded one first, while the drawing still exists, because
// unloading converts its objects and detaches its reactors. After that the values, the undo
// records, the references and the drawing go. A second call does nothing.
void QdEmbedStop() {
  Session& s = S();
  if (s.ended) return;
  while (!s.modules.empty()) UnloadModule(s.modules.back().get());
  QdDialogsReset();
  for (auto& [n, v] : s.values) QdReleaseChain(v);
  s.values.clear();
  QdNotifyDrawingGoes(s.drawing.get());
  QdUndoForget(s.drawing.get());
  s.refs.clear();
  s.drawing.reset();
  QdSetCurrentDrawing(nullptr);
  s.ended = true;
  Collect();
}

bool QdEmbedFailed() { return S().failed; }
QdDbDatabase* QdEmbedDrawing() { return S().drawing.get(); }
const std::string& QdEmbedTranscript() {
  // Output still waiting is collected first, so the text is complete up to this call. The
  // reference is to the session's own string, which grows as more is shown.
  Collect();
  return S().transcript;
}
