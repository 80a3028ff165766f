#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "shell/gtk/desktop_notifier.hpp"

namespace tovanix::shell {
namespace {

TEST(NotificationExcerpt, KeepsTheFirstLineCutAtWholeCharacters) {
  const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
      {"short", 10, "short"},
      {"exactly ten", 11, "exactly ten"},
      {"a longer line of text", 8, "a longer…"},
      {"first line\nsecond line with the key sk-123", 40, "first line…"},
      {"", 10, ""},
      {"\nonly the second", 10, "…"},
      // Multi-byte characters are counted as one and never split.
      {"ééééé", 3, "ééé…"},
      {"agent ✓ done", 7, "agent ✓…"},
  };
  for (const auto& [text, max, expected] : cases) {
    EXPECT_EQ(notification_excerpt(text, max), expected) << text;
  }
}

}  // namespace
}  // namespace tovanix::shell
