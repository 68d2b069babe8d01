// KEL commands: the static tables (action codes, tiles, dialogs, prompt
// records, built-in keyword texts, end statuses, help topics,
// justifications).
#include "kel/ui/tables.h"

#include "kel/core/object.h"

// Code, tile key, dialog mask; the keyword(s) of a code as a comment.
const KelTileRecord kKelTileTable[152] = {
    {0, "ID_BUTT_GRAPH", 0x49}, // "Graphical"
    {1, "ID_RBUT_ENV", 0x1}, // "Environment"
    {2, "ID_RBUT_CAT", 0x1}, // "Catalog"
    {3, "ID_RBUT_SCH", 0x1}, // "Schema"
    {4, "ID_RBUT_TBL", 0x1}, // "Table"
    {5, "ID_PLIST_ISO", 0x21}, // "Isolationlevel", "Isolation"
    {6, nullptr, 0x0}, // "eXit"
    {7, "ID_LBOX_DO", 0x1},
    {8, "ID_EBOX_DO", 0x1},
    {9, "ID_EBOX_UNAME", 0x2},
    {10, "ID_EBOX_PWD", 0x2},
    {11, "ID_BUTT_CONNECT", 0x1}, // "Connect"
    {12, "ID_BUTT_DISCON", 0x1}, // "Disconnect"
    {13, "ID_BUTT_NEW", 0x4}, // "New"
    {14, "ID_BUTT_ERASE", 0x1}, // "Erase"
    {15, "ID_BUTT_ERASE", 0x4}, // "Erase"
    {16, "ID_BUTT_ERALL", 0x4}, // "erase-All"
    {17, "ID_BUTT_RENAME", 0x4}, // "Rename"
    {18, nullptr, 0x0}, // "Set"
    {19, "ID_BUTT_SYNCH", 0x401}, // "Synchronize"
    {20, nullptr, 0x0}, // "Fix"
    {21, nullptr, 0x0},
    {22, "ID_BUTT_YES", 0x120000}, // "Yes"
    {23, "ID_BUTT_NO", 0x120000}, // "No"
    {24, nullptr, 0x0}, // "Options", "Cursor-state"
    {25, nullptr, 0x0},
    {26, "ID_BUTT_SELECT", 0x48},
    {27, nullptr, 0x0}, // "Browse"
    {28, "ID_BUTT_FIRST", 0x10018}, // "First"
    {29, "ID_BUTT_PRIOR", 0x10018}, // "Prior"
    {30, "ID_BUTT_NEXT", 0x10018}, // "Next"
    {31, "ID_BUTT_LAST", 0x10018}, // "Last"
    {32, "ID_BUTT_HLIGHT", 0x410}, // "Highlight"
    {33, "ID_BUTT_SSET", 0x8}, // "Select"
    {34, "ID_BUTT_USET", 0x8}, // "UNselect"
    {35, "ID_BUTT_EDIT", 0x8}, // "Update"
    {36, nullptr, 0x0}, // "Insert"
    {37, "ID_BUTT_MLINK", 0x8}, // "Mlink"
    {38, "ID_BUTT_DEL", 0x18010}, // "Del", "Delete"
    {39, "ID_BUTT_MDA", 0x8}, // "MDA"
    {40, "ID_BUTT_LINKS", 0x8}, // "linKs"
    {41, "ID_BUTT_KEYS", 0x9}, // "Keys", "Link-paths"
    {42, nullptr, 0x0}, // "Uncommitted"
    {43, nullptr, 0x0}, // "Committed"
    {44, nullptr, 0x0}, // "Repeatable"
    {45, nullptr, 0x0}, // "Serializable"
    {46, "ID_RBUT_RDONL", 0x28}, // "Read-only"
    {47, "ID_RBUT_RWR", 0x20}, // "read-Write"
    {48, "ID_TOGG_SCROL", 0x20}, // "Scrollable"
    {49, "ID_BUTT_UPD", 0x18010}, // "Update", "Updatable"
    {50, "ID_BUTT_ON", 0x4},
    {51, "ID_BUTT_OFF", 0x4},
    {52, "ID_BUTT_YESALL", 0x20000}, // "All"
    {53, "ID_BUTT_DELALL", 0x10}, // "delAll"
    {54, "ID_BUTT_ROWS", 0x10}, // "Rows"
    {55, nullptr, 0x0}, // "Textual"
    {56, "ID_BUTT_UNION", 0x40}, // "Union"
    {57, "ID_BUTT_INTER", 0x40}, // "Intersect"
    {58, "ID_BUTT_SUBTRB", 0x40}, // "subtractB"
    {59, "ID_BUTT_SUBTRA", 0x40}, // "subtractA"
    {60, "ID_LBOX_TABLES", 0x80},
    {61, "ID_BUTT_ASSIGN", 0x80},
    {62, "ID_BUTT_EXPORT", 0x80},
    {63, "ID_PLIST_ASSIGN", 0x80},
    {64, "ID_EBOX_TARGET", 0x80},
    {65, nullptr, 0x0}, // "Sdf"
    {66, nullptr, 0x0}, // "Cdf"
    {67, "ID_TOGG_NTV", 0x20}, // "Native"
    {68, nullptr, 0x0}, // "sKip"
    {69, "ID_LBOX_CURSOR", 0x10008},
    {70, "ID_TOGG_AUTO", 0x20}, // "Autocommit"
    {71, "ID_BUTT_FILE", 0xa0}, // "File"
    {72, "ID_EBOX_STM", 0x20}, // "SQL"
    {73, "ID_BUTT_COMMIT", 0x20}, // "Commit"
    {74, "ID_BUTT_RBACK", 0x20}, // "Rollback"
    {75, "ID_BUTT_OK", 0xc625b},
    {76, "ID_BUTT_CANCEL", 0x1a625b},
    {77, "ID_BUTT_HELP", 0x1f6ff}, // "?"
    {78, nullptr, 0x0},
    {79, "ID_TEXT_ERRMSG", 0x144bf},
    {80, "ID_LBOX_COLS", 0x8004},
    {81, "ID_PLIST_ENV", 0x80f8},
    {82, "ID_PLIST_CAT", 0xf8},
    {83, "ID_PLIST_SCH", 0xf8},
    {84, "ID_PLIST_TBL", 0xd8},
    {85, "ID_PLIST_LPN", 0xdd},
    {86, "ID_EBOX_COND", 0x48},
    {87, "ID_PLIST_SELENT", 0x10}, // "Object"
    {88, "ID_TOGG_SUM", 0x10},
    {89, "ID_LBOX_KEYCOL", 0x10},
    {90, "ID_LBOX_HISTORY", 0x20},
    {91, "ID_BUTT_EXEC", 0x20},
    {92, "ID_BUTT_CLOSE", 0x194a4},
    {93, "ID_BUTT_CLCURS", 0x8},
    {94, "ID_EBOX_KVAL", 0x1a010},
    {95, "ID_SLIDER", 0x1b0bd},
    {96, "ID_RBUT_UPD", 0x8},
    {97, "ID_RBUT_SCROL", 0x8},
    {98, "ID_RBUT_SYNCH", 0x200}, // "U"
    {99, "ID_RBUT_DEL", 0x200}, // "E"
    {100, "ID_BUTT_RELDA", 0x1}, // "Reloadda", "reloadDA"
    {101, "ID_BUTT_ABOUT", 0x1}, // "About"
    {102, "ID_LBOX_TBCOL", 0x4000},
    {103, "ID_LBOX_DACOL", 0x4000},
    {104, "ID_BUTT_INSONE", 0x4000},
    {105, "ID_BUTT_INSALL", 0x4000},
    {106, "ID_BUTT_REMONE", 0x4000},
    {107, "ID_BUTT_REMALL", 0x4000},
    {108, "ID_PLIST_JUST", 0x4000}, // "Justify"
    {109, "ID_PLIST_STYLE", 0x4000}, // "Style"
    {110, "ID_BUTT_HEIGHT", 0x4000},
    {111, "ID_BUTT_ROTATE", 0x4000},
    {112, "ID_EBOX_HEIGHT", 0x4000},
    {113, "ID_EBOX_ROTATE", 0x4000},
    {114, nullptr, 0x0}, // "TL", "TC", "TR", "ML", "MC", "MR", "BL", "BC", "BR" (in this order)
    {115, nullptr, 0x0}, // "TL", "TC", "TR", "ML", "MC", "MR", "BL", "BC", "BR" (in this order)
    {116, nullptr, 0x0}, // "TL", "TC", "TR", "ML", "MC", "MR", "BL", "BC", "BR" (in this order)
    {117, nullptr, 0x0}, // "TL", "TC", "TR", "ML", "MC", "MR", "BL", "BC", "BR" (in this order)
    {118, nullptr, 0x0}, // "TL", "TC", "TR", "ML", "MC", "MR", "BL", "BC", "BR" (in this order)
    {119, nullptr, 0x0}, // "TL", "TC", "TR", "ML", "MC", "MR", "BL", "BC", "BR" (in this order)
    {120, nullptr, 0x0}, // "TL", "TC", "TR", "ML", "MC", "MR", "BL", "BC", "BR" (in this order)
    {121, nullptr, 0x0}, // "TL", "TC", "TR", "ML", "MC", "MR", "BL", "BC", "BR" (in this order)
    {122, nullptr, 0x0}, // "TL", "TC", "TR", "ML", "MC", "MR", "BL", "BC", "BR" (in this order)
    {123, nullptr, 0x0},
    {124, nullptr, 0x0}, // "Center"
    {125, nullptr, 0x0}, // "Right"
    {126, nullptr, 0x0}, // "Align"
    {127, nullptr, 0x0}, // "Middle"
    {128, nullptr, 0x0}, // "Fit"
    {129, "ID_TEXT_ENV", 0x40000},
    {130, "ID_TEXT_ENVC", 0x40000},
    {131, "ID_TEXT_DRV", 0x40000},
    {132, "ID_LBOX_DRV", 0x40000},
    {133, "ID_BUTT_INSERT", 0x8000},
    {134, "ID_LBOX_KEYS", 0x2000},
    {135, "ID_EBOX_SPOS", 0x1000},
    {136, "ID_EBOX_ERRMSG", 0x1000},
    {137, "ID_SLDR_ERRMSG", 0x19400},
    {138, "ID_SLDR_EXTEND", 0x1000},
    {139, "ID_TEXT_ERRPOS", 0x1000},
    {140, "ID_TEXT_ERRN", 0x1000},
    {141, "ID_TEXT_ERRT", 0x1000},
    {142, "ID_LBOX_SQLERR", 0x1000},
    {143, nullptr, 0x0}, // "Lpn"
    {144, "ID_EBOX_LPN", 0x4},
    {145, "ID_BUTT_YESALL", 0x100000},
    {146, nullptr, 0x0}, // "Settings"
    {147, "ID_TOGG_DACOLS", 0x10},
    {148, "ID_LBOX_MESSAGE", 0x400},
    {149, "ID_BUTT_SALL", 0x400},
    {150, "ID_BUTT_MORE", 0x400},
    {151, nullptr, 0},  // end
};

