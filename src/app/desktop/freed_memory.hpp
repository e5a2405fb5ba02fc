#pragma once

namespace penwright {

// Hands memory the program freed back to the system.
void return_freed_memory();

}  // namespace penwright
