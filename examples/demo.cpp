// The TAV demo, the first program to read: a small parts list kept in
// FoxPro tables in a temporary directory, served by the driver program
// tavfxp and used only through the TAV client interface; then the same
// steps on Paradox tables, served by tavpdx and its companion tavpdx16. It
// prints every SQL text it runs and what came back, and exits 0 only when
// every step gave the result it expects.
#include <stdlib.h>  // mkdtemp, setenv

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "tav/client/clientapp.h"
#include "tav/client/cursor.h"
#include "tav/client/session.h"
#include "tav/client/stmt.h"
#include "tav/client/varbind.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/libstart.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/value.h"

// examples/CMakeLists.txt tells where this build put the driver program
// and the library's data files (message files, character sets, collations).
#if !defined(TAV_DEMO_FOX_PROGRAM) || !defined(TAV_DEMO_DATA_DIR)
#error "TAV_DEMO_FOX_PROGRAM and TAV_DEMO_DATA_DIR come from examples/CMakeLists.txt"
#endif

namespace {

// ---------------------------------------------------------------------------
// The settings: TAV.INI
//
// The library finds TAV.INI through the environment variable TAV (a list of
// directories). The demo writes this file into its temporary directory and
// points TAV there; the driver program it starts inherits the variable and
// reads the same file. @DATA@, @CATALOG@ and @DRIVER@ are filled in below.
constexpr const char kIniTemplate[] = R"(; TAV.INI of the TAV demo
[TAV]
Debug=No
; where the message files, character sets and collations are found
Path=@DATA@

[Character Sets]
cp1252=cs-cp1252.xmx

[Collations]
FOX_MACHINE_cp1252=co-FOX_MACHINE_cp1252.xmx
FOX_NOCASE_cp1252=co-FOX_NOCASE_cp1252.xmx
PDX_ASCII_cp1252=co-PDX_ASCII_cp1252.xmx

; The environment the demo connects to, served by the FoxPro driver. The
; catalog DEMO is a directory, its schema SHOP the subdirectory "shop"; a
; session starts in DEMO.SHOP and the tables' texts are in cp1252.
[Demo]
Driver=FoxDriver
DEMO=@CATALOG@
DEMO.SHOP=shop
CATALOG=DEMO
SCHEMA=SHOP
NAMES=cp1252

; The code-page byte a FoxPro table header carries for each character set.
[FOXPRO CODEPAGE NUMBERS]
cp1252=3

[FoxDriver]
Path=@DRIVER@

; The same catalog layout in Paradox tables, served by the Paradox driver
; (which starts its companion tavpdx16 from its own directory).
[PdxDemo]
Driver=PdxDriver
DEMO=@PDXCATALOG@
DEMO.SHOP=shop
CATALOG=DEMO
SCHEMA=SHOP
NAMES=cp1252

[PdxDriver]
Path=@PDXDRIVER@
)";

std::string Replaced(std::string text, const std::string& name, const std::string& value) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
    text.replace(at, name.size(), value);
  return text;
}

// The temporary directory of the demo (TAV.INI and the catalog), removed
// with everything in it when the demo ends, however it ends.
class DemoDirectory {
 public:
  DemoDirectory() {
    char pattern[] = "/tmp/tavdemo-XXXXXX";
    if (mkdtemp(pattern)) mPath = pattern;
  }
  ~DemoDirectory() {
    std::error_code ignored;
    if (!mPath.empty()) std::filesystem::remove_all(mPath, ignored);
  }
  DemoDirectory(const DemoDirectory&) = delete;
  DemoDirectory& operator=(const DemoDirectory&) = delete;

  // Empty when the directory could not be made.
  const std::string& Path() const { return mPath; }

 private:
  std::string mPath;
};

#ifdef TAV_DEMO_PDX_PROGRAM
constexpr const char* kPdxProgram = TAV_DEMO_PDX_PROGRAM;
#else
constexpr const char* kPdxProgram = nullptr;  // pxlib was not found: no Paradox part
#endif

