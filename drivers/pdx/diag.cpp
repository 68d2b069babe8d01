// Paradox driver: raising its diagnostics and mapping reply statuses.
#include "drivers/pdx/diag.h"

#include <charconv>
#include <cstring>
#include <string>

#include "tav/foundation/try.h"

namespace {

// Index i has sub-code i + 18, so the order is that of the message file.
// Entry 64 repeats entry 15's code: the first match wins, as the companion
// never reports a code twice.
constexpr TavPdxEngineError kEngineErrors[kTavPdxEngineErrors] = {
    {1, "Drive not ready"},
    {2, "Directory not found"},
    {3, "File is busy"},
    {4, "File is locked"},
    {5, "Could not find file"},
    {6, "Table is corrupted"},
    {7, "Primary index is corrupted"},
    {8, "Primary index is out of date"},
    {9, "Record is locked"},
    {10, "Sharing violation"},
    {11, "Sharing violation"},
    {12, "No access to directory"},
    {13, "Sort for index different from table"},
    {14, "Single user but directory is shared"},
    {15, "Multiple Paradox net files found"},
    {16, "Too many passwords specified"},
    {21, "Insufficient password rights"},
    {22, "Table is write-protected"},
    {116, "Invalid password"},
    {30, "Data type mismatch"},
    {31, "Argument is out of range"},
    {117, "Buffer is too small for result"},
    {33, "Invalid argument"},
    {118, "Table is busy"},
    {119, "Table is locked"},
    {40, "Not enough memory to complete operation"},
    {41, "Not enough disk space to complete operation"},
    {120, "Table was not found"},
    {121, "Secondary index was not found"},
    {50, "Another user deleted record"},
    {122, "Secondary index is corrupted"},
    {124, "Disk is write protected"},
    {125, "Record too big"},
    {126, "General System error"},
    {127, "Not enough stack space to complete operation"},
    {70, "No more file handles available"},
    {128, "Table is full"},
    {72, "No more table handles available"},
    {73, "Invalid date given"},
    {74, "Invalid field name"},
    {75, "Invalid field handle"},
    {76, "Invalid table handle"},
    {129, "Not enough swap buffer space to complete operation"},
    {78, "Engine not initialized"},
    {79, "Previous fatal error; cannot proceed"},
    {130, "Table is SQL replica"},
    {81, "Table structures are different"},
    {82, "Engine already initialized"},
    {83, "Unable to perform operation on open table"},
    {131, "Too many clients for the Engine DLL"},
    {132, "Exceeds limits specified in WIN.INI"},
    {86, "No more temporary names available"},
    {133, "No more slots for file handle remapping"},
    {134, "Can't share Paradox net file -- is SHARE.EXE loaded?"},
    {89, "Record was not found"},
    {135, "Can't run Engine in Windows real mode"},
    {136, "Can't modify table opened on non-maintained secondary index"},
    {93, "Feature not available for tables older than Paradox 4.0"},
    {94, "Table is indexed"},
    {95, "Table is not indexed"},
    {96, "Secondary index is out of date"},
    {97, "Key violation"},
    {98, "Could not login on network"},
    {99, "Table name is invalid"},
    {16, "Directory is in use by Paradox 3.5"},
    {101, "End of table"},
    {102, "Start of table"},
    {103, "No more record handles available"},
    {104, "Invalid record handle"},
    {105, "Operation on empty table"},
    {106, "Invalid lock code"},
    {107, "Engine not initialized with PXNetInit"},
    {108, "Invalid file name"},
    {109, "Invalid unlock"},
    {110, "Invalid lock handle"},
    {111, "Too many locks on table"},
    {112, "Invalid sort order table"},
    {113, "Invalid net type"},
    {114, "Invalid directory name"},
    {51, "Operation N/A for Blob open mode"},
    {52, "Blob already open"},
    {53, "Invalid offset into Blob"},
    {54, "Invalid size for Blob"},
    {55, "Another user modified Blob"},
    {56, "Blob file corrupted"},
    {57, "Cannot index on a Blob"},
    {59, "Invalid Blob handle"},
    {60, "Cannot search on a Blob field"},
    {137, "Timed out trying to get a lock"},
};

// Ties a row's place in the table to its message: code 5 is at index 4 and so gets sub-code 22. A
// row inserted in the middle would shift the message of each later row. The 89 rows use 18 to 106,
// so two more would reach 108, which TavPdxCheckStatus uses for undefined errors.
constexpr int32_t kFirstEngineSubCode = 18;

// The damage statuses whose reply names the file.
constexpr int16_t kDamagedTable = 6;
constexpr int16_t kDamagedBlobFile = 56;

}  // namespace