const KelTileRecord* KelTileOfCode(int32_t code) {
  return code >= 0 && code < kKelActNone ? &kKelTileTable[code] : nullptr;
}

KelDialogRecord gKelDialogTable[20] = {
    {"keladmin", 0x1, -1, -1},      {"about", 0x40000, -1, -1},     {"connect", 0x2, -1, -1},
    {"setkeys", 0x4, -1, -1},       {"synchro", 0x400, -1, -1},     {"kelrows", 0x8, -1, -1},
    {"findrow", 0x2000, -1, -1},    {"editrow", 0x8000, -1, -1},    {"keyconf", 0x200, -1, -1},
    {"confirm_1", 0x80000, -1, -1}, {"makeda", 0x4000, -1, -1},     {"kellinks", 0x10, -1, -1},
    {"kelselect", 0x40, -1, -1},    {"kelexport", 0x80, -1, -1},    {"confirm_2", 0x20000, -1, -1},
    {"kelsqled", 0x20, -1, -1},     {"cursor", 0x10000, -1, -1},    {"warning", 0x1000, -1, -1},
    {"confirm_2", 0x100000, -1, -1}, {nullptr, 0, 0, 0},
};

KelDialogRecord* KelDialogOfBit(uint32_t bit) {
  for (KelDialogRecord* r = gKelDialogTable; r->name; ++r)
    if (r->bit == bit) return r;
  return nullptr;
}

