// UTF-8 to UTF-16 and back, as the Windows API calls receive and return text.
#include "common/utf16.hpp"

#include <gtest/gtest.h>

namespace penwright {
namespace {

// Both directions are checked per row, so the two spellings must describe the same text; the last
// row's explicit lengths keep its NUL from ending the strings early.
TEST(Utf16, RoundTripsEveryPlane) {
    const struct {
        const char* name;
        std::string utf8;
        std::wstring utf16;
    } cases[] = {
        {"empty", "", L""},
        {"ASCII", "Penwright", L"Penwright"},
        {"Latin-1 and Cyrillic", "Zo\xc3\xab \xd0\x96", L"Zo\u00eb \u0416"},
        {"euro sign", "\xe2\x82\xac", L"\u20ac"},
        {"emoji as a surrogate pair", "\xf0\x9f\x98\x80", std::wstring{L'\xd83d', L'\xde00'}},
        {"embedded NUL", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.name;
        EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8) << c.name;
    }
}

TEST(Utf16, MalformedInputIsRefusedOrReplaced) {
    // The bad bytes would not print readably, so a failure shows just their length. The result
    // must be nullopt, since an empty string is a valid conversion.
    for (const std::string bad : {"\xff", "a\xc3", "\xed\xa0\x80" /* surrogate */, "\xc0\xaf" /* overlong */}) {
        EXPECT_EQ(utf8_to_utf16(bad), std::nullopt) << bad.size();
    }
    // The lone surrogate turns into U+FFFD, three bytes in UTF-8, and its neighbours stay. The
    // expected literal is split because "b" would otherwise be read as another hex digit of \xbd.
    EXPECT_EQ(utf16_to_utf8(std::wstring{L'a', L'\xd800', L'b'}),
              "a\xef\xbf\xbd"
              "b");
}

}  // namespace
}  // namespace penwright
