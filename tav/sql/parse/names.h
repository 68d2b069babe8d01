// SQL statements and parser: the name nodes (catalog.schema.name, and a
// table name with an optional "@server" environment) and the list nodes
// that statements hold: CTavNodeList and its eight printing lists.
#pragma once

#include <cstdint>

#include "tav/sql/eval/node.h"
#include "tav/values/ident.h"

class CTavList;

// catalog.schema.name; kind 3. Empty parts are those with Length() 0.
class CTavNodeQualifiedName : public CTavNode {
 public:
  CTavNodeQualifiedName();
  CTavNodeQualifiedName(const CTavNodeQualifiedName& other);
  ~CTavNodeQualifiedName() override;

  // Copies the three parts; nothing on self-assignment.
  CTavNodeQualifiedName& operator=(const CTavNodeQualifiedName& other);
  // Same object, or catalog, schema and name pairwise equal.
  bool operator==(const CTavNodeQualifiedName& other) const;

  void SetCatalog(const CTavIdent& catalog);
  void SetSchema(const CTavIdent& schema);
  void SetName(const CTavIdent& name);
  CTavIdent& Catalog() { return mCatalog; }
  CTavIdent& Schema() { return mSchema; }
  CTavIdent& Name() { return mName; }
  const CTavIdent& Catalog() const { return mCatalog; }
  const CTavIdent& Schema() const { return mSchema; }
  const CTavIdent& Name() const { return mName; }

  CTavNodeQualifiedName* Clone() const override;
  void Clear() override;  // clears the three identifiers
  int32_t Kind() override;
  // The non-empty parts, each of catalog and schema followed by ".".
  int Print(CTavUcStr& out) override;

 private:
  CTavIdent mCatalog;
  CTavIdent mSchema;
  CTavIdent mName;
};

// A table's qualified name and the environment written after "@"; kind 2.
class CTavNodeTableName : public CTavNode {
 public:
  CTavNodeTableName();
  // Clones the qualified name when there is one, copies the server.
  CTavNodeTableName(const CTavNodeTableName& other);
  ~CTavNodeTableName() override;

  // A source with a qualified name: this one gets one (created empty when
  // missing) with the source's three parts; a source without leaves this
  // qualified name as it was. The server is copied in every case.
  CTavNodeTableName& operator=(const CTavNodeTableName& other);
  // Same object, or both have qualified names that are equal and the
  // servers are equal; a table name without qualified name equals no other.
  bool operator==(const CTavNodeTableName& other) const;

  // Takes ownership; deletes the one held before.
  void SetQualifiedName(CTavNodeQualifiedName* name);
  void SetServer(const CTavIdent& server);
  CTavNodeQualifiedName* QualifiedName() const { return mName; }  // may be null
  CTavIdent& Server() { return mServer; }
  const CTavIdent& Server() const { return mServer; }
  int HasServer() const { return mServer.Length() > 0 ? 1 : 0; }

  CTavNodeTableName* Clone() const override;
  void Clear() override;  // deletes the qualified name, clears the server
  int32_t Kind() override;
  // The qualified name's text, then "@" and the server when it is set.
  int Print(CTavUcStr& out) override;

 private:
  CTavNodeQualifiedName* mName = nullptr;
  CTavIdent mServer;
};

// Base of the list nodes: an owned CTavList of items (nodes or
// identifiers), or none. Kind 0; never created on its own.
class CTavNodeList : public CTavNode {
 public:
  CTavNodeList();
  CTavNodeList(const CTavNodeList& other);  // through CopyFrom
  ~CTavNodeList() override;  // deletes the list with its items

  // Takes ownership of `list` (the one held before is deleted).
  void SetList(CTavList* list);
  CTavList* List() const { return mList; }  // may be null
  // Item n, or null when n is outside 0..count-1 or there is no list.
  CTavObject* ItemAt(int32_t n) const;
  // Number of items, 0 without list.
  int32_t Count() const;
  // The list becomes a copy of `other`'s (each item cloned), or none.
  void CopyFrom(const CTavNodeList& other);

