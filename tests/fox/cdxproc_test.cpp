// Tests of one compound index file shared by two processes: a child process
// inserts keys under the file's lock while this process seeks, both in
// shared mode. Every answer the reader gets must be a state the writer
// really had; at the end the file is checked page by page.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "drivers/fox/cdx.h"
#include "drivers/fox/cdxset.h"
#include "drivers/fox/layout.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/integer.h"
#include "tests/fox/cdxcheck.h"
#include "tests/fox/foxtest.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using foxtest::Narrow;
using foxtest::Raised;

constexpr int32_t kKeyLength = 20;     // NAME C(20)
constexpr uint32_t kInitial = 1500;    // keys 0, 2, 4, ... present from the start
constexpr uint32_t kInserted = 1500;   // keys 1, 3, 5, ... the writer adds
constexpr uint32_t kSeed = 20240611;

// The key of number v: "K" and five digits, so key order is number order.
std::string KeyOf(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "K%05u", v);
  return text;
}

// The order in which the writer inserts the odd numbers (fixed by the seed).
std::vector<uint32_t> InsertOrder() {
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < kInserted; ++i) order.push_back(2 * i + 1);
  std::mt19937 random(kSeed);
  std::shuffle(order.begin(), order.end(), random);
  return order;
}

class CdxProcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mArea.Create(20);
    mPrevious = TavGetThreadSlot(1);
    TavSetThreadSlot(1, &mArea);
    mCharSet = TavFindCharSet("cp1252");
    ASSERT_NE(mCharSet, nullptr);
    ASSERT_EQ(mColumns.SetColumnCount(1, mCharSet), 1);
    ASSERT_EQ(mColumns.DefineColumn(0, CTavUcStr("NAME"), kTavFoxColChar, kKeyLength, 0), 1);
    ASSERT_EQ(mColumns.ComputeLayout(), 1);
    mValue.reset(new CTavChar(uint32_t(kKeyLength)));
    mRow[0] = mValue.get();
    char dir[] = "/tmp/tavcdxproc-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
    mPath = mDir + "/t.cdx";
  }
  void TearDown() override {
    TavSetThreadSlot(1, mPrevious);
    std::error_code ec;
    fs::remove_all(mDir, ec);
  }

  std::string Texts() {
    std::string out;
    for (int32_t i = mArea.Count() - 1; i >= 0; --i) out += Narrow(*mArea.Message(i)) + "|";
    return out;
  }

  // The file with one tag on NAME holding the even numbers.
  void MakeFile() {
    CTavRowList rows;
    CTavBit keyType(uint32_t(kKeyLength) * 8);
    keyType.SetVarying();
    CTavInteger numberType;
    CTavColDscList columns(2);
    columns.At(0).SetType(&keyType);
    columns.At(1).SetType(&numberType);
    ASSERT_EQ(rows.SetColumns(CTavUcStr("KEYS"), columns), 1);
    ASSERT_EQ(rows.BeginInsert(), 1);
    for (uint32_t i = 0; i < kInitial; ++i) {
      const std::string key = KeyOf(2 * i);
      CTavBit bits(uint32_t(kKeyLength) * 8);
      bits.SetVarying();
      bits.SetBinary(reinterpret_cast<const uint8_t*>(key.data()), int32_t(key.size()) * 8, nullptr);
      CTavInteger number;
      number.SetLong(int32_t(2 * i + 1));
      CTavPtrArray values(2);
      values.Set(0, &bits);
      values.Set(1, &number);
      ASSERT_EQ(rows.InsertRow(values), 1);
    }
    ASSERT_EQ(rows.EndInsert(), 1);
    CTavCdxIndexSet set;
    ASSERT_EQ(Open(set), 0u) << Texts();
    ASSERT_EQ(Raised([&] {
                EXPECT_EQ(set.CreateTag(CTavUcStr("NAME"), &mColumns, CTavUcStr("NAME"), 0, 0, 0, rows), 1);
              }),
              0u)
        << Texts();
  }

  TavConditionCode Open(CTavCdxIndexSet& set, int32_t flags = 0) {
    CTavUcStr path(mPath.c_str());
    const CTavUcStr* paths[] = {&path, nullptr};
    return Raised([&] { EXPECT_EQ(set.OpenAll(paths, &mColumns, flags, mCharSet, CTavUcStr("")), 1); });
  }

  // The writer: inserts the odd numbers in InsertOrder, each under the lock,
  // after the reader said it is ready. Answers the process's exit status.
  int Writer(int ready) {
    char go = 0;
    if (read(ready, &go, 1) != 1) return 2;
    CTavCdxIndexSet set;
    if (Open(set, kTavCdxOpenShared) != 0 || set.GetTagCount() != 1) return 3;
    CTavCdxTag* tag = set.GetTag(0);
    for (uint32_t v : InsertOrder()) {
      mValue->SetString(CTavUcStr(KeyOf(v).c_str()));
      const TavConditionCode code = Raised([&] {
        if (tag->Lock() != 1) TavThrow(0xA00B, 0, nullptr);
        if (tag->AddRecord(mRow, v) != 1) TavThrow(0xA00B, 0, nullptr);
        tag->Flush();
      });
      if (code != 0) {
        std::fprintf(stderr, "writer: key %u raised 0x%X: %s\n", v, unsigned(code), Texts().c_str());
        return 4;
      }
      // Paced so that the reader, however slow its build, scans many
      // times while the writer is part-way.
      if (v % 3 == 0) usleep(1000);
    }
    return 0;
  }

  // The record indexes of keys from low to high (both included).
  std::vector<uint32_t> SeekRange(CTavCdxTag* tag, const std::string& low, const std::string& high,
                                  TavConditionCode* code) {
    CTavChar lowValue{uint32_t{kKeyLength}}, highValue{uint32_t{kKeyLength}};
    lowValue.SetString(CTavUcStr(low.c_str()));
    highValue.SetString(CTavUcStr(high.c_str()));
    CTavValue* lowRow[1] = {&lowValue};
    CTavValue* highRow[1] = {&highValue};
    CTavFoxRecNoList list;
    mArea.Clear();
    *code = Raised([&] { tag->Seek(lowRow, highRow, -1, 4, &list); });
    std::vector<uint32_t> out;
    for (uint32_t n = list.FirstRecordNumber(); n != kTavFoxNoRecNo; n = list.NextRecordNumber()) out.push_back(n);
    return out;
  }

  CTavDDA mArea;
  void* mPrevious = nullptr;
  CTavCharSet* mCharSet = nullptr;
  CTavFoxColumnList mColumns;
  std::unique_ptr<CTavValue> mValue;
  CTavValue* mRow[1] = {};
  std::string mDir, mPath;
};

