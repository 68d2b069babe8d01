// Runtime foundation: the statement header of a diagnostics area as its
// record carries it, for readers that send a row without its area (the
// rows of a batch that repeat the header of the row before).
#pragma once

#include <cstdint>
#include <optional>

#include "tav/foundation/ucstr.h"

class CTavDDA;

// Items 1-6 of an area's record (dda.cpp): statement code, row count,
// error position, cursor open, updatable and the table text.
struct TavDDAHeader {
  int32_t mStatementCode = 0;
  int32_t mRowCount = 0;
  int32_t mErrorPosition = 0;
  int32_t mCursorOpen = 0;
  int32_t mUpdatable = 0;
  std::optional<CTavUcStr> mTableText;  // none for an empty text
};

// The header as the area's record would carry it; nothing without an area.
void TavGetDDAHeader(const CTavDDA& area, TavDDAHeader* out);
// True when the area's record would carry exactly `header`'s items (false
// without an area).
bool TavHasDDAHeader(const CTavDDA& area, const TavDDAHeader& header);
// Takes `header` as Unmarshal takes a record's items 1-6. REQUIRES: an
// area.
void TavSetDDAHeader(CTavDDA& area, const TavDDAHeader& header);
