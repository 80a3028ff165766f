/*
 * Builds errors from a kind and the raw text, and adds a label only when they are displayed. The
 * same text "x" reads "JSON error: x" as Json but stays "x" as Message.
 */
#include "error/tovanix_error.hpp"

namespace tovanix::error {

namespace {
constexpr std::string_view kJsonLabel = "JSON error: ";
constexpr std::string_view kShellLabel = "Shell error: ";
}  // namespace

TovanixError TovanixError::json(std::string_view serializer_message) {
  return {Kind::Json, std::string(serializer_message)};
}

TovanixError TovanixError::shell(std::string_view text) {
  return {Kind::Shell, std::string(text)};
}

TovanixError TovanixError::message(std::string_view text) {
  return {Kind::Message, std::string(text)};
}

std::string TovanixError::display() const {
  switch (kind_) {
    case Kind::Json:
      return std::string(kJsonLabel) + detail_;
    case Kind::Shell:
      return std::string(kShellLabel) + detail_;
    // Leaves the switch for the unlabelled return below.
    case Kind::Message:
      break;
  }
  return detail_;
}

}  // namespace tovanix::error
