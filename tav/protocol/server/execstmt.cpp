// Driver framework: the server statement and cursor bases and the library's
// statement object.
#include "tav/protocol/server/execstmt.h"

#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/parse/cursorspec.h"
#include "tav/sql/parse/parser.h"

#include <memory>

int TavPostUnlessPosted(uint32_t code) {
  CTavDDA* area = TavCurrentDDA();
  if (code != 0 && area && (area->Count() == 0 || area->Code(0) != code)) area->PostCode(code);
  return TavThrow(code, 0, nullptr);
}

// --- CTavSrvStmt ---------------------------------------------------------------

int CTavSrvStmt::PrepareTree(CTavNode*) { return TavRaise(kTavErrNotImplemented); }
int CTavSrvStmt::Prepare(const CTavUcStr*) { return TavRaise(kTavErrNotImplemented); }
int CTavSrvStmt::Execute() { return TavRaise(kTavErrNotImplemented); }

int CTavSrvStmt::AllocCursor(CTavSrvCursor**, const CTavIdent*, int32_t, int32_t) {
  return TavRaise(kTavErrNotImplemented);
}

// --- CTavExecStmt --------------------------------------------------------------

CTavExecStmt::CTavExecStmt(CTavSession* session)
    : mSession(session), mCursors(new CTavList()), mScopes(new CTavList()),
      mParameters(new CTavList()) {}

CTavExecStmt::~CTavExecStmt() {
  delete mTree;
  delete mPrepared;
  mParameters->DetachAll();
  delete mParameters;
  mPreparedSources.Clear();
  mScopes->DetachAll();
  delete mScopes;
  mWorking.Clear();
  delete mCursors;
}

int CTavExecStmt::GetInfo(int32_t, int32_t*) { return 0; }

namespace {
// Data and schema statements run inside a transaction and the statement bracket.
bool NeedsTransaction(CTavNodeStmt* tree) {
  return tree->IsDataStatement() || tree->IsSchemaStatement();
}
}  // namespace

int CTavExecStmt::PrepareParsed(CTavNodeStmt* tree) {
  return TavTry(
      [&] {
        if (!tree) return TavThrow(kTavErrNullArgument, 0, nullptr);
        // What an earlier compile left behind refers to nodes of its
        // executable form: forget it before that form goes.
        mParameters->DetachAll();
        mScopes->DetachAll();
        mWorking.Clear();
        delete mPrepared;
        mPrepared = nullptr;
        if (tree != mTree) {
          delete mTree;
          mTree = tree;
        }
        if (NeedsTransaction(mTree)) {
          if (!mSession) return TavThrow(kTavErrNullArgument, 0, nullptr);
          mSession->BeginTransaction();
        }
        CTavExecContext ec(mSession, this, nullptr);
        CTavNode* prepared = mTree->Prepare(&ec);
        if (!prepared) return TavThrow(kTavErrInternal, 0, nullptr);
        mPrepared = prepared;
        return 1;
      },
      [&](TavConditionCode code) {
        // The parameter nodes and row sources of a failed compile belong to
        // nodes that are gone already.
        mParameters->DetachAll();
        mScopes->DetachAll();
        mWorking.Clear();
        return TavPostUnlessPosted(code);
      });
}

int CTavExecStmt::Execute() {
  bool bracketOpen = false;
  CTavDbms* connection = nullptr;
  return TavTry(
      [&] {
        if (!mTree || !mPrepared) return TavThrow(kTavErrNotPrepared, 0, nullptr);
        if (mTree->StatementCode() == kTavStmtCursorSpec)
          return TavThrow(kTavErrCursorSpecExecuted, 0, nullptr);
        const bool bracketed = NeedsTransaction(mTree);
        if (bracketed) {
          connection = mSession ? mSession->Connection() : nullptr;
          if (!connection) return TavThrow(kTavErrNullArgument, 0, nullptr);
          mSession->BeginTransaction();
        }
        BeginRun();
        LoadParameters();
        if (bracketed) {
          connection->BeginStatement();
          bracketOpen = true;
        }
        CTavExecContext ec(mSession, this, nullptr);
        mPrepared->Execute(&ec);
        if (bracketed) {
          bracketOpen = false;  // a failing EndStatement(1) is not followed by EndStatement(0)
          connection->EndStatement(1);
        }
        return 1;
      },
      [&](TavConditionCode code) {
        if (bracketOpen) {
          // The statement's own failure is the one reported; a driver that
          // also fails to end the bracket adds nothing to it.
          TavTry(
              [&] {
                connection->EndStatement(0);
                return 1;
              },
              [](TavConditionCode) { return 0; });
        }
        return TavPostUnlessPosted(code);
      });
}

void CTavExecStmt::LoadParameters() {
  // The list holds the compiled CTavNodeParam copies, in the order the
  // compile met them.
  for (CTavObject* o = mParameters->First(); o; o = mParameters->Next()) {
    if (auto* parameter = dynamic_cast<CTavNodeParam*>(o)) parameter->LoadValue();
  }
}

