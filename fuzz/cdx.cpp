// Fuzz target: arbitrary bytes read as a compound (or stand-alone) index
// file of a table, as the driver meets a damaged or hostile .cdx: the file
// is opened with its tags, every tag is walked and sought, and one key is
// added to each. Damage must end in a condition, never a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "drivers/fox/cdx.h"
#include "drivers/fox/cdxset.h"
#include "drivers/fox/layout.h"
#include "fuzz/scratch.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/file.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/double.h"

namespace {

// The columns an index expression of the file may name.
struct ColumnSpec {
  const char* name;
  int32_t type;
  int32_t length;
  int32_t scale;
};
constexpr ColumnSpec kColumns[] = {
    {"PARTNO", kTavFoxColChar, 8, 0},     {"NAME", kTavFoxColChar, 24, 0},  {"PRICE", kTavFoxColNumeric, 10, 2},
    {"QTY", kTavFoxColNumeric, 6, 0},     {"ADDED", kTavFoxColDate, 8, 0},  {"ACTIVE", kTavFoxColLogical, 1, 0},
    {"CODE", kTavFoxColChar, 5, 0},       {"CITY", kTavFoxColChar, 15, 0},
};
constexpr int32_t kColumnCount = int32_t(sizeof kColumns / sizeof kColumns[0]);

// What every run shares: the library's data files found through the build
// tree's test TAV.INI (beside this program: <build>/fuzz/fuzz_cdx), a
// diagnostics area, the column list and one row of values.
struct Setup {
  CTavDDA area;
  CTavCharSet* charSet = nullptr;
  CTavFoxColumnList columns;
  std::unique_ptr<CTavValue> values[kColumnCount];
  CTavValue* row[kColumnCount] = {};
  std::string path;

  Setup() {
    if (!std::getenv("TAV")) {
      char exe[4096];
      const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
      std::string dir = n > 0 ? std::string(exe, size_t(n)) : std::string(".");
      for (int up = 0; up < 2; ++up) dir = dir.substr(0, dir.rfind('/'));
      setenv("TAV", (dir + "/fixtures/tav").c_str(), 1);
    }
    area.Create(50);
    TavSetThreadSlot(1, &area);
    TavTry(
        [&] {
          CTavIniFile ini;
          CTavUcStr list;
          if (ini.GetValue("TAV", "Path", &list) == 1) {
            std::string narrow(size_t(list.MbLength()) + 1, '\0');
            list.ToMb(narrow.data(), int32_t(narrow.size()));
            TavSetSearchPath(narrow.c_str());
          }
          charSet = TavFindCharSet("cp1252");
          columns.SetColumnCount(kColumnCount, charSet);
          for (int32_t i = 0; i < kColumnCount; ++i)
            columns.DefineColumn(i, CTavUcStr(kColumns[i].name), kColumns[i].type, kColumns[i].length,
                                 kColumns[i].scale);
          columns.ComputeLayout();
          return 0;
        },
        [](TavConditionCode) { return 0; });
    for (int32_t i = 0; i < kColumnCount; ++i) {
      switch (kColumns[i].type) {
        case kTavFoxColChar:
          values[i].reset(new CTavChar(uint32_t(kColumns[i].length)));
          break;
        case kTavFoxColLogical:
          values[i].reset(new CTavChar(1));
          break;
        case kTavFoxColDate:
          values[i].reset(new CTavDate());
          break;
        default:
          values[i].reset(new CTavDouble());
      }
      row[i] = values[i].get();
    }
    path = fuzzscratch::Directory("cdx") + "/t.cdx";
  }
};

Setup& TheSetup() {
  static Setup* setup = new Setup;
  return *setup;
}

// Values from the input's last bytes, so seeks and inserts vary with it.
void FillRow(Setup& s, const uint8_t* data, size_t size, uint32_t salt) {
  const uint8_t a = size ? data[size - 1] : 0, b = size > 1 ? data[size - 2] : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%c%c%u", 'A' + (a % 26), 'A' + (b % 26), unsigned(salt % 1000));
  for (int32_t i = 0; i < kColumnCount; ++i) {
    CTavValue* v = s.values[i].get();
    switch (kColumns[i].type) {
      case kTavFoxColChar:
        v->SetString(CTavUcStr(text));
        break;
      case kTavFoxColLogical:
        v->SetString(CTavUcStr(a & 1 ? "T" : "F"));
        break;
      case kTavFoxColDate:
        static_cast<CTavDate*>(v)->SetDate(uint16_t(1990 + a % 40), uint16_t(1 + b % 12), uint16_t(1 + a % 28));
        break;
      default:
        v->SetDouble(double(int32_t(a) - 128) * 1.25 + double(b));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 262144) return 0;
  Setup& s = TheSetup();
  FILE* f = std::fopen(s.path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  s.area.Clear();
  const int32_t flags = (size & 1) ? kTavCdxOpenShared : 0;
  TavTry(
      [&] {
        CTavCdxIndexSet set;
        CTavUcStr path(s.path.c_str());
        const CTavUcStr* paths[] = {&path, nullptr};
        set.OpenAll(paths, &s.columns, flags, s.charSet, CTavUcStr(""));
        for (int32_t t = 0; t < set.GetTagCount(); ++t) {
          CTavCdxTag* tag = set.GetTag(t);
          if (!tag) __builtin_trap();  // the count and the chain disagree
          TavTry(
              [&] {
                int32_t seen = 0;
                tag->Walk([&](const uint8_t*, uint32_t) { return ++seen < 200000; });
                CTavFoxRecNoList list;
                for (int32_t mode = 0; mode <= 4; ++mode) {
                  FillRow(s, data, size, uint32_t(mode));
                  tag->Seek(s.row, s.row, mode == 4 ? 1 : -1, mode, &list);
                }
                FillRow(s, data, size, 7);
                tag->Lock();
                TavTry(
                    [&] {
                      tag->AddRecord(s.row, uint32_t(size));
                      tag->Flush();
                      return 0;
                    },
                    [&](TavConditionCode) {
                      TavTry([&] { return tag->Discard(); }, [](TavConditionCode) { return 0; });
                      return 0;
                    });
                tag->Walk([&](const uint8_t*, uint32_t) { return ++seen < 400000; });
                return 0;
              },
              [](TavConditionCode) { return 0; });
        }
        return 0;
      },
      [](TavConditionCode) { return 0; });
  return 0;
}
