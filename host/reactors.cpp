// Reactors: the default (empty) notifications, attaching, and sending a
// notification to every attached reactor. Each notification is described
// once to the trace hook, then called on a copy of the list (a callback
// may attach or detach reactors; one detached meanwhile is skipped). While
// an object notification runs the object is open for notify, so a write
// open of it answers 82.
#include <algorithm>
#include <set>

#include "host/core.h"

// These bodies are empty so that a derived reactor overrides just the notifications it wants; the
// senders below call through the base pointer without asking which ones are overridden.
void QdEditorReactor::commandBegins(const char*) {}
void QdEditorReactor::commandDone(const char*) {}
void QdEditorReactor::commandCancelled(const char*) {}
void QdEditorReactor::commandFailed(const char*) {}
void QdEditorReactor::expressionBegins(const char*) {}
void QdEditorReactor::expressionDone(const char*) {}
void QdEditorReactor::drawingClosing(QdDbDatabase*) {}
void QdEditorReactor::currentDrawingChanging(QdDbDatabase*) {}
void QdEditorReactor::drawingMade(QdDbDatabase*) {}
void QdEditorReactor::drawingOpened(QdDbDatabase*, const char*) {}
void QdEditorReactor::saveBegins(QdDbDatabase*, const char*) {}
void QdEditorReactor::saveDone(QdDbDatabase*, const char*) {}
void QdEditorReactor::variableChanging(const char*) {}
void QdEditorReactor::variableChanged(const char*) {}
void QdEditorReactor::undoBegins() {}
void QdEditorReactor::undoDone() {}
void QdEditorReactor::insertBegins(QdDbDatabase*, const char*, QdDbDatabase*) {}
void QdEditorReactor::insertBlockBegins(QdDbDatabase*, const char*, QdDbDatabase*) {}
void QdEditorReactor::insertPlaced(QdDbDatabase*) {}
void QdEditorReactor::insertAborted(QdDbDatabase*) {}
void QdEditorReactor::insertDone(QdDbDatabase*) {}
void QdEditorReactor::copyBegins(QdDbDatabase*, QdDbDatabase*) {}
void QdEditorReactor::copyBlockBegins(QdDbDatabase*, QdDbDatabase*, uint32_t) {}
void QdEditorReactor::copySetBegins(QdDbDatabase*, QdDbDatabase*, const uint32_t*, int32_t) {}
void QdEditorReactor::copyPlaced(QdDbDatabase*) {}
void QdEditorReactor::copyAborted(QdDbDatabase*) {}
void QdEditorReactor::copyDone(QdDbDatabase*) {}
void QdEditorReactor::bindPrepared(QdDbDatabase*) {}
void QdEditorReactor::bindBegins(QdDbDatabase*, QdDbDatabase*, const char*) {}
void QdEditorReactor::bindDone(QdDbDatabase*) {}
void QdEditorReactor::bindAborted(QdDbDatabase*) {}
void QdEditorReactor::bindItemsDone(QdDbDatabase*) {}
void QdEditorReactor::attachBegins(QdDbDatabase*, const char*, QdDbDatabase*) {}
void QdEditorReactor::attachPrepared(QdDbDatabase*) {}
void QdEditorReactor::attachAborted(QdDbDatabase*) {}
void QdEditorReactor::attachDone(QdDbDatabase*) {}
void QdEditorReactor::reloadBegins(QdDbDatabase*, const char*) {}
void QdEditorReactor::reloaded(QdDbDatabase*, const char*) {}

void QdDbDatabaseReactor::objectAppended(QdDbDatabase*, QdDbObject*) {}
void QdDbDatabaseReactor::objectChanged(QdDbDatabase*, QdDbObject*) {}
void QdDbDatabaseReactor::objectErased(QdDbDatabase*, QdDbObject*, bool) {}

void QdDbObjectReactor::cancelled(QdDbObject*) {}
void QdDbObjectReactor::copied(QdDbObject*, QdDbObject*) {}
void QdDbObjectReactor::erased(QdDbObject*, bool) {}
void QdDbObjectReactor::deleted(QdDbObject*) {}
void QdDbObjectReactor::openedForChange(QdDbObject*) {}
void QdDbObjectReactor::changed(QdDbObject*) {}
void QdDbObjectReactor::contentReplaced(QdDbObject*) {}
void QdDbObjectReactor::removed(QdDbObject*) {}
void QdDbObjectReactor::putBack(QdDbObject*) {}