int CTavExecStmt::HasOpenCursor() {
  for (CTavObject* o = mCursors->First(); o; o = mCursors->Next()) {
    if (static_cast<CTavSrvCursor*>(o)->IsOpen()) return 1;
  }
  return 0;
}

// --- Preparing from text and declaring cursors -------------------------------------

int CTavExecStmt::Prepare(const CTavUcStr* text) {
  CTavNodeStmt* tree = nullptr;
  const int parsed = TavTry(
      [&] {
        if (!text) return TavThrow(kTavErrNullArgument, 0, nullptr);
        CTavParser parser(*text);
        return TavTry(
            [&] {
              std::unique_ptr<CTavNode> root(parser.Parse());
              tree = dynamic_cast<CTavNodeStmt*>(root.get());
              if (!tree) return TavThrow(kTavErrInternal, 0, nullptr);
              root.release();
              return 1;
            },
            [&](TavConditionCode code) {
              parser.Reset();
              return TavRethrow(code);
            });
      },
      [&](TavConditionCode code) { return TavPostUnlessPosted(code); });
  if (!parsed || !tree) return 0;
  return PrepareParsed(tree);
}

int CTavExecStmt::AllocCursor(CTavSrvCursor** cursor, const CTavIdent* name, int32_t scroll,
                              int32_t insensitive) {
  std::unique_ptr<CTavExecCursor> made;
  return TavTry(
      [&] {
        if (!cursor) return TavThrow(kTavErrNullArgument, 0, nullptr);
        *cursor = nullptr;
        if (!mTree || !mPrepared) return TavThrow(kTavErrNotPrepared, 0, nullptr);
        if (mTree->StatementCode() != kTavStmtCursorSpec)
          return TavThrow(kTavErrNotCursorSpec, 0, nullptr);
        if (!name || !mSession) return TavThrow(kTavErrNullArgument, 0, nullptr);
        if (mSession->FindCursor(*name)) return TavThrow(kTavErrInvalidCursorName, 0, nullptr);

        made = std::make_unique<CTavExecCursor>(this);
        made->SetName(*name);
        auto* own = new CTavExecStmt(mSession);
        made->SetOwnStatement(own);
        own->SetConnection(Connection());
        // Each cursor compiles the tree again into its own statement object,
        // so that it has its own compiled query, row sources and parameters.
        CTavExecContext ec(mSession, own, made.get());
        std::unique_ptr<CTavNode> prepared(mTree->Prepare(&ec));
        auto* runtime = dynamic_cast<CTavNodeCursorSpecExec*>(prepared.get());
        if (!runtime) return TavThrow(kTavErrInternal, 0, nullptr);
        made->SetRuntime(runtime);
        prepared.release();
        runtime->SetOptions(scroll, insensitive, &ec);
        own->PreparedSources().Clear();
        own->PreparedSources().CopyFrom(own->WorkingSources());
        own->WorkingSources().Clear();
        if (!mCursors->Append(made.get())) return TavThrow(kTavErrNoMemory, 0, nullptr);
        *cursor = made.release();
        return 1;
      },
      [&](TavConditionCode code) {
        made.reset();
        return TavPostUnlessPosted(code);
      });
}

// --- CTavExecCursor ------------------------------------------------------------------

CTavExecCursor::CTavExecCursor(CTavExecStmt* owner) : mOwner(owner) {}

CTavExecCursor::~CTavExecCursor() {
  if (mRuntime && mRuntime->IsOpen()) {
    // No statement bracket while objects are being torn down; a close that
    // fails (no current area) still closes the compiled query.
    try {
      CTavExecContext ec(mOwner ? mOwner->Session() : nullptr, mOwn, this);
      TavTry([&] { return mRuntime->Close(&ec); }, [](TavConditionCode) { return 0; });
      if (mRuntime->IsOpen() && mRuntime->CompiledQuery()) {
        TavTry([&] { return mRuntime->CompiledQuery()->Close(&ec); }, [](TavConditionCode) { return 0; });
      }
    } catch (...) {
    }
  }
  delete mRuntime;
  delete mOwn;
}

int CTavExecCursor::GetInfo(int32_t code, int32_t* value) {
  if (!value) return 0;
  if (code < 1 || code > 10) return 1;
  switch (code) {
    case 2:
      *value = IsOpen();
      return 1;
    case 3:
      *value = mRuntime ? mRuntime->Insensitive() : 0;
      return 1;
    case 4:
      *value = mRuntime ? mRuntime->Scroll() : 0;
      return 1;
    case 5:
      *value = mRuntime ? mRuntime->PositionState() : 0;
      return 1;
    case 6:
      *value = mRuntime ? mRuntime->IsUpdatable() : -1;
      return 1;
    default:
      return 0;  // 1, 7, 8, 9, 10
  }
}

