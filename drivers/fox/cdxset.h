// FoxPro driver: the index set of one table: the tags of all its index
// files, opened together, and the creation of tags in the table's
// structural compound file (named after the table), made on first need.
#pragma once

#include <cstdint>

#include "tav/foundation/object.h"
#include "tav/foundation/ucstr.h"

class CTavCdxTag;
class CTavFoxColumnList;
class CTavRowList;
struct CTavCharSet;

// Failures are driver diagnostics (category 2) and 0xCF00, or the
// conditions of the file layer and the expression compiler; an operation
// that raises answers 0 to a caller without a TRY level. Used by the
// table's connection thread.
class CTavCdxIndexSet : public CTavObject {
 public:
  CTavCdxIndexSet() = default;
  // Destroys every tag (each releases its file with its last tag) and a
  // directory that was never opened.
  ~CTavCdxIndexSet() override;
  CTavCdxIndexSet(const CTavCdxIndexSet&) = delete;
  CTavCdxIndexSet& operator=(const CTavCdxIndexSet&) = delete;

  // Opens the index files of `paths` (null-terminated; the structural file
  // first, which may be missing: its path is kept for CreateTag). Each
  // file's tags go in front of the chain. An opening disturbed by another
  // writer starts again, at most 100 times: (2, 3) "Index file busy : %s".
  // `columns` must outlive the set. Answers 1.
  int OpenAll(const CTavUcStr* const* paths, const CTavFoxColumnList* columns, int32_t openFlags,
              const CTavCharSet* charSet, const CTavUcStr& collation);
  // Adds tag `name` (1 to 10 characters, compared in upper case) with key
  // expression `expression` to the structural file, creating the file when
  // it is missing, and bulk-builds it from `rows` (as CTavCdxTag::Build).
  // Refusals: (2, 7) "Invalid tag name length", (2, 9) "Tag name already
  // exists : %s", (2, 8) "Too many tags". Answers 1, or 0 when the build
  // reported failure; a failure marks the file fatal.
  int CreateTag(const CTavUcStr& name, const CTavFoxColumnList* columns,
                const CTavUcStr& expression, int32_t unique, int32_t descending, int32_t openFlags,
                CTavRowList& rows);
  int32_t GetTagCount() const { return mTagCount; }
  // Tag i of the chain (0-based, directories skipped); null beyond the count.
  CTavCdxTag* GetTag(int32_t i) const;

  int32_t mTagCount = 0;
  CTavCdxTag* mDirectory = nullptr;
  CTavUcStr* mPendingPath = nullptr;
  CTavCdxTag* mTags = nullptr;
  const CTavCharSet* mCharSet = nullptr;
  CTavUcStr mCollation;
};
