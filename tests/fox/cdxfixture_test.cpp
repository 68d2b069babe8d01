// Tests of the compound index engine against parts.cdx, written by another
// xBase program: every tag opens and walks in the writer's order, seeks find
// what the table's data says, key changes keep the trees sound, and our own
// reset and bulk build over the same records give the same orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drivers/fox/cdx.h"
#include "drivers/fox/diag.h"
#include "drivers/fox/indexexpr.h"
#include "drivers/fox/layout.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tests/fox/cdxcheck.h"
#include "tests/fox/dbfread.h"
#include "tests/fox/fixturevalues.h"
#include "tests/fox/foxtest.h"
#include "tests/support/fixture.h"

namespace {

using foxtest::Narrow;
using foxtest::Raised;




// Expected facts about one tag, which the tests compare with what the engine reports. A tag is
// known by its index in kTags: OpenAll pairs that index with both the directory listing and the
// tag chain, and some tests use literal indexes such as 1 for NAMEQTY or 2 for PARTNO, so a new or
// moved row affects them too.
struct TagSpec {
  const char* name;  // directory name
  const char* order; // the .order file's middle part
  const char* expression;
  // Selects pad byte 0 instead of a blank, the sortable number form in KeyOf and a double key
  // column in KeyRows.
  bool numeric;
  // Must not be below the length of a computed text key: KeyOf subtracts that length from it in
  // size_t, which would wrap.
  int32_t keyLength;
};
// In directory (name) order.
constexpr TagSpec kTags[] = {
    {"ADDED", "added", "DTOS(ADDED)", false, 8},
    {"NAMEQTY", "nameqty", "NAME+STR(QTY,6)", false, 30},
    {"PARTNO", "partno", "PARTNO", false, 8},
    {"PRICE", "price", "PRICE", true, 8},
    {"UNAME", "uname", "UPPER(NAME)", false, 24},
};
constexpr int kTagCount = int(std::size(kTags));

struct Key {
  std::string key;  // padded to the key length
  uint32_t recno;   // 1-based
  // std::string compares chars as unsigned bytes, so 0x80 sorts above 0x7F, as memcmp does in
  // cdxcheck::Compare. Equal keys fall back to the record number, which makes the order of
  // duplicates definite.
  bool operator<(const Key& o) const { return key != o.key ? key < o.key : recno < o.recno; }
};

// Shared setup of the index tests. Each test works on its own temporary copy of parts.cdx, so it
// may change or damage the file. Expected results come from the table: SetUp computes each
// record's key, Model sorts those keys, and the tests compare walks and seeks with the outcome or
// with the .order files.
class CdxFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mArea.Create(20);
    // The diagnostics area goes into slot 1 of this thread, where LastText's messages come from.
    // The former value is kept so that TearDown can put it back.
    mPrevious = TavGetThreadSlot(1);
    TavSetThreadSlot(1, &mArea);
    std::string error;
    ASSERT_TRUE(dbfread::Read(std::string(TAV_FOX_FIXTURES) + "/parts.dbf", &mTable, &error)) << error;
    mCharSet = TavFindCharSet("cp1252");
    ASSERT_NE(mCharSet, nullptr);
    std::string refused;
    ASSERT_TRUE(foxfixture::DefineColumns(mTable, mCharSet, &mColumns, &refused)) << refused;
    // mkdtemp writes the directory's name over the X's, so this has to be a writable array and not
    // a pointer to a literal.
    char dir[] = "/tmp/cdxfixture-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
    mPath = mDir + "/parts.cdx";
    std::filesystem::copy_file(std::string(TAV_FOX_FIXTURES) + "/parts.cdx", mPath);
    // Comes last because computing keys needs the table, the character set and the column list
    // filled above.
    for (int t = 0; t < kTagCount; ++t) ComputeKeys(t);
  }
  void TearDown() override {
    // The tags are closed before their directory is removed, and while the diagnostics area is
    // still installed.
    CloseAll();
    std::error_code ec;
    std::filesystem::remove_all(mDir, ec);
    TavSetThreadSlot(1, mPrevious);
  }

  std::string LastText() { return mArea.Count() > 0 ? Narrow(*mArea.Message(0)) : std::string(); }
  // The values of one record in the form the engine takes. The pointers refer to the heap objects
  // held by `owned`, so they stay valid when a Row is returned or moved, but not after the Row is
  // gone.
  struct Row {
    std::vector<std::unique_ptr<CTavValue>> owned;
    std::vector<CTavValue*> ptrs;
    CTavValue* const* data() const { return ptrs.data(); }
  };
  Row RowOf(size_t r) {
    Row row;
    row.owned = foxfixture::RecordValues(mTable, r, mCharSet);
    for (auto& v : row.owned) row.ptrs.push_back(v.get());
    return row;
  }

  // The keys of every record for tag t, computed test-side (the expression
  // gives the text or number; the padding and the numeric form are ours).
  void ComputeKeys(int t) {
    CTavFoxIndexExpr expr;
    ASSERT_EQ(Raised([&] { expr.Compile(CTavUcStr(kTags[t].expression), &mColumns, 0, mCharSet, CTavUcStr("")); }),
              0u);
    mKeys[t].clear();
    for (size_t r = 0; r < mTable.records.size(); ++r) mKeys[t].push_back(KeyOf(expr, t, r));
  }
  std::string KeyOf(CTavFoxIndexExpr& expr, int t, size_t r) {
    Row row = RowOf(r);
    CTavFoxKeyValue key;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(Raised([&] { expr.ComputeKey(row.data(), 0, kTavFoxKeyOfValues, &key); }), 0u);
    if (kTags[t].numeric) return foxfixture::SortableNumber(key.mNumber);
    std::string bytes(reinterpret_cast<const char*>(key.mBytes), size_t(key.mByteCount));
    // Text keys are filled up with blanks: a 5-byte UNAME key gets 19 of them to reach 24. Numeric
    // keys have already returned above.
    bytes.append(size_t(kTags[t].keyLength) - bytes.size(), ' ');
    return bytes;
  }
  // The model of tag t: its keys sorted on (key, record number).
  std::vector<Key> Model(int t) {
    std::vector<Key> model;
    // Index r is 0-based and a key's recno is 1-based, so the first record is stored as 1.
    for (size_t r = 0; r < mKeys[t].size(); ++r) model.push_back({mKeys[t][r], uint32_t(r + 1)});
    std::sort(model.begin(), model.end());
    return model;
  }

  std::vector<uint32_t> OrderFile(const char* tag) {
    // A file that cannot be opened gives an empty vector, so a comparison with a walk that found
    // entries fails.
    std::ifstream in(std::string(TAV_FOX_FIXTURES) + "/parts." + tag + ".order");
    std::vector<uint32_t> order;
    uint32_t n;
    while (in >> n) order.push_back(n);
    return order;
  }

  // Opens the copy and its tags; mByName[t] is the tag of kTags[t].
  void OpenAll(int32_t flags = 0) {
    // Makes the call repeatable: tests call OpenAll again to drop the open tags and read
    // everything back from the file.
    CloseAll();
    mArea.Clear();
    auto directory = std::make_unique<CTavCdxTag>();
    ASSERT_EQ(Raised([&] { directory->Open(CTavUcStr(mPath.c_str()), &mColumns, flags, mCharSet); }), 0u)
        << LastText();
    ASSERT_TRUE(directory->IsDirectory());
    int32_t count = 0;
    ASSERT_EQ(Raised([&] { count = directory->OpenTags(&mColumns, &mChain); }), 0u) << LastText();
    ASSERT_EQ(count, kTagCount);
    mDirectory = directory.release();  // owned by its tags now
    // Pair the tags with their names through the root page their header names.
    const std::string file = cdxcheck::ReadFile(mPath);
    std::vector<cdxcheck::TagInfo> infos;
    std::string why;
    ASSERT_TRUE(cdxcheck::ListTags(file, &infos, &why)) << why;
    ASSERT_EQ(int(infos.size()), kTagCount);
    CTavCdxTag* tag = mChain;
    // Moves along the engine's chain, the checker's listing and kTags in step. The root offset is
    // the cross-check: the engine's tag must have the root that the checker reads from the header
    // listed under that name.
    for (int t = 0; t < kTagCount; ++t, tag = tag->mNext) {
      ASSERT_EQ(infos[size_t(t)].name, kTags[t].name);
      ASSERT_NE(tag, mDirectory) << "the chain runs in directory order";
      ASSERT_EQ(tag->mRoot, cdxcheck::Get32(file, infos[size_t(t)].header)) << kTags[t].name;
      mByName[t] = tag;
      tag->mRecnoList = &mList;
    }
    // After the loop `tag` is one past the last named tag, so the chain is the five tags followed
    // by the directory and then null.
    ASSERT_EQ(tag, mDirectory) << "the directory ends the file's tags";
    ASSERT_EQ(mDirectory->mNext, nullptr);
  }
  void CloseAll() {
    // The loop stops at the directory because deleting the last tag has already deleted it; going
    // on would free it twice. The successor is read before the delete, since it is a member of the
    // deleted tag.
    for (CTavCdxTag* tag = mChain; tag && tag != mDirectory;) {
      CTavCdxTag* next = tag->mNext;
      delete tag;  // the last one deletes the directory
      tag = next;
    }
    mChain = nullptr;
    mDirectory = nullptr;
    for (auto& t : mByName) t = nullptr;
  }

  std::vector<uint32_t> Walk(CTavCdxTag* tag, std::vector<std::string>* keys = nullptr) {
    std::vector<uint32_t> order;
    EXPECT_EQ(Raised([&] {
                tag->Walk([&](const uint8_t* key, uint32_t recno) {
                  order.push_back(recno);
                  // The length is given explicitly because a numeric key can contain zero bytes,
                  // at which a plain C string would end.
                  if (keys) keys->push_back(std::string(reinterpret_cast<const char*>(key), size_t(tag->mKeyLength)));
                  return true;
                });
              }),
              0u)
        << LastText();
    return order;
  }

  std::vector<uint32_t> Listed() {
    std::vector<uint32_t> out;
    // Record numbers in this list are 0-based, unlike those of Walk and the .order files, which is
    // why expected seek results are built with recno - 1.
    for (uint32_t n = mList.FirstRecordNumber(); n != kTavFoxNoRecNo; n = mList.NextRecordNumber()) out.push_back(n);
    return out;
  }
  // Seeks on tag t and answers the record indexes found (0-based).
  std::vector<uint32_t> Seek(int t, size_t lowRecord, size_t highRecord, int32_t count, int32_t mode,
                             int* answer = nullptr) {
    Row low = RowOf(lowRecord);
    Row high = RowOf(highRecord);
    int found = -1;
    EXPECT_EQ(Raised([&] { found = mByName[t]->Seek(low.data(), high.data(), count, mode, &mList); }), 0u)
        << LastText();
    std::vector<uint32_t> out = Listed();
    // The engine's answer has to agree with the list: 1 when at least one record was found, 0 when
    // none was.
    EXPECT_EQ(found, out.empty() ? 0 : 1);
    if (answer) *answer = found;
    return out;
  }

  // The sorted rows of tag t's keys for a bulk build.
  std::unique_ptr<CTavRowList> KeyRows(int t) {
    // The rows have to be inserted in key order, which the sorted model provides. Each row is the
    // key and its 1-based record number.
    const std::vector<Key> model = Model(t);
    CTavColDscList columns(2);
    std::unique_ptr<CTavValue> keyType;
    if (kTags[t].numeric) {
      keyType = std::make_unique<CTavDouble>();
    } else {
      // A text key travels as a bit string of varying length with room for the whole key, for
      // example 24 * 8 = 192 bits for UNAME.
      auto bit = std::make_unique<CTavBit>(uint32_t(kTags[t].keyLength * 8));
      bit->SetVarying();
      keyType = std::move(bit);
    }
    CTavInteger recType;
    columns.At(0).SetType(keyType.get());
    columns.At(1).SetType(&recType);
    auto list = std::make_unique<CTavRowList>();
    EXPECT_EQ(list->SetColumns(CTavUcStr("KEYS"), columns), 1);
    EXPECT_EQ(list->BeginInsert(), 1);
    for (const Key& k : model) {
      CTavPtrArray array(2);
      CTavBit bit(uint32_t(kTags[t].keyLength * 8));
      bit.SetVarying();
      CTavDouble number;
      if (kTags[t].numeric) {
        // Needs ReadNumbers to have run first; mNumbers is empty until then and this index would
        // be out of range.
        number.SetDouble(mNumbers[k.recno - 1]);
        array.Set(0, &number);
      } else {
        // Only the significant bytes are handed over, so padding is left to the build. A UNAME key
        // with 5 significant bytes is passed as 40 bits.
        std::string significant = k.key;
        while (!significant.empty() && significant.back() == ' ') significant.pop_back();
        bit.SetBinary(reinterpret_cast<const uint8_t*>(significant.data()), int32_t(significant.size() * 8), nullptr);
        array.Set(0, &bit);
      }
      CTavInteger rec;
      rec.SetLong(int32_t(k.recno));
      array.Set(1, &rec);
      EXPECT_EQ(list->InsertRow(array), 1);
    }
    EXPECT_EQ(list->EndInsert(), 1);
    return list;
  }
  // PRICE values by record (blank reads as 0).
  void ReadNumbers() {
    // Takes the numbers from the raw field text, not from the computed keys, because the latter
    // are already in their sortable byte form.
    const int f = mTable.Find("PRICE");
    mNumbers.clear();
    for (size_t r = 0; r < mTable.records.size(); ++r) {
      const std::string raw = mTable.Raw(r, size_t(f));
      mNumbers.push_back(foxfixture::Blank(raw) ? 0.0 : TavParseDouble(raw.data(), int32_t(raw.size()), nullptr));
    }
  }

  // Gives CheckFile the pad byte for each tag's header offset, so that it does not accept
  // whichever of blank and 0 happens to pass. The file is read afresh because a rebuild can move
  // the headers. When the directory cannot be listed the map is empty and CheckFile falls back to
  // trying both.
  std::map<uint32_t, uint8_t> Pads() {
    const std::string file = cdxcheck::ReadFile(mPath);
    std::vector<cdxcheck::TagInfo> infos;
    std::string why;
    std::map<uint32_t, uint8_t> pads;
    if (!cdxcheck::ListTags(file, &infos, &why)) return pads;
    for (size_t i = 0; i < infos.size(); ++i)
      for (const TagSpec& spec : kTags)
        if (infos[i].name == spec.name) pads[infos[i].header] = spec.numeric ? 0 : ' ';
    return pads;
  }

  CTavDDA mArea;
  void* mPrevious = nullptr;
  dbfread::Table mTable;
  CTavCharSet* mCharSet = nullptr;
  CTavFoxColumnList mColumns;
  std::string mDir;
  std::string mPath;
  // Indexed by tag and then by 0-based record. It has to change together with mTable.records when
  // a test alters a record.
  std::vector<std::string> mKeys[kTagCount];
  std::vector<double> mNumbers;
  // Head of the chain that OpenTags builds. The named tags come first and mDirectory is its last
  // element.
  CTavCdxTag* mChain = nullptr;
  CTavCdxTag* mDirectory = nullptr;
  CTavCdxTag* mByName[kTagCount] = {};
  // One list shared by all tags, so Seek copies its contents out before another seek can use it.
  CTavFoxRecNoList mList;
};

