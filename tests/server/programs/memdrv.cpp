// Test driver program on the library's server main whose connections are
// in-memory connections holding one table T of five columns, served by the
// library's SQL engine (statement texts reach the library statement as sent).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tav/foundation/conditions.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/hooks.h"
#include "tav/protocol/server/srvmain.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tests/support/memdriver.h"

// Table T: A INTEGER (1..N), B INTEGER ((7 * A) mod 1000), C CHARACTER(10)
// ("R" and A in six digits, blank padded), D DOUBLE PRECISION (A / 2, exact
// in binary), E DATE (year 2000 + (A - 1) / 336, month and day cycling
// through 12 and 28). N comes from TAV_MEMDRV_ROWS (1..1000000), else 1000.
// Clients compute the expected row k with the same rules.
//
// With TAV_MEMDRV_FACTORY=1 the driver declares statement mode 3 (texts
// reach the connection reprinted through its node factory) and keeps the
// skeleton's CreateNodeFactory and statements: the test of the default
// factory.

namespace {

// Profile 1,2,0,0,2: the session answers for the connection and statement
// texts are handed on unchanged.
constexpr const char* kMemIdent = "TAV-120020000-MEMD-0001-SQL2-In-memory test driver";
// Profile 1,1,0,0,3: the connection answers GetInfo itself and statement
// texts are reprinted through the connection's node factory.
constexpr const char* kFactoryIdent = "TAV-110030000-MEMD-0002-SQL2-In-memory factory test driver";

bool FactoryMode() {
  const char* text = getenv("TAV_MEMDRV_FACTORY");
  return text && strcmp(text, "1") == 0;
}

constexpr int32_t kDefaultRows = 1000;
constexpr int32_t kMaxRows = 1000000;

int32_t RowCount() {
  const char* text = getenv("TAV_MEMDRV_ROWS");
  if (!text || !*text) return kDefaultRows;
  int64_t n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return kDefaultRows;
    n = n * 10 + (*p - '0');
    if (n > kMaxRows) return kDefaultRows;
  }
  return n >= 1 ? static_cast<int32_t>(n) : kDefaultRows;
}

// "R" followed by `a` in six digits (a below 10^6).
std::string RowLabel(int32_t a) {
  const std::string digits = std::to_string(a);
  std::string label(1, 'R');
  if (digits.size() < 6) label.append(6 - digits.size(), '0');
  label += digits;
  return label;
}

void FillTable(CTavMemDbms& dbms, int32_t rows) {
  TavMemTableData& t = dbms.CreateTable("T");
  t.AddColumn("A", CTavInteger());
  t.AddColumn("B", CTavInteger());
  t.AddColumn("C", CTavChar(10));
  t.AddColumn("D", CTavDouble());
  t.AddColumn("E", CTavDate());
  for (int32_t a = 1; a <= rows; ++a) {
    CTavInteger va;
    va.SetLong(a);
    CTavInteger vb;
    vb.SetLong((7 * a) % 1000);
    CTavChar vc(10);
    const std::string label = RowLabel(a);
    vc.SetText(label.c_str(), static_cast<int32_t>(label.size()));
    CTavDouble vd;
    vd.SetDouble(a / 2.0);
    CTavDate ve;
    const int32_t i = a - 1;
    ve.SetDate(static_cast<uint16_t>(2000 + i / 336), static_cast<uint16_t>(1 + (i / 28) % 12),
               static_cast<uint16_t>(1 + i % 28));
    t.AddRow({&va, &vb, &vc, &vd, &ve});
  }
}

class MemBenchModule : public CTavMemModule {
 public:
  int GetIdent(CTavUcStr* ident) override {
    if (!ident) return TavRaise(kTavErrNullArgument);
    *ident = FactoryMode() ? kFactoryIdent : kMemIdent;
    return 1;
  }
  int Connect(CTavDbms** connection, const CTavUcStr*, const CTavUcStr*, const CTavUcStr*) override {
    if (!connection) return TavRaise(kTavErrNullArgument);
    *connection = nullptr;
    // Ours until filled: a failure while filling deletes it here.
    std::unique_ptr<CTavMemDbms> dbms(new CTavMemDbms());
    FillTable(*dbms, RowCount());
    *connection = dbms.release();
    return 1;
  }
};

}  // namespace

CTavDrvModule* TavCreateDriverModule() { return new MemBenchModule; }

int TavDriverStartup() { return 1; }

void TavDriverShutdown() {}

int main(int argc, char** argv) { return TavServerMain(argc, argv); }
