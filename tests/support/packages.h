// Test support: where Debian installed a file of a package (dpkg -L), for
// tests that load an installed library, such as an ODBC driver.
#pragma once

#include <cstdio>
#include <string>

namespace tavtest {

// The file of `package` whose name is `file` and whose path lies under an
// odbc/ directory; empty when dpkg does not list it.
inline std::string PackageLibrary(const std::string& package, const std::string& file) {
  std::string out;
  if (FILE* pipe = popen(("dpkg -L " + package + " 2>/dev/null").c_str(), "r")) {
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
      std::string path(line);
      while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos && path.substr(slash + 1) == file && path.find("/odbc/") != std::string::npos)
        out = path;
    }
    pclose(pipe);
  }
  return out;
}

}  // namespace tavtest
