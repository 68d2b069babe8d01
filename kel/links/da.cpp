// KEL links: displayable-attribute blocks, members of the drawing-side
// system object. A DA is an anonymous block holding one constant attribute
// definition per text line (tag and prompt the line's number, default text
// the line in host text) and one insert of it in the current space; the
// insert holds the link of kind 2 whose row the lines show.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/resbuf.h"
#include "kel/core/sys.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/hostobj.h"

namespace {

QdDbDatabase* CurrentDrawing() {
  const QdHostFuncs* h = KelHostFuncs();
  return h && h->currentDrawing ? h->currentDrawing() : nullptr;
}

// The entry of `name` in the symbol table `table` (0: none).
uint32_t EntryOf(uint32_t table, const std::string& name) {
  // dynamic_cast passes a null pointer through, so an id without an object, and one of another
  // class, both end as 0.
  auto* d = dynamic_cast<QdDbDictionary*>(QdObjectById(table));
  uint32_t id = 0;
  return d && d->get(name.c_str(), &id) == kQdOk ? id : 0;
}

// The name of a symbol record ("" for none).
std::string NameOf(uint32_t id) {
  auto* r = dynamic_cast<QdDbSymbolRecord*>(QdObjectById(id));
  return r ? r->name() : std::string();
}

// The drawing's current layer, linetype, colour and text style.
struct Current {
  uint32_t layer = 0, linetype = 0, style = 0;
  int32_t colour = 256;
  explicit Current(QdDbDatabase* db) {
    if (!db) return;
    layer = EntryOf(db->layerTable(), db->setting("clayer"));
    linetype = EntryOf(db->linetypeTable(), db->setting("celtype"));
    style = EntryOf(db->textStyleTable(), db->setting("textstyle"));
    int64_t c = 256;
    // A setting that is not a plain number from 0 to 256, such as a word, leaves the colour at
    // 256.
    if (QdParseIntText(db->setting("cecolor"), &c) && c >= 0 && c <= 256) colour = static_cast<int32_t>(c);
  }
  // A small parser of our own: digits only.
  static bool QdParseIntText(const std::string& t, int64_t* out) {
    // Six digits at most keep v at or below 999999, far from overflow. "42" runs 0, 4, 42; "-1"
    // fails on its first character. `out` is written on success alone, so the caller's default
    // survives a failure.
    if (t.empty() || t.size() > 6) return false;
    int64_t v = 0;
    for (char ch : t) {
      if (ch < '0' || ch > '9') return false;
      v = v * 10 + (ch - '0');
    }
    *out = v;
    return true;
  }
};

std::string Decimal(int32_t i) {
  // The longest value, -2147483648, takes 11 characters and the terminator, so 16 bytes hold every
  // int32_t.
  char text[16];
  std::snprintf(text, sizeof text, "%" PRId32, i);
  return text;
}

// Layer and linetype by record id: a record the drawing does not have
// leaves the entity's own (BYLAYER for the linetype).
void SetCommon(QdDbEntity* e, uint32_t layerId, uint32_t linetypeId) {
  // Id 0 gives an empty name, so a caller passes 0 for the property it wants left as it is;
  // CreateDAFromList does this to set one of the two.
  const std::string layer = NameOf(layerId), linetype = NameOf(linetypeId);
  if (!layer.empty()) e->layer = layer;
  if (!linetype.empty()) e->linetype = linetype;
}

// Writes a line's text, its length, tag and prompt into a definition.
bool SetLine(QdDbEntity* def, int32_t k, const char* hostText) {
  // The length is in bytes of host text and is capped, while the text is stored whole: 300 bytes
  // are kept with a field length of 255. `k` counts from 0, so the first line has tag and prompt
  // "0".
  const size_t n = std::strlen(hostText);
  return def->setString("text", hostText) && def->setInt("field-length", n > 255 ? 255 : static_cast<int64_t>(n)) &&
         def->setString("tag", Decimal(k)) && def->setString("prompt", Decimal(k));
}

// The four attribute flags of a DA line: shown by every insert without
// attributes of its own.
bool SetFlags(QdDbEntity* def) {
  return def->setInt("invisible", 0) && def->setInt("constant", 1) && def->setInt("verify", 0) &&
         def->setInt("preset", 0);
}

// True for the alignments whose text needs a "position". Of these, h 3 and 5 also need a second
// point as "alignment"; the remaining alignments are placed by "alignment" alone.
bool LeftAlignedOrFit(int h, int v) { return v == 0 && (h == 0 || h == 3 || h == 5); }

}  // namespace

