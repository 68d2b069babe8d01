// The drawing file (.kvd): printable ASCII, a header, the handle seed, the
// settings, then each object with its indented fields and extended data,
// and `end`. The reader checks everything before it hands a drawing over:
// a damaged file gets "drawing F line N: what" and loads nothing.
#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_set>

#include "host/core.h"

namespace {

// Parse refuses a key that is not listed here, while saveText writes whatever settings_ holds. A
// new setting therefore has to be added here too, or a saved drawing would not load again.
const char* const kSettings[] = {"cecolor", "celtype", "clayer", "space", "textstyle"};
// Build wants exactly one object of each of these with owner 0. It picks the database member for
// each by name and the last class falls into a plain else, so a class added here also needs its
// own branch there.
const char* const kRootClasses[] = {"QdDbDictionary", "QdDbBlockTable", "QdDbLayerTable", "QdDbTextStyleTable",
                                    "QdDbLinetypeTable", "QdDbRegAppTable"};
// Which table owns each kind of record.
const std::pair<const char*, const char*> kRecordTables[] = {{"QdDbBlockRecord", "QdDbBlockTable"},
                                                             {"QdDbLayerRecord", "QdDbLayerTable"},
                                                             {"QdDbTextStyleRecord", "QdDbTextStyleTable"},
                                                             {"QdDbLinetypeRecord", "QdDbLinetypeTable"},
                                                             {"QdDbRegAppRecord", "QdDbRegAppTable"}};

// Two digits a byte with no separator, so the bytes 0A FF become "0AFF". The unsigned loop
// variable matters: a negative char would index before the digit table.
std::string HexBytes(const std::string& b) {
  static const char* d = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : b) {
    r += d[c >> 4];
    r += d[c & 15];
  }
  return r;
}

// The text after an item's code. ParseItem reads the same forms back, so the two switches have to
// change together.
std::string ItemText(const QdDbObject::XdItem& it) {
  switch (it.code) {
    case kQdXdString:
    case kQdXdControl:
      return QdQuote(it.text);
    case kQdXdBinary:
      return HexBytes(it.text);
    case kQdXdPoint:
      return QdRealText(it.real[0]) + " " + QdRealText(it.real[1]) + " " + QdRealText(it.real[2]);
    case kQdXdReal:
      return QdRealText(it.real[0]);
    default:
      return std::to_string(it.integer);
  }
}

}  // namespace

// An object is gone when it or an owner up the chain is erased, so erasing a container is enough
// to drop what it holds. The depth limit ends the walk if the owners form a cycle; a null object
// is not gone.
bool QdObjectGone(const QdDbDatabase& db, const QdDbObject* o) {
  for (int depth = 0; o && depth < 1000; ++depth) {
    if (o->erased()) return true;
    o = o->ownerId() ? db.object(o->ownerId()) : nullptr;
  }
  return false;
}

// Maps the id of each block record to the ids of the blocks it inserts directly. Build combines it
// with QdReaches to follow inserts through several levels.
std::map<uint32_t, std::set<uint32_t>> QdBlockInserts(const QdDbDatabase& db) {
  std::map<uint32_t, std::set<uint32_t>> inserts;
  for (QdDbObject* o : db.objects()) {
    auto* e = dynamic_cast<QdDbEntity*>(o);
    std::string block;
    if (!e || e->erased() || std::strcmp(e->className(), "QdDbBlockReference") != 0 || !e->getString("block", &block))
      continue;
    uint32_t b = db.blockId(block);
    // Climbs from the reference to the nearest block record, so a reference owned by another
    // entity counts for the block around both.
    const QdDbObject* holder = e;
    for (int depth = 0; holder && !dynamic_cast<const QdDbBlockRecord*>(holder) && depth < 1000; ++depth)
      holder = holder->ownerId() ? db.object(holder->ownerId()) : nullptr;
    // A reference to a block name that does not resolve, or one outside any block record, adds
    // nothing.
    if (b && holder && dynamic_cast<const QdDbBlockRecord*>(holder)) inserts[holder->id()].insert(b);
  }
  return inserts;
}

