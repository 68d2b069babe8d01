// The outside check: a Python script that uses only its standard library
// decodes the key values of a saved drawing's link records, which must
// equal what the test stored, texts in host form.
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "tav/foundation/charset.h"
#include "tests/kel-links/linksfixture.h"

namespace {

using linkstest::Keys;
using linkstest::Link;
using linkstest::LinksTest;
using linkstest::Make;
using linkstest::Pack;
using linkstest::Script;

// Stores three records on two entities, saves the drawing, runs the script on the file and
// compares its output lines with the expected ones.
TEST_F(LinksTest, APythonReaderDecodesTheStoredKeyValues) {
#if !defined(KEL_PYTHON) || !defined(KEL_KVD_CHECK)
  GTEST_SKIP() << "no Python interpreter";
#else
  ASSERT_NE(TavSetActiveCharSet("cp1252"), nullptr);
  const uint32_t a = Make("MAKE Line start=0,0 end=1,1");
  const uint32_t b = Make("MAKE Circle radius=3");
  Bind();
  std::unique_ptr<CKelList> ltr(Keys(&Sys(), {{"N", 4}, {"T", 1}, {"R", 8}}));
  // Column P names its own character set, so its bytes must not be read with the active cp1252: A3
  // is U+0141 in cp1250 but the pound sign in cp1252.
  std::unique_ptr<CKelList> tt(Keys(&Sys(), {{"T", 1}, {"P", 1, "cp1250"}}));
  ASSERT_EQ(Link(DSys(), a, "L1", ltr.get(), Pack().Long(-12).Text("Z\xFCrich").Real(0.1).bytes), 1);
  ASSERT_EQ(Link(DSys(), a, "L1", ltr.get(), Pack().Long(2147483647).Text("").Real(-2.5e300).bytes), 2);
  // The literal is split because the hex escape would otherwise take in the "d" after F3.
  ASSERT_EQ(Link(DSys(), b, "L2", tt.get(), Pack().Text(std::string(200, 'x')).Text("\xA3\xF3" "d\xBF").bytes), 1);
  uint32_t id = 0;
  ASSERT_EQ(DSys().FlushEntity(&id), 1);
  std::string dir = testing::TempDir();
  if (dir.empty() || dir.back() != '/') dir += '/';
  // The process id keeps test runs at the same time from sharing a file.
  const std::string file = dir + "pycheck" + std::to_string(getpid()) + ".kvd";
  Script({"SAVE " + file});
  // Error output joins the normal output, so a Python traceback shows up as unexpected lines.
  const std::string command =
      std::string(KEL_PYTHON) + " " + KEL_KVD_CHECK + " " + file + " L1=ltr L2=tt 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  // A set, so the order in which the script prints the records does not matter.
  std::set<std::string> lines;
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, p)) {
    std::string l = buffer;
    if (!l.empty() && l.back() == '\n') l.pop_back();
    lines.insert(l);
  }
  // Waits for the script to end, so the file is removed only after it was read.
  EXPECT_EQ(pclose(p), 0);
  std::remove(file.c_str());
  const std::string ha = linkstest::Handle(a), hb = linkstest::Handle(b);
  EXPECT_EQ(lines, (std::set<std::string>{ha + " 2 L1 2147483647||-2.5e+300", ha + " 1 L1 -12|Z\\U+00FCrich|0.1",
                                          hb + " 1 L2 " + std::string(200, 'x') + "|\\U+0141\\U+00F3d\\U+017C"}));
#endif
}

}  // namespace
