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

// Without its local name KELADMIN is not registered: the five commands
// before it are, start-up fails, and no KEL is found afterwards.
TEST_F(KorvModule, AMissingLocalNameFailsTheStartUpAfterFiveCommands) {
  MessageFile({"16 1"}, {});
  std::string transcript;
  Run(Script("failures"), &transcript, "");
  Golden("missing_local_name", transcript);
  const std::vector<std::string> stats = MemStats(transcript);
  ASSERT_EQ(stats.size(), 3u) << transcript;
  EXPECT_EQ(stats[0], stats[1]);
  EXPECT_EQ(stats[0], stats[2]);
}

// The translated local name and the global name in another case run with
// the message file's keywords; the global name as typed with the built-in.
TEST_F(KorvModule, OnlyTheGlobalNameAsTypedGetsTheBuiltInKeywords) {
  MessageFile({"16 5", "23 9", "23 10", "23 11", "23 12", "23 59", "23 60", "25 5"},
              {"16 5 KSELECT", ".line 23 9 Grafisch/Textlich/Ende <Ende>: ", "23 10 Grafisch Textlich Ende"});
  std::string transcript;
  EXPECT_EQ(Run("SETVAR CMDDIA 0\nKSELECT\nEnde\nkelselect\nEnde\nKELSELECT\neXit\nKSELECT\neXit\nEnde\n", &transcript), 0)
      << transcript;
  Golden("global_name", transcript);
}

// A second copy of the module finds "Kel_Class" taken and registers
// nothing of its own; the first goes on working.
TEST_F(KorvModule, ASecondCopyFindsKelClassTaken) {
  fs::copy_file(KEL_MODULE, mDir / "kel2.so");
  fs::copy_file(fs::path(KEL_MODULE).parent_path() / "KEL.kdl", mDir / "KEL.kdl");
  std::string transcript;
  EXPECT_EQ(Run("MODULE LOAD " + (mDir / "kel2.so").string() +
                    "\n(KEL_ERRQTY)\nMODULE UNLOAD kel2\n(KEL_ERRQTY)\nSETVAR CMDDIA 0\nKELSELECT\neXit\n",
                &transcript),
            0)
      << transcript;
  Golden("kel_class_taken", transcript);
}

// A refused allocation anywhere in start-up, in each memory family: a
// failed start-up leaves no memory and no "Kel_Class" behind, and an
// unload after any outcome leaves the host's memory as it was. The walk
// ends once ten refusals in a row fell past start-up (the module then
// holds what it holds after an undisturbed start).
TEST_F(KorvModule, ARefusedAllocationAtStartUpLeavesNothingBehind) {
  const auto script = [](const std::string& failalloc) {
    return "MEMSTAT\n" + failalloc + "MODULE LOAD MODULE_PATH\nMEMSTAT\n(modcall \"Kel_Class\" 49)\nMODULE UNLOAD kel\n"
           "MEMSTAT\n";
  };
  std::string transcript;
  Run(script(""), &transcript, "");
  const std::vector<std::string> undisturbed = MemStats(transcript);
  ASSERT_EQ(undisturbed.size(), 3u) << transcript;
  for (const char* family : {"object", "table", "text"}) {
    int pastStartUp = 0, failures = 0;
    bool outOfMemory = false;
    for (int n = 1; n <= 2000 && pastStartUp < 10; ++n) {
      Run(script("!failalloc " + std::string(family) + " " + std::to_string(n) + "\n"), &transcript, "");
      const std::vector<std::string> stats = MemStats(transcript);
      ASSERT_EQ(stats.size(), 3u) << transcript;
      EXPECT_EQ(stats[0], stats[2]) << family << " " << n << "\n" << transcript;
      pastStartUp = stats[1] == undisturbed[1] ? pastStartUp + 1 : 0;
      if (transcript.find("Can't initialize KEL") != std::string::npos) {
        ++failures;
        EXPECT_EQ(stats[0], stats[1]) << family << " " << n << "\n" << transcript;
        EXPECT_NE(transcript.find("no registry object Kel_Class"), std::string::npos) << transcript;
        outOfMemory = outOfMemory || transcript.find("\nOut of memory") != std::string::npos;
      }
    }
    EXPECT_EQ(pastStartUp, 10) << family;
    if (std::string(family) != "text") {
      EXPECT_GT(failures, 0) << family;
    }
    if (std::string(family) == "object") {
      EXPECT_TRUE(outOfMemory);
    }
  }
}