// ---- building ---------------------------------------------------------------

void CKelDSys::NextLinePosition(double* point, double height, double rotation) {
  // Steps at a right angle to the text, downwards for rotation 0, by 5/3 of the height: height 3
  // moves the point by 5. Height 0 does not move it, which the aligned first line in CreateDABlock
  // counts on. If the host refuses, the point stays.
  const QdHostFuncs* h = KelHostFuncs();
  double out[3];
  // 1.57, not pi/2: stored drawings have their lines where this puts them.
  if (point && h && h->pointAt(point, rotation - 1.57, height * 1.6666666666666665, out) == kQdNormal)
    std::memcpy(point, out, sizeof out);
}

// Converts in place through `out`, so a refused conversion leaves the caller's point as it was.
int CKelDSys::ToWorld(double* point) {
  const QdHostFuncs* h = KelHostFuncs();
  double out[3];
  if (!point || !h || h->convertPoint(point, 1, 0, 0, out) != kQdNormal) return 0;
  std::memcpy(point, out, sizeof out);
  return 1;
}

// Makes the block and one definition per text, and answers the block's id. A line that fails ends
// the loop but not the block: the id still comes back with the lines made before it. 0 means that
// the arguments were refused or the block itself could not be made.
uint32_t CKelDSys::CreateDABlock(CKelStrList* texts, const double* first, const double* second, uint32_t layerId,
                                 uint32_t linetypeId, int32_t color, double height, double rotation, double oblique,
                                 int h, int v, uint32_t styleId, int mirrorX, int mirrorY) {
  QdDbDatabase* db = CurrentDrawing();
  const QdHostFuncs* host = KelHostFuncs();
  if (!texts || !first || !db || !host) return PostError(1, 1, nullptr), 0;
  // Points inside the block are relative to `first`, where the caller then puts the insert. With
  // first (10, 5, 0) and second (14, 5, 0), p starts at (0, 0, 0) and q at (4, 0, 0).
  double p[3] = {0, 0, 0}, q[3] = {0, 0, 0};
  if (second)
    for (int i = 0; i < 3; ++i) q[i] = second[i] - first[i];
  // For aligned text the two points decide the height, so the caller's value is dropped. The 0
  // also marks the first line for the step at the end of the loop.
  if (v == 0 && h == 3) height = 0;
  QdDbObject* table = nullptr;
  if (KelOpenOfClass(&table, db->blockTable(), kQdForWrite, false, kKelDictionaryClass, true) != kQdOk)
    return PostError(6, 711, Message(42, 13)), 0;
  auto* block = new QdDbBlockRecord;
  uint32_t blockId = 0;
  // Until this succeeds the record belongs to this method and is deleted on failure. Afterwards
  // the drawing owns it, and it may only be erased.
  if (db->addObject(block, table->id(), &blockId) != kQdOk) {
    delete block;
    table->close();
    return PostError(6, 712, Message(42, 14)), 0;
  }
  if (static_cast<QdDbDictionary*>(table)->set("*U", blockId) != kQdOk) {
    // A record without its entry would make the drawing unreadable.
    QdDbObject* made = nullptr;
    if (host->openById(&made, blockId, kQdForWrite, false) == kQdOk) {
      made->setErased(true);
      made->close();
    }
    table->close();
    return PostError(6, 712, Message(42, 14)), 0;
  }
  table->close();
  const std::string style = NameOf(styleId);
  for (int32_t i = 0; i < texts->Count(); ++i) {
    const char* text = texts->At(i);
    // A null entry ends the block here; later texts are not looked at.
    if (!text) break;
    char* hostText = mSys ? mSys->ToHostText(text, nullptr, 0) : nullptr;
    if (!hostText) {
      PostError(1, 1, nullptr);  // the lines made so far stay
      break;
    }
    auto* def = new QdDbAttributeDefinition;
    SetCommon(def, layerId, linetypeId);
    def->colour = color;
    const double normal[3] = {0, 0, 1};
    // The chain stops at the first refused property, and the definition is then dropped below. An
    // empty style name leaves the definition's own style. The mirror flags share one number: 1 for
    // mirrorX, 2 for mirrorY, 3 for both.
    bool ok = def->setReal("height", height) && def->setReal("rotation", rotation) &&
              def->setReal("oblique", oblique) && def->setInt("horizontal", h) && def->setInt("vertical", v) &&
              def->setPoint("normal", normal) && (style.empty() || def->setString("style", style)) &&
              def->setInt("mirror", (mirrorX ? 1 : 0) | (mirrorY ? 2 : 0)) && SetFlags(def) &&
              SetLine(def, i, hostText);
    // Released after SetLine has read it and before `ok` is tested, so both outcomes give the
    // buffer back. mSys is not null here, since the text came from it.
    mSys->ReleaseTempBuffer(&hostText);
    // `rot` starts again from `rotation` on each turn; an angle worked out for one line lasts
    // beyond it only if it is stored back.
    double rot = rotation;
    if (ok && LeftAlignedOrFit(h, v)) {
      ok = def->setPoint("position", p);
      if (ok && (h == 3 || h == 5)) {
        // With two points the angle runs from p to q and replaces the given rotation. q then takes
        // the same step as p further down, which keeps the next line parallel to this one.
        rot = host->angleOf(p, q);
        ok = def->setPoint("alignment", q) && def->setReal("rotation", rot);
        NextLinePosition(q, height, rot);
      }
    } else if (ok) {
      ok = def->setPoint("alignment", p);
    }
    if (!ok) {
      delete def;
      PostError(1, 1, nullptr);
      break;
    }
    // Uses the angle the line really got, not the one passed in. An aligned first line still has
    // height 0 here, so p does not move yet.
    NextLinePosition(p, height, rot);
    uint32_t defId = 0;
    // The block takes the definition over when this succeeds, so it is deleted here on failure
    // only.
    if (block->append(def, &defId) != kQdOk) {
      delete def;
      PostError(6, 712, Message(42, 14));
      break;
    }
    // The height can be read only now, after the append. If it comes back as 3, the next line
    // starts 5 further down.
    if (height == 0 && v == 0 && h == 3) {
      // The host gave the aligned first line its height: the lines after it
      // are left-justified with it.
      height = def->height();
      h = 0;
      NextLinePosition(p, height, rot);
      // With h now 0 the angle is no longer worked out from p and q, so it has to be kept for the
      // lines that follow.
      rotation = rot;
    }
  }
  return blockId;
}

