// Tests of the FoxPro data cursor over in-process tables: predicate merging,
// weights and order, the choice of an index range, the reading granularity,
// the edge cases of opening and fetching, indexed against sequential results
// and a test-side evaluation, changes through the cursor, and TestRestriction.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/fox/cdx.h"
#include "drivers/fox/cdxset.h"
#include "drivers/fox/connection.h"
#include "drivers/fox/cursor.h"
#include "drivers/fox/diag.h"
#include "drivers/fox/indexexpr.h"
#include "drivers/fox/keyplan.h"
#include "drivers/fox/layout.h"
#include "drivers/fox/predicate.h"
#include "drivers/fox/table.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/codes.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/double.h"
#include "tests/fox/cdxcheck.h"
#include "tests/fox/dbfimage.h"
#include "tests/fox/foxtest.h"
#include "tests/fox/schemadir.h"

namespace {

namespace fs = std::filesystem;
using foxtest::FieldSpec;
using foxtest::Raised;
using foxtest::ReadAll;

// Columns of the test tables: CODE C(4), NAME C(10), QTY N(6,0), PRICE
// N(8,2), WHEN D, FLAG L. Record length 1 + 4 + 10 + 6 + 8 + 8 + 1 = 38.
enum Column : int32_t { CODE = 0, NAME = 1, QTY = 2, PRICE = 3, WHEN = 4, FLAG = 5 };
constexpr int32_t kColumns = 6;
constexpr int32_t kRecordLength = 38;
// The plain header is a 32-byte file part, one 32-byte descriptor per column and one closing byte:
// 32 + 192 + 1 = 225. Record r (from 0) therefore starts at byte 225 + 38 * r. The tests that
// patch or read the table file directly rely on this, so a change of columns must keep kColumns
// and kRecordLength in step.
constexpr int32_t kHeaderLength = 32 + 32 * kColumns + 1;
const std::vector<FieldSpec> kFields = {{"CODE", 'C', 4, 0}, {"NAME", 'C', 10, 0}, {"QTY", 'N', 6, 0},
                                     {"PRICE", 'N', 8, 2}, {"WHEN", 'D', 8, 0},  {"FLAG", 'L', 1, 0}};

// One record as field texts: character fields left-aligned, numbers right-
// aligned, dates YYYYMMDD; an empty text is a blank field.
struct Row {
  std::string code, name, qty, price, when, flag;
  // Written as '*' in the record's first byte. Passes does not look at it; Expected leaves such
  // rows out before it tests the conditions.
  bool deleted = false;
};

// Cuts the text to the field's width first, so the padding length cannot go below zero, then pads
// on the side the type needs: "12" in 6 places becomes four blanks and "12" for a number, "Bob" in
// 10 becomes "Bob" and seven blanks. A text that is too long loses its tail without a message.
std::string Field(const std::string& text, int length, bool right) {
  std::string s = text.substr(0, size_t(length));
  std::string pad(size_t(length) - s.size(), ' ');
  return right ? pad + s : s + pad;
}

// The record bytes, deletion byte first.
std::string Raw(const Row& r) {
  // Widths and order repeat kFields by hand and must add up to kRecordLength. An absent field
  // value comes out as blanks, which is how the tests write NULL.
  return std::string(r.deleted ? "*" : " ") + Field(r.code, 4, false) + Field(r.name, 10, false) +
         Field(r.qty, 6, true) + Field(r.price, 8, true) + Field(r.when, 8, false) + Field(r.flag, 1, false);
}

std::string MakeDbf(const std::vector<Row>& rows, bool structural) {
  std::vector<std::string> raw;
  for (const Row& r : rows) raw.push_back(Raw(r));
  return foxtest::DbfImage({.version = kTavFoxDbfPlain, .year = 124, .month = 1, .day = 1, .structural = structural},
                           kFields, raw);
}

// --- The test-side evaluation. ----------------------------------------------------

std::string RTrim(std::string s, const char* blanks = " ") {
  // A text made wholly of characters in `blanks` gives npos and becomes empty; Passes takes that
  // empty text for NULL.
  const size_t end = s.find_last_not_of(blanks);
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// A condition: column, kind and value (text for C and L, number for N, date
// YYYYMMDD for D); null: a NULL value. charLength sizes a character value
// (0: CHARACTER VARYING).
struct Cond {
  // The builders below initialise the first three members by position, so column, kind and text
  // must stay first and in this order.
  int32_t column;
  int32_t kind;
  std::string text;
  // Read for QTY and PRICE in place of `text`; the other columns ignore it.
  double number = 0;
  bool null = false;
  uint32_t charLength = 0;
};

// `fixed` 0 makes the value a varying one when CondSet::Add builds it; 12, for example, makes it a
// CHARACTER(12), whose text is longer than the NAME column once padded.
Cond C(int32_t column, int32_t kind, const std::string& text, uint32_t fixed = 0) {
  Cond c{column, kind, text};
  c.charLength = fixed;
  return c;
}
Cond N(int32_t column, int32_t kind, double number) {
  Cond c{column, kind, ""};
  c.number = number;
  return c;
}
Cond D(int32_t kind, const std::string& date) { return Cond{WHEN, kind, date}; }
Cond IsNull(int32_t column) { return Cond{column, kTavFoxCondIsNull, ""}; }
// A comparison with a NULL value, not a test for NULL: the kind stays =, <, and so on, and no
// record passes it. IsNull above is the condition that selects blank fields.
Cond NullValue(int32_t column, int32_t kind) {
  Cond c{column, kind, ""};
  c.null = true;
  return c;
}

std::string FieldText(const Row& r, int32_t column) {
  switch (column) {
    case CODE: return r.code;
    case NAME: return r.name;
    case QTY: return r.qty;
    case PRICE: return r.price;
    case WHEN: return r.when;
    default: return r.flag;
  }
}

// Works on the sign of the comparison alone, so numbers, dates and texts share it. A kind outside
// the six, IS NULL included, answers false; Passes therefore deals with IS NULL before it comes
// here.
bool KindPasses(int32_t kind, int c) {  // c = field <=> value
  switch (kind) {
    case kTavFoxCondGreater: return c > 0;
    case kTavFoxCondGreaterEqual: return c >= 0;
    case kTavFoxCondEqual: return c == 0;
    case kTavFoxCondLessEqual: return c <= 0;
    case kTavFoxCondLess: return c < 0;
    case kTavFoxCondNotEqual: return c != 0;
    default: return false;
  }
}

// SQL's rule on one record: a NULL field satisfies only IS NULL; character
// texts compare with their trailing blanks dropped.
bool Passes(const Row& r, const Cond& c) {
  // An evaluation written apart from the driver's own, on the row texts instead of record bytes,
  // so that the cursor's results have something independent to be compared with.
  std::string field = FieldText(r, c.column);
  const bool numeric = c.column == QTY || c.column == PRICE;
  // For numbers the asterisks go as well: "******" becomes empty and so NULL, while "7*" becomes
  // "7". Character, date and logical fields lose blanks alone.
  field = RTrim(field, numeric ? " *" : " ");
  // IS NULL must be decided before the next line, which turns away each blank field whatever the
  // kind.
  if (c.kind == kTavFoxCondIsNull) return field.empty();
  if (field.empty() || c.null) return false;
  int cmp = 0;
  if (numeric) {
    // The field is not empty here and its last character is no blank, so a first non-blank
    // character exists and `start` is a valid position.
    size_t start = field.find_first_not_of(' ');
    double x = 0;
    // Parsing stops at the first character that does not continue the number; if no number starts
    // there, x keeps its 0.
    std::from_chars(field.data() + start, field.data() + field.size(), x);
    cmp = x < c.number ? -1 : (x > c.number ? 1 : 0);
  } else {
    const std::string value = RTrim(c.text);
    // Bytes are compared, so case counts ("bob" sorts after "Carol") and a text that is a prefix
    // of another sorts before it. Dates go the same way: YYYYMMDD texts sort in calendar order.
    const int raw = field.compare(value);
    cmp = raw < 0 ? -1 : (raw > 0 ? 1 : 0);
  }
  return KindPasses(c.kind, cmp);
}

// Gives 0-based record numbers in ascending order, the same form in which Run returns them, so the
// two lists can be compared directly. An empty condition list selects every record that is not
// deleted.
std::vector<int64_t> Expected(const std::vector<Row>& rows, const std::vector<Cond>& conds) {
  std::vector<int64_t> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].deleted) continue;
    bool all = true;
    for (const Cond& c : conds) all = all && Passes(rows[i], c);
    if (all) out.push_back(int64_t(i));
  }
  return out;
}

// --- The fixture. -------------------------------------------------------------------

// What a cursor did: the code raised (0 none), the record numbers delivered
// (sorted), the NAME texts delivered per record, and the cursor's choices.
struct Outcome {
  // When set-up raises, the members below keep their defaults; the -1 values then show that no
  // cursor choice was recorded.
  TavConditionCode code = 0;
  std::vector<int64_t> recnos;
  std::vector<std::string> names;
  uint32_t scanFlags = 0;
  int32_t tagIndex = -1;
  int32_t rangeMode = -1;
  int32_t keyParts = -1;
  // Tells an Open that already knew there was nothing to find (kTavFoxAtEnd) from one that is
  // ready to read (kTavFoxBeforeFirst); the list of records would be empty in the first case and
  // could be in the second.
  int64_t recnoAfterOpen = 0;
};

// A test writes its tables with MakeTable, opens them, then either builds a cursor with CondSet
// and MakeCursor to look at its choices, or lets Run fetch everything and compares the Outcome
// with Expected. Locals are declared in the order table, CondSet, CursorGuard, so that they are
// destroyed the other way round: the cursor closes while its table and the condition values still
// exist.
class FoxCursorTest : public foxtest::SchemaDirTest {
 protected:
  FoxCursorTest() : SchemaDirTest(40, "tavfoxcursor") {}


