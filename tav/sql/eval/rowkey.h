// Evaluation engine: the packed record format of temporary row lists, the
// layout that maps a row's columns onto it (CTavSortKey), the byte-level
// column comparison every sort and set operation rests on, and the key pool.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/foundation/object.h"
#include "tav/foundation/ucstr.h"

struct CTavCollation;
class CTavColDscList;
class CTavPtrArray;
class CTavValue;

// The row list's names for the codes of codes.h it raises.
constexpr TavConditionCode kTavErrRowListArguments = kTavErrBadArguments;  // 0xA00B invalid function arguments
constexpr TavConditionCode kTavErrRowListInternal = kTavErrInternal;       // 0xA00C internal TAV error
constexpr TavConditionCode kTavErrRowListMemory = kTavErrNoMemory;         // 0xA008 insufficient memory
constexpr TavConditionCode kTavErrRowListFeature = 0x0A00;     // feature not supported
constexpr TavConditionCode kTavErrCollatingSequence = 0x37A8;  // not permitted collating sequence

// Column kinds of a layout.
constexpr uint16_t kTavKeyNone = 0;       // TIME / TIMESTAMP WITH TIME ZONE: no field, no row packs
constexpr uint16_t kTavKeyNumeric = 1;    // 8: double
constexpr uint16_t kTavKeyYearMonth = 2;  // 8: uint32 months, int32 sign
constexpr uint16_t kTavKeyDayTime = 3;    // 12: double seconds, int32 sign
constexpr uint16_t kTavKeyDate = 4;       // 8: uint32 month index, uint16 day, 2 reserved
constexpr uint16_t kTavKeyTime = 5;       // 20: double seconds of day, double displacement, int32 sign
constexpr uint16_t kTavKeyTimestamp = 6;  // 26: universal month index, day, seconds, displacement, sign
constexpr uint16_t kTavKeyChar = 7;       // 2: uint16 offset of the UTF-16 text
constexpr uint16_t kTavKeyBit = 8;        // 8: uint16 offset, uint16 bytes, uint16 bits, 2 reserved

// Pages of the key pool: a record never spans pages, so no record is longer
// than kTavKeyPageUsable bytes and every 16-bit offset inside it is valid.
constexpr uint32_t kTavKeyPageSize = 0xF000;
constexpr uint32_t kTavKeyPageUsable = 61436;

// --- Collation handles ------------------------------------------------------------------
// Sort specifications carry a collation in their 32-bit "extra" word.
// Collations are process-wide objects reached by pointer, so a handle is an
// index into a process-wide table of the collations named so far: 0 is "no
// collation" (plain comparison of UTF-16 units, no padding), -1 in a sort
// specification means the column's own collation.
constexpr int32_t kTavOwnCollation = -1;
// The handle of `coll`: 0 for null, otherwise a positive number that stays
// the same for that collation. Registers it on first use (thread-safe).
// Raises 0xA008 when the table is full.
int32_t TavCollationHandle(const CTavCollation* coll);
// The collation of a handle: null for 0 and for a number never handed out.
const CTavCollation* TavCollationOfHandle(int32_t handle);

// The collation by which a column (collation x, coercibility kx) is compared
// with an operand (collation y, coercibility ky) under the SQL-92 rules
// (0 coercible, 1 implicit, 2 no collating sequence, 3 explicit). A pair the
// rules forbid raises 0x37A8 through TavThrow (no diagnostics record) and
// answers null when the raise returns.
const CTavCollation* TavComparisonCollation(const CTavCollation* x, int32_t kx, const CTavCollation* y,
                                            int32_t ky);

// CTavSortKey::Prefix's answer for a field without a prefix.
constexpr uint64_t kTavKeyNoPrefix = ~uint64_t(0);

// Images of texts for a collation that weighs units (TavCollWeighsUnits),
// over the padded weight sequences that TavCollCompare orders
// lexicographically. They order texts only where they differ: equal images
// leave the order to the comparison.
// The number of leading weights texts a and b share, at most `limit`.
uint32_t TavKeyCommonWeights(const CTavCollation* coll, const char16_t* a, const char16_t* b, uint32_t limit);
// The weights at positions skip .. skip+3 of `text`, the first in the high
// 16 bits. For texts that share their first `skip` weights, a smaller image
// means a text that sorts first.
uint64_t TavKeyTextImage(const CTavCollation* coll, const char16_t* text, uint32_t skip);

// --- Layout -----------------------------------------------------------------------------

// One column of a layout.
struct TavKeyColumn {
  uint16_t mKind;                   // kTavKey...
  uint16_t mOffset;                 // field offset in the fixed part
  const CTavCollation* mCollation;  // character columns: the type's collation (null: none); else null
  int32_t mCoercibility;            // character columns: the type's coercibility; else 2
};

// The layout record shared by every copy of a key.
struct TavKeyLayout {
  CTavUcStr mName;        // the list's name; kept, not used here
  uint16_t mColumnCount;
  uint16_t mFixedSize;    // bytes of the fixed part; the variable part follows at once
  TavKeyColumn* mColumns; // mColumnCount entries (library allocator), null when none
  int32_t mRefCount;      // sharers (32 bits: a 16-bit count could wrap and free a live layout)
};

// The layout of a row list's records. Copies share one layout; the last
// sharer frees it. A key whose layout could not be allocated has none and
// answers 0 everywhere.
class CTavSortKey : public CTavObject {
 public:
  // A fresh layout with no columns.
  CTavSortKey();
  // Shares the other key's layout.
  CTavSortKey(const CTavSortKey& other);
  // Releases this key's layout, then shares the other's.
  CTavSortKey& operator=(const CTavSortKey& other);
  ~CTavSortKey() override;

