// Client-driver protocol: the shared bodies of the descriptor arrays, their
// message records (the only definition of these formats), the rules of who
// owns a bound value, and the registration of the arrays with CTavDDA.
#include "tav/protocol/descarray.h"

#include <memory>

#include "tav/foundation/conditions.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/message.h"
#include "tav/foundation/try.h"
#include "tav/values/value.h"
#include "tav/values/valueframe.h"

// Elements are allocated in one block with the body and destroyed with it.
struct TavColumnBody {
  int32_t mReferences = 1;
  int32_t mCount = 0;
  CTavColDsc* mColumns = nullptr;

  ~TavColumnBody() { delete[] mColumns; }
};

struct TavParamBody {
  int32_t mReferences = 1;
  int32_t mCount = 0;
  CTavParamDesc* mParams = nullptr;
  int32_t mDescriptorForm = 0;  // 1: write descriptions, 0: write bound values
  int32_t mOwnsValues = 0;      // 1 once bound values were read from a record

  ~TavParamBody() {
    if (mOwnsValues) {
      for (int32_t i = 0; i < mCount; ++i) delete mParams[i].Bound();
    }
    delete[] mParams;
  }
};

struct TavTargetBody {
  int32_t mReferences = 1;
  int32_t mCount = 0;
  CTavTargetDesc* mTargets = nullptr;
  // The body of the columns the targets point into, when MakeTargets made
  // them: one reference held, so no target's column can dangle.
  TavColumnBody* mColumns = nullptr;

  ~TavTargetBody();
};

namespace {

constexpr uint16_t kTagCount = 0;
constexpr uint16_t kTagForm = 1;
constexpr uint16_t kTagValueFrame = 10;
constexpr int32_t kDescribe = 1;
// A windowed record: the parameter values of [first, end), the targets from
// first on (no parameter or target lies at these tags).
constexpr uint16_t kTagParamFirst = 2;
constexpr uint16_t kTagParamEnd = 3;
constexpr uint16_t kTagTargetFirst = 0xFFFF;

// The window [first, end) of `count` elements as written: end -1 or past
// the count stops at the count, first at most end.
void ClampWindow(int32_t first, int32_t end, int32_t count, int32_t* from, int32_t* to) {
  *to = (end < 0 || end > count) ? count : end;
  *from = first < 0 ? 0 : (first > *to ? *to : first);
}

// The smallest honest element record: a bytes item (6 header bytes)
// holding a record header (8) and the mark 257 (an 8-byte long item), 22
// bytes, which is at least 4 of the 5-byte units CTavMessage::MaxItems
// counts. Bounds counts before anything is allocated from them.
constexpr uint32_t kMinElementItems = 4;
// Parameter i lies at tag 10 + 5i: the most a 16-bit tag can address.
constexpr int32_t kMaxParamRecords = (0xFFFF - 12) / 5 + 1;
// Column and target i lie at tag i + 1.
constexpr int32_t kMaxColumnRecords = 0xFFFF - 1;

uint16_t ParamTag(int32_t i) { return static_cast<uint16_t>(10 + 5 * i); }

template <class Body>
struct BodyDeleter {
  void operator()(Body* body) const { TavDelete(body); }
};
template <class Body>
using BodyPtr = std::unique_ptr<Body, BodyDeleter<Body>>;

template <class Body>
void Release(Body*& body) {
  if (body && --body->mReferences == 0) TavDelete(body);
  body = nullptr;
}

template <class Body>
Body* Share(Body* body) {
  if (body) ++body->mReferences;
  return body;
}

TavColumnBody* NewColumnBody(int32_t n) {
  BodyPtr<TavColumnBody> body(TavNew<TavColumnBody>());
  body->mColumns = new CTavColDsc[static_cast<size_t>(n)];
  body->mCount = n;
  return body.release();
}

TavParamBody* NewParamBody(int32_t n) {
  BodyPtr<TavParamBody> body(TavNew<TavParamBody>());
  body->mParams = new CTavParamDesc[static_cast<size_t>(n)];
  body->mCount = n;
  return body.release();
}

TavTargetBody* NewTargetBody(int32_t n) {
  BodyPtr<TavTargetBody> body(TavNew<TavTargetBody>());
  body->mTargets = new CTavTargetDesc[static_cast<size_t>(n)];
  body->mCount = n;
  return body.release();
}

// The constructors' rule: a body, or none with the condition left pending.
template <class Make>
auto Quietly(Make&& make) -> decltype(make()) {
  return TavTry(std::forward<Make>(make), [](TavConditionCode) -> decltype(make()) { return nullptr; });
}

// Element i of `count` elements, with the arrays' conditions.
template <class T>
T* Element(T* elements, int32_t count, int32_t i) {
  if (!elements) {
    TavRaise(kTavErrBadDDA);
    return nullptr;
  }
  if (i < 0 || i >= count) {
    TavRaise(kTavErrIndexRange);
    return nullptr;
  }
  return &elements[i];
}

// Unbinds a record without consulting its SetBound override.
void Unbind(CTavValueRec& record) { record.CTavValueRec::SetBound(nullptr); }

void ReadMark(CTavMessage& m) {
  int32_t mark = 0;
  m.GetLong(0, &mark);
  if (mark != CTavColDsc::kRecordMark) TavRaise(kTavErrInternal);
}

}  // namespace

