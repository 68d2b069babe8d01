// Tests of the client object base: its area and accessors, the driver's
// identification, the guarded discipline with and without client frames,
// and the informational codes asked of the driver interface.
#include "tav/client/clientobj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/object.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/proxy.h"
#include "tav/values/ident.h"
#include "tests/protocol/chanfixture.h"

namespace {

// Exercises the client object base at three levels: on its own with a condition area, with a
// recording proxy in place of the driver interface, and against an in-memory driver process.
// TestObj opens the guarded discipline to the tests, so one failure can be watched from outside:
// with nothing around it, the call answers its failure value; a client frame receives a condition
// list; a TRY level gets the code raised again. Conditions are read newest first, index 0 being
// the last one posted. Tests that lend the object a local proxy take the pointer back before they
// end.
std::string Narrow(const CTavUcStr& s) {
  std::string out;
  for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.Text()[i]);
  return out;
}

// The message texts of an object's conditions, one a line.
std::string Messages(CTavClientObj& obj) {
  std::string all;
  // Messages are read straight from the area, because an accessor given a bad index would post a
  // further condition to the list being printed.
  for (int32_t i = 0; i < obj.ConditionCount(); ++i)
    if (const CTavUcStr* m = obj.Area()->Message(i)) all += Narrow(*m) + "\n";
  return all;
}

// A client object whose guarded discipline the tests drive directly.
class TestObj : public CTavClientObj {
 public:
  // Clears the area and raises `code` without posting it.
  int RaiseUnposted(TavConditionCode code) {
    // The first argument of Guarded is what the call answers on failure when neither a frame nor a
    // TRY level is there to take the code.
    return Guarded(0, [&]() -> int {
      mDiag->Clear();
      TavThrow(code, 0, nullptr);
      // Not reached, since TavThrow leaves by raising; it gives the lambda the int result it
      // declares.
      return 1;
    });
  }
  // Clears the area, posts `code` and raises it.
  int RaisePosted(TavConditionCode code) {
    return Guarded(0, [&]() -> int {
      mDiag->Clear();
      // Fail posts the code in the area and raises it, so the frame's list has an entry to carry,
      // unlike after RaiseUnposted.
      Fail(code);
    });
  }
  // CheckReady inside the guarded discipline.
  int Ready() {
    return Guarded(0, [&]() -> int { return CheckReady(); });
  }
  // Drops the area, as when it could not be made.
  void DropArea() {
    delete mDiag;
    // Accessors must meet a null area here, not a pointer to the deleted one.
    mDiag = nullptr;
  }
};

// A proxy that answers GetInfo itself and remembers what it was asked.
class RecordingProxy : public CTavDriverProxy {
 public:
  // Answers 1000 + code, so a test can tell that the value came through the proxy and for which
  // code. It writes through value unchecked and so relies on the client object to refuse a null
  // output first.
  int GetInfo(CTavDDA*, TavDrvHandle handle, int32_t code, int32_t* value) override {
    mHandles.push_back(handle);
    mCodes.push_back(code);
    *value = 1000 + code;
    return 1;
  }
  std::vector<TavDrvHandle> mHandles;
  std::vector<int32_t> mCodes;
};

TEST(ClientObjTest, NewObjectHasAreaOfTenAndNoHandles) {
  TestObj obj;
  ASSERT_NE(obj.Area(), nullptr);
  EXPECT_EQ(obj.Area()->Capacity(), 10);
  EXPECT_EQ(obj.mConnection, 0u);
  EXPECT_EQ(obj.mStatement, 0u);
  EXPECT_EQ(obj.mCursor, 0u);
  EXPECT_EQ(obj.Proxy(), nullptr);
  EXPECT_EQ(obj.Clone(), nullptr);
}

TEST(ClientObjTest, HeaderAccessorsReadTheArea) {
  TestObj obj;
  // Four different numbers, so that an accessor reading the wrong header field shows up.
  obj.Area()->SetStatementCode(42);
  obj.Area()->SetCommandCode(9);
  obj.Area()->SetRowCount(17);
  obj.Area()->SetErrorPosition(5);
  EXPECT_EQ(obj.StatementCode(), 42);
  EXPECT_EQ(obj.CommandCode(), 9);
  EXPECT_EQ(obj.RowCount(), 17);
  EXPECT_EQ(obj.ErrorPosition(), 5);
}

