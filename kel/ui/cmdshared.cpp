// KEL commands: the operations several commands share on DOs (choosing one
// on the command line, the DO popup lists of dialogs), on rows (showing,
// editing, listing a cursor's rows), on the isolation level, and on rows
// that drawing objects are linked to (deleting them, changing their key
// values).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "kel/core/coldsc.h"
#include "kel/core/dbcsr.h"
#include "kel/core/dbrow.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/links/keys.h"
#include "kel/links/link.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "kel/links/lpn.h"
#include "kel/ui/cmd.h"
#include "kel/ui/dialogs.h"

namespace {

// The cast is unchecked, so the list must hold paths. A null entry stays null, and EachDoItem
// tests for it.
CKelPath* PathAt(CKelList* list, int32_t i) { return static_cast<CKelPath*>(list->At(i)); }

// The popup list key of a level 1-5.
const char* DoListKey(int level) {
  switch (level) {
    case 1: return "ID_PLIST_ENV";
    case 2: return "ID_PLIST_CAT";
    case 3: return "ID_PLIST_SCH";
    case 4: return "ID_PLIST_TBL";
    case 5: return "ID_PLIST_LPN";
    default: return nullptr;
  }
}

// Gives 0 for a null or unknown key, which FillDoList treats as a refusal.
int LevelOfKey(const char* key) {
  for (int level = 1; level <= 5; ++level)
    if (key && std::strcmp(key, DoListKey(level)) == 0) return level;
  return 0;
}

bool IsStar(const char* component) { return component && std::strcmp(component, "*") == 0; }

// Frees the set a handle names and deletes the handle.
void Drop(CKelLinkSet* set) {
  // Null is accepted, so the result of RowLinkSet can be dropped without a test.
  if (!set) return;
  set->Free();
  delete set;
}

// A copy of `path` (null when it cannot be had).
std::unique_ptr<CKelPath> CopyOf(CKelCSys* sys, const CKelPath* path) {
  std::unique_ptr<CKelPath> p(new CKelPath(sys));
  // A null `path` is no failure: the caller then gets a fresh path.
  if (!p || (path && p->CopyFrom(const_cast<CKelPath*>(path)) != 1)) return nullptr;
  return p;
}

}  // namespace

// ---- DOs on the command line -------------------------------------------------

int CKelCmd::MakeCurrentDo(CKelPath* path) {
  CKelCSys* sys = GetSys();
  if (sys && sys->SetCurrentDO(path) == 1) return 1;
  PrintMsg(18, 19);
  return 0;
}

// Builds a node of the given level, or of the path's own level for 0, and returns it only if it
// passes Check. The caller owns it. The work is done on a copy, so `path` itself is not shortened.
CKelCRoot* CKelCmd::MakeNode(const CKelPath* path, int level) {
  CKelCSys* sys = GetSys();
  if (!sys || !path) return nullptr;
  if (level == 0) level = path->Level();
  std::unique_ptr<CKelPath> copy = CopyOf(sys, path);
  if (!copy) return nullptr;
  // The component just below the wanted level is cleared: level 1 clears component 2. Level 4
  // clears nothing, so a table node keeps its LPN.
  if (level >= 1 && level <= 3) copy->Set(level + 1, nullptr, 0);
  std::unique_ptr<CKelCRoot> node(sys->NewNode(level));
  if (!node || node->Check(copy.get()) != 1) return nullptr;
  return node.release();
}

int CKelCmd::ReadDoAttr(CKelPath* path) {
  std::unique_ptr<CKelCRoot> node(MakeNode(path, 0));
  if (!node) return 0;
  // Only the attributes are written back; when no node can be made, the path keeps those it had.
  path->SetAttr(node->GetAttr());
  return 1;
}

CKelList* CKelCmd::ListAccessibleLpns(const CKelPath* path) {
  CKelCSys* sys = GetSys();
  CKelList* list = sys ? sys->ListLPNs(path) : nullptr;
  // Counting down keeps the indexes still to be visited valid, because a removal shifts just the
  // entries behind it.
  for (int32_t i = list ? list->Count() - 1 : -1; i >= 0; --i)
    if (!(PathAt(list, i)->GetAttr() & kKelAttrSession)) list->Remove(i);
  // An emptied list is turned into null, so callers see one form of "nothing found". A list that
  // is returned belongs to the caller.
  if (list && list->Count() == 0) {
    delete list;
    return nullptr;
  }
  return list;
}

const char* CKelCmd::PathText(const CKelPath* path, int depth) {
  const int n = path ? path->NameLength() : 0;
  if (n <= 1) return mRing;
  // The text lives in a temporary buffer that later calls may reuse, so a caller that needs it
  // longer has to copy it. If the name cannot be made, the text is empty.
  char* buffer = TempBuffer(n);
  if (!buffer) return Msg(18, 13);
  if (path->MakeName(buffer, n, depth) != 1) buffer[0] = 0;
  return buffer;
}

