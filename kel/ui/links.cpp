// KEL commands: KELLINKS on the command line.
#include "kel/ui/links.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kel/core/dbrow.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/resbuf.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/entity.h"
#include "kel/links/hostobj.h"
#include "kel/links/keys.h"
#include "kel/links/link.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "kel/links/lpn.h"
#include "kel/ui/rows.h"

namespace {
void Drop(CKelLinkSet* set) {
  if (!set) return;
  set->Free();
  delete set;
}

}  // namespace

// Builds a row that holds the key columns alone, filled from the values in the key buffer. The
// caller owns the result; null says that there are no key columns or that the values could not be
// placed.
CKelDbRow* CKelCmdLinks::RowOf(CKelKeyBuf* keys) {
  CKelList* columns = keys ? keys->GetKeyColumns() : nullptr;
  if (!columns) return nullptr;
  std::unique_ptr<CKelDbRow> row(new CKelDbRow(GetSys()));
  if (!row || row->InitColumns(columns) != 1 || CKelCSys::KelRowFromKeyValues(row.get(), keys, 0) != 1)
    return nullptr;
  return row.release();
}

CKelCmdLinks::~CKelCmdLinks() {
  Drop(mLinks);
  delete mPath;
  delete mLink;
  delete mNewRow;
  delete mEntities;
  Drop(mDeleted);
  Drop(mOriginal);
}

int CKelCmdLinks::MakeParts() {
  if (!mPath) mPath = new CKelPath(GetSys());
  if (!mLink) mLink = new CKelLink(GetSys());
  if (!mPath || !mLink) {
    PostError(2, 2, nullptr);
    return 0;
  }
  return 1;
}

int32_t CKelCmdLinks::ViewCount() {
  const int32_t n = mLinks ? mLinks->Count() : 0;
  return n < 0 ? 0 : n;
}

// Builds the list of objects whose links are wanted: the picked object, its main entity when that
// is another one, then the containers. The list stays in mEntities, because Restrict reads the
// links again from it with a different path.
int CKelCmdLinks::CollectLinks(const int32_t* name, const QdResBuf* containers) {
  CKelCSys* sys = GetSys();
  delete mEntities;
  mEntities = new CKelResBuf(sys);
  if (!mEntities || !name) return 0;
  if (mEntities->AppendNew(kQdRtEntityName) != 1 || mEntities->SetEName(name) != 1) return 0;
  uint32_t id = 0;
  CKelDEntity entity(sys);
  int32_t main[2] = {0, 0};
  if (KelNameToId(name, &id) && entity.Open(id) && entity.GetMainEntityName(main) == 1 && (main[0] || main[1]) &&
      (main[0] != name[0] || main[1] != name[1])) {
    mEntities->AppendNew(kQdRtEntityName);
    mEntities->SetEName(main);
  }
  entity.Release();
  for (const QdResBuf* c = containers; c; c = c->next) {
    if (c->type != kQdRtEntityName) continue;
    if (mEntities->AppendNew(kQdRtEntityName) != 1 || mEntities->SetEName(c->v.name) != 1) return 0;
  }
  Drop(mLinks);
  auto* set = new CKelLinkSetEx(sys);
  mLinks = set;
  if (!set) return 0;
  if (set->CreateForEntities(mEntities, nullptr) != 1) return 0;
  set->SetItemMode(1);
  set->SetCurrentItem(0);
  return ViewCount() > 0 ? 1 : 0;
}

int CKelCmdLinks::Init() {
  if (Reset() != 1) {
    PrintMsg(18, 3);
    return 0;
  }
  int32_t name[2] = {0, 0};
  KelPickData pick;
  if (!PickObject(Msg(22, 1), name, &pick)) return 0;
  if (CollectLinks(name, pick.containers) != 1) {
    PrintMsg(22, 2);
    return 0;
  }
  mLinks->SetItemMode(IsDialog() ? 0 : 1);
  mLinks->SetCurrentItem(0);
  if (MakeParts() != 1) return 0;
  mIndex = ViewCount() > 0 ? 0 : -1;
  mShow = 1;
  return 1;
}

