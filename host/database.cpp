// A drawing: its objects by handle and id, the tables a new drawing starts
// with, open modes, and the drawing file (writer here, reader in kvd.cpp).
#include <cstring>

#include "host/core.h"

namespace {

// Keeps a drawing's objects and decides who may open them. Objects enter a drawing through adopt,
// which gives each one its session id, handle, owner and back pointer; the handle map owns the
// object, while the id and handle indexes serve lookups. The symbol tables are adopted objects
// too, so a lookup by name goes from a stored table id through object() to the table's own
// entries. Write opens run the session's checks first, then the open counts, then undo, trace and
// reactors. The hooks and the current drawing are shared by the whole process.
QdHooks g_hooks;
// Not owned: the drawing's destructor clears it, so a destroyed drawing is not handed out.
QdDbDatabase* g_current = nullptr;

// Gives the class registry a plain function that default-constructs T; whoever calls it owns the
// result.
template <class T>
QdRxObject* Make() {
  return new T;
}
QdRxObject* MakeTable() { return new QdDbSymbolTable; }

}  // namespace

QdHooks& QdSessionHooks() { return g_hooks; }
QdDbDatabase* QdCurrentDrawing() { return g_current; }
void QdSetCurrentDrawing(QdDbDatabase* db) { g_current = db; }
// Undo goes first so that it saves the state before the session's hook or the caller can touch the
// object.
void QdBeforeChange(QdDbObject* obj) {
  QdUndoBeforeChange(obj);
  if (g_hooks.beforeChange) g_hooks.beforeChange(obj);
}
void QdTraceWrite(QdDbObject* obj, const char* what) {
  if (g_hooks.traceWrite) g_hooks.traceWrite(obj, what);
}
// Without a session attached a close simply succeeds.
int32_t QdObjectClosed(QdDbObject* obj, bool wasWrite) {
  return g_hooks.closed ? g_hooks.closed(obj, wasWrite) : kQdOk;
}

// Registers parents before the classes that name them, so the order of these calls matters. Both
// database constructors call it, and the flag makes every call after the first do nothing.
void QdRegisterHostClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  QdRegisterClass("QdRxObject", nullptr, 0, nullptr, "", "");
  QdRegisterClass("QdRxClass", "QdRxObject", 0, nullptr, "", "");
  QdRegisterClass("QdDbObject", "QdRxObject", 0, nullptr, "", "");
  QdRegisterClass("QdDbDictionary", "QdDbObject", 0, Make<QdDbDictionary>, "", "");
  QdRegisterClass("QdDbSymbolTable", "QdDbDictionary", 0, MakeTable, "", "");
  // The five concrete tables get no creation function because their constructor needs the class
  // name; QdCreateByClass builds them itself.
  for (const char* t : {"QdDbBlockTable", "QdDbLayerTable", "QdDbTextStyleTable", "QdDbLinetypeTable",
                        "QdDbRegAppTable"})
    QdRegisterClass(t, "QdDbSymbolTable", 0, nullptr, "", "");
  QdRegisterClass("QdDbSymbolRecord", "QdDbObject", 0, nullptr, "", "");
  QdRegisterClass("QdDbBlockRecord", "QdDbSymbolRecord", 0, Make<QdDbBlockRecord>, "", "");
  QdRegisterClass("QdDbLayerRecord", "QdDbSymbolRecord", 0, Make<QdDbLayerRecord>, "", "");
  QdRegisterClass("QdDbTextStyleRecord", "QdDbSymbolRecord", 0, Make<QdDbTextStyleRecord>, "", "");
  QdRegisterClass("QdDbLinetypeRecord", "QdDbSymbolRecord", 0, Make<QdDbLinetypeRecord>, "", "");
  QdRegisterClass("QdDbRegAppRecord", "QdDbSymbolRecord", 0, Make<QdDbRegAppRecord>, "", "");
  QdRegisterClass("QdDbUnknownObject", "QdDbObject", 0, nullptr, "", "");
  QdRegisterClass("QdDbEntity", "QdDbObject", 0, nullptr, "", "");
  // A kind becomes a class name by its prefix: "Text" is registered as "QdDbText". No creation
  // function is given, since QdCreateByClass makes entities through QdNewEntity.
  for (const std::string& k : QdEntityKinds()) {
    std::string parent = k == "AttributeDefinition" || k == "Attribute" ? "QdDbText" : "QdDbEntity";
    if (k == "AttributeDefinition" || k == "Attribute") continue;  // after their parent
    QdRegisterClass(("QdDb" + k).c_str(), parent.c_str(), 0, nullptr, "", "");
  }
  QdRegisterClass("QdDbAttributeDefinition", "QdDbText", 0, nullptr, "", "");
  QdRegisterClass("QdDbAttribute", "QdDbText", 0, nullptr, "", "");
}