  // Writes table `file` (lower case) with `rows` and, when `tags` is not
  // empty, a structural index of one tag per key expression ("T0", "T1",
  // ...). The keys are those of `keyRows` when given (a stale index), with
  // `extra` entries appended: (record number 0-based, row of the key).
  void MakeTable(const std::string& file, const std::vector<Row>& rows, const std::vector<const char*>& tags,
                 const std::vector<Row>* keyRows = nullptr,
                 const std::vector<std::pair<uint32_t, Row>>& extra = {}) {
    // The table is written without the structural-index mark; the mark is set at the end of this
    // method, once the tags have been built through a driver table of its own.
    Write(file + ".dbf", MakeDbf(rows, false));
    if (tags.empty()) return;
    // File names are lower case and Open is given the upper-case table name: "choice" is written
    // as choice.dbf and opened as CHOICE.
    std::string upper = file;
    for (char& ch : upper) ch = char(std::toupper(uint8_t(ch)));
    {
      // This scope ends the table object before the header byte is rewritten below, so the tests'
      // own Open starts from the finished files.
      std::unique_ptr<CTavFoxTable> table;
      ASSERT_EQ(Open(table, upper.c_str()), 0u);
      // `owned` frees the clones; `values` is the same set as plain pointers, the form that
      // DecodeRecord and the key plan take. One set serves every row, each decode overwriting the
      // last.
      std::vector<std::unique_ptr<CTavValue>> owned;
      std::vector<CTavValue*> values;
      for (int32_t i = 0; i < kColumns; ++i) {
        owned.emplace_back(table->mTypes[i]->Clone());
        values.push_back(owned.back().get());
      }
      // Keys taken from other rows than the file's make an index that disagrees with its table,
      // for the tests that need a stale key.
      const std::vector<Row>& keys = keyRows ? *keyRows : rows;
      for (size_t t = 0; t < tags.size(); ++t) {
        // The steps have a fixed order: compile the expression, prepare the plan from it, add each
        // row's values, finish, and only then hand the plan's rows to CreateTag.
        CTavFoxIndexExpr expr;
        ASSERT_EQ(Raised([&] { expr.Compile(CTavUcStr(tags[t]), &table->mLayout, 0, table->mCharSet, CTavUcStr("")); }),
                  0u)
            << tags[t];
        CTavFoxKeyPlan plan;
        ASSERT_EQ(plan.Prepare(&expr), 1);
        // The row is turned into record bytes and decoded again by the table, so the keys come
        // from the same decoding the driver applies to a stored record. A failed ASSERT in here
        // leaves this lambda alone; the loops below go on with the next row.
        auto add = [&](uint32_t recno, const Row& r) {
          const std::string raw = Raw(r);
          ASSERT_EQ(table->DecodeRecord(values.data(), reinterpret_cast<const uint8_t*>(raw.data())), 1);
          ASSERT_EQ(plan.Add(recno, values.data()), 1);
        };
        // Record numbers count from 0 here, while the index file holds them from 1: record 2 is
        // found as 3 in the finished file. Deleted rows get their keys too.
        for (size_t r = 0; r < keys.size(); ++r) add(uint32_t(r), keys[r]);
        // The number need not exist in the table; such an entry imitates an index that is ahead of
        // the record count.
        for (const auto& e : extra) add(e.first, e.second);
        ASSERT_EQ(plan.Finish(), 1);
        // Names follow the order of `tags`, so T0 is the tag of the first expression. The position
        // in the table's mTags is not taken from this; the tests ask TagOn for it.
        const std::string tagName = "T" + std::to_string(t);
        int answer = 0;
        ASSERT_EQ(Raised([&] {
                    answer = table->mIndexSet->CreateTag(CTavUcStr(tagName.c_str()), &table->mLayout,
                                                         CTavUcStr(tags[t]), 0, 0, 0, plan.Rows());
                  }),
                  0u)
            << tags[t];
        ASSERT_EQ(answer, 1);
      }
      // Done while the table is still open, as the tags go away with it at the end of this scope.
      for (int32_t i = 0; i < table->mIndexSet->GetTagCount(); ++i)
        ASSERT_EQ(Raised([&] { table->mIndexSet->GetTag(i)->Flush(); }), 0u);
    }
    std::string bytes = ReadAll(Path(file + ".dbf"));
    // Header byte 28 says that a structural index stands beside the table; the comparison test
    // clears the same byte to get a table without one.
    bytes[28] = 1;
    Write(file + ".dbf", bytes);
  }

  // The position in the table's tags of the tag whose first key column is
  // `column` (-1 none).
  static int32_t TagOn(CTavFoxTable* table, int32_t column) {
    // A tag over several columns is found by its first one: CODE+NAME answers to CODE and not to
    // NAME. If several tags start with the column, the first position is returned.
    for (int32_t t = 0; t < table->mTagCount; ++t) {
      int32_t c = -1, length = 0, flag = 0;
      // The count is asked first, so a tag without key columns is passed over before its column 0
      // is requested.
      if (table->mTags[t]->KeyColumnCount() > 0 && table->mTags[t]->KeyColumn(0, &c, &length, &flag) && c == column)
        return t;
    }
    return -1;
  }

  // Owns the values and the list of a set of conditions.
  struct CondSet {
    // The list points at the values kept here, and a cursor reads them again at each Open, so a
    // CondSet must outlive the cursor made from it.
    std::vector<std::unique_ptr<CTavValue>> values;
    CTavColumnCondList list;
    // The value's type follows the column numbers of kFields: a double for QTY and PRICE, a date
    // for WHEN, a character value for the rest. A table with other columns can use this only where
    // its column numbers happen to call for the same type.
    void Add(const Cond& c) {
      CTavValue* v = nullptr;
      if (c.column == QTY || c.column == PRICE) {
        auto* d = new CTavDouble;
        d->SetDouble(c.number);
        v = d;
      } else if (c.column == WHEN) {
        auto* d = new CTavDate;
        // A text that is not 8 characters long, such as the empty one of NullValue, is not parsed,
        // since stoi would throw on it; SetNull below then gives the value its meaning.
        if (c.text.size() == 8)
          d->SetDate(uint16_t(std::stoi(c.text.substr(0, 4))), uint16_t(std::stoi(c.text.substr(4, 2))),
                     uint16_t(std::stoi(c.text.substr(6, 2))));
        v = d;
      } else {
        // Without a given length the value gets 40 characters, more than any column here, so a
        // test can compare with texts longer than the column, such as "DDDDDDDDDDX" against NAME's
        // 10.
        auto* ch = new CTavChar(c.charLength ? c.charLength : 40);
        if (!c.charLength) ch->SetVarying();
        ch->SetString(CTavUcStr(c.text.c_str()));
        v = ch;
      }
      // Set last, so that no setter above can make the value non-NULL again.
      if (c.null) v->SetNull();
      // From here the vector owns the value; the condition added to the list merely points at it.
      values.emplace_back(v);
      CTavColumnCond cond;
      cond.mValue = v;
      cond.mColumn = c.column;
      cond.mOperator = c.kind;
      list.Add(cond);
    }
  };

  // Closes the cursor with its table's CloseCursor.
  struct CursorGuard {
    CTavFoxTable* table = nullptr;
    CTavDbmsCursor* cursor = nullptr;
    // With no cursor, as after a refused set-up, there is nothing to close. Otherwise the table
    // must still be alive here, so the guard has to be declared after it.
    ~CursorGuard() {
      if (cursor) table->CloseCursor(&cursor);
    }
    // The cast is unchecked: it relies on OpenCursor giving a CTavFoxDataCursor, and on a cursor
    // being there for whoever uses the result.
    CTavFoxDataCursor* Data() const { return static_cast<CTavFoxDataCursor*>(cursor); }
  };

  // The code OpenCursor raised; the cursor is in guard.
  static TavConditionCode MakeCursor(CTavFoxTable* table, CondSet& conds, CursorGuard& guard, int32_t forUpdate = 0) {
    // Set-up alone, without Open: merging, weights, the tag, the range mode and the reading
    // granularity are settled here, and several tests look at them before a record is fetched.
    // Answers 0 when nothing was raised.
    guard.table = table;
    return Raised([&] { table->OpenCursor(&guard.cursor, forUpdate, &conds.list); });
  }

