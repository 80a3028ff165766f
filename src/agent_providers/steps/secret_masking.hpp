#pragma once

#include <string>
#include <string_view>

namespace tovanix::agent_providers {

// A step label goes to every member of a project, and a command line often carries a key
// or a password. What looks like one is replaced before the text becomes a label; a word
// masked too many is a smaller harm than a key shown once. It never decides what else a
// label shows: label_text.hpp cuts and cleans the rest.

inline constexpr std::string_view kMasked = "***";

// Replaces with kMasked:
// - the values of secret-named assignments, flags and JSON members (`*_KEY=…`,
//   `--token …`, `"password": "…"`);
// - the value of a header whose name speaks of a key, token, secret or authorization
//   (`Authorization: …`, `X-Api-Key: …`, `Private-Token: …`);
// - the password option of tools that take one inline (`mysql -p…`, `docker login -p …`);
// - the password of a URL and of `-u user:password`;
// - well-known key shapes (AWS access key ids) and long random-looking tokens.
std::string mask_secrets(std::string_view text);

}  // namespace tovanix::agent_providers