// The result tells the caller what is left to do: kKelActOk when one link was settled on and
// loaded, 0 when there is a choice to make, kKelActNone when no links were collected,
// kKelActCancel when something else failed. Three links to one LPN give kKelActOk with oneLpn 1,
// the first link being loaded, and 0 with oneLpn 0.
int32_t CKelCmdLinks::InitForObject(const int32_t* name, const QdResBuf* containers, int oneLpn) {
  if (!name || (!name[0] && !name[1]) || MakeParts() != 1) return kKelActCancel;
  if (CollectLinks(name, containers) != 1) return kKelActNone;
  // Every group from the picked object out: the picked object's own links
  // come first.
  mLinks->SetItemMode(IsDialog() ? 0 : 1);
  mLinks->SetCurrentItem(0);
  mShow = 1;
  const int32_t n = ViewCount();
  mIndex = n > 0 ? 0 : -1;
  if (n == 1) return LoadCurrent() ? kKelActOk : kKelActCancel;
  CKelLinkMgr* mgr = GetLinkMgr();
  CKelLPN* first = nullptr;
  bool one = true, any = false;
  for (int32_t p = 0; mgr && p < n; ++p) {
    const CKelLinkEntry* e = mgr->EntryOfId(mLinks->Get(p));
    CKelLPN* lpn = e && e->row ? e->row->Lpn() : nullptr;
    if (!lpn) continue;
    if (!first) first = lpn;
    any = true;
    // LPNs are compared as pointers, so two links count as the same LPN only if their rows share
    // one CKelLPN object. Links without a row were skipped above and do not decide.
    if (lpn != first) one = false;
  }
  if (!any) return kKelActCancel;
  if (oneLpn == 1 && one) return LoadCurrent() ? kKelActOk : kKelActCancel;
  return 0;
}

// Takes over the set at once, even when it then answers 0, so the caller must not free it. It must
// not be the set already held either, because that one is dropped first.
int CKelCmdLinks::InitForSet(CKelLinkSet* set) {
  Drop(mLinks);
  mLinks = set;
  if (!set || set->SetId() == -1 || set->Count() < 1) return 0;
  Drop(mOriginal);
  Drop(mDeleted);
  // mOriginal keeps the full set so that Restrict can widen the view again, and mDeleted collects
  // what DeleteLink removes so that a Cancel in Run can restore it. Both are made only on this
  // route, not for a picked object.
  mOriginal = new CKelLinkSet(GetSys());
  mDeleted = new CKelLinkSet(GetSys());
  if (!mOriginal || !mDeleted || mOriginal->Unite(set, 1) != 1 || MakeParts() != 1) {
    PostError(2, 2, nullptr);
    return 0;
  }
  mIndex = 0;
  mShow = 1;
  return 1;
}

int CKelCmdLinks::LoadCurrent() {
  if (!mLink || !mLinks || mIndex < 0) return 0;
  return mLink->Load(mLinks->Get(mIndex)) == 1 ? 1 : 0;
}

// A new pattern starts from the full links, not from the current view, so going from a table to
// its whole schema brings links back. Without mOriginal they are read again from mEntities; with
// it they are copied from there and filtered.
void CKelCmdLinks::Restrict() {
  if (!mOriginal) {
    // The group and the mode are noted before Free and set again after the rebuild, so the user
    // stays on the same object of the list.
    const int32_t group = mLinks ? mLinks->ItemCount(1) : 0;
    const int mode = mLinks ? mLinks->GetItemMode() : 1;
    if (auto* set = static_cast<CKelLinkSetEx*>(mLinks)) {
      set->Free();
      set->CreateForEntities(mEntities, mPath);
      set->SetCurrentItem(group);
      set->SetItemMode(mode);
    }
  } else {
    mLinks->Free();
    mLinks->Unite(mOriginal, 0);
    mLinks->FilterByPath(mPath);
  }
  mIndex = ViewCount() > 0 ? 0 : -1;
}

