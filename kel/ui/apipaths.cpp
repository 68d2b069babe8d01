// KEL programming interface: the functions of the version, link path
// names (LPNs), DOs (the paths of the environment tree), path texts and
// the error records of the previous call.
//
// Texts from programs are host text: they are taken into the DBMS
// character set before a path reads them, and every text handed back is
// host text again.
#include <cstring>
#include <memory>
#include <string>

#include "kel/core/coldsc.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/resbuf.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/lpn.h"
#include "kel/ui/api.h"
#include "tav/foundation/charset.h"

namespace {

// The temporary buffer of a text, given back at the end of the scope.
struct Temp {
  CKelCSys* sys;
  char* text;
  Temp(CKelCSys* s, char* t) : sys(s), text(t) {}
  // A failed conversion may be stored as null: the destructor then releases nothing, so callers
  // build the Temp first and test `text` afterwards.
  ~Temp() {
    if (text) sys->ReleaseTempBuffer(&text);
  }
  Temp(const Temp&) = delete;
  Temp& operator=(const Temp&) = delete;
};

// The path's text form to `depth`.
std::string NameOf(const CKelPath* path, int depth) {
  // The buffer is sized for the whole name and filled with zeros. A smaller `depth` may write less
  // than that, so the string is cut back to the text actually written.
  std::string text(static_cast<size_t>(path->NameLength()) + 1, '\0');
  path->MakeName(text.data(), static_cast<int>(text.size()), depth);
  text.resize(std::strlen(text.c_str()));
  return text;
}

}  // namespace

// ---- arguments -------------------------------------------------------------------

char* CKelApi::StringArgument(int position, int allowNull) {
  // The second argument of ArgError tells a missing argument (true) from one that does not read as
  // text (false). An allowed null text becomes "", so a null answer from here means failure, and a
  // record has been posted. The caller has to release the buffer, which is why callers put it
  // straight into a Temp.
  if (!mArgs->Chain(1)) return ArgError(position, true), nullptr;
  const char* text = nullptr;
  if (!ReadText(allowNull, &text)) return ArgError(position, false), nullptr;
  char* converted = mSys->FromHostText(text ? text : "", nullptr, 0);
  if (!converted) PostError(2, 29, nullptr);
  return converted;
}

// Reads only component 5 of the path and leaves the others as Init made them. A Set that succeeds
// but leaves no component 5 is refused too. FindError is asked first so that 2/29 is not posted a
// second time.
int CKelApi::ReadLpnName(int position, CKelPath* path) {
  Temp name(mSys, StringArgument(position, 0));
  if (!name.text) return 0;
  path->Init();
  if (path->Set(5, name.text, 1) != 1 || !path->Get(5)) {
    if (FindError(2, 29) < 0) PostError(2, 29, nullptr);
    return 0;
  }
  return 1;
}

// A missing link manager and an unknown name both end in 934/33. Callers use the returned LPN
// without deleting it.
CKelLPN* CKelApi::FindLpn(CKelPath* path) {
  CKelLinkMgr* mgr = GetLinkMgr();
  CKelLPN* lpn = mgr ? mgr->FindLpn(path, kKelLpnMask, nullptr) : nullptr;
  if (!lpn) ApiError(934, 33);
  return lpn;
}

CKelLPN* CKelApi::ReadKnownLpn(int position) {
  CKelPath name(mSys);
  if (!ReadLpnName(position, &name)) return nullptr;
  return FindLpn(&name);
}

int CKelApi::ReadDoPath(int position, CKelPath* path, bool optional) {
  path->Init();
  // An omitted optional path succeeds with the path as Init left it. For a required path the same
  // gap falls through to StringArgument, which posts the argument error.
  if (!mArgs->Chain(1) && optional) return 1;
  Temp text(mSys, StringArgument(position, 0));
  if (!text.text) return 0;
  if (path->Parse(text.text, 1) != 1) return PostError(2, 30, nullptr), 0;
  return 1;
}

