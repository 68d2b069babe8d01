// SQL statements and parser: the statement codes, the numbers under which
// each statement class reports itself (CTavNodeStmt::StatementCode, header
// field 0 of the diagnostics area) and which command codes share.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"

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

// Conditions of the statements and cursors (texts in the condition table).
inline constexpr TavConditionCode kTavErrNoData = 0x0200;              // no data
inline constexpr TavConditionCode kTavErrNotModified = 0x0201;         // rows were not modified by searched statement
inline constexpr TavConditionCode kTavErrSingleSelectNoRow = 0x0202;   // row doesn't match single select
inline constexpr TavConditionCode kTavErrFetchEnd = 0x0203;            // fetch: end of selection set
inline constexpr TavConditionCode kTavErrFetchTop = 0x0204;            // fetch: top of selection set
inline constexpr TavConditionCode kTavErrCursorSpecExecuted = 0x0703;  // cursor specification cannot be executed
inline constexpr TavConditionCode kTavErrNotCursorSpec = 0x0705;       // prepared statement not a cursor specification
inline constexpr TavConditionCode kTavErrNotPrepared = 0x070A;         // statement was not prepared
inline constexpr TavConditionCode kTavErrSingleSelectRows = 0x2100;    // cardinality violation
inline constexpr TavConditionCode kTavErrZoneValue = 0x2209;           // invalid time zone displacement value
inline constexpr TavConditionCode kTavErrCursorClosed = 0x2402;        // cursor is in close state
inline constexpr TavConditionCode kTavErrNextOnly = 0x2403;            // can only fetch next in non-scroll cursor
inline constexpr TavConditionCode kTavErrCursorReadOnly = 0x2404;      // cursor is read only
inline constexpr TavConditionCode kTavErrNotOnRow = 0x2405;            // curor is not positioned on row
inline constexpr TavConditionCode kTavErrCursorOpen = 0x2406;          // curor is in open state
inline constexpr TavConditionCode kTavErrTxnInactive = 0x2502;         // transaction is in-active
inline constexpr TavConditionCode kTavErrSetTxnActive = 0x2503;        // set transaction (transaction is active)
inline constexpr TavConditionCode kTavErrTableReadOnly = 0x2504;       // table is read only
inline constexpr TavConditionCode kTavErrTxnReadOnly = 0x2505;         // transaction is read only
inline constexpr TavConditionCode kTavErrSetAuthActive = 0x2506;       // set authorization id (transaction is active)
inline constexpr TavConditionCode kTavErrInvalidCursorName = 0x3400;   // invalid cursor name
inline constexpr TavConditionCode kTavErrZoneSpec = 0x3709;            // misleading time zone specification
inline constexpr TavConditionCode kTavErrIncompatibleTxnMode = 0x3755; // incompatible transaction access mode and isolation level
inline constexpr TavConditionCode kTavErrColumnUnaccessible = 0x3788;  // column is unaccessable
inline constexpr TavConditionCode kTavErrSimpleValue = 0x3794;         // should be simple value
inline constexpr TavConditionCode kTavErrOrderSpec = 0x3795;           // invalid order specification
inline constexpr TavConditionCode kTavErrCursorNotFound = 0x3797;      // cursor name not found
inline constexpr TavConditionCode kTavErrInsertColumn = 0x379A;        // wrong column name in insert list
inline constexpr TavConditionCode kTavErrForUpdateColumn = 0x379F;     // Wrong column name in FOR UPDATE specification
inline constexpr TavConditionCode kTavErrNotUpdatableColumn = 0x37A0;  // Not updatable column
inline constexpr TavConditionCode kTavErrCollationType = 0x37A9;       // collation can be specified only for character data
