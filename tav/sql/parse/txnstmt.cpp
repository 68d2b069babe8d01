// SQL statements and parser: the transaction statements (COMMIT, ROLLBACK,
// SET TRANSACTION, SET CONSTRAINTS) and the session statements, which print
// themselves and change the connection's session or its transaction.
#include "tav/sql/parse/txnstmt.h"

#include <charconv>
#include <memory>

#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/intervaldt.h"

namespace {

// A bound parameter that arrives NULL names no catalog, schema, character
// set, user or zone.
constexpr TavConditionCode kTavErrInvalidParameterValue = 0x2217;  // invalid parameter value
// SET NAMES with a name that yields no character set.
constexpr TavConditionCode kTavErrInvalidCharSetName = 0x2C00;  // invalid character set name
// Length of the CHARACTER type a dynamic parameter of a session statement takes.
constexpr uint32_t kSessionParamLength = 128;

CTavSession* SessionOf(CTavExecContext* ec) {
  if (!ec || !ec->mSession) TavRaise(kTavErrNullArgument);
  return ec ? ec->mSession : nullptr;
}

CTavDbms* ConnectionOf(CTavSession* session) {
  CTavDbms* connection = session->Connection();
  if (!connection) TavRaise(kTavErrNullArgument);
  return connection;
}

// COMMIT and ROLLBACK alike; `commit` picks the driver call.
int EndTransaction(CTavNodeTxnStmt& statement, CTavExecContext* ec, bool commit) {
  CTavSession* session = SessionOf(ec);
  if (!session) return 0;
  CTavDbms* connection = ConnectionOf(session);
  if (!connection) return 0;
  if (!session->TransactionActive()) {
    // Only a driver with transactions can tell that there is nothing to end.
    int32_t word = 0;
    connection->GetInfo(kTavInfoCapabilities, &word);
    if (static_cast<uint32_t>(word) & kTavCapTransactions) return TavRaise(kTavErrTxnInactive);
    return 1;
  }
  statement.CloseCursors(ec);
  session->CloseUnusedTables();
  // A driver call that fails leaves the transaction active: it may still
  // be ended by another COMMIT or ROLLBACK.
  if (commit) {
    connection->Commit();
  } else {
    connection->Rollback();
  }
  session->SetTransactionActive(0);
  return 1;
}

}  // namespace

// --- CTavNodeTxnStmt ------------------------------------------------------------

void CTavNodeTxnStmt::CloseCursors(CTavExecContext* ec) {
  if (!ec || !ec->mSession) return;
  CTavList* statements = ec->mSession->Statements();
  if (!statements) return;
  // By index, so that closing a cursor may walk the same lists.
  for (int32_t s = 0; s < statements->Count(); ++s) {
    auto* statement = static_cast<CTavExecStmt*>(statements->At(s));
    if (!statement) continue;
    CTavList* cursors = statement->Cursors();
    for (int32_t c = 0; cursors && c < cursors->Count(); ++c) {
      auto* cursor = static_cast<CTavSrvCursor*>(cursors->At(c));
      if (cursor && cursor->IsOpen()) cursor->Close();
    }
  }
}

// --- COMMIT, ROLLBACK ------------------------------------------------------------

CTavNodeCommit* CTavNodeCommit::Clone() const { return new CTavNodeCommit(*this); }

int CTavNodeCommit::Print(CTavUcStr& out) {
  out.Append("COMMIT");
  return 1;
}

CTavNode* CTavNodeCommit::Prepare(CTavExecContext*) { return Clone(); }

int CTavNodeCommit::Execute(CTavExecContext* ec) { return EndTransaction(*this, ec, true); }

CTavNodeRollback* CTavNodeRollback::Clone() const { return new CTavNodeRollback(*this); }

int CTavNodeRollback::Print(CTavUcStr& out) {
  out.Append("ROLLBACK");
  return 1;
}

CTavNode* CTavNodeRollback::Prepare(CTavExecContext*) { return Clone(); }

