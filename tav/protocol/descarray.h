// Client-driver protocol: the descriptor arrays a diagnostics area carries
// for its statement (result columns, dynamic parameters with their bound
// values, fetch targets), their element records and message records, and
// the area's accessors for them.
//
// Each array is a handle to a shared, reference-counted body: Clone shares
// the body, Clear and the destructor drop this handle's reference, and the
// last reference releases the elements. An array without a body has no
// elements. Constructors raise nothing: a bad count or no memory leaves the
// array without a body (the condition stays pending).
#pragma once

#include <cstdint>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/values/coldsc.h"
#include "tav/values/ident.h"

class CTavValue;
class CTavTargetArray;

// The class of a value as its type frame names it: the type code and, for
// datetimes and intervals, the subcode. Code 0: no value.
struct TavValueShape {
  int32_t mCode = 0;
  int32_t mSubcode = 0;
  bool operator==(const TavValueShape&) const = default;
};

// Largest count the constructors of the column and parameter arrays take.
inline constexpr int32_t kTavMaxDescriptors = 1000;

// A descriptor that a value can be bound to. The record never deletes its
// bound value: the array that holds it decides (see the arrays).
class CTavValueRec : public CTavObject {
 public:
  CTavValueRec() : mBound(nullptr) {}
  CTavValueRec(const CTavValueRec&) = delete;
  CTavValueRec& operator=(const CTavValueRec&) = delete;
  ~CTavValueRec() override;

  uint32_t MarshalSize() override = 0;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override = 0;
  int Unmarshal(const uint8_t* buffer, uint32_t size) override = 0;

  // 0 for a null `out`; else stores the bound value (may be null) and
  // answers 1 when it is not null, 0 when it is.
  virtual int GetBound(CTavValue** out) const;
  // Binds `value` (not owned by the record); answers 1.
  virtual int SetBound(CTavValue* value);
  CTavValue* Bound() const { return mBound; }

 protected:
  CTavValue* mBound;
};

// One dynamic parameter: its name (":name", or "?"), its type (a value of
// that type, owned), its mode word, and the value bound for the next run.
class CTavParamDesc : public CTavValueRec {
 public:
  CTavParamDesc();
  // Deletes the type value.
  ~CTavParamDesc() override;

  void SetName(const CTavIdent& name) { mName = name; }
  const CTavIdent& Name() const { return mName; }
  // Replaces the type value by a clone of `value` (none for null).
  void SetValue(const CTavValue* value);
  CTavValue* Value() const { return mValue; }
  void SetMode(int32_t mode) { mMode = mode; }
  int32_t Mode() const { return mMode; }

  // Binds `value` and answers 1 only when the descriptor has a type; else
  // binds nothing and answers 0.
  int SetBound(CTavValue* value) override;

  // Null: a parameter descriptor is not copied on its own.
  CTavObject* Clone() const override { return nullptr; }
  // Deletes the type value.
  void Clear() override;
  // Record: 0 the mark 257; 2 the name's record when it is not empty; 3 the
  // mode when it is not 1; 10-12 the type frame of the value.
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  // Tag 0 must be 257 (else 0xA00C); the name from tag 2 when present; the
  // mode from tag 3, or 1; the value rebuilt from the frame at 10 (none when
  // absent) replaces the previous one. Answers 1; a condition is raised
  // again (0 when the raise returned).
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;

 private:
  void WriteItems(CTavMessage& m);

  CTavIdent mName;
  CTavValue* mValue;  // owned; the parameter's type
  int32_t mMode;      // 1 unless compilation sets another
};

// One delivered column of a fetch or single-row SELECT: the result column
// it receives (not owned) and the value delivered for it.
class CTavTargetDesc : public CTavValueRec {
 public:
  CTavTargetDesc() : mColumn(nullptr) {}

  void SetColumn(CTavColDsc* column) { mColumn = column; }
  CTavColDsc* Column() const { return mColumn; }
  // Binds `value` and answers 1 only when the target has a column; else 0.
  int SetBound(CTavValue* value) override;

