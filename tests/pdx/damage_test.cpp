// Damaged Paradox files through tavpdx and tavpdx16: a key out of order in
// a keyed table, a NaN in an N field and a damaged BLOB file give the right
// rows or a damage condition that names the file, never wrong rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/pdx/pdxdriver.h"
#include "tests/pdx/pxcheck.h"

extern "C" {
#include <paradox.h>
}

namespace {

using namespace pdxtest;
using clienttest::Rows;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Replaces the one occurrence of `from` in the file by `to` (same length).
bool Damage(const std::string& path, const std::string& from, const std::string& to) {
  std::string bytes = ReadBytes(path);
  const size_t at = bytes.find(from);
  if (at == std::string::npos || bytes.find(from, at + 1) != std::string::npos || from.size() != to.size())
    return false;
  bytes.replace(at, to.size(), to);
  WriteBytes(path, bytes);
  return true;
}

using PdxDamage = PdxClientTest;

std::string Key(int i) {
  char text[8];
  snprintf(text, sizeof text, "K%04d", i);
  return text;
}

// One key byte damaged in the middle of a keyed table: the scan stopped at
// it without a word (151 of 300 rows). A block whose keys are out of order
// now answers the damage, naming the file; a lookup whose key lies in
// another block still finds its row.
TEST_F(PdxDamage, KeyOutOfOrderGivesADamageConditionNamingTheFile) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 300; ++i) rows.push_back({Key(i), "v" + std::to_string(i)});
  // Records of 205 bytes: a few to a block, so that the table has many.
  ASSERT_TRUE(PxWrite(Sales() + "keyed.db", {{"K", pxfAlpha, 5}, {"V", pxfAlpha, 200}}, rows, 1));
  ASSERT_TRUE(Damage(Sales() + "keyed.db", "K0151", "K9151"));
  const std::string file = std::filesystem::canonical(Sales()).string() + "/keyed.db";
  for (const char* sql : {"SELECT COUNT(*) FROM DATA.SALES.KEYED", "SELECT K FROM DATA.SALES.KEYED",
                          "SELECT V FROM DATA.SALES.KEYED WHERE K = 'K0152'"}) {
    Rows got;
    EXPECT_EQ(C().Query(sql, &got), 0) << sql << ": " << got.size() << " rows";
    EXPECT_NE(C().LastConditions().find("Table is corrupted"), std::string::npos) << C().LastConditions();
    EXPECT_NE(C().LastConditions().find("Damaged file " + file), std::string::npos) << C().LastConditions();
  }
  Rows got;
  ASSERT_EQ(C().Query("SELECT V FROM DATA.SALES.KEYED WHERE K = 'K0010'", &got), 1) << C().LastConditions();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][0].substr(0, 4), "v10 ");
}

// The bytes of N value `v` as a Paradox record holds it.
std::string NumberBytes(double v) {
  uint64_t bits = 0;
  memcpy(&bits, &v, 8);
  bits = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[size_t(i)] = char(bits >> (56 - 8 * i));
  return out;
}

TEST_F(PdxDamage, NaNIsAboveEveryNumberAndEqualOnlyToItself) {
  ASSERT_TRUE(PxWrite(Sales() + "nums.db", {{"ID", pxfNumber, 8}, {"T", pxfAlpha, 4}},
                      {{"1", "one"}, {"777", "nan"}, {"12345", "big"}, {"-5", "neg"}}));
  ASSERT_TRUE(Damage(Sales() + "nums.db", NumberBytes(777), NumberBytes(std::nan(""))));
  Rows got;
  EXPECT_EQ(C().Query("SELECT T FROM DATA.SALES.NUMS WHERE ID = 12345", &got), 1) << C().LastConditions();
  EXPECT_EQ(got, (Rows{{"big "}}));
  EXPECT_EQ(C().Query("SELECT T FROM DATA.SALES.NUMS WHERE ID <> 1", &got), 1) << C().LastConditions();
  EXPECT_EQ(got, (Rows{{"nan "}, {"big "}, {"neg "}}));
  EXPECT_EQ(C().Query("SELECT T FROM DATA.SALES.NUMS WHERE ID > 100", &got), 1) << C().LastConditions();
  EXPECT_EQ(got, (Rows{{"nan "}, {"big "}}));
  EXPECT_EQ(C().Query("SELECT T FROM DATA.SALES.NUMS WHERE ID < 100", &got), 1) << C().LastConditions();
  EXPECT_EQ(got, (Rows{{"one "}, {"neg "}}));
  EXPECT_EQ(C().Query("SELECT T, ID FROM DATA.SALES.NUMS ORDER BY ID", &got), 1) << C().LastConditions();
  std::vector<std::string> order;
  for (const auto& row : got) order.push_back(row[0]);
  EXPECT_EQ(order, (std::vector<std::string>{"neg ", "one ", "big ", "nan "}));
}

// A BLOB's bytes never travel to a client: the rows of a table whose BLOB
// file is damaged arrive whole, and only a read of the bytes (inside the
// driver, see rows_test.cpp) meets the damage.
TEST_F(PdxDamage, RowsOfATableWithADamagedBlobFileArriveWhole) {
  ASSERT_TRUE(PxWriteMemos(Sales() + "notes.db", Sales() + "notes.mb", {std::string(40000, 'b'), "short memo"}));
  std::string mb = ReadBytes(Sales() + "notes.mb");
  ASSERT_GT(mb.size(), 8192u);
  for (size_t i = 4096; i < 4096 + 64; ++i) mb[i] = char(0xA5);
  WriteBytes(Sales() + "notes.mb", mb);
  const size_t sizes = Requests(22).size();
  Rows got;
  ASSERT_EQ(C().Query("SELECT ID, MEMO FROM DATA.SALES.NOTES", &got), 1) << C().LastConditions();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0][0], "1");
  EXPECT_EQ(got[1][0], "2");
  EXPECT_EQ(Requests(22).size(), sizes) << "no BLOB's size is asked for";
}

}  // namespace