int32_t CKelCmdLinks::SetPattern(int32_t action) {
  CKelCSys* sys = GetSys();
  // The path is taken afresh from the current DO, since an earlier pattern left its wildcards in
  // it.
  mPath->Init();
  if (sys && sys->CurrentDO()) mPath->CopyFrom(sys->CurrentDO());
  const CKelPath* p = mPath;
  switch (action) {
    case kKelActAll:
      SetWildcards(mPath, 0);
      break;
    case kKelActEnvironment:
      if (!p->Get(1)) return PrintMsg(22, 4), 0;
      SetWildcards(mPath, 1);
      break;
    case kKelActCatalog:
      // Any name from the catalog down to the table is enough, so a DO with a schema but no
      // catalog name is accepted; environment and table need exactly their own part.
      if (!p->Get(2) && !p->Get(3) && !p->Get(4)) return PrintMsg(22, 5), 0;
      SetWildcards(mPath, 2);
      break;
    case kKelActSchema:
      if (!p->Get(3) && !p->Get(4)) return PrintMsg(22, 6), 0;
      SetWildcards(mPath, 3);
      break;
    case kKelActTable:
      if (!p->Get(4)) return PrintMsg(22, 7), 0;
      SetWildcards(mPath, 4);
      break;
    case kKelActLpn:
      if (!p->Get(5)) return PrintMsg(22, 9), 0;
      break;
    default:
      return 0;
  }
  Restrict();
  // An empty result is reported but not undone: the view stays empty, with mIndex at -1, until
  // another choice fills it.
  if (ViewCount() == 0) {
    ShowValue(Msg(22, 8), PathText(mPath, 5));
    return 0;
  }
  return 1;
}

void CKelCmdLinks::ShowLink(int32_t position) {
  if (!mLink || !mLinks || mLink->Load(mLinks->Get(position)) != 1) return;
  CKelKeyBuf* keys = mLink->Row();
  CKelLPN* lpn = keys ? keys->Lpn() : nullptr;
  ShowValue(Msg(22, 13), PathText(lpn, 5));
  if (mLink->Kind() == 2) {
    PrintMsg(22, 14);
    CKelStrList* names = mLink->AttributeNames();
    for (int i = 0; names && i < names->Count(); ++i) Print("\n%s", KelText(names->At(i)));
  }
  PrintMsg(22, 15);
  std::unique_ptr<CKelDbRow> row(RowOf(keys));
  if (row) ShowRowList(row.get(), nullptr, nullptr, nullptr, nullptr);
}

void CKelCmdLinks::ListLinks() {
  const int32_t n = ViewCount();
  for (int32_t p = 0; p < n; ++p) {
    if (mLink->Load(mLinks->Get(p)) != 1) continue;
    CKelKeyBuf* keys = mLink->Row();
    if (keys) ShowValue(Msg(22, 13), PathText(keys->Lpn(), 5));
    if (mLink->Kind() == 2) {
      PrintMsg(22, 14);
      Print("\n");
      CKelStrList* names = mLink->AttributeNames();
      for (int i = 0; names && i < names->Count(); ++i) Print(" %s", KelText(names->At(i)));
    }
    PrintMsg(22, 15);
    std::unique_ptr<CKelDbRow> row(RowOf(keys));
    if (row) {
      PrintRowHeader(row.get());
      PrintRowLine(row.get());
    }
  }
  // The listing moved mLink through the whole view, so the current link is loaded again.
  if (mIndex >= 0) LoadCurrent();
}

int CKelCmdLinks::DeleteLink(int32_t position) {
  CKelLinkMgr* mgr = GetLinkMgr();
  const int32_t id = mLinks ? mLinks->Get(position) : -1;
  if (!mgr || id < 0) return 0;
  CKelLink link(GetSys());
  if (link.Load(id) != 1 || link.CheckObject(1) != 1 || link.Remove() != 1) return 0;
  // Removing a display attribute can remove further links: every id of the
  // view that no longer names a link leaves it.
  std::vector<int32_t> gone;
  // Runs from the end because DeleteAt moves the later positions down. With ids 4, 7 and 9 in
  // view, deleting 7 may take 9 along: 9 goes at position 2, 7 at position 1, and 4 remains.
  for (int32_t p = ViewCount() - 1; p >= 0; --p) {
    const int32_t other = mLinks->Get(p);
    if (other == id || !mgr->IsVisible(mgr->EntryOfId(other))) {
      gone.push_back(other);
      mLinks->DeleteAt(p);
    }
  }
  for (int32_t g : gone) {
    // mDeleted feeds the restore on Cancel; taking the ids out of mOriginal keeps Restrict from
    // bringing them back into the view.
    if (mDeleted) mDeleted->Add(g);
    if (mOriginal) mOriginal->Remove(g);
  }
  return 1;
}

int32_t CKelCmdLinks::DeleteAllLinks() {
  // The position advances only after a failure, because a success moves the next link into the
  // same place. With ids 4, 7 and 9 where 7 cannot be deleted, 4 goes at position 0, 7 is passed
  // over, 9 goes at position 1, and the answer is 1.
  for (int32_t p = 0; p < ViewCount();)
    if (DeleteLink(p) != 1) ++p;
  return ViewCount();
}

