// Sorting and grouping row sources fed from a base table of the in-memory
// driver, the way the engine fills them: the table source's rows are copied
// into the sorting source under a column map and the current-row values
// move over (TakeValues), so expressions bound to them keep reading them.
#include "tav/sql/eval/sortsrc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/foundation/memory.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/tablesrc.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tests/support/memdriver.h"

namespace {

int32_t Long(const CTavValue* v) {
  int32_t out = -1;
  if (v && !v->IsNull()) v->GetLong(&out);
  return out;
}

// T: K INTEGER, G CHARACTER(4), X INTEGER; 40 rows, K = i % 7, G one of
// four group names, X = i (NULL for every ninth row).
class SortSourceFromDriver : public ::testing::Test, public TavMemFixture {
 protected:
  static constexpr int32_t kRows = 40;

  void SetUp() override {
    TavMemTableData& t = Dbms().CreateTable("T");
    t.AddColumn("K", CTavInteger()).AddColumn("G", CTavChar(4)).AddColumn("X", CTavInteger());
    const char* groups[] = {"ab", "cd", "ef", "gh"};
    for (int32_t i = 0; i < kRows; ++i) {
      CTavInteger k, x;
      k.SetValue(i % 7);
      x.SetValue(i);
      CTavChar g(4);
      g.SetString(CTavUcStr(groups[(i * 5) % 4]));
      t.AddRow({&k, &g, i % 9 == 0 ? nullptr : &x});
    }
  }

  // A table source over T with every column bound; its number.
  int32_t AddTable() {
    const int32_t n = AddTableSource("T");
    Statement().WorkingSources().Get(n)->MakeAllValues();
    return n;
  }

  // Copies every row of table source `n` into `sort` (same columns, an
  // identity map), then moves the table's current-row values over.
  void Fill(CTavRowSrcSort* sort, int32_t n) {
    CTavRowSrc* table = Statement().WorkingSources().Get(n);
    table->SetContext(&Context());
    ASSERT_EQ(table->Open(nullptr), 1);
    sort->SetColumns(table->Columns()->Clone());
    sort->MakeAllValues();
    ASSERT_EQ(sort->CreateRowList(), 1);
    ASSERT_EQ(sort->BeginInsert(), 1);
    const int32_t columns = table->Columns()->Count();
    CTavPtrArray row(columns);
    for (int got = table->First(); got; got = table->Next()) {
      for (int32_t c = 0; c < columns; ++c) row.Set(c, table->GetValue(c));
      ASSERT_EQ(sort->InsertRow(&row), 1);
    }
    sort->EndInsert();
    table->Close();
    auto* map = static_cast<int32_t*>(TavAlloc(sizeof(int32_t) * size_t(columns)));
    for (int32_t c = 0; c < columns; ++c) map[c] = c;
    sort->SetColumnMap(map, columns);
    sort->TakeValues(*table);
  }
};

TEST_F(SortSourceFromDriver, KeyedOpenFollowsTheOuterValueOverTableRows) {
  const int32_t n = AddTable();
  auto sort = std::make_unique<CTavRowSrcSort>();
  Fill(sort.get(), n);
  ASSERT_EQ(sort->RowCount(), kRows);

  CTavDouble outer;  // the value a restriction points at: an outer row's column
  CTavColumnCond cond;
  cond.mColumn = 0;
  cond.mOperator = kTavKindEq;
  cond.mValue = &outer;
  auto* conds = new CTavColumnCondList();
  conds->Add(cond);
  ASSERT_EQ(sort->Open(conds), 1);

  for (int32_t key = 0; key < 8; ++key) {
    outer.SetValue(double(key));
    std::vector<int32_t> xs;
    for (int got = sort->First(); got; got = sort->Next()) {
      EXPECT_EQ(Long(sort->GetValue(0)), key);
      xs.push_back(Long(sort->GetValue(2)));
    }
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < kRows; ++i)
      if (i % 7 == key) expected.push_back(i % 9 == 0 ? -1 : i);
    std::sort(expected.begin(), expected.end());
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, expected) << "key " << key;
  }
  outer.SetNull();
  EXPECT_EQ(sort->First(), 0) << "a NULL key matches no row";
}

TEST_F(SortSourceFromDriver, GroupsOfTableRowsAggregateLikeTheRowsSay) {
  const int32_t n = AddTable();
  auto group = std::make_unique<CTavRowSrcGroup>();
  Fill(group.get(), n);
  auto* spec = new CTavSortSpecList(1);
  spec->Set(0, 1, 1);  // G ascending
  ASSERT_EQ(group->SetGroupSpec(spec), 1);

  std::map<std::u16string, std::pair<int32_t, int32_t>> expected;  // sum, count of non-NULL X
  const char16_t* groups[] = {u"ab", u"cd", u"ef", u"gh"};
  for (int32_t i = 0; i < kRows; ++i) {
    auto& e = expected[groups[(i * 5) % 4]];
    if (i % 9 != 0) e.first += i, e.second += 1;
  }

  std::map<std::u16string, std::pair<int32_t, int32_t>> got;
  std::vector<std::u16string> order;
  for (int more = group->First(); more; more = group->Next()) {
    CTavUcStr name;
    ASSERT_EQ(group->GetValue(1)->GetString(&name), 1);
    std::u16string key(name.Text() ? name.Text() : u"");
    while (!key.empty() && key.back() == u' ') key.pop_back();
    CTavDouble sum;
    CTavInteger count;
    int sawNull = 0;
    group->ColumnSum(&sum, 0, 2, &sawNull);
    group->ColumnCount(&count, 0, 2, &sawNull);
    double total = 0;
    sum.GetDouble(&total);
    got[key] = {int32_t(total), Long(&count)};
    order.push_back(key);
  }
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "groups come in key order";
}

}  // namespace
