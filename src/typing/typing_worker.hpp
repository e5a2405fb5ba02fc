#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "typing/channel.hpp"

namespace penwright {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The body of a typing worker thread: sends the whole text on `text_tx`, then
// types it character by character into the focused window at `typing_speed_wpm`,
// reporting progress and obeying `stop_flag` before every character.
void simulate_typing(std::string text, Sender<float> progress_tx, StopFlag stop_flag,
                     Sender<std::string> text_tx, std::uint32_t typing_speed_wpm);

}  // namespace penwright
