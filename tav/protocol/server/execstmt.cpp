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

namespace {
constexpr int32_t kCursorSpecificationCode = 18;  // statement code of a cursor specification
}  // namespace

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
        if (mTree->StatementCode() == kCursorSpecificationCode)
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
