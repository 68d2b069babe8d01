// Changing a drawing as the commands do: copies (within a drawing and into
// another), block definitions, and the undo record of each command.
#include <algorithm>
#include <cstring>
#include <functional>

#include "host/core.h"

void QdRestoreErased(QdDbObject* obj, bool flag) { obj->erased_ = flag; }

namespace {

// A new object of the same class with the same fields, not yet in a
// drawing (null when the class cannot be made).
QdDbObject* Duplicate(const QdDbObject* src) {
  QdDbObject* copy = nullptr;
  if (auto* u = dynamic_cast<const QdDbUnknownObject*>(src)) {
    auto* c = new QdDbUnknownObject;
    c->storedClass = u->storedClass;
    c->fileClass = u->fileClass;
    c->appName = u->appName;
    c->entity = u->entity;
    copy = c;
  } else {
    copy = dynamic_cast<QdDbObject*>(QdCreateByClass(src->className()));
  }
  if (!copy) return nullptr;
  QdFields f;
  f.db = src->drawing();
  src->writeFields(f);
  if (copy->readFields(f) != kQdOk) {
    delete copy;
    return nullptr;
  }
  return copy;
}

}  // namespace

uint32_t QdCopyInto(QdDbObject* src, QdDbDatabase* to, uint32_t owner) {
  if (!src || !to) return 0;
  QdDbObject* copy = Duplicate(src);
  if (!copy) return 0;
  uint32_t id;
  if (QdAddObject(to, copy, owner, &id, false) != kQdOk) {
    delete copy;
    return 0;
  }
  std::vector<QdDbObject::XdApp> x = src->extendedDataItems();
  for (auto& a : x) to->registerApp(a.app.c_str());
  copy->setExtendedDataItems(std::move(x));
  QdNotifyObject(src, kQdObjectCopied, copy);
  QdNotifyDatabase(to, kQdDatabaseObjectAppended, copy);
  // What the source owns (attributes, vertices, their sequence end).
  for (QdDbObject* o : src->drawing()->objects())
    if (o->ownerId() == src->id() && !o->erased()) QdCopyInto(o, to, id);
  return id;
}

uint32_t QdNewBlock(QdDbDatabase* db, const std::string& name) {
  auto* table = static_cast<QdDbDictionary*>(db->object(db->blockTable()));
  // The block table numbers "*U" itself.
  uint32_t id;
  if (QdAddObject(db, new QdDbBlockRecord, db->blockTable(), &id, true) != kQdOk) return 0;
  QdBeforeChange(table);
  if (table->set(name.c_str(), id) != kQdOk) return 0;
  return id;
}

void QdFillBlock(QdDbDatabase* db, uint32_t block, const std::vector<QdDbObject*>& sources) {
  uint32_t id;
  QdAddObject(db, QdNewEntity("BlockBegin"), block, &id, true);
  for (QdDbObject* s : sources) QdCopyInto(s, db, block);
  QdAddObject(db, QdNewEntity("BlockEnd"), block, &id, true);
}

// ---- undo ------------------------------------------------------------------

namespace {

struct State {
  bool erased = false;
  uint32_t owner = 0;
  std::vector<QdFields::Line> fields;
  std::vector<QdDbObject::XdApp> xdata;
};

struct Saved {
  uint32_t id;
  bool appended;  // made by the group: undone, it leaves the drawing
  State state;
};

struct Group {
  std::vector<Saved> objects;
  std::map<std::string, std::string> settings;
};

struct Undo {
  const QdDbDatabase* db = nullptr;
  std::vector<Group> done, undone;
  Group open;
  bool recording = false, restoring = false;
};

Undo& U() {
  static auto* u = new Undo;
  return *u;
}

State Take(const QdDbObject* o) {
  State s;
  s.erased = o->erased();
  s.owner = o->ownerId();
  s.xdata = o->extendedDataItems();
  QdFields f;
  f.db = o->drawing();
  if (auto* d = dynamic_cast<const QdDbDictionary*>(o)) {
    // Every entry, erased objects too (the file leaves those out).
    for (auto& [n, id] : d->entries())
      if (QdDbObject* e = QdObjectById(id)) f.putRaw("entry", QdQuote(n) + " " + QdHandleText(e->handle()));
  } else {
    o->writeFields(f);
  }
  s.fields = std::move(f.lines);
  return s;
}

void Put(QdDbObject* o, const State& s) {
  QdRestoreErased(o, s.erased);
  QdSetOwner(o, s.owner);
  o->setExtendedDataItems(s.xdata);
  QdFields f;
  f.db = o->drawing();
  f.lines = s.fields;
  o->readFields(f);
}

Group* Recording(const QdDbObject* obj) {
  Undo& u = U();
  if (!u.recording || u.restoring || !obj || obj->drawing() != u.db) return nullptr;
  for (const Saved& s : u.open.objects)
    if (s.id == obj->id()) return nullptr;  // the first state of the group stays
  return &u.open;
}

}  // namespace