TEST_F(CdxFixtureTest, EveryTagOpensAndWalksInTheWritersOrder) {
  OpenAll();
  for (int t = 0; t < kTagCount; ++t) {
    SCOPED_TRACE(kTags[t].name);
    CTavCdxTag* tag = mByName[t];
    EXPECT_EQ(tag->mKeyLength, kTags[t].keyLength);
    EXPECT_EQ(tag->mPadByte, kTags[t].numeric ? 0x00 : 0x20);
    EXPECT_EQ(tag->mOwner, mDirectory);
    EXPECT_EQ(tag->IsUnique(), 0);
    EXPECT_TRUE(tag->GetCollation().Length() == 0);
    std::vector<std::string> keys;
    const std::vector<uint32_t> order = Walk(tag, &keys);
    EXPECT_EQ(order, OrderFile(kTags[t].order));
    // The keys the walk rebuilds are the keys of the data.
    ASSERT_EQ(keys.size(), order.size());
    // The walk gives 1-based record numbers, hence the - 1. This catches a key wrongly rebuilt
    // from the leaf even where the order of records is right.
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(keys[i], mKeys[t][order[i] - 1]) << "entry " << i;
  }
  // One reference per open tag, so 5 here; the directory lives until the last of them is released.
  EXPECT_EQ(mDirectory->mRefCount, kTagCount);
}

