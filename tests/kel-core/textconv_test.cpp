// Text conversion: host text and DBMS text with cp1252 and a double-byte
// set active, a line typed through the embedded host, folding, comparison,
// the stored form of key texts.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "tav/foundation/collation.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/ucstr.h"
#include "tests/kel-core/kelfixture.h"

namespace {

using keltest::KelTest;
using keltest::Shown;

// Owns a temporary buffer of the system object.
struct Temp {
  CKelCSys& sys;
  char* p;
  Temp(CKelCSys& s, char* text) : sys(s), p(text) {}
  ~Temp() { sys.ReleaseTempBuffer(&p); }
  std::string str() const { return p ? p : "<0>"; }
};

TEST_F(KelTest, HostTextCarriesEveryCharacterOutsideAsciiAsItsEscape) {
  struct Case {
    const char* set;
    const char* dbms;
    const char* host;
  } cases[] = {
      {"cp1252", "Z\xFCrich", "Z\\U+00FCrich"},
      {"cp1252", "\x80 5", "\\U+20AC 5"},
      {"cp1252", "plain", "plain"},
      {"cp1252", "", ""},
      {"cp932", "\x82\xa0\x82\xa2", "\\U+3042\\U+3044"},
      {"cp932", "a\x93\xfa", "a\\U+65E5"},
      {"ascii", "abc", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " " + c.host);
    ASSERT_NE(TavSetActiveCharSet(c.set), nullptr);
    Temp host(Sys(), Sys().ToHostText(c.dbms, nullptr, -1));
    EXPECT_EQ(host.str(), c.host);
    Temp back(Sys(), Sys().FromHostText(c.host, nullptr, -1));
    EXPECT_EQ(back.str(), c.dbms);
  }
}

// A character above U+FFFF typed at the terminal: the host's text of it is
// the library's, each reads the other's as that one character.
TEST_F(KelTest, ACharacterAboveTheBasicPlaneHasOneFormInTheHostAndTheLibrary) {
  ASSERT_NE(TavSetActiveCharSet("cp1252"), nullptr);
  std::string host;
  ASSERT_TRUE(QdUtf8ToHost("a\xF0\x9F\x98\x80" "b", host));
  const CTavUcStr character(u"a\U0001F600b");
  char library[64] = {};
  ASSERT_GT(character.ToMb(library, int32_t(sizeof library), TavActiveCharSet()), 0);
  EXPECT_EQ(host, library);
  CTavUcStr read;
  read.Assign(host.c_str(), TavActiveCharSet());
  EXPECT_EQ(std::u16string(read.Text(), size_t(read.Length())), u"a\U0001F600b");
  EXPECT_EQ(QdHostToUtf8(library), "a\xF0\x9F\x98\x80" "b");
}

TEST_F(KelTest, AnEscapeTheActiveSetCannotHoldGivesZero) {
  ASSERT_NE(TavSetActiveCharSet("cp932"), nullptr);
  EXPECT_EQ(Sys().FromHostText("Z\\U+00FCrich", nullptr, -1), nullptr);
  ASSERT_NE(TavSetActiveCharSet("cp1252"), nullptr);
  EXPECT_EQ(Sys().FromHostText("\\U+3042", nullptr, -1), nullptr);
  EXPECT_EQ(Sys().FromHostText(nullptr, nullptr, -1), nullptr);
  EXPECT_EQ(Sys().ToHostText(nullptr, nullptr, -1), nullptr);
  EXPECT_EQ(Sys().TempBlocksInUse(), 0);
}

TEST_F(KelTest, ConversionsWriteIntoAGivenBufferWithinItsSize) {
  ASSERT_NE(TavSetActiveCharSet("cp1252"), nullptr);
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(Sys().ToHostText("Z\xFCrich", buffer, sizeof buffer), buffer);
  EXPECT_STREQ(buffer, "Z");  // the escape does not fit whole: never a part of it
  EXPECT_EQ(Sys().FoldIdentifier("z\xFCrich", buffer, sizeof buffer), buffer);
  EXPECT_STREQ(buffer, "Z\xDCRICH");
}

// The relay module hands its calls to this function.
CKelCSys* gRelaySys = nullptr;
std::string gSeen, gDbms;

void Relay(const QdHostFuncs* host) {
  const QdResBuf* a = host->currentArguments();
  if (!a || a->type != kQdRtString || !a->v.str || !gRelaySys) {
    host->returnNil();
    return;
  }
  gSeen = a->v.str;
  char* dbms = gRelaySys->FromHostText(a->v.str, nullptr, -1);
  gDbms = dbms ? dbms : "<0>";
  char* back = dbms ? gRelaySys->ToHostText(dbms, nullptr, -1) : nullptr;
  if (back) host->returnString(back);
  else host->returnNil();
  gRelaySys->ReleaseTempBuffer(&dbms);
  gRelaySys->ReleaseTempBuffer(&back);
}

TEST_F(KelTest, ATypedZurichReachesTheModuleEscapedAndShowsAgainAsTyped) {
  static bool loaded = false;
  if (!loaded) {
    ASSERT_TRUE(QdEmbedLoadModule(KEL_RELAY_MODULE));
    QdEmbedRunLine("NEW", "");
    loaded = true;
  }
  void* module = dlopen(KEL_RELAY_MODULE, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  auto set = reinterpret_cast<void (*)(void (*)(const QdHostFuncs*))>(dlsym(module, "KelRelaySetHandler"));
  ASSERT_NE(set, nullptr);
  set(Relay);
  ASSERT_NE(TavSetActiveCharSet("cp1252"), nullptr);
  gRelaySys = &Sys();
  const std::string shown = Shown([] { QdEmbedRunLine("(kel_relay \"Z\xC3\xBCrich\")", ""); });
  gRelaySys = nullptr;
  set(nullptr);
  dlclose(module);
  EXPECT_EQ(gSeen, "Z\\U+00FCrich");
  EXPECT_EQ(gDbms, "Z\xFCrich");
  EXPECT_NE(shown.find("=> \"Z\xC3\xBCrich\""), std::string::npos) << shown;
  EXPECT_EQ(Sys().TempBlocksInUse(), 0);
}

TEST_F(KelTest, FoldIdentifierUsesTheLibrarysCaseTable) {
  ASSERT_NE(TavSetActiveCharSet("cp1252"), nullptr);
  Temp folded(Sys(), Sys().FoldIdentifier("r\xE9sum\xE9_1", nullptr, -1));
  EXPECT_EQ(folded.str(), "R\xC9SUM\xC9_1");
  EXPECT_EQ(Sys().FoldIdentifier(nullptr, nullptr, -1), nullptr);
}

TEST_F(KelTest, CompareTextUsesTheActiveOrANamedCollation) {
  CKelCSys& sys = Sys();
  const CTavCollation* active = TavGetCollation(TavActiveCollationName());
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(sys.CompareText("abc", "abc", nullptr), 0);
  EXPECT_EQ(sys.CompareText("abc", "ABC", nullptr), TavCollCompare(active, u"abc", u"ABC"));
  EXPECT_NE(sys.CompareText("abc", "ABC", nullptr), 0);
  EXPECT_EQ(sys.CompareText("abc", "ABC", "latin_ci"), 0);
  EXPECT_LT(sys.CompareText("abc", "ABD", "latin_ci"), 0);
  EXPECT_GT(sys.CompareText("b", "A", "latin_ci"), 0);
  EXPECT_EQ(sys.CompareText(nullptr, "a", nullptr), 0);
  EXPECT_EQ(sys.ErrorCount(), 0);
  EXPECT_EQ(sys.CompareText("a", "b", "NO_SUCH_COLLATION"), -1);
  EXPECT_GE(sys.ErrorCount(), 1);
  EXPECT_EQ(sys.ErrorKind(0), 4);
}

TEST_F(KelTest, KeyTextsAreStoredWithTheirSetsNameBeforeByte7) {
  ASSERT_NE(TavSetActiveCharSet("cp1252"), nullptr);
  struct Case {
    const char* text;
    const char* set;
    std::string stored;
  } cases[] = {
      {"Plain", nullptr, std::string("\x07Plain")},
      {"Plain", "cp932", std::string("\x07Plain")},
      {"", nullptr, std::string("\x07")},
      {"Z\xFCrich", nullptr, std::string("cp1252\x07Z\xFCrich")},
      {"Plain", "NO_SUCH_SET", std::string("\x07Plain")},
      {"\x82\xa0", "cp932", std::string("cp932\x07\x82\xa0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Temp stored(Sys(), Sys().TagKeyText(c.text, c.set));
    ASSERT_NE(stored.p, nullptr);
    EXPECT_EQ(std::string(stored.p), c.stored);
  }
  // Back to the active set.
  struct Back {
    std::string stored;
    const char* text;
  } back[] = {
      {"\x07Plain", "Plain"},
      {"cp1252\x07Z\xFCrich", "Z\xFCrich"},
      {"cp932\x07\x82\xa0", "\\U+3042"},  // cp1252 cannot hold it: kept as its escape
      {"no mark", "no mark"},
      {"", ""},
  };
  for (const Back& b : back) {
    SCOPED_TRACE(b.stored);
    Temp text(Sys(), Sys().UntagKeyText(b.stored.c_str()));
    EXPECT_EQ(text.str(), b.text);
  }
  EXPECT_EQ(Sys().ErrorCount(), 0);
  EXPECT_EQ(Sys().TempBlocksInUse(), 0);
}

TEST_F(KelTest, AStoredKeyTextOfAnUnknownSetGivesRecord2_34) {
  ASSERT_EQ(Sys().UntagKeyText("NOSET\x07text"), nullptr);
  const int i = Sys().FindError(2, 34);
  ASSERT_GE(i, 0);
  EXPECT_EQ(RecordText(i), "Error: " + std::string(Sys().Message(1, 78)) + "NOSET");
  EXPECT_GE(Sys().FindError(4, 0), 0);  // the library's own condition
  EXPECT_EQ(Sys().TempBlocksInUse(), 0);
}

}  // namespace
