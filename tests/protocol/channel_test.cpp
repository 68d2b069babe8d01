// Tests of the connection channels over a real echo driver: records both
// ways, the 65536-byte limit, clones, the driver's death and malformed
// records, over shared memory and over the Win32s window channel.
#include "tests/protocol/chanfixture.h"

namespace {

using namespace chantest;

// The base SetUp leaves TAV_PLATFORM unset, and these tests expect a CTavShmChannel from Open in
// that state.
class ShmChannel : public ChannelTest {};
class WndChannel : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    // This has to come after the base SetUp, which unsets TAV_PLATFORM; in the other order the
    // tests would run without it. The base TearDown unsets it again, so no override is needed
    // there.
    setenv("TAV_PLATFORM", "Win32s", 1);
  }
};

// Each default stays when its tag is missing from the reply. hasEcho tells an echoed payload of
// zero bytes from no payload at all, which an empty vector alone could not.
struct Reply {
  uint32_t length = 0;
  std::vector<uint8_t> echoed;
  bool hasEcho = false;
  int32_t code = 0;  // tag 2
};

// Picks out the tags these tests look at and skips those that are absent. A raise from one of the
// getters is swallowed, so the result then holds what was read up to that point and the caller's
// comparisons fail instead of the test ending in a raise.
Reply Read(const std::vector<uint8_t>& record) {
  Reply r;
  CTavMessage m;
  m.AttachRecord(record.data(), static_cast<uint32_t>(record.size()));
  TavTry(
      [&] {
        if (m.Find(2)) m.GetLong(2, &r.code);
        if (m.Find(90)) m.GetULong(90, &r.length);
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        if (m.Find(92) && m.GetBytes(92, &data, &size)) {
          r.hasEcho = true;
          r.echoed.assign(data, data + size);
        }
        return 0;
      },
      [](TavConditionCode) { return 0; });
  return r;
}

// Neighbouring bytes differ by 7 modulo 256: 3, 10, 17, and after 255 at index 36 comes 6 at index
// 37. As 7 is odd, the sequence repeats only after 256 bytes, so a shifted or truncated copy does
// not compare equal.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

// The request record's length for a payload of n bytes in tag 5: header 8,
// tag 0 and tag 3 (8 each), tag 5 header 6.
constexpr uint32_t kEchoOverhead = 8 + 8 + 8 + 6;

struct PayloadCase {
  const char* name;
  size_t size;
};
const PayloadCase kPayloads[] = {
    {"Empty", 0}, {"OneByte", 1}, {"Small", 1000}, {"Large", 60000},
};

// Sends each payload over the same channel, so a reply left over from the request before would
// show as a wrong length or wrong bytes. An ASSERT here leaves only this helper; the calling test
// goes on.
void ExpectRecordsBothWays(CTavChannel& channel) {
  for (const auto& c : kPayloads) {
    std::vector<uint8_t> payload = Pattern(c.size);
    std::vector<uint8_t> reply;
    ASSERT_EQ(Raised([&] { reply = Exchange(channel, EchoRequest(&payload)); }), 0u) << c.name;
    EXPECT_TRUE(IsEcho(reply)) << c.name;
    Reply r = Read(reply);
    // The driver reports the length of the request it received: 30 for the empty payload, whose
    // tag 5 is still written, and 1030 for 1000 bytes.
    EXPECT_EQ(r.length, kEchoOverhead + c.size) << c.name;
    EXPECT_TRUE(r.hasEcho) << c.name;
    EXPECT_EQ(r.echoed, payload) << c.name;
  }
}

// Probes the limit from both sides. With 30 bytes of overhead the largest payload is 65536 - 30 =
// 65506 bytes; the byte added afterwards makes the record 65537.
void ExpectRecordLimit(CTavChannel& channel) {
  // Exactly 65536 bytes fit.
  std::vector<uint8_t> payload = Pattern(kTavConnBlockSize - kEchoOverhead);
  std::vector<uint8_t> reply;
  ASSERT_EQ(Raised([&] { reply = Exchange(channel, EchoRequest(&payload)); }), 0u);
  EXPECT_EQ(Read(reply).length, kTavConnBlockSize);
  // One more is refused before anything is sent, and the channel stays usable.
  payload.push_back(1);
  EXPECT_EQ(Raised([&] { Exchange(channel, EchoRequest(&payload)); }), kTavErrRequestTooLong);
  // The same refusal asked of the channel directly, which shows that it comes from
  // GetRequestBuffer and needs no message.
  EXPECT_EQ(Raised([&] { channel.GetRequestBuffer(kTavConnBlockSize + 1); }), kTavErrRequestTooLong);
  ASSERT_EQ(Raised([&] { reply = Exchange(channel, EchoRequest(nullptr)); }), 0u);
  // Without a payload there is no tag 5, so its 6-byte header goes too and 24 bytes remain.
  EXPECT_EQ(Read(reply).length, kEchoOverhead - 6);
  // A reply of 65536 bytes comes back whole.
  ASSERT_EQ(Raised([&] { reply = Exchange(channel, EchoRequest(nullptr, 103)); }), 0u);
  EXPECT_EQ(reply.size(), kTavConnBlockSize);
}

