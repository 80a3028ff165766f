/*
 * Puts a time bound on calls to a credential store that may wait for the user. get and set wrap
 * the store call in a closure and hand it to run, whose outcome has two layers: an outer error is
 * passed on as it is, an inner one is the store's own text and is turned into an error here.
 */
#include "secrets/blocking_secret_store.hpp"

#include <fmt/format.h>

#include "app/logging.hpp"

namespace tovanix::secrets {

namespace {
constexpr std::string_view kNoAnswer =
    "The credential store did not answer within {} s (is it locked, waiting for a password "
    "prompt?)";
constexpr std::string_view kNoAnswerWarning =
    "{}; keys are kept in the app's own store until it answers";
}  // namespace

BlockingSecretStore::BlockingSecretStore(std::unique_ptr<SecretStore> store, std::size_t threads,
                                         std::chrono::milliseconds bound)
    : bound_(bound), store_(std::move(store)), pool_(threads) {}

BlockingSecretStore::~BlockingSecretStore() {
  // Runs before the members are destroyed, so waiting calls are told to end while the store still
  // exists.
  store_->cancel_calls();
}

error::TovanixError BlockingSecretStore::no_answer() const {
  // Counted as a double to keep fractions: a bound of 1500 ms reads as 1.5 s.
  const auto seconds = std::chrono::duration<double>(bound_).count();
  return error::TovanixError::message(fmt::format(fmt::runtime(kNoAnswer), seconds));
}

// The waiting call is ended so that its thread serves the next one; the store is not
// given up on, since a prompt may be answered later. One warning, not one per call.
void BlockingSecretStore::gave_up() {
  store_->cancel_calls();
  const auto text = no_answer().display();
  // exchange returns the old value, so of several threads giving up together just one logs the
  // warning.
  if (!warned_.exchange(true)) {
    app::logger(app::targets::kSecrets)->warn(fmt::runtime(kNoAnswerWarning), text);
  } else {
    app::logger(app::targets::kSecrets)->debug("{}", text);
  }
}

error::Result<std::optional<std::string>> BlockingSecretStore::get(std::string account) {
  // The closure owns the account, so it does not depend on this function's parameter.
  auto outcome = run([account = std::move(account)](SecretStore& s) { return s.get(account); });
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (!*outcome) return std::unexpected(error::TovanixError::message(outcome->error()));
  // An empty optional passes through as a success, distinct from both errors.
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