TEST_F(CdxFixtureTest, EqualitySeekOfEveryKeyFindsExactlyItsRecords) {
  int negatives = 0, zeroEnding = 0;
  // Exclusive, then shared (each seek under the shared side of the lock).
  for (int32_t flags : {0, kTavCdxOpenShared}) {
    OpenAll(flags);
    for (int t = 0; t < kTagCount; ++t) {
      SCOPED_TRACE(kTags[t].name);
      // Records are added in ascending order, which is also the order the tree gives to equal
      // keys, so the lists can be compared element by element.
      std::map<std::string, std::vector<uint32_t>> byKey;  // record indexes in ascending order
      for (size_t r = 0; r < mKeys[t].size(); ++r) byKey[mKeys[t][r]].push_back(uint32_t(r));
      for (const auto& [key, records] : byKey) {
        if (kTags[t].numeric) {
          // These counters only prove that the data covers the harder keys: a first byte below
          // 0x80 is counted as a negative number, and a final zero byte equals the pad byte. Both
          // passes of the flags loop add to them, so only being above 0 matters.
          negatives += uint8_t(key[0]) < 0x80 ? 1 : 0;
          zeroEnding += key.back() == '\0' ? 1 : 0;
        }
        ASSERT_EQ(Seek(t, records[0], records[0], -1, 0), records) << "record " << records[0] + 1;
      }
    }
  }
  EXPECT_GT(negatives, 0);
  EXPECT_GT(zeroEnding, 0);
}

