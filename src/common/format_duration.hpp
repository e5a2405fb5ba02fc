#pragma once

#include <chrono>
#include <string>

namespace penwright {

// "30 s" for whole seconds, else "1500 ms": how time limits read in messages.
std::string format_duration(std::chrono::milliseconds d);

}  // namespace penwright