  // Runs a cursor with `conds` over `table`, every column bound, to its end.
  Outcome Run(CTavFoxTable* table, const std::vector<Cond>& conds, int32_t forUpdate = 0) {
    // Makes a cursor of its own, so a test may call it while another cursor over the same table is
    // still open.
    Outcome out;
    CondSet set;
    for (const Cond& c : conds) set.Add(c);
    CursorGuard guard;
    out.code = MakeCursor(table, set, guard, forUpdate);
    if (out.code != 0) return out;
    CTavFoxDataCursor* cursor = guard.Data();
    std::vector<std::unique_ptr<CTavValue>> bound;
    // Clones of the table's own column types take the decoded fields; binding every column makes
    // each fetch decode the whole record.
    for (int32_t i = 0; i < kColumns; ++i) {
      bound.emplace_back(table->mTypes[i]->Clone());
      cursor->BindColumn(i, bound.back().get());
    }
    out.code = Raised([&] {
      cursor->Open();
      // Must be read before the first Fetch moves the record number.
      out.recnoAfterOpen = cursor->mRecno;
      out.scanFlags = cursor->mScanFlags;
      out.tagIndex = cursor->mTagIndex;
      out.rangeMode = cursor->mRangeMode;
      out.keyParts = cursor->mKeyParts;
      // The cap ends a scan that would go round for ever; the test then fails on its record list
      // instead of hanging.
      for (int guardCount = 0; guardCount < 100000 && cursor->Fetch() == 1; ++guardCount) {
        out.recnos.push_back(cursor->mRecno);
        const CTavValue* name = bound[NAME].get();
        // NULL gets a text of its own, because an empty name and a missing one would otherwise
        // look alike.
        out.names.push_back(name->IsNull() ? std::string("<null>")
                                           : foxtest::Narrow(static_cast<const CTavChar*>(name)->Text()));
      }
    });
    // An index scan delivers in key order and a sequential one in record order. Sorting positions
    // instead of the numbers keeps each name with its record: numbers {5, 0} give the order {1,
    // 0}, which is then applied to both lists. A record delivered twice stays twice and so shows
    // up as a difference.
    std::vector<size_t> order(out.recnos.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return out.recnos[a] < out.recnos[b]; });
    Outcome sorted = out;
    for (size_t i = 0; i < order.size(); ++i) {
      sorted.recnos[i] = out.recnos[order[i]];
      sorted.names[i] = out.names[order[i]];
    }
    return sorted;
  }

  // Finds `text` anywhere inside a message. Messages pile up in the area over a test, so a caller
  // that wants those of one step clears the area before it.
  bool PostedText(const char* text) {
    for (int32_t i = 0; i < mArea.Count(); ++i) {
      const CTavUcStr* m = mArea.Message(i);
      if (m && foxtest::Narrow(*m).find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// A few records for the unit tests.
std::vector<Row> SmallRows() {
  // Tests name these records by number and count on their values, so a change here reaches many
  // expectations. Worth knowing: Bob stands twice (0 and 5) under different codes, record 4 has no
  // name and no price, record 3 has no date and no flag, and the quantities are 3, 7, 9, 12, 6, 5.
  return {
      {"A", "Bob", "3", "1.50", "20240105", "T"},     // 0
      {"A", "Carol", "7", "12.00", "20240110", "F"},  // 1
      {"B", "Dave", "9", "3.25", "20240120", "T"},    // 2
      {"B", "Eve", "12", "7.00", "", ""},             // 3
      {"C", "", "6", "", "20231231", "T"},            // 4
      {"C", "Bob", "5", "2.00", "20240105", "F"},     // 5
  };
}

// --- 1. Set-up: merging, weights, order. ------------------------------------------

struct PredicateShape {
  // What one predicate of the cursor should hold. `cond` and `cond2` are positions in the
  // condition list; `kind2` is 0 for a predicate with a single bound, and `cond2` is then not
  // compared.
  int32_t column;
  int32_t kind;
  int32_t cond;
  int32_t kind2;
  int32_t cond2;
  int32_t weight;
};

struct SetupCase {
  const char* label;
  std::vector<Cond> conds;
  std::vector<PredicateShape> predicates;  // in the cursor's order
};

// The table has no tags, so no weight is set to 0 by an index choice and the plain weights can be
// seen.
TEST_F(FoxCursorTest, SetupMergesBoundsWeighsAndOrdersPredicates) {
  MakeTable("plain", SmallRows(), {});
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "PLAIN"), 0u);
  using K = PredicateShape;
  // The expected weights are a base by type plus a share by kind. The base is 1 for numbers, 6 for
  // dates and 11 for character and logical columns; = adds 4, IS NULL 3, each range bound 1 and <>
  // nothing. So a date equality weighs 6 + 4 = 10, a character one 11 + 4 = 15, and a merged
  // numeric range 1 + 1 + 1 = 3. Kinds 65 to 70 are >, >=, =, <=, < and <>; 99 is IS NULL.
  const SetupCase cases[] = {
      {"lower then upper merge into one", {N(QTY, 65, 5), N(QTY, 69, 10)}, {K{QTY, 65, 0, 69, 1, 3}}},
      {"upper then lower merge: the lower becomes the first bound",
       {N(QTY, 69, 10), N(QTY, 65, 5)},
       {K{QTY, 65, 1, 69, 0, 3}}},
      {">= with <= merge", {N(QTY, 66, 5), N(QTY, 68, 10)}, {K{QTY, 66, 0, 68, 1, 3}}},
      {"<= then >= merge", {N(QTY, 68, 10), N(QTY, 66, 5)}, {K{QTY, 66, 1, 68, 0, 3}}},
      {"two lower bounds stay apart", {N(QTY, 65, 5), N(QTY, 66, 6)}, {K{QTY, 65, 0, 0, 0, 2}, K{QTY, 66, 1, 0, 0, 2}}},
      {"a third bound makes its own predicate",
       {N(QTY, 65, 1), N(QTY, 69, 9), N(QTY, 69, 5)},
       {K{QTY, 65, 0, 69, 1, 3}, K{QTY, 69, 2, 0, 0, 2}}},
      {"equality does not merge with a bound", {N(QTY, 67, 5), N(QTY, 69, 10)},
       {K{QTY, 67, 0, 0, 0, 5}, K{QTY, 69, 1, 0, 0, 2}}},
      {"bounds on different columns stay apart", {N(QTY, 65, 5), N(PRICE, 69, 10)},
       {K{QTY, 65, 0, 0, 0, 2}, K{PRICE, 69, 1, 0, 0, 2}}},
      {"character range merges (weight 11 + 1 + 1)", {C(NAME, 66, "B"), C(NAME, 69, "D")},
       {K{NAME, 66, 0, 69, 1, 13}}},
      {"date range merges (weight 6 + 1 + 1)", {D(69, "20240115"), D(65, "20240101")}, {K{WHEN, 65, 1, 69, 0, 8}}},
      {"weights by type and kind, highest first",
       {N(QTY, 65, 1), D(67, "20240105"), C(NAME, 70, "x"), N(PRICE, 67, 2), IsNull(CODE), C(NAME, 67, "Bob"),
        D(65, "20240101"), N(QTY, 70, 4), IsNull(QTY), C(FLAG, 67, "T"), N(PRICE, 65, 1)},
       // (listed in condition order; the expected order is sorted below)
       {K{QTY, 65, 0, 0, 0, 2}, K{WHEN, 67, 1, 0, 0, 10}, K{NAME, 70, 2, 0, 0, 11}, K{PRICE, 67, 3, 0, 0, 5},
        K{CODE, 99, 4, 0, 0, 14}, K{NAME, 67, 5, 0, 0, 15}, K{WHEN, 65, 6, 0, 0, 7}, K{QTY, 70, 7, 0, 0, 1},
        K{QTY, 99, 8, 0, 0, 4}, K{FLAG, 67, 9, 0, 0, 15}, K{PRICE, 65, 10, 0, 0, 2}}},
  };
  for (const SetupCase& c : cases) {
    SCOPED_TRACE(c.label);
    CondSet set;
    for (const Cond& cond : c.conds) set.Add(cond);
    CursorGuard guard;
    ASSERT_EQ(MakeCursor(table.get(), set, guard), 0u);
    CTavFoxDataCursor* cursor = guard.Data();
    EXPECT_EQ(cursor->mScanFlags & kTavFoxScanIndex, 0u);
    // Expected order: by weight, highest first, equal weights in list order.
    std::vector<PredicateShape> expected = c.predicates;
    // The sort has to be stable: the two lower bounds on QTY both weigh 2 and must keep the order
    // of their conditions.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const PredicateShape& a, const PredicateShape& b) { return a.weight > b.weight; });
    ASSERT_EQ(cursor->PredicateCount(), int32_t(expected.size()));
    for (int32_t i = 0; i < cursor->PredicateCount(); ++i) {
      SCOPED_TRACE(i);
      const CTavFoxPredicate* p = cursor->Predicate(i);
      EXPECT_EQ(p->mColumn, expected[size_t(i)].column);
      EXPECT_EQ(p->mKind, expected[size_t(i)].kind);
      EXPECT_EQ(p->mCond, expected[size_t(i)].cond);
      EXPECT_EQ(p->mKind2, expected[size_t(i)].kind2);
      // Without a second bound the second condition position has no meaning and is left out of the
      // comparison.
      if (expected[size_t(i)].kind2 != 0) {
        EXPECT_EQ(p->mCond2, expected[size_t(i)].cond2);
      }
      EXPECT_EQ(p->mWeight, expected[size_t(i)].weight);
      // The predicate carries its field's place in the record, so it must agree with the layout of
      // the column it names.
      EXPECT_EQ(p->mOffset, table->mLayout.ColumnOffset(p->mColumn));
      EXPECT_EQ(p->mLength, table->mLayout.ColumnLength(p->mColumn));
    }
  }
}


TEST_F(FoxCursorTest, MemoColumnInConditionIsRefused) {
  // NAME C(10), NOTE M, PICTURE G: version 0xF5 with its memo file.
  Write("memo.dbf", foxtest::DbfImage({.version = kTavFoxDbfMemo},
                                      {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}, {"PICTURE", 'G', 10, 0}}, {}));
  Write("memo.fpt", foxtest::EmptyFpt());
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MEMO"), 0u);
  struct Refused {
    int32_t column;
    int32_t kind;
  };
  // Both special column types are tried with a comparison and with IS NULL, since a test for NULL
  // is refused like the rest.
  for (const Refused r : {Refused{1, kTavFoxCondEqual}, Refused{1, kTavFoxCondIsNull}, Refused{2, kTavFoxCondIsNull},
                          Refused{2, kTavFoxCondNotEqual}}) {
    SCOPED_TRACE(r.column == 1 ? "memo" : "general");
    SCOPED_TRACE(r.kind);
    // Empties the area so that the message found below was posted by this round and not by the one
    // before.
    mArea.Clear();
    CondSet set;
    // A usable condition goes first, so the refusal has to come from looking at the later ones
    // too.
    set.Add(C(0, kTavFoxCondEqual, "x"));  // NAME of this table
    // Built by hand because CondSet::Add goes by the column numbers of kFields, where 2 is QTY and
    // would get a double.
    CTavChar* note = new CTavChar(40);
    note->SetString(CTavUcStr("text"));
    set.values.emplace_back(note);
    CTavColumnCond cond;
    cond.mValue = note;
    cond.mColumn = r.column;
    cond.mOperator = r.kind;
    set.list.Add(cond);
    CursorGuard guard;
    EXPECT_EQ(MakeCursor(table.get(), set, guard), kTavDriverDiag);
    // After a refusal the caller has no cursor to close, and the table's own cursor list, checked
    // below, keeps no half-made one either.
    EXPECT_EQ(guard.cursor, nullptr);
    EXPECT_TRUE(PostedText("Memo or Generic column can not be used in search condition"));
    EXPECT_EQ(table->mCursors, nullptr);
  }
  // Without the memo column the same table gives a cursor.
  CondSet set;
  set.Add(C(0, kTavFoxCondEqual, "x"));
  CursorGuard guard;
  mArea.Clear();
  EXPECT_EQ(MakeCursor(table.get(), set, guard), 0u);
  EXPECT_NE(guard.cursor, nullptr);
  // Any message still in the area after a good set-up is reported with its text as a failure.
  for (int32_t i = 0; i < mArea.Count(); ++i) ADD_FAILURE() << foxtest::Narrow(mArea.Message(i));
}

// --- 2. Index choice. -------------------------------------------------------------------

// The tags of the "choice" table; "pair" has CODE+NAME alone.
const std::vector<const char*> kChoiceTags = {"NAME", "QTY", "STR(PRICE,8,2)", "DTOS(WHEN)"};

// One set of conditions with the choice expected of the cursor. A `mode` of 0 stands for equality
// or IS NULL; the closed ranges are 1 for (>, <), 2 for (>, <=), 3 for (>=, <) and 4 for (>=, <=).
struct ChoiceCase {
  const char* label;
  bool pair;                  // on the "pair" table
  std::vector<Cond> conds;
  // With -1 the test checks for a sequential scan, and `mode`, `keyParts` and `enforced` are not
  // looked at.
  int32_t tagColumn;          // first key column of the chosen tag; -1 sequential
  int32_t mode;
  int32_t keyParts;
  // Matched against the predicate's mCond. For a merged range that is the lower bound's position,
  // so the case with <= listed before >= expects 1 and not 0.
  std::vector<int32_t> enforced;  // conditions whose predicate the index enforces (weight 0)
};

