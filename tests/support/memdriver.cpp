// Test support: the in-memory driver. Tables live in the connection; each
// opening by the session's cache is a CTavMemTable handle, each cursor a
// scan that applies its restrictions through the value classes' comparisons;
// an equality on an index's first key column reads an ordered copy instead.
#include "tests/support/memdriver.h"

#include <algorithm>
#include <cmath>

#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/eval/tablesrc.h"
#include "tav/sql/parse/names.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/num.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"

namespace {

// Gives eight bytes per character of Length() plus eight spare, so three characters get 32 bytes,
// then cuts the string at the first NUL that ToMb wrote. An empty text returns before any buffer
// is made.
std::string Narrow(const CTavUcStr& text) {
  if (text.Length() == 0) return std::string();
  std::string out(size_t(text.Length()) * 8 + 8, '\0');
  text.ToMb(out.data(), int32_t(out.size()));
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

// An empty part is dropped together with its dot: catalog C, schema S and name T give "C.S.T",
// without a catalog "S.T", without a schema "C.T". The log entries for tables and cursors use this
// form.
std::string Qualified(const CTavIdent& catalog, const CTavIdent& schema, const CTavIdent& name) {
  std::string out;
  if (catalog.Length() > 0) out += Narrow(catalog.Name()) + ".";
  if (schema.Length() > 0) out += Narrow(schema.Name()) + ".";
  return out + Narrow(name.Name());
}

// The relation `op` (65-70) of a and b through the classes' own comparisons.
template <class A, class B>
int Relation(int32_t op, const A& a, const B& b) {
  // The operand order matters: `a` is the left side. For a = 3 and b = 5, operators 68, 69 and 70
  // hold, while 65, 66 and 67 do not.
  switch (op) {
    case 65: return a.IsGreater(b);
    case 66: return a.IsGreaterEqual(b);
    case 67: return a.IsEqual(b);
    case 68: return a.IsLessEqual(b);
    case 69: return a.IsLess(b);
    default: return a.IsNotEqual(b);
  }
}

// Answers the relation for two values of one family; -1 when the classes
// give no comparison for the pair.
// The kind predicates name the class (only CTavNum answers IsNumeric, only
// CTavExactNum IsExact, only CTavApproxNum IsApproximate, only CTavChar
// IsCharacter): a keyed lookup compares a dozen keys per probe, so the
// numeric and character pairs are cast without a search of the hierarchy.
// An INTEGER's or SMALLINT's number into `out`: true; false for other types.
bool IntegerKey(const CTavValue& value, int64_t* out) {
  // Both callers rule out NULL before they ask, so the number read here is a real key. `out` is
  // left untouched when the answer is false.
  if (const auto* i = dynamic_cast<const CTavInteger*>(&value)) return *out = i->Value(), true;
  if (const auto* s = dynamic_cast<const CTavSmallint*>(&value)) return *out = s->AsLong(), true;
  return false;
}

// Callers have to tell three answers apart: 1 for a relation that holds, 0 for one that does not,
// and -1 for a pair that cannot be compared. Testing the result as a plain truth value would take
// -1 for a match.
int CompareValues(int32_t op, const CTavValue& a, const CTavValue& b) {
  if (a.IsNumeric() && b.IsNumeric()) {
    // The left side stays a general number, and the right side is cast to its exact or approximate
    // class because that choice selects the comparison overload.
    const auto& na = static_cast<const CTavNum&>(a);
    if (b.IsExact()) return Relation(op, na, static_cast<const CTavExactNum&>(b));
    if (b.IsApproximate()) return Relation(op, na, static_cast<const CTavApproxNum&>(b));
    return -1;
  }
  if (a.IsCharacter() && b.IsCharacter())
    return Relation(op, static_cast<const CTavChar&>(a), static_cast<const CTavChar&>(b));
  if (a.IsBit() && b.IsBit()) {
    const auto* ba = dynamic_cast<const CTavBit*>(&a);
    const auto* bb = dynamic_cast<const CTavBit*>(&b);
    return ba && bb ? Relation(op, *ba, *bb) : -1;
  }
  if (a.IsInterval() && b.IsInterval()) {
    if (a.IsYearMonth() && b.IsYearMonth()) {
      const auto* ia = dynamic_cast<const CTavIntervalYM*>(&a);
      const auto* ib = dynamic_cast<const CTavIntervalYM*>(&b);
      return ia && ib ? Relation(op, *ia, *ib) : -1;
    }
    if (a.IsDayTime() && b.IsDayTime()) {
      const auto* ia = dynamic_cast<const CTavIntervalDT*>(&a);
      const auto* ib = dynamic_cast<const CTavIntervalDT*>(&b);
      return ia && ib ? Relation(op, *ia, *ib) : -1;
    }
    return -1;
  }
  if (a.IsDatetime() && b.IsDatetime()) {
    // Only two values of the same datetime class compare. A date against a time, or a time against
    // a timestamp, ends in -1.
    if (const auto* da = dynamic_cast<const CTavDate*>(&a)) {
      const auto* db = dynamic_cast<const CTavDate*>(&b);
      return db ? Relation(op, *da, *db) : -1;
    }
    if (const auto* ta = dynamic_cast<const CTavTime*>(&a)) {
      const auto* tb = dynamic_cast<const CTavTime*>(&b);
      return tb ? Relation(op, *ta, *tb) : -1;
    }
    if (const auto* sa = dynamic_cast<const CTavTimestamp*>(&a)) {
      const auto* sb = dynamic_cast<const CTavTimestamp*>(&b);
      return sb ? Relation(op, *sa, *sb) : -1;
    }
  }
  return -1;
}

const CTavValue* ValueAt(CTavPtrArray* row, int32_t i) {
  return dynamic_cast<const CTavValue*>(row->Get(i));
}

}  // namespace

// --- TavMemLog ----------------------------------------------------------------------

int32_t TavMemLog::CursorOpens() const {
  int32_t total = 0;
  for (const auto& c : mCursors) total += c.mOpens;
  return total;
}

// Assigning a fresh log resets every field at once. Living cursors keep an index into mCursors, so
// the log may be cleared only when none of them will be used again.
void TavMemLog::Clear() { *this = TavMemLog(); }

// --- TavMemTableData ----------------------------------------------------------------

TavMemTableData::TavMemTableData(const CTavIdent& catalog, const CTavIdent& schema,
                                 const CTavIdent& name)
    : mCatalog(catalog), mSchema(schema), mName(name) {}

std::string TavMemTableData::QualifiedText() const { return Qualified(mCatalog, mSchema, mName); }

// The clone of `type` is the column's prototype: InsertRow and UpdateRow clone it for the values
// they store, which fixes the class of everything in the column. It is set to NULL because the
// caller's sample may carry a value.
TavMemTableData& TavMemTableData::AddColumn(const char* name, const CTavValue& type,
                                            int32_t nullable) {
  Column column{CTavIdent(name), std::unique_ptr<CTavValue>(type.Clone()), nullable};
  column.mType->SetNull();
  mColumns.push_back(std::move(column));
  // Rows stored before the column get NULL there.
  for (auto& row : mRows) row.mValues.emplace_back(mColumns.back().mType->Clone());
  ++mVersion;
  return *this;
}

// Assign converts into the column's own type, so the stored class does not follow the source. A
// null pointer stands for NULL here.
void TavMemTableData::Store(CTavValue* target, const CTavValue* source) {
  if (!source) {
    target->SetNull();
    return;
  }
  if (!target->Assign(source)) TavRaise(kTavMemErrTypes);
}

// Test data takes the same path as rows sent by the engine, with the same checks and conversions.
// A null pointer in `values` becomes NULL. The const_cast serves only the array's element type, as
// InsertRow reads the entries through const pointers.
TavMemTableData& TavMemTableData::AddRow(const std::vector<const CTavValue*>& values) {
  CTavPtrArray row(int32_t(values.size()));
  for (size_t i = 0; i < values.size(); ++i)
    row.Set(int32_t(i), const_cast<CTavValue*>(values[i]));
  InsertRow(&row);
  return *this;
}

// Columns are kept by name and looked up when an order or a descriptor is built, so an index may
// be added before its columns. `unique` is passed on by NewIndexList and plays no part in
// InsertRow.
TavMemTableData& TavMemTableData::AddIndex(const char* name,
                                           const std::vector<std::string>& columns,
                                           int32_t unique) {
  mIndexes.push_back(TavMemIndexDef{name, columns, unique});
  // The new version makes OrderOn look up the first key columns again.
  ++mVersion;
  return *this;
}

// Fill the table before making it read-only, since AddRow goes through InsertRow and is refused as
// well. The version stays as it is because no row or key changes.
TavMemTableData& TavMemTableData::SetReadOnly(bool readOnly) {
  mReadOnly = readOnly;
  return *this;
}

// Deleted rows stay in mRows, so this count can be lower than StoredRowCount. With five stored
// rows and two deleted, the answer is 3.
int32_t TavMemTableData::LiveRowCount() const {
  return int32_t(std::count_if(mRows.begin(), mRows.end(), [](const Row& r) { return !r.mDeleted; }));
}

// Gives the values of deleted rows too, so callers that care must ask IsDeleted themselves. The
// pointer holds until UpdateRow replaces that value or the table goes.
CTavValue* TavMemTableData::At(int32_t row, int32_t column) const {
  if (row < 0 || row >= StoredRowCount() || column < 0 || column >= ColumnCount()) return nullptr;
  return mRows[size_t(row)].mValues[size_t(column)].get();
}

const CTavValue* TavMemTableData::ColumnType(int32_t column) const {
  if (column < 0 || column >= ColumnCount()) return nullptr;
  return mColumns[size_t(column)].mType.get();
}

int32_t TavMemTableData::FindColumn(const char* name) const {
  const CTavIdent wanted(name);
  for (size_t i = 0; i < mColumns.size(); ++i)
    if (mColumns[i].mName == wanted) return int32_t(i);
  return -1;
}

// The caller owns the returned list. Positions count from 0 in this driver but ordinals from 1, so
// column 0 is described with ordinal 1.
CTavColDscList* TavMemTableData::NewColumnList() const {
  std::unique_ptr<CTavColDscList> list(new CTavColDscList(ColumnCount()));
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    CTavColDsc& d = list->At(i);
    d.SetName(mColumns[size_t(i)].mName);
    d.SetType(mColumns[size_t(i)].mType.get());
    d.SetNullable(mColumns[size_t(i)].mNullable);
    d.SetOrdinal(i + 1);
  }
  return list.release();
}

