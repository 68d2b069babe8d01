// Test driver program on the library's server main that keeps transactions:
// its connections are in-memory connections (one table T: A INTEGER, B
// CHARACTER(10), rows (1,'one'), (2,'two'), (3,'three')) whose capability
// word, log and refusals come from the environment's own TAV.INI section:
//
//   Capabilities=<word>   the connection's capability word (decimal or 0x hex;
//                         default 0x600000: transactions, SET TRANSACTION)
//   Log=<file>            every statement text sent at once is appended as one
//                         line "<environment>: <text>", and every refused
//                         COMMIT or ROLLBACK as "<environment>: refused <what>"
//   Refuse=<words>        COMMIT and/or ROLLBACK: the connection refuses them
//                         (the transaction stays active in the driver)
//   ParamTypes=<mask>     the answer to information code 9, the data types the
//                         connection takes as parameters (default: all)
//   Schemata=<names>      rows of CAT.INFORMATION_SCHEMA.SCHEMATA (SCHEMA_NAME),
//                         names separated by "|"
//   Tables=<entries>      rows of CAT.INFORMATION_SCHEMA.TABLES (TABLE_SCHEMA,
//                         TABLE_NAME), "schema/table" separated by "|"
//   Seed=<tables>         more tables beside T, separated by "|", each
//                         "NAME(COL TYPE, ...): v, ...; v, ..." with the types
//                         INTEGER and CHARACTER(n); a value "-" is NULL
//   User=<name>           with Password=<text>: the only credentials a connect
//                         is accepted with (else 28000); neither is logged
//
// Statement texts reach the library's statement as sent, so COMMIT WORK and
// ROLLBACK WORK end the library session's transaction through Commit and
// Rollback here. A rollback gives table T back the rows of the last commit
// (or of the start).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/conditions.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/hooks.h"
#include "tav/protocol/server/srvmain.h"
#include "tav/values/char.h"
#include "tav/values/integer.h"
#include "tests/support/memdriver.h"

namespace {

// Profile 1,1,0,0,2: the connection answers GetInfo itself (so that its
// parameter types are its own) and statement texts are handed on unchanged.
constexpr const char* kTxIdent = "TAV-110020000-TXD-0001-SQL2-Transaction test driver";
constexpr uint32_t kDefaultCapabilities = 0x600000;
// What a refused COMMIT or ROLLBACK raises: invalid transaction termination.
constexpr uint32_t kRefused = 0x2D00;
// What a connect with other credentials raises: invalid authorization
// specification.
constexpr uint32_t kBadAuthorization = 0x2800;

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (!text.empty() && from <= text.size()) {
    const size_t to = text.find(at, from);
    parts.push_back(text.substr(from, to == std::string::npos ? std::string::npos : to - from));
    if (to == std::string::npos) break;
    from = to + 1;
  }
  return parts;
}

std::string Narrow(const CTavUcStr& text) {
  std::string out;
  for (int32_t i = 0; i < text.Length(); ++i) {
    const char16_t u = text.Text()[i];
    out += u < 0x80 ? static_cast<char>(u) : '?';
  }
  return out;
}

std::string Setting(const CTavUcStr& environment, const char* key) {
  CTavIniFile ini;
  CTavUcStr value;
  if (!ini.GetValue(environment, CTavUcStr(key), &value)) return std::string();
  return Narrow(value);
}

