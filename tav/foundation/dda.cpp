// Runtime foundation: the diagnostics area (conditions, statement header,
// descriptor arrays, marshalling) and the condition list.
#include "tav/foundation/dda.h"

#include <cstring>
#include <memory>
#include <string>

#include "tav/foundation/conditions.h"
#include "tav/foundation/ddaheader.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/message.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"

// The conditions that an area and a list share: records 0 .. mCount-1 are
// posted, oldest first; record mCount is the one being built.
struct TavCondSet {
  int32_t mCount = 0;
  int32_t mCapacity = 0;
  TavCondRecord* mRecords = nullptr;  // mCapacity + 1
};

struct TavDDABody : TavCondSet {
  int32_t mStatementCode = 0;
  // Decides, with the statement code, which optional items WriteItems sends. It is not sent
  // itself, so Unmarshal leaves it alone and CloneKeeping copies it.
  int32_t mCommandCode = 0;
  int32_t mRowCount = 0;
  int32_t mErrorPosition = 0;
  int32_t mCursorOpen = 0;
  int32_t mUpdatable = 0;
  // 1 once a condition has been dropped because the area was full, or when Unmarshal creates the
  // area from a record that says so. Clear sets it back to 0.
  int32_t mMore = 0;
  // Unset and empty mean the same to the header functions and to WriteItems, which test the text
  // through Empty.
  std::optional<CTavUcStr> mTableText;
  std::optional<CTavUcStr> mServerName;
  // All bits set stands for "no capabilities given": WriteItems does not send that value.
  uint32_t mCapabilities = 0xFFFFFFFFu;
  // The three arrays are owned by the body and may be null. The targets are built from the columns
  // by MakeTargetArray, so code that reads new columns drops the old targets.
  CTavDescArray* mColumns = nullptr;
  CTavDescArray* mParams = nullptr;
  CTavDescArray* mTargets = nullptr;
  uint32_t mContext = 0;
  // Number of CTavDDA handles that share this body. It starts at 1 for the handle that creates it.
  // A plain integer, so handles sharing one body must not be copied or destroyed on several
  // threads at once.
  int32_t mReferences = 1;

  ~TavDDABody() {
    delete mTargets;
    delete mParams;
    delete mColumns;
    // The length passed here must be the one the array was allocated with, so mCapacity may change
    // only together with mRecords.
    TavDeleteArray(mRecords, static_cast<size_t>(mCapacity) + 1);
  }
};

struct TavCondListBody : TavCondSet {
  int32_t mReferences = 1;

  ~TavCondListBody() { TavDeleteArray(mRecords, static_cast<size_t>(mCapacity) + 1); }
};

