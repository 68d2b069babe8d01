// SQL values: implementation-defined values and their shared byte blocks,
// and the value record in which such a value crosses a process boundary.
#include "tav/values/opaque.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "tav/foundation/codes.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/message.h"
#include "tav/foundation/try.h"

// The shared record: a header followed by mLength data bytes, in one
// TavAlloc block.
struct CTavByteBlock::Record {
  std::atomic<int32_t> mReferences;
  int32_t mLength;

  uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

namespace {

struct FreeBytes {
  void operator()(void* p) const noexcept { TavFree(p); }
};

}  // namespace

// --- CTavByteBlock ---------------------------------------------------------------

CTavByteBlock::CTavByteBlock() : mRecord(nullptr) {}

CTavByteBlock::CTavByteBlock(int32_t length, const uint8_t* bytes) : mRecord(nullptr) {
  if (length < 1 || length > kTavByteBlockMaxLength) return;
  mRecord = TavTry(
      [&] {
        void* block = TavAlloc(sizeof(Record) + size_t(length));
        if (!block) return static_cast<Record*>(nullptr);
        Record* r = new (block) Record{{1}, length};
        if (bytes) std::memcpy(r->Data(), bytes, size_t(length));
        return r;
      },
      [](TavConditionCode) { return static_cast<Record*>(nullptr); });
}

CTavByteBlock::CTavByteBlock(const CTavByteBlock& other) : CTavObject(other), mRecord(other.mRecord) {
  if (mRecord) mRecord->mReferences.fetch_add(1, std::memory_order_relaxed);
}

CTavByteBlock::~CTavByteBlock() {
  if (mRecord && mRecord->mReferences.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    mRecord->~Record();
    TavFree(mRecord);
  }
}

CTavObject* CTavByteBlock::Clone() const { return new CTavByteBlock(*this); }

int32_t CTavByteBlock::Length() const { return mRecord ? mRecord->mLength : 0; }

int32_t CTavByteBlock::Read(uint8_t* buffer, int32_t offset, int32_t size) const {
  if (!mRecord || !buffer || size < 1 || offset < 0 || offset >= mRecord->mLength) return 0;
  const int32_t n = std::min(mRecord->mLength - offset, size);
  std::memcpy(buffer, mRecord->Data() + offset, size_t(n));
  return n;
}

// --- CTavOpaque ------------------------------------------------------------------

CTavOpaque::CTavOpaque() : mNative(0) {}

CTavOpaque::CTavOpaque(const CTavOpaque& other)
    : CTavValue(other), mNative(other.mNative), mTypeName(other.mTypeName) {}

CTavOpaque::~CTavOpaque() = default;

void CTavOpaque::SetTypeName(const CTavUcStr& name) { mTypeName = name; }

CTavByteBlock* CTavOpaque::Block() const { return dynamic_cast<CTavByteBlock*>(Attached()); }

CTavValue* CTavOpaque::Clone() const {
  return TavTry([&] { return static_cast<CTavValue*>(new CTavOpaque(*this)); },
                [](TavConditionCode code) {
                  TavRethrow(code);
                  return static_cast<CTavValue*>(nullptr);
                });
}

void CTavOpaque::Clear() {
  mTypeName.Empty();
  CTavValue::Clear();
}

int32_t CTavOpaque::DataSize() const {
  const CTavByteBlock* block = Block();
  return block ? block->Length() : 0;
}

int32_t CTavOpaque::GetData(uint8_t* buffer, int32_t offset, int32_t size) const {
  const CTavByteBlock* block = Block();
  return block ? block->Read(buffer, offset, size) : 0;
}

int CTavOpaque::Assign(const CTavValue* source) {
  if (!source || source->IsOpaque() != 1) return 0;
  // A row answers IsOpaque as well, but its attachment is no byte block.
  const CTavOpaque* other = dynamic_cast<const CTavOpaque*>(source);
  if (!other) return 0;
  if (other == this) return 1;
  const CTavByteBlock* block = other->Block();
  CTavObject* copy = nullptr;
  if (block) {
    copy = block->Clone();
    if (!copy) return 0;
  }
  mNull = other->mNull;
  mNative = other->mNative;
  mTypeName = other->mTypeName;
  SetAttached(copy);
  return 1;
}

int CTavOpaque::PrintType(CTavUcStr* out) const {
  if (!out) return 0;
  out->Assign(u".");
  out->Append(mTypeName);
  return 1;
}

int CTavOpaque::PrintLiteral(CTavUcStr* out) const {
  if (out) out->Empty();
  return 1;
}

// --- Value record ----------------------------------------------------------------

void CTavOpaque::WriteItems(CTavMessage& m) {
  if (!IsNull()) m.PutLong(0, 0);
  m.PutLong(1, mNative);
  if (mTypeName.Length() != 0) m.PutUcStr(2, mTypeName);
  // Only the bytes of numbers 0 to 3999 travel, so only those are asked
  // for their size: a driver's own value (a Paradox BLOB) may need its
  // driver and file for that, the row it came from may be gone by the time
  // the value is written, and a damaged file would fail the record of a
  // row whose bytes nobody reads.
  if (IsNull() || mNative < 0 || mNative > kTavOpaqueMaxSentNative) return;
  const int32_t size = DataSize();
  if (size != 0) {
    // The bytes are written in place; PutBytes then raises when they did not
    // fit, so nothing is written past the record's capacity.
    uint8_t* at = m.NextItemData();
    if (at && m.NextItemCapacity() >= uint32_t(size)) GetData(at, 0, size);
    m.PutBytes(3, nullptr, uint32_t(size));
  }
}

uint32_t CTavOpaque::MarshalSize() {
  CTavMessage m;
  m.Attach(nullptr);
  WriteItems(m);
  return m.Length();
}

uint32_t CTavOpaque::Marshal(uint8_t* buffer, uint32_t capacity) {
  CTavMessage m;
  m.Attach(buffer, capacity);
  WriteItems(m);
  return m.Length();
}

int CTavOpaque::Unmarshal(const uint8_t* buffer, uint32_t size) {
  CTavMessage m;
  m.AttachRecord(buffer, size);
  // A record that Marshal wrote is empty or holds at least one item.
  if (size > 0 && m.MaxItems() == 0) return TavRaise(kTavErrInternal);

  bool notNull = false;
  int32_t native = 0;
  CTavUcStr name;
  if (m.Find(0)) {
    int32_t zero = 0;
    if (!m.GetLong(0, &zero)) return 0;
    notNull = true;
  }
  if (m.Find(1) && !m.GetLong(1, &native)) return 0;
  if (m.Find(2)) {
    const uint8_t* units = nullptr;
    int32_t count = 0;
    if (!m.GetUcText(2, &units, &count)) return 0;
    std::unique_ptr<char16_t, FreeBytes> text(
        static_cast<char16_t*>(TavAllocArray(size_t(count) + 1, sizeof(char16_t))));
    if (!text) return 0;
    CTavMessage::CopyUcUnits(units, count, text.get());
    text.get()[count] = 0;
    name.Assign(text.get());
  }
  std::unique_ptr<CTavByteBlock> block;
  if (m.Find(3)) {
    const uint8_t* bytes = nullptr;
    uint32_t count = 0;
    if (!m.GetBytes(3, &bytes, &count)) return 0;
    // A block holds 1 to 4096 bytes; a record with more (or none) is not
    // cut or dropped but refused.
    if (count < 1 || count > uint32_t(kTavByteBlockMaxLength)) return TavRaise(kTavErrInternal);
    block.reset(new CTavByteBlock(int32_t(count), bytes));
    // The block swallows its allocation failure; losing the bytes of a value
    // that arrives not NULL would report a failure as success.
    if (block->Length() != int32_t(count)) return TavRaise(kTavErrNoMemory);
  }

  mNull = notNull ? 0 : 1;
  mNative = native;
  mTypeName = name;
  SetAttached(block.release());
  return 1;
}
