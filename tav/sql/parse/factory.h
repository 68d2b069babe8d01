// SQL statements and parser: the node factory, the one place where the
// parser gets its syntax nodes. A driver derives its own factory and
// overrides create operations to return node subclasses that print its SQL.
#pragma once

#include "tav/foundation/object.h"

class CTavNodeAdd;
class CTavNodeAnd;
class CTavNodeAtTimeZone;
class CTavNodeAvg;
class CTavNodeBitLength;
class CTavNodeCast;
class CTavNodeCastDomain;
class CTavNodeCastType;
class CTavNodeCharFactor;
class CTavNodeCharLength;
class CTavNodeCoalesce;
class CTavNodeCollate;
class CTavNodeColumnConstraintList;
class CTavNodeColumnRef;
class CTavNodeConcat;
class CTavNodeConstraintNameList;
class CTavNodeConvert;
class CTavNodeCount;
class CTavNodeCountStar;
class CTavNodeCrossJoin;
class CTavNodeCurrentDate;
class CTavNodeCurrentTime;
class CTavNodeCurrentTimestamp;
class CTavNodeDatetimeDiff;
class CTavNodeDefault;
class CTavNodeDerivedColumn;
class CTavNodeDerivedTable;
class CTavNodeDiv;
class CTavNodeDomainConstraintList;
class CTavNodeDomainValue;
class CTavNodeEq;
class CTavNodeEqAll;
class CTavNodeEqAny;
class CTavNodeExcept;
class CTavNodeExists;
class CTavNodeExplicitTable;
class CTavNodeExtract;
class CTavNodeFromList;
class CTavNodeFullJoin;
class CTavNodeGe;
class CTavNodeGeAll;
class CTavNodeGeAny;
class CTavNodeGranteeList;
class CTavNodeGroupBy;
class CTavNodeGt;
class CTavNodeGtAll;
class CTavNodeGtAny;
class CTavNodeIdentList;
class CTavNodeIn;
class CTavNodeInList;
class CTavNodeInnerJoin;
class CTavNodeIntersect;
class CTavNodeIntoList;
class CTavNodeIsNull;
class CTavNodeIsTruth;
class CTavNodeJoinedTable;
class CTavNodeLe;
class CTavNodeLeAll;
class CTavNodeLeAny;
class CTavNodeLeftJoin;
class CTavNodeLike;
class CTavNodeLiteral;
class CTavNodeLower;
class CTavNodeLt;
class CTavNodeLtAll;
class CTavNodeLtAny;
class CTavNodeMatch;
class CTavNodeMax;
class CTavNodeMin;
class CTavNodeMul;
class CTavNodeNamedTable;
class CTavNodeNe;
class CTavNodeNeAll;
class CTavNodeNeAny;
class CTavNodeNeg;
class CTavNodeNot;
class CTavNodeNull;
class CTavNodeNullIf;
class CTavNodeOctetLength;
class CTavNodeOr;
class CTavNodeOverlaps;
class CTavNodeParam;
class CTavNodePosition;
class CTavNodePrivilegeList;
class CTavNodeQualifiedName;
class CTavNodeQualifiedStar;
class CTavNodeQuerySpec;
class CTavNodeRightJoin;
class CTavNodeRowCtor;
class CTavNodeSearchedCase;
class CTavNodeSelectList;
class CTavNodeSimpleCase;
class CTavNodeSub;
class CTavNodeSubquery;
class CTavNodeSubstring;
class CTavNodeSum;
class CTavNodeTableElementList;
class CTavNodeTableExpr;
class CTavNodeTableName;
class CTavNodeTranslate;
class CTavNodeTrim;
class CTavNodeUnion;
class CTavNodeUnionJoin;
class CTavNodeUnique;
class CTavNodeUpper;
class CTavNodeUser;
class CTavNodeValues;

