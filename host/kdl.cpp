// The dialog definition file (.kdl): `dialog NAME "Title" [key=ID]`, one
// line per tile (`TYPE KEY ["label"] [attributes]`), `end`; `;` starts a
// comment line. The reader checks every line and every attribute against
// its tile type; the first fault gives "dialog file F line N: what" and
// nothing is loaded, so a module's "dialog file not loadable" path runs.
#include <cctype>
#include <set>
#include <utility>

#include "host/core.h"

namespace {

// Counted in bytes of the raw line, after a trailing carriage return is dropped and before the
// conversion to host text.
constexpr size_t kMaxLine = 4096;
constexpr int64_t kMaxWidth = 1024;
const char* const kTypes[] = {"text", "button", "edit", "list", "popup", "radio", "toggle", "slider"};
// Words the dialog prompt reads as events of its own.
const char* const kReserved[] = {"cancel", "show", "move"};

// Quotes and escapes are already removed from the text, so the quoted flag is the only way left to
// tell a label "end" from the keyword end.
struct Token {
  std::string text;
  bool quoted;
};

// Thrown by the helpers and by ReadLines, and turned into the message in QdReadDialogFile. The
// line is not always the current one: a missing end is reported at the line that opened the
// dialog.
struct Fault {
  int line;
  std::string what;
};

// Accepts letters, digits and underscores, not starting with a digit: a_1 passes, while 1a and the
// empty string fail. The casts matter because the ctype functions are undefined for negative char
// values.
bool IsKey(const std::string& s) {
  if (s.empty() || s.size() > kQdMaxKey || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

bool IsType(const std::string& w) {
  for (const char* t : kTypes)
    if (w == t) return true;
  return false;
}

// Words and quoted strings ("..." with \" and \\) of a line.
std::vector<Token> Tokens(const std::string& line, int n) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    Token t{"", line[i] == '"'};
    if (t.quoted) {
      // On success i already stands behind the closing quote, so the next check sees the character
      // that follows the string.
      if (!QdReadQuoted(line, &i, &t.text)) throw Fault{n, "unterminated string"};
      if (i < line.size() && line[i] != ' ' && line[i] != '\t') throw Fault{n, "text right after a string"};
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
        // This makes key="x" a fault, so an attribute value can't be quoted and can't hold blanks.
        if (line[i] == '"') throw Fault{n, "a quote inside a word"};
        t.text += line[i++];
      }
    }
    out.push_back(t);
  }
  return out;
}

// Both bounds are inclusive. The parse must be tested first, since v has no value until it
// succeeds.
int64_t Number(const std::string& word, const std::string& value, int n, int64_t lo, int64_t hi) {
  int64_t v;
  if (!QdParseInt(value, &v) || v < lo || v > hi)
    throw Fault{n, word + " takes a whole number from " + std::to_string(lo) + " to " + std::to_string(hi)};
  return v;
}

// Applies one attribute word to a tile, checking that it fits the type.
void Attribute(QdTileDef& t, const std::string& word, std::set<std::string>& seen, int n) {
  // Splits at the first equals sign: width=20 gives the name width and the value 20.
  size_t eq = word.find('=');
  std::string name = eq == std::string::npos ? word : word.substr(0, eq);
  std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
  // Duplicates are found by name alone, so width=10 width=20 is a fault even though the values
  // differ.
  if (!seen.insert(name).second) throw Fault{n, "attribute " + name + " twice"};
  auto fits = [&](bool ok, const char* types) {
    if (!ok) throw Fault{n, name + " fits only " + types + " tiles"};
  };
  // Tells a bare word from one with an equals sign. The value can't do that, as it is empty for
  // both default and default=, and the latter must end as an unknown attribute.
  bool flag = eq == std::string::npos;
  if (name == "default" && flag) {
    fits(t.type == "button", "button");
    t.isDefault = true;
  } else if (name == "cancel" && flag) {
    fits(t.type == "button", "button");
    t.isCancel = true;
  } else if (name == "password" && flag) {
    fits(t.type == "edit", "edit");
    t.password = true;
  } else if (name == "multiple" && flag) {
    fits(t.type == "list", "list");
    t.multiple = true;
  } else if (name == "width" && !flag) {
    fits(t.type == "edit", "edit");
    t.width = static_cast<int>(Number(name, value, n, 1, kMaxWidth));
  } else if ((name == "min" || name == "max") && !flag) {
    fits(t.type == "slider", "slider");
    (name == "min" ? t.min : t.max) = Number(name, value, n, INT32_MIN, INT32_MAX);
  } else if (name == "group" && !flag) {
    fits(t.type == "radio", "radio");
    if (!IsKey(value)) throw Fault{n, "bad group name " + value};
    t.group = value;
  } else {
    throw Fault{n, "unknown attribute " + word};
  }
}

// Measures and checks the text after unescaping, in bytes rather than characters. ReadLines lets
// tabs through as separators, so a tab inside quotes is refused here.
std::string Label(const Token& t, int n, const char* what) {
  if (t.text.size() > kQdMaxLabel)
    throw Fault{n, std::string(what) + " longer than " + std::to_string(kQdMaxLabel) + " bytes"};
  for (unsigned char c : t.text)
    if (c < 0x20 || c == 0x7F) throw Fault{n, std::string("control character in the ") + what};
  return t.text;
}