int CKelCmd::ListCandidates(CKelList* list) {
  // An empty list still answers 1 after its message; 0 is kept for a null entry, which ends the
  // listing early.
  if (!list || list->Count() == 0) {
    PrintMsg(18, 27);
    return 1;
  }
  for (int32_t i = 0; i < list->Count(); ++i) {
    CKelObject* e = list->At(i);
    if (!e) return 0;
    Print("\n");
    Print(FormatDoLine(e));
  }
  return 1;
}

int CKelCmd::ChooseFromList(const char* header, const char* prompt, CKelList* list, int level, CKelPath* path,
                            int mustExist) {
  if (!path || ((!list || list->Count() == 0) && mustExist == 1)) {
    PrintMsg(18, 3);
    return 0;
  }
  if (list) list->Sort();
  // The texts are kept: the ring and buffers are reused by the prompts.
  const std::string headerText = header ? header : "", promptText = prompt ? prompt : "";
  for (;;) {
    // Each attempt starts from a fresh copy, so nothing of a rejected answer carries over. `path`
    // is written only by the final CopyFrom and stays unchanged when the user gives up with an
    // empty answer.
    std::unique_ptr<CKelPath> w = CopyOf(GetSys(), path);
    if (!w) return 0;
    const char* answer = GetString(promptText.c_str(), 1);
    while (answer && answer[0] == '?') {
      if (header) Print(headerText.c_str());
      ListCandidates(list);
      answer = GetString(promptText.c_str(), 1);
    }
    if (!answer || !*answer) return 0;
    const std::string typed = answer;
    bool listed = false;
    // An LPN has to be in the list whatever `mustExist` says. The list's own entry is then copied
    // over the typed path, so the attribute lookup further down is skipped.
    if (level == 5) {
      if (w->Set(5, typed.c_str(), 1) != 1) {
        PrintMsg(18, 24);
        continue;
      }
      const int32_t at = list ? list->Find(w.get()) : -1;
      if (at < 0) {
        PrintMsg(18, 24);
        continue;
      }
      if (w->CopyFrom(list->At(at)) != 1) return 0;
      listed = true;
    } else if (w->Parse(typed.c_str(), level) != 1) {
      // Error records left by the failed parse are dropped, as message 33 tells the user instead.
      ClearErrors();
      PrintMsg(18, 33);
      continue;
    }
    // A path that names exactly this level takes its attributes from the matching list entry. If
    // there is none, it is refused when `mustExist` is 1 and otherwise looked up with ReadDoAttr.
    if (!listed && w->Level() == level && list) {
      const int32_t at = list->Find(w.get());
      if (at >= 0) {
        w->SetAttr(PathAt(list, at)->GetAttr());
      } else if (mustExist == 1) {
        PrintMsg(18, 24);
        continue;
      } else if (!ReadDoAttr(w.get())) {
        PrintMsg(18, 37);
        continue;
      }
    }
    if (!w->Get(level)) return 0;
    return path->CopyFrom(w.get());
  }
}

int CKelCmd::ChooseDo(CKelCRoot* node, int level, const char* header, const char* levelName) {
  CKelCSys* sys = GetSys();
  if (!sys || !node) return 0;
  std::unique_ptr<CKelPath> p = CopyOf(sys, node);
  if (!p) return 0;
  const std::string current = node->Get(level) ? node->Get(level) : "";
  std::unique_ptr<CKelList> list;
  if (level == 5) {
    if (isA() == kKelCmdAdmin || isA() == kKelDlgAdmin) {
      list.reset(sys->ListLPNs(p.get()));
      // Having no LPNs is not a failure here: the message is shown, 1 is returned and the current
      // DO stays. An empty list at the other levels returns 0.
      if (!list || list->Count() == 0) {
        PrintMsg(18, 36);
        return 1;
      }
    } else if (isA() == kKelCmdRows || isA() == kKelDlgRows) {
      // Without a session on the current node, only LPNs that carry the session attribute are
      // offered; with one, every LPN that ListLPNs finds is.
      list.reset(!(node->GetAttr() & kKelAttrSession) ? ListAccessibleLpns(p.get()) : sys->ListLPNs(p.get()));
    } else {
      return 0;
    }
  } else {
    int drawingOnly = 0;
    const bool admin = isA() == kKelCmdAdmin || isA() == kKelDlgAdmin;
    list.reset(sys->ListChildren(p.get(), level, admin ? 30 : 20, admin ? 0 : 8, &drawingOnly));
    if (!list || list->Count() == 0) {
      PrintMsg(18, 35);
      return 0;
    }
  }
  const std::string headerText = header ? header : "";
  KelFormat(mText2, sizeof mText2, Message(18, 34), KelArgs().Text(levelName).Text(current.c_str()));
  const std::string prompt = mText2;
  if (ChooseFromList(header ? headerText.c_str() : nullptr, prompt.c_str(), list.get(), level, p.get(), 1) != 1)
    return 0;
  return MakeCurrentDo(p.get());
}

// ---- DO popup lists --------------------------------------------------------------

int CKelCmd::SetWildcards(CKelPath* path, int level) {
  if (!path) return 0;
  int ok = 1;
  // Level 2 turns components 3, 4 and 5 into "*"; level 5 changes nothing and answers 1. Set
  // stands left of the &&, so the remaining components are still set after one fails.
  for (int n = level + 1; n <= 5; ++n) ok = path->Set(n, "*", 0) == 1 && ok;
  return ok;
}

