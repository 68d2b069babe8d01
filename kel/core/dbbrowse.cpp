// KEL core: catalogue browsing of the database manager. Environments and
// catalogs come from TAV.INI; schemas and tables from the DBMS's
// INFORMATION_SCHEMA when the driver offers it, else from the TAV.INI
// sections in which the administrator lists them.
#include <memory>
#include <string>
#include <vector>

#include "kel/core/coldsc.h"
#include "kel/core/dbcsr.h"
#include "kel/core/dbframe.h"
#include "kel/core/dbrow.h"
#include "kel/core/dbsession.h"
#include "kel/core/dbstm.h"
#include "kel/core/dbsys.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/ucstr.h"
#include "tav/foundation/wchar.h"
#include "tav/values/coldsc.h"
#include "tav/values/ident.h"
#include "tav/values/value.h"

namespace {

// Attribute bits of listed entries.
constexpr int32_t kExists = 0x4;
constexpr int32_t kSessionOpen = 0x8;
constexpr int32_t kUnconfirmed = 0x10;

// Length of the character columns of the catalogue queries.
constexpr int32_t kNameLength = 256;

// The component form of a name read from the DBMS: trailing blanks
// dropped; in double quotes when it must be delimited or holds a lower-case
// letter, else as read. From a source that folds regular names to lower
// case (`foldsLower`), a name in that folded form (a-z, then a-z, 0-9 and
// "_") is the regular name in upper case, which the source folds back to
// it, and any other name is in double quotes. `holdable` is false for a
// name with a double quote inside, which no component can hold.
std::string ComponentOf(const CTavUcStr& name, const std::string& host, bool foldsLower, bool* holdable) {
  std::string text = host;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  *holdable = text.find('"') == std::string::npos;
  int32_t n = name.Length();
  while (n > 0 && name.Text()[n - 1] == u' ') --n;
  if (n == 0 || text.empty()) return std::string();
  CTavUcStr trimmed;
  trimmed.Assign(name.Text(), n);
  if (foldsLower) {
    bool folded = text[0] >= 'a' && text[0] <= 'z';
    for (char& c : text) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) folded = false;
    }
    if (folded) {
      CTavUcStr upper(trimmed);
      upper.MakeUpper();
      if (!TavMustDelimit(upper)) {
        for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        return text;
      }
    }
    return "\"" + text + "\"";
  }
  bool lower = false;
  for (int32_t i = 0; i < n; ++i) lower = lower || TavIsWLower(name.Text()[i]);
  if (lower || TavMustDelimit(trimmed)) return "\"" + text + "\"";
  return text;
}

// A KEL descriptor of a CHARACTER VARYING(256) column.
CKelColDsc* NameColumn(CKelCSys* sys, const char* name) {
  auto* dsc = new CKelColDsc(sys);
  if (!dsc) return nullptr;
  dsc->SetName(name);
  dsc->SetType(12);
  dsc->SetPrec(kNameLength);
  return dsc;
}

}  // namespace

int CKelDbSys::WalkSection(const char* section, const std::function<int(const char*, const char*)>& entry) {
  if (!mProfile) return 0;
  int32_t entries = -1;
  if (!KelInClientFrame(this, nullptr, [&] { entries = mProfile->SelectSection(section); })) return 0;
  for (int32_t i = 0; i < entries; ++i) {
    KelTempBuffer key(this, nullptr), value(this, nullptr);
    bool lent = true;
    // A condition inside one entry skips that entry.
    if (!KelInClientFrame(this, nullptr, [&] {
          CTavUcStr k, v;
          if (mProfile->GetEntry(i, &k, &v) != 1) return;
          key.Hold(KelUcToHostTemp(this, k));
          value.Hold(key.Get() ? KelUcToHostTemp(this, v) : nullptr);
          lent = key.Get() && value.Get();
        }))
      continue;
    if (!lent) return 0;
    if (!key.Get()) continue;
    if (entry(key.Get(), value.Get()) != 1) return 0;
  }
  return 1;
}

