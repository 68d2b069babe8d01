// SQL statements and parser: qualified and table names (with the "@server"
// of another environment), the list-node base and the eight printing lists.
#include "tav/sql/parse/names.h"

#include <string>

#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/guard.h"

namespace {

// The text printed in place of the password of a server name.
constexpr char16_t kMaskedPassword[] = u"****";

// A server name "environment/user/password" (a delimited identifier cut at
// its first two "/") with the password replaced by a fixed mask, so that no
// printed text carries it; any other server name unchanged.
CTavIdent MaskedServer(const CTavIdent& server) {
  // Only a delimited name is searched for slashes. The result is a value of its own, so masking
  // touches the printed text while the node keeps the full server name.
  if (!server.IsDelimited()) return server;
  const CTavUcStr& name = server.Name();
  const char16_t* text = name.Text();
  const int32_t length = name.Length();
  int32_t slashes = 0;
  int32_t cut = -1;
  // Finds the position just after the second slash. For "env/user/pw" the slashes stand at 3 and
  // 8, so cut becomes 9; a name with fewer than two slashes leaves cut at -1 and is returned
  // unchanged.
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] == u'/' && ++slashes == 2) {
      cut = i + 1;
      break;
    }
  }
  if (cut < 0) return server;
  std::u16string masked(text, static_cast<size_t>(cut));
  masked += kMaskedPassword;
  CTavIdent result(server);
  result = CTavUcStr(masked.c_str());
  return result;
}

}  // namespace

// --- CTavNodeQualifiedName ----------------------------------------------------------

CTavNodeQualifiedName::CTavNodeQualifiedName() = default;

CTavNodeQualifiedName::CTavNodeQualifiedName(const CTavNodeQualifiedName& other)
    : CTavNode(other), mCatalog(other.mCatalog), mSchema(other.mSchema), mName(other.mName) {}

CTavNodeQualifiedName::~CTavNodeQualifiedName() = default;

// Assigns the three identifiers in place, so references obtained from Catalog(), Schema() or
// Name() stay valid and show the new values.
CTavNodeQualifiedName& CTavNodeQualifiedName::operator=(const CTavNodeQualifiedName& other) {
  if (&other == this) return *this;
  mCatalog = other.mCatalog;
  mSchema = other.mSchema;
  mName = other.mName;
  return *this;
}

bool CTavNodeQualifiedName::operator==(const CTavNodeQualifiedName& other) const {
  if (&other == this) return true;
  return mCatalog == other.mCatalog && mSchema == other.mSchema && mName == other.mName;
}

void CTavNodeQualifiedName::SetCatalog(const CTavIdent& catalog) { mCatalog = catalog; }
void CTavNodeQualifiedName::SetSchema(const CTavIdent& schema) { mSchema = schema; }
void CTavNodeQualifiedName::SetName(const CTavIdent& name) { mName = name; }

CTavNodeQualifiedName* CTavNodeQualifiedName::Clone() const { return new CTavNodeQualifiedName(*this); }

void CTavNodeQualifiedName::Clear() {
  mCatalog.Clear();
  mSchema.Clear();
  mName.Clear();
}

int32_t CTavNodeQualifiedName::Kind() { return kTavKindQualifiedName; }

// A dot is written only together with the part before it, so a missing part leaves no stray dot in
// front: catalog C and name T without schema give C.T, and a name alone prints without any dot.
int CTavNodeQualifiedName::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (mCatalog.Length() > 0) {
      mCatalog.Print(&out);
      out.Append(".");
    }
    if (mSchema.Length() > 0) {
      mSchema.Print(&out);
      out.Append(".");
    }
    if (mName.Length() > 0) mName.Print(&out);
  });
}

// --- CTavNodeTableName ------------------------------------------------------------

CTavNodeTableName::CTavNodeTableName() = default;

// The qualified name is cloned rather than shared because each table name deletes its own in the
// destructor; two nodes holding one pointer would delete it twice.
CTavNodeTableName::CTavNodeTableName(const CTavNodeTableName& other)
    : CTavNode(other), mName(other.mName ? other.mName->Clone() : nullptr), mServer(other.mServer) {}

CTavNodeTableName::~CTavNodeTableName() { delete mName; }

CTavNodeTableName& CTavNodeTableName::operator=(const CTavNodeTableName& other) {
  if (&other == this) return *this;
  if (other.mName) {
    // An existing qualified name is overwritten in place rather than replaced, so a pointer handed
    // out by QualifiedName() survives the assignment.
    if (!mName) mName = new CTavNodeQualifiedName();
    *mName = *other.mName;
  }
  mServer = other.mServer;
  return *this;
}

