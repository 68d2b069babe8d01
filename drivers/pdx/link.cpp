// Paradox driver: the link to tavpdx16 — the companion's start, the four
// steps of every exchange, the link's end, and a connection's turn on it.
#include "drivers/pdx/link.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "drivers/pdx/diag.h"
#include "platform/ipc.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/ipc.h"

namespace {

// The file search answers at most this many characters.
constexpr int32_t kProgramPathSize = 512;
// The descriptor's own buffer: the argument vector carries it whole.
constexpr int32_t kDescriptorSize = 256;

// UTF-8 of a text, for the operating system.
std::string Utf8Of(const CTavUcStr& wide) {
  // The measured length excludes the terminator, so one extra byte is allocated and then cut off
  // again: n = 5 allocates 6 bytes and keeps 5. The text also ends at an embedded NUL.
  const int32_t n = TavUcUtf8Length(wide.Text(), wide.Length());
  std::string out(static_cast<size_t>(n) + 1, '\0');
  TavUcToUtf8(out.data(), n + 1, wide.Text(), wide.Length());
  out.resize(strlen(out.c_str()));
  return out;
}

// The file that TAV.INI names for started programs' standard error ("" for
// none): the companion's reports go where the driver's own go.
std::string CompanionLog() {
  // The log is optional. A condition while the INI is read becomes an empty name, and Start then
  // passes null for the log and still starts the companion.
  return TavTry(
      [] {
        CTavIniFile ini;
        CTavUcStr value;
        if (!ini.GetValue("TAV", "Logfile", &value) || value.Length() == 0) return std::string();
        return Utf8Of(value);
      },
      [](TavConditionCode) { return std::string(); });
}

}  // namespace

// --- CTavPdxLink ----------------------------------------------------------------

CTavPdxLink::CTavPdxLink() {
  // A failure to make the channel is kept as a null mChannel instead of leaving the constructor.
  // Start reports it later, and the other methods test for it.
  mChannel = TavTry(
      []() -> CTavPdxChannel* {
        if (strcmp(TavPlatformName(), "Win32s") == 0) return new CTavPdxMemChannel;
        return new CTavPdxFileChannel;
      },
      [](TavConditionCode) -> CTavPdxChannel* { return nullptr; });
}

CTavPdxLink::~CTavPdxLink() {
  // Without a window nothing can be delivered, so a link whose start failed early skips both
  // messages. Each step is quieted on its own: the window message still goes out when the exchange
  // fails.
  if (mChannel && mWindow) {
    TavQuietly([&] {
      mChannel->SetDataLength(0);
      Exchange(kTavPdxKindDestroy, 0);
    });
    TavQuietly([&] { Post(mWindow, kPlatWmDestroy); });
  }
  delete mChannel;
  mChannel = nullptr;
}

uint8_t* CTavPdxLink::Data() const {
  // The data area begins right after the header in the same buffer, so payload offsets never count
  // the header.
  if (!mChannel || !mChannel->Buffer()) return nullptr;
  return mChannel->Buffer() + kTavPdxHeaderSize;
}

void CTavPdxLink::Post(PlatWindowId window, uint32_t message) {
  // The out values are ignored: only a failed delivery raises. The companion's answer travels in
  // the channel's buffer, not in the message result.
  size_t replySize = 0;
  int64_t result = 0;
  uint32_t error = 0;
  if (!PlatSendMessage(window, message, kTavPdxMessageParam, 0, nullptr, 0, nullptr, 0, &replySize, &result,
                       &error))
    TavRaise(kTavPdxErrCommunication);
}

