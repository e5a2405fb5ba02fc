#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What the History list shows of a run's texts, worked out when the run is kept.
namespace penwright {

inline constexpr std::size_t FIRST_LINE_BYTES = 200;

// The first line of the instructions that holds more than spaces and tabs,
// without the spaces around it, cut to at most FIRST_LINE_BYTES bytes at a
// character boundary; empty when there is none.
std::string first_line_of(std::string_view instructions);

// The code points of a UTF-8 text; a byte that starts no well-formed sequence
// counts as one.
std::int64_t code_points_in(std::string_view text);

}  // namespace penwright