int CKelCmdLinks::CheckRowTable(CKelLink* link) {
  CKelKeyBuf* keys = link ? link->Row() : nullptr;
  CKelLPN* lpn = keys ? keys->Lpn() : nullptr;
  if (!lpn) {
    PrintMsg(18, 3);
    return 0;
  }
  CKelCTable table(GetSys());
  // The result of Check waits until the attributes have been read: they allow a precise message
  // for a missing session, table or key, and the general message is left for the rest.
  const int checked = table.Check(lpn);
  const int32_t attr = table.GetAttr();
  if (!(attr & kKelAttrSession)) return PrintMsg(22, 18, KelText(TempString(lpn->Get(1)))), 0;
  if (!(attr & kKelAttrExists)) return PrintMsg(22, 19, KelText(TempString(lpn->Get(4)))), 0;
  if (attr & kKelAttrKeyMissing) return PrintMsg(22, 20, KelText(TempString(lpn->Get(4)))), 0;
  if (checked != 1) return PrintMsg(18, 3), 0;
  return 1;
}

int CKelCmdLinks::ApplyNewRow() {
  // The key values move into a local owner and mNewRow is cleared, whatever the outcome. Callers
  // may therefore delete mNewRow afterwards without freeing it twice.
  std::unique_ptr<CKelKeyBuf> keys(mNewRow);
  mNewRow = nullptr;
  CKelCSys* sys = GetSys();
  std::unique_ptr<CKelDbRow> row(RowOf(keys.get()));
  CKelLPN* lpn = keys ? keys->Lpn() : nullptr;
  if (!row || !lpn || !sys) {
    PrintMsg(18, 3);
    return 0;
  }
  // The new key values must name a row that exists. The link is then updated from the row fetched,
  // not from the values typed or chosen.
  std::unique_ptr<CKelDbRow> found(sys->FetchRow(lpn, row.get()));
  if (!found) {
    PrintMsg(22, 34);
    return 0;
  }
  if (UpdateLinkRow(mLink, found.get()) != 1) {
    PrintMsg(22, 12);
    return 0;
  }
  PrintMsg(22, 33);
  return 1;
}

void CKelCmdLinks::EditKeyValues() {
  CKelKeyBuf* now = mLink->Row();
  CKelLPN* lpn = now ? now->Lpn() : nullptr;
  delete mNewRow;
  mNewRow = new CKelKeyBuf(GetSys());
  std::unique_ptr<CKelDbRow> row(RowOf(now));
  if (!mNewRow || !lpn || !row || mNewRow->Bind(lpn, nullptr) != 1 ||
      CKelCSys::KeyValuesFromRow(row.get(), mNewRow) != 1) {
    delete mNewRow;
    mNewRow = nullptr;
    PrintMsg(18, 3);
    return;
  }
  bool changed = false;
  // The counter has no step in the loop head: an empty answer keeps the value and goes on, an
  // accepted value goes on, and a rejected one asks for the same column again. A cancelled prompt
  // throws the whole edit away, earlier columns included.
  for (int32_t i = 0; i < row->ColumnCount();) {
    char name[CKelDbRow::kNameBufferSize];
    if (row->GetColumnName(i, name, sizeof name) != 1) name[0] = 0;
    char value[kBufferSize];
    ColumnText(row.get(), i, value, sizeof value, 0);
    std::string prompt = Message(22, 16);
    prompt += name;
    prompt += " <";
    prompt += value;
    prompt += ">: ";
    const char* answer = GetString(prompt.c_str(), 1);
    if (!answer) {
      delete mNewRow;
      mNewRow = nullptr;
      return;
    }
    if (!*answer) {
      ++i;
      continue;
    }
    if (!StripDotEscape(answer)) {
      PrintMsg(22, 17);
      continue;
    }
    const std::string typed = answer;
    // A value the column does not take was said: the column is asked again.
    if (SetColumnFromTile(row.get(), i, nullptr, typed.c_str()) != 1) continue;
    if (CKelCSys::KeyValuesFromRow(row.get(), mNewRow) != 1) {
      delete mNewRow;
      mNewRow = nullptr;
      return;
    }
    changed = true;
    ++i;
  }
  if (changed) ApplyNewRow();
  delete mNewRow;
  mNewRow = nullptr;
}

