#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace penwright {

// The member `key` of `value`, or null when `value` is no object or has no such
// member: a service's JSON is read without exceptions, whatever its shape.
inline const nlohmann::json* json_member(const nlohmann::json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

// The member's text, or empty when it is missing or no string.
inline std::string string_member(const nlohmann::json& value, const char* key) {
    const nlohmann::json* m = json_member(value, key);
    return m != nullptr && m->is_string() ? m->get<std::string>() : std::string{};
}

// The member as a count: a whole number, not negative; else nothing.
inline std::optional<std::int64_t> count_member(const nlohmann::json& value, const char* key) {
    const nlohmann::json* m = json_member(value, key);
    if (m == nullptr) return std::nullopt;
    if (m->is_number_unsigned()) {
        const auto n = m->get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (m->is_number_integer() && m->get<std::int64_t>() >= 0) return m->get<std::int64_t>();
    return std::nullopt;
}

}  // namespace penwright
