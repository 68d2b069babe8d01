// The module inside the host, driven as a person at korv drives it: the
// host is embedded, the module is the shared library the host loads as
// korv does, and every measured step is a line typed at the command line
// (a command with its answers queued, or an expression). Each row stands
// beside its baseline from the same run:
//
// - opening a drawing of 50,000 points, each linked to its own row of one
//   LPN, with the module loaded (its drawing start reads the LPN and every
//   link) beside the host opening the same file alone;
// - KEL_LINKCREATE of one link (a new row each, as a program linking
//   objects one by one makes them) at the first links of a drawing and at
//   the 50,000th, beside one KELROWS Mlink linking the same number of
//   points in one command (items_per_second compares them per link);
// - KELSELECT by a condition on the LPN's table (every row qualifies) over
//   the 50,000 links, beside SQLite joining a table of the same handles and
//   keys with a table of the same rows under the same condition;
// - KELEXPORT of the links of 10,000 selected points into a native table
//   beside SQLite's CREATE TABLE ... AS SELECT of the same keys and handles
//   from a table of them.
//
// The rows are a FoxPro table PARTS (ID INTEGER, NAME CHARACTER(20)) of
// tavfxp, made once through KELSQLED from a statement file; SQLite keeps
// its tables in a file of the same directory (default journal and
// synchronous mode), so both sides read and write the same medium. The
// sizes are the full ones; a run takes under half a minute, most of it
// the one Mlink and the making of the drawings and tables. The counters
// `links` and `rows` show what each side produced.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/benchenv.h"
#include "host/include/qdhost_embed.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPoints = 50000;       // linked points of the large drawing, rows of PARTS
constexpr int kExportPoints = 10000; // linked points of the export drawing
// Unlinked points the one-by-one creation links: enough calls that the
// slower first ones after the open do not set the mean.
constexpr int kSpare = 3000;

const std::string& Dir() {
  static const std::string dir = "/tmp/tavbench-kelmodule-" + std::to_string(getpid());
  return dir;
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", v);
  return text;
}

// The handle of point i of the generated drawings.
std::string HandleOf(int i) { return Hex(0x100 + static_cast<uint32_t>(i)); }

// The hex form of a double's bytes as the drawing file writes a 1004 item.
std::string KeyHex(double v) {
  unsigned char bytes[8];
  std::memcpy(bytes, &v, 8);
  char out[17];
  for (int i = 0; i < 8; ++i) std::snprintf(out + 2 * i, 3, "%02X", bytes[i]);
  return out;
}

// linked.kvd of the module tests (its LPN FOX.FOX.S.PARTS(L1), key ID)
// with its points replaced by `linked` points linked to rows 1..linked and
// `spare` unlinked points after them, and without its block. Made once per
// pair in the run's directory.
std::string DrawingFile(int linked, int spare) {
  const std::string path = Dir() + "/linked-" + std::to_string(linked) + "-" + std::to_string(spare) + ".kvd";
  if (fs::exists(path)) return path;
  std::ifstream in(std::string(KEL_MODULE_TESTS) + "/drawings/linked.kvd");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  const size_t points = text.find("object D ");
  const size_t dict = text.find("object F ");
  const size_t block = text.find("object 11 ");
  if (points == std::string::npos || dict == std::string::npos || block == std::string::npos) return std::string();
  std::string head = text.substr(0, points);
  const size_t door = head.find("  entry \"door\"");
  if (door == std::string::npos) return std::string();
  head.erase(door, head.find('\n', door) + 1 - door);
  const size_t seed = head.find("handseed ");
  head.replace(seed, head.find('\n', seed) - seed, "handseed " + Hex(0x100 + linked + spare + 1));
  std::string out = head;
  for (int i = 0; i < linked + spare; ++i) {
    out += "object " + HandleOf(i) + " QdDbPoint owner 7\n  layer \"0\"\n  linetype \"BYLAYER\"\n  colour 256\n"
           "  position " + std::to_string(i) + " 0 0\n";
    if (i < linked)
      out += "  extended-data \"RADIRURID2\"\n    1071 1\n    1002 \"{\"\n    1071 1\n    1070 0\n    1000 \"L1\"\n"
             "    1004 " + KeyHex(i + 1) + "\n    1071 0\n    1002 \"}\"\n";
  }
  out += text.substr(dict, block - dict) + "end\n";
  std::ofstream(path, std::ios::binary) << out;
  return path;
}