TEST_F(CdxFixtureTest, RangeSeeksInEveryModeMatchTheModel) {
  OpenAll();
  // Pairs of records whose keys bound the ranges (some equal, some reversed).
  const std::pair<size_t, size_t> bounds[] = {{0, 299}, {17, 42}, {150, 150}, {42, 17}, {5, 250}, {99, 100}, {3, 3}};
  for (int t : {2, 3}) {  // PARTNO (full-length keys) and PRICE (numbers)
    const std::vector<Key> model = Model(t);
    for (const auto& [lo, hi] : bounds) {
      for (int32_t mode = 0; mode <= 4; ++mode) {
        const std::string& low = mKeys[t][lo];
        // Mode 0 is equality with the low key and ignores the high record, though Seek is still
        // given one.
        const std::string& high = mode == 0 ? low : mKeys[t][hi];
        std::vector<uint32_t> expected;
        for (const Key& k : model) {
          // The ends by mode: 1 excludes both, 2 only the low one, 3 only the high one, and 4
          // includes both. For the pair {150, 150} modes 1 to 3 therefore expect nothing, while 0
          // and 4 expect each record with that key. Of {17, 42} and {42, 17}, one expects nothing
          // in modes 1 to 4 if the two keys differ.
          const bool aboveLow = mode == 0 || mode == 3 || mode == 4 ? k.key >= low : k.key > low;
          const bool belowHigh = mode == 0 || mode == 2 || mode == 4 ? k.key <= high : k.key < high;
          if (aboveLow && belowHigh) expected.push_back(k.recno - 1);
        }
        EXPECT_EQ(Seek(t, lo, hi, -1, mode), expected)
            << kTags[t].name << " mode " << mode << " records " << lo + 1 << ", " << hi + 1;
      }
    }
  }
}

