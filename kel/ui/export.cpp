// KEL commands: KELEXPORT on the command line, and the export sets and the
// export of one LPN that both forms share.
#include "kel/ui/export.h"

#include <cstring>
#include <memory>
#include <string>

#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/hostobj.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "kel/ui/textfile.h"

namespace {

// Frees a link set in the tables and deletes its handle.
void DropLinkSet(CKelLinkSet* set) {
  if (!set) return;
  set->Free();
  delete set;
}

// Frees and deletes every link set of a list, then the list.
void DropLinkSets(CKelList* sets) {
  if (!sets) return;
  // The sets are freed while the list can still hand out their pointers; an empty position is
  // skipped.
  for (int32_t i = 0; i < sets->Count(); ++i)
    if (auto* s = static_cast<CKelLinkSet*>(sets->At(i))) s->Free();
  delete sets;
}

}  // namespace

CKelCmdExport::~CKelCmdExport() {
  const QdHostFuncs* h = KelHostFuncs();
  // A selection is still held here when SelectionToIds did not run or stopped early. That method
  // zeroes the name after freeing the set, so nothing is freed twice.
  if ((mSelection[0] || mSelection[1]) && h) h->selectionFree(mSelection);
  KelTableFree(mIds);
  delete mPath;
  DropSets();
}

// Each pointer is cleared once its object is gone, so Init and the destructor can call this at any
// stage of the build. The LPN list and the per-LPN sets belong together by position and are
// dropped together.
void CKelCmdExport::DropSets() {
  delete mLpns;
  mLpns = nullptr;
  DropLinkSet(mLinks);
  mLinks = nullptr;
  DropLinkSets(mLpnSets);
  mLpnSets = nullptr;
}

int CKelCmdExport::Init() {
  if (Reset() != 1) return 0;
  delete mPath;
  DropSets();
  mPath = new CKelPath(mSys);
  mLinks = new CKelLinkSet(mSys);
  if (!mPath || !mLinks) {
    PostError(2, 2, nullptr);
    return 0;
  }
  mPath->Init();
  CKelCSys* sys = GetSys();
  // The working path is a copy, so the wildcards that Run puts into it leave the current DO
  // untouched.
  if (sys && sys->CurrentDO()) mPath->CopyFrom(sys->CurrentDO());
  return GetSelection(mSelection);
}

CKelLinkSet* CKelCmdExport::LpnLinkSet(int32_t i) const {
  return mLpnSets ? static_cast<CKelLinkSet*>(mLpnSets->At(i)) : nullptr;
}

// ---- the export sets -----------------------------------------------------------

int CKelCmdExport::SelectionToIds() {
  PrintMsg(18, 11);
  const QdHostFuncs* h = KelHostFuncs();
  if (!h) return 0;
  int32_t n = 0;
  // A length that cannot be read counts as zero objects: the array then holds just its terminator
  // and the method still succeeds.
  if (h->selectionLength(mSelection, &n) != kQdNormal || n < 0) n = 0;
  KelTableFree(mIds);
  // One place more than the selection has objects, for the closing zero. With three objects of
  // which one yields no id, kept ends at 2 and mIds[2] becomes the terminator.
  mIds = static_cast<uint32_t*>(KelTableAlloc((static_cast<size_t>(n) + 1) * sizeof(uint32_t)));
  if (!mIds) {
    PostError(2, 2, nullptr);
    return 0;
  }
  int32_t kept = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t name[2] = {0, 0};
    if (h->selectionItem(mSelection, i, name) != kQdNormal) break;
    uint32_t id = 0;
    // A name the host cannot turn into an id is left out: the array holds
    // only objects that exist.
    if (KelNameToId(name, &id) && id != 0) mIds[kept++] = id;
  }
  mIds[kept] = 0;
  h->selectionFree(mSelection);
  mSelection[0] = mSelection[1] = 0;
  return 1;
}

int CKelCmdExport::HasLinkedDos() {
  CKelLinkMgr* mgr = GetLinkMgr();
  CKelList* dos = mgr && mPath ? mgr->ListDoPaths(mPath, 5) : nullptr;
  const bool any = dos && dos->Count() >= 1;
  delete dos;
  if (!any) PrintMsg(19, 6);
  return any ? 1 : 0;
}

int CKelCmdExport::LinksOfObjects() { return mIds && mLinks ? mLinks->CreateForIdList(mIds) : 0; }

