// Test support: a stub driver module on the driver skeleton (module,
// connection, statement, cursor, a node factory of its own) that records what
// the driver server asks of it and raises what a test tells it to. Used by the
// in-process server tests and by the test driver programs; no GoogleTest here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tav/foundation/conditions.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/sql/parse/factory.h"
#include "tav/sql/parse/names.h"
#include "tav/values/ident.h"

namespace tavstub {

// Identifications: profile 1,2,0,0,2 (the library engine serves the
// connection) and 1,1,0,0,3 (text reprinted through the driver's factory).
inline constexpr const char* kEngineIdent = "TAV-120020000-STUB-0001-SQL2-Stub engine driver";
inline constexpr const char* kFactoryIdent = "TAV-110030000-STUB-0002-SQL2-Stub factory driver";

// The capability word a stub connection answers for GetInfo code 0.
inline constexpr int32_t kStubCapabilities = static_cast<int32_t>(kTavCapCatalogs | kTavCapSchemas);
// GetInfo answers of the other codes: base + code, per object kind.
inline constexpr int32_t kConnectionInfoBase = 200;
inline constexpr int32_t kStatementInfoBase = 400;
inline constexpr int32_t kCursorInfoBase = 500;

// ASCII view of a string, for the log.
inline std::string Narrow(const CTavUcStr& s) {
  std::string out;
  for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.Text()[i]);
  return out;
}

// What the stub objects were asked, in order, and what they are to raise.
// Not locked: a log belongs to one thread (a driver program passes none).
struct CStubLog {
  std::vector<std::string> calls;
  // Operation name ("Connect", "Prepare", "Fetch", ...) -> code raised there.
  std::map<std::string, uint32_t> failures;
  int32_t liveConnections = 0;
  int32_t liveStatements = 0;
  int32_t liveCursors = 0;
  int32_t factoriesMade = 0;
  int32_t factoriesDeleted = 0;
  int32_t moduleDeleted = 0;

  void Add(const std::string& line) { calls.push_back(line); }
  bool Has(const std::string& line) const {
    for (const auto& c : calls)
      if (c == line) return true;
    return false;
  }
};

// Records `line` and raises the code configured for `op`: 1, or what the
// raise answers (0) when one is configured.
inline int StubStep(CStubLog* log, const std::string& op, const std::string& line) {
  if (!log) return 1;
  log->Add(line);
  auto it = log->failures.find(op);
  if (it != log->failures.end()) return TavRaise(it->second);
  return 1;
}

// A table name that prints itself in the driver's own dialect: the library
// text between square brackets.
class CStubTableName : public CTavNodeTableName {
 public:
  CStubTableName() = default;
  CStubTableName(const CStubTableName& other) = default;
  CStubTableName* Clone() const override { return new CStubTableName(*this); }
  int Print(CTavUcStr& out) override {
    out.Append("[");
    if (!CTavNodeTableName::Print(out)) return 0;
    out.Append("]");
    return 1;
  }
};

// The driver's node factory: its table names print in brackets.
class CStubNodeFactory : public CTavNodeFactory {
 public:
  explicit CStubNodeFactory(CStubLog* log) : mLog(log) {
    if (mLog) ++mLog->factoriesMade;
  }
  ~CStubNodeFactory() override {
    if (mLog) ++mLog->factoriesDeleted;
  }
  CTavNodeTableName* NewTableName() override { return new CStubTableName(); }

 private:
  CStubLog* mLog;
};

class CStubCursor : public CTavSrvCursor {
 public:
  CStubCursor(CStubLog* log, const CTavIdent* name, int32_t scroll, int32_t insensitive)
      : mLog(log), mScroll(scroll), mInsensitive(insensitive) {
    if (name) mName = *name;
    if (mLog) ++mLog->liveCursors;
  }
  ~CStubCursor() override {
    if (mLog) --mLog->liveCursors;
  }
  int GetInfo(int32_t code, int32_t* value) override {
    if (!StubStep(mLog, "CursorGetInfo", "CursorGetInfo " + std::to_string(code))) return 0;
    if (value) *value = kCursorInfoBase + code;
    return 1;
  }
  int Open() override {
    if (!StubStep(mLog, "OpenCursor", "OpenCursor")) return 0;
    mOpen = 1;
    return 1;
  }
  int Close() override {
    if (!StubStep(mLog, "CloseCursor", "CloseCursor")) return 0;
    mOpen = 0;
    return 1;
  }
  int Fetch(int32_t orientation, int32_t offset) override {
    return StubStep(mLog, "Fetch",
                    "Fetch " + std::to_string(orientation) + " " + std::to_string(offset));
  }
  int IsOpen() override { return mOpen; }
  const CTavIdent* Name() override { return &mName; }
  int32_t Scroll() const { return mScroll; }
  int32_t Insensitive() const { return mInsensitive; }

 private:
  CStubLog* mLog;
  CTavIdent mName;
  int32_t mScroll;
  int32_t mInsensitive;
  int32_t mOpen = 0;
};

