// Test helpers of the evaluation tests: makers of parse literals and column
// references, a row source that serves rows held in memory, and a statement
// with a session whose scope list can hold nested loops over such sources.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/file.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/literal.h"
#include "tav/sql/eval/rowsrc.h"
#include "tav/sql/eval/tableref.h"
#include "tav/sql/parse/names.h"
#include "tav/values/coldsc.h"
#include "tav/values/value.h"
#include "tests/foundation/raised.h"

namespace tavtest {

// Points the library at the test fixtures and data files (collations,
// character sets) once per test program.
struct TreesEnvironment : ::testing::Environment {
  void SetUp() override {
    if (!std::getenv("TAV")) setenv("TAV", TAV_FIXTURE_DIR, 1);
    if (!*TavSearchPath()) TavSetSearchPath(TAV_DATA_DIR);
  }
};
inline const auto* const kTreesEnvironment =
    ::testing::AddGlobalTestEnvironment(new TreesEnvironment);

inline std::u16string Str(const CTavUcStr& s) {
  return s.Length() ? std::u16string(s.Text(), size_t(s.Length())) : std::u16string();
}

// The text a node prints.
inline std::u16string Printed(CTavNode& node) {
  CTavUcStr out;
  node.Print(out);
  return Str(out);
}

// A parse literal holding `value` (owned by the literal).
inline std::unique_ptr<CTavNodeLiteral> Literal(CTavValue* value) {
  auto node = std::make_unique<CTavNodeLiteral>();
  node->SetLiteral(value);
  return node;
}

// A value of `type` read from its literal text (without keyword and quotes).
template <class T, class... Args>
T* ValueFromText(const char* text, Args... typeArgs) {
  auto* value = new T(typeArgs...);
  value->SetString(CTavUcStr(text));
  return value;
}

// An identifier as the parser stores it: regular names upper-cased,
// delimited ones as written.
inline CTavIdent Ident(const char* name, bool delimited = false) {
  CTavIdent id;
  id.Set(delimited ? 1 : 0, CTavUcStr(), CTavUcStr(name));
  return id;
}

// A parse column reference [catalog.][schema.][table.]column; empty parts
// are left out.
inline std::unique_ptr<CTavNodeColumnRef> ColumnRef(const char* column, const char* table = nullptr,
                                                    const char* schema = nullptr,
                                                    const char* catalog = nullptr) {
  auto ref = std::make_unique<CTavNodeColumnRef>();
  if (table) {
    auto* q = new CTavNodeQualifiedName();
    q->SetName(Ident(table));
    if (schema) q->SetSchema(Ident(schema));
    if (catalog) q->SetCatalog(Ident(catalog));
    ref->SetQualifier(q);
  }
  ref->SetName(Ident(column));
  return ref;
}

// Columns named and typed as given (types cloned).
struct ColumnSpec {
  const char* name;
  const CTavValue* type;
};
inline CTavColDscList* MakeColumns(std::initializer_list<ColumnSpec> specs) {
  auto* list = new CTavColDscList(int32_t(specs.size()));
  int32_t i = 0;
  for (const ColumnSpec& spec : specs) {
    list->At(i).SetName(Ident(spec.name));
    list->At(i).SetType(spec.type);
    ++i;
  }
  return list;
}

// A row source over rows held in memory. Each row is a list of values
// (owned by the source) assigned into the current-row value objects of the
// bound columns as the source moves.
class CMemRowSrc : public CTavRowSrc {
 public:
  CMemRowSrc() = default;
  ~CMemRowSrc() override {
    for (auto& row : mRows)
      for (CTavValue* v : row) delete v;
    delete mIndexes;
  }

  int32_t Kind() override { return kTavRowSrcTable; }
  int Open(CTavColumnCondList* restrictions) override {
    SetRestrictions(restrictions);
    SetOpened(1);
    mPosition = -1;
    return 1;
  }
  int Close() override {
    SetOpened(0);
    ++mCloses;
    return 1;
  }
  int First() override {
    mPosition = -1;
    return Next();
  }
  int Next() override {
    if (mPosition + 1 >= int32_t(mRows.size())) {
      mPosition = int32_t(mRows.size());
      NullValues();
      return 0;
    }
    ++mPosition;
    Load();
    return 1;
  }
  CTavValue* GetValue(int32_t column) override {
    return Values() ? static_cast<CTavValue*>(Values()->Get(column)) : nullptr;
  }
  int32_t RowCount() override { return int32_t(mRows.size()); }
  CTavIndexDscList* Indexes() override { return mIndexes; }
  CTavRowSrc* Copy() override {
    auto copy = std::make_unique<CMemRowSrc>();
    copy->CopyFrom(*this);
    return copy.release();
  }