// Lets a program give its arguments either one by one or as a single list. The closing list end is
// not consumed, so callers that look for further arguments have to test for kQdRtListEnd
// themselves.
void CKelApi::SkipListBegin() {
  if (mArgs->Type() == kQdRtListBegin) mArgs->Next();
}

void CKelApi::ResultPath(const CKelPath* path, int depth) {
  const std::string name = NameOf(path, depth);
  Temp host(mSys, name.empty() ? nullptr : mSys->ToHostText(name.c_str(), nullptr, 0));
  // An empty path is a valid result and gives "". A name that exists but cannot be converted gives
  // no result at all, so the two cases must stay apart.
  if (!name.empty() && !host.text) return;
  ResultText(host.text ? host.text : "");
}

void CKelApi::ResultNodeList(CKelPath* node) {
  QdResBuf* tail = nullptr;
  QdResBuf* list = node->AppendApiList(&tail);
  if (list) ResultList(list);
}

// The level of the path decides which class of node is made. The caller owns the node. Null stands
// both for a node that could not be made and for a failed Check, and nothing is posted here, so
// each caller decides whether that is an error.
CKelPath* CKelApi::CheckedNode(CKelPath* path) {
  CKelCRoot* node = mSys->NewNode(path->Level());
  if (!node) return nullptr;
  node->Init();
  if (node->Check(path) != 1) {
    delete node;
    return nullptr;
  }
  return node;
}

// ---- version and link path names -------------------------------------------------

void CKelApi::Version() {
  const char* version = CKelCSys::KelVersionText();
  // Called by name, the answer is the bare version text. Otherwise it is a list of two strings,
  // the active character set first and the version second.
  if (mMode == kKelApiByName) return ResultText(version);
  KelCopyHostText(mResultText, sizeof mResultText, version);
  CKelResBuf list(mSys);
  const char* set = TavActiveCharSetName();
  if (list.AppendString(kQdRtString, set ? set : "") && list.AppendString(kQdRtString, mResultText)) {
    ResultList(list.Chain(0));
    list.Reset();
  }
}

void CKelApi::LpnKey(int full) {
  CKelLPN* lpn = ReadKnownLpn(1);
  if (!lpn) return;
  CKelList* keys = lpn->KeyDsc() ? lpn->KeyDsc()->Columns() : nullptr;
  // An LPN without key columns is answered with the same 934/33 as an unknown LPN.
  if (!keys || keys->Count() == 0) return void(ApiError(934, 33));
  CKelResBuf list(mSys);
  for (int32_t i = 0; i < keys->Count(); ++i) {
    auto* column = static_cast<CKelColDsc*>(keys->At(i));
    if (!column || column->WriteResBuf(&list, full, 0) != 1) {
      PostError(2, 2, nullptr);
      // One column that fails discards the whole list, so a program does not receive a partial
      // key. The error path uses Init, while the success path calls Reset only after the chain
      // went to ResultList.
      list.Init();
      return ResultList(nullptr);
    }
  }
  ResultList(list.Chain(0));
  list.Reset();
}

