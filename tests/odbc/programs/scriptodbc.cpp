// A scripted ODBC 2 driver for the tavodbc tests: the driver manager loads
// it like any driver; the data source's "Script" key names a file of
// "key value" lines that say how it answers what no real source does.
//   info <code> <text|word>   SQLGetInfo answer (texts for the text codes;
//                             "-" for an empty text); unlisted codes fail
//   types <SQL type>...       the types SQLGetTypeInfo answers (name
//                             "T<type>", CREATE_PARAMS "length" for 1, 12)
//   column <name> <type> <precision> <scale> <nullable>
//                             a result column of every prepared query
//   row <v1>|<v2>|...         a result row ("~" is NULL)
//   exec <rc>                 what SQLExecute and SQLExecDirect return
//   message <state> <text>    the diagnostic record of a warning or error
//   commit <rc>               what SQLTransact returns
//   log <path>                every statement text is appended to the file
//                             with its length, one per line, and every
//                             connection option set after the connect as
//                             "option <code> <value>"
// SQLDescribeParam is not exported: the manager answers that it is missing.
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Field defaults serve only a bare Column; Load overwrites all five from the script line, so a
// short line yields zeros there rather than these values.
struct Column {
  std::string name;
  SQLSMALLINT type = SQL_VARCHAR;
  SQLULEN precision = 0;
  SQLSMALLINT scale = 0;
  SQLSMALLINT nullable = SQL_NULLABLE;
};

// The parsed script, held by value in each connection. The defaults describe a source where every
// statement and commit succeeds, no info code is listed and nothing is logged.
struct Script {
  std::map<int, std::string> info;
  std::vector<int> types;
  std::vector<Column> columns;
  std::vector<std::vector<std::string>> rows;
  SQLRETURN exec = SQL_SUCCESS;
  SQLRETURN commit = SQL_SUCCESS;
  std::string state = "01000";
  std::string message = "scripted message";
  std::string log;
};

// A single slot rather than a queue: posting again replaces the earlier record, and SQLError
// empties the slot by clearing pending.
struct Diag {
  bool pending = false;
  std::string state, text;
};

struct Env {
  Diag diag;
};
struct Dbc {
  Script script;
  Diag diag;
};
// One SQLBindCol call, kept as given. The target and indicator memory belongs to the application
// and must stay valid until the column is rebound or unbound, because each SQLFetch writes through
// these pointers.
struct Bound {
  SQLSMALLINT cType;
  SQLPOINTER target;
  SQLLEN length;
  SQLLEN* indicator;
};
// The statement borrows its connection and reads the script through it on each run, so the Dbc
// must outlive it. Rows are copied in, so a cursor walks its own data.
struct Stmt {
  Dbc* dbc;
  Diag diag;
  bool typeInfo = false;
  std::vector<std::vector<std::string>> rows;
  std::vector<Column> columns;
  // Index of the row the next SQLFetch delivers, which also makes it the 1-based number of the
  // current row. Zero means nothing has been fetched yet.
  long next = 0;
  bool open = false;
  // Keyed by the 1-based column number. Bindings survive a new execution and SQL_CLOSE; only
  // SQL_UNBIND or dropping the statement removes them.
  std::map<int, Bound> bound;
  SQLSMALLINT params = 0;
};

// Hands rc back unchanged so that a caller can record the diagnostic and return in one statement.
SQLRETURN Post(Diag& d, SQLRETURN rc, const std::string& state, const std::string& text) {
  d.pending = true;
  d.state = state;
  d.text = text;
  return rc;
}

