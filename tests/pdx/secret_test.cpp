// tavpdx keeps no copy of a session's password once the session ended: its
// memory is searched for the password's UTF-16 and narrow forms while
// another connection keeps the driver running.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/pdx/pdxdriver.h"

namespace {

using namespace pdxtest;

using PdxSecret = PdxDriverTest;

// Whether any readable mapping of process `pid` holds one of `needles`;
// *readable false when its memory cannot be read at all.
bool MemoryHolds(int pid, const std::vector<std::string>& needles, bool* readable) {
  *readable = false;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0 || !maps) {
    if (mem >= 0) close(mem);
    return false;
  }
  size_t longest = 0;
  for (const std::string& n : needles) longest = std::max(longest, n.size());
  bool found = false;
  std::string line;
  std::vector<char> chunk;
  while (!found && std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    if (perms.empty() || perms[0] != 'r' || line.find("[vvar]") != std::string::npos) continue;
    const unsigned long long from = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    const unsigned long long to = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    // A sanitizer's shadow (terabytes, reserved, never touched) holds no text.
    if (to - from > (1ull << 32)) continue;
    constexpr size_t kChunk = 1 << 20;
    for (unsigned long long at = from; at < to && !found; at += kChunk) {
      const size_t want = static_cast<size_t>(std::min<unsigned long long>(to - at, kChunk + longest));
      chunk.resize(want);
      const ssize_t got = pread(mem, chunk.data(), want, static_cast<off_t>(at));
      if (got <= 0) continue;
      *readable = true;
      const std::string_view view(chunk.data(), static_cast<size_t>(got));
      for (const std::string& n : needles) found = found || view.find(n) != std::string_view::npos;
    }
  }
  close(mem);
  return found;
}

std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST_F(PdxSecret, PasswordLeavesTheDriversMemoryWithItsSession) {
  const std::string password = "pwQx7Zk9wPm";
  Client keeper("Pdx");
  ASSERT_TRUE(keeper.Connected()) << Conditions(keeper.Session());
  const int pid = DriverPid();
  ASSERT_NE(pid, 0);
  {
    Client c("Pdx", "someone", password.c_str());
    ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
    clienttest::Rows rows;
    EXPECT_EQ(c.Query("SELECT TABLE_NAME FROM DATA.INFORMATION_SCHEMA.TABLES", &rows), 1) << c.LastConditions();
    bool readable = false;
    const bool held = MemoryHolds(pid, {Utf16(password)}, &readable);
    if (!readable) GTEST_SKIP() << "the memory of process " << pid << " cannot be read here";
    // The search finds a password the session holds.
    EXPECT_TRUE(held);
  }
  // The session ends with the disconnect's answer; what it held goes with it.
  bool readable = false;
  EXPECT_FALSE(MemoryHolds(pid, {Utf16(password), password}, &readable));
  EXPECT_TRUE(readable);
}

}  // namespace
