// KEL links: the link tables under 10^6 mixed operations (add, lookup, link
// word change, removal with id reuse, set add and IdAt) beside a
// std::unordered_map of the same entries and a std::vector as the set, and
// lookups alone beside the map's find. The tables compact every 4096
// operations, as the commit of an operation makes them. Loading's add with
// reuse (search the row's set, then add), all links on one row beside one
// row each, at 5,000 and 50,000 links. The module's memory is the embedded
// host's, as in the module.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "host/include/qdhost_embed.h"
#include "kel/core/host.h"
#include "kel/links/linktables.h"

namespace {

constexpr int kOps = 1000000;
constexpr int kLookups = 1000000;
constexpr int kLive = 10000;
constexpr int32_t kSetLimit = 1000;
constexpr int kCommitEvery = 4096;

void StartHost() {
  QdEmbedStart(false);
  KelSetHostFuncs(QdHostTable());
}

// The operation of step i and the random numbers it uses, the same for
// both sides.
struct Steps {
  std::vector<uint32_t> r;
  Steps() {
    std::mt19937 random(99);
    r.resize(kOps);
    for (uint32_t& v : r) v = random();
  }
};
const Steps& TheSteps() {
  static const Steps s;
  return s;
}

void BM_LinkTablesMixed(benchmark::State& state) {
  StartHost();
  const Steps& s = TheSteps();
  for (auto _ : state) {
    auto* t = new CKelLinkTables(nullptr);
    t->Init();
    const int32_t set = t->NewIdSet(CKelIdSet::Make(0, -1));
    std::vector<int32_t> live;
    int64_t sum = 0;
    for (int i = 0; i < kOps; ++i) {
      const uint32_t r = s.r[i];
      const int op = live.size() < 64 ? 0 : static_cast<int>(r % 5);
      if (i % kCommitEvery == kCommitEvery - 1) t->CompactLinks();
      switch (op) {
        case 0:
          live.push_back(t->AddLink(CKelLinkEntry::Make(1, 1, nullptr, r, -1)));
          break;
        case 1:
          sum += t->GetLink(live[r % live.size()])->holder;
          break;
        case 2:
          t->SetLinkWord(live[r % live.size()], r);
          break;
        case 3: {
          const size_t at = r % live.size();
          t->FreeLinkId(t->GetLink(live[at]), -1);
          live[at] = live.back();
          live.pop_back();
          break;
        }
        default:
          if (t->Count(set) >= kSetLimit) t->ClearIdSet(set);
          t->AddToSet(set, live[r % live.size()], 1);
          sum += t->IdAt(set, static_cast<int32_t>(r % t->Count(set)));
          break;
      }
    }
    benchmark::DoNotOptimize(sum);
    delete t;
  }
  state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_LinkTablesMixed)->Unit(benchmark::kMillisecond);

struct Entry {
  int16_t state;
  uint32_t word;
  int32_t linkId;
  int32_t recordNumber;
  int32_t kind;
  uint32_t holder;
};

void BM_UnorderedMapMixed(benchmark::State& state) {
  const Steps& s = TheSteps();
  for (auto _ : state) {
    std::unordered_map<int32_t, Entry> map;
    std::vector<int32_t> freeIds;
    std::vector<int32_t> set;
    int32_t next = 0;
    std::vector<int32_t> live;
    int64_t sum = 0;
    for (int i = 0; i < kOps; ++i) {
      const uint32_t r = s.r[i];
      const int op = live.size() < 64 ? 0 : static_cast<int>(r % 5);
      switch (op) {
        case 0: {
          int32_t id = next;
          if (!freeIds.empty() && freeIds.size() <= 100) {
            id = freeIds.back();
            freeIds.pop_back();
          } else {
            ++next;
          }
          map[id] = Entry{1, 0, id, -1, 1, r};
          live.push_back(id);
          break;
        }
        case 1:
          sum += map.find(live[r % live.size()])->second.holder;
          break;
        case 2:
          map.find(live[r % live.size()])->second.word = r;
          break;
        case 3: {
          const size_t at = r % live.size();
          map.erase(live[at]);
          if (freeIds.size() < 100) freeIds.push_back(live[at]);
          live[at] = live.back();
          live.pop_back();
          break;
        }
        default:
          if (static_cast<int32_t>(set.size()) >= kSetLimit) set.clear();
          set.push_back(live[r % live.size()]);
          sum += set[r % set.size()];
          break;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_UnorderedMapMixed)->Unit(benchmark::kMillisecond);

void BM_LinkTablesLookups(benchmark::State& state) {
  StartHost();
  const Steps& s = TheSteps();
  auto* t = new CKelLinkTables(nullptr);
  t->Init();
  for (int i = 0; i < kLive; ++i) t->AddLink(CKelLinkEntry::Make(1, 1, nullptr, i, -1));
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < kLookups; ++i) sum += t->GetLink(static_cast<int32_t>(s.r[i] % kLive))->holder;
    benchmark::DoNotOptimize(sum);
  }
  delete t;
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_LinkTablesLookups)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapLookups(benchmark::State& state) {
  const Steps& s = TheSteps();
  std::unordered_map<int32_t, Entry> map;
  for (int i = 0; i < kLive; ++i) map[i] = Entry{1, 0, i, -1, 1, static_cast<uint32_t>(i)};
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < kLookups; ++i) sum += map.find(static_cast<int32_t>(s.r[i] % kLive))->second.holder;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_UnorderedMapLookups)->Unit(benchmark::kMillisecond);

// What loading does per link record with reuse: the row's set is searched
// for a link of the same holder before the new link joins it. All n links
// on one row beside one row (set) each. Both must grow linearly: the
// search skips the walk of the row's set for a holder no entry ever had.
void LoadLinks(benchmark::State& state, bool oneRow) {
  StartHost();
  const auto n = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    auto* t = new CKelLinkTables(nullptr);
    t->Init();
    const int32_t shared = t->NewIdSet(CKelIdSet::Make(0, -1));
    int64_t found = 0;
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t holder = static_cast<uint32_t>(i) + 1;
      const int32_t set = oneRow ? shared : t->NewIdSet(CKelIdSet::Make(0, -1));
      found += t->FindLink(set, 1, holder) != -1;
      t->AddToSet(set, t->AddLink(CKelLinkEntry::Make(1, 1, nullptr, holder, i + 1)), 1);
    }
    benchmark::DoNotOptimize(found);
    delete t;
  }
  state.SetItemsProcessed(state.iterations() * n);
}
void BM_LoadLinksOneRowEach(benchmark::State& state) { LoadLinks(state, false); }
void BM_LoadLinksAllOnOneRow(benchmark::State& state) { LoadLinks(state, true); }
BENCHMARK(BM_LoadLinksOneRowEach)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLinksAllOnOneRow)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