namespace {

// Both the capacity a new list starts with and the step by which Post enlarges it.
constexpr int32_t kListGrowth = 10;
constexpr char16_t kDefaultOrigin[] = u"ISO 9075";

// The property keys of items 22-33.
const char16_t* const kItemKeys[] = {
    u"\tCLASS_ORIGIN\t",       u"\tSUBCLASS_ORIGIN\t",  u"\tSERVER_NAME\t",   u"\tCONNECTION_NAME\t",
    u"\tCONSTRAINT_CATALOG\t", u"\tCONSTRAINT_SCHEMA\t", u"\tCONSTRAINT_NAME\t", u"\tCATALOG_NAME\t",
    u"\tSCHEMA_NAME\t",        u"\tTABLE_NAME\t",       u"\tCOLUMN_NAME\t",   u"\tCURSOR_NAME\t",
};

// Raises without posting: the area must not post into itself while it is
// being read.
[[noreturn]] void Fail(TavConditionCode code) {
  // TavThrow can return when there is no TRY level to go to. The throw after it makes sure that no
  // caller of Fail runs on with a bad index or a null pointer.
  TavThrow(code, 0, nullptr);
  throw TavException{code};  // no level and no frame: still leave the operation
}

// Runs `body` in a level of its own; a condition answers `failure` and stays
// pending.
template <class T, class Body>
T Caught(T failure, Body&& body) {
  return TavTry(std::forward<Body>(body), [&](TavConditionCode) { return failure; });
}

// The tabs on both sides belong to the key, as in kItemKeys: n = 40 gives "\tUSER_DEFINED40\t".
// The closing tab keeps item 4 from matching the key of item 40.
CTavUcStr UserKey(int32_t n) {
  std::string key = "\tUSER_DEFINED" + std::to_string(n) + "\t";
  return CTavUcStr(key.c_str());
}

bool Empty(const std::optional<CTavUcStr>& s) { return !s || s->Length() == 0; }

// Fills in what posting supplies: the SQLSTATE and the code's text.
void FillIn(TavCondRecord& r) {
  // A state the caller has set is kept; only one whose first byte is zero is derived from the
  // code.
  if (r.mSqlState[0] == 0) TavSqlState(r.mCode, r.mSqlState);
  // Tests for an unset message, not an empty one. A message set to an empty text therefore stays
  // empty and does not get the text of the code.
  if (!r.mMessage) {
    r.mMessage.emplace();
    // A text that cannot be had leaves the message empty.
    TavTry([&] { return TavConditionText(r.mCode, &*r.mMessage); }, [&](TavConditionCode) {
      r.mMessage->Empty();
      return 0;
    });
  }
}

// Moves records 1 .. capacity down by one: the oldest condition goes and the
// record being built becomes the last condition.
void DropOldest(TavCondRecord* records, int32_t capacity) {
  // With capacity 2, records 1 and 2 move to 0 and 1, and record 2 is reset to serve as the next
  // one being built. The caller leaves mCount at the capacity. Without the reset, the last record
  // would keep its old code and SQLSTATE and could be posted again.
  for (int32_t k = 0; k < capacity; ++k) records[k] = std::move(records[k + 1]);
  records[capacity].Reset();
}

// Makes a deep copy. Both texts are set in the copy even when the source has none, so a later
// FillIn would not supply a message for it.
void CopyCondition(TavCondRecord& to, const TavCondRecord& from) {
  to.mCode = from.mCode;
  memcpy(to.mSqlState, from.mSqlState, sizeof to.mSqlState);
  to.mMessage.emplace(from.mMessage ? *from.mMessage : CTavUcStr());
  to.mProperties.emplace(from.mProperties ? *from.mProperties : CTavUcStr());
}

int SetItemOf(TavCondRecord& r, int32_t item, const CTavUcStr& value, bool list) {
  if (item < kTavDiagReturnedSqlState) Fail(kTavErrIndexRange);
  if (item == kTavDiagReturnedSqlState) {
    // Zeroes the whole field first, so a value shorter than five characters leaves no tail of the
    // earlier state behind.
    memset(r.mSqlState, 0, sizeof r.mSqlState);
    value.ToMb(r.mSqlState, 5);
    r.mSqlState[5] = 0;
    return 1;
  }
  if (item == kTavDiagMessageText) {
    r.mMessage.emplace(value);
    return 1;
  }
  CTavUcStr key;
  if (item <= kTavDiagCursorName) {
    // The index is the distance from kTavDiagClassOrigin, so the order of kItemKeys must follow
    // the item numbers: TABLE_NAME has index 9 and belongs to item kTavDiagClassOrigin + 9.
    key = kItemKeys[item - kTavDiagClassOrigin];
  } else if (list && item >= kTavDiagUserDefined) {
    key = UserKey(item);
  } else {
    return 1;  // items above 34 are ignored
  }
  if (!r.mProperties) r.mProperties.emplace();
  // Answers 1 although the value is not stored. To change a value already set, the whole property
  // text has to be replaced through SetProperties.
  if (r.mProperties->Find(key) >= 0) return 1;  // the first value set stays
  // Properties are one flat text of key and value pairs. Setting the table name to T1 appends
  // "\tTABLE_NAME\tT1", and the leading tab of the next key ends the value. TavGetProperty relies
  // on this layout.
  r.mProperties->Append(key);
  r.mProperties->Append(value);
  return 1;
}

// Item `item` of record `r` (at `position` from the oldest) as text.
int GetItemOf(const TavCondRecord& r, int32_t position, int32_t item, CTavUcStr* out, const CTavUcStr* serverName,
              bool list) {
  if (!out) Fail(kTavErrBadArguments);
  int32_t messageLength = r.mMessage ? r.mMessage->Length() : 0;
  switch (item) {
    case kTavDiagRecordPosition:
    case kTavDiagMessageLength:
    case kTavDiagMessageOctetLength: {
      std::string digits = std::to_string(item == kTavDiagRecordPosition ? position : messageLength);
      *out = digits.c_str();
      return 1;
    }
    case kTavDiagReturnedSqlState:
      *out = r.mSqlState;
      return 1;
    case kTavDiagMessageText:
      if (r.mMessage) *out = *r.mMessage;
      return 1;
    default:
      break;
  }
  // From here on the item is looked up as a property. Items outside the key table raise, except
  // the user-defined ones of a list.
  CTavUcStr key;
  if (item >= kTavDiagClassOrigin && item <= kTavDiagCursorName) {
    key = kItemKeys[item - kTavDiagClassOrigin];
  } else if (list && (item >= kTavDiagUserDefined || item < 0)) {
    key = UserKey(item);
  } else {
    Fail(kTavErrBadArguments);
  }
  // A property with an empty value counts as missing here, because TavGetProperty answers false
  // for it, so the fallbacks below apply to it too.
  if (r.mProperties && TavGetProperty(out, *r.mProperties, key.Text())) return 1;
  if (item == kTavDiagClassOrigin || item == kTavDiagSubclassOrigin) {
    *out = kDefaultOrigin;
    return 1;
  }
  // Only an area has a server name to fall back on; the list passes null and `list` true.
  if (item == kTavDiagServerName && !list && serverName && serverName->Length() > 0) {
    *out = *serverName;
    return 1;
  }
  // An item that is known but not set answers 0 with an empty text and raises nothing, unlike an
  // unknown item.
  out->Empty();
  return 0;
}

int GetNumberOf(const TavCondRecord& r, int32_t position, int32_t item, int32_t* out, bool list) {
  if (!out) Fail(kTavErrBadArguments);
  if (item == kTavDiagRecordPosition) {
    *out = position;
    return 1;
  }
  if (item == kTavDiagMessageLength || item == kTavDiagMessageOctetLength) {
    *out = r.mMessage ? r.mMessage->Length() : 0;
    return 1;
  }
  if (list && item >= kTavDiagUserDefined) {
    CTavUcStr value;
    CTavUcStr key = UserKey(item);
    // A missing user-defined number raises, where GetItemOf would answer 0 for the same item.
    if (!r.mProperties || !TavGetProperty(&value, *r.mProperties, key.Text())) Fail(kTavErrBadArguments);
    *out = value.ToLong();
    return 1;
  }
  Fail(kTavErrBadArguments);
}

// The record that the setters fill. It exists even when mCount has reached mCapacity, because the
// array has one record more than the capacity.
TavCondRecord& BuildingOf(TavCondSet* set) {
  if (!set) Fail(kTavErrBadDDA);
  return set->mRecords[set->mCount];
}

// Condition i counted from the most recent; raises 0xA013 / 0xA011.
const TavCondRecord* AtOf(const TavCondSet* set, int32_t i) {
  if (!set) Fail(kTavErrBadDDA);
  if (i < 0 || i >= set->mCount) Fail(kTavErrIndexRange);
  // Callers count from the newest, storage from the oldest: with three conditions, i = 0 is record
  // 2 and i = 2 is record 0. The callers of GetItemOf and GetNumberOf turn i back into the storage
  // position as mCount - i - 1.
  return &set->mRecords[set->mCount - 1 - i];
}

// Answers 0xFFFFFFFF for a missing body or a bad index, which keeps the failure apart from code 0,
// the value of a record without a condition.
TavConditionCode CodeOf(const TavCondSet* set, int32_t i) {
  return Caught<TavConditionCode>(0xFFFFFFFFu, [&] { return AtOf(set, i)->mCode; });
}

// The pointer leads into the record itself. It must not be used after the conditions are cleared,
// after a post that drops or moves records, or after the body is freed.
const CTavUcStr* MessageOf(const TavCondSet* set, int32_t i) {
  return Caught<const CTavUcStr*>(nullptr, [&]() -> const CTavUcStr* {
    const TavCondRecord* r = AtOf(set, i);
    return r->mMessage ? &*r->mMessage : nullptr;
  });
}

const char* SqlStateOf(const TavCondSet* set, int32_t i) {
  // A failure gives an empty string and not null, so the answer can be read as a string without a
  // test. Otherwise it points into the record, with the same lifetime as the message.
  return Caught<const char*>("", [&] { return static_cast<const char*>(AtOf(set, i)->mSqlState); });
}

// The setters of the record being built, shared by the area and the list. A
// missing body answers 0 with 0xA013 pending.
int SetCodeOf(TavCondSet* set, TavConditionCode code) {
  return Caught(0, [&] { BuildingOf(set).mCode = code; return 1; });
}

int SetSqlStateOf(TavCondSet* set, const char* state) {
  return Caught(0, [&] {
    if (!state) Fail(kTavErrBadArguments);
    memcpy(BuildingOf(set).mSqlState, state, sizeof(TavCondRecord::mSqlState));
    return 1;
  });
}

int SetMessageOf(TavCondSet* set, const CTavUcStr& message) {
  return Caught(0, [&] { BuildingOf(set).mMessage.emplace(message); return 1; });
}

int SetPropertiesOf(TavCondSet* set, const CTavUcStr& properties) {
  return Caught(0, [&] { BuildingOf(set).mProperties.emplace(properties); return 1; });
}

// Deletes the texts of every record, the one being built included. Records
// past the one being built hold nothing (posting fills them in order, and
// dropping the oldest resets the last), so a clear of an area after each
// request costs its conditions, not its capacity.
void ClearRecords(TavCondSet* set) {
  // The loop runs up to and including this index, so it is limited to mCapacity, the last record
  // of the array.
  const int32_t used = set->mCount < set->mCapacity ? set->mCount : set->mCapacity;
  for (int32_t k = 0; k <= used; ++k) set->mRecords[k].Reset();
  set->mCount = 0;
}

// One maker for each kind of array, shared by the whole process and set without a lock. A maker
// must be registered before Unmarshal meets an item for an array the area does not have yet; until
// then NewArray raises kTavErrInternal.
TavDescArrayMaker gMakers[3] = {nullptr, nullptr, nullptr};

CTavDescArray* NewArray(TavDescArrayKind kind) {
  if (!gMakers[kind]) Fail(kTavErrInternal);
  CTavDescArray* a = gMakers[kind]();
  if (!a) Fail(kTavErrInternal);
  return a;
}

// Reads a UTF-16 item into `out`.
void ReadText(CTavMessage& m, uint16_t tag, CTavUcStr* out) { m.GetUcStr(tag, out); }

// Reads a UTF-16 item into a text of the area, into the string already
// there (its buffer is kept when large enough: every reply of a statement
// brings the same table text); `out` is untouched when the item is refused.
void ReadTextInto(CTavMessage& m, uint16_t tag, std::optional<CTavUcStr>* out) {
  if (*out) {
    ReadText(m, tag, &**out);
    return;
  }
  CTavUcStr text;
  ReadText(m, tag, &text);
  out->emplace(std::move(text));
}

}  // namespace

