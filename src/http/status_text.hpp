#pragma once

#include <string>
#include <string_view>

namespace tovanix::http {

// The standard reason phrase of an HTTP status ("Not Found" for 404); empty when the
// status has none.
std::string_view reason_phrase(long status);

// The status as people read it: "404 Not Found", or the number alone when it has no
// standard reason phrase.
std::string status_text(long status);

}  // namespace tovanix::http
