// KEL core: CKelDbRow, one row of a database table as it travels inside the
// module: an ordered list of columns, each a name (an SQL identifier) and a
// current value of an SQL type, kept as TAV column descriptors whose type
// templates are the values. The row converts its values to and from host
// text and result buffers, prints them as the text of a WHERE condition or a
// VALUES list, compares itself with another row and remembers which columns
// its setters gave a value (a positioned UPDATE writes only those).
//
// Host texts pass through the active character set. Bit values are read and
// written as hexadecimal text. Every call into the TAV library runs inside a
// client frame: a condition raised there becomes kind-4 records and the
// operation answers its failure value. Guarded operations answer their
// failure value without a record for an index outside 0..count-1.
#pragma once

#include <cstdint>

#include "kel/core/object.h"

class CKelColDsc;
class CKelList;
class CKelResBuf;
class CTavColDscList;
class CTavUcStr;
class CTavValue;

class CKelDbRow : public CKelObject {
 public:
  // Bytes of the temporary buffer of NameBuffer: a quote, 256 bytes of a
  // delimited name, a quote and the NUL.
  static constexpr int kNameBufferSize = 259;

  explicit CKelDbRow(CKelCSys* sys) : CKelObject(sys) {}
  ~CKelDbRow() override;

  // Deletes the columns (descriptors and values) and the set flags; the
  // row has no layout. 1.
  int Init() override;
  int isA() const override { return kKelDbRow; }
  int IsKindOf(int id) const override { return id == kKelDbRow; }
  // A new row on the same system object filled by CopyFrom; null when that
  // fails (2/2 when the row cannot be had).
  CKelObject* Clone() override;
  // This row: 1. Another row: Init, then deep copies of its descriptors
  // (names, flags, clones of the values); set flags are not copied. 0 for
  // an object that is no row.
  int CopyFrom(CKelObject* other) override;
  // This row: 0. Neither has a layout: 0; only one, or different column
  // counts: -2. Otherwise the first non-zero CompareColumn (NULL mode 1) of
  // the columns in order, else 0.
  int Compare(CKelObject* other) override;
  // "\n***CKelDbRow::PRINT N%d", then "\nCKelDbRow::ROW IS EMPTY" without
  // a layout, else per column "\n%s: " (the name as SQL text, at most 80
  // bytes) and "%s" (its text).
  void Dump() override;

  // Slot 8: n columns without names or values; 0 with 2/2 (no memory) or
  // 2/1 (negative n).
  virtual int InitEmpty(int32_t n);
  // Slot 9: one column per KEL descriptor (named by it, holding a NULL
  // value of its type). Unless every entry converts the row is left
  // without a layout and 0 answered.
  virtual int InitColumns(CKelList* columns);
  // Slot 10: Init, then the row owns `columns` (may be null). 1.
  virtual int Adopt(CTavColDscList* columns);

  // One CHARACTER VARYING(256) column per leading string element of the
  // buffer: a text in double quotes names a delimited identifier (the text
  // between its first and its last character; a lone quote names the empty
  // one), any other a regular name. The buffer is rewound. 1, or 0.
  int InitFromNames(CKelResBuf* resbuf);
  // KEL descriptors in their extended-data form, read while the cursor
  // stands on the string that begins one, then InitColumns.
  int InitFromXData(CKelResBuf* resbuf);
  // Forgets the columns without deleting them: the answer is the caller's.
  CTavColDscList* Detach();
  // The TAV descriptors (owned by the row; null without a layout).
  CTavColDscList* Columns() const { return mColumns; }
  // A new KEL descriptor of column i (the caller owns it); null, 2/2 when
  // it cannot be had.
  CKelColDsc* MakeColDsc(int32_t i);
  // Every column's descriptor appended (full form, not extended data). No
  // layout: 2/1, 0.
  int WriteColDscs(CKelResBuf* resbuf);

