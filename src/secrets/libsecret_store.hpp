#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "secrets/secret_store.hpp"

namespace tovanix::secrets {

// The Linux credential store: the Secret Service (gnome-keyring, KWallet and others)
// through libsecret. Items carry the attributes `service` (the application identifier)
// and `account`, and live in the default collection.
class LibsecretStore final : public SecretStore {
 public:
  explicit LibsecretStore(std::string service_name);
  ~LibsecretStore() override;
  LibsecretStore(const LibsecretStore&) = delete;
  LibsecretStore& operator=(const LibsecretStore&) = delete;

  SecretResult<std::unique_ptr<SecretEntry>> entry(std::string_view account) override;
  void cancel_calls() override;

 private:
  // Opens the Secret Service on first use; the outcome, success or failure, stands for
  // the rest of the process, except an opening that was cancelled.
  SecretResult<void*> service(void* cancellable);
  // The GCancellable of the calls starting now, with a reference for the caller.
  void* current_cancellable();

  std::string service_name_;
  std::mutex open_mutex_;
  std::optional<SecretResult<void*>> opened_;  // the SecretService*, owned (one reference)
  std::mutex cancel_mutex_;
  void* cancellable_;  // GCancellable*, owned; replaced by cancel_calls()
};

}  // namespace tovanix::secrets
