// SQL statements and parser: the transaction statements (COMMIT, ROLLBACK,
// SET TRANSACTION, SET CONSTRAINTS) and the session statements (SET
// CATALOG, SCHEMA, NAMES, SESSION AUTHORIZATION, TIME ZONE). They act on
// the connection's session and, through it, on the driver's transaction.
#pragma once

#include <cstdint>

#include "tav/sql/parse/names.h"
#include "tav/sql/parse/stmtcodes.h"

// Base of the transaction statements; kind 0, no code.
class CTavNodeTxnStmt : public CTavNodeStmt {
 public:
  CTavNodeTxnStmt() = default;
  CTavNodeTxnStmt(const CTavNodeTxnStmt& other) = default;
  ~CTavNodeTxnStmt() override = default;

  int IsTransactionStatement() override { return 1; }
  // Closes every open cursor of every statement object of the session.
  void CloseCursors(CTavExecContext* ec);
};

// COMMIT [WORK]: kind 150, code 11.
class CTavNodeCommit : public CTavNodeTxnStmt {
 public:
  CTavNodeCommit() = default;
  CTavNodeCommit(const CTavNodeCommit& other) = default;
  ~CTavNodeCommit() override = default;

  int32_t StatementCode() override { return kTavStmtCommit; }
  CTavNodeCommit* Clone() const override;
  int32_t Kind() override { return kTavKindCommit; }
  int Print(CTavUcStr& out) override;
  CTavNode* Prepare(CTavExecContext* ec) override;  // a copy
  int Execute(CTavExecContext* ec) override;
};

// ROLLBACK [WORK]: kind 151, code 41.
class CTavNodeRollback : public CTavNodeTxnStmt {
 public:
  CTavNodeRollback() = default;
  CTavNodeRollback(const CTavNodeRollback& other) = default;
  ~CTavNodeRollback() override = default;

  int32_t StatementCode() override { return kTavStmtRollback; }
  CTavNodeRollback* Clone() const override;
  int32_t Kind() override { return kTavKindRollback; }
  int Print(CTavUcStr& out) override;
  CTavNode* Prepare(CTavExecContext* ec) override;  // a copy
  int Execute(CTavExecContext* ec) override;
};

// SET TRANSACTION modes: kind 148, code 47.
class CTavNodeSetTransaction : public CTavNodeTxnStmt {
 public:
  CTavNodeSetTransaction() = default;
  CTavNodeSetTransaction(const CTavNodeSetTransaction& other) = default;
  ~CTavNodeSetTransaction() override = default;

  // Isolation 0-4, access mode 0-2 (0: not given), diagnostics size.
  void Set(int32_t isolation, int32_t accessMode, int32_t diagnosticsSize);
  int32_t Isolation() const { return mIsolation; }
  int32_t AccessMode() const { return mAccessMode; }
  int32_t DiagnosticsSize() const { return mDiagnosticsSize; }

  int32_t StatementCode() override { return kTavStmtSetTransaction; }
  CTavNodeSetTransaction* Clone() const override;
  int32_t Kind() override { return kTavKindSetTransaction; }
  int Print(CTavUcStr& out) override;
  CTavNode* Prepare(CTavExecContext* ec) override;  // a copy
  int Execute(CTavExecContext* ec) override;

 private:
  int32_t mIsolation = 0;
  int32_t mAccessMode = 0;
  int32_t mDiagnosticsSize = 32;
};

// SET CONSTRAINTS names|ALL DEFERRED|IMMEDIATE: kind 149, code 48. Prints
// only; preparing it raises 0x0A00.
class CTavNodeSetConstraints : public CTavNodeTxnStmt {
 public:
  CTavNodeSetConstraints() = default;
  CTavNodeSetConstraints(const CTavNodeSetConstraints& other);  // clones the names
  ~CTavNodeSetConstraints() override;                           // deletes the names

  // Takes ownership of the names (null for ALL); mode 1 DEFERRED, 2 IMMEDIATE.
  void Set(CTavNodeConstraintNameList* names, int32_t mode);
  CTavNodeConstraintNameList* Names() const { return mNames; }
  int32_t Mode() const { return mMode; }

  int32_t StatementCode() override { return kTavStmtSetConstraints; }
  CTavNodeSetConstraints* Clone() const override;
  int32_t Kind() override { return kTavKindSetConstraints; }
  int Print(CTavUcStr& out) override;

 private:
  CTavNodeConstraintNameList* mNames = nullptr;
  int32_t mMode = 2;
};

// Base of the session statements: one value node (the compiled value in a
// prepared node; null for SET TIME ZONE LOCAL). Kind 0, no code.
class CTavNodeSessionStmt : public CTavNodeStmt {
 public:
  CTavNodeSessionStmt() = default;
  CTavNodeSessionStmt(const CTavNodeSessionStmt& other);  // clones the value
  ~CTavNodeSessionStmt() override;                        // deletes the value

  // Takes ownership (the one held before is deleted).
  void SetValue(CTavNode* value);
  CTavNode* ValueNode() const { return mValueNode; }
  int IsSessionStatement() override { return 1; }

 protected:
  // Prints `keyword` then the value.
  int PrintWith(CTavUcStr& out, const char* keyword);
  // The character-valued statements' Prepare: the value compiled (a
  // parameter typed CHARACTER(128); 0x3707 for another type, 0x3794 for a
  // value that is no literal) into `made`, which is returned (deleted on
  // failure).
  CTavNode* PrepareCharacter(CTavNodeSessionStmt* made, CTavExecContext* ec);
  // The compiled value's text (the value evaluated), trailing blanks (the
  // padding of a fixed-length value) removed; a NULL value raises 0x2217.
  CTavUcStr EvaluateText(CTavExecContext* ec);

 private:
  CTavNode* mValueNode = nullptr;
};

#define TAV_SESSION_STMT(Class, KindCode, StmtCode)                \
  class Class : public CTavNodeSessionStmt {                       \
   public:                                                         \
    Class() = default;                                             \
    Class(const Class& other) = default;                           \
    ~Class() override = default;                                   \
    int32_t StatementCode() override { return StmtCode; }          \
    Class* Clone() const override;                                 \
    int32_t Kind() override { return KindCode; }                   \
    int Print(CTavUcStr& out) override;                            \
    CTavNode* Prepare(CTavExecContext* ec) override;               \
    int Execute(CTavExecContext* ec) override;                     \
  };

// SET CATALOG value: kind 152, code 43.
TAV_SESSION_STMT(CTavNodeSetCatalog, kTavKindSetCatalog, kTavStmtSetCatalog)
// SET SCHEMA value: kind 153, code 44.
TAV_SESSION_STMT(CTavNodeSetSchema, kTavKindSetSchema, kTavStmtSetSchema)
// SET NAMES value: kind 154, code 46.
TAV_SESSION_STMT(CTavNodeSetNames, kTavKindSetNames, kTavStmtSetNames)
// SET SESSION AUTHORIZATION value: kind 155, code 49.
TAV_SESSION_STMT(CTavNodeSetSessionAuthorization, kTavKindSetSessionAuthorization,
                 kTavStmtSetSessionAuthorization)
// SET TIME ZONE value | LOCAL: kind 156, code 45.
TAV_SESSION_STMT(CTavNodeSetTimeZone, kTavKindSetTimeZone, kTavStmtSetTimeZone)

#undef TAV_SESSION_STMT
