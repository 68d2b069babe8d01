// Test helper of the value tests: runs a Python reference (an oracle) on
// input the test wrote, in a scratch directory removed afterwards. python3
// is on every machine; a missing one fails the test, never skips it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>

class CPythonOracle {
 public:
  CPythonOracle() {
    mDir = std::filesystem::temp_directory_path() /
           ("tav-oracle-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(mDir);
  }
  ~CPythonOracle() {
    std::error_code ignored;
    std::filesystem::remove_all(mDir, ignored);
  }
  CPythonOracle(const CPythonOracle&) = delete;
  CPythonOracle& operator=(const CPythonOracle&) = delete;

  // The file the test writes the oracle's standard input into.
  std::filesystem::path Input() const { return mDir / "in.txt"; }
  // Writes `text` as the script to run and answers its path.
  std::filesystem::path WriteScript(const std::string& text) const {
    const std::filesystem::path script = mDir / "oracle.py";
    std::ofstream(script) << text;
    return script;
  }
  // Runs python3 on `script` with Input() as its standard input; true with
  // *output set when it ended with status 0 (a gtest failure otherwise).
  bool Run(const std::filesystem::path& script, std::string* output) const {
    const std::filesystem::path out = mDir / "out.txt";
    const std::string command =
        "python3 '" + script.string() + "' < '" + Input().string() + "' > '" + out.string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << "the reference needs python3 on PATH: " << command;
    if (status != 0) return false;
    std::ifstream in(out);
    output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
  }

 private:
  std::filesystem::path mDir;
};
