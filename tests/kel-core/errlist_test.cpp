// Error records: building, standard texts, the prefix, the limit, the
// items and the readers, the label table, the result list, the dump and
// the copies.
#include <cstring>
#include <utility>
#include <vector>

#include "kel/core/list.h"
#include "kel/core/path.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/file.h"
#include "tests/kel-core/kelfixture.h"

namespace {

using keltest::KelTest;
using keltest::Shown;

// A std::string must not be built from a null pointer, so a missing text becomes "<null>" and
// shows up as a readable mismatch.
std::string Copy(const char* text) { return text ? text : "<null>"; }

// A path holding only an environment ENV and a table TAB.
struct EnvTablePath {
  // Only parts 1 and 4 are filled. Once such a path is given to SetErrorPath, the tests read the
  // parts back as items 1031 and 31 and find no items 29 and 30.
  explicit EnvTablePath(CKelCSys& sys) : path(&sys) {
    path.Set(1, "ENV", 0);
    path.Set(4, "TAB", 0);
  }
  CKelPath path;
};

TEST_F(KelTest, AnErrorWithoutTextGetsThePrefixAndTheStandardText) {
  CKelCSys& sys = Sys();
  // A null text asks for the standard text of the pair; a given text would take its place after
  // the prefix.
  ASSERT_EQ(sys.PostError(2, 2, nullptr), 1);
  ASSERT_EQ(sys.ErrorCount(), 1);
  EXPECT_EQ(RecordText(0), "Error: Out of memory");
  // A kind 2 record is stored under the general condition code 0xE001, and its own kind and code
  // are kept beside it.
  EXPECT_EQ(sys.Conditions()->Code(0), 0xE001u);
  EXPECT_EQ(sys.ErrorKind(0), 2);
  EXPECT_EQ(sys.ErrorCode(0), 2);
  // The stored message is a wide string, so it is converted before it can be compared. It already
  // contains the prefix.
  CTavUcStr message(sys.Conditions()->Message(0));
  char narrow[64] = {};
  message.ToMb(narrow, sizeof narrow);
  EXPECT_STREQ(narrow, "Error: Out of memory");
}

TEST_F(KelTest, AKind4RecordKeepsTheDatabaseConditionCode) {
  ASSERT_EQ(Sys().PostError(4, 0x2215, "not in repertoire"), 1);
  // For kind 4 the posted code itself becomes the condition code, where the kind 2 record above
  // got 0xE001.
  EXPECT_EQ(Sys().Conditions()->Code(0), 0x2215u);
  EXPECT_EQ(Sys().ErrorCode(0), 0x2215);
  EXPECT_EQ(RecordText(0), "Error: not in repertoire");
  ASSERT_EQ(Sys().PostWarning(2, 3, "noted"), 1);
  // The newest record has index 0, so the warning now stands before the kind 4 record, which has
  // moved to index 1.
  EXPECT_EQ(RecordText(0), "Warning: noted");
}

TEST_F(KelTest, StandardTextsFollowTheTableAndOtherPairsFallBack) {
  struct Case {
    // The pair -1/0 is also handed to Message as it stands, and the text that comes back for it is
    // the fallback.
    int kind, code, group, number;  // group -1: the fallback
  } cases[] = {
      {0, 0, 1, 1},     {1, 1, 1, 2},     {2, 2, 1, 3},     {2, 3, 1, 66},    {2, 4, 1, 74},   {2, 10, 1, 57},
      {2, 11, 1, 62},   {2, 12, 1, 17},   {2, 13, 1, 22},   {2, 14, 1, 23},   {2, 15, 1, 24},  {2, 16, 1, 25},
      {2, 17, 1, 26},   {2, 18, 1, 28},   {2, 19, 1, 29},   {2, 20, 1, 30},   {2, 21, 1, 60},  {2, 22, 1, 58},
      {2, 23, 1, 61},   {2, 24, 1, 59},   {2, 25, 1, 63},   {2, 28, 1, 69},   {2, 29, 1, 14},  {2, 30, 1, 13},
      {2, 31, 1, 73},   {2, 32, 1, 75},   {2, 33, 1, 76},   {0, 14, 1, 23},   {1, 33, 1, 76},  {5, 500, 1, 1},
      {5, 501, 1, 9},   {5, 502, 1, 56},  {5, 503, 1, 10},  {5, 504, 1, 55},  {5, 505, 1, 20}, {5, 506, 1, 67},
      {5, 507, 1, 77},  {6, 700, 1, 1},   {7, 800, 1, 1},   {8, 900, 1, 1},   {8, 901, 1, 8},  {8, 902, 1, 50},
      {8, 903, 1, 51},  {8, 904, 1, 64},  {8, 905, 1, 65},  {8, 914, 17, 13},
      // Outside the table.
      {2, 5, -1, 0},    {2, 26, -1, 0},   {2, 34, -1, 0},   {3, 401, -1, 0}, {4, 7, -1, 0},
      {5, 2, -1, 0},    {6, 701, -1, 0},  {8, 906, -1, 0},  {9, 1001, -1, 0}, {10, 1, -1, 0},  {-1, 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.code));
    // Each pair starts from an empty list, so record 0 can only be the one posted in this round.
    Sys().ClearErrors();
    ASSERT_EQ(Sys().PostError(c.kind, c.code, nullptr), c.kind == 4 && c.code == 0 ? 0 : 1);
    // The wanted text is fetched by message number, so the test checks which message a pair leads
    // to and not its wording. For example, 2/14 must give the prefix and message 23 of group 1.
    const std::string expected = "Error: " + Copy(Sys().Message(c.group, c.number));
    EXPECT_EQ(RecordText(0), expected);
    if (c.group == -1) {
      // Spelled out, because the expected text comes from Message too and would agree with a wrong
      // fallback.
      EXPECT_EQ(expected, "Error: No applicable message is available");
    }
  }
}

