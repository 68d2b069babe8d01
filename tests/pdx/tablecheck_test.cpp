// The check every .db passes before pxlib reads it: damaged block chains
// (a cycle, a block past the file, an empty block) and headers whose key
// pxlib reads otherwise than they seem, in plain and encrypted tables. Each
// fixture is a small table that pxlib wrote, then damaged; pxlib itself
// opens the sound ones.
#include <gtest/gtest.h>
extern "C" {
#include <paradox.h>  // pxlib's header declares no C linkage itself
}
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drivers/pdx/companion/pxtable.h"
#include "tests/pdx/client.h"
#include "tests/pdx/pxcheck.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Put16(std::vector<uint8_t>* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A table of 40 wide records: three data blocks.
class TableCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<PxField> fields = {{"ID", pxfShort, 2}, {"A", pxfAlpha, 255}, {"B", pxfAlpha, 255},
                                   {"C", pxfAlpha, 255}, {"D", pxfAlpha, 255}};
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 40; ++i) rows.push_back({std::to_string(i + 1), "a" + std::to_string(i), "b", "c", "d"});
    ASSERT_TRUE(PxWrite(Path(), fields, rows));
    bytes = ReadAll(Path());
    ASSERT_EQ(Layout(bytes, &layout), 0);
    ASSERT_GE(layout.mFileBlocks, 3u);
  }
  std::string Path() const { return dir / "wide.db"; }
  static int16_t Layout(const std::vector<uint8_t>& b, PdxLayout* out) {
    return PdxReadLayout(b.data(), b.size(), b.size(), out);
  }
  size_t BlockAt(uint32_t block) const { return layout.mHeaderSize + (block - 1) * size_t{layout.mBlockSize}; }
  // The check of the bytes as they stand.
  int16_t Check(const std::vector<uint8_t>& b) const {
    WriteAll(dir / "damaged.db", b);
    return PdxCheckFile(dir / "damaged.db");
  }
  // Encrypts the table's blocks with `key` as pxlib would read them, and
  // marks the header so (a long header's mark at 0x25, the key at 0x5C).
  std::vector<uint8_t> Encrypted(uint32_t key) const {
    std::vector<uint8_t> b = bytes;
    Put32(&b, 0x25, 0xFF00FF00u);
    Put32(&b, 0x5C, key);
    PdxLayout l;
    EXPECT_EQ(PdxReadLayout(b.data(), b.size(), b.size(), &l), 0);
    for (uint32_t n = 1; n <= l.mFileBlocks; ++n) {
      std::vector<uint8_t> out(l.mBlockSize);
      PdxEncryptBlock(l, n, b.data() + BlockAt(n), out.data(), out.size());
      memcpy(b.data() + BlockAt(n), out.data(), out.size());
    }
    return b;
  }
  // Sets the next-block word of block `n` in an encrypted image.
  void SetEncryptedNext(std::vector<uint8_t>* b, uint32_t n, uint16_t next) const {
    PdxLayout l;
    ASSERT_EQ(PdxReadLayout(b->data(), b->size(), b->size(), &l), 0);
    std::vector<uint8_t> plain(l.mBlockSize);
    PdxDecryptBlock(l, n, b->data() + BlockAt(n), plain.data(), plain.size());
    Put16(&plain, 0, next);
    PdxEncryptBlock(l, n, plain.data(), b->data() + BlockAt(n), plain.size());
  }

  TempDir dir;
  std::vector<uint8_t> bytes;
  PdxLayout layout;
};

TEST_F(TableCheck, SoundTablePassesAndChainCountsItsRecords) {
  EXPECT_EQ(Check(bytes), 0);
  EXPECT_EQ(layout.mRecords, 40u);
  EXPECT_EQ(layout.mEncryption, 0u);
}

