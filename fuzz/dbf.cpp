// Fuzz target: arbitrary bytes as the .dbf and .fpt files of a table, as the
// driver meets a table another program wrote or damaged: opened, every
// counted record read and decoded (memos read from the memo file), one row
// inserted and read back. Input: two bytes (little-endian) give the .dbf
// image's length, the .dbf image follows, the rest is the .fpt image (no
// memo file when it is empty).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/fox/connection.h"
#include "drivers/fox/table.h"
#include "fuzz/foxenv.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/value.h"

namespace {

// Records read per input, whatever the count says.
constexpr uint32_t kMaxRecords = 256;

const std::string& Directory() {
  static const std::string dir = foxfuzz::SchemaDirectory();
  return dir;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::remove(path.c_str());
  if (!data) return;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void Quietly(const std::function<void()>& step) {
  TavTry(
      [&] {
        step();
        return 0;
      },
      [](TavConditionCode) { return 0; });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  foxfuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 262144) return 0;
  size_t dbfSize = size_t(data[0]) | size_t(data[1]) << 8;
  if (dbfSize > size - 2) dbfSize = size - 2;
  const uint8_t* dbf = data + 2;
  const uint8_t* fpt = dbf + dbfSize;
  const size_t fptSize = size - 2 - dbfSize;
  WriteFile(Directory() + "/t.dbf", dbf, dbfSize);
  WriteFile(Directory() + "/t.fpt", fptSize ? fpt : nullptr, fptSize);
  std::remove((Directory() + "/t.cdx").c_str());

  CTavDDA area;
  area.Create(8);
  void* previous = TavGetThreadSlot(1);
  TavSetThreadSlot(1, &area);
  {
    CTavFoxSchema schema;
    schema.mDirectory = CTavUcStr((Directory() + "/").c_str());
    CTavFoxTable table;
    table.mOwner = &schema;
    table.mName = CTavUcStr("T");
    table.mNamesCharSet = TavFindCharSet("cp1252");
    table.mCollation = "MACHINE";
    table.mTimeout = 1;
    bool open = false;
    Quietly([&] { open = table.Open() == 1; });
    if (open) {
      // Values of the columns' own types, as a cursor's row holds them.
      std::vector<std::unique_ptr<CTavValue>> owned;
      std::vector<CTavValue*> values;
      for (int32_t i = 0; i < table.mColumnCount; ++i) {
        owned.emplace_back(static_cast<CTavValue*>(table.mTypes[i]->Clone()));
        values.push_back(owned.back().get());
      }
      auto scan = [&] {
        std::vector<uint8_t> record(size_t(table.mRecordLength) + 1);
        const uint32_t count = uint32_t(table.GetRowCount());
        for (uint32_t r = 0; r < count && r < kMaxRecords; ++r) {
          if (table.ReadRecords(r, 1, record.data()) != 1) break;
          Quietly([&] { table.DecodeRecord(values.data(), record.data()); });
        }
      };
      scan();
      CTavPtrArray row(table.mColumnCount);
      for (int32_t i = 0; i < table.mColumnCount; ++i) row.Set(i, values[size_t(i)]);
      Quietly([&] { table.InsertRow(&row); });
      scan();
    }
  }
  TavSetThreadSlot(1, previous);
  return 0;
}
