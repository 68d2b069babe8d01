// Test support: the private PostgreSQL server of the differential tests —
// cluster creation, start and stop through the server's programs, and psql
// sessions whose output comes back as rows of text.
#include "tests/support/pgserver.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>

namespace tavtest {
namespace {

namespace fs = std::filesystem;

// Directories are named tav-pg-<pid>-XXXXXX so that a later run can tell
// the leftovers of a process that died (killed by a signal, say) from the
// servers of live test processes.
constexpr const char* kTempRoot = "/tmp";
constexpr const char* kDirPrefix = "tav-pg-";
// The cluster every server starts from, made by the first start of a run
// and kept for later runs: tav-pgtemplate-<major version>-<uid>, in the
// directory TAV_TEST_PG_TEMPLATE_ROOT names (tools/run-tests.sh gives one
// it removes at its end) or else in /tmp.
constexpr const char* kTemplatePrefix = "tav-pgtemplate-";
constexpr const char* kTemplateRootVariable = "TAV_TEST_PG_TEMPLATE_ROOT";
// Field separator of psql's unaligned output (ASCII unit separator):
// never part of the values the tests read.
constexpr char kFieldSeparator = '\x1f';
// Bound on any one program run; the server starts in a second or two.
constexpr auto kRunTimeout = std::chrono::seconds(180);

// The bin directory of the newest installed major version that has initdb,
// pg_ctl and psql; empty when there is none.
std::string FindBinDir() {
  std::string best;
  int bestVersion = -1;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string name = entry.path().filename().string();
    int version = 0;
    bool digits = !name.empty();
    for (char c : name) {
      if (c < '0' || c > '9' || version > 10000) {
        digits = false;
        break;
      }
      version = version * 10 + (c - '0');
    }
    const fs::path bin = entry.path() / "bin";
    if (!digits || version <= bestVersion) continue;
    if (access((bin / "initdb").c_str(), X_OK) != 0 || access((bin / "pg_ctl").c_str(), X_OK) != 0 ||
        access((bin / "psql").c_str(), X_OK) != 0)
      continue;
    best = bin.string();
    bestVersion = version;
  }
  return best;
}

// Whether process `pid` is a server of the cluster under `dir` (the pid in
// a stale postmaster.pid may belong to an unrelated process by now).
bool IsPostmasterOf(pid_t pid, const std::string& dir) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return cmdline.find(dir + "/data") != std::string::npos;
}

// Removes directories left by test processes that are gone. A server still
// running there is stopped first (its postmaster outlives a killed test).
void RemoveStaleDirectories() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kTempRoot, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kDirPrefix, 0) != 0) continue;
    const std::string_view rest = std::string_view(name).substr(std::strlen(kDirPrefix));
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9) continue;
    pid_t pid = 0;
    for (char c : rest.substr(0, dash)) {
      if (c < '0' || c > '9') {
        pid = 0;
        break;
      }
      pid = pid * 10 + (c - '0');
    }
    if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
    const fs::path pidFile = entry.path() / "data" / "postmaster.pid";
    std::ifstream in(pidFile);
    pid_t postmaster = 0;
    if (in >> postmaster && postmaster > 0 && IsPostmasterOf(postmaster, entry.path().string())) {
      // A signal ends the orphan just as well as pg_ctl would, whoever owns
      // the data directory.
      kill(postmaster, SIGQUIT);
      for (int i = 0; i < 100 && kill(postmaster, 0) == 0; ++i) usleep(20000);
    }
    fs::remove_all(entry.path(), ec);
  }
}

// Blocks SIGPIPE in this thread while a child's pipe is written (psql may
// exit before reading its whole script) and swallows one raised meanwhile.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&mPipe);
    sigaddset(&mPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &mPipe, &mOld);
  }
  ~SigpipeGuard() {
    const timespec zero{0, 0};
    while (sigtimedwait(&mPipe, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &mOld, nullptr);
  }

 private:
  sigset_t mPipe;
  sigset_t mOld;
};

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

