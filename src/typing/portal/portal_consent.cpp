/*
 * Builds the callbacks with which a run asks the desktop for permission, checks its text, opens
 * its keyboard and forgets the permission. The token file links ask, which reads and renews it,
 * with forget_permission. The text check works from the desktop's keymap and needs no session,
 * while typing_environment takes a granted session and the characters to skip.
 */
#include <utility>

#include "common/log.hpp"
#include "typing/portal/portal_keyboard.hpp"
#include "typing/portal/portal_layout.hpp"
#include "typing/portal/portal_session.hpp"
#include "typing/portal/portal_token.hpp"

namespace penwright {
namespace {

// What every Latin layout types, assumed when the desktop's layout cannot be read.
KeysymSet printable_ascii() {
    KeysymSet set;
    for (std::uint32_t c = 0x20; c <= 0x7e; ++c) set.insert(c);
    return set;
}

}  // namespace

DesktopConsent portal_consent(std::shared_ptr<const std::atomic<bool>> own_focused) {
    DesktopConsent consent;
    consent.ask = [](const std::function<bool()>& stopped) -> std::expected<DesktopGrant, GrantFailure> {
        const auto token_path = portal_token_path();
        const std::string token = token_path ? read_portal_token(*token_path) : std::string{};
        auto grant = open_portal_session(token, stopped);
        // An empty token must not replace a stored one, and an unchanged one needs no write. A
        // failed write is only logged, because the grant already holds for this run.
        if (grant && token_path && !grant->restore_token.empty() && grant->restore_token != token) {
            if (auto kept = write_portal_token(*token_path, grant->restore_token); !kept)
                log().warn("Cannot keep the desktop's permission: {}", kept.error().text());
        }
        return grant;
    };
    consent.untypeable = [](std::string_view text) {
        auto layout = read_desktop_keysyms();
        if (!layout) {
            log().warn("Cannot read the desktop's keyboard layout ({}); taking it for plain ASCII", layout.error());
            // With this fallback é counts as untypeable, even if the real layout has a key for it.
            layout = printable_ascii();
        }
        return untypeable_characters(text, *layout);
    };
    consent.typing_environment = [own_focused = std::move(own_focused)](std::shared_ptr<GrantedSession> session,
                                                                        std::u32string skipped) {
        // The openers capture copies of the shared pointers, so the session lives at least as long
        // as they do.
        return paced_typing_environment({
            .open_keyboard = [session, skipped]() -> std::expected<std::unique_ptr<Keyboard>, std::string> {
                return make_portal_keyboard(session, skipped);
            },
            .open_focus_probe = [own_focused]() -> std::expected<std::unique_ptr<FocusProbe>, std::string> {
                return make_portal_focus_probe(own_focused);
            },
        });
    };
    consent.forget_permission = []() -> IoResult {
        const auto path = portal_token_path();
        return path ? forget_portal_token(*path) : IoResult{};
    };
    consent.focus_note = PORTAL_FOCUS_NOTE;
    consent.permission_note = PORTAL_PERMISSION_NOTE;
    return consent;
}

}  // namespace penwright