// Makes the texts unset and not merely empty, because FillIn supplies the text of the code only
// for an unset message.
void TavCondRecord::Reset() {
  mCode = 0;
  memset(mSqlState, 0, sizeof mSqlState);
  mMessage.reset();
  mProperties.reset();
}

void CTavDescArray::SetMode(int32_t) {}
int CTavDescArray::PutRecord(CTavMessage& m, uint16_t tag) { return m.PutNested(tag, *this); }
// The base class cannot build targets: it raises, and answers null when the raise returns. A
// column array that is to have targets must override this.
CTavDescArray* CTavDescArray::MakeTargetArray() {
  TavThrow(kTavErrBadDDA, 0, nullptr);
  return nullptr;
}

void TavRegisterDescArrayMaker(TavDescArrayKind kind, TavDescArrayMaker maker) { gMakers[kind] = maker; }

// ===========================================================================
// CTavDDA
// ===========================================================================

CTavDDA::CTavDDA() = default;

// Copies the handle, not the contents: both areas then see the same conditions, header and arrays,
// and a change through one shows in the other. Clone gives a separate body.
CTavDDA::CTavDDA(const CTavDDA& other) : CTavObject(other), mBody(other.mBody) {
  if (mBody) ++mBody->mReferences;
}

CTavDDA& CTavDDA::operator=(const CTavDDA& other) {
  // Without this test, assigning an area to itself would free the body when this is its only
  // handle.
  if (other.mBody != mBody) {
    ReleaseBody();
    mBody = other.mBody;
    if (mBody) ++mBody->mReferences;
  }
  return *this;
}

CTavDDA::~CTavDDA() { ReleaseBody(); }

// Needs a handle without a body and raises kTavErrInternal otherwise. A capacity below 1 or above
// kMaxCapacity becomes kMaxCapacity.
void CTavDDA::Create(int32_t capacity) {
  if (mBody) {
    TavThrow(kTavErrInternal, 0, nullptr);
    return;
  }
  if (capacity < 1 || capacity > kMaxCapacity) capacity = kMaxCapacity;
  TavDDABody* body = TavNew<TavDDABody>();
  try {
    body->mRecords = TavNewArray<TavCondRecord>(static_cast<size_t>(capacity) + 1);
  } catch (...) {
    // The body is not yet reachable through mBody, so it has to be freed here when the record
    // array cannot be allocated.
    TavDelete(body);
    throw;
  }
  body->mCapacity = capacity;
  mBody = body;
}

void CTavDDA::ReleaseBody() {
  if (mBody && --mBody->mReferences == 0) TavDelete(mBody);
  // The handle lets go of the body even when others still hold it, so a second call does nothing.
  mBody = nullptr;
}

CTavObject* CTavDDA::Clone() const { return CloneKeeping(0).release(); }

// Clone, leaving out the arrays `kept` names (1 columns, 2 parameters, 4
// targets) and, with 8, the condition records (the body has none).
std::unique_ptr<CTavDDA> CTavDDA::CloneKeeping(uint32_t kept) const {
  // Conditions are not copied: without 8 the copy gets a new, empty record array of the same
  // capacity. With 8 it has a capacity but no records until the caller puts an array in, as
  // Rebuilt does by swapping. The capacities must match, since the capacity gives the array's
  // length when it is freed.
  if (!mBody) return nullptr;
  auto copy = std::make_unique<CTavDDA>();
  if (kept & 8) {
    copy->mBody = TavNew<TavDDABody>();
    copy->mBody->mCapacity = mBody->mCapacity;
  } else {
    copy->Create(mBody->mCapacity);
  }
  TavDDABody* b = copy->mBody;
  b->mStatementCode = mBody->mStatementCode;
  b->mCommandCode = mBody->mCommandCode;
  b->mRowCount = mBody->mRowCount;
  b->mCursorOpen = mBody->mCursorOpen;
  b->mUpdatable = mBody->mUpdatable;
  b->mCapabilities = mBody->mCapabilities;
  b->mContext = mBody->mContext;
  b->mTableText = mBody->mTableText;
  b->mServerName = mBody->mServerName;
  const auto cloned = [&](CTavDescArray* array, uint32_t kind) {
    return array && !(kept & kind) ? static_cast<CTavDescArray*>(array->Clone()) : nullptr;
  };
  b->mColumns = cloned(mBody->mColumns, 1);
  b->mParams = cloned(mBody->mParams, 2);
  b->mTargets = cloned(mBody->mTargets, 4);
  return copy;
}

