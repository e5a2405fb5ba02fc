// API keys in the Windows Credential Manager: generic credentials named
// Penwright/<service>, kept on this computer for this user, read back with the
// system's own calls.

#include <windows.h>

#include <wincred.h>

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "profile/api_key_store.hpp"

namespace penwright {
namespace {

constexpr const char* KEY_A = "sk-ant-api03-first-key-f3Qa";
constexpr const char* KEY_B = "sk-ant-api03-second-key-9XyZ";
constexpr const char* OTHER_KEY = "local-server-key-0000";

struct CredentialFree {
    void operator()(CREDENTIALW* c) const { ::CredFree(c); }
};

// The credential as another program finds it: nothing when there is none.
std::unique_ptr<CREDENTIALW, CredentialFree> credential(const wchar_t* target) {
    CREDENTIALW* raw = nullptr;
    if (!::CredReadW(target, CRED_TYPE_GENERIC, 0, &raw)) return nullptr;
    return std::unique_ptr<CREDENTIALW, CredentialFree>{raw};
}

std::optional<std::string> stored(std::string_view service) {
    auto key = read_keyring_key(service);
    EXPECT_TRUE(key.has_value()) << key.error().message;
    return key.value_or(std::nullopt);
}

class CredentialStore : public ::testing::Test {
protected:
    void SetUp() override { TearDown(); }
    void TearDown() override {
        for (const char* service : {"anthropic", "openai_compatible"}) {
            EXPECT_TRUE(remove_keyring_key(service).has_value());
        }
    }
};

TEST_F(CredentialStore, StoresReplacesAndRemovesTheKeyOfAService) {
    EXPECT_EQ(stored("anthropic"), std::nullopt);

    ASSERT_TRUE(save_keyring_key("anthropic", KEY_A).has_value());
    EXPECT_EQ(stored("anthropic"), std::optional<std::string>{KEY_A});
    ASSERT_TRUE(save_keyring_key("anthropic", KEY_B).has_value());
    EXPECT_EQ(stored("anthropic"), std::optional<std::string>{KEY_B});

    ASSERT_TRUE(remove_keyring_key("anthropic").has_value());
    EXPECT_EQ(stored("anthropic"), std::nullopt);
    EXPECT_EQ(credential(L"Penwright/anthropic"), nullptr);
    EXPECT_TRUE(remove_keyring_key("anthropic").has_value()) << "removing what is not there is no error";
}

TEST_F(CredentialStore, KeyIsAGenericCredentialOfThisComputerNamedAfterTheService) {
    ASSERT_TRUE(save_keyring_key("anthropic", KEY_A).has_value());
    const auto c = credential(L"Penwright/anthropic");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(c->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->CredentialBlob), c->CredentialBlobSize), KEY_A);
}

TEST_F(CredentialStore, TwoServicesKeepTheirOwnKeys) {
    ASSERT_TRUE(save_keyring_key("anthropic", KEY_A).has_value());
    ASSERT_TRUE(save_keyring_key("openai_compatible", OTHER_KEY).has_value());
    EXPECT_NE(credential(L"Penwright/openai_compatible"), nullptr);
    EXPECT_EQ(stored("anthropic"), std::optional<std::string>{KEY_A});
    EXPECT_EQ(stored("openai_compatible"), std::optional<std::string>{OTHER_KEY});

    ASSERT_TRUE(remove_keyring_key("openai_compatible").has_value());
    EXPECT_EQ(stored("anthropic"), std::optional<std::string>{KEY_A});
    EXPECT_EQ(stored("openai_compatible"), std::nullopt);
}

}  // namespace
}  // namespace penwright
