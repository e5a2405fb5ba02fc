// Clean-up of a long answer, its Markdown turned into plain text, and whole
// exchanges with a server on 127.0.0.1.
//   build/bench/generation/generation_bench

#include <benchmark/benchmark.h>

#include <string>

#include "generation/generate_text.hpp"
#include "generation/markdown_to_plain.hpp"
#include "generation/response_cleanup.hpp"
#include "generation/system_prompt.hpp"
#include "standin_api_server/loopback_server.hpp"
#include "standin_api_server/messages_replies.hpp"

namespace {

constexpr std::size_t ANSWER_BYTES = 16 * 1024;
const std::string INSTRUCTIONS =
    "Write an essay of about three thousand words on how the railways changed village life in the "
    "nineteenth century, with examples from at least three countries and a short conclusion.";

// An essay as a model writes it: an announcing line, then paragraphs of prose.
std::string essay_answer() {
    std::string answer = "Here is the essay you asked for:\n\n";
    const std::string sentence =
        "When the first trains reached the valley, the rhythm of the week changed in ways nobody had planned. ";
    while (answer.size() < ANSWER_BYTES) {
        for (int i = 0; i < 6 && answer.size() < ANSWER_BYTES; ++i) answer += sentence;
        answer += "\n\n";
    }
    answer.resize(ANSWER_BYTES);
    return answer;
}

// The slow shape: every line is tested, because each is dropped, until the last.
std::string announcing_lines_answer() {
    std::string answer;
    const std::string line = "Below is the next part of the text you wanted, section by section:\r\n";
    while (answer.size() + line.size() < ANSWER_BYTES - 16) answer += line;
    answer += "Finally, a line.";
    return answer;
}

void BM_CleanResponseEssay16K(benchmark::State& state) {
    const std::string answer = essay_answer();
    for (auto _ : state) benchmark::DoNotOptimize(penwright::clean_response(answer, INSTRUCTIONS));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(answer.size()));
}
BENCHMARK(BM_CleanResponseEssay16K);

void BM_CleanResponseAllLinesTested16K(benchmark::State& state) {
    const std::string answer = announcing_lines_answer();
    for (auto _ : state) benchmark::DoNotOptimize(penwright::clean_response(answer, INSTRUCTIONS));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(answer.size()));
}
BENCHMARK(BM_CleanResponseAllLinesTested16K);

// A long pasted task of one repeated word, the worst case for the search for it.
void BM_CleanResponseLongRepetitiveInstructions(benchmark::State& state) {
    const std::string answer = announcing_lines_answer();
    std::string instructions;
    while (instructions.size() < ANSWER_BYTES) instructions += "very ";
    instructions += "long";
    for (auto _ : state) benchmark::DoNotOptimize(penwright::clean_response(answer, instructions));
}
BENCHMARK(BM_CleanResponseLongRepetitiveInstructions);

// An answer as a model formats it when it thinks Markdown helps: headings, emphasis,
// links and code in the paragraphs, bullets, a code block and a table.
std::string markdown_answer() {
    const std::string section =
        "## Stations and markets\n\n"
        "When the **first trains** reached the valley, the rhythm of the week changed in ways *nobody* had "
        "planned. Farmers sent milk to the city by the `6:40` train, and the [county records]"
        "(https://example.org/records_1850) show market days moving to suit the timetable.\n\n"
        "* **Milk**: collected at dawn, in town by nine\n"
        "* **Post**: twice a day instead of twice a week\n"
        "  + letters from relatives who had left for the mills\n"
        "1. Before the line: one carrier a week\n"
        "2. After it: ~~none~~ two trains a day\n\n"
        "> The station master knew every family by the parcels they sent.\n\n"
        "| Year | Passengers | Goods (t) |\n"
        "|------|-----------:|----------:|\n"
        "| 1850 | 12,400 | 3,100 |\n"
        "| 1860 | 31,900 | 8,750 |\n\n"
        "```text\n"
        "timetable_1851: dep 06:40 * arr 08:55\n"
        "```\n\n"
        "---\n\n";
    std::string answer = "# How the railways changed village life\n\n";
    while (answer.size() < ANSWER_BYTES) answer += section;
    answer.resize(ANSWER_BYTES);
    return answer;
}

void BM_MarkdownToPlain16K(benchmark::State& state) {
    const std::string answer = markdown_answer();
    for (auto _ : state) benchmark::DoNotOptimize(penwright::markdown_to_plain(answer));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(answer.size()));
}
BENCHMARK(BM_MarkdownToPlain16K)->Unit(benchmark::kMicrosecond);

// The same answer in the pieces of a few characters that a streamed answer comes in.
void BM_MarkdownToPlainStreamed16K(benchmark::State& state) {
    const std::string answer = markdown_answer();
    constexpr std::size_t PIECE = 8;
    for (auto _ : state) {
        penwright::MarkdownToPlainStream stream;
        std::size_t out = 0;
        for (std::size_t at = 0; at < answer.size(); at += PIECE) {
            out += stream.feed(std::string_view{answer}.substr(at, PIECE)).size();
        }
        out += stream.finish().size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(answer.size()));
}
BENCHMARK(BM_MarkdownToPlainStreamed16K)->Unit(benchmark::kMicrosecond);

// Prose without Markdown, the answer most often seen: every line is still read.
void BM_MarkdownToPlainProse16K(benchmark::State& state) {
    const std::string answer = essay_answer();
    for (auto _ : state) benchmark::DoNotOptimize(penwright::markdown_to_plain(answer));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(answer.size()));
}
BENCHMARK(BM_MarkdownToPlainProse16K)->Unit(benchmark::kMicrosecond);

// The essay as the service streams it: about one token, four characters, per event.
penwright::testing::Reply streamed_essay() {
    using namespace penwright::testing;
    const std::string essay = essay_answer();
    std::string events = std::string{EVENT_STREAM_HEAD} + message_opening();
    for (std::size_t at = 0; at < essay.size(); at += 4) events += text_delta(essay.substr(at, 4));
    return {{events + message_closing()}};
}

// One run's exchange through stream_text, the pieces joined as the clipboard gets them.
void exchange_with(benchmark::State& state, penwright::testing::Reply reply) {
    const penwright::testing::LoopbackServer server{{std::move(reply)}};
    penwright::ApiConfig config;
    config.base_url = server.base_url();
    penwright::UserProfile profile;
    profile.first_name = "Ada";
    const penwright::GenerationRequest request{"key", INSTRUCTIONS, penwright::DEFAULT_SYSTEM_PROMPT, profile};
    for (auto _ : state) {
        std::string text;
        const auto end = penwright::stream_text(request, config, [&text](std::string_view piece) { text += piece; });
        if (end.how != penwright::GenerationEnd::How::Complete) state.SkipWithError(end.error.c_str());
        benchmark::DoNotOptimize(text);
    }
}

void BM_ExchangeWithLocalServer(benchmark::State& state) {
    using namespace penwright::testing;
    exchange_with(state, {{http_response(200, "application/json", answer_body(essay_answer()))}});
}
BENCHMARK(BM_ExchangeWithLocalServer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamedExchangeWithLocalServer(benchmark::State& state) { exchange_with(state, streamed_essay()); }
BENCHMARK(BM_StreamedExchangeWithLocalServer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
