// Test helper of the INFORMATION_SCHEMA tests: a small table image the
// driver opens, file writing, and trailing blanks cut from delivered texts.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "tests/fox/dbfimage.h"

namespace foxinfo {

// A table image the driver opens: one column A C(4), one record.
inline std::string SmallDbf() {
  const std::vector<foxtest::FieldSpec> fields = {{"A", 'C', 4, 0}};
  return foxtest::DbfImage(foxtest::DbfOptions{}, fields, {foxtest::DbfRecord(fields, {"x"})});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace foxinfo