// Depth-first search with its own stack. A block reaches itself at once, before the map is
// consulted, and Build relies on this to catch a block that directly inserts itself.
bool QdReaches(const std::map<uint32_t, std::set<uint32_t>>& inserts, uint32_t from, uint32_t to) {
  std::set<uint32_t> seen;
  std::vector<uint32_t> stack{from};
  while (!stack.empty()) {
    uint32_t b = stack.back();
    stack.pop_back();
    if (b == to) return true;
    // Each block is expanded once, which ends the search even when the inserts form a cycle.
    if (!seen.insert(b).second) continue;
    auto it = inserts.find(b);
    if (it != inserts.end()) stack.insert(stack.end(), it->second.begin(), it->second.end());
  }
  return false;
}

// The order written here is the order Parse demands: settings before objects, and within an object
// class-info first, then the fields, then the extended data.
std::string QdDbDatabase::saveText() const {
  std::string out = "korv-drawing 1\nhandseed " + QdHandleText(seed_) + "\n";
  for (auto& [k, v] : settings_) out += "setting " + k + " " + QdQuote(v) + "\n";
  for (auto& [h, o] : byHandle_) {
    // Objects under an erased owner are skipped as well. If they were written, their owner line
    // would name a handle the file lacks, and Build would refuse it.
    if (QdObjectGone(*this, o.get())) continue;
    // The database links owners by id, but the file holds handles; 0 stands for no owner.
    QdDbObject* owner = o->ownerId() ? object(o->ownerId()) : nullptr;
    const auto* unknown = dynamic_cast<const QdDbUnknownObject*>(o.get());
    // An object whose class could not be made when it was loaded goes back out under its stored
    // class name and class-info, so a load and save without its module keeps them.
    std::string cls = unknown ? unknown->storedClass : o->className();
    out += "object " + QdHandleText(h) + " " + cls + " owner " + (owner ? QdHandleText(owner->handle()) : "0") + "\n";
    if (unknown) {
      if (!unknown->fileClass.empty() || !unknown->appName.empty())
        out += "  class-info " + QdQuote(unknown->fileClass) + " " + QdQuote(unknown->appName) + "\n";
    } else if (QdRxClass* rec = o->classRecord(); rec && *rec->appName()) {
      // Only classes with an application name get this line, because Build refuses class-info on a
      // class whose record has none.
      out += "  class-info " + QdQuote(rec->fileClass()) + " " + QdQuote(rec->appName()) + "\n";
    }
    QdFields f;
    f.db = this;
    o->writeFields(f);
    // Depth is told by indentation alone: two spaces for a field, four for an extended-data item.
    for (auto& l : f.lines) out += "  " + l.key + " " + l.value + "\n";
    for (auto& a : o->extendedDataItems()) {
      out += "  extended-data " + QdQuote(a.app) + "\n";
      for (auto& it : a.items) out += "    " + std::to_string(it.code) + " " + ItemText(it) + "\n";
    }
  }
  // The closing line is how Parse notices a file that was cut off between two lines.
  return out + "end\n";
}

// Reads in two stages: Parse checks each line by itself and fills the Raw list, then Build makes
// the objects and checks how they relate. Load initialises this struct by position, so the order
// of the first three members matters.
struct QdKvdReader {
  // One object as the file states it, before anything is created. An owner of 0 means none.
  struct Raw {
    uint64_t handle, owner;
    std::string cls, fileClass, app;
    bool hasClassInfo = false;
    int line;
    QdFields fields;
    std::vector<QdDbObject::XdApp> xdata;
    // Runs parallel to xdata, one line number per application, so Build can point at the right
    // line for an error.
    std::vector<int> xdataLines;
    QdDbObject* obj = nullptr;  // made by Build (handles are unique, so it stays the handle's)
  };

  const std::string& file;
  std::string error;
  int errorLine = 0;

  // Keeps only the first error and returns false, so a caller can stop with "return Fail(...)".
  // Load judges success by whether error is empty.
  bool Fail(int line, const std::string& what) {
    if (error.empty()) {
      error = what;
      errorLine = line;
    }
    return false;
  }

