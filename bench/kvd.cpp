// Drawing files: saving and opening a drawing of 100,000 lines with
// extended data, beside reading the same file's lines with std::getline.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "host/include/qdhost.h"

namespace {

constexpr int kEntities = 100000;

std::unique_ptr<QdDbDatabase> MakeDrawing() {
  auto db = std::make_unique<QdDbDatabase>();
  // The extended data chains below begin with this application name, so it is registered before
  // the first of them is attached.
  db->registerApp("KEL");
  const QdHostFuncs& h = *QdHostTable();
  for (int i = 0; i < kEntities; ++i) {
    QdDbEntity* e = QdNewEntity("Line");
    // The points differ from line to line, so the saved text is not one repeated record: i = 4
    // runs from (2, 1, 0) to (5, 3, 0).
    double a[3] = {i * 0.5, i * 0.25, 0}, b[3] = {i + 1.0, i - 1.0, 0};
    e->setPoint("start", a);
    e->setPoint("end", b);
    uint32_t id;
    db->addObject(e, db->modelSpace(), &id);
    QdDbObject* o;
    // The line is reached again through the id that addObject gave out, and opened for writing
    // because extended data is about to be attached.
    db->open(&o, id, kQdForWrite, false);
    // The arguments are pairs of type and value, ended by the 0. The binary item takes two values,
    // its length and its bytes, so the 8 must match the literal.
    QdResBuf* x = h.buildChain(kQdXdApp, "KEL", kQdXdString, "LINK", kQdXdLong, i, kQdXdBinary, 8, "\x01\x02\x03\x04\x05\x06\x07\x08", 0);
    o->setExtendedData(x);
    // The chain still belongs to this function after setExtendedData, so it is released in each
    // round.
    h.releaseChain(x);
    o->close();
  }
  return db;
}

// The first call builds the drawing and writes the file; later calls return the stored path. The
// stream is a temporary, closed at the end of its statement, so the file is complete before the
// path is handed out. The process id keeps parallel runs apart.
const std::string& FilePath() {
  static const std::string path = [] {
    std::string p = "/tmp/bench-kvd-" + std::to_string(::getpid()) + ".kvd";
    std::ofstream(p, std::ios::binary) << MakeDrawing()->saveText();
    return p;
  }();
  return path;
}

std::string ReadAll(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void BM_KvdSave(benchmark::State& state) {
  auto db = MakeDrawing();
  const std::string out = FilePath() + ".out";  // the file is made outside the timing
  for (auto _ : state) {
    // The stream is opened and destroyed inside the loop, so the final flush and close are part of
    // the measured time.
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << db->saveText();
  }
  std::remove(out.c_str());
}

// Makes the text without writing it; the gap to BM_KvdSave is the cost of the file.
void BM_KvdSaveText(benchmark::State& state) {
  auto db = MakeDrawing();
  for (auto _ : state) benchmark::DoNotOptimize(db->saveText());
}

void BM_KvdOpen(benchmark::State& state) {
  // Creates the file before the loop; otherwise the first iteration would also pay for building
  // and saving the drawing.
  FilePath();
  for (auto _ : state) {
    std::unique_ptr<QdDbDatabase> db;
    // Load answers an error text, empty on success. Reading the file and destroying the loaded
    // database are both inside the timing.
    std::string e = QdDbDatabase::Load(ReadAll(FilePath()), "bench.kvd", &db);
    if (!e.empty()) state.SkipWithError(e.c_str());
    benchmark::DoNotOptimize(db);
  }
}

// The baseline: only reading the lines of the same file.
void BM_GetlineSameFile(benchmark::State& state) {
  FilePath();
  for (auto _ : state) {
    std::ifstream in(FilePath(), std::ios::binary);
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) n += line.size();
    benchmark::DoNotOptimize(n);
  }
}

}  // namespace

BENCHMARK(BM_KvdSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KvdSaveText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KvdOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetlineSameFile)->Unit(benchmark::kMillisecond);