// The rules the cases pin down: a tag serves when its first key column has an equality, an IS NULL
// or a range closed on both sides; one-sided bounds and <> scan. Further key columns join in while
// each one before them is bound by equality or IS NULL. The STR(PRICE,8,2) tag serves an equality
// but not a range.
TEST_F(FoxCursorTest, IndexChoiceFollowsFirstKeyColumnAndKinds) {
  MakeTable("choice", SmallRows(), kChoiceTags);
  MakeTable("pair", SmallRows(), {"CODE+NAME"});
  MakeTable("trio", SmallRows(), {"CODE+NAME+DTOS(WHEN)"});
  std::unique_ptr<CTavFoxTable> choice, pair, trio;
  ASSERT_EQ(Open(choice, "CHOICE"), 0u);
  ASSERT_EQ(Open(pair, "PAIR"), 0u);
  ASSERT_EQ(Open(trio, "TRIO"), 0u);
  // Guards the cases below: were a tag not picked up at open, a sequential choice would look like
  // a decision of the cursor.
  ASSERT_EQ(choice->mTagCount, 4);
  ASSERT_EQ(pair->mTagCount, 1);
  ASSERT_EQ(trio->mTagCount, 1);
  const ChoiceCase cases[] = {
      {"equality on the first key column", false, {C(NAME, 67, "Bob")}, NAME, 0, 1, {0}},
      {"IS NULL on the first key column", false, {IsNull(NAME)}, NAME, 0, 1, {0}},
      {"(>, <) closed range", false, {C(NAME, 65, "B"), C(NAME, 69, "D")}, NAME, 1, 1, {0}},
      {"(>, <=) closed range", false, {C(NAME, 65, "B"), C(NAME, 68, "D")}, NAME, 2, 1, {0}},
      {"(>=, <) closed range", false, {C(NAME, 66, "B"), C(NAME, 69, "D")}, NAME, 3, 1, {0}},
      {"(<=, >=) in that order is mode 4", false, {C(NAME, 68, "D"), C(NAME, 66, "B")}, NAME, 4, 1, {1}},
      {"numeric (>, <)", false, {N(QTY, 65, 5), N(QTY, 69, 10)}, QTY, 1, 1, {0}},
      {"date (>=, <)", false, {D(66, "20240101"), D(69, "20240115")}, WHEN, 3, 1, {0}},
      {"date equality", false, {D(67, "20240105")}, WHEN, 0, 1, {0}},
      {"one-sided lower bound scans", false, {N(QTY, 65, 5)}, -1, 0, 0, {}},
      {"one-sided upper bound scans", false, {N(QTY, 69, 9)}, -1, 0, 0, {}},
      {"<> scans", false, {N(QTY, 70, 5)}, -1, 0, 0, {}},
      {"two lower bounds scan", false, {N(QTY, 65, 5), N(QTY, 66, 6)}, -1, 0, 0, {}},
      {"closed range without the order flag scans", false, {N(PRICE, 66, 1), N(PRICE, 68, 5)}, -1, 0, 0, {}},
      {"equality without the order flag uses the tag", false, {N(PRICE, 67, 2)}, PRICE, 0, 1, {0}},
      {"the index predicate comes last", false, {C(NAME, 67, "Bob"), N(QTY, 65, 1)}, NAME, 0, 1, {0}},
      {"both key columns bound by equality", true, {C(CODE, 67, "A"), C(NAME, 67, "Bob")}, CODE, 0, 2, {0, 1}},
      {"second key column IS NULL", true, {C(CODE, 67, "C"), IsNull(NAME)}, CODE, 0, 2, {0, 1}},
      {"only the first equality on the second column", true,
       {C(CODE, 67, "A"), C(NAME, 67, "Bob"), C(NAME, 67, "Carol")}, CODE, 0, 2, {0, 1}},
      {"a range on the second key column is tested, not keyed", true, {C(CODE, 67, "A"), C(NAME, 65, "B")},
       CODE, 0, 1, {0}},
      {"conditions only on a later key column scan", true, {C(NAME, 67, "Bob")}, -1, 0, 0, {}},
      {"closed range on the first of two key columns", true, {C(CODE, 66, "A"), C(CODE, 68, "B")}, CODE, 4, 1,
       {0}},
  };
  // CODE+NAME+DTOS(WHEN): a key column is taken only while the columns
  // before it are bound too.
  const ChoiceCase trioCases[] = {
      {"all three key columns bound", false, {C(CODE, 67, "A"), C(NAME, 67, "Bob"), D(67, "20240105")}, CODE, 0,
       3, {0, 1, 2}},
      {"the middle key column unbound: the third is tested, not keyed", false,
       {C(CODE, 67, "A"), D(67, "20240105")}, CODE, 0, 1, {0}},
  };
  // Pairs each case with its table so that one loop serves both lists. The three-column cases go
  // to "trio" whatever their `pair` says.
  std::vector<std::pair<const ChoiceCase*, CTavFoxTable*>> all;
  for (const ChoiceCase& c : cases) all.emplace_back(&c, c.pair ? pair.get() : choice.get());
  for (const ChoiceCase& c : trioCases) all.emplace_back(&c, trio.get());
  for (const auto& [one, table] : all) {
    const ChoiceCase& c = *one;
    SCOPED_TRACE(c.label);
    CondSet set;
    for (const Cond& cond : c.conds) set.Add(cond);
    CursorGuard guard;
    ASSERT_EQ(MakeCursor(table, set, guard), 0u);
    CTavFoxDataCursor* cursor = guard.Data();
    if (c.tagColumn < 0) {
      EXPECT_EQ(cursor->mScanFlags & kTavFoxScanIndex, 0u);
      // In a sequential scan no predicate is taken over by an index, so none may have the weight
      // 0.
      for (int32_t i = 0; i < cursor->PredicateCount(); ++i) EXPECT_NE(cursor->Predicate(i)->mWeight, 0) << i;
    } else {
      EXPECT_NE(cursor->mScanFlags & kTavFoxScanIndex, 0u);
      EXPECT_EQ(cursor->mTagIndex, TagOn(table, c.tagColumn));
      EXPECT_EQ(cursor->mRangeMode, c.mode);
      EXPECT_EQ(cursor->mKeyParts, c.keyParts);
      // Weight 0 marks a predicate the index range takes care of. As the predicates stand highest
      // weight first, the records read are tested on the others before it.
      bool zeroSeen = false;
      for (int32_t i = 0; i < cursor->PredicateCount(); ++i) {
        const CTavFoxPredicate* p = cursor->Predicate(i);
        const bool enforced = std::find(c.enforced.begin(), c.enforced.end(), p->mCond) != c.enforced.end();
        EXPECT_EQ(p->mWeight == 0, enforced) << "predicate of condition " << p->mCond;
        if (p->mWeight == 0) {
          zeroSeen = true;
        } else {
          EXPECT_FALSE(zeroSeen) << "a weighted predicate after an enforced one";
        }
      }
    }
    // Whatever the choice, the rows are those the conditions select.
    Outcome o = Run(table, c.conds);
    // Runs a second cursor while the one above is still open on the same table.
    ASSERT_EQ(o.code, 0u);
    EXPECT_EQ(o.recnos, Expected(SmallRows(), c.conds));
  }
}

// The position of a tag in the table is not assumed: the test asks for the positions of the NAME
// and QTY tags and calls them earlier and later from that, so it holds in either order.
TEST_F(FoxCursorTest, FirstTagWinsAmongEqualsAndEqualityWinsOverEarlierRange) {
  MakeTable("choice", SmallRows(), kChoiceTags);
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "CHOICE"), 0u);
  const int32_t name = TagOn(table.get(), NAME), qty = TagOn(table.get(), QTY);
  ASSERT_GE(name, 0);
  ASSERT_GE(qty, 0);
  const int32_t earlier = name < qty ? NAME : QTY;
  const int32_t later = name < qty ? QTY : NAME;
  // Both bounds include their ends, which is why the range cases expect mode 4.
  auto range = [](int32_t column) {
    return column == NAME ? std::vector<Cond>{C(NAME, 66, "A"), C(NAME, 68, "Z")}
                          : std::vector<Cond>{N(QTY, 66, 0), N(QTY, 68, 100)};
  };
  auto equal = [](int32_t column) { return column == NAME ? C(NAME, 67, "Bob") : N(QTY, 67, 5); };
  struct Case {
    const char* label;
    std::vector<Cond> conds;
    int32_t tagColumn;
    int32_t mode;
  };
  std::vector<Cond> rangeThenEqual = range(earlier);
  rangeThenEqual.push_back(equal(later));
  std::vector<Cond> equalThenRange = {equal(later)};
  for (const Cond& c : range(earlier)) equalThenRange.push_back(c);
  // The later tag's condition is listed first, here and in bothRanges, so that the earlier tag can
  // win by its position alone and not by the order of the conditions.
  std::vector<Cond> bothEqual = {equal(later), equal(earlier)};
  std::vector<Cond> bothRanges = range(later);
  for (const Cond& c : range(earlier)) bothRanges.push_back(c);
  const Case cases[] = {
      {"equality wins over a closed range on an earlier tag", rangeThenEqual, later, 0},
      {"likewise with the equality listed first", equalThenRange, later, 0},
      {"among equalities the first tag wins", bothEqual, earlier, 0},
      {"among closed ranges the first tag wins", bothRanges, earlier, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CondSet set;
    for (const Cond& cond : c.conds) set.Add(cond);
    CursorGuard guard;
    ASSERT_EQ(MakeCursor(table.get(), set, guard), 0u);
    CTavFoxDataCursor* cursor = guard.Data();
    EXPECT_NE(cursor->mScanFlags & kTavFoxScanIndex, 0u);
    EXPECT_EQ(cursor->mTagIndex, TagOn(table.get(), c.tagColumn));
    EXPECT_EQ(cursor->mRangeMode, c.mode);
    // A closed range counts once, its two bounds being one predicate. Exactly one predicate may be
    // taken over, and it must be on the chosen tag's column; the conditions on the other column
    // are still tested.
    int32_t zero = 0;
    for (int32_t i = 0; i < cursor->PredicateCount(); ++i)
      if (cursor->Predicate(i)->mWeight == 0) {
        ++zero;
        EXPECT_EQ(cursor->Predicate(i)->mColumn, c.tagColumn);
      }
    EXPECT_EQ(zero, 1);
    Outcome o = Run(table.get(), c.conds);
    ASSERT_EQ(o.code, 0u);
    EXPECT_EQ(o.recnos, Expected(SmallRows(), c.conds));
  }
}

TEST_F(FoxCursorTest, LongUpperCharacterBoundTakesTheUpperEndInclusively) {
  // A 10-character name equals the first 10 characters of the upper bound:
  // the bound's key is cut to the column, so only an inclusive upper end
  // reaches the record, which the predicate then accepts.
  std::vector<Row> rows = SmallRows();
  // This name is the first 10 characters of the bound "DDDDDDDDDDX" and so sorts below it. The
  // next row differs in its tenth character, 'Z' above 'D', and sorts above the bound, so an
  // inclusive upper end must not let it in.
  rows.push_back({"D", "DDDDDDDDDD", "1", "1.00", "20240101", "T"});  // 6
  rows.push_back({"D", "DDDDDDDDDZ", "1", "1.00", "20240101", "T"});  // 7
  MakeTable("choice", rows, kChoiceTags);
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "CHOICE"), 0u);
  struct Case {
    const char* label;
    std::vector<Cond> conds;
    int32_t mode;  // as chosen at set-up
    std::vector<int64_t> recnos;
  };
  // ("Dave" sorts after "DDDDDDDDDDX": 'a' is above 'D'.)
  const Case cases[] = {
      {"(>, <) with a long upper bound", {C(NAME, 65, "Carol"), C(NAME, 69, "DDDDDDDDDDX")}, 1, {6}},
      {"(>=, <) with a long upper bound", {C(NAME, 66, "Carol"), C(NAME, 69, "DDDDDDDDDDX")}, 3, {1, 6}},
      {"(>, <=) with a long upper bound", {C(NAME, 65, "Carol"), C(NAME, 68, "DDDDDDDDDDX")}, 2, {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Outcome o = Run(table.get(), c.conds);
    ASSERT_EQ(o.code, 0u);
    EXPECT_NE(o.scanFlags & kTavFoxScanIndex, 0u);
    // Read after Open, and still the mode chosen from the conditions: the inclusive upper end does
    // not show in mRangeMode.
    EXPECT_EQ(o.rangeMode, c.mode);
    EXPECT_EQ(o.recnos, c.recnos);
    EXPECT_EQ(o.recnos, Expected(rows, c.conds));
  }
}

// --- 3. Reading granularity. -------------------------------------------------------------

// A numeric predicate's parse of a passing record serves its decode: the
// values are those a cursor without the predicate decodes, NULL and the
// texts no number starts included.
TEST_F(FoxCursorTest, NumericFieldsDecodeAlikeWithAndWithoutAPredicateOnThem) {
  // The texts cover leading blanks, no number at all, a blank field, asterisks, an exponent, a
  // fraction, a number followed by an asterisk, a negative zero and a sign with text after the
  // number. Their positions are the record numbers used below.
  const std::vector<std::string> qty = {"12", "  -3", "abc", "", "******", "1e2", "0.5", "7*", "-0", "+4 x"};
  std::vector<Row> rows;
  for (size_t i = 0; i < qty.size(); ++i)
    rows.push_back(Row{"C" + std::to_string(i), "N" + std::to_string(i), qty[i], "1.25", "", ""});
  MakeTable("parsed", rows, {});
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "PARSED"), 0u);
  // QTY and PRICE of every row the cursor gives, as "recno:qty:price" with
  // NULL as "-".
  auto decoded = [&](const std::vector<Cond>& conds) {
    // A cursor of its own for each call, so the runs with and without predicates share nothing but
    // the table.
    std::vector<std::string> out;
    CondSet set;
    for (const Cond& c : conds) set.Add(c);
    CursorGuard guard;
    EXPECT_EQ(MakeCursor(table.get(), set, guard), 0u);
    if (!guard.cursor) return out;
    CTavFoxDataCursor* cursor = guard.Data();
    std::vector<std::unique_ptr<CTavValue>> bound;
    for (int32_t i = 0; i < kColumns; ++i) {
      bound.emplace_back(table->mTypes[i]->Clone());
      cursor->BindColumn(i, bound.back().get());
    }
    auto text = [&](int32_t column) {
      double d = 0;
      // A value that is NULL or gives no double is written "-"; others take to_string's six
      // decimals, so 1.25 reads "1.250000".
      if (bound[size_t(column)]->IsNull() || bound[size_t(column)]->GetDouble(&d) != 1) return std::string("-");
      return std::to_string(d);
    };
    EXPECT_EQ(Raised([&] {
                cursor->Open();
                while (cursor->Fetch() == 1)
                  out.push_back(std::to_string(cursor->mRecno) + ":" + text(QTY) + ":" + text(PRICE));
              }),
              0u);
    return out;
  };
  const std::vector<std::string> plain = decoded({});
  ASSERT_EQ(plain.size(), qty.size());
  EXPECT_EQ(plain[2], "2:-:1.250000") << "no number: NULL";
  EXPECT_EQ(plain[5], "5:100.000000:1.250000");
  // Blank and all-asterisk fields fail the comparison; every other row passes.
  std::vector<std::string> passing;
  // A starts-with test on the record number and its colon. Record 2 ("abc") stays in: it decodes
  // as NULL yet passes the <> comparison, unlike the blank field and the asterisks.
  for (const std::string& row : plain)
    if (row.rfind("3:", 0) != 0 && row.rfind("4:", 0) != 0) passing.push_back(row);
  // No row holds 99999, so <> lets through each field that can be compared. The second run adds a
  // predicate on PRICE, so that two parsed fields are reused in one record.
  EXPECT_EQ(decoded({N(QTY, kTavFoxCondNotEqual, 99999)}), passing);
  EXPECT_EQ(decoded({N(QTY, kTavFoxCondNotEqual, 99999), N(PRICE, kTavFoxCondNotEqual, 99999)}), passing);
}

