// tavpdx16 as the driver meets it: start on both channels, the handshakes,
// the end, the session, tables made, described, counted and dropped, the
// refusals with their engine statuses, malformed requests, and tables
// checked through pxlib both ways.
#include <gtest/gtest.h>
extern "C" {
#include <paradox.h>  // pxlib's header declares no C linkage itself
}
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "drivers/pdx/companion/pxtable.h"
#include "tests/pdx/client.h"
#include "tests/pdx/pxcheck.h"

namespace {

// A type is a letter, with a length after it for A. The positions matter elsewhere: NAME is field
// 2 and SINCE field 4, the numbers the secondary index test uses.
const std::vector<std::pair<std::string, std::string>> kCustomer = {
    {"ID", "S"}, {"NAME", "A20"}, {"AMOUNT", "N"}, {"SINCE", "D"}};

// The parameter picks the channel: each TEST_P body runs once over a file and once over shared
// memory, with a new program, an open session in mode S and an empty directory.
class Companion : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(client.Start(GetParam()));
    ASSERT_EQ(client.Request(0, SessionBlock('S', "")).status, 0);
  }
  std::string Table(const std::string& name) const { return dir.Path() + "/" + name; }
  // Answers the handle from the reply's first four bytes, or 0 when the open was refused. Since 0
  // is refused as a handle, tests can use it as "not open".
  uint32_t Open(const std::string& name, Reply* out = nullptr) {
    Reply r = client.Request(4, Payload().path(Table(name)).b);
    if (out) *out = r;
    return r.status == 0 ? r.u32(0) : 0;
  }
  // Declared before the client and so destroyed after it: the program has ended by the time its
  // tables' directory is removed.
  TempDir dir;
  PdxClient client;
};

INSTANTIATE_TEST_SUITE_P(Channels, Companion, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "File"; });

TEST_P(Companion, AnnouncesItsWindowAndAnswersTheHandshakes) {
  EXPECT_NE(client.WindowNumber(), 0u);
  char title[64];
  // The title carries the number in hexadecimal: 4660 becomes "tavpdx16.1234".
  snprintf(title, sizeof title, "tavpdx16.%x", client.WindowNumber());
  EXPECT_NE(PlatFindWindow(title), 0u);
  EXPECT_EQ(client.Exchange(1), 0u);
  // Kind 6 carries bare text with its NUL, without the length prefix that paths in requests have.
  EXPECT_EQ(client.Exchange(6, Payload().raw("memlog.txt").u8(0).b), 0u);
  EXPECT_EQ(client.Exchange(4), 0u);
}

TEST_P(Companion, EndsOnTheWindowDestroyMessage) {
  // Once this has succeeded, the client's destructor finds the process ended and does not ask for
  // the end again.
  ASSERT_TRUE(client.Destroy());
  char title[64];
  snprintf(title, sizeof title, "tavpdx16.%x", client.WindowNumber());
  EXPECT_EQ(PlatFindWindow(title), 0u);
}

TEST_P(Companion, CreatedTableReadsBackThroughPxlib) {
  ASSERT_EQ(client.Request(2, CreatePayload(Table("CUSTOMER"), kCustomer)).status, 0);
  // The table was made as CUSTOMER and is looked for as customer.db: the companion writes file
  // names in lower case.
  PxContents c = PxRead(Table("customer.db"));
  ASSERT_TRUE(c.ok);
  ASSERT_EQ(c.fields.size(), 4u);
  EXPECT_EQ(c.fields[0].name, "ID");
  EXPECT_EQ(c.fields[0].type, pxfShort);
  EXPECT_EQ(c.fields[1].name, "NAME");
  EXPECT_EQ(c.fields[1].type, pxfAlpha);
  EXPECT_EQ(c.fields[1].length, 20);
  EXPECT_EQ(c.fields[2].type, pxfNumber);
  EXPECT_EQ(c.fields[3].type, pxfDate);
  EXPECT_TRUE(c.rows.empty());
}