namespace {
// Walks the items of a DO popup list as FillDoList makes them: `visit`
// gets each item's number (from 1), the known path behind it and its name.
template <class Visit>
void EachDoItem(CKelCmd* cmd, CKelList* known, const CKelPath* path, int level, Visit visit) {
  // The pattern keeps the components above `level` and has "*" from there down. FillDoList and
  // DoListIndexPath both number items through this walk, so a picked number finds the right path
  // only while the known list and those upper components are unchanged.
  std::unique_ptr<CKelPath> w = CopyOf(cmd->GetSys(), path);
  if (!w || !known) return;
  cmd->SetWildcards(w.get(), level - 1);
  int32_t item = 0;
  for (int32_t i = 0; i < known->Count(); ++i) {
    CKelPath* k = PathAt(known, i);
    if (!k || w->Compare(k) != 0) continue;
    const char* name = k->Get(level);
    // A name shared by several matching paths is visited once, at its last place. Matching names
    // A, B, A at indexes 0, 1, 2 give item 1 = B at index 1 and item 2 = A at index 2.
    bool later = false;
    for (int32_t j = i + 1; j < known->Count() && !later; ++j) {
      CKelPath* other = PathAt(known, j);
      if (!other || w->Compare(other) != 0) continue;
      const char* o = other->Get(level);
      later = (o ? std::string(o) : std::string()) == (name ? std::string(name) : std::string());
    }
    if (later) continue;
    visit(++item, i, name);
  }
}
}  // namespace

int CKelCmd::FillDoList(CKelList* known, const CKelPath* path, const char* key) {
  const QdHostFuncs* h = KelHostFuncs();
  const int level = LevelOfKey(key);
  if (!h || !mDialog || level == 0 || !path) return 0;
  if (h->beginTileList(mDialog, key, 3, 0) != kQdNormal) return 0;
  // Takes position 0, which is why EachDoItem counts from 1 and why a current name that is not
  // found leaves "*" selected.
  KelAddListItem("*");
  const std::string current = path->Get(level) ? path->Get(level) : "";
  int32_t selected = 0;
  EachDoItem(this, known, path, level, [&](int32_t item, int32_t, const char* name) {
    KelAddListItem(name ? name : "");
    if (name && current == name) selected = item;
  });
  h->endTileList();
  h->setTileValue(mDialog, key, std::to_string(selected).c_str());
  return 1;
}

int32_t CKelCmd::DoListIndexPath(CKelList* known, const CKelPath* path, int level, int32_t item) {
  // Stays -1 for a number no item has, including 0, the place of "*".
  int32_t found = -1;
  EachDoItem(this, known, path, level, [&](int32_t n, int32_t index, const char*) {
    if (n == item) found = index;
  });
  return found;
}

int CKelCmd::FillDoLists(const CKelPath* path, CKelList* known, int fromLevel, int withLpn) {
  if (!path) return 0;
  for (int level = std::max(fromLevel, 1); level <= 4; ++level) {
    const char* key = DoListKey(level);
    // A level below a "*" gets state 1, the others get 0 and then 2. With "*" at level 2,
    // SetWildcards has starred level 3 as well, so lists 3 and 4 both get state 1. They are
    // refilled all the same.
    const bool off = level > 1 && IsStar(path->Get(level - 1));
    SetTileState(key, off ? 1 : 0);
    if (!off) SetTileState(key, 2);
    FillDoList(known, path, key);
  }
  if (withLpn == 1) {
    SetTileState("ID_PLIST_LPN", 0);
    if (!IsStar(path->Get(4))) SetTileState("ID_PLIST_LPN", 2);
    FillDoList(known, path, "ID_PLIST_LPN");
  }
  return 1;
}

int CKelCmd::OnDoListPick(CKelPath* path, CKelList* known, int level, int32_t item, int withLpn) {
  if (!path || level < 1 || level > 5) return 0;
  // `from` is the first list to refill. A pick at level 2 refills from 3. A picked LPN brings its
  // whole path along, so the refill starts at the first component still "*": with levels 1 and 2
  // set and 3 and 4 starred, at 3. It must be worked out before the path is overwritten.
  int from = 0;
  if (level <= 4) {
    from = level + 1;
  } else if (item != 0) {
    for (int n = 1; n <= 4 && from == 0; ++n)
      if (IsStar(path->Get(n))) from = n;
  }
  if (item == 0) {
    path->Set(level, "*", 0);
  } else {
    const int32_t index = DoListIndexPath(known, path, level, item);
    // A pick outside the list selects nothing.
    if (index < 0) return 0;
    CKelPath* picked = PathAt(known, index);
    if (level == 5) {
      if (path->CopyFrom(picked) != 1) return 0;
    } else {
      path->Set(level, picked->Get(level) ? picked->Get(level) : "", 0);
    }
  }
  SetWildcards(path, level);
  // After a pick at level 4, `from` is 5: the loop in FillDoLists does not run and just the LPN
  // list is refilled, if `withLpn` is 1. Picking "*" in the LPN list leaves `from` at 0 and
  // refills nothing.
  if (from > 0) FillDoLists(path, known, from, withLpn);
  return 1;
}

