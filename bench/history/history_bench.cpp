// The History list of 10,000 runs with texts of about 1,000 characters, the
// search over them, and the update the app makes as it types a run.
//   build/bench/history/history_bench

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "history/run_history.hpp"
#include "test_environment.hpp"

namespace {

using penwright::KeptRun;
using penwright::RunHistory;

constexpr int RUNS = 10'000;
// One run in a hundred holds the word the rare search looks for.
constexpr int RARE_EVERY = 100;

std::string run_text(int n) {
    const std::string sentence = "When the first trains reached the valley, the rhythm of the week changed. ";
    std::string text;
    while (text.size() < 1'000) text += sentence;
    if (n % RARE_EVERY == 0) text += "Zeppelin";
    return text;
}

KeptRun bench_run(int n) {
    KeptRun run;
    run.started_at = 1'800'000'000 + n;
    run.instructions = "Write about the railways, part " + std::to_string(n) + "\nwith examples";
    run.text = run_text(n);
    run.service = "Anthropic";
    run.model = n % 2 == 0 ? "model-a" : "model-b";
    run.tokens_in = 120;
    run.tokens_out = 300;
    run.ending = penwright::RunEnding::Done;
    run.typed_characters = static_cast<std::int64_t>(run.text.size());
    return run;
}

// A history of RUNS runs in a scratch folder, made once for all the cases.
class LongHistory {
public:
    LongHistory() : history_(RunHistory::open(scratch_.path() / "history.sqlite3").value()) {
        for (int n = 0; n < RUNS; ++n) {
            if (!history_.add(bench_run(n))) throw std::runtime_error("add failed");
        }
    }
    RunHistory& history() { return history_; }

private:
    penwright::testing::ScratchFolder scratch_;
    RunHistory history_;
};

RunHistory& long_history() {
    static LongHistory made;
    return made.history();
}

void BM_ListAll(benchmark::State& state) {
    RunHistory& history = long_history();
    for (auto _ : state) benchmark::DoNotOptimize(history.list().value());
    state.SetItemsProcessed(state.iterations() * RUNS);
}
BENCHMARK(BM_ListAll)->Unit(benchmark::kMillisecond);

void BM_ListFirstHundred(benchmark::State& state) {
    RunHistory& history = long_history();
    for (auto _ : state) benchmark::DoNotOptimize(history.list({}, 100).value());
}
BENCHMARK(BM_ListFirstHundred)->Unit(benchmark::kMicrosecond);

// Found in one run in a hundred, near the end of each text.
void BM_SearchRare(benchmark::State& state) {
    RunHistory& history = long_history();
    for (auto _ : state) benchmark::DoNotOptimize(history.list("zeppelin").value());
    state.SetItemsProcessed(state.iterations() * RUNS);
}
BENCHMARK(BM_SearchRare)->Unit(benchmark::kMillisecond);

// Found in every run, early in its instructions.
void BM_SearchEverywhere(benchmark::State& state) {
    RunHistory& history = long_history();
    for (auto _ : state) benchmark::DoNotOptimize(history.list("RAILWAYS").value());
    state.SetItemsProcessed(state.iterations() * RUNS);
}
BENCHMARK(BM_SearchEverywhere)->Unit(benchmark::kMillisecond);

// Found nowhere: every byte of every text is read.
void BM_SearchMissing(benchmark::State& state) {
    RunHistory& history = long_history();
    for (auto _ : state) benchmark::DoNotOptimize(history.list("50% off_").value());
    state.SetItemsProcessed(state.iterations() * RUNS);
}
BENCHMARK(BM_SearchMissing)->Unit(benchmark::kMillisecond);

// One committed update of a run being typed, its text about 1,000 characters.
void BM_UpdateWhileTyping(benchmark::State& state) {
    RunHistory& history = long_history();
    KeptRun run = bench_run(RUNS);
    run.ending = penwright::RunEnding::UnderWay;
    run.id = history.add(run).value();
    for (auto _ : state) {
        ++run.typed_characters;
        if (!history.update(run)) state.SkipWithError("update failed");
    }
    benchmark::DoNotOptimize(history.remove(run.id));
}
BENCHMARK(BM_UpdateWhileTyping)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