// Writes TAV.INI and the schema directories into `dir`: true on success.
bool WriteSettings(const std::string& dir) {
  const std::string catalog = dir + "/catalog";
  // A catalog is an absolute path ending in "/" for the Paradox driver.
  const std::string pdxCatalog = dir + "/pdx/";
  std::error_code error;
  std::filesystem::create_directories(catalog + "/shop", error);
  if (!error) std::filesystem::create_directories(pdxCatalog + "shop", error);
  if (error) return false;
  std::string ini = Replaced(kIniTemplate, "@DATA@", TAV_DEMO_DATA_DIR);
  ini = Replaced(ini, "@CATALOG@", catalog);
  ini = Replaced(ini, "@DRIVER@", TAV_DEMO_FOX_PROGRAM);
  ini = Replaced(ini, "@PDXCATALOG@", pdxCatalog);
  ini = Replaced(ini, "@PDXDRIVER@", kPdxProgram ? kPdxProgram : "");
  std::ofstream file(dir + "/TAV.INI");
  file << ini;
  file.close();
  return bool(file);
}

// ---------------------------------------------------------------------------
// Texts: the library's strings are UTF-16 (CTavUcStr); the terminal's UTF-8.

CTavUcStr Wide(const std::string& utf8) {
  const int32_t length = int32_t(utf8.size());
  std::u16string units(size_t(TavUtf8UcLength(utf8.data(), length)), u'\0');
  TavUtf8ToUc(units.data(), int32_t(units.size()), utf8.data(), length);
  CTavUcStr out;
  out.Assign(units.data(), int32_t(units.size()));
  return out;
}

std::string Utf8(const CTavUcStr& text) {
  std::string out(size_t(TavUcUtf8Length(text.Text(), text.Length())), '\0');
  TavUcToUtf8(out.data(), int32_t(out.size()), text.Text(), text.Length());
  return out;
}

// Characters shown on the terminal (UTF-8 continuation bytes not counted).
size_t Width(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

std::string Number(double d) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, d).ptr);
}

// Copies `text` into a CHAR(n) program variable, padded with blanks.
void SetField(char* field, size_t size, const char* text) {
  const size_t n = std::min(size, strlen(text));
  memcpy(field, text, n);
  memset(field + n, ' ', size - n);
}

// ---------------------------------------------------------------------------
// Output: SQL texts, result tables, conditions.

void ShowSql(const std::string& sql) { std::printf("\nSQL> %s\n", sql.c_str()); }

void ShowNote(const char* note) { std::printf("\n-- %s\n", note); }

// A result as the terminal shows it: column names, then the rows, texts
// left-aligned and everything else right-aligned.
struct ResultTable {
  std::vector<std::string> mNames;
  std::vector<bool> mRightAligned;
  std::vector<std::vector<std::string>> mRows;

  void Print() const {
    std::vector<size_t> widths;
    for (const std::string& name : mNames) widths.push_back(Width(name));
    for (const auto& row : mRows)
      for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
    auto line = [&](const std::vector<std::string>& cells) {
      std::string out = "  ";
      for (size_t i = 0; i < cells.size(); ++i) {
        const std::string pad(widths[i] - Width(cells[i]), ' ');
        out += i ? " | " : "";
        out += mRightAligned[i] ? pad + cells[i] : cells[i] + pad;
      }
      while (!out.empty() && out.back() == ' ') out.pop_back();
      std::printf("%s\n", out.c_str());
    };
    line(mNames);
    std::string rule = "  ";
    for (size_t i = 0; i < widths.size(); ++i) rule += (i ? "-+-" : "") + std::string(widths[i], '-');
    std::printf("%s\n", rule.c_str());
    for (const auto& row : mRows) line(row);
    std::printf("  (%zu row%s)\n", mRows.size(), mRows.size() == 1 ? "" : "s");
  }

  // The cell of the row whose first column is `key`; empty when none.
  std::string Cell(const std::string& key, size_t column) const {
    for (const auto& row : mRows)
      if (!row.empty() && row[0] == key && column < row.size()) return row[column];
    return "";
  }
};

// Every condition `object` holds, most recent first: SQLSTATE, the
// condition's number and its message.
void ShowConditions(CTavClientObj& object) {
  const int32_t n = object.ConditionCount();
  for (int32_t i = 0; i < n; ++i) {
    const char* state = object.ConditionSqlState(i);
    const CTavUcStr* message = object.ConditionMessage(i);
    std::printf("  SQLSTATE %s, condition %d: %s\n", state ? state : "?????", int(object.ConditionCode(i)),
                message ? Utf8(*message).c_str() : "(no message)");
  }
}

// Reports an unexpected failure of `what`; answers false.
bool Failed(const char* what, CTavClientObj& object) {
  std::printf("  FAILED: %s\n", what);
  ShowConditions(object);
  return false;
}

