// The API key's places between runs: the Secret Service of a private bus
// (tests/with-keyring runs the Keyring cases against a real gnome-keyring-daemon),
// and the file only the user can read where no keyring answers.

#include "profile/api_key_store.hpp"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_folder.hpp"

namespace penwright {
namespace {

using testing::read_bytes;
using testing::ScopedEnv;

constexpr const char* KEY_A = "sk-ant-api03-first-key-f3Qa";
constexpr const char* KEY_B = "sk-ant-api03-second-key-9XyZ";
constexpr const char* OTHER_KEY = "local-server-key-0000";

// The items an outside program finds in the keyring for a service, as they are
// stored: their label, collection and secret.
struct StoredItem {
    std::string label;
    std::string collection;
    std::string secret;
};

std::vector<StoredItem> items_in_keyring(const char* service) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service));
    g_hash_table_insert(attributes, const_cast<char*>("xdg:schema"), const_cast<char*>("org.penwright.ApiKey"));
    GError* error = nullptr;
    GList* found = secret_service_search_sync(
        nullptr, nullptr, attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &error);
    g_hash_table_unref(attributes);
    EXPECT_EQ(error, nullptr) << error->message;
    std::vector<StoredItem> items;
    for (GList* l = found; l != nullptr; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        StoredItem stored;
        gchar* label = secret_item_get_label(item);
        stored.label = label;
        g_free(label);
        stored.collection = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
        stored.collection.resize(stored.collection.rfind('/'));
        if (SecretValue* value = secret_item_get_secret(item)) {
            stored.secret = secret_value_get_text(value);
            secret_value_unref(value);
        }
        items.push_back(stored);
    }
    g_list_free_full(found, g_object_unref);
    return items;
}

// The collection the "default" alias names: the login keyring of a desktop session.
std::string default_collection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    EXPECT_EQ(error, nullptr);
    if (service == nullptr) return "";
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    g_object_unref(service);
    EXPECT_EQ(error, nullptr);
    if (collection == nullptr) return "";
    std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
    g_object_unref(collection);
    return path;
}

// The service's key as the keyring reads it back; a failure fails the test.
std::optional<std::string> stored(std::string_view service) {
    auto key = read_keyring_key(service);
    EXPECT_TRUE(key.has_value()) << key.error().message;
    return key.value_or(std::nullopt);
}

class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run through tests/with-keyring";
    }
    void TearDown() override {
        for (const char* service : {"anthropic", "openai_compatible"}) {
            auto removed = remove_keyring_key(service);
            EXPECT_TRUE(removed.has_value());
        }
    }
};

TEST_F(Keyring, StoresReplacesAndRemovesTheKeyOfAService) {
    EXPECT_EQ(stored("anthropic"), std::optional<std::string>{});

    ASSERT_TRUE(save_keyring_key("anthropic", KEY_A).has_value());
    EXPECT_EQ(stored("anthropic"), std::optional<std::string>{KEY_A});

    ASSERT_TRUE(save_keyring_key("anthropic", KEY_B).has_value());
    EXPECT_EQ(stored("anthropic"), std::optional<std::string>{KEY_B});
    ASSERT_EQ(items_in_keyring("anthropic").size(), 1u) << "a save replaces the item, it does not add one";

    ASSERT_TRUE(remove_keyring_key("anthropic").has_value());
    EXPECT_EQ(stored("anthropic"), std::optional<std::string>{});
    EXPECT_TRUE(items_in_keyring("anthropic").empty());
    EXPECT_TRUE(remove_keyring_key("anthropic").has_value()) << "removing what is not there is no error";
}

TEST_F(Keyring, ItemIsLabelledAndInTheDefaultCollection) {
    const std::string login = default_collection();
    EXPECT_EQ(login, "/org/freedesktop/secrets/collection/login");

    ASSERT_TRUE(save_keyring_key("openai_compatible", OTHER_KEY).has_value());
    const auto items = items_in_keyring("openai_compatible");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "Penwright API key (openai_compatible)");
    EXPECT_EQ(items[0].collection, login);
    EXPECT_EQ(items[0].secret, OTHER_KEY);
}

TEST_F(Keyring, TwoServicesKeepTheirOwnKeys) {
    ASSERT_TRUE(save_keyring_key("anthropic", KEY_A).has_value());
    ASSERT_TRUE(save_keyring_key("openai_compatible", OTHER_KEY).has_value());
    EXPECT_EQ(stored("anthropic"), std::optional<std::string>{KEY_A});
    EXPECT_EQ(stored("openai_compatible"), std::optional<std::string>{OTHER_KEY});

    ASSERT_TRUE(save_keyring_key("anthropic", KEY_B).has_value());
    ASSERT_TRUE(remove_keyring_key("openai_compatible").has_value());
    EXPECT_EQ(stored("anthropic"), std::optional<std::string>{KEY_B});
    EXPECT_EQ(stored("openai_compatible"), std::optional<std::string>{});
}

