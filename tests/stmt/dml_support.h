// Test helper of the DELETE/UPDATE/INSERT/SELECT INTO tests: statements run
// from SQL text through the session's statement objects on the in-memory
// driver, and a second connection whose driver cursors see rows stored
// after they opened (and whose cursor opens can be made to fail).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/session.h"
#include "tav/values/integer.h"
#include "tests/eval/inttables.h"
#include "tests/foundation/raised.h"
#include "tests/support/memdriver.h"

namespace tavtest {

// Raised by opening a live cursor (OpenCursor and Open) while its
// connection is told to fail.
constexpr TavConditionCode kLiveOpenFailed = 0x4242;
// Raised by a live cursor that delivered more rows than any test stores:
// a statement that keeps meeting its own inserts ends instead of hanging.
constexpr TavConditionCode kLiveRunaway = 0x4243;
constexpr int32_t kLiveFetchLimit = 1000;

// A cursor that walks the stored rows as they are at each fetch, so rows
// stored after Open are visited too. No restrictions.
class CLiveCursor : public CTavDbmsCursor {
 public:
  CLiveCursor(TavMemTableData* data, const bool* failOpen) : mData(data), mFailOpen(failOpen) {}
  int Open() override {
    if (*mFailOpen) return TavRaise(kLiveOpenFailed);
    mRow = -1;
    mOpen = true;
    return 1;
  }
  int Close() override {
    mOpen = false;
    return 1;
  }
  int BindColumn(int32_t column, CTavValue* value) override {
    mBound.push_back({column, value});
    return 1;
  }
  int Fetch() override {
    if (!mOpen) return 0;
    while (++mRow < mData->StoredRowCount()) {
      if (mData->IsDeleted(mRow)) continue;
      if (++mDelivered > kLiveFetchLimit) return TavRaise(kLiveRunaway);
      for (const Binding& b : mBound) {
        const CTavValue* stored = mData->At(mRow, b.mColumn);
        if (!stored || stored->IsNull()) {
          b.mValue->SetNull();
        } else {
          b.mValue->Assign(stored);
        }
      }
      return 1;
    }
    return 0;
  }
  int UpdateRow(CTavPtrArray* row) override {
    mData->UpdateRow(mRow, row);
    return 1;
  }
  int DeleteRow() override {
    mData->DeleteRow(mRow);
    return 1;
  }

 private:
  struct Binding {
    int32_t mColumn;
    CTavValue* mValue;
  };
  TavMemTableData* mData;
  const bool* mFailOpen;
  std::vector<Binding> mBound;
  int32_t mRow = -1;
  int32_t mDelivered = 0;
  bool mOpen = false;
};

class CLiveTable : public CTavMemTable {
 public:
  CLiveTable(CTavMemDbms* dbms, TavMemTableData* data, const bool* failOpen)
      : CTavMemTable(dbms, data), mFailOpen(failOpen) {}
  int OpenCursor(CTavDbmsCursor** cursor, int32_t, CTavColumnCondList* conditions) override {
    if (!cursor) return TavRaise(kTavMemErrArgument);
    if (conditions && conditions->Count() > 0) return TavRaise(kTavErrNotImplemented);
    if (*mFailOpen) return TavRaise(kLiveOpenFailed);
    *cursor = new CLiveCursor(Data(), mFailOpen);
    return 1;
  }
  int CloseCursor(CTavDbmsCursor** cursor) override {
    if (!cursor || !*cursor) return TavRaise(kTavMemErrArgument);
    delete *cursor;
    *cursor = nullptr;
    return 1;
  }

 private:
  const bool* mFailOpen;
};

class CLiveDbms : public CTavMemDbms {
 public:
  int OpenTable(CTavDbmsTable** table, const CTavIdent* name, const CTavIdent* catalog,
                const CTavIdent* schema) override {
    CTavMemDbms::OpenTable(table, name, catalog, schema);
    auto* mem = static_cast<CTavMemTable*>(*table);
    *table = new CLiveTable(this, mem->Data(), &mFailOpen);
    delete mem;
    return 1;
  }
  void FailOpens(bool on) { mFailOpen = on; }

