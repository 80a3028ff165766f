/*
 * Checks the lossy UTF-8 conversion, the debug quoting and the decoding of named command
 * arguments, including the exact error texts.
 */
#include <gtest/gtest.h>

#include "commands/command_args.hpp"
#include "text/utf8.hpp"

namespace tovanix {
namespace {

TEST(Utf8Lossy, ReplacesEachInvalidSequence) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The UTF-8 bytes of U+FFFD, the replacement character.
  const std::string R = "\xEF\xBF\xBD";
  // A truncated but so far valid sequence, E2 82, gives one replacement. Where the bytes can never
  // form a character, each is replaced alone: two for the overlong C0 AF, three for the surrogate
  // ED A0 80, four for F4 90 80 80, which lies above U+10FFFF. The literals are split before "b"
  // because a hex escape would otherwise take in that letter as a digit.
  for (const Case& c : {Case{"plain", "plain"}, Case{"caf\xC3\xA9", "caf\xC3\xA9"},
                        Case{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                        Case{"a\xFF"
                             "b",
                             "a" + R + "b"},
                        Case{"\xE2\x82", R},
                        Case{"\xE2\x82"
                             "x",
                             R + "x"},
                        Case{"\xC0\xAF", R + R}, Case{"\xED\xA0\x80", R + R + R},
                        Case{"\xF4\x90\x80\x80", R + R + R + R}}) {
    EXPECT_EQ(text::utf8_lossy(c.in), c.out);
    std::string in_place = c.in;
    text::make_utf8_lossy(in_place);
    EXPECT_EQ(in_place, c.out);
  }
}

TEST(DebugQuoted, EscapesQuotesAndControls) {
  EXPECT_EQ(text::debug_quoted("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u{1}\"");
}

TEST(CommandArgs, DecodesByNameWithTheShellsRejectionTexts) {
  const auto args = nlohmann::json::parse(R"({
    "prompt": "hi", "count": 3, "flag": null, "keys": {"anthropic": "k", "openai": null},
    "bad_keys": {"google": 5},
    "files": [{"id":"1","filename":"a.png","mimeType":"image/png","fileSize":12,"blobUrl":"http://x"}],
    "bad_files": [{"id":"1","filename":"a.png","mimeType":"image/png","fileSize":-1,"blobUrl":"u"}]
  })");
  const commands::CommandArgs decoded("cmd", args);
  EXPECT_EQ(decoded.required<std::string>("prompt"), "hi");
  EXPECT_EQ(decoded.required<std::string>("missing").error(),
            "invalid args `missing` for command `cmd`: missing required key missing");
  EXPECT_EQ(decoded.required<std::string>("count").error(),
            "invalid args `count` for command `cmd`: expected a string, found number");
  // A null and an absent key both decode to an empty optional, while a value of the wrong type, as
  // in the "prompt" check below, is an error.
  EXPECT_EQ(decoded.optional<bool>("flag").value(), std::nullopt);
  EXPECT_EQ(decoded.optional<bool>("absent").value(), std::nullopt);
  EXPECT_FALSE(decoded.optional<bool>("prompt"));
  const auto keys = decoded.optional<state::ClientApiKeys>("keys");
  // Two layers are tested: the decoding succeeded, and a value was present.
  ASSERT_TRUE(keys && *keys);
  EXPECT_EQ((*keys)->anthropic, "k");
  EXPECT_EQ((*keys)->openai, std::nullopt);
  EXPECT_FALSE(decoded.optional<state::ClientApiKeys>("bad_keys"));
  const auto files = decoded.optional<std::vector<state::AttachmentInfo>>("files");
  ASSERT_TRUE(files && *files);
  EXPECT_EQ((**files)[0].file_size, 12u);
  // The text names the list index and the field: -1 is a JSON number but not an unsigned one.
  EXPECT_EQ(decoded.optional<std::vector<state::AttachmentInfo>>("bad_files").error(),
            "invalid args `bad_files` for command `cmd`: item 0: field fileSize: expected an "
            "unsigned integer, found number");
}

}  // namespace
}  // namespace tovanix