TEST_F(CdxFixtureTest, SeekOnTheFirstKeyColumnMatchesEveryRecordWithThatName) {
  OpenAll();
  const int t = 1;  // NAMEQTY
  ASSERT_EQ(mByName[t]->KeyColumnCount(), 2);
  const int name = mTable.Find("NAME");
  for (size_t r = 0; r < mTable.records.size(); r += 7) {
    std::vector<uint32_t> expected;
    // Going through the model puts the expected records in the order of the full key: within one
    // name by the STR(QTY,6) part, then by record number. Seek's count of 1 limits the comparison
    // to NAME, where the other tests pass -1.
    for (const Key& k : Model(t))
      if (mTable.Raw(k.recno - 1, size_t(name)) == mTable.Raw(r, size_t(name))) expected.push_back(k.recno - 1);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Seek(t, r, r, 1, 0), expected) << "record " << r + 1;
  }
}

TEST_F(CdxFixtureTest, AddedAndChangedKeysKeepEveryTreeSoundAndOrdered) {
  OpenAll();
  std::vector<Key> models[kTagCount];
  for (int t = 0; t < kTagCount; ++t) models[t] = Model(t);
  // 120 new records copying the values of existing ones (equal keys go
  // after the old ones, by record number), then 60 key changes.
  for (uint32_t i = 0; i < 120; ++i) {
    // 37 and 300 have no common factor, so the 120 sources are all different; i = 9 gives 333 %
    // 300 = 33.
    const size_t source = (i * 37) % 300;
    Row row = RowOf(source);
    for (int t = 0; t < kTagCount; ++t) {
      mByName[t]->Lock();
      int added = 0;
      // AddRecord takes a 0-based number, so 300 + i here is 301 + i in the model.
      ASSERT_EQ(Raised([&] { added = mByName[t]->AddRecord(row.data(), 300 + i); }), 0u) << LastText();
      ASSERT_EQ(added, 1);
      ASSERT_EQ(Raised([&] { mByName[t]->Flush(); }), 0u) << LastText();
      models[t].push_back({mKeys[t][source], 301 + i});
    }
  }
  for (uint32_t i = 0; i < 60; ++i) {
    // The 60 changed records are all different, and record never equals source: that would need 24
    // * i + 6 to be a multiple of 300, but it is never even a multiple of 12.
    const size_t record = (i * 53 + 11) % 300;
    const size_t source = (i * 29 + 5) % 300;
    Row oldRow = RowOf(record);
    Row newRow = RowOf(source);
    for (int t = 0; t < kTagCount; ++t) {
      int changed = 0;
      ASSERT_EQ(Raised([&] { changed = mByName[t]->UpdateRecord(oldRow.data(), newRow.data(), uint32_t(record)); }),
                0u)
          << LastText();
      ASSERT_EQ(changed, 1);
      ASSERT_EQ(Raised([&] { mByName[t]->Flush(); }), 0u) << LastText();
      for (Key& k : models[t])
        if (k.recno == record + 1) k.key = mKeys[t][source];
    }
    // A later step may copy a record that was changed earlier: step 7 changes index 82 and step 13
    // takes it as its source. Without this update the old row passed to UpdateRecord, or the
    // model, would no longer match the tree.
    mTable.records[record] = mTable.records[source];
    for (int t = 0; t < kTagCount; ++t) mKeys[t][record] = mKeys[t][source];
  }
  std::string why;
  ASSERT_TRUE(cdxcheck::CheckFile(mPath, &why, Pads())) << why;
  OpenAll();  // read back from the file
  for (int t = 0; t < kTagCount; ++t) {
    // Added keys were appended and changed ones edited in place, so the models are out of order
    // until now.
    std::sort(models[t].begin(), models[t].end());
    std::vector<uint32_t> expected;
    for (const Key& k : models[t]) expected.push_back(k.recno);
    EXPECT_EQ(Walk(mByName[t]), expected) << kTags[t].name;
  }
  // The changed records are found under their new keys only.
  for (uint32_t i = 0; i < 60; i += 6) {
    const size_t record = (i * 53 + 11) % 300;
    const std::vector<uint32_t> found = Seek(2, record, record, -1, 0);  // PARTNO
    // Looks for the record among the results instead of comparing lists, because the record it was
    // copied from, or an added one, can have the same part number.
    EXPECT_NE(std::find(found.begin(), found.end(), uint32_t(record)), found.end());
  }
}

