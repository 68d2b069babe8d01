// The ODBC module in this process: options of a connection and the
// module's list after connects that fail and from many threads.
#include <dlfcn.h>

#include <memory>
#include <thread>

#include "drivers/odbc/odbc.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tests/odbc/odbcsources.h"

namespace {

using namespace odbctest;


// The driver manager caches the ini files it read in blocks that only
// libodbcinst's globals point to, and unloads that library when its last
// environment is freed: the leak checker would report the cache as lost.
// Held loaded, the cache stays reachable.
void KeepOdbcinstLoaded() {
  static void* const held = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
  (void)held;
}

class OdbcModuleTest : public OdbcTest {
 protected:
  void SetUp() override {
    KeepOdbcinstLoaded();
    OdbcTest::SetUp();
    TavOdbcDriverStartup();
    ASSERT_NE(TavOdbcEnvironment(), nullptr);
    mArea.Create(20);
    mScope = std::make_unique<CTavCurrentAreaScope>(&mArea);
  }
  void TearDown() override {
    mScope.reset();
    TavOdbcDriverShutdown();
    OdbcTest::TearDown();
  }
  // Connects `environment` through `module`; the raised code (0 on success).
  TavConditionCode Connect(CTavOdbcModule& module, const char* environment, CTavDbms** out,
                           const char* user = "", const char* password = "") {
    *out = nullptr;
    const CTavUcStr env = Wide(environment), who = Wide(user), secret = Wide(password);
    return TavTry(
        [&] {
          module.Connect(out, &env, &who, &secret);
          return TavConditionCode(0);
        },
        [](TavConditionCode code) { return code; });
  }
  CTavDDA mArea;
  std::unique_ptr<CTavCurrentAreaScope> mScope;
};

TEST_F(OdbcModuleTest, FailedConnectsLeaveNothingListed) {
  CTavOdbcModule module;
  ASSERT_EQ(module.Init(), 1);
  CTavDbms* made = nullptr;
  EXPECT_NE(Connect(module, "NoSuchSource", &made), 0u);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(module.Count(), 0);
  // A character set the library does not define fails the connect too.
  WriteTavIni("NAMES=no-such-set\n");
  EXPECT_NE(Connect(module, "Lite", &made), 0u);
  EXPECT_EQ(module.Count(), 0);
  WriteTavIni();
  ASSERT_EQ(Connect(module, "Lite", &made), 0u) << AreaTexts(mArea);
  EXPECT_EQ(module.Count(), 1);
  ASSERT_EQ(module.Disconnect(&made), 1);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(module.Count(), 0);
}

TEST_F(OdbcModuleTest, ConnectsFromManyThreadsKeepTheListWhole) {
  CTavOdbcModule module;
  ASSERT_EQ(module.Init(), 1);
  std::vector<std::thread> threads;
  std::vector<int> failures(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      CTavDDA area;
      area.Create(20);
      CTavCurrentAreaScope scope(&area);
      for (int round = 0; round < 5; ++round) {
        CTavDbms* made = nullptr;
        if (Connect(module, "Lite", &made) != 0 || !made) {
          ++failures[static_cast<size_t>(t)];
          continue;
        }
        module.Disconnect(&made);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(6, 0));
  EXPECT_EQ(module.Count(), 0);
}

struct OptionCase {
  const char* name;
  const char* options;
  int32_t emulation;
  const char* defaultCatalog;
  const char* defaultSchema;
  const char* infoSchema;
  const char* charSet;
};

class OdbcOptionTest : public OdbcModuleTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OdbcOptionTest, OptionsOfTheEnvironmentSectionSetTheConnection) {
  const OptionCase& k = GetParam();
  WriteTavIni(k.options);
  CTavOdbcModule module;
  ASSERT_EQ(module.Init(), 1);
  CTavDbms* made = nullptr;
  ASSERT_EQ(Connect(module, "Lite", &made), 0u) << AreaTexts(mArea);
  auto* dbms = static_cast<CTavOdbcDbms*>(made);
  EXPECT_EQ(dbms->Emulation(), k.emulation);
  EXPECT_EQ(Narrow(dbms->DefaultCatalog()), k.defaultCatalog);
  EXPECT_EQ(Narrow(dbms->DefaultSchema()), k.defaultSchema);
  EXPECT_EQ(Narrow(dbms->InformationSchema().Name()), k.infoSchema);
  if (*k.infoSchema) {
    EXPECT_NE(dbms->InformationSchema().IsDelimited(), 0u);
  }
  EXPECT_STREQ(TavCharSetName(dbms->CharSet()), k.charSet);
  module.Disconnect(&made);
}

INSTANTIATE_TEST_SUITE_P(
    Options, OdbcOptionTest,
    ::testing::Values(
        OptionCase{"None", "", 1, "", "", "", "ascii"},
        OptionCase{"Defaults", "DEFAULT_CATALOG=main\nDEFAULT_SCHEMA=dbo\n", 1, "main", "dbo", "", "ascii"},
        // Supported in any case: the defaults are then not read.
        OptionCase{"SupportedLower", "SET_SCHEMA=supported\nDEFAULT_CATALOG=main\nDEFAULT_SCHEMA=dbo\n", 0, "",
                   "", "", "ascii"},
        OptionCase{"SupportedMixed", "SET_SCHEMA=SuPpOrTeD\nDEFAULT_SCHEMA=dbo\n", 0, "", "", "", "ascii"},
        OptionCase{"OtherValue", "SET_SCHEMA=yes\nDEFAULT_SCHEMA=dbo\n", 1, "", "dbo", "", "ascii"},
        OptionCase{"InformationSchema", "INFORMATION_SCHEMA=sys\n", 1, "", "", "sys", "ascii"},
        OptionCase{"Names", "NAMES=cp1252\n", 1, "", "", "", "cp1252"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

}  // namespace
