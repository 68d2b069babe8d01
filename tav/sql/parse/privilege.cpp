// SQL statements and parser: GRANT and REVOKE, their privilege object and
// their actions. The nodes own their parts, copy deeply and print
// themselves; the two statements keep the node root's Prepare (0x0A00).
#include "tav/sql/parse/privilege.h"

#include <memory>

#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/guard.h"


// --- CTavNodePrivilegeObject ------------------------------------------------------

CTavNodePrivilegeObject::CTavNodePrivilegeObject(const CTavNodePrivilegeObject& other)
    : CTavNode(other), mObjectKind(other.mObjectKind), mName(TavCloneOrNull(other.mName)) {}

// A default-built node still holds a null name here, which delete accepts, so the destructor needs
// no test.
CTavNodePrivilegeObject::~CTavNodePrivilegeObject() { delete mName; }

void CTavNodePrivilegeObject::Set(int32_t objectKind, CTavNodeQualifiedName* name) {
  TavAdopt(mName, name);
  mObjectKind = objectKind;
}

// Copying rests on the hand-written copy constructor, so a member added to the class must be
// copied there too, or clones come out with its default value.
CTavNodePrivilegeObject* CTavNodePrivilegeObject::Clone() const {
  return new CTavNodePrivilegeObject(*this);
}

// The int answered is that of TavGuardedPrint; the lambda yields nothing, and the result of the
// nested Print is not looked at.
int CTavNodePrivilegeObject::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    switch (mObjectKind) {
      // Each word carries its own trailing space, so the name can follow directly and a node
      // without a word does not start with a blank.
      case kTavPrivObjectTable: out.Append("TABLE "); break;
      case kTavPrivObjectDomain: out.Append("DOMAIN "); break;
      case kTavPrivObjectCollation: out.Append("COLLATION "); break;
      case kTavPrivObjectCharacterSet: out.Append("CHARACTER SET "); break;
      case kTavPrivObjectTranslation: out.Append("TRANSLATION "); break;
      default: break;
    }
    if (mName) mName->Print(out);
  });
}

// --- CTavNodeAction -----------------------------------------------------------------

CTavNodeAction::CTavNodeAction(const CTavNodeAction& other)
    : CTavNode(other), mAction(other.mAction), mColumns(TavCloneOrNull(other.mColumns)) {}

CTavNodeAction::~CTavNodeAction() { delete mColumns; }

void CTavNodeAction::Set(int32_t action, CTavNodeIdentList* columns) {
  TavAdopt(mColumns, columns);
  mAction = action;
}

CTavNodeAction* CTavNodeAction::Clone() const { return new CTavNodeAction(*this); }

// Code 3 with a column list gives "INSERT(" columns ")", with no space before the parenthesis;
// code 1 without one gives just "SELECT".
int CTavNodeAction::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    switch (mAction) {
      case kTavActionSelect: out.Append("SELECT"); break;
      case kTavActionDelete: out.Append("DELETE"); break;
      case kTavActionInsert: out.Append("INSERT"); break;
      case kTavActionUpdate: out.Append("UPDATE"); break;
      case kTavActionReferences: out.Append("REFERENCES"); break;
      case kTavActionUsage: out.Append("USAGE"); break;
      default: break;
    }
    // A null list means the privilege was named without columns, so the parentheses are left out
    // along with it.
    if (mColumns) {
      out.Append("(");
      mColumns->Print(out);
      out.Append(")");
    }
  });
}

// --- CTavNodeGrant ------------------------------------------------------------------

CTavNodeGrant::CTavNodeGrant(const CTavNodeGrant& other)
    : CTavNodeSchemaStmt(other), mGrantOption(other.mGrantOption) {
  // The clones stay in unique_ptrs until all three exist. When a constructor throws, the
  // destructor of its class does not run, so a failure while cloning the grantees would otherwise
  // leak the two clones made before it.
  std::unique_ptr<CTavNodePrivilegeList> privileges(TavCloneOrNull(other.mPrivileges));
  std::unique_ptr<CTavNodePrivilegeObject> object(TavCloneOrNull(other.mObject));
  std::unique_ptr<CTavNodeGranteeList> grantees(TavCloneOrNull(other.mGrantees));
  // From here on nothing can throw: release only hands the pointers over to the members, whose
  // destructor now answers for them.
  mPrivileges = privileges.release();
  mObject = object.release();
  mGrantees = grantees.release();
}

