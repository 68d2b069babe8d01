// The probe module of the host tests: registers a class, commands and
// functions, and logs each message, so scripts see what the host sends.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "host/include/qdhost.h"

namespace {

const QdHostFuncs* H = nullptr;

// An object of the module's own class, kept in the named-object
// dictionary under "PROBE".
class ProbeThing : public QdDbObject {
 public:
  const char* className() const override { return "Probe_Thing"; }
  void writeFields(QdFields& out) const override {
    out.putString("label", label);
    out.putInt("count", count);
  }
  int32_t readFields(const QdFields& in) override {
    int64_t c;
    if (!in.getString("label", &label) || !in.getInt("count", &c)) return kQdError;
    count = c;
    return kQdOk;
  }
  std::string label;
  int64_t count = 0;
};

QdRxObject* MakeThing() { return new ProbeThing; }

// Reactors of every kind, logging what they hear while `listening`.
bool listening = false, tryWrite = false;

std::string Handle(const QdDbObject* o) {
  char b[24];
  std::snprintf(b, sizeof b, "#%lX", o ? static_cast<unsigned long>(o->handle()) : 0UL);
  return b;
}

void Log(const std::string& what) {
  if (listening) H->printFormatted("probe: %s\n", what.c_str());
}

class ProbeEditorReactor : public QdEditorReactor {
 public:
  void commandBegins(const char* n) override { Log(std::string("editor 7 ") + n); }
  void commandDone(const char* n) override { Log(std::string("editor 8 ") + n); }
  void commandCancelled(const char* n) override { Log(std::string("editor 9 ") + n); }
  void commandFailed(const char* n) override { Log(std::string("editor 10 ") + n); }
  void expressionBegins(const char* t) override { Log(std::string("editor 11 ") + t); }
  void expressionDone(const char* t) override { Log(std::string("editor 12 ") + t); }
  void drawingClosing(QdDbDatabase*) override { Log("editor 13"); }
  void currentDrawingChanging(QdDbDatabase*) override { Log("editor 14"); }
  void drawingMade(QdDbDatabase*) override { Log("editor 15"); }
  void drawingOpened(QdDbDatabase*, const char* f) override { Log(std::string("editor 16 ") + f); }
  void saveBegins(QdDbDatabase*, const char* f) override { Log(std::string("editor 17 ") + f); }
  void saveDone(QdDbDatabase*, const char* f) override { Log(std::string("editor 18 ") + f); }
  void undoBegins() override { Log("editor 21"); }
  void undoDone() override { Log("editor 22"); }
  void insertBegins(QdDbDatabase*, const char*, QdDbDatabase*) override { Log("editor 23"); }
  void insertBlockBegins(QdDbDatabase*, const char* b, QdDbDatabase*) override { Log(std::string("editor 24 ") + b); }
  void insertAborted(QdDbDatabase*) override { Log("editor 26"); }
  void insertDone(QdDbDatabase*) override { Log("editor 27"); }
  void copyBegins(QdDbDatabase*, QdDbDatabase*) override { Log("editor 28"); }
  void copyBlockBegins(QdDbDatabase*, QdDbDatabase*, uint32_t) override { Log("editor 29"); }
  void copySetBegins(QdDbDatabase*, QdDbDatabase*, const uint32_t*, int32_t n) override {
    Log("editor 30 " + std::to_string(n));
  }
  void copyAborted(QdDbDatabase*) override { Log("editor 32"); }
  void copyDone(QdDbDatabase*) override { Log("editor 33"); }
  void bindBegins(QdDbDatabase*, QdDbDatabase*, const char* n) override { Log(std::string("editor 35 ") + n); }
  void bindDone(QdDbDatabase*) override { Log("editor 36"); }
  void attachBegins(QdDbDatabase*, const char* p, QdDbDatabase* ref) override {
    Log(std::string("editor 39 ") + p);
    if (tryWrite && ref) {
      // A reference's drawing is read-only.
      QdDbObject* o = nullptr;
      H->printFormatted("probe: write open in the reference: %d\n",
                        H->openById(&o, ref->modelSpace(), kQdForWrite, false));
      if (o) o->close();
    }
  }
  void attachAborted(QdDbDatabase*) override { Log("editor 41"); }
  void attachDone(QdDbDatabase*) override { Log("editor 42"); }
  void reloadBegins(QdDbDatabase*, const char* n) override { Log(std::string("editor 43 ") + n); }
  void reloaded(QdDbDatabase*, const char* n) override { Log(std::string("editor 44 ") + n); }
};

class ProbeObjectReactor : public QdDbObjectReactor {
 public:
  void cancelled(QdDbObject* o) override { Log("object 7 " + Handle(o)); }
  void copied(QdDbObject* o, QdDbObject* c) override { Log("object 8 " + Handle(o) + " to " + Handle(c)); }
  void erased(QdDbObject* o, bool f) override { Log("object 9 " + Handle(o) + (f ? " 1" : " 0")); }
  void deleted(QdDbObject* o) override { Log("object 10 " + Handle(o)); }
  void openedForChange(QdDbObject* o) override { Log("object 11 " + Handle(o)); }
  void changed(QdDbObject* o) override {
    Log("object 12 " + Handle(o));
    if (tryWrite) {
      // The object is being notified: a write open of it is refused.
      QdDbObject* w = nullptr;
      H->printFormatted("probe: write open of %s while notified: %d\n", Handle(o).c_str(),
                        H->openById(&w, o->id(), kQdForWrite, false));
      if (w) w->close();
    }
  }
  void contentReplaced(QdDbObject* o) override { Log("object 13 " + Handle(o)); }
  void removed(QdDbObject* o) override { Log("object 14 " + Handle(o)); }
  void putBack(QdDbObject* o) override { Log("object 15 " + Handle(o)); }
};

ProbeEditorReactor editorReactor;
ProbeObjectReactor objectReactor;

class ProbeDatabaseReactor : public QdDbDatabaseReactor {
 public:
  void objectAppended(QdDbDatabase*, QdDbObject* o) override {
    Log("database 7 " + Handle(o));
    o->attachReactor(&objectReactor);
  }
  void objectChanged(QdDbDatabase*, QdDbObject* o) override { Log("database 8 " + Handle(o)); }
  void objectErased(QdDbDatabase*, QdDbObject* o, bool f) override {
    Log("database 9 " + Handle(o) + (f ? " 1" : " 0"));
  }
};

ProbeDatabaseReactor databaseReactor;

// Every reactor on a drawing and each of its objects, twice: the host
// attaches each once. They stay attached when the probe unloads; the host
// detaches them before closing it.
void Attach(QdDbDatabase* db) {
  for (int twice = 0; twice < 2; ++twice) {
    db->addReactor(&databaseReactor);
    for (QdDbObject* o : db->objects()) o->attachReactor(&objectReactor);
  }
}

void Listen() {
  listening = !listening;
  H->printFormatted("probe: listening %s\n", listening ? "on" : "off");
}

void TryWrite() { tryWrite = !tryWrite; }

enum { kEcho = 1, kNil, kT, kShort, kReal, kString, kName, kList, kNone, kText, kThrow };
const char* const kFunctions[] = {"probe_echo", "probe_nil",  "probe_t",    "probe_short", "probe_real", "probe_string",
                                  "probe_name", "probe_list", "probe_none", "probe_text",  "probe_throw"};

// A command: shows CMDNAMES as the host answers it.
void Hello() {
  QdResBuf* v = nullptr;
  if (H->readVariable("CMDNAMES", &v) != kQdNormal || !v) return;
  H->printFormatted("probe: hello, CMDNAMES=%s\n", v->v.str);
  H->releaseChain(v);
}

void MakeThingCommand() {
  QdDbDatabase* db = H->currentDrawing();
  auto* t = new ProbeThing;
  t->label = "made by the probe";
  t->count = 7;
  uint32_t id;
  QdDbObject* nod;
  if (db->addObject(t, db->namedObjectDictionary(), &id) != kQdOk ||
      H->openById(&nod, db->namedObjectDictionary(), kQdForWrite, false) != kQdOk) {
    delete t;
    return;
  }
  static_cast<QdDbDictionary*>(nod)->set("PROBE", id);
  nod->close();
  H->printFormatted("probe: made #%lX\n", static_cast<unsigned long>(t->handle()));
}

// Shows what the probe's objects are now.
void ShowThings() {
  QdDbDatabase* db = H->currentDrawing();
  uint32_t id;
  QdDbObject* nod;
  if (H->openById(&nod, db->namedObjectDictionary(), kQdForRead, false) != kQdOk) return;
  int32_t st = static_cast<QdDbDictionary*>(nod)->get("PROBE", &id);
  nod->close();
  if (st != kQdOk) {
    H->print("probe: no thing\n");
    return;
  }
  QdDbObject* o;
  if (H->openById(&o, id, kQdForRead, false) != kQdOk) return;
  auto* t = dynamic_cast<ProbeThing*>(o);
  QdRxClass* cls = QdClassByName("Probe_Thing");
  H->printFormatted("probe: thing is %s, derived from QdDbObject %d, label %s\n", o->className(),
                    cls && o->isDerivedFrom(QdClassByName("QdDbObject")) ? 1 : 0, t ? t->label.c_str() : "-");
  o->close();
}

void Define() {
  for (int i = 0; i < static_cast<int>(sizeof kFunctions / sizeof *kFunctions); ++i)
    H->defineFunction(kFunctions[i], i + 1);
}

void Invoke() {
  const QdResBuf* a = H->currentArguments();
  switch (H->currentFunctionCode()) {
    case kEcho: {
      // Every argument's type, then the arguments back as a list.
      std::string types;
      for (const QdResBuf* e = a; e; e = e->next) types += " " + std::to_string(e->type);
      H->printFormatted("probe: argument types%s\n", types.c_str());
      if (a) H->returnList(a);
      else H->returnNil();
      break;
    }
    case kNil: H->returnNil(); break;
    case kT: H->returnTrue(); break;
    case kShort: H->returnShort(42); break;
    case kReal: H->returnReal(2.5); break;
    case kString: H->returnString("Z\\U+00FCrich"); break;
    case kName: {
      if (!a || a->type != kQdRtEntityName) {
        H->returnNil();
        break;
      }
      H->returnName(a->v.name, kQdRtEntityName);
      break;
    }
    case kList: {
      QdResBuf* l = H->buildChain(kQdRtListBegin, kQdRtShort, 1, kQdRtString, "two", kQdRtReal, 3.0, kQdRtListEnd, 0);
      H->returnList(l);
      H->releaseChain(l);
      break;
    }
    case kNone: H->returnNothing(); break;
    case kText:
      H->printFormatted("probe: text [%s] %d bytes\n", a && a->type == kQdRtString ? a->v.str : "-",
                        a && a->type == kQdRtString ? static_cast<int>(std::strlen(a->v.str)) : -1);
      H->returnNil();
      break;
    case kThrow:
      throw std::runtime_error("probe function failed");
  }
}

}  // namespace

