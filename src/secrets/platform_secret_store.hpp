#pragma once

#include <memory>

#include "secrets/secret_store.hpp"

namespace tovanix::secrets {

// The credential store of this platform, under the application identifier as service
// name. Linux: the Secret Service through libsecret (LibsecretStore).
//
// Port point for macOS: a `KeychainStore : SecretStore` whose entries are generic
// password items (kSecClassGenericPassword) with kSecAttrService = the application
// identifier and kSecAttrAccount = the account, in the user's default keychain.
// read() maps errSecItemNotFound to nothing, remove() treats it as success, and every
// other OSStatus becomes the text of SecCopyErrorMessageString. The keychain is opened
// on the first entry() and a failure there fails every entry, as LibsecretStore does.
std::unique_ptr<SecretStore> make_platform_secret_store();

}  // namespace tovanix::secrets