CTavNodeGrant::~CTavNodeGrant() {
  delete mPrivileges;
  delete mObject;
  delete mGrantees;
}

// The option comes last here but first in CTavNodeRevoke::Set, which matters when a call is moved
// from one to the other.
void CTavNodeGrant::Set(CTavNodePrivilegeList* privileges, CTavNodePrivilegeObject* object,
                        CTavNodeGranteeList* grantees, int32_t grantOption) {
  TavAdopt(mPrivileges, privileges);
  TavAdopt(mObject, object);
  TavAdopt(mGrantees, grantees);
  mGrantOption = grantOption;
}

CTavNodeGrant* CTavNodeGrant::Clone() const { return new CTavNodeGrant(*this); }

// The text begins with a space. With SELECT on an object of kind 1 it runs " GRANT SELECT ON TABLE
// ", the name, " TO " and the grantees; a null part is skipped while the fixed words around it
// stay.
int CTavNodeGrant::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append(" GRANT ");
    if (mPrivileges) mPrivileges->Print(out);
    out.Append(" ON ");
    if (mObject) mObject->Print(out);
    out.Append(" TO ");
    if (mGrantees) mGrantees->Print(out);
    // Only the value 1 prints the clause, so -1 and any other value count as not given.
    if (mGrantOption == kTavGrantOptionGiven) out.Append(" WITH GRANT OPTION ");
  });
}

// --- CTavNodeRevoke -----------------------------------------------------------------

CTavNodeRevoke::CTavNodeRevoke(const CTavNodeRevoke& other)
    : CTavNodeSchemaStmt(other), mGrantOptionFor(other.mGrantOptionFor) {
  // As in CTavNodeGrant, all clones are held by unique_ptrs first, so that a throw in a later one
  // frees the earlier ones. The behaviour is often null, since REVOKE may leave it out.
  std::unique_ptr<CTavNodePrivilegeList> privileges(TavCloneOrNull(other.mPrivileges));
  std::unique_ptr<CTavNodePrivilegeObject> object(TavCloneOrNull(other.mObject));
  std::unique_ptr<CTavNodeGranteeList> grantees(TavCloneOrNull(other.mGrantees));
  std::unique_ptr<CTavNodeDropBehavior> behavior(TavCloneOrNull(other.mBehavior));
  mPrivileges = privileges.release();
  mObject = object.release();
  mGrantees = grantees.release();
  mBehavior = behavior.release();
}

CTavNodeRevoke::~CTavNodeRevoke() {
  delete mPrivileges;
  delete mObject;
  delete mGrantees;
  delete mBehavior;
}

void CTavNodeRevoke::Set(int32_t grantOptionFor, CTavNodePrivilegeList* privileges,
                         CTavNodePrivilegeObject* object, CTavNodeGranteeList* grantees,
                         CTavNodeDropBehavior* behavior) {
  TavAdopt(mPrivileges, privileges);
  TavAdopt(mObject, object);
  TavAdopt(mGrantees, grantees);
  TavAdopt(mBehavior, behavior);
  mGrantOptionFor = grantOptionFor;
}

CTavNodeRevoke* CTavNodeRevoke::Clone() const { return new CTavNodeRevoke(*this); }

// The option stands before the privileges here, where GRANT prints it at the end.
int CTavNodeRevoke::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append(" REVOKE ");
    if (mGrantOptionFor == kTavGrantOptionGiven) out.Append("GRANT OPTION FOR ");
    if (mPrivileges) mPrivileges->Print(out);
    out.Append(" ON ");
    if (mObject) mObject->Print(out);
    out.Append(" FROM ");
    if (mGrantees) mGrantees->Print(out);
    // No separator is appended between the grantees and the behaviour, so any space there has to
    // come from one of those two nodes.
    if (mBehavior) mBehavior->Print(out);
  });
}
