// Work files of tavpdx16 that a killed companion leaves beside a table: the
// next open removes those whose process is gone and keeps a live one's.
#include <gtest/gtest.h>
extern "C" {
#include <paradox.h>  // pxlib's header declares no C linkage itself
}
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/pdx/client.h"
#include "tests/pdx/pxcheck.h"

namespace {

namespace fs = std::filesystem;

struct KillCase {
  const char* point;
  uint32_t code;      // the request the companion is killed in
  const char* table;  // "keyed": EMP has its primary index at the start
  std::vector<const char*> left;  // the work files it leaves ("<pid>" stands for its number)
};

std::string Named(const std::string& pattern, int32_t pid) {
  std::string out = pattern;
  out.replace(out.find("<pid>"), 5, std::to_string(pid));
  return out;
}

TEST(CompanionWorkFiles, KilledWhileRewritingLeavesWorkFilesTheNextOpenRemoves) {
  const KillCase cases[] = {
      // CREATE PRIMARY INDEX: the table and its index written anew.
      {"pdx-store-work-written", 6, "plain", {"emp.db.<pid>.tmp", "emp.px.<pid>.tmp"}},
      // pxlib's header of a keyed table's index, made in a work file the
      // first time a change writes the index.
      {"pdx-index-work-written", 12, "keyed", {"emp.px.<pid>.tmp"}},
  };
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.point);
    TempDir dir;
    const std::vector<PxField> fields = {{"K", pxfShort, 2}, {"NAME", pxfAlpha, 10}};
    ASSERT_TRUE(PxWrite(dir / "emp.db", fields, {{"1", "a"}, {"2", "b"}}, std::string(c.table) == "keyed" ? 1 : 0));
    // A work file of a process that runs (this one) is not the open's.
    const std::string live = dir / ("emp.px." + std::to_string(getpid()) + ".tmp");
    std::ofstream(live) << "in use";
    int32_t pid = 0;
    {
      setenv("TAV_FAULT_POINT", c.point, 1);
      PdxClient client;
      const bool started = client.Start(false);
      unsetenv("TAV_FAULT_POINT");
      ASSERT_TRUE(started);
      pid = static_cast<int32_t>(client.WindowNumber());
      ASSERT_EQ(client.Request(0, SessionBlock('S', "")).status, 0);
      if (c.code == 6) {
        EXPECT_NE(client.Request(6, Payload().path(dir / "EMP").raw("P").u16(1).name("K").b).status, 0);
      } else {
        // A record inserted changes the table and its index.
        Reply open = client.Request(4, Payload().path(dir / "EMP").b);
        ASSERT_EQ(open.status, 0);
        const uint32_t table = open.u32(0);
        EXPECT_NE(client.Request(12, Payload().u32(table).u8(' ').u16(3).u8(' ').path("c").b).status, 0);
      }
      uint32_t error = 0;
      EXPECT_EQ(client.Process().WaitEnd(10000, &error), 1);
    }
    for (const char* left : c.left) EXPECT_TRUE(fs::exists(dir / Named(left, pid))) << left;
    PdxClient next;
    ASSERT_TRUE(next.Start(false));
    ASSERT_EQ(next.Request(0, SessionBlock('S', "")).status, 0);
    Reply open = next.Request(4, Payload().path(dir / "EMP").b);
    ASSERT_EQ(open.status, 0);
    for (const char* left : c.left) EXPECT_FALSE(fs::exists(dir / Named(left, pid))) << left;
    EXPECT_TRUE(fs::exists(live));
    EXPECT_EQ(next.Request(5, Payload().u32(open.u32(0)).b).status, 0);
    PxContents rows = PxRead(dir / "emp.db");
    ASSERT_TRUE(rows.ok);
    // Neither killed change stands: the table holds its two records.
    EXPECT_EQ(rows.rows.size(), 2u);
  }
}

}  // namespace
