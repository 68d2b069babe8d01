// The probe module of the host tests: registers a class, commands and
// functions, and logs each message, so scripts see what the host sends.
// Its dialogs (probe.kdl) log every tile callback; the edit tile CMD runs
// the dialog call typed into it.
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/include/qdhost.h"

namespace {

// Filled in by _SetqdrxPtp and used below without a null check. The table therefore has to arrive
// before the first qdrxEntryPoint message, because that function prints through H before it looks
// at the message.
const QdHostFuncs* H = nullptr;

// An object of the module's own class, kept in the named-object
// dictionary under "PROBE".
class ProbeThing : public QdDbObject {
 public:
  const char* className() const override { return "Probe_Thing"; }
  // The field names and kinds written here are the ones readFields asks for. Change both together,
  // or a stored object no longer reads back.
  void writeFields(QdFields& out) const override {
    out.putString("label", label);
    out.putInt("count", count);
  }
  // Either field missing makes the whole read fail with kQdError. The count goes through a local,
  // so the member changes only after both reads succeed, while the label is read straight into its
  // member.
  int32_t readFields(const QdFields& in) override {
    int64_t c;
    if (!in.getString("label", &label) || !in.getInt("count", &c)) return kQdError;
    count = c;
    return kQdOk;
  }
  std::string label;
  int64_t count = 0;
};

// The factory handed to createClassRecord at load. The new object has an empty label and a count
// of 0 until readFields or a command fills it.
QdRxObject* MakeThing() { return new ProbeThing; }

// Reactors of every kind, logging what they hear while `listening`.
bool listening = false, tryWrite = false;

// Upper-case hexadecimal after a number sign: handle 0x2F gives "#2F", a null object gives "#0".
// The 24 bytes leave room for the sixteen digits of a 64-bit long.
std::string Handle(const QdDbObject* o) {
  char b[24];
  std::snprintf(b, sizeof b, "#%lX", o ? static_cast<unsigned long>(o->handle()) : 0UL);
  return b;
}

// The switch is tested here and not in the reactors, so they build their text even while listening
// is off. The text is passed as an argument and never as the format, so a percent sign in a file
// or command name prints as it is.
void Log(const std::string& what) {
  if (listening) H->printFormatted("probe: %s\n", what.c_str());
}

// The number in each line identifies the callback; lines such as 13 and 14 carry nothing else to
// tell them apart. The numbers have gaps (no 25, 31, 34, 37, 38 or 40), so a new line must not
// simply take the next position in the list.
class ProbeEditorReactor : public QdEditorReactor {
 public:
  void commandBegins(const char* n) override { Log(std::string("editor 7 ") + n); }
  void commandDone(const char* n) override { Log(std::string("editor 8 ") + n); }
  void commandCancelled(const char* n) override { Log(std::string("editor 9 ") + n); }
  void commandFailed(const char* n) override { Log(std::string("editor 10 ") + n); }
  void expressionBegins(const char* t) override { Log(std::string("editor 11 ") + t); }
  void expressionDone(const char* t) override { Log(std::string("editor 12 ") + t); }
  void drawingClosing(QdDbDatabase*) override { Log("editor 13"); }
  void currentDrawingChanging(QdDbDatabase*) override { Log("editor 14"); }
  void drawingMade(QdDbDatabase*) override { Log("editor 15"); }
  void drawingOpened(QdDbDatabase*, const char* f) override { Log(std::string("editor 16 ") + f); }
  void saveBegins(QdDbDatabase*, const char* f) override { Log(std::string("editor 17 ") + f); }
  void saveDone(QdDbDatabase*, const char* f) override { Log(std::string("editor 18 ") + f); }
  void variableChanging(const char* n) override { Log(std::string("editor 19 ") + n); }
  void variableChanged(const char* n) override { Log(std::string("editor 20 ") + n); }
  void undoBegins() override { Log("editor 21"); }
  void undoDone() override { Log("editor 22"); }
  void insertBegins(QdDbDatabase*, const char*, QdDbDatabase*) override { Log("editor 23"); }
  void insertBlockBegins(QdDbDatabase*, const char* b, QdDbDatabase*) override { Log(std::string("editor 24 ") + b); }
  void insertAborted(QdDbDatabase*) override { Log("editor 26"); }
  void insertDone(QdDbDatabase*) override { Log("editor 27"); }
  void copyBegins(QdDbDatabase*, QdDbDatabase*) override { Log("editor 28"); }
  void copyBlockBegins(QdDbDatabase*, QdDbDatabase*, uint32_t) override { Log("editor 29"); }
  // Only the number of copied ids is logged, not the ids: three of them give "editor 30 3".
  void copySetBegins(QdDbDatabase*, QdDbDatabase*, const uint32_t*, int32_t n) override {
    Log("editor 30 " + std::to_string(n));
  }
  void copyAborted(QdDbDatabase*) override { Log("editor 32"); }
  void copyDone(QdDbDatabase*) override { Log("editor 33"); }
  void bindBegins(QdDbDatabase*, QdDbDatabase*, const char* n) override { Log(std::string("editor 35 ") + n); }
  void bindDone(QdDbDatabase*) override { Log("editor 36"); }
  void attachBegins(QdDbDatabase*, const char* p, QdDbDatabase* ref) override {
    Log(std::string("editor 39 ") + p);
    // The result is printed directly and not through Log, so PROBETRYWRITE shows it even when
    // listening is off. The reference's database may be null and is tested before its model space
    // is asked for.
    if (tryWrite && ref) {
      // A reference's drawing is read-only.
      QdDbObject* o = nullptr;
      H->printFormatted("probe: write open in the reference: %d\n",
                        H->openById(&o, ref->modelSpace(), kQdForWrite, false));
      // The pointer starts as null, so this closes an object only if the host handed one out.
      // Without it an open that did succeed would leave the object open for writing.
      if (o) o->close();
    }
  }
  void attachAborted(QdDbDatabase*) override { Log("editor 41"); }
  void attachDone(QdDbDatabase*) override { Log("editor 42"); }
  void reloadBegins(QdDbDatabase*, const char* n) override { Log(std::string("editor 43 ") + n); }
  void reloaded(QdDbDatabase*, const char* n) override { Log(std::string("editor 44 ") + n); }
};

// Keeps no state of its own: each callback names its object by handle, so one instance can serve
// every object of every drawing. The reactor that PROBEFORGET attaches is of this class too and
// logs identical lines.
class ProbeObjectReactor : public QdDbObjectReactor {
 public:
  void cancelled(QdDbObject* o) override { Log("object 7 " + Handle(o)); }
  void copied(QdDbObject* o, QdDbObject* c) override { Log("object 8 " + Handle(o) + " to " + Handle(c)); }
  void erased(QdDbObject* o, bool f) override { Log("object 9 " + Handle(o) + (f ? " 1" : " 0")); }
  void deleted(QdDbObject* o) override { Log("object 10 " + Handle(o)); }
  void openedForChange(QdDbObject* o) override { Log("object 11 " + Handle(o)); }
  // The open is tried from inside the notification, which is the moment under test; after the
  // callback returns the same call would prove nothing. As in attachBegins, the answer is printed
  // whether or not the probe is listening.
  void changed(QdDbObject* o) override {
    Log("object 12 " + Handle(o));
    if (tryWrite) {
      // The object is being notified: a write open of it is refused.
      QdDbObject* w = nullptr;
      H->printFormatted("probe: write open of %s while notified: %d\n", Handle(o).c_str(),
                        H->openById(&w, o->id(), kQdForWrite, false));
      if (w) w->close();
    }
  }
  void contentReplaced(QdDbObject* o) override { Log("object 13 " + Handle(o)); }
  void removed(QdDbObject* o) override { Log("object 14 " + Handle(o)); }
  void putBack(QdDbObject* o) override { Log("object 15 " + Handle(o)); }
};

// The host is given the addresses of these reactors, so they are static objects and not locals or
// heap blocks: the storage has to last as long as anything is attached.
ProbeEditorReactor editorReactor;
ProbeObjectReactor objectReactor;

class ProbeDatabaseReactor : public QdDbDatabaseReactor {
 public:
  // Attach reaches only the objects that exist when the drawing loads. Attaching here covers those
  // added later, so their changes and erasures are logged as well.
  void objectAppended(QdDbDatabase*, QdDbObject* o) override {
    Log("database 7 " + Handle(o));
    o->attachReactor(&objectReactor);
  }
  void objectChanged(QdDbDatabase*, QdDbObject* o) override { Log("database 8 " + Handle(o)); }
  void objectErased(QdDbDatabase*, QdDbObject* o, bool f) override {
    Log("database 9 " + Handle(o) + (f ? " 1" : " 0"));
  }
};

ProbeDatabaseReactor databaseReactor;

// Every reactor on a drawing and each of its objects, twice: the host
// attaches each once. They stay attached when the probe unloads; the host
// detaches them before closing it.
void Attach(QdDbDatabase* db) {
  // If the host did not recognise the second attachment, each event would appear twice in the log,
  // which is how a script can tell.
  for (int twice = 0; twice < 2; ++twice) {
    db->addReactor(&databaseReactor);
    for (QdDbObject* o : db->objects()) o->attachReactor(&objectReactor);
  }
}

// A module's fault the host must survive: a reactor attached to every
// object of the drawing by PROBEFORGET and destroyed at the unload without
// being detached, its memory then overwritten as a freed block's may be.
alignas(ProbeObjectReactor) unsigned char forgottenMemory[sizeof(ProbeObjectReactor)];
// Null until PROBEFORGET runs. The unload branch reads it to learn whether there is a reactor to
// destroy, and sets it back to null afterwards. The object lives in the static buffer above, so
// destroying it releases no heap memory and its bytes can be overwritten in a defined way.
ProbeObjectReactor* forgotten = nullptr;

void Forget() {
  // Placement new runs once; a second PROBEFORGET reuses the same object, since constructing
  // another over a live one would skip its destructor. The loop runs each time, so the command can
  // be given again in another drawing.
  if (!forgotten) forgotten = new (forgottenMemory) ProbeObjectReactor;
  for (QdDbObject* o : H->currentDrawing()->objects()) o->attachReactor(forgotten);
  H->printFormatted("probe: a reactor to be forgotten\n");
}

void Listen() {
  listening = !listening;
  H->printFormatted("probe: listening %s\n", listening ? "on" : "off");
}

// Unlike Listen this prints nothing. It affects attachBegins and the object reactor's changed
// callback.
void TryWrite() { tryWrite = !tryWrite; }

// The codes follow the order of kFunctions, starting at 1: Define registers kFunctions[i] under i
// + 1, so kEcho is 1 for "probe_echo" and kCmdActive is 15 for "probe_cmdactive". A new function
// needs its enumerator and its name at the same position in both lists, or calls reach the wrong
// case in Invoke.
enum {
  kEcho = 1,
  kNil,
  kT,
  kShort,
  kReal,
  kString,
  kName,
  kList,
  kNone,
  kText,
  kThrow,
  kKeywords,
  kMatch,
  kBlank,
  kCmdActive
};
const char* const kFunctions[] = {"probe_echo",  "probe_nil",      "probe_t",     "probe_short", "probe_real",
                                  "probe_string", "probe_name",    "probe_list",  "probe_none",  "probe_text",
                                  "probe_throw", "probe_keywords", "probe_match", "probe_blank", "probe_cmdactive"};

// ---- one command per input call -------------------------------------------------

// The keywords and flags the input commands give the host before asking
// ((probe_keywords flags "list"); (probe_keywords) clears them).
bool haveKeywords = false;
// Clearing the keywords resets haveKeywords alone. The flags and the list keep their last values,
// so haveKeywords decides whether they are given to the host.
int32_t kwFlags = 0;
std::string kwList;

// Called by the input commands immediately before they ask, with no other host call in between, so
// the keywords belong to that request. When none are set the host is not called at all.
void Keywords() {
  if (haveKeywords) H->setInputKeywords(kwFlags, kwList.c_str());
}

// Fixed six decimals keep the output comparable as text: 2.5 becomes "2.500000". A number too long
// for the buffer is cut by snprintf and does not overrun it.
std::string Num(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.6f", v);
  return b;
}

// Reads exactly three doubles. PickCommand relies on this when it passes a four-element matrix row
// and prints the fourth element itself.
std::string Pt(const double* p) { return Num(p[0]) + "," + Num(p[1]) + "," + Num(p[2]); }

// Goes from entity name to id to open object to handle, and answers "?" if either lookup fails.
// The short circuit matters: id has no value until entityNameToId succeeds, so openById must not
// run before that. The handle is taken while the object is still open.
std::string NameText(const int32_t* n) {
  QdDbObject* o = nullptr;
  uint32_t id;
  if (H->entityNameToId(n, &id) != kQdOk || H->openById(&o, id, kQdForRead, true) != kQdOk) return "?";
  std::string h = Handle(o);
  o->close();
  return h;
}

// Answers -1 when the variable cannot be read, has no value or is not a short, so a genuine -1
// looks the same to the caller. The number is copied out before the chain that holds it is
// released.
int32_t ShortVariable(const char* name) {
  QdResBuf* v = nullptr;
  if (H->readVariable(name, &v) != kQdNormal || !v) return -1;
  int32_t r = v->type == kQdRtShort ? v->v.sval : -1;
  H->releaseChain(v);
  return r;
}

// A status as the probe saw it; a typed keyword with it.
void Status(const char* what, int32_t st, const std::string& value) {
  // The value is printed only with kQdNormal, so callers may build it from whatever their result
  // variable holds after a failure. It brings its own leading space, as in " 5", because the
  // format puts none between status and value.
  std::string extra;
  if (st == kQdKeywordTyped) {
    char k[64];
    extra = H->lastKeyword(k, sizeof k) == kQdNormal ? std::string(" keyword ") + k : " keyword ?";
  }
  // ERRNO is read here, ahead of the print below, so the number shown belongs to the failed call
  // as closely as possible.
  if (st == kQdError) extra += " ERRNO " + std::to_string(ShortVariable("ERRNO"));
  H->printFormatted("probe: %s status %d%s%s\n", what, st, st == kQdNormal ? value.c_str() : "", extra.c_str());
}

// The list appears in the prompt between brackets: with "Yes No" the user sees "Option [Yes No]:
// ". The prompt is only text; what the host accepts is set by Keywords.
void AskKeywordCommand() {
  Keywords();
  char buf[64] = "";
  std::string prompt = "Option [" + kwList + "]: ";
  int32_t st = H->askKeyword(prompt.c_str(), buf, sizeof buf);
  Status("keyword", st, std::string(" [") + buf + "]");
}

// The size told to the host is separate from the real buffer, so PROBESHORTTEXT can pass 6 and
// show how long input is treated. Callers must not pass more than the 256 bytes of buf. PROBETEXT
// and PROBEWORD differ only in the spaces argument, 1 and 0.
void AskTextCommand(int32_t spaces, int32_t secret, int32_t size) {
  Keywords();
  char buf[256] = "";
  int32_t st = H->askText(spaces, secret ? "Password: " : "Text: ", buf, size, secret);
  // A secret is never shown; its length tells that it arrived.
  if (secret) Status("secret", st, " of " + std::to_string(std::strlen(buf)) + " bytes");
  else Status("text", st, std::string(" [") + buf + "]");
}

void AskIntegerCommand() {
  Keywords();
  int32_t v = 0;
  int32_t st = H->askInteger("Integer: ", &v);
  Status("integer", st, " " + std::to_string(v));
}

// The base point of the commands whose names end in BASE; the others pass null. It is off the
// origin so that a measure taken from it differs from one taken from 0,0,0: the point 4,5,0 is 5
// away from this base but about 6.4 from the origin.
const double kBase[3] = {1, 1, 0};

void AskPointCommand(bool base) {
  Keywords();
  double p[3] = {0, 0, 0};
  int32_t st = H->askPoint(base ? kBase : nullptr, "Point: ", p);
  Status("point", st, " " + Pt(p));
}

// Both requests take the same arguments and answer one double, so a single body serves four
// commands. The angle flag picks the host call and the matching label in the output.
void AskMeasureCommand(bool angle, bool base) {
  Keywords();
  double v = 0;
  const double* b = base ? kBase : nullptr;
  int32_t st = angle ? H->askAngle(b, "Angle: ", &v) : H->askDistance(b, "Distance: ", &v);
  Status(angle ? "angle" : "distance", st, " " + Num(v));
}

void PickCommand() {
  Keywords();
  int32_t name[2] = {0, 0};
  double pt[3] = {0, 0, 0}, m[4][4];
  QdResBuf* holders = nullptr;
  int32_t st = H->pickInside("Select object: ", name, pt, m, &holders);
  Status("pick", st, "");
  // The name, point, matrix and holders are looked at only after a normal status; for any other
  // the line from Status is the whole output.
  if (st != kQdNormal) return;
  std::string hs;
  // Each element of the chain names an entity that contains the picked one. NameText opens and
  // closes them one at a time, and an empty chain prints as "nothing".
  for (QdResBuf* e = holders; e; e = e->next) hs += " " + NameText(e->v.name);
  H->printFormatted("probe: picked %s at %s in%s\n", NameText(name).c_str(), Pt(pt).c_str(),
                    hs.empty() ? " nothing" : hs.c_str());
  // Prints the first three of the matrix's four rows, each as three columns through Pt and the
  // fourth column through Num.
  for (int i = 0; i < 3; ++i)
    H->printFormatted("probe: row %s %s\n", Pt(m[i]).c_str(), Num(m[i][3]).c_str());
  H->releaseChain(holders);
}

// The count comes from selectionLength, but the items are walked until selectionItem fails. The
// two are found independently, so a host whose length and contents disagree shows it in the
// output: a sound set of two reads like "set of 2: #2A #2B". A failed status is reported through
// Status and the set is not touched.
void ShowSet(const char* what, int32_t st, const int32_t* set) {
  if (st != kQdNormal) {
    Status(what, st, "");
    return;
  }
  int32_t n = 0;
  H->selectionLength(set, &n);
  std::string items;
  int32_t e[2];
  for (int32_t i = 0; H->selectionItem(set, i, e) == kQdNormal; ++i) items += " " + NameText(e);
  H->printFormatted("probe: %s set of %d:%s\n", what, n, items.c_str());
}

// Selects, shows the set and frees it ("keep": leaves it live and makes it
// the pick-first set).
void SelectCommand(const char* mode, bool keep) {
  int32_t set[2] = {0, 0};
  int32_t st = H->selectionSelect(mode, nullptr, nullptr, nullptr, set);
  // The label depends on whether a mode was given: null is an interactive selection, "I" the
  // implied one. ShowSet has already reported a failure, so the return below is silent.
  ShowSet(mode ? "implied" : "selected", st, set);
  if (st != kQdNormal) return;
  if (keep) H->setPreselection(set);
  else H->selectionFree(set);
}

// Every set operation on a selection the user makes.
void SetOpsCommand() {
  // Works on its own set, built from the first and last entity of the user's, so the user's set
  // stays unchanged until it is freed. With a single entity picked, first and last are the same,
  // and the add that follows offers the set a member it already has.
  int32_t set[2];
  if (H->selectionSelect(nullptr, nullptr, nullptr, nullptr, set) != kQdNormal) return;
  int32_t first[2], last[2], n = 0;
  H->selectionLength(set, &n);
  H->selectionItem(set, 0, first);
  H->selectionItem(set, n - 1, last);
  int32_t mine[2], empty[2];
  H->printFormatted("probe: add to null %d\n", H->selectionAdd(first, nullptr, mine));
  ShowSet("new", kQdNormal, mine);
  // The same array is passed as source and result, so the set grows in place and keeps its name.
  H->printFormatted("probe: add again %d\n", H->selectionAdd(last, mine, mine));
  H->printFormatted("probe: contains first %d\n", H->selectionContains(mine, first));
  // The first removal is stored before the print because the order in which function arguments are
  // evaluated is not fixed. With both calls in the argument list, "again" could be the one that
  // ran first.
  int32_t removed = H->selectionRemove(first, mine);
  H->printFormatted("probe: remove first %d, again %d\n", removed, H->selectionRemove(first, mine));
  H->printFormatted("probe: contains first %d\n", H->selectionContains(mine, first));
  // At most two entities were added, so index 5 is past the end. The array first only serves as
  // the output here and is not read again.
  H->printFormatted("probe: item 5 %d\n", H->selectionItem(mine, 5, first));
  H->printFormatted("probe: empty from null %d\n", H->selectionAdd(nullptr, nullptr, empty));
  ShowSet("empty", kQdNormal, empty);
  // Two names the host did not hand out: one with an arbitrary number, one that pairs the real
  // first number of mine with a different second. The second shows whether the host compares both
  // halves of a name.
  int32_t never[2] = {9999, 0}, odd[2] = {mine[0], 1}, len;
  int32_t f1 = H->selectionFree(mine);
  int32_t f2 = H->selectionFree(empty);
  int32_t f3 = H->selectionFree(set);
  H->printFormatted("probe: free %d %d %d\n", f1, f2, f3);
  // The array mine still holds the old name although its set has been freed above. Length, add and
  // free are now tried on that stale name, each in its own statement so that they run in the
  // printed order.
  int32_t l1 = H->selectionLength(mine, &len);
  int32_t a1 = H->selectionAdd(last, mine, mine);
  int32_t f4 = H->selectionFree(mine);
  int32_t l2 = H->selectionLength(never, &len);
  int32_t l3 = H->selectionLength(odd, &len);
  H->printFormatted("probe: freed length %d, add %d, free %d; never given %d, %d\n", l1, a1, f4, l2, l3);
}

// Sets until the host refuses one, then frees them all.
void SetLimitCommand() {
  // The bound of 200 protects this array if the host sets no limit of its own. In that case the
  // loop ends with made at 200 and the ERRNO printed does not come from a refusal.
  int32_t sets[200][2];
  int made = 0;
  while (made < 200 && H->selectionAdd(nullptr, nullptr, sets[made]) == kQdNormal) ++made;
  H->printFormatted("probe: %d sets, then ERRNO %d\n", made, ShortVariable("ERRNO"));
  // Exactly the first made entries hold sets; the slot of the refused call is left out. ERRNO was
  // read before this loop, so the frees cannot disturb it.
  for (int i = 0; i < made; ++i) H->selectionFree(sets[i]);
}

void BreakCommand() {
  // Two separate statements fix the order of the questions. The second answer shows whether asking
  // the first time used up the request.
  int32_t a = H->breakRequested();
  int32_t b = H->breakRequested();
  H->printFormatted("probe: break %d then %d\n", a, b);
}

void VariablesCommand() {
  static const char* const names[] = {"CMDACTIVE", "CMDDIA", "CMDECHO", "PICKFIRST", "CVPORT", "ERRNO",
                                      "LUNITS",    "LUPREC", "AUNITS",  "AUPREC"};
  std::string line;
  for (const char* n : names) line += std::string(" ") + n + "=" + std::to_string(ShortVariable(n));
  QdResBuf* v = nullptr;
  // TEXTSIZE is a real, for which ShortVariable would answer -1, so it is read separately. If it
  // cannot be read it is left out of the line.
  if (H->readVariable("TEXTSIZE", &v) == kQdNormal && v) {
    line += " TEXTSIZE=" + Num(v->v.real);
    H->releaseChain(v);
  }
  H->printFormatted("probe:%s\n", line.c_str());
}

// Entity names: the pick's name to an id and back, then erase, highlight.
void NamesCommand() {
  int32_t name[2];
  double pt[3], m[4][4];
  QdResBuf* holders = nullptr;
  if (H->pickInside("Entity: ", name, pt, m, &holders) != kQdNormal) return;
  H->releaseChain(holders);
  uint32_t id = 0;
  int32_t back[2] = {0, 0};
  // The declarators of one declaration are evaluated from left to right, so id is filled in before
  // idToEntityName uses it. The round trip counts as the same only if both numbers of the name
  // match.
  int32_t a = H->entityNameToId(name, &id), b = H->idToEntityName(id, back);
  H->printFormatted("probe: name to id %d, back %d, same %d\n", a, b, back[0] == name[0] && back[1] == name[1]);
  // A real first number with its second replaced by 7, to see whether highlightEntity checks the
  // whole name.
  int32_t never[2] = {name[0], 7};
  // The printed labels give the meaning of the modes: 3 highlights, 4 takes the highlight away,
  // and 5 is tried to see the answer to a mode outside that pair. Each call has its own statement
  // because highlighting has to come before unhighlighting.
  int32_t on = H->highlightEntity(name, 3);
  int32_t off = H->highlightEntity(name, 4);
  int32_t refresh = H->refreshEntity(name);
  int32_t five = H->highlightEntity(name, 5);
  int32_t bad = H->highlightEntity(never, 3);
  H->printFormatted("probe: highlight %d, unhighlight %d, refresh %d, mode 5 %d, never given %d\n", on, off, refresh,
                    five, bad);
}

void EraseNameCommand() {
  int32_t name[2];
  double pt[3], m[4][4];
  // A null in the holders' place says the chain is not wanted, so there is nothing to release
  // afterwards, unlike in NamesCommand.
  if (H->pickInside("Entity: ", name, pt, m, nullptr) != kQdNormal) return;
  H->printFormatted("probe: erase %d\n", H->eraseEntity(name));
}

// Geometry and units as the host answers them now.
void GeometryCommand() {
  const double origin[3] = {0, 0, 0}, p[3] = {1, 2, 0};
  double out[3], w[3], u[3], d[3];
  H->pointAt(origin, -1.57, 2.5 * 1.6666666666666665, out);
  H->printFormatted("probe: pointAt %s\n", Pt(out).c_str());
  // The point is both start and result, so this gives the right answer only if the host finishes
  // reading the start before it writes. The distance is about 4.166667 in both calls.
  H->pointAt(out, -1.57, 2.5 * 1.6666666666666665, out);
  H->printFormatted("probe: pointAt again %s\n", Pt(out).c_str());
  H->printFormatted("probe: angleOf %s\n", Num(H->angleOf(origin, p)).c_str());
  // As the printed labels read them, code 0 is world, 1 is user and 2 is display, and a last
  // argument of 1 asks for a displacement. The second call takes the first one's result back, so u
  // should print as p again, 1,2,0.
  H->convertPoint(p, 1, 0, 0, w);
  H->convertPoint(w, 0, 1, 0, u);
  H->convertPoint(p, 1, 0, 1, d);
  H->printFormatted("probe: user %s is world %s, back %s, as displacement %s\n", Pt(p).c_str(), Pt(w).c_str(),
                    Pt(u).c_str(), Pt(d).c_str());
  double disp[3];
  H->convertPoint(p, 2, 1, 0, disp);
  H->printFormatted("probe: display %s is user %s\n", Pt(p).c_str(), Pt(disp).c_str());
  char dt[64] = "", at[64] = "";
  H->distanceText(12.5, -1, -1, dt, sizeof dt);
  H->angleText(0.5, -1, -1, at, sizeof at);
  H->printFormatted("probe: distance text %s, angle text %s\n", dt, at);
  char tiny[3];
  // Three bytes hold two characters and the terminator, too few for 12.5 with two decimals. Only
  // the status is printed, since the contents of tiny cannot be relied on after a refusal.
  H->printFormatted("probe: into 3 bytes %d\n", H->distanceText(12.5, 2, 2, tiny, sizeof tiny));
}

// A text asked for, read as a distance and as an angle.
void FromTextCommand() {
  char buf[128];
  if (H->askText(1, "Measure: ", buf, sizeof buf, 0) != kQdNormal) return;
  double d = 0, a = 0;
  // The same text goes through both readers, and each status is shown separately, because a text
  // can be good as an angle and not as a distance, or the reverse.
  int32_t sd = H->distanceFromText(buf, -1, &d), sa = H->angleFromText(buf, -1, &a);
  H->printFormatted("probe: distance %d %s, angle %d %s\n", sd, Num(d).c_str(), sa, Num(a).c_str());
}

// The registry object whose moduleCall scripts reach through modcall.
class ProbeCalls : public QdRxObject {
 public:
  const char* className() const override { return "Probe_Calls"; }
  int32_t moduleCall(int32_t code, const QdResBuf* args, QdResBuf** out) override {
    // Counts the links of the chain, so the begin and end marks of a list count as well. The
    // answer is a new list of the code and this count: code 5 with two plain arguments gives (5
    // 2). It is not released here; it passes to the caller through out.
    int n = 0;
    for (const QdResBuf* e = args; e; e = e->next) ++n;
    H->printFormatted("probe: moduleCall %d with %d arguments\n", code, n);
    *out = H->buildChain(kQdRtListBegin, kQdRtShort, code, kQdRtShort, n, kQdRtListEnd, 0);
    return kQdOk;
  }
};

// Static because the registry is given its address under "PROBE_CALLS" at load.
ProbeCalls calls;

// A command: shows CMDNAMES as the host answers it.
void Hello() {
  QdResBuf* v = nullptr;
  if (H->readVariable("CMDNAMES", &v) != kQdNormal || !v) return;
  H->printFormatted("probe: hello, CMDNAMES=%s\n", v->v.str);
  H->releaseChain(v);
}

void MakeThingCommand() {
  QdDbDatabase* db = H->currentDrawing();
  auto* t = new ProbeThing;
  t->label = "made by the probe";
  t->count = 7;
  uint32_t id;
  QdDbObject* nod;
  if (db->addObject(t, db->namedObjectDictionary(), &id) != kQdOk ||
      H->openById(&nod, db->namedObjectDictionary(), kQdForWrite, false) != kQdOk) {
    delete t;
    return;
  }
  // Files the object under the key that ShowThings looks up. The cast relies on the id coming from
  // namedObjectDictionary, which is opened for writing because an entry is added.
  static_cast<QdDbDictionary*>(nod)->set("PROBE", id);
  nod->close();
  H->printFormatted("probe: made #%lX\n", static_cast<unsigned long>(t->handle()));
}

// Shows what the probe's objects are now.
void ShowThings() {
  QdDbDatabase* db = H->currentDrawing();
  uint32_t id;
  QdDbObject* nod;
  if (H->openById(&nod, db->namedObjectDictionary(), kQdForRead, false) != kQdOk) return;
  int32_t st = static_cast<QdDbDictionary*>(nod)->get("PROBE", &id);
  // The dictionary is closed as soon as the lookup is done, before the status is tested, so
  // neither the early return nor the open that follows leaves it open.
  nod->close();
  if (st != kQdOk) {
    H->print("probe: no thing\n");
    return;
  }
  QdDbObject* o;
  if (H->openById(&o, id, kQdForRead, false) != kQdOk) return;
  // Null when the object filed under "PROBE" is not of the module's class; the label then prints
  // as "-", while the class name still comes from the object itself. Everything is printed before
  // the close, as neither pointer may be used after it.
  auto* t = dynamic_cast<ProbeThing*>(o);
  // Null if the class is not registered. The derivation then prints as 0 without isDerivedFrom
  // being asked.
  QdRxClass* cls = QdClassByName("Probe_Thing");
  H->printFormatted("probe: thing is %s, derived from QdDbObject %d, label %s\n", o->className(),
                    cls && o->isDerivedFrom(QdClassByName("QdDbObject")) ? 1 : 0, t ? t->label.c_str() : "-");
  o->close();
}

void Define() {
  // The bound comes from the array itself, so an added name is registered without a change here.
  // The code is i + 1, never 0.
  for (int i = 0; i < static_cast<int>(sizeof kFunctions / sizeof *kFunctions); ++i)
    H->defineFunction(kFunctions[i], i + 1);
}

void Invoke() {
  // One message serves all the functions: the host holds the current code and arguments, and the
  // answer is given through one of the return calls. The arguments are null when the function was
  // called without any, so the cases that read them test the pointer first.
  const QdResBuf* a = H->currentArguments();
  switch (H->currentFunctionCode()) {
    case kEcho: {
      // Every argument's type, then the arguments back as a list.
      std::string types;
      for (const QdResBuf* e = a; e; e = e->next) types += " " + std::to_string(e->type);
      H->printFormatted("probe: argument types%s\n", types.c_str());
      // The arguments are the host's chain, so they are passed back without being released here,
      // unlike the list built for kList.
      if (a) H->returnList(a);
      else H->returnNil();
      break;
    }
    case kNil: H->returnNil(); break;
    case kT: H->returnTrue(); break;
    case kShort: H->returnShort(42); break;
    case kReal: H->returnReal(2.5); break;
    // The doubled backslash leaves the seven characters \U+00FC in the string, so the host
    // receives the escape and not the letter it stands for.
    case kString: H->returnString("Z\\U+00FCrich"); break;
    case kName: {
      // The type is checked before v.name is read, because the element's value is meaningful only
      // as the kind its type states. A wrong or missing argument gives nil.
      if (!a || a->type != kQdRtEntityName) {
        H->returnNil();
        break;
      }
      H->returnName(a->v.name, kQdRtEntityName);
      break;
    }
    case kList: {
      // Built here, so released here once returnList has been given it.
      QdResBuf* l = H->buildChain(kQdRtListBegin, kQdRtShort, 1, kQdRtString, "two", kQdRtReal, 3.0, kQdRtListEnd, 0);
      H->returnList(l);
      H->releaseChain(l);
      break;
    }
    case kNone: H->returnNothing(); break;
    case kText:
      H->printFormatted("probe: text [%s] %d bytes\n", a && a->type == kQdRtString ? a->v.str : "-",
                        a && a->type == kQdRtString ? static_cast<int>(std::strlen(a->v.str)) : -1);
      H->returnNil();
      break;
    case kThrow:
      // Nothing in this module catches it, so it leaves through qdrxEntryPoint into the host,
      // which is the point of the function.
      throw std::runtime_error("probe function failed");
    case kKeywords:
      // Needs a short followed by a string; any other call, including one without arguments,
      // switches the keywords off. The list is copied into a std::string because the argument
      // chain does not belong to the probe.
      haveKeywords = a && a->type == kQdRtShort && a->next && a->next->type == kQdRtString;
      if (haveKeywords) {
        kwFlags = a->v.sval;
        kwList = a->next->v.str;
      }
      H->returnNil();
      break;
    case kMatch:
      if (a && a->type == kQdRtString && a->next && a->next->type == kQdRtString &&
          H->matchPattern(a->v.str, a->next->v.str) == kQdNormal)
        H->returnTrue();
      else
        H->returnNil();
      break;
    case kBlank: {
      std::string r;
      // One digit for each byte, so the result is as long as the argument; "a b" gives "010" if
      // the host counts the space as blank. The cast keeps bytes above 127 from turning negative
      // where char is signed. An argument that is no string gives an empty answer.
      for (const char* c = a && a->type == kQdRtString ? a->v.str : ""; *c; ++c)
        r += H->isBlankChar(static_cast<unsigned char>(*c)) ? '1' : '0';
      H->returnString(r.c_str());
      break;
    }
    case kCmdActive: H->returnShort(ShortVariable("CMDACTIVE")); break;
  }
}

// ---- dialogs ----------------------------------------------------------------------

// Each tile's client data: its number in the probe's table.
struct Client {
  // The tables below are static and their keys are literals, so the address of an entry can be
  // given to the host as client data and still be good in a later callback.
  const char* key;
  int number;
};
// The three tables use separate ranges, from 1, 21 and 31, so a number in the log tells the dialog
// as well as the tile.
const Client kMainTiles[] = {{"MSG", 1},   {"NAME", 2},  {"PWD", 3},   {"ITEMS", 4},  {"MANY", 5},
                             {"LEVEL", 6}, {"ONE", 7},   {"TWO", 8},   {"AUTO", 9},   {"OFFSET", 10},
                             {"CMD", 11},  {"PICK", 12}, {"OK", 13},   {"CANCEL", 14}};
const Client kConfirmTiles[] = {{"QUESTION", 21}, {"YES", 22}, {"NO", 23}};
const Client kBareTiles[] = {{"INFO", 31}, {"DONE", 32}};

// Set by DialogCommandLine for as long as it runs and put back to 0 after the unload. OpenDialog
// takes the file from here, including for a nested dialog opened from a callback.
int32_t dialogFile = 0;
std::map<int32_t, std::string> dialogNames;            // open dialogs by handle
std::map<std::string, std::pair<int32_t, int32_t>> where;  // last position by dialog name

// Declared early because of a cycle: OpenDialog binds OnTile, which reaches DialogCommand, which
// can open a dialog again.
void OnTile(QdTilePacket* p);

void OnDefault(QdTilePacket* p) { H->printFormatted("probe: default action %s reason %d\n", p->key, p->reason); }

// Opens a dialog of the probe's file where it was left, binds its tiles.
int32_t OpenDialog(const std::string& name, int32_t* dlg) {
  // Minus one for both stands for no remembered position. The count test keeps the lookup from
  // adding an entry of 0,0 for a dialog that has not been placed yet.
  auto at = where.count(name) ? where[name] : std::make_pair(-1, -1);
  int32_t st = H->dialogOpen(name.c_str(), dialogFile, OnDefault, at.first, at.second, dlg);
  if (st != kQdNormal) {
    H->printFormatted("probe: open %s status %d\n", name.c_str(), st);
    return st;
  }
  dialogNames[*dlg] = name;
  const Client* tiles = nullptr;
  size_t n = 0;
  // A name with no table leaves n at 0, so the dialog opens with no tile bound and only the
  // default action.
  if (name == "main") tiles = kMainTiles, n = sizeof kMainTiles / sizeof *kMainTiles;
  if (name == "confirm") tiles = kConfirmTiles, n = sizeof kConfirmTiles / sizeof *kConfirmTiles;
  if (name == "bare") tiles = kBareTiles, n = sizeof kBareTiles / sizeof *kBareTiles;
  for (size_t i = 0; i < n; ++i) {
    H->bindTile(*dlg, tiles[i].key, OnTile);
    // The host takes a non-const pointer. OnTile casts it back to const and only reads it, so the
    // constant table is not written through it.
    H->setTileData(*dlg, tiles[i].key, const_cast<Client*>(&tiles[i]));
  }
  return st;
}

int32_t Close(int32_t dlg, int32_t status) {
  // Starting values a script can recognise: if -7,-7 is printed, the host did not write the
  // position. The position is remembered only after a normal close, so a refused one cannot
  // replace a good entry.
  int32_t x = -7, y = -7;
  int32_t st = H->dialogClose(dlg, status, &x, &y);
  H->printFormatted("probe: close %d status %d at %d,%d\n", status, st, x, y);
  if (st == kQdNormal) where[dialogNames[dlg]] = {x, y};
  return st;
}

// Runs an open dialog; answers its status (-1 when it did not run).
int32_t RunDialog(int32_t dlg) {
  // The callbacks run inside dialogRun, and Close looks up the dialog's name there, so the entry
  // in dialogNames may be erased only after the call returns. A run that fails answers -1 whatever
  // status holds.
  int32_t status = -1;
  int32_t st = H->dialogRun(dlg, &status);
  std::string name = dialogNames[dlg];
  dialogNames.erase(dlg);
  H->printFormatted("probe: %s run %d status %d\n", name.c_str(), st, status);
  return st == kQdNormal ? status : -1;
}

void FillList(int32_t dlg, const char* key, int32_t op, int32_t index, const std::vector<std::string>& items) {
  std::string adds;
  // Begin, adds and end go in this order and all are made even if begin is refused, so the output
  // shows how the host answers items without an open list. Three items give three statuses after
  // "adds".
  int32_t begin = H->beginTileList(dlg, key, op, index);
  for (const std::string& i : items) adds += " " + std::to_string(H->addTileListItem(i.c_str()));
  int32_t end = H->endTileList();
  H->printFormatted("probe: list %s begin %d adds%s end %d\n", key, begin, adds.c_str(), end);
}

// What the CMD tile runs: a dialog call on the running dialog.
void DialogCommand(int32_t dlg, const std::string& text) {
  std::istringstream in(text);
  std::string verb, key;
  in >> verb;
  // Reading a word stops at the blank after it, so the rest of the line starts with that blank;
  // exactly one is dropped. Further blanks belong to the text: two blanks before the x in "set
  // NAME  x" set the value " x".
  auto rest = [&] {
    std::string r;
    std::getline(in, r);
    return r.empty() ? r : r.substr(1);
  };
  if (verb == "set") {
    in >> key;
    std::string v = rest();
    H->printFormatted("probe: set %s status %d\n", key.c_str(), H->setTileValue(dlg, key.c_str(), v.c_str()));
  } else if (verb == "get") {
    int size = 0;
    in >> key >> size;
    char buf[256];
    // Filling the buffer first makes visible what the host really wrote, as old contents would
    // otherwise show as x characters.
    std::memset(buf, 'x', sizeof buf);
    // A typed size below 0 or above 256 becomes 256, so the host is not told of more room than buf
    // has. Sizes within the range pass unchanged, small ones included, to test cutting.
    int32_t st = H->getTileValue(dlg, key.c_str(), buf, size < 0 || size > 256 ? 256 : size);
    bool secret = key == "PWD";
    std::string shown = secret ? std::to_string(std::strlen(buf)) + " bytes" : "[" + std::string(buf) + "]";
    H->printFormatted("probe: get %s status %d %s\n", key.c_str(), st, shown.c_str());
  } else if (verb == "state") {
    int mode = -1;
    in >> key >> mode;
    H->printFormatted("probe: state %s %d status %d\n", key.c_str(), mode, H->setTileState(dlg, key.c_str(), mode));
  } else if (verb == "list") {
    int op = 0, index = -1;
    in >> key >> op >> index;
    std::vector<std::string> items;
    std::string all = rest();
    // Splits at each bar and keeps empty items: "a||b" gives three, and "a|" gives "a" and an
    // empty one, which is why the loop still runs when a equals the size. An empty text gives no
    // items at all.
    for (size_t a = 0; !all.empty() && a <= all.size();) {
      size_t bar = all.find('|', a);
      items.push_back(all.substr(a, bar == std::string::npos ? std::string::npos : bar - a));
      if (bar == std::string::npos) break;
      a = bar + 1;
    }
    FillList(dlg, key.c_str(), op, index, items);
  } else if (verb == "close") {
    int status = 0;
    in >> status;
    Close(dlg, status);
  } else if (verb == "twice") {
    int first = 0, second = 0;
    in >> first >> second;
    // The second close meets a dialog that is already closing. Both statuses are printed by Close,
    // and the run's own line then shows which of them counted.
    Close(dlg, first);
    Close(dlg, second);
  } else if (verb == "nested") {
    int32_t inner;
    // The inner dialog is opened and run inside a callback of the outer one, which stays open
    // underneath. RunDialog returns when YES or NO has closed it; anything but 1, including a
    // failed run, is reported in the outer MSG tile as not confirmed.
    if (OpenDialog("confirm", &inner) != kQdNormal) return;
    H->setTileValue(inner, "CONF_TITLE", "Confirm the probe");
    H->setTileValue(inner, "QUESTION", rest().c_str());
    H->setTileState(inner, "NO", 2);
    int32_t status = RunDialog(inner);
    H->setTileValue(dlg, "MSG", status == 1 ? "confirmed" : "not confirmed");
  } else if (verb == "throw") {
    // Leaves OnTile uncaught, so it passes into the host's dialog code.
    throw std::runtime_error("probe callback failed");
  } else if (verb == "ask") {
    char buf[64];
    H->printFormatted("probe: ask status %d\n", H->askText(1, "Name: ", buf, sizeof buf, 0));
  } else if (verb == "file") {
    int flags = 0;
    std::string ext;
    in >> flags >> ext;
    std::string def = rest();
    // The caller supplies the element that receives the name and releases it whatever the outcome.
    // Its string is printed only after a normal status and if it is not null.
    QdResBuf* r = H->newElement(kQdRtString);
    int32_t st = H->askFileName("Probe file", def.c_str(), ext.c_str(), flags, r);
    H->printFormatted("probe: file status %d [%s]\n", st, st == kQdNormal && r->v.str ? r->v.str : "");
    H->releaseChain(r);
  } else if (verb == "help") {
    in >> key;
    H->printFormatted("probe: help status %d\n", H->showHelp("probe.hlp", key.c_str()));
  } else if (verb == "cmdactive") {
    H->printFormatted("probe: CMDACTIVE %d\n", ShortVariable("CMDACTIVE"));
  } else if (verb == "bad") {
    // Calls that must fail and change nothing.
    int32_t status = 0, x, y;
    char buf[8] = "xyz", empty[1] = {'x'};
    H->printFormatted("probe: run again %d, stale %d %d %d, unknown key %d %d\n", H->dialogRun(dlg, &status),
                      H->setTileValue(9999, "MSG", "x"), H->dialogClose(9999, 1, &x, &y),
                      H->getTileValue(9999, "MSG", buf, sizeof buf), H->setTileValue(dlg, "NOPE", "x"),
                      H->bindTile(dlg, "NOPE", OnTile));
    // With one byte there is room for the terminator only, so the line below prints nothing
    // between the brackets if it was written and "?" if not. The call stands alone because inside
    // that argument list it might run after empty[0] had been read.
    int32_t size1 = H->getTileValue(dlg, "MSG", empty, 1);
    H->printFormatted("probe: size 0 %d, size 1 %d [%s], null %d %d %d\n", H->getTileValue(dlg, "MSG", buf, 0), size1,
                      empty[0] ? "?" : "", H->setTileValue(dlg, "MSG", nullptr), H->setTileValue(dlg, nullptr, "x"),
                      H->dialogOpen(nullptr, dialogFile, nullptr, 0, 0, &x));
    H->printFormatted("probe: mode 7 %d, select a button %d, list on an edit %d, add %d, end %d, change 99 %d\n",
                      H->setTileState(dlg, "NAME", 7), H->setTileState(dlg, "OK", 3),
                      H->beginTileList(dlg, "NAME", 3, 0), H->addTileListItem("x"), H->endTileList(),
                      H->beginTileList(dlg, "ITEMS", 1, 99));
    H->printFormatted("probe: slider 21 %d, radio 2 %d, toggle x %d, item 7 %d, two items %d\n",
                      H->setTileValue(dlg, "OFFSET", "21"), H->setTileValue(dlg, "ONE", "2"),
                      H->setTileValue(dlg, "AUTO", "x"), H->setTileValue(dlg, "ITEMS", "7"),
                      H->setTileValue(dlg, "ITEMS", "0 1"));
  } else {
    H->printFormatted("probe: no dialog command %s\n", verb.c_str());
  }
}

void OnTile(QdTilePacket* p) {
  // A tile without client data prints as -1.
  const auto* c = static_cast<const Client*>(p->client);
  std::string key = p->key;
  // A password is never shown; its length tells that it arrived.
  std::string value = key == "PWD" ? std::to_string(std::strlen(p->value)) + " bytes" : "\"" + std::string(p->value) + "\"";
  H->printFormatted("probe: tile %s value %s client %d reason %d\n", p->key, value.c_str(), c ? c->number : -1,
                    p->reason);
  // The status given to Close is what RunDialog later answers: 1 for accepting, 0 for refusing, 2
  // for picking in the drawing, on which DialogCommandLine opens the dialog again. The CMD tile
  // runs its text only for reason 1; for other reasons the callback is just logged.
  if (key == "OK" || key == "YES" || key == "DONE") Close(p->dlg, 1);
  else if (key == "CANCEL" || key == "NO") Close(p->dlg, 0);
  else if (key == "PICK") Close(p->dlg, 2);
  else if (key == "CMD" && p->reason == 1) DialogCommand(p->dlg, p->value);
}

// Loads a dialog file twice (two ids) and unloads both, one twice.
void DialogFilesCommand() {
  char name[256];
  if (H->askText(1, "Dialog file: ", name, sizeof name, 0) != kQdNormal) return;
  int32_t a = 0, b = 0;
  int32_t st = H->dialogFileLoad(name, &a);
  if (st != kQdNormal) {
    H->printFormatted("probe: load status %d: dialog file not loadable\n", st);
    return;
  }
  int32_t st2 = H->dialogFileLoad(name, &b);
  H->printFormatted("probe: ids %d and %d (%d)\n", a, b, st2);
  // Evaluated from left to right. The second unload of a comes while b is still loaded from the
  // same file, so it shows whether the host tracks ids or files, and the last one shows that b was
  // not affected.
  int32_t u1 = H->dialogFileUnload(a), u2 = H->dialogFileUnload(a), u3 = H->dialogFileUnload(b);
  H->printFormatted("probe: unload %d, again %d, the other %d\n", u1, u2, u3);
}

// Loads the dialog file and opens its main dialog, leaving both for the
// host to drop when the probe unloads.
void DialogLeaveCommand() {
  // Both ids stay local and are not entered in dialogFile or dialogNames, so the probe has no
  // record with which to close them later.
  int32_t file = 0, dlg = 0;
  int32_t a = H->dialogFileLoad("probe", &file);
  int32_t b = H->dialogOpen("main", file, OnDefault, -1, -1, &dlg);
  H->printFormatted("probe: left dialog file %d (%d) and dialog %d (%d)\n", file, a, dlg, b);
}

// Runs a dialog of a file the way the module's commands do: opened where it
// was left, filled, started; status 2 picks an object outside the dialog
// and opens it again.
void DialogCommandLine() {
  char file[256], name[64], pos[64];
  if (H->askText(1, "Dialog file: ", file, sizeof file, 0) != kQdNormal ||
      H->askText(0, "Dialog: ", name, sizeof name, 0) != kQdNormal ||
      H->askText(0, "Position: ", pos, sizeof pos, 0) == kQdCancelled)
    return;
  int32_t st = H->dialogFileLoad(file, &dialogFile);
  if (st != kQdNormal) {
    H->printFormatted("probe: load status %d: dialog file not loadable\n", st);
    return;
  }
  int x, y;
  // Two numbers are needed: "120,80" replaces the remembered position, while other text leaves it
  // alone.
  if (std::sscanf(pos, "%d,%d", &x, &y) == 2) where[name] = {x, y};
  // Each pass opens a new dialog, since the earlier one had to close before the user could pick in
  // the drawing. Only status 2 leads to another pass; every way out of the loop goes on to the
  // unload below it.
  for (;;) {
    int32_t dlg;
    if (OpenDialog(name, &dlg) != kQdNormal) break;
    if (!std::strcmp(name, "main")) {
      // The lists are filled before any selection is set, because the values name items by
      // position. Positions count from 0, so "0 2" selects red and blue in MANY and "1" selects
      // beta in ITEMS.
      FillList(dlg, "ITEMS", 3, -1, {"alpha", "beta", "gamma"});
      FillList(dlg, "MANY", 3, -1, {"red", "green", "blue"});
      FillList(dlg, "LEVEL", 3, -1, {"first", "second"});
      H->setTileValue(dlg, "ITEMS", "1");
      H->setTileValue(dlg, "MANY", "0 2");
      H->setTileValue(dlg, "LEVEL", "0");
      H->setTileValue(dlg, "ONE", "1");
      H->setTileState(dlg, "NAME", 2);
    }
    int32_t status = RunDialog(dlg);
    // Read after the run, because Close stores the final position during it.
    auto at = where.count(name) ? where[name] : std::make_pair(-1, -1);
    H->printFormatted("probe: %s ended with %d, left at %d,%d\n", name, status, at.first, at.second);
    if (status != 2) break;
    int32_t picked[2];
    double pt[3], m[4][4];
    QdResBuf* holders = nullptr;
    st = H->pickInside("Select object: ", picked, pt, m, &holders);
    std::string in;
    for (QdResBuf* e = holders; e; e = e->next) in += " " + NameText(e->v.name);
    // The temporary strings behind c_str live until the end of the whole statement, so the
    // pointers are good for the length of the call.
    H->printFormatted("probe: pick status %d%s%s\n", st, st == kQdNormal ? (" " + NameText(picked)).c_str() : "",
                      in.empty() ? "" : (" in" + in).c_str());
    H->releaseChain(holders);
  }
  H->printFormatted("probe: unload %d\n", H->dialogFileUnload(dialogFile));
  dialogFile = 0;
}

}  // namespace