// Reads a record into a new area that starts from the state of this one, and answers null when
// there is no body or the record is refused. To save copying, parts the record does not replace
// are moved over instead of cloned. After a success this area no longer has what was moved, its
// record array possibly included.
std::unique_ptr<CTavDDA> CTavDDA::Rebuilt(const uint8_t* buffer, uint32_t size) {
  if (!mBody) return nullptr;
  // The arrays a record names are read into copies; those it does not name
  // move over unchanged. Only an area no other handle shares gives any.
  uint32_t named = 0;
  // Items 10, 11 and 12 set bits 1, 2 and 4, the same bits CloneKeeping uses for columns,
  // parameters and targets.
  if (mBody->mReferences == 1 && buffer) {
    CTavMessage m;
    m.AttachRecord(buffer, size);
    uint16_t tag = 0;
    while (m.Next(&tag))
      if (tag >= 10 && tag <= 12) named |= 1u << (tag - 10);
  } else {
    // With other handles on the body nothing may be taken out of it, so the arrays are treated as
    // named and get cloned.
    named = 7;
  }
  // Columns named drop the targets (they are built from them again).
  if (named & 1) named |= 4;
  // A record that brings only columns has named = 1, then 5 with the targets added, so moved = 2:
  // the parameters move, and the columns and targets are cloned.
  uint32_t moved = ~named & 7;
  // Records that hold nothing (none posted, none being built: those past
  // it hold nothing either) are what a new area would allocate.
  const TavCondRecord& first = mBody->mRecords ? mBody->mRecords[0] : TavCondRecord{};
  if (mBody->mReferences == 1 && mBody->mRecords && mBody->mCount == 0 && first.mCode == 0 && first.mSqlState[0] == 0 &&
      !first.mMessage && !first.mProperties)
    moved |= 8;
  std::unique_ptr<CTavDDA> copy = CloneKeeping(moved);
  TavDDABody* b = copy->mBody;
  // Malformed (answered or raised): what moved goes back, this area as it
  // was (the records emptied again).
  struct Moves {
    // Undo guard. It is declared after `copy` and so destroyed before it, while the body it swaps
    // with still exists. This covers an early return as well as a raise.
    TavDDABody* mFrom;
    TavDDABody* mTo;
    uint32_t mMoved;
    void Swap() {
      CTavDescArray** from[] = {&mFrom->mColumns, &mFrom->mParams, &mFrom->mTargets};
      CTavDescArray** to[] = {&mTo->mColumns, &mTo->mParams, &mTo->mTargets};
      for (int i = 0; i < 3; ++i)
        if (mMoved & (1u << i)) std::swap(*from[i], *to[i]);
      if (mMoved & 8) std::swap(mFrom->mRecords, mTo->mRecords);
    }
    ~Moves() {
      // Conditions read before the failure must go before the records return, since this area had
      // none. It has to come before Swap, while the copy still holds the array.
      if (mMoved & 8) ClearRecords(mTo);
      Swap();
    }
  } moves{mBody, b, moved};
  // The clone has null in the places named by `moved`, so this swap hands over the originals and
  // leaves null here.
  moves.Swap();
  if (!copy->Unmarshal(buffer, size)) return nullptr;
  // Commits the move: with no bits set, the guard's destructor swaps nothing back.
  moves.mMoved = 0;
  return copy;
}

int CTavDDA::SetCode(TavConditionCode code) { return SetCodeOf(mBody, code); }

int CTavDDA::SetSqlState(const char* state) { return SetSqlStateOf(mBody, state); }

int CTavDDA::SetMessage(const CTavUcStr& message) { return SetMessageOf(mBody, message); }

// A null pointer is stored as an empty text. That counts as a message being set, so posting will
// not replace it with the text of the code.
int CTavDDA::SetMessage(const char16_t* message) {
  return SetMessageOf(mBody, CTavUcStr(message ? message : u""));
}

int CTavDDA::SetProperties(const CTavUcStr& properties) { return SetPropertiesOf(mBody, properties); }

int CTavDDA::SetProperties(const char16_t* properties) {
  return SetPropertiesOf(mBody, CTavUcStr(properties ? properties : u""));
}

int CTavDDA::SetItem(int32_t item, const CTavUcStr& value) {
  return Caught(0, [&] { return SetItemOf(BuildingOf(mBody), item, value, false); });
}

// Turns the record being built into the newest condition. It answers 0 and changes nothing when
// there is no body or the record has code 0. In a full area the oldest condition is dropped, the
// count stays and MORE becomes 1.
int CTavDDA::Post() {
  return Caught(0, [&] {
    if (!mBody) return 0;
    TavCondRecord& r = mBody->mRecords[mBody->mCount];
    if (r.mCode == 0) return 0;
    FillIn(r);
    if (mBody->mCount < mBody->mCapacity) {
      ++mBody->mCount;
    } else {
      DropOldest(mBody->mRecords, mBody->mCapacity);
      mBody->mMore = 1;
    }
    return 1;
  });
}

// Only the code is set here, so a message, SQLSTATE or properties set beforehand are posted with
// it.
int CTavDDA::PostCode(TavConditionCode code) {
  SetCode(code);
  return Post();
}

