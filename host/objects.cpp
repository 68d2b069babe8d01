// Run-time classes and the drawing's objects: class records, fields,
// open modes, extended data, dictionaries, symbol records and entities.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>

#include "host/core.h"

// ---- classes ---------------------------------------------------------------

namespace {

std::map<std::string, std::unique_ptr<QdRxClass>>& Classes() {
  // Allocated once and not deleted, so the records can still be reached while other statics are
  // being destroyed.
  static auto* c = new std::map<std::string, std::unique_ptr<QdRxClass>>;
  return *c;
}

// Session-wide ids: given in order and never reused, so the table is
// indexed by id (null for an id whose object went).
std::vector<QdDbObject*>& Ids() {
  static auto* m = new std::vector<QdDbObject*>;
  return *m;
}
// Starts at 1, which leaves id 0 free to mean no object.
uint32_t g_nextId = 1;

// Class lookups by name come several times for every entity a module walks
// (each class test names the class, and the object's own record is looked
// up by its name), mostly with the same literal texts. Recent answers are
// kept by the address of the text asked, two to a set so that two texts of
// one set do not keep pushing each other out (a module asks a handful of
// names per entity); a kept answer is given only when the record's own
// name equals the text, so a buffer reused for another name (or a torn pair
// of another thread) is looked up again. Cleared when a class goes, so no
// kept record has been deleted.
struct ClassHit {
  std::atomic<const char*> name{nullptr};
  std::atomic<QdRxClass*> record{nullptr};
};
constexpr size_t kClassHitSets = 128;  // the set is the top 7 bits of a product
ClassHit g_classHits[kClassHitSets][2];

ClassHit* ClassHitSet(const char* name) {
  // The shift by 57 leaves 64 - 57 = 7 bits, an index from 0 to 127, so it must change together
  // with kClassHitSets.
  return g_classHits[(reinterpret_cast<uintptr_t>(name) * 0x9E3779B97F4A7C15ull) >> 57];
}

// The lookup in the class map, kept as the set's newer entry.
[[gnu::noinline]] QdRxClass* LookUpClass(const char* name, ClassHit* set) {
  auto& c = Classes();
  auto it = c.find(name);
  if (it == c.end()) return nullptr;
  // The newer entry moves to second place and pushes out the one there. An unknown name has
  // already returned, so misses are not kept and a class registered later is found at once.
  set[1].name.store(set[0].name.load(std::memory_order_relaxed), std::memory_order_relaxed);
  set[1].record.store(set[0].record.load(std::memory_order_relaxed), std::memory_order_relaxed);
  set[0].name.store(name, std::memory_order_relaxed);
  set[0].record.store(it->second.get(), std::memory_order_relaxed);
  return it->second.get();
}

void ForgetClassHits() {
  for (auto& set : g_classHits)
    for (ClassHit& h : set) {
      h.record.store(nullptr, std::memory_order_relaxed);
      h.name.store(nullptr, std::memory_order_relaxed);
    }
}

}  // namespace

QdRxClass* QdRegisterClass(const char* name, const char* parent, int32_t version, QdCreateFn create,
                           const char* fileClass, const char* appName) {
  if (!name || !*name) return nullptr;
  auto& c = Classes();
  auto it = c.find(name);
  // Registering a name again gives the record already there and ignores the other arguments.
  if (it != c.end()) return it->second.get();
  QdRxClass* p = parent ? QdClassByName(parent) : nullptr;
  // A parent that is named must be registered before its children. A null or empty parent makes a
  // class without one.
  if (parent && *parent && !p) return nullptr;
  auto rec = std::make_unique<QdRxClass>(name, p, version, create, fileClass ? fileClass : "", appName ? appName : "");
  QdRxClass* r = rec.get();
  c[name] = std::move(rec);
  return r;
}