void KelResetDialogPositions() {
  for (KelDialogRecord* r = gKelDialogTable; r->name; ++r) r->x = r->y = -1;
}

namespace {

const int32_t kActions1[] = {1, 2, 3, 4, 143, 6, 24, 0, 151};
const int32_t kActions2[] = {146, 36, 24, 55, 41, 6, 151};
const int32_t kActions3[] = {52, 1, 2, 3, 4, 143, 87, 6, 151};
const int32_t kActions4[] = {146, 24, 5, 70, 71, 72, 67, 73, 74, 6, 151};
const int32_t kActions5[] = {0, 55, 6, 151};
const int32_t kActions6[] = {52, 1, 2, 3, 4, 143, 151};
const int32_t kActions7[] = {101, 11, 12, 5, 41, 14, 100, 19, 6, 151};
const int32_t kActions8[] = {14, 19, 100, 6, 151};
const int32_t kActions9[] = {14, 41, 19, 100, 6, 151};
const int32_t kActions10[] = {30, 29, 28, 31, 6, 151};
const int32_t kActions11[] = {42, 43, 44, 45, 151};
const int32_t kActions12[] = {22, 23, 151};
const int32_t kActions13[] = {77, 18, 13, 17, 15, 16, 6, 151};
const int32_t kActions14[] = {1, 2, 3, 4, 143, 6, 151};
const int32_t kActions15[] = {22, 23, 151};
const int32_t kActions16[] = {98, 99, 151};
const int32_t kActions17[] = {65, 66, 67, 68, 151};
const int32_t kActions18[] = {22, 52, 23, 151};
const int32_t kActions19[] = {22, 23, 151};
const int32_t kActions20[] = {19, 14, 6, 151};
const int32_t kActions21[] = {27, 30, 29, 28, 31, 38, 53, 49, 54, 6, 151};
const int32_t kActions22[] = {108, 109, 126, 128, 124, 127, 125, 151};
const int32_t kActions23[] = {109, 108, 126, 128, 124, 127, 125, 114, 115, 116, 117, 118, 119, 120, 121, 122, 151};
const int32_t kActions24[] = {126, 128, 124, 127, 125, 151};
const int32_t kActions25[] = {126, 128, 124, 127, 125, 114, 115, 116, 117, 118, 119, 120, 121, 122, 151};
const int32_t kActions26[] = {27, 30, 29, 28, 31, 6, 151};
const int32_t kActions27[] = {27, 30, 29, 28, 31, 33, 34, 35, 36, 38, 37, 39, 40, 6, 151};
const int32_t kActions28[] = {27, 30, 29, 28, 31, 38, 53, 32, 6, 151};
const int32_t kActions29[] = {48, 49, 46, 151};
const int32_t kActions30[] = {56, 57, 59, 58, 6, 151};
const int32_t kActions31[] = {52, 1, 2, 3, 4, 143, 151};
const int32_t kActions32[] = {42, 43, 44, 45, 151};
const int32_t kActions33[] = {46, 47, 48, 151};
const int32_t kActions34[] = {22, 23, 151};
const int32_t kActions35[] = {22, 23, 151};
const int32_t kActions36[] = {27, 30, 29, 28, 31, 49, 38, 6, 151};
const int32_t kActions37[] = {1, 2, 3, 6, 151};
const int32_t kActions38[] = {24, 55, 41, 6, 151};
const int32_t kActions39[] = {77, 151};
const int32_t kActions40[] = {20, 6, 151};
}  // namespace

