// Fuzz target: link records' packed key values, as a drawing can hold
// them, bound to rows of an LPN whose key columns the input chooses; the
// rows are registered (sorted by their bytes), compared, measured value by
// value and converted into another layout, and links are added to and
// removed from them. Every walk must stay inside the packed bytes; a value
// cut by the end is an error record, never a read past it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/kelenv.h"
#include "kel/core/coldsc.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/links/dsys.h"
#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/lpn.h"
#include "kel/links/record.h"

namespace {

// A key column list of `n` columns whose types two bits each choose.
CKelList* Columns(CKelCSys* sys, int n, uint8_t types, bool widen) {
  static const int kTypes[4] = {1, 4, 8, 1};
  auto* list = new CKelList(sys, 4);
  for (int c = 0; list && c < n; ++c) {
    auto* col = new CKelColDsc(sys);
    if (!col) break;
    const char name[2] = {static_cast<char>('A' + c), 0};
    col->SetName(name);
    const int type = kTypes[(types >> (2 * c)) & 3];
    // The other layout turns longs into reals.
    col->SetType(widen && type == 4 ? 8 : type);
    col->SetPrec((types >> c) & 15);
    list->Append(col);
  }
  return list;
}

CKelLPN* MakeLpn(CKelLinkMgr* mgr, CKelCSys* sys, const char* name, int n, uint8_t types, bool widen) {
  CKelPath path(sys);
  path.Set(1, "E", 0);
  path.Set(2, "C", 0);
  path.Set(3, "S", 0);
  path.Set(4, "T", 0);
  path.Set(5, name, 0);
  CKelList* keys = Columns(sys, n, types, widen);
  CKelLPN* lpn = keys ? mgr->CreateLpn(&path, keys, nullptr) : nullptr;
  if (!lpn || lpn->KeyDsc()->Columns() != keys) delete keys;
  return lpn;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  KelInstallDrawingSide();
  KelInstallLinkManager();
  kelfuzz::Start();
  if (!kelfuzz::Sys()->GetLinkMgr() || !kelfuzz::Sys()->GetLinkMgr()->IsReady()) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 4096) return 0;
  CKelCSys* sys = kelfuzz::Sys();
  CKelLinkMgr* mgr = sys->GetLinkMgr();
  sys->ClearErrors();
  mgr->Reset();
  const int n = 1 + data[0] % 4;
  const uint8_t types = data[1];
  CKelLPN* lpn = MakeLpn(mgr, sys, "L1", n, types, false);
  CKelLPN* other = MakeLpn(mgr, sys, "L2", n, types, true);
  if (!lpn || !other) abort();
  CKelDVM2LinkRecord record(sys);
  if (record.Init() != 1) abort();
  // The rest: records, each a length byte and that many packed bytes.
  std::vector<CKelKeyBuf*> rows;
  size_t at = 3;
  uint32_t holder = 1;
  while (at < size && rows.size() < 64) {
    const size_t k = data[at++] % 40;
    const size_t take = k < size - at ? k : size - at;
    record.Pack()->SetBytes(data + at, static_cast<int32_t>(take));
    at += take;
    auto* row = new CKelKeyBuf(sys);
    if (!row) break;
    if (row->Bind(lpn, &record) != 1) {
      delete row;
      continue;
    }
    CKelKeyBuf* registered = lpn->RegisterRow(row);
    if (registered != row) delete row;
    if (!registered) continue;
    registered->AddLink(holder++, 1 + (data[2] & 1), -1, data[2] & 2 ? 1 : 0);
    rows.push_back(registered);
  }
  // The rows stand sorted, each found by the binary search.
  for (int32_t i = 0; i + 1 < lpn->Rows()->Count(); ++i)
    if (static_cast<CKelKeyBuf*>(lpn->Rows()->At(i))->Compare(lpn->Rows()->At(i + 1)) != -1) abort();
  for (CKelKeyBuf* row : rows) {
    int32_t position = -1;
    if (lpn->FindRow(row, &position) != row) abort();
    for (int i = 0; i <= n; ++i) {
      int32_t valueSize = 0;
      int type = 0;
      const char* value = row->ValueAt(i, lpn->KeyDsc(), &valueSize, &type);
      if (value && (value < row->Data() || value + valueSize > row->Data() + row->Size())) abort();
    }
    delete row->ConvertRow(lpn->KeyDsc(), other->KeyDsc(), other);
  }
  if (!rows.empty()) rows[data[2] % rows.size()]->RemoveAllLinks();
  lpn->PruneRows();
  mgr->CompactLinks();
  mgr->CompactSets();
  return 0;
}