extern "C" void _SetqdrxPtp(const QdHostFuncs* funcs) {
  H = funcs;
  if (H) H->print("probe: function table\n");
}

extern "C" int32_t qdrxEntryPoint(int32_t msg, void* arg) {
  H->printFormatted("probe: message %d%s\n", msg, arg ? " with an argument" : "");
  switch (msg) {
    case kQdMsgLoad: {
      QdRxClass* c = H->createClassRecord("Probe_Thing", "QdDbObject", 0, MakeThing, "PROBETHING", "PROBE");
      H->finishClassRegistration();
      auto* cmds = static_cast<QdCommandTable*>(H->registryRoot()->at("VORT_REGISTERED_COMMANDS"));
      cmds->addCommandEntry("PROBE", "PROBEHELLO", "phello", 0, Hello);
      cmds->addCommandEntry("PROBE", "PROBEMAKE", "pmake", 0, MakeThingCommand);
      cmds->addCommandEntry("PROBE", "PROBESHOW", "pshow", 0, ShowThings);
      cmds->addCommandEntry("PROBE", "PROBELISTEN", "plisten", 0, Listen);
      cmds->addCommandEntry("PROBE", "PROBETRYWRITE", "ptrywrite", 0, TryWrite);
      auto* editor = static_cast<QdEditor*>(H->registryRoot()->at("QdEditor"));
      editor->addReactor(&editorReactor);
      editor->addReactor(&editorReactor);
      H->printFormatted("probe: class %s parent %s file class %s application %s\n", c->name(), c->parent()->name(),
                        c->fileClass(), c->appName());
      break;
    }
    case kQdMsgDrawingLoaded:
      static_cast<QdDbDatabase*>(arg)->registerApp("PROBE");
      Attach(static_cast<QdDbDatabase*>(arg));
      Define();
      break;
    case kQdMsgInvoke:
      Invoke();
      break;
    case kQdMsgUnload: {
      auto* cmds = static_cast<QdCommandTable*>(H->registryRoot()->at("VORT_REGISTERED_COMMANDS"));
      cmds->removeCommandGroup("PROBE");
      break;
    }
    default:
      break;
  }
  return kQdNormal;
}
