// Tests of the loaded character sets: the generated definition files against
// glibc's iconv (every code, every encodable unit), composition on input,
// the loader's failures from definition files of our own, names, and
// concurrent lazy loads.
#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tav/foundation/charset.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/libmsg.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/foundation/wchar.h"
#include "tests/foundation/raised.h"
#include "tools/xmxwriter.h"

namespace {

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
 public:
  // Saves the old value before setenv, because the pointer getenv answers may no longer hold once
  // the variable changes. Only the pointer `name` is kept, so it must outlive the scope; the
  // callers here pass a literal.
  ScopedEnv(const char* name, const std::string& value) : mName(name) {
    const char* old = getenv(name);
    mHad = old != nullptr;
    if (old) mOld = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // A variable that was not set before is removed again, not left behind with an empty value;
    // mHad tells the two apart.
    if (mHad) setenv(mName, mOld.c_str(), 1);
    else unsetenv(mName);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* mName;
  bool mHad = false;
  std::string mOld;
};

// Leaves the loaded sets and the active set as a test found them: every set
// a test loaded is freed at its end, and the active set is made active again.
class SetsRestorer {
 public:
  // Copies the active name into a string of its own, since the destructor needs it after the sets
  // have been unloaded.
  SetsRestorer() : mActive(TavActiveCharSetName()) {}
  ~SetsRestorer() {
    // Unloading makes the built-in ASCII set active, so only another set has to be made active
    // again. That happens by name and may read the definition file once more, so TAV and the
    // search path must still be in place.
    TavUnloadCharSets();
    if (mActive != "ascii") TavSetActiveCharSet(mActive.c_str());
  }

 private:
  std::string mActive;
};

// The fixture's TAV.INI, its search path (as the library start sets it) and
// the library message file, for tests of the generated sets.
class CharSetIconv : public ::testing::Test {
 protected:
  // The order matters: TAV has to point at the fixture before CTavIniFile looks for TAV.INI, and
  // the search path taken from there serves the later searches for definition files.
  void SetUp() override {
    mEnv = std::make_unique<ScopedEnv>("TAV", TAV_FIXTURE_DIR);
    mSavedPath = TavSearchPath();
    // A search path that is already configured is left alone; only an empty one is filled from the
    // Path entry of TAV.INI.
    if (mSavedPath.empty()) {
      CTavIniFile ini;
      CTavUcStr path;
      ASSERT_EQ(ini.GetValue("TAV", "Path", &path), 1);
      // The extra byte is for the terminating null, which TavSetSearchPath needs to find the end
      // of the path.
      std::vector<char> narrow(size_t(path.MbLength()) + 1);
      path.ToMb(narrow.data(), int32_t(narrow.size()));
      TavSetSearchPath(narrow.data());
    }
    if (!TavLibMsgFile()) {
      ASSERT_EQ(TavOpenLibMessageFile(TAV_DATA_DIR "/tavloc.xmx"), 1);
      // Records that this fixture opened the message file, so that TearDown does not close one
      // that was open before the test.
      mOpenedLibFile = true;
    }
  }
  void TearDown() override {
    // The sets go first, while the message file, search path and TAV are still there: making a
    // former active set active again may load it from its file. The environment goes back last.
    mSets.reset();
    if (mLoadedWideTables) TavFreeWideTables();
    if (mOpenedLibFile) TavCloseLibMessageFile();
    TavSetSearchPath(mSavedPath.c_str());
    mEnv.reset();
  }
  // Loads the wide tables on demand for the tests that need them; tables loaded earlier by someone
  // else are neither loaded again nor freed in TearDown.
  void NeedWideTables() {
    if (TavWideTablesLoaded()) return;
    ASSERT_EQ(TavLoadWideTables(), 1);
    mLoadedWideTables = true;
  }

  std::unique_ptr<ScopedEnv> mEnv;
  std::string mSavedPath;
  // Created with the fixture object, so the active set is noted before SetUp runs. It is a pointer
  // so that TearDown can choose the moment of the restore.
  std::unique_ptr<SetsRestorer> mSets = std::make_unique<SetsRestorer>();
  bool mOpenedLibFile = false;
  bool mLoadedWideTables = false;
};

// The sets of the fixture's [Character Sets]; iconv's name of each is its
// own name in upper case.
std::vector<std::string> FixtureSetNames() {
  // Reads the section with plain stream code rather than with CTavIniFile, so the list of sets
  // does not depend on the library under test.
  std::ifstream in(TAV_FIXTURE_DIR "/TAV.INI");
  std::vector<std::string> names;
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    // getline takes off only the line feed; a carriage return left at the end would make the
    // comparison with "[Character Sets]" fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // Each section header decides anew, so a later section ends the collection.
      inSection = line == "[Character Sets]";
      continue;
    }
    size_t eq = line.find('=');
    if (inSection && eq != std::string::npos && line[0] != ';') names.push_back(line.substr(0, eq));
  }
  return names;
}