// The database layer's statement failures: each kind in its own words.
TEST_F(KelTest, EachKindOfStatementFailureSaysWhatFailed) {
  // 501 and 502 lead to different messages, 1/9 and 1/56 in the table above, but those two read
  // the same. The wording is written out here, so a changed message text fails this test.
  const std::pair<int, const char*> cases[] = {
      {501, "Error: The statement could not be prepared"},
      {502, "Error: The statement could not be prepared"},
      {503, "Error: The statement could not be executed"},
      {504, "Error: The cursor could not be opened"},
  };
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    Sys().ClearErrors();
    ASSERT_EQ(Sys().PostError(5, code, nullptr), 1);
    EXPECT_EQ(RecordText(0), text);
  }
}

TEST_F(KelTest, ThePrefixIsCutTo125CharactersOnACharacterBoundary) {
  // Puts the old search path back when the test is left, also when a failed ASSERT returns early.
  // The old value is copied in the member initializer, before the constructor body sets the new
  // path.
  struct SearchPath {
    std::string saved = TavSearchPath() ? TavSearchPath() : "";
    SearchPath() { TavSetSearchPath(KEL_TEST_MESSAGES); }
    ~SearchPath() { TavSetSearchPath(saved.c_str()); }
  };
  // Loaded before the search path leaves the data directory.
  ASSERT_NE(TavSetActiveCharSet("cp1252"), nullptr);
  // As a local it is destroyed before TearDown runs, so the old path is back when Check sets the
  // character set to ascii.
  SearchPath path;
  // The test file's prefix is 124 times "P", U+00FC and "QQQQQ".
  ASSERT_EQ(Sys().PostError(2, 2, "text"), 1);
  // The 124 "P" and the one U+00FC make 125 characters, so the five "Q" are cut off. The text
  // follows without a gap because nothing is put between the cut prefix and the text.
  EXPECT_EQ(RecordText(0), std::string(124, 'P') + "\xFC" + "text");
  ASSERT_EQ(Sys().PostError(2, 2, nullptr), 1);
  EXPECT_EQ(RecordText(0), std::string(124, 'P') + "\xFC" + "Out of memory");
}