// Tries entity kinds first, then the five named tables, then the registry's creation function. The
// caller owns the result. A class registered without a creation function, such as "QdRxObject",
// gives null.
QdRxObject* QdCreateByClass(const std::string& cls) {
  if (cls.rfind("QdDb", 0) == 0) {
    if (QdDbEntity* e = QdNewEntity(cls.substr(4))) return e;
  }
  if (cls == "QdDbBlockTable" || cls == "QdDbLayerTable" || cls == "QdDbTextStyleTable" ||
      cls == "QdDbLinetypeTable" || cls == "QdDbRegAppTable") {
    static const char* const names[] = {"QdDbBlockTable", "QdDbLayerTable", "QdDbTextStyleTable",
                                        "QdDbLinetypeTable", "QdDbRegAppTable"};
    for (const char* n : names)
      if (cls == n) return new QdDbSymbolTable(n);
  }
  QdRxClass* rec = QdClassByName(cls.c_str());
  return rec && rec->createFn() ? rec->createFn()() : nullptr;
}

void QdSetOwner(QdDbObject* obj, uint32_t owner) { obj->owner_ = owner; }

// Registers the classes but creates no tables or records, leaving the drawing to be filled by its
// caller.
QdDbDatabase::QdDbDatabase(Empty) { QdRegisterHostClasses(); }

// Handles are drawn from seed_ in the order of these calls: the dictionary, the five tables, then
// the records. Reordering them would give the standard objects of a new drawing other handles.
QdDbDatabase::QdDbDatabase() {
  QdRegisterHostClasses();
  nod_ = adopt(new QdDbDictionary, seed_++, 0);
  blocks_ = adopt(new QdDbSymbolTable("QdDbBlockTable"), seed_++, 0);
  layers_ = adopt(new QdDbSymbolTable("QdDbLayerTable"), seed_++, 0);
  styles_ = adopt(new QdDbSymbolTable("QdDbTextStyleTable"), seed_++, 0);
  linetypes_ = adopt(new QdDbSymbolTable("QdDbLinetypeTable"), seed_++, 0);
  regapps_ = adopt(new QdDbSymbolTable("QdDbRegAppTable"), seed_++, 0);
  // Adopts the record with the table as its owner, then enters it under its name. The id must
  // exist before the table can refer to it.
  auto addRecord = [&](uint32_t table, QdDbObject* rec, const char* name) {
    uint32_t id = adopt(rec, seed_++, table);
    static_cast<QdDbDictionary*>(object(table))->set(name, id);
  };
  addRecord(blocks_, new QdDbBlockRecord, "*Model_Space");
  addRecord(blocks_, new QdDbBlockRecord, "*Paper_Space");
  addRecord(layers_, new QdDbLayerRecord, "0");
  auto* st = new QdDbTextStyleRecord;
  st->fontFile = "txt";
  addRecord(styles_, st, "Standard");
  auto* lt = new QdDbLinetypeRecord;
  lt->description = "Solid line";
  addRecord(linetypes_, lt, "Continuous");
  settings_ = {{"clayer", "0"}, {"celtype", "BYLAYER"}, {"cecolor", "256"}, {"textstyle", "Standard"},
               {"space", "model"}};
}

