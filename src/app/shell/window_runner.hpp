#pragma once

namespace penwright {

// Opens the main window and runs the event loop until it is closed. Returns the
// process exit status: 0 after a normal close, 1 (with "Error: ..." on standard
// error) when no window could be made.
int run_app();

}  // namespace penwright
