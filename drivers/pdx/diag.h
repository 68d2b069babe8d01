// Paradox driver: its own diagnostics (condition 0xCF00 with a text of
// "tavpdx.xmx" by category and sub-code, posted through the drivers'
// shared TavDrvPostDiag) and the mapping of the companion's reply statuses
// (Paradox Engine codes) to them.
#pragma once

#include <cstdint>

#include "drivers/common/drvcommon.h"

inline constexpr const char* kTavPdxMsgFileName = "tavpdx.xmx";

// Categories (the message file's file index).
inline constexpr int32_t kTavPdxDiagRequest = 2;  // requests and statements
inline constexpr int32_t kTavPdxDiagConfig = 3;   // options, catalogs, schemas, names

// Category-3 sub-code for a table, index or statement name that would not
// stay a plain file name inside its directory.
inline constexpr int32_t kTavPdxDiagBadFileName = 17;
// Category-3 sub-code for a catalog or schema name that TAV.INI could not
// hold as a key reading back as the same catalog or schema.
inline constexpr int32_t kTavPdxDiagBadCatalogName = 18;

// Communication with the companion failed (its window is gone, a reply
// cannot be one).
inline constexpr TavConditionCode kTavPdxErrCommunication = 0xB01D;

// TavDrvPostDiag, then the raise of 0xCF00. Returns 0, and only when the
// raise had nowhere to go.
int TavPdxRaiseDiag(int32_t category, int32_t subCode, const char* defaultText,
                    const char* argument = nullptr);

// The Paradox Engine error table: 89 entries, in the order that fixes the
// sub-codes (entry i has sub-code i + 18).
inline constexpr int32_t kTavPdxEngineErrors = 89;
struct TavPdxEngineError {
  int16_t mCode;
  const char* mText;
};
const TavPdxEngineError& TavPdxEngineErrorAt(int32_t index);

// The reply status at the start of `data` (the data area after an
// exchange): 0 and a null pointer return at once; any other status posts its
// driver diagnostic and raises 0xCF00: -1 (2, 112) "Invalid request to
// Pdx16"; the first entry of the engine table with that code (2, index +
// 18); else (2, 109) "Paradox engine internal error %s" for 200-250 and
// (2, 108) "Paradox engine undefined error %s" otherwise, with the status in
// decimal. Answers 1 when the status was 0. A damage status (6, the table;
// 56, its BLOB file) whose reply (`length` bytes, the status included)
// names the file after it (16-bit length + 1, the path, NUL) posts its
// engine diagnostic, then raises (2, 113) "Damaged file %s" with the path.
int TavPdxCheckStatus(const uint8_t* data, uint32_t length = 2);