// Checks one full scan against the writer's history: every even number,
// the odd numbers of a prefix of the insert order (at least `*seen` of
// them), all in key order. Updates *seen. Answers "" or what was wrong.
std::string CheckScan(const std::vector<uint32_t>& found, const std::vector<uint32_t>& order,
                      const std::vector<uint32_t>& position, uint32_t* seen) {
  for (size_t i = 1; i < found.size(); ++i)
    if (found[i] <= found[i - 1]) return "not in key order at " + std::to_string(i);
  uint32_t evens = 0, odds = 0, last = 0;
  for (uint32_t v : found) {
    if (v >= 2 * kInitial) return "unknown record " + std::to_string(v);
    if (v % 2 == 0) {
      ++evens;
    } else {
      ++odds;
      last = std::max(last, position[v] + 1);
    }
  }
  if (evens != kInitial) return "saw " + std::to_string(evens) + " of the initial keys";
  // The odd keys seen must be exactly the first `odds` of the insert order.
  if (last != odds) return "odd keys are not a prefix of the insert order";
  if (odds < *seen) return "keys vanished: " + std::to_string(odds) + " after " + std::to_string(*seen);
  (void)order;
  *seen = odds;
  return "";
}

TEST_F(CdxProcTest, ReaderSeesOnlyStatesTheWriterHadWhileItInserts) {
  ASSERT_NO_FATAL_FAILURE(MakeFile());
  const std::vector<uint32_t> order = InsertOrder();
  std::vector<uint32_t> position(2 * kInitial, 0);
  for (uint32_t i = 0; i < order.size(); ++i) position[order[i]] = i;

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[1]);
    _exit(Writer(pipeFds[0]));
  }
  close(pipeFds[0]);

  CTavCdxIndexSet set;
  ASSERT_EQ(Open(set, kTavCdxOpenShared), 0u) << Texts();
  ASSERT_EQ(set.GetTagCount(), 1);
  CTavCdxTag* tag = set.GetTag(0);
  ASSERT_EQ(write(pipeFds[1], "g", 1), 1);
  close(pipeFds[1]);

  uint32_t seen = 0;
  int scans = 0, probes = 0, midway = 0;
  std::mt19937 random(kSeed + 1);
  std::string failure;
  int status = 0;
  for (bool running = true; running && failure.empty();) {
    running = waitpid(child, &status, WNOHANG) == 0;
    TavConditionCode code = 0;
    const std::vector<uint32_t> found = SeekRange(tag, "K", "K99999", &code);
    if (code != 0) {
      failure = "scan raised " + std::to_string(code) + ": " + Texts();
      break;
    }
    ++scans;
    failure = CheckScan(found, order, position, &seen);
    if (seen > 0 && seen < kInserted) ++midway;
    // Single keys: an even one is always there, an odd one seen by a scan
    // stays; any other odd one is there or not, never another record.
    for (int k = 0; k < 20 && failure.empty(); ++k) {
      const uint32_t v = random() % (2 * kInitial);
      const std::vector<uint32_t> one = SeekRange(tag, KeyOf(v), KeyOf(v), &code);
      ++probes;
      if (code != 0) failure = "seek raised " + std::to_string(code) + ": " + Texts();
      const bool must = v % 2 == 0 || position[v] < seen;
      if (one.size() > 1 || (one.size() == 1 && one[0] != v) || (must && one.empty()))
        failure = "seek of " + KeyOf(v) + " found " + std::to_string(one.size()) + " records";
    }
  }
  if (!failure.empty()) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << failure << " (after " << scans << " scans)";
  }
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The reader ran during the writer's work, not only before or after it.
  EXPECT_GT(scans, 2);
  RecordProperty("scans", scans);
  RecordProperty("midway", midway);
  RecordProperty("probes", probes);

  TavConditionCode code = 0;
  const std::vector<uint32_t> all = SeekRange(tag, "K", "K99999", &code);
  ASSERT_EQ(code, 0u) << Texts();
  ASSERT_EQ(all.size(), size_t(2 * kInitial));
  for (uint32_t v = 0; v < 2 * kInitial; ++v) ASSERT_EQ(all[v], v);
  std::string why;
  EXPECT_TRUE(cdxcheck::CheckFile(mPath, &why)) << why;
}

}  // namespace