// Reads the table path, the LPN name and then one or more key columns, either loose or in a list
// of their own. With code 20 the program describes each key column itself; with other codes it
// names columns of the table. Code 3 answers true, the others the table's attribute.
void CKelApi::LpnCreate(int code) {
  SkipListBegin();
  CKelPath path(mSys);
  if (!mArgs->Chain(1)) return void(ArgError(1, true));
  if (mArgs->Type() != kQdRtString || !mArgs->GetString()) return void(ArgError(1, false));
  if (!ReadDoPath(1, &path, false)) return;
  if (path.Level() != 4) return void(PostError(2, 30, nullptr));
  CKelCTable table(mSys);
  if (table.Check(&path) != 1) {
    if (FindError(2, 30) < 0) PostError(2, 30, nullptr);
    return;
  }
  // Code 20 skips both attribute tests and does not look at the table's columns. The other codes
  // copy their keys out of table.Columns(), so they demand the session and exists bits first.
  if (code != 20) {
    if (!(table.GetAttr() & kKelAttrSession)) return void(PostError(2, 12, nullptr));
    if (!(table.GetAttr() & kKelAttrExists)) return void(PostError(2, 30, nullptr));
  }
  Temp name(mSys, StringArgument(2, 0));
  if (!name.text) return;
  if (!IsValidName(name.text)) return void(PostError(2, 29, nullptr));
  // A missing key and an empty key list are both 928/27. The loop below tests for the end only
  // after its body, so it relies on at least one argument being there.
  if (!mArgs->Chain(1)) return void(ApiError(928, 27));
  if (mArgs->Type() == kQdRtListBegin) {
    mArgs->Next();
    if (!mArgs->Chain(1) || mArgs->Type() == kQdRtListEnd) return void(ApiError(928, 27));
  }
  std::unique_ptr<CKelList> keys(new CKelList(mSys, 10));
  if (!keys) return void(PostError(2, 2, nullptr));
  for (;;) {
    std::unique_ptr<CKelColDsc> key;
    if (code == 20) {
      key.reset(new CKelColDsc(mSys));
      if (!key) return void(PostError(2, 2, nullptr));
      if (!IsKindOf(kKelApi) || key->ReadXData(mArgs, 1) != 1) return void(ApiError(929, 28));
    } else {
      if (mArgs->Type() != kQdRtString || !mArgs->GetString()) return void(ApiError(929, 28));
      // The name is converted before Next leaves the argument, so the copy can still be compared
      // and reported in 930/29 afterwards.
      Temp column(mSys, mSys->FromHostText(mArgs->GetString(), nullptr, 0));
      mArgs->Next();
      if (!column.text) return void(NamedError(930, 29, ""));
      CKelList* columns = table.Columns();
      CKelColDsc* found = nullptr;
      for (int32_t i = 0; columns && !found && i < columns->Count(); ++i) {
        auto* c = static_cast<CKelColDsc*>(columns->At(i));
        if (c && c->CompareName(column.text, 1) == 0) found = c;
      }
      if (!found) return void(NamedError(930, 29, column.text));
      // The key list gets a copy, because `table` keeps its own columns and is destroyed when this
      // function ends.
      key.reset(static_cast<CKelColDsc*>(found->Clone()));
      if (!key) return void(PostError(2, 2, nullptr));
    }
    // The search comes before the append, so a column given twice, such as ("ID" "ID"), ends in
    // 931/30 at its second mention.
    if (keys->Find(key.get()) >= 0) return void(NamedError(931, 30, key->GetName()));
    if (!keys->Append(key.get())) return void(PostError(2, 2, nullptr));
    // Ownership moves to the list only once Append has succeeded; on the early returns above, the
    // unique_ptr still frees the key.
    key.release();
    if (!mArgs->Chain(1) || mArgs->Type() == kQdRtListEnd) break;
  }
  if (table.CreateOwnLPN(name.text, keys.get()) != 1) return void(ApiError(932, 31));
  keys.release();  // the LPN's now
  if (code == 3) return ResultTrue(1);
  // Only the low seven bits are answered, so the result lies between 0 and 127: an attribute of
  // 133 gives 5.
  ResultShort(table.GetAttr() & 127);
}

void CKelApi::LpnErase() {
  CKelLPN* lpn = ReadKnownLpn(1);
  if (!lpn) return;
  // The path is copied out first, so that the argument of EraseLPNs is not part of the LPN that
  // the call erases.
  CKelPath path(mSys);
  if (path.CopyFrom(lpn) != 1) return void(PostError(2, 2, nullptr));
  if (mSys->EraseLPNs(&path) != 1) return void(ApiError(933, 32));
  ResultTrue(1);
}