TEST_F(KelTest, The100thRecordBringsTheNoticeAndLaterRecordsAreDropped) {
  CKelCSys& sys = Sys();
  // Fills the list to one record below the limit, where no notice has appeared yet.
  for (int i = 0; i < 99; ++i) ASSERT_EQ(sys.PostError(2, 12, nullptr), 1);
  EXPECT_EQ(sys.ErrorCount(), 99);
  EXPECT_EQ(sys.PostError(5, 507, nullptr), 1);
  // The 100th post adds two records, its own and then the notice, so the count goes from 99 to
  // 101. The notice is the newest at index 0, and the posted 5/507 is at index 1.
  ASSERT_EQ(sys.ErrorCount(), 101);
  EXPECT_EQ(sys.ErrorKind(0), 2);
  EXPECT_EQ(sys.ErrorCode(0), 4);
  // The notice is a warning of kind 2 and code 4, the pair that the table of standard texts maps
  // to message 1/74.
  EXPECT_EQ(RecordText(0), "Warning: " + Copy(sys.Message(1, 74)));
  EXPECT_EQ(sys.ErrorKind(1), 5);
  // Once the notice is there, errors and warnings alike return 0 and leave the list as it is.
  EXPECT_EQ(sys.PostError(2, 12, nullptr), 0);
  EXPECT_EQ(sys.PostWarning(2, 3, "late"), 0);
  EXPECT_EQ(sys.ErrorCount(), 101);
}

TEST_F(KelTest, ItemsOfARecordAreSetBeforeItIsCommitted) {
  CKelCSys& sys = Sys();
  // BeginError opens a record under construction, the SetError calls fill it, and CommitError puts
  // it into the list. Until then the readers do not see it.
  ASSERT_EQ(sys.BeginError(2, 14, nullptr), 1);
  EnvTablePath envTable(sys);
  EXPECT_EQ(sys.SetErrorPath(&envTable.path), 1);
  // A null path is accepted and changes nothing: the parts set just before are still read back
  // after the commit.
  EXPECT_EQ(sys.SetErrorPath(nullptr), 1);
  EXPECT_EQ(sys.SetErrorInt(1029, 17), 1);
  EXPECT_EQ(sys.SetErrorText(1028, "SELECT 1"), 1);
  EXPECT_EQ(sys.SetErrorText(1032, nullptr), 1);  // nothing set
  // Every item is either a number or a text. The setter of the other sort refuses it, as here for
  // the number 1029 and below for the text 1031, and so does an unknown item.
  EXPECT_EQ(sys.SetErrorText(1029, "not a text item"), 0);
  EXPECT_EQ(sys.SetErrorInt(1031, 3), 0);
  EXPECT_EQ(sys.SetErrorText(999, "no such item"), 0);
  // The record under construction does not count yet.
  EXPECT_EQ(sys.ErrorCount(), 0);
  ASSERT_EQ(sys.CommitError(), 1);
  EXPECT_EQ(sys.CommitError(), 0);  // nothing is being built any more
  EXPECT_EQ(keltest::ItemText(sys, 0, 1031), "ENV");
  EXPECT_EQ(keltest::ItemText(sys, 0, 31), "TAB");
  EXPECT_EQ(keltest::ItemText(sys, 0, 1028), "SELECT 1");
  // 29 and 30 belong to path parts that were not set, 1030 was never given, and 1032 was given a
  // null text, which leaves it absent and not empty.
  for (int absent : {29, 30, 1030, 1032}) EXPECT_EQ(keltest::ItemText(sys, 0, absent), "<none>") << absent;
  int value = 0;
  EXPECT_EQ(sys.GetErrorInt(0, 1029, &value), 1);
  EXPECT_EQ(value, 17);
  // Out of range.
  EXPECT_EQ(sys.ErrorKind(1), 0);
  // An index outside the list gives 0 and no failure of its own. Kind and code 0 are also a pair
  // that can be posted, so a caller should check the index against ErrorCount.
  EXPECT_EQ(sys.ErrorCode(-1), 0);
  EXPECT_EQ(sys.GetErrorInt(1, 1025, &value), 0);
  char buffer[8];
  EXPECT_EQ(sys.GetErrorText(5, 1027, buffer, sizeof buffer), 0);
  // Read into a small buffer: cut to its size.
  EXPECT_EQ(sys.GetErrorText(0, 1027, buffer, sizeof buffer), 1);
  // The buffer holds 8 bytes: the 7 characters of "Error: " and the terminating zero. A cut text
  // still counts as success.
  EXPECT_STREQ(buffer, "Error: ");
  // A new begin drops a record that was never committed.
  ASSERT_EQ(sys.BeginError(2, 13, nullptr), 1);
  ASSERT_EQ(sys.SetErrorText(31, "OLD"), 1);
  ASSERT_EQ(sys.BeginError(2, 13, nullptr), 1);
  ASSERT_EQ(sys.CommitError(), 1);
  // Had the second begin kept the dropped record's items, "OLD" would be found here.
  EXPECT_EQ(keltest::ItemText(sys, 0, 31), "<none>");
}

