// KEL core: database sessions. Connect and disconnect, the transaction
// statements, the session's catalog and schema, and the parameter-type
// test of the statement layer.
#include "kel/core/dbsession.h"

#include <algorithm>
#include <memory>
#include <string>

#include "kel/core/coldsc.h"
#include "kel/core/dbframe.h"
#include "kel/core/dbrow.h"
#include "kel/core/dbstm.h"
#include "kel/core/dbsys.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "tav/client/clientapp.h"
#include "tav/client/session.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/value.h"

namespace {

// Information code of the data types a driver takes as parameters.
constexpr int32_t kParamTypesInfo = 9;
// Diagnostics size of SET TRANSACTION.
constexpr int32_t kDiagnosticsSize = 10;

// Host text in a TAV string that is overwritten before it goes: it holds a
// password while it lives.
class CKelSecretText {
 public:
  // The text is converted on construction, so Connect builds these objects inside its client
  // frame, where a raised condition becomes records.
  explicit CKelSecretText(const char* text) { KelHostToUc(text, &mText); }
  ~CKelSecretText() {
    // Writes through a volatile pointer must be carried out, so the compiler cannot drop them as
    // stores to memory that is about to be freed. The cast is needed because Text() gives a
    // read-only pointer; a null one ends the loop at once.
    volatile char16_t* units = const_cast<char16_t*>(mText.Text());
    for (int32_t i = 0; units && i < mText.Length(); ++i) units[i] = 0;
  }
  // Copying is forbidden so that the password stays in the one buffer this object overwrites.
  CKelSecretText(const CKelSecretText&) = delete;
  CKelSecretText& operator=(const CKelSecretText&) = delete;
  const CTavUcStr& Text() const { return mText; }

 private:
  CTavUcStr mText;
};

}  // namespace

// Inside a destructor the virtual call resolves to this class's own Init, which rolls back,
// disconnects and frees.
CKelDbSession::~CKelDbSession() { Init(); }

int CKelDbSession::Init() {
  int result = 1;
  if (mClient) {
    // The order matters: the rollback needs the connection, and the disconnection needs the client
    // object. A failed rollback lowers the answer to 0 but does not stop the steps after it, so
    // the session ends up empty either way.
    if (mOpened) {
      int r = 0;
      // Diagnostics are taken when the call came back normally. After a raised condition the frame
      // has already written the records, and r is forced to 0 so that the step counts as failed.
      if (!KelInClientFrame(this, mClient, [&] { r = mClient->Rollback(); })) r = 0;
      else if (mSys) mSys->TakeClientDiagnostics(mClient, r == 1 ? 1 : 0);
      if (r != 1) result = 0;
    }
    if (mClient->IsConnected()) {
      int r = 0;
      if (!KelInClientFrame(this, mClient, [&] { r = mClient->Disconnect(); })) r = 0;
      else if (mSys) mSys->TakeClientDiagnostics(mClient, r == 1 ? 1 : 0);
      if (r != 1) result = 0;
    }
    // The frame gets no client object here, because the one it could ask for diagnostics is being
    // destroyed.
    KelInClientFrame(this, nullptr, [&] { delete mClient; });
    mClient = nullptr;
  }
  delete mPath;
  mPath = nullptr;
  mOpened = 0;
  mFoldsLower = -1;
  mCount = 0;
  mCursorCount = 0;
  // The same mode that GetTransaction reports until SetTransaction succeeds.
  mIsolation = 4;
  mAccess = 2;
  return result;
}

int CKelDbSession::Compare(CKelObject* other) {
  if (other == this) return 0;
  if (!mPath) return -2;
  return mPath->Compare(other);
}

void CKelDbSession::Dump() {
  KelPrint("\nCKelDbSession::");
  if (mPath) mPath->Dump();
  if (const QdHostFuncs* host = KelHostFuncs(); host && host->printFormatted)
    host->printFormatted("\nmOpened=%d, mCount=%d", static_cast<int>(mOpened), static_cast<int>(mCount));
}