TEST_F(CdxFixtureTest, ResetAndRebuildOfEveryTagGiveTheWritersOrderInTheCreationLayout) {
  ReadNumbers();
  const uintmax_t oldSize = std::filesystem::file_size(mPath);
  OpenAll();
  // Every tag is reset before the first one is built. The offsets expected below describe a file
  // in which all headers and roots are laid out before further nodes are added.
  for (int t = 0; t < kTagCount; ++t) ASSERT_EQ(Raised([&] { mByName[t]->Reset(); }), 0u) << LastText();
  for (int t = 0; t < kTagCount; ++t) {
    auto rows = KeyRows(t);
    int built = 0;
    ASSERT_EQ(Raised([&] { built = mByName[t]->Rebuild(*rows); }), 0u) << LastText();
    ASSERT_EQ(built, 1) << kTags[t].name;
  }
  for (int t = 0; t < kTagCount; ++t) EXPECT_EQ(Walk(mByName[t]), OrderFile(kTags[t].order)) << kTags[t].name;

  // On disk: the directory's three pages, three per tag in directory order,
  // the trees behind them; the old tail is on the free list.
  const std::string file = cdxcheck::ReadFile(mPath);
  EXPECT_GE(file.size(), oldSize) << "the file is not shortened";
  EXPECT_EQ(cdxcheck::Get32(file, 0), 1024u);
  std::vector<cdxcheck::TagInfo> infos;
  std::string why;
  ASSERT_TRUE(cdxcheck::ListTags(file, &infos, &why)) << why;
  ASSERT_EQ(int(infos.size()), kTagCount);
  for (int t = 0; t < kTagCount; ++t) {
    // Three pages of 512 bytes make 1536: the first tag has its header at 1536 and its root at
    // 2560, the fifth at 7680 and 8704.
    EXPECT_EQ(infos[size_t(t)].header, 1536u * uint32_t(t + 1)) << kTags[t].name;
    EXPECT_EQ(cdxcheck::Get32(file, infos[size_t(t)].header), 1536u * uint32_t(t + 1) + 1024) << kTags[t].name;
  }
  ASSERT_TRUE(cdxcheck::CheckFile(mPath, &why, Pads())) << why;
  // Each tag's further nodes follow those of the tag rebuilt before it.
  uint32_t previousLast = 1536u * uint32_t(kTagCount + 1) - 512;
  // previousLast starts at 1536 * 6 - 512 = 8704, the last tag's root page, so the first tag's
  // further nodes must begin at 9216. Pages below 9216 are headers, expressions and roots and are
  // filtered out.
  for (int t = 0; t < kTagCount; ++t) {
    std::vector<uint32_t> live;
    ASSERT_TRUE(cdxcheck::CheckTag(file, infos[size_t(t)].header, kTags[t].numeric ? 0 : ' ', nullptr, &live, &why))
        << why;
    std::vector<uint32_t> nodes;
    for (uint32_t page : live)
      if (page >= 1536u * uint32_t(kTagCount + 1)) nodes.push_back(page);
    ASSERT_FALSE(nodes.empty()) << kTags[t].name;
    std::sort(nodes.begin(), nodes.end());
    EXPECT_EQ(nodes.front(), previousLast + 512) << kTags[t].name;
    // The pages are distinct and sorted, so a span of exactly 512 * (n - 1) bytes between first
    // and last leaves no room for a gap.
    EXPECT_EQ(nodes.back() - nodes.front(), 512u * uint32_t(nodes.size() - 1)) << kTags[t].name << ": contiguous";
    previousLast = nodes.back();
  }

  // Opened again, the rebuilt file walks and seeks as before.
  OpenAll();
  for (int t = 0; t < kTagCount; ++t) {
    EXPECT_EQ(Walk(mByName[t]), OrderFile(kTags[t].order)) << kTags[t].name;
    std::vector<uint32_t> same;
    for (size_t r = 0; r < mKeys[t].size(); ++r)
      if (mKeys[t][r] == mKeys[t][123]) same.push_back(uint32_t(r));
    EXPECT_EQ(Seek(t, 123, 123, -1, 0), same) << kTags[t].name;
  }
}