extern "C" void _SetqdrxPtp(const QdHostFuncs* funcs) {
  // The only place where a null table is allowed for; qdrxEntryPoint does not test it again.
  H = funcs;
  if (H) H->print("probe: function table\n");
}

extern "C" int32_t qdrxEntryPoint(int32_t msg, void* arg) {
  // Comes before the switch, so messages the probe does not handle are logged too.
  H->printFormatted("probe: message %d%s\n", msg, arg ? " with an argument" : "");
  switch (msg) {
    case kQdMsgLoad: {
      // The record names MakeThing as the way to create objects of the class, and it is made
      // before finishClassRegistration is called. It is kept in c for the summary printed at the
      // end of this case.
      QdRxClass* c = H->createClassRecord("Probe_Thing", "QdDbObject", 0, MakeThing, "PROBETHING", "PROBE");
      H->finishClassRegistration();
      auto* cmds = static_cast<QdCommandTable*>(H->registryRoot()->at("VORT_REGISTERED_COMMANDS"));
      // Each command goes into the group "PROBE", which lets the unload remove them all with one
      // call. A command added under another group would stay behind with a pointer into the
      // unloaded module.
      cmds->addCommandEntry("PROBE", "PROBEHELLO", "phello", 0, Hello);
      cmds->addCommandEntry("PROBE", "PROBEMAKE", "pmake", 0, MakeThingCommand);
      cmds->addCommandEntry("PROBE", "PROBESHOW", "pshow", 0, ShowThings);
      cmds->addCommandEntry("PROBE", "PROBELISTEN", "plisten", 0, Listen);
      cmds->addCommandEntry("PROBE", "PROBEFORGET", "pforget", 0, Forget);
      cmds->addCommandEntry("PROBE", "PROBETRYWRITE", "ptrywrite", 0, TryWrite);
      struct Input {
        const char* global;
        const char* local;
        QdCommandFn fn;
      };
      // Lambdas without captures convert to plain function pointers, so commands that differ only
      // in their arguments can share one body.
      static const Input inputs[] = {
          {"PROBEKEYWORD", "pkeyword", AskKeywordCommand},
          {"PROBETEXT", "ptext", [] { AskTextCommand(1, 0, 256); }},
          {"PROBEWORD", "pword", [] { AskTextCommand(0, 0, 256); }},
          {"PROBESECRET", "psecret", [] { AskTextCommand(1, 1, 256); }},
          {"PROBESHORTTEXT", "pshorttext", [] { AskTextCommand(1, 0, 6); }},
          {"PROBEINTEGER", "pinteger", AskIntegerCommand},
          {"PROBEPOINT", "ppoint", [] { AskPointCommand(false); }},
          {"PROBEPOINTBASE", "ppointbase", [] { AskPointCommand(true); }},
          {"PROBEDISTANCE", "pdistance", [] { AskMeasureCommand(false, false); }},
          {"PROBEDISTANCEBASE", "pdistancebase", [] { AskMeasureCommand(false, true); }},
          {"PROBEANGLE", "pangle", [] { AskMeasureCommand(true, false); }},
          {"PROBEANGLEBASE", "panglebase", [] { AskMeasureCommand(true, true); }},
          {"PROBEPICK", "ppick", PickCommand},
          {"PROBESELECT", "pselect", [] { SelectCommand(nullptr, false); }},
          {"PROBEIMPLIED", "pimplied", [] { SelectCommand("I", false); }},
          {"PROBEKEEP", "pkeep", [] { SelectCommand(nullptr, true); }},
          {"PROBESETOPS", "psetops", SetOpsCommand},
          {"PROBESETLIMIT", "psetlimit", SetLimitCommand},
          {"PROBEBREAK", "pbreak", BreakCommand},
          {"PROBEVARIABLES", "pvariables", VariablesCommand},
          {"PROBENAMES", "pnames", NamesCommand},
          {"PROBEERASENAME", "perasename", EraseNameCommand},
          {"PROBEGEOMETRY", "pgeometry", GeometryCommand},
          {"PROBEFROMTEXT", "pfromtext", FromTextCommand},
          {"PROBEDIALOG", "pdialog", DialogCommandLine},
          {"PROBEDIALOGFILES", "pdialogfiles", DialogFilesCommand},
          {"PROBEDIALOGLEAVE", "pdialogleave", DialogLeaveCommand},
      };
      for (const Input& in : inputs) cmds->addCommandEntry("PROBE", in.global, in.local, 0, in.fn);
      H->registryRoot()->atPut("PROBE_CALLS", &calls);
      auto* editor = static_cast<QdEditor*>(H->registryRoot()->at("QdEditor"));
      editor->addReactor(&editorReactor);
      // The second add repeats the first on purpose: a host that kept both would log each editor
      // event twice.
      editor->addReactor(&editorReactor);
      H->printFormatted("probe: class %s parent %s file class %s application %s\n", c->name(), c->parent()->name(),
                        c->fileClass(), c->appName());
      break;
    }
    case kQdMsgDrawingLoaded:
      // For this message arg is the drawing. The steps are repeated for each drawing loaded, so
      // the reactors and the functions are set up in every one.
      static_cast<QdDbDatabase*>(arg)->registerApp("PROBE");
      Attach(static_cast<QdDbDatabase*>(arg));
      Define();
      break;
    case kQdMsgInvoke:
      Invoke();
      break;
    case kQdMsgUnload: {
      auto* cmds = static_cast<QdCommandTable*>(H->registryRoot()->at("VORT_REGISTERED_COMMANDS"));
      cmds->removeCommandGroup("PROBE");
      if (forgotten) {
        // Created by placement new, so its destructor is called by hand. It must run before the
        // bytes are overwritten, as it needs the object intact, and the pointer is cleared last so
        // that no later message takes the spoiled memory for a live reactor.
        forgotten->~ProbeObjectReactor();
        std::memset(forgottenMemory, 0xA5, sizeof forgottenMemory);
        forgotten = nullptr;
      }
      break;
    }
    default:
      break;
  }
  return kQdNormal;
}
