#include "app/app_identity.hpp"

namespace tovanix::app {

// Values of the build, given to this file alone.
const std::string_view kVersion = TOVANIX_VERSION;
const std::string_view kAppIdentifier = TOVANIX_APP_IDENTIFIER;

}  // namespace tovanix::app