CTavIndexDscList* TavMemTableData::NewIndexList() const {
  std::unique_ptr<CTavIndexDscList> list(new CTavIndexDscList(int32_t(mIndexes.size())));
  for (size_t i = 0; i < mIndexes.size(); ++i) {
    const TavMemIndexDef& def = mIndexes[i];
    CTavIndexDsc& d = list->At(int32_t(i));
    d.SetName(CTavIdent(def.mName.c_str()));
    d.SetTableName(mName);
    d.SetUnique(def.mUnique);
    std::unique_ptr<CTavColDscList> keys(new CTavColDscList(int32_t(def.mColumns.size())));
    for (size_t k = 0; k < def.mColumns.size(); ++k) {
      // A key name that matches no column still gets its descriptor, with the name set and no
      // type.
      const int32_t c = FindColumn(def.mColumns[k].c_str());
      keys->At(int32_t(k)).SetName(CTavIdent(def.mColumns[k].c_str()));
      if (c >= 0) keys->At(int32_t(k)).SetType(mColumns[size_t(c)].mType.get());
    }
    d.SetColumns(keys.release());
  }
  return list.release();
}

void TavMemTableData::InsertRow(CTavPtrArray* row) {
  if (mReadOnly) {
    TavRaise(kTavMemErrReadOnly);
    return;
  }
  if (!row || row->Count() != ColumnCount()) {
    TavRaise(kTavMemErrArgument);
    return;
  }
  // The row is built completely before it is added, so mRows does not hold a row with missing
  // columns.
  Row stored;
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    std::unique_ptr<CTavValue> value(mColumns[size_t(i)].mType->Clone());
    value->SetNull();
    Store(value.get(), ValueAt(row, i));
    stored.mValues.push_back(std::move(value));
  }
  mRows.push_back(std::move(stored));
  ++mVersion;
}