  // One to 64 letters, digits or underscores. Setting lower also admits the hyphen that field keys
  // such as extended-data need; it does not refuse capitals.
  static bool IsToken(std::string_view s, bool lower) {
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (lower && c == '-'))) return false;
    return true;
  }

  // Fills one item from its code and text. The caller discards the item when this returns false.
  bool ParseItem(int line, std::string_view code, std::string_view value, QdDbObject::XdItem* it) {
    int64_t c;
    if (!QdParseInt(code, &c)) return Fail(line, "bad extended-data code");
    // The narrowing cannot let a wrong code through, since the switch tests the full 64-bit value:
    // a code 65536 above a valid one still ends in the default branch.
    it->code = static_cast<int16_t>(c);
    std::string s;
    std::string_view rest;
    switch (c) {
      case kQdXdString:
      case kQdXdControl:
        if (!QdUnquote(value, &s, &rest) || !rest.empty()) return Fail(line, "bad string");
        if (c == kQdXdControl && s != "{" && s != "}") return Fail(line, "1002 is \"{\" or \"}\"");
        it->text = std::move(s);
        return true;
      case kQdXdBinary: {
        // Two digits make a byte, so an odd length cannot be right. The size is checked before any
        // byte is decoded.
        if (value.size() % 2 || value.size() > 2 * static_cast<size_t>(kQdMaxBinaryItem))
          return Fail(line, value.size() % 2 ? "bad binary" : "1004 over 127 bytes");
        for (size_t i = 0; i < value.size(); i += 2) {
          uint64_t b;
          // The handle parser serves here as a hexadecimal parser for one pair of digits.
          if (!QdParseHandle(value.substr(i, 2), &b)) return Fail(line, "bad binary");
          s += static_cast<char>(b);
        }
        it->text = std::move(s);
        return true;
      }
      case kQdXdPoint: {
        for (int i = 0; i < 3; ++i) {
          size_t sp = value.find(' ');
          // The first two numbers must be followed by a space and the third must not. "1 2 3"
          // passes, "1 2" fails at the second number and "1 2 3 4" at the third.
          if ((i < 2) != (sp != std::string_view::npos)) return Fail(line, "bad point");
          if (!QdParseReal(value.substr(0, sp), &it->real[i])) return Fail(line, "bad number");
          if (i < 2) value = value.substr(sp + 1);
        }
        return true;
      }
      case kQdXdReal:
        return QdParseReal(value, &it->real[0]) || Fail(line, "bad number");
      case kQdXdShort:
      case kQdXdLong: {
        int64_t v;
        if (!QdParseInt(value, &v)) return Fail(line, "bad number");
        // The value is read as 64 bits so that the range can be tested before it is narrowed.
        // 40000 is refused as a short but accepted as a long.
        if (c == kQdXdShort ? (v < INT16_MIN || v > INT16_MAX) : (v < INT32_MIN || v > INT32_MAX))
          return Fail(line, "number out of range");
        it->integer = static_cast<int32_t>(v);
        return true;
      }
      default:
        return Fail(line, "bad extended-data code");
    }
  }

  // Goes through the text once, line by line. Objects are only collected here, so an owner may
  // come later in the file than what it owns; Build resolves the handles.
  bool Parse(const std::string& text, uint64_t* seed, std::map<std::string, std::string>* settings,
             std::vector<Raw>* objects) {
    std::unordered_set<uint64_t> handles;
    // Only a size guess to avoid rehashing; a wrong guess costs time, not correctness.
    handles.reserve(text.size() / 64);
    size_t pos = 0;
    int lineNo = 0;
    bool ended = false;
    while (pos < text.size()) {
      size_t nl = text.find('\n', pos);
      ++lineNo;
      if (nl == std::string::npos) return Fail(lineNo, "line without end of line");
      // A view into text, not a copy. Whatever outlives the loop is turned into a std::string.
      std::string_view line(text.data() + pos, nl - pos);
      pos = nl + 1;
      for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
          return Fail(lineNo, "unprintable byte");
      if (ended) return Fail(lineNo, "text after end");
      if (lineNo == 1) {
        if (line != "korv-drawing 1") return Fail(lineNo, "bad header");
        continue;
      }
      if (lineNo == 2) {
        // The seed has to be known before the first object, because each handle is compared with
        // it.
        if (line.rfind("handseed ", 0) != 0 || !QdParseHandle(line.substr(9), seed) || *seed == 0)
          return Fail(lineNo, "bad handseed");
        continue;
      }
      if (line == "end") {
        ended = true;
        continue;
      }
      if (line.rfind("setting ", 0) == 0) {
        // Also keeps a setting line from appearing between an object and its fields.
        if (!objects->empty()) return Fail(lineNo, "setting after objects");
        std::string_view r = line.substr(8);
        size_t sp = r.find(' ');
        std::string key(r.substr(0, sp));
        std::string v;
        std::string_view rest;
        if (sp == std::string_view::npos || std::find_if(std::begin(kSettings), std::end(kSettings), [&](const char* k) {
                                               return key == k;
                                             }) == std::end(kSettings))
          return Fail(lineNo, "unknown setting");
        if (!QdUnquote(r.substr(sp + 1), &v, &rest) || !rest.empty()) return Fail(lineNo, "bad string");
        if (settings->count(key)) return Fail(lineNo, "setting twice");
        (*settings)[key] = v;
        continue;
      }
      if (line.rfind("object ", 0) == 0) {
        // object HANDLE CLASS owner HANDLE
        std::string_view r = line.substr(7);
        std::vector<std::string_view> w;
        // The <= lets a trailing space yield one more, empty word. Together with doubled spaces,
        // which also yield empty words, that breaks the four-word check below.
        for (size_t s = 0; s <= r.size();) {
          size_t e = r.find(' ', s);
          if (e == std::string_view::npos) e = r.size();
          w.push_back(r.substr(s, e - s));
          s = e + 1;
        }
        Raw o;
        o.line = lineNo;
        if (w.size() != 4 || w[2] != "owner" || !IsToken(w[1], false)) return Fail(lineNo, "bad object line");
        if (!QdParseHandle(w[0], &o.handle) || o.handle == 0) return Fail(lineNo, "bad handle");
        // New handles are to come from the seed upwards, so one at or above it could collide
        // later. With handseed 20, handle 1F passes and 20 fails.
        if (o.handle >= *seed) return Fail(lineNo, "handle not below the seed");
        if (!handles.insert(o.handle).second) return Fail(lineNo, "handle twice");
        // Only the exact text "0" means no owner; another spelling of zero is a bad owner handle.
        if (w[3] == "0")
          o.owner = 0;
        else if (!QdParseHandle(w[3], &o.owner) || o.owner == 0)
          return Fail(lineNo, "bad owner handle");
        o.cls = std::string(w[1]);
        o.fields.lines.reserve(8);  // most objects have a few fields
        objects->push_back(std::move(o));
        continue;
      }
      // Has to be tested before the two-space case, since a line with four leading spaces also
      // begins with two.
      if (line.rfind("    ", 0) == 0) {
        if (objects->empty() || objects->back().xdata.empty()) return Fail(lineNo, "item outside extended data");
        std::string_view r = line.substr(4);
        size_t sp = r.find(' ');
        if (sp == std::string_view::npos) return Fail(lineNo, "bad extended-data item");
        QdDbObject::XdItem it;
        // ParseItem has already recorded the error with this line's number.
        if (!ParseItem(lineNo, r.substr(0, sp), r.substr(sp + 1), &it)) return false;
        objects->back().xdata.back().items.push_back(std::move(it));
        continue;
      }
      if (line.rfind("  ", 0) == 0) {
        if (objects->empty()) return Fail(lineNo, "field outside an object");
        Raw& o = objects->back();
        std::string_view r = line.substr(2);
        size_t sp = r.find(' ');
        // The space after the key is required even when the value is empty.
        if (sp == std::string_view::npos || !IsToken(r.substr(0, sp), true)) return Fail(lineNo, "bad field line");
        std::string key(r.substr(0, sp));
        std::string_view value = r.substr(sp + 1);
        if (key == "extended-data") {
          std::string app;
          std::string_view rest;
          if (!QdUnquote(value, &app, &rest) || !rest.empty() || app.empty()) return Fail(lineNo, "bad string");
          for (auto& a : o.xdata)
            if (QdSameName(a.app, app)) return Fail(lineNo, "application twice");
          o.xdata.push_back({app, {}});
          o.xdata.back().items.reserve(4);
          o.xdataLines.push_back(lineNo);
          continue;
        }
        // Fields and class-info are refused once extended data has begun, which keeps the layout
        // saveText writes.
        if (!o.xdata.empty()) return Fail(lineNo, "field after extended data");
        if (key == "class-info") {
          std::string_view rest;
          // Allowed once, and only before the first field.
          if (o.hasClassInfo || !o.fields.lines.empty()) return Fail(lineNo, "misplaced class-info");
          if (!QdUnquote(value, &o.fileClass, &rest) || !QdUnquote(rest, &o.app, &rest) || !rest.empty())
            return Fail(lineNo, "bad class-info");
          o.hasClassInfo = true;
          continue;
        }
        // The key is not judged here; readFields of the object's class does that in Build, and the
        // line number is kept for its error.
        o.fields.lines.push_back({key, std::string(value), lineNo});
        continue;
      }
      return Fail(lineNo, "unknown line");
    }
    if (lineNo < 2) return Fail(lineNo + 1, lineNo == 0 ? "bad header" : "bad handseed");
    if (!ended) return Fail(lineNo + 1, "missing end");
    return true;
  }

  // The line of the first field with this key, or the object's own line when it has none.
  static int FieldLine(const Raw& o, const std::string& key) {
    for (auto& l : o.fields.lines)
      if (l.key == key) return l.lineNo;
    return o.line;
  }

  // The order of the passes matters: all objects exist before owners are linked, owner cycles are
  // ruled out before the roots are found, and fields are read before names, extended data and
  // block references are checked. A failure leaves db half built, and Load then drops it.
  bool Build(std::vector<Raw>& raws, QdDbDatabase& db) {
    for (Raw& r : raws) {
      QdRxObject* made = QdCreateByClass(r.cls);
      auto* obj = dynamic_cast<QdDbObject*>(made);
      // A class may exist without being a drawing object. It is deleted here because the database
      // has not adopted it yet.
      if (made && !obj) {
        delete made;
        return Fail(r.line, "not a drawing object class");
      }
      // A module class keeps its class-info; a host class takes none.
      if (obj && r.hasClassInfo && !*obj->classRecord()->appName()) {
        delete obj;
        return Fail(r.line, "class-info for a host class");
      }
      if (!obj) {
        // Keeps the class name and class-info as read, so saveText can write them back.
        auto* u = new QdDbUnknownObject;
        u->storedClass = r.cls;
        u->fileClass = r.fileClass;
        u->appName = r.app;
        obj = u;
      }
      // Adopted with no owner for now, as the owner may stand further down the file.
      db.adopt(obj, r.handle, 0);
      r.obj = obj;
    }
    // Owners: known, and no cycles.
    for (Raw& r : raws) {
      if (r.owner == 0) continue;
      uint32_t owner = db.idOfHandle(r.owner);
      if (!owner) return Fail(r.line, "unknown owner");
      QdDbObject* o = r.obj;
      QdSetOwner(o, owner);
      // An object of an unknown class in a block is one of the block's entities.
      if (auto* u = dynamic_cast<QdDbUnknownObject*>(o)) u->entity = dynamic_cast<QdDbBlockRecord*>(db.object(owner));
    }
    for (Raw& r : raws) {
      const QdDbObject* o = r.obj;
      // A chain without a cycle cannot have more steps than there are objects, so a higher count
      // proves a cycle.
      for (size_t steps = 0; o->ownerId(); ++steps) {
        if (steps > raws.size()) return Fail(r.line, "owner cycle");
        o = db.object(o->ownerId());
      }
    }
    // The roots.
    for (const char* cls : kRootClasses) {
      int n = 0;
      for (Raw& r : raws)
        if (r.cls == cls && r.owner == 0) {
          uint32_t id = r.obj->id();
          if (++n > 1) return Fail(r.line, std::string("second ") + cls);
          if (!std::strcmp(cls, "QdDbDictionary")) db.nod_ = id;
          else if (!std::strcmp(cls, "QdDbBlockTable")) db.blocks_ = id;
          else if (!std::strcmp(cls, "QdDbLayerTable")) db.layers_ = id;
          else if (!std::strcmp(cls, "QdDbTextStyleTable")) db.styles_ = id;
          else if (!std::strcmp(cls, "QdDbLinetypeTable")) db.linetypes_ = id;
          else db.regapps_ = id;
        }
      if (n == 0) return Fail(raws.empty() ? 3 : raws.back().line, std::string("no ") + cls);
    }
    // Runs after the root pass, so every ownerless object still accepted here is the single root
    // of its class.
    for (Raw& r : raws) {
      if (r.owner != 0) continue;
      if (std::find_if(std::begin(kRootClasses), std::end(kRootClasses), [&](const char* c) { return r.cls == c; }) ==
          std::end(kRootClasses))
        return Fail(r.line, "object without owner");
    }
    // Fields, now that every handle resolves.
    for (Raw& r : raws) {
      QdDbObject* o = r.obj;
      r.fields.db = &db;
      if (o->readFields(r.fields) != kQdOk) {
        // "?" cannot be a field key, so FieldLine then falls back to the object's line.
        std::string key = r.fields.bad.empty() ? "?" : r.fields.bad;
        return Fail(FieldLine(r, key), "bad field " + key);
      }
    }
    // Records in their tables, entries owned by their dictionary.
    for (Raw& r : raws) {
      QdDbObject* o = r.obj;
      QdDbObject* owner = o->ownerId() ? db.object(o->ownerId()) : nullptr;
      for (auto& [rec, table] : kRecordTables) {
        if (r.cls != rec) continue;
        auto* t = dynamic_cast<QdDbDictionary*>(owner);
        // With no owner t is null, and the test stops before it uses owner.
        if (!t || std::strcmp(owner->className(), table) != 0) return Fail(r.line, "record outside its table");
        // Ownership alone is not enough: the table must also list the record under a name.
        if (!t->nameOf(o->id())) return Fail(r.line, "record without a name");
      }
      if (auto* d = dynamic_cast<QdDbDictionary*>(o)) {
        // The reverse check: whatever a dictionary lists must name that dictionary as its owner,
        // so two dictionaries cannot share an entry.
        for (auto& [name, id] : d->entries())
          if (db.object(id)->ownerId() != o->id()) return Fail(FieldLine(r, "entry"), "entry of another owner");
      }
      bool isTable = std::find_if(std::begin(kRecordTables), std::end(kRecordTables),
                                  [&](auto& p) { return r.cls == p.second; }) != std::end(kRecordTables);
      if (isTable) {
        // Names are symbol names; "*" leads the standard and anonymous
        // blocks, and a block from a reference is "x|b".
        bool blocks = r.cls == "QdDbBlockTable";
        for (auto& [name, id] : static_cast<QdDbDictionary*>(o)->entries()) {
          // Drops one leading star, so "*Model_Space" is checked as "Model_Space".
          std::string n = name[0] == '*' ? name.substr(1) : name;
          // Only block names are split at the first bar: "x|b" is checked as "x" and as "b". In
          // other tables the name is checked whole.
          size_t bar = blocks ? n.find('|') : std::string::npos;
          bool ok = bar == std::string::npos ? QdCheckSymbolName(n.c_str(), 1) == kQdNormal
                                             : QdCheckSymbolName(n.substr(0, bar).c_str(), 1) == kQdNormal &&
                                                   QdCheckSymbolName(n.substr(bar + 1).c_str(), 1) == kQdNormal;
          if (!ok) {
            // Looks for the field whose value starts with the quoted name, so the error points at
            // the entry and not just at the table.
            int line = r.line;
            for (auto& l : r.fields.lines)
              if (l.value.rfind(QdQuote(name) + " ", 0) == 0) line = l.lineNo;
            return Fail(line, "bad name");
          }
        }
      }
      if (o->isEntity()) {
        // An entity may also belong to another entity, not only directly to a block.
        bool ownerOk = owner && (dynamic_cast<QdDbBlockRecord*>(owner) || owner->isEntity());
        if (!ownerOk) return Fail(r.line, "entity outside a block");
      }
    }
    // Extended data.
    for (Raw& r : raws) {
      for (size_t i = 0; i < r.xdata.size(); ++i) {
        // The application must be registered in this same drawing, so this waits until the tables
        // have read their fields.
        if (!db.appRegistered(r.xdata[i].app)) return Fail(r.xdataLines[i], "application not registered");
        if (QdCheckXdItems(r.xdata[i].items) != kQdOk) return Fail(r.xdataLines[i], "unbalanced braces");
      }
      // The limit covers the data of all applications on the object together, not each one.
      if (QdXdataSize(r.xdata) > kQdMaxExtendedData) return Fail(r.line, "extended data over 16383 bytes");
      // Moves the data out, so r.xdata must not be used after this.
      r.obj->setExtendedDataItems(std::move(r.xdata));
    }
    // raws cannot be empty here, since the root pass would have failed.
    if (!db.blockId("*Model_Space")) return Fail(raws.back().line, "no *Model_Space");
    // Block references name blocks that exist, and no block inserts itself.
    for (Raw& r : raws) {
      auto* e = dynamic_cast<QdDbEntity*>(r.obj);
      std::string block;
      if (!e || std::strcmp(e->className(), "QdDbBlockReference") != 0 || !e->getString("block", &block)) continue;
      if (!db.blockId(block)) return Fail(FieldLine(r, "block"), "unknown block");
    }
    // Built only after every reference is known to name an existing block.
    std::map<uint32_t, std::set<uint32_t>> inserts = QdBlockInserts(db);
    // Each pair says that from inserts to; if to leads back to from, there is a cycle. When A
    // inserts B and B inserts A, the pair A, B fails because B reaches A.
    for (auto& [from, tos] : inserts)
      for (uint32_t to : tos)
        if (QdReaches(inserts, to, from)) {
          for (Raw& r : raws)
            if (r.obj->id() == from) return Fail(r.line, "block inserts itself");
        }
    return true;
  }
};