// The host started once, with TAV.INI naming environment Fox on tavfxp
// over the run's catalog directory (read by the module when it loads).
bool Started() {
  static const bool started = [] {
    fs::create_directories(Dir() + "/data/s");
    TavBenchStartFox("kelmodule", Dir() + "/data");
    QdEmbedStart(false);
    return true;
  }();
  return started;
}

// What the lines run since `from` showed.
std::string ShownSince(size_t from) {
  const std::string& t = QdEmbedTranscript();
  return from < t.size() ? t.substr(from) : std::string();
}

// The end of the transcript, for an error.
std::string Tail() {
  const std::string& t = QdEmbedTranscript();
  return t.substr(t.size() > 600 ? t.size() - 600 : 0);
}

bool Run(const std::string& line) { return QdEmbedRunLine(line, "bench") && !QdEmbedFailed(); }

// A command with its answers, as typed.
bool Command(const std::string& name, const std::vector<std::string>& answers) {
  QdEmbedQueueInput(answers);
  const bool ran = Run(name);
  return QdEmbedDropInput() == 0 && ran;
}

// The number an expression answered ("=> n"), or -1.
double Answer(const std::string& expression) {
  const size_t before = QdEmbedTranscript().size();
  if (!Run(expression)) return -1;
  const std::string shown = ShownSince(before);
  const size_t at = shown.find("=> ");
  return at == std::string::npos ? -1 : std::atof(shown.c_str() + at + 3);
}

// The links of L1 (0 when there are none: the set is not made, nil).
int32_t LinkCount() { return static_cast<int32_t>(Answer("(KEL_LSQTY (KEL_LSCREATE 5 \"L1\"))")); }

// Opens the drawing with the module loaded and makes L1 the current DO.
bool OpenLinked(const std::string& file) {
  return Run("OPEN " + file) && QdEmbedDrawing() && Run("(KEL_HCS_API 16 \"FOX.FOX.S.PARTS(L1)\")");
}

// The record count in the header of a .dbf file, or -1.
double DbfRows(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[8] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return -1;
  return header[4] | header[5] << 8 | header[6] << 16 | static_cast<uint32_t>(header[7]) << 24;
}

// The module loaded once (after the host-alone baseline), Fox connected
// and PARTS made with kPoints rows. Empty, or what went wrong.
std::string ModuleReady() {
  static const std::string error = []() -> std::string {
    if (!Started()) return "the host did not start";
    if (!QdEmbedLoadModule(KEL_MODULE)) return "the module did not load";
    const size_t before = QdEmbedTranscript().size();
    // The functions are defined once a drawing is there.
    if (!Run("NEW") || !Run("SETVAR CMDDIA 0") || !Run("(KEL_HCS_API 16 \"Fox\")") ||
        !Command("KELADMIN", {"Options", "Connect", "", "", "eXit", "eXit"}))
      return "Fox could not be connected: " + ShownSince(before);
    const std::string file = Dir() + "/parts.sql";
    {
      std::ofstream sql(file, std::ios::binary);
      sql << "CREATE TABLE PARTS (ID INTEGER, NAME CHARACTER(20))\n";
      for (int first = 1; first <= kPoints; first += 500) {
        sql << "INSERT INTO PARTS VALUES ";
        for (int k = first; k < first + 500 && k <= kPoints; ++k)
          sql << (k == first ? "" : ", ") << "(" << k << ", 'part " << k << "')";
        sql << "\n";
      }
      sql << "COMMIT WORK\n";
    }
    const size_t made = QdEmbedTranscript().size();
    if (!Command("KELSQLED", {"File", file, "eXit"})) return "PARTS could not be made: " + ShownSince(made);
    return std::string();
  }();
  return error;
}

// ---- opening ----------------------------------------------------------------

void Open(benchmark::State& state, bool withModule) {
  const std::string file = Started() ? DrawingFile(kPoints, 0) : std::string();
  if (file.empty()) return state.SkipWithError("the drawing could not be made");
  if (withModule && !ModuleReady().empty()) return state.SkipWithError(ModuleReady().c_str());
  for (auto _ : state) {
    if (!Run("OPEN " + file) || !QdEmbedDrawing() ||
        QdEmbedDrawing()->objects().size() < static_cast<size_t>(kPoints)) {
      const std::string& t = QdEmbedTranscript();
      return state.SkipWithError(("OPEN failed: " + t.substr(t.size() > 400 ? t.size() - 400 : 0)).c_str());
    }
  }
  state.counters["entities"] = kPoints;
  if (withModule) state.counters["links"] = LinkCount();
}