// Prompt message, keyword list, actions (record 1's code 0 has no keyword
// and is never matched).
const KelPromptRecord kKelPromptTable[41] = {
    {0, 0, nullptr},
    {1, 2, kActions1},  // 1 "Environment Catalog Schema Table Lpn eXit Options"
    {3, 4, kActions2},  // 2 "Settings Insert Cursor-state Textual Keys eXit"
    {5, 6, kActions3},  // 3 "All Environment Catalog Schema Table Lpn Object eXit"
    {7, 8, kActions4},  // 4 "Settings Options Isolationlevel Autocommit File SQL Native Commit Rollback eXit"
    {9, 10, kActions5},  // 5 "Graphical Textual eXit"
    {11, 12, kActions6},  // 6 "All Environment Catalog Schema Table Lpn"
    {13, 14, kActions7},  // 7 "About Connect Disconnect Isolation Link-paths Erase Reloadda Synchronize eXit"
    {15, 16, kActions8},  // 8 "Erase Synchronize reloadDA eXit"
    {17, 18, kActions9},  // 9 "Erase Keys Synchronize reloadDA eXit"
    {19, 20, kActions10},  // 10 "Next Prior First Last eXit"
    {21, 22, kActions11},  // 11 "Uncommitted Committed Repeatable Serializable"
    {23, 24, kActions12},  // 12 "Yes No"
    {25, 26, kActions13},  // 13 "? Set New Rename Erase erase-All eXit "
    {71, 72, kActions14},  // 14 "Environment Catalog Schema Table Lpn eXit "
    {29, 30, kActions15},  // 15 "Yes No"
    {31, 32, kActions16},  // 16 "U E"
    {33, 34, kActions17},  // 17 "Sdf Cdf Native sKip"
    {35, 36, kActions18},  // 18 "Yes All No"
    {37, 38, kActions19},  // 19 "Yes No"
    {39, 40, kActions20},  // 20 "Synchronize Erase eXit"
    {41, 42, kActions21},  // 21 "Browse Next Prior First Last Del delAll Update Rows eXit"
    {43, 44, kActions22},  // 22 "Justify Style Align Fit Center Middle Right"
    {45, 46, kActions23},  // 23 "Style Justify Align Fit Center Middle Right TL TC TR ML MC MR BL BC BR"
    {47, 48, kActions24},  // 24 "Align Fit Center Middle Right"
    {49, 50, kActions25},  // 25 "Align Fit Center Middle Right TL TC TR ML MC MR BL BC BR"
    {51, 52, kActions26},  // 26 "Browse Next Prior First Last eXit"
    {53, 54, kActions27},  // 27 "Browse Next Prior First Last Select UNselect Update Insert Del Mlink MDA linKs eXit"
    {55, 56, kActions28},  // 28 "Browse Next Prior First Last Del delAll Highlight eXit"
    {57, 58, kActions29},  // 29 "Scrollable Updatable Read-only"
    {59, 60, kActions30},  // 30 "Union Intersect subtractA subtractB eXit"
    {11, 12, kActions31},  // 31 "All Environment Catalog Schema Table Lpn"
    {61, 62, kActions32},  // 32 "Uncommitted Committed Repeatable Serializable"
    {63, 64, kActions33},  // 33 "Read-only read-Write Scrollable"
    {65, 66, kActions34},  // 34 "Yes No"
    {67, 68, kActions35},  // 35 "Yes No"
    {27, 28, kActions36},  // 36 "Browse Next Prior First Last Update Delete eXit"
    {69, 70, kActions37},  // 37 "Environment Catalog Schema eXit "
    {73, 74, kActions38},  // 38 "Cursor-state Textual Keys eXit"
    {75, 76, kActions39},  // 39 "?"
    {77, 78, kActions40},  // 40 "Fix eXit"
};

