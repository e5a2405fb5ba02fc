// What the fonts cost: noting the texts of a frame (done after every frame) and
// rebuilding the atlas when new characters appear (done between two frames).
//   build/bench/fonts/fonts_bench

#include <benchmark/benchmark.h>

#include <string>

#include <imgui.h>

#include "app/screens/fonts.hpp"
#include "common/utf8.hpp"

namespace {

// `n` distinct CJK ideographs, as a text of many lines.
std::string ideographs(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        penwright::append_utf8(text, static_cast<char32_t>(0x4E00 + i));
        if (i % 40 == 39) text += '\n';
    }
    return text;
}

// An essay-sized English text with a few accented words.
std::string prose(std::size_t bytes) {
    std::string text;
    const std::string sentence = "The café on the corner serves crème brûlée to naïve tourists every evening. ";
    while (text.size() < bytes) text += sentence;
    return text;
}

struct Context {
    Context() { ImGui::CreateContext(); }
    ~Context() { ImGui::DestroyContext(); }
};

// The per-frame cost once every character is known: one pass over the bytes.
void NoteKnownText(benchmark::State& state, const std::string& text) {
    Context context;
    penwright::FontAtlas fonts;
    fonts.note(text);
    fonts.build();
    for (auto _ : state) {
        fonts.note(text);
        benchmark::DoNotOptimize(fonts.needs_build());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK_CAPTURE(NoteKnownText, prose_100k, prose(100 * 1024))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(NoteKnownText, cjk_3000_chars, ideographs(3000))->Unit(benchmark::kMicrosecond);

// A rebuild with `n` ideographs in use (the fallback CJK font rasterises them).
void BuildWithIdeographs(benchmark::State& state) {
    Context context;
    penwright::FontAtlas fonts;
    fonts.note(ideographs(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        fonts.set_scale(1.0f);
        fonts.build();
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        state.counters["atlas_px"] = static_cast<double>(width) * height;
    }
}
BENCHMARK(BuildWithIdeographs)->Arg(0)->Arg(1)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