// A scan keeps the blocks it leaves while marks stand: Reseek gives a row
// as the scan read it, though the file changed since, and the scan goes on
// from the kept block. A second pass after ForgetMarks keeps its blocks in
// the bytes the first pass kept, and must see only what it read itself.
TEST_F(FoxCursorTest, ReseekGivesTheRowAsReadInEveryPassOverKeptBlocks) {
  // Whole records per block. The row count below makes three full blocks and a short fourth one,
  // so the scan has blocks to leave and more to read after the marks are forgotten.
  const int32_t block = kTavFoxScanBlockBytes / kRecordLength;
  std::vector<Row> rows;
  for (int32_t i = 0; i < 3 * block + 5; ++i)
    rows.push_back(Row{"C" + std::to_string(i % 1000), "N" + std::to_string(i), std::to_string(i), "", "", ""});
  MakeTable("marks", rows, {});
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MARKS"), 0u);
  CondSet set;
  CursorGuard guard;
  ASSERT_EQ(MakeCursor(table.get(), set, guard), 0u);
  CTavFoxDataCursor* cursor = guard.Data();
  std::vector<std::unique_ptr<CTavValue>> bound;
  for (int32_t i = 0; i < kColumns; ++i) {
    bound.emplace_back(table->mTypes[i]->Clone());
    cursor->BindColumn(i, bound.back().get());
  }
  auto name = [&] { return foxtest::Narrow(static_cast<const CTavChar*>(bound[NAME].get())->Text()); };
  // Writes `text` into row 10's NAME field in the file, as another program would.
  auto overwrite = [&](const std::string& text) {
    std::fstream file(Path("marks.dbf"), std::ios::in | std::ios::out | std::ios::binary);
    // Record 10 starts at 225 + 10 * 38 = 605; one deletion byte and the 4 bytes of CODE further
    // on, NAME starts at 610.
    file.seekp(kHeaderLength + 10 * kRecordLength + 1 + 4);
    // Padded to the full 10 characters, so that nothing of a longer earlier name stays behind. The
    // stream closes at the end of the lambda, which puts the bytes in the file before the scan
    // goes on.
    const std::string field = Field(text, 10, false);
    file.write(field.data(), std::streamsize(field.size()));
  };
  // The second pass opens the scan anew and reads what the first pass wrote, "CHANGED"; were it to
  // find "N10" again, it would be looking at the first pass's kept block.
  const char* const readAs[] = {"N10", "CHANGED"};
  const char* const writtenAfter[] = {"CHANGED", "AGAIN"};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_EQ(Raised([&] { cursor->Open(); }), 0u);
    int64_t mark10 = -1;
    // Past two blocks, marking every row: the first two blocks are kept.
    for (int32_t r = 0; r < 2 * block + 3; ++r) {
      ASSERT_EQ(cursor->Fetch(), 1) << r;
      int64_t mark = 0;
      ASSERT_EQ(cursor->Mark(&mark), 1) << r;
      if (r == 10) {
        mark10 = mark;
        EXPECT_EQ(name(), readAs[pass]);
      }
    }
    // From here the file and the kept block differ in row 10, so the text after Reseek shows which
    // of them was used.
    overwrite(writtenAfter[pass]);
    ASSERT_EQ(cursor->Reseek(mark10), 1);
    EXPECT_EQ(cursor->mRecno, 10);
    EXPECT_EQ(name(), readAs[pass]);
    // The scan goes on after the row it was put back to, at 11, and not where it had been before
    // the Reseek.
    ASSERT_EQ(cursor->Fetch(), 1);
    EXPECT_EQ(cursor->mRecno, 11);
    EXPECT_EQ(name(), "N11");
    cursor->ForgetMarks();
    int64_t rest = 0;
    while (cursor->Fetch() == 1) ++rest;
    // Rows 0 to 11 are behind the scan at this point, 12 in all; the rows passed before the Reseek
    // are delivered once more, so everything else is still to come.
    EXPECT_EQ(rest, int64_t(rows.size()) - 12);
  }
}

TEST_F(FoxCursorTest, ReadingGranularityFollowsScanKindAndLocking) {
  MakeTable("choice", SmallRows(), kChoiceTags);
  MakeTable("plain", SmallRows(), {});
  // `locked` is the same file as `plain`, opened with LOCK ON, so the two differ in nothing but
  // the locking.
  std::unique_ptr<CTavFoxTable> indexed, plain, locked;
  ASSERT_EQ(Open(indexed, "CHOICE"), 0u);
  ASSERT_EQ(Open(plain, "PLAIN"), 0u);
  ASSERT_EQ(Open(locked, "PLAIN", true), 0u);
  // Records in a block, rounded down; the expected value of mPerRead for the scans that read
  // blocks.
  const int32_t block = kTavFoxScanBlockBytes / kRecordLength;
  struct Case {
    const char* label;
    CTavFoxTable* table;
    std::vector<Cond> conds;
    int32_t forUpdate;
    int32_t perRead;
  };
  // One record per read is expected in two situations: an index scan, and an update scan with LOCK
  // ON that has no predicates. Lacking either the update mode, the lock or the empty condition
  // list, a sequential scan reads blocks.
  const Case cases[] = {
      {"index scan reads one record", indexed.get(), {C(NAME, 67, "Bob")}, 0, 1},
      {"index scan in update mode reads one record", indexed.get(), {C(NAME, 67, "Bob")}, 1, 1},
      {"sequential scan reads blocks", plain.get(), {C(NAME, 67, "Bob")}, 0, block},
      {"sequential scan without conditions reads blocks", plain.get(), {}, 0, block},
      {"update with LOCK ON and no predicates reads one record", locked.get(), {}, 1, 1},
      {"update with LOCK ON and a predicate reads blocks", locked.get(), {N(QTY, 65, 1)}, 1, block},
      {"update with LOCK OFF reads blocks", plain.get(), {}, 1, block},
      {"read only with LOCK ON reads blocks", locked.get(), {}, 0, block},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CondSet set;
    for (const Cond& cond : c.conds) set.Add(cond);
    CursorGuard guard;
    ASSERT_EQ(MakeCursor(c.table, set, guard, c.forUpdate), 0u);
    CTavFoxDataCursor* cursor = guard.Data();
    EXPECT_EQ(cursor->mPerRead, c.perRead);
    // The flag and the count have to tell the same story: the block flag is set exactly where more
    // than one record is read at a time.
    EXPECT_EQ((cursor->mScanFlags & kTavFoxScanBlocks) != 0, c.perRead != 1);
    EXPECT_EQ((cursor->mScanFlags & kTavFoxScanUpdate) != 0, c.forUpdate == 1);
    EXPECT_EQ(cursor->mRecordLength, kRecordLength);
    // Reading one record or blocks, the rows are the same.
    Outcome o = Run(c.table, c.conds, c.forUpdate);
    ASSERT_EQ(o.code, 0u);
    EXPECT_EQ(o.recnos, Expected(SmallRows(), c.conds));
  }
}

// --- 4. Edge cases. ------------------------------------------------------------------------

TEST_F(FoxCursorTest, NumericClosedRangeScansIndexAndStillTestsBothBounds) {
  std::vector<Row> rows = SmallRows();
  rows.push_back({"D", "Frank", "10", "1.00", "20240101", "T"});  // 6: on the upper bound
  // The index is stale for record 3: its key says 7, the record holds 12.
  std::vector<Row> keys = rows;
  // The stale key lies inside the range (5, 10) while the record's 12 does not, so the index
  // delivers the record and the test of the bounds has to reject it.
  keys[3].qty = "7";
  MakeTable("choice", rows, kChoiceTags, &keys);
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "CHOICE"), 0u);
  for (bool upperFirst : {false, true}) {
    SCOPED_TRACE(upperFirst ? "upper bound listed first" : "lower bound listed first");
    std::vector<Cond> conds = {N(QTY, 65, 5), N(QTY, 69, 10)};
    // The order of the two bounds must not matter: they merge into the same range either way, mode
    // 1.
    if (upperFirst) std::swap(conds[0], conds[1]);
    Outcome o = Run(table.get(), conds);
    ASSERT_EQ(o.code, 0u);
    EXPECT_NE(o.scanFlags & kTavFoxScanIndex, 0u);
    EXPECT_EQ(o.tagIndex, TagOn(table.get(), QTY));
    EXPECT_EQ(o.rangeMode, 1);
    // 5 and 10 are outside; record 3 comes from the index but fails.
    EXPECT_EQ(o.recnos, (std::vector<int64_t>{1, 2, 4}));
    // Record 4 matches by its quantity of 6 and has no name, hence the "<null>".
    EXPECT_EQ(o.names, (std::vector<std::string>{"Carol", "Dave", "<null>"}));
  }
  // A single bound does not use the tag, so the stale key plays no part: record 3 passes with its
  // real 12, and record 6 with 10 is no longer cut off.
  Outcome oneSided = Run(table.get(), {N(QTY, 65, 5)});
  ASSERT_EQ(oneSided.code, 0u);
  EXPECT_EQ(oneSided.scanFlags & kTavFoxScanIndex, 0u);
  EXPECT_NE(oneSided.scanFlags & kTavFoxScanBlocks, 0u);
  EXPECT_EQ(oneSided.recnos, (std::vector<int64_t>{1, 2, 3, 4, 6}));
}