void QdUnregisterClass(const char* name) {
  auto& c = Classes();
  auto it = c.find(name);
  if (it == c.end()) return;
  // Children hold a plain pointer to their parent's record, so a parent stays until its last child
  // is gone: classes have to be unregistered children first.
  for (auto& [n, rec] : c)
    if (rec->parent() == it->second.get()) return;  // still a parent of another
  // Must come before the erase: QdClassByName reads the name inside a kept record, which would be
  // freed memory afterwards.
  ForgetClassHits();
  c.erase(it);
}

std::vector<QdRxClass*> QdClasses() {
  std::vector<QdRxClass*> r;
  for (auto& [n, rec] : Classes()) r.push_back(rec.get());
  return r;
}

QdRxClass* QdClassByName(const char* name) {
  if (!name) return nullptr;
  ClassHit* set = ClassHitSet(name);
  for (int way = 0; way < 2; ++way) {
    QdRxClass* kept = set[way].record.load(std::memory_order_relaxed);
    if (set[way].name.load(std::memory_order_relaxed) == name && kept && std::strcmp(kept->name(), name) == 0)
      return kept;
  }
  return LookUpClass(name, set);
}

QdRxClass::QdRxClass(const char* name, QdRxClass* parent, int32_t version, QdCreateFn create, const char* fileClass,
                     const char* appName)
    : name_(name), parent_(parent), version_(version), create_(create), fileClass_(fileClass), appName_(appName) {}

const char* QdRxClass::className() const { return "QdRxClass"; }

bool QdRxClass::isA(const QdRxClass* cls) const {
  // The walk starts at the class itself, so a class counts as its own kind. Records are compared
  // by address, which works because each name has one record.
  for (const QdRxClass* c = this; c; c = c->parent_)
    if (c == cls) return true;
  return false;
}

QdRxObject::~QdRxObject() = default;
// Looked up by name on each call, so an object whose class is not registered has a null record and
// isDerivedFrom answers false for it.
QdRxClass* QdRxObject::classRecord() const { return QdClassByName(className()); }
bool QdRxObject::isDerivedFrom(const QdRxClass* cls) const {
  const QdRxClass* mine = classRecord();
  return cls && mine && mine->isA(cls);
}
const char* QdRxObject::className() const { return "QdRxObject"; }
QdRxObject* QdRxObject::duplicate() const { return nullptr; }
int32_t QdRxObject::copyFrom(const QdRxObject*) { return kQdError; }
int32_t QdRxObject::moduleCall(int32_t, const QdResBuf*, QdResBuf** out) {
  if (out) *out = nullptr;
  return kQdRejected;
}

// ---- fields ----------------------------------------------------------------

void QdFields::putRaw(const char* key, const std::string& value) { lines.push_back({key, value, 0}); }
void QdFields::putString(const char* key, const std::string& value) { putRaw(key, QdQuote(value)); }
void QdFields::putInt(const char* key, int64_t value) { putRaw(key, std::to_string(value)); }
void QdFields::putReal(const char* key, double value) { putRaw(key, QdRealText(value)); }
void QdFields::putPoint(const char* key, const double* p) {
  // getPoint splits at these single spaces, so the separator must stay the same in both.
  putRaw(key, QdRealText(p[0]) + " " + QdRealText(p[1]) + " " + QdRealText(p[2]));
}
void QdFields::putHandle(const char* key, uint64_t handle) { putRaw(key, QdHandleText(handle)); }

namespace {
const QdFields::Line* FindLine(const QdFields& f, const char* key) {
  // The first line with the key wins. Keys that may repeat, such as a dictionary's "entry", are
  // read from `lines` directly instead.
  for (const auto& l : f.lines)
    if (l.key == key) return &l;
  return nullptr;
}
}  // namespace

bool QdFields::has(const char* key) const { return FindLine(*this, key) != nullptr; }

bool QdFields::getString(const char* key, std::string* out) const {
  const Line* l = FindLine(*this, key);
  std::string s;
  std::string_view rest;
  // Text left over after the closing quote fails the read as well. On failure `out` keeps its
  // value.
  if (!l || !QdUnquote(l->value, &s, &rest) || !rest.empty()) {
    // Only the first key that failed is kept, so the report names the earliest problem even when
    // the caller reads on.
    if (bad.empty()) bad = key;
    return false;
  }
  *out = s;
  return true;
}