class TxDbms : public CTavMemDbms {
 public:
  explicit TxDbms(const CTavUcStr& environment) : mEnvironment(Narrow(environment)) {
    const std::string word = Setting(environment, "Capabilities");
    SetCapabilities(word.empty() ? kDefaultCapabilities : static_cast<uint32_t>(strtoul(word.c_str(), nullptr, 0)));
    mLog = Setting(environment, "Log");
    const std::string refuse = Setting(environment, "Refuse");
    mRefuseCommit = refuse.find("COMMIT") != std::string::npos;
    mRefuseRollback = refuse.find("ROLLBACK") != std::string::npos;
    const std::string types = Setting(environment, "ParamTypes");
    mParamTypes = types.empty() ? -1 : static_cast<int32_t>(strtoul(types.c_str(), nullptr, 0));
    Catalogue(environment);
    Seed(Setting(environment, "Seed"));
    TavMemTableData& t = CreateTable("T");
    t.AddColumn("A", CTavInteger());
    t.AddColumn("B", CTavChar(10));
    const char* names[] = {"one", "two", "three"};
    for (int32_t a = 1; a <= 3; ++a) {
      CTavInteger va;
      va.SetLong(a);
      CTavChar vb(10);
      vb.SetText(names[a - 1], static_cast<int32_t>(std::string(names[a - 1]).size()));
      t.AddRow({&va, &vb});
    }
    KeepCommitted();
  }

  int GetInfo(int32_t code, int32_t* value) override {
    if (!value) return TavRaise(kTavErrNullArgument);
    if (code == kTavInfoTransactionActive) {
      *value = Session() ? Session()->TransactionActive() : 0;
      return 1;
    }
    if (code == kTavInfoParamTypes) {
      *value = mParamTypes;
      return 1;
    }
    return CTavMemDbms::GetInfo(code, value);
  }
  int ExecuteImmediate(const CTavUcStr* text) override {
    if (text) Write(Narrow(*text));
    return CTavMemDbms::ExecuteImmediate(text);
  }
  int Commit() override {
    if (mRefuseCommit) {
      Write("refused COMMIT");
      return TavRaise(kRefused);
    }
    const int committed = CTavMemDbms::Commit();
    if (committed == 1) KeepCommitted();
    return committed;
  }
  int Rollback() override {
    if (mRefuseRollback) {
      Write("refused ROLLBACK");
      return TavRaise(kRefused);
    }
    const int rolledBack = CTavMemDbms::Rollback();
    if (rolledBack == 1) RestoreCommitted();
    return rolledBack;
  }

 private:
  // T's live rows, copied.
  void KeepCommitted() {
    mCommitted.clear();
    TavMemTableData* t = FindTable("T");
    for (int32_t r = 0; t && r < t->StoredRowCount(); ++r) {
      if (t->IsDeleted(r)) continue;
      std::vector<std::unique_ptr<CTavValue>> row;
      for (int32_t c = 0; c < t->ColumnCount(); ++c) row.emplace_back(t->At(r, c)->Clone());
      mCommitted.push_back(std::move(row));
    }
  }
  // T's live rows replaced by the copies.
  void RestoreCommitted() {
    TavMemTableData* t = FindTable("T");
    if (!t) return;
    for (int32_t r = 0; r < t->StoredRowCount(); ++r)
      if (!t->IsDeleted(r)) t->DeleteRow(r);
    for (const auto& row : mCommitted) {
      std::vector<const CTavValue*> values;
      for (const auto& v : row) values.push_back(v.get());
      t->AddRow(values);
    }
  }

  // The INFORMATION_SCHEMA tables of catalog CAT from the section.
  void Catalogue(const CTavUcStr& environment) {
    auto text = [](const std::string& t) {
      CTavChar v(128);
      v.SetVarying();
      v.SetText(t.c_str(), static_cast<int32_t>(t.size()));
      return v;
    };
    TavMemTableData& schemata = CreateTable("SCHEMATA", "CAT", "INFORMATION_SCHEMA");
    schemata.AddColumn("SCHEMA_NAME", text(""));
    for (const std::string& name : Split(Setting(environment, "Schemata"), '|')) {
      CTavChar v = text(name);
      schemata.AddRow({&v});
    }
    TavMemTableData& tables = CreateTable("TABLES", "CAT", "INFORMATION_SCHEMA");
    tables.AddColumn("TABLE_SCHEMA", text(""));
    tables.AddColumn("TABLE_NAME", text(""));
    for (const std::string& entry : Split(Setting(environment, "Tables"), '|')) {
      const size_t slash = entry.find('/');
      if (slash == std::string::npos) continue;
      CTavChar schema = text(entry.substr(0, slash));
      CTavChar name = text(entry.substr(slash + 1));
      tables.AddRow({&schema, &name});
    }
  }

