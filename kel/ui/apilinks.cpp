// KEL programming interface: the functions of single links (read, create,
// update, remove through link descriptions) and of link sets (made from
// filters, read, changed, combined, compared, erased and freed). A set id
// names a set of the link tables; handles made here are local to the call,
// the sets stay until freed.
#include <memory>
#include <string>

#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/resbuf.h"
#include "kel/core/sys.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/keys.h"
#include "kel/links/link.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "kel/links/lpn.h"
#include "kel/ui/api.h"

// ---- links -------------------------------------------------------------------------

void CKelApi::LinkGet() {
  int32_t id = -1;
  if (!ReadLinkArgument(1, &id)) return;
  CKelLink link(mSys);
  if (link.Load(id) != 1) return void(ApiError(909, 7));
  CKelResBuf list(mSys);
  if (BuildLinkDescription(&link, &list, nullptr, nullptr) != 1) {
    list.Init();
    return void(PostError(2, 2, nullptr));
  }
  ResultList(list.Chain(0));
  list.Reset();
}

void CKelApi::LinkCreate(int describe) {
  CKelLink link(mSys);
  if (ParseLinkDescription(&link, mArgs, 0, nullptr, nullptr) != 1) return;
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mgr) return;
  mgr->Counters(1);
  if (link.Create() != 1) return void(ApiError(910, 9));
  if (!describe) {
    if (mgr->Counters(0)[CKelLinkMgr::kPresent] >= 1) return void(ApiError(946, 49));
    return ResultReal(link.LinkId());
  }
  // The link is stored only at the commit, so the tables know no block
  // for it yet: a DA goes into the current space, a plain link's object
  // lies in the block that owns it.
  CKelDSys* dsys = GetDSys();
  const char* block = nullptr;
  char* owner = nullptr;
  if (link.Kind() == 2) {
    uint32_t model = 0, current = 0;
    if (dsys) {
      dsys->GetModelSpaceId(&model);
      dsys->GetCurrentSpaceId(&current);
    }
    block = current == model ? "*MODEL_SPACE" : "*PAPER_SPACE";
  } else if (QdDbObject* object = dsys ? QdObjectById(link.Holder()) : nullptr) {
    block = owner = dsys->GetBlockName(object->ownerId());
  }
  CKelResBuf list(mSys);
  const int built = BuildLinkDescription(&link, &list, nullptr, block);
  KelTextFree(owner);
  if (built != 1) {
    list.Init();
    return void(PostError(2, 2, nullptr));
  }
  ResultList(list.Chain(0));
  list.Reset();
}

void CKelApi::LinkUpdate(int describe) {
  CKelLink link(mSys);
  int changed = 0;
  CKelStrList* raw = nullptr;
  if (ParseLinkDescription(&link, mArgs, 1, &changed, &raw) != 1) return;
  std::unique_ptr<CKelStrList> texts(raw);
  if (changed && link.Update(texts.get()) != 1) return void(ApiError(911, 10));
  if (!describe) return ResultTrue(1);
  CKelResBuf list(mSys);
  if (BuildLinkDescription(&link, &list, texts.get(), nullptr) != 1) {
    list.Init();
    return void(PostError(2, 2, nullptr));
  }
  ResultList(list.Chain(0));
  list.Reset();
}

void CKelApi::LinkRemove() {
  int32_t id = -1;
  if (!ReadLinkArgument(1, &id)) return;
  CKelLink link(mSys);
  if (link.Load(id) != 1) return void(ApiError(909, 7));
  if (link.Remove() != 1) return void(ApiError(912, 11));
  ResultTrue(1);
}

// ---- link sets: arguments ------------------------------------------------------------

int CKelApi::ReadLinkArgument(int position, int32_t* id) {
  if (!mArgs->Chain(1)) return ArgError(position, true);
  // A number of the call mode; a negative one names no link (the tables
  // refuse it) but is no argument of the wrong type.
  if (!ReadNumber(id)) return ArgError(position, false);
  return 1;
}

int CKelApi::AttachSet(int position, CKelLinkSet* set) {
  if (!mArgs->Chain(1)) return ArgError(position, true);
  const int32_t id = ReadSetId();
  mArgs->Next();
  if (id < 0) return ArgError(position, false);
  if (set->Attach(id) != 1) return ApiError(923, 22);
  return 1;
}

int CKelApi::ReadPosition(int position, CKelLinkSet* set, int32_t* at) {
  if (!mArgs->Chain(1)) return ArgError(position, true);
  const int32_t i = ReadIndex();
  mArgs->Next();
  if (i < 0 || i >= set->Count()) return ArgError(position, false);
  *at = i;
  return 1;
}

// ---- link sets ---------------------------------------------------------------------------

void CKelApi::SetCreate() {
  CKelLinkSet set(mSys);
  if (mArgs->Type() == kQdRtListBegin) mArgs->Next();
  if (!mArgs->Chain(1) || mArgs->Type() == kQdRtListEnd) {
    if (set.CreateForObject(0) == 1) ResultReal(set.SetId());
    return;
  }
  if (ApplyLinkFilter(mArgs, &set) != 1) {
    set.Free();
    return;
  }
  if (set.SetId() != -1 && set.Count() == 0) set.Free();
  if (set.SetId() != -1) return ResultReal(set.SetId());
  ApiError(927, 26, true);
}

void CKelApi::SetQuantity() {
  CKelLinkSet set(mSys);
  if (AttachSet(1, &set)) ResultReal(set.Count());
}

void CKelApi::SetGet() {
  CKelLinkSet set(mSys);
  int32_t at = 0;
  if (AttachSet(1, &set) && ReadPosition(2, &set, &at)) ResultReal(set.Get(at));
}

