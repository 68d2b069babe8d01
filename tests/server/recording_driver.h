// Test support of the server tests: a driver connection on the skeleton that
// records what the session and statement objects ask of it, its tables and
// cursors, a statement node whose executable form records its run, and a
// fixture with a current diagnostics area.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/parse/names.h"
#include "tav/values/ident.h"
#include "tests/foundation/raised.h"

namespace tavtest {

inline std::string Narrow(const CTavUcStr& s) {
  std::string out;
  for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.Text()[i]);
  return out;
}

// "CATALOG.SCHEMA.NAME" with every part written, empty ones too.
inline std::string Dotted(const CTavIdent* catalog, const CTavIdent* schema, const CTavIdent* name) {
  return Narrow(catalog->Name()) + "." + Narrow(schema->Name()) + "." + Narrow(name->Name());
}

// A table cursor that tells the test when it is deleted.
class CTestTableCursor : public CTavDbmsCursor {
 public:
  explicit CTestTableCursor(bool* deleted) : mDeleted(deleted) {}
  ~CTestTableCursor() override {
    if (mDeleted) *mDeleted = true;
  }
  int Open() override { return 1; }
  int Close() override { return 1; }

 private:
  bool* mDeleted;
};

// A table object; tells the test when it is deleted and logs cursor closes.
class CTestTable : public CTavDbmsTable {
 public:
  explicit CTestTable(int32_t kind = kTavObjTable, bool* deleted = nullptr,
                      std::vector<std::string>* log = nullptr)
      : mKind(kind), mDeleted(deleted), mLog(log) {}
  ~CTestTable() override {
    if (mDeleted) *mDeleted = true;
  }
  int32_t Kind() override { return mKind; }
  int OpenCursor(CTavDbmsCursor** cursor, int32_t, CTavColumnCondList*) override {
    *cursor = new CTestTableCursor(nullptr);
    return 1;
  }
  int CloseCursor(CTavDbmsCursor** cursor) override {
    if (mLog) mLog->push_back("CloseCursor");
    delete *cursor;
    *cursor = nullptr;
    return 1;
  }

 private:
  int32_t mKind;
  bool* mDeleted;
  std::vector<std::string>* mLog;
};

// A declared cursor with a name and an open flag set by the test.
class CTestCursor : public CTavSrvCursor {
 public:
  CTestCursor(const char* name, int open) : mName(name), mOpen(open) {}
  int IsOpen() override { return mOpen; }
  const CTavIdent* Name() override { return &mName; }
  void SetOpen(int open) { mOpen = open; }

 private:
  CTavIdent mName;
  int mOpen;
};

// The recording connection. Capability word, the type masks and failures
// are set by the test; every call that matters lands in mLog.
class CTestDbms : public CTavDbms {
 public:
  ~CTestDbms() override = default;

  int GetInfo(int32_t code, int32_t* value) override {
    if (!value) return TavRaise(kTavErrNullArgument);
    switch (code) {
      case kTavInfoCapabilities: *value = static_cast<int32_t>(mCapabilities); break;
      case kTavInfoColumnTypes: *value = 0x103FE; break;
      case kTavInfoParamTypes: *value = 0x103FE; break;
      case kTavInfoIsolationLevels: *value = 0x48; break;
      default: *value = 0; break;
    }
    return 1;
  }
  int BeginTransaction(int32_t isolation, int32_t access) override {
    mLog.push_back("BeginTransaction(" + std::to_string(isolation) + "," + std::to_string(access) + ")");
    return 1;
  }
  int BeginStatement() override {
    mLog.push_back("BeginStatement");
    return 1;
  }
  int EndStatement(int success) override {
    mLog.push_back("EndStatement(" + std::to_string(success) + ")");
    if (mFailEndStatement) return TavRaise(mFailEndStatement);
    return 1;
  }
  int OpenTable(CTavDbmsTable** table, const CTavIdent* name, const CTavIdent* catalog,
                const CTavIdent* schema) override {
    mLog.push_back("OpenTable " + Dotted(catalog, schema, name));
    *table = nullptr;
    if (mFailOpen) return TavRaise(mFailOpen);
    if (mOpenAnswersNothing) return 1;
    *table = new CTestTable(kTavObjTable, nullptr, &mLog);
    return 1;
  }
  int ReleaseTable(CTavDbmsTable** table) override {
    mLog.push_back("ReleaseTable");
    if (table && *table && (*table)->Kind() == kTavObjTable) {
      delete *table;
      *table = nullptr;
      return 1;
    }
    return CTavDbms::ReleaseTable(table);
  }
  int CreateTable(CTavNode* node) override {
    mLog.push_back("CreateTable");
    mLastNode = node;
    return 1;
  }

