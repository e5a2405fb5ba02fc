/*
 * Decides before anything is sent whether an address or a header value may be used, and escapes
 * text for a query. endpoint_under and is_loopback_address cut the authority out of an address in
 * the same way and share is_loopback_authority, so both go by one notion of this computer. Nothing
 * here keeps state, and a refused address comes back as a text for the user.
 */
#include "generation/request_checks.hpp"

#include <algorithm>

#include "generation/ascii_case.hpp"

namespace penwright {

namespace {

bool is_digits(std::string_view s) {
    // all_of is true for an empty range, so emptiness is refused separately; that is what turns
    // down "127..0.1" and "localhost:".
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Four plain decimal numbers up to 255 starting with 127. Leading zeros are refused
// because URL parsers read them as octal ("0127" is 87).
bool is_loopback_ipv4(std::string_view host) {
    int parts = 0;
    bool first_is_127 = false;
    while (true) {
        const std::size_t dot = host.find('.');
        const std::string_view part = host.substr(0, dot);
        // These checks must precede std::stoi, which throws on text without digits and on numbers
        // too large for an int.
        if (!is_digits(part) || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
        if (std::stoi(std::string{part}) > 255) return false;
        if (parts == 0) first_is_127 = part == "127";
        ++parts;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    // Short forms are refused: "127.1" has only two parts.
    return parts == 4 && first_is_127;
}

// `authority` is host[:port] of an http:// address.
bool is_loopback_authority(std::string_view authority) {
    std::string_view host = authority;
    std::string_view port;
    // Colons inside brackets belong to the address, so a port is looked for only behind the "]":
    // "[::1]:8080" splits into "[::1]" and "8080". The host must be spelled exactly "[::1]"; a
    // longer spelling of the same address is refused.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':')) return false;
            port = rest.substr(1);
            if (!is_digits(port)) return false;
        }
        return host == "[::1]";
    }
    // The split is at the first colon, and whatever follows must be digits. In "localhost:80@host"
    // the port would be "80@host", so a loopback name placed before the real host does not pass.
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (!is_digits(port)) return false;
    }
    return equals_ignoring_case(host, "localhost") || is_loopback_ipv4(host);
}

std::string refusal(std::string_view setting, std::string_view reason) {
    return std::string{setting}.append(" cannot be used: ").append(reason).append("; no request was sent");
}

}  // namespace

std::expected<std::string, std::string> endpoint_under(std::string_view base_url, std::string_view path,
                                                       std::string_view setting) {
    if (std::any_of(base_url.begin(), base_url.end(), [](char c) {
            // Where char is signed, bytes from 0x80 up are negative and would count as control
            // characters without this cast.
            const auto u = static_cast<unsigned char>(c);
            return u <= 0x20 || u == 0x7F;
        })) {
        return std::unexpected(refusal(setting, "it holds blanks or control characters"));
    }
    const std::size_t scheme_end = base_url.find("://");
    const std::string_view scheme = base_url.substr(0, scheme_end);
    // Without "://" the scheme is the whole text, so a bare "https" would match if scheme_end were
    // not checked too. The check also keeps scheme_end + 3 below within the text.
    const bool https = scheme_end != std::string_view::npos && equals_ignoring_case(scheme, "https");
    const bool http = scheme_end != std::string_view::npos && equals_ignoring_case(scheme, "http");
    if (!https && !http) {
        return std::unexpected(refusal(setting, "it must begin with https:// (or http:// for this computer)"));
    }
    const std::string_view rest = base_url.substr(scheme_end + 3);
    const std::size_t authority_end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authority_end);
    std::string_view base_path =
        authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    if (authority.empty()) return std::unexpected(refusal(setting, "it names no host"));
    if (base_path.find_first_of("?#") != std::string_view::npos) {
        return std::unexpected(refusal(setting, "it must not hold a query or a fragment"));
    }
    if (http && !is_loopback_authority(authority)) {
        return std::unexpected(
            refusal(setting, "it must use https:// (plain http:// only to localhost, 127.0.0.0/8 or [::1])"));
    }
    while (base_path.ends_with('/')) base_path.remove_suffix(1);
    std::string endpoint{base_url.substr(0, scheme_end + 3)};
    endpoint.append(authority).append(base_path).append(path);
    return endpoint;
}

bool is_loopback_address(std::string_view base_url) {
    const std::size_t scheme_end = base_url.find("://");
    if (scheme_end == std::string_view::npos) return false;
    const std::string_view rest = base_url.substr(scheme_end + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // A user name before the host says nothing about where the request goes.
    if (authority.find('@') != std::string_view::npos) return false;
    return is_loopback_authority(authority);
}

std::string escaped_for_query(std::string_view text) {
    constexpr std::string_view HEX = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(c);
        } else {
            // Escaping goes byte by byte, high half first: a blank (0x20) becomes "%20", and "é",
            // two bytes in UTF-8, becomes "%C3%A9".
            out.push_back('%');
            out.push_back(HEX[u >> 4]);
            out.push_back(HEX[u & 0xF]);
        }
    }
    return out;
}

bool fits_in_header(std::string_view value) {
    // A line break would end the header early and let the rest of the value pass for further
    // headers. An empty value fits, as none_of is true for an empty range, so a service used
    // without a key is not refused here.
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7F;
    });
}

}  // namespace penwright
