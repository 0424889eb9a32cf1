// Time of the terminal-ID remapping by model size and number of terminals.
#include <benchmark/benchmark.h>

#include "konnektor/terminal_ids.h"
#include "model_generator.h"

namespace qvx::bench {
namespace {

void Remapping(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const auto terminals = static_cast<int>(state.range(1));
    const Json model = generateInfomodell(bytes, terminals);
    const TerminalIdMap map = generateTerminalIdMap(terminals);
    // One untimed run first: the heap then has room for a model of this size, as it has in a program
    // that has already loaded the record, and the figures compare the work rather than the kernel
    // handing out fresh pages.
    benchmark::DoNotOptimize(remapTerminalIds(model, map));
    for (auto _ : state) {
        Json remapped = remapTerminalIds(model, map);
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
