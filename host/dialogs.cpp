// Dialogs as text. A dialog file loads into definitions; an open dialog is
// a copy of one with live tiles (values, list items, states, callbacks).
// dialogRun prints the frame and reads typed events at "dialog>" from the
// same lines the command line reads, calling the tiles' callbacks under the
// guard; after each event the tiles it changed are shown again. Handles
// are numbers never given twice, so a stale one is refused, never followed.
// A password tile's value is shown as **** everywhere and wiped when the
// dialog goes.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "host/core.h"

namespace {

namespace fs = std::filesystem;

// The longest value a tile or list item takes, the most items of a list,
// the deepest nesting of running dialogs and the largest dialog file.
constexpr size_t kMaxValue = 4095;
// Enforced when AddTileListItem appends; replacing items cannot lengthen a list.
constexpr size_t kMaxItems = 65536;
// Compared with the number of running dialogs before a new one starts, so eight may be nested and
// a ninth run is refused.
constexpr size_t kMaxDepth = 8;
// 1 << 20 is 1,048,576 bytes; a file of exactly that size still loads.
constexpr std::streamoff kMaxFile = 1 << 20;
// Where a dialog opened at -1,-1 goes.
constexpr int32_t kDefaultX = 10, kDefaultY = 5;

// A dialog starts as kOpen, DialogRun makes it kRunning, and End makes it kEnding, which stops its
// loop. A dialog that was never run is dropped straight from kOpen.
enum class State { kOpen, kRunning, kEnding };

// Wipes a local string when it goes: a typed line may hold a password.
struct Wiped {
  std::string& s;
  ~Wiped() { QdWipe(s); }
};

// The live state of one tile. The value is always text: "0" or "1" for toggles and radio buttons,
// a number for sliders, item indices separated by blanks for lists, and the shown label for texts
// and buttons.
struct Tile {
  // Points into the definition that the dialog's shared pointer keeps alive.
  const QdTileDef* def = nullptr;
  std::string value;
  std::vector<std::string> items;
  bool off = false, flipped = false, textSelected = false;
  QdTileFn fn = nullptr;
  void* client = nullptr;
  bool is(const char* type) const { return def->type == type; }
  bool isList() const { return is("list") || is("popup"); }
};

// An open dialog, owned by the handle map through a unique_ptr, so its address holds while other
// dialogs come and go. Its tile vector is filled in DialogOpen and not resized afterwards; Act and
// Callback rely on this when they keep a Tile reference across a module's callback.
struct Dialog {
  int32_t handle = 0;
  // Shared with the loaded file, so unloading the file leaves open dialogs intact.
  std::shared_ptr<const QdDialogDef> def;
  std::string title;
  std::vector<Tile> tiles;
  int focus = -1;
  int32_t x = 0, y = 0;
  QdTileFn action = nullptr;
  State state = State::kOpen;
  int32_t status = 0;
  const void* module = nullptr;