// Reads the file line by line and dispatches on the first word. Repeated types, column and row
// lines accumulate, while for the other keys the last line wins. Unknown keys and blank lines are
// skipped, and a file that cannot be opened leaves all the defaults in place.
Script Load(const std::string& dsn) {
  Script s;
  char path[1024] = {0};
  SQLGetPrivateProfileString(dsn.c_str(), "Script", "", path, sizeof path, "odbc.ini");
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    std::string rest;
    std::getline(words, rest);
    // Only the one separating space goes, so further leading spaces stay part of a row's first
    // field.
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    std::istringstream r(rest);
    if (key == "info") {
      int code = 0;
      r >> code;
      std::string value;
      std::getline(r, value);
      if (!value.empty() && value[0] == ' ') value.erase(0, 1);
      // The lone dash is needed because an info line with no text also stores an empty string;
      // both count as listed and so succeed in SQLGetInfo.
      s.info[code] = value == "-" ? "" : value;
    } else if (key == "types") {
      int t = 0;
      while (r >> t) s.types.push_back(t);
    } else if (key == "column") {
      Column c;
      int type = 0, scale = 0, nullable = 0;
      unsigned long precision = 0;
      // Missing trailing values stay 0: "column a 4" gives type 4, precision 0, scale 0 and
      // nullable 0, which is SQL_NO_NULLS.
      r >> c.name >> type >> precision >> scale >> nullable;
      c.type = static_cast<SQLSMALLINT>(type);
      c.precision = precision;
      c.scale = static_cast<SQLSMALLINT>(scale);
      c.nullable = static_cast<SQLSMALLINT>(nullable);
      s.columns.push_back(c);
    } else if (key == "row") {
      std::vector<std::string> row;
      std::string field;
      // Splits the raw remainder, not words, so fields may hold spaces or be empty: "row 1||a b"
      // gives "1", "" and "a b".
      std::istringstream fields(rest);
      while (std::getline(fields, field, '|')) row.push_back(field);
      s.rows.push_back(row);
    } else if (key == "exec") {
      int rc = 0;
      r >> rc;
      s.exec = static_cast<SQLRETURN>(rc);
    } else if (key == "commit") {
      int rc = 0;
      r >> rc;
      s.commit = static_cast<SQLRETURN>(rc);
    } else if (key == "message") {
      r >> s.state;
      // Takes the rest of the line whole, so the text may contain spaces; the state before it is a
      // single word.
      std::getline(r, s.message);
      if (!s.message.empty() && s.message[0] == ' ') s.message.erase(0, 1);
    } else if (key == "log") {
      r >> s.log;
    }
  }
  return s;
}

// Selects the codes answered as character strings. A text code missing here would be run through
// strtoul and written as a number into the caller's character buffer.
bool IsTextInfo(SQLUSMALLINT code) {
  switch (code) {
    case SQL_OWNER_TERM:
    case SQL_QUALIFIER_NAME_SEPARATOR:
    case SQL_IDENTIFIER_QUOTE_CHAR:
    case SQL_DATA_SOURCE_READ_ONLY:
    case SQL_QUALIFIER_TERM:
    case SQL_DRIVER_ODBC_VER:
    case SQL_DBMS_NAME:
      return true;
    default:
      return false;
  }
}

// Selects the codes whose answer is 16 bits wide. Any other numeric code is written as 32 bits, so
// a 16-bit code left out here would overrun the caller's two-byte variable.
bool IsShortInfo(SQLUSMALLINT code) {
  return code == SQL_MAX_OWNER_NAME_LEN || code == SQL_IDENTIFIER_CASE ||
         code == SQL_QUALIFIER_LOCATION || code == SQL_TXN_CAPABLE;
}

// Runs a statement in one step for SQLExecDirect. Whether it is a query depends on the text
// starting with exactly "SELECT", in capitals and with no leading space.
SQLRETURN Exec(Stmt* s, const char* text, SQLINTEGER length) {
  const std::string sql = length == SQL_NTS ? std::string(text) : std::string(text, static_cast<size_t>(length));
  const Script& script = s->dbc->script;
  if (!script.log.empty()) {
    // Opened in append mode and closed at the end of the block, so the line is already in the file
    // when the call returns. "SELECT 1" is logged as "8 SELECT 1".
    std::ofstream log(script.log, std::ios::app);
    log << sql.size() << " " << sql << "\n";
  }
  s->typeInfo = false;
  s->columns = script.columns;
  s->rows = sql.rfind("SELECT", 0) == 0 ? script.rows : std::vector<std::vector<std::string>>();
  s->next = 0;
  s->open = sql.rfind("SELECT", 0) == 0;
  // The cursor was set up first, so a scripted SQL_SUCCESS_WITH_INFO still leaves rows to fetch.
  // Other codes are returned without a record.
  if (script.exec == SQL_SUCCESS_WITH_INFO || script.exec == SQL_ERROR)
    return Post(s->diag, script.exec, script.state, script.message);
  return script.exec;
}