namespace {

// Appends a new insert of `blockId` at `position` to the current space;
// its id, or 0.
uint32_t PlaceInsert(CKelDSys& dsys, QdDbEntity* ref, uint32_t blockId, const double* position) {
  // Takes `ref` over on every path: it ends up in the space or is deleted, so the caller must not
  // touch it after the call. Failures answer 0 without posting an error.
  QdDbDatabase* db = CurrentDrawing();
  const std::string name = NameOf(blockId);
  // The insert names its block, so the id is first turned into the record's name. Its own rotation
  // is 0 because the definitions already carry theirs.
  if (!db || name.empty() || !ref->setString("block", name) || !ref->setPoint("position", position) ||
      !ref->setReal("rotation", 0)) {
    delete ref;
    return 0;
  }
  uint32_t space = 0;
  // Only an answer of exactly 1 means model space; any other goes to paper space.
  if (dsys.IsModelSpaceCurrent() == 1) space = EntryOf(db->blockTable(), "*MODEL_SPACE");
  else space = EntryOf(db->blockTable(), "*PAPER_SPACE");
  QdDbObject* block = nullptr;
  uint32_t id = 0;
  if (KelOpenBlockTableRecord(&block, space, kQdForWrite, false) != kQdOk) {
    delete ref;
    return 0;
  }
  if (static_cast<QdDbBlockRecord*>(block)->append(ref, &id) != kQdOk) {
    delete ref;
    // Cleared because the host may have written to `id` before it refused.
    id = 0;
  }
  block->close();
  return id;
}

}  // namespace