std::string IconvName(const std::string& name) {
  std::string s = name;
  // toupper is defined for unsigned char values and EOF only, hence the cast before the call.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Owns one iconv descriptor for one direction and converts a single code per call, telling an
// input that stops in the middle of a code from one that is not valid. The tests recognise lead
// bytes by that difference.
class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from) : mCd(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (Ok()) iconv_close(mCd);
  }
  bool Ok() const { return mCd != reinterpret_cast<iconv_t>(-1); }
  enum Status { kOk, kIncomplete, kInvalid };
  // Takes the input by value because iconv wants a pointer to writable bytes and moves it along.
  Status Run(std::string in, std::string* out) {
    // Null arguments put the descriptor back into its initial state, so nothing of an earlier,
    // unfinished or refused code affects this one.
    iconv(mCd, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* ip = in.data();
    size_t il = in.size();
    char* op = buffer;
    size_t ol = sizeof buffer;
    // EINVAL is iconv's answer to a sequence cut off at the end of the input; other errors, such
    // as EILSEQ, count as invalid.
    if (iconv(mCd, &ip, &il, &op, &ol) == size_t(-1)) return errno == EINVAL ? kIncomplete : kInvalid;
    out->assign(buffer, size_t(op - buffer));
    return il == 0 ? kOk : kInvalid;
  }

 private:
  iconv_t mCd;
};

// iconv's unit of a code, U+FFFD for none.
char16_t IconvDecode(Iconv& decode, const std::string& code) {
  std::string out;
  // Only a result of exactly one UTF-16 unit counts. A surrogate pair takes four bytes and is
  // treated like no character.
  if (decode.Run(code, &out) != Iconv::kOk || out.size() != 2) return kTavNoChar;
  // UTF-16LE has the low byte first: the bytes 0x42 0x30 give 0x3042.
  char16_t u = char16_t(uint8_t(out[0]) | uint8_t(out[1]) << 8);
  return (u >= 0xD800 && u <= 0xDFFF) ? kTavNoChar : u;
}

// Measures first, then converts into a buffer of just that size plus the terminator, so each use
// also checks that TavUcMbLength and TavUcToMb agree.
std::string ToMb(const std::u16string& text, const CTavCharSet* set) {
  int32_t bytes = TavUcMbLength(text.c_str(), int32_t(text.size()), set);
  std::vector<char> out(size_t(bytes) + 1, '#');
  EXPECT_EQ(TavUcToMb(out.data(), bytes + 1, text.c_str(), int32_t(text.size()), set), bytes);
  return std::string(out.data(), size_t(bytes));
}

// The length -1 means up to the terminating null, so `text` must not hold a zero byte. The result
// has the length the conversion answers, not the measured one.
std::u16string ToUc(const std::string& text, const CTavCharSet* set) {
  int32_t units = TavMbLength(text.c_str(), -1, set);
  std::vector<char16_t> out(size_t(units) + 1, u'#');
  int32_t written = TavMbToUc(out.data(), units + 1, text.c_str(), -1, set);
  return std::u16string(out.data(), size_t(written));
}

std::string Escape(char16_t u) {
  static const char hex[] = "0123456789ABCDEF";
  std::string s = "\\U+";
  // Takes four bits at a time from the top: 0x00A5 gives 0, 0, A, 5 and so "\U+00A5".
  for (int i = 12; i >= 0; i -= 4) s += hex[(u >> i) & 15];
  return s;
}

}  // namespace

// --- The generated sets against iconv ------------------------------------------------