  uint32_t mCapabilities = 0;
  uint32_t mFailOpen = 0;
  uint32_t mFailEndStatement = 0;
  bool mOpenAnswersNothing = false;
  CTavNode* mLastNode = nullptr;
  std::vector<std::string> mLog;
};

// The executable form of CTestStmt: records its run and the context, owns
// a parameter node that it registered with the statement while preparing.
class CTestExec : public CTavNodeUnary {
 public:
  CTestExec(std::vector<std::string>* log, CTavExecContext* seen, uint32_t fail)
      : mLog(log), mSeen(seen), mFail(fail) {}
  int Execute(CTavExecContext* ec) override {
    mLog->push_back("Execute");
    *mSeen = *ec;
    if (mFail) return TavRaise(mFail);
    return 1;
  }

 private:
  std::vector<std::string>* mLog;
  CTavExecContext* mSeen;
  uint32_t mFail;
};

enum class Family { kNone, kData, kSchema, kTransaction, kSession };

// A statement node of a given code and family. Prepare records the context
// and answers a CTestExec (or raises mPrepareFail).
class CTestStmt : public CTavNodeStmt {
 public:
  CTestStmt(int32_t code, Family family, std::vector<std::string>* log) : mCode(code), mFamily(family), mLog(log) {}
  int32_t StatementCode() override { return mCode; }
  int IsDataStatement() override { return mFamily == Family::kData; }
  int IsSchemaStatement() override { return mFamily == Family::kSchema; }
  int IsTransactionStatement() override { return mFamily == Family::kTransaction; }
  int IsSessionStatement() override { return mFamily == Family::kSession; }

  CTavNode* Prepare(CTavExecContext* ec) override {
    mLog->push_back("Prepare");
    mPrepareContext = *ec;
    std::unique_ptr<CTestExec> exec(new CTestExec(mLog, &mExecuteContext, mExecuteFail));
    if (mWithParameter) {
      auto* parameter = new CTavNodeParam();
      parameter->SetNumber(1);
      parameter->SetValue(mParameterType ? mParameterType->Clone() : nullptr);
      exec->SetChild(parameter);
      ec->mStatement->Parameters()->Append(parameter);
    }
    // A compile that fails after registering its parameters: the statement
    // must not keep pointers into what is deleted here.
    if (mPrepareFail) return TavRaise(mPrepareFail), nullptr;
    return exec.release();
  }

  int32_t mCode;
  Family mFamily;
  std::vector<std::string>* mLog;
  uint32_t mPrepareFail = 0;
  uint32_t mExecuteFail = 0;
  bool mWithParameter = false;
  const CTavValue* mParameterType = nullptr;  // not owned
  CTavExecContext mPrepareContext;
  CTavExecContext mExecuteContext;
};

// A current diagnostics area of 50 conditions for every test.
class AreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mArea.Create(50);
    TavSetThreadSlot(1, &mArea);
  }
  void TearDown() override { TavSetThreadSlot(1, nullptr); }

  // Codes in the area, most recent first.
  std::vector<TavConditionCode> Codes() const {
    std::vector<TavConditionCode> codes;
    for (int32_t i = 0; i < mArea.Count(); ++i) codes.push_back(mArea.Code(i));
    return codes;
  }

  CTavDDA mArea;
};

// A connection with its session attached, as the driver server builds it:
// environment "SALES", user "ANNA", password "secret". The session is
// deleted before the connection, as the driver server does.
class SessionTest : public AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    mConnection.reset(new CTestDbms());
    mSession = new CTavSession();
    mSession->Attach(mConnection.get(), CTavUcStr("SALES"), CTavUcStr("ANNA"), CTavUcStr("secret"));
    mConnection->SetSession(mSession);
  }
  void TearDown() override {
    mConnection->SetSession(nullptr);
    delete mSession;
    mConnection.reset();
    AreaTest::TearDown();
  }

  // A new table name catalog.schema.name@server (empty parts left empty).
  static std::unique_ptr<CTavNodeTableName> Name(const char* catalog, const char* schema, const char* name,
                                                 const char* server = "") {
    auto q = new CTavNodeQualifiedName();
    if (*catalog) q->SetCatalog(CTavIdent(catalog));
    if (*schema) q->SetSchema(CTavIdent(schema));
    q->SetName(CTavIdent(name));
    std::unique_ptr<CTavNodeTableName> t(new CTavNodeTableName());
    t->SetQualifiedName(q);
    if (*server) t->SetServer(CTavIdent(server));
    return t;
  }

  CTavExecStmt* NewStatement() {
    CTavSrvStmt* s = nullptr;
    EXPECT_EQ(mSession->AllocStatement(&s), 1);
    return static_cast<CTavExecStmt*>(s);
  }

  std::unique_ptr<CTestDbms> mConnection;
  CTavSession* mSession = nullptr;
};

}  // namespace tavtest