// Takes points in the user's coordinates and converts both before use. `second` matters for v 0
// with h 3 or 5 and must be given there; for other alignments it has no effect. Style 0 means the
// drawing's current one, and layer, linetype and colour are the current ones too.
uint32_t CKelDSys::CreateDAText(CKelStrList* texts, const double* first, const double* second, int h, int v,
                                double height, double rotation, uint32_t styleId) {
  QdDbDatabase* db = CurrentDrawing();
  if (!texts || !db || !first) return PostError(1, 1, nullptr), 0;
  const Current current(db);
  double p[3], q[3] = {0, 0, 0};
  std::memcpy(p, first, sizeof p);
  if (second) std::memcpy(q, second, sizeof q);
  ToWorld(p);
  ToWorld(q);
  if (!styleId) styleId = current.style;
  const uint32_t block = CreateDABlock(texts, p, q, current.layer, current.linetype, current.colour, height,
                                       rotation, 0, h, v, styleId, 0, 0);
  if (!block) return 0;
  QdDbEntity* ref = QdNewEntity("BlockReference");
  if (!ref) return PostError(2, 2, nullptr), 0;
  // p is the point the block's own coordinates were measured from, so the lines appear where
  // `first` asked for them.
  return PlaceInsert(*this, ref, block, p);
}

