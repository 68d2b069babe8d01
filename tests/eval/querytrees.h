// Test helpers of the evaluation tests: makers of query-block parse trees
// (query specification, select list, FROM list, WHERE / GROUP BY / HAVING,
// subqueries) as the parser would build them, and a runner that compiles a
// query specification against a TavMemFixture and collects its rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/sql/eval/boolean.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/compare.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/fromlist.h"
#include "tav/sql/eval/isnull.h"
#include "tav/sql/eval/literal.h"
#include "tav/sql/eval/query.h"
#include "tav/sql/eval/selitem.h"
#include "tav/sql/eval/subquery.h"
#include "tav/sql/parse/names.h"
#include "tav/values/coldsc.h"
#include "tav/values/integer.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"
#include "tests/support/memdriver.h"

namespace tavtest {

// Every maker answers a new tree owned by the caller and takes over the
// trees it is given.
using Node = std::unique_ptr<CTavNode>;
using Query = std::unique_ptr<CTavNodeQuerySpec>;

// --- Value expressions and predicates ----------------------------------------------------

// An INTEGER literal.
inline Node Int(int32_t v) {
  auto* value = new CTavInteger();
  value->SetLong(v);
  return Literal(value);
}

// [table.]column; names are regular identifiers (stored upper-cased).
inline Node Col(const char* column, const char* table = nullptr) { return ColumnRef(column, table); }

// The dynamic parameter number `oneBased` ("?").
inline Node Param(int32_t oneBased) {
  auto p = std::make_unique<CTavNodeParam>();
  p->SetNumber(oneBased);
  return p;
}

template <class T>
Node Binary(Node left, Node right) {
  auto node = std::make_unique<T>();
  node->SetLeft(left.release());
  node->SetRight(right.release());
  return node;
}
inline Node Eq(Node l, Node r) { return Binary<CTavNodeEq>(std::move(l), std::move(r)); }
inline Node Ne(Node l, Node r) { return Binary<CTavNodeNe>(std::move(l), std::move(r)); }
inline Node Lt(Node l, Node r) { return Binary<CTavNodeLt>(std::move(l), std::move(r)); }
inline Node Le(Node l, Node r) { return Binary<CTavNodeLe>(std::move(l), std::move(r)); }
inline Node Gt(Node l, Node r) { return Binary<CTavNodeGt>(std::move(l), std::move(r)); }
inline Node Ge(Node l, Node r) { return Binary<CTavNodeGe>(std::move(l), std::move(r)); }
inline Node And(Node l, Node r) { return Binary<CTavNodeAnd>(std::move(l), std::move(r)); }
inline Node Or(Node l, Node r) { return Binary<CTavNodeOr>(std::move(l), std::move(r)); }

template <class T>
Node Unary(Node child) {
  auto node = std::make_unique<T>();
  node->SetChild(child.release());
  return node;
}
inline Node Not(Node p) { return Unary<CTavNodeNot>(std::move(p)); }
inline Node IsNull(Node v) { return Unary<CTavNodeIsNull>(std::move(v)); }
// IS NOT NULL is NOT over IS NULL, as the parser builds it.
inline Node IsNotNull(Node v) { return Not(IsNull(std::move(v))); }

// "(" query ")": the parse node of a scalar, row or table subquery.
inline std::unique_ptr<CTavNodeSubquery> Subquery(Query query) {
  auto node = std::make_unique<CTavNodeSubquery>();
  node->SetChild(query.release());
  return node;
}

// --- Select list ---------------------------------------------------------------------------

// One select-list item: a derived column (expression [AS name]) or a
// qualified star.
inline Node Item(Node expr, const char* as = nullptr) {
  auto item = std::make_unique<CTavNodeDerivedColumn>();
  item->SetExpr(expr.release());
  if (as) item->SetName(Ident(as));
  return item;
}
inline Node Star(const char* qualifier) {
  auto star = std::make_unique<CTavNodeQualifiedStar>();
  auto* name = new CTavNodeQualifiedName();
  name->SetName(Ident(qualifier));
  star->SetQualifier(name);
  return star;
}

// Appends `items` to a new list held by `list`.
template <class ListNode>
void FillList(ListNode& list, std::vector<Node>& items) {
  auto raw = std::make_unique<CTavList>();
  for (Node& item : items) {
    ASSERT_TRUE(raw->Append(item.get()));
    item.release();
  }
  list.SetList(raw.release());
}

// SELECT * (a select list without items).
inline std::unique_ptr<CTavNodeSelectList> SelectStar() { return std::make_unique<CTavNodeSelectList>(); }
// SELECT item, ...
inline std::unique_ptr<CTavNodeSelectList> Select(std::vector<Node> items) {
  auto list = std::make_unique<CTavNodeSelectList>();
  FillList(*list, items);
  return list;
}

// --- FROM list -----------------------------------------------------------------------------

// table [correlation]; no correlation name when `correlation` is null.
inline Node Table(const char* name, const char* correlation = nullptr) {
  auto table = std::make_unique<CTavNodeNamedTable>();
  table->Set(new CTavNodeTableName(TavMemFixture::TableName(name)),
             correlation ? Ident(correlation) : CTavIdent(), nullptr);
  return table;
}
// (query) correlation.
inline Node Derived(Query query, const char* correlation) {
  auto table = std::make_unique<CTavNodeDerivedTable>();
  table->Set(Subquery(std::move(query)).release(), Ident(correlation), nullptr);
  return table;
}
inline std::unique_ptr<CTavNodeFromList> From(std::vector<Node> items) {
  auto list = std::make_unique<CTavNodeFromList>();
  FillList(*list, items);
  return list;
}

// GROUP BY column, ... (column references).
inline std::unique_ptr<CTavNodeGroupBy> GroupBy(std::vector<Node> columns) {
  auto list = std::make_unique<CTavNodeGroupBy>();
  FillList(*list, columns);
  return list;
}

// --- Query specification ------------------------------------------------------------------

// The clauses of one query specification; absent ones stay null.
struct QueryParts {
  bool distinct = false;
  std::unique_ptr<CTavNodeSelectList> select;  // null: SELECT *
  std::unique_ptr<CTavNodeFromList> from;
  Node where;
  std::unique_ptr<CTavNodeGroupBy> groupBy;
  Node having;
};

// SELECT [DISTINCT] select FROM ... [WHERE] [GROUP BY] [HAVING]; the table
// expression is marked grouped when GROUP BY or HAVING is present (no set
// functions are made here).
inline Query MakeQuery(QueryParts parts) {
  auto expr = std::make_unique<CTavNodeTableExpr>();
  const bool grouped = parts.groupBy || parts.having;
  expr->Set(parts.from.release(), parts.where.release(), parts.groupBy.release(),
            parts.having.release());
  expr->SetGrouped(grouped ? 1 : 0);
  auto query = std::make_unique<CTavNodeQuerySpec>();
  query->Set(parts.distinct ? 1 : 0, parts.select ? parts.select.release() : SelectStar().release(),
             expr.release());
  return query;
}

// SELECT expressions FROM table: a query block of one named table.
inline Node SelectFrom(const char* table, std::vector<Node> expressions) {
  std::vector<Node> items;
  for (auto& e : expressions) items.push_back(Item(std::move(e)));
  QueryParts parts;
  parts.select = Select(std::move(items));
  std::vector<Node> from;
  from.push_back(Table(table));
  parts.from = From(std::move(from));
  return MakeQuery(std::move(parts));
}

// The query's SQL text as its Print writes it, in UTF-8 (the trees hold
// ASCII names and numbers only).
inline std::string PrintedSql(CTavNode& node) {
  const std::u16string text = Printed(node);
  std::string narrow;
  narrow.reserve(text.size());
  for (char16_t c : text) narrow += c < 0x80 ? char(c) : '?';
  return narrow;
}

// --- Running a compiled query -------------------------------------------------------------

// One result row: each field an integer or NULL (nullopt).
using ResultRow = std::vector<std::optional<int32_t>>;

inline std::string RowText(const ResultRow& row) {
  std::string text;
  for (size_t i = 0; i < row.size(); ++i) {
    if (i) text += "|";
    text += row[i] ? std::to_string(*row[i]) : std::string("NULL");
  }
  return text;
}

// What compiling and running a query gave: the condition raised (0 for
// none) and the rows read before it, as texts (RowText).
struct QueryResult {
  TavConditionCode code = 0;
  int32_t columns = 0;
  std::vector<std::string> rows;
};

// Opens `node`, fetches into a buffer of `columns` slots until the end,
// closes it. Fields are read as INTEGER (GetLong).
inline void FetchAll(CTavNode& node, int32_t columns, CTavExecContext* ec, QueryResult* result) {
  result->code = RaisedBy([&] {
    node.Open(ec);
    CTavPtrArray buffer(columns);
    while (node.Fetch(ec, &buffer)) {
      ResultRow row;
      for (int32_t i = 0; i < columns; ++i) {
        auto* value = static_cast<CTavValue*>(buffer.Get(i));
        int32_t n = 0;
        if (!value || value->IsNull() || value->GetLong(&n) != 1)
          row.push_back(std::nullopt);
        else
          row.push_back(n);
      }
      result->rows.push_back(RowText(row));
    }
    node.Close(ec);
  });
}

// A query compiled against a fixture's statement. `Run` may be called
// again: each run begins a new run of the statement, as a reopened cursor
// does.
class CompiledQuery {
 public:
  // Compiles `query` with a fresh compile context; Code() tells what the
  // compile raised.
  CompiledQuery(CTavNodeQuerySpec& query, TavMemFixture& fixture) : mFixture(fixture) {
    CTavColDscList* columns = nullptr;
    CTavCompileContext cc;
    mCode = RaisedBy([&] { mNode.reset(query.CompileTable(&columns, &fixture.Context(), &cc)); });
    mColumns.reset(columns);
  }
  TavConditionCode Code() const { return mCode; }
  CTavNode* Node() const { return mNode.get(); }
  int32_t ColumnCount() const { return mColumns ? mColumns->Count() : 0; }
  CTavColDscList* Columns() const { return mColumns.get(); }

  QueryResult Run() {
    QueryResult result;
    result.columns = ColumnCount();
    if (!mNode) {
      result.code = mCode;
      return result;
    }
    if (mRuns++ > 0) mFixture.Statement().BeginRun();
    FetchAll(*mNode, result.columns, &mFixture.Context(), &result);
    return result;
  }

 private:
  TavMemFixture& mFixture;
  TavConditionCode mCode = 0;
  std::unique_ptr<CTavNode> mNode;
  std::unique_ptr<CTavColDscList> mColumns;
  int32_t mRuns = 0;
};

}  // namespace tavtest
