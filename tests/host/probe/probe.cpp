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
      H->printFormatted("probe: class %s parent %s file class %s application %s\n", c->name(), c->parent()->name(),
                        c->fileClass(), c->appName());
      break;
    }
    case kQdMsgDrawingLoaded:
      static_cast<QdDbDatabase*>(arg)->registerApp("PROBE");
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
