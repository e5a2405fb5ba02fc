/*
 * Formats a duration by its remainder modulo 1000, so zero reads "0 s".
 */
#include "common/format_duration.hpp"

namespace penwright {

std::string format_duration(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

}  // namespace penwright
