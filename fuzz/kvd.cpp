// Fuzz target: arbitrary bytes read as a drawing file, then a drawing that
// loads is written out and read again, which must give the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/include/qdhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<QdDbDatabase> db;
  std::string error = QdDbDatabase::Load(text, "f.kvd", &db);
  if (!error.empty()) {
    if (db || error.rfind("drawing f.kvd line ", 0) != 0) std::abort();
    return 0;
  }
  std::string saved = db->saveText();
  std::unique_ptr<QdDbDatabase> again;
  if (!QdDbDatabase::Load(saved, "f.kvd", &again).empty() || again->saveText() != saved) std::abort();
  return 0;
}
