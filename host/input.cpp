// The command line as a module reaches it: keywords and input flags, the
// ask calls (each answer is outside input: parsed by our own C-locale
// parsers, refused and asked again when it does not fit), nested picks,
// selection sets, entities by name, units, geometry and the system
// variables.
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "host/core.h"
#include "host/include/qdhost_embed.h"

namespace {

// How often each id is held: open addressing with linear probing, at most
// half full, so that a set of many objects is one block to fill and free.
class IdCounts {
 public:
  // Sizes the table once before a bulk fill, so the increments that follow need no rehash: 100 ids
  // ask for 200 slots and get 256. Growing is the only thing done here; a smaller n leaves the
  // table as it is.
  void Reserve(size_t n) {
    if (2 * n > slots_.size()) Rehash(2 * n);
  }
  // A table that was never filled has no slots and a mask of 0, so probing it would read past the
  // empty vector; the emptiness test has to come first.
  bool Has(uint32_t id) const { return !slots_.empty() && slots_[Find(id)].count != 0; }
  void Increment(uint32_t id) {
    // Growth comes before the probe because Rehash moves the slots and would leave a reference
    // taken earlier dangling. With 16 slots the ninth id gives 2 * 9 = 18 > 16, and the table goes
    // to 32. The test does not look whether the id is already held, so a repeat at that point
    // grows the table too.
    if (2 * (used_ + 1) > slots_.size()) Rehash(2 * (used_ + 1));
    Slot& slot = slots_[Find(id)];
    if (slot.count == 0) {
      slot.id = id;
      ++used_;
    }
    ++slot.count;
  }
  // False when `id` is not held.
  bool Decrement(uint32_t id) {
    if (slots_.empty()) return false;
    size_t hole = Find(id);
    if (slots_[hole].count == 0) return false;
    // A repeated id keeps its slot until its last count is gone; only then must the probe chain be
    // repaired.
    if (--slots_[hole].count > 0) return true;
    // The ids after the hole that may not stay behind it move into it.
    for (size_t j = (hole + 1) & mask_; slots_[j].count != 0; j = (j + 1) & mask_) {
      // Both sides are distances back from j, taken around the end of the table by the mask. An
      // entry moves when its home lies at or before the hole, since Find would otherwise stop at
      // the hole and miss it. With 16 slots, hole 3 and j 5, an entry with home 3 gives 2 >= 2 and
      // moves, while one with home 4 gives 1 < 2 and stays.
      if (((j - Home(slots_[j].id)) & mask_) >= ((j - hole) & mask_)) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    // After the loop, hole is the last slot vacated, not necessarily the one the id was in.
    // Clearing it ends the probe chain there again.
    slots_[hole] = Slot();
    --used_;
    return true;
  }

 private:
  struct Slot {
    uint32_t id = 0;
    // Emptiness is told by the count and not by the id, so id 0 needs no special value.
    int32_t count = 0;  // 0: empty
  };
  // The multiplier is odd, so ids that differ in their low bits get different homes in a table
  // whose size is a power of two. In 16 slots the ids 1 to 8 land in slots 1 to 8, and in 32 slots
  // id 1 lands in slot 17.
  size_t Home(uint32_t id) const { return (static_cast<size_t>(id) * 2654435761u) & mask_; }
  // The slot holding `id`, else the empty one where it would go.
  size_t Find(uint32_t id) const {
    // Probing ends because at least half of the slots are empty. The table must have slots when
    // this is called, which Has, Increment and Decrement see to first.
    size_t i = Home(id);
    while (slots_[i].count != 0 && slots_[i].id != id) i = (i + 1) & mask_;
    return i;
  }
  void Rehash(size_t least) {
    // The capacity stays a power of two, because mask_ stands in for a modulo in Home and in the
    // probing steps.
    size_t capacity = 16;
    while (capacity < least) capacity *= 2;
    std::vector<Slot> old;
    // The entries are set aside and placed anew, since the mask changes and with it the home of an
    // id. used_ stays as it is, because the same ids are held afterwards.
    old.swap(slots_);
    slots_.assign(capacity, Slot());
    mask_ = capacity - 1;
    for (const Slot& slot : old)
      if (slot.count != 0) slots_[Find(slot.id)] = slot;
  }
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
};

// A selection set: its ids in the order taken, and how often each is held,
// so that a test of membership walks no ids.
struct Selection {
  // Both members must change together: ids gives the order and the index that SelectionItem reads,
  // held answers membership. An id that stands twice in ids has a count of 2 in held.
  std::vector<uint32_t> ids;
  IdCounts held;

