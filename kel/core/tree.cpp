// KEL core: the nodes of the environment tree common to every level: the
// pattern, the attribute word, the checks of the root, environment, catalog
// and schema levels, the node's links and its session operations.
#include "kel/core/tree.h"

#include <memory>

#include "kel/core/dbframe.h"
#include "kel/core/dbsession.h"
#include "kel/core/dbsys.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/resbuf.h"
#include "kel/core/sys.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/ucstr.h"

void KelFreeLinkSet(CKelLinkSet* set) {
  if (!set) return;
  // The set's own release step has to run while the object still exists, so it comes before the
  // delete.
  set->Free();
  delete set;
}

// ---- CKelCRoot -----------------------------------------------------------

int CKelCRoot::Init() {
  CKelPath::Init();
  SetAttr(ComputeAttr());
  return 1;
}

CKelObject* CKelCRoot::Clone() {
  return KelCloneInto(this, new CKelCRoot(mSys), [&](CKelCRoot* c) { return c->CopyFrom(this); });
}

int CKelCRoot::CopyFrom(CKelObject* other) {
  // Copying a node onto itself must stop here: CopyPath empties this node first, which would wipe
  // the source as well.
  if (other == this) return 1;
  // The root accepts any kind of path as its source, while CKelCLevel::CopyFrom insists on the
  // same class.
  if (!other || !other->IsKindOf(kKelPath)) return 0;
  return CopyPath(other);
}

int CKelCRoot::CopyPath(CKelObject* other) {
  Init();
  return CKelPath::CopyFrom(other);
}

int CKelCRoot::SetFromText(const char* text) {
  // The node is emptied before the text is parsed, so a text that fails to parse leaves an empty
  // node and not the old path. The parsed path goes through the virtual Check, which lets each
  // class apply its own rules.
  Init();
  CKelPath work(mSys);
  if (work.Parse(text, 1) != 1) return 0;
  return Check(&work);
}

int CKelCRoot::SetFromResBuf(CKelResBuf* resbuf) {
  Init();
  CKelPath work(mSys);
  if (!resbuf || work.ReadXData(resbuf, 0, 0) != 1) return 0;
  return Check(&work);
}

int CKelCRoot::Check(const CKelPath*) { return Init(); }

CKelPath* CKelCRoot::MakePattern() const {
  auto* pattern = new CKelPath(mSys);
  if (!pattern) return const_cast<CKelCRoot*>(this)->PostError(2, 2, nullptr), nullptr;
  bool ok = pattern->CopyFrom(const_cast<CKelCRoot*>(this)) == 1;
  // Wildcards start below the level of the node's class, not below the last component filled in. A
  // catalog node (level 2) gets "*" for components 3 and 4, the root for 1 to 4, and a table node
  // for none.
  for (int n = NodeLevel() + 1; ok && n <= 4; ++n) ok = pattern->Set(n, "*", 0) == 1;
  // Component 5 is the LPN. One already named is kept, so the pattern then matches that LPN alone.
  if (ok && !Get(5)) ok = pattern->Set(5, "*", 0) == 1;
  if (ok) return pattern;
  delete pattern;
  const_cast<CKelCRoot*>(this)->PostError(2, 2, nullptr);
  return nullptr;
}

// Works out the attribute word from the present state of the link manager, the current DO and the
// database layer. The result is a snapshot: it must be computed again after a session opens or
// closes, which Recheck does. Without a pattern no bit can be decided and the answer is 0.
int32_t CKelCRoot::ComputeAttr() {
  std::unique_ptr<CKelPath> pattern(MakePattern());
  if (!pattern) return 0;
  int32_t attr = 0;
  if (CKelLinkMgr* mgr = GetLinkMgr(); mgr && mgr->IsReady() && mgr->GetDoStatus(pattern.get(), nullptr) == 2)
    attr = kKelAttrLinked;
  CKelCRoot* current = mSys ? mSys->mCurrentDO : nullptr;
  // The root's pattern is all wildcards and would match any current DO, so the root counts as
  // current only when the current DO is itself at level 0.
  if (current && pattern->Compare(current) == 0 && (NodeLevel() != 0 || current->Level() == 0))
    attr |= kKelAttrCurrent;
  CKelDbSys* db = GetDbSys();
  if (db && db->FindSession(pattern.get())) attr |= kKelAttrSession;
  // Table nodes are not asked about here, so neither the exists bit nor the unknown bit comes from
  // this function for them. For the upper levels, an answer other than 1 or -1 leaves both bits
  // clear.
  if (NodeLevel() < 4 && db) {
    const int described = db->DescribeNode(this, nullptr, nullptr);
    if (described == -1) attr |= kKelAttrUnknown;
    else if (described == 1) attr |= kKelAttrExists;
  }
  return attr;
}