// ---- rows ------------------------------------------------------------------

int CKelCmd::ColumnText(CKelDbRow* row, int32_t column, char* out, int size, int dotForNull) {
  if (!out || size < 1) return 0;
  // Emptied before the other checks, because several callers use the text without looking at the
  // answer.
  out[0] = 0;
  if (!row || column < 0 || column >= row->ColumnCount()) return 0;
  if (row->IsNull(column) == 1) {
    if (dotForNull == 1 && size >= 2) std::strcpy(out, ".");
    return 1;
  }
  if (row->GetText(column, out, size, 0) != 1) return 0;
  // Blanks around a value that is not character data are padding and are trimmed; in character
  // data they belong to the value. The ranges overlap, hence memmove.
  if (row->IsCharacter(column) != 1) {
    size_t b = 0, e = std::strlen(out);
    while (b < e && out[b] == ' ') ++b;
    while (e > b && out[e - 1] == ' ') --e;
    std::memmove(out, out + b, e - b);
    out[e - b] = 0;
  }
  const size_t n = std::strlen(out);
  // A lone "." stands for null, so a value made up of dots gets one more: "." is shown as ".." and
  // ".." as "...". The dot is added only if it and the terminator fit.
  if (dotForNull == 1 && n > 0 && std::strspn(out, ".") == n && n + 2 <= static_cast<size_t>(size)) {
    out[n] = '.';
    out[n + 1] = 0;
  }
  return 1;
}

// Undoes the dot rule of ColumnText: "." becomes null, ".." becomes "." and "..." becomes "..",
// while ".5" is left alone. The result points into `text` and lives no longer than it does.
const char* CKelCmd::StripDotEscape(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text);
  if (n == 1 && text[0] == '.') return nullptr;
  if (n > 1 && std::strspn(text, ".") == n) return text + 1;
  return text;
}

int32_t CKelCmd::ListTileIndex(const char* key) {
  if (!key) return 0;
  const char* value = GetTile(key);
  int32_t v = 0;
  // A missing tile, unreadable text and a negative number all count as 0, so callers need to test
  // just the upper bound.
  if (!value || !KelParseIndex(value, &v) || v < 0) return 0;
  return v;
}

int CKelCmd::AppendBounded(char** at, int* room, const char* text) {
  if (!at || !*at || !room) return 0;
  if (!text) text = "";
  const size_t len = std::strlen(text);
  // `room` counts the terminator too, so one byte is held back. With room 10, "abcdef" fits and
  // leaves 4; "wxyz" then keeps at most three characters and the answer is 0. `at` moves to the
  // terminator, ready for the next append.
  const size_t fit = *room > 1 ? KelHostCut(text, static_cast<size_t>(*room - 1)) : 0;
  std::memcpy(*at, text, fit);
  *at += fit;
  **at = 0;
  *room -= static_cast<int>(fit);
  return fit == len ? 1 : 0;
}

int CKelCmd::ShowColumn(CKelDbRow* row, int32_t column, const char* nameKey, const char* valueKey) {
  if (!row || column < 0 || column >= row->ColumnCount()) return 0;
  char name[CKelDbRow::kNameBufferSize];
  if (row->GetColumnName(column, name, sizeof name) != 1) name[0] = 0;
  if (nameKey) SetTile(nameKey, name, 127);
  char value[kBufferSize];
  // The answer is ignored: a value that cannot be read shows as empty, and a null column shows as
  // ".".
  ColumnText(row, column, value, sizeof value, 1);
  if (valueKey) {
    SetTile(valueKey, value, 255);
    if (value[0]) SetTileState(valueKey, 3);
  }
  return 1;
}

int CKelCmd::ShowRowList(CKelDbRow* row, const char* listKey, const char* offsetKey, const char* nameKey,
                         const char* valueKey) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!row || !h) return 0;
  const int32_t offset = offsetKey ? ListTileIndex(offsetKey) : 0;
  int32_t selected = listKey ? ListTileIndex(listKey) : 0;
  // The remembered selection can come from a row with more columns, so one past the end falls back
  // to the first column.
  if (selected >= row->ColumnCount()) selected = 0;
  // Without a dialog list, the same lines go to the command line in the other format.
  const bool toTile = listKey && mDialog && h->beginTileList(mDialog, listKey, 3, 0) == kQdNormal;
  char value[kBufferSize];
  for (int32_t i = 0; i < row->ColumnCount(); ++i) {
    char name[CKelDbRow::kNameBufferSize];
    if (row->GetColumnName(i, name, sizeof name) != 1) name[0] = 0;
    char* at = mText1;
    int room = kBufferSize;
    KelFormat(mText2, sizeof mText2, toTile ? "%s\t| " : "\n%-15s | ", KelText(name));
    AppendBounded(&at, &room, mText2);
    ColumnText(row, i, value, sizeof value, 1);
    // Skips the first `offset` characters of each value, which scrolls long values sideways while
    // the names stay in place.
    AppendBounded(&at, &room, value + KelHostOffset(value, static_cast<size_t>(offset)));
    if (toTile) KelAddListItem(mText1);
    else Print(std::string(mText1).c_str());
  }
  if (toTile) {
    h->endTileList();
    h->setTileValue(mDialog, listKey, std::to_string(selected).c_str());
  }
  // Runs after the list is closed and selected, so the name and value tiles match the selected
  // line.
  return ShowColumn(row, selected, nameKey, valueKey);
}