// A null pointer in `values` means "leave this column alone", unlike in InsertRow, where it stores
// NULL. To set a column to NULL the caller passes a value object that is NULL.
void TavMemTableData::UpdateRow(int32_t row, CTavPtrArray* values) {
  if (mReadOnly) {
    TavRaise(kTavMemErrReadOnly);
    return;
  }
  if (!values || values->Count() != ColumnCount() || row < 0 || row >= StoredRowCount()) {
    TavRaise(kTavMemErrArgument);
    return;
  }
  // Convert into fresh values first so a failing column changes nothing.
  std::vector<std::unique_ptr<CTavValue>> fresh;
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    const CTavValue* source = ValueAt(values, i);
    if (!source) {
      fresh.emplace_back(nullptr);
      continue;
    }
    std::unique_ptr<CTavValue> value(mColumns[size_t(i)].mType->Clone());
    Store(value.get(), source);
    fresh.push_back(std::move(value));
  }
  for (size_t i = 0; i < fresh.size(); ++i)
    if (fresh[i]) mRows[size_t(row)].mValues[i] = std::move(fresh[i]);
  // Replacing a value frees the object that a key order may still point to. The new version makes
  // OrderOn rebuild before those pointers are used again.
  ++mVersion;
}

void TavMemTableData::DeleteRow(int32_t row) {
  if (mReadOnly) {
    TavRaise(kTavMemErrReadOnly);
    return;
  }
  if (row < 0 || row >= StoredRowCount()) {
    TavRaise(kTavMemErrArgument);
    return;
  }
  // The row is only marked, so the numbers of the rows after it do not shift. Open cursors and
  // their candidate lists hold such numbers and would otherwise land on the wrong rows.
  mRows[size_t(row)].mDeleted = true;
  ++mVersion;
}