namespace {

// Compares pointers and keeps one entry per reactor: attaching the same one three times still
// answers kQdOk each time, leaves one entry, and a single detach removes it. A null reactor
// answers kQdError.
template <class R>
int32_t AddOnce(std::vector<R*>& list, R* r) {
  if (!r) return kQdError;
  if (std::find(list.begin(), list.end(), r) == list.end()) list.push_back(r);
  // The hook runs for a repeated attach too, so the session records the owner again under this
  // address and an older record for the same address is replaced.
  if (QdSessionHooks().reactorAdded) QdSessionHooks().reactorAdded(r);
  return kQdOk;
}

// Works on the pointer value alone and does not read the reactor, so QdDetachReactorsOf can take
// out one whose memory is already gone. A reactor that is not in the list answers kQdKeyNotFound.
template <class R>
int32_t RemoveFrom(std::vector<R*>& list, R* r) {
  if (!r) return kQdError;
  auto it = std::find(list.begin(), list.end(), r);
  if (it == list.end()) return kQdKeyNotFound;
  list.erase(it);
  return kQdOk;
}

// Objects whose notification is under way (a write open of one answers 82).
std::multiset<const QdDbObject*>& Notifying() {
  // A multiset, because a callback can set off another notification of the same object. Each
  // notification inserts one entry and takes one out, so QdBeingNotified stays true until the
  // outermost one ends.
  static auto* s = new std::multiset<const QdDbObject*>;
  return *s;
}

void Trace(const std::string& line) {
  if (QdSessionHooks().traceNotification) QdSessionHooks().traceNotification(line);
}

// The skip works only while `live` refers to the reactor list itself and not to a snapshot, as it
// is searched again before each call. A reactor attached during the loop is not in `copy` and
// first hears the next notification.
template <class R, class F>
void CallEach(const std::vector<R*>& live, const std::string& what, F call) {
  std::vector<R*> copy = live;
  for (R* r : copy) {
    if (std::find(live.begin(), live.end(), r) == live.end()) continue;  // detached by an earlier callback
    // The guard is given the reactor's address, from which the session finds the owning module,
    // and `what`, which it prints if the call throws. With no guard installed an exception passes
    // on to whoever sent the notification.
    if (QdSessionHooks().guard) QdSessionHooks().guard(r, what, [&] { call(r); });
    else call(r);
  }
}

}  // namespace

const char* QdEditor::className() const { return "QdEditor"; }
int32_t QdEditor::addReactor(QdEditorReactor* r) { return AddOnce(reactors_, r); }
int32_t QdEditor::removeReactor(QdEditorReactor* r) { return RemoveFrom(reactors_, r); }

int32_t QdDbObject::attachReactor(QdDbObjectReactor* r) { return AddOnce(reactors_, r); }
int32_t QdDbObject::detachReactor(QdDbObjectReactor* r) { return RemoveFrom(reactors_, r); }
int32_t QdDbDatabase::addReactor(QdDbDatabaseReactor* r) { return AddOnce(reactors_, r); }
int32_t QdDbDatabase::removeReactor(QdDbDatabaseReactor* r) { return RemoveFrom(reactors_, r); }

bool QdBeingNotified(const QdDbObject* obj) { return Notifying().count(obj) > 0; }

// For trace lines and notification texts: a null drawing gives "null", one without a file name
// "<new drawing>", and one with the file name plan.qd gives "<plan.qd>".
std::string QdDrawingText(const QdDbDatabase* db) {
  if (!db) return "null";
  return db->fileName.empty() ? "<new drawing>" : "<" + db->fileName + ">";
}

std::string QdObjectText(const QdDbObject* obj) { return obj ? "#" + QdHandleText(obj->handle()) : "null"; }

// Before QdEmbedStart there is no editor, and nothing is traced or called. After it the trace line
// goes out even when no reactor is attached.
void QdNotifyEditor(int32_t slot, const std::string& words, const std::function<void(QdEditorReactor*)>& call) {
  QdEditor* ed = QdTheEditor();
  if (!ed) return;
  Trace("~ editor " + std::to_string(slot) + " " + words);
  CallEach(ed->reactors(), "editor reactor " + std::to_string(slot), call);
}

void QdNotifyDatabase(QdDbDatabase* db, int32_t slot, QdDbObject* obj, bool flag) {
  static const char* const words[] = {"object appended", "object changed", "object erased"};
  // The slot is checked before it indexes `words`, which relies on the three slot constants being
  // consecutive and in the order of the texts. A null database or a slot outside the range is
  // ignored.
  if (!db || slot < kQdDatabaseObjectAppended || slot > kQdDatabaseObjectErased) return;
  std::string line = "~ database " + std::to_string(slot) + " " + words[slot - kQdDatabaseObjectAppended] + " " +
                     QdObjectText(obj);
  if (slot == kQdDatabaseObjectErased) line += flag ? " 1" : " 0";
  Trace(line);
  // The object is held open for notify around the database reactors as well, but it is not entered
  // in Notifying(), so QdBeingNotified does not report it on account of this call.
  QdNotifyOpen(obj, true);
  CallEach(db->reactors(), "database reactor " + std::to_string(slot), [&](QdDbDatabaseReactor* r) {
    if (slot == kQdDatabaseObjectAppended) r->objectAppended(db, obj);
    else if (slot == kQdDatabaseObjectChanged) r->objectChanged(db, obj);
    else r->objectErased(db, obj, flag);
  });
  QdNotifyOpen(obj, false);
}

