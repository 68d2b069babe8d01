// Entity kinds and their properties, texts, subentities and the objects of
// classes that no loaded module registers.
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "host/core.h"

namespace {

using P = QdDbEntity::PropType;
using Props = std::vector<QdDbEntity::Prop>;

// The texts and both attribute kinds share these eleven properties. A property's place in the list
// is also the place of its value in an entity's values_, so list and values must keep the same
// order.
const Props kText = {{"position", P::kPoint},  {"alignment", P::kPoint}, {"height", P::kReal},
                     {"rotation", P::kReal},   {"oblique", P::kReal},    {"horizontal", P::kInt},
                     {"vertical", P::kInt},    {"mirror", P::kInt},      {"normal", P::kPoint},
                     {"style", P::kString},    {"text", P::kString}};

// The base comes in by value, so kText itself stays as it is. Additions go at the end: the shared
// properties keep indexes 0 to 10 in each text kind, and "tag" gets index 11.
Props With(Props base, const Props& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// Built on the first call and never freed, because every entity keeps a pointer to its kind's
// property list here. The keys are kind names without the "QdDb" prefix.
const std::map<std::string, Props>& Kinds() {
  static const auto* k = new std::map<std::string, Props>{
      {"Point", {{"position", P::kPoint}}},
      {"Line", {{"start", P::kPoint}, {"end", P::kPoint}}},
      {"Circle", {{"center", P::kPoint}, {"radius", P::kReal}}},
      {"Arc", {{"center", P::kPoint}, {"radius", P::kReal}, {"start-angle", P::kReal}, {"end-angle", P::kReal}}},
      {"2dPolyline", {{"flags", P::kInt}}},
      {"3dPolyline", {{"flags", P::kInt}}},
      {"PolyFaceMesh", {{"flags", P::kInt}}},
      {"PolygonMesh", {{"flags", P::kInt}, {"m", P::kInt}, {"n", P::kInt}}},
      {"Vertex", {{"position", P::kPoint}}},
      {"FaceRecord", {{"v1", P::kInt}, {"v2", P::kInt}, {"v3", P::kInt}, {"v4", P::kInt}}},
      {"Text", kText},
      {"AttributeDefinition", With(kText, {{"tag", P::kString}, {"prompt", P::kString}, {"field-length", P::kInt},
                                           {"invisible", P::kInt}, {"constant", P::kInt}, {"verify", P::kInt},
                                           {"preset", P::kInt}})},
      {"Attribute", With(kText, {{"tag", P::kString}, {"field-length", P::kInt}, {"invisible", P::kInt},
                                 {"constant", P::kInt}, {"verify", P::kInt}, {"preset", P::kInt}})},
      {"BlockBegin", {}},
      {"BlockEnd", {}},
      {"SequenceEnd", {}},
      {"BlockReference",
       {{"block", P::kString}, {"position", P::kPoint}, {"scale", P::kPoint}, {"rotation", P::kReal}}},
      {"Dimension", {{"block", P::kString}, {"definition", P::kPoint}, {"text", P::kString}}},
      {"Solid", {{"p1", P::kPoint}, {"p2", P::kPoint}, {"p3", P::kPoint}, {"p4", P::kPoint}}},
      {"Trace", {{"p1", P::kPoint}, {"p2", P::kPoint}, {"p3", P::kPoint}, {"p4", P::kPoint}}},
      {"Face", {{"p1", P::kPoint}, {"p2", P::kPoint}, {"p3", P::kPoint}, {"p4", P::kPoint}}},
      {"Shape", {{"position", P::kPoint}, {"size", P::kReal}, {"name", P::kString}, {"rotation", P::kReal}}},
      {"Viewport", {{"center", P::kPoint}, {"width", P::kReal}, {"height", P::kReal}}},
      {"Ellipse",
       {{"center", P::kPoint}, {"major-axis", P::kPoint}, {"ratio", P::kReal}, {"start", P::kReal}, {"end", P::kReal}}},
      {"Spline", {{"degree", P::kInt}, {"flags", P::kInt}}},
      {"Body", {{"data", P::kString}}},
  };
  return *k;
}

// The range of the integer properties that have one.
bool IntInRange(const std::string& kind, const char* key, int64_t v) {
  // The ranges go by property name alone, so a kind that gains a property with one of these names
  // gets its range too. Both callers pass the prefixed class name as the first argument, not the
  // bare kind.
  if (!std::strcmp(key, "horizontal")) return v >= 0 && v <= 5;
  if (!std::strcmp(key, "vertical")) return v >= 0 && v <= 3;
  if (!std::strcmp(key, "mirror")) return v >= 0 && v <= 3;
  if (!std::strcmp(key, "invisible") || !std::strcmp(key, "constant") || !std::strcmp(key, "verify") ||
      !std::strcmp(key, "preset"))
    return v == 0 || v == 1;
  if (!std::strcmp(key, "field-length")) return v >= 0 && v <= 255;
  (void)kind;
  // Integers without a range of their own are held as 64 bits but must still fit in 32.
  return v >= INT32_MIN && v <= INT32_MAX;
}

// Compares full class names, prefix included, unlike the keys of Kinds().
bool IsSubentityKind(const std::string& cls) {
  return cls == "QdDbAttribute" || cls == "QdDbVertex" || cls == "QdDbFaceRecord" || cls == "QdDbSequenceEnd";
}

}  // namespace

// The names come out in alphabetical order, since they are taken from a sorted map, and the list
// is built once.
const std::vector<std::string>& QdEntityKinds() {
  static const auto* v = [] {
    auto* r = new std::vector<std::string>;
    for (auto& [k, p] : Kinds()) r->push_back(k);
    return r;
  }();
  return *v;
}

// An unlisted kind gives null here, while the QdDbEntity constructor would accept it and make an
// entity without properties. The new entity belongs to no drawing until it is added to one.
QdDbEntity* QdNewEntity(const std::string& kind) {
  if (!Kinds().count(kind)) return nullptr;
  if (kind == "Text") return new QdDbText;
  if (kind == "AttributeDefinition") return new QdDbAttributeDefinition;
  if (kind == "Attribute") return new QdDbAttribute;
  return new QdDbEntity(kind.c_str());
}

namespace {
// The one text of each entity class name (never freed: entities of every
// drawing of the session point at them).
const std::string* ClassNameText(const std::string& name) {
  static std::mutex lock;
  static auto* names = new std::unordered_set<std::string>;
  std::lock_guard<std::mutex> hold(lock);
  // Inserting a name already there returns the existing element, so equal names share one address.
  // Elements of an unordered_set stay put when it rehashes, which keeps pointers handed out
  // earlier valid.
  return &*names->insert(name).first;
}
}  // namespace

QdDbEntity::QdDbEntity(const char* kind) : cls_(ClassNameText(std::string("QdDb") + kind)) {
  static const Props none;
  // Dropping the first four characters removes "QdDb", so "QdDbLine" is looked up as "Line".
  auto it = Kinds().find(cls_->substr(4));
  props_ = it == Kinds().end() ? &none : &it->second;
  // One value per property, at the same index. This has to come before the defaults below, whose
  // setters write into values_.
  values_.resize(props_->size());
  // Defaults go by property name: a block reference starts at scale 1,1,1, and the text kinds get
  // the normal 0,0,1 and the style "Standard".
  if (find("scale")) setPoint("scale", std::array<double, 3>{1, 1, 1}.data());
  if (find("normal")) setPoint("normal", std::array<double, 3>{0, 0, 1}.data());
  if (find("style")) setString("style", "Standard");
}

const std::vector<QdDbEntity::Prop>& QdDbEntity::properties() const { return *props_; }

// The result points into the shared property list, so the accessors subtract the start of that
// list to get the value's index: "height" of a text is entry 2 and its value is values_[2].
const QdDbEntity::Prop* QdDbEntity::find(const char* key) const {
  if (!key) return nullptr;
  for (const Prop& p : properties())
    if (!std::strcmp(p.name, key)) return &p;
  return nullptr;
}

// As in the other getters, the type must match exactly, with no conversion between integer and
// real. On false the output is left untouched, so a caller can preset a default, as
// QdDbText::height() does.
bool QdDbEntity::getReal(const char* key, double* out) const {
  const Prop* p = find(key);
  if (!p || p->type != P::kReal || !out) return false;
  *out = values_[p - props_->data()].r[0];
  return true;
}
bool QdDbEntity::getPoint(const char* key, double* out) const {
  const Prop* p = find(key);
  if (!p || p->type != P::kPoint || !out) return false;
  std::memcpy(out, values_[p - props_->data()].r, 3 * sizeof(double));
  return true;
}
bool QdDbEntity::getInt(const char* key, int64_t* out) const {
  const Prop* p = find(key);
  if (!p || p->type != P::kInt || !out) return false;
  *out = values_[p - props_->data()].i;
  return true;
}
bool QdDbEntity::getString(const char* key, std::string* out) const {
  // The layer is a member of every entity and not in the property lists, so it needs its own case.
  // Linetype and colour cannot be read this way.
  if (key && !std::strcmp(key, "layer")) return out && (*out = layer, true);
  const Prop* p = find(key);
  if (!p || p->type != P::kString || !out) return false;
  *out = values_[p - props_->data()].s;
  return true;
}
bool QdDbEntity::setReal(const char* key, double v) {
  const Prop* p = find(key);
  // Infinity and NaN are refused, here and in setPoint.
  if (!p || p->type != P::kReal || !std::isfinite(v)) return false;
  values_[p - props_->data()].r[0] = v;
  return true;
}
bool QdDbEntity::setPoint(const char* key, const double* pt) {
  const Prop* p = find(key);
  if (!p || p->type != P::kPoint || !pt) return false;
  // All three coordinates are checked before the copy, so a bad z does not leave a half-changed
  // point.
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(pt[i])) return false;
  std::memcpy(values_[p - props_->data()].r, pt, 3 * sizeof(double));
  return true;
}
bool QdDbEntity::setInt(const char* key, int64_t v) {
  const Prop* p = find(key);
  if (!p || p->type != P::kInt || !IntInRange(*cls_, key, v)) return false;
  values_[p - props_->data()].i = v;
  return true;
}
// Covers listed properties only: "layer" fails here although getString reads it, and is set by
// setFromText.
bool QdDbEntity::setString(const char* key, const std::string& v) {
  const Prop* p = find(key);
  if (!p || p->type != P::kString) return false;
  values_[p - props_->data()].s = v;
  return true;
}

