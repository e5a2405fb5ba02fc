/*
 * Compacts the process's default heap; other heaps are left alone.
 */
#include "app/desktop/freed_memory.hpp"

#include <windows.h>

namespace penwright {

void return_freed_memory() { HeapCompact(GetProcessHeap(), 0); }

}  // namespace penwright