void CKelApi::LpnRename() {
  SkipListBegin();
  CKelLPN* lpn = ReadKnownLpn(1);
  if (!lpn) return;
  // The qualified call bypasses virtual dispatch and clones only the path part of the LPN. The
  // copy also keeps the old name apart from the object being renamed.
  std::unique_ptr<CKelPath> path(static_cast<CKelPath*>(lpn->CKelPath::Clone()));
  if (!path) return;  // 2/2 posted
  Temp name(mSys, StringArgument(2, 0));
  if (!name.text) return;
  if (!IsValidName(name.text)) return void(PostError(2, 29, nullptr));
  if (mSys->RenameLPN(path.get(), name.text) != 1) return void(ApiError(935, 34));
  ResultTrue(1);
}

void CKelApi::LpnIsUpdatable() {
  CKelLPN* lpn = ReadKnownLpn(1);
  if (lpn && lpn->IsUpdatable(0, 0) == 1) ResultTrue(1);
}

// Depth 4 ends the text before component 5, so the answer is the table's path without the LPN
// name.
void CKelApi::LpnPath() {
  if (CKelLPN* lpn = ReadKnownLpn(1)) ResultPath(lpn, 4);
}

// ---- DOs ---------------------------------------------------------------------------

void CKelApi::DoCurrent() {
  if (CKelCRoot* current = mSys->CurrentDO()) return ResultPath(current, 5);
  ResultText("");
}

// Without a path argument the empty path is checked. When the check fails there is no result, and
// no record is added here, whereas PathIsUpdatable posts 2/30 for the same failure.
void CKelApi::DoStatus(int asList) {
  CKelPath path(mSys);
  if (!ReadDoPath(1, &path, true)) return;
  std::unique_ptr<CKelPath> node(CheckedNode(&path));
  if (!node) return;
  if (asList) return ResultNodeList(node.get());
  ResultShort(node->GetAttr() & 127);
}

void CKelApi::DoList() {
  SkipListBegin();
  CKelPath path(mSys);
  if (!ReadDoPath(1, &path, true)) return;
  int mask = 30;
  if (mArgs->Chain(1) && mArgs->Type() != kQdRtListEnd) {
    if (mArgs->Type() != kQdRtShort) return void(ArgError(2, false));
    mask = mArgs->GetShort();
    mArgs->Next();
  }
  // Children are listed one level below the path: a path of level 3 lists level 4. Level 4 itself
  // is refused, since nothing below it can be listed by this call.
  const int level = path.Level();
  if (level >= 4) return void(PostError(2, 30, nullptr));
  std::unique_ptr<CKelList> children(mSys->ListChildren(&path, level + 1, mask, 0, nullptr));
  if (!children || children->Count() == 0) return void(ApiError(907, 4, true));
  children->Sort();
  CKelResBuf list(mSys);
  for (int32_t i = 0; i < children->Count(); ++i) {
    if (!AppendHostString(&list, NameOf(static_cast<CKelPath*>(children->At(i)), 4).c_str())) {
      PostError(2, 2, nullptr);
      list.Init();
      return ResultList(nullptr);
    }
  }
  ResultList(list.Chain(0));
  list.Reset();
}

void CKelApi::LpnList() {
  CKelPath path(mSys);
  if (!ReadDoPath(1, &path, true)) return;
  CKelResBuf list(mSys);
  if (path.Get(5)) {
    CKelLPN* lpn = FindLpn(&path);
    // An unknown LPN has already been reported by FindLpn. The list then stays empty, but the
    // result is still set from it below.
    if (lpn && !AppendHostString(&list, lpn->Get(5))) {
      PostError(2, 2, nullptr);
      list.Init();
    }
    ResultList(list.Chain(0));
    list.Reset();
    return;
  }
  std::unique_ptr<CKelList> lpns(mSys->ListLPNs(&path));
  if (!lpns || lpns->Count() == 0) {
    ApiError(907, 4, true);
    return ResultList(nullptr);
  }
  lpns->Sort();
  for (int32_t i = 0; i < lpns->Count(); ++i) {
    if (!AppendHostString(&list, static_cast<CKelPath*>(lpns->At(i))->Get(5))) {
      PostError(2, 2, nullptr);
      // The loop is left rather than the function, so the emptied list still reaches ResultList
      // after an error.
      list.Init();
      break;
    }
  }
  ResultList(list.Chain(0));
  list.Reset();
}

