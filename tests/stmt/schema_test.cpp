// Tests of the schema statement nodes built through the node factory and
// their Set operations: printed text, copies, kinds, statement codes and
// families, the eight statements that reach the driver with their names
// completed from the session, and the print-only ones refused with 0x0A00.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/eval/concat.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/parse/constraint.h"
#include "tav/sql/parse/factory.h"
#include "tav/sql/parse/parser.h"
#include "tav/sql/parse/privilege.h"
#include "tav/sql/parse/schemaobj.h"
#include "tav/sql/parse/schemastmt.h"
#include "tav/sql/parse/typeclass.h"
#include "tav/values/char.h"
#include "tav/values/integer.h"
#include "tests/foundation/raised.h"
#include "tests/parse/schematext.h"
#include "tests/parse/textqueries.h"
#include "tests/support/memdriver.h"

namespace {

using tavtest::PrintText;

// Preparing or executing a print-only statement raises this code. The tests compare exact codes,
// so a statement refused for another reason, such as a missing name, fails the comparison instead
// of passing as refused.
constexpr TavConditionCode kNotSupported = 0x0A00;
// Raised by Prepare when the context has no session or the statement lacks the name its operation
// needs, and by Execute when the context has no session.
constexpr TavConditionCode kBadArguments = 0xA00B;
// What a CTavDbms raises when its operation for the statement is not overridden. The code differs
// from kNotSupported, so a test can tell a refusal by the node from one by the driver.
constexpr TavConditionCode kDriverDefault = 0xA00F;
// Thrown by RaisingNode and by nothing else in these tests. Seeing it come out of a parent's Print
// therefore shows that the parent passed the child's condition on unchanged.
constexpr TavConditionCode kRaisedByChild = 0x2201;

// The factory is built on the first call and then shared by the whole file. Its New functions
// return a fresh heap node on each call, so the caller must delete the node or hand it to a parent
// that does.
CTavNodeFactory& F() {
  static CTavNodeFactory factory;
  return factory;
}

// Parts of statements read from SQL text by the library's own productions
// (types, conditions, values, queries), each a new node owned by the caller.
class PartsParser : public CTavParser {
 public:
  // The production is passed as a lambda and not called here, because Run has to load the text and
  // read the first token before the production may start. Capturing this gives the lambda access
  // to the inherited production.
  CTavNode* Type(const char* text) {
    return Run(text, [this] { return ParseDataType(); });
  }
  CTavNode* Condition(const char* text) {
    return Run(text, [this] { return ParseSearchCondition(); });
  }
  CTavNode* Value(const char* text) {
    return Run(text, [this] {
      // The production fills this set with type classes as a second result. The tests need just
      // the node, so the set is dropped when the lambda returns.
      CTavTypeClassSet classes;
      return ParseValueExpression(classes);
    });
  }
  CTavNode* Query(const char* text) {
    return Run(text, [this] {
      // Receives the column types of the query, which the tests do not look at. The list must
      // exist because the production takes its address, and it lives as long as the call.
      CTavList types;
      return ParseQueryExpression(&types);
    });
  }

