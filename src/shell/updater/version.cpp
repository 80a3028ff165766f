/*
 * Parses version texts into numbers and pre-release identifiers and ranks them, so that
 * is_newer_version can decide on an update. Parsing insists on three core numbers, and the
 * comparison stops at the first difference.
 */
#include "shell/updater/version.hpp"

#include <algorithm>
#include <charconv>

namespace tovanix::shell {

namespace {

// Refuses leading zeros, signs, trailing characters and values too large for unsigned long: "0"
// passes, "01" and "1x" do not.
std::optional<unsigned long> number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(sep, start);
    // For the last part, at is npos and substr clamps the oversized count to the end of the text.
    // Empty parts are kept, so "1..2" gives three parts.
    parts.push_back(text.substr(start, at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool is_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // Build metadata goes first, because it may itself contain a dash: "1.2.0+a-b" has no
  // pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string_view core = text;
  std::string_view pre;
  // Only the first dash separates, so "1.0.0-rc-1" has the single identifier "rc-1".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
  }
  const auto nums = split(core, '.');
  if (nums.size() != 3) return std::nullopt;
  Version v;
  const auto major = number(nums[0]), minor = number(nums[1]), patch = number(nums[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  if (!pre.empty()) {
    for (auto id : split(pre, '.')) {
      if (id.empty()) return std::nullopt;
      v.pre.emplace_back(id);
    }
  }
  return v;
}

std::strong_ordering Version::operator<=>(const Version& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A release ranks above its pre-releases.
  if (pre.empty() || other.pre.empty()) return pre.empty() <=> other.pre.empty();
  for (std::size_t i = 0; i < std::min(pre.size(), other.pre.size()); ++i) {
    const bool a_num = is_digits(pre[i]), b_num = is_digits(other.pre[i]);
    if (a_num && b_num) {
      // Digit strings compare by length first, so 10 ranks above 9 without conversion or overflow;
      // equal lengths fall through to the text comparison.
      if (auto c = pre[i].size() <=> other.pre[i].size(); c != 0) return c;
    } else if (a_num != b_num) {
      // A numeric identifier ranks below one with letters: 1.0.0-1 comes before 1.0.0-beta.
      return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (auto c = pre[i] <=> other.pre[i]; c != 0) return c;
  }
  // After a common prefix, more identifiers rank higher: beta.1 is above beta.
  return pre.size() <=> other.pre.size();
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
  const auto a = Version::parse(candidate);
  const auto b = Version::parse(current);
  return a && b && *a > *b;
}

}  // namespace tovanix::shell