void QdNotifyObject(QdDbObject* obj, int32_t slot, QdDbObject* other, bool flag) {
  static const char* const words[] = {"cancelled",        "copied",  "erased",           "deleted", "opened for change",
                                      "changed",          "content replaced", "removed from the drawing", "put back"};
  // As for databases, `words` is indexed by the distance from kQdObjectCancelled, so the texts
  // must stay in the order of the slot constants. A new slot needs a text here and a case in the
  // switch below.
  if (!obj || slot < kQdObjectCancelled || slot > kQdObjectPutBack) return;
  std::string line = "~ object " + std::to_string(slot) + " " + words[slot - kQdObjectCancelled] + " " + QdObjectText(obj);
  if (slot == kQdObjectCopied) {
    line += " to " + QdObjectText(other);
    // The target drawing is named only when it differs from the source's: a copy inside one
    // drawing reads "#12 to #15", one into another drawing "#12 to #15 in <b.qd>".
    if (other && other->drawing() != obj->drawing()) line += " in " + QdDrawingText(other->drawing());
  }
  if (slot == kQdObjectErased) line += flag ? " 1" : " 0";
  Trace(line);
  // The trace line has gone out by now, so it appears for objects without reactors too; the open
  // count and the Notifying() entry are needed only when a callback will run.
  if (obj->reactors().empty()) return;
  QdNotifyOpen(obj, true);
  Notifying().insert(obj);
  CallEach(obj->reactors(), "object reactor " + std::to_string(slot), [&](QdDbObjectReactor* r) {
    switch (slot) {
      case kQdObjectCancelled: r->cancelled(obj); break;
      case kQdObjectCopied: r->copied(obj, other); break;
      case kQdObjectErased: r->erased(obj, flag); break;
      case kQdObjectDeleted: r->deleted(obj); break;
      case kQdObjectOpenedForChange: r->openedForChange(obj); break;
      case kQdObjectChanged: r->changed(obj); break;
      case kQdObjectContentReplaced: r->contentReplaced(obj); break;
      case kQdObjectRemoved: r->removed(obj); break;
      default: r->putBack(obj); break;
    }
  });
  // Erasing through the iterator takes out a single entry. Erasing by value would drop every entry
  // of the object, and an outer notification still running would lose its mark.
  Notifying().erase(Notifying().find(obj));
  QdNotifyOpen(obj, false);
}

// A count rather than a flag, since notifications of one object can nest; the object stays open
// for notify until the last one closes it. The count does not go below zero.
void QdNotifyOpen(QdDbObject* obj, bool open) {
  if (!obj) return;
  if (open) ++obj->notifiers_;
  else if (obj->notifiers_ > 0) --obj->notifiers_;
}

// Asks `ownedCode` about each reactor pointer of the editor, the database and its objects. Each
// list is copied first because removing changes it. The editor is handled even when `db` is null,
// and again on each call for a further database.
void QdDetachReactorsOf(const std::function<bool(const void*)>& ownedCode, QdDbDatabase* db) {
  if (QdEditor* ed = QdTheEditor()) {
    std::vector<QdEditorReactor*> rs = ed->reactors();
    for (QdEditorReactor* r : rs)
      if (ownedCode(r)) ed->removeReactor(r);
  }
  if (!db) return;
  std::vector<QdDbDatabaseReactor*> drs = db->reactors();
  for (QdDbDatabaseReactor* r : drs)
    if (ownedCode(r)) db->removeReactor(r);
  for (QdDbObject* o : db->objects()) {
    std::vector<QdDbObjectReactor*> ors = o->reactors();
    for (QdDbObjectReactor* r : ors)
      if (ownedCode(r)) o->detachReactor(r);
  }
}

void QdNotifyDrawingGoes(QdDbDatabase* db) {
  if (!db) return;
  // Objects without reactors are left out here, so they get no "deleted" trace line, which
  // QdNotifyObject would otherwise print for each of them.
  for (QdDbObject* o : db->objects())
    if (!o->reactors().empty()) QdNotifyObject(o, kQdObjectDeleted, nullptr, false);
}
