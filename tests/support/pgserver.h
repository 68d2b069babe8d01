// Test support for differential tests: a private PostgreSQL server started
// once per test binary (Unix socket in a temporary directory, trust
// authentication), queried through the server's own psql client.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavtest {

// One row of a result: the fields as psql prints them in unaligned mode
// (a NULL field is the empty string).
using PgRow = std::vector<std::string>;

// A private server: its own cluster in a fresh directory under /tmp, no TCP
// listener, reachable only through the socket in that directory. When the
// process runs as root every program of the server runs as the "postgres"
// system user, who owns the directory. Not thread-safe: tests use it from
// one thread.
// The one role of the server that must give its password (over the socket
// like every other client); every other role is trusted.
inline constexpr const char* kPgPasswordRole = "tav_pw";
inline constexpr const char* kPgPassword = "Correct-Horse-7";

class PgServer {
 public:
  PgServer() = default;
  // Stops the server and removes its directory (see Stop).
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // Creates the cluster (a copy of a template cluster kept under /tmp for
  // later runs, made by initdb when missing) and starts the server (pg_ctl,
  // waiting until it accepts connections). Answers true when it runs; otherwise
  // false with Error() saying which step failed and what the program
  // printed, and nothing left behind. A second Start of a running server
  // answers true.
  bool Start();
  // Stops the server (fast shutdown, then immediate when that fails) and
  // removes its directory. Safe to call on a server that never started.
  void Stop();

  bool Running() const { return mRunning; }
  // Why the last Start or Query failed; empty after a success.
  const std::string& Error() const { return mError; }
  // The directory that holds the cluster and the socket.
  const std::string& Directory() const { return mDir; }
  // The number that names the socket file (.s.PGSQL.<port>).
  const std::string& Port() const { return mPort; }

  // Runs `sql` (one or more statements separated by ';') through psql in
  // one session and appends every row that the statements return to `rows`
  // in order, each field as text. Statements that return no rows (SET)
  // add nothing. The first failing statement stops the script: the answer
  // is false, `rows` is left as it was and Error() holds psql's message.
  // Fields must not hold newlines (rows are split at them).
  bool Query(const std::string& sql, std::vector<PgRow>* rows);

 private:
  // Runs `argv` (argv[0] a full path) as the server's user with `input` on
  // standard input; collects standard output into `out` and both streams
  // into `log`. Answers the exit status, or -1 when the program could not
  // be run or was killed (the reason is in `log`).
  int Run(const std::vector<std::string>& argv, const std::string& input, std::string* out,
          std::string* log);
  bool Fail(const std::string& step, const std::string& detail);
  // The template cluster's directory for this version and server user.
  std::string TemplateDirectory() const;
  bool UsableTemplate(const std::string& tmpl) const;
  // Fills `data` with a fresh cluster: a copy of the template (made first
  // when missing), or initdb's own when no template can be had.
  bool MakeData(const std::string& tmpl, const std::string& data, std::string* out, std::string* log);

  std::string mBinDir;  // directory of initdb, pg_ctl and psql
  std::string mDir;     // the temporary directory; empty when none
  std::string mPort;    // names the socket file; no TCP port is opened
  bool mRunning = false;
  bool mAsPostgres = false;  // root: children run as the "postgres" user
  unsigned mUid = 0;
  unsigned mGid = 0;
  std::string mError;
};

// The server shared by every test of the binary: started by the first call,
// stopped by PgEnvironment's TearDown (or at process exit). A start that
// failed is not retried; the server's Running() and Error() tell. Tests that
// need it fail, never skip, when it is missing:
//   tavtest::PgServer& pg = tavtest::SharedPgServer();
//   ASSERT_TRUE(pg.Running()) << pg.Error();
PgServer& SharedPgServer();

// Stops the shared server when the test program ends. A test file that uses
// SharedPgServer registers it once:
//   static auto* const kPg = ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);
class PgEnvironment : public ::testing::Environment {
 public:
  void TearDown() override;
};

}  // namespace tavtest