int CKelDbSession::Open(const CKelPath* key) {
  Init();
  if (!key) return 0;
  // Clone is not a const method, hence the cast; the key itself is not changed here. The copy
  // belongs to the session.
  auto* path = static_cast<CKelPath*>(const_cast<CKelPath*>(key)->Clone());
  if (!path) return Init(), 0;
  mPath = path;
  mPath->SetAttr(0);
  // Components 2 to 5 are emptied so that just the environment, component 1, remains.
  // SendCatalogOrSchema later fills component 2 (catalog) and 3 (schema) with what the driver
  // accepted.
  for (int n = 2; n <= 5; ++n) {
    if (mPath->Set(n, "", 1) != 1) return Init(), 0;
  }
  return 1;
}

int CKelDbSession::Connect(const char* user, const char* password) {
  // Testing mClient as well as IsConnected keeps an existing client session from being overwritten
  // and leaked.
  if (IsConnected() || mClient || !mPath || !mPath->Get(1)) return 0;
  CTavClientApp* app = GetDbSys() ? GetDbSys()->App() : nullptr;
  if (!app) return 0;
  std::unique_ptr<CTavClientSession> client;
  if (!KelInClientFrame(this, nullptr, [&] { client.reset(new CTavClientSession(app)); }) || !client) return 0;
  int result = 0;
  const bool finished = KelInClientFrame(this, client.get(), [&] {
    // The three strings live inside the lambda, so the name and password are overwritten as soon
    // as the connect call is over.
    CTavUcStr environment;
    KelHostToUc(mPath->Get(1), &environment);
    const CKelSecretText name(user);
    const CKelSecretText secret(password);
    result = client->Connect(environment, name.Text(), secret.Text());
  });
  // Diagnostics must be read before the client object is destroyed below; they explain the failed
  // connect.
  if (finished && mSys) mSys->TakeClientDiagnostics(client.get(), result == 1 ? 1 : 0);
  if (!finished || result != 1) {
    KelInClientFrame(this, nullptr, [&] { client.reset(); });
    return 0;
  }
  // Ownership passes to the session after success alone, so a non-null mClient means that a
  // connect has succeeded.
  mClient = client.release();
  mFoldsLower = -1;
  return 1;
}

int CKelDbSession::Disconnect() {
  if (!IsConnected()) return 0;
  int result = 0;
  // The result matters just for the answer: the client object is deleted below even when the
  // driver refuses or raises a condition.
  if (KelInClientFrame(this, mClient, [&] { result = mClient->Disconnect(); }) && mSys)
    mSys->TakeClientDiagnostics(mClient, result == 1 ? 1 : 0);
  KelInClientFrame(this, nullptr, [&] { delete mClient; });
  mClient = nullptr;
  mFoldsLower = -1;
  return result == 1 ? 1 : 0;
}

// Callers rely on the three answers: below 0 there is no connection, 0 lets them skip the
// statement, 1 lets them send it.
int CKelDbSession::TestCapability(uint32_t mask) {
  if (!IsConnected()) return -1;
  int has = 0;
  if (!KelInClientFrame(this, mClient, [&] { has = mClient->HasCapability(mask); })) return 0;
  return has ? 1 : 0;
}

int CKelDbSession::SetTransaction(int32_t isolation, int32_t access) {
  const int capable = TestCapability(kKelCapSetTransaction);
  // This test comes first, so a driver without the capability gets 1 even while work is open.
  if (capable == 0) return 1;
  if (capable < 0 || mOpened) return 0;
  int result = 0;
  if (!KelInClientFrame(this, mClient, [&] { result = mClient->SetTransaction(isolation, access, kDiagnosticsSize); }))
    return 0;
  if (mSys) mSys->TakeClientDiagnostics(mClient, result == 1 ? 1 : 0);
  if (result != 1) return 0;
  // The mode is stored after the driver has accepted it, so GetTransaction does not report a
  // refused one.
  mIsolation = isolation;
  mAccess = access;
  return 1;
}

int CKelDbSession::GetTransaction(int32_t* isolation, int32_t* access) const {
  if (isolation) *isolation = mIsolation;
  if (access) *access = mAccess;
  return 1;
}

// Commit and Rollback clear mOpened before they call this, so a failure here leaves the session
// without open work.
int CKelDbSession::EndWork(bool commit) {
  int result = 0;
  const bool finished = KelInClientFrame(this, mClient, [&] { result = commit ? mClient->Commit() : mClient->Rollback(); });
  if (finished && mSys) mSys->TakeClientDiagnostics(mClient, result == 1 ? 1 : 0);
  if (finished && result == 1) return 1;
  if (commit) {
    // The failed work is ended, so the next statement's begin cannot
    // commit any of it.
    int undone = 0;
    if (KelInClientFrame(this, mClient, [&] { undone = mClient->Rollback(); }) && mSys)
      mSys->TakeClientDiagnostics(mClient, undone == 1 ? 1 : 0);
  }
  // A failed commit answers 0 even when the rollback after it succeeded, since the caller's
  // changes are lost.
  return 0;
}

