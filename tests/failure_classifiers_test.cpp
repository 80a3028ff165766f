#include "agent_providers/failure_classifiers.hpp"

#include <gtest/gtest.h>

namespace tovanix::agent_providers {
namespace {

TEST(FailureClassifiers, AuthErrors) {
  struct Case {
    const char* text;
    bool auth;
  };
  for (const Case& c :
       {Case{"HTTP 401", true}, Case{"Token EXPIRED", true}, Case{"missing Api Key", true},
        Case{"Invalid_API_Key", true}, Case{"bad CREDENTIALS", true}, Case{"Login required", true},
        Case{"network unreachable", false}, Case{"", false}, Case{"4 01", false},
        // What today's tools print logged out.
        Case{"Error: Not logged in. Run `codex login` or set CODEX_API_KEY.", true},
        Case{"Not logged in · Please run /login", true}, Case{"authentication_failed", true},
        Case{"no_credential", true}, Case{"Please set an Auth method in your settings.json", true},
        Case{"API Error: Can't reach the API server", false}}) {
    EXPECT_EQ(is_auth_error(c.text), c.auth) << c.text;
  }
}

TEST(FailureClassifiers, OutdatedCli) {
  struct Case {
    const char* text;
    bool too_old;
    bool too_old_reply;
  };
  const char* both = "model x does not support this model; 2.1 or newer is required";
  for (const Case& c : {
           Case{"CLAUDE_CODE_VERSION_TOO_OLD", true, false},
           Case{"Does Not Support This Model", false, false},
           Case{both, true, false},
           Case{"  \n API Error: 400 model does not support this model, 2.1 or newer is required",
                true, true},
           Case{"API Error: 500 overloaded", false, false},
           Case{"api error: claude_code_version_too_old", true, false},
           Case{" API Error", false, false},
       }) {
    EXPECT_EQ(is_cli_too_old(c.text), c.too_old) << c.text;
    EXPECT_EQ(is_cli_too_old_reply(c.text), c.too_old_reply) << c.text;
  }
  EXPECT_EQ(kCliTooOldMessage.size(), 110u);
}

TEST(StderrSummary, KeepsTheLastThreeMessageLines) {
  const std::string text =
      "first message\r\n"
      "TypeError: x is undefined\n"
      "    at Object.<anonymous> (/app/cli.js:1:1)\n"
      "    at Module._compile (node:internal)\n"
      "const y = x.z;\n"
      "          ^\n"
      "{\n"
      "  \"error\": \"denied\"\n"
      "}\n"
      "\n"
      "last message  \n";
  EXPECT_EQ(stderr_summary(text), "const y = x.z;\n\"error\": \"denied\"\nlast message");
  EXPECT_EQ(stderr_summary(""), "");
  EXPECT_EQ(stderr_summary("\n  \n   at frame\n"), "");  // trimmed first, then "at " checked
}

TEST(StderrSummary, CutsAt500Characters) {
  EXPECT_EQ(stderr_summary(std::string(600, 'x')), std::string(500, 'x') + "…");
  EXPECT_EQ(stderr_summary(std::string(500, 'x')), std::string(500, 'x'));
  // Characters, not bytes: 600 two-byte characters keep 500 of them whole.
  std::string accents;
  for (int i = 0; i < 600; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(stderr_summary(accents), accents.substr(0, 1000) + "…");
}

TEST(Hints, InstallAndAuthTexts) {
  EXPECT_EQ(install_hint(ProviderKind::Codex),
            "Agent CLI (Codex) is not installed or not on PATH.\nInstall it with: npm install -g "
            "@openai/codex\nThen restart Tovanix.");
  // Commands that exist in today's tools.
  EXPECT_EQ(auth_hint(ProviderKind::Claude), "Run `claude auth login` to restore local auth");
  EXPECT_EQ(auth_hint(ProviderKind::Codex), "Run `codex login` to restore local auth");
  EXPECT_EQ(auth_hint(ProviderKind::Gemini),
            "Run `gemini` in a terminal and sign in to restore local auth");
  EXPECT_TRUE(install_hint(ProviderKind::OpenClaw)
                  .starts_with("OpenClaw gateway not found. Install OpenClaw and run `openclaw "
                               "gateway start`.\nhttps://"));
}

}  // namespace
}  // namespace tovanix::agent_providers