int CTavNodeRollback::Execute(CTavExecContext* ec) { return EndTransaction(*this, ec, false); }

// --- SET TRANSACTION ----------------------------------------------------------------

void CTavNodeSetTransaction::Set(int32_t isolation, int32_t accessMode, int32_t diagnosticsSize) {
  mIsolation = isolation;
  mAccessMode = accessMode;
  mDiagnosticsSize = diagnosticsSize;
}

CTavNodeSetTransaction* CTavNodeSetTransaction::Clone() const {
  return new CTavNodeSetTransaction(*this);
}

int CTavNodeSetTransaction::Print(CTavUcStr& out) {
  // The modes are printed as the grammar reads them, so that the text
  // parses back into the same node.
  static const char* const kIsolation[] = {nullptr, "ISOLATION LEVEL READ UNCOMMITTED",
                                           "ISOLATION LEVEL READ COMMITTED",
                                           "ISOLATION LEVEL REPEATABLE READ",
                                           "ISOLATION LEVEL SERIALIZABLE"};
  static const char* const kAccess[] = {nullptr, "READ ONLY", "READ WRITE"};
  return TavGuardedPrint(out, [&] {
    out.Append("SET TRANSACTION ");
    bool first = true;
    auto mode = [&](const char* text) {
      if (!first) out.Append(", ");
      out.Append(text);
      first = false;
    };
    if (mIsolation >= 1 && mIsolation <= 4) mode(kIsolation[mIsolation]);
    if (mAccessMode >= 1 && mAccessMode <= 2) mode(kAccess[mAccessMode]);
    if (mDiagnosticsSize != 0) {
      char digits[16];
      const auto end = std::to_chars(digits, digits + sizeof digits, mDiagnosticsSize).ptr;
      *end = '\0';
      mode("DIAGNOSTICS SIZE ");
      out.Append(digits);
    }
  });
}

CTavNode* CTavNodeSetTransaction::Prepare(CTavExecContext*) { return Clone(); }

int CTavNodeSetTransaction::Execute(CTavExecContext* ec) {
  CTavSession* session = SessionOf(ec);
  if (!session) return 0;
  if (session->TransactionActive()) return TavRaise(kTavErrSetTxnActive);
  if (mIsolation == 1 && mAccessMode == 2) return TavRaise(kTavErrIncompatibleTxnMode);
  // Zeros included: "not given" is handed to the next BeginTransaction.
  session->SetIsolationLevel(mIsolation);
  session->SetAccessMode(mAccessMode);
  return 1;
}

// --- SET CONSTRAINTS ------------------------------------------------------------------

CTavNodeSetConstraints::CTavNodeSetConstraints(const CTavNodeSetConstraints& other)
    : CTavNodeTxnStmt(other), mMode(other.mMode) {
  if (other.mNames) mNames = other.mNames->Clone();
}

CTavNodeSetConstraints::~CTavNodeSetConstraints() { delete mNames; }

void CTavNodeSetConstraints::Set(CTavNodeConstraintNameList* names, int32_t mode) {
  if (names != mNames) delete mNames;
  mNames = names;
  mMode = mode;
}

CTavNodeSetConstraints* CTavNodeSetConstraints::Clone() const {
  return new CTavNodeSetConstraints(*this);
}

int CTavNodeSetConstraints::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("SET CONSTRAINTS ");
    if (mNames) {
      mNames->Print(out);
    } else {
      out.Append("ALL");
    }
    out.Append(mMode == 1 ? " DEFERRED" : " IMMEDIATE");
  });
}

// --- Session statements ------------------------------------------------------------------

CTavNodeSessionStmt::CTavNodeSessionStmt(const CTavNodeSessionStmt& other) : CTavNodeStmt(other) {
  if (other.mValueNode) mValueNode = static_cast<CTavNode*>(other.mValueNode->Clone());
}

CTavNodeSessionStmt::~CTavNodeSessionStmt() { delete mValueNode; }

void CTavNodeSessionStmt::SetValue(CTavNode* value) {
  if (value != mValueNode) delete mValueNode;
  mValueNode = value;
}

