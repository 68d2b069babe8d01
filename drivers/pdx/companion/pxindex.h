// tavpdx16: the primary index (.px) of a keyed table, kept in step with its
// .db by every change.
//
// The file is what pxlib reads (PX_read_primary_index, PX_add_primary_index
// and its reads through the index): a header as pxlib writes it, then 2 KB
// blocks chained like a .db's. Each entry is a key and three Paradox shorts
// {block, records, 0}. With one level the root block (block 1) holds one
// entry per data block, in chain order: its first key, its number and its
// record count. With two levels the root holds one entry per leaf {the
// leaf's first key, its block, the records under it, 0} and the leaves,
// chained after the root in order, hold the data blocks' entries. A change
// plans the bytes it writes from the chain before and after it: only the
// leaves whose data blocks changed (split in two when full, unlinked when
// empty), the root and the header, so its cost follows the index's depth.
// What does not fit that (a first index, one that does not describe the
// table, a change of level, a full root) is planned as the whole file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/pdx/companion/pxfile.h"
#include "drivers/pdx/companion/pxtable.h"
#include "platform/file.h"

class PdxIndexFile {
 public:
  struct Region {
    uint64_t mAt;
    std::string mBytes;
  };

  // The index of the table `db` at `path`, whose key is `keys` (the leading
  // columns): nothing read yet.
  void Setup(const std::string& db, const std::string& path, const std::vector<PdxColumn>& keys);
  bool Active() const { return !mPath.empty(); }
  const std::string& Path() const { return mPath; }
  // Forgets what was read: the next plan reads the file again (another
  // writer changed the table).
  void Forget() { mKnown = false; }

  // The regions that make the file describe `after` when it describes
  // `before` (read from the file when not known yet; a file that does not
  // describe `before` is planned anew whole), and the file's size after
  // them. 0, kPdxTableFull (two levels cannot cover `after`) or
  // kPdxGeneralError.
  int16_t Plan(const std::vector<PdxFile::Block>& before, const std::vector<PdxFile::Block>& after,
               std::vector<Region>* regions, uint64_t* size);
  // The plan was written: it is the file's state now.
  void Accept();

  // The whole file for `blocks` (as Plan writes it anew), into *out: 0 or
  // kPdxTableFull.
  int16_t Image(const std::vector<PdxFile::Block>& blocks, std::string* out);

 private:
  struct Leaf {
    uint32_t mNumber = 0;   // its block in the file
    uint32_t mCount = 0;    // entries
    uint32_t mRecords = 0;  // records of the data blocks it lists
  };
  // Reads the file as the model of `blocks`: false when it is missing or
  // does not describe them.
  bool Read(const std::vector<PdxFile::Block>& blocks);
  int16_t PlanWhole(const std::vector<PdxFile::Block>& after, std::vector<Region>* regions, uint64_t* size);
  // The header pxlib writes for this index, with the counts of the plan.
  bool Header(uint32_t entries, std::string* out);
  std::string Block(uint32_t next, uint32_t previous, const std::vector<std::string>& entries) const;
  std::string Entry(const std::string& key, uint32_t block, uint32_t records) const;

  std::string mDb, mPath, mName;
  std::vector<PdxColumn> mKeys;
  uint32_t mKeySize = 0;
  uint32_t mPerBlock = 0;
  std::string mHeader;  // pxlib's header of this index, counts aside
  // The file as known: its levels (0 for no blocks), its leaves in order
  // (with one level, the root alone) and its blocks.
  bool mKnown = false;
  uint32_t mLevels = 0;
  std::vector<Leaf> mLeaves;
  uint32_t mFileBlocks = 0;
  uint32_t mFileHeaderSize = 0;
  // The state a plan leads to.
  bool mPlanned = false;
  uint32_t mPlanLevels = 0;
  std::vector<Leaf> mPlanLeaves;
  uint32_t mPlanFileBlocks = 0;
};