// ---------------------------------------------------------------------------
// Shared-memory channel
// ---------------------------------------------------------------------------

TEST_F(ShmChannel, RecordsTravelBothWays) {
  auto channel = Open("Echo");
  ASSERT_NE(channel, nullptr);
  // Checks the class that Open chose; without this the test could pass over another kind of
  // channel.
  ASSERT_NE(dynamic_cast<CTavShmChannel*>(channel.get()), nullptr);
  ExpectRecordsBothWays(*channel);
}

TEST_F(ShmChannel, RecordOf65536BytesFitsAndOneMoreRaisesBeforeSending) {
  auto channel = Open("Echo");
  ASSERT_NE(channel, nullptr);
  ExpectRecordLimit(*channel);
  // Zero means that the driver took every request that was signalled and that the two refused ones
  // never reached the semaphore.
  EXPECT_EQ(channel->Record()->mReqSem.Count(), 0);
}

// `write` puts the broken request; `code` is what the driver must answer in tag 2 of its reply.
struct MalformedCase {
  const char* name;
  std::function<void(CTavMessage&)> write;
  int32_t code;
};

TEST_F(ShmChannel, MalformedRequestsAreAnsweredAndTheConnectionStaysUsable) {
  auto channel = Open("Echo");
  ASSERT_NE(channel, nullptr);
  const MalformedCase cases[] = {
      {"NoVersion", [](CTavMessage& m) { m.PutLong(3, 100); }, static_cast<int32_t>(kTavErrInternal)},
      {"WrongVersion",
       [](CTavMessage& m) {
         m.PutLong(0, 0x10002);
         m.PutLong(3, 100);
       },
       static_cast<int32_t>(kTavErrIncompatible)},
      {"NoRequestCode", [](CTavMessage& m) { m.PutLong(0, kTavProtocolVersion); },
       static_cast<int32_t>(kTavErrInternal)},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> reply;
    // The exchange itself must not raise: over shared memory the driver reports a bad request as
    // data in an ordinary reply. The echo after each case then proves that the driver still serves
    // this connection.
    ASSERT_EQ(Raised([&] { reply = Exchange(*channel, c.write); }), 0u) << c.name;
    EXPECT_EQ(Read(reply).code, c.code) << c.name;
    EXPECT_TRUE(IsEcho(Exchange(*channel, EchoRequest(nullptr)))) << c.name;
  }
}

TEST_F(ShmChannel, CloneSharesTheConnectionAndOnlyTheLastChannelDisconnects) {
  auto channel = Open("Echo");
  ASSERT_NE(channel, nullptr);
  CTavSysChannel* sys = channel->Record();
  std::unique_ptr<CTavChannel> clone(static_cast<CTavChannel*>(channel->Clone()));
  ASSERT_NE(clone, nullptr);
  ASSERT_NE(dynamic_cast<CTavShmChannel*>(clone.get()), nullptr);
  EXPECT_EQ(clone->Record(), sys);
  // The clone adds a reference to the one connection record instead of making a second connection.
  EXPECT_EQ(sys->mRefs.load(), 2);
  int pid = DriverPid(*channel);
  PlatSemaphore sysSem;
  uint32_t error = 0;
  ASSERT_TRUE(sysSem.OpenExisting("tavtest_echodrv.sys.sem", &error));
  // One connection holds one count of the driver's system semaphore. The clone takes none of its
  // own, otherwise this would be the maximum less two.
  EXPECT_EQ(sysSem.Count(), kTavSysSemMaximum - 1);
  channel.reset();  // not the last: no disconnect
  EXPECT_EQ(sysSem.Count(), kTavSysSemMaximum - 1);
  EXPECT_TRUE(IsEcho(Exchange(*clone, EchoRequest(nullptr))));
  clone.reset();  // the last: disconnects and gives back the count
  // Polled, not read once, so that the count and the connection's shared memory object may take a
  // moment to come back after the reset.
  EXPECT_TRUE(WaitFor([&] { return sysSem.Count() == kTavSysSemMaximum; }, 2000));
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(ShmPath("tavtest_echodrv.dxs.1.shm")); }, 2000));
  // The driver process outlives its last connection.
  EXPECT_FALSE(ProcessGone(pid));
}