int CKelDbSys::ReadInformationNames(CKelDbSession* session, const CKelPath* parent, const char* view,
                                    const char* column, const char* keyColumn, const char* keyValue,
                                    const std::function<int(const CTavUcStr&, const char*)>& each) {
  std::unique_ptr<CKelPath> table(static_cast<CKelPath*>(const_cast<CKelPath*>(parent)->Clone()));
  if (!table) return 0;
  std::unique_ptr<CKelDbRow> key;
  if (keyColumn) {
    std::unique_ptr<CKelList> keyColumns(new CKelList(mSys, 10));
    CKelColDsc* dsc = keyColumns ? NameColumn(mSys, keyColumn) : nullptr;
    if (!dsc) return PostError(2, 2, nullptr), 0;
    keyColumns->Append(dsc);
    key.reset(new CKelDbRow(mSys));
    if (!key) return PostError(2, 2, nullptr), 0;
    if (key->InitColumns(keyColumns.get()) != 1 || key->SetText(0, keyValue) != 1) return 0;
  }
  if (table->Set(3, "INFORMATION_SCHEMA", 1) != 1 || table->Set(4, view, 1) != 1) return 0;
  int needed = 0;
  table->MakeTableName(nullptr, 0, &needed);
  KelTempBuffer name(this, static_cast<size_t>(needed > 0 ? needed : 1));
  if (!name.Get() || table->MakeTableName(name.Get(), needed, nullptr) != 1) return 0;
  std::unique_ptr<CKelList> columns(new CKelList(mSys, 10));
  CKelColDsc* dsc = columns ? NameColumn(mSys, column) : nullptr;
  if (!dsc) return PostError(2, 2, nullptr), 0;
  columns->Append(dsc);

  std::unique_ptr<CKelDbStm> stm(session->NewStatement());
  // Errors of the statement and the cursor are theirs: the listing keeps
  // what it read.
  if (!stm || stm->BuildSelect(name.Get(), key.get(), columns.get(), 0, nullptr) != 1) return 1;
  CKelDbCsr cursor(mSys);
  if (cursor.Declare(stm.get(), 0, 0, 1) != 1 || cursor.Open() != 1) return 1;
  int result = 1;
  while (result == 1 && cursor.Fetch(1) == 1) {
    CKelDbRow* row = cursor.CurrentRow();
    const CTavValue* value = row ? row->Columns()->At(0).Type() : nullptr;
    if (!value || value->IsNull()) continue;
    CTavUcStr text;
    KelTempBuffer host(this, nullptr);
    if (!KelInClientFrame(this, nullptr, [&] {
          value->GetString(&text);
          host.Hold(KelUcToHostTemp(this, text));
        }))
      continue;
    if (!host.Get()) {
      result = 0;  // 2/2 posted by the pool
      break;
    }
    result = each(text, host.Get());
  }
  cursor.Close();
  return result;
}

bool CKelDbSys::FoldsNamesToLower(CKelDbSession* session, const CKelPath* parent) {
  if (session->mFoldsLower < 0) {
    bool listed = false;
    ReadInformationNames(session, parent, "SCHEMATA", "SCHEMA_NAME", "SCHEMA_NAME", "information_schema",
                         [&](const CTavUcStr&, const char*) {
                           listed = true;
                           return 1;
                         });
    session->mFoldsLower = listed ? 1 : 0;
  }
  return session->mFoldsLower == 1;
}