PgServer::~PgServer() { Stop(); }

bool PgServer::Fail(const std::string& step, const std::string& detail) {
  mError = "PostgreSQL test server: " + step;
  if (!detail.empty()) mError += "\n" + detail;
  return false;
}

int PgServer::Run(const std::vector<std::string>& argv, const std::string& input, std::string* out,
                  std::string* log) {
  // Everything the child needs is built before fork: after it, the child
  // only makes async-signal-safe calls.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::vector<std::string> envStrings = {
      "PATH=" + mBinDir + ":/usr/bin:/bin", "LC_ALL=C", "LANG=C", "TZ=UTC", "HOME=" + mDir,
      "PGTZ=UTC"};
  std::vector<char*> env;
  for (const std::string& e : envStrings) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  const char* workDir = mDir.empty() ? "/" : mDir.c_str();

  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 ||
      pipe2(errPipe, O_CLOEXEC) != 0) {
    *log += std::string("pipe: ") + std::strerror(errno) + "\n";
    for (int* p : {inPipe, outPipe, errPipe}) {
      CloseFd(p[0]);
      CloseFd(p[1]);
    }
    return -1;
  }
  SigpipeGuard sigpipe;
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(inPipe[0], 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(errPipe[1], 2) < 0) _exit(126);
    close_range(3, ~0U, 0);
    if (mAsPostgres && (setgroups(0, nullptr) != 0 || setgid(mGid) != 0 || setuid(mUid) != 0))
      _exit(126);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(workDir) != 0) _exit(126);
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  CloseFd(inPipe[0]);
  CloseFd(outPipe[1]);
  CloseFd(errPipe[1]);
  if (pid < 0) {
    *log += std::string("fork: ") + std::strerror(errno) + "\n";
    CloseFd(inPipe[1]);
    CloseFd(outPipe[0]);
    CloseFd(errPipe[0]);
    return -1;
  }

  fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (input.empty()) CloseFd(inPipe[1]);
  std::string errText;
  const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
  bool timedOut = false;
  while (outPipe[0] >= 0 || errPipe[0] >= 0) {
    pollfd fds[3];
    int n = 0;
    int* order[3];
    if (inPipe[1] >= 0) {
      fds[n] = {inPipe[1], POLLOUT, 0};
      order[n++] = &inPipe[1];
    }
    if (outPipe[0] >= 0) {
      fds[n] = {outPipe[0], POLLIN, 0};
      order[n++] = &outPipe[0];
    }
    if (errPipe[0] >= 0) {
      fds[n] = {errPipe[0], POLLIN, 0};
      order[n++] = &errPipe[0];
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    const int ready = poll(fds, n, int(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      int& fd = *order[i];
      if (&fd == &inPipe[1]) {
        const ssize_t w = write(fd, input.data() + written, input.size() - written);
        if (w > 0) written += size_t(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) CloseFd(fd);
        continue;
      }
      char buffer[65536];
      const ssize_t r = read(fd, buffer, sizeof buffer);
      if (r > 0) {
        (&fd == &outPipe[0] ? *out : errText).append(buffer, size_t(r));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        CloseFd(fd);
      }
    }
  }
  CloseFd(inPipe[1]);
  CloseFd(outPipe[0]);
  CloseFd(errPipe[0]);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  *log += errText;
  if (timedOut) {
    *log += argv[0] + " did not finish in time and was killed\n";
    return -1;
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 127) *log += "could not execute " + argv[0] + "\n";
    if (WEXITSTATUS(status) == 126) *log += "could not switch to the server's user for " + argv[0] + "\n";
    return WEXITSTATUS(status);
  }
  *log += argv[0] + " ended by signal " + std::to_string(WTERMSIG(status)) + "\n";
  return -1;
}

