// KEL programming interface: link descriptions (numbered items that say
// everything about one link, read in any order, flat or as pairs in
// sublists) and link-set filters (operator and value pairs that build a
// link set and narrow it step by step).
//
// Both are host chains that programs hand over, so outside input: every
// reader checks the type of each element it takes, a list value is
// skipped to its first list end, and a chain that ends early gives the
// item's error. Whole numbers come from reals only when the real is finite
// and inside the target's range.
#include <cmath>
#include <cstring>
#include <memory>

#include "kel/core/coldsc.h"
#include "kel/core/dbrow.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/resbuf.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/links/dsys.h"
#include "kel/links/hostobj.h"
#include "kel/links/keys.h"
#include "kel/links/link.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "kel/links/lpn.h"
#include "kel/ui/api.h"

namespace {

// A coordinate or real as the value of an integer key column.
bool WholeOf(double v, int32_t* out) {
  // NaN and the infinities have to go first, because both range tests below are false for NaN and
  // the cast would then be undefined.
  if (!std::isfinite(v)) return false;
  // The fraction is cut toward zero before the range test, so 2147483647.9 still passes as
  // 2147483647 and -2.9 becomes -2, while 2147483648.0 is refused.
  const double t = std::trunc(v);
  if (t < -2147483648.0 || t > 2147483647.0) return false;
  *out = static_cast<int32_t>(t);
  return true;
}

// A host text into column i of the row, in the DBMS character set.
bool PutHostText(CKelDbRow* row, int32_t i, const char* host) {
  CKelCSys* sys = row->GetSys();
  // An empty text is not converted, so a null here means a failed conversion only when the host
  // text has characters; the empty one is stored as "".
  char* text = *host ? sys->FromHostText(host, nullptr, 0) : nullptr;
  const bool ok = (!*host || text) && row->SetText(i, text ? text : "") == 1;
  if (text) sys->ReleaseTempBuffer(&text);
  return ok;
}

// One key value from an element into column i of the row.
bool PutKeyValue(CKelDbRow* row, int32_t i, int resultType, const QdResBuf* e) {
  // The column's type decides which elements fit: the two number columns take reals, shorts and
  // longs, a string column takes strings alone, and numbers and strings are never turned into each
  // other.
  switch (resultType) {
    case kQdRtReal:
      switch (e->type) {
        case kQdRtReal: return std::isfinite(e->v.real) && row->SetDouble(i, e->v.real) == 1;
        case kQdRtShort: return row->SetDouble(i, e->v.sval) == 1;
        case kQdRtLong: return row->SetDouble(i, e->v.lval) == 1;
        default: return false;
      }
    case kQdRtLong: {
      int32_t v = 0;
      switch (e->type) {
        case kQdRtReal:
          if (!WholeOf(e->v.real, &v)) return false;
          break;
        case kQdRtShort: v = e->v.sval; break;
        case kQdRtLong: v = e->v.lval; break;
        default: return false;
      }
      return row->SetLong(i, v) == 1;
    }
    case kQdRtString: return e->type == kQdRtString && e->v.str && PutHostText(row, i, e->v.str);
    default: return false;
  }
}

// A point coordinate into column i (character columns take none).
bool PutCoordinate(CKelDbRow* row, int32_t i, int resultType, double v) {
  if (!std::isfinite(v)) return false;
  if (resultType == kQdRtReal) return row->SetDouble(i, v) == 1;
  int32_t w = 0;
  // Integer columns get the coordinate cut to a whole number; a column of any other type, or a
  // value beyond 32 bits, makes the whole point fail.
  return resultType == kQdRtLong && WholeOf(v, &w) && row->SetLong(i, w) == 1;
}

// The link word of a number: its low 16 bits as a signed 16-bit number.
uint32_t WordOf(int32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v & 0xFFFF))); }

// Steps past a value at the chain's position: a list value to its first
// list end, which is passed too.
void SkipValue(CKelResBuf* c) {
  if (c->Type() == kQdRtListBegin) {
    while (c->Next() && c->Type() != kQdRtListEnd) {
    }
  }
  // Without a list end the loop above runs off the chain, and then there is nothing left to step
  // past.
  if (c->Chain(1)) c->Next();
}

}  // namespace

