#pragma once

#include <optional>
#include <string_view>

namespace penwright {

// `penwright --export-history FILE`: writes every kept run to FILE as JSON lines,
// readable only by the user, and says how many on the standard output. The exit
// status, or nothing when the arguments are no such command.
std::optional<int> answer_export_command(int argc, const char* const* argv);

}  // namespace penwright
