// The link to tavpdx16 in this process: the file channel's descriptor and
// its checks of what the companion left, the start's wait for a companion
// that never announces itself, the reply statuses and their texts in
// tavpdx.xmx, and every reply checked before its fields are read.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "drivers/pdx/channel.h"
#include "drivers/pdx/diag.h"
#include "drivers/pdx/link.h"
#include "tav/foundation/msgfile.h"
#include "tests/pdx/fakelink.h"
#include "tests/pdx/pdxenv.h"

namespace {

using namespace pdxtest;

// The tests here put the channel, the link and its exchanges before three kinds of peer: a channel
// file the test writes itself, a scripted companion process that stays silent, and FakeCompanion's
// window on a thread of this process. Failures are caught by chantest::Raised, which gives the
// condition code or 0 when nothing was raised, and the posted text is then read from mArea. Each
// test builds its own channel or link, so a failed exchange in one leaves nothing behind in
// another.
class PdxLinkTest : public PdxDriverTest {
 protected:
  std::string LastText() const { return mArea.Count() ? Narrow(*mArea.Message(0)) : ""; }
};

TEST_F(PdxLinkTest, FileChannelIsAPrivateFileOfTheRuntimeDirectoryAndGoesWithTheChannel) {
  // Kept outside the block so that the file can be looked for after the channel's destructor has
  // run.
  std::string path;
  {
    CTavPdxFileChannel channel;
    ASSERT_EQ(chantest::Raised([&] { channel.Create(); }), 0u);
    path = channel.Path();
    char runtime[4096];
    uint32_t error = 0;
    ASSERT_TRUE(PlatIpcRuntimeDir(runtime, sizeof runtime, &error));
    EXPECT_EQ(path.rfind(std::string(runtime) + "/tav", 0), 0u) << path;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(channel.DataCapacity(), 65488);
    // These eight words are the 32-byte header in front of the data area, all zero until something
    // is written.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(channel.GetWord(i), 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(PdxLinkTest, DescriptorThatDoesNotFitIsLeftEmpty) {
  CTavPdxFileChannel channel;
  channel.Create();
  const std::string path = channel.Path();
  // "F " takes two bytes and the terminating null one; Descriptor still wants a fourth, for with
  // path size + 3 it gives the empty string.
  const int32_t fits = static_cast<int32_t>(path.size()) + 4;
  char out[4096];
  channel.Descriptor(out, fits);
  EXPECT_EQ(std::string(out), "F " + path);
  channel.Descriptor(out, fits - 1);
  EXPECT_EQ(std::string(out), "");
}

TEST_F(PdxLinkTest, ReadRefusesWhatCannotBeAReply) {
  CTavPdxFileChannel channel;
  channel.Create();
  // Writes the file as a companion would: a 32-byte header whose word 1, at bytes 4 to 7, is the
  // data length with the low byte first, then the data. The stated length and the bytes really
  // there are set apart so that they can disagree; 6000 is stored as 70 17 00 00 in hex.
  auto writeFile = [&](uint32_t length, size_t dataBytes) {
    std::vector<uint8_t> bytes(32 + dataBytes, 0);
    for (int k = 0; k < 4; ++k) bytes[4 + k] = static_cast<uint8_t>(length >> (8 * k));
    chantest::WriteFile(channel.Path(), std::string(bytes.begin(), bytes.end()), 0600);
  };
  struct Case {
    const char* name;
    uint32_t length;
    size_t dataBytes;
    // 0 means that the read raises nothing.
    TavConditionCode code;
  } cases[] = {
      {"a whole reply", 2, 2, 0},
      {"length beyond the file", 10, 2, 0xB01D},
      {"length beyond the file past the first read", 6000, 5000, 0xB01D},
      {"a reply longer than the first read", 6000, 6000, 0},
      {"length beyond the data area", 65489, 65489, 0xB01D},
      {"the largest reply", 65488, 65488, 0},
  };
  for (const Case& c : cases) {
    // For 65489 the file does hold every byte it states, so only the limit of the data area,
    // 65488, can refuse it.
    writeFile(c.length, c.dataBytes);
    EXPECT_EQ(chantest::Raised([&] { channel.Read(TavPdxReadMode::kReply); }), c.code) << c.name;
  }
  // While the start waits, a file without a whole header leaves the buffer.
  chantest::WriteFile(channel.Path(), "short", 0600);
  // A marker: five bytes are less than the header, so the waiting read must leave 77 in place,
  // while the same file read as a reply is an error.
  channel.SetWord(4, 77);
  EXPECT_EQ(chantest::Raised([&] { channel.Read(TavPdxReadMode::kWaiting); }), 0u);
  EXPECT_EQ(channel.GetWord(4), 77u);
  EXPECT_EQ(chantest::Raised([&] { channel.Read(TavPdxReadMode::kReply); }), 0xB01Du);
}

TEST_F(PdxLinkTest, SilentCompanionIsReadTwelveTimesWithElevenWaits) {
  // A channel that counts its reads; the waits are recorded, not slept.
  struct CountingChannel : CTavPdxFileChannel {
    void Read(TavPdxReadMode mode) override {
      // Counted before the base class reads, so a read that raises is counted too.
      ++reads;
      CTavPdxFileChannel::Read(mode);
    }
    int reads = 0;
  };
  setenv("TAVPDX16_SCRIPT", "silent", 1);
  auto* channel = new CountingChannel;
  TestLink link(channel);
  const std::string program = std::string(TAV_TEST_PROGRAM_DIR) + "/pdx-scripted/tavpdx16";
  EXPECT_EQ(chantest::Raised([&] { link.Start(program.c_str()); }), 0xB01Du);
  EXPECT_EQ(channel->reads, 12);
  // Twelve reads have eleven gaps, each a wait of one second, with none after the last read. The
  // parentheses matter: braces would make a vector of the two values 11 and 1.
  EXPECT_EQ(link.mWaits, std::vector<int32_t>(11, 1));
}

TEST_F(PdxLinkTest, StartRefusesMissingArgumentsAndPrograms) {
  TestLink noChannel(nullptr);
  EXPECT_EQ(chantest::Raised([&] { noChannel.Start("tavpdx16"); }), 0xA008u);
  TestLink link(new CTavPdxFileChannel);
  EXPECT_EQ(chantest::Raised([&] { link.Start(nullptr); }), 0xA00Bu);
  EXPECT_EQ(chantest::Raised([&] { link.Start("no-such-companion-program"); }), 0xB002u);
  // A start that fails on its arguments or its program gives up at once, without a wait.
  EXPECT_TRUE(link.mWaits.empty());
}

// --- Reply statuses ------------------------------------------------------------------

struct StatusCase {
  int16_t status;
  const char* text;
};

// The cases sit at the edges of the ranges: 200 and 250 still give the internal error text, 251
// already the undefined one, as do 300 and the negative -7, while -1 has a text of its own.
const StatusCase kStatuses[] = {
    {-1, "Invalid request to Pdx16"},
    {16, "Too many passwords specified"},  // entry 15, not entry 64 of the same code
    {230, "Paradox engine internal error 230"},
    {200, "Paradox engine internal error 200"},
    {250, "Paradox engine internal error 250"},
    {251, "Paradox engine undefined error 251"},
    {300, "Paradox engine undefined error 300"},
    {-7, "Paradox engine undefined error -7"},
    {1, "Drive not ready"},
    {137, "Timed out trying to get a lock"},
    {9, "Record is locked"},
};

TEST_F(PdxLinkTest, StatusesPostTheirTextsWithAndWithoutTheMessageFile) {
  // The built-in texts go first, with the file closed, and then those of the file; both rounds
  // must give the same words.
  for (bool file : {false, true}) {
    TavCloseDriverMsgFile();
    if (file) {
      ASSERT_EQ(TavOpenDriverMsgFile(kTavPdxMsgFileName), 1);
    }
    for (const StatusCase& c : kStatuses) {
      mArea.Clear();
      // The status travels as a signed 16-bit value, low byte first: 300 is 2C 01 and -7 is F9 FF
      // in hex.
      const uint8_t reply[2] = {static_cast<uint8_t>(c.status), static_cast<uint8_t>(static_cast<uint16_t>(c.status) >> 8)};
      EXPECT_EQ(chantest::Raised([&] { TavPdxCheckStatus(reply); }), 0xCF00u) << c.status;
      ASSERT_EQ(mArea.Count(), 1);
      EXPECT_EQ(mArea.Code(0), 0xCF00u);
      EXPECT_EQ(LastText(), c.text) << c.status << (file ? " from tavpdx.xmx" : " built in");
    }
  }
  TavCloseDriverMsgFile();
  const uint8_t ok[2] = {0, 0};
  mArea.Clear();
  EXPECT_EQ(chantest::Raised([&] { EXPECT_EQ(TavPdxCheckStatus(ok), 1); }), 0u);
  // A null reply passes as status 0 does.
  EXPECT_EQ(chantest::Raised([&] { EXPECT_EQ(TavPdxCheckStatus(nullptr), 1); }), 0u);
  EXPECT_EQ(mArea.Count(), 0);
}

TEST_F(PdxLinkTest, MessageFileHoldsTheEngineTextsByIndexPlusEighteen) {
  TavCloseDriverMsgFile();
  ASSERT_EQ(TavOpenDriverMsgFile(kTavPdxMsgFileName), 1);
  // Entry i is message 18 + i, so entry 15 is message 33. The order of the table is thus bound to
  // the message file: dropping or moving an entry would shift the texts of those after it.
  for (int32_t i = 0; i < kTavPdxEngineErrors; ++i) {
    CTavUcStr text;
    TavDriverMessage(kTavPdxDiagRequest, 18 + i, "default", &text);
    EXPECT_EQ(Narrow(text), TavPdxEngineErrorAt(i).mText) << "entry " << i;
  }
  // Entry 64 keeps its place, its code being entry 15's.
  EXPECT_EQ(TavPdxEngineErrorAt(64).mCode, TavPdxEngineErrorAt(15).mCode);
  // Pins the entry after the duplicate, which would move to 64 if the duplicate were removed.
  EXPECT_EQ(TavPdxEngineErrorAt(65).mCode, 101);
  TavCloseDriverMsgFile();
}

// --- Exchanges ---------------------------------------------------------------------

TEST_F(PdxLinkTest, ExchangeSetsKindCodeAndLengthAndReadsCheckedFields) {
  FakeCompanion fake;
  fake.SetAnswer([](uint8_t* buffer, const FakeCompanion::Seen&) {
    FakeCompanion::Reply(buffer, 0, Payload().u32(0x01020304).u8(1).u16(7).b);
  });
  CTavPdxExchange x(fake.Link());
  x.Begin();
  x.PutU16(0xABCD);
  x.PutU8(9);
  x.Send(kTavPdxReqOpenTable);
  EXPECT_EQ(x.GetU32(), 0x01020304u);
  EXPECT_EQ(x.GetU8(), 1);
  EXPECT_EQ(x.GetU16(), 7);
  // The seven bytes of fields are used up, so one more get must raise and not return what the
  // buffer holds past the reply.
  EXPECT_EQ(chantest::Raised([&] { x.GetU8(); }), 0xB01Du) << "beyond the reply";
  const auto requests = fake.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The plain number pins the code as sent, whatever the constant's name.
  EXPECT_EQ(requests[0].code, 4u);
  EXPECT_EQ(requests[0].payload, (Bytes{0xCD, 0xAB, 9}));
}

TEST_F(PdxLinkTest, RepliesThatCannotBeRepliesGiveCommunicationError) {
  FakeCompanion fake;
  struct Case {
    const char* name;
    FakeCompanion::Answer answer;
  } cases[] = {
      {"no status", [](uint8_t* b, const FakeCompanion::Seen&) { FakeCompanion::SetWord(b, 1, 1); }},
      {"empty", [](uint8_t* b, const FakeCompanion::Seen&) { FakeCompanion::SetWord(b, 1, 0); }},
      {"data length beyond the area", [](uint8_t* b, const FakeCompanion::Seen&) { FakeCompanion::SetWord(b, 1, 65489); }},
  };
  // A status takes two bytes, so lengths 1 and 0 are too short, and 65489 is one past the area.
  // All cases share one link, which must stay usable after a refused reply.
  for (const Case& c : cases) {
    fake.SetAnswer(c.answer);
    CTavPdxExchange x(fake.Link());
    x.Begin();
    EXPECT_EQ(chantest::Raised([&] { x.Send(kTavPdxReqEnd); }), 0xB01Du) << c.name;
  }
}

TEST_F(PdxLinkTest, VanishedWindowGivesCommunicationError) {
  FakeCompanion fake;
  // Vanish joins the window's thread before it returns, so the send below cannot still reach it;
  // the link keeps the old window id.
  fake.Vanish();
  CTavPdxExchange x(fake.Link());
  x.Begin();
  EXPECT_EQ(chantest::Raised([&] { x.Send(kTavPdxReqEnd); }), 0xB01Du);
  EXPECT_EQ(fake.Link()->Close(), 0u) << "Close raises nothing it need not";
}

TEST_F(PdxLinkTest, PayloadBeyondTheDataAreaIsRefusedBeforeItIsSent) {
  FakeCompanion fake;
  CTavPdxExchange x(fake.Link());
  x.Begin();
  std::vector<uint8_t> big(65488, 'x');
  EXPECT_EQ(chantest::Raised([&] { x.PutBytes(big.data(), 65488); }), 0u);
  // The area is exactly full, so this single byte is the first that does not fit. The put itself
  // raises, before any Send.
  EXPECT_EQ(chantest::Raised([&] { x.PutU8(1); }), 0xCF00u);
  EXPECT_EQ(LastText(), "Transmit buffer size exceeded");
  EXPECT_TRUE(fake.Requests().empty());
}

TEST_F(PdxLinkTest, SecretBytesAreZeroedAfterTheReplyAndAfterAFailure) {
  FakeCompanion fake;
  auto secretStays = [&] {
    const uint8_t* data = fake.Link()->Data();
    // Searches the whole data area, so a copy at another offset would be found too.
    return memmem(data, 65488, "hush-hush", 9) != nullptr;
  };
  for (int16_t status : {int16_t(0), int16_t(21)}) {
    // This reply writes only the two status bytes, over the length word, so it cannot wipe the
    // secret by itself.
    fake.SetAnswer([status](uint8_t* b, const FakeCompanion::Seen&) { FakeCompanion::Reply(b, status); });
    CTavPdxExchange x(fake.Link());
    x.Begin();
    // Ten is the nine characters and their null. The 2 given to SendSecret is the offset of the
    // secret, just past this length word.
    x.PutU16(10);
    x.PutBytes("hush-hush", 9);
    x.PutU8(0);
    chantest::Raised([&] { x.SendSecret(kTavPdxReqAddPassword, 2); });
    EXPECT_FALSE(secretStays()) << status;
  }
  // With the window gone no reply comes at all, and the bytes must be zeroed on that path as well.
  fake.Vanish();
  CTavPdxExchange x(fake.Link());
  x.Begin();
  x.PutU16(10);
  x.PutBytes("hush-hush", 9);
  x.PutU8(0);
  EXPECT_EQ(chantest::Raised([&] { x.SendSecret(kTavPdxReqAddPassword, 2); }), 0xB01Du);
  EXPECT_FALSE(secretStays()) << "a failed exchange";
}

}  // namespace