// Reads the same kind of request from a list of group codes. Items may come in any order, and a
// repeated code overrides the earlier one. The points are used as they stand, without the
// conversion CreateDAText makes.
uint32_t CKelDSys::CreateDAFromList(CKelStrList* texts, CKelResBuf* list) {
  QdDbDatabase* db = CurrentDrawing();
  if (!texts || !list || !db) return PostError(1, 1, nullptr), 0;
  const Current current(db);
  double p[3] = {0, 0, 0}, q[3] = {0, 0, 0};
  // Flags are needed because (0, 0, 0) and height 0 are values a list may really contain.
  bool hasFirst = false, hasSecond = false, hasHeight = false;
  double height = 0, rotation = 0, oblique = 0;
  int h = 0, v = 0, mirrorX = 0, mirrorY = 0;
  uint32_t style = current.style, layer = current.layer, linetype = current.linetype;
  int32_t colour = current.colour;
  // Owned here so that each early return below frees it.
  std::unique_ptr<QdDbEntity> ref(QdNewEntity("BlockReference"));
  if (!ref) return PostError(2, 2, nullptr), 0;
  // Items: a short with the group code, then its value.
  for (const QdResBuf* e = list->Chain(1); e && e->type != kQdRtListEnd; e = list->Chain(1)) {
    // The test on `next` guarantees that the code has a value behind it before the list is moved
    // on.
    if (e->type != kQdRtShort || !e->next) return PostError(1, 1, nullptr), 0;
    const int code = e->v.sval;
    list->Next();
    const QdResBuf* value = list->Chain(1);
    // The second step of the turn: one passed the code, this one passes the value, so the loop
    // head finds a code again. The items 40, 2.5, 50, 0.0 set the height in one turn and the
    // rotation in the next.
    list->Next();
    const bool isText = value->type == kQdRtString && value->v.str;
    const bool isPoint = value->type == kQdRtPoint || value->type == kQdRt3dPoint;
    const bool isReal = value->type == kQdRtReal || value->type == kQdRtShort;
    const bool isShort = value->type == kQdRtShort;
    // A short is accepted where a real is expected, so a height given as the short 3 becomes 3.0.
    const double real = value->type == kQdRtReal ? value->v.real : value->v.sval;
    bool fits = true;
    switch (code) {
      case 6:
      case 7:
      case 8: {
        if (!(fits = isText)) break;
        const uint32_t tableId = code == 6 ? db->linetypeTable() : code == 7 ? db->textStyleTable() : db->layerTable();
        QdDbObject* table = nullptr;
        // A table that cannot be opened is reported, but `fits` stays true: the item is passed
        // over and the current value remains in force.
        if (KelOpenOfClass(&table, tableId, kQdForRead, false, kKelDictionaryClass, true) != kQdOk) {
          PostError(6, code == 6 ? 749 : code == 7 ? 751 : 750, Message(42, code == 6 ? 22 : code == 7 ? 24 : 23));
          break;
        }
        uint32_t id = 0;
        if (static_cast<QdDbDictionary*>(table)->get(value->v.str, &id) != kQdOk) id = 0;
        table->close();
        // A name the table does not have falls back to the drawing's current record instead of
        // failing the call.
        if (code == 6) linetype = id ? id : current.linetype;
        if (code == 7) style = id ? id : current.style;
        if (code == 8) layer = id ? id : current.layer;
        // The insert takes the layer or linetype as well as the lines do. The 0 for the other one
        // keeps SetCommon from changing it, and a text style is for the lines alone.
        if (code != 7) SetCommon(ref.get(), code == 8 ? layer : 0, code == 6 ? linetype : 0);
        break;
      }
      case 10:
      case 11:
        if (!(fits = isPoint)) break;
        std::memcpy(code == 10 ? p : q, value->v.point, sizeof p);
        (code == 10 ? hasFirst : hasSecond) = true;
        break;
      case 39:
      case 40:
      case 50:
      case 51:
        if (!(fits = isReal)) break;
        if (code == 40) height = real, hasHeight = true;
        if (code == 50) rotation = real;
        if (code == 51) oblique = real;
        break;
      case 41:
      case 62:
      case 71:
      case 72:
      case 73:
        if (!(fits = isShort)) break;
        // The list has the mirror flags in bits 2 and 4, so 6 sets both; CreateDABlock stores them
        // as 1 and 2.
        if (code == 41) mirrorX = value->v.sval & 2 ? 1 : 0, mirrorY = value->v.sval & 4 ? 1 : 0;
        if (code == 62) colour = value->v.sval;
        if (code == 72) h = value->v.sval;
        if (code == 73) v = value->v.sval;
        break;
      // An unknown code is skipped together with its value and is no error.
      default: break;
    }
    if (!fits) return PostError(1, 1, nullptr), 0;
  }
  // Checked after the loop, when the last value of each code is known.
  if (h < 0 || h > 5 || v < 0 || v > 3 || colour < 0 || colour > 256) return PostError(1, 1, nullptr), 0;
  // These alignments are placed by the point of code 11, while CreateDABlock works from p, so q
  // moves there. With h 1, code 10 at (0, 0, 0) and code 11 at (5, 5, 0), the block goes to (5, 5,
  // 0); without code 11 the call fails just below.
  if (!LeftAlignedOrFit(h, v)) {
    std::memcpy(p, q, sizeof p);
    hasFirst = hasSecond;
  }
  if (!hasFirst) return PostError(6, 723, Message(42, 29)), 0;
  if (v == 0 && (h == 3 || h == 5) && !hasSecond) return PostError(6, 723, Message(42, 30)), 0;
  // Aligned text may come without a height because its two points decide it.
  if (!hasHeight && !(v == 0 && h == 3)) return PostError(6, 723, Message(42, 31)), 0;
  const uint32_t block = CreateDABlock(texts, p, q, layer, linetype, colour, height, rotation, oblique, h, v, style,
                                       mirrorX, mirrorY);
  if (!block) return 0;
  // PlaceInsert deletes the insert itself when it fails, so ownership has to be given up here to
  // avoid a second delete.
  return PlaceInsert(*this, ref.release(), block, p);
}

// ---- pending texts ----------------------------------------------------------

int32_t CKelDSys::FindDA(uint32_t insertId) {
  // Without a list the loop does not run and the answer is -1, so RefreshDA may use mDAList freely
  // once an index came back.
  for (int32_t i = 0; mDAList && i < mDAList->Count(); ++i) {
    uint32_t id = 0;
    static_cast<CKelDDA*>(mDAList->At(i))->GetInsertId(&id);
    if (id == insertId) return i;
  }
  return -1;
}

