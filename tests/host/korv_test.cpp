// Tests of korv through scripts with golden transcripts: module messages,
// commands, functions, the probe's objects across unload and reopen,
// refused modules, bad script lines, host text at the terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Write(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

// A directory of its own for each run of korv.
class Korv : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/korv-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs korv in the directory on a script (text given, PROBE_PATH standing
  // for the probe) with the probe loaded; answers the exit status and the
  // transcript with the probe's path put back as PROBE_PATH.
  // `shell` runs before korv in the same shell (limits, environment).
  // A korv killed by a signal answers 128 + the signal.
  int Run(const std::string& script, std::string* transcript, const std::string& args = "--module PROBE_PATH",
          const std::string& input = "", const std::string& shell = "") {
    Write(dir_ / "s.ks", ReplaceAll(script, "PROBE_PATH", QD_PROBE_MODULE));
    std::string cmd =
        "cd " + dir_.string() + " && " + shell + QD_KORV + " " + ReplaceAll(args, "PROBE_PATH", QD_PROBE_MODULE);
    if (input.empty()) {
      cmd += " --script s.ks";
    } else {
      Write(dir_ / "input", input);
      cmd += " < input";
    }
    cmd += " --transcript out.tr > stdout.txt 2>&1";
    int rc = std::system(cmd.c_str());
    *transcript = ReplaceAll(ReplaceAll(Read(dir_ / "out.tr"), QD_PROBE_MODULE, "PROBE_PATH"), QD_HOST_TESTS, "HOST_TESTS");
    if (WIFSIGNALED(rc)) return 128 + WTERMSIG(rc);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  fs::path dir_;
};

struct Golden {
  const char* name;
  int exitCode;
};

class KorvGolden : public Korv, public ::testing::WithParamInterface<Golden> {};

TEST_P(KorvGolden, TranscriptMatchesItsGolden) {
  const Golden& g = GetParam();
  fs::path scripts = fs::path(QD_HOST_TESTS) / "scripts";
  Write(dir_ / "bad.kvd", "not a drawing\n");
  Write(dir_ / "inner.ks", "pvariables\n");
  Write(dir_ / "bad.kdl", "dialog main \"Bad\"\n  button OK default\n  edit OK\nend\n");
  std::string transcript;
  EXPECT_EQ(Run(Read(scripts / (std::string(g.name) + ".ks")), &transcript,
                "--module PROBE_PATH --dialogs " + std::string(QD_HOST_TESTS) + "/probe"),
            g.exitCode);
  std::string golden = Read(scripts / (std::string(g.name) + ".golden"));
  EXPECT_EQ(transcript, golden) << "transcript of " << g.name << ":\n" << transcript;
}

INSTANTIATE_TEST_SUITE_P(Scripts, KorvGolden,
                         ::testing::Values(Golden{"functions", 0}, Golden{"lifecycle", 1}, Golden{"objects", 0},
                                           Golden{"errors", 1}, Golden{"reactors", 0}, Golden{"edits", 0},
                                           Golden{"xrefs", 0}, Golden{"undo", 0}, Golden{"input", 0},
                                           Golden{"variables", 0}, Golden{"selection", 0}, Golden{"picks", 0},
                                           Golden{"dialogs", 0}, Golden{"dialogerrors", 1}, Golden{"session", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Korv, AModulesDialogFilesAndDialogsGoWhenItUnloads) {
  std::string t;
  EXPECT_EQ(Run("pdialogleave\nMEMSTAT\n!expect dialog files: 1\n!expect dialogs: 1\nMODULE UNLOAD qdhost_probe\n"
                "MEMSTAT\n",
                &t, "--module PROBE_PATH --dialogs " + std::string(QD_HOST_TESTS) + "/probe"),
            0)
      << t;
  EXPECT_NE(t.find("probe: left dialog file 1 (5100) and dialog 1 (5100)\n"), std::string::npos) << t;
  std::string after = t.substr(t.rfind("Command: MEMSTAT"));
  EXPECT_EQ(after.find("dialog"), std::string::npos) << after;
}

TEST_F(Korv, ThePasswordOfTheSessionsDialogNeverReachesTheTranscript) {
  std::string t;
  fs::path scripts = fs::path(QD_HOST_TESTS) / "scripts";
  ASSERT_EQ(Run(Read(scripts / "session.ks"), &t, "--module PROBE_PATH --dialogs " + std::string(QD_HOST_TESTS) + "/probe"),
            0)
      << t;
  EXPECT_NE(t.find("dialog> PWD = ****"), std::string::npos) << t;
  EXPECT_EQ(t.find("hunter2"), std::string::npos) << t;
  EXPECT_EQ(Read(dir_ / "stdout.txt").find("hunter2"), std::string::npos);
}

TEST_F(Korv, TheProbesObjectsSurviveUnloadAndReopenByteForByte) {
  std::string t;
  fs::path scripts = fs::path(QD_HOST_TESTS) / "scripts";
  ASSERT_EQ(Run(Read(scripts / "objects.ks"), &t), 0) << t;
  std::string with = Read(dir_ / "with.kvd");
  EXPECT_NE(with.find("Probe_Thing owner"), std::string::npos);
  EXPECT_NE(with.find("  class-info \"PROBETHING\" \"PROBE\"\n  label \"made by the probe\"\n  count 7\n"),
            std::string::npos);
  EXPECT_EQ(Read(dir_ / "without.kvd"), with);
  EXPECT_EQ(Read(dir_ / "again.kvd"), with);
  // Without the probe: kept as an unknown-class object, written back unchanged.
  ASSERT_EQ(Run("SAVE plain.kvd\n", &t, "--drawing with.kvd"), 0) << t;
  EXPECT_EQ(Read(dir_ / "plain.kvd"), with);
  // With the probe loaded before the drawing opens.
  ASSERT_EQ(Run("pshow\n!expect thing is Probe_Thing\nSAVE loaded.kvd\n", &t, "--module PROBE_PATH --drawing with.kvd"),
            0)
      << t;
  EXPECT_EQ(Read(dir_ / "loaded.kvd"), with);
}

TEST_F(Korv, AModulesObjectsInAReferenceDrawingOutliveItsUnloadAsUnknownClassObjects) {
  std::string t;
  // Were the reference's object of the probe's class kept, dropping the
  // reference after the unload would run code that is no longer mapped.
  EXPECT_EQ(Run("pmake\nSAVE thing.kvd\nNEW\nXREF ATTACH thing.kvd\nMODULE UNLOAD qdhost_probe\nNEW\nLIST\n", &t), 0)
      << t;
  EXPECT_NE(t.find("module qdhost_probe unloaded\n"), std::string::npos) << t;
  EXPECT_NE(t.find("Command: LIST\n"), std::string::npos) << t;
}

TEST_F(Korv, AReactorTheModuleDeletedWithoutDetachingItIsNeverCalledAfterTheUnload) {
  std::string t;
  // The probe deletes the reactor at its unload, still attached to #D: the
  // host tells the reactor's module by what it saw when it was attached,
  // never by reading the deleted object, and detaches it.
  EXPECT_EQ(Run("MAKE Point position=1,2\n!expect made #D\npforget\nMODULE UNLOAD qdhost_probe\nERASE #D\n"
                "MAKE Point position=3,4\nQUIT\n",
                &t),
            0)
      << t;
  EXPECT_NE(t.find("Command: ERASE #D\nCommand: MAKE Point position=3,4\n"), std::string::npos) << t;
}

TEST_F(Korv, AModuleWithoutTheEntryPointsIsRefused) {
  std::string t;
  EXPECT_EQ(Run("MODULE LIST\n!expect modules:\n", &t, std::string("--module ") + QD_NOEXPORTS_MODULE), 0);
  EXPECT_NE(t.find("module qdhost_noexports refused: no module entry points\n"), std::string::npos) << t;
  EXPECT_NE(t.find("modules:\n"), std::string::npos) << t;
}

// Script lines that make `n` lines from x = `from` on.
std::string MakeLines(int from, int n) {
  std::string s;
  for (int i = from; i < from + n; ++i)
    s += "MAKE Line start=" + std::to_string(i) + ",0 end=" + std::to_string(i) + ",1\n";
  return s;
}

// The names in the directory other than those given.
std::vector<std::string> OtherFiles(const fs::path& dir, const std::set<std::string>& known) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (!known.count(e.path().filename().string())) out.push_back(e.path().filename().string());
  return out;
}

// SAVE writes a new file beside the drawing and renames it over the old one:
// korv killed at each step leaves the old drawing or the new one, whole, and
// the next SAVE takes away the work file the killed one left.
TEST_F(Korv, SaveKilledAtEachStepLeavesTheOldDrawingOrTheNewOneWhole) {
  std::string t;
  ASSERT_EQ(Run(MakeLines(0, 300) + "SAVE d.kvd\n", &t, ""), 0) << t;
  const std::string old = Read(dir_ / "d.kvd");
  const std::string change = "OPEN d.kvd\n" + MakeLines(300, 300);
  ASSERT_EQ(Run(change + "SAVE new.kvd\n", &t, ""), 0) << t;
  const std::string fresh = Read(dir_ / "new.kvd");
  ASSERT_GT(old.size(), 10000u);
  ASSERT_NE(old, fresh);
  struct Step {
    const char* point;
    bool replaced;
  };
  const Step steps[] = {{"host-save-half-written", false}, {"host-save-synced", false}, {"host-save-renamed", true}};
  const std::set<std::string> known = {"d.kvd", "new.kvd", "s.ks", "out.tr", "stdout.txt"};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.point);
    Write(dir_ / "d.kvd", old);
    EXPECT_EQ(Run(change + "SAVE\n", &t, "", "", std::string("TAV_FAULT_POINT=") + step.point + " "), 128 + SIGKILL)
        << t;
    EXPECT_TRUE(Read(dir_ / "d.kvd") == (step.replaced ? fresh : old)) << Read(dir_ / "d.kvd").size() << " bytes";
    const std::vector<std::string> left = OtherFiles(dir_, known);
    EXPECT_EQ(left.size(), step.replaced ? 0u : 1u);  // the killed SAVE's work file
    // The next SAVE replaces the drawing and takes the work file away.
    ASSERT_EQ(Run("OPEN d.kvd\nSAVE\n", &t, ""), 0) << t;
    EXPECT_TRUE(Read(dir_ / "d.kvd") == (step.replaced ? fresh : old));
    EXPECT_EQ(OtherFiles(dir_, known), std::vector<std::string>{});
  }
}