TEST_F(KelTest, FindErrorSearchesNewestFirst) {
  CKelCSys& sys = Sys();
  sys.PostError(2, 1, nullptr);
  sys.PostError(3, 401, "file");
  sys.PostError(2, 2, nullptr);
  // Code 0 matches whatever code a record of that kind has. After the three posts 2/2 is at index
  // 0, 3/401 at 1 and 2/1 at 2, so the search for kind 2 stops at the newest.
  EXPECT_EQ(sys.FindError(2, 0), 0);
  EXPECT_EQ(sys.FindError(2, 1), 2);
  EXPECT_EQ(sys.FindError(3, 0), 1);
  // Not found is -1, because 0 is a valid index.
  EXPECT_EQ(sys.FindError(3, 402), -1);
  EXPECT_EQ(sys.FindError(5, 0), -1);
}

TEST_F(KelTest, DetachListAndReplaceListKeepRecordsAside) {
  CKelCSys& sys = Sys();
  sys.PostError(2, 1, nullptr);
  sys.PostError(2, 2, nullptr);
  // The records leave the system object together with their list, and it goes on with an empty
  // one. The detached list now belongs to the caller.
  CTavCondList* kept = sys.DetachList();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->Count(), 2);
  EXPECT_EQ(sys.ErrorCount(), 0);
  sys.PostError(2, 3, nullptr);
  // Gives the list back for good, so the test does not delete it. The record posted in between is
  // gone afterwards, as the count is 2 and not 3.
  EXPECT_EQ(sys.ReplaceList(kept), 1);
  EXPECT_EQ(sys.ErrorCount(), 2);
  EXPECT_EQ(sys.ErrorCode(0), 2);
}