  // Takes ownership of the values of the row.
  void AddRow(std::initializer_list<CTavValue*> row) { mRows.emplace_back(row); }
  // Takes ownership of `indexes`.
  void SetIndexes(CTavIndexDscList* indexes) {
    delete mIndexes;
    mIndexes = indexes;
  }
  int32_t Closes() const { return mCloses; }

 private:
  void Load() {
    const auto& row = mRows[size_t(mPosition)];
    for (size_t i = 0; i < row.size(); ++i)
      if (CTavValue* current = GetValue(int32_t(i))) current->Assign(row[i]);
  }
  std::vector<std::vector<CTavValue*>> mRows;
  CTavIndexDscList* mIndexes = nullptr;
  int32_t mPosition = -1;
  int32_t mCloses = 0;
};

// Installs a diagnostics area as the thread's current one for its lifetime.
struct CurrentArea {
  explicit CurrentArea(int32_t statementCode = 0) {
    area.Create(20);
    if (statementCode) area.SetStatementCode(statementCode);
    TavSetThreadSlot(1, &area);
  }
  ~CurrentArea() { TavSetThreadSlot(1, nullptr); }
  CurrentArea(const CurrentArea&) = delete;
  CurrentArea& operator=(const CurrentArea&) = delete;
  // Item `item` of the latest condition, or "<unset>".
  std::u16string Item(int32_t item) const {
    CTavUcStr out;
    if (area.GetItem(0, item, &out) != 1) return u"<unset>";
    return Str(out);
  }
  CTavDDA area;
};

// A statement object with its session and the execution context around
// them, plus the scope entries a test puts on its scope list.
class TestStatement {
 public:
  TestStatement() : mStatement(&mSession), mContext(&mSession, &mStatement, nullptr) {}
  ~TestStatement() {
    mStatement.Scopes()->DetachAll();
    for (CTavNodeNestedLoop* loop : mLoops) delete loop;
  }
  TestStatement(const TestStatement&) = delete;
  TestStatement& operator=(const TestStatement&) = delete;

  // Adds a memory row source with correlation name `correlation` and the
  // given columns (taken over); answers it, its number in `*number`.
  CMemRowSrc* AddSource(const char* correlation, CTavColDscList* columns, int32_t* number,
                        bool delimited = true) {
    auto source = std::make_unique<CMemRowSrc>();
    source->SetColumns(columns);
    source->SetCorrelationName(Ident(correlation, delimited));
    CMemRowSrc* raw = source.get();
    *number = mStatement.WorkingSources().Add(source.release());
    return raw;
  }

  // A nested loop over table references to the sources `numbers`, put at
  // the head of the scope list (the innermost block); kept until the end.
  CTavNodeNestedLoop* PushScope(std::initializer_list<int32_t> numbers) {
    auto* loop = new CTavNodeNestedLoop(int32_t(numbers.size()));
    mLoops.push_back(loop);
    int32_t i = 0;
    for (int32_t n : numbers) {
      auto* ref = new CTavNodeTableRef();
      ref->SetSourceNumber(n);
      loop->SetSource(i++, ref);
    }
    mStatement.Scopes()->Prepend(loop);
    return loop;
  }

  CTavSession& Session() { return mSession; }
  CTavExecStmt& Statement() { return mStatement; }
  CTavExecContext* Context() { return &mContext; }

 private:
  CTavSession mSession;
  CTavExecStmt mStatement;
  CTavExecContext mContext;
  std::vector<CTavNodeNestedLoop*> mLoops;
};

// A value tree compiled through CompileValue with a fresh compile context:
// the executable node (null after a failure), its result column and the
// condition code raised (0 when none).
struct CompiledValue {
  std::unique_ptr<CTavNode> node;
  CTavColDsc column;
  TavConditionCode code = 0;
};

inline CompiledValue CompileTree(CTavNode& tree, CTavExecContext* ec = nullptr) {
  CompiledValue result;
  CTavCompileContext cc;
  CTavNode* node = nullptr;
  result.code = RaisedBy([&] { node = tree.CompileValue(&result.column, ec, &cc); });
  result.node.reset(node);
  return result;
}

}  // namespace tavtest