// Orders are built on first use and kept per index until the version changes. Only an index's
// first key column counts: an index on (A, B) serves a lookup on A but not one on B. The returned
// pointer is good until the table next changes.
const TavMemTableData::KeyOrder* TavMemTableData::OrderOn(int32_t column) const {
  if (mOrders.size() != mIndexes.size()) mOrders.assign(mIndexes.size(), KeyOrder());
  // Resolving names once per version spares a FindColumn for each index at every cursor opening.
  if (mFirstColumnsAt != mVersion) {
    mFirstColumns.clear();
    for (const TavMemIndexDef& def : mIndexes)
      mFirstColumns.push_back(def.mColumns.empty() ? -1 : FindColumn(def.mColumns[0].c_str()));
    mFirstColumnsAt = mVersion;
  }
  for (size_t i = 0; i < mIndexes.size(); ++i) {
    if (mFirstColumns[i] != column) continue;
    KeyOrder& order = mOrders[i];
    // A failed attempt is remembered too: mColumn of -1 under the current version answers null
    // without comparing all the keys again.
    if (order.mBuilt && order.mBuiltAt == mVersion) return order.mColumn < 0 ? nullptr : &order;
    order = KeyOrder();
    order.mBuilt = true;
    order.mBuiltAt = mVersion;
    // NULL keys are left out because an equality never matches them. Deleted rows do get in, and
    // Fetch skips them. Keys 7, 3, 7, NULL in rows 0 to 3 give the entries (3, row 1), (7, row 0),
    // (7, row 2).
    for (int32_t r = 0; r < StoredRowCount(); ++r) {
      const CTavValue* key = At(r, column);
      if (!key->IsNull()) order.mEntries.push_back(KeyEntry{key, r});
    }
    // Every key must compare with the others, or the order means nothing;
    // one column holds one type, so checking against the first suffices.
    for (const KeyEntry& e : order.mEntries) {
      if (CompareValues(67, *order.mEntries[0].mKey, *e.mKey) < 0) {
        order.mEntries.clear();  // mColumn stays -1: unusable until the next change
        return nullptr;
      }
    }
    order.mColumn = column;
    // std::sort does not keep equal elements in place, hence the comparison of row numbers.
    // NextCandidate relies on ascending rows within one key.
    std::sort(order.mEntries.begin(), order.mEntries.end(), [](const KeyEntry& a, const KeyEntry& b) {
      if (CompareValues(69, *a.mKey, *b.mKey) == 1) return true;
      if (CompareValues(65, *a.mKey, *b.mKey) == 1) return false;
      return a.mRow < b.mRow;  // equal keys keep the stored (scan) order
    });
    // mIntegers runs parallel to mEntries, so a position found in one is valid in the other. It is
    // all or nothing: one key of another type empties it, and lookups then compare through the
    // value classes.
    for (const KeyEntry& e : order.mEntries) {
      int64_t key = 0;
      if (!IntegerKey(*e.mKey, &key)) {
        order.mIntegers.clear();
        break;
      }
      order.mIntegers.push_back(key);
    }
    return &order;
  }
  return nullptr;
}

// False means that no order can answer and the caller must scan; true with empty `rows` means that
// no row has the key. The rows found are numbers below `end` in ascending order and may include
// deleted ones.
bool TavMemTableData::LookupEqual(int32_t column, const CTavValue& value, int32_t end,
                                  std::vector<int32_t>& rows) const {
  const KeyOrder* order = OrderOn(column);
  if (!order) return false;
  const std::vector<KeyEntry>& keys = order->mEntries;
  if (value.IsNull()) {
    rows.clear();  // equal to nothing
    return true;
  }
  int64_t wanted = 0;
  bool integral = !order->mIntegers.empty() && IntegerKey(value, &wanted);
  if (!order->mIntegers.empty() && !integral && value.IsApproximate()) {
    // The engine's working numbers are doubles; a double equals an integer
    // key only when it is integral (NaN and fractions equal none).
    const double d = static_cast<const CTavNum&>(value).AsDouble();
    // The range test comes before the cast because converting a double outside int64_t is
    // undefined. It is written negated so that NaN, which fails both comparisons, is caught. 2.5
    // differs from its floor and finds nothing; 7.0 goes on as the integer 7.
    if (!(d >= -0x1p62 && d <= 0x1p62) || d != std::floor(d)) {
      rows.clear();
      return true;
    }
    wanted = int64_t(d);
    integral = true;
  }
  if (integral) {
    const std::vector<int64_t>& numbers = order->mIntegers;
    rows.clear();
    // With the numbers 3, 7, 7 and 7 wanted, the search stops at position 1 and the walk takes
    // positions 1 and 2, whose entries name the rows.
    for (auto at = std::lower_bound(numbers.begin(), numbers.end(), wanted); at != numbers.end() && *at == wanted; ++at) {
      const int32_t row = keys[size_t(at - numbers.begin())].mRow;
      if (row < end) rows.push_back(row);
    }
    return true;
  }
  // One test against the first key is enough, as OrderOn has checked that the keys compare with
  // one another. On a mismatch the cursor falls back to a scan.
  if (!keys.empty() && CompareValues(67, *keys[0].mKey, value) < 0) return false;
  // The keys are sorted, so those less than the value form a prefix, and the search ends at the
  // first key that is equal or greater.
  auto it = std::partition_point(keys.begin(), keys.end(), [&](const KeyEntry& e) {
    return CompareValues(69, *e.mKey, value) == 1;
  });
  // The equal keys follow one another; a walk beats a second search for the
  // few rows a key usually has.
  rows.clear();
  for (; it != keys.end() && CompareValues(65, *it->mKey, value) != 1; ++it)
    if (it->mRow < end) rows.push_back(it->mRow);
  return true;
}

// --- CTavMemCursor ------------------------------------------------------------------

