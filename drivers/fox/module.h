// FoxPro driver: the driver module CTavFoxModule (one per client
// connection, creating the connection objects), the work of the program's
// three hooks, and the process-wide code-page table that ties the library's
// character sets to the code-page byte of a .dbf header.
#pragma once

#include <cstdint>

#include "tav/protocol/server/dbms.h"

class CTavFoxDbms;
class CTavUcStr;

// The module's identification: "TAV", version, driver name, "0001", SQL
// level, description, separated by '-'.
inline constexpr const char* kTavFoxIdent = "TAV-120020000-FOXPRO-0001-SQL2-Tessavar FoxPRO driver";

// The TAV.INI section of the code-page table: key = character-set name,
// value = decimal number whose low 8 bits are the code-page byte.
inline constexpr const char* kTavFoxCodePageSection = "FOXPRO CODEPAGE NUMBERS";

// One row of the code-page table.
inline constexpr int32_t kTavFoxCodePageRow = 65;     // bytes per row
inline constexpr int32_t kTavFoxCodePageName = 64;    // name bytes, NUL included

class CTavFoxModule : public CTavDrvModule {
 public:
  CTavFoxModule() = default;
  // Destroys the connection objects still in the list (as Term).
  ~CTavFoxModule() override;
  CTavFoxModule(const CTavFoxModule&) = delete;
  CTavFoxModule& operator=(const CTavFoxModule&) = delete;

  // Builds the process's code-page table when there is none yet. Raises what
  // the build raises (TAV.INI conditions, 0xA008). 1.
  int Init() override;
  // Destroys every connection object in mDbmsList. 1.
  int Term() override;
  // *ident = kTavFoxIdent. Null out: 40971.
  int GetIdent(CTavUcStr* ident) override;
  // A new CTavFoxDbms, linked at the head of mDbmsList and set up from
  // `environment` (CTavFoxDbms::TavFoxDbmsSetUp), into
  // *connection. User and password are not used. A failed set-up destroys
  // the object and raises again; *connection is then untouched. Null
  // connection or environment: 40971.
  int Connect(CTavDbms** connection, const CTavUcStr* environment, const CTavUcStr* user,
              const CTavUcStr* password) override;
  // Destroys *connection when it is not null and sets it to null. A null
  // reference itself: 40971.
  int Disconnect(CTavDbms** connection) override;

  CTavFoxDbms* mDbmsList = nullptr;  // newest first; each unlinks itself
};

// The work of the program's hooks (drivers/fox/program/tavfxp.cpp):
// Startup opens the driver message file "tavfxp.xmx" (its absence is not an
// error: the diagnostics then take their built-in texts) and answers that
// result; Shutdown frees the code-page table and closes the message file;
// CreateModule answers a new module with an empty list (null when memory is
// exhausted).
int TavFoxDriverStartup();
void TavFoxDriverShutdown();
CTavDrvModule* TavFoxCreateModule();

// Builds the code-page table from TAV.INI unless one exists (once per
// process, thread-safe; the table becomes visible only when complete). A
// failure leaves no table and raises. 1.
int TavFoxLoadCodePages();
// Frees the table; the next load builds it again.
void TavFoxFreeCodePages();
// The code-page byte of the first row whose name equals `name` (ASCII case-
// insensitively). None, or no table: 5/24 "Unsupported codepage" and
// 0xCF00 (-1 when the raise returned).
int32_t TavFoxCodePageByte(const char* name);
// The name of the first row with code-page byte `byte` (valid until the
// table is freed). None: 5/25 "Unsupported codepage number" and 0xCF00
// (null when the raise returned).
const char* TavFoxCodePageName(uint8_t byte);