TEST_F(KelTest, LabelAtWalksTheLabelTable) {
  // Row k of the table has item items[k] and the label with message number labels[k] in group 1.
  // The result list and the dump tested below give their items in this same order.
  const int items[] = {1025, 1026, 1027, 1030, 1031, 29, 30, 31, 32, 21, 1028,
                       1029, 1032, 1033, 1034, 24,   26, 27, 28, 22, 23};
  const int labels[] = {52, 53, 54, 41, 42, 35, 36, 37, 38, 44, 45, 46, 47, 48, 68, 31, 32, 33, 34, 39, 40};
  int row = 0;
  for (;; ++row) {
    int item = 0, isText = -1;
    const char* label = Sys().LabelAt(row, &item, &isText);
    if (!label) break;
    // Stops the test before a longer table could make it read past the end of the two arrays.
    ASSERT_LT(row, 21);
    // Copied first, so the comparison does not depend on the label's storage staying unchanged
    // through the next Message call.
    const std::string text = label;
    EXPECT_EQ(item, items[row]);
    // Only the kind, the code and item 1029 are numbers; the other 18 rows are texts.
    EXPECT_EQ(isText, item == 1025 || item == 1026 || item == 1029 ? 0 : 1);
    EXPECT_EQ(text, Copy(Sys().Message(1, labels[row])));
  }
  EXPECT_EQ(row, 21);
  // A negative row ends in null like one past the end, and the output pointers may be null then.
  EXPECT_EQ(Sys().LabelAt(-1, nullptr, nullptr), nullptr);
}

TEST_F(KelTest, ErrorsAsResBufListsTheRecordsOldestFirstItemByItem) {
  CKelCSys& sys = Sys();
  ASSERT_EQ(sys.BeginError(2, 14, nullptr), 1);
  EnvTablePath envTable(sys);
  sys.SetErrorPath(&envTable.path);
  sys.SetErrorInt(1029, 7);
  ASSERT_EQ(sys.CommitError(), 1);
  ASSERT_EQ(sys.PostWarning(4, 0x2215, "Z\\U+00FCrich"), 1);
  char stateE001[8] = {}, state2215[8] = {};
  // The state is taken from the library, so the test checks that the code reaches item 21 and not
  // how codes map to states.
  TavSqlState(0xE001, stateE001);
  TavSqlState(0x2215, state2215);
  struct Item {
    int16_t type;
    std::string value;
  };
  // A record begins with its condition code (5001) and message (5005). Then come pairs: the item
  // number (5003) and its value, a number (5010) or a text (5005). The message therefore appears
  // twice, the second time as item 1027. Absent items leave no pair. 57345 is 0xE001 and 8725 is
  // 0x2215.
  const std::string first = "Error: " + Copy(sys.Message(1, 23));
  const std::vector<Item> expected = {
      {5001, "57345"}, {5005, first},  {5003, "1025"}, {5010, "2"},       {5003, "1026"}, {5010, "14"},
      {5003, "1027"},  {5005, first},  {5003, "1031"}, {5005, "ENV"},     {5003, "31"},   {5005, "TAB"},
      {5003, "21"},    {5005, stateE001}, {5003, "1029"}, {5010, "7"},    {5003, "22"},   {5005, "ISO 9075"},
      {5003, "23"},    {5005, "ISO 9075"},
      {5001, "8725"},  {5005, "Warning: Z\\U+00FCrich"}, {5003, "1025"}, {5010, "4"}, {5003, "1026"},
      {5010, "8725"},  {5003, "1027"}, {5005, "Warning: Z\\U+00FCrich"}, {5003, "21"}, {5005, state2215},
      {5003, "22"},    {5005, "ISO 9075"}, {5003, "23"}, {5005, "ISO 9075"},
  };
  QdResBuf* chain = sys.ErrorsAsResBuf();
  std::vector<Item> got;
  for (QdResBuf* e = chain; e; e = e->next) {
    // The element type decides which member of the value may be read. An unexpected type is
    // recorded as "?" so that it fails the comparison without reading the wrong member.
    switch (e->type) {
      case 5001: got.push_back({e->type, std::to_string(static_cast<long>(e->v.real))}); break;
      case 5003: got.push_back({e->type, std::to_string(e->v.sval)}); break;
      case 5010: got.push_back({e->type, std::to_string(e->v.lval)}); break;
      case 5005: got.push_back({e->type, e->v.str ? e->v.str : "<null>"}); break;
      default: got.push_back({e->type, "?"});
    }
  }
  // Released before the checks, since a failed ASSERT would leave the test and the chain would
  // then be missed by the fixture's count of live blocks.
  QdHostTable()->releaseChain(chain);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].type, expected[k].type) << k;
    EXPECT_EQ(got[k].value, expected[k].value) << k;
  }
}

