// Column and index descriptors: what one column of a table, result,
// parameter or target is (name, type template, nullability, default,
// ordinal), the fixed list of one row's columns, and a table's indexes.
// Column descriptors cross processes as nested CTavMessage records.
#pragma once

#include <cstdint>

#include "tav/foundation/object.h"
#include "tav/values/ident.h"

class CTavMessage;
class CTavUcStr;
class CTavValue;

// 1801: SQLSTATE 07009, invalid descriptor index.
inline constexpr uint32_t kTavErrDescriptorIndex = 0x0709;

class CTavColDsc : public CTavObject {
 public:
  // Tag 0 of a descriptor record.
  static constexpr int32_t kRecordMark = 257;

  // Every field at its default: empty names, no type template and no
  // default, nullability 1, second flag 1, ordinal 0.
  CTavColDsc();
  // The given name, no type template.
  explicit CTavColDsc(const CTavIdent& name);
  // The given name and a clone of `type` (none for null).
  CTavColDsc(const CTavIdent& name, const CTavValue* type);
  // The given name and second identifier, no type template.
  CTavColDsc(const CTavIdent& name, const CTavIdent& second);
  // Clones of the other's type template and default.
  CTavColDsc(const CTavColDsc& other);
  // Nothing for the same object; otherwise this becomes a copy of `other`
  // (clones of its type template and default, none where it has none).
  CTavColDsc& operator=(const CTavColDsc& other);
  ~CTavColDsc() override;

  // --- Setters --------------------------------------------------------------------
  void SetName(const CTavIdent& name) { mName = name; }
  void SetNullable(int32_t nullable) { mNullable = nullable; }
  void SetSecondFlag(int32_t flag) { mSecondFlag = flag; }
  void SetSecondName(const CTavIdent& name) { mSecondName = name; }
  void SetOrdinal(int32_t ordinal) { mOrdinal = ordinal; }
  // Replaces the type template by a clone of `type` (none for null).
  void SetType(const CTavValue* type);
  // Replaces the default by a clone of `value`; null leaves it unchanged.
  void SetDefault(const CTavValue* value);
  // Sets the collation of a character type template (CTavChar::SetCollation,
  // whose conditions pass on); nothing for any other template or none.
  void SetCollation(const CTavUcStr& name);
  // Assigns `value` into the type template (CTavValue::Assign) when both
  // are there; answers the descriptor.
  CTavColDsc& SetValue(const CTavValue* value);

  // --- Getters; the descriptor keeps what they answer. -------------------------
  const CTavIdent& Name() const { return mName; }
  int32_t Nullable() const { return mNullable; }
  int32_t SecondFlag() const { return mSecondFlag; }
  const CTavIdent& SecondName() const { return mSecondName; }
  int32_t Ordinal() const { return mOrdinal; }
  CTavValue* Type() const { return mType; }
  CTavValue* Default() const { return mDefault; }
  // The collation name of a character type template; null otherwise.
  const CTavUcStr* CollationName() const;

  // --- CTavObject ---------------------------------------------------------------
  CTavColDsc* Clone() const override;
  // Releases the type template and the default; every field to its default.
  void Clear() override;
  // The descriptor record: 0 the mark 257; 1 the name's record (when its
  // Length is above 0); 2 nullability (when not 1); 3 second flag (when not
  // 1); 5 the second identifier's record (when present); 6 ordinal (when
  // not 0); 10-12 the type frame of the template, 20-22 that of the
  // default (TavPutValueFrame). Marshal answers the bytes written.
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  // Reads a descriptor record: tag 0 must be the mark (else 0xA00C); tags
  // 1, 2, 3, 5 and 6 replace their fields where present; the type template
  // and the default become what TavValueFromMessage builds at 10 and 20
  // (none where absent). Answers 1; a condition is raised again (0 when
  // the raise returned).
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;

 private:
  void Init(const CTavIdent& name, const CTavValue* type);
  void ReleaseValues();
  void WriteItems(CTavMessage& m);

