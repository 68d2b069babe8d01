// KEL core: the host reactors of the binding. Each notification finds the
// state object and the system object first (nothing happens without
// them) and turns the host's news into a tracking step of CKelRxSys or an
// event of the link manager. No exception leaves a callback.
#include <new>

#include "kel/core/host.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/module.h"
#include "kel/core/rxsys.h"
#include "kel/core/sys.h"
#include "kel/links/dsys.h"
#include "kel/links/hostobj.h"
#include "kel/links/linkmgr.h"
#include "kel/ui/ui.h"

namespace {

// Runs a callback's body with the state object and system object found;
// an exception ends the body and nothing else.
template <class Body>
void WithState(Body&& body) {
  try {
    CKelRxSys* rx = nullptr;
    CKelCSys* sys = nullptr;
    if (KelFindSystem(&rx, &sys) == 1) body(*rx, *sys);
  } catch (...) {
  }
}

// Reactors live in the host's object family like every module object.
template <class T>
T* NewReactor() {
  void* block = KelObjectAlloc(sizeof(T));
  return block ? new (block) T : nullptr;
}

class CKelEditorReactor : public QdEditorReactor {
 public:
  void commandBegins(const char* name) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) { rx.SetModeFromCommand(name); });
  }
  void commandDone(const char*) override { EndCommand(); }
  void commandCancelled(const char*) override { EndCommand(); }
  void commandFailed(const char*) override { EndCommand(); }
  void expressionBegins(const char*) override { Echo(true); }
  void expressionDone(const char*) override { Echo(false); }
  void drawingClosing(QdDbDatabase* db) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) { rx.DrawingClosing(db); });
  }
  void currentDrawingChanging(QdDbDatabase* next) override {
    WithState([&](CKelRxSys& rx, CKelCSys& sys) {
      CKelDSys* dsys = sys.GetDSys();
      if (!dsys || dsys->GetDatabase() != next) rx.EndDrawing();
    });
  }
  void drawingMade(QdDbDatabase*) override { LoadWhenNone(); }
  void drawingOpened(QdDbDatabase*, const char*) override { LoadWhenNone(); }
  void insertBegins(QdDbDatabase*, const char*, QdDbDatabase* from) override { Insert(nullptr, from); }
  void insertBlockBegins(QdDbDatabase*, const char* block, QdDbDatabase* from) override { Insert(block, from); }
  void insertAborted(QdDbDatabase*) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) {
      if (rx.IsBusy()) return;
      rx.AbortInsert();
      rx.ResetCommandState();
    });
  }
  void insertDone(QdDbDatabase*) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) {
      if (rx.IsBusy()) return;
      rx.EndInsert();
      rx.ResetCommandState();
    });
  }
  void copyBegins(QdDbDatabase*, QdDbDatabase*) override { BeginCopy(); }
  void copyBlockBegins(QdDbDatabase*, QdDbDatabase*, uint32_t) override { BeginCopy(); }
  void copySetBegins(QdDbDatabase*, QdDbDatabase*, const uint32_t*, int32_t) override { BeginCopy(); }
  void copyAborted(QdDbDatabase*) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) {
      if (rx.GetMode() == kKelModeCopy) rx.EndCopy();
    });
  }
  void copyDone(QdDbDatabase* target) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) {
      if (rx.GetMode() != kKelModeCopy) return;
      if (!rx.IsBusy()) rx.WriteCopyLpns(target);
      rx.EndCopy();
    });
  }
  void bindBegins(QdDbDatabase*, QdDbDatabase*, const char*) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) { rx.ClearBoundLists(); });
  }
  void bindDone(QdDbDatabase*) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) {
      rx.CompleteBind();
      rx.ClearBoundLists();
    });
  }
  void attachBegins(QdDbDatabase*, const char* path, QdDbDatabase* ref) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) {
      if (rx.IsBusy()) return;
      if (rx.GetMode() == kKelModeNone) {
        rx.ResetCommandState();
        rx.SetMode(kKelModeAttach);
      }
      rx.QueueXrefAttach(ref, path);
    });
  }
  void attachAborted(QdDbDatabase*) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) {
      if (rx.IsBusy()) return;
      rx.DropLastXrefAttach();
      // Without a loaded drawing the queue waits for the next load.
      if (!rx.IsDrawingLoaded()) return;
      const QdHostFuncs* h = KelHostFuncs();
      rx.ProcessXrefAttachments(h ? h->currentDrawing() : nullptr);
      rx.ResetCommandState();
    });
  }
  void attachDone(QdDbDatabase* db) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) {
      if (rx.IsBusy() || !rx.IsDrawingLoaded()) return;
      rx.ProcessXrefAttachments(db);
      rx.ResetCommandState();
    });
  }

 private:
  static void EndCommand() {
    WithState([&](CKelRxSys& rx, CKelCSys&) {
      if (rx.GetMode() == kKelModeUndo || rx.GetMode() == kKelModeRedo) {
        rx.EndSwap();
        rx.CatchUpAfterSwap();
      }
      rx.ClearMode();
    });
  }
  static void Echo(bool on) {
    WithState([&](CKelRxSys& rx, CKelCSys& sys) {
      CKelUi* ui = sys.GetUi();
      if (rx.IsBusy() || !ui) return;
      rx.SetBusy();
      if (on) ui->SetEchoGuard();
      else ui->ClearEchoGuard();
      rx.ClearBusy();
    });
  }
  static void LoadWhenNone() {
    WithState([&](CKelRxSys& rx, CKelCSys&) {
      if (!rx.IsDrawingLoaded()) rx.LoadDrawing();
    });
  }
  static void Insert(const char* block, QdDbDatabase* from) {
    WithState([&](CKelRxSys& rx, CKelCSys&) {
      if (rx.IsBusy()) return;
      rx.BeginInsert(block);
      rx.ReadInsertSource(from);
    });
  }
  static void BeginCopy() {
    WithState([&](CKelRxSys& rx, CKelCSys&) { rx.BeginCopy(); });
  }
};

