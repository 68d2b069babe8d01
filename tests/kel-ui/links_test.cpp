// Link descriptions, link-set filters and the link and link-set functions,
// as tables of expression lines over a small linked drawing, and the
// transaction rule seen after SAVE and OPEN.
#include <string>
#include <vector>

#include "tests/kel-ui/apifixture.h"

namespace {

using apitest::ApiTest;
using apitest::Case;
using keldbtest::Records;

// Fixture for tables of API expressions. World builds the linked drawing, and RunCases then takes
// each row as a label, a line to evaluate, the expected value and the expected error records,
// written as group/number. A "$" name keeps a result for later rows, with "#" expected where an id
// is handed out. Rows depend on those before them, so inserting, removing or moving one can change
// the ids and counts that follow.
class LinksTest : public ApiTest {
 protected:
  // L1 on T (key A), L2 on P (keys X, Y), L3 on Q (X, Y, Z); points #D #E
  // #F; links 0 (#D, row 1, word 7) and 1 (#E, row 2) through L1, 2 (#F,
  // row 1,2) through L2.
  void World() {
    ASSERT_NE(Fox(), nullptr);
    // The points first: each new LPN's record takes a handle.
    Lines({"MAKE Point position=1,1", "MAKE Point position=2,2", "MAKE Point position=3,3"});
    // The three tables give keys of one, two and three columns, which is what the tests of points
    // and of key counts need.
    for (const char* line : {"(KEL_LPCREATE \"Fox.FOX.S.T\" \"L1\" \"A\")",
                             "(KEL_LPCREATE \"Fox.FOX.S.P\" \"L2\" \"X\" \"Y\")",
                             "(KEL_LPCREATE \"Fox.FOX.S.Q\" \"L3\" \"X\" \"Y\" \"Z\")"})
      ASSERT_EQ(Value(line), "T") << line << " " << Records(Sys());
    // The returned ids 0, 1 and 2 are asserted because the tables name links by these numbers.
    // This line passes its items as one list, the next two as flat arguments; both forms are
    // accepted.
    ASSERT_EQ(Value("(KEL_LINKCREATE (list 2 1 4 (ent \"D\") 5 \"L1\" 6 (list 1) 11 7))"), "0") << Records(Sys());
    // A real is accepted for the key of T: 2.0 reads back as 2.
    ASSERT_EQ(Value("(KEL_LINKCREATE 2 1 4 (ent \"E\") 5 \"L1\" 6 (list 2.0))"), "1") << Records(Sys());
    // A two-column key can come from a point, of which the first two coordinates count, so this is
    // row 1,2.
    ASSERT_EQ(Value("(KEL_LINKCREATE 2 1 4 (ent \"F\") 5 \"L2\" 6 (pt 1 2 0))"), "2") << Records(Sys());
  }
};

// A description is a run of item codes, each followed by its value: 1 the link id, 2 the kind, 4
// the entity, 5 the LPN, 6 the key values, 10 the block and 11 the link word. Creating needs kind,
// entity, LPN and key values, in any order, and a missing item has a record of its own, such as
// 8/913 for the kind or 8/917 for the entity. Updating needs the id and changes what else is
// given.
TEST_F(LinksTest, LinkDescriptions) {
  World();
  // Ids run on through the table. The row with item 2 twice makes link 3 on row 3 of #E, and the
  // 3D point makes link 4. Link 1, also on #E, can therefore move to row 4 but not to row 3. After
  // link 3 is removed its id is not given out again: code 25 makes link 5, which code 26 then
  // updates. For the link word, 65535 has all of its low 16 bits set, which reads as -1 when
  // signed.
  RunCases({
      {"read back", "(KEL_LINKGET 0)",
       "(1 0 2 1 3 1 4 <entity #D> 5 \"L1\" 6 (1) 10 \"*Model_Space\" 11 7)", ""},
      {"a two-column key from a point", "(KEL_LINKGET 2)",
       "(1 2 2 1 3 1 4 <entity #F> 5 \"L2\" 6 (1 2) 10 \"*Model_Space\" 11 0)", ""},
      {"pairs in sublists make the same link as flat items in another order",
       "(KEL_LINKCREATE (list (list 6 (list 1)) (list 5 \"L1\") (list 4 (ent \"D\")) (list 2 1)))", "nil",
       "8/946"},
      {"item 2 twice: the first counts", "(KEL_LINKCREATE 2 1 2 7 4 (ent \"E\") 5 \"L1\" 6 (list 3))", "3", ""},
      {"the kind missing", "(KEL_LINKCREATE 4 (ent \"E\") 5 \"L1\" 6 (list 3))", "nil", "8/913"},
      {"a kind of 3", "(KEL_LINKCREATE 2 3 4 (ent \"E\") 5 \"L1\" 6 (list 3))", "nil", "8/914"},
      {"a kind given as a real", "(KEL_LINKCREATE 2 1.0 4 (ent \"E\") 5 \"L1\" 6 (list 3))", "nil", "8/914"},
      {"the kind without its value", "(KEL_LINKCREATE 4 (ent \"E\") 5 \"L1\" 6 (list 3) 2)", "nil", "8/914"},
      {"no entity", "(KEL_LINKCREATE 2 1 5 \"L1\" 6 (list 3))", "nil", "8/917"},
      {"an entity that is no entity name", "(KEL_LINKCREATE 2 1 4 \"E\" 5 \"L1\" 6 (list 3))", "nil", "8/918"},
      {"no LPN", "(KEL_LINKCREATE 2 1 4 (ent \"E\") 6 (list 3))", "nil", "8/919"},
      {"an unknown LPN", "(KEL_LINKCREATE 2 1 4 (ent \"E\") 5 \"L9\" 6 (list 3))", "nil", "8/934"},
      {"an LPN that is no string", "(KEL_LINKCREATE 2 1 4 (ent \"E\") 5 9 6 (list 3))", "nil", "2/29"},
      {"no key values", "(KEL_LINKCREATE 2 1 4 (ent \"E\") 5 \"L1\")", "nil", "8/920"},
      {"a point for a one-column key", "(KEL_LINKCREATE 2 1 4 (ent \"E\") 5 \"L1\" 6 (pt 1 2 3))", "nil", "8/921"},
      {"a point for a three-column key", "(KEL_LINKCREATE 2 1 4 (ent \"E\") 5 \"L3\" 6 (pt 1 2 3))", "nil", "8/921"},
      {"a 3D point for a three-column key", "(KEL_LINKCREATE 2 1 4 (ent \"E\") 5 \"L3\" 6 (pt3 1 2 3))", "4", ""},
      {"too few key values", "(KEL_LINKCREATE 2 1 4 (ent \"E\") 5 \"L2\" 6 (list 1))", "nil", "8/921"},
      {"too many key values", "(KEL_LINKCREATE 2 1 4 (ent \"E\") 5 \"L2\" 6 (list 1 2 3))", "nil", "8/921"},
      {"a key value of the wrong type", "(KEL_LINKCREATE 2 1 4 (ent \"E\") 5 \"L1\" 6 (list \"x\"))", "nil", "8/921"},
      {"a key value nested in a list", "(KEL_LINKCREATE 2 1 4 (ent \"E\") 5 \"L1\" 6 (list (list 1)))", "nil",
       "8/921"},
      {"an update of the link word only", "(KEL_LINKUPDATE 1 1 11 -1)", "T", ""},
      {"seen", "(KEL_LINKGET 1)", "(1 1 2 1 3 1 4 <entity #E> 5 \"L1\" 6 (2) 10 \"*Model_Space\" 11 -1)", ""},
      {"a word keeps its low 16 bits, signed", "(KEL_LINKUPDATE 1 1 11 65535.0)", "T", ""},
      {"seen so", "(KEL_LINKGET 1)", "(1 1 2 1 3 1 4 <entity #E> 5 \"L1\" 6 (2) 10 \"*Model_Space\" 11 -1)", ""},
      {"an update naming only the link changes nothing", "(KEL_LINKUPDATE (list 1 1))", "T", ""},
      {"an update to another row", "(KEL_LINKUPDATE 1 1 6 (list 4))", "T", ""},
      {"seen on row 4", "(KEL_LINKGET 1)", "(1 1 2 1 3 1 4 <entity #E> 5 \"L1\" 6 (4) 10 \"*Model_Space\" 11 -1)", ""},
      {"an update onto a row that has such a link", "(KEL_LINKUPDATE 1 1 6 (list 3))", "nil", "9/1090 9/1036 8/911"},
      {"a new LPN without key values changes nothing", "(KEL_LINKUPDATE 1 1 5 \"L2\")", "T", ""},
      {"an update without the link id", "(KEL_LINKUPDATE 11 3)", "nil", "8/915"},
      {"an update of a negative id", "(KEL_LINKUPDATE 1 -2 11 3)", "nil", "8/916"},
      {"an update of an unknown id", "(KEL_LINKUPDATE 1 99 11 3)", "nil", "9/1013 9/1031 8/909"},
      {"remove", "(KEL_LINKREMOVE 3)", "T", ""},
      {"removed", "(KEL_LINKGET 3)", "nil", "9/1031 8/909"},
      {"remove an id given as a long by name", "(KEL_LINKREMOVE 3L)", "nil", "8/901"},
      {"remove a negative id", "(KEL_LINKREMOVE -3)", "nil", "9/1031 8/909"},
      {"code 25 hands back the stored link", "(KEL_HCS_API 25 (list 2 1 4 (ent \"E\") 5 \"L1\" 6 (list 5L)))",
       "(1 5 2 1 3 1 4 <entity #E> 5 \"L1\" 6 (5) 10 \"*Model_Space\" 11 0)", ""},
      {"code 26 the updated one", "(KEL_HCS_API 26 (list 1 5L 11 4L))",
       "(1 5 2 1 3 1 4 <entity #E> 5 \"L1\" 6 (5) 10 \"*Model_Space\" 11 4)", ""},
  });
}

// The operators are read from left to right: the first one makes the set and each later one
// narrows it. Key values need a table named before them by 5 or -3, or 8/908 is recorded. A filter
// that leaves nothing gives nil and 8/927, while no filter at all gives a valid empty set. Reading
// stops as soon as the set is empty, so in "2 2 3" the bad operator 3 is not reached and 8/927 is
// recorded, not 8/901.
TEST_F(LinksTest, LinkSetFilters) {
  World();
  // Operator 1 acts differently by place. As the first it takes the id unchecked, so 77 goes into
  // the set though no link has it; after L1 it keeps id 1, a member, and fails for id 2, which is
  // not. In the condition "A >= 2" links 0 and 1 stand on rows 1 and 2, so link 1 alone stays, at
  // position 0. In the table form of key values 1.0 and 2.0 are read as column values, but a short
  // such as 1 ends the list, and no row is found.
  RunCases({
      {"an LPN", "$a = (KEL_LSCREATE 5 \"L1\")", "#", ""},
      {"holds its links", "(KEL_LSQTY $a)", "2", ""},
      {"an LPN and key values: one row's links", "$b = (KEL_LSCREATE 5 \"L1\" 6 (list 2))", "#", ""},
      {"that row's link", "(KEL_LSGET $b 0)", "1", ""},
      {"key values without a table", "(KEL_LSCREATE 6 (list 2))", "nil", "8/908"},
      {"key values that do not fit", "(KEL_LSCREATE 5 \"L1\" 6 (list \"x\"))", "nil", "8/921"},
      {"key values of no row", "(KEL_LSCREATE 5 \"L1\" 6 (list 9))", "nil", "8/927"},
      {"a table path and a condition", "$c = (KEL_LSCREATE (list -3 \"Fox.FOX.S.T\" -1 \"A >= 2\"))", "#", ""},
      {"the links of rows 2 and up", "(KEL_LSMEMB $c 1)", "0", ""},
      {"only those", "(KEL_LSQTY $c)", "1", ""},
      {"a condition that selects every row", "$d = (KEL_LSCREATE -3 \"Fox.FOX.S.T\" -1 \"   \")", "#", ""},
      {"both links of T", "(KEL_LSQTY $d)", "2", ""},
      {"a condition without a table", "(KEL_LSCREATE -1 \"A = 1\")", "nil", "8/908"},
      {"a condition that is no string", "(KEL_LSCREATE -3 \"Fox.FOX.S.T\" -1 5)", "nil", "8/938"},
      {"a condition the DBMS refuses", "(KEL_LSCREATE -3 \"Fox.FOX.S.T\" -1 \"NOPE = 1\")", "nil", "*"},
      {"a path that does not parse", "(KEL_LSCREATE -3 \"Fox.a b\")", "nil", "2/26 2/30"},
      {"a path over every LPN", "$e = (KEL_LSCREATE -3 \"Fox\")", "#", ""},
      {"all three links", "(KEL_LSQTY $e)", "3", ""},
      {"the table form of key values", "$f = (KEL_LSCREATE -3 \"Fox.FOX.S.P\" 6 (list 1.0 2.0 \"p12\"))", "#", ""},
      {"the link of that row", "(KEL_LSGET $f 0)", "2", ""},
      {"a short ends the values: the other columns have none", "(KEL_LSCREATE -3 \"Fox.FOX.S.P\" 6 (list 1 2 \"p12\"))",
       "nil", "8/927"},
      {"the table form, values that do not fit", "(KEL_LSCREATE -3 \"Fox.FOX.S.P\" 6 \"x\")", "nil", "8/945"},
      {"a first operator that empties the set stops there", "(KEL_LSCREATE 2 2 3 \"never read\")", "nil",
       "8/927"},
      {"operator 3", "(KEL_LSCREATE 5 \"L1\" 3 1)", "nil", "8/901"},
      {"an operator without its value", "(KEL_LSCREATE 5 \"L1\" 2)", "nil", "8/901"},
      {"an operator that is no short", "(KEL_LSCREATE \"L1\" 5)", "nil", "8/901"},
      {"operator 1 with an id no link has", "$g = (KEL_LSCREATE 1 77)", "#", ""},
      {"holds that id", "(KEL_LSGET $g 0)", "77", ""},
      {"operator 1 narrowing to a member", "$h = (KEL_LSCREATE 5 \"L1\" 1 1)", "#", ""},
      {"one link", "(KEL_LSQTY $h)", "1", ""},
      {"operator 1 narrowing to no member", "(KEL_LSCREATE 5 \"L1\" 1 2)", "nil", "8/927"},
      {"operator 1 with a negative id", "(KEL_LSCREATE 1 -1)", "nil", "8/916"},
      {"a kind and an LPN", "$i = (KEL_LSCREATE 2 1 5 \"L2\")", "#", ""},
      {"the link of L2", "(KEL_LSGET $i 0)", "2", ""},
      {"a kind of 3", "(KEL_LSCREATE 2 3)", "nil", "8/914"},
      {"an entity", "$j = (KEL_LSCREATE 4 (ent \"E\"))", "#", ""},
      {"the link of #E", "(KEL_LSGET $j 0)", "1", ""},
      {"an entity that is none", "(KEL_LSCREATE 4 \"E\")", "nil", "8/918"},
      {"a selection set", "$k = (KEL_LSCREATE -2 (ss \"D\" \"F\"))", "#", ""},
      {"two links", "(KEL_LSQTY $k)", "2", ""},
      {"a selection set that is none", "(KEL_LSCREATE -2 5)", "nil", "8/936"},
      {"a block", "$l = (KEL_LSCREATE 10 \"*Model_Space\")", "#", ""},
      {"every link", "(KEL_LSQTY $l)", "3", ""},
      {"a block name that is no string", "(KEL_LSCREATE 10 5)", "nil", "8/937"},
      {"a block the drawing lacks: no set, no error", "(KEL_LSCREATE 10 \"NOBLOCK\")", "nil", ""},
      {"narrowed to a block the drawing lacks", "(KEL_LSCREATE 5 \"L1\" 10 \"NOBLOCK\")", "nil", "8/927"},
      {"a link word", "$m = (KEL_LSCREATE 11 7)", "#", ""},
      {"the link of word 7", "(KEL_LSGET $m 0)", "0", ""},
      {"narrowed by a link word", "$n = (KEL_LSCREATE 5 \"L1\" 11 7.0)", "#", ""},
      {"one link of word 7", "(KEL_LSQTY $n)", "1", ""},
      {"a link word that does not read", "(KEL_LSCREATE 11 \"7\")", "nil", ""},
      {"no filter: the links of no object", "$o = (KEL_LSCREATE)", "#", ""},
      {"an empty set", "(KEL_LSQTY $o)", "0", ""},
      {"only a list begin", "$p = (KEL_LSCREATE (list))", "#", ""},
      {"also empty", "(KEL_LSQTY $p)", "0", ""},
  });
}

// Positions run from 0 to the count less one, so with two links both 2 and -1 are refused.
// Comparing ignores order, and a difference is a plain nil without a record, so a caller must look
// at the records to tell it from a failure. A failing filter leaves the set as it was, and erasing
// the links of a set frees the set as well.
TEST_F(LinksTest, LinkSetFunctions) {
  World();
  // The sets start as $a with links 0 and 1 and $b with link 2. Adding 2 to $a and deleting at
  // position 2 brings $a back to two links before it is copied to $c. Uniting $c with $b gives 0,
  // 1 and 2, the same as $d; subtracting $b from $d leaves $a's links, and intersecting $c with $b
  // leaves link 2. The link word 7 then narrows $d from two links to link 0. The erase of $b must
  // come last, since it removes link 2 from the drawing.
  RunCases({
      {"the set of L1", "$a = (KEL_LSCREATE 5 \"L1\")", "#", ""},
      {"the set of L2", "$b = (KEL_LSCREATE 5 \"L2\")", "#", ""},
      {"get at the count", "(KEL_LSGET $a 2)", "nil", "8/901"},
      {"get at -1", "(KEL_LSGET $a -1)", "nil", "8/901"},
      {"get without a position", "(KEL_LSGET $a)", "nil", "8/901"},
      {"the quantity of no set", "(KEL_LSQTY 99)", "nil", "9/1017 8/923"},
      {"a negative set id", "(KEL_LSQTY -6)", "nil", "8/901"},
      {"a set id as a long by name", "(KEL_LSQTY 6L)", "nil", "8/901"},
      {"a member", "(KEL_LSMEMB $a (KEL_LSGET $a 1))", "1", ""},
      {"no member: -1 as a real", "(KEL_LSMEMB $a 2)", "-1", ""},
      {"add", "(KEL_LSADD $a 2)", "T", ""},
      {"three now", "(KEL_LSQTY $a)", "3", ""},
      {"delete at a position", "(KEL_LSDEL $a 2)", "T", ""},
      {"two again", "(KEL_LSQTY $a)", "2", ""},
      {"delete at the count", "(KEL_LSDEL $a 2)", "nil", "8/901"},
      {"copy", "$c = (KEL_LSCOPY $a)", "#", ""},
      {"the copy is equal", "(KEL_LSCMP $a $c)", "T", ""},
      {"unite", "(KEL_LSUNITE $c $b)", "T", ""},
      {"no longer equal, and no record for it", "(KEL_LSCMP $a $c)", "nil", ""},
      {"the same links in another order", "$d = (KEL_LSCREATE -3 \"Fox\")", "#", ""},
      {"equal in any order", "(KEL_LSCMP $c $d)", "T", ""},
      {"subtract", "(KEL_LSSUBTRACT $d $b)", "T", ""},
      {"equal to L1's", "(KEL_LSCMP $d $a)", "T", ""},
      {"intersect", "(KEL_LSINTERSECT $c $b)", "T", ""},
      {"equal to L2's", "(KEL_LSCMP $c $b)", "T", ""},
      {"an empty set", "$e = (KEL_LSCREATE)", "#", ""},
      {"another", "$f = (KEL_LSCREATE)", "#", ""},
      {"two empty sets are equal", "(KEL_LSCMP $e $f)", "T", ""},
      {"a filter that fails", "(KEL_LSINTERSECTFILTER $d (list 6 (list 1)))", "nil", "8/908"},
      {"leaves the set", "(KEL_LSQTY $d)", "2", ""},
      {"an unknown LPN", "(KEL_LSINTERSECTFILTER $d 5 \"L9\")", "nil", "8/934"},
      {"the set unchanged", "(KEL_LSQTY $d)", "2", ""},
      {"no filter", "(KEL_LSINTERSECTFILTER $d)", "nil", "8/901"},
      {"only a list begin", "(KEL_LSINTERSECTFILTER $d (list))", "nil", "8/901"},
      {"narrowed by a link word", "(KEL_LSINTERSECTFILTER $d 11 7)", "T", ""},
      {"one left", "(KEL_LSQTY $d)", "1", ""},
      {"block names", "(KEL_LSXNAMES $a)", "(\"*Model_Space\")", ""},
      {"no block names of an empty set", "(KEL_LSXNAMES $e)", "nil", ""},
      {"no LPN names of an empty set", "(KEL_LSLPNAMES $e)", "nil", ""},
      {"LPN names of a mixed set, sorted", "(KEL_LSLPNAMES (KEL_LSCREATE -3 \"Fox\"))", "(\"L1\" \"L2\")", ""},
      {"an entity selection", "(KEL_LSENTSEL $a)", "<selection", ""},
      {"none of an empty set", "(KEL_LSENTSEL $e)", "nil", ""},
      {"updatable", "(KEL_LSISUPDATABLE $a)", "T", ""},
      {"free", "(KEL_LSFREE $f)", "T", ""},
      {"gone", "(KEL_LSQTY $f)", "nil", "8/923"},
      {"erase the links of a set", "(KEL_LSERASE $b)", "T", ""},
      {"the set went with them", "(KEL_LSQTY $b)", "nil", "8/923"},
      {"and the link", "(KEL_LINKGET 2)", "nil", "9/1014 9/1031 8/909"},
  });
}

TEST_F(LinksTest, AFilterThatMatchesNothingLeavesNoSetBehind) {
  World();
  // Counts the slots of the set id table that hold a set; an empty slot is null and adds nothing.
  auto liveSets = [&] {
    int n = 0;
    const CKelBlockArray<CKelIdSet*>* sets = Mgr().SetIdTable();
    for (int32_t i = 0; i < sets->Count(); ++i) n += *sets->At(i) ? 1 : 0;
    return n;
  };
  const int before = liveSets();
  // These fail at different stages: key values of no row, a link word no link of L1 has, a
  // condition that selects no row, and an operator that is refused after L1 has already made a
  // set. In each case the partly built set must be gone again.
  for (const char* line : {"(KEL_LSCREATE 5 \"L1\" 6 (list 9))", "(KEL_LSCREATE 5 \"L1\" 11 3)",
                           "(KEL_LSCREATE -3 \"Fox.FOX.S.T\" -1 \"A > 100\")", "(KEL_LSCREATE 5 \"L1\" 3 1)"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Value(line), "nil");
    EXPECT_EQ(liveSets(), before);
  }
  EXPECT_EQ(Value("(KEL_LSCREATE 5 \"L1\" 11 3)"), "nil");
  EXPECT_EQ(Records(Sys()), "8/927");
  // An empty result is recorded as a warning, while the position out of range below is an error,
  // though both calls return nil.
  EXPECT_EQ(keltest::ItemText(Sys(), 0), "Warning: The link set is empty");
  Line("$s = (KEL_LSCREATE 5 \"L1\")");
  // The quantity is 2 and the last position is 1, so the quantity itself is the first position
  // past the end.
  EXPECT_EQ(Value("(KEL_LSGET $s (KEL_LSQTY $s))"), "nil");
  EXPECT_EQ(keltest::ItemText(Sys(), 0), "Error: Argument of the wrong type: 2");
}

// Link 0 already joins #D to row 1 through L1. The listing before and after must be the same text,
// so the refused call may leave no trace on the object or in the drawing.
TEST_F(LinksTest, CreatingALinkThatExistsReportsItAndLeavesTheDrawingAsItWas) {
  World();
  const std::string before = Line("LIST");
  EXPECT_EQ(Value("(KEL_LINKCREATE 2 1 4 (ent \"D\") 5 \"L1\" 6 (list 1))"), "nil");
  EXPECT_EQ(Records(Sys()), "8/946");
  EXPECT_EQ(Line("LIST"), before);
  EXPECT_EQ(Value("(KEL_LSQTY (KEL_LSCREATE 5 \"L1\"))"), "2");
}

TEST_F(LinksTest, AResultCommitsAndNoResultRollsBackAsSeenAfterSaveAndOpen) {
  World();
  // A set of links 1 and 2 whose second holder refuses the write open:
  // the erase removes link 1 and then fails.
  Line("$s = (KEL_LSCREATE 5 \"L1\" 1 1)");
  ASSERT_EQ(Value("(KEL_LSADD $s 2)"), "T");
  Line("!refuse #F 83");
  EXPECT_EQ(Value("(KEL_LSERASE $s)"), "nil");
  EXPECT_NE(Records(Sys()).find("8/942"), std::string::npos) << Records(Sys());
  // The set still has two members, so the failed erase did not free it as a successful one would.
  EXPECT_EQ(Value("(KEL_LSQTY $s)"), "2");
  // A warning with a result is dropped, and the empty list commits.
  EXPECT_EQ(Value("(KEL_LPLIST \"Tx1\")"), "nil");
  // The nil above is an empty list and counts as a result, so no record may be left from it.
  EXPECT_EQ(Value("(KEL_ERRQTY)"), "0");
  // A change with a result: the word of link 0.
  EXPECT_EQ(Value("(KEL_LINKUPDATE 1 0 11 5)"), "T");
  // A change without one: a link created, then refused as a duplicate.
  EXPECT_EQ(Value("(KEL_LINKCREATE 2 1 4 (ent \"D\") 5 \"L1\" 6 (list 1))"), "nil");
  // Opening the saved file makes the checks below read what was committed to the drawing, not what
  // is still held in memory.
  Lines({"SAVE @DIR@/rollback.kvd", "OPEN @DIR@/rollback.kvd"});
  // All three links are there: link 1, which the failed erase had removed, is back, and the
  // refused duplicate added none.
  EXPECT_EQ(Value("(KEL_LSQTY (KEL_LSCREATE -3 \"Fox\"))"), "3");
  // The link word of link 0 went from 7 to 5 and that change was kept, so one link is found for 5
  // and none for 7.
  EXPECT_EQ(Value("(KEL_LSQTY (KEL_LSCREATE 11 5))"), "1");
  EXPECT_EQ(Value("(KEL_LSQTY (KEL_LSCREATE 11 7))"), "nil");
  // One link for each point shows that the total of three is not made up of a lost link and a
  // doubled one.
  for (const char* e : {"D", "E", "F"})
    EXPECT_EQ(Value(std::string("(KEL_LSQTY (KEL_LSCREATE 4 (ent \"") + e + "\")))"), "1") << e;
  // L3 has no link: the drawing keeps it all the same.
  EXPECT_EQ(Value("(KEL_LPLIST)"), "(\"L1\" \"L2\" \"L3\")");
}

}  // namespace