 private:
  // Shared driver of the four readers. It sets the text, opens a parse with RunParse, reads the
  // first token and runs the production, with RaisedBy turning a raised condition into a code. A
  // parse that raises leaves node null, and that null is returned after the failure has been
  // recorded.
  template <class Production>
  CTavNode* Run(const char* text, Production&& production) {
    SetText(CTavUcStr(text));
    // A local factory is enough, because the nodes it makes are returned and go on living after it
    // is gone.
    CTavNodeFactory factory;
    CTavNode* node = nullptr;
    const TavConditionCode code = RaisedBy([&] {
      node = RunParse(&factory, [&]() -> CTavNode* {
        // The production looks at the current token, so the first one has to be read beforehand.
        // Without this step it would start with nothing to look at.
        Next();
        return production();
      });
    });
    // EXPECT is used and not ASSERT, since the ASSERT macros expand to a plain return and do not
    // compile in a function that returns a value. The text is added to the message to identify the
    // failing part.
    EXPECT_EQ(code, 0u) << text;
    EXPECT_NE(node, nullptr) << text;
    return node;
  }
};

// A new parser for each call keeps a failed parse from affecting the next one. The temporary lives
// until the end of the full expression, which is long enough for the lambda that captured its this
// pointer.
CTavNode* Type(const char* text) { return PartsParser().Type(text); }
CTavNode* Condition(const char* text) { return PartsParser().Condition(text); }
CTavNode* Value(const char* text) { return PartsParser().Value(text); }
CTavNode* Query(const char* text) { return PartsParser().Query(text); }

// A qualified name from its parts, as the parser fills one from the right.
CTavNodeQualifiedName* Name(const char* name, const char* schema = "", const char* catalog = "") {
  // The arguments run from the innermost part outwards, the reverse of the printed order:
  // Name("T", "S", "C") prints as C.S.T and Name("T", "S") as S.T. The node belongs to the caller
  // until a Set call takes it over.
  CTavNodeQualifiedName* node = F().NewQualifiedName();
  node->SetCatalog(CTavIdent(catalog));
  node->SetSchema(CTavIdent(schema));
  node->SetName(CTavIdent(name));
  return node;
}

// A delimited identifier, kept as written.
CTavIdent Delimited(const char* name) {
  // The plain constructor is enough for ordinary names. This one is for names that need quotes
  // when printed: the text a "b" is stored with single quote characters, and the printer adds the
  // outer quotes and doubles the inner ones, giving "a ""b""".
  CTavIdent ident;
  ident.Set(1, CTavUcStr(), CTavUcStr(name));
  return ident;
}

// The identifiers and the list are heap objects handed to the returned node, so the caller has one
// pointer to look after. The order of the names is the order in which they print.
CTavNodeIdentList* Idents(std::initializer_list<const char*> names) {
  auto* list = new CTavList();
  for (const char* name : names) list->Append(new CTavIdent(name));
  CTavNodeIdentList* node = F().NewIdentList();
  node->SetList(list);
  return node;
}

// Appends the pointers without copying them, so an item must not be put into two lists. The list
// is meant to be given to a node through SetList, which makes that node the owner of the items as
// well.
CTavList* ListOf(std::initializer_list<CTavObject*> items) {
  auto* list = new CTavList();
  for (CTavObject* item : items) list->Append(item);
  return list;
}

// Code 1 prints CASCADE and 2 prints RESTRICT. Another value, such as the 3 used in the drop
// tests, prints nothing, the same as having no behaviour node.
CTavNodeDropBehavior* Behavior(int32_t code) {
  CTavNodeDropBehavior* node = F().NewDropBehavior();
  node->Set(code);
  return node;
}

CTavNodeCollate* Collate(const char* name) {
  CTavNodeCollate* node = F().NewCollate();
  node->SetCollation(Name(name));
  return node;
}

// The type is given as SQL text and parsed, while the default, constraints and collation are ready
// nodes or null when absent. The column takes over the nodes passed in and deletes them with
// itself, so a caller must not keep or reuse them.
CTavNodeColumnDef* Column(const char* name, const char* type, CTavNode* value = nullptr,
                          CTavNodeColumnConstraintList* constraints = nullptr,
                          CTavNodeCollate* collation = nullptr) {
  CTavNodeColumnDef* node = F().NewColumnDef();
  node->Set(CTavIdent(name), Type(type), value, constraints, collation);
  return node;
}

CTavNodeTableElementList* Elements(std::initializer_list<CTavObject*> items) {
  CTavNodeTableElementList* node = F().NewTableElementList();
  node->SetList(ListOf(items));
  return node;
}

CTavNodeColumnConstraintList* ColumnConstraints(std::initializer_list<CTavObject*> items) {
  CTavNodeColumnConstraintList* node = F().NewColumnConstraintList();
  node->SetList(ListOf(items));
  return node;
}

// The counterpart of ColumnConstraints for domains. The two list classes are separate types, so a
// list built for a column cannot be given to CreateDomain.
CTavNodeDomainConstraintList* DomainConstraints(std::initializer_list<CTavObject*> items) {
  CTavNodeDomainConstraintList* node = F().NewDomainConstraintList();
  node->SetList(ListOf(items));
  return node;
}

// The two arguments mark absence differently. For initial, 0 means not given, 1 is IMMEDIATE and 2
// is DEFERRED. For deferrable, 0 already means NOT DEFERRABLE, so not given is -1.
// Deferrability(0, -1) prints nothing and Deferrability(1, 0) prints both parts.
CTavNodeDeferrability* Deferrability(int32_t initial, int32_t deferrable) {
  CTavNodeDeferrability* node = F().NewDeferrability();
  node->Set(initial, deferrable);
  return node;
}

// Kind 1 prints UNIQUE and 2 prints PRIMARY KEY; 0 prints nothing. The node serves both as a
// column constraint by itself and as the head of a UniqueConstraint with a column list.
CTavNodeUniqueSpec* UniqueSpec(int32_t kind) {
  CTavNodeUniqueSpec* node = F().NewUniqueSpec();
  node->Set(kind);
  return node;
}

// The condition goes through the parser, so the printed form follows the parser's nodes and not
// the spacing typed here. For example "VALUE > 0" comes back as " VALUE >0", because the VALUE
// node prints blanks around itself.
CTavNodeCheck* Check(const char* condition) {
  CTavNodeCheck* node = F().NewCheck();
  node->Set(Condition(condition));
  return node;
}

// The three codes default to 0, which means the clause is not given and prints nothing. Values out
// of range are treated the same way: a match of 3, a delete rule of 5 and an update rule of -1
// leave just REFERENCES T.
CTavNodeReferences* References(const char* table, CTavNodeIdentList* columns = nullptr,
                               int32_t match = 0, int32_t onDelete = 0, int32_t onUpdate = 0) {
  CTavNodeReferences* node = F().NewReferences();
  node->Set(Name(table), columns, match, onDelete, onUpdate);
  return node;
}

// Joins an optional name, the constraint proper and optional attributes. A null part is left out
// of the text, so a definition with just a name prints " CONSTRAINT C". The leading blank belongs
// to the definition, which explains the double blanks in many expected texts.
CTavNodeColumnConstraintDef* ColumnConstraint(CTavNodeQualifiedName* name, CTavNode* constraint,
                                              CTavNodeDeferrability* attributes = nullptr) {
  CTavNodeColumnConstraintDef* node = F().NewColumnConstraintDef();
  node->Set(name, constraint, attributes);
  return node;
}

CTavNodeTableConstraintDef* TableConstraint(CTavNodeQualifiedName* name, CTavNode* constraint,
                                            CTavNodeDeferrability* attributes = nullptr) {
  CTavNodeTableConstraintDef* node = F().NewTableConstraintDef();
  node->Set(name, constraint, attributes);
  return node;
}

CTavNodeDomainConstraintDef* DomainConstraint(CTavNodeQualifiedName* name, CTavNode* constraint,
                                              CTavNodeDeferrability* attributes = nullptr) {
  CTavNodeDomainConstraintDef* node = F().NewDomainConstraintDef();
  node->Set(name, constraint, attributes);
  return node;
}

// The kind is wrapped in its own UniqueSpec node. The specification prints a blank on both sides
// and the column list brings a leading blank, so kind 2 on column A gives " PRIMARY KEY  (A)" with
// two blanks before the parenthesis.
CTavNodeUniqueConstraint* UniqueConstraint(int32_t kind, CTavNodeIdentList* columns) {
  CTavNodeUniqueConstraint* node = F().NewUniqueConstraint();
  node->Set(UniqueSpec(kind), columns);
  return node;
}

// A character value holding `text` (the external name of a source).
CTavValue* CharValue(const char16_t* text) {
  // The value is made with the largest capacity and marked as varying, so it takes texts of
  // different lengths and prints just what was set: u"abc" comes out as 'abc'. The node that
  // receives the value takes it over.
  auto* value = new CTavChar(CTavChar::kMaxLength);
  value->SetVarying(1);
  value->SetWide(text);
  return value;
}

// An onCommit of 0 prints no ON COMMIT clause, and so does an unknown value such as 9. An unknown
// table kind falls back to the plain CREATE TABLE text.
CTavNodeCreateTable* CreateTable(int32_t kind, CTavNodeQualifiedName* name,
                                 CTavNodeTableElementList* elements, int32_t onCommit = 0) {
  CTavNodeCreateTable* node = F().NewCreateTable();
  node->Set(kind, name, elements, onCommit);
  return node;
}

CTavNodeCreateIndex* CreateIndex(CTavNodeQualifiedName* index, CTavNodeQualifiedName* table,
                                 CTavNodeIdentList* columns, int32_t unique) {
  CTavNodeCreateIndex* node = F().NewCreateIndex();
  node->Set(index, table, columns, unique);
  return node;
}

// The name may be null, since a schema can be created by its authorization alone. In a name given
// as Name("S", "C") the second part is the catalog, because a schema name has one level less than
// a table name.
CTavNodeCreateSchema* CreateSchema(CTavNodeQualifiedName* name, const char* authorization,
                                   CTavNodeQualifiedName* characterSet = nullptr) {
  CTavNodeCreateSchema* node = F().NewCreateSchema();
  node->Set(name, CTavIdent(authorization), characterSet);
  return node;
}

// Works for the drop classes whose Set takes a name and a behaviour. Returning the concrete type
// instead of the base lets a caller use accessors such as SchemaName. Drop column and drop
// constraint are actions inside ALTER TABLE and are built by hand.
template <class Drop>
Drop* Dropped(Drop* node, CTavNodeQualifiedName* name, CTavNodeDropBehavior* behavior = nullptr) {
  node->Set(name, behavior);
  return node;
}

// The action's kind decides the words printed after the table name: a column definition gives ADD
// COLUMN, a table constraint gives ADD, and the alter and drop nodes print their own keywords. An
// action of an unrelated kind prints nothing after the name.
CTavNodeAlterTable* AlterTable(const char* table, CTavNode* action) {
  CTavNodeAlterTable* node = F().NewAlterTable();
  node->Set(Name(table), action);
  return node;
}

// A null value stands for DROP DEFAULT and any other node for SET DEFAULT followed by the node's
// text. There is no separate action code.
CTavNodeAlterColumn* AlterColumn(const char* column, CTavNode* value) {
  CTavNodeAlterColumn* node = F().NewAlterColumn();
  node->Set(CTavIdent(column), value);
  return node;
}

// What the operand must be depends on the action: a constraint definition for ADD, a value for SET
// DEFAULT, a qualified name for DROP CONSTRAINT and null for DROP DEFAULT. An action outside 1 to
// 4 prints neither keywords nor operand.
CTavNodeAlterDomain* AlterDomain(const char* domain, int32_t action, CTavNode* operand) {
  CTavNodeAlterDomain* node = F().NewAlterDomain();
  node->Set(Name(domain), action, operand);
  return node;
}

CTavNodeCreateDomain* CreateDomain(const char* name, const char* type, CTavNode* value = nullptr,
                                   CTavNodeDomainConstraintList* constraints = nullptr,
                                   CTavNodeCollate* collation = nullptr) {
  CTavNodeCreateDomain* node = F().NewCreateDomain();
  node->Set(CTavIdent(name), Type(type), value, constraints, collation);
  return node;
}

// A null column list omits the parenthesised names, and a checkOption of 0 omits the WITH clause,
// so the text then ends with the query itself.
CTavNodeCreateView* CreateView(const char* name, CTavNodeIdentList* columns, const char* query,
                               int32_t checkOption) {
  CTavNodeCreateView* node = F().NewCreateView();
  node->Set(Name(name), columns, Query(query), checkOption);
  return node;
}

CTavNodeCreateCharacterSet* CreateCharacterSet(const char* name, const char* source,
                                               CTavNode* collation) {
  CTavNodeCreateCharacterSet* node = F().NewCreateCharacterSet();
  node->Set(Name(name), Name(source), collation);
  return node;
}

CTavNodeCreateCollation* CreateCollation(const char* name, const char* set, CTavNode* source,
                                         int32_t pad) {
  CTavNodeCreateCollation* node = F().NewCreateCollation();
  node->Set(Name(name), Name(set), source, pad);
  return node;
}

CTavNodeCreateTranslation* CreateTranslation(const char* name, const char* from, const char* to,
                                             CTavNode* source) {
  CTavNodeCreateTranslation* node = F().NewCreateTranslation();
  node->Set(Name(name), Name(from), Name(to), source);
  return node;
}

// The value can be of another class than character. Its text is quoted as a literal, with inner
// quotes doubled: the name a') X ('b prints as 'a'') X (''b'. Without the doubling the first quote
// would end the literal and the rest would be read as SQL.
CTavNodeExternalCollation* ExternalCollation(CTavValue* name) {
  CTavNodeExternalCollation* node = F().NewExternalCollation();
  node->Set(name);
  return node;
}

CTavNodeExternalTranslation* ExternalTranslation(CTavValue* name) {
  CTavNodeExternalTranslation* node = F().NewExternalTranslation();
  node->Set(name);
  return node;
}

// A null collation leaves out the THEN COLLATION part. The test on the pointer is needed here
// because Name would otherwise be called with a null text.
CTavNodeTranslationCollation* TranslationCollation(const char* translation, const char* collation) {
  CTavNodeTranslationCollation* node = F().NewTranslationCollation();
  node->Set(Name(translation), collation ? Name(collation) : nullptr);
  return node;
}

// The check sits inside a domain constraint definition, which is where the deferrability
// attributes belong. That definition gets a null name because the assertion carries the name
// itself; a second one would print an extra CONSTRAINT clause.
CTavNodeCreateAssertion* CreateAssertion(const char* name, const char* condition,
                                         CTavNodeDeferrability* attributes = nullptr) {
  CTavNodeCreateAssertion* node = F().NewCreateAssertion();
  node->Set(Name(name), DomainConstraint(nullptr, Check(condition), attributes));
  return node;
}

CTavNodeAction* Action(int32_t code, CTavNodeIdentList* columns = nullptr) {
  CTavNodeAction* node = F().NewAction();
  node->Set(code, columns);
  return node;
}

CTavNodePrivilegeList* Privileges(std::initializer_list<CTavObject*> actions) {
  CTavNodePrivilegeList* node = F().NewPrivilegeList();
  // For no actions SetList is not called, leaving the node without a list. It then prints ALL
  // PRIVILEGES, which is how the tests write a grant of all privileges.
  if (actions.size() > 0) node->SetList(ListOf(actions));
  return node;
}

// The kind picks the keyword before the name, for example TABLE for 1. Kind 0 has no keyword, so
// the name stands alone.
CTavNodePrivilegeObject* Object(int32_t kind, const char* name) {
  CTavNodePrivilegeObject* node = F().NewPrivilegeObject();
  node->Set(kind, Name(name));
  return node;
}

// Grantees: a null name is a PUBLIC entry (an identifier without name).
CTavNodeGranteeList* Grantees(std::initializer_list<const char*> names) {
  auto* list = new CTavList();
  for (const char* name : names) list->Append(name ? new CTavIdent(name) : new CTavIdent());
  CTavNodeGranteeList* node = F().NewGranteeList();
  node->SetList(list);
  return node;
}

// An option of -1 means WITH GRANT OPTION was not given. The statement text starts with a blank,
// so expected texts begin " GRANT".
CTavNodeGrant* Grant(CTavNodePrivilegeList* privileges, CTavNodePrivilegeObject* object,
                     CTavNodeGranteeList* grantees, int32_t option) {
  CTavNodeGrant* node = F().NewGrant();
  node->Set(privileges, object, grantees, option);
  return node;
}

// optionFor follows the same convention: 1 prints GRANT OPTION FOR and -1 prints nothing. With a
// null behaviour the text ends after the last grantee.
CTavNodeRevoke* Revoke(int32_t optionFor, CTavNodePrivilegeList* privileges,
                       CTavNodePrivilegeObject* object, CTavNodeGranteeList* grantees,
                       CTavNodeDropBehavior* behavior) {
  CTavNodeRevoke* node = F().NewRevoke();
  node->Set(optionFor, privileges, object, grantees, behavior);
  return node;
}

// A child whose print writes a little and then raises.
class RaisingNode : public CTavNode {
 public:
  RaisingNode* Clone() const override { return new RaisingNode(); }
  int Print(CTavUcStr& out) override {
    // Something has to be written before the throw. If the child raised at once, a parent that
    // forgets to clear partial text could not be told apart from one that does.
    out.Append("half");
    return TavThrow(kRaisedByChild, 0, nullptr);
  }
};

// A child that counts its destructions.
class CountingNode : public CTavNode {
 public:
  // The counter is static, so it is shared by originals and copies and survives from one test to
  // the next. A test sets it to 0 before building its nodes, or it would count leftovers.
  static int sDestroyed;
  ~CountingNode() override { ++sDestroyed; }
  CountingNode* Clone() const override { return new CountingNode(); }
  // The comma operator drops the result of Append and returns 1 in its place.
  int Print(CTavUcStr& out) override { return out.Append("COUNTED"), 1; }
};
int CountingNode::sDestroyed = 0;

struct PrintCase {
  const char* name;
  // Builds the tree on demand, so nothing is allocated until the case runs. The caller owns the
  // result.
  std::function<CTavNode*()> build;
  const char* text;
};

// The comparison is exact, blanks included, because the expected texts record where the nodes put
// their leading and trailing blanks. Each tree is deleted before the next one is built. An ASSERT
// failure leaves this helper and skips the remaining cases of the table.
void ExpectPrints(const PrintCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    std::unique_ptr<CTavNode> node(cases[i].build());
    ASSERT_NE(node, nullptr) << cases[i].name;
    EXPECT_EQ(PrintText(*node), cases[i].text) << cases[i].name;
  }
}