bool CTavNodeTableName::operator==(const CTavNodeTableName& other) const {
  if (&other == this) return true;
  // This test protects the dereferences below. It comes after the identity test, so a table name
  // without qualified name still equals itself but not another empty one.
  if (!mName || !other.mName) return false;
  return *mName == *other.mName && mServer == other.mServer;
}

void CTavNodeTableName::SetQualifiedName(CTavNodeQualifiedName* name) {
  TavAdopt(mName, name);
}

void CTavNodeTableName::SetServer(const CTavIdent& server) { mServer = server; }

CTavNodeTableName* CTavNodeTableName::Clone() const { return new CTavNodeTableName(*this); }

void CTavNodeTableName::Clear() {
  delete mName;
  // The pointer must become null here: the destructor deletes it again, and Print, operator== and
  // QualifiedName() read null as "no qualified name".
  mName = nullptr;
  mServer.Clear();
}

int32_t CTavNodeTableName::Kind() { return kTavKindTableName; }

int CTavNodeTableName::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (mName) mName->Print(out);
    if (mServer.Length() > 0) {
      out.Append("@");
      // The server goes out through the mask, so the printed text is no full copy of the name.
      // Code that needs the complete server name has to read Server() instead of the printed text.
      MaskedServer(mServer).Print(&out);
    }
  });
}

// --- CTavNodeList -----------------------------------------------------------------

CTavNodeList::CTavNodeList() = default;

// mList is already null from its member initialiser when CopyFrom runs, so the delete in there has
// nothing to release.
CTavNodeList::CTavNodeList(const CTavNodeList& other) : CTavNode(other) { CopyFrom(other); }

CTavNodeList::~CTavNodeList() { delete mList; }

void CTavNodeList::SetList(CTavList* list) {
  TavAdopt(mList, list);
}

CTavObject* CTavNodeList::ItemAt(int32_t n) const {
  // Negative positions are turned away here; positions past the end are left to the list's own At.
  if (!mList || n < 0) return nullptr;
  return mList->At(n);
}

int32_t CTavNodeList::Count() const { return mList ? mList->Count() : 0; }

void CTavNodeList::CopyFrom(const CTavNodeList& other) {
  if (&other == this) return;
  // The copy is made before the old list is deleted, so a condition raised while cloning leaves
  // this node with the list it had.
  CTavList* copy = other.mList ? other.mList->Clone() : nullptr;
  delete mList;
  mList = copy;
}

int32_t CTavNodeList::Degree() { return Count(); }

// The separator is written before every item but the first, so three items a, b, c with ", " give
// "a, b, c" and a single item gets none. Without a list nothing is appended.
int CTavNodeList::PrintItems(CTavUcStr& out, const char* separator) {
  return TavGuardedPrint(out, [&] {
    if (!mList) return;
    // Positions rather than the list's cursor: an item's own print may walk
    // a list of its own, never this one, but positions cannot be disturbed.
    const int32_t count = mList->Count();
    for (int32_t i = 0; i < count; ++i) {
      if (i > 0) out.Append(separator);
      CTavObject* item = mList->At(i);
      // Nodes are tried first and print themselves through their virtual Print; identifiers are
      // not handled as nodes and need the second cast. An entry that is neither, or null, adds no
      // text, though its separator has already been written.
      if (auto* node = dynamic_cast<CTavNode*>(item)) {
        node->Print(out);
      } else if (auto* ident = dynamic_cast<CTavIdent*>(item)) {
        ident->Print(&out);
      }
    }
  });
}

// --- CTavNodeIdentList ------------------------------------------------------------

CTavIdent* CTavNodeIdentList::At(int32_t n) const { return dynamic_cast<CTavIdent*>(ItemAt(n)); }

// Compares each identifier with those after it, so a pair is looked at once: for A, B, A the test
// of positions 0 and 2 answers 0. The cost grows with the square of the count. An empty or missing
// list counts as distinct.
int CTavNodeIdentList::AllDistinct() const {
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i) {
    const CTavIdent* a = At(i);
    // At answers null for an entry that is not an identifier; such entries are left out of the
    // comparison.
    if (!a) continue;
    for (int32_t j = i + 1; j < count; ++j) {
      const CTavIdent* b = At(j);
      if (b && *a == *b) return 0;
    }
  }
  return 1;
}

// Searches from the front, so among equal identifiers the lowest position wins; entries that are
// not identifiers are passed over but still count as positions.
int32_t CTavNodeIdentList::IndexOf(const CTavIdent& name) const {
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i) {
    const CTavIdent* item = At(i);
    if (item && *item == name) return i;
  }
  return -1;
}