// ---- descriptions: reading ------------------------------------------------------------

int CKelApi::FindKey(CKelResBuf* c, int key) {
  // Each search starts again at the head, which is why the items may come in any order. On success
  // the position stands on the key number itself, so the caller has to call Next() to reach the
  // value.
  if (!c || !c->Rewind()) return 0;
  for (;;) {
    // List begins before a key and list ends after a value are passed over, so flat items and
    // pairs in sublists read alike.
    while (c->Type() == kQdRtListBegin)
      if (!c->Next()) return 0;
    if (c->Type() != kQdRtShort) return 0;
    if (c->GetShort() == key) return 1;
    if (!c->Next()) return 0;
    // The value is skipped as a unit, so that a number in it is not taken for a key. Looking for 2
    // in ((7 2) (2 9)), the key 7 does not match, its value 2 is passed here, and the 2 of the
    // second pair is found.
    SkipValue(c);
    while (c->Type() == kQdRtListEnd)
      if (!c->Next()) return 0;
    if (!c->Chain(1)) return 0;
  }
}

// The element is used up whatever its type. A null answer has its error posted already, so callers
// just give up without adding one.
CKelLPN* CKelApi::LpnNamedAt(CKelResBuf* c) {
  const char* host = c->Type() == kQdRtString ? c->GetString() : nullptr;
  if (c->Chain(1)) c->Next();
  char* text = host ? mSys->FromHostText(host, nullptr, 0) : nullptr;
  CKelPath name(mSys);
  const bool named = text && name.Set(5, text, 1) == 1 && name.Get(5);
  if (text) mSys->ReleaseTempBuffer(&text);
  if (!named) {
    // The same error is not posted a second time when FindError already reports it.
    if (FindError(2, 29) < 0) PostError(2, 29, nullptr);
    return nullptr;
  }
  CKelLinkMgr* mgr = GetLinkMgr();
  CKelLPN* lpn = mgr ? mgr->FindLpn(&name, kKelLpnMask, nullptr) : nullptr;
  if (!lpn) ApiError(934, 33);
  return lpn;
}

// keyRow must be bound to an LPN beforehand, since its key columns say how many values are read
// and of which type. The values go into a row of their own first, and keyRow is written only in
// the last step, after each of them has fitted.
int CKelApi::ReadKeyValues(CKelResBuf* c, CKelKeyBuf* keyRow) {
  CKelList* columns = keyRow ? keyRow->GetKeyColumns() : nullptr;
  if (!c || !columns || columns->Count() < 1) return 0;
  const int32_t n = columns->Count();
  CKelDbRow row(mSys);
  if (row.InitColumns(columns) != 1) {
    SkipValue(c);
    return 0;
  }
  auto typeOf = [&](int32_t i) { return static_cast<CKelColDsc*>(columns->At(i))->ResultType(); };
  bool ok = true;
  const int type = c->Type();
  if (type == kQdRtPoint || type == kQdRt3dPoint) {
    const double* p = c->GetPoint();
    // A point stands for a key of exactly two columns, a 3D point for one of exactly three.
    ok = n == (type == kQdRtPoint ? 2 : 3);
    for (int32_t i = 0; ok && i < n; ++i) ok = PutCoordinate(&row, i, typeOf(i), p[i]);
    c->Next();
  } else if (type == kQdRtListBegin) {
    c->Next();
    for (int32_t i = 0; ok && i < n; ++i) {
      const QdResBuf* e = c->Chain(1);
      // A list end met here means too few values: with three columns and two values, i = 2 finds
      // the list end and the read fails. The list end is not stepped over at this point, so the
      // clean-up below still sees it.
      ok = e && e->type != kQdRtListEnd && PutKeyValue(&row, i, typeOf(i), e);
      if (e && e->type != kQdRtListEnd) c->Next();
    }
    // Exactly n values: the list end must follow.
    if (ok) ok = c->Type() == kQdRtListEnd;
    while (c->Chain(1) && c->Type() != kQdRtListEnd) c->Next();
    // Surplus values have been passed by now, so the position is behind the list after a failure
    // as well as after a success.
    if (c->Chain(1)) c->Next();
  } else {
    ok = false;
    if (c->Chain(1)) c->Next();
  }
  return ok && CKelCSys::KeyValuesFromRow(&row, keyRow) == 1 ? 1 : 0;
}