namespace {

// Runs one step of a cursor between BeginStatement and EndStatement, after
// the session has begun a transaction when none is active. A failure ends
// the bracket with 0, is posted unless posted and raised again.
template <class Step>
int RunCursorStep(CTavSession* session, Step&& step) {
  bool bracketOpen = false;
  CTavDbms* connection = nullptr;
  return TavTry(
      [&] {
        connection = session ? session->Connection() : nullptr;
        if (!connection) return TavThrow(kTavErrNullArgument, 0, nullptr);
        session->BeginTransaction();
        connection->BeginStatement();
        bracketOpen = true;
        const int answer = step();
        bracketOpen = false;
        connection->EndStatement(1);
        return answer;
      },
      [&](TavConditionCode code) {
        if (bracketOpen) {
          TavTry(
              [&] {
                connection->EndStatement(0);
                return 1;
              },
              [](TavConditionCode) { return 0; });
        }
        return TavPostUnlessPosted(code);
      });
}

}  // namespace

int CTavExecCursor::Open() {
  CTavSession* session = mOwner ? mOwner->Session() : nullptr;
  // A cursor still open is closed first, in its own bracket.
  if (IsOpen()) Close();
  return RunCursorStep(session, [&] {
    if (!mRuntime || !mOwn) return TavThrow(kTavErrInternal, 0, nullptr);
    CTavExecContext ec(session, mOwn, this);
    if (mOwn->WorkingSources().Count() == 0) mOwn->WorkingSources().CopyFrom(mOwn->PreparedSources());
    mOwn->BeginRun();
    // The cursor's compiled parameters belong to its own statement object.
    mOwn->LoadParameters();
    return mRuntime->Open(&ec);
  });
}

int CTavExecCursor::Close() {
  CTavSession* session = mOwner ? mOwner->Session() : nullptr;
  const int answer = RunCursorStep(session, [&] {
    if (!mRuntime || !mOwn) return 1;
    CTavExecContext ec(session, mOwn, this);
    return mRuntime->Close(&ec);
  });
  // A sorting source keeps the rows it sorted: the next Open starts from
  // fresh copies.
  if (mOwn && mOwn->WorkingSources().HasSortSource()) mOwn->WorkingSources().Clear();
  return answer;
}

int CTavExecCursor::Fetch(int32_t orientation, int32_t offset) {
  CTavSession* session = mOwner ? mOwner->Session() : nullptr;
  return RunCursorStep(session, [&] {
    if (!mRuntime || !mOwn) return TavThrow(kTavErrInternal, 0, nullptr);
    CTavExecContext ec(session, mOwn, this);
    return mRuntime->Fetch(orientation, offset, &ec);
  });
}

int CTavExecCursor::IsOpen() { return mRuntime && mRuntime->IsOpen() ? 1 : 0; }

int CTavExecCursor::IsUpdatable() { return mRuntime ? mRuntime->IsUpdatable() : 0; }

// The marks need the cursor's context, not a statement of their own: they
// read and set places, the driver reads nothing.
int CTavExecCursor::ReadsAhead() {
  if (!mRuntime || !mOwn || mNamedByPositioned) return 0;
  CTavExecContext ec(mOwner ? mOwner->Session() : nullptr, mOwn, this);
  return mRuntime->ReadsAhead(&ec) ? 1 : 0;
}

int CTavExecCursor::AheadMark(TavCursorMark* mark) {
  if (!mRuntime || !mOwn || !mark) return 0;
  CTavExecContext ec(mOwner ? mOwner->Session() : nullptr, mOwn, this);
  return mRuntime->Mark(&ec, &mark->mPlace, &mark->mSource);
}

int CTavExecCursor::Rewind(const TavCursorMark& mark) {
  if (!mRuntime || !mOwn) return 0;
  CTavExecContext ec(mOwner ? mOwner->Session() : nullptr, mOwn, this);
  return mRuntime->Reseek(&ec, mark.mPlace, mark.mSource);
}

void CTavExecCursor::ForgetMarks() {
  if (!mRuntime || !mOwn) return;
  CTavExecContext ec(mOwner ? mOwner->Session() : nullptr, mOwn, this);
  mRuntime->ForgetMarks(&ec);
}

void CTavExecCursor::SetRuntime(CTavNodeCursorSpecExec* runtime) {
  if (runtime == mRuntime) return;
  delete mRuntime;
  mRuntime = runtime;
}

CTavNodeCursorSpecExec* CTavExecCursor::DetachRuntime() {
  CTavNodeCursorSpecExec* runtime = mRuntime;
  mRuntime = nullptr;
  return runtime;
}

void CTavExecCursor::SetOwnStatement(CTavExecStmt* statement) {
  if (statement == mOwn) return;
  delete mOwn;
  mOwn = statement;
}
