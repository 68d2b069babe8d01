// Expression and query evaluation: row sources, the runtime holders of the
// intermediate tables of a statement, and CTavRowSrcArray, the numbered
// table of at most 256 of them that a statement object keeps.
#pragma once

#include <cstdint>

#include "tav/foundation/object.h"
#include "tav/sql/parse/names.h"
#include "tav/values/ident.h"

class CTavColDscList;
class CTavColumnCondList;
class CTavExecContext;
class CTavIndexDscList;
class CTavList;
class CTavNodeColumnRefExec;
class CTavPtrArray;
class CTavValue;

// Row-source kinds (CTavRowSrc::Kind).
constexpr int32_t kTavRowSrcSort = 1;
constexpr int32_t kTavRowSrcTable = 2;
constexpr int32_t kTavRowSrcGroup = 3;
constexpr int32_t kTavRowSrcValueCache = 4;
constexpr int32_t kTavRowSrcRestrict = 6;

// Most row sources a statement can have.
constexpr int32_t kTavMaxRowSources = 256;

class CTavRowSrc : public CTavObject {
 public:
  CTavRowSrc();
  CTavRowSrc(const CTavRowSrc&) = delete;
  CTavRowSrc& operator=(const CTavRowSrc&) = delete;
  // Deletes the columns and restrictions, the values and their array, the
  // bound-column list and the names (inner-table lists included).
  ~CTavRowSrc() override;

  // --- Operations of every source (defaults answer 0 / null). --------------
  virtual int IsUpdatable();
  virtual int32_t Kind() = 0;
  // Opens with `restrictions` (may be null; the source takes ownership).
  virtual int Open(CTavColumnCondList* restrictions);
  virtual int Rewind();
  virtual int Close();
  // 1 and the row loaded into the current values, or 0 (values set NULL).
  virtual int First();
  virtual int Next();
  // First right after a rewind, else Next.
  virtual int Fetch();
  // The current-row value of `column`, kept by the source, or null.
  virtual CTavValue* GetValue(int32_t column);
  virtual int32_t RowCount();
  virtual int BeginInsert();
  virtual int EndInsert();
  virtual int InsertRow(CTavPtrArray* row);
  virtual int DeleteCurrent();
  virtual int UpdateCurrent(CTavPtrArray* values);
  // The source's place between fetches, for a cursor read ahead of its
  // client (CTavDbmsCursor's Mark, Reseek and ForgetMarks): a mark >= 0 and
  // 1, back to a mark and 1; the defaults answer 0 (no source but a driver
  // table's keeps marks).
  virtual int Mark(int64_t* mark);
  virtual int Reseek(int64_t mark);
  virtual void ForgetMarks();
  // The underlying table's index descriptors, kept by the source; or null.
  virtual CTavIndexDscList* Indexes();
  // A new source of the same class and definition, not opened; caller owns.
  virtual CTavRowSrc* Copy() = 0;

  // --- Definition. ----------------------------------------------------------
  // Takes ownership of `columns` (an earlier list is deleted), deletes the
  // current values and creates an empty value array of its size.
  void SetColumns(CTavColDscList* columns);
  CTavColDscList* Columns() const { return mColumns; }
  void SetTableName(const CTavNodeTableName& name);
  CTavNodeTableName& TableName() { return mTableName; }
  void SetCorrelationName(const CTavIdent& name);
  CTavIdent& CorrelationName() { return mCorrelationName; }
  void SetForUpdate(int32_t flag) { mForUpdate = flag; }
  int32_t ForUpdate() const { return mForUpdate; }
  void SetContext(CTavExecContext* ec) { mContext = ec; }
  CTavExecContext* Context() const { return mContext; }
  int IsOpen() const { return mOpened; }