TEST(ClientObjTest, FailureWithoutFrameAnswersFailureAndKeepsConditions) {
  TestObj obj;
  EXPECT_EQ(obj.Ready(), 0);  // no proxy
  ASSERT_EQ(obj.ConditionCount(), 1);
  EXPECT_EQ(obj.ConditionCode(0), int32_t(kTavClientNotInitialized));
  EXPECT_STREQ(obj.ConditionSqlState(0), std::string(obj.Area()->SqlState(0)).c_str());
  ASSERT_NE(obj.ConditionMessage(0), nullptr);
  EXPECT_EQ(Narrow(*obj.ConditionMessage(0)), "TAV was not initialized");
}

TEST(ClientObjTest, BadConditionIndexPosts40977AndAnswersFailureValue) {
  TestObj obj;
  obj.Area()->PostCode(kTavErrBadArguments);
  CTavUcStr text;
  int32_t number = 0;
  // The area holds one condition, so index 1 is just past the end. The failure is itself posted
  // and becomes index 0, which is why the next line reads the index error there.
  EXPECT_EQ(obj.ConditionCode(1), -1);
  EXPECT_EQ(obj.ConditionCode(0), int32_t(kTavErrIndexRange));
  EXPECT_EQ(obj.ConditionMessage(-1), nullptr);
  // Indexes 7 and 9 stay out of range although each refusal may add a condition: one original and
  // five bad calls make six at most, which also keeps the original from being dropped from an area
  // of ten.
  EXPECT_EQ(obj.ConditionSqlState(7), nullptr);
  EXPECT_EQ(obj.ConditionNumber(9, kTavDiagUserDefined, &number), 0);
  EXPECT_EQ(obj.ConditionItem(9, 21, &text), 0);
  // The first condition is still there, below the index failures.
  EXPECT_EQ(obj.ConditionCode(obj.ConditionCount() - 1), int32_t(kTavErrBadArguments));
}

TEST(ClientObjTest, ConditionItemReadsSqlState) {
  TestObj obj;
  // Any code but kTavErrBadArguments would do; the last check needs to see that one arrive from
  // the null output.
  obj.Area()->PostCode(kTavErrIndexRange);
  CTavUcStr state;
  ASSERT_EQ(obj.ConditionItem(0, 21, &state), 1);
  EXPECT_EQ(Narrow(state), obj.ConditionSqlState(0));
  EXPECT_EQ(obj.ConditionItem(0, 21, nullptr), 0);
  EXPECT_EQ(obj.ConditionCode(0), int32_t(kTavErrBadArguments));
}

TEST(ClientObjTest, EleventhConditionDropsOldestAndSetsMore) {
  TestObj obj;
  const TavConditionCode codes[11] = {0x0101, 0x0707, 0x2202, 0x3707, kTavErrBadArguments,
                                      kTavErrIndexRange, kTavErrBadDDA, kTavErrNoMemory,
                                      kTavClientNotInitialized, kTavClientAlreadyInitialized, 0x0101};
  // Fills the area exactly to its capacity; More stays 0 until a condition is really lost.
  for (int i = 0; i < 10; ++i) obj.Area()->PostCode(codes[i]);
  EXPECT_EQ(obj.ConditionCount(), 10);
  EXPECT_EQ(obj.Area()->More(), 0);
  obj.Area()->PostCode(codes[10]);
  EXPECT_EQ(obj.ConditionCount(), 10);
  EXPECT_EQ(obj.Area()->More(), 1);
  // After the eleventh post the newest, codes[10], is at index 0 and codes[1] has moved to index
  // 9. The first and last codes are equal, but the check at index 9 tells them apart: it would
  // read 0x0101 had codes[0] survived.
  EXPECT_EQ(obj.ConditionCode(0), int32_t(codes[10]));
  EXPECT_EQ(obj.ConditionCode(9), int32_t(codes[1]));  // codes[0] dropped
}

