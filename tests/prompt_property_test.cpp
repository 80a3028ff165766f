// Prompts and system prompts reach the tool byte for byte, and nothing in them runs:
// they travel in the environment and the command line only names the variables.
#include <gtest/gtest.h>

#include <random>

#include "support/run_harness.hpp"

namespace tovanix::commands {
namespace {

using testing::read_file;
using testing::recorded_args;

// Joins random pieces that a shell would treat specially: quotes, expansions, globs, redirections,
// control bytes and multi-byte characters. Three of them would create the marker file if a shell
// ever evaluated them. No piece holds a NUL byte, which an environment variable cannot carry.
std::string random_text(std::mt19937& rng, const std::string& marker) {
  const std::vector<std::string> pieces = {"\"",
                                           "'",
                                           "$",
                                           "`",
                                           "\\",
                                           "\n",
                                           "\r\n",
                                           " ",
                                           "\t",
                                           "$(touch " + marker + ")",
                                           "`touch " + marker + "`",
                                           "; touch " + marker,
                                           "${HOME}",
                                           "$TOVANIX_SYSTEM",
                                           "{prompt}",
                                           "!",
                                           "*",
                                           "?",
                                           "~",
                                           "&&",
                                           "|",
                                           ">",
                                           "<",
                                           "#",
                                           "%s",
                                           "\\n",
                                           "\xC3\xA9",
                                           "\xE2\x80\x94",
                                           "\xF0\x9F\x98\x80",
                                           "hello",
                                           "'\"'\"'",
                                           "$((1+1))",
                                           "\x01",
                                           "\x7F",
                                           "-"};
  std::uniform_int_distribution<int> shape(0, 9);
  std::size_t count = 0;
  // About one text in ten is empty and one in ten has 400 pieces; the rest have 1 to 24. The empty
  // ones matter because the command line changes its form without a system prompt.
  switch (shape(rng)) {
    case 0:
      return "";
    case 1:
      count = 400;
      break;  // long
    default:
      count = std::uniform_int_distribution<std::size_t>(1, 24)(rng);
  }
  std::string text;
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  for (std::size_t i = 0; i < count; ++i) text += pieces[pick(rng)];
  return text;
}

class PromptProperty : public testing::RunHarness {};

TEST_F(PromptProperty, TwoThousandRandomPromptsArriveUnchangedAndRunNothing) {
  // A fixed seed repeats the same texts on each run with the same standard library, so the case
  // number in a failure message is enough to find the input again. Every case draws from this one
  // generator, so adding or removing a draw changes all the later cases.
  std::mt19937 rng(20261215);
  const std::string marker = (root_ / "executed").string();
  const std::vector<std::string> providers = {"claude", "codex", "gemini"};
  for (int i = 0; i < 2000; ++i) {
    // Clearing the records first means that a tool that did not run leaves nothing to read,
    // instead of passing on the files of the previous case.
    std::filesystem::remove_all(record_dir_);
    std::filesystem::create_directories(record_dir_);
    // The remainder takes the providers in turn: case 4 gives 4 % 3 = 1, which is codex.
    auto r = request(providers[i % providers.size()], "p" + std::to_string(i));
    r.prompt = random_text(rng, marker);
    r.system_prompt = random_text(rng, marker);
    // These copies are taken before r is moved into run(), after which its fields can no longer be
    // relied on.
    const std::string prompt = r.prompt;
    const std::string system = r.system_prompt;
    const std::string provider = *r.agent_provider;
    run(std::move(r));

    ASSERT_EQ(read_file(record_dir_ / "prompt0"), prompt) << "case " << i;
    ASSERT_EQ(read_file(record_dir_ / "system0"), system) << "case " << i;
    const auto args = recorded_args(record_dir_);
    ASSERT_FALSE(args.empty()) << "case " << i;
    // Claude takes the system prompt as its own option; the others as a first paragraph.
    const std::string expected_last =
        (provider == "claude" || system.empty()) ? prompt : system + "\n\n" + prompt;
    ASSERT_EQ(args.back(), expected_last) << "case " << i << " " << provider;
    if (provider == "claude" && !system.empty()) {
      const auto option = std::ranges::find(args, "--append-system-prompt");
      ASSERT_NE(option, args.end());
      // The next element exists: the last argument was just found equal to the prompt, and no mix
      // of the pieces spells this option.
      ASSERT_EQ(*(option + 1), system) << "case " << i;
    }
  }
  // One check after the loop is enough, as the loop clears record_dir_ and not the marker.
  EXPECT_FALSE(std::filesystem::exists(marker)) << "a prompt was executed";
}

}  // namespace
}  // namespace tovanix::commands