bool Unexpected(const std::string& what) {
  std::printf("  FAILED: %s\n", what.c_str());
  return false;
}

// ---------------------------------------------------------------------------
// The demo's connection and the statements it sends.

class DemoSession {
 public:
  // The client application, then a session on `environment`: the client
  // starts its driver program, which opens the catalog of TAV.INI.
  bool Connect(const char* environment) {
    if (mApp.Init() != 1) return Failed("CTavClientApp::Init", mApp);
    mSession = std::make_unique<CTavClientSession>(&mApp);
    if (mSession->Connect(Wide(environment), Wide(""), Wide("")) != 1)
      return Failed((std::string("Connect to ") + environment).c_str(), *mSession);
    CTavUcStr driver;
    mSession->DriverDescription(&driver);
    std::printf("Connected to environment %s: %s\n", environment, Utf8(driver).c_str());
    return true;
  }

  // Commits when the driver keeps transactions, disconnects, ends the
  // application.
  bool Disconnect() {
    if (mSession->HasCapability(kTavCapTransactions) && mSession->Commit() != 1)
      return Failed("COMMIT", *mSession);
    if (mSession->Disconnect() != 1) return Failed("Disconnect", *mSession);
    mSession.reset();
    if (mApp.Term() != 1) return Failed("CTavClientApp::Term", mApp);
    std::printf("\nDisconnected.\n");
    return true;
  }

  // A statement without result rows, executed at once.
  bool Execute(const std::string& sql) {
    ShowSql(sql);
    CTavSqlStmt statement;
    if (statement.ExecuteImmediate(mSession.get(), Wide(sql)) != 1) return Failed("the statement", statement);
    std::printf("  ok\n");
    return true;
  }

  // A statement that must fail with condition `expected`.
  bool ExecuteExpectingCondition(const std::string& sql, TavConditionCode expected) {
    ShowSql(sql);
    CTavSqlStmt statement;
    if (statement.ExecuteImmediate(mSession.get(), Wide(sql)) == 1)
      return Unexpected("the statement succeeded; condition " + std::to_string(expected) + " was expected");
    for (int32_t i = 0; i < statement.ConditionCount(); ++i) {
      if (statement.ConditionCode(i) == int32_t(expected)) {
        std::printf("  refused, as expected:\n");
        ShowConditions(statement);
        return true;
      }
    }
    return Failed("the statement failed, but not with the expected condition", statement);
  }

  // A query read through a cursor and shown as a table; it must deliver
  // `expectedRows` rows. The result lands in *result when given.
  bool Query(const std::string& sql, size_t expectedRows, ResultTable* result = nullptr) {
    ShowSql(sql);
    CTavSqlStmt statement;
    if (statement.Prepare(mSession.get(), Wide(sql)) != 1) return Failed("Prepare", statement);
    CTavClientCursor cursor;
    if (cursor.Declare(&statement, NextCursorName(), 0, 0) != 1) return Failed("Declare", cursor);
    if (cursor.Open() != 1) return Failed("Open", cursor);
    ResultTable table;
    for (int32_t i = 0; i < statement.ColumnCount(); ++i) {
      CTavColDsc* column = statement.ColumnDesc(i);
      table.mNames.push_back(column ? Utf8(column->Name().Name()) : "?");
      table.mRightAligned.push_back(column && !dynamic_cast<const CTavChar*>(column->Type()));
    }
    for (;;) {
      if (cursor.FetchNext() != 1) {
        if (AtEnd(cursor)) break;
        return Failed("Fetch", cursor);
      }
      std::unique_ptr<CTavColDscList> row(cursor.CurrentRowColumns());
      if (!row) return Failed("CurrentRowColumns", cursor);
      if (row->Count() != int32_t(table.mNames.size())) return Unexpected("a row of another width than the result");
      std::vector<std::string> cells;
      for (int32_t i = 0; i < row->Count(); ++i) cells.push_back(Display(row->At(i).Type()));
      table.mRows.push_back(std::move(cells));
    }
    if (cursor.Close() != 1) return Failed("Close", cursor);
    table.Print();
    if (table.mRows.size() != expectedRows)
      return Unexpected(std::to_string(expectedRows) + " rows were expected");
    if (result) *result = std::move(table);
    return true;
  }