int CKelApi::ReadNameList(CKelResBuf* c, CKelStrList* names) {
  if (!c || !names || c->Type() != kQdRtListBegin) return SkipValue(c), 0;
  int n = 0;
  bool ok = true;
  while (c->Next() && c->Type() != kQdRtListEnd) {
    // After a bad name the walk goes on without storing, so that the position still ends behind
    // the list.
    if (!ok) continue;
    const char* host = c->Type() == kQdRtString ? c->GetString() : nullptr;
    // An empty name gives no text and so fails the list, unlike the attribute texts in
    // ReadDaTexts, where empty ones are accepted.
    char* text = host && *host ? mSys->FromHostText(host, nullptr, 0) : nullptr;
    ok = text && names->SetAt(n++, text) == 1;
    if (text) mSys->ReleaseTempBuffer(&text);
  }
  if (c->Chain(1)) c->Next();
  else ok = false;
  // An empty list fails as well: at least one name is needed.
  return ok && n > 0 ? 1 : 0;
}

int CKelApi::ReadDaTexts(CKelResBuf* c, int32_t count, CKelStrList* texts) {
  if (!c || !texts || c->Type() != kQdRtListBegin) return SkipValue(c), 0;
  int32_t n = 0;
  bool ok = true;
  while (c->Next() && c->Type() != kQdRtListEnd) {
    if (!ok) continue;
    const QdResBuf* e = c->Chain(1);
    const char* host = nullptr;
    if (e->type == kQdRtString) host = e->v.str ? e->v.str : "";
    else if (e->type == kQdRtEmpty) host = "";
    // The list must hold exactly count texts. A surplus one is refused here, before it is stored,
    // and a missing one shows at the end as n below count.
    if (!host || n >= count) {
      ok = false;
      continue;
    }
    char* text = *host ? mSys->FromHostText(host, nullptr, 0) : nullptr;
    ok = (!*host || text) && texts->SetAt(n++, text ? text : "") == 1;
    if (text) mSys->ReleaseTempBuffer(&text);
  }
  if (c->Chain(1)) c->Next();
  else ok = false;
  return ok && n == count ? 1 : 0;
}

int CKelApi::DefaultDaTexts(int32_t count, CKelStrList* texts) {
  for (int32_t i = 0; texts && i < count; ++i)
    if (texts->SetAt(i, "") != 1) return 0;
  return texts ? 1 : 0;
}

int CKelApi::ReadValueList(CKelResBuf* c, CKelDbRow* row) {
  if (!c || !row || c->Type() != kQdRtListBegin) return SkipValue(c), 0;
  c->Next();
  // Fewer values than columns are accepted: reading stops at the list end, and the remaining
  // columns stay as InitColumns left them.
  for (int32_t i = 0; i < row->ColumnCount() && c->Chain(1); ++i) {
    const QdResBuf* e = c->Chain(1);
    int ok = 0;
    switch (e->type) {
      case kQdRtReal:
        if (!std::isfinite(e->v.real)) return 0;
        ok = row->SetDouble(i, e->v.real);
        break;
      case kQdRtString: ok = PutHostText(row, i, e->v.str ? e->v.str : "") ? 1 : 0; break;
      case kQdRtLong: ok = row->SetLong(i, e->v.lval); break;
      // An empty element is passed on as a null pointer, whereas an empty string is stored as "".
      case kQdRtEmpty: ok = row->SetText(i, nullptr); break;
      // Inside the switch, continue belongs to the for loop: with four columns i becomes 4, is
      // raised to 5, and the loop test ends the reading without an error.
      default: i = row->ColumnCount(); continue;  // the values end here
    }
    if (ok != 1) return 0;
    c->Next();
  }
  if (c->Type() == kQdRtListEnd) c->Next();
  return 1;
}