TEST(ClientObjTest, PostedCodeReachesFrameWithItsStateAndText) {
  TestObj obj;
  TavClientFrame frame;
  // Run answers false when a failure ended its body, and the frame then holds the conditions for
  // the caller.
  EXPECT_FALSE(frame.Run([&] { obj.RaisePosted(kTavErrBadArguments); }));
  ASSERT_NE(frame.Conditions(), nullptr);
  ASSERT_EQ(frame.Conditions()->Count(), 1);
  EXPECT_EQ(frame.Conditions()->Code(0), kTavErrBadArguments);
  EXPECT_STREQ(frame.Conditions()->SqlState(0), obj.Area()->SqlState(0));
  ASSERT_NE(frame.Conditions()->Message(0), nullptr);
  EXPECT_EQ(Narrow(*frame.Conditions()->Message(0)), "invalid function arguments");
  // The area keeps them too.
  EXPECT_EQ(obj.ConditionCount(), 1);
}

TEST(ClientObjTest, UnpostedCodeReachesFrameAsEmptyList) {
  TestObj obj;
  // Posted beforehand to show that a condition left by an earlier call does not leak into the
  // frame's list.
  obj.Area()->PostCode(kTavErrBadDDA);  // cleared by the operation
  TavClientFrame frame;
  EXPECT_FALSE(frame.Run([&] { obj.RaiseUnposted(0x0701); }));
  // The list exists but is empty: a frame must tell failure by Run's answer, not by the count of
  // conditions.
  ASSERT_NE(frame.Conditions(), nullptr);
  EXPECT_EQ(frame.Conditions()->Count(), 0);
  EXPECT_EQ(obj.ConditionCount(), 0);
}

TEST(ClientObjTest, NestedFramesShareListUntilInnerPops) {
  // Taken before the inner block, whose end destroys the object and the outer frame, so that the
  // two counts can be compared.
  const int32_t before = TavLiveObjects();
  {
    TestObj obj;
    TavClientFrame outer;
    // Both flags start at the failing value, because an ASSERT inside the lambda leaves only the
    // lambda; the checks after Run would then still fail.
    bool innerFinished = true;
    bool sawShared = false;
    // The outer Run finishes normally, since the inner frame has already taken the failure.
    EXPECT_TRUE(outer.Run([&] {
      {
        TavClientFrame inner;
        innerFinished = inner.Run([&] { obj.RaisePosted(kTavErrIndexRange); });
        ASSERT_NE(inner.Conditions(), nullptr);
        sawShared = outer.Conditions() == inner.Conditions();
      }
      // The shared list goes with the inner frame, so the outer one must not keep a pointer to it.
      EXPECT_EQ(outer.Conditions(), nullptr);
    }));
    EXPECT_FALSE(innerFinished);
    EXPECT_TRUE(sawShared);
    EXPECT_EQ(outer.Conditions(), nullptr);
  }
  // Object, area and list all gone, the list exactly once (no double free
  // under the sanitizer, no leak here).
  EXPECT_EQ(TavLiveObjects(), before);
}

TEST(ClientObjTest, FailureInsideTryLevelIsRaisedAgain) {
  TestObj obj;
  // Raised provides a TRY level and answers the code that reached it, or 0 when nothing was
  // raised. Guarded must pass the failure on here instead of answering 0, and the area keeps the
  // condition.
  const TavConditionCode code = chantest::Raised([&] { obj.RaisePosted(kTavErrBadArguments); });
  EXPECT_EQ(code, kTavErrBadArguments);
  EXPECT_EQ(obj.ConditionCount(), 1);
}

// One identification string and the three fields expected from it; name only labels a failing
// case.
struct IdentCase {
  const char* name;
  const char* ident;
  const char* driver;
  const char* level;
  const char* description;
};