TEST_F(FoxCursorTest, NullValueOrTooLongEqualityOpensEmpty) {
  MakeTable("choice", SmallRows(), kChoiceTags);
  MakeTable("plain", SmallRows(), {});
  std::unique_ptr<CTavFoxTable> indexed, plain;
  ASSERT_EQ(Open(indexed, "CHOICE"), 0u);
  ASSERT_EQ(Open(plain, "PLAIN"), 0u);
  struct Case {
    const char* label;
    std::vector<Cond> conds;
  };
  // Two ways to an empty result known at Open: a condition value that is NULL, whatever the kind
  // and wherever in the list, and an equality whose text is longer than the column, 11 characters
  // for NAME or 5 for CODE. The plain table shows that this does not depend on an index.
  const Case cases[] = {
      {"numeric = NULL value", {NullValue(QTY, 67)}},
      {"numeric > NULL value", {NullValue(QTY, 65)}},
      {"character = NULL value", {NullValue(NAME, 67)}},
      {"date <> NULL value", {NullValue(WHEN, 70)}},
      {"NULL upper bound of a range", {N(QTY, 65, 1), NullValue(QTY, 69)}},
      {"NULL value after a good condition", {C(NAME, 67, "Bob"), NullValue(PRICE, 66)}},
      {"equality longer than the column", {C(NAME, 67, "ABCDEFGHIJK")}},
      {"long equality on the second condition", {N(QTY, 65, 0), C(CODE, 67, "ABCDE")}},
  };
  for (CTavFoxTable* table : {indexed.get(), plain.get()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (table == plain.get() ? " (sequential)" : " (indexed)"));
      Outcome o = Run(table, c.conds);
      ASSERT_EQ(o.code, 0u);
      // The end is reached in Open itself, before a Fetch; an ordinary scan without matches would
      // stand before the first record here.
      EXPECT_EQ(o.recnoAfterOpen, kTavFoxAtEnd);
      EXPECT_TRUE(o.recnos.empty());
    }
  }
  // Not empty: trailing blanks of the value do not count, also when the
  // padded value is longer than the column, and IS NULL is no NULL value.
  struct Found {
    const char* label;
    Cond cond;
    std::vector<int64_t> recnos;
  };
  // The near misses of the cases above. CHARACTER(12) "Bob" is longer than the column through
  // padding alone, and a long text with > is compared and not refused: "Dave" and "Eve" sort after
  // a run of D.
  const Found found[] = {
      {"CHARACTER(12) value padded past the column", C(NAME, 67, "Bob", 12), {0, 5}},
      {"varying value with trailing blanks", C(NAME, 67, "Carol      "), {1}},
      {"a long value with a range kind compares", C(NAME, 65, "DDDDDDDDDDDDDD"), {2, 3}},
      {"IS NULL", IsNull(NAME), {4}},
  };
  for (CTavFoxTable* table : {indexed.get(), plain.get()}) {
    for (const Found& f : found) {
      SCOPED_TRACE(std::string(f.label) + (table == plain.get() ? " (sequential)" : " (indexed)"));
      Outcome o = Run(table, {f.cond});
      ASSERT_EQ(o.code, 0u);
      EXPECT_EQ(o.recnoAfterOpen, kTavFoxBeforeFirst);
      EXPECT_EQ(o.recnos, f.recnos);
    }
  }
}

TEST_F(FoxCursorTest, DeletedRecordsAreNeverDelivered) {
  std::vector<Row> rows = SmallRows();
  // Their keys go into the index all the same, as MakeTable adds one for each row, so an index
  // scan meets these records and has to drop them itself.
  rows[0].deleted = true;  // Bob
  rows[2].deleted = true;  // Dave
  MakeTable("choice", rows, kChoiceTags);
  Write("plain.dbf", MakeDbf(rows, false));
  std::unique_ptr<CTavFoxTable> indexed, plain;
  ASSERT_EQ(Open(indexed, "CHOICE"), 0u);
  ASSERT_EQ(Open(plain, "PLAIN"), 0u);
  const std::vector<std::vector<Cond>> queries = {
      {},
      {C(NAME, 67, "Bob")},
      {C(NAME, 67, "Dave")},
      {N(QTY, 66, 3), N(QTY, 68, 9)},
      {D(67, "20240105")},
  };
  for (CTavFoxTable* table : {indexed.get(), plain.get()})
    for (size_t q = 0; q < queries.size(); ++q) {
      SCOPED_TRACE(q);
      Outcome o = Run(table, queries[q]);
      ASSERT_EQ(o.code, 0u);
      EXPECT_EQ(o.recnos, Expected(rows, queries[q]));
      // States the rule directly as well, so the test does not rest on Expected alone.
      for (int64_t r : o.recnos) EXPECT_TRUE(r != 0 && r != 2) << r;
    }
  // The index does hold the deleted records.
  Outcome viaIndex = Run(indexed.get(), {C(NAME, 67, "Bob")});
  EXPECT_NE(viaIndex.scanFlags & kTavFoxScanIndex, 0u);
  // Both Bobs have a key in the tag; record 0 is the deleted one.
  EXPECT_EQ(viaIndex.recnos, (std::vector<int64_t>{5}));
}

TEST_F(FoxCursorTest, EmptyTableFetchAnswersZero) {
  MakeTable("plain", {}, {});
  MakeTable("choice", {}, kChoiceTags);
  std::unique_ptr<CTavFoxTable> plain, indexed;
  ASSERT_EQ(Open(plain, "PLAIN"), 0u);
  ASSERT_EQ(Open(indexed, "CHOICE"), 0u);
  for (CTavFoxTable* table : {plain.get(), indexed.get()})
    for (const std::vector<Cond>& conds : {std::vector<Cond>{}, std::vector<Cond>{C(NAME, 67, "Bob")}}) {
      CondSet set;
      for (const Cond& c : conds) set.Add(c);
      CursorGuard guard;
      ASSERT_EQ(MakeCursor(table, set, guard), 0u);
      CTavChar name(10);
      guard.cursor->BindColumn(NAME, &name);
      // Starts at a value Fetch is not expected to give, so the 0 below must come from the call.
      int answer = -1;
      ASSERT_EQ(Raised([&] {
                  guard.cursor->Open();
                  answer = guard.cursor->Fetch();
                }),
                0u);
      EXPECT_EQ(answer, 0);
      EXPECT_EQ(guard.Data()->mRecno, kTavFoxAtEnd);
      // Asking again after the end is allowed and answers the same.
      EXPECT_EQ(guard.cursor->Fetch(), 0);
    }
}

TEST_F(FoxCursorTest, OnlyBoundColumnsAreDecoded) {
  MakeTable("plain", SmallRows(), {});
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "PLAIN"), 0u);
  CondSet set;
  // A predicate on a column that is not bound: the test works on the record's bytes and needs no
  // value to decode into.
  set.Add(N(QTY, 66, 7));
  CursorGuard guard;
  ASSERT_EQ(MakeCursor(table.get(), set, guard), 0u);
  CTavDouble price;
  // A mark that no row holds: if the column were still decoded after its unbinding, this would
  // change.
  price.SetDouble(-1);
  CTavChar code(4);
  // Not bound at any time, so the scan has no way to reach it; its text must be the same
  // afterwards.
  code.SetString(CTavUcStr("keep"));
  CTavChar name(10);
  ASSERT_EQ(guard.cursor->BindColumn(NAME, &name), 1);
  // Bound and unbound again: not decoded.
  ASSERT_EQ(guard.cursor->BindColumn(PRICE, &price), 1);
  ASSERT_EQ(guard.cursor->BindColumn(PRICE, nullptr), 1);
  // One past the last column, whose index is 5, is refused with a raised code instead of the
  // answer 1.
  EXPECT_EQ(Raised([&] { guard.cursor->BindColumn(kColumns, &name); }), kTavErrIndexRange);
  std::vector<std::string> names;
  ASSERT_EQ(Raised([&] {
              guard.cursor->Open();
              while (guard.cursor->Fetch() == 1) names.push_back(foxtest::Narrow(name.Text()));
            }),
            0u);
  EXPECT_EQ(names, (std::vector<std::string>{"Carol", "Dave", "Eve"}));
  double d = 0;
  price.GetDouble(&d);
  EXPECT_EQ(d, -1);
  EXPECT_EQ(foxtest::Narrow(code.Text()), "keep");
}

TEST_F(FoxCursorTest, IndexEntryPastRecordCountIsSkipped) {
  std::vector<Row> rows = SmallRows();
  // Entries of records 50 and 60 that the table does not have (a crash
  // between the index and the record count): keys 6 and 2.
  Row ghost6 = rows[4];
  Row ghost3 = rows[0];
  ghost6.name = "Ghost";
  ghost3.name = "Ghost";
  ghost3.qty = "2";
  // The numbers 50 and 60 lie beyond the table's six records, counted from 0.
  MakeTable("choice", rows, kChoiceTags, nullptr, {{50, ghost6}, {60, ghost3}});
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "CHOICE"), 0u);
  struct Case {
    const char* label;
    std::vector<Cond> conds;
    std::vector<int64_t> recnos;
  };
  // In the equality case the ghost shares the key 6 with record 4 and follows it by record number,
  // so the scan has to go past it to find its end. In the last case nothing real is left, and the
  // scan must end without a row.
  const Case cases[] = {
      {"ghost in the middle of a range", {N(QTY, 66, 6), N(QTY, 68, 9)}, {1, 2, 4}},
      {"ghost at the start of a range", {N(QTY, 66, 2), N(QTY, 68, 6)}, {0, 4, 5}},
      {"ghost after the only equal record", {N(QTY, 67, 6)}, {4}},
      {"ghost alone", {C(NAME, 67, "Ghost")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Outcome o = Run(table.get(), c.conds);
    ASSERT_EQ(o.code, 0u);
    EXPECT_NE(o.scanFlags & kTavFoxScanIndex, 0u);
    EXPECT_EQ(o.recnos, c.recnos);
    // The name would show a ghost that was delivered under some other record's number.
    for (const std::string& n : o.names) EXPECT_NE(n, "Ghost");
  }
}

TEST_F(FoxCursorTest, OpenRestartsAndCloseEndsTheScan) {
  MakeTable("choice", SmallRows(), kChoiceTags);
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "CHOICE"), 0u);
  struct Case {
    const char* label;
    std::vector<Cond> conds;
    size_t rows;
  };
  // The range from "A" to "Z" gives five rows of six, as record 4 has no name.
  const Case cases[] = {
      {"sequential", {}, 6},
      {"index range", {C(NAME, 66, "A"), C(NAME, 68, "Z")}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CondSet set;
    for (const Cond& cond : c.conds) set.Add(cond);
    CursorGuard guard;
    ASSERT_EQ(MakeCursor(table.get(), set, guard), 0u);
    CTavDbmsCursor* cursor = guard.cursor;
    CTavChar name(10);
    cursor->BindColumn(NAME, &name);
    // Counts from where the cursor stands to the end, so it gives the full number only right after
    // an Open.
    auto count = [&] {
      size_t n = 0;
      while (cursor->Fetch() == 1) ++n;
      return n;
    };
    ASSERT_EQ(Raised([&] {
                cursor->Open();
                EXPECT_EQ(cursor->Fetch(), 1);
                EXPECT_EQ(cursor->Fetch(), 1);
                // Opened again without a Close, two rows into the scan; a scan that merely went on
                // would count two rows too few.
                cursor->Open();
                EXPECT_EQ(count(), c.rows);
                cursor->Open();
                EXPECT_EQ(cursor->Fetch(), 1);
                cursor->Close();
                EXPECT_EQ(guard.Data()->mRecno, kTavFoxAtEnd);
                // A closed cursor may still be asked for a row and answers that there is none; the
                // Open below brings it back to the start.
                EXPECT_EQ(cursor->Fetch(), 0);
                cursor->Open();
                EXPECT_EQ(count(), c.rows);
              }),
              0u);
  }
}

TEST_F(FoxCursorTest, ConditionValuesAreTakenAtEachOpen) {
  MakeTable("choice", SmallRows(), kChoiceTags);
  MakeTable("plain", SmallRows(), {});
  std::unique_ptr<CTavFoxTable> indexed, plain;
  ASSERT_EQ(Open(indexed, "CHOICE"), 0u);
  ASSERT_EQ(Open(plain, "PLAIN"), 0u);
  for (CTavFoxTable* table : {indexed.get(), plain.get()}) {
    CondSet set;
    set.Add(N(QTY, 67, 3));
    CursorGuard guard;
    ASSERT_EQ(MakeCursor(table, set, guard), 0u);
    CTavDbmsCursor* cursor = guard.cursor;
    // The very object the condition list points at, which lets the test change the value between
    // two Opens of one cursor.
    auto* value = static_cast<CTavDouble*>(set.values[0].get());
    auto rows = [&] {
      std::vector<int64_t> out;
      cursor->Open();
      while (cursor->Fetch() == 1) out.push_back(guard.Data()->mRecno);
      return out;
    };
    ASSERT_EQ(Raised([&] {
                EXPECT_EQ(rows(), (std::vector<int64_t>{0}));
                value->SetDouble(7);
                EXPECT_EQ(rows(), (std::vector<int64_t>{1}));
                // A NULL value opens empty and must not spoil the cursor: the next SetDouble makes
                // the value non-NULL again, and the following Open finds its row.
                value->SetNull();
                EXPECT_EQ(rows(), (std::vector<int64_t>{}));
                value->SetDouble(9);
                EXPECT_EQ(rows(), (std::vector<int64_t>{2}));
              }),
              0u);
  }
}

