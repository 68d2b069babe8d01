// Fuzz target: the FoxPro driver's request handlers behind the dispatcher,
// as tavfxp's connection thread meets the records of a hostile client: the
// driver's own module over a schema with one table T (a character column,
// a number and a memo, two records). Input: a run
// of request records (each as long as its header says). After a fixed
// connect to environment FUZZ, a prepare of "SELECT C, N, M FROM T" and a
// cursor declared on it, a handle item (tag 11, type 8) of value 1, 2 or 3
// becomes the connection's, the statement's or the cursor's handle. The
// schema directory and TAV.INI are written afresh for every input, since
// statements change them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "drivers/fox/module.h"
#include "fuzz/dispatchrun.h"
#include "fuzz/foxenv.h"
#include "tav/protocol/server/hooks.h"

CTavDrvModule* TavCreateDriverModule() { return TavFoxCreateModule(); }
int TavDriverStartup() { return TavFoxDriverStartup(); }
void TavDriverShutdown() { TavFoxDriverShutdown(); }

namespace {

std::string gTable;  // t.dbf
std::string gMemo;   // t.fpt

void Put16(std::string& b, size_t at, uint32_t v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char((v >> 8) & 0xFF);
}

// T: C CHAR(8), N NUMERIC(6,2), M memo; records "ALPHA" 1.5 (memo block 8)
// and "BETA" -2 (no memo); the memo file with block size 64.
void MakeTable() {
  const uint32_t header = 32 + 3 * 32 + 1;
  const uint32_t length = 1 + 8 + 6 + 10;
  gTable.assign(header, '\0');
  gTable[0] = char(0xF5);
  gTable[4] = 2;
  Put16(gTable, 8, header);
  Put16(gTable, 10, length);
  gTable[29] = 3;
  const struct {
    const char* name;
    char type;
    int length;
    int decimals;
  } fields[] = {{"C", 'C', 8, 0}, {"N", 'N', 6, 2}, {"M", 'M', 10, 0}};
  for (size_t i = 0; i < 3; ++i) {
    const size_t at = 32 + 32 * i;
    gTable.replace(at, 1, fields[i].name);
    gTable[at + 11] = fields[i].type;
    gTable[at + 16] = char(fields[i].length);
    gTable[at + 17] = char(fields[i].decimals);
  }
  gTable[header - 1] = 0x0D;
  gTable += " ALPHA     1.50         8";
  gTable += " BETA     -2.00          ";
  gTable += char(0x1A);
  gMemo.assign(512, '\0');
  gMemo[3] = 9;  // next free block
  gMemo[7] = 64;
  std::string block(64, '\0');
  block[3] = 1;   // text
  block[7] = 11;  // length
  block.replace(8, 11, "first memo.");
  gMemo += block;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void ResetSchema() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(foxfuzz::SchemaDirectory(), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
  WriteFile(foxfuzz::SchemaDirectory() + "/t.dbf", gTable);
  WriteFile(foxfuzz::SchemaDirectory() + "/t.fpt", gMemo);
  foxfuzz::WriteIni();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  foxfuzz::Setup();
  MakeTable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 262144) return 0;
  ResetSchema();
  dispatchfuzz::Connection connection;
  connection.Open("FUZZ", "SELECT C, N, M FROM T");
  connection.ServeRecords(data, size);
  return 0;
}