TEST_F(CharSetIconv, TheFixtureNamesEveryGeneratedSet) {
  // Guards the tests that loop over FixtureSetNames: with an empty or shortened list they would
  // pass without checking those sets.
  std::vector<std::string> names = FixtureSetNames();
  for (const char* expected : {"cp437", "cp850", "cp852", "cp866", "cp1250", "cp1251", "cp1252", "iso-8859-1", "cp932"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
}

TEST_F(CharSetIconv, EveryCodeDecodesAsIconvDecodesIt) {
  for (const std::string& name : FixtureSetNames()) {
    SCOPED_TRACE(name);
    Iconv decode("UTF-16LE", IconvName(name));
    ASSERT_TRUE(decode.Ok());
    const CTavCharSet* set = TavGetCharSet(name.c_str());
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(TavCharSetName(set), name.c_str());
    // Byte 0 is left out because it ends a text.
    for (int b = 1; b < 256; ++b) {
      std::string out;
      // A byte that iconv calls incomplete on its own is the lead byte of a two-byte code; the set
      // must classify it the same way.
      bool lead = decode.Run(std::string(1, char(b)), &out) == Iconv::kIncomplete;
      ASSERT_EQ(TavCsIsLead(uint8_t(b), set) != 0, lead) << b;
      // A lead byte alone is no character for the set, so it expects kTavNoChar and goes on to the
      // loop over its trail bytes.
      char16_t expected = lead ? kTavNoChar : IconvDecode(decode, std::string(1, char(b)));
      if (expected == 0) expected = kTavNoChar;
      ASSERT_EQ(TavMbCharToUc(b, set), expected) << b;
      if (!lead) {
        const char text[2] = {char(b), 0};
        // Two units: the character and the terminator.
        char16_t units[2] = {u'#', u'#'};
        ASSERT_EQ(TavMbToUc(units, 2, text, -1, set), 1) << b;
        ASSERT_EQ(units[0], expected) << b;
        continue;
      }
      for (int t = 1; t < 256; ++t) {
        char16_t want = IconvDecode(decode, std::string{char(b), char(t)});
        // A two-byte code is passed with the lead byte low and the trail byte high: 0x82 followed
        // by 0xA0 is 0xA082.
        ASSERT_EQ(TavMbCharToUc(b | t << 8, set), want) << b << " " << t;
        const char text[3] = {char(b), char(t), 0};
        const char* p = text;
        ASSERT_EQ(TavMbNextChar(&p, set), want) << b << " " << t;
        // The pointer moves past both bytes even when the pair stands for no character, so a
        // reader does not take the trail byte for a character of its own.
        ASSERT_EQ(p, text + 2);
      }
    }
  }
}

TEST_F(CharSetIconv, EveryUnitIconvEncodesEncodesToIconvsCodeAndOthersToTheEscape) {
  for (const std::string& name : FixtureSetNames()) {
    SCOPED_TRACE(name);
    Iconv encode(IconvName(name), "UTF-16LE");
    // The second converter reads each code back, which exposes the codes iconv writes only as an
    // approximation.
    Iconv decode("UTF-16LE", IconvName(name));
    ASSERT_TRUE(encode.Ok() && decode.Ok());
    const CTavCharSet* set = TavGetCharSet(name.c_str());
    ASSERT_NE(set, nullptr);
    std::u16string all;
    std::string expected;
    int encodable = 0, oneWay = 0;
    for (uint32_t u = 1; u <= 0xFFFF; ++u) {
      // Surrogates are not characters by themselves and are expected as escapes without asking
      // iconv; an empty result counts as no code either.
      std::string code;
      bool ok = !(u >= 0xD800 && u <= 0xDFFF) && encode.Run(std::string{char(u & 0xFF), char(u >> 8)}, &code) ==
                                                     Iconv::kOk && !code.empty();
      // A code iconv writes for the unit but reads as another unit does not
      // survive a round trip: the set writes the escape instead.
      if (ok && IconvDecode(decode, code) != u) {
        ok = false;
        ++oneWay;
      }
      // -1 is what TavUcCharToMb answers for a unit the set has no code for.
      int32_t want = -1;
      if (ok) {
        ++encodable;
        // Packed as the library packs it, with the first byte low: the bytes 0x82 0xA0 become
        // 0xA082.
        want = code.size() == 1 ? uint8_t(code[0]) : uint8_t(code[0]) | uint8_t(code[1]) << 8;
      }
      ASSERT_EQ(TavUcCharToMb(char16_t(u), set), want) << std::hex << u;
      // Collects all units and their expected bytes, so that the conversion of a whole text is
      // compared below with the conversion of single units.
      all.push_back(char16_t(u));
      expected += ok ? code : Escape(char16_t(u));
    }
    // More than the 127 units of ASCII must have a code; otherwise the loop would have compared
    // little but escapes.
    EXPECT_GT(encodable, 127);
    if (name == "cp932") {
      EXPECT_GT(encodable, 7000);
      EXPECT_GT(oneWay, 0);  // e.g. U+00A5, which iconv writes as 0x5C
      EXPECT_EQ(TavUcCharToMb(0x00A5, set), -1);
    }
    EXPECT_EQ(ToMb(all, set), expected);
  }
}

TEST_F(CharSetIconv, EveryUnitSurvivesARoundTripThroughEverySet) {
  for (const std::string& name : FixtureSetNames()) {
    SCOPED_TRACE(name);
    const CTavCharSet* set = TavGetCharSet(name.c_str());
    ASSERT_NE(set, nullptr);
    // Surrogates and units without a code take part too: ToMb writes them as escapes, which ToUc
    // must read back as the same unit.
    for (uint32_t u = 1; u <= 0xFFFF; ++u) {
      // This unit cannot come back, since its escape reads as nothing; the check after the loop
      // covers it.
      if (u == kTavEscapeNothing) continue;
      std::u16string text(1, char16_t(u));
      ASSERT_EQ(ToUc(ToMb(text, set), set), text) << std::hex << u;
    }
    EXPECT_EQ(ToUc(ToMb(u"\ue800", set), set), u"");  // the escape of U+E800 is no character
  }
}

TEST_F(CharSetIconv, CombiningMarksComposeOnInput) {
  NeedWideTables();
  const CTavCharSet* cp1252 = TavGetCharSet("cp1252");
  const CTavCharSet* cp932 = TavGetCharSet("cp932");
  ASSERT_NE(cp1252, nullptr);
  ASSERT_NE(cp932, nullptr);
  // Marks apply one after the other: a with U+0323 is U+1EA1, and that with U+0302 is U+1EAD. The
  // x behind them shows that composing stops at the next base character.
  struct Case {
    const char* name;
    const CTavCharSet* set;
    std::string narrow;
    std::u16string text;
  } cases[] = {
      {"base and an escaped acute", cp1252, "e\\U+0301", u"\u00e9"},
      {"two marks on one base", cp1252, "a\\U+0323\\U+0302x", u"\u1ead" "x"},
      {"a mark with no composite stays", cp1252, "q\\U+0301", u"q\u0301"},
      {"a mark after a double-byte character", cp932, "\x82\xa0\\U+0301", u"\u3042\u0301"},
      {"kana and the voiced mark", cp932, "\x82\xa9\\U+3099", u"\u304c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToUc(c.narrow, c.set), c.text);
  }
}

TEST_F(CharSetIconv, EdgeCasesOfLoadedSets) {
  const CTavCharSet* cp932 = TavGetCharSet("cp932");
  const CTavCharSet* cp1252 = TavGetCharSet("cp1252");
  ASSERT_NE(cp932, nullptr);
  ASSERT_NE(cp1252, nullptr);
  // A unit of a two-byte code: the lead byte in the low byte.
  EXPECT_EQ(TavUcCharToMb(0x3042, cp932), 0xA082);
  EXPECT_EQ(TavMbCharToUc(0xA082, cp932), 0x3042);
  // The escape of U+E800 between two letters yields the two letters.
  EXPECT_EQ(ToUc("\x82\xa0\\U+E800\x82\xa2", cp932), u"\u3042\u3044");
  // The measured length leaves out the escape that yields nothing, in step with the conversion
  // above.
  EXPECT_EQ(TavMbLength("\x82\xa0\\U+E800\x82\xa2", -1, cp932), 2);
  // `size` includes the terminator. The escape of U+4E00 takes 7 bytes, so with the 1 byte of
  // U+00E9 and the null it would need 9 of the 7 given and is dropped whole. The two-byte code
  // needs 4 bytes after the a and with the null, so 2 are too few.
  struct Cut {
    const char* name;
    const CTavCharSet* set;
    const char16_t* text;
    int32_t size;
    std::string buffer;  // 10 bytes afterwards, sentinels '#'
  } cuts[] = {
      {"an escape with 6 bytes left", cp1252, u"\u00e9\u4e00", 7, std::string("\xe9\0########", 10)},
      {"a two-byte code with 1 byte left", cp932, u"a\u3042", 2, std::string("a\0########", 10)},
      {"a two-byte code that fits", cp932, u"a\u3042", 4, std::string("a\x82\xa0\0######", 10)},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.name);
    char buffer[10];
    std::memset(buffer, '#', sizeof buffer);
    TavUcToMb(buffer, c.size, c.text, -1, c.set);
    // Compares all 10 bytes, so a partial code or a byte written behind the terminator would show.
    // The expected strings give their length because they contain a null.
    EXPECT_EQ(std::string(buffer, 10), c.buffer);
  }
  // Sets are found again in any case; the set keeps the name it was loaded as.
  EXPECT_EQ(TavGetCharSet("CP932"), cp932);
  EXPECT_EQ(TavFindCharSet("Cp1252"), cp1252);
  EXPECT_STREQ(TavCharSetName(cp932), "cp932");
}

TEST_F(CharSetIconv, ByNameFormsConvertThroughTheNamedSet) {
  char bytes[8];
  EXPECT_EQ(TavUcToMbByName(bytes, 8, u"\u00e9\u20ac", -1, "cp1252"), 2);
  EXPECT_STREQ(bytes, "\xe9\x80");
  char16_t units[4];
  EXPECT_EQ(TavMbToUcByName(units, 4, "\x82\xa0", -1, "cp932"), 1);
  EXPECT_EQ(units[0], 0x3042);
  EXPECT_EQ(TavMbCharToUcByName(0x80, "cp1252"), 0x20AC);
  EXPECT_EQ(TavUcCharToMbByName(0x20AC, "CP1252"), 0x80);
  EXPECT_EQ(TavUcCharToMbByName(u'A', nullptr), 'A');  // null: the active set
  // An unknown name converts nothing, not through the active set.
  std::memset(bytes, '#', sizeof bytes);
  // Outside RaisedBy there is no TRY level, so the raise returns and the failure value can be
  // seen; the last check of the test catches the condition itself.
  EXPECT_EQ(TavUcToMbByName(bytes, 8, u"abc", -1, "latin9"), 0);
  // The output is still terminated, so a caller reads an empty text and not the old bytes.
  EXPECT_EQ(bytes[0], '\0');
  EXPECT_EQ(TavMbToUcByName(units, 4, "abc", -1, "latin9"), 0);
  EXPECT_EQ(TavMbCharToUcByName('A', "latin9"), kTavNoChar);
  EXPECT_EQ(TavUcCharToMbByName(u'A', "latin9"), -1);
  EXPECT_EQ(RaisedBy([&] { TavUcCharToMbByName(u'A', "latin9"); }), kTavErrCharSetName);
}

TEST_F(CharSetIconv, TheActiveSetCanBeALoadedSet) {
  EXPECT_EQ(TavSetActiveCharSet("cp1252"), TavGetCharSet("cp1252"));
  EXPECT_STREQ(TavActiveCharSetName(), "cp1252");
  EXPECT_EQ(TavUcCharToMb(0x20AC, nullptr), 0x80);
  // A null name stands for the active set here as well.
  EXPECT_EQ(TavLoadCharSet(nullptr), TavActiveCharSet());
  EXPECT_EQ(RaisedBy([] { TavSetActiveCharSet("latin9"); }), kTavErrCharSetName);
  EXPECT_STREQ(TavActiveCharSetName(), "cp1252");  // a failed load changes nothing
  // The active set is itself among the sets unloaded, so the built-in ASCII set has to take its
  // place.
  EXPECT_EQ(TavUnloadCharSets(), 1);
  EXPECT_EQ(TavActiveCharSet(), TavAsciiCharSet());
}

TEST_F(CharSetIconv, LoadingASetKeepsTheCharacterClassTable) {
  TavCharClassEntry before[256];
  // Copies the entries before the load; comparing afterwards with entries read from the live table
  // would hide a change.
  for (int c = 0; c < 256; ++c) before[c] = TavCharClass(c);
  int32_t mode = TavByteMode();
  ASSERT_NE(TavGetCharSet("cp932"), nullptr);
  for (int c = 0; c < 256; ++c) {
    TavCharClassEntry e = TavCharClass(c);
    ASSERT_EQ(e.mFlags, before[c].mFlags) << c;
    ASSERT_EQ(e.mPartner, before[c].mPartner) << c;
    ASSERT_EQ(e.mValue, before[c].mValue) << c;
  }
  EXPECT_EQ(TavByteMode(), mode);
}

TEST_F(CharSetIconv, ConcurrentLazyLoadsGiveOneSetPerName) {
  const char* names[] = {"cp1252", "CP1252", "cp932", "cp850", "Cp932", "cp1252", "cp866", "CP850"};
  // Each thread writes only its own element and the main thread reads them after the joins, so the
  // array needs no lock.
  const CTavCharSet* found[8] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        const CTavCharSet* s = TavGetCharSet(names[i]);
        // The first answer is kept and a different one later turns it into null. Null then stays,
        // as any set differs from it, and fails the check after the joins.
        if (round == 0) found[i] = s;
        else if (s != found[i]) found[i] = nullptr;
      }
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 8; ++i) ASSERT_NE(found[i], nullptr) << names[i];
  // Names that differ only in case must share one set: 0, 1 and 5 are cp1252, 2 and 4 cp932, 3 and
  // 7 cp850.
  EXPECT_EQ(found[0], found[1]);
  EXPECT_EQ(found[0], found[5]);
  EXPECT_EQ(found[2], found[4]);
  EXPECT_EQ(found[3], found[7]);
  EXPECT_NE(found[0], found[2]);
  EXPECT_NE(found[0], found[3]);
  EXPECT_NE(found[2], found[6]);
  EXPECT_EQ(TavGetCharSet("cp1252"), found[0]);
  EXPECT_EQ(TavUcCharToMb(0x20AC, found[0]), 0x80);
}