TEST_F(KelTest, ErrorsAsResBufGivesTextsInHostForm) {
  ASSERT_NE(TavSetActiveCharSet("cp1252"), nullptr);
  ASSERT_EQ(Sys().PostError(2, 2, "Z\xFCrich"), 1);
  QdResBuf* chain = Sys().ErrorsAsResBuf();
  ASSERT_NE(chain, nullptr);
  ASSERT_NE(chain->next, nullptr);
  // 0xFC is U+00FC in cp1252 and is written as an escape for the host. The second element of the
  // chain is the message.
  EXPECT_STREQ(chain->next->v.str, "Error: Z\\U+00FCrich");
  QdHostTable()->releaseChain(chain);
}

TEST_F(KelTest, ARefusedElementEndsTheResultListWhereItStands) {
  ASSERT_EQ(Sys().PostError(2, 2, nullptr), 1);
  QdFailAllocation(QdFamily::kText, 2);  // the second text: item 1027's
  QdResBuf* chain = Sys().ErrorsAsResBuf();
  int n = 0;
  for (QdResBuf* e = chain; e; e = e->next) ++n;
  EXPECT_EQ(n, 7);  // code, message, 1025 and value, 1026 and value, 1027
  // A chain that was cut short still belongs to the caller and is released like a complete one.
  QdHostTable()->releaseChain(chain);
}

TEST_F(KelTest, DumpPrintsEveryRecordWithItsLabelledItems) {
  CKelCSys& sys = Sys();
  // The qualified call runs the error list's own Dump even if the system object overrides it.
  EXPECT_EQ(Shown([&] { sys.CKelErrList::Dump(); }), "\nNo Errors, everything is 8-)");
  ASSERT_EQ(sys.BeginError(2, 2, nullptr), 1);
  sys.SetErrorInt(1029, 12);
  sys.CommitError();
  char state[8] = {};
  TavSqlState(0xE001, state);
  // The head line gives kind and code. Below it come the items the record has, in the order of the
  // label table, with a row of stars as its end.
  const std::string expected = std::string("\nERRORS QUANTITY 1\nerrDsc=2, errCode=2") +
                               "\nError kind==2\nError code==2\nMessage==Error: Out of memory\nSQLSTATE==" + state +
                               "\nPosition==12\nClass origin==ISO 9075\nSubclass origin==ISO 9075\n*******";
  EXPECT_EQ(Shown([&] { sys.CKelErrList::Dump(); }), expected);
}

TEST_F(KelTest, CopiesTakeErrorListsAndRefuseForeignObjects) {
  CKelCSys& sys = Sys();
  sys.PostError(2, 12, nullptr);
  sys.PostError(5, 507, nullptr);
  CKelObject* clone = sys.Clone();
  ASSERT_NE(clone, nullptr);
  // Cloning the system object gives a plain error list and not a second system.
  EXPECT_EQ(clone->isA(), kKelErrList);
  EXPECT_EQ(clone->ErrorCount(), 2);
  EXPECT_EQ(clone->ErrorCode(0), 507);
  EXPECT_EQ(clone->GetSys(), &sys);
  CKelList foreign(&sys, 10);
  EXPECT_EQ(clone->CopyFrom(&foreign), 0);
  EXPECT_EQ(clone->CopyFrom(nullptr), 0);
  EXPECT_EQ(clone->CopyFrom(&sys), 1);
  // Copying replaces the records: adding them to the clone's own two would give 4.
  EXPECT_EQ(clone->ErrorCount(), 2);
  // The clone is the caller's and refers to the system object, so it goes before Check deletes
  // that.
  delete clone;
}