  int32_t Degree() override;  // the item count

 protected:
  // Appends the items with `separator` between neighbours; each item prints
  // itself (a CTavNode) or through CTavIdent::Print. Empties `out` and
  // raises again when an item raises.
  int PrintItems(CTavUcStr& out, const char* separator);

 private:
  CTavList* mList = nullptr;
};

// Identifiers joined by ", " (derived column lists, USING, CORRESPONDING BY); kind 131.
class CTavNodeIdentList : public CTavNodeList {
 public:
  CTavNodeIdentList() = default;
  CTavNodeIdentList(const CTavNodeIdentList& other) = default;
  ~CTavNodeIdentList() override = default;

  CTavIdent* At(int32_t n) const;  // null past the end
  // True (1) when no two identifiers are equal (CTavIdent::operator==).
  int AllDistinct() const;
  // Position of the first identifier equal to `name`, -1 when none.
  int32_t IndexOf(const CTavIdent& name) const;

  CTavNodeIdentList* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;
};

// " INTO " then ":" and each target, joined by ", "; kind 16.
class CTavNodeIntoList : public CTavNodeList {
 public:
  CTavNodeIntoList() = default;
  CTavNodeIntoList(const CTavNodeIntoList& other) = default;
  ~CTavNodeIntoList() override = default;
  CTavNodeIntoList* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;
};

// Qualified names joined by ", "; kind 17.
class CTavNodeConstraintNameList : public CTavNodeList {
 public:
  CTavNodeConstraintNameList() = default;
  CTavNodeConstraintNameList(const CTavNodeConstraintNameList& other) = default;
  ~CTavNodeConstraintNameList() override = default;
  CTavNodeConstraintNameList* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;
};

// "(" elements joined by ", " ")"; kind 20. Nothing without a list.
class CTavNodeTableElementList : public CTavNodeList {
 public:
  CTavNodeTableElementList() = default;
  CTavNodeTableElementList(const CTavNodeTableElementList& other) = default;
  ~CTavNodeTableElementList() override = default;
  CTavNodeTableElementList* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;
};

// Column constraint definitions joined by " "; kind 27.
class CTavNodeColumnConstraintList : public CTavNodeList {
 public:
  CTavNodeColumnConstraintList() = default;
  CTavNodeColumnConstraintList(const CTavNodeColumnConstraintList& other) = default;
  ~CTavNodeColumnConstraintList() override = default;
  CTavNodeColumnConstraintList* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;
};

// Domain constraint definitions joined by " "; kind 34.
class CTavNodeDomainConstraintList : public CTavNodeList {
 public:
  CTavNodeDomainConstraintList() = default;
  CTavNodeDomainConstraintList(const CTavNodeDomainConstraintList& other) = default;
  ~CTavNodeDomainConstraintList() override = default;
  CTavNodeDomainConstraintList* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;
};

// Grantees joined by ","; an entry without identifier is PUBLIC and prints
// " PUBLIC"; kind 47.
class CTavNodeGranteeList : public CTavNodeList {
 public:
  CTavNodeGranteeList() = default;
  CTavNodeGranteeList(const CTavNodeGranteeList& other) = default;
  ~CTavNodeGranteeList() override = default;
  CTavNodeGranteeList* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;
};

// Actions joined by ","; without list "ALL PRIVILEGES "; kind 48.
class CTavNodePrivilegeList : public CTavNodeList {
 public:
  CTavNodePrivilegeList() = default;
  CTavNodePrivilegeList(const CTavNodePrivilegeList& other) = default;
  ~CTavNodePrivilegeList() override = default;
  CTavNodePrivilegeList* Clone() const override;
  int32_t Kind() override;
  int Print(CTavUcStr& out) override;
};