// The baseline runs first, before the module is loaded.
void BM_OpenHostAlone(benchmark::State& state) { Open(state, false); }
void BM_OpenWithModule(benchmark::State& state) { Open(state, true); }
BENCHMARK(BM_OpenHostAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenWithModule)->Unit(benchmark::kMillisecond);

// ---- linking ----------------------------------------------------------------

// One KEL_LINKCREATE per iteration on the next spare point of a drawing
// that holds range(0) links already, with the key of a row no link names
// yet. The iterations are the spare points.
void BM_LinkCreateOneByOne(benchmark::State& state) {
  const int linked = static_cast<int>(state.range(0));
  if (!ModuleReady().empty()) return state.SkipWithError(ModuleReady().c_str());
  const std::string file = DrawingFile(linked, kSpare);
  if (file.empty() || !OpenLinked(file) || LinkCount() != linked)
    return state.SkipWithError(("the drawing could not be opened with its links: " + Tail()).c_str());
  int i = 0;
  for (auto _ : state) {
    const std::string line = "(KEL_LINKCREATE (list 2 1 4 (ent \"" + HandleOf(linked + i) + "\") 5 \"L1\" 6 (list " +
                             std::to_string(linked + i + 1) + ".0)))";
    if (Answer(line) < 0) return state.SkipWithError(("no link made: " + Tail()).c_str());
    ++i;
  }
  state.counters["links"] = LinkCount();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinkCreateOneByOne)
    ->ArgName("linked_before")
    ->Arg(0)
    ->Arg(kPoints)
    ->Iterations(kSpare)
    ->Unit(benchmark::kMillisecond);

// KELROWS on the row with key 1, Mlink of every point of a drawing of
// kPoints unlinked points (reopened before each iteration).
void BM_MlinkAllPoints(benchmark::State& state) {
  if (!ModuleReady().empty()) return state.SkipWithError(ModuleReady().c_str());
  const std::string file = DrawingFile(0, kPoints);
  for (auto _ : state) {
    state.PauseTiming();
    const bool opened = !file.empty() && OpenLinked(file);
    state.ResumeTiming();
    if (!opened || !Command("KELROWS", {"Keys", "1", "Mlink", "all", "", "eXit", "eXit"}))
      return state.SkipWithError(("KELROWS Mlink failed: " + Tail()).c_str());
  }
  state.counters["links"] = LinkCount();
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_MlinkAllPoints)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- SQLite -----------------------------------------------------------------