int CTavDDA::Merge(const CTavDDA& other) {
  return Caught(0, [&] {
    if (!mBody || !other.mBody) return 0;
    // Posts the record being built first, so it keeps its place before the merged conditions and
    // its slot is free for them. The count below is read afterwards because `other` may be this
    // same area.
    Post();
    // Copy first: merging an area into itself reads what it appends.
    int32_t n = other.mBody->mCount;
    std::unique_ptr<TavCondRecord[]> copies(new TavCondRecord[static_cast<size_t>(n > 0 ? n : 1)]);
    for (int32_t k = 0; k < n; ++k) CopyCondition(copies[static_cast<size_t>(k)], other.mBody->mRecords[k]);
    for (int32_t k = 0; k < n; ++k) {
      // With capacity 3 and two conditions posted, merging two more puts the first in record 2.
      // The second then drops the oldest, takes record 2 as the new last one and sets MORE.
      if (mBody->mCount < mBody->mCapacity) {
        mBody->mRecords[mBody->mCount++] = std::move(copies[static_cast<size_t>(k)]);
      } else {
        DropOldest(mBody->mRecords, mBody->mCapacity);
        mBody->mRecords[mBody->mCount - 1] = std::move(copies[static_cast<size_t>(k)]);
        mBody->mMore = 1;
      }
    }
    return 1;
  });
}

// Only the conditions and MORE go. The header values, the texts and the descriptor arrays stay for
// the next use of the area.
void CTavDDA::Clear() {
  if (!mBody) return;
  ClearRecords(mBody);
  mBody->mMore = 0;
}

int32_t CTavDDA::Count() const { return mBody ? mBody->mCount : 0; }
int32_t CTavDDA::More() const { return mBody ? mBody->mMore : 0; }
int32_t CTavDDA::Capacity() const { return mBody ? mBody->mCapacity : 0; }

TavConditionCode CTavDDA::Code(int32_t i) const { return CodeOf(mBody, i); }

const CTavUcStr* CTavDDA::Message(int32_t i) const { return MessageOf(mBody, i); }

const char* CTavDDA::SqlState(int32_t i) const { return SqlStateOf(mBody, i); }

int CTavDDA::GetNumber(int32_t i, int32_t item, int32_t* out) const {
  return Caught(0, [&] { return GetNumberOf(*AtOf(mBody, i), mBody->mCount - i - 1, item, out, false); });
}

int CTavDDA::GetItem(int32_t i, int32_t item, CTavUcStr* out) const {
  return Caught(0, [&] {
    // This comes first because AtOf raises for a missing body, before the next line reads the
    // server name from it.
    const TavCondRecord* r = AtOf(mBody, i);
    const CTavUcStr* server = mBody->mServerName ? &*mBody->mServerName : nullptr;
    return GetItemOf(*r, mBody->mCount - i - 1, item, out, server, false);
  });
}

// Generates a setter and getter pair for a plain header field. Without a body both answer 0 and
// raise nothing, so a getter's 0 does not tell a missing area from a zero field.
#define TAV_DDA_HEADER(Setter, Getter, field)                 \
  int CTavDDA::Setter(int32_t v) {                            \
    if (!mBody) return 0;                                     \
    mBody->field = v;                                         \
    return 1;                                                 \
  }                                                           \
  int32_t CTavDDA::Getter() const { return mBody ? mBody->field : 0; }

TAV_DDA_HEADER(SetStatementCode, StatementCode, mStatementCode)
TAV_DDA_HEADER(SetCommandCode, CommandCode, mCommandCode)
TAV_DDA_HEADER(SetRowCount, RowCount, mRowCount)
TAV_DDA_HEADER(SetErrorPosition, ErrorPosition, mErrorPosition)
TAV_DDA_HEADER(SetCursorOpen, CursorOpen, mCursorOpen)
TAV_DDA_HEADER(SetUpdatable, Updatable, mUpdatable)
#undef TAV_DDA_HEADER

int CTavDDA::SetContext(uint32_t v) {
  if (!mBody) return 0;
  mBody->mContext = v;
  return 1;
}

uint32_t CTavDDA::GetContext() const { return mBody ? mBody->mContext : 0; }

int CTavDDA::SetTableName(const CTavUcStr& name) {
  return Caught(0, [&] {
    if (!mBody) Fail(kTavErrBadArguments);
    mBody->mTableText.emplace(name);
    return 1;
  });
}

int CTavDDA::TableName(CTavUcStr* out) const {
  return Caught(0, [&] {
    if (!mBody || !out) Fail(kTavErrBadArguments);
    if (mBody->mTableText) *out = *mBody->mTableText; else out->Empty();
    return 1;
  });
}

int CTavDDA::SetServerName(const CTavUcStr& name) {
  return Caught(0, [&] {
    if (!mBody) Fail(kTavErrBadDDA);
    mBody->mServerName.emplace(name);
    return 1;
  });
}

int CTavDDA::GetServerName(CTavUcStr* out) const {
  return Caught(0, [&] {
    if (!mBody) Fail(kTavErrBadDDA);
    if (!out) Fail(kTavErrBadArguments);
    if (mBody->mServerName) *out = *mBody->mServerName; else out->Empty();
    return 1;
  });
}

int CTavDDA::SetCapabilities(uint32_t word) {
  return Caught(0, [&] {
    if (!mBody) Fail(kTavErrBadDDA);
    mBody->mCapabilities = word;
    return 1;
  });
}

int CTavDDA::GetCapabilities(uint32_t* out) const {
  return Caught(0, [&] {
    if (!mBody) Fail(kTavErrBadDDA);
    if (!out) Fail(kTavErrBadArguments);
    *out = mBody->mCapabilities;
    return 1;
  });
}

// Leaves `out` unchanged when the area has no body. An empty table text is stored as unset, the
// form TavHasDDAHeader expects.
void TavGetDDAHeader(const CTavDDA& area, TavDDAHeader* out) {
  const TavDDABody* b = area.Body();
  if (!b) return;
  out->mStatementCode = b->mStatementCode;
  out->mRowCount = b->mRowCount;
  out->mErrorPosition = b->mErrorPosition;
  out->mCursorOpen = b->mCursorOpen;
  out->mUpdatable = b->mUpdatable;
  if (Empty(b->mTableText)) out->mTableText.reset();
  else out->mTableText = b->mTableText;
}

bool TavHasDDAHeader(const CTavDDA& area, const TavDDAHeader& header) {
  const TavDDABody* b = area.Body();
  if (!b) return false;
  if (b->mStatementCode != header.mStatementCode || b->mRowCount != header.mRowCount ||
      b->mErrorPosition != header.mErrorPosition || b->mCursorOpen != header.mCursorOpen ||
      b->mUpdatable != header.mUpdatable)
    return false;
  const bool empty = Empty(b->mTableText);
  // When either side has no text, the headers match only if both have none. A header whose text is
  // set but empty would not match, which TavGetDDAHeader avoids by resetting it.
  if (empty || !header.mTableText) return empty && !header.mTableText;
  return b->mTableText->Compare(*header.mTableText) == 0 &&
         b->mTableText->Length() == header.mTableText->Length();
}

