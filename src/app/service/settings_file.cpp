#include "app/service/settings_file.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

namespace penwright {

namespace {

// Members keep the order the file gave them, so a person reading it finds it as left.
using Json = nlohmann::ordered_json;

template <typename Choice, std::size_t N = 2>
using Words = std::array<std::pair<Choice, std::string_view>, N>;

constexpr Words<TextFormat> TEXT_FORMAT_WORDS{{{TextFormat::Plain, "plain"}, {TextFormat::AsWritten, "as_written"}}};
constexpr Words<LineBreaks> LINE_BREAK_WORDS{{{LineBreaks::Enter, "enter"}, {LineBreaks::ShiftEnter, "shift_enter"}}};
constexpr Words<TypingMethodChoice, 3> TYPING_METHOD_WORDS{{{TypingMethodChoice::Automatic, "automatic"},
                                                            {TypingMethodChoice::Characters, "characters"},
                                                            {TypingMethodChoice::Keys, "keys"}}};

constexpr const char* TEXT_FORMAT_KEY = "text_format";
constexpr const char* LINE_BREAKS_KEY = "line_breaks";
constexpr const char* REVIEW_FIRST_KEY = "review_first";
constexpr const char* TYPING_METHOD_KEY = "typing_method";
constexpr const char* SERVICE_KEY = "service";
constexpr const char* BASE_URL_KEY = "base_url";
constexpr const char* MODEL_KEY = "model";
constexpr const char* SERVICE_CHOICES_KEY = "service_choices";
constexpr const char* KEEP_HISTORY_KEY = "keep_history";
constexpr const char* KEEP_DAYS_KEY = "keep_history_days";

// False when the member is there but not a string; an unknown word leaves `choice` as it is.
template <typename Choice, std::size_t N>
bool read_word(const Json& file, const char* key, const Words<Choice, N>& words, Choice& choice) {
    const auto member = file.find(key);
    if (member == file.end()) return true;
    if (!member->is_string()) return false;
    const std::string& word = member->template get_ref<const std::string&>();
    for (const auto& [value, name] : words) {
        if (name == word) choice = value;
    }
    return true;
}

// False when the member is there but not a string.
bool read_text(const Json& file, const char* key, std::string& text) {
    const auto member = file.find(key);
    if (member == file.end()) return true;
    if (!member->is_string()) return false;
    text = member->get<std::string>();
    return true;
}

template <typename Choice, std::size_t N>
std::string_view word_for(const Words<Choice, N>& words, Choice choice) {
    for (const auto& [value, name] : words) {
        if (value == choice) return name;
    }
    return words.front().second;
}

std::optional<Json> parse_object(std::string_view text) {
    Json file = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (file.is_discarded() || !file.is_object()) return std::nullopt;
    return file;
}

// False when the member is there but not an object of objects with text members.
bool read_remembered(const Json& file, std::map<ServiceKind, ServiceChoice>& remembered) {
    const auto member = file.find(SERVICE_CHOICES_KEY);
    if (member == file.end()) return true;
    if (!member->is_object()) return false;
    for (const auto& [id, value] : member->items()) {
        if (!value.is_object()) return false;
        ServiceChoice choice;
        if (!read_text(value, BASE_URL_KEY, choice.base_url) || !read_text(value, MODEL_KEY, choice.model))
            return false;
        if (const std::optional<ServiceKind> kind = service_from_id(id)) remembered[*kind] = std::move(choice);
    }
    return true;
}

// The offered span that keeps at least `days` days: 0 (for ever) for 0 and for more
// than the longest.
int nearest_keep_days(std::uint64_t days) {
    if (days == 0) return 0;
    for (const int offered : {7, 30, 90}) {
        if (days <= static_cast<std::uint64_t>(offered)) return offered;
    }
    return 0;
}

std::optional<Settings> read_settings(const Json& file) {
    Settings settings;
    if (!read_word(file, TEXT_FORMAT_KEY, TEXT_FORMAT_WORDS, settings.text_format)) return std::nullopt;
    if (!read_word(file, LINE_BREAKS_KEY, LINE_BREAK_WORDS, settings.line_breaks)) return std::nullopt;
    if (!read_word(file, TYPING_METHOD_KEY, TYPING_METHOD_WORDS, settings.typing_method)) return std::nullopt;
    if (const auto member = file.find(REVIEW_FIRST_KEY); member != file.end()) {
        if (!member->is_boolean()) return std::nullopt;
        settings.review_first = member->get<bool>();
    }
    std::string service;
    if (!read_text(file, SERVICE_KEY, service)) return std::nullopt;
    if (const std::optional<ServiceKind> kind = service_from_id(service)) settings.service = *kind;
    if (!read_text(file, BASE_URL_KEY, settings.base_url) || !read_text(file, MODEL_KEY, settings.model)) {
        return std::nullopt;
    }
    if (!read_remembered(file, settings.remembered)) return std::nullopt;
    if (const auto member = file.find(KEEP_HISTORY_KEY); member != file.end()) {
        if (!member->is_boolean()) return std::nullopt;
        settings.keep_history = member->get<bool>();
    }
    if (const auto member = file.find(KEEP_DAYS_KEY); member != file.end()) {
        if (!member->is_number_unsigned()) return std::nullopt;
        // A span this version does not offer is kept to the nearest one that keeps more.
        settings.keep_days = nearest_keep_days(member->get<std::uint64_t>());
    }
    return settings;
}

// The other services' choices, by service; a service a later version added is
// passed over here and kept in the file.
Json remembered_choices(const Json& file, const std::map<ServiceKind, ServiceChoice>& remembered) {
    const auto member = file.find(SERVICE_CHOICES_KEY);
    Json choices = member != file.end() && member->is_object() ? *member : Json::object();
    for (const ServiceNames& names : SERVICES) {
        const std::string id{names.id};
        if (const auto choice = remembered.find(names.kind); choice != remembered.end()) {
            choices[id] = Json{{BASE_URL_KEY, choice->second.base_url}, {MODEL_KEY, choice->second.model}};
        } else {
            choices.erase(id);
        }
    }
    return choices;
}

}  // namespace

std::optional<Settings> parse_settings(std::string_view text) {
    const std::optional<Json> file = parse_object(text);
    if (!file) return std::nullopt;
    return read_settings(*file);
}

std::string serialize_settings(const Settings& settings, std::string_view previous) {
    Json file = Json::object();
    Settings stored;
    if (std::optional<Json> old = parse_object(previous)) {
        if (const std::optional<Settings> read = read_settings(*old)) {
            file = std::move(*old);
            stored = *read;
        }
    }
    // A word of a later version stays while the choice it stands for is not changed.
    const auto put = [&file](const char* key, bool differs, Json value) {
        if (differs || !file.contains(key)) file[key] = std::move(value);
    };
    put(TEXT_FORMAT_KEY, stored.text_format != settings.text_format, word_for(TEXT_FORMAT_WORDS, settings.text_format));
    put(LINE_BREAKS_KEY, stored.line_breaks != settings.line_breaks, word_for(LINE_BREAK_WORDS, settings.line_breaks));
    put(REVIEW_FIRST_KEY, stored.review_first != settings.review_first, settings.review_first);
    // The service's members appear once a choice leaves its default, so that the
    // file of someone who never changed the service stays as it was.
    const Settings defaults;
    const auto put_chosen = [&file](const char* key, bool differs, bool is_default, Json value) {
        if (differs || (!file.contains(key) && !is_default)) file[key] = std::move(value);
    };
    put_chosen(SERVICE_KEY, stored.service != settings.service, settings.service == defaults.service,
               names_of(settings.service).id);
    put_chosen(BASE_URL_KEY, stored.base_url != settings.base_url, settings.base_url.empty(), settings.base_url);
    put_chosen(MODEL_KEY, stored.model != settings.model, settings.model.empty(), settings.model);
    put_chosen(TYPING_METHOD_KEY, stored.typing_method != settings.typing_method,
               settings.typing_method == defaults.typing_method, word_for(TYPING_METHOD_WORDS, settings.typing_method));
    put_chosen(KEEP_HISTORY_KEY, stored.keep_history != settings.keep_history, settings.keep_history,
               settings.keep_history);
    put_chosen(KEEP_DAYS_KEY, stored.keep_days != settings.keep_days, settings.keep_days == 0, settings.keep_days);
    if (Json choices = remembered_choices(file, settings.remembered); !choices.empty()) {
        file[SERVICE_CHOICES_KEY] = std::move(choices);
    } else {
        file.erase(SERVICE_CHOICES_KEY);
    }
    return file.dump(2) + "\n";
}

}  // namespace penwright