class CKelDatabaseReactor : public QdDbDatabaseReactor {
 public:
  void objectAppended(QdDbDatabase*, QdDbObject* obj) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) { rx.ObjectAppended(obj); });
  }
};

// Linked entities: copies, erasing and bringing back, replaced content.
class CKelEntityReactor : public QdDbObjectReactor {
 public:
  void copied(QdDbObject* obj, QdDbObject* copy) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) { rx.EntityCopied(obj, copy); });
  }
  void erased(QdDbObject* obj, bool flag) override { Event(obj, flag ? 0 : 1); }
  void contentReplaced(QdDbObject* obj) override { Event(obj, 2); }
  void removed(QdDbObject* obj) override { Event(obj, 2); }
  // REDO of an insertion puts its entities back into the drawing: their
  // links come back as with an un-erase, else a redone redefinition would
  // lose the new content's links.
  void putBack(QdDbObject* obj) override { Event(obj, 1); }

 private:
  static void Event(QdDbObject* obj, int event) {
    WithState([&](CKelRxSys& rx, CKelCSys& sys) {
      if (!obj || !obj->isEntity() || rx.IsBusy() || !sys.GetLinkMgr()) return;
      sys.GetLinkMgr()->OnEntityEvent(obj->id(), 0, event, nullptr);
    });
  }
};

class CKelLpnRecordReactor : public QdDbObjectReactor {
 public:
  void erased(QdDbObject* obj, bool flag) override {
    WithState([&](CKelRxSys& rx, CKelCSys& sys) {
      const QdRxClass* cls = KelLpnRecordClass();
      if (!obj || !cls || !obj->isDerivedFrom(cls) || rx.IsBusy() || !sys.GetLinkMgr()) return;
      sys.GetLinkMgr()->OnLpnRecordEvent(flag ? 0 : 1, obj->id());
    });
  }
};