TavTargetBody::~TavTargetBody() {
  for (int32_t i = 0; i < mCount; ++i) delete mTargets[i].Bound();
  delete[] mTargets;
  Release(mColumns);
}

// ---------------------------------------------------------------------------
// Element records
// ---------------------------------------------------------------------------

CTavValueRec::~CTavValueRec() = default;

int CTavValueRec::GetBound(CTavValue** out) const {
  if (!out) return 0;
  *out = mBound;
  return mBound ? 1 : 0;
}

int CTavValueRec::SetBound(CTavValue* value) {
  mBound = value;
  return 1;
}

CTavParamDesc::CTavParamDesc() : mValue(nullptr), mMode(1) {}

CTavParamDesc::~CTavParamDesc() { delete mValue; }

void CTavParamDesc::SetValue(const CTavValue* value) {
  CTavValue* copy = value ? value->Clone() : nullptr;
  delete mValue;
  mValue = copy;
}

int CTavParamDesc::SetBound(CTavValue* value) {
  if (!mValue) return 0;
  mBound = value;
  return 1;
}

void CTavParamDesc::Clear() {
  delete mValue;
  mValue = nullptr;
}

void CTavParamDesc::WriteItems(CTavMessage& m) {
  m.PutLong(0, CTavColDsc::kRecordMark);
  if (mName.Length() > 0) m.PutNested(2, mName);
  if (mMode != 1) m.PutLong(3, mMode);
  TavPutValueFrame(m, kTagValueFrame, mValue);
}

uint32_t CTavParamDesc::MarshalSize() {
  return TavRecordSize([&](CTavMessage& m) { WriteItems(m); });
}

uint32_t CTavParamDesc::Marshal(uint8_t* buffer, uint32_t capacity) {
  return TavRecordInto(buffer, capacity, [&](CTavMessage& m) { WriteItems(m); });
}

int CTavParamDesc::Unmarshal(const uint8_t* buffer, uint32_t size) {
  return TavReading([&] {
    CTavMessage m;
    m.AttachRecord(buffer, size);
    ReadMark(m);
    CTavIdent name(mName);
    if (m.Find(2)) m.GetNested(2, name);
    int32_t mode = 1;
    if (m.Find(3)) m.GetLong(3, &mode);
    std::unique_ptr<CTavValue> value(TavValueFromMessage(m, kTagValueFrame));
    mName = name;
    mMode = mode;
    delete mValue;
    mValue = value.release();
    return 1;
  });
}

int CTavTargetDesc::SetBound(CTavValue* value) {
  if (!mColumn) return 0;
  mBound = value;
  return 1;
}

void CTavTargetDesc::WriteItems(CTavMessage& m) {
  m.PutLong(0, CTavColDsc::kRecordMark);
  TavPutValueFrame(m, kTagValueFrame, mBound);
}

uint32_t CTavTargetDesc::MarshalSize() {
  return TavRecordSize([&](CTavMessage& m) { WriteItems(m); });
}

uint32_t CTavTargetDesc::Marshal(uint8_t* buffer, uint32_t capacity) {
  return TavRecordInto(buffer, capacity, [&](CTavMessage& m) { WriteItems(m); });
}

