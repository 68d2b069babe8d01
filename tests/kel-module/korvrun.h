// Test helper of the module tests: korv runs in a directory of its own on
// a script, with the module kel loaded as the host loads it, and the
// transcript comes back with the directory and the module's path put back
// as <dir> and MODULE_PATH. A test may give the module another message
// file: the standard texts with some lines left out or replaced, written
// by genxmx into the directory and found first through the run's TAV.INI.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace moduletest {

namespace fs = std::filesystem;

inline std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void Write(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  if (from.empty()) return s;
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

// How many times `what` stands in `text`.
inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// The MEMSTAT answers of a transcript, in order.
inline std::vector<std::string> MemStats(const std::string& transcript) {
  std::vector<std::string> out;
  for (size_t at = 0; (at = transcript.find("Command: MEMSTAT\n", at)) != std::string::npos;) {
    at += 17;
    const size_t end = transcript.find("Command:", at);
    out.push_back(transcript.substr(at, end == std::string::npos ? std::string::npos : end - at));
  }
  return out;
}

class KorvModule : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kel-module-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    mDir = tmpl;
  }
  void TearDown() override { fs::remove_all(mDir); }

  // The standard message texts, the lines whose (group, number) `drop`
  // names left out and `add`'s lines appended, as the run's kelloc.xmx.
  void MessageFile(const std::vector<std::string>& drop, const std::vector<std::string>& add) {
    std::ifstream in(KEL_MODULE_MESSAGES);
    std::string text, line;
    while (std::getline(in, line)) {
      std::istringstream words(line.rfind(".line ", 0) == 0 ? line.substr(6) : line);
      std::string group, number;
      words >> group >> number;
      bool dropped = false;
      for (const std::string& d : drop) dropped = dropped || d == group + " " + number;
      if (!dropped) text += line + "\n";
    }
    for (const std::string& a : add) text += a + "\n";
    Write(mDir / "kelloc.txt", text);
    const std::string cmd = std::string(KEL_GENXMX) + " --charset ascii --code KELLOC --description \"KEL test\" " +
                            (mDir / "kelloc.xmx").string() + " " + (mDir / "kelloc.txt").string() + " > " +
                            (mDir / "genxmx.txt").string() + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << Read(mDir / "genxmx.txt");
    // TAV.INI of the tests with this directory first on the search path.
    std::string ini = Read(fs::path(TAV_FIXTURE_DIR) / "TAV.INI");
    const size_t at = ini.find("Path=");
    ASSERT_NE(at, std::string::npos);
    ini.insert(at + 5, mDir.string() + ";");
    Write(mDir / "TAV.INI", ini);
    mOwnIni = true;
  }

  // Runs korv on `script` (MODULE_PATH standing for the module) with
  // `args` before the script; answers the exit status.
  int Run(const std::string& script, std::string* transcript, const std::string& args = "--module MODULE_PATH") {
    Write(mDir / "s.ks", ReplaceAll(script, "MODULE_PATH", KEL_MODULE));
    std::string cmd = "cd " + mDir.string() + " && " + mEnv;
    if (mOwnIni) cmd += "TAV=" + mDir.string() + " ";
    cmd += std::string(KEL_KORV) + " " + ReplaceAll(args, "MODULE_PATH", KEL_MODULE) +
           " --script s.ks --transcript out.tr > stdout.txt 2>&1";
    const int rc = std::system(cmd.c_str());
    *transcript = ReplaceAll(ReplaceAll(Read(mDir / "out.tr"), KEL_MODULE, "MODULE_PATH"), mDir.string(), "<dir>");
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  // Compares with scripts/<name>.golden; KEL_MODULE_UPDATE_GOLDEN=1 writes it.
  static void Golden(const std::string& name, const std::string& text) {
    const fs::path path = fs::path(KEL_MODULE_TESTS) / "scripts" / (name + ".golden");
    const char* update = std::getenv("KEL_MODULE_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
      Write(path, text);
      return;
    }
    ASSERT_TRUE(fs::exists(path)) << "no golden file " << path << "; the transcript:\n" << text;
    EXPECT_EQ(text, Read(path)) << "golden file " << path;
  }

  static std::string Script(const std::string& name) {
    return Read(fs::path(KEL_MODULE_TESTS) / "scripts" / (name + ".ks"));
  }

  fs::path mDir;
  bool mOwnIni = false;
  // Variables for korv's environment ("NAME=value " each).
  std::string mEnv;
};

}  // namespace moduletest