// Without a selection the link manager answers directly and `kind` is not looked at. With one, the
// set is built from the selected objects and their nested blocks, then narrowed to the node. The
// caller owns the result and releases it with KelFreeLinkSet.
CKelLinkSet* CKelCRoot::LinkSet(CKelDEntSel* selection, int kind) {
  if (!(GetAttr() & kKelAttrLinked)) return nullptr;
  CKelLinkMgr* mgr = GetLinkMgr();
  std::unique_ptr<CKelPath> pattern(MakePattern());
  if (!mgr || !pattern) return nullptr;
  if (!selection) return mgr->GetLinksOfPath(pattern.get());
  if (selection->Count() == 0) return PostError(2, 21, nullptr), nullptr;
  auto* set = new CKelLinkSet(mSys);
  if (!set) return PostError(2, 2, nullptr), nullptr;
  auto fail = [&]() -> CKelLinkSet* {
    KelFreeLinkSet(set);
    return nullptr;
  };
  if (set->CreateForEntSel(selection) != 1) return fail();
  // The links of the objects inside the blocks the selected objects insert,
  // each block once in the order met.
  if (CKelDSys* blocks = GetDSys()) {
    CKelDIdArray met(mSys);
    for (int32_t i = 0; i < selection->Count(); ++i) {
      int32_t name[2] = {0, 0};
      if (selection->GetItem(i, name) != 1) continue;
      std::unique_ptr<CKelDIdArray> nested(blocks->GetNestedBlocks(name));
      // A null list of nested blocks ends this loop at once, so an object without one simply adds
      // nothing.
      for (int32_t k = 0; nested && k < nested->Count(); ++k) {
        uint32_t block = 0;
        // Find keeps a block from being entered twice: blocks met as 5, 9, 5 are stored as 5, 9.
        // Otherwise the links of block 5 would be gathered twice.
        if (nested->Get(&block, k) == 1 && met.Find(block) < 0 && met.Add(block) != 1) return fail();
      }
    }
    for (int32_t k = 0; k < met.Count(); ++k) {
      uint32_t block = 0;
      met.Get(&block, k);
      CKelLinkSet inBlock(mSys);
      if (inBlock.CreateForBlock(block) != 1) break;
      // A block without links counts as united without calling Unite, so it does not end the walk.
      const bool united = inBlock.Count() == 0 || set->Unite(&inBlock, 1) == 1;
      inBlock.Free();
      if (!united) break;
    }
  }
  // The three tests run from general to specific, so the record tells which step emptied the set:
  // 22 for no links at all, 23 for none of the display-attribute kind, 24 for none under this
  // node.
  if (set->Count() == 0) return PostError(2, 22, nullptr), fail();
  if (kind == 2 && set->KeepKind(2) == 0) return PostError(2, 23, nullptr), fail();
  if (set->FilterByPath(pattern.get()) == 0) return PostPathError(2, 24, this), fail();
  return set;
}

int CKelCRoot::RefreshDisplayValues(CKelDEntSel* selection) {
  const int32_t attr = GetAttr();
  if (!(attr & kKelAttrLinked)) {
    // The root has no path to show in the message, so it posts the plain form of the same record.
    if (NodeLevel() == 0) PostError(2, 10, nullptr);
    else PostPathError(2, 10, this);
    return 0;
  }
  if (!(attr & kKelAttrSession)) return PostPathError(2, 12, this), 0;
  CKelLinkSet* set = LinkSet(selection, 2);
  if (!set) return 0;
  // The node's own set holds links of every kind; only display-attribute
  // links show values (an ordinary link would end the walk with 1/1).
  if (!selection) set->KeepKind(2);
  std::unique_ptr<CKelList> paths(set->Count() > 0 ? set->GetLpnPaths() : nullptr);
  int result = 0;
  if (paths && paths->Count() > 0) {
    // Updatability is tested for the whole set before the first value is read, so a refusal leaves
    // every link as it was.
    if (set->IsUpdatable(1) != 1) {
      PostPathError(2, 25, this);
    } else {
      paths->Sort();
      CKelCTable table(mSys);
      result = 1;
      for (int32_t i = 0; i < paths->Count(); ++i) {
        auto* path = static_cast<CKelPath*>(paths->At(i));
        // One table object serves all paths in turn: Check moves it to the next LPN's table, then
        // that LPN's links are refreshed. A failure ends the walk, but the result stays 1 because
        // the walk had started.
        if (table.Check(path) != 1 || table.RefreshLinkValues(set) != 1) break;
      }
    }
  }
  KelFreeLinkSet(set);
  return result;
}