// --- 5. Indexed, sequential and test-side results agree. -----------------------------------

// 50 records: repeated names in two cases, blank fields in every column,
// a 10-character name, deleted records.
std::vector<Row> CaseRows() {
  // The lists and periods have different lengths (11 names, 5 flags, 3 codes, blanks every 13, 10
  // and 9 rows), so that blank fields and values meet in changing combinations over the 50 rows.
  const char* names[] = {"Bob", "bob", "Carol", "Dave", "", "Eve", "Bobby", "Alice", "DDDDDDDDDD", "Zed", "Carol"};
  const char* flags[] = {"T", "F", "", "T", "F"};
  std::vector<Row> rows;
  for (int i = 0; i < 50; ++i) {
    Row r;
    r.code = std::string(1, char('A' + i % 3));
    r.name = names[i % 11];
    // Quantities run from -5 to 17, so negative ones take part in the comparisons: row 0 gives -5,
    // row 1 gives 7 - 5 = 2. Row 6 is the first blank one.
    r.qty = i % 13 == 6 ? "" : std::to_string((i * 7) % 23 - 5);
    // Whole cents, so the two decimals are exact: row 1 has 137, written as "1", "3" and "7" to
    // make "1.37".
    const int cents = (i * 137) % 2000;
    r.price = i % 10 == 4 ? "" : std::to_string(cents / 100) + "." + std::to_string(cents / 10 % 10) + std::to_string(cents % 10);
    if (i % 9 != 8) {
      // Days stay between 1 and 28, which makes each a valid date in January, February and March.
      const int month = 1 + i % 3, day = 1 + (i * 5) % 28;
      r.when = std::string(i % 4 == 0 ? "2023" : "2024") + (month < 10 ? "0" : "") + std::to_string(month) +
               (day < 10 ? "0" : "") + std::to_string(day);
    }
    r.flag = flags[i % 5];
    // Rows 16 and 33 are deleted.
    r.deleted = i % 17 == 16;
    rows.push_back(r);
  }
  return rows;
}

// Queries: every kind on every column type with several values, closed
// ranges in both orders, NULL values, and combinations.
std::vector<std::vector<Cond>> CaseQueries() {
  // Gives 312 queries: 32 for each of the six kinds (192), 6 for IS NULL, 8 for each of the 13
  // ranges (104) and 10 combinations.
  std::vector<std::vector<Cond>> q;
  const int32_t kinds[] = {65, 66, 67, 68, 69, 70};
  // Chosen around the edges of the data: both cases of a name, trailing blanks, the empty text, a
  // name that fills the column, one character more than that, and "Bobb", which lies between "Bob"
  // and "Bobby".
  const char* texts[] = {"Bob", "bob", "Carol   ", "Dave", "", "A", "Zz", "DDDDDDDDDD", "DDDDDDDDDDX", "Bobb"};
  const double numbers[] = {-5, -4.5, 0, 3, 7, 17, 100};
  const char* dates[] = {"20230101", "20240115", "20240301", "20230210", "20990101"};
  const char* flags[] = {"T", "F", "Y"};
  for (int32_t k : kinds) {
    for (const char* t : texts) q.push_back({C(NAME, k, t)});
    q.push_back({C(NAME, k, "Bob", 12)});
    for (double n : numbers) q.push_back({N(QTY, k, n)});
    for (double n : {0.0, 5.48, 19.99}) q.push_back({N(PRICE, k, n)});
    for (const char* d : dates) q.push_back({D(k, d)});
    for (const char* f : flags) q.push_back({C(FLAG, k, f)});
    q.push_back({C(CODE, k, "B")});
    q.push_back({NullValue(NAME, k)});
    q.push_back({NullValue(QTY, k)});
  }
  for (int32_t c : {CODE, NAME, QTY, PRICE, WHEN, FLAG}) q.push_back({IsNull(c)});
  struct Range {
    // A range uses either the texts or the numbers, by its column; the other pair is filler. Some
    // ranges are turned round ("Zed" to "Alice", 20 to -20) and must select nothing; others have
    // equal ends and select rows only if both bounds include them.
    int32_t column;
    std::string low, high;
    double lowN, highN;
  };
  const Range ranges[] = {
      {NAME, "Bob", "Dave", 0, 0},          {NAME, "B", "C", 0, 0},          {NAME, "", "Carol", 0, 0},
      {NAME, "Carol", "DDDDDDDDDDX", 0, 0}, {NAME, "Zed", "Alice", 0, 0},    {NAME, "Bob", "Bob", 0, 0},
      {QTY, "", "", -5, 5},                 {QTY, "", "", 3, 3},             {QTY, "", "", 0.5, 16.5},
      {QTY, "", "", 20, -20},               {WHEN, "20231201", "20240201", 0, 0},
      {WHEN, "20240105", "20240105", 0, 0}, {PRICE, "", "", 2, 12.5},
  };
  for (const Range& r : ranges)
    for (int32_t lowKind : {65, 66})
      for (int32_t highKind : {68, 69})
        for (bool upperFirst : {false, true}) {
          Cond low = r.column == QTY || r.column == PRICE ? N(r.column, lowKind, r.lowN)
                                                          : (r.column == WHEN ? D(lowKind, r.low) : C(r.column, lowKind, r.low));
          Cond high = r.column == QTY || r.column == PRICE
                          ? N(r.column, highKind, r.highN)
                          : (r.column == WHEN ? D(highKind, r.high) : C(r.column, highKind, r.high));
          // Each pair is given in both orders, since the cursor puts the lower bound first when it
          // merges them.
          q.push_back(upperFirst ? std::vector<Cond>{high, low} : std::vector<Cond>{low, high});
        }
  q.push_back({C(NAME, 67, "Carol"), N(QTY, 65, 0)});
  q.push_back({N(QTY, 67, 9), C(NAME, 70, "Bob")});
  q.push_back({D(66, "20240101"), D(68, "20240228"), C(FLAG, 67, "T")});
  q.push_back({C(NAME, 66, "B"), C(NAME, 69, "D"), D(67, "20240111")});
  q.push_back({N(QTY, 65, -1), N(QTY, 69, 10), C(NAME, 66, "Bob"), C(NAME, 68, "Dave")});
  q.push_back({IsNull(QTY), C(NAME, 67, "Eve")});
  q.push_back({IsNull(NAME), N(QTY, 66, 0)});
  q.push_back({C(CODE, 67, "A"), IsNull(WHEN)});
  q.push_back({C(NAME, 67, "Bob"), C(NAME, 67, "bob")});
  q.push_back({N(QTY, 65, 0), N(QTY, 69, 10), N(QTY, 69, 5)});
  return q;
}

// Gives the trace text of a failing query, with the kind as its number. The names follow the
// numbering of Column.
std::string Describe(const std::vector<Cond>& conds) {
  const char* names[] = {"CODE", "NAME", "QTY", "PRICE", "WHEN", "FLAG"};
  std::string s;
  for (const Cond& c : conds) {
    if (!s.empty()) s += " AND ";
    s += std::string(names[c.column]) + " kind " + std::to_string(c.kind) + " ";
    if (c.null) s += "NULL";
    else if (c.column == QTY || c.column == PRICE) {
      char buf[32];
      // to_chars writes no closing zero, so the text is taken from the buffer's start up to the
      // returned end.
      auto res = std::to_chars(buf, buf + sizeof buf, c.number);
      s += std::string(buf, res.ptr);
    } else s += "'" + c.text + "'";
  }
  return s.empty() ? "(no conditions)" : s;
}

TEST_F(FoxCursorTest, IndexedSequentialAndTestSideResultsAgree) {
  const std::vector<Row> rows = CaseRows();
  // CODE, PRICE and FLAG have no tag here, so conditions on them alone scan sequentially in this
  // table too.
  MakeTable("items", rows, {"NAME", "QTY", "DTOS(WHEN)"});
  // The same table without its index: the .cdx gone, header byte 28 clear.
  std::string bytes = ReadAll(Path("items.dbf"));
  ASSERT_EQ(bytes[28], 1);
  // Clearing the byte by hand leaves the records byte for byte the same, so a difference in the
  // results can come from the index alone.
  bytes[28] = 0;
  Write("copy.dbf", bytes);
  std::unique_ptr<CTavFoxTable> items, copy;
  ASSERT_EQ(Open(items, "ITEMS"), 0u);
  ASSERT_EQ(Open(copy, "COPY"), 0u);
  ASSERT_EQ(items->mTagCount, 3);
  ASSERT_EQ(copy->mTagCount, 0);
  int32_t indexed = 0, nonEmpty = 0;
  const std::vector<std::vector<Cond>> queries = CaseQueries();
  for (const std::vector<Cond>& query : queries) {
    SCOPED_TRACE(Describe(query));
    Outcome withIndex = Run(items.get(), query);
    Outcome plain = Run(copy.get(), query);
    ASSERT_EQ(withIndex.code, 0u);
    ASSERT_EQ(plain.code, 0u);
    // Makes sure the second run is really the sequential one; two indexed runs agreeing would
    // prove less.
    EXPECT_EQ(plain.scanFlags & kTavFoxScanIndex, 0u);
    if (withIndex.scanFlags & kTavFoxScanIndex) ++indexed;
    const std::vector<int64_t> expected = Expected(rows, query);
    if (!expected.empty()) ++nonEmpty;
    EXPECT_EQ(withIndex.recnos, expected);
    EXPECT_EQ(plain.recnos, expected);
    // Each delivered row carries its own record's name.
    for (size_t i = 0; i < plain.recnos.size(); ++i) {
      // Keeps a wrong record number from reading past the end of `rows` on the next line.
      ASSERT_LT(plain.recnos[i], int64_t(rows.size()));
      const std::string name = RTrim(rows[size_t(plain.recnos[i])].name);
      EXPECT_EQ(plain.names[i], name.empty() ? "<null>" : name);
    }
    // Both runs were sorted by record number, so the names can be compared place by place although
    // the index delivered them in key order.
    EXPECT_EQ(withIndex.names, plain.names);
  }
  // The table of cases exercises both scans, and selects rows.
  EXPECT_GE(indexed, 100);
  // With 312 queries at least 156 must select something; this and the count of indexed runs keep
  // the agreement from being one of empty lists or of two sequential scans.
  EXPECT_GE(nonEmpty, int32_t(queries.size()) / 2);
}

// --- 6. Changes through the cursor. -------------------------------------------------------

