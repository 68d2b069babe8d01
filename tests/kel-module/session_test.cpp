// What a new user meets in the first hour of a session in korv with the
// module loaded (the setting of demosession.h): each case is a sequence of
// typed lines and what the session must show for it.
#include <string>
#include <vector>

#include "tests/kel-module/demosession.h"

namespace moduletest {
namespace {

#ifdef TAV_FOX_PROGRAM

// ---- a removed link leaves no reactor behind ---------------------------------

struct RemovalCase {
  const char* name;
  const char* remove;  // lines that remove the one link of #F
};

// How the session ends once the link is gone: the module unloads at QUIT,
// or unloads first and the entity is erased afterwards.
struct Ending {
  const char* name;
  const char* lines;
  const char* shown;  // what the transcript must hold
};

class LinkRemoval : public DemoSession,
                    public ::testing::WithParamInterface<std::tuple<RemovalCase, Ending>> {};

TEST_P(LinkRemoval, TheHostNeverCallsAReactorTheModuleDeleted) {
  const auto& [removal, ending] = GetParam();
  std::string t;
  const int rc = RunDemo(std::string("(KEL_LINKCREATE (list 2 1 4 (ent \"F\") 5 \"L1\" 6 (list 1)))\n!expect => 0\n") +
                             removal.remove + ending.lines,
                         &t);
  EXPECT_EQ(rc, 0) << "korv ended " << rc << "\n" << t;
  EXPECT_NE(t.find(ending.shown), std::string::npos) << t;
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, LinkRemoval,
    ::testing::Combine(
        ::testing::Values(RemovalCase{"LinkRemove", "(KEL_LINKREMOVE 0)\n!expect => T\n"},
                          RemovalCase{"SetErase",
                                      "$s = (KEL_LSCREATE (list 2 1 4 (ent \"F\")))\n(KEL_LSERASE $s)\n!expect => T\n"},
                          RemovalCase{"KellinksDel", "KELLINKS\n#F\nAll\nDel\neXit\neXit\n!expect The link was deleted\n"}),
        ::testing::Values(Ending{"Quit", "QUIT\n", "Command: QUIT\nmodule kel unloaded\n"},
                          Ending{"UnloadThenErase", "MODULE UNLOAD kel\nERASE #F\nMAKE Point position=1,2\nQUIT\n",
                                 "Command: ERASE #F\nCommand: MAKE Point position=1,2\n"})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });


// ---- a key change takes every link of the row along --------------------------

// Rows 1 linked to #F and #10, and the row's NAME shown beside #F as a
// display attribute (the block reference #13).
const char* const kLinkedRow =
    "KELROWS\nKeys\n1\nMlink\n#F\n#10\n\nMDA\nNAME\n\nAlign\n1,2\n4,2\neXit\neXit\n!expect 2 links were made\n"
    "!expect 1 links were made\n";

// KELROWS updating row `key` to the new values typed (an empty line keeps
// a column's value) and moving the links along.
std::string UpdateRow(const std::string& key, const std::string& id, const std::string& name) {
  return "KELROWS\nCursor-state\nUpdatable\nKeys\n" + key + "\nUpdate\n" + id + "\n" + name + "\nU\neXit\neXit\n";
}

TEST_F(DemoSession, AKeyChangeMovesEveryLinkOfTheRowDisplayAttributeIncluded) {
  std::string t;
  const int rc = RunDemo(std::string(kLinkedRow) + UpdateRow("1", "100", "uno") +
                             "!expect 3 drawing objects are linked to the row\n!expect The row was updated\n"
                             "(KEL_LINKGET 0)\n!expect 4 <entity #F> 5 \"L1\" 6 (100)\n"
                             "(KEL_LINKGET 1)\n!expect 4 <entity #10> 5 \"L1\" 6 (100)\n"
                             "(KEL_LINKGET 2)\n!expect 4 <entity #13> 5 \"L1\" 6 (100) 7 (\"NAME\") 9 (\"uno\")\n"
                             "SAVE d.kvd\nOPEN d.kvd\n"
                             "(KEL_LSQTY (KEL_LSCREATE (list 5 \"L1\" 6 (list 100))))\n!expect => 3\n"
                             "(KEL_LSQTY (KEL_LSCREATE (list 5 \"L1\" 6 (list 1))))\n!expect => nil\n",
                         &t);
  EXPECT_EQ(rc, 0) << t;
  // The block of the display attribute shows the new text.
  EXPECT_NE(Read(mDir / "d.kvd").find("text \"uno\""), std::string::npos);
}

TEST_F(DemoSession, ADisplayAttributeShowsTheNewTextOfItsColumn) {
  std::string t;
  const int rc = RunDemo(std::string(kLinkedRow) + UpdateRow("1", "", "uno") +
                             "!expect The row was updated\n(KEL_LINKGET 2)\n!expect 6 (1) 7 (\"NAME\") 9 (\"uno\")\n"
                             "SAVE d.kvd\n",
                         &t);
  EXPECT_EQ(rc, 0) << t;
  const std::string drawing = Read(mDir / "d.kvd");
  EXPECT_NE(drawing.find("text \"uno\""), std::string::npos) << drawing;
  EXPECT_EQ(drawing.find("text \"one\""), std::string::npos) << drawing;
}

TEST_F(DemoSession, ALinkThatCannotFollowTheKeyIsNamedBelowTheUpdate) {
  std::string t;
  // #F is linked to rows 1 and 2: row 1 becomes a second row 2, where #F
  // is linked already.
  const int rc = RunDemo("KELROWS\nKeys\n1\nMlink\n#F\n\neXit\nKeys\n2\nMlink\n#F\n\neXit\neXit\n" +
                             UpdateRow("1", "2", "") +
                             "(KEL_LINKGET 0)\n!expect 4 <entity #F> 5 \"L1\" 6 (1)\n",
                         &t);
  EXPECT_EQ(rc, 0) << t;
  EXPECT_NE(t.find("The row was updated\nError: The link of the object cannot follow the row to its new key values\n"
                   "Error: The target row already has an equal link\nID              | 2\n"),
            std::string::npos)
      << t;
}

// ---- link path names that last -----------------------------------------------

TEST_F(DemoSession, AnLpnNameTheCharacterSetCannotHoldIsRefusedWhenMade) {
  std::string t;
  // The library's set is "ascii": U+00DC has no place in it.
  const int rc =
      RunDemo("KELADMIN\nTable\nT\nOptions\nLink-paths\nNew\nID\n\nZ\xC3\x9CRICH\neXit\neXit\neXit\n"
              "!expect The link path name could not be created\n"
              "!expect Error: The link path name holds a character that the database character set cannot hold\n"
              "(KEL_LPCREATE \"DEMO.DEMO.SHOP.T\" \"Z\xC3\x9CRICH\" \"ID\")\n!expect => nil\n"
              "KELADMIN\nOptions\nLink-paths\nRename\nL1\nZ\xC3\x9CRICH\neXit\neXit\neXit\n"
              "!expect The link path name could not be given the new name\n"
              "(KEL_LPRENAME \"L1\" \"Z\xC3\x9CRICH\")\n!expect => nil\n"
              "(KEL_LPLIST \"DEMO.DEMO.SHOP.T\")\n!expect => (\"L1\")\n"
              "SAVE d.kvd\nOPEN d.kvd\n(KEL_LPLIST \"DEMO.DEMO.SHOP.T\")\n!expect => (\"L1\")\n",
              &t);
  EXPECT_EQ(rc, 0) << t;
  EXPECT_EQ(t.find("could not be read"), std::string::npos) << t;
}

TEST_F(DemoSession, AnLpnNameTheCharacterSetHoldsIsStoredAndReadBackWhole) {
  UseNames("cp1252");
  std::string t;
  const int rc = RunDemo(
      "KELADMIN\nTable\nT\nOptions\nLink-paths\nNew\nID\n\nZ\xC3\x9CRICH\neXit\neXit\neXit\n"
      "!expect The link path name was created\n"
      "(KEL_LINKCREATE (list 2 1 4 (ent \"F\") 5 \"Z\xC3\x9CRICH\" 6 (list 1)))\n!expect => 0\n"
      "SAVE d.kvd\nOPEN d.kvd\n(KEL_LPLIST \"DEMO.DEMO.SHOP.T\")\n!expect => (\"L1\" \"Z\xC3\x9CRICH\")\n"
      "(KEL_LINKGET 0)\n!expect 4 <entity #F> 5 \"Z\xC3\x9CRICH\" 6 (1)\n",
      &t);
  EXPECT_EQ(rc, 0) << t;
  EXPECT_EQ(t.find("could not be read"), std::string::npos) << t;
}

struct LpnMaker {
  const char* name;
  const char* make;  // lines that make the LPN L2 on T keyed by ID
};

// ---- a dead driver is noticed --------------------------------------------------

// The attribute answer of (KEL_DOSTATUS) in `shown`, -1 when none.
int DoStatus(const std::string& shown) {
  const size_t at = shown.find("Command: (KEL_DOSTATUS)\n=> ");
  return at == std::string::npos ? -1 : std::atoi(shown.c_str() + at + 27);
}

TEST_F(DemoSession, ADriverKilledDuringAStatementFileRunIsSaidOnceAndConnectReconnects) {
  Write(mDir / "stm.sql", "INSERT INTO T VALUES (4, 'four')\nINSERT INTO T VALUES (5, 'five')\nSELECT * FROM T\n");
  LiveKorv korv;
  StartLive(korv, false);
  korv.SendLines(kDemoSetup);
  korv.SendLines("(KEL_DOSTATUS)");
  ASSERT_EQ(DoStatus(korv.Sync()) & 8, 8);
  ASSERT_GE(KillDriver(), 1);
  korv.SendLines("KELSQLED\nFile\nstm.sql\neXit\n(KEL_DOSTATUS)");
  const std::string run = korv.Sync();
  // Said once with its cause, and the run ends there.
  EXPECT_EQ(Count(run, "The connection to the environment DEMO was lost"), 1u) << run;
  EXPECT_EQ(Count(run, "server died, connection lost"), 1u) << run;
  EXPECT_EQ(Count(run, "could not be prepared"), 1u) << run;
  EXPECT_EQ(run.find("INSERT INTO T VALUES (5"), std::string::npos) << run;
  EXPECT_EQ(DoStatus(run) & 8, 0) << run;
  korv.SendLines("KELADMIN\nEnvironment\nDemo\nOptions\nConnect\n\n\neXit\neXit\n(KEL_DOSTATUS)");
  const std::string connect = korv.Sync();
  EXPECT_EQ(connect.find("already"), std::string::npos) << connect;
  EXPECT_EQ(DoStatus(connect) & 8, 8) << connect;
  korv.SendLines("KELSQLED\nSQL\nSELECT NAME FROM T WHERE ID = 2\n\neXit");
  const std::string select = korv.Sync();
  EXPECT_NE(select.find("two"), std::string::npos) << select;
  std::string rest;
  EXPECT_EQ(korv.Finish(&rest), 0) << rest;
}

// ---- messages a user can act on ------------------------------------------------

struct MessageCase {
  const char* name;
  const char* steps;
  std::vector<std::string> shown;   // each in the transcript of the steps
  std::vector<std::string> absent;  // none of them
};

class Messages : public DemoSession, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(Messages, SayWhatHappened) {
  const MessageCase& c = GetParam();
  std::string t;
  EXPECT_EQ(RunDemo(c.steps, &t), 0) << t;
  const std::string first = std::string(c.steps).substr(0, std::string(c.steps).find('\n'));
  const std::string shown = After(t, first);
  for (const std::string& s : c.shown) EXPECT_NE(shown.find(s), std::string::npos) << s << "\n" << shown;
  for (const std::string& s : c.absent) EXPECT_EQ(shown.find(s), std::string::npos) << s << "\n" << shown;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Messages,
    ::testing::Values(
        MessageCase{"TheCausesOfAFailedStatementAndThePositionOfItsFault",
                    "KELSQLED\nSQL\nSELECT * FROM NOSUCH\nSELECT ID, FROM T\n\neXit\n",
                    {"Error: The statement could not be prepared\nSELECT * FROM NOSUCH\nError: table is unaccessible\n"
                     "Error: Table (NOSUCH.dbf file) does not exist\n",
                     "SELECT ID, FROM T\n           ^\nError: expression expected\n"},
                    {}},
        MessageCase{"ALinkPathNameThatExists",
                    "KELADMIN\nTable\nT\nOptions\nLink-paths\nNew\nID\n\nL1\neXit\neXit\neXit\n",
                    {"The link path name could not be created\nError: The link path name exists already\n"},
                    {"catalog does not exist"}},
        MessageCase{"ATextForANumericKey", "KELROWS\nKeys\nzz\n\neXit\n",
                    {"The value is not accepted\nError: invalid character value for cast\nValue of key column ID: "},
                    {"Internal error"}},
        MessageCase{"CtrlCAtSelectObjects", "KELROWS\nKeys\n1\nMlink\n^C\nLIST\n",
                    {"Select objects: ^C\n*Cancel*\nCommand: LIST\n"},
                    {"The command failed"}},
        MessageCase{"AnIntegralKeyOfADoubleColumn",
                    "(KEL_LINKCREATE (list 2 1 4 (ent \"10\") 5 \"L1\" 6 (list 5)))\n"
                    "KELADMIN\nOptions\nSynchronize\n\neXit\neXit\n",
                    {"No row of the table has the key values (5)"},
                    {"5.0E0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DemoSession, KeysWithoutACurrentDoSaysSo) {
  std::string t;
  EXPECT_EQ(Run("SETVAR CMDDIA 0\nKELROWS\nKeys\neXit\n", &t, "--module MODULE_PATH"), 0) << t;
  EXPECT_NE(t.find("Keys\n\nThere is no current DO: choose a table with KELADMIN first\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("Internal error"), std::string::npos) << t;
}

class LpnMade : public DemoSession, public ::testing::WithParamInterface<LpnMaker> {};

TEST_P(LpnMade, ItCanBeRenamedAndErasedAndLastsWithoutLinks) {
  const std::string make = GetParam().make;
  const std::string list = "(KEL_LPLIST \"DEMO.DEMO.SHOP.T\")\n";
  std::string t;
  const int rc = RunDemo(
      // Renamed and erased through the programming interface.
      make + "(KEL_LPRENAME \"L2\" \"L3\")\n!expect => T\n(KEL_LPERASE \"L3\")\n!expect => T\n" + list +
          "!expect => (\"L1\")\n"
          // Through KELADMIN.
          + make + "KELADMIN\nTable\nT\nOptions\nLink-paths\nRename\nL2\nL3\nErase\nL3\neXit\neXit\neXit\n"
          "!expect The link path name has its new name\n" + list + "!expect => (\"L1\")\n"
          // Kept by SAVE without a link.
          + make + "SAVE d.kvd\nOPEN d.kvd\n" + list + "!expect => (\"L1\" \"L2\")\n",
      &t);
  EXPECT_EQ(rc, 0) << t;
  EXPECT_EQ(t.find("cannot be changed"), std::string::npos) << t;
}

INSTANTIATE_TEST_SUITE_P(
    Makers, LpnMade,
    ::testing::Values(LpnMaker{"Keladmin", "KELADMIN\nTable\nT\nOptions\nLink-paths\nNew\nID\n\nL2\neXit\neXit\neXit\n"},
                      LpnMaker{"ProgrammingInterface", "(KEL_LPCREATE \"DEMO.DEMO.SHOP.T\" \"L2\" \"ID\")\n!expect => T\n"}),
    [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace
}  // namespace moduletest