TEST_F(TableCheck, DamagedChainsAreCorrupt) {
  const uint32_t last = layout.mFileBlocks;
  struct Case {
    const char* what;
    size_t at;
    uint16_t value;
  } cases[] = {
      {"the last block leads back to the first", BlockAt(last), 1},
      {"a block leads to itself", BlockAt(1), 1},
      {"a block past the file", BlockAt(1), static_cast<uint16_t>(last + 1)},
      {"the first block past the file", 0x0E, static_cast<uint16_t>(last + 5)},
      {"more blocks than the file holds", 0x0C, static_cast<uint16_t>(last + 1)},
      {"an empty block in the chain", BlockAt(2) + 4, static_cast<uint16_t>(-static_cast<int>(layout.mRecordSize))},
      {"a record count beyond the block", BlockAt(2) + 4, 0x7FF0},
      {"a record offset not on a record", BlockAt(2) + 4, 3},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = bytes;
    Put16(&b, c.at, c.value);
    EXPECT_EQ(Check(b), kPdxCorrupt) << c.what;
  }
}

TEST_F(TableCheck, HeadersPxlibReadsOtherwiseAreCorrupt) {
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"an unknown version byte", 0x39, 13},
      {"a version byte below the first", 0x39, 2},
      {"a short header's version with the long header's key mark", 0x39, 4},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = bytes;
    Put32(&b, 0x25, 0xFF00FF00u);
    b[c.at] = c.value;
    EXPECT_EQ(Check(b), kPdxCorrupt) << c.what;
  }
}

TEST_F(TableCheck, KeyAtTheOldPlaceMakesPxlibDecryptAndTheCheckFollows) {
  // pxlib takes a word at 0x25 other than the mark as the key, whatever the
  // version: the chain is then read decrypted, and garbage is refused.
  std::vector<uint8_t> b = bytes;
  Put32(&b, 0x25, 0x12345678u);
  PdxLayout l;
  ASSERT_EQ(Layout(b, &l), 0);
  EXPECT_EQ(l.mEncryption, 0x12345678u);
  EXPECT_EQ(Check(b), kPdxCorrupt);
  // A key at 0x5C without the mark at 0x25 is not read by pxlib: the
  // table is plain.
  b = bytes;
  Put32(&b, 0x25, 0);
  Put32(&b, 0x5C, 0x12345678u);
  ASSERT_EQ(Layout(b, &l), 0);
  EXPECT_EQ(l.mEncryption, 0u);
  EXPECT_EQ(Check(b), 0);
}

TEST_F(TableCheck, EncryptedChainIsWalkedDecrypted) {
  std::vector<uint8_t> b = Encrypted(0x5A5AC3C3u);
  ASSERT_EQ(Check(b), 0);
  // pxlib reads the same records from it.
  WriteAll(dir / "crypt.db", b);
  PxContents c = PxRead(dir / "crypt.db");
  ASSERT_TRUE(c.ok);
  ASSERT_EQ(c.rows.size(), 40u);
  EXPECT_EQ(c.rows[39][1], "a39");

  const uint32_t last = layout.mFileBlocks;
  std::vector<uint8_t> cycle = b;
  SetEncryptedNext(&cycle, last, 1);
  EXPECT_EQ(Check(cycle), kPdxCorrupt) << "a cycle behind the cipher";
  std::vector<uint8_t> past = b;
  SetEncryptedNext(&past, 1, static_cast<uint16_t>(last + 3));
  EXPECT_EQ(Check(past), kPdxCorrupt) << "a block past the file behind the cipher";
  // The raw bytes of the plain table under a key are garbage to pxlib.
  std::vector<uint8_t> wrongKey = bytes;
  Put32(&wrongKey, 0x25, 0xFF00FF00u);
  Put32(&wrongKey, 0x5C, 0x5A5AC3C3u);
  EXPECT_EQ(Check(wrongKey), kPdxCorrupt);
}

TEST_F(TableCheck, CompanionAnswersCorruptForACycleBehindTheCipherAtOnce) {
  std::vector<uint8_t> b = Encrypted(0x5A5AC3C3u);
  SetEncryptedNext(&b, layout.mFileBlocks, 1);
  WriteAll(dir / "cycle.db", b);
  PdxClient client;
  ASSERT_TRUE(client.Start(false));
  ASSERT_EQ(client.Request(0, SessionBlock('S', "")).status, 0);
  EXPECT_EQ(client.Request(4, Payload().path(dir / "cycle").b).status, kPdxCorrupt);
}

}  // namespace