int CKelCmd::SetColumnFromTile(CKelDbRow* row, int32_t column, const char* listKey, const char* value) {
  if (!row || column < 0 || column >= row->ColumnCount()) return 0;
  // Copied first, since `value` may point into a temporary buffer that the calls below reuse.
  const std::string typed = value ? value : "";
  if (row->SetText(column, StripDotEscape(typed.c_str())) != 1) {
    PrintMsg(18, 28);
    return 0;
  }
  if (listKey && mDialog) {
    char name[CKelDbRow::kNameBufferSize];
    if (row->GetColumnName(column, name, sizeof name) != 1) name[0] = 0;
    char text[kBufferSize];
    // Read back from the row, so the list shows the value as the row holds it and not as it was
    // typed.
    ColumnText(row, column, text, sizeof text, 1);
    char* at = mText1;
    int room = kBufferSize;
    KelFormat(mText2, sizeof mText2, "%s\t| ", KelText(name));
    AppendBounded(&at, &room, mText2);
    AppendBounded(&at, &room, text);
    // Editing moves on to the next column and stays put on the last: with 5 columns, index 3 leads
    // to 4, and 4 stays at 4.
    const int32_t next = column + 1 < row->ColumnCount() ? column + 1 : column;
    std::string line = mText1;
    // SetListItem also selects the edited line, so the SetTile that moves the selection onward has
    // to follow it.
    SetListItem(listKey, 1, column, line.c_str());
    SetTile(listKey, std::to_string(next).c_str(), 127);
    ShowColumn(row, next, "ID_TEXT_COLUMN", "ID_EBOX_KVAL");
  }
  return 1;
}

int CKelCmd::ColumnWidth(CKelDbRow* row, int32_t column) {
  char name[CKelDbRow::kNameBufferSize];
  if (!row || row->GetColumnName(column, name, sizeof name) != 1) name[0] = 0;
  const int nameLength = static_cast<int>(KelHostChars(name));
  const int width = std::max(nameLength, row->DisplayWidth(column));
  // One place separates a column from the one before, two are for the quotes of character data,
  // and one is added when the name sets the width. A second column of character data with a
  // 2-character name and display width 10 gets 10+1+2 = 13. A first numeric column with a
  // 12-character name and width 8 gets 12+1 = 13.
  int field = width;
  if (column > 0) field += 1;
  if (row->IsCharacter(column) == 1) field += 2;
  if (width == nameLength) field += 1;
  return field;
}

namespace {
// `text` right-aligned in a field of `width` characters, cut to it.
std::string Field(const std::string& text, int width) {
  // Width is counted in characters and the cut is converted to a byte position, so a multibyte
  // character is not split. "42" in a field of 5 gets three blanks in front.
  const size_t chars = KelHostChars(text.c_str());
  if (chars >= static_cast<size_t>(width)) return text.substr(0, KelHostOffset(text.c_str(), static_cast<size_t>(width)));
  return std::string(static_cast<size_t>(width) - chars, ' ') + text;
}
}  // namespace

int CKelCmd::PrintRowHeader(CKelDbRow* row) {
  if (!row) return 0;
  std::string line = "\n";
  for (int32_t i = 0; i < row->ColumnCount(); ++i) {
    char name[CKelDbRow::kNameBufferSize];
    if (row->GetColumnName(i, name, sizeof name) != 1) name[0] = 0;
    // Uses the same ColumnWidth as PrintRowLine, which is what keeps names above their values.
    line += Field(name, ColumnWidth(row, i));
  }
  return Print(line.c_str());
}

int CKelCmd::PrintRowLine(CKelDbRow* row) {
  if (!row) return 0;
  std::string line = "\n";
  char value[kBufferSize];
  for (int32_t i = 0; i < row->ColumnCount(); ++i) {
    ColumnText(row, i, value, sizeof value, 1);
    std::string text = value;
    // A null is printed as a bare ".", so it can be told from quoted text.
    if (row->IsCharacter(i) == 1 && row->IsNull(i) != 1) text = "\"" + text + "\"";
    line += Field(text, ColumnWidth(row, i));
  }
  return Print(line.c_str());
}

int CKelCmd::ListCursorRows(CKelDbCsr* cursor) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!cursor || !h) return 0;
  bool first = true;
  // A break request is tested before each row. The header waits for the first row, so an empty
  // cursor prints nothing and still answers 1.
  for (int ok = cursor->Fetch(3); ok == 1 && cursor->CurrentRow() && h->breakRequested() == 0; ok = cursor->Fetch(1)) {
    if (first) PrintRowHeader(cursor->CurrentRow());
    first = false;
    PrintRowLine(cursor->CurrentRow());
  }
  // Repeats the fetch that began the listing, so the cursor is not left where the loop stopped.
  cursor->Fetch(3);
  return 1;
}

