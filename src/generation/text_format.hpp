#pragma once

namespace penwright {

// What becomes of the Markdown in an answer.
enum class TextFormat {
    AsWritten,  // typed exactly as the model wrote it, for windows that render Markdown
    Plain,      // the model is asked for plain text, and any Markdown left is turned into it
};

}  // namespace penwright