// Records shown on the command line are cut to the 131 bytes of their
// display buffer.
TEST_F(KorvModule, ARecordsTextIsShownCutToItsBuffer) {
  MessageFile({"1 3"}, {"1 3 " + std::string(200, 'x')});
  bool shown = false;
  for (int n = 1; n <= 60 && !shown; ++n) {
    std::string transcript;
    Run("!failalloc object " + std::to_string(n) + "\nMODULE LOAD MODULE_PATH\n", &transcript, "");
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find("xxxx");
      if (at == std::string::npos) continue;
      // The line may end in the host's next output.
      const size_t end = line.find_first_not_of('x', at);
      EXPECT_EQ(end == std::string::npos ? line.size() : end, 131u) << line;
      shown = true;
    }
  }
  EXPECT_TRUE(shown);
}

// The drawings of the link tests: two points linked through L1 and a block
// "door" holding two more (linked.kvd), and the two points alone with
// their LPN (part.kvd).
class LinkedDrawing : public KorvModule {
 protected:
  void SetUp() override {
    KorvModule::SetUp();
    for (const char* f : {"linked.kvd", "part.kvd"})
      fs::copy_file(fs::path(KEL_MODULE_TESTS) / "drawings" / f, mDir / f);
  }
  // The objects of a class in a saved drawing.
  int Objects(const char* file, const std::string& cls) {
    const std::string text = Read(mDir / file);
    int n = 0;
    for (size_t at = 0; (at = text.find(" " + cls + " owner", at)) != std::string::npos; ++at) ++n;
    return n;
  }
};

TEST_F(LinkedDrawing, LinksFollowTheHostsCommands) {
  std::string transcript;
  EXPECT_EQ(Run(Script("drawing"), &transcript, "--module MODULE_PATH --drawing linked.kvd"), 0) << transcript;
  Golden("drawing", transcript);
  EXPECT_EQ(Objects("out.kvd", "CKelDLPNTableRecord"), 1);
  EXPECT_EQ(Objects("fresh.kvd", "CKelDLPNTableRecord"), 1);
}

TEST_F(LinkedDrawing, LinksFollowAnAttachedReference) {
  std::string transcript;
  EXPECT_EQ(Run(Script("xref"), &transcript, "--module MODULE_PATH --drawing linked.kvd"), 0) << transcript;
  Golden("xref", transcript);
  EXPECT_EQ(Objects("bound.kvd", "CKelDLPNTableRecord"), 1);
}

TEST_F(LinkedDrawing, ADetachedReferenceTakesItsContentsLinksAlong) {
  std::string transcript;
  EXPECT_EQ(Run(Script("detach"), &transcript, "--module MODULE_PATH --drawing linked.kvd"), 0) << transcript;
  Golden("detach", transcript);
}

TEST_F(LinkedDrawing, LinksFollowARedefinedBlockThroughUndoAndRedo) {
  std::string transcript;
  EXPECT_EQ(Run(Script("blocks"), &transcript, "--module MODULE_PATH --drawing linked.kvd"), 0) << transcript;
  Golden("blocks", transcript);
}

// Saved by the host without the module, the LPN records stay as objects of
// an unknown class and the links are all there when the module reads the
// drawing again.
TEST_F(LinkedDrawing, ADrawingSavedWithoutTheModuleLosesNothing) {
  std::string transcript;
  ASSERT_EQ(Run("SAVE plain.kvd\n", &transcript, "--drawing linked.kvd"), 0) << transcript;
  EXPECT_EQ(Objects("plain.kvd", "CKelDLPNTableRecord"), 1);
  ASSERT_EQ(Run("(KEL_LSQTY (KEL_LSCREATE 5 \"L1\"))\nSAVE again.kvd\n", &transcript,
                "--module MODULE_PATH --drawing plain.kvd"),
            0)
      << transcript;
  EXPECT_NE(transcript.find("=> 4\n"), std::string::npos) << transcript;
  EXPECT_EQ(Read(mDir / "again.kvd"), Read(mDir / "linked.kvd"));
}

// A drawing of the older release (older.kvd: a line whose link a carrier
// mesh's vertex holds, and a carrier mesh without links), with the older
// path mapped to an LPN.
class OlderDrawing : public KorvModule {
 protected:
  void SetUp() override {
    KorvModule::SetUp();
    fs::copy_file(fs::path(KEL_MODULE_TESTS) / "drawings" / "older.kvd", mDir / "older.kvd");
    Write(mDir / "TAV.INI",
          Read(fs::path(TAV_FIXTURE_DIR) / "TAV.INI") + "\n[KEL_VM1]\nENV.CAT.SCH=FOX.FOX.S.PARTS(OLD)\n");
    mOwnIni = true;
  }
};

