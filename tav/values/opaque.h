// SQL values: implementation-defined (driver-native) values. CTavOpaque
// carries a driver's type number and name and the value's raw bytes in a
// CTavByteBlock, a reference-counted byte record that copies of the value
// share. The library stores, copies, marshals and hands out the bytes; it
// never interprets them.
#pragma once

#include <cstdint>

#include "tav/foundation/object.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/value.h"

// Bytes one block may hold.
constexpr int32_t kTavByteBlockMaxLength = 4096;
// Native type numbers whose bytes travel in the value record: 0 to this.
constexpr int32_t kTavOpaqueMaxSentNative = 3999;

// An immutable byte record shared by reference count. Blocks that share a
// record may live in different threads: the count is atomic, and the bytes
// never change after the record is made.
class CTavByteBlock : public CTavObject {
 public:
  // No record.
  CTavByteBlock();
  // A record of `length` bytes, copied from `bytes` (zeros when null). A
  // length outside 1 to 4096, or an allocation that fails, leaves the block
  // without a record; nothing is raised.
  CTavByteBlock(int32_t length, const uint8_t* bytes);
  // Shares the other's record.
  CTavByteBlock(const CTavByteBlock& other);
  CTavByteBlock& operator=(const CTavByteBlock&) = delete;
  // Releases one reference; the last one frees the record.
  ~CTavByteBlock() override;

  // A new block sharing this record; the caller owns it. Raises 0xA008.
  CTavObject* Clone() const override;

  // Bytes of the record, 0 without one.
  int32_t Length() const;
  // Copies min(Length - offset, size) bytes from `offset` into `buffer` and
  // answers the count: 0 without a record or buffer, for a size below 1, or
  // an offset outside the record.
  int32_t Read(uint8_t* buffer, int32_t offset, int32_t size) const;

 private:
  struct Record;
  Record* mRecord;  // shared; null for no record
};

class CTavOpaque : public CTavValue {
 public:
  // Native type number 0, empty name, no bytes, NULL: the factory's object
  // for type code -1.
  CTavOpaque();
  // Same null flag, number and name; the byte block cloned (bytes shared).
  CTavOpaque(const CTavOpaque& other);
  // The base deletes the byte block.
  ~CTavOpaque() override;

  // Copies the driver's name of the type.
  void SetTypeName(const CTavUcStr& name);

  // --- Operations of CTavValue ------------------------------------------------------
  // A copy sharing the bytes; raises 0xA008 (null when the raise returned).
  CTavValue* Clone() const override;
  // Empties the type name and deletes the byte block; the null flag and the
  // type number stay.
  void Clear() override;
  // Record items: 0 the long 0 when not NULL; 1 the native type number; 2
  // the type name when not empty; 3 the bytes when not NULL, the number is
  // 0 to 3999 and there are bytes (other numbers travel without bytes).
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  // Reads a record (possibly from a peer), replacing number, name, bytes
  // and null flag. A malformed record or a byte item outside 1 to 4096
  // bytes raises 0xA00C; a failed allocation raises 0xA008; either leaves
  // this value unchanged. Answers 1 (0 when the raise returned).
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;

  int32_t TypeCode() const override { return kTavTypeOpaque; }
  int32_t NativeCode() const override { return mNative; }
  int IsOpaque() const override { return 1; }

  // The raw form is the block's bytes: 0 / nothing without a block.
  int32_t DataSize() const override;
  int32_t GetData(uint8_t* buffer, int32_t offset, int32_t size) const override;

  // From another implementation-defined value: its null flag, number and
  // name, and a clone of its byte block (none when it has none); 1. Any
  // other source (a row included) answers 0 and changes nothing.
  int Assign(const CTavValue* source) override;

  // Replaces out's text with "." and the type name; 1.
  int PrintType(CTavUcStr* out) const override;
  // An implementation-defined value has no literal: empties out; 1.
  int PrintLiteral(CTavUcStr* out) const override;

 protected:
  // For drivers whose values carry their own type numbers.
  void SetNativeCode(int32_t native) { mNative = native; }

 private:
  // The attached byte block, or null.
  CTavByteBlock* Block() const;
  void WriteItems(CTavMessage& m);

  int32_t mNative;      // the driver's type number
  CTavUcStr mTypeName;  // the driver's type name
};