  // One prepared INSERT whose five dynamic parameters are bound to program
  // variables; each execution reads the variables again.
  bool InsertParts() {
    struct Part {
      const char* mPartNo;
      const char* mName;
      double mPrice;
      int32_t mQty;
      const char* mSupplier;
    };
    static const Part kParts[] = {
        {"B-1001", "bolt M6 x 20", 0.25, 500, "ACME"},  {"B-1002", "bolt M8 x 30", 0.4, 320, "ACME"},
        {"N-2001", "nut M6", 0.05, 1200, "ACME"},       {"W-3001", "washer 6 mm", 0.02, 2000, "NORD"},
        {"S-4001", "wood screw 4 x 40", 0.08, 750, "NORD"}, {"H-5001", "hinge 60 mm", 2.75, 40, "FIXX"},
    };
    const std::string sql = "INSERT INTO PARTS (PARTNO, NAME, PRICE, QTY, SUPPLIER) VALUES (?, ?, ?, ?, ?)";
    ShowSql(sql);
    CTavSqlStmt insert;
    if (insert.Prepare(mSession.get(), Wide(sql)) != 1) return Failed("Prepare", insert);
    if (insert.ParamCount() != 5) return Unexpected("5 dynamic parameters were expected");

    // CHAR(n) variables are exactly n bytes, blank-padded, no terminator.
    char partNo[6];
    char name[20];
    double price = 0;
    int32_t qty = 0;
    char supplier[4];
    if (insert.BindParamVar(0, partNo, nullptr, sizeof partNo, kTavAppText) != 1 ||
        insert.BindParamVar(1, name, nullptr, sizeof name, kTavAppText) != 1 ||
        insert.BindParamVar(2, &price, nullptr, sizeof price, kTavAppDouble) != 1 ||
        insert.BindParamVar(3, &qty, nullptr, sizeof qty, kTavAppLong) != 1 ||
        insert.BindParamVar(4, supplier, nullptr, sizeof supplier, kTavAppText) != 1)
      return Failed("BindParamVar", insert);

    ResultTable executed{{"PARTNO", "NAME", "PRICE", "QTY", "SUPPLIER"}, {false, false, true, true, false}, {}};
    for (const Part& part : kParts) {
      SetField(partNo, sizeof partNo, part.mPartNo);
      SetField(name, sizeof name, part.mName);
      price = part.mPrice;
      qty = part.mQty;
      SetField(supplier, sizeof supplier, part.mSupplier);
      if (insert.Execute() != 1) return Failed("Execute", insert);
      executed.mRows.push_back({part.mPartNo, part.mName, Number(part.mPrice), std::to_string(part.mQty),
                                part.mSupplier});
    }
    std::printf("  executed once for each row of bound values:\n");
    executed.Print();
    if (insert.Free() != 1) return Failed("Free", insert);
    return true;
  }

  // Walks the rows of `sql` (a query FOR UPDATE OF QTY) through a cursor
  // and adds `amount` to each row's QTY with a positioned UPDATE of the
  // current row. Answers false on failure or when not `expectedRows` rows
  // were updated.
  bool Restock(const std::string& sql, int32_t amount, int32_t expectedRows) {
    ShowSql(sql);
    CTavSqlStmt query;
    if (query.Prepare(mSession.get(), Wide(sql)) != 1) return Failed("Prepare", query);
    CTavClientCursor cursor;
    const CTavIdent cursorName("RESTOCK");
    if (cursor.Declare(&query, cursorName, 0, 0) != 1) return Failed("Declare", cursor);
    if (cursor.Open() != 1) return Failed("Open", cursor);
    int32_t updated = 0;
    for (;;) {
      if (cursor.FetchNext() != 1) {
        if (AtEnd(cursor)) break;
        return Failed("Fetch", cursor);
      }
      std::unique_ptr<CTavColDscList> row(cursor.CurrentRowColumns());
      if (!row) return Failed("CurrentRowColumns", cursor);
      const int32_t p = row->Find(CTavIdent("PARTNO"));
      const int32_t q = row->Find(CTavIdent("QTY"));
      CTavValue* qty = q >= 0 ? row->At(q).Type() : nullptr;
      int32_t before = 0;
      if (p < 0 || !qty || qty->IsNull() || qty->GetLong(&before) != 1)
        return Unexpected("the cursor row has no PARTNO or no QTY");

      // UpdateCurrent sets every column of the list that has a value.
      CTavColDscList set(1);
      set.At(0).SetName(CTavIdent("QTY"));
      set.At(0).SetType(qty);
      set.At(0).Type()->SetLong(before + amount);
      // The text UpdateCurrent sends: the query's table, the new value as
      // a literal, the cursor's name.
      CTavUcStr table, literal;
      cursor.Area()->TableName(&table);
      set.At(0).Type()->PrintLiteral(&literal);
      std::printf("  %s: UPDATE %s SET QTY=%s WHERE CURRENT OF RESTOCK (was %d)\n", Display(row->At(p).Type()).c_str(),
                  Utf8(table).c_str(), Utf8(literal).c_str(), int(before));
      if (cursor.UpdateCurrent(&set) != 1) return Failed("UpdateCurrent", cursor);
      ++updated;
    }
    if (cursor.Close() != 1) return Failed("Close", cursor);
    std::printf("  %d row%s updated through the cursor\n", int(updated), updated == 1 ? "" : "s");
    if (updated != expectedRows) return Unexpected(std::to_string(expectedRows) + " updated rows were expected");
    return true;
  }

