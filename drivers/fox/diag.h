// FoxPro driver: driver diagnostics. A condition that SQL-92 has no code for
// is posted as condition 0xCF00 (SQLSTATE CF000) with a text of the driver's
// own, chosen by (category, sub-code) in the driver message file; posting is
// the drivers' shared TavDrvPostDiag.
#pragma once

#include <cstdint>

#include "drivers/common/drvcommon.h"

// The driver's message file, opened once per process by TavDriverStartup.
inline constexpr const char* kTavFoxMsgFileName = "tavfxp.xmx";

// Categories (the message file's file index).
inline constexpr int32_t kTavFoxDiagExpr = 1;    // index-expression language
inline constexpr int32_t kTavFoxDiagCdx = 2;     // compound index files
inline constexpr int32_t kTavFoxDiagLayout = 4;  // record layout, dates
inline constexpr int32_t kTavFoxDiagConn = 5;    // connection, tables, statements

// TavDrvPostDiag followed by the raise of 0xCF00 (no extra word, no text).
// Returns 0, and only when the raise had nowhere to go.
int TavFoxRaiseDiag(int32_t category, int32_t subCode, const char* defaultText,
                    const char* argument = nullptr);
