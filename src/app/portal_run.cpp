/*
 * Builds the set of functions a run uses to type through the desktop's portal, and words the
 * messages for a refused or incomplete run. The functions share no state but the token file:
 * asking reads and renews it, forgetting removes the permission kept there. The session and the
 * characters to leave out come back in as arguments when the typing environment is made. On
 * Windows only the two message functions are compiled.
 */
#include "app/portal_run.hpp"

#include <utility>

#include "common/log.hpp"
#include "common/utf8.hpp"
#ifndef _WIN32
#include "typing/portal_keyboard.hpp"
#include "typing/portal_layout.hpp"
#include "typing/portal_token.hpp"
#endif

namespace penwright {

#ifndef _WIN32
namespace {

// What every Latin layout types, assumed when the desktop's layout cannot be read.
KeysymSet printable_ascii() {
    KeysymSet set;
    // For printable ASCII a keysym equals the character code, so 'A' goes in as 0x41; the range
    // holds 95 codes, from space to tilde.
    for (std::uint32_t c = 0x20; c <= 0x7e; ++c) set.insert(c);
    return set;
}

}  // namespace

PortalWay system_portal_way(std::shared_ptr<const std::atomic<bool>> own_focused) {
    PortalWay way;
    way.ask = [](const std::function<bool()>& stopped) -> std::expected<PortalGrant, PortalFailure> {
        const auto token_path = portal_token_path();
        const std::string token = token_path ? read_portal_token(*token_path) : std::string{};
        auto grant = open_portal_session(token, stopped);
        // Written only when the portal hands back a new, non-empty token, so an empty one never
        // overwrites what is kept. A failed write is only logged: the grant still holds for this
        // run.
        if (grant && token_path && !grant->restore_token.empty() && grant->restore_token != token) {
            if (auto kept = write_portal_token(*token_path, grant->restore_token); !kept)
                log().warn("Cannot keep the desktop's permission: {}", kept.error().text());
        }
        return grant;
    };
    way.untypeable = [](std::string_view text) {
        auto layout = read_desktop_keysyms();
        if (!layout) {
            log().warn("Cannot read the desktop's keyboard layout ({}); taking it for plain ASCII", layout.error());
            layout = printable_ascii();
        }
        return untypeable_characters(text, *layout);
    };
    way.typing_environment = [own_focused = std::move(own_focused)](std::shared_ptr<PortalSession> session,
                                                                    std::u32string skipped) {
        TypingEnvironment env = system_typing_environment();
        // Captured by copy, so the session stays alive as long as this function does, whatever the
        // caller lets go of.
        env.open_keyboard = [session, skipped]() -> std::expected<std::unique_ptr<Keyboard>, std::string> {
            return make_portal_keyboard(session, skipped);
        };
        env.open_focus_probe = [own_focused]() -> std::expected<std::unique_ptr<FocusProbe>, std::string> {
            return make_portal_focus_probe(own_focused);
        };
        return env;
    };
    way.forget_permission = []() -> IoResult {
        const auto path = portal_token_path();
        return path ? forget_portal_token(*path) : IoResult{};
    };
    return way;
}
#endif

std::string portal_failure_message(const PortalFailure& failure) {
    using Kind = PortalFailure::Kind;
    switch (failure.kind) {
        case Kind::Refused: return "The desktop did not allow Penwright to type, so nothing was typed.";
        case Kind::Unavailable:
            return "This desktop lets no program type into its windows (" + failure.message +
                   "), so nothing was typed.";
        // Both leave the switch for the general sentence below, which also gives every path a
        // return value.
        case Kind::Stopped: break;
        case Kind::Failed: break;
    }
    return "The desktop could not give Penwright a keyboard (" + failure.message + "), so nothing was typed.";
}

std::string untypeable_message(const std::u32string& missing) {
    std::string shown;
    for (const char32_t c : missing) {
        // The space goes before each character but the first: U"äö" becomes "ä ö".
        if (!shown.empty()) shown += ' ';
        shown += encode_utf8(c);
    }
    return "This desktop cannot type these characters with its keyboard layout: " + shown +
           ". The whole text is on the clipboard. Type the rest, leaving them out, or cancel?";
}

}  // namespace penwright