bool QdFields::getInt(const char* key, int64_t* out) const {
  const Line* l = FindLine(*this, key);
  if (!l || !QdParseInt(l->value, out)) {
    if (bad.empty()) bad = key;
    return false;
  }
  return true;
}

bool QdFields::getReal(const char* key, double* out) const {
  const Line* l = FindLine(*this, key);
  if (!l || !QdParseReal(l->value, out)) {
    if (bad.empty()) bad = key;
    return false;
  }
  return true;
}

bool QdFields::getPoint(const char* key, double* out) const {
  const Line* l = FindLine(*this, key);
  double p[3];
  bool ok = l != nullptr;
  if (ok) {
    std::string_view v = l->value;
    for (int i = 0; i < 3 && ok; ++i) {
      // Cuts one number off the front per turn: "1 2 3" gives "1" with "2 3" left, then "2" with
      // "3" left, and the last turn parses all that remains. A missing space before the third
      // number fails the read.
      size_t sp = v.find(' ');
      std::string_view part = i < 2 ? v.substr(0, sp) : v;
      ok = (i == 2 || sp != std::string_view::npos) && QdParseReal(part, &p[i]);
      if (i < 2 && ok) v = v.substr(sp + 1);
    }
  }
  if (!ok) {
    if (bad.empty()) bad = key;
    return false;
  }
  // Copied only once all three numbers have parsed, so a bad point leaves the caller's array as it
  // was.
  std::memcpy(out, p, sizeof p);
  return true;
}

// Takes the handle's text, not a key, and leaves `bad` alone; the caller has to set it, as
// QdDbDictionary::readFields does. Without a drawing to search, or for a handle it does not know,
// the answer is false.
bool QdFields::getHandle(const std::string& text, uint32_t* id) const {
  uint64_t h;
  if (!db || !QdParseHandle(text, &h)) return false;
  uint32_t i = db->idOfHandle(h);
  if (!i) return false;
  *id = i;
  return true;
}

bool QdFields::SplitString(const std::string& value, std::string* str, std::string* rest) {
  std::string_view r;
  if (!QdUnquote(value, str, &r)) return false;
  *rest = std::string(r);
  return true;
}

// ---- objects ---------------------------------------------------------------

QdDbObject::QdDbObject() = default;
QdDbObject::~QdDbObject() {
  // Clears the table slot, so a later QdObjectById with this id gives null instead of a deleted
  // object.
  if (id_ && id_ < Ids().size()) Ids()[id_] = nullptr;
}
const char* QdDbObject::className() const { return "QdDbObject"; }

QdDbObject* QdObjectById(uint32_t id) {
  // Id 0 and ids not yet given out are fine to ask for: the answer is null.
  return id < Ids().size() ? Ids()[id] : nullptr;
}

uint32_t QdNewId(QdDbObject* obj) {
  uint32_t id = g_nextId++;
  // The slots added by growing are null, so ids in between read as having no object.
  if (Ids().size() <= id) Ids().resize(id + 1);
  Ids()[id] = obj;
  return id;
}

// Points an existing id at another object. The object's own id and the id counter are not touched
// here.
void QdRebindId(uint32_t id, QdDbObject* obj) {
  if (Ids().size() <= id) Ids().resize(id + 1);
  Ids()[id] = obj;
}

int32_t QdDbObject::setErased(bool flag) {
  // Erasing needs a write open, like other changes. The flag is set before the notices go out, so
  // a listener sees the new state; the object itself stays in the id table and can be brought back
  // with false.
  if (!writer_) return kQdError;
  erased_ = flag;
  QdNotifyObject(this, kQdObjectErased, nullptr, flag);
  QdNotifyDatabase(db_, kQdDatabaseObjectErased, this, flag);
  return kQdOk;
}