// Form 0 describes a link to be created, form 1 an update of a stored one. The items are looked up
// in a fixed order whatever their order in the chain, because the later ones depend on the kind
// and LPN settled before. The link object is filled but not stored; that is left to the caller's
// Create or Update.
int CKelApi::ParseLinkDescription(CKelLink* link, CKelResBuf* c, int form, int* changed, CKelStrList** texts) {
  int ch = 0;
  std::unique_ptr<CKelStrList> daTexts;
  // The returns below all pass through here, so a failure reports no change and no texts. On
  // success the caller becomes owner of the texts; if it passed no place for them, they are freed
  // on return.
  auto done = [&](int answer) {
    if (changed) *changed = answer ? ch : 0;
    if (texts) *texts = answer ? daTexts.release() : nullptr;
    return answer;
  };
  // An error of this interface (kind 8) or of kind 2, and no link.
  auto fail = [&](int code, int number) {
    ApiError(code, number);
    return done(0);
  };
  auto fail2 = [&](int code) {
    PostError(2, code, nullptr);
    return done(0);
  };
  if (!link || !c) return fail2(1);
  if (form == 0) {
    ch = 1;
    if (!FindKey(c, kKelDescKind)) return fail(913, 12);
    c->Next();
    const int kind = ReadLinkKind(c);
    if (!kind) return fail(914, 13);
    if (link->SetKind(kind) != 1) return fail2(1);
  } else {
    if (!FindKey(c, kKelDescLinkId)) return fail(915, 14);
    c->Next();
    const int32_t id = ReadLinkId(c);
    if (id < 0) return fail(916, 15);
    if (link->Load(id) != 1) return fail(909, 7);
  }
  const int kind = link->Kind();
  // A link of kind 1 names its entity here. One of kind 2 gets its object at the very end, from
  // the DA that is created for it.
  if (kind == 1) {
    if (FindKey(c, kKelDescEntity)) {
      ch = 1;
      c->Next();
      uint32_t object = 0;
      if (!ReadEntity(&object, c)) return fail(918, 17);
      if (link->SetObject(object) != 1) return fail2(1);
    } else if (form == 0) {
      return fail(917, 16);
    }
  }
  // The key row: bound to the named LPN, or in an update without a new
  // name (and always for a DA link, whose LPN stays) to the link's own.
  std::unique_ptr<CKelKeyBuf> row(new CKelKeyBuf(mSys));
  if (!row) return fail2(2);
  // This search also leaves the position on the LPN item, which the Next() in the else branch
  // below relies on; no other search may come between them.
  const bool hasLpn = FindKey(c, kKelDescLpn);
  if (!hasLpn && form == 0) return fail(919, 18);
  if (form == 1 && (!hasLpn || kind == 2)) {
    CKelLPN* lpn = link->Row() ? link->Row()->Lpn() : nullptr;
    if (!lpn || row->Bind(lpn, nullptr) != 1) return fail2(1);
  } else {
    // The name alone changes nothing: an update without key values keeps
    // the link's row, so only item 6 marks the link changed.
    c->Next();
    CKelLPN* lpn = LpnNamedAt(c);
    if (!lpn) return done(0);
    if (row->Bind(lpn, nullptr) != 1) return fail2(1);
  }
  if (FindKey(c, kKelDescKeys)) {
    c->Next();
    if (!ReadKeyValues(c, row.get())) return fail(921, 21);
    // SetRow takes the key row over only when it succeeds. On failure the unique_ptr still owns
    // the row and frees it.
    if (link->SetRow(row.get()) != 1) return fail2(1);
    row.release();  // the link's now
    ch = 1;
  } else if (form == 0) {
    return fail(920, 20);
  }
  // Without key values in an update, the bound row is dropped here and the link keeps the one it
  // has.
  row.reset();
  if (FindKey(c, kKelDescWord)) {
    c->Next();
    int32_t word = 0;
    // The word is optional: one that cannot be read or set does not end the parse, it just does
    // not mark the link changed.
    if (ReadNumber(&word, c) && link->SetLinkWord(WordOf(word)) == 1) ch = 1;
  }
  if (kind == 1) return done(1);
  if (form == 0) {
    if (!FindKey(c, kKelDescNames)) return fail(947, 50);
    c->Next();
    std::unique_ptr<CKelStrList> names(new CKelStrList(mSys));
    if (!names) return fail2(2);
    if (!ReadNameList(c, names.get())) return fail(948, 51);
    if (link->SetAttributeNames(names.get()) != 1) return fail2(1);
    names.release();  // the link's now
  }
  // In an update the names come from the loaded link, in a creation from the item just read.
  // Either way their number fixes how many texts the next item must hold.
  const int32_t count = link->AttributeNames() ? link->AttributeNames()->Count() : 0;
  if (FindKey(c, kKelDescTexts)) {
    daTexts.reset(new CKelStrList(mSys));
    if (!daTexts) return fail2(2);
    c->Next();
    if (!c->Chain(1) || !ReadDaTexts(c, count, daTexts.get())) return fail(949, 8);
    ch = 1;
  } else if (form == 1) {
    // An update without texts hands a null list to the caller, who can tell it from a list of
    // empty texts.
    return done(1);
  } else {
    daTexts.reset(new CKelStrList(mSys));
    if (!daTexts) return fail2(2);
    if (!DefaultDaTexts(count, daTexts.get())) return fail2(2);
  }
  if (form == 1) return done(1);
  if (!FindKey(c, kKelDescProperties) || !c->Next()) return fail(950, 3);
  // The position must stand on the first element inside the property list, since CreateDAFromList
  // is handed the chain as it stands.
  if (c->Type() != kQdRtListBegin || !c->Next()) return fail(951, 19);
  CKelDSys* dsys = GetDSys();
  const uint32_t insert = dsys ? dsys->CreateDAFromList(daTexts.get(), c) : 0;
  // The texts have served their purpose in the new DA, so a creation returns a null list to the
  // caller.
  daTexts.reset();
  if (!insert) return fail(952, 6);
  if (link->SetObject(insert) != 1) return fail2(1);
  return done(1);
}