TEST_F(FoxCursorTest, UpdateRowRewritesFieldsBufferAndKeys) {
  MakeTable("choice", SmallRows(), kChoiceTags);
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "CHOICE"), 0u);
  {
    CondSet set;
    // Found through the very tag whose key the update moves, so the scan's own position in the
    // index is affected by the change.
    set.Add(C(NAME, 67, "Dave"));
    CursorGuard guard;
    ASSERT_EQ(MakeCursor(table.get(), set, guard, 1), 0u);
    CTavFoxDataCursor* cursor = guard.Data();
    ASSERT_NE(cursor->mScanFlags & kTavFoxScanIndex, 0u);
    CTavChar name(10);
    cursor->BindColumn(NAME, &name);
    ASSERT_EQ(Raised([&] {
                cursor->Open();
                ASSERT_EQ(cursor->Fetch(), 1);
              }),
              0u);
    ASSERT_EQ(cursor->mRecno, 2);
    CTavChar newName(10);
    newName.SetString(CTavUcStr("Zack"));
    CTavDate newWhen;
    newWhen.SetDate(2025, 6, 30);
    // One place for each column; the places left unset mean that the field stays as it is, which
    // the cases for quantity and price check below.
    CTavPtrArray row(kColumns);
    row.Set(NAME, &newName);
    row.Set(WHEN, &newWhen);
    ASSERT_EQ(Raised([&] { cursor->UpdateRow(&row); }), 0u);
    Row changed = SmallRows()[2];
    changed.name = "Zack";
    changed.when = "20250630";
    const std::string expected = Raw(changed);
    // The cursor's own copy of the current record must show the new values as well, not the file
    // alone; mBufferPos is the record's place within that buffer.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cursor->mBuffer) + size_t(cursor->mBufferPos) * kRecordLength,
                          size_t(kRecordLength)),
              expected);
    // Record 2 starts at 225 + 2 * 38 = 301.
    EXPECT_EQ(ReadAll(Path("choice.dbf")).substr(size_t(kHeaderLength) + 2 * kRecordLength, size_t(kRecordLength)),
              expected);
    // The scan goes on: no other Dave.
    EXPECT_EQ(cursor->Fetch(), 0);
  }
  struct Case {
    const char* label;
    std::vector<Cond> conds;
    std::vector<int64_t> recnos;
  };
  // Both moved keys are looked up under the new and the old value, so that a key added without
  // removing the old one, or the reverse, shows up.
  const Case cases[] = {
      {"new name through the index", {C(NAME, 67, "Zack")}, {2}},
      {"old name is gone from the index", {C(NAME, 67, "Dave")}, {}},
      {"new date through the index", {D(67, "20250630")}, {2}},
      {"old date is gone", {D(67, "20240120")}, {}},
      {"unchanged quantity kept", {N(QTY, 67, 9)}, {2}},
      {"unchanged price kept", {N(PRICE, 67, 3.25)}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Outcome o = Run(table.get(), c.conds);
    ASSERT_EQ(o.code, 0u);
    EXPECT_EQ(o.recnos, c.recnos);
  }
  // A reopened table sees the same; every tag passes the structure check,
  // and the name tag holds the new key for record 3 (1-based) alone.
  table.reset();
  // Read from the file after the table object is gone, so what counts here is what was really
  // written.
  const std::string cdx = cdxcheck::ReadFile(Path("choice.cdx"));
  for (const char* tag : {"T0", "T1", "T2", "T3"}) {
    SCOPED_TRACE(tag);
    const uint32_t header = cdxcheck::FindTag(cdx, tag);
    ASSERT_NE(header, cdxcheck::kNone);
    std::vector<cdxcheck::Entry> entries;
    std::string why;
    ASSERT_TRUE(cdxcheck::CheckTag(cdx, header, ' ', &entries, nullptr, &why)) << why;
    // As many entries as rows in each tag: a moved key was replaced and not added, and the tags on
    // unchanged columns kept theirs.
    EXPECT_EQ(entries.size(), SmallRows().size());
    if (std::string(tag) == "T0") {
      std::vector<uint32_t> zack, dave;
      for (const cdxcheck::Entry& e : entries) {
        // Keys have the full width of the column, so the names are compared with their padding to
        // 10 characters.
        if (e.key == "Zack      ") zack.push_back(e.recno);
        if (e.key == "Dave      ") dave.push_back(e.recno);
      }
      EXPECT_EQ(zack, (std::vector<uint32_t>{3}));
      EXPECT_TRUE(dave.empty());
    }
  }
  ASSERT_EQ(Open(table, "CHOICE"), 0u);
  Outcome o = Run(table.get(), {C(NAME, 67, "Zack")});
  EXPECT_NE(o.scanFlags & kTavFoxScanIndex, 0u);
  EXPECT_EQ(o.recnos, (std::vector<int64_t>{2}));
}

TEST_F(FoxCursorTest, DeleteRowMarksRecordAndItIsNeverDeliveredAgain) {
  MakeTable("choice", SmallRows(), kChoiceTags);
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "CHOICE"), 0u);
  {
    CondSet set;
    // Quantities above 4 are records 1 to 5. One bound alone uses no tag, so the records come in
    // blocks and are marked while the scan stands on them.
    set.Add(N(QTY, 65, 4));  // sequential
    CursorGuard guard;
    ASSERT_EQ(MakeCursor(table.get(), set, guard, 1), 0u);
    CTavFoxDataCursor* cursor = guard.Data();
    ASSERT_EQ(cursor->mScanFlags & kTavFoxScanIndex, 0u);
    std::vector<int64_t> seen;
    ASSERT_EQ(Raised([&] {
                cursor->Open();
                while (cursor->Fetch() == 1) {
                  seen.push_back(cursor->mRecno);
                  // One record in the middle of the scan and the last one: after either, the loop
                  // must go on as if nothing had changed, which the list below shows.
                  if (cursor->mRecno == 1 || cursor->mRecno == 5) cursor->DeleteRow();
                }
              }),
              0u);
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3, 4, 5}));
    // A deletion changes the record's first byte to '*' and leaves the record in its place; every
    // other record must keep its blank.
    const std::string file = ReadAll(Path("choice.dbf"));
    for (int32_t r = 0; r < 6; ++r)
      EXPECT_EQ(file[size_t(kHeaderLength) + size_t(r) * kRecordLength], (r == 1 || r == 5) ? '*' : ' ') << r;
    // Opened again, the same cursor passes the deleted records by.
    seen.clear();
    // The same cursor and conditions, so the two missing rows can only come from the marks set in
    // the first pass.
    ASSERT_EQ(Raised([&] {
                cursor->Open();
                while (cursor->Fetch() == 1) seen.push_back(cursor->mRecno);
              }),
              0u);
    EXPECT_EQ(seen, (std::vector<int64_t>{2, 3, 4}));
  }
  // The test-side rows get the same marks, and Expected then gives what each query should still
  // find, with and without an index.
  std::vector<Row> rows = SmallRows();
  rows[1].deleted = rows[5].deleted = true;
  const std::vector<std::vector<Cond>> queries = {
      {}, {C(NAME, 67, "Carol")}, {C(NAME, 67, "Bob")}, {N(QTY, 66, 5), N(QTY, 68, 7)}, {D(67, "20240105")}};
  for (const auto& q : queries) {
    SCOPED_TRACE(Describe(q));
    Outcome o = Run(table.get(), q);
    ASSERT_EQ(o.code, 0u);
    EXPECT_EQ(o.recnos, Expected(rows, q));
  }
}

// --- TestRestriction. -------------------------------------------------------------------------

TEST_F(FoxCursorTest, TestRestrictionChecksEveryConditionByText) {
  MakeTable("plain", SmallRows(), {});
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "PLAIN"), 0u);
  // `null` is given no text and stands for the NULL field of the row.
  CTavChar b(20), null(20), abc(20);
  b.SetVarying();
  abc.SetVarying();
  b.SetString(CTavUcStr("B"));
  abc.SetString(CTavUcStr("abc"));
  // Column 0 holds "B", column 1 is NULL and column 2 holds "abc"; the cases name them by these
  // positions.
  CTavValue* row[3] = {&b, &null, &abc};
  struct Case {
    const char* label;
    int32_t column;
    int32_t kind;
    const char* value;
    int expected;
  };
  // Beside the ordinary comparisons: a NULL field passes nothing but IS NULL, a kind that does not
  // exist (71 or 0) passes nothing, and a condition on a column the row does not have fails
  // instead of reading past the row.
  const Case cases[] = {
      {"IS NULL on a value", 0, 99, "", 0},
      {"IS NULL on NULL", 1, 99, "", 1},
      {"B > A", 0, 65, "A", 1},
      {"B > B", 0, 65, "B", 0},
      {"B >= B", 0, 66, "B", 1},
      {"B = B", 0, 67, "B", 1},
      {"B = C", 0, 67, "C", 0},
      {"B <= A", 0, 68, "A", 0},
      {"B <= B", 0, 68, "B", 1},
      {"B < C", 0, 69, "C", 1},
      {"B < B", 0, 69, "B", 0},
      {"B <> B", 0, 70, "B", 0},
      {"B <> C", 0, 70, "C", 1},
      {"NULL = x", 1, 67, "x", 0},
      {"NULL <> x", 1, 70, "x", 0},
      {"NULL < x", 1, 69, "x", 0},
      {"units compare: a > A", 2, 65, "ABC", 1},
      {"units compare: case counts", 2, 67, "ABC", 0},
      {"a shorter prefix sorts first", 2, 69, "abcd", 1},
      {"another kind", 0, 71, "B", 0},
      {"no kind", 0, 0, "B", 0},
      {"a column outside the row", 3, 67, "B", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CTavChar value(20);
    value.SetVarying();
    value.SetString(CTavUcStr(c.value));
    CTavColumnCondList conds;
    CTavColumnCond cond;
    cond.mValue = &value;
    cond.mColumn = c.column;
    cond.mOperator = c.kind;
    conds.Add(cond);
    {
      // Built directly over the table and the list, without OpenCursor, as the rows tested here
      // come from the test and not from the file.
      std::unique_ptr<CTavFoxCursor> cursor(new CTavFoxCursor(table.get(), &conds, 3));
      EXPECT_EQ(cursor->TestRestriction(row, 3), c.expected);
    }
    // A later condition counts as much as the first: the engine does not
    // test the conditions it hands to a cursor again. Column 0 holds "B".
    for (const char* later : {"B", "never"}) {
      // A copy, so that the second condition added below does not stay for the next round.
      CTavColumnCondList both(conds);
      CTavChar other(20);
      // A fixed-length value, padded to 20 characters, which must still equal the row's varying
      // "B".
      other.SetString(CTavUcStr(later));
      CTavColumnCond second;
      second.mValue = &other;
      second.mColumn = 0;
      second.mOperator = 67;
      both.Add(second);
      std::unique_ptr<CTavFoxCursor> cursor(new CTavFoxCursor(table.get(), &both, 3));
      // With "B" the second condition holds and the answer is the first one's; with "never" it
      // fails, and the answer must be 0 even where the first one passed.
      EXPECT_EQ(cursor->TestRestriction(row, 3), std::string(later) == "B" ? c.expected : 0) << later;
    }
  }
  // Texts compare as CHARACTER values do: trailing blanks do not count.
  {
    CTavChar padded(20);
    // The blanks are part of the given text this time and must count as little as padding does.
    padded.SetString(CTavUcStr("B   "));
    CTavColumnCondList conds;
    CTavColumnCond cond;
    cond.mValue = &padded;
    cond.mColumn = 0;
    cond.mOperator = 67;
    conds.Add(cond);
    std::unique_ptr<CTavFoxCursor> cursor(new CTavFoxCursor(table.get(), &conds, 3));
    EXPECT_EQ(cursor->TestRestriction(row, 3), 1);
  }
  // Without conditions there is nothing to fail, so each row passes.
  CTavColumnCondList none;
  std::unique_ptr<CTavFoxCursor> cursor(new CTavFoxCursor(table.get(), &none, 3));
  EXPECT_EQ(cursor->TestRestriction(row, 3), 1);
}

}  // namespace
