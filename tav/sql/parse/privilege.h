// SQL statements and parser: GRANT and REVOKE with their privilege object
// and actions. Both print only (preparing one raises 0x0A00); no privilege
// is recorded or tested anywhere in the library.
#pragma once

#include <cstdint>

#include "tav/sql/parse/schemastmt.h"

// Object kinds of CTavNodePrivilegeObject (0: the empty state).
constexpr int32_t kTavPrivObjectTable = 1;
constexpr int32_t kTavPrivObjectDomain = 2;
constexpr int32_t kTavPrivObjectCollation = 3;
constexpr int32_t kTavPrivObjectCharacterSet = 4;
constexpr int32_t kTavPrivObjectTranslation = 5;

// Action codes of CTavNodeAction (0: the empty state, prints nothing).
constexpr int32_t kTavActionSelect = 1;
constexpr int32_t kTavActionDelete = 2;
constexpr int32_t kTavActionInsert = 3;
constexpr int32_t kTavActionUpdate = 4;
constexpr int32_t kTavActionReferences = 5;
constexpr int32_t kTavActionUsage = 6;

// The grant option of GRANT (WITH GRANT OPTION) and of REVOKE (GRANT
// OPTION FOR): 1 given, -1 not given.
constexpr int32_t kTavGrantOptionGiven = 1;
constexpr int32_t kTavGrantOptionNone = -1;

// [TABLE|DOMAIN|COLLATION|CHARACTER SET|TRANSLATION] name; kind 46.
class CTavNodePrivilegeObject : public CTavNode {
 public:
  CTavNodePrivilegeObject() = default;
  CTavNodePrivilegeObject(const CTavNodePrivilegeObject& other);  // clones the name
  ~CTavNodePrivilegeObject() override;                            // deletes the name

  // Takes ownership of the name (what was held before is deleted).
  void Set(int32_t objectKind, CTavNodeQualifiedName* name);
  int32_t ObjectKind() const { return mObjectKind; }
  CTavNodeQualifiedName* Name() const { return mName; }

  CTavNodePrivilegeObject* Clone() const override;
  int32_t Kind() override { return kTavKindPrivilegeObject; }
  // "TABLE ", "DOMAIN ", "COLLATION ", "CHARACTER SET " or "TRANSLATION "
  // (nothing for another kind), then the name.
  int Print(CTavUcStr& out) override;

 private:
  int32_t mObjectKind = 0;
  CTavNodeQualifiedName* mName = nullptr;
};

// One privilege: SELECT, DELETE, INSERT, UPDATE, REFERENCES or USAGE with
// an optional column list; kind 49.
class CTavNodeAction : public CTavNode {
 public:
  CTavNodeAction() = default;
  CTavNodeAction(const CTavNodeAction& other);  // clones the columns
  ~CTavNodeAction() override;                   // deletes the columns

  // Takes ownership of the columns (null: none; what was held before is deleted).
  void Set(int32_t action, CTavNodeIdentList* columns);
  int32_t Action() const { return mAction; }
  CTavNodeIdentList* Columns() const { return mColumns; }

  CTavNodeAction* Clone() const override;
  int32_t Kind() override { return kTavKindAction; }
  // The keyword (nothing for another code), then ["(" columns ")"].
  int Print(CTavUcStr& out) override;

 private:
  int32_t mAction = 0;
  CTavNodeIdentList* mColumns = nullptr;
};

// GRANT privileges ON object TO grantees [WITH GRANT OPTION]: kind 177, code 36.
class CTavNodeGrant : public CTavNodeSchemaStmt {
 public:
  CTavNodeGrant() = default;
  CTavNodeGrant(const CTavNodeGrant& other);  // clones the three nodes
  ~CTavNodeGrant() override;                  // deletes the three nodes

  // Takes ownership of the three nodes (what was held before is deleted);
  // grant option 1 or -1.
  void Set(CTavNodePrivilegeList* privileges, CTavNodePrivilegeObject* object,
           CTavNodeGranteeList* grantees, int32_t grantOption);
  CTavNodePrivilegeList* Privileges() const { return mPrivileges; }
  CTavNodePrivilegeObject* Object() const { return mObject; }
  CTavNodeGranteeList* Grantees() const { return mGrantees; }
  int32_t GrantOption() const { return mGrantOption; }

  int32_t StatementCode() override { return kTavStmtGrant; }
  CTavNodeGrant* Clone() const override;
  int32_t Kind() override { return kTavKindGrant; }
  // " GRANT " privileges " ON " object " TO " grantees [" WITH GRANT OPTION "].
  int Print(CTavUcStr& out) override;

 private:
  CTavNodePrivilegeList* mPrivileges = nullptr;
  CTavNodePrivilegeObject* mObject = nullptr;
  CTavNodeGranteeList* mGrantees = nullptr;
  int32_t mGrantOption = kTavGrantOptionNone;
};

// REVOKE [GRANT OPTION FOR] privileges ON object FROM grantees [behaviour]:
// kind 178, code 40.
class CTavNodeRevoke : public CTavNodeSchemaStmt {
 public:
  CTavNodeRevoke() = default;
  CTavNodeRevoke(const CTavNodeRevoke& other);  // clones the four nodes
  ~CTavNodeRevoke() override;                   // deletes the four nodes

  // Takes ownership of the nodes (the behaviour may be null; what was held
  // before is deleted); grant option for 1 or -1.
  void Set(int32_t grantOptionFor, CTavNodePrivilegeList* privileges,
           CTavNodePrivilegeObject* object, CTavNodeGranteeList* grantees,
           CTavNodeDropBehavior* behavior);
  int32_t GrantOptionFor() const { return mGrantOptionFor; }
  CTavNodePrivilegeList* Privileges() const { return mPrivileges; }
  CTavNodePrivilegeObject* Object() const { return mObject; }
  CTavNodeGranteeList* Grantees() const { return mGrantees; }
  CTavNodeDropBehavior* Behavior() const { return mBehavior; }

  int32_t StatementCode() override { return kTavStmtRevoke; }
  CTavNodeRevoke* Clone() const override;
  int32_t Kind() override { return kTavKindRevoke; }
  // " REVOKE " ["GRANT OPTION FOR "] privileges " ON " object " FROM "
  // grantees [behaviour].
  int Print(CTavUcStr& out) override;

 private:
  int32_t mGrantOptionFor = kTavGrantOptionNone;
  CTavNodePrivilegeList* mPrivileges = nullptr;
  CTavNodePrivilegeObject* mObject = nullptr;
  CTavNodeGranteeList* mGrantees = nullptr;
  CTavNodeDropBehavior* mBehavior = nullptr;
};