// --- Definition files of our own ----------------------------------------------------

namespace {

// A definition file as records; Write lays it out with the writer the
// generated files come from.
struct Definition {
  std::vector<uint8_t> kind{1};
  // One bit for each byte value, 16 to a word with the highest bit first: byte b is bit 0x8000 >>
  // (b & 15) of word b >> 4. A set bit marks a lead byte.
  std::vector<uint16_t> leadMap = std::vector<uint16_t>(16, 0);
  std::vector<std::vector<uint16_t>> pages;
  std::vector<uint16_t> endMark{0x00FF};
  bool withEnd = true;

  // Page `lead` with no characters.
  static std::vector<uint16_t> Page(uint16_t lead) {
    // 257 elements: the lead byte, then one unit for each of the 256 second bytes, so byte b is at
    // index 1 + b. On page 0 b is a single-byte code.
    std::vector<uint16_t> p(257, kTavNoChar);
    p[0] = lead;
    return p;
  }

  // Lays out the records in order: kind in record 3, lead byte map in 5, pages from 6 on, then the
  // end mark. The fields are written as they stand, so a test can produce a malformed file by
  // changing one of them.
  std::vector<uint8_t> Image() const {
    xmx::Writer w;
    w.charSet = "test";
    w.recordsPerSlot = 4;
    std::string error;
    auto le = [](const std::vector<uint16_t>& v) {
      std::vector<uint8_t> b;
      // Writes each element with the low byte first, whatever the byte order of the host.
      for (uint16_t x : v) b.push_back(uint8_t(x)), b.push_back(uint8_t(x >> 8));
      return b;
    };
    EXPECT_TRUE(w.Add(1, 1, kTavXmxTypePlainBytes, {'t'}, false, &error)) << error;
    EXPECT_TRUE(w.Add(1, 2, kTavXmxTypePlainBytes, {'t'}, false, &error)) << error;
    EXPECT_TRUE(w.Add(1, 3, kTavXmxTypePlainBytes, kind, false, &error)) << error;
    EXPECT_TRUE(w.Add(1, 4, kTavXmxTypePlainBytes, {0}, false, &error)) << error;
    EXPECT_TRUE(w.Add(1, 5, kTavXmxTypeArray16, le(leadMap), false, &error)) << error;
    // Pages are numbered without gaps and the end mark takes the next number; without pages it is
    // record 6.
    int32_t n = 6;
    for (const auto& p : pages) EXPECT_TRUE(w.Add(1, n++, kTavXmxTypeArray16, le(p), false, &error)) << error;
    if (withEnd) {
      EXPECT_TRUE(w.Add(1, n, kTavXmxTypeArray16, le(endMark), false, &error)) << error;
    }
    std::vector<uint8_t> image;
    EXPECT_TRUE(w.Build(&image, &error)) << error;
    return image;
  }
};

// A directory of its own with a TAV.INI, found through TAV for the test's
// duration (the configured search path is cleared meanwhile, so the
// fixture's data directory does not answer first).
class DefinitionDir {
 public:
  DefinitionDir() {
    // mkdtemp replaces the X's in place, so the pattern must be a writable array and not a
    // literal.
    char pattern[] = "/tmp/tav-cset-XXXXXX";
    mDir = mkdtemp(pattern);
    mSavedPath = TavSearchPath();
    TavSetSearchPath("");
    mEnv = std::make_unique<ScopedEnv>("TAV", mDir);
  }
  ~DefinitionDir() {
    mEnv.reset();
    TavSetSearchPath(mSavedPath.c_str());
    // With an error code remove_all reports a failure without throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(mDir, ec);
  }
  void WriteIni(const std::string& charSetLines) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the library reads it.
    std::ofstream(mDir + "/TAV.INI") << "[TAV]\r\nDebug=No\r\n\r\n[Character Sets]\r\n" << charSetLines;
  }
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(mDir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void Copy(const std::string& from, const std::string& name) {
    std::filesystem::copy_file(from, mDir + "/" + name, std::filesystem::copy_options::overwrite_existing);
  }

 private:
  std::string mDir;
  std::string mSavedPath;
  std::unique_ptr<ScopedEnv> mEnv;
};

// Installs an area as the thread's current one for the test's duration.
struct CurrentArea {
  CurrentArea() {
    area.Create(20);
    TavSetThreadSlot(1, &area);
  }
  // Clears the slot before the member `area` is destroyed, so the thread does not keep a pointer
  // to a dead area. The slot becomes null whatever it held before.
  ~CurrentArea() { TavSetThreadSlot(1, nullptr); }
  CTavDDA area;
};

}  // namespace

class CharSetLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TavLibMsgFile()) {
      ASSERT_EQ(TavOpenLibMessageFile(TAV_DATA_DIR "/tavloc.xmx"), 1);
      mOpenedLibFile = true;
    }
  }
  void TearDown() override {
    // Unloads the sets before the message file closes; the temporary directory is a member and
    // disappears only with the fixture object, after TearDown.
    mSets.reset();
    if (mOpenedLibFile) TavCloseLibMessageFile();
  }
  std::unique_ptr<SetsRestorer> mSets = std::make_unique<SetsRestorer>();
  // Built with the fixture, so TAV already names the temporary directory when SetUp runs. The
  // message file is unaffected, since it is opened by its path under TAV_DATA_DIR.
  DefinitionDir mDir;
  bool mOpenedLibFile = false;
};

TEST_F(CharSetLoader, BadDefinitionsRaiseTheirConditionWithTheFileNameAndKeepNothing) {
  // The valid definition that the malformed ones are copied from; each copy changes just what its
  // case is about.
  Definition good;
  good.pages.push_back(Definition::Page(0));
  good.pages[0][1 + 'A'] = u'A';
  Definition short5 = good;
  short5.leadMap.resize(15);
  Definition noEnd = good;
  noEnd.withEnd = false;
  Definition endNotFF = good;
  endNotFF.endMark = {0x00FE};
  Definition longEnd = good;
  longEnd.endMark = {0x00FF, 0x00FF};
  Definition emptyKind = good;
  emptyKind.kind.clear();
  Definition leadTooBig = good;
  leadTooBig.pages.push_back(Definition::Page(0x100));
  Definition directWithoutEnd = good;
  // Kind 3 has no pages, so its end mark is due at record 6, which this file lacks.
  directWithoutEnd.kind = {3};
  directWithoutEnd.pages.clear();
  directWithoutEnd.withEnd = false;
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    TavConditionCode code;
  } cases[] = {
      {"record 5 of 15 elements", short5.Image(), kTavErrCharSetFormat},
      {"no end mark: the records run out", noEnd.Image(), kTavErrCharSetFormat},
      {"end mark whose low byte is not 0xFF", endNotFF.Image(), kTavErrCharSetFormat},
      {"end mark of two elements", longEnd.Image(), kTavErrCharSetFormat},
      {"record 3 without a byte", emptyKind.Image(), kTavErrCharSetFormat},
      {"a page of lead byte 256", leadTooBig.Image(), kTavErrCharSetFormat},
      {"kind 3 without its end mark at record 6", directWithoutEnd.Image(), kTavErrCharSetFormat},
      {"not a message file", std::vector<uint8_t>(300, 'x'), kTavErrBadArguments},
  };
  std::string ini;
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string file = "bad" + std::to_string(i) + ".xmx";
    mDir.WriteFile(file, cases[i].image);
    // Gives lines such as "bad0=bad0.xmx", so each case has a name of its own and one TAV.INI
    // serves them all.
    ini += "bad" + std::to_string(i) + "=" + file + "\r\n";
  }
  mDir.WriteIni(ini);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string name = "bad" + std::to_string(i);
    // A fresh area for each case, so that condition 0 belongs to this case and not to the one
    // before.
    CurrentArea current;
    EXPECT_EQ(RaisedBy([&] { TavGetCharSet(name.c_str()); }), c.code);
    ASSERT_GE(current.area.Count(), 1);
    EXPECT_EQ(current.area.Code(0), c.code);
    if (c.code == kTavErrCharSetFormat) {
      // Adds the index as a single digit, which holds for up to ten cases.
      std::u16string expected = u"invalid format of the character set definition file bad" +
                                std::u16string(1, char16_t(u'0' + i)) + u".xmx";
      EXPECT_EQ(std::u16string(current.area.Message(0)->Text()), expected);
    }
    // Nothing was kept: the next request reads the file again and fails again.
    EXPECT_EQ(RaisedBy([&] { TavGetCharSet(name.c_str()); }), c.code);
  }
}