  Dialog() = default;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;
  ~Dialog() {
    for (Tile& t : tiles)
      if (t.def->password) QdWipe(t.value);
  }
  // With equal keys the first tile in file order is found; -1 means none.
  int find(const char* key) const {
    for (size_t i = 0; i < tiles.size(); ++i)
      if (tiles[i].def->key == key) return static_cast<int>(i);
    return -1;
  }
  // Takes the flag as a member pointer, so one search serves both the default and the cancel tile.
  // The first marked tile wins.
  int marked(bool QdTileDef::*flag) const {
    for (size_t i = 0; i < tiles.size(); ++i)
      if (tiles[i].def->*flag) return static_cast<int>(i);
    return -1;
  }
};

struct DialogFile {
  std::vector<std::shared_ptr<const QdDialogDef>> dialogs;
  const void* module = nullptr;
};

// The list being filled between beginTileList and endTileList.
struct ListFill {
  int32_t dlg;
  size_t tile;
  int32_t op;
  // The next item to overwrite; used by operation 1 only.
  size_t at;
};

// All dialog state of the process. Files and dialogs have separate counters that only go up, and
// the running list holds handles with the innermost dialog last.
struct Dialogs {
  std::map<int32_t, DialogFile> files;
  int32_t nextFile = 1;
  std::map<int32_t, std::unique_ptr<Dialog>> dialogs;
  int32_t nextDialog = 1;
  std::vector<int32_t> running;
  bool filling = false;
  ListFill fill{};
  std::string dir;
  long runs = 0;  // dialogs started, so a caller sees that a nested one ran
};

// Allocated once and never deleted, so it can still be used while other static objects are being
// destroyed.
Dialogs& D() {
  static Dialogs* d = new Dialogs;
  return *d;
}

Dialog* Find(int32_t h) {
  auto it = D().dialogs.find(h);
  return it == D().dialogs.end() ? nullptr : it->second.get();
}

// A fill aimed at this dialog ends with it. AddTileListItem looks the dialog up without a null
// check and depends on that.
void Drop(int32_t h) {
  if (D().filling && D().fill.dlg == h) D().filling = false;
  D().dialogs.erase(h);
}

// Only marks the dialog; its loop notices after the current event and DialogRun removes it. The
// last call decides the status: a callback that closes with 5 and then throws leaves 0.
void End(Dialog& d, int32_t status) {
  d.state = State::kEnding;
  d.status = status;
}

// Removes blanks only; tabs and other white space stay.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// ---- what is shown -------------------------------------------------------------

std::string Quoted(const std::string& s) {
  std::string r = "\"";
  // Read as unsigned so that UTF-8 bytes above 0x7F are not taken for control characters.
  for (unsigned char c : s) {
    if (c == '"') r += "\\\"";
    else if (c == '\t') r += "\\t";
    else if (c == '\n') r += "\\n";
    else if (c < 0x20 || c == 0x7F) {
      // Two hex digits, high half first: byte 0x1B gives 1 and 11, shown as \x1B.
      static const char* hex = "0123456789ABCDEF";
      r += "\\x";
      r += hex[c >> 4];
      r += hex[c & 15];
    } else {
      // A backslash passes through unchanged, which keeps \U+XXXX escapes whole for the output.
      r += static_cast<char>(c);
    }
  }
  return r + "\"";
}

std::string Header(const Dialog& d) {
  return "[" + d.def->name + " " + Quoted(d.title) + " at " + std::to_string(d.x) + "," + std::to_string(d.y) + "]\n";
}

// The value "0 2" gives the set {0, 2}; words that are not whole numbers are skipped.
std::set<int64_t> Selected(const Tile& t) {
  std::set<int64_t> s;
  std::istringstream in(t.value);
  for (std::string w; in >> w;) {
    int64_t v;
    if (QdParseInt(w, &v)) s.insert(v);
  }
  return s;
}

// A tile's lines in the frame.
std::string TileText(const Dialog& d, size_t i) {
  const Tile& t = d.tiles[i];
  const QdTileDef& f = *t.def;
  std::string s = "  " + f.key + " " + f.type;
  if (t.is("text") || t.is("button")) {
    s += " " + Quoted(t.value);
  } else {
    if (!f.label.empty()) s += " " + Quoted(f.label);
    // The stars are a fixed four, so they do not tell the length. An empty password is shown as ""
    // and can be told from a filled one.
    if (t.is("edit")) s += " = " + (f.password && !t.value.empty() ? std::string("****") : Quoted(t.value));
    else if (t.isList()) s += " = " + (t.value.empty() ? std::string("none") : t.value);
    else s += " = " + t.value;
    if (t.is("slider")) s += " (" + std::to_string(f.min) + ".." + std::to_string(f.max) + ")";
  }
  if (f.isDefault) s += " (default)";
  if (f.isCancel) s += " (cancel)";
  if (t.off) s += " (off)";
  if (d.focus == static_cast<int>(i)) s += " (focus)";
  if (t.textSelected) s += " (selected)";
  if (t.flipped) s += " (flipped)";
  s += "\n";
  // Selected items get a star: with value "1", item 0 starts with four blanks and item 1 with "  *
  // ".
  if (t.isList()) {
    std::set<int64_t> sel = Selected(t);
    for (size_t k = 0; k < t.items.size(); ++k)
      s += (sel.count(static_cast<int64_t>(k)) ? "  * " : "    ") + std::to_string(k) + " " + Quoted(t.items[k]) + "\n";
  }
  return s;
}

// The header, then each tile's text.
std::vector<std::string> Snapshot(const Dialog& d) {
  // The header is element 0, so the text of tile i is at i + 1. ShowChanges counts on this layout.
  std::vector<std::string> v{Header(d)};
  for (size_t i = 0; i < d.tiles.size(); ++i) v.push_back(TileText(d, i));
  return v;
}

void ShowFrame(const Dialog& d) {
  std::string s;
  for (const std::string& part : Snapshot(d)) s += part;
  QdOut(s);
}

// What an event changed: the header and the tiles whose text differs (the
// header alone after a nested dialog, to tell which dialog is back).
void ShowChanges(const Dialog& d, const std::vector<std::string>& before, bool nested) {
  // Both snapshots have the same length because the number of tiles is fixed while a dialog lives.
  std::vector<std::string> after = Snapshot(d);
  std::string changed;
  for (size_t k = 1; k < after.size(); ++k)
    if (after[k] != before[k]) changed += after[k];
  // Nothing is printed when nothing changed. A new title alone prints just the header.
  if (!changed.empty() || nested || after[0] != before[0]) QdOut(after[0] + changed);
}

// ---- values --------------------------------------------------------------------

// Characters of host text, an escape counting one.
size_t Characters(const std::string& s) {
  // For example, "a\U+00E9" is 8 bytes: one step of 1 and one of 7, so 2 characters.
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    size_t e = QdEscapeLength(std::string_view(s).substr(i));
    i += e ? e : 1;
  }
  return n;
}

