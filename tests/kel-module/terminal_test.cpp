// korv at a terminal, as a person uses it: korv runs on a pseudo-terminal
// and the test types only once the prompt is there. Each prompt shows
// before its answer is read, a password is typed unseen, Ctrl-C stops a
// statement-file run, and the transcript is the one a script of the same
// lines writes.
#include <string>
#include <vector>

#include "tests/kel-module/demosession.h"

namespace moduletest {
namespace {

#ifdef TAV_FOX_PROGRAM

// A prompt that is not there within this long was never shown.
constexpr int kPromptMs = 20000;

struct Typed {
  const char* prompt;  // what must show before the answer is typed
  const char* answer;
};

// The setup's connect, typed prompt by prompt, a password included.
const std::vector<Typed> kConnect = {
    {"Command: ", "SETVAR CMDDIA 0"},
    {"Command: ", "KELADMIN"},
    {"Environment/Catalog/Schema/Table/Lpn/eXit/Options <eXit>: ", "Environment"},
    {"Name of the environment, ? to list <>: ", "Demo"},
    {"<eXit>: ", "Options"},
    {"Synchronize/eXit <eXit>: ", "Connect"},
    {"User name: ", "guest"},
    {"Password: ", "s3cret-word"},
    {"Synchronize/eXit <eXit>: ", "eXit"},
    {"Environment/Catalog/Schema/Table/Lpn/eXit/Options <eXit>: ", "eXit"},
    {"Command: ", "QUIT"},
};

TEST_F(DemoSession, AtATerminalEachPromptShowsBeforeItsAnswerAndAPasswordIsNotShown) {
  LiveKorv korv;
  StartLive(korv, true);
  std::string seen;
  ASSERT_TRUE(korv.WaitFor("Command: NEW\n", &seen)) << seen;
  std::string shown;
  for (const Typed& t : kConnect) {
    ASSERT_TRUE(korv.WaitFor(t.prompt, &seen, kPromptMs)) << "not shown before the answer: " << t.prompt << "\n"
                                                           << shown << seen;
    shown += seen;
    // A password typed the moment its prompt shows is not shown either.
    if (std::string(t.prompt) == "Password: ") {
      EXPECT_FALSE(korv.Echoes()) << "echo still on at the password prompt";
    }
    korv.Send(t.answer);
  }
  std::string rest;
  EXPECT_EQ(korv.Finish(&rest), 0) << rest;
  shown += rest;
  EXPECT_EQ(shown.find("s3cret-word"), std::string::npos) << "the terminal showed the password:\n" << shown;
  // Each line typed shows once, where it was typed.
  EXPECT_NE(shown.find("Name of the environment, ? to list <>: Demo\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Demo\nDemo"), std::string::npos) << shown;

  // The transcript is the one of the same lines run as a script.
  const std::string live = Read(mDir / "out.tr");
  std::string lines;
  for (const Typed& t : kConnect) lines += std::string(t.answer) + "\n";
  fs::remove(mDir / "d.kvd");
  std::string scripted;
  EXPECT_EQ(Run(lines, &scripted, "--module MODULE_PATH --drawing d.kvd"), 0) << scripted;
  EXPECT_EQ(ReplaceAll(ReplaceAll(live, KEL_MODULE, "MODULE_PATH"), mDir.string(), "<dir>"), scripted);
  EXPECT_NE(scripted.find("Password: ****\n"), std::string::npos) << scripted;
}

TEST_F(DemoSession, CtrlCAtATerminalStopsAStatementFileRun) {
  // More output than the terminal holds unread: the run cannot end before
  // the test reads again, so the Ctrl-C comes while it runs.
  constexpr int kStatements = 20000;
  std::string file;
  for (int i = 0; i < kStatements; ++i) file += "INSERT INTO T VALUES (" + std::to_string(100 + i) + ", 'row')\n";
  Write(mDir / "stm.sql", file);
  LiveKorv korv;
  StartLive(korv, true);
  std::string seen;
  ASSERT_TRUE(korv.WaitFor("Command: NEW\n", &seen)) << seen;
  korv.SendLines(kDemoSetup);
  ASSERT_TRUE(korv.WaitFor("made #10", &seen)) << seen;
  korv.SendLines("KELSQLED\nFile\nstm.sql");
  ASSERT_TRUE(korv.WaitFor("INSERT INTO T VALUES (110, 'row')", &seen)) << seen;
  korv.Interrupt();
  ASSERT_TRUE(korv.WaitFor("The run was stopped", &seen)) << seen;
  korv.SendLines("eXit");
  std::string rest;
  EXPECT_EQ(korv.Finish(&rest), 0) << rest;
  const std::string t = Read(mDir / "out.tr");
  EXPECT_NE(t.find("The run was stopped: the statements left were not run"), std::string::npos) << t;
  EXPECT_EQ(t.find("(" + std::to_string(100 + kStatements - 1) + ", 'row')"), std::string::npos)
      << "the last statement ran";
  EXPECT_EQ(t.find("Run the next statement?"), std::string::npos);
}

#endif

}  // namespace
}  // namespace moduletest
