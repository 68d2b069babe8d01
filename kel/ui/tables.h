// KEL commands: the static tables every command and dialog shares. The
// action codes are the one vocabulary of dialog tiles and command-line
// keywords, so a dialog class and its command-line base handle a code the
// same way. The tile table binds tile keys of the dialog file "KEL" to
// codes and to the dialogs that carry them; the dialog table names each
// dialog and keeps the position it was last left at; the prompt records
// pair each command-line prompt with its keyword list and the codes the
// keywords yield.
#pragma once

#include <cstdint>

// Action codes 0-151. 151 is "no action": nothing matched, nothing was
// chosen, the end of an action array or of the tile table. 21, 25, 78 and
// 123 name nothing.
enum KelActionCode : int32_t {
  kKelActGraphical = 0,
  kKelActEnvironment = 1,
  kKelActCatalog = 2,
  kKelActSchema = 3,
  kKelActTable = 4,
  kKelActIsolation = 5,
  kKelActExit = 6,
  kKelActDoList = 7,
  kKelActDoEdit = 8,
  kKelActUserName = 9,
  kKelActPassword = 10,
  kKelActConnect = 11,
  kKelActDisconnect = 12,
  kKelActNew = 13,
  kKelActEraseDo = 14,  // "Erase" in keladmin: the links of a DO
  kKelActEraseLpn = 15,  // "Erase" in setkeys: a link path name
  kKelActEraseAll = 16,
  kKelActRename = 17,
  kKelActSet = 18,
  kKelActSynchronize = 19,
  kKelActFix = 20,
  kKelActYes = 22,
  kKelActNo = 23,
  kKelActOptions = 24,
  kKelActSelectText = 26,
  kKelActBrowse = 27,
  kKelActFirst = 28,
  kKelActPrior = 29,
  kKelActNext = 30,
  kKelActLast = 31,
  kKelActHighlight = 32,
  kKelActSelectSet = 33,
  kKelActUnselectSet = 34,
  kKelActEditRow = 35,
  kKelActInsert = 36,
  kKelActMakeLink = 37,
  kKelActDelete = 38,
  kKelActMakeDa = 39,
  kKelActLinks = 40,
  kKelActKeys = 41,
  kKelActUncommitted = 42,
  kKelActCommitted = 43,
  kKelActRepeatable = 44,
  kKelActSerializable = 45,
  kKelActReadOnly = 46,
  kKelActReadWrite = 47,
  kKelActScrollable = 48,
  kKelActUpdate = 49,
  kKelActOn = 50,
  kKelActOff = 51,
  kKelActAll = 52,
  kKelActDeleteAll = 53,
  kKelActRows = 54,
  kKelActTextual = 55,
  kKelActUnion = 56,
  kKelActIntersect = 57,
  kKelActSubtractB = 58,
  kKelActSubtractA = 59,
  kKelActExportTables = 60,
  kKelActAssign = 61,
  kKelActExport = 62,
  kKelActAssignList = 63,
  kKelActTarget = 64,
  kKelActSdf = 65,
  kKelActCdf = 66,
  kKelActNative = 67,
  kKelActSkip = 68,
  kKelActCursorList = 69,
  kKelActAutocommit = 70,
  kKelActFile = 71,
  kKelActSql = 72,
  kKelActCommit = 73,
  kKelActRollback = 74,
  kKelActOk = 75,
  kKelActCancel = 76,
  kKelActHelp = 77,
  kKelActMessageLine = 79,
  kKelActColumns = 80,
  kKelActEnvList = 81,
  kKelActCatList = 82,
  kKelActSchemaList = 83,
  kKelActTableList = 84,
  kKelActLpnList = 85,
  kKelActCondition = 86,
  kKelActObject = 87,
  kKelActSum = 88,
  kKelActKeyColumns = 89,
  kKelActHistory = 90,
  kKelActExecute = 91,
  kKelActClose = 92,
  kKelActCloseCursor = 93,
  kKelActValue = 94,
  kKelActSlider = 95,
  kKelActUpdatableMode = 96,
  kKelActScrollMode = 97,
  kKelActSynchLinks = 98,   // "U": move the links to the new key values
  kKelActDeleteLinks = 99,  // "E": erase them
  kKelActReloadDa = 100,
  kKelActAbout = 101,
  kKelActTableColumns = 102,
  kKelActDaColumns = 103,
  kKelActInsertOne = 104,
  kKelActInsertAll = 105,
  kKelActRemoveOne = 106,
  kKelActRemoveAll = 107,
  kKelActJustify = 108,
  kKelActStyle = 109,
  kKelActPickHeight = 110,
  kKelActPickRotation = 111,
  kKelActHeight = 112,
  kKelActRotation = 113,
  kKelActTopLeft = 114,  // 114-122: TL TC TR ML MC MR BL BC BR
  kKelActBottomRight = 122,
  kKelActCenter = 124,
  kKelActRight = 125,
  kKelActAlign = 126,
  kKelActMiddle = 127,
  kKelActFit = 128,
  kKelActEnvName = 129,
  kKelActEnvDescription = 130,
  kKelActDriverName = 131,
  kKelActDriverList = 132,
  kKelActInsertRow = 133,
  kKelActKeyList = 134,
  kKelActStatementPosition = 135,
  kKelActErrorText = 136,
  kKelActErrorSlider = 137,
  kKelActExtendSlider = 138,
  kKelActErrorPosition = 139,
  kKelActErrorNumber = 140,
  kKelActErrorTitle = 141,
  kKelActSqlErrors = 142,
  kKelActLpn = 143,
  kKelActLpnEdit = 144,
  kKelActYesAll = 145,
  kKelActSettings = 146,
  kKelActDaColumnsToggle = 147,
  kKelActMessageList = 148,
  kKelActSelectAll = 149,
  kKelActMore = 150,
  kKelActNone = 151,
};