// The text and its argument go only into the posted diagnostic, while the throw carries just the
// condition code. The post therefore has to come first, since nothing after a throw that leaves
// the function would run.
int TavPdxRaiseDiag(int32_t category, int32_t subCode, const char* defaultText, const char* argument) {
  TavDrvPostDiag(category, subCode, defaultText, argument);
  return TavThrow(kTavDriverDiag, 0, nullptr);
}

// An index outside the table gives entry 0 instead of reading past the end, so the caller cannot
// tell a bad index from the first error. The reference is to static data and stays valid.
const TavPdxEngineError& TavPdxEngineErrorAt(int32_t index) {
  if (index < 0 || index >= kTavPdxEngineErrors) index = 0;
  return kEngineErrors[index];
}

// The first two bytes are read without a look at `length`, so a non-null `data` must hold at least
// those. `length` matters only for the damaged file's path; with its default of 2 no path is
// looked for.
int TavPdxCheckStatus(const uint8_t* data, uint32_t length) {
  if (!data) return 1;
  // The status is sent low byte first and is signed: bytes 06 00 give 6, and FF FF give -1, which
  // the test below relies on.
  const int16_t status = static_cast<int16_t>(data[0] | (data[1] << 8));
  if (status == 0) return 1;
  if (status == -1) return TavPdxRaiseDiag(kTavPdxDiagRequest, 112, "Invalid request to Pdx16");
  // The damaged file's path: whole within the reply and ending in its NUL.
  std::string file;
  // Five bytes are the status, the length word and at least one byte of text. The test also keeps
  // the unsigned `length - 4` below from wrapping round to a huge limit.
  if ((status == kDamagedTable || status == kDamagedBlobFile) && length >= 5) {
    const uint32_t n = static_cast<uint32_t>(data[2] | (data[3] << 8));
    // The count includes the NUL, so 2 is the shortest path. For "A.DB" the count is 5, the reply
    // needs at least 9 bytes, and the NUL must be data[8] with none before it. If a check fails,
    // `file` stays empty and the status is reported without a path.
    if (n >= 2 && n <= length - 4 && data[4 + n - 1] == 0 &&
        memchr(data + 4, 0, n - 1) == nullptr)
      file.assign(reinterpret_cast<const char*>(data + 4), n - 1);
  }
  for (int32_t i = 0; i < kTavPdxEngineErrors; ++i) {
    if (kEngineErrors[i].mCode != status) continue;
    // Without a path the engine's own diagnostic is the one raised. Statuses 6 and 56 both have a
    // row in the table, so a path that was read is always used in this loop.
    if (file.empty()) return TavPdxRaiseDiag(kTavPdxDiagRequest, kFirstEngineSubCode + i, kEngineErrors[i].mText);
    // This one is posted without a throw, so that the raise below adds the path as a second
    // diagnostic under a single condition. Status 6 posts sub-code 23 and then 113; status 56
    // posts 102 and then 113.
    TavDrvPostDiag(kTavPdxDiagRequest, kFirstEngineSubCode + i, kEngineErrors[i].mText, nullptr);
    return TavPdxRaiseDiag(kTavPdxDiagRequest, 113, "Damaged file %s", file.c_str());
  }
  // to_chars writes no NUL, so one byte is held back for it. The longest 16-bit value, "-32768",
  // takes six characters, so the conversion cannot run out of room.
  char number[16];
  *std::to_chars(number, number + sizeof number - 1, status).ptr = '\0';
  // Reached only when no row has the code. The highest code in the table is 137, so this range
  // hides no entry: 205 is raised as sub-code 109, while 150 or -2 falls through to 108.
  if (status >= 200 && status <= 250)
    return TavPdxRaiseDiag(kTavPdxDiagRequest, 109, "Paradox engine internal error %s", number);
  return TavPdxRaiseDiag(kTavPdxDiagRequest, 108, "Paradox engine undefined error %s", number);
}