TEST_F(CdxFixtureTest, AFailedResetMarksTheWholeFileFatal) {
  OpenAll();
  // The directory's root off its page: the reset of the file fails.
  mDirectory->mRoot = 1000;
  // A root of 1000 is not a multiple of the 512-byte page. The reset is called on one tag, but the
  // failure has to be recorded in the directory, through which the loop below sees it on the other
  // tags as well.
  EXPECT_EQ(Raised([&] { mByName[0]->Reset(); }), kTavDriverDiag);
  EXPECT_NE(mDirectory->mStatus & kTavCdxFatal, 0);
  for (int t = 0; t < kTagCount; ++t) {
    mArea.Clear();
    EXPECT_EQ(Raised([&] { mByName[t]->GetKeyExpr(); }), kTavDriverDiag) << kTags[t].name;
    EXPECT_EQ(LastText(), "Previous fatal error on : " + mPath) << kTags[t].name;
    [[maybe_unused]] int answer = -1;
    Row row = RowOf(0);
    mArea.Clear();
    EXPECT_EQ(Raised([&] { answer = mByName[t]->Seek(row.data(), row.data(), -1, 0, &mList); }), kTavDriverDiag);
    EXPECT_EQ(LastText(), "Previous fatal error on : " + mPath) << kTags[t].name;
  }
  // Puts a page-aligned root back before TearDown closes the tags.
  mDirectory->mRoot = 1024;
}