// A write that fails (here the file-size limit, as a full disk would) says
// so and leaves the drawing on disk as it was, with no work file beside it.
TEST_F(Korv, SaveThatCannotWriteSaysSoAndKeepsTheOldDrawing) {
  std::string t;
  ASSERT_EQ(Run(MakeLines(0, 100) + "SAVE d.kvd\n", &t, ""), 0) << t;
  const std::string old = Read(dir_ / "d.kvd");
  // The limit (blocks of 512 bytes) admits the transcript, not the drawing.
  EXPECT_EQ(Run("OPEN d.kvd\n" + MakeLines(100, 400) + "SAVE\nCOPYOUT d.kvd\n", &t, "", "",
                "trap '' XFSZ; ulimit -f 64; "),
            0)
      << t;
  EXPECT_NE(t.find("cannot write d.kvd: File too large; the drawing on disk is unchanged\n"), std::string::npos) << t;
  EXPECT_NE(t.find("cannot write d.kvd: File too large\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("saved d.kvd"), std::string::npos) << t;
  EXPECT_TRUE(Read(dir_ / "d.kvd") == old) << Read(dir_ / "d.kvd").size() << " bytes, not " << old.size();
  EXPECT_EQ(OtherFiles(dir_, {"d.kvd", "s.ks", "out.tr", "stdout.txt"}), std::vector<std::string>{});
}

TEST_F(Korv, ALineThatIsNotUtf8IsRefusedWithAMessage) {
  std::string t;
  EXPECT_EQ(Run("(probe_text \"Z\xFCrich\")\n(probe_text \"Z\xC3\xBCrich\")\n", &t), 1);
  EXPECT_NE(t.find("input refused: the line is not UTF-8\nscript s.ks line 1: not UTF-8\n"), std::string::npos) << t;
  EXPECT_NE(t.find("probe: text [Z\xC3\xBCrich] 12 bytes"), std::string::npos) << t;
}

// A vertex of an erased mesh is gone with it: LIST leaves it out as SAVE
// does, and U brings both back.
TEST_F(Korv, ListLeavesOutWhatBelongsToAnErasedEntity) {
  std::string t;
  EXPECT_EQ(Run("MAKE PolyFaceMesh\nMAKE Vertex in #C position=1,1,0\nLIST\nERASE #C\nLIST\nU\nLIST\n", &t, ""), 0) << t;
  EXPECT_NE(t.find("Command: LIST\n#C PolyFaceMesh layer=0\n#D Vertex layer=0\n"
                   "Command: ERASE #C\nCommand: LIST\nCommand: U\nundone 1\n"
                   "Command: LIST\n#C PolyFaceMesh layer=0\n#D Vertex layer=0\n"),
            std::string::npos)
      << t;
}

TEST_F(Korv, EndOfInputAtTheTerminalQuitsCleanly) {
  std::string t;
  EXPECT_EQ(Run("", &t, "--module PROBE_PATH", "phello\nLIST\nMAKE Point position=1,2\nLIST\n"), 0);
  EXPECT_NE(t.find("Command: phello\nprobe: hello, CMDNAMES=phello\n"), std::string::npos) << t;
  EXPECT_NE(t.find("Command: LIST\nCommand: MAKE"), std::string::npos) << t;  // nothing listed in an empty drawing
  EXPECT_NE(t.find(" Point layer=0\n"), std::string::npos) << t;
  EXPECT_NE(t.find("probe: message 2\nmodule qdhost_probe unloaded\n"), std::string::npos) << t;
  // Typed lines that fail do not fail the session.
  EXPECT_EQ(Run("", &t, "--module PROBE_PATH", "FROBNICATE\n"), 0);
  EXPECT_NE(t.find("error: unknown command FROBNICATE\n"), std::string::npos) << t;
}

TEST_F(Korv, AModuleCommandsPromptsReadTheLinesTypedAtTheTerminal) {
  std::string t;
  EXPECT_EQ(Run("", &t, "--module PROBE_PATH", "ptext\nhello there\n^C\npinteger\n"), 0);
  EXPECT_NE(t.find("Command: ptext\nText: hello there\nprobe: text status 5100 [hello there]\n"), std::string::npos)
      << t;
  // ^C typed at the command prompt, then the end of input at a prompt.
  EXPECT_NE(t.find("Command: ^C\n*Cancel*\nCommand: pinteger\nInteger: \nprobe: integer status -5002\n"),
            std::string::npos)
      << t;
}

TEST_F(Korv, ControlCAtTheTerminalCancelsThePromptAndTheSessionGoesOn) {
  std::string t;
  // Typed as a line.
  EXPECT_EQ(Run("", &t, "", "^C\nLIST\n"), 0);
  EXPECT_NE(t.find("Command: ^C\n*Cancel*\nCommand: LIST\n"), std::string::npos) << t;
  // As the terminal sends it: an interrupt while korv waits for a line.
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    if (chdir(dir_.c_str()) != 0) _exit(126);
    execl(QD_KORV, QD_KORV, "--transcript", "out.tr", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  // korv reads once it has shown the prompt after the drawing it starts
  // with.
  std::string shown;
  char buf[256];
  while (shown.find("Command: NEW\nCommand: ") == std::string::npos) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<size_t>(n));
  }
  kill(pid, SIGINT);
  ASSERT_EQ(write(in[1], "LIST\n", 5), 5);
  close(in[1]);
  while (read(out[0], buf, sizeof buf) > 0) {
  }
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "korv ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  t = Read(dir_ / "out.tr");
  EXPECT_NE(t.find("Command: ^C\n*Cancel*\n"), std::string::npos) << t;
  EXPECT_NE(t.find("Command: LIST\n"), std::string::npos) << t;
}

// The drawing file without its handseed line (handles are never reused,
// so undoing leaves the seed where it was).
std::string WithoutSeed(const std::string& file) {
  std::string r;
  std::istringstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("handseed ", 0) != 0) r += line + "\n";
  return r;
}

