// The pdx tests' own client of tavpdx16: starts the real program with a
// file or memory channel and makes exchanges with it, with payloads built
// from the request table by the tests themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/ipc.h"
#include "platform/wndmsg.h"

using Bytes = std::vector<uint8_t>;

// Builders of payload fields, little-endian.
struct Payload {
  Bytes b;
  Payload& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Payload& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
  Payload& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
  Payload& raw(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // 16-bit length + 1, text, NUL
  Payload& path(const std::string& s) { return u16(static_cast<uint16_t>(s.size() + 1)).raw(s).u8(0); }
  // 8-bit length + 1, text, NUL
  Payload& name(const std::string& s) { return u8(static_cast<uint8_t>(s.size() + 1)).raw(s).u8(0); }
};

// A table definition as request 2 sends it.
Bytes CreatePayload(const std::string& path, const std::vector<std::pair<std::string, std::string>>& columns);
// A 438-byte session block; `mode` goes to byte 12, `names` to NAMES.
Bytes SessionBlock(char mode, const std::string& names);

struct Reply {
  int16_t status = 0;
  Bytes data;  // after the status
  uint32_t u32(size_t at) const {
    return data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (static_cast<uint32_t>(data[at + 3]) << 24);
  }
  uint16_t u16(size_t at) const { return static_cast<uint16_t>(data[at] | (data[at + 1] << 8)); }
};

class PdxClient {
 public:
  PdxClient() = default;
  ~PdxClient();

  // Starts the program with a channel of the kind asked for; false when it
  // never announced its window. `descriptor` replaces the channel's own.
  bool Start(bool memory, const char* descriptor = nullptr);
  // Runs the program with `descriptor`: true when it ended by itself.
  bool EndsAtOnce(const char* descriptor);

  // A kind-5 exchange.
  Reply Request(uint32_t code, const Bytes& payload);
  // A request whose payload is taken as it is with `length` as data length.
  Reply RequestRaw(uint32_t code, const Bytes& payload, uint32_t length);
  // An exchange of another kind; answers header word 2.
  uint32_t Exchange(uint32_t kind, const Bytes& data = {});
  // Sends the window-destroy message and waits for the program's end.
  bool Destroy();

  const PlatProcess& Process() const { return mProcess; }
  const std::string& ChannelPath() const { return mChannelPath; }
  uint32_t WindowNumber() const { return mNumber; }
  // The channel's bytes as they are now (the file, or the shared memory).
  Bytes ChannelFile() const;

 private:
  void Write();
  void Read();
  void Word(int i, uint32_t v);
  uint32_t Word(int i) const;
  bool Post(uint32_t message);
  bool Spawn(const char* const* argv);
  // Checks the last program's standard error and removes its log.
  void DropLog();

  bool mMemory = false;
  std::string mChannelPath;
  std::string mShmName;
  std::string mLogPath;  // the program's standard error
  PlatFile mFile;
  PlatShm mShm;
  uint8_t* mBuffer = nullptr;
  std::vector<uint8_t> mOwn = std::vector<uint8_t>(65520);
  PlatProcess mProcess;
  PlatWindowId mWindow = 0;
  uint32_t mNumber = 0;
};

// A request and the status it must answer, for tables of cases.
struct RequestCase {
  const char* what;
  uint32_t code;
  Bytes payload;
  int16_t status;
};
// Sends each case in turn; a wrong status names its case.
void ExpectStatuses(PdxClient* client, const std::vector<RequestCase>& cases);

// A directory of its own under the system's temporary directory, removed
// at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return mPath; }
  std::string operator/(const std::string& name) const { return mPath + "/" + name; }

 private:
  std::string mPath;
};
