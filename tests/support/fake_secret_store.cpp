/*
 * Keeps secrets in a map inside a shared FakeSecretState, which the store, its entries and the
 * test all use under one mutex. The failure switches act when an entry is opened; an entry once
 * opened reads, writes and removes without errors, though read_back_differs alters what is
 * written.
 */
#include "support/fake_secret_store.hpp"

#include <stdexcept>

namespace tovanix::testing {

namespace {

class FakeEntry final : public secrets::SecretEntry {
 public:
  FakeEntry(std::shared_ptr<FakeSecretState> state, std::string account)
      : state_(std::move(state)), account_(std::move(account)) {}

  secrets::SecretResult<std::optional<std::string>> read() override {
    std::scoped_lock lock(state_->mutex);
    const auto it = state_->items.find(account_);
    // A missing account is a successful read of nothing, not an error.
    if (it == state_->items.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
  }
  secrets::SecretResult<void> write(std::string_view value) override {
    std::scoped_lock lock(state_->mutex);
    state_->items[account_] = state_->read_back_differs ? "something else" : std::string(value);
    return {};
  }
  secrets::SecretResult<void> remove() override {
    std::scoped_lock lock(state_->mutex);
    state_->items.erase(account_);
    return {};
  }

 private:
  std::shared_ptr<FakeSecretState> state_;
  std::string account_;
};

}  // namespace

std::optional<std::string> FakeSecretState::item(const std::string& account) {
  std::scoped_lock lock(mutex);
  const auto it = items.find(account);
  if (it == items.end()) return std::nullopt;
  return it->second;
}

std::size_t FakeSecretState::entries_opened() {
  std::scoped_lock lock(mutex);
  return accounts_opened.size();
}

secrets::SecretResult<std::unique_ptr<secrets::SecretEntry>> FakeSecretStore::entry(
    std::string_view account) {
  std::unique_lock lock(state_->mutex);
  // Taken before the append, so it counts from 0: with fail_from = 1 the first call succeeds and
  // the second fails.
  const std::size_t index = state_->accounts_opened.size();
  state_->accounts_opened.emplace_back(account);
  if (state_->throw_on_entry) throw std::runtime_error("credential store task crashed");
  if (state_->hang) {
    // Only a cancel after this point ends the wait: if the count is 2, it waits for a change to 3.
    // Waiting releases the mutex, which cancel_calls() needs.
    const std::size_t seen = state_->cancelled;
    state_->cancel_wake.wait(lock, [&] { return state_->cancelled != seen; });
    return std::unexpected(FakeSecretState::kCancelledText);
  }
  if (state_->fail_from && index >= *state_->fail_from) {
    return std::unexpected(state_->failure_text);
  }
  return std::make_unique<FakeEntry>(state_, std::string(account));
}

void FakeSecretStore::cancel_calls() {
  {
    // Changing the count under the mutex keeps a waiter from missing the wake-up between its check
    // and its sleep.
    std::scoped_lock lock(state_->mutex);
    ++state_->cancelled;
  }
  state_->cancel_wake.notify_all();
}

}  // namespace tovanix::testing