// ---- descriptions: writing ------------------------------------------------------------

int CKelApi::BuildLinkDescription(CKelLink* link, CKelResBuf* c, CKelStrList* texts, const char* blockName) {
  // The items are appended flat, key then value, behind whatever the chain holds. A failure leaves
  // those already written in place, so the caller must throw the chain away, as LinkGet does with
  // Init().
  if (!link || !c || !link->Row() || !link->Row()->Lpn()) return 0;
  c->GoLast();
  auto key = [&](int k) { return c->AppendNew(kQdRtShort) && c->SetShort(k); };
  auto shortItem = [&](int k, int v) { return key(k) && c->AppendNew(kQdRtShort) && c->SetShort(v); };
  if (!key(kKelDescLinkId) || !AppendWhole(c, link->LinkId())) return 0;
  if (!shortItem(kKelDescKind, link->Kind())) return 0;
  if (!shortItem(kKelDescState, link->CheckObject(0) == 1 ? 1 : 0)) return 0;
  int32_t name[2] = {0, 0};
  if (!KelIdToName(link->Holder(), name)) return 0;
  if (!key(kKelDescEntity) || !c->AppendNew(kQdRtEntityName) || !c->SetEName(name)) return 0;
  CKelKeyBuf* row = link->Row();
  if (!key(kKelDescLpn) || !AppendHostString(c, row->Lpn()->Get(5))) return 0;
  CKelList* columns = row->GetKeyColumns();
  if (!columns || !key(kKelDescKeys) || !c->AppendNew(kQdRtListBegin)) return 0;
  for (int32_t i = 0; i < columns->Count(); ++i) {
    auto* column = static_cast<CKelColDsc*>(columns->At(i));
    const char* value = row->GetValue(i);
    if (!column || !value) return 0;
    bool ok = false;
    switch (column->ResultType()) {
      case kQdRtReal: {
        double d = 0;
        // GetValue gives a pointer to char, so the number is copied out by its bytes; reading it
        // through a cast pointer could break alignment and aliasing rules.
        std::memcpy(&d, value, sizeof d);
        ok = c->AppendNew(kQdRtReal) && c->SetReal(d);
        break;
      }
      case kQdRtLong: {
        int32_t l = 0;
        std::memcpy(&l, value, sizeof l);
        ok = AppendWhole(c, l);
        break;
      }
      case kQdRtString: ok = AppendHostString(c, value); break;
      default: break;
    }
    if (!ok) return 0;
  }
  if (!c->AppendNew(kQdRtListEnd)) return 0;
  if (link->Kind() == 2) {
    CKelStrList* names = link->AttributeNames();
    if (!names || !key(kKelDescNames) || !c->AppendNew(kQdRtListBegin)) return 0;
    for (int32_t i = 0; i < names->Count(); ++i)
      if (!AppendHostString(c, names->At(i))) return 0;
    if (!c->AppendNew(kQdRtListEnd)) return 0;
    std::unique_ptr<CKelStrList> read;
    // LinkUpdate passes the texts it has just written. Otherwise they are read from the holder,
    // and read keeps them alive while texts points into it. If there are none, the item is left
    // out and that is no error.
    if (!texts) {
      CKelDSys* dsys = GetDSys();
      read.reset(dsys ? dsys->GetAttDefTexts(link->Holder()) : nullptr);
      texts = read.get();
    }
    if (texts && texts->Count() > 0) {
      if (!key(kKelDescTexts) || !c->AppendNew(kQdRtListBegin)) return 0;
      for (int32_t i = 0; i < texts->Count(); ++i)
        if (!AppendHostString(c, texts->At(i))) return 0;
      if (!c->AppendNew(kQdRtListEnd)) return 0;
    }
  }
  // Only a name fetched here is freed; one passed in stays the caller's. LinkCreate passes one
  // because the tables do not yet know the block of a link that is still to be stored.
  char* own = blockName ? nullptr : link->GetBlockName();
  const char* block = blockName ? blockName : own;
  const bool ok = !block || (key(kKelDescBlock) && c->AppendString(kQdRtString, block));
  KelTextFree(own);
  if (!ok) return 0;
  // The word goes out as a signed number, so one held as 4294967295 is written as -1.
  return key(kKelDescWord) && AppendWhole(c, static_cast<int32_t>(link->GetLinkWord()));
}