// The area must already have a body. Only the values held in TavDDAHeader are written; the command
// code, server name, capabilities and arrays stay.
void TavSetDDAHeader(CTavDDA& area, const TavDDAHeader& header) {
  TavDDABody* b = area.Body();
  b->mStatementCode = header.mStatementCode;
  b->mRowCount = header.mRowCount;
  b->mErrorPosition = header.mErrorPosition;
  b->mCursorOpen = header.mCursorOpen;
  b->mUpdatable = header.mUpdatable;
  b->mTableText = header.mTableText;
}

// Stores an array the area now owns, deleting the one it replaces. Without
// an area the array is deleted (ownership was handed over) and 0xA013 raised.
static void ReplaceArray(CTavDescArray** slot, CTavDescArray* with) {
  if (!slot) {
    delete with;
    TavThrow(kTavErrBadDDA, 0, nullptr);
    return;
  }
  // Storing the array that is already there must not delete it, or the slot would point to freed
  // memory.
  if (*slot != with) delete *slot;
  *slot = with;
}

CTavDescArray* CTavDDA::Columns() const { return mBody ? mBody->mColumns : nullptr; }
CTavDescArray* CTavDDA::Params() const { return mBody ? mBody->mParams : nullptr; }
CTavDescArray* CTavDDA::Targets() const { return mBody ? mBody->mTargets : nullptr; }

void CTavDDA::SetColumns(CTavDescArray* columns) { ReplaceArray(mBody ? &mBody->mColumns : nullptr, columns); }

void CTavDDA::SetParams(CTavDescArray* params) { ReplaceArray(mBody ? &mBody->mParams : nullptr, params); }

void CTavDDA::SetTargets(CTavDescArray* targets) { ReplaceArray(mBody ? &mBody->mTargets : nullptr, targets); }

// Existing targets are kept: the answer is then 0, as it is when there are no result columns to
// build from. To rebuild them, call SetTargets with null first.
int CTavDDA::MakeTargets() {
  if (!mBody) return TavThrow(kTavErrInternal, 0, nullptr);
  if (!mBody->mColumns || mBody->mColumns->Count() < 1 || mBody->mTargets) return 0;
  mBody->mTargets = mBody->mColumns->MakeTargetArray();
  return 1;
}

// Items of a marshalled area, in this order:
//   0 257; 1-5 statement code, row count, error position, cursor open,
//   updatable (each when non-zero); 6 table text; 7 server name and 8
//   capabilities (connect, prepare and declare only); 18 MORE, 19 count,
//   20+5k.. 23+5k code, SQLSTATE, message, properties of condition k
//   (k = 0 the oldest); 10 result columns, 11 parameters, 12 targets.
// The command code is not sent: each side keeps its own.
void CTavDDA::WriteItems(CTavMessage& m) {
  // The callers have checked that there is a body. What is written depends on the command and
  // statement codes, so both must be set before marshalling.
  TavDDABody* b = mBody;
  m.PutLong(0, kMarker);
  // Zero values are left out to keep the record short. Unmarshal matches this by setting the five
  // fields to 0 when their item is missing.
  if (b->mStatementCode) m.PutLong(1, b->mStatementCode);
  if (b->mRowCount) m.PutLong(2, b->mRowCount);
  if (b->mErrorPosition) m.PutLong(3, b->mErrorPosition);
  if (b->mCursorOpen) m.PutLong(4, b->mCursorOpen);
  if (b->mUpdatable) m.PutLong(5, b->mUpdatable);
  if (!Empty(b->mTableText)) m.PutUcStr(6, *b->mTableText);
  const int32_t command = b->mCommandCode;
  const int32_t statement = b->mStatementCode;
  const bool describes = command == 12 || command == 39 || command == 1;
  if (describes && !Empty(b->mServerName)) m.PutUcStr(7, *b->mServerName);
  if (describes && b->mCapabilities != 0xFFFFFFFFu) m.PutULong(8, b->mCapabilities);
  if (b->mCount > 0) {
    if (b->mMore) m.PutLong(18, b->mMore);
    m.PutLong(19, b->mCount);
    for (int32_t k = 0; k < b->mCount; ++k) {
      const TavCondRecord& r = b->mRecords[k];
      // Condition 2 starts at tag 30 and uses 30 to 33. Starting at 20 keeps the conditions clear
      // of the header and array tags below.
      const uint16_t base = static_cast<uint16_t>(20 + 5 * k);
      m.PutLong(base, static_cast<int32_t>(r.mCode));
      if (r.mSqlState[0]) {
        // One byte longer than what is copied, so the string handed to PutString is terminated
        // even if all eight bytes are used.
        char state[9] = {};
        memcpy(state, r.mSqlState, 8);
        m.PutString(static_cast<uint16_t>(base + 1), state);
      }
      if (!Empty(r.mMessage)) m.PutUcStr(static_cast<uint16_t>(base + 2), *r.mMessage);
      if (!Empty(r.mProperties)) m.PutUcStr(static_cast<uint16_t>(base + 3), *r.mProperties);
    }
  }
  if ((command == 39 || command == 1) && (statement == 42 || statement == 18) && b->mColumns &&
      b->mColumns->Count() > 0)
    b->mColumns->PutRecord(m, 10);
  if (b->mParams && b->mParams->Count() > 0) {
    // The two cases exclude each other: `values` needs statement code 0 and `describe` a non-zero
    // one. Command 39 with statement 18 therefore writes in mode 1, command 34 with statement 0 in
    // mode 0.
    bool describe = (command == 39 && statement != 0) || (command == 1 && statement == 18);
    bool values = statement == 0 && (command == 34 || command == 38);
    if (describe || values) {
      b->mParams->SetMode(describe ? 1 : 0);
      b->mParams->PutRecord(m, 11);
    }
  }
  if (((command == 35 && statement == 18) || (command == 34 && statement == 42)) && b->mTargets)
    b->mTargets->PutRecord(m, 12);
}

// Runs the same WriteItems as Marshal, with no buffer behind the message, so the size follows the
// same choices as the record. The area must not change between the two calls. It is not const
// because WriteItems may set the mode of the parameter array.
uint32_t CTavDDA::MarshalSize() {
  if (!mBody) return 0;
  CTavMessage m;
  m.Attach(nullptr);
  WriteItems(m);
  return m.Length();
}

