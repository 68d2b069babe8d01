// The record layer against a model: random inserts, updates (keys changed
// too) and deletes on keyed and unkeyed tables of few records a block, first
// mostly inserts and then mostly deletes, so that blocks split, empty, leave
// the chain and are taken again; after each step the table is sound, and it
// reads as the model does here and through pxlib.
#include <gtest/gtest.h>
extern "C" {
#include <paradox.h>  // pxlib's header declares no C linkage itself
}

#include <map>
#include <random>
#include <string>
#include <vector>

#include "drivers/pdx/companion/pxfile.h"
#include "drivers/pdx/companion/pxtable.h"
#include "tests/pdx/client.h"
#include "tests/pdx/pxcheck.h"

namespace {

// {K short, V alpha 250, and three more alpha 250}: 16 records a block.
PdxTable Wide(int keyFields) {
  PdxTable t;
  t.mColumns.push_back({"K", pxfShort, 2});
  for (const char* name : {"V", "W", "X", "Y"}) t.mColumns.push_back({name, pxfAlpha, 250});
  t.mKeyFields = keyFields;
  return t;
}

std::string Record(int key, const std::string& value) {
  std::string r(2 + 4 * 250, '\0');
  PdxValue k;
  k.mNull = false;
  k.mNumber = key;
  PdxEncodeField(pxfShort, k, reinterpret_cast<uint8_t*>(r.data()), 2);
  memcpy(r.data() + 2, value.data(), value.size());
  return r;
}

// Every record of the file in chain order, as {key, value}.
std::vector<std::pair<int, std::string>> All(PdxFile* f) {
  std::vector<std::pair<int, std::string>> out;
  EXPECT_EQ(f->BeginRead(), 0);
  for (size_t i = 0; i < f->Blocks().size(); ++i) {
    const uint8_t* records = nullptr;
    EXPECT_EQ(f->Records(i, &records), 0);
    for (uint32_t s = 0; s < f->Blocks()[i].mCount; ++s) {
      const uint8_t* r = records + static_cast<size_t>(s) * f->RecordSize();
      out.push_back({static_cast<int>(PdxDecodeField(pxfShort, r, 2).mNumber),
                     PdxDecodeField(pxfAlpha, r + 2, 250).mText});
    }
  }
  f->End();
  return out;
}

std::vector<std::vector<std::string>> AsPxRows(const std::vector<std::pair<int, std::string>>& rows) {
  std::vector<std::vector<std::string>> out;
  for (const auto& [k, v] : rows) out.push_back({std::to_string(k), v, "", "", ""});
  return out;
}

// 0-5 insert, 6-7 delete, 8-9 update: mostly inserts for 60 steps, then
// mostly deletes, of the first record (which empties the first blocks).
int Op(int step, std::mt19937* random) {
  int r = static_cast<int>((*random)() % 10);
  if (step < 60) return r < 7 ? 0 : r < 8 ? 6 : 8;
  return r < 3 ? 0 : r < 8 ? 6 : 8;
}
size_t Victim(int step, size_t size, std::mt19937* random) { return step < 60 ? (*random)() % size : 0; }

// The position of the record with `key` (keyed tables), through Seek.
bool Find(PdxFile* f, int key, PdxFile::Pos* pos) {
  std::string r = Record(key, "");
  bool found = false;
  EXPECT_EQ(f->Seek(reinterpret_cast<const uint8_t*>(r.data()), 2, false, pos, &found), 0);
  if (!found) return false;
  const uint8_t* records = nullptr;
  EXPECT_EQ(f->Records(pos->mIndex, &records), 0);
  return memcmp(records + static_cast<size_t>(pos->mSlot) * f->RecordSize(), r.data(), 2) == 0;
}

// A new table of Wide's fields, open for records.
class RecordLayer : public ::testing::Test {
 protected:
  void Make(int keyFields) {
    ASSERT_EQ(PdxStore(db, Wide(keyFields), nullptr), 0);
    ASSERT_EQ(f.Open(db), 0);
  }
  TempDir dir;
  const std::string db = dir / "model.db";
  PdxFile f;
};

TEST_F(RecordLayer, KeyedTableFollowsAModel) {
  Make(1);
  std::map<int, std::string> model;
  std::mt19937 random(11);
  for (int step = 0; step < 120; ++step) {
    int op = Op(step, &random);
    int key = static_cast<int>(random() % 200) - 100;
    std::string value = "v" + std::to_string(step);
    ASSERT_EQ(f.BeginChange(), 0);
    if (op < 6 || model.empty()) {
      int16_t status = f.Insert(Record(key, value));
      EXPECT_EQ(status, model.count(key) ? kPdxKeyViolation : 0) << step;
      if (status == 0) model[key] = value;
    } else {
      auto it = model.begin();
      std::advance(it, static_cast<long>(Victim(step, model.size(), &random)));
      PdxFile::Pos pos;
      ASSERT_TRUE(Find(&f, it->first, &pos)) << step;
      if (op < 8) {
        ASSERT_EQ(f.Remove(pos), 0) << step;
        model.erase(it);
      } else {
        int16_t status = f.Replace(pos, Record(key, value));
        bool clash = key != it->first && model.count(key);
        EXPECT_EQ(status, clash ? kPdxKeyViolation : 0) << step;
        if (status == 0) {
          model.erase(it);
          model[key] = value;
        }
      }
    }
    f.End();
    std::vector<std::pair<int, std::string>> expect(model.begin(), model.end());
    ASSERT_EQ(All(&f), expect) << "after step " << step;
    ASSERT_EQ(PdxCheckFile(db), 0) << "after step " << step;
  }
  PxContents px = PxRead(db);
  ASSERT_TRUE(px.ok);
  EXPECT_EQ(px.rows, AsPxRows(std::vector<std::pair<int, std::string>>(model.begin(), model.end())));
}

TEST_F(RecordLayer, UnkeyedTableFollowsAModel) {
  Make(0);
  std::vector<std::pair<int, std::string>> model;
  std::mt19937 random(5);
  for (int step = 0; step < 120; ++step) {
    int op = Op(step, &random);
    std::string value = "v" + std::to_string(step);
    ASSERT_EQ(f.BeginChange(), 0);
    if (op < 6 || model.empty()) {
      ASSERT_EQ(f.Insert(Record(step, value)), 0);
      model.push_back({step, value});
    } else {
      // The n-th record in chain order.
      size_t n = Victim(step, model.size(), &random);
      PdxFile::Pos pos;
      for (size_t i = 0, seen = 0; i < f.Blocks().size(); seen += f.Blocks()[i].mCount, ++i)
        if (n < seen + f.Blocks()[i].mCount) {
          pos = PdxFile::Pos{i, static_cast<uint32_t>(n - seen)};
          break;
        }
      if (op < 8) {
        ASSERT_EQ(f.Remove(pos), 0) << step;
        model.erase(model.begin() + static_cast<long>(n));
      } else {
        ASSERT_EQ(f.Replace(pos, Record(-step, value)), 0) << step;
        model[n] = {-step, value};
      }
    }
    f.End();
    ASSERT_EQ(All(&f), model) << "after step " << step;
    ASSERT_EQ(PdxCheckFile(db), 0) << "after step " << step;
  }
  PxContents px = PxRead(db);
  ASSERT_TRUE(px.ok);
  EXPECT_EQ(px.rows, AsPxRows(model));
}

}  // namespace

