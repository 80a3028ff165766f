#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tovanix::shell {

// Checks an update's Ed25519 signature with libsodium. Both texts are base64 encodings of
// minisign files: the public key file (a comment line and the key line) and the signature
// file (untrusted comment, signature, trusted comment, global signature). Both the
// signature over the data (plain, or over its BLAKE2b-512 hash) and the global signature
// over the signature and its trusted comment must verify under the key, and the key ids
// must match. Failure: why the release is refused.
std::expected<void, std::string> verify_release_signature(std::string_view data,
                                                          std::string_view signature_base64,
                                                          std::string_view public_key_base64);

}  // namespace tovanix::shell