// Checks a value for a tile (typed at the prompt, or set by a module) and
// gives its canonical form; "" when it fits, else why not.
std::string CheckValue(const Tile& t, const std::string& v, bool typed, std::string* canonical) {
  // The typed flag separates the user's limits from the module's. Callers use the canonical form
  // only when the answer is empty.
  const QdTileDef& f = *t.def;
  *canonical = v;
  if (v.size() > kMaxValue) return "the value of tile " + f.key + " is too long";
  // The value of these tiles is their label, which a module may change but a user may not type
  // over.
  if (t.is("text") || t.is("button")) return typed ? "tile " + f.key + " takes no value" : "";
  if (t.is("edit")) {
    // The width limits typing only; a module may set a longer value, up to kMaxValue bytes.
    if (typed && f.width && Characters(v) > static_cast<size_t>(f.width))
      return "tile " + f.key + " takes at most " + std::to_string(f.width) + " characters";
    return "";
  }
  // A module may set a radio button to 0 as well, while a user can only choose one, which clears
  // the rest of its group.
  if (t.is("toggle") || (t.is("radio") && !typed)) {
    if (v != "0" && v != "1") return "tile " + f.key + " takes 0 or 1";
    return "";
  }
  if (t.is("radio")) return v == "1" ? "" : "tile " + f.key + " is chosen with 1";
  if (t.is("slider")) {
    int64_t n;
    // The number is written back from its parsed form, so blanks around a typed value do not reach
    // the tile.
    if (!QdParseInt(Trim(v), &n) || n < f.min || n > f.max)
      return "tile " + f.key + " takes a whole number from " + std::to_string(f.min) + " to " + std::to_string(f.max);
    *canonical = std::to_string(n);
    return "";
  }
  // A list: item indices, one unless the list takes several.
  std::set<int64_t> sel;
  // The set sorts the indices and removes repeats: "2 0 2" becomes "0 2". An empty value selects
  // nothing and is valid.
  std::istringstream in(v);
  for (std::string w; in >> w;) {
    int64_t n;
    if (!QdParseInt(w, &n) || n < 0 || n >= static_cast<int64_t>(t.items.size()))
      return "tile " + f.key + " has no item " + w;
    sel.insert(n);
  }
  // Counted after repeats are gone, so "3 3" is accepted by a list that takes one item.
  if (sel.size() > 1 && !f.multiple) return "tile " + f.key + " takes one item";
  canonical->clear();
  for (int64_t n : sel) *canonical += (canonical->empty() ? "" : " ") + std::to_string(n);
  return "";
}

// Sets a checked value; choosing a radio button clears the others of its group.
void Apply(Dialog& d, size_t i, const std::string& value) {
  // Expects a value that CheckValue has passed. It calls no callback, which lets SetTileValue use
  // it too.
  Tile& t = d.tiles[i];
  // The old password is overwritten first, because assigning a new string may release or leave
  // behind its old bytes.
  if (t.def->password) QdWipe(t.value);
  t.value = value;
  // Setting a button to 0 leaves its group alone, so a module can leave a group with none chosen.
  if (t.is("radio") && value == "1")
    for (size_t k = 0; k < d.tiles.size(); ++k)
      if (k != i && d.tiles[k].is("radio") && d.tiles[k].def->group == t.def->group) d.tiles[k].value = "0";
}

void Focus(Dialog& d, int i) {
  // Focusing the same tile again keeps its text selection; moving to another tile, or to -1 for
  // none, drops it everywhere.
  if (d.focus == i) return;
  d.focus = i;
  for (Tile& t : d.tiles) t.textSelected = false;
}

// ---- events --------------------------------------------------------------------

struct Event {
  enum Kind { kEnter, kPress, kSet, kCancel, kShow, kMove } kind = kEnter;
  std::string key, value;
  int32_t reason = 1;
  int32_t x = 0, y = 0;
};

// The press that Enter makes on the default tile and cancel on the cancel tile, with reason 1.
Event Pressed() {
  Event e;
  e.kind = Event::kPress;
  return e;
}

const char* const kEventForms = "an event is KEY, KEY = value [/2 or /4], cancel, show or move X Y";