void CKelApi::LpnNode() {
  CKelLPN* lpn = ReadKnownLpn(1);
  if (!lpn) return;
  CKelCTable table(mSys);
  if (table.Check(lpn) != 1) return void(PostError(2, 30, nullptr));
  ResultNodeList(&table);
}

void CKelApi::CurrentNode() {
  if (CKelCRoot* current = mSys->CurrentDO()) ResultNodeList(current);
}

void CKelApi::SetCurrent() {
  CKelPath path(mSys);
  if (!ReadDoPath(1, &path, false)) return;
  // A text that parses to an empty path is passed on as null. The argument itself is required, so
  // leaving it out is an error and does not have this effect.
  if (mSys->SetCurrentDO(path.Level() ? &path : nullptr) != 1) return void(ApiError(944, 44));
  ResultTrue(1);
}

void CKelApi::PathIsUpdatable() {
  CKelPath path(mSys);
  if (!ReadDoPath(1, &path, false)) return;
  std::unique_ptr<CKelPath> node(CheckedNode(&path));
  if (!node) return void(PostError(2, 30, nullptr));
  CKelPath pattern(mSys);
  // The check above uses the path as given; only this copy gets wildcards. A path with components
  // A and B alone becomes A, B, *, *, *, so the question put to the link manager covers whatever
  // lies below it.
  bool ok = pattern.CopyFrom(&path) == 1;
  for (int n = 1; ok && n <= 5; ++n)
    if (!pattern.Get(n)) ok = pattern.Set(n, "*", 0) == 1;
  if (!ok) return void(PostError(2, 2, nullptr));
  CKelLinkMgr* mgr = GetLinkMgr();
  if (mgr && mgr->IsPathUpdatable(&pattern, 0, 1) == 1) ResultTrue(1);
}

void CKelApi::ErasePattern() {
  CKelPath path(mSys);
  if (!ReadDoPath(1, &path, false)) return;
  // The path goes to EraseLPNs as parsed, without the lookup LpnErase makes, and a failure adds no
  // 933/32 record here.
  if (mSys->EraseLPNs(&path) == 1) ResultTrue(1);
}

// ---- path texts ----------------------------------------------------------------------

void CKelApi::PathCode() {
  CKelPath path(mSys);
  if (!ReadDoPath(1, &path, false)) return;
  const int level = path.Level();
  // Component 5 counts only on top of a complete level 4; on a shorter path the plain level is
  // answered.
  ResultShort(level == 4 && path.Get(5) ? 5 : level);
}

void CKelApi::PathMake() {
  if (!mArgs->Chain(1)) return void(ArgError(1, true));
  if (mArgs->Type() == kQdRtListBegin) {
    mArgs->Next();
    if (!mArgs->Chain(1)) return void(ArgError(1, false));
  }
  CKelPath path(mSys);
  path.Init();
  for (int n = 1; n <= 5 && mArgs->Chain(1) && mArgs->Type() != kQdRtListEnd; ++n) {
    // A nil holds its place: ("A" nil "C") sets components 1 and 3 and leaves 2 empty. Arguments
    // after the fifth are not read.
    if (mArgs->Type() == kQdRtNil) {
      path.Set(n, nullptr, 0);
      mArgs->Next();
      continue;
    }
    if (mArgs->Type() != kQdRtString) return void(ArgError(n, false));
    Temp text(mSys, mSys->FromHostText(mArgs->GetString() ? mArgs->GetString() : "", nullptr, 0));
    mArgs->Next();
    if (!text.text || path.Set(n, text.text, 1) != 1) return void(PostError(2, 30, nullptr));
  }
  ResultPath(&path, 5);
}

