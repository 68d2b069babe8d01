// Fuzz helper: the directory under TMPDIR (else /tmp) where a target
// writes its files, one per process, removed with everything in it when the
// process exits (libFuzzer's end after -runs or -max_total_time, a merge).
// A process that libFuzzer ends at once (a crash, a timeout, an interrupt:
// _Exit) keeps it, beside the input it saved.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace fuzzscratch {

inline std::string& Path() {
  static std::string* path = new std::string;  // never destroyed: exit handlers read it
  return *path;
}

inline void Remove() {
  if (Path().empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(Path(), ignored);
}

// "<TMPDIR or /tmp>/tav-fuzz-<name>-XXXXXX", made at the first call.
inline const std::string& Directory(const char* name) {
  static const bool made = [name] {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tav-fuzz-" + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    Path() = pattern;
    atexit(Remove);
    return true;
  }();
  (void)made;
  return Path();
}

}  // namespace fuzzscratch