int CTavTargetDesc::ReadRecord(CTavMessage& m, const uint8_t* buffer, uint32_t size) {
  m.AttachRecord(buffer, size);
  // Walked in the order its writer puts them, the mark and then the
  // value's frame are the first items of their tags, as Find answers.
  uint16_t tag = 0;
  const bool laidOut = m.Next(&tag) && tag == 0;
  ReadMark(m);
  // The value in place is read into when its class fits (a row after
  // row of one cursor).
  TakeValue([&] {
    return laidOut && m.Next(&tag) && tag == kTagValueFrame ? TavValueFromWalkInto(m, kTagValueFrame, mBound)
                                                            : TavValueFromMessageInto(m, kTagValueFrame, mBound);
  });
  return 1;
}

void CTavTargetDesc::ReadValue(const TavValueShape& shape, const uint8_t* buffer, uint32_t size) {
  TakeValue([&] { return TavValueFromRecordInto(shape.mCode, shape.mSubcode, buffer, size, mBound); });
}

int CTavTargetDesc::Unmarshal(const uint8_t* buffer, uint32_t size) {
  return TavReading([&] {
    CTavMessage m;
    return ReadRecord(m, buffer, size);
  });
}

// ---------------------------------------------------------------------------
// CTavColumnArray
// ---------------------------------------------------------------------------

CTavColumnArray::CTavColumnArray() : mBody(nullptr) {}

CTavColumnArray::CTavColumnArray(int32_t n) : mBody(nullptr) {
  mBody = Quietly([&]() -> TavColumnBody* {
    if (n < 1 || n > kTavMaxDescriptors) {
      TavRaise(kTavErrBadArguments);
      return nullptr;
    }
    return NewColumnBody(n);
  });
}

CTavColumnArray::~CTavColumnArray() { Release(mBody); }

int32_t CTavColumnArray::Count() { return mBody ? mBody->mCount : 0; }

CTavColDsc* CTavColumnArray::At(int32_t i) {
  return Element(mBody ? mBody->mColumns : nullptr, mBody ? mBody->mCount : 0, i);
}

CTavTargetArray* CTavColumnArray::MakeTargets() {
  if (!mBody) {
    TavRaise(kTavErrBadDDA);
    return nullptr;
  }
  return TavTry(
      [&] {
        std::unique_ptr<CTavTargetArray> targets(new CTavTargetArray());
        targets->mBody = NewTargetBody(mBody->mCount);
        targets->mBody->mColumns = Share(mBody);
        for (int32_t i = 0; i < mBody->mCount; ++i) {
          CTavColDsc& column = mBody->mColumns[i];
          if (!column.Type()) TavRaise(kTavErrInternal);
          CTavTargetDesc& target = targets->mBody->mTargets[i];
          target.SetColumn(&column);
          target.SetBound(column.Type()->Clone());
        }
        return targets.release();
      },
      [](TavConditionCode code) -> CTavTargetArray* {
        TavRethrow(code);
        return nullptr;
      });
}

CTavDescArray* CTavColumnArray::MakeTargetArray() { return MakeTargets(); }

CTavColumnArray* CTavColumnArray::Clone() const {
  CTavColumnArray* copy = new CTavColumnArray();
  copy->mBody = Share(mBody);
  return copy;
}

void CTavColumnArray::Clear() { Release(mBody); }

void CTavColumnArray::WriteItems(CTavMessage& m) {
  if (!mBody) return;
  m.PutLong(kTagCount, mBody->mCount);
  for (int32_t i = 0; i < mBody->mCount; ++i)
    m.PutNested(static_cast<uint16_t>(i + 1), mBody->mColumns[i]);
}

uint32_t CTavColumnArray::MarshalSize() {
  return TavRecordSize([&](CTavMessage& m) { WriteItems(m); });
}

uint32_t CTavColumnArray::Marshal(uint8_t* buffer, uint32_t capacity) {
  return TavRecordInto(buffer, capacity, [&](CTavMessage& m) { WriteItems(m); });
}

int CTavColumnArray::PutRecord(CTavMessage& m, uint16_t tag) {
  return m.PutRecord(tag, [&](CTavMessage& r) { WriteItems(r); });
}