bool QdDbEntity::setFromText(const char* key, const std::string& text) {
  if (!key) return false;
  if (!std::strcmp(key, "layer")) {
    layer = text;
    return !text.empty();
  }
  if (!std::strcmp(key, "linetype")) {
    linetype = text;
    return !text.empty();
  }
  if (!std::strcmp(key, "colour")) {
    int64_t v;
    // Colours run from 0 to 256 inclusive, the same range readFields enforces.
    if (!QdParseInt(text, &v) || v < 0 || v > 256) return false;
    colour = static_cast<int32_t>(v);
    return true;
  }
  const Prop* p = find(key);
  if (!p) return false;
  switch (p->type) {
    case P::kReal: {
      double v;
      return QdParseReal(text, &v) && setReal(key, v);
    }
    case P::kInt: {
      int64_t v;
      return QdParseInt(text, &v) && setInt(key, v);
    }
    case P::kString:
      return setString(key, text);
    case P::kPoint: {
      // The point is parsed aside, so a failure leaves the property unchanged. "1,2" gives 1,2,0;
      // "5" fails for want of a y; "1,2,3,4" fails because a comma still follows the third number.
      double pt[3] = {0, 0, 0};
      std::string_view v = text;
      for (int i = 0; i < 3; ++i) {
        size_t c = v.find(',');
        if (!QdParseReal(v.substr(0, c), &pt[i])) return false;
        if (c == std::string_view::npos) {
          if (i == 0) return false;  // a point has at least x and y
          break;
        }
        if (i == 2) return false;
        v = v.substr(c + 1);
      }
      return setPoint(key, pt);
    }
  }
  return false;
}

