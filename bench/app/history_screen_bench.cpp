// One frame of the History screen with 10,000 kept runs: what the GUI thread
// spends on it, against a frame's budget of 16 ms at 60 frames a second.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "app/app_state.hpp"
#include "app/screens/screens.hpp"

namespace penwright {
namespace {

AppState with_runs(int count) {
    AppState s;
    s.flow.screen = Screen::History;
    // The screen draws what the view holds; it is not read again.
    s.history.view.stale = false;
    for (int i = 0; i < count; ++i) {
        RunSummary row;
        row.id = i + 1;
        row.started_at = 1'766'000'000 - i * 600;
        row.first_line = "Write the weekly report for the team, run " + std::to_string(i);
        row.model = "claude-haiku-4-5";
        row.tokens_in = 300 + i % 50;
        row.tokens_out = 500 + i % 70;
        row.ending = i % 10 == 0 ? RunEnding::Stopped : RunEnding::Done;
        row.typed_characters = 900;
        row.text_characters = 1000;
        s.history.view.rows.push_back(std::move(row));
    }
    return s;
}

// The screen lists runs only while a history is open: an empty one in the
// temporary folder stands behind the rows the view holds.
void history_frame(benchmark::State& state) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800.0f, 600.0f);
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    AppState s = with_runs(static_cast<int>(state.range(0)));
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("history_screen_bench_" + std::to_string(::getpid()) + ".sqlite3");
    s.history.store = std::move(RunHistory::open(file).value());
    for (auto _ : state) {
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##central_panel", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_history_screen(s);
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    // What a frame drew, to see that the rows in sight were drawn.
    state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
    s.history.store.reset();
    std::filesystem::remove(file);
    ImGui::DestroyContext();
}
BENCHMARK(history_frame)->Arg(10)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace penwright

BENCHMARK_MAIN();