  // --- Inner tables of a joined table. --------------------------------------
  // A joined table's source has no correlation name of its own; its columns
  // stay reachable by the names of the tables inside it, nested joins
  // included. `origins` holds one CTavIdent per column: the name of the
  // inner table the column comes from, or an empty one for a column of no
  // single table (a common column of NATURAL or USING). `inner` holds the
  // name of every inner table. Takes ownership of both (earlier lists
  // deleted); null lists mean none. Other sources have neither.
  void SetInnerNames(CTavList* origins, CTavList* inner);
  CTavList* ColumnOrigins() const { return mOrigins; }
  CTavList* InnerNames() const { return mInner; }
  // The inner table's name of `column`; null when it has none.
  const CTavIdent* ColumnOrigin(int32_t column) const;
  // 1 when `name` is the name of a table inside this joined table.
  int HasInnerName(const CTavIdent& name) const;
  // The column `name` of inner table `qualifier`; -1 when there is none,
  // -2 when two columns answer (the same table joined twice inside).
  int32_t FindInnerColumn(const CTavIdent& qualifier, const CTavIdent& name) const;
  // This source takes copies of `other`'s inner-table lists.
  void CopyInnerNames(const CTavRowSrc& other);

  // --- Current-row values. --------------------------------------------------
  // Registers a column that a compiled expression reads: when no bound
  // column with the same source and column numbers exists, makes its value
  // object and appends a clone of `ref`. Answers 1.
  int BindColumn(CTavNodeColumnRefExec* ref);
  // Creates the value array when missing and a value for every column.
  void MakeAllValues();
  // Column `column` gets a new value made from `type`: DOUBLE PRECISION for
  // a numeric template, else a clone. Nothing without a value array.
  void MakeValue(int32_t column, const CTavValue* type);
  // Every existing current-row value becomes NULL.
  void NullValues();
  // Deletes every value and the array.
  void ClearValues();
  CTavList* BoundColumns() const { return mBound; }
  int32_t BoundColumnCount() const;
  // The array of current-row values (may be null).
  CTavPtrArray* Values() const { return mValues; }

 protected:
  // The base part of every Copy: for-update flag, names, a clone of the
  // columns and of the bound columns; restrictions and opened flag cleared;
  // a fresh value wherever `other` has one.
  void CopyFrom(CTavRowSrc& other);
  // Replaces the restriction list (deleting the old one).
  void SetRestrictions(CTavColumnCondList* restrictions);
  CTavColumnCondList* Restrictions() const { return mRestrictions; }
  void SetOpened(int flag) { mOpened = flag; }

 private:
  int32_t mForUpdate = 0;
  CTavNodeTableName mTableName;
  CTavIdent mCorrelationName;
  CTavColDscList* mColumns = nullptr;
  CTavList* mOrigins = nullptr;  // CTavIdent per column; joined tables only
  CTavList* mInner = nullptr;    // CTavIdent per inner table; joined tables only
  CTavList* mBound = nullptr;
  CTavColumnCondList* mRestrictions = nullptr;
  CTavPtrArray* mValues = nullptr;
  int mOpened = 0;
  CTavExecContext* mContext = nullptr;
};

class CTavRowSrcArray : public CTavObject {
 public:
  CTavRowSrcArray();
  CTavRowSrcArray(const CTavRowSrcArray&) = delete;
  CTavRowSrcArray& operator=(const CTavRowSrcArray&) = delete;
  ~CTavRowSrcArray() override;  // deletes every source

  // The source's number; takes ownership. At 256 sources raises 0xA008 and
  // answers -1 (the source is then deleted, so nothing leaks).
  int32_t Add(CTavRowSrc* source);
  CTavRowSrc* Get(int32_t n) const;  // null outside 0..count-1
  int32_t Count() const { return mCount; }
  // Deletes the source at n and stores `source`.
  void Replace(int32_t n, CTavRowSrc* source);
  // Stores `source` at n and hands back the previous one undeleted; null
  // and no change when n is out of range.
  CTavRowSrc* Exchange(int32_t n, CTavRowSrc* source);
  // The first number whose correlation name equals `name`, or -1.
  int32_t FindByCorrelationName(const CTavIdent& name) const;
  CTavColDscList* ColumnsOf(int32_t n) const;
  CTavIndexDscList* IndexesOf(int32_t n) const;
  // Raise 0xA008 when source n is absent.
  CTavIdent* CorrelationNameOf(int32_t n) const;
  CTavNodeTableName* TableNameOf(int32_t n) const;
  // Fills each slot with a Copy of `other`'s source (callers clear first).
  void CopyFrom(const CTavRowSrcArray& other);
  void Clear() override;
  // 1 when any source is a sorting source.
  int HasSortSource() const;

 private:
  CTavRowSrc** mSlots = nullptr;
  int32_t mCount = 0;
};
