#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace penwright {

// What a service's error asks the user to look at. Where that is (an environment
// variable, or Settings) is for the program to say, which knows where the key and
// the model came from.
enum class ServiceHint {
    Nothing,
    Key,      // the API key was refused or cannot be sent
    Model,    // the model is not known to the service
    Address,  // the service's address cannot be used
};

// The tokens of one answer as the service itself counted them: those it read (the
// instructions and the system text) and those it wrote. A count the service did
// not give stays empty.
struct TokenUsage {
    std::optional<std::int64_t> input;
    std::optional<std::int64_t> output;

    bool operator==(const TokenUsage&) const = default;
};

// An error of a service or of a request to it, in words for the user, with what
// it asks the user to look at.
struct ServiceError {
    std::string message;
    ServiceHint hint = ServiceHint::Nothing;

    ServiceError() = default;
    // Most errors point at nothing in particular.
    ServiceError(std::string m, ServiceHint h = ServiceHint::Nothing) : message(std::move(m)), hint(h) {}  // NOLINT
    bool operator==(const ServiceError&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const ServiceError& e) {
        return out << e.message
                   << (e.hint == ServiceHint::Key     ? " [key]"
                       : e.hint == ServiceHint::Model ? " [model]"
                                                      : "");
    }
};

// What a service's response body holds: the model's text as the service gave it,
// before any clean-up (possibly empty), or an error message for the user with
// its hint.
struct GenerationOutcome {
    enum class Kind { Text, Error };
    Kind kind = Kind::Text;
    std::string value;
    ServiceHint hint = ServiceHint::Nothing;

    static GenerationOutcome text(std::string t) { return {Kind::Text, std::move(t)}; }
    static GenerationOutcome error(std::string m, ServiceHint h = ServiceHint::Nothing) {
        return {Kind::Error, std::move(m), h};
    }
    bool is_text() const { return kind == Kind::Text; }
    bool is_error() const { return kind == Kind::Error; }

    bool operator==(const GenerationOutcome&) const = default;
};

}  // namespace penwright