int32_t QdDbObject::reopenForWrite() {
  if (writer_) return kQdOk;
  if (readers_ == 0) return kQdError;
  // The single reader allowed is the open being upgraded; with a second one the object must not
  // change under it.
  if (readers_ > 1) return kQdOpenForRead;
  int32_t st = db_ ? db_->open(nullptr, id_, -1, true) : kQdOk;  // the write checks only
  if (st != kQdOk) return st;
  // The read open becomes the write open instead of adding to it, so one close ends it.
  // QdBeforeChange then runs before the caller gets the chance to change anything.
  readers_ = 0;
  writer_ = true;
  QdBeforeChange(this);
  QdTraceWrite(this, "open for write");
  QdNotifyObject(this, kQdObjectOpenedForChange);
  return kQdOk;
}

// Each call ends one open, the write open first, then a read open, then a notify open; with none
// left it is an error.
int32_t QdDbObject::close() {
  if (writer_) {
    // Cleared before the calls below, so listeners find the object no longer open for write. They
    // are told whatever status QdObjectClosed gives, and that status is returned after them.
    writer_ = false;
    int32_t st = QdObjectClosed(this, true);
    QdNotifyObject(this, kQdObjectChanged);
    QdNotifyDatabase(db_, kQdDatabaseObjectChanged, this);
    return st;
  }
  if (readers_ > 0) {
    --readers_;
    return QdObjectClosed(this, false);
  }
  if (notifiers_ > 0) {
    --notifiers_;
    return kQdOk;
  }
  return kQdError;
}

// ---- extended data ---------------------------------------------------------

namespace {

// Makes one element and links it at the end of the chain, moving `tail` on to its next field. On
// failure the element is released before it was linked, so the chain so far stays whole and
// remains the caller's to release.
QdResBuf* AppendItem(QdResBuf**& tail, const QdDbObject::XdItem& it) {
  QdResBuf* e = QdNewElement(it.code);
  if (!e) return nullptr;
  switch (QdValueKindOf(it.code)) {
    case QdValueKind::kString:
      e->v.str = QdTextCopy(it.text);
      if (!e->v.str) {
        QdReleaseChain(e);
        return nullptr;
      }
      break;
    case QdValueKind::kBinary:
      e->v.bin.len = static_cast<int16_t>(it.text.size());
      // An empty item still gets a block, because QdAlloc rounds size 0 up; null therefore means a
      // failed allocation and nothing else.
      e->v.bin.data = static_cast<char*>(QdAlloc(QdFamily::kText, it.text.size(), false));
      if (!e->v.bin.data) {
        QdReleaseChain(e);
        return nullptr;
      }
      std::memcpy(e->v.bin.data, it.text.data(), it.text.size());
      break;
    case QdValueKind::kPoint:
      std::memcpy(e->v.point, it.real, sizeof e->v.point);
      break;
    case QdValueKind::kReal:
      e->v.real = it.real[0];
      break;
    case QdValueKind::kShort:
      e->v.sval = static_cast<int16_t>(it.integer);
      break;
    case QdValueKind::kLong:
      e->v.lval = it.integer;
      break;
    default:
      break;
  }
  *tail = e;
  tail = &e->next;
  return e;
}

}  // namespace

// Builds a new chain for one application, or for all of them when `app` is null; texts are copied,
// so it does not depend on the object afterwards. Null means either no matching data or a failed
// allocation.
QdResBuf* QdDbObject::extendedData(const char* app) const {
  QdResBuf* head = nullptr;
  QdResBuf** tail = &head;
  bool any = false;
  for (const XdApp& a : xdata_) {
    if (app && !QdSameName(a.app, app)) continue;
    // The start element is added once, at the first match, so an object without matching data
    // gives null and not a lone start. For two applications the order is start, name, items, name,
    // items.
    if (!any) {
      if (!AppendItem(tail, XdItem{kQdXdStart, {}})) goto failed;
      any = true;
    }
    if (!AppendItem(tail, XdItem{kQdXdApp, a.app})) goto failed;
    for (const XdItem& it : a.items)
      if (!AppendItem(tail, it)) goto failed;
  }
  return head;
failed:
  if (head) QdReleaseChain(head);
  return nullptr;
}

