// Test helper of the module tests: korv with the module in the setting a
// new user starts from. The environment Demo (FoxPro, catalog DEMO, schema
// SHOP) is connected through KELADMIN, the table T (ID INTEGER, NAME
// CHAR(20)) holds rows 1, 2 and 3, the link path name L1 keys T by ID and
// is the current DO, and two circles #F and #10 stand in the drawing.
#pragma once

#include <unistd.h>

#include <string>

#include "tests/kel-module/korvlive.h"
#include "tests/kel-module/korvrun.h"

namespace moduletest {

#ifdef TAV_FOX_PROGRAM

// The setup, one typed line each (an empty line is Enter).
inline const char* const kDemoSetup =
    "SETVAR CMDDIA 0\n"
    "KELADMIN\nEnvironment\nDemo\nOptions\nConnect\n\n\neXit\nCatalog\nDEMO\nSchema\nSHOP\neXit\n"
    "KELSQLED\nSQL\nCREATE TABLE T (ID INTEGER, NAME CHAR(20))\nINSERT INTO T VALUES (1, 'one')\n"
    "INSERT INTO T VALUES (2, 'two')\nINSERT INTO T VALUES (3, 'three')\n\neXit\n"
    "KELADMIN\nTable\nT\nOptions\nLink-paths\nNew\nID\n\nL1\neXit\neXit\nLpn\nL1\neXit\n"
    "MAKE Circle center=0,0,0 radius=1\n!expect made #F\n"
    "MAKE Circle center=5,0,0 radius=1\n!expect made #10\n";

class DemoSession : public KorvModule {
 protected:
  void SetUp() override {
    KorvModule::SetUp();
    fs::create_directories(mDir / "catalog" / "shop");
    std::string ini = Read(fs::path(TAV_FIXTURE_DIR) / "TAV.INI");
    ini += "\n[ENVIRONMENTS]\nDemo=Demo\n\n[KEL_CATALOGS]\nDemo=DEMO\n\n[Demo]\nDriver=FoxDriver\nDEMO=" +
           (mDir / "catalog").string() +
           "\nDEMO.SHOP=shop\nCATALOG=DEMO\nSCHEMA=SHOP\nNAMES=cp1252\n\n[FOXPRO CODEPAGE NUMBERS]\ncp1252=3\n\n"
           "[FoxDriver]\nPath=" TAV_FOX_PROGRAM "\n";
    Write(mDir / "TAV.INI", ini);
    mOwnIni = true;
    // The driver korv starts is this test's own and ends soon after korv.
    mNamespace = "keldemo" + std::to_string(getpid()) + mDir.filename().string();
    mEnv = "TAV_IPC_NAMESPACE=" + mNamespace + " TAV_TEST_IDLE_MS=50 ";
  }

  // The library's active character set (the [TAV] key Names).
  void UseNames(const std::string& set) {
    std::string ini = Read(mDir / "TAV.INI");
    ini.insert(ini.find('\n', ini.find("[TAV]")) + 1, "Names=" + set + "\n");
    Write(mDir / "TAV.INI", ini);
  }

  // Runs the setup, then `steps`; answers korv's exit status.
  int RunDemo(const std::string& steps, std::string* transcript) {
    return Run(std::string(kDemoSetup) + steps, transcript, "--module MODULE_PATH --drawing d.kvd");
  }

  // Starts korv with the module on the drawing d.kvd, typed at through a
  // pseudo-terminal (`terminal`) or pipes, the setup not yet typed.
  void StartLive(LiveKorv& korv, bool terminal) {
    korv.Start(mDir, {"TAV=" + mDir.string(), "TAV_IPC_NAMESPACE=" + mNamespace, "TAV_TEST_IDLE_MS=50"}, KEL_KORV,
               {"--module", KEL_MODULE, "--drawing", "d.kvd", "--transcript", "out.tr"}, terminal);
  }

  // Kills the FoxPro driver of this test's korv as a crash would: how many.
  int KillDriver() { return LiveKorv::KillPrograms("tavfxp", "TAV_IPC_NAMESPACE=" + mNamespace); }

  // The transcript from the first line of `steps` on.
  static std::string After(const std::string& transcript, const std::string& firstStep) {
    const size_t at = transcript.find("Command: " + firstStep);
    return at == std::string::npos ? transcript : transcript.substr(at);
  }

  std::string mNamespace;
};

#endif

}  // namespace moduletest