// The defaulted copy constructor goes through the one of CTavNodeList, so the clone owns its own
// items. The other lists clone the same way.
CTavNodeIdentList* CTavNodeIdentList::Clone() const { return new CTavNodeIdentList(*this); }
int32_t CTavNodeIdentList::Kind() { return kTavKindIdentList; }
int CTavNodeIdentList::Print(CTavUcStr& out) { return PrintItems(out, ", "); }

// --- The printing lists -----------------------------------------------------------

CTavNodeIntoList* CTavNodeIntoList::Clone() const { return new CTavNodeIntoList(*this); }
int32_t CTavNodeIntoList::Kind() { return kTavKindIntoList; }

// Writes its own loop instead of using PrintItems because each target needs a colon in front:
// targets A and B give " INTO :A, :B". Without a list nothing is printed, which differs from a
// list with no items, where " INTO " still appears.
int CTavNodeIntoList::Print(CTavUcStr& out) {
  if (!List()) return 1;
  return TavGuardedPrint(out, [&] {
    out.Append(" INTO ");
    const int32_t count = Count();
    for (int32_t i = 0; i < count; ++i) {
      if (i > 0) out.Append(", ");
      out.Append(":");
      if (auto* ident = dynamic_cast<CTavIdent*>(ItemAt(i))) ident->Print(&out);
    }
  });
}

CTavNodeConstraintNameList* CTavNodeConstraintNameList::Clone() const {
  return new CTavNodeConstraintNameList(*this);
}
int32_t CTavNodeConstraintNameList::Kind() { return kTavKindConstraintNameList; }
int CTavNodeConstraintNameList::Print(CTavUcStr& out) { return PrintItems(out, ", "); }

CTavNodeTableElementList* CTavNodeTableElementList::Clone() const {
  return new CTavNodeTableElementList(*this);
}
int32_t CTavNodeTableElementList::Kind() { return kTavKindTableElementList; }

int CTavNodeTableElementList::Print(CTavUcStr& out) {
  if (!List()) return 1;
  return TavGuardedPrint(out, [&] {
    out.Append("(");
    // PrintItems runs under a guard of its own inside this one. When an item raises, the inner
    // guard empties the text and raises again, so no lone "(" is left behind. A list without items
    // prints "()".
    PrintItems(out, ", ");
    out.Append(")");
  });
}

CTavNodeColumnConstraintList* CTavNodeColumnConstraintList::Clone() const {
  return new CTavNodeColumnConstraintList(*this);
}
int32_t CTavNodeColumnConstraintList::Kind() { return kTavKindColumnConstraintList; }
// Constraints follow one another without commas, hence the single space; the domain constraints
// below use the same form.
int CTavNodeColumnConstraintList::Print(CTavUcStr& out) { return PrintItems(out, " "); }

CTavNodeDomainConstraintList* CTavNodeDomainConstraintList::Clone() const {
  return new CTavNodeDomainConstraintList(*this);
}
int32_t CTavNodeDomainConstraintList::Kind() { return kTavKindDomainConstraintList; }
int CTavNodeDomainConstraintList::Print(CTavUcStr& out) { return PrintItems(out, " "); }

CTavNodeGranteeList* CTavNodeGranteeList::Clone() const { return new CTavNodeGranteeList(*this); }
int32_t CTavNodeGranteeList::Kind() { return kTavKindGranteeList; }

int CTavNodeGranteeList::Print(CTavUcStr& out) {
  if (!List()) return 1;
  return TavGuardedPrint(out, [&] {
    const int32_t count = Count();
    for (int32_t i = 0; i < count; ++i) {
      // The comma carries no space because " PUBLIC" brings its own: the entries A, PUBLIC, B
      // print as "A, PUBLIC,B".
      if (i > 0) out.Append(",");
      // PUBLIC is an entry without identifier: an empty name (or none).
      auto* ident = dynamic_cast<CTavIdent*>(ItemAt(i));
      if (ident && ident->Length() > 0) {
        ident->Print(&out);
      } else {
        out.Append(" PUBLIC");
      }
    }
  });
}

CTavNodePrivilegeList* CTavNodePrivilegeList::Clone() const { return new CTavNodePrivilegeList(*this); }
int32_t CTavNodePrivilegeList::Kind() { return kTavKindPrivilegeList; }

int CTavNodePrivilegeList::Print(CTavUcStr& out) {
  // A missing list and an empty one mean different things here: null stands for all privileges,
  // while a list without items prints nothing. Code that builds this node must therefore leave the
  // list unset only when ALL is meant. The text for ALL ends in a space; the joined actions do
  // not.
  if (!List()) {
    return TavGuardedPrint(out, [&] { out.Append("ALL PRIVILEGES "); });
  }
  return PrintItems(out, ",");
}