void CKelApi::SetAdd() {
  CKelLinkSet set(mSys);
  if (!AttachSet(1, &set)) return;
  int32_t id = -1;
  if (!ReadLinkArgument(2, &id)) return;
  if (set.Add(id) != 1) return void(ApiError(924, 23));
  ResultTrue(1);
}

void CKelApi::SetDelete() {
  CKelLinkSet set(mSys);
  int32_t at = 0;
  if (!AttachSet(1, &set) || !ReadPosition(2, &set, &at)) return;
  if (set.DeleteAt(at) != 1) return void(ApiError(925, 24));
  ResultTrue(1);
}

void CKelApi::SetMember() {
  CKelLinkSet set(mSys);
  if (!AttachSet(1, &set)) return;
  int32_t id = -1;
  if (!ReadLinkArgument(2, &id)) return;
  ResultReal(set.IndexOf(id));
}

void CKelApi::SetCombine(int code) {
  CKelLinkSet a(mSys), b(mSys);
  if (!AttachSet(1, &a) || !AttachSet(2, &b)) return;
  int ok = 0;
  switch (code) {
    case 33: ok = a.Unite(&b, 0); break;
    case 34: ok = a.Subtract(&b); break;
    default: ok = a.Intersect(&b); break;
  }
  if (ok != 1) return void(ApiError(code == 33 ? 939 : code == 34 ? 940 : 941, code == 33 ? 38 : code == 34 ? 39 : 40));
  ResultTrue(1);
}

void CKelApi::SetIntersectFilter() {
  CKelLinkSet set(mSys);
  if (!AttachSet(1, &set)) return;
  if (mArgs->Type() == kQdRtListBegin) mArgs->Next();
  if (!mArgs->Chain(1) || mArgs->Type() == kQdRtListEnd) return void(ArgError(2, true));
  // The filter narrows a copy, so that a filter that fails leaves the set
  // as it was.
  CKelLinkSet work(mSys);
  if (work.Unite(&set, 0) == 1 && ApplyLinkFilter(mArgs, &work) == 1 && set.Clear() == 1 &&
      set.Unite(&work, 0) == 1)
    ResultTrue(1);
  work.Free();
}

void CKelApi::SetBlockNames() {
  CKelLinkSet set(mSys);
  if (!AttachSet(1, &set)) return;
  std::unique_ptr<CKelResBuf> names(set.GetBlockNames());
  if (!names) return;
  ResultList(names->Chain(0));
  names->Reset();
}

void CKelApi::SetLpnNames() {
  CKelLinkSet set(mSys);
  if (!AttachSet(1, &set)) return;
  std::unique_ptr<CKelList> paths(set.GetLpnPaths());
  if (!paths || paths->Count() == 0) return;
  paths->Sort();
  CKelResBuf list(mSys);
  for (int32_t i = 0; i < paths->Count(); ++i) {
    if (!AppendHostString(&list, static_cast<CKelPath*>(paths->At(i))->Get(5))) {
      PostError(2, 2, nullptr);
      list.Init();
      return ResultList(nullptr);
    }
  }
  ResultList(list.Chain(0));
  list.Reset();
}

void CKelApi::SetEntSel() {
  CKelLinkSet set(mSys);
  if (!AttachSet(1, &set)) return;
  std::unique_ptr<CKelDEntSel> selection(set.ToEntSel());
  if (!selection || !selection->Held() || selection->Count() < 1) return;
  int32_t name[2] = {0, 0};
  selection->GetName(name);
  selection->Detach();
  ResultSelection(name);
}

void CKelApi::SetErase() {
  CKelLinkSet set(mSys);
  if (!AttachSet(1, &set)) return;
  // The operation's rollback brings the erased links back, but not the
  // set's ids the erase removed: a failed erase puts them back itself.
  CKelLinkSet saved(mSys);
  if (saved.Unite(&set, 0) != 1) {
    saved.Free();
    return void(PostError(2, 2, nullptr));
  }
  auto restore = [&] {
    if (set.Clear() == 1) set.Unite(&saved, 0);
    saved.Free();
  };
  if (set.EraseLinks() != 1) {
    ApiError(942, 41);
    return restore();
  }
  const int32_t left = set.Count();
  if (left > 0) {
    // The message is the text the count goes into: its first "%d" gets
    // the number, any other '%' stays as it is.
    std::string text = Message(17, 42);
    const size_t at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(left));
    else text += " " + std::to_string(left);
    KelCopyHostText(mErrorText, sizeof mErrorText, text.c_str());
    PostError(8, 943, mErrorText);
    return restore();
  }
  saved.Free();
  set.Free();
  ResultTrue(1);
}

void CKelApi::SetFree() {
  CKelLinkSet set(mSys);
  if (!AttachSet(1, &set)) return;
  if (set.Free() != 1) return void(ApiError(926, 25));
  ResultTrue(1);
}

void CKelApi::SetCopy() {
  CKelLinkSet set(mSys), copy(mSys);
  if (!AttachSet(1, &set)) return;
  if (copy.Unite(&set, 0) != 1) return void(ApiError(926, 25));
  if (copy.SetId() == -1) return void(ApiError(927, 26, true));
  ResultReal(copy.SetId());
}

void CKelApi::SetIsUpdatable() {
  CKelLinkSet set(mSys);
  if (AttachSet(1, &set) && set.IsUpdatable(0) == 1) ResultTrue(1);
}

void CKelApi::SetCompare() {
  CKelLinkSet a(mSys), b(mSys);
  if (AttachSet(1, &a) && AttachSet(2, &b) && a.Compare(&b) == 0) ResultTrue(1);
}