int CTavColumnArray::Unmarshal(const uint8_t* buffer, uint32_t size) {
  return TavReading([&] {
    Clear();
    if (!buffer) return 1;
    CTavMessage m;
    m.AttachRecord(buffer, size);
    int32_t n = 0;
    m.GetLong(kTagCount, &n);
    if (n <= 0) return 1;
    m.GetCount(kTagCount, &n, kMaxColumnRecords, kMinElementItems);
    BodyPtr<TavColumnBody> body(NewColumnBody(n));
    for (int32_t i = 0; i < n; ++i) m.GetNested(static_cast<uint16_t>(i + 1), body->mColumns[i]);
    mBody = body.release();
    return 1;
  });
}

// ---------------------------------------------------------------------------
// CTavParamArray
// ---------------------------------------------------------------------------

CTavParamArray::CTavParamArray() : mBody(nullptr) {}

CTavParamArray::CTavParamArray(int32_t n) : mBody(nullptr) {
  mBody = Quietly([&]() -> TavParamBody* {
    if (n < 1 || n > kTavMaxDescriptors) {
      TavRaise(kTavErrBadArguments);
      return nullptr;
    }
    return NewParamBody(n);
  });
}

CTavParamArray::~CTavParamArray() { Release(mBody); }

int32_t CTavParamArray::Count() {
  if (!mBody) return TavRaise(kTavErrBadDDA);
  return mBody->mCount;
}

CTavParamDesc* CTavParamArray::At(int32_t i) {
  return Element(mBody ? mBody->mParams : nullptr, mBody ? mBody->mCount : 0, i);
}

void CTavParamArray::SetDescriptorForm(int32_t flag) {
  if (mBody) mBody->mDescriptorForm = flag ? 1 : 0;
}

int32_t CTavParamArray::DescriptorForm() const { return mBody ? mBody->mDescriptorForm : 0; }

int32_t CTavParamArray::OwnsValues() const { return mBody ? mBody->mOwnsValues : 0; }

CTavParamArray* CTavParamArray::Clone() const {
  CTavParamArray* copy = new CTavParamArray();
  copy->mBody = Share(mBody);
  return copy;
}

void CTavParamArray::Clear() { Release(mBody); }

void CTavParamArray::WriteItems(CTavMessage& m) {
  if (!mBody) return;
  m.PutLong(kTagCount, mBody->mCount);
  if (mBody->mDescriptorForm) {
    m.PutLong(kTagForm, kDescribe);
    for (int32_t i = 0; i < mBody->mCount; ++i) m.PutNested(ParamTag(i), mBody->mParams[i]);
  } else {
    int32_t from = 0, to = 0;
    ClampWindow(mWindowFirst, mWindowEnd, mBody->mCount, &from, &to);
    if (from > 0 || to < mBody->mCount) {
      m.PutLong(kTagParamFirst, from);
      m.PutLong(kTagParamEnd, to);
    }
    for (int32_t i = from; i < to; ++i) TavPutValueFrame(m, ParamTag(i), mBody->mParams[i].Bound());
  }
}

void CTavParamArray::SetWindow(int32_t first, int32_t end) {
  mWindowFirst = first;
  mWindowEnd = end;
}

uint32_t CTavParamArray::ValueSize(int32_t i) {
  if (!mBody || i < 0 || i >= mBody->mCount) return 0;
  CTavValue* value = mBody->mParams[i].Bound();
  CTavMessage m;
  m.Attach(nullptr);
  TavPutValueFrame(m, ParamTag(i), value);
  return m.Length() == 0 ? 0 : m.Length() - CTavMessage::kHeaderSize;
}

uint32_t CTavParamArray::MarshalSize() {
  return TavRecordSize([&](CTavMessage& m) { WriteItems(m); });
}

uint32_t CTavParamArray::Marshal(uint8_t* buffer, uint32_t capacity) {
  return TavRecordInto(buffer, capacity, [&](CTavMessage& m) { WriteItems(m); });
}

int CTavParamArray::PutRecord(CTavMessage& m, uint16_t tag) {
  return m.PutRecord(tag, [&](CTavMessage& r) { WriteItems(r); });
}