int CKelDbSys::QueryNames(CKelDbSession* session, const CKelPath* parent, int component, CKelList* list) {
  const bool schemas = component == 3;
  const bool foldsLower = FoldsNamesToLower(session, parent);
  std::string schema;
  if (!schemas) {
    KelTempBuffer unquoted(this, const_cast<CKelPath*>(parent)->Unquoted(3));
    if (!unquoted.Get()) return 1;  // a parent without a schema lists nothing
    schema = unquoted.Get();
    // A regular name is the source's folded one.
    const char* given = const_cast<CKelPath*>(parent)->Get(3);
    if (foldsLower && given && given[0] != '"')
      for (char& c : schema) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  std::vector<std::string> unholdable;
  const int result = ReadInformationNames(
      session, parent, schemas ? "SCHEMATA" : "TABLES", schemas ? "SCHEMA_NAME" : "TABLE_NAME",
      schemas ? nullptr : "TABLE_SCHEMA", schema.c_str(), [&](const CTavUcStr& text, const char* host) {
        bool holdable = true;
        const std::string component = ComponentOf(text, host, foldsLower, &holdable);
        if (component.empty()) return 1;
        if (!holdable) {
          // No component can hold the name: it is left out and reported
          // once the rows are read (their end clears the operation's
          // records), and the listing goes on.
          unholdable.push_back(host);
          return 1;
        }
        auto* entry = new CKelPath(mSys);
        if (!entry || entry->CopyFrom(const_cast<CKelPath*>(parent)) != 1) {
          delete entry;
          return 1;
        }
        if (entry->Set(schemas ? 3 : 4, component.c_str(), 1) != 1 || entry->SetAttr(kExists | kSessionOpen) != 1 ||
            list->Append(entry) != 1) {
          delete entry;
          return 2;  // the listing ends with what it has
        }
        return 1;
      });
  for (const std::string& n : unholdable)
    if (BeginNotice(n.c_str()) == 1) CommitError();
  return result == 0 ? 0 : 1;
}

CKelList* CKelDbSys::ListNodes(const CKelPath* path, int level) {
  CKelDbSession* session = path ? FindSession(path) : nullptr;
  const bool connected = session && session->IsConnected();
  std::unique_ptr<CKelList> list(new CKelList(mSys, 10));
  if (!list) return PostError(2, 2, nullptr), nullptr;
  auto* parent = const_cast<CKelPath*>(path);
  // Appends a new path made by `fill`; 0 ends the walk (the list goes).
  auto add = [&](const std::function<int(CKelPath*)>& fill) {
    auto* entry = new CKelPath(mSys);
    if (!entry) return PostError(2, 2, nullptr), 0;
    if (fill(entry) != 1) {
      delete entry;
      return 1;  // an entry that gives no path is left out
    }
    if (list->Append(entry) != 1) {
      delete entry;
      return 0;
    }
    return 1;
  };
  int ok = 1;
  switch (level) {
    case 1:
      ok = WalkSection("ENVIRONMENTS", [&](const char* key, const char*) {
        if (!*key) return 1;
        return add([&](CKelPath* p) {
          if (p->Set(1, key, 1) != 1) return 0;
          return p->SetAttr((FindSession(p) ? kSessionOpen : 0) | kExists);
        });
      });
      break;
    case 2:
      if (!connected || session->TestCapability(kKelCapCatalogs) != 1) break;
      ok = WalkSection("KEL_CATALOGS", [&](const char* key, const char* value) {
        if (!*key || !*value) return 1;
        return add([&](CKelPath* p) {
          if (p->Set(1, key, 1) != 1) return 0;
          if (p->CompareComponent(p->Get(1), parent->Get(1), 1, 1) != 0) return 0;
          if (p->Set(2, value, 1) != 1) return 0;
          return p->SetAttr(kUnconfirmed | kSessionOpen);
        });
      });
      break;
    case 3:
    case 4: {
      if (!connected) break;
      if (level == 3 && session->TestCapability(kKelCapSchemas) != 1) break;
      if (session->TestCapability(kKelCapInformationSchema) == 1) {
        ok = QueryNames(session, path, level, list.get());
        break;
      }
      ok = WalkSection(level == 3 ? "KEL_SCHEMAS" : "KEL_TABLES", [&](const char* key, const char* value) {
        if (!*key || !*value) return 1;
        return add([&](CKelPath* p) {
          if (p->Parse(key, 1) != 1 || p->Compare(parent) != 0) return 0;
          if (p->Set(level, value, 1) != 1) return 0;
          return p->SetAttr(kUnconfirmed | kSessionOpen);
        });
      });
      break;
    }
    default:
      break;
  }
  if (ok != 1 || list->Count() == 0) return nullptr;
  return list.release();
}

int CKelDbSys::DescribeNode(const CKelPath* path, CTavUcStr* description, CTavUcStr* driver) {
  if (!path) return 0;
  auto* given = const_cast<CKelPath*>(path);
  CKelDbSession* session = FindSession(path);
  const bool connected = session && session->IsConnected();
  switch (given->Level()) {
    case 1: {
      int result = session ? 1 : 0;
      if (!mProfile) return result;
      const bool read = KelInClientFrame(this, nullptr, [&] {
        CTavUcStr environment, value;
        KelHostToUc(given->Get(1), &environment);
        if (mProfile->GetValue(CTavUcStr("ENVIRONMENTS"), environment, &value) == 1) {
          if (description) *description = value;
          result = 1;
        }
        if (mProfile->GetValue(environment, CTavUcStr("DRIVER"), &value) == 1) {
          if (driver) *driver = value;
          result = 1;
        }
      });
      return read ? result : 0;
    }
    case 2:
      if (!connected) return -1;
      return session->TestCapability(kKelCapCatalogs) == 1 ? -1 : 0;
    case 3: {
      if (!connected) return -1;
      if (session->TestCapability(kKelCapSchemas) != 1) return 0;
      if (session->TestCapability(kKelCapInformationSchema) != 1) return -1;
      CKelList schemas(mSys, 10);
      if (QueryNames(session, path, 3, &schemas) != 1) return 0;
      // The rows in their component form against the path's schema.
      for (int32_t i = 0; i < schemas.Count(); ++i) {
        auto* entry = static_cast<CKelPath*>(schemas.At(i));
        if (entry->CompareComponent(entry->Get(3), given->Get(3), 3, 1) == 0) return 1;
      }
      return 0;
    }
    case 4: {
      if (!connected) return -1;
      int needed = 0;
      given->MakeTableName(nullptr, 0, &needed);
      if (needed < 1) return 0;
      KelTempBuffer name(this, static_cast<size_t>(needed));
      if (!name.Get() || given->MakeTableName(name.Get(), needed, nullptr) != 1) return 0;
      std::unique_ptr<CKelDbStm> stm(session->NewStatement());
      return stm && stm->BuildSelect(name.Get(), nullptr, nullptr, 0, nullptr) == 1 ? 1 : 0;
    }
    default:
      return 0;
  }
}
