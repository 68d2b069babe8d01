// KEL core: start-up, unload, registration, command entry and function
// invocation of the module inside the host.
#include "kel/core/module.h"

#include <cstring>

#include "kel/core/host.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/rxsys.h"
#include "kel/core/sys.h"
#include "kel/links/dsys.h"
#include "kel/links/linkmgr.h"
#include "kel/ui/api.h"
#include "kel/ui/cmd.h"
#include "kel/ui/ui.h"
#include "tav/foundation/libstart.h"

namespace {

constexpr const char* kKelClassKey = "Kel_Class";
constexpr const char* kKelCommandGroup = "Kel_Commands";
constexpr const char* kKelServiceName = "Kel_Services";
constexpr const char* kRxObjClassName = "CKelRxObj";

int gReady = 0;
// What this copy of the module put into the host: a copy whose start-up
// failed because another holds "Kel_Class" must not take the other's
// commands, entry or classes away when it is unloaded.
bool gCommandsAdded = false;
bool gClassesMade = false;
QdRxClass* gRxObjClass = nullptr;
QdRxClass* gRxSysClass = nullptr;
// The state object this copy put under "Kel_Class".
CKelRxSys* gRxSys = nullptr;

// The service other modules find under "Kel_Services"; it has no data.
class CKelServices : public QdRxObject {
 public:
  const char* className() const override { return "QdRxObject"; }
};
CKelServices gServices;

struct KelCommandRow {
  const char* global;
  int localMessage;
  QdCommandFn entry;
};

template <int Index>
void Entry();

const KelCommandRow kCommands[6] = {
    {"KELADMIN", 1, Entry<0>},  {"KELROWS", 2, Entry<1>},   {"KELLINKS", 3, Entry<2>},
    {"KELSQLED", 4, Entry<3>},  {"KELSELECT", 5, Entry<4>}, {"KELEXPORT", 6, Entry<5>},
};

template <int Index>
void Entry() {
  try {
    KelCommandEntry(Index, kCommands[Index].global);
  } catch (...) {
  }
}

QdRxDictionary* Registry() {
  const QdHostFuncs* h = KelHostFuncs();
  return h && h->registryRoot ? h->registryRoot() : nullptr;
}

void Say(const char* text) { KelPrint(text); }

// The object under "Kel_Class" when it is one of ours.
CKelRxSys* LookUp() {
  QdRxDictionary* root = Registry();
  QdRxObject* obj = root ? root->at(kKelClassKey) : nullptr;
  // Another module may have put anything there: only an object whose class
  // derives from ours is taken, and only when it is indeed our type.
  const QdRxClass* cls = gRxObjClass ? gRxObjClass : QdClassByName(kRxObjClassName);
  if (!obj || !cls || !obj->isDerivedFrom(cls)) return nullptr;
  // Type identity holds across copies of the module by name, so only the
  // object this copy made is known to be its own.
  return obj == gRxSys ? gRxSys : nullptr;
}

QdCommandTable* CommandTable() {
  QdRxDictionary* root = Registry();
  QdRxObject* obj = root ? root->at("VORT_REGISTERED_COMMANDS") : nullptr;
  return dynamic_cast<QdCommandTable*>(obj);
}

QdRxObject* NewRxSys() { return new CKelRxSys; }

}  // namespace

QdRxClass* KelRxObjClass() { return gRxObjClass; }
QdRxClass* KelRxSysClass() { return gRxSysClass; }
int KelModuleReady() { return gReady; }

int KelFindSystem(CKelRxSys** rxsys, CKelCSys** sys) {
  CKelRxSys* rx = LookUp();
  CKelCSys* s = rx ? rx->GetSys() : nullptr;
  if (rxsys) *rxsys = rx;
  if (sys) *sys = s;
  if (rx && s) return 1;
  if (gReady) Say("\nCan't find KEL in the Rx dictionary");
  return 0;
}