// The run's SQLite file with parts (id INTEGER PRIMARY KEY, name) of
// kPoints rows and links (handle, key) of kPoints links, as the drawing
// holds them.
sqlite3* Sqlite() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    fs::create_directories(Dir());
    if (sqlite3_open((Dir() + "/baseline.db").c_str(), &d) != SQLITE_OK) return static_cast<sqlite3*>(nullptr);
    sqlite3_exec(d, "CREATE TABLE parts (id INTEGER PRIMARY KEY, name TEXT); CREATE TABLE links (handle TEXT, key INTEGER)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* part = nullptr;
    sqlite3_stmt* link = nullptr;
    sqlite3_prepare_v2(d, "INSERT INTO parts VALUES (?, ?)", -1, &part, nullptr);
    sqlite3_prepare_v2(d, "INSERT INTO links VALUES (?, ?)", -1, &link, nullptr);
    for (int k = 1; k <= kPoints; ++k) {
      const std::string name = "part " + std::to_string(k);
      sqlite3_bind_int(part, 1, k);
      sqlite3_bind_text(part, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(part);
      sqlite3_reset(part);
      const std::string handle = HandleOf(k - 1);
      sqlite3_bind_text(link, 1, handle.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(link, 2, k);
      sqlite3_step(link);
      sqlite3_reset(link);
    }
    sqlite3_finalize(part);
    sqlite3_finalize(link);
    sqlite3_exec(d, "COMMIT", nullptr, nullptr, nullptr);
    return d;
  }();
  return db;
}

// ---- selecting --------------------------------------------------------------

const char kCondition[] = "ID > 0";

// KELSELECT, Textual, Lpn, the condition: the objects linked to the rows
// of PARTS that satisfy it.
void BM_SelectByCondition(benchmark::State& state) {
  if (!ModuleReady().empty()) return state.SkipWithError(ModuleReady().c_str());
  const std::string file = DrawingFile(kPoints, 0);
  if (file.empty() || !OpenLinked(file) || LinkCount() != kPoints)
    return state.SkipWithError(("the drawing could not be opened with its links: " + Tail()).c_str());
  double selected = -1;
  for (auto _ : state) {
    const size_t before = QdEmbedTranscript().size();
    if (!Command("KELSELECT", {"Textual", "Lpn", kCondition, "eXit"})) return state.SkipWithError(("KELSELECT failed: " + Tail()).c_str());
    const std::string shown = ShownSince(before);
    const size_t at = shown.find(" objects are selected");
    const size_t start = at == std::string::npos ? at : shown.rfind('\n', at);
    selected = at == std::string::npos ? -1 : std::atof(shown.c_str() + start + 1);
  }
  state.counters["links"] = selected;
}
BENCHMARK(BM_SelectByCondition)->Unit(benchmark::kMillisecond);

// The handles of the links whose row satisfies the condition, by a join.
void BM_SqliteJoinSelect(benchmark::State& state) {
  sqlite3* db = Sqlite();
  if (!db) return state.SkipWithError("sqlite3_open");
  sqlite3_stmt* join = nullptr;
  const std::string text = std::string("SELECT l.handle FROM links l JOIN parts p ON p.id = l.key WHERE p.") + kCondition;
  if (sqlite3_prepare_v2(db, text.c_str(), -1, &join, nullptr) != SQLITE_OK) return state.SkipWithError("prepare");
  std::vector<std::string> handles;
  for (auto _ : state) {
    handles.clear();
    while (sqlite3_step(join) == SQLITE_ROW) handles.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(join, 0)));
    sqlite3_reset(join);
  }
  sqlite3_finalize(join);
  state.counters["links"] = static_cast<double>(handles.size());
}
BENCHMARK(BM_SqliteJoinSelect)->Unit(benchmark::kMillisecond);

// ---- exporting --------------------------------------------------------------

// KELEXPORT of every point of a drawing of kExportPoints linked points,
// native, into a new table of Fox (EXP1, EXP2, ...: no confirmation).
void BM_ExportNative(benchmark::State& state) {
  if (!ModuleReady().empty()) return state.SkipWithError(ModuleReady().c_str());
  const std::string file = DrawingFile(kExportPoints, 0);
  if (file.empty() || !OpenLinked(file) || LinkCount() != kExportPoints)
    return state.SkipWithError(("the drawing could not be opened with its links: " + Tail()).c_str());
  // Numbered across repetitions: a target left by an earlier one would ask
  // for a confirmation and export nothing.
  static int n = 0;
  std::string table;
  for (auto _ : state) {
    const std::string target = "EXP" + std::to_string(++n);
    table = Dir() + "/data/s/exp" + std::to_string(n) + ".dbf";
    const size_t before = QdEmbedTranscript().size();
    if (!Command("KELEXPORT", {"all", "", "All", "Native", target}) || DbfRows(table) != kExportPoints)
      return state.SkipWithError(("KELEXPORT failed: " + ShownSince(before).substr(0, 600)).c_str());
  }
  state.counters["rows"] = DbfRows(table);
  state.SetItemsProcessed(state.iterations() * kExportPoints);
}
BENCHMARK(BM_ExportNative)->Iterations(3)->Unit(benchmark::kMillisecond);

// CREATE TABLE ... AS SELECT of the keys and handles of kExportPoints
// links into the file (the previous copy dropped first, untimed).
void BM_SqliteCreateTableAsSelect(benchmark::State& state) {
  sqlite3* db = Sqlite();
  if (!db) return state.SkipWithError("sqlite3_open");
  const std::string create = "CREATE TABLE exp AS SELECT key AS id, handle AS handles FROM links WHERE key <= " +
                             std::to_string(kExportPoints);
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3_exec(db, "DROP TABLE IF EXISTS exp", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    if (sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return state.SkipWithError("CTAS");
  }
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM exp", -1, &count, nullptr);
  state.counters["rows"] = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int(count, 0) : -1;
  sqlite3_finalize(count);
  state.SetItemsProcessed(state.iterations() * kExportPoints);
}
BENCHMARK(BM_SqliteCreateTableAsSelect)->Unit(benchmark::kMillisecond);

}  // namespace