int CKelCRoot::EraseLinks(CKelDEntSel* selection, int32_t* before, int32_t* after) {
  // Both counts are cleared first, so a caller reads 0 and 0 when no link set can be had.
  if (before) *before = 0;
  if (after) *after = 0;
  CKelLinkSet* set = LinkSet(selection, 0);
  if (!set) return 0;
  if (before) *before = set->Count();
  const int erased = set->EraseLinks();
  if (erased != 1) PostPathError(2, 31, this);
  // The count is taken again even after a failed erase, so the caller can compare it with
  // `before`.
  if (after) *after = set->Count();
  KelFreeLinkSet(set);
  return erased;
}

int CKelCRoot::IsUpdatable(int mode) {
  std::unique_ptr<CKelPath> pattern(MakePattern());
  CKelLinkMgr* mgr = GetLinkMgr();
  return pattern && mgr ? mgr->IsPathUpdatable(pattern.get(), mode, 1) : 0;
}

// ---- sessions -----------------------------------------------------------

CKelDbSession* CKelCRoot::Session() const {
  CKelDbSys* db = GetDbSys();
  return db ? db->FindSession(this) : nullptr;
}

int CKelCRoot::TestCapability(uint32_t bit) {
  CKelDbSession* s = (GetAttr() & kKelAttrSession) ? Session() : nullptr;
  return s ? s->TestCapability(bit) : -1;
}

void CKelCRoot::Recheck(bool apply) {
  // The qualified call makes a plain path, not another node. Check empties the node before filling
  // it, so it needs a source that is separate from the node.
  std::unique_ptr<CKelPath> own(static_cast<CKelPath*>(CKelPath::Clone()));
  if (own) Check(own.get());
  CKelCRoot* current = mSys ? mSys->mCurrentDO : nullptr;
  auto mark = [&](CKelCRoot* node) {
    // Check has just replaced the attribute word, so the current bit is added on top of it
    // afterwards.
    node->SetAttr(node->GetAttr() | kKelAttrCurrent);
    if (!apply) return;
    if (CKelDbSession* s = node->Session()) s->SetCatalogSchema(node, 0);
    if (node->IsKindOf(kKelCTable)) static_cast<CKelCTable*>(node)->ReportLPNState();
  };
  if (current == this) {
    mark(this);
  } else if (current && current->Level() >= 1 && current->CompareComponent(current->Get(1), Get(1), 1, 0) == 0) {
    // Another node is the current DO but shares component 1, the environment, so the session
    // change affects its attributes too. It is checked again from a copy of its own path.
    std::unique_ptr<CKelPath> path(static_cast<CKelPath*>(current->CKelPath::Clone()));
    if (path) current->Check(path.get());
    mark(current);
  }
}

int CKelCRoot::Connect(const char* user, const char* password) {
  // The registry, not the node's attribute, tells: a lost session leaves
  // the attribute of a node made before.
  if (!(GetAttr() & kKelAttrExists) || Session() || !Get(1)) return 0;
  CKelDbSys* db = GetDbSys();
  CKelDbSession* s = db ? db->GetSession(this) : nullptr;
  if (!s) return 0;
  if (s->Connect(user, password) != 1) {
    // The session obtained for this attempt is given back when the connection fails, so that no
    // unconnected session stays behind for Session() to find.
    db->ReleaseSession(s);
    return 0;
  }
  Recheck(true);
  return 1;
}

int CKelCRoot::Disconnect() {
  CKelDbSession* s = (GetAttr() & kKelAttrSession) ? Session() : nullptr;
  if (!s || GetDbSys()->ReleaseSession(s) != 1) return 0;
  Recheck(false);
  return 1;
}

int CKelCRoot::SetTransaction(int32_t isolation, int32_t access) {
  CKelDbSession* s = Session();
  return s && s->SetTransaction(isolation, access) == 1 ? 1 : 0;
}

int CKelCRoot::GetTransaction(int32_t* isolation, int32_t* access) {
  int32_t i = 4, a = 2;
  CKelDbSession* s = Session();
  // The defaults are set again because a failed call may already have changed one of the two
  // values. The caller gets 4 and 2 when there is no session, and the function still returns 1.
  if (!s || s->GetTransaction(&i, &a) != 1) i = 4, a = 2;
  if (isolation) *isolation = i;
  if (access) *access = a;
  return 1;
}