uint32_t CTavDDA::Marshal(uint8_t* buffer, uint32_t capacity) {
  if (!mBody) return 0;
  CTavMessage m;
  m.Attach(buffer, capacity);
  WriteItems(m);
  return m.Length();
}

// Works on an empty handle, which gets a body, or on an existing area, whose header is replaced
// and whose conditions are added to. Nothing read before a failure is undone here; Rebuilt gets
// that by reading into a copy.
int CTavDDA::Unmarshal(const uint8_t* buffer, uint32_t size) {
  return TavReading([&] {
    if (!buffer) Fail(kTavErrInternal);
    CTavMessage m;
    m.AttachRecord(buffer, size);
    // One walk notes which header tags (below 20) the record holds: a reply
    // holds few of them, and the walk meets every item a Find can answer.
    uint32_t present = 0;
    uint16_t tag = 0;
    while (m.Next(&tag))
      if (tag < 20) present |= 1u << tag;
    // The bit test spares a search for tags the record does not hold. It works only for tags below
    // 20, so the condition items further down use Find directly.
    const auto has = [&](uint16_t t) { return ((present >> t) & 1) != 0 && m.Find(t) != 0; };
    int32_t n = 0;
    if (has(19)) m.GetCount(19, &n, kMaxCapacity * 10, 1);
    if (!mBody) {
      // The area is made just large enough for the conditions sent. A record without any gives n =
      // 0, which Create turns into kMaxCapacity.
      Create(n);
      int32_t more = 0;
      if (has(18)) m.GetLong(18, &more);
      mBody->mMore = more ? 1 : 0;
    }
    int32_t marker = 0;
    if (!has(0) || !m.GetLong(0, &marker) || marker != kMarker) Fail(kTavErrInternal);
    int32_t* header[] = {&mBody->mStatementCode, &mBody->mRowCount, &mBody->mErrorPosition,
                         &mBody->mCursorOpen, &mBody->mUpdatable};
    // Each field is zeroed first because the sender leaves out zero values: a missing item 2 means
    // a row count of 0, not the count of the previous reply.
    for (uint16_t t = 1; t <= 5; ++t) {
      *header[t - 1] = 0;
      if (has(t)) m.GetLong(t, header[t - 1]);
    }
    if (has(6)) {
      ReadTextInto(m, 6, &mBody->mTableText);
    } else {
      // An empty text is not sent, so a missing item means that there is none.
      mBody->mTableText.reset();
    }
    // The server name and capabilities are sent for some commands only. Unlike the table text,
    // they keep their earlier values when the record does not bring them.
    if (has(7)) ReadTextInto(m, 7, &mBody->mServerName);
    if (has(8)) m.GetULong(8, &mBody->mCapabilities);
    for (int32_t k = 0; k < n; ++k) {
      const uint16_t base = static_cast<uint16_t>(20 + 5 * k);
      TavCondRecord& r = BuildingOf(mBody);
      int32_t code = 0;
      if (m.Find(base)) m.GetLong(base, &code);
      r.mCode = static_cast<TavConditionCode>(code);
      if (m.Find(static_cast<uint16_t>(base + 1))) {
        const char* state = nullptr;
        uint32_t length = 0;
        m.GetString(static_cast<uint16_t>(base + 1), &state, &length);
        memset(r.mSqlState, 0, sizeof r.mSqlState);
        // Copies at most seven bytes into the zeroed field, so a longer state in the record cannot
        // run past it.
        if (state) memcpy(r.mSqlState, state, length < 7 ? length : 7);
      }
      if (m.Find(static_cast<uint16_t>(base + 2))) {
        CTavUcStr text;
        ReadText(m, static_cast<uint16_t>(base + 2), &text);
        r.mMessage.emplace(text);
      }
      if (m.Find(static_cast<uint16_t>(base + 3))) {
        CTavUcStr text;
        ReadText(m, static_cast<uint16_t>(base + 3), &text);
        r.mProperties.emplace(text);
      }
      // The conditions arrive oldest first, so posting them in turn keeps their order. Posting
      // also supplies the code's text for a condition that came without a message.
      Post();
    }
    if (has(10)) {
      // The old targets were built from the old columns, so they go before new columns are read.
      // Item 12 below, or MakeTargets, builds them again.
      SetTargets(nullptr);
      if (!mBody->mColumns) mBody->mColumns = NewArray(kTavColumnArray);
      m.GetNested(10, *mBody->mColumns);
    }
    if (has(11)) {
      if (!mBody->mParams) mBody->mParams = NewArray(kTavParamArray);
      m.GetNested(11, *mBody->mParams);
    }
    if (has(12)) {
      if (!mBody->mTargets) {
        // Targets are built from the result columns; a record that
        // brings none has nothing to build them from.
        if (!mBody->mColumns) Fail(kTavErrBadDDA);
        mBody->mTargets = mBody->mColumns->MakeTargetArray();
      }
      m.GetNested(12, *mBody->mTargets);
    }
    return 1;
  });
}

// ===========================================================================
// CTavCondList
// ===========================================================================

namespace {

// Sets the capacity only once the array exists, and frees the body if the array cannot be
// allocated.
TavCondListBody* NewListBody(int32_t capacity) {
  TavCondListBody* body = TavNew<TavCondListBody>();
  try {
    body->mRecords = TavNewArray<TavCondRecord>(static_cast<size_t>(capacity) + 1);
  } catch (...) {
    TavDelete(body);
    throw;
  }
  body->mCapacity = capacity;
  return body;
}

}  // namespace

CTavCondList::CTavCondList() : mBody(NewListBody(kListGrowth)) {}

CTavCondList::~CTavCondList() {
  if (mBody && --mBody->mReferences == 0) TavDelete(mBody);
}

CTavObject* CTavCondList::Clone() const {
  auto copy = std::make_unique<CTavCondList>();
  if (mBody) {
    TavCondListBody* body = NewListBody(mBody->mCapacity);
    // The fresh copy is the sole owner of its body, so no count is needed. Once the new body is in
    // `copy`, a raise while the conditions are copied frees it along with the copy.
    TavDelete(copy->mBody);
    copy->mBody = body;
    for (int32_t k = 0; k < mBody->mCount; ++k) CopyCondition(body->mRecords[k], mBody->mRecords[k]);
    body->mCount = mBody->mCount;
  }
  return copy.release();
}