int CKelCmd::RowToStrList(CKelDbRow* row, CKelStrList* out) {
  if (!row || !out) return 0;
  out->Clear();
  char value[kBufferSize];
  for (int32_t i = 0; i < row->ColumnCount(); ++i) {
    // Called without the dot rule: a null becomes an empty text and dots stay as they are, because
    // these texts are not typed back in by a user.
    ColumnText(row, i, value, sizeof value, 0);
    if (out->SetAt(i, value) != 1) return 0;
  }
  return 1;
}

int CKelCmd::NamedColumnsToStrList(CKelDbRow* row, CKelStrList* names, CKelCTable* table, CKelStrList* out) {
  if (!row || !names || !out) return 0;
  out->Clear();
  CKelColDsc probe(GetSys());
  char value[kBufferSize];
  for (int k = 0; k < names->Count(); ++k) {
    const char* name = names->At(k);
    int32_t found = -1;
    // When a table with columns is given, the name must be one of its columns before the row is
    // searched.
    if (name && probe.SetName(name) == 1 && (!table || !table->Columns() || table->FindColumn(name) >= 0)) {
      for (int32_t i = 0; found < 0 && i < row->ColumnCount(); ++i) {
        char own[CKelDbRow::kNameBufferSize];
        if (row->GetColumnName(i, own, sizeof own) == 1 && probe.CompareName(own, 1) == 0) found = i;
      }
    }
    // A name that is not found still fills its place, so text k always belongs to name k.
    if (found < 0) std::strcpy(value, "***");
    else ColumnText(row, found, value, sizeof value, 0);
    if (out->SetAt(k, value) != 1) return 0;
  }
  return 1;
}

int CKelCmd::KeyConditionText(CKelKeyBuf* keys, char* out, int size) {
  if (!keys || !out || size < 1) return 0;
  out[0] = 0;
  CKelList* columns = keys->GetKeyColumns();
  if (!columns) return 0;
  CKelDbRow row(GetSys());
  // The condition comes from a scratch row that has just the key columns, filled from the key
  // buffer. `out` was emptied earlier, so a failure here leaves an empty text.
  if (row.InitColumns(columns) != 1 || CKelCSys::KelRowFromKeyValues(&row, keys, 0) != 1) return 0;
  return row.GetWhereText(out, size);
}

// ---- isolation level -------------------------------------------------------

int32_t CKelCmd::IsolationAction(const char* item) {
  int32_t v = -1;
  // Accepts list positions 0 to 3. Position "2" gives kKelActUncommitted + 2, which SetIsolation
  // turns into level 3.
  if (!item || !KelParseIndex(item, &v) || v < 0 || v > 3) return kKelActNone;
  return kKelActUncommitted + v;
}

int CKelCmd::FillIsolationList() {
  const QdHostFuncs* h = KelHostFuncs();
  if (!IsDialog() || !h || !mDialog) return 0;
  if (h->beginTileList(mDialog, "ID_PLIST_ISO", 3, 0) == kQdNormal) {
    // The order of these four messages has to match the positions IsolationAction accepts, since
    // the position alone selects the level.
    for (int n = 29; n <= 32; ++n) KelAddListItem(Message(18, n));
    h->endTileList();
  }
  h->setTileValue(mDialog, "ID_PLIST_ISO", "3");
  return 1;
}

int CKelCmd::SetIsolation(const CKelPath* path, int32_t action) {
  std::unique_ptr<CKelCRoot> env(path && path->Get(1) ? MakeNode(path, 1) : nullptr);
  if (!env) {
    PrintMsg(18, 3);
    return 0;
  }
  if (!(env->GetAttr() & kKelAttrSession) || action < kKelActUncommitted || action > kKelActSerializable) return 0;
  // These defaults hold if GetTransaction fills in nothing. `access` is handed back as read, so
  // only the isolation changes.
  int32_t isolation = 4, access = 2;
  env->GetTransaction(&isolation, &access);
  const int ok = env->SetTransaction(action - kKelActUncommitted + 1, access) == 1 ? 1 : 0;
  // After a refusal, the tile is set back to what the environment reports: level 2 selects item 1,
  // and a value outside 1 to 4 selects item 3.
  if (!ok && IsDialog() && mFileId > 0) {
    env->GetTransaction(&isolation, &access);
    const int item = isolation >= 1 && isolation <= 4 ? isolation - 1 : 3;
    SetTile("ID_PLIST_ISO", std::to_string(item).c_str(), 127);
  }
  return ok;
}

int CKelCmd::UpdateIsolationTile(const CKelPath* path) {
  std::unique_ptr<CKelCRoot> env(path && path->Get(1) ? MakeNode(path, 1) : nullptr);
  if (!env || !(env->GetAttr() & kKelAttrSession)) return 0;
  const int can = env->TestCapability(0x400000) == 1 ? 1 : 0;
  if (IsDialog()) {
    // Refilling also resets the selection to item 3, and it happens whether or not the capability
    // is there.
    FillIsolationList();
    SetTileState("ID_PLIST_ISO", can ? 0 : 1);
  }
  return can;
}

// ---- rows with links ---------------------------------------------------------