// One tile-table record: a code, the tile key bound to it (null for a
// code without a tile, whose mask is then 0) and the dialog bits of the
// dialogs carrying that tile.
struct KelTileRecord {
  int32_t code;
  const char* key;
  uint32_t mask;
};
// 151 records in code order (code = index), then the end record (151).
extern const KelTileRecord kKelTileTable[152];
// The record of a code, or null outside 0-150.
const KelTileRecord* KelTileOfCode(int32_t code);

// One dialog-table record: the dialog's name in the dialog file, its bit
// and the position it was last closed at (-1,-1 until then: the host
// chooses). The positions live as long as the module.
struct KelDialogRecord {
  const char* name;
  uint32_t bit;
  int32_t x;
  int32_t y;
};
// 19 records, then an all-zero end record. confirm_2 appears twice (export
// confirmation 0x20000, object confirmation 0x100000), each with its own
// position.
extern KelDialogRecord gKelDialogTable[20];
// The first record with `bit`, or null.
KelDialogRecord* KelDialogOfBit(uint32_t bit);
// Every position back to -1,-1 (a new module start; tests).
void KelResetDialogPositions();

// Dialog bits.
enum : uint32_t {
  kKelDlgBitAdmin = 0x1,
  kKelDlgBitConnect = 0x2,
  kKelDlgBitSetKeys = 0x4,
  kKelDlgBitRows = 0x8,
  kKelDlgBitLinks = 0x10,
  kKelDlgBitSqlEd = 0x20,
  kKelDlgBitSelect = 0x40,
  kKelDlgBitExport = 0x80,
  kKelDlgBitKeyConf = 0x200,
  kKelDlgBitSynchro = 0x400,
  kKelDlgBitWarning = 0x1000,
  kKelDlgBitFindRow = 0x2000,
  kKelDlgBitMakeDa = 0x4000,
  kKelDlgBitEditRow = 0x8000,
  kKelDlgBitCursor = 0x10000,
  kKelDlgBitExportConfirm = 0x20000,
  kKelDlgBitAbout = 0x40000,
  kKelDlgBitConfirm1 = 0x80000,
  kKelDlgBitObjectConfirm = 0x100000,
};

// One prompt record: the prompt is message 23/prompt; the keyword list is
// the built-in text of slot `keywords` when the command was started by
// its global name, else message 23/keywords; `actions` holds one code per
// keyword, in keyword order, and ends with 151.
struct KelPromptRecord {
  int32_t prompt;
  int32_t keywords;
  const int32_t* actions;
};
// Records 1-40 (index 0 is unused and all zero).
extern const KelPromptRecord kKelPromptTable[41];
// The record of a number 1-40, or null.
const KelPromptRecord* KelPromptRecordOf(int32_t number);
// The built-in English keyword text of slot k (0-78); null for the slots
// no record uses.
const char* KelBuiltinKeywords(int32_t k);

// The dialog end status of an action code returned by OnAction (76 0,
// 75 1, 0 2, 37 3, 39 4, 111 5, 110 6, 33 7, 34 8, 32 9, 100 10, 19 11,
// 14 12, 40 13); -1 for a code that leaves the dialog open.
int32_t KelEndStatusOf(int32_t code);

// The help topic of a dialog class by its class identifier, or null.
const char* KelHelpTopic(int classId);

// The justification table the display-attribute dialog shows: 15 records,
// code = position.
struct KelJustName {
  int32_t code;
  const char* name;
  int32_t Code() const { return code; }
  const char* Name() const { return name; }
  bool HasCode(int32_t c) const { return code == c; }
};
extern const KelJustName kKelJustNames[15];
