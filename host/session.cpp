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

#include "host/core.h"
#include "host/include/qdhost_embed.h"

// ---- registry objects ------------------------------------------------------

const char* QdRxDictionary::className() const { return "QdRxDictionary"; }
QdRxObject* QdRxDictionary::at(const char* key) const {
  if (!key) return nullptr;
  auto it = items_.find(key);
  return it == items_.end() ? nullptr : it->second;
}
int32_t QdRxDictionary::atPut(const char* key, QdRxObject* obj) {
  if (!key || !obj) return kQdError;
  auto it = items_.find(key);
  if (it != items_.end() && it->second != obj) return kQdDuplicateKey;
  items_[key] = obj;
  QdNoteRegistryEntry(this, key);
  return kQdOk;
}
int32_t QdRxDictionary::remove(const char* key) {
  if (!key) return kQdError;
  return items_.erase(key) ? kQdOk : kQdKeyNotFound;
}

const char* QdDynamicLinker::className() const { return "QdDynamicLinker"; }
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
const QdCommandTable::Entry* QdCommandTable::find(const std::string& name) const {
  for (const Entry& e : entries)
    if (QdSameName(e.local, name)) return &e;
  for (const Entry& e : entries)
    if (QdSameName(e.global, name)) return &e;
  return nullptr;
}
int32_t QdCommandTable::addCommandEntry(const char* group, const char* globalName, const char* localName,
                                        int32_t flags, QdCommandFn fn) {
  if (!group || !globalName || !localName || !fn || !*globalName || !*localName) return kQdError;
  if (find(globalName) || find(localName)) return kQdDuplicateKey;
  entries.push_back({group, globalName, localName, flags, fn, QdCurrentModule()});
  return kQdOk;
}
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
  QdRxObject* at(const char* key) const override { return QdClassByName(key); }
  int32_t atPut(const char*, QdRxObject*) override { return kQdRejected; }
  int32_t remove(const char*) override { return kQdRejected; }
};

struct Module {
  std::string path, name;
  void* handle = nullptr;
  const void* base = nullptr;  // where its code is mapped
  QdEntryFn entry = nullptr;
  std::vector<std::string> classes;
  std::vector<std::pair<QdRxDictionary*, std::string>> registry;
  std::vector<std::string> services;
};

struct Function {
  std::string name;
  int32_t code;
  Module* module;
};

struct Session {
  bool started = false, ended = false, failed = false;
  std::unique_ptr<QdDbDatabase> drawing;
  std::vector<std::unique_ptr<Module>> modules;
  Module* current = nullptr;  // the module being called
  QdRxDictionary root;
  ClassDictionary classes;
  QdDynamicLinker linker;
  QdCommandTable commands;
  QdEditor editor;
  std::vector<Function> functions;
  // The function call under way.
  const Function* calling = nullptr;
  QdResBuf* args = nullptr;
  QdResBuf* result = nullptr;
  bool returned = false;
  std::string cmdnames;
  std::map<std::string, QdResBuf*> values;  // $v results, host chains
  std::string transcript;
  std::string sinceCheck;
  bool checked = false;
};