 private:
  static bool AtEnd(CTavClientObj& cursor) {
    const int32_t code = cursor.ConditionCount() > 0 ? cursor.ConditionCode(0) : 0;
    return code == kTavCursorEndOfSet || code == kTavCursorNoData;
  }

  // A value as shown: NULL, or its text without the blanks that pad CHAR.
  static std::string Display(const CTavValue* value) {
    if (!value || value->IsNull()) return "NULL";
    // Approximate numbers as their shortest decimal text (0.05, not 5.E-002).
    double d = 0;
    if (dynamic_cast<const CTavApproxValue*>(value) && value->GetDouble(&d) == 1) return Number(d);
    CTavUcStr text;
    value->GetString(&text);
    std::string out = Utf8(text);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  CTavIdent NextCursorName() { return CTavIdent(("Q" + std::to_string(++mCursors)).c_str()); }

  CTavClientApp mApp;
  std::unique_ptr<CTavClientSession> mSession;
  int32_t mCursors = 0;
};

// What differs between the two kinds of tables the demo uses.
struct DemoKind {
  const char* mEnvironment;
  const char* mTables;         // the note on how tables and indexes are kept
  const char* mPartsIndex;     // the unique index of PARTS, and of SUPPLIER
  const char* mSupplierIndex;
  const char* mLookup;         // the note on the indexed lookup
  TavConditionCode mDuplicate;  // what a duplicate key raises
};

constexpr TavConditionCode kIntegrityConstraintViolation = 0x2300;  // SQLSTATE 23000
constexpr TavConditionCode kDriverMessage = 0xCF00;  // a driver's own text ("Key violation")

constexpr DemoKind kFoxDemo = {"Demo", "two tables, each with a unique index: a table is a .dbf file, its indexes tags of a .cdx",
                               "PARTNO", "CODE", "an indexed lookup: the PARTNO tag finds the row",
                               kIntegrityConstraintViolation};
// A Paradox primary index bears its table's name and holds its leading
// columns.
constexpr DemoKind kPdxDemo = {"PdxDemo",
                               "two tables, each with a primary index: a table is a .db file, its primary index a .px",
                               "PARTS", "SUPPLIER", "a lookup by the primary key: the companion seeks the record",
                               kDriverMessage};

// The steps of the demo, in order; false at the first that went wrong.
bool RunDemo(const DemoKind& kind) {
  DemoSession db;
  if (!db.Connect(kind.mEnvironment)) return false;

  ShowNote(kind.mTables);
  if (!db.Execute("CREATE TABLE PARTS (PARTNO CHARACTER(6), NAME CHARACTER(20), PRICE NUMERIC(5,2), "
                  "QTY NUMERIC(5), SUPPLIER CHARACTER(4))") ||
      !db.Execute(std::string("CREATE UNIQUE INDEX ") + kind.mPartsIndex + " ON PARTS (PARTNO)") ||
      !db.Execute("CREATE TABLE SUPPLIER (CODE CHARACTER(4), NAME CHARACTER(20), CITY CHARACTER(12))") ||
      !db.Execute(std::string("CREATE UNIQUE INDEX ") + kind.mSupplierIndex + " ON SUPPLIER (CODE)"))
    return false;

  ShowNote("rows from literal INSERTs");
  if (!db.Execute("INSERT INTO SUPPLIER VALUES ('ACME', 'Acme Fasteners', 'Leeds')") ||
      !db.Execute("INSERT INTO SUPPLIER VALUES ('FIXX', 'Fixit & Sons', 'Bristol')") ||
      !db.Execute("INSERT INTO SUPPLIER VALUES ('NORD', 'Nordic Metal', 'Zürich')"))
    return false;

  ShowNote("rows from a prepared INSERT with bound program variables");
  if (!db.InsertParts()) return false;

  ShowNote(kind.mLookup);
  ResultTable found;
  if (!db.Query("SELECT PARTNO, NAME, PRICE, QTY FROM PARTS WHERE PARTNO = 'N-2001'", 1, &found)) return false;
  if (found.Cell("N-2001", 3) != "1200") return Unexpected("N-2001 should have QTY 1200");

  ShowNote("a join of the two tables");
  if (!db.Query("SELECT P.PARTNO, P.NAME, S.NAME AS MAKER, S.CITY FROM PARTS P, SUPPLIER S "
                "WHERE P.SUPPLIER = S.CODE AND S.CITY <> 'Bristol' ORDER BY PARTNO",
                5))
    return false;

  ShowNote("GROUP BY with aggregates");
  ResultTable groups;
  if (!db.Query("SELECT SUPPLIER, COUNT(*) AS PARTS, SUM(QTY) AS STOCK, MAX(PRICE) AS DEAREST FROM PARTS "
                "GROUP BY SUPPLIER ORDER BY SUPPLIER",
                3, &groups))
    return false;
  if (groups.Cell("ACME", 1) != "3" || groups.Cell("ACME", 2) != "2020")
    return Unexpected("ACME should have 3 parts and a stock of 2020");

  ShowNote("a positioned UPDATE through a cursor: restock what runs low");
  if (!db.Restock("SELECT PARTNO, QTY FROM PARTS WHERE QTY < 400 FOR UPDATE OF QTY", 500, 2)) return false;

  ShowNote("a deliberate error: PARTNO N-2001 exists, and its index is UNIQUE");
  if (!db.ExecuteExpectingCondition("INSERT INTO PARTS VALUES ('N-2001', 'nut M6, again', 0.05, 10, 'ACME')",
                                    kind.mDuplicate))
    return false;

  ShowNote("the parts now: restocked, and no second N-2001");
  ResultTable parts;
  if (!db.Query("SELECT PARTNO, NAME, QTY FROM PARTS ORDER BY PARTNO", 6, &parts)) return false;
  if (parts.Cell("B-1002", 2) != "820" || parts.Cell("H-5001", 2) != "540" || parts.Cell("N-2001", 1) != "nut M6")
    return Unexpected("B-1002 should have QTY 820, H-5001 QTY 540, and N-2001 be the first nut");

  ShowNote("the tables of the schema, from INFORMATION_SCHEMA");
  if (!db.Query("SELECT TABLE_NAME, TABLE_TYPE FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = 'SHOP' "
                "ORDER BY TABLE_NAME",
                2))
    return false;

  return db.Disconnect();
}

}  // namespace

