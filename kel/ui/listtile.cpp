// KEL commands: list and popup tiles over lists of paths.
#include "kel/ui/listtile.h"

#include <cstring>
#include <memory>
#include <string>

#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/tree.h"
#include "kel/ui/cmd.h"

namespace {
// Fills a dialog list tile with a text line per path and turns the row number the dialog reports
// back into a path. SetList takes over a list, sorts it and has Refill write the rows;
// GetSelected, FindPath and SelectPath then keep mSelected in step with the tile. Refill takes its
// selection from the current attribute bit, so the popup class moves that bit when a path is
// picked or found.
CKelPath* PathAt(CKelList* list, int32_t i) { return list ? static_cast<CKelPath*>(list->At(i)) : nullptr; }
}  // namespace

void* CKelListTile::operator new(size_t size) noexcept { return KelObjectAlloc(size); }
void CKelListTile::operator delete(void* block) noexcept { KelObjectFree(block); }

CKelListTile::CKelListTile(CKelCmd* cmd, int32_t dialog, const char* listKey, const char* offsetKey, int format)
    : mCmd(cmd), mDialog(dialog), mListKey(listKey), mOffsetKey(offsetKey), mFormat(format) {
  mLine[0] = 0;
}

CKelListTile::~CKelListTile() { delete mList; }

int CKelListTile::Clear() {
  const QdHostFuncs* h = KelHostFuncs();
  delete mList;
  mList = nullptr;
  mSelected = -1;
  if (h && mDialog && h->beginTileList(mDialog, mListKey, 3, 0) == kQdNormal) h->endTileList();
  return 1;
}

const char* CKelListTile::Line(const CKelPath* path) {
  const char* name = path->Get(mLevel);
  if (!name) name = "";
  const size_t len = KelHostChars(name);
  // The offset counts characters, and KelHostOffset turns it into a byte position. It is capped at
  // the length: offset 20 on a 10-character name gives from = 10, the end of the name.
  const size_t from = mOffset > 0 ? static_cast<size_t>(mOffset) < len ? static_cast<size_t>(mOffset) : len : 0;
  const char* part = name + KelHostOffset(name, from);
  if (mFormat != 2) {
    KelCopyCut(mLine, part, 254);
    return mLine;
  }
  char cut[151];
  KelCopyCut(cut, part, 150);
  const int32_t attr = path->GetAttr();
  // The name is cut to 150 bytes, so three tabs and three words of at most 3 letters bring the
  // line to 162, which fits mLine. The exists bit wins over the unknown bit when both are set.
  KelFormat(mLine, sizeof mLine, "%s\t%s\t%s\t%s",
            KelArgs()
                .Text(cut)
                .Text((attr & kKelAttrSession) ? "Yes" : "No")
                .Text((attr & kKelAttrExists) ? "Yes" : (attr & kKelAttrUnknown) ? "?" : "No")
                .Text((attr & kKelAttrLinked) ? "Yes" : "No"));
  return mLine;
}

void CKelListTile::SelectIndex(int32_t index) {
  const QdHostFuncs* h = KelHostFuncs();
  mSelected = index;
  if (!h || !mDialog) return;
  h->setTileValue(mDialog, mListKey, index >= 0 ? std::to_string(index).c_str() : "");
}

int CKelListTile::Refill() {
  const QdHostFuncs* h = KelHostFuncs();
  if (!h || !mDialog) return 0;
  mOffset = 0;
  if (mOffsetKey) {
    char value[32] = {0};
    int32_t v = 0;
    // mOffset is 16 bits wide, so a tile value of 40000 is held at 32767 instead of wrapping to a
    // negative number.
    if (h->getTileValue(mDialog, mOffsetKey, value, sizeof value) == kQdNormal && KelParseIndex(value, &v) && v > 0)
      mOffset = static_cast<int16_t>(v > 32767 ? 32767 : v);
  }
  // The selection is worked out anew from the current bit, and the first path carrying it wins.
  // Without such a path, SelectIndex(-1) clears the tile whatever was selected before.
  int32_t current = -1;
  if (h->beginTileList(mDialog, mListKey, 3, 0) == kQdNormal) {
    for (int32_t i = 0; mList && i < mList->Count(); ++i) {
      CKelPath* p = PathAt(mList, i);
      if (!p) continue;
      KelAddListItem(Line(p));
      if ((p->GetAttr() & kKelAttrCurrent) && current < 0) current = i;
    }
    h->endTileList();
  }
  SelectIndex(current);
  return 1;
}

int CKelListTile::SetList(CKelList* list, int level, int insertFlag) {
  const QdHostFuncs* h = KelHostFuncs();
  // Clear deletes the list held so far, so the caller must not pass that same list in again.
  Clear();
  mList = list;
  CKelPath* first = PathAt(mList, 0);
  // Read before the sort, so level 0 takes the level of the path the caller put first. The result
  // is held between 1 and 5.
  mLevel = level > 0 ? level : first ? first->Level() : 1;
  if (mLevel < 1) mLevel = 1;
  if (mLevel > 5) mLevel = 5;
  mMayInsert = insertFlag != 1 ? 1 : 0;
  if (mList) mList->Sort();
  Refill();
  if (h && mDialog) h->setTileState(mDialog, mListKey, mList ? 0 : 1);
  return mList ? 1 : 0;
}

int CKelListTile::Attach(int32_t dialog) {
  mDialog = dialog;
  Refill();
  return mList ? 1 : 0;
}

CKelPath* CKelListTile::Selected() const { return mSelected >= 0 ? PathAt(mList, mSelected) : nullptr; }