Session& S() {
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

// The module whose code an object's virtual table lies in (null: none).
Module* ModuleOfCode(const void* obj) {
  if (!obj) return nullptr;
  const void* vtable = *static_cast<const void* const*>(obj);
  Dl_info info;
  if (!dladdr(vtable, &info)) return nullptr;
  for (auto& m : S().modules)
    if (m->base == info.dli_fbase) return m.get();
  return nullptr;
}

// Runs a call into a module; an exception is reported.
template <class F>
void Guarded(Module* m, const std::string& what, F f) {
  Module* saved = S().current;
  S().current = m;
  try {
    f();
  } catch (...) {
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
    if (!rec || !rec->createFn()) continue;
    QdRxObject* made = nullptr;
    Guarded(S().current, "create " + u->storedClass, [&] { made = rec->createFn()(); });
    auto* obj = dynamic_cast<QdDbObject*>(made);
    if (!obj) {
      delete made;
      continue;
    }
    QdFields f;
    f.db = db;
    u->writeFields(f);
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
void Demote(Module* m) {
  QdDbDatabase* db = S().drawing.get();
  if (!db || m->classes.empty()) return;
  for (QdDbObject* o : db->objects()) {
    if (dynamic_cast<QdDbUnknownObject*>(o)) continue;
    QdRxClass* rec = o->classRecord();
    if (!rec || std::find(m->classes.begin(), m->classes.end(), rec->name()) == m->classes.end()) continue;
    auto* u = new QdDbUnknownObject;
    u->storedClass = rec->name();
    u->fileClass = rec->fileClass();
    u->appName = rec->appName();
    u->entity = o->isEntity();
    QdFields f;
    f.db = db;
    Guarded(m, "writeFields", [&] { o->writeFields(f); });
    u->readFields(f);
    db->replaceObject(o->id(), u);
  }
}

QdResBuf* StringChain(const std::string& s) { return QdOneElement(kQdRtString, s.c_str()); }

int32_t ReadVariable(const char* name, QdResBuf** out) {
  if (!name || !out) return kQdError;
  std::string n = name;
  for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  QdResBuf* r = nullptr;
  if (n == "CMDNAMES") r = StringChain(S().cmdnames);
  else if (n == "CMDACTIVE") r = QdOneElement(kQdRtShort, S().cmdnames.empty() ? 0 : 1);
  else if (n == "CMDDIA" || n == "CMDECHO" || n == "PICKFIRST") r = QdOneElement(kQdRtShort, 1);
  else if (n == "CVPORT") r = QdOneElement(kQdRtShort, S().drawing && S().drawing->setting("space") == "paper" ? 1 : 2);
  else if (n == "ERRNO") r = QdOneElement(kQdRtShort, 0);
  else if (n == "TEXTSIZE") r = QdOneElement(kQdRtReal, 2.5);
  else return kQdError;
  if (!r) return kQdError;
  *out = r;
  return kQdNormal;
}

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
    return f;
  }();
  return &t;
}

// ---- the command line --------------------------------------------------------

namespace {

struct LineError {
  std::string what;
};

[[noreturn]] void Bad(const std::string& what) { throw LineError{what}; }

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Words of a command line; "..." is one word (without its quotes).
std::vector<std::string> Words(const std::string& line) {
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

std::string StemOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

bool LoadModule(const std::string& path) {
  std::string name = StemOf(path);
  if (FindModule(name)) {
    Say("module " + name + " is already loaded\n");
    return false;
  }
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    Say("module " + name + " refused: it cannot be loaded\n");
    return false;
  }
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
  S().modules.push_back(std::move(m));
  Guarded(mp, "_SetqdrxPtp", [&] { setPtp(QdHostTable()); });
  Send(mp, kQdMsgLoad, nullptr);
  if (S().drawing) Send(mp, kQdMsgDrawingLoaded, S().drawing.get());
  Say("module " + name + " loaded\n");
  return true;
}

void UnloadModule(Module* m) {
  Send(m, kQdMsgUnload, nullptr);
  auto& cmds = S().commands.entries;
  cmds.erase(std::remove_if(cmds.begin(), cmds.end(), [&](const QdCommandTable::Entry& e) { return e.module == m; }),
             cmds.end());
  auto& fs = S().functions;
  fs.erase(std::remove_if(fs.begin(), fs.end(), [&](const Function& f) { return f.module == m; }), fs.end());
  for (auto& [d, key] : m->registry) d->remove(key.c_str());
  Demote(m);
  // Nothing may call into the module's code once it is closed.
  QdDetachReactorsOf([&](const void* r) { return ModuleOfCode(r) == m; }, S().drawing.get());
  for (auto it = m->classes.rbegin(); it != m->classes.rend(); ++it) QdUnregisterClass(it->c_str());
  std::string name = m->name;
  void* h = m->handle;
  auto& ms = S().modules;
  ms.erase(std::find_if(ms.begin(), ms.end(), [&](auto& p) { return p.get() == m; }));
  dlclose(h);
  Say("module " + name + " unloaded\n");
}

void ReplaceDrawing(std::unique_ptr<QdDbDatabase> next, bool opened) {
  QdDbDatabase* old = S().drawing.get();
  QdDbDatabase* n = next.get();
  if (old) {
    SendAll(kQdMsgDrawingClosing, old);
    QdNotifyEditor(kQdEditorDrawingClosing, "drawing closing " + QdDrawingText(old),
                   [&](QdEditorReactor* r) { r->drawingClosing(old); });
  }
  QdNotifyEditor(kQdEditorCurrentDrawingChanging, "current drawing changing to " + QdDrawingText(n),
                 [&](QdEditorReactor* r) { r->currentDrawingChanging(n); });
  QdNotifyDrawingGoes(old);
  // Functions are defined per drawing: the modules define them again at 3.
  S().functions.clear();
  for (auto& [k, v] : S().values) QdReleaseChain(v);
  S().values.clear();
  S().drawing = std::move(next);
  QdSetCurrentDrawing(n);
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

uint32_t IdOfHandleText(const std::string& h) {
  uint64_t v;
  std::string t = h[0] == '#' ? h.substr(1) : h;
  uint32_t id = QdParseHandle(t, &v) ? Drawing().idOfHandle(v) : 0;
  if (!id || Drawing().object(id)->erased()) Bad("no object #" + t);
  return id;
}

// ---- expressions ---------------------------------------------------------------

struct Parser {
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
    if (b == i) Bad("expression expected");
    return s.substr(b, i - b);
  }
  std::string String() {
    Blank();
    std::string r;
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
  QdResBuf* head = nullptr;
  QdResBuf** tail = &head;
  ~Chain() {
    if (head) QdReleaseChain(head);
  }
  void Add(QdResBuf* e) {
    if (!e) Bad("out of host memory");
    *tail = e;
    while (*tail) tail = &(*tail)->next;
  }
  QdResBuf* Take() {
    QdResBuf* h = head;
    head = nullptr;
    tail = &head;
    return h;
  }
};

QdResBuf* Call(Parser& p);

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
    return out.Add(CopyChain(it->second));
  }
  int64_t v;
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

QdResBuf* Invoke(const Function& f, QdResBuf* args) {
  Session& s = S();
  const Function* savedF = s.calling;
  QdResBuf* savedArgs = s.args;
  QdResBuf* savedResult = s.result;
  bool savedReturned = s.returned;
  Function copy = f;
  s.calling = &copy;
  s.args = args;
  s.result = nullptr;
  s.returned = false;
  Module* m = copy.module;
  if (m) Send(m, kQdMsgInvoke, nullptr);
  QdResBuf* r = s.result;
  bool returned = s.returned;
  s.calling = savedF;
  s.args = savedArgs;
  s.result = savedResult;
  s.returned = savedReturned;
  if (args) QdReleaseChain(args);
  // A function that sets no result answers nil.
  if (!returned || !r) r = QdNewElement(kQdRtNil);
  return r;
}

QdResBuf* Call(Parser& p) {
  if (!p.At('(')) Bad("( expected");
  ++p.i;
  std::string name = p.Atom();
  Chain args;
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
    out.Add(QdNewElement(kQdRtListBegin));
    if (args.head) out.Add(args.Take());
    out.Add(QdNewElement(kQdRtListEnd));
    return out.Take();
  }
  if (QdSameName(name, "ent")) {
    std::string h = p.At('"') ? p.String() : p.Atom();
    if (!p.At(')')) Bad(") expected");
    ++p.i;
    int32_t n[2] = {static_cast<int32_t>(IdOfHandleText(h)), 0};
    return QdOneElement(kQdRtEntityName, n);
  }
  if (QdSameName(name, "pt") || QdSameName(name, "pt3")) {
    double pt[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) pt[k] = Number(p.Atom());
    if (!p.At(')')) Bad(") expected");
    ++p.i;
    QdResBuf* e = QdNewElement(QdSameName(name, "pt") ? kQdRtPoint : kQdRt3dPoint);
    if (!e) Bad("out of host memory");
    std::memcpy(e->v.point, pt, sizeof pt);
    return e;
  }
  rest();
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
    target = line.substr(0, line.find_first_of(" =", 0));
    text = line.substr(eq + 1);
  }
  QdNotifyEditor(kQdEditorExpressionBegins, "expression begins " + line,
                 [&](QdEditorReactor* ed) { ed->expressionBegins(line.c_str()); });
  Parser p{text};
  QdResBuf* r = Call(p);
  p.Blank();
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
    S().values[target] = r;
  }
}