  // Record: 0 the mark 257; 10-12 the type frame of the bound value.
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  // Tag 0 must be 257 (else 0xA00C); the bound value becomes the value
  // rebuilt from the frame at 10 (none when absent). The previous bound
  // value is not released here: the target array releases it first.
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;

 private:
  friend class CTavTargetArray;
  void WriteItems(CTavMessage& m);
  // Unmarshal's reading through `m`, which the array reuses for every
  // target of a row; answers 1 or raises.
  int ReadRecord(CTavMessage& m, const uint8_t* buffer, uint32_t size);
  // The bound value becomes the one of `shape` that the value record
  // [buffer, buffer + size) holds (into the value in place when its class
  // reads in place); a refused record leaves the target unbound and raises.
  void ReadValue(const TavValueShape& shape, const uint8_t* buffer, uint32_t size);
  // The value `read` answers (the bound one read in place, another, or
  // none) becomes the bound value; a refused record (`read` unwinds)
  // leaves the target unbound.
  template <class Read>
  void TakeValue(Read&& read) {
    CTavValue* value = nullptr;
    try {
      value = read();
    } catch (...) {
      delete mBound;
      mBound = nullptr;
      throw;
    }
    if (value != mBound) {
      delete mBound;
      mBound = value;
    }
  }

  CTavColDsc* mColumn;  // not owned
};

struct TavColumnBody;
struct TavParamBody;
struct TavTargetBody;

// The result columns of a query.
class CTavColumnArray : public CTavDescArray {
 public:
  // No body.
  CTavColumnArray();
  // A body of n empty descriptors; n outside 1-1000 leaves no body (0xA00B
  // raised inside and not passed on), as does no memory (0xA008).
  explicit CTavColumnArray(int32_t n);
  CTavColumnArray(const CTavColumnArray&) = delete;
  CTavColumnArray& operator=(const CTavColumnArray&) = delete;
  ~CTavColumnArray() override;

  // Number of columns, 0 without a body.
  int32_t Count() override;
  // Column i. No body raises 0xA013, i outside 0..n-1 raises 0xA011; null
  // when the raise returned.
  CTavColDsc* At(int32_t i);
  // A new target array (owned by the caller) of one target per column: the
  // column as its column and, bound, a clone of the column's type. No body
  // raises 0xA013, a column without a type 0xA00C; null when the raise
  // returned. The targets keep this body's descriptors alive.
  CTavTargetArray* MakeTargets();
  CTavDescArray* MakeTargetArray() override;

  // A new handle on the same body.
  CTavColumnArray* Clone() const override;
  // Drops this handle's body.
  void Clear() override;
  // Record (nothing without a body): 0 the count, 1..n the descriptors'
  // records.
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  int PutRecord(CTavMessage& m, uint16_t tag) override;
  // Drops the body, then reads a new one: a null record leaves none; tag 0
  // must be there (else 0xA00C) and a count of 0 or below leaves none; a
  // count the record cannot hold, or a missing or bad descriptor record,
  // raises 0xA00C and leaves no body. Answers 1; a condition is raised again
  // (0 when the raise returned).
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;

  TavColumnBody* Body() const { return mBody; }

 private:
  void WriteItems(CTavMessage& m);
  TavColumnBody* mBody;
};

// The dynamic parameters of a prepared statement, written either as their
// descriptions (describe mode, 1) or as their bound values (value mode, 0).
class CTavParamArray : public CTavDescArray {
 public:
  CTavParamArray();
  // A body of n empty descriptors, both flags 0; n outside 1-1000 or no
  // memory leaves no body, raising nothing.
  explicit CTavParamArray(int32_t n);
  CTavParamArray(const CTavParamArray&) = delete;
  CTavParamArray& operator=(const CTavParamArray&) = delete;
  // At the last reference: deletes the bound values when the array owns
  // them (after reading values), then the descriptors.
  ~CTavParamArray() override;