TEST_F(CdxFixtureTest, DamagedDirectoriesAreRefusedWithoutLeavingTagsBehind) {
  const std::string original = cdxcheck::ReadFile(mPath);
  const uint32_t root = cdxcheck::Get32(original, 0);
  // Byte 23 of a leaf is its entry width. The helper below steps by 3 bytes and relies on it.
  ASSERT_EQ(uint8_t(original[root + 23]), 3) << "the fixture's directory has 3-byte entries";
  // Overwrites the low 16 bits of entry i, little-endian, and leaves its third byte alone. For i =
  // 3 and 0xFE00 it writes 0x00 at root + 33 and 0xFE at root + 34.
  auto setEntryRecNo = [root](std::string& f, int i, uint32_t recno) {
    f[root + 24 + size_t(i) * 3] = char(recno & 0xFF);
    f[root + 24 + size_t(i) * 3 + 1] = char((recno >> 8) & 0xFF);
  };
  std::vector<cdxcheck::TagInfo> infos;
  std::string why;
  ASSERT_TRUE(cdxcheck::ListTags(original, &infos, &why)) << why;
  // One kind of damage and the refusal it must cause. Several cases change a single byte: 0x7F as
  // the third byte of a little-endian root offset adds 0x7F0000 to it, and 0xE0 as options
  // includes the directory bit, 128. A text that ends in a blank is completed with the file's
  // path.
  struct Case {
    const char* label;
    std::function<void(std::string&)> damage;
    TavConditionCode code;
    const char* text;  // null: any text
  } cases[] = {
      {"directory root not a single leaf", [&](std::string& f) { f[root] = 2; }, kTavDriverDiag, "Too many tags"},
      {"entry beyond the file", [&](std::string& f) { setEntryRecNo(f, 3, 0xFE00); }, kTavDriverDiag,
       "Index file corrupted : "},
      {"entry off a page boundary", [&](std::string& f) { setEntryRecNo(f, 1, infos[1].header + 4); },
       kTavDriverDiag, "Index file corrupted : "},
      {"two entries name one tag", [&](std::string& f) { setEntryRecNo(f, 4, infos[0].header); }, kTavDriverDiag,
       "Index file corrupted : "},
      {"a tag's key length differs from its expression's",
       [&](std::string& f) { f[infos[2].header + 12] = 9; }, kTavDriverDiag, "Index file corrupted : "},
      {"a tag's root beyond the file",
       [&](std::string& f) { f[infos[4].header + 2] = 0x7F; }, kTavDriverDiag, "Index file corrupted : "},
      {"a tag that claims to be a directory",
       [&](std::string& f) { f[infos[1].header + 14] = char(0xE0); }, kTavDriverDiag, "Index file corrupted : "},
      {"a tag's expression that does not compile",
       [&](std::string& f) { std::memcpy(&f[infos[3].header + 512], "NOSUCH(", 7); }, kTavDriverDiag, nullptr},
  };
  for (const Case& c : cases) {
    // Each case starts from the undamaged bytes, so the damage of one does not carry over to the
    // next.
    std::string f = original;
    c.damage(f);
    {
      // The inner block closes the stream, which flushes the bytes to disk before the file is
      // opened below.
      std::ofstream out(mPath, std::ios::binary | std::ios::trunc);
      out.write(f.data(), std::streamsize(f.size()));
    }
    mArea.Clear();
    auto directory = std::make_unique<CTavCdxTag>();
    // Opening the directory still succeeds in each case; the refusal has to come from OpenTags.
    ASSERT_EQ(Raised([&] { directory->Open(CTavUcStr(mPath.c_str()), &mColumns, 0, mCharSet); }), 0u) << c.label;
    CTavCdxTag* chain = nullptr;
    EXPECT_EQ(Raised([&] { directory->OpenTags(&mColumns, &chain); }), c.code) << c.label;
    if (c.text) {
      const std::string expected = std::string(c.text) + (std::string(c.text).back() == ' ' ? mPath : "");
      EXPECT_EQ(LastText(), expected) << c.label;
    }
    EXPECT_EQ(chain, nullptr) << c.label;
    // With no references left, the unique_ptr is again the directory's only owner and frees it at
    // the end of the iteration.
    EXPECT_EQ(directory->mRefCount, 0) << c.label << ": every partly made tag was released";
  }
}

TEST_F(CdxFixtureTest, ASecondPackStartsOverFromTheCreationLayout) {
  ReadNumbers();
  OpenAll();
  // The second pass resets a file that the first one has just built, not the other program's
  // layout.
  for (int pass = 0; pass < 2; ++pass) {
    for (int t = 0; t < kTagCount; ++t) ASSERT_EQ(Raised([&] { mByName[t]->Reset(); }), 0u) << LastText();
    for (int t = 0; t < kTagCount; ++t) {
      auto rows = KeyRows(t);
      int built = 0;
      ASSERT_EQ(Raised([&] { built = mByName[t]->Rebuild(*rows); }), 0u) << LastText();
      ASSERT_EQ(built, 1) << "pass " << pass << " " << kTags[t].name;
    }
  }
  std::string why;
  // CheckFile wants each page either used by one tag or on the free list once, so pages of the
  // first build that were lost, or freed while still in use, would show here.
  ASSERT_TRUE(cdxcheck::CheckFile(mPath, &why, Pads())) << why;
  for (int t = 0; t < kTagCount; ++t) EXPECT_EQ(Walk(mByName[t]), OrderFile(kTags[t].order)) << kTags[t].name;
}

}  // namespace