// Returns an empty string on success, or the error text, in which case out is left untouched.
std::string QdDbDatabase::Load(const std::string& text, const std::string& fileName,
                               std::unique_ptr<QdDbDatabase>* out) {
  QdKvdReader reader{fileName, {}, 0};
  uint64_t seed = 0;
  std::map<std::string, std::string> settings;
  std::vector<QdKvdReader::Raw> raws;
  raws.reserve(text.size() / 128);  // an object takes a few lines
  std::unique_ptr<QdDbDatabase> db(new QdDbDatabase(Empty{}));
  db->byId_.reserve(raws.capacity());
  db->idByHandle_.reserve(raws.capacity());
  if (reader.Parse(text, &seed, &settings, &raws)) {
    // Set before Build, so the database has the file's seed while objects are adopted.
    db->seed_ = seed;
    reader.Build(raws, *db);
  }
  // The results of Parse and Build come together here: either one failing has set error, and db is
  // freed on return.
  if (!reader.error.empty()) return "drawing " + fileName + " line " + std::to_string(reader.errorLine) + ": " + reader.error;
  // Defaults go in first and the file's settings replace them, so a drawing that lacks one still
  // has a value for it.
  db->settings_ = {{"clayer", "0"}, {"celtype", "BYLAYER"}, {"cecolor", "256"}, {"textstyle", "Standard"},
                   {"space", "model"}};
  for (auto& [k, v] : settings) db->settings_[k] = v;
  db->fileName = fileName;
  *out = std::move(db);
  return "";
}