// ---- filters ----------------------------------------------------------------------------

struct CKelApi::FilterState {
  // What one operator finds out is kept here for the ones after it within a single ApplyLinkFilter
  // call: a condition needs a table named earlier, and key values are read differently once an LPN
  // is known.
  explicit FilterState(CKelCSys* sys) : path(sys), table(sys) {}
  CKelPath path;
  CKelLPN* lpn = nullptr;
  bool lpnKnown = false;
  bool tableKnown = false;
  // True once Check has run for the current path. Operators that change the path must clear it, or
  // the next condition would run against the former table.
  bool tableReady = false;
  std::unique_ptr<CKelKeyBuf> keyRow;
  CKelCTable table;
};

int CKelApi::TakeOrIntersect(CKelLinkSet* set, CKelLinkSet* gathered) {
  // An id of -1 means that no set has been made yet. The first result is then taken over by its
  // id, so gathered must not be freed in that case, as both handles name the same set. In the
  // other cases gathered is used up and freed here.
  if (set->SetId() == -1) {
    if (gathered->Count() > 0) return set->Attach(gathered->SetId());
    gathered->Free();
    return 1;
  }
  const int ok = set->Intersect(gathered);
  gathered->Free();
  return ok;
}

int CKelApi::FilterTable(FilterState& st) {
  if (!st.tableReady) {
    if (st.table.Check(&st.path) != 1) return PostError(2, 30, nullptr), 0;
    st.tableReady = true;
  }
  if (!(st.table.GetAttr() & kKelAttrSession)) return PostError(2, 12, nullptr), 0;
  if (!(st.table.GetAttr() & kKelAttrExists)) return PostError(2, 30, nullptr), 0;
  return 1;
}