// "" when the line reads as an event, else why not.
std::string ParseEvent(const std::string& line, Event& e) {
  std::string s = Trim(line);
  // Wipes the copy on every return path below, whether or not the line reads as an event.
  Wiped ws{s};
  if (s.empty()) return "";
  // These words are tested before tile keys, so a tile whose key is "cancel" or "show" cannot be
  // pressed by its bare key; a line giving it a value still reaches it.
  if (s == "cancel" || s == "^C") {
    e.kind = Event::kCancel;
    return "";
  }
  if (s == "show") {
    e.kind = Event::kShow;
    return "";
  }
  // Exactly two numbers are needed: the read into extra must fail, so "move 5 7 9" is refused.
  if (s.rfind("move ", 0) == 0) {
    std::istringstream in(s.substr(5));
    std::string a, b, extra;
    int64_t x, y;
    if (!(in >> a >> b) || (in >> extra) || !QdParseInt(a, &x) || !QdParseInt(b, &y) || x < 0 || y < 0 ||
        x > 10000 || y > 10000)
      return "move X Y takes two whole numbers from 0 to 10000";
    e.kind = Event::kMove;
    e.x = static_cast<int32_t>(x);
    e.y = static_cast<int32_t>(y);
    return "";
  }
  // The key ends at the first blank or equals sign, so "size=5" and "size = 5" read alike.
  // Position 0 means the line has no key at all.
  size_t end = s.find_first_of(" =");
  if (end == 0 || s == "move") return kEventForms;
  e.key = s.substr(0, end);
  std::string rest = end == std::string::npos ? "" : Trim(s.substr(end));
  Wiped wr{rest};
  if (rest.empty()) {
    e.kind = Event::kPress;
    return "";
  }
  if (rest[0] != '=') return kEventForms;
  rest = Trim(rest.substr(1));
  // The mark counts only after a blank or alone, so a value like "a/2" stays whole. For "5 /2" the
  // length is 4 and the mark's 2, so three characters from position 1 are compared with " /2"; the
  // value left is "5".
  for (int32_t reason : {2, 4}) {
    std::string mark = "/" + std::to_string(reason);
    if (rest == mark || (rest.size() > mark.size() && rest.compare(rest.size() - mark.size() - 1, mark.size() + 1,
                                                                   " " + mark) == 0)) {
      e.reason = reason;
      rest = Trim(rest.substr(0, rest.size() - mark.size()));
    }
  }
  // Quotes let a value keep blanks at its ends, or end in " /2" without that being read as a
  // reason, since the line then ends with the quote.
  if (!rest.empty() && rest[0] == '"') {
    size_t at = 0;
    if (!QdReadQuoted(rest, &at, &e.value) || at != rest.size()) return "a quoted value ends with its quote";
  } else {
    e.value = rest;
  }
  e.kind = Event::kSet;
  return "";
}

void Refuse(const std::string& what) { QdRefuseLine(what); }

// Calls a tile's callback (its own, else the dialog's action); a cancel tile
// without one ends the dialog with 0. A callback that throws ends it with 0.
void Callback(Dialog& d, size_t i, int32_t reason) {
  Tile& t = d.tiles[i];
  QdTileFn fn = t.fn ? t.fn : d.action;
  if (!fn) {
    if (t.def->isCancel) End(d, 0);
    return;
  }
  // The packet points at copies, because the callback may set this very tile's value. The pointers
  // hold only until the callback returns.
  std::string key = t.def->key, value = t.value;
  QdTilePacket p{d.handle, key.c_str(), value.c_str(), t.client, reason, 0, 0};
  // The dialog survives the call even if the callback closes it, because closing a running dialog
  // only marks it.
  bool ok = QdCallGuarded(reinterpret_cast<const void*>(fn), "tile " + key, [&] { fn(&p); });
  // The copy made for the packet is one more place where the password lay.
  if (t.def->password) QdWipe(value);
  if (!ok) End(d, 0);
}

// A press or a typed value on a tile.
void Act(Dialog& d, int i, const Event& e) {
  // Checks the event, then applies the value, moves the focus, calls the callback and shows what
  // changed, in that order, so the callback already reads the new value.
  Tile& t = d.tiles[static_cast<size_t>(i)];
  const std::string& key = t.def->key;
  // Enter and cancel come through here too, so a disabled default or cancel tile refuses them.
  if (t.off) return Refuse("tile " + key + " is disabled");
  if (t.is("text")) return Refuse("tile " + key + " takes no events");
  std::string value = t.value;
  if (e.kind == Event::kSet) {
    std::string why = CheckValue(t, e.value, true, &value);
    // The tile is still untouched at this point and no callback has run.
    if (!why.empty()) return Refuse(why);
  } else if (t.is("toggle")) {
    value = t.value == "1" ? "0" : "1";
  } else if (t.is("radio")) {
    value = "1";
  }
  // Taken before Apply, so the comparison covers the event's own change and whatever the callback
  // sets.
  std::vector<std::string> before = Snapshot(d);
  // If the counter has moved after the callback, another dialog ran meanwhile and the header is
  // shown again.
  long runs = D().runs;
  Apply(d, static_cast<size_t>(i), value);
  if (t.def->password) QdWipe(value);
  // Reason 2 means that the tile was left, so it loses the focus if it had it; other reasons give
  // it the focus.
  if (e.reason == 2) {
    if (d.focus == i) Focus(d, -1);
  } else {
    Focus(d, i);
  }
  Callback(d, static_cast<size_t>(i), e.reason);
  // A dialog that the callback ended shows no changes; DialogRun prints its closing line instead.
  if (d.state == State::kRunning) ShowChanges(d, before, runs != D().runs);
}

