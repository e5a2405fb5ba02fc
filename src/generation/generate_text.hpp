#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "generation/api_config.hpp"
#include "generation/text_format.hpp"
#include "profile/user_profile.hpp"

#include "generation/generation_outcome.hpp"

namespace penwright {

// What one run asks the model, as copies owned by the generating thread.
struct GenerationRequest {
    std::string api_key;
    std::string instructions;
    std::string system_prompt;
    UserProfile profile;
    TextFormat text_format = TextFormat::AsWritten;
};

// How a streamed generation ended.
struct GenerationEnd {
    enum class How {
        Complete,     // the answer is whole
        LengthLimit,  // whole, but cut off at the token limit
        Broken,       // failed; `error` says why. Text passed on before stays valid.
        Stopped,      // the caller asked to stop
    };
    How how = How::Complete;
    std::string error;
    // What a Broken end asks the user to look at (the key, the model), if anything.
    ServiceHint hint = ServiceHint::Nothing;
    // The service's counts for the answer, as far as they came before the end; the
    // whole ones once it is Complete or at its LengthLimit.
    TokenUsage usage = {};

    static GenerationEnd broken(std::string message, ServiceHint hint = ServiceHint::Nothing) {
        return {How::Broken, std::move(message), hint};
    }
    static GenerationEnd broken(ServiceError error) { return broken(std::move(error.message), error.hint); }
    bool operator==(const GenerationEnd&) const = default;
};

// Receives the cleaned answer piece by piece, on the generating thread, as it
// arrives. Once the answer is whole, the pieces joined are clean_response of it
// without its leading think block (drop_leading_thinking), and for plain text
// markdown_to_plain of that. No byte of the think block is ever passed on.
using TextSink = std::function<void(std::string_view piece)>;
// Asked several times a second; true ends the generation at once.
using StopCheck = std::function<bool()>;
// Told, on the generating thread, true when the answer opens with a think block
// and false once that block has closed (or the request ended inside it), so that
// the caller can show that the model is thinking. Every true is followed by one
// false; a request tried again may think again.
using ThinkingNote = std::function<void(bool thinking)>;

// Asks the service of `config` for a streamed answer and hands its cleaned text to
// `on_text` as it comes. Retries, within the run, what the service asks to have
// retried (for the Messages API: 429, 500, 529, an "overloaded" event) as long as
// no text was passed on, and asks again at once, in a form without its extras, what
// a stricter server refuses (LanguageService::fallback_request). Blocks for the
// whole exchange; never throws.
GenerationEnd stream_text(const GenerationRequest& request, const ApiConfig& config, const TextSink& on_text,
                          const StopCheck& stop_requested = {}, const ThinkingNote& on_thinking = {});

}  // namespace penwright
