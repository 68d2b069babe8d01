// Expression and query evaluation: the syntax-node root. Every SQL construct
// is a CTavNode; parse nodes print and compile, the executable nodes that
// compiling builds run (open/fetch/close, test, evaluate).
#pragma once

#include <cstdint>

#include "tav/foundation/object.h"

class CTavColDsc;
class CTavColDscList;
class CTavCompileContext;
class CTavExecContext;
class CTavList;
class CTavNodeNestedLoop;
class CTavOpCompare;
class CTavPtrArray;
class CTavRow;
class CTavRowList;
class CTavUcStr;
class CTavValue;

// Three-valued truth, the only answers of CTavNode::Test. A filter keeps a
// row only for TAV_TRUE.
constexpr int TAV_TRUE = 1;
constexpr int TAV_FALSE = 0;
constexpr int TAV_UNKNOWN = -1;

// Node kinds answered by CTavNode::Kind (0: abstract bases and plan nodes).
// The comparison kinds double as the comparison codes of restriction lists.
enum TavNodeKind : int32_t {
  kTavKindNone = 0,
  kTavKindLiteral = 1,
  kTavKindTableName = 2,
  kTavKindQualifiedName = 3,
  kTavKindColumnRef = 4,
  kTavKindParam = 5,
  kTavKindUser = 6,
  kTavKindDomainValue = 7,
  kTavKindRowCtor = 9,
  kTavKindValues = 10,
  kTavKindSortSpec = 11,
  kTavKindOrderBy = 12,
  kTavKindUpdatability = 13,
  kTavKindSetClauseList = 14,
  kTavKindSetClause = 15,
  kTavKindIntoList = 16,
  kTavKindConstraintNameList = 17,
  kTavKindCollate = 18,
  kTavKindColumnDef = 19,
  kTavKindTableElementList = 20,
  kTavKindDeferrability = 21,
  kTavKindColumnConstraintDef = 22,
  kTavKindReferences = 23,
  kTavKindNotNull = 24,
  kTavKindUniqueSpec = 25,
  kTavKindCheck = 26,
  kTavKindColumnConstraintList = 27,
  kTavKindTableConstraintDef = 28,
  kTavKindUniqueConstraint = 29,
  kTavKindForeignKey = 30,
  kTavKindDropColumn = 31,
  kTavKindAlterColumn = 32,
  kTavKindDropConstraint = 33,
  kTavKindDomainConstraintList = 34,
  kTavKindDomainConstraintDef = 35,
  kTavKindTranslationCollation = 36,
  kTavKindExternalCollation = 37,
  kTavKindDescCollation = 38,
  kTavKindDefaultCollation = 39,
  kTavKindCollationName = 40,
  kTavKindTranslationName = 41,
  kTavKindExternalTranslation = 42,
  kTavKindIdentityTranslation = 43,
  kTavKindCreateTranslation = 44,
  kTavKindCreateAssertion = 45,
  kTavKindPrivilegeObject = 46,
  kTavKindGranteeList = 47,
  kTavKindPrivilegeList = 48,
  kTavKindAction = 49,
  kTavKindDropBehavior = 50,
  kTavKindNeg = 51,
  kTavKindAdd = 52,
  kTavKindSub = 53,
  kTavKindMul = 54,
  kTavKindDiv = 55,
  kTavKindConcat = 56,
  kTavKindCharFactor = 57,
  kTavKindDatetimeDiff = 58,
  kTavKindNull = 59,
  kTavKindDefault = 60,
  kTavKindNot = 61,
  kTavKindOr = 62,
  kTavKindAnd = 63,
  kTavKindIsTruth = 64,
  kTavKindGt = 65,
  kTavKindGe = 66,
  kTavKindEq = 67,
  kTavKindLe = 68,
  kTavKindLt = 69,
  kTavKindNe = 70,
  kTavKindLike = 71,
  kTavKindMatch = 72,
  kTavKindExists = 73,
  kTavKindUnique = 74,
  kTavKindNullIf = 75,
  kTavKindCoalesce = 76,
  kTavKindSimpleCase = 77,
  kTavKindSearchedCase = 78,
  kTavKindCountStar = 79,
  kTavKindCount = 80,
  kTavKindMax = 81,
  kTavKindMin = 82,
  kTavKindAvg = 83,
  kTavKindSum = 84,
  kTavKindPosition = 85,
  kTavKindCharLength = 86,
  kTavKindOctetLength = 87,
  kTavKindBitLength = 88,
  kTavKindExtract = 89,
  kTavKindSubstring = 90,
  kTavKindUpper = 91,
  kTavKindLower = 92,
  kTavKindConvert = 93,
  kTavKindTranslate = 94,
  kTavKindTrim = 95,
  kTavKindCurrentDate = 96,
  kTavKindCurrentTime = 97,
  kTavKindCurrentTimestamp = 98,
  kTavKindIsNull = 99,
  kTavKindCrossJoin = 100,
  kTavKindUnionJoin = 101,
  kTavKindInnerJoin = 102,
  kTavKindLeftJoin = 103,
  kTavKindRightJoin = 104,
  kTavKindFullJoin = 105,
  kTavKindNamedTable = 106,
  kTavKindDerivedTable = 107,
  kTavKindJoinedTable = 108,
  kTavKindUnion = 109,
  kTavKindExcept = 110,
  kTavKindIntersect = 111,
  kTavKindExplicitTable = 112,
  kTavKindDerivedColumn = 113,
  kTavKindQualifiedStar = 114,
  kTavKindQuerySpec = 115,
  kTavKindOverlaps = 116,
  kTavKindIn = 117,
  kTavKindSubquery = 118,
  kTavKindEqAll = 119,
  kTavKindNeAll = 120,
  kTavKindGtAll = 121,
  kTavKindGeAll = 122,
  kTavKindLtAll = 123,
  kTavKindLeAll = 124,
  kTavKindEqAny = 125,
  kTavKindNeAny = 126,
  kTavKindGtAny = 127,
  kTavKindGeAny = 128,
  kTavKindLtAny = 129,
  kTavKindLeAny = 130,
  kTavKindIdentList = 131,
  kTavKindGroupBy = 132,
  kTavKindSelectList = 133,
  kTavKindFromList = 134,
  kTavKindInList = 135,
  kTavKindCast = 136,
  kTavKindCastType = 137,
  kTavKindCastDomain = 138,
  kTavKindAtTimeZone = 139,
  kTavKindTableExpr = 140,
  kTavKindCursorSpec = 141,
  kTavKindDeletePositioned = 142,
  kTavKindDeleteSearched = 143,
  kTavKindUpdatePositioned = 144,
  kTavKindUpdateSearched = 145,
  kTavKindInsert = 146,
  kTavKindSelectInto = 147,
  kTavKindSetTransaction = 148,
  kTavKindSetConstraints = 149,
  kTavKindCommit = 150,
  kTavKindRollback = 151,
  kTavKindSetCatalog = 152,
  kTavKindSetSchema = 153,
  kTavKindSetNames = 154,
  kTavKindSetSessionAuthorization = 155,
  kTavKindSetTimeZone = 156,
  kTavKindCreateCatalog = 157,
  kTavKindCreateSchema = 158,
  kTavKindCreateTable = 159,
  kTavKindCreateIndex = 160,
  kTavKindCreateDomain = 161,
  kTavKindCreateView = 162,
  kTavKindCreateCollation = 163,
  kTavKindCreateCharacterSet = 164,
  kTavKindAlterTable = 165,
  kTavKindAlterDomain = 166,
  kTavKindDropCatalog = 167,
  kTavKindDropSchema = 168,
  kTavKindDropTable = 169,
  kTavKindDropView = 170,
  kTavKindDropDomain = 171,
  kTavKindDropCharacterSet = 172,
  kTavKindDropCollation = 173,
  kTavKindDropTranslation = 174,
  kTavKindDropAssertion = 175,
  kTavKindDropIndex = 176,
  kTavKindGrant = 177,
  kTavKindRevoke = 178,
};