  // Number of parameters; without a body raises 0xA013 (0 when the raise
  // returned).
  int32_t Count() override;
  // Parameter i: 0xA013 without a body, 0xA011 for a bad index; null when
  // the raise returned.
  CTavParamDesc* At(int32_t i);
  // Sets the write mode when there is a body: 1 descriptions, 0 values.
  void SetDescriptorForm(int32_t flag);
  void SetMode(int32_t mode) override { SetDescriptorForm(mode); }
  // The write mode and the owns-values flag (0 without a body).
  int32_t DescriptorForm() const;
  int32_t OwnsValues() const;

  CTavParamArray* Clone() const override;
  void Clear() override;
  // Pieces: a parameter set too large for one request travels as records of
  // the values of [first, end). The window limits what value mode writes
  // (an end past the count stops at the count); ClearWindow writes every
  // value again. The window belongs to this handle, not to the body.
  void SetWindow(int32_t first, int32_t end);
  void ClearWindow() { SetWindow(0, -1); }
  // Bytes that parameter i's bound value adds to a value-mode record (its
  // frame, item headers included); 0 without a body or for a bad index.
  uint32_t ValueSize(int32_t i);
  // Record (nothing without a body): 0 the count; describe mode: 1 = 1 and
  // 10 + 5i the record of parameter i; value mode: the frame of parameter
  // i's bound value at 10 + 5i (nothing for one without a value); a window
  // adds 2 its first and 3 its end, and only its values are written.
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  int PutRecord(CTavMessage& m, uint16_t tag) override;
  // A null record changes nothing. Tag 0 must be there (else 0xA00C).
  // Describe form (tag 1 = 1): a new body of n descriptors read from
  // 10 + 5i (n below 1: no body; a count the record cannot hold or a bad
  // descriptor raises 0xA00C and leaves no body). Value form: the array
  // must have a body (else 0xA013) of exactly n parameters (else 0xA00C);
  // it then owns the values: each parameter's previously read value is
  // deleted and the value rebuilt from its frame is bound (deleted instead
  // when the descriptor has no type). A windowed record (tags 2 and 3,
  // 0 <= first <= end <= n, else 0xA00C) replaces only the values of its
  // window and leaves the others bound as they are. Answers 1; a condition
  // is raised again (0 when the raise returned).
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;

  TavParamBody* Body() const { return mBody; }

 private:
  void WriteItems(CTavMessage& m);
  TavParamBody* mBody;
  int32_t mWindowFirst = 0;
  int32_t mWindowEnd = -1;  // -1: to the last parameter
};

// The targets of a fetch or single-row SELECT. The array owns its targets'
// bound values.
class CTavTargetArray : public CTavDescArray {
 public:
  CTavTargetArray();
  // A body of n empty targets; n below 1 or no memory leaves no body,
  // raising nothing.
  explicit CTavTargetArray(int32_t n);
  CTavTargetArray(const CTavTargetArray&) = delete;
  CTavTargetArray& operator=(const CTavTargetArray&) = delete;
  ~CTavTargetArray() override;

  // Number of targets, 0 without a body (the area's result-column count
  // gives it too).
  int32_t Count() override;
  // Target i: 0xA013 without a body, 0xA011 for a bad index; null when the
  // raise returned.
  CTavTargetDesc* At(int32_t i);

