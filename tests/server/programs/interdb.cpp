// Test driver program for reading tables of other environments: in-memory
// connections (the library's SQL engine over the in-memory test driver)
// holding a table T and a table LOGIN that lists the logins this process
// has accepted, without their passwords.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tav/foundation/conditions.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/hooks.h"
#include "tav/protocol/server/srvmain.h"
#include "tav/values/char.h"
#include "tav/values/integer.h"
#include "tests/support/memdriver.h"

// Table T: A INTEGER (1..N), B INTEGER (10 * A, NULL when A is a multiple
// of 5), C CHARACTER(8) ("R" and A in four digits). N comes from
// TAV_INTERDB_ROWS (1..100000), else 20.
// Table LOGIN, as it stood when the connection was made: one row per
// earlier connect of this process in order: N INTEGER (1..), U
// CHARACTER(20) the user, P CHARACTER(5) "none" for an empty password,
// "pw" when it was "pw", else "other".

namespace {

// Profile 1,2,0,0,2: the session answers for the connection and statement
// texts reach the library statement as sent.
constexpr const char* kIdent = "TAV-120020000-IDBD-0001-SQL2-Inter-database test driver";

struct Login {
  std::string mUser;
  std::string mPassword;  // the class of password seen: "none", "pw", "other"
};

std::mutex gLoginLock;
std::vector<Login> gLogins;

int32_t RowCount() {
  const char* text = getenv("TAV_INTERDB_ROWS");
  if (!text || !*text) return 20;
  int64_t n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 20;
    n = n * 10 + (*p - '0');
    if (n > 100000) return 20;
  }
  return n >= 1 ? static_cast<int32_t>(n) : 20;
}

std::string Narrow(const CTavUcStr* s) {
  std::string out;
  if (!s) return out;
  for (int32_t i = 0; i < s->Length(); ++i) {
    const char16_t c = s->Text()[i];
    out += c < 128 ? static_cast<char>(c) : '?';
  }
  return out;
}

void FillTables(CTavMemDbms& dbms, int32_t rows, const std::vector<Login>& logins) {
  TavMemTableData& t = dbms.CreateTable("T");
  t.AddColumn("A", CTavInteger());
  t.AddColumn("B", CTavInteger());
  t.AddColumn("C", CTavChar(8));
  for (int32_t a = 1; a <= rows; ++a) {
    CTavInteger va;
    va.SetLong(a);
    CTavInteger vb;
    vb.SetLong(10 * a);
    CTavChar vc(8);
    std::string label = std::to_string(a);
    label.insert(0, label.size() < 4 ? 4 - label.size() : 0, '0');
    label.insert(0, 1, 'R');
    vc.SetText(label.c_str(), static_cast<int32_t>(label.size()));
    t.AddRow({&va, a % 5 == 0 ? nullptr : &vb, &vc});
  }
  TavMemTableData& l = dbms.CreateTable("LOGIN");
  l.AddColumn("N", CTavInteger());
  l.AddColumn("U", CTavChar(20));
  l.AddColumn("P", CTavChar(5));
  int32_t n = 0;
  for (const Login& login : logins) {
    CTavInteger vn;
    vn.SetLong(++n);
    CTavChar vu(20);
    vu.SetText(login.mUser.c_str(), static_cast<int32_t>(login.mUser.size()));
    CTavChar vp(5);
    vp.SetText(login.mPassword.c_str(), static_cast<int32_t>(login.mPassword.size()));
    l.AddRow({&vn, &vu, &vp});
  }
}

class InterDbModule : public CTavMemModule {
 public:
  int GetIdent(CTavUcStr* ident) override {
    if (!ident) return TavRaise(kTavErrNullArgument);
    *ident = kIdent;
    return 1;
  }
  int Connect(CTavDbms** connection, const CTavUcStr*, const CTavUcStr* user,
              const CTavUcStr* password) override {
    if (!connection) return TavRaise(kTavErrNullArgument);
    *connection = nullptr;
    std::vector<Login> before;
    {
      std::lock_guard<std::mutex> hold(gLoginLock);
      before = gLogins;
      const std::string secret = Narrow(password);
      gLogins.push_back({Narrow(user), secret.empty() ? "none" : secret == "pw" ? "pw" : "other"});
    }
    std::unique_ptr<CTavMemDbms> dbms(new CTavMemDbms());
    FillTables(*dbms, RowCount(), before);
    *connection = dbms.release();
    return 1;
  }
};

}  // namespace

CTavDrvModule* TavCreateDriverModule() { return new InterDbModule; }

int TavDriverStartup() { return 1; }

void TavDriverShutdown() {}

int main(int argc, char** argv) { return TavServerMain(argc, argv); }
