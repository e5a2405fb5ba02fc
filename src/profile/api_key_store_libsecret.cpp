#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "profile/api_key_store.hpp"

namespace penwright {

namespace {

// One item per service in the default collection, found by its `service` attribute.
const SecretSchema API_KEY_SCHEMA = {
    "org.penwright.ApiKey",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// The key in the keyring's answer is wiped as it is freed.
struct PasswordFree {
    void operator()(gchar* p) const { secret_password_free(p); }
};

// What GIO reports when nobody answers on the bus at all: no session bus to
// connect to (nor dbus-launch to start one: a spawn error), no program providing
// org.freedesktop.secrets, or none able to start.
bool nobody_answers(const GError& e) {
    if (e.domain == G_IO_ERROR) return e.code != G_IO_ERROR_CANCELLED;
    if (e.domain == G_SPAWN_ERROR) return true;
    if (e.domain != G_DBUS_ERROR) return false;
    switch (e.code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY: return true;
        default: return false;
    }
}

KeyringError keyring_error(const char* doing, const ErrorPtr& e) {
    const std::string detail = e && e->message ? e->message : "no reason given";
    if (e && nobody_answers(*e)) return {true, "No keyring is running in this session.", detail};
    return {false, std::string{"The keyring could not "} + doing + " the key: " + detail, {}};
}

std::string label_for(std::string_view service) { return "Penwright API key (" + std::string{service} + ")"; }

}  // namespace

KeyringResult<std::optional<std::string>> read_keyring_key(std::string_view service) {
    const std::string name{service};
    GError* raw = nullptr;
    std::unique_ptr<gchar, PasswordFree> key{
        secret_password_lookup_sync(&API_KEY_SCHEMA, nullptr, &raw, "service", name.c_str(), nullptr)};
    const ErrorPtr error{raw};
    if (error) return std::unexpected(keyring_error("read", error));
    if (!key) return std::nullopt;
    return std::string{key.get()};
}

KeyringResult<void> save_keyring_key(std::string_view service, std::string_view key) {
    const std::string name{service};
    const std::string label = label_for(service);
    // libsecret takes the key as a C string; the copy is wiped before it is freed.
    std::unique_ptr<gchar, PasswordFree> secret{g_strndup(key.data(), key.size())};
    GError* raw = nullptr;
    secret_password_store_sync(&API_KEY_SCHEMA, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(), nullptr, &raw,
                               "service", name.c_str(), nullptr);
    const ErrorPtr error{raw};
    if (error) return std::unexpected(keyring_error("store", error));
    return {};
}

KeyringResult<void> remove_keyring_key(std::string_view service) {
    const std::string name{service};
    GError* raw = nullptr;
    secret_password_clear_sync(&API_KEY_SCHEMA, nullptr, &raw, "service", name.c_str(), nullptr);
    const ErrorPtr error{raw};
    if (error) return std::unexpected(keyring_error("remove", error));
    return {};
}

}  // namespace penwright
