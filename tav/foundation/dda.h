// Runtime foundation: the SQL diagnostics area and the condition list.
//
// CTavDDA holds the conditions of the statement being run (code, SQLSTATE,
// message text, GET DIAGNOSTICS properties) and the statement header, with
// the descriptor arrays of a prepared statement. Each thread has a current
// area (TavCurrentDDA); every failing operation posts there before it
// raises. An area travels between client and driver as CTavMessage items.
//
// CTavCondList is the lighter list that carries conditions into the
// application's catch frame.
//
// Condition i in every accessor counts from the most recent: i = 0 is the
// last posted condition.
//
// Unless said otherwise, an operation catches the conditions it raises
// itself: it answers its failure value (0, -1, null or an empty text) and
// leaves the code pending (TavTryCode). Create, Clone, Unmarshal and
// MakeTargets raise to their caller.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "tav/foundation/codes.h"
#include "tav/foundation/object.h"
#include "tav/foundation/ucstr.h"

class CTavMessage;

// GET DIAGNOSTICS items.
enum TavDiagItem : int32_t {
  kTavDiagRecordPosition = 1,
  kTavDiagMessageLength = 2,
  kTavDiagMessageOctetLength = 3,
  kTavDiagReturnedSqlState = 21,
  kTavDiagClassOrigin = 22,
  kTavDiagSubclassOrigin = 23,
  kTavDiagServerName = 24,
  kTavDiagConnectionName = 25,
  kTavDiagConstraintCatalog = 26,
  kTavDiagConstraintSchema = 27,
  kTavDiagConstraintName = 28,
  kTavDiagCatalogName = 29,
  kTavDiagSchemaName = 30,
  kTavDiagTableName = 31,
  kTavDiagColumnName = 32,
  kTavDiagCursorName = 33,
  kTavDiagMessageText = 34,
  kTavDiagUserDefined = 1024,  // and above: user-defined item n (lists only)
};

// One condition.
struct TavCondRecord {
  TavConditionCode mCode = 0;        // 0 in a free record
  char mSqlState[8] = {};            // five characters and zero bytes
  std::optional<CTavUcStr> mMessage;     // absent until set or posted
  std::optional<CTavUcStr> mProperties;  // "\tKEY\tvalue" pairs

  void Reset();
};

// The descriptor arrays a statement carries (result columns, parameters,
// fetch targets) belong to the values library above this one. The area
// holds them through this interface and makes new ones through makers that
// library registers.
class CTavDescArray : public CTavObject {
 public:
  // Number of elements (the parameter array raises 0xA013 without a body).
  virtual int32_t Count() = 0;
  // Parameter arrays: 1 writes descriptions, 0 writes values.
  virtual void SetMode(int32_t mode);
  // Column arrays: a new target array with one target per column; raises
  // 0xA013 without columns.
  virtual CTavDescArray* MakeTargetArray();
  // Writes the array's record as the bytes item `tag` of `m`, the bytes
  // m.PutNested(tag, *this) writes; the arrays put their items straight
  // into `m`.
  virtual int PutRecord(CTavMessage& m, uint16_t tag);
};

enum TavDescArrayKind { kTavColumnArray = 0, kTavParamArray = 1, kTavTargetArray = 2 };
using TavDescArrayMaker = CTavDescArray* (*)();
// Registers how an empty array of `kind` is made (for Unmarshal).
void TavRegisterDescArrayMaker(TavDescArrayKind kind, TavDescArrayMaker maker);

struct TavDDABody;
struct TavCondListBody;

class CTavDDA : public CTavObject {
 public:
  static constexpr int32_t kMaxCapacity = 100;
  static constexpr int32_t kMarker = 257;  // tag 0 of a marshalled area

  // No area.
  CTavDDA();
  // Shares the other handle's area.
  CTavDDA(const CTavDDA& other);
  CTavDDA& operator=(const CTavDDA& other);
  ~CTavDDA() override;

  // A new area of `capacity` conditions (below 1 or above 100: 100).
  // REQUIRES: the handle holds no area. Raises 0xA008 on exhaustion.
  void Create(int32_t capacity);
  // Drops this handle's reference; frees the area at the last one.
  void ReleaseBody();
  TavDDABody* Body() const { return mBody; }

  // A new area of the same capacity with the header (not the error
  // position), copies of the table text and server name and clones of the
  // arrays; no conditions. Null for a handle without an area.
  CTavObject* Clone() const override;
  // The area Clone and then Unmarshal(buffer, size) would give, for an
  // area about to be replaced by it: when no other handle shares this one,
  // the arrays the record does not carry, and condition records that hold
  // nothing, move over rather than being copied or made anew, and this area
  // is then only to be released. Null for a handle without an area, and
  // for a malformed record, the code pending and this area as it was.
  // Raises 0xA008 on exhaustion.
  std::unique_ptr<CTavDDA> Rebuilt(const uint8_t* buffer, uint32_t size);

