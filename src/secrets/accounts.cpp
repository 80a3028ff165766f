/*
 * Checks that an agent id has the 36-character UUID layout and builds its account name, folded to
 * lower case so that spellings differing only in case lead to the same account.
 */
#include "secrets/accounts.hpp"

#include "state/app_settings.hpp"

namespace tovanix::secrets {

namespace {
constexpr std::size_t kUuidLength = 36;

bool is_hyphen_position(std::size_t i) {
  return i == 8 || i == 13 || i == 18 || i == 23;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
}  // namespace

error::Result<std::string> agent_account(std::string_view agent_id) {
  if (agent_id.size() != kUuidLength) {
    return std::unexpected(error::TovanixError::message(kNotAUuid));
  }
  for (std::size_t i = 0; i < agent_id.size(); ++i) {
    // Only the layout counts; version and variant digits are not examined.
    const bool ok = is_hyphen_position(i) ? agent_id[i] == '-' : is_hex_digit(agent_id[i]);
    if (!ok) return std::unexpected(error::TovanixError::message(kNotAUuid));
  }
  return std::string(kAgentAccountPrefix) + state::to_lower_ascii(agent_id);
}

}  // namespace tovanix::secrets