std::string PgServer::TemplateDirectory() const {
  const char* root = getenv(kTemplateRootVariable);
  if (root == nullptr || root[0] != '/') root = kTempRoot;
  return std::string(root) + "/" + kTemplatePrefix + fs::path(mBinDir).parent_path().filename().string() +
         "-" + std::to_string(mAsPostgres ? mUid : geteuid());
}

bool PgServer::UsableTemplate(const std::string& tmpl) const {
  // Only a directory of the server's user that nobody else can reach, made
  // by the same major version, is copied.
  struct stat st {};
  if (lstat(tmpl.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 077) != 0 ||
      st.st_uid != (mAsPostgres ? mUid : geteuid()))
    return false;
  std::ifstream in(tmpl + "/data/PG_VERSION");
  std::string version;
  return bool(in >> version) && version == fs::path(mBinDir).parent_path().filename().string();
}

bool PgServer::MakeData(const std::string& tmpl, const std::string& data, std::string* out,
                        std::string* log) {
  const std::vector<std::string> initdb = {mBinDir + "/initdb", "-A", "trust", "-U", "postgres",
                                           "-E", "UTF8", "--locale=C", "--no-sync",
                                           "--no-instructions", "-D"};
  if (!UsableTemplate(tmpl)) {
    // Made inside our own directory, then renamed into place whole: a
    // concurrent start either sees the finished template or none. When
    // another process renamed first, ours is dropped with our directory.
    const std::string fresh = mDir + "/template";
    std::vector<std::string> argv = initdb;
    argv.push_back(fresh + "/data");
    std::string ignored;
    if (Run({"/bin/mkdir", "-m", "0700", fresh}, "", &ignored, log) == 0 && Run(argv, "", out, log) == 0)
      rename(fresh.c_str(), tmpl.c_str());
  }
  if (UsableTemplate(tmpl) && Run({"/bin/cp", "-a", tmpl + "/data", data}, "", out, log) == 0) return true;
  // Without a template: a cluster of our own.
  std::error_code ec;
  fs::remove_all(data, ec);
  std::vector<std::string> argv = initdb;
  argv.push_back(data);
  return Run(argv, "", out, log) == 0;
}

