// SQL statements and parser: the node factory, the one place where the
// parser gets its syntax nodes. A driver derives its own factory and
// overrides create operations to return node subclasses that print its SQL.
#pragma once

#include "tav/foundation/object.h"

class CTavNodeAction;
class CTavNodeAdd;
class CTavNodeAlterColumn;
class CTavNodeAlterDomain;
class CTavNodeAlterTable;
class CTavNodeAnd;
class CTavNodeAtTimeZone;
class CTavNodeAvg;
class CTavNodeBitLength;
class CTavNodeCast;
class CTavNodeCastDomain;
class CTavNodeCastType;
class CTavNodeCharFactor;
class CTavNodeCharLength;
class CTavNodeCheck;
class CTavNodeCoalesce;
class CTavNodeCollate;
class CTavNodeCollationName;
class CTavNodeColumnConstraintDef;
class CTavNodeColumnConstraintList;
class CTavNodeColumnDef;
class CTavNodeColumnRef;
class CTavNodeCommit;
class CTavNodeConcat;
class CTavNodeConstraintNameList;
class CTavNodeConvert;
class CTavNodeCount;
class CTavNodeCountStar;
class CTavNodeCreateAssertion;
class CTavNodeCreateCatalog;
class CTavNodeCreateCharacterSet;
class CTavNodeCreateCollation;
class CTavNodeCreateDomain;
class CTavNodeCreateIndex;
class CTavNodeCreateSchema;
class CTavNodeCreateTable;
class CTavNodeCreateTranslation;
class CTavNodeCreateView;
class CTavNodeCrossJoin;
class CTavNodeCurrentDate;
class CTavNodeCurrentTime;
class CTavNodeCurrentTimestamp;
class CTavNodeCursorSpec;
class CTavNodeDatetimeDiff;
class CTavNodeDefault;
class CTavNodeDefaultCollation;
class CTavNodeDeferrability;
class CTavNodeDeletePositioned;
class CTavNodeDeleteSearched;
class CTavNodeDerivedColumn;
class CTavNodeDerivedTable;
class CTavNodeDescCollation;
class CTavNodeDiv;
class CTavNodeDomainConstraintDef;
class CTavNodeDomainConstraintList;
class CTavNodeDomainValue;
class CTavNodeDropAssertion;
class CTavNodeDropBehavior;
class CTavNodeDropCatalog;
class CTavNodeDropCharacterSet;
class CTavNodeDropCollation;
class CTavNodeDropColumn;
class CTavNodeDropConstraint;
class CTavNodeDropDomain;
class CTavNodeDropIndex;
class CTavNodeDropSchema;
class CTavNodeDropTable;
class CTavNodeDropTranslation;
class CTavNodeDropView;
class CTavNodeEq;
class CTavNodeEqAll;
class CTavNodeEqAny;
class CTavNodeExcept;
class CTavNodeExists;
class CTavNodeExplicitTable;
class CTavNodeExternalCollation;
class CTavNodeExternalTranslation;
class CTavNodeExtract;
class CTavNodeForeignKey;
class CTavNodeFromList;
class CTavNodeFullJoin;
class CTavNodeGe;
class CTavNodeGeAll;
class CTavNodeGeAny;
class CTavNodeGrant;
class CTavNodeGranteeList;
class CTavNodeGroupBy;
class CTavNodeGt;
class CTavNodeGtAll;
class CTavNodeGtAny;
class CTavNodeIdentList;
class CTavNodeIdentityTranslation;
class CTavNodeIn;
class CTavNodeInList;
class CTavNodeInnerJoin;
class CTavNodeInsert;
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
class CTavNodeNotNull;
class CTavNodeNull;
class CTavNodeNullIf;
class CTavNodeOctetLength;
class CTavNodeOr;
class CTavNodeOrderBy;
class CTavNodeOverlaps;
class CTavNodeParam;
class CTavNodePosition;
class CTavNodePrivilegeList;
class CTavNodePrivilegeObject;
class CTavNodeQualifiedName;
class CTavNodeQualifiedStar;
class CTavNodeQuerySpec;
class CTavNodeReferences;
class CTavNodeRevoke;
class CTavNodeRightJoin;
class CTavNodeRollback;
class CTavNodeRowCtor;
class CTavNodeSearchedCase;
class CTavNodeSelectInto;
class CTavNodeSelectList;
class CTavNodeSetCatalog;
class CTavNodeSetClause;
class CTavNodeSetClauseList;
class CTavNodeSetConstraints;
class CTavNodeSetNames;
class CTavNodeSetSchema;
class CTavNodeSetSessionAuthorization;
class CTavNodeSetTimeZone;
class CTavNodeSetTransaction;
class CTavNodeSimpleCase;
class CTavNodeSortSpec;
class CTavNodeSub;
class CTavNodeSubquery;
class CTavNodeSubstring;
class CTavNodeSum;
class CTavNodeTableConstraintDef;
class CTavNodeTableElementList;
class CTavNodeTableExpr;
class CTavNodeTableName;
class CTavNodeTranslate;
class CTavNodeTranslationCollation;
class CTavNodeTranslationName;
class CTavNodeTrim;
class CTavNodeUnion;
class CTavNodeUnionJoin;
class CTavNodeUnique;
class CTavNodeUniqueConstraint;
class CTavNodeUniqueSpec;
class CTavNodeUpdatability;
class CTavNodeUpdatePositioned;
class CTavNodeUpdateSearched;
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
// may mix both. A schema node's empty state keeps the defaults its class
// names (CREATE TABLE: persistent; deferrability and grant options: -1).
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
  virtual CTavNodeSortSpec* NewSortSpec();            // kind 11
  virtual CTavNodeTableName* NewTableName();          // kind 2
  virtual CTavNodeQualifiedName* NewQualifiedName();  // kind 3
  virtual CTavNodeCollate* NewCollate();              // kind 18
  virtual CTavNodeColumnDef* NewColumnDef();          // kind 19
  virtual CTavNodeRowCtor* NewRowCtor();              // kind 9
  virtual CTavNodeValues* NewValues();                // kind 10
  virtual CTavNodeIdentList* NewIdentList();          // kind 131
  virtual CTavNodeGroupBy* NewGroupBy();              // kind 132
  virtual CTavNodeSelectList* NewSelectList();        // kind 133
  virtual CTavNodeFromList* NewFromList();            // kind 134
  virtual CTavNodeInList* NewInList();                // kind 135
  virtual CTavNodeOrderBy* NewOrderBy();              // kind 12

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
  virtual CTavNodeUpdatability* NewUpdatability();              // kind 13
  virtual CTavNodeSetClause* NewSetClause();                    // kind 15
  virtual CTavNodeSetClauseList* NewSetClauseList();            // kind 14
  virtual CTavNodeIntoList* NewIntoList();                      // kind 16
  virtual CTavNodeConstraintNameList* NewConstraintNameList();  // kind 17
  virtual CTavNodeTableElementList* NewTableElementList();      // kind 20
  virtual CTavNodeDeferrability* NewDeferrability();            // kind 21
  virtual CTavNodeReferences* NewReferences();                  // kind 23
  virtual CTavNodeNotNull* NewNotNull();                        // kind 24
  virtual CTavNodeUniqueSpec* NewUniqueSpec();                  // kind 25
  virtual CTavNodeTableConstraintDef* NewTableConstraintDef();  // kind 28
  virtual CTavNodeColumnConstraintDef* NewColumnConstraintDef();  // kind 22
  virtual CTavNodeColumnConstraintList* NewColumnConstraintList();  // kind 27
  virtual CTavNodeCheck* NewCheck();                            // kind 26
  virtual CTavNodeUniqueConstraint* NewUniqueConstraint();      // kind 29
  virtual CTavNodeForeignKey* NewForeignKey();                  // kind 30
  virtual CTavNodeAlterColumn* NewAlterColumn();                // kind 32
  virtual CTavNodeDropColumn* NewDropColumn();                  // kind 31
  virtual CTavNodeDropConstraint* NewDropConstraint();          // kind 33
  virtual CTavNodeAlterTable* NewAlterTable();                  // kind 165
  virtual CTavNodeCreateDomain* NewCreateDomain();              // kind 161
  virtual CTavNodeDomainConstraintDef* NewDomainConstraintDef();  // kind 35
  virtual CTavNodeDomainConstraintList* NewDomainConstraintList();  // kind 34
  virtual CTavNodeAlterDomain* NewAlterDomain();                // kind 166
  virtual CTavNodeCreateView* NewCreateView();                  // kind 162
  virtual CTavNodeTranslationCollation* NewTranslationCollation();  // kind 36
  virtual CTavNodeExternalCollation* NewExternalCollation();    // kind 37
  virtual CTavNodeDescCollation* NewDescCollation();            // kind 38
  virtual CTavNodeDefaultCollation* NewDefaultCollation();      // kind 39
  virtual CTavNodeCollationName* NewCollationName();            // kind 40
  virtual CTavNodeExternalTranslation* NewExternalTranslation();  // kind 42
  virtual CTavNodeIdentityTranslation* NewIdentityTranslation();  // kind 43
  virtual CTavNodeTranslationName* NewTranslationName();        // kind 41
  virtual CTavNodePrivilegeObject* NewPrivilegeObject();        // kind 46
  virtual CTavNodeGranteeList* NewGranteeList();      // kind 47
  virtual CTavNodePrivilegeList* NewPrivilegeList();  // kind 48
  virtual CTavNodeAction* NewAction();                // kind 49
  virtual CTavNodeDropBehavior* NewDropBehavior();    // kind 50

  // --- 7. Statements ----------------------------------------------------------------
  virtual CTavNodeCursorSpec* NewCursorSpec();                  // kind 141
  virtual CTavNodeUpdatePositioned* NewUpdatePositioned();      // kind 144
  virtual CTavNodeUpdateSearched* NewUpdateSearched();          // kind 145
  virtual CTavNodeDeletePositioned* NewDeletePositioned();      // kind 142
  virtual CTavNodeDeleteSearched* NewDeleteSearched();          // kind 143
  virtual CTavNodeInsert* NewInsert();                          // kind 146
  virtual CTavNodeSelectInto* NewSelectInto();                  // kind 147
  virtual CTavNodeSetCatalog* NewSetCatalog();                  // kind 152
  virtual CTavNodeSetSchema* NewSetSchema();                    // kind 153
  virtual CTavNodeSetNames* NewSetNames();                      // kind 154
  virtual CTavNodeSetSessionAuthorization* NewSetSessionAuthorization();  // kind 155
  virtual CTavNodeSetTimeZone* NewSetTimeZone();                // kind 156
  virtual CTavNodeCommit* NewCommit();                          // kind 150
  virtual CTavNodeRollback* NewRollback();                      // kind 151
  virtual CTavNodeSetTransaction* NewSetTransaction();          // kind 148
  virtual CTavNodeSetConstraints* NewSetConstraints();          // kind 149
  virtual CTavNodeCreateCatalog* NewCreateCatalog();            // kind 157
  virtual CTavNodeCreateSchema* NewCreateSchema();              // kind 158
  virtual CTavNodeCreateTable* NewCreateTable();                // kind 159
  virtual CTavNodeCreateIndex* NewCreateIndex();                // kind 160
  virtual CTavNodeCreateCollation* NewCreateCollation();        // kind 163
  virtual CTavNodeCreateCharacterSet* NewCreateCharacterSet();  // kind 164
  virtual CTavNodeCreateTranslation* NewCreateTranslation();    // kind 44
  virtual CTavNodeCreateAssertion* NewCreateAssertion();        // kind 45
  virtual CTavNodeDropCatalog* NewDropCatalog();                // kind 167
  virtual CTavNodeDropSchema* NewDropSchema();                  // kind 168
  virtual CTavNodeDropTable* NewDropTable();                    // kind 169
  virtual CTavNodeDropView* NewDropView();                      // kind 170
  virtual CTavNodeDropDomain* NewDropDomain();                  // kind 171
  virtual CTavNodeDropCharacterSet* NewDropCharacterSet();      // kind 172
  virtual CTavNodeDropCollation* NewDropCollation();            // kind 173
  virtual CTavNodeDropTranslation* NewDropTranslation();        // kind 174
  virtual CTavNodeDropAssertion* NewDropAssertion();            // kind 175
  virtual CTavNodeDropIndex* NewDropIndex();                    // kind 176
  virtual CTavNodeGrant* NewGrant();                            // kind 177
  virtual CTavNodeRevoke* NewRevoke();                          // kind 178
};