TEST_F(OlderDrawing, AnImportedOlderDrawingsLinksAreConvertedAndItsMeshesMarkedChanged) {
  std::string transcript;
  EXPECT_EQ(Run(Script("older"), &transcript), 0) << transcript;
  Golden("older", transcript);
}

// The object `handle`'s lines in the drawing file `text` ("" when none).
std::string ObjectText(const std::string& text, const std::string& handle) {
  const std::string head = "object " + handle + " ";
  size_t at = text.rfind("\n" + head);
  if (at == std::string::npos) return "";
  ++at;
  const size_t end = text.find("\nobject ", at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Imported into a drawing that has objects already, the older drawing's
// objects get other handles: its carrier mesh's link goes to the copy of
// the line it named, never to the circle that has the line's old handle.
TEST_F(OlderDrawing, AnOlderDrawingImportedAmongObjectsLinksTheCopies) {
  std::string transcript;
  ASSERT_EQ(Run("MAKE Circle center=9,9,0 radius=1\nIMPORT older.kvd\nSAVE new.kvd\nOPEN new.kvd\n"
                "(KEL_LSQTY (KEL_LSCREATE 5 \"OLD\"))\n",
                &transcript),
            0)
      << transcript;
  EXPECT_NE(transcript.find("made #C\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("=> 1\n"), std::string::npos) << transcript;
  const std::string saved = Read(mDir / "new.kvd");
  const std::string circle = ObjectText(saved, "C"), line = ObjectText(saved, "D");
  EXPECT_NE(circle.find("QdDbCircle"), std::string::npos) << saved;
  EXPECT_EQ(circle.find("RADIRURID2"), std::string::npos) << circle;
  EXPECT_NE(line.find("QdDbLine"), std::string::npos) << saved;
  EXPECT_NE(line.find("RADIRURID2"), std::string::npos) << line;
}

// A point whose current-layout link names an LPN the drawing does not
// have makes no dictionary: the carrier mesh is converted all the same.
TEST_F(OlderDrawing, AnUnreadableCurrentLinkLeavesTheOlderLinksToConvert) {
  std::string text = Read(mDir / "older.kvd");
  text = ReplaceAll(text, "  entry \"VORTKEL\" 11\n", "  entry \"VORTKEL\" 11\n  entry \"RADIRURID2\" 12\n");
  text = ReplaceAll(text, "object 11 QdDbRegAppRecord owner 6\nend\n",
                    "object 11 QdDbRegAppRecord owner 6\n"
                    "object 12 QdDbRegAppRecord owner 6\n"
                    "object 13 QdDbPoint owner 7\n  layer \"0\"\n  linetype \"BYLAYER\"\n  colour 256\n"
                    "  position 1 0 0\n  extended-data \"RADIRURID2\"\n    1071 1\n    1002 \"{\"\n    1071 1\n"
                    "    1070 0\n    1000 \"GONE\"\n    1004 000000000000F03F\n    1071 0\n    1002 \"}\"\nend\n");
  Write(mDir / "mixed.kvd", text);
  std::string transcript;
  ASSERT_EQ(Run("IMPORT mixed.kvd\nSAVE new.kvd\nOPEN new.kvd\n(KEL_LSQTY (KEL_LSCREATE 5 \"OLD\"))\n", &transcript),
            0)
      << transcript;
  EXPECT_NE(transcript.find("imported mixed.kvd"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("=> 1\n"), std::string::npos) << transcript;
}

// The carrier mesh's vertex links a line: the mesh was watched with it,
// and the host's teardown after the module's unload found the mesh still
// calling into the module.
TEST_F(OlderDrawing, AnOlderDrawingsCarrierMeshIsNotLeftWatchedAfterTheUnload) {
  std::string transcript;
  EXPECT_EQ(Run("IMPORT older.kvd\nMODULE UNLOAD kel\n", &transcript), 0) << transcript;
  EXPECT_EQ(Run("(KEL_ERRQTY)\n", &transcript, "--module MODULE_PATH --drawing older.kvd"), 0) << transcript;
  EXPECT_NE(transcript.find("=> 0\n"), std::string::npos) << transcript;
}

}  // namespace
}  // namespace moduletest
