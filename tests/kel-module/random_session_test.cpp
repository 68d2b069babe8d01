// The randomized session test: korv with the module, typed at as a person
// types, through long random sequences of what a user does (objects made
// and erased, links made by key, by condition and through the programming
// interface, displayed attributes, row updates that change the key, row
// deletes, KELLINKS Del, link path names made, renamed and erased by the
// commands and the programming interface, U and REDO, SAVE and OPEN,
// MODULE UNLOAD and LOAD, Ctrl-C in the middle of a command, a killed
// driver). The test keeps a small model of the drawing (objects, link path
// names, links) and of the table's rows, and after every step checks that
// korv still answers, that the links, objects, link path names and rows
// are the model's, and that Synchronize reports exactly the links whose key
// names no row.
//
// A sequence is a list of actions, one a line ("mlink 2 3": link the third
// object made to the row of key 3). Object numbers count the objects made,
// so a sequence replays with any of its lines left out; an action that does
// not fit the state it meets is passed over.
//
// KEL_SESSION_SEED and KEL_SESSION_STEPS choose the random run (a few
// hundred steps with a fixed seed by default); KEL_SESSION_MINIMISE=1
// shrinks a failing run's sequence before it is printed;
// KEL_SESSION_SEQUENCE names a file whose sequence runs instead, and
// KEL_SESSION_SHOW=1 shows what korv showed. Each sequence a
// run found failing is kept, minimised, as a case of FoundSequences.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kel-module/demosession.h"

namespace moduletest {
namespace {

#ifdef TAV_FOX_PROGRAM

// Korv is taken for hung when it shows nothing for this long.
constexpr int kQuietMs = 30000;

const char* const kTable = "DEMO.DEMO.SHOP.T";

// One action with its numbers.
struct Action {
  std::string verb;
  std::vector<long> n;

  std::string Text() const {
    std::string t = verb;
    for (long v : n) t += " " + std::to_string(v);
    return t;
  }
  static Action Parse(const std::string& line) {
    std::istringstream in(line);
    Action a;
    in >> a.verb;
    for (long v; in >> v;) a.n.push_back(v);
    return a;
  }
  long At(size_t i) const { return i < n.size() ? n[i] : 0; }
};

std::vector<Action> ParseSequence(const std::string& text) {
  std::vector<Action> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find_first_not_of(' ') != std::string::npos) out.push_back(Action::Parse(line));
  return out;
}

std::string SequenceText(const std::vector<Action>& actions) {
  std::string t;
  for (const Action& a : actions) t += a.Text() + "\n";
  return t;
}

std::string Lpn(long n) { return "L" + std::to_string(n); }
std::string Name(long n) { return "n" + std::to_string(n); }

// A link as the programming interface describes it.
struct Link {
  std::string object;  // handle
  std::string lpn;
  long key = 0;
  // A displayed-attribute link's columns and the texts they show.
  std::vector<std::string> columns, texts;

  bool Displayed() const { return !columns.empty(); }
  std::string Text() const {
    std::string t = "#" + object + " " + lpn + " (" + std::to_string(key) + ")";
    if (Displayed()) t += " " + Quoted(columns) + " " + Quoted(texts);
    return t;
  }
  static std::string Quoted(const std::vector<std::string>& list) {
    std::string t = "(";
    for (size_t i = 0; i < list.size(); ++i) t += (i ? " \"" : "\"") + list[i] + "\"";
    return t + ")";
  }
};

// What the drawing holds, and what U and REDO swap.
struct Drawing {
  std::set<std::string> objects;  // circles and displayed-attribute references
  std::set<std::string> lpns;     // the link path names of T
  std::vector<Link> links;