// Owns the row from the first line, so it is deleted on each refusal and the caller must not touch
// it again. A choice equal to the values in mNewRow is refused, which spares an update that would
// change nothing.
int CKelCmdLinks::TakeChosen(CKelKeyBuf* row) {
  std::unique_ptr<CKelKeyBuf> chosen(row);
  CKelKeyBuf* now = mLink ? mLink->Row() : nullptr;
  CKelLPN* lpn = now ? now->Lpn() : nullptr;
  if (!chosen || !lpn) return 0;
  if (mNewRow && chosen->CompareValues(mNewRow, lpn->KeyDsc()) == 0) return 0;
  if (mLink->CheckObject(0) != 1) return 0;
  delete mNewRow;
  mNewRow = chosen.release();
  return 1;
}

int CKelCmdLinks::ChooseRow(int32_t fileId, const char* condition) {
  CKelKeyBuf* now = mLink ? mLink->Row() : nullptr;
  CKelLPN* lpn = now ? now->Lpn() : nullptr;
  if (!lpn) return 0;
  std::unique_ptr<CKelKeyBuf> chosen;
  {
    CKelCmdRows rows(GetSys());
    chosen.reset(rows.ChooseRow(lpn, condition, fileId));
  }
  return TakeChosen(chosen.release());
}

int CKelCmdLinks::MakeNewRow() {
  CKelKeyBuf* now = mLink ? mLink->Row() : nullptr;
  if (mNewRow) return 1;
  if (!now) return 0;
  std::unique_ptr<CKelDbRow> row(RowOf(now));
  mNewRow = new CKelKeyBuf(GetSys());
  if (!row || !mNewRow || mNewRow->Bind(now->Lpn(), nullptr) != 1 ||
      CKelCSys::KeyValuesFromRow(row.get(), mNewRow) != 1) {
    delete mNewRow;
    mNewRow = nullptr;
    return 0;
  }
  return 1;
}

void CKelCmdLinks::PickRow() {
  if (CheckRowTable(mLink) != 1) return;
  if (MakeNewRow() != 1) {
    PrintMsg(18, 3);
    return;
  }
  char condition[kBufferSize];
  // The present key values become the start condition of the choice. If they cannot be written as
  // text, an empty condition is passed on.
  if (KeyConditionText(mNewRow, condition, sizeof condition) != 1) condition[0] = 0;
  const std::string text = condition;
  if (ChooseRow(-1, text.c_str()) == 1) {
    if (mLink->CheckObject(1) != 1) PrintMsg(22, 32);
    else if (CheckRowTable(mLink) == 1) ApplyNewRow();
  }
  delete mNewRow;
  mNewRow = nullptr;
}

void CKelCmdLinks::Highlight() {
  CKelDEntSel shown(GetSys());
  uint32_t block = 0;
  // Without a block for the holder the current space is asked for in its place, so that AddVisible
  // gets a block to start from.
  if (mLink->GetBlockId(&block) != 1 || !block) {
    if (CKelDSys* dsys = GetDSys()) dsys->GetCurrentSpaceId(&block);
  }
  shown.AddVisible(block, mLink->Holder());
  shown.Highlight(3);
  // This prompt only holds the highlighting on the screen; its answer is not used.
  GetString(Msg(22, 21), 0);
  shown.Highlight(4);
}

int32_t CKelCmdLinks::ChooseObject() {
  const KelPromptRecord* r = KelPromptRecordOf(39);
  if (!r) return kKelActCancel;
  const int32_t groups = mLinks ? mLinks->ItemCount(0) : 0;
  auto* set = static_cast<CKelLinkSetEx*>(mLinks);
  for (;;) {
    char prompt[kBufferSize];
    KelFormat(prompt, sizeof prompt, PromptText(39), KelNumber(mLinks->ItemCount(1) + 1));
    const std::string keywords = KeywordList(39);
    int32_t value = 0;
    const int32_t answer = GetIntegerOrKeyword(prompt, keywords.c_str(), r->actions, &value, 6);
    if (answer == kKelActCancel) return kKelActCancel;
    if (answer != kKelActNone) {
      for (int32_t g = 0; g < groups; ++g) {
        const char* block = set->ItemBlockName(g);
        const char* type = set->ItemTypeName(g);
        Print("\n%d %s", KelArgs().Number(g + 1).Text(block && *block ? block : (type ? type : "")));
      }
      continue;
    }
    // The user counts objects from 1 and the set from 0, so the answer 2 selects item 1. A number
    // out of range is refused and asked again, and any keyword but cancel prints the numbered list
    // of objects.
    if (value < 1 || value > groups || mLinks->SetCurrentItem(value - 1) != 1) {
      PrintMsg(22, 25);
      continue;
    }
    const int32_t links = set->ItemLinks(value - 1);
    if (links > 0) PrintMsg(22, 27, KelNumber(links));
    else PrintMsg(22, 26);
    mIndex = ViewCount() > 0 ? 0 : -1;
    mShow = 1;
    return kKelActObject;
  }
}

