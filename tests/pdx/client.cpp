// The pdx tests' own client of tavpdx16 (see client.h).
#include "tests/pdx/client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The channel starts with eight little-endian 32-bit words: word 1 is the data length, 2 the
// result of an exchange, 3 the request code, 4 the program's window number and 5 the exchange
// kind. Data follows at byte 32, up to 65488 bytes, which fills the 65520-byte buffer.
constexpr size_t kHeader = 32;
constexpr uint64_t kParam = 0x5A7E;
// Offset 65536 lies past the 65520 bytes of the channel, so the lock never covers data.
constexpr uint64_t kLockByte = 0x10000;
// Numbers channel files and logs alike; with the process id it keeps their names apart within one
// run.
int gChannelSerial = 0;

}  // namespace

Bytes CreatePayload(const std::string& path, const std::vector<std::pair<std::string, std::string>>& columns) {
  Payload p;
  p.path(path).u16(static_cast<uint16_t>(columns.size()));
  for (const auto& [name, type] : columns) p.name(name).name(type);
  return p.b;
}

Bytes SessionBlock(char mode, const std::string& names) {
  Bytes b(438, 0);
  b[0] = 8;     // BUFSIZE
  b[10] = 30;   // TIMEOUT
  b[12] = static_cast<uint8_t>(mode);
  b[13] = 'A';
  b[80] = 'L';
  b[81] = '4';
  // NAMES runs from byte 405 to the block's end, 33 bytes, so `names` may have at most 32
  // characters if its NUL is to stay.
  memcpy(b.data() + 405, names.data(), names.size());
  return b;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavpdx-XXXXXX").string();
  // mkdtemp fills in the pattern in place and returns null on failure; the path is then empty and
  // the destructor removes nothing.
  char* made = mkdtemp(pattern.data());
  mPath = made ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!mPath.empty()) std::filesystem::remove_all(mPath, ec);
}

PdxClient::~PdxClient() {
  // The program has to end first: DropLog reads its finished log, and the channel's names are
  // removed after that.
  if (mProcess.IsOpen() && !mProcess.HasEnded()) Destroy();
  DropLog();
  if (!mChannelPath.empty()) unlink(mChannelPath.c_str());
  if (!mShmName.empty()) PlatShmUnlink(mShmName.c_str());
}

void PdxClient::DropLog() {
  // What the program wrote to its standard error: a sanitizer's report fails
  // the test that ran it.
  if (mLogPath.empty()) return;
  uint32_t error = 0;
  // The log is complete only once the program has ended.
  if (mProcess.IsOpen()) mProcess.WaitEnd(10000, &error);
  std::ifstream in(mLogPath);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.find("Sanitizer") != std::string::npos || text.find("runtime error") != std::string::npos)
    ADD_FAILURE() << "tavpdx16 reported:\n" << text;
  unlink(mLogPath.c_str());
  mLogPath.clear();
}

uint32_t PdxClient::Word(int i) const {
  const uint8_t* p = mBuffer + 4 * i;
  // The top byte is widened before the shift because 0x80 or more shifted by 24 does not fit a
  // signed int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PdxClient::Word(int i, uint32_t v) {
  for (int k = 0; k < 4; ++k) mBuffer[4 * i + k] = static_cast<uint8_t>(v >> (8 * k));
}

void PdxClient::Write() {
  // With a memory channel mBuffer is the shared view itself, so there is nothing to copy.
  if (mMemory) return;
  uint32_t error = 0;
  while (!mFile.TryLock(kLockByte, 1, &error)) {
  }
  mFile.Seek(0, 0, nullptr, &error);
  // The length comes from word 1, which the caller must have set before this.
  mFile.Write(mBuffer, static_cast<uint32_t>(kHeader + Word(1)), &error);
  mFile.Unlock(kLockByte, 1, &error);
}