const KelPromptRecord* KelPromptRecordOf(int32_t number) {
  return number >= 1 && number <= 40 ? &kKelPromptTable[number] : nullptr;
}

namespace {
// Slot k holds the English keyword text of list k; three end with a blank.
const char* const kBuiltin[79] = {
    /* 0 */ nullptr,
    /* 1 */ nullptr,
    /* 2 */ "Environment Catalog Schema Table Lpn eXit Options",
    /* 3 */ nullptr,
    /* 4 */ "Settings Insert Cursor-state Textual Keys eXit",
    /* 5 */ nullptr,
    /* 6 */ "All Environment Catalog Schema Table Lpn Object eXit",
    /* 7 */ nullptr,
    /* 8 */ "Settings Options Isolationlevel Autocommit File SQL Native Commit Rollback eXit",
    /* 9 */ nullptr,
    /* 10 */ "Graphical Textual eXit",
    /* 11 */ nullptr,
    /* 12 */ "All Environment Catalog Schema Table Lpn",
    /* 13 */ nullptr,
    /* 14 */ "About Connect Disconnect Isolation Link-paths Erase Reloadda Synchronize eXit",
    /* 15 */ nullptr,
    /* 16 */ "Erase Synchronize reloadDA eXit",
    /* 17 */ nullptr,
    /* 18 */ "Erase Keys Synchronize reloadDA eXit",
    /* 19 */ nullptr,
    /* 20 */ "Next Prior First Last eXit",
    /* 21 */ nullptr,
    /* 22 */ "Uncommitted Committed Repeatable Serializable",
    /* 23 */ nullptr,
    /* 24 */ "Yes No",
    /* 25 */ nullptr,
    /* 26 */ "? Set New Rename Erase erase-All eXit ",
    /* 27 */ nullptr,
    /* 28 */ "Browse Next Prior First Last Update Delete eXit",
    /* 29 */ nullptr,
    /* 30 */ "Yes No",
    /* 31 */ nullptr,
    /* 32 */ "U E",
    /* 33 */ nullptr,
    /* 34 */ "Sdf Cdf Native sKip",
    /* 35 */ nullptr,
    /* 36 */ "Yes All No",
    /* 37 */ nullptr,
    /* 38 */ "Yes No",
    /* 39 */ nullptr,
    /* 40 */ "Synchronize Erase eXit",
    /* 41 */ nullptr,
    /* 42 */ "Browse Next Prior First Last Del delAll Update Rows eXit",
    /* 43 */ nullptr,
    /* 44 */ "Justify Style Align Fit Center Middle Right",
    /* 45 */ nullptr,
    /* 46 */ "Style Justify Align Fit Center Middle Right TL TC TR ML MC MR BL BC BR",
    /* 47 */ nullptr,
    /* 48 */ "Align Fit Center Middle Right",
    /* 49 */ nullptr,
    /* 50 */ "Align Fit Center Middle Right TL TC TR ML MC MR BL BC BR",
    /* 51 */ nullptr,
    /* 52 */ "Browse Next Prior First Last eXit",
    /* 53 */ nullptr,
    /* 54 */ "Browse Next Prior First Last Select UNselect Update Insert Del Mlink MDA linKs eXit",
    /* 55 */ nullptr,
    /* 56 */ "Browse Next Prior First Last Del delAll Highlight eXit",
    /* 57 */ nullptr,
    /* 58 */ "Scrollable Updatable Read-only",
    /* 59 */ nullptr,
    /* 60 */ "Union Intersect subtractA subtractB eXit",
    /* 61 */ nullptr,
    /* 62 */ "Uncommitted Committed Repeatable Serializable",
    /* 63 */ nullptr,
    /* 64 */ "Read-only read-Write Scrollable",
    /* 65 */ nullptr,
    /* 66 */ "Yes No",
    /* 67 */ nullptr,
    /* 68 */ "Yes No",
    /* 69 */ nullptr,
    /* 70 */ "Environment Catalog Schema eXit ",
    /* 71 */ nullptr,
    /* 72 */ "Environment Catalog Schema Table Lpn eXit ",
    /* 73 */ nullptr,
    /* 74 */ "Cursor-state Textual Keys eXit",
    /* 75 */ nullptr,
    /* 76 */ "?",
    /* 77 */ nullptr,
    /* 78 */ "Fix eXit",
};
}  // namespace