// Converts one script field to the C type asked for and stores it, shared by SQLFetch and
// SQLGetData. The indicator is optional and receives the full length of the value, even when the
// buffer takes only part of it.
SQLRETURN Put(const std::string& value, SQLSMALLINT cType, SQLPOINTER target, SQLLEN length,
              SQLLEN* indicator) {
  // Tested before the type switch so that NULL works for every C type; the target is left
  // untouched.
  if (value == "~") {
    if (indicator) *indicator = SQL_NULL_DATA;
    return SQL_SUCCESS;
  }
  switch (cType) {
    case SQL_C_SLONG:
      *static_cast<SQLINTEGER*>(target) = static_cast<SQLINTEGER>(atol(value.c_str()));
      if (indicator) *indicator = sizeof(SQLINTEGER);
      return SQL_SUCCESS;
    case SQL_C_SBIGINT:
      *static_cast<SQLBIGINT*>(target) = static_cast<SQLBIGINT>(atoll(value.c_str()));
      if (indicator) *indicator = sizeof(SQLBIGINT);
      return SQL_SUCCESS;
    case SQL_C_SSHORT:
      *static_cast<SQLSMALLINT*>(target) = static_cast<SQLSMALLINT>(atoi(value.c_str()));
      if (indicator) *indicator = sizeof(SQLSMALLINT);
      return SQL_SUCCESS;
    case SQL_C_DOUBLE:
      *static_cast<double*>(target) = atof(value.c_str());
      if (indicator) *indicator = sizeof(double);
      return SQL_SUCCESS;
    case SQL_C_TIMESTAMP: {
      TIMESTAMP_STRUCT t{};
      unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, f = 0;
      // Fields that do not match keep their 0, so "2024-01-02" alone means midnight. The fraction
      // is read as a whole number, so it needs all six digits: ".5" would count as 5 microseconds.
      sscanf(value.c_str(), "%u-%u-%u %u:%u:%u.%u", &y, &mo, &d, &h, &mi, &se, &f);
      t.year = static_cast<SQLSMALLINT>(y);
      t.month = static_cast<SQLUSMALLINT>(mo);
      t.day = static_cast<SQLUSMALLINT>(d);
      t.hour = static_cast<SQLUSMALLINT>(h);
      t.minute = static_cast<SQLUSMALLINT>(mi);
      t.second = static_cast<SQLUSMALLINT>(se);
      // TIMESTAMP_STRUCT counts billionths of a second: ".123456" is read as 123456 and stored as
      // 123456000.
      t.fraction = f * 1000;  // the script writes microseconds
      memcpy(target, &t, sizeof t);
      if (indicator) *indicator = sizeof t;
      return SQL_SUCCESS;
    }
    case SQL_C_BINARY: {
      // The script writes bytes as hex.
      std::string bytes;
      // Takes two digits at a time, so "4142" becomes the bytes 0x41 0x42; a single digit left at
      // the end is ignored.
      for (size_t i = 0; i + 1 < value.size(); i += 2)
        bytes.push_back(static_cast<char>(strtol(value.substr(i, 2).c_str(), nullptr, 16)));
      // With room for 1 byte, "4142" stores 0x41, reports length 2 and returns
      // SQL_SUCCESS_WITH_INFO.
      const size_t n = bytes.size() < static_cast<size_t>(length) ? bytes.size() : static_cast<size_t>(length);
      memcpy(target, bytes.data(), n);
      if (indicator) *indicator = static_cast<SQLLEN>(bytes.size());
      return bytes.size() > n ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }
    default: {
      // One byte is kept for the terminator. "abcdef" into 4 bytes stores "abc" plus the null,
      // sets the indicator to 6 and returns SQL_SUCCESS_WITH_INFO. With length 0 nothing is
      // written, so the caller can learn the size first.
      const size_t room = length > 0 ? static_cast<size_t>(length) - 1 : 0;
      const size_t n = value.size() < room ? value.size() : room;
      if (length > 0) {
        memcpy(target, value.data(), n);
        static_cast<char*>(target)[n] = '\0';
      }
      if (indicator) *indicator = static_cast<SQLLEN>(value.size());
      return value.size() > n ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }
  }
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocEnv(SQLHENV* env) {
  *env = reinterpret_cast<SQLHENV>(new Env());
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLFreeEnv(SQLHENV env) {
  delete reinterpret_cast<Env*>(env);
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLAllocConnect(SQLHENV, SQLHDBC* dbc) {
  *dbc = reinterpret_cast<SQLHDBC>(new Dbc());
  return SQL_SUCCESS;
}
// Statements keep a plain pointer to this object, so they must be dropped before it is freed.
SQLRETURN SQL_API SQLFreeConnect(SQLHDBC dbc) {
  delete reinterpret_cast<Dbc*>(dbc);
  return SQL_SUCCESS;
}
// The script is read here and replaces the previous one whole, so a changed file takes effect at
// the next connect. User name and password are ignored.
SQLRETURN SQL_API SQLConnect(SQLHDBC hdbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR*, SQLSMALLINT,
                             SQLCHAR*, SQLSMALLINT) {
  const char* name = reinterpret_cast<const char*>(dsn);
  reinterpret_cast<Dbc*>(hdbc)->script =
      Load(dsnLength == SQL_NTS ? std::string(name) : std::string(name, static_cast<size_t>(dsnLength)));
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLDisconnect(SQLHDBC) { return SQL_SUCCESS; }
SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC hdbc, SQLUSMALLINT option, SQLULEN value) {
  // Options set once connected are logged beside the statements.
  const std::string& log = reinterpret_cast<Dbc*>(hdbc)->script.log;
  // Before SQLConnect the script is still empty and has no log path, so options set that early
  // leave no trace.
  if (!log.empty()) {
    std::ofstream out(log, std::ios::app);
    out << "option " << option << " " << value << "\n";
  }
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT code, SQLPOINTER value, SQLSMALLINT length,
                             SQLSMALLINT* outLength) {
  Dbc* dbc = reinterpret_cast<Dbc*>(hdbc);
  std::string answer;
  // Answered ahead of the lookup, so it needs no script line and an info line for this code has no
  // effect.
  if (code == SQL_DRIVER_ODBC_VER) {
    answer = "02.50";
  } else {
    auto it = dbc->script.info.find(code);
    if (it == dbc->script.info.end()) return Post(dbc->diag, SQL_ERROR, "S1096", "not scripted");
    answer = it->second;
  }
  if (IsTextInfo(code)) {
    if (value && length > 0) {
      // Leaves room for the terminator, while outLength below still reports the full size of the
      // answer.
      const size_t n = answer.size() < static_cast<size_t>(length) - 1 ? answer.size() : static_cast<size_t>(length) - 1;
      memcpy(value, answer.data(), n);
      static_cast<char*>(value)[n] = '\0';
    }
    if (outLength) *outLength = static_cast<SQLSMALLINT>(answer.size());
  } else if (IsShortInfo(code)) {
    *static_cast<SQLUSMALLINT*>(value) = static_cast<SQLUSMALLINT>(strtoul(answer.c_str(), nullptr, 0));
    if (outLength) *outLength = sizeof(SQLUSMALLINT);
  } else {
    *static_cast<SQLUINTEGER*>(value) = static_cast<SQLUINTEGER>(strtoul(answer.c_str(), nullptr, 0));
    if (outLength) *outLength = sizeof(SQLUINTEGER);
  }
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLAllocStmt(SQLHDBC hdbc, SQLHSTMT* stmt) {
  Stmt* s = new Stmt();
  s->dbc = reinterpret_cast<Dbc*>(hdbc);
  *stmt = reinterpret_cast<SQLHSTMT>(s);
  return SQL_SUCCESS;
}
// SQL_CLOSE keeps columns and bindings, so a prepared statement can be executed again.
// SQL_RESET_PARAMS needs no branch, since no parameter bindings are stored.
SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
  Stmt* s = reinterpret_cast<Stmt*>(stmt);
  if (option == SQL_DROP) {
    delete s;
  } else if (option == SQL_CLOSE) {
    s->open = false;
  } else if (option == SQL_UNBIND) {
    s->bound.clear();
  }
  return SQL_SUCCESS;
}
// Builds a result set of two-cell rows, which SQLGetData maps to their real column numbers. Type
// 12 yields {"T12", "length"}. An unlisted type opens an empty cursor, so the first SQLFetch
// returns SQL_NO_DATA instead of an error.
SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT stmt, SQLSMALLINT type) {
  Stmt* s = reinterpret_cast<Stmt*>(stmt);
  s->typeInfo = true;
  s->rows.clear();
  s->next = 0;
  s->open = true;
  for (int t : s->dbc->script.types)
    if (t == type)
      s->rows.push_back({"T" + std::to_string(t), (t == SQL_CHAR || t == SQL_VARCHAR) ? "length" : ""});
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
  return Exec(reinterpret_cast<Stmt*>(stmt), reinterpret_cast<const char*>(text), length);
}
// Logs the text at prepare time, so later executions add no log lines. The text itself is not
// kept: what survives is the column list and the parameter count.
SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
  Stmt* s = reinterpret_cast<Stmt*>(stmt);
  const char* t = reinterpret_cast<const char*>(text);
  const std::string sql = length == SQL_NTS ? std::string(t) : std::string(t, static_cast<size_t>(length));
  const std::string& log = s->dbc->script.log;
  if (!log.empty()) {
    std::ofstream out(log, std::ios::app);
    out << sql.size() << " " << sql << "\n";
  }
  s->columns = sql.rfind("SELECT", 0) == 0 ? s->dbc->script.columns : std::vector<Column>();
  // Reset first because a statement may be prepared again. "SELECT a FROM t WHERE b = ? AND c = ?"
  // gives 2.
  s->params = 0;
  for (char c : sql)
    if (c == '?') ++s->params;
  s->typeInfo = false;
  return SQL_SUCCESS;
}
// Relies on the columns left by SQLPrepare to tell a query from other statements: no columns means
// no rows and no open cursor. Each execution starts again at the first row.
SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) {
  Stmt* s = reinterpret_cast<Stmt*>(stmt);
  const Script& script = s->dbc->script;
  s->rows = s->columns.empty() ? std::vector<std::vector<std::string>>() : script.rows;
  s->next = 0;
  s->open = !s->columns.empty();
  if (script.exec == SQL_SUCCESS_WITH_INFO || script.exec == SQL_ERROR)
    return Post(s->diag, script.exec, script.state, script.message);
  return script.exec;
}
SQLRETURN SQL_API SQLNumParams(SQLHSTMT stmt, SQLSMALLINT* count) {
  *count = reinterpret_cast<Stmt*>(stmt)->params;
  return SQL_SUCCESS;
}
// Parameter values are accepted and dropped, as the scripted answers do not depend on them.
SQLRETURN SQL_API SQLBindParameter(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT,
                                   SQLULEN, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) {
  return SQL_SUCCESS;
}
// Valid from SQLPrepare on, before any execution; 0 tells the caller that the statement is not a
// query.
SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
  *count = static_cast<SQLSMALLINT>(reinterpret_cast<Stmt*>(stmt)->columns.size());
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT i, SQLCHAR* name, SQLSMALLINT length,
                                 SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* precision,
                                 SQLSMALLINT* scale, SQLSMALLINT* nullable) {
  Stmt* s = reinterpret_cast<Stmt*>(stmt);
  // Columns count from 1, so 0 is refused too.
  if (i < 1 || i > s->columns.size()) return Post(s->diag, SQL_ERROR, "S1002", "bad column");
  const Column& c = s->columns[i - 1];
  SQLRETURN rc = SQL_SUCCESS;
  if (name && length > 0) {
    size_t n = c.name.size();
    // A name as long as the buffer is cut as well, since the terminator needs a byte: "price" into
    // 4 bytes gives "pri", with nameLength 5.
    if (n >= static_cast<size_t>(length)) {
      n = static_cast<size_t>(length) - 1;
      rc = Post(s->diag, SQL_SUCCESS_WITH_INFO, "01004", "name cut");
    }
    memcpy(name, c.name.data(), n);
    name[n] = '\0';
  }
  if (nameLength) *nameLength = static_cast<SQLSMALLINT>(c.name.size());
  if (type) *type = c.type;
  if (precision) *precision = c.precision;
  if (scale) *scale = c.scale;
  if (nullable) *nullable = c.nullable;
  return rc;
}
SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT i, SQLSMALLINT cType, SQLPOINTER target,
                             SQLLEN length, SQLLEN* indicator) {
  reinterpret_cast<Stmt*>(stmt)->bound[i] = Bound{cType, target, length, indicator};
  return SQL_SUCCESS;
}
// Advances the cursor by one row and fills the bound columns. With nothing bound it still moves,
// and the values can then be read with SQLGetData.
SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
  Stmt* s = reinterpret_cast<Stmt*>(stmt);
  if (!s->open) return Post(s->diag, SQL_ERROR, "24000", "invalid cursor state");
  if (s->next >= static_cast<long>(s->rows.size())) return SQL_NO_DATA;
  // The increment comes with the read, so next afterwards numbers the current row, which
  // SQLGetData relies on. At the end next is not moved, so further fetches keep returning
  // SQL_NO_DATA.
  const auto& row = s->rows[static_cast<size_t>(s->next++)];
  SQLRETURN rc = SQL_SUCCESS;
  for (auto& [i, b] : s->bound) {
    // A binding beyond the fields of this row is skipped and its target keeps its old content.
    if (i < 1 || static_cast<size_t>(i) > row.size()) continue;
    // One cut column makes the whole fetch a warning, but the remaining columns are still filled.
    if (Put(row[i - 1], b.cType, b.target, b.length, b.indicator) == SQL_SUCCESS_WITH_INFO)
      rc = Post(s->diag, SQL_SUCCESS_WITH_INFO, "01004", "Data truncated");
  }
  return rc;
}
SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT i, SQLSMALLINT cType, SQLPOINTER target,
                             SQLLEN length, SQLLEN* indicator) {
  Stmt* s = reinterpret_cast<Stmt*>(stmt);
  // Needs a preceding successful SQLFetch, as next is 0 until then.
  if (s->next < 1 || s->next > static_cast<long>(s->rows.size()))
    return Post(s->diag, SQL_ERROR, "24000", "no row");
  const auto& row = s->rows[static_cast<size_t>(s->next - 1)];
  // Type-info rows: column 1 the name, column 6 the create parameters.
  const std::string value = s->typeInfo ? (i == 1 ? row[0] : i == 6 ? row[1] : "") : row[i - 1];
  return Put(value, cType, target, length, indicator);
}
SQLRETURN SQL_API SQLRowCount(SQLHSTMT, SQLLEN* count) {
  *count = 1;
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT, SQLCHAR*, SQLSMALLINT) { return SQL_SUCCESS; }
// The commit or rollback argument is ignored, so both get the scripted answer. The record goes to
// the connection, where SQLError finds it when called without a statement handle.
SQLRETURN SQL_API SQLTransact(SQLHENV, SQLHDBC hdbc, SQLUSMALLINT) {
  Dbc* dbc = reinterpret_cast<Dbc*>(hdbc);
  if (dbc->script.commit == SQL_ERROR)
    return Post(dbc->diag, SQL_ERROR, dbc->script.state, dbc->script.message);
  return dbc->script.commit;
}
SQLRETURN SQL_API SQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR* state,
                           SQLINTEGER* native, SQLCHAR* text, SQLSMALLINT length,
                           SQLSMALLINT* textLength) {
  // Takes the most specific handle given, statement before connection before environment, and
  // looks at that one only.
  Diag* d = hstmt   ? &reinterpret_cast<Stmt*>(hstmt)->diag
            : hdbc  ? &reinterpret_cast<Dbc*>(hdbc)->diag
            : henv ? &reinterpret_cast<Env*>(henv)->diag
                    : nullptr;
  if (!d || !d->pending) return SQL_NO_DATA;
  // Clearing the flag hands each record out once, so a caller looping until SQL_NO_DATA comes to
  // an end.
  d->pending = false;
  // Copies five characters and the terminator, so a scripted state must be exactly five characters
  // long.
  if (state) memcpy(state, d->state.c_str(), 6);
  if (native) *native = 0;
  SQLRETURN rc = SQL_SUCCESS;
  if (text && length > 0) {
    size_t n = d->text.size();
    // The record is already used up at this point, so text cut here cannot be asked for again with
    // a larger buffer; textLength still gives its full size.
    if (n >= static_cast<size_t>(length)) {
      n = static_cast<size_t>(length) - 1;
      rc = SQL_SUCCESS_WITH_INFO;
    }
    memcpy(text, d->text.data(), n);
    text[n] = '\0';
  }
  if (textLength) *textLength = static_cast<SQLSMALLINT>(d->text.size());
  return rc;
}

}  // extern "C"
