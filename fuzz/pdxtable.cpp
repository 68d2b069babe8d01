// Fuzz target: Paradox table files as tavpdx16 reads them. The bytes become
// a .db file, and the bytes after the last "\n--mb--\n" (when present) its
// .mb file. The table goes through the companion's own check and then to
// pxlib, as the companion uses it (loaded whole), and through the
// companion's record layer: every record, and every BLOB its fields point
// to (read by the companion itself, as pxlib's BLOB file open is unsound).
// Nothing may read outside the files, crash or run without end.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/pdx/companion/pxfile.h"
#include "drivers/pdx/companion/pxtable.h"
#include "fuzz/scratch.h"

namespace {

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string base = fuzzscratch::Directory("pdxtable") + "/t";
  static const char kMark[] = "\n--mb--\n";
  const size_t markSize = sizeof kMark - 1;
  size_t dbSize = size;
  for (size_t i = size >= markSize ? size - markSize + 1 : 0; i-- > 0;)
    if (memcmp(data + i, kMark, markSize) == 0) {
      dbSize = i;
      break;
    }
  WriteFile(base + ".db", data, dbSize);
  if (dbSize < size)
    WriteFile(base + ".mb", data + dbSize + markSize, size - dbSize - markSize);
  else
    unlink((base + ".mb").c_str());
  PdxTable table;
  PdxLoad(base + ".db", &table);
  // The record layer: every record, and each BLOB its fields point to.
  PdxFile file;
  if (file.Open(base + ".db") != 0 || file.BeginRead() != 0) return 0;
  PdxBlobFile blobs;
  blobs.Open(base + ".db", base + ".mb");
  const PdxLayout& layout = file.Layout();
  std::string blob;
  for (size_t i = 0; i < file.Blocks().size(); ++i) {
    const uint8_t* records = nullptr;
    if (file.Records(i, &records) != 0) break;
    for (uint32_t r = 0; r < file.Blocks()[i].mCount; ++r) {
      const uint8_t* field = records + static_cast<size_t>(r) * layout.mRecordSize;
      for (const PdxLayout::Field& f : layout.mFields) {
        PdxDecodeField(f.mType, field, f.mLength);
        if (PdxIsBlob(f.mType)) blobs.Read(f.mType, field, f.mLength, &blob);
        field += f.mLength;
      }
    }
  }
  file.End();
  return 0;
}