void CTavPdxLink::Wait(int32_t seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

uint32_t CTavPdxLink::Exchange(uint32_t kind, uint32_t code) {
  // The order matters. The buffer must be written before the message, because the companion works
  // while the synchronous send is pending, and its reply can be read only afterwards. Callers have
  // checked the channel and window.
  mChannel->SetWord(kTavPdxWordKind, kind);
  if (kind == kTavPdxKindRequest) mChannel->SetWord(kTavPdxWordRequest, code);
  mChannel->Write();
  Post(mWindow, kPlatWmUser);
  mChannel->Read(TavPdxReadMode::kReply);
  return mChannel->GetWord(kTavPdxWordStatus);
}

uint32_t CTavPdxLink::Request(uint32_t code) {
  if (!mChannel || !mWindow || !mChannel->Buffer()) return TavRaise(kTavPdxErrCommunication);
  return Exchange(kTavPdxKindRequest, code);
}

uint32_t CTavPdxLink::Close() {
  if (!mChannel || !mWindow) return 0;
  mChannel->SetDataLength(0);
  return Exchange(kTavPdxKindClose, 0);
}

void CTavPdxLink::Scrub(int32_t offset, int32_t count) {
  if (mChannel) mChannel->Scrub(offset, count);
}

uint32_t CTavPdxLink::Start(const char* name) {
  if (!name) return TavRaise(kTavErrBadArguments);
  if (!mChannel) return TavRaise(kTavErrNoMemory);
  return TavGuarded([&]() -> int {
    // Never from the current directory: a drawing folder must not be able
    // to plant a companion.
    char found[kProgramPathSize];
    if (!TavSearchFileTrusted(name, found, sizeof found)) return TavRaise(kTavErrPathNotFound);
    // A memory channel that could not get its memory goes on without a
    // buffer: the wait below then ends with 0xB01D.
    mChannel->Create();
    char descriptor[kDescriptorSize] = {};
    mChannel->Descriptor(descriptor, sizeof descriptor);

    CTavUcStr wide;
    wide.Assign(found);
    const std::string program = Utf8Of(wide);
    const std::string log = CompanionLog();
    // These pointers borrow from `program` and `descriptor`, which must stay alive until the spawn
    // call returns. The null entry ends the vector.
    const char* argv[] = {program.c_str(), name, descriptor, nullptr};
    {
      PlatProcess process;
      uint32_t error = 0;
      if (!PlatSpawnDetachedArgs(program.c_str(), argv, log.empty() ? nullptr : log.c_str(), &process, &error))
        return TavRaise(TavIpcStartErrorCode(error));
      // The companion is never waited for: its handle goes at once.
    }

    // At most kTavPdxStartRetries + 2 reads with a one-second wait between.
    for (int32_t retries = kTavPdxStartRetries;; --retries) {
      mChannel->Read(TavPdxReadMode::kWaiting);
      if (mChannel->GetWord(kTavPdxWordWindow) != 0) break;
      // The count is tested after the read, so it runs from 10 down to -1: twelve reads with
      // eleven waits before the start gives up.
      if (retries < 0) return TavRaise(kTavPdxErrCommunication);
      Wait(1);
    }
    // The companion has the memory mapped once it announced itself.
    if (auto* memory = dynamic_cast<CTavPdxMemChannel*>(mChannel)) memory->Forget();

    // The announced word is only part of the window's title, in lowercase hex: the name tavpdx16
    // and the word 0x1A2B give "tavpdx16.1a2b". The handle itself comes from the search.
    char title[128];
    snprintf(title, sizeof title, "%s.%x", name, mChannel->GetWord(kTavPdxWordWindow));
    mWindow = PlatFindWindow(title);
    if (mWindow == 0) return TavRaise(kTavPdxErrCommunication);

    // Passing on the memory log's name is optional: a name too long for the data area is skipped,
    // and the exchange's status is not looked at. The length sent includes the terminator.
    if (const char* memLog = TavMemLogName(); memLog && *memLog) {
      const size_t n = strlen(memLog) + 1;
      if (n <= static_cast<size_t>(DataCapacity())) {
        memcpy(Data(), memLog, n);
        mChannel->SetDataLength(static_cast<int32_t>(n));
        Exchange(kTavPdxKindLogName, 0);
      }
    }
    // The length is reset before each handshake, since the name exchange above may have left
    // another value there.
    mChannel->SetDataLength(0);
    if (Exchange(kTavPdxKindStart, 0) != 0) return TavRaise(kTavErrInternal);
    mChannel->SetDataLength(0);
    return static_cast<int>(Exchange(kTavPdxKindStarted, 0));
  });
}

// --- CTavPdxExchange ------------------------------------------------------------

CTavPdxExchange::CTavPdxExchange(CTavPdxLink* link) : mLink(link), mLock(link->Mutex()) {}

CTavPdxExchange::~CTavPdxExchange() = default;

void CTavPdxExchange::Begin() {
  // Reading starts at 2 because the first two bytes of a reply are its status.
  mWritten = 0;
  mRead = 2;
  mReplyLength = 0;
}

void CTavPdxExchange::Begin(uint32_t handle) {
  Begin();
  PutU32(handle);
}

// Subtracting from the capacity avoids overflow in mWritten + n. With a capacity of 100 and 96
// written, 4 fits and 5 does not.
bool CTavPdxExchange::Fits(int32_t n) const { return n >= 0 && n <= mLink->DataCapacity() - mWritten; }

// The offset is not checked here, so the caller must keep it within what was already written.
uint8_t* CTavPdxExchange::At(int32_t offset) const { return mLink->Data() + offset; }

void CTavPdxExchange::Truncate(int32_t offset) {
  // An offset outside the written part changes nothing. Dropped bytes stay in the buffer but no
  // longer count towards the length.
  if (offset >= 0 && offset <= mWritten) mWritten = offset;
}

uint8_t* CTavPdxExchange::Reserve(int32_t n) {
  // On either failure mWritten stays unchanged. The returned pointer lies in the link's shared
  // buffer, which the reply reuses, so fill it before sending.
  if (!mLink->Data()) {
    TavRaise(kTavPdxErrCommunication);
    return nullptr;
  }
  if (!Fits(n)) {
    TavPdxRaiseDiag(kTavPdxDiagRequest, 111, "Transmit buffer size exceeded");
    return nullptr;
  }
  uint8_t* at = mLink->Data() + mWritten;
  mWritten += n;
  return at;
}

void CTavPdxExchange::PutBytes(const void* bytes, int32_t n) {
  uint8_t* at = Reserve(n);
  if (at && n > 0) memcpy(at, bytes, static_cast<size_t>(n));
}

void CTavPdxExchange::PutU8(uint8_t v) { PutBytes(&v, 1); }

void CTavPdxExchange::PutU16(uint16_t v) {
  // The low byte goes first whatever the host's byte order: 0x1234 is stored as 34 12.
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  PutBytes(b, 2);
}

void CTavPdxExchange::PutU32(uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  PutBytes(b, 4);
}

void CTavPdxExchange::Raw(uint32_t code, int32_t secretFrom) {
  mLink->SetDataLength(mWritten);
  // The sent length is kept because the scrubs below need the request's extent after the reply has
  // replaced the data length.
  const int32_t sent = mWritten;
  TavOnFailure(
      0,
      [&] {
        mLink->Request(code);
        return 0;
      },
      [&](TavConditionCode) {
        if (secretFrom >= 0) TavQuietly([&] { mLink->Scrub(secretFrom, sent - secretFrom); });
      });
  // The reply is at least its status.
  mReplyLength = mLink->DataLength();
  // Past this check the two status bytes exist, which lets the callers read them without testing
  // again.
  if (mReplyLength < 2) {
    if (secretFrom >= 0) mLink->Scrub(secretFrom, sent - secretFrom);
    TavRaise(kTavPdxErrCommunication);
    return;
  }
  // The status must survive for the caller's check, so zeroing starts at byte 2 at the earliest:
  // secretFrom 0 with 10 bytes sent clears bytes 2 to 9. Reply fields within that range are
  // cleared too.
  if (secretFrom >= 0) {
    // The reply may be shorter than what the secret left behind it.
    mLink->Scrub(secretFrom > 2 ? secretFrom : 2, sent - (secretFrom > 2 ? secretFrom : 2));
  }
  mRead = 2;
}

void CTavPdxExchange::Send(uint32_t code) {
  Raw(code, -1);
  TavPdxCheckStatus(mLink->Data(), mReplyLength);
}

void CTavPdxExchange::SendSecret(uint32_t code, int32_t secretFrom) {
  // Raw has scrubbed the secret before the status check can raise, so a refused request leaves
  // none of it behind either.
  Raw(code, secretFrom);
  TavPdxCheckStatus(mLink->Data(), mReplyLength);
}

int16_t CTavPdxExchange::SendUnchecked(uint32_t code, int32_t secretFrom) {
  Raw(code, secretFrom);
  const uint8_t* d = mLink->Data();
  // The status is signed with its low byte first: FF FF reads as -1.
  return static_cast<int16_t>(d[0] | (d[1] << 8));
}

CTavPdxReader CTavPdxExchange::Rest() const {
  const uint32_t from = static_cast<uint32_t>(mRead);
  // The comparison keeps the unsigned subtraction from wrapping: with a reply of 6 bytes and mRead
  // at 8 the reader gets length 0.
  return CTavPdxReader(mLink->Data() + from, mReplyLength > from ? mReplyLength - from : 0);
}

uint8_t CTavPdxExchange::GetU8() {
  // Each getter builds a new reader over the unread part and moves mRead itself afterwards, so
  // fields must be fetched in the order the reply holds them.
  CTavPdxReader r = Rest();
  const uint8_t v = r.U8();
  mRead += 1;
  return v;
}

uint16_t CTavPdxExchange::GetU16() {
  CTavPdxReader r = Rest();
  const uint16_t v = r.U16();
  mRead += 2;
  return v;
}

uint32_t CTavPdxExchange::GetU32() {
  CTavPdxReader r = Rest();
  const uint32_t v = r.U32();
  mRead += 4;
  return v;
}