// Every keyring call answers "unavailable" and names no key.
void expect_unavailable() {
    const auto read = read_keyring_key("anthropic");
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().unavailable) << read.error().message;
    const auto saved = save_keyring_key("anthropic", KEY_A);
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().unavailable) << saved.error().message;
    EXPECT_EQ(saved.error().message.find(KEY_A), std::string::npos);
    const auto removed = remove_keyring_key("anthropic");
    ASSERT_FALSE(removed.has_value());
    EXPECT_TRUE(removed.error().unavailable) << removed.error().message;
}

// A session bus on which nobody provides the Secret Service (tests/with-keyring --bus-only).
TEST(BusWithoutKeyring, IsTakenForNoKeyring) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run through tests/with-keyring --bus-only";
    expect_unavailable();
}

class NoKeyring : public testing::DataFolderTest {
protected:
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (scratch.path() / "no-bus").string()};

    std::filesystem::path key_file(const char* service) const {
        return data_folder() / ("api-key." + std::string{service} + ".secret");
    }
};

TEST_F(NoKeyring, NoSessionBusIsTakenForNoKeyring) { expect_unavailable(); }

// No bus variable, and no dbus-launch to start a bus with: GIO's spawn error is
// no keyring too, in words of our own.
TEST_F(NoKeyring, NoBusAndNoWayToStartOneIsTakenForNoKeyring) {
    const ScopedEnv no_bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    const ScopedEnv no_runtime_bus{"XDG_RUNTIME_DIR", scratch.path().string()};
    const ScopedEnv no_dbus_launch{"PATH", (scratch.path() / "no-programs").string()};
    expect_unavailable();
    const auto saved = save_keyring_key("anthropic", KEY_A);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message, "No keyring is running in this session.");
    EXPECT_FALSE(saved.error().detail.empty()) << "what the system said goes to the log";
}

mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Restores the process's umask.
struct ScopedUmask {
    explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old); }
    mode_t old;
};

TEST_F(NoKeyring, FileIsReadableByTheUserAloneFromItsCreation) {
    // With no umask to narrow it, only the mode given at creation keeps others out.
    const ScopedUmask open_umask{0};
    EXPECT_EQ(key_file_path("anthropic"), key_file("anthropic"));
    EXPECT_EQ(read_key_file("anthropic"), std::nullopt);

    ASSERT_TRUE(save_key_file("anthropic", KEY_A).has_value());
    EXPECT_EQ(mode_of(key_file("anthropic")), 0600u);
    EXPECT_EQ(read_bytes(key_file("anthropic")), KEY_A);
    EXPECT_EQ(read_key_file("anthropic"), std::optional<std::string>{KEY_A});
}

TEST_F(NoKeyring, FileIsReplacedWholeAndKeepsItsModeWhateverTheOldOneHad) {
    const ScopedUmask open_umask{0};
    ASSERT_TRUE(save_key_file("anthropic", "a-much-longer-key-than-the-next-one").has_value());
    ::chmod(key_file("anthropic").c_str(), 0644);

    ASSERT_TRUE(save_key_file("anthropic", KEY_B).has_value());
    EXPECT_EQ(mode_of(key_file("anthropic")), 0600u);
    EXPECT_EQ(read_key_file("anthropic"), std::optional<std::string>{KEY_B});
    // Nothing but the key's file and the data folder's own files beside it.
    for (const auto& entry : std::filesystem::directory_iterator(data_folder())) {
        EXPECT_EQ(entry.path().filename(), "api-key.anthropic.secret");
    }
}

TEST_F(NoKeyring, EachServiceHasItsOwnFileAndRemovingOneLeavesTheOther) {
    ASSERT_TRUE(save_key_file("anthropic", KEY_A).has_value());
    ASSERT_TRUE(save_key_file("openai_compatible", OTHER_KEY).has_value());
    EXPECT_EQ(read_key_file("openai_compatible"), std::optional<std::string>{OTHER_KEY});

    ASSERT_TRUE(remove_key_file("anthropic").has_value());
    EXPECT_FALSE(std::filesystem::exists(key_file("anthropic")));
    EXPECT_EQ(read_key_file("anthropic"), std::nullopt);
    EXPECT_EQ(read_key_file("openai_compatible"), std::optional<std::string>{OTHER_KEY});
    EXPECT_TRUE(remove_key_file("anthropic").has_value()) << "removing what is not there is no error";
}

}  // namespace
}  // namespace penwright