void KelShowErrors(CKelCSys* sys) {
  if (!sys || sys->ErrorCount() == 0) return;
  CKelUi* ui = sys->GetUi();
  if (ui && ui->CurrentCommand()) {
    ui->CurrentCommand()->ShowPendingErrors();
    return;
  }
  // Oldest first, each message in host form, cut to the display's width.
  char text[kKelApiTextSize];
  char host[kKelApiTextSize];
  char shown[132];
  for (int i = sys->ErrorCount() - 1; i >= 0; --i) {
    if (sys->GetErrorText(i, 1027, text, sizeof text) != 1 || !text[0]) continue;
    if (!sys->ToHostText(text, host, sizeof host)) continue;
    // Cut to the buffer, never inside a \U+XXXX escape.
    if (KelCopyHostText(shown, sizeof shown, host) <= 0) continue;
    Say("\n");
    Say(shown);
  }
}

int KelRegisterCommands(CKelCSys* sys) {
  QdCommandTable* table = CommandTable();
  for (int i = 5; i >= 0; --i) {
    const char* local = sys ? sys->Message(16, kCommands[i].localMessage) : nullptr;
    // An absent message is an empty text.
    if (!local || !local[0]) return 0;
    if (!table) return 0;
    gCommandsAdded = true;
    table->addCommandEntry(kKelCommandGroup, kCommands[i].global, local, 0, kCommands[i].entry);
  }
  return 1;
}

int KelDefineFunctions() {
  const QdHostFuncs* h = KelHostFuncs();
  if (!h) return 0;
  for (int code = kKelApiCodes - 1; code >= 0; --code)
    if (KelApiFunction[code] && h->defineFunction(KelApiFunction[code], code) != kQdNormal) return 0;
  return 1;
}

void KelUndefineFunctions() {
  const QdHostFuncs* h = KelHostFuncs();
  if (!h) return;
  for (int code = kKelApiCodes - 1; code >= 0; --code)
    if (KelApiFunction[code]) h->undefineFunction(KelApiFunction[code], code);
}

int KelInitModule() {
  QdRxDictionary* root = Registry();
  if (!root) return 0;
  if (root->at(kKelClassKey)) {
    Say("\nKEL class already exists in the Rx dictionary");
    return 0;
  }
  KelInstallDrawingSide();
  KelInstallLinkManager();
  auto* sys = new CKelCSys;
  if (!sys) {
    Say("\nOut of memory");
    return 0;
  }
  if (sys->Init() != 1) {
    KelShowErrors(sys);
    delete sys;
    return 0;
  }
  if (KelRegisterCommands(sys) != 1) {
    Say("\nCan't register KEL commands");
    delete sys;
    return 0;
  }
  const QdHostFuncs* h = KelHostFuncs();
  gClassesMade = true;
  if (!gRxObjClass) gRxObjClass = h->createClassRecord(kRxObjClassName, "QdRxObject", 0, nullptr, "", "");
  if (!gRxSysClass)
    gRxSysClass = h->createClassRecord(CKelRxSys::kClassName, kRxObjClassName, 0, NewRxSys, "", "");
  if (!KelLpnRecordClass()) KelCreateLpnRecordClass();
  h->finishClassRegistration();
  if (auto* linker = dynamic_cast<QdDynamicLinker*>(root->at("DynamicLinker")))
    linker->addService(kKelServiceName, &gServices);
  auto* rx = new CKelRxSys;
  if (!rx || rx->Init(sys) != 1) {
    delete rx;
    Say("\nOut of memory");
    delete sys;
    return 0;
  }
  if (root->atPut(kKelClassKey, rx) != kQdOk) {
    delete rx;
    Say("\nKEL class already exists in the Rx dictionary");
    delete sys;
    return 0;
  }
  gRxSys = rx;
  gReady = 1;
  return 1;
}