struct Change {
  const char* name;
  const char* command;
  const char* prepare = "";  // lines run before the drawing is saved as it was
};

class UndoRestores : public Korv, public ::testing::WithParamInterface<Change> {};

// Every changing command, undone, gives back the drawing before it and,
// redone, the drawing after it.
TEST_P(UndoRestores, TheDrawingBeforeAndRedoTheDrawingAfter) {
  const Change& c = GetParam();
  const std::string setup =
      "MAKE Point position=1,2\nSAVE part.kvd\nIMPORT part.kvd as inner\nMAKE BlockReference block=inner "
      "position=0,0,0\nSAVE plan.kvd\nNEW\nMAKE Circle center=0,0,0 radius=2\nIMPORT part.kvd as door\n"
      "MAKE BlockReference block=door position=1,1,0\nLAYER NEW walls\nXREF ATTACH plan.kvd\n"
      "MAKE BlockReference block=plan|inner position=3,3,0\n";
  std::string script = setup + c.prepare + "SAVE before.kvd\n" + c.command + "\nSAVE after.kvd\nU\nSAVE undone.kvd\n" +
                       "REDO\nSAVE redone.kvd\n";
  std::string t;
  ASSERT_EQ(Run(script, &t), 0) << t;
  std::string before = WithoutSeed(Read(dir_ / "before.kvd")), after = WithoutSeed(Read(dir_ / "after.kvd"));
  EXPECT_NE(before, after) << c.command << " changed nothing:\n" << t;
  EXPECT_EQ(WithoutSeed(Read(dir_ / "undone.kvd")), before) << t;
  EXPECT_EQ(WithoutSeed(Read(dir_ / "redone.kvd")), after) << t;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UndoRestores,
    ::testing::Values(Change{"Make", "MAKE Line start=0,0 end=4,4"}, Change{"LayerNew", "LAYER NEW doors"},
                      Change{"LayerLock", "LAYER LOCK walls"}, Change{"LayerSet", "LAYER SET walls"},
                      Change{"Erase", "ERASE #D"}, Change{"Copy", "COPY #D"}, Change{"Import", "IMPORT part.kvd"},
                      Change{"ImportAsBlock", "IMPORT part.kvd as window"},
                      Change{"ImportRedefining", "IMPORT plan.kvd as door"},
                      Change{"ImportAnonymous", "IMPORT part.kvd as *U"},
                      Change{"RenameBlock", "RENAME BLOCK door gate"},
                      Change{"XrefAttach", "XREF ATTACH plan.kvd site"}, Change{"XrefReload", "XREF RELOAD plan", "COPYOUT plan.kvd #12\n"},
                      Change{"XrefBind", "XREF BIND plan"}, Change{"ModuleCommand", "pmake"},
                      Change{"Block", "BLOCK window"},
                      Change{"Insert", "INSERT tagged at 4,4 ROOM=12",
                             "BLOCK tagged\nMAKE AttributeDefinition in tagged tag=ROOM text=0 position=0,1,0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
