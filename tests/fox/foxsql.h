// Test helper of the FoxPro tests that run SQL through the real tavfxp
// process: a TAV.INI environment "Fox" on a fresh schema directory
// (catalog FOX, schema S, the defaults of the connection), clients on the
// proxy, the outside fixture copied in, and Debian's Python readers.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifndef TAV_TEST_PROGRAM_DIR
#define TAV_TEST_PROGRAM_DIR ""
#endif
#include "tests/protocol/chanfixture.h"
#include "tests/server/proxyclient.h"

namespace foxsql {

namespace fs = std::filesystem;
using proxytest::Client;
using proxytest::Rows;

// Runs `script` (written to `dir`/script.<extension>) with `interpreter`;
// its standard output and error land in *out. Answers the exit status (-1
// when it could not run).
inline int RunScript(const std::string& interpreter, const std::string& extension, const std::string& dir,
                     const std::string& script, std::string* out) {
  const std::string path = dir + "/script." + extension;
  chantest::WriteFile(path, script);
  const std::string command = interpreter + " " + path + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  out->clear();
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `script` with Debian's Python (the one that has python3-dbf and
// python3-dbfread).
inline int RunPython(const std::string& dir, const std::string& script, std::string* out) {
  return RunScript("/usr/bin/python3", "py", dir, script, out);
}

// Whether Debian's Python can import `module` (an outside reader), asked
// once per process and module: "" when it can, else the sentence a test
// that needs the reader fails with (a missing package fails the test, it
// does not skip it).
inline std::string MissingPythonModule(const std::string& module) {
  static std::vector<std::pair<std::string, std::string>> asked;
  for (const auto& [name, answer] : asked)
    if (name == module) return answer;
  std::string answer;
  const int status = system(("/usr/bin/python3 -c 'import " + module + "' >/dev/null 2>&1").c_str());
  if (status != 0)
    answer = "the outside reader is missing: /usr/bin/python3 cannot import " + module +
             " (install Debian's python3-" + module + ")";
  asked.emplace_back(module, answer);
  return answer;
}

// A Python string literal of `s` (paths of the test's temporary directory).
inline std::string PyText(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

class FoxSqlTest : public chantest::ChannelTest {
 protected:
  void SetUp() override {
    KeepEnv({"TAV", "TAV_IPC_NAMESPACE"});
    chantest::ChannelTest::SetUp();
    mCatalogDir = mDir + "/data";
    mSchemaDir = mCatalogDir + "/s";
    fs::create_directories(mSchemaDir);
    WriteFoxIni("");
  }
  void TearDown() override {
    // The driver's standard error goes to the log: a sanitizer report of
    // the program would land there.
    chantest::ExpectNoSanitizerReport(chantest::ReadFile(LogPath()));
    chantest::ChannelTest::TearDown();
  }

  // TAV.INI with environment "Fox" (catalog FOX on mCatalogDir, schema S on
  // its directory "s", the connection's defaults CATALOG=FOX and SCHEMA=S,
  // NAMES=cp1252) and `options` appended to its section (lines "KEY=value\n",
  // a later key wins). `extra` adds further sections. Each call replaces
  // the file; a driver reads it when a connection is set up.
  void WriteFoxIni(const std::string& options, const std::string& extra = "") {
    WriteIni("[Fox]\nDriver=FoxDriver\nFOX=" + mCatalogDir + "\nFOX.S=s\nCATALOG=FOX\nSCHEMA=S\nNAMES=cp1252\n" +
                 options + "\n" + extra + "\n[FOXPRO CODEPAGE NUMBERS]\ncp1252=3\n\n[FoxDriver]\nPath=" +
                 std::string(TAV_FOX_PROGRAM) + "\n",
             /*logFile=*/true);
  }

  // Copies the outside fixture `name` (.dbf, .fpt, .cdx) into the schema
  // directory; answers the .dbf's path there.
  std::string CopyFixture(const std::string& name) {
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) {
      const fs::path from = fs::path(TAV_FOX_FIXTURES) / (name + ext);
      if (fs::exists(from)) fs::copy_file(from, fs::path(mSchemaDir) / (name + ext), fs::copy_options::overwrite_existing);
    }
    return mSchemaDir + "/" + name + ".dbf";
  }

  // Runs `script` with Debian's Python in the test's directory.
  int Python(const std::string& script, std::string* out) { return RunPython(mDir, script, out); }

  // Driver processes of this test named tavfxp.
  std::vector<int> FoxDrivers() const {
    std::vector<int> out;
    for (int pid : OurProcesses()) {
      std::string comm = chantest::ReadFile("/proc/" + std::to_string(pid) + "/comm");
      if (comm.rfind("tavfxp", 0) == 0 && !chantest::ProcessGone(pid)) out.push_back(pid);
    }
    return out;
  }

  std::string mCatalogDir;
  std::string mSchemaDir;
};

}  // namespace foxsql