// Collects the blocks of the selected objects in met first and unites their links afterwards, so a
// block met through several objects is read once. The id array is consumed in the process:
// LinksOfObjects needs it and must run earlier, and a second build needs SelectionToIds again.
int CKelCmdExport::AddBlockLinks() {
  CKelDSys* blocks = GetDSys();
  CKelDIdArray met(mSys);
  int ok = 1;
  for (const uint32_t* p = mIds; ok && blocks && p && *p; ++p) {
    int32_t name[2] = {0, 0};
    if (!KelIdToName(*p, name)) continue;
    std::unique_ptr<CKelDIdArray> nested(blocks->GetNestedBlocks(name));
    for (int32_t k = 0; nested && k < nested->Count(); ++k) {
      uint32_t block = 0;
      if (nested->Get(&block, k) == 1 && met.Find(block) < 0 && met.Add(block) != 1) ok = 0;
    }
  }
  KelTableFree(mIds);
  mIds = nullptr;
  if (!ok || !mLinks) return 0;
  for (int32_t k = 0; k < met.Count(); ++k) {
    uint32_t block = 0;
    met.Get(&block, k);
    CKelLinkSet inBlock(mSys);
    if (inBlock.CreateForBlock(block) != 1) continue;  // passed over
    const int united = mLinks->Unite(&inBlock, 1);
    // The temporary set is freed before the result is tested, so the failure path releases it too.
    inBlock.Free();
    if (united != 1) return 0;
  }
  return 1;
}

int32_t CKelCmdExport::FilterByWorkingPath() { return mLinks && mPath ? mLinks->FilterByPath(mPath) : -1; }

int CKelCmdExport::CollectLpns() {
  delete mLpns;
  mLpns = mLinks ? mLinks->GetLpnPaths() : nullptr;
  // An empty list is turned into null, so callers test the pointer alone to learn that no LPN is
  // linked.
  if (mLpns && mLpns->Count() == 0) {
    delete mLpns;
    mLpns = nullptr;
  }
  // Sorting has to come before SplitByLpn, which pairs its sets with the LPNs by position.
  if (mLpns) mLpns->Sort();
  return 1;
}

int CKelCmdExport::SplitByLpn() {
  DropLinkSets(mLpnSets);
  mLpnSets = nullptr;
  if (!mLpns) return 1;
  mLpnSets = new CKelList(mSys, 10);
  if (!mLpnSets) return PostError(2, 2, nullptr), 0;
  for (int32_t i = 0; i < mLpns->Count(); ++i) {
    auto* set = new CKelLinkSet(mSys);
    if (!set) return PostError(2, 2, nullptr), 0;
    // Until Append succeeds the set belongs to this method and is dropped here on failure. Sets
    // appended earlier stay in mLpnSets, where DropSets finds them.
    if (mLinks->CreateForPath(static_cast<CKelPath*>(mLpns->At(i)), set) < 1 || mLpnSets->Append(set) != 1) {
      DropLinkSet(set);
      return 0;
    }
  }
  return 1;
}

int CKelCmdExport::BuildSets(bool filter) {
  // The order is fixed: the objects' links start the set, the block links are united into it, and
  // the filter must see both before the LPN paths are collected and split.
  if (LinksOfObjects() != 1 || AddBlockLinks() != 1) return 0;
  // No link left under the path is no failure: the LPN list stays empty
  // and the caller says that the selection links no LPN.
  if (filter && FilterByWorkingPath() < 0) return 0;
  return CollectLpns() == 1 && SplitByLpn() == 1 ? 1 : 0;
}

// ---- one LPN -------------------------------------------------------------------

int CKelCmdExport::CompleteTablePath(CKelPath* lpn, CKelPath* target, const char* text) {
  if (!lpn || !target || !text) return 0;
  CKelPath scratch(mSys);
  // A typed name that is not a path leaves the target as it was.
  if (scratch.Parse(text, 1) != 1) return 0;
  // The level says how many names were typed, and reading starts at part 5 - level so that the
  // last name lands on the table. One name has level 1 and is read from part 4; three names are
  // read from part 2 and leave part 1 as copied from the LPN.
  const int level = scratch.Level();
  if (level < 1 || level > 4 || target->CopyFrom(lpn) != 1) {
    target->Init();
    return 0;
  }
  if (target->Parse(text, 5 - level) == 1) {
    target->Set(5, nullptr, 0);
    return 1;
  }
  target->Init();
  return 0;
}

