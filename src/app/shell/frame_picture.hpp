#pragma once

#include <vector>

struct ImDrawData;

namespace penwright {

// What the frame on screen draws, so that a new frame can tell whether it would
// look any different: its draw commands, vertices and indices, byte for byte.
class FramePicture {
public:
    // Whether `data` draws anything else than the frame on screen (always true
    // before the first one is shown).
    bool differs(const ImDrawData& data);

    // The frame last passed to differs() is now the one on screen.
    void shown();

private:
    std::vector<unsigned char> on_screen_, latest_;
    bool any_shown_ = false;
};

}  // namespace penwright
