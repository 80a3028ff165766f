#include "secrets/blocking_secret_store.hpp"

namespace tovanix::secrets {

BlockingSecretStore::BlockingSecretStore(std::unique_ptr<SecretStore> store, std::size_t threads)
    : store_(std::move(store)), pool_(threads) {}

error::Result<std::optional<std::string>> BlockingSecretStore::get(std::string account) {
  auto outcome = run([account = std::move(account)](SecretStore& s) { return s.get(account); });
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (!*outcome) return std::unexpected(error::TovanixError::message(outcome->error()));
  return std::move(**outcome);
}

error::Result<void> BlockingSecretStore::set(std::string account,
                                             std::optional<std::string> value) {
  auto outcome = run([account = std::move(account), value = std::move(value)](SecretStore& s) {
    return s.set(account, value);
  });
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (!*outcome) return std::unexpected(error::TovanixError::message(outcome->error()));
  return {};
}

}  // namespace tovanix::secrets