TEST_F(CharSetLoader, MissingNamesAndFilesRaiseTheirConditions) {
  mDir.WriteIni("gone=missing.xmx\r\nempty=\r\n");
  // One character over the limit; the name is refused, yet the message still quotes it in full.
  std::string longName(kTavCharSetNameMax + 1, 'n');
  struct Case {
    const char* name;
    std::string set;
    TavConditionCode code;
    std::u16string message;
  } cases[] = {
      {"not in TAV.INI", "latin9", kTavErrCharSetName, u"character set name latin9 not defined in TAV.INI file"},
      {"file not found", "gone", kTavErrCharSetFile, u"character set definition file missing.xmx not found"},
      {"an empty value goes on to the file search", "empty", kTavErrCharSetFile,
       u"character set definition file  not found"},
      {"a name too long to keep", longName, kTavErrCharSetName,
       u"character set name " + std::u16string(longName.begin(), longName.end()) + u" not defined in TAV.INI file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurrentArea current;
    const CTavCharSet* set = TavAsciiCharSet();
    EXPECT_EQ(RaisedBy([&] { set = TavLoadCharSet(c.set.c_str()); }), c.code);
    // Stops here when no condition was recorded, because the next lines read condition 0.
    ASSERT_GE(current.area.Count(), 1);
    EXPECT_EQ(current.area.Code(0), c.code);
    EXPECT_EQ(std::u16string(current.area.Message(0)->Text()), c.message);
    EXPECT_EQ(TavLoadCharSet(c.set.c_str()), nullptr);  // no TRY level: the raise returns
  }
}

TEST_F(CharSetLoader, ASetLoadedAsLatin1IsFoundAsLATIN1) {
  mDir.Copy(TAV_DATA_DIR "/cs-iso-8859-1.xmx", "l1.xmx");
  // The key is in mixed case to show both rules: the lookup ignores case, and the set keeps the
  // spelling it was loaded under.
  mDir.WriteIni("Latin1=l1.xmx\r\n");
  const CTavCharSet* set = TavGetCharSet("Latin1");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(TavGetCharSet("LATIN1"), set);
  EXPECT_EQ(TavGetCharSet("latin1"), set);
  EXPECT_STREQ(TavCharSetName(set), "Latin1");
  EXPECT_EQ(TavUcCharToMb(0x00E9, set), 0xE9);
  // The names of the built-in set.
  EXPECT_EQ(TavGetCharSet("ASCII"), TavAsciiCharSet());
  EXPECT_EQ(TavGetCharSet("Ascii"), TavAsciiCharSet());
}

TEST_F(CharSetLoader, ACallersTavIniReaderIsUsed) {
  mDir.Copy(TAV_DATA_DIR "/cs-cp1252.xmx", "w.xmx");
  mDir.WriteIni("win=w.xmx\r\n");
  CTavIniFile ini;
  const CTavCharSet* set = TavLoadCharSet("win", &ini);
  ASSERT_NE(set, nullptr);
  // The other spelling must lead to the set already loaded, not to a second copy.
  EXPECT_EQ(TavSetActiveCharSet("WIN", &ini), set);
  EXPECT_EQ(TavActiveCharSet(), set);
}

TEST_F(CharSetLoader, PagesRecordEntriesInFileOrderAndNothingForFFFD) {
  Definition d;
  d.kind = {2};
  // For 0x81 this is word 8 and bit 0x8000 >> 1, that is 0x4000.
  d.leadMap[0x81 >> 4] = uint16_t(0x8000u >> (0x81 & 15));
  d.pages.push_back(Definition::Page(0));
  for (int b = 1; b < 128; ++b) d.pages[0][size_t(1 + b)] = uint16_t(b);
  d.pages[0][1 + 0x80] = 0x4E00;  // 0x80 and 0x8140 both decode to U+4E00
  d.pages.push_back(Definition::Page(0x81));
  d.pages[1][1 + 0x40] = 0x4E00;
  d.pages[1][1 + 0x41] = 0x4E01;
  d.pages[1][1 + 0x42] = 0x4E02;
  // A correction page: the preferred code of U+4E00 once more, U+FFFD
  // everywhere else, which must not erase 0x8141 and 0x8142.
  d.pages.push_back(Definition::Page(0));
  d.pages[2][1 + 0x80] = 0x4E00;
  mDir.WriteFile("dbcs.xmx", d.Image());
  mDir.WriteIni("dbcs=dbcs.xmx\r\n");
  const CTavCharSet* set = TavGetCharSet("dbcs");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->mKind, 2);
  EXPECT_NE(TavCsIsLead(0x81, set), 0);
  // U+4E00 is recorded as 0x80, then as 0x8140, then as 0x80 again by the correction page.
  EXPECT_EQ(TavUcCharToMb(0x4E00, set), 0x80);  // the later entry wins
  EXPECT_EQ(TavUcCharToMb(0x4E01, set), 0x4181);
  // Decoding is not touched by the preference: 0x8140 still reads as U+4E00.
  EXPECT_EQ(TavMbCharToUc(0x4081, set), 0x4E00);
  EXPECT_EQ(TavMbCharToUc(0x4281, set), 0x4E02);
  EXPECT_EQ(TavMbCharToUc(0x4381, set), kTavNoChar);
  EXPECT_EQ(TavUcCharToMb(kTavNoChar, set), -1);  // U+FFFD entries record nothing
  EXPECT_EQ(ToMb(u"\ufffd", set), "\\U+FFFD");
}

