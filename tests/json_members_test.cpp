// The top-level members of a store file's text, read without building its values.
#include "store/json_members.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace tovanix::store {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

std::optional<Members> members_of(std::string_view text) {
  const auto found = top_level_members(text);
  if (!found) return std::nullopt;
  Members out;
  for (const auto& m : *found) out.emplace_back(m.key, std::string(m.value));
  return out;
}

TEST(JsonMembersTest, EachValueAsWrittenWhateverItHolds) {
  const struct {
    std::string_view text;
    Members members;
  } cases[] = {
      {"{}", {}},
      {" {\n}\n", {}},
      {R"({"a": 1, "b": -2.5e3, "c": true, "d": null})",
       {{"a", "1"}, {"b", "-2.5e3"}, {"c", "true"}, {"d", "null"}}},
      {"{\n  \"list\": [\n    {\"t\": \"]}\"},\n    [1, [2]]\n  ],\n  \"s\": \"a\\\"b\"\n}\n",
       {{"list", "[\n    {\"t\": \"]}\"},\n    [1, [2]]\n  ]"}, {"s", "\"a\\\"b\""}}},
      {R"({"key \"quoted\"\n": {"x": "\\"}, "k\u00e9": "{"})",
       {{"key \"quoted\"\n", R"({"x": "\\"})"}, {"k\xc3\xa9", R"("{")"}}},
      {R"({"a": 1, "a": 2})", {{"a", "1"}, {"a", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(members_of(c.text), c.members);
  }
}

TEST(JsonMembersTest, TextThatIsNoObjectHasNone) {
  for (const std::string_view text :
       {"", "[1]", "\"a\"", "{", R"({"a": )", R"({"a": 1,)", R"({"a" 1})", R"({a: 1})",
        R"({"a": [1, 2})", R"({"a": "open})", R"({"a": 1} x)"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(members_of(text), std::nullopt);
  }
}

}  // namespace
}  // namespace tovanix::store
