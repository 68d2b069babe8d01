// FoxPro driver: the tokenizer of the native statements (PACK, CREATE
// CATALOG, CREATE SCHEMA) and the facts those statements share.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/foundation/ucstr.h"

// A native statement that does not follow its form (SQLSTATE 42000).
inline constexpr TavConditionCode kTavFoxNativeSyntax = 0x2A00;
// Sub-code of the category-5 diagnostic for a catalog or schema name that
// TAV.INI could not hold as a key that reads back as the same catalog or
// schema.
inline constexpr int32_t kTavFoxDiagBadCatalogName = 30;
// PACK's record chunks: records per chunk = this / record length.
inline constexpr int32_t kTavFoxPackChunkBytes = 6143;

// Advances *position over white space (blank, tab, CR, LF, VT, FF) of
// `text`. Answers 1 when at least one character was skipped, else 0.
// Null position: 40971.
int TavFoxSkipSpace(const CTavUcStr& text, int32_t* position);

// *word = the run of ASCII letters of `text` at *position (empty when none
// is there); *position moves past it. Answers 1. Null argument: 40971.
int TavFoxReadWord(CTavUcStr* word, const CTavUcStr& text, int32_t* position);

// *identifier = the identifier of `text` at *position, *position moved past
// it. Regular: ASCII letters, digits and '_' (and letters beyond ASCII),
// upper-cased; it ends at any other character, so it may be empty there.
// Delimited: '"', at least one character, '"'; taken as written, and a
// lower-case letter in it is 5/6 with 0xCF00. The end of the text before
// any character of a regular identifier, an empty delimited identifier or
// a missing closing quote: kTavFoxNativeSyntax. Null argument: 40971.
// Answers 1.
int TavFoxReadIdent(CTavUcStr* identifier, const CTavUcStr& text, int32_t* position);

// Settles what a PACK of the table at `base` (its path without extension)
// killed during its work left, before the table's index files open: with
// the table work file "<base>.pak" still there the PACK replaced nothing,
// and its work files go; without it the packed table is in place, and each
// index file's work copy ("<index>.pak", the packed index) replaces that
// index. `indexPaths` ends with a null. A replacement that fails is raised:
// the old index never serves the packed table.
void TavFoxSettlePack(const CTavUcStr& base, const CTavUcStr* const* indexPaths);