TEST(ClientObjTest, IdentificationIsCutIntoFields) {
  // The driver name starts at offset 14, after "TAV-123456789-". In the full case FOXPRO fills 14
  // to 19, the level starts at 26 and the description at 31, running to the end with its dashes. A
  // level counts only when a dash follows it, while a driver name may end the string.
  const IdentCase cases[] = {
      {"full", "TAV-123456789-FOXPRO-0001-SQL2-FoxPro tables", "FOXPRO", "SQL2", "FoxPro tables"},
      {"description with dashes", "TAV-123456789-FOXPRO-0001-SQL2-a-b-c", "FOXPRO", "SQL2", "a-b-c"},
      {"fourteen characters", "TAV-123456789-", "", "", ""},
      {"shorter", "TAV-1", "", "", ""},
      {"empty", "", "", "", ""},
      {"ends after level", "TAV-123456789-FOXPRO-0001-SQL2", "FOXPRO", "", ""},
      {"ends after level dash", "TAV-123456789-FOXPRO-0001-SQL2-", "FOXPRO", "SQL2", ""},
      {"name only", "TAV-123456789-FOXPRO", "FOXPRO", "", ""},
  };
  for (const IdentCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestObj obj;
    ASSERT_EQ(obj.Area()->SetServerName(CTavUcStr(c.ident)), 1);
    // The old text shows that a missing field empties the output instead of leaving it alone.
    CTavUcStr out("stale");
    EXPECT_EQ(obj.DriverName(&out), 1);
    EXPECT_EQ(Narrow(out), c.driver);
    out = "stale";
    EXPECT_EQ(obj.DriverSqlLevel(&out), 1);
    EXPECT_EQ(Narrow(out), c.level);
    out = "stale";
    EXPECT_EQ(obj.DriverDescription(&out), 1);
    EXPECT_EQ(Narrow(out), c.description);
  }
}

TEST(ClientObjTest, IdentificationIsReadWithinHundredTwentySevenCharacters) {
  TestObj obj;
  std::string longDescription(200, 'x');
  obj.Area()->SetServerName(CTavUcStr(("TAV-123456789-FOXPRO-0001-SQL2-" + longDescription).c_str()));
  CTavUcStr out;
  ASSERT_EQ(obj.DriverDescription(&out), 1);
  // The prefix takes 31 characters, so of the 231 in the string only 127 - 31 = 96 of the
  // description are read.
  EXPECT_EQ(out.Length(), 127 - 31);
}

TEST(ClientObjTest, IdentificationNeedsAnOutput) {
  TestObj obj;
  EXPECT_EQ(obj.DriverName(nullptr), 0);
  EXPECT_EQ(obj.DriverSqlLevel(nullptr), 0);
  EXPECT_EQ(obj.DriverDescription(nullptr), 0);
  EXPECT_EQ(obj.ConditionCode(0), int32_t(kTavErrBadArguments));
}

TEST(ClientObjTest, WithoutAreaAccessorsRaise40964AndAnswerBracketValues) {
  TestObj obj;
  obj.DropArea();
  // No frame: the bracket values.
  EXPECT_EQ(obj.RowCount(), -1);
  EXPECT_EQ(obj.StatementCode(), 0);
  EXPECT_EQ(obj.CommandCode(), 0);
  EXPECT_EQ(obj.ErrorPosition(), 0);
  EXPECT_EQ(obj.ConditionCount(), 0);
  EXPECT_EQ(obj.ConditionCode(0), -1);
  EXPECT_EQ(obj.ConditionMessage(0), nullptr);
  // A mask with every bit set, so the 0 can come only from the missing area and not from a bit
  // that is off.
  EXPECT_EQ(obj.HasCapability(0xFFFFFFFF), 0);
  EXPECT_EQ(obj.CheckReady(), 0);
  CTavUcStr out("stale");
  EXPECT_EQ(obj.DriverName(&out), 0);
  // The call fails, yet the output has been emptied, so no caller goes on with an old name.
  EXPECT_EQ(out.Length(), 0);
  // With a frame: a one-condition list of 40964.
  TavClientFrame frame;
  int32_t rows = 7;
  EXPECT_FALSE(frame.Run([&] { rows = obj.RowCount(); }));
  ASSERT_NE(frame.Conditions(), nullptr);
  // With no area to post in, the frame still gets a list with one condition, unlike an unposted
  // code raised while the area exists.
  ASSERT_EQ(frame.Conditions()->Count(), 1);
  EXPECT_EQ(frame.Conditions()->Code(0), kTavClientNotInitialized);
  // Inside a TRY level the code is raised to it.
  EXPECT_EQ(chantest::Raised([&] { obj.RowCount(); }), kTavClientNotInitialized);
  int32_t value = 0;
  // The object has no proxy either, but the missing area decides the code; with an area present
  // the same call gives kTavClientNotInitialized.
  EXPECT_EQ(chantest::Raised([&] { obj.GetInfo(0, &value); }), kTavErrBadDDA);
}