void Handle(Dialog& d, const Event& e) {
  switch (e.kind) {
    case Event::kShow:
      return ShowFrame(d);
    case Event::kMove:
      d.x = e.x;
      d.y = e.y;
      return QdOut(Header(d));
    case Event::kCancel: {
      // Without a cancel tile the dialog ends with 0. With one, its callback decides, and the
      // dialog may stay open.
      int c = d.marked(&QdTileDef::isCancel);
      if (c < 0) return End(d, 0);
      return Act(d, c, Pressed());
    }
    case Event::kEnter: {
      int c = d.marked(&QdTileDef::isDefault);
      // Without a default tile Enter does nothing.
      if (c >= 0) Act(d, c, Pressed());
      return;
    }
    // Presses and typed values both name a tile, and Act tells them apart.
    default: {
      int i = d.find(e.key.c_str());
      if (i < 0) return Refuse("no tile " + e.key + " in dialog " + d.def->name);
      return Act(d, i, e);
    }
  }
}

// Reads and handles events until the dialog ends; the end of input cancels.
void Loop(Dialog& d) {
  // The state is tested only between events, so an End from a callback takes effect once the event
  // is finished.
  while (d.state == State::kRunning) {
    std::string line;
    if (!QdNextAnswer(line, "dialog> ")) {
      QdOut("dialog> \n");
      QdNoteCancelled();
      End(d, 0);
      break;
    }
    Event e;
    // An over-long line is not parsed; the event keeps its defaults, but the message below makes
    // it refused, not handled as Enter.
    std::string why = line.size() > kQdMaxAnswer ? "the line is longer than " + std::to_string(kQdMaxAnswer) + " bytes"
                                                 : ParseEvent(line, e);
    // A line that gives a password tile a value is never shown, even when
    // it does not read.
    size_t b = std::min(line.size(), line.find_first_not_of(' '));
    // For "  pw = x" b is 2 and the next blank is at 4, so two characters give "pw".
    std::string first = line.substr(b, line.find_first_of(" =", b) - b);
    int i = d.find(first.c_str());
    // The key is taken from the raw line, apart from ParseEvent, because a malformed line can hold
    // a password as well. A plain press has no equals sign and is echoed as typed.
    bool secret = i >= 0 && d.tiles[static_cast<size_t>(i)].def->password && line.find('=') != std::string::npos;
    if (secret) {
      std::string mark = why.empty() && e.reason != 1 ? " /" + std::to_string(e.reason) : "";
      QdOut("dialog> " + first + " = ****" + mark + "\n");
      QdWipe(line);
    } else {
      QdOut("dialog> " + line + "\n");
    }
    if (line == "^C") QdOut("*Cancel*\n");
    if (!why.empty()) Refuse(why);
    else Handle(d, e);
    // Wiped only now, because Handle needed the value.
    if (secret) QdWipe(e.value);
  }
}

// ---- the function table ----------------------------------------------------------

