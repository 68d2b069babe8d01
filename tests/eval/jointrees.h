// Test helpers of the joined-table tests: makers of join parse trees
// (CROSS, UNION, [NATURAL] INNER / LEFT / RIGHT / FULL with ON or USING, a
// join in parentheses as a FROM item) and a runner that compiles a join
// standing alone as a query expression and reads its rows.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tav/sql/eval/joined.h"
#include "tav/sql/eval/outerjoin.h"
#include "tests/eval/inttables.h"
#include "tests/eval/querytrees.h"

namespace tavtest {

// The join kinds the makers build.
enum class JoinKind { kCross, kUnion, kInner, kLeft, kRight, kFull };

inline const char* JoinKindSql(JoinKind kind) {
  switch (kind) {
    case JoinKind::kCross:
      return "CROSS";
    case JoinKind::kUnion:
      return "UNION";
    case JoinKind::kInner:
      return "INNER";
    case JoinKind::kLeft:
      return "LEFT";
    case JoinKind::kRight:
      return "RIGHT";
    case JoinKind::kFull:
      return "FULL";
  }
  return "?";
}

inline std::unique_ptr<CTavNodeJoin> NewJoin(JoinKind kind) {
  switch (kind) {
    case JoinKind::kCross:
      return std::make_unique<CTavNodeCrossJoin>();
    case JoinKind::kUnion:
      return std::make_unique<CTavNodeUnionJoin>();
    case JoinKind::kInner:
      return std::make_unique<CTavNodeInnerJoin>();
    case JoinKind::kLeft:
      return std::make_unique<CTavNodeLeftJoin>();
    case JoinKind::kRight:
      return std::make_unique<CTavNodeRightJoin>();
    case JoinKind::kFull:
      return std::make_unique<CTavNodeFullJoin>();
  }
  return nullptr;
}

// USING (name, ...).
inline CTavNodeIdentList* Names(std::initializer_list<const char*> names) {
  auto list = std::make_unique<CTavNodeIdentList>();
  auto raw = std::make_unique<CTavList>();
  for (const char* n : names) {
    auto* id = new CTavIdent(Ident(n));
    EXPECT_TRUE(raw->Append(id));
  }
  list->SetList(raw.release());
  return list.release();
}

// left <kind> JOIN right [ON on] [USING names] [NATURAL].
inline std::unique_ptr<CTavNodeJoin> Join(JoinKind kind, Node left, Node right, Node on = nullptr,
                                          CTavNodeIdentList* usingNames = nullptr,
                                          bool natural = false) {
  auto join = NewJoin(kind);
  join->SetLeft(left.release());
  join->SetRight(right.release());
  if (auto* q = dynamic_cast<CTavNodeQualifiedJoin*>(join.get())) {
    q->SetNatural(natural ? 1 : 0);
    if (usingNames) q->SetUsing(usingNames);
    if (on) q->SetOn(on.release());
  } else {
    delete usingNames;
  }
  return join;
}

// A join as a FROM item or as an operand in parentheses.
inline Node Joined(std::unique_ptr<CTavNodeJoin> join) {
  auto table = std::make_unique<CTavNodeJoinedTable>();
  table->SetJoin(join.release());
  return table;
}

// A join compiled alone as a query expression with a fresh compile context.
struct CompiledJoin {
  CompiledJoin(CTavNode& join, TavMemFixture& fixture) : fixture(fixture) {
    CTavColDscList* raw = nullptr;
    code = RaisedBy([&] { node.reset(join.CompileTable(&raw, &fixture.Context(), &cc)); });
    columns.reset(raw);
  }
  int32_t Width() const { return columns ? columns->Count() : 0; }
  std::string Name(int32_t i) const {
    std::string out;
    const CTavIdent& id = columns->At(i).Name();
    for (char16_t c : Str(id.Name())) out += char(c);
    return out;
  }
  IntRows Rows() {
    if (runs++ > 0) fixture.Statement().BeginRun();
    return FetchIntRows(*node, &fixture.Context(), Width());
  }

  TavMemFixture& fixture;
  CTavCompileContext cc;
  TavConditionCode code = 0;
  std::unique_ptr<CTavNode> node;
  std::unique_ptr<CTavColDscList> columns;
  int32_t runs = 0;
};

}  // namespace tavtest