CTavMemCursor::CTavMemCursor(CTavMemTable* table, int32_t forUpdate,
                             CTavColumnCondList* conditions, int32_t record)
    : mTable(table), mRecord(record) {
  (void)forUpdate;  // recorded by the table; reading and writing are alike here
  TavMemTableData* data = table->Data();
  for (int32_t i = 0; conditions && i < conditions->Count(); ++i) {
    CTavColumnCond* c = conditions->Get(i);
    if (!c) return;
    // Recorded before the checks below, so the log also shows a condition that is then refused.
    TavMemCondRecord rec{c->mColumn, c->mOperator, c->mValue};
    Record().mConditions.push_back(rec);
    // Operators 65 to 70 compare and need a value. 99 tests for NULL, as Satisfies shows, and goes
    // without one.
    const bool comparison = c->mOperator >= 65 && c->mOperator <= 70;
    const CTavValue* value = dynamic_cast<const CTavValue*>(c->mValue);
    if (c->mColumn < 0 || c->mColumn >= data->ColumnCount() ||
        (!comparison && c->mOperator != 99) || (comparison && !value)) {
      mBroken = true;  // never yields a row, even when the raise returns
      TavRaise(kTavMemErrArgument);
      return;
    }
    // Only the pointer is kept here and Open makes the copy, so the caller's value must live as
    // long as the cursor may be opened. Changing it between two openings changes the restriction.
    mConditions.push_back(Condition{c->mColumn, c->mOperator, comparison ? value : nullptr, nullptr});
  }
}

CTavMemCursor::~CTavMemCursor() = default;

// The cursor holds an index instead of a pointer because mCursors is a vector and may move its
// records when another cursor is added.
TavMemCursorRecord& CTavMemCursor::Record() const {
  return mTable->Dbms()->Log().mCursors[size_t(mRecord)];
}

int CTavMemCursor::Open() {
  ++Record().mOpens;
  if (mBroken) return 0;
  TavMemTableData* data = mTable->Data();
  // The restriction values as they are now; later changes wait for the
  // next Open.
  for (Condition& c : mConditions) {
    if (!c.mValue) continue;
    const CTavValue* type = data->ColumnType(c.mColumn);
    // An impossible comparison is reported at opening, even when the table has no row to test.
    if (!type->IsComparable(c.mValue)) return TavRaise(kTavMemErrTypes);
    c.mSnapshot.reset(c.mValue->Clone());
  }
  mOpen = true;
  mRow = -1;
  mOnRow = false;
  // The scan ends at the rows stored now. Rows inserted while the cursor is open get higher
  // numbers and are not visited, so a statement that inserts into the table it reads comes to an
  // end.
  mEnd = data->StoredRowCount();
  mKeyed = false;
  mNextCandidate = 0;
  mVersionAtOpen = data->Version();
  // The first equality that an index can answer supplies the candidates. Fetch still tests all
  // conditions on each candidate, so with A = 5 and B = 7 the lookup on A narrows the rows and
  // Satisfies checks both.
  for (const Condition& c : mConditions) {
    if (c.mOperator != 67 || !c.mSnapshot) continue;
    if (data->LookupEqual(c.mColumn, *c.mSnapshot, mEnd, mCandidates)) {
      mKeyed = true;
      ++Record().mIndexedOpens;
      break;
    }
  }
  return 1;
}

// With candidates 2, 5 and 9 the cursor goes straight from row 2 to row 5. If row 5 is then
// updated, the version differs and the next rows tried are 6, 7, 8 and so on. Returning mEnd stops
// the loop in Fetch.
int32_t CTavMemCursor::NextCandidate() {
  // A change to the table since Open may have moved keys: from there on
  // every row is tested, as a scan would.
  if (!mKeyed || mTable->Data()->Version() != mVersionAtOpen) return mRow + 1;
  while (mNextCandidate < mCandidates.size()) {
    const int32_t row = mCandidates[mNextCandidate++];
    if (row > mRow) return row;
  }
  return mEnd;
}

int CTavMemCursor::Close() {
  mOpen = false;
  mOnRow = false;
  return 1;
}

// The value stays the caller's and is overwritten by each successful Fetch, so it must outlive the
// fetching. Bindings survive Close and a new Open.
int CTavMemCursor::BindColumn(int32_t column, CTavValue* value) {
  if (!value || column < 0 || column >= mTable->Data()->ColumnCount())
    return TavRaise(kTavMemErrArgument);
  // Each call is logged, even one that only replaces the target of a column already bound.
  Record().mBound.push_back(column);
  for (Binding& b : mBindings) {
    if (b.mColumn == column) {
      b.mValue = value;
      return 1;
    }
  }
  mBindings.push_back(Binding{column, value});
  return 1;
}