TEST_P(Companion, OpenDescribesCountsAndCloses) {
  ASSERT_EQ(client.Request(2, CreatePayload(Table("CUSTOMER"), kCustomer)).status, 0);
  Reply open;
  uint32_t h = Open("CUSTOMER", &open);
  ASSERT_NE(h, 0u);
  // The seven bytes are a 32-bit handle, one byte for record locking and a 16-bit column count.
  ASSERT_EQ(open.data.size(), 7u);
  EXPECT_EQ(open.data[4], 1) << "shared mode locks records before an update";
  EXPECT_EQ(open.u16(5), 4);

  Reply cols = client.Request(14, Payload().u32(h).b);
  ASSERT_EQ(cols.status, 0);
  // The column block: count, then {ignored, length, name NUL, ignored, type NUL}.
  Bytes expect = Payload().u16(4).b;
  int i = 1;
  for (const auto& [name, type] : kCustomer) {
    Payload p;
    // For ID this gives 01, 03 'I' 'D' 00, 00, 'S' 00. The 03 counts the two letters and the NUL.
    // The two bytes called ignored are compared as well, the first being the column's position
    // from 1.
    p.u8(static_cast<uint8_t>(i++)).name(name).u8(0).raw(type).u8(0);
    expect.insert(expect.end(), p.b.begin(), p.b.end());
  }
  EXPECT_EQ(cols.data, expect);

  Reply count = client.Request(18, Payload().u32(h).b);
  ASSERT_EQ(count.status, 0);
  EXPECT_EQ(count.u32(0), 0u);
  Reply indexes = client.Request(15, Payload().u32(h).b);
  ASSERT_EQ(indexes.status, 0);
  EXPECT_EQ(indexes.u16(0), 0);

  EXPECT_EQ(client.Request(5, Payload().u32(h).b).status, 0);
  // A handle that was issued and closed answers 76; one never issued answers -1, as the malformed
  // request test expects.
  EXPECT_EQ(client.Request(14, Payload().u32(h).b).status, 76) << "a closed handle";
}

TEST_P(Companion, TablesWrittenByPxlibOpenHere) {
  // The last argument, 1, keys the table on its first field, which is why one index of PNO is
  // expected below.
  ASSERT_TRUE(PxWrite(Table("parts.db"),
                      {{"PNO", pxfShort, 2}, {"DESCR", pxfAlpha, 12}, {"PRICE", pxfNumber, 8}, {"MADE", pxfDate, 4}},
                      {{"1", "bolt", "0.25", "1999-03-04"}, {"2", "nut", "0.1", ""}, {"3", "", "", "2026-12-16"}},
                      1));
  Reply open;
  uint32_t h = Open("PARTS", &open);
  ASSERT_NE(h, 0u) << open.status;
  Reply count = client.Request(18, Payload().u32(h).b);
  EXPECT_EQ(count.u32(0), 3u);
  Reply indexes = client.Request(15, Payload().u32(h).b);
  ASSERT_EQ(indexes.status, 0);
  ASSERT_EQ(indexes.u16(0), 1);
  // name length, name, "P", column block of the key's one field
  Bytes expect = Payload().u16(1).u8(5).raw("parts").raw("P").u16(1).u8(1).name("PNO").u8(0).raw("S").u8(0).b;
  EXPECT_EQ(indexes.data, expect);
  Reply cols = client.Request(14, Payload().u32(h).b);
  ASSERT_EQ(cols.status, 0);
  EXPECT_EQ(cols.u16(0), 4);
}

TEST_P(Companion, SingleUserModeOpensWithoutRecordLocks) {
  for (char mode : {'E', 'I'}) {
    // Ends the session that SetUp or the round before opened. This also closes the table T left
    // open, or creating it again in the second round would answer 83.
    ASSERT_EQ(client.Request(1, {}).status, 0);
    ASSERT_EQ(client.Request(0, SessionBlock(mode, "iso8859-1")).status, 0);
    ASSERT_EQ(client.Request(2, CreatePayload(Table("T"), {{"A", "A1"}})).status, 0);
    Reply open;
    ASSERT_NE(Open("T", &open), 0u);
    EXPECT_EQ(open.data[4], 0) << mode;
  }
}

TEST_P(Companion, DropRemovesTheTableAndItsFiles) {
  ASSERT_EQ(client.Request(2, CreatePayload(Table("ORDERS"), {{"N", "N"}})).status, 0);
  for (const char* ext : {".px", ".mb", ".tav"}) std::ofstream(Table("orders") + ext) << "x";
  ASSERT_EQ(client.Request(3, Payload().path(Table("ORDERS")).b).status, 0);
  for (const char* ext : {".db", ".px", ".mb", ".tav"})
    EXPECT_FALSE(std::filesystem::exists(Table("orders") + ext)) << ext;
  // With the table gone, both a second drop and an open answer 120.
  EXPECT_EQ(client.Request(3, Payload().path(Table("ORDERS")).b).status, 120);
  EXPECT_EQ(client.Request(4, Payload().path(Table("ORDERS")).b).status, 120);
}

