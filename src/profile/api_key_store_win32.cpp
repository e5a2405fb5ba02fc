/*
 * Keeps each service's key as a generic credential in the Windows Credential Manager. Reading,
 * saving and removing derive the same target name from the service, so a key saved by one call is
 * found or deleted by the next. A failed call's code is fetched from GetLastError and turned into
 * a KeyringError, except that a credential that does not exist counts as an empty answer or a
 * finished removal.
 */
#include <windows.h>

#include <wincred.h>

#include <memory>
#include <string>

#include "common/utf16.hpp"
#include "profile/api_key_store.hpp"

namespace penwright {

namespace {

struct CredentialFree {
    void operator()(CREDENTIALW* c) const { ::CredFree(c); }
};

// A generic credential named Penwright/<service>.
std::wstring target_name(std::string_view service) {
    return L"Penwright/" + utf8_to_utf16(service).value_or(std::wstring{});
}

KeyringError keyring_error(const char* doing, DWORD code) {
    // The Credential Manager is out of reach for logon sessions without a user
    // profile (services, some remote sessions).
    const bool unavailable = code == ERROR_NO_SUCH_LOGON_SESSION;
    const std::string detail = io_error_from_code(static_cast<int>(code)).text();
    // The system's text is already part of the message, so `detail` stays empty and log_text does
    // not repeat it.
    if (unavailable) return {true, "The Windows Credential Manager is not available in this session: " + detail, {}};
    return {false, std::string{"The Windows Credential Manager could not "} + doing + " the key: " + detail, {}};
}

}  // namespace

KeyringResult<std::optional<std::string>> read_keyring_key(std::string_view service) {
    const std::wstring target = target_name(service);
    CREDENTIALW* raw = nullptr;
    if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_NOT_FOUND) return std::nullopt;
        return std::unexpected(keyring_error("read", code));
    }
    // CredReadW allocated this block; CredFree releases it after the return value has copied the
    // key out.
    const std::unique_ptr<CREDENTIALW, CredentialFree> credential{raw};
    // The blob is counted bytes with no terminator, so its size must be passed along.
    return std::string{reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize};
}

KeyringResult<void> save_keyring_key(std::string_view service, std::string_view key) {
    std::wstring target = target_name(service);
    std::wstring user = L"Penwright";
    // CREDENTIALW takes non-const pointers, so the name, user and key are writable locals that
    // must live until CredWriteW returns.
    std::string blob{key};
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    // Kept on this computer for this user; never roams to other computers.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const BOOL written = ::CredWriteW(&credential, 0);
    // Taken straight after the write, before another call can replace it; it means something only
    // when the write failed.
    const DWORD code = ::GetLastError();
    ::SecureZeroMemory(blob.data(), blob.size());
    if (!written) return std::unexpected(keyring_error("store", code));
    return {};
}

KeyringResult<void> remove_keyring_key(std::string_view service) {
    const std::wstring target = target_name(service);
    if (!::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_NOT_FOUND) return std::unexpected(keyring_error("remove", code));
    }
    return {};
}

}  // namespace penwright