TEST_F(CharSetLoader, KindsWithoutPagesEndAtRecord6) {
  Definition direct;
  direct.kind = {3};
  direct.leadMap[0x81 >> 4] = uint16_t(0x8000u >> (0x81 & 15));
  Definition none;
  none.kind = {4};
  mDir.WriteFile("direct.xmx", direct.Image());
  mDir.WriteFile("none.xmx", none.Image());
  mDir.WriteIni("direct=direct.xmx\r\nnone=none.xmx\r\n");
  const CTavCharSet* d = TavGetCharSet("direct");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->mKind, kTavCharSetKindDirect);
  // A direct set makes the unit from the code itself: bytes 0x81 0x41 give U+8141, and the single
  // byte B stays U+0042. The literal is split because \x41B would be read as one hexadecimal
  // escape.
  EXPECT_EQ(ToUc("\x81\x41" "B", d), u"\u8141B");
  EXPECT_EQ(TavUcCharToMb(0x8141, d), 0x4181);
  const CTavCharSet* n = TavGetCharSet("none");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->mKind, kTavCharSetKindNoPages);
  // Without pages no code has a unit, so even an ASCII letter decodes to kTavNoChar and is written
  // as an escape.
  EXPECT_EQ(TavMbCharToUc('A', n), kTavNoChar);
  EXPECT_EQ(ToMb(u"A", n), "\\U+0041");
}
