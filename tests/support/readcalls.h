// Test support: the read() system calls this process has made so far, for
// tests and benchmarks that count what an operation reads from its files.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace tavtest {

// syscr of /proc/self/io; -1 where the kernel does not count them.
inline int64_t ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string name;
  int64_t value = 0;
  while (io >> name >> value)
    if (name == "syscr:") return value;
  return -1;
}

// The reads one ReadCalls makes itself, measured with nothing between two
// of them (the least of eight tries): taken off every difference.
inline int64_t ReadCallsOverhead() {
  int64_t least = INT64_MAX;
  for (int k = 0; k < 8; ++k) {
    const int64_t a = ReadCalls();
    const int64_t used = ReadCalls() - a;
    if (used < least) least = used;
  }
  return least;
}

}  // namespace tavtest
