// The benchmarks' side of the private PostgreSQL server that the tests start
// (tests/support/pgserver.h): its connection string, and new connections on
// which the benchmark's session tables have been made and filled.
#pragma once

#include <libpq-fe.h>

#include <filesystem>
#include <string>

#include "tests/support/pgserver.h"

// "host=DIR port=N dbname=postgres user=postgres" of the private server, read
// from its socket file; empty when the server is not running.
inline std::string TavBenchPgConnInfo() {
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  if (!pg.Running()) return "";
  std::error_code ec;
  const std::string prefix = ".s.PGSQL.";
  for (const auto& entry : std::filesystem::directory_iterator(pg.Directory(), ec)) {
    const std::string leaf = entry.path().filename().string();
    if (leaf.rfind(prefix, 0) == 0 && leaf.find('.', prefix.size()) == std::string::npos)
      return "host=" + pg.Directory() + " port=" + leaf.substr(prefix.size()) + " dbname=postgres user=postgres";
  }
  return "";
}

// A new connection on which `fill` (SQL statements, none when empty) has
// run; null, with *error set, when the server is not running, the
// connection fails or `fill` fails. The caller PQfinish-es the connection.
inline PGconn* TavBenchPgConnect(const std::string& fill, std::string* error) {
  static const std::string info = TavBenchPgConnInfo();
  if (info.empty()) {
    *error = "PostgreSQL server not running: " + tavtest::SharedPgServer().Error();
    return nullptr;
  }
  PGconn* conn = PQconnectdb(info.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    *error = PQerrorMessage(conn);
    PQfinish(conn);
    return nullptr;
  }
  if (fill.empty()) return conn;
  PGresult* r = PQexec(conn, fill.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  if (!ok) *error = std::string("filling the session tables failed: ") + PQerrorMessage(conn);
  PQclear(r);
  if (!ok) {
    PQfinish(conn);
    return nullptr;
  }
  return conn;
}
