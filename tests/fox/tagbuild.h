// Test helper of the FoxPro tests: builds tags over character records into a
// .cdx in the test process, through key plans and the index set, the way
// CREATE INDEX does, so that a test can start from an indexed table it
// wrote itself.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "drivers/fox/cdx.h"
#include "drivers/fox/cdxset.h"
#include "drivers/fox/indexexpr.h"
#include "drivers/fox/keyplan.h"
#include "drivers/fox/layout.h"
#include "tav/values/char.h"
#include "tests/fox/foxtest.h"

namespace foxtest {

// Defines `columns` as character columns of the given names and lengths in
// `charSet` and computes the layout. Fails the test on a refusal.
inline void DefineCharColumns(CTavFoxColumnList* columns, CTavCharSet* charSet,
                              const std::vector<std::pair<const char*, int32_t>>& definitions) {
  ASSERT_NE(charSet, nullptr);
  ASSERT_EQ(columns->SetColumnCount(int32_t(definitions.size()), charSet), 1);
  for (size_t i = 0; i < definitions.size(); ++i)
    ASSERT_EQ(columns->DefineColumn(int32_t(i), CTavUcStr(definitions[i].first), kTavFoxColChar,
                                    definitions[i].second, 0),
              1);
  ASSERT_EQ(columns->ComputeLayout(), 1);
}

// Adds one tag per expression of `tags` (named after it) to the .cdx at
// `cdxPath` (created when missing) over `records`: one text per column of
// `columns`, which must all be character columns of the given `lengths`.
// Record numbers count from 0 in the order given. The tags are unique when
// asked. Fails the test on any raised condition.
inline void BuildCharTags(const std::string& cdxPath, CTavFoxColumnList* columns, CTavCharSet* charSet,
                          const std::vector<int32_t>& lengths, const std::vector<std::string>& tags,
                          const std::vector<std::vector<std::string>>& records, bool unique = false) {
  CTavCdxIndexSet set;
  CTavUcStr cdx(cdxPath.c_str());
  const CTavUcStr* paths[] = {&cdx, nullptr};
  ASSERT_EQ(Raised([&] { set.OpenAll(paths, columns, 0, charSet, CTavUcStr("")); }), 0u);
  for (const std::string& tag : tags) {
    CTavFoxIndexExpr expr;
    ASSERT_EQ(Raised([&] { expr.Compile(CTavUcStr(tag.c_str()), columns, 0, charSet, CTavUcStr("")); }), 0u);
    CTavFoxKeyPlan plan;
    ASSERT_EQ(plan.Prepare(&expr), 1);
    for (size_t r = 0; r < records.size(); ++r) {
      std::vector<CTavChar> values;
      values.reserve(lengths.size());
      for (size_t c = 0; c < lengths.size(); ++c) {
        values.emplace_back(lengths[c]);
        values.back().SetString(CTavUcStr(records[r][c].c_str()));
      }
      std::vector<CTavValue*> row;
      for (CTavChar& v : values) row.push_back(&v);
      ASSERT_EQ(Raised([&] { plan.Add(uint32_t(r), row.data()); }), 0u);
    }
    ASSERT_EQ(plan.Finish(), 1);
    int answer = 0;
    ASSERT_EQ(Raised([&] {
                answer = set.CreateTag(CTavUcStr(tag.c_str()), columns, CTavUcStr(tag.c_str()), unique ? 1 : 0, 0, 0,
                                       plan.Rows());
              }),
              0u);
    ASSERT_EQ(answer, 1);
  }
  for (int32_t i = 0; i < set.GetTagCount(); ++i) ASSERT_EQ(Raised([&] { set.GetTag(i)->Flush(); }), 0u);
}

}  // namespace foxtest