int CTavNodeSessionStmt::PrintWith(CTavUcStr& out, const char* keyword) {
  return TavGuardedPrint(out, [&] {
    out.Append(keyword);
    if (mValueNode) mValueNode->Print(out);
  });
}

CTavNode* CTavNodeSessionStmt::PrepareCharacter(CTavNodeSessionStmt* made, CTavExecContext* ec) {
  std::unique_ptr<CTavNodeSessionStmt> result(made);
  if (!mValueNode) return TavRaise(kTavErrNullArgument), nullptr;
  CTavColDsc column;
  CTavCompileContext cc;
  std::unique_ptr<CTavNode> compiled(mValueNode->CompileValue(&column, ec, &cc));
  if (!compiled) return TavRaise(kTavErrInternal), nullptr;
  if (!column.Type()) {
    // A dynamic parameter: it takes the text of a name.
    const CTavChar type(kSessionParamLength);
    compiled->Bind(&type, 0, 0);
  } else {
    if (!column.Type()->IsCharacter()) return TavRaise(kTavErrDataTypesMismatch), nullptr;
    if (compiled->Kind() != kTavKindLiteral) return TavRaise(kTavErrSimpleValue), nullptr;
  }
  result->SetValue(compiled.release());
  return result.release();
}

CTavUcStr CTavNodeSessionStmt::EvaluateText(CTavExecContext* ec) {
  CTavUcStr text;
  if (!mValueNode) return TavRaise(kTavErrNotPrepared), text;
  const CTavValue* value = mValueNode->Evaluate(ec);
  if (!value || value->IsNull()) return TavRaise(kTavErrInvalidParameterValue), text;
  if (!value->GetString(&text)) return TavRaise(kTavErrDataTypesMismatch), text;
  // A fixed-length value comes padded to its length (a parameter to 128):
  // the blanks are padding, not part of the name.
  int32_t length = text.Length();
  while (length > 0 && text.Text()[length - 1] == u' ') --length;
  if (length < text.Length()) {
    CTavUcStr trimmed;
    trimmed.Append(text.Text(), length);
    return trimmed;
  }
  return text;
}

// SET CATALOG
CTavNodeSetCatalog* CTavNodeSetCatalog::Clone() const { return new CTavNodeSetCatalog(*this); }
int CTavNodeSetCatalog::Print(CTavUcStr& out) { return PrintWith(out, "SET CATALOG "); }
CTavNode* CTavNodeSetCatalog::Prepare(CTavExecContext* ec) {
  return PrepareCharacter(new CTavNodeSetCatalog(), ec);
}
int CTavNodeSetCatalog::Execute(CTavExecContext* ec) {
  CTavSession* session = SessionOf(ec);
  if (!session) return 0;
  const CTavUcStr text = EvaluateText(ec);
  // A fresh identifier: the delimited flag of the previous name must not
  // keep the new one from being upper-cased.
  session->Catalog() = CTavIdent(text);
  return 1;
}

// SET SCHEMA
CTavNodeSetSchema* CTavNodeSetSchema::Clone() const { return new CTavNodeSetSchema(*this); }
int CTavNodeSetSchema::Print(CTavUcStr& out) { return PrintWith(out, "SET SCHEMA "); }
CTavNode* CTavNodeSetSchema::Prepare(CTavExecContext* ec) {
  return PrepareCharacter(new CTavNodeSetSchema(), ec);
}
int CTavNodeSetSchema::Execute(CTavExecContext* ec) {
  CTavSession* session = SessionOf(ec);
  if (!session) return 0;
  const CTavUcStr text = EvaluateText(ec);
  session->Schema() = CTavIdent(text);
  return 1;
}

