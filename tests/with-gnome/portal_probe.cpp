// Types a text through the remote-desktop portal as a portal run does: asks for
// the session, checks the text against the desktop's layout and says what it
// cannot type before the first key, types the rest, and closes the session.
// Prints the lines a test reads: "way <name>", the way the program would choose
// on this desktop; "missing <UTF-8>" once allowed, then waits for a
// line on stdin before typing, and "typed" once the session is closed; or
// "refused <why>".
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "common/utf8.hpp"
#include "typing/portal/portal_keyboard.hpp"
#include "typing/portal/portal_layout.hpp"
#include "typing/portal/portal_session.hpp"
#include "typing/typing_route.hpp"

int main(int argc, char** argv) {
    using namespace penwright;
    if (argc != 2) {
        std::fputs("usage: portal_probe TEXT\n", stderr);
        return 2;
    }
    const std::string text = argv[1];
    std::printf("way %s\n", way_in_name(find_typing_route({}).way_in));
    std::fflush(stdout);
    auto grant = open_portal_session("", [] { return false; });
    if (!grant) {
        std::printf("refused %s\n", grant.error().message.c_str());
        return 1;
    }
    // A run reads the layout after its countdown and the writing; so does the probe
    // (a headless desktop's seat gains its keyboard only from the session's device).
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto layout = read_desktop_keysyms();
    if (!layout) {
        std::printf("no layout %s\n", layout.error().c_str());
        grant->session->close();
        return 1;
    }
    const std::u32string missing = untypeable_characters(text, *layout);
    std::string shown;
    for (const char32_t c : missing) shown += encode_utf8(c);
    std::printf("missing %s\n", shown.c_str());
    std::fflush(stdout);
    // The test puts its target window in front, then says go.
    char go[16];
    if (std::fgets(go, sizeof(go), stdin) == nullptr) {
        grant->session->close();
        return 1;
    }
    const auto keyboard = make_portal_keyboard(grant->session, missing);
    for (const char32_t c : decode_utf8(text)) {
        if (c == U'\n') {
            keyboard->press_key(Key::Return);
            keyboard->release_key(Key::Return);
        } else {
            keyboard->type_text(encode_utf8(c));
        }
    }
    grant->session->close();
    std::puts("typed");
    return 0;
}