QdDbDatabase::~QdDbDatabase() {
  if (g_current == this) g_current = nullptr;
  // Objects reach each other through the id table while they go.
  byHandle_.clear();
}

// Takes ownership of obj. The handle must be unused in this drawing, because reset deletes
// whatever object the map held under it. The caller also advances seed_; nothing here does.
uint32_t QdDbDatabase::adopt(QdDbObject* obj, uint64_t handle, uint32_t owner) {
  obj->id_ = QdNewId(obj);
  obj->handle_ = handle;
  obj->owner_ = owner;
  obj->db_ = this;
  byHandle_[handle].reset(obj);
  byId_[obj->id_] = obj;
  idByHandle_[handle] = obj->id_;
  return obj->id_;
}

uint32_t QdDbDatabase::modelSpace() const { return blockId("*Model_Space"); }

// An unknown key reads the same as a setting stored empty.
std::string QdDbDatabase::setting(const std::string& key) const {
  auto it = settings_.find(key);
  return it == settings_.end() ? "" : it->second;
}
void QdDbDatabase::setSetting(const std::string& key, const std::string& value) { settings_[key] = value; }

int32_t QdDbDatabase::addObject(QdDbObject* obj, uint32_t owner, uint32_t* id) {
  return QdAddObject(this, obj, owner, id, true);
}

// On an error the drawing has not taken the object and the caller still owns it. The id is written
// and the undo mark set before the notification, so a reactor meets a complete object.
int32_t QdAddObject(QdDbDatabase* db, QdDbObject* obj, uint32_t owner, uint32_t* id, bool notify) {
  // An object that already has a drawing is refused, since two handle maps would otherwise both
  // delete it.
  if (!db || !obj || obj->drawing()) return kQdError;
  // Owner 0 is accepted and stands for no owner, as with the tables of a new drawing.
  if (owner && !db->object(owner)) return kQdNoSuchId;
  uint32_t i = db->adopt(obj, db->seed_++, owner);
  if (id) *id = i;
  QdUndoAppended(obj);
  if (notify) QdNotifyDatabase(db, kQdDatabaseObjectAppended, obj);
  return kQdOk;
}

QdDbObject* QdDbDatabase::object(uint32_t id) const {
  // The session's table, indexed by id: an object is in the drawing that
  // adopted it.
  QdDbObject* o = QdObjectById(id);
  // An id of another drawing gives null, while an erased object is still returned; open() is where
  // erasure is checked.
  return o && o->db_ == this ? o : nullptr;
}

uint32_t QdDbDatabase::idOfHandle(uint64_t handle) const {
  auto it = idByHandle_.find(handle);
  return it == idByHandle_.end() ? 0 : it->second;
}

// Includes erased objects. The pointers stay owned by the drawing.
std::vector<QdDbObject*> QdDbDatabase::objects() const {
  std::vector<QdDbObject*> r;
  r.reserve(byHandle_.size());
  for (auto& [h, o] : byHandle_) r.push_back(o.get());
  return r;
}

// Registering a live name again succeeds without a second record. A name whose record is erased
// counts as unregistered and gets a new record.
int32_t QdDbDatabase::registerApp(const char* name) {
  if (!name || QdCheckSymbolName(name, 1) != kQdNormal) return kQdError;
  if (appRegistered(name)) return kQdOk;
  auto* rec = new QdDbRegAppRecord;
  uint32_t id;
  addObject(rec, regapps_, &id);
  return static_cast<QdDbDictionary*>(object(regapps_))->set(name, id);
}

