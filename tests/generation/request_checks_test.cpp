#include "generation/request_checks.hpp"

#include <gtest/gtest.h>

namespace penwright {
namespace {

struct EndpointCase {
    const char* name;
    std::string base_url;
    std::string endpoint;  // empty: refused
    // Names the case in test listings.
    friend void PrintTo(const EndpointCase& c, std::ostream* os) { *os << c.name; }
};

class EndpointUnder : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(EndpointUnder, AppendsThePathOrRefuses) {
    const EndpointCase& c = GetParam();
    const auto result = endpoint_under(c.base_url, "/v1/messages", "ANTHROPIC_BASE_URL");
    if (c.endpoint.empty()) {
        ASSERT_FALSE(result.has_value()) << *result;
        EXPECT_TRUE(result.error().starts_with("ANTHROPIC_BASE_URL cannot be used: ")) << result.error();
        EXPECT_TRUE(result.error().ends_with("no request was sent")) << result.error();
    } else {
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, c.endpoint);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, EndpointUnder,
    ::testing::Values(
        EndpointCase{"OfficialDefault", "https://api.anthropic.com", "https://api.anthropic.com/v1/messages"},
        EndpointCase{"TrailingSlashes", "https://gateway.example//", "https://gateway.example/v1/messages"},
        EndpointCase{"PathPrefixAndPort", "https://gateway.example:8443/proxy/",
                     "https://gateway.example:8443/proxy/v1/messages"},
        EndpointCase{"SchemeInCapitals", "HTTPS://api.example", "HTTPS://api.example/v1/messages"},
        EndpointCase{"Localhost", "http://localhost:8080", "http://localhost:8080/v1/messages"},
        EndpointCase{"LocalhostCapitals", "http://LocalHost", "http://LocalHost/v1/messages"},
        EndpointCase{"LoopbackV4", "http://127.0.0.1:5/", "http://127.0.0.1:5/v1/messages"},
        EndpointCase{"WholeLoopbackBlock", "http://127.255.10.200", "http://127.255.10.200/v1/messages"},
        EndpointCase{"LoopbackV6", "http://[::1]:9000/api", "http://[::1]:9000/api/v1/messages"}));

INSTANTIATE_TEST_SUITE_P(
    Refused, EndpointUnder,
    ::testing::Values(
        EndpointCase{"PlainHttpToTheNetwork", "http://api.anthropic.com", ""},
        EndpointCase{"PlainHttpToPrivateAddress", "http://10.0.0.1:8080", ""},
        EndpointCase{"LocalhostAsSubdomain", "http://localhost.evil.example", ""},
        EndpointCase{"LoopbackLookalikeHost", "http://127.0.0.1.evil.example", ""},
        EndpointCase{"UserInfoHidingTheHost", "http://127.0.0.1@evil.example/", ""},
        EndpointCase{"OctalLookingOctet", "http://0127.0.0.1", ""}, EndpointCase{"ShortFormV4", "http://127.1", ""},
        EndpointCase{"OctetOutOfRange", "http://127.0.0.256", ""}, EndpointCase{"OtherV6", "http://[::2]", ""},
        EndpointCase{"NonNumericPort", "http://localhost:http", ""}, EndpointCase{"NoScheme", "api.anthropic.com", ""},
        EndpointCase{"OtherScheme", "ftp://127.0.0.1", ""}, EndpointCase{"NoHost", "https:///v1", ""},
        EndpointCase{"Query", "https://api.example/?x=1", ""}, EndpointCase{"Blank", "https://api.example/a b", ""},
        EndpointCase{"LineBreak", "https://api.example\r\nX-Evil: 1", ""}, EndpointCase{"Empty", "", ""}));

TEST(EndpointUnderOtherSettings, AppendsTheGivenPathAndNamesTheGivenSetting) {
    EXPECT_EQ(endpoint_under("https://llm.example/v1/", "/chat/completions", "The address"),
              "https://llm.example/v1/chat/completions");
    const auto refused = endpoint_under("http://llm.example", "/chat/completions", "The address");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("The address cannot be used: ")) << refused.error();
}

// "Nothing leaves this machine" is said only where that is so.
TEST(IsLoopbackAddress, OnlyThisComputer) {
    for (const char* here : {"http://127.0.0.1:8080/v1", "http://localhost:11434/v1", "https://LOCALHOST/v1",
                             "http://[::1]:1234/v1", "http://127.255.0.9", "http://localhost"}) {
        EXPECT_TRUE(is_loopback_address(here)) << here;
    }
    for (const char* elsewhere :
         {"https://api.anthropic.com", "http://192.168.1.20:11434/v1", "http://localhost.example.com/v1",
          "http://127.0.0.1.nip.io/v1", "http://user@127.0.0.1/v1", "http://0127.0.0.1", "http://[::2]", "localhost",
          "", "http://", "http://128.0.0.1", "http://localhost:port/v1"}) {
        EXPECT_FALSE(is_loopback_address(elsewhere)) << elsewhere;
    }
}

TEST(EscapedForQuery, KeepsPlainIdsAndEscapesTheRest) {
    EXPECT_EQ(escaped_for_query("claude-haiku-4-5_v1.0~x"), "claude-haiku-4-5_v1.0~x");
    EXPECT_EQ(escaped_for_query("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
}

TEST(FitsInHeader, RefusesControlCharactersButTabAndDel) {
    EXPECT_TRUE(fits_in_header(""));
    EXPECT_TRUE(fits_in_header("sk-ant-api03-abc_DEF-123"));
    EXPECT_TRUE(fits_in_header("key\twith tab and blank"));
    EXPECT_TRUE(fits_in_header("caf\xC3\xA9"));
    for (int c = 0; c < 0x20; ++c) {
        if (c == '\t') continue;
        EXPECT_FALSE(fits_in_header(std::string{"key"} + static_cast<char>(c))) << "control character " << c;
    }
    EXPECT_FALSE(fits_in_header("key\x7F"));
}

}  // namespace
}  // namespace penwright
