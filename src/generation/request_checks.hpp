#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace penwright {

// The address of a service's `path` under `base_url` ("/v1/messages" appended to
// "https://api.anthropic.com/"), or the message saying why nothing may be sent
// there, which names `setting`, where the user gave the address. Only https:// is
// accepted, and plain http:// to this computer (localhost, 127.0.0.0/8, [::1]) so
// that a mistyped setting never sends the key in clear text over a network.
std::expected<std::string, std::string> endpoint_under(std::string_view base_url, std::string_view path,
                                                       std::string_view setting);

// True when `base_url` names this computer (localhost, 127.0.0.0/8, [::1]), so that
// what is sent there never leaves it.
bool is_loopback_address(std::string_view base_url);

// `text` with every byte but letters, digits and "-._~" as %XX, for a query value.
std::string escaped_for_query(std::string_view text);

// True when `value` can travel in a header: no control character but tab, no DEL.
bool fits_in_header(std::string_view value);

}  // namespace penwright