int main() {
  std::printf("TAV demo: FoxPro tables through the TAV client interface and the driver program tavfxp\n");
  DemoDirectory dir;
  if (dir.Path().empty() || !WriteSettings(dir.Path())) {
    std::printf("FAILED: cannot make the demo's temporary directory\n");
    return 1;
  }
  std::printf("Temporary directory %s (TAV.INI and the catalog; removed at the end)\n", dir.Path().c_str());

  // The library started before main from whatever TAV named; start it
  // again from the demo's TAV.INI.
  setenv("TAV", dir.Path().c_str(), 1);
  // A driver program serves every client of its environment and ends a few
  // seconds after the last one left. A namespace of this run's own for the
  // connection objects keeps the next run from reaching this run's driver,
  // whose TAV.INI is gone by then.
  setenv("TAV_IPC_NAMESPACE", std::filesystem::path(dir.Path()).filename().c_str(), 1);
  TavLibShutdown();
  if (!TavLibStart()) {
    std::printf("FAILED: library start from %s/TAV.INI (condition %d)\n", dir.Path().c_str(), int(TavStartupCode()));
    return 1;
  }

  bool ok = RunDemo(kFoxDemo);
  if (ok && kPdxProgram) {
    std::printf("\nThe same steps on Paradox tables, through the driver program tavpdx and its companion tavpdx16\n");
    ok = RunDemo(kPdxDemo);
  }
  std::printf(ok ? "\nThe demo ran to the end: every step gave the expected result.\n"
                 : "\nThe demo stopped at the step above.\n");
  return ok ? 0 : 1;
}
