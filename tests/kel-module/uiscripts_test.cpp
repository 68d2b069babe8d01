// The scripts of the programming-interface tests (tests/kel-ui/scripts,
// run there in-process through a relay module) run here in korv with the
// module itself, after scripts/fox.ks (and a script's own setup) has made
// the state they start from: each transcript is golden as
// scripts/ui_<name>.golden, and its script part is held against the
// in-process transcript.
#include <unistd.h>

#include <regex>

#include "tests/kel-module/korvrun.h"

namespace moduletest {
namespace {

#ifdef TAV_FOX_PROGRAM

// The first line of a script that is no comment.
std::string FirstLine(const char* name) {
  std::istringstream in(
      Read(fs::path(KEL_MODULE_TESTS).parent_path() / "kel-ui" / "scripts" / (std::string(name) + ".ks")));
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != ';') return line;
  return "";
}

struct UiCase {
  const char* name;
  const char* setup;  // a script run after fox.ks, or ""
  const char* names;  // the library's character set, or ""
};

class UiScript : public KorvModule, public ::testing::WithParamInterface<UiCase> {
 protected:
  void SetUp() override {
    KorvModule::SetUp();
    fs::create_directories(mDir / "data" / "s");
    std::string ini = Read(fs::path(TAV_FIXTURE_DIR) / "TAV.INI");
    if (*GetParam().names) ini.insert(ini.find('\n', ini.find("[TAV]")) + 1, "Names=" + std::string(GetParam().names) + "\n");
    ini += "\n[Fox]\nDriver=FoxDriver\nFOX=" + (mDir / "data").string() +
           "\nFOX.S=s\nCATALOG=FOX\nSCHEMA=S\nNAMES=cp1252\n\n[FOXPRO CODEPAGE NUMBERS]\ncp1252=3\n\n"
           "[FoxDriver]\nPath=" TAV_FOX_PROGRAM "\n";
    Write(mDir / "TAV.INI", ini);
    mOwnIni = true;
    // The driver korv starts is this test's own and ends soon after korv.
    mEnv = "TAV_IPC_NAMESPACE=kelui" + std::to_string(getpid()) + GetParam().name + " TAV_TEST_IDLE_MS=50 ";
  }
};

TEST_P(UiScript, RunsInKorvWithTheModule) {
  const UiCase& c = GetParam();
  const fs::path kelUi = fs::path(KEL_MODULE_TESTS).parent_path() / "kel-ui" / "scripts";
  std::string script = Read(fs::path(KEL_MODULE_TESTS) / "scripts" / "fox.ks");
  if (*c.setup) script += Read(fs::path(KEL_MODULE_TESTS) / "scripts" / (std::string(c.setup) + ".ks"));
  script += ReplaceAll(Read(kelUi / (std::string(c.name) + ".ks")), "@DIR@", mDir.string());
  std::string transcript;
  EXPECT_EQ(Run(script, &transcript), 0) << transcript;
  Golden(std::string("ui_") + c.name, ReplaceAll(transcript, (mDir / "data").string(), "<data>"));
  // The script's part says what the in-process run says, but for the
  // status of the current DO's root node (the in-process fixture made that
  // node before it connected Fox, here Fox is connected first: bit 8) and
  // the handles of the entities the module makes itself (the in-process
  // fixture registers the links' application when the drawing is read,
  // the module when it first writes a link, one object later).
  const std::regex made("<entity #[0-9A-F]+>");
  const size_t from = transcript.find("Command: " + FirstLine(c.name));
  const size_t to = transcript.rfind("module kel unloaded");
  ASSERT_NE(from, std::string::npos) << transcript;
  ASSERT_NE(to, std::string::npos) << transcript;
  std::istringstream here(ReplaceAll(transcript.substr(from, to - from), "<dir>", "@DIR@")),
      there(Read(kelUi / (std::string(c.name) + ".out")));
  std::string a, b, previous;
  int line = 0;
  while (std::getline(there, b)) {
    ++line;
    ASSERT_TRUE(std::getline(here, a)) << "line " << line;
    if (previous != "Command: (KEL_HCS_API 15)") {
      EXPECT_EQ(std::regex_replace(a, made, "<entity>"), std::regex_replace(b, made, "<entity>")) << "line " << line;
    }
    previous = b;
  }
  EXPECT_FALSE(std::getline(here, a)) << a;
}

INSTANTIATE_TEST_SUITE_P(Scripts, UiScript,
                         ::testing::Values(UiCase{"modes", "", ""}, UiCase{"hosttext", "fox_hosttext", "cp1252"}),
                         [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace
}  // namespace moduletest