// Keeps one entry per insert: a second call for the same id replaces the earlier texts. The answer
// is 1 even after an error, so a failure shows in the posted error alone.
int CKelDSys::RecordDAText(uint32_t insertId, CKelStrList* texts) {
  if (!mDAList) return PostError(1, 1, nullptr), 1;
  const int32_t at = FindDA(insertId);
  CKelDDA* entry = at >= 0 ? static_cast<CKelDDA*>(mDAList->At(at)) : nullptr;
  if (!entry) {
    entry = new CKelDDA(mSys);
    if (!entry) return PostError(2, 2, nullptr), 1;
    entry->SetInsertId(insertId);
    // The entry belongs to this method until the list has accepted it.
    if (!mDAList->Append(entry)) {
      delete entry;
      return 1;
    }
  }
  uint32_t id = insertId;
  // The qualified call clears the texts without going through CKelDDA::Init, which would also
  // reset the insert id. Null `texts` therefore leaves an entry with no lines.
  entry->CKelStrList::Init();
  entry->SetInsertId(id);
  if (texts) entry->CopyBytes(texts);
  return 1;
}

void CKelDSys::ForgetDATexts() {
  if (mDAList) mDAList->Init();
}

// Writes the recorded texts into the definitions the block already has; it neither adds nor
// removes any. An insert without an entry is left alone.
void CKelDSys::RefreshDA(uint32_t insertId) {
  const int32_t at = FindDA(insertId);
  if (at < 0) return;
  auto* entry = static_cast<CKelDDA*>(mDAList->At(at));
  QdDbObject* ref = nullptr;
  if (KelOpenBlockReference(&ref, insertId, kQdForRead, false) != kQdOk) return;
  const uint32_t blockId = KelInsertedBlockId(ref);
  QdDbObject* block = nullptr;
  CKelDIdIter* it = nullptr;
  if (blockId && KelOpenBlockTableRecord(&block, blockId, kQdForRead, false) == kQdOk) it = KelNewBlockIterator(block);
  if (it) {
    const QdHostFuncs* h = KelHostFuncs();
    bool everyOne = true;
    int32_t k = 0;
    // `k` moves with the iterator and counts every entity, so text k belongs to the entity at
    // position k, whatever its kind.
    for (uint32_t id = 0; it->Current(&id); it->Step(), ++k) {
      QdDbObject* obj = nullptr;
      bool written = false;
      if (h->openById(&obj, id, kQdForWrite, false) == kQdOk) {
        const char* text = entry->At(k);
        if (text && KelIsHostKind(obj, "QdDbAttributeDefinition")) {
          char* hostText = mSys->ToHostText(text, nullptr, 0);
          written = hostText && SetLine(static_cast<QdDbEntity*>(obj), k, hostText);
          mSys->ReleaseTempBuffer(&hostText);
        }
        obj->close();
      }
      // Remembers a failure without ending the walk, so the remaining lines still get their texts.
      everyOne = everyOne && written;
    }
    // One error covers the whole block, and a block without entities counts as a failure too. It
    // is raised while `ref` is still open because the error takes its handle from it.
    if (!everyOne || k == 0) {
      BeginError(6, 740, Message(42, 12));
      KelSetErrorHandle(this, ref);
      CommitError();
    }
  }
  // The iterator goes before the block it walks is closed; deleting a null one does nothing.
  delete it;
  if (block) block->close();
  ref->close();
  // Other references may show the same block, so the top inserts are looked up by block and
  // regenerated, not just `insertId`. This comes after the objects above are closed.
  CKelDIdArray* tops = blockId ? FindTopInserts(blockId) : nullptr;
  RegenerateInserts(tops);
  delete tops;
}

// ---- reading back -----------------------------------------------------------