TEST_P(Companion, RefusalsAnswerTheirEngineStatus) {
  ASSERT_EQ(client.Request(2, CreatePayload(Table("BUSY"), {{"N", "N"}})).status, 0);
  // Left open on purpose: the first two cases below depend on this handle.
  ASSERT_NE(Open("BUSY"), 0u);
  // The statuses fall into groups: 83 for a table open in this same session, 114 for a path, 108
  // for a table name and 74 for a column. Paths must be absolute and without dot-dot parts, table
  // names of nine characters are too long, and so are column names of 26.
  ExpectStatuses(&client, {
      {"drop of an open table", 3, Payload().path(Table("BUSY")).b, 83},
      {"create over an open table", 2, CreatePayload(Table("BUSY"), {{"N", "N"}}), 83},
      {"relative path", 4, Payload().path("BUSY").b, 114},
      {"dot-dot component", 4, Payload().path(dir.Path() + "/../x/BUSY").b, 114},
      {"missing directory", 2, CreatePayload(dir.Path() + "/nodir/T", {{"N", "N"}}), 114},
      {"name of nine characters", 2, CreatePayload(Table("CUSTOMERS"), {{"N", "N"}}), 108},
      {"name with a dot", 4, Payload().path(Table("A.B")).b, 108},
      {"column name of 26 characters", 2, CreatePayload(Table("T"), {{std::string(26, 'C'), "N"}}), 74},
      {"same column twice", 2, CreatePayload(Table("T"), {{"C", "N"}, {"C", "S"}}), 74},
  });
  // A refused create must not leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(Table("customers.db")));
}

