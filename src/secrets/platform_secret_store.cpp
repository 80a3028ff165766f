/*
 * Returns a LibsecretStore; constructing it does not contact the Secret Service, which the first
 * entry() opens.
 */
#include "secrets/platform_secret_store.hpp"

#include "app/app_identity.hpp"
#include "secrets/libsecret_store.hpp"

namespace tovanix::secrets {

std::unique_ptr<SecretStore> make_platform_secret_store() {
  return std::make_unique<LibsecretStore>(std::string(app::kAppIdentifier));
}

}  // namespace tovanix::secrets