// --- Printing ------------------------------------------------------------------------

TEST(SchemaNodesPrint, TablesColumnsIndexesCatalogsAndSchemas) {
  const PrintCase cases[] = {
      {"global temporary table with one column",
       [] {
         return CreateTable(kTavTableGlobalTemporary, Name("T", "S"),
                            Elements({Column("A", "INTEGER")}), kTavOnCommitPreserveRows);
       },
       "CREATE GLOBAL TEMPORARY TABLE S.T(A INTEGER) ON COMMIT PRESERVE ROWS"},
      {"local temporary table deleting rows",
       [] {
         return CreateTable(kTavTableLocalTemporary, Name("T"), Elements({Column("A", "INTEGER")}),
                            kTavOnCommitDeleteRows);
       },
       "CREATE LOCAL TEMPORARY TABLE T(A INTEGER) ON COMMIT DELETE ROWS"},
      {"an unknown table kind prints as a persistent table",
       [] { return CreateTable(7, Name("T"), Elements({Column("A", "INTEGER")}), 9); },
       "CREATE TABLE T(A INTEGER)"},
      {"columns and a table constraint in the order written",
       [] {
         // The elements print in list order and are not sorted by kind, so the constraint stays
         // between columns A and B. The separator ", " meets the constraint's own leading blank,
         // which gives two blanks before PRIMARY KEY.
         return CreateTable(kTavTablePersistent, Name("T", "S", "C"),
                            Elements({Column("A", "INTEGER"),
                                      TableConstraint(nullptr, UniqueConstraint(2, Idents({"A"}))),
                                      Column("B", "CHARACTER(10)")}));
       },
       "CREATE TABLE C.S.T(A INTEGER,  PRIMARY KEY  (A), B CHARACTER(10))"},
      {"column with default, named NOT NULL and collation",
       [] {
         return Column("A", "CHARACTER(4)", Value("'x'"),
                       ColumnConstraints({ColumnConstraint(Name("C1"), F().NewNotNull())}),
                       Collate("K"));
       },
       "A CHARACTER(4) DEFAULT 'x' CONSTRAINT C1 NOT NULL  COLLATE K"},
      {"column with a collation only",
       [] { return Column("A", "CHARACTER(4)", nullptr, nullptr, Collate("K")); },
       "A CHARACTER(4) COLLATE K"},
      {"column constraints separated by one blank",
       [] {
         return Column("A", "INTEGER", nullptr,
                       ColumnConstraints({ColumnConstraint(nullptr, UniqueSpec(1)),
                                          ColumnConstraint(nullptr, F().NewNotNull())}));
       },
       "A INTEGER UNIQUE   NOT NULL "},
      {"delimited column name goes through the identifier printer",
       [] {
         // Built by hand because the Column helper takes a plain name and wraps it in an ordinary
         // identifier, while this case needs a delimited one.
         CTavNodeColumnDef* node = F().NewColumnDef();
         node->Set(Delimited("a \"b\""), Type("INTEGER"), nullptr, nullptr, nullptr);
         return node;
       },
       "\"a \"\"b\"\"\" INTEGER"},
      {"index on two columns ends with a blank",
       [] { return CreateIndex(Name("I"), Name("T"), Idents({"A", "B"}), 0); },
       "CREATE INDEX I ON T (A, B) "},
      {"unique index",
       [] { return CreateIndex(Name("I", "S"), Name("T", "S"), Idents({"A"}), 1); },
       "CREATE UNIQUE INDEX S.I ON S.T (A) "},
      {"catalog", [] {
         CTavNodeCreateCatalog* node = F().NewCreateCatalog();
         node->Set(Name("K"));
         return node;
       },
       "CREATE CATALOG K"},
      {"schema by authorization only: two blanks on both sides",
       [] { return CreateSchema(nullptr, "U"); }, "CREATE SCHEMA  AUTHORIZATION  U"},
      {"schema with catalog, authorization and character set",
       [] { return CreateSchema(Name("S", "C"), "U", Name("LATIN1")); },
       "CREATE SCHEMA C.S AUTHORIZATION  U DEFAULT CHARACTER SET LATIN1"},
      {"schema name alone", [] { return CreateSchema(Name("S"), ""); }, "CREATE SCHEMA S"},
  };
  ExpectPrints(cases, std::size(cases));
}

// A behaviour node is optional and its keyword comes last. DROP CATALOG is the exception: it
// accepts the node but leaves it out of the text.
TEST(SchemaNodesPrint, DropStatementsAndBehaviours) {
  const PrintCase cases[] = {
      {"drop catalog never prints its behaviour",
       [] { return Dropped(F().NewDropCatalog(), Name("K"), Behavior(kTavDropCascade)); },
       "DROP CATALOG K"},
      {"drop schema restrict",
       [] { return Dropped(F().NewDropSchema(), Name("S", "C"), Behavior(kTavDropRestrict)); },
       "DROP SCHEMA C.S RESTRICT"},
      {"drop table without behaviour has no trailing keyword",
       [] { return Dropped(F().NewDropTable(), Name("T")); }, "DROP TABLE T"},
      {"drop table cascade",
       [] { return Dropped(F().NewDropTable(), Name("T", "S"), Behavior(kTavDropCascade)); },
       "DROP TABLE S.T CASCADE"},
      {"drop view", [] { return Dropped(F().NewDropView(), Name("V"), Behavior(1)); },
       "DROP VIEW V CASCADE"},
      {"drop domain", [] { return Dropped(F().NewDropDomain(), Name("D"), Behavior(2)); },
       "DROP DOMAIN D RESTRICT"},
      {"drop character set", [] { return Dropped(F().NewDropCharacterSet(), Name("CS")); },
       "DROP CHARACTER SET CS"},
      {"drop collation", [] { return Dropped(F().NewDropCollation(), Name("K")); },
       "DROP COLLATION K"},
      {"drop translation", [] { return Dropped(F().NewDropTranslation(), Name("TR")); },
       "DROP TRANSLATION TR"},
      {"drop assertion", [] { return Dropped(F().NewDropAssertion(), Name("A")); },
       "DROP ASSERTION A"},
      {"drop index", [] { return Dropped(F().NewDropIndex(), Name("I", "S", "C")); },
       "DROP INDEX C.S.I"},
      {"behaviour outside 1 and 2 prints nothing",
       [] { return Dropped(F().NewDropTable(), Name("T"), Behavior(3)); }, "DROP TABLE T"},
  };
  ExpectPrints(cases, std::size(cases));
}

// The expected texts add up from the blanks of the parts. " MATCH PARTIAL ", " ON DELETE SET NULL
// " and " ON UPDATE NO ACTION " each bring a blank at both ends, so two stand between neighbours.
// A reference with columns adds one more blank after the closing parenthesis.
TEST(SchemaNodesPrint, Constraints) {
  const PrintCase cases[] = {
      {"definition with a name only",
       [] { return ColumnConstraint(Name("C"), nullptr); }, " CONSTRAINT C"},
      {"deferrability not given prints nothing", [] { return Deferrability(0, -1); }, ""},
      {"initially deferred deferrable",
       [] { return Deferrability(2, 1); }, " INITIALLY DEFERRED  DEFERRABLE "},
      {"initially immediate not deferrable",
       [] { return Deferrability(1, 0); }, " INITIALLY IMMEDIATE  NOT DEFERRABLE "},
      {"references with table only", [] { return References("T"); }, " REFERENCES T"},
      {"references with columns and MATCH FULL",
       [] { return References("T", Idents({"A", "B"}), kTavRefMatchFull); },
       " REFERENCES T(A, B)  MATCH FULL "},
      {"ON UPDATE printed after ON DELETE",
       [] { return References("T", nullptr, kTavRefMatchPartial, kTavRefSetNull, kTavRefNoAction); },
       " REFERENCES T MATCH PARTIAL  ON DELETE SET NULL  ON UPDATE NO ACTION "},
      {"ON DELETE CASCADE and ON UPDATE SET DEFAULT",
       [] { return References("T", nullptr, 0, kTavRefCascade, kTavRefSetDefault); },
       " REFERENCES T ON DELETE CASCADE  ON UPDATE SET DEFAULT "},
      {"values out of range print nothing",
       [] { return References("T", nullptr, 3, 5, -1); }, " REFERENCES T"},
      {"not null", [] { return F().NewNotNull(); }, " NOT NULL "},
      {"unique kind 0 prints nothing", [] { return UniqueSpec(0); }, ""},
      {"primary key table constraint",
       [] { return TableConstraint(nullptr, UniqueConstraint(2, Idents({"A"}))); },
       " PRIMARY KEY  (A)"},
      {"foreign key",
       [] {
         // The foreign key joins its own columns with a References node. The wrapping table
         // constraint has neither name nor attributes here, so it adds nothing to the text.
         CTavNodeForeignKey* node = F().NewForeignKey();
         node->Set(Idents({"A"}), References("T"));
         return TableConstraint(nullptr, node);
       },
       " FOREIGN KEY (A) REFERENCES T"},
      {"check with attributes",
       [] { return DomainConstraint(Name("K"), Check("VALUE > 0"), Deferrability(2, 1)); },
       " CONSTRAINT K CHECK ( VALUE >0) INITIALLY DEFERRED  DEFERRABLE "},
  };
  ExpectPrints(cases, std::size(cases));
}