  bool HasLink(const std::string& text) const {
    for (const Link& l : links)
      if (l.Text() == text) return true;
    return false;
  }
  size_t LinksOf(const std::string& object) const {
    size_t n = 0;
    for (const Link& l : links) n += l.object == object;
    return n;
  }
  bool KeyHasLinks(long key) const {
    for (const Link& l : links)
      if (l.key == key) return true;
    return false;
  }
  bool LpnHasLinks(const std::string& lpn) const {
    for (const Link& l : links)
      if (l.lpn == lpn) return true;
    return false;
  }
  // An object goes with its links.
  void EraseObject(const std::string& object) {
    objects.erase(object);
    std::erase_if(links, [&](const Link& l) { return l.object == object; });
  }
  // The links `drop` picks go; a displayed attribute goes with its link.
  template <class Pred>
  void EraseLinks(Pred drop) {
    std::vector<std::string> gone;
    for (const Link& l : links)
      if (drop(l) && l.Displayed()) gone.push_back(l.object);
    std::erase_if(links, drop);
    for (const std::string& o : gone) EraseObject(o);
  }
};

// A link as korv reported it, with its id.
struct Reported {
  long id = -1;
  std::string text;
};

// The value after "=> " of the first answer in `shown` from `from` on.
std::string Answer(const std::string& shown, size_t from = 0) {
  const size_t at = shown.find("=> ", from);
  if (at == std::string::npos) return "";
  const size_t end = shown.find('\n', at);
  return shown.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
}

// The items of a list answer such as ("L1" "L2"), quotes removed.
std::vector<std::string> ListItems(const std::string& list) {
  std::vector<std::string> out;
  for (size_t at = list.find('"'); at != std::string::npos; at = list.find('"', at)) {
    const size_t end = list.find('"', at + 1);
    if (end == std::string::npos) break;
    out.push_back(list.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return out;
}

// "(1 ID 2 KIND 3 STATE 4 <entity #H> 5 "LPN" 6 (K) [7 (...) 9 (...)] ...)"
// as the model writes a link; empty when it does not read so.
bool ReadLinkAnswer(const std::string& answer, Reported* out) {
  std::istringstream in(answer);
  char open = 0;
  long one = 0, id = 0, two = 0, kind = 0, three = 0, state = 0, four = 0;
  if (!(in >> open >> one >> id >> two >> kind >> three >> state >> four) || open != '(' || one != 1 || two != 2 ||
      four != 4)
    return false;
  const size_t entity = answer.find("<entity #"), lpnAt = answer.find(" 5 \""), keyAt = answer.find(" 6 (");
  if (entity == std::string::npos || lpnAt == std::string::npos || keyAt == std::string::npos) return false;
  const size_t handleEnd = answer.find('>', entity);
  const size_t lpnEnd = answer.find('"', lpnAt + 4);
  const size_t keyEnd = answer.find(')', keyAt);
  std::string text = "#" + answer.substr(entity + 9, handleEnd - entity - 9) + " " +
                     answer.substr(lpnAt + 4, lpnEnd - lpnAt - 4) + " " + answer.substr(keyAt + 3, keyEnd - keyAt - 2);
  if (kind == 2) {
    const size_t cols = answer.find(" 7 (", keyEnd), texts = answer.find(" 9 (", keyEnd);
    if (cols == std::string::npos) return false;
    text += " " + answer.substr(cols + 3, answer.find(')', cols) - cols - 2);
    text += texts == std::string::npos ? " ()" : " " + answer.substr(texts + 3, answer.find(')', texts) - texts - 2);
  }
  out->id = id;
  out->text = text;
  return true;
}

// What `shown` shows after the label (such as "ID              | ") first
// met from `from` on, to the end of its line.
std::string Field(const std::string& shown, const std::string& label, size_t from = 0) {
  const size_t at = shown.find(label, from);
  if (at == std::string::npos) return "";
  const size_t end = shown.find('\n', at);
  return shown.substr(at + label.size(), end == std::string::npos ? std::string::npos : end - at - label.size());
}

constexpr const char* kIdField = "ID              | ";
constexpr const char* kNameField = "NAME            | ";

class RandomSession : public DemoSession {
 protected:
  void SetUp() override {
    DemoSession::SetUp();
    // A korv that died must fail the test, not end it.
    std::signal(SIGPIPE, SIG_IGN);
  }

  // Runs `actions`, or `steps` random ones from `seed` when `actions` is
  // empty, on a new korv and a new database. The failure (empty when none);
  // `done` the actions run or passed over up to the failing one included.
  std::string Play(const std::vector<Action>& actions, unsigned seed, int steps, std::vector<Action>* done) {
    Begin();
    done->clear();
    std::mt19937 random(seed);
    const size_t count = actions.empty() ? static_cast<size_t>(steps) : actions.size();
    if (mFailure.empty()) Check(true);
    for (size_t i = 0; i < count && mFailure.empty(); ++i) {
      const Action a = actions.empty() ? Pick(random) : actions[i];
      done->push_back(a);
      if (Step(a) && mFailure.empty()) Check((i + 1) % 10 == 0 || i + 1 == count || a.verb == "saveopen" || a.verb == "reload");
      if (!mFailure.empty()) mFailure = "step " + std::to_string(i + 1) + " (" + a.Text() + "): " + mFailure;
    }
    if (mFailure.empty()) {
      std::string rest;
      const int rc = mKorv->Finish(&rest);
      if (rc != 0) mFailure = "korv ended with " + std::to_string(rc) + " at QUIT:\n" + rest;
    }
    mKorv.reset();
    return mFailure;
  }

  // The kind of a failure: its first line without the step and numbers.
  static std::string Kind(const std::string& failure) {
    const size_t after = failure.find("): ");
    std::string line = failure.substr(after == std::string::npos ? 0 : after + 3);
    line = line.substr(0, line.find('\n'));
    std::erase_if(line, [](char c) { return c >= '0' && c <= '9'; });
    return line;
  }

  // The smallest part found of a failing `actions` that still fails the
  // same way (`failure` its first failure).
  std::vector<Action> Minimise(std::vector<Action> actions, const std::string& failure) {
    std::vector<Action> done;
    const std::string kind = Kind(failure);
    for (size_t chunk = actions.size() / 2; chunk >= 1; chunk /= 2) {
      for (size_t at = 0; at + chunk <= actions.size();) {
        std::vector<Action> shorter(actions.begin(), actions.begin() + static_cast<long>(at));
        shorter.insert(shorter.end(), actions.begin() + static_cast<long>(at + chunk), actions.end());
        if (Kind(Play(shorter, 0, 0, &done)) == kind) actions = done;
        else at += chunk;
      }
      if (chunk == 1) break;
    }
    return actions;
  }

 private:
  // ---- the run --------------------------------------------------------------

  void Begin() {
    mKorv.reset();
    std::error_code ignored;
    fs::remove_all(mDir / "catalog" / "shop", ignored);
    fs::create_directories(mDir / "catalog" / "shop");
    fs::remove(mDir / "d.kvd", ignored);
    mFailure.clear();
    mModel = Drawing{};
    mModel.objects = {"F", "10"};
    mModel.lpns = {"L1"};
    mCreated = {"F", "10"};
    mRows = {{1, "one"}, {2, "two"}, {3, "three"}};
    mUndo.clear();
    mRedo.clear();
    mDo = "L1";
    mKorv = std::make_unique<LiveKorv>();
    // Each run's drivers are its own.
    const std::string ns = mNamespace + "r" + std::to_string(++mRuns);
    mKorv->Start(mDir, {"TAV=" + mDir.string(), "TAV_IPC_NAMESPACE=" + ns, "TAV_TEST_IDLE_MS=50"}, KEL_KORV,
                 {"--module", KEL_MODULE, "--drawing", "d.kvd"}, false);
    mRunNamespace = ns;
    Type(kDemoSetup);
    Type("!trace on\n!trace writes");
  }

  // Types `lines` and answers what korv showed for them, failing the run
  // when korv ended or hung, or showed what means the lines missed their
  // prompts or the module failed. Each command or expression typed that
  // changed the drawing (the trace shows an object opened for write or
  // appended) made an undo group, which U would swap back to the model as
  // it is now: the caller changes the model after the lines it types.
  std::string Type(const std::string& lines, bool errorsExpected = false) {
    if (!mFailure.empty()) return "";
    mKorv->SendLines(lines);
    const std::string mark = "=> (\"sync " + std::to_string(++mSyncs) + "\")\n";
    mKorv->Send("!eval (list \"sync " + std::to_string(mSyncs) + "\")");
    std::string seen;
    if (!mKorv->WaitFor(mark, &seen, kQuietMs)) {
      mFailure = "korv ended or hung; it showed:\n" + seen;
      return seen;
    }
    seen.erase(seen.size() - mark.size());
    if (std::getenv("KEL_SESSION_SHOW")) std::fprintf(stderr, "%s", seen.c_str());
    const int groups = UndoGroups(seen);
    // What a person sees: the trace left out.
    std::string shown;
    std::istringstream in(seen);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("~ ", 0) != 0) shown += line + "\n";
    seen.swap(shown);
    for (const char* bad : {"Invalid option keyword", "unknown command", "Internal error", "module error",
                            "Point or option keyword required", "The command failed", "stays unknown"})
      if (seen.find(bad) != std::string::npos) mFailure = std::string("korv showed \"") + bad + "\":\n" + seen;
    if (!errorsExpected && seen.find("Error:") != std::string::npos) mFailure = "korv showed an error:\n" + seen;
    // The marker was typed at the command prompt: every command had ended.
    if (!seen.ends_with("Command: \n")) Fail("a command did not end:\n" + seen);
    for (int i = groups; i > 0; --i) {
      mUndo.push_back(mModel);
      mRedo.clear();
    }
    return seen;
  }

  // How many undo groups the trace `shown` reports made: the top-level
  // commands (U, UNDO and REDO aside) and expressions that wrote.
  static int UndoGroups(const std::string& shown) {
    int groups = 0, depth = 0;
    bool open = false, wrote = false;
    std::istringstream in(shown);
    for (std::string line; std::getline(in, line);) {
      const bool begins = line.rfind("~ editor 7 command begins ", 0) == 0 || line.rfind("~ editor 11 expression begins ", 0) == 0;
      const bool ends = line.rfind("~ editor 8 ", 0) == 0 || line.rfind("~ editor 9 ", 0) == 0 ||
                        line.rfind("~ editor 10 ", 0) == 0 || line.rfind("~ editor 12 ", 0) == 0;
      if (begins && depth++ == 0) {
        const std::string name = line.substr(line.find("begins ") + 7);
        open = name != "U" && name != "UNDO" && name.rfind("UNDO ", 0) != 0 && name != "REDO";
        wrote = false;
      } else if (ends && depth > 0 && --depth == 0) {
        groups += open && wrote;
        open = false;
      } else if (line.rfind("~ write #", 0) == 0 ? line.find(" open for write") != std::string::npos
                                                 : line.find(" object appended #") != std::string::npos) {
        wrote = true;
      }
    }
    return groups;
  }

  // ---- choosing an action ---------------------------------------------------

  long Any(std::mt19937& r, long below) { return below <= 0 ? 0 : std::uniform_int_distribution<long>(0, below - 1)(r); }

  // An object made and still in the drawing, or -1.
  long AnyObject(std::mt19937& r, bool linkedOnly = false) {
    std::vector<long> alive;
    for (size_t i = 0; i < mCreated.size(); ++i)
      if (mModel.objects.count(mCreated[i]) && (!linkedOnly || mModel.LinksOf(mCreated[i])))
        alive.push_back(static_cast<long>(i));
    return alive.empty() ? -1 : alive[static_cast<size_t>(Any(r, static_cast<long>(alive.size())))];
  }
  long AnyRow(std::mt19937& r) {
    auto it = mRows.begin();
    std::advance(it, Any(r, static_cast<long>(mRows.size())));
    return it->first;
  }
  // A key no row has (links may name it).
  long FreeKey(std::mt19937& r) {
    for (;;) {
      const long k = 1 + Any(r, static_cast<long>(mRows.size()) + 12);
      if (!mRows.count(k)) return k;
    }
  }
  long AnyLpn(std::mt19937& r) {
    if (mModel.lpns.empty()) return 1 + Any(r, 4);
    auto it = mModel.lpns.begin();
    std::advance(it, Any(r, static_cast<long>(mModel.lpns.size())));
    return std::stol(it->substr(1));
  }
  long FreeLpn(std::mt19937& r) {
    for (;;) {
      const long n = 1 + Any(r, static_cast<long>(mModel.lpns.size()) + 3);
      if (!mModel.lpns.count(Lpn(n))) return n;
    }
  }

  Action Pick(std::mt19937& r) {
    static const std::vector<std::pair<const char*, int>> kWeights = {
        {"make", 6},        {"erase", 3},       {"mlink", 8},        {"clink", 4},      {"mda", 3},
        {"update", 6},      {"delete", 3},      {"insert", 4},       {"sqldelete", 2},  {"linksdel", 3},
        {"linksdelall", 1}, {"apilink", 6},     {"apiremove", 2},    {"lpcreate", 2},   {"lpcreatecmd", 2},
        {"lprename", 2},    {"lprenamecmd", 2}, {"lperase", 1},      {"lperasecmd", 1}, {"dolpn", 2},
        {"undo", 6},        {"redo", 3},        {"saveopen", 2},     {"reload", 1},     {"kill", 1},
        {"cancelmlink", 2}, {"cancelmda", 1},   {"cancelupdate", 1}, {"canceldel", 1},  {"cancelnew", 1},
        {"cancelselect", 1}, {"cancelkeys", 1}, {"canceltextual", 1}, {"cancelinsert", 1},
    };
    int total = 0;
    for (const auto& w : kWeights) total += w.second;
    for (;;) {
      long pick = Any(r, total);
      std::string verb;
      for (const auto& w : kWeights)
        if ((pick -= w.second) < 0) {
          verb = w.first;
          break;
        }
      Action a{verb, {}};
      if (verb == "erase" || verb == "linksdelall") a.n = {AnyObject(r, verb == "linksdelall")};
      else if (verb == "mlink" || verb == "cancelmlink") a.n = {AnyObject(r), AnyRow(r)};
      else if (verb == "clink") a.n = {AnyObject(r), 1 + Any(r, 12)};
      else if (verb == "mda") a.n = {AnyRow(r), 1 + Any(r, 3)};
      else if (verb == "update") {
        const long k = AnyRow(r);
        const long how = Any(r, 4);  // key, name, both, key erasing the links
        a.n = {k, how == 1 ? k : FreeKey(r), how == 0 || how == 3 ? 0 : 1 + Any(r, 99), how == 3 ? 1 : 0};
      } else if (verb == "delete" || verb == "sqldelete" || verb == "canceldel") a.n = {AnyRow(r)};
      else if (verb == "insert") a.n = {FreeKey(r), 1 + Any(r, 99)};
      else if (verb == "linksdel") {
        a.n = {AnyObject(r, true)};
        a.n.push_back(a.n[0] < 0 ? 0 : Any(r, static_cast<long>(mModel.LinksOf(mCreated[static_cast<size_t>(a.n[0])]))));
      } else if (verb == "apilink") a.n = {AnyObject(r), AnyLpn(r), Any(r, 3) == 0 ? FreeKey(r) : AnyRow(r)};
      else if (verb == "apiremove") a.n = {Any(r, static_cast<long>(mModel.links.size()))};
      else if (verb == "lpcreate" || verb == "lpcreatecmd" || verb == "cancelnew") a.n = {FreeLpn(r)};
      else if (verb == "lprename") a.n = {AnyLpn(r), FreeLpn(r)};
      else if (verb == "lprenamecmd") a.n = {AnyLpn(r), FreeLpn(r), Any(r, 3) == 0 ? 1 : 0};
      else if (verb == "lperase" || verb == "lperasecmd" || verb == "dolpn") a.n = {AnyLpn(r)};
      else if (verb == "cancelmda" || verb == "cancelselect" || verb == "cancelinsert") a.n = {AnyRow(r)};
      else if (verb == "cancelupdate") a.n = {AnyRow(r), FreeKey(r)};
      if (Fits(a)) return a;
    }
  }

  // ---- the actions ----------------------------------------------------------

  // The handle of object `n`, or empty when it is not in the drawing.
  std::string Object(long n) const {
    if (n < 0 || static_cast<size_t>(n) >= mCreated.size()) return "";
    const std::string& h = mCreated[static_cast<size_t>(n)];
    return mModel.objects.count(h) ? h : "";
  }
  bool HasDo() const { return !mDo.empty() && mModel.lpns.count(mDo); }

  // Whether `a` can run in the state the run is in.
  bool Fits(const Action& a) const {
    const std::string& v = a.verb;
    if (v == "make" || v == "saveopen" || v == "reload" || v == "kill") return true;
    if (v == "cancelkeys" || v == "canceltextual") return HasDo();
    if (v == "cancelselect" || v == "cancelinsert") return mRows.count(a.At(0)) && HasDo();
    if (v == "erase" || v == "linksdelall") return !Object(a.At(0)).empty() && (v == "erase" || mModel.LinksOf(Object(a.At(0))));
    if (v == "mlink" || v == "cancelmlink") return !Object(a.At(0)).empty() && mRows.count(a.At(1)) && HasDo();
    if (v == "clink") return !Object(a.At(0)).empty() && mRows.lower_bound(a.At(1)) != mRows.end() && HasDo();
    if (v == "mda" || v == "cancelmda") return mRows.count(a.At(0)) && HasDo() && a.At(1) >= 1 && a.At(1) <= 3;
    if (v == "update")
      return mRows.count(a.At(0)) && HasDo() && (a.At(1) == a.At(0) || !mRows.count(a.At(1))) &&
             (a.At(1) != a.At(0) || a.At(2) != 0);
    if (v == "cancelupdate") return mRows.count(a.At(0)) && HasDo();
    if (v == "delete" || v == "canceldel") return mRows.count(a.At(0)) && mRows.size() >= 2 && HasDo();
    if (v == "sqldelete") return mRows.count(a.At(0)) && mRows.size() >= 2;
    if (v == "insert") return !mRows.count(a.At(0));
    if (v == "linksdel") return !Object(a.At(0)).empty() && mModel.LinksOf(Object(a.At(0))) > static_cast<size_t>(a.At(1));
    if (v == "apilink") return !Object(a.At(0)).empty() && mModel.lpns.count(Lpn(a.At(1)));
    if (v == "apiremove") return !mModel.links.empty();
    if (v == "lpcreate" || v == "lpcreatecmd" || v == "cancelnew") return !mModel.lpns.count(Lpn(a.At(0)));
    if (v == "lprename" || v == "lprenamecmd") return mModel.lpns.count(Lpn(a.At(0))) && !mModel.lpns.count(Lpn(a.At(1)));
    if (v == "lperase" || v == "lperasecmd" || v == "dolpn") return mModel.lpns.count(Lpn(a.At(0))) != 0;
    if (v == "undo") return !mUndo.empty();
    if (v == "redo") return !mRedo.empty();
    return false;
  }

  // The lines that end a KELADMIN run with a link path name as the DO,
  // `lpns` those there are once the run is done: `prefer` when given, else
  // the one it was when it is still there, else any.
  std::string DoLines(const std::set<std::string>& lpns, const std::string& prefer = "") const {
    const std::string name = !prefer.empty()      ? prefer
                             : lpns.count(mDo)    ? mDo
                             : lpns.empty()       ? ""
                                                  : *lpns.begin();
    return name.empty() ? "eXit\n" : "Lpn\n" + name + "\neXit\n";
  }
  std::string DoLines() const { return DoLines(mModel.lpns); }
  // A new session for the environment, the DO then the table's.
  std::string ConnectLines() const {
    return "KELADMIN\nEnvironment\nDemo\nOptions\nConnect\n\n\neXit\nCatalog\nDEMO\nSchema\nSHOP\nTable\nT\n" + DoLines();
  }

  // The links korv reports now, with their ids.
  std::vector<Reported> ReadLinks() {
    std::vector<Reported> out;
    const std::string made = Type("!eval $s = (KEL_LSCREATE -3 \"" + std::string(kTable) + "\")\n!eval (KEL_LSQTY $s)");
    if (Answer(made) == "nil") return out;
    const long count = std::atol(Answer(made, made.find("=> ") + 3).c_str());
    std::string lines;
    for (long i = 0; i < count; ++i) lines += "!eval (KEL_LINKGET (KEL_LSGET $s " + std::to_string(i) + "))\n";
    const std::string got = Type(lines + "!eval (KEL_LSFREE $s)");
    size_t at = 0;
    for (long i = 0; i < count && mFailure.empty(); ++i) {
      Reported r;
      if (!ReadLinkAnswer(Answer(got, at), &r)) mFailure = "a link did not read:\n" + got;
      out.push_back(r);
      at = got.find("=> ", at) + 3;
    }
    return out;
  }

  // Runs `a` and changes the model as it must change the session; false
  // when `a` does not fit (passed over).
  bool Step(const Action& a) {
    if (!Fits(a)) return false;
    const std::string& v = a.verb;
    const std::string obj = Object(a.At(0));
    if (v == "make") {
      const std::string shown = Type("MAKE Circle center=" + std::to_string(3 * mCreated.size()) + ",0,0 radius=1");
      const std::string made = Field(shown, "made #");
      if (made.empty()) return Failed("no object was made:\n" + shown);
      mCreated.push_back(made);
      mModel.objects.insert(made);
    } else if (v == "erase") {
      Type("ERASE #" + obj);
      mModel.EraseObject(obj);
    } else if (v == "mlink" || v == "clink") {
      const std::string find =
          v == "mlink" ? "Keys\n" + std::to_string(a.At(1)) : "Textual\nID >= " + std::to_string(a.At(1));
      const std::string shown = Type("KELROWS\n" + find + "\nMlink\n#" + obj + "\n\neXit\neXit");
      const std::string id = Field(shown, kIdField);
      if (id.empty()) return Failed("no row was shown:\n" + shown);
      AddLink(Link{obj, mDo, std::atol(id.c_str()), {}, {}});
    } else if (v == "mda") {
      const long k = a.At(0);
      std::vector<std::string> columns, texts;
      if (a.At(1) & 1) columns.push_back("ID"), texts.push_back(std::to_string(k));
      if (a.At(1) & 2) columns.push_back("NAME"), texts.push_back(mRows[k]);
      std::string lines = "KELROWS\nKeys\n" + std::to_string(k) + "\nMda\n";
      for (const std::string& c : columns) lines += c + "\n";
      Type(lines + "\n" + std::to_string(mCreated.size()) + ",5\n1\n0\neXit\neXit");
      // The new reference is the block reference the model lacks.
      std::string made;
      for (const std::string& o : ListObjects())
        if (!mModel.objects.count(o)) made = o;
      if (made.empty()) return Failed("no displayed attribute was made");
      mCreated.push_back(made);
      mModel.objects.insert(made);
      AddLink(Link{made, mDo, k, columns, texts});
    } else if (v == "update") {
      const long k = a.At(0), nk = a.At(1);
      const std::string name = a.At(2) ? Name(a.At(2)) : mRows[k];
      const bool keyChanged = nk != k;
      std::string lines = "KELROWS\nCursor-state\nUpdatable\nKeys\n" + std::to_string(k) + "\nUpdate\n" +
                          (keyChanged ? std::to_string(nk) : "") + "\n" + (a.At(2) ? name : "") + "\n";
      // A name shown by a displayed attribute of the LPN asks too: Enter
      // moves the links then, and is Next (no next row) when not asked.
      if (keyChanged && mModel.KeyHasLinks(k)) lines += a.At(3) ? "E\n" : "U\n";
      else if (!keyChanged) lines += "\n";
      // A link whose object has an equal link to the new key already (a
      // displayed attribute's link is not equal to a plain one) stays
      // where it is, and korv says so: the object would hold it twice.
      std::set<const Link*> stays;
      if (keyChanged && !a.At(3))
        for (const Link& l : mModel.links)
          if (l.key == k)
            for (const Link& o : mModel.links)
              if (o.key == nk && o.object == l.object && o.lpn == l.lpn && o.Displayed() == l.Displayed())
                stays.insert(&l);
      const std::string shown = Type(lines + "eXit\neXit", !stays.empty());
      if (!stays.empty() && shown.find("cannot follow the row") == std::string::npos)
        return Failed("a link that cannot follow its row was not named:\n" + shown);
      mRows.erase(k);
      mRows[nk] = name;
      if (keyChanged && a.At(3)) mModel.EraseLinks([&](const Link& l) { return l.key == k; });
      for (Link& l : mModel.links) {
        if (l.key != k || stays.count(&l)) continue;
        l.key = nk;
        for (size_t i = 0; i < l.columns.size(); ++i) l.texts[i] = l.columns[i] == "ID" ? std::to_string(nk) : name;
      }
    } else if (v == "delete") {
      Type("KELROWS\nCursor-state\nUpdatable\nKeys\n" + std::to_string(a.At(0)) + "\nDel\nYes\neXit\neXit");
      mRows.erase(a.At(0));
      mModel.EraseLinks([&](const Link& l) { return l.key == a.At(0); });
    } else if (v == "insert" || v == "sqldelete") {
      const std::string k = std::to_string(a.At(0));
      Type("KELSQLED\nSQL\n" +
              (v == "insert" ? "INSERT INTO T VALUES (" + k + ", '" + Name(a.At(1)) + "')" : "DELETE FROM T WHERE ID = " + k) +
              "\n\neXit");
      if (v == "insert") mRows[a.At(0)] = Name(a.At(1));
      else mRows.erase(a.At(0));
    } else if (v == "linksdel") {
      std::string lines = "KELLINKS\n#" + obj + "\nAll\n";
      for (long i = 0; i < a.At(1); ++i) lines += "Next\n";
      const std::string shown = Type(lines + "Del\neXit\neXit");
      // The link shown last before Del is the one deleted.
      const size_t del = shown.rfind("<Next>: Del");
      const size_t at = del == std::string::npos ? del : shown.rfind("Link path name: ", del);
      if (at == std::string::npos) return Failed("no link was shown:\n" + shown);
      const std::string path = Field(shown, "Link path name: ", at);
      const std::string lpn = path.substr(path.find('(') + 1, path.size() - path.find('(') - 2);
      const long key = std::atol(Field(shown, kIdField, shown.find("Key values:", at)).c_str());
      const size_t cols = shown.find("Attribute columns:\n", at);
      const bool displayed = cols != std::string::npos && cols < del;
      size_t found = 0;
      for (const Link& l : mModel.links) found += l.object == obj && l.lpn == lpn && l.key == key && l.Displayed() == displayed;
      if (found != 1) return Failed("KELLINKS showed a link the model does not have once:\n" + shown);
      mModel.EraseLinks([&](const Link& l) {
        return l.object == obj && l.lpn == lpn && l.key == key && l.Displayed() == displayed;
      });
    } else if (v == "linksdelall") {
      Type("KELLINKS\n#" + obj + "\nAll\ndelAll\n\neXit\neXit");
      mModel.EraseLinks([&](const Link& l) { return l.object == obj; });
    } else if (v == "apilink") {
      const Link l{obj, Lpn(a.At(1)), a.At(2), {}, {}};
      const std::string shown = Type("(KEL_LINKCREATE (list 2 1 4 (ent \"" + obj + "\") 5 \"" + l.lpn +
                                        "\" 6 (list " + std::to_string(l.key) + ")))");
      if ((Answer(shown) == "nil") != mModel.HasLink(l.Text()))
        return Failed("KEL_LINKCREATE answered " + Answer(shown) + " for " + l.Text());
      AddLink(l);
    } else if (v == "apiremove") {
      const Link l = mModel.links[static_cast<size_t>(a.At(0)) % mModel.links.size()];
      const std::string shown =
          Type("!eval $t = (KEL_LSCREATE " + Filter(l) + ")\n(KEL_LINKREMOVE (KEL_LSGET $t 0))\n!eval (KEL_LSFREE $t)");
      const std::string removed = Answer(shown, shown.find("=> ") + 3);
      if (removed != "T") return Failed("KEL_LINKREMOVE answered " + removed + " for " + l.Text());
      mModel.EraseLinks([&](const Link& m) { return m.Text() == l.Text(); });
    } else if (v == "lpcreate" || v == "lpcreatecmd") {
      const std::string name = Lpn(a.At(0));
      if (v == "lpcreate") {
        const std::string shown = Type("(KEL_LPCREATE \"" + std::string(kTable) + "\" \"" + name + "\" \"ID\")");
        if (Answer(shown) != "T") return Failed("KEL_LPCREATE answered " + Answer(shown));
      } else {
        Type("KELADMIN\nTable\nT\nOptions\nLink-paths\nNew\nID\n\n" + name + "\neXit\neXit\n" + DoLines(mModel.lpns, name));
      }
      mModel.lpns.insert(name);
    } else if (v == "lprename" || v == "lprenamecmd") {
      const std::string from = Lpn(a.At(0)), to = Lpn(a.At(1));
      std::set<std::string> after = mModel.lpns;
      after.erase(from);
      after.insert(to);
      if (v == "lprename") {
        const std::string shown = Type("(KEL_LPRENAME \"" + from + "\" \"" + to + "\")");
        if (Answer(shown) != "T") return Failed("KEL_LPRENAME answered " + Answer(shown));
      } else {
        const bool linked = mModel.LpnHasLinks(from);
        Type("KELADMIN\nTable\nT\nOptions\nLink-paths\nRename\n" + from + "\n" + to + "\n" +
             (linked ? a.At(2) ? "E\n" : "U\n" : "") + "eXit\neXit\n" + DoLines(after, mDo == from ? to : ""));
        if (linked && a.At(2)) mModel.EraseLinks([&](const Link& l) { return l.lpn == from; });
      }
      mModel.lpns.erase(from);
      mModel.lpns.insert(to);
      for (Link& l : mModel.links)
        if (l.lpn == from) l.lpn = to;
    } else if (v == "lperase" || v == "lperasecmd") {
      const std::string name = Lpn(a.At(0));
      if (v == "lperase") {
        const std::string shown = Type("(KEL_LPERASE \"" + name + "\")");
        if (Answer(shown) != "T") return Failed("KEL_LPERASE answered " + Answer(shown));
      } else {
        std::set<std::string> left = mModel.lpns;
        left.erase(name);
        Type("KELADMIN\nTable\nT\nOptions\nLink-paths\nErase\n" + name + "\n" +
                (mModel.LpnHasLinks(name) ? "Yes\n" : "") + "eXit\neXit\n" +
                DoLines(left));
      }
      mModel.lpns.erase(name);
      mModel.EraseLinks([&](const Link& l) { return l.lpn == name; });
    } else if (v == "dolpn") {
      Type("KELADMIN\nTable\nT\nLpn\n" + Lpn(a.At(0)) + "\neXit");
    } else if (v == "undo" || v == "redo") {
      std::vector<Drawing>& from = v == "undo" ? mUndo : mRedo;
      std::vector<Drawing>& to = v == "undo" ? mRedo : mUndo;
      const std::string shown = Type(v == "undo" ? "U" : "REDO");
      if (shown.find(v == "undo" ? "undone 1" : "redone 1") == std::string::npos)
        return Failed("not " + v + "ne:\n" + shown);
      to.push_back(mModel);
      mModel = from.back();
      from.pop_back();
    } else if (v == "saveopen") {
      Type("SAVE");
      Type("OPEN d.kvd");
      mUndo.clear();
      mRedo.clear();
      mDo.clear();
      Type("KELADMIN\nEnvironment\nDemo\nCatalog\nDEMO\nSchema\nSHOP\nTable\nT\n" + DoLines());
    } else if (v == "reload") {
      Type("MODULE UNLOAD kel");
      Type("MODULE LOAD " KEL_MODULE);
      const std::string shown = Type(ConnectLines());
      if (shown.find("Connected") == std::string::npos) return Failed("not connected again:\n" + shown);
    } else if (v == "kill") {
      if (KillPrograms() < 1) return Failed("no driver to kill");
      const std::string lost = Type("KELSQLED\nSQL\nSELECT ID FROM T WHERE ID = 0\n\neXit", true);
      if (Count(lost, "was lost") != 1) return Failed("the loss was not said once:\n" + lost);
      const std::string shown = Type(ConnectLines());
      if (shown.find("Connected") == std::string::npos) return Failed("not connected again:\n" + shown);
    } else if (v == "cancelmlink") {
      // The links are made, then the run is cancelled: they go again.
      Type("KELROWS\nKeys\n" + std::to_string(a.At(1)) + "\nMlink\n#" + obj + "\n\n^C");
    } else if (v == "cancelselect") {
      Type("KELROWS\nKeys\n" + std::to_string(a.At(0)) + "\nMlink\n^C");
    } else if (v == "cancelkeys") {
      Type("KELROWS\nKeys\n^C");
    } else if (v == "canceltextual") {
      Type("KELROWS\nTextual\n^C");
    } else if (v == "cancelinsert") {
      Type("KELROWS\nKeys\n" + std::to_string(a.At(0)) + "\nInsert\n^C");
    } else if (v == "cancelmda") {
      Type("KELROWS\nKeys\n" + std::to_string(a.At(0)) + "\nMda\nID\n\n^C");
    } else if (v == "cancelupdate") {
      Type("KELROWS\nCursor-state\nUpdatable\nKeys\n" + std::to_string(a.At(0)) + "\nUpdate\n" +
              std::to_string(a.At(1)) + "\n^C");
    } else if (v == "canceldel") {
      Type("KELROWS\nCursor-state\nUpdatable\nKeys\n" + std::to_string(a.At(0)) + "\nDel\n^C");
    } else if (v == "cancelnew") {
      // A cancel of the name goes back to the link-path prompt.
      Type("KELADMIN\nTable\nT\nOptions\nLink-paths\nNew\nID\n\n^C\neXit\neXit\n" + DoLines());
    }
    return true;
  }

  void AddLink(const Link& l) {
    if (!mModel.HasLink(l.Text())) mModel.links.push_back(l);
  }

  int KillPrograms() { return LiveKorv::KillPrograms("tavfxp", "TAV_IPC_NAMESPACE=" + mRunNamespace); }

  // ---- the checks after each step ---------------------------------------------

  // The circles and block references LIST shows.
  std::set<std::string> ListObjects() {
    const std::string list = Type("!eval (run \"LIST\")");
    std::set<std::string> objects;
    std::istringstream listed(list);
    for (std::string line; std::getline(listed, line);) {
      std::istringstream words(line);
      std::string handle, kind;
      if (words >> handle >> kind && handle[0] == '#' && (kind == "Circle" || kind == "BlockReference"))
        objects.insert(handle.substr(1));
    }
    return objects;
  }

  // The filter of the programming interface that picks `l` alone.
  static std::string Filter(const Link& l) {
    return "2 " + std::string(l.Displayed() ? "2" : "1") + " 4 (ent \"" + l.object + "\") 5 \"" + l.lpn +
           "\" 6 (list " + std::to_string(l.key) + ")";
  }

  // The links match the model's. Reading a link's description opens its
  // object for write (the object-state item): an undo group each time, so
  // the descriptions are compared when `whole`, else only how many links
  // there are and that the filter of each link of the model finds it.
  void CheckLinks(bool whole) {
    std::multiset<std::string> modelled;
    for (const Link& l : mModel.links) modelled.insert(l.Text());
    if (whole) {
      std::multiset<std::string> reported;
      for (const Reported& r : ReadLinks()) reported.insert(r.text);
      if (mFailure.empty() && reported != modelled) Differ("links", modelled, reported);
      return;
    }
    const std::string all = Type("!eval $s = (KEL_LSCREATE -3 \"" + std::string(kTable) + "\")\n!eval (KEL_LSQTY $s)\n!eval (KEL_LSFREE $s)");
    const long count = Answer(all) == "nil" ? 0 : std::atol(Answer(all, all.find("=> ") + 3).c_str());
    std::string lines;
    for (const Link& l : mModel.links) lines += "!eval $t = (KEL_LSCREATE " + Filter(l) + ")\n!eval (KEL_LSQTY $t)\n!eval (KEL_LSFREE $t)\n";
    const std::string found = Type(lines);
    size_t at = 0;
    std::string missing;
    for (const Link& l : mModel.links) {
      const std::string made = Answer(found, at);
      at = found.find("=> ", at) + 3;
      if (made == "nil") {
        missing += "  " + l.Text() + "\n";
        continue;
      }
      const std::string qty = Answer(found, at);
      at = found.find("=> ", found.find("=> ", at) + 3) + 3;
      if (qty != "1") missing += "  " + l.Text() + " (" + qty + " found)\n";
    }
    if (!missing.empty() || count != static_cast<long>(mModel.links.size()))
      Fail("the links differ from the model's\nkorv has " + std::to_string(count) + ", the model " +
           std::to_string(mModel.links.size()) + (missing.empty() ? "" : "; not found:\n" + missing));
  }

  void Check(bool whole) {
    if (!mFailure.empty()) return;
    CheckLinks(whole);
    if (!mFailure.empty()) return;
    // The link path names, the DO, the objects.
    const std::string shown = Type("!eval (KEL_LPLIST \"" + std::string(kTable) + "\")\n!eval (KEL_DOCURRENT)");
    const std::vector<std::string> lpns = ListItems(Answer(shown));
    const std::set<std::string> have(lpns.begin(), lpns.end());
    if (have != mModel.lpns) return Differ("link path names", mModel.lpns, have);
    const std::string current = Answer(shown, shown.find("=> ") + 3);
    const size_t open = current.find('(');
    mDo = open == std::string::npos ? "" : current.substr(open + 1, current.find(')') - open - 1);
    if (!mDo.empty() && !mModel.lpns.count(mDo)) return Fail("the DO names a link path name the drawing lacks: " + current);
    const std::set<std::string> objects = ListObjects();
    if (objects != mModel.objects) return Differ("objects", mModel.objects, objects);
    // The rows, and what Synchronize reports.
    std::string lines = "!eval (run \"KELSQLED\" \"SQL\" \"SELECT ID, NAME FROM T ORDER BY ID\"";
    for (size_t i = 0; i <= mRows.size(); ++i) lines += " \"Next\"";
    const std::string rows = Type(lines + " \"eXit\" \"\" \"eXit\")");
    std::set<std::string> rowsShown, rowsModelled;
    for (size_t at = rows.find(kIdField); at != std::string::npos; at = rows.find(kIdField, at + 1))
      rowsShown.insert(Field(rows, kIdField, at) + " " + Field(rows, kNameField, at));
    for (const auto& [k, name] : mRows) rowsModelled.insert(std::to_string(k) + " " + name);
    if (rowsShown != rowsModelled) return Differ("rows", rowsModelled, rowsShown);
    std::string synch = "!eval (run \"KELADMIN\" \"Table\" \"T\" \"Options\" \"Synchronize\" \"\" \"eXit\"";
    if (HasDo()) synch += " \"Lpn\" \"" + mDo + "\"";
    const std::string report = Type(synch + " \"eXit\")");
    std::multiset<std::string> missing, dangling;
    const std::string noRow = "No row of the table has the key values ";
    for (size_t at = report.find(noRow); at != std::string::npos; at = report.find(noRow, at + 1))
      missing.insert(Field(report, noRow, at));
    std::set<std::string> pairs;
    for (const Link& l : mModel.links)
      if (!mRows.count(l.key) && pairs.insert(l.lpn + " " + std::to_string(l.key)).second)
        dangling.insert("(" + std::to_string(l.key) + ")");
    if (missing != dangling) return Differ("keys Synchronize reports without a row", dangling, missing);
  }

  void Fail(const std::string& why) {
    if (mFailure.empty()) mFailure = why;
  }
  // The step ran and failed so.
  bool Failed(const std::string& why) {
    Fail(why);
    return true;
  }
  template <class Set>
  void Differ(const std::string& what, const Set& expected, const Set& got) {
    std::string t = "the " + what + " differ from the model's\nmodel:\n";
    for (const std::string& s : expected) t += "  " + s + "\n";
    t += "korv:\n";
    for (const std::string& s : got) t += "  " + s + "\n";
    Fail(t);
  }

  std::unique_ptr<LiveKorv> mKorv;
  std::string mFailure;
  Drawing mModel;
  std::vector<std::string> mCreated;  // the handle of each object made, in order
  std::map<long, std::string> mRows;  // key, NAME
  std::vector<Drawing> mUndo, mRedo;
  std::string mDo;                    // the DO's link path name, as korv last said
  std::string mRunNamespace;
  int mRuns = 0;
  int mSyncs = 0;
};

unsigned EnvNumber(const char* name, unsigned fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

TEST_F(RandomSession, ARandomSessionKeepsTheModelsLinks) {
  const unsigned seed = EnvNumber("KEL_SESSION_SEED", 74);
  const int steps = static_cast<int>(EnvNumber("KEL_SESSION_STEPS", 300));
  std::vector<Action> done;
  // A sequence of a file instead, to look at one.
  const char* file = std::getenv("KEL_SESSION_SEQUENCE");
  const std::string failure = file && *file ? Play(ParseSequence(Read(file)), 0, 0, &done) : Play({}, seed, steps, &done);
  if (failure.empty()) return;
  if (EnvNumber("KEL_SESSION_MINIMISE", 0)) {
    const std::vector<Action> small = Minimise(done, failure);
    std::vector<Action> again;
    ADD_FAILURE() << "seed " << seed << ": " << Play(small, 0, 0, &again) << "\nminimised sequence:\n"
                  << SequenceText(small);
  } else {
    ADD_FAILURE() << "seed " << seed << ": " << failure << "\nsequence:\n" << SequenceText(done);
  }
}

// The sequences random runs found failing, minimised: each replays with
// every check after each step.
struct Found {
  const char* name;
  const char* sequence;
};

class FoundSequences : public RandomSession, public ::testing::WithParamInterface<Found> {};

TEST_P(FoundSequences, ReplayWithTheModelsLinks) {
  std::vector<Action> done;
  const std::string failure = Play(ParseSequence(GetParam().sequence), 0, 0, &done);
  EXPECT_TRUE(failure.empty()) << failure;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, FoundSequences,
    ::testing::Values(
        // The module reloaded found its LPN records still of an unknown class.
        Found{"ReloadKeepsTheLpnRecords", "reload\n"},
        // A key row whose last link went was reported by Synchronize.
        Found{"ARemovedLinksKeyIsNoProblem", "apilink 0 1 3\napilink 0 1 6\napiremove 1\n"},
        Found{"AnUndoneLinksKeyIsNoProblem", "apilink 0 1 3\napilink 0 1 6\nundo\n"},
        // Ctrl-C at a prompt of KELROWS ended the prompt, not the command.
        Found{"CancelAtTheKeyValuesEndsKelrows", "cancelkeys 2\n"},
        Found{"CancelAtSelectObjectsEndsKelrows", "cancelselect 2\n"},
        Found{"CancelAtADeleteEndsKelrows", "insert 20 80\nmake\nmake\nmlink 3 20\ncanceldel 20\n"},
        Found{"CancelAtTheRowsValuesEndsKelrows", "cancelupdate 2 7\n"},
        Found{"CancelAtAConditionEndsKelrows", "canceltextual\n"},
        Found{"CancelAtANewRowEndsKelrows", "cancelinsert 2\n"},
        // U and REDO of a link path name's record left the link manager
        // with the LPN as it was after the command (made, renamed, erased
        // and its links gone).
        Found{"UndoOfALinkPathNameMade", "lpcreate 2\nundo\nredo\n"},
        Found{"UndoOfALinkPathNameRenamed", "lpcreate 2\napilink 0 2 1\nlprename 2 3\nundo\nredo\n"},
        Found{"UndoOfALinkPathNameErasedWithItsLinks", "lpcreate 2\napilink 0 2 1\nlperase 2\nundo\n"},
        // U of a deleted link left the link gone when no link of its
        // object was left to match the record that came back.
        Found{"UndoOfTheLastLinkOfAnObjectDeleted", "apilink 0 1 2\nlinksdel 0 0\nundo\nredo\n"},
        Found{"UndoOfADisplayedAttributeDeleted", "mda 2 1\nlinksdelall 2\nundo\n"},
        // A drawing read again (the module loaded into it, or an LPN's
        // record swapped) watched only its linked objects: U of a link
        // removed before went unheard.
        Found{"UndoAcrossAModuleLoad", "make\napilink 2 1 4\napiremove 3\nmake\nundo\nreload\nundo\n"},
        Found{"UndoAcrossAnLpnSwapped", "apilink 0 1 2\nlinksdel 0 0\nlpcreate 2\nundo\nundo\n"},
        // A key change onto a key the object is linked to already: that
        // link stays, named, and the others follow.
        Found{"KeyChangeOntoALinkTheObjectHas", "make\nmlink 1 1\napilink 1 1 2\nsqldelete 2\nupdate 1 2 0 0\n"},
        // ... which a displayed attribute's link is not to a plain one.
        Found{"KeyChangeOntoTheDisplayedLinkOfTheObject",
              "insert 14 55\nmda 14 1\nupdate 14 12 0 0\nmlink 2 2\nsqldelete 12\nupdate 2 12 0 0\n"},
        // A drawing read again left its erased objects unwatched: U of an
        // erase before it brought the object back without its links.
        Found{"UndoOfAnEraseAcrossAnLpnSwapped", "mlink 1 1\nerase 1\nlpcreate 2\nundo\nundo\n"},
        // The texts a key change wrote stayed pending: a later rename of
        // the LPN wrote them again over the ones U had brought back.
        Found{"RenameAfterAnUndoneKeyChangeKeepsTheTexts", "mda 3 3\nupdate 3 11 0 0\nundo\nlprename 1 2\n"},
        // An LPN read without links took no block when U brought a link of
        // it back: it counted no links, and was erased without a question.
        Found{"EraseOfAnLpnWhoseLinkUBroughtBack", "mlink 0 1\nerase 0\nreload\nundo\nlperasecmd 1\n"},
        // REDO after a module load put back a displayed attribute's block
        // and insert unheard (they were out of the drawing when it was
        // read): deleting the attribute's link found no record of its block.
        Found{"RedoAcrossAModuleLoadOfADisplayedAttribute", "mda 2 3\nundo\nreload\nredo\nundo\nredo\nlinksdel 2 0\n"},
        Found{"RedoAcrossAModuleLoadOfLinksAndAnAttribute",
              "mda 2 3\nmlink 1 2\nundo\nundo\nreload\nredo\nredo\nlinksdelall 2\nundo\n"}),
    [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace
}  // namespace moduletest
