#pragma once

#include <string>
#include <utility>

namespace penwright {

// What a service's response body holds: the model's text as the service gave it,
// before any clean-up (possibly empty), or an error message for the user.
struct GenerationOutcome {
    enum class Kind { Text, Error };
    Kind kind = Kind::Text;
    std::string value;

    static GenerationOutcome text(std::string t) { return {Kind::Text, std::move(t)}; }
    static GenerationOutcome error(std::string m) { return {Kind::Error, std::move(m)}; }
    bool is_text() const { return kind == Kind::Text; }
    bool is_error() const { return kind == Kind::Error; }

    bool operator==(const GenerationOutcome&) const = default;
};

}  // namespace penwright