int CTavParamArray::Unmarshal(const uint8_t* buffer, uint32_t size) {
  if (!buffer) return 1;
  return TavReading([&] {
    CTavMessage m;
    m.AttachRecord(buffer, size);
    int32_t n = 0;
    m.GetLong(kTagCount, &n);
    int32_t form = 0;
    if (m.Find(kTagForm)) m.GetLong(kTagForm, &form);

    if (form == kDescribe) {
      Clear();
      if (n < 1) return 1;
      m.GetCount(kTagCount, &n, kMaxParamRecords, kMinElementItems);
      BodyPtr<TavParamBody> body(NewParamBody(n));
      for (int32_t i = 0; i < n; ++i) m.GetNested(ParamTag(i), body->mParams[i]);
      mBody = body.release();
      return 1;
    }

    if (!mBody) return TavRaise(kTavErrBadDDA);
    if (n != mBody->mCount) return TavRaise(kTavErrInternal);
    int32_t from = 0, to = n;
    if (m.Find(kTagParamFirst)) {
      m.GetLong(kTagParamFirst, &from);
      m.GetLong(kTagParamEnd, &to);
      if (from < 0 || from > to || to > n) return TavRaise(kTavErrInternal);
    }
    CTavParamDesc* params = mBody->mParams;
    // Values the application bound belong to it: unbind them all before
    // the array starts owning what it binds, so none is ever deleted here.
    if (!mBody->mOwnsValues) {
      for (int32_t i = 0; i < n; ++i) Unbind(params[i]);
      mBody->mOwnsValues = 1;
    }
    for (int32_t i = from; i < to; ++i) {
      // A value of the fitting class is read in place (a statement run
      // again and again); a refused record leaves the parameter unbound.
      CTavValue* old = params[i].Bound();
      CTavValue* value = nullptr;
      try {
        value = TavValueFromMessageInto(m, ParamTag(i), old);
      } catch (...) {
        delete old;
        Unbind(params[i]);
        throw;
      }
      if (value && value == old) continue;
      delete old;
      Unbind(params[i]);
      std::unique_ptr<CTavValue> fresh(value);
      if (fresh && params[i].SetBound(fresh.get())) fresh.release();
    }
    return 1;
  });
}

// ---------------------------------------------------------------------------
// CTavTargetArray
// ---------------------------------------------------------------------------

CTavTargetArray::CTavTargetArray() : mBody(nullptr) {}

CTavTargetArray::CTavTargetArray(int32_t n) : mBody(nullptr) {
  mBody = Quietly([&]() -> TavTargetBody* {
    if (n < 1) {
      TavRaise(kTavErrBadArguments);
      return nullptr;
    }
    return NewTargetBody(n);
  });
}

CTavTargetArray::~CTavTargetArray() { Release(mBody); }

int32_t CTavTargetArray::Count() { return mBody ? mBody->mCount : 0; }

CTavTargetDesc* CTavTargetArray::At(int32_t i) {
  return Element(mBody ? mBody->mTargets : nullptr, mBody ? mBody->mCount : 0, i);
}

CTavTargetArray* CTavTargetArray::Clone() const {
  CTavTargetArray* copy = new CTavTargetArray();
  copy->mBody = Share(mBody);
  return copy;
}

void CTavTargetArray::Clear() { Release(mBody); }

void CTavTargetArray::WriteItems(CTavMessage& m) {
  if (!mBody) return;
  m.PutLong(kTagCount, mBody->mCount);
  int32_t from = 0, to = 0;
  ClampWindow(mWindowFirst, mWindowEnd, mBody->mCount, &from, &to);
  if (from > 0 || to < mBody->mCount) m.PutLong(kTagTargetFirst, from);
  // Each target's record is put straight into this one.
  for (int32_t i = from; i < to; ++i) {
    CTavTargetDesc& target = mBody->mTargets[i];
    m.PutRecord(static_cast<uint16_t>(i + 1), [&](CTavMessage& r) { target.WriteItems(r); });
  }
}

void CTavTargetArray::SetWindow(int32_t first, int32_t end) {
  mWindowFirst = first;
  mWindowEnd = end;
}

uint32_t CTavTargetArray::TargetSize(int32_t i) {
  if (!mBody || i < 0 || i >= mBody->mCount) return 0;
  CTavTargetDesc& target = mBody->mTargets[i];
  CTavMessage m;
  m.Attach(nullptr);
  m.PutRecord(static_cast<uint16_t>(i + 1), [&](CTavMessage& r) { target.WriteItems(r); });
  return m.Length() == 0 ? 0 : m.Length() - CTavMessage::kHeaderSize;
}

uint32_t CTavTargetArray::MarshalSize() {
  return TavRecordSize([&](CTavMessage& m) { WriteItems(m); });
}