// ---- commands --------------------------------------------------------------

void ListDrawing() {
  QdDbDatabase& db = Drawing();
  for (QdDbObject* o : db.objects()) {
    if (o->erased() || !o->isEntity()) continue;
    std::string line = "#" + QdHandleText(o->handle()) + " " + std::string(o->className()).substr(4);
    if (auto* e = dynamic_cast<QdDbEntity*>(o)) line += " layer=" + e->layer;
    Say(line + "\n");
  }
}

void Make(const std::vector<std::string>& w) {
  if (w.size() < 2) Bad("MAKE needs a kind");
  QdDbDatabase& db = Drawing();
  std::unique_ptr<QdDbEntity> e(QdNewEntity(w[1]));
  if (!e) Bad("no entity kind " + w[1]);
  uint32_t owner = db.modelSpace();
  size_t i = 2;
  if (i + 1 < w.size() && QdSameName(w[i], "in")) {
    owner = db.blockId(w[i + 1]);
    if (!owner) owner = IdOfHandleText(w[i + 1]);
    i += 2;
  }
  e->layer = db.setting("clayer");
  for (; i < w.size(); ++i) {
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
    if (holder && (holder->id() == b || QdReaches(QdBlockInserts(db), b, holder->id())))
      Bad("block " + block + " would insert itself");
  }
  uint32_t id;
  QdDbEntity* raw = e.release();
  if (db.addObject(raw, owner, &id) != kQdOk) {
    delete raw;
    Bad("no owner");
  }
  Say("made #" + QdHandleText(raw->handle()) + "\n");
}