// Answers of CTavNode::SourceIndex besides a row-source number.
constexpr int32_t kTavSourceSeveral = -1;  // several sources, or unknown
constexpr int32_t kTavSourceNone = -2;     // reads no source (literal, USER, parameter)

// Access classes of CTavNode::AccessClass.
constexpr int32_t kTavAccessOther = 0;
constexpr int32_t kTavAccessColumn = 1;       // column of this join, no usable index
constexpr int32_t kTavAccessIndexed = 2;      // first column of an index
constexpr int32_t kTavAccessUnique = 3;       // first column of a unique index
constexpr int32_t kTavAccessOuter = 4;        // column of a source outside this join
constexpr int32_t kTavAccessConstant = 5;     // literal, USER, dynamic parameter

// Push-down classes of CTavNode::Selectivity on predicates (lower pushes first).
constexpr int32_t kTavSelUniqueConst = 1;
constexpr int32_t kTavSelUniqueOuter = 2;
constexpr int32_t kTavSelIndexConst = 3;
constexpr int32_t kTavSelIndexOuter = 4;
constexpr int32_t kTavSelJoinUnique = 5;
constexpr int32_t kTavSelJoinIndexed = 6;
constexpr int32_t kTavSelColumnConst = 7;
constexpr int32_t kTavSelIsNull = 8;
constexpr int32_t kTavSelLike = 9;
constexpr int32_t kTavSelColumnOuter = 10;
constexpr int32_t kTavSelJoinPlain = 11;
constexpr int32_t kTavSelNotUsable = 100;