TEST_F(KelTest, AListWithoutConditionsAnswersZeroEverywhere) {
  // Made without a system object and not yet initialized, the list has nowhere to keep records.
  // The calls then answer 0, -1 or null.
  CKelErrList list(nullptr);
  EXPECT_EQ(list.PostError(2, 2, nullptr), 0);
  EXPECT_EQ(list.ErrorCount(), 0);
  EXPECT_EQ(list.FindError(2, 0), -1);
  EXPECT_EQ(list.ErrorsAsResBuf(), nullptr);
  ASSERT_EQ(list.Init(), 1);
  EXPECT_EQ(list.PostError(2, 2, "alone"), 1);
  EXPECT_EQ(list.ErrorCount(), 1);
  // Without a system object the prefix message is not found, so the fallback text stands in its
  // place, directly followed by the posted text.
  EXPECT_EQ(keltest::ItemText(list, 0), "No applicable message is availablealone");
}

TEST_F(KelTest, TakeConditionsMakesKind4RecordsOldestFirst) {
  CTavCondList conds;
  conds.SetCode(0x2215);
  conds.SetMessage(CTavUcStr("first"));
  conds.SetItem(31, CTavUcStr("T1"));
  conds.Post();
  conds.SetCode(0xA00B);
  conds.Post();  // no text: the standard text of kind 4
  // The records are made from copies: conds is still read below, where its index 0 is the newest
  // condition too.
  ASSERT_EQ(Sys().TakeConditions(&conds), 1);
  ASSERT_EQ(Sys().ErrorCount(), 2);
  EXPECT_EQ(Sys().ErrorCode(1), 0x2215);
  EXPECT_EQ(Sys().ErrorKind(1), 4);
  EXPECT_EQ(RecordText(1), "Error: first");
  EXPECT_EQ(keltest::ItemText(Sys(), 1, 31), "T1");
  EXPECT_EQ(keltest::ItemText(Sys(), 1, 21), conds.SqlState(1));
  EXPECT_EQ(Sys().ErrorCode(0), 0xA00B);
  const CTavUcStr* text = conds.Message(0);
  char narrow[256] = {};
  if (text) text->ToMb(narrow, sizeof narrow);
  // The wording of the standard text is left open here: the record must show what the condition
  // list itself holds, or the fallback if that is empty.
  EXPECT_EQ(RecordText(0), "Error: " + std::string(*narrow ? narrow : "No applicable message is available"));
  EXPECT_EQ(Sys().TakeConditions(nullptr), 0);
}

TEST_F(KelTest, RestoreConditionsPostsTheSavedConditionsAgain) {
  CKelCSys& sys = Sys();
  ASSERT_EQ(sys.BeginError(2, 14, nullptr), 1);
  EnvTablePath envTable(sys);
  sys.SetErrorPath(&envTable.path);
  sys.CommitError();
  sys.PostError(4, 0x2215, "second");
  CTavCondList* saved = sys.DetachList();
  ASSERT_NE(saved, nullptr);
  // The saved list is only read and stays the caller's, unlike one given to ReplaceList, so the
  // test deletes it at the end.
  EXPECT_EQ(sys.RestoreConditions(saved), 1);
  ASSERT_EQ(sys.ErrorCount(), 2);
  EXPECT_EQ(sys.ErrorCode(0), 0x2215);
  // The kind 2 record gets its own code 14 back, although its condition code is 0xE001.
  EXPECT_EQ(sys.ErrorCode(1), 14);
  EXPECT_EQ(keltest::ItemText(sys, 1, 1031), "ENV");
  EXPECT_EQ(keltest::ItemText(sys, 1, 31), "TAB");
  // The saved message already has its prefix and does not get a second one.
  EXPECT_EQ(RecordText(0), "Error: second");
  EXPECT_EQ(sys.RestoreConditions(nullptr), 0);
  delete saved;
}

}  // namespace
