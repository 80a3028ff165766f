// A property test of the request-line decoder: random bytes, random nesting and damaged
// copies of real requests go through the headless host's line handling and the argument
// decoders of the run and settings commands. Every non-blank line must get exactly one
// reply, a JSON object whose "ok" is a boolean and whose failure text is not empty, and
// the process must not crash. It runs for TOVANIX_FUZZ_SECONDS (60 by default); a failure
// prints the seed, which TOVANIX_FUZZ_SEED replays.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "app/app_paths.hpp"
#include "commands/command_args.hpp"
#include "commands/command_table.hpp"
#include "commands/process_commands.hpp"
#include "commands/request_json.hpp"
#include "headless/headless_host.hpp"
#include "state/app_state.hpp"

namespace tovanix::headless {
namespace {

using nlohmann::json;

// The product's argument decoding, without running anything.
commands::CommandTable decoding_table() {
  // The commands keep their product names so that the seed requests reach them, but each handler
  // stops after decoding. A decoding error becomes the command's failure, which the host has to
  // turn into a reply.
  commands::CommandTable table;
  table.add("run_agent_stream", [](commands::CommandCall& call) -> commands::CommandOutcome {
    auto r = commands::decode_run_request(call.args);
    if (!r) return std::unexpected(r.error());
    return r->prompt.size();
  });
  table.add("run_agent", [](commands::CommandCall& call) -> commands::CommandOutcome {
    auto r = commands::decode_oneshot_request(call.args);
    if (!r) return std::unexpected(r.error());
    return r->prompt.size();
  });
  table.add("save_settings", [](commands::CommandCall& call) -> commands::CommandOutcome {
    auto s =
        commands::CommandArgs("save_settings", call.args).required<state::AppSettings>("settings");
    if (!s) return std::unexpected(s.error());
    // Sends a decoded string back out, so text taken from a damaged request also passes through
    // the writing of the reply.
    return s->machine_name;
  });
  return table;
}

// Whole requests for mutate() to damage. Between them they have a number, a string and a null as
// id, and one names a command that the table does not hold.
const std::vector<std::string> kSeeds = {
    R"({"id":1,"cmd":"run_agent_stream","args":{"prompt":"hi","projectDir":"/tmp","responseId":"r1","systemPrompt":"","conversationContext":"","agentProvider":"custom","customCommand":"echo {prompt}","attachments":[{"id":"a","filename":"f.png","mimeType":"image/png","fileSize":12,"blobUrl":"https://x"}],"clientApiKeys":{"anthropic":"k"},"continueSession":true}})",
    R"({"id":"two","cmd":"run_agent","args":{"prompt":"p","projectDir":"/tmp","capability":"full"}})",
    R"({"id":3,"cmd":"save_settings","args":{"settings":{"anthropicApiKey":null,"openaiApiKey":"","googleApiKey":null,"machineName":"m","apiBaseUrl":"http://127.0.0.1:1"}}})",
    R"({"id":null,"cmd":"no_such","args":{}})",
};

// Pieces that have broken decoders before: numbers past a double, escapes of NUL and of
// lone surrogates, invalid UTF-8, deep brackets.
const std::vector<std::string> kTokens = {
    "1e999",
    "-1e999",
    "1e-999",
    "18446744073709551616",
    "-9223372036854775809",
    "0",
    "-0",
    "\"\\u0000\"",
    "\"\\ud800\"",
    "\"\\udc00\\ud800\"",
    "\"\xff\xfe\"",
    "\"\xc3\"",
    "true",
    "null",
    "\"\"",
    "{}",
    "[]",
    ":",
    ",",
    "\"cmd\"",
    "\"args\"",
    "\"id\"",
    "\"prompt\"",
};

// Makes the test lines. All randomness comes from one engine, so within one build the same seed
// gives the same sequence of lines, and the running time only decides how far along it the test
// gets.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  std::string line() {
    switch (pick(4)) {
      case 0:
        return random_bytes(pick(300));
      case 1:
        return nested(pick(200));
      case 2:
        return value(0);
      default:
        return mutate(kSeeds[pick(kSeeds.size())]);
    }
  }

 private:
  // Gives a number from 0 to n - 1. n must be at least 1: with 0 the upper bound wraps round to
  // the largest size_t and the result is useless as an index.
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