// The alter forms are not uniform about the final blank. ALTER COLUMN with DROP DEFAULT ends
// without one, while ALTER DOMAIN with DROP DEFAULT ends with one. Both are fixed here, so a
// change in either printer shows up.
TEST(SchemaNodesPrint, AlterTableDomainsAndViews) {
  const PrintCase cases[] = {
      {"add column", [] { return AlterTable("T", Column("C", "INTEGER")); },
       "ALTER TABLE T ADD COLUMN C INTEGER"},
      {"add a table constraint",
       [] { return AlterTable("T", TableConstraint(Name("K"), UniqueConstraint(1, Idents({"A"})))); },
       "ALTER TABLE T ADD  CONSTRAINT K UNIQUE  (A)"},
      {"alter column drop default has no trailing blank",
       [] { return AlterTable("T", AlterColumn("C", nullptr)); },
       "ALTER TABLE T ALTER COLUMN C DROP DEFAULT"},
      {"alter column set default",
       [] { return AlterTable("T", AlterColumn("C", Value("5"))); },
       "ALTER TABLE T ALTER COLUMN C SET DEFAULT 5"},
      {"drop column cascade",
       [] {
         CTavNodeDropColumn* node = F().NewDropColumn();
         node->Set(CTavIdent("C"), Behavior(kTavDropCascade));
         return AlterTable("T", node);
       },
       "ALTER TABLE T DROP COLUMN C CASCADE"},
      {"drop constraint restrict",
       [] {
         CTavNodeDropConstraint* node = F().NewDropConstraint();
         node->Set(Name("K", "S"), Behavior(kTavDropRestrict));
         return AlterTable("T", node);
       },
       "ALTER TABLE T DROP CONSTRAINT S.K RESTRICT"},
      {"an action of another kind prints nothing",
       [] { return AlterTable("T", F().NewNotNull()); }, "ALTER TABLE T"},
      {"domain gets AS between name and type", [] { return CreateDomain("D", "INTEGER"); },
       "CREATE DOMAIN D AS INTEGER"},
      {"domain with default, constraint and collation",
       [] {
         // The three optional parts print in the fixed order default, constraints, collation,
         // whatever nodes they hold. The constraint has no name, so its text starts directly with
         // " CHECK (".
         return CreateDomain("D", "CHARACTER(3)", Value("'a'"),
                             DomainConstraints({DomainConstraint(nullptr, Check("VALUE<>'b'"))}),
                             Collate("K"));
       },
       "CREATE DOMAIN D AS CHARACTER(3) DEFAULT 'a' CHECK ( VALUE <>'b') COLLATE K"},
      {"alter domain drop default ends with a blank",
       [] { return AlterDomain("D", kTavAlterDomainDropDefault, nullptr); },
       "ALTER DOMAIN D DROP DEFAULT "},
      {"alter domain add constraint",
       [] {
         return AlterDomain("D", kTavAlterDomainAddConstraint,
                            DomainConstraint(Name("K"), Check("VALUE>1")));
       },
       "ALTER DOMAIN D ADD  CONSTRAINT K CHECK ( VALUE >1)"},
      {"alter domain set default",
       [] { return AlterDomain("D", kTavAlterDomainSetDefault, Value("7")); },
       "ALTER DOMAIN D SET DEFAULT 7"},
      {"alter domain drop constraint",
       [] { return AlterDomain("D", kTavAlterDomainDropConstraint, Name("K")); },
       "ALTER DOMAIN D DROP CONSTRAINT K"},
      {"alter domain action outside 1 to 4 prints the name only",
       [] { return AlterDomain("D", 9, Value("7")); }, "ALTER DOMAIN D"},
      {"view with check option",
       [] { return CreateView("V", nullptr, "SELECT A FROM T", kTavCheckCascaded); },
       "CREATE VIEW V AS SELECT A FROM T WITH CASCADED CHECK OPTION"},
      {"view with columns and local check option",
       [] { return CreateView("V", Idents({"X", "Y"}), "SELECT A, B FROM T", kTavCheckLocal); },
       "CREATE VIEW V (X, Y) AS SELECT A, B FROM T WITH LOCAL CHECK OPTION"},
      {"view without clause ends with the query",
       [] { return CreateView("V", nullptr, "SELECT A FROM T", 0); },
       "CREATE VIEW V AS SELECT A FROM T"},
  };
  ExpectPrints(cases, std::size(cases));
}

// Sources print a leading blank after "FROM ", which gives the double blank in "FROM  DEFAULT".
// For a character set the kind of the third child matters: a Collate node prints as COLLATE Z,
// while the collation sources are introduced by COLLATION FROM.
TEST(SchemaNodesPrint, CharacterSetsCollationsTranslationsAndAssertions) {
  const PrintCase cases[] = {
      {"character set", [] { return CreateCharacterSet("X", "Y", nullptr); },
       "CREATE CHARACTER SET X AS GET Y"},
      {"character set with COLLATE",
       [] { return CreateCharacterSet("X", "Y", Collate("Z")); },
       "CREATE CHARACTER SET X AS GET Y COLLATE Z"},
      {"character set with COLLATION FROM DEFAULT",
       [] { return CreateCharacterSet("X", "Y", F().NewDefaultCollation()); },
       "CREATE CHARACTER SET X AS GET Y COLLATION FROM  DEFAULT "},
      {"collation from an external name, no pad",
       [] { return CreateCollation("K", "L", ExternalCollation(CharValue(u"abc")), kTavNoPad); },
       "CREATE COLLATION K FOR L FROM  EXTERNAL ('abc') NO PAD"},
      {"collation from default, pad space",
       [] { return CreateCollation("K", "L", F().NewDefaultCollation(), kTavPadSpace); },
       "CREATE COLLATION K FOR L FROM  DEFAULT  PAD SPACE"},
      {"pad attribute outside 1 and 2 prints nothing",
       [] {
         CTavNodeDescCollation* source = F().NewDescCollation();
         source->Set(Name("D"));
         return CreateCollation("K", "L", source, 3);
       },
       "CREATE COLLATION K FOR L FROM  DESC (D)"},
      {"collation from a collation name",
       [] {
         CTavNodeCollationName* source = F().NewCollationName();
         source->Set(Name("M", "S"));
         return CreateCollation("K", "L", source, 0);
       },
       "CREATE COLLATION K FOR L FROM  S.M"},
      {"translation then collation", [] { return TranslationCollation("T", "C"); },
       " TRANSLATION T THEN COLLATION C"},
      {"translation alone", [] { return TranslationCollation("T", nullptr); }, " TRANSLATION T"},
      {"external name with a quote is printed as a literal",
       [] { return ExternalCollation(CharValue(u"a') X ('b")); }, " EXTERNAL ('a'') X (''b')"},
      {"external null value contributes no characters",
       [] {
         CTavValue* value = CharValue(u"abc");
         // The value still had the text abc before this call. The expected output is an empty
         // literal, so the null state has to win over the old characters, and the parentheses and
         // quotes stay.
         value->SetNull();
         return ExternalTranslation(value);
       },
       " EXTERNAL ('')"},
      {"external name without value", [] { return ExternalTranslation(nullptr); },
       " EXTERNAL ('')"},
      {"external name of another class prints its text as a literal",
       [] {
         // A value that is not a character string is converted to its text and quoted like the
         // others, so 42 prints as '42' and not as a bare number.
         auto* value = new CTavInteger();
         value->SetLong(42);
         return ExternalCollation(value);
       },
       " EXTERNAL ('42')"},
      {"translation from identity",
       [] { return CreateTranslation("T", "A", "B", F().NewIdentityTranslation()); },
       "CREATE TRANSLATION T FOR A TO B FROM  IDENTITY "},
      {"translation from a name",
       [] {
         CTavNodeTranslationName* source = F().NewTranslationName();
         source->Set(Name("U"));
         return CreateTranslation("T", "A", "B", source);
       },
       "CREATE TRANSLATION T FOR A TO B FROM  U"},
      {"translation from an external name",
       [] { return CreateTranslation("T", "A", "B", ExternalTranslation(CharValue(u"x"))); },
       "CREATE TRANSLATION T FOR A TO B FROM  EXTERNAL ('x')"},
      {"assertion", [] { return CreateAssertion("A", "X>0"); },
       "CREATE ASSERTION A CHECK (X>0)"},
      {"assertion with attributes",
       [] { return CreateAssertion("A", "X>0", Deferrability(2, 1)); },
       "CREATE ASSERTION A CHECK (X>0) INITIALLY DEFERRED  DEFERRABLE "},
  };
  ExpectPrints(cases, std::size(cases));
}

