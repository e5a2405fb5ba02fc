#pragma once

namespace penwright {

// The key a line feed of the text is typed with. Chat boxes send the message on
// Enter and start a new line on Shift+Enter; so do documents that number a list by
// themselves, where Enter would start the next item.
enum class LineBreaks {
    Enter,
    ShiftEnter,
};

}  // namespace penwright