  CTavIdent mName;
  CTavValue* mType;     // owned; a NULL value of the column's type
  int32_t mNullable;    // 1 = may be NULL
  int32_t mSecondFlag;  // 0 on derived columns of operators and set functions
  CTavValue* mDefault;  // owned
  CTavIdent mSecondName;
  int32_t mOrdinal;
};

// The descriptors of one row: n columns and, after them, a sentinel named
// "Wrong Column Number" that a bad index may still be answered with.
class CTavColDscList : public CTavObject {
 public:
  // The sentinel's column name.
  static constexpr const char* kSentinelName = "Wrong Column Number";

  // n + 1 descriptors. A negative n raises 0xA00B; no memory raises 0xA008.
  explicit CTavColDscList(int32_t n);
  // The same count, entries copied one by one, sentinel included.
  CTavColDscList(const CTavColDscList& other);
  CTavColDscList& operator=(const CTavColDscList&) = delete;
  ~CTavColDscList() override;

  int32_t Count() const { return mCount; }
  // Descriptor i for 0 <= i < n. Any other i throws 1801 (SQLSTATE 07009)
  // without posting; where the throw returns the answer is the sentinel.
  CTavColDsc& At(int32_t i);
  const CTavColDsc& At(int32_t i) const;
  // Index of the first column whose name equals `name` (CTavIdent ==), or
  // -1 (also without an array or with n < 1).
  int32_t Find(const CTavIdent& name) const;
  // 1 when no two columns have equal names, 0 when two do, -1 without an
  // array; 1 for n < 1.
  int NamesDistinct() const;

  // A copy owned by the caller.
  CTavColDscList* Clone() const override;
  // Destroys every descriptor; the list has no array and count 0.
  void Clear() override;

 private:
  CTavColDsc* mColumns;  // mCount + 1, sentinel last; null after Clear
  int32_t mCount;
  CTavColDsc mLost;      // answered by At when there is no array at all
};

// One index of a table: its name, the table's name, the key columns, and
// whether it is unique.
class CTavIndexDsc : public CTavObject {
 public:
  CTavIndexDsc();
  CTavIndexDsc(const CTavIndexDsc&) = delete;
  CTavIndexDsc& operator=(const CTavIndexDsc&) = delete;
  // Deletes the key-column list.
  ~CTavIndexDsc() override;

  // Setters answer 1. SetColumns takes ownership of `columns` and deletes
  // the list it replaces.
  int SetName(const CTavIdent& name);
  int SetTableName(const CTavIdent& name);
  int SetColumns(CTavColDscList* columns);
  int SetUnique(int32_t unique);
  int SetExtra(int32_t extra);

  const CTavIdent& Name() const { return mName; }
  const CTavIdent& TableName() const { return mTableName; }
  // The key columns, still owned by the descriptor; null when none.
  CTavColDscList* Columns() const { return mColumns; }
  int32_t IsUnique() const { return mUnique; }
  int32_t Extra() const { return mExtra; }
  // Copy out; each answers 1. A null `out` raises 0xA00B.
  int GetColumns(CTavColDscList** out) const;
  int GetName(CTavIdent* out) const;
  int GetTableName(CTavIdent* out) const;

 private:
  CTavIdent mName;
  CTavIdent mTableName;
  CTavColDscList* mColumns;  // owned
  int32_t mUnique;           // 1 = unique
  int32_t mExtra;
};

// A table's indexes: n entries and an extra empty one after them.
class CTavIndexDscList : public CTavObject {
 public:
  // n + 1 entries. A negative n raises 0xA00B; no memory raises 0xA008.
  explicit CTavIndexDscList(int32_t n);
  CTavIndexDscList(const CTavIndexDscList&) = delete;
  CTavIndexDscList& operator=(const CTavIndexDscList&) = delete;
  ~CTavIndexDscList() override;

  int32_t Count() const { return mCount; }
  // Entry i for 0 <= i < n; the extra entry for any other i (no error).
  CTavIndexDsc& At(int32_t i);

 private:
  CTavIndexDsc* mIndexes;  // mCount + 1
  int32_t mCount;
};