// Checks the source table, settles the replacement question through mState, then lets the source
// table write. A return of 1 does not mean that something was written, so callers read mState as
// well, while mExported counts real writes only.
int CKelCmdExport::ExportOne(CKelPath* lpn, CKelLinkSet* links, const char* targetText, CKelPath* target,
                             int32_t format, int32_t multiple) {
  CKelCTable source(mSys);
  source.Init();
  if (!lpn || !links || source.Check(lpn) != 1) {
    PrintMsg(19, 7);
    return 0;
  }
  const char* text = targetText ? targetText : "";
  if (format == kKelExportNative) {
    CKelCTable node(mSys);
    node.Init();
    if (!target || node.Check(target) != 1) {
      mState = kKelConfirmCancel;
      PrintMsg(19, 7);
      return 0;
    }
    if (!(node.GetAttr() & kKelAttrSession)) {
      mState = kKelConfirmCancel;
      PrintMsg(19, 14, KelText(node.Get(1) ? node.Get(1) : ""));
      return 0;
    }
    // All carries over from an earlier LPN and skips the question. Otherwise the state goes back
    // to Yes first, so that a No given for the previous LPN does not hold for this one; only an
    // existing target is asked about.
    if (mState != kKelConfirmAll) {
      mState = kKelConfirmYes;
      if (node.GetAttr() & kKelAttrExists) mState = Confirm(Msg(19, 15), text, multiple);
    }
    if (mState == kKelConfirmYes || mState == kKelConfirmAll) {
      if (source.ExportNative(links, &node) != 1) {
        PrintMsg(19, 7);
        return 0;
      }
      ++mExported;
    }
    return 1;
  }
  if (format == kKelExportCdf || format == kKelExportSdf) {
    if (mState != kKelConfirmAll) {
      mState = kKelConfirmYes;
      CKelTextFile probe(mSys);
      if (probe.Exists(text, 0) == 1) mState = Confirm(Msg(19, 16), text, multiple);
    }
    if (mState == kKelConfirmYes || mState == kKelConfirmAll) {
      if (source.ExportText(links, text, format) != 1) {
        PrintMsg(19, 7);
        return 0;
      }
      ++mExported;
    }
    return 1;
  }
  return 1;
}

int32_t CKelCmdExport::Confirm(const char* format, const char* argument, int32_t multiple) {
  Print(format, KelText(argument ? argument : ""));
  switch (AskRecord(multiple == 1 ? 18 : 19, 2)) {
    case kKelActYes: return kKelConfirmYes;
    case kKelActAll: return kKelConfirmAll;
    case kKelActCancel: return kKelConfirmCancel;
    // An answer outside the three cases counts as No, so an unexpected one leaves the existing
    // target alone.
    default: return kKelConfirmNo;
  }
}

// ---- the command line ----------------------------------------------------------

int32_t CKelCmdExport::Run(int32_t record, int32_t, int32_t) {
  // The ids outlast a Run that stopped at a missing name, so the next call asks for the scope
  // again without a new selection. After BuildSets they are gone and Init starts over.
  if (!mIds && (Init() != 1 || SelectionToIds() != 1)) return kKelActNone;
  const char* missing = nullptr;
  int scope = -1;
  switch (AskRecord(record, 2)) {
    case kKelActAll: scope = 0; break;
    case kKelActEnvironment:
      if (mPath->Get(1)) scope = 1;
      else missing = Msg(19, 1);
      break;
    case kKelActCatalog:
      if (mPath->Get(2) || mPath->Get(3) || mPath->Get(4)) scope = 2;
      else missing = Msg(19, 2);
      break;
    case kKelActSchema:
      if (mPath->Get(3) || mPath->Get(4)) scope = 3;
      else missing = Msg(19, 3);
      break;
    case kKelActTable:
      if (mPath->Get(4)) scope = 4;
      else missing = Msg(19, 4);
      break;
    case kKelActLpn:
      if (mPath->Get(5)) scope = 5;
      else missing = Msg(19, 5);
      break;
    default:
      return kKelActNone;
  }
  if (missing) {
    Print(missing);
    return kKelActNone;
  }
  if (scope < 5) SetWildcards(mPath, scope);

  PrintMsg(18, 11);
  if (HasLinkedDos() != 1) return kKelActNone;
  if (BuildSets(true) != 1) {
    PrintMsg(19, 7);
    return kKelActNone;
  }
  if (!mLpns) {
    PrintMsg(19, 10);
    return kKelActNone;
  }

  const int32_t multiple = mLpns->Count() > 1 ? 1 : 0;
  mState = kKelConfirmYes;
  for (int32_t i = 0; i < mLpns->Count(); ++i) {
    auto* lpn = static_cast<CKelPath*>(mLpns->At(i));
    PrintMsg(19, 9, KelText(PathText(lpn, 5)));
    int32_t format = kKelExportNone;
    switch (AskRecord(17, 2)) {
      case kKelActSdf: format = kKelExportSdf; break;
      case kKelActCdf: format = kKelExportCdf; break;
      case kKelActNative: format = kKelExportNative; break;
      case kKelActSkip: continue;
      default: return Answer();
    }
    const char* answer = nullptr;
    do {
      answer = GetString(Msg(19, 11), 0);
      if (!answer) return Answer();
    } while (!*answer);
    // The target text outlives the ring texts of the confirmation.
    std::string text = answer;
    CKelPath target(mSys);
    target.Init();
    if (format == kKelExportNative) {
      CompleteTablePath(lpn, &target, text.c_str());
      text = PathText(&target, 4);
    }
    PrintMsg(19, 12);
    // Cancel comes back with a result of 1, so the state is tested too. Answer still reports the
    // LPNs written before.
    if (ExportOne(lpn, LpnLinkSet(i), text.c_str(), &target, format, multiple) != 1 ||
        mState == kKelConfirmCancel)
      return Answer();
    PrintMsg(19, 13);
  }
  return Answer();
}
