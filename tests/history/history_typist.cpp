// Keeps runs as the app does while it types, for the crash test to kill: adds
// the earlier runs, then one run under way whose text grows a character at a
// time, one update each. After every committed change it writes a line to
// standard output ("kept <id>", "typed <characters>"), so the test knows what
// was committed before its kill.
//   history_typist <history file> <earlier runs>

#include <unistd.h>

#include <cstdint>
#include <string>

#include "history/run_history.hpp"
#include "typist_runs.hpp"

namespace {

void say(const std::string& line) {
    const std::string whole = line + "\n";
    if (::write(STDOUT_FILENO, whole.data(), whole.size()) != static_cast<ssize_t>(whole.size())) _exit(4);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace penwright;
    if (argc != 3) return 2;
    auto history = RunHistory::open(argv[1]);
    if (!history) {
        say("error " + history.error().message);
        return 1;
    }
    const int earlier = std::stoi(argv[2]);
    for (int n = 0; n < earlier; ++n) {
        const auto id = history->add(testing::earlier_run(n));
        if (!id) return 1;
        say("kept " + std::to_string(*id));
    }
    KeptRun typing = testing::typing_run(0);
    const auto id = history->add(typing);
    if (!id) return 1;
    typing.id = *id;
    say("kept " + std::to_string(typing.id));
    for (std::int64_t characters = 1; characters < 10'000'000; ++characters) {
        typing = testing::typing_run(characters);
        typing.id = *id;
        if (!history->update(typing)) return 1;
        say("typed " + std::to_string(characters));
    }
    return 3;
}