void KelUnloadModule() {
  if (gCommandsAdded)
    if (QdCommandTable* table = CommandTable()) table->removeCommandGroup(kKelCommandGroup);
  gCommandsAdded = false;
  QdRxDictionary* root = Registry();
  if (CKelRxSys* rx = LookUp()) {
    if (CKelCSys* sys = rx->GetSys()) {
      if (rx->EndDrawing() == 1) KelUndefineFunctions();
      rx->ForgetSys();
      delete sys;
    }
    rx->Cleanup();
    root->remove(kKelClassKey);
    delete rx;
    gRxSys = nullptr;
  }
  if (root && gClassesMade)
    if (auto* classes = dynamic_cast<QdRxDictionary*>(root->at("ClassDictionary"))) {
      classes->remove(CKelRxSys::kClassName);
      classes->remove(kRxObjClassName);
      classes->remove(CKelDLPNTableRecord::kClassName);
    }
  gClassesMade = false;
  gRxObjClass = gRxSysClass = nullptr;
  KelForgetLpnRecordClass();
  gReady = 0;
}

void KelCommandEntry(int index, const char* globalName) {
  CKelRxSys* rx = nullptr;
  CKelCSys* sys = nullptr;
  if (KelFindSystem(&rx, &sys) != 1 || rx->IsBusy()) return;
  const QdHostFuncs* h = KelHostFuncs();
  int global = 0;
  QdResBuf* names = nullptr;
  if (h->readVariable("CMDNAMES", &names) == kQdNormal && names && names->type == kQdRtString && names->v.str &&
      globalName)
    global = std::strcmp(names->v.str, globalName) == 0 ? 1 : 0;
  // The host's chain goes back to the host.
  if (names) h->releaseChain(names);
  rx->SetBusy();
  sys->ClearErrors();
  try {
    if (CKelUi* ui = sys->GetUi()) ui->RunCommand(index, global);
  } catch (...) {
    rx->ClearBusy();
    throw;
  }
  rx->ClearBusy();
  KelShowErrors(sys);
}

void KelInvokeFunction(CKelRxSys* rx, CKelCSys* sys) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!rx || !sys || !h) return;
  if (rx->IsBusy()) {
    h->returnNil();
    return;
  }
  auto* args = const_cast<QdResBuf*>(h->currentArguments());
  int mode = 0, code = 0;
  QdResBuf* rest = nullptr;
  CKelApi* api = sys->GetApi();
  if (!api || CKelApi::SelectCall(h->currentFunctionCode(), args, &mode, &code, &rest) != 1) return;
  rx->SetBusy();
  const QdResBuf* result = nullptr;
  try {
    result = api->Dispatch(mode, code, rest);
  } catch (...) {
    rx->ClearBusy();
    throw;
  }
  rx->ClearBusy();
  CKelApi::ReturnToHost(result);
}

void KelModuleSetHost(const void* table) {
  try {
    KelSetHostFuncs(static_cast<const QdHostFuncs*>(table));
    TavLibStart();
  } catch (...) {
  }
}

int32_t KelModuleEntry(int32_t message, void*) {
  // Loaded into an open drawing: its undo history holds changes of links
  // the module did not see made.
  static bool intoDrawing = false;
  try {
    switch (message) {
      case kQdMsgLoad:
        intoDrawing = KelHostFuncs() && KelHostFuncs()->currentDrawing();
        if (KelInitModule() != 1 && KelHostFuncs()) KelHostFuncs()->reportFailure("\nCan't initialize KEL");
        break;
      case kQdMsgUnload: KelUnloadModule(); break;
      case kQdMsgDrawingLoaded: {
        CKelRxSys* rx = nullptr;
        CKelCSys* sys = nullptr;
        if (KelFindSystem(&rx, &sys) != 1) break;
        const int watchEvery = intoDrawing ? 1 : 0;
        intoDrawing = false;
        if (rx->LoadDrawing(watchEvery) != 1 || KelDefineFunctions() != 1) {
          const char* text = sys->Message(16, 8);
          if (KelHostFuncs()) KelHostFuncs()->reportFailure(text);
        }
        break;
      }
      case kQdMsgInvoke: {
        CKelRxSys* rx = nullptr;
        CKelCSys* sys = nullptr;
        if (KelFindSystem(&rx, &sys) == 1) KelInvokeFunction(rx, sys);
        break;
      }
      default: break;
    }
  } catch (...) {
    // A failure inside a message ends that message's work only.
  }
  return 0;
}