CKelLinkSet* CKelCmd::RowLinkSet(CKelDbRow* row, CKelPath* lpnPath) {
  // Without the linked attribute, no search is made. A set that is returned belongs to the caller,
  // who ends it with Drop.
  if (!row || !lpnPath || !(lpnPath->GetAttr() & kKelAttrLinked)) return nullptr;
  std::unique_ptr<CKelCRoot> own;
  CKelCTable* table = nullptr;
  // A table passed in is used directly and altered for a moment, so its LPN and attributes must be
  // restored. Any other path gets a temporary table node.
  if (lpnPath->IsKindOf(kKelCTable)) {
    table = static_cast<CKelCTable*>(lpnPath);
  } else {
    own.reset(MakeNode(lpnPath, 4));
    if (!own || !own->IsKindOf(kKelCTable)) return nullptr;
    table = static_cast<CKelCTable*>(own.get());
  }
  // Every link of the row through any LPN of the table: the LPN is put
  // back afterwards.
  const std::string lpn = table->Get(5) ? table->Get(5) : "";
  const int32_t attr = table->GetAttr();
  table->Set(5, nullptr, 0);
  CKelLinkSet* set = table->LinkSetOfRow(row);
  if (!lpn.empty()) table->Set(5, lpn.c_str(), 0);
  // Comes last, so the attributes end up as they were read whatever the Set calls did to them.
  table->SetAttr(attr);
  return set;
}

int CKelCmd::DeleteRowAndLinks(CKelDbCsr* cursor, CKelPath* lpnPath) {
  CKelDbRow* row = cursor ? cursor->CurrentRow() : nullptr;
  if (!row) return 0;
  CKelLinkSet* set = RowLinkSet(row, lpnPath);
  const int32_t n = set ? set->Count() : 0;
  CKelDlgMsgBox box(GetSys());
  bool go = false;
  if (n == 0) {
    go = box.Ask(nullptr, Message(18, 41), mFileId) == kKelActYes;
  } else {
    char message[kBufferSize];
    KelFormat(message, sizeof message, Message(18, 38), KelNumber(n));
    const std::string question = Message(18, 39);
    go = box.Ask(message, question.c_str(), mFileId) == kKelActYes;
    // Links that cannot all be updated need a second yes before anything is deleted.
    if (go && set->IsUpdatable(0) != 1) {
      const std::string warning = Message(18, 40);
      go = box.Ask(warning.c_str(), Message(18, 41), mFileId) == kKelActYes;
    }
  }
  int answer = 0;
  if (go) {
    // The row goes first: if its deletion fails, the links are left untouched.
    if (cursor->DeleteCurrent() != 1) {
      PrintMsg(18, 42);
    } else {
      PrintMsg(18, 43);
      // A failure to erase leaves the row deleted: the records are listed
      // by the next Print.
      if (set) set->EraseLinks();
      answer = 1;
    }
  }
  Drop(set);
  return answer;
}

int CKelCmd::UpdateRowKeyChange(CKelDbCsr* cursor, CKelDbRow* row, int keyChanged, int anyChanged,
                                CKelPath* lpnPath) {
  if (!cursor || !row || !cursor->CurrentRow()) return 0;
  // Searched with the cursor's current row, which still holds the old key values, and therefore
  // before the update. When nothing changed, no links are looked for.
  CKelLinkSet* set = keyChanged || anyChanged ? RowLinkSet(cursor->CurrentRow(), lpnPath) : nullptr;
  const int32_t n = set ? set->Count() : 0;
  int32_t choice = kKelActNone;
  if (n > 0) {
    char message[kBufferSize];
    KelFormat(message, sizeof message, Message(18, 38), KelNumber(n));
    if (IsDialog()) {
      CKelDlgKeyConf ask(GetSys());
      ask.SetChoice(kKelActSynchLinks);
      const std::string question = Message(18, 47);
      if (ask.AskChoice(message, question.c_str(), mFileId) == 1) choice = ask.Choice();
    } else {
      CKelDlgMessage ask(GetSys());
      if (ask.AskChoice(message) == 1) choice = ask.Choice();
    }
    // Any other answer, a cancelled question included, abandons the row update as well.
    if (choice != kKelActSynchLinks && choice != kKelActDeleteLinks) {
      Drop(set);
      return 0;
    }
    // The set shrinks to the links whose objects are valid. If 5 were found and 3 remain, the user
    // must agree before the row is updated.
    if (set->KeepValidObjects() < n) {
      CKelDlgMsgBox box(GetSys());
      const std::string warning = Message(18, 40);
      if (box.Ask(warning.c_str(), Message(18, 44), mFileId) != kKelActYes) {
        Drop(set);
        return 0;
      }
    }
  }
  if (cursor->UpdateCurrent(row) != 1) {
    PrintMsg(18, 45);
    Drop(set);
    return 0;
  }
  PrintMsg(18, 46);
  // The row change stands whatever the links do: a link that cannot
  // follow leaves its records for the next Print.
  if (choice == kKelActSynchLinks && RelinkAfterKeyChange(set, lpnPath, cursor->CurrentRow()) != 1) {
    // What could not follow is named now, below the update's message.
    if (IsDialog()) ShowPendingErrors();
    else Print("");
  } else if (choice == kKelActDeleteLinks) {
    set->EraseLinks();
  }
  Drop(set);
  return 1;
}