// Raises 0A000 ("feature not supported") through THROW without a
// diagnostics record; answers 0 when no TRY level catches.
int TavRaiseNotSupported();

class CTavNode : public CTavObject {
 public:
  CTavNode();
  // Copies a clone of the other's value object (a copied literal keeps its
  // constant); the operator object belongs to compiled nodes and is not
  // copied.
  CTavNode(const CTavNode& other);
  CTavNode& operator=(const CTavNode&) = delete;
  // Deletes the value object, then the operator object.
  ~CTavNode() override;

  // The node's own value object (constant, typed slot, result); owned.
  CTavValue* Value() const { return mValue; }
  // Stores `value` and takes ownership; what was there is not deleted.
  void SetValue(CTavValue* value) { mValue = value; }
  // The typed operator object of an executable node; owned.
  CTavObject* Operator() const { return mOperator; }
  // Stores `op` and takes ownership; what was there is not deleted.
  void SetOperator(CTavObject* op);
  // The operator object when it is a comparison operator, else null. Told
  // once as the operator is stored: tests read it on every row, where a
  // dynamic_cast would search the class hierarchy each time.
  CTavOpCompare* CompareOperator() const { return mCompareOperator; }

  // --- The 24 operations of every node (defaults in brackets). ------------------
  // Number of values the node yields [1].
  virtual int32_t Degree();
  // Node kind [0].
  virtual int32_t Kind();
  // Appends the construct as SQL text; answers the result of the last append
  // [appends " Not Supported "].
  virtual int Print(CTavUcStr& out);
  // Statements: a new executable statement, owned by the caller [0A000].
  virtual CTavNode* Prepare(CTavExecContext* ec);
  // A new executable table node and its result columns (both owned by the
  // caller; `columns` is cleared on failure) [0A000].
  virtual CTavNode* CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                                 CTavCompileContext* cc);
  // A new executable predicate node [0A000].
  virtual CTavNode* CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc);
  // A new executable row node and its columns [0A000].
  virtual CTavNode* CompileRow(CTavColDscList** columns, CTavExecContext* ec,
                               CTavCompileContext* cc);
  // A new executable value node; `column` receives name, type and
  // nullability of the result [0A000].
  virtual CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec,
                                 CTavCompileContext* cc);
  // Gives an operand without a type of its own the type `type`; 1 when
  // bound [0: nothing to bind].
  virtual int Bind(const CTavValue* type, int32_t nullable, int32_t element);
  // An executable table node keeps its own copy of `columns` [0A000].
  virtual int SetColumns(const CTavColDscList* columns);
  // Drop a kept result so that the next open recomputes it [0].
  virtual int Reset(CTavExecContext* ec);
  virtual int Release(CTavExecContext* ec);
  // Executable statements run [0A000].
  virtual int Execute(CTavExecContext* ec);
  // Runs an executable table node to its end into a new row list "T1",
  // owned by the caller [0A000].
  virtual CTavRowList* Materialize(CTavExecContext* ec);
  // TAV_TRUE, TAV_FALSE or TAV_UNKNOWN [0A000].
  virtual int Test(CTavExecContext* ec);
  // The node's row value, kept by the node [0A000].
  virtual CTavRow* EvaluateRow(CTavExecContext* ec);
  // The node's value object, kept by the node or a row source; valid until
  // the next fetch or evaluation [0A000].
  virtual CTavValue* Evaluate(CTavExecContext* ec);
  // Executable table nodes: open, fetch (1 with a row, 0 at the end; the
  // row's value pointers go into `row` when given), close [0A000].
  virtual int Open(CTavExecContext* ec);
  virtual int Fetch(CTavExecContext* ec, CTavPtrArray* row);
  virtual int Close(CTavExecContext* ec);
  // An open table node's place between fetches, for a cursor read ahead of
  // its client: a mark >= 0 and 1; back to a mark taken since the last
  // ForgetMarks, as if no fetch had followed it, and 1. Only a plan whose
  // whole fetch state is one driver table's place keeps marks (a
  // projection over a filter over that table alone); every other node
  // answers 0 [0, raising nothing].
  virtual int Mark(CTavExecContext* ec, int64_t* mark);
  virtual int Reseek(CTavExecContext* ec, int64_t mark);
  virtual void ForgetMarks(CTavExecContext* ec);
  // The predicate tree without `conjunct`: the root returns null (and puts
  // itself into `garbage` when given) when it is the conjunct, else itself.
  virtual CTavNode* DetachConjunct(CTavNode* conjunct, CTavList* garbage);
  // The one row source the expression reads, kTavSourceNone or
  // kTavSourceSeveral [kTavSourceSeveral].
  virtual int32_t SourceIndex();
  // Access class 0-5 within `join` [0].
  virtual int32_t AccessClass(CTavNodeNestedLoop* join, CTavExecContext* ec);
  // Push-down class 1-11 or 100 [100].
  virtual int32_t Selectivity(CTavNodeNestedLoop* join, CTavExecContext* ec);

 private:
  CTavValue* mValue = nullptr;
  CTavObject* mOperator = nullptr;
  CTavOpCompare* mCompareOperator = nullptr;  // mOperator as a comparison, or null
};