struct DeathCase {
  const char* name;
  int32_t code;  // request that keeps the driver busy or ends it
  bool kill;     // kill the driver from outside while the client waits
};

TEST_F(ShmChannel, DriverDeathDuringAWaitRaisesServerDiedWithNoRequestLeftPending) {
  const DeathCase cases[] = {
      {"KilledWhileServing", 101, true},
      {"EndsWhileServing", 102, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto channel = Open("Echo");
    ASSERT_NE(channel, nullptr);
    int pid = DriverPid(*channel);
    std::thread killer;
    if (c.kill) {
      // The delay gives the client time to send the request and enter its wait, so that the kill
      // falls into the wait. The pid is captured by value, so the thread depends on no local of
      // the loop.
      killer = std::thread([pid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, SIGKILL);
      });
    }
    auto start = std::chrono::steady_clock::now();
    TavConditionCode code = Raised([&] {
      Exchange(*channel, [&](CTavMessage& m) {
        m.PutLong(0, kTavProtocolVersion);
        m.PutLong(3, c.code);
        m.PutLong(4, 60000);
      });
    });
    // Taken before the join, so that the time measured is the client's own wait and not that of
    // the killer thread.
    auto waited = std::chrono::steady_clock::now() - start;
    // A std::thread destroyed while joinable ends the whole program, so the join stands ahead of
    // the checks.
    if (killer.joinable()) killer.join();
    EXPECT_EQ(code, kTavErrServerDied);
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(channel->Record()->mReqSem.Count(), 0);
    // Ending the connection to the dead driver succeeds with the condition posted.
    mArea.Clear();
    // The area was cleared just before, so the newest condition found below is one that Disconnect
    // itself posted and not a remainder of the failed exchange.
    EXPECT_EQ(channel->Disconnect(), 1);
    std::vector<TavConditionCode> posted = Posted();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted[0], kTavErrServerDied);
    channel.reset();
    // The next case starts a driver of the same name in the same namespace; what the dead one left
    // behind must be gone by then.
    RemoveObjects();
  }
}

TEST_F(ShmChannel, RequestAfterTheDriverDiedRaisesServerDied) {
  auto channel = Open("Echo");
  ASSERT_NE(channel, nullptr);
  int pid = DriverPid(*channel);
  kill(pid, SIGKILL);
  // Waits until the process has really ended, so that the request below meets a dead driver and
  // not one still dying.
  ASSERT_TRUE(WaitFor([&] { return ProcessGone(pid); }, 5000));
  EXPECT_EQ(Raised([&] { Exchange(*channel, EchoRequest(nullptr)); }), kTavErrServerDied);
  // A count of one would be a request left waiting for a driver that no longer exists.
  EXPECT_EQ(channel->Record()->mReqSem.Count(), 0);
}

// A channel that was never connected has nothing to end, so Disconnect reports success, while each
// operation that needs a connection raises an internal error.
TEST_F(ShmChannel, UnconnectedChannelDisconnectsQuietly) {
  CTavShmChannel channel;
  EXPECT_EQ(channel.Disconnect(), 1);
  EXPECT_EQ(Raised([&] { channel.GetRequestBuffer(10); }), kTavErrInternal);
  EXPECT_EQ(Raised([&] { channel.Connect(); }), kTavErrInternal);
  uint32_t size = 0;
  EXPECT_EQ(Raised([&] { channel.GetReplyBuffer(&size); }), kTavErrInternal);
  EXPECT_EQ(Raised([&] { channel.Signal(); }), kTavErrInternal);
}

TEST_F(ShmChannel, BadReplyRecordIsRefused) {
  auto channel = Open("Echo");
  ASSERT_NE(channel, nullptr);
  // A peer that writes a record whose length passes the block.
  uint8_t* block = channel->Record()->mConnShm.View();
  const uint8_t bad[8] = {0x04, 0x03, 0x02, 0x01, 0x01, 0x00, 0x01, 0x00};  // 65537 bytes
  memcpy(block, bad, sizeof bad);
  uint32_t size = 0;
  EXPECT_EQ(Raised([&] { channel->GetReplyBuffer(&size); }), kTavErrInternal);
  // Here the length of 8 is plausible and only the first four bytes are wrong, so the two records
  // fail for different reasons.
  const uint8_t noMarker[8] = {0, 0, 0, 0, 8, 0, 0, 0};
  memcpy(block, noMarker, sizeof noMarker);
  EXPECT_EQ(Raised([&] { channel->GetReplyBuffer(&size); }), kTavErrInternal);
}