// A peek answers from the block at hand while the table's header is as this
// file last read it, takes the change byte for any other block, and finds a
// change made through another handle at once.
TEST_F(RecordLayer, PeekUsesTheBlockAtHandOnlyWhileTheTableIsUnchanged) {
  Make(1);
  ASSERT_EQ(f.BeginChange(), 0);
  for (int key = 1; key <= 40; ++key) ASSERT_EQ(f.Insert(Record(key, "v")), 0);
  f.End();
  ASSERT_EQ(All(&f).size(), 40u);
  const size_t last = f.Blocks().size() - 1;
  ASSERT_GT(last, 0u);

  ASSERT_TRUE(f.Peek());
  EXPECT_TRUE(f.Cached(last));
  EXPECT_FALSE(f.Cached(0));
  const uint8_t* records = nullptr;
  ASSERT_EQ(f.Records(0, &records), 0);  // read under the change byte
  EXPECT_EQ(PdxDecodeField(pxfShort, records, 2).mNumber, 1);
  EXPECT_TRUE(f.Cached(0));
  f.End();

  PdxFile other;
  ASSERT_EQ(other.Open(db), 0);
  ASSERT_EQ(other.BeginChange(), 0);
  ASSERT_EQ(other.Insert(Record(0, "first")), 0);
  other.End();

  EXPECT_FALSE(f.Peek());
  EXPECT_EQ(f.Hold(), kPdxChanged);
  std::vector<std::pair<int, std::string>> rows = All(&f);
  ASSERT_EQ(rows.size(), 41u);
  EXPECT_EQ(rows.front(), (std::pair<int, std::string>{0, "first"}));
  EXPECT_TRUE(f.Peek());
  f.End();
}