namespace {
// Opens the block a DA insert places and walks it; `visit` sees each
// entity open for reading. 0 when the insert or block cannot be opened.
template <class Visit>
int WalkInsertedBlock(CKelDSys& dsys, uint32_t insertId, bool reportInsert, Visit visit) {
  // `reportInsert` decides only whether an insert that cannot be opened is reported; the later
  // failures are posted in either case.
  QdDbObject* ref = nullptr;
  if (KelOpenBlockReference(&ref, insertId, kQdForRead, false) != kQdOk) {
    if (reportInsert) dsys.PostError(1, 1, nullptr);
    return 0;
  }
  QdDbObject* block = nullptr;
  const uint32_t blockId = KelInsertedBlockId(ref);
  int ok = 1;
  if (!blockId || KelOpenBlockTableRecord(&block, blockId, kQdForRead, false) != kQdOk) {
    dsys.PostError(6, 714, dsys.Message(42, 26));
    ok = 0;
  } else if (CKelDIdIter* it = KelNewBlockIterator(block)) {
    const QdHostFuncs* h = KelHostFuncs();
    for (uint32_t id = 0; ok && it->Current(&id); it->Step()) {
      QdDbObject* obj = nullptr;
      // An entity that cannot be opened is skipped and does not change the answer; `continue`
      // still runs the Step.
      if (h->openById(&obj, id, kQdForRead, false) != kQdOk) continue;
      // A 0 from `visit` ends the walk and becomes the result. The object is closed right after,
      // so `visit` must copy what it needs.
      ok = visit(obj);
      obj->close();
    }
    delete it;
  } else {
    dsys.PostError(1, 1, nullptr);
    ok = 0;
  }
  if (block) block->close();
  ref->close();
  return ok;
}
}  // namespace

// The caller owns the list. Null comes back on failure and also for a block without attribute
// definitions, as the list is made at the first one.
CKelStrList* CKelDSys::GetAttDefTexts(uint32_t insertId) {
  CKelStrList* texts = nullptr;
  int n = 0;
  const int ok = WalkInsertedBlock(*this, insertId, true, [&](QdDbObject* obj) {
    if (!KelIsHostKind(obj, "QdDbAttributeDefinition")) return 1;
    if (!texts && !(texts = new CKelStrList(mSys))) return PostError(2, 2, nullptr), 0;
    const std::string host = static_cast<QdDbText*>(obj)->text();
    // A character the DBMS set lacks keeps its escape: nothing is lost.
    char* dbms = mSys->FromHostText(host.c_str(), nullptr, 0);
    // `n` advances for definitions only, so other entities in the block leave no gaps in the list.
    const int set = texts->SetAt(n++, dbms ? dbms : host.c_str());
    mSys->ReleaseTempBuffer(&dbms);
    return set;
  });
  // Lines read before a failure are still returned; just a list that is still empty is dropped.
  if (!ok && texts && texts->Count() == 0) {
    delete texts;
    return nullptr;
  }
  return texts;
}

// The caller owns the array, and null also stands for a block with no entity that could be opened.
// Unlike GetAttDefTexts, a failure part way drops what was collected.
CKelDIdArray* CKelDSys::GetBlockEntityIds(uint32_t insertId) {
  CKelDIdArray* ids = nullptr;
  const int ok = WalkInsertedBlock(*this, insertId, false, [&](QdDbObject* obj) {
    if (!ids && !(ids = new CKelDIdArray(mSys))) return PostError(2, 2, nullptr), 0;
    return ids->Add(obj->id());
  });
  if (!ok) {
    delete ids;
    return nullptr;
  }
  return ids;
}

// ---- converting the older form ----------------------------------------------