int CKelDbSession::Commit() {
  const int capable = TestCapability(kKelCapTransactions);
  // A driver without transactions has nothing to end: the work is done.
  if (capable == 0) return mOpened = 0, 1;
  if (capable < 0 || !mOpened) return 0;
  // Cleared before sending, so the flag is down even if the driver raises a condition.
  mOpened = 0;
  return EndWork(true);
}

int CKelDbSession::Rollback() {
  const int capable = TestCapability(kKelCapTransactions);
  if (capable == 0) return mOpened = 0, 1;
  if (capable < 0 || !mOpened) return 0;
  mOpened = 0;
  return EndWork(false);
}

int CKelDbSession::MarkTransactionOpen() {
  if (!IsConnected()) return 0;
  mOpened = 1;
  return 1;
}

int CKelDbSession::MarkTransactionClosed() {
  if (!IsConnected()) return 0;
  mOpened = 0;
  return 1;
}

int CKelDbSession::SendCatalogOrSchema(const CKelPath* path, int component) {
  // The component must be present, as a std::string cannot be made from null; SetCatalogSchema
  // tests Get for both components before calling.
  const std::string stored = path->Get(component);
  // A delimited name loses its quotes; a lone quote leaves the empty name
  // (which the client refuses).
  const std::string name = stored[0] != '"' ? stored : stored.size() >= 2 ? stored.substr(1, stored.size() - 2) : "";
  KelTempBuffer copy(this, name.size());
  if (!copy.Get()) return 0;
  CTavUcStr text;
  if (!KelInClientFrame(this, nullptr, [&] {
        std::copy(name.begin(), name.end(), copy.Get());
        KelHostToUc(copy.Get(), &text);
      }))
    return 0;
  int result = 0;
  const bool finished = KelInClientFrame(this, mClient, [&] {
    result = component == 2 ? mClient->SetCatalog(&text) : mClient->SetSchema(&text);
  });
  if (finished && mSys) mSys->TakeClientDiagnostics(mClient, result == 1 ? 1 : 0);
  // A refused SET answers 1 and leaves mPath untouched, so the path keeps naming what the
  // connection really uses.
  if (!finished || result != 1) return 1;
  // A new catalog keeps the schema last set: SET CATALOG does not change
  // the connection's schema.
  const char* schema = component == 2 ? mPath->Get(3) : nullptr;
  // The schema is copied before Set changes the path, because the pointer from Get refers to text
  // held by that path.
  const std::string keep = schema ? schema : "";
  // The path stores the name with its quotes, as given, while the driver received it without them;
  // later comparisons therefore work on the quoted form.
  if (mPath->Set(component, stored.c_str(), 1) != 1) return 0;
  if (!keep.empty() && mPath->Set(3, keep.c_str(), 0) != 1) return 0;
  return 1;
}

int CKelDbSession::SetCatalogSchema(const CKelPath* path, int onlyIfChanged) {
  if (!IsConnected()) return 0;
  if (!path) return 1;
  auto* given = const_cast<CKelPath*>(path);
  // The catalog goes first, so the schema comparison below sees the path as the catalog change
  // left it. A component that is missing from the given path is skipped.
  if (given->Get(2) && TestCapability(kKelCapCatalogs) == 1 &&
      !(onlyIfChanged == 1 && mPath->CompareBy(2, given) == 0)) {
    if (SendCatalogOrSchema(path, 2) != 1) return 0;
  }
  if (given->Get(3) && TestCapability(kKelCapSchemas) == 1 && mPath->CompareBy(3, given) != 0) {
    if (SendCatalogOrSchema(path, 3) != 1) return 0;
  }
  return 1;
}

CKelDbStm* CKelDbSession::NewStatement() {
  if (!IsConnected()) return nullptr;
  std::unique_ptr<CKelDbStm> statement(new CKelDbStm(mSys));
  if (!statement) return PostError(2, 2, nullptr), nullptr;
  // The statement clones the path and keeps no pointer to this session; it finds the session again
  // through the path.
  if (statement->SetPath(mPath) != 1) return nullptr;
  return statement.release();
}