  void Write(const std::string& line) {
    if (mLog.empty()) return;
    if (FILE* f = fopen(mLog.c_str(), "a")) {
      fprintf(f, "%s: %s\n", mEnvironment.c_str(), line.c_str());
      fclose(f);
    }
  }

  // The tables of the Seed key; an entry that does not read is left out.
  void Seed(const std::string& text) {
    for (const std::string& entry : Split(text, '|')) {
      const size_t open = entry.find('('), close = entry.find("):");
      if (open == std::string::npos || close == std::string::npos || close < open) continue;
      const std::string name = Trim(entry.substr(0, open));
      std::vector<int32_t> widths;  // 0: INTEGER
      std::vector<std::string> names;
      for (const std::string& column : Split(entry.substr(open + 1, close - open - 1), ',')) {
        const std::string c = Trim(column);
        const size_t blank = c.find(' ');
        if (blank == std::string::npos) return;
        const std::string type = Trim(c.substr(blank + 1));
        names.push_back(c.substr(0, blank));
        if (type == "INTEGER") widths.push_back(0);
        else if (type.rfind("CHARACTER(", 0) == 0 && type.back() == ')')
          widths.push_back(static_cast<int32_t>(strtol(type.c_str() + 10, nullptr, 10)));
        else return;
      }
      TavMemTableData& t = CreateTable(name.c_str());
      for (size_t i = 0; i < names.size(); ++i) {
        if (widths[i] == 0) t.AddColumn(names[i].c_str(), CTavInteger());
        else t.AddColumn(names[i].c_str(), CTavChar(widths[i]));
      }
      for (const std::string& row : Split(entry.substr(close + 2), ';')) {
        const std::vector<std::string> values = Split(row, ',');
        if (Trim(row).empty() || values.size() != names.size()) continue;
        std::vector<std::unique_ptr<CTavValue>> owned;
        std::vector<const CTavValue*> pointers;
        for (size_t i = 0; i < values.size(); ++i) {
          const std::string v = Trim(values[i]);
          if (widths[i] == 0) {
            auto n = std::make_unique<CTavInteger>();
            if (v != "-") n->SetLong(static_cast<int32_t>(strtol(v.c_str(), nullptr, 10)));
            owned.push_back(std::move(n));
          } else {
            auto c = std::make_unique<CTavChar>(widths[i]);
            if (v != "-") c->SetText(v.c_str(), static_cast<int32_t>(v.size()));
            owned.push_back(std::move(c));
          }
          pointers.push_back(owned.back().get());
        }
        t.AddRow(pointers);
      }
    }
  }

  std::string mEnvironment;
  std::string mLog;
  bool mRefuseCommit = false;
  bool mRefuseRollback = false;
  int32_t mParamTypes = -1;
  std::vector<std::vector<std::unique_ptr<CTavValue>>> mCommitted;
};

class TxModule : public CTavMemModule {
 public:
  int GetIdent(CTavUcStr* ident) override {
    if (!ident) return TavRaise(kTavErrNullArgument);
    *ident = kTxIdent;
    return 1;
  }
  int Connect(CTavDbms** connection, const CTavUcStr* environment, const CTavUcStr* user,
              const CTavUcStr* password) override {
    if (!connection || !environment) return TavRaise(kTavErrNullArgument);
    const std::string wantUser = Setting(*environment, "User");
    if (!wantUser.empty()) {
      const bool accepted = user && password && Narrow(*user) == wantUser &&
                            Narrow(*password) == Setting(*environment, "Password");
      if (!accepted) return TavRaise(kBadAuthorization);
    }
    *connection = new TxDbms(*environment);
    return 1;
  }
};

}  // namespace

CTavDrvModule* TavCreateDriverModule() { return new TxModule; }

int TavDriverStartup() { return 1; }

void TavDriverShutdown() {}

int main(int argc, char** argv) { return TavServerMain(argc, argv); }