 private:
  bool mFailOpen = false;
};

// Runs statements from text on one connection: the fixture's in-memory
// connection, or a live one.
class DmlRunner {
 public:
  DmlRunner(CTavSession& session, CTavDDA& area) : mSession(session), mArea(area) {}

  // A new request in the same area: no conditions, row count -1 (so that
  // "stores nothing" is visible); with `fresh`, no descriptors either.
  void NewRequest(bool fresh = true) {
    mArea.Clear();
    mArea.SetRowCount(-1);
    if (fresh) {
      mArea.SetColumns(nullptr);
      mArea.SetTargets(nullptr);
      mArea.SetParams(nullptr);
    }
  }
  // Allocates a statement and prepares `sql` on it; the code raised.
  TavConditionCode Prepare(const std::string& sql, CTavSrvStmt** statement) {
    *statement = nullptr;
    TavConditionCode code = RaisedBy([&] { mSession.AllocStatement(statement); });
    if (code) return code;
    const CTavUcStr text(sql.c_str());
    return RaisedBy([&] { (*statement)->Prepare(&text); });
  }
  TavConditionCode Execute(CTavSrvStmt* statement) {
    return RaisedBy([&] { statement->Execute(); });
  }
  void Free(CTavSrvStmt** statement) {
    if (*statement) RaisedBy([&] { mSession.FreeStatement(statement); });
  }
  // Prepare, execute and free in one fresh request; the first code raised.
  TavConditionCode Run(const std::string& sql, bool fresh = true) {
    NewRequest(fresh);
    CTavSrvStmt* statement = nullptr;
    TavConditionCode code = Prepare(sql, &statement);
    if (!code) code = Execute(statement);
    Free(&statement);
    return code;
  }
  int32_t RowCount() const { return mArea.RowCount(); }
  // 1 when a condition with `code` is posted in the area.
  bool Posted(TavConditionCode code) const {
    for (int32_t i = 0; i < mArea.Count(); ++i)
      if (mArea.Code(i) == code) return true;
    return false;
  }

 private:
  CTavSession& mSession;
  CTavDDA& mArea;
};

// ASCII narrowing of a library string (other characters become '?').
inline std::string AsciiText(const CTavUcStr& text) {
  std::string narrow;
  for (int32_t i = 0; i < text.Length(); ++i) {
    const char16_t c = text.Text()[i];
    narrow += c < 0x80 ? char(c) : '?';
  }
  return narrow;
}

// The live rows of a stored table of INTEGER columns, as numbers.
inline IntRows StoredRows(const TavMemTableData& table) {
  IntRows rows;
  for (int32_t r = 0; r < table.StoredRowCount(); ++r) {
    if (table.IsDeleted(r)) continue;
    std::vector<int32_t> row;
    for (int32_t c = 0; c < table.ColumnCount(); ++c) row.push_back(Long(table.At(r, c)));
    rows.push_back(row);
  }
  return rows;
}

// A connection on CLiveDbms with its own session and a current area (the
// previous one comes back at the end).
class LiveConnection {
 public:
  LiveConnection() {
    mArea.Create(20);
    mPrevious = TavGetThreadSlot(1);
    TavSetThreadSlot(1, &mArea);
    mDbms = std::make_unique<CLiveDbms>();
    auto* session = new CTavSession();
    mDbms->SetSession(session);  // the connection owns the session
    session->Attach(mDbms.get(), CTavUcStr("LIVEENV"), CTavUcStr("TESTER"), CTavUcStr(""));
    mRunner = std::make_unique<DmlRunner>(*session, mArea);
  }
  ~LiveConnection() {
    mRunner.reset();
    mDbms.reset();  // the session (and its statements) go first
    TavSetThreadSlot(1, mPrevious);
  }
  LiveConnection(const LiveConnection&) = delete;
  LiveConnection& operator=(const LiveConnection&) = delete;

  CLiveDbms& Dbms() { return *mDbms; }
  DmlRunner& Runner() { return *mRunner; }

 private:
  CTavDDA mArea;
  void* mPrevious = nullptr;
  std::unique_ptr<CLiveDbms> mDbms;
  std::unique_ptr<DmlRunner> mRunner;
};

}  // namespace tavtest