uint32_t CTavTargetArray::Marshal(uint8_t* buffer, uint32_t capacity) {
  return TavRecordInto(buffer, capacity, [&](CTavMessage& m) { WriteItems(m); });
}

int CTavTargetArray::PutRecord(CTavMessage& m, uint16_t tag) {
  return m.PutRecord(tag, [&](CTavMessage& r) { WriteItems(r); });
}

namespace {

// Runs a reader of a row into the `count` targets that counts in `*read`
// the targets it read; when it fails (answering 0 or unwinding) the
// targets from the first one not read on hold no value of the last row.
template <class Body>
int ReadTargets(CTavTargetDesc* targets, int32_t count, int32_t* read, Body&& body) {
  auto dropUnread = [&] {
    for (int32_t i = *read; i < count; ++i) {
      delete targets[i].Bound();
      Unbind(targets[i]);
    }
  };
  try {
    const int ok = TavReading(body);
    if (!ok) dropUnread();
    return ok;
  } catch (...) {
    dropUnread();
    throw;
  }
}

}  // namespace

int CTavTargetArray::Unmarshal(const uint8_t* buffer, uint32_t size) {
  if (!mBody) return 1;
  CTavTargetDesc* targets = mBody->mTargets;
  const int32_t count = mBody->mCount;
  int32_t read = 0;
  mReadEnd = 0;
  return ReadTargets(targets, count, &read, [&] {
    if (!buffer) return TavRaise(kTavErrInternal);
    CTavMessage m;
    m.AttachRecord(buffer, size);
    int32_t n = 0;
    m.GetLong(kTagCount, &n);
    if (n != count || n > kMaxColumnRecords) return TavRaise(kTavErrInternal);
    // A window reads from its first target for as long as records follow.
    const bool window = m.Find(kTagTargetFirst) != 0;
    if (window) {
      int32_t first = 0;
      m.GetLong(kTagTargetFirst, &first);
      if (first < 0 || first > n) return TavRaise(kTavErrInternal);
      read = first;
    }
    // Each target reads its value into the one it holds, all through
    // one reader of their records.
    CTavMessage record;
    for (; read < n; ++read) {
      const uint16_t tag = static_cast<uint16_t>(read + 1);
      if (window && !m.Find(tag)) break;
      const uint8_t* data = nullptr;
      uint32_t bytes = 0;
      m.GetRecord(tag, &data, &bytes);
      targets[read].ReadRecord(record, data, bytes);
    }
    mReadEnd = read;
    return 1;
  });
}

namespace {

TavValueShape ShapeOf(const CTavValue* value) {
  TavValueShape shape;
  if (!value) return shape;
  shape.mCode = value->TypeCode();
  if (shape.mCode == kTavTypeDatetime) shape.mSubcode = value->DatetimeCode();
  if (shape.mCode == kTavTypeInterval) shape.mSubcode = value->IntervalCode();
  return shape;
}

}  // namespace

bool CTavTargetArray::Shape(std::vector<TavValueShape>* out) {
  out->clear();
  if (!mBody) return false;
  out->reserve(size_t(mBody->mCount));
  for (int32_t i = 0; i < mBody->mCount; ++i) {
    const TavValueShape shape = ShapeOf(mBody->mTargets[i].Bound());
    if (shape.mCode == 0) {
      out->clear();
      return false;
    }
    out->push_back(shape);
  }
  return true;
}

bool CTavTargetArray::HasShape(const std::vector<TavValueShape>& shape) {
  if (!mBody || shape.size() != size_t(mBody->mCount)) return false;
  for (int32_t i = 0; i < mBody->mCount; ++i)
    if (!(ShapeOf(mBody->mTargets[i].Bound()) == shape[size_t(i)])) return false;
  return true;
}

void CTavTargetArray::WriteValues(CTavMessage& m) {
  for (int32_t i = 0; mBody && i < mBody->mCount; ++i)
    mBody->mTargets[i].Bound()->PutRecord(m, static_cast<uint16_t>(i + 1));
}

