// Paradox driver: the record forms, column blocks and condition values that
// travel to and from the companion, and the BLOB value that reads its bytes
// there. Every decoder reads through CTavPdxReader, which checks each count
// against the reply's length; a reply that does not hold what it says is
// 0xB01D.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tav/foundation/ucstr.h"
#include "tav/values/opaque.h"

struct CTavCharSet;
struct CTavCollation;
class CTavColDscList;
class CTavColumnCondList;
class CTavExchangeWriter;
class CTavIndexDscList;
class CTavPdxExchange;
class CTavPdxLink;

// Type codes kept per column: CHARACTER, SMALLINT, DOUBLE PRECISION, a
// datetime (DATE), a BLOB.
inline constexpr int32_t kTavPdxColChar = 1;
inline constexpr int32_t kTavPdxColShort = 5;
inline constexpr int32_t kTavPdxColDouble = 8;
inline constexpr int32_t kTavPdxColDate = 9;
inline constexpr int32_t kTavPdxColBlob = -1;

// BLOB type numbers: unknown, memo, binary, formatted memo, OLE, graphic.
inline constexpr int32_t kTavPdxBlobUnknown = 4000;
inline constexpr int32_t kTavPdxBlobMemo = 4001;
inline constexpr int32_t kTavPdxBlobGraphic = 4005;

// The longest alpha field: a text of this many characters or more has no
// place in a record.
inline constexpr int32_t kTavPdxMaxAlpha = 255;
// A BLOB piece of at most this many bytes is the last of a read.
inline constexpr int32_t kTavPdxLastPiece = 16382;

// Bounded reads of a reply's fields.
class CTavPdxReader {
 public:
  CTavPdxReader(const uint8_t* data, uint32_t length) : mData(data), mLength(length) {}

  uint8_t U8();
  uint16_t U16();
  int16_t I16() { return static_cast<int16_t>(U16()); }
  uint32_t U32();
  double Double();
  // The next n bytes.
  const uint8_t* Take(uint32_t n);
  uint32_t Left() const { return mLength - mPos; }

 private:
  const uint8_t* mData;
  uint32_t mLength;
  uint32_t mPos = 0;
};

// How a connection's texts are read and written.
struct TavPdxTextForm {
  CTavCharSet* mCharSet = nullptr;
  CTavUcStr mCharSetName;
  CTavCollation* mCollation = nullptr;
};

using TavPdxRow = std::vector<std::unique_ptr<CTavValue>>;

// A Paradox BLOB: a type number 4000-4005, and where the companion has its
// bytes (the cursor's handle, the column of the current record). A value
// without link has no bytes.
class CTavPdxBlob : public CTavOpaque {
 public:
  // Type 4000, not NULL, no link.
  CTavPdxBlob();
  CTavPdxBlob(const CTavPdxBlob& other);
  ~CTavPdxBlob() override = default;

  // Type number 4000-4005 and its name; another: (2, 14) raised.
  void SetKind(int32_t native);
  void SetSource(CTavPdxLink* link, uint32_t cursor, int32_t column) {
    mLink = link;
    mCursor = cursor;
    mColumn = column;
  }
  CTavPdxLink* Link() const { return mLink; }
  uint32_t Cursor() const { return mCursor; }
  int32_t Column() const { return mColumn; }

  CTavValue* Clone() const override;
  // From another Paradox BLOB also its source; else as CTavOpaque.
  int Assign(const CTavValue* source) override;
  // Request 22: the BLOB's length. 0 without link or for NULL.
  int32_t DataSize() const override;
  // Request 24, then pieces (23) until `size` bytes came or a short piece
  // ended the read, then 25. A failure of 24 or of a piece raises (after
  // 25). The bytes copied; 0 without link or for NULL.
  int32_t GetData(uint8_t* buffer, int32_t offset, int32_t size) const override;

 private:
  CTavPdxLink* mLink = nullptr;
  uint32_t mCursor = 0;
  int32_t mColumn = 0;
};

// The name of a Paradox field type that the record forms have no place for
// (long integer, logical, time, timestamp, autoincrement, bytes, BCD), by
// its type letter; null for a letter that names none of them.
const char* TavPdxUnservedType(uint8_t letter);

// A column block: a new column list (caller owns) and the kept type code
// of each column into *types; with `letters`, each column's type letter.
// A column of a type the driver does not serve is described as an unknown
// BLOB (its letter tells which type it is).
CTavColDscList* TavPdxParseColumns(CTavPdxReader* r, const TavPdxTextForm& form, std::vector<int32_t>* types,
                                   std::vector<uint8_t>* letters = nullptr);
// The index list of request 15 (caller owns).
CTavIndexDscList* TavPdxParseIndexes(CTavPdxReader* r, const TavPdxTextForm& form);
// A record in read form of `columns` columns (the count must match) into
// *row; BLOBs take `link` and `cursor`. A field of a type the driver does
// not serve comes as NULL and stays an unknown BLOB's NULL. The values *row
// holds on entry (a row read before) are set anew where they are of their
// column's type, so that a scan makes no values per row; a failure leaves
// *row empty.
void TavPdxDecodeRecord(CTavPdxReader* r, int32_t columns, const TavPdxTextForm& form, CTavPdxLink* link,
                        uint32_t cursor, TavPdxRow* row);

// The write form of `values` (one per kept type; null or NULL writes "*")
// appended to the exchange. Sized first: a record the data area cannot
// take is (2, 111) with nothing appended; a text of 256 characters or
// more is 0x2201; a value of a type the column cannot take, a BLOB value
// with bytes or a non-NULL one in an INSERT (`insert`), (2, 10).
void TavPdxEncodeRecord(CTavPdxExchange* x, const std::vector<int32_t>& types, CTavValue* const* values,
                        const TavPdxTextForm& form, bool insert);

// One condition value of request 10 in the form of column type `type`
// (as the companion reads it); a value the column's form cannot hold
// exactly is (2, 11).
void TavPdxEncodeValue(CTavPdxExchange* x, int32_t type, const CTavValue* value, const TavPdxTextForm& form);
