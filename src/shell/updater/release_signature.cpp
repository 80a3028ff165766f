/*
 * Decides whether downloaded bytes carry a signature made with the configured key. Each base64
 * text is decoded into a small text file, and the relevant lines of that file are decoded again
 * into binary records of fixed size. Shape and key id are compared before the two signature checks
 * run, so a malformed file, a different key and a failed check give different messages.
 */
#include "shell/updater/release_signature.hpp"

#include <sodium.h>

#include <array>
#include <optional>
#include <vector>

namespace tovanix::shell {

namespace {

constexpr std::string_view kBadKey = "the updater's public key is not a valid key file";
constexpr std::string_view kBadSignature = "the release signature is not a valid signature file";
constexpr std::string_view kKeyMismatch = "the release is signed with another key";
constexpr std::string_view kInvalid = "the release signature does not verify";
constexpr std::string_view kNoSodium = "the signature library could not start";

constexpr std::size_t kKeyIdBytes = 8;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Decodes into a buffer as long as the text, which is enough because the decoded bytes are never
// longer, then cuts it to the real length. Whitespace is skipped; with no end pointer passed,
// libsodium fails on leftover characters instead of stopping at them.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), " \r\n\t", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Splits on newlines and drops one trailing carriage return, so CRLF files read the same. A final
// newline adds no empty line: "a\nb\n" gives two lines.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::expected<void, std::string> verify_release_signature(std::string_view data,
                                                          std::string_view signature_base64,
                                                          std::string_view public_key_base64) {
  if (sodium_init() < 0) return std::unexpected(std::string(kNoSodium));

  // Public key: "Ed" + key id + 32-byte key.
  const auto key_file = base64_decode(public_key_base64);
  if (!key_file) return std::unexpected(std::string(kBadKey));
  const auto key_lines = lines_of(*key_file);
  if (key_lines.size() < 2) return std::unexpected(std::string(kBadKey));
  const auto key = base64_decode(key_lines[1]);
  // The sizes add up to 2 + 8 + 32 = 42 bytes. Checking this first keeps the offsets used below
  // within the buffer.
  if (!key || key->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES ||
      key->substr(0, 2) != "Ed") {
    return std::unexpected(std::string(kBadKey));
  }
  const unsigned char* public_key = bytes(*key) + 2 + kKeyIdBytes;

  // Signature: "Ed" (over the data) or "ED" (over its BLAKE2b-512 hash) + key id + 64 bytes.
  const auto sig_file = base64_decode(signature_base64);
  if (!sig_file) return std::unexpected(std::string(kBadSignature));
  const auto sig_lines = lines_of(*sig_file);
  // The first line is not examined; the third must carry the prefix that is cut off again before
  // the global check.
  if (sig_lines.size() < 4 || !sig_lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected(std::string(kBadSignature));
  }
  const auto sig = base64_decode(sig_lines[1]);
  const auto global = base64_decode(sig_lines[3]);
  if (!sig || sig->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES) {
    return std::unexpected(std::string(kBadSignature));
  }
  const std::string algorithm = sig->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return std::unexpected(std::string(kBadSignature));
  // The id only tells keys apart and proves nothing by itself; a match still has to pass both
  // verifications.
  if (sig->compare(2, kKeyIdBytes, *key, 2, kKeyIdBytes) != 0) {
    return std::unexpected(std::string(kKeyMismatch));
  }
  const unsigned char* signature = bytes(*sig) + 2 + kKeyIdBytes;

  int verified = -1;
  if (algorithm == "ED") {
    // The array is 64 bytes, the full BLAKE2b-512 length.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    verified = crypto_sign_verify_detached(signature, hash.data(), hash.size(), public_key);
  } else {
    verified = crypto_sign_verify_detached(
        signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(), public_key);
  }
  if (verified != 0) return std::unexpected(std::string(kInvalid));

  // The trusted comment is signed too, so it cannot be swapped.
  std::string global_message(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  // The signed message is the 64 raw signature bytes followed by the comment text without its
  // prefix, so a 10-character comment gives 74 bytes.
  global_message += sig_lines[2].substr(kTrustedPrefix.size());
  if (crypto_sign_verify_detached(bytes(*global), bytes(global_message), global_message.size(),
                                  public_key) != 0) {
    return std::unexpected(std::string(kInvalid));
  }
  return {};
}

}  // namespace tovanix::shell