// Holds no data: one factory serves any number of parses, one after the
// other or on several threads at once.
//
// Every create operation answers a new node of the class its name gives
// (NewLiteral: a CTavNodeLiteral), constructed empty (no children, empty
// names, codes 0) on the library allocator; the caller owns it. Exhaustion
// raises 0xA008 "insufficient memory"; the answer is null only when that
// raise returned (no TRY level and no application frame). Each comment
// gives the node kind that the created node answers.
//
// The operations are virtual and stand in a fixed order, group by group. A
// driver's factory overrides any of them with a subclass of the same node
// class; the nodes of every other operation stay the library's, so one tree
// may mix both. Create operations of node classes that later parts of the
// library bring (ORDER BY, column definitions, statement nodes, schema
// nodes) are to be inserted at the places marked "slot of" below, in the
// order shown there, each beside its neighbours.
class CTavNodeFactory : public CTavObject {
 public:
  CTavNodeFactory() = default;
  CTavNodeFactory(const CTavNodeFactory&) = default;
  ~CTavNodeFactory() override = default;

  // A new base factory, owned by the caller, whatever the class of this
  // one: its nodes print the library's own SQL. Null only when the
  // allocation's raise returned.
  CTavNodeFactory* Clone() const override;

  // --- 1. Values, names and lists ---------------------------------------------------
  virtual CTavNodeLiteral* NewLiteral();              // kind 1
  virtual CTavNodeColumnRef* NewColumnRef();          // kind 4
  virtual CTavNodeParam* NewParam();                  // kind 5
  virtual CTavNodeUser* NewUser();                    // kind 6
  virtual CTavNodeDomainValue* NewDomainValue();      // kind 7
  virtual CTavNodeNull* NewNull();                    // kind 59
  virtual CTavNodeDefault* NewDefault();              // kind 60
  virtual CTavNodeCastType* NewCastType();            // kind 137
  virtual CTavNodeCastDomain* NewCastDomain();        // kind 138
  // Slot of NewSortSpec (kind 11): comes with ORDER BY.
  virtual CTavNodeTableName* NewTableName();          // kind 2
  virtual CTavNodeQualifiedName* NewQualifiedName();  // kind 3
  virtual CTavNodeCollate* NewCollate();              // kind 18
  // Slot of NewColumnDef (kind 19): comes with the table definitions.
  virtual CTavNodeRowCtor* NewRowCtor();              // kind 9
  virtual CTavNodeValues* NewValues();                // kind 10
  virtual CTavNodeIdentList* NewIdentList();          // kind 131
  virtual CTavNodeGroupBy* NewGroupBy();              // kind 132
  virtual CTavNodeSelectList* NewSelectList();        // kind 133
  virtual CTavNodeFromList* NewFromList();            // kind 134
  virtual CTavNodeInList* NewInList();                // kind 135
  // Slot of NewOrderBy (kind 12): comes with ORDER BY.

  // --- 2. Arithmetic, CAST and CASE -------------------------------------------------
  virtual CTavNodeNeg* NewNeg();                      // kind 51
  virtual CTavNodeDatetimeDiff* NewDatetimeDiff();    // kind 58
  virtual CTavNodeAdd* NewAdd();                      // kind 52
  virtual CTavNodeSub* NewSub();                      // kind 53
  virtual CTavNodeMul* NewMul();                      // kind 54
  virtual CTavNodeDiv* NewDiv();                      // kind 55
  virtual CTavNodeConcat* NewConcat();                // kind 56
  virtual CTavNodeCast* NewCast();                    // kind 136
  virtual CTavNodeAtTimeZone* NewAtTimeZone();        // kind 139
  virtual CTavNodeNullIf* NewNullIf();                // kind 75
  virtual CTavNodeCoalesce* NewCoalesce();            // kind 76
  virtual CTavNodeSimpleCase* NewSimpleCase();        // kind 77
  virtual CTavNodeSearchedCase* NewSearchedCase();    // kind 78
  virtual CTavNodeCharFactor* NewCharFactor();        // kind 57