// All conditions must hold, and a cursor without conditions accepts every row. A pair that cannot
// be compared raises an error, while a NULL just fails the row.
bool CTavMemCursor::Satisfies(int32_t row) const {
  TavMemTableData* data = mTable->Data();
  for (const Condition& c : mConditions) {
    const CTavValue* column = data->At(row, c.mColumn);
    if (c.mOperator == 99) {
      if (!column->IsNull()) return false;
      continue;
    }
    const CTavValue* value = c.mSnapshot.get();
    // A NULL on either side satisfies no comparison.
    if (!value || column->IsNull() || value->IsNull()) return false;
    const int answer = CompareValues(c.mOperator, *column, *value);
    if (answer < 0) {
      TavRaise(kTavMemErrTypes);
      return false;
    }
    if (answer != 1) return false;
  }
  return true;
}

int CTavMemCursor::Fetch() {
  ++Record().mFetches;
  // Cleared first and set again only after all bound values are assigned. After a failed or
  // exhausted fetch, UpdateRow and DeleteRow therefore find no current row.
  mOnRow = false;
  if (!mOpen) return 0;
  TavMemTableData* data = mTable->Data();
  for (int32_t next = NextCandidate(); next < mEnd; next = NextCandidate()) {
    mRow = next;
    if (data->IsDeleted(mRow) || !Satisfies(mRow)) continue;
    for (const Binding& b : mBindings)
      if (!b.mValue->Assign(data->At(mRow, b.mColumn))) return TavRaise(kTavMemErrTypes);
    mOnRow = true;
    return 1;
  }
  // Parking at mEnd makes further fetches return 0 until the cursor is opened again.
  mRow = mEnd;
  return 0;
}

// Works on the row of the last successful Fetch and stays on it, so it can be updated again. A
// read-only table is reported before a wrong cursor state.
int CTavMemCursor::UpdateRow(CTavPtrArray* row) {
  TavMemTableData* data = mTable->Data();
  if (data->ReadOnly()) return TavRaise(kTavMemErrReadOnly);
  if (!mOpen || !mOnRow || data->IsDeleted(mRow)) return TavRaise(kTavMemErrCursorState);
  data->UpdateRow(mRow, row);
  ++mTable->Dbms()->Log().mUpdates;
  return 1;
}

int CTavMemCursor::DeleteRow() {
  TavMemTableData* data = mTable->Data();
  if (data->ReadOnly()) return TavRaise(kTavMemErrReadOnly);
  if (!mOpen || !mOnRow || data->IsDeleted(mRow)) return TavRaise(kTavMemErrCursorState);
  data->DeleteRow(mRow);
  // The deleted row is no longer current, so a second delete needs another Fetch first. mRow is
  // kept, and the next Fetch goes on behind it.
  mOnRow = false;
  ++mTable->Dbms()->Log().mDeletes;
  return 1;
}

// --- CTavMemTable -------------------------------------------------------------------

CTavMemTable::CTavMemTable(CTavMemDbms* dbms, TavMemTableData* data) : mDbms(dbms), mData(data) {}

int CTavMemTable::GetAccessMode(int32_t* mode) {
  if (!mode) return TavRaise(kTavMemErrArgument);
  *mode = mData->ReadOnly() ? 1 : 0;
  return 1;
}

int CTavMemTable::GetColumns(CTavColDscList** columns) {
  if (!columns) return TavRaise(kTavMemErrArgument);
  *columns = mData->NewColumnList();
  return 1;
}

int CTavMemTable::GetIndexes(CTavIndexDscList** indexes) {
  if (!indexes) return TavRaise(kTavMemErrArgument);
  *indexes = mData->NewIndexList();
  return 1;
}

// Counts live rows only, while cursors run over the stored ones and skip the deleted.
int32_t CTavMemTable::GetRowCount() { return mData->LiveRowCount(); }

int CTavMemTable::InsertRow(CTavPtrArray* row) {
  mData->InsertRow(row);
  ++mDbms->Log().mInserts;
  return 1;
}

int CTavMemTable::OpenCursor(CTavDbmsCursor** cursor, int32_t forUpdate,
                             CTavColumnCondList* conditions) {
  if (!cursor) return TavRaise(kTavMemErrArgument);
  *cursor = nullptr;
  TavMemLog& log = mDbms->Log();
  TavMemCursorRecord record;
  record.mTable = mData->QualifiedText();
  record.mForUpdate = forUpdate;
  // The record must exist before the cursor is built, because the constructor already writes its
  // conditions into it. The index passed on is that of the record just added.
  log.mCursors.push_back(record);
  *cursor = new CTavMemCursor(this, forUpdate, conditions, int32_t(log.mCursors.size() - 1));
  return 1;
}

int CTavMemTable::CloseCursor(CTavDbmsCursor** cursor) {
  if (!cursor || !*cursor) return TavRaise(kTavMemErrArgument);
  CTavDbmsCursor* doomed = *cursor;
  *cursor = nullptr;
  // The record is marked while the cursor still exists, as its index is read from the object. This
  // lets a test tell a cursor closed through its table from one that was not.
  if (auto* mine = dynamic_cast<CTavMemCursor*>(doomed))
    mDbms->Log().mCursors[size_t(mine->RecordIndex())].mClosedByTable = true;
  delete doomed;
  return 1;
}