void QdUndoBeforeChange(QdDbObject* obj) {
  if (Group* g = Recording(obj)) g->objects.push_back({obj->id(), false, Take(obj)});
}

void QdUndoAppended(QdDbObject* obj) {
  if (Group* g = Recording(obj)) g->objects.push_back({obj->id(), true, {}});
}

void QdUndoBegin(QdDbDatabase* db) {
  Undo& u = U();
  if (u.db != db) {
    u.done.clear();
    u.undone.clear();
    u.db = db;
  }
  u.open = Group{};
  u.recording = db != nullptr;
  if (db)
    for (const char* k : {"cecolor", "celtype", "clayer", "space", "textstyle"}) u.open.settings[k] = db->setting(k);
}

void QdUndoEnd() {
  Undo& u = U();
  if (!u.recording) return;
  u.recording = false;
  bool settingsChanged = false;
  if (auto* db = const_cast<QdDbDatabase*>(u.db))
    for (auto& [k, v] : u.open.settings) settingsChanged |= db->setting(k) != v;
  if (u.open.objects.empty() && !settingsChanged) return;
  u.done.push_back(std::move(u.open));
  u.undone.clear();
  u.open = Group{};
}

void QdUndoForget(const QdDbDatabase* db) {
  Undo& u = U();
  if (u.db != db) return;
  u.done.clear();
  u.undone.clear();
  u.open = Group{};
  u.recording = false;
  u.db = nullptr;
}

namespace {

// Swaps the drawing to the group's states and keeps the states it leaves
// in the group, so the same group swaps back.
void Swap(QdDbDatabase* db, Group& g, bool forward) {
  Undo& u = U();
  u.restoring = true;
  for (auto& [k, v] : g.settings) {
    std::string now = db->setting(k);
    db->setSetting(k, v);
    v = now;
  }
  // Undoing goes back over the group's changes from the last one.
  std::vector<Saved*> order;
  for (Saved& s : g.objects) order.push_back(&s);
  // A record's name is its table's entry: a record whose name the swap
  // changes hears "changed" once everything is back.
  std::vector<std::pair<QdDbSymbolRecord*, std::string>> named;
  for (Saved& s : g.objects)
    if (auto* r = dynamic_cast<QdDbSymbolRecord*>(db->object(s.id)); r && !s.appended) named.push_back({r, r->name()});
  if (!forward) std::reverse(order.begin(), order.end());
  // Every state is back before anyone hears of it: a block record told
  // its content was replaced finds its new first entity in place, not one
  // the swap has still to bring back.
  std::vector<std::function<void()>> notes;
  for (Saved* s : order) {
    QdDbObject* o = db->object(s->id);
    if (!o) continue;
    if (s->appended) {
      // Undone, it leaves the drawing; redone, it comes back.
      QdRestoreErased(o, !forward);
      notes.push_back([o, forward] { QdNotifyObject(o, forward ? kQdObjectPutBack : kQdObjectRemoved); });
      continue;
    }
    State now = Take(o);
    Put(o, s->state);
    bool erasedChanged = now.erased != s->state.erased;
    s->state = std::move(now);
    if (erasedChanged) {
      notes.push_back([o, db] {
        QdNotifyObject(o, kQdObjectErased, nullptr, o->erased());
        QdNotifyDatabase(db, kQdDatabaseObjectErased, o, o->erased());
      });
    } else {
      notes.push_back([o] { QdNotifyObject(o, kQdObjectContentReplaced); });
    }
  }
  for (auto& note : notes) note();
  for (auto& [r, was] : named)
    if (r->name() != was) QdNotifyObject(r, kQdObjectChanged);
  u.restoring = false;
}

}  // namespace

int QdUndoSteps(QdDbDatabase* db, int n, bool redo) {
  Undo& u = U();
  if (u.db != db) return 0;
  int done = 0;
  for (; done < n; ++done) {
    auto& from = redo ? u.undone : u.done;
    auto& to = redo ? u.done : u.undone;
    if (from.empty()) break;
    Group g = std::move(from.back());
    from.pop_back();
    Swap(db, g, redo);
    to.push_back(std::move(g));
  }
  return done;
}
