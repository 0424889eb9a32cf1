// Time of the terminal-ID remapping by model size and number of terminals.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "konnektor/terminal_ids.h"
#include "model_generator.h"

namespace qvx::bench {
namespace {

// Bytes of JSON text whose models in memory are several times the largest cache of the machines
// this runs on.
constexpr std::size_t kBeyondTheCaches = 16'000'000;

void Remapping(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const auto terminals = static_cast<int>(state.range(1));
    const TerminalIdMap map = generateTerminalIdMap(terminals);
    // Copies of the model, taken in turn, that together outgrow the processor's caches: every run
    // then meets a model that is not in the cache, as a model of 10 MB never is, and the sizes
    // compare by the work the remapping does rather than by how much of the model the cache holds.
    const std::vector<Json> models(std::max<std::size_t>(1, kBeyondTheCaches / bytes), generateInfomodell(bytes, terminals));
    // One untimed run first: the heap then has room for a model of this size, as it has in a program
    // that has already loaded the record, and the figures compare the work rather than the kernel
    // handing out fresh pages.
    benchmark::DoNotOptimize(remapTerminalIds(models.front(), map));
    std::size_t next = 0;
    for (auto _ : state) {
        Json remapped = remapTerminalIds(models[next++ % models.size()], map);
        benchmark::DoNotOptimize(remapped);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

BENCHMARK(Remapping)
    ->ArgsProduct({{100'000, 1'000'000, 10'000'000}, {5, 50, 200}})
    ->ArgNames({"bytes", "terminals"})
    ->Unit(benchmark::kMillisecond);

// A model with one object whose member names are terminal IDs, every one of them mapped: the rebuilt
// object must grow in time with its member count, not with its square.
void RemappingWideObject(benchmark::State& state) {
    const auto members = static_cast<int>(state.range(0));
    Json wide = Json::object();
    auto& entries = wide.get_ref<Json::object_t&>();
    for (int m = 1; m <= members; ++m) entries.emplace_back(terminalId(m), m);
    const Json model = {{"BY_ID", std::move(wide)}};
    const TerminalIdMap map = generateTerminalIdMap(members);
    benchmark::DoNotOptimize(remapTerminalIds(model, map));
    for (auto _ : state) {
        Json remapped = remapTerminalIds(model, map);
        benchmark::DoNotOptimize(remapped);
    }
}

BENCHMARK(RemappingWideObject)->Arg(10'000)->Arg(100'000)->ArgName("members")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qvx::bench