int CKelApi::FilterOperator(int op, CKelResBuf* c, CKelLinkSet* set, FilterState& st) {
  // Taken before the operator acts: without a set the operator makes one, with a set it narrows
  // it. The narrowing calls fail with a negative number, so 0 is a success that may leave the set
  // empty.
  const bool build = set->SetId() == -1;
  switch (op) {
    case kKelFilterPath: {
      const char* host = c->Type() == kQdRtString ? c->GetString() : nullptr;
      if (c->Chain(1)) c->Next();
      char* text = host ? mSys->FromHostText(host, nullptr, 0) : nullptr;
      const bool parsed = text && st.path.Parse(text, 1) == 1;
      if (text) mSys->ReleaseTempBuffer(&text);
      if (!parsed) return PostError(2, 30, nullptr), 0;
      st.tableReady = false;
      st.tableKnown = st.path.Get(4) != nullptr;
      // A "*" as part 5 counts as no LPN, and the path is then used as a pattern.
      st.lpnKnown = st.path.Get(5) && std::strcmp(st.path.Get(5), "*") != 0;
      if (st.lpnKnown) {
        CKelLinkMgr* mgr = GetLinkMgr();
        st.lpn = mgr ? mgr->FindLpn(&st.path, kKelLpnMask, nullptr) : nullptr;
        if (!st.lpn) return ApiError(934, 33);
        if (!build) return set->FilterByPath(st.lpn) >= 0;
        if (!set->CreateForLpn(st.lpn)) return 0;
        if (set->Count() > 0) return 1;
        set->Free();
        return 0;
      }
      st.lpn = nullptr;
      CKelPath pattern(mSys);
      bool ok = pattern.CopyFrom(&st.path) == 1;
      // Missing parts match anything: a path with only part 4 given becomes a pattern with "*" in
      // parts 1, 2, 3 and 5.
      for (int n = 1; ok && n <= 5; ++n)
        if (!pattern.Get(n)) ok = pattern.Set(n, "*", 0) == 1;
      if (!ok) return PostError(2, 2, nullptr), 0;
      if (!build) return set->FilterByPath(&pattern) >= 0;
      CKelLinkMgr* mgr = GetLinkMgr();
      std::unique_ptr<CKelLinkSet> gathered(mgr ? mgr->GetLinksOfPath(&pattern) : nullptr);
      if (gathered) TakeOrIntersect(set, gathered.get());
      return 1;
    }
    case kKelFilterSelection: {
      int32_t name[2] = {0, 0};
      if (!ReadSelectionSet(name, c)) return ApiError(936, 35);
      return build ? set->CreateForSelection(name) : set->KeepInSelection(name) >= 0;
    }
    case kKelFilterCondition: {
      if (!st.tableKnown) return ApiError(908, 5);
      const char* text = nullptr;
      if (!ReadText(0, &text, c)) return ApiError(938, 37);
      if (!FilterTable(st)) return 0;
      while (*text == ' ') ++text;
      // SQL text for the DBMS: in its character set.
      char* sql = *text ? mSys->FromHostText(text, nullptr, 0) : nullptr;
      if (*text && !sql) return PostError(2, 30, nullptr), 0;
      std::unique_ptr<CKelLinkSet> gathered(st.table.LinkSetOfQuery(sql));
      if (sql) mSys->ReleaseTempBuffer(&sql);
      // No set back from the query is a failure only if errors are posted. Otherwise nothing
      // matched, so an existing set is emptied and the operator succeeds.
      if (!gathered) {
        if (ErrorCount() > 0) return 0;
        if (!build) set->Clear();
        return 1;
      }
      return TakeOrIntersect(set, gathered.get());
    }
    case kKelFilterLinkId: {
      const int32_t id = ReadLinkId(c);
      if (id < 0) return ApiError(916, 15);
      if (build) return set->Add(id);
      // Membership has to be looked up before the set is cleared. With links 4 and 7 in the set,
      // id 7 leaves just 7, and id 9 leaves it empty, which is still a success.
      const int32_t at = set->IndexOf(id);
      set->Clear();
      return at >= 0 ? set->Add(id) : 1;
    }
    case kKelFilterKind: {
      const int kind = ReadLinkKind(c);
      if (!kind) return ApiError(914, 13);
      return build ? set->CreateForKind(kind) : set->KeepKind(kind) >= 0;
    }
    case kKelFilterEntity: {
      uint32_t object = 0;
      if (!ReadEntity(&object, c)) return ApiError(918, 17);
      return build ? set->CreateForObject(object) : set->KeepHolder(object) >= 0;
    }
    case kKelFilterLpn: {
      st.lpn = LpnNamedAt(c);
      if (!st.lpn) return 0;
      if (st.path.CopyFrom(st.lpn) != 1) return PostError(2, 2, nullptr), 0;
      // An LPN brings its whole path along, so a condition may follow this operator without a path
      // operator before it.
      st.lpnKnown = st.tableKnown = true;
      st.tableReady = false;
      if (!build) return set->FilterByPath(st.lpn) >= 0;
      if (!set->CreateForLpn(st.lpn)) return 0;
      if (set->Count() > 0) return 1;
      set->Free();
      return 0;
    }
    case kKelFilterKeys: {
      // With a known LPN the values must fill its key exactly and lead to one key row. With only a
      // table known they are matched against the table's columns from the first on, and may be
      // fewer.
      if (st.lpnKnown && st.lpn) {
        if (!st.keyRow) st.keyRow.reset(new CKelKeyBuf(mSys));
        if (!st.keyRow) return PostError(2, 2, nullptr), 0;
        if (st.keyRow->Bind(st.lpn, nullptr) != 1) return SkipValue(c), ApiError(921, 21);
        if (!ReadKeyValues(c, st.keyRow.get())) return ApiError(921, 21);
        CKelKeyBuf* row = st.lpn->FindRow(st.keyRow.get(), nullptr);
        // Key values that no row of the LPN has are not an error; they just select nothing.
        if (!row) {
          if (!build) set->Clear();
          return 1;
        }
        return build ? set->CreateForRow(row) : set->IntersectRow(row) >= 0;
      }
      if (!st.tableKnown) return SkipValue(c), ApiError(908, 5);
      if (!FilterTable(st)) return SkipValue(c), 0;
      CKelDbRow values(mSys);
      if (values.InitColumns(st.table.Columns()) != 1 || !ReadValueList(c, &values)) return ApiError(945, 48);
      std::unique_ptr<CKelLinkSet> gathered(st.table.LinkSetOfRow(&values));
      if (!gathered) return 0;
      return TakeOrIntersect(set, gathered.get());
    }
    case kKelFilterBlock: {
      if (c->Type() != kQdRtString) return SkipValue(c), ApiError(937, 36);
      const char* name = c->GetString();
      c->Next();
      CKelDSys* dsys = GetDSys();
      uint32_t block = 0;
      // The count from before the lookup shows whether the lookup itself posted anything; only
      // then are errors cleared.
      const int errors = ErrorCount();
      if (!dsys || !name || dsys->GetBlockIdByName(&block, name) != 1) {
        // A block the drawing does not have is no error of the filter.
        if (ErrorCount() > errors) ClearErrors();
        if (build) return 0;
        set->Clear();
        return 1;
      }
      return build ? set->CreateForBlock(block) : set->KeepBlock(block) >= 0;
    }
    case kKelFilterWord: {
      int32_t v = 0;
      if (!ReadNumber(&v, c)) return 0;
      // WordOf cuts the number the same way as for a description, so the two agree: 70000 becomes
      // 4464, and 65535 becomes 4294967295.
      return build ? set->CreateForLinkWord(WordOf(v)) : set->KeepLinkWord(WordOf(v)) >= 0;
    }
    default: return ArgError(0, false);
  }
}

int CKelApi::ApplyLinkFilter(CKelResBuf* c, CKelLinkSet* set) {
  if (!c || !set) return 0;
  FilterState st(mSys);
  int result = 1;
  while (c->Chain(1) && c->Type() != kQdRtListEnd) {
    // Set to failure first, so that leaving the loop on a malformed pair answers 0. An empty chain
    // never gets here and answers 1.
    result = 0;
    if (c->Type() != kQdRtShort || !c->Chain(2)) {
      ArgError(0, false);
      break;
    }
    const int op = c->GetShort();
    c->Next();
    result = FilterOperator(op, c, set, st) ? 1 : 0;
    if (!result) break;
    // An empty set must end the filter. The first operator may have found nothing and left the id
    // at -1, and the next one would then build a new set instead of narrowing, bringing in links
    // the first had ruled out. The result stays 1, and the remaining pairs are not read or
    // checked.
    if (set->Count() <= 0) break;
  }
  return result;
}