// --- CTavMemDbms --------------------------------------------------------------------

CTavMemDbms::~CTavMemDbms() {
  // The session's cache releases its tables through this connection, so it
  // must go while this class is still whole.
  CTavSession* session = Session();
  // Detached before the delete, so that Session() does not hand out an object that is being
  // destroyed.
  SetSession(nullptr);
  delete session;
}

// Capabilities come from a member of this connection, and other codes go to the base class.
int CTavMemDbms::GetInfo(int32_t code, int32_t* value) {
  if (code == kTavInfoCapabilities) {
    if (!value) return TavRaise(kTavErrNullArgument);
    *value = int32_t(mCapabilities);
    return 1;
  }
  return CTavDbms::GetInfo(code, value);
}

int CTavMemDbms::OpenTable(CTavDbmsTable** table, const CTavIdent* name, const CTavIdent* catalog,
                           const CTavIdent* schema) {
  if (!table || !name) return TavRaise(kTavErrNullArgument);
  *table = nullptr;
  const CTavIdent none;
  const CTavIdent& c = catalog ? *catalog : none;
  const CTavIdent& s = schema ? *schema : none;
  // Logged before the search, so an attempt on a table that does not exist shows up too. A null
  // catalog or schema counts as empty: schema S and name T give "S.T".
  mLog.mOpenedTables.push_back(Qualified(c, s, *name));
  TavMemTableData* data = FindTable(*name, c, s);
  if (!data) return TavRaise(kTavMemErrNoSuchTable);
  *table = new CTavMemTable(this, data);
  return 1;
}

int CTavMemDbms::ReleaseTable(CTavDbmsTable** table) {
  if (!table || !*table) return TavRaise(kTavErrNullArgument);
  auto* mine = dynamic_cast<CTavMemTable*>(*table);
  // A handle of another class or another connection is left to the base class and not counted as
  // released here.
  if (!mine || mine->Dbms() != this) return CTavDbms::ReleaseTable(table);
  *table = nullptr;
  delete mine;
  ++mLog.mReleasedTables;
  return 1;
}

// Transaction and statement calls share one list, so a test can check their order. Isolation 2
// with access 1 is written as "B2,1".
int CTavMemDbms::BeginTransaction(int32_t isolation, int32_t access) {
  mLog.mCalls.push_back("B" + std::to_string(isolation) + "," + std::to_string(access));
  return 1;
}

int CTavMemDbms::Commit() {
  mLog.mCalls.push_back("C");
  // The failure is armed for one call. Commit and Rollback share the flag, so whichever comes
  // first fails and clears it. The call is in the log either way.
  if (mFailCommit) {
    mFailCommit = false;
    return TavRaise(kTavMemErrArgument);
  }
  return 1;
}

int CTavMemDbms::Rollback() {
  mLog.mCalls.push_back("R");
  if (mFailCommit) {
    mFailCommit = false;
    return TavRaise(kTavMemErrArgument);
  }
  return 1;
}

int CTavMemDbms::BeginStatement() {
  mLog.mCalls.push_back("S");
  return 1;
}

// The outcome is part of the entry: "E1" for a statement that succeeded, "E0" for one that failed.
int CTavMemDbms::EndStatement(int success) {
  mLog.mCalls.push_back(success ? "E1" : "E0");
  return 1;
}

namespace {
// Keeps the operation, the node's kind and its printed text for tests to compare. Characters
// outside ASCII are stored as '?', so an expected text must be written the same way.
void RecordDdl(TavMemLog& log, const char* operation, CTavNode* node) {
  if (!node) {
    TavRaise(kTavErrNullArgument);
    return;
  }
  TavMemLog::Ddl record;
  record.mOperation = operation;
  record.mKind = node->Kind();
  CTavUcStr text;
  node->Print(text);
  for (int32_t i = 0; i < text.Length(); ++i) {
    const char16_t c = text.Text()[i];
    record.mText += c < 0x80 ? char(c) : '?';
  }
  log.mDdl.push_back(std::move(record));
}
}  // namespace