bool QdDbDatabase::appRegistered(const std::string& name) const {
  uint32_t id;
  auto* t = static_cast<QdDbDictionary*>(object(regapps_));
  return t && t->get(name.c_str(), &id) == kQdOk && !object(id)->erased();
}

// Gives 0 when the name is not in the table. Unlike appRegistered, it makes no check of its own
// for an erased record.
uint32_t QdDbDatabase::layerId(const std::string& name) const {
  uint32_t id;
  auto* t = static_cast<QdDbDictionary*>(object(layers_));
  return t && t->get(name.c_str(), &id) == kQdOk ? id : 0;
}

uint32_t QdDbDatabase::blockId(const std::string& name) const {
  uint32_t id;
  auto* t = static_cast<QdDbDictionary*>(object(blocks_));
  return t && t->get(name.c_str(), &id) == kQdOk ? id : 0;
}

// Each refusal returns before a count or flag changes, so a failed open needs no close. A write
// open excludes readers and other writers; a notify open is granted beside either. Mode -1 stops
// after the session, read-only and layer checks and leaves *out unset.
int32_t QdDbDatabase::open(QdDbObject** out, uint32_t id, int32_t mode, bool openErased) {
  QdDbObject* obj = object(id);
  if (!obj) return kQdNoSuchId;
  if (obj->erased_ && !openErased) return kQdWasErased;
  bool write = mode == kQdForWrite || mode == -1;  // -1: the checks of an upgrade
  if (write) {
    if (g_hooks.refuse) {
      int32_t st = g_hooks.refuse(obj);
      if (st != kQdOk) return st;
    }
    if (readOnly_) return kQdReadOnlyDatabase;
    // The layer is looked up by name at every write open, so locking a layer takes effect on its
    // entities at once. If no layer record is found, the check passes.
    if (auto* e = dynamic_cast<QdDbEntity*>(obj)) {
      auto* lay = dynamic_cast<QdDbLayerRecord*>(object(layerId(e->layer)));
      if (lay && lay->locked()) return kQdLockedLayer;
    }
    if (mode == -1) return kQdOk;
    if (obj->writer_) return kQdOpenForWrite;
    // Notify opens alone do not block a writer; they do so only while the object is in the middle
    // of a notification.
    if (obj->notifiers_ > 0 && QdBeingNotified(obj)) return kQdOpenForNotify;
    if (obj->readers_ > 0) return kQdOpenForRead;
    // Set before the calls below, so that a reactor or hook trying to open the same object finds
    // it taken.
    obj->writer_ = true;
    QdBeforeChange(obj);
    QdTraceWrite(obj, "open for write");
    QdNotifyObject(obj, kQdObjectOpenedForChange);
  } else if (mode == kQdForRead) {
    if (obj->writer_) return kQdOpenForWrite;
    // The 255th reader is admitted and the 256th refused.
    if (obj->readers_ >= 255) return kQdTooManyReaders;
    ++obj->readers_;
  } else if (mode == kQdForNotify) {
    ++obj->notifiers_;
  } else {
    return kQdError;
  }
  if (out) *out = obj;
  return kQdOk;
}

// Puts another object in the place of an existing one under the same id and handle, which is why
// idByHandle_ needs no update. The old object is deleted, so pointers to it die here. Its open
// counts are not carried over.
int32_t QdDbDatabase::replaceObject(uint32_t id, QdDbObject* with) {
  QdDbObject* old = object(id);
  // The replacement must not belong to a drawing yet, because this one takes ownership of it.
  if (!old || !with || with->db_) return kQdError;
  with->id_ = old->id_;
  with->handle_ = old->handle_;
  with->owner_ = old->owner_;
  with->db_ = this;
  with->erased_ = old->erased_;
  with->xdata_ = old->xdata_;
  with->reactors_ = old->reactors_;
  old->id_ = 0;  // the id now names the new object
  byHandle_[with->handle_].reset(with);  // deletes the old one
  byId_[id] = with;
  QdRebindId(id, with);
  return kQdOk;
}