  // Building the record being built.
  int SetCode(TavConditionCode code);
  int SetSqlState(const char* state);  // 8 bytes; null raises 0xA00B
  int SetMessage(const CTavUcStr& message);
  int SetMessage(const char16_t* message);
  int SetProperties(const CTavUcStr& properties);
  int SetProperties(const char16_t* properties);
  // Items 21-34: 21 the SQLSTATE, 22-33 a property (the first value set
  // stays), 34 the message. Below 21 raises 0xA011; above 34 is ignored.
  int SetItem(int32_t item, const CTavUcStr& value);
  // Completes the record being built: 1 when posted, 0 for code 0 or no area.
  int Post();
  int PostCode(TavConditionCode code);
  // Posts the record being built, then appends copies of the other area's
  // conditions, oldest first. 0 when either area is missing.
  int Merge(const CTavDDA& other);
  // Deletes every record's texts; count and MORE 0.
  void Clear() override;

  // Reading conditions.
  int32_t Count() const;
  int32_t More() const;
  TavConditionCode Code(int32_t i) const;        // all bits set on failure
  const CTavUcStr* Message(int32_t i) const;     // null on failure
  const char* SqlState(int32_t i) const;         // "" on failure
  int GetNumber(int32_t i, int32_t item, int32_t* out) const;
  int GetItem(int32_t i, int32_t item, CTavUcStr* out) const;

  // Statement header: setters answer 1 (0 without an area), getters 0
  // without an area.
  int SetStatementCode(int32_t v);
  int32_t StatementCode() const;
  int SetCommandCode(int32_t v);
  int32_t CommandCode() const;
  int SetRowCount(int32_t v);
  int32_t RowCount() const;
  int SetErrorPosition(int32_t v);
  int32_t ErrorPosition() const;
  int SetCursorOpen(int32_t v);
  int32_t CursorOpen() const;
  int SetUpdatable(int32_t v);
  int32_t Updatable() const;
  int SetContext(uint32_t v);
  uint32_t GetContext() const;
  int SetTableName(const CTavUcStr& name);
  int TableName(CTavUcStr* out) const;
  int SetServerName(const CTavUcStr& name);
  int GetServerName(CTavUcStr* out) const;
  int SetCapabilities(uint32_t word);
  int GetCapabilities(uint32_t* out) const;
  int32_t Capacity() const;

  // Descriptor arrays (owned by the area; null when absent). The setters
  // take ownership and delete what they replace; without an area they
  // delete the given array and raise 0xA013.
  CTavDescArray* Columns() const;
  CTavDescArray* Params() const;
  CTavDescArray* Targets() const;
  void SetColumns(CTavDescArray* columns);
  void SetParams(CTavDescArray* params);
  void SetTargets(CTavDescArray* targets);
  // Builds the targets from the result columns when there are columns and
  // no targets: 1; otherwise 0. Raises 0xA00C without an area.
  int MakeTargets();

  // The area as a message record; see the .cpp for the items.
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  // Reads an area back, appending its conditions; creates the area when the
  // handle has none. Raises 0xA00C for a null or malformed record.
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;

 private:
  void WriteItems(CTavMessage& m);
  std::unique_ptr<CTavDDA> CloneKeeping(uint32_t kept) const;
  TavDDABody* mBody = nullptr;
};

class CTavCondList : public CTavObject {
 public:
  static constexpr int32_t kMaxConditions = 1000;

  // An empty list with a body of capacity 10.
  CTavCondList();
  CTavCondList(const CTavCondList&) = delete;
  CTavCondList& operator=(const CTavCondList&) = delete;
  ~CTavCondList() override;

  // A new list with copies of the posted records (texts shared).
  CTavObject* Clone() const override;
  TavCondListBody* Body() const { return mBody; }

  int SetCode(TavConditionCode code);
  int SetSqlState(const char* state);
  int SetMessage(const CTavUcStr& message);
  int SetMessage(const char16_t* message);
  int SetProperties(const CTavUcStr& properties);
  // Items 21-34 as for the area, and user-defined items n >= 1024.
  int SetItem(int32_t item, const CTavUcStr& value);
  // User-defined item n (n >= 1024; smaller n is ignored and answers 1).
  int SetUserItem(int32_t n, int32_t value);
  // Grows by 10 records when full; at 1000 conditions does nothing (1).
  int Post();
  int PostCode(TavConditionCode code);
  void Clear() override;

  int32_t Count() const;
  int32_t Capacity() const;
  TavConditionCode Code(int32_t i) const;
  const CTavUcStr* Message(int32_t i) const;
  const char* SqlState(int32_t i) const;
  int GetNumber(int32_t i, int32_t item, int32_t* out) const;
  int GetItem(int32_t i, int32_t item, CTavUcStr* out) const;

  // Replaces the list's records with copies of every condition of `area`
  // (count and capacity taken from it). Used by TavRaiseDiagnostics.
  void CopyFrom(const CTavDDA& area);

 private:
  TavCondListBody* mBody = nullptr;
};

// The value that follows `key` in a properties text, up to the next TAB or
// the end; `out` is emptied first. True when the value is not empty.
bool TavGetProperty(CTavUcStr* out, const CTavUcStr& properties, const char16_t* key);
// True when the thread has an application catch frame.
bool TavHasClientFrame();
// Ends a client call that failed: inside a TRY level raises the pending
// code; with an application frame hands it a list of the area's conditions
// (or of the pending code); answers 0 with neither.
int TavRaiseDiagnostics(const CTavDDA* area);