void PdxClient::Read() {
  if (mMemory) return;
  uint32_t error = 0, got = 0;
  while (!mFile.TryLock(kLockByte, 1, &error)) {
  }
  int64_t size = 0;
  mFile.Size(&size, &error);
  mFile.Seek(0, 0, nullptr, &error);
  // A file still shorter than a header leaves the buffer as it was. While Start waits on a new
  // client, word 4 therefore stays 0.
  if (size >= static_cast<int64_t>(kHeader)) {
    mFile.Read(mBuffer, kHeader, &got, &error);
    uint32_t n = Word(1);
    // With a length out of range just the header is taken; RequestRaw then sees the bad word 1 and
    // reports it.
    if (n > 0 && n <= 65488) mFile.Read(mBuffer + kHeader, n, &got, &error);
  }
  mFile.Unlock(kLockByte, 1, &error);
}

// Callers read the answer from the channel as soon as this returns, with no wait of their own.
bool PdxClient::Post(uint32_t message) {
  size_t replySize = 0;
  int64_t result = 0;
  uint32_t error = 0;
  return PlatSendMessage(mWindow, message, kParam, 0, nullptr, 0, nullptr, 0, &replySize, &result, &error);
}

bool PdxClient::Start(bool memory, const char* descriptor) {
  mMemory = memory;
  uint32_t error = 0;
  std::string desc;
  if (memory) {
    // The process and a serial of its own, as the driver numbers its
    // objects: another test's process never makes the same name, and an
    // object that is someone else's is passed over.
    static uint32_t shmSerial = 0;
    uint32_t n = 0;
    for (int attempt = 0; attempt < 64 && n == 0; ++attempt) {
      // Process 1000 with serial 3 gives 1000 * 64 + 3 + 1 = 64004. The added 1 keeps the number
      // off 0, which stands for "none found" in the loop.
      uint32_t candidate = (static_cast<uint32_t>(getpid()) * 64u + (shmSerial++ & 63u)) % 2000000000u + 1u;
      mShmName = "tavpdx16." + std::to_string(candidate);
      bool created = false;
      if (!mShm.Open(mShmName.c_str(), 65520, &created, &error)) continue;
      if (created) {
        n = candidate;
      } else {
        mShm.Close();
      }
    }
    if (n == 0) {
      mShmName.clear();
      return false;
    }
    mBuffer = mShm.View();
    desc = "M " + std::to_string(n);
  } else {
    if (!mChannelPath.empty()) unlink(mChannelPath.c_str());
    mChannelPath = (std::filesystem::temp_directory_path() /
                    ("tavch-" + std::to_string(getpid()) + "-" + std::to_string(gChannelSerial++)))
                       .string();
    if (!mFile.Open(mChannelPath.c_str(), kPlatOpenWrite | kPlatOpenCreateNew | kPlatOpenPrivate, &error))
      return false;
    mBuffer = mOwn.data();
    desc = "F " + mChannelPath;
  }
  // The client's own channel is still made; the program is merely told of another one.
  if (descriptor) desc = descriptor;
  const char* argv[] = {TAV_PDX16_PROGRAM, "tavpdx16", desc.c_str(), nullptr};
  if (!Spawn(argv)) return false;
  // The program announces itself in word 4; it is waited for as the driver
  // does, but in short steps and ending as soon as the program has ended.
  for (int i = 0; i < 1000; ++i) {
    Read();
    if (Word(4) != 0) break;
    if (mProcess.WaitEnd(10, &error) == 1) return false;
  }
  mNumber = Word(4);
  if (mNumber == 0) return false;
  char title[64];
  snprintf(title, sizeof title, "tavpdx16.%x", mNumber);
  mWindow = PlatFindWindow(title);
  if (mWindow == 0) return false;
  // The window alone is not enough: the handshakes of kinds 1 and 3 must both answer 0 before
  // requests are made.
  return Exchange(1) == 0 && Exchange(3) == 0;
}

bool PdxClient::Spawn(const char* const* argv) {
  // The previous program's log is checked before mLogPath and mProcess are taken over by the new
  // one.
  DropLog();
  mLogPath = (std::filesystem::temp_directory_path() /
              ("tavpdx16-" + std::to_string(getpid()) + "-" + std::to_string(gChannelSerial++) + ".log"))
                 .string();
  uint32_t error = 0;
  return PlatSpawnDetachedArgs(TAV_PDX16_PROGRAM, argv, mLogPath.c_str(), &mProcess, &error);
}

