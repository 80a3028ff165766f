#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovanix::secrets {

// Failures of the credential store are its own error texts, passed on unchanged.
template <class T>
using SecretResult = std::expected<T, std::string>;

inline constexpr std::string_view kDifferentValue = "credential store returned a different value";

// One item of the credential store (service name + account), as the platform offers it.
// Backends implement these three primitives; the rules every caller relies on (empty
// means absent, read-back after a write, deleting nothing succeeds) live in SecretStore.
class SecretEntry {
 public:
  virtual ~SecretEntry() = default;
  // The stored value, or nothing when the item does not exist.
  virtual SecretResult<std::optional<std::string>> read() = 0;
  // Creates or replaces the item.
  virtual SecretResult<void> write(std::string_view value) = 0;
  // Removes the item; an item that does not exist counts as removed.
  virtual SecretResult<void> remove() = 0;
};

// The host's only access path to the credential store. Every call blocks on the store:
// callers run them on the blocking pool (BlockingSecretStore), never on command threads.
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The item handle of the application's service name and `account`. The first call
  // opens the credential store itself; when that fails, every entry fails.
  virtual SecretResult<std::unique_ptr<SecretEntry>> entry(std::string_view account) = 0;

  // The item's value when it exists and is non-empty; nothing otherwise.
  SecretResult<std::optional<std::string>> get(std::string_view account);

  // A non-empty value is written and read back; nothing or an empty value deletes.
  SecretResult<void> set(std::string_view account, const std::optional<std::string>& value);

  // Ends the calls now waiting on the store (an unanswered unlock prompt, a service that
  // never replies); they fail with the store's own text. Later calls are not affected.
  virtual void cancel_calls() {}
};

}  // namespace tovanix::secrets