// Scans the drawing's objects in their stored order for the next one that has the same owner and
// is not erased. The answer is 0 for the last one, for other classes, outside a drawing, and for
// an entity that is itself erased, since the scan then skips it and never sets the flag.
uint32_t QdDbEntity::followingId() const {
  if (!IsSubentityKind(*cls_) || !drawing()) return 0;
  bool after = false;
  for (QdDbObject* o : drawing()->objects()) {
    if (o->ownerId() != ownerId() || o->erased()) continue;
    if (after) return o->id();
    if (o == this) after = true;
  }
  return 0;
}

// The keys written here are exactly those readFields demands, which lets copying and undo pass an
// entity's state through QdFields. A new common field has to be added to both.
void QdDbEntity::writeFields(QdFields& out) const {
  out.putString("layer", layer);
  out.putString("linetype", linetype);
  out.putInt("colour", colour);
  for (size_t k = 0; k < props_->size(); ++k) {
    const Prop& p = (*props_)[k];
    const Value& v = values_[k];
    switch (p.type) {
      case P::kReal: out.putReal(p.name, v.r[0]); break;
      case P::kPoint: out.putPoint(p.name, v.r); break;
      case P::kInt: out.putInt(p.name, v.i); break;
      case P::kString: out.putString(p.name, v.s); break;
    }
  }
}