const char* KelBuiltinKeywords(int32_t k) { return k >= 0 && k < 79 ? kBuiltin[k] : nullptr; }

int32_t KelEndStatusOf(int32_t code) {
  switch (code) {
    case kKelActCancel: return 0;
    case kKelActOk: return 1;
    case kKelActGraphical: return 2;
    case kKelActMakeLink: return 3;
    case kKelActMakeDa: return 4;
    case kKelActPickRotation: return 5;
    case kKelActPickHeight: return 6;
    case kKelActSelectSet: return 7;
    case kKelActUnselectSet: return 8;
    case kKelActHighlight: return 9;
    case kKelActReloadDa: return 10;
    case kKelActSynchronize: return 11;
    case kKelActEraseDo: return 12;
    case kKelActLinks: return 13;
    default: return -1;
  }
}

const char* KelHelpTopic(int classId) {
  switch (classId) {
    case kKelDlgConnect: return "KEL_CONNECT_DIALOG";
    case kKelDlgLpn: return "link_path_names_dialog";
    case kKelDlgAdmin: return "KELADMIN";
    case kKelDlgRows: return "KELROWS";
    case kKelDlgLinks: return "KELLINKS";
    case kKelDlgSqlEd: return "KELSQLED";
    case kKelDlgSelect: return "KELSELECT";
    case kKelDlgExport: return "KELEXPORT";
    case kKelDlgKeyConf: return "KEL_KEYCONF_DIALOG";
    case kKelDlgSynch: return "synchronize_links_dialog";
    case kKelDlgFindRow: return "select_row_by_key_values_dialog";
    case kKelDlgEditRow: return "edit_row_dialog";
    case kKelDlgMakeDA: return "make_displayable_attribute_dialog";
    case kKelDlgCursor: return "sql_cursor_dialog";
    default: return nullptr;
  }
}

const KelJustName kKelJustNames[15] = {
    {0, "Left"},        {1, "Center"},       {2, "Right"},        {3, "Align"},         {4, "Middle"},
    {5, "Fit"},         {6, "TopLeft"},      {7, "TopCenter"},    {8, "TopRight"},      {9, "MiddleLeft"},
    {10, "MiddleCenter"}, {11, "MiddleRight"}, {12, "BottomLeft"}, {13, "BottomCenter"}, {14, "BottomRight"},
};