// Walks the text line by line, with open as the state: null between dialogs, else the dialog that
// receives tiles. A fault leaves the dialogs read so far in out, so the caller must discard them.
void ReadLines(const std::string& text, std::vector<QdDialogDef>& out) {
  QdDialogDef* open = nullptr;
  int openLine = 0;
  std::set<std::string> names, keys;
  bool haveDefault = false, haveCancel = false;
  int n = 0;
  // A last line without a newline is still read, and a final newline adds no empty line: "a\nb"
  // and "a\nb\n" both give two lines.
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    std::string raw = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    ++n;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (raw.size() > kMaxLine) throw Fault{n, "line longer than " + std::to_string(kMaxLine) + " bytes"};
    std::string line;
    if (!QdUtf8ToHost(raw, line)) throw Fault{n, "not UTF-8"};
    for (unsigned char c : line)
      if ((c < 0x20 && c != '\t') || c == 0x7F) throw Fault{n, "control character"};
    size_t first = line.find_first_not_of(" \t");
    // Skipping blank lines here guarantees at least one token, which the access to w[0] below
    // relies on.
    if (first == std::string::npos || line[first] == ';') continue;
    std::vector<Token> w = Tokens(line, n);
    if (w[0].quoted) throw Fault{n, "a line starts with a word"};
    const std::string& word = w[0].text;
    if (word == "dialog") {
      if (open) throw Fault{openLine, "dialog " + open->name + " has no end"};
      if (w.size() < 3 || w[1].quoted || !w[2].quoted || w.size() > 4) throw Fault{n, "dialog NAME \"Title\" [key=ID]"};
      QdDialogDef d;
      d.name = w[1].text;
      if (!IsKey(d.name)) throw Fault{n, "bad dialog name " + d.name};
      if (!names.insert(d.name).second) throw Fault{n, "dialog " + d.name + " twice"};
      d.title = Label(w[2], n, "title");
      // Keys are unique within one dialog only, while names is kept for the whole file. The title
      // key goes into the same set, so no tile can reuse it.
      keys.clear();
      if (w.size() == 4) {
        if (w[3].quoted || w[3].text.rfind("key=", 0) != 0 || !IsKey(w[3].text.substr(4)))
          throw Fault{n, "the dialog's key is key=ID"};
        d.titleKey = w[3].text.substr(4);
        keys.insert(d.titleKey);
      }
      out.push_back(std::move(d));
      // Must follow the push_back, which may move the elements. The pointer then stays valid
      // because nothing more is added to out until end clears it.
      open = &out.back();
      openLine = n;
      haveDefault = haveCancel = false;
      continue;
    }
    if (word == "end") {
      if (!open) throw Fault{n, "end outside a dialog"};
      if (w.size() != 1) throw Fault{n, "end takes nothing"};
      open = nullptr;
      continue;
    }
    if (!IsType(word)) throw Fault{n, open ? "unknown tile type " + word : "unknown line " + word};
    if (!open) throw Fault{n, "tile outside a dialog"};
    if (w.size() < 2 || w[1].quoted) throw Fault{n, word + " KEY [\"label\"] [attributes]"};
    QdTileDef t;
    t.type = word;
    t.key = w[1].text;
    if (!IsKey(t.key)) throw Fault{n, "bad tile key " + t.key};
    for (const char* r : kReserved)
      if (t.key == r) throw Fault{n, "tile key " + t.key + " is a word of the dialog prompt"};
    if (!keys.insert(t.key).second) throw Fault{n, "key " + t.key + " twice in dialog " + open->name};
    size_t k = 2;
    // The label is optional; k ends at the first attribute. In `button ok "OK" default` that is
    // index 3, without the label it would be 2.
    if (k < w.size() && w[k].quoted) t.label = Label(w[k++], n, "label");
    std::set<std::string> seen;
    for (; k < w.size(); ++k) {
      if (w[k].quoted) throw Fault{n, "a second label"};
      Attribute(t, w[k].text, seen, n);
    }
    // Tested only after all attributes, since min and max may come in either order or one may keep
    // its preset value.
    if (t.type == "slider" && t.min >= t.max) throw Fault{n, "min must lie below max"};
    // The exchange returns the old flag while setting it, so the first default tile passes and the
    // next one in the same dialog faults.
    if (t.isDefault && std::exchange(haveDefault, true)) throw Fault{n, "a second default tile"};
    if (t.isCancel && std::exchange(haveCancel, true)) throw Fault{n, "a second cancel tile"};
    if (t.isDefault && t.isCancel) throw Fault{n, "a tile both default and cancel"};
    open->tiles.push_back(std::move(t));
  }
  if (open) throw Fault{openLine, "dialog " + open->name + " has no end"};
}

}  // namespace

// The caller must have *at on the opening quote, which is skipped unchecked. On success *at is one
// past the closing quote: `"a\"b"` read from 0 yields a"b and 6. If no closing quote is found,
// neither output changes.
bool QdReadQuoted(std::string_view text, size_t* at, std::string* out) {
  size_t i = *at + 1;
  std::string s;
  while (i < text.size()) {
    char c = text[i++];
    if (c == '"') {
      *out = std::move(s);
      *at = i;
      return true;
    }
    // Only \" and \\ are escapes: a host-text escape \U+XXXX stays as it is.
    if (c == '\\' && i < text.size() && (text[i] == '"' || text[i] == '\\')) c = text[i++];
    s += c;
  }
  return false;
}

// Returns an empty string on success and the fault message otherwise. Reading into a local vector
// keeps *out untouched on a fault; on success its old contents are replaced, not extended.
std::string QdReadDialogFile(std::string_view text, const std::string& file, std::vector<QdDialogDef>* out) {
  std::vector<QdDialogDef> dialogs;
  try {
    ReadLines(std::string(text), dialogs);
  } catch (const Fault& f) {
    return "dialog file " + file + " line " + std::to_string(f.line) + ": " + f.what;
  }
  *out = std::move(dialogs);
  return "";
}