CKelPath* CKelListTile::GetSelected(const QdTilePacket* packet) {
  const QdHostFuncs* h = KelHostFuncs();
  char value[32] = {0};
  const char* text = packet ? packet->value : nullptr;
  if (!text && h && mDialog && h->getTileValue(mDialog, mListKey, value, sizeof value) == kQdNormal) text = value;
  int32_t index = -1;
  // The index must lie inside the list: with 3 paths, "2" returns the last one, while "3" resets
  // mSelected and returns null.
  if (!text || !KelParseIndex(text, &index) || !mList || index < 0 || index >= mList->Count()) {
    mSelected = -1;
    return nullptr;
  }
  mSelected = index;
  return PathAt(mList, index);
}

CKelPath* CKelListTile::FindPath(const CKelPath* path) {
  if (!path || !mList) return nullptr;
  std::unique_ptr<CKelPath> probe(static_cast<CKelPath*>(const_cast<CKelPath*>(path)->Clone()));
  if (!probe) return nullptr;
  if (mLevel < 5) probe->Set(mLevel + 1, nullptr, 0);
  const int32_t at = mList->Find(probe.get());
  SelectIndex(at);
  return at >= 0 ? PathAt(mList, at) : nullptr;
}

int CKelListTile::SelectPath(const CKelPath* path) {
  if (!path || path->Level() != mLevel) return 0;
  if (FindPath(path)) return 1;
  if (!mMayInsert) return 1;
  CKelObject* copy = const_cast<CKelPath*>(path)->Clone();
  if (!mList) mList = new CKelList(path->GetSys(), 10);
  if (!copy || !mList || mList->InsertAt(0, copy) != 1) {
    delete copy;
    return 1;
  }
  mList->Sort();
  Refill();
  // Sorting may have moved the copy away from row 0, and Refill selects by the current bit, so the
  // path is looked up again to select it.
  FindPath(path);
  return 1;
}

int CKelListTile::UpdateSelected(const CKelPath* path) {
  const QdHostFuncs* h = KelHostFuncs();
  Refill();
  // Read after Refill, which with an open dialog resets mSelected to the path carrying the current
  // bit; that path is the one replaced.
  const int32_t at = mSelected;
  if (!path || !path->IsKindOf(kKelPath) || at < 0 || !mList) return 1;
  CKelObject* copy = const_cast<CKelPath*>(path)->Clone();
  if (!copy || mList->ReplaceAt(at, copy) != 1) {
    delete copy;
    return 1;
  }
  if (h && mDialog && h->beginTileList(mDialog, mListKey, 1, at) == kQdNormal) {
    KelAddListItem(Line(PathAt(mList, at)));
    h->endTileList();
  }
  SelectIndex(at);
  return 1;
}

// ---- popup tiles -----------------------------------------------------------

CKelPopupTile::CKelPopupTile(CKelCmd* cmd, int32_t dialog, const char* listKey, int16_t options)
    : CKelListTile(cmd, dialog, listKey, nullptr, 0), mOptions(options) {}

// The extra entries are copies of the first path with part `at` changed, so an empty list gets
// none. The "*" goes in first and loses the current bit; the empty entry then goes before it and
// gains the bit. With options 0x3, a list A, B becomes empty, "*", A, B before SetList sorts it.
int CKelPopupTile::SetListWithExtras(CKelList* list, int level) {
  CKelPath* first = PathAt(list, 0);
  const int at = level > 0 ? level : first ? first->Level() : 1;
  if (first && (mOptions & 0x2)) {
    auto* star = static_cast<CKelPath*>(first->Clone());
    if (star) {
      star->SetAttr(star->GetAttr() & ~kKelAttrCurrent);
      star->Set(at, "*", 0);
      if (list->InsertAt(0, star) != 1) delete star;
    }
  }
  first = PathAt(list, 0);
  if (first && (mOptions & 0x1)) {
    auto* current = static_cast<CKelPath*>(first->Clone());
    if (current) {
      current->Set(at, nullptr, 0);
      current->SetAttr(current->GetAttr() | kKelAttrCurrent);
      if (list->InsertAt(0, current) != 1) delete current;
    }
  }
  return SetList(list, level, 1);
}

CKelPath* CKelPopupTile::GetSelected(const QdTilePacket* packet) {
  const int32_t before = mSelected;
  CKelPath* previous = before >= 0 ? PathAt(mList, before) : nullptr;
  CKelPath* picked = CKelListTile::GetSelected(packet);
  if (picked) {
    // Cleared before the bit is set below, so picking the same path again keeps it.
    if (previous) previous->SetAttr(previous->GetAttr() & ~kKelAttrCurrent);
    picked->SetAttr(picked->GetAttr() | kKelAttrCurrent);
  }
  return picked;
}

CKelPath* CKelPopupTile::FindPath(const CKelPath* path) {
  const int32_t before = mSelected;
  CKelPath* previous = before >= 0 ? PathAt(mList, before) : nullptr;
  CKelPath* found = CKelListTile::FindPath(path);
  if (found) {
    if (previous && previous != found) previous->SetAttr(previous->GetAttr() & ~kKelAttrCurrent);
    found->SetAttr(found->GetAttr() | kKelAttrCurrent);
  } else if (mOptions & 0x1) {
    const QdHostFuncs* h = KelHostFuncs();
    // The base call has already emptied the tile, so row 0 is shown here instead, while mSelected
    // stays -1 and Selected() returns null.
    if (h && mDialog && mList && mList->Count() > 0) h->setTileValue(mDialog, mListKey, "0");
    mSelected = -1;
  }
  return found;
}