// ---------------------------------------------------------------------------
// Window channel (Win32s)
// ---------------------------------------------------------------------------

TEST_F(WndChannel, RecordsTravelBothWaysAndTheLimitHolds) {
  auto channel = Open("Echo");
  ASSERT_NE(channel, nullptr);
  auto* wnd = dynamic_cast<CTavWndChannel*>(channel.get());
  ASSERT_NE(wnd, nullptr);
  EXPECT_NE(wnd->Packet().mWords[kTavWndServerChannel], 0u);
  ExpectRecordsBothWays(*channel);
  ExpectRecordLimit(*channel);
}

TEST_F(WndChannel, RequestWithoutCodeRaisesInternalError) {
  auto channel = Open("Echo");
  ASSERT_NE(channel, nullptr);
  // Unlike the shared memory channel, which gets an error reply for this request, the window
  // channel raises at the client. The connection must survive that too.
  EXPECT_EQ(Raised([&] { Exchange(*channel, [](CTavMessage& m) { m.PutLong(0, kTavProtocolVersion); }); }),
            kTavErrInternal);
  EXPECT_TRUE(IsEcho(Exchange(*channel, EchoRequest(nullptr))));
}

TEST_F(WndChannel, CloneAddressesTheSameServerAndOnlyTheLastDisconnects) {
  auto channel = Open("Echo");
  ASSERT_NE(channel, nullptr);
  std::unique_ptr<CTavChannel> clone(static_cast<CTavChannel*>(channel->Clone()));
  auto* wnd = dynamic_cast<CTavWndChannel*>(clone.get());
  ASSERT_NE(wnd, nullptr);
  EXPECT_EQ(wnd->Packet().mWords[kTavWndServer],
            static_cast<CTavWndChannel*>(channel.get())->Packet().mWords[kTavWndServer]);
  // Fetched through the clone, whose mapping stays valid when the first channel goes away in the
  // next line.
  uint8_t* header = clone->Record()->mSysShm.View();
  channel.reset();
  // The connection is still counted after the first of the two channels is gone, since the clone
  // goes on using it.
  EXPECT_EQ(TavIpcWord(header, kTavHdrConnections).load(), 1u);
  EXPECT_TRUE(IsEcho(Exchange(*clone, EchoRequest(nullptr))));
  clone.reset();
}

TEST_F(WndChannel, ForgedServerIdsAreRefusedByTheDriver) {
  auto channel = Open("Echo");
  ASSERT_NE(channel, nullptr);
  // A channel that claims another connection's ids: the driver validates them.
  CTavWndChannel forged(*static_cast<CTavWndChannel*>(channel.get()));
  auto* packet = const_cast<TavWndPacket*>(&forged.Packet());
  // Flips one bit of the server id. The same operation below flips it back, so `forged`, which is
  // destroyed before `channel`, goes away with the right id.
  packet->mWords[kTavWndServer] ^= 0x100;
  EXPECT_EQ(Raised([&] { Exchange(forged, EchoRequest(nullptr)); }), kTavErrInternal);
  packet->mWords[kTavWndServer] ^= 0x100;
  EXPECT_TRUE(IsEcho(Exchange(*channel, EchoRequest(nullptr))));
}

TEST_F(WndChannel, DriverKilledGivesServerDied) {
  auto channel = Open("Echo");
  ASSERT_NE(channel, nullptr);
  int pid = 0;
  for (int p : OurProcesses()) {
    // OurProcesses lists whatever carries this test's namespace, so the driver is picked out by
    // its command line.
    if (ReadFile("/proc/" + std::to_string(p) + "/cmdline").find("tavtest_echodrv") != std::string::npos) pid = p;
  }
  // A pid of 0 must not reach kill, which would then signal the test's own process group.
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  ASSERT_TRUE(WaitFor([&] { return ProcessGone(pid); }, 5000));
  EXPECT_EQ(Raised([&] { Exchange(*channel, EchoRequest(nullptr)); }), kTavErrServerDied);
}

}  // namespace