bool PgServer::Start() {
  if (mRunning) return true;
  mError.clear();
  mBinDir = FindBinDir();
  if (mBinDir.empty())
    return Fail("initdb, pg_ctl or psql not found under /usr/lib/postgresql/*/bin",
                "install Debian's postgresql package");

  mAsPostgres = geteuid() == 0;
  if (mAsPostgres) {
    // The server refuses to run as root: it runs as the package's user.
    const passwd* pw = getpwnam("postgres");
    if (pw == nullptr) return Fail("running as root and there is no \"postgres\" user", "");
    mUid = pw->pw_uid;
    mGid = pw->pw_gid;
  }
  RemoveStaleDirectories();

  std::string pattern =
      std::string(kTempRoot) + "/" + kDirPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    return Fail("cannot create a directory under /tmp", std::strerror(errno));
  mDir = pattern;
  if (mAsPostgres && chown(mDir.c_str(), mUid, mGid) != 0) {
    const std::string why = std::strerror(errno);
    Stop();
    return Fail("cannot give " + pattern + " to the postgres user", why);
  }
  // The port only names the socket file (.s.PGSQL.<port>); no TCP port is
  // opened.
  mPort = std::to_string(20000 + getpid() % 20000);
  const std::string data = mDir + "/data";

  std::string out, log;
  const std::string tmpl = TemplateDirectory();
  if (!MakeData(tmpl, data, &out, &log)) {
    Stop();
    return Fail("initdb failed", out + log);
  }
  {
    std::ofstream conf(data + "/postgresql.conf", std::ios::app);
    conf << "\n# private test server\n"
         << "listen_addresses = ''\n"
         << "unix_socket_directories = '" << mDir << "'\n"
         << "port = " << mPort << "\n"
         << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
         << "shared_buffers = 16MB\nmax_connections = 20\n";
    if (!conf) {
      Stop();
      return Fail("cannot write " + data + "/postgresql.conf", "");
    }
  }
  {
    // One role must give its password (every other connection is trusted).
    const std::string hba = data + "/pg_hba.conf";
    std::ifstream in(hba);
    std::string rules((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::ofstream conf(hba, std::ios::trunc);
    conf << "local all " << kPgPasswordRole << " scram-sha-256\n" << rules;
    if (!conf) {
      Stop();
      return Fail("cannot write " + hba, "");
    }
  }
  out.clear();
  log.clear();
  const int start = Run({mBinDir + "/pg_ctl", "-D", data, "-l", mDir + "/server.log", "-w", "-t",
                         "60", "-s", "start"},
                        "", &out, &log);
  if (start != 0) {
    // A template that gives a cluster the server will not start is made
    // again by the next start.
    std::error_code ec;
    fs::remove_all(tmpl, ec);
    std::ifstream serverLog(mDir + "/server.log");
    std::string text((std::istreambuf_iterator<char>(serverLog)), std::istreambuf_iterator<char>());
    Stop();
    return Fail("pg_ctl start failed (status " + std::to_string(start) + ")", out + log + text);
  }
  mRunning = true;
  std::vector<PgRow> none;
  if (!Query(std::string("CREATE ROLE ") + kPgPasswordRole + " LOGIN PASSWORD '" + kPgPassword + "'",
             &none)) {
    const std::string why = mError;
    Stop();
    return Fail("cannot create the role that needs a password", why);
  }
  return true;
}

void PgServer::Stop() {
  if (mDir.empty()) return;
  const std::string data = mDir + "/data";
  std::error_code ec;
  if (fs::exists(data + "/postmaster.pid", ec)) {
    std::string out, log;
    if (Run({mBinDir + "/pg_ctl", "-D", data, "-m", "fast", "-w", "-t", "30", "-s", "stop"}, "",
            &out, &log) != 0)
      Run({mBinDir + "/pg_ctl", "-D", data, "-m", "immediate", "-w", "-t", "30", "-s", "stop"}, "",
          &out, &log);
  }
  fs::remove_all(mDir, ec);
  mDir.clear();
  mRunning = false;
}

bool PgServer::Query(const std::string& sql, std::vector<PgRow>* rows) {
  mError.clear();
  if (!mRunning) return Fail("the server is not running", "");
  std::string out, log;
  const int status =
      Run({mBinDir + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-P", "pager=off",
           "-F", std::string(1, kFieldSeparator), "-h", mDir, "-p", mPort, "-U", "postgres", "-d",
           "postgres", "-f", "-"},
          sql, &out, &log);
  if (status != 0) return Fail("psql failed (status " + std::to_string(status) + ")", log);
  size_t begin = 0;
  while (begin < out.size()) {
    size_t end = out.find('\n', begin);
    if (end == std::string::npos) end = out.size();
    PgRow row;
    size_t field = begin;
    for (;;) {
      const size_t sep = out.find(kFieldSeparator, field);
      if (sep == std::string::npos || sep > end) {
        row.push_back(out.substr(field, end - field));
        break;
      }
      row.push_back(out.substr(field, sep - field));
      field = sep + 1;
    }
    rows->push_back(std::move(row));
    begin = end + 1;
  }
  return true;
}

namespace {

// Destroyed at exit, which stops the server when no environment did.
PgServer& SharedInstance() {
  static PgServer server;
  return server;
}

}  // namespace

PgServer& SharedPgServer() {
  static bool tried = false;
  if (!tried) {
    tried = true;
    SharedInstance().Start();
  }
  return SharedInstance();
}

// Never starts a server: a binary whose tests did not ask for one has none.
void PgEnvironment::TearDown() { SharedInstance().Stop(); }

}  // namespace tavtest