  // --- 3. Set functions and scalar functions ----------------------------------------
  virtual CTavNodeCountStar* NewCountStar();          // kind 79
  virtual CTavNodeCount* NewCount();                  // kind 80
  virtual CTavNodeMax* NewMax();                      // kind 81
  virtual CTavNodeMin* NewMin();                      // kind 82
  virtual CTavNodeAvg* NewAvg();                      // kind 83
  virtual CTavNodeSum* NewSum();                      // kind 84
  virtual CTavNodePosition* NewPosition();            // kind 85
  virtual CTavNodeCharLength* NewCharLength();        // kind 86
  virtual CTavNodeOctetLength* NewOctetLength();      // kind 87
  virtual CTavNodeBitLength* NewBitLength();          // kind 88
  virtual CTavNodeExtract* NewExtract();              // kind 89
  virtual CTavNodeSubstring* NewSubstring();          // kind 90
  virtual CTavNodeUpper* NewUpper();                  // kind 91
  virtual CTavNodeLower* NewLower();                  // kind 92
  virtual CTavNodeConvert* NewConvert();              // kind 93
  virtual CTavNodeTranslate* NewTranslate();          // kind 94
  virtual CTavNodeTrim* NewTrim();                    // kind 95
  virtual CTavNodeCurrentDate* NewCurrentDate();      // kind 96
  virtual CTavNodeCurrentTime* NewCurrentTime();      // kind 97
  virtual CTavNodeCurrentTimestamp* NewCurrentTimestamp();  // kind 98

  // --- 4. Predicates ----------------------------------------------------------------
  virtual CTavNodeNot* NewNot();                      // kind 61
  virtual CTavNodeOr* NewOr();                        // kind 62
  virtual CTavNodeAnd* NewAnd();                      // kind 63
  virtual CTavNodeIsTruth* NewIsTruth();              // kind 64
  virtual CTavNodeExists* NewExists();                // kind 73
  virtual CTavNodeUnique* NewUnique();                // kind 74
  virtual CTavNodeIsNull* NewIsNull();                // kind 99
  virtual CTavNodeLike* NewLike();                    // kind 71
  virtual CTavNodeMatch* NewMatch();                  // kind 72
  virtual CTavNodeOverlaps* NewOverlaps();            // kind 116
  virtual CTavNodeIn* NewIn();                        // kind 117
  virtual CTavNodeGt* NewGt();                        // kind 65
  virtual CTavNodeGe* NewGe();                        // kind 66
  virtual CTavNodeEq* NewEq();                        // kind 67
  virtual CTavNodeLe* NewLe();                        // kind 68
  virtual CTavNodeLt* NewLt();                        // kind 69
  virtual CTavNodeNe* NewNe();                        // kind 70
  virtual CTavNodeEqAll* NewEqAll();                  // kind 119
  virtual CTavNodeNeAll* NewNeAll();                  // kind 120
  virtual CTavNodeGtAll* NewGtAll();                  // kind 121
  virtual CTavNodeGeAll* NewGeAll();                  // kind 122
  virtual CTavNodeLtAll* NewLtAll();                  // kind 123
  virtual CTavNodeLeAll* NewLeAll();                  // kind 124
  virtual CTavNodeEqAny* NewEqAny();                  // kind 125
  virtual CTavNodeNeAny* NewNeAny();                  // kind 126
  virtual CTavNodeGtAny* NewGtAny();                  // kind 127
  virtual CTavNodeGeAny* NewGeAny();                  // kind 128
  virtual CTavNodeLtAny* NewLtAny();                  // kind 129
  virtual CTavNodeLeAny* NewLeAny();                  // kind 130