bool PdxClient::EndsAtOnce(const char* descriptor) {
  uint32_t error = 0;
  const char* argv[] = {TAV_PDX16_PROGRAM, "tavpdx16", descriptor, nullptr};
  if (!Spawn(argv)) return false;
  return mProcess.WaitEnd(10000, &error) == 1;
}

uint32_t PdxClient::Exchange(uint32_t kind, const Bytes& data) {
  Word(5, kind);
  Word(1, static_cast<uint32_t>(data.size()));
  if (!data.empty()) memcpy(mBuffer + kHeader, data.data(), data.size());
  // A marker in the result word: if the program leaves it untouched, the caller sees 0xDEAD and
  // not an old 0 that looks like success.
  Word(2, 0xDEADu);
  Write();
  if (!Post(0x0400)) return 0xFFFFFFFFu;
  Read();
  return Word(2);
}

Reply PdxClient::RequestRaw(uint32_t code, const Bytes& payload, uint32_t length) {
  Word(5, 5);
  Word(3, code);
  // Clears what the last exchange left, so a length word larger than the payload meets zeros in
  // the buffer.
  memset(mBuffer + kHeader, 0, 65488);
  if (!payload.empty()) memcpy(mBuffer + kHeader, payload.data(), payload.size() < 65488 ? payload.size() : 65488);
  Word(1, length);
  if (!mMemory) {
    // An overlong length word is written as it is, with the bytes there are.
    uint32_t error = 0;
    while (!mFile.TryLock(kLockByte, 1, &error)) {
    }
    mFile.Seek(0, 0, nullptr, &error);
    // Not done through Write, which would take the byte count from word 1; here that word may be
    // false on purpose.
    mFile.Write(mBuffer, static_cast<uint32_t>(kHeader + payload.size()), &error);
    mFile.Unlock(kLockByte, 1, &error);
  }
  Reply r;
  if (!Post(0x0400)) {
    // -999 and -998 are the client's own: the message was not delivered, or the reply's length is
    // outside 2 to 65488 and cannot hold a status.
    r.status = -999;
    return r;
  }
  Read();
  uint32_t n = Word(1);
  if (n < 2 || n > 65488) {
    r.status = -998;
    return r;
  }
  // The cast to a signed 16-bit value turns the bytes FF FF into -1.
  r.status = static_cast<int16_t>(mBuffer[kHeader] | (mBuffer[kHeader + 1] << 8));
  r.data.assign(mBuffer + kHeader + 2, mBuffer + kHeader + n);
  return r;
}

Reply PdxClient::Request(uint32_t code, const Bytes& payload) {
  return RequestRaw(code, payload, static_cast<uint32_t>(payload.size()));
}

// The answers of both steps are ignored; what counts is that the process has ended within ten
// seconds.
bool PdxClient::Destroy() {
  Exchange(2);
  Post(0x0002);
  uint32_t error = 0;
  return mProcess.WaitEnd(10000, &error) == 1;
}

Bytes PdxClient::ChannelFile() const {
  Bytes out;
  // The whole block is returned, not just the current data length, so leftovers behind a short
  // reply show up too.
  if (mMemory) return Bytes(mBuffer, mBuffer + 65520);
  FILE* f = fopen(mChannelPath.c_str(), "rb");
  if (!f) return out;
  uint8_t b[4096];
  size_t n;
  while ((n = fread(b, 1, sizeof b, f)) > 0) out.insert(out.end(), b, b + n);
  fclose(f);
  return out;
}

void ExpectStatuses(PdxClient* client, const std::vector<RequestCase>& cases) {
  // The cases share one client and run in order, so each meets the state the earlier ones left.
  for (const RequestCase& c : cases) EXPECT_EQ(client->Request(c.code, c.payload).status, c.status) << c.what;
}
