#pragma once

namespace penwright {

// The program's one window: its title while no run is going on, and its size
// at start, which is also its smallest, in points (the display's scale turns
// them into pixels). The headless tests draw at the same size.
inline constexpr char WINDOW_TITLE[] = "Penwright";
inline constexpr float WINDOW_SIZE = 480.0f;

}  // namespace penwright