void CKelApi::PathName() {
  CKelPath path(mSys);
  if (!ReadDoPath(1, &path, false)) return;
  if (!mArgs->Chain(1)) return void(ArgError(2, true));
  // Codes 1 to 5 pick one component, 6 the text to depth 5, 7 the text to depth 4, and 8 the table
  // name. An argument that is not a short counts as 0 and so fails the range test.
  const int code = mArgs->Type() == kQdRtShort ? mArgs->GetShort() : 0;
  mArgs->Next();
  if (code < 1 || code > 8) return void(ArgError(2, false));
  if (code <= 5) {
    const char* component = path.Get(code);
    if (!component) return;
    Temp host(mSys, mSys->ToHostText(component, nullptr, 0));
    if (host.text) ResultText(host.text);
    return;
  }
  if (code < 8) return ResultPath(&path, code == 6 ? 5 : 4);
  // The first call only measures. The length it reports leaves out the terminating zero, hence the
  // extra byte in both the buffer and the size passed to the second call.
  int needed = 0;
  path.MakeTableName(nullptr, 0, &needed);
  if (needed < 1) return;
  std::string name(static_cast<size_t>(needed) + 1, '\0');
  if (path.MakeTableName(name.data(), needed + 1, nullptr) != 1) return;
  Temp host(mSys, mSys->ToHostText(name.c_str(), nullptr, 0));
  if (host.text) ResultText(host.text);
}

void CKelApi::PathCompare() {
  const char* texts[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    if (!mArgs->Chain(1)) return void(ArgError(i + 1, true));
    if (!ReadText(0, &texts[i])) return void(ArgError(i + 1, false));
  }
  // Without a third argument the texts are compared under code 6. Both texts stay unconverted
  // until the code is known, because it decides whether each is a single component (1 to 5) or a
  // whole path (6 to 8).
  int32_t code = 6;
  if (mArgs->Chain(1) && mArgs->Type() != kQdRtListEnd) {
    int32_t v = 0;
    const bool isShort = mArgs->Type() == kQdRtShort;
    if (isShort) {
      v = mArgs->GetShort();
      mArgs->Next();
    } else if (!ReadNumber(&v)) {
      return void(ArgError(3, false));
    }
    if (v < -32768 || v > 32767) return void(ArgError(3, false));
    code = v;
  }
  if (code < 1 || code > 8) return void(ArgError(3, false));
  CKelPath a(mSys), b(mSys);
  CKelPath* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    Temp text(mSys, mSys->FromHostText(texts[i], nullptr, 0));
    paths[i]->Init();
    const int read = !text.text ? 0
                     : code <= 5 ? paths[i]->Set(code, text.text, 1)
                                 : paths[i]->Parse(text.text, code == 8 ? 2 : 1);
    // A text that does not read is no match, not an error.
    if (read != 1) return ClearErrors();
  }
  if (a.CompareBy(code, &b) == 0) ResultTrue(1);
}

// ---- error records of the previous call -------------------------------------------

void CKelApi::ErrorQuantity() { ResultShort(ErrorCount()); }

// Indexes start at 0, so with two records 0 and 1 are valid. An index outside the records answers
// 0, while an argument that is not a short leaves no result.
void CKelApi::ErrorItem(int which) {
  if (mArgs->Type() != kQdRtShort) return;
  const int i = mArgs->GetShort();
  mArgs->Next();
  const int n = ErrorCount();
  if (i < 0 || i >= n) return ResultShort(0);
  ResultShort(which == 1025 ? ErrorKind(i) : ErrorCode(i));
}

void CKelApi::ErrorMessage() {
  if (mArgs->Type() != kQdRtShort) return;
  const int i = mArgs->GetShort();
  mArgs->Next();
  if (i < 0 || i >= ErrorCount()) return;
  std::string text(kKelApiTextSize, '\0');
  if (GetErrorText(i, 1027, text.data(), static_cast<int>(text.size())) != 1) return;
  Temp host(mSys, mSys->ToHostText(text.c_str(), nullptr, 0));
  if (!host.text) return;
  // The text is copied into a member because the Temp's buffer is released when this function
  // returns, and ResultString is handed the member's address.
  KelCopyHostText(mErrorText, sizeof mErrorText, host.text);
  ResultString(mErrorText);
}

void CKelApi::ErrorList() { ResultList(mSys->ErrorsAsResBuf()); }