  Selection() = default;
  explicit Selection(const std::vector<uint32_t>& from) : ids(from) {
    held.Reserve(ids.size());
    for (uint32_t id : ids) held.Increment(id);
  }
  bool Has(uint32_t id) const { return held.Has(id); }
  void Add(uint32_t id) {
    ids.push_back(id);
    held.Increment(id);
  }
  // Drops the first place of `id`; false when it is not held.
  bool Remove(uint32_t id) {
    // Unlike Has, this walks the ids, and the erase shifts the later ones down by one, so a caller
    // stepping by index sees the next entity at the same index. Of an id held twice one place is
    // left, and Has still answers true.
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) return false;
    ids.erase(it);
    held.Decrement(id);
    return true;
  }
};

// The state of the command line that outlasts a single call: pending input flags, the user's
// variables, the user coordinate system and the selections. The functions below reach it through
// L().
struct Line {
  // Bits for the next input call: 1 refuses an empty answer, 2 refuses zero, 4 refuses negative
  // numbers.
  int32_t flags = 0;
  std::string keywords;     // for the next input call
  std::string lastKeyword;  // the keyword typed last
  int errnoValue = 0;
  // Set by a typed ^C and by QdSetBreak; BreakRequested reports it once and clears it.
  bool breakSeen = false;
  int commands = 0, scripts = 0, extra = 0;
  // Variables a user sets.
  int cmddia = 1, cmdecho = 1, pickfirst = 1;
  double textsize = 2.5;
  // LUNITS is 1 for scientific or 2 for decimal text, AUNITS is 0 for degrees, 2 for grads or 3
  // for radians. The two precisions count decimals, 0 to 8. Callers of the unit functions get
  // these when they pass -1.
  int lunits = 2, luprec = 4, aunits = 0, auprec = 0;
  // The user system is a shift to this origin and a turn by ucsAngle, in radians, about the z
  // axis; ConvertPoint applies both.
  double ucsOrigin[3] = {0, 0, 0};
  double ucsAngle = 0;
  // Selection sets by number; numbers are never given twice.
  std::map<int32_t, Selection> sets;
  int32_t nextSet = 1;
  // The ids picked before a command. They may name entities erased since, so SelectionSelect
  // filters them when it reads them.
  std::vector<uint32_t> pickFirst;
  std::vector<uint32_t> previous;  // the last interactive selection
};

// Made at first use and not deleted, so code that runs while the process exits can still reach it.
Line& L() {
  static Line* l = new Line;
  return *l;
}

// Ctrl-C from the embedding program's signal handler.
std::atomic<bool> gInterrupt{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// This limits the sets alive at one time, not those ever made: freeing one makes room for another.
constexpr size_t kMaxSets = 128;
// The second word of a selection-set name, so that no entity name (second
// word 0) is ever taken for a set or a set for an entity.
constexpr int32_t kSetTag = 0x5353;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The keywords and flags of this input call; the next one starts afresh.
struct Ask {
  int32_t flags;
  std::string keywords;
  // Constructing an Ask is what uses up the pending flags and keywords, so an ask call makes one
  // before its first prompt and keeps it while it asks again. The retries then obey the same
  // rules, and nothing leaks into the next call.
  Ask() : flags(L().flags), keywords(L().keywords) {
    L().flags = 0;
    L().keywords.clear();
  }
};

void Show(const char* prompt, const std::string& shown) { QdOut(std::string(prompt ? prompt : "") + shown + "\n"); }

enum class Got { kLine, kStatus };

Got NextLine(const char* prompt, std::string& line, int32_t* status, bool secret);

// The next answer line at a prompt, refused while a dialog runs: the
// dialog holds the input, so a callback cannot ask the command line.
Got Next(const char* prompt, std::string& line, int32_t* status, bool secret = false) {
  // The refusal comes before any line is read, so queued answers and an injected status stay in
  // place for a later prompt.
  if (QdDialogDepth() > 0) {
    Show(prompt, "(refused: a dialog is open)");
    *status = kQdFailure;
    return Got::kStatus;
  }
  return NextLine(prompt, line, status, secret);
}

// The next answer line at a prompt (echoed), or a status: an injected one,
// a cancel (^C, the end of input). Over-long answers are asked again.
Got NextLine(const char* prompt, std::string& line, int32_t* status, bool secret) {
  // An injected status answers the prompt by itself: no line is taken from the input, and the
  // prompt is still shown so that the transcript has it.
  if (QdTakeInjectedStatus(status)) {
    Show(prompt, "");
    return Got::kStatus;
  }
  for (;;) {
    // The end of input counts as a cancel but, unlike ^C below, does not set breakSeen, so
    // BreakRequested does not report it.
    if (!QdNextAnswer(line, prompt ? prompt : "", secret)) {
      Show(prompt, "");
      QdNoteCancelled();
      *status = kQdCancelled;
      return Got::kStatus;
    }
    if (line == "^C") {
      Show(prompt, "^C");
      QdOut("*Cancel*\n");
      L().breakSeen = true;
      QdNoteCancelled();
      *status = kQdCancelled;
      return Got::kStatus;
    }
    // A secret is echoed as four stars whatever its length, so that the transcript gives away
    // neither the text nor its size. An empty answer is shown as empty.
    Show(prompt, secret && !line.empty() ? "****" : line);
    // The length is counted in bytes, since the line is UTF-8. The check comes after the echo, so
    // a refused answer appears in the transcript with the message below it.
    if (line.size() > kQdMaxAnswer) {
      QdOut("The answer is too long.\n");
      continue;
    }
    return Got::kLine;
  }
}

bool Copy(const std::string& text, char* out, int32_t size) {
  // size includes the closing zero: "abc" needs 4. Text that does not fit is refused whole and out
  // stays untouched. Sizes below 1 are turned away first, because a negative one would become huge
  // in the cast.
  if (size < 1 || text.size() + 1 > static_cast<size_t>(size)) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

std::string Trim(const std::string& s) {
  // Only blanks are cut, not tabs or other white space.
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The answer as a keyword of this call: kQdKeywordTyped, or 0.
int32_t AsKeyword(const Ask& a, const std::string& answer) {
  if (a.keywords.empty()) return 0;
  std::string k = QdMatchKeyword(a.keywords, answer);
  if (k.empty()) return 0;
  // Recorded here so that a module told kQdKeywordTyped can fetch the word through LastKeyword;
  // the number calls have no room to return it.
  L().lastKeyword = k;
  return kQdKeywordTyped;
}

// Flags 2 and 4 on a number: a message when refused.
bool NumberAllowed(const Ask& a, double v) {
  // The flags combine: 4 alone lets zero through, 2 alone lets negative numbers through, and 6
  // leaves only numbers above zero.
  if ((a.flags & 2) && v == 0) {
    QdOut("Value must be nonzero.\n");
    return false;
  }
  if ((a.flags & 4) && v < 0) {
    QdOut("Value must be positive.\n");
    return false;
  }
  return true;
}

bool EmptyRefused(const Ask& a, const std::string& line) {
  // The line is judged as typed, before trimming, so an answer made of blanks does not count as
  // empty here.
  if (!line.empty() || !(a.flags & 1)) return false;
  QdOut("An answer is required.\n");
  return true;
}

// The next answer that is not empty: false with *st a status, or kQdNone
// for an empty answer (asked again under flag 1).
bool Answer(const Ask& a, const char* prompt, std::string& line, int32_t* st) {
  for (;;) {
    if (Next(prompt, line, st) == Got::kStatus) return false;
    if (EmptyRefused(a, line)) continue;
    if (!line.empty()) return true;
    *st = kQdNone;
    return false;
  }
}

// Nothing is asked yet. The values replace those set before and wait for the next call that makes
// an Ask; a null keywords pointer means no keywords.
int32_t SetInputKeywords(int32_t flags, const char* keywords) {
  L().flags = flags;
  L().keywords = keywords ? keywords : "";
  return kQdNormal;
}

int32_t AskKeyword(const char* prompt, char* out, int32_t size) {
  if (!out) return kQdError;
  Ask a;
  // Without keywords no answer could ever match, so the call fails at once instead of asking
  // forever.
  if (Trim(a.keywords).empty()) return kQdError;
  std::string line;
  int32_t st;
  for (;;) {
    if (Next(prompt, line, &st) == Got::kStatus) return st;
    if (EmptyRefused(a, line)) continue;
    if (line.empty()) {
      if (size < 1) return kQdError;
      *out = 0;
      return kQdNone;
    }
    std::string k = QdMatchKeyword(a.keywords, line);
    if (k.empty()) {
      QdOut("Invalid option keyword.\n");
      continue;
    }
    // lastKeyword is set only after the copy has worked, so it does not name a keyword the caller
    // did not receive.
    if (!Copy(k, out, size)) {
      QdOut("The answer is too long.\n");
      continue;
    }
    L().lastKeyword = k;
    return kQdNormal;
  }
}

int32_t AskText(int32_t spaces, const char* prompt, char* out, int32_t size, int32_t secret) {
  if (!out) return kQdError;
  Ask a;
  std::string line;
  int32_t st;
  for (;;) {
    if (Next(prompt, line, &st, secret != 0) == Got::kStatus) return st;
    if (EmptyRefused(a, line)) continue;
    // The test covers blanks anywhere in the answer, leading and trailing ones too, since the line
    // is not trimmed here.
    if (!spaces && line.find(' ') != std::string::npos) {
      QdOut("The answer may not hold blanks.\n");
      continue;
    }
    if (!Copy(line, out, size)) {
      QdOut("The answer is too long.\n");
      continue;
    }
    return line.empty() ? kQdNone : kQdNormal;
  }
}

int32_t AskInteger(const char* prompt, int32_t* out) {
  if (!out) return kQdError;
  Ask a;
  std::string line;
  int32_t st;
  for (;;) {
    if (!Answer(a, prompt, line, &st)) return st;
    int64_t v;
    // The number is tried first and the keyword second, so a keyword that reads as an integer
    // cannot be chosen at this prompt.
    if (!QdParseInt(Trim(line), &v)) {
      if (int32_t k = AsKeyword(a, Trim(line))) return k;
      QdOut(a.keywords.empty() ? "Requires an integer value.\n" : "Requires an integer value or option keyword.\n");
      continue;
    }
    // The answer is parsed in 64 bits and then held to the range of a signed 16-bit integer: 40000
    // parses well but is refused here and asked for again.
    if (v < -32768 || v > 32767) {
      QdOut("Requires an integer between -32768 and 32767.\n");
      continue;
    }
    if (!NumberAllowed(a, static_cast<double>(v))) continue;
    *out = static_cast<int32_t>(v);
    return kQdNormal;
  }
}

int32_t AskPoint(const double* base, const char* prompt, double* out) {
  if (!out) return kQdError;
  (void)base;
  Ask a;
  std::string line;
  int32_t st;
  for (;;) {
    if (!Answer(a, prompt, line, &st)) return st;
    double p[3];
    // The parse goes into a local array, so a refused answer leaves the caller's point as it was.
    if (QdParsePoint(line, p)) {
      std::memcpy(out, p, sizeof p);
      return kQdNormal;
    }
    if (int32_t k = AsKeyword(a, Trim(line))) return k;
    QdOut(a.keywords.empty() ? "Invalid point.\n" : "Point or option keyword required.\n");
  }
}

// Distances and angles: a number in the user's units, or a point (from the
// base, or from a first point asked for when there is no base).
int32_t AskMeasure(const double* base, const char* prompt, double* out, bool angle) {
  if (!out) return kQdError;
  Ask a;
  std::string line;
  int32_t st;
  for (;;) {
    if (!Answer(a, prompt, line, &st)) return st;
    double v, p[3];
    // The text is tried as a number, then as a point, then as a keyword. Unit -1 takes the user's
    // own setting. An angle comes back in radians whatever unit it was typed in.
    bool number = angle ? QdHostTable()->angleFromText(Trim(line).c_str(), -1, &v) == kQdNormal
                        : QdHostTable()->distanceFromText(Trim(line).c_str(), -1, &v) == kQdNormal;
    if (!number && QdParsePoint(line, p)) {
      double from[3];
      if (base) {
        std::memcpy(from, base, sizeof from);
      } else {
        // With no base the point just typed becomes the first point and a second is asked for. If
        // that one does not parse, the continue starts over from the caller's own prompt.
        std::memcpy(from, p, sizeof from);
        std::string second;
        if (Next("Second point: ", second, &st) == Got::kStatus) return st;
        if (!QdParsePoint(second, p)) {
          QdOut("Invalid point.\n");
          continue;
        }
      }
      // From base 0,0,0 the answer 3,4 gives the distance 5, or as an angle atan2(4, 3), about
      // 0.927 radians. The distance includes z, the angle looks at x and y alone.
      v = angle ? QdHostTable()->angleOf(from, p) : std::hypot(p[0] - from[0], p[1] - from[1], p[2] - from[2]);
      number = true;
    }
    if (!number) {
      if (int32_t k = AsKeyword(a, Trim(line))) return k;
      QdOut(angle ? "Requires a valid angle or two points.\n" : "Requires a distance or two points.\n");
      continue;
    }
    // Only distances are held to flags 2 and 4; an angle of zero or below is accepted even when
    // they are set.
    if (!angle && !NumberAllowed(a, v)) continue;
    *out = v;
    return kQdNormal;
  }
}

int32_t AskDistance(const double* base, const char* prompt, double* out) { return AskMeasure(base, prompt, out, false); }
int32_t AskAngle(const double* base, const char* prompt, double* out) { return AskMeasure(base, prompt, out, true); }

// ---- nested picks -------------------------------------------------------------

using Matrix = std::array<std::array<double, 4>, 4>;

Matrix Identity() {
  Matrix m{};
  for (int i = 0; i < 4; ++i) m[i][i] = 1;
  return m;
}

// Points are columns to the right of the matrix, so the product applies b first and a second.
// PickInside relies on this: the outer insert stands on the left, the inner one on the right.
Matrix Product(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

// An insert's transformation: its position, rotation and scale.
Matrix InsertMatrix(const QdDbEntity* e) {
  double pos[3] = {0, 0, 0}, scale[3] = {1, 1, 1}, rot = 0;
  e->getPoint("position", pos);
  e->getPoint("scale", scale);
  e->getReal("rotation", &rot);
  double c = std::cos(rot), s = std::sin(rot);
  // Scale acts first, then rotation, then the shift in the last column. With scale 2, a rotation
  // of 90 degrees and position 10,0,0 the block point 1,0,0 goes to 2,0,0, then 0,2,0, then
  // 10,2,0.
  Matrix m = Identity();
  m[0][0] = c * scale[0];
  m[0][1] = -s * scale[1];
  m[1][0] = s * scale[0];
  m[1][1] = c * scale[1];
  m[2][2] = scale[2];
  m[0][3] = pos[0];
  m[1][3] = pos[1];
  m[2][3] = pos[2];
  return m;
}

bool IsInsert(const QdDbObject* o) { return o && !std::strcmp(o->className(), "QdDbBlockReference"); }

QdDbEntity* LiveEntity(QdDbDatabase* db, const std::string& handle) {
  uint64_t h;
  // The handle comes from typed text, so null covers several cases alike: no drawing, text that is
  // no handle, an unknown or erased object, and an object that is not an entity.
  if (!db || !QdParseHandle(handle, &h)) return nullptr;
  QdDbObject* o = db->object(db->idOfHandle(h));
  if (!o || o->erased() || !o->isEntity()) return nullptr;
  return static_cast<QdDbEntity*>(o);
}

// The drawing an insert's block content lies in (a reference's own).
QdDbDatabase* ContentDrawing(QdDbDatabase* db, const QdDbEntity* insert, uint32_t* block) {
  std::string name;
  if (!insert->getString("block", &name)) return nullptr;
  auto* rec = dynamic_cast<QdDbBlockRecord*>(db->object(db->blockId(name)));
  if (!rec) return nullptr;
  // An ordinary block lies in the same drawing and its record owns the entities. For a reference
  // the owner is the model space of another drawing, so the caller must look up the next handle in
  // the drawing returned here. block is written only on success.
  if (!rec->isReference()) {
    *block = rec->id();
    return db;
  }
  QdDbDatabase* ref = QdReferenceDrawing(rec->name());
  if (!ref) return nullptr;
  *block = ref->modelSpace();
  return ref;
}

// Reads a path such as #2A/#31@5,7: handles from the outermost entity inwards, then an optional
// pick point. Walking it gathers the inserts passed through and the product of their matrices,
// which takes coordinates of the innermost block to the drawing.
int32_t PickInside(const char* prompt, int32_t* name, double* point, double (*xform)[4], QdResBuf** containers) {
  if (!name) return kQdError;
  // Cleared before anything can fail, so a caller may release the chain after an error without
  // reading a stale pointer.
  if (containers) *containers = nullptr;
  Ask a;
  std::string line;
  int32_t st;
  auto missed = [](int e) {
    QdSetErrno(e);
    return kQdError;
  };
  for (;;) {
    if (Next(prompt, line, &st) == Got::kStatus) return st;
    line = Trim(line);
    // The error number tells the two failures apart for the module: 52 for an empty answer, 7 for
    // a path or point that does not resolve.
    if (line.empty()) return missed(52);
    if (line[0] != '#') {
      if (int32_t k = AsKeyword(a, line)) return k;
      QdOut(a.keywords.empty() ? "Select an object by #handle.\n" : "Invalid option keyword.\n");
      continue;
    }
    break;
  }
  std::string path = line, at;
  if (size_t p = path.find('@'); p != std::string::npos) {
    at = path.substr(p + 1);
    path = path.substr(0, p);
  }
  double pick[3] = {0, 0, 0};
  if (!at.empty() && !QdParsePoint(at, pick)) return missed(7);
  QdDbDatabase* db = QdCurrentDrawing();
  Matrix m = Identity();
  std::vector<const QdDbEntity*> holders;  // outer first
  const QdDbEntity* picked = nullptr;
  size_t from = 0;
  // The test is <= so that a path ending in a slash takes one more turn, finds an empty part and
  // is refused, instead of passing as the entity before the slash.
  while (from <= path.size()) {
    size_t slash = path.find('/', from);
    std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (part.empty() || part[0] != '#') return missed(7);
    QdDbEntity* e = nullptr;
    if (!picked) {
      // What a pick reaches first: an entity of the model space or one of
      // its subentities.
      e = LiveEntity(db, part.substr(1));
      QdDbObject* owner = e ? db->object(e->ownerId()) : nullptr;
      if (!e || (e->ownerId() != db->modelSpace() && !(owner && owner->isEntity()))) return missed(7);
    } else if ((e = LiveEntity(db, part.substr(1))) && e->ownerId() == picked->id()) {
      // A subentity (an attribute, a vertex) of the entity before.
    } else {
      // An entity of the block the entity before inserts.
      uint32_t block = 0;
      QdDbDatabase* inner = IsInsert(picked) ? ContentDrawing(db, picked, &block) : nullptr;
      e = inner ? LiveEntity(inner, part.substr(1)) : nullptr;
      if (!e || e->ownerId() != block) return missed(7);
      // Only a step into a block's content adds a holder and a matrix. The step to a subentity
      // above changes neither, as it stays in the same drawing and the same coordinates.
      holders.push_back(picked);
      m = Product(m, InsertMatrix(picked));
      db = inner;
    }
    picked = e;
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  // picked is set here, because the first turn of the loop either returns or stores an entity.
  int32_t n[2] = {static_cast<int32_t>(picked->id()), 0};
  QdResBuf* chain = nullptr;
  for (const QdDbEntity* h : holders) {  // innermost ends up first
    int32_t hn[2] = {static_cast<int32_t>(h->id()), 0};
    QdResBuf* e = QdOneElement(kQdRtEntityName, hn);
    if (!e) {
      if (chain) QdReleaseChain(chain);
      return kQdFailure;
    }
    // Each element goes in front of the chain, so holders A (outer) and B come out as B, then A.
    // The outputs are written only after the chain is complete; if an element cannot be made, the
    // part built so far is released.
    e->next = chain;
    chain = e;
  }
  std::memcpy(name, n, sizeof n);
  if (point) std::memcpy(point, pick, sizeof pick);
  if (xform)
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) xform[i][j] = m[i][j];
  // The chain now belongs to the caller, who has to release it. With nowhere to hand it, it is
  // released here.
  if (containers) *containers = chain;
  else if (chain) QdReleaseChain(chain);
  return kQdNormal;
}

int32_t LastKeyword(char* out, int32_t size) {
  if (!out || L().lastKeyword.empty()) return kQdError;
  return Copy(L().lastKeyword, out, size) ? kQdNormal : kQdError;
}

// ---- units --------------------------------------------------------------------

std::string Fixed(double v, int prec, const char* conv) {
  char fmt[8];
  // The format is put together at run time: conv "f" gives %.*f, with prec as the argument for the
  // star.
  std::snprintf(fmt, sizeof fmt, "%%.*%s", conv);
  char buf[512];
  // 512 bytes hold the longest result of the callers, which limit prec to 8: a sign, 309 digits,
  // the point and 8 decimals.
  std::snprintf(buf, sizeof buf, fmt, prec, v);
  return buf;
}

constexpr double kPi = 3.14159265358979323846;

int32_t DistanceText(double v, int32_t units, int32_t prec, char* out, int32_t size) {
  if (!out || !std::isfinite(v)) return kQdError;
  if (units == -1) units = L().lunits;
  if (prec == -1) prec = L().luprec;
  if ((units != 1 && units != 2) || prec < 0 || prec > 8) return kQdError;
  // Unit 1 prints 1234.5 with two decimals as 1.23E+03, unit 2 as 1234.50.
  return Copy(Fixed(v, prec, units == 1 ? "E" : "f"), out, size) ? kQdNormal : kQdError;
}

int32_t AngleText(double v, int32_t units, int32_t prec, char* out, int32_t size) {
  if (!out || !std::isfinite(v)) return kQdError;
  if (units == -1) units = L().aunits;
  if (prec == -1) prec = L().auprec;
  if ((units != 0 && units != 2 && units != 3) || prec < 0 || prec > 8) return kQdError;
  // v is in radians. With no decimals a right angle prints as 90 in unit 0 and 100g in unit 2;
  // with two decimals it is 1.57r in unit 3. The letters are those AngleFromText understands.
  std::string t = units == 0 ? Fixed(v * 180 / kPi, prec, "f")
                  : units == 2 ? Fixed(v * 200 / kPi, prec, "f") + "g"
                               : Fixed(v, prec, "f") + "r";
  return Copy(t, out, size) ? kQdNormal : kQdError;
}

int32_t DistanceFromText(const char* text, int32_t units, double* out) {
  if (!text || !out) return kQdError;
  if (units == -1) units = L().lunits;
  if (units != 1 && units != 2) return kQdError;
  double v;
  if (!QdParseReal(Trim(text), &v)) return kQdError;
  *out = v;
  return kQdNormal;
}

int32_t AngleFromText(const char* text, int32_t units, double* out) {
  if (!text || !out) return kQdError;
  if (units == -1) units = L().aunits;
  std::string t = Trim(text);
  // A unit letter names the unit of this text.
  if (!t.empty()) {
    char u = static_cast<char>(std::tolower(static_cast<unsigned char>(t.back())));
    if (u == 'd' || u == 'g' || u == 'r') {
      // The letter outranks the units argument as well as AUNITS, so 100g is a right angle even
      // for a caller who passes degrees. It is removed before the number is parsed.
      units = u == 'd' ? 0 : u == 'g' ? 2 : 3;
      t.pop_back();
    }
  }
  double v;
  if ((units != 0 && units != 2 && units != 3) || !QdParseReal(t, &v)) return kQdError;
  *out = units == 0 ? v * kPi / 180 : units == 2 ? v * kPi / 200 : v;
  return kQdNormal;
}

int32_t BreakRequested() {
  bool b = L().breakSeen;
  L().breakSeen = false;
  // The interrupt is taken even when breakSeen was already set. Otherwise it would stay behind and
  // be reported as a second break on the next call.
  if (QdEmbedTakeInterrupt()) b = true;
  return b ? 1 : 0;
}

int32_t IsBlankChar(int32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// ---- selection sets -----------------------------------------------------------

Selection* SetOf(const int32_t* name) {
  // The tag is checked before the lookup, so an entity name whose first word happens to equal a
  // set number is not taken for that set. The pointer returned holds until the set is erased;
  // adding other sets does not move it.
  if (!name || name[1] != kSetTag) return nullptr;
  auto it = L().sets.find(name[0]);
  return it == L().sets.end() ? nullptr : &it->second;
}

// The id of a live entity of an entity name the host gave, or 0.
uint32_t EntityOf(const int32_t* name) {
  // The second word must be 0, which keeps set names out. Erasure is not tested here: EraseEntity
  // needs to reach an erased entity to bring it back, and callers that want only unerased ones
  // check for themselves.
  if (!name || name[1] != 0 || name[0] <= 0) return 0;
  QdDbObject* o = QdObjectById(static_cast<uint32_t>(name[0]));
  return o && o->isEntity() ? o->id() : 0;
}

int32_t SelectionSelect(const char* mode, const double*, const double*, const QdResBuf* filter, int32_t* out) {
  // Filters are not supported and are refused rather than ignored, so a module does not get a
  // wider selection than it asked for. A null mode asks the user; "I" takes the pick-first set.
  if (!out || filter) return kQdError;
  if (!mode) return QdSelectInteractively(out);
  if (std::strcmp(mode, "I") != 0) return kQdError;
  std::vector<uint32_t> ids;
  for (uint32_t id : L().pickFirst)
    if (QdDbObject* o = QdObjectById(id); o && !o->erased()) ids.push_back(id);
  // When every pick-first entity has been erased since, the call fails just as if nothing had been
  // picked.
  if (ids.empty()) return kQdError;
  return QdNewSelection(ids, out) ? kQdNormal : kQdError;
}

int32_t SelectionLength(const int32_t* set, int32_t* out) {
  auto* s = SetOf(set);
  if (!s || !out) return kQdError;
  *out = static_cast<int32_t>(s->ids.size());
  return kQdNormal;
}

int32_t SelectionItem(const int32_t* set, int32_t index, int32_t* name) {
  auto* s = SetOf(set);
  if (!s || !name || index < 0 || static_cast<size_t>(index) >= s->ids.size()) return kQdError;
  name[0] = static_cast<int32_t>(s->ids[static_cast<size_t>(index)]);
  name[1] = 0;
  return kQdNormal;
}

int32_t SelectionContains(const int32_t* set, const int32_t* ent) {
  auto* s = SetOf(set);
  uint32_t id = EntityOf(ent);
  if (!s || !id) return kQdError;
  // An entity outside the set and an invalid name both answer kQdError; the caller cannot tell
  // them apart.
  return s->Has(id) ? kQdNormal : kQdError;
}

int32_t SelectionAdd(const int32_t* ent, const int32_t* set, int32_t* out) {
  // A null entity is allowed and adds nothing, which is how an empty set is made. A name that is
  // given but does not resolve is an error, so the two must be kept apart.
  uint32_t id = ent ? EntityOf(ent) : 0;
  if (ent && !id) return kQdError;
  if (!set) {
    if (!out) return kQdError;
    return QdNewSelection(id ? std::vector<uint32_t>{id} : std::vector<uint32_t>{}, out) ? kQdNormal : kQdError;
  }
  auto* s = SetOf(set);
  if (!s) return kQdError;
  // The membership test keeps an entity from standing in the set twice; adding it again still
  // succeeds and changes nothing.
  if (id && !s->Has(id)) s->Add(id);
  if (out && out != set) {
    out[0] = set[0];
    out[1] = set[1];
  }
  return kQdNormal;
}

int32_t SelectionRemove(const int32_t* ent, const int32_t* set) {
  auto* s = SetOf(set);
  uint32_t id = EntityOf(ent);
  if (!s || !id) return kQdError;
  return s->Remove(id) ? kQdNormal : kQdError;
}

int32_t SelectionFree(const int32_t* set) {
  if (!SetOf(set)) return kQdError;
  // The number is not given out again, so a name the module kept is refused by SetOf from now on
  // instead of reaching a newer set.
  L().sets.erase(set[0]);
  return kQdNormal;
}

std::string Handles(const std::vector<uint32_t>& ids) {
  std::string r;
  // A guess of eight characters for each id, to save regrowing on large sets; longer handles still
  // fit, as the string grows.
  r.reserve(ids.size() * 8);
  for (uint32_t id : ids)
    if (QdDbObject* o = QdObjectById(id)) r.append(" #").append(QdHandleText(o->handle()));
  return r;
}

int32_t SetPreselection(const int32_t* set) {
  if (!set) {
    QdSetPickFirst({});
    return kQdNormal;
  }
  auto* s = SetOf(set);
  if (!s) return kQdError;
  // The ids are copied, so freeing or changing the set afterwards leaves the pick-first selection
  // alone.
  QdSetPickFirst(s->ids);
  return kQdNormal;
}

// ---- entities by name -----------------------------------------------------------

int32_t EraseEntity(const int32_t* name) {
  uint32_t id = EntityOf(name);
  QdDbObject* o = QdObjectById(id);
  if (!o || !o->drawing()) return kQdError;
  QdDbObject* w = nullptr;
  if (o->drawing()->open(&w, id, kQdForWrite, true) != kQdOk) return kQdError;
  // The state is flipped rather than set: calling this twice on one entity erases it and brings it
  // back. That is also why the object is opened with the flag that admits erased ones.
  int32_t st = w->setErased(!w->erased());
  w->close();
  return st == kQdOk ? kQdNormal : kQdError;
}

int32_t HighlightEntity(const int32_t* name, int32_t mode) {
  auto* e = dynamic_cast<QdDbEntity*>(QdObjectById(EntityOf(name)));
  // Mode 3 turns the highlight on and mode 4 turns it off; other modes are refused before anything
  // changes.
  if (!e || e->erased() || (mode != 3 && mode != 4)) return kQdError;
  e->highlighted = mode == 3;
  QdOut(std::string(mode == 3 ? "highlighted #" : "unhighlighted #") + QdHandleText(e->handle()) + "\n");
  QdTraceWrite(e, "display update");
  return kQdNormal;
}

int32_t RefreshEntity(const int32_t* name) {
  auto* e = dynamic_cast<QdDbEntity*>(QdObjectById(EntityOf(name)));
  if (!e || e->erased()) return kQdError;
  QdTraceWrite(e, "display update");
  return kQdNormal;
}

// ---- geometry -------------------------------------------------------------------

int32_t ConvertPoint(const double* pt, int32_t from, int32_t to, int32_t displacement, double* out) {
  if (!pt || !out || from < 0 || from > 2 || to < 0 || to > 2) return kQdError;
  double p[3] = {pt[0], pt[1], pt[2]};
  const double* o = L().ucsOrigin;
  double a = L().ucsAngle;
  // Code 0 is the world system, and 1 and 2 are both treated as the user's, so going between 1 and
  // 2 returns the point unchanged.
  bool fromUser = from != 0, toUser = to != 0;
  if (fromUser && !toUser) {
    // User to world turns first and shifts second. With origin 10,0,0 and a turn of 90 degrees,
    // 1,0,0 becomes 0,1,0 and then 10,1,0. A displacement is a direction, so it is turned but not
    // shifted.
    double x = p[0] * std::cos(a) - p[1] * std::sin(a), y = p[0] * std::sin(a) + p[1] * std::cos(a);
    p[0] = x + (displacement ? 0 : o[0]);
    p[1] = y + (displacement ? 0 : o[1]);
    p[2] = p[2] + (displacement ? 0 : o[2]);
  } else if (!fromUser && toUser) {
    // World to user undoes the steps in reverse order, shift before turn: 10,1,0 becomes 0,1,0 and
    // then 1,0,0 again.
    double x = p[0] - (displacement ? 0 : o[0]), y = p[1] - (displacement ? 0 : o[1]);
    p[2] = p[2] - (displacement ? 0 : o[2]);
    p[0] = x * std::cos(a) + y * std::sin(a);
    p[1] = -x * std::sin(a) + y * std::cos(a);
  }
  std::memcpy(out, p, sizeof p);
  return kQdNormal;
}

double AngleOf(const double* p1, const double* p2) {
  if (!p1 || !p2) return 0;
  double a = std::atan2(p2[1] - p1[1], p2[0] - p1[0]);
  // atan2 answers from -pi to pi, and negative results are moved up by a full turn: straight down
  // is -pi/2 and comes back as 3*pi/2. z plays no part.
  return a < 0 ? a + 2 * kPi : a;
}

int32_t PointAt(const double* p, double angle, double distance, double* out) {
  if (!p || !out || !std::isfinite(angle) || !std::isfinite(distance)) return kQdError;
  // The result is built in a local array, so p and out may be the same point. z is carried over
  // unchanged.
  double r[3] = {p[0] + distance * std::cos(angle), p[1] + distance * std::sin(angle), p[2]};
  std::memcpy(out, r, sizeof r);
  return kQdNormal;
}

}  // namespace

// x,y or x,y,z.
bool QdParsePoint(const std::string& text, double* out) {
  double p[3] = {0, 0, 0};
  size_t at = 0;
  for (int n = 0; n < 3; ++n) {
    size_t comma = text.find(',', at);
    std::string part = Trim(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (!QdParseReal(part, &p[n])) return false;
    if (comma == std::string::npos) {
      // A lone number is not a point. "1,2" is accepted with z 0, and "1,2,3,4" leaves the loop at
      // its third comma and is refused. out is written only on success.
      if (n == 0) return false;
      std::memcpy(out, p, sizeof p);
      return true;
    }
    at = comma + 1;
  }
  return false;
}

// Capitals in the list mark the short form. For LAyer the answers la, lay and layer match in any
// case, while l does not. A keyword without capitals must be typed in full. The first match in
// list order wins and is returned as the list spells it.
std::string QdMatchKeyword(const std::string& list, const std::string& answer) {
  std::string a = Upper(Trim(answer));
  if (a.empty()) return "";
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && list[i] == ' ') ++i;
    size_t e = list.find(' ', i);
    std::string k = list.substr(i, e == std::string::npos ? std::string::npos : e - i);
    i = e == std::string::npos ? list.size() : e;
    if (k.empty()) continue;
    std::string caps;
    size_t last = std::string::npos;
    for (size_t j = 0; j < k.size(); ++j)
      if (std::isupper(static_cast<unsigned char>(k[j]))) {
        caps += k[j];
        last = j;
      }
    std::string uk = Upper(k);
    // A prefix must reach at least the last capital: for eXit, x matches as the capitals and ex as
    // a prefix, but e alone is too short.
    size_t need = last == std::string::npos ? k.size() : last + 1;
    if ((!caps.empty() && a == caps) || (a.size() >= need && uk.compare(0, a.size(), a) == 0 && a.size() <= uk.size()))
      return k;
  }
  return "";
}

bool QdNewSelection(const std::vector<uint32_t>& ids, int32_t* name) {
  // Checked before a number is used up; the module finds 98 in ERRNO when the limit was the
  // reason.
  if (L().sets.size() >= kMaxSets) {
    QdSetErrno(98);
    return false;
  }
  int32_t n = L().nextSet++;
  L().sets[n] = Selection(ids);
  name[0] = n;
  name[1] = kSetTag;
  return true;
}

void QdSetPickFirst(const std::vector<uint32_t>& ids) {
  L().pickFirst = ids;
  QdOut("pick-first:" + (ids.empty() ? std::string(" none") : Handles(ids)) + "\n");
}

std::vector<int32_t> QdLiveSelections() {
  std::vector<int32_t> r;
  // The map is ordered by number, so the sets come oldest first.
  for (auto& [n, set] : L().sets) r.push_back(n);
  return r;
}

void QdForgetSelections() {
  // nextSet is left alone on purpose of the numbering rule: names handed out earlier must not
  // match sets made later.
  L().sets.clear();
  L().pickFirst.clear();
  L().previous.clear();
}

// Gathers lines until an empty one ends the selection, keeping the ids in the order first taken. A
// cancel on any line returns its status and makes no set.
int32_t QdSelectInteractively(int32_t* out) {
  std::vector<uint32_t> ids;
  std::unordered_set<uint32_t> taken;
  QdDbDatabase* db = QdCurrentDrawing();
  std::string line;
  int32_t st;
  for (;;) {
    if (Next("Select objects: ", line, &st) == Got::kStatus) return st;
    line = Trim(line);
    if (line.empty()) break;
    size_t found = 0;
    auto take = [&](uint32_t id) {
      // found counts matches, not new ids: naming one entity twice on a line reports 2 found but
      // adds it once.
      ++found;
      if (taken.insert(id).second) ids.push_back(id);
    };
    size_t i = 0;
    while (i < line.size()) {
      size_t e = line.find(' ', i);
      std::string w = line.substr(i, e == std::string::npos ? std::string::npos : e - i);
      i = e == std::string::npos ? line.size() : e + 1;
      if (w.empty()) continue;
      if (QdSameName(w, "all")) {
        if (db)
          for (QdDbObject* o : db->objects())
            if (!o->erased() && o->isEntity() && o->ownerId() == db->modelSpace()) take(o->id());
      } else if (QdSameName(w, "previous")) {
        // The last selection is filtered for entities erased since then, as the ids were stored
        // without regard to later changes.
        for (uint32_t id : L().previous)
          if (QdDbObject* o = QdObjectById(id); o && !o->erased()) take(id);
      } else if (QdDbEntity* ent = w[0] == '#' ? LiveEntity(db, w.substr(1)) : nullptr;
                 ent && ent->ownerId() == db->modelSpace()) {
        // Only what lies in the model space can be selected there.
        take(ent->id());
      } else {
        QdOut("no object " + w + "\n");
      }
    }
    QdOut(std::to_string(found) + " found\n");
  }
  if (ids.empty()) return kQdError;
  // previous is replaced only once the set exists, so a cancelled, empty or refused selection
  // keeps the earlier one available.
  if (!QdNewSelection(ids, out)) return kQdError;
  L().previous = ids;
  return kQdNormal;
}

// ---- variables ------------------------------------------------------------------

QdResBuf* QdVariableChain(const std::string& n) {
  Line& l = L();
  QdDbDatabase* db = QdCurrentDrawing();
  // CMDACTIVE is a set of bits: 1 for a running command, 4 for a script, 8 for an open dialog, and
  // whatever extra adds. A command run from a script gives 1 | 4 = 5.
  int active = (l.commands > 0 ? 1 : 0) | (l.scripts > 0 ? 4 : 0) | (QdDialogDepth() > 0 ? 8 : 0) | l.extra;
  if (n == "CMDACTIVE") return QdOneElement(kQdRtShort, active);
  if (n == "CMDDIA") return QdOneElement(kQdRtShort, l.cmddia);
  if (n == "CMDECHO") return QdOneElement(kQdRtShort, l.cmdecho);
  if (n == "PICKFIRST") return QdOneElement(kQdRtShort, l.pickfirst);
  // 1 stands for paper space; the answer is 2 otherwise, also when no drawing is open.
  if (n == "CVPORT") return QdOneElement(kQdRtShort, db && db->setting("space") == "paper" ? 1 : 2);
  if (n == "ERRNO") return QdOneElement(kQdRtShort, l.errnoValue);
  if (n == "TEXTSIZE") return QdOneElement(kQdRtReal, l.textsize);
  if (n == "LUNITS") return QdOneElement(kQdRtShort, l.lunits);
  if (n == "LUPREC") return QdOneElement(kQdRtShort, l.luprec);
  if (n == "AUNITS") return QdOneElement(kQdRtShort, l.aunits);
  if (n == "AUPREC") return QdOneElement(kQdRtShort, l.auprec);
  return nullptr;
}

// Answers an empty string on success and a message on refusal. With apply false the same checks
// run but nothing is stored, so a value can be tested beforehand.
std::string QdSetVariable(const std::string& n, const std::string& text, bool apply) {
  Line& l = L();
  if (n == "CMDACTIVE" || n == "CMDNAMES") return n + " is read-only";
  int64_t v = 0;
  double r = 0;
  bool isInt = QdParseInt(text, &v);
  auto in = [&](int64_t lo, int64_t hi, int* to) {
    // isInt is tested first because v is 0 when the text did not parse, and 0 would pass as valid
    // for several variables.
    if (!isInt || v < lo || v > hi) return n + " takes " + std::to_string(lo) + " to " + std::to_string(hi);
    if (apply) *to = static_cast<int>(v);
    return std::string();
  };
  if (n == "CMDDIA") return in(0, 1, &l.cmddia);
  if (n == "CMDECHO") return in(0, 1, &l.cmdecho);
  if (n == "PICKFIRST") return in(0, 1, &l.pickfirst);
  if (n == "ERRNO") return in(0, 32767, &l.errnoValue);
  if (n == "LUNITS") return in(1, 2, &l.lunits);
  if (n == "LUPREC") return in(0, 8, &l.luprec);
  if (n == "AUPREC") return in(0, 8, &l.auprec);
  if (n == "AUNITS") {
    if (!isInt || (v != 0 && v != 2 && v != 3)) return "AUNITS takes 0, 2 or 3";
    if (apply) l.aunits = static_cast<int>(v);
    return "";
  }
  if (n == "TEXTSIZE") {
    if (!QdParseReal(text, &r) || r <= 0) return "TEXTSIZE takes a positive number";
    if (apply) l.textsize = r;
    return "";
  }
  if (n == "CVPORT") {
    QdDbDatabase* db = QdCurrentDrawing();
    if (!isInt || (v != 1 && v != 2)) return "CVPORT takes 1 or 2";
    if (!db) return "no drawing is open";
    // This variable lives in the drawing's settings and not in Line, so it goes with the drawing
    // and cannot be set without one.
    if (apply) db->setSetting("space", v == 1 ? "paper" : "model");
    return "";
  }
  return "no variable " + n;
}

int32_t QdPromptLine(const char* prompt, std::string& line, bool secret) {
  int32_t st = kQdNormal;
  // Goes straight to NextLine and so past the dialog check in Next: this prompt is answered even
  // while a dialog is open.
  return NextLine(prompt, line, &st, secret) == Got::kLine ? kQdNormal : st;
}

// A signal handler may do very little, so this is a single lock-free store; the work waits until
// the flag is taken.
void QdEmbedInterrupt() { gInterrupt.store(true); }
// Reading and clearing are one atomic step, so a Ctrl-C that arrives between them is not lost.
bool QdEmbedTakeInterrupt() { return gInterrupt.exchange(false); }

void QdSetErrno(int v) { L().errnoValue = v; }
void QdSetBreak() { L().breakSeen = true; }
// The values replace the old ones rather than add to them, so the caller passes full counts. They
// feed the bits of CMDACTIVE.
void QdSetActivity(int commands, int scripts, int extraBits) {
  L().commands = commands;
  L().scripts = scripts;
  L().extra = extraBits;
}
int QdCommandDepth() { return L().commands; }
int QdScriptDepth() { return L().scripts; }
int QdExtraActivity() { return L().extra; }
void QdSetUcs(const double* origin, double angle) {
  // sizeof covers the whole array, so origin must point to three doubles. angle is in radians.
  std::memcpy(L().ucsOrigin, origin, sizeof L().ucsOrigin);
  L().ucsAngle = angle;
}

// The functions above have internal linkage, so modules reach them through these pointers.
// AskMeasure also calls angleFromText, distanceFromText and angleOf through the host table, so
// those entries must be filled before a distance or angle is asked for.
void QdFillInputTable(QdHostFuncs& t) {
  t.setInputKeywords = SetInputKeywords;
  t.askKeyword = AskKeyword;
  t.askText = AskText;
  t.askInteger = AskInteger;
  t.askPoint = AskPoint;
  t.askDistance = AskDistance;
  t.askAngle = AskAngle;
  t.pickInside = PickInside;
  t.lastKeyword = LastKeyword;
  t.distanceText = DistanceText;
  t.angleText = AngleText;
  t.distanceFromText = DistanceFromText;
  t.angleFromText = AngleFromText;
  t.breakRequested = BreakRequested;
  t.isBlankChar = IsBlankChar;
  t.selectionSelect = SelectionSelect;
  t.selectionLength = SelectionLength;
  t.selectionItem = SelectionItem;
  t.selectionContains = SelectionContains;
  t.selectionAdd = SelectionAdd;
  t.selectionRemove = SelectionRemove;
  t.selectionFree = SelectionFree;
  t.setPreselection = SetPreselection;
  t.eraseEntity = EraseEntity;
  t.highlightEntity = HighlightEntity;
  t.refreshEntity = RefreshEntity;
  t.convertPoint = ConvertPoint;
  t.angleOf = AngleOf;
  t.pointAt = PointAt;
}