  // Reading columns. All but ColumnValue and IsComparableTo are guarded.
  int32_t ColumnCount() const;
  // Column i's value object (owned by the row); a bad index: record 07009,
  // null.
  CTavValue* ColumnValue(int32_t i);
  // The text of column i into `buffer` (size bytes with its NUL): the
  // first `skip` bytes removed (skip < 0 empties it), trailing blanks
  // removed. A column without a value gives the empty text. 1, or 0.
  int GetText(int32_t i, char* buffer, int size, int skip);
  // The text of column i without trailing blanks in a temporary buffer of
  // the system object (give it back with ReleaseTempBuffer); null, 2/2.
  char* TextBuffer(int32_t i);
  // Host bytes of the text plus 1; -1 without such a column or value.
  int TextLength(int32_t i);
  int GetLong(int32_t i, int32_t* out);
  int GetDouble(int32_t i, double* out);
  int IsNull(int32_t i);
  // 1 when every column is NULL (also for no columns).
  int AllNull();
  // A regular name as it is, a delimited one inside double quotes (the
  // name cut so that both quotes and the NUL fit). 1, or 0.
  int GetColumnName(int32_t i, char* buffer, int size);
  // The name as GetColumnName writes it in a temporary buffer of
  // kNameBufferSize bytes (at most 255 bytes of a regular name, 256 of a
  // delimited one); null with 2/1 (bad index) or 2/2.
  char* NameBuffer(int32_t i);
  // Characters column i takes in row lists; 0 without such a column.
  int DisplayWidth(int32_t i);
  int IsNumeric(int32_t i);
  int IsCharacter(int32_t i);
  int IsBit(int32_t i);
  // Datetime or interval.
  int IsDatetime(int32_t i);
  // 1 when column i's value can be compared with a value of the
  // descriptor's type.
  int IsComparableTo(int32_t i, CKelColDsc* dsc);

  // Writing columns (guarded; a successful write marks the column). A
  // column without a value object is left alone (1, no mark).
  // A null text makes the value NULL.
  int SetText(int32_t i, const char* text);
  int SetLong(int32_t i, int32_t value);
  int SetDouble(int32_t i, double value);
  // As SetText from a TAV string, without a mark; not guarded.
  int SetString(int32_t i, const CTavUcStr& text);

  // Set flags (host table memory, allocated on the first mark).
  int MarkSet(int32_t i);
  int IsSet(int32_t i) const;
  int32_t CountSet() const;
  void ClearSetFlags();

  // Result buffers. FromResBuf reads one element per column from the
  // cursor on (real, string, long, the null element; another type stops)
  // and moves past the element after the last column; 1 while the buffer
  // still has an element then. Reads mark nothing.
  int FromResBuf(CKelResBuf* resbuf);
  // One element per column: text types as strings, numbers as reals or
  // longs, NULL and native values as the null element.
  int ToResBuf(CKelResBuf* resbuf);
  // One string per column; a NULL column the empty string when
  // `nullAsEmpty` is 1, else the null element.
  int ToTextResBuf(CKelResBuf* resbuf, int nullAsEmpty);
  // One string per column with its name as GetColumnName writes it.
  int NamesToResBuf(CKelResBuf* resbuf);

  // SQL texts, new strings owned by the caller; null without a layout or
  // on failure. WhereText: "NAME='A''s' AND N=5 AND D IS NULL " (the
  // identifier printer writes the names; " IS NULL " for a NULL column).
  // ValuesText: the literals separated by ","; "null" for a NULL value, " NULL "
  // for a column without a value. A value that has no SQL literal (native
  // data, an infinite or NaN real) fails with 1/1 so that no text is sent.
  CTavUcStr* WhereText();
  CTavUcStr* ValuesText();
  // The values as a message shows them to a person, separated by ", ":
  // character values as literals (their blanks and quotes seen), NULL for
  // a NULL or missing value, every other value as the row browser shows it
  // (an integral approximate number without an exponent). A new string
  // owned by the caller; null without a layout or on failure.
  CTavUcStr* ShownValuesText();
  // WhereText as host text into the buffer; 0 when there is no text or it
  // does not fit.
  int GetWhereText(char* buffer, int size);

  // Column i against `value`: -2 when either is missing or they are not
  // comparable, 0 equal (and for a NULL on either side when nullMode is
  // 0), -1 when the column is less, 1 greater; -1 after a TAV condition.
  int CompareColumn(int32_t i, const CTavValue* value, int nullMode);

 private:
  // 1 when i names a column.
  bool Has(int32_t i) const;
  // The value of column i (null when it has none); REQUIRES Has(i).
  CTavValue* ValueAt(int32_t i) const;
  // The text of a value (hexadecimal for bit types) into `out`.
  static void ValueText(const CTavValue* value, CTavUcStr* out);
  // WhereText (where) or ValuesText.
  CTavUcStr* SqlText(bool where);

  CTavColDscList* mColumns = nullptr;  // owned
  uint8_t* mSetFlags = nullptr;        // host table memory, one byte per column
};