  // --- 5. Joins, table references and queries ---------------------------------------
  virtual CTavNodeCrossJoin* NewCrossJoin();          // kind 100
  virtual CTavNodeUnionJoin* NewUnionJoin();          // kind 101
  virtual CTavNodeInnerJoin* NewInnerJoin();          // kind 102
  virtual CTavNodeLeftJoin* NewLeftJoin();            // kind 103
  virtual CTavNodeRightJoin* NewRightJoin();          // kind 104
  virtual CTavNodeFullJoin* NewFullJoin();            // kind 105
  virtual CTavNodeNamedTable* NewNamedTable();        // kind 106
  virtual CTavNodeDerivedTable* NewDerivedTable();    // kind 107
  virtual CTavNodeJoinedTable* NewJoinedTable();      // kind 108
  virtual CTavNodeUnion* NewUnion();                  // kind 109
  virtual CTavNodeExcept* NewExcept();                // kind 110
  virtual CTavNodeIntersect* NewIntersect();          // kind 111
  virtual CTavNodeExplicitTable* NewExplicitTable();  // kind 112
  virtual CTavNodeQuerySpec* NewQuerySpec();          // kind 115
  virtual CTavNodeTableExpr* NewTableExpr();          // kind 140
  virtual CTavNodeSubquery* NewSubquery();            // kind 118
  virtual CTavNodeDerivedColumn* NewDerivedColumn();  // kind 113
  virtual CTavNodeQualifiedStar* NewQualifiedStar();  // kind 114

  // --- 6. Parts of statements -------------------------------------------------------
  // Slots of NewUpdatability (13), NewSetClause (15) and NewSetClauseList
  // (14): come with the cursor and UPDATE statements.
  virtual CTavNodeIntoList* NewIntoList();                      // kind 16
  virtual CTavNodeConstraintNameList* NewConstraintNameList();  // kind 17
  virtual CTavNodeTableElementList* NewTableElementList();      // kind 20
  // Slots of NewDeferrability (21), NewReferences (23), NewNotNull (24),
  // NewUniqueSpec (25), NewTableConstraintDef (28) and
  // NewColumnConstraintDef (22): come with the constraints.
  virtual CTavNodeColumnConstraintList* NewColumnConstraintList();  // kind 27
  // Slots of NewCheck (26), NewUniqueConstraint (29), NewForeignKey (30),
  // NewAlterColumn (32), NewDropColumn (31), NewDropConstraint (33),
  // NewAlterTable (165), NewCreateDomain (161) and NewDomainConstraintDef
  // (35): come with the constraints, ALTER TABLE and domains.
  virtual CTavNodeDomainConstraintList* NewDomainConstraintList();  // kind 34
  // Slots of NewAlterDomain (166), NewCreateView (162),
  // NewTranslationCollation (36), NewExternalCollation (37),
  // NewDescCollation (38), NewDefaultCollation (39), NewCollationName (40),
  // NewExternalTranslation (42), NewIdentityTranslation (43),
  // NewTranslationName (41) and NewPrivilegeObject (46): come with domains,
  // views, collations, translations and privileges.
  virtual CTavNodeGranteeList* NewGranteeList();      // kind 47
  virtual CTavNodePrivilegeList* NewPrivilegeList();  // kind 48
  // Slots of NewAction (49) and NewDropBehavior (50): come with GRANT,
  // REVOKE and DROP.

  // --- 7. Statements ----------------------------------------------------------------
  // Slots, in this order: NewCursorSpec (141), NewUpdatePositioned (144),
  // NewUpdateSearched (145), NewDeletePositioned (142), NewDeleteSearched
  // (143), NewInsert (146), NewSelectInto (147), NewSetCatalog (152),
  // NewSetSchema (153), NewSetNames (154), NewSetSessionAuthorization (155),
  // NewSetTimeZone (156), NewCommit (150), NewRollback (151),
  // NewSetTransaction (148), NewSetConstraints (149), NewCreateCatalog
  // (157), NewCreateSchema (158), NewCreateTable (159), NewCreateIndex
  // (160), NewCreateCollation (163), NewCreateCharacterSet (164),
  // NewCreateTranslation (44), NewCreateAssertion (45), NewDropCatalog
  // (167), NewDropSchema (168), NewDropTable (169), NewDropView (170),
  // NewDropDomain (171), NewDropCharacterSet (172), NewDropCollation (173),
  // NewDropTranslation (174), NewDropAssertion (175), NewDropIndex (176),
  // NewGrant (177), NewRevoke (178): come with the statement nodes.
};
