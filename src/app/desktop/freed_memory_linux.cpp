/*
 * Asks glibc to release free heap memory, keeping no padding on top.
 */
#include "app/desktop/freed_memory.hpp"

#include <malloc.h>

namespace penwright {

void return_freed_memory() { malloc_trim(0); }

}  // namespace penwright