// In " TO  PUBLIC" the second blank belongs to the PUBLIC entry, which is also why a list reads
// "U,V, PUBLIC" while named grantees follow the comma directly. In the same way "ALL PRIVILEGES "
// ends with a blank and " ON " starts with one.
TEST(SchemaNodesPrint, GrantAndRevoke) {
  const PrintCase cases[] = {
      {"all privileges to public",
       [] { return Grant(Privileges({}), Object(1, "T"), Grantees({nullptr}), -1); },
       " GRANT ALL PRIVILEGES  ON TABLE T TO  PUBLIC"},
      {"two actions with columns and grant option",
       [] {
         return Grant(Privileges({Action(kTavActionSelect), Action(kTavActionUpdate, Idents({"A", "B"}))}),
                      Object(kTavPrivObjectTable, "T"), Grantees({"U"}), kTavGrantOptionGiven);
       },
       " GRANT SELECT,UPDATE(A, B) ON TABLE T TO U WITH GRANT OPTION "},
      {"usage on a collation to two grantees and public",
       [] {
         return Grant(Privileges({Action(kTavActionUsage)}), Object(kTavPrivObjectCollation, "C"),
                      Grantees({"U", "V", nullptr}), -1);
       },
       " GRANT USAGE ON COLLATION C TO U,V, PUBLIC"},
      {"revoke grant option for, cascade",
       [] {
         return Revoke(1, Privileges({Action(kTavActionSelect)}), Object(kTavPrivObjectDomain, "D"),
                       Grantees({"U"}), Behavior(kTavDropCascade));
       },
       " REVOKE GRANT OPTION FOR SELECT ON DOMAIN D FROM U CASCADE"},
      {"revoke without behaviour ends with the grantees",
       [] {
         return Revoke(-1, Privileges({Action(kTavActionDelete), Action(kTavActionInsert)}),
                       Object(kTavPrivObjectTranslation, "TR"), Grantees({"U"}), nullptr);
       },
       " REVOKE DELETE,INSERT ON TRANSLATION TR FROM U"},
      {"character set object", [] { return Object(kTavPrivObjectCharacterSet, "S"); },
       "CHARACTER SET S"},
      {"object of kind 0 prints its name only", [] { return Object(0, "S"); }, "S"},
      {"references with columns", [] { return Action(kTavActionReferences, Idents({"A"})); },
       "REFERENCES(A)"},
      {"action code 0 prints nothing", [] { return Action(0); }, ""},
  };
  ExpectPrints(cases, std::size(cases));
}

// The raising child is placed at different depths. In the first case it is a default inside a
// column, inside the element list, inside the table, so the condition has to pass through several
// Print calls before it reaches the caller.
TEST(SchemaNodesPrint, FailedChildPrintEmptiesTheWholeText) {
  const PrintCase cases[] = {
      {"create table with a failing default",
       [] {
         return CreateTable(1, Name("T"), Elements({Column("A", "INTEGER", new RaisingNode())}));
       },
       ""},
      {"alter table set default", [] { return AlterTable("T", AlterColumn("C", new RaisingNode())); },
       ""},
      {"check condition",
       [] {
         CTavNodeCheck* check = F().NewCheck();
         check->Set(new RaisingNode());
         return TableConstraint(Name("K"), check);
       },
       ""},
      {"view query",
       [] {
         CTavNodeCreateView* node = F().NewCreateView();
         node->Set(Name("V"), nullptr, new RaisingNode(), 1);
         return node;
       },
       ""},
      {"collation source", [] { return CreateCollation("K", "L", new RaisingNode(), 1); }, ""},
      {"alter domain operand", [] { return AlterDomain("D", 2, new RaisingNode()); }, ""},
  };
  for (const PrintCase& c : cases) {
    std::unique_ptr<CTavNode> node(c.build());
    // The buffer starts with text of its own. Print appends to what it is given, and the length of
    // 0 checked below shows that a failure clears the buffer completely, the earlier text
    // included, and not just the part written by the failing node.
    CTavUcStr out("before ");
    EXPECT_EQ(RaisedBy([&] { node->Print(out); }), kRaisedByChild) << c.name;
    EXPECT_EQ(out.Length(), 0) << c.name;
  }
}

// --- Kinds, codes, families ------------------------------------------------------------

struct KindCase {
  const char* name;
  std::function<CTavNode*()> make;
  // Expected answer of Kind(), which the accessors and the ALTER TABLE printer use to tell
  // children apart. Two classes sharing a number would be mistaken for each other.
  int32_t kind;
  int32_t code;  // statement code; 0 for a part of a statement
};

