// KEL programming interface: CKelApi, the one object through which
// programs reach the module by function name ("KEL_..."), through the
// generic entry KEL_HCS_API and through the run-time object's module call.
// For each call it takes the host's argument chain, runs the function as
// one KEL operation (a result commits it, no result rolls it back) and
// keeps the result in one of its two result elements. The functions are
// split over api*.cpp: dispatch, readers and setters (api.cpp), paths,
// LPNs, DOs and errors (apipaths.cpp), link descriptions and link-set
// filters (apidesc.cpp), links and link sets (apilinks.cpp).
#pragma once

#include <cstdint>

#include "host/include/qdhost.h"
#include "kel/core/object.h"

class CKelCTable;
class CKelDbRow;
class CKelKeyBuf;
class CKelLPN;
class CKelLink;
class CKelLinkSet;
class CKelPath;
class CKelResBuf;
class CKelStrList;

// How a call arrived: whole numbers are longs in modes 0 and 1, shorts or
// reals (reals written) in mode 2.
enum KelApiCallMode : int { kKelApiModuleCall = 0, kKelApiGeneric = 1, kKelApiByName = 2 };

// The function table: names by code 0-53; null for the codes that only
// KEL_HCS_API and the module call reach.
inline constexpr int kKelApiCodes = 54;
extern const char* const KelApiFunction[kKelApiCodes];

// Items of a link description.
enum KelLinkDescKey : int {
  kKelDescLinkId = 1, kKelDescKind = 2, kKelDescState = 3, kKelDescEntity = 4, kKelDescLpn = 5,
  kKelDescKeys = 6, kKelDescNames = 7, kKelDescProperties = 8, kKelDescTexts = 9, kKelDescBlock = 10,
  kKelDescWord = 11,
};

// Operators of a link-set filter.
enum KelLinkFilterOp : int {
  kKelFilterPath = -3, kKelFilterSelection = -2, kKelFilterCondition = -1, kKelFilterLinkId = 1,
  kKelFilterKind = 2, kKelFilterEntity = 4, kKelFilterLpn = 5, kKelFilterKeys = 6, kKelFilterBlock = 10,
  kKelFilterWord = 11,
};

// Bytes of the error and result text buffers (texts of at most 2047 bytes
// and their zero).
inline constexpr int kKelApiTextSize = 2048;

class CKelApi : public CKelObject {
 public:
  explicit CKelApi(CKelCSys* sys);
  // Releases the lists of both result elements and the argument wrapper.
  ~CKelApi() override;

  // Makes the argument wrapper when there is none (2/2 and 0 when it
  // cannot be had). 1.
  int Init() override;
  int isA() const override { return kKelApi; }
  int IsKindOf(int id) const override { return id == kKelApi; }
  void Dump() override {}

  // Runs function `code` on `args` (the caller's; never released here) in
  // call mode `mode`. Codes 49-53 read the records the previous call left;
  // every other code clears them and runs inside one KEL operation, which
  // commits when the function set a result and rolls back when not (codes
  // outside 1-53: 8/906). The answer is the result element when it holds
  // a value, else null; it stays valid until the next call. A list result
  // (type 5100) holds its chain in `next`; the element owns it.
  QdResBuf* Dispatch(int mode, int code, QdResBuf* args);

  // What the host's invocation of a defined function hands the dispatcher:
  // a code other than 0 runs in mode 2 with the whole chain; code 0
  // (KEL_HCS_API) takes the code from a first short argument (the first
  // element is passed over whatever its type) and runs in mode 1 on the
  // rest. 0 when nothing is to run: no argument for code 0, or a code
  // outside 1-53.
  static int SelectCall(int32_t hostCode, QdResBuf* args, int* mode, int* code, QdResBuf** rest);
  // Hands a result element to the host as the function's value: none,
  // 5000 and unknown types nil; 5001, 5003, 5005 (nil for a null text),
  // 5007, 5010 (as a real), 5021 T, 5100 the list (nil when empty).
  static void ReturnToHost(const QdResBuf* result);

  int Mode() const { return mMode; }

  // ---- result setters (into the current result element) ----
  void ResultString(const char* text);
  // `head` (may be null: an empty list) is owned by the element from now.
  void ResultList(QdResBuf* head);
  void ResultTrue(int flag);
  void ResultShort(int value);
  void ResultReal(int32_t value);
  void ResultSelection(const int32_t* name);
  // Copies a text into the result text buffer (cut at 2047 bytes, never
  // inside a \U+XXXX escape) and makes it the result.
  void ResultText(const char* hostText);

  // ---- argument readers (on `c`, or the argument wrapper when null) ----
  // Those that advance move to the next element whatever the outcome.
  int32_t ReadLinkId(CKelResBuf* c = nullptr);
  int32_t ReadSetId(CKelResBuf* c = nullptr);
  int32_t ReadIndex(CKelResBuf* c = nullptr);
  int ReadNumber(int32_t* out, CKelResBuf* c = nullptr);
  int ReadLinkKind(CKelResBuf* c = nullptr);
  int ReadEntity(uint32_t* id, CKelResBuf* c = nullptr);
  int ReadSelectionSet(int32_t* name, CKelResBuf* c = nullptr);
  int ReadText(int allowNull, const char** text, CKelResBuf* c = nullptr);
  // 1 when the host accepts the (DBMS) text as a symbol name once it is
  // host text.
  int IsValidName(const char* text);

