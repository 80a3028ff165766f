#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "secrets/secret_store.hpp"

namespace tovanix::testing {

// What a FakeSecretStore holds and how it misbehaves; the test keeps a handle to it
// while the store itself goes to a BlockingSecretStore.
struct FakeSecretState {
  std::mutex mutex;
  std::map<std::string, std::string> items;  // account -> value
  std::vector<std::string> accounts_opened;  // every entry() in order, failed ones too
  // entry() calls from this index on (0 = the first) fail with failure_text.
  std::optional<std::size_t> fail_from;
  std::string failure_text = "fake credential store is locked";
  bool read_back_differs = false;  // write() keeps something other than what it was given
  bool throw_on_entry = false;     // entry() ends with an exception
  // entry() waits until cancel_calls(), then fails with kCancelledText: a store that
  // never answers on its own.
  bool hang = false;
  std::size_t cancelled = 0;  // how many times cancel_calls() ran
  std::condition_variable cancel_wake;
  static constexpr const char* kCancelledText = "Operation was cancelled";

  std::optional<std::string> item(const std::string& account);
  std::size_t entries_opened();
};

// An in-memory credential store for the fallback paths: it fails on demand.
class FakeSecretStore final : public secrets::SecretStore {
 public:
  explicit FakeSecretStore(std::shared_ptr<FakeSecretState> state) : state_(std::move(state)) {}

  secrets::SecretResult<std::unique_ptr<secrets::SecretEntry>> entry(
      std::string_view account) override;
  void cancel_calls() override;

 private:
  std::shared_ptr<FakeSecretState> state_;
};

}  // namespace tovanix::testing