TEST_P(Companion, DamagedTableAnswersCorrupt) {
  ASSERT_EQ(client.Request(2, CreatePayload(Table("BAD"), {{"N", "N"}, {"A", "A10"}})).status, 0);
  {
    // Opening for both reading and writing keeps the contents; an output stream alone would
    // truncate the table.
    std::fstream f(Table("bad.db"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);
    // The first byte is the low half of the record size. N takes 8 bytes and A10 takes 10, so a
    // sound header holds 18, 0x12; 0x13 claims one byte too many.
    f.put(static_cast<char>(0x13));  // record size no longer the fields' sum
  }
  EXPECT_EQ(client.Request(4, Payload().path(Table("BAD")).b).status, 6);
  // Nine bytes, less than a table header, must give the same status as a header that contradicts
  // itself.
  std::ofstream(Table("short.db"), std::ios::binary) << "too short";
  EXPECT_EQ(client.Request(4, Payload().path(Table("SHORT")).b).status, 6);
}

TEST_P(Companion, RequestsBeforeASessionAreRefused) {
  // Request 1 ends the session of SetUp, which leaves the program running but without one.
  ASSERT_EQ(client.Request(1, {}).status, 0);
  EXPECT_EQ(client.Request(2, CreatePayload(Table("T"), {{"N", "N"}})).status, 78);
  EXPECT_FALSE(std::filesystem::exists(Table("t.db")));
}

// Each request's well-formed payload, cut short at every length and grown
// by one byte, answers -1 and changes nothing.
TEST_P(Companion, MalformedRequestsAnswerInvalidAndChangeNothing) {
  ASSERT_EQ(client.Request(2, CreatePayload(Table("KEEP"), {{"N", "N"}})).status, 0);
  uint32_t h = Open("KEEP");
  ASSERT_NE(h, 0u);
  struct Form {
    uint32_t code;
    Bytes payload;
  } forms[] = {
      {0, SessionBlock('S', "")},
      {1, {}},
      {2, CreatePayload(Table("NEWT"), {{"A", "A5"}, {"B", "N"}})},
      {3, Payload().path(Table("NEWT")).b},
      {4, Payload().path(Table("KEEP")).b},
      {5, Payload().u32(h).b},
      {14, Payload().u32(h).b},
      {15, Payload().u32(h).b},
      {16, Payload().path("pw").b},
      {17, Payload().path("pw").b},
      {18, Payload().u32(h).b},
  };
  // None of these requests is ever sent in its valid form, so h stays open and NEWT is never made.
  // Request 1 has no payload to cut and is tried just one byte longer.
  for (const Form& f : forms) {
    for (size_t n = 0; n < f.payload.size(); ++n) {
      Bytes cut(f.payload.begin(), f.payload.begin() + static_cast<ptrdiff_t>(n));
      EXPECT_EQ(client.Request(f.code, cut).status, -1) << "request " << f.code << " cut to " << n;
    }
    Bytes longer = f.payload;
    longer.push_back('x');
    EXPECT_EQ(client.Request(f.code, longer).status, -1) << "request " << f.code << " one byte longer";
  }
  EXPECT_FALSE(std::filesystem::exists(Table("newt.db")));
  EXPECT_EQ(client.Request(18, Payload().u32(h).b).status, 0) << "the table is still open";

  // Lengths beyond the data, a missing NUL, unknown codes, handles never issued.
  EXPECT_EQ(client.RequestRaw(4, Payload().path(Table("KEEP")).b, 65489).status, -1);
  Bytes noNul = Payload().path(Table("KEEP")).b;
  noNul.back() = 'X';
  EXPECT_EQ(client.Request(4, noNul).status, -1);
  Bytes innerNul = Payload().path(Table("KEEP")).b;
  // Bytes 0 and 1 are the length, so byte 4 is the third character. The text then ends earlier
  // than its length says.
  innerNul[4] = 0;
  EXPECT_EQ(client.Request(4, innerNul).status, -1);
  for (uint32_t code : {27u, 28u, 29u, 31u, 1000u}) EXPECT_EQ(client.Request(code, {}).status, -1) << code;
  EXPECT_EQ(client.Request(18, Payload().u32(h + 100).b).status, -1);
  // Zero is tried apart from the unissued h + 100, as it is what Open answers on failure.
  EXPECT_EQ(client.Request(18, Payload().u32(0).b).status, -1);
  Bytes block = SessionBlock('S', "");
  // Fills bytes 405 to 437, the whole field up to the block's last byte.
  memset(block.data() + 405, 'x', 33);  // NAMES without its NUL
  EXPECT_EQ(client.Request(0, block).status, -1);
}

TEST_P(Companion, PasswordsNeverStayInTheChannel) {
  const std::string secret = "Sesame-Open-15c";
  ASSERT_EQ(client.Request(16, Payload().path(secret).b).status, 0);
  // A reply with just a status covers bytes 32 and 33, where the path's length was. The password's
  // text begins at 34 and would still be there if the program did not wipe it.
  Bytes channel = client.ChannelFile();
  // Without at least a header the searches below would pass on an empty channel.
  ASSERT_GE(channel.size(), 32u);
  std::string text(channel.begin(), channel.end());
  EXPECT_EQ(text.find(secret), std::string::npos);
  // Looks for the beginning alone too, so a partly overwritten password is also found.
  EXPECT_EQ(text.find("Sesame"), std::string::npos);
  EXPECT_EQ(client.Request(17, Payload().path(secret).b).status, 0);
}

// Each descriptor is wrong in one way: unknown letter, file mode 0644, symbolic link, no such
// file, a number with a letter in it, shared memory nobody made, no path, nothing at all. The
// program must end by itself each time.
TEST(CompanionStart, RefusesBadDescriptorsWithoutAWindow) {
  TempDir dir;
  std::string open = dir / "open";
  std::ofstream(open) << "";
  chmod(open.c_str(), 0644);
  std::string target = dir / "private";
  std::ofstream(target) << "";
  chmod(target.c_str(), 0600);
  std::string link = dir / "link";
  // The link's target has the required mode 0600, so the link itself must be the reason for the
  // refusal.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::vector<std::string> descriptors = {"X " + target, "F " + open, "F " + link, "F " + (dir / "missing"),
                                          "M 12x", "M 424242", "F", ""};
  // A file of another user, where this test may give one away.
  std::string foreign = dir / "foreign";
  std::ofstream(foreign) << "";
  chmod(foreign.c_str(), 0600);
  // Giving a file away takes root; without it this case is left out and the others still run.
  if (geteuid() == 0 && chown(foreign.c_str(), 65534, 65534) == 0) descriptors.push_back("F " + foreign);
  for (const std::string& d : descriptors) {
    PdxClient client;
    EXPECT_TRUE(client.EndsAtOnce(d.c_str())) << d;
  }
  // The private file was never written: no window number was announced.
  EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

TEST(CompanionStart, EndsWhenItsStarterEnds) {
  // A child starts the companion and ends; the companion follows it.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Its destructor would tell the companion to end, and the test would no longer show that the
    // companion notices by itself.
    PdxClient* client = new PdxClient;  // left to the child's end
    // The window number is also the companion's process id, which the parent uses below to open
    // the process. 0 reports a failed start.
    uint32_t pid = client->Start(false) ? client->WindowNumber() : 0;
    (void)!write(fds[1], &pid, sizeof pid);
    // Ends without running destructors or the test framework's own exit work, which belong to the
    // parent.
    _exit(0);
  }
  // With the parent's copy of the write end still open, the read below would wait forever if the
  // child died without writing.
  close(fds[1]);
  uint32_t pid = 0;
  ASSERT_EQ(read(fds[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_NE(pid, 0u);
  PlatProcess companion;
  uint32_t error = 0;
  // The companion may already be gone, and then there is nothing to open; that counts as having
  // followed its starter.
  if (companion.Open(static_cast<int32_t>(pid), &error)) {
    EXPECT_EQ(companion.WaitEnd(10000, &error), 1);
  }
  // The child's client was never destroyed: its channel file and the
  // companion's log are the child's to name and ours to remove.
  const std::string tag = "-" + std::to_string(child) + "-";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("tavch" + tag, 0) == 0 || name.rfind("tavpdx16" + tag, 0) == 0)
      std::filesystem::remove(entry.path(), ec);
  }
}

TEST(CompanionStart, TraceHasOneLinePerExchangeWithPasswordsMasked) {
  TempDir dir;
  std::string trace = dir / "trace.txt";
  // The program inherits the variable when it is started, so it has to be set before Start.
  setenv("TAVPDX16_TRACE", trace.c_str(), 1);
  {
    PdxClient client;
    bool started = client.Start(false);
    // Unset before the assertion: a failed start would otherwise leave tracing on for the tests
    // that follow.
    unsetenv("TAVPDX16_TRACE");
    ASSERT_TRUE(started);
    ASSERT_EQ(client.Request(0, SessionBlock('S', "")).status, 0);
    ASSERT_EQ(client.Request(16, Payload().path("hidden").b).status, 0);
    // Waits for the program's end, so the trace is complete when it is read.
    ASSERT_TRUE(client.Destroy());
  }
  struct stat st;
  ASSERT_EQ(stat(trace.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(trace);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The window-destroy message adds no line, as it is not an exchange.
  ASSERT_EQ(lines.size(), 5u);  // kinds 1 and 3, requests 0 and 16, kind 2
  EXPECT_EQ(lines[0].rfind("kind=1 ", 0), 0u);
  // "hidden" and its NUL make 7 bytes, so the length shows as 0700, low byte first. The text
  // itself is replaced by the star.
  EXPECT_EQ(lines[3], "kind=5 code=16 payload=0700* reply=0000");
  std::string all;
  for (const auto& l : lines) all += l;
  // These are the letters "hid": the check covers the other lines too and finds a password masked
  // just in part.
  EXPECT_EQ(all.find("686964"), std::string::npos) << "the password's bytes in hex";
}

}  // namespace

namespace {

// The channel file's open: made 0600, and refused through a symbolic link
// or with any other mode.
TEST(ChannelFile, PrivateOpenCreatesOwnerOnlyAndRefusesLinksAndOtherModes) {
  TempDir dir;
  // This mask alone would let a file be made 0644, so the 0600 seen below has to come from the
  // private open.
  umask(022);
  PlatFile made;
  uint32_t error = 0;
  std::string path = dir / "channel";
  ASSERT_TRUE(made.Open(path.c_str(), kPlatOpenWrite | kPlatOpenCreateNew | kPlatOpenPrivate, &error));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  std::string link = dir / "link";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  PlatFile viaLink;
  // The file behind the link still has mode 0600, so nothing but the link can cause this refusal.
  EXPECT_FALSE(viaLink.Open(link.c_str(), kPlatOpenWrite | kPlatOpenPrivate, &error));
  chmod(path.c_str(), 0640);
  PlatFile wideMode;
  EXPECT_FALSE(wideMode.Open(path.c_str(), kPlatOpenWrite | kPlatOpenPrivate, &error));
  EXPECT_EQ(error, kPlatErrAccessDenied);
  chmod(path.c_str(), 0600);
  PlatFile fine;
  // The same file opens again once its mode is back, which shows that the refusal above was due to
  // the mode and not to the handle still held by `made`.
  EXPECT_TRUE(fine.Open(path.c_str(), kPlatOpenWrite | kPlatOpenPrivate, &error));
}

}  // namespace

namespace {

// Payload of request 6 for a primary index: path, the letter P, the number of columns, then their
// names in key order.
Bytes PrimaryIndex(const std::string& path, const std::vector<std::string>& columns) {
  Payload p;
  p.path(path).raw("P").u16(static_cast<uint16_t>(columns.size()));
  for (const auto& c : columns) p.name(c);
  return p.b;
}

// Has the letter S and, where the primary form has a column count, the index's number; a single
// column follows.
Bytes SecondaryIndex(const std::string& path, uint16_t number, const std::string& column) {
  return Payload().path(path).raw("S").u16(number).name(column).b;
}

TEST_P(Companion, PrimaryIndexKeepsRecordsInKeyOrderAndReadsBackThroughPxlib) {
  // The rows are out of order and include a negative key: -5 must come before 10, so an unsigned
  // comparison or one by text would not always do.
  ASSERT_TRUE(PxWrite(Table("emp.db"), {{"NO", pxfShort, 2}, {"NAME", pxfAlpha, 10}, {"PAY", pxfNumber, 8}},
                      {{"30", "carol", "3"}, {"-5", "eve", "-1.5"}, {"10", "alice", "1"}, {"20", "bob", "2"}}));
  ASSERT_EQ(client.Request(6, PrimaryIndex(Table("EMP"), {"NO"})).status, 0);
  PxContents c = PxRead(Table("emp.db"));
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.keyFields, 1);
  std::vector<std::vector<std::string>> expect = {
      {"-5", "eve", "-1.5"}, {"10", "alice", "1"}, {"20", "bob", "2"}, {"30", "carol", "3"}};
  EXPECT_EQ(c.rows, expect);
  EXPECT_TRUE(std::filesystem::exists(Table("emp.px")));
  uint32_t h = Open("EMP");
  Reply indexes = client.Request(15, Payload().u32(h).b);
  ASSERT_EQ(indexes.status, 0);
  EXPECT_EQ(indexes.u16(0), 1);
  EXPECT_EQ(client.Request(5, Payload().u32(h).b).status, 0);

  // 0xFFFF in place of an index number means the primary index.
  ASSERT_EQ(client.Request(7, Payload().path(Table("EMP")).u16(0xFFFF).b).status, 0);
  EXPECT_FALSE(std::filesystem::exists(Table("emp.px")));
  c = PxRead(Table("emp.db"));
  EXPECT_EQ(c.keyFields, 0);
  EXPECT_EQ(c.rows.size(), 4u);
  // Dropping a primary index that is not there answers 95; for a secondary one the status is 121.
  EXPECT_EQ(client.Request(7, Payload().path(Table("EMP")).u16(0xFFFF).b).status, 95);
}

TEST_P(Companion, DuplicateKeyAnswersKeyViolationAndKeepsTheTable) {
  // The key "a" is in the first and third rows, so the clash shows only when rows that are not
  // neighbours are compared.
  ASSERT_TRUE(PxWrite(Table("dup.db"), {{"K", pxfAlpha, 4}, {"V", pxfShort, 2}}, {{"a", "1"}, {"b", "2"}, {"a", "3"}}));
  EXPECT_EQ(client.Request(6, PrimaryIndex(Table("DUP"), {"K"})).status, 97);
  PxContents c = PxRead(Table("dup.db"));
  // The original order, not a sorted one: the refused request must not have rewritten the table.
  std::vector<std::vector<std::string>> expect = {{"a", "1"}, {"b", "2"}, {"a", "3"}};
  EXPECT_EQ(c.rows, expect);
  EXPECT_EQ(c.keyFields, 0);
  EXPECT_FALSE(std::filesystem::exists(Table("dup.px")));
  // The values of V are all different, so this refusal is about the field's position and not about
  // duplicates.
  EXPECT_EQ(client.Request(6, PrimaryIndex(Table("DUP"), {"V"})).status, 74) << "not the leading field";
  EXPECT_EQ(client.Request(6, PrimaryIndex(Table("NONE"), {"K"})).status, 120);
}

// pxlib writes primary indexes of at most two levels: the companion asks
// before it writes whether two levels cover the table.
TEST(PrimaryIndexLimit, TwoLevelsCoverTheSquareOfEntriesPerBlock) {
  // One top block can point to as many lower blocks as it has entries, and each of those covers as
  // many data blocks. At 255 entries a block the limit is 255 * 255 = 65025; at 20 it is 400. Both
  // limits are tested at the last count that fits and the first that does not.
  struct Case {
    uint64_t dataBlocks, blockSize, keySize;
    bool fits;
  } cases[] = {
      {1, 2048, 2, true},            // 255 entries a block
      {255 * 255, 2048, 2, true},    // the most two levels hold
      {255 * 255 + 1, 2048, 2, false},
      {400, 16384, 800, true},       // 20 entries a block
      {401, 16384, 800, false},
      {1, 1024, 1019, false},        // not one entry fits a block
      {0, 2048, 2, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PdxIndexFits(c.dataBlocks, c.blockSize, c.keySize), c.fits)
        << c.dataBlocks << " blocks, " << c.blockSize << "-byte index blocks, " << c.keySize << "-byte keys";
}

TEST_P(Companion, SecondaryIndexesAreListedAndDropped) {
  ASSERT_EQ(client.Request(2, CreatePayload(Table("CUST"), kCustomer)).status, 0);
  // The index number here is the column's position in the table, and it becomes part of the
  // index's name.
  ASSERT_EQ(client.Request(6, SecondaryIndex(Table("CUST"), 2, "NAME")).status, 0);
  ASSERT_EQ(client.Request(6, SecondaryIndex(Table("CUST"), 4, "SINCE")).status, 0);
  EXPECT_EQ(client.Request(6, SecondaryIndex(Table("CUST"), 5, "NOPE")).status, 74);
  uint32_t h = Open("CUST");
  Reply indexes = client.Request(15, Payload().u32(h).b);
  ASSERT_EQ(indexes.status, 0);
  // After the count of 2, each entry has the name, made of table and number as in "cust_2" with
  // length 6, the letter S, and a column block holding its one column.
  Bytes expect = Payload().u16(2).u8(6).raw("cust_2").raw("S").u16(1).u8(1).name("NAME").u8(0).raw("A20").u8(0)
                     .u8(6).raw("cust_4").raw("S").u16(1).u8(1).name("SINCE").u8(0).raw("D").u8(0).b;
  EXPECT_EQ(indexes.data, expect);
  EXPECT_EQ(client.Request(5, Payload().u32(h).b).status, 0);
  // The description file is the companion's own, not an index file of the format.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    std::string ext = entry.path().extension().string();
    EXPECT_TRUE(ext == ".db" || ext == ".tav") << ext;
  }
  EXPECT_EQ(client.Request(7, Payload().path(Table("CUST")).u16(2).b).status, 0);
  EXPECT_EQ(client.Request(7, Payload().path(Table("CUST")).u16(2).b).status, 121);
  EXPECT_EQ(client.Request(7, Payload().path(Table("CUST")).u16(4).b).status, 0);
  // The description file goes with the last index listed in it.
  EXPECT_FALSE(std::filesystem::exists(Table("cust.tav")));
}

TEST_P(Companion, EncryptedTableOpensOnlyWithItsPassword) {
  ASSERT_TRUE(PxWrite(Table("pay.db"), {{"ID", pxfShort, 2}, {"NAME", pxfAlpha, 8}}, {{"1", "ann"}, {"2", "ben"}}));
  // Request 19 starts with an operation word: 1 encrypts with the password that follows the path,
  // 2 decrypts with it. Operation 3 comes without a password, and 4 is refused as unknown.
  Bytes encrypt = Payload().u16(1).path(Table("PAY")).path("Rosebud").b;
  ASSERT_EQ(client.Request(19, encrypt).status, 0);
  EXPECT_EQ(client.Request(4, Payload().path(Table("PAY")).b).status, 21);
  EXPECT_EQ(client.Request(19, Payload().u16(2).path(Table("PAY")).path("wrong").b).status, 21);
  // Request 16 gives the session a password for later opens, and 17 takes it back.
  ASSERT_EQ(client.Request(16, Payload().path("Rosebud").b).status, 0);
  uint32_t h = Open("PAY");
  ASSERT_NE(h, 0u);
  EXPECT_EQ(client.Request(18, Payload().u32(h).b).u32(0), 2u);
  // The password is right, yet the open handle decides: 83 and not 0.
  EXPECT_EQ(client.Request(19, Payload().u16(2).path(Table("PAY")).path("Rosebud").b).status, 83) << "open here";
  EXPECT_EQ(client.Request(5, Payload().u32(h).b).status, 0);
  ASSERT_EQ(client.Request(17, Payload().path("Rosebud").b).status, 0);
  EXPECT_EQ(client.Request(4, Payload().path(Table("PAY")).b).status, 21) << "the password was removed";
  // The session no longer has the password, so this works on the one sent in the request itself.
  ASSERT_EQ(client.Request(19, Payload().u16(2).path(Table("PAY")).path("Rosebud").b).status, 0);
  h = Open("PAY");
  ASSERT_NE(h, 0u);
  // Read without a password, so the rows prove that the file is really decrypted.
  PxContents c = PxRead(Table("pay.db"));
  std::vector<std::vector<std::string>> expect = {{"1", "ann"}, {"2", "ben"}};
  EXPECT_EQ(c.rows, expect);
  EXPECT_EQ(client.Request(19, Payload().u16(3).path(Table("PAY")).b).status, 83);
  EXPECT_EQ(client.Request(5, Payload().u32(h).b).status, 0);
  EXPECT_EQ(client.Request(19, Payload().u16(3).path(Table("PAY")).b).status, 0);
  EXPECT_EQ(client.Request(19, Payload().u16(4).path(Table("PAY")).b).status, -1);
}

// The two programs use different channels, so what they share is the table's files. A table open
// in the other program answers 118, while one open in the same program answers 83.
TEST(TwoCompanions, ChangesOfATableOpenInTheOtherAnswerBusy) {
  TempDir dir;
  PdxClient a, b;
  ASSERT_TRUE(a.Start(false));
  ASSERT_TRUE(b.Start(true));
  ASSERT_EQ(a.Request(0, SessionBlock('S', "")).status, 0);
  ASSERT_EQ(b.Request(0, SessionBlock('S', "")).status, 0);
  std::string t = dir / "SHARED";
  ASSERT_EQ(a.Request(2, CreatePayload(t, {{"K", "S"}, {"V", "A5"}})).status, 0);
  Reply open = a.Request(4, Payload().path(t).b);
  ASSERT_EQ(open.status, 0);
  EXPECT_EQ(b.Request(3, Payload().path(t).b).status, 118);
  EXPECT_EQ(b.Request(6, PrimaryIndex(t, {"K"})).status, 118);
  EXPECT_EQ(b.Request(19, Payload().u16(1).path(t).path("pw").b).status, 118);
  // Two readers may have the table open together; only changes are refused.
  EXPECT_EQ(b.Request(4, Payload().path(t).b).status, 0) << "reading it is fine";
  ASSERT_EQ(a.Request(5, Payload().u32(open.u32(0)).b).status, 0);
  // The drop refused above must not have removed the file.
  EXPECT_TRUE(std::filesystem::exists(dir / "shared.db"));
}

TEST(CompanionTrace, MasksThePasswordOfANativeOperation) {
  TempDir dir;
  std::string trace = dir / "trace.txt";
  setenv("TAVPDX16_TRACE", trace.c_str(), 1);
  PdxClient client;
  bool started = client.Start(true);
  unsetenv("TAVPDX16_TRACE");
  ASSERT_TRUE(started);
  ASSERT_EQ(client.Request(0, SessionBlock('S', "")).status, 0);
  ASSERT_EQ(client.Request(2, CreatePayload(dir / "T", {{"K", "S"}})).status, 0);
  // Here the password is the last of three fields, behind the operation and the path, so masking
  // has to find where it begins.
  ASSERT_EQ(client.Request(19, Payload().u16(1).path(dir / "T").path("Qwertz").b).status, 0);
  ASSERT_TRUE(client.Destroy());
  std::ifstream in(trace);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Shows that the request was traced at all; otherwise the next check would pass on an empty
  // trace.
  EXPECT_NE(all.find("code=19"), std::string::npos);
  EXPECT_EQ(all.find("5177657274"), std::string::npos) << "\"Qwert\" in hex";
}

}  // namespace

namespace {

// A companion killed in the middle of rewrites leaves a table that opens,
// with every record there.
TEST(CompanionCrash, KilledDuringRewritesLeavesATableThatOpens) {
  TempDir dir;
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 200; ++i) rows.push_back({std::to_string(i), "name" + std::to_string(i), std::to_string(i * 1.5)});
  ASSERT_TRUE(PxWrite(dir / "crash.db", {{"K", pxfShort, 2}, {"NAME", pxfAlpha, 40}, {"V", pxfNumber, 8}}, rows));
  // Each round lets one more rewrite finish before the kill, 2, 3 and then 4, so that it falls at
  // varying points of the work.
  for (int round = 0; round < 3; ++round) {
    PdxClient client;
    ASSERT_TRUE(client.Start(true));
    ASSERT_EQ(client.Request(0, SessionBlock('S', "")).status, 0);
    std::atomic<int> done{0};
    std::thread worker([&] {
      for (int i = 0; i < 1000; ++i) {
        // Even steps add the primary index and odd steps drop it, so every request has a change to
        // make to the table.
        Bytes p = i % 2 ? Payload().path(dir / "CRASH").u16(0xFFFF).b
                        : Payload().path(dir / "CRASH").raw("P").u16(1).name("K").b;
        // After the kill a request no longer answers 0, and that is how the worker's loop ends.
        if (client.Request(i % 2 ? 7 : 6, p).status != 0) return;
        done = i + 1;
      }
    });
    while (done < 2 + round) {
    }
    // The window number serves as the process id here too.
    kill(static_cast<pid_t>(client.WindowNumber()), SIGKILL);
    // The worker uses the client's buffer, so it must be finished before the client is touched
    // again.
    worker.join();
    uint32_t error = 0;
    EXPECT_EQ(client.Process().WaitEnd(10000, &error), 1);
    PxContents c = PxRead(dir / "crash.db");
    ASSERT_TRUE(c.ok) << "round " << round;
    // Both index changes keep all the records, so the count must be 200 wherever the kill fell.
    EXPECT_EQ(c.rows.size(), rows.size());
    // A second program checks that the companion, too, accepts the table, not just pxlib, and that
    // the dead one's locks do not stand in the way.
    PdxClient next;
    ASSERT_TRUE(next.Start(false));
    ASSERT_EQ(next.Request(0, SessionBlock('S', "")).status, 0);
    EXPECT_EQ(next.Request(4, Payload().path(dir / "CRASH").b).status, 0) << "round " << round;
  }
}

}  // namespace