// SET NAMES
CTavNodeSetNames* CTavNodeSetNames::Clone() const { return new CTavNodeSetNames(*this); }
int CTavNodeSetNames::Print(CTavUcStr& out) { return PrintWith(out, "SET NAMES "); }
CTavNode* CTavNodeSetNames::Prepare(CTavExecContext* ec) {
  return PrepareCharacter(new CTavNodeSetNames(), ec);
}
int CTavNodeSetNames::Execute(CTavExecContext* ec) {
  CTavSession* session = SessionOf(ec);
  if (!session) return 0;
  const CTavIdent names{EvaluateText(ec)};
  // Every later character literal of the session takes this set: a name
  // that no set answers would refuse them all, this statement's own
  // repair included. The literals' resolver decides.
  CTavChar probe;
  if (!probe.SetCharacterSet(names.Name())) return TavRaise(kTavErrInvalidCharSetName);
  session->Names() = names;
  return 1;
}

// SET SESSION AUTHORIZATION
CTavNodeSetSessionAuthorization* CTavNodeSetSessionAuthorization::Clone() const {
  return new CTavNodeSetSessionAuthorization(*this);
}
int CTavNodeSetSessionAuthorization::Print(CTavUcStr& out) {
  return PrintWith(out, "SET SESSION AUTHORIZATION ");
}
CTavNode* CTavNodeSetSessionAuthorization::Prepare(CTavExecContext* ec) {
  return PrepareCharacter(new CTavNodeSetSessionAuthorization(), ec);
}
int CTavNodeSetSessionAuthorization::Execute(CTavExecContext* ec) {
  CTavSession* session = SessionOf(ec);
  if (!session) return 0;
  if (session->TransactionActive()) return TavRaise(kTavErrSetAuthActive);
  // The user name is taken as written: it is no SQL identifier.
  session->SetCurrentUser(EvaluateText(ec));
  return 1;
}

// SET TIME ZONE
CTavNodeSetTimeZone* CTavNodeSetTimeZone::Clone() const { return new CTavNodeSetTimeZone(*this); }
int CTavNodeSetTimeZone::Print(CTavUcStr& out) {
  if (!ValueNode()) {
    out.Append("SET TIME ZONE LOCAL");
    return 1;
  }
  return PrintWith(out, "SET TIME ZONE ");
}

CTavNode* CTavNodeSetTimeZone::Prepare(CTavExecContext* ec) {
  std::unique_ptr<CTavNodeSetTimeZone> result(new CTavNodeSetTimeZone());
  if (!ValueNode()) return result.release();  // LOCAL
  CTavColDsc column;
  CTavCompileContext cc;
  std::unique_ptr<CTavNode> compiled(ValueNode()->CompileValue(&column, ec, &cc));
  if (!compiled) return TavRaise(kTavErrInternal), nullptr;
  if (!column.Type()) {
    const CTavIntervalDT type(kTavIvHourToMinute);
    compiled->Bind(&type, 0, 0);
  } else if (column.Type()->IntervalCode() != kTavIvHourToMinute) {
    return TavRaise(kTavErrZoneSpec), nullptr;
  }
  result->SetValue(compiled.release());
  return result.release();
}

int CTavNodeSetTimeZone::Execute(CTavExecContext* ec) {
  CTavSession* session = SessionOf(ec);
  if (!session) return 0;
  if (!ValueNode()) return TavLocalTimeZone(&session->TimeZone());
  const CTavValue* value = ValueNode()->Evaluate(ec);
  // NULL is no displacement either.
  const auto* zone = dynamic_cast<const CTavIntervalDT*>(value);
  if (!zone || zone->IntervalCode() != kTavIvHourToMinute || zone->IsNull())
    return TavRaise(kTavErrZoneValue);
  int32_t negative = 0;
  int32_t hours = 0;
  int32_t minutes = 0;
  if (!zone->GetFields(&negative, nullptr, &hours, &minutes, nullptr)) return TavRaise(kTavErrZoneValue);
  // -12:59 to +13:00.
  const bool outside = negative ? hours > 12 : (hours > 13 || (hours == 13 && minutes > 0));
  if (outside) return TavRaise(kTavErrZoneValue);
  session->TimeZone() = *zone;
  return 1;
}
