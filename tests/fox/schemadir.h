// Test fixture of the FoxPro tests that open tables in-process: a fresh
// schema directory, a diagnostics area current for the test, and the
// character set cp1252 that the test tables are written in.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "drivers/fox/connection.h"
#include "drivers/fox/table.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/ucstr.h"
#include "tests/fox/foxtest.h"

namespace foxtest {

class SchemaDirTest : public ::testing::Test {
 protected:
  // `areaSize` conditions; the directory is /tmp/<prefix>-XXXXXX.
  SchemaDirTest(int32_t areaSize, const char* prefix) : mAreaSize(areaSize), mPrefix(prefix) {}

  void SetUp() override {
    mArea.Create(mAreaSize);
    mPrevious = TavGetThreadSlot(1);
    TavSetThreadSlot(1, &mArea);
    std::string pattern = "/tmp/" + mPrefix + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    mDir = pattern;
    mSchema.mDirectory = CTavUcStr((mDir + "/").c_str());
    mCharSet = TavFindCharSet("cp1252");
    ASSERT_NE(mCharSet, nullptr);
  }
  void TearDown() override {
    TavSetThreadSlot(1, mPrevious);
    std::error_code ec;
    std::filesystem::remove_all(mDir, ec);
  }

  // A table object named `name` (upper case; its files are the lower-case
  // name) in the schema directory, NAMES cp1252, LOCK as given, time-out
  // 1 s; the code its open raised.
  TavConditionCode Open(std::unique_ptr<CTavFoxTable>& table, const char* name, bool lock = false) {
    table.reset(new CTavFoxTable);
    table->mOwner = &mSchema;
    table->mName = CTavUcStr(name);
    table->mNamesCharSet = mCharSet;
    table->mCollation = "MACHINE";
    table->mFlags = lock ? kTavFoxLock : 0;
    table->mTimeout = 1;
    return Raised([&] { table->Open(); });
  }

  std::string Path(const std::string& file) const { return mDir + "/" + file; }
  void Write(const std::string& file, const std::string& bytes) {
    std::ofstream(Path(file), std::ios::binary) << bytes;
  }

  CTavDDA mArea;
  void* mPrevious = nullptr;
  std::string mDir;
  CTavFoxSchema mSchema;
  CTavCharSet* mCharSet = nullptr;

 private:
  int32_t mAreaSize;
  std::string mPrefix;
};

}  // namespace foxtest