int CKelDSys::ConvertDABlock(uint32_t insertId) {
  // Builds a new block with a definition for each plain text of the old one, points the insert at
  // it and then erases the old block. Both are opened for writing from the start because both are
  // changed at the end.
  QdDbDatabase* db = CurrentDrawing();
  const QdHostFuncs* host = KelHostFuncs();
  QdDbObject* ref = nullptr;
  if (!db || !host || KelOpenBlockReference(&ref, insertId, kQdForWrite, false) != kQdOk)
    return PostError(1, 1, nullptr), 0;
  QdDbObject* old = nullptr;
  const uint32_t oldId = KelInsertedBlockId(ref);
  if (!oldId || KelOpenBlockTableRecord(&old, oldId, kQdForWrite, false) != kQdOk) {
    ref->close();
    return PostError(6, 714, Message(42, 26)), 0;
  }
  // Every exit from here on goes through this, or the old block and the insert would stay open.
  auto finish = [&](int answer) {
    old->close();
    ref->close();
    return answer;
  };
  QdDbObject* table = nullptr;
  if (KelOpenOfClass(&table, db->blockTable(), kQdForWrite, false, kKelDictionaryClass, true) != kQdOk)
    return PostError(6, 711, Message(42, 13)), finish(0);
  auto* block = new QdDbBlockRecord;
  uint32_t newId = 0;
  if (db->addObject(block, table->id(), &newId) != kQdOk) {
    delete block;
    table->close();
    return PostError(6, 712, Message(42, 14)), finish(0);
  }
  int ran = static_cast<QdDbDictionary*>(table)->set("*U", newId) == kQdOk;
  if (!ran) PostError(6, 712, Message(42, 14));
  // `it` stays null when the new block got no entry; the loop tests `ran` first, so it is not used
  // then.
  CKelDIdIter* it = ran ? KelNewBlockIterator(old) : nullptr;
  if (ran && !it) ran = (PostError(1, 1, nullptr), 0);
  int32_t k = 0;
  // `k` also counts the entities skipped below, so the tag is the position in the old block: a
  // line followed by two texts gives tags 1 and 2.
  for (uint32_t id = 0; ran && it->Current(&id); it->Step(), ++k) {
    auto* text = dynamic_cast<QdDbText*>(QdObjectById(id));
    // Definitions and attributes are ruled out by name, leaving plain texts; entities of other
    // kinds get no counterpart in the new block.
    if (!text || !KelIsHostKind(text, "QdDbText") || KelIsHostKind(text, "QdDbAttributeDefinition") ||
        KelIsHostKind(text, "QdDbAttribute"))
      continue;
    auto* def = new QdDbAttributeDefinition;
    def->layer = text->layer;
    def->linetype = text->linetype;
    def->colour = text->colour;
    // Every text property the definition shares with the text.
    double r = 0, pt[3] = {0, 0, 0};
    int64_t i = 0;
    std::string s;
    bool ok = true;
    // One refused read or write stops the copying, and the line then fails the whole conversion.
    for (const char* key : {"height", "rotation", "oblique"}) ok = ok && text->getReal(key, &r) && def->setReal(key, r);
    for (const char* key : {"horizontal", "vertical", "mirror"}) ok = ok && text->getInt(key, &i) && def->setInt(key, i);
    // The text comes from the drawing and is already host text, so it goes to SetLine without the
    // conversion CreateDABlock needs.
    ok = ok && text->getPoint("normal", pt) && def->setPoint("normal", pt) && text->getString("style", &s) &&
         def->setString("style", s) && SetFlags(def) && SetLine(def, k, text->text().c_str());
    int64_t h = 0, v = 0;
    text->getInt("horizontal", &h);
    text->getInt("vertical", &v);
    // Which points are copied depends on the alignment: h 0 with v 0 takes the position alone, h 1
    // the alignment alone, and h 3 with v 0 both.
    if (ok && (h != 0 || v != 0)) ok = text->getPoint("alignment", pt) && def->setPoint("alignment", pt);
    if (ok && LeftAlignedOrFit(static_cast<int>(h), static_cast<int>(v)))
      ok = text->getPoint("position", pt) && def->setPoint("position", pt);
    uint32_t defId = 0;
    if (!ok || block->append(def, &defId) != kQdOk) {
      delete def;
      ran = 0;
    }
  }
  delete it;
  table->close();
  if (!ran) {
    // Nothing shown is lost: the partial block goes, the old one stays.
    QdDbObject* made = nullptr;
    // The drawing owns the record since addObject, so it is reopened and erased, not deleted.
    if (host->openById(&made, newId, kQdForWrite, false) == kQdOk) {
      made->setErased(true);
      made->close();
    }
    return finish(0);
  }
  // The insert must name the new block before the old one is erased, or it would refer to an
  // erased block. If the change is refused, the old block stays.
  if (!static_cast<QdDbEntity*>(ref)->setString("block", NameOf(newId))) return finish(0);
  old->setErased(true);
  return finish(1);
}