  // Builds the layout from the descriptors and names it: 1. Answers 0 and
  // changes nothing when the layout is shared with another key (or absent).
  // A column of type code -2, -1 or 0 (or without a type) raises 0x0A00 and
  // leaves no columns; a fixed part that could not fit a page (or more than
  // 65535 columns) raises 0xA008 likewise; any other condition leaves no
  // columns and is raised again.
  int SetColumns(const CTavUcStr& name, const CTavColDscList& columns);

  // The entry of column i; null outside 0..count-1 or without layout.
  const TavKeyColumn* Entry(int32_t i) const;
  uint16_t ColumnCount() const;
  uint16_t FixedSize() const;
  // The layout's name (empty without layout).
  const CTavUcStr& Name() const;
  // The shared record; null without layout.
  const TavKeyLayout* Layout() const { return mLayout; }
  // 1 when another key shares this layout.
  int IsShared() const { return mLayout && mLayout->mRefCount > 1 ? 1 : 0; }

  // Three-way comparison of column `column` of records a and b: NULL sorts
  // before every value and equals NULL. `collation` is a collation handle,
  // or -1 for the column's own. A column outside the layout, a kind without
  // field, or no layout: 0.
  int32_t Compare(const uint8_t* a, const uint8_t* b, int32_t column, int32_t collation) const;

  // Bytes of the record that packs `values` (one CTavValue per column in
  // column order; a null or missing pointer packs as NULL). Raises 0x0A00
  // for a column of kind 0 and 0xA00B for a value whose class does not fit
  // its column's kind. The answer may exceed kTavKeyPageUsable; callers
  // refuse such rows.
  uint32_t RowSize(const CTavPtrArray& values) const;
  // Packs `values` into `record` of RowSize bytes; 1. Raises as RowSize.
  int PackRow(const CTavPtrArray& values, uint8_t* record) const;
  // Decodes column i of `record` into `value` (of the column's type):
  // the value operation's answer, 1 for NULL; 0 for a kind without field.
  // A value whose class does not fit the kind raises 0xA00B.
  // REQUIRES: 0 <= i < ColumnCount(), value not null.
  int Decode(const uint8_t* record, int32_t i, CTavValue* value) const;
  // The exact size of a stored record, read from its fields.
  uint32_t RecordSize(const uint8_t* record) const;
  // 1 when column i of `record` holds its NULL marker.
  int IsNullField(const uint8_t* record, int32_t i) const;
  // Compares column i of `record` with a key value, the value standing in
  // for the second record (NULL rules as Compare); `coll` is the collation
  // for a character column. A kind without field raises 0xA00B.
  int32_t CompareValue(const uint8_t* record, int32_t i, const CTavValue* key, const CTavCollation* coll) const;
  // A 64-bit image of column i of `record` whose unsigned order is Compare's
  // order and whose equality is Compare's equality, for numeric and DATE
  // columns: NULL is 0. kTavKeyNoPrefix for a field that has none (a NaN,
  // another kind, a column outside the layout): such fields compare only
  // through Compare.
  uint64_t Prefix(const uint8_t* record, int32_t i) const;
  // The text of character column i of `record`, read in place; null for
  // NULL, another kind or a column outside the layout.
  const char16_t* Text(const uint8_t* record, int32_t i) const;
  // The collation by which Compare compares column i under `collation` (a
  // handle, or -1 for the column's own); null for other kinds.
  const CTavCollation* CollationOf(int32_t i, int32_t collation) const;

 private:
  void Release();
  TavKeyLayout* mLayout;  // shared; null only when the allocation failed
};

// --- Key pool ---------------------------------------------------------------------------

// A chain of pages from which records are carved. Each page begins with an
// 8-byte link to the previously filled page (null in the first) followed by
// kTavKeyPageUsable bytes for records.
struct TavKeyPoolChain {
  uint8_t* mHeadPage;  // the page records are carved from; null before the first
  uint8_t* mFree;      // next free byte of the head page
  uint32_t mLeft;      // bytes left in the head page
  int32_t mRefCount;   // CTavKeyPool objects sharing the chain
};

// A record pool shared by copies; pages are freed together when the last
// sharer goes. Records are never freed singly.
class CTavKeyPool : public CTavObject {
 public:
  // An empty chain (no page yet). Out of memory leaves the pool without
  // chain (no condition); Allocate then raises 0xA008.
  CTavKeyPool();
  CTavKeyPool(const CTavKeyPool& other);
  CTavKeyPool& operator=(const CTavKeyPool& other);
  ~CTavKeyPool() override;

  // n fresh bytes at an even address, within one page. A new page is taken
  // when none exists or when no more than n bytes are left in the head page.
  // Raises 0xA008 without chain, when n exceeds kTavKeyPageUsable (no record
  // spans pages) and when memory is exhausted; null only when that raise
  // returned.
  uint8_t* Allocate(uint32_t n);
  // Pages in the chain (for tests and the memory log).
  int32_t PageCount() const;
  // 1 when both pools share one chain.
  int SharesWith(const CTavKeyPool& other) const { return mChain && mChain == other.mChain ? 1 : 0; }
  const TavKeyPoolChain* Chain() const { return mChain; }

 private:
  void Release();
  TavKeyPoolChain* mChain;
};