int QdXdataSize(const std::vector<QdDbObject::XdApp>& x) {
  int n = 0;
  for (const auto& a : x) {
    // A name of 4 characters adds 2 + 4 + 1 = 7.
    n += 2 + static_cast<int>(a.app.size()) + 1;
    for (const auto& it : a.items) {
      QdResBuf e{};
      e.type = it.code;
      // The element only borrows this copy for the size call and must not be released as a chain.
      std::string s = it.text;
      e.v.str = s.data();
      if (it.code == kQdXdBinary) e.v.bin.len = static_cast<int16_t>(it.text.size());
      n += QdXdataItemSize(&e);
    }
  }
  return n;
}

int32_t QdCheckXdItems(const std::vector<QdDbObject::XdItem>& items) {
  int depth = 0;
  for (const auto& it : items) {
    switch (it.code) {
      case kQdXdControl:
        // Braces must nest: "{" "}" goes to 1 and back to 0. A "}" at depth 0 is refused at once,
        // and a "{" left open is refused by the depth test at the end.
        if (it.text == "{") ++depth;
        else if (it.text == "}" && depth > 0) --depth;
        else return kQdBadExtendedData;
        break;
      case kQdXdBinary:
        if (it.text.size() > static_cast<size_t>(kQdMaxBinaryItem)) return kQdBadExtendedData;
        break;
      case kQdXdShort:
        // The item holds a wider integer, and AppendItem narrows it to 16 bits, which would change
        // a value outside this range.
        if (it.integer < INT16_MIN || it.integer > INT16_MAX) return kQdBadExtendedData;
        break;
      case kQdXdString:
      case kQdXdPoint:
      case kQdXdReal:
      case kQdXdLong:
        break;
      // Start and application codes land here too, so neither can stand among an application's
      // items.
      default:
        return kQdBadExtendedData;
    }
  }
  return depth == 0 ? kQdOk : kQdBadExtendedData;
}

int32_t QdDbObject::setExtendedData(const QdResBuf* chain) {
  if (!writer_) return kQdError;  // a change needs a write open, as every other does
  if (!chain) return kQdBadExtendedData;
  const QdResBuf* e = chain;
  // The start element is optional, so a chain from extendedData can be passed back as it is.
  if (e->type == kQdXdStart) e = e->next;
  std::vector<XdApp> given;
  for (; e; e = e->next) {
    if (e->type == kQdXdApp) {
      if (!e->v.str) return kQdBadExtendedData;
      // Each name opens a group for the items after it. Texts are copied throughout, so the chain
      // stays the caller's.
      given.push_back(XdApp{e->v.str, {}});
      continue;
    }
    // An item ahead of the first application name would belong to nobody.
    if (given.empty()) return kQdBadExtendedData;
    XdItem it{e->type, {}};
    switch (QdValueKindOf(e->type)) {
      case QdValueKind::kString:
        if (!e->v.str) return kQdBadExtendedData;
        it.text = e->v.str;
        break;
      case QdValueKind::kBinary:
        if (e->v.bin.len < 0 || (e->v.bin.len > 0 && !e->v.bin.data)) return kQdBadExtendedData;
        it.text.assign(e->v.bin.data ? e->v.bin.data : "", static_cast<size_t>(e->v.bin.len));
        break;
      case QdValueKind::kPoint:
        std::memcpy(it.real, e->v.point, sizeof it.real);
        break;
      case QdValueKind::kReal:
        it.real[0] = e->v.real;
        break;
      case QdValueKind::kShort:
        it.integer = e->v.sval;
        break;
      case QdValueKind::kLong:
        it.integer = e->v.lval;
        break;
      default:
        return kQdBadExtendedData;
    }
    given.back().items.push_back(std::move(it));
  }
  if (given.empty()) return kQdBadExtendedData;
  // Every group is checked before anything is merged, so one bad group refuses the whole chain.
  for (const auto& a : given) {
    if (!db_ || !db_->appRegistered(a.app)) return kQdAppNotRegistered;
    int32_t st = QdCheckXdItems(a.items);
    if (st != kQdOk) return st;
  }
  // The merge works on a copy, so the size check below can still refuse without a trace on the
  // object.
  std::vector<XdApp> next = xdata_;
  for (auto& a : given) {
    auto it = std::find_if(next.begin(), next.end(), [&](const XdApp& x) { return QdSameName(x.app, a.app); });
    // A name without items removes that application's data, and applications not named keep
    // theirs. With A and B stored, a chain of an empty A and a C with one item leaves B and C. If
    // a name comes twice, the later group replaces the earlier.
    if (a.items.empty()) {
      if (it != next.end()) next.erase(it);
    } else if (it != next.end()) {
      it->items = std::move(a.items);
    } else {
      next.push_back(std::move(a));
    }
  }
  // The limit covers the data of all applications together, not just what was given.
  if (QdXdataSize(next) > kQdMaxExtendedData) return kQdExtendedDataTooBig;
  // Called only after the last refusal and before the assignment, while the old data is still in
  // place.
  QdBeforeChange(this);
  xdata_ = std::move(next);
  QdTraceWrite(this, "extended data");
  return kQdOk;
}

