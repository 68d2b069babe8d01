// KEL core: the export writers of a table node. The linked rows of a link
// set leave the module as rows of a table of a database (ExportNative) or
// as lines of a CDF or SDF file (ExportText): per link the key values of
// its row and the handle of the object that holds it.
#include <memory>

#include "kel/core/coldsc.h"
#include "kel/core/dbframe.h"
#include "kel/core/dbrow.h"
#include "kel/core/dbsession.h"
#include "kel/core/dbstm.h"
#include "kel/core/dbsys.h"
#include "kel/core/list.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/links/entity.h"
#include "kel/links/link.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "kel/links/linktables.h"
#include "kel/ui/textfile.h"

namespace {

// The column of the holders' handles (hexadecimal, at most 16 digits).
constexpr const char* kHandlesColumn = "HANDLES";
constexpr int32_t kHandlesPrecision = 16;

// A copy of the key columns with HANDLES CHARACTER(16) behind them; null
// when there are no key columns (no record) or on failure.
std::unique_ptr<CKelList> ExportColumns(CKelObject* self, CKelList* keys) {
  if (!keys || keys->Count() == 0) return nullptr;
  std::unique_ptr<CKelList> columns(static_cast<CKelList*>(keys->Clone()));
  if (!columns) return nullptr;
  auto* handles = new CKelColDsc(self->GetSys());
  if (!handles) return self->PostError(2, 2, nullptr), nullptr;
  if (handles->SetName(kHandlesColumn) != 1) {
    delete handles;
    return nullptr;
  }
  handles->SetType(1);
  handles->SetPrec(kHandlesPrecision);
  if (columns->Append(handles) != 1) {
    delete handles;
    return self->PostError(2, 2, nullptr), nullptr;
  }
  return columns;
}

// Fills `row` link by link: columns 0..keys-1 from the link's row, column
// `keys` the holder's handle; `emit` writes or inserts it. True when the
// loop reached the end of the set; the first step that fails stops it.
template <class Emit>
bool ForEachLinkRow(CKelCSys* sys, CKelLinkSet* set, CKelDbRow& row, int32_t keys, Emit emit) {
  CKelLink link(sys);
  CKelDEntity entity(sys);
  // The ids in position order. A plain set is walked with the tables'
  // iterator: Get locates each position from the set's first chunk, which
  // would make an export of n links take n * n / 20 steps. Nothing here
  // changes the set. A set with items (CKelLinkSetEx) answers by its own
  // addressing.
  CKelLinkMgr* mgr = sys->GetLinkMgr();
  CKelIdSetIter iter;
  const bool walk = set->isA() == kKelLinkSet && mgr && mgr->IterateSet(set->SetId(), &iter);
  int32_t position = 0;
  auto next = [&](int32_t* id) {
    if (walk) return (*id = iter.Next()) != -1;
    if (position >= set->Count()) return false;
    *id = set->Get(position++);
    return true;
  };
  for (int32_t id = -1; next(&id);) {
    if (link.Load(id) != 1 || !link.Row()) return false;
    if (CKelCSys::KelRowFromKeyValues(&row, link.Row(), keys) != 1) return false;
    int32_t name[2] = {0, 0};
    char handle[kHandlesPrecision + 1] = {};
    if (link.GetEntityName(name) != 1 || entity.OpenByName(name) != 1) return false;
    const bool named = entity.GetHandleText(handle) == 1;
    entity.Release();
    if (!named || row.SetText(keys, handle) != 1) return false;
    if (!emit()) return false;
  }
  return true;
}

}  // namespace

int CKelCTable::ExportNative(CKelLinkSet* set, CKelCTable* target) {
  ClearErrors();
  if (!set || !target) return PostError(1, 1, nullptr), 0;
  if (!(GetAttr() & kKelAttrLinked) || !Lpn()) return PostPathError(2, 13, this), 0;
  CKelDbSys* db = GetDbSys();
  CKelDbSession* session = db ? db->FindSession(target) : nullptr;
  if (!session) return PostPathError(2, 12, this), 0;

  CKelList* keys = LPNKeyColumns();
  std::unique_ptr<CKelList> columns = ExportColumns(this, keys);
  if (!columns) return 0;
  const int32_t n = keys->Count();
  CKelDbRow row(mSys);
  if (row.InitColumns(columns.get()) != 1) return 0;
  if ((target->GetAttr() & kKelAttrExists) && target->DropTable() != 1) return 0;
  if (target->CreateTable(columns.get()) != 1) return 0;
  columns.reset();

  // The target's name for SQL comes from the identifier printer.
  KelTempBuffer name(this, target->TableName());
  if (!name.Get()) return 0;
  std::unique_ptr<CKelDbStm> insert(session->NewStatement());
  if (!insert) return 0;
  const bool bind = session->CanBindRow(&row) == 1;
  std::unique_ptr<CKelDbStm> select;
  if (bind) {
    // Prepared once; each row's values are read again at each execution.
    if (insert->BuildInsert(name.Get(), &row) != 1) return 0;
  } else {
    select.reset(session->NewStatement());
    if (!select || select->BuildSelect(name.Get(), nullptr, nullptr, 2, nullptr) != 1) return 0;
  }
  return ForEachLinkRow(mSys, set, row, n, [&] {
           // Without parameters the builder runs each INSERT at once with
           // the row's values as literals.
           return bind ? insert->Execute() == 1 : insert->BuildInsert(name.Get(), &row) == 1;
         })
             ? 1
             : 0;
}

int CKelCTable::ExportText(CKelLinkSet* set, const char* fileName, int32_t mode) {
  ClearErrors();
  if (!set || !fileName) return PostError(1, 1, nullptr), 0;
  if (!(GetAttr() & kKelAttrLinked) || !Lpn()) return PostPathError(2, 13, this), 0;
  CKelTextFile file(mSys);
  file.Reset();
  CKelList* keys = LPNKeyColumns();
  std::unique_ptr<CKelList> columns = ExportColumns(this, keys);
  if (!columns) return 0;
  if (file.Open(fileName, mode) != 1) return 0;
  CKelDbRow row(mSys);
  if (row.InitColumns(columns.get()) != 1) return file.Close(), 0;
  const bool all = ForEachLinkRow(mSys, set, row, keys->Count(), [&] { return file.WriteRow(&row) == 1; });
  file.Close();
  return all ? 1 : 0;
}
