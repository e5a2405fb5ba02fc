#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "generation/api_config.hpp"
#include "generation/text_format.hpp"
#include "typing/line_breaks.hpp"
#include "typing/typing_method.hpp"

namespace penwright {

// The address and model chosen for one service.
struct ServiceChoice {
    std::string base_url{};
    std::string model{};
    bool operator==(const ServiceChoice&) const = default;
};

// How runs treat their text and which service writes it: the choices remembered in
// the data folder's settings.json, apart from the profile. Never the key.
struct Settings {
    TextFormat text_format = TextFormat::Plain;
    LineBreaks line_breaks = LineBreaks::Enter;
    bool review_first = false;  // show the text before it is typed
    ServiceKind service = ServiceKind::AnthropicMessages;
    std::string base_url{};  // empty: the service's own address (the Messages API's; the other has none)
    std::string model{};     // empty: the service's default model
    // The address and model chosen for the services not in use, which come back
    // when the user goes back to one (settings.json's "service_choices").
    std::map<ServiceKind, ServiceChoice> remembered{};
    bool keep_history = true;  // every run is kept in the history
    int keep_days = 0;         // runs older than this many days are removed; 0: kept for ever
    TypingMethodChoice typing_method = TypingMethodChoice::Automatic;
    bool operator==(const Settings&) const = default;
};

// The settings a file holds, those it lacks at their defaults; nothing when the text
// is not a JSON object or a member of this version holds a value of another kind. A
// word this version does not know (written by a later one) reads as the default.
std::optional<Settings> parse_settings(std::string_view text);

// The file text for `settings`, written over `previous` (the file's text, or empty):
// every member of `previous` stays, unless it is one of the choices and is missing
// or reads as another value than the one in `settings`. The service's members
// (service, base_url, model) are only added once they leave their defaults. A
// `previous` that parse_settings refuses is not used.
std::string serialize_settings(const Settings& settings, std::string_view previous = {});

}  // namespace penwright
