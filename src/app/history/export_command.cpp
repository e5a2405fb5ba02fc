/*
 * Answers the export command from the program's arguments: it finds the history file, opens it,
 * gathers the runs as text and writes them to the named file. Each step that fails ends in fail,
 * which prints the reason on the standard error and gives exit status 1.
 */
#include "app/history/export_command.hpp"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "history/run_history.hpp"
#include "profile/file_access.hpp"

namespace penwright {

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "penwright: %s\n", message.c_str());
    return 1;
}

}  // namespace

std::optional<int> answer_export_command(int argc, const char* const* argv) {
    // The count is tested first, so argv[1] is read only when it exists. An empty result tells the
    // caller that this was no export.
    if (argc < 2 || std::string_view{argv[1]} != "--export-history") return std::nullopt;
    if (argc != 3 || argv[2][0] == '\0')
        return fail("--export-history needs the file to write, as in: penwright --export-history runs.jsonl");
    const std::filesystem::path target{argv[2]};
    const std::optional<std::filesystem::path> file = history_path();
    if (!file) return fail("The data folder cannot be found, so there is no history to export.");
    auto history = RunHistory::open(*file);
    if (!history) return fail("The history cannot be read: " + history.error().message);
    // Gathered in memory first, so a failed read returns before the target file is touched.
    std::ostringstream lines;
    const auto runs = history->export_json_lines(lines);
    if (!runs) return fail("The history cannot be read: " + runs.error());
    if (const IoResult written = replace_private_file(target, lines.str()); !written)
        return fail("Failed to write " + std::string{argv[2]} + ": " + written.error().text());
    std::printf("Exported %lld runs to %s.\n", static_cast<long long>(*runs), argv[2]);
    return 0;
}

}  // namespace penwright
