// Tests of the module inside korv: start-up and unload, registration,
// command entry and function invocation, through scripts with golden
// transcripts (scripts/<name>.ks beside <name>.golden).
#include "tests/kel-module/korvrun.h"

namespace moduletest {
namespace {

struct GoldenCase {
  const char* name;
  const char* args;  // korv's arguments before the script
};

class ModuleGolden : public KorvModule, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(ModuleGolden, TranscriptMatchesItsGolden) {
  const GoldenCase& g = GetParam();
  std::string transcript;
  EXPECT_EQ(Run(Script(g.name), &transcript, g.args), 0) << transcript;
  Golden(g.name, transcript);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ModuleGolden,
                         ::testing::Values(GoldenCase{"lifecycle", ""},
                                           GoldenCase{"functions", "--module MODULE_PATH"},
                                           GoldenCase{"commands", "--module MODULE_PATH"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KorvModule, UnloadLeavesTheHostsMemoryAsBeforeTheLoad) {
  std::string transcript;
  ASSERT_EQ(Run(Script("lifecycle"), &transcript, ""), 0) << transcript;
  const std::vector<std::string> stats = MemStats(transcript);
  ASSERT_EQ(stats.size(), 4u) << transcript;
  EXPECT_NE(stats[0], stats[1]) << "the module holds memory while loaded";
  EXPECT_EQ(stats[0], stats[2]);
  EXPECT_EQ(stats[0], stats[3]);
}

}  // namespace
}  // namespace moduletest