CKelDbStm* CKelCRoot::NewStatement() {
  CKelDbSession* s = Session();
  return s ? s->NewStatement() : nullptr;
}

int CKelCRoot::Commit() {
  CKelDbSession* s = Session();
  return s ? s->Commit() : 0;
}

int CKelCRoot::Rollback() {
  CKelDbSession* s = Session();
  return s ? s->Rollback() : 0;
}

int CKelCRoot::IsTransactionIdle() {
  CKelDbSession* s = Session();
  // With no session there can be no open transaction, so the answer is 1.
  return s ? s->NoOpenTransaction() : 1;
}

namespace {
// A text of the library into the caller's buffer in the active set; 1 when
// a text was written.
int WriteOut(CKelObject* self, const CTavUcStr& text, char* buffer, int size) {
  if (!buffer || size < 1 || text.Length() == 0) return 0;
  return KelInClientFrame(self, nullptr, [&] { text.ToMb(buffer, size, TavActiveCharSet()); }) ? 1 : 0;
}
}  // namespace

int CKelCRoot::EnvText(bool driver, char* buffer, int size) {
  CKelDbSys* db = GetDbSys();
  CTavUcStr description, driverText;
  if (!db || db->DescribeNode(this, &description, &driverText) != 1) return 0;
  return WriteOut(this, driver ? driverText : description, buffer, size);
}

int CKelCRoot::GetEnvDescription(char* buffer, int size) { return EnvText(false, buffer, size); }
int CKelCRoot::GetEnvDriver(char* buffer, int size) { return EnvText(true, buffer, size); }

int CKelCRoot::GetSessionDriverText(char* buffer, int size) {
  CKelDbSession* s = Session();
  // The text returned by DriverText belongs to the caller; the pointer here deletes it on every
  // way out.
  std::unique_ptr<CTavUcStr> text(s ? s->DriverText() : nullptr);
  return text ? WriteOut(this, *text, buffer, size) : 0;
}

// ---- environments, catalogs, schemas ----------------------------------

int CKelCLevel::Init() {
  CKelPath::Init();
  // Unlike the root, these levels do not compute attributes on Init, since an empty path names no
  // environment, catalog or schema. Check computes them once the path is in place.
  return 1;
}

CKelObject* CKelCLevel::Clone() {
  CKelCLevel* copy = nullptr;
  switch (mLevel) {
    case 1: copy = new CKelCEnv(mSys); break;
    case 2: copy = new CKelCCat(mSys); break;
    default: copy = new CKelCSchema(mSys); break;
  }
  return KelCloneInto(this, copy, [&](CKelCLevel* c) { return c->CopyFrom(this); });
}

int CKelCLevel::CopyFrom(CKelObject* other) {
  if (other == this) return 1;
  // The classes must match exactly: an environment node cannot be copied into a catalog node,
  // although both are CKelCLevel.
  if (!other || other->isA() != isA()) return 0;
  return CopyPath(other);
}

void CKelCLevel::Dump() {
  static const char* const kNames[] = {"\nCKelCEnv::", "\nCKelCCat::", "\nCKelCSchema::"};
  KelPrint(kNames[mLevel - 1]);
  CKelPath::Dump();
}

int CKelCLevel::Check(const CKelPath* path) {
  std::unique_ptr<CKelPath> aside;
  // A node checked against its own path needs a copy, because Init below would empty the source
  // before it is read.
  if (path == this) {
    aside.reset(static_cast<CKelPath*>(CKelPath::Clone()));
    if (!aside) return 0;
    path = aside.get();
  }
  // The record number follows the level: 14 for an environment, 15 for a catalog, 16 for a schema.
  if (!path || !path->Get(mLevel)) return PostPathError(2, 13 + mLevel, path), 0;
  // Up to this point a refusal leaves the node unchanged. Once Init has run, a failure leaves it
  // empty.
  if (!mSys || mSys->CheckPath(path) == 0) return 0;
  Init();
  // Clearing the component just below the node's level cuts a longer path down: a catalog node
  // given a table's path clears component 3.
  if (CKelPath::CopyFrom(const_cast<CKelPath*>(path)) != 1 || Set(mLevel + 1, nullptr, 0) != 1) {
    Init();
    return 0;
  }
  // Attributes come last because they are computed from the path now stored in the node.
  SetAttr(ComputeAttr());
  return 1;
}