int CTavCondList::SetCode(TavConditionCode code) { return SetCodeOf(mBody, code); }

int CTavCondList::SetSqlState(const char* state) { return SetSqlStateOf(mBody, state); }

int CTavCondList::SetMessage(const CTavUcStr& message) { return SetMessageOf(mBody, message); }

int CTavCondList::SetMessage(const char16_t* message) {
  return SetMessageOf(mBody, CTavUcStr(message ? message : u""));
}

int CTavCondList::SetProperties(const CTavUcStr& properties) { return SetPropertiesOf(mBody, properties); }

int CTavCondList::SetItem(int32_t item, const CTavUcStr& value) {
  return Caught(0, [&] { return SetItemOf(BuildingOf(mBody), item, value, true); });
}

int CTavCondList::SetUserItem(int32_t n, int32_t value) {
  // Numbers below the user-defined range are ignored and still answer 1, so they cannot overwrite
  // one of the standard items.
  if (n < kTavDiagUserDefined) return 1;
  std::string digits = std::to_string(value);
  return SetItem(n, CTavUcStr(digits.c_str()));
}

int CTavCondList::Post() {
  return Caught(0, [&] {
    if (!mBody) return 0;
    TavCondRecord& r = mBody->mRecords[mBody->mCount];
    if (r.mCode == 0) return 0;
    // At the limit the list answers 1 but its count stays, and the record remains the one being
    // built. Unlike an area, a list does not drop its oldest condition.
    if (mBody->mCount >= kMaxConditions) return 1;
    FillIn(r);
    // With capacity 10 the array has 11 records. When the eleventh condition is posted, records 0
    // to 10 move into a new array of 21, so that after the increment record 11 exists for the next
    // one. If the allocation raises, the old array is still in place.
    if (mBody->mCount == mBody->mCapacity) {
      // Grow by ten records, keeping the posted ones and the one just built.
      int32_t capacity = mBody->mCapacity + kListGrowth;
      TavCondRecord* grown = TavNewArray<TavCondRecord>(static_cast<size_t>(capacity) + 1);
      for (int32_t k = 0; k <= mBody->mCapacity; ++k) grown[k] = std::move(mBody->mRecords[k]);
      TavDeleteArray(mBody->mRecords, static_cast<size_t>(mBody->mCapacity) + 1);
      mBody->mRecords = grown;
      mBody->mCapacity = capacity;
    }
    ++mBody->mCount;
    return 1;
  });
}

int CTavCondList::PostCode(TavConditionCode code) {
  SetCode(code);
  return Post();
}

void CTavCondList::Clear() {
  if (mBody) ClearRecords(mBody);
}

int32_t CTavCondList::Count() const { return mBody ? mBody->mCount : 0; }
int32_t CTavCondList::Capacity() const { return mBody ? mBody->mCapacity : 0; }

TavConditionCode CTavCondList::Code(int32_t i) const { return CodeOf(mBody, i); }

const CTavUcStr* CTavCondList::Message(int32_t i) const { return MessageOf(mBody, i); }

const char* CTavCondList::SqlState(int32_t i) const { return SqlStateOf(mBody, i); }

int CTavCondList::GetNumber(int32_t i, int32_t item, int32_t* out) const {
  return Caught(0, [&] { return GetNumberOf(*AtOf(mBody, i), mBody->mCount - i - 1, item, out, true); });
}

int CTavCondList::GetItem(int32_t i, int32_t item, CTavUcStr* out) const {
  return Caught(0, [&] { return GetItemOf(*AtOf(mBody, i), mBody->mCount - i - 1, item, out, nullptr, true); });
}

// Replaces the list's contents with the posted conditions of the area; the record the area is
// still building is not taken. Does nothing when the area has no body.
void CTavCondList::CopyFrom(const CTavDDA& area) {
  TavDDABody* from = area.Body();
  if (!from) return;
  TavCondListBody* body = NewListBody(from->mCapacity);
  for (int32_t k = 0; k < from->mCount; ++k) CopyCondition(body->mRecords[k], from->mRecords[k]);
  body->mCount = from->mCount;
  // The old body is released only after the new one is filled, so a list whose allocation raises
  // keeps what it had.
  if (mBody && --mBody->mReferences == 0) TavDelete(mBody);
  mBody = body;
}

// ===========================================================================
// Free functions
// ===========================================================================

bool TavGetProperty(CTavUcStr* out, const CTavUcStr& properties, const char16_t* key) {
  // Emptied before the search, so `out` must not be the same string as `properties`.
  out->Empty();
  if (!key || !key[0]) return false;
  int32_t at = properties.Find(key);
  if (at < 0) return false;
  // In "\tTABLE_NAME\tT1\tCOLUMN_NAME\tC" the key "\tTABLE_NAME\t" is found at 0 and is 12 long.
  // The value starts at 12 and the scan stops at the tab at 14, giving "T1". A value that contains
  // a tab is thus cut there.
  int32_t start = at + TavUcLen(key);
  const char16_t* text = properties.Text();
  int32_t end = start;
  while (text[end] && text[end] != u'\t') ++end;
  if (end > start) out->Assign(text + start, end - start);
  return end > start;
}

bool TavHasClientFrame() { return TavGetThreadSlot(2) != nullptr; }

int TavRaiseDiagnostics(const CTavDDA* area) {
  // Read first, because the TRY levels opened further down could change the pending code.
  const TavConditionCode pending = TavTryCode();
  // Inside a TRY level the condition goes to that level and the area is not used. Otherwise it
  // goes to the client frame as a list; 0 means that it was not delivered.
  if (TavInTry()) {
    TavThrow(pending, 0, nullptr);
    return 1;
  }
  if (!TavHasClientFrame()) return 0;
  // There is no TRY level at this point, so the allocation gets one of its own, which turns a
  // raise into null.
  CTavCondList* list = TavTry([] { return new CTavCondList(); }, [](TavConditionCode) -> CTavCondList* { return nullptr; });
  if (!list) return 0;
  // A list that cannot be filled goes to the frame as far as it got.
  TavTry(
      [&] {
        // Without an area that has a body, the list carries just the pending code, and posting
        // adds its SQLSTATE and text.
        if (area && area->Body()) list->CopyFrom(*area);
        else list->PostCode(pending);
        return 0;
      },
      [](TavConditionCode) { return 0; });
  TavRaiseToClientFrame(list);
  return 1;
}