CTavUcStr* CKelDbSession::DriverText() {
  if (!mClient) return nullptr;
  std::unique_ptr<CTavUcStr> text;
  if (!KelInClientFrame(this, mClient, [&] {
        text.reset(new CTavUcStr);
        mClient->DriverName(text.get());
      }))
    return nullptr;
  return text.release();
}

// The bits follow no simple shift of the code: for type 9, subcode 4 gives 0x800 and subcode 3
// gives 0x1000. An answer of 0 means that no mask can contain the type, and callers refuse it.
uint32_t CKelDbSession::TypeBit(int32_t type, int32_t subcode) {
  switch (type) {
    case -1: return 0x1;
    case 1: return 0x2;
    case 2: return 0x4;
    case 3: return 0x8;
    case 4: return 0x10;
    case 5: return 0x20;
    case 6: return 0x40;
    case 7: return 0x80;
    case 8: return 0x100;
    case 9:
      switch (subcode) {
        case 1: return 0x200;
        case 2: return 0x400;
        case 4: return 0x800;
        case 3: return 0x1000;
        case 5: return 0x2000;
        default: return 0;
      }
    case 10:
      // Type 10 has two bits for its thirteen subcodes: 7 gives 0x4000, while 6 and 8 give 0x8000.
      if (subcode == 1 || subcode == 2 || subcode == 7) return 0x4000;
      if ((subcode >= 3 && subcode <= 6) || (subcode >= 8 && subcode <= 13)) return 0x8000;
      return 0;
    case 12: return 0x10000;
    case 14: return 0x20000;
    case 15: return 0x40000;
    default: return 0;
  }
}

int CKelDbSession::ReadParamTypes(uint32_t* mask) {
  if (!IsConnected()) return 0;
  int32_t word = 0;
  int result = 0;
  if (!KelInClientFrame(this, mClient, [&] { result = mClient->GetInfo(kParamTypesInfo, &word); }) || result != 1)
    return 0;
  *mask = static_cast<uint32_t>(word);
  return 1;
}

int CKelDbSession::CanBindType(int32_t type, int32_t subcode) {
  if (!IsConnected()) return 0;
  const uint32_t bit = TypeBit(type, subcode);
  uint32_t mask = 0;
  // A type without a bit is refused before the driver is asked.
  if (!bit || !ReadParamTypes(&mask)) return 0;
  return mask & bit ? 1 : 0;
}

int CKelDbSession::CanBindEach(int32_t n, const std::function<bool(int32_t, int32_t*, int32_t*)>& typeOf) {
  // An empty set answers 0, so a statement builder that gets it does not choose parameters.
  if (!IsConnected() || n < 1) return 0;
  // One request for the mask serves every column.
  uint32_t mask = 0;
  if (!ReadParamTypes(&mask)) return 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t type = 0, subcode = 0;
    if (!typeOf(i, &type, &subcode)) return 0;
    // The subcode counts for types 9 and 10; for other types it is replaced by 0.
    const uint32_t bit = TypeBit(type, type == 9 || type == 10 ? subcode : 0);
    // One unsupported column is enough to refuse the whole set, because the builders use either
    // parameters or literals for a row, not a mixture.
    if (!bit || !(mask & bit)) return 0;
  }
  return 1;
}

int CKelDbSession::CanBindRow(CKelDbRow* row) {
  if (!row) return 0;
  return CanBindEach(row->ColumnCount(), [&](int32_t i, int32_t* type, int32_t* subcode) {
    const CTavValue* v = row->ColumnValue(i);
    if (!v) return false;
    *type = v->TypeCode();
    *subcode = *type == 9 ? v->DatetimeCode() : *type == 10 ? v->IntervalCode() : 0;
    return true;
  });
}

int CKelDbSession::CanBindColumns(CKelList* columns) {
  if (!columns) return 0;
  return CanBindEach(columns->Count(), [&](int32_t i, int32_t* type, int32_t* subcode) {
    CKelObject* entry = columns->At(i);
    // The kind is checked before the static cast, which would not notice an entry of another
    // class.
    if (!entry || !entry->IsKindOf(kKelColDsc)) return false;
    auto* dsc = static_cast<CKelColDsc*>(entry);
    *type = dsc->GetType();
    *subcode = dsc->GetDType();
    return true;
  });
}