int CKelCmd::RelinkAfterKeyChange(CKelLinkSet* set, CKelPath*, CKelDbRow* row) {
  CKelCSys* sys = GetSys();
  if (!set || !row || !sys) return 0;
  CKelStrList names(sys), values(sys);
  for (int32_t i = 0; i < row->ColumnCount(); ++i) {
    char name[CKelDbRow::kNameBufferSize];
    if (row->GetColumnName(i, name, sizeof name) != 1 || names.SetAt(i, name) != 1) return 0;
  }
  if (RowToStrList(row, &values) != 1) return 0;
  CKelCTable projector(sys);
  std::vector<int32_t> ids;
  // The ids are copied up front, so the loop does not depend on the set while links move between
  // key buffers.
  for (int32_t p = 0; p < set->Count(); ++p) ids.push_back(set->Get(p));
  // The set holds the row's links through every LPN of the table: those
  // of one key buffer (one LPN) move together, onto the buffer of the new
  // key values under that LPN. A display attribute takes the new texts.
  std::unordered_set<int32_t> done;
  int answer = 1;
  for (int32_t id : ids) {
    if (done.count(id)) continue;
    CKelLink link(sys);
    if (link.Load(id) != 1) {
      answer = 0;
      continue;
    }
    CKelKeyBuf* old = link.Row();
    CKelLPN* lpn = old ? old->Lpn() : nullptr;
    CKelList* keys = old ? old->GetKeyColumns() : nullptr;
    CKelKeyBuf* target = nullptr;
    if (lpn && keys) {
      std::unique_ptr<CKelDbRow> projected(projector.ProjectRow(row, keys));
      auto* key = new CKelKeyBuf(sys);
      if (projected && key->Bind(lpn, nullptr) == 1 && CKelCSys::KeyValuesFromRow(projected.get(), key) == 1)
        target = lpn->RegisterRow(key);
      if (target != key) delete key;
    }
    CKelLinkSet moving(sys);
    if (!target || moving.CreateForRow(old) != 1) {
      done.insert(id);
      KelPostAbout(this, link.Holder(), 1096, 18, 49, false);
      answer = 0;
      continue;
    }
    // CreateForRow collects every link of the old buffer; those outside the given set are taken
    // out. If the buffer has links 7, 8 and 9 and the set has 7 and 9, link 8 stays where it is.
    for (int32_t q = moving.Count() - 1; q >= 0; --q)
      if (std::find(ids.begin(), ids.end(), moving.Get(q)) == ids.end()) moving.DeleteAt(q);
    target->MoveLinks(old, &names, &values, &moving);
    // Each link of the buffer that is not on the new key values now stays
    // with the old ones: it is named, so that it is not lost unseen.
    for (int32_t q = 0; q < moving.Count(); ++q) {
      const int32_t each = moving.Get(q);
      // The whole group is marked, so its other ids are skipped when the outer loop reaches them:
      // 9 is not handled again after moving with 7.
      done.insert(each);
      CKelLink now(sys);
      // Each link is loaded anew, and its actual row decides whether it moved. A failure sets the
      // answer to 0 but the remaining links are still tried.
      if (now.Load(each) == 1 && now.Row() == target) continue;
      KelPostAbout(this, now.Holder() ? now.Holder() : link.Holder(), 1096, 18, 49, false);
      answer = 0;
    }
    moving.Free();
  }
  return answer;
}

int CKelCmd::UpdateLinkRow(CKelLink* link, CKelDbRow* row) {
  CKelCSys* sys = GetSys();
  CKelKeyBuf* now = link ? link->Row() : nullptr;
  CKelLPN* lpn = now ? now->Lpn() : nullptr;
  CKelList* keys = now ? now->GetKeyColumns() : nullptr;
  if (!sys || !row || !lpn || !keys) return 0;
  CKelCTable projector(sys);
  std::unique_ptr<CKelDbRow> projected(projector.ProjectRow(row, keys));
  std::unique_ptr<CKelKeyBuf> key(new CKelKeyBuf(sys));
  if (!projected || !key || key->Bind(lpn, nullptr) != 1 || CKelCSys::KeyValuesFromRow(projected.get(), key.get()) != 1)
    return 0;
  // Equal key values mean the link is already on this row: the answer is 1 and its texts are not
  // rewritten.
  if (key->CompareValues(now, lpn->KeyDsc()) == 0) return 1;
  std::unique_ptr<CKelStrList> texts;
  // The new texts are gathered before SetRow, so if they cannot be had the link still points at
  // its old row.
  if (link->Kind() == 2) {
    texts.reset(new CKelStrList(sys));
    if (!texts || NamedColumnsToStrList(row, link->AttributeNames(), nullptr, texts.get()) != 1) return 0;
  }
  if (link->SetRow(key.get()) != 1) return 0;
  // After a successful SetRow the key buffer is no longer this method's to free; on the earlier
  // exits the unique_ptr deletes it.
  key.release();
  return link->Update(texts.get()) == 1 ? 1 : 0;
}
