#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovanix::shell {

// A release version: MAJOR.MINOR.PATCH with an optional pre-release tag ("1.2.0-beta.1");
// a leading "v" and build metadata ("+abc") are accepted and ignored.
struct Version {
  unsigned long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // empty for a release

  static std::optional<Version> parse(std::string_view text);
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// True when `candidate` is a valid version above `current`.
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace tovanix::shell
