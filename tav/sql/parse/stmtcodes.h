// SQL statements and parser: the statement codes, the numbers under which
// each statement class reports itself (CTavNodeStmt::StatementCode, header
// field 0 of the diagnostics area) and which command codes share.
#pragma once

#include <cstdint>

// Codes that statement classes answer.
constexpr int32_t kTavStmtAlterDomain = 3;
constexpr int32_t kTavStmtAlterTable = 4;
constexpr int32_t kTavStmtCreateAssertion = 5;
constexpr int32_t kTavStmtCreateCatalog = 6;
constexpr int32_t kTavStmtCreateCharacterSet = 7;
constexpr int32_t kTavStmtCreateCollation = 8;
constexpr int32_t kTavStmtCreateDomain = 9;
constexpr int32_t kTavStmtCommit = 11;
constexpr int32_t kTavStmtCreateSchema = 13;
constexpr int32_t kTavStmtCreateTable = 14;
constexpr int32_t kTavStmtCreateView = 15;
constexpr int32_t kTavStmtCreateIndex = 16;
constexpr int32_t kTavStmtCreateTranslation = 17;
constexpr int32_t kTavStmtCursorSpec = 18;  // runs only through a cursor
constexpr int32_t kTavStmtDeletePositioned = 19;
constexpr int32_t kTavStmtDeleteSearched = 20;
constexpr int32_t kTavStmtDropAssertion = 23;
constexpr int32_t kTavStmtDropCatalog = 24;
constexpr int32_t kTavStmtDropCharacterSet = 25;
constexpr int32_t kTavStmtDropCollation = 26;
constexpr int32_t kTavStmtDropDomain = 27;
constexpr int32_t kTavStmtDropSchema = 28;
constexpr int32_t kTavStmtDropTable = 29;
constexpr int32_t kTavStmtDropTranslation = 30;
constexpr int32_t kTavStmtDropView = 31;
constexpr int32_t kTavStmtDropIndex = 32;
constexpr int32_t kTavStmtGrant = 36;
constexpr int32_t kTavStmtInsert = 37;
constexpr int32_t kTavStmtRevoke = 40;
constexpr int32_t kTavStmtRollback = 41;
constexpr int32_t kTavStmtSelectInto = 42;  // single-row SELECT ... INTO
constexpr int32_t kTavStmtSetCatalog = 43;
constexpr int32_t kTavStmtSetSchema = 44;
constexpr int32_t kTavStmtSetTimeZone = 45;
constexpr int32_t kTavStmtSetNames = 46;
constexpr int32_t kTavStmtSetTransaction = 47;
constexpr int32_t kTavStmtSetConstraints = 48;
constexpr int32_t kTavStmtSetSessionAuthorization = 49;
constexpr int32_t kTavStmtUpdatePositioned = 50;
constexpr int32_t kTavStmtUpdateSearched = 51;

// Numbers that no statement class answers: the request side stores them
// only as command codes (header field 1), for the requests named.
constexpr int32_t kTavCmdDriverCall = 0;        // also: no statement parsed yet
constexpr int32_t kTavCmdDeclareCursor = 1;
constexpr int32_t kTavCmdCloseCursor = 10;
constexpr int32_t kTavCmdConnect = 12;
constexpr int32_t kTavCmdFreeStatement = 21;
constexpr int32_t kTavCmdDisconnect = 22;
constexpr int32_t kTavCmdExecuteImmediate = 33;
constexpr int32_t kTavCmdExecute = 34;
constexpr int32_t kTavCmdFetch = 35;
constexpr int32_t kTavCmdOpenCursor = 38;
constexpr int32_t kTavCmdPrepare = 39;