int32_t DialogFileLoad(const char* name, int32_t* id) {
  if (!name || !*name || !id) return kQdError;
  std::string file = name;
  // The suffix test is case-sensitive: "a.kdl" stays and "a" becomes "a.kdl".
  if (file.size() < 4 || file.compare(file.size() - 4, 4, ".kdl") != 0) file += ".kdl";
  std::vector<std::string> tries;
  // A name with a slash is used as it is. A bare name is tried in the dialog directory, then in
  // the calling module's, and as given only when neither is set.
  if (file.find('/') != std::string::npos) {
    tries.push_back(file);
  } else {
    if (!D().dir.empty()) tries.push_back(D().dir + "/" + file);
    std::string own = QdCurrentModuleDir();
    if (!own.empty()) tries.push_back(own + "/" + file);
    if (tries.empty()) tries.push_back(file);
  }
  // The first path that is a regular file decides. If it cannot be read or has an error, the load
  // fails without trying the next.
  for (const std::string& path : tries) {
    std::error_code ec;
    if (!fs::is_regular_file(QdHostToUtf8(path), ec)) continue;
    std::ifstream in(QdHostToUtf8(path), std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    // A failed size query returns the largest uintmax_t, so it is refused here as well.
    if (!in || fs::file_size(QdHostToUtf8(path), ec) > static_cast<uintmax_t>(kMaxFile)) {
      QdOut("dialog file " + path + " cannot be read\n");
      return kQdError;
    }
    std::vector<QdDialogDef> defs;
    std::string error = QdReadDialogFile(text.str(), path, &defs);
    if (!error.empty()) {
      QdOut(error + "\n");
      return kQdError;
    }
    // The counter stops at its limit and does not wrap, which would give an old id again.
    if (D().nextFile == INT32_MAX) return kQdError;
    DialogFile f;
    for (QdDialogDef& d : defs) f.dialogs.push_back(std::make_shared<const QdDialogDef>(std::move(d)));
    // Remembered so that Forget can drop the file together with its module.
    f.module = QdCurrentModule();
    *id = D().nextFile++;
    D().files[*id] = std::move(f);
    return kQdNormal;
  }
  QdOut("dialog file " + file + " not found\n");
  return kQdError;
}

// Dialogs already opened from the file go on, since they share its definitions.
int32_t DialogFileUnload(int32_t id) { return D().files.erase(id) ? kQdNormal : kQdError; }

int32_t DialogOpen(const char* name, int32_t fileId, QdTileFn action, int32_t x, int32_t y, int32_t* dlg) {
  if (!name || !dlg) return kQdError;
  auto f = D().files.find(fileId);
  if (f == D().files.end()) return kQdError;
  std::shared_ptr<const QdDialogDef> def;
  // The loop does not stop at a match, so with equal names the last definition is taken.
  for (const auto& d : f->second.dialogs)
    if (d->name == name) def = d;
  if (!def || D().nextDialog == INT32_MAX) return kQdError;
  auto d = std::make_unique<Dialog>();
  d->handle = D().nextDialog++;
  d->def = def;
  d->title = def->title;
  for (const QdTileDef& t : def->tiles) {
    Tile tile;
    // Refers to an element of *def, not to a copy, and d->def keeps that alive.
    tile.def = &t;
    // Toggles and radio buttons start at 0. A slider starts at the value nearest 0 in its range:
    // 5..20 starts at 5, -10..10 at 0. Edit tiles and lists start empty.
    if (t.type == "text" || t.type == "button") tile.value = t.label;
    else if (t.type == "toggle" || t.type == "radio") tile.value = "0";
    else if (t.type == "slider") tile.value = std::to_string(std::clamp<int64_t>(0, t.min, t.max));
    // The first tile that is not a text gets the focus; a dialog of texts alone keeps -1.
    if (d->focus < 0 && t.type != "text") d->focus = static_cast<int>(d->tiles.size());
    d->tiles.push_back(std::move(tile));
  }
  // Both coordinates must be -1; a single -1 is taken as given.
  bool chosen = x == -1 && y == -1;
  d->x = chosen ? kDefaultX : x;
  d->y = chosen ? kDefaultY : y;
  d->action = action;
  d->module = QdCurrentModule();
  *dlg = d->handle;
  D().dialogs[d->handle] = std::move(d);
  return kQdNormal;
}

int32_t DialogRun(int32_t h, int32_t* status) {
  Dialog* d = Find(h);
  // Requiring kOpen keeps a callback from running its own dialog a second time.
  if (!d || !status || d->state != State::kOpen || D().running.size() >= kMaxDepth) return kQdError;
  d->state = State::kRunning;
  D().running.push_back(h);
  ++D().runs;
  ShowFrame(*d);
  Loop(*d);
  // A nested run returns before the one around it, so the last entry is this dialog's.
  D().running.pop_back();
  *status = d->status;
  QdOut("[" + d->def->name + " closed with status " + std::to_string(d->status) + "]\n");
  // Last, because the lines above still read the dialog. Until here d stays valid: DialogClose and
  // Forget only mark a running dialog.
  Drop(h);
  return kQdNormal;
}

int32_t DialogClose(int32_t h, int32_t status, int32_t* x, int32_t* y) {
  Dialog* d = Find(h);
  // A dialog that is already ending refuses a second close, so the first status stands.
  if (!d || d->state == State::kEnding) return kQdError;
  if (x) *x = d->x;
  if (y) *y = d->y;
  // A running dialog is still in use by its loop and may only be marked. One that was never run
  // goes at once, and its status is not kept.
  if (d->state == State::kRunning) End(*d, status);
  else Drop(h);
  return kQdNormal;
}

// The tile of a key in a live dialog (null: none).
Tile* TileOf(int32_t h, const char* key, Dialog** dialog = nullptr) {
  // The tile pointer is good only while the dialog lives.
  Dialog* d = Find(h);
  if (!d || !key) return nullptr;
  if (dialog) *dialog = d;
  int i = d->find(key);
  return i < 0 ? nullptr : &d->tiles[static_cast<size_t>(i)];
}

int32_t BindTile(int32_t h, const char* key, QdTileFn fn) {
  Tile* t = TileOf(h, key);
  if (!t) return kQdError;
  // A null function hands the tile back to the dialog's action.
  t->fn = fn;
  return kQdNormal;
}

int32_t SetTileData(int32_t h, const char* key, void* client) {
  Tile* t = TileOf(h, key);
  if (!t) return kQdError;
  t->client = client;
  return kQdNormal;
}

int32_t SetTileValue(int32_t h, const char* key, const char* value) {
  Dialog* d = Find(h);
  if (!d || !key || !value) return kQdError;
  // The title's key is tested before the tiles' keys, so it wins over a tile of the same key.
  if (!d->def->titleKey.empty() && d->def->titleKey == key) {
    if (std::strlen(value) > kMaxValue) return kQdError;
    d->title = value;
    return kQdNormal;
  }
  int i = d->find(key);
  if (i < 0) return kQdError;
  std::string canonical;
  // Checked as a module's value, so labels may change and the edit width does not apply. A
  // disabled tile can be set too.
  if (!CheckValue(d->tiles[static_cast<size_t>(i)], value, false, &canonical).empty()) return kQdError;
  Apply(*d, static_cast<size_t>(i), canonical);
  return kQdNormal;
}

int32_t GetTileValue(int32_t h, const char* key, char* out, int32_t size) {
  // Once the buffer is known to be usable it is emptied, so a later failure leaves an empty string
  // in it.
  if (!out || size < 1) return kQdError;
  *out = 0;
  Dialog* d = Find(h);
  if (!d || !key) return kQdError;
  const std::string* v = nullptr;
  if (!d->def->titleKey.empty() && d->def->titleKey == key) v = &d->title;
  else if (int i = d->find(key); i >= 0) v = &d->tiles[static_cast<size_t>(i)].value;
  // The terminating zero needs room as well: a value of 5 bytes needs a size of 6. A value that
  // does not fit is refused, not cut.
  if (!v || v->size() + 1 > static_cast<size_t>(size)) return kQdError;
  std::memcpy(out, v->c_str(), v->size() + 1);
  return kQdNormal;
}

int32_t SetTileState(int32_t h, const char* key, int32_t state) {
  Dialog* d = nullptr;
  Tile* t = TileOf(h, key, &d);
  if (!t) return kQdError;
  int i = static_cast<int>(t - d->tiles.data());
  switch (state) {
    case 0: t->off = false; break;
    case 1: t->off = true; break;
    case 2: Focus(*d, i); break;
    case 3:
      // Tested before the focus moves, so a refused call changes nothing.
      if (!t->is("edit")) return kQdError;
      // Focus clears every selection when it moves, so the flag must be set after it.
      Focus(*d, i);
      t->textSelected = true;
      break;
    // Each call turns the tile over again; this is not a state that is set.
    case 4: t->flipped = !t->flipped; break;
    default: return kQdError;
  }
  return kQdNormal;
}

int32_t BeginTileList(int32_t h, const char* key, int32_t op, int32_t index) {
  Dialog* d = nullptr;
  Tile* t = TileOf(h, key, &d);
  // One fill at a time for the whole process, whichever dialog it is for. Operation 1 replaces
  // items from index on, 2 appends, 3 empties the list first.
  if (!t || !t->isList() || D().filling || op < 1 || op > 3) return kQdError;
  if (op == 1 && (index < 0 || static_cast<size_t>(index) >= t->items.size())) return kQdError;
  // The value goes with the items, since its indices would otherwise point into the new list.
  if (op == 3) {
    t->items.clear();
    t->value.clear();
  }
  D().filling = true;
  // The fill keeps a handle and an index, not a pointer, so Drop can recognize a fill that belongs
  // to the dialog it removes.
  D().fill = ListFill{h, static_cast<size_t>(t - d->tiles.data()), op, op == 1 ? static_cast<size_t>(index) : 0};
  return kQdNormal;
}

int32_t AddTileListItem(const char* text) {
  if (!text || !D().filling || std::strlen(text) > kMaxValue) return kQdError;
  ListFill& f = D().fill;
  // The lookup cannot fail while a fill is active, because Drop ends the fill along with its
  // dialog.
  Tile& t = Find(f.dlg)->tiles[f.tile];
  // Each call moves on by one and stops at the end of the list: from index 1 of three items, two
  // calls succeed and the third is refused.
  if (f.op == 1) {
    if (f.at >= t.items.size()) return kQdError;
    t.items[f.at++] = text;
  } else {
    if (t.items.size() >= kMaxItems) return kQdError;
    t.items.push_back(text);
  }
  return kQdNormal;
}

int32_t EndTileList() {
  if (!D().filling) return kQdError;
  D().filling = false;
  return kQdNormal;
}

// Only a dot in the last part of the path counts: "dir.d/plan" has none, "dir/plan.txt" has one.
bool HasExtension(const std::string& name) {
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

// "Replace FILE?" answered: true for Yes; false for No or Enter, or with
// *st a status.
bool Replace(const std::string& name, int32_t* st) {
  std::string prompt = "Replace " + name + "? [Yes/No] <No>: ";
  // Asks again until the answer is a keyword, empty or a status. *st tells a refusal (kQdNormal)
  // from a cancelled prompt.
  for (;;) {
    std::string line;
    if ((*st = QdPromptLine(prompt.c_str(), line, false)) != kQdNormal) return false;
    line = Trim(line);
    if (line.empty()) return false;
    std::string k = QdMatchKeyword("Yes No", line);
    if (!k.empty()) return k == "Yes";
    QdOut("Invalid option keyword.\n");
  }
}

int32_t AskFileName(const char* title, const char* defaultName, const char* extension, int32_t flags,
                    QdResBuf* out) {
  if (!title || !out) return kQdError;
  std::string ext = extension ? extension : "", def = defaultName ? defaultName : "";
  // ".txt" and "txt" mean the same extension.
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  QdOut("[file " + Quoted(title) + (ext.empty() ? "" : " *." + ext) + "]\n");
  std::string prompt = def.empty() ? "File: " : "File <" + def + ">: ";
  for (;;) {
    std::string line;
    int32_t st = QdPromptLine(prompt.c_str(), line, false);
    if (st != kQdNormal) return st;
    std::string name = Trim(line);
    if (name.empty()) name = def;
    // Enter without a default name counts as a cancel.
    if (name.empty()) return kQdCancelled;
    // Done before the file is looked up, so the checks below see the final name.
    if ((flags & 2) && !ext.empty() && !HasExtension(name)) name += "." + ext;
    std::error_code ec;
    // The error_code form does not throw; a path whose status cannot be had counts as not
    // existing.
    fs::file_status fst = fs::status(QdHostToUtf8(name), ec);
    bool exists = fs::exists(fst);
    if (exists && fs::is_directory(fst)) {
      QdOut(name + " is a directory.\n");
      continue;
    }
    if ((flags & 8) && !exists) {
      QdOut("File not found.\n");
      continue;
    }
    if ((flags & 1) && exists) {
      // A No asks for another name, while a cancelled prompt leaves with its status.
      if (!Replace(name, &st)) {
        if (st != kQdNormal) return st;
        continue;
      }
    }
    // Copied before the old string is freed, so a failed allocation leaves *out as it was. The
    // type of *out must be set on entry, because it decides whether the old string is freed.
    char* s = QdTextCopy(name);
    if (!s) return kQdError;
    if (out->type == kQdRtString && out->v.str) QdFree(QdFamily::kText, out->v.str);
    out->type = kQdRtString;
    out->v.str = s;
    return kQdNormal;
  }
}

int32_t ShowHelp(const char* file, const char* topic) {
  if (!topic) return kQdError;
  // A null or empty file name is shown as "default"; a null topic is refused, an empty one left
  // out.
  std::string f = file && *file ? file : "default";
  QdOut("help: " + f + (*topic ? std::string(" ") + topic : "") + "\n");
  return kQdNormal;
}

}  // namespace

int QdDialogDepth() { return static_cast<int>(D().running.size()); }

void QdSetDialogDir(const std::string& dir) { D().dir = dir; }

std::vector<int32_t> QdLiveDialogFiles() {
  std::vector<int32_t> ids;
  for (const auto& [id, f] : D().files) ids.push_back(id);
  return ids;
}

std::vector<int32_t> QdLiveDialogs() {
  std::vector<int32_t> ids;
  for (const auto& [h, d] : D().dialogs) ids.push_back(h);
  return ids;
}

namespace {

// Drops the dialog files and dialogs of a module (every one for null). A
// running dialog ends without calling into the module again and goes when
// its run returns.
void Forget(const void* module, bool all) {
  for (auto it = D().files.begin(); it != D().files.end();)
    it = all || it->second.module == module ? D().files.erase(it) : std::next(it);
  // Collected first and dropped after the loop, because erasing inside it would invalidate the
  // iterator in use.
  std::vector<int32_t> gone;
  for (auto& [h, d] : D().dialogs) {
    if (!all && d->module != module) continue;
    if (d->state == State::kOpen) {
      gone.push_back(h);
      continue;
    }
    // Clearing both keeps the event in progress from reaching the module's code once more.
    for (Tile& t : d->tiles) t.fn = nullptr;
    d->action = nullptr;
    // Only marked, since DialogRun further up the stack still holds a pointer to this dialog and
    // drops it itself.
    if (d->state == State::kRunning) End(*d, 0);
  }
  for (int32_t h : gone) Drop(h);
}

}  // namespace

void QdDialogsForgetModule(const void* module) { Forget(module, false); }
void QdDialogsReset() { Forget(nullptr, true); }

void QdFillDialogTable(QdHostFuncs& t) {
  t.dialogFileLoad = DialogFileLoad;
  t.dialogFileUnload = DialogFileUnload;
  t.dialogOpen = DialogOpen;
  t.dialogRun = DialogRun;
  t.dialogClose = DialogClose;
  t.bindTile = BindTile;
  t.setTileData = SetTileData;
  t.setTileValue = SetTileValue;
  t.getTileValue = GetTileValue;
  t.setTileState = SetTileState;
  t.beginTileList = BeginTileList;
  t.addTileListItem = AddTileListItem;
  t.endTileList = EndTileList;
  t.askFileName = AskFileName;
  t.showHelp = ShowHelp;
}
