#pragma once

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

}  // namespace penwright