int32_t CKelCmdLinks::Run(int32_t record, int32_t fileId, int32_t) {
  SetFileId(fileId);
  if (!mLinks) {
    if (Init() != 1) return kKelActNone;
    CKelCSys* sys = GetSys();
    ShowValue(Msg(18, 14), PathText(sys ? sys->CurrentDO() : nullptr, 5));
  }
  int32_t answer = kKelActNone;
  do {
    const int32_t n = ViewCount();
    if (mShow == 1) {
      // Positions are shown from 1; with an empty view mIndex is -1 and both numbers passed are 0.
      PrintMsg(22, 3, KelArgs().Number(mIndex + 1).Number(n));
      if (mIndex >= 0) ShowLink(mIndex);
    }
    mShow = 0;
    answer = AskRecord(record, 2);
    const bool current = n >= 1 && mIndex >= 0;
    switch (answer) {
      case kKelActAll:
      case kKelActEnvironment:
      case kKelActCatalog:
      case kKelActSchema:
      case kKelActTable:
      case kKelActLpn:
        if (SetPattern(answer) == 1) {
          mShow = 1;
          // The narrowed view gets a nested Run with its own record. Its Cancel ends this loop
          // too, while its other endings come back to this level's prompt.
          if (Run(21, fileId, 0) == kKelActCancel) answer = kKelActCancel;
        }
        break;
      case kKelActObject:
        answer = ChooseObject();
        break;
      case kKelActBrowse:
        ListLinks();
        break;
      case kKelActFirst:
      case kKelActPrior:
        if (mIndex < 1) {
          PrintMsg(22, 10);
        } else {
          mIndex = answer == kKelActFirst ? 0 : mIndex - 1;
          mShow = 1;
        }
        break;
      case kKelActNext:
      case kKelActLast:
        if (mIndex + 1 >= n) {
          PrintMsg(22, 11);
        } else {
          mIndex = answer == kKelActLast ? n - 1 : mIndex + 1;
          mShow = 1;
        }
        break;
      case kKelActHighlight:
      case kKelActDelete:
      case kKelActUpdate:
      case kKelActDeleteAll:
      case kKelActRows:
        if (!current) {
          PrintMsg(22, 26);
          break;
        }
        LoadCurrent();
        if (answer == kKelActHighlight) {
          Highlight();
        } else if (answer == kKelActDelete) {
          PrintMsg(22, DeleteLink(mIndex) == 1 ? 29 : 28);
          const int32_t left = ViewCount();
          // The next link moves into the deleted place. If the last of three is deleted, index 2
          // becomes 1, and when nothing is left it becomes -1.
          if (mIndex >= left) mIndex = left - 1;
          mShow = 1;
        } else if (answer == kKelActDeleteAll) {
          const int32_t left = DeleteAllLinks();
          if (left == 0) {
            PrintMsg(22, 31);
            mIndex = -1;
          } else {
            PrintMsg(22, 30, KelNumber(left));
            mIndex = 0;
          }
          mShow = 1;
        } else if (answer == kKelActUpdate) {
          if (mLink->CheckObject(1) != 1) PrintMsg(22, 32);
          else if (CheckRowTable(mLink) == 1) EditKeyValues();
          mShow = 1;
        } else {
          PickRow();
          mShow = 1;
        }
        break;
      case kKelActCancel:
        // mDeleted is null for a picked object, so Cancel restores links only after InitForSet.
        if (mDeleted && mDeleted->Count() > 0 && mDeleted->RestoreLinks() != 1) PrintMsg(22, 35);
        break;
      default:
        break;
    }
  } while (answer != kKelActExit && answer != kKelActNone && answer != kKelActCancel);
  if (mIndex < 0) {
    delete mLink;
    mLink = nullptr;
  } else {
    LoadCurrent();
  }
  return answer;
}