  CTavTargetArray* Clone() const override;
  void Clear() override;
  // Pieces: a row too large for one reply travels as records of the
  // targets of [first, end). The window limits what the record writes (an
  // end past the count stops at the count); ClearWindow writes all again.
  // The window belongs to this handle, not to the body.
  void SetWindow(int32_t first, int32_t end);
  void ClearWindow() { SetWindow(0, -1); }
  // Bytes that target i adds to a record (its item, header included); 0
  // without a body or for a bad index.
  uint32_t TargetSize(int32_t i);
  // After Unmarshal: the index after the last target the record held (the
  // count after a whole record, 0 before any record was read).
  int32_t ReadEnd() const { return mReadEnd; }
  // Record (nothing without a body): 0 the count, 1..n the targets'
  // records; a window adds 65535 its first and holds only the records of
  // its targets.
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  int PutRecord(CTavMessage& m, uint16_t tag) override;
  // Without a body reads nothing and answers 1. Otherwise deletes every
  // target's bound value first; then a null record, a missing tag 0 or a
  // count other than the array's raises 0xA00C; target i reads itself from
  // tag i + 1 (missing or bad: 0xA00C). A windowed record reads the targets
  // from its first (at most the count, else 0xA00C) for as long as their
  // records follow and leaves the others as they are. Answers 1; a
  // condition is raised again (0 when the raise returned).
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;

  // The values alone, for a row whose values have the classes of the row
  // before (the lean rows of a batch). Shape: the class of every target's
  // value, false (and `out` cleared) without a body or when a target holds
  // no value. HasShape: every target holds a value of `shape`'s class.
  bool Shape(std::vector<TavValueShape>* out);
  bool HasShape(const std::vector<TavValueShape>& shape);
  // Puts into `m` (the record of the values) target i's value record at
  // tag i + 1, every target's (a NULL value's too). REQUIRES: HasShape of
  // some shape.
  void WriteValues(CTavMessage& m);
  // Reads such a record into the targets, each value as `shape` names its
  // class: a null record, a shape of another count, or a missing, extra or
  // bad item raises 0xA00C; the target that failed and those after it are
  // left unbound (their values deleted). Answers 1.
  int ReadValues(const uint8_t* buffer, uint32_t size, const std::vector<TavValueShape>& shape);

  TavTargetBody* Body() const { return mBody; }

 private:
  friend class CTavColumnArray;
  void WriteItems(CTavMessage& m);
  TavTargetBody* mBody;
  int32_t mWindowFirst = 0;
  int32_t mWindowEnd = -1;  // -1: to the last target
  int32_t mReadEnd = 0;
};

// Registers the makers through which CTavDDA::Unmarshal creates empty
// arrays. Runs before main from a static registrar in the same object file
// as the arrays, so every program that links the arrays has them; calling
// it again is harmless.
void TavRegisterDescArrays();

// --- The area's accessors. Each raises 0xA013 when the area has no body. -----

// Replaces the area's result columns by a new array of n descriptors (an
// array without a body when n is outside 1-1000).
void TavCreateColumns(CTavDDA& area, int32_t n);
// Result column i: 0xA013 without a column array or without columns,
// 0xA011 for a bad index; null when the raise returned.
CTavColDsc* TavGetColumn(const CTavDDA& area, int32_t i);
// Number of result columns; 0 without a column array.
int32_t TavGetColumnCount(const CTavDDA& area);
// Replaces the area's parameters by a new array of n descriptors.
void TavCreateParams(CTavDDA& area, int32_t n);
// Parameter i: 0xA013 without a parameter array or without parameters,
// 0xA011 for a bad index.
CTavParamDesc* TavGetParam(const CTavDDA& area, int32_t i);
// Number of parameters; 0 without a parameter array, 0xA013 for one
// without parameters.
int32_t TavGetParamCount(const CTavDDA& area);
// Target i: 0xA013 without a target array or without targets, 0xA011 for
// a bad index.
CTavTargetDesc* TavGetTarget(const CTavDDA& area, int32_t i);
// The area's target array, as TavGetTarget finds it (0xA013 without one or
// without a body; null when the raise returned): one look-up for a row's
// targets.
CTavTargetArray* TavGetTargets(const CTavDDA& area);

class CTavDDA;

// Parameter descriptor i of the area `dda` (0-based): 0xA013 when there is
// no area or the area has no parameter descriptors, 0xA011 for a bad index;
// null when the raise returned.
CTavParamDesc* TavGetParam(CTavDDA* dda, int32_t i);
