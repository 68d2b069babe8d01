// The version, LPN, DO, path-text and error functions, as tables of
// expression lines: the value each shows and the records it leaves (a call
// with a result commits and keeps none; one without keeps its own).
#include <string>
#include <vector>

#include "tests/kel-ui/apifixture.h"

namespace {

using apitest::ApiTest;
using apitest::Case;
using keldbtest::Records;

// Runs KEL expressions against one system object and compares the value each shows and the error
// records it leaves with literal expectations. World builds the shared starting state; the tests
// call it first and then mostly hand RunCases a table. The rows of a table run in order on one
// drawing, so a row may rely on what earlier rows created, renamed or erased, and moving one can
// change later results. Records read as kind/code, oldest first, and an empty text means that none
// is left.
class PathsTest : public ApiTest {
 protected:
  // LPNs L1 on T (key A) and L2 on P (keys X, Y); points #D and #E, #D
  // linked to row 1 through L1. An LPN is the drawing's own (may change)
  // from its creation on. The points come first: each new LPN's record
  // takes a handle.
  void World() {
    // The paths below start with Fox, so its session has to be there before an LPN can be made on
    // its tables. World returns void because the ASSERT macros need that.
    ASSERT_NE(Fox(), nullptr);
    // Two separate objects are needed: #D gets the link made below, while #E stays free until the
    // first test links it through L4.
    Lines({"MAKE Point position=1,1", "MAKE Point position=2,2"});
    // The key is given here as a plain argument and for L2 as a list, so both argument forms are
    // used in the starting state. The records are printed on failure because the shown value alone
    // would be just nil.
    ASSERT_EQ(Value("(KEL_LPCREATE \"Fox.FOX.S.T\" \"L1\" \"A\")"), "T") << Records(Sys());
    ASSERT_EQ(Value("(KEL_LPCREATE \"Fox.FOX.S.P\" \"L2\" (list \"X\" \"Y\"))"), "T") << Records(Sys());
    // The answer 0 is the number of the first link. The first test makes a second link and gets 1,
    // and it asks for link 0 again once L1 is erased.
    ASSERT_EQ(Value("(KEL_LINKCREATE (list 2 1 4 (ent \"D\") 5 \"L1\" 6 (list 1)))"), "0") << Records(Sys());
  }
};

// The rows tell one story. The creates for L9 and L6 fail, L4 and L5 are made, and both are
// renamed and erased again. Listing every LPN must then give exactly L1 and L2, which also shows
// that the failed creates left nothing behind.
TEST_F(PathsTest, VersionAndLinkPathNameFunctions) {
  World();
  // Near the end the pattern on T erases L1 and its link 0, so KEL_LINKGET 0 fails. When the
  // pattern on Q runs, that table has no LPN left: L5 became L55 and was erased, and L6 was never
  // made. That row therefore holds the rule that a pattern with no match still answers T.
  RunCases({
      {"version by name", "(KEL_VERSION)", "\"Korveld SQL Environment VM2.043\"", ""},
      {"version as a list", "(KEL_HCS_API 1)", "(\"ascii\" \"Korveld SQL Environment VM2.043\")", ""},
      {"key of one column", "(KEL_LPKEY \"L1\")", "(\"A\")", ""},
      {"key of two columns", "(KEL_LPKEY \"l2\")", "(\"X\" \"Y\")", ""},
      {"full key descriptions", "(KEL_HCS_API 8 \"L2\")",
       "(\"X\" \"\" \"\" 8 0 0 0 1024 \"Y\" \"\" \"\" 8 0 0 0 1024)", ""},
      {"key of an unknown LPN", "(KEL_LPKEY \"NOSUCH\")", "nil", "8/934",
       "Error: The drawing has no link path name of this name"},
      {"an LPN name that is no identifier", "(KEL_LPKEY \"A,B\")", "nil", "2/29"},
      {"the LPN name missing", "(KEL_LPKEY)", "nil", "8/901", "Error: Missing argument: 1"},
      {"the LPN name of the wrong type", "(KEL_LPKEY 5)", "nil", "8/901", "Error: Argument of the wrong type: 1"},
      {"the path of an LPN", "(KEL_LPPATH \"L1\")", "\"FOX.FOX.S.T\"", ""},
      {"the path of an unknown LPN", "(KEL_LPPATH \"L7\")", "nil", "8/934"},
      {"a linked LPN may be changed", "(KEL_LPISUPDATABLE \"L1\")", "T", ""},
      {"one without links may be changed too", "(KEL_LPISUPDATABLE \"L2\")", "T", ""},
      {"a key column named twice", "(KEL_LPCREATE \"Fox.FOX.S.T\" \"L9\" \"A\" \"a\")", "nil", "8/931",
       "Error: The key column is named twice: A"},
      {"nothing made by it", "(KEL_LPKEY \"L9\")", "nil", "8/934"},
      {"no key column", "(KEL_LPCREATE \"Fox.FOX.S.T\" \"L9\")", "nil", "8/928"},
      {"an empty key list", "(KEL_LPCREATE \"Fox.FOX.S.T\" \"L9\" (list))", "nil", "8/928"},
      {"a column the table lacks", "(KEL_LPCREATE \"Fox.FOX.S.T\" \"L9\" \"A\" \"NOPE\")", "nil", "8/930",
       "Error: Not a column of the table: NOPE"},
      {"a key column that is no string", "(KEL_LPCREATE \"Fox.FOX.S.T\" \"L9\" 5)", "nil", "8/929"},
      {"a path that is no table", "(KEL_LPCREATE \"Fox.FOX.S\" \"L9\" \"A\")", "nil", "2/30"},
      {"the path missing", "(KEL_LPCREATE)", "nil", "8/901", "Error: Missing argument: 1"},
      {"the LPN name missing in a create", "(KEL_LPCREATE \"Fox.FOX.S.T\")", "nil", "8/901",
       "Error: Missing argument: 2"},
      {"an LPN name the host refuses", "(KEL_LPCREATE \"Fox.FOX.S.T\" \"A;B\" \"A\")", "nil", "2/29"},
      {"an LPN name taken already", "(KEL_LPCREATE \"Fox.FOX.S.T\" \"L1\" \"B\")", "nil", "2/18 8/932"},
      {"code 19 answers the table's attribute word", "(KEL_HCS_API 19 \"Fox.FOX.S.T\" \"L4\" \"B\")", "14", ""},
      {"code 20 reads descriptions", "(KEL_HCS_API 20 \"Fox.FOX.S.Q\" \"L5\" (list \"X\" \"\" \"\" 8 0 0 0 1024))",
       "14", ""},
      {"code 20 with a description twice",
       "(KEL_HCS_API 20 \"Fox.FOX.S.Q\" \"L6\" \"X\" \"\" \"\" 8 0 0 0 1024 \"X\" \"\" \"\" 8 0 0 0 1024)", "nil",
       "8/931", "Error: The key column is named twice: X"},
      {"code 20 with a description cut short", "(KEL_HCS_API 20 \"Fox.FOX.S.Q\" \"L6\" \"X\" \"\" \"\" 8 0)", "nil",
       "2/27 8/929"},
      {"a link through L4", "(KEL_LINKCREATE (list 2 1 4 (ent \"E\") 5 \"L4\" 6 (list \"one\")))", "1", ""},
      {"rename", "(KEL_LPRENAME (list \"L4\" \"L44\"))", "T", ""},
      {"rename an LPN without links", "(KEL_LPRENAME \"L5\" \"L55\")", "T", ""},
      {"rename an unknown LPN", "(KEL_LPRENAME \"L4\" \"L45\")", "nil", "8/934"},
      {"rename to nil", "(KEL_LPRENAME \"L44\" nil)", "nil", "8/901", "Error: Argument of the wrong type: 2"},
      {"rename to a name the host refuses", "(KEL_LPRENAME \"L44\" \"A?B\")", "nil", "2/29"},
      {"erase", "(KEL_LPERASE \"L44\")", "T", ""},
      {"erase an unknown LPN", "(KEL_LPERASE \"L44\")", "nil", "8/934"},
      {"erase an LPN without links", "(KEL_LPERASE \"L55\")", "T", ""},
      {"list every LPN", "(KEL_LPLIST)", "(\"L1\" \"L2\")", ""},
      {"list the LPNs of a table", "(KEL_LPLIST \"Fox.FOX.S.P\")", "(\"L2\")", ""},
      {"list the LPNs where there are none: nil, no record", "(KEL_LPLIST \"Tx1\")", "nil", ""},
      {"list an LPN the drawing has", "(KEL_LPLIST \"Fox.FOX.S.T(L1)\")", "(\"L1\")", ""},
      {"list an LPN the drawing does not have: nil, no record", "(KEL_LPLIST \"(NOSUCH)\")", "nil", ""},
      {"erase LPNs by a pattern", "(KEL_HCS_API 18 \"Fox.FOX.S.T(*)\")", "T", ""},
      {"none left there", "(KEL_LPLIST \"Fox.FOX.S.T\")", "nil", ""},
      {"nor links", "(KEL_LINKGET 0)", "nil", "9/1014 9/1031 8/909"},
      {"a pattern over an LPN without links", "(KEL_HCS_API 18 \"Fox.FOX.S.Q(*)\")", "T", ""},
      {"which is gone too", "(KEL_LPLIST \"Fox.FOX.S.Q\")", "nil", ""},
  });
}

// The rows that ask for the root as current DO stand before the one that sets T with code 16,
// because that choice lasts for the rows after it.
TEST_F(PathsTest, DoFunctions) {
  World();
  // The status of T depends on whether it is current: the rows before code 16 see 14, and the node
  // list of the current DO after it shows 15. The last row works on the whole schema, which holds
  // L1 with a link and L2 without one, and still answers T.
  RunCases({
      {"the root is current", "(KEL_DOCURRENT)", "\"\"", ""},
      {"the root's status", "(KEL_DOSTATUS)", "11", ""},
      {"a table's status", "(KEL_DOSTATUS \"Fox.FOX.S.T\")", "14", ""},
      {"a table that does not exist", "(KEL_DOSTATUS \"Fox.FOX.S.NONE\")", "8", ""},
      {"a path that does not parse", "(KEL_DOSTATUS \"Fox.a b\")", "nil", "2/26 2/30"},
      {"the tables of a schema", "(KEL_DOLIST \"Fox.FOX.S\")", "(\"FOX.FOX.S.P\" \"FOX.FOX.S.Q\" \"FOX.FOX.S.T\")", ""},
      {"in a list, with the default mask", "(KEL_DOLIST (list \"Fox.FOX.S\" 30))",
       "(\"FOX.FOX.S.P\" \"FOX.FOX.S.Q\" \"FOX.FOX.S.T\")", ""},
      {"with mask 0 nothing is found", "(KEL_DOLIST \"Fox.FOX.S\" 0)", "nil", "8/907"},
      {"below a table there is nothing to list", "(KEL_DOLIST \"Fox.FOX.S.T\")", "nil", "2/30"},
      {"a mask of the wrong type", "(KEL_DOLIST \"Fox.FOX.S\" 1.5)", "nil", "8/901"},
      {"node list of a path", "(KEL_HCS_API 13 \"Fox.FOX.S.T(L1)\")", "(\"FOX.FOX.S.T(L1)\" 14)", ""},
      {"node list of an LPN", "(KEL_HCS_API 14 \"L2\")", "(\"FOX.FOX.S.P(L2)\" 14)", ""},
      {"node list of an unknown LPN", "(KEL_HCS_API 14 \"L8\")", "nil", "8/934"},
      {"make a table the current DO", "(KEL_HCS_API 16 \"Fox.FOX.S.T\")", "T", ""},
      {"the current DO", "(KEL_DOCURRENT)", "\"FOX.FOX.S.T\"", ""},
      {"node list of the current DO", "(KEL_HCS_API 15)", "(\"FOX.FOX.S.T\" 15)", ""},
      {"code 16 without its argument", "(KEL_HCS_API 16)", "nil", "8/901", "Error: Missing argument: 1"},
      {"links under a DO may be changed", "(KEL_HCS_API 17 \"Fox.FOX.S.T\")", "T", ""},
      {"also with an LPN under it that has none", "(KEL_HCS_API 17 \"Fox.FOX.S\")", "T", ""},
  });
}

// These functions work on the path text, so many rows name things no table has, such as
// A.B.C.D(E). Identifiers come back in upper case, and an empty component keeps its dot: Fox, nil,
// S, T gives FOX..S.T.
TEST_F(PathsTest, PathTextFunctions) {
  World();
  // Codes 1 to 5 name one component from the environment to the LPN, 6 the full path, 7 the path
  // up to the table and 8 the part from the catalog on. Under code 7 the LPNs L1 and L2 no longer
  // make two paths differ. Two kinds of nil are kept apart: an absent component or a comparison
  // that fails leaves no record, while a bad argument leaves 8/901.
  RunCases({
      {"four components", "(KEL_DOPATHCODE \"Fox.FOX.S.T\")", "4", ""},
      {"with an LPN", "(KEL_DOPATHCODE \"Fox.FOX.S.T(L1)\")", "5", ""},
      {"the empty text", "(KEL_DOPATHCODE \"\")", "0", ""},
      {"an environment", "(KEL_DOPATHCODE \"Fox\")", "1", ""},
      {"a text that does not parse", "(KEL_DOPATHCODE \"Fox.a b\")", "nil", "2/26 2/30"},
      {"make with an empty catalog", "(KEL_DOPATHMAKE \"Fox\" nil \"S\" \"T\")", "\"FOX..S.T\"", ""},
      {"make from a list", "(KEL_DOPATHMAKE (list \"Fox\" \"Cat\" \"S\" \"T\" \"l1\"))", "\"FOX.CAT.S.T(L1)\"", ""},
      {"a sixth item is not read", "(KEL_DOPATHMAKE \"a\" \"b\" \"c\" \"d\" \"e\" 5)", "\"A.B.C.D(E)\"", ""},
      {"an item of another type", "(KEL_DOPATHMAKE \"Fox\" 5)", "nil", "8/901", "Error: Argument of the wrong type: 2"},
      {"a component that is no identifier", "(KEL_DOPATHMAKE \"Fox\" \"a b\")", "nil", "2/26 2/30"},
      {"no item", "(KEL_DOPATHMAKE)", "nil", "8/901", "Error: Missing argument: 1"},
      {"a list begin and nothing", "(KEL_HCS_API 46 (list))", "\"\"", ""},
      {"the environment", "(KEL_DOPATHNAME \"Fox.FOX.S.T(L1)\" 1)", "\"FOX\"", ""},
      {"the LPN", "(KEL_DOPATHNAME \"Fox.FOX.S.T(L1)\" 5)", "\"L1\"", ""},
      {"a missing catalog: nil, no record", "(KEL_DOPATHNAME \"Fox\" 2)", "nil", ""},
      {"the full text", "(KEL_DOPATHNAME \"Fox.FOX.S.T(L1)\" 6)", "\"FOX.FOX.S.T(L1)\"", ""},
      {"the text to the table", "(KEL_DOPATHNAME \"Fox.FOX.S.T(L1)\" 7)", "\"FOX.FOX.S.T\"", ""},
      {"the table name for SQL", "(KEL_DOPATHNAME \"Fox.FOX.S.T(L1)\" 8)", "\"FOX.S.T\"", ""},
      {"the table name without a catalog", "(KEL_DOPATHNAME \"Fox..S.T\" 8)", "\"S.T\"", ""},
      {"code 9", "(KEL_DOPATHNAME \"Fox\" 9)", "nil", "8/901", "Error: Argument of the wrong type: 2"},
      {"the code missing", "(KEL_DOPATHNAME \"Fox\")", "nil", "8/901", "Error: Missing argument: 2"},
      {"a code that is no short", "(KEL_DOPATHNAME \"Fox\" 1.0)", "nil", "8/901"},
      {"equal full paths", "(KEL_DOCMP \"fox.fox.s.t(L1)\" \"FOX.FOX.S.T(L1)\")", "T", ""},
      {"different LPNs", "(KEL_DOCMP \"fox.fox.s.t(L1)\" \"FOX.FOX.S.T(L2)\")", "nil", ""},
      {"equal to the table", "(KEL_DOCMP \"fox.fox.s.t(L1)\" \"FOX.FOX.S.T(L2)\" 7)", "T", ""},
      {"one component", "(KEL_DOCMP \"t\" \"T\" 4)", "T", ""},
      {"from the catalog", "(KEL_DOCMP \"c.s.t\" \"C.S.T\" 8)", "T", ""},
      {"a code read from a real", "(KEL_DOCMP \"t\" \"T\" 4.0)", "T", ""},
      {"code 9", "(KEL_DOCMP \"a\" \"a\" 9)", "nil", "8/901", "Error: Argument of the wrong type: 3"},
      {"code 0", "(KEL_DOCMP \"a\" \"a\" 0)", "nil", "8/901"},
      {"texts that do not read: nil, no record", "(KEL_DOCMP \"a b.(\" \"x\")", "nil", ""},
  });
}

// The functions that read errors must not clear what they read, so the rows below expect the same
// two records after the call as before it.
TEST_F(PathsTest, ErrorFunctionsReadThePreviousCall) {
  World();
  // L1 is taken already, which makes this create fail with two records. With two of them, the
  // index order can be told apart.
  EXPECT_EQ(Value("(KEL_LPCREATE \"Fox.FOX.S.T\" \"L1\" \"B\")"), "nil");
  const std::string before = Records(Sys());
  // Fatal, because the indexes below are worked out for exactly two records: 0 is the newest,
  // 8/932, and 1 the oldest, 2/18, while -1 and 2 lie just outside.
  ASSERT_EQ(before, "2/18 8/932");
  RunCases({
      {"the count", "(KEL_ERRQTY)", "2", "2/18 8/932"},
      {"the newest record's kind", "(KEL_ERRDSC 0)", "8", "2/18 8/932"},
      {"the oldest record's code", "(KEL_ERRCODE 1)", "18", "2/18 8/932"},
      {"index -1", "(KEL_ERRCODE -1)", "0", "2/18 8/932"},
      {"index at the count", "(KEL_ERRDSC 2)", "0", "2/18 8/932"},
      {"no index: no result, no record", "(KEL_ERRDSC)", "nil", "2/18 8/932"},
      {"a real index: no result", "(KEL_ERRCODE 0.0)", "nil", "2/18 8/932"},
      {"the message", "(KEL_ERRMSG 0)", "\"Error: The link path name could not be created\"", "2/18 8/932"},
      {"no message beyond the records", "(KEL_ERRMSG 2)", "nil", "2/18 8/932"},
  });
  // Looks for a part of the answer only, so the other fields that code 53 returns may change
  // without breaking the test. 932 is the code of the newest record above.
  EXPECT_NE(Value("(KEL_HCS_API 53)").find("1026 932"), std::string::npos);
  // A function with a result leaves no record for the next.
  EXPECT_EQ(Value("(KEL_VERSION)"), "\"Korveld SQL Environment VM2.043\"");
  // KEL_VERSION succeeded just before, and its commit dropped the two records, so the count is 0
  // and code 53 has nothing to return.
  EXPECT_EQ(Value("(KEL_ERRQTY)"), "0");
  EXPECT_EQ(Value("(KEL_HCS_API 53)"), "nil");
}

// World made L2 on the same table with its columns in one list, so an L3 made from separate
// arguments can be compared with it directly.
TEST_F(PathsTest, KeyColumnsGivenApartAndAsOneListMakeTheSameLpn) {
  World();
  ASSERT_EQ(Value("(KEL_LPCREATE \"Fox.FOX.S.P\" \"L3\" \"X\" \"Y\")"), "T");
  // Code 8 returns the full key descriptions, so types and sizes are compared as well as the
  // column names. The first test fixes what L2 itself answers; here it matters only that the two
  // agree.
  EXPECT_EQ(Value("(KEL_HCS_API 8 \"L3\")"), Value("(KEL_HCS_API 8 \"L2\")"));
  EXPECT_EQ(Value("(KEL_LPPATH \"L3\")"), Value("(KEL_LPPATH \"L2\")"));
}

}  // namespace