// The operations differ only in the name they record, which #Operation takes from the method. They
// do not touch mTables: a table that can be opened comes from the CreateTable overload with names.
#define TAV_MEM_DDL(Operation)                   \
  int CTavMemDbms::Operation(CTavNode* node) {   \
    RecordDdl(mLog, #Operation, node);           \
    return 1;                                    \
  }
TAV_MEM_DDL(CreateCatalog)
TAV_MEM_DDL(DropCatalog)
TAV_MEM_DDL(CreateSchema)
TAV_MEM_DDL(DropSchema)
TAV_MEM_DDL(CreateTable)
TAV_MEM_DDL(DropTable)
TAV_MEM_DDL(CreateIndex)
TAV_MEM_DDL(DropIndex)
#undef TAV_MEM_DDL

TavMemTableData& CTavMemDbms::CreateTable(const char* name, const char* catalog,
                                         const char* schema) {
  // A table with the same three names is replaced and destroyed, so references to it and handles
  // opened on it must no longer be used. References to other tables stay good, because the vector
  // holds pointers.
  const CTavIdent n(name), c(catalog), s(schema);
  auto found = std::find_if(mTables.begin(), mTables.end(), [&](const auto& t) {
    return t->Name() == n && t->Catalog() == c && t->Schema() == s;
  });
  if (found != mTables.end()) mTables.erase(found);
  mTables.push_back(std::make_unique<TavMemTableData>(c, s, n));
  return *mTables.back();
}

TavMemTableData* CTavMemDbms::FindTable(const CTavIdent& name, const CTavIdent& catalog,
                                        const CTavIdent& schema) const {
  // All three names must match and no default is filled in: a table created under schema S is not
  // found with an empty schema.
  for (const auto& t : mTables)
    if (t->Name() == name && t->Catalog() == catalog && t->Schema() == schema) return t.get();
  return nullptr;
}

TavMemTableData* CTavMemDbms::FindTable(const char* name, const char* catalog,
                                        const char* schema) const {
  return FindTable(CTavIdent(name), CTavIdent(catalog), CTavIdent(schema));
}

// --- CTavMemModule ------------------------------------------------------------------

int CTavMemModule::GetIdent(CTavUcStr* ident) {
  if (!ident) return TavRaise(kTavErrNullArgument);
  *ident = "TAV-MEM test driver";
  return 1;
}

int CTavMemModule::Connect(CTavDbms** connection, const CTavUcStr* environment,
                           const CTavUcStr* user, const CTavUcStr* password) {
  (void)environment;
  (void)user;
  (void)password;
  // Every call makes a new connection without tables, whatever environment and user are given, so
  // tests do not share data through the driver.
  if (!connection) return TavRaise(kTavErrNullArgument);
  *connection = new CTavMemDbms();
  return 1;
}

// --- TavMemFixture ------------------------------------------------------------------

TavMemFixture::TavMemFixture() {
  // The diagnostics area goes into the thread's slot before the first driver call, so that
  // conditions raised during the setup already land in it. The previous one is kept for the
  // destructor.
  mDiagnostics.Create(20);
  mPreviousDiagnostics = TavGetThreadSlot(1);
  TavSetThreadSlot(1, &mDiagnostics);
  mModule = std::make_unique<CTavMemModule>();
  const CTavUcStr environment("MEMENV");
  const CTavUcStr user("TESTER");
  const CTavUcStr password("");
  CTavDbms* dbms = nullptr;
  mModule->Connect(&dbms, &environment, &user, &password);
  // The cast holds because CTavMemModule::Connect creates a CTavMemDbms.
  mDbms = static_cast<CTavMemDbms*>(dbms);
  mSession = new CTavSession();
  mDbms->SetSession(mSession);  // the connection owns the session
  mSession->Attach(mDbms, environment, user, password);
  // The statement needs the session, and the context needs both, which fixes the order of these
  // last steps.
  mStatement = std::make_unique<CTavExecStmt>(mSession);
  mContext = CTavExecContext(mSession, mStatement.get(), nullptr);
}

TavMemFixture::~TavMemFixture() {
  // Row sources release their tables through the session: statement first.
  mStatement.reset();
  CTavDbms* dbms = mDbms;
  mDbms = nullptr;
  mSession = nullptr;
  if (dbms) {
    // The handler turns a condition raised while disconnecting into a plain 0, so that it does not
    // leave the destructor.
    TavTry(
        [&] { return mModule->Disconnect(&dbms); },
        [](TavConditionCode) { return 0; });
  }
  // Restored last, since disconnecting may still raise conditions that need this fixture's area.
  TavSetThreadSlot(1, mPreviousDiagnostics);
}

CTavNodeTableName TavMemFixture::TableName(const char* name, const char* catalog,
                                           const char* schema) {
  CTavNodeTableName table;
  auto* qualified = new CTavNodeQualifiedName();
  qualified->SetCatalog(CTavIdent(catalog));
  qualified->SetSchema(CTavIdent(schema));
  qualified->SetName(CTavIdent(name));
  table.SetQualifiedName(qualified);
  return table;
}

// Does for one table what a test needs before it can evaluate against it: names the source, opens
// the table through the session and attaches its columns. The table must already exist in the
// connection. The result is what Add returns for the source.
int32_t TavMemFixture::AddTableSource(const char* name, const char* correlation) {
  auto source = std::make_unique<CTavRowSrcTable>();
  source->SetTableName(TableName(name));
  // Without a correlation name the source keeps just its table name.
  if (correlation) {
    CTavIdent ident;
    ident.Set(1, CTavUcStr(), CTavUcStr(correlation));
    source->SetCorrelationName(ident);
  }
  source->SetSession(mSession);
  CTavDbmsTable* table = mSession->OpenTable(&source->TableName());
  source->SetTable(table);
  CTavColDscList* columns = nullptr;
  table->GetColumns(&columns);
  source->SetColumns(columns);
  // The statement's source list takes over the source here, which is why the destructor resets the
  // statement before it disconnects.
  return mStatement->WorkingSources().Add(source.release());
}