int32_t QdDbEntity::readFields(const QdFields& in) {
  int64_t c;
  std::string lay, lt;
  if (!in.getString("layer", &lay) || !in.getString("linetype", &lt) || !in.getInt("colour", &c)) return kQdError;
  if (c < 0 || c > 256) {
    in.bad = "colour";
    return kQdError;
  }
  // Parsed aside (one value per property, in order): a bad field changes nothing.
  const std::vector<Prop>& props = properties();
  std::vector<Value> vals(props.size());
  for (size_t k = 0; k < props.size(); ++k) {
    const Prop& p = props[k];
    Value& v = vals[k];
    bool ok = false;
    switch (p.type) {
      case P::kReal: ok = in.getReal(p.name, v.r); break;
      case P::kPoint: ok = in.getPoint(p.name, v.r); break;
      // The same range check as in setInt, so fields cannot bring in a value the setter would
      // refuse.
      case P::kInt: ok = in.getInt(p.name, &v.i) && IntInRange(*cls_, p.name, v.i); break;
      case P::kString: ok = in.getString(p.name, &v.s); break;
    }
    if (!ok) {
      // A name already recorded as bad is kept; otherwise, as for an integer out of range, the
      // property's own name is reported.
      if (in.bad.empty()) in.bad = p.name;
      return kQdError;
    }
  }
  // Every line must be one of the kind's fields.
  for (const auto& l : in.lines) {
    // A "radius" line for a Line, for example, makes the whole read fail.
    if (l.key == "layer" || l.key == "linetype" || l.key == "colour" || find(l.key.c_str())) continue;
    in.bad = l.key;
    return kQdError;
  }
  // Members change only from here on, when nothing can fail any more.
  layer = lay;
  linetype = lt;
  colour = static_cast<int32_t>(c);
  values_ = std::move(vals);
  return kQdOk;
}

double QdDbText::height() const {
  double h = 0;
  getReal("height", &h);
  int64_t just = 0;
  getInt("horizontal", &just);
  // A stored height wins. Only horizontal value 3 has its height worked out from the two points.
  if (h != 0 || just != 3) return h;
  // Aligned text of height 0: n characters of 0.8 x height span the points.
  double a[3], b[3];
  getPoint("position", a);
  getPoint("alignment", b);
  std::string t = text();
  size_t n = 0;
  for (size_t i = 0; i < t.size(); ++n) {
    // An escape sequence counts as one character however long it is; a backslash that starts none
    // counts as a character itself.
    size_t e = t[i] == '\\' ? QdEscapeLength(std::string_view(t).substr(i)) : 0;
    i += e ? e : 1;
  }
  // Empty text would otherwise divide by zero.
  if (n == 0) return 0;
  double d = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
  // With the points 8 apart and 5 characters, the height is 8 / (0.8 x 5) = 2.
  return d / (0.8 * static_cast<double>(n));
}

std::string QdDbText::text() const {
  std::string t;
  getString("text", &t);
  return t;
}

// The lines go out just as they were read, after whatever the output already holds. The class
// names are not among them, so Duplicate in host/edit.cpp copies those separately.
void QdDbUnknownObject::writeFields(QdFields& out) const {
  for (const auto& l : lines_) out.lines.push_back(l);
}
// Takes any lines without checking and replaces the old ones, as there is no property list to hold
// them against.
int32_t QdDbUnknownObject::readFields(const QdFields& in) {
  lines_ = in.lines;
  return kQdOk;
}