TEST(ClientObjTest, HasCapabilityTestsTheStoredWord) {
  TestObj obj;
  obj.Area()->SetCapabilities(kTavCapTransactions | 0x8);
  EXPECT_EQ(obj.HasCapability(kTavCapTransactions), 1);
  // One common bit is enough: 0x8 is stored and 0x4 is not, yet the pair answers 1. A mask of 0
  // shares no bit and answers 0.
  EXPECT_EQ(obj.HasCapability(0x4 | 0x8), 1);
  EXPECT_EQ(obj.HasCapability(0x4), 0);
  EXPECT_EQ(obj.HasCapability(0), 0);
}

TEST(ClientObjTest, GetInfoAsksConnectionOrCursorByCode) {
  TestObj obj;
  RecordingProxy proxy;
  obj.mProxy = &proxy;
  // Three different handles, so the recorded one shows which was chosen. Codes 2 to 6 go to the
  // cursor, the others in the table to the connection, and 22 must not turn up.
  obj.mConnection = 11;
  obj.mStatement = 22;
  obj.mCursor = 33;
  struct Case {
    int32_t code;
    TavDrvHandle handle;
  } cases[] = {{0, 11}, {1, 11}, {2, 33}, {3, 33}, {4, 33}, {5, 33}, {6, 33}, {8, 11}, {9, 11}, {10, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    int32_t value = 0;
    // Emptied for each code, so that a size of 1 means exactly one call to the proxy.
    proxy.mHandles.clear();
    EXPECT_EQ(obj.GetInfo(c.code, &value), 1);
    ASSERT_EQ(proxy.mHandles.size(), 1u);
    EXPECT_EQ(proxy.mHandles[0], c.handle);
    EXPECT_EQ(value, 1000 + c.code);
  }
  // The proxy is declared after obj and is destroyed first, so obj must not be left pointing at
  // it.
  obj.mProxy = nullptr;
}

TEST(ClientObjTest, GetInfoRefusesCodesSevenAndOutsideRange) {
  TestObj obj;
  RecordingProxy proxy;
  obj.mProxy = &proxy;
  // 7 is a gap inside the range 0 to 10; 11 and -1 lie just outside it.
  for (int32_t code : {7, 11, -1, 100}) {
    SCOPED_TRACE(code);
    int32_t value = 55;
    EXPECT_EQ(obj.GetInfo(code, &value), 0);
    EXPECT_EQ(value, 55);
    // Still one condition on each pass, because GetInfo clears the area before it posts; failures
    // of the condition accessors pile up instead.
    ASSERT_EQ(obj.ConditionCount(), 1);
    EXPECT_EQ(obj.ConditionCode(0), int32_t(kTavErrBadArguments));
  }
  EXPECT_EQ(obj.GetInfo(0, nullptr), 0);
  // Covers the null output as well: none of the refused calls may reach the proxy.
  EXPECT_TRUE(proxy.mHandles.empty());
  obj.mProxy = nullptr;
  int32_t value = 0;
  EXPECT_EQ(obj.GetInfo(0, &value), 0);
  EXPECT_EQ(obj.ConditionCode(0), int32_t(kTavClientNotInitialized));
}

TEST(ClientObjTest, CheckReadyClearsAreaWithProxy) {
  TestObj obj;
  RecordingProxy proxy;
  obj.mProxy = &proxy;
  obj.Area()->PostCode(kTavErrBadArguments);
  // Success also wipes conditions left by earlier calls, so an operation that starts with
  // CheckReady reports only its own.
  EXPECT_EQ(obj.Ready(), 1);
  EXPECT_EQ(obj.ConditionCount(), 0);
  obj.mProxy = nullptr;
}

TEST(ClientObjTest, VersionText) {
  CTavUcStr out;
  EXPECT_EQ(CTavClientObj::GetVersion(&out), 1);
  EXPECT_EQ(Narrow(out), "TAV v2.0.043");
  EXPECT_EQ(CTavClientObj::GetVersion(nullptr), 0);
}

// Against the in-memory driver: the identification and the capability word
// stored at connect, and GetInfo on its connection and cursor.
class ClientObjDriverTest : public chantest::ChannelTest {
 protected:
  void SetUp() override {
    chantest::ChannelTest::SetUp();
    // The environment name "Mem" that the test connects with leads to the section MemDriver, whose
    // Path names the driver program, so the ini must be written before any Connect.
    WriteIni("[Mem]\nDriver=MemDriver\n\n[MemDriver]\nPath=" + chantest::ProgramPath("memdrv") + "\n");
  }
};

TEST_F(ClientObjDriverTest, RealDriverIdentificationAndInformation) {
  TestObj obj;
  CTavDriverProxy proxy;
  obj.mProxy = &proxy;
  CTavUcStr env("Mem"), user(""), password("");
  // Init comes before Connect, which stores the connection handle in obj; the identification and
  // GetInfo checks below depend on both. A result of 0 means nothing was raised.
  ASSERT_EQ(chantest::Raised([&] {
              proxy.Init(obj.Area());
              proxy.Connect(obj.Area(), &obj.mConnection, &env, &user, &password);
            }),
            0u)
      << Messages(obj);
  CTavUcStr out;
  EXPECT_EQ(obj.DriverName(&out), 1);
  EXPECT_EQ(Narrow(out), "MEMD");
  EXPECT_EQ(obj.DriverSqlLevel(&out), 1);
  EXPECT_EQ(Narrow(out), "SQL2");
  EXPECT_EQ(obj.DriverDescription(&out), 1);
  EXPECT_EQ(Narrow(out), "In-memory test driver");

  int32_t word = 0;
  ASSERT_EQ(obj.GetInfo(0, &word), 1);
  // The word from the driver is tested against the one stored at connect: if they agree, any bit
  // set gives 1, and 0 is right only for an empty word.
  EXPECT_EQ(obj.HasCapability(uint32_t(word)), word != 0 ? 1 : 0);
  int32_t mask = 0, direct = 0;
  ASSERT_EQ(obj.GetInfo(9, &mask), 1);
  // The same question put to the proxy directly, to show that the object passes on both handle and
  // answer unchanged.
  ASSERT_EQ(chantest::Raised([&] { proxy.GetInfo(obj.Area(), obj.mConnection, 9, &direct); }), 0u);
  EXPECT_EQ(mask, direct);
  // Code 5 goes to the cursor handle, which does not exist yet.
  int32_t position = 0;
  EXPECT_EQ(obj.GetInfo(5, &position), 0);
  EXPECT_EQ(obj.ConditionCode(0), int32_t(kTavErrBadArguments));

  CTavUcStr text("SELECT A FROM T");
  const CTavIdent name("C1");
  // Each step needs the handle stored by the one before: Prepare fills mStatement, DeclareCursor
  // uses it and fills mCursor, and OpenCursor uses that. Code 5, refused above, can then be
  // answered.
  ASSERT_EQ(chantest::Raised([&] {
              proxy.Prepare(obj.Area(), obj.mConnection, &obj.mStatement, &text);
              proxy.DeclareCursor(obj.Area(), obj.mStatement, &obj.mCursor, &name, 1, 0);
              proxy.OpenCursor(obj.Area(), obj.mCursor);
            }),
            0u);
  ASSERT_EQ(obj.GetInfo(5, &position), 1);
  EXPECT_EQ(position, 1);  // before the first row
  int32_t open = 0;
  ASSERT_EQ(obj.GetInfo(2, &open), 1);
  EXPECT_EQ(open, 1);
  // Cleanup only, so a code raised here is caught by Raised and ignored.
  chantest::Raised([&] { proxy.TermRollback(obj.Area()); });
  obj.mProxy = nullptr;
}

}  // namespace