  std::string random_bytes(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
      char c = static_cast<char>(pick(256));
      // The host is handed one line at a time, so a line must not contain its own terminator.
      if (c == '\n') c = ' ';
      s += c;
    }
    return s;
  }

  std::string nested(std::size_t depth) {
    std::string open, close;
    for (std::size_t i = 0; i < depth; ++i) {
      // Each closer goes in at the front, so the closers mirror the openers: "[" and then "{" give
      // [{"k": before the inner token and }] after it.
      if (pick(2)) {
        open += "{\"k\":";
        close.insert(0, "}");
      } else {
        open += "[";
        close.insert(0, "]");
      }
    }
    std::string inner = kTokens[pick(kTokens.size())];
    // One time in four some closers are cut off. With three closers the new length is 0 to 3, so
    // now and then nothing is lost.
    if (pick(4) == 0) close.resize(pick(close.size() + 1));  // unbalanced
    return R"({"cmd":"run_agent_stream","args":{"prompt":)" + open + inner + close + "}}";
  }

  std::string value(int depth) {
    // Ends the recursion: a value at depth 7 is a plain token, and at lesser depths one in three
    // is.
    if (depth > 6 || pick(3) == 0) return kTokens[pick(kTokens.size())];
    std::string out;
    // Zero to three members, so empty objects and arrays come up too.
    const std::size_t n = pick(4);
    if (pick(2)) {
      out = "{";
      for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ",";
        // Keys are drawn from all the tokens, not just the quoted ones, so many of these objects
        // are invalid JSON, such as {true:0}.
        out += kTokens[pick(kTokens.size())] + ":" + value(depth + 1);
      }
      return out + "}";
    }
    out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + value(depth + 1);
    return out + "]";
  }

  std::string mutate(std::string s) {
    const std::size_t edits = 1 + pick(4);
    // An earlier edit can empty the string. The check stops there, because pick() cannot choose a
    // position among zero bytes.
    for (std::size_t e = 0; e < edits && !s.empty(); ++e) {
      const std::size_t at = pick(s.size());
      switch (pick(5)) {
        case 0:
          s[at] = static_cast<char>(pick(256));
          if (s[at] == '\n') s[at] = '[';
          break;
        case 1:
          // Removes 0 to 7 bytes; erase() stops at the end of the string when fewer are left.
          s.erase(at, pick(8));
          break;
        case 2:
          s.insert(at, kTokens[pick(kTokens.size())]);
          break;
        case 3:
          // One time in three this inserts 100000 opening brackets, a strain on the stack of
          // anything that recurses once per bracket. Otherwise it is 0 to 79.
          s.insert(at, std::string(pick(3) == 0 ? 100000 : pick(80), '['));
          break;
        default:
          // Cuts the line short. Position 0 leaves it empty, and an empty line is expected to get
          // no reply.
          s.resize(at);
          break;
      }
    }
    return s;
  }

  std::mt19937_64 rng_;
};

std::chrono::seconds fuzz_time() {
  // Text that is not a number reads as 0 seconds, which still runs one batch because the loop
  // below tests the time at its end.
  if (const char* v = std::getenv("TOVANIX_FUZZ_SECONDS"))
    return std::chrono::seconds(std::atoi(v));
  return std::chrono::seconds(60);
}

TEST(RequestLineFuzz, EveryLineGetsOneWellFormedReply) {
  std::uint64_t seed = std::random_device{}();
  if (const char* v = std::getenv("TOVANIX_FUZZ_SEED")) seed = std::strtoull(v, nullptr, 10);
  // Adds the seed to the message of any assertion that fails in this scope, which is what makes a
  // random failure repeatable.
  SCOPED_TRACE("TOVANIX_FUZZ_SEED=" + std::to_string(seed));
  Generator gen(seed);

  std::mutex mutex;
  std::vector<std::string> replies;
  state::AppState app_state;
  commands::RunTasks runs;
  commands::HostContext context{app_state, runs};
  HeadlessHost host(context, decoding_table(),
                    app::AppPaths(std::filesystem::temp_directory_path()),
                    [&](const std::string& line) {
                      std::scoped_lock lock(mutex);
                      replies.push_back(line);
                    });

  const auto deadline = std::chrono::steady_clock::now() + fuzz_time();
  std::size_t lines = 0, rejected = 0;
  do {
    std::vector<std::string> batch;
    for (int i = 0; i < 500; ++i) batch.push_back(gen.line());
    std::size_t expected = 0;
    for (const auto& line : batch) {
      // A line of nothing but spaces, tabs and carriage returns counts as blank and gets no reply,
      // so it is left out of the expected number.
      if (line.find_first_not_of(" \t\r") != std::string::npos) ++expected;
      host.handle_line(line);
    }
    // Replies may still be on their way until the host is idle; counting earlier could find too
    // few.
    host.wait_idle();
    // Held to the end of this pass and released before the next batch, so the reply callback can
    // take it again.
    std::scoped_lock lock(mutex);
    ASSERT_EQ(replies.size(), expected);
    for (const auto& reply : replies) {
      // With false as the third argument a parse error gives a discarded value instead of an
      // exception. That value is not an object, so the next check fails and prints the reply.
      const json value = json::parse(reply, nullptr, false);
      ASSERT_TRUE(value.is_object()) << reply;
      ASSERT_TRUE(value.contains("id")) << reply;
      ASSERT_TRUE(value["ok"].is_boolean()) << reply;
      if (!value["ok"].get<bool>()) {
        ++rejected;
        ASSERT_TRUE(value["error"].is_string() && !value["error"].get<std::string>().empty())
            << reply;
      }
    }
    lines += replies.size();
    // The expected count is for one batch, so the replies must start from none each time.
    replies.clear();
  } while (std::chrono::steady_clock::now() < deadline);
  std::printf("request-line fuzz: %zu lines, %zu rejected\n", lines, rejected);
}

TEST(RequestJson, NestingDepthCountsOnlyBracketsOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  // In the fourth text the escaped quote does not end the string, so only the outer brace counts.
  // In the fifth the backslash is itself escaped, so the string does end and the inner bracket
  // makes 2. In the last, four closers with nothing open leave the depth at 0 and the final "["
  // makes it 1.
  const std::vector<Case> cases = {
      {"1", 0},
      {"[]", 1},
      {R"({"a":[{"b":[]}]})", 4},
      {R"({"a":"[[[[\"{{"})", 1},
      {R"(["\\", [1]])", 2},
      {"]]]][", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::json_nesting_depth(c.text), c.depth) << c.text;
}

}  // namespace
}  // namespace tovanix::headless