// Each maker is called twice to show that the factory hands out separate objects and not one
// shared instance. Statements are then checked for their code, their family and a copy that keeps
// both; parts of statements are checked for their kind.
TEST(SchemaNodesKinds, FactoryNodesAnswerTheirKindCodeAndSchemaFamily) {
  const KindCase cases[] = {
      {"column definition", [] { return F().NewColumnDef(); }, 19, 0},
      {"deferrability", [] { return F().NewDeferrability(); }, 21, 0},
      {"column constraint definition", [] { return F().NewColumnConstraintDef(); }, 22, 0},
      {"references", [] { return F().NewReferences(); }, 23, 0},
      {"not null", [] { return F().NewNotNull(); }, 24, 0},
      {"unique specification", [] { return F().NewUniqueSpec(); }, 25, 0},
      {"check", [] { return F().NewCheck(); }, 26, 0},
      {"table constraint definition", [] { return F().NewTableConstraintDef(); }, 28, 0},
      {"unique constraint", [] { return F().NewUniqueConstraint(); }, 29, 0},
      {"foreign key", [] { return F().NewForeignKey(); }, 30, 0},
      {"drop column", [] { return F().NewDropColumn(); }, 31, 0},
      {"alter column", [] { return F().NewAlterColumn(); }, 32, 0},
      {"drop constraint", [] { return F().NewDropConstraint(); }, 33, 0},
      {"domain constraint definition", [] { return F().NewDomainConstraintDef(); }, 35, 0},
      {"translation collation", [] { return F().NewTranslationCollation(); }, 36, 0},
      {"external collation", [] { return F().NewExternalCollation(); }, 37, 0},
      {"desc collation", [] { return F().NewDescCollation(); }, 38, 0},
      {"default collation", [] { return F().NewDefaultCollation(); }, 39, 0},
      {"collation name", [] { return F().NewCollationName(); }, 40, 0},
      {"translation name", [] { return F().NewTranslationName(); }, 41, 0},
      {"external translation", [] { return F().NewExternalTranslation(); }, 42, 0},
      {"identity translation", [] { return F().NewIdentityTranslation(); }, 43, 0},
      {"privilege object", [] { return F().NewPrivilegeObject(); }, 46, 0},
      {"action", [] { return F().NewAction(); }, 49, 0},
      {"drop behaviour", [] { return F().NewDropBehavior(); }, 50, 0},
      {"create translation", [] { return F().NewCreateTranslation(); }, 44, 17},
      {"create assertion", [] { return F().NewCreateAssertion(); }, 45, 5},
      {"create catalog", [] { return F().NewCreateCatalog(); }, 157, 6},
      {"create schema", [] { return F().NewCreateSchema(); }, 158, 13},
      {"create table", [] { return F().NewCreateTable(); }, 159, 14},
      {"create index", [] { return F().NewCreateIndex(); }, 160, 16},
      {"create domain", [] { return F().NewCreateDomain(); }, 161, 9},
      {"create view", [] { return F().NewCreateView(); }, 162, 15},
      {"create collation", [] { return F().NewCreateCollation(); }, 163, 8},
      {"create character set", [] { return F().NewCreateCharacterSet(); }, 164, 7},
      {"alter table", [] { return F().NewAlterTable(); }, 165, 4},
      {"alter domain", [] { return F().NewAlterDomain(); }, 166, 3},
      {"drop catalog", [] { return F().NewDropCatalog(); }, 167, 24},
      {"drop schema", [] { return F().NewDropSchema(); }, 168, 28},
      {"drop table", [] { return F().NewDropTable(); }, 169, 29},
      {"drop view", [] { return F().NewDropView(); }, 170, 31},
      {"drop domain", [] { return F().NewDropDomain(); }, 171, 27},
      {"drop character set", [] { return F().NewDropCharacterSet(); }, 172, 25},
      {"drop collation", [] { return F().NewDropCollation(); }, 173, 26},
      {"drop translation", [] { return F().NewDropTranslation(); }, 174, 30},
      {"drop assertion", [] { return F().NewDropAssertion(); }, 175, 23},
      {"drop index", [] { return F().NewDropIndex(); }, 176, 32},
      {"grant", [] { return F().NewGrant(); }, 177, 36},
      {"revoke", [] { return F().NewRevoke(); }, 178, 40},
  };
  for (const KindCase& c : cases) {
    std::unique_ptr<CTavNode> first(c.make());
    std::unique_ptr<CTavNode> second(c.make());
    ASSERT_NE(first, nullptr) << c.name;
    EXPECT_NE(first.get(), second.get()) << c.name;
    EXPECT_EQ(first->Kind(), c.kind) << c.name;
    // The cast decides whether the node is a statement at all. A part such as a column definition
    // must give null here, since it has no statement code and cannot be handed to PrepareParsed.
    auto* statement = dynamic_cast<CTavNodeStmt*>(first.get());
    if (c.code == 0) {
      EXPECT_EQ(statement, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(statement, nullptr) << c.name;
    EXPECT_EQ(statement->StatementCode(), c.code) << c.name;
    // The four family questions are asked together because they should exclude one another: a
    // schema statement answers 1 here and 0 to the other three.
    EXPECT_EQ(statement->IsSchemaStatement(), 1) << c.name;
    EXPECT_EQ(statement->IsDataStatement(), 0) << c.name;
    EXPECT_EQ(statement->IsTransactionStatement(), 0) << c.name;
    EXPECT_EQ(statement->IsSessionStatement(), 0) << c.name;
    // A copy answers the same kind and code.
    std::unique_ptr<CTavNodeStmt> copy(static_cast<CTavNodeStmt*>(statement->Clone()));
    ASSERT_NE(copy, nullptr) << c.name;
    EXPECT_EQ(copy->Kind(), c.kind) << c.name;
    EXPECT_EQ(copy->StatementCode(), c.code) << c.name;
  }
}

// A new node has to be usable before Set is called. Absence is 0 or null where 0 has no other
// meaning, and -1 where 0 could be taken for a real answer, as with the deferrable flag, the grant
// option and GRANT OPTION FOR.
TEST(SchemaNodesKinds, EmptyNodesHoldTheDefaultsOfTheirClasses) {
  std::unique_ptr<CTavNodeCreateTable> table(F().NewCreateTable());
  EXPECT_EQ(table->TableKind(), kTavTablePersistent);
  EXPECT_EQ(table->OnCommit(), 0);
  EXPECT_EQ(table->TableName(), nullptr);
  EXPECT_EQ(table->ColumnCount(), 0);
  // No element list has been set at this point, so the accessor has to cope with a missing list as
  // well as with an index out of range.
  EXPECT_EQ(table->ColumnDef(0), nullptr);
  std::unique_ptr<CTavNodeDeferrability> deferrability(F().NewDeferrability());
  EXPECT_EQ(deferrability->InitialMode(), 0);
  EXPECT_EQ(deferrability->Deferrability(), -1);
  std::unique_ptr<CTavNodeGrant> grant(F().NewGrant());
  EXPECT_EQ(grant->GrantOption(), -1);
  std::unique_ptr<CTavNodeRevoke> revoke(F().NewRevoke());
  EXPECT_EQ(revoke->GrantOptionFor(), -1);
  EXPECT_EQ(revoke->Behavior(), nullptr);
  std::unique_ptr<CTavNodeCreateIndex> index(F().NewCreateIndex());
  EXPECT_EQ(index->IsUnique(), 0);
  std::unique_ptr<CTavNodeCreateSchema> schema(F().NewCreateSchema());
  EXPECT_EQ(schema->SchemaName().Length(), 0);
  EXPECT_EQ(schema->CatalogName().Length(), 0);
  // An empty node prints without failing.
  EXPECT_EQ(PrintText(*table), "CREATE TABLE ");
  // The keywords print even without children. " GRANT ", " ON " and " TO " follow each other
  // directly, which gives two blanks between the words. A missing privilege list prints nothing,
  // unlike a list node without actions, which prints ALL PRIVILEGES.
  EXPECT_EQ(PrintText(*grant), " GRANT  ON  TO ");
}

// --- Accessors -----------------------------------------------------------------------

TEST(SchemaNodesAccess, CreateTableSelectsElementsByKind) {
  std::unique_ptr<CTavNodeCreateTable> table(CreateTable(
      1, Name("T"),
      Elements({TableConstraint(Name("K1"), UniqueConstraint(1, Idents({"A"}))), Column("A", "INTEGER"),
                Column("B", "INTEGER"), TableConstraint(Name("K2"), Check("A>B"))})));
  ASSERT_EQ(table->ColumnCount(), 2);
  EXPECT_EQ(table->ColumnDef(0)->Name(), CTavIdent("A"));
  EXPECT_EQ(table->ColumnDef(1)->Name(), CTavIdent("B"));
  EXPECT_EQ(table->ColumnDef(2), nullptr);
  // A negative index answers null like one past the end, so a caller can test the pointer without
  // checking the range first.
  EXPECT_EQ(table->ColumnDef(-1), nullptr);
  ASSERT_EQ(table->TableConstraintCount(), 2);
  EXPECT_EQ(table->TableConstraintDef(0)->Name()->Name(), CTavIdent("K1"));
  EXPECT_EQ(table->TableConstraintDef(1)->Name()->Name(), CTavIdent("K2"));
  EXPECT_EQ(table->TableConstraintDef(2), nullptr);

  std::unique_ptr<CTavNodeCreateTable> columnsOnly(
      CreateTable(1, Name("T"), Elements({Column("A", "INTEGER")})));
  EXPECT_EQ(columnsOnly->TableConstraintCount(), 0);
  EXPECT_EQ(columnsOnly->ColumnDef(columnsOnly->ColumnCount()), nullptr);
}

TEST(SchemaNodesAccess, ColumnDefinitionAnswersItsParts) {
  std::unique_ptr<CTavNodeColumnDef> column(
      Column("A", "CHARACTER(5)", Value("'d'"),
             ColumnConstraints({ColumnConstraint(nullptr, F().NewNotNull()),
                                ColumnConstraint(Name("U"), UniqueSpec(1))}),
             Collate("K")));
  EXPECT_EQ(column->Name(), CTavIdent("A"));
  ASSERT_NE(column->DataType(), nullptr);
  // A parsed data type is a cast type node, the same kind as the type in a CAST expression, so
  // code that inspects a column type has to expect that class.
  EXPECT_EQ(column->DataType()->Kind(), kTavKindCastType);
  ASSERT_NE(column->Default(), nullptr);
  EXPECT_EQ(column->ConstraintCount(), 2);
  ASSERT_NE(column->ConstraintAt(1), nullptr);
  // ConstraintAt answers the wrapping definition, which holds the name and attributes. The
  // constraint itself is one step further, through Constraint().
  EXPECT_EQ(column->ConstraintAt(1)->Constraint()->Kind(), kTavKindUniqueSpec);
  EXPECT_EQ(column->ConstraintAt(2), nullptr);
  EXPECT_EQ(column->ConstraintAt(-1), nullptr);
  ASSERT_NE(column->Collation(), nullptr);
  // Collation() answers the qualified name inside the COLLATE node and not the node itself, so
  // Name() here is the last part of that name.
  EXPECT_EQ(column->Collation()->Name(), CTavIdent("K"));

  std::unique_ptr<CTavNodeColumnDef> bare(Column("B", "INTEGER"));
  EXPECT_EQ(bare->ConstraintCount(), 0);
  EXPECT_EQ(bare->ConstraintAt(0), nullptr);
  EXPECT_EQ(bare->Collation(), nullptr);
  EXPECT_EQ(bare->Default(), nullptr);
}

// Schema names are shifted by one level: in Name("S", "C") the catalog C sits in the schema part,
// and CatalogName has to read it from there. A catalog statement has its name in the last part
// instead, as Name("K") shows.
TEST(SchemaNodesAccess, SchemaAndCatalogNamesComeFromTheRightParts) {
  std::unique_ptr<CTavNodeCreateSchema> schema(CreateSchema(Name("S", "C"), "U", Name("CS")));
  EXPECT_EQ(schema->SchemaName(), CTavIdent("S"));
  EXPECT_EQ(schema->CatalogName(), CTavIdent("C"));
  EXPECT_EQ(schema->Authorization(), CTavIdent("U"));
  ASSERT_NE(schema->DefaultCharacterSet(), nullptr);

  std::unique_ptr<CTavNodeDropSchema> drop(Dropped(F().NewDropSchema(), Name("S", "C"), Behavior(1)));
  EXPECT_EQ(drop->SchemaName(), CTavIdent("S"));
  EXPECT_EQ(drop->CatalogName(), CTavIdent("C"));
  EXPECT_EQ(drop->Behavior()->Behavior(), kTavDropCascade);

  std::unique_ptr<CTavNodeDropCatalog> dropCatalog(Dropped(F().NewDropCatalog(), Name("K")));
  EXPECT_EQ(dropCatalog->CatalogName(), CTavIdent("K"));
  std::unique_ptr<CTavNodeCreateCatalog> catalog(F().NewCreateCatalog());
  catalog->Set(Name("K"));
  EXPECT_EQ(catalog->CatalogName(), CTavIdent("K"));
}

// --- Copies and ownership ---------------------------------------------------------------

TEST(SchemaNodesCopy, CopiesAreDeepAndPrintTheSame) {
  const std::function<CTavNode*()> builders[] = {
      [] {
        return CreateTable(3, Name("T", "S"),
                           Elements({Column("A", "INTEGER", Value("1"),
                                            ColumnConstraints({ColumnConstraint(Name("C"), F().NewNotNull(),
                                                                                Deferrability(1, 0))})),
                                     TableConstraint(nullptr, UniqueConstraint(2, Idents({"A"})))}),
                           2);
      },
      [] { return AlterDomain("D", 1, DomainConstraint(Name("K"), Check("VALUE>0"))); },
      [] { return CreateView("V", Idents({"X"}), "SELECT A FROM T", 2); },
      [] {
        return Revoke(1, Privileges({Action(4, Idents({"A"}))}), Object(2, "D"),
                      Grantees({"U", nullptr}), Behavior(2));
      },
      [] { return CreateCollation("K", "L", ExternalCollation(CharValue(u"ext")), 1); },
      [] { return CreateCharacterSet("X", "Y", TranslationCollation("T", "C")); },
      [] { return CreateAssertion("A", "X>0", Deferrability(2, 1)); },
      [] { return CreateIndex(Name("I"), Name("T"), Idents({"A", "B"}), 1); },
  };
  for (const auto& build : builders) {
    std::unique_ptr<CTavNode> source(build());
    // Taken before the source is destroyed, since it is the reference for the copy afterwards and
    // also labels the failure messages.
    const std::string text = PrintText(*source);
    std::unique_ptr<CTavNode> copy(static_cast<CTavNode*>(source->Clone()));
    ASSERT_NE(copy, nullptr) << text;
    source.reset();  // the copy owns nothing of the source
    EXPECT_EQ(PrintText(*copy), text);
  }
}

TEST(SchemaNodesCopy, CopyOfAlterDomainKeepsItsNameWhenTheSourceChanges) {
  std::unique_ptr<CTavNodeAlterDomain> source(AlterDomain("D", 4, nullptr));
  std::unique_ptr<CTavNodeAlterDomain> copy(source->Clone());
  // Changes the name inside the source's own node without calling Set. A copy that shared the name
  // node would now answer OTHER.
  source->DomainName()->SetName(CTavIdent("OTHER"));
  EXPECT_EQ(copy->DomainName()->Name(), CTavIdent("D"));
  EXPECT_EQ(copy->Action(), 4);
}

// Counting destructions shows both errors at once: a child that is not deleted leaves the count
// too low, and a child deleted twice pushes it too high.
TEST(SchemaNodesCopy, DestroyingANodeDeletesEveryOwnedChild) {
  // The two counted children are the column's default and the constraint inside the constraint
  // list. The second is reached through the list and its definition, so the deletion has to go
  // down several levels.
  CountingNode::sDestroyed = 0;
  {
    std::unique_ptr<CTavNodeColumnDef> column(
        Column("A", "INTEGER", new CountingNode(),
               ColumnConstraints({ColumnConstraint(nullptr, new CountingNode())})));
  }
  EXPECT_EQ(CountingNode::sDestroyed, 2);

  CountingNode::sDestroyed = 0;
  {
    CTavNodeCheck* check = F().NewCheck();
    check->Set(new CountingNode());
    std::unique_ptr<CTavNodeCreateDomain> domain(
        CreateDomain("D", "INTEGER", new CountingNode(), DomainConstraints({DomainConstraint(nullptr, check)})));
    // Cloning also clones the two counting nodes, in the default and in the check. Resetting the
    // source raises the count to 2, and the copy adds its own 2 when the block ends, which makes
    // the 4 expected below.
    std::unique_ptr<CTavNodeCreateDomain> copy(domain->Clone());
    domain.reset();
    EXPECT_EQ(CountingNode::sDestroyed, 2);  // the source's; the copy has its own
    EXPECT_EQ(PrintText(*copy), "CREATE DOMAIN D AS INTEGER DEFAULT COUNTED CHECK (COUNTED)");
  }
  EXPECT_EQ(CountingNode::sDestroyed, 4);

  CountingNode::sDestroyed = 0;
  {
    std::unique_ptr<CTavNodeAlterTable> alter(AlterTable("T", AlterColumn("C", new CountingNode())));
    alter->Set(Name("T2"), AlterColumn("C", nullptr));  // Set replaces: the old action goes
    // Checked inside the block, while the statement is still alive. The new action holds no
    // counting node, so the one destruction can come from the replaced action alone.
    EXPECT_EQ(CountingNode::sDestroyed, 1);
  }
}

// --- The eight statements that run --------------------------------------------------------

struct DdlCase {
  const char* name;
  // Returns the tree that PrepareParsed will take over, so the loop does not delete it.
  std::function<CTavNodeStmt*()> build;
  const char* catalog;  // the session's current catalog and schema
  const char* schema;
  const char* operation;  // the driver operation that received the node
  int32_t kind;
  const char* text;  // the node as the driver printed it
};

// The path checked is tree, Prepare, prepared node, Execute, driver. Missing name parts are filled
// from the session during Prepare, and parts that were written stay: with catalog C and schema S,
// T becomes C.S.T, X.T becomes C.X.T and Y.X.T is left alone. An index name and its table name are
// completed separately.
TEST(SchemaStatementsRun, NamesAreCompletedAndTheDriverOperationReceivesTheNode) {
  const DdlCase cases[] = {
      {"create table gains catalog and schema",
       [] { return CreateTable(1, Name("T"), Elements({Column("A", "INTEGER")})); }, "C", "S",
       "CreateTable", 159, "CREATE TABLE C.S.T(A INTEGER)"},
      {"create table with a schema keeps it and gains the catalog",
       [] { return CreateTable(1, Name("T", "X"), Elements({Column("A", "INTEGER")})); }, "C", "S",
       "CreateTable", 159, "CREATE TABLE C.X.T(A INTEGER)"},
      {"a three-part name is left as written",
       [] { return CreateTable(1, Name("T", "X", "Y"), Elements({Column("A", "INTEGER")})); }, "C",
       "S", "CreateTable", 159, "CREATE TABLE Y.X.T(A INTEGER)"},
      {"no current catalog leaves the part empty",
       [] { return CreateTable(1, Name("T"), Elements({Column("A", "INTEGER")})); }, "", "S",
       "CreateTable", 159, "CREATE TABLE S.T(A INTEGER)"},
      {"drop table",
       [] { return Dropped(F().NewDropTable(), Name("T"), Behavior(kTavDropCascade)); }, "C", "S",
       "DropTable", 169, "DROP TABLE C.S.T CASCADE"},
      {"create index completes table and index names",
       [] { return CreateIndex(Name("I"), Name("T", "X"), Idents({"A"}), 1); }, "C", "S",
       "CreateIndex", 160, "CREATE UNIQUE INDEX C.S.I ON C.X.T (A) "},
      {"drop index", [] { return Dropped(F().NewDropIndex(), Name("I")); }, "C", "S", "DropIndex",
       176, "DROP INDEX C.S.I"},
      {"create catalog is passed on as written",
       [] {
         CTavNodeCreateCatalog* node = F().NewCreateCatalog();
         node->Set(Name("K"));
         return node;
       },
       "C", "S", "CreateCatalog", 157, "CREATE CATALOG K"},
      {"drop catalog is passed on as written",
       [] { return Dropped(F().NewDropCatalog(), Name("K")); }, "C", "S", "DropCatalog", 167,
       "DROP CATALOG K"},
      {"create schema gains the current catalog as its middle part",
       [] { return CreateSchema(Name("S2"), "U"); }, "C", "S", "CreateSchema", 158,
       "CREATE SCHEMA C.S2 AUTHORIZATION  U"},
      {"create schema by authorization alone is left alone",
       [] { return CreateSchema(nullptr, "U"); }, "C", "S", "CreateSchema", 158,
       "CREATE SCHEMA  AUTHORIZATION  U"},
      {"drop schema names the schema in the current catalog",
       [] { return Dropped(F().NewDropSchema(), Name("S2"), Behavior(kTavDropRestrict)); }, "C",
       "S", "DropSchema", 168, "DROP SCHEMA C.S2 RESTRICT"},
      {"drop schema with its catalog keeps it",
       [] { return Dropped(F().NewDropSchema(), Name("S2", "K"), Behavior(kTavDropRestrict)); },
       "C", "S", "DropSchema", 168, "DROP SCHEMA K.S2 RESTRICT"},
  };
  for (const DdlCase& c : cases) {
    // A new fixture for each case gives an empty log and a fresh session, so the counts below
    // start from zero and no catalog setting carries over.
    TavMemFixture fx;
    // The current catalog and schema have to be set before PrepareParsed, because that is when the
    // names are completed. A change after it would not reach the prepared node.
    fx.Session().Catalog() = CTavIdent(c.catalog);
    fx.Session().Schema() = CTavIdent(c.schema);
    CTavNodeStmt* tree = c.build();
    ASSERT_EQ(RaisedBy([&] { fx.Statement().PrepareParsed(tree); }), 0u) << c.name;
    ASSERT_NE(fx.Statement().Prepared(), nullptr) << c.name;
    // The statement keeps two nodes, the parsed tree and the prepared one, and Execute runs the
    // second. If both were the same object, its ownership would be held twice.
    EXPECT_NE(fx.Statement().Prepared(), static_cast<CTavNode*>(fx.Statement().Tree())) << c.name;
    // The parsed tree itself holds the completed names too.
    EXPECT_EQ(PrintText(*fx.Statement().Tree()), c.text) << c.name;
    // Preparing completes names but must not touch the database, so the driver has received no
    // operation yet.
    EXPECT_TRUE(fx.Log().mDdl.empty()) << c.name;

    ASSERT_EQ(RaisedBy([&] { fx.Statement().Execute(); }), 0u) << c.name;
    ASSERT_EQ(fx.Log().mDdl.size(), 1u) << c.name;
    EXPECT_EQ(fx.Log().mDdl[0].mOperation, c.operation) << c.name;
    EXPECT_EQ(fx.Log().mDdl[0].mKind, c.kind) << c.name;
    EXPECT_EQ(fx.Log().mDdl[0].mText, c.text) << c.name;
    // The statement bracket surrounds the operation.
    const std::vector<std::string>& calls = fx.Log().mCalls;
    ASSERT_GE(calls.size(), 2u) << c.name;
    // The last two entries are compared, not the whole log, so that entries made earlier, such as
    // the start of a transaction, do not matter here. The reference follows the live log, which is
    // why it is read before the second Execute adds to it.
    EXPECT_EQ(calls[calls.size() - 2], "S") << c.name;
    EXPECT_EQ(calls.back(), "E1") << c.name;

    // A prepared node runs again.
    ASSERT_EQ(RaisedBy([&] { fx.Statement().Execute(); }), 0u) << c.name;
    // The second Execute runs without a new PrepareParsed. The count of 2 shows that the first run
    // neither consumed nor dropped the prepared node.
    EXPECT_EQ(fx.Log().mDdl.size(), 2u) << c.name;
  }
}

TEST(SchemaStatementsRun, PreparingWithTransactionsBeginsOneTransaction) {
  TavMemFixture fx;
  // Set before preparing, because the transaction is begun on that path and depends on the
  // capability.
  fx.Dbms().SetCapabilities(0xFF000000u | kTavCapTransactions);
  CTavNodeStmt* tree = Dropped(F().NewDropTable(), Name("T"), Behavior(1));
  ASSERT_EQ(RaisedBy([&] { fx.Statement().PrepareParsed(tree); }), 0u);
  ASSERT_EQ(RaisedBy([&] { fx.Statement().Execute(); }), 0u);
  const std::vector<std::string>& calls = fx.Log().mCalls;
  // The exact size matters: one entry for the start of the transaction and two for the statement
  // bracket. A second begin made by Execute would give four.
  ASSERT_EQ(calls.size(), 3u);
  // Just the first letter is compared, so the test does not depend on what else the driver writes
  // into the entry.
  EXPECT_EQ(calls[0][0], 'B');
  EXPECT_EQ(calls[1], "S");
  EXPECT_EQ(calls[2], "E1");
}

TEST(SchemaStatementsRun, DriverWithTheLibraryDefaultRaisesNotImplemented) {
  TavMemFixture fx;  // the thread's diagnostics area
  auto* dbms = new CTavDbms();
  auto* session = new CTavSession();
  dbms->SetSession(session);  // the connection owns the session
  // The result is ignored, so a condition raised while attaching does not end the test. The
  // session is needed here as the link to the driver, not for a working connection.
  RaisedBy([&] { session->Attach(dbms, CTavUcStr("ENV"), CTavUcStr("U"), CTavUcStr("")); });
  CTavExecContext ec(session, nullptr, nullptr);
  std::unique_ptr<CTavNodeCreateCatalog> catalog(F().NewCreateCatalog());
  catalog->Set(Name("K"));
  std::unique_ptr<CTavNode> prepared;
  // Prepare succeeds because it does not call the driver operation. The missing operation becomes
  // visible at Execute, two lines further on.
  ASSERT_EQ(RaisedBy([&] { prepared.reset(catalog->Prepare(&ec)); }), 0u);
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(RaisedBy([&] { prepared->Execute(&ec); }), kDriverDefault);
  delete dbms;
}

TEST(SchemaStatementsRun, MissingSessionOrNameRaisesInvalidArguments) {
  TavMemFixture fx;
  // A context without a session has nowhere to take the current names from and no driver to call,
  // so both Prepare and Execute have to refuse it.
  CTavExecContext noSession(nullptr, nullptr, nullptr);
  std::unique_ptr<CTavNodeCreateTable> table(
      CreateTable(1, Name("T"), Elements({Column("A", "INTEGER")})));
  // The delete disposes of the prepared node in case the call returns one instead of raising, so a
  // failing test does not leak.
  EXPECT_EQ(RaisedBy([&] { delete table->Prepare(&noSession); }), kBadArguments);
  EXPECT_EQ(RaisedBy([&] { table->Execute(&noSession); }), kBadArguments);
  EXPECT_EQ(PrintText(*table), "CREATE TABLE T(A INTEGER)");  // nothing completed

  // A statement without the name the driver reads is refused, not handed on.
  const std::function<CTavNodeStmt*()> nameless[] = {
      [] { return F().NewCreateTable(); },  [] { return F().NewDropTable(); },
      [] { return F().NewCreateIndex(); },  [] { return F().NewDropIndex(); },
      [] { return F().NewCreateCatalog(); }, [] { return F().NewDropCatalog(); },
      [] { return F().NewDropSchema(); },
  };
  // CREATE SCHEMA is not among these statements, because it may come without a name when an
  // authorization is given. The others have nothing to work on without their name.
  for (const auto& make : nameless) {
    std::unique_ptr<CTavNodeStmt> node(make());
    // The fixture's context has a session, so the refusal here comes from the missing name and not
    // from the check above that uses noSession.
    EXPECT_EQ(RaisedBy([&] { delete node->Prepare(&fx.Context()); }), kBadArguments)
        << node->StatementCode();
  }
  EXPECT_TRUE(fx.Log().mDdl.empty());
}

// The refusal is checked at three places: preparing through the statement, executing the tree
// directly, and executing the statement afterwards. The trees are complete, so a missing name
// cannot be the cause.
TEST(SchemaStatementsRun, PrintOnlyStatementsRaiseFeatureNotSupported) {
  const KindCase cases[] = {
      {"drop view", [] { return Dropped(F().NewDropView(), Name("V"), Behavior(1)); }, 170, 31},
      {"drop domain", [] { return Dropped(F().NewDropDomain(), Name("D"), Behavior(1)); }, 171, 27},
      {"drop character set", [] { return Dropped(F().NewDropCharacterSet(), Name("X")); }, 172, 25},
      {"drop collation", [] { return Dropped(F().NewDropCollation(), Name("X")); }, 173, 26},
      {"drop translation", [] { return Dropped(F().NewDropTranslation(), Name("X")); }, 174, 30},
      {"drop assertion", [] { return Dropped(F().NewDropAssertion(), Name("X")); }, 175, 23},
      {"alter table", [] { return AlterTable("T", Column("C", "INTEGER")); }, 165, 4},
      {"alter domain", [] { return AlterDomain("D", 4, nullptr); }, 166, 3},
      {"create domain", [] { return CreateDomain("D", "INTEGER"); }, 161, 9},
      {"create view", [] { return CreateView("V", nullptr, "SELECT A FROM T", 0); }, 162, 15},
      {"create character set", [] { return CreateCharacterSet("X", "Y", nullptr); }, 164, 7},
      {"create collation",
       [] { return CreateCollation("K", "L", F().NewDefaultCollation(), 0); }, 163, 8},
      {"create translation",
       [] { return CreateTranslation("T", "A", "B", F().NewIdentityTranslation()); }, 44, 17},
      {"create assertion", [] { return CreateAssertion("A", "X>0"); }, 45, 5},
      {"grant",
       [] { return Grant(Privileges({}), Object(1, "T"), Grantees({nullptr}), -1); }, 177, 36},
      {"revoke",
       [] {
         return Revoke(-1, Privileges({Action(1)}), Object(1, "T"), Grantees({"U"}), nullptr);
       },
       178, 40},
  };
  for (const KindCase& c : cases) {
    TavMemFixture fx;
    auto* tree = static_cast<CTavNodeStmt*>(c.make());
    EXPECT_EQ(tree->StatementCode(), c.code) << c.name;
    EXPECT_EQ(RaisedBy([&] { fx.Statement().PrepareParsed(tree); }), kNotSupported) << c.name;
    EXPECT_EQ(fx.Statement().Prepared(), nullptr) << c.name;
    // The tree is used again after the refused PrepareParsed, which relies on the statement
    // keeping it alive. Calling Execute directly shows that the node refuses even when the prepare
    // step is bypassed.
    EXPECT_EQ(RaisedBy([&] { tree->Execute(&fx.Context()); }), kNotSupported) << c.name;
    // Another code than before, because the refusal comes from the statement, which has no
    // prepared node to run, and not from the schema node.
    EXPECT_EQ(RaisedBy([&] { fx.Statement().Execute(); }), 0x070Au) << c.name;
    EXPECT_TRUE(fx.Log().mDdl.empty()) << c.name;
  }
}

// --- The same from SQL text -------------------------------------------------------------

// A schema statement read from SQL text by the schema productions (the
// dispatcher's schema rows); once the statement dispatcher calls them the
// text goes through CTavExecStmt::Prepare instead.
CTavNodeStmt* SchemaText(const char* text) {
  TavConditionCode code = 0;
  std::unique_ptr<CTavNode> tree = tavtest::ParseSchemaText(text, &code);
  EXPECT_EQ(code, 0u) << text;
  auto* statement = dynamic_cast<CTavNodeStmt*>(tree.get());
  EXPECT_NE(statement, nullptr) << text;
  // Ownership is given up after the cast has succeeded. If the text gave a node that is not a
  // statement, the unique_ptr still holds it and deletes it, and the caller gets null.
  if (statement) tree.release();
  return statement;
}

struct TextCase {
  const char* sql;
  const char* operation;  // the driver operation; null: the statement only prints
  const char* text;       // what the driver received
};

// Names written in small letters arrive in capitals, since undelimited identifiers are folded when
// read. "DROP TABLE x.t CASCADE" thus reaches the driver as C.X.T: the written schema is kept in
// capitals and the session's catalog is put in front.
TEST(SchemaStatementsRun, StatementsFromTextReachTheDriverWithCompletedNames) {
  const TextCase cases[] = {
      {"CREATE TABLE t (a INTEGER, b CHARACTER(10) NOT NULL, PRIMARY KEY (a))", "CreateTable",
       "CREATE TABLE C.S.T(A INTEGER, B CHARACTER(10) NOT NULL ,  PRIMARY KEY  (A))"},
      {"DROP TABLE x.t CASCADE", "DropTable", "DROP TABLE C.X.T CASCADE"},
      {"CREATE UNIQUE INDEX i ON t (a, b)", "CreateIndex", "CREATE UNIQUE INDEX C.S.I ON C.S.T (A, B) "},
      {"DROP INDEX i", "DropIndex", "DROP INDEX C.S.I"},
      {"CREATE CATALOG k", "CreateCatalog", "CREATE CATALOG K"},
      {"DROP CATALOG k", "DropCatalog", "DROP CATALOG K"},
      {"CREATE SCHEMA s2 AUTHORIZATION u", "CreateSchema", "CREATE SCHEMA C.S2 AUTHORIZATION  U"},
      {"DROP SCHEMA s2 RESTRICT", "DropSchema", "DROP SCHEMA C.S2 RESTRICT"},
      {"CREATE VIEW v AS SELECT a FROM t", nullptr, nullptr},
      {"ALTER TABLE t ADD b INTEGER", nullptr, nullptr},
      {"GRANT SELECT ON t TO u", nullptr, nullptr},
      {"REVOKE SELECT ON t FROM u", nullptr, nullptr},
      {"DROP VIEW v CASCADE", nullptr, nullptr},
      {"CREATE DOMAIN d AS INTEGER", nullptr, nullptr},
  };
  for (const TextCase& c : cases) {
    TavMemFixture fx;
    fx.Session().Catalog() = CTavIdent("C");
    fx.Session().Schema() = CTavIdent("S");
    CTavNodeStmt* tree = SchemaText(c.sql);
    ASSERT_NE(tree, nullptr) << c.sql;
    // The code is stored and not asserted at once, because the two groups of cases expect
    // different results: kNotSupported for the print-only statements and 0 for those that run.
    const TavConditionCode prepared = RaisedBy([&] { fx.Statement().PrepareParsed(tree); });
    // A null operation marks a print-only statement. It ends here after the refusal, before its
    // null text could be used in a comparison.
    if (!c.operation) {
      EXPECT_EQ(prepared, kNotSupported) << c.sql;
      EXPECT_TRUE(fx.Log().mDdl.empty()) << c.sql;
      continue;
    }
    ASSERT_EQ(prepared, 0u) << c.sql;
    ASSERT_EQ(RaisedBy([&] { fx.Statement().Execute(); }), 0u) << c.sql;
    ASSERT_EQ(fx.Log().mDdl.size(), 1u) << c.sql;
    EXPECT_EQ(fx.Log().mDdl[0].mOperation, c.operation) << c.sql;
    EXPECT_EQ(fx.Log().mDdl[0].mText, c.text) << c.sql;
  }
}

}  // namespace