// A node with two owned children, left and right.
class CTavNodeBinary : public CTavNode {
 public:
  CTavNodeBinary() = default;
  CTavNodeBinary(const CTavNodeBinary& other);  // copies the value; children through CopyChildren
  ~CTavNodeBinary() override;  // left child, then right child

  CTavNode* Left() const { return mLeft; }
  CTavNode* Right() const { return mRight; }
  // Store a child and take ownership; the previous one is not deleted.
  void SetLeft(CTavNode* node) { mLeft = node; }
  void SetRight(CTavNode* node) { mRight = node; }
  // Each child becomes a clone of `other`'s, or null where the other's is
  // null. What this node held is deleted first.
  void CopyChildren(const CTavNodeBinary& other);
  // Gives up both children without deleting them.
  void DetachChildren() { mLeft = mRight = nullptr; }

 private:
  CTavNode* mLeft = nullptr;  // first child: the same position as CTavNodeUnary's
  CTavNode* mRight = nullptr;
};

// A node with one owned child. The child stands where CTavNodeBinary keeps
// its left child, so a unary predicate answers Left() with its child.
class CTavNodeUnary : public CTavNode {
 public:
  CTavNodeUnary() = default;
  CTavNodeUnary(const CTavNodeUnary& other);  // copies the value and clones the child
  ~CTavNodeUnary() override;

  CTavNode* Child() const { return mChild; }
  CTavNode* Left() const { return mChild; }
  // Stores the child and takes ownership; the previous one is not deleted.
  void SetChild(CTavNode* node) { mChild = node; }

 private:
  CTavNode* mChild = nullptr;
};

// Root of the statement nodes: the statement code and the four family
// tests. Preparing a data or schema statement begins a transaction.
class CTavNodeStmt : public CTavNode {
 public:
  CTavNodeStmt() = default;
  CTavNodeStmt(const CTavNodeStmt& other) = default;
  ~CTavNodeStmt() override = default;

  virtual int32_t StatementCode() = 0;
  virtual int IsDataStatement() { return 0; }
  virtual int IsSchemaStatement() { return 0; }
  virtual int IsTransactionStatement() { return 0; }
  virtual int IsSessionStatement() { return 0; }
};