// Block references keep the block hierarchy right, also while the module
// itself is busy.
class CKelBlockRefReactor : public QdDbObjectReactor {
 public:
  void erased(QdDbObject* obj, bool flag) override {
    WithState([&](CKelRxSys&, CKelCSys& sys) {
      CKelDSys* dsys = sys.GetDSys();
      if (!obj || !dsys || !KelIsHostKind(obj, kKelBlockReferenceClass)) return;
      if (flag) dsys->EraseReference(obj);
      else dsys->AddReference(obj);
    });
  }
  void changed(QdDbObject* obj) override {
    WithState([&](CKelRxSys&, CKelCSys& sys) {
      CKelDSys* dsys = sys.GetDSys();
      if (obj && dsys && KelIsHostKind(obj, kKelBlockReferenceClass)) dsys->UpdateReference(obj);
    });
  }
};

// Block records: their records in the state object's tables follow them,
// also while the module is busy (then without events).
class CKelXrefReactor : public QdDbObjectReactor {
 public:
  void erased(QdDbObject* obj, bool flag) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) { rx.XrefErased(obj, flag, rx.SysUnlessBusy()); });
  }
  void changed(QdDbObject* obj) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) { rx.XrefChanged(obj, rx.SysUnlessBusy()); });
  }
  void contentReplaced(QdDbObject* obj) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) { rx.XrefContentReplaced(obj, rx.SysUnlessBusy()); });
  }
};

class CKelBlockReactor : public QdDbObjectReactor {
 public:
  void erased(QdDbObject* obj, bool flag) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) { rx.LocalBlockErased(obj, flag, rx.SysUnlessBusy()); });
  }
  void contentReplaced(QdDbObject* obj) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) { rx.LocalBlockContentReplaced(obj, rx.SysUnlessBusy()); });
  }
};

class CKelDepBlockReactor : public QdDbObjectReactor {
 public:
  void copied(QdDbObject* obj, QdDbObject* other) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) {
      rx.DependentBlockRenamed(obj, other ? other->id() : 0, rx.SysUnlessBusy());
    });
  }
  void contentReplaced(QdDbObject* obj) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) { rx.DependentBlockRenamed(obj, 0, rx.SysUnlessBusy()); });
  }
};

// The objects of a drawing being inserted that older link records name:
// each copy is noted, for the records to name the copy.
class CKelCopyWatchReactor : public QdDbObjectReactor {
 public:
  void copied(QdDbObject* obj, QdDbObject* copy) override {
    WithState([&](CKelRxSys& rx, CKelCSys&) { rx.NoteInsertCopy(obj, copy); });
  }
};

}  // namespace

QdEditorReactor* KelNewEditorReactor() { return NewReactor<CKelEditorReactor>(); }
QdDbDatabaseReactor* KelNewDatabaseReactor() { return NewReactor<CKelDatabaseReactor>(); }
QdDbObjectReactor* KelNewEntityReactor() { return NewReactor<CKelEntityReactor>(); }
QdDbObjectReactor* KelNewLpnRecordReactor() { return NewReactor<CKelLpnRecordReactor>(); }
QdDbObjectReactor* KelNewBlockRefReactor() { return NewReactor<CKelBlockRefReactor>(); }
QdDbObjectReactor* KelNewXrefReactor() { return NewReactor<CKelXrefReactor>(); }
QdDbObjectReactor* KelNewBlockReactor() { return NewReactor<CKelBlockReactor>(); }
QdDbObjectReactor* KelNewDepBlockReactor() { return NewReactor<CKelDepBlockReactor>(); }
QdDbObjectReactor* KelNewCopyWatchReactor() { return NewReactor<CKelCopyWatchReactor>(); }

void KelDeleteReactor(QdRxObject* reactor) {
  if (!reactor) return;
  // The host keeps no reactor alive: one still attached anywhere would be
  // called after it is gone (an entity whose last link was removed keeps
  // its reactor, for instance).
  KelDetachEverywhere(dynamic_cast<QdDbObjectReactor*>(reactor));
  reactor->~QdRxObject();
  KelObjectFree(reactor);
}