// A statement; owns the cursors declared on it.
class CStubStatement : public CTavSrvStmt {
 public:
  explicit CStubStatement(CStubLog* log) : mLog(log) {
    if (mLog) ++mLog->liveStatements;
  }
  CStubStatement(const CStubStatement&) = delete;
  CStubStatement& operator=(const CStubStatement&) = delete;
  ~CStubStatement() override {
    for (CStubCursor* c : mCursors) delete c;
    if (mLog) --mLog->liveStatements;
  }
  int GetInfo(int32_t code, int32_t* value) override {
    if (!StubStep(mLog, "StatementGetInfo", "StatementGetInfo " + std::to_string(code))) return 0;
    if (value) *value = kStatementInfoBase + code;
    return 1;
  }
  int PrepareTree(CTavNode* tree) override {
    (void)tree;
    return StubStep(mLog, "Prepare", "PrepareTree");
  }
  int Prepare(const CTavUcStr* text) override {
    mText = text ? Narrow(*text) : std::string();
    return StubStep(mLog, "Prepare", "Prepare " + mText);
  }
  int Execute() override { return StubStep(mLog, "Execute", "Execute"); }
  int AllocCursor(CTavSrvCursor** cursor, const CTavIdent* name, int32_t scroll,
                  int32_t insensitive) override {
    if (!cursor) return TavRaise(kTavErrNullArgument);
    const std::string named = name ? Narrow(name->Name()) : std::string();
    if (!StubStep(mLog, "DeclareCursor",
                  "DeclareCursor " + named + " " + std::to_string(scroll) + " " +
                      std::to_string(insensitive)))
      return 0;
    auto* made = new CStubCursor(mLog, name, scroll, insensitive);
    mCursors.push_back(made);
    *cursor = made;
    return 1;
  }
  const std::string& Text() const { return mText; }

 private:
  CStubLog* mLog;
  std::string mText;
  std::vector<CStubCursor*> mCursors;
};

// A connection; owns the statements it allocated and not yet freed.
class CStubConnection : public CTavDbms {
 public:
  explicit CStubConnection(CStubLog* log) : mLog(log) {
    if (mLog) ++mLog->liveConnections;
  }
  ~CStubConnection() override {
    for (CStubStatement* s : mStatements) delete s;
    if (mLog) --mLog->liveConnections;
  }
  int GetInfo(int32_t code, int32_t* value) override {
    if (!value) return TavRaise(kTavErrNullArgument);
    if (!StubStep(mLog, "ConnectionGetInfo", "ConnectionGetInfo " + std::to_string(code))) return 0;
    *value = code == kTavInfoCapabilities ? kStubCapabilities : kConnectionInfoBase + code;
    return 1;
  }
  int ExecuteTree(CTavNode* tree) override {
    (void)tree;
    return StubStep(mLog, "ExecuteImmediate", "ExecuteTree");
  }
  int ExecuteImmediate(const CTavUcStr* text) override {
    return StubStep(mLog, "ExecuteImmediate", "ExecuteImmediate " + (text ? Narrow(*text) : ""));
  }
  int ExecuteNative(const CTavUcStr* text) override {
    return StubStep(mLog, "ExecuteNative", "ExecuteNative " + (text ? Narrow(*text) : ""));
  }
  int DriverCall() override { return StubStep(mLog, "DriverCall", "DriverCall"); }
  int AllocStatement(CTavSrvStmt** statement) override {
    if (!statement) return TavRaise(kTavErrNullArgument);
    if (!StubStep(mLog, "AllocStatement", "AllocStatement")) return 0;
    auto* made = new CStubStatement(mLog);
    mStatements.push_back(made);
    *statement = made;
    return 1;
  }
  int FreeStatement(CTavSrvStmt** statement) override {
    if (!statement || !*statement) return TavRaise(kTavErrNullArgument);
    if (!StubStep(mLog, "FreeStatement", "FreeStatement")) return 0;
    for (auto it = mStatements.begin(); it != mStatements.end(); ++it) {
      if (*it == *statement) {
        delete *it;
        mStatements.erase(it);
        *statement = nullptr;
        return 1;
      }
    }
    return TavRaise(kTavErrNullArgument);  // not one of this connection's
  }
  CTavNodeFactory* CreateNodeFactory() override { return new CStubNodeFactory(mLog); }

 private:
  CStubLog* mLog;
  std::vector<CStubStatement*> mStatements;
};

// The module: identification and log given at construction.
class CStubModule : public CTavDrvModule {
 public:
  explicit CStubModule(const char* ident = kEngineIdent, CStubLog* log = nullptr)
      : mIdent(ident), mLog(log) {}
  ~CStubModule() override {
    if (mLog) ++mLog->moduleDeleted;
  }
  int Init() override { return StubStep(mLog, "Init", "Init"); }
  int Term() override { return StubStep(mLog, "Term", "Term"); }
  int GetIdent(CTavUcStr* ident) override {
    if (!ident) return TavRaise(kTavErrNullArgument);
    *ident = mIdent.c_str();
    return 1;
  }
  int Connect(CTavDbms** connection, const CTavUcStr* environment, const CTavUcStr* user,
              const CTavUcStr* password) override {
    if (!connection) return TavRaise(kTavErrNullArgument);
    if (!StubStep(mLog, "Connect",
                  "Connect " + (environment ? Narrow(*environment) : "") + "/" +
                      (user ? Narrow(*user) : "") + "/" + (password ? Narrow(*password) : "")))
      return 0;
    *connection = new CStubConnection(mLog);
    return 1;
  }
  int Disconnect(CTavDbms** connection) override {
    if (!StubStep(mLog, "Disconnect", "Disconnect")) return 0;
    return CTavDrvModule::Disconnect(connection);
  }

 private:
  std::string mIdent;
  CStubLog* mLog;
};

// What the hook TavCreateDriverModule of a test program makes: a test sets it
// before the driver server's Init.
struct CStubHookConfig {
  std::string ident = kEngineIdent;
  CStubLog* log = nullptr;
  bool noModule = false;  // the hook answers null (memory exhausted)
};
inline CStubHookConfig& StubHookConfig() {
  static CStubHookConfig config;
  return config;
}
// The module the configuration asks for, owned by the caller, or null.
inline CTavDrvModule* NewConfiguredModule() {
  const CStubHookConfig& config = StubHookConfig();
  if (config.noModule) return nullptr;
  return new CStubModule(config.ident.c_str(), config.log);
}

}  // namespace tavstub