int CTavTargetArray::ReadValues(const uint8_t* buffer, uint32_t size, const std::vector<TavValueShape>& shape) {
  if (!mBody) return TavRaise(kTavErrInternal);
  CTavTargetDesc* targets = mBody->mTargets;
  const int32_t count = mBody->mCount;
  int32_t read = 0;
  return ReadTargets(targets, count, &read, [&] {
    if (!buffer || shape.size() != size_t(count)) return TavRaise(kTavErrInternal);
    CTavMessage m;
    m.AttachRecord(buffer, size);
    // The items in order, one per target: a value record each.
    uint16_t tag = 0;
    for (; read < count; ++read) {
      if (!m.Next(&tag) || tag != read + 1) return TavRaise(kTavErrInternal);
      const uint8_t* data = nullptr;
      uint32_t bytes = 0;
      m.GetRecord(tag, &data, &bytes);
      targets[read].ReadValue(shape[size_t(read)], data, bytes);
    }
    if (m.Next(&tag)) return TavRaise(kTavErrInternal);
    mReadEnd = read;
    return 1;
  });
}

// ---------------------------------------------------------------------------
// Registration and the area's accessors
// ---------------------------------------------------------------------------

namespace {

CTavDescArray* MakeColumnArray() { return new CTavColumnArray(); }
CTavDescArray* MakeParamArray() { return new CTavParamArray(); }
CTavDescArray* MakeTargetArray() { return new CTavTargetArray(); }

// Registers before main in every program that links this object file,
// which holds the arrays themselves and the area's accessors: a program
// that can use an array has its makers. Registration only stores pointers
// into a constant-initialised table, so the order of static initialisers
// does not matter and nothing can raise here.
struct TavDescArrayRegistrar {
  TavDescArrayRegistrar() { TavRegisterDescArrays(); }
} gRegistrar;

void RequireArea(const CTavDDA& area) {
  if (!area.Body()) TavRaise(kTavErrBadDDA);
}

template <class Array>
Array* ArrayOf(CTavDescArray* array) {
  // Asked at every fetch: an area's arrays are of the very classes asked.
  Array* typed = TavFastCast<Array>(array);
  if (!typed) TavRaise(kTavErrBadDDA);
  return typed;
}

}  // namespace

void TavRegisterDescArrays() {
  TavRegisterDescArrayMaker(kTavColumnArray, MakeColumnArray);
  TavRegisterDescArrayMaker(kTavParamArray, MakeParamArray);
  TavRegisterDescArrayMaker(kTavTargetArray, MakeTargetArray);
}

void TavCreateColumns(CTavDDA& area, int32_t n) {
  RequireArea(area);
  if (!area.Body()) return;
  area.SetColumns(new CTavColumnArray(n));
}

CTavColDsc* TavGetColumn(const CTavDDA& area, int32_t i) {
  RequireArea(area);
  CTavColumnArray* columns = area.Body() ? ArrayOf<CTavColumnArray>(area.Columns()) : nullptr;
  return columns ? columns->At(i) : nullptr;
}

int32_t TavGetColumnCount(const CTavDDA& area) {
  RequireArea(area);
  if (!area.Columns()) return 0;
  CTavColumnArray* columns = ArrayOf<CTavColumnArray>(area.Columns());
  return columns ? columns->Count() : 0;
}

void TavCreateParams(CTavDDA& area, int32_t n) {
  RequireArea(area);
  if (!area.Body()) return;
  area.SetParams(new CTavParamArray(n));
}

CTavParamDesc* TavGetParam(const CTavDDA& area, int32_t i) {
  RequireArea(area);
  CTavParamArray* params = area.Body() ? ArrayOf<CTavParamArray>(area.Params()) : nullptr;
  return params ? params->At(i) : nullptr;
}

int32_t TavGetParamCount(const CTavDDA& area) {
  RequireArea(area);
  if (!area.Params()) return 0;
  CTavParamArray* params = ArrayOf<CTavParamArray>(area.Params());
  return params ? params->Count() : 0;
}

CTavTargetArray* TavGetTargets(const CTavDDA& area) {
  RequireArea(area);
  return area.Body() ? ArrayOf<CTavTargetArray>(area.Targets()) : nullptr;
}

CTavTargetDesc* TavGetTarget(const CTavDDA& area, int32_t i) {
  CTavTargetArray* targets = TavGetTargets(area);
  return targets ? targets->At(i) : nullptr;
}

CTavParamDesc* TavGetParam(CTavDDA* dda, int32_t i) {
  CTavDescArray* params = dda ? dda->Params() : nullptr;
  if (!params) return TavRaise(kTavErrBadDDA), nullptr;
  return static_cast<CTavParamArray*>(params)->At(i);
}