  // ---- link descriptions and link-set filters (apidesc.cpp) ----
  // form 0 create, 1 update. `texts` gets the DA text list of an update
  // (the caller's then); both outs are cleared on failure.
  int ParseLinkDescription(CKelLink* link, CKelResBuf* chain, int form, int* changed, CKelStrList** texts);
  // Positions the chain on the first element `key` of a description.
  int FindKey(CKelResBuf* chain, int key);
  // Reads the value at the chain's position into the bound key row.
  int ReadKeyValues(CKelResBuf* chain, CKelKeyBuf* row);
  // Appends the description of a link; 0 at the first element that cannot
  // be made.
  int BuildLinkDescription(CKelLink* link, CKelResBuf* chain, CKelStrList* texts, const char* blockName);
  // Applies the operators from the chain's position: the first builds the
  // set of a handle without one, the others narrow it. 1 when the filter
  // ran to its end (the set may be empty), 0 when an operator failed.
  int ApplyLinkFilter(CKelResBuf* chain, CKelLinkSet* set);
  int ReadNameList(CKelResBuf* chain, CKelStrList* names);
  int ReadDaTexts(CKelResBuf* chain, int32_t count, CKelStrList* texts);
  int DefaultDaTexts(int32_t count, CKelStrList* texts);
  int ReadValueList(CKelResBuf* chain, CKelDbRow* row);

  // The argument wrapper (for the functions; holds the chain only during
  // a call).
  CKelResBuf* Args() const { return mArgs; }

 private:
  struct FilterState;

  // Empties an element (its list chain released).
  static void ResetElement(QdResBuf* element);
  void Run(int code);

  // 8/901 for argument `position` (0: no position) with message 17/1
  // (missing) or 17/2 (wrong type). 0.
  int ArgError(int position, bool missing);
  // 8/code with message 17/number. 0.
  int ApiError(int code, int number, bool warning = false);
  // 8/code with "<message 17/number> <name>". 0.
  int NamedError(int code, int number, const char* name);
  // A whole number of the call mode appended to a result list.
  int AppendWhole(CKelResBuf* list, int32_t value);
  // A DBMS text appended as a host string.
  int AppendHostString(CKelResBuf* list, const char* dbmsText);

  // Arguments of the path functions (apipaths.cpp). The text of the
  // current string argument in the DBMS character set (temporary buffer,
  // the caller gives it back), or null: 901 for a missing or mistyped one.
  char* StringArgument(int position, int allowNull);
  int ReadLpnName(int position, CKelPath* path);
  CKelLPN* FindLpn(CKelPath* path);
  CKelLPN* ReadKnownLpn(int position);
  // A DO path argument: optional ones default to the empty path.
  int ReadDoPath(int position, CKelPath* path, bool optional);
  void SkipListBegin();
  // The path's text to `depth` as a host string result.
  void ResultPath(const CKelPath* path, int depth);
  void ResultNodeList(CKelPath* node);
  // The node of the path's level after its check; null when the check
  // failed (its records posted).
  CKelPath* CheckedNode(CKelPath* path);

  void Version();
  void LpnKey(int full);
  void LpnCreate(int code);
  void LpnErase();
  void LpnRename();
  void LpnIsUpdatable();
  void LpnPath();
  void DoCurrent();
  void DoStatus(int asList);
  void DoList();
  void LpnList();
  void LpnNode();
  void CurrentNode();
  void SetCurrent();
  void PathIsUpdatable();
  void ErasePattern();
  void PathCode();
  void PathMake();
  void PathName();
  void PathCompare();
  void ErrorQuantity();
  void ErrorItem(int which);
  void ErrorMessage();
  void ErrorList();

  // Links and link sets (apilinks.cpp).
  void LinkGet();
  void LinkCreate(int describe);
  void LinkUpdate(int describe);
  void LinkRemove();
  // A link id argument (901 when missing or not a number of the mode).
  int ReadLinkArgument(int position, int32_t* id);
  // The set of the current argument attached to `set`; 901 or 923 posted.
  int AttachSet(int position, CKelLinkSet* set);
  int ReadPosition(int position, CKelLinkSet* set, int32_t* at);
  void SetCreate();
  void SetQuantity();
  void SetGet();
  void SetAdd();
  void SetDelete();
  void SetMember();
  void SetCombine(int code);
  void SetIntersectFilter();
  void SetBlockNames();
  void SetLpnNames();
  void SetEntSel();
  void SetErase();
  void SetFree();
  void SetCopy();
  void SetIsUpdatable();
  void SetCompare();

  // The LPN named by the string at the chain's position (the chain moves
  // past it); null after 2/29 for no LPN name, or 934 for one the drawing
  // does not have.
  CKelLPN* LpnNamedAt(CKelResBuf* c);
  // Filter operators (apidesc.cpp).
  int FilterOperator(int op, CKelResBuf* c, CKelLinkSet* set, FilterState& st);
  int FilterTable(FilterState& st);
  // Takes a gathered set into a handle or narrows the handle's set by it.
  int TakeOrIntersect(CKelLinkSet* set, CKelLinkSet* gathered);

  CKelResBuf* mArgs = nullptr;
  int mMode = kKelApiByName;
  char mErrorText[kKelApiTextSize] = {};
  char mResultText[kKelApiTextSize] = {};
  QdResBuf mResultA{};
  QdResBuf mResultB{};
  QdResBuf* mCurrent = &mResultA;
};

// Copies host text into `out` (`size` bytes with the zero), cut so that no
// escape is split (KelCopyCut). The bytes written.
int KelCopyHostText(char* out, int size, const char* text);