bool IsHostCommand(const std::string& upper) {
  static const char* const names[] = {"NEW", "OPEN", "SAVE", "QUIT", "MODULE", "MAKE", "LAYER", "LIST", "MEMSTAT"};
  for (const char* n : names)
    if (upper == n) return true;
  return false;
}

void CommandBody(const std::vector<std::string>& w) {
  std::string c = Upper(w[0]);
  if (c == "NEW") return ReplaceDrawing(std::make_unique<QdDbDatabase>(), false);
  if (c == "OPEN") {
    if (w.size() != 2) Bad("OPEN needs a file");
    std::ifstream in(w[1], std::ios::binary);
    if (!in) {
      Say("cannot read " + w[1] + "\n");
      return;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::unique_ptr<QdDbDatabase> db;
    std::string e = QdDbDatabase::Load(ss.str(), w[1], &db);
    if (!e.empty()) {
      Say(e + "\n");
      return;
    }
    return ReplaceDrawing(std::move(db), true);
  }
  if (c == "SAVE") {
    QdDbDatabase& db = Drawing();
    std::string f = w.size() > 1 ? w[1] : db.fileName;
    if (f.empty()) Bad("SAVE needs a file");
    QdNotifyEditor(kQdEditorSaveBegins, "save begins " + QdDrawingText(&db) + " " + f,
                   [&](QdEditorReactor* r) { r->saveBegins(&db, f.c_str()); });
    std::ofstream out(f, std::ios::binary | std::ios::trunc);
    std::string text = db.saveText();
    out << text;
    out.close();
    if (!out) {
      Say("cannot write " + f + "\n");
      return;
    }
    db.fileName = f;
    Say("saved " + f + "\n");
    QdNotifyEditor(kQdEditorSaveDone, "save done " + QdDrawingText(&db) + " " + f,
                   [&](QdEditorReactor* r) { r->saveDone(&db, f.c_str()); });
    SendAll(kQdMsgDrawingSaved, &db);
    return;
  }
  if (c == "QUIT") {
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
  if (c == "LAYER") {
    std::string sub = w.size() == 3 ? Upper(w[1]) : "";
    QdDbDatabase& db = Drawing();
    if (sub == "NEW") {
      if (QdCheckSymbolName(w[2].c_str(), 1) != kQdNormal) Bad("bad layer name " + w[2]);
      if (db.layerId(w[2])) Bad("layer " + w[2] + " exists");
      uint32_t id;
      db.addObject(new QdDbLayerRecord, db.layerTable(), &id);
      static_cast<QdDbDictionary*>(db.object(db.layerTable()))->set(w[2].c_str(), id);
      return;
    }
    if (sub != "LOCK" && sub != "UNLOCK" && sub != "SET") Bad("LAYER NEW, LOCK, UNLOCK or SET name");
    auto* rec = dynamic_cast<QdDbLayerRecord*>(db.object(db.layerId(w[2])));
    if (!rec) Bad("no layer " + w[2]);
    if (sub == "SET") db.setSetting("clayer", rec->name());
    else rec->setLocked(sub == "LOCK");
    return;
  }
  if (c == "LIST") return ListDrawing();
  if (c == "MEMSTAT") {
    Say("memory: table " + std::to_string(QdLiveCount(QdFamily::kTable)) + ", text " +
        std::to_string(QdLiveCount(QdFamily::kText)) + ", object " + std::to_string(QdLiveCount(QdFamily::kObject)) +
        "\n");
    return;
  }
  if (const QdCommandTable::Entry* e = S().commands.find(w[0])) {
    QdCommandTable::Entry entry = *e;  // the command may change the table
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
  if (!e && !IsHostCommand(name)) Bad("unknown command " + w[0]);
  QdNotifyEditor(kQdEditorCommandBegins, "command begins " + name,
                 [&](QdEditorReactor* r) { r->commandBegins(name.c_str()); });
  try {
    CommandBody(w);
  } catch (const LineError&) {
    QdNotifyEditor(kQdEditorCommandFailed, "command failed " + name,
                   [&](QdEditorReactor* r) { r->commandFailed(name.c_str()); });
    throw;
  }
  QdNotifyEditor(kQdEditorCommandDone, "command done " + name, [&](QdEditorReactor* r) { r->commandDone(name.c_str()); });
}

// ---- directives --------------------------------------------------------------

struct Injected {
  int32_t status;
  int count;
};
std::map<uint64_t, Injected> g_refuse, g_failClose;
bool g_traceWrites = false, g_traceNotifications = false;

void InstallHooks() {
  QdHooks& h = QdSessionHooks();
  h.refuse = [](QdDbObject* o) -> int32_t {
    auto it = g_refuse.find(o->handle());
    if (it == g_refuse.end() || o->drawing() != S().drawing.get()) return kQdOk;
    int32_t st = it->second.status;
    if (--it->second.count <= 0) g_refuse.erase(it);
    return st;
  };
  h.traceNotification = [](const std::string& line) {
    if (g_traceNotifications) Say(line + "\n");
  };
  h.guard = [](const void* reactor, const std::string& what, const std::function<void()>& call) {
    Guarded(ModuleOfCode(reactor), what, call);
  };
  h.traceWrite = [](QdDbObject* o, const char* what) {
    if (g_traceWrites) Say("~ write #" + QdHandleText(o->handle()) + " " + what + "\n");
  };
  h.closed = [](QdDbObject* o, bool) -> int32_t {
    auto it = g_failClose.find(o->handle());
    if (it == g_failClose.end() || o->drawing() != S().drawing.get()) return kQdOk;
    int32_t st = it->second.status;
    g_failClose.erase(it);
    return st;
  };
}

void Directive(const std::string& line) {
  std::vector<std::string> w = Words(line.substr(1));
  std::string d = w.empty() ? "" : w[0];
  if (d == "expect") {
    std::string want = line.substr(line.find("expect") + 6);
    while (!want.empty() && want[0] == ' ') want.erase(0, 1);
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
    QdFamily f = w[1] == "table" ? QdFamily::kTable : w[1] == "text" ? QdFamily::kText : QdFamily::kObject;
    if (w[1] != "table" && w[1] != "text" && w[1] != "object") Bad("no memory family " + w[1]);
    QdFailAllocation(f, n);
    return;
  }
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
  Bad("unknown directive " + line);
}

}  // namespace

// ---- embedding -----------------------------------------------------------------

void QdEmbedStart(bool strictNames) {
  Session& s = S();
  if (s.started) return;
  s.started = true;
  QdSetStrictNames(strictNames);
  QdRegisterHostClasses();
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
  try {
    if (!QdUtf8ToHost(utf8, line)) {
      Say("input refused: the line is not UTF-8\n");
      Bad("not UTF-8");
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty() && line[0] == ';') {
      // a comment
    } else if (!line.empty() && line[0] == '!') {
      if (line.rfind("!expect", 0) != 0 && s.checked) {
        s.sinceCheck.clear();
        s.checked = false;
      }
      Directive(line);
    } else {
      if (s.checked) {
        s.sinceCheck.clear();
        s.checked = false;
      }
      Say("Command: " + line + "\n");
      if (line.empty()) {
        // Enter at the command prompt does nothing here.
      } else if (line[0] == '(' || line[0] == '$') {
        Expression(line);
      } else {
        Command(line);
      }
    }
  } catch (const LineError& e) {
    Say((where.empty() ? std::string("error") : where) + ": " + e.what + "\n");
    if (!where.empty()) s.failed = true;
  }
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
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (!QdEmbedRunLine(line, "script " + path + " line " + std::to_string(n))) break;
  }
  return true;
}

void QdEmbedStop() {
  Session& s = S();
  if (s.ended) return;
  while (!s.modules.empty()) UnloadModule(s.modules.back().get());
  for (auto& [n, v] : s.values) QdReleaseChain(v);
  s.values.clear();
  QdNotifyDrawingGoes(s.drawing.get());
  s.drawing.reset();
  QdSetCurrentDrawing(nullptr);
  s.ended = true;
  Collect();
}

bool QdEmbedFailed() { return S().failed; }
QdDbDatabase* QdEmbedDrawing() { return S().drawing.get(); }
const std::string& QdEmbedTranscript() {
  Collect();
  return S().transcript;
}