void QdDbObject::writeFields(QdFields&) const {}
int32_t QdDbObject::readFields(const QdFields&) { return kQdOk; }

// ---- dictionaries and records ------------------------------------------------

bool QdSameName(const std::string& a, const std::string& b) {
  // Equal sizes are also what lets the byte comparison below read the same length from both.
  if (a.size() != b.size()) return false;
  // Names are mostly given as they were registered: equal bytes need no
  // folding, which costs a call per character.
  if (std::memcmp(a.data(), b.data(), a.size()) == 0) return true;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Orders the entries by upper-cased bytes. Names that differ only in case are one key, and a name
// sorts before a longer one it begins: "AB" against "abc" is equal for two characters, then 2 < 3.
// This order is also the one entries() and writeFields give.
bool QdDbDictionary::NoCase::operator()(const std::string& a, const std::string& b) const {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = std::toupper(static_cast<unsigned char>(a[i])), y = std::toupper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

const char* QdDbDictionary::className() const { return "QdDbDictionary"; }

int32_t QdDbDictionary::get(const char* name, uint32_t* id) const {
  if (!name || !id) return kQdError;
  auto it = entries_.find(name);
  if (it == entries_.end()) return kQdKeyNotFound;
  *id = it->second;
  return kQdOk;
}

int32_t QdDbDictionary::set(const char* name, uint32_t id) {
  if (!name || !*name) return kQdError;
  // "*U" in the block table asks for an anonymous block: numbered past
  // every "*U<n>" there is.
  std::string anonymous;
  if (QdSameName(name, "*U") && !std::strcmp(className(), "QdDbBlockTable")) {
    long top = 0;
    for (auto& [n, i] : entries_) {
      int64_t v;
      // The highest number counts, not the first gap: with "*U1" and "*U7" the new name is "*U8".
      if (n.size() >= 3 && QdSameName(n.substr(0, 2), "*U") && QdParseInt(n.substr(2), &v) && v > top) top = v;
    }
    anonymous = "*U" + std::to_string(top + 1);
    // `name` now points into `anonymous`, which is declared outside this block so that it lives
    // until the entry is stored.
    name = anonymous.c_str();
  }
  QdDbObject* obj = QdObjectById(id);
  if (!obj) return kQdNoSuchId;
  if (obj->drawing() != drawing()) return kQdError;  // an entry names an object of this drawing
  auto it = entries_.find(name);
  // Setting a name to the id it already has is allowed; only another object under the same name is
  // a duplicate.
  if (it != entries_.end() && it->second != id) return kQdDuplicateKey;
  for (auto& [n, i] : entries_)
    if (i == id && !QdSameName(n, name)) return kQdDuplicateKey;  // one name per object
  QdBeforeChange(this);
  // For a name already there the map keeps its first spelling, so setting "WALLS" over "Walls"
  // leaves "Walls".
  entries_[name] = id;
  QdSetOwner(obj, this->id());
  return kQdOk;
}

int32_t QdDbDictionary::remove(const char* name) {
  if (!name) return kQdError;
  auto it = entries_.find(name);
  if (it == entries_.end()) return kQdKeyNotFound;
  QdBeforeChange(this);
  // Only the entry goes. The object and its owner id stay, so a symbol record removed this way has
  // an empty name.
  entries_.erase(it);
  return kQdOk;
}

int32_t QdDbDictionary::rename(const char* oldName, const char* newName) {
  if (!oldName || !newName || !*newName) return kQdError;
  auto it = entries_.find(oldName);
  if (it == entries_.end()) return kQdKeyNotFound;
  auto other = entries_.find(newName);
  // Finding the entry itself is fine: the new name differs only in case, as from "walls" to
  // "Walls".
  if (other != entries_.end() && other != it) return kQdDuplicateKey;
  QdBeforeChange(this);
  // The id is read before the erase makes `it` invalid, and the erase comes before the insert
  // because an existing key would keep its old spelling.
  uint32_t id = it->second;
  entries_.erase(it);
  entries_[newName] = id;
  return kQdOk;
}

// The text belongs to the entry, so it is valid only until that entry is removed or renamed. The
// search passes over the entries one by one, as they are sorted by name and not by id.
const char* QdDbDictionary::nameOf(uint32_t id) const {
  for (auto& [n, i] : entries_)
    if (i == id) return n.c_str();
  return nullptr;
}

std::vector<std::pair<std::string, uint32_t>> QdDbDictionary::entries() const {
  return {entries_.begin(), entries_.end()};
}

void QdDbDictionary::writeFields(QdFields& out) const {
  for (auto& [n, i] : entries_) {
    QdDbObject* o = QdObjectById(i);
    // Erased and deleted objects are left out, since readFields refuses the whole dictionary over
    // one handle it cannot find.
    if (o && !o->erased()) out.putRaw("entry", QdQuote(n) + " " + QdHandleText(o->handle()));
  }
}

int32_t QdDbDictionary::readFields(const QdFields& in) {
  // Read into a map of its own, so a bad line leaves the present entries as they were.
  std::map<std::string, uint32_t, NoCase> e;
  for (const auto& l : in.lines) {
    std::string name, rest;
    uint32_t id;
    // The handle must already be known to the drawing, so the objects have to exist before the
    // dictionary naming them is read. The emplace comes last and refuses a second name that
    // differs only in case.
    if (l.key != "entry" || !QdFields::SplitString(l.value, &name, &rest) || name.empty() || !in.getHandle(rest, &id) ||
        !e.emplace(name, id).second) {
      in.bad = l.key;
      return kQdError;
    }
  }
  entries_ = std::move(e);
  return kQdOk;
}

const char* QdDbSymbolRecord::className() const { return "QdDbSymbolRecord"; }
std::string QdDbSymbolRecord::name() const {
  // The record does not store its name; it asks the owning table. Without an owner, or with one
  // that is no dictionary, the cast gives null and the name is empty.
  auto* table = dynamic_cast<QdDbDictionary*>(QdObjectById(ownerId()));
  const char* n = table ? table->nameOf(id()) : nullptr;
  return n ? n : "";
}

const char* QdDbBlockRecord::className() const { return "QdDbBlockRecord"; }
bool QdDbBlockRecord::isFromReference() const { return name().find('|') != std::string::npos; }

std::vector<uint32_t> QdDbBlockRecord::entities() const {
  std::vector<uint32_t> r;
  if (!drawing()) return r;
  // Goes through every object of the drawing on each call, so a caller in a loop should keep the
  // result. The order is that of the drawing's object list.
  for (QdDbObject* o : drawing()->objects())
    if (o->ownerId() == id() && !o->erased() && o->isEntity()) r.push_back(o->id());
  return r;
}

uint32_t QdDbBlockRecord::firstEntity() const {
  for (uint32_t id : entities()) {
    QdDbObject* o = QdObjectById(id);
    // The ids come straight from live objects, so `o` is not null here. The block's begin and end
    // markers are passed over; 0 means nothing else is in the block.
    if (std::strcmp(o->className(), "QdDbBlockBegin") != 0 && std::strcmp(o->className(), "QdDbBlockEnd") != 0) return id;
  }
  return 0;
}

int32_t QdDbBlockRecord::append(QdDbObject* entity, uint32_t* id) {
  if (!entity || !entity->isEntity() || !drawing()) return kQdError;
  if (drawing()->readOnly()) return kQdReadOnlyDatabase;
  return drawing()->addObject(entity, this->id(), id);
}

void QdDbBlockRecord::writeFields(QdFields& out) const {
  if (!path_.empty()) out.putString("path", path_);
}
int32_t QdDbBlockRecord::readFields(const QdFields& in) {
  std::string p;
  // The path is written only when there is one, so a missing line reads as an empty path and
  // clears an earlier one.
  if (in.has("path") && !in.getString("path", &p)) return kQdError;
  path_ = p;
  return kQdOk;
}

const char* QdDbLayerRecord::className() const { return "QdDbLayerRecord"; }
void QdDbLayerRecord::writeFields(QdFields& out) const {
  if (locked_) out.putInt("locked", 1);
}
int32_t QdDbLayerRecord::readFields(const QdFields& in) {
  int64_t v = 0;
  // A missing line means unlocked, matching writeFields, which writes only the locked state. A
  // number other than 0 or 1 is refused.
  if (in.has("locked") && (!in.getInt("locked", &v) || (v != 0 && v != 1))) return kQdError;
  locked_ = v == 1;
  return kQdOk;
}

const char* QdDbTextStyleRecord::className() const { return "QdDbTextStyleRecord"; }
void QdDbTextStyleRecord::writeFields(QdFields& out) const {
  out.putString("font", fontFile);
  out.putReal("height", height);
  out.putReal("width-factor", widthFactor);
  out.putReal("oblique", oblique);
  out.putInt("vertical", vertical ? 1 : 0);
}
int32_t QdDbTextStyleRecord::readFields(const QdFields& in) {
  int64_t v;
  // All five lines are required, as writeFields writes them all even when they hold defaults.
  if (!in.getString("font", &fontFile) || !in.getReal("height", &height) ||
      !in.getReal("width-factor", &widthFactor) || !in.getReal("oblique", &oblique) || !in.getInt("vertical", &v) ||
      (v != 0 && v != 1))
    return kQdError;
  vertical = v == 1;
  return kQdOk;
}

const char* QdDbLinetypeRecord::className() const { return "QdDbLinetypeRecord"; }
void QdDbLinetypeRecord::writeFields(QdFields& out) const { out.putString("description", description); }
int32_t QdDbLinetypeRecord::readFields(const QdFields& in) {
  // Required even when empty, because writeFields always writes it.
  if (!in.getString("description", &description)) return kQdError;
  return kQdOk;
}

const char* QdDbRegAppRecord::className() const { return "QdDbRegAppRecord"; }
void QdDbRegAppRecord::writeFields(QdFields& out) const {
  if (keep) out.putInt("keep", 1);
}
int32_t QdDbRegAppRecord::readFields(const QdFields& in) {
  int64_t v = 0;
  // As with a layer's lock, no line means false and only 0 or 1 is accepted.
  if (in.has("keep") && (!in.getInt("keep", &v) || (v != 0 && v != 1))) return kQdError;
  keep = v == 1;
  return kQdOk;
}
